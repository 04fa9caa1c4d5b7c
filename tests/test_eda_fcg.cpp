// Feature graphs of layers: copper groups of touching features, features near
// a feature or a point, the group at a point, and the facts of a feature code.
#include <gtest/gtest.h>

#include "gen/gen.h"
#include "builder_feat.h"
#include "small_board.h"

namespace {
using tavtest::inch;

std::vector<int> items(const gen_ind_list_struc &l) { return std::vector<int>(l.items, l.items + l.num); }

TEST(FeatureGraph, GroupsOfTheSmallBoardBottom) {
  tavtest::small_board b = tavtest::make_small_board("fcg_board");
  int h = -1;
  ASSERT_EQ(dml__fcb_lyr_create(b.bottom, 1, 1, &h), 0);
  EXPECT_EQ(h, b.bottom);
  // bottom: 0 J1.1, 1 J1.2, 2 J1.3, 3 V1, 4 V2, 5 VCC trace, 6..8 GND traces
  int g[9];
  for (int f = 0; f < 9; f++) {
    int flag = -1, lyr = 0;
    ASSERT_EQ(dml__fcg_get_info_by_fc(h, f, &g[f], nullptr, &flag, nullptr, &lyr, nullptr), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(lyr, b.bottom);
  }
  EXPECT_EQ(g[0], g[3]);   // J1.1 - trace - V1
  EXPECT_EQ(g[0], g[5]);
  EXPECT_EQ(g[2], g[4]);   // J1.3 - three traces - V2
  EXPECT_EQ(g[2], g[6]);
  EXPECT_EQ(g[2], g[8]);
  EXPECT_NE(g[0], g[2]);
  EXPECT_NE(g[1], g[0]);
  EXPECT_NE(g[1], g[2]);

  gen_ind_list_struc found{};
  ASSERT_EQ(gen__sort_ind_list_construct(&found, 10, 100), 0);
  dml_fcg_request_struc req{};
  req.handle = h;
  req.selector = 0;
  req.group = g[2];
  ASSERT_EQ(dml__fcg_filter(h, &req, &found), 0);
  EXPECT_EQ(items(found), (std::vector<int>{2, 4, 6, 7, 8}));
  // Near J1.2's pad (0.03 radius at (0.7, 0.4)): J1.1 and J1.3 lie 0.04 away
  // edge to edge, the VCC trace 0.045.
  int fc = 1;
  req.selector = 5;
  req.fcs = &fc;
  req.num_fcs = 1;
  req.dist = inch(0.05);
  ASSERT_EQ(dml__fcg_filter(h, &req, &found), 0);
  EXPECT_EQ(items(found), (std::vector<int>{0, 2, 5}));
  req.dist = inch(0.04);
  ASSERT_EQ(dml__fcg_filter(h, &req, &found), 0);
  EXPECT_EQ(items(found), (std::vector<int>{0, 2}));
  req.dist = inch(0.03);
  ASSERT_EQ(dml__fcg_filter(h, &req, &found), 0);
  EXPECT_TRUE(items(found).empty());
  req.selector = 6;
  req.x = inch(0.85);
  req.y = inch(0.3);
  req.dist = 0;
  ASSERT_EQ(dml__fcg_filter(h, &req, &found), 0);
  EXPECT_EQ(items(found), (std::vector<int>{7}));

  int group = -2;
  ASSERT_EQ(dml__fcg_get_fcnet_by_xy(b.bottom, inch(0.5), inch(0.15), 10, &group, &found), 0);
  EXPECT_EQ(group, g[2]);
  EXPECT_EQ(found.num, 1);
  mat_point_struc pt{inch(0.1), inch(0.1)};
  ASSERT_EQ(dml__fcg_get_fcnet_by_point(b.bottom, &pt, 10, 0, &group, &found), 0);
  EXPECT_EQ(group, -1);
  EXPECT_EQ(found.num, 0);

  int type = -1, st = -1, sym = -1, net = -2;
  ASSERT_EQ(dml__fcg_get_type_sym_by_fc(h, 5, &type, &st, &sym), 0);
  EXPECT_EQ(type, DML_F_TYPE_LINE);
  EXPECT_EQ(sym, inch(0.01));
  ASSERT_EQ(dml__fcg_get_info_by_fc(h, 6, nullptr, nullptr, nullptr, nullptr, nullptr, &net), 0);
  EXPECT_EQ(net, b.gnd);
  dml_feat_struc f{};
  ASSERT_EQ(dml__fcg_get_f_by_fc(b.bottom, 3, &f), 0);
  EXPECT_EQ(f.x, inch(0.3));
  dml__f_free(&f, 1);
  EXPECT_EQ(dml__fcg_get_type_sym_by_fc(h, 99, &type, &st, &sym), DML_ERR_NOT_FOUND);

  // A new feature is seen at once: a pad that joins J1.2 to J1.3.
  tavtest::add_pad(b.bottom, inch(0.7), inch(0.45), inch(0.08));
  int g1 = -1, g2 = -1;
  ASSERT_EQ(dml__fcg_get_info_by_fc(h, 1, &g1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(dml__fcg_get_info_by_fc(h, 2, &g2, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(g1, g2);
  gen__sort_ind_list_destruct(&found);
  EXPECT_EQ(dml__fcb_lyr_create(b.step, 1, 1, &h), DML_ERR_ID);
}
} // namespace
