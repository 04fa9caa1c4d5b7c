// Info layer, wheel and matrix answers: the matrix-row fields of a layer and
// its drill span, limits, symbol and feature histograms, drill tools and plot
// definition, the D-codes of a wheel and the rows and columns of the matrix;
// and the histograms and tools of layers that `tav input` made from real files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "builder.h"
#include "builder_feat.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "info/tav_info.h"
#include "info_ask.h"
#include "tool.h"

using namespace tavtest;

namespace {

// 1000 mil in database units. The tests use INCH / 10, which is 100 mil, to space their pads and
// INCH / 2 for an origin that prints as 0.5.
constexpr int INCH = 10160000;

// Sets up a job whose matrix has eleven layer rows and a step that shares them. The tests fetch
// the layers with layer_of instead of making them, so the names given to the rows here are the
// names in their requests.
struct InfoLayer : ::testing::Test {
  scratch_db db;
  int job = 0, step = 0;
  void SetUp() override {
    job = make_job("j");
    add_board_stack(job, 4);   // ss_top sm_top top inner2 inner3 bottom sm_bot ss_bot drill
    // The last two names are the span of the rout layer, which the test of the row fields expects
    // back as its start and end. The row mdrill is added without a span and must answer with an
    // empty one.
    add_row(job, "rout", DML_CTX_BOARD, DML_LYR_ROUT, 0, -1, "top", "inner2");
    add_row(job, "mdrill", DML_CTX_MISC, DML_LYR_DRILL);
    step = make_step(job, "pcb");
  }
};

// Each answer is a csh line that sets a variable named g plus the data type. A field that does not
// apply gives an empty value and no error, as with the drill start of a copper layer or the type
// of a layer that has no matrix row.
TEST_F(InfoLayer, MatrixRowFields) {
  make_layer(step, "loose");   // no matrix row
  struct {
    const char *layer, *data, *value;
  } cases[] = {
      {"drill", "TYPE", "drill"},        {"top", "CONTEXT", "board"},     {"mdrill", "CONTEXT", "misc"},
      {"inner2", "SIDE", "inner"},       {"top", "SIDE", "top"},          {"bottom", "POLARITY", "positive"},
      {"top", "DRL_START", ""},          {"drill", "DRL_START", "top"},   {"drill", "DRL_END", "bottom"},
      {"rout", "DRL_START", "top"},      {"rout", "DRL_END", "inner2"},   {"mdrill", "DRL_START", ""},
      {"top", "ROW", "3"},               {"loose", "TYPE", ""},           {"loose", "ROW", ""},
      {"loose", "SIDE", ""},
  };
  // Rows count from 1, so top answers 3, after ss_top and sm_top. The drill layer spans the board
  // from top to bottom, while rout ends at inner2 as it was added.
  for (const auto &c : cases)
    EXPECT_EQ(ask_ok(std::string("-t layer -e j/pcb/") + c.layer + " -d " + c.data),
              std::string("set g") + c.data + " = '" + c.value + "'\n")
        << c.layer << " " << c.data;
}

// One layer gets a known mix of features, and two histograms and the limits are then checked
// against the same counts. The test ends by marking the layer as not loaded, so requests that need
// its features belong before that point.
TEST_F(InfoLayer, LimitsAndHistograms) {
  int lyr = layer_of(step, "top");
  int a = make_symbol(job, "a"), b = make_symbol(job, "b");
  add_line(a, 0, 0, INCH / 10, 0, 5 * MIL);
  add_line(b, 0, 0, INCH / 10, 0, 5 * MIL);
  // Symbol a gets 10 pads and 3 lines, symbol b 12 pads. The expected symbol list is nevertheless
  // b, a, r8, so it is ordered neither by name nor by the total of 13 against 12. The surface and
  // the text have no entry in that list.
  for (int i = 0; i < 10; i++) add_pad(lyr, i * INCH / 10, 0, a, 2);
  for (int i = 0; i < 3; i++) add_line(lyr, 0, 0, INCH, INCH, a, 2);
  for (int i = 0; i < 12; i++) add_pad(lyr, 0, i * INCH / 10, b, 2);
  // The surface reaches y = 2 inches and alone decides the ymax checked below: the highest pad of
  // b is placed at 1.1 inches, and the arc ends at about 1.
  add_rect_surface(lyr, 0, 0, INCH, 2 * INCH);
  add_text(job, lyr, 0, 0, "T");
  add_arc(lyr, INCH, 0, 0, INCH, 0, 0, 8 * MIL, 1);
  EXPECT_EQ(ask_ok("-t layer -e j/pcb/top -d SYMS_HIST"),
            "set gSYMS_HISTsymbol = ('b'  'a'  'r8')\n"
            "set gSYMS_HISTline   = ('0'  '3'  '0' )\n"
            "set gSYMS_HISTpad    = ('12' '10' '0' )\n"
            "set gSYMS_HISTarc    = ('0'  '0'  '1' )\n");
  // The values are padded to one width so that the lines align. The total is 3 lines, 22 pads, a
  // surface, an arc and a text: 28.
  EXPECT_EQ(ask_ok("-t layer -e j/pcb/top -d FEAT_HIST"),
            "set gFEAT_HISTline  = '3' \n"
            "set gFEAT_HISTpad   = '22'\n"
            "set gFEAT_HISTsurf  = '1' \n"
            "set gFEAT_HISTarc   = '1' \n"
            "set gFEAT_HISTtext  = '1' \n"
            "set gFEAT_HISTtotal = '28'\n");
  // The clockwise arc from (1, 0) to (0, 1) passes x -1, with half its 8 mil width.
  EXPECT_EQ(ask_ok("-t layer -e j/pcb/top -d LIMITS -p xmin+ymax"),
            "set gLIMITSxmin = '-1.004'\nset gLIMITSymax = '2'     \n");
  // An empty layer: four zeros.
  EXPECT_EQ(ask_ok("-t layer -e j/pcb/bottom -d LIMITS"),
            "set gLIMITSxmin = '0'\nset gLIMITSymin = '0'\nset gLIMITSxmax = '0'\nset gLIMITSymax = '0'\n");
  // select on a layer that is not loaded: empty texts.
  int no = 0;
  // With is_read cleared the layer counts as not loaded, and the selection of such a layer is
  // unknown. The total is therefore an empty text and not 0, which would mean that nothing is
  // selected.
  dml_prop_struc prop = {"is_read", &no};
  ASSERT_EQ(dml__data_setv(lyr, &prop, 1), 0);
  EXPECT_EQ(ask_ok("-t layer -e j/pcb/top -d FEAT_HIST -o select -p total"), "set gFEAT_HISTtotal = ''\n");
}

// Goes through the drill layer before and after it has tools, then through its plot definition.
// The stored numbers must come back as option names, sizes in mil and positions in inches.
TEST_F(InfoLayer, DrillToolsAndPlotDefinition) {
  int drill = layer_of(step, "drill");
  EXPECT_EQ(ask_ok("-t layer -e j/pcb/drill -d NUM_TOOL"), "set gNUM_TOOL = '0'\n");
  // Asking for all tools of a layer without any is valid and gives an empty list. Asking for tool
  // 1 by its number is an error, status 264006.
  EXPECT_EQ(ask_ok("-t layer -e j/pcb/drill -d TOOL -p num"), "set gTOOLnum = ()\n");
  int status = -1;
  ask("-t layer -e j/pcb/drill -d TOOL -s 1", &status);
  EXPECT_EQ(status, 264006);
  // Zeroed so that the fields not set for the second tool have a known value; its sizes are
  // expected as 0 and its bit as an empty text.
  drl_tool tools[2] = {};
  tools[0].num = 1;
  tools[0].type = 5;   // past the three options of .drill
  tools[0].type2 = 1;
  tools[0].finish_size = 10 * MIL;
  tools[0].drill_size = 12 * MIL;
  std::snprintf(tools[0].bit, sizeof tools[0].bit, "%s", "carbide");
  tools[1].num = 2;
  // Option numbers start at 0, so type 1 is the second option, non_plated. In the same way type2
  // gives laser for 1 and standard for the 0 left in the second tool.
  tools[1].type = 1;
  drl_tools set{};
  set.thickness = 62 * MIL;
  std::snprintf(set.user, sizeof set.user, "%s", "note");
  // The set points at the local array and does not hold the tools itself, so the array must
  // outlive the call that stores them, and num_tools must match its length.
  set.tools = tools;
  set.num_tools = 2;
  ASSERT_EQ(dml__drl_tools_exec(drill, -1, &set), 0);
  EXPECT_EQ(ask_ok("-t layer -e j/pcb/drill -d TOOL -p num+type+type2+finish_size+drill_size+bit"),
            "set gTOOLnum         = ('1'       '2'         )\n"
            "set gTOOLtype        = (''        'non_plated')\n"
            "set gTOOLtype2       = ('laser'   'standard'  )\n"
            "set gTOOLfinish_size = ('10'      '0'         )\n"
            "set gTOOLdrill_size  = ('12'      '0'         )\n"
            "set gTOOLbit         = ('carbide' ''          )\n");
  EXPECT_EQ(ask_ok("-t layer -e j/pcb/drill -d TOOL_THICK"), "set gTOOL_THICK = '62'\n");
  EXPECT_EQ(ask_ok("-t layer -e j/pcb/drill -d TOOL_USER"), "set gTOOL_USER = 'note'\n");

  lpd rec{};
  // The record is read first and then changed, so that the fields the test does not touch go back
  // with the values they had.
  ASSERT_EQ(dml__lpd_get(drill, &rec), 0);
  rec.was_input = 1;
  rec.is_defined = 0;
  rec.xshift = INCH;
  rec.xmirror = INCH;
  rec.resolution = 2;
  rec.swap_axes = 1;
  ASSERT_EQ(dml__lpd_set(drill, &rec), 0);
  // The mirror position is given relative to the step's origin: 1 inch less the origin at 0.5
  // gives 0.5. The shift is a distance, so it stays 1 although the origin has moved.
  int x = INCH / 2;
  dml_prop_struc origin = {"x_origin", &x};
  ASSERT_EQ(dml__data_setv(step, &origin, 1), 0);
  EXPECT_EQ(ask_ok("-t layer -e j/pcb/drill -d LPD -p was_input+is_defined+xshift+xmirror+resolution+swap_axes"),
            "set gLPDwas_input  = 'yes'       \n"
            "set gLPDis_defined = 'no'        \n"
            "set gLPDxshift     = '1'         \n"
            "set gLPDxmirror    = '0.5'       \n"
            "set gLPDresolution = 'eighth_mil'\n"
            "set gLPDswap_axes  = 'swap'      \n");
}

// The arguments after the wheel are the number, the kind, the size, the quarter turns and the
// mirror. D-code 11 is thus a square of 20 mil, s20, turned twice to 180 degrees and mirrored.
TEST_F(InfoLayer, WheelDcodes) {
  int w = make_wheel(job, "w");
  add_dcode(w, 10, 0, 10 * MIL);
  add_dcode(w, 11, 1, 20 * MIL, 2, 1);
  add_dcode(w, 12, -1, 0);   // no symbol: skipped
  EXPECT_EQ(ask_ok("-t wheel -e j/w -d DCODE"),
            "set gDCODEnum    = ('10'  '11' )\n"
            "set gDCODEsymbol = ('r10' 's20')\n"
            "set gDCODEangle  = ('0'   '180')\n"
            "set gDCODEmirror = ('no'  'yes')\n");
}

// Adds an empty row and an empty column to the matrix, then checks that the counts of rows and
// columns include them while the counts of layers and steps do not.
TEST_F(InfoLayer, MatrixRowsAndColumns) {
  // 11 rows: 10 layers and one empty row; 2 columns: a step and an empty one.
  int lst = -1;
  ASSERT_EQ(dml__lst_get_lstid(job, &lst), 0);
  int empty_row = -1;
  ASSERT_EQ(dml__lst_add_row2(lst, &empty_row), 0);
  ASSERT_EQ(dml__lst_insert_col(lst, 2), 0);
  // The board stack gives nine rows, and rout and mdrill two more, which makes 11 layers. The
  // empty row brings the rows to 12.
  EXPECT_EQ(ask_ok("-t matrix -e j/matrix -d NUM_ROWS"), "set gNUM_ROWS = '12'\n");
  EXPECT_EQ(ask_ok("-t matrix -e j/matrix -d NUM_LAYERS"), "set gNUM_LAYERS = '11'\n");
  EXPECT_EQ(ask_ok("-t matrix -e j/matrix -d NUM_COLS"), "set gNUM_COLS = '2'\n");
  EXPECT_EQ(ask_ok("-t matrix -e j/matrix -d NUM_STEPS"), "set gNUM_STEPS = '1'\n");
  // With -s one row is chosen, counted from 1, and the answer is still written as lists, here of
  // one element. Row 9 is the last of the board stack, the drill layer, which has a span but no
  // side.
  EXPECT_EQ(ask_ok("-t matrix -e j/matrix -d ROW -s 9 -p row+type+name+context+layer_type+side+drl_start+drl_end"),
            "set gROWrow        = ('9'     )\n"
            "set gROWtype       = ('layer' )\n"
            "set gROWname       = ('drill' )\n"
            "set gROWcontext    = ('board' )\n"
            "set gROWlayer_type = ('drill' )\n"
            "set gROWside       = ('none'  )\n"
            "set gROWdrl_start  = ('top'   )\n"
            "set gROWdrl_end    = ('bottom')\n");
  // The row added last has number 12. It is a valid row, so it answers with the type empty and no
  // name instead of failing.
  EXPECT_EQ(ask_ok("-t matrix -e j/matrix -d ROW -s 12 -p row+type+name"),
            "set gROWrow  = ('12'   )\nset gROWtype = ('empty')\nset gROWname = (''     )\n");
  // Without -s all columns are listed, the empty one included, and their order is that of the
  // matrix.
  EXPECT_EQ(ask_ok("-t matrix -e j/matrix -d COL"),
            "set gCOLcol       = ('1'    '2'    )\n"
            "set gCOLtype      = ('step' 'empty')\n"
            "set gCOLstep_name = ('pcb'  ''     )\n");
  int status = -1;
  // Both numbers are one past the end, 13 of 12 rows and 3 of 2 columns, the closest values that
  // must be refused.
  for (const char *bad : {"-t matrix -e j/matrix -d ROW -s 13", "-t matrix -e j/matrix -d COL -s 3"}) {
    ask(bad, &status);
    EXPECT_EQ(status, 264006) << bad;
  }
}

// Histograms, limits and tools of the layers `tav input` made from real files.
TEST(InfoLayerReal, HistogramsAndToolsOfInputLayers) {
  // The sample files are shared data that may not be installed. The file type 2 stands for a
  // folder, and with anything else the test is skipped and does not fail.
  std::string dir = shared_data("gerber/eagle-newer");
  if (gen__fs_file_type(dir.c_str()) != 2) GTEST_SKIP() << "no shared data folder " << dir;
  scratch_db db;
  // The job is saved empty because the tool, a process of its own, finds it through the database
  // on disk.
  ASSERT_EQ(dml__data_save(make_job("eagle")), 0);
  ASSERT_EQ(run_tav("--quiet --db " + shell_quote(db.path()) + " input --job eagle --step pcb " + shell_quote(dir)).code,
            0);
  int job = -1, exists = 0;
  // The id was not kept when the job was made, so it is looked up by name. Closing the job then
  // drops the copy from before the input, and the requests load what the tool wrote.
  dml__data_exists(0, "eagle", -1, 0, &exists, &job);
  if (job > 0) dml__data_close_no_delete(job);
  // The total equals the sum of the three kinds asked for, 60 + 18 + 12 = 90, so this layer has no
  // arcs or texts.
  EXPECT_EQ(ask_ok("-t layer -e eagle/pcb/copper_bottom.gbr -d FEAT_HIST -p line+pad+surf+total"),
            "set gFEAT_HISTline  = '60'\nset gFEAT_HISTpad   = '18'\nset gFEAT_HISTsurf  = '12'\n"
            "set gFEAT_HISTtotal = '90'\n");
  std::string syms = ask_ok("-t layer -e eagle/pcb/copper_top.gbr -d SYMS_HIST -p symbol");
  EXPECT_NE(syms.find("'r100'"), std::string::npos) << syms;
  EXPECT_EQ(ask_ok("-t layer -e eagle/pcb/profile.gbr -d LIMITS -p xmin+ymin"),
            "set gLIMITSxmin = '0'\nset gLIMITSymin = '0'\n");
  // Requests without -d answer every row of the step and of a layer.
  std::string all = ask_ok("-t step -e eagle/pcb");
  // The blank after the name matters in this search: without it a longer variable with the same
  // beginning would also match, as gROWname would for gROW. The test asks whether the variables
  // are there and leaves their values open.
  for (const char *var : {"gDATUMx", "gLIMITSxmin", "gPROF_LIMITSxmin", "gACTIVE_AREAxmin", "gNUM_SR", "gSRstep",
                          "gSR_LIMITSxmin", "gNUM_REPEATS", "gREPEATstep", "gNUM_FEATURES", "gLAYERS_LIST",
                          "gBOMS_LIST", "gAFFECTING_BOM", "gCHECKS_LIST", "gNETS_LIST", "gATTRname"})
    EXPECT_NE(all.find(std::string("set ") + var + " "), std::string::npos) << var;
  all = ask_ok("-t layer -e eagle/pcb/drills.xln");
  for (const char *var : {"gCONTEXT", "gTYPE", "gPOLARITY", "gSIDE", "gDRL_START", "gDRL_END", "gFOIL_SIDE",
                          "gSHEET_SIDE", "gROW", "gLIMITSxmin", "gSYMS_HISTsymbol", "gFEAT_HISTtotal", "gNUM_TOOL",
                          "gTOOLnum", "gTOOL_THICK", "gTOOL_USER", "gATTRname", "gFEAT_ATTR_HISTname",
                          "gAOISETS_LIST", "gLPDwas_input"})
    EXPECT_NE(all.find(std::string("set ") + var + " "), std::string::npos) << var;
  // Sizes are in mil with at most three decimals here: the second tool, 32.008 mil, is 0.813 mm.
  // The final 0 of the call asks for inch units.
  EXPECT_EQ(ask_ok("-t layer -e eagle/pcb/drills.xln -d TOOL -p num+count+drill_size", 0),
            "set gTOOLnum        = ('1'  '2'     )\n"
            "set gTOOLcount      = ('14' '25'    )\n"
            "set gTOOLdrill_size = ('40' '32.008')\n");
}

} // namespace
