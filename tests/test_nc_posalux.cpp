// Posalux programs read through the line-form engine: repeats with and
// without a count, mirror and swap flags that stay in force, slot, circle
// and package lines, routed circles with the A radius before or after the
// coordinate, tool numbers and sizes, long lines, bad input, and the host
// program's --format road.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "builder.h"
#include "builder_feat.h"
#include "files.h"
#include "input_files.h"
#include "nc_layer.h"
#include "tool.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "nc/tav_ipos.h"
#include "tav_inp_api.h"

namespace {

constexpr double kDb = 10160000.0;   // database units per inch

using quiet = tavtest::quiet_log;

tav_axy_struc decimal_inch() {
  tav_axy_struc a;
  a.units = 0;
  a.nf[0] = 10;
  a.nf[1] = 0;
  return a;
}

tavtest::nc_scratch &env() {
  static auto *e = new tavtest::nc_scratch("nc_pos");
  return *e;
}

using feat = tavtest::nc_feat;

struct run_result {
  int status;
  std::string err;
  std::vector<feat> f;
};

run_result run_pos(const std::string &program, int tool_units = 0, int tool_digits = 0) {
  quiet q;
  int lyr = -1;
  std::string path = env().next(".pos", program, &lyr);
  gen__err_ext_clear();
  tav_axy_struc a = decimal_inch();
  int st = ipos_read_program(lyr, path.c_str(), &a, tool_units, 1, static_cast<unsigned char>(tool_digits),
                             TAV_FORMAT_POSALUX, nullptr);
  return run_result{st, gen__err_ext_get(st), tavtest::nc_features(lyr)};
}

using pts = std::vector<std::pair<double, double>>;
double r4(double v) { return std::round(v * 1e4) / 1e4 + 0.0; }

pts pads(const run_result &r) {
  pts p;
  for (const feat &f : r.f)
    if (f.type == DML_F_TYPE_PAD) p.push_back({r4(f.xs), r4(f.ys)});
  return p;
}

const char kPattern[] = "M25\nX1Y1\nX2Y1\nM24\n";

TEST(PosaluxPrograms, RepeatsDrillThePatternAtEachStep) {
  struct row {
    std::string program;
    pts want;
  } rows[] = {
      // L2: two copies beside the pattern; without L one copy (the count is not reduced).
      {std::string(kPattern) + "M26X0Y1L2\nX9Y9\n", {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {1, 3}, {2, 3}, {9, 9}}},
      {std::string(kPattern) + "M26X0Y1\nX9Y9\n", {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {9, 9}}},
      // G71 mirrors every later copy until G70 ...
      {std::string(kPattern) + "G71\nM26X0Y1\nM26X0Y2\nG70\nM26X0Y3\n",
       {{1, 1}, {2, 1}, {-1, 2}, {-2, 2}, {-1, 3}, {-2, 3}, {1, 4}, {2, 4}}},
      // ... or the next pattern start; G72 mirrors y, G74 swaps until G73.
      {"G71\n" + std::string(kPattern) + "M26X0Y1\n", {{1, 1}, {2, 1}, {1, 2}, {2, 2}}},
      {std::string(kPattern) + "G72\nM26X0Y0\n", {{1, 1}, {2, 1}, {1, -1}, {2, -1}}},
      {std::string(kPattern) + "G74\nM26X0Y0\nG73\nM26X5Y0\n", {{1, 1}, {2, 1}, {1, 1}, {1, 2}, {6, 1}, {7, 1}}},
      // A hole row on one line.
      {"X1Y1L3\nX0.5Y0\n", {{1, 1}, {2, 2}, {3, 3}, {0.5, 0}}},
      // G92 and G93 set the offset; a missing axis counts as 0.
      {"G92X1\nX1Y1\nG93X0Y2\nX1Y1\n", {{2, 1}, {1, 3}}},
  };
  for (const row &r : rows) {
    run_result got = run_pos(r.program);
    EXPECT_EQ(got.status, 0) << r.program << got.err;
    EXPECT_EQ(pads(got), r.want) << r.program;
  }
}

TEST(PosaluxPrograms, SlotCircleAndPackageLines) {
  run_result r = run_pos("X1Y1G85X2Y1\nX1Y1G84X0.5\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.f.size(), 2u);
  EXPECT_EQ(r.f[0].type, DML_F_TYPE_LINE);
  EXPECT_EQ(pts({{r4(r.f[0].xs), r4(r.f[0].ys)}, {r4(r.f[0].xe), r4(r.f[0].ye)}}), (pts{{1, 1}, {2, 1}}));
  EXPECT_EQ(r.f[1].type, DML_F_TYPE_PAD);
  EXPECT_EQ(pads(r), (pts{{1, 1}}));
  EXPECT_EQ(r.f[1].size, 5080000);   // 0.5 inch
  // G81 drills each position; G82 takes two corners for a dual-inline
  // package; G83 two corners for the eight holes on their circle.
  struct row {
    const char *program;
    size_t holes;
  } rows[] = {{"G81\nX0Y0\nX0.1Y0.7\n", 2}, {"G82\nX0Y0\nX0.1Y0.7\n", 16}, {"G83\nX0Y0\nX2Y2\n", 8}};
  for (const row &w : rows) EXPECT_EQ(pads(run_pos(w.program)).size(), w.holes) << w.program;
  pts dip = pads(run_pos("G82\nX0Y0\nX0.1Y0.7\n"));
  EXPECT_EQ(dip.front(), (std::pair<double, double>{0, 0}));
  EXPECT_EQ(dip.back(), (std::pair<double, double>{0.3, 0.7}));
  pts pin8 = pads(run_pos("G83\nX0Y0\nX2Y2\n"));
  EXPECT_EQ(pin8.front(), (std::pair<double, double>{0, 1}));
  for (auto &p : pin8) EXPECT_NEAR(std::hypot(p.first - 1, p.second - 1), 1.0, 1e-4);
}

TEST(PosaluxPrograms, RoutedCirclesTakeTheARadius) {
  struct row {
    const char *program;
    bool cw;
  } rows[] = {{"G33X1Y1A0.25\n", false}, {"G33A0.25X1Y1\n", false}, {"G32X1Y1A0.25\n", true},
              {"G32A0.25X1Y1\n", true}};
  for (const row &w : rows) {
    run_result r = run_pos(w.program);
    ASSERT_EQ(r.status, 0) << w.program << r.err;
    ASSERT_EQ(r.f.size(), 1u) << w.program;
    EXPECT_EQ(r.f[0].type, DML_F_TYPE_ARC);
    EXPECT_EQ(r.f[0].cw, w.cw) << w.program;
    EXPECT_EQ(pts({{r4(r.f[0].xs), r4(r.f[0].ys)}, {r4(r.f[0].xe), r4(r.f[0].ye)}, {r4(r.f[0].xc), r4(r.f[0].yc)}}),
              (pts{{1.25, 1}, {1.25, 1}, {1, 1}}))
        << w.program;
  }
  // Without A the last radius serves; with none yet the line fails.
  run_result r = run_pos("G33X1Y1A0.25\nG32X3Y3\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.f.size(), 2u);
  EXPECT_NEAR(r.f[1].xs, 3.25, 1e-6);
  EXPECT_TRUE(r.f[1].cw);
  r = run_pos("X1Y1\nG33X3Y3\n");
  EXPECT_EQ(r.status, IPOS_ERR_STATE);
  EXPECT_EQ(r.err, "Error in line 1");
  EXPECT_EQ(run_pos("G33X1Y1A0\n").status, IPOS_ERR_STATE);
  // Under a mirrored repeat a counter-clockwise circle turns clockwise.
  r = run_pos("M25\nG33X1Y1A0.25\nM24\nG71\nM26X0Y0\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.f.size(), 2u);
  EXPECT_FALSE(r.f[0].cw);
  EXPECT_TRUE(r.f[1].cw);
  EXPECT_NEAR(r.f[1].xc, -1.0, 1e-6);
}

TEST(PosaluxPrograms, ToolsAndLines) {
  // D in tool units: millimetres in an inch file, or inches.
  run_result r = run_pos("T01\nD0.8\nX1Y1\n", 1);
  ASSERT_EQ(r.f.size(), 1u);
  EXPECT_EQ(r.f[0].size, 320000);
  EXPECT_EQ(run_pos("T01\nD0.02\nX1Y1\n", 0).f.at(0).size, 203200);
  // Without T the tools are 1, then 2 after the first end of program.
  r = run_pos("X1Y1\nM02\nX2Y2\nM30\nX3Y3\n");
  ASSERT_EQ(r.f.size(), 3u);
  EXPECT_EQ(r.f[0].tool, 1);
  EXPECT_EQ(r.f[1].tool, 2);
  EXPECT_EQ(r.f[2].tool, 3);
  EXPECT_EQ(run_pos("T07\nX1Y1\n").f.at(0).tool, 7);
  // A line of 400 characters is one line.
  std::string wide = "X1Y1" + std::string(392, ' ') + "X2Y2";
  ASSERT_EQ(wide.size(), 400u);
  r = run_pos(wide + "\nX3Y3\n");
  ASSERT_EQ(r.f.size(), 3u);
  EXPECT_EQ(r.f[0].line, 0);
  EXPECT_EQ(r.f[1].line, 0);
  EXPECT_EQ(r.f[2].line, 1);
  EXPECT_EQ(pads(r), (pts{{1, 1}, {2, 2}, {3, 3}}));
}

// M29 makes the program metric from there on: coordinates and tool sizes.
TEST(PosaluxPrograms, MetricProgramGivesMetricGeometry) {
  run_result r = run_pos("M29\nT01\nD0.8\nX25.4Y50.8\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.f.size(), 1u);
  EXPECT_NEAR(r.f[0].xs, 1.0, 1e-6);
  EXPECT_NEAR(r.f[0].ys, 2.0, 1e-6);
  EXPECT_EQ(r.f[0].size, 320000);   // 0.8 mm
  r = run_pos("T01\nD0.03\nX1.Y2.\n");   // no unit command: as the entry says (inch)
  ASSERT_EQ(r.f.size(), 1u);
  EXPECT_NEAR(r.f[0].xs, 1.0, 1e-6);
  EXPECT_EQ(r.f[0].size, 304800);
}

TEST(PosaluxPrograms, BadInput) {
  // A repeat whose pattern lost its M24 fails on the repeat's line.
  run_result r = run_pos("M25\nX1Y1\nM26X0Y1\nX2Y2\n");
  EXPECT_EQ(r.status, IPOS_ERR_PATTERN);
  EXPECT_EQ(r.err, "Error in line 2\n");
  // Routing commands while drilling, garbage, huge numbers, a missing file.
  EXPECT_EQ(run_pos("G81\nG03\n").status, IPOS_ERR_STATE);
  EXPECT_EQ(run_pos("X1Y1L100001\n").status, IPOS_ERR_STATE);
  EXPECT_EQ(run_pos("X99999999999Y1\n").status, IPOS_ERR_STATE);
  r = run_pos(std::string("\x01\x02\xff garbage ~~ %%\nQQQ\n", 22) + std::string(2000, '9') + "\n");
  EXPECT_TRUE(r.status == 0 || r.status == IPOS_ERR_STATE) << r.status;
  quiet q;
  tav_axy_struc a = decimal_inch();
  EXPECT_EQ(ipos_read_program(tavtest::make_layer(env().step, "missing"), "/nowhere/p.pos", &a, 0, 0, 0,
                              TAV_FORMAT_POSALUX, nullptr),
            IPOS_ERR_OPEN);
  EXPECT_EQ(ipos_read_program(tavtest::make_layer(env().step, "other"), "/nowhere/p.pos", &a, 0, 0, 0,
                              TAV_FORMAT_PDA, nullptr),
            IPOS_ERR_STATE);
}

// ---- through the input road and the host program ------------------------------------------
TEST(PosaluxRoad, TheRowNeverIdentifiesAndALostPatternEndFailsItsEntry) {
  quiet q;
  tavtest::temp_dir dir("nc_pos_road");
  dir.file("bad.pos", "M48\nT01\nD0.5\nX1.0Y1.0\nM25\nX2.0Y2.0\nM26X0.0Y1.0\nX3.0Y3.0\nM30\n");
  tavtest::test_job job("nc_pos_road");
  int step = tavtest::make_step(job, "pcb");
  int lyr = tavtest::make_layer(step, "bad.pos");
  ASSERT_GE(tavtest::add_pad(lyr, 0, 0, 1000), 0);   // a feature the failed run must keep
  tavtest::entry_list l;
  ASSERT_EQ(tav__inp_create(dir.str().c_str(), 0, &l.inp, &l.num), 0);
  tav_inp_struc *e = l.find("bad.pos");
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(ipos_identify(job, l.inp, l.num, static_cast<int>(e - l.inp)), 0);
  EXPECT_EQ(e->user.identify, 0);
  e->user.identify = 1;
  e->user.format = TAV_FORMAT_POSALUX;
  e->user.visible = 1;
  e->single_layer = 1;
  e->lib.axy = decimal_inch();
  e->lib.axy.nf[0] = 2;
  e->lib.axy.nf[1] = 4;
  e->lib.axy.decimal = 1;
  int brk = 0;
  ASSERT_EQ(tav__inp_translate(job, step, 0, l.inp, l.num, nullptr, nullptr, &brk), 0);
  EXPECT_EQ(e->status, IPOS_ERR_PATTERN);
  ASSERT_NE(e->err_text, nullptr);
  EXPECT_STREQ(e->err_text, "Error in line 6\n");
  int n = 0;
  dml__f_count(lyr, &n);
  EXPECT_EQ(n, 1);
}

TEST(PosaluxRoad, HostProgramReadsItWithTheFormatOption) {
  tavtest::temp_dir dir("nc_pos_tool");
  // A hole row, a circle pad, a slot, a mirrored pattern repeat, a routed
  // circle and a half-circle cutout; coordinates in inches, tools in mm.
  dir.file("in/board.pos",
           "M48\nT01\nD0.8\nG81\nX1.0Y1.0L3\nX2.0Y2.0G84X0.25\nX3.0Y3.0G85X3.5Y3.0\n"
           "M25\nX4.0Y1.0\nX4.2Y1.0\nM24\nG71\nM26X0.0Y0.0\nG70\n"
           "T02\nD2.0\nG33X5.0Y5.0A0.25\nG00X6.0Y6.0\nM15\nG02\nA0.5\nX7.0Y6.0\nM30\n");
  std::string db = tavtest::shell_quote(dir / "db");
  std::string in = tavtest::shell_quote(dir / "in");
  ASSERT_EQ(tavtest::run_tav("--db " + db + " job create j").code, 0);
  tavtest::tool_result r = tavtest::run_tav("--db " + db + " input " + in + " --job j --step pcb");
  EXPECT_EQ(r.out.find("Posalux"), std::string::npos) << r.out;
  r = tavtest::run_tav("--db " + db + " input " + in +
                       " --job j --step pcb --format Posalux --units inch --tool-units mm");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Posalux "), std::string::npos) << r.out;
  r = tavtest::run_tav("--db " + db + " job show j --step pcb --features");
  EXPECT_NE(r.out.find("11 features limits -4.2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("pad 7 r31.49606"), std::string::npos) << r.out;   // 3 + 2 + 2 holes of 0.8 mm
  EXPECT_NE(r.out.find("pad 1 r250"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("line 1 r31.49606"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("arc 2 r78.74016"), std::string::npos) << r.out;
}

} // namespace
