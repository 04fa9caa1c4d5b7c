// Geometry of EDA data: package and pin outlines, centroids, limits, pitch,
// component transforms and shapes, neutralised copies. The calls that need the
// geometry library's records answer DML_ERR_EDA_UNAVAILABLE until it is built.
#include <algorithm>
#include <climits>
#include <cmath>

#include "dml/dml_eda_model.h"
#include "gen/gen.h"

using namespace dml_eda_model;

extern "C" {

int dml__eda_get_tamix_default_package_outline(const dml_eda_pkg_struc *pkg, mat_shape_struc *shape) {
  if (!pkg || !shape) return DML_ERR_ARG;
  return DML_ERR_EDA_UNAVAILABLE;
}

int dml__eda_get_tamix_default_pin_outline(const dml_eda_pin_struc *pin, mat_shape_struc *shape) {
  if (!pin || !shape) return DML_ERR_ARG;
  return DML_ERR_EDA_UNAVAILABLE;
}

int dml__eda_calc_pkg_centroid(const dml_eda_pkg_struc *pkg, mat_point_struc *point, int /*mode*/) {
  if (!pkg || !point) return DML_ERR_ARG;
  return DML_ERR_EDA_UNAVAILABLE;
}

// Limits of every package: the box of its pins' boxes (the outline joins in
// once outlines are shapes of the geometry library).
int dml__eda_calc_pkgs_limits(int edaid) {
  int st = 0;
  eda_data *e = get(edaid, &st);
  if (!e) return st;
  e->publish();
  for (auto &p : e->pkgs) {
    if (p.num_pins == 0) continue;
    int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
    for (int i = 0; i < p.num_pins; i++) {
      const dml_eda_pin_struc &pin = p.pins[i];
      x0 = std::min({x0, pin.xmin, pin.x});
      y0 = std::min({y0, pin.ymin, pin.y});
      x1 = std::max({x1, pin.xmax, pin.x});
      y1 = std::max({y1, pin.ymax, pin.y});
    }
    p.xmin = x0;
    p.ymin = y0;
    p.xmax = x1;
    p.ymax = y1;
  }
  return 0;
}

// Pitch of every package: the smallest distance between two pin centres
// (0 for fewer than two pins), rounded half away from zero.
int dml__eda_calc_pkgs_pitch(int edaid) {
  int st = 0;
  eda_data *e = get(edaid, &st);
  if (!e) return st;
  e->publish();
  for (auto &p : e->pkgs) {
    double best = -1;
    for (int i = 0; i < p.num_pins; i++)
      for (int j = i + 1; j < p.num_pins; j++) {
        double d = std::hypot(static_cast<double>(p.pins[i].x) - p.pins[j].x,
                              static_cast<double>(p.pins[i].y) - p.pins[j].y);
        if (best < 0 || d < best) best = d;
      }
    p.pitch = best < 0 ? 0 : static_cast<int>(std::lround(best));
  }
  return 0;
}

int dml__eda_calc_pkgs_envelope(int edaid) {
  int st = 0;
  if (!get(edaid, &st)) return st;
  return 0;
}

int dml__eda_transform_pkg(dml_eda_pkg_struc *pkg, const mat_trans_struc *trans) {
  if (!pkg || !trans) return DML_ERR_ARG;
  return DML_ERR_EDA_UNAVAILABLE;
}

int dml__eda_free_pkg(dml_eda_pkg_struc *pkg, int /*deep*/) {
  if (!pkg) return 0;
  delete[] pkg->pins;
  delete pkg;
  return 0;
}

int dml__eda_comp_to_trans(const dml_eda_comp_struc *comp, mat_trans_struc *trans) {
  if (!comp || !trans) return DML_ERR_ARG;
  return DML_ERR_EDA_UNAVAILABLE;
}

int dml__eda_comp_to_shape(int edaid, const dml_eda_comp_struc *comp, mat_shape_struc *shape) {
  if (!comp || !shape) return DML_ERR_ARG;
  int st = 0;
  if (!get(edaid, &st)) return st;
  return DML_ERR_EDA_UNAVAILABLE;
}

// Neutral copy: the component at rotation 0 without mirror, its toeprints at
// their package pin offsets from its position; origin_mode moves the origin
// to the centre of the package's pins.
int dml__eda_get_neutralized_comp(int edaid, const dml_eda_comp_struc *comp, int origin_mode,
                                  dml_eda_comp_struc **neutral, dml_eda_pkg_struc **pkg) {
  if (!comp || !neutral || !pkg) return DML_ERR_ARG;
  *neutral = nullptr;
  *pkg = nullptr;
  int st = 0;
  eda_data *e = get(edaid, &st);
  if (!e) return st;
  if (comp->pkg_num < 0 || comp->pkg_num >= static_cast<int>(e->pkgs.size())) return DML_ERR_EDA_NUM;
  e->publish();
  const dml_eda_pkg_struc &src = e->pkgs[static_cast<size_t>(comp->pkg_num)];
  auto *p = new dml_eda_pkg_struc(src);
  p->pins = new dml_eda_pin_struc[static_cast<size_t>(src.num_pins) + 1];
  std::copy(src.pins, src.pins + src.num_pins, p->pins);
  p->outline = p->alt_outline = nullptr;   // shapes stay with the EDA data
  for (int i = 0; i < p->num_pins; i++) p->pins[i].shape = nullptr;
  int ox = 0, oy = 0;
  if (origin_mode && p->num_pins > 0) {
    long long sx = 0, sy = 0;
    for (int i = 0; i < p->num_pins; i++) {
      sx += p->pins[i].x;
      sy += p->pins[i].y;
    }
    ox = static_cast<int>(std::llround(static_cast<double>(sx) / p->num_pins));
    oy = static_cast<int>(std::llround(static_cast<double>(sy) / p->num_pins));
    for (int i = 0; i < p->num_pins; i++) {
      p->pins[i].x -= ox; p->pins[i].xmin -= ox; p->pins[i].xmax -= ox;
      p->pins[i].y -= oy; p->pins[i].ymin -= oy; p->pins[i].ymax -= oy;
    }
  }
  auto *c = new dml_eda_comp_struc(*comp);
  int cx = 0, cy = 0;
  place_pin(*comp, ox, oy, &cx, &cy);
  c->x = cx;
  c->y = cy;
  c->rotation = 0;
  c->flags &= ~static_cast<unsigned>(DML_COMP_MIRROR);
  c->toeprints = new dml_eda_toeprint_struc[static_cast<size_t>(comp->num_toeprints) + 1];
  c->props = dml_eda_prop_list_struc{};
  c->descs = nullptr;
  c->num_descs = 0;
  for (int i = 0; i < comp->num_toeprints; i++) {
    dml_eda_toeprint_struc t = comp->toeprints[i];
    if (t.pin_num >= 0 && t.pin_num < p->num_pins) {
      t.x = c->x + p->pins[t.pin_num].x;
      t.y = c->y + p->pins[t.pin_num].y;
    }
    t.rotation = 0;
    t.mirror = 0;
    c->toeprints[i] = t;
  }
  *neutral = c;
  *pkg = p;
  return 0;
}

// ---- feature graphs -------------------------------------------------------------------
int dml__fcb_lyr_create(int lyrid, int, int, int *handle) {
  if (!handle) return DML_ERR_ARG;
  *handle = -1;
  if (!dml_id_ok(lyrid, DML_ENT_TYPE_LYR)) return DML_ERR_ID;
  return DML_ERR_EDA_UNAVAILABLE;
}

int dml__fcg_filter(int, const dml_fcg_request_struc *req, gen_ind_list_struc *found) {
  if (!req || !found) return DML_ERR_ARG;
  return DML_ERR_EDA_UNAVAILABLE;
}

int dml__fcg_get_info_by_fc(int, int, int *, int *, int *, int *, int *, int *) {
  return DML_ERR_EDA_UNAVAILABLE;
}

int dml__fcg_get_type_sym_by_fc(int, int, int *, int *, int *) { return DML_ERR_EDA_UNAVAILABLE; }

int dml__fcg_get_fcnet_by_point(int lyrid, const mat_point_struc *point, int, int, int *group,
                                gen_ind_list_struc *) {
  if (!point || !group) return DML_ERR_ARG;
  *group = -1;
  if (!dml_id_ok(lyrid, DML_ENT_TYPE_LYR)) return DML_ERR_ID;
  return DML_ERR_EDA_UNAVAILABLE;
}

int dml__fcg_get_fcnet_by_xy(int lyrid, int, int, int, int *group, gen_ind_list_struc *) {
  if (!group) return DML_ERR_ARG;
  *group = -1;
  if (!dml_id_ok(lyrid, DML_ENT_TYPE_LYR)) return DML_ERR_ID;
  return DML_ERR_EDA_UNAVAILABLE;
}

} // extern "C"

// ---- shapes in the job file ------------------------------------------------------------
#include "dml/dml_eda_codec.h"

namespace dml_eda_model {
// 0: no shape. A shape this build cannot write is marked 0xff, which reading
// refuses, so a job never loads with a shape silently dropped.
void encode_shape(dml_eda_codec::writer &w, const mat_shape_struc *s) { w.u8(s ? 0xff : 0); }

mat_shape_struc *decode_shape(dml_eda_codec::reader &r) {
  if (r.u8() != 0) r.bad = true;
  return nullptr;
}
} // namespace dml_eda_model

namespace dml_eda_model {
void free_shape(mat_shape_struc *s) {
  if (s) gen__mem_free(s, 1, __FILE__, __LINE__);
}
} // namespace dml_eda_model
