// Prepared distance tests (mat__dist_geo_*) against the plain distance: on a
// plane with round clearances and rounded corners, every kind of shape at many
// places and limits gives the answer of mat__dist_dist(...) <= limit.
// The plain distance itself is tested in test_mat.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "builder_feat.h"
#include "mat/mat.h"

namespace {

mat_cont_struc *cont_of(mat_shape_struc s) {
  mat_cont_struc *c = nullptr;
  EXPECT_EQ(mat__cont_shape(&s, &c), 0);
  return c;
}

mat_shape_struc circle(int x, int y, int r) {
  mat_shape_struc s{};
  s.type = MAT_SHAPE_CIRCLE;
  s.circle = {x, y, r};
  return s;
}

mat_shape_struc rect(int x, int y, int w, int h) {
  mat_shape_struc s{};
  s.type = MAT_SHAPE_RECT;
  s.rect = {x, y, w, h};
  return s;
}

mat_cop_struc op(mat_cont_struc *c, short code) { return tavtest::cop_operand(c, code); }

// A 100000-unit plane with a grid of round clearances (arcs kept) and a pad
// left standing in one of them: many edges, most far from any one test shape.
mat_shape_struc plane() {
  std::vector<mat_cop_struc> ops{op(cont_of(rect(0, 0, 100000, 100000)), MAT_COP_ADD)};
  for (int y = 10000; y < 100000; y += 20000)
    for (int x = 10000; x < 100000; x += 20000) ops.push_back(op(cont_of(circle(x, y, 4000)), MAT_COP_SUB));
  ops.push_back(op(cont_of(circle(50000, 50000, 1500)), MAT_COP_ADD));
  mat_shape_struc res{};
  EXPECT_EQ(mat__cop_do(ops.data(), static_cast<int>(ops.size()), &res, 0), 0);
  mat__cop_free(ops.data(), static_cast<int>(ops.size()));
  EXPECT_EQ(res.type, MAT_SHAPE_CONT);
  return res;
}

// One shape of each kind near (x, y), sized by r.
mat_shape_struc shape_of(int kind, int x, int y, int r) {
  mat_shape_struc s{};
  switch (kind) {
  case 0: return circle(x, y, r);
  case 1: return rect(x - r, y - r / 2, 2 * r, r);
  case 2:
    s.type = MAT_SHAPE_SQUARE;
    s.square = {x, y, r};
    return s;
  case 3:
  case 4:
    s.type = MAT_SHAPE_LINE;
    s.seg.xs = x - 3 * r;
    s.seg.ys = y;
    s.seg.xe = x + 3 * r;
    s.seg.ye = y + r;
    s.seg.wsq = (r / 2) << 1 | (kind == 4 ? 1 : 0);
    return s;
  case 5:
    s.type = MAT_SHAPE_ARC;
    s.seg.xs = x + 2 * r;
    s.seg.ys = y;
    s.seg.xe = x;
    s.seg.ye = y + 2 * r;
    s.seg.xc = x;
    s.seg.yc = y;
    s.seg.cw = 0;
    s.seg.wsq = (r / 3) << 1;
    return s;
  case 6: {
    s.type = MAT_SHAPE_PLINE;
    s.pline.n = 3;
    s.pline.pts = static_cast<mat_point_struc *>(std::malloc(3 * sizeof(mat_point_struc)));
    s.pline.pts[0] = {x - r, y - r};
    s.pline.pts[1] = {x + r, y};
    s.pline.pts[2] = {x - r, y + r};
    s.pline.wsq = (r / 4) << 1;
    return s;
  }
  default: {   // a small plane of its own: a disc with a hole
    mat_cop_struc ops[] = {op(cont_of(circle(x, y, 2 * r)), MAT_COP_ADD), op(cont_of(circle(x, y, r)), MAT_COP_SUB)};
    mat_shape_struc res{};
    EXPECT_EQ(mat__cop_do(ops, 2, &res, 0), 0);
    mat__cop_free(ops, 2);
    return res;
  }
  }
}

constexpr int kinds = 8;

// Both orders of the pair, at each limit: the prepared answer equals the plain one.
void expect_same(const mat_shape_struc &a, const mat_shape_struc &b, const std::vector<double> &limits,
                 const char *what, int *near_count, int *far_count) {
  mat_dist_geo_struc *ga = nullptr, *gb = nullptr;
  ASSERT_EQ(mat__dist_geo_make(&a, &ga), 0);
  ASSERT_EQ(mat__dist_geo_make(&b, &gb), 0);
  for (int order = 0; order < 2; order++) {
    const mat_shape_struc &p = order ? b : a, &q = order ? a : b;
    double d = 0;
    ASSERT_EQ(mat__dist_dist(&p, &q, &d), 0);
    for (double limit : limits) {
      int within = -1;
      ASSERT_EQ(mat__dist_geo_within(order ? gb : ga, order ? ga : gb, limit, &within), 0);
      EXPECT_EQ(within, d <= limit ? 1 : 0) << what << " order " << order << " limit " << limit << " dist " << d;
      ++*(within ? near_count : far_count);
    }
  }
  mat__dist_geo_free(ga);
  mat__dist_geo_free(gb);
}

TEST(MatDistGeo, PlaneWithClearancesAnswersAsThePlainDistance) {
  mat_shape_struc pl = plane();
  const std::vector<double> limits{0, 0.5, 25, 500, 2600, 20000};
  // Places that matter: inside a clearance near its arc, on the standing pad,
  // astride the outline, inside the copper far from edges, outside the plane.
  const int places[][2] = {{10000, 10000}, {13000, 10000}, {14200, 10000}, {50000, 50000}, {52000, 50000},
                           {0, 50000},     {20000, 20000}, {-3000, -3000}, {110000, 50000}};
  int near_count = 0, far_count = 0;
  for (const auto &at : places)
    for (int kind = 0; kind < kinds; kind++) {
      mat_shape_struc s = shape_of(kind, at[0], at[1], 300);
      std::string what = "kind " + std::to_string(kind) + " at " + std::to_string(at[0]) + "," + std::to_string(at[1]);
      expect_same(pl, s, limits, what.c_str(), &near_count, &far_count);
      mat__shape_free(&s);
    }
  // Seeded places over and around the plane, with sizes from a hair to a pad.
  std::mt19937 rng(57);
  std::uniform_int_distribution<int> pos(-5000, 105000), size(10, 3000), kind_of(0, kinds - 1);
  for (int i = 0; i < 400; i++) {
    mat_shape_struc s = shape_of(kind_of(rng), pos(rng), pos(rng), size(rng));
    expect_same(pl, s, limits, ("random " + std::to_string(i)).c_str(), &near_count, &far_count);
    mat__shape_free(&s);
  }
  // The fixture reaches both answers.
  EXPECT_GT(near_count, 0);
  EXPECT_GT(far_count, 0);
  mat__shape_free(&pl);
}

TEST(MatDistGeo, SmallShapePairsAnswerAsThePlainDistance) {
  // Every kind against every kind at gaps around touching.
  const std::vector<double> limits{0, 0.5, 1, 10, 100};
  int near_count = 0, far_count = 0;
  for (int ka = 0; ka < kinds; ka++)
    for (int kb = 0; kb < kinds; kb++)
      for (int gap : {0, 200, 590, 600, 610, 700, 1200}) {
        mat_shape_struc a = shape_of(ka, 0, 0, 300), b = shape_of(kb, gap, 50, 300);
        std::string what = "kinds " + std::to_string(ka) + "/" + std::to_string(kb) + " gap " + std::to_string(gap);
        expect_same(a, b, limits, what.c_str(), &near_count, &far_count);
        mat__shape_free(&a);
        mat__shape_free(&b);
      }
  EXPECT_GT(near_count, 0);
  EXPECT_GT(far_count, 0);
}

TEST(MatDistGeo, BadShapeIsRefusedAsByThePlainDistance) {
  mat_shape_struc none{};
  none.type = MAT_SHAPE_NONE;
  mat_dist_geo_struc *g = reinterpret_cast<mat_dist_geo_struc *>(std::uintptr_t{1});
  EXPECT_NE(mat__dist_geo_make(&none, &g), 0);
  EXPECT_EQ(g, nullptr);
}

} // namespace
