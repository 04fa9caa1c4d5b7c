// Netlists: keys and names, nets derived from the small board's EDA data, net
// points of pads with their sides, short names, walks, tools and tooling, and
// location to net.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "gen/gen.h"
#include "builder_feat.h"
#include "small_board.h"

namespace {
using tavtest::inch;

struct NetTest : ::testing::Test {
  tavtest::small_board b;
  void SetUp() override {
    static int n = 0;
    b = tavtest::make_small_board("net_board_" + std::to_string(++n));
  }
  // Points of the current netlist's net by name.
  std::vector<net_point> points(const char *name) {
    int net = -1;
    EXPECT_EQ(dml__net_name2net(b.netlist, name, &net), 0);
    net_point *pts = nullptr;
    int count = 0;
    EXPECT_EQ(dml__net_get_points_shapes(b.step, DML_NET_KEY_CUR, net, nullptr, DML_NET_DEF_RESOLUTION, &pts, &count), 0);
    std::vector<net_point> v(pts, pts + count);
    gen__mem_free(pts, 1, __FILE__, __LINE__);
    return v;
  }
};

TEST_F(NetTest, KeysNameNetlists) {
  for (int key = 0; key < DML_NET_NUM_KEYS; key++) {
    int id = -1, again = -2, type = -1;
    ASSERT_EQ(dml__net_key2netid(b.step, key, &id), 0);
    ASSERT_EQ(dml__net_name2netid(b.step, dml__net_type2name(key), &again), 0);
    EXPECT_EQ(id, again);
    EXPECT_EQ(dml__net_get_type(id, &type), 0);
    EXPECT_EQ(type, key);
    int t = 0;
    dml_prop_struc p{"type", &t};
    EXPECT_EQ(dml__data_getv(id, &p, 1), 0);
    EXPECT_EQ(t, DML_ENT_TYPE_NET);
  }
  EXPECT_EQ(dml__net_type2name(4), nullptr);
  int id = 0;
  EXPECT_EQ(dml__net_key2netid(b.step, -1, &id), DML_ERR_ARG);
  int active = 1, ref = -1;
  dml__net_key2netid(b.step, DML_NET_KEY_REF, &ref);
  EXPECT_EQ(dml__net_is_active(ref, &active), 0);
  EXPECT_EQ(active, 0);
  EXPECT_EQ(dml__net_is_active(b.netlist, &active), 0);
  EXPECT_EQ(active, 1);
}

TEST_F(NetTest, CurrentNetlistFollowsTheEdaNets) {
  int count = 0;
  ASSERT_EQ(dml__net_count_nets(b.netlist, &count), 0);
  ASSERT_EQ(count, 3);
  const char *name = nullptr;
  ASSERT_EQ(dml__net_get_name(b.netlist, 2, &name), 0);
  EXPECT_STREQ(name, "SIG");
  EXPECT_EQ(dml__net_get_name(b.netlist, 3, &name), DML_ERR_EDA_NUM);

  // SIG: the SMD pad of R1 on top, the drilled pin of J1 through the board.
  auto sig = points("SIG");
  ASSERT_EQ(sig.size(), 2u);
  EXPECT_EQ(sig[0].x, inch(0.34));
  EXPECT_EQ(sig[0].y, inch(0.4));
  EXPECT_EQ(sig[0].side, DML_NET_TOP);
  EXPECT_EQ(sig[0].radius, 0);
  EXPECT_EQ(sig[0].width, inch(0.05));
  EXPECT_EQ(sig[0].height, inch(0.06));
  EXPECT_EQ(sig[0].lyr_id, b.top);
  EXPECT_EQ(sig[0].feat_num, 1);
  EXPECT_EQ(sig[0].flags, 0);
  EXPECT_EQ(sig[1].x, inch(0.7));
  EXPECT_EQ(sig[1].y, inch(0.4));
  EXPECT_EQ(sig[1].side, DML_NET_BOTH);
  EXPECT_EQ(sig[1].radius, inch(0.035) / 2);
  EXPECT_EQ(sig[1].width, 0);
  EXPECT_EQ(sig[1].height, 0);
  EXPECT_EQ(sig[1].lyr_id, b.drill);
  EXPECT_EQ(sig[1].feat_num, 1);
  EXPECT_EQ(sig[1].flags, DML_NET_F_PLATED);
  // VCC: R1.1, J1.1 (turned a quarter and mirrored: at (0.7, 0.3)), and the via V1.
  auto vcc = points("VCC");
  ASSERT_EQ(vcc.size(), 3u);
  EXPECT_EQ(vcc[1].x, inch(0.7));
  EXPECT_EQ(vcc[1].y, inch(0.3));
  EXPECT_EQ(vcc[2].x, inch(0.3));
  EXPECT_EQ(vcc[2].y, inch(0.6));
  EXPECT_EQ(vcc[2].side, DML_NET_BOTH);
  EXPECT_EQ(vcc[2].radius, inch(0.015) / 2);
  EXPECT_EQ(vcc[2].flags, DML_NET_F_VIA | DML_NET_F_PLATED);
  EXPECT_EQ(vcc[2].feat_num, 3);
  // A test point attribute or a non-plated hole would show in the flags; a
  // drilled point gets its drill layer index when the drilled points are marked.
  int vcc_net = -1;
  dml__net_name2net(b.netlist, "VCC", &vcc_net);
  int ids[1] = {b.drill};
  ASSERT_EQ(dml__net_mark_drilled_points_in_net(b.netlist, vcc_net, ids, ids, 1), 0);
  int cur = 0, mr = 0;
  net_point first{}, q{};
  ASSERT_EQ(dml__net_get_next(b.netlist, vcc_net, &cur, &first, &mr), 0);
  EXPECT_EQ(first.flags & DML_NET_F_DRILL_LYR, 0);   // the SMD pad has no hole
  dml__net_get_next(b.netlist, vcc_net, &cur, &q, &mr);
  EXPECT_EQ((q.flags & DML_NET_F_DRILL_LYR) >> DML_NET_F_DRILL_LYR_SHIFT, 1);

  // The walk gives the same points, then no more.
  int cursor = 0, more = 0, n = 0;
  net_point p;
  while (dml__net_get_next(b.netlist, 2, &cursor, &p, &more) == 0 && more) n++;
  EXPECT_EQ(n, 2);
  // A closed netlist is derived again on the next read.
  ASSERT_EQ(dml__net_close(b.netlist), 0);
  ASSERT_EQ(dml__net_count_nets(b.netlist, &count), 0);
  EXPECT_EQ(count, 3);
}

// The views and the gathered layers of the complex queries give what the
// copying calls give, net by net and point by point.
TEST_F(NetTest, ViewsAndGatheredComplexLayersAgreeWithTheCopies) {
  int count = 0;
  ASSERT_EQ(dml__net_count_nets(b.netlist, &count), 0);
  dml_net_complex_lyrs_struc lyrs{};
  ASSERT_EQ(dml__net_complex_lyrs(b.netlist, b.top, b.bottom, &lyrs), 0);
  ASSERT_EQ(lyrs.num, 3);   // top, bottom and the drill layer
  EXPECT_EQ(lyrs.lyrids[2], b.drill);
  EXPECT_EQ(lyrs.drill[0] + lyrs.drill[1], 0);
  EXPECT_EQ(lyrs.drill[2], 1);
  int checked = 0;
  for (int net = 0; net < count; net++) {
    dml_net_shapes_struc *shapes = nullptr;
    net_point *pts = nullptr;
    int n = 0;
    ASSERT_EQ(dml__net_get_points_shapes(b.step, DML_NET_KEY_CUR, net, &shapes, DML_NET_DEF_RESOLUTION, &pts, &n), 0);
    const dml_net_shape_f_struc *view = nullptr;
    int num = -1;
    ASSERT_EQ(dml__net_view_shapes(b.netlist, net, &view, &num), 0);
    ASSERT_EQ(num, shapes->num_features);
    for (int i = 0; i < num; i++) {
      EXPECT_EQ(view[i].lyr_id, shapes->features[i].lyr_id);
      EXPECT_EQ(view[i].f, shapes->features[i].f);
      EXPECT_EQ(view[i].fc, shapes->features[i].fc);
    }
    for (int i = 0; i < n; i++) {
      net_point *one = nullptr, *two = nullptr;
      int c1 = 0, c2 = 0, cap1 = 0, cap2 = 0;
      ASSERT_EQ(dml__net_get_complex(b.netlist, net, &pts[i], b.top, b.bottom, &one, &c1, &cap1), 0);
      ASSERT_EQ(dml__net_get_complex_on(b.netlist, net, &pts[i], &lyrs, &two, &c2, &cap2), 0);
      ASSERT_EQ(c1, c2);
      for (int k = 0; k < c1; k++) EXPECT_EQ(std::memcmp(&one[k], &two[k], sizeof(net_point)), 0) << net << " " << i;
      checked += c1;
      gen__mem_free(one, 1, __FILE__, __LINE__);
      gen__mem_free(two, 1, __FILE__, __LINE__);
    }
    gen__mem_free(pts, 1, __FILE__, __LINE__);
    dml__net_free_shapes(shapes);
  }
  EXPECT_GT(checked, 0);
  // Bad arguments: no record, a record without its lists, a net out of range.
  net_point p{}, *arr = nullptr;
  int c = 0, cap = 0;
  EXPECT_EQ(dml__net_get_complex_on(b.netlist, 0, &p, nullptr, &arr, &c, &cap), DML_ERR_ARG);
  dml_net_complex_lyrs_struc broken{};
  broken.num = 2;
  EXPECT_EQ(dml__net_get_complex_on(b.netlist, 0, &p, &broken, &arr, &c, &cap), DML_ERR_ARG);
  EXPECT_EQ(dml__net_get_complex_on(b.netlist, count, &p, &lyrs, &arr, &c, &cap), DML_ERR_EDA_NUM);
  const dml_net_shape_f_struc *view = nullptr;
  int num = 0;
  EXPECT_EQ(dml__net_view_shapes(b.netlist, count, &view, &num), DML_ERR_EDA_NUM);
  EXPECT_EQ(dml__net_view_shapes(b.netlist, 0, nullptr, &num), DML_ERR_ARG);
  gen__mem_free(arr, 1, __FILE__, __LINE__);
  // Freed, the record is empty and may be gathered again.
  dml__net_free_complex_lyrs(&lyrs);
  EXPECT_EQ(lyrs.num, 0);
  EXPECT_EQ(lyrs.lyrids, nullptr);
  EXPECT_EQ(dml__net_complex_lyrs(b.netlist, b.top, -1, &lyrs), 0);
  EXPECT_EQ(lyrs.num, 2);
  dml__net_free_complex_lyrs(&lyrs);
}

// Marking the drilled points of all nets at once marks what marking them net
// by net marks; a range past the nets is refused and changes nothing.
TEST_F(NetTest, DrilledPointsMarkedForARangeOfNets) {
  int count = 0;
  ASSERT_EQ(dml__net_count_nets(b.netlist, &count), 0);
  ASSERT_GT(count, 1);
  int ids[1] = {b.drill};
  auto flags = [&] {
    std::vector<int> all;
    std::vector<dml_net_view_struc> views((size_t)count);
    EXPECT_EQ(dml__net_view_nets(b.netlist, 0, count, views.data()), 0);
    for (const auto &v : views)
      for (int i = 0; i < v.count; i++) all.push_back(v.points[i].flags);
    return all;
  };
  const std::vector<int> before = flags();
  const struct {
    int first, num, status;
  } bad[] = {{-1, 1, DML_ERR_EDA_NUM}, {0, count + 1, DML_ERR_EDA_NUM}, {count, 1, DML_ERR_EDA_NUM},
             {1, count, DML_ERR_EDA_NUM}, {0, -1, DML_ERR_ARG}};
  for (const auto &c : bad)
    EXPECT_EQ(dml__net_mark_drilled_points_in_nets(b.netlist, c.first, c.num, ids, ids, 1), c.status)
        << c.first << " " << c.num;
  EXPECT_EQ(flags(), before);
  EXPECT_EQ(dml__net_mark_drilled_points_in_nets(b.netlist, count, 0, ids, ids, 1), 0);
  ASSERT_EQ(dml__net_mark_drilled_points_in_nets(b.netlist, 0, count, ids, ids, 1), 0);
  const std::vector<int> at_once = flags();
  EXPECT_NE(at_once, before);
  ASSERT_EQ(dml__net_close(b.netlist), 0);
  for (int net = 0; net < count; net++)
    ASSERT_EQ(dml__net_mark_drilled_points_in_net(b.netlist, net, ids, ids, 1), 0);
  EXPECT_EQ(flags(), at_once);
}

TEST_F(NetTest, ShortNamesAreUniqueAndKeepShortOnes) {
  int id = tavtest::make_netlist(b.step, DML_NET_KEY_TST);
  const char *names[] = {"A_NET_NAME_OF_20_CHR", "SHORT", "NNAME1", "EXACTLY_14_CHR", "ANOTHER_LONG_NET_NAME"};
  for (const char *n : names) tavtest::add_netlist_net(id, n);
  dml_net_name_tab_struc *tab = nullptr;
  ASSERT_EQ(dml__net_get_short_names(id, "NNAME", 14, &tab), 0);
  std::map<std::string, int> seen;
  for (int i = 0; i < 5; i++) {
    EXPECT_STREQ(tab[i].long_name, names[i]);
    EXPECT_LE(std::strlen(tab[i].short_name), 14u);
    EXPECT_EQ(tab[i].short_len, (int)std::strlen(tab[i].short_name));
    seen[tab[i].short_name]++;
  }
  EXPECT_STREQ(tab[1].short_name, "SHORT");
  EXPECT_STREQ(tab[3].short_name, "EXACTLY_14_CHR");
  EXPECT_STRNE(tab[0].short_name, "NNAME1");   // taken by a real net
  for (auto &kv : seen) EXPECT_EQ(kv.second, 1) << kv.first;
  dml__net_free_short_names(tab);
}

TEST_F(NetTest, ToolsAndTooling) {
  int id = tavtest::make_netlist(b.step, DML_NET_KEY_REF);
  dml_net_tool_struc t1{inch(0.035), inch(0.032), 1}, t2{inch(0.015), inch(0.012), 1};
  ASSERT_EQ(dml__net_add_tool(id, &t1), 0);
  ASSERT_EQ(dml__net_add_tool(id, &t2), 0);
  dml_net_tools_struc *tools = nullptr;
  ASSERT_EQ(dml__net_get_tools(id, &tools), 0);
  ASSERT_EQ(tools->num_tools, 2);
  net_point p = tavtest::make_point(0, 0, DML_NET_BOTH, inch(0.035) / 2);
  ASSERT_EQ(dml__net_drilled_to_finished(tools, &p), 0);
  EXPECT_EQ(p.radius, inch(0.032) / 2);
  net_point s = tavtest::make_point(0, 0, DML_NET_TOP, 0, 100, 100);
  ASSERT_EQ(dml__net_drilled_to_finished(tools, &s), 0);
  EXPECT_EQ(s.radius, 0);
  dml__net_free_tools(tools);

  net_point hole = tavtest::make_point(inch(0.05), inch(0.05), DML_NET_BOTH, inch(0.0625), 0, 0, DML_NET_F_PLATED);
  ASSERT_EQ(dml__net_add_tooling_point(id, &hole), 0);
  int cursor = 0, more = 0;
  net_point got;
  ASSERT_EQ(dml__net_get_next_tool(id, &cursor, &got, &more), 0);
  EXPECT_EQ(more, 1);
  EXPECT_EQ(got.radius, inch(0.0625));
  ASSERT_EQ(dml__net_get_next_tool(id, &cursor, &got, &more), 0);
  EXPECT_EQ(more, 0);
  net_point *arr = nullptr;
  int n = 0;
  ASSERT_EQ(dml__net_create_array_of_tooling(id, &arr, &n), 0);
  EXPECT_EQ(n, 1);
  gen__mem_free(arr, 1, __FILE__, __LINE__);
}

TEST_F(NetTest, LocationToNet) {
  struct { double x, y; int radius, side; const char *want; } cases[] = {
      {0.34, 0.4, 0, 0, "SIG"},       // on R1 pin 2
      {0.355, 0.42, 0, 1, "SIG"},     // inside its pad box, top side
      {0.34, 0.4, 0, 2, nullptr},     // an SMD pad of the top is not on the bottom
      {0.7, 0.3, 0, 2, "VCC"},        // J1 pin 1 is a through pin
      {0.5, 0.7, 0, 0, nullptr},      // bare board
      {0.5, 0.7, inch(0.1), 0, nullptr},
      {0.5, 0.7, inch(0.2), 0, "VCC"},   // the bottom VCC trace lies 0.195 inch away
      {0.52, 0.4, 0, 1, "SIG"},          // on the top SIG trace
      {0.52, 0.4, 0, 2, nullptr},        // nothing below it
      {0.85, 0.3, 0, 2, "GND"},          // on a bottom GND trace
      {0.85, 0.3, 0, 1, nullptr},
  };
  for (const auto &c : cases) {
    int net = -2;
    ASSERT_EQ(dml__net_location_to_net(b.netlist, inch(c.x), inch(c.y), c.radius, c.side, &net), 0);
    if (!c.want) {
      EXPECT_EQ(net, -1) << c.x << "," << c.y;
      continue;
    }
    ASSERT_GE(net, 0) << c.x << "," << c.y;
    const char *name = nullptr;
    dml__net_get_name(b.netlist, net, &name);
    EXPECT_STREQ(name, c.want) << c.x << "," << c.y;
  }
}

} // namespace

namespace {
// The reader's road: nets created with the netlist handed over, then features
// linked later; the derived netlist follows every change.
TEST(NetDerive, FollowsChangesOfTheEdaDataAndFeatures) {
  tavtest::small_board b = tavtest::make_small_board("net_derive");
  int count = 0;
  ASSERT_EQ(dml__net_count_nets(b.netlist, &count), 0);
  ASSERT_EQ(count, 3);
  int extra = -1;
  ASSERT_EQ(dml__eda_add_net_and_name(b.eda, &extra, b.netlist, "NEW", nullptr), 0);
  ASSERT_EQ(dml__net_count_nets(b.netlist, &count), 0);
  EXPECT_EQ(count, 4);
  int net = -1, n = -1;
  ASSERT_EQ(dml__net_name2net(b.netlist, "NEW", &net), 0);
  ASSERT_EQ(dml__net_points_num(b.netlist, net, &n), 0);
  EXPECT_EQ(n, 0);
  // A via of the new net: a pad on top and a hole.
  int pad = tavtest::add_pad(b.top, inch(0.9), inch(0.7), inch(0.03));
  int hole = tavtest::add_pad(b.drill, inch(0.9), inch(0.7), inch(0.012));
  tavtest::add_via(b.eda, extra, {{b.top, pad}, {b.drill, hole, DML_EDA_FID_DRILL}});
  ASSERT_EQ(dml__net_points_num(b.netlist, net, &n), 0);
  EXPECT_EQ(n, 1);
  int found = -1;
  ASSERT_EQ(dml__net_location_to_net(b.netlist, inch(0.9), inch(0.7), 0, 1, &found), 0);
  EXPECT_EQ(found, net);
}

TEST(NetDerive, ToolsAndToolingHolesOfTheDrillLayers) {
  tavtest::small_board b = tavtest::make_small_board("net_tools");
  drl_tools t{};
  drl_tool tool[2] = {};
  tool[0].num = 1;
  tool[0].drill_size = inch(0.035);
  tool[0].finish_size = inch(0.032);
  tool[1].num = 2;
  tool[1].type = 1;   // non_plated
  tool[1].drill_size = inch(0.125);
  tool[1].finish_size = inch(0.125);
  t.tools = tool;
  t.num_tools = 2;
  ASSERT_EQ(dml__drl_tools_exec(b.drill, -1, &t), 0);
  int hole = tavtest::add_pad(b.drill, inch(0.05), inch(0.05), inch(0.125));
  int usage = -1, drill = -1;
  ASSERT_EQ(dml__atr_num(b.drill, ".pad_usage", DML_ATR_CLASS_FEATURE, &usage), 0);
  ASSERT_EQ(dml__atr_num(b.drill, ".drill", DML_ATR_CLASS_FEATURE, &drill), 0);
  dml_fatr_struc pairs[2] = {};
  pairs[0].num = usage;
  pairs[0].ival = 4;   // tooling_hole
  pairs[1].num = drill;
  pairs[1].ival = 1;   // non_plated
  ASSERT_EQ(dml__fatr_set_valid_f(b.drill, pairs, 2, hole, 0, 0), 0);

  dml_net_tools_struc *tools = nullptr;
  ASSERT_EQ(dml__net_get_tools(b.netlist, &tools), 0);
  ASSERT_EQ(tools->num_tools, 2);
  EXPECT_EQ(tools->tools[0].finish, inch(0.032));
  EXPECT_EQ(tools->tools[0].plated, 1);
  EXPECT_EQ(tools->tools[1].plated, 0);
  net_point p = tavtest::make_point(0, 0, DML_NET_BOTH, inch(0.035) / 2);
  ASSERT_EQ(dml__net_drilled_to_finished(tools, &p), 0);
  EXPECT_EQ(p.radius, inch(0.032) / 2);
  dml__net_free_tools(tools);

  int cursor = 0, more = 0;
  net_point tp{};
  ASSERT_EQ(dml__net_get_next_tool(b.netlist, &cursor, &tp, &more), 0);
  ASSERT_EQ(more, 1);
  EXPECT_EQ(tp.x, inch(0.05));
  EXPECT_EQ(tp.radius, inch(0.125) / 2);
  EXPECT_EQ(tp.flags & DML_NET_F_PLATED, 0);
  ASSERT_EQ(dml__net_get_next_tool(b.netlist, &cursor, &tp, &more), 0);
  EXPECT_EQ(more, 0);
  // Through holes: the pins of J1 and the vias.
  net_point *holes = nullptr;
  int n = 0;
  ASSERT_EQ(dml__net_create_array_of_through_holes(b.netlist, &holes, &n), 0);
  EXPECT_EQ(n, 5);
  gen__mem_free(holes, 1, __FILE__, __LINE__);
}
} // namespace
