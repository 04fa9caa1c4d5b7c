// Distances, lengths and intersections of shapes: circle-circle
// intersections with a tolerance, centre-line intersections, distances
// between drawn shapes, lengths and stroke extremities. Shapes themselves are
// in mat_shape.cpp.
#include <algorithm>
#include <cmath>
#include <new>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gen/gen.h"
#include "mat/mat_int.h"

namespace {
// A segment whose two ends coincide stands for a single point; points, circle centres and
// one-point polylines are stored this way, so the distance code needs no separate point case.
struct dseg { double x0, y0, x1, y1; };
struct dbox { double x0, y0, x1, y1; };

// Geometry of a shape for distances: its boundary (or centre line) as
// segments, the half width of its stroke, and the contour when it is filled.
struct dgeo {
  std::vector<dseg> segs;
  double hw = 0;
  mat_cont_struc *area = nullptr;   // filled region (owned)
  ~dgeo() { mat__cont_free(area); }
};

// Replaces an arc by chords appended to out. The signed sweep is added to the start angle in n
// equal steps, and each chord starts exactly where the previous one ended, so the chain has no
// gaps.
void curve_segs(double xs, double ys, double xe, double ye, double xc, double yc, int cw, std::vector<dseg> &out) {
  mat_cont_struc e{};
  e.flags.type = MAT_REC_CURVE;
  e.flags.dir = cw ? 1 : 0;
  e.xs = static_cast<int>(xs); e.ys = static_cast<int>(ys); e.xe = static_cast<int>(xe); e.ye = static_cast<int>(ye);
  e.xc = static_cast<int>(xc); e.yc = static_cast<int>(yc);
  double r = std::hypot(xs - xc, ys - yc), sw = matx::edge_sweep(e);
  // A chord over angle t lies at most r * (1 - cos(t / 2)) from its arc, so this step keeps that
  // gap within 25 units until the cap of 4096 chords takes over. A quarter circle with r = 1000
  // gives 1.571 / 0.448 = 3.5, hence 4 chords. Small radii take a fixed 4, since 1 - 25 / r would
  // leave the range of acos below r = 12.5.
  int n = r > 25 ? static_cast<int>(std::ceil(std::fabs(sw) / (2 * std::acos(1 - 25.0 / r)))) : 4;
  if (n < 2) n = 2;
  if (n > 4096) n = 4096;
  double a0 = std::atan2(ys - yc, xs - xc), px = xs, py = ys;
  for (int k = 1; k <= n; k++) {
    double a = a0 + sw * k / n;
    // The last chord ends on the given end point, not on a computed one, so rounding in cos and
    // sin cannot open a gap to the next edge.
    double qx = k == n ? xe : xc + r * std::cos(a), qy = k == n ? ye : yc + r * std::sin(a);
    out.push_back({px, py, qx, qy});
    px = qx;
    py = qy;
  }
}

// Fills g with one of two forms: segments plus a half width for round strokes, or a contour in
// area for filled shapes. Contour edges are not put into segs here; callers that need them call
// area_segs afterwards.
int geo_of(const mat_shape_struc *s, dgeo &g) {
  switch (s->type) {
  case MAT_SHAPE_POINT:
    g.segs.push_back({double(s->pnt.x), double(s->pnt.y), double(s->pnt.x), double(s->pnt.y)});
    return MAT_OK;
  case MAT_SHAPE_SEG:
  case MAT_SHAPE_LINE:
    g.segs.push_back({double(s->seg.xs), double(s->seg.ys), double(s->seg.xe), double(s->seg.ye)});
    if (s->type == MAT_SHAPE_LINE) {
      // A square-ended line gets its exact outline as a contour, while its centre line stays in
      // segs. hw remains 0 because the contour already includes the stroke width.
      if (MAT_SQUARE(s->seg.wsq)) return mat__cont_shape(s, &g.area);
      g.hw = MAT_WIDTH(s->seg.wsq) / 2.0;
    }
    return MAT_OK;
  case MAT_SHAPE_CURVE:
  case MAT_SHAPE_ARC:
    curve_segs(s->seg.xs, s->seg.ys, s->seg.xe, s->seg.ye, s->seg.xc, s->seg.yc, s->seg.cw, g.segs);
    if (s->type == MAT_SHAPE_ARC) g.hw = MAT_WIDTH(s->seg.wsq) / 2.0;
    return MAT_OK;
  case MAT_SHAPE_CIRCLE:
    // A circle is its centre point with a half width of r, so distances treat it as a filled disc.
    g.segs.push_back({double(s->circle.xc), double(s->circle.yc), double(s->circle.xc), double(s->circle.yc)});
    g.hw = s->circle.r;
    return MAT_OK;
  case MAT_SHAPE_PLINE:
    for (int i = 0; i + 1 < s->pline.n; i++)
      g.segs.push_back({double(s->pline.pts[i].x), double(s->pline.pts[i].y), double(s->pline.pts[i + 1].x),
                        double(s->pline.pts[i + 1].y)});
    if (s->pline.n == 1)
      g.segs.push_back({double(s->pline.pts[0].x), double(s->pline.pts[0].y), double(s->pline.pts[0].x),
                        double(s->pline.pts[0].y)});
    g.hw = MAT_WIDTH(s->pline.wsq) / 2.0;
    return MAT_OK;
  case MAT_SHAPE_SQUARE:
  case MAT_SHAPE_RECT:
  case MAT_SHAPE_CONT:
    return mat__cont_shape(s, &g.area);
  default:
    return MAT_ERR_ARG;
  }
}

void area_segs(const mat_cont_struc *c, std::vector<dseg> &out) {
  // The record count is read from the first record, which is not itself an edge, so edges start at
  // index 1. Records that are neither segments nor curves are skipped.
  for (int i = 1; i < c->nrec; i++) {
    const mat_cont_struc &e = c[i];
    if (e.flags.type == MAT_REC_SEG) out.push_back({double(e.xs), double(e.ys), double(e.xe), double(e.ye)});
    else if (e.flags.type == MAT_REC_CURVE) curve_segs(e.xs, e.ys, e.xe, e.ye, e.xc, e.yc, e.flags.dir, out);
  }
}

// Distance from a point to the nearest point of s, which is stored in qx and qy; pass both or
// neither. Clamping t keeps the result on the segment: for (5,4) and (0,0)-(2,0), t = 2.5 becomes
// 1, giving (2,0) and distance 5. A zero-length segment uses t = 0, its start.
double pt_seg(double px, double py, const dseg &s, double *qx, double *qy) {
  double dx = s.x1 - s.x0, dy = s.y1 - s.y0, l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((px - s.x0) * dx + (py - s.y0) * dy) / l2 : 0;
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  double x = s.x0 + t * dx, y = s.y0 + t * dy;
  if (qx) { *qx = x; *qy = y; }
  return std::hypot(px - x, py - y);
}

// True only for a proper crossing, where each segment's ends lie strictly on opposite sides of the
// other. Touching or collinear segments return false; callers then find their distance of 0
// through the end-point tests.
bool crosses(const dseg &a, const dseg &b) {
  auto cr = [](double ox, double oy, double ax, double ay, double bx, double by) {
    return (ax - ox) * (by - oy) - (ay - oy) * (bx - ox);
  };
  double d1 = cr(b.x0, b.y0, b.x1, b.y1, a.x0, a.y0), d2 = cr(b.x0, b.y0, b.x1, b.y1, a.x1, a.y1);
  double d3 = cr(a.x0, a.y0, a.x1, a.y1, b.x0, b.y0), d4 = cr(a.x0, a.y0, a.x1, a.y1, b.x1, b.y1);
  return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0)) && d1 != 0 && d2 != 0 && d3 != 0 && d4 != 0;
}

// Smallest distance between two sets of segments, with the nearest points.
double seg_sets(const std::vector<dseg> &a, const std::vector<dseg> &b, double *p) {
  double best = INFINITY;
  for (const auto &s : a)
    for (const auto &t : b) {
      if (crosses(s, t)) {
        if (p) { p[0] = s.x0; p[1] = s.y0; p[2] = s.x0; p[3] = s.y0; }
        return 0;
      }
      double qx, qy, d;
      const double ends[4][2] = {{s.x0, s.y0}, {s.x1, s.y1}, {t.x0, t.y0}, {t.x1, t.y1}};
      for (int k = 0; k < 4; k++) {
        // Without a crossing, the shortest link between two segments starts at one of the four
        // ends. The first two ends belong to s and are measured against t, the last two the other
        // way round.
        const dseg &o = k < 2 ? t : s;
        d = pt_seg(ends[k][0], ends[k][1], o, &qx, &qy);
        if (d < best) {
          best = d;
          if (p) {
            if (k < 2) { p[0] = ends[k][0]; p[1] = ends[k][1]; p[2] = qx; p[3] = qy; }
            else { p[0] = qx; p[1] = qy; p[2] = ends[k][0]; p[3] = ends[k][1]; }
          }
        }
      }
    }
  // Still infinite when either set is empty.
  return best;
}

// Testing one point is enough for a connected outline: if it were partly inside and partly
// outside, it would meet the area's boundary, and the segment distances would already be 0.
bool any_inside(const std::vector<dseg> &segs, const mat_cont_struc *area) {
  if (!area || segs.empty()) return false;
  int in = 0;
  mat__cont_point_inside(area, segs[0].x0, segs[0].y0, &in);
  return in != 0;
}
} // namespace

extern "C" {

// Allocates at least one slot, even for a zero or negative room, so pts[0] can be written. Any
// earlier pts pointer is overwritten without being freed, so destruct a used result first.
int mat__int_construct(mat_int_struc *ir, int room) {
  GEN_CHECK(GEN_PTR_OK(ir), MAT_ERR_INTERNAL);
  ir->room = room < 1 ? 1 : room;
  ir->num = 0;
  ir->pts = static_cast<mat_dpoint_struc *>(std::calloc(static_cast<size_t>(ir->room), sizeof(mat_dpoint_struc)));
  return ir->pts ? MAT_OK : MAT_ERR_MEM;
}

// Clearing the pointer makes a second call harmless, and a null ir is accepted.
int mat__int_destruct(mat_int_struc *ir) {
  if (!ir) return MAT_OK;
  std::free(ir->pts);
  ir->pts = nullptr;
  ir->room = ir->num = 0;
  return MAT_OK;
}

int mat__int_dcircle2dcircle_tol(double x1, double y1, double r1, double x2, double y2, double r2, double tol,
                                 mat_int_struc *ir) {
  GEN_CHECK(GEN_PTR_OK(ir) && GEN_PTR_OK(ir->pts), MAT_ERR_INTERNAL);
  ir->num = 0;
  // The negated comparisons also reject NaN radii, which a plain r1 < 0 would let through.
  if (!(r1 >= 0) || !(r2 >= 0) || !std::isfinite(x1 + y1 + x2 + y2 + r1 + r2)) return MAT_ERR_ARG;
  double dx = x2 - x1, dy = y2 - y1, d = std::hypot(dx, dy);
  if (d <= tol) return MAT_OK;   // concentric: none (or infinitely many)
  if (d > r1 + r2 + tol || d < std::fabs(r1 - r2) - tol) return MAT_OK;
  // a is the distance from centre 1 along the centre line to the chord joining the intersections,
  // and h2 is half that chord squared. With radii 5 and 5 and centres (0,0) and (6,0), a = 36 / 12
  // = 3 and h2 = 25 - 9 = 16, so the points are (3,-4) and (3,4).
  double a = (r1 * r1 - r2 * r2 + d * d) / (2 * d);
  double h2 = r1 * r1 - a * a;
  double mx = x1 + a * dx / d, my = y1 + a * dy / d;
  // Circles touching within tol, from outside or inside, yield one point on the centre line. This
  // test must precede the square root, because h2 can be slightly negative here.
  if (h2 <= tol * tol || std::fabs(d - (r1 + r2)) <= tol || std::fabs(d - std::fabs(r1 - r2)) <= tol) {
    ir->pts[0] = {mx, my};
    ir->num = 1;
    return MAT_OK;
  }
  double h = std::sqrt(h2);
  ir->pts[0] = {mx + h * dy / d, my - h * dx / d};
  // With room for one point only the first is kept, and the call still succeeds.
  if (ir->room > 1) {
    ir->pts[1] = {mx - h * dy / d, my + h * dx / d};
    ir->num = 2;
  } else {
    ir->num = 1;
  }
  return MAT_OK;
}

// Intersects every segment of a with every segment of b, ignoring stroke widths. Curves take part
// as chords, so their points lie on the chords, not exactly on the arc. Shapes that geo_of
// describes by a contour alone have no segments and contribute no points.
int mat__int(const mat_shape_struc *a, const mat_shape_struc *b, mat_int_struc *ir) {
  GEN_CHECK(GEN_PTR_OK(a) && GEN_PTR_OK(b) && GEN_PTR_OK(ir) && GEN_PTR_OK(ir->pts), MAT_ERR_INTERNAL);
  ir->num = 0;
  dgeo ga, gb;
  // centre lines: a circle shape counts by its outline here
  auto centre = [](const mat_shape_struc *s, dgeo &g) {
    if (s->type == MAT_SHAPE_CIRCLE) {
      mat_shape_struc c{};
      c.type = MAT_SHAPE_CURVE;
      // The outline becomes a curve that starts and ends at the circle's rightmost point.
      c.seg.xs = c.seg.xe = s->circle.xc + s->circle.r;
      c.seg.ys = c.seg.ye = s->circle.yc;
      c.seg.xc = s->circle.xc;
      c.seg.yc = s->circle.yc;
      return geo_of(&c, g);
    }
    return geo_of(s, g);
  };
  if (int st = centre(a, ga)) return st;
  if (int st = centre(b, gb)) return st;
  for (const auto &s : ga.segs)
    for (const auto &t : gb.segs) {
      double dx1 = s.x1 - s.x0, dy1 = s.y1 - s.y0, dx2 = t.x1 - t.x0, dy2 = t.y1 - t.y0;
      double den = dx1 * dy2 - dy1 * dx2;
      // Parallel segments are skipped, including overlapping collinear ones and zero-length
      // segments, so a point shape never yields an intersection.
      if (den == 0) continue;
      // u and v are the positions of the meeting point along s and t, from 0 to 1. For
      // (0,0)-(10,0) and (4,-2)-(4,2), den = 40, u = 16 / 40 = 0.4 and v = 20 / 40 = 0.5, giving
      // (4,0).
      double u = ((t.x0 - s.x0) * dy2 - (t.y0 - s.y0) * dx2) / den;
      double v = ((t.x0 - s.x0) * dy1 - (t.y0 - s.y0) * dx1) / den;
      if (u < 0 || u > 1 || v < 0 || v > 1) continue;
      mat_dpoint_struc p{s.x0 + u * dx1, s.y0 + u * dy1};
      bool dup = false;
      for (int k = 0; k < ir->num; k++)
        if (std::hypot(ir->pts[k].x - p.x, ir->pts[k].y - p.y) < 1) dup = true;
      if (dup) continue;
      // Once the array is full, further points are discarded without an error.
      if (ir->num < ir->room) ir->pts[ir->num++] = p;
    }
  return MAT_OK;
}

int mat__dist(const mat_shape_struc *a, const mat_shape_struc *b, double *dist, mat_point_struc *pts) {
  GEN_CHECK(GEN_PTR_OK(a) && GEN_PTR_OK(b) && GEN_PTR_OK(dist), MAT_ERR_INTERNAL);
  *dist = 0;
  dgeo ga, gb;
  if (int st = geo_of(a, ga)) return st;
  if (int st = geo_of(b, gb)) return st;
  std::vector<dseg> sa = ga.segs, sb = gb.segs;
  if (ga.area) area_segs(ga.area, sa);
  if (gb.area) area_segs(gb.area, sb);
  // Containment has to be tested separately, as a shape deep inside an area is far from its
  // boundary. This return leaves pts unwritten.
  if (any_inside(sb, ga.area) || any_inside(sa, gb.area)) return MAT_OK;
  double p[4] = {0, 0, 0, 0};
  // Half widths come off the centre-line distance: circles of radius 10 and 20 with centres 100
  // apart are 70 apart. The points in p stay on the centre lines or contours and are not moved to
  // the stroke edge. Overlapping strokes go negative and are reported as 0.
  double d = seg_sets(sa, sb, p) - ga.hw - gb.hw;
  *dist = d > 0 ? d : 0;
  if (pts) {
    pts[0] = {matx::round_half_away(p[0]), matx::round_half_away(p[1])};
    pts[1] = {matx::round_half_away(p[2]), matx::round_half_away(p[3])};
  }
  return MAT_OK;
}

int mat__dist_dist(const mat_shape_struc *a, const mat_shape_struc *b, double *dist) {
  return mat__dist(a, b, dist, nullptr);
}

} // extern "C"

// Prepared form of one shape for repeated mat__dist_geo_within calls. seg_box runs parallel to
// segs, and run_box[i] covers the segments from i * run onwards, so segs must not change once the
// boxes are built.
struct mat_dist_geo_struc {
  std::vector<dseg> segs;            // centre line or stroke, then the area's boundary
  std::vector<dbox> seg_box;         // box of each segment
  std::vector<dbox> run_box;         // box of each run of `run` segments
  int run = 1;
  double hw = 0;
  mat_cont_struc *area = nullptr;    // filled region (owned)
  ~mat_dist_geo_struc() { mat__cont_free(area); }
};

namespace {
// The pair test of mat__dist on one segment pair: crossing segments are at 0,
// otherwise the nearest of the four end points to the other segment.
double seg_pair(const dseg &s, const dseg &t) {
  if (crosses(s, t)) return 0;
  double best = INFINITY;
  const double ends[4][2] = {{s.x0, s.y0}, {s.x1, s.y1}, {t.x0, t.y0}, {t.x1, t.y1}};
  for (int k = 0; k < 4; k++) best = std::min(best, pt_seg(ends[k][0], ends[k][1], k < 2 ? t : s, nullptr, nullptr));
  return best;
}

// Squared gap between two boxes, 0 when they overlap or touch. No content of the boxes can be
// closer than this, so it is a valid lower bound for skipping pairs; gaps of 3 and 4 give 25.
double gap2(const dbox &a, const dbox &b) {
  double gx = std::max({0.0, a.x0 - b.x1, b.x0 - a.x1}), gy = std::max({0.0, a.y0 - b.y1, b.y0 - a.y1});
  return gx * gx + gy * gy;
}
} // namespace

extern "C" {

// On success the caller owns the result and releases it with mat__dist_geo_free; on failure *geo
// is null.
int mat__dist_geo_make(const mat_shape_struc *s, mat_dist_geo_struc **geo) {
  GEN_CHECK(GEN_PTR_OK(s) && GEN_PTR_OK(geo), MAT_ERR_INTERNAL);
  *geo = nullptr;
  auto *g = new (std::nothrow) mat_dist_geo_struc;
  if (!g) return MAT_ERR_MEM;
  dgeo d;
  if (int st = geo_of(s, d)) {
    delete g;
    return st;
  }
  g->segs = std::move(d.segs);
  g->hw = d.hw;
  g->area = d.area;
  // Ownership of the contour has moved to g; without this, the destructor of d would free it as
  // well.
  d.area = nullptr;
  if (g->area) area_segs(g->area, g->segs);
  size_t n = g->segs.size();
  g->seg_box.reserve(n);
  for (const dseg &e : g->segs)
    g->seg_box.push_back({std::min(e.x0, e.x1), std::min(e.y0, e.y1), std::max(e.x0, e.x1), std::max(e.y0, e.y1)});
  // Runs of about the square root of the edges: consecutive boundary edges lie
  // together, so a far run is skipped with one box test.
  g->run = std::max(8, static_cast<int>(std::sqrt(static_cast<double>(n))));
  for (size_t i = 0; i < n; i += static_cast<size_t>(g->run)) {
    dbox b = g->seg_box[i];
    for (size_t k = i + 1; k < std::min(n, i + static_cast<size_t>(g->run)); k++) {
      const dbox &e = g->seg_box[k];
      b = {std::min(b.x0, e.x0), std::min(b.y0, e.y0), std::max(b.x1, e.x1), std::max(b.y1, e.y1)};
    }
    g->run_box.push_back(b);
  }
  *geo = g;
  return MAT_OK;
}

void mat__dist_geo_free(mat_dist_geo_struc *geo) { delete geo; }

// Containment is checked last, when no pair has qualified. It counts as distance 0, so a negative
// limit still answers no.
int mat__dist_geo_within(const mat_dist_geo_struc *a, const mat_dist_geo_struc *b, double limit, int *within) {
  GEN_CHECK(GEN_PTR_OK(a) && GEN_PTR_OK(b) && GEN_PTR_OK(within), MAT_ERR_INTERNAL);
  *within = 0;
  // Same answer as mat__dist_dist(...) <= limit: the smallest pair distance is
  // below the limit exactly when some pair is, so the first such pair ends the
  // search, and pairs whose boxes are farther apart are never measured.
  double reach = limit + a->hw + b->hw + 1;
  // Box gaps ignore strokes, so reach adds both half widths, plus 1 unit of slack so that rounding
  // cannot skip a pair right at the limit. A non-finite reach turns skipping off, and a negative
  // one becomes 0, as squaring it would give a false positive reach.
  double reach2 = std::isfinite(reach) ? (reach > 0 ? reach * reach : 0) : INFINITY;
  size_t na = a->segs.size(), nb = b->segs.size();
  for (size_t ra = 0; ra < a->run_box.size(); ra++)
    for (size_t rb = 0; rb < b->run_box.size(); rb++) {
      if (gap2(a->run_box[ra], b->run_box[rb]) > reach2) continue;
      size_t ia = ra * static_cast<size_t>(a->run), ea = std::min(na, ia + static_cast<size_t>(a->run));
      size_t ib0 = rb * static_cast<size_t>(b->run), eb = std::min(nb, ib0 + static_cast<size_t>(b->run));
      for (; ia < ea; ia++)
        for (size_t ib = ib0; ib < eb; ib++) {
          if (gap2(a->seg_box[ia], b->seg_box[ib]) > reach2) continue;
          double d = seg_pair(a->segs[ia], b->segs[ib]) - a->hw - b->hw;
          if ((d > 0 ? d : 0) <= limit) {
            *within = 1;
            return MAT_OK;
          }
        }
    }
  // One shape inside the other's area is at distance 0.
  if (any_inside(b->segs, a->area) || any_inside(a->segs, b->area)) *within = 0 <= limit;
  return MAT_OK;
}

// Stroke width does not count towards the length. Shape types without a case here, circles among
// them, report 0 with MAT_OK.
int mat__query_shape_len(const mat_shape_struc *s, double *len) {
  GEN_CHECK(GEN_PTR_OK(s) && GEN_PTR_OK(len), MAT_ERR_INTERNAL);
  *len = 0;
  switch (s->type) {
  case MAT_SHAPE_SEG:
  case MAT_SHAPE_LINE:
    *len = std::hypot(double(s->seg.xe) - s->seg.xs, double(s->seg.ye) - s->seg.ys);
    return MAT_OK;
  case MAT_SHAPE_CURVE:
  case MAT_SHAPE_ARC: {
    double d = 0, a0 = 0, sw = 0;
    // The conversion takes a non-const shape, so it works on a copy.
    mat_shape_struc c = *s;
    mat__trans_curve_representation(0, &c, &d, &a0, &sw);
    *len = std::fabs(sw) * d / 2;
    return MAT_OK;
  }
  case MAT_SHAPE_PLINE:
    for (int i = 0; i + 1 < s->pline.n; i++)
      *len += std::hypot(double(s->pline.pts[i + 1].x) - s->pline.pts[i].x, double(s->pline.pts[i + 1].y) - s->pline.pts[i].y);
    return MAT_OK;
  default:
    return MAT_OK;
  }
}

// Moves end towards other by half_width, but never past other. From (0,0) towards (100,0), a half
// width of 30 gives (30,0) and 150 gives (100,0). Coinciding points have no direction, so end is
// returned. out may be the same object as end or other, since the differences are taken before it
// is written.
int mat__query_point_extr(const mat_point_struc *end, const mat_point_struc *other, int half_width, mat_point_struc *out) {
  GEN_CHECK(GEN_PTR_OK(end) && GEN_PTR_OK(other) && GEN_PTR_OK(out), MAT_ERR_INTERNAL);
  double dx = other->x - end->x, dy = other->y - end->y, l = std::hypot(dx, dy);
  if (l == 0) { *out = *end; return MAT_OK; }
  double k = half_width < l ? half_width / l : 1;
  out->x = matx::round_half_away(end->x + dx * k);
  out->y = matx::round_half_away(end->y + dy * k);
  return MAT_OK;
}
}
