// Wessel programs: the content test, reading (comments, the coordinate
// fold, tool diameters taken while the file is read), the command set with
// its rout geometry (increments, one-segment arcs, rectangles, packages and
// hole rows from the current position, pattern offsets), rout-chain
// attributes, the mended faults, bad input, and the host program's road.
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
#include "nc/tav_iwes.h"
#include "tav_inp_api.h"

namespace {

constexpr double kDb = 10160000.0;   // database units per inch
constexpr double kMm = 1 / 25.4;

using quiet = tavtest::quiet_log;

// Plain millimetre numbers ("10", "0.5", "-5").
tav_axy_struc plain_mm() {
  tav_axy_struc a;
  a.units = 1;
  a.nf[0] = 10;
  a.nf[1] = 0;
  return a;
}

tavtest::nc_scratch &env() {
  static auto *e = new tavtest::nc_scratch("nc_wes");
  return *e;
}

using feat = tavtest::nc_feat;   // lengths in millimetres

struct run_result {
  int status;
  std::string err;
  std::vector<feat> f;
};

run_result run_wes(const std::string &program, int wrap16 = 0) {
  quiet q;
  int lyr = -1;
  std::string path = env().next(".wes", program, &lyr);
  gen__err_ext_clear();
  tav_axy_struc a = plain_mm();
  int st = iwes_read_program(lyr, path.c_str(), &a, 1, static_cast<unsigned char>(wrap16), TAV_FORMAT_WESSEL,
                             nullptr);
  return run_result{st, gen__err_ext_get(st), tavtest::nc_features(lyr, kDb / 25.4)};
}

using pts = std::vector<std::pair<double, double>>;
double r3(double v) { return std::round(v * 1e3) / 1e3 + 0.0; }

pts pads(const run_result &r) {
  pts p;
  for (const feat &f : r.f)
    if (f.type == DML_F_TYPE_PAD) p.push_back({r3(f.xs), r3(f.ys)});
  return p;
}
// Start, end (and centre for arcs) of feature i.
pts ends(const run_result &r, size_t i) {
  const feat &f = r.f.at(i);
  pts p{{r3(f.xs), r3(f.ys)}, {r3(f.xe), r3(f.ye)}};
  if (f.type == DML_F_TYPE_ARC) p.push_back({r3(f.xc), r3(f.yc)});
  return p;
}

// ---- the content test -------------------------------------------------------------------
TEST(WesselSniff, ContentAndExtensionTable) {
  quiet q;
  tavtest::temp_dir dir("nc_wes_sniff");
  const std::string base = "T01\nX100Y200\nM30X0Y0\n";
  struct row {
    const char *name;
    std::string text;
    bool wessel;
  } rows[] = {
      {"a.wes", base, true},                     // no evidence, but the extension
      {"a.WES", base, true},
      {"a.drl", base, false},
      {"b.drl", base + "M12X5Y0\n", true},       // M12 is Wessel evidence
      {"c.drl", "# job 1\n%\n\nT01\nM39X1Y8 # tool\nX100Y200\n", true},
      {"d.wes", base + "G01\n", false},           // first character G
      {"e.wes", base + "M40\n", false},           // above M39
      {"f.wes", "T+1\nX1Y1\n", false},            // a sign + after T
      {"g.wes", "T01\nM39X1.5Y8\n", false},       // a point in an M line
      {"h.wes", "X-5Y1\nY+2\n", true},
      {"i.wes", "Xa\n", false},
      {"j.wes", "# only comments\n%\n", false},   // nothing passed
  };
  for (const row &r : rows) {
    std::string path = dir.file(r.name, r.text);
    tav_axy_struc a;
    a.units = 0;
    a.coord = 1;
    int tool_units = 0;
    unsigned char drill = 0, identified = 9;
    ASSERT_EQ(iwes_sniff(path.c_str(), &a, &tool_units, &drill, &identified), 0) << r.name;
    EXPECT_EQ(identified != 0, r.wessel) << r.name;
    // The number format of a Wessel program, whatever the answer.
    EXPECT_EQ(a.units, 1);
    EXPECT_EQ(a.nf[0], 3);
    EXPECT_EQ(a.nf[1], 2);
    EXPECT_EQ(a.coord, 0);
    EXPECT_EQ(tool_units, 1);
    EXPECT_EQ(drill, 1);
  }
  tav_axy_struc a;
  int tu = 0;
  unsigned char d = 0, id = 0;
  EXPECT_EQ(iwes_sniff("/nowhere/a.wes", &a, &tu, &d, &id), IWES_ERR_OPEN);
}

TEST(WesselSniff, IdentifyTestsSmallFilesOrAnalysedOnes) {
  quiet q;
  tavtest::temp_dir dir("nc_wes_ident");
  // M12 gives evidence; padding with a comment sets the size.
  auto program = [](size_t size) {
    std::string s = "T01\nX100Y200\nM12X5Y0\n#";
    s += std::string(size - s.size() - 1, 'c') + "\n";
    return s;
  };
  struct row {
    size_t size;
    int analysed;
    bool wessel;
  } rows[] = {{90, 0, true}, {100, 0, true}, {101, 0, false}, {101, 1, true}};
  for (const row &r : rows) {
    std::string name = "p" + std::to_string(r.size) + "_" + std::to_string(r.analysed) + ".nc";
    std::string path = dir.file(name, program(r.size));
    tav_inp_struc e;
    std::snprintf(e.lib.path, sizeof e.lib.path, "%s", path.c_str());
    e.lib.axy.analysed = static_cast<unsigned char>(r.analysed);
    e.u.wes_option = 1;
    ASSERT_EQ(iwes_identify(1, &e, 1, 0), 0) << name;
    EXPECT_EQ(e.user.identify != 0, r.wessel) << name;
    if (!r.wessel) continue;
    EXPECT_EQ(e.user.format, TAV_FORMAT_WESSEL);
    EXPECT_EQ(e.user.visible, 1);
    EXPECT_EQ(e.u.wes_option, 0);
    EXPECT_EQ(e.u.nc.slot[0].units, 1);
    EXPECT_EQ(e.lib.axy.units, 1);
  }
  // A folder or a file of other characters is left alone.
  tav_inp_struc e;
  std::snprintf(e.lib.path, sizeof e.lib.path, "%s", dir.str().c_str());
  e.lib.is_dir = 1;
  EXPECT_EQ(iwes_identify(1, &e, 1, 0), 0);
  EXPECT_EQ(e.user.identify, 0);
  EXPECT_NE(iwes_identify(1, &e, 1, 1), 0);
}

// ---- reading --------------------------------------------------------------------------------
TEST(WesselReading, FoldCommentsAndToolDiameters) {
  // The fold: 650 mm reads as about -5.36 mm; 12.9 inch stays; 327.67 mm is folded.
  struct row {
    const char *x;
    int wrap;
    double want;
  } rows[] = {{"650", 1, (25.59055 - 25.80157) * 25.4}, {"650", 0, 650.0}, {"327.66", 1, 327.66},
              {"327.67", 1, 327.67 - 25.80157 * 25.4}};
  for (const row &w : rows) {
    run_result r = run_wes(std::string("X") + w.x + "Y1\n", w.wrap);
    ASSERT_EQ(r.f.size(), 1u) << w.x;
    EXPECT_NEAR(r.f[0].xs, w.want, 1e-3) << w.x << " " << w.wrap;
    EXPECT_NEAR(r.f[0].ys, 1.0, 1e-6);
  }
  // Comments after "#"; a line starting with "#" gives nothing but counts.
  run_result r = run_wes("X1Y1 # X9Y9\n# X5Y5\nX2Y2\n");
  EXPECT_EQ(pads(r), (pts{{1, 1}, {2, 2}}));
  EXPECT_EQ(r.f.at(1).line, 2);
  // A tool diameter anywhere in the file sizes the holes before it.
  r = run_wes("T05\nX1Y1\nT01\nX2Y2\nM39X5Y8\nM31X0Y12\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.f.size(), 2u);
  EXPECT_EQ(r.f[0].tool, 5);
  EXPECT_EQ(r.f[0].size, 320000);   // 0.8 mm
  EXPECT_EQ(r.f[1].tool, 1);
  EXPECT_EQ(r.f[1].size, 480000);   // 1.2 mm
  // M39 with tool 0 stops the reading with the illegal-tool message.
  r = run_wes("T01\nX1Y1\nM39X0Y8\n");
  EXPECT_EQ(r.status, IWES_ERR_STATE);
  EXPECT_EQ(r.err, "illegal tool: 0");
  EXPECT_TRUE(r.f.empty());
  EXPECT_EQ(run_wes("M39X4096Y8\n").status, IWES_ERR_STATE);
  EXPECT_EQ(run_wes("M39X5Y-8\n").status, IWES_ERR_STATE);
}

// ---- commands ---------------------------------------------------------------------------------
TEST(WesselCommands, RoutIncrementsAgainstDrillMode) {
  run_result r = run_wes("X1Y1\nM15\nX10Y0\nX0Y10\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.f.size(), 3u);
  EXPECT_EQ(pads(r), (pts{{1, 1}}));
  EXPECT_EQ(ends(r, 1), (pts{{1, 1}, {11, 1}}));
  EXPECT_EQ(ends(r, 2), (pts{{11, 1}, {11, 11}}));
  EXPECT_EQ(pads(run_wes("X10Y0\nX0Y10\n")), (pts{{10, 0}, {0, 10}}));
  // M19: a rectangle counter-clockwise from the current position, back to it.
  r = run_wes("M00X2Y3\nM15\nM19X10Y5\n");
  ASSERT_EQ(r.f.size(), 4u);
  EXPECT_EQ(ends(r, 0), (pts{{2, 3}, {12, 3}}));
  EXPECT_EQ(ends(r, 1), (pts{{12, 3}, {12, 8}}));
  EXPECT_EQ(ends(r, 2), (pts{{12, 8}, {2, 8}}));
  EXPECT_EQ(ends(r, 3), (pts{{2, 8}, {2, 3}}));
  // A rectangle needs routing.
  EXPECT_EQ(run_wes("M19X10Y5\n").status, IWES_ERR_STATE);
}

TEST(WesselCommands, OneSegmentArcsAndCircles) {
  struct row {
    const char *program;
    pts want;   // start, end, centre
    bool cw;
  } rows[] = {
      // M16: radius |X|, clockwise when X is negative, the larger arc when Y is below 0.
      {"M16X-5Y-1\nX6Y0\n", {{0, 0}, {6, 0}, {3, 4}}, true},
      {"M16X5Y0\nX6Y0\n", {{0, 0}, {6, 0}, {3, 4}}, false},
      {"M16X-5Y0\nX6Y0\n", {{0, 0}, {6, 0}, {3, -4}}, true},
      {"M16X5Y-1\nX6Y0\n", {{0, 0}, {6, 0}, {3, -4}}, false},
      // M17: a half circle around the point 5 mm to the right of the start.
      {"M15\nM17X5Y0\nX10Y0\n", {{0, 0}, {10, 0}, {5, 0}}, false},
      {"M15\nM17X5Y0\nX5Y5\n", {{0, 0}, {5, 5}, {5, 0}}, true},
      {"M15\nM17X5Y0\nX5Y-5\n", {{0, 0}, {5, -5}, {5, 0}}, false},
      // M18: tangent to the line before it.
      {"M15\nX10Y0\nM18X5Y0\nX5Y5\n", {{10, 0}, {15, 5}, {10, 5}}, false},
  };
  for (const row &w : rows) {
    run_result r = run_wes(w.program);
    ASSERT_EQ(r.status, 0) << w.program << r.err;
    ASSERT_FALSE(r.f.empty()) << w.program;
    const size_t last = r.f.size() - 1;
    EXPECT_EQ(r.f[last].type, DML_F_TYPE_ARC) << w.program;
    EXPECT_EQ(ends(r, last), w.want) << w.program;
    EXPECT_EQ(r.f[last].cw, w.cw) << w.program;
  }
  // M16 with Y -2: a full circle around the current position, which stays.
  run_result r = run_wes("M00X1Y1\nM16X5Y-2\nX6Y0\nX2Y0\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.f.size(), 2u);
  EXPECT_EQ(ends(r, 0), (pts{{6, 1}, {6, 1}, {1, 1}}));
  EXPECT_EQ(ends(r, 1), (pts{{1, 1}, {3, 1}}));   // one segment, then lines again
  // Y -1 and M00: the circle waits for the move, then the tool goes there.
  r = run_wes("M16X5Y-1\nM00X7Y7\nX1Y0\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.f.size(), 2u);
  EXPECT_EQ(ends(r, 0), (pts{{5, 0}, {5, 0}, {0, 0}}));
  EXPECT_EQ(ends(r, 1), (pts{{7, 7}, {8, 7}}));
}

TEST(WesselCommands, PackagesRowsAndSnap) {
  // M10 toward 0.7 inch below and 0.3 inch to the right: two columns of 8.
  run_result r = run_wes("M00X10Y30\nM10X17.62Y12.22\n");
  ASSERT_EQ(r.status, 0) << r.err;
  pts p = pads(r);
  ASSERT_EQ(p.size(), 16u);
  EXPECT_EQ(p[0], (std::pair<double, double>{10, 30}));
  EXPECT_EQ(p[7], (std::pair<double, double>{10, r3(30 - 0.7 * 25.4)}));
  EXPECT_EQ(p[8], (std::pair<double, double>{r3(10 + 0.3 * 25.4), 30}));
  // M11 sets the pitch: 5 mm toward (0, 20 mm) gives one column of 5.
  r = run_wes("M11X5Y0\nM10X0Y20\n");
  EXPECT_EQ(pads(r), (pts{{0, 0}, {0, 5}, {0, 10}, {0, 15}, {0, 20}}));
  EXPECT_EQ(run_wes("M10X0.1Y0.1\n").status, IWES_ERR_STATE);   // snaps to no distance
  // M12: a row of n holes from the last hole to the current position.
  r = run_wes("X0Y0\nM00X4Y0\nM12X5Y0\n");
  EXPECT_EQ(pads(r), (pts{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}));
  EXPECT_EQ(pads(run_wes("X0Y0\nM00X4Y0\nM12X1Y0\n")), (pts{{0, 0}}));
  EXPECT_EQ(run_wes("X0Y0\nM12X0Y0\n").status, IWES_ERR_STATE);
  EXPECT_EQ(run_wes("X0Y0\nM12X100001Y0\n").status, IWES_ERR_STATE);
  // The grid snap.
  struct snap_row {
    double v, want;
  } snaps[] = {{0.07, 0.1}, {-0.07, -0.1}, {0.05, 0.0}, {0.25, 0.2}, {0.26, 0.3}, {0.0, 0.0}};
  for (const snap_row &s : snaps) {
    double v = s.v;
    ASSERT_EQ(iwes_snap_to_grid(&v, 0.1), 0);
    EXPECT_NEAR(v, s.want, 1e-9) << s.v;
  }
  double v = 1.0;
  EXPECT_EQ(iwes_snap_to_grid(&v, 0.0), IWES_ERR_STATE);
}

TEST(WesselCommands, PatternsAndZero) {
  // M04 gives the pattern's offset, M05 ends it, M06 repeats once at the step.
  EXPECT_EQ(pads(run_wes("M04X0Y0\nX1Y1\nX2Y1\nM05X0Y0\nM06X0Y10\n")), (pts{{1, 1}, {2, 1}, {1, 11}, {2, 11}}));
  EXPECT_EQ(pads(run_wes("M04X0Y0\nX1Y1\nM05X0Y0\nM07X0Y0\nM08X0Y0\nM09X5Y5\n")),
            (pts{{1, 1}, {-1, 1}, {1, -1}, {4, 4}}));
  EXPECT_EQ(pads(run_wes("M04X3Y0\nX1Y1\nM05X0Y0\nM06X0Y10\n")), (pts{{1, 1}, {4, 11}}));
  // M13: the offset grows by the current position minus the coordinate.
  EXPECT_EQ(pads(run_wes("M00X10Y10\nM13X0Y0\nX1Y1\nM13X1Y1\nX1Y1\n")), (pts{{11, 11}, {11, 11}}));
}

TEST(WesselCommands, ToolsCompensationAndChains) {
  const char program[] = "T01\nM15\nX10Y0\nX0Y10\nM20X1Y1\nX5Y0\nM20X1Y-1\nX5Y0\nT02\nM15\nX1Y0\nM01\nX1Y1\n";
  run_result r = run_wes(program);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.f.size(), 6u);
  const int chain[] = {1, 1, 2, 3, 4, -1}, comp[] = {0, 0, 1, 2, 2, -1}, tool[] = {1, 1, 1, 1, 2, 2};
  for (size_t i = 0; i < r.f.size(); i++) {
    EXPECT_EQ(r.f[i].chain, chain[i]) << i;
    EXPECT_EQ(r.f[i].comp, comp[i]) << i;
    EXPECT_EQ(r.f[i].tool, tool[i]) << i;
  }
  EXPECT_EQ(r.f[5].type, DML_F_TYPE_PAD);
  // Switched off by configuration or by the NC flag: .comp, no chains.
  gen__cfg_set("tav_read_rout_chain", "0");
  r = run_wes(program);
  gen__cfg_set("tav_read_rout_chain", nullptr);
  ASSERT_EQ(r.f.size(), 6u);
  EXPECT_EQ(r.f[2].comp, 1);
  for (const feat &f : r.f) EXPECT_EQ(f.chain, -1);
  inp_nc_flag(1);
  r = run_wes(program);
  inp_nc_flag(0);
  for (const feat &f : r.f) EXPECT_EQ(f.chain, -1);
  EXPECT_EQ(run_wes(program).f.at(0).chain, 1);
  // M20 with a tool outside 1 to 4095 fails as M39 does.
  for (const char *bad : {"M15\nM20X0Y1\n", "M15\nM20X5000Y1\n", "M15\nM20X-3Y1\n"}) {
    r = run_wes(bad);
    EXPECT_EQ(r.status, IWES_ERR_STATE) << bad;
  }
}

TEST(WesselFaults, MendedBehaviour) {
  // A tangent arc never depends on the previous program.
  const char tangent[] = "M15\nM18X5Y0\nX5Y5\n";
  run_result first = run_wes(tangent);
  ASSERT_EQ(first.status, 0) << first.err;
  run_wes("M15\nX-50Y-80\nX3Y9\n");
  run_result again = run_wes(tangent);
  ASSERT_EQ(again.f.size(), 1u);
  EXPECT_EQ(ends(again, 0), ends(first, 0));
  // M05 with no queued offset takes (0, 0).
  EXPECT_EQ(pads(run_wes("M04X0Y0\nX1Y1\nM05X0Y0\nM05X0Y0\nM06X0Y10\nX2Y2\n")), (pts{{1, 1}, {1, 11}, {2, 2}}));
  // A pitch of 0 or below, a radius of 0 or none.
  for (const char *bad : {"M11X0Y0\n", "M11X-1Y0\n", "M16X0Y0\nX1Y1\n", "M15\nM18X0Y0\nX1Y1\n",
                          "M15\nM18Y0\nX1Y1\n", "M15\nM17X0Y0\nX1Y1\n"}) {
    run_result r = run_wes(bad);
    EXPECT_EQ(r.status, IWES_ERR_STATE) << bad;
  }
  // Under a mirrored repeat a tangent arc keeps its shape, mirrored (the
  // copy's increments start where the tool stands).
  run_result r = run_wes("M04X0Y0\nM15\nX10Y0\nM18X5Y0\nX5Y5\nM05X0Y0\nM07X0Y0\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.f.size(), 4u);
  EXPECT_EQ(ends(r, 1), (pts{{10, 0}, {15, 5}, {10, 5}}));
  EXPECT_FALSE(r.f[1].cw);
  EXPECT_EQ(ends(r, 2), (pts{{-15, 5}, {-25, 5}}));
  EXPECT_EQ(ends(r, 3), (pts{{-25, 5}, {-30, 10}, {-25, 10}}));
  EXPECT_TRUE(r.f[3].cw);
}

TEST(WesselFaults, BadInput) {
  EXPECT_EQ(run_wes("M16X5Y5\nT99999\nX1Y1\n").status, IWES_ERR_INTERNAL);
  EXPECT_EQ(run_wes("X99999999999Y1\n").status, IWES_ERR_STATE);
  EXPECT_EQ(run_wes("M17X5Y0\n").status, IWES_ERR_STATE);   // needs routing
  // Garbage, M39 without its coordinate, then a number too long to read.
  run_result r = run_wes(std::string("\x01\x02\xff garbage ~~\nM39\nM39X\n", 24) + std::string(3000, '7') + "\n");
  EXPECT_EQ(r.status, IWES_ERR_STATE);
  EXPECT_EQ(r.err, "Error in line 3");
  std::string queue;
  for (int i = 0; i < 22; i++) queue += "M04X1Y1\n";
  EXPECT_EQ(run_wes(queue).status, IWES_ERR_INTERNAL);
  quiet q;
  tav_axy_struc a = plain_mm();
  int lyr = tavtest::make_layer(env().step, "missing");
  EXPECT_EQ(iwes_read_program(lyr, "/nowhere/p.wes", &a, 1, 0, TAV_FORMAT_WESSEL, nullptr), IWES_ERR_OPEN);
  EXPECT_EQ(iwes_read_program(lyr, "/nowhere/p.wes", &a, 1, 0, TAV_FORMAT_PDA, nullptr), IWES_ERR_FORMAT);
}

// ---- through the input road and the host program ------------------------------------------
TEST(WesselRoad, AnIllegalToolFailsItsEntryAndTheLayerKeepsItsFeatures) {
  quiet q;
  tavtest::temp_dir dir("nc_wes_road");
  dir.file("bad.wes", "T01\nX100Y100\nM39X0Y8\n");
  tavtest::test_job job("nc_wes_road");
  int step = tavtest::make_step(job, "pcb");
  int lyr = tavtest::make_layer(step, "bad.wes");
  ASSERT_GE(tavtest::add_pad(lyr, 0, 0, 1000), 0);   // a feature the failed run must keep
  tavtest::entry_list l;
  ASSERT_EQ(tav__inp_create(dir.str().c_str(), 0, &l.inp, &l.num), 0);
  tav_inp_struc *e = l.find("bad.wes");
  ASSERT_NE(e, nullptr);
  int entry = static_cast<int>(e - l.inp);
  ASSERT_EQ(iwes_identify(job, l.inp, l.num, entry), 0);
  ASSERT_EQ(e->user.format, TAV_FORMAT_WESSEL);
  e->single_layer = 1;
  int brk = 0;
  ASSERT_EQ(tav__inp_translate(job, step, 0, l.inp, l.num, nullptr, nullptr, &brk), 0);
  EXPECT_EQ(e->status, IWES_ERR_STATE);
  ASSERT_NE(e->err_text, nullptr);
  EXPECT_STREQ(e->err_text, "illegal tool: 0");
  int n = 0;
  dml__f_count(lyr, &n);
  EXPECT_EQ(n, 1);
}

TEST(WesselRoad, HostProgramRecognisesAndReadsIt) {
  tavtest::temp_dir dir("nc_wes_tool");
  // Holes of three tools from M39, a drill row, a dual-inline package and a
  // pattern repeat; then a rout of lines, a centre arc, a radius arc, a
  // rectangle and a full circle (hundredths of a millimetre).
  dir.file("in/board.txt",
           "# board 7\nM39X1Y8\nM39X2Y12\nM39X3Y20\nT01\nX1000Y1000\nX2000Y1000\nX3000Y1000\nM00X5000Y1000\n"
           "M12X5Y0\nT02\nX1000Y3000\nM10X1760Y1000\nM04X0Y0\nX4000Y4000\nX4500Y4000\nM05X0Y0\nM06X0Y2000\n"
           "T03\nM00X10000Y10000\nM15\nX1000Y0\nX0Y1000\nM17X500Y0\nX1000Y0\nM16X500Y0\nX0Y1000\n"
           "M19X1000Y500\nM16X300Y-2\nX0Y0\nM30X0Y0\n");
  std::string db = tavtest::shell_quote(dir / "db");
  std::string in = tavtest::shell_quote(dir / "in");
  ASSERT_EQ(tavtest::run_tav("--db " + db + " job create j").code, 0);
  tavtest::tool_result r = tavtest::run_tav("--db " + db + " input " + in + " --job j --step pcb");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Wessel "), std::string::npos) << r.out;
  r = tavtest::run_tav("--db " + db + " job show j --step pcb --features");
  EXPECT_NE(r.out.find("pad 7 r31.49606"), std::string::npos) << r.out;    // 3 holes and a row of 4
  EXPECT_NE(r.out.find("pad 23 r47.24409"), std::string::npos) << r.out;   // 1 + 2 x 9 + 2 + 2
  EXPECT_NE(r.out.find("line 6 r78.74016"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("arc 3 r78.74016"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("39 features limits 0.370079,0.35748 5.15748,4.96063"), std::string::npos) << r.out;
  // Rout features carry their chain; --nc and the configuration key leave it out.
  const std::string query = " info -t layer -e j/pcb/board.txt -d FEATURES";
  r = tavtest::run_tav("--db " + db + query);
  EXPECT_NE(r.out.find(";;.comp=none,.rout_chain=1\n"), std::string::npos) << r.out;
  for (const char *off : {" --nc", " --set tav_read_rout_chain=0"}) {
    std::string cmd = std::string(off) == " --nc" ? " input " + in + " --job j --step pcb --nc"
                                                  : std::string(off) + " input " + in + " --job j --step pcb";
    EXPECT_EQ(tavtest::run_tav("--db " + db + cmd).code, 0) << off;
    r = tavtest::run_tav("--db " + db + query);
    EXPECT_NE(r.out.find(";;.comp=none\n"), std::string::npos) << off << r.out;
    EXPECT_EQ(r.out.find(".rout_chain"), std::string::npos) << off;
  }
}

} // namespace
