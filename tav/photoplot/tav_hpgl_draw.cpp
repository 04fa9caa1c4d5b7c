// HP-GL writer, drawing one collected feature: pen width, lines (stroked or
// as outline polygons), pads (wedge and rectangle fills), arcs and surfaces in
// polygon mode. The page layout, the pens and the files are in tav_hpgl.cpp.
#include <cmath>
#include <cstdarg>

#include "gen/gen.h"
#include "photoplot/tav_hpgl.h"
#include "tav_writer.h"

namespace {

constexpr double kNarrowMm = 0.35;    // data width below which HP-GL/2 strokes lines
constexpr int kMaxPolyEdges = 4096;   // largest polygon a plotter takes
constexpr int kEdgeTol = 5080;        // edges within 0.5 mil of a line are one edge

double degrees(double rad) { return rad * 180.0 / M_PI; }

bool narrow(int width) { return width * 25.4 / HPGL_DB_PER_INCH < kNarrowMm; }

// A pen move: written only when the pen is not already there.
void move_to(hpgl_out_struc *o, int x, int y, const char *fmt) {
  if (x == o->last_x && y == o->last_y) return;
  hpgl_put(o, fmt, o->px(x), o->py(y));
}

// Signed sweep of an arc shape, degrees (counter-clockwise positive).
int sweep_of(mat_shape_struc *arc, double *sweep) {
  double diameter = 0, start = 0, rad = 0;
  GEN_TRY(mat__trans_curve_representation(0, arc, &diameter, &start, &rad));
  *sweep = degrees(rad);
  return 0;
}

void set_pen_width(const dml_feat_struc *f, hpgl_out_struc *o) {
  o->cur_sym = f->flags.sym_type;
  if (f->sym == o->cur_width) return;
  double mm = f->sym * o->scale * 25.4;
  if (o->format == HPGL_FORMAT_1) hpgl_put(o, "PT%.1lf\n", mm);
  else hpgl_put(o, "PW%.3lf\n", mm);
  o->cur_width = f->sym;
}

// The outline of a line or arc drawn with its symbol, as one filled polygon.
int write_feature_polygon(const dml_feat_struc *f, hpgl_out_struc *o) {
  mat_shape_struc shape{};
  GEN_TRY(dml__f_2mat(f, 0, &shape));
  mat_cont_struc *cont = nullptr;
  int s = mat__cont_shape(&shape, &cont);
  mat__shape_free(&shape);
  if (s) {
    mat__cont_free(cont);
    return gen__log_status_check(s, __FILE__, __LINE__);
  }
  const mat_cont_struc *poly = nullptr;
  int n = 0;
  s = mat__cont_get_first_poly(cont, &poly);
  if (!s) s = mat__poly_get_nedges(poly, &n);
  for (int i = 0; !s && i < n; i++) {
    mat_cont_struc e{};
    if ((s = mat__poly_get_edge(poly, i, &e))) break;
    if (i == 0) {
      move_to(o, e.xs, e.ys, "PU;PA%.2lf,%.2lf\n");
      hpgl_put(o, "PM0;\n");
    }
    if (e.flags.type != MAT_REC_CURVE) {
      hpgl_put(o, "PD;PA%.2lf,%.2lf\n", o->px(e.xe), o->py(e.ye));
      continue;
    }
    mat_shape_struc arc{};
    double sweep = 0;
    if ((s = mat__cont_edge2shape(&e, &arc)) || (s = sweep_of(&arc, &sweep))) break;
    int parts = std::fabs(std::fabs(sweep) - 360.0) < 1e-9 ? 2 : 1;
    for (int k = 0; k < parts; k++)
      hpgl_put(o, "PD;AA%.2lf,%.2lf,%.2lf\n", o->px(e.xc), o->py(e.yc), sweep / parts);
  }
  mat__cont_free(cont);
  if (s) return gen__log_status_check(s, __FILE__, __LINE__);
  hpgl_put(o, "PM2;FP;\n");
  // The polygon leaves the pen at its own first point, not at the feature's end.
  o->last_x = o->last_y = HPGL_NO_POS;
  return 0;
}

int write_line(const dml_feat_struc *f, hpgl_out_struc *o) {
  set_pen_width(f, o);
  int x1 = f->xs, y1 = f->ys, x2 = f->xe, y2 = f->ye;
  int sym = f->flags.sym_type;
  bool stroked = o->format == HPGL_FORMAT_2 && narrow(o->cur_width);
  if (stroked) {
    if (sym == DML_F_SYM_SQUARE) {
      int h = f->sym / 2;
      if (x1 == x2) {
        x1 -= h;
        x2 += h;
        if (y1 > y2) { y1 += h; y2 -= h; } else if (y1 < y2) { y1 -= h; y2 += h; }
      } else if (y1 == y2) {
        y1 -= h;
        y2 += h;
        if (x1 > x2) { x1 += h; x2 -= h; } else if (x1 < x2) { x1 -= h; x2 += h; }
      }
      o->cur_width = f->sym + h;
    }
    move_to(o, x1, y1, "PU;PA%.1lf,%.1lf\n");
    if (sym == DML_F_SYM_ROUND) {
      if (o->line_attr != 1) hpgl_put(o, "LA1,4,2,6\n");
      o->line_attr = 1;
      hpgl_put(o, "PD;PA%.1lf,%.1lf\n", o->px(x2), o->py(y2));
      o->last_x = x2;
      o->last_y = y2;
    } else if (sym == DML_F_SYM_SQUARE) {
      if (o->line_attr != 2) hpgl_put(o, "LA1,2,2,6\n");
      o->line_attr = 2;
      hpgl_put(o, "PU;PA%.1lf,%.1lf", o->px(x1), o->py(y1));
      hpgl_put(o, "RA%.1lf,%.1lf\n", o->px(x2), o->py(y2));
      // RA leaves the pen at the corner it started from.
      o->last_x = x1;
      o->last_y = y1;
    } else {
      tav_writer_log("ERROR", GEN_MSG("tav_hpgl", 951, "illegal symbol type - %d"), sym);
      return gen__log_internal("sym_type & 0", __FILE__, __LINE__, HPGL_ERR_INTERNAL);
    }
  }
  if (!stroked || !narrow(o->cur_width)) GEN_TRY(write_feature_polygon(f, o));
  return 0;
}

int write_pad(const dml_feat_struc *f, hpgl_out_struc *o) {
  if (f->flags.sym_type == DML_F_SYM_ROUND) {
    move_to(o, f->xs, f->ys, "PU;PA%.1lf,%.1lf\n");
    hpgl_put(o, "WG%.1lf,0,360\n", o->plen(f->sym / 2.0));
    o->last_x = f->xs;
    o->last_y = f->ys;
    return 0;
  }
  GEN_CHECK(f->flags.sym_type == DML_F_SYM_SQUARE, HPGL_ERR_INTERNAL);   // "sym_type & 0"
  int h = f->sym / 2, x = f->xs - h, y = f->ys - h;
  hpgl_put(o, "PU;PA%.1lf,%.1lf", o->px(x), o->py(y));
  hpgl_put(o, "RA%.1lf,%.1lf\n", o->px(x + f->sym), o->py(y + f->sym));
  o->last_x = x;   // RA leaves the pen at the corner it started from
  o->last_y = y;
  return 0;
}

int write_arc(const dml_feat_struc *f, hpgl_out_struc *o) {
  set_pen_width(f, o);
  move_to(o, f->xs, f->ys, "PU;PA%.1lf,%.1lf\n");
  mat_shape_struc shape{};
  GEN_TRY(dml__f_2mat(f, 0, &shape));
  GEN_CHECK(shape.type == MAT_SHAPE_ARC, HPGL_ERR_INTERNAL);
  double diameter = 0, start = 0, sweep = 0;
  GEN_TRY(mat__trans_curve_representation(0, &shape, &diameter, &start, &sweep));
  if (o->format == HPGL_FORMAT_2) {
    hpgl_put(o, "PD;AA%.1lf,%.1lf,%.1lf\n", o->px(f->xc), o->py(f->yc), degrees(sweep));
    o->last_x = f->xe;
    o->last_y = f->ye;
    return 0;
  }
  if (f->xs != f->xe || f->ys != f->ye) return write_feature_polygon(f, o);
  // A full circle: two half arcs, each its own outline.
  int r = gen__round_int_near(diameter / 2.0);
  dml_feat_struc half = *f;
  half.cont = nullptr;
  half.text = nullptr;
  half.xs = f->xc; half.ys = f->yc + r; half.xe = f->xc; half.ye = f->yc - r;
  GEN_TRY(write_feature_polygon(&half, o));
  half.xs = f->xc; half.ys = f->yc - r; half.xe = f->xc; half.ye = f->yc + r;
  return write_feature_polygon(&half, o);
}

// One edge shape of a polygon definition; the first of a polygon opens it.
void write_shape(const mat_shape_struc &e, double sweep, hpgl_out_struc *o, bool first_in_poly, bool first_poly) {
  if (first_in_poly) {
    if (!first_poly) hpgl_put(o, "PM1;\n");
    hpgl_put(o, "PU;PA%.2lf,%.2lf\n", o->px(e.seg.xs), o->py(e.seg.ys));
    if (first_poly) hpgl_put(o, "PM0;\n");
  }
  if (e.type == MAT_SHAPE_SEG) hpgl_put(o, "PD;PA%.2lf,%.2lf\n", o->px(e.seg.xe), o->py(e.seg.ye));
  else hpgl_put(o, "PD;AA%.2lf,%.2lf,%.2lf\n", o->px(e.seg.xc), o->py(e.seg.yc), sweep);
}

int write_edge_shape(mat_shape_struc &e, hpgl_out_struc *o, bool first_in_poly, bool first_poly) {
  double sweep = 0;
  if (e.type == MAT_SHAPE_CURVE) GEN_TRY(sweep_of(&e, &sweep));
  else if (e.type != MAT_SHAPE_SEG) return 0;
  write_shape(e, sweep, o, first_in_poly, first_poly);
  return 0;
}

// The edges of one polygon of a surface (a full circle as two half arcs).
int write_contour_edges(const mat_cont_struc *poly, hpgl_out_struc *o, bool first_poly) {
  mat_shape_struc *shapes = nullptr;
  int n = 0;
  int s = mat__cont_edges2shapes(poly, kEdgeTol, &shapes, &n);
  if (!s && n <= 0) s = gen__log_internal("num_e > 0", __FILE__, __LINE__, HPGL_ERR_INTERNAL);
  if (!s && n == 1 && shapes[0].type == MAT_SHAPE_CURVE && shapes[0].seg.xs == shapes[0].seg.xe &&
      shapes[0].seg.ys == shapes[0].seg.ye) {
    mat_shape_struc h1{}, h2{};
    s = mat__trans_break_circle(&shapes[0], &h1, &h2);
    if (!s) s = write_edge_shape(h1, o, true, first_poly);
    if (!s) s = write_edge_shape(h2, o, false, first_poly);
  } else {
    for (int k = 0; !s && k < n; k++) s = write_edge_shape(shapes[k], o, k == 0, first_poly);
  }
  if (shapes) GEN_FREE(shapes);
  o->last_x = o->last_y = HPGL_NO_POS;
  return s ? gen__log_status_check(s, __FILE__, __LINE__) : 0;
}

// Walks the polygons of a nested contour, island by island in the library's
// order; visit(poly, first) returns a status, or -1 to end the walk.
template <class Visit>
int walk_polys(const mat_cont_struc *cont, Visit visit) {
  int islands = 0;
  GEN_TRY(mat__cont_get_nislands(cont, &islands));
  bool first = true;
  for (int i = 0; i < islands; i++) {
    mat_cont_struc *island = nullptr;
    GEN_TRY(mat__cont_get_island(cont, i, &island));
    int *order = nullptr, count = 0;
    int s = mat__cont_get_sorted_poly(island, &order, &count);
    for (int k = 0; !s && k < count; k++) {
      const mat_cont_struc *poly = nullptr;
      if (!(s = mat__cont_get_poly(island, order[k], &poly))) s = visit(poly, first);
      first = false;
    }
    if (order) GEN_FREE(order);
    mat__cont_free(island);
    if (s == -1) return -1;
    if (s) return gen__log_status_check(s, __FILE__, __LINE__);
  }
  return 0;
}

// A surface with a polygon above the plotter's limit is written as convex
// pieces, unless that polygon has arcs.
int write_convex_parts(const mat_cont_struc *cont, hpgl_out_struc *o, bool *decomposed) {
  *decomposed = false;
  bool found = false, arcs = false;
  int s = walk_polys(cont, [&](const mat_cont_struc *poly, bool) {
    int n = 0;
    GEN_TRY(mat__poly_get_nedges(poly, &n));
    if (n <= kMaxPolyEdges) return 0;
    found = true;
    for (int i = 0; i < n && !arcs; i++) {
      mat_cont_struc e{};
      GEN_TRY(mat__poly_get_edge(poly, i, &e));
      arcs = e.flags.type == MAT_REC_CURVE;
    }
    return -1;
  });
  if (s != -1) return s;
  if (!found) return 0;
  if (arcs) {
    tav_writer_log("WARNING",
                   GEN_MSG("tav_hpgl", 1776, "Can not decompose surface with more than %d edges that has arcs"),
                   kMaxPolyEdges);
    return 0;
  }
  mat_poly_list_struc pieces{};
  GEN_TRY(mat__decompose_convex(cont, kMaxPolyEdges, 3, &pieces));
  s = 0;
  for (int i = 0; !s && i < pieces.num; i++) {
    const mat_cont_struc *poly = nullptr;
    s = mat__cont_get_first_poly(pieces.polys[i], &poly);
    if (!s) s = write_contour_edges(poly, o, true);
    if (!s) hpgl_put(o, "PM2;FP;\n");
  }
  mat__fill_free_poly_list(&pieces);
  GEN_TRY(s);
  *decomposed = true;
  return 0;
}

int write_surface(const dml_feat_struc *f, hpgl_out_struc *o) {
  GEN_CHECK(f->cont != nullptr, HPGL_ERR_INTERNAL);
  mat_cont_struc *cont = nullptr;
  GEN_TRY(mat__cont_dup_fn(f->cont, &cont, __FILE__, __LINE__));
  int s = mat__cont_make_inh(&cont);
  if (!s && !cont) return 0;   // encloses nothing
  bool decomposed = false;
  if (!s) s = write_convex_parts(cont, o, &decomposed);
  if (!s && !decomposed) {
    s = walk_polys(cont, [&](const mat_cont_struc *poly, bool first) { return write_contour_edges(poly, o, first); });
    if (!s) hpgl_put(o, "PM2;FP;\n");
  }
  mat__cont_free(cont);
  o->last_x = o->last_y = HPGL_NO_POS;
  return s ? gen__log_status_check(s, __FILE__, __LINE__) : 0;
}

using draw_fn = int (*)(const dml_feat_struc *, hpgl_out_struc *);
// Indexed by feature type.
const draw_fn k_draw[] = {write_line, write_pad, write_surface, write_arc};

} // namespace

void hpgl_put(hpgl_out_struc *o, const char *fmt, ...) {
  constexpr size_t kLine = 512;   // room for the longest formatted command
  if (o->text.size() < hpgl_out_struc::kTextSize) o->text.resize(hpgl_out_struc::kTextSize);
  if (o->text_len + kLine > o->text.size()) hpgl_flush(o);
  va_list ap, again;
  va_start(ap, fmt);
  va_copy(again, ap);
  int n = gen__str_vformat(o->text.data() + o->text_len, kLine, fmt, ap);
  if (n >= 0) {
    o->text_len += static_cast<size_t>(n);
  } else {
    hpgl_flush(o);
    std::vfprintf(o->fp, fmt, again);
  }
  va_end(again);
  va_end(ap);
}

void hpgl_flush(hpgl_out_struc *o) {
  if (o->text_len) std::fwrite(o->text.data(), 1, o->text_len, o->fp);
  o->text_len = 0;
}

int hpgl_write_feature(const dml_feat_struc *f, hpgl_out_struc *o) {
  GEN_CHECK(GEN_PTR_OK(f) && GEN_PTR_OK(o) && o->fp, HPGL_ERR_INTERNAL);
  unsigned type = f->flags.type;
  if (type >= sizeof k_draw / sizeof k_draw[0]) {
    tav_writer_log("ERROR", GEN_MSG("tav_hpgl", 857, "illegal feature type - %d"), (int)type);
    return HPGL_ERR_INTERNAL;
  }
  GEN_TRY(k_draw[type](f, o));
  return 0;
}
