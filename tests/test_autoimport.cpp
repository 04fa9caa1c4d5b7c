// Automatic import: detection order (job folders and IPC-2581 files first, then the
// host checkers from the highest id down), the dialog setting and job creation, the
// line commands with their parameters, direct-access databases and refused paths.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "builder.h"
#include "files.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "input/tav_autoimport.h"
#include "line/line.h"
#include "vek/vek.h"

namespace {

// ---- recording host side ------------------------------------------------------------------
struct call {
  // Taken from the user pointer given at registration; that pointer is the only way the shared
  // handler can tell which of the four commands ran.
  std::string command;
  std::map<std::string, std::string> params;   // numbers as decimal text
};
// Kept in the order the commands ran, so a test can check that create_entity comes before the
// translate command. Tests with several cases clear it between runs.
std::vector<call> calls;
// has_job keeps a null job pointer apart from an empty name, because both are stored as "" in job.
struct dialog_call {
  std::string kind, path, job;
  bool has_job;
  int format;
};
std::vector<dialog_call> dialogs;
// Indexed by format id, like checks_called; 21 entries cover the ids 0 to 20. A test sets an entry
// to true to make the checker of that id recognise the file.
bool accept[21];
int checks_called[21];
// Returned by both dialog callbacks, so a test can follow a dialog's status through to the result
// of the run.
int dialog_status = 0;

// The number beside each name is its kind as record() reads it: 0 for text, anything else for a
// number. The same holds for the three tables below.
const gen_line_param_struc create_params[] = {{"job", 0}, {"is_fw", 1}, {"type", 1},
                                              {"fw_type", 1}, {"name", 0}, {"db", 0}};
const gen_line_param_struc eda_params[] = {
    {"path", 0}, {"job", 0}, {"step", 0}, {"source", 1}, {"step_autodetection", 1}};
const gen_line_param_struc aif_params[] = {
    {"path", 0}, {"job", 0}, {"step", 0}, {"delete", 1}, {"source", 1}};
const gen_line_param_struc import_params[] = {{"path", 0}, {"name", 0}, {"db", 0}};

// Handler shared by all four line commands. It turns each value into text by looking up the
// parameter's kind by name, then appends the call to calls. Only create_entity does real work.
int record(const gen_line_val_struc *vals, int count, void *user) {
  call c;
  c.command = static_cast<const char *>(user);
  // Any command not named here falls through to import_params, so a further command needs a branch
  // both here and in the count below.
  const gen_line_param_struc *defs = c.command == "create_entity" ? create_params
                                     : c.command == "eda_translate" ? eda_params
                                     : c.command == "aif_translate" ? aif_params
                                                                    : import_params;
  for (int i = 0; i < count; i++) {
    int kind = 0;
    // These counts must match the sizes of the tables above: one too large reads past the array,
    // one too small leaves a numeric parameter to be read as text.
    int num_defs = c.command == "create_entity" ? 6 : c.command == "import_job" ? 3 : 5;
    for (int d = 0; d < num_defs; d++)
      if (std::strcmp(defs[d].name, vals[i].name) == 0) kind = defs[d].kind;
    // A null text is stored as "<null>", since building a std::string from a null pointer is
    // undefined; it also lets a test tell null from empty.
    c.params[vals[i].name] = kind ? std::to_string(vals[i].val.num)
                                  : std::string(vals[i].val.text ? vals[i].val.text : "<null>");
  }
  calls.push_back(c);
  // The job is really opened, because the tests look it up afterwards and a later run on the same
  // file must find it. A failure to open it becomes the command's status; the other commands
  // simply report 0.
  if (c.command == "create_entity") {
    int id = 0;
    return dml__data_open(DML_ENT_TYPE_JOB, c.params["name"].c_str(), -1, 0, &id);
  }
  return 0;
}

// The callback receives no format id, so the id is a template argument: each instance is a
// function of its own that counts and answers under its own index.
template <int format> int checker(const char *, void *info) {
  checks_called[format]++;
  const unsigned char *b = static_cast<const unsigned char *>(info);
  for (int i = 0; i < TAV_AUTOIMPORT_CHECK_INFO_SIZE; i++) EXPECT_EQ(b[i], 0) << "block zeroed";
  // Dirties the block after checking it. If the caller passed the same block to the next checker
  // without zeroing it, that checker's loop above would fail the test.
  std::memset(info, 0x5a, TAV_AUTOIMPORT_CHECK_INFO_SIZE);
  // Zero means "this is my format"; any other value sends the detection on to the next checker.
  return accept[format] ? 0 : 1;
}
int design_dialog(const char *path, const char *job, int format) {
  dialogs.push_back({"design", path, job ? job : "", job != nullptr, format});
  return dialog_status;
}
int assembly_dialog(const char *path, const char *job, int format) {
  dialogs.push_back({"assembly", path, job ? job : "", job != nullptr, format});
  return dialog_status;
}

// Gives each test a temporary folder with a database root inside it, recording handlers for the
// four commands, fourteen checkers that refuse everything and two recording dialogs. TearDown
// undoes the global settings, so one test does not leak into the next.
class Autoimport : public ::testing::Test {
protected:
  std::string dir;
  std::string old_root;
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, which is why it gets the string's own
    // writable buffer and dir is copied only afterwards.
    std::string tmpl = tavtest::temp_root() + "/tav_autoimport_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    old_root = vek__get_db_root();
    // The last part of the root, "db", is the database name that the import_job tests expect to
    // see.
    vek__set_db_root((dir + "/db").c_str());
    gen__log_set_quiet(1);
    calls.clear();
    dialogs.clear();
    std::memset(accept, 0, sizeof accept);
    std::memset(checks_called, 0, sizeof checks_called);
    dialog_status = 0;
    gen__line_register("create_entity", create_params, 6, record, (void *)"create_entity");
    gen__line_register("eda_translate", eda_params, 5, record, (void *)"eda_translate");
    gen__line_register("aif_translate", aif_params, 5, record, (void *)"aif_translate");
    gen__line_register("import_job", import_params, 3, record, (void *)"import_job");
    // The checkers are passed in rising id order without 2, 4, 5 and 9, the gaps that
    // FormatsWithoutImporterAreNotRecognised runs through. The position of an argument decides its
    // format, so the order must not change.
    tav__autoimport_set_eda_format_check_cbs(
        checker<1>, checker<3>, checker<6>, checker<7>, checker<8>, checker<10>, checker<11>,
        checker<12>, checker<13>, checker<14>, checker<15>, checker<16>, checker<17>, checker<18>,
        design_dialog, assembly_dialog);
    // Both settings start at "0": jobs go to the host's database and no dialog is shown. A test
    // that needs something else changes them after this point.
    gen__cfg_set("direct_access", "0");
    gen__cfg_set("drag_n_drop_show_import_dialog", "0");
  }
  void TearDown() override {
    for (const char *cmd : {"create_entity", "eda_translate", "aif_translate", "import_job"})
      gen__line_unregister(cmd);
    char **names = nullptr;
    int count = 0;
    // Closes the jobs the test left open, without deleting them, while the database root still
    // points into the temporary folder. The list belongs to the caller and is freed after the
    // loop.
    if (dml__data_list(-1, DML_ENT_TYPE_JOB, 0, 0, 0, &names, &count) == 0) {
      for (int i = 0; i < count; i++) {
        int exists = 0, id = -1;
        dml__data_exists(DML_ENT_TYPE_JOB, names[i], -1, 0, &exists, &id);
        if (exists && id > 0) dml__data_close_no_delete(id);
      }
      gen__str_list_text_free(names, count);
    }
    gen__cfg_set("direct_access", nullptr);
    gen__cfg_set("drag_n_drop_show_import_dialog", nullptr);
    vek__set_db_root(old_root.c_str());
    gen__log_set_quiet(0);
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // Name may hold a subfolder, which must exist already because the stream does not create one. A
  // file of the same name is replaced.
  std::string write(const std::string &name, const std::string &text) {
    std::string p = dir + "/" + name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  // The mixed-case name matters: the tests expect the job to be called "board.gcd", in lower case
  // and with the extension kept.
  std::string design_file() { return write("Board.GCD", "$HEADER\nGENCAD 1.4\n$ENDHEADER\n"); }
  std::string ipc_file() {
    return write("Panel-A.xml", "<?xml version=\"1.0\"?>\n<IPC-2581 revision=\"C\">\n<!--" +
                                    std::string(200, ' ') + "-->\n<Content/></IPC-2581>\n");
  }
  // May be called repeatedly in one test: mkdir then fails on the existing folder, its result is
  // ignored, and job.db is written again with the same content.
  std::string job_folder() {
    std::string p = dir + "/dropped_job";
    mkdir(p.c_str(), 0755);
    write("dropped_job/job.db", "x");
    return p;
  }
  int total_checks() const {
    int n = 0;
    for (int c : checks_called) n += c;
    return n;
  }
  int run(const std::string &path, int format, unsigned char *not_recognised,
          const char *db = "db") {
    return tav__autoimport_run(path.c_str(), db, format, not_recognised);
  }
};

// ---- detection ---------------------------------------------------------------------------------

TEST_F(Autoimport, JobFoldersAndIpc2581FilesWinWithoutAskingTheCheckers) {
  // With every checker willing to accept, a single question to one of them would change the count
  // tested at the end, so the zero proves that none was asked.
  for (bool &a : accept) a = true;
  for (const std::string &path : {job_folder(), ipc_file()}) {
    int format = -7;
    EXPECT_EQ(tav__autoimport_get_format(path.c_str(), &format), 0) << path;
    EXPECT_EQ(format, TAV_AUTOIMPORT_ODB) << path;
  }
  EXPECT_EQ(total_checks(), 0);
}

// The count shows both the order and the early stop. For {6, 17} the walk asks 18, which refuses,
// then 17, which accepts: 2 checks. For {6} alone it asks 18 to 10, then 8, 7 and 6: 12 checks, as
// there is no checker 9.
TEST_F(Autoimport, HigherCheckerIdWins) {
  std::string path = design_file();
  struct {
    std::vector<int> accepting;
    int format;
    int checks;   // checkers asked before the answer
  } cases[] = {
      {{6, 17}, TAV_AUTOIMPORT_IDF, 2},        // PDIF, IDF
      {{6}, TAV_AUTOIMPORT_QUIB, 12},
      {{1, 3}, TAV_AUTOIMPORT_KORVEL, 13},
      {{18, 15}, TAV_AUTOIMPORT_PDIF, 1},
      {{}, TAV_AUTOIMPORT_UNKNOWN, 14},
  };
  for (auto &c : cases) {
    std::memset(accept, 0, sizeof accept);
    std::memset(checks_called, 0, sizeof checks_called);
    for (int f : c.accepting) accept[f] = true;
    int format = -7;
    EXPECT_EQ(tav__autoimport_get_format(path.c_str(), &format), 0);
    EXPECT_EQ(format, c.format);
    EXPECT_EQ(total_checks(), c.checks);
  }
  // A checker the host did not register recognises nothing.
  tav__autoimport_set_eda_format_check_cbs(nullptr, nullptr, checker<6>, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr);
  // Sets every byte to 1, which makes each bool true. Only checker 6 is registered now, so the
  // higher ids must be passed over although their entries say yes.
  std::memset(accept, 1, sizeof accept);
  int format = -7;
  EXPECT_EQ(tav__autoimport_get_format(path.c_str(), &format), 0);
  EXPECT_EQ(format, TAV_AUTOIMPORT_QUIB);
}

TEST_F(Autoimport, FormatsWithoutImporterAreNotRecognised) {
  std::string path = design_file();
  // None of these ids has an importer. The run still returns 0 and reports the case only through
  // not_recognised; the start value 9 shows that the flag was really written.
  for (int format : {2, 4, 5, 9, 19, 21, -1}) {
    unsigned char nr = 9;
    EXPECT_EQ(run(path, format, &nr), 0) << format;
    EXPECT_EQ(nr, 1) << format;
  }
  unsigned char nr = 9;
  EXPECT_EQ(run(path, TAV_AUTOIMPORT_UNKNOWN, &nr), 0) << "no checker accepts";
  EXPECT_EQ(nr, 1);
  // The seven runs with a format given asked no checker; the one call comes from the run with the
  // unknown format, which had to detect.
  EXPECT_EQ(checks_called[6], 1) << "only the detection asked";
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(dialogs.empty());
}

// ---- the dialog setting and the job ------------------------------------------------------------

TEST_F(Autoimport, DialogSettingAndExistingJobs) {
  std::string path = design_file();
  struct {
    const char *what;
    const char *setting;   // null: absent
    int steps;             // -1: no job before the run
    const char *dialog_job;   // null: no dialog
    std::vector<std::string> commands;
  } cases[] = {
      {"setting absent", nullptr, -1, "", {}},
      {"setting on", "1", -1, "", {}},
      {"off, job with two steps", "0", 2, "board.gcd", {}},
      {"off, job without steps", "off", 0, nullptr, {"eda_translate"}},
      {"off, no job", "0", -1, nullptr, {"create_entity", "eda_translate"}},
  };
  for (auto &c : cases) {
    calls.clear();
    dialogs.clear();
    // A null setting removes the entry, which must behave like "1": the dialog is shown. "0" and
    // "off" both turn it off, yet a job that already has steps still brings up the dialog.
    gen__cfg_set("drag_n_drop_show_import_dialog", c.setting);
    int job = -1;
    if (c.steps >= 0) {
      job = tavtest::make_job("board.gcd");
      for (int s = 0; s < c.steps; s++) tavtest::make_step(job, "pcb" + std::to_string(s));
    }
    unsigned char nr = 9;
    EXPECT_EQ(run(path, TAV_AUTOIMPORT_CADIF, &nr), 0) << c.what;
    EXPECT_EQ(nr, 0) << c.what;
    std::vector<std::string> commands;
    for (auto &k : calls) commands.push_back(k.command);
    EXPECT_EQ(commands, c.commands) << c.what;
    if (c.dialog_job) {
      ASSERT_EQ(dialogs.size(), 1u) << c.what;
      EXPECT_EQ(dialogs[0].kind, "design");
      EXPECT_EQ(dialogs[0].path, path);
      // An empty dialog_job in the table stands for a dialog called with a null job pointer, which
      // is the case when no job existed before the run.
      EXPECT_EQ(dialogs[0].has_job, *c.dialog_job != 0) << c.what;
      EXPECT_EQ(dialogs[0].job, c.dialog_job) << c.what;
      EXPECT_EQ(dialogs[0].format, TAV_AUTOIMPORT_CADIF);
    } else {
      EXPECT_TRUE(dialogs.empty()) << c.what;
    }
    int exists = 0, id = -1;
    dml__data_exists(DML_ENT_TYPE_JOB, "board.gcd", -1, 0, &exists, &id);
    EXPECT_EQ(exists, c.steps >= 0 || !c.commands.empty()) << c.what << ": a job only when needed";
    // Closing the unsaved job lets the next case start without it; the last case relies on this,
    // as it expects create_entity to run.
    if (exists && id > 0) dml__data_close_no_delete(id);
  }
}

TEST_F(Autoimport, CommandParametersAndSourceNumbers) {
  std::string path = design_file();
  struct {
    int format;
    const char *command;
    int source;
  } cases[] = {
      {TAV_AUTOIMPORT_ODBG, "eda_translate", 0},   {TAV_AUTOIMPORT_KORVEL, "eda_translate", 1},
      {TAV_AUTOIMPORT_QUIB, "eda_translate", 2},   {TAV_AUTOIMPORT_CADENCE, "eda_translate", 3},
      {TAV_AUTOIMPORT_CADIF, "eda_translate", 4},  {TAV_AUTOIMPORT_PWS, "eda_translate", 5},
      {TAV_AUTOIMPORT_BD, "eda_translate", 6},     {TAV_AUTOIMPORT_PCAD, "eda_translate", 7},
      {TAV_AUTOIMPORT_PROTEL, "eda_translate", 8}, {TAV_AUTOIMPORT_ORCAD, "eda_translate", 9},
      {TAV_AUTOIMPORT_GENCAD, "aif_translate", 0}, {TAV_AUTOIMPORT_ZOMT, "aif_translate", 1},
      {TAV_AUTOIMPORT_IDF, "aif_translate", 2},    {TAV_AUTOIMPORT_PDIF, "aif_translate", 3},
  };
  for (auto &c : cases) {
    calls.clear();
    unsigned char nr = 9;
    EXPECT_EQ(run(path, c.format, &nr), 0);
    ASSERT_FALSE(calls.empty());
    // The last call is the one to look at: the first run makes two calls, create_entity and the
    // translation, while later runs find the job and make one. The source numbers count from 0
    // separately for each command.
    const call &k = calls.back();
    EXPECT_EQ(k.command, c.command) << c.format;
    EXPECT_EQ(k.params.at("source"), std::to_string(c.source)) << c.format;
    EXPECT_EQ(k.params.at("path"), path);
    EXPECT_EQ(k.params.at("job"), "board.gcd");
    // An empty text, not a null one, which would have been recorded as "<null>".
    EXPECT_EQ(k.params.at("step"), "");
    if (std::strcmp(c.command, "eda_translate") == 0) {
      EXPECT_EQ(k.params.at("step_autodetection"), "1");
    } else {
      EXPECT_EQ(k.params.at("delete"), "0");
    }
  }
  // The first run created the job in the database given.
  ASSERT_FALSE(calls.empty());
  calls.clear();
  int exists = 0, id = -1;
  dml__data_exists(DML_ENT_TYPE_JOB, "board.gcd", -1, 0, &exists, &id);
  ASSERT_TRUE(exists);
  // With the job closed, the next run has to create it again, so the parameters of create_entity
  // can be compared, including the database name passed to run().
  dml__data_close_no_delete(id);
  unsigned char nr = 9;
  EXPECT_EQ(run(path, TAV_AUTOIMPORT_ZOMT, &nr, "main_db"), 0);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].command, "create_entity");
  // Comparing the whole map also catches a parameter too many or one left out, which single
  // lookups would miss.
  EXPECT_EQ(calls[0].params,
            (std::map<std::string, std::string>{{"job", ""}, {"is_fw", "0"}, {"type", "0"},
                                                {"fw_type", "0"}, {"name", "board.gcd"},
                                                {"db", "main_db"}}));
}

TEST_F(Autoimport, FailingCommandStatusIsReturnedAndTheJobStays) {
  std::string path = design_file();
  auto failing = [](const gen_line_val_struc *, int, void *) { return 4321; };
  // Takes the place of the recording handler for this command only. create_entity still goes to
  // record(), so the job exists by the time the translation fails, and it must not be removed.
  gen__line_register("eda_translate", eda_params, 5, failing, nullptr);
  unsigned char nr = 9;
  EXPECT_EQ(run(path, TAV_AUTOIMPORT_ORCAD, &nr), 4321);
  EXPECT_EQ(nr, 0);
  int exists = 0, id = -1;
  dml__data_exists(DML_ENT_TYPE_JOB, "board.gcd", -1, 0, &exists, &id);
  EXPECT_EQ(exists, 1);
  // A dialog's status is the run's status too.
  gen__cfg_set("drag_n_drop_show_import_dialog", nullptr);
  dialog_status = 77;
  EXPECT_EQ(run(path, TAV_AUTOIMPORT_IDF, &nr), 77);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].kind, "assembly");
}

// ---- job folders and IPC-2581 files ------------------------------------------------------------

TEST_F(Autoimport, ImportJobNamesAndDatabases) {
  gen__cfg_set("drag_n_drop_show_import_dialog", "1");   // plays no part on this road
  struct {
    std::string path;
    const char *name;
  } cases[] = {
      {ipc_file(), "panel-a_odb"},
      {job_folder(), "dropped_job"},
      {job_folder() + "/", "dropped_job"},
  };
  // The extension gives way to "_odb" for an IPC-2581 file, while a folder lends its own name,
  // with or without a trailing slash. The path itself is passed on unchanged, slash included.
  for (auto &c : cases) {
    calls.clear();
    unsigned char nr = 9;
    EXPECT_EQ(run(c.path, TAV_AUTOIMPORT_UNKNOWN, &nr, "ignored"), 0) << c.path;
    ASSERT_EQ(calls.size(), 1u) << c.path;
    EXPECT_EQ(calls[0].command, "import_job");
    EXPECT_EQ(calls[0].params.at("path"), c.path);
    EXPECT_EQ(calls[0].params.at("name"), c.name);
    EXPECT_EQ(calls[0].params.at("db"), "db") << "the one database of the host";
  }
  // Direct access: the database is the folder that holds the dropped item.
  gen__cfg_set("direct_access", "1");
  for (auto &c : cases) {
    calls.clear();
    unsigned char nr = 9;
    EXPECT_EQ(run(c.path, TAV_AUTOIMPORT_ODB, &nr), 0);
    ASSERT_EQ(calls.size(), 1u);
    // For the path ending in a slash the slash must be ignored first; otherwise the folder found
    // would be dropped_job itself and not the one above it.
    EXPECT_EQ(calls[0].params.at("db"), dir) << c.path;
  }
  EXPECT_TRUE(dialogs.empty());
}

TEST_F(Autoimport, IpcJobNameKeepsRoomForItsSuffix) {
  std::string long_name(80, 'n');
  std::string path = write(long_name + ".xml", "<?xml version=\"1.0\"?>\n<IPC-2581>\n<!--" +
                                                   std::string(200, ' ') + "-->\n</IPC-2581>\n");
  unsigned char nr = 9;
  EXPECT_EQ(run(path, TAV_AUTOIMPORT_UNKNOWN, &nr), 0);
  ASSERT_EQ(calls.size(), 1u);
  // The 80 characters are cut to 60 before the four of "_odb" are added, so the name is 64 long
  // and the suffix survives whole.
  EXPECT_EQ(calls[0].params.at("name"), std::string(60, 'n') + "_odb");
}

TEST_F(Autoimport, NoDatabasesGives303002) {
  vek__set_db_root("/");   // a database root without a name: the host has no database
  unsigned char nr = 9;
  EXPECT_EQ(run(ipc_file(), TAV_AUTOIMPORT_UNKNOWN, &nr), TAV_AUTOIMPORT_ERR_NO_DB);
  // The format was recognised and only the database is lacking, so the flag stays 0 beside the
  // error.
  EXPECT_EQ(nr, 0);
  EXPECT_TRUE(calls.empty());
}

// ---- direct access and paths ---------------------------------------------------------------------

TEST_F(Autoimport, DirectAccessCreatesTheJobBesideTheFile) {
  gen__cfg_set("direct_access", "1");
  std::string sub = dir + "/drop";
  mkdir(sub.c_str(), 0755);
  std::string path = write("drop/Board.GCD", "$HEADER\n");
  unsigned char nr = 9;
  EXPECT_EQ(run(path, TAV_AUTOIMPORT_GENCAD, &nr), 0);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].params.at("db"), sub);
  EXPECT_EQ(calls[0].params.at("name"), "board.gcd_pm");
  // The translation must be given the same suffixed name that create_entity received, or it would
  // address another job.
  EXPECT_EQ(calls[1].params.at("job"), "board.gcd_pm");
  // A dropped path where nothing exists yet becomes a new database folder.
  calls.clear();
  // Nothing is created here beforehand. Unlike the file above, this path becomes the database
  // itself, and its last part also names the job.
  std::string fresh = dir + "/new_db";
  EXPECT_EQ(run(fresh, TAV_AUTOIMPORT_GENCAD, &nr), 0);
  struct stat st;
  EXPECT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].params.at("db"), fresh);
  EXPECT_EQ(calls[0].params.at("name"), "new_db_pm");
}

TEST_F(Autoimport, LongPathsAreRefusedNeverCut) {
  std::string long_path = dir;
  // Each pass adds 101 characters, 606 in all on top of dir. The folders are never made; only the
  // length of the text counts.
  for (int i = 0; i < 6; i++) long_path += "/" + std::string(100, 'p');
  for (const char *direct : {"0", "1"}) {
    gen__cfg_set("direct_access", direct);
    unsigned char nr = 9;
    EXPECT_EQ(run(long_path, TAV_AUTOIMPORT_GENCAD, &nr), TAV_AUTOIMPORT_ERR_INTERNAL) << direct;
  }
  // The job-folder road copies the path only for a direct-access database.
  unsigned char nr0 = 9;
  // Depends on direct_access still being "1" from the last pass of the loop above.
  EXPECT_EQ(run(long_path, TAV_AUTOIMPORT_ODB, &nr0), TAV_AUTOIMPORT_ERR_INTERNAL);
  EXPECT_TRUE(calls.empty());
  unsigned char nr = 0;
  EXPECT_EQ(tav__autoimport_run(nullptr, "db", TAV_AUTOIMPORT_GENCAD, &nr),
            TAV_AUTOIMPORT_ERR_INTERNAL);
  int format = 0;
  EXPECT_EQ(tav__autoimport_get_format(nullptr, &format), TAV_AUTOIMPORT_ERR_INTERNAL);
}

} // namespace
