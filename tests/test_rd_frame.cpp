// Reader frame and number codec: checked 32-bit arithmetic and integer
// parsing, the number format's parse and format pair, progress by chunks
// with the stop flag, the first syntax error with its line, warn-once,
// entry checks, and the edges-to-contour sequence; then the same rules as
// the Gerber and Excellon readers apply them to files.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "axy/axy.h"
#include "builder.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "data.h"
#include "files.h"
#include "input_files.h"
#include "mat/mat.h"
#include "readers/rd_frame.h"
#include "readers/readers.h"
#include "tav_inp.h"

namespace {

struct quiet {
  quiet() { gen__log_set_quiet(1); }
  ~quiet() { gen__log_set_quiet(0); }
};

tav_axy_struc format(int zeroes, int units, int nf0, int nf1, int decimal = 0) {
  tav_axy_struc a;
  a.zeroes = zeroes;
  a.units = units;
  a.nf[0] = nf0;
  a.nf[1] = nf1;
  a.decimal = static_cast<unsigned char>(decimal);
  return a;
}

} // namespace

TEST(ReaderFrame, CheckedArithmeticRefusesWhatLeaves32Bits) {
  int v = 7;
  EXPECT_TRUE(rd::add32(INT_MAX - 1, 1, &v));
  EXPECT_EQ(v, INT_MAX);
  EXPECT_FALSE(rd::add32(INT_MAX, 1, &v));
  EXPECT_FALSE(rd::add32(INT_MIN, -1, &v));
  EXPECT_EQ(v, INT_MAX);   // untouched by a refused sum
  EXPECT_TRUE(rd::mul32(-65536, 32768, &v));
  EXPECT_EQ(v, INT_MIN);
  EXPECT_FALSE(rd::mul32(65536, 32768, &v));
  EXPECT_FALSE(rd::mul32(INT64_MAX, 2, &v));   // no wrap inside 64 bits either
  EXPECT_TRUE(rd::round32(-2.5, &v));
  EXPECT_EQ(v, -3);   // half away from zero
  EXPECT_FALSE(rd::round32(2147483647.6, &v));
  EXPECT_FALSE(rd::round32(std::nan(""), &v));

  struct { const char *text; bool ok; int value; } ints[] = {
      {"0", true, 0},        {"007", true, 7},   {"+12", true, 12},          {"-2147483648", true, INT_MIN},
      {"2147483647", true, INT_MAX}, {"2147483648", false, 0}, {"99999999999999999999", false, 0},
      {"", false, 0},        {"-", false, 0},    {"1.5", false, 0},          {" 1", false, 0},
      {"1a", false, 0},
  };
  for (auto &c : ints) {
    int n = -99;
    EXPECT_EQ(rd::parse_int(std::string(c.text), &n), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(n, c.value) << c.text;
    }
  }
}

TEST(ReaderFrame, NumberCodecParsesByTheFormat) {
  struct {
    tav_axy_struc fmt;
    const char *text;
    int status, db;
  } cases[] = {
      {format(1, 0, 2, 4, 0), "10000", 0, 10160000},      // leading zeroes omitted: 1.0000 inch
      {format(1, 0, 2, 4, 0), "-5", 0, -5080},
      {format(2, 0, 2, 4, 0), "01", 0, 10160000},         // trailing omitted: 01[0000]
      {format(2, 0, 2, 4, 0), "015", 0, 15240000},
      {format(0, 1, 3, 3, 0), "001500", 0, 600000},       // 1.500 mm
      {format(1, 1, 3, 3, 0), "1.5", 0, 600000},          // a point is read as written
      {format(1, 0, 2, 4, 0), "+.5", 0, 5080000},
      {format(1, 0, 2, 6, 0), "1", 0, 10},                // 0.000001 inch = 10.16 units
      {format(1, 0, 2, 6, 0), "-1", 0, -10},
      {format(1, 0, 2, 6, 0), "15", 0, 152},              // 152.4
      {format(1, 1, 4, 6, 0), "0.00000125", 0, 1},        // 0.5 unit rounds away from zero
      {tav_axy_plain(0), "2", 0, 20320000},               // sizes: 2 inch as written
      {format(1, 0, 6, 6, 0), "999999999999", AXY_ERR_NUMBER, 0},   // past 32 bits
      {format(1, 0, 2, 4, 0), "1.2.3", AXY_ERR_NUMBER, 0},
      {format(1, 0, 2, 4, 0), "", AXY_ERR_NUMBER, 0},
      {format(1, 0, 2, 4, 0), "-", AXY_ERR_NUMBER, 0},
      {format(1, 0, 2, 4, 0), "1e3", AXY_ERR_NUMBER, 0},
  };
  for (auto &c : cases) {
    int db = 12345;
    EXPECT_EQ(tav__axy_num2db(c.text, std::strlen(c.text), &c.fmt, &db), c.status) << c.text;
    if (c.status == 0) {
      EXPECT_EQ(db, c.db) << c.text;
    }
  }
}

TEST(ReaderFrame, NumberCodecFormatsWhatItParses) {
  struct {
    tav_axy_struc fmt;
    int db;
    const char *text;
  } cases[] = {
      {format(0, 0, 2, 4, 0), 10160000, "010000"},
      {format(1, 0, 2, 4, 0), 10160000, "10000"},
      {format(2, 0, 2, 4, 0), 10160000, "01"},
      {format(2, 0, 2, 4, 0), 0, "0"},
      {format(1, 0, 2, 4, 0), 0, "0"},
      {format(1, 0, 2, 4, 0), -5080, "-5"},
      {format(0, 1, 3, 3, 1), 600000, "1.500"},
      {format(0, 1, 3, 3, 1), -200, "-0.001"},   // 0.0005 mm rounds away from zero
      {format(0, 0, 2, 0, 1), 10160000, "1"},
  };
  for (auto &c : cases) {
    char out[40];
    ASSERT_EQ(tav__axy_db2num(c.db, &c.fmt, out, sizeof out), 0) << c.text;
    EXPECT_STREQ(out, c.text);
  }
  // Every format reads back what it wrote, to its resolution.
  const tav_axy_struc formats[] = {format(0, 0, 2, 4), format(1, 0, 2, 5), format(2, 0, 3, 5), format(1, 1, 3, 3),
                                   format(2, 1, 4, 4), format(0, 1, 3, 3, 1)};
  const int values[] = {0, 1, -1, 5079, 5080, -12345678, 254000, 99999999, 399000000, -399000000};
  for (const auto &f : formats)
    for (int v : values) {
      char out[40];
      ASSERT_EQ(tav__axy_db2num(v, &f, out, sizeof out), 0) << v;
      int back = 0;
      ASSERT_EQ(tav__axy_num2db(out, std::strlen(out), &f, &back), 0) << out;
      double step = static_cast<double>(tav_axy_db_per_unit(f.units));
      for (int k = 0; k < f.nf[1]; k++) step /= 10;
      EXPECT_LE(std::abs(static_cast<double>(back) - v), step / 2 + 1) << out;
    }
  // A value the format has no digits for, or no room in out, is refused.
  char small[4];
  tav_axy_struc f24 = format(1, 0, 2, 4);
  EXPECT_EQ(tav__axy_db2num(1016000000, &f24, small, sizeof small), AXY_ERR_NUMBER);   // 100 inch
  EXPECT_EQ(tav__axy_db2num(10160000, &f24, small, sizeof small), AXY_ERR_NUMBER);     // "10000" does not fit
}

TEST(ReaderFrame, ProgressStepsByChunksAndSeesTheStopFlag) {
  int stop = 0;
  {
    rd::progress bar("frame test", 10000, 4000, &stop);   // steps at 0, 4000, 8000
    gen__com_progress_stop_at(2);
    EXPECT_FALSE(bar.at(0, "step"));
    EXPECT_FALSE(bar.at(3999, "step"));   // inside the first chunk: no step
    EXPECT_TRUE(bar.at(4000, "step"));    // the second step raises the flag
    gen__com_progress_stop_at(0);
    EXPECT_EQ(gen__com_progress_depth(), 1);
  }
  EXPECT_EQ(gen__com_progress_depth(), 0);   // closed when the bar goes
  EXPECT_EQ(stop, 1);
  gen__com_progress_stop_at(1);
  {
    rd::progress off("frame test", 10000, 4000, nullptr, false);
    EXPECT_FALSE(off.at(0, "step"));   // shows nothing, opens no step, never stops
    EXPECT_EQ(gen__com_progress_depth(), 0);
  }
  gen__com_progress_stop_at(0);
}

TEST(ReaderFrame, FirstSyntaxErrorWithItsLineAndWarningsOnce) {
  tavtest::temp_dir dir("rd_frame_log");
  std::string log = (dir.path / "log.txt").string();
  quiet q;
  gen__log_set_file(log.c_str());
  rd::frame f;
  f.path = "board.gbr";
  EXPECT_EQ(f.finish(), 0);
  f.warn_once("regions are dropped");
  f.line = 12;
  EXPECT_FALSE(f.syntax("bad coordinate X1.2.3"));
  f.line = 30;
  EXPECT_EQ(f.fail("unknown word Q5"), 0);   // a later error does not replace the first
  f.warn_once("regions are dropped");
  f.warn_once("image statement IR is not applied");
  gen__log_set_file(nullptr);
  EXPECT_TRUE(f.failed());
  EXPECT_EQ(f.error, "bad coordinate X1.2.3 (line 12)");
  EXPECT_EQ(f.finish(), RD_ERR_SYNTAX);
  EXPECT_STREQ(gen__err_ext_get(RD_ERR_SYNTAX), "bad coordinate X1.2.3 (line 12) - board.gbr");
  std::string text = tavtest::read_file(log);
  EXPECT_EQ(text, "WARNING: regions are dropped - board.gbr\nWARNING: image statement IR is not applied - board.gbr\n");
}

TEST(ReaderFrame, EntryChecksGiveTheModulesInternalStatus) {
  quiet q;
  tav_inp_struc e;
  int brk = 5;
  auto gerber = [](int f) { return f == TAV_FORMAT_GERBER_274X; };
  EXPECT_EQ(rd::check_entry(&e, 1, 0, &brk, gerber, 307001, __FILE__, __LINE__), 307001);   // not identified
  e.user.identify = 1;
  e.user.visible = 1;
  e.user.format = TAV_FORMAT_EXC1;
  EXPECT_EQ(rd::check_entry(&e, 1, 0, &brk, gerber, RD_ERR_INTERNAL, __FILE__, __LINE__), RD_ERR_INTERNAL);
  e.user.format = TAV_FORMAT_GERBER_274X;
  EXPECT_EQ(rd::check_entry(&e, 1, 1, &brk, gerber, RD_ERR_INTERNAL, __FILE__, __LINE__), RD_ERR_INTERNAL);
  EXPECT_EQ(rd::check_entry(&e, 1, 0, nullptr, gerber, RD_ERR_INTERNAL, __FILE__, __LINE__), RD_ERR_INTERNAL);
  EXPECT_EQ(rd::check_entry(&e, 1, 0, &brk, gerber, RD_ERR_INTERNAL, __FILE__, __LINE__), 0);
  EXPECT_EQ(brk, 0);
}

TEST(ReaderFrame, EdgesBecomeOneContourOrAreRefused) {
  auto seg = [](int xs, int ys, int xe, int ye) {
    mat_shape_struc s{};
    s.type = MAT_SHAPE_SEG;
    s.seg = {xs, ys, xe, ye, 0, 0, 0, 0};
    return s;
  };
  mat_shape_struc square[] = {seg(0, 0, 100, 0), seg(100, 0, 100, 100), seg(100, 100, 0, 100), seg(0, 100, 0, 0)};
  mat_cont_struc *c = nullptr;
  ASSERT_EQ(mat__cont_from_shapes(square, 4, &c), 0);
  ASSERT_NE(c, nullptr);
  int kind = 0, holes = -1, islands = -1;
  mat__cont_get_type(c, &kind);
  mat__cont_holes_isls(c, &holes, &islands);
  EXPECT_EQ(kind, MAT_CONT_INH);
  EXPECT_EQ(islands, 1);
  EXPECT_EQ(holes, 0);
  mat__cont_free(c);
  // Back and forth along one line encloses nothing.
  mat_shape_struc flat[] = {seg(0, 0, 100, 0), seg(100, 0, 0, 0)};
  c = reinterpret_cast<mat_cont_struc *>(&kind);
  EXPECT_EQ(mat__cont_from_shapes(flat, 2, &c), MAT_ERR_GEOM);
  EXPECT_EQ(c, nullptr);
}

// The frame's rules as the readers apply them: the first of two errors is
// reported with its line, a coordinate sum past 32 bits is refused, a
// warning is given once, and a stop ends the reading.
TEST(ReaderFrame, ReadersReportTheFirstErrorAndRefuseOverflow) {
  tavtest::temp_dir dir("rd_frame_readers");
  int job = tavtest::make_job("rd_frame_job");
  int lyr = tavtest::make_layer(tavtest::make_step(job, "pcb"), "l");
  quiet q;
  struct {
    const char *name;
    int format;
    const char *text, *message;
  } cases[] = {
      {"two_errors.gbr", TAV_FORMAT_GERBER_274X, "%FSLAX24Y24*%\n%ADD10C,0.01*%\nD10*\nX0Y0Q1D03*\nX0Y0Q2D03*\n",
       "unknown word Q1 (line 4)"},
      {"incremental.gbr", TAV_FORMAT_GERBER_274X,
       "%FSLIX66Y66*%\n%MOMM*%\n%ADD10C,0.01*%\nD10*\nX5000000000D02*\nX5000000000D01*\n",
       "coordinate out of range (line 6)"},
      {"sr_offset.gbr", TAV_FORMAT_GERBER_274X,
       "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.01*%\n%SRX3Y1I150J0*%\nD10*\nX0Y0D03*\n%SR*%\n",
       "step and repeat out of range (line 7)"},
      {"arc_centre.gbr", TAV_FORMAT_GERBER_274X,
       "%FSLAX66Y66*%\n%MOMM*%\n%ADD10C,0.01*%\nD10*\nG75*\nX5000000000Y0D02*\nG03X5000000000Y0I1000000000J0D01*\n",
       "arc centre out of range (line 7)"},
      {"repeat.xln", TAV_FORMAT_EXC1, "M48\nMETRIC,TZ,000.000\nT1C0.5\n%\nT1\nX5000000Y0\nR5X1000000Y0\n",
       "coordinate out of range (line 7)"},
      {"big_tool.xln", TAV_FORMAT_EXC1, "M48\nT99999999999C0.5\n%\n", "unreadable line T99999999999C0.5 (line 2)"},
  };
  for (auto &c : cases) {
    tav_inp_struc e;
    std::string path = dir.file(c.name, c.text);
    std::strncpy(e.lib.path, path.c_str(), TAV_INP_PATH_LEN);
    tav__axy_get_params(e.lib.path, 0, &e.lib.axy);
    e.user.identify = 1;
    e.user.format = c.format;
    e.user.visible = 1;
    e.layer.target = lyr;
    dml__f_lyr_trunc(lyr);
    int brk = 0;
    int s = c.format == TAV_FORMAT_EXC1 ? tav__iexc_translate(job, &e, 1, 0, &brk)
                                        : tav__i274x_translate(job, &e, 1, 0, &brk);
    EXPECT_EQ(s, RD_ERR_SYNTAX) << c.name;
    EXPECT_EQ(std::string(gen__err_ext_get(RD_ERR_SYNTAX)), std::string(c.message) + " - " + path) << c.name;
  }
  dml__data_close(job);
}
