// Geometry of EDA data: component transforms and pin placement, package and pin
// default outlines, centroids, limits, pitch, package transforms, component
// shapes, neutralised copies, and the shapes of packages in the job file.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "dml/dml_eda_codec.h"
#include "dml/dml_eda_model.h"
#include "gen/gen.h"
#include "mat/mat.h"

using namespace dml_eda_model;

namespace {
const int default_margin = 101600;     // 0.01 inch around the pins of a default outline
const int default_half = 254000;       // 0.025 inch: half side of a package without pins
const int default_pin_radius = 50800;  // 0.005 inch: a pin without a box

void trans_of(const dml_eda_comp_struc &c, mat_trans_struc *t) {
  std::memset(t, 0, sizeof *t);
  t->target_x = c.x;
  t->target_y = c.y;
  mat__trans_set_angle2(t, c.rotation, (c.flags & DML_COMP_MIRROR) ? 1 : 0);
}

mat_shape_struc *new_shape() {
  auto *s = static_cast<mat_shape_struc *>(gen__mem_calloc(1, sizeof(mat_shape_struc), 1, __FILE__, __LINE__));
  return s;
}

mat_shape_struc *dup_shape(const mat_shape_struc *s) {
  if (!s) return nullptr;
  mat_shape_struc *d = new_shape();
  if (d && mat__shape_dup(s, d) != 0) {
    gen__mem_free(d, 1, __FILE__, __LINE__);
    return nullptr;
  }
  return d;
}

bool box_empty(int xmin, int xmax) { return xmin > xmax; }

// Box of the pins' boxes (centres for pins without one); false without pins.
bool pins_box(const dml_eda_pkg_struc &p, mat_limits_struc *box) {
  dml__data_init_limits(box);
  for (int i = 0; i < p.num_pins; i++) {
    const dml_eda_pin_struc &pin = p.pins[i];
    mat_limits_struc b{std::min(pin.xmin, pin.x), std::min(pin.ymin, pin.y), std::max(pin.xmax, pin.x),
                       std::max(pin.ymax, pin.y)};
    if (pin.xmin == 0 && pin.xmax == 0 && pin.ymin == 0 && pin.ymax == 0) b = {pin.x, pin.y, pin.x, pin.y};
    mat__trans_expand_limits(box, &b);
  }
  return p.num_pins > 0;
}
} // namespace

namespace dml_eda_model {
void place_pin(const dml_eda_comp_struc &c, int px, int py, int *x, int *y) {
  mat_trans_struc t;
  trans_of(c, &t);
  mat_point_struc p{px, py};
  mat__trans_local2world_p(&p, &t);
  *x = p.x;
  *y = p.y;
}

void free_shape(mat_shape_struc *s) {
  if (!s) return;
  mat__shape_free(s);
  gen__mem_free(s, 1, __FILE__, __LINE__);
}

// ---- shapes in the job file ----------------------------------------------------------
void encode_shape(dml_eda_codec::writer &w, const mat_shape_struc *s) {
  if (!s || s->type == MAT_SHAPE_NONE) {
    w.u8(0);
    return;
  }
  w.u8(1);
  w.i32(s->type);
  switch (s->type) {
  case MAT_SHAPE_POINT: w.i32(s->pnt.x); w.i32(s->pnt.y); break;
  case MAT_SHAPE_SEG: case MAT_SHAPE_CURVE: case MAT_SHAPE_LINE: case MAT_SHAPE_ARC:
    for (int v : {s->seg.xs, s->seg.ys, s->seg.xe, s->seg.ye, s->seg.wsq, s->seg.xc, s->seg.yc, s->seg.cw}) w.i32(v);
    break;
  case MAT_SHAPE_CIRCLE: w.i32(s->circle.xc); w.i32(s->circle.yc); w.i32(s->circle.r); break;
  case MAT_SHAPE_SQUARE: w.i32(s->square.xc); w.i32(s->square.yc); w.i32(s->square.hs); break;
  case MAT_SHAPE_RECT: w.i32(s->rect.x); w.i32(s->rect.y); w.i32(s->rect.w); w.i32(s->rect.h); break;
  case MAT_SHAPE_PLINE:
    w.i32(s->pline.wsq);
    w.i32(s->pline.n);
    for (int i = 0; i < s->pline.n; i++) {
      w.i32(s->pline.pts[i].x);
      w.i32(s->pline.pts[i].y);
    }
    break;
  case MAT_SHAPE_CONT: {
    int npoly = 0;
    mat__cont_get_npoly(s->cont.cont, &npoly);
    w.i32(s->cont.id);
    w.i32(npoly);
    for (int i = 0; i < npoly; i++) {
      const mat_cont_struc *poly = nullptr;
      mat__cont_get_poly(s->cont.cont, i, &poly);
      int n = 0;
      mat__poly_get_nedges(poly, &n);
      w.i32(n);
      for (int k = 0; k < n; k++) {
        mat_cont_struc e{};
        mat__poly_get_edge(poly, k, &e);
        w.u8(e.flags.type == MAT_REC_CURVE ? 1 : 0);
        w.u8(e.flags.dir);
        for (int v : {e.xs, e.ys, e.xe, e.ye, e.xc, e.yc}) w.i32(v);
      }
    }
    break;
  }
  default: w.out.back() = static_cast<char>(0xff); break;   // refused on reading
  }
}

mat_shape_struc *decode_shape(dml_eda_codec::reader &r) {
  unsigned kind = r.u8();
  if (kind == 0) return nullptr;
  if (kind != 1) {
    r.bad = true;
    return nullptr;
  }
  mat_shape_struc *s = new_shape();
  s->type = r.i32();
  switch (s->type) {
  case MAT_SHAPE_POINT: s->pnt.x = r.i32(); s->pnt.y = r.i32(); break;
  case MAT_SHAPE_SEG: case MAT_SHAPE_CURVE: case MAT_SHAPE_LINE: case MAT_SHAPE_ARC: {
    int *f[] = {&s->seg.xs, &s->seg.ys, &s->seg.xe, &s->seg.ye, &s->seg.wsq, &s->seg.xc, &s->seg.yc, &s->seg.cw};
    for (int *v : f) *v = r.i32();
    break;
  }
  case MAT_SHAPE_CIRCLE: s->circle.xc = r.i32(); s->circle.yc = r.i32(); s->circle.r = r.i32(); break;
  case MAT_SHAPE_SQUARE: s->square.xc = r.i32(); s->square.yc = r.i32(); s->square.hs = r.i32(); break;
  case MAT_SHAPE_RECT: s->rect.x = r.i32(); s->rect.y = r.i32(); s->rect.w = r.i32(); s->rect.h = r.i32(); break;
  case MAT_SHAPE_PLINE: {
    s->pline.wsq = r.i32();
    int n = r.count(8);
    s->pline.pts = static_cast<mat_point_struc *>(
        gen__mem_calloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(mat_point_struc), 1, __FILE__, __LINE__));
    s->pline.n = n;
    for (int i = 0; i < n; i++) {
      s->pline.pts[i].x = r.i32();
      s->pline.pts[i].y = r.i32();
    }
    break;
  }
  case MAT_SHAPE_CONT: {
    s->cont.id = r.i32();
    int npoly = r.count(4);
    mat_cont_struc *cont = nullptr;
    mat__cont_create_fn(npoly * 4 + 1, &cont, __FILE__, __LINE__);
    for (int i = 0; i < npoly && !r.bad; i++) {
      int n = r.count(26);
      std::vector<mat_shape_struc> edges(static_cast<size_t>(n));
      for (auto &e : edges) {
        bool curve = r.u8() != 0;
        int dir = static_cast<int>(r.u8());
        std::memset(&e, 0, sizeof e);
        e.type = curve ? MAT_SHAPE_CURVE : MAT_SHAPE_SEG;
        e.seg.xs = r.i32();
        e.seg.ys = r.i32();
        e.seg.xe = r.i32();
        e.seg.ye = r.i32();
        e.seg.xc = r.i32();
        e.seg.yc = r.i32();
        e.seg.cw = dir;
      }
      if (r.bad || n == 0) break;
      mat_cont_struc *poly = nullptr;
      mat__poly_create_fn(n + 1, &poly, __FILE__, __LINE__);
      if (mat__poly_add_mat_shapes(&poly, edges.data(), n) || mat__poly_close(&poly) ||
          mat__cont_add_phys_poly(&cont, poly))
        r.bad = true;
      mat__poly_free(poly);
    }
    s->cont.cont = cont;
    break;
  }
  default: r.bad = true; break;
  }
  if (r.bad) {
    free_shape(s);
    return nullptr;
  }
  return s;
}
} // namespace dml_eda_model

namespace {
// The smallest distance between two of the points, -1 for fewer than two.
// A sweep along x keeps, ordered by y, the points within the best distance
// so far: only those near in both are measured. Pairs left out are at least
// that far apart in x or in y, so the smallest distance is the one all pairs give.
double closest_distance(std::vector<std::array<long long, 2>> &p) {
  if (p.size() < 2) return -1;
  std::sort(p.begin(), p.end());
  double best = -1;
  std::set<std::pair<long long, size_t>> near;   // (y, index)
  size_t left = 0;
  for (size_t i = 0; i < p.size(); i++) {
    const long long x = p[i][0], y = p[i][1];
    while (best >= 0 && left < i && static_cast<double>(x - p[left][0]) > best) {
      near.erase({p[left][1], left});
      left++;
    }
    auto it = best < 0 ? near.begin() : near.lower_bound({static_cast<long long>(std::floor(y - best)), 0});
    for (; it != near.end(); ++it) {
      if (best >= 0 && static_cast<double>(it->first - y) > best) break;
      double d = std::hypot(static_cast<double>(x - p[it->second][0]), static_cast<double>(y - it->first));
      if (best < 0 || d < best) best = d;
      if (best == 0) return 0;   // two points in one place: nothing is nearer
    }
    near.insert({y, i});
  }
  return best;
}
} // namespace

extern "C" {

int dml__eda_comp_to_trans(const dml_eda_comp_struc *comp, mat_trans_struc *trans) {
  if (!comp || !trans) return DML_ERR_ARG;
  trans_of(*comp, trans);
  return 0;
}

int dml__smd_calc_pitch(const dml_smd_drill_struc *drills, int count, int /*flag*/, int *pitch) {
  if (!pitch || count < 0 || (count > 0 && !drills)) return DML_ERR_ARG;
  *pitch = 0;
  std::vector<std::array<long long, 2>> centres;
  for (int i = 0; i < count; i++)
    if (drills[i].found) centres.push_back({drills[i].x, drills[i].y});
  double best = closest_distance(centres);
  if (best > 0) *pitch = gen__round_int_near(best);
  return 0;
}

namespace {
// Centres closer than this (database units) count as lying on one line.
const long long row_line_tol = 40;

struct pad_centre {
  long long x, y;
  int index;
};

// Pads sorted by (line coordinate, coordinate along the line); for each pad
// the distance to its nearest neighbour on the same line (-1 without one),
// and the line number of each pad.
void line_neighbours(std::vector<pad_centre> &pads, bool vertical, std::vector<long long> &nearest,
                     std::vector<int> &line) {
  auto across = [vertical](const pad_centre &p) { return vertical ? p.x : p.y; };
  auto along = [vertical](const pad_centre &p) { return vertical ? p.y : p.x; };
  std::sort(pads.begin(), pads.end(), [&](const pad_centre &a, const pad_centre &b) {
    if (across(a) != across(b)) return across(a) < across(b);
    if (along(a) != along(b)) return along(a) < along(b);
    return a.index < b.index;
  });
  // Lines: runs whose line coordinate stays within the tolerance of the run's first pad.
  std::vector<size_t> starts;
  for (size_t i = 0; i < pads.size(); i++)
    if (i == 0 || across(pads[i]) - across(pads[starts.back()]) > row_line_tol) starts.push_back(i);
  starts.push_back(pads.size());
  for (size_t l = 0; l + 1 < starts.size(); l++) {
    size_t b = starts[l], e = starts[l + 1];
    std::sort(pads.begin() + static_cast<long>(b), pads.begin() + static_cast<long>(e),
              [&](const pad_centre &p, const pad_centre &q) {
                return along(p) != along(q) ? along(p) < along(q) : p.index < q.index;
              });
    for (size_t i = b; i < e; i++) {
      long long best = -1;
      if (i > b) best = along(pads[i]) - along(pads[i - 1]);
      if (i + 1 < e) {
        long long d = along(pads[i + 1]) - along(pads[i]);
        if (best < 0 || d < best) best = d;
      }
      nearest[static_cast<size_t>(pads[i].index)] = best;
      line[static_cast<size_t>(pads[i].index)] = static_cast<int>(l);
    }
  }
}
} // namespace

int dml__smd_pads_to_rows(const dml_smd_rect_struc *rects, int count, int max_gap, dml_smd_row_struc **rows,
                          int *num_rows, int flag) try {
  if (!rows || !num_rows || count < 0 || (count > 0 && !rects)) return DML_ERR_ARG;
  *rows = nullptr;
  *num_rows = 0;
  if (count == 0) return 0;
  const size_t n = static_cast<size_t>(count);
  std::vector<pad_centre> pads(n);
  for (size_t i = 0; i < n; i++) {
    // Twice the centre, so that odd sizes stay exact.
    pads[i] = {2LL * rects[i].x + rects[i].w, 2LL * rects[i].y + rects[i].h, static_cast<int>(i)};
  }
  std::vector<long long> near_h(n, -1), near_v(n, -1);
  std::vector<int> line_h(n, -1), line_v(n, -1);
  std::vector<pad_centre> by_v = pads;
  line_neighbours(pads, false, near_h, line_h);
  line_neighbours(by_v, true, near_v, line_v);
  // Direction of each pad: where its nearest neighbour on a line is closer.
  std::vector<int> dir(n, DML_SMD_ROW_SINGLE);
  for (size_t i = 0; i < n; i++) {
    if (near_h[i] >= 0 && (near_v[i] < 0 || near_h[i] <= near_v[i])) dir[i] = DML_SMD_ROW_HORIZONTAL;
    else if (near_v[i] >= 0) dir[i] = DML_SMD_ROW_VERTICAL;
  }
  std::vector<dml_smd_row_struc> out;
  const long long gap = 2LL * (max_gap < 0 ? 0 : max_gap);
  for (int d = DML_SMD_ROW_HORIZONTAL; d <= DML_SMD_ROW_VERTICAL; d++) {
    const std::vector<pad_centre> &order = d == DML_SMD_ROW_HORIZONTAL ? pads : by_v;
    const std::vector<int> &line = d == DML_SMD_ROW_HORIZONTAL ? line_h : line_v;
    bool open = false;
    dml_smd_row_struc row{};
    long long last = 0;
    int last_line = -1;
    auto close = [&]() {
      if (open && (row.num_pads >= 2 || flag != 1)) {
        if (row.num_pads < 2) row.direction = DML_SMD_ROW_SINGLE;
        out.push_back(row);
      }
      open = false;
    };
    for (const pad_centre &p : order) {
      size_t i = static_cast<size_t>(p.index);
      if (dir[i] != d) continue;
      long long along = d == DML_SMD_ROW_HORIZONTAL ? p.x : p.y;
      if (open && (line[i] != last_line || along - last > gap)) close();
      int cx = static_cast<int>(p.x / 2), cy = static_cast<int>(p.y / 2);
      if (!open) {
        row = {cx, cy, cx, cy, d, 0};
        open = true;
      }
      row.x2 = cx;
      row.y2 = cy;
      row.num_pads++;
      last = along;
      last_line = line[i];
    }
    close();
  }
  if (flag != 1)
    for (size_t i = 0; i < n; i++)
      if (dir[i] == DML_SMD_ROW_SINGLE) {
        const dml_smd_rect_struc &r = rects[i];
        int x = static_cast<int>((2LL * r.x + r.w) / 2), y = static_cast<int>((2LL * r.y + r.h) / 2);
        out.push_back({x, y, x, y, DML_SMD_ROW_SINGLE, 1});
      }
  if (out.empty()) return 0;
  auto *buf = static_cast<dml_smd_row_struc *>(gen__mem_malloc(out.size() * sizeof(dml_smd_row_struc), 1, __FILE__, __LINE__));
  if (!buf) return DML_ERR_INTERNAL;
  std::memcpy(buf, out.data(), out.size() * sizeof(dml_smd_row_struc));
  *rows = buf;
  *num_rows = static_cast<int>(out.size());
  return 0;
} GEN_CATCH(DML_ERR_INTERNAL, DML_ERR_INTERNAL)

// A rectangle around the package's pins grown by 0.01 inch; a square of
// 0.05 inch about the origin for a package without pins.
int dml__eda_get_tamix_default_package_outline(const dml_eda_pkg_struc *pkg, mat_shape_struc *shape) {
  if (!pkg || !shape) return DML_ERR_ARG;
  std::memset(shape, 0, sizeof *shape);
  mat_limits_struc box;
  if (pins_box(*pkg, &box)) {
    mat__trans_expand_limits_d(&box, default_margin);
  } else {
    box = {-default_half, -default_half, default_half, default_half};
  }
  return mat__trans_limits2rect(&box, shape);
}

// The pin's box as a rectangle; a circle of 0.01 inch for a pin without one.
int dml__eda_get_tamix_default_pin_outline(const dml_eda_pin_struc *pin, mat_shape_struc *shape) {
  if (!pin || !shape) return DML_ERR_ARG;
  std::memset(shape, 0, sizeof *shape);
  if (pin->xmax > pin->xmin && pin->ymax > pin->ymin) {
    mat_limits_struc box{pin->xmin, pin->ymin, pin->xmax, pin->ymax};
    return mat__trans_limits2rect(&box, shape);
  }
  shape->type = MAT_SHAPE_CIRCLE;
  shape->circle.xc = pin->x;
  shape->circle.yc = pin->y;
  shape->circle.r = default_pin_radius;
  return 0;
}

// mode -1: the centre of the package's limits (of its outline when the limits
// are not set); 1: the mean of its pin centres (the centre of the limits for
// a package without pins). Rounded half away from zero.
int dml__eda_calc_pkg_centroid(const dml_eda_pkg_struc *pkg, mat_point_struc *point, int mode) {
  if (!pkg || !point) return DML_ERR_ARG;
  point->x = point->y = 0;
  if (mode == 1 && pkg->num_pins > 0) {
    double sx = 0, sy = 0;
    for (int i = 0; i < pkg->num_pins; i++) {
      sx += pkg->pins[i].x;
      sy += pkg->pins[i].y;
    }
    point->x = gen__round_int_near(sx / pkg->num_pins);
    point->y = gen__round_int_near(sy / pkg->num_pins);
    return 0;
  }
  mat_limits_struc box{pkg->xmin, pkg->ymin, pkg->xmax, pkg->ymax};
  if ((box_empty(box.xmin, box.xmax) || (box.xmin == box.xmax && box.ymin == box.ymax)) && pkg->outline)
    mat__trans_shape_limits(pkg->outline, &box);
  if (box_empty(box.xmin, box.xmax)) return 0;
  point->x = gen__round_int_near((static_cast<double>(box.xmin) + box.xmax) / 2);
  point->y = gen__round_int_near((static_cast<double>(box.ymin) + box.ymax) / 2);
  return 0;
}

// Limits of every package: its outline and its pins' boxes.
int dml__eda_calc_pkgs_limits(int edaid) {
  int st = 0;
  eda_data *e = get(edaid, &st);
  if (!e) return st;
  e->publish();
  for (auto &p : e->pkgs) {
    mat_limits_struc box;
    pins_box(p, &box);
    if (p.outline) {
      mat_limits_struc b;
      if (mat__trans_shape_limits(p.outline, &b) == 0) mat__trans_expand_limits(&box, &b);
    }
    for (int i = 0; i < p.num_pins; i++)
      if (p.pins[i].shape) {
        mat_limits_struc b;
        if (mat__trans_shape_limits(p.pins[i].shape, &b) == 0) mat__trans_expand_limits(&box, &b);
      }
    if (box_empty(box.xmin, box.xmax)) box = {0, 0, 0, 0};
    p.xmin = box.xmin;
    p.ymin = box.ymin;
    p.xmax = box.xmax;
    p.ymax = box.ymax;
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
  std::vector<std::array<long long, 2>> centres;
  for (auto &p : e->pkgs) {
    centres.clear();
    for (int i = 0; i < p.num_pins; i++) centres.push_back({p.pins[i].x, p.pins[i].y});
    double best = closest_distance(centres);
    p.pitch = best < 0 ? 0 : gen__round_int_near(best);
  }
  return 0;
}

// Packages without an outline get the default outline.
int dml__eda_calc_pkgs_envelope(int edaid) {
  int st = 0;
  eda_data *e = get(edaid, &st);
  if (!e) return st;
  e->publish();
  for (auto &p : e->pkgs)
    if (!p.outline) {
      mat_shape_struc *s = new_shape();
      if (dml__eda_get_tamix_default_package_outline(&p, s) != 0) {
        free_shape(s);
        continue;
      }
      p.outline = s;
    }
  return 0;
}

// Pins (centres, boxes, shapes), outlines and limits of a package through a
// transform; a mirroring transform marks the package mirrored.
int dml__eda_transform_pkg(dml_eda_pkg_struc *pkg, const mat_trans_struc *trans) {
  if (!pkg || !trans) return DML_ERR_ARG;
  for (int i = 0; i < pkg->num_pins; i++) {
    dml_eda_pin_struc &pin = pkg->pins[i];
    mat_point_struc c{pin.x, pin.y};
    mat__trans_local2world_p(&c, trans);
    mat_limits_struc box{pin.xmin, pin.ymin, pin.xmax, pin.ymax};
    mat__trans_limits_local2world(&box, trans);
    pin.x = c.x;
    pin.y = c.y;
    pin.xmin = box.xmin;
    pin.ymin = box.ymin;
    pin.xmax = box.xmax;
    pin.ymax = box.ymax;
    if (pin.shape) GEN_TRY(mat__trans_shape2(pin.shape, trans));
  }
  if (pkg->outline) GEN_TRY(mat__trans_shape2(pkg->outline, trans));
  if (pkg->alt_outline) GEN_TRY(mat__trans_shape2(pkg->alt_outline, trans));
  mat_limits_struc box{pkg->xmin, pkg->ymin, pkg->xmax, pkg->ymax};
  mat__trans_limits_local2world(&box, trans);
  pkg->xmin = box.xmin;
  pkg->ymin = box.ymin;
  pkg->xmax = box.xmax;
  pkg->ymax = box.ymax;
  if (trans->mirror) pkg->mirrored = !pkg->mirrored;
  return 0;
}

int dml__eda_free_pkg(dml_eda_pkg_struc *pkg, int deep) {
  if (!pkg) return 0;
  if (deep) {
    free_shape(pkg->outline);
    free_shape(pkg->alt_outline);
    for (int i = 0; i < pkg->num_pins; i++) free_shape(pkg->pins[i].shape);
  }
  delete[] pkg->pins;
  delete pkg;
  return 0;
}

// The package outline placed on the board; the box of the package's limits
// when it has no outline.
int dml__eda_comp_to_shape(int edaid, const dml_eda_comp_struc *comp, mat_shape_struc *shape) {
  if (!comp || !shape) return DML_ERR_ARG;
  std::memset(shape, 0, sizeof *shape);
  int st = 0;
  eda_data *e = get(edaid, &st);
  if (!e) return st;
  if (comp->pkg_num < 0 || comp->pkg_num >= static_cast<int>(e->pkgs.size())) return DML_ERR_EDA_NUM;
  e->publish();
  const dml_eda_pkg_struc &p = e->pkgs[static_cast<size_t>(comp->pkg_num)];
  if (p.outline) {
    GEN_TRY(mat__shape_dup(p.outline, shape));
  } else {
    mat_limits_struc box{p.xmin, p.ymin, p.xmax, p.ymax};
    if (box_empty(box.xmin, box.xmax)) box = {0, 0, 0, 0};
    GEN_TRY(mat__trans_limits2rect(&box, shape));
  }
  mat_trans_struc t;
  trans_of(*comp, &t);
  return mat__trans_shape2(shape, &t);
}

// Neutral copy: the component at rotation 0 without mirror, its toeprints at
// their package pin offsets from its position; origin_mode moves the origin
// to the package's centroid (mode -1), the component's position following it.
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
  p->outline = dup_shape(src.outline);
  p->alt_outline = dup_shape(src.alt_outline);
  for (int i = 0; i < p->num_pins; i++) p->pins[i].shape = dup_shape(src.pins[i].shape);
  p->props = dml_eda_prop_list_struc{};
  p->attrs = nullptr;
  mat_point_struc o{0, 0};
  if (origin_mode) {
    dml__eda_calc_pkg_centroid(&src, &o, -1);
    mat_trans_struc t{};
    t.datum_x = o.x;
    t.datum_y = o.y;
    dml__eda_transform_pkg(p, &t);
  }
  auto *c = new dml_eda_comp_struc(*comp);
  place_pin(*comp, o.x, o.y, &c->x, &c->y);
  c->rotation = 0;
  c->flags &= ~static_cast<unsigned>(DML_COMP_MIRROR);
  c->toeprints = new dml_eda_toeprint_struc[static_cast<size_t>(comp->num_toeprints) + 1];
  c->props = dml_eda_prop_list_struc{};
  c->descs = nullptr;
  c->num_descs = 0;
  c->attrs = comp->attrs ? new dml_eda_attr_block_struc(*comp->attrs) : nullptr;   // its own, freed with it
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

} // extern "C"
