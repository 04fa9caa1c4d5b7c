// Info requests on a job database: entity paths of every entity type with
// EXISTS, opening a saved job and closing it again after a failed lookup, the
// root and job lists, XML layer lists, and `tav info` on a saved job.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "builder_eda.h"
#include "tool.h"
#include "dml/dml_fsym.h"
#include "gen/gen.h"
#include "html/html.h"
#include "info/tav_info.h"
#include "info/tav_info_int.h"
#include "line/line.h"
#include "qtxmlif/qtxmlif.h"
#include "vek/vek.h"

namespace {

// Requests are run against a saved job and checked by their text, their status or the XML they
// build. They go through a helper that passes an open-job callback, and the callback counts its
// calls, so a test can tell a job loaded on demand from one already in memory. The fixture saves
// its jobs to disk, and a test that needs the loading path first drops them from memory. The
// counter lives as long as the process, so a test must reset it before relying on its value. The
// last test sends the same kind of request through the command line program.
int g_opens = 0;
// The count goes up before the open, so a failed open is counted too. The id is dropped because a
// request finds the job by name once it is in memory.
int open_job_cb(const char *name) {
  g_opens++;
  int id = 0;
  return dml__data_open(DML_ENT_TYPE_JOB, name, -1, 0, &id);
}

// Passing a null callback makes the request fall back on the host line command "open_job".
int run(const std::string &args, std::string *out = nullptr, tav_info_open_job_cb cb = open_job_cb) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *fp = open_memstream(&buf, &len);
  int s = tav__info(args.c_str(), 0, fp, cb, nullptr);
  // A memory stream guarantees its buffer and length only after a flush or close, so the close
  // must come before the text is copied. The buffer is then the caller's to free.
  std::fclose(fp);
  if (out) out->assign(buf, len);
  std::free(buf);
  return s;
}

// Folds status and text into one string so that a single comparison covers both: a failed request
// gives, for instance, "status 264005", and whatever it printed is dropped.
std::string answer(const std::string &args) {
  std::string out;
  int s = run(args, &out);
  return s == 0 ? out : "status " + std::to_string(s);
}

// The lookup answers no for a job that is saved on disk but not loaded, which is what the tests on
// opening and closing rely on.
bool in_memory(const char *job) {
  int exists = 0, id = 0;
  dml__data_exists(DML_ENT_TYPE_JOB, job, -1, 0, &exists, &id);
  return exists != 0;
}

// Opening a name the parent does not have yet creates it, and the fixture builds its entities this
// way. A failure is recorded without stopping the set-up.
int open_entity(int type, const char *name, int parent) {
  int id = 0;
  EXPECT_EQ(dml__data_open(type, name, parent, 0, &id), 0) << name << ": " << dml_last_error();
  return id;
}

// A saved job "j1": step "pcb" with a board stack, a second step, a wheel, a
// symbol, a check, a BOM, a report, notes on "top", EDA data with one
// component per side, and entities of the job-level types.
struct InfoDb : ::testing::Test {
  tavtest::scratch_db db;
  int job = 0, step = 0;
  void SetUp() override {
    // The quiet flag belongs to the process, not to the fixture, so TearDown has to put it back.
    gen__log_set_quiet(1);
    job = tavtest::make_job("j1");
    // Two signal layers give seven matrix rows, since silk screen, solder mask and drill are added
    // around them; the expected LAYERS_LIST shows their order.
    tavtest::add_board_stack(job, 2);
    step = tavtest::make_step(job, "pcb");
    // This step never gets EDA data, which makes it the negative case for the eda type.
    tavtest::make_step(job, "array");
    tavtest::make_wheel(job, "w1");
    open_entity(DML_ENT_TYPE_SYM, "sym1", job);
    open_entity(DML_ENT_TYPE_FONT, "standard", job);
    open_entity(DML_ENT_TYPE_WHL_TEMPLATE, "wt1", job);
    open_entity(DML_ENT_TYPE_NET, "nl1", job);
    open_entity(DML_ENT_TYPE_SHAPE_LIST, "sl1", job);
    open_entity(DML_ENT_TYPE_ENT_ATTRIBUTES, "ea1", job);
    open_entity(DML_ENT_TYPE_FOOTPRINT, "fp1", job);
    // The parent passed here sets the path used later: checks and reports hang under the step,
    // notes under a layer, as in j1/pcb/top/n1.
    open_entity(DML_ENT_TYPE_CHK, "chk1", step);
    open_entity(DML_ENT_TYPE_REPORT, "rep1", step);
    open_entity(DML_ENT_TYPE_NOTES, "n1", tavtest::layer_of(step, "top"));
    tavtest::make_bom(step, "bom1");
    int eda = tavtest::eda_of(step);
    // The package comes first because both components refer to it by the index returned here.
    int pkg = tavtest::add_package(eda, "R0805", {{"1", -100, 0}, {"2", 100, 0}});
    // Side 0 is top and side 1 is bottom. With one component on each, number 1 exists on top and
    // number 2 does not.
    tavtest::add_component(eda, 0, "R1", pkg, 1000, 1000);
    tavtest::add_component(eda, 1, "U7", pkg, 2000, 1000);
    // Saving comes after all the building: once the job is closed, a request finds just what was
    // written here.
    ASSERT_EQ(dml__data_save(job), 0) << dml_last_error();
    // The second job has no steps, so it serves as the empty case for STEPS_LIST.
    ASSERT_EQ(dml__data_save(tavtest::make_job("j2")), 0) << dml_last_error();
  }
  void TearDown() override { gen__log_set_quiet(0); }
  // Takes the saved jobs out of memory, as a fresh process would find them.
  void close_all() {
    // The table mixes entity types and free slots, so each id is checked to be a live job before
    // it is closed. Closing without deleting leaves the saved copy on disk.
    for (int i = 1; i < num_dml_table; i++)
      if (dml_id_ok(i, DML_ENT_TYPE_JOB)) dml__data_close_no_delete(i);
  }
};

// A missing entity is a valid answer with status 0, not an error; were it an error, the helper
// would return a status text and the comparison would fail.
TEST_F(InfoDb, ExistsForEveryEntityType) {
  struct {
    // A null second path means the type has no failing case: root answers yes whatever path it is
    // given.
    const char *type, *yes, *no;
  } cases[] = {
      {"root", "x", nullptr},
      {"job", "j1", "nojob"},
      {"step", "j1/pcb", "j1/nostep"},
      {"symbol", "j1/sym1", "j1/nosym"},
      {"layer", "j1/pcb/top", "j1/pcb/nolayer"},
      {"font", "j1/standard", "j1/nofont"},
      {"wheel", "j1/w1", "j1/now"},
      {"matrix", "j1/matrix", "j1/nomatrix"},
      {"check", "j1/pcb/chk1", "j1/pcb/nochk"},
      {"attributes", "j1", "nojob"},
      {"panel_classes", "j1", "nojob"},
      {"wheel_template", "j1/wt1", "j1/nowt"},
      {"netlist", "j1/nl1", "j1/nonl"},
      {"shape_list", "j1/sl1", "j1/nosl"},
      {"ent_attributes", "j1/ea1", "j1/noea"},
      {"eda", "j1/pcb", "j1/array"},
      {"notes", "j1/pcb/top/n1", "j1/pcb/top/nonotes"},
      {"bom", "j1/pcb/bom1", "j1/pcb/nobom"},
      {"report", "j1/pcb/rep1", "j1/pcb/norep"},
      {"comp", "j1/pcb/top/1", "j1/pcb/top/2"},
      {"footprint", "j1/fp1", "j1/nofp"},
  };
  for (auto &c : cases) {
    EXPECT_EQ(answer(std::string("-t ") + c.type + " -e " + c.yes + " -d exists"), "set gEXISTS = yes\n")
        << c.type;
    if (c.no) {
      // The display method prints the bare name, while the default method writes a "set" line with
      // a "g" before the name.
      EXPECT_EQ(answer(std::string("-t ") + c.type + " -e " + c.no + " -d EXISTS -m display"), "EXISTS = no\n")
          << c.type;
    }
  }
  // Components by reference designator, mode and side.
  struct {
    // The last path part is a component number or a designator, and braces mark a designator.
    // Numbers start at 1, so top/0 finds nothing.
    const char *path, *want;
  } comps[] = {
      {"j1/pcb/bottom/U7", "yes"}, {"j1/pcb/top/U7", "no"},   {"j1/pcb/both/U7", "yes"},
      {"j1/pcb/top/{R1}", "yes"},  {"j1/pcb/top_rdk/R1", "no"}, {"j1/pcb/top/0", "no"},
  };
  for (auto &c : comps)
    EXPECT_EQ(answer(std::string("-t comp -e ") + c.path + " -d exists"), std::string("set gEXISTS = ") + c.want + "\n")
        << c.path;
  // With "both", a number is refused with an error status, whereas a designator is looked up on
  // either side.
  EXPECT_EQ(answer("-t comp -e j1/pcb/both/5 -d exists"), "status 264005");
  // Doubled and trailing slashes are skipped.
  EXPECT_EQ(answer("-t layer -e j1//pcb/top/ -d exists"), "set gEXISTS = yes\n");
}

TEST_F(InfoDb, LibrarySymbolByNameAlone) {
  int lib = -1;
  ASSERT_EQ(dml__data_lib_get_id(&lib), 0);
  dml_fsymlib_struc d{DML_FSYMLIB_TYPE_RECT, {20320, 10160, 0, 0, 0, 0, 0}};
  char name[DML_NAME_LEN + 1];
  // The name is derived from the type and dimensions, so the test does not spell out the naming
  // rule; the buffer has one extra byte for the terminator.
  ASSERT_EQ(dml__fsymlib_struc2name(&d, 0, name), 0);
  int sym_type = 0, sym = 0;
  ASSERT_EQ(dml__fsymlib_create(lib, &d, &sym_type, &sym), 0);
  // A symbol path with a single part has no job in it and is resolved in the library job, which
  // the request then leaves as the current job name.
  EXPECT_EQ(answer(std::string("-t symbol -e ") + name + " -d exists"), "set gEXISTS = yes\n");
  EXPECT_STREQ(state.job_name, DML_LIB_JOB_NAME);
  // A name that does not fit the standard naming is a path error, not a "no", and a step cannot
  // use the one-part form at all.
  EXPECT_EQ(run("-t symbol -e not_a_standard_name -d exists"), INFO_ERR_PATH);
  EXPECT_EQ(run("-t step -e j1 -d exists"), INFO_ERR_PATH);
}

// The first case shows the order of checks: the layer is missing too, but the data type is refused
// before the path is resolved.
TEST_F(InfoDb, PathErrors) {
  std::string long_name(200, 'a');
  // The prefix has 7 characters, so the path is 300 long.
  std::string long_path = "j1/pcb/" + std::string(293, 'b');
  struct {
    std::string args;
    int status;
    const char *error;
  } cases[] = {
      {"-t layer -e j1/pcb/nolayer -d STEPS_LIST", INFO_ERR_DATA_TYPE, nullptr},
      {"-t layer -e j1/pcb/nolayer -d AOISETS_LIST", INFO_ERR_NO_ENTITY, "the entity does not exist - nolayer"},
      {"-t step -e j1/nostep -d LAYERS_LIST", INFO_ERR_NO_ENTITY, "the entity does not exist - nostep"},
      {"-t step -e nojob/pcb -d LAYERS_LIST", INFO_ERR_NO_JOB, "job does not exist - nojob"},
      {"-t notes -e j1/pcb/top/nonotes -d NOTE", INFO_ERR_NO_ENTITY, "the entity does not exist - nonotes"},
      {"-t notes -e j1/pcb/top -d NOTE", INFO_ERR_PATH, nullptr},
      {"-t layer -e j1/pcb", INFO_ERR_PATH, nullptr},
      {"-t layer -e a/b/c/d/e/f", INFO_ERR_PATH, nullptr},
      {"-t step -e j1/" + long_name, INFO_ERR_NAME_LEN, nullptr},
      // A path longer than the field is refused, never cut and resolved.
      {"-t layer -e " + long_path, INFO_ERR_NAME_LEN, nullptr},
  };
  for (auto &c : cases) {
    // The error text stays until it is cleared, so without this a case could match the text left
    // by the one before.
    gen__err_ext_clear();
    EXPECT_EQ(run(c.args), c.status) << c.args;
    if (c.error) {
      EXPECT_STREQ(gen__err_ext_get(c.status), c.error) << c.args;
    }
  }
  int id = 0, exists = 1;
  // The numbers are entity types: 3 is a layer and 9 the attributes.
  EXPECT_EQ(tav__info_ent_str2id(3, "j1/pcb/top", 0, 0, 0, &id, &exists), 0);
  EXPECT_EQ(id, tavtest::layer_of(step, "top"));
  EXPECT_EQ(exists, 1);
  // Here exists still holds 1 from the call before, so the 0 expected below proves that the
  // function writes it even when nothing is found.
  EXPECT_EQ(tav__info_ent_str2id(3, "j1/pcb/none", 0, 0, 1, &id, &exists), 0);   // XML: no error
  EXPECT_EQ(id, -1);
  EXPECT_EQ(exists, 0);
  // An unsupported type and a null path count as mistakes of the caller and give the internal
  // status, not a path error.
  EXPECT_EQ(tav__info_ent_str2id(4, "j1", 0, 0, 0, &id, &exists), INFO_ERR_INTERNAL);
  EXPECT_EQ(tav__info_ent_str2id(0, nullptr, 0, 0, 0, &id, &exists), INFO_ERR_INTERNAL);
  int atr = -1;
  dml_prop_struc prop = {"job_atrid", &atr};
  ASSERT_EQ(dml__data_getv(job, &prop, 1), 0);
  EXPECT_EQ(tav__info_ent_str2id(9, "j1", 0, 0, 0, &id, &exists), 0);
  // The path names the job, but the id returned is that of its attributes entity, read above from
  // the job's own property.
  EXPECT_EQ(id, atr);
}

TEST_F(InfoDb, OpensSavedJobsAndClosesThemAfterAFailure) {
  close_all();
  ASSERT_FALSE(in_memory("j1"));
  g_opens = 0;
  EXPECT_EQ(answer("-t layer -e j1/pcb/x -d exists"), "set gEXISTS = no\n");
  EXPECT_EQ(g_opens, 1);
  EXPECT_TRUE(in_memory("j1"));   // an exists request keeps the job it opened
  close_all();
  EXPECT_EQ(run("-t layer -e j1/pcb/x -d AOISETS_LIST"), INFO_ERR_NO_ENTITY);
  // The counter was not reset, so 2 is the earlier open plus one for this request.
  EXPECT_EQ(g_opens, 2);
  EXPECT_FALSE(in_memory("j1"));   // closed again after the failed lookup
  EXPECT_EQ(answer("-t step -e j1/pcb -d LAYERS_LIST -m display"),
            "LAYERS_LIST[1]=ss_top\nLAYERS_LIST[2]=sm_top\nLAYERS_LIST[3]=top\nLAYERS_LIST[4]=bottom\n"
            "LAYERS_LIST[5]=sm_bot\nLAYERS_LIST[6]=ss_bot\nLAYERS_LIST[7]=drill\n");
  EXPECT_TRUE(in_memory("j1"));   // a successful request leaves it open
  // A job entity with exists answers without opening.
  close_all();
  EXPECT_EQ(answer("-t job -e j1 -d exists"), "set gEXISTS = yes\n");
  EXPECT_FALSE(in_memory("j1"));

  // Without a callback the host line command "open_job" opens the job.
  close_all();
  // No callback is given and no "open_job" command is registered yet, so the request fails with
  // the status of the missing command.
  EXPECT_EQ(run("-t step -e j1/pcb -d LAYERS_LIST", nullptr, nullptr), GEN_ERR_NOT_FOUND);
  // A lambda passed as a plain function pointer cannot capture, so the counter is static to be
  // reachable inside it.
  static int line_runs = 0;
  gen_line_param_struc p[] = {{"job", 0}};
  ASSERT_EQ(gen__line_register("open_job", p, 1,
                               [](const gen_line_val_struc *vals, int count, void *) {
                                 line_runs++;
                                 return open_job_cb(gen__line_get_text(vals, count, "job"));
                               },
                               nullptr),
            0);
  std::string out;
  ASSERT_EQ(run("-t step -e j1/pcb -d exists", &out, nullptr), 0);
  EXPECT_EQ(out, "set gEXISTS = yes\n");
  EXPECT_EQ(line_runs, 1);
  // The command table outlives the test, so a command left registered would change later requests
  // without a callback.
  gen__line_unregister("open_job");

  // Exists with in_db: symbols are kept in the stored job, which answers (a
  // folder of that name is no symbol); the request leaves no job open.
  close_all();
  vek_job_struc j;
  ASSERT_EQ(vek__fwutil_find_job("j1", &j), 0);
  // The folder is made directly on disk, bypassing the database, to show that a directory alone
  // does not make a symbol.
  ASSERT_EQ(gen__fs_create_dir((std::string(j.path) + "/symbols/disk_sym").c_str(), 0755, 0, nullptr), 0);
  g_opens = 0;
  EXPECT_EQ(answer("-t symbol -e j1/disk_sym -d exists -o IN_DB"), "set gEXISTS = no\n");
  EXPECT_EQ(answer("-t symbol -e j1/sym1 -d exists -o in_db"), "set gEXISTS = yes\n");
  // The name ".." is treated as a symbol name, not as a step up to the folder above, which does
  // exist.
  EXPECT_EQ(answer("-t symbol -e j1/.. -d exists -o in_db"), "set gEXISTS = no\n");
  // A missing job also answers no here instead of raising the "job does not exist" status.
  EXPECT_EQ(answer("-t footprint -e nojob/fp -d exists -o in_db"), "set gEXISTS = no\n");
  EXPECT_EQ(g_opens, 0);
  int open_exists = 0, open_id = -1;
  // The counter sees just the callback, so this asks the database itself whether the job was
  // loaded some other way.
  dml__data_exists(0, "j1", -1, 0, &open_exists, &open_id);
  EXPECT_EQ(open_exists, 0) << "the stored job was left open";
}

TEST_F(InfoDb, RootAndJobLists) {
  EXPECT_EQ(answer("-t root -d JOBS_LIST"), "set gJOBS_LIST = ('j1' 'j2')\n");
  // Without -d, root answers its JOBS_LIST.
  EXPECT_EQ(answer("-t root"), "set gJOBS_LIST = ('j1' 'j2')\n");
  // The data type is accepted in lower case, and the serial has no effect on a list: both steps
  // come back.
  EXPECT_EQ(answer("-t job -e j1 -d steps_list -s 2"), "set gSTEPS_LIST = ('pcb' 'array')\n");
  EXPECT_EQ(answer("-t job -e j1 -d SYMBOLS_LIST"), "set gSYMBOLS_LIST = ('sym1')\n");
  EXPECT_EQ(answer("-t job -e j1 -d WHEELS_LIST -m tab_delim"), " \tWHEELS_LIST:\nWHEELS_LIST[1]\tw1\n");
  EXPECT_EQ(answer("-t job -e j2 -d STEPS_LIST"), "set gSTEPS_LIST = ()\n");
  EXPECT_EQ(answer("-t job -e j1 -d FORMS_LIST"), "set gFORMS_LIST = ()\n");
  vek_job_struc j;
  ASSERT_EQ(vek__fwutil_find_job("j1", &j), 0);
  EXPECT_EQ(answer("-t job -e j1 -d PATH"), std::string("set gPATH = '") + j.path + "'\n");
  EXPECT_EQ(answer("-t step -e j1/pcb -d BOMS_LIST"), "set gBOMS_LIST = ('bom1')\n");
  EXPECT_EQ(answer("-t step -e j1/pcb -d CHECKS_LIST -m display"), "CHECKS_LIST[1]=chk1\n");
  EXPECT_EQ(answer("-t step -e j1/pcb -d AFFECTING_BOM"), "set gAFFECTING_BOM = ''\n");
  // Only active netlists are listed.
  int n1 = -1, n2 = -1;
  ASSERT_EQ(dml__net_name2netid(step, "cur", &n1), 0);
  ASSERT_EQ(dml__net_name2netid(step, "ref", &n2), 0);
  // Both netlists exist in the step, but just the second is made active, so "cur" must be absent
  // from the list.
  ASSERT_EQ(dml__net_set_active(n2), 0);
  EXPECT_EQ(answer("-t step -e j1/pcb -d NETS_LIST"), "set gNETS_LIST = ('ref')\n");
  gen__err_ext_clear();
  EXPECT_EQ(run("-t check -e j1/pcb/none -d TITLE"), INFO_ERR_NO_ENTITY);
  EXPECT_EQ(answer("-t eda -e j1/pcb -d NUM_NETS"), "set gNUM_NETS = '0'\n");
}

TEST_F(InfoDb, XmlRequests) {
  int doc = -1;
  // The requests below append to this one document, so the text compared at the end holds their
  // answers in the order they were made.
  ASSERT_EQ(gen__qtxmlif_create("info", &doc), 0);
  int count = -1;
  // The flag stays set between requests and picks the element form: 0 gives "data" elements with a
  // name attribute, 1 names the element after the data type.
  tav__info_xml_set_unique_flag(0);
  ASSERT_EQ(tav__info_xml("-t root -d JOBS_LIST -m display", 0, doc, 3, &count, open_job_cb), 0);
  EXPECT_EQ(count, 2);
  // Each name in the layers option takes the place of the last path part. Here top and bottom
  // exist, x does not and the closing semicolon adds nothing, so the count is 2.
  ASSERT_EQ(tav__info_xml("-t layer -e j1/pcb/none -d exists -x layers=top;bottom;x;", 0, doc, 1, &count,
                          open_job_cb),
            0);
  EXPECT_EQ(count, 2);
  tav__info_xml_set_unique_flag(1);
  // The unknown layer is skipped without an error, which leaves one EXTENDED_LAYER_DATA element
  // for top and a count of 1.
  ASSERT_EQ(tav__info_xml("-t layer -e j1/pcb/none -d AOISETS_LIST -x layers=top;x", 0, doc, 3, &count,
                          open_job_cb),
            0);
  ASSERT_EQ(tav__info_xml("-t layer -e j1/pcb/none -x layers=", 0, doc, 3, &count, open_job_cb), 0);
  // Reset before leaving, because the flag would otherwise carry over into later XML requests.
  tav__info_xml_set_unique_flag(0);
  EXPECT_EQ(tav__info_xml("-t root", 0, -1, 3, &count, open_job_cb), INFO_ERR_INTERNAL);
  char *text = nullptr;
  ASSERT_EQ(gen__qtxmlif_to_text(doc, &text), 0);
  EXPECT_STREQ(text,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<info>\n"
               "  <data name=\"JOBS_LIST\">\n    <val>j1</val>\n    <val>j2</val>\n  </data>\n"
               "  <data name=\"JOBS_LIST\" data_count=\"2\"/>\n"
               "  <data name=\"LAYERS\" data_count=\"2\"/>\n"
               "  <EXTENDED_LAYER_DATA LAYER=\"top\">\n"
               "    <AOISETS_LIST val=\"&quot;&quot;\"/>\n"
               "    <AOISETS_LIST data_count=\"0\"/>\n"
               "  </EXTENDED_LAYER_DATA>\n"
               "  <EXTENDED_LAYER_DATA data_count=\"1\"/>\n"
               "  <EXTENDED_LAYER_DATA data_count=\"0\"/>\n"
               "</info>\n");
  // The text was allocated by the conversion and is freed here by the caller; the document is
  // released separately.
  GEN_FREE(text);
  gen__qtxmlif_destroy(doc);
}

TEST_F(InfoDb, WebReportPage) {
  char text_path[GEN_PATH_MAX];
  ASSERT_EQ(gen__fs_tempname(nullptr, "info_web", text_path), 0);
  FILE *fp = std::fopen(text_path, "w");
  ASSERT_NE(fp, nullptr);
  ASSERT_EQ(tav__info("-t job -e j1 -d STEPS_LIST -m web_report -r steps", 0, fp, open_job_cb, text_path), 0);
  vek_job_struc j;
  ASSERT_EQ(vek__fwutil_find_job("j1", &j), 0);
  // The page is written under the job's own folder and takes its file name from -r.
  std::string page = std::string(j.path) + "/user/olk_report/steps.html";
  EXPECT_EQ(tav__html_last_report(), page);
  std::ifstream in(page);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_NE(ss.str().find("<tr><td>2</td><td>array</td></tr>"), std::string::npos);
  gen__unix_unlink(text_path);
}

// `tav info` drives the whole road from the command line on a saved job.
TEST_F(InfoDb, HostProgram) {
  // The program runs as a separate process and sees just what is on disk, so the jobs are dropped
  // here first.
  close_all();
  auto tav = [&](const std::string &cmd, int *rc) {
    tavtest::tool_result r = tavtest::run_tav("--db " + db.path() + " --quiet info " + cmd, true);
    *rc = r.code;
    return r.out;
  };
  int rc = -1;
  EXPECT_EQ(tav("'-t job -e j1 -d STEPS_LIST'", &rc), "set gSTEPS_LIST = ('pcb' 'array')\n");
  EXPECT_EQ(rc, 0);
  // The double dash ends the program's own options, so the request may begin with a dash. The
  // first 21 characters are exactly the first list entry.
  EXPECT_EQ(tav("-- '-t step -e j1/pcb -d LAYERS_LIST -m display -s 1'", &rc).substr(0, 21),
            "LAYERS_LIST[1]=ss_top");
  EXPECT_EQ(tav("--xml --unique '-t job -e j1 -d WHEELS_LIST'", &rc),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<info>\n  <WHEELS_LIST val=\"w1\"/>\n"
            "  <WHEELS_LIST data_count=\"1\"/>\n</info>\n");
  EXPECT_EQ(rc, 0);
  // The failure text is expected in the captured output, so the user error has to reach the
  // message along with its number.
  std::string out = tav("'-t step -e j1/none -d LAYERS_LIST'", &rc);
  EXPECT_NE(rc, 0);
  EXPECT_EQ(out, "tav: info request failed with status 264013: the entity does not exist - none\n");
  out = tav("'-t job -e j1 -d STEPS_LIST -m web_report -r web'", &rc);
  EXPECT_EQ(rc, 0);
  vek_job_struc j;
  ASSERT_EQ(vek__fwutil_find_job("j1", &j), 0);
  EXPECT_EQ(out, std::string(j.path) + "/user/olk_report/web.html\n");
  EXPECT_EQ(gen__fs_file_type((std::string(j.path) + "/user/olk_report/web.html").c_str()), 1);
  out = tav("'-t job -e j1 -help'", &rc);
  // A reverse search limited to position 0 can match just at the start, so this is a prefix test.
  EXPECT_EQ(out.rfind("The 'info' utility", 0), 0u);
}

} // namespace
