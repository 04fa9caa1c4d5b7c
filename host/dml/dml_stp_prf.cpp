// Step profiles and the geometry the step functions take from the feature
// model: profile outline <-> contour of the geometry library, the surface
// feature of the profile layer, and the limits of a layer's features.
#include <cstring>

#include "dml/dml_int.h"
#include "gen/gen.h"

// Walks the contour polygon by polygon and turns each into a start point plus a chain of edges
// that store only their end, so an edge's start is the end of the one before it. A polygon whose
// direction flag is 0 becomes a hole. The old content of out is dropped even when the call then
// fails.
int dml_prf_from_cont(const mat_cont_struc *cont, std::vector<dml_prf_poly> *out) {
  if (!cont || !out) return DML_ERR_ARG;
  out->clear();
  int cursor = 0;
  for (;;) {
    const mat_cont_struc *poly = nullptr;
    if (int s = mat__cont_get_next_poly(cont, &cursor, &poly)) return s;
    if (!poly) break;
    dml_prf_poly p;
    p.hole = poly->flags.dir ? 0 : 1;
    int ec = 0;
    bool first = true;
    while (ec >= 0) {
      mat_cont_struc e{};
      if (int s = mat__cont_get_next_edge(poly, &ec, &e)) return s;
      // A record that is neither segment nor curve ends this polygon; the edges gathered so far
      // are kept.
      if (e.flags.type != MAT_REC_SEG && e.flags.type != MAT_REC_CURVE) break;
      if (first) { p.xs = e.xs; p.ys = e.ys; first = false; }
      p.edges.push_back({e.flags.type == MAT_REC_CURVE ? 1 : 0, e.xe, e.ye, e.xc, e.yc,
                         e.flags.type == MAT_REC_CURVE ? static_cast<int>(e.flags.dir) : 0});
    }
    // A polygon without edges has no start point either, so it is left out; if nothing remains,
    // the contour counts as an error below.
    if (!p.edges.empty()) out->push_back(std::move(p));
  }
  if (out->empty()) return dml_fail(DML_ERR_ARG, "empty profile contour");
  return 0;
}

// Rebuilds full edges by carrying the running point x, y from one edge end to the next. The hole
// flag is not read here: nesting is worked out by mat__cont_make_inh once the polygons are in.
int dml_prf_to_cont(const std::vector<dml_prf_poly> &in, mat_cont_struc **cont) {
  *cont = nullptr;
  mat_cont_struc *c = nullptr;
  if (int s = mat__cont_create_fn(16, &c, __FILE__, __LINE__)) return s;
  for (const auto &p : in) {
    std::vector<mat_shape_struc> shapes;
    int x = p.xs, y = p.ys;
    for (const auto &e : p.edges) {
      mat_shape_struc s{};
      s.type = e.arc ? MAT_SHAPE_CURVE : MAT_SHAPE_SEG;
      s.seg.xs = x;
      s.seg.ys = y;
      s.seg.xe = e.x;
      s.seg.ye = e.y;
      s.seg.xc = e.xc;
      s.seg.yc = e.yc;
      s.seg.cw = e.cw;
      shapes.push_back(s);
      x = e.x;
      y = e.y;
    }
    mat_cont_struc *poly = nullptr;
    int s = mat__poly_create_fn(static_cast<int>(shapes.size()) + 2, &poly, __FILE__, __LINE__);
    if (!s) s = mat__poly_add_mat_shapes(&poly, shapes.data(), static_cast<int>(shapes.size()));
    if (!s) s = mat__poly_close(&poly);
    if (!s) s = mat__cont_add_phys_poly(&c, poly);
    // poly is released on success and on failure alike, before the status is looked at, so neither
    // way out leaks it.
    if (poly) mat__poly_free(poly);
    if (s) {
      mat__cont_free(c);
      return s;
    }
  }
  if (int s = mat__cont_make_inh(&c)) {
    mat__cont_free(c);
    return s;
  }
  *cont = c;
  return 0;
}

// The profile layer holds the profile as one surface feature.
int dml_prf_write_layer(int layer, const std::vector<dml_prf_poly> &outline) {
  // Emptying the layer first makes the surface added below its single feature.
  if (int s = dml__f_lyr_trunc(layer)) return s;
  dml_feat_struc f{};
  f.flags.type = DML_F_TYPE_SURFACE;
  f.ind = -1;
  if (int s = dml_prf_to_cont(outline, &f.cont)) return s;
  // The status is held back so that the contour in f is freed whether or not the add worked.
  int s = dml__f_add(layer, &f, nullptr, 0);
  dml__f_free(&f, 1);
  return s;
}

int dml_prf_layer_limits(int layer, mat_limits_struc *box) { return dml__f_lyr_limits(layer, box); }
