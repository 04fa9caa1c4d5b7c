// Polylines and outlines from loose shapes: joining segments and arcs end
// to end into polylines, and closing a run of steps into the outline of a
// contour. Recognition of shapes is in mat_recog.cpp.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "gen/gen.h"
#include "mat/mat_int.h"

namespace {
// The tolerance is a square, not a circle: each axis is compared on its own, so with tol 10 the
// points (0,0) and (10,10) are near though 14.1 apart. The difference is taken in 64 bits, because
// two far coordinates could overflow an int.
bool near(const mat_point_struc &a, const mat_point_struc &b, int tol) {
  return std::llabs(static_cast<long long>(a.x) - b.x) <= tol && std::llabs(static_cast<long long>(a.y) - b.y) <= tol;
}

bool is_edge(int type) {
  return type == MAT_SHAPE_SEG || type == MAT_SHAPE_LINE || type == MAT_SHAPE_CURVE || type == MAT_SHAPE_ARC;
}

// The ends swap and, for arcs, the direction flips with them: swapped ends alone would describe
// the other part of the circle.
void reverse_shape(mat_shape_struc &s) {
  std::swap(s.seg.xs, s.seg.xe);
  std::swap(s.seg.ys, s.seg.ye);
  if (s.type == MAT_SHAPE_CURVE || s.type == MAT_SHAPE_ARC) s.seg.cw = !s.seg.cw;
}
} // namespace

extern "C" {

// Greedy chaining: each unused edge, in input order, starts a chain that grows at its end until
// nothing fits and then at its start. An edge lands in one chain only, and a lone edge makes a
// chain of one. Shapes that are not edges are skipped.
int mat__pline_edges2plines(const mat_shape_struc *shapes, int first, int count, int tol, mat_pline_set_struc *set,
                            int) {
  GEN_CHECK(GEN_PTR_OK(set), MAT_ERR_INTERNAL);
  set->plines = nullptr;
  set->num = 0;
  GEN_CHECK(count == 0 || GEN_PTR_OK(shapes), MAT_ERR_INTERNAL);
  if (first < 0 || count < 0) return MAT_ERR_ARG;
  if (tol < 0) tol = 0;
  std::vector<int> idx;
  for (int i = first; i < first + count; i++)
    if (is_edge(shapes[i].type)) idx.push_back(i);
  // end points on a grid of cells tol + 1 wide, so that near ends are found quickly
  long long cell = tol + 1;
  std::multimap<std::pair<long long, long long>, std::pair<int, int>> ends;   // cell -> (shape, 0 start / 1 end)
  // floor, not a cast, which would round towards zero and merge the cells on both sides of 0. With
  // tol 9 the cells are 10 wide: x = -3 falls in cell -1 and x = 3 in cell 0.
  auto key = [&](const mat_point_struc &p) {
    return std::make_pair(static_cast<long long>(std::floor(p.x / static_cast<double>(cell))),
                          static_cast<long long>(std::floor(p.y / static_cast<double>(cell))));
  };
  auto pt = [&](int i, int which) {
    const auto &g = shapes[i].seg;
    return which ? mat_point_struc{g.xe, g.ye} : mat_point_struc{g.xs, g.ys};
  };
  for (int i : idx)
    for (int w = 0; w < 2; w++) ends.insert({key(pt(i, w)), {i, w}});
  // Indexed by the shape's place in the input array, not in idx, hence first + count entries.
  std::vector<char> used(static_cast<size_t>(first + count), 0);
  // Finds an unused edge with an end near p and leaves the marking to the caller. Cells are wider
  // than tol, so a near end is at most one cell away on each axis and the 3 by 3 block is enough.
  // The first hit is taken, not the nearest.
  auto take = [&](const mat_point_struc &p, int *shape, int *which) {
    auto k = key(p);
    for (long long dx = -1; dx <= 1; dx++)
      for (long long dy = -1; dy <= 1; dy++) {
        auto range = ends.equal_range({k.first + dx, k.second + dy});
        for (auto it = range.first; it != range.second; ++it) {
          int i = it->second.first;
          if (used[i] || !near(pt(i, it->second.second), p, tol)) continue;
          *shape = i;
          *which = it->second.second;
          return true;
        }
      }
    return false;
  };
  std::vector<mat_pline_struc> out;
  for (int i : idx) {
    if (used[i]) continue;
    // Marked before the search, or the edge would be found as its own continuation.
    used[i] = 1;
    std::vector<mat_shape_struc> chain{shapes[i]};
    // forwards from the end, then backwards from the start
    for (;;) {
      mat_point_struc e{chain.back().seg.xe, chain.back().seg.ye};
      int j, w;
      if (!take(e, &j, &w)) break;
      used[j] = 1;
      mat_shape_struc s = shapes[j];
      // A hit on the edge's end means it runs towards the chain, so it is turned to leave from the
      // joint. Coordinates are not snapped: a joint may stay open by up to tol.
      if (w == 1) reverse_shape(s);
      chain.push_back(s);
    }
    for (;;) {
      mat_point_struc b{chain.front().seg.xs, chain.front().seg.ys};
      int j, w;
      if (!take(b, &j, &w)) break;
      used[j] = 1;
      mat_shape_struc s = shapes[j];
      // The opposite test to the forward loop, as here the edge has to end at the joint.
      if (w == 0) reverse_shape(s);
      chain.insert(chain.begin(), s);
    }
    mat_pline_struc pl{};
    pl.num = static_cast<int>(chain.size());
    pl.edges = static_cast<mat_shape_struc *>(std::malloc(chain.size() * sizeof(mat_shape_struc)));
    if (!pl.edges) return MAT_ERR_MEM;
    std::memcpy(pl.edges, chain.data(), chain.size() * sizeof(mat_shape_struc));
    mat_point_struc a{chain.front().seg.xs, chain.front().seg.ys}, z{chain.back().seg.xe, chain.back().seg.ye};
    // A single edge does not count as closed, even a full circle whose ends coincide.
    pl.closed = chain.size() > 1 && near(a, z, tol);
    out.push_back(pl);
  }
  if (out.empty()) return MAT_OK;
  set->plines = static_cast<mat_pline_struc *>(std::malloc(out.size() * sizeof(mat_pline_struc)));
  if (!set->plines) return MAT_ERR_MEM;
  std::memcpy(set->plines, out.data(), out.size() * sizeof(mat_pline_struc));
  set->num = static_cast<int>(out.size());
  return MAT_OK;
}

// Releases the edge arrays first, since they are reached through the array of polylines. The reset
// makes a second call on the same set harmless.
int mat__pline_free_set(mat_pline_set_struc *set) {
  if (!set) return MAT_OK;
  for (int i = 0; i < set->num; i++) std::free(set->plines[i].edges);
  std::free(set->plines);
  set->plines = nullptr;
  set->num = 0;
  return MAT_OK;
}

// Builds a polygon from the steps in the order given, closes it and wraps it in a contour that the
// outline then owns. Steps that are not edges are skipped. Without a usable step or an enclosed
// area the result is MAT_OK with a zeroed outline, so callers have to look at outline->type.
int mat__util_shapes_to_outline(const mat_shape_struc *steps, int count, int tol, int, int, int,
                                mat_shape_struc *outline) {
  GEN_CHECK(GEN_PTR_OK(outline), MAT_ERR_INTERNAL);
  std::memset(outline, 0, sizeof *outline);
  GEN_CHECK(count == 0 || GEN_PTR_OK(steps), MAT_ERR_INTERNAL);
  if (count <= 0) return MAT_OK;
  mat_cont_struc *poly = nullptr;
  if (int s = mat__poly_create_fn(count + 1, &poly, __FILE__, __LINE__)) return s;
  mat_point_struc first{0, 0}, last{0, 0};
  bool any = false;
  for (int i = 0; i < count; i++) {
    const mat_shape_struc &s = steps[i];
    if (!is_edge(s.type)) continue;
    mat_shape_struc e = s;
    // a step that starts within tol of the last end starts there
    if (any && near({e.seg.xs, e.seg.ys}, last, tol)) { e.seg.xs = last.x; e.seg.ys = last.y; }
    // Whatever is still apart after the snap gets a straight bridge: with tol 10, last at (0,0)
    // and a step starting at (50,0), the segment between them goes in first.
    if (any && (e.seg.xs != last.x || e.seg.ys != last.y)) {
      mat_shape_struc gap{};
      gap.type = MAT_SHAPE_SEG;
      gap.seg.xs = last.x; gap.seg.ys = last.y; gap.seg.xe = e.seg.xs; gap.seg.ye = e.seg.ys;
      mat__poly_add_mat_shapes(&poly, &gap, 1);
    }
    if (int st = mat__poly_add_mat_shapes(&poly, &e, 1)) { mat__poly_free(poly); return st; }
    if (!any) first = {e.seg.xs, e.seg.ys};
    last = {e.seg.xe, e.seg.ye};
    any = true;
  }
  if (!any) { mat__poly_free(poly); return MAT_OK; }
  // nrec includes the header record, so more than 2 means at least two edges; a single edge is not
  // pulled back onto its own start.
  if (near(last, first, tol) && poly->nrec > 2) {   // close onto the first point
    poly[poly->nrec - 1].xe = first.x;
    poly[poly->nrec - 1].ye = first.y;
  }
  mat__poly_filter_zero_length(poly);
  int st = poly->nrec >= 2 ? mat__poly_close(&poly) : MAT_ERR_GEOM;
  double area = st ? 0 : matx::poly_area(poly);
  if (st || std::fabs(area) < 0.5) {   // nothing enclosed: no contour
    mat__poly_free(poly);
    return MAT_OK;
  }
  // Outer boundaries are stored with dir set, as path_cont in mat_shape.cpp also does.
  if (!poly->flags.dir) mat__poly_change_dir(poly);
  mat_cont_struc *c = matx::new_cont(poly->nrec);
  if (!c) { mat__poly_free(poly); return MAT_ERR_MEM; }
  st = matx::append_poly(&c, poly, MAT_CONT_INH);
  mat__poly_free(poly);
  if (st) { mat__cont_free(c); return st; }
  outline->type = MAT_SHAPE_CONT;
  outline->cont.cont = c;
  outline->cont.id = -1;
  return MAT_OK;
}
}
