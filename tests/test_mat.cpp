// Geometry library: transforms, booleans on Clipper (unions, holes, islands
// in holes, arcs kept where nothing overlaps), offsets, self-intersection
// repair, fills, hole-free and convex parts (area compares), recognition,
// polylines, outlines, intersections.
#include <gtest/gtest.h>

#include <polyclipping/clipper.hpp>

#include <cmath>
#include <vector>

#include "builder_feat.h"
#include "gen/gen.h"
#include "mat/mat.h"

namespace {
mat_cont_struc *circle(int x, int y, int r) {
  mat_shape_struc s{};
  s.type = MAT_SHAPE_CIRCLE;
  s.circle.xc = x;
  s.circle.yc = y;
  s.circle.r = r;
  mat_cont_struc *c = nullptr;
  EXPECT_EQ(mat__cont_shape(&s, &c), 0);
  return c;
}
mat_cont_struc *rect(int x0, int y0, int x1, int y1) {
  mat_shape_struc s{};
  s.type = MAT_SHAPE_RECT;
  s.rect.x = x0;
  s.rect.y = y0;
  s.rect.w = x1 - x0;
  s.rect.h = y1 - y0;
  mat_cont_struc *c = nullptr;
  EXPECT_EQ(mat__cont_shape(&s, &c), 0);
  return c;
}
// (0,0) -> (100,100) -> (100,0) -> (0,100): two triangles crossing at (50,50)
mat_cont_struc *figure_eight() {
  mat_cont_struc *p = nullptr;
  mat__poly_create_fn(4, &p, __FILE__, __LINE__);
  mat_shape_struc s[4] = {};
  int pts[5][2] = {{0, 0}, {100, 100}, {100, 0}, {0, 100}, {0, 0}};
  for (int i = 0; i < 4; i++) {
    s[i].type = MAT_SHAPE_SEG;
    s[i].seg.xs = pts[i][0]; s[i].seg.ys = pts[i][1]; s[i].seg.xe = pts[i + 1][0]; s[i].seg.ye = pts[i + 1][1];
  }
  mat__poly_add_mat_shapes(&p, s, 4);
  mat__poly_close(&p);
  return p;
}
mat_cop_struc op(mat_cont_struc *c, short code) { return tavtest::cop_operand(c, code); }
double area(const mat_cont_struc *c) {
  double a = 0;
  mat__cont_area(c, &a);
  return a;
}
int islands(const mat_cont_struc *c) {
  int n = 0;
  mat__cont_get_nislands(c, &n);
  return n;
}
bool has_curve(const mat_cont_struc *c) {
  int n = 0;
  mat__cont_get_nrec(c, &n);
  for (int i = 1; i < n; i++)
    if (c[i].flags.type == MAT_REC_CURVE) return true;
  return false;
}
} // namespace

TEST(MatTrans, ComposeAndReverse) {
  mat_trans_struc a{};
  a.datum_x = 10;
  a.target_x = 100;
  a.target_y = 5;
  a.rot = 1;
  a.mirror = 1;
  mat_trans_struc b{};
  b.target_x = -7;
  b.rot = 3;
  mat_trans_struc ab, inv;
  ASSERT_EQ(mat__trans_add(&a, &b, &ab), 0);
  ASSERT_EQ(mat__trans_reverse(&ab, &inv), 0);
  for (auto p : {mat_point_struc{0, 0}, mat_point_struc{123, -45}, mat_point_struc{-1000, 77}}) {
    mat_point_struc q = p, r = p;
    mat__trans_local2world_p(&q, &a);
    mat__trans_local2world_p(&q, &b);
    mat__trans_local2world_p(&r, &ab);
    EXPECT_EQ(q.x, r.x);
    EXPECT_EQ(q.y, r.y);
    mat__trans_local2world_p(&r, &inv);
    EXPECT_EQ(r.x, p.x);
    EXPECT_EQ(r.y, p.y);
  }
  EXPECT_DOUBLE_EQ(mat__trans_rev_rot(90), 270);
  EXPECT_DOUBLE_EQ(mat__trans_rev_rot(0), 0);
  EXPECT_DOUBLE_EQ(mat__trans_mod_rot(-90), 270);
  EXPECT_EQ(mat__trans_angle_axis(180.0000001, 0), 2);
  EXPECT_EQ(mat__trans_angle_axis(45, 0), -1);
}

TEST(MatCop, UnionOfOverlappingPadsIsOneIsland) {
  std::vector<mat_cop_struc> ops;
  for (int i = 0; i < 10; i++) ops.push_back(op(circle(i * 800, 0, 500), MAT_COP_ADD));
  mat_shape_struc res{};
  ASSERT_EQ(mat__cop_do(ops.data(), static_cast<int>(ops.size()), &res, 0), 0);
  ASSERT_EQ(res.type, MAT_SHAPE_CONT);
  EXPECT_EQ(islands(res.cont.cont), 1);
  int holes = 0, isl = 0;
  mat__cont_holes_isls(res.cont.cont, &holes, &isl);
  EXPECT_EQ(holes, 0);
  mat_limits_struc b;
  mat__cont_get_cont_limits(res.cont.cont, &b);
  EXPECT_NEAR(b.xmin, -500, 1);
  EXPECT_NEAR(b.xmax, 7700, 1);
  mat__cop_free(ops.data(), static_cast<int>(ops.size()));
  mat__shape_free(&res);
}

TEST(MatCop, PadInsideAHoleIsAnIslandInTheHole) {
  mat_cop_struc ops[] = {op(rect(0, 0, 10000, 10000), MAT_COP_ADD), op(rect(2000, 2000, 8000, 8000), MAT_COP_SUB),
                         op(circle(5000, 5000, 1000), MAT_COP_ADD)};
  mat_shape_struc res{};
  ASSERT_EQ(mat__cop_do(ops, 3, &res, 0), 0);
  ASSERT_EQ(res.type, MAT_SHAPE_CONT);
  mat_cont_struc *c = res.cont.cont;
  EXPECT_EQ(islands(c), 2);
  int holes = 0, isl = 0;
  mat__cont_holes_isls(c, &holes, &isl);
  EXPECT_EQ(holes, 1);
  // the pad did not touch anything: it keeps its arc
  EXPECT_TRUE(has_curve(c));
  EXPECT_NEAR(area(c), 1e8 - 36e6 + M_PI * 1e6, 1);
  int inside = 0;
  mat__cont_point_inside(c, 5000, 5000, &inside);
  EXPECT_EQ(inside, 1);
  mat__cont_point_inside(c, 3000, 3000, &inside);
  EXPECT_EQ(inside, 0);
  // the sorted order puts each island before its holes
  int *order = nullptr, n = 0;
  ASSERT_EQ(mat__cont_get_sorted_poly(c, &order, &n), 0);
  ASSERT_EQ(n, 3);
  const mat_cont_struc *p0 = nullptr, *p1 = nullptr;
  mat__cont_get_poly(c, order[0], &p0);
  mat__cont_get_poly(c, order[1], &p1);
  EXPECT_EQ(p0->flags.dir, 1u);
  EXPECT_EQ(p1->flags.dir, 0u);
  gen__mem_free(order, 1, __FILE__, __LINE__);
  mat__cop_free(ops, 3);
  mat__shape_free(&res);
}

TEST(MatCop, NestingOfLoosePolygons) {
  // an outline, a hole and an island in the hole, all given clockwise
  mat_cont_struc *a = rect(0, 0, 100, 100), *b = rect(10, 10, 90, 90), *d = rect(40, 40, 60, 60);
  mat_cont_struc *raw = nullptr;
  mat__cont_create_fn(4, &raw, __FILE__, __LINE__);
  for (mat_cont_struc *c : {a, b, d}) {
    const mat_cont_struc *p = nullptr;
    mat__cont_get_poly(c, 0, &p);
    mat__cont_add_poly(&raw, p);
  }
  ASSERT_EQ(mat__cont_make_inh(&raw), 0);
  int type = 0;
  mat__cont_get_type(raw, &type);
  EXPECT_EQ(type, MAT_CONT_INH);
  EXPECT_EQ(islands(raw), 2);
  EXPECT_DOUBLE_EQ(area(raw), 10000 - 6400 + 400);
  for (mat_cont_struc *c : {a, b, d, raw}) mat__cont_free(c);
}

// Outlines that cross themselves go through the even-odd union: its lobes
// are islands, and a loose polygon inside one of them is its hole.
TEST(MatCop, SelfCrossingOutlinesNestTheirLobes) {
  struct row {
    bool hole;
    int islands, holes;
    double area;
  } rows[] = {{false, 2, 0, 5000}, {true, 2, 1, 5000 - 200}};
  for (const row &r : rows) {
    mat_cont_struc *eight = figure_eight(), *c = nullptr, *h = rect(80, 40, 90, 60);
    mat__cont_create_fn(8, &c, __FILE__, __LINE__);
    mat__cont_add_poly(&c, eight);
    if (r.hole) {
      const mat_cont_struc *p = nullptr;
      mat__cont_get_poly(h, 0, &p);
      mat__cont_add_poly(&c, p);
    }
    ASSERT_EQ(mat__cont_make_inh(&c), 0) << r.hole;
    ASSERT_NE(c, nullptr);
    int holes = 0, isl = 0;
    mat__cont_holes_isls(c, &holes, &isl);
    EXPECT_EQ(isl, r.islands) << r.hole;
    EXPECT_EQ(holes, r.holes) << r.hole;
    EXPECT_DOUBLE_EQ(area(c), r.area) << r.hole;
    mat__poly_free(eight);
    mat__cont_free(h);
    mat__cont_free(c);
  }
}

TEST(MatSip, FigureEightIsRepaired) {
  mat_cont_struc *p = figure_eight();
  mat_cont_struc *c = nullptr;
  mat__cont_create_fn(8, &c, __FILE__, __LINE__);
  mat__cont_add_poly(&c, p);
  int found = 0;
  ASSERT_EQ(mat__sip_find_self_inter(c, &found), 0);
  EXPECT_EQ(found, 1);
  int fixed = 0;
  ASSERT_EQ(mat__sip_fix(&c, &fixed), 0);
  EXPECT_EQ(fixed, 1);
  mat__sip_find_self_inter(c, &found);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(islands(c), 2);
  EXPECT_DOUBLE_EQ(area(c), 5000);   // both lobes kept
  mat__poly_free(p);
  mat__cont_free(c);
  // a clean contour is left as it is
  mat_cont_struc *r = rect(0, 0, 10, 10);
  mat__sip_find_self_inter(r, &found);
  EXPECT_EQ(found, 0);
  mat__cont_free(r);
}

TEST(MatCop, OffsetsGrowAndShrink) {
  mat_cont_struc *c = rect(0, 0, 1000, 1000);
  ASSERT_EQ(mat__cont_enlarge_2(&c, 100, 100), 0);
  ASSERT_NE(c, nullptr);
  EXPECT_NEAR(area(c), 1e6 + 4 * 1e5 + M_PI * 1e4, 200);
  ASSERT_EQ(mat__cont_enlarge_2(&c, -600, -600), 0);
  EXPECT_EQ(c, nullptr);   // shrunk away
}

// Amounts that have no scaled offset are refused and leave the contour as it
// was (a zero dy once scaled y by infinity into garbage points).
TEST(MatCop, OffsetsWithoutScaledSpaceAreRefused) {
  const int cases[][2] = {{100, 0}, {0, 100}, {-100, 0}, {100, -50}, {-50, 100}};
  for (const auto &d : cases) {
    mat_cont_struc *c = rect(0, 0, 1000, 1000);
    EXPECT_EQ(mat__cont_enlarge_2(&c, d[0], d[1]), MAT_ERR_ARG) << d[0] << " " << d[1];
    ASSERT_NE(c, nullptr);
    EXPECT_DOUBLE_EQ(area(c), 1e6);
    mat__cont_free(c);
  }
  // growth past the coordinate range is refused, the contour kept (it once
  // came back with wrapped coordinates)
  mat_cont_struc *edge = rect(2147483647 - 2000, 0, 2147483647 - 10, 1000);
  EXPECT_EQ(mat__cont_enlarge_2(&edge, 100, 100), MAT_ERR_GEOM);
  ASSERT_NE(edge, nullptr);
  EXPECT_DOUBLE_EQ(area(edge), 1990.0 * 1000);
  mat__cont_free(edge);
  mat_cont_struc *c = rect(0, 0, 1000, 1000);
  ASSERT_EQ(mat__cont_enlarge_2(&c, 100, 50), 0);   // unequal amounts of one sign still work
  ASSERT_NE(c, nullptr);
  EXPECT_GT(area(c), 1.2e6);
  EXPECT_LT(area(c), 1.2 * 1.1e6);
  mat__cont_free(c);
}

namespace {
// Area of the union of a fill's traces (clipped to nothing).
double traces_area(const mat_fill_struc &f, const mat_cont_struc *cont, double *outside) {
  std::vector<mat_cop_struc> ops;
  for (int i = 0; i < f.num_traces; i++) {
    mat_cop_struc o{};
    o.op = MAT_COP_ADD;
    o.shape.type = MAT_SHAPE_LINE;
    o.shape.seg.xs = f.traces[i].xs; o.shape.seg.ys = f.traces[i].ys;
    o.shape.seg.xe = f.traces[i].xe; o.shape.seg.ye = f.traces[i].ye;
    o.shape.seg.wsq = MAT_WSQ(f.traces[i].width, 0);
    ops.push_back(o);
  }
  mat_shape_struc u{};
  mat__cop_do(ops.data(), static_cast<int>(ops.size()), &u, 0);
  double a = area(u.cont.cont);
  mat_cont_struc *dup = nullptr;
  mat__cont_dup_fn(cont, &dup, __FILE__, __LINE__);
  mat_cop_struc diff[] = {op(u.cont.cont, MAT_COP_ADD), op(dup, MAT_COP_SUB)};
  mat_shape_struc out{};
  mat__cop_do(diff, 2, &out, 0);
  *outside = out.type == MAT_SHAPE_CONT ? area(out.cont.cont) : 0;
  mat__shape_free(&out);
  mat__cop_free(diff, 2);
  return a;
}
} // namespace

TEST(MatFill, StrokesCoverTheContourAndStayInside) {
  // a rectangle with a round hole
  mat_cop_struc ops[] = {op(rect(0, 0, 200000, 100000), MAT_COP_ADD), op(circle(100000, 50000, 20000), MAT_COP_SUB)};
  mat_shape_struc res{};
  ASSERT_EQ(mat__cop_do(ops, 2, &res, 0), 0);
  mat_cont_struc *c = res.cont.cont;
  mat_fill_params_struc prm{1, 30, 30, 100000, 30, 0, 508, 508, 508, 20320, 508, 20320, 508, 0, 0, -1};
  mat_fill_struc fill{};
  mat__fill_construct(&fill, 0);
  ASSERT_EQ(mat__fill_contour(c, &fill, &prm), 0);
  EXPECT_GT(fill.num_traces, 10);
  double outside = 0;
  double covered = traces_area(fill, c, &outside);
  double want = area(c);
  EXPECT_LT(outside, want * 1e-4);                 // nothing drawn outside (arc chords aside)
  EXPECT_GT(covered - outside, want * 0.999);      // all but the smallest corner slivers
  mat__fill_destruct(&fill);
  mat__cop_free(ops, 2);
  mat__shape_free(&res);
}

TEST(MatFill, HoleFreeAndConvexPartsCoverExactly) {
  // a frame with two holes and an L-shaped notch
  std::vector<mat_point_struc> l = {{0, 0}, {0, 3000}, {3000, 3000}, {3000, 2000}, {2000, 2000}, {2000, 0}};
  mat_cont_struc *shape = nullptr;
  mat_shape_struc pl{};
  (void)pl;
  mat_cop_struc base[] = {op(rect(-5000, -5000, 5000, 5000), MAT_COP_ADD), op(rect(-4000, -4000, -1000, -1000), MAT_COP_SUB),
                          op(rect(1000, 1000, 4000, 4000), MAT_COP_SUB), op(rect(-4000, 1000, -3000, 6000), MAT_COP_SUB)};
  mat_shape_struc res{};
  ASSERT_EQ(mat__cop_do(base, 4, &res, 0), 0);
  shape = res.cont.cont;
  double want = area(shape);
  EXPECT_DOUBLE_EQ(want, 1e8 - 9e6 - 9e6 - 4e6);
  mat_poly_list_struc parts{};
  ASSERT_EQ(mat__fill_decompose(shape, 0, 0, &parts), 0);
  double sum = 0;
  for (int i = 0; i < parts.num; i++) {
    int holes = 0, isl = 0;
    mat__cont_holes_isls(parts.polys[i], &holes, &isl);
    EXPECT_EQ(holes, 0);
    sum += area(parts.polys[i]);
  }
  EXPECT_NEAR(sum, want, 10);
  mat__fill_free_poly_list(&parts);
  ASSERT_EQ(mat__decompose_convex(shape, 4, 3, &parts), 0);
  sum = 0;
  for (int i = 0; i < parts.num; i++) {
    int n = 0;
    mat__poly_get_nedges(parts.polys[i], &n);
    EXPECT_LE(n, 4);
    // convex: every turn the same way
    const mat_cont_struc *p = nullptr;
    mat__cont_get_poly(parts.polys[i], 0, &p);
    for (int k = 1; k <= n; k++) {
      const mat_cont_struc &a = p[k], &b = p[k % n + 1];
      double cr = double(a.xe - a.xs) * (b.ye - b.ys) - double(a.ye - a.ys) * (b.xe - b.xs);
      EXPECT_LE(cr, 0) << "part " << i;   // islands run clockwise
    }
    sum += area(parts.polys[i]);
  }
  EXPECT_NEAR(sum, want, 10);
  mat__fill_free_poly_list(&parts);
  mat__cop_free(base, 4);
  mat__shape_free(&res);
}

// A convex outline of more edges than a piece may have is cut into fan
// slices, each convex and within the limit, covering it exactly.
TEST(MatFill, LargeConvexOutlinesAreFanSlices) {
  const int n = 5000;
  std::vector<mat_shape_struc> edges(n);
  auto pt = [&](int i, int *x, int *y) {
    double a = -2 * M_PI * (i % n) / n;
    *x = static_cast<int>(std::lround(1e7 * std::cos(a)));
    *y = static_cast<int>(std::lround(1e7 * std::sin(a)));
  };
  for (int i = 0; i < n; i++) {
    edges[i] = mat_shape_struc{};
    edges[i].type = MAT_SHAPE_SEG;
    pt(i, &edges[i].seg.xs, &edges[i].seg.ys);
    pt(i + 1, &edges[i].seg.xe, &edges[i].seg.ye);
  }
  mat_cont_struc *poly = nullptr;
  ASSERT_EQ(mat__poly_create_fn(16, &poly, __FILE__, __LINE__), 0);
  ASSERT_EQ(mat__poly_add_mat_shapes(&poly, edges.data(), n), 0);
  ASSERT_EQ(mat__poly_close(&poly), 0);
  const double want = std::fabs(area(poly));
  const struct { int max_edges, pieces; } cases[] = {{0, 1}, {4096, 2}, {8, 833}, {3, n - 2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.max_edges);
    mat_poly_list_struc parts{};
    ASSERT_EQ(mat__decompose_convex(poly, c.max_edges, 3, &parts), 0);
    EXPECT_EQ(parts.num, c.pieces);
    double sum = 0;
    for (int i = 0; i < parts.num; i++) {
      int m = 0;
      mat__poly_get_nedges(parts.polys[i], &m);
      if (c.max_edges > 0) {
        EXPECT_LE(m, c.max_edges);
      }
      const mat_cont_struc *p = nullptr;
      mat__cont_get_poly(parts.polys[i], 0, &p);
      for (int k = 1; k <= m; k++) {
        const mat_cont_struc &a = p[k], &b = p[k % m + 1];
        double cr = double(a.xe - a.xs) * (b.ye - b.ys) - double(a.ye - a.ys) * (b.xe - b.xs);
        EXPECT_LE(cr, 0) << "part " << i;
      }
      sum += std::fabs(area(parts.polys[i]));
    }
    EXPECT_NEAR(sum, want, want * 1e-12 + 10);
    mat__fill_free_poly_list(&parts);
  }
  mat__poly_free(poly);
}

TEST(MatRecog, RectanglesOvalsAndRoundedRectangles) {
  mat_cont_struc *r = rect(0, 0, 400, 200);
  double dev = -1;
  int status = -1;
  mat_shape_struc box{};
  ASSERT_EQ(mat__cont_is_rect(r, &dev, &status, &box), 0);
  EXPECT_NEAR(dev, 0, 1e-9);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(box.rect.w, 400);
  mat_shape_struc line{};
  line.type = MAT_SHAPE_LINE;
  line.seg.xs = 0; line.seg.xe = 1000; line.seg.wsq = MAT_WSQ(200, 0);
  mat_cont_struc *o = nullptr;
  mat__cont_shape(&line, &o);
  int hw = 0;
  mat_shape_struc fit{};
  ASSERT_EQ(mat__cont_is_oval(o, &dev, &status, &hw, &fit), 0);
  EXPECT_LT(dev, 1.5);
  EXPECT_EQ(hw, 100);
  EXPECT_EQ(fit.seg.xe - fit.seg.xs, 1000);
  mat__cont_is_rect(o, &dev, &status, nullptr);
  EXPECT_GT(dev, 20);   // an oval is no rectangle
  int is = 0, rad = 0, w = 0, h = 0, corners[4];
  ASSERT_EQ(mat__cont_is_round_rect_gen(o, 5, &is, &dev, &rad, &w, &h, corners), 0);
  EXPECT_EQ(is, 1);
  EXPECT_EQ(rad, 100);
  EXPECT_EQ(w, 1200);
  mat__cont_is_round_rect_gen(r, 5, &is, &dev, &rad, &w, &h, corners);
  EXPECT_EQ(is, 0);   // square corners: no rounded rectangle
  mat__cont_free(r);
  mat__cont_free(o);
}

TEST(MatPline, SegmentsJoinIntoPolylinesAndOutlines) {
  // three segments of a triangle given out of order and one reversed, and a stray one
  mat_shape_struc s[4] = {};
  int seg[4][4] = {{100, 0, 0, 0}, {0, 0, 50, 80}, {100, 0, 50, 80}, {500, 500, 600, 500}};
  for (int i = 0; i < 4; i++) {
    s[i].type = MAT_SHAPE_SEG;
    s[i].seg.xs = seg[i][0]; s[i].seg.ys = seg[i][1]; s[i].seg.xe = seg[i][2]; s[i].seg.ye = seg[i][3];
  }
  mat_pline_set_struc set{};
  ASSERT_EQ(mat__pline_edges2plines(s, 0, 4, 0, &set, 0), 0);
  ASSERT_EQ(set.num, 2);
  EXPECT_EQ(set.plines[0].num, 3);
  EXPECT_EQ(set.plines[0].closed, 1);
  for (int k = 0; k + 1 < set.plines[0].num; k++) {
    EXPECT_EQ(set.plines[0].edges[k].seg.xe, set.plines[0].edges[k + 1].seg.xs);
    EXPECT_EQ(set.plines[0].edges[k].seg.ye, set.plines[0].edges[k + 1].seg.ys);
  }
  EXPECT_EQ(set.plines[1].closed, 0);
  mat__pline_free_set(&set);
  // steps of an outline with a gap of 3 units closed within the tolerance of 5
  mat_shape_struc steps[3] = {};
  int st[3][4] = {{0, 0, 1000, 0}, {1000, 0, 1000, 1000}, {1000, 1000, 3, 0}};
  for (int i = 0; i < 3; i++) {
    steps[i].type = MAT_SHAPE_SEG;
    steps[i].seg.xs = st[i][0]; steps[i].seg.ys = st[i][1]; steps[i].seg.xe = st[i][2]; steps[i].seg.ye = st[i][3];
  }
  mat_shape_struc out{};
  ASSERT_EQ(mat__util_shapes_to_outline(steps, 3, 5, 1, 3, 260, &out), 0);
  ASSERT_EQ(out.type, MAT_SHAPE_CONT);
  EXPECT_DOUBLE_EQ(area(out.cont.cont), 500000);
  mat__shape_free(&out);
  ASSERT_EQ(mat__util_shapes_to_outline(steps, 1, 5, 1, 3, 260, &out), 0);
  EXPECT_EQ(out.type, MAT_SHAPE_NONE);   // one step encloses nothing
}

TEST(MatInt, CircleIntersections) {
  mat_int_struc ir{};
  mat__int_construct(&ir, 2);
  mat__int_dcircle2dcircle_tol(0, 0, 5, 8, 0, 5, 1e-6, &ir);
  ASSERT_EQ(ir.num, 2);
  EXPECT_NEAR(ir.pts[0].x, 4, 1e-9);
  EXPECT_NEAR(std::fabs(ir.pts[0].y), 3, 1e-9);
  mat__int_dcircle2dcircle_tol(0, 0, 5, 10, 0, 5, 1e-6, &ir);
  EXPECT_EQ(ir.num, 1);   // touching
  mat__int_dcircle2dcircle_tol(0, 0, 5, 11, 0, 5, 1e-6, &ir);
  EXPECT_EQ(ir.num, 0);
  mat__int_destruct(&ir);
  mat_shape_struc a{}, b{};
  a.type = MAT_SHAPE_CIRCLE; a.circle.r = 100;
  b.type = MAT_SHAPE_LINE; b.seg.xs = 300; b.seg.xe = 300; b.seg.ye = 100; b.seg.wsq = MAT_WSQ(20, 0);
  double d = 0;
  mat__dist_dist(&a, &b, &d);
  EXPECT_NEAR(d, 190, 1e-6);
}

TEST(MatPat, ElementsRepeatAndAreClippedToTheIsland) {
  // dots of radius 10 every 100 over a 1000 x 1000 island, grid through (-50, -50)
  mat_cont_struc *isl = rect(0, 0, 1000, 1000);
  mat_shape_struc dot{};
  dot.type = MAT_SHAPE_CIRCLE;
  dot.circle.r = 10;
  mat_pat_struc pat{&dot, 1, 100, 100};
  mat_pat_opts_struc opts{};
  opts.clip = 1;
  opts.xorig = -50;
  opts.yorig = -50;
  mat_shape_list_struc in{}, bd{};
  ASSERT_EQ(mat__pat(isl, &pat, &opts, &in, &bd, 0), 0);
  EXPECT_EQ(in.num, 100);   // centres at 50, 150, ... 950 in both directions
  EXPECT_EQ(bd.num, 0);
  mat__shape_list_free(&in);
  mat__shape_list_free(&bd);
  // on the grid through the corner, the dots on the edges are cut
  opts.xorig = opts.yorig = 0;
  opts.border = 1;
  ASSERT_EQ(mat__pat(isl, &pat, &opts, &in, &bd, 0), 0);
  EXPECT_EQ(in.num, 81);
  EXPECT_EQ(bd.num, 4 * 10 + 4);   // 36 halves and 4 quarters, plus the 4 outline edges
  mat__shape_list_free(&in);
  mat__shape_list_free(&bd);
  mat__cont_free(isl);
}

// The box of an arc holds every point of the arc and touches it on each
// side: checked against points sampled along arcs of every start and end
// quarter, both directions, ends on the axes, whole circles and arcs within a
// hair of one.
TEST(MatArcBox, HoldsTheArcAndTouchesItOnEachSide) {
  struct arc { double a0, a1; int cw; };
  std::vector<arc> arcs;
  const double q = M_PI / 2;
  for (int i = -4; i <= 4; i++)
    for (int j = -4; j <= 4; j++)
      for (int cw = 0; cw < 2; cw++) {
        arcs.push_back({i * q, j * q, cw});                 // ends on the axes
        arcs.push_back({i * q + 0.3, j * q - 0.2, cw});     // ends inside quarters
        arcs.push_back({i * q + 0.3, i * q + 0.3001, cw});  // a sliver or nearly a whole turn
      }
  const double r = 100000, xc = 12345, yc = -6789;
  for (const arc &a : arcs) {
    double xs = std::round(xc + r * std::cos(a.a0)), ys = std::round(yc + r * std::sin(a.a0));
    double xe = std::round(xc + r * std::cos(a.a1)), ye = std::round(yc + r * std::sin(a.a1));
    mat_dcurve_struc c{xs, ys, xe, ye, xc, yc, a.cw, 0, 0};
    mat_dlimits_struc box;
    ASSERT_EQ(mat__trans_dcurve_limits(&c, 0, &box), MAT_OK);
    double s0 = std::atan2(ys - yc, xs - xc), s1 = std::atan2(ye - yc, xe - xc);
    double sweep = s1 - s0;
    if (a.cw) { while (sweep >= 0) sweep -= 2 * M_PI; } else { while (sweep <= 0) sweep += 2 * M_PI; }
    double rr = std::hypot(xs - xc, ys - yc);
    mat_dlimits_struc seen{1e300, 1e300, -1e300, -1e300};
    for (int k = 0; k <= 20000; k++) {
      double t = s0 + sweep * k / 20000;
      double x = xc + rr * std::cos(t), y = yc + rr * std::sin(t);
      seen = {std::fmin(seen.xmin, x), std::fmin(seen.ymin, y), std::fmax(seen.xmax, x), std::fmax(seen.ymax, y)};
    }
    SCOPED_TRACE(testing::Message() << "from " << a.a0 << " to " << a.a1 << (a.cw ? " cw" : " ccw"));
    // The ends are rounded to units, so a sampled end may lie up to a unit off
    // the stored one; sampling misses an extreme by far less than a unit.
    const double slack = 1, touch = 1;
    EXPECT_LE(box.xmin, seen.xmin + slack); EXPECT_GE(box.xmin, seen.xmin - touch);
    EXPECT_LE(box.ymin, seen.ymin + slack); EXPECT_GE(box.ymin, seen.ymin - touch);
    EXPECT_GE(box.xmax, seen.xmax - slack); EXPECT_LE(box.xmax, seen.xmax + touch);
    EXPECT_GE(box.ymax, seen.ymax - slack); EXPECT_LE(box.ymax, seen.ymax + touch);
  }
}
