// Feature graphs of layers: a grid index of a layer's features with their
// shapes, hit tests at a point, groups of touching copper, and the dml__fcb /
// dml__fcg calls on them. Net lookups by place use them (dml_net_derive.cpp).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "dml/dml_eda_model.h"
#include "dml/dml_fcg_model.h"
#include "dml/dml_feat_int.h"
#include "gen/gen.h"
#include "mat/mat.h"

namespace dml_fcg_model {

fgraph::~fgraph() { release(); }

// The graph owns the shape and prepared geometry of each entry through plain pointers. Clearing
// the list right after freeing them keeps a later release, such as the destructor's after a
// rebuild, from freeing them twice.
void fgraph::release() {
  for (auto &f : feats) {
    mat__shape_free(&f.shape);
    mat__dist_geo_free(f.geo);
  }
  feats.clear();
}

int fgraph::within(size_t i, size_t j, double limit, bool *near) const {
  int in = 0;
  if (!feats[i].geo || !feats[j].geo) {   // not prepared: the plain distance says why
    double d = 0;
    GEN_TRY(mat__dist_dist(&feats[i].shape, &feats[j].shape, &d));
    *near = d <= limit;
    return 0;
  }
  GEN_TRY(mat__dist_geo_within(feats[i].geo, feats[j].geo, limit, &in));
  *near = in != 0;
  return 0;
}

namespace {
dml_payload<fgraph> &slot() {
  static dml_payload<fgraph> s("fcg");
  return s;
}
// Runs slot() during static initialisation, so the payload object is made at start-up and not on
// the first graph request.
const int slot_made = (slot(), 0);

// Projects the point onto the segment and clamps the position to its ends. For a segment from
// (0,0) to (10,0) and the point (13,4), t is 1.3, clamped to 1, and the distance is 5. A segment
// of zero length is measured as its start point.
double seg_dist(double px, double py, double xs, double ys, double xe, double ye) {
  double dx = xe - xs, dy = ye - ys, l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((px - xs) * dx + (py - ys) * dy) / l2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - (xs + t * dx), py - (ys + t * dy));
}

// Zero inside the box and on its edge. For a box from (0,0) to (10,10), the point (13,14) lies 3
// and 4 outside, which gives 5.
double box_dist(double px, double py, double x0, double y0, double x1, double y1) {
  double dx = std::max({x0 - px, 0.0, px - x1}), dy = std::max({y0 - py, 0.0, py - y1});
  return std::hypot(dx, dy);
}

// Distance from a point to an arc's centre line (counter-clockwise from start
// to end unless cw).
double arc_dist(double px, double py, double xs, double ys, double xe, double ye, double xc, double yc, int cw) {
  double r = std::hypot(xs - xc, ys - yc);
  double a0 = std::atan2(ys - yc, xs - xc), a1 = std::atan2(ye - yc, xe - xc), a = std::atan2(py - yc, px - xc);
  // Swapping the ends turns a clockwise arc into the same arc run counter-clockwise, so the angle
  // test below needs one direction only.
  if (cw) std::swap(a0, a1);
  // Brings an angle into the range from 0 up to, but not including, a full turn.
  auto norm = [](double v) {
    while (v < 0) v += 2 * M_PI;
    while (v >= 2 * M_PI) v -= 2 * M_PI;
    return v;
  };
  // Both angles are measured from the start, so arcs across the zero direction work: from 350 to
  // 20 degrees the sweep is 30, and a point at 10 degrees is at 20, within it.
  double sweep = norm(a1 - a0), at = norm(a - a0);
  // Equal start and end mean a full circle. Its computed sweep is 0, so without this test nearly
  // every point would be measured to the ends.
  if ((xs == xe && ys == ye) || at <= sweep) return std::fabs(std::hypot(px - xc, py - yc) - r);
  return std::min(std::hypot(px - xs, py - ys), std::hypot(px - xe, py - ye));
}

// Distance from a point to a line of width w with round or square ends.
double line_dist(double px, double py, const mat_shape_struc &s) {
  // The result is negative inside a round-ended line and 0 inside a square-ended one, so callers
  // must treat anything up to 0 as inside.
  double w2 = MAT_WIDTH(s.seg.wsq) / 2.0;
  if (!MAT_SQUARE(s.seg.wsq)) return seg_dist(px, py, s.seg.xs, s.seg.ys, s.seg.xe, s.seg.ye) - w2;
  double dx = s.seg.xe - s.seg.xs, dy = s.seg.ye - s.seg.ys, len = std::hypot(dx, dy);
  // A line of zero length has no direction; using the x axis makes it an upright square.
  double ux = len > 0 ? dx / len : 1, uy = len > 0 ? dy / len : 0;
  double qx = px - s.seg.xs, qy = py - s.seg.ys;
  // Turns the point into the line's own frame: u runs along it from the start, v across it. The
  // line is then a plain box, half a width longer at both ends. Length 10 and width 4 give a box
  // from -2 to 12, so a point at u = 15 on the axis is 3 away.
  double u = qx * ux + qy * uy, v = -qx * uy + qy * ux;
  return box_dist(u, v, -w2, -w2, len + w2, w2);
}
} // namespace

// Distance from a point to a shape's copper, at most 0 inside it. A shape type not handled gives
// 1e300, which no search distance reaches.
double point_dist(const mat_shape_struc &s, double px, double py) {
  switch (s.type) {
  case MAT_SHAPE_POINT: return std::hypot(px - s.pnt.x, py - s.pnt.y);
  case MAT_SHAPE_SEG: return seg_dist(px, py, s.seg.xs, s.seg.ys, s.seg.xe, s.seg.ye);
  case MAT_SHAPE_LINE: return line_dist(px, py, s);
  case MAT_SHAPE_CURVE:
  case MAT_SHAPE_ARC:
    // A curve is a bare centre line, while an arc has a width, of which half is taken off.
    return arc_dist(px, py, s.seg.xs, s.seg.ys, s.seg.xe, s.seg.ye, s.seg.xc, s.seg.yc, s.seg.cw) -
           (s.type == MAT_SHAPE_ARC ? MAT_WIDTH(s.seg.wsq) / 2.0 : 0);
  case MAT_SHAPE_CIRCLE: return std::hypot(px - s.circle.xc, py - s.circle.yc) - s.circle.r;
  case MAT_SHAPE_SQUARE:
    return box_dist(px, py, s.square.xc - s.square.hs, s.square.yc - s.square.hs, s.square.xc + s.square.hs,
                    s.square.yc + s.square.hs);
  case MAT_SHAPE_RECT:
    // Widened to double before the addition, so a rectangle near the end of the int range does not
    // overflow.
    return box_dist(px, py, s.rect.x, s.rect.y, static_cast<double>(s.rect.x) + s.rect.w,
                    static_cast<double>(s.rect.y) + s.rect.h);
  case MAT_SHAPE_PLINE: {
    double best = 1e300, w2 = MAT_WIDTH(s.pline.wsq) / 2.0;
    // Takes the nearest segment, then half the width off once, so ends and corners count as round.
    // With fewer than two points there is no segment and the distance stays huge.
    for (int i = 0; i + 1 < s.pline.n; i++)
      best = std::min(best, seg_dist(px, py, s.pline.pts[i].x, s.pline.pts[i].y, s.pline.pts[i + 1].x,
                                     s.pline.pts[i + 1].y));
    return best - w2;
  }
  case MAT_SHAPE_CONT: {
    int inside = 0;
    // A point inside is at distance 0. Otherwise the edges of all polygons of the contour are
    // measured and the nearest one counts.
    if (mat__cont_point_inside(s.cont.cont, px, py, &inside) == 0 && inside) return 0;
    double best = 1e300;
    int npoly = 0;
    mat__cont_get_npoly(s.cont.cont, &npoly);
    for (int i = 0; i < npoly; i++) {
      const mat_cont_struc *poly = nullptr;
      mat__cont_get_poly(s.cont.cont, i, &poly);
      int n = 0;
      mat__poly_get_nedges(poly, &n);
      for (int k = 0; k < n; k++) {
        mat_cont_struc e{};
        mat__poly_get_edge(poly, k, &e);
        double d = e.flags.type == MAT_REC_CURVE ? arc_dist(px, py, e.xs, e.ys, e.xe, e.ye, e.xc, e.yc, e.flags.dir)
                                                 : seg_dist(px, py, e.xs, e.ys, e.xe, e.ye);
        best = std::min(best, d);
      }
    }
    return best;
  }
  default: return 1e300;
  }
}

// ---- the index -------------------------------------------------------------------------
void fgraph::cells_of(const mat_limits_struc &b, int *x0, int *y0, int *x1, int *y1) const {
  // The subtraction is done in long long, where two far apart ints cannot overflow. With origin
  // 100 and cell 50, the value 260 falls in cell 3, while 40 comes out negative and is clamped to
  // cell 0. Clamping lets boxes outside the layer's extent map to border cells.
  auto cx = [&](long long v) {
    long long c = (v - ox) / cell;
    return static_cast<int>(std::clamp<long long>(c, 0, nx - 1));
  };
  auto cy = [&](long long v) {
    long long c = (v - oy) / cell;
    return static_cast<int>(std::clamp<long long>(c, 0, ny - 1));
  };
  *x0 = cx(b.xmin);
  *x1 = cx(b.xmax);
  *y0 = cy(b.ymin);
  *y1 = cy(b.ymax);
}

// Gives positions in feats, ascending and without repeats, of features whose boxes meet b. This is
// only a first selection: callers still have to test the real shapes.
void fgraph::candidates(const mat_limits_struc &b, std::vector<int> &out) const {
  out.clear();
  // An inverted box is an empty one and meets nothing.
  if (feats.empty() || b.xmin > b.xmax) return;
  int x0, y0, x1, y1;
  cells_of(b, &x0, &y0, &x1, &y1);
  // A box over more cells than there are features (a plane's, a board's)
  // is answered by one pass over the features, already in order.
  if (static_cast<double>(x1 - x0 + 1) * (y1 - y0 + 1) > static_cast<double>(feats.size())) {
    for (size_t i = 0; i < feats.size(); i++) {
      const mat_limits_struc &f = feats[i].box;
      if (f.xmax < b.xmin || f.xmin > b.xmax || f.ymax < b.ymin || f.ymin > b.ymax) continue;
      out.push_back(static_cast<int>(i));
    }
    return;
  }
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x <= x1; x++)
      for (int i : grid[static_cast<size_t>(y) * static_cast<size_t>(nx) + static_cast<size_t>(x)]) {
        const finfo &f = feats[static_cast<size_t>(i)];
        // Sharing a cell does not mean that the boxes meet, so they are compared here.
        if (f.box.xmax < b.xmin || f.box.xmin > b.xmax || f.box.ymax < b.ymin || f.box.ymin > b.ymax) continue;
        out.push_back(i);
      }
  // Each cell lists its features in order: one cell needs no sort.
  if (x0 == x1 && y0 == y1) return;
  // A feature is listed in every cell its box covers and may turn up several times. The sort has
  // to come first, as unique drops only neighbouring repeats.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

int fgraph::build(int lyr) {
  // Old shapes are freed and the groups marked as not made before anything is read, since both
  // refer to the positions of the previous build.
  release();
  grid.clear();
  groups_done = 0;
  group_start.clear();
  group_feats.clear();
  by_f.clear();
  int phys = 0;
  GEN_TRY(dml__f_phys_count(lyr, &phys));
  mat_limits_struc all;
  dml__data_init_limits(&all);
  for (int i = 0; i < phys; i++) {
    int exists = 0;
    // Feature numbers can have gaps, so they differ from positions in feats. by_f leads from
    // number to position, and the f field leads back.
    if (dml__f_exists(lyr, i, &exists) != 0 || !exists) continue;
    dml_feat_struc f{};
    GEN_TRY(dml__f_get_fn(lyr, i, &f, __FILE__, __LINE__));
    finfo fi{};
    fi.f = i;
    fi.type = static_cast<int>(f.flags.type);
    fi.sym_type = static_cast<int>(f.flags.sym_type);
    fi.sym = f.sym;
    fi.polarity = static_cast<int>(f.flags.polarity);
    int s = dml__f_limits(&f, &fi.box);
    // Texts get a box but no shape, so they are in the index yet take no part in hits or groups.
    if (s == 0 && fi.type != DML_F_TYPE_TEXT) s = dml__f_2mat_special(&f, &fi.shape);
    // Failing to prepare the geometry is not fatal: with a null geo, within() measures the plain
    // shapes instead.
    if (s == 0 && fi.shape.type != MAT_SHAPE_NONE && mat__dist_geo_make(&fi.shape, &fi.geo) != 0)
      fi.geo = nullptr;
    dml__f_free(&f, 1);
    // A feature without a usable box or shape is left out. It never reaches feats, so release()
    // would not see its memory and it is freed here.
    if (s != 0 || fi.box.xmin > fi.box.xmax) {
      mat__shape_free(&fi.shape);
      mat__dist_geo_free(fi.geo);
      continue;
    }
    mat__trans_expand_limits(&all, &fi.box);
    // Recorded before the push, while the size is still the position the feature is about to take.
    by_f[i] = static_cast<int>(feats.size());
    feats.push_back(fi);
  }
  // Grid of about one feature per cell, at most 2048 x 2048 cells.
  ox = all.xmin;
  oy = all.ymin;
  // Adding 1 counts both border coordinates, so a layer holding a single point has width 1 and not
  // 0.
  double w = feats.empty() ? 1 : static_cast<double>(all.xmax) - all.xmin + 1;
  double h = feats.empty() ? 1 : static_cast<double>(all.ymax) - all.ymin + 1;
  double n = std::max<double>(1, static_cast<double>(feats.size()));
  // The cell side is the root of the area per feature: 100 features on 1000 by 1000 give cells of
  // 100 and a grid of 10 by 10. It is never below 1.
  cell = std::max(1.0, std::sqrt(w * h / n));
  // Enlarges the cells of a long or crowded layer so that neither axis needs more than about 2048
  // of them.
  cell = std::max({cell, w / 2048, h / 2048});
  nx = std::max(1, static_cast<int>(std::ceil(w / cell)));
  ny = std::max(1, static_cast<int>(std::ceil(h / cell)));
  grid.assign(static_cast<size_t>(nx) * static_cast<size_t>(ny), {});
  // Features go in by ascending position. The shortcut in candidates() for a single cell, which
  // skips the sort, depends on this order.
  for (size_t i = 0; i < feats.size(); i++) {
    int x0, y0, x1, y1;
    cells_of(feats[i].box, &x0, &y0, &x1, &y1);
    for (int y = y0; y <= y1; y++)
      for (int x = x0; x <= x1; x++)
        grid[static_cast<size_t>(y) * static_cast<size_t>(nx) + static_cast<size_t>(x)].push_back(static_cast<int>(i));
  }
  return 0;
}

// Groups: features that touch (positive copper; a negative feature cuts and
// joins nothing) share a group number, numbered from 0 in feature order.
int fgraph::make_groups() {
  // Groups are made on first demand and kept until build() resets the mark, so callers can ask for
  // them each time at no cost.
  if (groups_done) return 0;
  std::vector<int> parent(feats.size());
  std::iota(parent.begin(), parent.end(), 0);
  // Follows the parents up to the group's representative and links nodes to their grandparents on
  // the way, which keeps later searches short.
  auto root = [&](int i) {
    while (parent[static_cast<size_t>(i)] != i) i = parent[static_cast<size_t>(i)] = parent[static_cast<size_t>(parent[static_cast<size_t>(i)])];
    return i;
  };
  std::vector<int> cand;
  for (size_t i = 0; i < feats.size(); i++) {
    const finfo &a = feats[i];
    // Negative features and those without a shape are never joined, so each ends up as a group of
    // its own.
    if (a.polarity || a.shape.type == MAT_SHAPE_NONE) continue;
    candidates(a.box, cand);
    for (int j : cand) {
      // A touching pair would be found from both sides; testing only later features handles it
      // once.
      if (j <= static_cast<int>(i)) continue;
      const finfo &b = feats[static_cast<size_t>(j)];
      if (b.polarity || b.shape.type == MAT_SHAPE_NONE) continue;
      // Skips the costly distance test when it could not change the result.
      if (root(j) == root(static_cast<int>(i))) continue;   // joined already
      bool touch = false;
      // A gap of up to half a unit counts as touching.
      GEN_TRY(within(i, static_cast<size_t>(j), 0.5, &touch));
      // The representatives are linked, not the two features. Linking j itself would cut it off
      // from the features it was joined to earlier.
      if (touch) parent[static_cast<size_t>(root(j))] = root(static_cast<int>(i));
    }
  }
  // Representatives are numbered as they are first met: if features 0 and 2 touch and 1 stands
  // alone, the groups are 0, 1, 0.
  std::vector<int> number(feats.size(), -1);
  int next = 0;
  for (size_t i = 0; i < feats.size(); i++) {
    int r = root(static_cast<int>(i));
    if (number[static_cast<size_t>(r)] < 0) number[static_cast<size_t>(r)] = next++;
    feats[i].group = number[static_cast<size_t>(r)];
  }
  // Sizes are counted one slot higher and then summed, so sizes 2 and 1 become the starts 0, 2, 3.
  // The members of group g stand in group_feats from group_start[g] up to, but not including,
  // group_start[g + 1].
  group_start.assign(static_cast<size_t>(next) + 1, 0);
  for (const auto &f : feats) group_start[static_cast<size_t>(f.group) + 1]++;
  for (size_t g = 1; g < group_start.size(); g++) group_start[g] += group_start[g - 1];
  group_feats.assign(feats.size(), 0);
  // A moving copy of the starts, so group_start itself survives the filling. Members stay in
  // feature order.
  std::vector<int> fill(group_start.begin(), group_start.end() - 1);
  for (size_t i = 0; i < feats.size(); i++)
    group_feats[static_cast<size_t>(fill[static_cast<size_t>(feats[i].group)]++)] = static_cast<int>(i);
  // Set only at the end, so a failed distance test above makes the next call start over.
  groups_done = 1;
  return 0;
}

uint64_t feature_version() { return dmlf::g_change; }

fgraph *graph(int lyr, int *status) {
  if (!dml_id_ok(lyr, DML_ENT_TYPE_LYR)) {
    *status = DML_ERR_ID;
    return nullptr;
  }
  fgraph *g = slot().get(lyr);
  // The change counter is shared by all layers, so a change on one layer also makes the graphs of
  // the others rebuild on their next use.
  if (!g->built || g->version != dmlf::g_change) {
    // The layer must be read before build() walks its features.
    if (int s = dml__f_read(lyr, 0)) {
      *status = s;
      return nullptr;
    }
    if (int s = g->build(lyr)) {
      // A failed build leaves the graph partly filled; clearing the mark keeps it from being used
      // and makes the next call try again.
      g->built = 0;
      *status = s;
      return nullptr;
    }
    g->built = 1;
    // Taken after the read and the build, so a counter moved by either of them does not cause a
    // needless rebuild.
    g->version = dmlf::g_change;
  }
  *status = 0;
  return g;
}

// Features whose copper lies within dist of (x, y), nearest first.
void fgraph::hits(double x, double y, double dist, std::vector<int> &out) const {
  // Kept from one call to the next: a writer asks for a point's hits on
  // every point of a board.
  static std::vector<int> cand;
  static std::vector<std::pair<double, int>> found;
  // The extra unit covers the fraction lost when x and y are cut to integers. A distance of 2.3
  // searches 4 units to each side; the exact test below removes the surplus.
  long long r = static_cast<long long>(std::ceil(dist)) + 1;
  mat_limits_struc b{static_cast<int>(std::clamp<long long>(static_cast<long long>(x) - r, INT_MIN, INT_MAX)),
                     static_cast<int>(std::clamp<long long>(static_cast<long long>(y) - r, INT_MIN, INT_MAX)),
                     static_cast<int>(std::clamp<long long>(static_cast<long long>(x) + r, INT_MIN, INT_MAX)),
                     static_cast<int>(std::clamp<long long>(static_cast<long long>(y) + r, INT_MIN, INT_MAX))};
  candidates(b, cand);
  found.clear();
  for (int i : cand) {
    const finfo &f = feats[static_cast<size_t>(i)];
    if (f.polarity || f.shape.type == MAT_SHAPE_NONE) continue;
    double d = point_dist(f.shape, x, y);
    // The small allowance absorbs rounding at the limit. Negative depths become 0, so all features
    // that cover the point tie and are ordered by position.
    if (d <= dist + 1e-9) found.emplace_back(std::max(d, 0.0), i);
  }
  // The pairs differ in their index: a plain sort gives the stable order.
  std::sort(found.begin(), found.end());
  out.clear();
  for (auto &p : found) out.push_back(p.second);
}

} // namespace dml_fcg_model

using namespace dml_fcg_model;

extern "C" {

// The handle is the layer id itself. Creating it only makes sure that the graph can be built, and
// it stays -1 on failure.
int dml__fcb_lyr_create(int lyrid, int, int, int *handle) {
  if (!handle) return DML_ERR_ARG;
  *handle = -1;
  int st = 0;
  if (!graph(lyrid, &st)) return st;
  *handle = lyrid;
  return 0;
}

int dml__fcg_filter(int handle, const dml_fcg_request_struc *req, gen_ind_list_struc *found) {
  if (!req || !found) return DML_ERR_ARG;
  int st = 0;
  fgraph *g = graph(handle, &st);
  if (!g) return st;
  gen__sort_ind_list_clear(found);
  std::vector<int> out;
  switch (req->selector) {
  case 0:
  case 3: {
    GEN_TRY(g->make_groups());
    // An unknown group gives an empty list, not an error. group_start has one entry more than
    // there are groups, hence the + 1.
    if (req->group < 0 || req->group + 1 >= static_cast<int>(g->group_start.size())) break;
    int edaid = -1;
    // Only selector 3 with flag 1 limits the group to features that belong to a net.
    bool nets_only = req->selector == 3 && req->flag == 1;
    // Without net data no feature can pass the net filter, so the answer is empty.
    if (nets_only && (dml__eda_get_edaid(dml_table[handle].parent, &edaid) != 0 || edaid == -1)) break;
    for (int k = g->group_start[static_cast<size_t>(req->group)]; k < g->group_start[static_cast<size_t>(req->group) + 1]; k++) {
      int f = g->feats[static_cast<size_t>(g->group_feats[static_cast<size_t>(k)])].f;
      int net = -1;
      if (nets_only && (dml__eda_find_fid(edaid, handle, f, &net, nullptr) != 0 || net < 0)) continue;
      out.push_back(f);
    }
    break;
  }
  case 5: {
    if (req->num_fcs < 0 || (req->num_fcs > 0 && !req->fcs)) return DML_ERR_ARG;
    std::vector<int> cand;
    for (int k = 0; k < req->num_fcs; k++) {
      auto it = g->by_f.find(req->fcs[k]);
      // Requested features that are not in the graph are passed over silently.
      if (it == g->by_f.end()) continue;
      const finfo &a = g->feats[static_cast<size_t>(it->second)];
      mat_limits_struc b = a.box;
      // The box must grow by the distance first, or neighbours within reach but outside the
      // original box would never become candidates.
      mat__trans_expand_limits_d(&b, req->dist);
      g->candidates(b, cand);
      for (int j : cand) {
        const finfo &c = g->feats[static_cast<size_t>(j)];
        // A feature is not its own neighbour, yet it can still be returned as the neighbour of
        // another feature in the request.
        if (c.f == a.f || c.polarity || c.shape.type == MAT_SHAPE_NONE || a.shape.type == MAT_SHAPE_NONE) continue;
        bool near = false;
        GEN_TRY(g->within(static_cast<size_t>(it->second), static_cast<size_t>(j), req->dist, &near));
        if (near) out.push_back(c.f);
      }
    }
    break;
  }
  case 6: {
    std::vector<int> h;
    g->hits(req->x, req->y, req->dist, h);
    // Hits are positions in feats and are turned into feature numbers here. Their nearest-first
    // order is lost in the sort below.
    for (int i : h) out.push_back(g->feats[static_cast<size_t>(i)].f);
    break;
  }
  default: return DML_ERR_ARG;
  }
  // Selector 5 can find one feature near several requested ones, so repeats are removed before the
  // list is filled.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  for (int f : out) GEN_TRY(gen__sort_ind_list_add(found, f));
  return 0;
}

int dml__fcg_get_info_by_fc(int handle, int fc, int *group, int *f, int *flag, int *lyr_index, int *lyrid,
                            int *net) {
  int st = 0;
  fgraph *g = graph(handle, &st);
  if (!g) return st;
  auto it = g->by_f.find(fc);
  if (f) *f = fc;
  // A feature missing from the graph is reported through flag 1 with status 0, while group and net
  // stay -1.
  if (flag) *flag = it == g->by_f.end() ? 1 : 0;
  if (lyr_index) *lyr_index = 0;
  if (lyrid) *lyrid = handle;
  if (net) *net = -1;
  if (group) {
    *group = -1;
    if (it != g->by_f.end()) {
      // Groups are worked out only when the caller asks for one, since that needs the distance
      // tests of the whole layer.
      GEN_TRY(g->make_groups());
      *group = g->feats[static_cast<size_t>(it->second)].group;
    }
  }
  if (net && it != g->by_f.end()) {
    int edaid = -1;
    if (dml__eda_get_edaid(dml_table[handle].parent, &edaid) == 0 && edaid != -1)
      dml__eda_find_fid(edaid, handle, fc, net, nullptr);
  }
  return 0;
}

int dml__fcg_get_f_by_fc(int lyrid, int fc, dml_feat_struc *f) {
  if (!f) return DML_ERR_ARG;
  if (!dml_id_ok(lyrid, DML_ENT_TYPE_LYR)) return DML_ERR_ID;
  // Reads the feature straight from the layer, so no graph is built for it.
  return dml__f_get_fn(lyrid, fc, f, __FILE__, __LINE__);
}

int dml__fcg_get_type_sym_by_fc(int handle, int fc, int *type, int *sym_type, int *symbol) {
  int st = 0;
  fgraph *g = graph(handle, &st);
  if (!g) return st;
  auto it = g->by_f.find(fc);
  // Unlike dml__fcg_get_info_by_fc, a feature that is not in the graph is an error here, and the
  // outputs are left alone.
  if (it == g->by_f.end()) return DML_ERR_NOT_FOUND;
  const finfo &fi = g->feats[static_cast<size_t>(it->second)];
  if (type) *type = fi.type;
  if (sym_type) *sym_type = fi.sym_type;
  if (symbol) *symbol = fi.sym;
  return 0;
}

int dml__fcg_get_fcnet_by_xy(int lyrid, int x, int y, int tolerance, int *group, gen_ind_list_struc *groups) {
  if (!group) return DML_ERR_ARG;
  *group = -1;
  int st = 0;
  fgraph *g = graph(lyrid, &st);
  if (!g) return st;
  if (groups) gen__sort_ind_list_clear(groups);
  std::vector<int> h;
  g->hits(x, y, tolerance, h);
  // With no copper at the point the group stays -1, and the cost of making groups is saved.
  if (h.empty()) return 0;
  GEN_TRY(g->make_groups());
  std::vector<int> seen;
  for (int i : h) {
    int gr = g->feats[static_cast<size_t>(i)].group;
    // Several hits may belong to one group; each group is listed once. As hits come nearest first,
    // the front of seen is the group of the nearest feature, and that is the one returned in
    // group.
    if (std::find(seen.begin(), seen.end(), gr) != seen.end()) continue;
    seen.push_back(gr);
    if (groups) GEN_TRY(gen__sort_ind_list_add(groups, gr));
  }
  *group = seen.front();
  return 0;
}

int dml__fcg_get_fcnet_by_point(int lyrid, const mat_point_struc *point, int tolerance, int /*flag*/, int *group,
                                gen_ind_list_struc *groups) {
  if (!point) return DML_ERR_ARG;
  return dml__fcg_get_fcnet_by_xy(lyrid, point->x, point->y, tolerance, group, groups);
}

} // extern "C"
