// Operations on symbols: geometric comparison, turned and mirrored copies,
// active polarity, shapes of a symbol, and standard symbols found for
// contours and shape lists. Symbol entities and names are in dml_fsym.cpp.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dml/dml_feat_int.h"
#include "gen/gen.h"
#include "mat/mat_int.h"

using namespace dmlf;

namespace {
// A canonical text of a live feature, to compare symbols in any order.
std::string canon(const lstore &s, const frec &r, int ind) {
  // The last argument of rec_to_feat borrows the contour and text from the record instead of
  // copying them, which is why f is never freed here and must not outlive the store.
  dml_feat_struc f;
  rec_to_feat(s, r, ind, &f, true);
  // The attribute and selection flags say nothing about geometry, so two symbols that differ only
  // in these still compare equal.
  f.flags.has_attr = 0;
  f.flags.selected = 0;
  std::string out;
  char buf[160];
  // The rotation counts only for a freely oriented feature. For the other orientations 0 is
  // written, so a leftover value in the field cannot make equal features differ.
  std::snprintf(buf, sizeof buf, "%u %d %d %d %d %d %d %d %.9g|", dml_f_flags_word(f.flags), f.sym, f.xs, f.ys, f.xe,
                f.ye, f.xc, f.yc, f.flags.orient == DML_F_ORIENT_FREE ? f.rotation : 0.0);
  out = buf;
  // The first record is left out and the rest is compared byte by byte. Two contours are therefore
  // equal only when their records agree in order and content, not merely in the area they cover.
  if (f.cont) out.append(reinterpret_cast<const char *>(f.cont) + sizeof(mat_cont_struc),
                         (f.cont->nrec - 1) * sizeof(mat_cont_struc));
  if (f.text) {
    std::snprintf(buf, sizeof buf, "%d %d %d %.9g %d %d|", f.text->font, f.text->xsize, f.text->ysize,
                  f.text->width_factor, f.text->bar_type, f.text->bar_flags);
    out += buf;
    out += f.text->string ? f.text->string : "";
  }
  return out;
}

// Sorting makes the order of the features irrelevant, while duplicates stay in the list and so
// still count. A store that cannot be read gives an empty list, the same as a symbol without
// features, so a caller that must tell them apart checks the store first.
std::vector<std::string> canon_all(int lyr) {
  std::vector<std::string> v;
  ensure_drawn(lyr);
  lstore *s = store(lyr, true);
  if (!s) return v;
  for (size_t i = 0; i < s->recs.size(); i++)
    if (!rec_deleted(s->recs[i])) v.push_back(canon(*s, s->recs[i], static_cast<int>(i)));
  std::sort(v.begin(), v.end());
  return v;
}

std::string angle_text(double a) {
  char buf[32];
  // Three decimals, then trailing zeros and a bare point are cut: 22.5 becomes 22.500 and then
  // 22.5, and 90 becomes 90.000, then 90. and then 90. The point stops the stripping, which keeps
  // the zero of 90.
  std::snprintf(buf, sizeof buf, "%.3f", a);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// Opens a new symbol of a unique name made from base; *lyr its layer.
int new_symbol(int job, const std::string &base, int *lyr) {
  char valid[DML_NAME_LEN + 1], unique[DML_NAME_LEN + 1];
  // Eight characters are kept free for the suffix that makes the name unique. The function reuse
  // cuts its base in the same way, and the two must stay in step or it would look under other
  // names than the ones created here.
  std::string b = base.substr(0, DML_NAME_LEN - 8);
  if (int s = dml__data_get_valid_name(b.c_str(), valid)) return s;
  if (int s = dml__data_duplicate_name(job, DML_ENT_TYPE_SYM, valid, unique)) return s;
  return dml__fsym_open(job, unique, lyr, 1);
}

// A symbol equal to lyr among the job's symbols named base or base+N; lyr
// is closed and the existing one returned when there is one.
int reuse(int job, const std::string &base, int lyr) {
  char valid[DML_NAME_LEN + 1];
  std::string b = base.substr(0, DML_NAME_LEN - 8);
  // Without a valid name there is nothing to search for, and the new symbol is simply kept.
  if (dml__data_get_valid_name(b.c_str(), valid)) return lyr;
  std::vector<std::string> cand{valid};
  // With the plain name this gives ten candidates, up to +9. An equal symbol under a higher number
  // is not looked for, and the new one is then kept beside it.
  for (int k = 1; k < 10; k++) cand.push_back(std::string(valid) + "+" + std::to_string(k));
  auto mine = canon_all(lyr);
  for (const auto &name : cand) {
    int other = -1;
    // The new symbol usually carries one of these names itself. Without the test against lyr it
    // would match itself and be closed while its number is returned.
    if (dml__fsym_open(job, name.c_str(), &other, 0) || other == lyr) continue;
    if (canon_all(other) == mine) {
      // The layer is a child of its symbol entity, so the symbol is closed through the parent.
      dml__data_close(dml_table[lyr].parent);
      return other;
    }
  }
  return lyr;
}

// Gives 1 as soon as one active feature is found, in the symbol itself or in a library symbol it
// places. The answer is kept in the payload, where -1 means not yet known. A stored 0 or 1 is
// returned without a look at the features, so whoever needs a fresh answer resets the field first.
int polarity_of(int lyr, int depth) {
  // The depth limit ends the recursion when symbols hold each other in a circle.
  if (depth > 32) return 0;
  sympay *p = sym_payload(lyr, true);
  if (!p) return 0;
  if (p->act_polarity >= 0) return p->act_polarity;
  ensure_drawn(lyr);
  lstore *s = store(lyr, true);
  if (!s) return 0;   // records that cannot be read: nothing is cached
  int act = 0;
  for (size_t i = 0; i < s->recs.size() && !act; i++) {
    const frec &r = s->recs[i];
    if (rec_deleted(r)) continue;
    // Bit 6 of the record flags marks the feature itself as active, and bits 4 and 5 hold its
    // symbol type. Surfaces and texts are kept out of the nested lookup, so their sym field is not
    // followed as a symbol.
    if ((r.flags >> 6) & 1u) act = 1;
    else if (rec_type(r) != DML_F_TYPE_SURFACE && rec_type(r) != DML_F_TYPE_TEXT && ((r.flags >> 4) & 3u) == DML_F_SYM_LIB)
      act = polarity_of(r.sym, depth + 1);
  }
  p->act_polarity = act;
  return act;
}

bool near_int(double v, double w, double tol) { return std::fabs(v - w) <= tol; }

// The standard descriptor of a contour centred on (0, 0), or type -1.
dml_fsymlib_struc fit_standard(const mat_cont_struc *c, double tol) {
  // The tests run from two polygons to one, and from the plain rectangle to the rounded one. The
  // first that fits decides. The descriptor holds sizes only, no position, so callers move the
  // contour to the origin beforehand and keep the centre themselves.
  dml_fsymlib_struc d{};
  d.type = -1;
  int npoly = 0;
  mat__cont_get_npoly(c, &npoly);
  mat_limits_struc b;
  mat__cont_get_cont_limits(c, &b);
  if (b.xmin == MAT_LIMITS_EMPTY) return d;
  int w = b.xmax - b.xmin, h = b.ymax - b.ymin;
  if (npoly == 2) {
    // a round donut: two circles of one centre
    const mat_cont_struc *p0 = nullptr, *p1 = nullptr;
    mat__cont_get_poly(c, 0, &p0);
    mat__cont_get_poly(c, 1, &p1);
    // Two records are a heading record and a single curve, hence a full circle. The centres must
    // agree exactly, with no tolerance.
    if (p0->nrec == 2 && p1->nrec == 2 && p0[1].flags.type == MAT_REC_CURVE && p1[1].flags.type == MAT_REC_CURVE &&
        p0[1].xc == p1[1].xc && p0[1].yc == p1[1].yc) {
      // The radius is the distance from the start of the curve to its centre. The larger one
      // becomes the outer diameter whichever polygon comes first: radii 300 and 500 give p[0] =
      // 1000 and p[1] = 600.
      int r0 = rnd(std::hypot(double(p0[1].xs) - p0[1].xc, double(p0[1].ys) - p0[1].yc));
      int r1 = rnd(std::hypot(double(p1[1].xs) - p1[1].xc, double(p1[1].ys) - p1[1].yc));
      d.type = DML_FSYMLIB_TYPE_DONUT_R;
      d.p[0] = 2 * std::max(r0, r1);
      d.p[1] = 2 * std::min(r0, r1);
    }
    return d;
  }
  if (npoly != 1) return d;
  double dev = 0;
  int status = 0;
  // The tolerance applies to how far the outline strays from a rectangle, but width and height
  // must be identical for a square. A difference of one unit gives a rectangle.
  if (mat__cont_is_rect(c, &dev, &status, nullptr) == 0 && dev <= tol) {
    d.type = w == h ? DML_FSYMLIB_TYPE_SQUARE : DML_FSYMLIB_TYPE_RECT;
    d.p[0] = w;
    d.p[1] = w == h ? 0 : h;
    return d;
  }
  int is = 0, r = 0, cw = 0, ch = 0, corners[4];
  if (mat__cont_is_round_rect_gen(c, static_cast<int>(tol), &is, &dev, &r, &cw, &ch, corners) == 0 && is) {
    bool equal = corners[0] == corners[1] && corners[1] == corners[2] && corners[2] == corners[3];
    // A radius of half the shorter side leaves no straight part there. For 2000000 by 1000000 with
    // radius 500000 the result is an oval, with radius 200000 a rounded rectangle, and with equal
    // sides and full radius a round.
    int half = std::min(w, h) / 2;
    if (equal && near_int(r, half, tol)) {
      if (w == h) { d.type = DML_FSYMLIB_TYPE_ROUND; d.p[0] = w; }
      else { d.type = DML_FSYMLIB_TYPE_OVAL; d.p[0] = w; d.p[1] = h; }
      return d;
    }
    d.type = DML_FSYMLIB_TYPE_RRECT;
    d.p[0] = w;
    d.p[1] = h;
    d.p[2] = r;
    // Parameters 3 to 6 are one switch per corner: 1 where the corner value is within tol, 0 where
    // it exceeds it.
    for (int k = 0; k < 4; k++) d.p[3 + k] = corners[k] > tol ? 0 : 1;
    return d;
  }
  return d;
}

// Rounds and squares are expressed by type and size alone and need no library symbol. Others are
// created on request, or else only looked up by name, in which case a missing symbol comes back as
// an error for the caller to interpret.
int ref_of(int job, const dml_fsymlib_struc &d, int create, dml_fsym_ref_struc *m) {
  if (d.type == DML_FSYMLIB_TYPE_ROUND || d.type == DML_FSYMLIB_TYPE_SQUARE) {
    m->sym_type = d.type;
    m->sym = d.p[0];
    return 0;
  }
  if (create) return dml__fsymlib_create(job, &d, &m->sym_type, &m->sym);
  char name[DML_NAME_LEN + 1];
  if (int s = dml__fsymlib_struc2name(&d, 0, name)) return s;
  return dml__fsym_name2fsym(job, name, 0, 0, &m->sym_type, &m->sym);
}
} // namespace

extern "C" {

int dml__fsym_compare(int lyr1, int lyr2, int *equal) {
  if (!GEN_PTR_OK(equal)) return DML_ERR_ARG;
  *equal = 0;
  // Both stores are checked first because canon_all would turn an unreadable one into an empty
  // list, and two such layers would then pass as equal.
  if (!store(lyr1, true)) return store_fail(lyr1);
  if (!store(lyr2, true)) return store_fail(lyr2);
  *equal = lyr1 == lyr2 || canon_all(lyr1) == canon_all(lyr2);
  return 0;
}

int dml__fsym_trans(int sym_type, int sym, double angle, int mirror, int job, int *out_type, int *out_sym) {
  if (!GEN_PTR_OK(out_type) || !GEN_PTR_OK(out_sym)) return DML_ERR_ARG;
  *out_type = sym_type;
  *out_sym = sym;
  if (!std::isfinite(angle)) return DML_ERR_ARG;
  if (!dml_id_ok(job, DML_ENT_TYPE_JOB)) return DML_ERR_ID;
  double a = mat__trans_mod_rot(angle);
  // Tests the distance of a/90 from the nearest whole number. For 270 it is 3 - 3 = 0, a quarter
  // turn; for 45 it is 0.5 - 1, so not.
  bool quarter = std::fabs(a / 90 - std::floor(a / 90 + 0.5)) < 1e-9;
  if (sym_type == DML_F_SYM_ROUND) return 0;                       // a round turns into itself
  if (sym_type == DML_F_SYM_SQUARE && quarter) return 0;
  if (sym_type != DML_F_SYM_ROUND && sym_type != DML_F_SYM_SQUARE && sym_type != DML_F_SYM_LIB) return DML_ERR_ARG;
  if (sym_type == DML_F_SYM_LIB && !is_sym_layer(sym)) return DML_ERR_ID;
  char name[DML_NAME_LEN + 1];
  if (int s = dml__fsym_fsym2name(name, 0, sym_type, sym)) return s;
  // The name records what was done to the source: abc turned by 45 degrees and mirrored becomes
  // abc_r45_m. The same request thus leads to the same base, which is what lets reuse find an
  // earlier result.
  std::string base = std::string(name) + "_r" + angle_text(a) + (mirror ? "_m" : "");
  int lyr = -1;
  if (int s = new_symbol(job, base, &lyr)) return s;
  mat_trans_struc t{};
  mat__trans_set_angle(&t, a);
  t.mirror = mirror ? 1 : 0;
  int st = 0;
  // A square is only a type and a size and has no features to turn. A pad at the origin is
  // outlined instead, and the turned outline is stored as a surface.
  if (sym_type == DML_F_SYM_SQUARE) {
    dml_feat_struc f{};
    f.flags.type = DML_F_TYPE_PAD;
    f.flags.sym_type = DML_F_SYM_SQUARE;
    f.sym = sym;
    mat_cont_struc *c = nullptr;
    st = dml__fglobal_contourize_one(lyr, &f, &c);
    if (!st) {
      mat__cont_trans(c, &t);
      dml_feat_struc sf{};
      sf.flags.type = DML_F_TYPE_SURFACE;
      sf.cont = c;
      st = dml__f_add(lyr, &sf, nullptr, 0);
      mat__cont_free(c);
    }
  } else {
    ensure_drawn(sym);
    int cursor = 0;
    dml_feat_struc f;
    // Each feature found is a copy owned by this loop, so it is transformed in place without
    // touching the source and is freed even when the add fails.
    while (!st && dml__f_find_next_fn(sym, 0, &cursor, 0, &f, __FILE__, __LINE__)) {
      st = dml__f_trans(&f, &t);
      if (!st) st = dml__f_add(lyr, &f, nullptr, 0);
      dml__f_free(&f, 1);
    }
    if (sympay *p = sym_payload(sym, false); p && p->nest) dml__fsym_set_sym_nest(lyr);
  }
  // A half-built symbol is closed again. The outputs still name the source symbol at this point.
  if (st) {
    dml__data_close(dml_table[lyr].parent);
    return st;
  }
  *out_type = DML_F_SYM_LIB;
  *out_sym = reuse(job, base, lyr);
  return 0;
}

int dml__fsym_trans_no_90(int sym_type, int sym, double angle, int mirror, int job, int *out_type, int *out_sym) {
  if (!GEN_PTR_OK(out_type) || !GEN_PTR_OK(out_sym)) return DML_ERR_ARG;
  double a = mat__trans_mod_rot(angle);
  // An unmirrored quarter turn needs no new symbol, and the source is handed back for the caller
  // to place with that rotation. This path returns before the symbol or the job is checked.
  if (!mirror && std::fabs(a / 90 - std::floor(a / 90 + 0.5)) < 1e-9) {
    *out_type = sym_type;
    *out_sym = sym;
    return 0;
  }
  return dml__fsym_trans(sym_type, sym, angle, mirror, job, out_type, out_sym);
}

int dml__fsym_set_act_polarity_all(int job) {
  if (!dml_id_ok(job, DML_ENT_TYPE_JOB)) return DML_ERR_ID;
  // All answers are cleared before the first is worked out. In a single pass, a symbol could take
  // over the old answer of a nested symbol that had not been reached yet.
  for (int c : dml__ent_children(job)) {   // a symbol may get its layer here
    if (!dml_id_ok(c, DML_ENT_TYPE_SYM)) continue;
    int lyr = -1;
    if (dml__fsym_stpid2lyrid(c, &lyr)) continue;
    if (sympay *p = sym_payload(lyr, true)) p->act_polarity = -1;
  }
  for (int c : dml__ent_children(job)) {
    int lyr = -1;
    if (dml_id_ok(c, DML_ENT_TYPE_SYM) && dml__fsym_stpid2lyrid(c, &lyr) == 0) polarity_of(lyr, 0);
  }
  return 0;
}

int dml__fsym_get_act_polarity(int sym, int *active) {
  if (!GEN_PTR_OK(active)) return DML_ERR_ARG;
  *active = 0;
  if (!is_sym_layer(sym)) return DML_ERR_ID;
  sympay *p = sym_payload(sym, true);
  p->act_polarity = -1;   // features may have changed since the last question
  *active = polarity_of(sym, 0);
  return 0;
}

int dml__fsym_2mat(int sym_type, int sym, mat_shape_struc **shapes, int *count) {
  if (!GEN_PTR_OK(shapes) || !GEN_PTR_OK(count)) return DML_ERR_ARG;
  *shapes = nullptr;
  *count = 0;
  std::vector<mat_shape_struc> v;
  if (sym_type == DML_F_SYM_ROUND || sym_type == DML_F_SYM_SQUARE) {
    mat_shape_struc s{};
    // Shapes are given by half sizes in whole units, so an odd size loses its half: 1001 gives
    // 500.
    if (sym_type == DML_F_SYM_ROUND) { s.type = MAT_SHAPE_CIRCLE; s.circle.r = sym / 2; }
    else { s.type = MAT_SHAPE_SQUARE; s.square.hs = sym / 2; }
    v.push_back(s);
  } else if (sym_type == DML_F_SYM_LIB) {
    if (!is_sym_layer(sym)) return DML_ERR_ID;
    sympay *p = sym_payload(sym, true);
    if (p->standard) {
      // The pad is all zero apart from its symbol, so the shape comes out in the symbol's own
      // coordinates, about its origin.
      dml_feat_struc pad{};
      pad.flags.type = DML_F_TYPE_PAD;
      pad.flags.sym_type = DML_F_SYM_LIB;
      pad.sym = sym;
      mat_shape_struc s;
      if (int st = dml__f_2mat(&pad, 0, &s)) return st;
      v.push_back(s);
    } else {
      int cursor = 0;
      dml_feat_struc f;
      while (dml__f_find_next_fn(sym, 0, &cursor, 0, &f, __FILE__, __LINE__)) {
        mat_shape_struc s;
        int st = dml__f_2mat(&f, 0, &s);
        dml__f_free(&f, 1);
        // A feature that yields no shape is passed over and the others are kept. Other errors give
        // up the whole call and release what was collected.
        if (st == MAT_ERR_GEOM) continue;
        if (st) {
          for (auto &q : v) mat__shape_free(&q);
          return st;
        }
        v.push_back(s);
      }
    }
  } else {
    return DML_ERR_ARG;
  }
  if (v.empty()) return 0;
  *shapes = static_cast<mat_shape_struc *>(gen__mem_malloc(v.size() * sizeof(mat_shape_struc), 1, __FILE__, __LINE__));
  if (!*shapes) return DML_ERR_ARG;
  // This is a flat copy, so contours inside the shapes now belong to the caller's array. The
  // vector's elements must not be freed after it.
  std::memcpy(*shapes, v.data(), v.size() * sizeof(mat_shape_struc));
  *count = static_cast<int>(v.size());
  return 0;
}

int dml__fsym_pad_2mat(const dml_feat_struc *pad, mat_shape_struc **shapes, int *count) {
  if (!GEN_PTR_OK(pad) || !GEN_PTR_OK(shapes) || !GEN_PTR_OK(count)) return DML_ERR_ARG;
  if (pad->flags.type != DML_F_TYPE_PAD) return DML_ERR_ARG;
  if (int st = dml__fsym_2mat(pad->flags.sym_type, pad->sym, shapes, count)) return st;
  mat_trans_struc t;
  pad_trans(pad, &t);
  int st = 0;
  // The shapes arrive in symbol coordinates, and the pad's placement is applied to each in place.
  for (int i = 0; i < *count && st == 0; i++) st = mat__trans_shape(&(*shapes)[i], &t);
  if (st == 0) return 0;
  // After a failure all shapes are freed, moved or not, and the outputs are cleared so that the
  // caller has nothing to release.
  for (int i = 0; i < *count; i++) mat__shape_free(&(*shapes)[i]);
  gen__mem_free(*shapes, 1, __FILE__, __LINE__);
  *shapes = nullptr;
  *count = 0;
  return st;
}

int dml__fsymlib_match_standard(int job, const mat_cont_struc *cont, int create, int centred, dml_fsym_ref_struc *match,
                                int *found) {
  if (!GEN_PTR_OK(match) || !GEN_PTR_OK(found) || !GEN_PTR_OK(cont)) return DML_ERR_ARG;
  *found = 0;
  match->sym_type = -1;
  match->sym = -1;
  if (!dml_id_ok(job, DML_ENT_TYPE_JOB)) return DML_ERR_ID;
  const double tol = 10160;   // one mil
  mat_limits_struc b;
  if (int s = mat__cont_get_cont_limits(cont, &b)) return s;
  if (b.xmin == MAT_LIMITS_EMPTY) return 0;
  // The sum is taken in 64 bits because two large coordinates of the same sign could overflow an
  // int.
  long long cx = (static_cast<long long>(b.xmin) + b.xmax) / 2, cy = (static_cast<long long>(b.ymin) + b.ymax) / 2;
  if (centred && (std::llabs(cx) > tol || std::llabs(cy) > tol)) return 0;
  mat_cont_struc *c = nullptr;
  if (int s = mat__cont_dup_fn(cont, &c, __FILE__, __LINE__)) return s;
  mat_trans_struc t{};
  // With the target left at zero the centre moves to the origin: limits 1000 to 3000 have centre
  // 2000 and become -1000 to 1000. The work is done on a duplicate, as the caller's contour is
  // const.
  t.datum_x = static_cast<int>(cx);
  t.datum_y = static_cast<int>(cy);
  mat__cont_trans(c, &t);
  dml_fsymlib_struc d = fit_standard(c, tol);
  mat__cont_free(c);
  if (d.type < 0) return 0;
  // With create off, a standard shape that has no symbol in the job is an ordinary miss, reported
  // as found = 0 and not as an error.
  if (int s = ref_of(job, d, create, match)) return s == DML_ERR_NOT_FOUND ? 0 : s;
  *found = 1;
  return 0;
}

int dml__fsymlib_create_from_shapes(int job, const char *name, const mat_shape_struc *shapes, int num, int tol,
                                    int *, int, int *sym_type, int *sym, int *rotation, int *x, int *y) {
  if (!GEN_PTR_OK(shapes) || num <= 0 || !GEN_PTR_OK(sym_type) || !GEN_PTR_OK(sym)) return DML_ERR_ARG;
  *sym_type = -1;
  *sym = -1;
  if (rotation) *rotation = 0;
  if (x) *x = 0;
  if (y) *y = 0;
  if (!dml_id_ok(job, DML_ENT_TYPE_JOB)) return DML_ERR_ID;
  std::vector<mat_cop_struc> ops;
  for (int i = 0; i < num; i++) {
    mat_cop_struc o{};
    o.op = MAT_COP_ADD;
    // The operations own their shapes and mat__cop_free releases them, so the caller's shapes are
    // duplicated.
    if (int s = mat__shape_dup(&shapes[i], &o.shape)) { mat__cop_free(ops.data(), static_cast<int>(ops.size())); return s; }
    ops.push_back(o);
  }
  mat_shape_struc u{};
  int st = mat__cop_do(ops.data(), static_cast<int>(ops.size()), &u, 0);
  mat__cop_free(ops.data(), static_cast<int>(ops.size()));
  if (st) return st;
  if (u.type != MAT_SHAPE_CONT) return MAT_ERR_GEOM;
  mat_cont_struc *c = u.cont.cont;
  mat_limits_struc b;
  mat__cont_get_cont_limits(c, &b);
  int cx = static_cast<int>((static_cast<long long>(b.xmin) + b.xmax) / 2);
  int cy = static_cast<int>((static_cast<long long>(b.ymin) + b.ymax) / 2);
  mat_trans_struc t{};
  t.datum_x = cx;
  t.datum_y = cy;
  mat__cont_trans(c, &t);
  // a turned standard shape: axis-align the longest straight edge first
  double best_len = 0, ang = 0;
  const mat_cont_struc *p0 = nullptr;
  mat__cont_get_poly(c, 0, &p0);
  // Record 0 is the heading, so edges start at 1. Curves are skipped, and a contour without
  // straight edges keeps angle 0.
  for (int k = 1; p0 && k < p0->nrec; k++) {
    if (p0[k].flags.type != MAT_REC_SEG) continue;
    double len = std::hypot(double(p0[k].xe) - p0[k].xs, double(p0[k].ye) - p0[k].ys);
    if (len > best_len) { best_len = len; ang = std::atan2(double(p0[k].ye) - p0[k].ys, double(p0[k].xe) - p0[k].xs) * 180 / M_PI; }
  }
  int deg = rnd(mat__trans_mod_rot(ang));
  // Edges of a rectangle differ by quarter turns, so any of them tells the same tilt: 120 and 210
  // degrees both give 30.
  deg %= 90;
  dml_fsymlib_struc d{};
  d.type = -1;
  // The untilted outline is tried first, so a shape that fits as it lies reports rotation 0. Only
  // then is it turned back by the tilt, in whole degrees.
  for (int tryd : {0, deg}) {
    mat_cont_struc *q = nullptr;
    mat__cont_dup_fn(c, &q, __FILE__, __LINE__);
    if (tryd) mat__cont_rotate_fi(q, -tryd);   // undo a counter-clockwise tilt
    d = fit_standard(q, tol > 0 ? tol : 10160);
    mat__cont_free(q);
    if (d.type >= 0) {
      if (rotation) *rotation = tryd ? rnd(mat__trans_rev_rot(tryd)) % 360 : 0;
      break;
    }
  }
  if (x) *x = cx;
  if (y) *y = cy;
  if (d.type >= 0) {
    mat__cont_free(c);
    dml_fsym_ref_struc m{};
    if (int s = ref_of(job, d, 1, &m)) return s;
    *sym_type = m.sym_type;
    *sym = m.sym;
    return 0;
  }
  // No standard shape fits, so the union is stored as a surface just as it lies, centred on the
  // origin. Only x and y are then needed to place it.
  if (rotation) *rotation = 0;
  int lyr = -1;
  st = new_symbol(job, GEN_PTR_OK(name) && *name ? name : "construct", &lyr);
  if (!st) {
    dml_feat_struc f{};
    f.flags.type = DML_F_TYPE_SURFACE;
    f.cont = c;
    st = dml__f_add(lyr, &f, nullptr, 0);
  }
  mat__cont_free(c);
  if (st) return st;
  *sym_type = DML_F_SYM_LIB;
  *sym = lyr;
  return 0;
}
}
