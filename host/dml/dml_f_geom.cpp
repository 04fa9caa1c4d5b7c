// Features and geometry: features as shapes and outlines (symbols swept
// along lines and arcs, placed pads, texts), shapes and fill traces as
// features, point-list surfaces, legal arcs, anchor points, diagonal-line
// breaking and surface fills. Layer-wide operations are in dml_fglobal.cpp.
#include <polyclipping/clipper.hpp>

#include <cmath>
#include <cstring>
#include <vector>

#include "dml/dml_feat_int.h"
#include "gen/gen.h"
#include "mat/mat_int.h"

using dmlf::rnd;

namespace dmlf {
// Declared ahead because the two outline routes call each other: sweep_symbol asks for a symbol's
// outline, and sym_outline comes back to sweep_symbol through dml__fglobal_contourize_one and
// dml__f_2mat when that symbol itself holds lines or arcs drawn with a library symbol.
int sym_outline(int sym_lyr, mat_cont_struc **cont);   // below
}

namespace {
// Number of sym_outline calls in progress. Every path that raises it must lower it again, or later
// outlines would be refused as nested too deeply.
int depth = 0;

// Hands the contour pointer itself to the shape, without a copy, so the caller must not free c
// once this returns.
int cont_shape_out(mat_cont_struc *c, mat_shape_struc *s) {
  std::memset(s, 0, sizeof *s);
  s->type = MAT_SHAPE_CONT;
  s->cont.cont = c;
  s->cont.id = -1;
  return 0;
}

// Runs ops (taking their contours) into one contour; *out null when empty.
int run_ops(std::vector<mat_cop_struc> &ops, mat_cont_struc **out) {
  *out = nullptr;
  // No operations is a success with a null contour, so callers have to test the pointer as well as
  // the status.
  if (ops.empty()) return 0;
  mat_shape_struc res{};
  int s = mat__cop_do(ops.data(), static_cast<int>(ops.size()), &res, 0);
  // The operands are released whether or not the operation succeeded, and the vector is then
  // emptied so that nobody can release them a second time.
  mat__cop_free(ops.data(), static_cast<int>(ops.size()));
  ops.clear();
  if (s) return s;
  if (res.type == MAT_SHAPE_CONT) *out = res.cont.cont;
  return 0;
}

// The symbol outline swept along a polyline (Minkowski sum of polygons).
int sweep_symbol(int sym, const std::vector<mat_point_struc> &pts, mat_cont_struc **out) {
  *out = nullptr;
  mat_cont_struc *sc = nullptr;
  if (int s = dmlf::sym_outline(sym, &sc)) return s;
  if (!sc) return MAT_ERR_GEOM;
  // flatten the symbol outline's islands and sweep each
  mat_cont_struc *flat = nullptr;
  ClipperLib::Paths all;
  int npoly = 0;
  mat__cont_get_npoly(sc, &npoly);
  ClipperLib::Path path;
  for (const auto &p : pts) path.push_back(ClipperLib::IntPoint(p.x, p.y));
  for (int i = 0; i < npoly; i++) {
    const mat_cont_struc *poly = nullptr;
    mat__cont_get_poly(sc, i, &poly);
    if (!poly->flags.dir) continue;   // holes of a symbol are filled by the sweep
    // Curves become chords here because Clipper works on straight edges only. An island that
    // cannot be broken is skipped and the others are still swept.
    if (mat__poly_break_curves(poly, 254, &flat)) continue;
    ClipperLib::Path pat;
    // Record 0 is the polygon's header and holds no vertex, so a square with nrec 5 gives the
    // points of records 1 to 4.
    for (int k = 1; k < flat->nrec; k++) pat.push_back(ClipperLib::IntPoint(flat[k].xs, flat[k].ys));
    mat__poly_free(flat);
    flat = nullptr;
    ClipperLib::Paths sol;
    // A single point has no segment to sweep along, so the pattern is just shifted: its vertex
    // (10, 0) at path point (100, 50) becomes (110, 50).
    if (path.size() == 1) {
      ClipperLib::Path moved = pat;
      for (auto &q : moved) { q.X += path[0].X; q.Y += path[0].Y; }
      sol.push_back(moved);
    } else {
      // The last argument marks the path as open; with true, the sweep would also run from the
      // last point back to the first.
      ClipperLib::MinkowskiSum(pat, path, sol, false);
    }
    for (auto &q : sol) all.push_back(q);
  }
  mat__cont_free(sc);
  if (all.empty()) return MAT_ERR_GEOM;
  ClipperLib::Clipper cl;
  cl.AddPaths(all, ClipperLib::ptSubject, true);
  ClipperLib::Paths res;
  // The non-zero rule merges the overlapping sweeps of several islands into one area, where an
  // even-odd rule would cut holes at the overlaps.
  cl.Execute(ClipperLib::ctUnion, res, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  mat_cont_struc *c = matx::new_cont(16);
  if (!c) return MAT_ERR_MEM;
  for (auto &r : res) {
    std::vector<mat_point_struc> q;
    for (auto &ip : r) q.push_back({static_cast<int>(ip.X), static_cast<int>(ip.Y)});
    mat_cont_struc *pc = nullptr;
    if (matx::points_to_cont(q.data(), static_cast<int>(q.size()), &pc)) continue;
    const mat_cont_struc *pp = nullptr;
    mat__cont_get_poly(pc, 0, &pp);
    mat_cont_struc *copy = nullptr;
    mat__cont_dup_fn(pp, &copy, __FILE__, __LINE__);
    copy->flags.type = MAT_REC_POLY;
    if (!ClipperLib::Orientation(r)) {   // a hole of the union
      // The polygon is reversed only if it is still marked as an island, so that it ends with dir
      // 0, the value by which the loop over symbol polygons above recognises a hole.
      if (copy->flags.dir) mat__poly_change_dir(copy);
      copy->flags.dir = 0;
    }
    mat__cont_add_poly(&c, copy);
    mat__cont_free(copy);
    mat__cont_free(pc);
  }
  // Only the header record is left when no ring could be turned into a polygon.
  if (c->nrec <= 1) { mat__cont_free(c); return MAT_ERR_GEOM; }
  if (int s = mat__cont_make_inh(&c)) { mat__cont_free(c); return s; }
  if (!c) return MAT_ERR_GEOM;
  *out = c;
  return 0;
}

// Replaces an arc by a chain of chords that sweep_symbol can follow. The radius is measured at the
// start point only; inner points are found by turning from the start angle by equal parts of the
// signed sweep.
void arc_points(const dml_feat_struc *f, std::vector<mat_point_struc> &pts) {
  mat_cont_struc e{};
  e.flags.type = MAT_REC_CURVE;
  e.flags.dir = f->flags.cw;
  e.xs = f->xs; e.ys = f->ys; e.xe = f->xe; e.ye = f->ye; e.xc = f->xc; e.yc = f->yc;
  double r = std::hypot(static_cast<double>(f->xs) - f->xc, static_cast<double>(f->ys) - f->yc);
  double sw = matx::edge_sweep(e);
  // A chord spanning the angle t leaves the arc by r * (1 - cos(t / 2)), so the step that keeps
  // this at 254 is 2 * acos(1 - 254 / r). With r = 25400 and a quarter turn the step is about
  // 0.283 radians, and 1.571 / 0.283 rounds up to 6 chords. Small radii take a fixed 4, since
  // below 127 the argument of acos would fall under -1.
  int n = r > 254 ? static_cast<int>(std::ceil(std::fabs(sw) / (2 * std::acos(1 - 254.0 / r)))) : 4;
  if (n < 2) n = 2;
  if (n > 20000) n = 20000;
  double a0 = std::atan2(static_cast<double>(f->ys) - f->yc, static_cast<double>(f->xs) - f->xc);
  pts.push_back({f->xs, f->ys});
  for (int k = 1; k < n; k++) {
    double a = a0 + sw * k / n;
    pts.push_back({rnd(f->xc + r * std::cos(a)), rnd(f->yc + r * std::sin(a))});
  }
  // Both ends are pushed as given rather than computed, so rounding cannot pull the chain away
  // from the feature's end points.
  pts.push_back({f->xe, f->ye});
}

// Breaks the text into simpler features, turns each into a contour and unites them through
// run_ops. A text that draws nothing gives success with a null contour.
int text_outline(const dml_feat_struc *f, mat_cont_struc **out) {
  *out = nullptr;
  dml_feat_struc *pieces = nullptr;
  int n = 0;
  if (int s = dml__f_break(f, 0, &pieces, &n)) return s;
  std::vector<mat_cop_struc> ops;
  int st = 0;
  for (int i = 0; i < n && !st; i++) {
    mat_cop_struc o{};
    o.op = MAT_COP_ADD;
    st = dml__f_2mat(&pieces[i], 0, &o.shape);
    if (!st && o.shape.type != MAT_SHAPE_CONT) st = mat__cont_shape2(&o.shape);
    // A piece without area is dropped and the text goes on without it; any other error stays in st
    // and ends the loop.
    if (st) { mat__shape_free(&o.shape); if (st == MAT_ERR_GEOM) st = 0; continue; }
    ops.push_back(o);
  }
  dml__f_free(pieces, n);
  gen__mem_free(pieces, 1, __FILE__, __LINE__);
  // run_ops is not reached on this path, so the contours collected so far have to be released
  // here.
  if (st) { mat__cop_free(ops.data(), static_cast<int>(ops.size())); return st; }
  return run_ops(ops, out);
}
} // namespace

namespace dmlf {

// Outline of a symbol layer around its origin: its features in order
// (negative ones cut), nested symbols included.
int sym_outline(int sym, mat_cont_struc **cont) {
  *cont = nullptr;
  lstore *s = store(sym, true);
  if (!s) return store_fail(sym);
  if (!is_sym_layer(sym)) return DML_ERR_ID;
  sympay *p = sym_payload(sym, true);
  // A standard symbol whose layer has no records yet is drawn first, so that the loop below has
  // features to read.
  if (p->standard && s->live == 0 && s->recs.empty()) {
    if (int st = std_sym_draw(sym)) return st;
  }
  // Tested before the increment, so this return leaves the count balanced. It also ends the
  // recursion of a symbol that contains itself.
  if (depth > 32) return DML_ERR_ARG;
  depth++;
  std::vector<mat_cop_struc> ops;
  int st = 0;
  for (size_t i = 0; i < s->recs.size() && !st; i++) {
    if (rec_deleted(s->recs[i])) continue;
    dml_feat_struc f;
    rec_to_feat(*s, s->recs[i], static_cast<int>(i), &f, true);
    mat_cop_struc o{};
    // Operations keep the order of the records: a negative feature cuts what was drawn before it,
    // and a later positive one can cover the cut again.
    o.op = f.flags.polarity ? MAT_COP_SUB : MAT_COP_ADD;
    mat_cont_struc *c = nullptr;
    int r = dml__fglobal_contourize_one(sym, &f, &c);
    if (r == MAT_ERR_GEOM) continue;   // nothing drawn (a line of width 0)
    // Leaves by break rather than return because the depth count must still be lowered and the
    // collected operands released.
    if (r) { st = r; break; }
    o.shape.type = MAT_SHAPE_CONT;
    o.shape.cont.cont = c;
    ops.push_back(o);
  }
  depth--;
  if (st) { mat__cop_free(ops.data(), static_cast<int>(ops.size())); return st; }
  return run_ops(ops, cont);
}

} // namespace dmlf

extern "C" {

// Mode 1 gives the bare geometry, a segment, curve or point without width; other modes give the
// drawn shape. Surfaces and texts become contours in either case. A contour in the result belongs
// to the caller, who has to free the shape.
int dml__f_2mat(const dml_feat_struc *f, int mode, mat_shape_struc *shape) {
  if (!GEN_PTR_OK(f) || !GEN_PTR_OK(shape)) return DML_ERR_ARG;
  std::memset(shape, 0, sizeof *shape);
  const auto &fl = f->flags;
  switch (fl.type) {
  case DML_F_TYPE_LINE:
  case DML_F_TYPE_ARC: {
    bool arc = fl.type == DML_F_TYPE_ARC;
    if (mode == 1 || fl.sym_type != DML_F_SYM_LIB) {
      shape->type = mode == 1 ? (arc ? MAT_SHAPE_CURVE : MAT_SHAPE_SEG) : (arc ? MAT_SHAPE_ARC : MAT_SHAPE_LINE);
      shape->seg.xs = f->xs; shape->seg.ys = f->ys; shape->seg.xe = f->xe; shape->seg.ye = f->ye;
      if (arc) { shape->seg.xc = f->xc; shape->seg.yc = f->yc; shape->seg.cw = fl.cw; }
      // Width and square flag share one field; dml__f_from_mat takes them apart again with
      // MAT_WIDTH and MAT_SQUARE.
      if (mode != 1) shape->seg.wsq = MAT_WSQ(f->sym, fl.sym_type == DML_F_SYM_SQUARE);
      return 0;
    }
    // A library symbol has no stroke shape of its own, so the line or arc becomes the contour its
    // outline covers on the way.
    std::vector<mat_point_struc> pts;
    if (arc) arc_points(f, pts);
    else { pts.push_back({f->xs, f->ys}); pts.push_back({f->xe, f->ye}); }
    mat_cont_struc *c = nullptr;
    if (int s = sweep_symbol(f->sym, pts, &c)) return s;
    return cont_shape_out(c, shape);
  }
  case DML_F_TYPE_PAD: {
    if (mode == 1) {
      shape->type = MAT_SHAPE_POINT;
      shape->pnt.x = f->xs;
      shape->pnt.y = f->ys;
      return 0;
    }
    if (fl.sym_type == DML_F_SYM_ROUND) {
      shape->type = MAT_SHAPE_CIRCLE;
      // Integer halving: a size of 255 gives radius 127, which dml__f_from_mat turns back into
      // 254.
      shape->circle.xc = f->xs; shape->circle.yc = f->ys; shape->circle.r = f->sym / 2;
      return 0;
    }
    // Quarter turns and mirroring leave a centred square unchanged, so orientation can be ignored
    // here. A freely turned square goes on to the contour route below, as do library symbols.
    if (fl.sym_type == DML_F_SYM_SQUARE && fl.orient != DML_F_ORIENT_FREE) {
      shape->type = MAT_SHAPE_SQUARE;
      shape->square.xc = f->xs; shape->square.yc = f->ys; shape->square.hs = f->sym / 2;
      return 0;
    }
    mat_cont_struc *c = nullptr;
    if (int s = dml__fglobal_contourize_sym(f->sym, f, &c, nullptr)) return s;
    if (!c) return MAT_ERR_GEOM;
    return cont_shape_out(c, shape);
  }
  case DML_F_TYPE_SURFACE: {
    if (!GEN_PTR_OK(f->cont)) return DML_ERR_ARG;
    mat_cont_struc *c = nullptr;
    // The shape gets its own copy, so freeing it leaves the feature's surface intact.
    if (int s = mat__cont_dup_fn(f->cont, &c, __FILE__, __LINE__)) return s;
    return cont_shape_out(c, shape);
  }
  case DML_F_TYPE_TEXT: {
    if (!GEN_PTR_OK(f->text)) return DML_ERR_ARG;
    mat_cont_struc *c = nullptr;
    if (int s = text_outline(f, &c)) return s;
    if (!c) return MAT_ERR_GEOM;
    return cont_shape_out(c, shape);
  }
  default:
    return DML_ERR_ARG;
  }
}

int dml__f_2mat_special(const dml_feat_struc *f, mat_shape_struc *shape) {
  if (!GEN_PTR_OK(f) || !GEN_PTR_OK(shape)) return DML_ERR_ARG;
  // At a quarter turn a rectangle's sides stay parallel to the axes, so its limits are exactly its
  // outline and the cheaper rectangle shape can replace a contour. A free angle would make the
  // limits larger than the pad.
  if (f->flags.type == DML_F_TYPE_PAD && f->flags.sym_type == DML_F_SYM_LIB && f->flags.orient != DML_F_ORIENT_FREE) {
    dml_fsymlib_struc d;
    int found = 0;
    if (dml__fsymlib_sym2struc(f->sym, &found, &d) == 0 && found && d.type == DML_FSYMLIB_TYPE_RECT) {
      mat_limits_struc b;
      if (int st = dml__f_limits(f, &b)) return st;
      return mat__trans_limits2rect(&b, shape);
    }
  }
  return dml__f_2mat(f, 0, shape);
}

// The feature is wiped without freeing what it held, so pass one that owns no contour or text. A
// surface result owns a newly built contour.
int dml__f_from_mat(const mat_shape_struc *s, int, dml_feat_struc *f) {
  if (!GEN_PTR_OK(s) || !GEN_PTR_OK(f)) return DML_ERR_ARG;
  std::memset(static_cast<void *>(f), 0, sizeof *f);
  f->ind = -1;
  switch (s->type) {
  case MAT_SHAPE_SEG:
  case MAT_SHAPE_LINE:
  case MAT_SHAPE_CURVE:
  case MAT_SHAPE_ARC: {
    bool arc = s->type == MAT_SHAPE_CURVE || s->type == MAT_SHAPE_ARC;
    bool wide = s->type == MAT_SHAPE_LINE || s->type == MAT_SHAPE_ARC;
    f->flags.type = arc ? DML_F_TYPE_ARC : DML_F_TYPE_LINE;
    // The square flag survives only on wide lines; arcs come out round whatever the shape says.
    f->flags.sym_type = wide && MAT_SQUARE(s->seg.wsq) && !arc ? DML_F_SYM_SQUARE : DML_F_SYM_ROUND;
    f->sym = wide ? MAT_WIDTH(s->seg.wsq) : 0;
    f->xs = s->seg.xs; f->ys = s->seg.ys; f->xe = s->seg.xe; f->ye = s->seg.ye;
    if (arc) { f->xc = s->seg.xc; f->yc = s->seg.yc; f->flags.cw = s->seg.cw ? 1 : 0; }
    return 0;
  }
  case MAT_SHAPE_POINT:
    f->flags.type = DML_F_TYPE_PAD;
    f->xs = s->pnt.x; f->ys = s->pnt.y;
    return 0;
  case MAT_SHAPE_CIRCLE:
    f->flags.type = DML_F_TYPE_PAD;
    f->sym = 2 * s->circle.r;
    f->xs = s->circle.xc; f->ys = s->circle.yc;
    return 0;
  case MAT_SHAPE_SQUARE:
    f->flags.type = DML_F_TYPE_PAD;
    f->flags.sym_type = DML_F_SYM_SQUARE;
    f->sym = 2 * s->square.hs;
    f->xs = s->square.xc; f->ys = s->square.yc;
    return 0;
  case MAT_SHAPE_RECT:
  case MAT_SHAPE_CONT:
  case MAT_SHAPE_PLINE: {
    mat_cont_struc *c = nullptr;
    if (int st = mat__cont_shape(s, &c)) return st;
    f->flags.type = DML_F_TYPE_SURFACE;
    f->cont = c;
    return 0;
  }
  default:
    return DML_ERR_ARG;
  }
}

int dml__f_from_trace(const mat_trace_struc *t, int, dml_feat_struc *f) {
  if (!GEN_PTR_OK(t) || !GEN_PTR_OK(f)) return DML_ERR_ARG;
  // Polarity is the one input taken from f, saved here because the memset would erase it. The
  // caller must therefore set it before the call.
  dml_f_flags_struc keep = f->flags;
  std::memset(static_cast<void *>(f), 0, sizeof *f);
  f->ind = -1;
  f->flags.polarity = keep.polarity;
  f->flags.type = t->type == MAT_SHAPE_ARC ? DML_F_TYPE_ARC : DML_F_TYPE_LINE;
  f->sym = t->width;
  f->xs = t->xs; f->ys = t->ys; f->xe = t->xe; f->ye = t->ye;
  if (t->type == MAT_SHAPE_ARC) { f->xc = t->xc; f->yc = t->yc; f->flags.cw = t->cw ? 1 : 0; }
  return 0;
}

int dml__f_create_lsurface(dml_feat_struc *f, const mat_point_struc *pts, int n) {
  if (!GEN_PTR_OK(f) || !GEN_PTR_OK(pts)) return DML_ERR_ARG;
  std::memset(static_cast<void *>(f), 0, sizeof *f);
  f->ind = -1;
  // A repeated closing point is dropped: five points whose last equals the first are passed on as
  // four.
  if (n > 1 && pts[0].x == pts[n - 1].x && pts[0].y == pts[n - 1].y) n--;
  mat_cont_struc *c = nullptr;
  if (int s = matx::points_to_cont(pts, n, &c)) return s;
  f->flags.type = DML_F_TYPE_SURFACE;
  f->cont = c;
  return 0;
}

// An arc that cannot be made legal is still a success: the function returns 0 with count and legal
// at 0, so callers must test legal. Otherwise exactly one shape is written.
int dml__f_legal_shape(const mat_dcurve_struc *a, mat_shape_struc *shapes, int *count, int *legal) {
  if (!GEN_PTR_OK(a) || !GEN_PTR_OK(shapes) || !GEN_PTR_OK(count) || !GEN_PTR_OK(legal)) return DML_ERR_ARG;
  *count = 0;
  *legal = 0;
  double vals[6] = {a->xs, a->ys, a->xe, a->ye, a->xc, a->yc};
  // The bound of 2.0e9 lies inside the int range, so the coordinates can be rounded to int;
  // infinities and NaN are refused as well.
  for (double v : vals)
    if (!std::isfinite(v) || std::fabs(v) > 2.0e9) return 0;
  std::memset(&shapes[0], 0, sizeof shapes[0]);
  int xs = rnd(a->xs), ys = rnd(a->ys), xe = rnd(a->xe), ye = rnd(a->ye);
  double r0 = std::hypot(a->xs - a->xc, a->ys - a->yc), r1 = std::hypot(a->xe - a->xc, a->ye - a->yc);
  if (r0 < 0.5 && r1 < 0.5) return 0;
  double cx = a->xc, cy = a->yc;
  double chord = std::hypot(a->xe - a->xs, a->ye - a->ys);
  // Example: start (0, 0), end (8, 0) and centre (7, 2.4) have radii 7.4 and 2.6. The mean is 5,
  // half the chord is 4, so the centre moves to height 3 above the middle of the chord, at (4, 3).
  // A closed arc, with chord 0, has no bisector and keeps its centre.
  if (std::fabs(r0 - r1) > 1e-6 && chord > 0) {
    // move the centre onto the bisector of the ends, keeping its side and the mean radius
    double mx = (a->xs + a->xe) / 2, my = (a->ys + a->ye) / 2;
    double ux = -(a->ye - a->ys) / chord, uy = (a->xe - a->xs) / chord;
    double side = (cx - mx) * ux + (cy - my) * uy >= 0 ? 1 : -1;
    double r = (r0 + r1) / 2;
    // No circle through both ends can have a radius below half the chord; the clamp keeps rounding
    // from producing one.
    if (r < chord / 2) r = chord / 2;
    double h = std::sqrt(std::fmax(0.0, r * r - chord * chord / 4));
    cx = mx + side * h * ux;
    cy = my + side * h * uy;
  }
  mat_shape_struc &s = shapes[0];
  s.seg.xs = xs; s.seg.ys = ys; s.seg.xe = xe; s.seg.ye = ye;
  s.seg.wsq = MAT_WSQ(a->width, a->square);
  s.seg.xc = rnd(cx); s.seg.yc = rnd(cy);
  s.seg.cw = a->cw ? 1 : 0;
  // an arc flatter than half a database unit is a line
  double r = std::hypot(xs - cx, ys - cy);
  // Height of the arc over its chord. For chord 100, radius 5000 gives 0.25 and becomes a line,
  // while radius 1000 gives about 1.25 and stays an arc. With chord 0 the radius is used instead.
  double sag = chord > 0 ? r - std::sqrt(std::fmax(0.0, r * r - chord * chord / 4)) : r;
  s.type = (chord > 0 && sag < 0.5) ? MAT_SHAPE_LINE : MAT_SHAPE_ARC;
  *count = 1;
  *legal = 1;
  return 0;
}

int dml__f_anchor_point(const dml_feat_struc *f, mat_point_struc *p) {
  if (!GEN_PTR_OK(f) || !GEN_PTR_OK(p)) return DML_ERR_ARG;
  if (f->flags.type == DML_F_TYPE_SURFACE) {
    mat_limits_struc b;
    if (int s = mat__cont_get_cont_limits(f->cont, &b)) return s;
    // Summed as long long because two large int limits can overflow when added.
    p->x = static_cast<int>((static_cast<long long>(b.xmin) + b.xmax) / 2);
    p->y = static_cast<int>((static_cast<long long>(b.ymin) + b.ymax) / 2);
    return 0;
  }
  p->x = f->xs;
  p->y = f->ys;
  return 0;
}

int dml__fglobal_contourize_one(int, const dml_feat_struc *f, mat_cont_struc **cont) {
  if (!GEN_PTR_OK(f) || !GEN_PTR_OK(cont)) return DML_ERR_ARG;
  *cont = nullptr;
  mat_shape_struc s;
  if (int st = dml__f_2mat(f, 0, &s)) return st;
  mat_cont_struc *c = nullptr;
  int st = s.type == MAT_SHAPE_CONT ? 0 : mat__cont_shape(&s, &c);
  // The contour is moved out and the pointer cleared before mat__shape_free, which would otherwise
  // release what is about to be returned.
  if (s.type == MAT_SHAPE_CONT) { c = s.cont.cont; s.cont.cont = nullptr; }
  mat__shape_free(&s);
  if (st) return st;
  int type = 0;
  mat__cont_get_type(c, &type);
  if (type != MAT_CONT_INH) {
    if (int r = mat__cont_make_inh(&c)) { mat__cont_free(c); return r; }
    if (!c) return MAT_ERR_GEOM;   // the outline encloses nothing
  }
  *cont = c;
  return 0;
}

// Builds the symbol's outline about the origin, then mirrors, turns and moves it to the pad.
// Without a pad the transform is the neutral one and the outline stays at the origin. The caller
// owns the result.
int dml__fglobal_contourize_sym(int sym, const dml_feat_struc *pad, mat_cont_struc **cont, mat_cont_struc **cont2) {
  if (!GEN_PTR_OK(cont)) return DML_ERR_ARG;
  *cont = nullptr;
  if (cont2) *cont2 = nullptr;
  dml_feat_struc at{};
  if (GEN_PTR_OK(pad)) at = *pad;
  at.flags.sym_type = DML_F_SYM_LIB;
  at.sym = sym;
  mat_trans_struc t;
  dmlf::pad_trans(&at, &t);
  mat_cont_struc *c = nullptr;
  // Looks at the caller's pad, not at the local copy, whose symbol type has just been overwritten.
  if (GEN_PTR_OK(pad) && pad->flags.sym_type != DML_F_SYM_LIB) {
    // a round or square symbol given by its size
    mat_shape_struc s{};
    if (pad->flags.sym_type == DML_F_SYM_ROUND) { s.type = MAT_SHAPE_CIRCLE; s.circle.r = sym / 2; }
    else { s.type = MAT_SHAPE_SQUARE; s.square.hs = sym / 2; }
    if (int st = mat__cont_shape(&s, &c)) return st;
  } else {
    if (!dmlf::is_sym_layer(sym)) return DML_ERR_ID;
    if (int st = dmlf::sym_outline(sym, &c)) return st;
    // A symbol that draws nothing is a success with a null contour; dml__f_2mat turns that into
    // MAT_ERR_GEOM.
    if (!c) return 0;
  }
  mat__cont_trans(c, &t);
  *cont = c;
  return 0;
}
}
