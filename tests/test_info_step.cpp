// Info step and symbol answers: datum against the origin, the step-and-repeat
// table by row and by repeat with its angles and serials, feature counts per
// layer with context and side options, profile texts, and a symbol's limits,
// fill, histograms and features text.
#include <gtest/gtest.h>

#include "info_ask.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "builder.h"
#include "builder_feat.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "info/tav_info.h"

using namespace tavtest;

namespace {

// Lengths are stored as integers and answered in inches: a row placed at INCH prints as '1' and
// INCH / 4 as '0.25'. 10160000 / 25.4 makes 400000 units to the millimetre.
constexpr int INCH = 10160000;

struct InfoStep : ::testing::Test {
  // googletest builds a new fixture object for each test, so no test sees steps, features or
  // properties left by another.
  scratch_db db;
  int job = 0, panel = 0, unit = 0;
  void SetUp() override {
    job = make_job("j");
    // The order of these rows is the order in which NUM_FEATURES lists the layers. The first three
    // are board layers and doc is the misc one, which gives the context and side options something
    // to separate.
    add_row(job, "top", DML_CTX_BOARD, DML_LYR_SIGNAL);
    add_row(job, "inner", DML_CTX_BOARD, DML_LYR_SIGNAL);
    add_row(job, "bottom", DML_CTX_BOARD, DML_LYR_SIGNAL);
    add_row(job, "doc", DML_CTX_MISC, DML_LYR_DOCUMENT);
    panel = make_step(job, "panel");
    unit = make_step(job, "unit");
  }
};

TEST_F(InfoStep, NoStepAndRepeat) {
  EXPECT_EQ(ask_ok("-t step -e j/panel -d NUM_SR"), "set gNUM_SR = '0'\n");
  EXPECT_EQ(ask_ok("-t step -e j/panel -d NUM_REPEATS"), "set gNUM_REPEATS = '0'\n");
  // A list parameter without rows is written as an empty pair of brackets, while the two counts
  // above answer '0'.
  EXPECT_EQ(ask_ok("-t step -e j/panel -d SR -p step"), "set gSRstep = ()\n");
  int status = -1;
  // Serials count from 1, so on an empty table even serial 1 is out of range, and both data types
  // refuse it with the same status.
  for (const char *data : {"SR", "REPEAT"}) {
    ask(std::string("-t step -e j/panel -d ") + data + " -s 1", &status);
    EXPECT_EQ(status, 264006) << data;
  }
  // A step and a layer without profile: PROF writes nothing.
  EXPECT_EQ(ask_ok("-t step -e j/panel -d PROF"), "");
  EXPECT_EQ(ask_ok("-t layer -e j/panel/top -d PROF"), "");
}

TEST_F(InfoStep, StepAndRepeatRowsAndRepeats) {
  // The 1 by 1 inch profile gives a repeat its limits: serial 4 lands at x 3, y 0, so its box runs
  // from 3 to 4 and from 0 to 1.
  set_profile_rect(unit, 0, 0, INCH, INCH);
  // Start (1, 0), pitch (2, 3) and 2 by 3 copies, in inches. Serials run through y first: 1 to 3
  // are the copies at x index 0, so serial 4 is x index 1, y index 0, at x = 1 + 1 * 2 = 3.
  add_sr(panel, unit, INCH, 0, 2 * INCH, 3 * INCH, 2, 3);
  // The last argument counts quarter turns: 3 is answered as 270 degrees.
  add_sr(panel, unit, 0, 10 * INCH, 0, 0, 1, 1, 3);
  // This row is written directly because its angle is not a multiple of 90 degrees: the
  // quarter-turn field is -1 and the angle stands in radians, so M_PI / 4 is answered as 45.
  step_sr_row r{unit, 5 * INCH, 5 * INCH, 0, 0, 1, 1, -1, M_PI / 4, 0};
  ASSERT_EQ(dml__stp_tab_add(panel, &r, -1), 0);
  EXPECT_EQ(ask_ok("-t step -e j/panel -d NUM_SR"), "set gNUM_SR = '3'\n");
  // The repeats are the sum of nx * ny over the rows: 2 * 3 + 1 * 1 + 1 * 1 = 8.
  EXPECT_EQ(ask_ok("-t step -e j/panel -d NUM_REPEATS"), "set gNUM_REPEATS = '8'\n");
  EXPECT_EQ(ask_ok("-t step -e j/panel -d SR -p step+xa+dy+nx+ny+angle+mirror+flip"),
            "set gSRstep   = ('unit' 'unit' 'unit')\n"
            "set gSRxa     = ('1'    '0'    '5'   )\n"
            "set gSRdy     = ('3'    '0'    '0'   )\n"
            "set gSRnx     = ('2'    '1'    '1'   )\n"
            "set gSRny     = ('3'    '1'    '1'   )\n"
            "set gSRangle  = ('0'    '270'  '45'  )\n"
            "set gSRmirror = ('no'   'no'   'no'  )\n"
            "set gSRflip   = ('no'   'no'   'no'  )\n");
  // Serial 4: x index 1, y index 0 of the first row.
  EXPECT_EQ(ask_ok("-t step -e j/panel -d REPEAT -s 4 -p step+xa+ya+xmin+ymin+xmax+ymax"),
            "set gREPEATstep = ('unit')\n"
            "set gREPEATxa   = ('3'   )\n"
            "set gREPEATya   = ('0'   )\n"
            "set gREPEATxmin = ('3'   )\n"
            "set gREPEATymin = ('0'   )\n"
            "set gREPEATxmax = ('4'   )\n"
            "set gREPEATymax = ('1'   )\n");
  int status = -1;
  // Serial 9 is one past the last of the eight repeats.
  ask("-t step -e j/panel -d REPEAT -s 9", &status);
  EXPECT_EQ(status, 264006);
}

TEST_F(InfoStep, DatumAgainstTheOrigin) {
  // Datum and origin get the same non-zero value, so an answer of 0 shows that the origin was
  // subtracted; the stored datum alone would print as 1.
  for (const char *key : {"x_datum", "y_datum", "x_origin", "y_origin"}) {
    int v = INCH;
    dml_prop_struc prop = {key, &v};
    ASSERT_EQ(dml__data_setv(panel, &prop, 1), 0);
  }
  EXPECT_EQ(ask_ok("-t step -e j/panel -d DATUM"), "set gDATUMx = '0'\nset gDATUMy = '0'\n");
}

TEST_F(InfoStep, FeatureCountsPerLayer) {
  // Two identical pads in the same place count as two features, so top answers 2.
  add_pad(layer_of(panel, "top"), 0, 0, 10 * MIL);
  add_pad(layer_of(panel, "top"), 0, 0, 10 * MIL);
  add_pad(layer_of(panel, "bottom"), 0, 0, 10 * MIL);
  add_pad(layer_of(panel, "doc"), 0, 0, 10 * MIL);
  // A layer without features keeps its line with a 0, and the last item adds up the lines before
  // it: 2 + 0 + 1 + 1 = 4.
  EXPECT_EQ(ask_ok("-t step -e j/panel -d NUM_FEATURES"),
            "set gNUM_FEATURES = ('       top:     2' '     inner:     0' '    bottom:     1' '       doc:     1' "
            "'     Total:     4')\n");
  // The total follows the selection: inner and doc drop out, leaving 2 + 1 = 3.
  EXPECT_EQ(ask_ok("-t step -e j/panel -d NUM_FEATURES -o top+bottom"),
            "set gNUM_FEATURES = ('       top:     2' '    bottom:     1' '     Total:     3')\n");
  EXPECT_EQ(ask_ok("-t step -e j/panel -d NUM_FEATURES -o misc"),
            "set gNUM_FEATURES = ('       doc:     1' '     Total:     1')\n");
}

TEST_F(InfoStep, SymbolAnswers) {
  // make_symbol hands back the id of the symbol's layer, not of the symbol. Before any feature is
  // added, the limits are four zeros rather than an error.
  int lyr = make_symbol(job, "logo");
  EXPECT_EQ(ask_ok("-t symbol -e j/logo -d LIMITS"),
            "set gLIMITSxmin = '0'\nset gLIMITSymin = '0'\nset gLIMITSxmax = '0'\nset gLIMITSymax = '0'\n");
  add_pad(lyr, 0, 0, 10 * MIL);
  add_line(lyr, 0, 0, INCH / 10, 0, 4 * MIL);
  int sym = -1;
  // The fill distances belong to the symbol, so its id is fetched as the parent of the layer
  // before fill_dx is set.
  dml__data_id2parent(lyr, &sym, nullptr);
  int dx = INCH / 4;
  dml_prop_struc prop = {"fill_dx", &dx};
  ASSERT_EQ(dml__data_setv(sym, &prop, 1), 0);
  EXPECT_EQ(ask_ok("-t symbol -e j/logo -d FILL"), "set gFILLdx = '0.25'\nset gFILLdy = '0'   \n");
  EXPECT_EQ(ask_ok("-t symbol -e j/logo -d FEAT_HIST -p line+pad+total"),
            "set gFEAT_HISTline  = '1'\nset gFEAT_HISTpad   = '1'\nset gFEAT_HISTtotal = '2'\n");
  // The pad column counts pads per symbol: r10 is used by the pad, r4 by the line alone, so r4 is
  // listed with 0.
  EXPECT_EQ(ask_ok("-t symbol -e j/logo -d SYMS_HIST -p symbol+pad"),
            "set gSYMS_HISTsymbol = ('r10' 'r4')\nset gSYMS_HISTpad    = ('1'   '0' )\n");
  EXPECT_EQ(ask_ok("-t symbol -e j/logo -d FEATURES"),
            "### Symbol - logo features data ###\n#P 0 0 r10 P 0 0 N 1;\n#L 0 0 0.1 0 r4 P 0 2;\n");
  // FEAT_HIST with select on a symbol whose layer is not loaded: no values.
  int no = 0;
  // Clearing is_read makes the layer count as not loaded although its features are still there.
  // The answer is then '' and not '0', which keeps an unknown count apart from a count of nothing.
  dml_prop_struc unloaded = {"is_read", &no};
  ASSERT_EQ(dml__data_setv(lyr, &unloaded, 1), 0);
  EXPECT_EQ(ask_ok("-t symbol -e j/logo -d FEAT_HIST -o select -p total"), "set gFEAT_HISTtotal = ''\n");
}

} // namespace
