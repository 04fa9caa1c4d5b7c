// Info check answers: the action option and its faults, the action fields,
// CHK_ATTR lists and named attributes, ERF ranges by category, REPORT and
// MEAS_DISP_ID texts, and the MEAS lines with their shapes, severities,
// filters and numbering, in plain and XML requests. The checklist's results
// are a stored file that the first request loads.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "builder.h"
#include "builder_chk.h"
#include "dml/dml.h"
#include "files.h"
#include "gen/gen.h"
#include "halvern/halvern.h"
#include "info/tav_info.h"
#include "info_ask.h"
#include "info/tav_info_chk.h"
#include "info/tav_info_int.h"
#include "qtxmlif/qtxmlif.h"

using namespace tavtest;

namespace {

// Drops the answer text and keeps the status. The start value of -1 differs from 0, so a status
// that was never written cannot pass for success.
int ask_status(const std::string &args) {
  int status = -1;
  ask(args, &status);
  return status;
}

// Seven actions: 1 with attributes, ERF models, report and a DONE result;
// 2 attributes only; 3 UNDONE; 4 no ERF models; 5 the measurements; 6 and 7
// plain.
std::string results() {
  // Records point at one another by position, counted from 1: ACTION=5 means the fifth ACTION
  // record, and ERF=1 the first model of that action. A new record put in the middle shifts the
  // later ones and breaks these references, as well as the numbers expected in the tests.
  chk_text t;
  // One day after the epoch, so LAST_TIME reads 02-Jan-70 00:00 when the time zone is UTC.
  t.rec("ACTION", {{"TITLE", "spacing check"}, {"STATUS", "DONE"}, {"TIME", "86400"}, {"DURATION", "42"},
                   {"REPORT", "2 violations"}, {"ERF", "1"}});
  t.rec("ACTION", {{"TITLE", "widths"}, {"STATUS", "ALARM"}});
  // Has a report text although it is UNDONE, so the refusal of REPORT for action 3 comes from the
  // status and not from a missing text.
  t.rec("ACTION", {{"TITLE", "not yet"}, {"STATUS", "UNDONE"}, {"REPORT", "x"}});
  t.rec("ACTION", {{"TITLE", "no models"}, {"STATUS", "DONE"}});
  t.rec("ACTION", {{"TITLE", "dfm"}, {"STATUS", "ERROR"}, {"ERF", "1"}});
  t.rec("ACTION", {{"TITLE", "six"}});
  t.rec("ACTION", {{"TITLE", "seven"}});
  t.rec("ATTR", {{"ACTION", "1"}, {"NAME", "width"}, {"VALUE", "5"}});
  t.rec("ATTR", {{"ACTION", "2"}, {"NAME", "width"}, {"VALUE", "7"}});
  // A name with a leading dot is left out of the plain CHK_ATTR list and appears when it is asked
  // for by name.
  t.rec("ATTR", {{"ACTION", "2"}, {"NAME", ".hidden"}, {"VALUE", "1"}});
  t.rec("ATTR", {{"ACTION", "2"}, {"NAME", "gap"}, {"VALUE", "3 mil"}});
  t.rec("ERF", {{"ACTION", "1"}, {"NAME", "fine"}, {"UNITS", "inch"}});
  t.rec("ERF", {{"ACTION", "5"}, {"NAME", "dfm_model"}, {"UNITS", "inch"}});
  // The five ranges test both name matching and scaling. In the ERF answer 0.001 reads 1, 0.01
  // reads 10 and 1 reads 1000, while the range with FLAG 1 turns the same 0.01 into 254.
  t.rec("RANGE", {{"ACTION", "1"}, {"ERF", "1"}, {"NAME", "grp:A"}, {"KIND", "1"}, {"VALUES", "0.001;0.002"}});
  t.rec("RANGE", {{"ACTION", "1"}, {"ERF", "1"}, {"NAME", "B"}, {"KIND", "2"}, {"VALUES", "0.01"}});
  t.rec("RANGE", {{"ACTION", "1"}, {"ERF", "1"}, {"NAME", "x:B"}, {"KIND", "2"}, {"FLAG", "1"}, {"VALUES", "0.01"}});
  t.rec("RANGE", {{"ACTION", "1"}, {"ERF", "1"}, {"NAME", "grp:AB"}, {"VALUES", "1"}});
  t.rec("RANGE", {{"ACTION", "1"}, {"ERF", "1"}, {"NAME", "A:C"}, {"VALUES", "1"}});
  // Severity picks a value by position, counted from 0: 0 gives R and 1, 1 gives Y and 2, 2 gives
  // G and 3. A severity past the end, such as 9, gives B and the last value, 4.
  t.rec("RANGE", {{"ACTION", "5"}, {"ERF", "1"}, {"NAME", "sev"}, {"KIND", "1"},
                  {"VALUES", "0.001;0.002;0.003;0.004"}});
  // FIELDS chooses what follows the category name on a line: 1 is the measured text, 2:0 the first
  // feature and 2:1 the second.
  t.rec("CATEGORY", {{"ACTION", "5"}, {"NAME", "spacing"}, {"RANGE", "1"}, {"FIELDS", "1;2:0;2:1"}});
  // Range 5 does not exist in a model with one range, so the severity and value of this category
  // are answered as question marks.
  t.rec("CATEGORY", {{"ACTION", "5"}, {"NAME", "width"}, {"RANGE", "5"}, {"FIELDS", "1;2:0"}});
  // The offset is added to the range value: severity 2 picks 0.003, and with 0.01 on top the line
  // ends in 13.
  t.rec("CATEGORY", {{"ACTION", "5"}, {"NAME", "drill"}, {"RANGE", "1"}, {"OFFSET", "0.01"}, {"FIELDS", "1"}});
  t.rec("LAYER", {{"ACTION", "5"}, {"NAME", "top"}});
  t.rec("LAYER", {{"ACTION", "5"}, {"NAME", "bot"}});
  t.rec("MEAS", {{"ACTION", "5"}, {"LAYER", "1"}, {"CATEGORY", "1"}, {"SHAPE", "PT"}, {"POINTS", "1;2"},
                 {"TEXT", "0.004"}, {"FEATURES", "p1;p2"}, {"COMPS", "1;0"}, {"SEVERITY", "0"}});
  // These flags keep the measurement out of the default answer, yet it still uses up number 2 of
  // its layer, so the next one is number 3.
  t.rec("MEAS", {{"ACTION", "5"}, {"LAYER", "1"}, {"CATEGORY", "1"}, {"FLAGS", "9"}, {"SHAPE", "PT"},
                 {"POINTS", "0;0"}, {"TEXT", "hidden"}, {"FEATURES", "h1;h2"}, {"SEVERITY", "0"}});
  t.rec("MEAS", {{"ACTION", "5"}, {"LAYER", "1"}, {"CATEGORY", "2"}, {"SHAPE", "SG"}, {"POINTS", "0;0;1;0"},
                 {"TEXT", "0.01"}, {"FEATURES", "f3"}, {"SEVERITY", "1"}});
  t.rec("MEAS", {{"ACTION", "5"}, {"LAYER", "1"}, {"CATEGORY", "3"}, {"SHAPE", "PT"}, {"POINTS", "3;3"},
                 {"TEXT", "d"}, {"SEVERITY", "2"}});
  t.rec("MEAS", {{"ACTION", "5"}, {"LAYER", "1"}, {"CATEGORY", "1"}, {"SHAPE", "PT"}, {"POINTS", "4;4"},
                 {"TEXT", "far"}, {"FEATURES", "q1;q2"}, {"SEVERITY", "9"}});
  t.rec("MEAS", {{"ACTION", "5"}, {"LAYER", "2"}, {"CATEGORY", "1"}, {"SHAPE", "RC"}, {"POINTS", "1;1"},
                 {"WIDTH", "0.5"}, {"SIZE", "0.25"}, {"TEXT", "r"}, {"FEATURES", "b1;b2"}, {"SEVERITY", "1"}});
  t.rec("DISP_ID", {{"ACTION", "5"}, {"LAYER", "1"}, {"NAMES", "a;b;c;d"}});
  // Two names where the other records have four: the answer fills the line up with empty columns.
  t.rec("DISP_ID", {{"ACTION", "5"}, {"LAYER", "2"}, {"NAMES", "e;f"}});
  t.rec("DISP_ID", {{"ACTION", "5"}, {"LAYER", "2"}, {"NAMES", "g;h;i;j"}});
  return t.text;
}

struct InfoChk : ::testing::Test {
  scratch_db db;
  int job = 0, step = 0, check = 0;
  void SetUp() override {
    // LAST_TIME is written in local time, so the zone is fixed before any request, and tzset makes
    // the C library take up the changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
    // The log setting lives outside the fixture, so TearDown has to put it back for the tests that
    // follow.
    gen__log_set_quiet(1);
    job = make_job("j");
    step = make_step(job, "pcb");
    check = make_check(step, "c1", results());
  }
  void TearDown() override { gen__log_set_quiet(0); }
};

TEST_F(InfoChk, FirstRequestLoadsTheStoredResults) {
  int flags = -1;
  // Bit 2 of the flags tells whether the results are in memory. It must be read before the first
  // request, as that request sets it.
  ASSERT_EQ(dml__act_chklist_get_read(check, &flags), 0);
  EXPECT_EQ(flags & 2, 0);
  EXPECT_EQ(ask_ok("-t check -e j/pcb/c1 -d NUM_ACT"), "set gNUM_ACT = '7'\n");
  ASSERT_EQ(dml__act_chklist_get_read(check, &flags), 0);
  EXPECT_EQ(flags & 2, 2);
  // Unloaded again (as after loading the job), a field request loads it too.
  ASSERT_EQ(dml__act_chklist_unload(check), 0);
  EXPECT_EQ(ask_ok("-t check -e j/pcb/c1 -d TITLE -o action=2"), "set gTITLE = 'widths'\n");
}

TEST_F(InfoChk, ActionFields) {
  struct row {
    const char *args;
    const char *out;
  } rows[] = {
      {"-d TITLE -o action=1", "set gTITLE = 'spacing check'\n"},
      {"-d STATUS -o action=1", "set gSTATUS = 'DONE'\n"},
      {"-d STATUS -o action=3", "set gSTATUS = 'UNDONE'\n"},
      {"-d STATUS -o action=5", "set gSTATUS = 'ERROR'\n"},
      {"-d DURATION -o action=1", "set gDURATION = '42'\n"},
      {"-d LAST_TIME -o action=1", "set gLAST_TIME = '02-Jan-70 00:00'\n"},
      {"-d ERF_MODEL -o action=1", "set gERF_MODEL = 'fine'\n"},
      {"-d ERF_MODEL -o action=4", "set gERF_MODEL = ''\n"},
      {"-d TITLE -o ACTION=2", "set gTITLE = 'widths'\n"},
      {"-d TITLE -o Action==2", "set gTITLE = 'widths'\n"},
      {"-d title -o action=7+unknown", "set gTITLE = 'seven'\n"},
  };
  // Shows how loosely options are read: the word action and the field name match in any case, a
  // doubled equals sign is accepted and an unknown option is passed over. An action without models
  // gives an empty ERF_MODEL and still succeeds.
  for (const auto &r : rows) EXPECT_EQ(ask_ok(std::string("-t check -e j/pcb/c1 ") + r.args), r.out) << r.args;
}

TEST_F(InfoChk, ActionOptionFaults) {
  struct row {
    const char *args;
    int status;
  } rows[] = {
      {"-d TITLE -o action=0", 264016},      {"-d TITLE", 264016},
      {"-d TITLE -o action=x", 264016},      {"-d TITLE -o action=1+action=2", 264001},
      {"-d REPORT -o action=0", 264001},     {"-d REPORT", 264016},
      {"-d CHK_ATTR -o action=3", 264001},   {"-d DURATION -o action=3", 264001},
      {"-d LAST_TIME -o action=3", 264016},  {"-d REPORT -o action=3", 264016},
      {"-d ERF -o action=1+category=A+category=B", 264001},
      {"-d MEAS_DISP_ID -o action=5+layer=top+layer=bot", 264001},
      {"-d MEAS -o action=5+severity=R+severity=G", 264001},
      {"", 264016},   // every row without free text: CHK_ATTR first
  };
  // The same mistake need not give the same status: action=0 is 264016 for TITLE but 264001 for
  // REPORT, and the UNDONE action 3 is refused with 264001 by CHK_ATTR and 264016 by LAST_TIME. A
  // repeated action, category, layer or severity gives 264001 in these rows.
  for (const auto &r : rows) EXPECT_EQ(ask_status(std::string("-t check -e j/pcb/c1 ") + r.args), r.status) << r.args;
  // An action past the last one is the database's refusal.
  EXPECT_EQ(ask_status("-t check -e j/pcb/c1 -d TITLE -o action=8"), DML_ERR_ARG);
}

// The parsed action counts from 0, so action=2 becomes 1. Negative results keep the faults apart:
// -1 when no action was given, -2 for a value that is not a number and -3 for the number -1.
// Blanks and equals signs between word and value are skipped, and may be missing altogether.
TEST(InfoChkOptions, WordsValuesAndBlanks) {
  struct row {
    std::vector<const char *> texts;
    int action;
  } rows[] = {
      {{"action=2"}, 1},       {{"action  = ==  2"}, 1}, {{"ACTION 2"}, 1},
      {{"action2"}, 1},        {{"action=-1"}, -3},      {{"action=two"}, -2},
      {{"width"}, -1},
  };
  for (const auto &r : rows) {
    // The empty initialiser matters, because num is used as the write position and has to start at
    // 0.
    info_options_struc o{};
    for (const char *t : r.texts) std::snprintf(o.text[o.num++], INFO_NAME_TEXT, "%s", t);
    info_chk_opts out;
    ASSERT_EQ(info_chk_parse_opts(&o, CHK_OPT_ATTRS, &out), 0);
    EXPECT_EQ(out.action, r.action) << r.texts[0];
  }
  // A name has to equal a whole entry between semicolons, in the same case. A is not found in
  // "AB;C" although that text starts with it.
  EXPECT_TRUE(info_chk_in_list("A;B", "B"));
  EXPECT_TRUE(info_chk_in_list("A;B", "A"));
  EXPECT_FALSE(info_chk_in_list("A;B", "AB"));
  EXPECT_FALSE(info_chk_in_list("AB;C", "A"));
  EXPECT_FALSE(info_chk_in_list("a;B", "A"));
}

TEST_F(InfoChk, CheckAttributes) {
  std::string base = "-t check -e j/pcb/c1 -m display -d CHK_ATTR -o action=2";
  // Action 1 has a width too, with value 5, so the answer 7 also shows that attributes are taken
  // from the requested action.
  EXPECT_EQ(ask_ok(base), "CHK_ATTR[1]:name=width,val=7,exists=yes\nCHK_ATTR[2]:name=gap,val=3 mil,exists=yes\n");
  // A named attribute the action lacks still gets a line, with an empty value and exists=no, so
  // the caller receives one line per name.
  EXPECT_EQ(ask_ok(base + "+width+.color"),
            "CHK_ATTR[1]:name=width,val=7,exists=yes\nCHK_ATTR[2]:name=.color,val=\"\",exists=no\n");
  EXPECT_EQ(ask_ok(base + "+.hidden+category=x"), "CHK_ATTR[1]:name=.hidden,val=1,exists=yes\n");
  // Category options are not taken for attribute names here, and repeating them is no fault as it
  // is for ERF. With no other name left, the full list is given.
  EXPECT_EQ(ask_ok(base + "+category=x+category=y"), ask_ok(base));
  EXPECT_EQ(ask_ok(base + " -p name"), "CHK_ATTR[1]:name=width\nCHK_ATTR[2]:name=gap\n");
  // Action 4 is done and simply has no attributes, so it succeeds with nothing, unlike the UNDONE
  // action 3.
  EXPECT_EQ(ask_ok("-t check -e j/pcb/c1 -m display -d CHK_ATTR -o action=4"), "");
}

TEST_F(InfoChk, ErfRangesByCategory) {
  std::string base = "-t check -e j/pcb/c1 -m display -d ERF -o action=1";
  // The part after the colon is what gets compared, or the whole name if there is no colon. The
  // list A;B therefore takes grp:A, B and x:B, but neither grp:AB nor A:C, whose part after the
  // colon is C.
  EXPECT_EQ(ask_ok(base + "+category=A;B"), "grp:A 1 2\nB 10\nx:B 254\n");
  EXPECT_EQ(ask_ok(base), "grp:A 1 2\nB 10\nx:B 254\ngrp:AB 1000\nA:C 1000\n");
  EXPECT_EQ(ask_ok("-t check -e j/pcb/c1 -m tab_delim -d ERF -o action=1+category=B"), "B\t10\nx:B\t254\n");
  // No models: nothing but the web header.
  EXPECT_EQ(ask_ok("-t check -e j/pcb/c1 -m display -d ERF -o action=4"), "");
  std::string path = db.path() + "/web.txt";
  FILE *fp = std::fopen(path.c_str(), "w");
  ASSERT_NE(fp, nullptr);
  // The web form is written to a file and gets its path as well, so this calls the info function
  // directly and reads the file back.
  ASSERT_EQ(tav__info("-t check -e j/pcb/c1 -m web_report -d ERF -o action=4", 0, fp, open_job_cb, path.c_str()), 0);
  EXPECT_EQ(read_file(path), "<title>j/pcb/c1\n<tab_title>Name\tRanges\n");
}

TEST_F(InfoChk, ReportAndDisplayIds) {
  // The report comes out as bare text, without the set wrapper or a line end of its own.
  EXPECT_EQ(ask_ok("-t check -e j/pcb/c1 -d REPORT -o action=1"), "2 violations");
  std::string d = "-t check -e j/pcb/c1 -m display -d MEAS_DISP_ID -o action=5";
  // Numbering starts again at 1 for each layer: bot has two records, numbered 1 and 2. The two
  // blanks at the end of "e f  " are the separators of the missing third and fourth names and
  // belong to the expected text.
  EXPECT_EQ(ask_ok(d), "top 1 a b c d\nbot 1 e f  \nbot 2 g h i j\n");
  EXPECT_EQ(ask_ok(d + "+layer=bot"), "bot 1 e f  \nbot 2 g h i j\n");
  EXPECT_EQ(ask_ok("-t check -e j/pcb/c1 -m tab_delim -d MEAS_DISP_ID -o action=5+layer=top"),
            "Measurement Layer\tNumbering\tLayer1\tLayer2\tLayer3\tLayer4\ntop\t1\ta\tb\tc\td\n");
}

TEST_F(InfoChk, MeasurementLines) {
  std::string base = "-t check -e j/pcb/c1 -m display -d MEAS -o action=5";
  // A line holds the category, its fields, the shape with its points, the number within the layer,
  // the severity letter and the range value. Here those last three are 1, R and 1.
  const std::string m1 = "spacing 0.004 p1 p2 PT 1 2 1 R 1\n";
  const std::string m2 = "spacing hidden h1 h2 PT 0 0 2 R 1\n";
  const std::string m3 = "width 0.01 f3 SG 0 0 1 0 3 ? ?\n";
  const std::string m4 = "drill d PT 3 3 4 G 13\n";
  const std::string m5 = "spacing far q1 q2 PT 4 4 5 B 4\n";
  const std::string b1 = "spacing r b1 b2 RC 1 1 0.5 0.25 1 Y 2\n";
  struct row {
    const char *opts;
    std::string out;
  } rows[] = {
      {"", m1 + m3 + m4 + m5 + b1},
      {"+severity=RY", m1 + b1},
      {"+severity=g", m3 + m4},
      {"+severity=B", m5},
      {"+meas_status=all", m1 + m2 + m3 + m4 + m5 + b1},
      {"+meas_status=REF", m2},
      {"+layer=bot", b1},
      {"+layer=top;bot+category=width", m3},
      {"+category=width;drill", m3 + m4},
      {"+component_mark+layer=top+severity=R", "spacing 0.004 *p1 p2 PT 1 2 1 R 1\n"},
      {"+coords=CENTER+layer=bot", "spacing r b1 b2 1 1 0.25 1 Y 2\n"},
  };
  // Filters drop lines but never renumber, so the width line stays number 3 even on its own. Its
  // severity letter is a question mark, and the filter counts it as G: severity=g returns it,
  // while RY leaves it out although its stored severity is 1.
  for (const auto &r : rows) EXPECT_EQ(ask_ok(base + r.opts), r.out) << r.opts;
}

TEST_F(InfoChk, MeasurementTabAndWebForms) {
  // Severity R and G bring three lines with two, one and no features, which shows that a missing
  // feature is written as a dash and the point columns are filled with empty ones up to nine.
  std::string tab = ask_ok("-t check -e j/pcb/c1 -m tab_delim -d MEAS -o action=5+layer=top+severity=RG");
  EXPECT_EQ(tab,
            "Category\tLayer\tMeas Value\tHeight\tUnits\tFrom Shape\tTo Shape\tShape Type\tShape-Field1\tField2\t"
            "Field3\tField4\tField5\tField6\tField7\tField8\tField9\tIndex\tSeverity\tRange Value\n"
            "spacing\t0.004\tp1\tp2\tPT\t1\t2\t\t\t\t\t\t\t\t1\tR\t1\n"
            "width\t0.01\tf3\t-\tSG\t0\t0\t1\t0\t\t\t\t\t\t3\t?\t?\n"
            "drill\td\t-\t-\tPT\t3\t3\t\t\t\t\t\t\t\t4\tG\t13\n");
  // With coords=center the tab form drops the shape tag and its nine columns for just X and Y, so
  // both the header and the line are shorter. The word is matched in any case: the display test
  // writes it as CENTER.
  std::string centre = ask_ok("-t check -e j/pcb/c1 -m tab_delim -d MEAS -o action=5+layer=bot+coords=center");
  EXPECT_EQ(centre.substr(centre.find('\n') + 1), "spacing\tr\tb1\tb2\t1\t1\t1\tY\t2\n");
  const std::string head = "Category\tLayer\tMeas Value\tHeight\tUnits\tFrom Shape\tTo Shape\tX\tY\tIndex";
  EXPECT_EQ(centre.compare(0, head.size(), head), 0) << centre;
}

TEST_F(InfoChk, MeasurementWebReportColours) {
  std::string path = db.path() + "/web.txt";
  FILE *fp = std::fopen(path.c_str(), "w");
  ASSERT_NE(fp, nullptr);
  ASSERT_EQ(tav__info("-t check -e j/pcb/c1 -m web_report -d MEAS -o action=5+layer=top+severity=RG", 0, fp,
                      open_job_cb, path.c_str()),
            0);
  std::string text = read_file(path);
  // Finds the line end that follows the tab title and keeps it in head, so the rest of the text
  // starts exactly at the first measurement line.
  std::string head = text.substr(0, text.find('\n', text.find("<tab_title>")) + 1);
  const std::string start = "<title>j/pcb/c1\n<tab_title>Category\t";
  EXPECT_EQ(head.compare(0, start.size(), start), 0) << head;
  // The colour tag carries the severity letter. The width line has no known severity and therefore
  // no colour tag at all.
  EXPECT_EQ(text.substr(head.size()),
            "<tab_line><color R>spacing\t0.004\tp1\tp2\tPT\t1\t2\t\t\t\t\t\t\t\t1\tR\t1\n"
            "<tab_line>width\t0.01\tf3\t-\tSG\t0\t0\t1\t0\t\t\t\t\t\t3\t?\t?\n"
            "<tab_line><color G>drill\td\t-\t-\tPT\t3\t3\t\t\t\t\t\t\t\t4\tG\t13\n");
}

// Marks of layers and categories are not held to a fixed table, a field text
// is not cut, and a range without values gives '?'.
TEST(InfoChkLimits, ManyLayersLongTextsEmptyRanges) {
  scratch_db db;
  int step = make_step(make_job("m"), "pcb");
  chk_text t;
  t.rec("ACTION", {{"TITLE", "big"}, {"ERF", "1"}});
  t.rec("ERF", {{"ACTION", "1"}, {"NAME", "e"}});
  t.rec("RANGE", {{"ACTION", "1"}, {"ERF", "1"}, {"NAME", "empty"}});
  // The measurements below refer to the last category and the last layer, so a mark table with
  // room for just 10000 categories or 1000 layers could not hold them.
  for (int c = 1; c <= 10001; c++)
    t.rec("CATEGORY", {{"ACTION", "1"}, {"NAME", "c" + std::to_string(c)}, {"RANGE", "1"}, {"FIELDS", "1"}});
  for (int l = 1; l <= 1001; l++) t.rec("LAYER", {{"ACTION", "1"}, {"NAME", "l" + std::to_string(l)}});
  const std::string text(300, 'x');
  t.rec("MEAS", {{"ACTION", "1"}, {"LAYER", "1001"}, {"CATEGORY", "10001"}, {"SHAPE", "PT"}, {"POINTS", "0;0"},
                 {"TEXT", text}, {"SEVERITY", "0"}});
  // Sits on the same layer under another category and must be removed by the category filter,
  // which is why one line is expected.
  t.rec("MEAS", {{"ACTION", "1"}, {"LAYER", "1001"}, {"CATEGORY", "1"}, {"SHAPE", "PT"}, {"POINTS", "0;0"}});
  make_check(step, "big", t.text);
  EXPECT_EQ(ask_ok("-t check -e m/pcb/big -m display -d MEAS -o action=1+layer=l1001+category=c10001"),
            "c10001 " + text + " PT 0 0 1 ? ?\n");
  // The layer exists but has no measurements, which is an empty answer and not a fault.
  EXPECT_EQ(ask_ok("-t check -e m/pcb/big -m display -d MEAS -o action=1+layer=l1000"), "");
}

// One measurement of every shape: tags, blank forms and the nine tab columns.
TEST(InfoChkShapes, EveryShape) {
  scratch_db db;
  setenv("TZ", "UTC", 1);
  int step = make_step(make_job("s"), "pcb");
  // Each row adds one extra field beside the points; the blank column is the expected display
  // text. Fields left out show their defaults: RC without SIZE ends in 0, LN without DIR in R, and
  // AR gets width 0 and direction N.
  struct row {
    const char *shape, *points, *extra_name, *extra_value, *blank;
  } rows[] = {
      {"PT", "1;2", "TEXT", "", "PT 1 2"},
      {"SG", "0;0;1;0", "TEXT", "", "SG 0 0 1 0"},
      {"CU", "1;0;0;1;0;0", "DIR", "Y", "CU 1 0 0 1 0 0 Y"},
      {"LN", "0;0;2;0", "WIDTH", "0.01", "LN 0 0 2 0 0.01 R"},
      {"S", "1;1", "SIZE", "0.5", "S CR 1 1 0.5"},
      {"SQ", "1;1", "SIZE", "0.5", "SQ 1 1 0.5"},
      {"RC", "1;1", "WIDTH", "0.5", "RC 1 1 0.5 0"},
      {"AR", "1;0;0;1;0;0", "STYLE", "S", "AR 1 0 0 1 0 0 0 S N"},
  };
  chk_text t;
  t.rec("ACTION", {{"TITLE", "shapes"}});
  // FIELDS leaves out the measured text, so a line starts with "c a b" whatever the TEXT field
  // holds. There is no model either, hence the two question marks at the end of each line.
  t.rec("CATEGORY", {{"ACTION", "1"}, {"NAME", "c"}, {"FIELDS", "2:0;2:1"}});
  t.rec("LAYER", {{"ACTION", "1"}, {"NAME", "l"}});
  for (const auto &r : rows)
    t.rec("MEAS", {{"ACTION", "1"}, {"LAYER", "1"}, {"CATEGORY", "1"}, {"SHAPE", r.shape}, {"POINTS", r.points},
                   {r.extra_name, r.extra_value}, {"FEATURES", "a;b"}});
  make_check(step, "shapes", t.text);
  std::string blank = ask_ok("-t check -e s/pcb/shapes -m display -d MEAS -o action=1");
  std::string tab = ask_ok("-t check -e s/pcb/shapes -m tab_delim -d MEAS -o action=1");
  tab = tab.substr(tab.find('\n') + 1);
  // Both answers are used up from the front, one line per row. All measurements share one layer,
  // so row i must carry number i + 1.
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
    std::string n = std::to_string(i + 1);
    size_t at = blank.find('\n');
    EXPECT_EQ(blank.substr(0, at), std::string("c a b ") + rows[i].blank + " " + n + " ? ?");
    blank.erase(0, at + 1);
    at = tab.find('\n');
    std::string line = tab.substr(0, at);
    tab.erase(0, at + 1);
    ASSERT_EQ(line.compare(0, 6, "c\ta\tb\t"), 0) << line;
    std::string tail = "\t" + n + "\t?\t?";
    ASSERT_EQ(line.compare(line.size() - tail.size(), tail.size(), tail), 0) << line;
    // Cuts away the six characters of "c", "a" and "b" with their tabs, and the tail with number
    // and question marks. What is left is the shape tag and its columns.
    std::string shape = line.substr(6, line.size() - 6 - tail.size());
    EXPECT_EQ(shape.substr(0, shape.find('\t')), rows[i].shape);
    // Nine tabs after the tag mean nine columns for any shape: PT fills two and leaves seven
    // empty, while AR fills all nine.
    EXPECT_EQ(std::count(shape.begin(), shape.end(), '\t'), 9) << rows[i].shape;
  }
}

// Shape codes without a text form, and a category range past the model.
TEST(InfoChkShapes, UnsupportedAndUnknownCodes) {
  scratch_db db;
  gen__log_set_quiet(1);
  int step = make_step(make_job("u"), "pcb");
  // Storing a check with such a code works; it is the request for its lines that fails. Each code
  // gets a check of its own, named after it, so the three can share one step.
  for (const char *code : {"256", "512", "3"}) {
    chk_text t;
    t.rec("ACTION", {{"TITLE", "x"}});
    t.rec("CATEGORY", {{"ACTION", "1"}, {"NAME", "c"}});
    t.rec("LAYER", {{"ACTION", "1"}, {"NAME", "l"}});
    t.rec("MEAS", {{"ACTION", "1"}, {"LAYER", "1"}, {"CATEGORY", "1"}, {"SHAPE", code}});
    std::string name = std::string("c") + code;
    make_check(step, name, t.text);
    EXPECT_EQ(ask_status("-t check -e u/pcb/" + name + " -d MEAS -o action=1"), 264001) << code;
  }
  gen__log_set_quiet(0);
}

TEST_F(InfoChk, XmlAnswers) {
  char dir[GEN_PATH_MAX];
  // This yields a name only; the folder is made by the next call and must exist before the
  // configuration points to it.
  ASSERT_EQ(gen__fs_tempname(nullptr, "info_chk", dir), 0);
  ASSERT_EQ(gen__fs_create_dir(dir, 0700, 0, nullptr), 0);
  gen__cfg_set("tmp_dir", dir);
  int doc = -1;
  ASSERT_EQ(gen__qtxmlif_create("info", &doc), 0);
  int count = -1;
  // MEAS in XML is counted only, whatever the info options ask.
  ASSERT_EQ(tav__info_xml("-t check -e j/pcb/c1 -d MEAS -o action=5", 0, doc, 3, &count, open_job_cb), 0);
  // Six measurements are stored and one is hidden by its flags, so the default filter still
  // applies to the count: four on top and one on bot.
  EXPECT_EQ(count, 5);
  char *text = nullptr;
  ASSERT_EQ(gen__qtxmlif_to_text(doc, &text), 0);
  std::string xml = text;
  GEN_FREE(text);
  // No value elements may appear, since the document receives the count and not the lines.
  EXPECT_EQ(xml.find("<val"), std::string::npos) << xml;
  EXPECT_NE(xml.find("5"), std::string::npos) << xml;
  for (const char *d : {"ERF", "REPORT", "MEAS_DISP_ID"})
    EXPECT_EQ(tav__info_xml((std::string("-t check -e j/pcb/c1 -d ") + d + " -o action=1").c_str(), 0, doc, 3, &count,
                            open_job_cb),
              264001)
        << d;
  // CHK_ATTR by name with an XML filter on the attribute names.
  tav__info_xml_set_unique_flag(1);
  // The filter is a pattern on attribute names: of width and gap, ^g leaves gap, so the count is
  // 1.
  ASSERT_EQ(tav__info_xml("-t check -e j/pcb/c1 -d CHK_ATTR -o action=2 -x filter=^g", 0, doc, 3, &count,
                          open_job_cb),
            0);
  EXPECT_EQ(count, 1);
  tav__info_xml_set_unique_flag(0);
  // The setting is cleared before the folder is deleted, so nothing is left pointing at a folder
  // that is gone.
  gen__cfg_set("tmp_dir", nullptr);
  gen__qtxmlif_destroy(doc);
  gen__fs_deldir(dir, 0);
}

TEST_F(InfoChk, MalformedResultsFilesAreRefusedWithTheirLine) {
  struct row {
    std::string text;
    int line;
  } rows[] = {
      {"ACTION {\n  TITLE=a\n}\nBOGUS {\n}\n", 4},
      {"ACTION {\n  TITLE=a\n  COLOUR=red\n}\n", 3},
      {"ACTION {\n  DURATION=12x\n}\n", 2},
      {"ACTION {\n  DURATION=99999999999\n}\n", 2},
      {"ACTION {\n  STATUS=FINE\n}\n", 2},
      {"ACTION {\n}\nATTR {\n  ACTION=2\n  NAME=a\n}\n", 3},
      {"ACTION {\n  ERF=1\n}\n", 1},
      {"ACTION {\n}\nERF {\n  ACTION=1\n}\nRANGE {\n  ACTION=1\n  ERF=1\n  VALUES=1;x\n}\n", 6},
      {"ACTION {\n}\nCATEGORY {\n  ACTION=1\n  FIELDS=1;3\n}\n", 3},
      {"ACTION {\n}\nLAYER {\n  ACTION=1\n}\nCATEGORY {\n  ACTION=1\n}\nMEAS {\n  ACTION=1\n  LAYER=1\n"
       "  CATEGORY=1\n  SHAPE=SG\n  POINTS=1;2\n}\n", 9},
      {"ACTION {\n}\nLAYER {\n  ACTION=1\n}\nCATEGORY {\n  ACTION=1\n}\nMEAS {\n  ACTION=1\n  LAYER=1\n"
       "  CATEGORY=2\n  SHAPE=PT\n  POINTS=1;2\n}\n", 9},
      {"ACTION {\n}\nLAYER {\n  ACTION=1\n}\nCATEGORY {\n  ACTION=1\n}\nMEAS {\n  ACTION=1\n  LAYER=1\n"
       "  CATEGORY=1\n  SHAPE=PT\n  POINTS=1e300;2\n}\n", 9},
      {"ACTION {\n}\nLAYER {\n  ACTION=1\n}\nDISP_ID {\n  ACTION=1\n  LAYER=1\n  NAMES=a;b;c;d;e\n}\n", 6},
      {"ACTION {\n  TITLE=a\n", 2},
      // A text past its field is refused, not cut.
      {"ACTION {\n  TITLE=" + std::string(256, 't') + "\n}\n", 2},
      {"ACTION {\n}\nLAYER {\n  ACTION=1\n  NAME=" + std::string(65, 'l') + "\n}\n", 5},
      {"ACTION {\n}\nLAYER {\n  ACTION=1\n}\nCATEGORY {\n  ACTION=1\n}\nMEAS {\n  ACTION=1\n  LAYER=1\n"
       "  CATEGORY=1\n  SHAPE=RC\n  POINTS=0;0\n  WIDTH=0.5\n  SIZE=-0.25\n}\n", 9},
  };
  std::string file = db.path() + "/bad.chk";
  for (const auto &r : rows) {
    write_file(file, r.text);
    int line = -1;
    EXPECT_EQ(tav__halvern_check_chk_file(file.c_str(), &line), GEN_ERR_SYNTAX) << r.text;
    EXPECT_EQ(line, r.line) << r.text;
    int id = -1;
    // The store call has to refuse the file by itself, as a caller may not have run the check
    // first.
    EXPECT_NE(tav__halvern_store_chk(step, "bad", file.c_str(), &id), 0);
    // Starts at 1, so a lookup that leaves it untouched makes the test fail instead of looking
    // like success.
    int found = 1;
    dml__data_exists(DML_ENT_TYPE_CHK, "bad", step, 0, &found, nullptr);
    EXPECT_EQ(found, 0) << "nothing stored";
  }
  // The longest texts are kept whole.
  write_file(file, "ACTION {\n  TITLE=" + std::string(255, 't') + "\n}\nATTR {\n  ACTION=1\n  NAME=" +
                       std::string(256, 'n') + "\n  VALUE=" + std::string(64, 'v') + "\n}\n");
  // These are the largest sizes that fit: 255 for a title, where 256 was refused above, 256 for an
  // attribute name and 64 for its value. The line argument may be null when the caller does not
  // need it.
  EXPECT_EQ(tav__halvern_check_chk_file(file.c_str(), nullptr), 0);
  // A folder in place of the file is named in the message.
  gen__err_ext_clear();
  EXPECT_EQ(tav__halvern_check_chk_file(db.path().c_str(), nullptr), GEN_ERR_SYSTEM);
  // The extended text was cleared just before the call, so a message left by the malformed files
  // above cannot satisfy this search.
  EXPECT_NE(std::string(gen__err_ext_get(0)).find("cannot read results file - " + db.path()), std::string::npos)
      << gen__err_ext_get(0);
  // A stored file that went bad later fails the request with the reader's status.
  char path[DML_PATH_LEN + 1];
  ASSERT_EQ(dml__act_chklist_path(check, path), 0);
  // No request in this test has loaded the check yet, so the overwritten file is what the next one
  // reads. If the results were already in memory, the damage would not show.
  write_file(path, "ACTION {\n  TITLE=\n");
  EXPECT_EQ(ask_status("-t check -e j/pcb/c1 -d NUM_ACT"), GEN_ERR_SYNTAX);
}

} // namespace
