// What the feature model registers with the entity core at start-up: the
// properties of layers and symbols that come from features ("limits",
// "standard_fsym", fill pitches of symbol layers), the step services (layer
// limits, profile contours) and the hole counter of drill tool sets.
#include <climits>

#include "dml/dml_feat_int.h"
#include "gen/gen.h"

using namespace dmlf;

namespace {
int get_lyr_limits(int id, void *out) {
  auto *box = static_cast<mat_limits_struc *>(out);
  return dml__f_lyr_limits(id, box);
}

int get_sym_limits(int id, void *out) {
  auto *box = static_cast<mat_limits_struc *>(out);
  dml__data_init_limits(box);
  int lyr = -1;
  if (dml__fsym_stpid2lyrid(id, &lyr)) return 0;
  return dml__f_lyr_limits(lyr, box);
}

// Symbol properties read through a symbol's layer (the value of a symbol
// reference); a layer of a step gives 0.
int forward_get(int id, void *out, const char *name) {
  int sym = sym_entity_of(id);
  if (!sym) {
    *static_cast<int *>(out) = 0;
    return 0;
  }
  dml_prop_struc p{name, out};
  return dml__data_getv(sym, &p, 1);
}
int forward_set(int id, const void *in, const char *name) {
  int sym = sym_entity_of(id);
  if (!sym) return DML_ERR_PROP;
  dml_prop_struc p{name, const_cast<void *>(in)};
  return dml__data_setv(sym, &p, 1);
}
int get_std(int id, void *out) { return forward_get(id, out, "standard_fsym"); }
int set_std(int id, const void *in) { return forward_set(id, in, "standard_fsym"); }
int get_fdx(int id, void *out) { return forward_get(id, out, "fill_dx"); }
int set_fdx(int id, const void *in) { return forward_set(id, in, "fill_dx"); }
int get_fdy(int id, void *out) { return forward_get(id, out, "fill_dy"); }
int set_fdy(int id, const void *in) { return forward_set(id, in, "fill_dy"); }

const dml_prop_def rows[] = {
    {"limits", "mat_limits_struc", DML_ENT_TYPE_LYR, get_lyr_limits, nullptr},
    {"limits", "mat_limits_struc", DML_ENT_TYPE_SYM, get_sym_limits, nullptr},
    {"standard_fsym", "int", DML_ENT_TYPE_LYR, get_std, set_std},
    {"fill_dx", "int", DML_ENT_TYPE_LYR, get_fdx, set_fdx},
    {"fill_dy", "int", DML_ENT_TYPE_LYR, get_fdy, set_fdy},
};

// Profile outline <-> contour.
int cont2outline(const mat_cont_struc *cont, std::vector<dml_prf_poly> *out) {
  out->clear();
  int n = 0;
  if (mat__cont_get_npoly(cont, &n)) return DML_ERR_ARG;
  for (int i = 0; i < n; i++) {
    const mat_cont_struc *p = nullptr;
    mat__cont_get_poly(cont, i, &p);
    if (!p || p->nrec < 2) continue;
    dml_prf_poly q;
    q.xs = p[1].xs;
    q.ys = p[1].ys;
    q.hole = p->flags.dir ? 0 : 1;
    for (int k = 1; k < p->nrec; k++) {
      dml_prf_edge e{};
      e.arc = p[k].flags.type == MAT_REC_CURVE;
      e.x = p[k].xe;
      e.y = p[k].ye;
      if (e.arc) { e.xc = p[k].xc; e.yc = p[k].yc; e.cw = p[k].flags.dir; }
      q.edges.push_back(e);
    }
    out->push_back(std::move(q));
  }
  return 0;
}

int outline2cont(const std::vector<dml_prf_poly> &in, mat_cont_struc **cont, void *feature) {
  *cont = nullptr;
  mat_cont_struc *c = nullptr;
  if (int s = mat__cont_create_fn(16, &c, __FILE__, __LINE__)) return s;
  for (const auto &q : in) {
    mat_cont_struc *p = nullptr;
    if (int s = mat__poly_create_fn(static_cast<int>(q.edges.size()) + 1, &p, __FILE__, __LINE__)) {
      mat__cont_free(c);
      return s;
    }
    int x = q.xs, y = q.ys;
    for (const auto &e : q.edges) {
      mat_cont_struc r{};
      r.flags.type = e.arc ? MAT_REC_CURVE : MAT_REC_SEG;
      r.flags.dir = e.arc && e.cw;
      r.xs = x; r.ys = y; r.xe = e.x; r.ye = e.y;
      if (e.arc) { r.xc = e.xc; r.yc = e.yc; }
      p[p->nrec++] = r;
      x = e.x;
      y = e.y;
    }
    int s = mat__poly_close(&p);
    if (!s) {
      bool island = p->flags.dir != 0;
      if (island == (q.hole != 0)) mat__poly_change_dir(p);
      p->flags.dir = q.hole ? 0 : 1;
      s = mat__cont_add_phys_poly(&c, p);
    }
    mat__poly_free(p);
    if (s) { mat__cont_free(c); return s; }
  }
  if (auto *f = static_cast<dml_feat_struc *>(feature)) {
    *f = dml_feat_struc{};
    f->flags.type = DML_F_TYPE_SURFACE;
    f->ind = -1;
    f->cont = c;
  }
  *cont = c;
  return 0;
}

int count_holes(int layer, int tool, int *holes) {
  *holes = 0;
  lstore *s = store(layer, true);
  if (!s) return DML_ERR_ID;
  for (const auto &r : s->recs)
    if (!rec_deleted(r) && rec_type(r) == DML_F_TYPE_PAD && static_cast<int>((r.flags >> 17) & 0xfffu) == tool)
      (*holes)++;
  return 0;
}

int registered = [] {
  dml_prop_register(rows, static_cast<int>(sizeof rows / sizeof rows[0]));
  static const dml_stp_hooks hooks{dml__f_lyr_limits, cont2outline, outline2cont};
  dml_stp_set_hooks(&hooks);
  dml_drl_set_counter(count_holes);
  return 1;
}();
} // namespace
