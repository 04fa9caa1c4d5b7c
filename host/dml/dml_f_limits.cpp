// Limits of features, symbols and layers, and the turn of pads and texts
// (degrees, angle transforms, free-angle rotation). Stored records are in
// dml_f_store.cpp; whole-feature transforms in dml_f_trans.cpp.
#include <climits>
#include <cmath>

#include "dml/dml_feat_int.h"
#include "dml/dml_int.h"
#include "gen/gen.h"
#include "mat/mat_int.h"

namespace dmlf {

int text_box(const dml_feat_struc *f, mat_limits_struc *box);   // dml_text.cpp
void matx_limits_init(mat_limits_struc *b);

void pad_trans(const dml_feat_struc *f, mat_trans_struc *t) {
  *t = mat_trans_struc{};
  t->target_x = f->xs;
  t->target_y = f->ys;
  t->mirror = f->flags.mirror;
  if (f->flags.orient == DML_F_ORIENT_FREE) mat__trans_set_angle(t, f->rotation);
  else t->rot = f->flags.orient & 3;
}

namespace {
int depth = 0;

void add_box(mat_limits_struc *b, int x0, int y0, int x1, int y1) {
  mat_limits_struc o{x0, y0, x1, y1};
  mat__trans_expand_limits(b, &o);
}

// A feature's coordinate plus its symbol's extent, summed in doubles (exact
// for any two ints): a box that leaves the coordinates is the feature's
// fault (a damaged or hostile record), never a box wrapped to the other side.
int add_wide_box(mat_limits_struc *b, double x0, double y0, double x1, double y1) {
  for (double v : {x0, y0, x1, y1})
    if (!(v >= INT_MIN && v <= INT_MAX))
      return dml_fail(DML_ERR_ARG, "a feature reaches beyond the coordinate range (%.0f)", v);
  add_box(b, static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1));
  return 0;
}

int layer_box(int lyr, mat_limits_struc *box, bool text_boxes) {
  matx_limits_init(box);
  lstore *s = store(lyr, true);
  if (!s) return store_fail(lyr);
  if (!text_boxes && s->limits_version == g_change) { *box = s->limits; return 0; }
  if (depth > 32) return DML_ERR_ARG;   // a symbol that holds itself
  depth++;
  int st = 0;
  for (size_t i = 0; i < s->recs.size() && !st; i++) {
    const frec &r = s->recs[i];
    if (rec_deleted(r)) continue;
    dml_feat_struc f;
    rec_to_feat(*s, r, static_cast<int>(i), &f, true);
    mat_limits_struc b;
    st = feat_limits(&f, &b, text_boxes);
    if (!st) mat__trans_expand_limits(box, &b);
  }
  depth--;
  if (!st && !text_boxes) {
    s->limits = *box;
    s->limits_version = g_change;
  }
  return st;
}
} // namespace

void matx_limits_init(mat_limits_struc *b) {
  b->xmin = MAT_LIMITS_EMPTY;
  b->ymin = MAT_LIMITS_EMPTY;
  b->xmax = INT_MIN;
  b->ymax = INT_MIN;
}

int sym_limits(int sym_type, int sym, mat_limits_struc *box) {
  matx_limits_init(box);
  switch (sym_type) {
  case DML_F_SYM_ROUND:
  case DML_F_SYM_SQUARE: {
    if (sym < 0) return DML_ERR_ARG;
    int hi = static_cast<int>((sym + 1LL) / 2), lo = -hi;
    *box = mat_limits_struc{lo, lo, hi, hi};
    return 0;
  }
  case DML_F_SYM_LIB:
    if (!is_sym_layer(sym)) return DML_ERR_ID;
    return layer_box(sym, box, false);
  default:
    return DML_ERR_ARG;
  }
}

// Texts count by their box in both limit modes, so the flag changes nothing
// here; it is kept for the callers that name the mode.
int feat_limits(const dml_feat_struc *f, mat_limits_struc *box, bool /*text_boxes*/) {
  matx_limits_init(box);
  switch (f->flags.type) {
  case DML_F_TYPE_LINE:
  case DML_F_TYPE_ARC:
  case DML_F_TYPE_PAD: {
    mat_limits_struc sb;
    if (int s = sym_limits(f->flags.sym_type, f->sym, &sb)) return s;
    // A symbol of no extent (the zero-size pen of outlines) still draws
    // where its feature is: the feature counts by its coordinates.
    if (sb.xmin == MAT_LIMITS_EMPTY) sb = mat_limits_struc{0, 0, 0, 0};
    if (f->flags.type == DML_F_TYPE_PAD) {
      if (f->flags.orient != DML_F_ORIENT_FREE &&
          (f->flags.sym_type == DML_F_SYM_ROUND || f->flags.sym_type == DML_F_SYM_SQUARE)) {
        // A round or square pad at a quarter turn, mirrored or not, covers
        // the same square about its centre.
        return add_wide_box(box, static_cast<double>(f->xs) + sb.xmin, static_cast<double>(f->ys) + sb.ymin,
                            static_cast<double>(f->xs) + sb.xmax, static_cast<double>(f->ys) + sb.ymax);
      }
      mat_trans_struc t;
      pad_trans(f, &t);
      mat__trans_limits_local2world(&sb, &t);
      *box = sb;
      return 0;
    }
    if (f->flags.type == DML_F_TYPE_LINE) {
      if (int s = add_wide_box(box, static_cast<double>(f->xs) + sb.xmin, static_cast<double>(f->ys) + sb.ymin,
                               static_cast<double>(f->xs) + sb.xmax, static_cast<double>(f->ys) + sb.ymax))
        return s;
      return add_wide_box(box, static_cast<double>(f->xe) + sb.xmin, static_cast<double>(f->ye) + sb.ymin,
                          static_cast<double>(f->xe) + sb.xmax, static_cast<double>(f->ye) + sb.ymax);
    }
    mat_dlimits_struc ab;
    matx::arc_box(f->xs, f->ys, f->xe, f->ye, f->xc, f->yc, f->flags.cw, &ab);
    return add_wide_box(box, std::floor(ab.xmin) + sb.xmin, std::floor(ab.ymin) + sb.ymin, std::ceil(ab.xmax) + sb.xmax,
                        std::ceil(ab.ymax) + sb.ymax);
  }
  case DML_F_TYPE_SURFACE:
    if (!f->cont) return DML_ERR_ARG;
    return mat__cont_get_cont_limits(f->cont, box);
  case DML_F_TYPE_TEXT:
    if (!f->text) return DML_ERR_ARG;
    return text_box(f, box);
  default:
    return DML_ERR_ARG;
  }
}

void set_turn(dml_feat_struc *f, double a) {
  double k = std::floor(a / 90.0 + 0.5);
  if (std::fabs(a - k * 90.0) < 1e-9) {
    f->flags.orient = static_cast<unsigned>(k) & 3;
    f->rotation = 0;
  } else {
    f->flags.orient = DML_F_ORIENT_FREE;
    f->rotation = a;
  }
}

} // namespace dmlf

using namespace dmlf;

extern "C" {

int dml__f_lyr_limits(int lyr, mat_limits_struc *box) {
  if (!GEN_PTR_OK(box)) return DML_ERR_ARG;
  return layer_box(lyr, box, false);
}

int dml__f_lyr_limits_text_mode(int lyr, int, mat_limits_struc *box) {
  if (!GEN_PTR_OK(box)) return DML_ERR_ARG;
  return layer_box(lyr, box, true);
}

int dml__f_limits(const dml_feat_struc *f, mat_limits_struc *box) {
  if (!GEN_PTR_OK(f) || !GEN_PTR_OK(box)) return DML_ERR_ARG;
  return feat_limits(f, box, true);
}

int dml__fsym_limits(int sym_type, int sym, mat_limits_struc *box) {
  if (!GEN_PTR_OK(box)) return DML_ERR_ARG;
  return sym_limits(sym_type, sym, box);
}

int dml__f_get_rotation_degrees(const dml_feat_struc *f, double *degrees) {
  if (!GEN_PTR_OK(f) || !GEN_PTR_OK(degrees)) return DML_ERR_ARG;
  *degrees = f->flags.orient == DML_F_ORIENT_FREE ? mat__trans_mod_rot(f->rotation) : (f->flags.orient & 3) * 90.0;
  return 0;
}

int dml__f_get_angle_trans(const dml_feat_struc *f, mat_trans_struc *t) {
  if (!GEN_PTR_OK(f) || !GEN_PTR_OK(t)) return DML_ERR_ARG;
  *t = mat_trans_struc{};
  double deg = 0;
  dml__f_get_rotation_degrees(f, &deg);
  return mat__trans_set_angle(t, deg);
}

int dml__f_rotate_any(dml_feat_struc *f, double degrees, int) {
  if (!GEN_PTR_OK(f) || !std::isfinite(degrees)) return DML_ERR_ARG;
  if (f->flags.type != DML_F_TYPE_PAD && f->flags.type != DML_F_TYPE_TEXT) return DML_ERR_ARG;
  double cur = 0;
  dml__f_get_rotation_degrees(f, &cur);
  set_turn(f, mat__trans_mod_rot(cur + degrees));
  return 0;
}
}
