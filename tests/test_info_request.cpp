// Info requests: the argument scanner, the request checks and their status
// codes, option joining, the help text, and the lists of the request dialog.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "gen/gen.h"
#include "info/tav_info.h"
#include "info/tav_info_int.h"

namespace {

// Runs a plain request into a memory stream; returns the status and the text.
int run(const std::string &args, std::string *out = nullptr) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *fp = open_memstream(&buf, &len);
  // No callback and no report path are passed, so these requests must be settled by the argument
  // checks, the help or root, which need no job.
  int s = tav__info(args.c_str(), 0, fp, nullptr, nullptr);
  // Closing the stream completes the buffer and its length; reading them earlier could miss text.
  std::fclose(fp);
  if (out) out->assign(buf, len);
  std::free(buf);
  return s;
}

// Silences the log around each test and restores it after. The tests use it through the alias,
// which gives the suite its name.
struct Quiet : ::testing::Test {
  void SetUp() override { gen__log_set_quiet(1); }
  void TearDown() override { gen__log_set_quiet(0); }
};

using InfoRequest = Quiet;

// The cases also pin the order of checks. A bad serial is reported although the path is missing as
// well, while without -d the serial is not read and the missing path is reported. The -help option
// must be written out, since -h is a syntax error.
TEST_F(InfoRequest, ArgumentCases) {
  std::string many_params = "-t job -e j -d STEPS_LIST -p ";
  // Builds 101 names, p0 to p100, which is more than a request takes; the option list below
  // overflows with 21.
  for (int i = 0; i < 101; i++) many_params += "p" + std::to_string(i) + "+";
  std::string many_options = "-t job -e j -d STEPS_LIST -o ";
  for (int i = 0; i < 21; i++) many_options += "o" + std::to_string(i) + "+";
  struct {
    std::string args;
    int status;
    const char *error;   // text of the user error raised, or nullptr
  } cases[] = {
      {"-t job -e j1 -help", 0, nullptr},
      {"-T job -E j1 -HELP", 0, nullptr},
      {"-t job -e j1 -h", INFO_ERR_SYNTAX, nullptr},
      {"-t job -e j1 -", INFO_ERR_SYNTAX, nullptr},
      {"-t job - e j1", INFO_ERR_SYNTAX, nullptr},
      {"t job", INFO_ERR_SYNTAX, nullptr},
      {"-t job -d STEPS_LIST -s 0", INFO_ERR_SERIAL, "illegal serial number - 0"},
      {"-t job -d STEPS_LIST -s x", INFO_ERR_SERIAL, "illegal serial number - x"},
      {"-t job -d STEPS_LIST -s 2x", INFO_ERR_SERIAL, "illegal serial number - 2x"},
      {many_params, INFO_ERR_NUM_PARAMS, nullptr},
      {many_options, INFO_ERR_NUM_OPTIONS, nullptr},
      {"-t job", INFO_ERR_NO_PATH, nullptr},
      {"-e j1", INFO_ERR_NO_TYPE, nullptr},
      {"-t jobs -e j1", INFO_ERR_ENT_TYPE, "illegal entity type - jobs"},
      {"-t job -e j1 -d NO_SUCH", INFO_ERR_DATA_TYPE, "illegal data type - NO_SUCH"},
      {"-t step -e j/s -d limits -p xmin+zmax", INFO_ERR_PARAM, "illegal parameter - zmax"},
      // -p and -s without -d are not looked at; root needs no path.
      {"-t root -p nonsense -s x -m xml -d exists", 0, nullptr},
      {"-t job -p nonsense -s x", INFO_ERR_NO_PATH, nullptr},
  };
  for (auto &c : cases) {
    // Drops the text of the previous case, so a match below can come just from this request.
    gen__err_ext_clear();
    std::string out;
    EXPECT_EQ(run(c.args, &out), c.status) << c.args;
    if (c.error) {
      EXPECT_STREQ(gen__err_ext_get(c.status), c.error) << c.args;
    }
  }
  std::string out;
  ASSERT_EQ(run("-t root -d exists", &out), 0);
  EXPECT_EQ(out, "set gEXISTS = yes\n");
}

TEST_F(InfoRequest, ScannerKeepsValuesAndLowerCasesLetters) {
  info_arg_struc *args = nullptr;
  int num = 0;
  // The input mixes repeated blanks, an upper case letter, a value joined to its letter and the
  // letter q, which the scanner accepts because it does not check meanings.
  ASSERT_EQ(info_parse_args("  -T layer   -e -x/y -Qvalue  -d  tail  ", &args, &num), 0);
  ASSERT_EQ(num, 4);
  EXPECT_EQ(args[0].letter, 't');
  EXPECT_STREQ(args[0].val, "layer");
  EXPECT_EQ(args[1].letter, 'e');
  EXPECT_STREQ(args[1].val, "-x/y");   // a value may begin with '-'
  EXPECT_EQ(args[2].letter, 'q');
  EXPECT_STREQ(args[2].val, "value");
  EXPECT_STREQ(args[3].val, "tail");
  int ix = 0;
  // Not finding a letter is no error: the status is 0 and the index is -1, so a caller has to test
  // the index before using it.
  EXPECT_EQ(info_find_arg('z', args, num, &ix), 0);
  EXPECT_EQ(ix, -1);
  EXPECT_EQ(info_find_arg('z', args, -1, &ix), INFO_ERR_INTERNAL);
  // The scanner allocates the array, and the caller gives it back together with its count.
  info_free_args(args, num);
}

TEST_F(InfoRequest, OptionsJoinAfterComp) {
  // A part ending in "comp_", in either case, is held and joined to the next one with its plus
  // sign. In the third case "x=COMP_" takes "comp_", still ends in "comp_" and so takes "y"; that
  // closes the option, and "z" stands alone.
  struct {
    const char *text;
    std::vector<std::string> options;
  } cases[] = {
      {"layer=comp_+top", {"layer=comp_+top"}},
      {" a + +b ", {"a", "b"}},
      {"x=COMP_+comp_+y+z", {"x=COMP_+comp_+y", "z"}},
      {"a+held_comp_", {"a"}},   // a held part at the end is dropped
      {"comp_+", {}},
  };
  for (auto &c : cases) {
    auto *req = new data_req();
    ASSERT_EQ(info_parse_options(c.text, req), 0) << c.text;
    // This must stop the test on a mismatch, because the loop below reads as many entries as are
    // expected.
    ASSERT_EQ(req->options.num, static_cast<int>(c.options.size())) << c.text;
    for (size_t i = 0; i < c.options.size(); i++) EXPECT_EQ(req->options.text[i], c.options[i]) << c.text;
    delete req;
  }
}

TEST_F(InfoRequest, CheckSetsOptionUdataAndAcceptsUnknownOptions) {
  auto *req = new data_req();
  std::snprintf(req->data, sizeof req->data, "num_features");
  ASSERT_EQ(info_parse_options("TOP+bogus+select", req), 0);
  ASSERT_EQ(info_check_data_req(1, req, 1), 0);
  // An option name is matched without regard to case. The unknown one keeps its place with -1 and
  // raises no error, so the values stay in step with the option texts.
  EXPECT_EQ(req->options.udata[0], 3);
  EXPECT_EQ(req->options.udata[1], -1);
  EXPECT_EQ(req->options.udata[2], 7);
  delete req;
}

TEST_F(InfoRequest, LongParameterNamesAreCut) {
  auto *req = new data_req();
  std::string name(600, 'p');
  ASSERT_EQ(info_parse_params((name + "+q").c_str(), req), 0);
  ASSERT_EQ(req->num_list, 2);
  // The name is cut to 499 characters without an error status, and the cut does not spill over:
  // "q" is still the second parameter.
  EXPECT_EQ(std::string(req->list[0]), name.substr(0, 499));
  EXPECT_STREQ(req->list[1], "q");
  delete req;
}

TEST_F(InfoRequest, HelpText) {
  std::string out;
  ASSERT_EQ(run("-t job -e j -help", &out), 0);
  // Checks a prefix, since the search may match at position 0 alone.
  EXPECT_EQ(out.rfind("The 'info' utility is used to retrieve information about\n"
                      "the database entities for viewing and for writing Pendrix/xTarn\n"
                      "scripts.\n\nUsage : args = -t entity_type -e entity_path [-m output_method] -\n",
                      0),
            0u);
  EXPECT_NE(out.find("[-o options] [-u yes|no ] [-r web_report_name] -help \n"), std::string::npos);
  EXPECT_NE(out.find("The following table describes all the supported data types and \n"
                     "parameters :\n\n\nEntity : root\n 1. Data type = JOBS_LIST (Array)\n\n\n"
                     "Entity : job\n 1. Data type = STEPS_LIST (Array)\n"),
            std::string::npos);
  EXPECT_NE(out.find(" 4. Data type = PROF (Free text output)\n"), std::string::npos);
  EXPECT_NE(out.find(" 2. Data type = LIMITS\n    Parameters : xmin\n                 ymin\n"
                     "                 xmax\n                 ymax\n"),
            std::string::npos);
  // Row numbers are padded to two places, so 11 stands without the leading blank seen before 1 to
  // 9.
  EXPECT_NE(out.find("11. Data type = NUM_FEATURES (Array)\n    Options    : board\n                 misc\n"),
            std::string::npos);
  // Empty tables are listed, entities without a table are not.
  EXPECT_NE(out.find("Entity : bom\n\n\nEntity : report\n"), std::string::npos);
  EXPECT_EQ(out.find("Entity : font"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 2), "\n\n");
}

TEST_F(InfoRequest, DialogLists) {
  tav_info_ent_type_struc *ents = nullptr;
  int n = 0;
  ASSERT_EQ(tav__info_get_entity_types(&ents, &n), 0);
  ASSERT_EQ(n, 16);
  std::string names;
  // Joining names and types into one string checks the order, the spelling and the numbers in one
  // comparison.
  for (int i = 0; i < n; i++) names += std::string(ents[i].name) + ":" + std::to_string(ents[i].ent_type) + " ";
  EXPECT_EQ(names, "root:-1 job:0 step:1 symbol:2 layer:3 wheel:6 matrix:7 check:8 attributes:9 "
                   "panel_classes:10 eda:19 notes:20 bom:25 report:26 comp:5555 footprint:28 ");
  // Each name is its own allocation and is freed before the array that holds the pointers.
  for (int i = 0; i < n; i++) GEN_FREE(ents[i].name);
  GEN_FREE(ents);

  // Marks a data type that takes a serial with a star, and frees the list it was given before
  // returning the status.
  auto data_types = [](const char *entity, std::string *out) {
    tav_info_data_type_struc *list = nullptr;
    int count = 0;
    int s = tav__info_get_data_types(entity, &list, &count);
    out->clear();
    for (int i = 0; i < count; i++) {
      *out += std::string(list[i].name) + (list[i].serial ? "*" : "") + " ";
      GEN_FREE(list[i].name);
    }
    GEN_FREE(list);
    return s;
  };
  std::string out;
  ASSERT_EQ(data_types("JOB", &out), 0);
  EXPECT_EQ(out, "STEPS_LIST FONTS_LIST WHEELS_LIST MATRIX_LIST TEMPLATES_LIST ATTR PATH EXISTS ");
  // The setting brings back three hidden lists, SYMBOLS_LIST, FORMS_LIST and FLOWS_LIST, so the
  // count goes from 8 to 11 with the others in the same order.
  gen__cfg_set("show_obsolete_entities", "1");
  ASSERT_EQ(data_types("job", &out), 0);
  EXPECT_EQ(out, "STEPS_LIST SYMBOLS_LIST FONTS_LIST WHEELS_LIST MATRIX_LIST TEMPLATES_LIST ATTR "
                 "FORMS_LIST FLOWS_LIST PATH EXISTS ");
  // Passing null removes the setting again, so that later lookups get the short list.
  gen__cfg_set("show_obsolete_entities", nullptr);
  // A known entity without a table gives an empty list and status 0, unlike the unknown name
  // further down, which is an error. The empty bom table still offers EXISTS.
  ASSERT_EQ(data_types("font", &out), 0);
  EXPECT_EQ(out, "");
  ASSERT_EQ(data_types("bom", &out), 0);
  EXPECT_EQ(out, "EXISTS ");
  ASSERT_EQ(data_types("step", &out), 0);
  // The blanks around the name keep it from matching inside a longer one.
  EXPECT_NE(out.find(" SR* "), std::string::npos);
  EXPECT_NE(out.find(" LAYERS_LIST "), std::string::npos);   // list_act arrays take no serial
  EXPECT_EQ(data_types("nothing", &out), INFO_ERR_INTERNAL);

  char **names_list = nullptr;
  int count = 0;
  ASSERT_EQ(tav__info_get_parameters("step", "limits", &names_list, &count), 0);
  ASSERT_EQ(count, 4);
  EXPECT_STREQ(names_list[3], "ymax");
  for (int i = 0; i < count; i++) GEN_FREE(names_list[i]);
  GEN_FREE(names_list);
  ASSERT_EQ(tav__info_get_options("layer", "FEATURES", &names_list, &count), 0);
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(names_list[0], "break_sr");
  for (int i = 0; i < count; i++) GEN_FREE(names_list[i]);
  GEN_FREE(names_list);
  // EXISTS is offered in the data type list but has no table row, so asking for its parameters is
  // an internal error.
  EXPECT_EQ(tav__info_get_parameters("step", "EXISTS", &names_list, &count), INFO_ERR_INTERNAL);
  ASSERT_EQ(tav__info_get_parameters("font", "X", &names_list, &count), 0);
  EXPECT_EQ(count, 0);
}

TEST_F(InfoRequest, TablesAreComplete) {
  struct {
    const char *entity;
    int rows;
  } sizes[] = {{"root", 1},  {"job", 10},  {"step", 17},   {"symbol", 6}, {"layer", 22},
               {"wheel", 1}, {"matrix", 7}, {"check", 11}, {"attributes", 3},
               {"panel_classes", 2}, {"eda", 9}, {"notes", 1}, {"bom", 0}, {"report", 3},
               {"comp", 53}, {"footprint", 0}};
  for (auto &s : sizes) {
    // Starting at -1 tells an entity that is absent from the definitions apart from one whose
    // table is empty, such as bom with 0 rows.
    int n = -1;
    for (const ent_def &e : info_ent_defs)
      if (std::string(e.name) == s.entity) {
        n = 0;
        // A table has no stored length; a row with a null name ends it.
        for (const data_def *d = e.defs; d->str; d++) {
          n++;
          // Every row has a handler the dispatch can run.
          EXPECT_TRUE(d->text_act || d->list_act || d->act) << s.entity << " " << d->str;
          // An array row that relies on the general handler also needs a function giving the
          // number of elements; a row with its own list handler does not.
          if (d->act && d->array && !d->list_act) {
            EXPECT_TRUE(d->array_num_act) << d->str;
          }
        }
      }
    EXPECT_EQ(n, s.rows) << s.entity;
  }
}

} // namespace
