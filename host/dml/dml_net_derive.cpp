// Netlist points derived from the step's EDA data, net shapes, outer and drill
// layers, buried and pierced maps, complexes of points, annular-ring points and
// location to net. The netlist storage and walks are in dml_net.cpp.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dml/dml_eda_model.h"
#include "dml/dml_net_model.h"
#include "gen/gen.h"

using dml_net_model::netlist;
using dml_net_model::netlist_net;

#define NET_OR_RETURN(n, netid)                                                 \
  int st_ = 0;                                                                  \
  netlist *n = dml_net_model::ready(netid, &st_);                               \
  if (!n) return st_

namespace {
// Point of a toeprint: its position, the side of its component (both sides
// for a through pin) and the box of its package pin.
net_point toeprint_point(const dml_eda_model::eda_data *e, const dml_eda_comp_struc &c,
                         const dml_eda_toeprint_struc &t) {
  net_point p{};
  p.x = t.x;
  p.y = t.y;
  p.feat_num = -1;
  p.lyr_id = -1;
  p.side = c.side == DML_EDA_SIDE_BOTTOM ? DML_NET_BOTTOM : DML_NET_TOP;
  if (c.pkg_num >= 0 && c.pkg_num < static_cast<int>(e->pkgs.size())) {
    const auto &pins = e->pkg_x[static_cast<size_t>(c.pkg_num)].pins;
    if (t.pin_num >= 0 && t.pin_num < static_cast<int>(pins.size())) {
      const dml_eda_pin_struc &pin = pins[static_cast<size_t>(t.pin_num)];
      if (pin.type == DML_PIN_THRU) p.side = DML_NET_BOTH;
      p.width = pin.xmax - pin.xmin;
      p.height = pin.ymax - pin.ymin;
      if (((static_cast<int>(std::lround(t.rotation)) / 90) & 1) != 0) std::swap(p.width, p.height);
    }
  }
  return p;
}
} // namespace

namespace dml_net_model {
// Nets of the EDA data in their order, each with a point per toeprint.
int derive(int netid, netlist *n) {
  n->derived = 1;
  if (n->key != DML_NET_KEY_CUR && n->key != DML_NET_KEY_CAD) return 0;
  int stpid = dml_table[netid].parent;
  int edaid = -1;
  GEN_TRY(dml__eda_get_edaid(stpid, &edaid));
  if (edaid == -1) return 0;
  int st = 0;
  dml_eda_model::eda_data *e = dml_eda_model::get(edaid, &st);
  if (!e) return st;
  e->publish();
  n->nets.clear();
  for (size_t i = 0; i < e->nets.size(); i++) {
    const char *name = e->names.get(e->nets[i].name);
    n->nets.push_back(netlist_net{name ? name : "", {}, {}});
  }
  for (int side = 0; side < 2; side++)
    for (const auto &c : e->comps[0][side])
      for (const auto &t : c->tps)
        if (t.net_num >= 0 && t.net_num < static_cast<int>(n->nets.size()))
          n->nets[static_cast<size_t>(t.net_num)].points.push_back(toeprint_point(e, c->pub, t));
  return 0;
}
} // namespace dml_net_model

extern "C" {

int dml__net_get_points_shapes(int stpid, int key, int net, dml_net_shapes_struc **shapes, int /*resolution*/,
                               net_point **points, int *count) {
  return dml__net_points_shapes_buried(stpid, key, net, shapes, 0, points, count, nullptr, 0, 0);
}

int dml__net_points_shapes_buried(int stpid, int key, int net, dml_net_shapes_struc **shapes,
                                  int /*resolution*/, net_point **points, int *count,
                                  const dml_net_buried_map_struc * /*map*/, int, int) {
  if (!points || !count) return DML_ERR_ARG;
  *points = nullptr;
  *count = 0;
  if (shapes) *shapes = nullptr;
  int netid = -1;
  GEN_TRY(dml__net_key2netid(stpid, key, &netid));
  NET_OR_RETURN(n, netid);
  if (net < 0 || net >= static_cast<int>(n->nets.size())) return DML_ERR_EDA_NUM;
  const netlist_net &nn = n->nets[static_cast<size_t>(net)];
  if (!nn.points.empty()) {
    size_t bytes = nn.points.size() * sizeof(net_point);
    auto *p = static_cast<net_point *>(gen__mem_malloc(bytes, 1, __FILE__, __LINE__));
    std::memcpy(p, nn.points.data(), bytes);
    *points = p;
    *count = static_cast<int>(nn.points.size());
  }
  if (shapes) {
    auto *s = new dml_net_shapes_struc{};
    std::vector<dml_net_shape_lyr_struc> lyrs;
    for (const auto &f : nn.shapes) {
      auto it = std::find_if(lyrs.begin(), lyrs.end(), [&](const dml_net_shape_lyr_struc &l) {
        return l.lyr_id == f.lyr_id;
      });
      if (it == lyrs.end()) lyrs.push_back({f.lyr_id, 1});
      else it->num_features++;
    }
    s->num_lyrs = static_cast<int>(lyrs.size());
    s->lyrs = new dml_net_shape_lyr_struc[lyrs.size() + 1];
    std::copy(lyrs.begin(), lyrs.end(), s->lyrs);
    s->num_features = static_cast<int>(nn.shapes.size());
    s->features = new dml_net_shape_f_struc[nn.shapes.size() + 1];
    std::copy(nn.shapes.begin(), nn.shapes.end(), s->features);
    *shapes = s;
  }
  return 0;
}

int dml__net_free_shapes(dml_net_shapes_struc *shapes) {
  if (!shapes) return 0;
  delete[] shapes->lyrs;
  delete[] shapes->features;
  delete shapes;
  return 0;
}

int dml__net_buried_map(int stpid, dml_net_buried_map_struc *map) {
  if (!map) return DML_ERR_ARG;
  *map = dml_net_buried_map_struc{};
  if (!dml_id_ok(stpid, DML_ENT_TYPE_STP)) return DML_ERR_ID;
  return 0;
}

int dml__net_free_buried_map(dml_net_buried_map_struc *map) {
  if (!map) return 0;
  delete[] map->drill_lyrids;
  delete[] map->start_lyrids;
  delete[] map->end_lyrids;
  *map = dml_net_buried_map_struc{};
  return 0;
}

int dml__net_get_external_ids(int netid, int *first, int *second) {
  if (!first || !second) return DML_ERR_ARG;
  *first = *second = -1;
  NET_OR_RETURN(n, netid);
  if (n->ext_set) {
    *first = n->ext[0];
    *second = n->ext[1];
  }
  return 0;
}

// The annular-ring point of a drilled point with a pad: to the right of the
// hole, midway between the hole's edge and the pad's edge, on the first outer
// layer's side. A point without a pad wider than its hole stays.
int dml__net_get_ar_pt(int netid, int /*net*/, net_point *point, int first, int second) {
  if (!point) return DML_ERR_ARG;
  NET_OR_RETURN(n, netid);
  (void)n;
  int pad = std::max(point->width, point->height);
  if (point->radius <= 0 || pad <= 2 * point->radius) return 0;
  int ring = (pad / 2 - point->radius) / 2;
  point->x += point->radius + ring;
  point->side = first != -1 ? DML_NET_TOP : (second != -1 ? DML_NET_BOTTOM : point->side);
  point->lyr_id = first != -1 ? first : second;
  point->radius = 0;
  point->width = point->height = 2 * ring;
  return 0;
}

int dml__net_get_drill_lyrids(int netid, int **drill_lyrids, int **others, int *count) {
  if (!drill_lyrids || !others || !count) return DML_ERR_ARG;
  *drill_lyrids = *others = nullptr;
  *count = 0;
  NET_OR_RETURN(n, netid);
  (void)n;
  return 0;
}

int dml__net_make_pierced_map(const int *drill_lyrids, int count, dml_net_pierced_map_struc *map) {
  if (!map || count < 0 || (count > 0 && !drill_lyrids)) return DML_ERR_ARG;
  *map = dml_net_pierced_map_struc{};
  map->num_drills = count;
  return 0;
}

int dml__net_free_pierced_map(dml_net_pierced_map_struc *map) {
  if (!map) return 0;
  delete[] map->pierced;
  *map = dml_net_pierced_map_struc{};
  return 0;
}

int dml__net_get_start_end_layers(int netid, const int * /*drill_lyrids*/, const int * /*others*/, int count,
                                  const dml_net_pierced_map_struc * /*map*/, dml_net_layer_pair_struc *pairs) {
  if (count < 0 || (count > 0 && !pairs)) return DML_ERR_ARG;
  NET_OR_RETURN(n, netid);
  int first = -1, second = -1;
  if (n->ext_set) {
    first = n->ext[0];
    second = n->ext[1];
  }
  for (int i = 0; i < count; i++) pairs[i] = {first, second};
  return 0;
}

int dml__net_mark_drilled_points_in_net(int netid, int net, const int *drill_lyrids, const int * /*others*/,
                                        int count) {
  NET_OR_RETURN(n, netid);
  if (net < 0 || net >= static_cast<int>(n->nets.size())) return DML_ERR_EDA_NUM;
  for (auto &p : n->nets[static_cast<size_t>(net)].points) {
    if (p.radius <= 0) continue;
    for (int i = 0; i < count && i < 63; i++)
      if (drill_lyrids && drill_lyrids[i] == p.lyr_id)
        p.flags = (p.flags & ~DML_NET_F_DRILL_LYR) | ((i + 1) << DML_NET_F_DRILL_LYR_SHIFT);
  }
  return 0;
}

// The complex of a point: every point of the net at the same place.
int dml__net_get_complex(int netid, int net, const net_point *point, int /*first*/, int /*second*/,
                         net_point **array, int *count, int *capacity) {
  if (!point || !array || !count || !capacity) return DML_ERR_ARG;
  *count = 0;
  NET_OR_RETURN(n, netid);
  if (net < 0 || net >= static_cast<int>(n->nets.size())) return DML_ERR_EDA_NUM;
  for (const auto &p : n->nets[static_cast<size_t>(net)].points) {
    if (p.x != point->x || p.y != point->y) continue;
    if (*count >= *capacity) {
      int grow = std::min(std::max(*capacity, 8), 1000000);
      auto *na = static_cast<net_point *>(gen__mem_realloc(
          *array, static_cast<size_t>(*capacity + grow) * sizeof(net_point), 1, __FILE__, __LINE__));
      if (!na) return DML_ERR_ARG;
      *array = na;
      *capacity += grow;
    }
    (*array)[(*count)++] = p;
  }
  return 0;
}

int dml__net_compare_net_points(const net_point *a, const net_point *b, int *equal) {
  if (!a || !b || !equal) return DML_ERR_ARG;
  *equal = a->x == b->x && a->y == b->y && a->side == b->side && a->radius == b->radius &&
           a->width == b->width && a->height == b->height && a->lyr_id == b->lyr_id;
  return 0;
}

int dml__net_point_exist(const net_point *point, int netid, int *exists) {
  if (!point || !exists) return DML_ERR_ARG;
  *exists = 0;
  NET_OR_RETURN(n, netid);
  for (const auto &net : n->nets)
    for (const auto &p : net.points) {
      int eq = 0;
      dml__net_compare_net_points(point, &p, &eq);
      if (eq) {
        *exists = 1;
        return 0;
      }
    }
  return 0;
}

// A point of a net whose shape lies within radius of (x, y), on the side
// asked for (0 every side, 1 top, 2 bottom, 3 inner); the nearest wins.
int dml__net_location_to_net(int netid, int x, int y, int radius, int side, int *net) {
  if (!net) return DML_ERR_ARG;
  *net = -1;
  NET_OR_RETURN(n, netid);
  long long best = LLONG_MAX;
  for (size_t i = 0; i < n->nets.size(); i++)
    for (const auto &p : n->nets[i].points) {
      if (side == 1 && p.side != DML_NET_TOP && p.side != DML_NET_BOTH) continue;
      if (side == 2 && p.side != DML_NET_BOTTOM && p.side != DML_NET_BOTH) continue;
      if (side == 3 && p.side != DML_NET_INNER && p.side != DML_NET_BOTH) continue;
      long long hw = p.radius > 0 ? p.radius : std::max(p.width, p.height) / 2;
      long long dx = std::llabs(static_cast<long long>(x) - p.x), dy = std::llabs(static_cast<long long>(y) - p.y);
      long long d = std::max(dx, dy) - hw;
      if (d < 0) d = 0;
      if (d <= radius && d < best) {
        best = d;
        *net = static_cast<int>(i);
      }
    }
  return 0;
}

} // extern "C"
