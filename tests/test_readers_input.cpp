// Gerber and Excellon input as design systems write it: blanks around
// aperture parameters, a byte-order mark, UTF-8 comment headers, arcs of
// zero radius or with ends off their circle, image statements (neutral
// values written with decimals; rotation, mirror, scale, offset and negative
// polarity applied to the whole image), and aperture-macro sums past the
// coordinate range. Each case is a small file written here.
//
// Where the expected values come from: the features of the small files are
// worked out by hand from the format's rules (inches times 10,160,000 units,
// the image transformations step by step as their comments show); the
// refusals' texts are this reader's own messages; the limits and counts of
// the real layers are a record of this code (see RealLayersKeepTheirLimits)
// held against the sizes of a peer viewer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "axy/axy.h"
#include "builder.h"
#include "builder_feat.h"
#include "dml/dml.h"
#include "dml/dml_fsym.h"
#include "gen/gen.h"
#include "data.h"
#include "files.h"
#include "input_files.h"
#include "mat/mat.h"
#include "mat/mat_int.h"
#include "photoplot/tav_exci.h"
#include "readers/readers.h"
#include "small_board.h"
#include "tav_inp.h"

namespace {

struct quiet {
  quiet() { gen__log_set_quiet(1); }
  ~quiet() { gen__log_set_quiet(0); }
};

// A job with one layer, a scratch folder, and the log of the last reading.
struct bench {
  tavtest::temp_dir dir{"rd_input"};
  int job = tavtest::make_job("rd_input_job");
  int lyr = tavtest::make_layer(tavtest::make_step(job, "pcb"), "l");
  std::string log;
  ~bench() { dml__data_close(job); }

  // Identifies the file with identify (when given) and reads it with the
  // reader of format; the status of the reading.
  int read(const std::string &name, const std::string &text, int format,
           int (*identify)(int, tav_inp_struc *, int, int) = nullptr) {
    tav_inp_struc e;
    std::string path = dir.file(name, text);
    std::strncpy(e.lib.path, path.c_str(), TAV_INP_PATH_LEN);
    tav__axy_get_params(e.lib.path, 0, &e.lib.axy);
    if (identify) {
      EXPECT_EQ(identify(job, &e, 1, 0), 0) << name;
      EXPECT_EQ(e.user.identify, 1) << name;
      EXPECT_EQ(e.user.format, format) << name;
    }
    e.user.identify = 1;
    e.user.format = format;
    e.user.visible = 1;
    e.layer.target = lyr;
    dml__f_lyr_trunc(lyr);
    std::string log_path = (dir.path / "log.txt").string();
    std::remove(log_path.c_str());
    gen__log_set_file(log_path.c_str());
    int brk = 0;
    int s = format == TAV_FORMAT_EXC1 ? tav__iexc_translate(job, &e, 1, 0, &brk) : tav__i274x_translate(job, &e, 1, 0, &brk);
    gen__log_set_file(nullptr);
    log = tavtest::read_file(log_path);
    return s;
  }
  std::vector<dml_feat_struc> features() const {
    std::vector<dml_feat_struc> v;
    int n = 0;
    dml__f_count(lyr, &n);
    for (int i = 0; i < n; i++) v.push_back(tavtest::get_feature(lyr, i));
    return v;
  }
};

const char *const kHeader = "%FSLAX24Y24*%\n%MOIN*%\n";

} // namespace

TEST(ReadersInput, BlanksByteOrderMarkAndUtf8HeadersAreRead) {
  bench b;
  quiet q;
  // "%ADD10C, 0.2540*%": one design system writes it on every layer.
  ASSERT_EQ(b.read("blanks.gbr", std::string(kHeader) + "%ADD10C, 0.2540*%\n%ADD11R, 0.1 X 0.2 *%\nD10*\nX0Y0D03*\nD11*\nX0Y0D03*\n",
                   TAV_FORMAT_GERBER_274X),
            0)
      << gen__err_ext_get(0);
  auto v = b.features();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].sym, 2580640);   // 0.254 inch round
  EXPECT_EQ(v[1].flags.sym_type, static_cast<unsigned>(DML_F_SYM_LIB));
  // A byte-order mark before the first statement, in Gerber and Excellon.
  EXPECT_EQ(b.read("bom.gbr", "\xEF\xBB\xBF" + std::string(kHeader) + "%ADD10C,0.01*%\nD10*\nX10000Y0D03*\n",
                   TAV_FORMAT_GERBER_274X, tav__i274x_identify),
            0)
      << gen__err_ext_get(0);
  ASSERT_EQ(b.features().size(), 1u);
  EXPECT_EQ(b.features()[0].x, 10160000);
  EXPECT_EQ(b.read("bom.xln", "\xEF\xBB\xBFM48\nINCH,TZ\nT1C0.02\n%\nT1\nX10000Y10000\nM30\n", TAV_FORMAT_EXC1,
                   tav__iexc_identify),
            0)
      << gen__err_ext_get(0);
  EXPECT_EQ(b.features().size(), 1u);
  // A comment header in UTF-8 is text, however many of its bytes are high;
  // bytes that are no UTF-8 still make a file binary.
  struct { const char *name; std::string text; int char_fmt; } heads[] = {
      {"utf8.gbr", "G04 \xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC \xC3\xA9t\xC3\xA9 \xC3\x84\xC3\x96\xC3\x9C \xE2\x80\x94*\nD10*\n",
       ASCII_CHAR},
      {"latin1.gbr", "G04 \xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9 \xC4\xD6\xDC*\nD10*\n", OTHER_CHAR},
  };
  for (auto &h : heads) {
    int fmt = -1;
    ASSERT_EQ(tav__axy_find_char_fmt(b.dir.file(h.name, h.text).c_str(), &fmt), 0);
    EXPECT_EQ(fmt, h.char_fmt) << h.name;
  }
}

TEST(ReadersInput, ArcsWithoutRadiusAreStraightSegments) {
  bench b;
  quiet q;
  // The project's own example draws its region in circular mode with no
  // offsets: the region is the square 0,0 .. 0.2,0.2 inch.
  ASSERT_EQ(b.read("top.gbr", tavtest::read_file(tavtest::fixture("input/example/top.gbr")), TAV_FORMAT_GERBER_274X),
            0);
  EXPECT_NE(b.log.find("arcs of zero radius or with ends off their circle are drawn as straight segments"),
            std::string::npos);
  int surfaces = 0;
  for (auto &f : b.features()) {
    if (f.flags.type != DML_F_TYPE_SURFACE) continue;
    surfaces++;
    mat_limits_struc box{};
    mat__cont_get_cont_limits(f.cont, &box);
    EXPECT_EQ(box.xmin, 0);
    EXPECT_EQ(box.ymin, 0);
    EXPECT_EQ(box.xmax, 2032000);
    EXPECT_EQ(box.ymax, 2032000);
    double area = 0;
    mat__cont_area(f.cont, &area);
    EXPECT_NEAR(std::fabs(area), 2032000.0 * 2032000.0, 1.0);
    dml__f_free(&f, 1);
  }
  EXPECT_EQ(surfaces, 1);
  // Draws: a zero radius and ends off their circle by more than the format
  // holds become lines; a true arc stays one.
  ASSERT_EQ(b.read("arcs.gbr",
                   std::string(kHeader) + "%ADD10C,0.01*%\nD10*\nG75*\nX0Y0D02*\n"
                                          "G03X10000Y0I0J0D01*\n"             // centre at the start
                                          "G03X20000Y0I3000J0D01*\n"          // 0.3 from the start, 0.7 from the end
                                          "G03X30000Y0I5000J0D01*\n",         // a half circle
                   TAV_FORMAT_GERBER_274X),
            0);
  auto v = b.features();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].flags.type, static_cast<unsigned>(DML_F_TYPE_LINE));
  EXPECT_EQ(v[1].flags.type, static_cast<unsigned>(DML_F_TYPE_LINE));
  EXPECT_EQ(v[1].xe, 20320000);
  EXPECT_EQ(v[2].flags.type, static_cast<unsigned>(DML_F_TYPE_ARC));
  EXPECT_EQ(v[2].xc, 25400000);
}

// The two radii of an arc may differ by the rounding of the file's own
// format: a few units of its last digit, and a small part of a large radius.
TEST(ReadersInput, ArcsWithinTheRoundingOfTheirFormatStayArcs) {
  bench b;
  quiet q;
  struct {
    const char *fs, *draw;
    unsigned type;
  } cases[] = {
      // A 3.5 quarter circle whose end is one unit off its radius of 2290.
      {"%FSLAX35Y35*%", "X335614Y170119D02*\nG03X337905Y172409I0J2290D01*\n", DML_F_TYPE_ARC},
      // Three units off on a radius of 0.01 inch in 2.4.
      {"%FSLAX24Y24*%", "X0Y0D02*\nG03X103Y100I0J100D01*\n", DML_F_TYPE_ARC},
      // A half circle of 0.42 inch radius, 0.0002 inch off (5 units of 2.5).
      {"%FSLAX25Y25*%", "X0Y0D02*\nG02X84020Y0I42000J0D01*\n", DML_F_TYPE_ARC},
      // 0.002 inch off on a radius of 0.01 inch: no arc.
      {"%FSLAX24Y24*%", "X0Y0D02*\nG03X120Y100I0J100D01*\n", DML_F_TYPE_LINE},
      // 0.005 inch off on the 0.42 inch half circle: no arc.
      {"%FSLAX25Y25*%", "X0Y0D02*\nG02X84500Y0I42000J0D01*\n", DML_F_TYPE_LINE},
  };
  for (const auto &c : cases) {
    std::string text = std::string(c.fs) + "\n%MOIN*%\n%ADD10C,0.01*%\nD10*\nG75*\n" + c.draw + "M02*\n";
    ASSERT_EQ(b.read("arc.gbr", text, TAV_FORMAT_GERBER_274X), 0) << c.draw;
    auto v = b.features();
    ASSERT_EQ(v.size(), 1u) << c.draw;
    EXPECT_EQ(v[0].flags.type, c.type) << c.draw;
    EXPECT_EQ(b.log.find("off their circle") == std::string::npos, c.type == DML_F_TYPE_ARC) << c.draw << b.log;
  }
}

TEST(ReadersInput, NeutralImageStatementsWarnNothingAndMacroSumsAreChecked) {
  bench b;
  quiet q;
  ASSERT_EQ(b.read("neutral.gbr",
                   std::string(kHeader) + "%OFA0.0000B0.0000*%\n%SFA1.0B1.00*%\n%MIA0B0*%\n%IR0*%\n%ADD10C,0.01*%\nD10*\nX0Y0D03*\n",
                   TAV_FORMAT_GERBER_274X),
            0);
  EXPECT_EQ(b.log, "");
  // A macro circle whose centre plus radius passes the coordinate range
  // draws nothing; the file is read.
  ASSERT_EQ(b.read("macro_sum.gbr",
                   "%FSLAX66Y66*%\n%MOMM*%\n%AMBIG*1,1,4000,5000,0*1,1,1,0,0*%\n%ADD10BIG*%\nD10*\nX0Y0D03*\n",
                   TAV_FORMAT_GERBER_274X),
            0)
      << gen__err_ext_get(0);
  auto v = b.features();
  ASSERT_EQ(v.size(), 1u);
  int count = 0;
  dml__f_count(v[0].sym, &count);
  EXPECT_EQ(count, 1);   // the small circle only
}

// A draw with a D-code the file never defined fails the file at that line;
// a flash keeps its undefined D-code, and a D-code of an unread macro is
// defined.
TEST(ReadersInput, DrawWithAnUndefinedApertureIsASyntaxError) {
  bench b;
  quiet q;
  EXPECT_EQ(b.read("undef.gbr", std::string(kHeader) + "%ADD10C,0.01*%\nD10*\nX0Y0D02*\nD99*\nX1000Y0D01*\nM02*\n",
                   TAV_FORMAT_GERBER_274X),
            RD_ERR_SYNTAX);
  EXPECT_NE(std::string(gen__err_ext_get(RD_ERR_SYNTAX)).find("draw with the undefined aperture D99 (line 7)"),
            std::string::npos)
      << gen__err_ext_get(RD_ERR_SYNTAX);
  EXPECT_EQ(b.read("flash.gbr", std::string(kHeader) + "D99*\nX0Y0D03*\nM02*\n", TAV_FORMAT_GERBER_274X), 0);
  EXPECT_EQ(b.read("macro.gbr", std::string(kHeader) + "%AMODD*9,1*%\n%ADD11ODD*%\nD11*\nX0Y0D02*\nX1000Y0D01*\nM02*\n",
                   TAV_FORMAT_GERBER_274X),
            0);
}

// The usual outline pen is of size zero: its lines, arcs and flashes count
// in the layer's limits by their coordinates.
TEST(ReadersInput, ZeroSizeAperturesCountInTheLimits) {
  bench b;
  quiet q;
  ASSERT_EQ(b.read("outline.gbr",
                   std::string(kHeader) + "%ADD10C,0*%\n%ADD11R,0X0*%\nD10*\nX10000Y0D02*\nX20000Y5000D01*\n"
                                          "G75*\nG03X20000Y15000I0J5000D01*\nD11*\nX-5000Y2000D03*\nM02*\n",
                   TAV_FORMAT_GERBER_274X),
            0);
  mat_limits_struc box{};
  ASSERT_EQ(dml__f_lyr_limits(b.lyr, &box), 0);
  EXPECT_EQ(box.xmin, -5080000);   // the flash at -0.5 inch
  EXPECT_EQ(box.ymin, 0);
  EXPECT_EQ(box.xmax, 25400000);   // the half circle about (2, 1) reaches 2.5 inch
  EXPECT_EQ(box.ymax, 15240000);
}

// The arcs of real photoplots of three design systems are all on their
// circles: none is drawn as a chord.
TEST(ReadersInput, RealArcsAreNoChords) {
  TAVTEST_NEED_SHARED_DATA();
  bench b;
  quiet q;
  int layers = 0, arcs = 0;
  for (const char *set : {"real/pads", "real/allegro", "real/diptrace"}) {
    for (const auto &entry : std::filesystem::directory_iterator(tavtest::shared_data(set))) {
      std::string ext = entry.path().extension().string();
      if (ext != ".pho" && ext != ".art" && ext != ".gbr") continue;
      std::string name = entry.path().filename().string();
      ASSERT_EQ(b.read(name, tavtest::read_file(entry.path().string()), TAV_FORMAT_GERBER_274X), 0) << name;
      EXPECT_EQ(b.log.find("off their circle"), std::string::npos) << name << ": " << b.log;
      for (auto &f : b.features()) {
        arcs += f.flags.type == DML_F_TYPE_ARC;
        dml__f_free(&f, 1);
      }
      layers++;
    }
  }
  EXPECT_GE(layers, 20);
  EXPECT_GT(arcs, 0);
}

// Image statements apply to the whole image, in the order rotation (IR,
// counter-clockwise), mirror (MI), scale of the coordinates (SF), offset
// (OF), wherever they stand in the file.
TEST(ReadersInput, ImageStatementsTransformTheWholeImage) {
  bench b;
  quiet q;
  // A rectangle flashed at (1, 2) inch, a draw from (0, 0) to (1, 0) and a
  // region square (0, 0) .. (0.5, 0.5).
  const std::string body = "%ADD10R,0.02X0.01*%\nD10*\nX10000Y20000D03*\nX0Y0D02*\nX10000Y0D01*\n"
                           "G36*\nX0Y0D02*\nX5000Y0D01*\nX5000Y5000D01*\nX0Y5000D01*\nX0Y0D01*\nG37*\n";
  struct {
    const char *what, *image;
    double pad_x, pad_y, line_ex, line_ey;
    double region[4];   // box of the region in tenths of an inch
    unsigned orient, mirror;
  } cases[] = {
      {"none", "%IPPOS*%\n", 1, 2, 1, 0, {0, 0, 5, 5}, 0, 0},
      {"rotation", "%IR90*%\n", -2, 1, 0, 1, {-5, 0, 0, 5}, 3, 0},
      {"half turn", "%IR180*%\n", -1, -2, -1, 0, {-5, -5, 0, 0}, 2, 0},
      {"mirror A", "%MIA1B0*%\n", -1, 2, -1, 0, {-5, 0, 0, 5}, 0, 1},
      {"mirror B", "%MIA0B1*%\n", 1, -2, 1, 0, {0, -5, 5, 0}, 2, 1},
      {"mirror both", "%MIA1B1*%\n", -1, -2, -1, 0, {-5, -5, 0, 0}, 2, 0},
      {"scale", "%SFA2B3*%\n", 2, 6, 2, 0, {0, 0, 10, 15}, 0, 0},
      {"offset", "%OFA0.5B-0.25*%\n", 1.5, 1.75, 1.5, -0.25, {5, -2.5, 10, 2.5}, 0, 0},
      // Rotation, then mirror, then scale, then offset: (1, 2) -> (-2, 1)
      // -> (2, 1) -> (4, 1) -> (4.5, 1), whatever order the file gives; the
      // flash turned a quarter and then mirrored.
      {"all four", "%OFA0.5B0*%\n%SFA2B1*%\n%MIA1*%\n%IR90*%\n", 4.5, 1, 0.5, 1, {5, 0, 15, 5}, 1, 1},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(b.read("image.gbr", std::string(kHeader) + c.image + body, TAV_FORMAT_GERBER_274X), 0)
        << c.what << ": " << gen__err_ext_get(RD_ERR_SYNTAX);
    EXPECT_EQ(b.log, "") << c.what;
    auto v = b.features();
    ASSERT_EQ(v.size(), 3u) << c.what;
    EXPECT_EQ(v[0].x, tavtest::inch(c.pad_x)) << c.what;
    EXPECT_EQ(v[0].y, tavtest::inch(c.pad_y)) << c.what;
    EXPECT_EQ(v[0].flags.orient, c.orient) << c.what;
    EXPECT_EQ(v[0].flags.mirror, c.mirror) << c.what;
    EXPECT_EQ(v[1].xe, tavtest::inch(c.line_ex)) << c.what;
    EXPECT_EQ(v[1].ye, tavtest::inch(c.line_ey)) << c.what;
    mat_limits_struc box{};
    mat__cont_get_cont_limits(v[2].cont, &box);
    EXPECT_EQ(box.xmin, tavtest::inch(c.region[0] / 10)) << c.what;
    EXPECT_EQ(box.ymin, tavtest::inch(c.region[1] / 10)) << c.what;
    EXPECT_EQ(box.xmax, tavtest::inch(c.region[2] / 10)) << c.what;
    EXPECT_EQ(box.ymax, tavtest::inch(c.region[3] / 10)) << c.what;
    for (auto &f : v) dml__f_free(&f, 1);
  }
  // A negative image: a dark box of the image's extent under the features,
  // whose polarities are inverted.
  ASSERT_EQ(b.read("negative.gbr", std::string(kHeader) + "%IPNEG*%\n" + body + "%LPC*%\nX30000Y0D03*\n",
                   TAV_FORMAT_GERBER_274X),
            0);
  auto v = b.features();
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(v[0].flags.type, static_cast<unsigned>(DML_F_TYPE_SURFACE));
  EXPECT_EQ(v[0].flags.polarity, 0u);
  mat_limits_struc all{MAT_LIMITS_EMPTY, 0, 0, 0}, dark{};
  for (size_t k = 1; k < v.size(); k++) {
    mat_limits_struc one{};
    dml__f_limits(&v[k], &one);
    mat__trans_expand_limits(&all, &one);
  }
  mat__cont_get_cont_limits(v[0].cont, &dark);
  EXPECT_EQ(dark.xmin, all.xmin);
  EXPECT_EQ(dark.ymin, all.ymin);
  EXPECT_EQ(dark.xmax, all.xmax);
  EXPECT_EQ(dark.ymax, all.ymax);
  EXPECT_EQ(v[1].flags.type, static_cast<unsigned>(DML_F_TYPE_PAD));
  EXPECT_EQ(v[1].flags.polarity, 1u);   // dark flash: clear
  EXPECT_EQ(v[3].flags.polarity, 1u);
  EXPECT_EQ(v[4].flags.polarity, 0u);   // clear flash: dark
  EXPECT_EQ(v[4].x, tavtest::inch(3));
  for (auto &f : v) dml__f_free(&f, 1);
  // Values the format does not allow, and a result past the coordinate range.
  struct { const char *image, *error; } bad[] = {
      {"%IR45*%\n", "bad image rotation IR45 (line 3)"},
      {"%MIA2*%\n", "bad image mirror MIA2 (line 3)"},
      {"%SFA0B1*%\n", "bad image scale SFA0B1 (line 3)"},
      {"%OFQ1*%\n", "bad image statement OFQ1 (line 3)"},
      {"%OFA150B0*%\n%ADD11C,0.01*%\nD11*\nX990000Y0D03*\n", "image transformation out of range"},
  };
  for (const auto &c : bad) {
    EXPECT_EQ(b.read("bad_image.gbr", std::string(kHeader) + c.image + body, TAV_FORMAT_GERBER_274X), RD_ERR_SYNTAX)
        << c.image;
    EXPECT_NE(std::string(gen__err_ext_get(RD_ERR_SYNTAX)).find(c.error), std::string::npos)
        << c.image << ": " << gen__err_ext_get(RD_ERR_SYNTAX);
  }
}

TEST(ReadersInput, ExcellonZeroSetHeaderFormsCommentSizesAndRouts) {
  bench b;
  quiet q;
  struct hole_case {
    const char *name, *text;
    int type, x, y, size;
  } cases[] = {
      // G93 is the zero set: the holes after it count from there.
      {"zero_set.xln", "M48\nINCH,TZ\nT1C0.02\n%\nG93X10000Y10000\nT1\nX10000Y0\nM30\n", DML_F_TYPE_PAD, 20320000,
       10160000, 203200},
      {"m71_tz.xln", "M48\nM71,TZ\nT1C0.8\n%\nT1\nX1000Y2000\nM30\n", DML_F_TYPE_PAD, 400000, 800000, 320000},
      // A size that only a comment gives, in mils.
      {"comment_size.xln",
       ";T01 Holesize 1. = 12.000000 Tolerance = +0.000000/-0.000000 PLATED MILS Quantity = 1\n"
       "M48\nINCH,TZ\n%\nT01\nX10000Y10000\nM30\n",
       DML_F_TYPE_PAD, 10160000, 10160000, 121920},
      // Nothing after the program end is read.
      {"after_end.xln", "M48\nINCH,TZ\nT1C0.02\n%\nT1\nX10000Y0\nM30\nX20000Y0\n", DML_F_TYPE_PAD, 10160000, 0, 203200},
  };
  for (auto &c : cases) {
    ASSERT_EQ(b.read(c.name, c.text, TAV_FORMAT_EXC1, tav__iexc_identify), 0) << c.name << ": " << gen__err_ext_get(0);
    auto v = b.features();
    ASSERT_EQ(v.size(), 1u) << c.name;
    EXPECT_EQ(v[0].flags.type, static_cast<unsigned>(c.type)) << c.name;
    EXPECT_EQ(v[0].x, c.x) << c.name;
    EXPECT_EQ(v[0].y, c.y) << c.name;
    EXPECT_EQ(v[0].sym, c.size) << c.name;
  }
  // A rout program without header: a straight rout and two arcs, by
  // radius and by centre offsets.
  ASSERT_EQ(b.read("rout.xln",
                   "%\nG90\nT01\nG00X0Y0\nM15\nG01X20000Y0\nG02X40000Y0A10000\nG03X60000Y0I10000J0\nM16\nM30\n",
                   TAV_FORMAT_EXC1, tav__iexc_identify),
            0)
      << gen__err_ext_get(0);
  auto v = b.features();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].flags.type, static_cast<unsigned>(DML_F_TYPE_LINE));
  EXPECT_EQ(v[1].flags.type, static_cast<unsigned>(DML_F_TYPE_ARC));
  EXPECT_EQ(v[1].flags.cw, 1u);
  EXPECT_EQ(v[1].xc, 30480000);   // a half turn of radius 1 inch about (3, 0)
  EXPECT_EQ(v[1].yc, 0);
  EXPECT_EQ(v[2].flags.type, static_cast<unsigned>(DML_F_TYPE_ARC));
  EXPECT_EQ(v[2].flags.cw, 0u);
  EXPECT_EQ(v[2].xc, 50800000);
}

TEST(ReadersInput, ImageSetApertureWithWordsAfterItsName) {
  tavtest::temp_dir dir("rd_input_exci");
  dir.file("set.apt", "1=CIR15.5 POS 1.0000\n2=RC10x20 POS 1.0000\n");
  dir.file("top.img", "F . / . .\nF . 0 A A\n");
  int job = tavtest::make_job("rd_input_exci_job");
  quiet q;
  tav_inp_struc e;
  std::strncpy(e.lib.path, dir.str().c_str(), TAV_INP_PATH_LEN);
  e.lib.is_dir = 1;
  ASSERT_EQ(tav__exci_identify(job, &e, 1, 0), 0);
  ASSERT_EQ(e.user.identify, 1);
  int brk = 0;
  EXPECT_EQ(tav__exci_translate(job, &e, 1, 0, &brk), 0) << gen__err_ext_get(0);
  dml__data_close(job);
}

// Every Gerber and Excellon layer of the shared data folder keeps the limits
// of this table: recorded from this code at commit 4712929 (feature counts
// and limits) and checked by hand against the size a peer viewer gives each
// layer (gerbv's picture of the layer, in mils, in the last two columns; it
// rounds up to whole mils). The profile draws with a zero-size aperture: its
// lines carry the null symbol and count by their coordinates (the peer draws
// them as hairlines).
TEST(ReadersInput, RealLayersKeepTheirLimits) {
  TAVTEST_NEED_SHARED_DATA();
  std::string folder = tavtest::shared_data("gerber");
  const int E = INT32_MAX, F = INT32_MIN;   // no extent
  struct {
    const char *rel;
    int format, features, xmin, ymin, xmax, ymax, peer_w, peer_h;
  } layers[] = {
      {"eagle-newer/copper_bottom.gbr", TAV_FORMAT_GERBER_274X, 90, 406440, 132080, 24119840, 8097560, 2334, 785},
      {"eagle-newer/copper_top.gbr", TAV_FORMAT_GERBER_274X, 39, 3027680, 203200, 23977600, 7924800, 2063, 761},
      {"eagle-newer/drills.xln", TAV_FORMAT_EXC1, 39, 3393400, 304800, 23571200, 7823200, 1987, 741},
      {"eagle-newer/profile.gbr", TAV_FORMAT_GERBER_274X, 4, 0, 0, 24884000, 8504000, 2450, 838},
      {"eagle-newer/silkscreen_bottom.gbr", TAV_FORMAT_GERBER_274X, 20, 4495360, 1248640, 5156280, 2540000, 66, 128},
      {"eagle-newer/silkscreen_top.gbr", TAV_FORMAT_GERBER_274X, 2117, -30480, -30480, 27411680, 8158480, 2702, 807},
      {"eagle-newer/soldermask_bottom.gbr", TAV_FORMAT_GERBER_274X, 39, 2844800, 91440, 24160480, 8036560, 2099, 783},
      {"eagle-newer/soldermask_top.gbr", TAV_FORMAT_GERBER_274X, 39, 2987040, 162560, 24018240, 7965440, 2071, 769},
      {"eagle-newer/solderpaste_bottom.gbr", TAV_FORMAT_GERBER_274X, 0, E, E, F, F, 0, 0},
      {"eagle-newer/solderpaste_top.gbr", TAV_FORMAT_GERBER_274X, 0, E, E, F, F, 0, 0},
      {"pcb-rnd-power-art/power-art.asb", TAV_FORMAT_GERBER_274X, 0, E, E, F, F, 0, 0},
      {"pcb-rnd-power-art/power-art.ast", TAV_FORMAT_GERBER_274X, 1, 13766800, 95148400, 39573200, 95250000, 2541, 11},
      {"pcb-rnd-power-art/power-art.fab", TAV_FORMAT_GERBER_274X, 1847, -30480, -1224280, 59418220, 115194080, 5852,
       11459},
      {"pcb-rnd-power-art/power-art.gbl", TAV_FORMAT_GERBER_274X, 274, 9956800, 53848000, 46431200, 95199200, 3591, 4071},
      {"pcb-rnd-power-art/power-art.gbo", TAV_FORMAT_GERBER_274X, 1746, 14594840, 57724040, 63078360, 98943160, 4773,
       4058},
      {"pcb-rnd-power-art/power-art.gbp", TAV_FORMAT_GERBER_274X, 30, 9956800, 57221120, 33270342, 91616784, 2295, 3386},
      {"pcb-rnd-power-art/power-art.gbs", TAV_FORMAT_GERBER_274X, 107, 9906000, 55951120, 43515280, 94004079, 3309, 3746},
      {"pcb-rnd-power-art/power-art.gko", TAV_FORMAT_GERBER_274X, 36, 9906000, 51358800, 47091600, 97180400, 3661, 4511},
      {"pcb-rnd-power-art/power-art.gtl", TAV_FORMAT_GERBER_274X, 414, 9956800, 53848000, 46431200, 95199200, 3591, 4071},
      {"pcb-rnd-power-art/power-art.gto", TAV_FORMAT_GERBER_274X, 1634, 9159240, 55727600, 46471840, 93863160, 3673, 3754},
      {"pcb-rnd-power-art/power-art.gtp", TAV_FORMAT_GERBER_274X, 64, 9956800, 57221120, 35758323, 91318080, 2540, 3357},
      {"pcb-rnd-power-art/power-art.gts", TAV_FORMAT_GERBER_274X, 141, 9906000, 55951120, 43515280, 94004079, 3309, 3746},
      {"pcb-rnd-power-art/power-art.xln", TAV_FORMAT_EXC1, 88, 15941040, 56073040, 43276520, 93771720, 2691, 3711},
  };
  bench b;
  quiet q;
  size_t walked = 0;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(folder)) {
    std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || ext == ".gbrjob" || entry.path().filename() == "LICENSE" ||
        entry.path().filename() == "README")
      continue;
    std::string rel = std::filesystem::relative(entry.path(), folder).string();
    const auto *row = std::find_if(std::begin(layers), std::end(layers), [&](const auto &l) { return rel == l.rel; });
    ASSERT_NE(row, std::end(layers)) << rel << " is not in the table";
    walked++;
    tav_inp_struc e;
    std::strncpy(e.lib.path, entry.path().c_str(), TAV_INP_PATH_LEN);
    tav__axy_get_params(e.lib.path, 0, &e.lib.axy);
    ASSERT_EQ(tav__iexc_identify(b.job, &e, 1, 0), 0);
    if (!e.user.identify) {
      ASSERT_EQ(tav__i274x_identify(b.job, &e, 1, 0), 0);
    }
    ASSERT_EQ(e.user.format, row->format) << rel;
    e.layer.target = b.lyr;
    dml__f_lyr_trunc(b.lyr);
    int brk = 0;
    int s = row->format == TAV_FORMAT_EXC1 ? tav__iexc_translate(b.job, &e, 1, 0, &brk)
                                           : tav__i274x_translate(b.job, &e, 1, 0, &brk);
    ASSERT_EQ(s, 0) << rel << ": " << gen__err_ext_get(s);
    int count = 0;
    dml__f_count(b.lyr, &count);
    EXPECT_EQ(count, row->features) << rel;
    mat_limits_struc box{};
    dml__f_lyr_limits(b.lyr, &box);
    EXPECT_EQ(box.xmin, row->xmin) << rel;
    EXPECT_EQ(box.ymin, row->ymin) << rel;
    EXPECT_EQ(box.xmax, row->xmax) << rel;
    EXPECT_EQ(box.ymax, row->ymax) << rel;
    if (row->peer_w > 0) {
      EXPECT_NEAR((box.xmax - box.xmin) / 10160.0, row->peer_w, 1.0) << rel;
      EXPECT_NEAR((box.ymax - box.ymin) / 10160.0, row->peer_h, 1.0) << rel;
    }
  }
  EXPECT_EQ(walked, std::size(layers));
}

// A pipe, or a device reached through a link, in an input folder is listed
// with a message and never opened: identification of the folder ends.
TEST(ReadersInput, OnlyRegularFilesAreInput) {
  tavtest::temp_dir dir("rd_input_fifo");
  dir.file("top.gbr", std::string(kHeader) + "%ADD10C,0.01*%\nD10*\nX0Y0D03*\nM02*\n");
  ASSERT_EQ(mkfifo((dir.path / "pipe.gbr").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir.path / "zero.drl");
  std::string log = tavtest::temp_path("rd_input_fifo.log");   // outside the input folder
  quiet q;
  gen__log_set_file(log.c_str());
  tavtest::entry_list l;
  ASSERT_EQ(tav__inp_create(dir.str().c_str(), 0, &l.inp, &l.num), 0);
  int brk = 0;
  EXPECT_EQ(tav__inp_identify(1, &l.inp, &l.num, 0, 0, nullptr, "", 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, &brk), 0);
  gen__log_set_file(nullptr);
  std::string text = tavtest::read_file(log);
  std::remove(log.c_str());
  ASSERT_EQ(l.num, 2);   // the folder and top.gbr
  EXPECT_EQ(l.inp[1].user.format, TAV_FORMAT_GERBER_274X);
  EXPECT_NE(text.find("not a regular file, skipped - " + dir.str() + "/pipe.gbr"), std::string::npos) << text;
  EXPECT_NE(text.find("not a regular file, skipped - " + dir.str() + "/zero.drl"), std::string::npos) << text;
}

// Two files whose names give one layer name (the same name in two folders,
// or names that differ in case only) go into two layers: the second takes
// the unique form of the name, with a warning.
TEST(ReadersInput, LayerNameClashesNeverOverwrite) {
  tavtest::temp_dir dir("rd_input_clash");
  std::string one = std::string(kHeader) + "%ADD10C,0.01*%\nD10*\nX0Y0D03*\nM02*\n";
  std::string two = std::string(kHeader) + "%ADD10C,0.01*%\nD10*\nX0Y0D03*\nX10000Y0D03*\nM02*\n";
  dir.file("a/top.gbr", one);
  dir.file("b/top.gbr", two);
  dir.file("BOT.GBR", one);
  dir.file("bot.gbr", two);
  int job = tavtest::make_job("rd_input_clash_job");
  int step = tavtest::make_step(job, "pcb");
  quiet q;
  tavtest::entry_list l;
  ASSERT_EQ(tav__inp_create(dir.str().c_str(), 0, &l.inp, &l.num), 0);
  int brk = 0;
  ASSERT_EQ(tav__inp_identify(1, &l.inp, &l.num, 0, 0, nullptr, "", 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, &brk), 0);
  ASSERT_EQ(tav__inp_translate(job, step, 0, l.inp, l.num, nullptr, nullptr, &brk), 0);
  std::vector<std::string> names;
  std::vector<int> counts;
  for (int i = 0; i < l.num; i++) {
    if (l.inp[i].lib.is_dir) continue;
    EXPECT_EQ(l.inp[i].status, 0) << l.inp[i].lib.path;
    names.push_back(l.inp[i].layer.name);
    int n = 0;
    dml__f_count(tavtest::layer_of(step, l.inp[i].layer.name), &n);
    counts.push_back(n);
  }
  ASSERT_EQ(names.size(), 4u);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end()) << "two files share a layer";
  std::sort(counts.begin(), counts.end());
  EXPECT_EQ(counts, (std::vector<int>{1, 1, 2, 2}));   // each file's own features
  dml__data_close(job);
}

// An IPC-D-356 netlist is recognised however long its header is.
TEST(ReadersInput, NetlistsWithLongHeadersAreRecognised) {
  tavtest::temp_dir dir("rd_input_356");
  std::string header;
  for (int i = 0; i < 300; i++) header += "C  design note " + std::to_string(i) + "\n";
  std::string records = "P  JOB   demo\n317GND       VIA   D0300PA00X 012000Y 034000X0600Y0600R000 S3\n999\n";
  struct { const char *name; std::string text; int format; } cases[] = {
      {"long.ipc", header + records, TAV_FORMAT_IPC356},
      {"text.ipc", header + "this is no record\n" + records, -1},
      {"header_only.ipc", header, -1},
  };
  for (auto &c : cases) {
    tav_inp_struc e;
    std::string path = dir.file(c.name, c.text);
    std::strncpy(e.lib.path, path.c_str(), TAV_INP_PATH_LEN);
    ASSERT_EQ(tav__inet_identify(1, &e, 1, 0), 0);
    EXPECT_EQ(e.user.identify, c.format >= 0 ? 1 : 0) << c.name;
    if (c.format >= 0) {
      EXPECT_EQ(e.user.format, c.format) << c.name;
    }
  }
}

// A plane drawn as one region whose holes hang on cut-ins (each cut drawn
// up and retraced back) is an island with its holes: the cuts add no area.
TEST(ReadersInput, CutInRegionsBecomeAnIslandWithHoles) {
  bench b;
  quiet q;
  std::string text = std::string("%FSLAX25Y25*%\n%MOIN*%\n%ADD10C,0.01*%\nG75*\nG01*\nG36*\nX0Y0D02*\n");
  const int cols = 6, rows = 5, r = 5000, pitch = 100000;
  for (int c = 1; c <= cols; c++) {
    int x = c * pitch;
    text += "G01X" + std::to_string(x) + "Y0D01*\n";
    for (int k = 1; k <= rows; k++) {
      text += "G01X" + std::to_string(x) + "Y" + std::to_string(k * pitch - r) + "D01*\n";
      text += "G03X" + std::to_string(x) + "Y" + std::to_string(k * pitch - r) + "I0J" + std::to_string(r) + "D01*\n";
    }
    for (int k = rows - 1; k >= 0; k--)
      text += "G01X" + std::to_string(x) + "Y" + std::to_string(k ? k * pitch - r : 0) + "D01*\n";
  }
  text += "G01X1000000Y0D01*\nX1000000Y1000000D01*\nX0Y1000000D01*\nX0Y0D01*\nG37*\nM02*\n";
  ASSERT_EQ(b.read("plane.gbr", text, TAV_FORMAT_GERBER_274X), 0) << gen__err_ext_get(0);
  auto v = b.features();
  ASSERT_EQ(v.size(), 1u);
  int holes = 0, islands = 0;
  mat__cont_holes_isls(v[0].cont, &holes, &islands);
  EXPECT_EQ(islands, 1);
  EXPECT_EQ(holes, cols * rows);
  double area = 0;
  mat__cont_area(v[0].cont, &area);
  const double pi = std::acos(-1.0), side = 10 * 10160000.0, radius = 0.05 * 10160000.0;
  EXPECT_NEAR(std::fabs(area) / (side * side - cols * rows * pi * radius * radius), 1.0, 1e-3);
  dml__f_free(&v[0], 1);
}

// A region of thousands of edges that is one simple outline (a comb) takes
// the direct road past the union and gives what the union gives: one
// island of the comb's area within the comb's box.
TEST(ReadersInput, LargeSimpleRegionsAsTheUnionGivesThem) {
  bench b;
  quiet q;
  const int teeth = 3000;   // 12,006 edges
  std::string text = "%FSLAX25Y25*%\n%MOIN*%\nG01*\nG36*\nX0Y0D02*\nX1000000Y0D01*\nX1000000Y100000D01*\n";
  const long pitch = 1000000 / (teeth + 1), w = pitch / 2;
  for (int k = teeth; k >= 1; k--) {
    long x = k * pitch;
    text += "X" + std::to_string(x + w / 2) + "Y100000D01*\nX" + std::to_string(x + w / 2) + "Y300000D01*\nX" +
            std::to_string(x - w / 2) + "Y300000D01*\nX" + std::to_string(x - w / 2) + "Y100000D01*\n";
  }
  text += "X0Y100000D01*\nX0Y0D01*\nG37*\nM02*\n";
  double areas[2] = {0, 0};
  mat_limits_struc boxes[2] = {};
  for (int road = 0; road < 2; road++) {
    matx::set_simple_inh(road == 0);
    unsigned long direct = matx::simple_inh_count();
    int s = b.read("comb.gbr", text, TAV_FORMAT_GERBER_274X);
    matx::set_simple_inh(true);
    ASSERT_EQ(s, 0) << b.log;
    EXPECT_EQ(matx::simple_inh_count() - direct, road == 0 ? 1u : 0u);
    auto v = b.features();
    ASSERT_EQ(v.size(), 1u);
    ASSERT_EQ(v[0].flags.type, static_cast<unsigned>(DML_F_TYPE_SURFACE));
    int islands = 0;
    mat__cont_get_nislands(v[0].cont, &islands);
    EXPECT_EQ(islands, 1) << road;
    mat__cont_area(v[0].cont, &areas[road]);
    mat__cont_get_cont_limits(v[0].cont, &boxes[road]);
    dml__f_free(&v[0], 1);
  }
  const double unit = 101.6;   // database units of 0.00001 inch
  double want = (1000000.0 * 100000 + teeth * 200000.0 * (w / 2 * 2)) * unit * unit;
  EXPECT_NEAR(std::fabs(areas[0]), want, want * 1e-9);
  EXPECT_NEAR(std::fabs(areas[1]), std::fabs(areas[0]), want * 1e-9);
  EXPECT_EQ(boxes[0].xmin, boxes[1].xmin);
  EXPECT_EQ(boxes[0].ymax, boxes[1].ymax);
  EXPECT_EQ(boxes[0].xmax, 101600000);
  EXPECT_EQ(boxes[0].ymax, 30480000);
}

// Apertures with a hole: a round one is a donut, other shapes a symbol of
// the shape with the hole cleared from its centre.
TEST(ReadersInput, AperturesWithHoles) {
  bench b;
  quiet q;
  ASSERT_EQ(b.read("holes.gbr",
                   std::string(kHeader) + "%ADD10C,0.05X0.02*%\n%ADD11R,0.05X0.04X0.01*%\n%ADD12P,0.06X6X0X0.02*%\n"
                                          "D10*\nX0Y0D03*\nD11*\nX10000Y0D03*\nD12*\nX20000Y0D03*\n",
                   TAV_FORMAT_GERBER_274X),
            0)
      << gen__err_ext_get(0);
  EXPECT_EQ(b.log, "");
  auto v = b.features();
  ASSERT_EQ(v.size(), 3u);
  char name[DML_NAME_LEN + 1] = "";
  dml__fsym_fsym2name(name, 0, v[0].flags.sym_type, v[0].sym);
  EXPECT_STREQ(name, "donut_r50x20");
  for (int k = 1; k < 3; k++) {
    ASSERT_EQ(v[k].flags.sym_type, static_cast<unsigned>(DML_F_SYM_LIB));
    int n = 0;
    dml__f_count(v[k].sym, &n);
    ASSERT_EQ(n, 2) << k;
    dml_feat_struc cut = tavtest::get_feature(v[k].sym, 1);
    EXPECT_EQ(cut.flags.polarity, 1u) << k;   // the hole, clear
    dml__fsym_fsym2name(name, 0, cut.flags.sym_type, cut.sym);
    EXPECT_STREQ(name, k == 1 ? "r10" : "r20");
  }
}

// A drill program of fixed-width 8-digit inch coordinates that states no
// digit split: the analysis guesses 2.6, which puts the holes ten times too
// close to the origin; the Gerber layer of its folder shows 3.5 fits.
TEST(ReadersInput, DigitSplitOfADrillProgramFitsItsFolder) {
  tavtest::temp_dir dir("rd_input_split");
  std::string gbr = std::string(kHeader) + "%ADD10C,0.06*%\nD10*\n", drl = "M48\nINCH\nT1C0.035\n%\nT1\n";
  const int pts[][2] = {{5000, 5000}, {25000, 5000}, {25000, 30000}, {12000, 18000}};
  for (auto &p : pts) {
    gbr += "X" + std::to_string(p[0]) + "Y" + std::to_string(p[1]) + "D03*\n";
    char line[40];
    std::snprintf(line, sizeof line, "X%08dY%08d\n", p[0] * 10, p[1] * 10);   // 3.5: 0.5 inch is 00050000
    drl += line;
  }
  dir.file("top.gbr", gbr + "M02*\n");
  dir.file("holes.drl", drl + "M30\n");
  dir.file("alone/holes.drl", drl + "M30\n");   // no layer beside it: the guess stays
  std::string log = tavtest::temp_path("rd_input_split.log");
  quiet q;
  gen__log_set_file(log.c_str());
  tavtest::entry_list l;
  ASSERT_EQ(tav__inp_create(dir.str().c_str(), 0, &l.inp, &l.num), 0);
  int brk = 0;
  ASSERT_EQ(tav__inp_identify(1, &l.inp, &l.num, 0, 0, nullptr, "", 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, &brk), 0);
  gen__log_set_file(nullptr);
  std::string text = tavtest::read_file(log);
  std::remove(log.c_str());
  const tav_inp_struc *fitted = nullptr, *alone = nullptr;
  for (int i = 0; i < l.num; i++) {
    std::string p = l.inp[i].lib.path;
    if (p == dir / "holes.drl") fitted = &l.inp[i];
    if (p == dir / "alone/holes.drl") alone = &l.inp[i];
  }
  ASSERT_TRUE(fitted && alone);
  EXPECT_EQ(fitted->user.format, TAV_FORMAT_EXC1);
  EXPECT_EQ(fitted->lib.axy.nf[0], 3);
  EXPECT_EQ(fitted->lib.axy.nf[1], 5);
  EXPECT_EQ(alone->lib.axy.nf[0], 2);
  EXPECT_EQ(alone->lib.axy.nf[1], 6);
  EXPECT_NE(text.find("digit split 3.5 instead of 2.6 fits the other layers of the folder - " + (dir / "holes.drl")),
            std::string::npos)
      << text;
}

// Identifies the files of path (a folder or one file); the entries and the
// log of identification.
struct identified {
  tavtest::entry_list l;
  std::string log;
  explicit identified(const std::string &path) {
    std::string log_path = tavtest::temp_path("rd_input_ident.log");
    quiet q;
    gen__log_set_file(log_path.c_str());
    EXPECT_EQ(tav__inp_create(path.c_str(), 0, &l.inp, &l.num), 0);
    int brk = 0;
    EXPECT_EQ(tav__inp_identify(1, &l.inp, &l.num, 0, 0, nullptr, "", 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, &brk), 0);
    gen__log_set_file(nullptr);
    log = tavtest::read_file(log_path);
    std::remove(log_path.c_str());
  }
  const tav_inp_struc *find(const std::string &path) const {
    for (int i = 0; i < l.num; i++)
      if (path == l.inp[i].lib.path) return &l.inp[i];
    return nullptr;
  }
};

// A program that states its format keeps it in a folder of other programs;
// one that states nothing takes its folder's format, with a warning naming
// both; a drill parameter file beside a program states its format.
TEST(ReadersInput, StatedNumberFormatsSurviveUnification) {
  tavtest::temp_dir dir("rd_input_unify");
  std::string big = "M48\nT1C0.035\n%\nT1\n";
  for (int k = 0; k < 200; k++) big += "X" + std::to_string(10000 + k * 37) + "Y" + std::to_string(20000 + k * 11) + "\n";
  dir.file("a/big.drl", big + "M30\n");
  dir.file("a/metric.drl", "M48\nMETRIC,0000.00\nT1C0.8\n%\nT1\nX+004398Y+003842\nX+004207Y+003858\nM30\n");
  dir.file("a/guess.drl", "M48\nT1C0.8\n%\nT1\nX004398Y003842\nX-4207Y3858\nM30\n");
  dir.file("b/holes.drl", "M48\nT1C0.012\n%\nT1\nX029100Y011200\nX015000Y008000\nM30\n");
  dir.file("b/nc_param.txt", "INTEGER-PLACES         3\nDECIMAL-PLACES         3\nOUTPUT-UNITS           METRIC\n"
                             "SUPPRESS-LEAD-ZEROES   NO\nSUPPRESS-TRAIL-ZEROES  NO\n");
  identified id(dir.str());
  struct {
    const char *rel;
    int units, nf0, nf1;
  } want[] = {
      {"a/metric.drl", 1, 4, 2},   // its own METRIC,0000.00
      {"a/big.drl", 0, 2, 4},
      {"a/guess.drl", 0, 2, 4},    // the folder's
      {"b/holes.drl", 1, 3, 3},    // the parameter file's
  };
  for (const auto &w : want) {
    const tav_inp_struc *e = id.find(dir / w.rel);
    ASSERT_TRUE(e) << w.rel;
    EXPECT_EQ(e->lib.axy.units, w.units) << w.rel;
    EXPECT_EQ(e->lib.axy.nf[0], w.nf0) << w.rel;
    EXPECT_EQ(e->lib.axy.nf[1], w.nf1) << w.rel;
  }
  EXPECT_EQ(id.log.find(dir / "a/metric.drl"), std::string::npos) << id.log;
  EXPECT_NE(id.log.find("Parameters of this file " + (dir / "a/guess.drl") +
                        " were altered to match the same formats files. 2.4 inch, leading zeroes omitted, absolute "
                        "instead of 2.4 inch, trailing zeroes omitted, absolute"),
            std::string::npos)
      << id.log;
  EXPECT_NE(id.log.find("format 3.3 mm, no zeroes omitted, absolute of " + (dir / "b") + "/nc_param.txt instead of "),
            std::string::npos)
      << id.log;
}

// Real drill programs that state their format, or whose writer's parameter
// file does, read with their folders as they read alone.
TEST(ReadersInput, RealDrillProgramsReadWithTheirFolderAsAlone) {
  TAVTEST_NEED_SHARED_DATA();
  for (const char *rel : {"real/diptrace/panel.drl", "real/allegro/ncdrill-1-4.drl", "real/allegro/08_057494d.rou"}) {
    std::string path = tavtest::shared_data(rel);
    identified folder(std::filesystem::path(path).parent_path().string()), alone(path);
    const tav_inp_struc *f = folder.find(path), *a = alone.find(path);
    ASSERT_TRUE(f && a) << rel;
    EXPECT_EQ(f->user.format, a->user.format) << rel;
    EXPECT_EQ(f->lib.axy.units, a->lib.axy.units) << rel;
    EXPECT_EQ(f->lib.axy.nf[0], a->lib.axy.nf[0]) << rel;
    EXPECT_EQ(f->lib.axy.nf[1], a->lib.axy.nf[1]) << rel;
    EXPECT_EQ(f->lib.axy.zeroes, a->lib.axy.zeroes) << rel;
  }
  // The DipTrace panel program is in millimetres with two decimals; the
  // Allegro programs are 2.4 inch as their parameter file says.
  identified panel(tavtest::shared_data("real/diptrace/panel.drl"));
  const tav_inp_struc *p = panel.find(tavtest::shared_data("real/diptrace/panel.drl"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->lib.axy.units, 1);
  EXPECT_EQ(p->lib.axy.nf[1], 2);
  identified allegro(tavtest::shared_data("real/allegro"));
  const tav_inp_struc *d = allegro.find(tavtest::shared_data("real/allegro/ncdrill-1-4.drl"));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->lib.axy.nf[0], 2);
  EXPECT_EQ(d->lib.axy.nf[1], 4);
}

// The moire macro primitive: rings inward from the outer diameter (the last
// one a disc when it has no room for its hole) and the two crosshair bars.
TEST(ReadersInput, MoirePrimitiveIsDrawn) {
  bench b;
  quiet q;
  ASSERT_EQ(b.read("moire.gbr",
                   std::string(kHeader) + "%AMTARGET*6,0,0,0.5,0.05,0.05,3,0.01,0.6,0*%\n%ADD10TARGET*%\nD10*\nX0Y0D03*\n",
                   TAV_FORMAT_GERBER_274X),
            0)
      << gen__err_ext_get(0);
  EXPECT_EQ(b.log, "");
  auto v = b.features();
  ASSERT_EQ(v.size(), 1u);
  ASSERT_EQ(v[0].flags.sym_type, static_cast<unsigned>(DML_F_SYM_LIB));
  int n = 0;
  dml__f_count(v[0].sym, &n);
  ASSERT_EQ(n, 5);   // three rings and two bars
  std::vector<std::string> names;
  for (int k = 0; k < 2; k++) {
    dml_feat_struc f = tavtest::get_feature(v[0].sym, k);
    char name[DML_NAME_LEN + 1] = "";
    dml__fsym_fsym2name(name, 0, f.flags.sym_type, f.sym);
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"donut_r500x400", "donut_r300x200"}));
  dml_feat_struc disc = tavtest::get_feature(v[0].sym, 2);   // 0.1 inch across, no room for a hole
  EXPECT_EQ(disc.flags.type, static_cast<unsigned>(DML_F_TYPE_SURFACE));
  mat_limits_struc disc_box{};
  mat__cont_get_cont_limits(disc.cont, &disc_box);
  EXPECT_EQ(disc_box.xmax - disc_box.xmin, 1016000);
  dml__f_free(&disc, 1);
  mat_limits_struc box{};
  dml__f_lyr_limits(v[0].sym, &box);
  EXPECT_EQ(box.xmax - box.xmin, 6096000);   // the crosshair, 0.6 inch
}
