// The rout output dispatcher (tav__out_write and the parts-library output
// data pair) and the rout writer's programs in the Wessel, Posalux and
// TruDrill dialects: what they hold, the tools of slots, and what no
// program holds (refused with the count) or holds only rounded (warned).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "builder.h"
#include "builder_eda.h"
#include "builder_feat.h"
#include "files.h"
#include "gen/gen.h"
#include "nc/tav_out_rout.h"
#include "nc/tav_rout_wr.h"
#include "tav_formats.h"
#include "test_rout_out_fixture.h"

namespace fs = std::filesystem;

namespace {

// An output record of the step for the layers named.
struct out_rec {
  tav_out_params_struc out{};
  std::vector<tav_out_lyr_struc> lyrs;
  out_rec(int format, int step, const std::string &dir, const std::vector<std::string> &names) {
    out.format = format;
    out.stpid = step;
    std::snprintf(out.dir_path, sizeof out.dir_path, "%s", dir.c_str());
    lyrs.resize(names.size());
    for (size_t i = 0; i < names.size(); i++) std::snprintf(lyrs[i].name, sizeof lyrs[i].name, "%s", names[i].c_str());
    out.lyrs = lyrs.empty() ? nullptr : lyrs.data();
    out.num_lyrs = (int)lyrs.size();
  }
};

std::vector<std::string> files_in(const fs::path &dir) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string program(const std::string &path) {
  std::string text;
  for (const std::string &l : tavtest::crlf_lines(path)) text += l + "\n";
  return text;
}

// The programs of rout1 in the three dialects, recorded from this code at
// commit 18a6f28, with the pad's drill hit (tool 5 at 50 mm, 50 mm) added by
// hand before the rout. Their numbers follow from the fixture's millimetre
// positions (20 mm is X02000 in hundredths of a millimetre, X0.78740157 in
// inches), and test_rout_out_trip reads each program back into the same rout.
const char *const kWessel =
    "M39X3Y20\nM39X5Y10\nT5\nX05000Y05000\nT3\nM00X00000Y00000\nM15\nX02000Y00000\nM17X00000Y00500\nX00500Y00500\n"
    "X00000Y01000\nM17X00000Y00500\nX-00500Y00500\nX-02000Y00000\nM16X00500Y0\nX00000Y-01000\n"
    "X00000Y-01000\nM00X04000Y00000\nM15\nM16X-00500Y-1\nX00500Y00500\nT5\nM00X06000Y01000\n"
    "M16X-00500Y-2\nX00000Y00000\nM00X07000Y00000\nM15\nM16X-00500Y0\nX01000Y00000\n";
const char *const kPosalux =
    "M48\nM72\nM28\nG90\nT03D0.07874016\nT05D0.03937008\n%\nT05\nG81\nX1.96850394Y1.96850394\nT03\nG00X0.0Y0.0\nM15\nG01\nX0.78740157Y0.0\n"
    "G03X0.98425197Y0.19685039I0.0J0.19685039\nG01\nX0.98425197Y0.59055118\n"
    "G02X0.78740157Y0.78740157I0.0J0.19685039\nG01\nX0.0Y0.78740157\nG03X0.0Y0.39370079I0.0J-0.19685039\n"
    "G01\nX0.0Y0.0\nM16\nG00X1.57480315Y0.0\nM15\nG02X1.43560886Y0.33604469I0.0J0.19685039\n"
    "G02X1.77165354Y0.19685039I0.13919429J-0.13919429\nM16\nT05\nG32X2.36220472Y0.39370079A0.19685039\n"
    "G00X2.75590551Y0.0\nM15\nG02X3.1496063Y0.0I0.19685039J0.0\nM16\nM30\n";
const char *const kTruDrill =
    "M48\nM72\nT03C0.07874016\nT05C0.03937008\nG90\nT05\nX1.96850394Y1.96850394\nT03\nG00X0.0Y0.0\nM15\nG01X0.78740157Y0.0\n"
    "G03X0.98425197Y0.19685039I0.0J0.19685039\nG01X0.98425197Y0.59055118\n"
    "G02X0.78740157Y0.78740157I0.0J0.19685039\nG01X0.0Y0.78740157\nG03X0.0Y0.39370079I0.0J-0.19685039\n"
    "G01X0.0Y0.0\nM16\nG00X1.57480315Y0.0\nM15\nG02X1.43560886Y0.33604469I0.0J0.19685039\n"
    "G02X1.77165354Y0.19685039I0.13919429J-0.13919429\nM16\nT05\nG00X2.55905512Y0.39370079\nM15\n"
    "G02X2.16535433Y0.39370079I-0.19685039J0.0\nG02X2.55905512Y0.39370079I0.19685039J0.0\nM16\n"
    "G00X2.75590551Y0.0\nM15\nG02X3.1496063Y0.0I0.19685039J0.0\nM16\nM30\n";

// Wessel: positions in hundredths of a millimetre, increments while routing,
// arcs by centre (M17) or radius (M16: direction by the sign, Y0 small, Y-1
// large, Y-2 full circle). Posalux and TruDrill: inches, radius arcs of at
// most half a turn (the larger arc in two halves), the full circle as G32
// with its A radius or as two half circles. The pad is left out.
TEST(RoutOutPrograms, EachDialectWritesTheOutline) {
  tavtest::scratch_db db;
  int step = routfix::make_job();
  tavtest::temp_dir dir("rout_prog");
  struct {
    int format;
    const char *expect;
  } cases[] = {{TAV_FORMAT_WESSEL, kWessel}, {TAV_FORMAT_POSALUX, kPosalux}, {TAV_FORMAT_TRUDRL, kTruDrill}};
  for (const auto &c : cases) {
    out_rec r(c.format, step, dir.str(), {"rout1"});
    std::snprintf(r.out.suffix, sizeof r.out.suffix, ".%d", c.format);
    ASSERT_EQ(tav__out_write(&r.out), 0) << gen__err_ext_get(0);
    EXPECT_EQ(program(dir.str() + "/rout1." + std::to_string(c.format)), c.expect) << "format " << c.format;
  }
}

// Format 27 sets the Wessel rout options (the two kept words untouched) and
// returns 0 for an empty list; 28 and 29 change nothing.
TEST(RoutOutWrite, WesselOptionsAndEmptyList) {
  for (int format : {TAV_FORMAT_WESSEL, TAV_FORMAT_POSALUX, TAV_FORMAT_TRUDRL}) {
    tav_out_params_struc out{};
    out.format = format;
    out.rout_opt1 = out.rout_opt2 = out.rout_opt3 = out.rout_opt4 = out.rout_opt5 = 9;
    out.rout_keep1 = 7;
    out.rout_keep2 = 8;
    out.rout_flag = 5;
    out.rout_last = 6;
    ASSERT_EQ(tav__out_write(&out), 0) << format;
    std::vector<int> got = {out.rout_opt1, out.rout_opt2, out.rout_opt3, out.rout_opt4, out.rout_opt5,
                            out.rout_keep1, out.rout_keep2, out.rout_flag, out.rout_last};
    std::vector<int> want = format == TAV_FORMAT_WESSEL ? std::vector<int>{1, 1, 3, 2, 0, 7, 8, 0, 1}
                                                        : std::vector<int>{9, 9, 9, 9, 9, 7, 8, 5, 6};
    EXPECT_EQ(got, want) << format;
  }
}

// Any other format is the internal check; nothing is written and the record's
// options stay as they were.
TEST(RoutOutWrite, OtherFormatsAndBadRecordsWriteNothing) {
  tavtest::scratch_db db;
  int step = routfix::make_job();
  tavtest::temp_dir dir("rout_fmt");
  for (int format : std::vector<int>{TAV_FORMAT_SM1000, 0, TAV_FORMAT_PDA, 30, -1, 62}) {
    out_rec r(format, step, dir.str(), {"rout1"});
    EXPECT_EQ(tav__out_write(&r.out), TAV_OUT_ERR_INTERNAL) << format;
    EXPECT_EQ(r.out.rout_last, 0) << format;
  }
  out_rec bad_count(TAV_FORMAT_WESSEL, step, dir.str(), {"rout1"});
  bad_count.out.lyrs = nullptr;
  EXPECT_EQ(tav__out_write(&bad_count.out), TAV_OUT_ERR_INTERNAL);
  bad_count.out.num_lyrs = -1;
  EXPECT_EQ(tav__out_write(&bad_count.out), TAV_OUT_ERR_INTERNAL);
  EXPECT_EQ(tav__out_write(nullptr), TAV_OUT_ERR_INTERNAL);
  for (int bad_step : {0, -1, 999999}) {
    out_rec r(TAV_FORMAT_TRUDRL, bad_step, dir.str(), {"rout1"});
    EXPECT_EQ(tav__out_write(&r.out), TAV_OUT_ERR_INTERNAL) << bad_step;
  }
  EXPECT_TRUE(files_in(dir.path).empty());
}

// The first refused layer ends the call; what was written before stays.
TEST(RoutOutWrite, RoutDrillRoutWritesTheFirstOnly) {
  tavtest::scratch_db db;
  int step = routfix::make_job();
  tavtest::temp_dir dir("rout_rdr");
  out_rec r(TAV_FORMAT_POSALUX, step, dir.str(), {"rout1", "drill1", "rout2"});
  gen__err_ext_clear();
  EXPECT_EQ(tav__out_write(&r.out), TAV_OUT_ERR_DRILL);
  EXPECT_STREQ(gen__err_ext_get(TAV_OUT_ERR_DRILL), "Drill output is supported only\n\nfrom Pelorin Manager.");
  EXPECT_EQ(files_in(dir.path), std::vector<std::string>{"rout1"});

  out_rec missing(TAV_FORMAT_WESSEL, step, dir.str(), {"rout2", "nosuch", "rout1"});
  EXPECT_EQ(tav__out_write(&missing.out), TAV_OUT_ERR_INTERNAL);
  EXPECT_EQ(files_in(dir.path), (std::vector<std::string>{"rout1", "rout2"}));
}

// The layer type is compared as a whole value: rout alone is written, drill
// alone is the drill refusal, anything else (more bits than rout, none at
// all) is not a rout layer.
TEST(RoutOutWrite, LayerTypeIsComparedWhole) {
  struct {
    int type, status;
  } cases[] = {{DML_LYR_ROUT, 0},
               {DML_LYR_DRILL, TAV_OUT_ERR_DRILL},
               {DML_LYR_ROUT | DML_LYR_DRILL, TAV_OUT_ERR_NOT_ROUT},   // 192
               {DML_LYR_ROUT | DML_LYR_DOCUMENT, TAV_OUT_ERR_NOT_ROUT},
               {DML_LYR_DRILL | DML_LYR_SIGNAL, TAV_OUT_ERR_NOT_ROUT},
               {DML_LYR_SIGNAL, TAV_OUT_ERR_NOT_ROUT},
               {0, TAV_OUT_ERR_NOT_ROUT}};
  for (const auto &c : cases) EXPECT_EQ(tav_out_check_lyr_type(c.type), c.status) << c.type;

  tavtest::scratch_db db;
  int step = routfix::make_job();
  tavtest::temp_dir dir("rout_type");
  out_rec sig(TAV_FORMAT_TRUDRL, step, dir.str(), {"sig"});
  gen__err_ext_clear();
  EXPECT_EQ(tav__out_write(&sig.out), TAV_OUT_ERR_NOT_ROUT);
  EXPECT_STREQ(gen__err_ext_get(TAV_OUT_ERR_NOT_ROUT), "Wrong layer type: supports rout only");
  tavtest::make_layer(step, "plain");   // a layer without a matrix row has no type
  out_rec plain(TAV_FORMAT_TRUDRL, step, dir.str(), {"plain"});
  EXPECT_EQ(tav__out_write(&plain.out), TAV_OUT_ERR_NOT_ROUT);
  EXPECT_TRUE(files_in(dir.path).empty());
}

// Prefix, layer and suffix are joined without separators; a name that would
// leave the output folder is refused by the writer and nothing is written,
// inside the folder or above it.
TEST(RoutOutWrite, FileNamesStayInTheFolder) {
  tavtest::scratch_db db;
  int step = routfix::make_job();
  tavtest::temp_dir top("rout_names");
  fs::path dir = top.path / "out";
  fs::create_directories(dir);
  struct {
    const char *prefix, *suffix;
    const char *file;   // nullptr: refused
  } cases[] = {{"a_", ".wes", "a_rout1.wes"}, {"", ".rou", "rout1.rou"}, {"", "", "rout1"},
               {"..", "", "..rout1"},         {"../", "", nullptr},      {"sub/", "", nullptr},
               {"", "/../x", nullptr},        {"/tmp/", "", nullptr}};
  for (const auto &c : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    out_rec r(TAV_FORMAT_WESSEL, step, dir.string(), {"rout1"});
    std::snprintf(r.out.prefix, sizeof r.out.prefix, "%s", c.prefix);
    std::snprintf(r.out.suffix, sizeof r.out.suffix, "%s", c.suffix);
    int status = tav__out_write(&r.out);
    if (c.file) {
      EXPECT_EQ(status, 0) << c.prefix << "|" << c.suffix;
      EXPECT_EQ(files_in(dir), std::vector<std::string>{c.file});
    } else {
      EXPECT_EQ(status, WR_ROUT_ERR_NAME) << c.prefix << "|" << c.suffix;
      EXPECT_TRUE(files_in(dir).empty()) << c.prefix << "|" << c.suffix;
      EXPECT_EQ(files_in(top.path), std::vector<std::string>{"out"}) << c.prefix << "|" << c.suffix;
    }
  }
  out_rec r(TAV_FORMAT_POSALUX, step, dir.string(), {"rout1"});
  for (const char *name : {"..", ".", ""}) EXPECT_EQ(tav__rout_output(&r.out, 0, name), WR_ROUT_ERR_NAME) << name;
  EXPECT_EQ(tav__rout_output(&r.out, 1, "x"), WR_ROUT_ERR_INTERNAL);
  EXPECT_EQ(tav__rout_output(&r.out, -1, "x"), WR_ROUT_ERR_INTERNAL);
  r.out.dir_path[0] = '\0';
  EXPECT_EQ(tav__rout_output(&r.out, 0, "x"), WR_ROUT_ERR_NAME);
}

// What a dialect cannot hold is refused with the layer named, and the file
// is not left behind: a Wessel position past 999.99 mm, a TruDrill tool
// table beyond its 50-command window, a TruDrill tool above 2 inches.
TEST(RoutOutPrograms, WhatTheDialectCannotHoldIsRefused) {
  tavtest::scratch_db db;
  int step = routfix::make_job();
  int far = tavtest::layer_of(step, "rout2");
  routfix::add_rout(far, DML_F_TYPE_LINE, 0, 0, 1000 * routfix::MM, 0, 0, 0, 0, 1, routfix::MM);
  tavtest::temp_dir dir("rout_range");
  out_rec wes(TAV_FORMAT_WESSEL, step, dir.str(), {"rout2"});
  gen__err_ext_clear();
  EXPECT_EQ(tav__out_write(&wes.out), WR_ROUT_ERR_RANGE);
  EXPECT_NE(std::string(gen__err_ext_get(WR_ROUT_ERR_RANGE)).find("rout2"), std::string::npos);
  out_rec pos(TAV_FORMAT_POSALUX, step, dir.str(), {"rout2"});
  EXPECT_EQ(tav__out_write(&pos.out), 0);   // inches hold it
  EXPECT_EQ(files_in(dir.path), std::vector<std::string>{"rout2"});
  fs::remove(dir.path / "rout2");

  int job = tavtest::make_job("rj");
  tavtest::add_row(job, "many", DML_CTX_BOARD, DML_LYR_ROUT);
  tavtest::add_row(job, "wide", DML_CTX_BOARD, DML_LYR_ROUT);
  int many = tavtest::layer_of(step, "many");
  for (int t = 1; t <= 25; t++) routfix::add_rout(many, DML_F_TYPE_LINE, 0, 0, t * 4000, 0, 0, 0, 0, t, t * 40000);
  routfix::add_rout(tavtest::layer_of(step, "wide"), DML_F_TYPE_LINE, 0, 0, 4000, 0, 0, 0, 0, 1, 21 * 1016000);
  for (const char *name : {"many", "wide"}) {
    out_rec tru(TAV_FORMAT_TRUDRL, step, dir.str(), {name});
    EXPECT_EQ(tav__out_write(&tru.out), WR_ROUT_ERR_RANGE) << name;
  }
  EXPECT_TRUE(files_in(dir.path).empty());
  out_rec pos_many(TAV_FORMAT_POSALUX, step, dir.str(), {"many"});
  EXPECT_EQ(tav__out_write(&pos_many.out), 0);
  std::string text = program(dir.str() + "/many");
  EXPECT_NE(text.find("T25D0.0984252\n"), std::string::npos) << text;
}

// A surface of the outline and, inside it, a second polygon: a hole (inner
// true) or, beside it, a second island.
void add_two_polygon_surface(int lyr, bool inner) {
  const int M = routfix::MM, o = inner ? 0 : 20 * M;
  std::vector<mat_point_struc> a = {{0, 0}, {0, 10 * M}, {10 * M, 10 * M}, {10 * M, 0}};
  std::vector<mat_point_struc> b = {{o + 2 * M, 2 * M}, {o + 2 * M, 4 * M}, {o + 4 * M, 4 * M}, {o + 4 * M, 2 * M}};
  dml_feat_struc fa{}, fb{};
  ASSERT_EQ(dml__f_create_lsurface(&fa, a.data(), 4), 0);
  ASSERT_EQ(dml__f_create_lsurface(&fb, b.data(), 4), 0);
  const mat_cont_struc *poly = nullptr;
  ASSERT_EQ(mat__cont_get_first_poly(fb.cont, &poly), 0);
  ASSERT_EQ(mat__cont_add_poly(&fa.cont, poly), 0);
  ASSERT_EQ(mat__cont_make_inh(&fa.cont), 0);
  ASSERT_EQ(dml__f_add(lyr, &fa, nullptr, 0), 0);
  dml__f_free(&fa, 1);
  dml__f_free(&fb, 1);
}

// What no rout program can hold is refused in every dialect with a user
// error naming the layer (and the count of features left out), and no file
// is written: surfaces with a hole or of two islands, a text and a square
// pad beside a line that could be written; a tool of no size (a line, a
// round pad).
TEST(RoutOutPrograms, WhatNoProgramHoldsIsRefusedWithTheCount) {
  tavtest::scratch_db db;
  int step = routfix::make_job();
  int job = tavtest::make_job("rj");
  for (const char *name : {"holed", "noline", "nopad"}) tavtest::add_row(job, name, DML_CTX_BOARD, DML_LYR_ROUT);
  int holed = tavtest::layer_of(step, "holed");
  routfix::line(holed, 0, 0, 5, 5);
  add_two_polygon_surface(holed, true);
  add_two_polygon_surface(holed, false);
  tavtest::add_text(job, holed, 0, 0, "X1");
  tavtest::add_pad(holed, 0, 0, routfix::MM, DML_F_SYM_SQUARE);
  routfix::add_rout(tavtest::layer_of(step, "noline"), DML_F_TYPE_LINE, 0, 0, 4000, 0, 0, 0, 0, 7, 0);
  tavtest::add_pad(tavtest::layer_of(step, "nopad"), 0, 0, 0, 0, 0, 0, 0, 7);
  struct refusal {
    const char *layer;
    int status;
    const char *message;
  };
  const refusal cases[] = {
      {"holed", WR_ROUT_ERR_NOT_ROUT, "rout layer holed: 4 features cannot be written as a rout program"},
      {"noline", WR_ROUT_ERR_NO_SIZE, "rout layer noline: tool 7 has no size"},
      {"nopad", WR_ROUT_ERR_NO_SIZE, "rout layer nopad: tool 7 has no size"},
  };
  tavtest::temp_dir dir("rout_refused");
  for (int format : {TAV_FORMAT_WESSEL, TAV_FORMAT_POSALUX, TAV_FORMAT_TRUDRL})
    for (const refusal &c : cases) {
      out_rec r(format, step, dir.str(), {c.layer});
      gen__err_ext_clear();
      EXPECT_EQ(tav__out_write(&r.out), c.status) << format << " " << c.layer;
      EXPECT_NE(std::string(gen__err_ext_get(c.status)).find(c.message), std::string::npos)
          << format << ": " << gen__err_ext_get(c.status);
      EXPECT_TRUE(files_in(dir.path).empty()) << format << " " << c.layer;
    }
}

// A slot surface is cut inside its outline by a tool of the slot's width,
// whichever way the slot lies: 1 mm for a 1 x 4 mm slot along (3, 4), as
// for one along an axis; a round island takes its diameter.
TEST(RoutOutPrograms, SlotToolIsTheSlotsWidthInAnyDirection) {
  tavtest::scratch_db db;
  int step = routfix::make_job();
  int job = tavtest::make_job("rj");
  tavtest::add_row(job, "diag", DML_CTX_BOARD, DML_LYR_ROUT);
  tavtest::add_row(job, "disc", DML_CTX_BOARD, DML_LYR_ROUT);
  const int M = routfix::MM;
  // Corners 0, L = 4 mm along (3/5, 4/5), then W = 1 mm across, clockwise.
  tavtest::add_surface(tavtest::layer_of(step, "diag"),
                       {{0, 0}, {-4 * M / 5, 3 * M / 5}, {12 * M / 5 - 4 * M / 5, 16 * M / 5 + 3 * M / 5}, {12 * M / 5, 16 * M / 5}});
  mat_shape_struc circle{};
  circle.type = MAT_SHAPE_CIRCLE;
  circle.circle = {10 * M, 10 * M, 3 * M / 2};
  dml_feat_struc disc{};
  disc.flags.type = DML_F_TYPE_SURFACE;
  ASSERT_EQ(mat__cont_shape(&circle, &disc.cont), 0);
  ASSERT_EQ(dml__f_add(tavtest::layer_of(step, "disc"), &disc, nullptr, 0), 0);
  dml__f_free(&disc, 1);
  tavtest::temp_dir dir("rout_slot");
  out_rec r(TAV_FORMAT_POSALUX, step, dir.str(), {"diag"});
  ASSERT_EQ(tav__out_write(&r.out), 0) << gen__err_ext_get(0);
  std::string text = program(dir.str() + "/diag");
  EXPECT_NE(text.find("T01D0.03937008\n"), std::string::npos) << text;
  EXPECT_NE(text.find("G42\nM15\n"), std::string::npos) << text;
  out_rec d(TAV_FORMAT_POSALUX, step, dir.str(), {"disc"});
  ASSERT_EQ(tav__out_write(&d.out), 0) << gen__err_ext_get(0);
  text = program(dir.str() + "/disc");
  EXPECT_NE(text.find("T01D0.11811024\n"), std::string::npos) << text;   // 3 mm
}

// Wessel tool diameters are tenths of a millimetre: a 2.54 mm tool and one
// of 0.062 inch are written rounded (Y25, Y16) with one warning each, however
// many features use them; the inch dialects keep them without a word.
TEST(RoutOutPrograms, WesselWarnsOncePerToolItCannotHold) {
  tavtest::scratch_db db;
  int step = routfix::make_job();
  int job = tavtest::make_job("rj");
  tavtest::add_row(job, "inch", DML_CTX_BOARD, DML_LYR_ROUT);
  int lyr = tavtest::layer_of(step, "inch");
  for (int i = 0; i < 3; i++) routfix::add_rout(lyr, DML_F_TYPE_LINE, 0, i * 4000, 4000, i * 4000, 0, 0, 0, 2, 1016000);
  routfix::add_rout(lyr, DML_F_TYPE_LINE, 0, 0, 4000, 0, 0, 0, 0, 4, 629920);
  routfix::add_rout(lyr, DML_F_TYPE_LINE, 0, 0, 4000, 0, 0, 0, 0, 6, 2 * routfix::MM);   // on the grid
  tavtest::temp_dir dir("rout_tools");
  for (int format : {TAV_FORMAT_WESSEL, TAV_FORMAT_POSALUX, TAV_FORMAT_TRUDRL}) {
    std::string log = dir / ("log" + std::to_string(format));
    ASSERT_EQ(gen__log_set_file(log.c_str()), 0);
    gen__log_set_quiet(1);
    out_rec r(format, step, dir.str(), {"inch"});
    int status = tav__out_write(&r.out);
    gen__log_set_file(nullptr);
    gen__log_set_quiet(0);
    ASSERT_EQ(status, 0) << gen__err_ext_get(0);
    std::string text = tavtest::read_file(log), prog = program(dir.str() + "/inch");
    auto count = [&](const std::string &what) {
      size_t n = 0;
      for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
      return n;
    };
    bool wessel = format == TAV_FORMAT_WESSEL;
    EXPECT_EQ(count("WARNING: rout layer inch: tool 2 of 2.5400 mm is written as 2.5 mm"), wessel ? 1u : 0u) << text;
    EXPECT_EQ(count("WARNING: rout layer inch: tool 4 of 1.5748 mm is written as 1.6 mm"), wessel ? 1u : 0u) << text;
    EXPECT_EQ(count("WARNING"), wessel ? 2u : 0u) << text;
    if (wessel) EXPECT_EQ(prog.rfind("M39X2Y25\nM39X4Y16\nM39X6Y20\n", 0), 0u) << prog;
    else EXPECT_NE(prog.find("T02" + std::string(format == TAV_FORMAT_POSALUX ? "D" : "C") + "0.1\n"), std::string::npos) << prog;
  }
}

// Features at the ends of the coordinate range, arcs without a radius and
// zero-length lines: each dialect writes them or refuses with its range
// status (and leaves no file); nothing overflows.
TEST(RoutOutPrograms, ExtremeGeometryIsWrittenOrRefused) {
  tavtest::scratch_db db;
  int step = routfix::make_job();
  int job = tavtest::make_job("rj");
  tavtest::add_row(job, "edge", DML_CTX_BOARD, DML_LYR_ROUT);
  tavtest::add_row(job, "odd", DML_CTX_BOARD, DML_LYR_ROUT);
  const int big = INT32_MAX, small = INT32_MIN;
  int edge = tavtest::layer_of(step, "edge");
  routfix::add_rout(edge, DML_F_TYPE_LINE, small, small, big, big, 0, 0, 0, 1, 400000);
  routfix::add_rout(edge, DML_F_TYPE_ARC, big, 0, big, 0, small, 0, 1, 1, 400000);      // full circle, far centre
  routfix::add_rout(edge, DML_F_TYPE_ARC, small, 0, 0, small, big, big, 0, 1, 400000);  // larger arc
  int odd = tavtest::layer_of(step, "odd");
  routfix::add_rout(odd, DML_F_TYPE_LINE, 4000, 4000, 4000, 4000, 0, 0, 0, 1, 400000);  // no length
  routfix::add_rout(odd, DML_F_TYPE_ARC, 4000, 4000, 8000, 4000, 4000, 4000, 0, 1, 400000);  // no radius
  tavtest::temp_dir dir("rout_edge");
  for (int format : {TAV_FORMAT_WESSEL, TAV_FORMAT_POSALUX, TAV_FORMAT_TRUDRL}) {
    out_rec r(format, step, dir.str(), {"edge"});
    int status = tav__out_write(&r.out);
    EXPECT_TRUE(status == 0 || status == WR_ROUT_ERR_RANGE) << format << " status " << status;
    EXPECT_EQ(fs::exists(dir.path / "edge"), status == 0) << format;
    fs::remove_all(dir.path / "edge");
    out_rec o(format, step, dir.str(), {"odd"});
    EXPECT_EQ(tav__out_write(&o.out), 0) << format;
  }
  EXPECT_EQ(program(dir.str() + "/odd"), "M48\nM72\nT01C0.03937008\nG90\nT01\nG00X0.0003937Y0.0003937\nM15\n"
                                         "G01X0.0003937Y0.0003937\nX0.0007874Y0.0003937\nM16\nM30\n");
}

// Tool numbers of the features are kept; a number taken by another size,
// and features without a number, get the lowest free ones.
TEST(RoutOutPrograms, ToolNumbersKeptOrRenumbered) {
  tavtest::scratch_db db;
  int step = routfix::make_job();
  int job = tavtest::make_job("rj");
  tavtest::add_row(job, "tools", DML_CTX_BOARD, DML_LYR_ROUT);
  int l = tavtest::layer_of(step, "tools");
  routfix::add_rout(l, DML_F_TYPE_LINE, 0, 0, 4000, 0, 0, 0, 0, 2, 400000);
  routfix::add_rout(l, DML_F_TYPE_LINE, 0, 0, 8000, 0, 0, 0, 0, 2, 800000);   // 2 again, another size
  routfix::add_rout(l, DML_F_TYPE_LINE, 0, 0, 12000, 0, 0, 0, 0, 0, 1200000); // no tool number
  routfix::add_rout(l, DML_F_TYPE_LINE, 0, 0, 16000, 0, 0, 0, 0, 2, 400000);  // the first tool again
  tavtest::temp_dir dir("rout_tools");
  out_rec r(TAV_FORMAT_WESSEL, step, dir.str(), {"tools"});
  ASSERT_EQ(tav__out_write(&r.out), 0);
  EXPECT_EQ(program(dir.str() + "/tools"),
            "M39X2Y10\nM39X1Y20\nM39X3Y30\n"
            "T2\nM00X00000Y00000\nM15\nX00001Y00000\n"
            "T1\nM00X00000Y00000\nM15\nX00002Y00000\n"
            "T3\nM00X00000Y00000\nM15\nX00003Y00000\n"
            "T2\nM00X00000Y00000\nM15\nX00004Y00000\n");
}

// The parts-library output data of an EDA output is the EDA entity itself;
// releasing it leaves the entity's data alone.
TEST(RoutOutData, CreateAndDestroyKeepTheEdaData) {
  tavtest::scratch_db db;
  int step = routfix::make_job();
  int eda = tavtest::eda_of(step);
  int pkg = tavtest::add_package(eda, "R0603", {{"1", -30000, 0}, {"2", 30000, 0}});
  tavtest::add_component(eda, 0, "R1", pkg, 100000, 100000);
  int out_id = -5;
  EXPECT_EQ(tav__out_create_rdk2cad_out_data(eda, nullptr), TAV_OUT_ERR_INTERNAL);
  ASSERT_EQ(tav__out_create_rdk2cad_out_data(eda, &out_id), 0);
  EXPECT_EQ(out_id, eda);
  EXPECT_EQ(tav__out_destroy_rdk2cad_out_data(out_id), 0);
  int comps = 0;
  ASSERT_EQ(dml__eda_get_num_comps(eda, 0, 0, &comps), 0);
  EXPECT_EQ(comps, 1);
  EXPECT_EQ(tav__out_destroy_rdk2cad_out_data(-1), 0);
}

// A rout layer without features is written as the program's frame, and the
// log names the layer and the file that holds no rout.
TEST(RoutOutPrograms, EmptyLayerIsWrittenWithAWarning) {
  tavtest::scratch_db db;
  int step = routfix::make_job();
  tavtest::make_layer(step, "empty");
  tavtest::temp_dir dir("rout_empty");
  std::string log = dir / "log.txt";
  ASSERT_EQ(gen__log_set_file(log.c_str()), 0);
  gen__log_set_quiet(1);
  tav_out_params_struc out{};
  out.format = TAV_FORMAT_WESSEL;
  out.stpid = step;
  std::snprintf(out.dir_path, sizeof out.dir_path, "%s", dir.str().c_str());
  tav_out_lyr_struc l{};
  std::snprintf(l.name, sizeof l.name, "empty");
  out.lyrs = &l;
  out.num_lyrs = 1;
  int status = tav__rout_output(&out, 0, "empty.wes");
  gen__log_set_file(nullptr);
  gen__log_set_quiet(0);
  ASSERT_EQ(status, 0) << gen__err_ext_get(0);
  EXPECT_TRUE(fs::exists(dir / "empty.wes"));
  EXPECT_NE(tavtest::read_file(log).find("WARNING: Layer empty has no holes, rout lines or arcs - " +
                                         (dir / "empty.wes") + " holds no rout"),
            std::string::npos)
      << tavtest::read_file(log);
}

} // namespace
