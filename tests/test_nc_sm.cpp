// Sieb & Meyer programs: the content test and its tool table scan, the
// block reader (recording, replays, skipping, composition of repeats), the
// command actions and writers, the mended faults, bad input, and the input
// road and host program on small program folders.
#include <gtest/gtest.h>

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
#include "nc/tav_ism.h"
#include "tav_inp_api.h"

namespace {

constexpr double kDb = 10160000.0;

using quiet = tavtest::quiet_log;

// Numbers as written, inches.
tav_axy_struc fmt(int units = 0) {
  tav_axy_struc a;
  a.units = units;
  a.zeroes = 0;
  a.nf[0] = 10;
  a.nf[1] = 0;
  a.analysed = 1;
  return a;
}

tavtest::nc_scratch &env() {
  static auto *e = new tavtest::nc_scratch("nc_sm");
  return *e;
}

using feat = tavtest::nc_feat;
std::vector<feat> features(int lyr) { return tavtest::nc_features(lyr); }

struct run_result {
  int status;
  std::string err;
  std::vector<feat> f;
};

run_result run_sm(const std::string &program, int format = TAV_FORMAT_SM3000, int tool_units = 0,
                  const tav_axy_struc &a = fmt()) {
  quiet q;
  int lyr = -1;
  std::string path = env().next(".sm", program, &lyr);
  gen__err_ext_clear();
  int st = ism_read_program(lyr, path.c_str(), &a, tool_units, format);
  return {st, gen__err_ext_get(0), features(lyr)};
}

// Pads as "x,y tN" rounded to 1/10000 inch, in layer order.
std::vector<std::string> pads(const run_result &r) {
  std::vector<std::string> p;
  char buf[96];
  for (const feat &f : r.f)
    if (f.type == DML_F_TYPE_PAD) {
      std::snprintf(buf, sizeof buf, "%g,%g t%d", std::round(f.xs * 1e4) / 1e4, std::round(f.ys * 1e4) / 1e4,
                    f.tool);
      p.push_back(buf);
    }
  return p;
}

// ---- content test ---------------------------------------------------------------------
struct sniff_result {
  int status;
  unsigned char identified;
  int format;
  unsigned char drill;
  int units;
};

sniff_result sniff(const std::string &text, const char *def_drill = nullptr, tav_axy_struc a = fmt()) {
  quiet q;
  tavtest::nc_scratch &e = env();
  std::string path = e.dir.file("s" + std::to_string(e.runs++) + ".txt", text);
  if (def_drill) gen__cfg_set("tav_drl_def_drill", def_drill);
  sniff_result r{-1, 0, -1, 9, -1};
  r.status = ism_sniff(path.c_str(), &a, &r.units, &r.drill, &r.format, &r.identified);
  if (def_drill) gen__cfg_set("tav_drl_def_drill", nullptr);
  if (r.identified) {
    EXPECT_EQ(a.sep, '\n');
  }
  return r;
}

std::string lines(int n, const std::string &line) {
  std::string s;
  for (int i = 0; i < n; i++) s += line + "\n";
  return s;
}

TEST(SmIdentify, HeadersScoreWordsKeyToolUnitsAndRoutPrograms) {
  struct row {
    const char *name;
    std::string text;
    const char *key;
    int identified, format, drill, units;
  } rows[] = {
      {"%1001 without a table", "%1001\nX1.0Y1.0\n", nullptr, 1, TAV_FORMAT_SM1000, 1, 0},
      {"%%3000 on line 30", lines(29, "X1.0Y1.0") + "%%3000\n", nullptr, 1, TAV_FORMAT_SM3000, 1, 0},
      {"%%3000 on line 31", lines(30, "X1.0Y1.0") + "%%3000\n", nullptr, 0, -1, 9, -1},
      {"empty lines do not count", "\n\n\n" + lines(29, "X1.0Y1.0") + "%%3000\n", nullptr, 1, TAV_FORMAT_SM3000, 1, 0},
      {"four score words", "M50\nM60\nV1\nV2\n", nullptr, 1, TAV_FORMAT_SM3000, 1, 0},
      {"three score words", "M50\nM60\nV1\nX1.0Y1.0\n", nullptr, 0, -1, 9, -1},
      {"def_drill 3", "X1.0Y2.0T3\n", "3", 1, TAV_FORMAT_SM3000, 1, 0},
      {"def_drill 2", "X1.0Y2.0T3\n", "2", 0, -1, 9, -1},
      {"no key", "X1.0Y2.0T3\n", nullptr, 0, -1, 9, -1},
      {"T table 1.5: mm", "%%3000\nX1.0Y1.0\n$\nT1D100\nT2D200\n", nullptr, 1, TAV_FORMAT_SM3000, 1, 1},
      {"T table 0.15: inch", "%%3000\nX1.0Y1.0\n$\nT1D10\nT2D20\n", nullptr, 1, TAV_FORMAT_SM3000, 1, 0},
      {"a table alone is enough", "X1.0Y1.0\n$\nT1D10\nT2D20\n", nullptr, 1, TAV_FORMAT_SM3000, 1, 0},
      {"field table: SM1000", "%%3000\nX1.0Y1.0\n$100$0$0$0$0$0$200$0$0$0$0$0$\n", nullptr, 1, TAV_FORMAT_SM1000, 1, 1},
      {"four G01: rout", "%%3000\nG01X1.0\nG01X2.0\nG01X3.0\nG01X4.0\n", nullptr, 1, TAV_FORMAT_SM3000, 0, 0},
      {"three G01: drill", "%%3000\nG01X1.0\nG01X2.0\nG01X3.0\nG90\n", nullptr, 1, TAV_FORMAT_SM3000, 1, 0},
      {"tool 120 in the tail", "%%3000\nX1.0Y1.0\n$\nT120D100\n", nullptr, 0, -1, 9, -1},
      {"a T line too long", "%%3000\nX1.0Y1.0\n$\nT" + std::string(160, '1') + "\n", nullptr, 0, -1, 9, -1},
      {"a number the splitter refuses", "M50\nM60\nV1\nV2\nX99999999999.0\n", nullptr, 0, -1, 9, -1},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    sniff_result s = sniff(r.text, r.key);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.identified, r.identified);
    if (!r.identified) continue;
    EXPECT_EQ(s.format, r.format);
    EXPECT_EQ(s.drill, r.drill);
    EXPECT_EQ(s.units, r.units);
  }
}

TEST(SmIdentify, ToolTableScanAndLoad) {
  // Two six-field records follow each other; load mode numbers them 1, 2.
  const std::string two = "$150$1$2$3$4$5$$a$b$c$d$e$250$1$2$3$4$5$";
  int format = 0, count = 0;
  double sum = 0;
  ASSERT_EQ(ism_read_tool_table(two.data(), two.size(), 1, &format, &sum, &count), 0);
  EXPECT_EQ(format, TAV_FORMAT_SM1000);
  EXPECT_EQ(count, 2);          // the empty diameter is not counted when measuring
  EXPECT_DOUBLE_EQ(sum, 4.0);
  run_result r = run_sm("T1\nX0Y0\nT2\nX1Y0\nT3\nX2Y0\nM30\n" + two + "\n", TAV_FORMAT_SM1000, 1);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.f.size(), 3u);
  EXPECT_EQ(r.f[0].size, 600000);   // 1.50 mm
  EXPECT_EQ(r.f[1].size, 0);       // the empty field
  EXPECT_EQ(r.f[2].size, 1000000);  // 2.50 mm
  // T form in inch, and a tool number out of range in load mode.
  r = run_sm("T2\nX0Y0\n$\nT2D25\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.f[0].size, 2540000);
  r = run_sm("T2\nX0Y0\n$\nT100D25\n");
  EXPECT_EQ(r.status, ISM_ERR_TOOL);
  EXPECT_NE(r.err.find("Tool - 100"), std::string::npos) << r.err;
  // No "$": nothing measured.
  format = 7;
  count = 5;
  ASSERT_EQ(ism_read_tool_table("T1D100\n", 7, 1, &format, &sum, &count), 0);
  EXPECT_EQ(format, -1);
  EXPECT_EQ(count, 5);
}

TEST(SmIdentify, ListEntriesAndTheirFlags) {
  quiet q;
  tavtest::temp_dir dir("nc_sm_ident");
  dir.file("a_1001.nc", "%1001\nX1.0Y1.0\n");
  dir.file("b_badtail.nc", "%%3000\nX1.0Y1.0\n$\nT120D100\n");
  dir.file("c_3000.nc", "%%3000\nT1\nX1.0Y1.0\nX2.0Y2.0\n$\nT1D10\nT2D20\n");
  // longer than 100 bytes and not analysed: not examined
  dir.file("d_big.nc", "%1001\n" + lines(20, "X1.0Y1.0"));
  tavtest::test_job job("nc_sm_ident");
  tavtest::entry_list l;
  ASSERT_EQ(tav__inp_create(dir.str().c_str(), 0, &l.inp, &l.num), 0);
  for (int i = 0; i < l.num; i++) {
    tav_inp_struc &e = l.inp[i];
    e.lib.axy = fmt();
    if (std::string(e.lib.path).find("d_big") != std::string::npos) e.lib.axy.analysed = 0;
    ASSERT_EQ(tav__ism_identify(job, l.inp, l.num, i), 0) << e.lib.path;
  }
  tav_inp_struc *a = l.find("a_1001.nc"), *b = l.find("b_badtail.nc"), *c = l.find("c_3000.nc"),
                *d = l.find("d_big.nc");
  ASSERT_TRUE(a && b && c && d);
  EXPECT_TRUE(a->user.identify);
  EXPECT_EQ(a->user.format, TAV_FORMAT_SM1000);
  EXPECT_EQ(a->u.nc.slot[1].drill, 1);
  EXPECT_FALSE(b->user.identify);
  EXPECT_TRUE(c->user.identify);
  EXPECT_EQ(c->user.format, TAV_FORMAT_SM3000);
  EXPECT_EQ(c->lib.axy.sep, '\n');
  EXPECT_EQ(c->u.nc.slot[1].units, 0);
  EXPECT_FALSE(d->user.identify);
}

// ---- block reader ------------------------------------------------------------------------
TEST(SmBlocks, RecordingReplaysSkippingAndComposition) {
  struct row {
    const char *name;
    std::string program;
    std::vector<std::string> pads;
  } rows[] = {
      {"no M31: one replay, the tool before it in force", "T1\nX1Y1\nX2Y2\n", {"1,1 t1", "2,2 t1"}},
      {"written only at its repeat", "M31\nX1Y1\nM50X10Y0\nM30\n", {"11,1 t100"}},
      {"two repeats", "T3\nM31\nX1Y1\nM50X10Y0\nM50X0Y10\nM30\n", {"11,1 t3", "1,11 t3"}},
      {"a line beginning with $ is ignored", "T1\n$X5Y5\nX1Y1\n", {"1,1 t1"}},
      {"$ starts skipping, % ends it, T while skipping is tool off",
       "T1\nX1Y1\nG90 $\nX2Y2\nT3\nX4Y4\n%\nX3Y3\n", {"1,1 t1", "3,3 t1"}},
      {"a closing parenthesis ends skipping", "T1\nG90 $\nX2Y2\n)\nX3Y3\n", {"3,3 t1"}},
      {"a parenthesis ends the statement", "T1\nX0Y0\nX1Y1(G01)\n", {"0,0 t1", "1,1 t1"}},
      {"nested blocks compose their repeats",
       "T1\nM31\nM31\nX1Y1\nM50X0Y5\nM30\nM50X10Y0\nM30\n", {"11,6 t1"}},
      {"a mirrored outer repeat", "T1\nM31\nM31\nX1Y1\nM50X0Y5\nM30\nM70X10Y0\nM30\n", {"9,6 t1"}},
      {"a quarter-turn repeat", "T1\nM31\nX2Y1\nM60X10Y0\nM30\n", {"9,2 t1"}},
      {"M60 then M70: mirror and a clockwise turn", "T1\nM31\nX2Y1\nM60X0Y0M70X0Y0\nM30\n", {"1,2 t1"}},
      {"M60 then M80: the late y mirror", "T1\nM31\nX2Y1\nM60X0Y0M80X0Y0\nM30\n", {"-1,-2 t1"}},
      {"the last line without line feed", "T1\nX1Y1\nX2Y2", {"1,1 t1", "2,2 t1"}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    run_result res = run_sm(r.program);
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(pads(res), r.pads);
  }
}

// The debug trace shows where the block machinery writes: nothing on the
// first pass, once per repeat on the replays, through each repeat's form.
TEST(SmBlocks, TraceOfAReplayedBlock) {
  std::string log = env().dir.file("trace.log", "");
  gen__log_set_file(log.c_str());
  gen__log_set_debug("tav_ism", 1);
  run_result r = run_sm("T1\nM31\nX1Y1\nG1X2Y1\nM50X10Y0\nM70X0Y5\nM30\n");
  gen__log_set_debug("tav_ism", 0);
  gen__log_set_file(nullptr);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string t = tavtest::read_file(log);
  EXPECT_EQ(t,
            "drill_hole( (11.000000,1.000000))\n"
            "drill_line((11.000000,1.000000), (12.000000,1.000000), 0)\n"
            "drill_hole( (-1.000000,6.000000))\n"
            "drill_line((-1.000000,6.000000), (-2.000000,6.000000), 0)\n");
}

TEST(SmBlocks, FeaturesCarryTheirProgramLineFromZero) {
  run_result r = run_sm("T1\n\nM31\nX1Y1\nM50X0Y0\nM50X5Y0\nM30\nX7Y7\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.f.size(), 3u);
  EXPECT_EQ(r.f[0].line, 3);   // X1Y1 is the fourth line
  EXPECT_EQ(r.f[1].line, 3);
  EXPECT_EQ(r.f[2].line, 7);
}

TEST(SmBlocks, NestingLimitsAndStatementRoom) {
  std::string six = "M31\nM31\nM31\nM31\nM31\nM31\nX1Y1\n";
  run_result r = run_sm(six);
  EXPECT_EQ(r.status, ISM_ERR_STATEMENT);
  EXPECT_NE(std::string(gen__err_ext_get(ISM_ERR_INTERNAL)).find("Number of block nesting is bigger than 5"),
            std::string::npos);
  // Three and five levels, each with its repeats: every level applies its
  // own, down to the deepest replay.
  r = run_sm("T1\nM31\nM31\nM31\nX1Y1\nM50X1Y0\nM30\nM50X2Y0\nM30\nM50X4Y0\nM50X0Y4\nM30\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(pads(r), (std::vector<std::string>{"8,1 t1", "4,5 t1"}));
  r = run_sm("T1\nM31\nM31\nM31\nM31\nM31\nX1Y1\nM50X1Y0\nM30\nM50X2Y0\nM30\nM50X4Y0\nM30\nM50X8Y0\nM30\n"
             "M50X16Y0\nM30\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(pads(r), (std::vector<std::string>{"32,1 t1"}));
  // Four levels behind a first statement that opens the top block (itself a
  // level): five replay depths.
  r = run_sm("G90\nT1\nM31\nM31\nM31\nM31\nX1Y1\nM50X1Y0\nM30\nM50X2Y0\nM30\nM50X4Y0\nM30\nM50X8Y0\nM30\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(pads(r), (std::vector<std::string>{"16,1 t1"}));
  r = run_sm("G90\nT1\nM31\nM31\nM31\nM31\nM31\nX1Y1\n");
  EXPECT_EQ(r.status, ISM_ERR_STATEMENT);
  // Twenty M30 and a coordinate: the position is a 21st action.
  std::string m30s;
  for (int i = 0; i < 20; i++) m30s += "M30";
  r = run_sm("T1\n" + m30s + "X1Y1\n");
  EXPECT_EQ(r.status, ISM_ERR_STATEMENT);
  r = run_sm("T1\n" + m30s.substr(3) + "X1Y1\n");
  EXPECT_NE(r.status, ISM_ERR_INTERNAL);
}

TEST(SmBlocks, EachReplayStartsWithTheStateOfItsOpening) {
  // Tools change inside the block: each hole keeps the tool selected before it.
  run_result r = run_sm("T1\nX1Y1\nT2\nX2Y2\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(pads(r), (std::vector<std::string>{"1,1 t1", "2,2 t2"}));
  // A statement before the M31 block does not swallow the block's own opening.
  r = run_sm("G90\nT1\nM31\nX1Y1\nM50X10Y0\nM30\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(pads(r), (std::vector<std::string>{"11,1 t1"}));
  // Before the first tool: tool 100 with the default size.
  r = run_sm("X1Y1\n");
  ASSERT_EQ(r.f.size(), 1u);
  EXPECT_EQ(r.f[0].tool, 100);
  EXPECT_EQ(r.f[0].size, ISM_DEF_SIZE);
}

// ---- actions -----------------------------------------------------------------------------
TEST(SmActions, RoutsArcsCyclesAndIncrements) {
  run_result r = run_sm("T2\nX0Y0\nG1X1Y0\nG2X2Y1r1\nG3X3Y2i1j0\nG1\nX4Y2\n$\nT2D10\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.f.size(), 5u);
  EXPECT_EQ(r.f[0].type, DML_F_TYPE_PAD);
  EXPECT_EQ(r.f[1].type, DML_F_TYPE_LINE);
  EXPECT_EQ(r.f[1].size, 1016000);
  EXPECT_EQ(r.f[1].comp, 0);
  const feat &a = r.f[2];
  EXPECT_EQ(a.type, DML_F_TYPE_ARC);
  EXPECT_TRUE(a.cw);
  // Of the two centres the one giving the smaller arc: (2, 0).
  EXPECT_NEAR(a.xc, 2.0, 1e-6);
  EXPECT_NEAR(a.yc, 0.0, 1e-6);
  EXPECT_FALSE(r.f[3].cw);
  EXPECT_EQ(r.f[4].type, DML_F_TYPE_LINE);
  EXPECT_NEAR(r.f[4].xe, 4.0, 1e-6);

  // G1 before a position changes nothing, not even the mode.
  r = run_sm("T1\nG1\nX1Y1\n");
  EXPECT_EQ(pads(r), (std::vector<std::string>{"1,1 t1"}));

  // Under G91 each increment is added once.
  r = run_sm("T1\nG91\nX1Y1\nG1X1Y0\nG1X0Y1\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.f.size(), 3u);
  EXPECT_NEAR(r.f[1].xs, 1.0, 1e-6);
  EXPECT_NEAR(r.f[1].xe, 2.0, 1e-6);
  EXPECT_NEAR(r.f[2].xs, 2.0, 1e-6);
  EXPECT_NEAR(r.f[2].ye, 2.0, 1e-6);

  // G45 circle cycle and G49 rectangle cycle; G84 circle; the cycles leave
  // no motion mode, so X0Y0 writes nothing; G85 slot.
  r = run_sm("T1\nG45X5Y5r1\nG49X0Y0i2j1\nG84X9Y9r0.5\nX0Y0\nG85X1Y0\nX2Y0\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.f.size(), 7u);
  EXPECT_EQ(r.f[0].type, DML_F_TYPE_ARC);
  EXPECT_NEAR(r.f[0].xs, 6.0, 1e-6);
  EXPECT_NEAR(r.f[0].xe, 6.0, 1e-6);
  EXPECT_NEAR(r.f[0].xc, 5.0, 1e-6);
  EXPECT_FALSE(r.f[0].cw);
  EXPECT_EQ(r.f[0].comp, ISM_COMP_LEFT);
  for (int k = 1; k <= 4; k++) EXPECT_EQ(r.f[k].comp, ISM_COMP_LEFT);
  EXPECT_NEAR(r.f[1].xs, -1.0, 1e-6);
  EXPECT_NEAR(r.f[1].ys, -0.5, 1e-6);
  EXPECT_NEAR(r.f[1].xe, 1.0, 1e-6);
  EXPECT_NEAR(r.f[2].ye, 0.5, 1e-6);
  EXPECT_EQ(r.f[5].type, DML_F_TYPE_PAD);
  EXPECT_EQ(r.f[5].size, 5080000);   // the circle: r as its size
  EXPECT_EQ(r.f[6].type, DML_F_TYPE_LINE);   // the slot, without .comp
  EXPECT_NEAR(r.f[6].xs, 1.0, 1e-6);
  EXPECT_NEAR(r.f[6].xe, 2.0, 1e-6);
  EXPECT_EQ(r.f[6].comp, -1);

  // T0 with coordinates writes nothing for them.
  r = run_sm("T1\nX1Y1\nT0X2Y2\n");
  EXPECT_EQ(pads(r), (std::vector<std::string>{"1,1 t1"}));
}

TEST(SmActions, HolePatterns) {
  run_result r = run_sm("T1\nV1X0Y0\nW0X1Y0.2\n");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> p = pads(r);
  ASSERT_EQ(p.size(), 22u);
  EXPECT_EQ(p[0], "0,0 t1");
  EXPECT_EQ(p[1], "0,0.2 t1");
  EXPECT_EQ(p[21], "1,0.2 t1");
  // A count gives that many rows.
  r = run_sm("T1\nV1X0Y0\nW3X0.2Y1\n");
  EXPECT_EQ(pads(r), (std::vector<std::string>{"0,0 t1", "0,0.5 t1", "0,1 t1", "0.2,0 t1", "0.2,0.5 t1",
                                               "0.2,1 t1"}));
  // V2 hole line; count 1 refused, 65002 taken.
  r = run_sm("T1\nV2X0Y0\nW3X2Y0\n");
  EXPECT_EQ(pads(r), (std::vector<std::string>{"0,0 t1", "1,0 t1", "2,0 t1"}));
  r = run_sm("T1\nV2X0Y0\nW1X2Y0\n");
  EXPECT_EQ(r.status, ISM_ERR_STATEMENT);
  r = run_sm("T1\nV2X0Y0\nW65002X6.5001Y0\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.f.size(), 65002u);
  // V2 with a repeat word: the block is repeated along the line.
  r = run_sm("T1\nM31\nX0Y1\nV2X0Y0M50X0Y0\nW3X10Y0\nM30\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(pads(r), (std::vector<std::string>{"0,1 t1", "5,1 t1", "10,1 t1"}));
  // Counts and grids beyond 100,000 holes are refused.
  r = run_sm("T1\nV1X0Y0\nW60000X0Y1\n");
  EXPECT_EQ(r.status, ISM_ERR_STATEMENT);
  r = run_sm("T1\nV2X0Y0\nW200000X1Y0\n");
  EXPECT_EQ(r.status, ISM_ERR_STATEMENT);
}

TEST(SmActions, CompensationChainsAndMirrors) {
  struct row {
    const char *name;
    std::string program;
    std::vector<int> chains;
  } rows[] = {
      {"two lines: one chain", "T1\nX0Y0\nG1X1Y0\nG1X2Y0\n", {1, 1}},
      {"a tool change between", "T1\nX0Y0\nG1X1Y0\nT1\nG1X2Y0\n", {1, 2}},
      {"a G41 between", "T1\nX0Y0\nG1X1Y0\nG41\nG1X2Y0\n", {1, 2}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    run_result res = run_sm(r.program);
    ASSERT_EQ(res.status, 0) << res.err;
    std::vector<int> got;
    for (const feat &f : res.f)
      if (f.type == DML_F_TYPE_LINE) got.push_back(f.chain);
    EXPECT_EQ(got, r.chains);
  }
  gen__cfg_set("tav_read_rout_chain", "false");
  run_result off = run_sm("T1\nX0Y0\nG1X1Y0\n");
  gen__cfg_set("tav_read_rout_chain", nullptr);
  ASSERT_EQ(off.f.size(), 2u);
  EXPECT_EQ(off.f[1].chain, -1);
  EXPECT_EQ(off.f[1].comp, 0);
  inp_nc_flag(1);
  off = run_sm("T1\nX0Y0\nG1X1Y0\n");
  inp_nc_flag(0);
  EXPECT_EQ(off.f[1].chain, -1);

  // A mirrored repeat turns G41 into .comp 1 and clockwise arcs counter-clockwise.
  run_result m = run_sm("T1\nM31\nX0Y0\nG41\nG1X1Y0\nG2X2Y1r1\nM70X0Y0\nM30\n");
  ASSERT_EQ(m.status, 0) << m.err;
  ASSERT_EQ(m.f.size(), 3u);
  EXPECT_EQ(m.f[1].comp, ISM_COMP_RIGHT);
  EXPECT_NEAR(m.f[1].xe, -1.0, 1e-6);
  EXPECT_EQ(m.f[2].comp, ISM_COMP_RIGHT);
  EXPECT_FALSE(m.f[2].cw);
  run_result plain = run_sm("T1\nM31\nX0Y0\nG41\nG1X1Y0\nG2X2Y1r1\nM50X0Y0\nM30\n");
  ASSERT_EQ(plain.f.size(), 3u);
  EXPECT_EQ(plain.f[1].comp, ISM_COMP_LEFT);
  EXPECT_TRUE(plain.f[2].cw);
}

TEST(SmActions, BadInputFailsTheStatement) {
  struct row {
    const char *name;
    std::string program;
    size_t features;   // written before the failure (none when it fails on the block's first pass)
  } rows[] = {
      {"an arc that ends where it starts", "T1\nX0Y0\nG1X1Y0\nG2X1Y0r1\n", 0},
      {"G2 without r, i or j", "T1\nX0Y0\nG2X1Y1\n", 0},
      {"an arc that ends where it starts, in a replay", "T1\nM31\nX0Y0\nM30\nM31\nX5Y5\nG1X6Y5\nG2X6Y5r1\nM30\n", 1},
      {"G84 without any radius", "T1\nG84X1Y1\n", 0},
      {"W without count", "T1\nV1X0Y0\nWX1Y1\n", 0},
      {"M50 without coordinate", "T1\nM31\nX1Y1\nM50\nM30\n", 0},
      {"a hole whose Y is never given", "T1\nX1\n", 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    run_result res = run_sm(r.program);
    EXPECT_EQ(res.status, ISM_ERR_STATEMENT);
    EXPECT_EQ(res.f.size(), r.features);
  }
  // Repeats of repeats beyond the work limit stop with the statement status.
  long long old = rd::set_work_limit(100000);
  run_result big = run_sm("T1\nM31\nV1X0Y0\nW30000X0Y1\nV2X0Y0M50X0Y0\nW60000X10Y0\nM30\n");
  rd::set_work_limit(old);
  EXPECT_EQ(big.status, ISM_ERR_STATEMENT);
  EXPECT_NE(big.err.find("more than 100000"), std::string::npos) << big.err;
  // A format other than the two.
  EXPECT_EQ(run_sm("X1Y1\n", TAV_FORMAT_SM_EXP).status, ISM_ERR_STATEMENT);
  // Garbage and a program cut in the middle of a line.
  run_result g = run_sm(std::string("T1\nX1Y1\n\x01\x02\xff~~ ((\nX2Y2\nX3Y", 25));
  EXPECT_EQ(g.status, 0) << g.err;
  EXPECT_EQ(pads(g), (std::vector<std::string>{"1,1 t1", "2,2 t1", "3,2 t1"}));
}

// ---- the input road and the host program ---------------------------------------------------
TEST(SmRoad, AFailingEntryKeepsTheLayerFeaturesAndTheOthersTranslate) {
  quiet q;
  tavtest::temp_dir dir("nc_sm_road");
  dir.file("arc.nc", "%%3000\nT1\nX0Y0\nG1X1Y0\nG2X1Y0r1\n");
  dir.file("good.nc", "%%3000\nT1\nX0Y0\nX1Y1\n");
  dir.file("badtail.nc", "%%3000\nT1\nX0Y0\n$\nT120D100\n");   // not recognised, the list goes on
  tavtest::test_job job("nc_sm_road");
  int step = tavtest::make_step(job, "pcb");
  int lyr = tavtest::make_layer(step, "arc.nc");
  ASSERT_GE(tavtest::add_pad(lyr, 0, 0, 1000), 0);   // a feature the failed run must keep
  tavtest::entry_list l;
  ASSERT_EQ(tav__inp_create(dir.str().c_str(), 0, &l.inp, &l.num), 0);
  int brk = 0;
  ASSERT_EQ(tav__inp_identify(job, &l.inp, &l.num, 0, 0, nullptr, "", 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, &brk),
            0);
  tav_inp_struc *arc = l.find("arc.nc"), *good = l.find("good.nc"), *bad = l.find("badtail.nc");
  ASSERT_TRUE(arc && good && bad);
  EXPECT_TRUE(good->user.identify);
  EXPECT_FALSE(bad->user.identify && bad->user.format == TAV_FORMAT_SM3000);
  ASSERT_TRUE(arc->user.identify);
  EXPECT_EQ(arc->user.format, TAV_FORMAT_SM3000);
  ASSERT_EQ(tav__inp_translate(job, step, 0, l.inp, l.num, nullptr, nullptr, &brk), 0);
  EXPECT_EQ(arc->status, ISM_ERR_STATEMENT);
  ASSERT_NE(arc->err_text, nullptr);
  EXPECT_NE(std::string(arc->err_text).find("Error in line 5 - "), std::string::npos) << arc->err_text;
  EXPECT_EQ(good->status, 0);
  int n = 0;
  dml__f_count(lyr, &n);
  EXPECT_GE(n, 1);
}

TEST(SmRoad, HostProgramRecognisesAndTranslatesByContent) {
  tavtest::temp_dir dir("nc_sm_tool");
  // SM3000: a tool table in mm, a block written only at its M50 repeats,
  // a V1/W grid and a G91 rout with r arcs.
  dir.file("in/board3000.nc",
           "%%3000\nG90\nT1\nM31\nX0.Y0.\nM50X10.Y0.\nM50X20.Y0.\nM30\nT2\nV1X0.Y5.\nW3X0.2Y6.\nT3\nX0.Y10.\n"
           "G91\nG1X5.Y0.\nG2X1.Y1.r1.\nG1X0.Y5.\nG90\nM30\n$\nT1D100\nT2D080\nT3D200\n");
  // SM1000: nested blocks with a mirrored outer repeat, a quarter-turn
  // repeat and a one-record tool table.
  dir.file("in/panel1000.nc",
           "%1001\nT1\nM31\nM31\nX1.Y1.\nM50X0.Y5.\nM30\nM70X10.Y0.\nM30\nM31\nX2.Y1.\nM60X0.Y0.\nM30\n"
           "$050$0$0$0$0$0$\n");
  dir.file("in/notes.txt", "nothing to see here\n");
  std::string db = tavtest::shell_quote(dir / "db");
  std::string in = tavtest::shell_quote(dir / "in");
  ASSERT_EQ(tavtest::run_tav("--db " + db + " job create j").code, 0);
  tavtest::tool_result r = tavtest::run_tav("--db " + db + " input " + in + " --job j --step pcb");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("SM3000"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("SM1000"), std::string::npos) << r.out;
  r = tavtest::run_tav("--db " + db + " job show j --step pcb --features");
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string &o = r.out;
  // Tool 1 (1.00 mm) at its two repeats, the 2 x 3 grid of tool 2
  // (0.80 mm), a hole of tool 3 (2.00 mm) and its G91 rout: three lines and
  // an arc, ending at (6, 16).
  EXPECT_NE(o.find("board3000.nc: 12 features limits -0.03937,-0.019685 20.019685,16.03937"), std::string::npos) << o;
  EXPECT_NE(o.find("pad 2 r39.37008\n    pad 6 r31.49606\n    pad 1 r78.74016\n    line 2 r78.74016\n"
                   "    arc 1 r78.74016"),
            std::string::npos)
      << o;
  // The nested hole at (-1, 6) + (10, 0) and the turned hole at (-1, 2).
  EXPECT_NE(o.find("panel1000.nc: 2 features limits -1.25,1.75 9.25,6.25"), std::string::npos) << o;
  // --nc: no rout-chain attributes.
  r = tavtest::run_tav("--db " + db + " input " + in + " --job j --step nc --nc");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  r = tavtest::run_tav("--db " + db + " info \"-t layer -e j/pcb/board3000.nc -d FEATURES\"");
  EXPECT_NE(r.out.find("#L 0 10 5 10 r78.74016 P 3 10;;.comp=none,.rout_chain=1"), std::string::npos) << r.out;
  r = tavtest::run_tav("--db " + db + " info \"-t layer -e j/nc/board3000.nc -d FEATURES\"");
  EXPECT_NE(r.out.find("#L 0 10 5 10 r78.74016 P 3 10;;.comp=none\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(".rout_chain"), std::string::npos) << r.out;
}

} // namespace
