// The NC line splitter, the line-form engine (matching, building, executing),
// its transforms and emitters, and PDA programs read through them: tables of
// small programs and the features they give, the mended faults, bad input,
// and the host program's --format road.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "builder.h"
#include "builder_feat.h"
#include "files.h"
#include "input_files.h"
#include "nc_layer.h"
#include "tool.h"
#include "axy/axy.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "nc/tav_ipda.h"
#include "nc/tav_nc_engine.h"
#include "tav_inp_api.h"

namespace {

constexpr double kDb = 10160000.0;   // database units per inch

using quiet = tavtest::quiet_log;

tav_axy_struc fmt(int units, int zeroes = 0, int nf0 = 2, int nf1 = 4, int decimal = 0) {
  tav_axy_struc a;
  a.units = units;
  a.zeroes = zeroes;
  a.nf[0] = nf0;
  a.nf[1] = nf1;
  a.decimal = static_cast<unsigned char>(decimal);
  return a;
}

// ---- splitter ------------------------------------------------------------------------
struct elem_want {
  int kind;
  double a, b;   // coordinate x, y (NC_UNDEF absent); letter or number value
  const char *text;   // code word, or the field letter
};

// The elements point into line, which the caller keeps.
std::vector<tav_axy_elem_struc> split(const std::string &line, const tav_axy_struc &a, int *status,
                                      const char *fields = "aclij", int capacity = NC_MAX_ELEMS) {
  std::vector<tav_axy_elem_struc> e(capacity);
  int n = 0;
  *status = tav__axy_break_string(line.data(), line.size(), &a, fields, e.data(), capacity, &n, AXY_SPLIT_DB);
  e.resize(n);
  return e;
}

TEST(NcSplitter, LinesInInchAndMmWithAndWithoutLeadingZeroes) {
  const double mm = 1 / 25.4;
  struct row {
    const char *line;
    tav_axy_struc a;
    std::vector<elem_want> want;
  } rows[] = {
      {"G01X1.0Y2.0", fmt(0), {{3, 0, 0, "G"}, {2, 1, 0, nullptr}, {0, 1.0, 2.0, nullptr}}},
      {"G01X1.0Y2.0", fmt(1), {{3, 0, 0, "G"}, {2, 1, 0, nullptr}, {0, 1.0 * mm, 2.0 * mm, nullptr}}},
      // leading zeroes omitted: the digits count from the right
      {"M39X5Y8", fmt(0, 1), {{3, 0, 0, "M"}, {2, 39, 0, nullptr}, {0, 0.0005, 0.0008, nullptr}}},
      {"M39X5Y8", fmt(1, 1, 3, 3), {{3, 0, 0, "M"}, {2, 39, 0, nullptr}, {0, 0.005 * mm, 0.008 * mm, nullptr}}},
      // trailing zeroes omitted: the digits count from the left
      {"M39X5Y8", fmt(0, 2), {{3, 0, 0, "M"}, {2, 39, 0, nullptr}, {0, 50.0, 80.0, nullptr}}},
      {"M39X5Y8", fmt(1, 2, 3, 3), {{3, 0, 0, "M"}, {2, 39, 0, nullptr}, {0, 500 * mm, 800 * mm, nullptr}}},
      {"T1C0.125X1Y2", fmt(0, 1),
       {{3, 0, 0, "T"}, {2, 1, 0, nullptr}, {1, 0.125, 0, "c"}, {0, 0.0001, 0.0002, nullptr}}},
      {"T1C0.125X1Y2", fmt(1, 2, 3, 3),
       {{3, 0, 0, "T"}, {2, 1, 0, nullptr}, {1, 0.125 * mm, 0, "c"}, {0, 100 * mm, 200 * mm, nullptr}}},
      // either case, one axis, separators, words, punctuation runs and unknown bytes
      {"y-1.5 x2.", fmt(0), {{0, 2.0, -1.5, nullptr}}},
      {"X1.X2.", fmt(0), {{0, 1.0, NC_UNDEF, nullptr}, {0, 2.0, NC_UNDEF, nullptr}}},
      {"INCH,TZ", fmt(0), {{3, 0, 0, "INCH"}, {3, 0, 0, ","}, {3, 0, 0, "TZ"}}},
      {"%%\t$ /??\x1a\r\x01", fmt(0),
       {{3, 0, 0, "%%"}, {3, 0, 0, "$"}, {3, 0, 0, "/"}, {3, 0, 0, "??"}, {3, 0, 0, "\x01"}}},
      {"I0.3J0.4 R3", fmt(0), {{1, 0.3, 0, "i"}, {1, 0.4, 0, "j"}, {3, 0, 0, "R"}, {2, 3, 0, nullptr}}},
      {"L5", fmt(0, 1), {{1, 0.0005, 0, "l"}}},
  };
  for (const row &r : rows) {
    int st = -1;
    const std::string line = r.line;
    auto e = split(line, r.a, &st);
    ASSERT_EQ(st, 0) << r.line;
    ASSERT_EQ(e.size(), r.want.size()) << r.line;
    for (size_t i = 0; i < e.size(); i++) {
      const elem_want &w = r.want[i];
      SCOPED_TRACE(std::string(r.line) + " element " + std::to_string(i));
      EXPECT_EQ(e[i].kind, w.kind);
      if (w.kind == 0) {
        EXPECT_EQ(e[i].has_x != 0, !nc_undef(w.a));
        EXPECT_EQ(e[i].has_y != 0, !nc_undef(w.b));
        if (!nc_undef(w.a)) {
          EXPECT_NEAR(e[i].x, w.a, 1e-7);
        }
        if (!nc_undef(w.b)) {
          EXPECT_NEAR(e[i].y, w.b, 1e-7);
        }
      } else if (w.kind == 1) {
        EXPECT_EQ(e[i].letter, w.text[0]);
        EXPECT_NEAR(e[i].value, w.a, 1e-7);
      } else if (w.kind == 2) {
        EXPECT_EQ(e[i].value, w.a);
      } else {
        EXPECT_EQ(std::string(e[i].p, e[i].length), w.text);
      }
    }
  }
  // A field letter keeps its value as written beside the converted one.
  int st = -1;
  const std::string l5 = "L5";
  auto e = split(l5, fmt(0, 1), &st);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].number, 5.0);
}

TEST(NcSplitter, FailsOnlyOnAFullArrayOrARefusedNumber) {
  int st = 0;
  split("G01X1Y1", fmt(0), &st, "aclij", 2);
  EXPECT_EQ(st, AXY_ERR_FULL);
  split("G01X1Y1", fmt(0), &st, "aclij", 3);
  EXPECT_EQ(st, 0);
  split("X99999999999.0", fmt(0), &st);   // beyond the 32-bit database range
  EXPECT_EQ(st, AXY_ERR_NUMBER);
  split("C9999999999.5", fmt(0), &st);
  EXPECT_EQ(st, AXY_ERR_NUMBER);
  split(std::string("R") + std::string(80, '9'), fmt(0), &st);
  EXPECT_EQ(st, AXY_ERR_NUMBER);
  split("\xff\xfe junk ~~ ", fmt(0), &st);
  EXPECT_EQ(st, 0);
}

// Aperture definitions carry values in units of a divisor: the wide form
// reads them at any size, where the database form refuses them.
TEST(NcSplitter, WideValuesAreNotHeldToTheDatabaseRange) {
  const std::string line = "CIR,100,X5000,Y-250000,D01";
  std::vector<tav_axy_elem_struc> e(16);
  int n = 0;
  tav_axy_struc plain = tav_axy_plain(0);
  EXPECT_EQ(tav__axy_break_string(line.data(), line.size(), &plain, "", e.data(), 16, &n, AXY_SPLIT_DB), AXY_ERR_NUMBER);
  ASSERT_EQ(tav__axy_break_string(line.data(), line.size(), &plain, "", e.data(), 16, &n, AXY_SPLIT_WIDE), 0);
  ASSERT_EQ(n, 10);
  EXPECT_EQ(e[2].kind, AXY_ELEM_NUMBER);
  EXPECT_EQ(e[2].value, 100.0);
  EXPECT_EQ(e[4].kind, AXY_ELEM_COORD);
  EXPECT_EQ(e[4].x, 5000.0);
  EXPECT_EQ(e[6].y, -250000.0);
  EXPECT_EQ(std::string(e[8].p, e[8].length), "D");
  EXPECT_EQ(e[9].value, 1.0);
  gen__log_set_quiet(1);
  EXPECT_EQ(tav__axy_break_string(line.data(), line.size(), &plain, "", e.data(), 16, &n, 2), AXY_ERR_INTERNAL);
  gen__log_set_quiet(0);
}

// ---- a test job with one layer per run -------------------------------------------
tavtest::nc_scratch &env() {
  static auto *e = new tavtest::nc_scratch("nc_pda");
  return *e;
}

using feat = tavtest::nc_feat;
std::vector<feat> features(int lyr) { return tavtest::nc_features(lyr); }

struct run_result {
  int status;
  std::string err;
  std::vector<feat> f;
  int lyr;
};

run_result run_pda(const std::string &program, const tav_axy_struc &a = fmt(0, 0, 10, 0), int tool_units = 0,
                   int zero_skip = 0, int tool_digits = 0) {
  quiet q;
  int lyr = -1;
  std::string path = env().next(".pda", program, &lyr);
  gen__err_ext_clear();
  int st = ipda_read_program(lyr, path.c_str(), &a, tool_units, static_cast<unsigned char>(zero_skip),
                             static_cast<unsigned char>(tool_digits), TAV_FORMAT_PDA, nullptr);
  return {st, gen__err_ext_get(st), features(lyr), lyr};
}

std::vector<std::pair<double, double>> pads(const run_result &r) {
  std::vector<std::pair<double, double>> p;
  for (const feat &f : r.f)
    if (f.type == DML_F_TYPE_PAD) p.push_back({std::round(f.xs * 1e4) / 1e4, std::round(f.ys * 1e4) / 1e4});
  return p;
}

using pts = std::vector<std::pair<double, double>>;

// ---- matching and building ---------------------------------------------------------
struct engine_lines {
  int lyr = env().fresh_layer();
  engine_lines() { EXPECT_EQ(nc_init_state(ipda_state, ipda_profile, lyr), 0); ipda_state.axy = fmt(0, 0, 10, 0); }
  ~engine_lines() { nc_free_state(ipda_state); }
  int read(const std::string &line, int num) { return nc_read_line(ipda_state, line.data(), line.size(), num); }
  const tav_nc_cmd_struc &cmd(int i) { return ipda_state.cmd.cmd[i]; }
  int count() { return ipda_state.cmd.num; }
};

TEST(NcEngine, MatchingAndBuildingCommands) {
  quiet q;
  {
    engine_lines e;
    ASSERT_EQ(e.read("X1Y1M02", 0), 0);   // the optional coordinate of M02 may miss at the line end
    ASSERT_EQ(e.count(), 2);
    EXPECT_TRUE(nc_is(ipda_state, e.cmd(0), ipda_pos));
    EXPECT_TRUE(nc_is(ipda_state, e.cmd(1), ipda_end_prog));
    EXPECT_EQ(e.cmd(0).pos[0].x, 1.0);
  }
  {
    tavtest::temp_dir dir("nc_pda_partial");
    std::string log = (dir.path / "log.txt").string();
    gen__log_set_file(log.c_str());
    engine_lines e;   // nine commands on one line: seven are kept, the message once per run
    ASSERT_EQ(e.read("G90G81M48G01M15M16M17G40G41", 3), 0);
    ASSERT_EQ(e.read("G90G81M48G01M15M16M17G40G42", 4), 0);
    gen__log_set_file(nullptr);
    EXPECT_EQ(e.count(), 14);
    EXPECT_EQ(e.cmd(6).line, 3);
    EXPECT_EQ(tavtest::read_file(log),
              "ERROR: Error in line: G90G81M48G01M15M16M17G40G41\nFurther error messages suppressed\n");
  }
  {
    engine_lines e;   // a lone T and its digits; words give their text; I as a word has value 0
    ASSERT_EQ(e.read("T05", 0), 0);
    ASSERT_EQ(e.read("INCH", 1), 0);
    ASSERT_EQ(e.read("Q5X1Y1", 2), 0);   // no form matches the first element: no command
    ASSERT_EQ(e.count(), 2);
    EXPECT_STREQ(e.cmd(0).text, "05");
    EXPECT_TRUE(nc_is(ipda_state, e.cmd(1), ipda_i_offset));
    EXPECT_EQ(e.cmd(1).value, 0.0);
    EXPECT_STREQ(e.cmd(1).text, "INCH");
  }
}

TEST(NcEngine, LongLinesComeInChunksOf99) {
  std::string text = std::string(150, 'X') + "\r\nshort\x1a\n\n   \nlast";
  size_t at = 0;
  std::string line;
  std::vector<std::string> got;
  while (nc_get_line(text, &at, 100, &line)) got.push_back(line);
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0].size(), 99u);
  EXPECT_EQ(got[1].size(), 51u);
  EXPECT_EQ(got[2], "short");
  EXPECT_EQ(got[4], "   ");   // white space is trimmed when the line is read
  // Line numbers count the chunks: the hole after the long line is line 2.
  run_result r = run_pda("M48\n" + std::string(120, '/') + "\nX1Y1\n");
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.f.size(), 1u);
  EXPECT_EQ(r.f[0].line, 3);
}

TEST(NcEngine, AFailingLineIsNamedFromZero) {
  run_result r = run_pda("M48\nT1\nX1Y1\nG81\nG01\nX2Y2\n");   // G01 while only drilling is allowed
  EXPECT_EQ(r.status, IPDA_ERR_STATE);
  EXPECT_EQ(r.err, "Error in line 4");
  EXPECT_EQ(r.f.size(), 1u);   // what came before stays
}

// ---- transforms ---------------------------------------------------------------------
TEST(NcTransform, PositionsCompensationAndDirection) {
  tav_nc_state_struc &s = ipda_state;
  s.prof = &ipda_profile;
  s.rot_cos = 1.0;
  s.rot_sin = 0.0;
  tav_nc_xform_struc mx_swap{1, 0, 1, 0.5, 0.0};
  tav_nc_pos_struc p{1, 2};
  ASSERT_EQ(nc_xform_pos(s, &mx_swap, &p), 0);
  EXPECT_EQ(p.x, 2.5);
  EXPECT_EQ(p.y, -1.0);
  struct row {
    tav_nc_xform_struc x;
    int comp_in, comp_out, dir_in, dir_out;
  } rows[] = {
      {{0, 1, 0, 0, 0}, COMP_LEFT, COMP_RIGHT, 1, 0},
      {{1, 1, 0, 0, 0}, COMP_LEFT, COMP_LEFT, 1, 1},
      {{1, 0, 1, 0, 0}, COMP_RIGHT, COMP_RIGHT, 0, 0},   // mirror and swap: two reflections
      {{0, 0, 1, 0, 0}, COMP_RIGHT, COMP_LEFT, 0, 1},
      {{0, 0, 1, 0, 0}, COMP_NONE, COMP_NONE, 0, 1},
  };
  for (const row &r : rows) {
    int c = r.comp_in, d = r.dir_in;
    nc_xform_comp(s, &r.x, &c);
    nc_xform_dir(s, &r.x, &d);
    EXPECT_EQ(c, r.comp_out);
    EXPECT_EQ(d, r.dir_out);
  }
  tav_nc_xform_struc a{1, 0, 0, 1, 1}, b{0, 1, 0, 2, 3}, out{};
  ASSERT_EQ(nc_xform_compose(s, &a, &b, &out), 0);
  EXPECT_EQ(out.mirror_x, 1);
  EXPECT_EQ(out.mirror_y, 1);
  EXPECT_EQ(out.dx, -1.0);   // (2, 3) through a
  EXPECT_EQ(out.dy, 4.0);
  // Incremental: a missing axis adds 0; absolute: it keeps the current value.
  s.pos = {1, 1};
  s.axy.coord = 1;
  tav_nc_pos_struc q{NC_UNDEF, 2};
  nc_update_pos(s, &q);
  EXPECT_EQ(q.x, 1.0);
  EXPECT_EQ(q.y, 3.0);
  s.axy.coord = 0;
  q = {5, NC_UNDEF};
  nc_update_pos(s, &q);
  EXPECT_EQ(q.x, 5.0);
  EXPECT_EQ(q.y, 3.0);
}

// ---- emitters -------------------------------------------------------------------------
TEST(NcEmit, PadsLinesArcsCirclesAndPackages) {
  quiet q;
  engine_lines e;
  tav_nc_state_struc &s = ipda_state;
  tav_nc_cmd_struc c{};
  c.name = 43;
  c.line = 9;
  ASSERT_EQ(nc_add_cmd(s, c), 0);
  s.cmd.pc = 0;
  s.tool = 7;
  s.tool_size[7] = 254000;
  ASSERT_EQ(nc_add_hole(s, {1, 2}), 0);
  s.tool = 8;
  ASSERT_EQ(nc_add_hole(s, {0, 0}), 0);
  // 90-degree arcs from (0, 0) to (1, 1), radius 1: clockwise about (1, 0), else (0, 1).
  s.pos = {0, 0};
  tav_nc_pos_struc to{1, 1};
  ASSERT_EQ(nc_drill_arc(s, &to, 1.0, 1), 0);
  s.pos = {0, 0};
  to = {1, 1};
  ASSERT_EQ(nc_drill_arc(s, &to, 1.0, 0), 0);
  s.pos = {0, 0};
  to = {4, 0};
  ASSERT_EQ(nc_drill_arc(s, &to, 1.0, 0), 0);   // too short a radius: the midpoint
  ASSERT_EQ(nc_drill_circle(s, {1, 1}, 0.5, 0), 0);
  std::vector<feat> f = features(e.lyr);
  ASSERT_EQ(f.size(), 6u);
  EXPECT_EQ(f[0].type, DML_F_TYPE_PAD);
  EXPECT_EQ(f[0].tool, 7);
  EXPECT_EQ(f[0].size, 254000);
  EXPECT_EQ(f[0].line, 9);
  EXPECT_EQ(f[1].size, 10160);
  EXPECT_EQ(f[2].type, DML_F_TYPE_ARC);
  EXPECT_TRUE(f[2].cw);
  EXPECT_NEAR(f[2].xc, 1.0, 1e-6);
  EXPECT_NEAR(f[2].yc, 0.0, 1e-6);
  EXPECT_FALSE(f[3].cw);
  EXPECT_NEAR(f[3].xc, 0.0, 1e-6);
  EXPECT_NEAR(f[3].yc, 1.0, 1e-6);
  EXPECT_NEAR(f[4].xc, 2.0, 1e-6);
  EXPECT_NEAR(f[5].xs, 1.25, 1e-6);
  EXPECT_NEAR(f[5].ys, 1.0, 1e-6);
  EXPECT_NEAR(f[5].xe, 1.25, 1e-6);
  EXPECT_EQ(f[2].comp, COMP_NONE);

  // A mirror turns a clockwise routed circle and the left side over.
  s.mode = NC_MODE_CW;
  s.comp = COMP_LEFT;
  s.xform = {1, 0, 0, 0, 0};
  ASSERT_EQ(nc_drill_circle(s, {1, 1}, 0.5, 0), 0);
  s.xform = nc_identity();
  f = features(e.lyr);
  EXPECT_FALSE(f.back().cw);
  EXPECT_EQ(f.back().comp, COMP_RIGHT);

  ASSERT_EQ(dml__f_lyr_trunc(e.lyr), 0);
  ASSERT_EQ(nc_drill_dual(s, {0, 0}, {0.1, 0.7}), 0);
  f = features(e.lyr);
  ASSERT_EQ(f.size(), 16u);
  EXPECT_NEAR(f[0].xs, 0.0, 1e-6);
  EXPECT_NEAR(f[7].ys, 0.7, 1e-6);
  EXPECT_NEAR(f[8].xs, 0.3, 1e-6);
  ASSERT_EQ(dml__f_lyr_trunc(e.lyr), 0);
  ASSERT_EQ(nc_drill_8pin(s, {0, 0}, {2, 2}), 0);
  f = features(e.lyr);
  ASSERT_EQ(f.size(), 8u);
  EXPECT_NEAR(f[0].xs, 0.0, 1e-6);
  EXPECT_NEAR(f[0].ys, 1.0, 1e-6);
  for (const feat &g : f) EXPECT_NEAR(std::hypot(g.xs - 1, g.ys - 1), 1.0, 1e-6);
}

// ---- PDA programs ----------------------------------------------------------------------
TEST(PdaPrograms, HoleRowsLoopsArcsRoutsAndTools) {
  EXPECT_EQ(pads(run_pda("X1Y1R3\n")), (pts{{1, 1}, {2, 2}, {3, 3}}));
  EXPECT_EQ(pads(run_pda("G91\nX1Y0\nX1Y1R2\n")), (pts{{1, 0}, {2, 1}, {3, 2}}));
  EXPECT_EQ(pads(run_pda("M50L3X0Y0\nX1Y1\nX2Y1\nM51\n")), (pts{{1, 1}, {2, 1}, {1, 1}, {2, 1}, {1, 1}, {2, 1}}));
  // I0.3J0.4 then a G02 move: radius 0.5.
  run_result r = run_pda("M15\nG02\nI0.3J0.4\nX0.8Y0.6\n", fmt(0, 0, 2, 4, 1));
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.f.size(), 1u);
  EXPECT_EQ(r.f[0].type, DML_F_TYPE_ARC);
  EXPECT_NEAR(std::hypot(r.f[0].xc, r.f[0].yc), 0.5, 1e-6);
  EXPECT_NEAR(std::hypot(r.f[0].xc - 0.8, r.f[0].yc - 0.6), 0.5, 1e-6);
  // M15 and G01 then a coordinate: a rout line from (0, 0), no hole; without M15 a move.
  r = run_pda("M15\nG01\nX1Y0\n");
  ASSERT_EQ(r.f.size(), 1u);
  EXPECT_EQ(r.f[0].type, DML_F_TYPE_LINE);
  EXPECT_EQ(r.f[0].xs, 0.0);
  EXPECT_EQ(r.f[0].comp, COMP_NONE);
  EXPECT_TRUE(run_pda("G01\nX1Y0\n").f.empty());
  r = run_pda("G01\nX1Y0\nG42\nM15\nX2Y0\n");   // a move, then a compensated rout
  ASSERT_EQ(r.f.size(), 1u);
  EXPECT_EQ(r.f[0].xs, 1.0);
  EXPECT_EQ(r.f[0].comp, COMP_RIGHT);
  // G81 then G91: a hole relative to the current position.
  EXPECT_EQ(pads(run_pda("X1Y1\nG81\nG91\nX1Y0\n")), (pts{{1, 1}, {2, 1}}));
  // Tool numbers: with tool digits T0102 and T102 are tool 1, T12 tool 12; without, T102 is 102.
  struct tool_row {
    const char *t;
    int digits, tool;
  } tools[] = {{"T0102", 1, 1}, {"T102", 1, 1}, {"T12", 1, 12}, {"T102", 0, 102}, {"T05", 0, 5}};
  for (const tool_row &t : tools) {
    r = run_pda(std::string(t.t) + "\nX1Y1\n", fmt(0, 0, 10, 0), 0, 0, t.digits);
    ASSERT_EQ(r.f.size(), 1u) << t.t;
    EXPECT_EQ(r.f[0].tool, t.tool) << t.t;
  }
  // Two programs without any T: tools 50 and 51.
  r = run_pda("X1Y1\nM02\nX2Y2\nM02\n");
  ASSERT_EQ(r.f.size(), 2u);
  EXPECT_EQ(r.f[0].tool, 50);
  EXPECT_EQ(r.f[1].tool, 51);
  // Tool sizes: C0.025 in an inch file with inch tools is 254,000; tool units
  // say how the written number is meant whatever the file's units.
  struct size_row {
    const char *c;
    int file_units, tool_units, size;
  } sizes[] = {{"C0.025", 0, 0, 254000}, {"C0.025", 1, 0, 254000}, {"C0.635", 1, 1, 254000}, {"C0.635", 0, 1, 254000}};
  for (const size_row &z : sizes) {
    r = run_pda(std::string("T3\n") + z.c + "\nX1.Y1.\n", fmt(z.file_units, 0, 2, 4, 1), z.tool_units);
    ASSERT_EQ(r.f.size(), 1u);
    EXPECT_EQ(r.f[0].size, z.size) << z.c << " " << z.file_units << z.tool_units;
  }
}

// A unit command holds for the coordinates and tool sizes after it,
// whatever the entry's units; a program without one reads as the entry says.
TEST(PdaPrograms, UnitCommandsHoldForWhatFollows) {
  struct row {
    const char *program;
    int file_units, tool_units;
    double x, y;
    int size;
  } rows[] = {
      {"M29\nT1\nC0.8\nX25.4Y50.8\n", 0, 0, 1.0, 2.0, 320000},
      {"M29\nT1\nC0.8\nX25.4Y50.8\n", 0, 1, 1.0, 2.0, 320000},
      {"M28\nT1\nC0.025\nX1.Y2.\n", 1, 1, 1.0, 2.0, 254000},
      // Inch first, then metric: each line in its own units.
      {"T1\nC0.025\nX1.Y2.\nM29\nX25.4Y25.4\n", 0, 0, 1.0, 2.0, 254000},
      // No unit command: the entry's units.
      {"T1\nC0.8\nX25.4Y50.8\n", 1, 1, 1.0, 2.0, 320000},
      {"T1\nC0.8\nX25.4Y50.8\n", 0, 0, 25.4, 50.8, 8128000},
  };
  for (const row &w : rows) {
    run_result r = run_pda(w.program, fmt(w.file_units, 0, 2, 4, 1), w.tool_units);
    ASSERT_EQ(r.status, 0) << w.program << r.err;
    ASSERT_GE(r.f.size(), 1u) << w.program;
    EXPECT_NEAR(r.f[0].xs, w.x, 1e-6) << w.program;
    EXPECT_NEAR(r.f[0].ys, w.y, 1e-6) << w.program;
    EXPECT_EQ(r.f[0].size, w.size) << w.program;
    if (r.f.size() > 1) {
      EXPECT_NEAR(r.f[1].xs, 1.0, 1e-6) << w.program;   // 25.4 mm
    }
  }
}

TEST(PdaPrograms, PatternRepeats) {
  const char pattern[] = "M25\nX1Y1\nX2Y1\nM24\n";
  // M26 with a step and R3, then an ordinary line: the pattern and two copies.
  EXPECT_EQ(pads(run_pda(std::string(pattern) + "M26X0Y1R3\nX9Y9\n")),
            (pts{{1, 1}, {2, 1}, {1, 2}, {2, 2}, {1, 3}, {2, 3}, {9, 9}}));
  // Without R a single M26 line replays nothing; a chain of M26 lines carries the offset on.
  EXPECT_EQ(pads(run_pda(std::string(pattern) + "M26X0Y1\nX9Y9\n")), (pts{{1, 1}, {2, 1}, {9, 9}}));
  EXPECT_EQ(pads(run_pda(std::string(pattern) + "M26X0Y1\nM26X0Y1\nM26X0Y1\nX9Y9\n")),
            (pts{{1, 1}, {2, 1}, {1, 2}, {2, 2}, {1, 3}, {2, 3}, {9, 9}}));
  // A mirrored repeat.
  EXPECT_EQ(pads(run_pda(std::string(pattern) + "M26X0Y0M21R2\nX9Y9\n")), (pts{{1, 1}, {2, 1}, {-1, 1}, {-2, 1}, {9, 9}}));
  // A repeat on the last line is still replayed.
  EXPECT_EQ(pads(run_pda(std::string(pattern) + "M26X0Y1R2")), (pts{{1, 1}, {2, 1}, {1, 2}, {2, 2}}));
  // A repeat without a pattern level fails.
  run_result r = run_pda("X1Y1\nM26X0Y1R2\nX5Y5\n");
  EXPECT_EQ(r.status, IPDA_ERR_STATE);
  EXPECT_EQ(r.err, "Error in line 1\n");
}

// Commands that no PDA form produces (the Posalux forms do) run through the
// same handlers: they are given here by their PDA command numbers, found by
// name in the PDA command table.
int pda_cmd(const char *name) {
  for (int i = 0; i < ipda_profile.num_cmds; i++)
    if (std::strcmp(ipda_profile.cmd_names[i], name) == 0) return i;
  return -1;   // no such command: the run fails its command check
}
const int kCircle = pda_cmd("CIRCLE"), kRepeatPatt = pda_cmd("REPEAT_PATT"), kSlot = pda_cmd("SLOT"),
          kZeroPreset = pda_cmd("ZERO_PRESET"), kZeroSet = pda_cmd("ZERO_SET"), kPos = pda_cmd("POS");

run_result run_cmds(std::vector<tav_nc_cmd_struc> cmds, int coord) {
  quiet q;
  engine_lines e;
  ipda_state.axy.coord = coord;
  for (size_t i = 0; i < cmds.size(); i++) {
    cmds[i].line = static_cast<int>(i);
    nc_add_cmd(ipda_state, cmds[i]);
  }
  ipda_state.cmd.pc = 0;
  int st = nc_exec_loop(ipda_state, INT_MAX);
  return {st, "", features(e.lyr), e.lyr};
}

tav_nc_cmd_struc cmd(int name, tav_nc_pos_struc a, tav_nc_pos_struc b = nc_undef_pos(), double value = NC_UNDEF) {
  tav_nc_cmd_struc c{};
  c.name = name;
  c.num_pos = 2;
  c.pos[0] = a;
  c.pos[1] = b;
  c.value = c.number = value;
  return c;
}

TEST(PdaFaults, EachProgrammedPositionIsResolvedOnce) {
  // Incremental: the circle pad and its repeats, the slot and its repeats.
  run_result r = run_cmds({cmd(kPos, {1, 1}), cmd(kCircle, {1, 0}, {0.5, NC_UNDEF}),
                           cmd(kRepeatPatt, {1, 0}, nc_undef_pos(), 2), cmd(kPos, {1, 0})},
                          1);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(pads(r), (pts{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}));
  EXPECT_EQ(r.f[1].size, 5080000);
  r = run_cmds({cmd(kPos, {1, 1}), cmd(kSlot, {1, 0}, {0, 1}), cmd(kRepeatPatt, {0, 2}, nc_undef_pos(), 1),
                cmd(kPos, {1, 0})},
               1);
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.f.size(), 4u);
  EXPECT_EQ(r.f[1].type, DML_F_TYPE_LINE);
  EXPECT_EQ(r.f[1].xs, 2.0);
  EXPECT_EQ(r.f[1].ys, 1.0);
  EXPECT_EQ(r.f[1].xe, 2.0);
  EXPECT_EQ(r.f[1].ye, 2.0);
  EXPECT_EQ(r.f[2].ys, 3.0);
  EXPECT_EQ(r.f[2].ye, 4.0);
  EXPECT_EQ(r.f[3].xs, 3.0);   // from the end of the last copy
  EXPECT_EQ(r.f[3].ys, 4.0);
}

TEST(PdaFaults, ZeroPresetAndSetCountAMissingAxisAs0) {
  run_result r = run_cmds({cmd(kPos, {2, 3}), cmd(kZeroPreset, {1, NC_UNDEF}), cmd(kPos, {1, 1})}, 0);
  EXPECT_EQ(pads(r), (pts{{2, 3}, {2, 4}}));
  r = run_cmds({cmd(kZeroSet, {NC_UNDEF, 5}), cmd(kPos, {1, 1})}, 0);
  EXPECT_EQ(pads(r), (pts{{1, 6}}));
}

TEST(PdaFaults, CountsRadiiAndPositionsAreChecked) {
  struct row {
    const char *program;
    int status;
  } rows[] = {
      {"M15\nG23X1Y1\n", IPDA_ERR_STATE},             // a routed circle without a last radius
      {"M15\nI0.25\nG23X1Y1\n", 0},                   // with one
      {"M15\nG03\nX1Y1\n", IPDA_ERR_STATE},           // an arc without a radius
      {"M15\nG03\nI0\nX1Y1\n", IPDA_ERR_STATE},       // radius 0
      {"X1Y1R100001\n", IPDA_ERR_STATE},
      {"X0.001Y0R100000\n", 0},
      {"X1Y1R0\n", IPDA_ERR_STATE},
      {"M50L100001X0Y0\nX1Y1\nM51\n", IPDA_ERR_STATE},
      {"M50L0X0Y0\nX1Y1\nM51\n", IPDA_ERR_STATE},
      {"G91\nX200Y0\nX200Y0\n", IPDA_ERR_STATE},      // beyond the database range: fails, never wraps
      {"X1Y1\nX999999999999Y1\n", IPDA_ERR_STATE},    // a number the codec refuses
      {"T1\nC-0.1\n", IPDA_ERR_STATE},
  };
  for (const row &r : rows) {
    run_result got = run_pda(r.program);
    EXPECT_EQ(got.status, r.status) << r.program << got.err;
    if (r.status) {
      EXPECT_EQ(got.err.rfind("Error in line ", 0), 0u) << r.program << got.err;
    }
  }
  run_result got = run_pda("M15\nI0.25\nG23X1Y1\nG22X3Y1\n");
  ASSERT_EQ(got.f.size(), 2u);
  EXPECT_NEAR(got.f[1].xs, 3.25, 1e-9);   // the last radius, not the G number
  EXPECT_TRUE(got.f[1].cw);
}

TEST(PdaFaults, RunawayProgramsStopWithTheStateStatus) {
  long long old = rd::set_work_limit(100000);
  run_result r = run_pda("M50L100000X0Y0\nX0.001Y0R100000\nM51\n");
  EXPECT_EQ(r.status, IPDA_ERR_STATE);
  // Loop ends that replay each other double the work each time.
  std::string deep = "M50L2X0Y0\nX1Y1\n";
  for (int i = 0; i < 400; i++) deep += "M51\n";
  r = run_pda(deep);
  rd::set_work_limit(old);
  EXPECT_EQ(r.status, IPDA_ERR_STATE);
}

// ---- through the input road and the host program ------------------------------------------
TEST(PdaRoad, ADamagedProgramFailsItsEntryAndTheLayerKeepsItsFeatures) {
  quiet q;
  tavtest::temp_dir dir("nc_pda_road");
  std::string junk = "M48\nT1\nC0.02\nX1.Y1.\n\x01\x02\xff\xfe~~\n" + std::string(300, 'Z') + "\nG81\nG02\nX2.Y2.\n";
  dir.file("bad.pda", junk);
  tavtest::test_job job("nc_pda_road");
  int step = tavtest::make_step(job, "pcb");
  int lyr = tavtest::make_layer(step, "bad.pda");
  ASSERT_GE(tavtest::add_pad(lyr, 0, 0, 1000), 0);   // a feature the failed run must keep
  tavtest::entry_list l;
  ASSERT_EQ(tav__inp_create(dir.str().c_str(), 0, &l.inp, &l.num), 0);
  tav_inp_struc *e = l.find("bad.pda");
  ASSERT_NE(e, nullptr);
  e->user.identify = 1;
  e->user.format = TAV_FORMAT_PDA;
  e->user.visible = 1;
  e->single_layer = 1;
  e->lib.axy = fmt(0, 0, 2, 4, 1);
  int brk = 0;
  ASSERT_EQ(tav__inp_translate(job, step, 0, l.inp, l.num, nullptr, nullptr, &brk), 0);
  EXPECT_EQ(e->status, IPDA_ERR_STATE);
  ASSERT_NE(e->err_text, nullptr);
  EXPECT_STREQ(e->err_text, "Error in line 10");   // the 300 Z are lines 5 to 8
  int n = 0;
  dml__f_count(lyr, &n);
  EXPECT_EQ(n, 1);
}

TEST(PdaRoad, HostProgramFormatOption) {
  tavtest::temp_dir dir("nc_pda_tool");
  dir.file("in/board.pda", "M48\nT01\nC0.040\nX0.500Y0.500\nX0.100Y0.000R4\nT02\nC0.1\nX2.0Y2.0\nM02\n");
  std::string db = tavtest::shell_quote(dir / "db");
  std::string in = tavtest::shell_quote(dir / "in");
  ASSERT_EQ(tavtest::run_tav("--db " + db + " job create j").code, 0);
  tavtest::tool_result r = tavtest::run_tav("--db " + db + " input " + in + " --job j --step pcb");
  EXPECT_EQ(r.out.find("PDA"), std::string::npos) << r.out;
  r = tavtest::run_tav("--db " + db + " input " + in + " --job j --step pcb --format pda=*.pda --units inch");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("PDA "), std::string::npos) << r.out;
  r = tavtest::run_tav("--db " + db + " job show j --step pcb --features");
  EXPECT_NE(r.out.find("pad 5 r40"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("pad 1 r100"), std::string::npos) << r.out;
  r = tavtest::run_tav("--db " + db + " input " + in + " --job j --step pcb --format Nonesuch");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("\"Posalux\""), std::string::npos) << r.err;
}

} // namespace
