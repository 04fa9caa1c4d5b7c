// Complex test points of the IPC-D-356 writer: a point resolved through the
// pads and drill at its place (route A by the pad-type table, route B by the
// concentric collection), the records and their order, the pick margin, the
// helpers' pointer checks, and every file of these boards passing the checker.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "assembly/tav_net.h"
#include "assembly/tav_net_int.h"
#include "builder.h"
#include "builder_eda.h"
#include "builder_feat.h"
#include "files.h"
#include "ipc356_check.h"
#include "small_board.h"
#include "tav_formats.h"
#include "tav_out.h"

namespace fs = std::filesystem;
using tavtest::inch;
using tavtest::ipc356_rec;

namespace {

enum { TOP, BOT, DRILL };
// A pad of the fixture: layer, centre, symbol (round diameter or square side), SMD attribute.
struct pad_spec {
  int layer;
  int x, y, size;
  int sym_type = 0;
  bool smd = false;
};

struct NetComplexTest : ::testing::Test {
  tavtest::scratch_db db;
  fs::path outdir;
  tav_out_params_struc out{};
  int job = 0, step = 0, netid = 0, lyr[3] = {0, 0, 0};

  void SetUp() override {
    outdir = fs::path(db.path()) / "out";
    fs::create_directories(outdir);
    std::strcpy(out.dir_path, outdir.c_str());
    out.format = TAV_FORMAT_IPC356;
    out.net_types = 1 << DML_NET_KEY_REF;
    fresh("cpx");
  }
  // A new job of that name: a two-layer stack, its step and an empty netlist.
  void fresh(const std::string &name) {
    job = tavtest::make_job(name);
    tavtest::add_board_stack(job, 2);
    step = tavtest::make_step(job, "pcb");
    lyr[TOP] = tavtest::layer_of(step, "top");
    lyr[BOT] = tavtest::layer_of(step, "bottom");
    lyr[DRILL] = tavtest::layer_of(step, "drill");
    out.stpid = step;
    netid = tavtest::make_netlist(step, DML_NET_KEY_REF);
  }
  int add(const pad_spec &p) {
    int f = tavtest::add_pad(lyr[p.layer], p.x, p.y, p.size, p.sym_type);
    if (p.smd) {
      int num = -1;
      EXPECT_EQ(dml__atr_num(lyr[p.layer], ".smd", DML_ATR_CLASS_FEATURE, &num), 0);
      dml_fatr_set_struc set;
      dml__fatr_struc_reset(lyr[p.layer], &set);
      dml__fatr_struc_add(lyr[p.layer], num, &set, 1);
      EXPECT_EQ(dml__fatr_set_f(lyr[p.layer], &set, f, 0, 0), 0);
    }
    return f;
  }
  // The test records of the written file; the file passes the checker.
  std::vector<std::string> write(int options) {
    out.net_options = options;
    EXPECT_EQ(tav__net_write_ipc(&out), 0);
    std::string path = (outdir / "ref.ipc").string();
    EXPECT_EQ(tavtest::ipc356_check(path), "");
    return tavtest::ipc356_records(tavtest::crlf_lines(path));
  }
};

// A drilled net point on the drill layer's first feature.
net_point drilled(int x, int y, int radius, int drill_lyr, int flags = 0) {
  net_point p = tavtest::make_point(x, y, DML_NET_BOTH, radius, 0, 0, flags);
  p.lyr_id = drill_lyr;
  p.feat_num = 0;
  return p;
}

} // namespace

TEST_F(NetComplexTest, RoutesGiveTheirRecordsInOrder) {
  const int X = inch(1), Y = inch(1), OFF = inch(1.0015);
  struct {
    const char *what;
    int options;
    std::vector<pad_spec> pads;        // the drill layer's pads after the copper pads
    std::vector<net_point> points;     // lyr_id -2: the drill layer
    std::vector<std::string> want;
  } cases[] = {
      {"through hole, route A: top pad, drill as mid-point, bottom pad",
       TAV_OUT_NET_COMPLEX,
       {{TOP, X, Y, inch(0.06)}, {BOT, X, Y, inch(0.06)}, {DRILL, X, Y, inch(0.035)}},
       {drilled(X, Y, inch(0.0175), -2)},
       {ipc356_rec({{1, "327N"}, {39, "A01X+010000Y+010000X0600Y0000"}, {73, "S0"}}),
        ipc356_rec({{1, "317N"}, {32, "MD0350PA00X+010000Y+010000X0350Y0000"}, {73, "S0"}}),
        ipc356_rec({{1, "327N"}, {39, "A02X+010000Y+010000X0600Y0000"}, {73, "S0"}})}},
      {"SMD pad alone, route A: the pad once",
       TAV_OUT_NET_COMPLEX,
       {{TOP, X, Y, inch(0.05), 1}},
       {tavtest::make_point(X, Y, DML_NET_TOP, 0, inch(0.05), inch(0.05))},
       {ipc356_rec({{1, "327N"}, {39, "A01X+010000Y+010000X0500Y0500"}, {73, "S0"}})}},
      {"no pad and no drill: each point once, as it is (not as pad and drill)",
       TAV_OUT_NET_COMPLEX,
       {},
       {tavtest::make_point(X, Y, DML_NET_TOP, 0, inch(0.04), inch(0.04)),
        tavtest::make_point(X, Y, DML_NET_TOP, 0, inch(0.03), inch(0.03)),
        tavtest::make_point(X, Y, DML_NET_BOTH, inch(0.01))},
       {ipc356_rec({{1, "327N"}, {39, "A01X+010000Y+010000X0400Y0400"}, {73, "S0"}}),
        ipc356_rec({{1, "327N"}, {39, "A01X+010000Y+010000X0300Y0300"}, {73, "S0"}}),
        ipc356_rec({{1, "317N"}, {33, "D0200PA00X+010000Y+010000X0200Y0000"}, {73, "S0"}})}},
      {"route B, pads 0.0015 inch off the point: drill without sizes, each pad with them",
       TAV_OUT_NET_DRILL_LYRS,
       {{TOP, OFF, Y, inch(0.06)}, {BOT, OFF, Y, inch(0.06)}, {DRILL, OFF, Y, inch(0.035)}},
       {drilled(X, Y, inch(0.0175), -2)},
       {ipc356_rec({{1, "317N"}, {32, "MD0350PA00X+010000Y+010000"}, {73, "S0"}}),
        ipc356_rec({{1, "327N"}, {39, "A01X+010015Y+010000X0600Y0000"}, {73, "S0"}}),
        ipc356_rec({{1, "327N"}, {39, "A02X+010015Y+010000X0600Y0000"}, {73, "S0"}})}},
      {"route B, concentric via: one drilled record of the pad's diameter",
       TAV_OUT_NET_DRILL_LYRS,
       {{TOP, X, Y, inch(0.03)}, {BOT, X, Y, inch(0.03)}, {DRILL, X, Y, inch(0.015)}},
       {drilled(X, Y, inch(0.0075), -2, DML_NET_F_VIA | DML_NET_F_PLATED)},
       {ipc356_rec({{1, "317N"}, {21, "VIA"}, {33, "D0150PA00X+010000Y+010000X0300Y0000"}, {73, "S0"}})}},
      {"route B, SMD pad only 100 units larger than the point: not taken",
       TAV_OUT_NET_DRILL_LYRS,
       {{TOP, X, Y, inch(0.01) + 100, 1, true}, {DRILL, X, Y, inch(0.02)}},
       {drilled(X, Y, inch(0.01), -2)},
       {ipc356_rec({{1, "317N"}, {33, "D0200PA00X+010000Y+010000X0200Y0000"}, {73, "S0"}})}},
      {"route B, SMD pad 101 units larger: taken, the drill takes its size",
       TAV_OUT_NET_DRILL_LYRS,
       {{TOP, X, Y, inch(0.01) + 101, 1, true}, {DRILL, X, Y, inch(0.02)}},
       {drilled(X, Y, inch(0.01), -2)},
       {ipc356_rec({{1, "327N"}, {33, "D0200PA00X+010000Y+010000X0100Y0100"}, {73, "S0"}})}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fresh("cpx" + std::to_string(&c - cases));
    for (const auto &p : c.pads) add(p);
    int n = tavtest::add_netlist_net(netid, "N");
    for (net_point p : c.points) {
      if (p.lyr_id == -2) p.lyr_id = lyr[DRILL];
      tavtest::add_netlist_point(netid, n, p);
    }
    EXPECT_EQ(write(c.options), c.want);
  }
}

// Complex points leave a point that is not resolved as it was, and both
// options on are route A: the point's own record would show the first copy.
TEST_F(NetComplexTest, OptionsAndPlainPoints) {
  add({TOP, inch(1), inch(1), inch(0.06)});
  add({BOT, inch(1), inch(1), inch(0.06)});
  add({DRILL, inch(1), inch(1), inch(0.035)});
  int n = tavtest::add_netlist_net(netid, "N");
  tavtest::add_netlist_point(netid, n, drilled(inch(1), inch(1), inch(0.0175), lyr[DRILL]));
  std::vector<std::string> plain = write(0);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0], ipc356_rec({{1, "317N"}, {33, "D0350PA00X+010000Y+010000"}, {73, "S0"}}));
  // Bit 0 with the analysis: route A (three records), the analysis does not change it.
  EXPECT_EQ(write(TAV_OUT_NET_COMPLEX | TAV_OUT_NET_DRILL_LYRS), write(TAV_OUT_NET_COMPLEX));
  EXPECT_EQ(write(TAV_OUT_NET_COMPLEX).size(), 3u);
  // The analysis alone on a concentric hole: route B, one record with the pad's size.
  EXPECT_EQ(write(TAV_OUT_NET_DRILL_LYRS),
            std::vector<std::string>{ipc356_rec({{1, "317N"}, {33, "D0350PA00X+010000Y+010000X0600Y0000"}, {73, "S0"}})});
}

TEST_F(NetComplexTest, HelpersRefuseBadPointers) {
  net_point p = tavtest::make_point(0, 0, DML_NET_TOP);
  int write = 0, smd = 0, count = 0;
  EXPECT_EQ(net_mark_point_output(netid, nullptr, &p, -1, 0, &write), NET_ERR_POINTER);
  EXPECT_EQ(net_mark_point_output(netid, &p, nullptr, -1, 0, &write), NET_ERR_POINTER);
  EXPECT_EQ(net_mark_point_output(netid, &p, &p, -1, 0, nullptr), NET_ERR_POINTER);
  EXPECT_EQ(net_find_smd_point(netid, nullptr, 1, &p, &smd), NET_ERR_POINTER);
  EXPECT_EQ(net_find_smd_point(netid, &p, 1, nullptr, &smd), NET_ERR_POINTER);
  EXPECT_EQ(net_complex_pad_type(nullptr, 2, lyr[TOP], lyr[BOT], &count), NET_ERR_INTERNAL);
  EXPECT_EQ(net_complex_pad_type(&p, 1, lyr[TOP], lyr[BOT], nullptr), NET_ERR_INTERNAL);
  EXPECT_EQ(net_complex_pad_type(&p, -1, lyr[TOP], lyr[BOT], &count), NET_ERR_INTERNAL);
}

// The small board with every option of the complex points: each file sound,
// every net point still written, holes resolved into their pads.
TEST_F(NetComplexTest, SmallBoardFilesPassTheChecker) {
  tavtest::small_board b = tavtest::make_small_board("sb");
  out.stpid = b.step;
  out.net_types = 1 << DML_NET_KEY_CUR;
  std::string path = (outdir / "cur.ipc").string();
  const int all = TAV_OUT_NET_COMPLEX | TAV_OUT_NET_DRILL_LYRS;
  for (int options : {0, (int)TAV_OUT_NET_COMPLEX, (int)TAV_OUT_NET_DRILL_LYRS, all}) {
    SCOPED_TRACE(options);
    out.net_options = options;
    ASSERT_EQ(tav__net_write_ipc(&out), 0);
    EXPECT_EQ(tavtest::ipc356_check(path, 2), "");
    auto r = tavtest::ipc356_records(tavtest::crlf_lines(path));
    EXPECT_GE(r.size(), 7u);
    out.format = TAV_FORMAT_TTI;
    ASSERT_EQ(tav__net_write_tti_ipc_format_4(&out), 0);
    EXPECT_EQ(tavtest::ipc356_check((outdir / "cur.f04").string(), 2), "");
    out.format = TAV_FORMAT_IPC356;
  }
  // Route A resolves the three through pins of J1 and both vias into top
  // pad, drill and bottom pad: 2 SMD pads + 5 x 3 records.
  out.net_options = TAV_OUT_NET_COMPLEX;
  ASSERT_EQ(tav__net_write_ipc(&out), 0);
  EXPECT_EQ(tavtest::ipc356_records(tavtest::crlf_lines(path)).size(), 17u);
}
