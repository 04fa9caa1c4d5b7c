// Net adjacency: layer adjacency distances, power/ground nets, close nets on
// a small three-layer board, the merge into adjacency lists, probe maps, and
// "tav netadj" end to end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder_eda.h"
#include "builder_feat.h"
#include "gen/gen.h"
#include "info/tav_lib.h"
#include "files.h"
#include "tool.h"

namespace {
using tavtest::MIL;

std::vector<int> items(const gen_ind_list_struc &l) { return std::vector<int>(l.items, l.items + l.num); }

struct ind_list {
  gen_ind_list_struc l{};
  explicit ind_list(const std::vector<int> &v = {}) {
    gen__sort_ind_list_construct(&l, 10, 100);
    for (int x : v) gen__sort_ind_list_add(&l, x);
  }
  ~ind_list() { gen__sort_ind_list_destruct(&l); }
  std::vector<int> get() const { return items(l); }
};

// Matrix "top" (signal), "gnd" (power_ground), "bottom" (signal), each with
// an adjacency of `mils`.
struct board {
  int job = 0, step = 0, top = 0, gnd = 0, bottom = 0, eda = 0, nets = 0;
};

board make_board(const std::string &name, const std::string &mils = "10") {
  board b;
  b.job = tavtest::make_job(name);
  tavtest::add_row(b.job, "top", DML_CTX_BOARD, DML_LYR_SIGNAL);
  tavtest::add_row(b.job, "gnd", DML_CTX_BOARD, DML_LYR_POWER_GROUND);
  tavtest::add_row(b.job, "bottom", DML_CTX_BOARD, DML_LYR_SIGNAL);
  b.step = tavtest::make_step(b.job, "pcb");
  b.top = tavtest::layer_of(b.step, "top");
  b.gnd = tavtest::layer_of(b.step, "gnd");
  b.bottom = tavtest::layer_of(b.step, "bottom");
  for (int l : {b.top, b.gnd, b.bottom}) tavtest::set_attr(l, ".et_adjacency", mils);
  b.eda = tavtest::eda_of(b.step);
  EXPECT_EQ(dml__net_key2netid(b.step, 0, &b.nets), 0);
  return b;
}

int pad(int lyr, int x_mil, int y_mil, int dia_mil = 20) { return tavtest::add_pad(lyr, x_mil * MIL, y_mil * MIL, dia_mil * MIL); }

// A subnet of a type linking features.
int subnet(int eda, int net, int type, const std::vector<tavtest::fid_spec> &fids) {
  dml_eda_subnet_struc *s = nullptr;
  int si = -1;
  EXPECT_EQ(dml__eda_add_subnet(eda, net, &s, &si), 0);
  s->type = type;
  tavtest::link_features(eda, net, si, fids);
  return si;
}

// A net whose point is a through pin at (x, y) mils, with no features.
int pin_net(board &b, const std::string &name, int x_mil, int y_mil) {
  int pkg = tavtest::add_package(b.eda, "P_" + name, {{"1", 0, 0, DML_PIN_THRU, 20 * MIL, 20 * MIL}});
  int comp = tavtest::add_component(b.eda, 0, "U_" + name, pkg, x_mil * MIL, y_mil * MIL);
  int net = tavtest::add_net(b.eda, name);
  tavtest::connect_pin(b.eda, net, 0, comp, 0);
  return net;
}

struct adj_run {
  tav_layer_adj_struc *layers = nullptr;
  int num = 0;
  ~adj_run() {
    if (layers) gen__mem_free(layers, 1, __FILE__, __LINE__);
  }
};

std::vector<int> close_of(const board &b, const adj_run &a, int net, int expect_status = 0) {
  ind_list close;
  EXPECT_EQ(tav__lib_get_close_nets(a.layers, a.num, b.step, b.nets, net, nullptr, &close.l), expect_status);
  return close.get();
}

class NetAdjacency : public ::testing::Test {
 protected:
  tavtest::scratch_db db;
};

// ---- layer adjacency values ------------------------------------------------------------
TEST_F(NetAdjacency, LayerDistancesAreMilsRoundedAwayFromZero) {
  const struct {
    const char *mils;
    int units;
  } cases[] = {{"5.5", 55880}, {"0.00005", 1}, {"-0.00005", -1}, {"0", 0}, {"10", 101600}};
  int k = 0;
  for (const auto &c : cases) {
    board b = make_board("adjval" + std::to_string(k++), c.mils);
    adj_run a;
    ASSERT_EQ(tav__lib_get_layers_adj_val(b.step, &a.layers, &a.num), 0);
    ASSERT_EQ(a.num, 3);
    EXPECT_STREQ(a.layers[0].name, "top");
    EXPECT_STREQ(a.layers[1].name, "gnd");
    EXPECT_STREQ(a.layers[2].name, "bottom");
    EXPECT_EQ(a.layers[1].lyrid, b.gnd);
    for (int i = 0; i < 3; i++) EXPECT_EQ(a.layers[i].adjacency, c.units) << c.mils;
  }
  // A step without copper layers: no array.
  int job = tavtest::make_job("adj_nocopper");
  tavtest::add_row(job, "doc", DML_CTX_MISC, DML_LYR_DOCUMENT);
  int step = tavtest::make_step(job, "pcb");
  adj_run a;
  a.num = 7;
  ASSERT_EQ(tav__lib_get_layers_adj_val(step, &a.layers, &a.num), 0);
  EXPECT_EQ(a.layers, nullptr);
  EXPECT_EQ(a.num, 0);
  // The attribute's definition says mils, so listings name the right unit.
  int number = -1;
  const atr_elem *def = nullptr;
  ASSERT_EQ(dml__atr_num(step, ".et_adjacency", 8, &number), 0);
  ASSERT_EQ(dml__atr_num2attr(step, number, &def), 0);
  EXPECT_EQ(def->units, DML_ATR_UNITS_MIL);
}

TEST_F(NetAdjacency, LayerDistancesBeyondTheUnitsAreRefused) {
  int k = 0;
  for (const char *mils : {"1e29", "-1e29", "211367"}) {
    board b = make_board("adjbig" + std::to_string(k++), mils);
    adj_run a;
    a.num = 7;
    EXPECT_EQ(tav__lib_get_layers_adj_val(b.step, &a.layers, &a.num), TAV_LIB_ERR_INTERNAL) << mils;
    EXPECT_EQ(a.layers, nullptr) << mils;
    EXPECT_EQ(a.num, 7) << mils;
  }
}

// ---- power/ground nets -------------------------------------------------------------------
// Nets with `points` via points each on "top"; those marked get a plane on "gnd".
TEST_F(NetAdjacency, PowerGroundNetsAreTheLeadingRunOfTheLargestNets) {
  const struct {
    std::vector<int> points;
    std::vector<bool> plane;
    std::vector<int> pg;
  } cases[] = {
      {{40, 30, 20}, {true, false, true}, {0}},
      {{30, 40, 20}, {true, true, false}, {0, 1}},
      {{20, 40, 30}, {true, true, false}, {1}},
      {{10, 40, 30}, {true, false, true}, {}},   // the largest touches no plane
      {{5, 5, 30}, {false, false, false}, {}},
  };
  int k = 0;
  for (const auto &c : cases) {
    board b = make_board("pg" + std::to_string(k++));
    for (size_t n = 0; n < c.points.size(); n++) {
      int net = tavtest::add_net(b.eda, "N" + std::to_string(n));
      for (int i = 0; i < c.points[n]; i++) {
        int f = pad(b.top, static_cast<int>(n) * 1000, i * 100);
        tavtest::add_via(b.eda, net, {{b.top, f}});
      }
      if (c.plane[n]) {
        int f = tavtest::add_rect_surface(b.gnd, static_cast<int>(n) * 1000 * MIL, 0, (static_cast<int>(n) * 1000 + 500) * MIL,
                                          4000 * MIL);
        subnet(b.eda, net, EDA_SUBNET_PLANE, {{b.gnd, f}});
      }
    }
    ind_list pg({99});
    ASSERT_EQ(tav__lib_get_pg_nets(b.nets, b.step, nullptr, &pg.l), 0);
    EXPECT_EQ(pg.get(), c.pg) << "case " << k;
    // The same through the buried map of the step (it has no buried vias).
    dml_net_buried_map_struc map{};
    ASSERT_EQ(dml__net_buried_map(b.step, &map), 0);
    ASSERT_EQ(tav__lib_get_pg_nets(b.nets, b.step, &map, &pg.l), 0);
    EXPECT_EQ(pg.get(), c.pg);
    // In probe numbers: net n is probe 2 - n.
    int probes[3] = {2, 1, 0};
    tav_net2probot_struc n2p{probes, 3};
    ASSERT_EQ(tav__lib_get_pg_nets_prb(b.nets, b.step, &n2p, &map, &pg.l), 0);
    std::vector<int> want;
    for (int n : c.pg) want.insert(want.begin(), 2 - n);
    EXPECT_EQ(pg.get(), want);
    dml__net_free_buried_map(&map);
  }
}

TEST_F(NetAdjacency, NoNetsGiveEmptyLists) {
  board b = make_board("nonets");
  ind_list pg({3}), close({4}), adj({5});
  ASSERT_EQ(tav__lib_get_pg_nets(b.nets, b.step, nullptr, &pg.l), 0);
  EXPECT_TRUE(pg.get().empty());
  unsigned char more = 1;
  ASSERT_EQ(tav__lib_produce_adj_nets(0, 0, &more, &pg.l, &close.l, &adj.l), 0);
  EXPECT_EQ(more, 0);
  EXPECT_EQ(adj.get(), std::vector<int>{4});   // the close list as it was handed in
}

// ---- close nets ---------------------------------------------------------------------------
// Nets: 0 A (pads on top and gnd), 1 B (two pads next to A's), 2 C far away,
// 3 D, 4 E and 5 F (through pins without features). On top an unnetted
// group of three pads joined by lines starts next to A: its first pad finds
// no net, its second lies on D's pin, its third on E's. On gnd an unnetted
// pad next to A's gnd pad lies on F's pin.
struct close_board : board {
  int a = -1, b_ = -1, c = -1, d = -1, e = -1, f = -1;
};

close_board make_close_board(const std::string &name) {
  close_board b;
  static_cast<board &>(b) = make_board(name);
  b.a = tavtest::add_net(b.eda, "A");
  int a1 = pad(b.top, 0, 0), a2 = pad(b.top, 0, 100), a3 = pad(b.top, 0, 125), a4 = pad(b.gnd, 600, -60);
  subnet(b.eda, b.a, EDA_SUBNET_TRACE, {{b.top, a1}, {b.top, a2}, {b.top, a3}, {b.gnd, a4}});
  b.b_ = tavtest::add_net(b.eda, "B");
  int b1 = pad(b.top, 30, 0), b2 = pad(b.top, 30, 100);
  subnet(b.eda, b.b_, EDA_SUBNET_TRACE, {{b.top, b1}, {b.top, b2}});
  b.c = tavtest::add_net(b.eda, "C");
  int c1 = pad(b.top, 2000, 0);
  subnet(b.eda, b.c, EDA_SUBNET_TRACE, {{b.top, c1}});
  b.d = pin_net(b, "D", 200, -30);
  b.e = pin_net(b, "E", 260, -30);
  b.f = pin_net(b, "F", 600, -30);
  pad(b.top, 0, -30);
  tavtest::add_line(b.top, 0, -30 * MIL, 200 * MIL, -30 * MIL, 5 * MIL);
  pad(b.top, 200, -30);
  tavtest::add_line(b.top, 200 * MIL, -30 * MIL, 260 * MIL, -30 * MIL, 5 * MIL);
  pad(b.top, 260, -30);
  pad(b.gnd, 600, -30);
  return b;
}

TEST_F(NetAdjacency, CloseNetsAreHigherDistinctAndFoundThroughTheirCopper) {
  close_board b = make_close_board("close");
  int count = 0;
  ASSERT_EQ(dml__net_count_nets(b.nets, &count), 0);
  ASSERT_EQ(count, 6);
  adj_run a;
  ASSERT_EQ(tav__lib_get_layers_adj_val(b.step, &a.layers, &a.num), 0);
  // A: B once (two pairs of pads), D through the second pad of the unnetted
  // group (E's pad comes after it), never A itself (a2 and a3 are 5 mils
  // apart), F not (its pad is an unnetted group on an inner layer).
  EXPECT_EQ(close_of(b, a, b.a), (std::vector<int>{b.b_, b.d}));
  EXPECT_TRUE(close_of(b, a, b.b_).empty());   // A is lower
  EXPECT_TRUE(close_of(b, a, b.c).empty());
  EXPECT_TRUE(close_of(b, a, b.d).empty());    // no shapes
  // A smaller distance loses B (10 mils apart) but keeps A's own pads.
  for (int i = 0; i < a.num; i++) a.layers[i].adjacency = 9 * MIL;
  EXPECT_TRUE(close_of(b, a, b.a).empty());
  // In probe numbers: the result and the comparison with the net are in probes.
  for (int i = 0; i < a.num; i++) a.layers[i].adjacency = 10 * MIL;
  int probes[6] = {4, 0, 1, 5, 2, 3};
  tav_net2probot_struc n2p{probes, 6};
  ind_list close;
  ASSERT_EQ(tav__lib_get_close_nets_prb(a.layers, a.num, b.step, b.nets, &n2p, nullptr, b.a, &close.l), 0);
  EXPECT_EQ(close.get(), std::vector<int>{5});   // B is probe 0, below A's 4
  ASSERT_EQ(tav__lib_get_close_nets_prb(a.layers, a.num, b.step, b.nets, &n2p, nullptr, b.b_, &close.l), 0);
  EXPECT_EQ(close.get(), std::vector<int>{4});
}

TEST_F(NetAdjacency, BadInputIsAnInternalError) {
  close_board b = make_close_board("badadj");
  adj_run a;
  ASSERT_EQ(tav__lib_get_layers_adj_val(b.step, &a.layers, &a.num), 0);
  // A's shapes lie on "gnd", missing from a list cut to "top".
  ind_list close;
  EXPECT_EQ(tav__lib_get_close_nets(a.layers, 1, b.step, b.nets, b.a, nullptr, &close.l), TAV_LIB_ERR_INTERNAL);
  // A probe map shorter than the nets.
  int probes[2] = {0, 1};
  tav_net2probot_struc n2p{probes, 2};
  EXPECT_EQ(tav__lib_get_close_nets_prb(a.layers, a.num, b.step, b.nets, &n2p, nullptr, b.d, &close.l),
            TAV_LIB_ERR_INTERNAL);
  ind_list pg;
  // A's gnd pad makes it the power/ground net: its probe lies in the map.
  EXPECT_EQ(tav__lib_get_pg_nets_prb(b.nets, b.step, &n2p, nullptr, &pg.l), 0);
  int wild[6] = {0, 1, 2, 3, 4, 99};
  tav_net2probot_struc bad{wild, 6};
  EXPECT_EQ(tav__lib_get_close_nets_prb(a.layers, a.num, b.step, b.nets, &bad, nullptr, b.a, &close.l), 0);
  int neg[6] = {-1, 1, 2, 3, 4, 5};
  tav_net2probot_struc negative{neg, 6};
  EXPECT_EQ(tav__lib_get_close_nets_prb(a.layers, a.num, b.step, b.nets, &negative, nullptr, b.a, &close.l),
            TAV_LIB_ERR_INTERNAL);
  EXPECT_STREQ(gen__err_mess(TAV_LIB_ERR_INTERNAL), "Internal error of the net adjacency");
}

// ---- the merge ----------------------------------------------------------------------------
TEST(NetAdjacencyMerge, TableOfCases) {
  const struct {
    int net, num;
    std::vector<int> pg, close;
    std::vector<int> adj, pg_after;
    int more;
  } cases[] = {
      {0, 10, {}, {}, {}, {}, 0},
      {2, 10, {3, 8}, {5, 8}, {3, 5, 8}, {3, 8}, 0},
      {3, 10, {3, 8}, {5, 8}, {4, 5, 6, 7, 8, 9}, {8}, 0},
      {4, 10, {8}, {}, {8}, {8}, 0},
      {5, 10, {8}, {9, 6}, {6, 8, 9}, {8}, 0},
      // A power/ground net below the current one: its own list, more set,
      // whether or not the current net has close nets.
      {6, 10, {3, 8}, {7}, {4, 5, 6, 7, 8, 9}, {8}, 1},
      {6, 10, {3, 8}, {}, {4, 5, 6, 7, 8, 9}, {8}, 1},
      {9, 10, {9}, {}, {}, {}, 0},   // the last net's own list is empty
  };
  for (const auto &c : cases) {
    ind_list pg(c.pg), close(c.close), adj({77});
    unsigned char more = 9;
    ASSERT_EQ(tav__lib_produce_adj_nets(c.net, c.num, &more, &pg.l, &close.l, &adj.l), 0);
    EXPECT_EQ(adj.get(), c.adj) << "net " << c.net;
    EXPECT_EQ(pg.get(), c.pg_after) << "net " << c.net;
    EXPECT_EQ(more, c.more) << "net " << c.net;
  }
}

TEST(NetAdjacencyMerge, CallerLoopGivesEachPairOnce) {
  // N = 10, power/ground {3, 8}, close 2 -> {5, 8}: every pair once, lower first.
  ind_list pg({3, 8}), close, adj;
  std::vector<std::pair<int, int>> pairs;
  for (int n = 0; n < 10; n++) {
    close.l.num = 0;
    if (n == 2)
      for (int v : {5, 8}) gen__sort_ind_list_add(&close.l, v);
    unsigned char more = 0;
    ASSERT_EQ(tav__lib_produce_adj_nets(n, 10, &more, &pg.l, &close.l, &adj.l), 0);
    EXPECT_EQ(more, 0);
    for (int m : adj.get()) pairs.emplace_back(n, m);
  }
  EXPECT_TRUE(pg.get().empty());
  for (auto &p : pairs) EXPECT_LT(p.first, p.second);
  std::sort(pairs.begin(), pairs.end());
  EXPECT_EQ(std::adjacent_find(pairs.begin(), pairs.end()), pairs.end());
  // 3 with 4..9, 8 with 9, 2 with 3, 5 and 8, nets 0 and 1 with 3 and 8,
  // nets 4 to 7 with 8.
  EXPECT_EQ(pairs.size(), 6u + 1u + 3u + 4u + 4u);
}

// ---- the command -----------------------------------------------------------------------------
TEST_F(NetAdjacency, CommandPrintsLayersPowerGroundAndEveryNet) {
  close_board b = make_close_board("netadj_cmd");
  ASSERT_EQ(dml__data_save(b.job), 0);
  tavtest::tool_result r = tavtest::run_tav("--db " + tavtest::shell_quote(db.path()) + " netadj netadj_cmd pcb");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "LAYER top 101600\nLAYER gnd 101600\nLAYER bottom 101600\n"
            "PG\n"
            "NET 0: 1 3\nNET 1:\nNET 2:\nNET 3:\nNET 4:\nNET 5:\n");
  // Probe numbers from a file, one per net in net order.
  tavtest::temp_dir dir("netadj");
  std::string probes = dir.file("probes", "5\n4\n3\n2\n1\n0\n");
  r = tavtest::run_tav("--db " + tavtest::shell_quote(db.path()) + " netadj netadj_cmd pcb --probes " +
                       tavtest::shell_quote(probes));
  ASSERT_EQ(r.code, 0) << r.err;
  // Net n is probe 5 - n: the pair A-B is now listed under B (probe 4), and
  // A-D not at all (D is probe 2, below A's 5 and without copper of its own).
  EXPECT_EQ(r.out,
            "LAYER top 101600\nLAYER gnd 101600\nLAYER bottom 101600\n"
            "PG\n"
            "NET 5:\nNET 4: 5\nNET 3:\nNET 2:\nNET 1:\nNET 0:\n");
  // A probe file that does not cover the nets is the user's error, told
  // before any list is printed.
  struct bad_map {
    std::string text, message;
  } bad_maps[] = {
      {"1\n0\n", " gives 2 probe numbers for 6 nets: 4 missing"},
      {"", " gives 0 probe numbers for 6 nets: 6 missing"},
      {"5\n4\n3\n-1\n1\n0\n", "probe number -1 of net 3 in "},
      {"5\n4\n3\n2\n1\n6\n", "probe number 6 of net 5 in "},
  };
  for (const bad_map &m : bad_maps) {
    std::string path = dir.file("bad", m.text);
    r = tavtest::run_tav("--db " + tavtest::shell_quote(db.path()) + " netadj netadj_cmd pcb --probes " +
                         tavtest::shell_quote(path));
    EXPECT_EQ(r.code, 1) << m.text;
    EXPECT_EQ(r.out, "") << m.text;
    EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(m.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("313001"), std::string::npos) << r.err;
  }
  r = tavtest::run_tav("--db " + tavtest::shell_quote(db.path()) + " netadj netadj_cmd nostep");
  EXPECT_EQ(r.code, 1);
}

} // namespace
