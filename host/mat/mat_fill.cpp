// Fills and decompositions of contours: round-brush stroke fills (outline
// and raster strokes, leftovers with smaller brushes), hole-free pieces,
// convex pieces with an edge limit, and patterns clipped to an island.
// Booleans and offsets themselves are in mat_cop.cpp.
#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gen/gen.h"
#include "mat/mat_int.h"

using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

namespace {
// Paths of a contour in Clipper's sense (outer counter-clockwise), arcs
// flattened to tol.
Paths to_paths(const mat_cont_struc *c, double tol) {
  // Record 0 of a polygon is its header, so points start at record 1. Each start point is taken
  // and the path closes implicitly from last to first. A polygon that can't be flattened, or keeps
  // fewer than three points, is left out.
  Paths out;
  auto flat = [&](const mat_cont_struc *p) {
    mat_cont_struc *b = nullptr;
    if (mat__poly_break_curves(p, tol, &b)) return;
    Path q;
    for (int k = 1; k < b->nrec; k++) q.push_back(IntPoint(b[k].xs, b[k].ys));
    mat__poly_free(b);
    if (q.size() >= 3) out.push_back(q);
  };
  if (matx::is_poly(c)) {
    flat(c);
  } else {
    // Each polygon header holds its own record count, which is the hop to the next header. A count
    // of 0 or less hops one record, so the loop still advances.
    for (int i = 1; i < c->nrec; i += c[i].nrec > 0 ? c[i].nrec : 1)
      if (c[i].flags.type == MAT_REC_POLY) flat(c + i);
  }
  // normalise: even-odd for raw input, orientation (islands clockwise) otherwise
  ClipperLib::Clipper cl;
  cl.AddPaths(out, ClipperLib::ptSubject, true);
  Paths res;
  // Even-odd makes a contour nested in another a hole whatever direction it was drawn in. The
  // result has holes running opposite to outer contours, which paths_area and the non-zero fills
  // further down depend on.
  cl.Execute(ClipperLib::ctUnion, res, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  return res;
}

// Signed sum: holes run the other way and so subtract. A 10 x 10 square with a 4 x 4 hole gives
// 100 - 16 = 84.
double paths_area(const Paths &p) {
  double a = 0;
  for (const auto &q : p) a += ClipperLib::Area(q);
  return a;
}

// Positive d grows the region, negative d shrinks it, and parts narrower than twice the shrink
// vanish, so the result may be empty. With round joins only tol matters, as the allowed deviation
// of the arcs; the 2.0 is a miter limit.
Paths offset(const Paths &p, double d, double tol) {
  ClipperLib::ClipperOffset off(2.0, tol);
  off.AddPaths(p, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  Paths res;
  off.Execute(res, d);
  return res;
}

// Appends one stroke, doubling the array from 64 when it is full. The array is grown with realloc,
// so it must come from the malloc family, as in mat__fill_construct.
void add_trace(mat_fill_struc *f, int type, double xs, double ys, double xe, double ye, int width) {
  if (f->num_traces >= f->room) {
    int room = f->room ? f->room * 2 : 64;
    auto *n = static_cast<mat_trace_struc *>(std::realloc(f->traces, static_cast<size_t>(room) * sizeof(mat_trace_struc)));
    // On failure realloc leaves the old block valid, so traces and room change only after this
    // check and the strokes collected so far survive.
    if (!n) return;
    f->traces = n;
    f->room = room;
  }
  mat_trace_struc t{};
  t.type = type;
  t.xs = matx::round_half_away(xs);
  t.ys = matx::round_half_away(ys);
  t.xe = matx::round_half_away(xe);
  t.ye = matx::round_half_away(ye);
  t.width = width;
  f->traces[f->num_traces++] = t;
}

// Rotation of points by -angle before filling, and back.
void turn_paths(Paths &p, double deg) {
  if (deg == 0) return;
  // Turns about the origin, not the region's centre, so filler::trace can undo it with the
  // opposite angle alone. Rounding to integer coordinates moves a point by up to half a unit per
  // axis.
  double a = deg * M_PI / 180, c = std::cos(a), s = std::sin(a);
  for (auto &q : p)
    for (auto &pt : q) {
      double x = static_cast<double>(pt.X), y = static_cast<double>(pt.Y);
      pt.X = static_cast<cInt>(std::llround(x * c - y * s));
      pt.Y = static_cast<cInt>(std::llround(x * s + y * c));
    }
}

// Carries the parameters, the output and the back-turn through the recursion of run. Both pointers
// are borrowed and must outlive the filler. The default cosine 1 and sine 0 leave strokes
// unturned.
struct filler {
  const mat_fill_params_struc *prm;
  mat_fill_struc *fill;
  double cosa = 1, sina = 0;   // turn of the strokes back into place
  // Strokes are computed in the turned frame and rotated into place here. At 90 degrees the cosine
  // is 0 and the sine 1, so (10, 0) becomes (0, 10).
  void trace(double x0, double y0, double x1, double y1, int w) {
    double ax = x0 * cosa - y0 * sina, ay = x0 * sina + y0 * cosa;
    double bx = x1 * cosa - y1 * sina, by = x1 * sina + y1 * cosa;
    add_trace(fill, MAT_SHAPE_LINE, ax, ay, bx, by, w);
  }
  // A limit of 0 or less means no limit. Strokes that were in the fill before this run count
  // towards it too.
  bool full() const { return prm->max_strokes > 0 && fill->num_traces >= prm->max_strokes; }

  // Fills region with brush b: outline strokes along the region shrunk by
  // b/2, raster strokes inside, then what stays uncovered with smaller brushes.
  void run(const Paths &region, int b, int depth) {
    // The depth test bounds the recursion, which halves the brush at each level.
    if (region.empty() || b <= 0 || full() || depth > 12) return;
    double tol = prm->tolerance > 0 ? prm->tolerance : 254;
    // The core is where the brush centre may go without the brush leaving the region. Dividing by
    // 2.0 keeps the half unit of an odd width.
    Paths core = offset(region, -b / 2.0, tol / 4);
    int minb = prm->min_brush > 0 ? prm->min_brush : 1;
    if (core.empty()) {
      // The brush fits nowhere, so the same region is tried with half of it. With b = 100 and a
      // minimum of 30, 50 is tried; if that fails too, 25 is below the minimum and the region
      // stays unfilled.
      if (b / 2 >= minb) run(region, b / 2, depth + 1);
      return;
    }
    Paths covered;
    if (!prm->no_outline) {
      for (const auto &q : core) {
        for (size_t i = 0; i < q.size() && !full(); i++) {
          // The modulo joins the last point to the first, closing the outline. Strokes run along
          // the core, so their outer side reaches the region's edge.
          const IntPoint &a = q[i], &c = q[(i + 1) % q.size()];
          trace(static_cast<double>(a.X), static_cast<double>(a.Y), static_cast<double>(c.X), static_cast<double>(c.Y), b);
        }
      }
    }
    // raster strokes over the core
    double ov = prm->overlap > 0 && prm->overlap < 90 ? prm->overlap / 100.0 : 0.3;
    double step = b * (1 - ov);
    // Keeps the division by step below finite and the row count within reason for tiny brushes.
    if (step < 1) step = 1;
    cInt ymin = INT64_MAX, ymax = INT64_MIN;
    for (const auto &q : core)
      for (const auto &p : q) { ymin = std::min(ymin, p.Y); ymax = std::max(ymax, p.Y); }
    double h = static_cast<double>(ymax - ymin);
    int rows = static_cast<int>(std::ceil(h / step));
    if (rows < 1) rows = 1;
    // Rows are spread evenly, so the pitch never exceeds a step of at least 1 and the last stroke
    // lands on the top. A height of 250 with step 80 gives ceil(3.125) = 4 rows, pitch 62.5 and
    // five strokes, at 0 to 250.
    double pitch = rows > 0 ? h / rows : 0;
    for (int k = 0; k <= rows && !full(); k++) {
      double y = static_cast<double>(ymin) + k * pitch;
      // The end rows move half a unit inwards. Exactly at ymax no point lies above the line, so
      // the crossing test would find nothing and the top stroke would be lost.
      if (k == 0) y += 0.5;
      if (k == rows) y -= 0.5;
      std::vector<double> xs;
      for (const auto &q : core)
        for (size_t i = 0; i < q.size(); i++) {
          const IntPoint &a = q[i], &c = q[(i + 1) % q.size()];
          double y0 = static_cast<double>(a.Y), y1 = static_cast<double>(c.Y);
          // An edge counts only when its ends lie on different sides, with a point on the line
          // taken as below. This skips horizontal edges, so the division below never meets zero,
          // and makes the crossings of a closed path even in number.
          if ((y0 > y) == (y1 > y)) continue;
          xs.push_back(static_cast<double>(a.X) + (y - y0) / (y1 - y0) * static_cast<double>(c.X - a.X));
        }
      std::sort(xs.begin(), xs.end());
      // Sorted crossings alternate between entering and leaving the core. Crossings at 0, 30, 50
      // and 100, with a hole from 30 to 50, give strokes 0 to 30 and 50 to 100.
      for (size_t i = 0; i + 1 < xs.size(); i += 2) trace(xs[i], y, xs[i + 1], y, b);
    }
    // what the brush could not reach: fill it with half the brush
    if (b / 2 < minb) return;
    // Growing the core back by half the brush gives the area the brush can cover. It falls short
    // of the region in sharp corners and narrow necks, and the difference is what remains.
    Paths reach = offset(core, b / 2.0, tol / 4);
    ClipperLib::Clipper cl;
    cl.AddPaths(region, ClipperLib::ptSubject, true);
    cl.AddPaths(reach, ClipperLib::ptClip, true);
    Paths left;
    cl.Execute(ClipperLib::ctDifference, left, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    // Remainders up to a quarter of the smallest brush squared are ignored, otherwise slivers from
    // rounding would start further passes. With a minimum of 20 the remainder must exceed 100
    // square units.
    if (!left.empty() && std::fabs(paths_area(left)) > static_cast<double>(minb) * minb / 4) run(left, b / 2, depth + 1);
  }
};

// Hole-free pieces of normalised paths (outer counter-clockwise): split by a
// vertical cut through a hole until no piece has a hole.
void hole_free(const Paths &paths, std::vector<Path> &out, int depth) {
  ClipperLib::Clipper cl;
  cl.AddPaths(paths, ClipperLib::ptSubject, true);
  ClipperLib::PolyTree tree;
  cl.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  // These pointers refer into tree, which has to stay alive until the stack is empty.
  std::vector<const ClipperLib::PolyNode *> stack(tree.Childs.begin(), tree.Childs.end());
  while (!stack.empty()) {
    const ClipperLib::PolyNode *n = stack.back();
    stack.pop_back();
    // A contour without holes is finished. Past depth 64 the outer contour is put out as it
    // stands, which ends the recursion.
    if (n->Childs.empty() || depth > 64) {
      out.push_back(n->Contour);
      continue;
    }
    // the island and its holes; islands inside the holes go on their own
    Paths piece{n->Contour};
    for (const auto *h : n->Childs) {
      piece.push_back(h->Contour);
      for (const auto *inner : h->Childs) stack.push_back(inner);
    }
    const Path &hole = n->Childs[0]->Contour;
    cInt hx0 = INT64_MAX, hx1 = INT64_MIN;
    for (const auto &p : hole) { hx0 = std::min(hx0, p.X); hx1 = std::max(hx1, p.X); }
    // The cut runs through the middle of the first hole: a hole from x = 20 to 40 is cut at 30.
    // Each half then has that hole as a notch in its outline, and remaining holes are cut by the
    // recursive calls.
    cInt cx = hx0 + (hx1 - hx0) / 2;
    cInt y0 = INT64_MAX, y1 = INT64_MIN, x0 = INT64_MAX, x1 = INT64_MIN;
    for (const auto &p : n->Contour) {
      y0 = std::min(y0, p.Y); y1 = std::max(y1, p.Y);
      x0 = std::min(x0, p.X); x1 = std::max(x1, p.X);
    }
    // The halves reach one unit beyond the contour's box, so their outer sides never coincide with
    // its edges and only the line at cx cuts. Both halves share that line, leaving no gap between
    // them.
    Path left{IntPoint(x0 - 1, y0 - 1), IntPoint(cx, y0 - 1), IntPoint(cx, y1 + 1), IntPoint(x0 - 1, y1 + 1)};
    Path right{IntPoint(cx, y0 - 1), IntPoint(x1 + 1, y0 - 1), IntPoint(x1 + 1, y1 + 1), IntPoint(cx, y1 + 1)};
    for (const Path *half : {&left, &right}) {
      ClipperLib::Clipper c2;
      c2.AddPaths(piece, ClipperLib::ptSubject, true);
      c2.AddPath(*half, ClipperLib::ptClip, true);
      Paths part;
      // Non-zero filling keeps the holes empty because their direction is opposite to the outer
      // contour, giving winding number 0 inside them.
      c2.Execute(ClipperLib::ctIntersection, part, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
      if (!part.empty()) hole_free(part, out, depth + 1);
    }
  }
}

// Returns 0 on success and the new contour in cont, which the caller then owns. Coordinates are
// narrowed from Clipper's 64 bits to int.
int path_to_cont(const Path &p, mat_cont_struc **cont) {
  std::vector<mat_point_struc> pts;
  for (const auto &q : p) pts.push_back({static_cast<int>(q.X), static_cast<int>(q.Y)});
  return matx::points_to_cont(pts.data(), static_cast<int>(pts.size()), cont);
}

// Gives the caller an array with one new contour per converted piece. No pieces is a success with
// a null array. Release it with mat__fill_free_poly_list.
int list_out(const std::vector<Path> &pieces, mat_poly_list_struc *list) {
  list->polys = nullptr;
  list->num = 0;
  if (pieces.empty()) return MAT_OK;
  list->polys = static_cast<mat_cont_struc **>(gen__mem_calloc(pieces.size(), sizeof(mat_cont_struc *), 1, __FILE__, __LINE__));
  if (!list->polys) return MAT_ERR_MEM;
  for (const auto &p : pieces) {
    mat_cont_struc *c = nullptr;
    // num advances only for a converted piece, so the array has no null gaps below num.
    if (path_to_cont(p, &c) == 0) list->polys[list->num++] = c;
  }
  return MAT_OK;
}

// Twice the signed area of triangle o, a, b: positive for a counter-clockwise turn, 0 for
// collinear points. For (0,0), (4,0), (4,3) it is 4 * 3 - 0 * 4 = 12. The products are taken in
// double, since they could overflow a 64-bit integer.
double cross(const IntPoint &o, const IntPoint &a, const IntPoint &b) {
  return static_cast<double>(a.X - o.X) * static_cast<double>(b.Y - o.Y) -
         static_cast<double>(a.Y - o.Y) * static_cast<double>(b.X - o.X);
}

// Triangles of a simple counter-clockwise polygon by ear clipping.
void triangulate(Path p, std::vector<Path> &tris) {
  // drop collinear points
  for (size_t i = 0; p.size() > 3 && i < p.size();) {
    size_t a = (i + p.size() - 1) % p.size(), c = (i + 1) % p.size();
    // After an erase the next point sits at index i, so i moves on only when nothing was removed.
    if (cross(p[a], p[i], p[c]) == 0) p.erase(p.begin() + static_cast<long>(i));
    else i++;
  }
  // A pass removes one point or ends the loop; the guard is a further upper bound on the passes.
  size_t guard = 0;
  while (p.size() > 3 && guard++ < 100000) {
    bool cut = false;
    for (size_t i = 0; i < p.size(); i++) {
      size_t a = (i + p.size() - 1) % p.size(), c = (i + 1) % p.size();
      if (cross(p[a], p[i], p[c]) <= 0) continue;   // reflex
      bool inside = false;
      for (size_t k = 0; k < p.size() && !inside; k++) {
        if (k == a || k == i || k == c) continue;
        // The tests include equality, so a point on the ear's border blocks it too. Cutting there
        // could leave a remainder that touches itself.
        if (cross(p[a], p[i], p[k]) >= 0 && cross(p[i], p[c], p[k]) >= 0 && cross(p[c], p[a], p[k]) >= 0) inside = true;
      }
      if (inside) continue;
      // The triangle keeps the polygon's direction. Neighbours therefore run along their shared
      // edge in opposite directions, which merge_convex needs to find it.
      tris.push_back({p[a], p[i], p[c]});
      p.erase(p.begin() + static_cast<long>(i));
      cut = true;
      break;
    }
    if (!cut) break;   // degenerate: keep the rest as one piece
  }
  // Normally this is the last triangle; after an early stop it is the uncut remainder.
  if (p.size() >= 3) tris.push_back(p);
}

// Expects a counter-clockwise path, since a clockwise one shows negative turns and fails.
// Collinear points are accepted.
bool convex(const Path &p) {
  for (size_t i = 0; i < p.size(); i++)
    if (cross(p[i], p[(i + 1) % p.size()], p[(i + 2) % p.size()]) < 0) return false;
  return true;
}

// A convex outline of more than max_edges edges as slices of a fan from its
// first point: each slice is convex, has at most max_edges edges and shares
// its last edge from the first point with the next. Collinear points are
// dropped first (a slice through them would have no area).
void fan_split(Path p, int max_edges, std::vector<Path> &out) {
  for (size_t i = 0; p.size() > 3 && i < p.size();) {
    size_t a = (i + p.size() - 1) % p.size(), c = (i + 1) % p.size();
    if (cross(p[a], p[i], p[c]) == 0) p.erase(p.begin() + static_cast<long>(i));
    else i++;
  }
  // max_edges must be at least 3, otherwise the step span - 1 is 0 and the loop below never
  // advances. mat__decompose_convex ensures this before calling.
  const size_t n = p.size(), span = static_cast<size_t>(max_edges) - 1;   // points after p[0] per slice
  if (n <= static_cast<size_t>(max_edges)) {
    out.push_back(p);
    return;
  }
  // The step is one less than span, so a slice starts at the last point of the one before. With 10
  // points and max_edges 5, span is 4 and the slices are p0 with p1 to p4, p0 with p4 to p7, and
  // p0 with p7 to p9.
  for (size_t k = 1; k + 1 < n; k += span - 1) {
    Path slice{p[0]};
    for (size_t t = k; t < n && t < k + span; t++) slice.push_back(p[t]);
    out.push_back(slice);
    if (k + span >= n) break;
  }
}

// Joins neighbouring convex pieces while the union stays convex and within max_edges.
void merge_convex(std::vector<Path> &pieces, int max_edges) {
  // One merge ends all the inner loops and the search restarts, because the erase shifts the
  // indices and the new piece may fit neighbours that were refused before.
  bool merged = true;
  while (merged) {
    merged = false;
    for (size_t i = 0; i < pieces.size() && !merged; i++)
      for (size_t j = i + 1; j < pieces.size() && !merged; j++) {
        const Path &a = pieces[i], &b = pieces[j];
        // a shared edge: a[k]->a[k+1] equals b[m+1]->b[m]
        for (size_t k = 0; k < a.size() && !merged; k++) {
          const IntPoint &p0 = a[k], &p1 = a[(k + 1) % a.size()];
          for (size_t m = 0; m < b.size(); m++) {
            if (!(b[m] == p1 && b[(m + 1) % b.size()] == p0)) continue;
            Path u;
            // The joined outline goes round a from p1 to p0 and then through b's other points, so
            // the shared edge disappears. Two triangles give 3 + 3 - 2 = 4 points.
            for (size_t t = 0; t < a.size(); t++) u.push_back(a[(k + 1 + t) % a.size()]);   // p1 .. p0
            for (size_t t = 2; t < b.size(); t++) u.push_back(b[(m + t) % b.size()]);       // after p0 in b
            // remove collinear points
            for (size_t t = 0; u.size() > 3 && t < u.size();) {
              // Straight joints are removed before the edge count is checked. Two equal rectangles
              // side by side give 6 points, of which 2 are collinear, so the result counts as 4
              // edges.
              size_t pa = (t + u.size() - 1) % u.size(), pc = (t + 1) % u.size();
              if (cross(u[pa], u[t], u[pc]) == 0) u.erase(u.begin() + static_cast<long>(t));
              else t++;
            }
            if (convex(u) && (max_edges <= 0 || static_cast<int>(u.size()) <= max_edges)) {
              pieces[i] = u;
              pieces.erase(pieces.begin() + static_cast<long>(j));
              merged = true;
            }
            break;
          }
        }
      }
  }
}
} // namespace

extern "C" {

// With room 0 or less nothing is allocated and the first add_trace makes the array. Call this
// before mat__fill_contour, which appends to whatever the fill holds.
int mat__fill_construct(mat_fill_struc *fill, int room) {
  GEN_CHECK(GEN_PTR_OK(fill), MAT_ERR_INTERNAL);
  fill->num_traces = 0;
  fill->room = room > 0 ? room : 0;
  fill->traces = room > 0 ? static_cast<mat_trace_struc *>(std::calloc(static_cast<size_t>(room), sizeof(mat_trace_struc))) : nullptr;
  return MAT_OK;
}

// Frees the strokes but not the structure itself. The cleared fields make a second call harmless
// and let the fill be used again.
int mat__fill_destruct(mat_fill_struc *fill) {
  if (!fill) return MAT_OK;
  std::free(fill->traces);
  fill->traces = nullptr;
  fill->num_traces = fill->room = 0;
  return MAT_OK;
}

int mat__fill_contour(const mat_cont_struc *cont, mat_fill_struc *fill, const mat_fill_params_struc *prm) {
  GEN_CHECK(GEN_PTR_OK(fill) && GEN_PTR_OK(prm), MAT_ERR_INTERNAL);
  GEN_CHECK(matx::is_cont(cont) || matx::is_poly(cont), MAT_ERR_INTERNAL);
  if (prm->kind == 0) return MAT_OK;
  double tol = prm->tolerance > 0 ? prm->tolerance : 254;
  // Curves are flattened to a quarter of the tolerance, the same fraction run uses for its
  // offsets.
  Paths region = to_paths(cont, tol / 4);
  if (region.empty()) return MAT_OK;
  filler f{prm, fill};
  // Raster rows are always horizontal, so slanted strokes come from turning the region by -angle
  // and each stroke back by +angle. Whole turns skip this and its rounding.
  if (prm->angle % 360) {
    turn_paths(region, -prm->angle);
    double a = prm->angle * M_PI / 180;
    f.cosa = std::cos(a);
    f.sina = std::sin(a);
  }
  int b = prm->max_brush > 0 ? prm->max_brush : 10160;
  // Rounds the brush down to a multiple of the step: 1000 with step 300 gives 900. A step larger
  // than the brush gives 0, and the next line then goes back to max_brush.
  if (prm->brush_step > 1) b = b / prm->brush_step * prm->brush_step;
  if (b <= 0) b = prm->max_brush;
  // a brush no wider than the widest part of the region
  cInt x0 = INT64_MAX, x1 = INT64_MIN, y0 = INT64_MAX, y1 = INT64_MIN;
  for (const auto &q : region)
    for (const auto &p : q) { x0 = std::min(x0, p.X); x1 = std::max(x1, p.X); y0 = std::min(y0, p.Y); y1 = std::max(y1, p.Y); }
  // Measured after the turn, as the shorter side of the box in the stroke frame. The cast below
  // can't overflow, since span is smaller than the int b there.
  cInt span = std::min(x1 - x0, y1 - y0);
  if (b > span && span > 0) b = static_cast<int>(span);
  f.run(region, b, 0);
  return MAT_OK;
}

// The two unnamed parameters have no effect. The list is emptied before the contour is checked, so
// it can be freed after that error too. On success the caller owns the pieces.
int mat__fill_decompose(const mat_cont_struc *cont, int, int, mat_poly_list_struc *pieces) {
  GEN_CHECK(GEN_PTR_OK(pieces), MAT_ERR_INTERNAL);
  pieces->polys = nullptr;
  pieces->num = 0;
  GEN_CHECK(matx::is_cont(cont) || matx::is_poly(cont), MAT_ERR_INTERNAL);
  std::vector<Path> out;
  hole_free(to_paths(cont, 25), out, 0);
  return list_out(out, pieces);
}

// Gives the same pieces as mat__fill_decompose; the extra parameters don't change the result.
int mat__fill_decompose_controlled(const mat_cont_struc *cont, int a, int b, int, mat_poly_list_struc *pieces) {
  return mat__fill_decompose(cont, a, b, pieces);
}

// Frees the contours before the array that points to them, and leaves the list structure itself to
// the caller. It also serves lists from mat__decompose_convex.
int mat__fill_free_poly_list(mat_poly_list_struc *pieces) {
  if (!pieces) return MAT_OK;
  for (int i = 0; i < pieces->num; i++) mat__cont_free(pieces->polys[i]);
  gen__mem_free(pieces->polys, 1, __FILE__, __LINE__);
  pieces->polys = nullptr;
  pieces->num = 0;
  return MAT_OK;
}

int mat__decompose_convex(const mat_cont_struc *cont, int max_edges, int tol, mat_poly_list_struc *pieces) {
  GEN_CHECK(GEN_PTR_OK(pieces), MAT_ERR_INTERNAL);
  pieces->polys = nullptr;
  pieces->num = 0;
  GEN_CHECK(matx::is_cont(cont) || matx::is_poly(cont), MAT_ERR_INTERNAL);
  // No polygon has fewer than 3 edges, so limits of 1 and 2 are refused; 0 or less means no limit.
  if (max_edges > 0 && max_edges < 3) return MAT_ERR_ARG;
  std::vector<Path> free_pieces, out;
  hole_free(to_paths(cont, tol > 0 ? tol : 25), free_pieces, 0);
  for (auto &p : free_pieces) {
    // The turn tests in convex, triangulate and merge_convex take positive as a convex corner, so
    // the piece must run counter-clockwise.
    if (!ClipperLib::Orientation(p)) ClipperLib::ReversePath(p);
    if (convex(p)) {
      if (max_edges <= 0 || static_cast<int>(p.size()) <= max_edges) out.push_back(p);
      else fan_split(p, max_edges, out);   // no triangles to merge back: linear
      continue;
    }
    // A piece with reflex corners is cut into triangles first, then joined into larger convex
    // pieces within the limit.
    std::vector<Path> tris;
    triangulate(p, tris);
    merge_convex(tris, max_edges);
    for (auto &t : tris) out.push_back(t);
  }
  return list_out(out, pieces);
}

// Counterpart of mat__pat: the contents of each shape go first, then the array, which was
// allocated with malloc. The list structure stays with the caller.
int mat__shape_list_free(mat_shape_list_struc *list) {
  if (!list) return MAT_OK;
  for (int i = 0; i < list->num; i++) mat__shape_free(&list->shapes[i]);
  std::free(list->shapes);
  list->shapes = nullptr;
  list->num = 0;
  return MAT_OK;
}

// Repeats the pattern's elements over the island's box. Elements wholly inside go to inside,
// unclipped; border receives the clipped parts and the island's edges, each only if its option is
// set. The caller frees both lists with mat__shape_list_free.
int mat__pat(const mat_cont_struc *island, const mat_pat_struc *pat, const mat_pat_opts_struc *opts,
             mat_shape_list_struc *inside, mat_shape_list_struc *border, int) {
  GEN_CHECK(GEN_PTR_OK(pat) && GEN_PTR_OK(inside) && GEN_PTR_OK(border), MAT_ERR_INTERNAL);
  GEN_CHECK(matx::is_cont(island), MAT_ERR_INTERNAL);
  *inside = mat_shape_list_struc{nullptr, 0};
  *border = mat_shape_list_struc{nullptr, 0};
  if (pat->num_elems <= 0 || !pat->elems || pat->dx <= 0 || pat->dy <= 0) return MAT_ERR_ARG;
  std::vector<mat_shape_struc> in, bd;
  mat_limits_struc box;
  mat__cont_get_cont_limits(island, &box);
  if (box.xmin == MAT_LIMITS_EMPTY) return MAT_OK;
  Paths isl = to_paths(island, 25);
  int ox = opts ? opts->xorig : 0, oy = opts ? opts->yorig : 0;
  // Range of copies, where copy k is shifted by ox + k * dx. The extra copy at each end catches
  // elements that reach beyond their cell. For a box from 250 to 990 with origin 0 and dx 100, k
  // runs from 2 - 1 = 1 to 10 + 1 = 11. floor also rounds correctly left of the origin, where
  // integer division would round towards zero.
  long long kx0 = static_cast<long long>(std::floor((box.xmin - ox) / static_cast<double>(pat->dx))) - 1;
  long long kx1 = static_cast<long long>(std::ceil((box.xmax - ox) / static_cast<double>(pat->dx))) + 1;
  long long ky0 = static_cast<long long>(std::floor((box.ymin - oy) / static_cast<double>(pat->dy))) - 1;
  long long ky1 = static_cast<long long>(std::ceil((box.ymax - oy) / static_cast<double>(pat->dy))) + 1;
  if ((kx1 - kx0) * (ky1 - ky0) > 4000000) return MAT_ERR_ARG;   // a pattern far too fine for the island
  double isl_area = std::fabs(paths_area(isl));
  (void)isl_area;
  for (long long ky = ky0; ky <= ky1; ky++)
    for (long long kx = kx0; kx <= kx1; kx++) {
      mat_trans_struc t{};
      t.target_x = static_cast<int>(ox + kx * pat->dx);
      t.target_y = static_cast<int>(oy + ky * pat->dy);
      for (int e = 0; e < pat->num_elems; e++) {
        mat_shape_struc s;
        // Works on a copy, because the shift changes the shape in place and the pattern's element
        // is needed again for the next cell. From here on s must be either freed or handed to in.
        if (mat__shape_dup(&pat->elems[e], &s)) continue;
        mat__trans_shape(&s, &t);
        mat_limits_struc sb;
        mat__trans_shape_limits(&s, &sb);
        // A cheap box test that spares far-off elements the contour conversion and the Clipper
        // run.
        if (sb.xmin == MAT_LIMITS_EMPTY || sb.xmax < box.xmin || sb.xmin > box.xmax || sb.ymax < box.ymin ||
            sb.ymin > box.ymax) {
          mat__shape_free(&s);
          continue;
        }
        mat_cont_struc *sc = nullptr;
        if (mat__cont_shape(&s, &sc)) { mat__shape_free(&s); continue; }
        Paths sp = to_paths(sc, 25);
        mat__cont_free(sc);
        ClipperLib::Clipper cl;
        cl.AddPaths(sp, ClipperLib::ptSubject, true);
        cl.AddPaths(isl, ClipperLib::ptClip, true);
        Paths cut;
        cl.Execute(ClipperLib::ctIntersection, cut, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        double a_in = std::fabs(paths_area(cut)), a_all = std::fabs(paths_area(sp));
        if (cut.empty() || a_in <= 0) { mat__shape_free(&s); continue; }
        // The areas are compared with a small allowance because Clipper rounds intersection points
        // to integers. With a full area of 10000, a cut of 9999 still counts as wholly inside.
        if (a_in >= a_all * (1 - 1e-9) - 1) {
          // The list takes over what s owns, so s isn't freed on this path.
          in.push_back(s);   // wholly inside: the element as it is
          continue;
        }
        mat__shape_free(&s);
        if (!opts || !opts->clip) continue;
        for (const auto &q : cut) {
          mat_cont_struc *c = nullptr;
          if (path_to_cont(q, &c)) continue;
          mat_shape_struc cs{};
          cs.type = MAT_SHAPE_CONT;
          cs.cont.cont = c;
          cs.cont.id = -1;
          bd.push_back(cs);
        }
      }
    }
  if (opts && opts->border) {
    int npoly = 0;
    mat__cont_get_npoly(island, &npoly);
    for (int i = 0; i < npoly; i++) {
      const mat_cont_struc *p = nullptr;
      mat__cont_get_poly(island, i, &p);
      // Records 1 to nrec - 1 are the polygon's edges, and each becomes a shape of its own, placed
      // after the clipped parts. p points to the island's data and isn't freed.
      for (int k = 1; k < p->nrec; k++) {
        mat_shape_struc s;
        mat__cont_edge2shape(p + k, &s);
        mat__util_thick_edge(&s);
        bd.push_back(s);
      }
    }
  }
  // The shapes are copied byte by byte, so what they own passes to the list and the vector merely
  // drops its copies. An empty vector leaves the list null with num 0.
  auto out = [](std::vector<mat_shape_struc> &v, mat_shape_list_struc *l) {
    if (v.empty()) return MAT_OK;
    l->shapes = static_cast<mat_shape_struc *>(std::malloc(v.size() * sizeof(mat_shape_struc)));
    if (!l->shapes) return MAT_ERR_MEM;
    std::memcpy(l->shapes, v.data(), v.size() * sizeof(mat_shape_struc));
    l->num = static_cast<int>(v.size());
    return MAT_OK;
  };
  // A failure here returns at once, with border still empty.
  if (int s = out(in, inside)) return s;
  return out(bd, border);
}
}
