// Layer-wide geometry: a layer's features merged into surfaces (negative
// features cutting), small islands and holes cleaned away, features as
// contour operations, surface fills as features, diagonal lines broken into
// round strokes, and arcs broken into points. Single features are in dml_f_geom.cpp.
#include <cmath>
#include <cstring>
#include <vector>

#include "dml/dml_feat_int.h"
#include "gen/gen.h"
#include "mat/mat_int.h"

using namespace dmlf;

namespace {
double g_arc_tol = 2540;   // arc breaking: largest distance of a chord from its arc

// Stops at the first error; surfaces added before it stay in the layer and in the count. Each
// island is freed after its add, whatever the add returned.
int add_surfaces(int lyr, mat_cont_struc *c, int *count) {
  // one surface per island, each with its holes
  int n = 0;
  mat__cont_get_nislands(c, &n);
  for (int i = 0; i < n; i++) {
    mat_cont_struc *isl = nullptr;
    if (int s = mat__cont_get_island(c, i, &isl)) return s;
    dml_feat_struc f{};
    f.flags.type = DML_F_TYPE_SURFACE;
    f.cont = isl;
    int st = dml__f_add(lyr, &f, nullptr, 0);
    mat__cont_free(isl);
    if (st) return st;
    if (count) (*count)++;
  }
  return 0;
}

// The array is zeroed and has room for at least one entry, so a count of zero still gives a
// non-null pointer and null can stand for failed memory.
int make_array(size_t n, dml_feat_struc **arr) {
  *arr = static_cast<dml_feat_struc *>(gen__mem_calloc(n ? n : 1, sizeof(dml_feat_struc), 1, __FILE__, __LINE__));
  return *arr ? 0 : DML_ERR_ARG;
}
} // namespace

extern "C" {

// All contours are built and merged before the layer is emptied, so an error up to that point
// returns with the features still in place. An error while the islands are added comes after the
// emptying.
int dml__fglobal_contourize(int lyr, int, int, int, int, int *count, int) {
  if (count) *count = 0;
  lstore *s = store(lyr, true);
  if (!s) return store_fail(lyr);
  std::vector<mat_cop_struc> ops;
  int st = 0;
  for (size_t i = 0; i < s->recs.size() && !st; i++) {
    if (rec_deleted(s->recs[i])) continue;
    dml_feat_struc f;
    // The feature borrows its contour from the store, so nothing of it is freed at the end of a
    // turn.
    rec_to_feat(*s, s->recs[i], static_cast<int>(i), &f, true);
    mat_cont_struc *c = nullptr;
    int r = dml__fglobal_contourize_one(lyr, &f, &c);
    if (r == MAT_ERR_GEOM) continue;   // draws nothing
    if (r) { st = r; break; }
    mat_cop_struc o{};
    o.op = f.flags.polarity ? MAT_COP_SUB : MAT_COP_ADD;
    o.shape.type = MAT_SHAPE_CONT;
    o.shape.cont.cont = c;
    ops.push_back(o);
  }
  mat_shape_struc res{};
  if (!st) st = mat__cop_do(ops.data(), static_cast<int>(ops.size()), &res, 0);
  // Each operation owns the contour made for it. They are freed before the status is tested, so
  // success and failure share one path.
  mat__cop_free(ops.data(), static_cast<int>(ops.size()));
  if (st) return st;
  if (int r = dml__f_lyr_trunc(lyr)) { mat__shape_free(&res); return r; }
  if (res.type == MAT_SHAPE_CONT) st = add_surfaces(lyr, res.cont.cont, count);
  mat__shape_free(&res);
  return st;
}

// A polygon is small when its box is below min_size in both directions: with min_size 100 a box of
// 80 by 99 goes, while 80 by 100 stays. A min_size of zero or less changes nothing.
int dml__fglobal_clean_islands_holes(int lyr, int, int, int min_size, int, int *count, int) {
  if (count) *count = 0;
  lstore *s = store(lyr, true);
  if (!s) return store_fail(lyr);
  if (min_size <= 0) return 0;
  size_t n = s->recs.size();
  for (size_t i = 0; i < n; i++) {
    s = store(lyr, true);
    if (rec_deleted(s->recs[i]) || rec_type(s->recs[i]) != DML_F_TYPE_SURFACE) continue;
    dml_feat_struc f;
    // A deep copy is needed here, since its contour is freed and replaced below when polygons are
    // dropped.
    rec_to_feat(*s, s->recs[i], static_cast<int>(i), &f, false);
    // keep the polygons whose box is at least min_size wide in x or in y
    mat_cont_struc *kept = nullptr;
    mat__cont_create_fn(f.cont->nrec, &kept, __FILE__, __LINE__);
    int npoly = 0, dropped = 0;
    mat__cont_get_npoly(f.cont, &npoly);
    bool island_dropped = false;
    for (int k = 0; k < npoly; k++) {
      const mat_cont_struc *p = nullptr;
      mat__cont_get_poly(f.cont, k, &p);
      mat_limits_struc b;
      mat__poly_get_limits(p, &b);
      bool small = b.xmax - b.xmin < min_size && b.ymax - b.ymin < min_size;
      // This relies on each island coming before its holes in the contour. Holes of a kept island
      // are judged by their own box.
      if (p->flags.dir) island_dropped = small;   // the holes of a dropped island go with it
      if (small || (!p->flags.dir && island_dropped)) { dropped++; continue; }
      mat__cont_add_phys_poly(&kept, p);
    }
    int st = 0;
    if (dropped) {
      if (count) *count += dropped;
      if (kept->nrec <= 1) {
        st = dml__f_del(lyr, static_cast<int>(i), 0, 0, 0);
      } else {
        // The kept contour moves into the feature and the local pointer becomes null, so the free
        // after this block does not release what the feature now owns.
        mat__cont_free(f.cont);
        f.cont = kept;
        kept = nullptr;
        st = dml__f_change(lyr, &f, 0, 0, 0);
      }
    }
    mat__cont_free(kept);
    dml__f_free(&f, 1);
    if (st) return st;
  }
  return 0;
}

// A text is first broken into pieces that each give an operation; other features give one at most.
// A feature that draws nothing returns 0 with a null array and a zero count.
int dml__fglobal_f_to_contop(int lyr, const dml_feat_struc *f, mat_cop_struc **ops, int *n) {
  if (!GEN_PTR_OK(f) || !GEN_PTR_OK(ops) || !GEN_PTR_OK(n)) return DML_ERR_ARG;
  *ops = nullptr;
  *n = 0;
  std::vector<mat_cop_struc> v;
  auto one = [&](const dml_feat_struc *g) {
    mat_cont_struc *c = nullptr;
    int s = dml__fglobal_contourize_one(lyr, g, &c);
    if (s == MAT_ERR_GEOM) return 0;
    if (s) return s;
    mat_cop_struc o{};
    o.op = g->flags.polarity ? MAT_COP_SUB : MAT_COP_ADD;
    o.shape.type = MAT_SHAPE_CONT;
    o.shape.cont.cont = c;
    v.push_back(o);
    return 0;
  };
  int st = 0;
  if (f->flags.type == DML_F_TYPE_TEXT) {
    dml_feat_struc *pieces = nullptr;
    int np = 0;
    if (int s = dml__f_break(f, 0, &pieces, &np)) return s;
    for (int i = 0; i < np && !st; i++) st = one(&pieces[i]);
    dml__f_free(pieces, np);
    gen__mem_free(pieces, 1, __FILE__, __LINE__);
  } else {
    st = one(f);
  }
  if (st) { mat__cop_free(v.data(), static_cast<int>(v.size())); return st; }
  if (v.empty()) return 0;
  *ops = static_cast<mat_cop_struc *>(gen__mem_malloc(v.size() * sizeof(mat_cop_struc), 1, __FILE__, __LINE__));
  if (!*ops) { mat__cop_free(v.data(), static_cast<int>(v.size())); return DML_ERR_ARG; }
  // The copy is shallow: the contours now belong to the caller's array and must not be freed
  // through v.
  std::memcpy(*ops, v.data(), v.size() * sizeof(mat_cop_struc));
  *n = static_cast<int>(v.size());
  return 0;
}

int dml__f_fill(int lyr, const dml_feat_struc *surface, const mat_fill_params_struc *prm, dml_feat_struc **features,
                int *count) {
  if (!GEN_PTR_OK(surface) || !GEN_PTR_OK(prm) || !GEN_PTR_OK(features) || !GEN_PTR_OK(count)) return DML_ERR_ARG;
  *features = nullptr;
  *count = 0;
  mat_cont_struc *c = nullptr;
  if (int s = dml__fglobal_contourize_one(lyr, surface, &c)) return s;
  mat_fill_struc fill{};
  mat__fill_construct(&fill, 0);
  int st = mat__fill_contour(c, &fill, prm);
  mat__cont_free(c);
  // A fill without traces still hands the caller an allocated array, with a count of 0.
  if (!st) st = make_array(static_cast<size_t>(fill.num_traces), features);
  for (int i = 0; !st && i < fill.num_traces; i++) {
    dml_feat_struc &g = (*features)[i];
    // A negative polarity in the parameters, such as the -1 from dml__f_break_diag_line_min, keeps
    // the polarity of the surface.
    g.flags.polarity = prm->polarity >= 0 ? prm->polarity : surface->flags.polarity;
    dml__f_from_trace(&fill.traces[i], 0, &g);
    g.flags.dcode = surface->flags.dcode;
    g.ind = surface->ind;
  }
  if (!st) *count = fill.num_traces;
  mat__fill_destruct(&fill);
  return st;
}

int dml__f_break_diag_line_min(int lyr, const dml_feat_struc *f, int width, dml_feat_struc **pieces, int *count) {
  if (!GEN_PTR_OK(f) || !GEN_PTR_OK(pieces) || !GEN_PTR_OK(count)) return DML_ERR_ARG;
  *pieces = nullptr;
  *count = 0;
  if (f->flags.type != DML_F_TYPE_LINE) return DML_ERR_ARG;
  // the line's outline filled with round strokes of at most the given width
  mat_fill_params_struc prm{};
  prm.kind = 1;
  prm.overlap = 30;
  prm.border_overlap = 30;
  // The smallest brush is capped by the width: width 300 gives brushes of exactly 300, width 2000
  // a range from 508 to 2000. Without a positive width the largest brush is the line's own symbol
  // number.
  prm.min_brush = width > 0 ? (width < 508 ? width : 508) : 508;
  prm.brush_step = 1;
  prm.tolerance = 254;
  prm.max_brush = width > 0 ? width : f->sym;
  prm.max_border = prm.max_brush;
  prm.border_tol = 254;
  prm.polarity = -1;
  dml_feat_struc surf{};
  mat_cont_struc *c = nullptr;
  if (int s = dml__fglobal_contourize_one(lyr, f, &c)) return s;
  surf.flags.type = DML_F_TYPE_SURFACE;
  surf.flags.polarity = f->flags.polarity;
  surf.flags.dcode = f->flags.dcode;
  surf.ind = f->ind;
  surf.cont = c;
  int st = dml__f_fill(lyr, &surf, &prm, pieces, count);
  mat__cont_free(c);
  return st;
}

// The stroke width is the shorter side of the symbol's box, so a 500 by 300 symbol gives 300; an
// empty box falls back to the symbol number.
int dml__f_break_diag_line(int lyr, const dml_feat_struc *f, dml_feat_struc **pieces, int *count) {
  if (!GEN_PTR_OK(f)) return DML_ERR_ARG;
  mat_limits_struc b;
  if (int s = sym_limits(f->flags.sym_type, f->sym, &b)) return s;
  int w = std::min(b.xmax - b.xmin, b.ymax - b.ymin);
  return dml__f_break_diag_line_min(lyr, f, w > 0 ? w : f->sym, pieces, count);
}

int dml__trans_break_arc_k_get(void) {
  char value[64];
  int found = 0;
  if (gen__cfg_get("arc_break_tol", value, sizeof value, &found) == 0 && found) {
    // Text that is no number reads as 0 and fails the range test, so the tolerance in force stays.
    double v = std::atof(value);
    if (v > 0 && v < 1e7) g_arc_tol = v;
  }
  return 0;
}

int dml__trans_break_arc(double xc, double yc, double radius, double start_deg, double end_deg, double **pts,
                         int *count) {
  if (!GEN_PTR_OK(pts) || !GEN_PTR_OK(count)) return DML_ERR_ARG;
  *pts = nullptr;
  *count = 0;
  // One NaN or infinity among the values makes the sum non-finite, so a single test covers all
  // five.
  if (!std::isfinite(xc + yc + radius + start_deg + end_deg) || radius < 0) return DML_ERR_ARG;
  double sweep = mat__trans_mod_rot(end_deg - start_deg);
  // Equal start and end angles mean a full circle, not an empty arc.
  if (sweep == 0) sweep = 360;
  // A chord spanning the angle s lies at most radius * (1 - cos(s / 2)) from its arc; this solves
  // for s. With radius 254000 and tolerance 2540 the step is about 16.2 degrees, so a full circle
  // takes 23 chords and 24 points. A radius within the tolerance would make acos meaningless or
  // too coarse, hence the fixed angle.
  double step = radius > g_arc_tol ? 2 * std::acos(1 - g_arc_tol / radius) * 180 / M_PI : 90;
  if (step > 45) step = 45;
  int n = static_cast<int>(std::ceil(sweep / step));
  if (n < 1) n = 1;
  if (n > 100000) n = 100000;
  auto *p = static_cast<double *>(gen__mem_malloc(static_cast<size_t>(n + 1) * 2 * sizeof(double), 1, __FILE__, __LINE__));
  if (!p) return DML_ERR_ARG;
  for (int k = 0; k <= n; k++) {
    // Each angle is worked out from the start, so rounding does not add up and the last point
    // falls on the end angle.
    double a = (start_deg + sweep * k / n) * M_PI / 180;
    p[2 * k] = xc + radius * std::cos(a);
    p[2 * k + 1] = yc + radius * std::sin(a);
  }
  *pts = p;
  *count = n + 1;
  return 0;
}
}
