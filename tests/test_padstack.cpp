// Padstacks for one output: stacks of the small board, their symmetry, the
// padstack of a subnet, and the walks by pad, layer and padstack.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

#include "builder_feat.h"
#include "small_board.h"

namespace {
using tavtest::inch;

dml_padstack_params_struc params() {
  dml_padstack_params_struc p{};
  p.tolerance = inch(0.001);
  p.by_symbol = 1;
  return p;
}

struct PadstackTest : ::testing::Test {
  tavtest::small_board b;
  dml_eda_struc *eda = nullptr;
  void SetUp() override {
    static int n = 0;
    b = tavtest::make_small_board("padstack_board_" + std::to_string(++n));
    dml_padstack_params_struc p = params();
    ASSERT_EQ(dml__padstack_create(b.eda, &p), 0);
    ASSERT_EQ(dml__eda_get(b.eda, &eda), 0);
  }
  // Padstack of a subnet of a net.
  const dml_padstack_struc &stack_of(int net, int subnet) {
    dml_eda_subnet_struc *s = nullptr;
    EXPECT_EQ(dml__eda_get_subnet(b.eda, net, subnet, &s), 0);
    int ps = -1;
    EXPECT_EQ(dml__padstack_get_num(s, &ps, 0), 0);
    EXPECT_GE(ps, 0);
    EXPECT_LT(ps, eda->num_padstacks);
    return eda->padstacks[ps >= 0 && ps < eda->num_padstacks ? ps : 0];
  }
};

TEST_F(PadstackTest, StacksOfTheSmallBoardAndTheirSymmetry) {
  // R1 pads (one rectangle on top), J1 pins (round pads on both sides and a
  // hole), vias (smaller pads and holes): three stacks.
  EXPECT_EQ(eda->num_padstacks, 3);
  const dml_padstack_struc &r1 = stack_of(b.vcc, 0);
  EXPECT_EQ(r1.num_pads, 1);
  EXPECT_EQ(r1.drill_lyrid, -1);
  EXPECT_EQ(r1.rot_sym, 2);        // a rectangle repeats after a half turn
  EXPECT_EQ(r1.mirror_sym, 1);
  EXPECT_EQ(r1.flip_sym, 0);       // nothing on the bottom
  EXPECT_EQ(&stack_of(b.sig, 0), &r1);   // R1.2 uses the same stack

  const dml_padstack_struc &j1 = stack_of(b.vcc, 1);
  EXPECT_EQ(j1.num_pads, 3);
  EXPECT_EQ(j1.drill_lyrid, b.drill);
  EXPECT_EQ(j1.drill, inch(0.035));
  EXPECT_EQ(j1.rot_sym, 1);
  EXPECT_EQ(j1.mirror_sym, 1);
  EXPECT_EQ(j1.flip_sym, 1);
  EXPECT_EQ(&stack_of(b.gnd, 0), &j1);

  const dml_padstack_struc &via = stack_of(b.vcc, b.v1);
  EXPECT_NE(&via, &j1);
  EXPECT_EQ(via.drill, inch(0.015));
  EXPECT_EQ(via.flip_sym, 1);
  EXPECT_EQ(&stack_of(b.gnd, b.v2), &via);
  // Trace subnets have no padstack.
  dml_eda_net_struc *gnd = nullptr;
  ASSERT_EQ(dml__eda_get_net(b.eda, b.gnd, &gnd), 0);
  int ps = 0;
  ASSERT_EQ(dml__padstack_get_num(&gnd->subnets[2], &ps, 0), 0);
  EXPECT_EQ(ps, -1);
  // The position of a stack's use.
  dml_padstack_pos_struc pos{};
  ASSERT_EQ(dml__padstack_get_stack(b.eda, b.gnd, b.v2, &ps, &pos), 0);
  EXPECT_EQ(pos.x, inch(0.5));
  EXPECT_EQ(pos.y, inch(0.15));
  EXPECT_EQ(pos.drill, inch(0.015));
}

TEST_F(PadstackTest, WalksCoverEveryPadLayerAndStack) {
  int ps = 0, pad = -1, f = -1, lyr = -1, pads = 0, last_ps = -1;
  std::set<std::pair<int, int>> seen;
  dml_padstack_pos_struc pos{};
  for (;;) {
    ASSERT_EQ(dml__padstack_next_pad(b.eda, &ps, &pad, &f, &lyr, &pos), 0);
    if (pad < 0) break;
    EXPECT_GE(ps, last_ps);
    last_ps = ps;
    EXPECT_TRUE(seen.insert({ps, pad}).second);
    if (ps == 1) {   // J1's stack: pads at the position of its first use (J1.1)
      EXPECT_EQ(pos.x, inch(0.7));
      EXPECT_EQ(pos.y, inch(0.3));
      EXPECT_EQ(pos.drill, inch(0.035));
    }
    pads++;
  }
  EXPECT_EQ(ps, -1);
  EXPECT_EQ(pads, 1 + 3 + 3);
  // The same walk without a position record (the other call form).
  ps = 0;
  pad = -1;
  int again = 0;
  while (dml__padstack_next_pad(b.eda, &ps, &pad, &f, &lyr, nullptr) == 0 && pad >= 0) again++;
  EXPECT_EQ(again, pads);

  int layers = 0, stack = 0, l = -1, lid = -1;
  std::set<std::pair<int, int>> lseen;
  while (dml__padstack_next_lyr(b.eda, &stack, &l, &lid) == 0 && l >= 0) {
    EXPECT_TRUE(lseen.insert({stack, l}).second);
    layers++;
  }
  EXPECT_EQ(layers, 1 + 3 + 3);

  int p = -1, set = -1, dl = 0, df = 0, n = 0;
  dml_padstack_limits_struc box{};
  while (dml__padstack_next_padstack(b.eda, &p, &set, &dl, &df, &box) == 0 && p >= 0) {
    EXPECT_EQ(p, n);
    if (dl == -1) EXPECT_EQ(df, -1);
    else EXPECT_EQ(box.xmax - box.xmin, p == 1 ? inch(0.035) : inch(0.015));
    n++;
  }
  EXPECT_EQ(n, 3);
  ASSERT_EQ(dml__padstack_destroy(b.eda), 0);
  ps = 0;
  pad = -1;
  EXPECT_EQ(dml__padstack_next_pad(b.eda, &ps, &pad, &f, &lyr, nullptr), DML_ERR_EDA_NO_PADSTACKS);
}

// Stacks made for the case: a pad shape and where it lies decide the symmetry.
TEST(PadstackSymmetry, ShapesAndPlaces) {
  tavtest::small_board b = tavtest::make_small_board("padstack_sym");
  struct { int type, w, h, orient; int bottom_type; int dx; int rot, mirror, flip; } cases[] = {
      {DML_FSYMLIB_TYPE_RECT, inch(0.04), inch(0.02), 1, DML_FSYMLIB_TYPE_RECT, 0, 2, 1, 1},   // turned a quarter
      {DML_FSYMLIB_TYPE_SQUARE, inch(0.04), 0, 0, DML_FSYMLIB_TYPE_SQUARE, 0, 1, 1, 1},
      {DML_FSYMLIB_TYPE_OVAL, inch(0.06), inch(0.03), 0, DML_FSYMLIB_TYPE_ROUND, 0, 2, 1, 0},  // other pad below
      {DML_FSYMLIB_TYPE_TRIANGLE, inch(0.04), inch(0.03), 0, -1, 0, 4, 0, 0},
      {DML_FSYMLIB_TYPE_ROUND, inch(0.03), 0, 0, DML_FSYMLIB_TYPE_ROUND, inch(0.01), 4, 0, 0},  // off the hole
  };
  int net = tavtest::add_net(b.eda, "SYM");
  std::vector<int> subnets;
  double x = 0.1;
  for (const auto &c : cases) {
    auto sym = [&](int type, int w, int h, int *st, int *s) {
      dml_fsymlib_struc d{};
      d.type = type;
      d.p[0] = w;
      d.p[1] = h;
      ASSERT_EQ(dml__fsymlib_create(b.job, &d, st, s), 0);
    };
    int st = 0, s = 0, bst = 0, bs = 0;
    sym(c.type, c.w, c.h, &st, &s);
    int px = inch(x), py = inch(0.75);
    int top = tavtest::add_pad(b.top, px + c.dx, py, s, st, c.orient);
    std::vector<tavtest::fid_spec> fids = {{b.top, top}};
    if (c.bottom_type >= 0) {
      sym(c.bottom_type, c.w, c.h, &bst, &bs);
      fids.push_back({b.bottom, tavtest::add_pad(b.bottom, px + c.dx, py, bs, bst, c.orient)});
    }
    fids.push_back({b.drill, tavtest::add_pad(b.drill, px, py, inch(0.01)), DML_EDA_FID_DRILL});
    subnets.push_back(tavtest::add_via(b.eda, net, fids));
    x += 0.15;
  }
  dml_padstack_params_struc p = params();
  p.tolerance = inch(0.05);
  ASSERT_EQ(dml__padstack_create(b.eda, &p), 0);
  dml_eda_struc *eda = nullptr;
  ASSERT_EQ(dml__eda_get(b.eda, &eda), 0);
  for (size_t i = 0; i < subnets.size(); i++) {
    dml_eda_subnet_struc *s = nullptr;
    ASSERT_EQ(dml__eda_get_subnet(b.eda, net, subnets[i], &s), 0);
    ASSERT_GE(s->padstack, 0) << i;
    const dml_padstack_struc &ps = eda->padstacks[s->padstack];
    EXPECT_EQ(ps.rot_sym, cases[i].rot) << i;
    EXPECT_EQ(ps.mirror_sym, cases[i].mirror) << i;
    EXPECT_EQ(ps.flip_sym, cases[i].flip) << i;
  }
}

// The place of each subnet's stack is the same whether the padstacks are
// built or not (built, it is the one taken while building), and a subnet
// added after building still gets its own place.
TEST_F(PadstackTest, StackPlacesAgreeBuiltAndNotBuilt) {
  auto places = [&]() {
    std::vector<std::array<int, 3>> all;
    for (int n = 0; n < eda->num_nets; n++)
      for (int s = 0; s < eda->nets[n].num_subnets; s++) {
        int ps = -1;
        dml_padstack_pos_struc pos{};
        EXPECT_EQ(dml__padstack_get_stack(b.eda, n, s, &ps, &pos), 0);
        all.push_back({pos.x, pos.y, ps});
      }
    return all;
  };
  const auto built = places();
  ASSERT_EQ(dml__padstack_destroy(b.eda), 0);
  ASSERT_EQ(dml__eda_get(b.eda, &eda), 0);
  auto loose = places();
  ASSERT_EQ(loose.size(), built.size());
  for (size_t i = 0; i < built.size(); i++) {
    EXPECT_EQ(loose[i][0], built[i][0]) << "subnet " << i;
    EXPECT_EQ(loose[i][1], built[i][1]) << "subnet " << i;
    EXPECT_EQ(loose[i][2], -1);
  }
  dml_padstack_params_struc p = params();
  ASSERT_EQ(dml__padstack_create(b.eda, &p), 0);
  // A via added after building: its hole's place, not a stale or empty one.
  dml_eda_subnet_struc *v = nullptr;
  int vi = -1;
  ASSERT_EQ(dml__eda_add_subnet(b.eda, b.gnd, &v, &vi), 0);
  v->type = EDA_SUBNET_VIA;
  int drill_lyr = -1;
  ASSERT_EQ(dml__eda_get_lyr_num(b.eda, b.drill, &drill_lyr), 0);
  dml_feat_struc hole{};
  hole.flags.type = DML_F_TYPE_PAD;
  hole.sym = inch(0.015);
  hole.x = inch(0.9);
  hole.y = inch(0.8);
  int f = -1;
  ASSERT_EQ(dml__f_add(b.drill, &hole, &f, 0), 0);
  ASSERT_EQ(dml__eda_add_subnet_fid(b.eda, b.gnd, vi, drill_lyr, f, DML_EDA_FID_DRILL), 0);
  int ps = 0;
  dml_padstack_pos_struc pos{};
  ASSERT_EQ(dml__padstack_get_stack(b.eda, b.gnd, vi, &ps, &pos), 0);
  EXPECT_EQ(pos.x, inch(0.9));
  EXPECT_EQ(pos.y, inch(0.8));
  EXPECT_EQ(ps, -1);
}

} // namespace

// Which pads make two uses one stack: the symbol, its orientation within
// the symbol's own symmetry, a mirror the symbol does not hide, a free angle
// to a millionth of a degree, and the hole.
TEST(PadstackIdentity, PadsThatMakeOneStackOrTwo) {
  tavtest::small_board b = tavtest::make_small_board("padstack_identity");
  auto sym = [&](int type, int w, int h) {
    dml_fsymlib_struc d{};
    d.type = type;
    d.p[0] = w;
    d.p[1] = h;
    int st = 0, s = 0;
    EXPECT_EQ(dml__fsymlib_create(b.job, &d, &st, &s), 0);
    return std::make_pair(st, s);
  };
  const auto rect = sym(DML_FSYMLIB_TYPE_RECT, inch(0.04), inch(0.02));
  const auto tri = sym(DML_FSYMLIB_TYPE_TRIANGLE, inch(0.04), inch(0.03));
  struct pad_case {
    std::pair<int, int> symbol;   // (sym_type, sym); sym_type 0 is a round of sym
    int orient, mirror;
    double rotation;              // with orient DML_F_ORIENT_FREE
    int drill;
    char stack;                   // uses with the same letter share a stack
  } cases[] = {
      {rect, 0, 0, 0, inch(0.01), 'A'},
      {rect, 2, 0, 0, inch(0.01), 'A'},   // a half turn of a rectangle
      {rect, 1, 0, 0, inch(0.01), 'B'},
      {rect, 0, 1, 0, inch(0.01), 'A'},   // a mirrored rectangle is the same rectangle
      {tri, 0, 0, 0, inch(0.01), 'C'},
      {tri, 0, 1, 0, inch(0.01), 'D'},
      {tri, 2, 0, 0, inch(0.01), 'E'},
      {rect, DML_F_ORIENT_FREE, 0, 30.0, inch(0.01), 'F'},
      {rect, DML_F_ORIENT_FREE, 0, 30.0000001, inch(0.01), 'F'},
      {rect, DML_F_ORIENT_FREE, 0, 30.00001, inch(0.01), 'G'},
      {{0, inch(0.03)}, 0, 0, 0, inch(0.01), 'H'},
      {{0, inch(0.03)}, 0, 0, 0, inch(0.01), 'H'},
      {{0, inch(0.04)}, 0, 0, 0, inch(0.01), 'I'},
      {{0, inch(0.03)}, 0, 0, 0, inch(0.02), 'J'},
  };
  int net = tavtest::add_net(b.eda, "IDENTITY");
  std::vector<int> subnets;
  double x = 0.1;
  for (const auto &c : cases) {
    int px = inch(x), py = inch(0.9);
    dml_feat_struc f{};
    f.flags.type = DML_F_TYPE_PAD;
    f.flags.sym_type = c.symbol.first;
    f.flags.orient = c.orient;
    f.flags.mirror = c.mirror;
    f.rotation = c.rotation;
    f.sym = c.symbol.second;
    f.x = px;
    f.y = py;
    int top = -1;
    ASSERT_EQ(dml__f_add(b.top, &f, &top, 0), 0);
    subnets.push_back(tavtest::add_via(
        b.eda, net, {{b.top, top}, {b.drill, tavtest::add_pad(b.drill, px, py, c.drill), DML_EDA_FID_DRILL}}));
    x += 0.1;
  }
  for (int by_symbol : {1, 0}) {
    SCOPED_TRACE(by_symbol);
    dml_padstack_params_struc p = params();
    p.by_symbol = by_symbol;
    ASSERT_EQ(dml__padstack_create(b.eda, &p), 0);
    std::vector<int> stack(subnets.size());
    for (size_t i = 0; i < subnets.size(); i++) {
      dml_eda_subnet_struc *s = nullptr;
      ASSERT_EQ(dml__eda_get_subnet(b.eda, net, subnets[i], &s), 0);
      stack[i] = s->padstack;
      ASSERT_GE(stack[i], 0) << i;
    }
    // Without the symbols in the key, only the hole tells the uses apart.
    for (size_t i = 0; i < subnets.size(); i++)
      for (size_t j = 0; j < i; j++) {
        bool same = by_symbol ? cases[i].stack == cases[j].stack : cases[i].drill == cases[j].drill;
        EXPECT_EQ(stack[i] == stack[j], same) << j << " and " << i;
      }
    ASSERT_EQ(dml__padstack_destroy(b.eda), 0);
  }
}
