// "tav job create|list|delete|show": jobs of the database root, and the
// registry of show sections. Steps are created by "tav step" (cmd_step.cpp).
#include "cmd_job.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "dml/dml.h"
#include "gen/gen.h"

namespace tavtool {
namespace {
// Four subcommands of "job" are bound to lambdas by one registrar. Create and delete ask for the
// writer role before they look a job up; show opens the job and hands its id to a list of printers
// that write to std::cout. The list is filled by job_show_section constructors at static
// initialisation, here and in other source files, and must be complete before the registrar's
// function turns the flags into options. The job name and the --step value sit in file-level
// variables filled by the parser. Errors leave as a thrown failure with an exit code and a
// one-line text.
struct show_entry {
  std::string title;
  int order;
  job_show_fn fn;
  std::string flag;     // "" for a section that always prints
  std::string help;
  bool on = false;      // the flag was given
};
std::string show_step;
// A static inside a function is built on first use, so a job_show_section in another source file
// can register itself during static initialisation, whichever file is initialised first.
std::vector<show_entry> &show_sections() {
  static std::vector<show_entry> v;
  return v;
}

// Returns the name as the database's rule converts it, which may differ from what was typed, so
// callers must go on with the result and not with their argument. The length test comes first and
// keeps overlong input away from the conversion, which writes into a buffer of fixed size.
std::string valid_name_or_fail(const std::string &name, const char *what) {
  char valid[DML_NAME_LEN + 1];
  if (name.size() > 4 * DML_NAME_LEN || dml__data_get_valid_name(name.c_str(), valid) != 0)
    throw failure{1, std::string("illegal ") + what + " name - " + name};
  return valid;
}

std::string attr_values(int entity) {
  std::string s;
  int cursor = 0, num = -1;
  for (;;) {
    // The cursor carries the position from one call to the next and must start at 0; a negative
    // num marks the end of the attributes.
    dml__etr_next(entity, &cursor, &num);
    if (num < 0) break;
    const atr_elem *d = nullptr;
    char text[DML_ATR_STR_LEN + 1];
    // An attribute whose definition or value cannot be fetched is left out, and the walk goes on
    // with the next one.
    if (dml__atr_num2attr(entity, num, &d) || dml__etr_get_val_str(entity, num, text)) continue;
    s += std::string(s.empty() ? "" : " ") + d->name + "=" + text;
  }
  return s;
}

// Turns a single-bit value into its table entry: 4 is 1 << 2 and gives names[2]. Zero, or several
// bits together such as 3, matches no entry and gives "?".
std::string bit_name(int v, const char *const *names, int n) {
  for (int i = 0; i < n; i++)
    if (v == (1 << i)) return names[i];
  return "?";
}

void show_steps(std::ostream &out, int job) {
  int *ids = nullptr, n = 0;
  dml__stp_job2stpids(job, &ids, &n);
  out << "steps: " << n << "\n";
  for (int i = 0; i < n; i++) {
    int s = ids[i];
    int xd = 0, yd = 0;
    dml_prop_struc p[] = {{"x_datum", &xd}, {"y_datum", &yd}};
    dml__data_getv(s, p, 2);
    out << "  step " << name_of(s) << " datum " << len(xd) << "," << len(yd);
    mat_limits_struc b;
    dml__stp_prf_limits(s, &b);
    if (b.xmin <= b.xmax) out << " profile " << len(b.xmin) << "," << len(b.ymin) << " " << len(b.xmax) << "," << len(b.ymax);
    std::string a = attr_values(s);
    if (!a.empty()) out << " attributes " << a;
    out << "\n";
    dml_sr_list sr{};
    dml_prop_struc q[] = {{"sr", &sr}};
    dml__data_getv(s, q, 1);
    for (int k = 0; k < sr.num; k++) {
      const step_sr_row &r = sr.rows[k];
      // A rot of 0 or more counts quarter turns, so 3 prints 270. A negative rot means that the
      // rotation is in angle, in radians, so 1.5707963 prints 90.
      out << "    sr " << name_of(r.stpid) << " at " << len(r.xa) << "," << len(r.ya) << " pitch " << len(r.dx)
          << "," << len(r.dy) << " repeat " << r.nx << "x" << r.ny << " rotation "
          << (r.rot >= 0 ? r.rot * 90.0 : r.angle * 180.0 / 3.141592653589793) << (r.mirror ? " mirror" : "") << "\n";
    }
    gen__mem_free(sr.rows, 1, __FILE__, __LINE__);
    // The id list comes back in memory that this function must free, as with the sr rows above.
    // Both structures start zeroed, so a step that yields nothing runs no pass of the loop.
    dml_id_list kids{};
    dml_prop_struc c[] = {{"children", &kids}};
    dml__data_getv(s, c, 1);
    for (int k = 0; k < kids.num; k++) {
      int l = kids.ids[k];
      // The children of a step are not only layers, so ids of another entity type are passed over.
      if (!dml_id_ok(l, DML_ENT_TYPE_LYR)) continue;
      int type = 0, temp = 0;
      dml_prop_struc lp[] = {{"lyr_type", &type}, {"temporary", &temp}};
      dml__data_getv(l, lp, 2);
      // A type of 0 has no bit set and would come out of bit_name as "?"; it is caught here and
      // printed as a layer without a matrix row.
      out << "    layer " << name_of(l) << " " << (type ? bit_name(type, dml_lyr_type_names, 13) : "(no matrix row)")
          << (temp ? " temporary" : "");
      std::string a2 = attr_values(l);
      if (!a2.empty()) out << " attributes " << a2;
      out << "\n";
    }
    gen__mem_free(kids.ids, 1, __FILE__, __LINE__);
  }
  gen__mem_free(ids, 1, __FILE__, __LINE__);
}

void show_matrix(std::ostream &out, int job) {
  int lst = -1, rows = 0, cols = 0;
  dml__lst_get_lstid(job, &lst);
  dml__lst_get_rows_cols(lst, &rows, &cols);
  // Row 0 and column 0 are headers, so the sizes are one larger than what is printed: 5 rows from
  // the database print as 4. Cell (0, c) describes the step of column c, and cell (r, 0) the layer
  // of row r, which is why both loops start at 1.
  out << "matrix: " << rows - 1 << " rows, " << cols - 1 << " columns\n";
  for (int c = 1; c < cols; c++) {
    lst_elem e{};
    dml__lst_get_struc(lst, 0, c, &e);
    out << "  col " << c << " " << (e.type == DML_LST_COL ? e.u.stp.name : "(empty)") << "\n";
  }
  for (int r = 1; r < rows; r++) {
    lst_elem e{};
    dml__lst_get_struc(lst, r, 0, &e);
    if (e.type != DML_LST_ROW) { out << "  row " << r << " (empty)\n"; continue; }
    // Context, type and side are bit values looked up with bit_name, while polarity is a plain
    // index; masking it with 1 keeps the subscript within 0 and 1.
    out << "  row " << r << " " << e.u.lyr.name << " " << bit_name(e.u.lyr.context, dml_context_names, 2) << " "
        << bit_name(e.u.lyr.type, dml_lyr_type_names, 13) << " " << dml_polarity_names[e.u.lyr.polarity & 1] << " "
        << bit_name(e.u.lyr.side, dml_side_names, 4);
    if (e.u.lyr.start_name[0] || e.u.lyr.end_name[0]) out << " span " << e.u.lyr.start_name << "-" << e.u.lyr.end_name;
    out << "\n";
  }
}

void show_wheels(std::ostream &out, int job) {
  char **names = nullptr;
  int n = 0;
  dml__data_list(job, DML_ENT_TYPE_WHL, 0, 0, 0, &names, &n);
  out << "wheels: " << n << "\n";
  for (int i = 0; i < n; i++) {
    int whl = 0, type = 0, num = 0;
    dml__data_exists(DML_ENT_TYPE_WHL, names[i], job, 0, nullptr, &whl);
    dml__whl_get_type(whl, &type);
    dml__whl_num_dcodes(whl, &num);
    out << "  wheel " << names[i] << " " << (type ? "tools" : "gerber") << " " << num << " dcodes\n";
    // The search starts from 0; each call moves d on to the next D-code in use and fills rec,
    // until it returns 0.
    int d = 0;
    dcode_struc rec{};
    while (dml__whl_next_dcode(whl, &d, &rec)) {
      // A library symbol by its name: its id is this process's only.
      char sym[DML_NAME_LEN + 1] = "";
      std::string value = std::to_string(rec.sym);
      // The number stays as the fallback when the library lookup fails or gives an empty name.
      if (rec.sym_type == DML_F_SYM_LIB && dml__fsym_fsym2name(sym, 0, rec.sym_type, rec.sym) == 0 && sym[0]) value = sym;
      // The angle is held in quarter turns here, so 1 prints 90.
      out << "    D" << d << " symbol " << rec.sym_type << ":" << value << " angle " << rec.angle * 90
          << (rec.mirror ? " mirror" : "") << "\n";
    }
  }
  gen__str_list_text_free(names, n);
}

void show_job_attributes(std::ostream &out, int job) {
  std::string a = attr_values(job);
  out << "attributes:" << (a.empty() ? "" : " ") << a << "\n";
}

// Create, delete and show can share one variable because require_subcommand(1) lets just one of
// them run.
std::string arg_name, arg_job;

// The orders are ten apart so that another source file can slot a section in between: the symbols
// section uses 35 and prints after the wheels and before the attributes.
job_show_section core_steps("steps", 10, show_steps);
job_show_section core_matrix("matrix", 20, show_matrix);
job_show_section core_wheels("wheels", 30, show_wheels);
job_show_section core_attrs("attributes", 40, show_job_attributes);

registrar reg([](CLI::App &app) {
  auto *job = app.add_subcommand("job", "jobs of the database");
  job->require_subcommand(1);
  auto *create = job->add_subcommand("create", "create a job");
  create->add_option("NAME", arg_name, "job name")->required();
  create->callback([] {
    dml__db_set_writer(1);
    std::string name = valid_name_or_fail(arg_name, "job");
    // The converted name is compared, so any spelling that the name rule turns into the library
    // job's name is refused too.
    if (name == DML_LIB_JOB_NAME) throw failure{1, "the library job " + name + " is made by the database, not by job create"};
    int exists = 0, id = 0;
    dml__data_exists(DML_ENT_TYPE_JOB, name.c_str(), -1, 2, &exists, &id);
    if (exists) throw failure{1, "job exists already - " + name};
    // Opening a name that does not exist yet makes the job, and the save runs only if the open
    // returned 0. The existence test above must stay ahead of this, or an existing job would
    // simply be opened and saved again.
    if (dml__data_open(DML_ENT_TYPE_JOB, name.c_str(), -1, 0, &id) || dml__data_save(id))
      throw failure{1, std::string("cannot create job ") + name + ": " + dml_last_error()};
    if (!g().quiet) std::cout << name << "\n";
  });
  auto *list = job->add_subcommand("list", "list the jobs");
  list->callback([] {
    char **names = nullptr;
    int n = 0;
    dml__data_list(-1, DML_ENT_TYPE_JOB, 0, 0, 0, &names, &n);
    for (int i = 0; i < n; i++) std::cout << names[i] << "\n";
    gen__str_list_text_free(names, n);
  });
  auto *del = job->add_subcommand("delete", "delete a job");
  del->add_option("NAME", arg_name, "job name")->required();
  del->callback([] {
    dml__db_set_writer(1);   // nobody else may be about to save it
    // The library job holds the database's shared tables (rotations and
    // more): every job relies on it.
    char valid[DML_NAME_LEN + 1];
    if (dml__data_get_valid_name(arg_name.c_str(), valid) == 0 && std::string(valid) == DML_LIB_JOB_NAME)
      throw failure{1, std::string("the library job ") + valid + " is not deleted: every job of the database uses it"};
    int id = open_job_or_fail(arg_name);
    if (dml__data_close(id)) throw failure{1, std::string("cannot delete job ") + arg_name + ": " + dml_last_error()};
  });
  auto *show = job->add_subcommand("show", "show a job: steps, layers, matrix, wheels, attributes");
  show->add_option("NAME", arg_name, "job name")->required();
  show->add_option("--step", show_step, "step of the flagged sections");
  // The loop variable has to be a reference: the parser keeps the address of s.on inside the
  // vector and writes to it while parsing. A section added after this point could move the
  // elements and leave those addresses dangling.
  for (auto &s : show_sections())
    if (!s.flag.empty()) show->add_flag(s.flag, s.on, s.help);
  show->callback([] {
    int id = open_job_or_fail(arg_name);
    std::cout << "job " << name_of(id) << "\n";
    // This copy is taken after parsing, so it holds the final flag values. Sorting the copy leaves
    // the elements that the parser is bound to in place, and the stable sort keeps sections of
    // equal order in the order they registered.
    auto v = show_sections();
    std::stable_sort(v.begin(), v.end(), [](const show_entry &a, const show_entry &b) { return a.order < b.order; });
    for (const auto &s : v)
      if (s.flag.empty() || s.on) s.fn(std::cout, id);
  });
});
} // namespace

job_show_section::job_show_section(const char *title, int order, job_show_fn fn, const char *flag,
                                   const char *help) {
  // Null pointers become empty strings, and an empty flag is what marks a section as one that
  // prints unasked.
  show_sections().push_back({title ? title : "", order, fn, flag ? flag : "", help ? help : ""});
}

const std::string &job_show_step() { return show_step; }

std::string name_of(int id) {
  char n[DML_NAME_LEN + 1] = "";
  dml__data_id2name(id, n);
  return n;
}

std::string len(int v) {
  char t[40];
  dml__data_pixels2str(v, 0, 0, 1, t);
  return t;
}

int open_or_create_step(int job, const std::string &name) {
  char valid[DML_NAME_LEN + 1];
  // Unlike a job name, a step name is not converted quietly: if the rule would change it, as it
  // changes Foo to foo, the name is refused.
  if (name.size() > 4 * DML_NAME_LEN || dml__data_get_valid_name(name.c_str(), valid) != 0 || name != valid)
    throw failure{1, "illegal step name - " + name};
  int exists = 0, id = -1;
  dml__data_exists(DML_ENT_TYPE_STP, valid, job, 0, &exists, &id);
  // An existing step is returned untouched. Nothing in this function saves the job, so a step
  // created below still needs a save by the caller.
  if (exists) return id;
  if (dml__stp_create(job, valid, -1, &id) != 0)
    throw failure{1, std::string("cannot create step ") + valid + ": " + dml_last_error()};
  return id;
}

// Looks the job up by the name rule of "job create": Foo finds foo.
std::string fold_job_name(const std::string &given) {
  char valid[DML_NAME_LEN + 1];
  if (given.size() > 4 * DML_NAME_LEN || dml__data_get_valid_name(given.c_str(), valid) != 0) return given;
  return valid;
}

int open_job_or_fail(const std::string &given) {
  std::string name = valid_name_or_fail(given, "job");
  int exists = 0, id = 0;
  dml__data_exists(DML_ENT_TYPE_JOB, name.c_str(), -1, 2, &exists, &id);
  // A missing job must be caught before the open, because opening an unknown name is how "job
  // create" makes one.
  if (!exists) throw failure{1, "job does not exist - " + name};
  int s = dml__data_open(DML_ENT_TYPE_JOB, name.c_str(), -1, 0, &id);
  // A lock held by another process gets its own exit code and the database's message unchanged, so
  // it must be tested before the general error below.
  if (s == DML_ERR_LOCKED) throw failure{kBusy, dml_last_error()};   // "job J is in use by another process"
  if (s) throw failure{1, std::string("cannot open job ") + name + ": " + dml_last_error()};
  return id;
}

} // namespace tavtool
