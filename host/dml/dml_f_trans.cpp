// Transforms of features: one record through a placement transform or an
// output-layer placement record, and layer-wide copies and transforms with
// quarter turns, free angles, mirror and scale (attributes travel along).
#include <cmath>
#include <cstring>

#include "dml/dml_feat_int.h"
#include "gen/gen.h"

using namespace dmlf;

namespace {
// Either scale may be 0, which stands for unset and counts as 1, so a zero-initialised transform
// does not flip. The mirror and a negative scale product cancel each other: mirror 1 with scales
// -2 and 1 gives false, mirror 0 with the same scales gives true.
bool trans_flips(const mat_trans_struc *t) {
  double sx = t->xscale == 0 ? 1 : t->xscale, sy = t->yscale == 0 ? 1 : t->yscale;
  return (t->mirror != 0) != (sx * sy < 0);
}

// Gives one factor for sizes that have no separate x and y: the geometric mean of the two
// magnitudes, so scales 2 and 8 give 4. Signs are dropped here because trans_flips accounts for
// them.
double trans_scale(const mat_trans_struc *t) {
  double sx = t->xscale == 0 ? 1 : std::fabs(t->xscale), sy = t->yscale == 0 ? 1 : std::fabs(t->yscale);
  return std::sqrt(sx * sy);
}

// New turn and mirror of a pad or text placed by t.
void turn_pad(dml_feat_struc *f, const mat_trans_struc *t) {
  bool m = trans_flips(t);
  // A negative rot means the turn is a free angle. Quarter-turn arithmetic works only when both
  // the transform and the feature use quarter turns; otherwise the feature becomes a free-angle
  // one.
  if (t->rot >= 0 && f->flags.orient != DML_F_ORIENT_FREE) {
    unsigned o = f->flags.orient & 3;
    // The feature's own turn is reversed by a flip before the transform's turn is added. Turn 1
    // under a flip with rot 2 becomes 3, then (3 + 2) % 4 = 1.
    f->flags.orient = ((m ? (4 - o) % 4 : o) + static_cast<unsigned>(t->rot)) % 4;
  } else {
    double pd = 0;
    dml__f_get_rotation_degrees(f, &pd);
    double td = mat__trans_get_angle(t);
    set_turn(f, mat__trans_mod_rot(td + (m ? -pd : pd)));
  }
  // Toggled rather than set, so a second flipping transform restores the first state.
  if (m) f->flags.mirror = !f->flags.mirror;
}

// Copies of the attributes of feature ind of from onto feature nind of to,
// with text values moved into to's text pool.
void copy_attrs(lstore &src, int ind, int to_lyr, lstore &dst, int nind) {
  auto it = src.attrs.find(ind);
  if (it == src.attrs.end() || it->second.empty()) return;
  // Works on a copy, since text indices are rewritten below and the source feature must keep its
  // own.
  std::vector<dml_fatr_struc> list = it->second;
  // Within one layer the text indices already point into the right pool.
  if (&src != &dst) {
    for (auto &a : list) {
      const atr_elem *def = nullptr;
      if (dml__atr_num2attr(to_lyr, a.num, &def) == 0 && def && def->type == DML_ATR_TEXT &&
          a.ival >= 0 && static_cast<size_t>(a.ival) < src.texts.size()) {
        // If the text cannot be stored, the index stays -1, which pool_text reads as no text.
        int k = -1;
        dml__fatr_txt2ind(to_lyr, src.texts[a.ival].c_str(), &k);
        a.ival = k;
      }
    }
  }
  // The table entry and the flag must be set together: dml__fatr_get_f trusts the flag and skips
  // the table when it is clear.
  dst.attrs[nind] = list;
  dst.recs[nind].flags |= F_HAS_ATTR;
}

// Transforms every live feature of lyr in place with fn.
template <class F> int each_in_place(int lyr, int *result, F fn) {
  // The count is stored only after a full pass. A failure stops at that feature and leaves the
  // result at 0, while features handled before it stay changed.
  if (result) *result = 0;
  lstore *s = store(lyr, true);
  if (!s) return store_fail(lyr);
  int n = 0;
  for (size_t i = 0; i < s->recs.size(); i++) {
    if (rec_deleted(s->recs[i])) continue;
    dml_feat_struc f;
    rec_to_feat(*s, s->recs[i], static_cast<int>(i), &f, false);
    int st = fn(&f);
    // The record is written only once fn has accepted the feature, so a refused transform leaves
    // that record as it was.
    if (!st) st = dml__f_change(lyr, &f, 0, 0, 0);
    dml__f_free(&f, 1);
    if (st) return st;
    n++;
  }
  if (result) *result = n;
  g_change++;
  return 0;
}

// One point serves as both datum and target. The flag bits choose what else applies: 1 the angle,
// 2 the mirror, 4 the scales, so flags 5 means angle and scales. Scales left at 0 count as 1 in
// trans_scale.
void f_trans_to_mat(const dml_f_trans_struc *ft, mat_trans_struc *t) {
  *t = mat_trans_struc{};
  t->datum_x = t->target_x = ft->x;
  t->datum_y = t->target_y = ft->y;
  if (ft->flags & 1) mat__trans_set_angle(t, ft->angle);
  if (ft->flags & 2) t->mirror = 1;
  if (ft->flags & 4) {
    t->xscale = ft->xscale;
    t->yscale = ft->yscale;
  }
}
} // namespace

extern "C" {

int dml__f_trans(dml_feat_struc *f, const mat_trans_struc *t) {
  if (!GEN_PTR_OK(f) || !GEN_PTR_OK(t)) return DML_ERR_ARG;
  double sc = trans_scale(t);
  bool scaled = std::fabs(sc - 1.0) > 1e-12;
  // A scale that takes a size past 32 bits is refused, the feature left as it was.
  if (scaled) {
    // With a scale of 2, a size of 1500000000 would become 3000000000 and is refused. All sizes
    // are tested before the first field is changed.
    auto fits = [sc](int v) { return std::isfinite(v * sc) && std::fabs(v * sc) < 2147483647.0; };
    if (!std::isfinite(sc)) return DML_ERR_ARG;
    if (f->flags.sym_type != DML_F_SYM_LIB && !fits(f->sym)) return DML_ERR_ARG;
    if (f->flags.type == DML_F_TYPE_TEXT && f->text && (!fits(f->text->xsize) || !fits(f->text->ysize)))
      return DML_ERR_ARG;
  }
  switch (f->flags.type) {
  case DML_F_TYPE_LINE:
    mat__trans_local2world(&f->xs, &f->ys, t);
    mat__trans_local2world(&f->xe, &f->ye, t);
    if (scaled && f->flags.sym_type != DML_F_SYM_LIB) f->sym = rnd(f->sym * sc);
    return 0;
  case DML_F_TYPE_ARC:
    mat__trans_local2world(&f->xs, &f->ys, t);
    mat__trans_local2world(&f->xe, &f->ye, t);
    mat__trans_local2world(&f->xc, &f->yc, t);
    // A flipped arc runs the other way round. Without the toggle it would cover the rest of the
    // circle instead.
    if (trans_flips(t)) f->flags.cw = !f->flags.cw;
    if (scaled && f->flags.sym_type != DML_F_SYM_LIB) f->sym = rnd(f->sym * sc);
    return 0;
  case DML_F_TYPE_PAD:
  case DML_F_TYPE_TEXT:
    mat__trans_local2world(&f->xs, &f->ys, t);
    turn_pad(f, t);
    if (scaled) {
      if (f->flags.type == DML_F_TYPE_PAD && f->flags.sym_type != DML_F_SYM_LIB) f->sym = rnd(f->sym * sc);
      if (f->flags.type == DML_F_TYPE_TEXT && f->text) {
        f->text->xsize = rnd(f->text->xsize * sc);
        f->text->ysize = rnd(f->text->ysize * sc);
        f->text->width_factor *= sc;
      }
    }
    return 0;
  case DML_F_TYPE_SURFACE:
    if (!GEN_PTR_OK(f->cont)) return DML_ERR_ARG;
    return mat__cont_trans(f->cont, t);
  default:
    return DML_ERR_ARG;
  }
}

int dml__f_f_trans(dml_feat_struc *f, const dml_f_trans_struc *ft) {
  if (!GEN_PTR_OK(f) || !GEN_PTR_OK(ft)) return DML_ERR_ARG;
  mat_trans_struc t;
  f_trans_to_mat(ft, &t);
  return dml__f_trans(f, &t);
}

int dml__fglobal_copy(int from, int to, int, int, const dml_fcopy_struc *rec, int *result, int) {
  if (result) *result = 0;
  lstore *src = store(from, true);
  lstore *dst = store(to, true);
  if (!src) return store_fail(from);
  if (!dst) return store_fail(to);
  // A negative rot would select the free-angle path in turn_pad, so it is refused here.
  if (rec && (rec->rot < 0 || rec->rot > 3)) return DML_ERR_ARG;
  mat_trans_struc t{};
  if (rec) {
    t.target_x = rec->x;
    t.target_y = rec->y;
    t.rot = rec->rot;
    t.mirror = rec->mirror ? 1 : 0;
  }
  size_t n = src->recs.size();   // a copy into itself adds after the originals only
  int copied = 0;
  for (size_t i = 0; i < n; i++) {
    if (rec_deleted(src->recs[i])) continue;
    dml_feat_struc f;
    rec_to_feat(*src, src->recs[i], static_cast<int>(i), &f, false);
    int st = rec ? dml__f_trans(&f, &t) : 0;
    int ind = -1;
    if (!st) st = dml__f_add(to, &f, &ind, 0);
    dml__f_free(&f, 1);
    // Copies made before the failure stay in the target layer, and the result stays 0.
    if (st) return st;
    // Both stores are fetched again after the add, so copy_attrs does not rely on pointers taken
    // before it.
    dst = store(to, true);
    src = store(from, true);
    copy_attrs(*src, static_cast<int>(i), to, *dst, ind);
    copied++;
  }
  if (result) *result = copied;
  return 0;
}

int dml__fglobal_trans(int lyr, int, int, const mat_trans_struc *t, int *result, int) {
  if (!GEN_PTR_OK(t)) return DML_ERR_ARG;
  return each_in_place(lyr, result, [&](dml_feat_struc *f) { return dml__f_trans(f, t); });
}

int dml__fglobal_f_trans(int lyr, int, int, const dml_f_trans_struc *ft, int *result, int) {
  if (!GEN_PTR_OK(ft)) return DML_ERR_ARG;
  mat_trans_struc t;
  f_trans_to_mat(ft, &t);
  return each_in_place(lyr, result, [&](dml_feat_struc *f) { return dml__f_trans(f, &t); });
}
}
