// "tav check add", "tav note add" and "tav report add": checklists with their
// results file, notes of a layer and result reports of a step are added to a
// saved job, which is then saved. A refused file names its line; exit 1.
#include <pwd.h>
#include <unistd.h>

#include <cmath>
#include <iostream>
#include <string>

#include "cmd_job.h"
#include "commands.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "halvern/halvern.h"

namespace {

// Adds checklists, layer notes and result reports to a job through three commands that share the
// argument object a. Each callback turns on database writing before it opens the job, finds the
// step, brings the entity name into its valid form, hands the data to the library, saves, and
// prints one line unless quiet. The helpers throw tavtool::failure with code 1, so a refusal ends
// the callback before save_or_fail. Checklists and reports are read from a file, while a note
// takes its text and position from the command line.
constexpr size_t kNoteTextMax = 3999;

struct args {
  std::string job, step, layer, name, file, text, user;
  double x = 0, y = 0;
} a;

// Looks the step up under the job by its valid form, not as typed, and returns its id; a missing
// step is an error and is not created.
int step_or_fail(int job, const std::string &name) {
  int found = 0, id = 0;
  char valid[DML_NAME_LEN + 1];
  // The length test comes first, so an overlong name never reaches the call that fills the fixed
  // buffer.
  if (name.size() > 4 * DML_NAME_LEN || dml__data_get_valid_name(name.c_str(), valid))
    throw tavtool::failure{1, "illegal step name - " + name};
  dml__data_exists(DML_ENT_TYPE_STP, valid, job, 0, &found, &id);
  if (!found) throw tavtool::failure{1, std::string("step does not exist - ") + valid};
  return id;
}

// Callers must store and print the returned form, which may differ from the typed one; what only
// words the error message.
std::string entity_name_or_fail(const std::string &name, const char *what) {
  char valid[DML_NAME_LEN + 1];
  if (name.size() > 4 * DML_NAME_LEN || dml__data_get_valid_name(name.c_str(), valid))
    throw tavtool::failure{1, std::string("illegal ") + what + " name - " + name};
  return valid;
}

// The last user error, or the database's, for a one-line message.
std::string reason(int status) {
  const char *e = gen__err_ext_get(0);
  // An empty text counts as none, so the message falls through to the status number instead of
  // ending blank.
  if (e && *e) return e;
  const char *d = dml_last_error();
  if (d && *d) return d;
  return "status " + std::to_string(status);
}

void save_or_fail(int job) {
  if (dml__data_save(job)) throw tavtool::failure{1, "cannot save job " + a.job + ": " + dml_last_error()};
}

// One inch is 10160000 database units, so 0.5 becomes 5080000, and the 32-bit limit lies near
// 211.37 inches either side of zero.
int to_db(double inches) {
  double v = std::round(inches * 10160000.0);
  // Tested before the cast, because converting NaN, infinity or an out-of-range double to int is
  // undefined.
  if (!std::isfinite(v) || v > 2147483647.0 || v < -2147483647.0)
    throw tavtool::failure{1, "coordinate out of range"};
  return static_cast<int>(v);
}

tavtool::registrar reg([](CLI::App &app) {
  auto *check = app.add_subcommand("check", "checklists of a step");
  check->require_subcommand(1);
  auto *cadd = check->add_subcommand("add", "add a checklist with its results file to a step");
  cadd->add_option("JOB", a.job, "job name")->required();
  cadd->add_option("STEP", a.step, "step name")->required();
  cadd->add_option("NAME", a.name, "checklist name")->required();
  cadd->add_option("FILE", a.file, "results file (docs/checklist_results.md)")->required();
  cadd->callback([] {
    dml__db_set_writer(1);
    int job = tavtool::open_job_or_fail(a.job);
    int step = step_or_fail(job, a.step);
    std::string name = entity_name_or_fail(a.name, "check");
    // Drops older error text so that reason() reports only what the store call left.
    gen__err_ext_clear();
    int id = 0;
    if (int s = tav__halvern_store_chk(step, name.c_str(), a.file.c_str(), &id)) throw tavtool::failure{1, reason(s)};
    save_or_fail(job);
    if (!tavtool::g().quiet) std::cout << name << "\n";
  });

  auto *note = app.add_subcommand("note", "notes of a layer");
  note->require_subcommand(1);
  auto *nadd = note->add_subcommand("add", "add a note to a layer (x and y in inches)");
  nadd->add_option("JOB", a.job, "job name")->required();
  nadd->add_option("STEP", a.step, "step name")->required();
  nadd->add_option("LAYER", a.layer, "layer name")->required();
  nadd->add_option("X", a.x, "x (inch)")->required();
  nadd->add_option("Y", a.y, "y (inch)")->required();
  nadd->add_option("TEXT", a.text, "text of the note")->required();
  nadd->add_option("--user", a.user, "user name (default: the login name)");
  nadd->callback([] {
    dml__db_set_writer(1);
    int job = tavtool::open_job_or_fail(a.job);
    int step = step_or_fail(job, a.step);
    std::string lname = entity_name_or_fail(a.layer, "layer");
    int found = 0, layer = 0;
    dml__data_exists(DML_ENT_TYPE_LYR, lname.c_str(), step, 0, &found, &layer);
    if (!found) throw tavtool::failure{1, "layer does not exist - " + lname};
    // Converted before the notes are opened, so a bad coordinate stops the command first.
    int x = to_db(a.x), y = to_db(a.y);
    // The notes' info answers hold texts of at most 3999 characters.
    if (a.text.size() > kNoteTextMax) throw tavtool::failure{1, "note text longer than 3999 characters"};
    int notes = 0;
    if (int s = dml__data_open(DML_ENT_TYPE_NOTES, "notes", layer, 0, &notes))
      throw tavtool::failure{1, reason(s)};
    std::string user = a.user;
    // An empty --user counts as not given. USER, LOGNAME and the password entry of the user id are
    // tried in turn; if all fail, the name stays empty.
    if (user.empty()) {
      const char *u = gen__cfg_getenv("USER");
      if (!u || !*u) u = gen__cfg_getenv("LOGNAME");
      if (!u || !*u) {
        const passwd *pw = getpwuid(getuid());
        u = pw ? pw->pw_name : nullptr;
      }
      user = u ? u : "";
    }
    // The limit counts bytes, so multi-byte characters reach it sooner.
    if (user.size() > kNoteTextMax) throw tavtool::failure{1, "user name longer than 3999 characters"};
    if (int s = dml__notes_add_note(notes, 0, user.c_str(), x, y, a.text.c_str())) throw tavtool::failure{1, reason(s)};
    save_or_fail(job);
    int num = 0;
    // Counted after the add, so the layer's third note prints "note 3".
    dml__notes_get_num_notes(notes, &num);
    if (!tavtool::g().quiet) std::cout << "note " << num << "\n";
  });

  auto *report = app.add_subcommand("report", "result reports of a step");
  report->require_subcommand(1);
  auto *radd = report->add_subcommand("add", "add a result report file to a step");
  radd->add_option("JOB", a.job, "job name")->required();
  radd->add_option("STEP", a.step, "step name")->required();
  radd->add_option("NAME", a.name, "report name")->required();
  radd->add_option("FILE", a.file, "report file (docs/checklist_results.md)")->required();
  radd->callback([] {
    dml__db_set_writer(1);
    int job = tavtool::open_job_or_fail(a.job);
    int step = step_or_fail(job, a.step);
    std::string name = entity_name_or_fail(a.name, "report");
    gen__err_ext_clear();
    int id = 0;
    // Throwing here skips the save, so a refused report never reaches the saved job.
    if (int s = tav__halvern_read_report(step, name.c_str(), a.file.c_str(), &id)) throw tavtool::failure{1, reason(s)};
    save_or_fail(job);
    if (!tavtool::g().quiet) std::cout << name << "\n";
  });
});

} // namespace
