// The AutoPlot Gerber reader: the parameter block and file names, folders
// with chains and subfigure files, statements and the image transform,
// diagonal square lines and arcs, polygon mode, aperture blocks with user
// symbols, subfigures, the position report and the host program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "builder.h"
#include "dml/dml.h"
#include "files.h"
#include "gen/gen.h"
#include "input_files.h"
#include "photoplot/tav_iatp.h"
#include "tav_formats.h"
#include "tav_inp.h"
#include "tav_inp_api.h"
#include "tool.h"

using tavtest::temp_dir;

namespace {

// Database units per inch. X10000 in the 2.4 format is one inch and lands at 10160000; size 100
// with divisor 1000 is a tenth of that, 1016000.
constexpr int kInch = 10160000;
// The head of every test file: inch, leading zeroes omitted, 2.4 digits.
const std::string kHead = "PAR.ZERO=L;UNIT=I;FORM=2.4;EOP.*\n";
// An aperture block of the test files (divisor 1000): D10 round 0.1",
// D11 square 0.01", D12 and D13 polygon apertures, D14 round 0.01".
const std::string kApers = "G04%APR,1000.\nA10:CIR,100.\nA11:SQR,10.\nA14:CIR,10.\nG04%EOA.%*\nG04%POEX=12,0*\n"
                           "G04%POIN=13,0*\n";

// Log lines written while a test body runs.
struct log_capture {
  // The path is the same for every capture of this struct, so the constructor removes the old file
  // first; otherwise text() would also return lines of an earlier test.
  std::string path = tavtest::temp_path("iatp.log");
  log_capture() {
    std::remove(path.c_str());
    gen__log_set_quiet(1);
    gen__log_set_file(path.c_str());
  }
  // Detaches the file and sets quiet back to 0, not to the value it had before. Two captures must
  // therefore not overlap: the end of the inner one would also end the outer one.
  ~log_capture() {
    gen__log_set_file(nullptr);
    gen__log_set_quiet(0);
  }
  std::string text() const { return tavtest::read_file(path); }
};

// A flat copy of one database feature that stays valid after the feature is freed. For round and
// square symbols sym is the size in database units; for DML_F_SYM_LIB it is the id of the symbol's
// layer, which features_of and symbol_name accept.
struct feature {
  int type, sym_type, sym, polarity, dcode, orient, mirror, cw;
  int xs, ys, xe, ye, xc, yc;
  int polygons;   // surfaces: polygons of the contour
  int width;      // surfaces: the width of the contour's box
};

// Walks the layer with the cursor until the find returns something other than 1, so an error ends
// the list just as the last feature does. Features without a contour get polygons 0 and width 0.
// The order of the result is the order of the walk, and several tests index into it.
std::vector<feature> features_of(int lyr) {
  std::vector<feature> out;
  int cursor = 0;
  dml_feat_struc f{};
  while (dml__f_find_next_fn(lyr, 0, &cursor, 0, &f, __FILE__, __LINE__) == 1) {
    int np = 0;
    mat_limits_struc box{0, 0, 0, 0};
    if (f.cont) {
      mat__cont_get_npoly(f.cont, &np);
      mat__cont_get_cont_limits(f.cont, &box);
    }
    out.push_back({static_cast<int>(f.flags.type), static_cast<int>(f.flags.sym_type), f.sym,
                   static_cast<int>(f.flags.polarity), static_cast<int>(f.flags.dcode),
                   static_cast<int>(f.flags.orient), static_cast<int>(f.flags.mirror), static_cast<int>(f.flags.cw),
                   f.xs, f.ys, f.xe, f.ye, f.xc, f.yc, np, box.xmax - box.xmin});
    // Runs once per feature found, and only after the contour's polygon count and box have been
    // read, because it releases what the find put into f.
    dml__f_free(&f, 1);
  }
  return out;
}

// Takes two lookups: the symbol's layer gives its parent entity, and the parent gives the name. If
// either fails the result is "", so a comparison with an expected name fails instead of reading an
// unset buffer.
std::string symbol_name(int sym_layer) {
  int parent = -1;
  char name[DML_NAME_LEN + 1] = "";
  dml_prop_struc p1[] = {{"parent", &parent}};
  if (dml__data_getv(sym_layer, p1, 1) != 0) return "";
  dml_prop_struc p2[] = {{"name", name}};
  if (dml__data_getv(parent, p2, 1) != 0) return "";
  return name;
}

// Counts the folders made in this process, so that each job gets its own name (iatp1, iatp2 and so
// on) and no test meets the symbols of another.
int folders = 0;

// A folder of AutoPlot files identified by the input road, translated one
// entry at a time by the reader into layers of one job.
struct atp_folder {
  temp_dir d{"iatp"};
  tavtest::entry_list l;
  // The member order matters: step is made from job, so job must be declared before it.
  // Destruction runs backwards, so the job goes before the entry list and the temporary folder.
  tavtest::test_job job{"iatp" + std::to_string(++folders)};
  int step = tavtest::make_step(job, "pcb");

  void file(const std::string &name, const std::string &text) { d.file(name, text); }
  // Call it after the files are written, since the entry list is built from the folder at this
  // moment. A failing ASSERT only leaves this method, not the calling test, so the test goes on
  // with whatever entries exist.
  void identify() {
    ASSERT_EQ(tav__inp_create(d.str().c_str(), 0, &l.inp, &l.num), 0);
    int brk = 0;
    ASSERT_EQ(tav__inp_identify(job, &l.inp, &l.num, 0, 0, nullptr, "", 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, &brk),
              0);
  }
  // Returns a pointer into the entry array, which translate turns back into an index by
  // subtracting l.inp.
  tav_inp_struc *entry(const std::string &name) { return l.find(name); }
  // Translates the entry into a new layer (its id in *lyr); the status.
  int translate(const std::string &name, int *lyr, int *brk = nullptr) {
    tav_inp_struc *e = entry(name);
    EXPECT_NE(e, nullptr) << name;
    if (!e) return -1;
    *lyr = tavtest::make_layer(step, "l" + std::to_string(++layers));
    // The reader writes to the layer set here. It is stored before the translation, so *lyr is a
    // real layer even when the status is an error, and tests can inspect what a failed file left
    // behind.
    e->layer.target = *lyr;
    int b = 0;
    return iatp_translate(job, l.inp, l.num, static_cast<int>(e - l.inp), brk ? brk : &b);
  }
  // Numbers the layers l1, l2 and so on. Translating the same entry twice gives two layers, so
  // features of the first run do not count in the second.
  int layers = 0;
};

// One file body after the head and the apertures: its status and features.
struct body_result {
  int status = -1;
  std::vector<feature> f;
  std::vector<std::string> names;   // of library symbols, "" for rounds and squares
  std::string log;
};
// Runs one body through a fresh folder and job and returns plain copies that outlive both. The
// keys are set for this run only; apers replaces the whole aperture block when a test needs its
// own.
body_result run_body(const std::string &body, const std::vector<std::pair<std::string, std::string>> &keys = {},
                     const std::string &apers = kApers) {
  body_result r;
  for (const auto &k : keys) gen__cfg_set(k.first.c_str(), k.second.c_str());
  {
    // Declared before the folder, so it is destroyed after it. The inner braces end both before
    // the keys are taken back below.
    log_capture log;
    atp_folder f;
    // The move added at the end draws nothing, so the feature counts in the tests belong to the
    // body alone.
    f.file("a.gbr", kHead + apers + body + "X0Y0D02*\n");
    f.identify();
    int lyr = -1;
    r.status = f.translate("a.gbr", &lyr);
    r.f = features_of(lyr);
    // Keeps names parallel to f. The lookup has to happen here, while the folder's job still
    // exists; afterwards the sym values are only numbers.
    for (const feature &x : r.f) r.names.push_back(x.sym_type == DML_F_SYM_LIB ? symbol_name(x.sym) : "");
    r.log = log.text();
  }
  // A null value takes the key back, so that a setting of one row does not carry over to the next
  // row or test.
  for (const auto &k : keys) gen__cfg_set(k.first.c_str(), nullptr);
  return r;
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The features of the symbol of D20 defined as def in a block of that
// divisor and flashed once; empty (and a failure) when the file fails.
std::vector<feature> drawn_symbol(const std::string &def, const std::string &divisor) {
  // The caller gives def without its closing '.', which is added here. The single pad on the layer
  // only serves to reach the symbol: its sym is the layer whose features are returned.
  atp_folder f;
  f.file("a.gbr", kHead + "G04%APR," + divisor + ".\nA20:" + def + ".\nG04%EOA.%*\nD20*\nX0Y0D03*\n");
  gen__log_set_quiet(1);
  f.identify();
  int lyr = -1;
  int st = f.translate("a.gbr", &lyr);
  gen__log_set_quiet(0);
  EXPECT_EQ(st, 0) << def;
  auto pads = features_of(lyr);
  EXPECT_EQ(pads.size(), 1u) << def;
  if (st || pads.size() != 1) return {};
  return features_of(pads[0].sym);
}

} // namespace

// ---- the parameter block and file names ---------------------------------------------

TEST(IatpBlock, AssignmentsSetTheNumberFormatInTheirOrder) {
  // The numbers are the expected state after the block is applied. Assignments work from left to
  // right: UNIT=M alone turns 2.4 into 3.3, but with FORM=2.4 after it the format ends as 2.4
  // while the units stay mm.
  struct row {
    const char *block;
    int zeroes, units, nf0, nf1, coord;
    const char *next;
  } rows[] = {
      {"PAR.ZERO=X;EOP.", 2, 0, 2, 4, 0, ""},        // an unknown letter changes nothing
      {"PAR.ZERO=L;MODE=I;EOP.", 1, 0, 2, 4, 1, ""},
      {"PAR.FORM=27;EOP.", 2, 0, 2, 4, 0, ""},        // the third character is ';': digits before only
      {"PAR.FORM=3.5;EOP.", 2, 0, 3, 5, 0, ""},
      {"PAR.UNIT=M;EOP.", 2, 1, 3, 3, 0, ""},         // inch to mm shifts the digits
      {"PAR.UNIT=M;FORM=2.4;EOP.", 2, 1, 2, 4, 0, ""},
      {"PAR.NEXT='-';EOP.", 2, 0, 2, 4, 0, "-"},
      {"PAR.NEXT=-;EOP.", 2, 0, 2, 4, 0, "-"},
      {"PAR.NEXT=-%EOP.", 2, 0, 2, 4, 0, "-"},
      {"PAR.NEXT=abc;EOP.", 2, 0, 2, 4, 0, ""},       // unquoted: empty
      {"PAR.NEXT='dir/sub/FILE2.GBR';EOP.", 2, 0, 2, 4, 0, "FILE2.GBR"},
      {"PAR.NEXT='B.GBR\";EOP.", 2, 0, 2, 4, 0, "B.GBR"},   // either quote closes
      {"PAR.NEXT='B.GBR;EOP.", 2, 0, 2, 4, 0, ""},  // ';' before a closing quote
  };
  for (const row &r : rows) {
    // Declared inside the loop, so a row that expects an empty next cannot be met by the name of
    // the row before.
    iatp_param_block b;
    ASSERT_EQ(iatp_read_param_block(r.block, &b), 0) << r.block;
    ASSERT_TRUE(b.found) << r.block;
    tav_axy_struc a;
    // These two start values differ from what the block may write: zeroes stays 2 unless ZERO
    // gives a known letter, and decimal must come back as 0 from every row, even one that names no
    // format at all.
    a.zeroes = 2;
    a.decimal = 1;
    iatp_apply_param_block(b, &a);
    EXPECT_EQ(a.zeroes, r.zeroes) << r.block;
    EXPECT_EQ(a.units, r.units) << r.block;
    EXPECT_EQ(a.nf[0], r.nf0) << r.block;
    EXPECT_EQ(a.nf[1], r.nf1) << r.block;
    EXPECT_EQ(a.coord, r.coord) << r.block;
    EXPECT_EQ(a.decimal, 0) << r.block;
    EXPECT_EQ(b.next, r.next) << r.block;
  }
  iatp_param_block b;
  // A text without a parameter block is no error: the status is 0 and only found tells the
  // difference, so callers have to test both.
  EXPECT_EQ(iatp_read_param_block("EOP.PAR.", &b), 0);
  EXPECT_FALSE(b.found);   // "EOP." must follow "PAR."
  gen__log_set_quiet(1);
  // The limit of a NEXT name is 63 characters. One more gives an error instead of a shortened
  // name, which could point to a different file; the next call proves that 63 still pass.
  EXPECT_EQ(iatp_read_param_block("PAR.NEXT='" + std::string(64, 'n') + "';EOP.", &b), IATP_ERR_INTERNAL);
  EXPECT_EQ(iatp_read_param_block("PAR.NEXT='" + std::string(63, 'n') + "';EOP.", &b), 0);
  gen__log_set_quiet(0);
}

// ---- identification and chains ------------------------------------------------------

TEST(IatpChain, OnlyTheHeadIsVisibleAndTranslatesTheWholeChain) {
  // The X position tells which file a pad came from: 1 inch for A, 2 for b, 3 for C and 4 for S.
  // The blocks set no unit or format, so the test also relies on the reader's defaults giving 2.4
  // inch.
  atp_folder f;
  const std::string pad = "G04%APR,1000.\nA10:CIR,10.\nG04%EOA.%*\nD10*\n";
  // The folder part of the name is dropped, so 'sub/B.GBR' is looked up as B.GBR beside A.GBR.
  f.file("A.GBR", "PAR.NEXT='sub/B.GBR';SUBF='S.GBR';EOP.*\n" + pad + "X10000Y0D03*\n");
  f.file("b.gbr", "PAR.NEXT='C.GBR';EOP.*\n" + pad + "X20000Y0D03*\n");   // found ignoring case
  f.file("C.GBR", "PAR.EOP.*\n" + pad + "X30000Y0D03*\n");
  f.file("S.GBR", "PAR.EOP.*\n" + pad + "X40000Y0D03*\n");
  // A file that names itself counts as named by another and is hidden too, so visible is 0
  // although no other file refers to it.
  f.file("SELF.GBR", "PAR.NEXT='SELF.GBR';EOP.*\n" + pad + "X1Y1D03*\n");
  // Has no parameter block, so it must not be claimed as AutoPlot even though its statements look
  // alike.
  f.file("plain.gbr", "%FSLAX24Y24*%\n%MOIN*%\nX1Y1D03*\n");
  gen__log_set_quiet(1);
  f.identify();
  struct row {
    const char *name;
    int visible;
  } rows[] = {{"A.GBR", 1}, {"b.gbr", 0}, {"C.GBR", 0}, {"S.GBR", 0}, {"SELF.GBR", 0}};
  for (const row &r : rows) {
    tav_inp_struc *e = f.entry(r.name);
    ASSERT_NE(e, nullptr) << r.name;
    EXPECT_EQ(e->user.identify, 1) << r.name;
    EXPECT_EQ(e->user.format, TAV_FORMAT_AUTO_PLOT) << r.name;
    EXPECT_EQ(e->user.visible, r.visible) << r.name;
  }
  EXPECT_NE(f.entry("plain.gbr")->user.format, TAV_FORMAT_AUTO_PLOT);
  int lyr = -1;
  ASSERT_EQ(f.translate("A.GBR", &lyr), 0);
  std::vector<int> xs;
  for (const feature &x : features_of(lyr)) xs.push_back(x.xs);
  // The order is part of the check: the files of the chain are translated from the head onwards
  // into one layer. The subfigure file adds nothing, because no statement flashes it.
  EXPECT_EQ(xs, (std::vector<int>{kInch, 2 * kInch, 3 * kInch}));   // A, B, C; not S
  gen__log_set_quiet(0);
}

TEST(IatpChain, ANextAfterTheParameterBlockChainsNothing) {
  atp_folder f;
  const std::string pad = "G04%APR,1000.\nA10:CIR,10.\nG04%EOA.%*\nD10*\n";
  // The assignment comes after EOP., inside an ordinary G04 statement. Only the text between PAR.
  // and EOP. may build a chain, so B stays visible and A yields its own pad alone.
  f.file("A.GBR", "PAR.EOP.*\nG04 NEXT='B.GBR'*\n" + pad + "X10000Y0D03*\n");
  f.file("B.GBR", "PAR.EOP.*\n" + pad + "X20000Y0D03*\n");
  gen__log_set_quiet(1);
  f.identify();
  ASSERT_NE(f.entry("B.GBR"), nullptr);
  EXPECT_EQ(f.entry("B.GBR")->user.visible, 1);
  int lyr = -1;
  ASSERT_EQ(f.translate("A.GBR", &lyr), 0);
  std::vector<int> xs;
  for (const feature &x : features_of(lyr)) xs.push_back(x.xs);
  EXPECT_EQ(xs, (std::vector<int>{kInch}));   // A only
  gen__log_set_quiet(0);
}

TEST(IatpChain, ALoopOrAMissingFileFailsWithTheChainMessage) {
  // Each row is a different way for the chain to break, and all of them give the same status. The
  // second field is the end of the path in the message, so it shows which file the reader gave up
  // on.
  struct row {
    const char *a_next;
    const char *names;   // in the message
  } rows[] = {
      {"'B.GBR'", "/A.GBR"},   // A -> B -> A
      {"abc", "/"},            // unquoted: no name, the folder itself
      {"'GONE.GBR'", "/GONE.GBR"},
  };
  for (const row &r : rows) {
    log_capture log;
    atp_folder f;
    f.file("A.GBR", std::string("PAR.NEXT=") + r.a_next + ";EOP.*\nX1Y1D02*\n");
    f.file("B.GBR", "PAR.NEXT='A.GBR';EOP.*\nX1Y1D02*\n");
    f.identify();
    tav_inp_struc *a = f.entry("A.GBR");
    ASSERT_NE(a, nullptr);
    a->user.visible = 1;   // the loop hides both; the host may still ask for one
    int lyr = -1;
    EXPECT_EQ(f.translate("A.GBR", &lyr), IATP_ERR_SYNTAX) << r.a_next;
    std::string want = "Can't read Auto Plot chain file - " + f.d.str() + r.names;
    EXPECT_TRUE(has(log.text(), want)) << r.a_next << "\n" << log.text();
  }
}

TEST(IatpChain, AFileNamedByNoneIsVisibleEvenAfterAnUnquotedNext) {
  atp_folder f;
  // The unquoted abc is read as an empty name, which matches no entry, so the file is not hidden
  // by its own block. The name in SUBF hides nothing here either, since the folder holds no such
  // file.
  f.file("A.GBR", "PAR.NEXT=abc;SUBF='S.GBR';EOP.*\nX1Y1D02*\n");
  std::string text;
  {
    log_capture log;
    // Set only around the identification, so the traces do not reach the logs of later tests.
    setenv("IATP_DEBUG", "1", 1);
    f.identify();
    unsetenv("IATP_DEBUG");
    // The log is copied out here because the capture ends with this block, before the checks run.
    text = log.text();
  }
  ASSERT_NE(f.entry("A.GBR"), nullptr);
  EXPECT_EQ(f.entry("A.GBR")->user.visible, 1);
  // The traces of IATP_DEBUG.
  EXPECT_TRUE(has(text, "Identify AUTO PLOT, file: " + f.d.str() + "/A.GBR")) << text;
  EXPECT_TRUE(has(text, "SubFigure: S.GBR")) << text;
  EXPECT_TRUE(has(text, "A.GBR: visible")) << text;
}

// ---- aperture blocks: divisor decisions -----------------------------------------------

TEST(IatpApertureBlock, ADivisorIsNeededAndMustBeThreeOrMore) {
  // The order of the rows matters. The block without a divisor fails in the first row, but passes
  // in the sixth because the fifth has left 1000 behind.
  struct row {
    const char *block;
    int status;
  } rows[] = {
      {"G04%APR.\nA10:CIR,100.\nG04%EOA.%*\n", IATP_ERR_SYNTAX},   // no divisor yet
      {"G04%APR,2.\nA10:CIR,100.\nG04%EOA.%*\n", IATP_ERR_SYNTAX},
      {"G04%APR,1000\nA10:CIR,100.\nG04%EOA.%*\n", IATP_ERR_SYNTAX},   // ',' without '.'
      {"G04%APR;\nA10:CIR,100.\nG04%EOA.%*\n", IATP_ERR_SYNTAX},
      {"G04%APR,1000.\nA10:CIR,100.\nG04%EOA.%*\n", 0},
      {"G04%APR.\nA10:CIR,100.\nG04%EOA.%*\n", 0},   // the divisor of the block before
      {"G04%APR,1000.\nA10:CIR,100.A11:CIR,5\nG04%EOA.%*\n", IATP_ERR_SYNTAX},   // text after the last '.'
  };
  // The divisor is a global that outlives a file, so it has to be cleared here; a value left by an
  // earlier test would let the first row pass.
  iatp_apr_divisor = 0;
  for (const row &r : rows) {
    body_result b = run_body("D10*\nX1Y1D03*\n", {}, r.block);
    EXPECT_EQ(b.status, r.status) << r.block;
  }
}

// ---- statements ----------------------------------------------------------------------

TEST(IatpStatements, CodesCoordinatesAndTheModalDCode) {
  // One inch is 10000 in the bodies. In the row with offset and scale, X10000 becomes 1 + 1.5 =
  // 2.5 inches and Y10000 becomes 1 * 2 = 2 inches. A null log means that the log is not checked.
  struct row {
    const char *what;
    const char *body;
    std::vector<std::vector<int>> want;   // {type, xs, ys, xe, ye} per feature
    const char *log;
  } rows[] = {
      {"incremental, and linear after G02", "D10*\nG02*\nX10000Y0D02*\nG04%MODE=I*\nX10000Y0D01*\n",
       {{DML_F_TYPE_LINE, kInch, 0, 2 * kInch, 0}}, nullptr},
      {"a move before any D code", "D10*\nX10000Y20000*\nD03*\n", {{DML_F_TYPE_PAD, kInch, 2 * kInch, 0, 0}}, nullptr},
      {"D03 alone flashes", "D10*\nD03*\n", {{DML_F_TYPE_PAD, 0, 0, 0, 0}}, nullptr},
      {"the modal D code", "D10*\nX10000Y0D03*\nX20000Y0*\n",
       {{DML_F_TYPE_PAD, kInch, 0, 0, 0}, {DML_F_TYPE_PAD, 2 * kInch, 0, 0, 0}}, nullptr},
      {"G54D11 selects", "D10*\nG54D11*\nX10000Y0D03*\n", {{DML_F_TYPE_PAD, kInch, 0, 0, 0}}, nullptr},
      {"X10Y10D11 selects and ignores the point", "D10*\nX10000Y10000D11*\nD03*\n", {{DML_F_TYPE_PAD, 0, 0, 0, 0}},
       nullptr},
      {"M02 with a D code draws", "D10*\nM02X50000D01*\n", {{DML_F_TYPE_LINE, 0, 0, 5 * kInch, 0}},
       "Missing terminator before code - M02"},
      {"M02 without one does nothing", "D10*\nM02X50000*\nD03*\n", {{DML_F_TYPE_PAD, 0, 0, 0, 0}}, nullptr},
      {"after D03 D01 draws straight and unscaled", "D10*\nG10*\nX10000Y0D03*\nX20000Y0D01*\n",
       {{DML_F_TYPE_PAD, kInch, 0, 0, 0}, {DML_F_TYPE_LINE, kInch, 0, 2 * kInch, 0}}, nullptr},
      {"MIRR=X negates X", "G04%MIRR=X*\nD10*\nX10000Y20000D03*\n", {{DML_F_TYPE_PAD, -kInch, 2 * kInch, 0, 0}},
       nullptr},
      {"offsets and scale", "G04%XOFS=1.5*\nG04%YSCL=2*\nD10*\nX10000Y10000D03*\n",
       {{DML_F_TYPE_PAD, 25 * kInch / 10, 2 * kInch, 0, 0}}, nullptr},
      {"decimals of an offset", "G04%XOFS=0.25*\nG04%YOFS=-.5 *\nD10*\nD03*\n",
       {{DML_F_TYPE_PAD, kInch / 4, -kInch / 2, 0, 0}}, nullptr},
      {"an unsupported code is logged", "G06*\nD10*\nD03*\n", {{DML_F_TYPE_PAD, 0, 0, 0, 0}},
       "unsupported code - G06"},
      {"comments are skipped", "%X10000Y0D03*%\n[X1Y1D03*]D10*\nD03*\n", {{DML_F_TYPE_PAD, 0, 0, 0, 0}}, nullptr},
  };
  for (const row &r : rows) {
    body_result b = run_body(r.body);
    ASSERT_EQ(b.status, 0) << r.what << "\n" << b.log;
    // Has to stop the test on a mismatch, because the loop below indexes want with the positions
    // of b.f.
    ASSERT_EQ(b.f.size(), r.want.size()) << r.what;
    for (size_t i = 0; i < b.f.size(); i++) {
      const feature &x = b.f[i];
      // A pad has no end point, so its end is compared as 0, 0 whatever the feature holds there.
      EXPECT_EQ((std::vector<int>{x.type, x.xs, x.ys, x.type == DML_F_TYPE_PAD ? 0 : x.xe,
                                  x.type == DML_F_TYPE_PAD ? 0 : x.ye}),
                r.want[i])
          << r.what << " feature " << i;
    }
    if (r.log) {
      EXPECT_TRUE(has(b.log, r.log)) << r.what << "\n" << b.log;
    }
  }
}

TEST(IatpStatements, TheImageTransformTurnsAndMirrors) {
  // Rotate counts quarter turns clockwise, and the turn comes before the mirror. With rotate 1 and
  // mirror 1 the point (1, 2) turns to (2, -1) and then mirrors to (-2, -1); the other order would
  // give (2, 1).
  struct row {
    int rotate, mirror;
    double x, y;
    int wx, wy;
  } rows[] = {
      {0, 0, 1, 2, 1, 2},  {1, 0, 1, 0, 0, -1}, {2, 0, 1, 2, -1, -2}, {3, 0, 1, 0, 0, 1},
      {0, 1, 1, 2, -1, 2}, {1, 1, 1, 2, -2, -1}, {2, 1, 1, 2, 1, -2}, {3, 1, 1, 2, 2, 1},
  };
  for (const row &r : rows) {
    // The transform reads the reader's global state, so each row starts from a fresh one. The
    // reset after the loop keeps the last rotation and mirror out of later checks.
    iatp_state = iatp_state_struc();
    iatp_state.rotate = r.rotate;
    iatp_state.mirror = r.mirror;
    int x = 0, y = 0;
    ASSERT_EQ(iatp_transform_point(r.x, r.y, &x, &y), 0);
    EXPECT_EQ(x, r.wx * kInch) << r.rotate << " " << r.mirror;
    EXPECT_EQ(y, r.wy * kInch) << r.rotate << " " << r.mirror;
  }
  iatp_state = iatp_state_struc();
  int x = 0, y = 0;
  // A signed 32-bit coordinate holds about 211 inches (2147483647 / 10160000), so a million inches
  // must be refused rather than wrap round.
  EXPECT_EQ(iatp_transform_point(1e6, 0, &x, &y), IATP_ERR_SYNTAX);   // past 32 bits
}

TEST(IatpStatements, AFailingStatementGivesItsPositionAndStatus) {
  // The record is the failing statement as it stands in the file, with its '*'. The row with
  // X999999999 reads as 99999.9999 inches in the 2.4 format, far outside the coordinate range.
  struct row {
    const char *body;
    int status;
    const char *record;
  } rows[] = {
      {"X1Y1D01*\n", IATP_ERR_DCODE, "X1Y1D01*"},              // no aperture selected
      {"D10*\nX1X2D01*\n", IATP_ERR_SYNTAX, "X1X2D01*"},      // X twice
      {"D10*\nG04%MIRR=Q*\n", IATP_ERR_SYNTAX, "G04%MIRR=Q*"},
      {"D10*\nG04%XSCL=0*\n", IATP_ERR_SYNTAX, "G04%XSCL=0*"},
      {"D10*\nG04%FORM*\n", IATP_ERR_SYNTAX, "G04%FORM*"},
      {"D10*\nX999999999Y0D01*\n", IATP_ERR_SYNTAX, "X999999999Y0D01*"},
      {"D10*\nG03*\nX10000Y0D01*\n", IATP_ERR_INTERNAL, "X10000Y0D01*"},   // an arc without I, J
  };
  for (const row &r : rows) {
    body_result b = run_body(r.body);
    EXPECT_EQ(b.status, r.status) << r.body;
    // The message has to name the statement that failed, not the one before or after it; a user
    // finds the place in a long file by this text.
    EXPECT_TRUE(has(b.log, std::string("Last record = ") + r.record)) << r.body << "\n" << b.log;
    EXPECT_TRUE(has(b.log, "File = ")) << r.body;
  }
}

// ---- diagonal square lines and arcs ---------------------------------------------------

TEST(IatpDrawing, DiagonalSquareLinesOnlyWithTheKey) {
  // The first two fields are values of the two keys, null for unset. With type 2 the line becomes
  // one surface; with type 1 it becomes two square lines of zero length at the ends and a round
  // line between them.
  struct row {
    const char *brk, *type;
    const char *body;
    std::vector<int> types;   // feature types in order
    std::vector<int> syms;    // symbol kinds
  } rows[] = {
      {nullptr, nullptr, "D11*\nX10000Y10000D01*\n", {DML_F_TYPE_LINE}, {DML_F_SYM_SQUARE}},
      {"1", "2", "D11*\nX10000Y10000D01*\n", {DML_F_TYPE_SURFACE}, {0}},
      {"1", "1", "D11*\nX10000Y10000D01*\n", {DML_F_TYPE_LINE, DML_F_TYPE_LINE, DML_F_TYPE_LINE},
       {DML_F_SYM_SQUARE, DML_F_SYM_SQUARE, DML_F_SYM_ROUND}},
      {"1", "2", "D11*\nX10000Y0D01*\n", {DML_F_TYPE_LINE}, {DML_F_SYM_SQUARE}},   // horizontal: kept
  };
  for (const row &r : rows) {
    std::vector<std::pair<std::string, std::string>> keys;
    if (r.brk) keys.push_back({"tav_gbr_brk_diag_sqrs", r.brk});
    if (r.type) keys.push_back({"tav_gbr_diag_type", r.type});
    body_result b = run_body(r.body, keys);
    ASSERT_EQ(b.status, 0) << b.log;
    ASSERT_EQ(b.f.size(), r.types.size()) << r.body;
    for (size_t i = 0; i < b.f.size(); i++) {
      EXPECT_EQ(b.f[i].type, r.types[i]) << i;
      // A surface has no symbol, so the 0 in syms for its row is a filler and is not compared.
      if (r.types[i] != DML_F_TYPE_SURFACE) {
        EXPECT_EQ(b.f[i].sym_type, r.syms[i]) << i;
        EXPECT_EQ(b.f[i].sym, kInch / 100) << i;
      }
    }
  }
  // The end squares take the polarity of a clear line.
  body_result b = run_body("G04%MRGE=S*\nD11*\nX10000Y10000D01*\n",
                           {{"tav_gbr_brk_diag_sqrs", "1"}, {"tav_gbr_diag_type", "1"}});
  // Must stop the test on a mismatch, as b.f[0] and b.f[1] are read below.
  ASSERT_EQ(b.f.size(), 3u);
  for (const feature &x : b.f) EXPECT_EQ(x.polarity, 1);
  // The order is start square, end square, then the round line, so index 1 is the square at one
  // inch and not the line itself.
  EXPECT_EQ(b.f[0].xs, b.f[0].xe);   // zero length at the start
  EXPECT_EQ(b.f[1].xs, kInch);
  // The surface of type 2 covers the odd width: one unit more than the side.
  b = run_body("D11*\nX10000Y10000D01*\n", {{"tav_gbr_brk_diag_sqrs", "1"}, {"tav_gbr_diag_type", "2"}});
  ASSERT_EQ(b.f.size(), 1u);
  EXPECT_EQ(b.f[0].type, DML_F_TYPE_SURFACE);
  // The centre line spans 10160000 and half a side of 50800 is added at each end, which gives
  // 10261600; with the extra unit the box is 10261601 wide.
  EXPECT_EQ(b.f[0].width, kInch + kInch / 100 + 1);
}

TEST(IatpDrawing, ArcsInBothQuadrantModes) {
  struct row {
    const char *what, *body;
    int status, type, cw;
    int xc, yc;
  } rows[] = {
      {"single quadrant, half circle cw", "D10*\nG02*\nX20000Y0I10000J0D01*\n", 0, DML_F_TYPE_ARC, 1, kInch, 0},
      {"single quadrant ccw", "D10*\nG03*\nX10000Y10000I10000J0D01*\n", 0, DML_F_TYPE_ARC, 0, 0, kInch},
      {"multi quadrant: centre from the start", "D10*\nG75*\nG02*\nX0Y0I10000J0D01*\n", 0, DML_F_TYPE_ARC, 1,
       kInch, 0},
      {"start = end draws a line", "D10*\nG02*\nX0Y0I10000J0D01*\n", 0, DML_F_TYPE_LINE, 0, 0, 0},
      {"radius below half the chord", "D10*\nG02*\nX30000Y0I10000J0D01*\n", IATP_ERR_INTERNAL, -1, 0, 0, 0},
      {"negative I", "D10*\nG02*\nX20000Y0I-10000J0D01*\n", IATP_ERR_INTERNAL, -1, 0, 0, 0},
      {"a mirror turns the direction", "G04%MIRR=X*\nD10*\nG02*\nX20000Y0I10000J0D01*\n", 0, DML_F_TYPE_ARC, 0,
       -kInch, 0},
  };
  for (const row &r : rows) {
    body_result b = run_body(r.body);
    EXPECT_EQ(b.status, r.status) << r.what;
    if (r.status) {
      // A refused arc leaves no feature to compare, so the row ends after the message is checked.
      EXPECT_TRUE(has(b.log, "Illegal arc")) << r.what;
      continue;
    }
    ASSERT_EQ(b.f.size(), 1u) << r.what;
    EXPECT_EQ(b.f[0].type, r.type) << r.what;
    if (r.type == DML_F_TYPE_ARC) {
      EXPECT_EQ(b.f[0].cw, r.cw) << r.what;
      EXPECT_EQ(b.f[0].xc, r.xc) << r.what;
      EXPECT_EQ(b.f[0].yc, r.yc) << r.what;
    }
  }
}

// ---- polygon mode ----------------------------------------------------------------------

TEST(IatpPolygons, OutlinesClosedCheckedRepairedOrRefused) {
  // A closed one inch square drawn with the exterior aperture D12. Rows append to it to test what
  // a later outline does to a finished surface.
  const std::string square = "D12*\nX0Y0D02*\nX10000Y0D01*\nX10000Y10000D01*\nX0Y10000D01*\nX0Y0D01*\n";
  // The ill field is the value of tav_autoplot_ill_polygon, null for unset; polygons is the count
  // within each surface. A null log is a check too: the word "polygon" must not appear. In the gap
  // rows 0.0000098 inch times 10160000 is 99.57, which rounds to 100 units.
  struct row {
    const char *what;
    std::string body;
    const char *ill;
    int status;
    int surfaces, polygons;
    const char *log;
  } rows[] = {
      {"an empty surface is silent", "D12*\nD10*\n", nullptr, 0, 0, 0, nullptr},
      {"a square", square, nullptr, 0, 1, 1, nullptr},
      {"a single arc", "D12*\nG75*\nG02*\nX0Y0D02*\nX0Y0I10000J0D01*\n", nullptr, 0, 1, 1, nullptr},
      {"a single segment", "D12*\nX0Y0D02*\nX10000Y0D01*\n", nullptr, IATP_ERR_SYNTAX, 0, 0,
       "Illegal zero size polygon."},
      {"a single segment skipped", "D12*\nX0Y0D02*\nX10000Y0D01*\n", "1", 0, 0, 0, "Skipped zero size polygon"},
      // the last point 100 and 101 units (~0.0000098") short of the first
      {"a gap of 100", "D12*\nX0Y0D02*\nX10000Y0D01*\nX10000Y10000D01*\nX0Y10000D01*\nX0Y0.0000098D01*\n",
       nullptr, 0, 1, 1, nullptr},
      {"a gap of 101", "D12*\nX0Y0D02*\nX10000Y0D01*\nX10000Y10000D01*\nX0Y10000D01*\nX0Y0.0000099D01*\n",
       nullptr, 0, 1, 1, nullptr},
      {"a figure eight is repaired",
       "D12*\nX0Y0D02*\nX10000Y10000D01*\nX10000Y0D01*\nX0Y10000D01*\nX0Y0D01*\n", nullptr, 0, 1, 2,
       "===> fixed."},
      {"a thin crossing is refused", "D12*\nX0Y0D02*\nX100000Y1D01*\nX100000Y0D01*\nX0Y1D01*\nX0Y0D01*\n", nullptr,
       IATP_ERR_SYNTAX, 0, 0, "Illegal self-intersecting polygon.Not allowed"},
      {"a thin crossing is kept", "D12*\nX0Y0D02*\nX100000Y1D01*\nX100000Y0D01*\nX0Y1D01*\nX0Y0D01*\n", "1", 0, 1,
       1, "found between points ( x = 0.0000\", y = 0.0000\")"},
      {"a hole in the surface before", square + "D13*\nX2000Y2000D02*\nX8000Y2000D01*\nX8000Y8000D01*\n"
                                                "X2000Y8000D01*\nX2000Y2000D01*\n",
       nullptr, 0, 1, 2, nullptr},
      {"a second surface after D02", square + "X20000Y0D02*\nX30000Y0D01*\nX30000Y10000D01*\nX20000Y0D01*\n",
       nullptr, 0, 2, 1, nullptr},
  };
  for (const row &r : rows) {
    std::vector<std::pair<std::string, std::string>> keys;
    if (r.ill) keys.push_back({"tav_autoplot_ill_polygon", r.ill});
    body_result b = run_body(r.body, keys);
    EXPECT_EQ(b.status, r.status) << r.what << "\n" << b.log;
    int surfaces = 0;
    for (const feature &x : b.f)
      if (x.type == DML_F_TYPE_SURFACE) {
        surfaces++;
        EXPECT_EQ(x.polygons, r.polygons) << r.what;
        // Holds for the hole row as well: the outline drawn with D13 joins the surface before it,
        // which keeps the D code of its exterior.
        EXPECT_EQ(x.dcode, 12) << r.what;
      }
    if (r.status == 0) {
      EXPECT_EQ(surfaces, r.surfaces) << r.what;
      // Besides the surfaces there may be no other feature, so an outline must not leave its
      // segments behind as lines.
      EXPECT_EQ(b.f.size(), static_cast<size_t>(r.surfaces)) << r.what;
    }
    if (r.log) {
      EXPECT_TRUE(has(b.log, r.log)) << r.what << "\n" << b.log;
    } else {
      EXPECT_FALSE(has(b.log, "polygon")) << r.what << "\n" << b.log;
    }
  }
}

// The first half works on a folder directly instead of through run_body, because it needs the
// entry itself, where the flag for a kept crossing is stored.
TEST(IatpPolygons, AKeptCrossingFlagsTheEntryAndAHoleKeepsItsSurface) {
  gen__cfg_set("tav_autoplot_ill_polygon", "1");
  {
    log_capture log;
    atp_folder f;
    f.file("a.gbr", kHead + kApers + "D12*\nX0Y0D02*\nX100000Y1D01*\nX100000Y0D01*\nX0Y1D01*\nX0Y0D01*\n");
    f.identify();
    int lyr = -1;
    ASSERT_EQ(f.translate("a.gbr", &lyr), 0);
    // The translation succeeds with status 0, so this flag is how the entry shows that a
    // self-crossing outline was let through.
    EXPECT_EQ(f.entry("a.gbr")->udcode_flag, 1);
    std::string t = log.text();
    EXPECT_TRUE(has(t, "===> File = " + f.d.str() + "/a.gbr; Line = ")) << t;
    // The second point of the first segment, X100000Y1, printed in inches: 100000 is 10.0000 and 1
    // is 0.0001.
    EXPECT_TRUE(has(t, "and ( x = 10.0000\", y = 0.0001\")")) << t;
  }
  gen__cfg_set("tav_autoplot_ill_polygon", nullptr);
  // A clear exterior surface keeps its place and polarity when a hole joins it.
  body_result b = run_body("G04%MRGE=S*\nD10*\nX50000Y50000D03*\nD12*\nX0Y0D02*\nX10000Y0D01*\nX10000Y10000D01*\n"
                           "X0Y10000D01*\nX0Y0D01*\nD13*\nX2000Y2000D02*\nX8000Y2000D01*\nX8000Y8000D01*\n"
                           "X2000Y2000D01*\nD10*\nX60000Y0D03*\n");
  ASSERT_EQ(b.status, 0) << b.log;
  // The order pad, surface, pad proves that the surface was extended where it stood. If it were
  // removed and added again, it could end up behind features drawn later.
  ASSERT_EQ(b.f.size(), 3u);
  EXPECT_EQ(b.f[1].type, DML_F_TYPE_SURFACE);
  EXPECT_EQ(b.f[1].polarity, 1);
  EXPECT_EQ(b.f[1].polygons, 2);
  EXPECT_EQ(b.f[2].xs, 6 * kInch);
}

// ---- apertures and user symbols ---------------------------------------------------------

TEST(IatpApertures, PolygonListsAndTheirRange) {
  // The keyword handlers are called directly here, without a file, so the test has to prepare the
  // global state itself and release the definitions at the end.
  iatp_state = iatp_state_struc();
  const char *list = "12,13,0";
  // The handler takes the text as a start and an end pointer, the end being one past the last
  // character. The 0 closes the list and defines no aperture.
  ASSERT_EQ(iatp_kw_poex(list, list + std::strlen(list)), 0);
  ASSERT_NE(iatp_dcode(12), nullptr);
  ASSERT_NE(iatp_dcode(13), nullptr);
  EXPECT_EQ(iatp_dcode(12)->type, IATP_APER_POEX);
  EXPECT_STREQ(iatp_dcode(12)->name, "A12");
  EXPECT_STREQ(iatp_dcode(13)->name, "A13");
  EXPECT_EQ(iatp_dcode(14), nullptr);
  log_capture log;
  const char *bad = "5";
  // Numbers below 10 are not aperture codes, so the call fails and the message repeats the value
  // it met.
  EXPECT_EQ(iatp_kw_poin(bad, bad + 1), IATP_ERR_SYNTAX);
  EXPECT_TRUE(has(log.text(), "A-code value out of range (10-9999): 5")) << log.text();
  iatp_free_dcodes();
}

TEST(IatpApertures, StandardAperturesAndARefusedDefinition) {
  body_result b = run_body("D10*\nD03*\nD15*\nX10000Y0D03*\nD16*\nX20000Y0D03*\n", {},
                           "G04%APR,1000.\nA5:CIR,10.\nA10:CIR,100.\nA15:REC,40,20.\nA16:DIA,30.\nG04%EOA.%*\n");
  // The refused A5 is only logged. The definitions after it in the block still count, so the file
  // succeeds and D10, D15 and D16 can be flashed.
  ASSERT_EQ(b.status, 0) << b.log;
  EXPECT_TRUE(has(b.log, "D-code value out of range (10-9999):  5")) << b.log;
  ASSERT_EQ(b.f.size(), 3u);
  EXPECT_EQ(b.f[0].sym_type, DML_F_SYM_ROUND);
  EXPECT_EQ(b.f[0].sym, 1016000);   // 100 / 1000 inch
  EXPECT_EQ(b.f[0].dcode, 10);
  EXPECT_EQ(b.f[1].sym_type, DML_F_SYM_LIB);
  // Standard shapes other than round and square become library symbols whose names carry the sizes
  // from the block, here 40 by 20 with divisor 1000.
  EXPECT_EQ(b.names[1], "rect40x20");
  EXPECT_EQ(b.names[2], "di30x30");
}

TEST(IatpApertures, DrawnAperturesBecomeUserSymbolsReusedWhenEqual) {
  // The three files share one job, and so one set of symbols. They are translated in this order
  // because the first definition of A11 takes the plain name iatp_a11.
  atp_folder f;
  const std::string a11 = "G04%APR,1000.\nA11:CIR,100;SQR,50.\nG04%EOA.%*\nD11*\nX10000Y0D03*\n";
  f.file("one.gbr", kHead + a11);
  f.file("two.gbr", kHead + a11);
  f.file("other.gbr", kHead + "G04%APR,1000.\nA11:CIR,100;SQR,60.\nG04%EOA.%*\nD11*\nX10000Y0D03*\n");
  gen__log_set_quiet(1);
  f.identify();
  int l1 = -1, l2 = -1, l3 = -1;
  ASSERT_EQ(f.translate("one.gbr", &l1), 0);
  ASSERT_EQ(f.translate("two.gbr", &l2), 0);
  ASSERT_EQ(f.translate("other.gbr", &l3), 0);
  gen__log_set_quiet(0);
  auto p1 = features_of(l1), p2 = features_of(l2), p3 = features_of(l3);
  ASSERT_EQ(p1.size(), 1u);
  ASSERT_EQ(p2.size(), 1u);
  ASSERT_EQ(p3.size(), 1u);
  EXPECT_EQ(p1[0].sym_type, DML_F_SYM_LIB);
  EXPECT_EQ(symbol_name(p1[0].sym), "iatp_a11");
  EXPECT_EQ(p2[0].sym, p1[0].sym);   // the same definition: the same symbol
  EXPECT_NE(p3[0].sym, p1[0].sym);
  // The same code with another shape must not change the existing symbol, since pads on the first
  // layer refer to it; it gets a symbol of its own under a different name.
  EXPECT_NE(symbol_name(p3[0].sym), "iatp_a11");
  auto shapes = features_of(p1[0].sym);
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(shapes[0].sym_type, DML_F_SYM_ROUND);
  EXPECT_EQ(shapes[1].sym_type, DML_F_SYM_SQUARE);
  // Size 50 with divisor 1000 is 0.05 inch, or 508000 units. The shapes inside a symbol carry D
  // code 0; only the pad that uses the symbol has the code.
  EXPECT_EQ(shapes[1].sym, 508000);
  EXPECT_EQ(shapes[0].dcode, 0);
}

TEST(IatpApertures, AFailedDrawnDefinitionIsSkippedAndLeavesNoSymbol) {
  // The body flashes D21 before it selects D20. One pad on the layer therefore shows that the
  // block was read on past the bad definition, and the D code error shows that A20 was never
  // defined.
  struct row {
    const char *def;
    const char *log;
  } rows[] = {
      {"A20:CIR,100;XYZ,5.", "dcode - A20"},           // an unknown shape
      {"A20:LNE,50,X0,Y0.", nullptr},                  // a line without its end
      {"A20:CIR,100;DIA,50.", "!state.apr_mode"},      // no diamond in a drawn aperture
      {"A20:POL,X0,Y0,STR,X100,Y0,END.", "Illegal zero size polygon."},
  };
  for (const row &r : rows) {
    log_capture log;
    atp_folder f;
    f.file("a.gbr", kHead + "G04%APR,1000.\n" + r.def + "\nA21:CIR,10.\nG04%EOA.%*\nD21*\nX100Y100D03*\nD20*\nD03*\n");
    f.identify();
    int lyr = -1;
    EXPECT_EQ(f.translate("a.gbr", &lyr), IATP_ERR_DCODE) << r.def;   // D21 flashed, D20 undefined
    EXPECT_EQ(features_of(lyr).size(), 1u) << r.def;
    // Starts at 1, so a lookup that does not write its answer cannot pass as "no symbol".
    int exists = 1;
    ASSERT_EQ(dml__data_exists(DML_ENT_TYPE_SYM, "iatp_a20", f.job, 0, &exists, nullptr), 0);
    EXPECT_EQ(exists, 0) << r.def;
    if (r.log) {
      EXPECT_TRUE(has(log.text(), r.log)) << r.def << "\n" << log.text();
    }
  }
}

TEST(IatpApertures, ShapesOfDrawnAperturesInDatabaseUnits) {
  // The divisor 10160000 makes one unit of the block one database unit.
  struct row {
    // A LNE shape has square ends, so its line is drawn in by half the width: width 50 from 0 to
    // 100 runs from 25 to 75. When the width 150 exceeds the length 100, a square of 100 is drawn
    // across instead, at x 50 from y 25 to -25, which covers the same 100 by 150. REL has round
    // ends and keeps its end points.
    const char *def;
    std::vector<std::vector<int>> want;   // {type, sym_type, sym, xs, ys, xe, ye}
  } rows[] = {
      {"LNE,50,X0,Y0,X100,Y0", {{DML_F_TYPE_LINE, DML_F_SYM_SQUARE, 50, 25, 0, 75, 0}}},
      {"LNE,150,X0,Y0,X100,Y0", {{DML_F_TYPE_LINE, DML_F_SYM_SQUARE, 100, 50, 25, 50, -25}}},
      {"REL,50,X0,Y0,X100,Y0", {{DML_F_TYPE_LINE, DML_F_SYM_ROUND, 50, 0, 0, 100, 0}}},
      // a quarter turn (324,000,000) around (0, 0) from (1000, 0)
      {"REA,20,324000000,X0,Y0,X1000,Y0", {{DML_F_TYPE_ARC, DML_F_SYM_ROUND, 20, 1000, 0, 0, 1000}}},
  };
  for (const row &r : rows) {
    auto s = drawn_symbol(r.def, "10160000");
    ASSERT_EQ(s.size(), r.want.size()) << r.def;
    for (size_t i = 0; i < s.size(); i++)
      EXPECT_EQ((std::vector<int>{s[i].type, s[i].sym_type, s[i].sym, s[i].xs, s[i].ys, s[i].xe, s[i].ye}), r.want[i])
          << r.def;
  }
  // ARC with a square aperture: a chain of square lines from the start.
  auto s = drawn_symbol("ARC,20,324000000,X0,Y0,X100000,Y0", "10160000");
  // The arc is broken into chords, so the exact count is left open; what is fixed are the ends of
  // the quarter turn, from (100000, 0) to (0, 100000).
  ASSERT_GT(s.size(), 2u);
  EXPECT_EQ(s.front().xs, 100000);
  EXPECT_EQ(s.back().ye, 100000);
  for (const feature &x : s) EXPECT_EQ(x.sym_type, DML_F_SYM_SQUARE);
}

TEST(IatpApertures, ANegativeShapeIsContourizedAndAPolygonShapeIsASurface) {
  struct row {
    const char *def;
    // The disc with a smaller disc taken out has an outer contour and a hole, so 2 polygons; the
    // plain closed outline has 1.
    int polygons;   // of the one surface of the symbol
  } rows[] = {
      {"CIR,100;-CIR,40", 2},
      {"POL,X0,Y0,STR,X100,Y0,STR,X100,Y100,STR,X0,Y100,STR,X0,Y0,END", 1},
  };
  for (const row &r : rows) {
    auto s = drawn_symbol(r.def, "1000");
    ASSERT_EQ(s.size(), 1u) << r.def;
    EXPECT_EQ(s[0].type, DML_F_TYPE_SURFACE) << r.def;
    // The negative shape is cut out of the contour rather than kept as a clear feature, so the one
    // surface left is positive.
    EXPECT_EQ(s[0].polarity, 0) << r.def;
    EXPECT_EQ(s[0].polygons, r.polygons) << r.def;
  }
}

// ---- subfigures ------------------------------------------------------------------------

TEST(IatpSubfigures, AQuarterTurnAndTheFlashPointWithoutTheParentsMirror) {
  // The parent mirrors X and flashes D20 at (1, 2); the second value of SUBF asks for one quarter
  // turn of the subfigure's content.
  atp_folder f;
  f.file("a.gbr", kHead + "G04%MIRR=X*\nG04%SUBF=20,1,'PADCELL.GBR'*\nD20*\nX10000Y20000D03*\n");
  f.file("PADCELL.GBR", kHead + "G04%APR,1000.\nA10:CIR,10.\nG04%EOA.%*\nD10*\nX10000Y0D03*\n"
                                "G04%SUBF=21,0,'X.GBR'*\n");
  gen__log_set_quiet(1);
  f.identify();
  ASSERT_NE(f.entry("PADCELL.GBR"), nullptr);   // named by a statement, not by the block: visible
  int lyr = -1;
  // SUBF inside a subfigure file is a syntax error: the last line fails it.
  EXPECT_EQ(f.translate("a.gbr", &lyr), IATP_ERR_SYNTAX);
  // The file is rewritten without identifying again: the entry stays the same and the reader takes
  // the content from disk at each translation.
  f.file("PADCELL.GBR", kHead + "G04%APR,1000.\nA10:CIR,10.\nG04%EOA.%*\nD10*\nX10000Y0D03*\n");
  ASSERT_EQ(f.translate("a.gbr", &lyr), 0);
  gen__log_set_quiet(0);
  auto p = features_of(lyr);
  ASSERT_EQ(p.size(), 1u);
  // (1, 0) a quarter turn counter-clockwise is (0, 1); then shifted by (1, 2).
  EXPECT_EQ(p[0].xs, kInch);
  EXPECT_EQ(p[0].ys, 3 * kInch);
  // One quarter turn counter-clockwise is stored as orient 3, the same position as three quarter
  // turns clockwise.
  EXPECT_EQ(p[0].orient, 3);
  EXPECT_EQ(p[0].mirror, 0);
}

TEST(IatpSubfigures, FlashingAnUnknownSubfigureOrAMissingFile) {
  body_result b = run_body("G04%SUBF=20,0,'NONE.GBR'*\nD20*\nD03*\n");
  EXPECT_EQ(b.status, IATP_ERR_FILE);
  // Names the same absent file, yet the status is a syntax error: the code range is checked
  // without needing the file.
  b = run_body("G04%SUBF=5,0,'NONE.GBR'*\n");
  EXPECT_EQ(b.status, IATP_ERR_SYNTAX);
  EXPECT_TRUE(has(b.log, "A-code value out of range (10-9999): 5"));
  // The second value is the turn of the subfigure, and 8 lies outside its range.
  b = run_body("G04%SUBF=20,8,'NONE.GBR'*\n");
  EXPECT_EQ(b.status, IATP_ERR_SYNTAX);
  // A name longer than its field is refused, never cut.
  b = run_body("G04%SUBF=20,0,'" + std::string(70, 'n') + "'*\n");
  EXPECT_EQ(b.status, IATP_ERR_INTERNAL);
}

// ---- stop and the host program -------------------------------------------------------

TEST(IatpRoad, AStopSetsTheBreakFlagAndSucceeds) {
  // A stopped translation returns 0 like a finished one, so a caller has to look at the break flag
  // to tell a partial layer from a complete one.
  atp_folder f;
  std::string body;
  // The file has to be long enough for the reader to report progress while it runs, since that is
  // where the stop is noticed.
  for (int i = 0; i < 40000; i++) body += "X" + std::to_string(i) + "Y0D03*\n";
  f.file("a.gbr", kHead + kApers + "D10*\n" + body);
  gen__log_set_quiet(1);
  f.identify();
  gen__com_progress_stop_at(1);
  int lyr = -1, brk = 0;
  EXPECT_EQ(f.translate("a.gbr", &lyr, &brk), 0);
  // Switches the simulated stop off again; left on, it would break off the translations of later
  // tests.
  gen__com_progress_stop_at(0);
  gen__log_set_quiet(0);
  EXPECT_EQ(brk, 1);
}

TEST(IatpRoad, AFailedChainLeavesTheLayerAsItWasAndAKeptCrossingFlagsTheEntry) {
  // Goes through the whole input road rather than calling the reader, because keeping the old
  // layer content is checked at that level.
  atp_folder f;
  f.file("bad.gbr", kHead + kApers + "D10*\nX10000Y0D03*\nX1X2D03*\n");
  f.file("ill.gbr", kHead + kApers + "D12*\nX0Y0D02*\nX100000Y1D01*\nX100000Y0D01*\nX0Y1D01*\nX0Y0D01*\n");
  gen__log_set_quiet(1);
  f.identify();
  // The layer bears the name of the entry, so the road translates bad.gbr into this one and not
  // into a new layer.
  int lyr = tavtest::make_layer(f.step, "bad.gbr");
  for (int i = 0; i < 3; i++) {   // what the layer held before
    dml_feat_struc x{};
    x.flags.type = DML_F_TYPE_PAD;
    x.sym = 20320;
    x.x = i * 10160;
    ASSERT_EQ(dml__f_add(lyr, &x, nullptr, 0), 0);
  }
  // Needed by ill.gbr, whose thin crossing would otherwise be an error. The file bad.gbr fails
  // with or without it.
  gen__cfg_set("tav_autoplot_ill_polygon", "1");
  int brk = 0;
  // Returns 0 although one entry fails. Each entry has its own status, and a bad file does not
  // keep the others from being translated.
  ASSERT_EQ(tav__inp_translate(f.job, f.step, 0, f.l.inp, f.l.num, nullptr, nullptr, &brk), 0);
  gen__cfg_set("tav_autoplot_ill_polygon", nullptr);
  gen__log_set_quiet(0);
  EXPECT_EQ(f.entry("bad.gbr")->status, IATP_ERR_SYNTAX);
  EXPECT_EQ(features_of(lyr).size(), 3u);   // the old content, without the pad of the failed file
  const tav_inp_struc *ill = f.entry("ill.gbr");
  EXPECT_EQ(ill->status, 0);
  EXPECT_EQ(ill->udcode_flag, 1);   // kept by the road's D-code test
}

TEST(IatpRoad, TheHostProgramTranslatesChainsIntoTheHeadsLayer) {
  // The database lies in the same temporary folder as the input and is given to each run, so the
  // job made by the first command is there for the later ones.
  temp_dir d("iatptool");
  std::string in = d / "in";
  std::string db = d / "db";
  const std::string pad = "G04%APR,1000.\nA10:CIR,10.\nG04%EOA.%*\nD10*\n";
  d.file("in/A.GBR", "PAR.NEXT='B.GBR';EOP.*\n" + pad + "X10000Y0D03*\n");
  // Selects D11, which the aperture block does not define, so the second file of the chain fails.
  d.file("in/B.GBR", "PAR.EOP.*\n" + pad + "X20000Y0D11*\nX1X1D03*\n");
  auto run = [&](const std::string &args, std::string *out) {
    tavtest::tool_result r = tavtest::run_tav("--quiet --db " + db + " " + args, true);
    *out = r.out;
    return r.code;
  };
  std::string out;
  ASSERT_EQ(run("job create atp", &out), 0) << out;
  ASSERT_EQ(run("input " + in + " --job atp --step pcb --identify-only", &out), 0) << out;
  EXPECT_TRUE(has(out, "AutoPlot            0  a.gbr")) << out;
  // A hidden file of a chain is still listed, but with '-' in place of a layer name because it has
  // no layer of its own.
  EXPECT_TRUE(has(out, "AutoPlot            0  -                        " + in + "/B.GBR")) << out;
  EXPECT_NE(run("input " + in + " --job atp --step pcb", &out), 0) << out;
  // The error arose in B.GBR, but the status appears on the row of the head, as the chain is
  // translated as one entry. The exit code of the program is not 0 either.
  EXPECT_TRUE(has(out, "AutoPlot       263004  a.gbr")) << out;
  // Replaces the bad file, so the same command on the same job now has to succeed.
  d.file("in/B.GBR", "PAR.EOP.*\n" + pad + "X20000Y0D03*\n");
  ASSERT_EQ(run("--set tav_autoplot_ill_polygon=1 input " + in + " --job atp --step pcb", &out), 0) << out;
  EXPECT_TRUE(has(out, "AutoPlot            0  a.gbr")) << out;
}
