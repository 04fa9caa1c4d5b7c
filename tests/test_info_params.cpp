// Info parameters by name: every parameter of a data type asked alone on a
// small job whose values all differ, against values counted by hand from the
// fixture, so that a parameter answering another's value fails by its name.
// The answers' layout is covered by the other info tests.
#include <gtest/gtest.h>

#include "info_ask.h"

#include <cstdio>
#include <string>
#include <vector>

#include "builder.h"
#include "builder_feat.h"
#include "dml/dml.h"
#include "gen/gen.h"

using namespace tavtest;

namespace {

// A test puts known values into a job in a scratch database, then sends one info request per
// parameter and compares the quoted values of each answer with literals. Lengths go in as
// multiples of an inch or a mil in database units and come back as text in inches or mils, so the
// unit conversion is checked along with the choice of field. The fixture supplies the job, its
// "top" layer and two steps. A test must store its own entities before it asks, because each
// request reads what the database holds at that moment.
constexpr int INCH = 10160000;

// The values hold one string per record of the answer, in record order: a data type with two
// records expects two strings, such as 6 and 0 for dx.
struct expect_row {
  const char *param;
  std::vector<std::string> values;
};

// Asks each parameter of request alone and compares its values.
void expect_params(const std::string &request, const std::vector<expect_row> &rows) {
  for (const auto &r : rows) {
    // Starting at -1 keeps a status that was never written from passing as success.
    int status = -1;
    std::string answer = ask(request + " -p " + r.param, &status);
    // ASSERT returns from this helper alone: the remaining rows are skipped, but the calling test
    // goes on with its next statement.
    ASSERT_EQ(status, 0) << request << " -p " << r.param;
    // EXPECT lets the remaining parameters run after a mismatch, and the whole answer is printed
    // to show which field was given instead.
    EXPECT_EQ(quoted_values(answer), r.values) << request << " -p " << r.param << "\n" << answer;
  }
}

// The database member is constructed before SetUp runs, so the job is made inside the scratch
// database, and each test starts from a new one.
struct InfoParams : ::testing::Test {
  scratch_db db;
  int job = 0, panel = 0, unit = 0;
  void SetUp() override {
    job = make_job("j");
    add_row(job, "top", DML_CTX_BOARD, DML_LYR_SIGNAL);
    // The order of creation matters: the matrix test expects panel as column 1 and unit as column
    // 2.
    panel = make_step(job, "panel");
    unit = make_step(job, "unit");
    // The unit's profile: (1, 2) to (4, 7) inches.
    set_profile_rect(unit, INCH, 2 * INCH, 3 * INCH, 5 * INCH);
  }
};

// The flip mirrors x about a copy's datum, so the unit's x range 1 to 4 becomes 10 - 4 = 6 to 10 -
// 1 = 9 in the first copy. The last copy lies one x step of 6 and two y steps of 8 further, at 12
// to 15 and 38 to 43. Serials run through y first, three to a column, which makes serial 4 the
// start of the second column.
TEST_F(InfoParams, StepDatumLimitsAndStepAndRepeat) {
  int x = 2 * INCH, y = 3 * INCH;
  // The properties hold the addresses of x and y, so both variables must live until the set call
  // returns.
  dml_prop_struc datum[] = {{"x_datum", &x}, {"y_datum", &y}};
  ASSERT_EQ(dml__data_setv(panel, datum, 2), 0);
  expect_params("-t step -e j/panel -d DATUM", {{"x", {"2"}}, {"y", {"3"}}});
  // The profile was given as a corner and a size, so xmax is 1 + 3 = 4 and ymax is 2 + 5 = 7.
  expect_params("-t step -e j/unit -d PROF_LIMITS",
                {{"xmin", {"1"}}, {"ymin", {"2"}}, {"xmax", {"4"}}, {"ymax", {"7"}}});

  // Row 0: 2 x 3 copies from (10, 20) at (6, 8), mirrored in x about the
  // datum; row 1: one copy at (30, 40).
  add_sr(panel, unit, 10 * INCH, 20 * INCH, 6 * INCH, 8 * INCH, 2, 3, 0, 1);
  // Steps and counts are left to their defaults, answered as 0 and 1. The box is the unmirrored
  // profile moved by the datum: 30 + 1 = 31 to 30 + 4 = 34, and 42 to 47.
  add_sr(panel, unit, 30 * INCH, 40 * INCH);
  // Row 0 covers the mirrored profiles from (6, 22)-(9, 27) to (12, 38)-(15, 43).
  expect_params("-t step -e j/panel -d SR",
                {{"step", {"unit", "unit"}},
                 {"xa", {"10", "30"}},
                 {"ya", {"20", "40"}},
                 {"dx", {"6", "0"}},
                 {"dy", {"8", "0"}},
                 {"nx", {"2", "1"}},
                 {"ny", {"3", "1"}},
                 {"angle", {"0", "0"}},
                 {"mirror", {"no", "no"}},
                 {"flip", {"yes", "no"}},
                 {"xmin", {"6", "31"}},
                 {"ymin", {"22", "42"}},
                 {"xmax", {"15", "34"}},
                 {"ymax", {"43", "47"}}});
  // The limits enclose both rows: the minimum comes from row 0 (6, 22), the maximum from row 1
  // (34, 47).
  expect_params("-t step -e j/panel -d SR_LIMITS",
                {{"xmin", {"6"}}, {"ymin", {"22"}}, {"xmax", {"34"}}, {"ymax", {"47"}}});
  // Serial 4 (from 1) is x index 1, y index 0 of row 0: its datum at (16, 20).
  expect_params("-t step -e j/panel -d REPEAT -s 4",
                {{"step", {"unit"}},
                 {"xa", {"16"}},
                 {"ya", {"20"}},
                 {"angle", {"0"}},
                 {"mirror", {"no"}},
                 {"flip", {"yes"}},
                 {"xmin", {"12"}},
                 {"ymin", {"22"}},
                 {"xmax", {"15"}},
                 {"ymax", {"27"}}});
}

TEST_F(InfoParams, DrillToolsAndPlotDefinition) {
  int top = layer_of(panel, "top");
  drl_tool tool{};
  tool.num = 3;
  tool.type = 1;   // the second option of ".drill"
  tool.type2 = 2;
  tool.min_tol = 1 * MIL;
  tool.max_tol = 2 * MIL;
  tool.finish_size = 10 * MIL;
  tool.drill_size = 12 * MIL;
  std::snprintf(tool.bit, sizeof tool.bit, "%s", "carbide");
  drl_tools set{};
  // The set points at the local tool instead of copying it, so the tool must outlive the call
  // below; one struct serves as an array of one.
  set.tools = &tool;
  set.num_tools = 1;
  ASSERT_EQ(dml__drl_tools_exec(top, -1, &set), 0);
  expect_params("-t layer -e j/panel/top -d TOOL",
                {{"num", {"3"}},
                 {"count", {"0"}},
                 {"type", {"non_plated"}},
                 {"type2", {"photo"}},
                 {"min_tol", {"1"}},
                 {"max_tol", {"2"}},
                 {"finish_size", {"10"}},
                 {"drill_size", {"12"}},
                 {"bit", {"carbide"}}});

  lpd rec{};
  // Reading the stored record first means that members not assigned below are written back as they
  // were.
  ASSERT_EQ(dml__lpd_get(top, &rec), 0);
  rec.was_input = 1;
  rec.is_defined = 0;
  rec.polarity = 1;
  rec.speed = 7;
  rec.xstretch = 1.25;
  rec.ystretch = 1.5;
  // From here to conductors5 no two values are equal, so a wrong answer also tells which field it
  // was taken from.
  rec.xshift = 2 * INCH;
  rec.yshift = 3 * INCH;
  rec.xmirror = 4 * INCH;
  rec.ymirror = 5 * INCH;
  rec.copper_area = 12.5;
  rec.xcenter = 6 * MIL;
  rec.ycenter = 7 * MIL;
  rec.plot_kind1 = 8;
  rec.plot_kind2 = 9;
  rec.minvec = 11 * MIL;
  rec.advec = 12 * MIL;
  rec.minflash = 13 * MIL;
  rec.adflash = 14 * MIL;
  rec.conductors1 = 15 * MIL;
  rec.conductors2 = 16 * MIL;
  rec.conductors3 = 17 * MIL;
  rec.conductors4 = 18 * MIL;
  rec.conductors5 = 19 * MIL;
  // These four hold option positions counted from 0, so 1 answers "second" and 0 answers
  // "half_mil".
  rec.media = 1;
  rec.resolution = 0;
  rec.smoothing = 1;
  rec.swap_axes = 0;
  ASSERT_EQ(dml__lpd_set(top, &rec), 0);
  // The record is released after the set call has read it; the struct itself is on the stack.
  dml__lpd_free_struc(&rec);
  // Shifts and mirror lines in inches, the rest in mils.
  expect_params("-t layer -e j/panel/top -d LPD",
                {{"was_input", {"yes"}},    {"is_defined", {"no"}},     {"polarity", {"negative"}},
                 {"speed", {"7"}},          {"xstretch", {"1.2500"}},   {"ystretch", {"1.5000"}},
                 {"xshift", {"2"}},         {"yshift", {"3"}},          {"xmirror", {"4"}},
                 {"ymirror", {"5"}},        {"copper_area", {"12.5000"}}, {"xcenter", {"6"}},
                 {"ycenter", {"7"}},        {"plot_kind1", {"8"}},      {"plot_kind2", {"9"}},
                 {"minvec", {"11"}},        {"advec", {"12"}},          {"minflash", {"13"}},
                 {"adflash", {"14"}},       {"conductors1", {"15"}},    {"conductors2", {"16"}},
                 {"conductors3", {"17"}},   {"conductors4", {"18"}},    {"conductors5", {"19"}},
                 {"media", {"second"}},     {"resolution", {"half_mil"}}, {"smoothing", {"rough"}},
                 {"swap_axes", {"no_swap"}}});
}

TEST_F(InfoParams, MatrixRowsAndColumns) {
  add_row(job, "bot", DML_CTX_BOARD, DML_LYR_SIGNAL);
  // The two names are the layers the drill runs between, answered as drl_start and drl_end; the
  // other rows answer both as empty strings.
  add_row(job, "drill", DML_CTX_BOARD, DML_LYR_DRILL, 0, -1, "top", "bot");
  // The last argument makes the polarity negative. A misc row has no place in the board stack, so
  // its side is none too.
  add_row(job, "mask", DML_CTX_MISC, DML_LYR_SOLDER_MASK, 1);
  // The sides of a layer follow its place in the stack; a drill layer has none.
  expect_params("-t matrix -e j/matrix -d ROW",
                {{"row", {"1", "2", "3", "4"}},
                 {"type", {"layer", "layer", "layer", "layer"}},
                 {"name", {"top", "bot", "drill", "mask"}},
                 {"context", {"board", "board", "board", "misc"}},
                 {"layer_type", {"signal", "signal", "drill", "solder_mask"}},
                 {"polarity", {"positive", "positive", "positive", "negative"}},
                 {"side", {"top", "bottom", "none", "none"}},
                 {"drl_start", {"", "", "top", ""}},
                 {"drl_end", {"", "", "bot", ""}},
                 {"foil_side", {"top", "bottom", "none", "none"}}});
  expect_params("-t matrix -e j/matrix -d COL",
                {{"col", {"1", "2"}}, {"type", {"step", "step"}}, {"step_name", {"panel", "unit"}}});
}

TEST_F(InfoParams, FeatureAndSymbolHistograms) {
  // Round 10 mil: one pad, two lines, three arcs; then four surfaces, five texts.
  int top = layer_of(panel, "top");
  add_pad(top, 0, 0, 10 * MIL);
  for (int i = 0; i < 2; i++) add_line(top, 0, i * INCH, INCH, i * INCH, 10 * MIL);
  for (int i = 0; i < 3; i++) add_arc(top, 0, i * INCH, 0, i * INCH, INCH / 2, i * INCH, 10 * MIL, 1);
  // Each rectangle is half an inch wide in a one inch pitch, so neighbouring surfaces do not
  // touch.
  for (int i = 0; i < 4; i++) add_rect_surface(top, i * INCH, 0, i * INCH + INCH / 2, INCH);
  for (int i = 0; i < 5; i++) add_text(job, top, 0, i * INCH, "t");
  expect_params("-t layer -e j/panel/top -d FEAT_HIST", {{"line", {"2"}},
                                                          {"pad", {"1"}},
                                                          {"surf", {"4"}},
                                                          {"arc", {"3"}},
                                                          {"text", {"5"}},
                                                          {"total", {"15"}}});
  // Lines, pad and arcs share one symbol and so give a single row, with 2 + 1 + 3 = 6 of the 15
  // features; surfaces and texts are not counted here.
  expect_params("-t layer -e j/panel/top -d SYMS_HIST",
                {{"symbol", {"r10"}}, {"line", {"2"}}, {"pad", {"1"}}, {"arc", {"3"}}});
}

TEST_F(InfoParams, PanelClasses) {
  stp_pcl_elem c{};
  std::snprintf(c.name, sizeof c.name, "%s", "std");
  c.width = 18 * INCH;
  c.height = 24 * INCH;
  // The divisors 2, 4, 5, 8 and 10 divide the inch exactly, so the answers are short decimals
  // without rounding.
  c.t_active = INCH / 2;
  c.b_active = INCH / 4;
  c.l_active = INCH / 5;
  c.r_active = INCH / 8;
  c.sr_margin = INCH / 10;
  // The orientation is an option number as well; 2 answers "vertical".
  c.sr.orient = 2;
  ASSERT_EQ(dml__stp_pcl_add(job, &c), 0);
  expect_params("-t panel_classes -e j -d CLS",
                {{"name", {"std"}},
                 {"width", {"18"}},
                 {"height", {"24"}},
                 {"t_active", {"0.5"}},
                 {"b_active", {"0.25"}},
                 {"l_active", {"0.2"}},
                 {"r_active", {"0.125"}},
                 {"sr_margin", {"0.1"}},
                 {"sr_orient", {"vertical"}}});
}

} // namespace
