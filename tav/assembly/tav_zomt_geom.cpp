// Zomt writer, geometry: pad symbols, shapes, features, surfaces (with
// self-intersection repair and decomposition), polygons, arcs and texts into
// the file's primitives. Printing the primitives is the section writers' job.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "assembly/tav_zomt_int.h"
#include "dml/dml_fsym.h"
#include "tav_units.h"
#include "mat/mat.h"

namespace zomt {

// Appends, bounded by the list limit of the writer.
static int zomt_append(zomt_primitive_list &list, zomt_primitive_struc &&p) {
  if (list.size() >= 1000000)
    return gen__log_internal("((ullong)(_new_buf) > 1000)", __FILE__, __LINE__, ZOMT_ERR_GROW);
  // Spare capacity left over from building the points is released, since a list may hold up to a
  // million primitives that stay in memory together.
  p.pts.shrink_to_fit();
  list.push_back(std::move(p));
  return 0;
}

static int zomt_add_point(std::vector<zomt_point_struc> &pts, int x, int y) {
  if (pts.size() >= 1000000)
    return gen__log_internal("((ullong)(_new_buf) > 1000)", __FILE__, __LINE__, ZOMT_ERR_GROW);
  pts.push_back({x, y});
  return 0;
}

int zomt_shape_width(const mat_shape_struc *shape) {
  // The width is derived from its stored square and then made even by clearing the lowest bit, so
  // 7 becomes 6 and halves exactly. Other shapes have no stroke and give 0.
  if (shape->type == MAT_SHAPE_LINE || shape->type == MAT_SHAPE_ARC) return MAT_WIDTH(shape->seg.wsq) & ~1;
  return 0;
}

// ---- pad symbols ---------------------------------------------------------------------------------
enum { ZOMT_KIND_NONE = -1, ZOMT_KIND_ROUND, ZOMT_KIND_SQUARE, ZOMT_KIND_RECT, ZOMT_KIND_OBLONG, ZOMT_KIND_OTHER };

static int zomt_standard_kind(int sym, int *kind, int *w, int *h) {
  int found = 0;
  dml_fsymlib_struc d{};
  GEN_TRY(dml__fsymlib_sym2struc(sym, &found, &d));
  *kind = ZOMT_KIND_NONE;
  // NONE tells the caller that this is not a library standard and has to be examined as a user
  // symbol. OTHER, set below, is a standard symbol without a matching primitive. In both cases w
  // and h stay untouched.
  if (!found) return 0;
  switch (d.type) {
  case DML_FSYMLIB_TYPE_ROUND: *kind = ZOMT_KIND_ROUND; *w = *h = d.p[0]; break;
  case DML_FSYMLIB_TYPE_SQUARE: *kind = ZOMT_KIND_SQUARE; *w = *h = d.p[0]; break;
  case DML_FSYMLIB_TYPE_RECT: *kind = ZOMT_KIND_RECT; *w = d.p[0]; *h = d.p[1]; break;
  case DML_FSYMLIB_TYPE_OVAL: *kind = ZOMT_KIND_OBLONG; *w = d.p[0]; *h = d.p[1]; break;
  default: *kind = ZOMT_KIND_OTHER; break;
  }
  return 0;
}

// A user symbol placed as a pad: a rectangle, an oblong or a round when its
// outline is a rounded rectangle that the tolerance t allows; its centre.
static int zomt_user_kind(int sym, int orient, int x, int y, int t, int *kind, int *w, int *h, int *cx, int *cy) {
  *kind = ZOMT_KIND_OTHER;
  // A temporary pad with the real position and orientation is built, so the outline, its limits
  // and the centre come out directly in board coordinates, already turned.
  dml_feat_struc f{};
  f.flags.type = DML_F_TYPE_PAD;
  f.flags.sym_type = DML_F_SYM_LIB;
  f.flags.orient = (unsigned)orient;
  f.sym = sym;
  f.x = x;
  f.y = y;
  mat_shape_struc shape{};
  const int made = dml__f_2mat(&f, 0, &shape);
  // This counts as success with the kind left at OTHER; the centre is not changed. The feature
  // conversion later draws such a symbol from its strokes.
  if (made == MAT_ERR_GEOM) return 0;   // a symbol that encloses no area: unsupported
  GEN_TRY(made);
  // The early returns for outlines that don't fit leave only the lambda, so the shape is still
  // freed afterwards.
  int status = [&]() -> int {
    if (shape.type != MAT_SHAPE_CONT || !shape.cont.cont) return 0;
    mat_limits_struc box{};
    GEN_TRY(mat__cont_get_cont_limits(shape.cont.cont, &box));
    *cx = (int)(((long long)box.xmin + box.xmax) / 2);
    *cy = (int)(((long long)box.ymin + box.ymax) / 2);
    int is = 0, r = 0, rw = 0, rh = 0, corners[4] = {0, 0, 0, 0};
    double deviation = 0;
    GEN_TRY(mat__cont_is_round_rect_gen(shape.cont.cont, t, &is, &deviation, &r, &rw, &rh, corners));
    // An outline that strays more than ten times the tolerance from the ideal rounded rectangle is
    // left unsupported and will be written as a contour.
    if (deviation > 10.0 * t) return 0;
    const int c = r < t ? t : 0;
    int counted = 0;
    for (int k : corners) counted += k > c;
    if (!is || r <= t) {
      // In this branch a corner radius below the tolerance counts as a sharp corner and gives a
      // rectangle; anything else stays OTHER.
      if (r >= t) return 0;
      *kind = ZOMT_KIND_RECT;
      *w = rw;
      *h = rh;
      return 0;
    }
    // The radius must be half the shorter side, within t, and four corners must be rounded. With t
    // at 2, a 100 by 60 outline passes with radius 30, but radius 10 misses by 20 and stays OTHER.
    if (std::abs(r - std::min(rw, rh) / 2) >= t || counted < 4) return 0;
    if (std::abs(rw - rh) < t) {
      *kind = ZOMT_KIND_ROUND;
      *w = *h = 2 * r;
    } else {
      *kind = ZOMT_KIND_OBLONG;
      *w = rw;
      *h = rh;
    }
    return 0;
  }();
  mat__shape_free(&shape);
  return status;
}

int zomt_symbol_to_contour(int sym_type, int sym, int orient, int x, int y, zomt_primitive_struc *prim) {
  *prim = zomt_primitive_struc{};
  int kind = ZOMT_KIND_NONE, w = 0, h = 0;
  switch (sym_type) {
  case DML_F_SYM_ROUND: kind = ZOMT_KIND_ROUND; w = h = sym; break;
  case DML_F_SYM_SQUARE: kind = ZOMT_KIND_SQUARE; w = h = sym; break;
  case DML_F_SYM_LIB: GEN_TRY(zomt_standard_kind(sym, &kind, &w, &h)); break;
  default: return gen__log_internal("f_sym_type & 0", __FILE__, __LINE__, ZOMT_ERR_INTERNAL);
  }
  // This must be noted before zomt_user_kind overwrites kind, because both the letter below and
  // the handling of the turn depend on it.
  const bool user = kind == ZOMT_KIND_NONE;
  // The result is marked unsupported in advance, so each early return hands back a valid answer,
  // with S for a user symbol and O for another one. The mark is replaced only when a primitive has
  // been filled in.
  prim->type = ZOMT_PRIM_UNSUPPORTED;
  prim->text = user ? "S" : "O";
  if (orient == 7) return 0;
  // Only an odd remainder, such as orientation 1, 3 or 5, swaps width and height. The shapes built
  // below are symmetric about their centre, so nothing else of the orientation shows.
  int q = orient % 4;
  if (user) {
    // The outline is built turned already: the primitive keeps it as found.
    GEN_TRY(zomt_user_kind(sym, orient, x, y, state.db_per_unit, &kind, &w, &h, &x, &y));
    q = 0;
  }
  if (q % 2) std::swap(w, h);
  switch (kind) {
  case ZOMT_KIND_ROUND:
    prim->type = ZOMT_PRIM_ROUND;
    prim->x = x;
    prim->y = y;
    prim->r = w / 2;
    break;
  case ZOMT_KIND_SQUARE:
  case ZOMT_KIND_RECT:
    prim->type = ZOMT_PRIM_BLOCK;
    prim->w = w;
    prim->h = h;
    // A block is stored by its lower corner, not its centre: 60 by 40 at (100, 100) starts at (70,
    // 80).
    prim->x = x - w / 2;
    prim->y = y - h / 2;
    break;
  case ZOMT_KIND_OBLONG: {
    prim->type = ZOMT_PRIM_TRACK;
    // Track primitives carry twice the real width, as the lines below do. A 100 by 40 oblong at
    // the origin gets width 80 and runs from -30 to 30; its round ends add 20 on either side and
    // restore the length of 100.
    prim->width = 2 * std::min(w, h);
    const int d = std::abs(w - h) / 2;
    if (w >= h)
      prim->pts = {{x - d, y}, {x + d, y}};
    else
      prim->pts = {{x, y - d}, {x, y + d}};
    break;
  }
  default: return 0;
  }
  // The letter belongs to unsupported pads alone, so it is removed once the pad has a primitive.
  prim->text.clear();
  return 0;
}

// ---- points of polygons and arcs -------------------------------------------------------------------
int zomt_arc_to_points(int xs, int ys, int xe, int ye, int xc, int yc, int cw, std::vector<zomt_point_struc> &pts) {
  // The radius is measured at the start point; an end point that lies slightly off the circle
  // affects only the end angle.
  const double r = std::hypot((double)xs - xc, (double)ys - yc);
  double a0 = std::atan2((double)ys - yc, (double)xs - xc) * 180 / M_PI;
  double a1 = std::atan2((double)ye - yc, (double)xe - xc) * 180 / M_PI;
  if (cw) std::swap(a0, a1);   // the break runs counter-clockwise
  double *coords = nullptr;
  int n = 0;
  GEN_TRY(dml__trans_break_arc(xc, yc, r, a0, a1, &coords, &n));
  std::vector<zomt_point_struc> arc((size_t)n);
  // The coordinates arrive as one flat array of x and y pairs, and are rounded to whole database
  // units.
  for (int i = 0; i < n; i++) {
    arc[(size_t)i].x = (int)std::lround(coords[2 * i]);
    arc[(size_t)i].y = (int)std::lround(coords[2 * i + 1]);
  }
  gen__mem_free(coords, 1, __FILE__, __LINE__);
  // Reversing puts the points of a clockwise arc back in order from its start to its end, after
  // the angles were swapped above.
  if (cw) std::reverse(arc.begin(), arc.end());
  // When the arc continues an existing chain, the shared point is removed once, so that no
  // zero-length step remains between them.
  if (!pts.empty() && !arc.empty() && pts.back().x == arc.front().x && pts.back().y == arc.front().y) pts.pop_back();
  for (const auto &p : arc) GEN_TRY(zomt_add_point(pts, p.x, p.y));
  return 0;
}

static double zomt_sweep(const mat_cont_struc &e) {
  double a0 = std::atan2((double)e.ys - e.yc, (double)e.xs - e.xc);
  double a1 = std::atan2((double)e.ye - e.yc, (double)e.xe - e.xc);
  // The result is in radians, above 0. From 90 to 0 degrees, clockwise gives 90 and
  // counter-clockwise 270. Equal start and end give 0, which the loop below turns into a full
  // circle.
  double s = e.flags.dir ? a0 - a1 : a1 - a0;   // dir 1: clockwise
  while (s <= 0) s += 2 * M_PI;
  return s;
}

int zomt_poly_to_points(const mat_cont_struc *poly, std::vector<zomt_point_struc> &pts) {
  pts.clear();
  mat_limits_struc box{};
  GEN_TRY(mat__poly_get_limits(poly, &box));
  // A polygon smaller than five units in both directions collapses to a single point at the centre
  // of its box, so callers must accept a list of one. The sums use long long because two large
  // coordinates can overflow an int.
  if (std::max((long long)box.xmax - box.xmin, (long long)box.ymax - box.ymin) < 5LL * state.db_per_unit) {
    pts.push_back({(int)(((long long)box.xmin + box.xmax) / 2), (int)(((long long)box.ymin + box.ymax) / 2)});
    return 0;
  }
  // The divisor is 1 at accuracy 2, 8 at accuracy 1 and 64 at accuracy 0.
  const int k = zomt_ipow(8, 2 - params_state.accuracy);
  int nedges = 0;
  GEN_TRY(mat__poly_get_nedges(poly, &nedges));
  long long budget = nedges + 1;
  for (int i = 0; i < nedges; i++) {
    mat_cont_struc e{};
    GEN_TRY(mat__poly_get_edge(poly, i, &e));
    if (e.flags.type != MAT_REC_CURVE) continue;
    const double r = std::hypot((double)e.xs - e.xc, (double)e.ys - e.yc);
    // Each curve adds its sweep in degrees times its radius in mils, divided by k. A quarter arc
    // of 10 mils adds 900 at accuracy 2 and 14 at accuracy 0.
    budget += (long long)(zomt_sweep(e) * 180 / M_PI * r / k / TAV_DB_PER_MIL);
  }
  // The chord tolerance is 0.1 mil at the finest accuracy.
  double tol = 0.1 / k * TAV_DB_PER_MIL;
  for (int attempt = 0; attempt < 4; attempt++, tol *= 0.25) {
    mat_cont_struc *broken = nullptr;
    GEN_TRY(mat__poly_break_curves(poly, tol, &broken));
    pts.clear();
    int n = 0, status = mat__poly_get_nedges(broken, &n);
    for (int i = 0; status == 0 && i < n; i++) {
      mat_cont_struc e{};
      status = mat__poly_get_edge(broken, i, &e);
      if (status) break;
      // After the curves are broken, only straight edges may remain. Anything else is an internal
      // error, reported through status so that the broken copy is still freed.
      if (e.flags.type != MAT_REC_SEG) {
        status = gen__log_internal("(((mat_cont_struc *) (edge))->flags.type) & 0", __FILE__, __LINE__,
                                   ZOMT_ERR_INTERNAL);
        break;
      }
      // A point is added only if it differs from the one before, so joined edges share their
      // corner and zero-length edges vanish. A closed outline repeats its first point at the end:
      // a square gives five points.
      if (pts.empty() || pts.back().x != e.xs || pts.back().y != e.ys) pts.push_back({e.xs, e.ys});
      if (pts.back().x != e.xe || pts.back().y != e.ye) pts.push_back({e.xe, e.ye});
    }
    mat__poly_free(broken);
    GEN_TRY(status);
    if ((long long)pts.size() <= budget) break;
  }
  return 0;
}

// ---- surfaces ------------------------------------------------------------------------------------
static int zomt_polygon_primitive(const mat_cont_struc *poly, bool hole, int w, zomt_primitive_list &list) {
  int nedges = 0;
  GEN_TRY(mat__poly_get_nedges(poly, &nedges));
  // An island made of one edge can only be a full circle, so that edge must be a curve that ends
  // where it starts. It is written as a thin ring with r2 a little below r. A hole made of one
  // edge goes on as an ordinary polygon.
  if (!hole && nedges == 1) {
    mat_cont_struc e{};
    GEN_TRY(mat__poly_get_edge(poly, 0, &e));
    GEN_CHECK(e.flags.type == MAT_REC_CURVE, ZOMT_ERR_INTERNAL);
    GEN_CHECK(e.xs == e.xe && e.ys == e.ye, ZOMT_ERR_INTERNAL);
    const double d = 2 * std::hypot((double)e.xs - e.xc, (double)e.ys - e.yc);
    zomt_primitive_struc p;
    p.type = ZOMT_PRIM_CIRCLE;
    p.x = e.xc;
    p.y = e.yc;
    p.r = (int)(d / 2);
    p.r2 = (int)(d / 2 - 2 / state.scale);
    return zomt_append(list, std::move(p));
  }
  zomt_primitive_struc p;
  p.type = ZOMT_PRIM_POLYGON;
  // Values below 1 mean no outline width; others are doubled, as for tracks.
  p.width = w >= 1 ? 2 * w : 0;
  GEN_TRY(zomt_poly_to_points(poly, p.pts));
  return zomt_append(list, std::move(p));
}

int zomt_surface_to_primitives(const mat_cont_struc *cont, zomt_primitive_list &list, int w) {
  int holes = 0, islands = 0;
  GEN_TRY(mat__cont_holes_isls(cont, &holes, &islands));
  const bool decompose = holes > 0 && params_state.surface_holes == 0;
  mat_cont_struc *fixed = nullptr;
  // The search for self-intersections is made only for surfaces with holes, whichever way the
  // holes are written afterwards.
  if (holes > 0) {
    int crossing = 0;
    GEN_TRY(mat__sip_find_self_inter(cont, &crossing));
    if (crossing) {
      // The repair changes the contour, which belongs to the caller, so it works on a copy. The
      // copy is used from here on and must be freed on each path out.
      GEN_TRY(mat__cont_dup_fn(cont, &fixed, __FILE__, __LINE__));
      int ok = 0;
      int status = mat__sip_fix(&fixed, &ok);
      if (status == 0 && !ok) {
        gen__log_write_severity(4, "SIP could not be fixed.\n");
        status = mat__sip_fix_tol(&fixed, 5 * state.db_per_unit, &ok);
        gen__log_write_severity(2, "SIP tolerance fix code: %d\n", ok);
      }
      if (status) {
        if (fixed) mat__cont_free(fixed);
        return gen__log_status_check(status, __FILE__, __LINE__);
      }
      if (fixed) cont = fixed;
    }
  }
  // The size on entry is remembered so that a failure can take back the pieces of this surface and
  // leave the caller's earlier primitives in place.
  const size_t first = list.size();
  int status = 0;
  if (decompose) {
    mat_poly_list_struc pieces{};
    status = mat__fill_decompose_controlled(cont, 0, 0, 1, &pieces);
    for (int i = 0; status == 0 && i < pieces.num; i++) {
      // Each piece of the decomposition carries its outline as polygon 0 and is written as an
      // island.
      const mat_cont_struc *poly = nullptr;
      status = mat__cont_get_poly(pieces.polys[i], 0, &poly);
      if (status == 0) status = zomt_polygon_primitive(poly, false, w, list);
    }
    mat__fill_free_poly_list(&pieces);
  } else {
    int *order = nullptr, count = 0;
    // The contour's polygons are written in the sorted order, not in storage order. A polygon with
    // dir clear is a hole. The order array is owned here and freed below, after a failure too.
    status = mat__cont_get_sorted_poly(cont, &order, &count);
    for (int i = 0; status == 0 && i < count; i++) {
      const mat_cont_struc *poly = nullptr;
      status = mat__cont_get_poly(cont, order[i], &poly);
      if (status == 0) status = zomt_polygon_primitive(poly, !poly->flags.dir, w, list);
    }
    gen__mem_free(order, 1, __FILE__, __LINE__);
  }
  if (fixed) mat__cont_free(fixed);
  if (status) list.resize(first);
  return status;
}

// ---- shapes and features ---------------------------------------------------------------------------
static int zomt_points_primitive(int type, int width, std::vector<zomt_point_struc> &&pts, zomt_primitive_list &list) {
  zomt_primitive_struc p;
  p.type = type;
  p.width = width;
  p.pts = std::move(pts);
  return zomt_append(list, std::move(p));
}

int zomt_shape_to_primitives(const mat_shape_struc *s, zomt_primitive_list &list, bool outline) {
  mat_limits_struc box{};
  GEN_TRY(mat__trans_shape_limits(s, &box));
  // The ring thickness for outlines is a twenty-fifth of the shorter side, at most 40640 units. A
  // shorter side of 50000 gives 2000, while 2540000 would give 101600 and is capped. It has no
  // effect unless outline is set.
  const int t = (int)std::min(std::min((long long)box.xmax - box.xmin, (long long)box.ymax - box.ymin) / 25, 40640LL);
  zomt_primitive_struc p;
  switch (s->type) {
  case MAT_SHAPE_POINT:
    p.type = ZOMT_PRIM_ROUND;
    p.x = s->pnt.x;
    p.y = s->pnt.y;
    return zomt_append(list, std::move(p));
  case MAT_SHAPE_SEG:
    return zomt_points_primitive(ZOMT_PRIM_POLYGON, 0, {{s->seg.xs, s->seg.ys}, {s->seg.xe, s->seg.ye}}, list);
  case MAT_SHAPE_CURVE:
  case MAT_SHAPE_ARC: {
    std::vector<zomt_point_struc> pts;
    // Curves and arcs are broken into the same points. A curve has no stroke and becomes a polygon
    // of width 0, an arc becomes a track with its doubled width.
    GEN_TRY(zomt_arc_to_points(s->seg.xs, s->seg.ys, s->seg.xe, s->seg.ye, s->seg.xc, s->seg.yc, s->seg.cw, pts));
    if (s->type == MAT_SHAPE_CURVE) return zomt_points_primitive(ZOMT_PRIM_POLYGON, 0, std::move(pts), list);
    return zomt_points_primitive(ZOMT_PRIM_TRACK, 2 * zomt_shape_width(s), std::move(pts), list);
  }
  case MAT_SHAPE_LINE:
    return zomt_points_primitive(ZOMT_PRIM_TRACK, 2 * zomt_shape_width(s),
                                 {{s->seg.xs, s->seg.ys}, {s->seg.xe, s->seg.ye}}, list);
  case MAT_SHAPE_CIRCLE:
    p.x = s->circle.xc;
    p.y = s->circle.yc;
    p.r = s->circle.r;
    p.type = outline ? ZOMT_PRIM_CIRCLE : ZOMT_PRIM_ROUND;
    // The outline of a circle is a ring whose outer edge is the true radius and whose inner edge
    // lies t further in.
    if (outline) p.r2 = s->circle.r - t;
    return zomt_append(list, std::move(p));
  case MAT_SHAPE_SQUARE:
  case MAT_SHAPE_RECT: {
    // An outlined rectangle goes through the surface conversion, which draws its edge with t as
    // the width. The temporary contour is freed before the status is returned.
    if (outline) {
      mat_cont_struc *cont = nullptr;
      GEN_TRY(mat__cont_shape(s, &cont));
      int status = zomt_surface_to_primitives(cont, list, t);
      mat__cont_free(cont);
      return status;
    }
    p.type = ZOMT_PRIM_BLOCK;
    if (s->type == MAT_SHAPE_SQUARE) {
      // A square is given by its centre and half its side, a block by its corner and full sides:
      // centre (50, 50) with half side 20 becomes corner (30, 30) and sides of 40.
      p.x = s->square.xc - s->square.hs;
      p.y = s->square.yc - s->square.hs;
      p.w = p.h = 2 * s->square.hs;
    } else {
      p.x = s->rect.x;
      p.y = s->rect.y;
      p.w = s->rect.w;
      p.h = s->rect.h;
    }
    return zomt_append(list, std::move(p));
  }
  case MAT_SHAPE_PLINE: {
    std::vector<zomt_point_struc> pts;
    for (int i = 0; i < s->pline.n; i++) GEN_TRY(zomt_add_point(pts, s->pline.pts[i].x, s->pline.pts[i].y));
    return zomt_points_primitive(ZOMT_PRIM_POLYGON, 0, std::move(pts), list);
  }
  // Passing -1 gives the polygons of a surface a width of 0.
  case MAT_SHAPE_CONT: return zomt_surface_to_primitives(s->cont.cont, list, -1);
  default: return gen__log_internal("shape->type & 0", __FILE__, __LINE__, ZOMT_ERR_INTERNAL);
  }
}

// A pad of a symbol that encloses no area (drawn with strokes only): the
// symbol's own shapes, placed as the pad stands.
static int zomt_symbol_shapes_to_primitives(const dml_feat_struc *f, zomt_primitive_list &list) {
  mat_shape_struc *shapes = nullptr;
  int count = 0;
  GEN_TRY(dml__fsym_pad_2mat(f, &shapes, &count));
  int status = 0;
  // The loop runs to the end after a failure too: conversion stops, but each remaining shape still
  // has to be freed.
  for (int i = 0; i < count; i++) {
    if (status == 0) status = zomt_shape_to_primitives(&shapes[i], list, false);
    mat__shape_free(&shapes[i]);
  }
  gen__mem_free(shapes, 1, __FILE__, __LINE__);
  return status;
}

int zomt_feature_to_primitives(const dml_feat_struc *f, zomt_primitive_list &list) {
  if (f->flags.type == DML_F_TYPE_PAD) {
    zomt_primitive_struc p;
    GEN_TRY(zomt_symbol_to_contour(f->flags.sym_type, f->sym, f->flags.orient, f->x, f->y, &p));
    // A pad without a primitive of its own is not an error here; it falls through and is converted
    // from its full outline like other features.
    if (p.type != ZOMT_PRIM_UNSUPPORTED) return zomt_append(list, std::move(p));
  }
  mat_shape_struc shape{};
  const int made = dml__f_2mat_special(f, &shape);
  // A library symbol without an area has no outline to convert, so its strokes are used instead.
  // The same status for any other feature is a failure.
  if (made == MAT_ERR_GEOM && f->flags.type == DML_F_TYPE_PAD && f->flags.sym_type == DML_F_SYM_LIB)
    return zomt_symbol_shapes_to_primitives(f, list);
  GEN_TRY(made);
  int status = zomt_shape_to_primitives(&shape, list, false);
  mat__shape_free(&shape);
  return status;
}

int zomt_limits_to_primitives(int xmin, int ymin, int xmax, int ymax, zomt_primitive_list &list) {
  // The first corner is repeated as the fifth point, which closes the rectangle.
  return zomt_points_primitive(ZOMT_PRIM_POLYGON, 0,
                               {{xmin, ymin}, {xmax, ymin}, {xmax, ymax}, {xmin, ymax}, {xmin, ymin}}, list);
}

// ---- texts ---------------------------------------------------------------------------------------
int zomt_text_to_primitives(const dml_feat_struc *f, zomt_primitive_list &list) {
  // Unlike the other conversions, this one empties the list first, so primitives gathered before
  // the call are lost.
  list.clear();
  GEN_CHECK(f->flags.type == DML_F_TYPE_TEXT && f->text != nullptr, ZOMT_ERR_INTERNAL);
  zomt_primitive_struc p;
  p.type = ZOMT_PRIM_TEXT;
  p.x = f->x;
  p.y = f->y;
  GEN_TRY(dml__f_get_rotation_degrees(f, &p.angle));
  p.align = 6;
  p.mirror = f->flags.mirror ? 1 : 2;
  p.text = f->text->string ? f->text->string : "";
  // A text of a single character is matched by its ysize, a longer one by its xsize. Both are
  // compared with the widths stored in font_sizes.
  const int size = p.text.size() == 1 ? f->text->ysize : f->text->xsize;
  int best = -1;
  long long best_d = 0;
  // The nearest stored size is taken, and a tie goes to the earlier entry. With sizes 101600 and
  // 111760, a text of 108000 is 6400 and 3760 away and gets font 2. The list is filled by
  // zomt_write_fonts, so FONTS must be written before texts are converted.
  for (size_t i = 0; i < state.font_sizes.size() && i < 50 && state.font_sizes[i] != 0; i++) {
    const long long d = std::llabs((long long)state.font_sizes[i] - size);
    if (best < 0 || d < best_d) {
      best = (int)i;
      best_d = d;
    }
  }
  // Font records count from 1; with no sizes stored, best stays -1 and the font is 0.
  p.font = best + 1;
  return zomt_append(list, std::move(p));
}

} // namespace zomt
