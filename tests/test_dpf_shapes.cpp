// The DPF reader into a real job: the aperture shape handlers and their
// records, BOX forms, the point transform, pads, lines and arcs with their
// symbols, outlines and fill patterns, TEXT, COMPLEX and BLOCK apertures,
// symbol reuse and the bad definitions. The parser alone is in
// test_dpf_read.cpp (with the recording stand-ins).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "builder.h"
#include "dml/dml.h"
#include "dml/dml_feat.h"
#include "files.h"
#include "gen/gen.h"
#include "input_files.h"
#include "mat/mat.h"
#include "photoplot/tav_idpf.h"

namespace {

// Internal units per mil; coordinates and sizes in the job are whole numbers of these. An aperture
// of 0.05 inch is 0.05 * 10160000 = 508000, the number the size tables below expect.
constexpr int kMil = 10160;
// One thousand mils. An int holds about 211 inches in these units, but the square of this constant
// is near 1.03e14 and does not fit, so the area checks widen it to double before multiplying.
constexpr int kInch = 10160000;

std::string sym_name(int kind, int sym) {
  char name[DML_NAME_LEN + 1] = "";
  dml__fsym_fsym2name(name, 0, kind, sym);
  return name;
}

// Walks the layer with a cursor that starts at 0 and is moved on by the call, until it returns 0.
// The elements carry pointers such as text and cont, so the caller passes the vector to free_all
// once it has finished with them.
std::vector<dml_feat_struc> features_of(int lyr) {
  std::vector<dml_feat_struc> v;
  int cursor = 0;
  dml_feat_struc f;
  while (dml__f_find_next_fn(lyr, 0, &cursor, 0, &f, __FILE__, __LINE__)) v.push_back(f);
  return v;
}
// Releases what each feature holds and then empties the vector, so a second call does nothing and
// the same variable can take the features of another layer.
void free_all(std::vector<dml_feat_struc> &v) {
  for (dml_feat_struc &f : v) dml__f_free(&f, 1);
  v.clear();
}

int count_type(const std::vector<dml_feat_struc> &v, int type) {
  return static_cast<int>(std::count_if(v.begin(), v.end(), [&](const dml_feat_struc &f) { return static_cast<int>(f.flags.type) == type; }));
}

// A job with one layer; texts are read into it as whole files, or shape
// definitions are handed to their handlers in an open parser state.
struct board {
  // Members are built in the order written and destroyed in reverse: log_path needs dir before it,
  // and the job outlasts the directory. The destructor body runs before either goes, which lets it
  // close the parser states and detach the log first.
  tavtest::test_job job;
  int step, lyr;
  tavtest::temp_dir dir{"dpfshapes"};
  std::string log_path = dir / "log.txt";
  // The step and the layer are made in the body because they need the finished job. Log output
  // goes to a file in the temporary directory, where log() can read back the messages a test
  // expects.
  explicit board(const char *name = "dpfshapes") : job(name) {
    step = tavtest::make_step(job, "pcb");
    lyr = tavtest::make_layer(step, "art");
    gen__log_set_quiet(1);
    gen__log_set_file(log_path.c_str());
  }
  // Puts back the parser and configuration globals, which outlive the board, so the next one
  // starts equal. define() leaves its state open for later checks, hence the loop that pops until
  // none is left. Units return to mils because define() sets inches and many texts carry no U= of
  // their own.
  ~board() {
    while (idpf_state) idpf_pop_state(idpf_state->enclosing);
    gen__log_set_file(nullptr);
    gen__log_set_quiet(0);
    idpf_units = DPF_UNITS_MIL;
    gen__cfg_set("tav_gbr_brk_diag_sqrs", nullptr);
    gen__cfg_set("tav_dpf_patt_border", nullptr);
  }
  // A whole file's text into layer (the board's by default).
  int read(const std::string &text, int layer = -1) {
    // The reader gets a writable copy with ten zero bytes behind the text; the size passed on is
    // that of the text alone.
    std::string buf = text + std::string(10, '\0');
    // A negative layer stands for the board's own. The two checks after the call apply to failing
    // texts as well: whatever the status, no state may stay open and count_rec must be back at 0.
    int s = idpf_translate_text(layer < 0 ? lyr : layer, job, buf.data(), text.size(), nullptr);
    EXPECT_EQ(idpf_state, nullptr) << text;
    EXPECT_EQ(count_rec, 0) << text;
    return s;
  }
  std::string log() const { return tavtest::read_file(log_path); }
  // A definition "A<d>=<shape>,<text>" in an open state of inch units.
  int define(int d, const char *shape, const std::string &text, bool comma = true) {
    // Only the first definition on a board opens a state. Later ones join it, so their records
    // stay side by side and can be compared. The counter starts at 0, which makes the first
    // symbol's name begin with "dpf.1_".
    if (!idpf_state) {
      idpf_units = DPF_UNITS_INCH;
      idpf_target_layer = lyr;
      idpf_sym_counter = 0;
      EXPECT_EQ(idpf_push_state(lyr, job, idpf_default_trans, 0), 0);
    }
    const idpf_shape_struc *row = nullptr;
    for (const idpf_shape_struc &r : idpf_shapes)
      if (std::strcmp(r.name, shape) == 0 || std::strcmp(r.abbr, shape) == 0) row = &r;
    EXPECT_NE(row, nullptr) << shape;
    // The handler is not given the D-code as an argument; it is set in the state beforehand, and
    // rec(d) then looks the record up under that number.
    idpf_state->dcode = d;
    const char *next = nullptr;
    // A null third argument plays the definition that ends right after the shape name, without a
    // comma. The position returned through next is not examined.
    return row->handler(text.data(), text.data() + text.size(), comma ? &next : nullptr);
  }
  // Returns a reference, so a missing D-code needs an object that outlives the call: the static
  // empty record. The failure is reported and the test can carry on to its other checks.
  const idpf_dcode_struc &rec(int d) {
    static idpf_dcode_struc none{};
    const idpf_dcode_struc *r = idpf_get_dcode(d);
    EXPECT_NE(r, nullptr) << d;
    return r ? *r : none;
  }
  // Looks a symbol up by name and turns its id into the id of its layer, the value that features
  // keep in sym and that features_of() accepts. The result is -1 when the job has no such symbol.
  int symbol(const std::string &name) {
    int exists = 0, id = -1, l = -1;
    dml__data_exists(DML_ENT_TYPE_SYM, name.c_str(), job, 0, &exists, &id);
    if (!exists) return -1;
    dml__fsym_stpid2lyrid(id, &l);
    return l;
  }
};

// Area in square internal units, 0 for a feature without a contour. The sign is dropped so that
// the result does not depend on the direction in which the outline runs.
double area_of(const dml_feat_struc &f) {
  double a = 0.0;
  if (f.cont) mat__cont_area(f.cont, &a);
  return std::fabs(a);
}

} // namespace

// Sizes are recorded after scaling: S of 0.02 with SCALE=2 gives 0.04 inch, 406400. OCT is
// measured across its corners, so 0.1 inch becomes a width of 1016000 * cos(22.5 degrees), about
// 938661, with a corner cut of 0.2929 times that, 274927. THE stores its last two numbers in
// exchanged order: "4,45" arrives as 45, then 4.
TEST(DpfShapes, StandardShapesRecordTypeAndSizes) {
  struct {
    const char *shape, *text;
    int type;
    int p[6];   // -1: not checked
    int reverse;
  } cases[] = {
      {"CIRCLE", "0.05", 0, {508000, -1, -1, -1, -1, -1}, 0},
      {"C", "0.05", 0, {508000, -1, -1, -1, -1, -1}, 0},
      {"S", "0.02,SCALE=2", 1, {406400, -1, -1, -1, -1, -1}, 0},
      {"R", "0.1,0.05", 2, {1016000, 508000, -1, -1, -1, -1}, 0},
      {"R", "0.1,0.05,ROTATION=90", 2, {508000, 1016000, -1, -1, -1, -1}, 0},   // sides exchanged
      {"R", "0.1,0.05,ROTATION=180", 2, {1016000, 508000, -1, -1, -1, -1}, 0},
      {"D", "0.06,0.03", 8, {609600, 304800, -1, -1, -1, -1}, 0},
      {"D", "0.06,0.03,SS", 9, {609600, 304800, -1, -1, -1, -1}, 0},
      {"D", "0.06,0.03,SR", 23, {609600, 304800, -1, -1, -1, -1}, 0},
      {"D", "0.06,0.03,REVERSE", 8, {609600, 304800, -1, -1, -1, -1}, 1},          // REVERSE is no style
      {"THE", "0.06,0.04,0.01,4,45", 21, {609600, 406400, 101600, 45, 4, 0}, 0},
      {"THE", "0.06,0.04,0.01,4,45,SR", 22, {609600, 406400, 101600, 45, 4, 1}, 0},
      {"THE", "0.06,0.04,0.01,4,45,RS,REVERSE", 21, {-1, -1, -1, 45, 4, 1}, 1},
      {"OCT", "0.1", 7, {938661, 938661, 274927, -1, -1, -1}, 0},
      {"OCT", "0.1,SCALE=2", 7, {1877322, 1877322, 549855, -1, -1, -1}, 0},
      {"BO", "0.1,0.05,R=0.01", 3, {1016000, 508000, 101600, -1, -1, -1}, 0},
      {"BO", "0.1,0.05,R=0.01:0.0105", 3, {-1, -1, 104140, -1, -1, -1}, 0},      // near-equal: the average
      {"BO", "0.1,0.05,R=0.05:0.025", 28, {1016000, 508000, -1, -1, -1, -1}, 0},  // fully rounded
      {"BO", "0.1,0.05,R=0.08", 3, {-1, -1, 254000, -1, -1, -1}, 0},             // both cuts limited
      {"BO", "0.1,0.05,S=0.01", 4, {1016000, 508000, 101600, -1, -1, -1}, 0},
      {"BO", "0.1,0.05,S=0.01,ROTATION=90", 4, {508000, 1016000, 101600, -1, -1, -1}, 0},
  };
  for (const auto &c : cases) {
    // A new board for each case leaves D-code 13 free every time and keeps the log to that case's
    // own messages.
    board b;
    ASSERT_EQ(b.define(13, c.shape, c.text), 0) << c.shape << "," << c.text << "\n" << b.log();
    const idpf_dcode_struc &r = b.rec(13);
    EXPECT_EQ(r.sym_type, c.type) << c.shape << "," << c.text;
    EXPECT_EQ(r.is_user_sym, 0) << c.shape << "," << c.text;
    EXPECT_EQ(r.reverse, c.reverse) << c.shape << "," << c.text;
    // One unit of slack covers the step from floating point to whole numbers. For near-equal
    // corner values the record holds the mean: 101600 and 106680 give 104140.
    for (int i = 0; i < 6; i++)
      if (c.p[i] >= 0) { EXPECT_NEAR(r.sym_params[i], c.p[i], 1) << c.shape << "," << c.text << " p" << i; }
  }
  // Runs the oversized corner once more for its messages. The single value 0.08 serves both axes
  // and is cut to 0.05 in X and 0.025 in Y; the record in the table above holds the smaller,
  // 254000.
  board b;
  ASSERT_EQ(b.define(13, "BO", "0.1,0.05,R=0.08"), 0);
  std::string log = b.log();
  EXPECT_NE(log.find("DPF: Invalid X cutoff value: 0.080000 .Changed to half X size"), std::string::npos) << log;
  EXPECT_NE(log.find("DPF: Invalid Y cutoff value: 0.080000 .Changed to half Y size"), std::string::npos) << log;
}

TEST(DpfShapes, BadDefinitionsFailWithTheirStatus) {
  struct {
    const char *shape, *text;
    bool comma;
    int status;
    const char *message;
  } cases[] = {
      {"C", "", false, IDPF_ERR_TEXT, nullptr},          // 'A10=C' with nothing behind it
      {"C", "0.0x5", true, IDPF_ERR_TEXT, nullptr},
      {"R", "0.1", true, IDPF_ERR_TEXT, nullptr},
      {"D", "0.06,0.03,RS", true, IDPF_ERR_SHAPE, "DPF: unsupported donut shape - RS"},
      {"THE", "0.06,0.04,0.01,,45", true, IDPF_ERR_TEXT, nullptr},
      {"BO", "0.1,0.05,Q=0.01", true, IDPF_ERR_TEXT, nullptr},
      {"BO", "0.1,0.05,R", true, IDPF_ERR_TEXT, nullptr},
      {"BO", "0.1,0.05,R=", true, IDPF_ERR_TEXT, nullptr},
      {"BO", "0.1,0.05,R=0.01:x", true, IDPF_ERR_TEXT, nullptr},
      {"C", "0.05,ROTATION", true, IDPF_ERR_TEXT, nullptr},
  };
  for (const auto &c : cases) {
    board b;
    // Calling the handler directly shows its own status. The same kind of error met while reading
    // a file comes back from read() as IDPF_ERR_INTERNAL, as the end of this test shows.
    EXPECT_EQ(b.define(10, c.shape, c.text, c.comma), c.status) << c.shape << "," << c.text;
    // A failed definition must leave no record, otherwise a later selection of the D-code would
    // find a half-filled aperture.
    EXPECT_EQ(idpf_get_dcode(10), nullptr) << c.shape << "," << c.text;
    if (c.message) { EXPECT_STREQ(gen__err_ext_get(c.status), c.message); }
  }
  // Through the command loop the definition ends the file after its report.
  board b;
  EXPECT_EQ(b.read("U=INCH A10=C"), IDPF_ERR_INTERNAL);
  EXPECT_NE(b.log().find("Error on position"), std::string::npos) << b.log();
}

TEST(DpfShapes, BoxOutlinesAreSymbolsOfTheirOwnAndReused) {
  struct {
    const char *text;
    // The full box is 0.1 * 0.05 = 0.005, less what the four corners lose. Notches of 0.01 take 4
    // * 0.0001 and leave 0.0046; rounded corners of 0.02 by 0.01 lose only (4 - pi) * 0.0002,
    // about 0.00017.
    double area;   // square inches of the outline
  } cases[] = {
      {"0.1,0.05,C=0.01", 0.005 - 4 * 0.0001},                      // rectangular notches
      {"0.1,0.05,A=0.01", 0.005 - M_PI * 0.0001},                   // four quarter circles
      {"0.1,0.05,S=0.02:0.01", 0.005 - 4 * 0.5 * 0.02 * 0.01},      // unequal straight cuts
      {"0.1,0.05,R=0.02:0.01", 0.005 - (4 - M_PI) * 0.02 * 0.01},   // unequal rounded corners
      {"0.1,0.05,A=0.02:0.01", 0.005 - M_PI * 0.02 * 0.01},         // unequal arc notches
  };
  for (const auto &c : cases) {
    board b;
    ASSERT_EQ(b.define(13, "BO", c.text), 0) << c.text << "\n" << b.log();
    const idpf_dcode_struc &r = b.rec(13);
    // With this flag set the aperture is drawn through symid, a symbol in the job, although
    // sym_type still carries the rectangle's number 2.
    EXPECT_EQ(r.is_user_sym, 1) << c.text;
    EXPECT_EQ(r.sym_type, 2) << c.text;
    std::string name = sym_name(DML_F_SYM_LIB, r.symid);
    // The name is built from the running symbol number and the D-code: first symbol, aperture 13.
    EXPECT_EQ(name, "dpf.1_13") << c.text;
    // The outline is drawn into the symbol's own layer, so the handler has to switch back;
    // otherwise the features that follow would land inside the symbol.
    EXPECT_EQ(idpf_state->cur_layer, b.lyr);
    std::vector<dml_feat_struc> f = features_of(r.symid);
    ASSERT_EQ(f.size(), 1u) << c.text;
    EXPECT_EQ(f[0].flags.type, DML_F_TYPE_SURFACE);
    EXPECT_NEAR(area_of(f[0]) / (double(kInch) * kInch), c.area, 0.0001) << c.text;
    free_all(f);
  }
  // The same file read again into another layer places the first file's symbol.
  board b;
  const std::string text = "U=INCH A13=BO,0.1,0.05,C=0.01 A13 F0,0";
  // Both reads belong to one job and number their symbols alike, so the second arrives at the name
  // dpf.1_13 again. A different outline would need a name of its own; an equal one has to fall
  // back on the symbol already there.
  int second = tavtest::make_layer(b.step, "art2");
  ASSERT_EQ(b.read(text), 0) << b.log();
  ASSERT_EQ(b.read(text, second), 0) << b.log();
  std::vector<dml_feat_struc> f1 = features_of(b.lyr), f2 = features_of(second);
  ASSERT_EQ(f1.size(), 1u);
  ASSERT_EQ(f2.size(), 1u);
  EXPECT_EQ(f1[0].sym, f2[0].sym);
  EXPECT_EQ(b.symbol("dpf.1_13+1"), -1);   // the duplicate was discarded
  free_all(f1);
  free_all(f2);
}

TEST(DpfFeatures, ThePointTransform) {
  board b;
  // The pushed state supplies the transform that the cases below change in place; the board's
  // destructor pops it.
  ASSERT_EQ(idpf_push_state(b.lyr, b.job, idpf_default_trans, 0), 0);
  struct {
    // Positive angles turn counterclockwise: (1, 0) at 90 degrees goes to (0, 1). Mirroring
    // negates X. Results are whole numbers, so 1000 at 45 degrees, 707.1 on each axis, gives 707.
    double angle;
    int mirror;
    double scale;
    double in[2];
    int out[2];
  } cases[] = {
      {90, 0, 1, {1, 0}, {0, 1}},   {0, 1, 1, {1, 0}, {-1, 0}},      {90, 1, 2, {0, 0}, {0, 0}},
      {0, 0, 2, {3, -5}, {6, -10}}, {180, 0, 1, {10, 5}, {-10, -5}}, {45, 0, 1, {1000, 0}, {707, 707}},
  };
  for (const auto &c : cases) {
    idpf_state->trans.angle = c.angle;
    idpf_state->trans.mirror = static_cast<unsigned char>(c.mirror);
    idpf_state->trans.scale = c.scale;
    // Starting values that no case expects, so an output left unwritten cannot pass for a result
    // of 0.
    int out[2] = {-99, -99};
    ASSERT_EQ(idpf_transform_point(c.in, out), 0);
    EXPECT_EQ(out[0], c.out[0]) << c.angle << " " << c.mirror;
    EXPECT_EQ(out[1], c.out[1]) << c.angle << " " << c.mirror;
  }
}

TEST(DpfFeatures, PadsLinesAndArcsCarryTheirSymbols) {
  board b;
  // M only moves, so nine features result, in file order: indexes 0 to 2 come from aperture 10, 3
  // to 5 from aperture 11, and 6 to 8 are the flashes of 12, 13 and 14.
  ASSERT_EQ(b.read("U=MIL A10=C,5 A11=R,10,30 A12=S,20,ROTATION=45 A13=S,20,ROTATION=90 A14=D,6,3,REVERSE\r\n"
                   "A10 F1,2 M0,0 D10,0 C20,0,15,0,CW A11 M0,0 D0,100 M0,0 D100,0 F5,5\r\n"
                   "A12 F7,7 A13 F8,8 A14 F9,9"),
            0)
      << b.log();
  std::vector<dml_feat_struc> f = features_of(b.lyr);
  ASSERT_EQ(f.size(), 9u);
  EXPECT_EQ(f[0].flags.type, DML_F_TYPE_PAD);
  EXPECT_EQ(sym_name(f[0].flags.sym_type, f[0].sym), "r5");
  EXPECT_EQ(f[0].x, kMil);
  EXPECT_EQ(f[0].y, 2 * kMil);
  EXPECT_EQ(f[0].flags.dcode, 10u);
  EXPECT_EQ(f[1].flags.type, DML_F_TYPE_LINE);
  EXPECT_EQ(f[2].flags.type, DML_F_TYPE_ARC);
  EXPECT_EQ(f[2].flags.cw, 1u);
  EXPECT_EQ(f[2].xc, 15 * kMil);
  // A 10 x 30 rectangle swept along a vertical line is a 10 mil square line.
  EXPECT_EQ(f[3].flags.type, DML_F_TYPE_LINE);
  EXPECT_EQ(f[3].flags.sym_type, DML_F_SYM_SQUARE);
  EXPECT_EQ(f[3].sym, 10 * kMil);
  // The rectangle reaches 15 mils beyond each end of the vertical stroke, while a 10 mil square
  // line reaches only 5. The missing 10 lengthen the line at both ends, from 0..100 to -10..110.
  EXPECT_EQ(f[3].ys, -10 * kMil);
  EXPECT_EQ(f[3].ye, 110 * kMil);
  // Here the square line is 30 wide and would reach 15 past the end where the rectangle reaches 5,
  // so 10 mils come off each end: 0..100 becomes 10..90.
  EXPECT_EQ(f[4].sym, 30 * kMil);   // horizontal: the height, the ends pulled in
  EXPECT_EQ(f[4].xs, 10 * kMil);
  EXPECT_EQ(f[4].xe, 90 * kMil);
  EXPECT_EQ(sym_name(f[5].flags.sym_type, f[5].sym), "rect10x30");
  // ROTATION=45 turns a square aperture into a symbol of its own, 90 does not.
  EXPECT_EQ(f[6].flags.sym_type, DML_F_SYM_LIB);
  // The suffix counts the other way round from ROTATION: 360 - 45 = 315. In the same way a quarter
  // turn of a text aperture is named _r270.
  EXPECT_NE(sym_name(f[6].flags.sym_type, f[6].sym).find("_r315"), std::string::npos)
      << sym_name(f[6].flags.sym_type, f[6].sym);
  EXPECT_EQ(sym_name(f[7].flags.sym_type, f[7].sym), "s20");
  EXPECT_EQ(f[8].flags.polarity, 1u);
  free_all(f);
}

TEST(DpfFeatures, HugeRectanglesAndDiagonalSquareLines) {
  {
    board b;
    // At 60 inches the rectangle is not kept as a standard rect symbol; it becomes a symbol of the
    // job with one surface of 60 * 1 square inches.
    ASSERT_EQ(b.read("U=INCH A1=R,60,1 A1 F0,0"), 0) << b.log();
    std::vector<dml_feat_struc> f = features_of(b.lyr);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].flags.sym_type, DML_F_SYM_LIB);
    EXPECT_EQ(sym_name(2, f[0].sym).rfind("dpf.", 0), 0u) << sym_name(2, f[0].sym);
    std::vector<dml_feat_struc> s = features_of(f[0].sym);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].flags.type, DML_F_TYPE_SURFACE);
    EXPECT_NEAR(area_of(s[0]) / (double(kInch) * kInch), 60.0, 1e-3);
    free_all(s);
    free_all(f);
  }
  for (const char *key : {"0", "1"}) {
    board b;
    // The key must be set before the read that uses it. The board's destructor clears it again, so
    // the choice does not leak into the next test.
    gen__cfg_set("tav_gbr_brk_diag_sqrs", key);
    ASSERT_EQ(b.read("A1=S,10 A1 M0,0 D100,100 M0,0 D100,0"), 0) << b.log();
    std::vector<dml_feat_struc> f = features_of(b.lyr);
    ASSERT_EQ(f.size(), 2u);
    // Only the diagonal stroke depends on the key: with "1" the area swept by the square is
    // written as a surface, with "0" it stays a line with a square symbol.
    EXPECT_EQ(f[0].flags.type, *key == '1' ? DML_F_TYPE_SURFACE : DML_F_TYPE_LINE) << key;
    EXPECT_EQ(f[1].flags.type, DML_F_TYPE_LINE) << key;   // a straight line stays a line
    free_all(f);
  }
}

TEST(DpfOutlines, OutlinesBecomeSurfaces) {
  struct {
    const char *text;
    int surfaces;
    // The hole case is a 100 mil square less an inner one of 60, so 10000 - 3600 = 6400. The first
    // case has equal start and end points 50 mils from the centre, which makes a full circle of
    // radius 50.
    double area;        // square mils of the first surface, 0: not checked
    const char *warning;
  } cases[] = {
      {"A5=CO M0,0 C0,0,50,0 A6=C,1", 1, M_PI * 50 * 50, nullptr},               // one full circle
      {"A5=CO M0,0 D100,0 A6=C,1", 0, 0, "Contour for aperture 5 is empty.The aperture will be ignored"},
      {"A5=CO M0,0 D100,0 D100,100 A6=C,1", 1, 5000, nullptr},                  // closed by a line
      {"A5=CO M0,0 D100,0 D100,100 C100,100,50,100 A6=C,1", 1, 0, nullptr},     // a late full circle dropped
      {"A5=CO M0,0 D100,0 D100,100 D0,100 M20,20 D80,20 D80,80 D20,80", 1, 10000 - 3600, nullptr},   // a hole
      {"A5=CO A6=C,1 A5", 0, 0, "Aperture 5 not in use"},
  };
  for (const auto &c : cases) {
    board b;
    ASSERT_EQ(b.read(c.text), 0) << c.text << "\n" << b.log();
    std::vector<dml_feat_struc> f = features_of(b.lyr);
    EXPECT_EQ(count_type(f, DML_F_TYPE_SURFACE), c.surfaces) << c.text;
    // The total must equal the number of surfaces: moves and draws inside an outline only collect
    // its points and leave no lines of their own on the layer.
    EXPECT_EQ(static_cast<int>(f.size()), c.surfaces) << c.text;
    if (c.area > 0 && !f.empty()) { EXPECT_NEAR(area_of(f[0]) / (double(kMil) * kMil), c.area, c.area * 0.01) << c.text; }
    if (c.warning) { EXPECT_NE(b.log().find(c.warning), std::string::npos) << c.text << "\n" << b.log(); }
    free_all(f);
  }
  {   // an empty CONTOUR: both warnings, in order
    board b;
    ASSERT_EQ(b.read("A5=CO A6=C,1"), 0);
    std::string log = b.log();
    size_t empty = log.find("Contour for aperture 5 is empty.The aperture will be ignored");
    EXPECT_NE(empty, std::string::npos) << log;
    // Searching from the position of the first warning makes the check depend on the order of the
    // two, not just on their presence.
    EXPECT_NE(log.find("Aperture 5 not in use", empty), std::string::npos) << log;
  }
  {   // finished by the next aperture's "A", the surface keeps its own D-code
    board b;
    ASSERT_EQ(b.read("A5=CO M0,0 D100,0 D100,100 A6=C,1"), 0) << b.log();
    std::vector<dml_feat_struc> f = features_of(b.lyr);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].flags.dcode, 5u);
    free_all(f);
  }
  board b;   // a square outline with REVERSE: negative, its D-code, marked as a fill
  // No further aperture follows, so here the end of the text has to close and write the outline.
  ASSERT_EQ(b.read("A5=CO,REVERSE M0,0 D100,0 D100,100 D0,100"), 0) << b.log();
  std::vector<dml_feat_struc> f = features_of(b.lyr);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].flags.polarity, 1u);
  EXPECT_EQ(f[0].flags.dcode, 5u);
  dml_fatr_list_struc attrs{};
  ASSERT_EQ(dml__fatr_get_f_by_name(b.lyr, ".pattern_fill", f[0].ind, &attrs), 0);
  EXPECT_EQ(attrs.num, 1);
  free_all(f);
}

TEST(DpfOutlines, FillPatterns) {
  // A square of 0.1 inch, shared by the pattern cases. The closing A6 ends the outline, and that
  // is when the fill is made.
  const std::string square = " M0,0 D0.1,0 D0.1,0.1 D0,0.1 A6=C,0.01";
  {   // round dots of 0.005 inch radius every 0.02 inch
    board b;
    // The numbers after the pattern name are pitch and width: 0.02 inch is 203200 units and 0.01
    // inch is 101600. Every dot centre must fall on a multiple of the pitch counted from the
    // origin.
    ASSERT_EQ(b.read("U=INCH A5=CO,PATTERN=C90:0.02:0.01" + square), 0) << b.log();
    std::vector<dml_feat_struc> f = features_of(b.lyr);
    int pads = 0;
    for (const dml_feat_struc &x : f) {
      if (x.flags.type != DML_F_TYPE_PAD) continue;
      pads++;
      EXPECT_EQ(x.flags.sym_type, DML_F_SYM_ROUND);
      EXPECT_EQ(x.sym, 101600);
      EXPECT_EQ(x.x % 203200, 0) << x.x;
      EXPECT_EQ(x.y % 203200, 0) << x.y;
    }
    // The square spans pitch steps 0 to 5. Four by four dots lie strictly inside, 16 in all; with
    // those centred on the edges there are six by six, 36. The bounds leave open how edge dots are
    // treated.
    EXPECT_GE(pads, 16);
    EXPECT_LE(pads, 36);
    free_all(f);
  }
  // Turns a layer into sorted lines of text, so two layers compare equal when they hold the same
  // features in a different order. VH and HV may draw their directions in either order.
  auto described = [](int lyr) {
    std::vector<dml_feat_struc> f = features_of(lyr);
    std::vector<std::string> d;
    for (const dml_feat_struc &x : f) {
      char line[160];
      std::snprintf(line, sizeof line, "%d %d %d %d %d %d %d", x.flags.type, x.flags.sym_type, x.sym, x.xs, x.ys, x.xe, x.ye);
      d.push_back(line);
    }
    free_all(f);
    std::sort(d.begin(), d.end());
    return d;
  };
  std::vector<std::string> vh, hv;
  {
    board b;
    ASSERT_EQ(b.read("U=INCH A5=CO,PATTERN=VH:0.02" + square), 0) << b.log();
    vh = described(b.lyr);
  }
  {
    board b;
    ASSERT_EQ(b.read("U=INCH A5=CO,PATTERN=HV:0.02" + square), 0) << b.log();
    hv = described(b.lyr);
  }
  EXPECT_FALSE(vh.empty());
  EXPECT_EQ(vh, hv);
  // Every pattern fills; the border options add the outline.
  size_t plain = 0;
  // "0" has to come first: that pass stores the feature count without a border, against which the
  // other two are measured.
  for (const char *border : {"0", "2", "3"}) {
    board b;
    gen__cfg_set("tav_dpf_patt_border", border);
    ASSERT_EQ(b.read("U=INCH A5=CO,PATTERN=V:0.02:0.01" + square), 0) << b.log();
    std::vector<dml_feat_struc> f = features_of(b.lyr);
    int inset = 0;
    for (const dml_feat_struc &x : f)
      if (x.flags.type == DML_F_TYPE_LINE && x.flags.sym_type == DML_F_SYM_ROUND && x.sym == 50800) inset++;
    EXPECT_EQ(inset, *border == '3' ? 4 : 0) << border;   // the outline moved in by half the width
    if (*border == '0') {
      plain = f.size();
    } else {
      EXPECT_GT(f.size(), plain) << border;
    }
    free_all(f);
  }
  {   // a patterned aperture flashes a symbol holding the pattern of its outline
    board b;
    ASSERT_EQ(b.read("U=INCH A1=C,0.2,PATTERN=C90:0.02:0.01 A1 F0,0"), 0) << b.log();
    std::vector<dml_feat_struc> f = features_of(b.lyr);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(sym_name(f[0].flags.sym_type, f[0].sym).rfind("dpf.", 0), 0u) << sym_name(f[0].flags.sym_type, f[0].sym);
    std::vector<dml_feat_struc> dots = features_of(f[0].sym);
    EXPECT_GT(count_type(dots, DML_F_TYPE_PAD), 50);   // about pi * 5 * 5 of them
    dml_fatr_list_struc attrs{};
    ASSERT_EQ(dml__fatr_get_f_by_name(f[0].sym, ".pattern_fill", dots[0].ind, &attrs), 0);
    EXPECT_EQ(attrs.num, 1);
    free_all(dots);
    free_all(f);
  }
  for (const char *p : {"H", "L", "R", "LR", "C45", "B45", "B90", "C"}) {
    board b;
    ASSERT_EQ(b.read(std::string("U=INCH A5=CO,PATTERN=") + p + ":0.02:0.01" + square), 0) << p << "\n" << b.log();
    std::vector<dml_feat_struc> f = features_of(b.lyr);
    EXPECT_GT(f.size(), 2u) << p;
    free_all(f);
  }
}

TEST(DpfNested, TextApertures) {
  {
    board b;
    // A doubled quote inside the string stands for one quote character, so AB""C is stored as
    // AB"C.
    ASSERT_EQ(b.define(20, "T", "(\"AB\"\"C\")"), 0) << b.log();
    std::vector<dml_feat_struc> f = features_of(b.rec(20).symid);
    ASSERT_EQ(f.size(), 1u);
    ASSERT_NE(f[0].text, nullptr);
    EXPECT_STREQ(f[0].text->string, "AB\"C");
    EXPECT_EQ(f[0].text->xsize, 84);
    EXPECT_EQ(f[0].text->ysize, 100);
    // 71120 units are 7 mils: the text is set off from the symbol's origin, not placed on it.
    EXPECT_EQ(f[0].x, 71120);
    free_all(f);
  }
  board b;
  ASSERT_EQ(b.define(21, "T", "(\"X\"),0.05"), 0) << b.log();
  std::vector<dml_feat_struc> f = features_of(b.rec(21).symid);
  ASSERT_EQ(f.size(), 1u);
  // The number after the comma is the height, 0.05 inch, and the width follows from it at about
  // 0.84 of that, or 0.0421 inch.
  EXPECT_NEAR(f[0].text->xsize / double(kInch), 0.0421, 1e-4);
  EXPECT_NEAR(f[0].text->ysize / double(kInch), 0.05, 1e-6);
  free_all(f);
  // These failures share one board and one D-code. The definition of aperture 23 after them
  // succeeds, which shows that a refused text leaves the open state usable.
  EXPECT_EQ(b.define(22, "T", "(\"X\"),0.05:y"), IDPF_ERR_TEXT);
  EXPECT_EQ(b.define(22, "T", "X"), IDPF_ERR_INTERNAL);          // no '('
  EXPECT_EQ(b.define(22, "T", "(\"X"), IDPF_ERR_INTERNAL);       // runs into the end
  EXPECT_EQ(b.define(22, "T", "(\"X\"),  "), IDPF_ERR_INTERNAL);  // only blanks after the ','
  // A quarter turn turns the text symbol.
  ASSERT_EQ(b.define(23, "T", "(\"X\"),ROTATION=90"), 0) << b.log();
  EXPECT_NE(b.rec(23).symid, b.rec(21).symid);
  EXPECT_NE(sym_name(2, b.rec(23).symid).find("_r270"), std::string::npos) << sym_name(2, b.rec(23).symid);
}

TEST(DpfNested, ComplexAndBlockApertures) {
  board b;
  // Apertures 30, 31 and 34 have bodies and take the symbol numbers 1, 2 and 3. Apertures 32, 33
  // and 35 only refer to earlier ones and use up no number, which is why 34 is called dpf.3_34,
  // with _s2 for its scale.
  ASSERT_EQ(b.read("U=MIL A30=COM,(M0,0D10,0D10,10D0,10) A31=B,(A1=C,1F0,0F10,0) A32=B,A31,ROTATION=90\r\n"
                   "A33=B,A31,ROTATION=45 A34=COM,(M0,0D10,0D10,10D0,10),SCALE=2 A35=COM,A30,REVERSE\r\n"
                   "A30 F100,0 A31 F200,0 A32 F300,0 A34 F400,0 A35 F500,0"),
            0)
      << b.log();
  int complex_sym = b.symbol("dpf.1_30"), block_sym = b.symbol("dpf.2_31"), scaled = b.symbol("dpf.3_34_s2");
  ASSERT_GT(complex_sym, 0);
  ASSERT_GT(block_sym, 0);
  ASSERT_GT(scaled, 0);
  std::vector<dml_feat_struc> s = features_of(complex_sym);   // one solid surface marked as a fill
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].flags.type, DML_F_TYPE_SURFACE);
  EXPECT_EQ(s[0].flags.dcode, 0u);
  dml_fatr_list_struc attrs{};
  ASSERT_EQ(dml__fatr_get_f_by_name(complex_sym, ".pattern_fill", s[0].ind, &attrs), 0);
  EXPECT_EQ(attrs.num, 1);
  free_all(s);
  s = features_of(block_sym);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(count_type(s, DML_F_TYPE_PAD), 2);
  free_all(s);
  mat_limits_struc box{};
  ASSERT_EQ(dml__f_lyr_limits(scaled, &box), 0);
  // The body reaches X = 10 mils and SCALE=2 doubles that. The scale is therefore already in the
  // symbol's own geometry, not left to the place where it is flashed.
  EXPECT_EQ(box.xmax, 20 * kMil);
  // Aperture 33 is never flashed, so the turned copy must come from its definition alone.
  ASSERT_NE(b.symbol("dpf.2_31_r315"), -1);   // ROTATION=45: a turned copy
  // Flashed on the board the bodies' features are copied there.
  std::vector<dml_feat_struc> f = features_of(b.lyr);
  // One surface each for 30, 34 and 35 and two pads each for 31 and 32: 3 + 4 = 7, in the order of
  // the flashes.
  ASSERT_EQ(f.size(), 7u);
  EXPECT_EQ(f[0].flags.type, DML_F_TYPE_SURFACE);
  EXPECT_EQ(f[1].x, 200 * kMil);
  EXPECT_EQ(f[2].x, 210 * kMil);
  // The reference turned a quarter: the block's second pad above its first.
  EXPECT_EQ(f[3].x, 300 * kMil);
  EXPECT_EQ(f[3].y, 0);
  EXPECT_EQ(f[4].x, 300 * kMil);
  // In the block the second pad sits at (10, 0). A quarter turn takes it to (0, 10), and the flash
  // at X = 300 moves it to (300, 10).
  EXPECT_EQ(f[4].y, 10 * kMil);
  EXPECT_EQ(f[5].flags.type, DML_F_TYPE_SURFACE);
  EXPECT_EQ(f[6].flags.polarity, 1u);   // the REVERSE reference
  free_all(f);
}

TEST(DpfNested, BodiesKeepTheirDefinitionsAndBadReferencesFail) {
  {
    board b;   // aperture 1 of the body is not defined after it
    // Definitions made between the parentheses belong to the body's own state and go when it is
    // popped, so the A1 behind it finds nothing.
    EXPECT_EQ(b.read("A31=B,(A1=C,1F0,0) A1 F0,0"), IDPF_ERR_TEXT);
    EXPECT_STREQ(gen__err_ext_get(IDPF_ERR_TEXT), "Dcode not defined - D01");
  }
  struct {
    const char *text;
    int status;
    const char *message;
  } cases[] = {
      {"A10=C,1 A33=B,A10", IDPF_ERR_INTERNAL, nullptr},   // a circle has no body
      {"A1=R,1,2 A2=B,A1", IDPF_ERR_INTERNAL, nullptr},    // nor has a rectangle
      {"A1=T,(\"X\") A2=COM,A1", IDPF_ERR_INTERNAL, nullptr},
      {"A2=B,A7", IDPF_ERR_INTERNAL, "Dcode not defined - D07"},
      {"A2=B,A", IDPF_ERR_INTERNAL, nullptr},
      {"A2=B,(A1=C,1F0,0", IDPF_ERR_INTERNAL, nullptr},   // no ')'
      {"A2=COM,(F0,0)", IDPF_ERR_INTERNAL, "Illegal contour, command - F"},
  };
  for (const auto &c : cases) {
    board b;
    EXPECT_EQ(b.read(c.text), c.status) << c.text << "\n" << b.log();
    if (c.message) { EXPECT_NE(b.log().find(c.message), std::string::npos) << c.text << "\n" << b.log(); }
  }
  // The two depths lie on either side of the nesting limit: 29 bodies around the inner text are
  // read, and a thirtieth is refused as suspected recursion.
  for (int depth : {29, 30}) {
    std::string text = "A1=C,1 F0,0";
    // Each round wraps the whole text so far in another block. Aperture 2 is defined anew at every
    // level without a clash, because each body keeps its own definitions.
    for (int i = 0; i < depth; i++) text = "A2=B,(" + text + ") A2 F0,0";
    board b;
    int s = b.read(text);
    if (depth == 29) {
      EXPECT_EQ(s, 0) << b.log();
    } else {
      EXPECT_NE(s, 0);
      EXPECT_NE(b.log().find("Infinite recursion suspected"), std::string::npos) << b.log();
    }
  }
}

TEST(DpfNested, IdenticalDefinitionsOfLaterFilesReuseTheirSymbols) {
  board b;
  const std::string text = "U=MIL A20=T,(\"AB\") A30=COM,(M0,0D10,0D10,10D0,10) A20 F0,0 A30 F5,5";
  int second = tavtest::make_layer(b.step, "art2");
  ASSERT_EQ(b.read(text), 0) << b.log();
  ASSERT_EQ(b.read(text, second), 0) << b.log();
  EXPECT_EQ(b.symbol("dpf.1_20+1"), -1);
  EXPECT_EQ(b.symbol("dpf.2_30+1"), -1);
  std::vector<dml_feat_struc> f = features_of(second);
  ASSERT_FALSE(f.empty());
  // The first feature is the flash of the text aperture, placed as a symbol. On the second layer
  // it must point to the symbol made by the first read.
  EXPECT_EQ(f[0].sym, b.symbol("dpf.1_20"));
  free_all(f);
}

TEST(DpfNested, ScaleSuffixes) {
  struct {
    const char *in, *out;
  } cases[] = {{"_s2.000000", "_s2"}, {"_s0.500000", "_s0.5"}, {"_s10", "_s10"}, {"_s1.250", "_s1.25"}};
  for (const auto &c : cases) {
    char buf[32];
    std::strcpy(buf, c.in);
    // Works in place and removes zeros only behind a decimal point, together with the point if
    // nothing is left after it. "_s10" has no point, so its zero counts and stays.
    idpf_trim_zeros(buf);
    EXPECT_STREQ(buf, c.out);
  }
}

// Bad input of every kind ends the file with a status or reads to its end:
// never a crash, a hang or a state left behind.
TEST(DpfNested, BadInputNeverCrashes) {
  // Several texts aim at sizes and counts beyond any board: 10 inches times 100000 is about 1e13
  // units, far more than an int holds, and a pitch of 0.00001 over 10 inches asks for a million
  // dots along each side. Others have no area, zero or negative sizes, or bodies within bodies.
  const char *texts[] = {
      "U=INCH A1=BO,10,10,C=1,SCALE=100000 A1 F0,0",
      "U=INCH A1=T,(\"X\"),100,SCALE=100000",
      "U=INCH A1=C,0.01,SCALE=1000000",
      "U=INCH A5=CO,PATTERN=C90:0.00001:0.000005 M0,0 D10,0 D10,10 D0,10 A6=C,1",
      "U=INCH A5=CO,PATTERN=V:0:0 M0,0 D1,0 D1,1 D0,1 A6=C,1",
      "U=INCH A5=CO,PATTERN=L:0.02:0.05 M0,0 D1,0 D1,1 D0,1 A6=C,1",
      "A5=CO M0,0 D1,0 D2,0 A6=C,1",                 // no area
      "A5=CO M0,0 C0,0,0,0 A6=C,1",                  // a circle of radius 0
      "A1=C,1 M0,0 C0,0,0,0,CW",
      "A1=B,(A1=B,(A1=B,(F0,0)))",
      "A1=COM,(M0,0D1,0D1,1) A2=B,A1,MIRROR=X A2 F0,0 A3=B,A2,ROTATION=33 A3 F1,1",
      "A1=R,0,0 A1 F0,0",
      "A1=D,-1,-2 A1 F0,0",
      "A1=THE,1,2,3,99999999,720 A1 F0,0",
      "A1=OCT,-5 A1 F0,0",
      "A1=BO,1,1,A=0 A1 F0,0",
      "A1=BO,1,1,S=5:0 A1 F0,0",
      "A1=T,(\"\") A1 F0,0",
      "A1=C,1 V0,0(\"T\"),1,1,(A2=COM,(M0,0D1,0D1,1)A2F0,0),SCALE=3,REVERSE",
  };
  for (const char *t : texts) {
    board b;
    // The status is ignored on purpose, since some of these texts may be read in full. What counts
    // is that the call returns and that the checks inside read() find no open state.
    b.read(t);   // any status; the checks of read() hold
  }
}
