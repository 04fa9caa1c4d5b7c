// The DPF reader's outlines: the pending shape list of an open outline,
// closing it into a polygon, islands and holes into surfaces with the
// ".pattern_fill" attribute, the eleven fill patterns and the border option.
// Lines and arcs themselves are made in tav_idpf_feat.cpp.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "dml/dml.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"
#include "mat/mat.h"
#include "photoplot/tav_idpf.h"

namespace {

int internal(const char *expr, int line, int status = IDPF_ERR_INTERNAL) {
  return gen__log_internal(expr, __FILE__, line, status);
}

// A shape list of the fill: shapes owned until handed to the layer.
struct shape_list {
  mat_shape_struc *shapes = nullptr;
  int num = 0, cap = 0;
  shape_list() = default;
  shape_list(const shape_list &) = delete;
  shape_list &operator=(const shape_list &) = delete;
  ~shape_list() {
    for (int i = 0; i < num; i++) mat__shape_free(&shapes[i]);
    std::free(shapes);   // grown by idpf_grow
  }
  // Appends n shapes, taking what they own.
  int append(const mat_shape_struc *s, int n) {
    if (n <= 0) return 0;
    GEN_TRY(idpf_grow(reinterpret_cast<void **>(&shapes), &cap, sizeof(mat_shape_struc), num + n, 1000));
    for (int i = 0; i < n; i++) shapes[num++] = s[i];
    return 0;
  }
};

// Joins a list that mat__pat gave into out; the list is emptied.
int take(mat_shape_list_struc *l, shape_list *out) {
  int s = out->append(l->shapes, l->num);
  if (s == 0) {
    std::free(l->shapes);   // the shapes now belong to out
    l->shapes = nullptr;
    l->num = 0;
  }
  return s;
}

bool same_point(const mat_point_struc &a, const mat_point_struc &b) { return a.x == b.x && a.y == b.y; }

// The ".pattern_fill" attribute set of layer.
int pattern_attr(int layer, dml_fatr_set_struc *set) {
  int num = -1;
  GEN_TRY(dml__atr_num(layer, ".pattern_fill", DML_ATR_CLASS_FEATURE, &num));
  GEN_TRY(dml__fatr_struc_reset(layer, set));
  return dml__fatr_struc_add(layer, num, set, 1);
}

// The pattern's elements and grid for width w and pitch p (database units).
int pattern_elements(int pattern, int w, int p, std::vector<mat_shape_struc> *elems, int *dx, int *dy) {
  const int g = p - w, period = w + g, h = w / 2;
  auto line = [&](int xs, int ys, int xe, int ye, bool square) {
    mat_shape_struc s{};
    s.type = MAT_SHAPE_LINE;
    s.seg.xs = xs;
    s.seg.ys = ys;
    s.seg.xe = xe;
    s.seg.ye = ye;
    s.seg.wsq = MAT_WSQ(2 * h, square);
    elems->push_back(s);
  };
  auto dot = [&](int x, int y, bool square) {
    mat_shape_struc s{};
    if (square) {
      s.type = MAT_SHAPE_SQUARE;
      s.square = {x, y, h};
    } else {
      s.type = MAT_SHAPE_CIRCLE;
      s.circle = {x, y, h};
    }
    elems->push_back(s);
  };
  if (period < 1 || h < 1) return internal("step.dx > 0", __LINE__);
  const int len = period < 10737418 ? 100 * period : period;
  switch (pattern) {
    case DPF_PAT_V:
      line(0, -len / 2, 0, len / 2, true);
      *dx = period;
      *dy = len;
      return 0;
    case DPF_PAT_H:
      line(-len / 2, 0, len / 2, 0, true);
      *dx = len;
      *dy = period;
      return 0;
    case DPF_PAT_L:
    case DPF_PAT_R: {
      int s = static_cast<int>(period * M_SQRT2);
      if (s < 1) return internal("step.dx > 0", __LINE__);
      int l = (1016000 / s) * s;
      if (l < s) l = s;
      if (pattern == DPF_PAT_L) line(l / 2, -l / 2, -l / 2, l / 2, false);
      else line(-l / 2, -l / 2, l / 2, l / 2, false);
      *dx = s;
      *dy = l;
      return 0;
    }
    case DPF_PAT_C45:
    case DPF_PAT_B45: {
      int s = pattern == DPF_PAT_C45 ? static_cast<int>(period * M_SQRT2)
                                     : static_cast<int>((static_cast<int>(w * M_SQRT2) + g) * M_SQRT2);
      if (s < 1) return internal("step.dx > 0", __LINE__);
      int q = static_cast<int>(s * 0.5 * 0.5);
      dot(-q, -q, pattern == DPF_PAT_B45);
      dot(q, q, pattern == DPF_PAT_B45);
      *dx = *dy = s;
      return 0;
    }
    case DPF_PAT_C90:
    case DPF_PAT_B90:
      dot(0, 0, pattern == DPF_PAT_B90);
      *dx = *dy = period;
      return 0;
    default:
      return internal("pattern id", __LINE__);
  }
}

// One simple pattern (no combination) over the island into out.
int lay_pattern(int pattern, int w, int p, const mat_cont_struc *island, int border, shape_list *out) {
  std::vector<mat_shape_struc> elems;
  int dx = 0, dy = 0;
  GEN_TRY(pattern_elements(pattern, w, p, &elems, &dx, &dy));
  mat_pat_struc pat{elems.data(), static_cast<int>(elems.size()), dx, dy};
  mat_pat_opts_struc opts{};
  opts.clip = 1;
  opts.border = border;
  opts.xorig = -dx;
  opts.yorig = -dy;
  mat_shape_list_struc inside{}, edge{};
  int s = mat__pat(island, &pat, &opts, &inside, &edge, 0);
  if (s == 0) s = take(&inside, out);
  if (s == 0) s = take(&edge, out);
  mat__shape_list_free(&inside);
  mat__shape_list_free(&edge);
  return s ? gen__log_status_check(s, __FILE__, __LINE__) : 0;
}

// The island filled with the record's pattern (solid without a record).
int pattern_fill(const idpf_dcode_struc *rec, const mat_cont_struc *island, int border_flag, shape_list *out) {
  int pattern = rec ? rec->pattern : DPF_PAT_NONE;
  if (pattern == DPF_PAT_NONE) {
    mat_shape_struc s{};
    s.type = MAT_SHAPE_CONT;
    GEN_TRY(mat__cont_dup_fn(island, &s.cont.cont, __FILE__, __LINE__));
    int st = out->append(&s, 1);
    if (st) mat__shape_free(&s);
    return st;
  }
  if (island->nrec <= 2) {
    gen__log_write_severity("WARNING", GEN_MSG("tav_idpf", 6085, "Pattern will cannot be translated"));
    return 0;
  }
  int w = rec->pattern_width, p = rec->pattern_pitch;
  if (pattern == DPF_PAT_LR || pattern == DPF_PAT_L || pattern == DPF_PAT_R) {
    w = static_cast<int>(w / M_SQRT2);
    p = static_cast<int>(p / M_SQRT2);
  }
  struct pair {
    int id, first, second;
  };
  static const pair combined[] = {
      {DPF_PAT_VH, DPF_PAT_V, DPF_PAT_H}, {DPF_PAT_HV, DPF_PAT_V, DPF_PAT_H}, {DPF_PAT_LR, DPF_PAT_L, DPF_PAT_R}};
  for (const pair &c : combined)
    if (c.id == pattern) {
      GEN_TRY(lay_pattern(c.first, w, p, island, border_flag, out));
      return lay_pattern(c.second, w, p, island, border_flag, out);
    }
  return lay_pattern(pattern, w, p, island, border_flag, out);
}

// The island's outline moved inwards by amount, as lines of that width.
int inset_outline(const mat_cont_struc *island, int amount, shape_list *out) {
  if (amount < 1) return 0;
  mat_cont_struc *c = nullptr;
  GEN_TRY(mat__cont_dup_fn(island, &c, __FILE__, __LINE__));
  if (mat__cont_enlarge_2(&c, -amount, -amount) != 0 || !c) {
    mat__cont_free(c);
    return 0;
  }
  int npoly = 0, s = mat__cont_get_npoly(c, &npoly);
  for (int i = 0; s == 0 && i < npoly; i++) {
    const mat_cont_struc *poly = nullptr;
    mat_shape_struc *edges = nullptr;
    int n = 0;
    s = mat__cont_get_poly(c, i, &poly);
    if (s == 0) s = mat__cont_edges2shapes(poly, 0, &edges, &n);
    for (int k = 0; s == 0 && k < n; k++) {
      mat__util_thick_edge(&edges[k]);
      edges[k].seg.wsq = MAT_WSQ(amount, 0);
    }
    if (s == 0) s = out->append(edges, n);
    GEN_FREE(edges);
  }
  mat__cont_free(c);
  return s ? gen__log_status_check(s, __FILE__, __LINE__) : 0;
}

// The fill of one island: D-code below 0 solid, else the record's pattern and border.
int fill_island(const mat_cont_struc *island, int dcode, int line_key, shape_list *out) {
  idpf_state_struc *st = idpf_state;
  if (dcode < 0) return pattern_fill(nullptr, island, 0, out);
  idpf_dcode_struc *rec = idpf_get_dcode(dcode);
  if (!st->in_contour && !rec) {
    gen__err_ext(IDPF_ERR_TEXT, line_key == 2254 ? GEN_MSG("tav_idpf", 2254, "Dcode not defined - D%02d")
                                                 : GEN_MSG("tav_idpf", 5629, "Dcode not defined - D%02d"),
                 dcode);
    return IDPF_ERR_TEXT;
  }
  GEN_TRY(pattern_fill(rec, island, st->patt_border == 2 ? 1 : 0, out));
  if (rec && rec->pattern != DPF_PAT_NONE && st->patt_border == 3)
    GEN_TRY(inset_outline(island, rec->pattern_width / 2, out));
  return 0;
}

// The shapes as features of layer with the attribute set. A solid island
// is added only when the layer has no equal feature; the elements of a
// pattern lie on a grid and never coincide, so they are added without that
// check (a scan of the whole layer for each one would make a fill cost the
// square of its dots).
int add_fill(const shape_list &l, int layer, int polarity, const dml_fatr_set_struc &set, bool pattern, int dcode) {
  // The D-code of the aperture being filled: when another aperture's "A"
  // finishes a CONTOUR aperture, the state already holds the new one.
  const idpf_state_struc *st = idpf_state;
  const unsigned number = st->in_contour || st->in_block || dcode < 0 ? 0u : static_cast<unsigned>(dcode) & 0xfffu;
  for (int i = 0; i < l.num; i++) {
    dml_feat_struc f{};
    int s = dml__f_from_mat(&l.shapes[i], 0, &f);
    if (s == MAT_ERR_GEOM) continue;
    GEN_TRY(s);
    f.flags.polarity = static_cast<unsigned>(polarity & 1);
    f.flags.dcode = number;
    int ind = -1;
    s = pattern ? dml__f_add(layer, &f, &ind, 0) : dml__f_add_nodup(layer, &f, &ind);
    dml__f_free(&f, 1);
    GEN_TRY(s);
    GEN_TRY(dml__fatr_set_f(layer, &set, ind, 0, 0));
  }
  return 0;
}

// Every island of the inh contour filled and added to layer.
int fill_contour(const mat_cont_struc *cont, int layer, int dcode, int polarity, int line_key) {
  dml_fatr_set_struc set{};
  GEN_TRY(pattern_attr(layer, &set));
  int n = 0;
  GEN_TRY(mat__cont_get_nislands(cont, &n));
  for (int i = 0; i < n; i++) {
    mat_cont_struc *island = nullptr;
    GEN_TRY(mat__cont_get_island(cont, i, &island));
    shape_list l;
    int s = fill_island(island, dcode, line_key, &l);
    mat__cont_free(island);
    if (s) return s;
    const idpf_dcode_struc *rec = dcode >= 0 ? idpf_get_dcode(dcode) : nullptr;
    GEN_TRY(add_fill(l, layer, polarity, set, rec && rec->pattern != DPF_PAT_NONE, dcode));
  }
  return 0;
}

} // namespace

void idpf_free_contour_shapes(idpf_state_struc *st) {
  for (int i = 0; i < st->num_shapes; i++) mat__shape_free(&st->shapes[i]);
  st->num_shapes = 0;
}

void idpf_free_contour_polys(idpf_state_struc *st) {
  for (int i = 0; i < st->num_polys; i++) mat__poly_free(st->polys[i]);
  st->num_polys = 0;
}

int idpf_begin_contour(int polarity) {
  idpf_state_struc *st = idpf_state;
  idpf_free_contour_shapes(st);
  st->contour_open = 1;
  st->contour_reverse = polarity;
  return 0;
}

int idpf_add_poly_shape(const dml_feat_struc &f) {
  idpf_state_struc *st = idpf_state;
  mat_shape_struc s{};
  GEN_TRY(dml__f_2mat(&f, 1, &s));
  int r = idpf_grow(reinterpret_cast<void **>(&st->shapes), &st->cap_shapes, sizeof(mat_shape_struc),
                    st->num_shapes + 1, 20);
  if (r) {
    mat__shape_free(&s);
    return r;
  }
  st->shapes[st->num_shapes++] = s;
  return 0;
}

int idpf_close_contour(void) {
  idpf_state_struc *st = idpf_state;
  st->contour_open = 0;
  const int n = st->num_shapes;
  mat_shape_struc *sh = st->shapes;
  bool circle = n == 1 && sh[0].type == MAT_SHAPE_CURVE && sh[0].seg.xs == sh[0].seg.xe && sh[0].seg.ys == sh[0].seg.ye;
  if (n < 2 && !circle) {
    idpf_free_contour_shapes(st);
    return 0;
  }
  mat_point_struc first_s{}, first_e{}, last_s{}, last_e{};
  GEN_TRY(mat__util_get_edge_pse(&sh[0], &first_s, &first_e));
  GEN_TRY(mat__util_get_edge_pse(&sh[n - 1], &last_s, &last_e));
  if (!same_point(last_e, first_s)) {   // an open outline is closed by a straight line
    mat_shape_struc c{};
    c.type = MAT_SHAPE_SEG;
    c.seg.xs = last_e.x;
    c.seg.ys = last_e.y;
    c.seg.xe = first_s.x;
    c.seg.ye = first_s.y;
    GEN_TRY(idpf_grow(reinterpret_cast<void **>(&st->shapes), &st->cap_shapes, sizeof(mat_shape_struc),
                      st->num_shapes + 1, 20));
    st->shapes[st->num_shapes++] = c;
  }
  mat_cont_struc *poly = nullptr;
  int s = mat__poly_create_fn(st->num_shapes + 2, &poly, __FILE__, __LINE__);
  if (s == 0) s = mat__poly_add_mat_shapes(&poly, st->shapes, st->num_shapes);
  if (s == 0) s = mat__poly_filter_zero_length(poly);
  if (s == 0) s = mat__poly_close(&poly);
  if (s == 0 && !poly->flags.dir) s = mat__poly_change_dir(poly);
  if (s == 0)
    s = idpf_grow(reinterpret_cast<void **>(&st->polys), &st->cap_polys, sizeof(mat_cont_struc *), st->num_polys + 1, 10);
  idpf_free_contour_shapes(st);
  if (s) {
    if (poly) mat__poly_free(poly);
    return gen__log_status_check(s, __FILE__, __LINE__);
  }
  st->polys[st->num_polys++] = poly;
  return 0;
}

int idpf_end_contour_aperture(int dcode) {
  idpf_state_struc *st = idpf_state;
  if (st->num_polys == 0) {
    idpf_dcode_struc *rec = idpf_get_dcode(dcode);
    if (!st->in_contour && !rec) {
      gen__err_ext(IDPF_ERR_TEXT, GEN_MSG("tav_idpf", 5553, "Dcode not defined - D%02d"), dcode);
      return IDPF_ERR_TEXT;
    }
    if (rec) rec->ignored = 1;
    gen__log_write_severity("WARNING", GEN_MSG("tav_idpf", 5557, "Contour for aperture %d is empty.The aperture will be ignored"),
                            dcode);
    return 0;
  }
  int s = idpf_make_contour_surface(dcode);
  if (s) gen__log_write_severity("WARNING", GEN_MSG("tav_idpf", 5563, "Contour for aperture %d is bad."), dcode);
  return 0;
}

int idpf_make_contour_surface(int dcode) {
  idpf_state_struc *st = idpf_state;
  if (st->num_polys == 0) return 0;
  mat_cont_struc *cont = nullptr;
  int s = mat__cont_order_poly_to_cont(st->polys, st->num_polys, &cont);
  idpf_free_contour_polys(st);
  if (s == 0) s = mat__cont_make_inh(&cont);
  if (s == 0 && cont) s = fill_contour(cont, st->cur_layer, dcode, st->contour_reverse, 5629);
  mat__cont_free(cont);
  return s;
}

int idpf_pattern_contour(const mat_cont_struc *cont, int layer, int dcode, int polarity) {
  if (!GEN_PTR_OK(cont) || cont->flags.type != MAT_REC_CONT) return internal("cont->type == MAT_REC_CONT", __LINE__);
  return fill_contour(cont, layer, dcode, polarity, 2254);
}
