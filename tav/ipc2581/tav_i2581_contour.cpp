// IPC-2581 reader: polygons and contours. PolyBegin and the straight and curved steps
// collect step shapes in database units; a Polygon end closes them into a contour and
// joins it to the contour so far; Cutouts queue subtractions for the Contour's end.
// Also LineDesc, the width and end of the steps. Consumers of the contours are elsewhere.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dml/dml.h"
#include "gen/gen.h"
#include "ipc2581/tav_i2581_int.h"
#include "xml/xml.h"

namespace {

constexpr int kOutlineTol = 5080;   // ends closer than half a mil meet
constexpr int kMaxWidth = 0x3fffffff;

// Frees the step shapes (with what they own) and empties the array.
void free_steps(i2581_poly_struc *p) {
  for (int i = 0; i < p->num_steps; i++) mat__shape_free(&p->poly_steps[i]);
  p->num_steps = 0;
}

void free_ops(i2581_poly_struc *p) {
  i2581_free_cont_ops(p->cont_ops, p->num_ops);
  p->num_ops = 0;
}

// Capacity after growing from cap: twice, at least min, at most 1,000,000 more.
int grown(int cap, int min) {
  int grow = cap * 2;
  if (grow < min) grow = min;
  if (grow > 1000000) grow = 1000000;
  return cap + grow;
}

int append_step(const mat_shape_struc &s) {
  i2581_poly_struc *p = &global_state.poly;
  if (p->num_steps >= p->max_steps) {
    int cap = grown(p->max_steps, 10);
    void *_new_buf = gen__mem_realloc(p->poly_steps, sizeof(mat_shape_struc) * static_cast<size_t>(cap),
                                      1, __FILE__, __LINE__);
    if (!((uintptr_t)(_new_buf) > 1000)) {
      free_steps(p);
      gen__mem_free(p->poly_steps, 1, __FILE__, __LINE__);
      p->poly_steps = nullptr;
      p->max_steps = 0;
      return gen__log_internal("((ullong)(_new_buf) > 1000)", __FILE__, __LINE__, I2581_ERR_ALLOC);
    }
    p->poly_steps = static_cast<mat_shape_struc *>(_new_buf);
    p->max_steps = cap;
  }
  p->poly_steps[p->num_steps++] = s;
  return 0;
}

int append_op(const mat_shape_struc &shape, short op) {
  i2581_poly_struc *p = &global_state.poly;
  if (p->num_ops >= p->max_ops) {
    int cap = grown(p->max_ops, 10);
    void *_new_buf = gen__mem_realloc(p->cont_ops, sizeof(mat_cop_struc) * static_cast<size_t>(cap), 1,
                                      __FILE__, __LINE__);
    if (!((uintptr_t)(_new_buf) > 1000)) {
      free_ops(p);
      gen__mem_free(p->cont_ops, 1, __FILE__, __LINE__);
      p->cont_ops = nullptr;
      p->max_ops = 0;
      return gen__log_internal("((ullong)(_new_buf) > 1000)", __FILE__, __LINE__, I2581_ERR_ALLOC);
    }
    p->cont_ops = static_cast<mat_cop_struc *>(_new_buf);
    p->max_ops = cap;
  }
  mat_cop_struc &o = p->cont_ops[p->num_ops++];
  std::memset(&o, 0, sizeof o);
  o.shape = shape;
  o.op = op;
  return 0;
}

// A copy of a shape with its own copy of the contour.
int dup_shape(const mat_shape_struc &src, mat_shape_struc *dst) {
  std::memset(dst, 0, sizeof *dst);
  return mat__shape_dup(&src, dst);
}

// Reads the coordinates an element requires; a missing one fails naming the element.
int read_point(const char *element, int hx, int hy, const char *nx, const char *ny, double *x, double *y) {
  int gx = 0, gy = 0;
  GEN_TRY(i2581_read_coord(hx, nx, x, &gx));
  GEN_TRY(i2581_read_coord(hy, ny, y, &gy));
  if (!gx || !gy) return i2581_missing_attrs(element);
  return 0;
}

// The steps of the polygon being read closed into an outline; *ok 0 when they enclose
// nothing or do not end where they begin.
int build_outline(mat_shape_struc *outline, int *ok) {
  i2581_poly_struc *p = &global_state.poly;
  *ok = 0;
  std::memset(outline, 0, sizeof *outline);
  if (p->num_steps == 0) return 0;
  const mat_shape_struc &first = p->poly_steps[0], &last = p->poly_steps[p->num_steps - 1];
  long long dx = static_cast<long long>(last.seg.xe) - first.seg.xs;
  long long dy = static_cast<long long>(last.seg.ye) - first.seg.ys;
  if (std::llabs(dx) > kOutlineTol || std::llabs(dy) > kOutlineTol) return 0;
  GEN_TRY(mat__util_shapes_to_outline(p->poly_steps, p->num_steps, kOutlineTol, 1, 3, 260, outline));
  if (outline->type != MAT_SHAPE_CONT || !outline->cont.cont) {
    mat__shape_free(outline);
    return 0;
  }
  *ok = 1;
  return 0;
}

// The polygon's own Xform (offsets, turn, mirror, scale) applied to its outline; the
// Xform is used up.
int apply_shape_xform(mat_shape_struc *outline) {
  i2581_xform_struc x = global_state.shape_xform;
  std::memset(&global_state.shape_xform, 0, sizeof global_state.shape_xform);
  if (!x.flags && !x.x && !x.y) return 0;
  if (outline->type != MAT_SHAPE_CONT || !outline->cont.cont) return 0;
  mat_trans_struc t;
  std::memset(&t, 0, sizeof t);
  GEN_TRY(mat__trans_set_angle2(&t, (x.flags & I2581_XF_ROT) ? x.rotation : 0.0, (x.flags & I2581_XF_MIRROR) ? 1 : 0));
  t.target_x = x.x;
  t.target_y = x.y;
  if (x.flags & I2581_XF_SCALE) {
    t.xscale = x.xscale;
    t.yscale = x.yscale;
  }
  GEN_TRY(mat__cont_trans(outline->cont.cont, &t));
  if (t.mirror) GEN_TRY(mat__cont_make_inh(&outline->cont.cont));
  if (!outline->cont.cont) std::memset(outline, 0, sizeof *outline);
  return 0;
}

// Empties the collection for a new polygon or contour.
int new_polygon(void) {
  i2581_poly_struc *p = &global_state.poly;
  global_state.trace_num++;
  p->poly_closed = 0;
  mat__shape_free(&p->poly_cont);
  std::memset(&p->poly_cont, 0, sizeof p->poly_cont);
  std::memset(&global_state.location, 0, sizeof global_state.location);
  std::memset(&global_state.shape_xform, 0, sizeof global_state.shape_xform);
  free_steps(p);
  free_ops(p);
  return 0;
}

} // namespace

// ============================================================================================
// Operations for the consumers of contours
// ============================================================================================

int i2581_free_cont_ops(mat_cop_struc *ops, int count) {
  if (!ops) return 0;
  for (int i = 0; i < count; i++) mat__shape_free(&ops[i].shape);
  return 0;
}

int i2581_apply_contour_op(const mat_cop_struc *ops, int count, mat_shape_struc *result) {
  GEN_CHECK(GEN_PTR_OK(result), I2581_ERR_INTERNAL);
  GEN_TRY(mat__cop_do(ops, count, result, 0));
  if (result->type == MAT_SHAPE_CONT && result->cont.cont) {
    int type = 0;
    GEN_TRY(mat__cont_get_type(result->cont.cont, &type));
    if (type != MAT_CONT_INH) GEN_TRY(mat__cont_make_inh(&result->cont.cont));
    if (!result->cont.cont) std::memset(result, 0, sizeof *result);
  }
  return 0;
}

int i2581_free_poly(void) {
  i2581_poly_struc *p = &global_state.poly;
  free_steps(p);
  free_ops(p);
  mat__shape_free(&p->poly_cont);
  gen__mem_free(p->poly_steps, 1, __FILE__, __LINE__);
  gen__mem_free(p->cont_ops, 1, __FILE__, __LINE__);
  std::memset(p, 0, sizeof *p);
  return 0;
}

// ============================================================================================
// Polygon steps
// ============================================================================================

int i2581_start_poly_begin(void) {
  const i2581_attr_buf_struc &b = global_state.attr_buf;
  double x = 0, y = 0;
  GEN_TRY(read_point("PolyBegin", b.x, b.y, "x", "y", &x, &y));
  global_state.line.xs = x;
  global_state.line.ys = y;
  return 0;
}

int i2581_start_poly_segment(void) {
  const i2581_attr_buf_struc &b = global_state.attr_buf;
  double x = 0, y = 0;
  GEN_TRY(read_point("PolyStepSegment", b.x, b.y, "x", "y", &x, &y));
  mat_shape_struc s;
  std::memset(&s, 0, sizeof s);
  s.type = MAT_SHAPE_SEG;
  GEN_TRY(i2581_to_db(global_state.line.xs, "x", &s.seg.xs));
  GEN_TRY(i2581_to_db(global_state.line.ys, "y", &s.seg.ys));
  GEN_TRY(i2581_to_db(x, "x", &s.seg.xe));
  GEN_TRY(i2581_to_db(y, "y", &s.seg.ye));
  s.seg.wsq = MAT_WSQ(global_state.line_desc.width, global_state.line_desc.square);
  GEN_TRY(append_step(s));
  global_state.line.xs = x;
  global_state.line.ys = y;
  return 0;
}

int i2581_start_poly_curve(void) {
  i2581_attr_buf_struc &b = global_state.attr_buf;
  double x = 0, y = 0, xc = 0, yc = 0;
  GEN_TRY(read_point("PolyStepCurve", b.x, b.y, "x", "y", &x, &y));
  GEN_TRY(read_point("PolyStepCurve", b.end_x, b.end_y, "centerX", "centerY", &xc, &yc));
  unsigned char cw = 0;
  if (b.clockwise > 0) GEN_TRY(i2581_read_attr_truefalse(b.clockwise, &cw));
  b.clockwise = 0;

  double f = global_state.units_factor;
  mat_dcurve_struc arc;
  std::memset(&arc, 0, sizeof arc);
  arc.xs = global_state.line.xs * f;
  arc.ys = global_state.line.ys * f;
  arc.xe = x * f;
  arc.ye = y * f;
  arc.xc = xc * f;
  arc.yc = yc * f;
  arc.cw = cw ? 1 : 0;
  arc.width = global_state.line_desc.width;
  arc.square = global_state.line_desc.square;
  mat_shape_struc shapes[10];
  std::memset(shapes, 0, sizeof shapes);
  int count = 0, legal = 0;
  GEN_TRY(dml__f_legal_shape(&arc, shapes, &count, &legal));
  if (!legal) {
    gen__log_write_severity("WARNING", GEN_MSG("tav_i2581", 3255, "Illegal ARC parameters. Arc at %f:%f will not be added"),
                            global_state.line.xs, global_state.line.ys);
    return 0;
  }
  for (int i = 0; i < count && i < 10; i++) {
    mat_shape_struc s = shapes[i];
    if (s.type == MAT_SHAPE_LINE) s.type = MAT_SHAPE_SEG;
    if (s.type == MAT_SHAPE_ARC) s.type = MAT_SHAPE_CURVE;
    GEN_TRY(append_step(s));
  }
  global_state.line.xs = x;
  global_state.line.ys = y;
  return 0;
}

// ============================================================================================
// Polygons, contours and cutouts
// ============================================================================================

int i2581_start_polygon(void) { return new_polygon(); }

int i2581_start_contour(void) {
  global_state.line_desc.width = 0;
  return new_polygon();
}

int i2581_close_polygon(void) {
  i2581_poly_struc *p = &global_state.poly;
  mat_shape_struc outline;
  int ok = 0;
  GEN_TRY(build_outline(&outline, &ok));
  if (!ok) {
    gen__log_write_severity("ERROR", GEN_MSG("tav_i2581", 3293, "Error: Polygon problem"));
    return I2581_ERR_INPUT;
  }
  int xs = apply_shape_xform(&outline);
  if (xs) {
    mat__shape_free(&outline);
    return gen__log_status_check(xs, __FILE__, __LINE__);
  }
  if (p->poly_closed && p->poly_cont.type == MAT_SHAPE_CONT) {
    mat_cop_struc ops[2];
    std::memset(ops, 0, sizeof ops);
    int s = dup_shape(p->poly_cont, &ops[0].shape);
    ops[0].op = MAT_COP_ADD;
    ops[1].shape = outline;   // the operation owns the outline now
    ops[1].op = MAT_COP_ADD;
    mat__shape_free(&p->poly_cont);
    if (!s) s = i2581_apply_contour_op(ops, 2, &p->poly_cont);
    i2581_free_cont_ops(ops, 2);
    if (s) return gen__log_status_check(s, __FILE__, __LINE__);
  } else {
    mat__shape_free(&p->poly_cont);
    p->poly_cont = outline;
  }
  p->poly_closed = 1;
  free_steps(p);
  return 0;
}

namespace {
long long cutout_line = -1;   // line of the Cutout being read

// True when the steps end where they begin but enclose no area (a cutout of
// zero width or a single point): nothing to cut.
bool degenerate_outline() {
  const i2581_poly_struc *p = &global_state.poly;
  if (p->num_steps == 0) return true;
  const mat_shape_struc &first = p->poly_steps[0], &last = p->poly_steps[p->num_steps - 1];
  if (std::llabs(static_cast<long long>(last.seg.xe) - first.seg.xs) > kOutlineTol ||
      std::llabs(static_cast<long long>(last.seg.ye) - first.seg.ys) > kOutlineTol)
    return false;
  // Twice the signed area of the polygon of the steps' end points (arcs as their
  // chords, which enclose area whenever the arcs do).
  double area = 0;
  for (int i = 0; i < p->num_steps; i++) {
    const mat_shape_struc &s = p->poly_steps[i];
    if ((s.type == MAT_SHAPE_ARC || s.type == MAT_SHAPE_CURVE) && (s.seg.xc != s.seg.xs || s.seg.yc != s.seg.ys))
      return false;   // an arc of some radius bulges (or is a whole circle): it has area
    area += static_cast<double>(s.seg.xs) * s.seg.ye - static_cast<double>(s.seg.xe) * s.seg.ys;
  }
  return std::fabs(area) < 1.0;
}
} // namespace

int i2581_start_cutout(void) {
  if (global_state.in_profile != 1) global_state.poly.poly_closed = 0;
  cutout_line = tav__xml_line();
  return 0;
}

int i2581_end_cutout(void) {
  i2581_poly_struc *p = &global_state.poly;
  if (i2581_debug && global_state.local_state)
    GEN_TRY(i2581_debug_draw_shape(global_state.local_state->stpid, p->poly_steps, p->num_steps));
  mat_shape_struc outline;
  int ok = 0;
  GEN_TRY(build_outline(&outline, &ok));
  if (!ok) {
    if (degenerate_outline()) {
      // A cutout of no area removes nothing: the polygon keeps its outline.
      gen__log_write_severity("WARNING", GEN_MSG("tav_i2581", 3421, "Cutout of no area at line %lld skipped"),
                              cutout_line);
      free_steps(p);
      p->poly_closed = 1;
      return 0;
    }
    gen__log_write_severity("ERROR", GEN_MSG("tav_i2581", 3417, "Error: Cutout problem at line %lld"), cutout_line);
    return I2581_ERR_INPUT;
  }
  int xs = apply_shape_xform(&outline);
  if (xs) {
    mat__shape_free(&outline);
    return gen__log_status_check(xs, __FILE__, __LINE__);
  }
  p->poly_closed = 1;
  free_steps(p);
  if (p->num_ops == 0) {
    mat_shape_struc first;
    int s = dup_shape(p->poly_cont, &first);
    if (!s) s = append_op(first, MAT_COP_ADD);
    if (s) {
      mat__shape_free(&first);
      mat__shape_free(&outline);
      return gen__log_status_check(s, __FILE__, __LINE__);
    }
  }
  int s = append_op(outline, MAT_COP_SUB);
  if (s) {
    mat__shape_free(&outline);
    return gen__log_status_check(s, __FILE__, __LINE__);
  }
  return 0;
}

// ============================================================================================
// Line descriptions
// ============================================================================================

int i2581_settle_contour(void) {
  i2581_poly_struc *p = &global_state.poly;
  if (p->num_ops == 0) return 0;
  mat__shape_free(&p->poly_cont);
  int s = i2581_apply_contour_op(p->cont_ops, p->num_ops, &p->poly_cont);
  i2581_free_cont_ops(p->cont_ops, p->num_ops);
  p->num_ops = 0;
  return gen__log_status_check(s, __FILE__, __LINE__);
}

int i2581_start_pin_outline(void) {
  global_state.line_desc.square = 0;
  global_state.line_desc.width = 0;
  return 0;
}

int i2581_start_line_desc(void) {
  const i2581_attr_buf_struc &b = global_state.attr_buf;
  double width = 0;
  GEN_TRY(i2581_read_coord(b.slot2, "lineWidth", &width, nullptr));
  int w = 0;
  GEN_TRY(i2581_to_db(width, "lineWidth", &w));
  if (w < 0 || w > kMaxWidth) {   // the width shares its word with the square-end flag
    i2581_typed_attr_struc attr{};
    attr.name = "lineWidth";
    attr.type = I2581_VAL_NONNEG_DOUBLE;
    return i2581_report_invalid_attr(&attr);
  }
  global_state.line_desc.width = w;
  char *end = nullptr;
  GEN_TRY(i2581_get_attr_str(b.slot1, &end));
  global_state.line_desc.square = end && gen__str_cmp_nc(end, "SQUARE") == 0 ? 1 : 0;
  global_state.cur_ref_dict = 0;
  return 0;
}
