// Netlist points derived from the step's EDA data and features, net shapes,
// outer and drill layers, buried and pierced maps, complexes of points,
// annular-ring points and location to net. Storage and walks: dml_net.cpp.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dml/dml_eda_model.h"
#include "dml/dml_fcg_model.h"
#include "dml/dml_net_model.h"
#include "gen/gen.h"
#include "mat/mat.h"

using dml_net_model::netlist;
using dml_net_model::netlist_net;

// Declares st_ and n in the calling function, so it can stand once per scope and only in functions
// that return int. When ready gives no netlist, the caller leaves with the status stored in st_,
// so output arguments must have their empty values before this line.
#define NET_OR_RETURN(n, netid)                                                 \
  int st_ = 0;                                                                  \
  netlist *n = dml_net_model::ready(netid, &st_);                               \
  if (!n) return st_

namespace {

// The facts count only when ok is true. A feature whose type was read but whose anchor or limits
// failed still has ok false, so callers test ok before using the type or the box.
struct feat_facts {
  bool ok = false;
  int type = 0, sym_type = 0, sym = 0;
  int x = 0, y = 0;
  mat_limits_struc box{};
};

// Checks the layer id and the feature's existence before fetching, so a layer of -1 or a feature
// number that is gone gives a result with ok false instead of an error. Once the fetch has
// succeeded there is one way out, which frees the feature's own data.
feat_facts read_feature(int lyrid, int f) {
  feat_facts r;
  int exists = 0;
  if (!dml_id_ok(lyrid, DML_ENT_TYPE_LYR) || dml__f_exists(lyrid, f, &exists) != 0 || !exists) return r;
  dml_feat_struc ft{};
  if (dml__f_get_fn(lyrid, f, &ft, __FILE__, __LINE__) != 0) return r;
  r.type = static_cast<int>(ft.flags.type);
  r.sym_type = static_cast<int>(ft.flags.sym_type);
  r.sym = ft.sym;
  mat_point_struc a{};
  // Both the anchor and the limits must succeed. The box is needed for pad sizes and for the
  // diameter of holes that are not round.
  r.ok = dml__f_anchor_point(&ft, &a) == 0 && dml__f_limits(&ft, &r.box) == 0;
  r.x = a.x;
  r.y = a.y;
  dml__f_free(&ft, 1);
  return r;
}

int lyr_type_of(int lyrid) {
  int t = 0;
  dml__lst_lyr_get_type(lyrid, &t);
  return t;
}

// Diameter of a hole: a round's size, else the width of its box.
int hole_diameter(const feat_facts &f) {
  // A hole that is not round, with a box from x 100 to 340, counts as 240 wide; its height plays
  // no part.
  return f.sym_type == DML_F_SYM_ROUND ? f.sym : f.box.xmax - f.box.xmin;
}

// Either result is -1 when the step has no such layer, and callers test for that value before
// using it.
void outer_layers(int step, int *top, int *bot) {
  *top = *bot = -1;
  dml__lst_get_outer_lyr(step, DML_SIDE_TOP, DML_LYR_COPPER, top);
  dml__lst_get_outer_lyr(step, DML_SIDE_BOTTOM, DML_LYR_COPPER, bot);
  // With a single copper layer both lookups can give the same id. It then counts as the top alone,
  // so that it is not searched twice or taken for the bottom.
  if (*bot == *top) *bot = -1;
}

// Adds the test flag when the attribute can be read and is set; the other flags of the point stay
// as they were.
void set_test_flags(net_point &p, int lyrid, int f) {
  int is = 0;
  if (dml__fatr_f_is_test(lyrid, f, &is) == 0 && is) p.flags |= DML_NET_F_TEST;
}

// The point of a toeprint or via subnet from its features: a hole gives a
// drilled point through the board (or blind from its outer layer), otherwise
// the pad on an outer layer (the component's side first) a surface point.
// false when the subnet has neither.
bool subnet_point(const dml_eda_model::eda_data *e, const dml_eda_subnet_struc &s,
                  const dml_eda_model::fid_vector &fids, int top, int bot, net_point *out) {
  net_point p{};
  // Feature 0 is a valid number, so the zeroed fields are set to -1 to mean that nothing was found
  // yet.
  p.feat_num = -1;
  p.lyr_id = -1;
  // Turns a layer index of the EDA data into a layer id. An index outside the list gives -1, which
  // the loops below compare with real layer ids.
  auto lyrid_of = [&](const dml_eda_fid_struc &f) {
    return f.lyr >= 0 && f.lyr < static_cast<int>(e->lyrs.size()) ? e->lyrs[static_cast<size_t>(f.lyr)].lyrid : -1;
  };
  // Holes are looked for before pads, and the first readable one decides the point. A subnet with
  // both a hole and pads therefore becomes a drilled point.
  for (const auto &f : fids) {
    if (f.type != DML_EDA_FID_DRILL) continue;
    int lyrid = lyrid_of(f);
    feat_facts h = read_feature(lyrid, f.f);
    if (!h.ok) continue;
    p.x = h.x;
    p.y = h.y;
    p.radius = hole_diameter(h) / 2;
    p.lyr_id = lyrid;
    p.feat_num = f.f;
    p.side = DML_NET_BOTH;
    int dt = 0;
    // A drill layer of type 1 starts from an outer side and type 2 stays inside the board. With
    // another type the point keeps both sides.
    if (dml__lst_lyr_drill_type(lyrid, &dt) == 0 && dt == 1) {
      // blind: from the outer layer that one of its pads lies on
      p.side = DML_NET_TOP;
      for (const auto &g : fids)
        if (lyrid_of(g) == bot && bot != -1) p.side = DML_NET_BOTTOM;
    } else if (dt == 2) {
      p.side = DML_NET_INNER;
    }
    int plating = 0;
    // Only a plating value of 1 makes the hole unplated. A missing attribute or another value
    // counts as plated.
    if (dml__fatr_f_drill_val(lyrid, f.f, &plating) != 0 || plating != 1) p.flags |= DML_NET_F_PLATED;
    if (s.type == EDA_SUBNET_VIA) p.flags |= DML_NET_F_VIA;
    set_test_flags(p, lyrid, f.f);
    *out = p;
    return true;
  }
  // The first pad found ends the search, so this order decides which side wins when a subnet has
  // pads on both. Vias and toeprints of the top side try the top layer first.
  int first = top, second = bot;
  if (s.type == EDA_SUBNET_TOEPRINT && s.side == DML_EDA_SIDE_BOTTOM) std::swap(first, second);
  for (int want : {first, second}) {
    if (want == -1) continue;
    for (const auto &f : fids) {
      if (lyrid_of(f) != want) continue;
      feat_facts pad = read_feature(want, f.f);
      if (!pad.ok || pad.type != DML_F_TYPE_PAD) continue;
      p.x = pad.x;
      p.y = pad.y;
      // The size comes from the box, also for a round pad, and the radius stays 0. Later code
      // takes a radius above 0 as the sign of a drilled point, so a surface point must not get one
      // here.
      p.width = pad.box.xmax - pad.box.xmin;
      p.height = pad.box.ymax - pad.box.ymin;
      p.lyr_id = want;
      p.feat_num = f.f;
      p.side = want == top ? DML_NET_TOP : DML_NET_BOTTOM;
      if (s.type == EDA_SUBNET_VIA) p.flags |= DML_NET_F_VIA;
      set_test_flags(p, want, f.f);
      *out = p;
      return true;
    }
  }
  // Tells derive to try the package pin for a toeprint; a via that ends here gives no point.
  return false;
}

// Point of a toeprint without features: its position, the side of its
// component (both sides for a through pin) and the box of its package pin.
net_point toeprint_point(const dml_eda_model::eda_data *e, const dml_eda_comp_struc &c,
                         const dml_eda_toeprint_struc &t) {
  net_point p{};
  p.x = t.x;
  p.y = t.y;
  p.feat_num = -1;
  p.lyr_id = -1;
  // This is the side for surface pins; a through pin overrides it below.
  p.side = c.side == DML_EDA_SIDE_BOTTOM ? DML_NET_BOTTOM : DML_NET_TOP;
  // Package and pin numbers are checked against their lists. When either is out of range the point
  // keeps its place and side but has width and height 0.
  if (c.pkg_num >= 0 && c.pkg_num < static_cast<int>(e->pkgs.size())) {
    const auto &pins = e->pkg_x[static_cast<size_t>(c.pkg_num)].pins;
    if (t.pin_num >= 0 && t.pin_num < static_cast<int>(pins.size())) {
      const dml_eda_pin_struc &pin = pins[static_cast<size_t>(t.pin_num)];
      if (pin.type == DML_PIN_THRU) p.side = DML_NET_BOTH;
      p.width = pin.xmax - pin.xmin;
      p.height = pin.ymax - pin.ymin;
      // An odd number of quarter turns exchanges width and height: 90 and 270 degrees give 1 and 3
      // and swap, 180 gives 2 and does not. The division drops the remainder, so 45 degrees gives
      // 0 and leaves the pin as it is.
      if (((gen__round_int_near(t.rotation) / 90) & 1) != 0) std::swap(p.width, p.height);
    }
  }
  return p;
}

// Net of the netlist by the EDA net of a feature (same name), -1 none.
int feature_net(netlist *n, int edaid, int lyrid, int f) {
  // The way goes from the feature to its EDA net number, to that net's name, and by the name to
  // the index in this netlist. The name is the link because the numbers of the two need not agree.
  int enet = -1;
  if (dml__eda_find_fid(edaid, lyrid, f, &enet, nullptr) != 0 || enet < 0) return -1;
  dml_eda_net_struc *rec = nullptr;
  if (dml__eda_get_net(edaid, enet, &rec) != 0) return -1;
  const char *name = dml__eda_name(edaid, rec->name);
  if (!name) return -1;
  // A netlist with fewer nets than were indexed has been replaced or cut, so the name index is
  // thrown away and built again from the start.
  if (n->indexed > n->nets.size()) {
    n->by_name.clear();
    n->indexed = 0;
  }
  // Adds just the nets that came since the last call, so a run of lookups builds the index once.
  // With duplicate names emplace keeps the first, and the lower net index is found.
  for (; n->indexed < n->nets.size(); n->indexed++)
    n->by_name.emplace(n->nets[n->indexed].name, static_cast<int>(n->indexed));
  auto it = n->by_name.find(name);
  return it == n->by_name.end() ? -1 : it->second;
}

// Copper layers of a step on a side: 0 every one, 1 the top outer layer, 2 the
// bottom outer layer, 3 the inner ones.
std::vector<int> copper_layers(int step, int side) {
  // A failed layer listing returns this empty list, which callers see as a step without copper.
  // The ids keep the order in which the listing gives them.
  std::vector<int> out;
  int *ids = nullptr, count = 0;
  if (dml__lst_lyr_stp_ids(step, nullptr, DML_LYR_COPPER, DML_CTX_BOARD, -1, &ids, &count) != 0) return out;
  int top = -1, bot = -1;
  outer_layers(step, &top, &bot);
  for (int i = 0; i < count; i++) {
    int id = ids[i];
    // A missing outer layer is -1 and equals no listed id. On a board with one copper layer, side
    // 1 gives that layer, and sides 2 and 3 give none.
    bool outer = id == top || id == bot;
    if (side == 0 || (side == 1 && id == top) || (side == 2 && id == bot) || (side == 3 && !outer)) out.push_back(id);
  }
  gen__mem_free(ids, 1, __FILE__, __LINE__);
  return out;
}
} // namespace

namespace dml_net_model {
// The stamp that derive stores and stale compares. It is 0 when the step has no EDA data or when
// find returns none, so data that turns up later with another version makes the netlist stale.
static uint64_t eda_version_of(int netid) {
  int edaid = -1;
  dml__eda_get_edaid(dml_table[netid].parent, &edaid);
  dml_eda_model::eda_data *e = edaid == -1 ? nullptr : dml_eda_model::find(edaid);
  return e ? e->version : 0;
}

// Netlists under other keys are not derived from the step and so are never stale. For the two
// derived keys a difference in either version is enough, whichever way the number moved.
bool stale(int netid, const netlist *n) {
  if (n->key != DML_NET_KEY_CUR && n->key != DML_NET_KEY_CAD) return false;
  return n->eda_version != eda_version_of(netid) || n->feat_version != dml_fcg_model::feature_version();
}

// Drill tools of the step's drill layers (each drilled size once) and its
// tooling holes (holes whose ".pad_usage" is 4), unless they were set.
static void derive_drills(int stpid, netlist *n) {
  // A failed listing returns before anything is cleared, so the former tools and tooling holes
  // stay in place.
  int *ids = nullptr, num = 0;
  if (dml__lst_lyr_stp_ids(stpid, nullptr, DML_LYR_DRILL, DML_CTX_BOARD, -1, &ids, &num) != 0) return;
  // The two lists are guarded separately: one that was set explicitly survives each new derivation
  // while the other is rebuilt.
  if (!n->tools_set) n->tools.clear();
  if (!n->tooling_set) n->tooling.clear();
  for (int i = 0; i < num; i++) {
    if (!n->tools_set) {
      drl_tools tools{};
      if (dml__drl_tools_get(ids[i], 1, &tools) == 0) {
        for (int k = 0; k < tools.num_tools; k++) {
          const drl_tool &t = tools.tools[k];
          // Tool type 1 is recorded as not plated, every other type as plated.
          dml_net_tool_struc nt{t.drill_size, t.finish_size, t.type == 1 ? 0 : 1};
          bool seen = false;
          // Drilled size and plating together identify a tool. Two layers with a plated 300 give
          // one entry and an unplated 300 adds a second. The finished size is not compared, so the
          // one met first is kept.
          for (const auto &o : n->tools) seen = seen || (o.drill == nt.drill && o.plated == nt.plated);
          if (!seen) n->tools.push_back(nt);
        }
        dml__drl_tools_free_struc(&tools);
      }
    }
    if (!n->tooling_set) {
      int phys = 0;
      dml__f_phys_count(ids[i], &phys);
      for (int f = 0; f < phys; f++) {
        int usage = -1;
        if (dml__fatr_pad_usage(ids[i], f, &usage) != 0 || usage != 4) continue;
        feat_facts h = read_feature(ids[i], f);
        // Tooling holes must be pads; lines and other feature types with the same usage are passed
        // over.
        if (!h.ok || h.type != DML_F_TYPE_PAD) continue;
        net_point p{};
        p.x = h.x;
        p.y = h.y;
        p.feat_num = f;
        p.lyr_id = ids[i];
        p.side = DML_NET_BOTH;
        p.radius = hole_diameter(h) / 2;
        int plating = 0;
        if (dml__fatr_f_drill_val(ids[i], f, &plating) != 0 || plating != 1) p.flags |= DML_NET_F_PLATED;
        n->tooling.push_back(p);
      }
    }
  }
  gen__mem_free(ids, 1, __FILE__, __LINE__);
}

// Nets of the EDA data in their order; every toeprint and via subnet gives a
// point (from its features, or a toeprint without features from its pin).
int derive(int netid, netlist *n) {
  // The mark is set before any early return, so a netlist of another key, or one without EDA data,
  // also counts as derived. The place index holds copies of points and is dropped here, to be
  // rebuilt by the next dml__net_point_exist.
  n->derived = 1;
  n->by_place.clear();
  n->places_made = false;
  // Netlists of other keys keep the nets they hold.
  if (n->key != DML_NET_KEY_CUR && n->key != DML_NET_KEY_CAD) return 0;
  // Both stamps are taken before the data is read, and stale compares against exactly these
  // values.
  n->eda_version = eda_version_of(netid);
  n->feat_version = dml_fcg_model::feature_version();
  int stpid = dml_table[netid].parent;
  derive_drills(stpid, n);
  // The name index refers to positions in nets, so it and its counter are reset together with the
  // list; otherwise feature_net could return an index of the old list.
  n->nets.clear();
  n->by_name.clear();
  n->indexed = 0;
  int edaid = -1;
  GEN_TRY(dml__eda_get_edaid(stpid, &edaid));
  // A step without EDA data is no error: the netlist is simply empty.
  if (edaid == -1) return 0;
  int st = 0;
  dml_eda_model::eda_data *e = dml_eda_model::get(edaid, &st);
  if (!e) return st;
  e->publish();
  int top = -1, bot = -1;
  outer_layers(stpid, &top, &bot);
  const std::vector<int> copper = copper_layers(stpid, 0);
  n->nets.clear();
  for (size_t i = 0; i < e->nets.size(); i++) {
    const char *name = e->names.get(e->nets[i].name);
    // A net without a name is kept with an empty one, so the nets here have the same positions as
    // in the EDA data.
    netlist_net nn{name ? name : "", {}, {}};
    const auto &x = e->net_x[i];
    for (size_t k = 0; k < x.subs.size(); k++) {
      const dml_eda_subnet_struc &s = x.subs[k];
      // The shapes are the net's copper on the board's copper layers: holes,
      // mask and other layers stay out.
      for (const auto &f : x.fids[k])
        if (f.lyr >= 0 && f.lyr < static_cast<int>(e->lyrs.size()) && f.type != DML_EDA_FID_DRILL &&
            std::find(copper.begin(), copper.end(), e->lyrs[static_cast<size_t>(f.lyr)].lyrid) != copper.end())
          nn.shapes.push_back({e->lyrs[static_cast<size_t>(f.lyr)].lyrid, f.f, f.f});
      // Subnets of other types have added their shapes above but give no point.
      if (s.type != EDA_SUBNET_TOEPRINT && s.type != EDA_SUBNET_VIA) continue;
      net_point p{};
      if (subnet_point(e, s, x.fids[k], top, bot, &p)) {
        nn.points.push_back(p);
      } else if (s.type == EDA_SUBNET_TOEPRINT) {
        // The component is looked up by side and number, then the toeprint number is checked
        // against its list. If either fails, the net goes without this point.
        int cst = 0;
        dml_eda_model::comp_store *c = dml_eda_model::comp_at(e, s.side, DML_EDA_MODE_DEFAULT, s.comp_num, &cst);
        if (c && s.toeprint_num >= 0 && s.toeprint_num < static_cast<int>(c->tps.size()))
          nn.points.push_back(toeprint_point(e, c->pub, c->tps[static_cast<size_t>(s.toeprint_num)]));
      }
    }
    n->nets.push_back(std::move(nn));
  }
  return 0;
}
} // namespace dml_net_model

extern "C" {

int dml__net_get_points_shapes(int stpid, int key, int net, dml_net_shapes_struc **shapes, int /*resolution*/,
                               net_point **points, int *count) {
  // Without a buried map the shapes are just the net's own copper features.
  return dml__net_points_shapes_buried(stpid, key, net, shapes, 0, points, count, nullptr, 0, 0);
}

// Returns copies that belong to the caller: the points are one block from gen__mem_malloc, the
// shapes are released with dml__net_free_shapes. A null shapes argument skips that part, and a net
// without points gives a null array with count 0.
int dml__net_points_shapes_buried(int stpid, int key, int net, dml_net_shapes_struc **shapes,
                                  int /*resolution*/, net_point **points, int *count,
                                  const dml_net_buried_map_struc *map, int, int) {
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
    // Works on a copy, so the loop below can append entries while it walks the net's own list, and
    // the netlist stays unchanged.
    std::vector<dml_net_shape_f_struc> feats = nn.shapes;
    // A buried via's hole stands for its features on every copper layer it pierces.
    if (map)
      for (const auto &f : nn.shapes)
        for (int d = 0; d < map->num; d++)
          if (map->drill_lyrids && map->drill_lyrids[d] == f.lyr_id) {
            // A match adds at most two entries, one on the start layer and one on the end layer of
            // the span; -1 stands for a layer that could not be found and adds nothing. The added
            // entries have -1 as their last value.
            for (int l : {map->start_lyrids ? map->start_lyrids[d] : -1, map->end_lyrids ? map->end_lyrids[d] : -1})
              if (l != -1) feats.push_back({l, f.f, -1});
          }
    std::vector<dml_net_shape_lyr_struc> lyrs;
    for (const auto &f : feats) {
      // Layers are listed in the order in which they first appear. Features on layers 5, 7, 5 give
      // two entries: 5 with 2 features and 7 with 1.
      auto it = std::find_if(lyrs.begin(), lyrs.end(), [&](const dml_net_shape_lyr_struc &l) {
        return l.lyr_id == f.lyr_id;
      });
      if (it == lyrs.end()) lyrs.push_back({f.lyr_id, 1});
      else it->num_features++;
    }
    s->num_lyrs = static_cast<int>(lyrs.size());
    // One spare element keeps the array from being empty, so a net without shapes still has valid
    // pointers; the counts say how much is in use.
    s->lyrs = new dml_net_shape_lyr_struc[lyrs.size() + 1];
    std::copy(lyrs.begin(), lyrs.end(), s->lyrs);
    s->num_features = static_cast<int>(feats.size());
    s->features = new dml_net_shape_f_struc[feats.size() + 1];
    std::copy(feats.begin(), feats.end(), s->features);
    *shapes = s;
  }
  return 0;
}

// Uses delete to match the new in dml__net_points_shapes_buried, so it must not be given memory
// from the gen allocator. Null is accepted.
int dml__net_free_shapes(dml_net_shapes_struc *shapes) {
  if (!shapes) return 0;
  delete[] shapes->lyrs;
  delete[] shapes->features;
  delete shapes;
  return 0;
}

// Buried map: the step's drill layers that reach neither outer layer, with
// the first and last copper layer of their span.
int dml__net_buried_map(int stpid, dml_net_buried_map_struc *map) {
  if (!map) return DML_ERR_ARG;
  *map = dml_net_buried_map_struc{};
  if (!dml_id_ok(stpid, DML_ENT_TYPE_STP)) return DML_ERR_ID;
  int *ids = nullptr, count = 0;
  GEN_TRY(dml__lst_lyr_stp_ids(stpid, nullptr, DML_LYR_DRILL, DML_CTX_BOARD, -1, &ids, &count));
  std::vector<int> d, s, e;
  // The step's job_lstid property names the layer list in which the drill spans are looked up by
  // layer name.
  int lst = -1;
  dml_prop_struc prop{"job_lstid", &lst};
  dml__data_getv(stpid, &prop, 1);
  for (int i = 0; i < count; i++) {
    int type = 0;
    // Type 2 is the drill type that touches neither outer layer. Layers whose type or span cannot
    // be read are left out.
    if (dml__lst_lyr_drill_type(ids[i], &type) != 0 || type != 2) continue;
    int sr = 0, er = 0, dt = 0;
    char sn[DML_NAME_LEN + 1] = "", en[DML_NAME_LEN + 1] = "";
    if (dml__lst_lyr_drill_params(lst, dml_table[ids[i]].name, &sr, &er, sn, en, &dt) != 0) continue;
    int ex = 0, sid = -1, eid = -1;
    dml__data_exists(DML_ENT_TYPE_LYR, sn, stpid, 0, &ex, &sid);
    // A span end that names no layer of this step becomes -1, and the drill layer still stays in
    // the map. The three lists thus grow together and one index serves them all.
    if (!ex) sid = -1;
    dml__data_exists(DML_ENT_TYPE_LYR, en, stpid, 0, &ex, &eid);
    if (!ex) eid = -1;
    d.push_back(ids[i]);
    s.push_back(sid);
    e.push_back(eid);
  }
  gen__mem_free(ids, 1, __FILE__, __LINE__);
  map->num = static_cast<int>(d.size());
  map->drill_lyrids = new int[d.size() + 1];
  map->start_lyrids = new int[d.size() + 1];
  map->end_lyrids = new int[d.size() + 1];
  std::copy(d.begin(), d.end(), map->drill_lyrids);
  std::copy(s.begin(), s.end(), map->start_lyrids);
  std::copy(e.begin(), e.end(), map->end_lyrids);
  return 0;
}

// Clears the struct after freeing, so a second call finds null pointers and does nothing.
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
  // Layers set explicitly on the netlist take precedence over the step's own outer layers.
  if (n->ext_set) {
    *first = n->ext[0];
    *second = n->ext[1];
    return 0;
  }
  outer_layers(dml_table[netid].parent, first, second);
  return 0;
}

// The annular-ring point of a drilled point: on the pad of the first outer
// layer (else the second) at the hole, to the right of the hole midway between
// the hole's edge and the pad's edge. A point without such a pad stays.
int dml__net_get_ar_pt(int netid, int /*net*/, net_point *point, int first, int second) {
  if (!point) return DML_ERR_ARG;
  NET_OR_RETURN(n, netid);
  (void)n;
  // Surface points have radius 0 and are left alone. The same test makes a second call on a
  // converted point do nothing.
  if (point->radius <= 0) return 0;
  for (int lyr : {first, second}) {
    if (lyr == -1) continue;
    int st = 0;
    dml_fcg_model::fgraph *g = dml_fcg_model::graph(lyr, &st);
    if (!g) continue;
    std::vector<int> hits;
    g->hits(point->x, point->y, 0, hits);
    for (int i : hits) {
      const dml_fcg_model::finfo &f = g->feats[static_cast<size_t>(i)];
      if (f.type != DML_F_TYPE_PAD) continue;
      // The smaller of the distances from the hole's centre to the left and right edges of the
      // pad, so a pad that sits off centre is judged by its narrower side.
      int half = std::min(f.box.xmax - point->x, point->x - f.box.xmin);
      // A hole of radius 150 at x 1000 in a pad from 700 to 1300 gives half 300 and ring 75. The
      // point moves to x 1225 and is 150 wide, which fills 1150 to 1300, from the hole's edge to
      // the pad's edge.
      int ring = (half - point->radius) / 2;
      // A pad that reaches less than 2 units beyond the hole leaves no ring to place a point on,
      // so the next pad or layer is tried.
      if (ring <= 0) continue;
      // This uses the radius, so it must come before the radius is set to 0 below, which turns the
      // point into a surface point.
      point->x += point->radius + ring;
      point->side = lyr == first ? DML_NET_TOP : DML_NET_BOTTOM;
      point->lyr_id = lyr;
      point->feat_num = f.f;
      point->radius = 0;
      point->width = point->height = 2 * ring;
      return 0;
    }
  }
  return 0;
}

// Drill layers of the netlist's step (board context) and, in others, the
// first copper layer of each span (-1 when the matrix names none).
int dml__net_get_drill_lyrids(int netid, int **drill_lyrids, int **others, int *count) {
  // The two arrays run in parallel and pass to the caller, which has to free them.
  if (!drill_lyrids || !others || !count) return DML_ERR_ARG;
  *drill_lyrids = *others = nullptr;
  *count = 0;
  NET_OR_RETURN(n, netid);
  (void)n;
  int step = dml_table[netid].parent;
  int *ids = nullptr, num = 0;
  GEN_TRY(dml__lst_lyr_stp_ids(step, nullptr, DML_LYR_DRILL, DML_CTX_BOARD, -1, &ids, &num));
  // A step without drill layers is a success with null arrays and count 0.
  if (num == 0) return 0;
  int lst = -1;
  dml_prop_struc prop{"job_lstid", &lst};
  dml__data_getv(step, &prop, 1);
  auto *o = static_cast<int *>(gen__mem_malloc(static_cast<size_t>(num) * sizeof(int), 1, __FILE__, __LINE__));
  for (int i = 0; i < num; i++) {
    // Set first, so a layer without a readable span or with an unknown start layer keeps -1.
    o[i] = -1;
    int sr = 0, er = 0, dt = 0;
    char sn[DML_NAME_LEN + 1] = "", en[DML_NAME_LEN + 1] = "";
    if (dml__lst_lyr_drill_params(lst, dml_table[ids[i]].name, &sr, &er, sn, en, &dt) == 0) {
      int ex = 0, id = -1;
      dml__data_exists(DML_ENT_TYPE_LYR, sn, step, 0, &ex, &id);
      if (ex) o[i] = id;
    }
  }
  *drill_lyrids = ids;
  *others = o;
  *count = num;
  return 0;
}

// Which copper layers (in board order) each drill layer pierces.
int dml__net_make_pierced_map(const int *drill_lyrids, int count, dml_net_pierced_map_struc *map) {
  if (!map || count < 0 || (count > 0 && !drill_lyrids)) return DML_ERR_ARG;
  *map = dml_net_pierced_map_struc{};
  map->num_drills = count;
  if (count == 0) return 0;
  // The step is taken from the first drill layer and its copper layers serve for the whole map, so
  // all the drill layers passed in must belong to one step.
  int step = dml_id_ok(drill_lyrids[0], DML_ENT_TYPE_LYR) ? dml_table[drill_lyrids[0]].parent : -1;
  std::vector<int> copper = step > 0 ? copper_layers(step, 0) : std::vector<int>{};
  map->num_copper = static_cast<int>(copper.size());
  // One byte for each pair of drill and copper layer, a full row of copper layers per drill, all
  // starting at 0. A drill layer with a bad id or no span keeps its row of zeros, so the rows
  // still match the caller's indices.
  map->pierced = new unsigned char[static_cast<size_t>(count) * copper.size() + 1]();
  int lst = -1;
  dml_prop_struc prop{"job_lstid", &lst};
  if (step > 0) dml__data_getv(step, &prop, 1);
  for (int d = 0; d < count; d++) {
    if (!dml_id_ok(drill_lyrids[d], DML_ENT_TYPE_LYR)) continue;
    int sr = 0, er = 0, dt = 0;
    char sn[DML_NAME_LEN + 1] = "", en[DML_NAME_LEN + 1] = "";
    if (dml__lst_lyr_drill_params(lst, dml_table[drill_lyrids[d]].name, &sr, &er, sn, en, &dt) != 0) continue;
    // The span may be given from either end, so the rows are put in order first. A span from row 6
    // to row 3 marks the copper layers in rows 3 to 6, both ends included.
    int lo = std::min(sr, er), hi = std::max(sr, er);
    for (size_t c = 0; c < copper.size(); c++) {
      lst_elem el{};
      int found = 0;
      dml__lst_lyrid2struc(copper[c], &el, &found);
      if (found && el.row >= lo && el.row <= hi) map->pierced[static_cast<size_t>(d) * copper.size() + c] = 1;
    }
  }
  return 0;
}

int dml__net_free_pierced_map(dml_net_pierced_map_struc *map) {
  if (!map) return 0;
  delete[] map->pierced;
  *map = dml_net_pierced_map_struc{};
  return 0;
}

int dml__net_get_start_end_layers(int netid, const int *drill_lyrids, const int * /*others*/, int count,
                                  const dml_net_pierced_map_struc *map, dml_net_layer_pair_struc *pairs) {
  if (count < 0 || (count > 0 && (!pairs || !drill_lyrids))) return DML_ERR_ARG;
  NET_OR_RETURN(n, netid);
  (void)n;
  int step = dml_table[netid].parent;
  std::vector<int> copper = copper_layers(step, 0);
  for (int d = 0; d < count; d++) {
    pairs[d] = {-1, -1};
    // The map is read with the row length of the step's present copper list, so it is used only
    // when both have the same number of copper layers. Otherwise the pair stays at -1 and -1.
    if (map && map->pierced && d < map->num_drills && map->num_copper == static_cast<int>(copper.size())) {
      for (size_t c = 0; c < copper.size(); c++)
        if (map->pierced[static_cast<size_t>(d) * copper.size() + c]) {
          // The first pierced layer in list order becomes the start and each later one replaces
          // the end. Pierced columns 1, 2 and 3 give start 1 and end 3; a single pierced layer is
          // both.
          if (pairs[d].start_lyrid == -1) pairs[d].start_lyrid = copper[c];
          pairs[d].end_lyrid = copper[c];
        }
    }
  }
  return 0;
}

int dml__net_mark_drilled_points_in_net(int netid, int net, const int *drill_lyrids, const int *others,
                                        int count) {
  return dml__net_mark_drilled_points_in_nets(netid, net, 1, drill_lyrids, others, count);
}

int dml__net_mark_drilled_points_in_nets(int netid, int first, int num, const int *drill_lyrids,
                                         const int * /*others*/, int count) {
  if (num < 0 || count < 0 || (count > 0 && !drill_lyrids)) return DML_ERR_ARG;
  NET_OR_RETURN(n, netid);
  const int nets = static_cast<int>(n->nets.size());
  // Compares num with what is left after first, because first + num could overflow. A num of 0 is
  // accepted with any first.
  if (num > 0 && (first < 0 || first >= nets || num > nets - first)) return DML_ERR_EDA_NUM;
  for (int net = first; net < first + num; net++)
    for (auto &p : n->nets[static_cast<size_t>(net)].points) {
      // Surface points carry no drill layer number.
      if (p.radius <= 0) continue;
      // The number stored is the index plus one, so the first drill layer gives 1, and the limit
      // keeps it at 63 or below. The old number is cleared before the new one goes in and the
      // other flags stay. A point whose layer is not in the list keeps its former number.
      for (int i = 0; i < count && i < 63; i++)
        if (drill_lyrids[i] == p.lyr_id)
          p.flags = (p.flags & ~DML_NET_F_DRILL_LYR) | ((i + 1) << DML_NET_F_DRILL_LYR_SHIFT);
    }
  return 0;
}

int dml__net_complex_lyrs(int netid, int first, int second, dml_net_complex_lyrs_struc *lyrs) {
  if (!lyrs) return DML_ERR_ARG;
  // Frees what the struct held before, so the caller must have zeroed it or filled it by an
  // earlier call; random contents would be freed as pointers.
  dml__net_free_complex_lyrs(lyrs);
  NET_OR_RETURN(n, netid);
  (void)n;
  std::vector<int> ids;
  // The outer layers come before the drill layers, and members of a complex later appear in this
  // order.
  for (int l : {first, second})
    if (l != -1) ids.push_back(l);
  int *drills = nullptr, num = 0;
  // If the drill layers cannot be listed, the complex is limited to the outer layers and the call
  // still succeeds.
  if (dml__lst_lyr_stp_ids(dml_table[netid].parent, nullptr, DML_LYR_DRILL, DML_CTX_BOARD, -1, &drills, &num) == 0) {
    ids.insert(ids.end(), drills, drills + num);
    gen__mem_free(drills, 1, __FILE__, __LINE__);
  }
  lyrs->first = first;
  lyrs->second = second;
  if (ids.empty()) return 0;
  lyrs->lyrids = static_cast<int *>(gen__mem_malloc(ids.size() * sizeof(int), 1, __FILE__, __LINE__));
  lyrs->drill = static_cast<unsigned char *>(gen__mem_malloc(ids.size(), 1, __FILE__, __LINE__));
  if (!lyrs->lyrids || !lyrs->drill) {
    dml__net_free_complex_lyrs(lyrs);
    return DML_ERR_INTERNAL;
  }
  for (size_t i = 0; i < ids.size(); i++) {
    lyrs->lyrids[i] = ids[i];
    // The kind of each layer is stored once here, so that dml__net_get_complex_on does not ask for
    // it again at every point.
    lyrs->drill[i] = (lyr_type_of(ids[i]) & DML_LYR_DRILL) != 0;
  }
  lyrs->num = static_cast<int>(ids.size());
  return 0;
}

int dml__net_free_complex_lyrs(dml_net_complex_lyrs_struc *lyrs) {
  if (!lyrs) return 0;
  if (lyrs->lyrids) gen__mem_free(lyrs->lyrids, 1, __FILE__, __LINE__);
  if (lyrs->drill) gen__mem_free(lyrs->drill, 1, __FILE__, __LINE__);
  *lyrs = dml_net_complex_lyrs_struc{};
  // Layer ids use -1 for none, so the zeros of an empty struct are replaced here.
  lyrs->first = lyrs->second = -1;
  return 0;
}

// The complex of a point: every pad of the two outer layers and every hole
// of the step's drill layers that covers the point's place, as net points
// (a round pad with its radius, another pad with its size; a hole with its
// radius on both sides). A point without features at its place: the point
// itself.
int dml__net_get_complex_on(int netid, int net, const net_point *point, const dml_net_complex_lyrs_struc *lyrs,
                            net_point **array, int *count, int *capacity) {
  if (!point || !lyrs || !array || !count || !capacity) return DML_ERR_ARG;
  if (lyrs->num < 0 || (lyrs->num > 0 && (!lyrs->lyrids || !lyrs->drill))) return DML_ERR_ARG;
  *count = 0;
  NET_OR_RETURN(n, netid);
  if (net < 0 || net >= static_cast<int>(n->nets.size())) return DML_ERR_EDA_NUM;
  // Kept from one point to the next: a run of points asks for many complexes.
  static std::vector<net_point> members;
  // The two vectors keep their memory between calls and are shared by all of them, so one call
  // must be finished before another begins.
  static std::vector<int> hits;
  members.clear();
  for (int k = 0; k < lyrs->num; k++) {
    const int lyr = lyrs->lyrids[k];
    int st = 0;
    dml_fcg_model::fgraph *g = dml_fcg_model::graph(lyr, &st);
    if (!g) continue;
    g->hits(point->x, point->y, 0, hits);
    const bool drill = lyrs->drill[k] != 0;
    for (int i : hits) {
      const dml_fcg_model::finfo &f = g->feats[static_cast<size_t>(i)];
      if (f.type != DML_F_TYPE_PAD) continue;
      net_point m{};
      // The centre of the feature's box, which can differ from the point that was asked for when
      // that lies off centre in a large pad.
      m.x = (f.box.xmin + f.box.xmax) / 2;
      m.y = (f.box.ymin + f.box.ymax) / 2;
      m.feat_num = f.f;
      m.lyr_id = lyr;
      if (drill) {
        m.side = DML_NET_BOTH;
        m.radius = (f.sym_type == DML_F_SYM_ROUND ? f.sym : f.box.xmax - f.box.xmin) / 2;
        m.flags = DML_NET_F_PLATED;
      } else {
        // Whatever is not the first outer layer is taken for the bottom.
        m.side = lyr == lyrs->first ? DML_NET_TOP : DML_NET_BOTTOM;
        if (f.sym_type == DML_F_SYM_ROUND) m.radius = f.sym / 2;
        else {
          m.width = f.box.xmax - f.box.xmin;
          m.height = f.box.ymax - f.box.ymin;
        }
      }
      members.push_back(m);
    }
  }
  // Nothing at the place: the point alone (the net's other points there have
  // complexes of their own).
  if (members.empty()) members.push_back(*point);
  // Members are written from the start of the caller's array, which is reused from call to call:
  // count begins at 0 again while capacity carries over. The array must be null with capacity 0 or
  // come from the gen allocator, and its address may change.
  for (const auto &m : members) {
    if (*count >= *capacity) {
      // Doubles the array, with a step of at least 8 and at most 1000000 points: capacity 0 grows
      // to 8, then to 16 and 32, while 3000000 grows to 4000000.
      int grow = std::min(std::max(*capacity, 8), 1000000);
      auto *na = static_cast<net_point *>(gen__mem_realloc(
          *array, static_cast<size_t>(*capacity + grow) * sizeof(net_point), 1, __FILE__, __LINE__));
      // The pointer and the capacity change only after a successful call, so on failure they still
      // describe the old array.
      if (!na) return DML_ERR_ARG;
      *array = na;
      *capacity += grow;
    }
    (*array)[(*count)++] = m;
  }
  return 0;
}

int dml__net_get_complex(int netid, int net, const net_point *point, int first, int second,
                         net_point **array, int *count, int *capacity) {
  if (!point || !array || !count || !capacity) return DML_ERR_ARG;
  *count = 0;
  // Must start zeroed, because dml__net_complex_lyrs first frees what it finds in it.
  dml_net_complex_lyrs_struc lyrs{};
  // The layer list is built and freed for this one point. For many points it is cheaper to build
  // it once and call dml__net_get_complex_on for each.
  int st = dml__net_complex_lyrs(netid, first, second, &lyrs);
  if (st == 0) st = dml__net_get_complex_on(netid, net, point, &lyrs, array, count, capacity);
  dml__net_free_complex_lyrs(&lyrs);
  return st;
}

// Two points are the same point when place, side and shape agree.
int dml__net_compare_net_points(const net_point *a, const net_point *b, int *equal) {
  // Flags, layer and feature number are not compared, so points made from different features are
  // equal if they have the same place, side and shape.
  if (!a || !b || !equal) return DML_ERR_ARG;
  *equal = a->x == b->x && a->y == b->y && a->side == b->side && a->radius == b->radius &&
           a->width == b->width && a->height == b->height;
  return 0;
}

int dml__net_point_exist(const net_point *point, int netid, int *exists) {
  if (!point || !exists) return DML_ERR_ARG;
  *exists = 0;
  NET_OR_RETURN(n, netid);
  // Packs x into the upper and y into the lower 32 bits. The step through uint32_t matters for
  // negative values: x 1 and y -1 give 0x00000001FFFFFFFF, while a y widened with its sign would
  // overwrite the half of x.
  auto place = [](int x, int y) { return (static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32) | static_cast<uint32_t>(y); };
  // The index is built at the first question and kept until derive drops it. It holds copies, so
  // points added or moved by other means do not show up until it is rebuilt.
  if (!n->places_made) {
    for (const auto &net : n->nets)
      for (const auto &p : net.points) n->by_place[place(p.x, p.y)].push_back(p);
    n->places_made = true;
  }
  auto it = n->by_place.find(place(point->x, point->y));
  if (it == n->by_place.end()) return 0;
  // A place can hold several points, such as a top pad and a bottom pad, so each is compared in
  // full until one matches.
  for (const auto &p : it->second) {
    int eq = 0;
    dml__net_compare_net_points(point, &p, &eq);
    if (eq) {
      *exists = 1;
      return 0;
    }
  }
  return 0;
}

// Net at a place: the nearest copper feature within radius of (x, y) on the
// copper layers of the side (0 every copper layer, 1 the top outer layer, 2 the
// bottom one, 3 the inner ones), found through the layers' feature graphs,
// gives its EDA net; without such a feature the netlist's own points are tried.
int dml__net_location_to_net(int netid, int x, int y, int radius, int side, int *net) {
  if (!net) return DML_ERR_ARG;
  *net = -1;
  if (radius < 0 || side < 0 || side > 3) return DML_ERR_ARG;
  NET_OR_RETURN(n, netid);
  int step = dml_table[netid].parent;
  int edaid = -1;
  dml__eda_get_edaid(step, &edaid);
  double best = 1e300;
  if (edaid != -1)
    for (int lyr : copper_layers(step, side)) {
      int st = 0;
      dml_fcg_model::fgraph *g = dml_fcg_model::graph(lyr, &st);
      // A layer whose graph cannot be had ends the search with its status, since a nearer feature
      // might lie there.
      if (!g) return st;
      std::vector<int> hits;
      g->hits(x, y, radius, hits);
      for (int i : hits) {
        const dml_fcg_model::finfo &f = g->feats[static_cast<size_t>(i)];
        int k = feature_net(n, edaid, lyr, f.f);
        // Copper that belongs to no net of this netlist is passed over, and the next nearest
        // feature gets its turn.
        if (k < 0) continue;
        // A distance below zero counts as 0, so features covering the place on several layers tie.
        // The strict comparison then keeps the layer that comes first in the list.
        double d = std::max(0.0, dml_fcg_model::point_dist(f.shape, x, y));
        if (d < best) {
          best = d;
          *net = k;
        }
        break;   // nearest first
      }
    }
  // A copper feature with a net wins over the points below, even when a point lies nearer.
  if (*net >= 0) return 0;
  long long bestp = LLONG_MAX;
  for (size_t i = 0; i < n->nets.size(); i++)
    for (const auto &p : n->nets[i].points) {
      // A drilled point with both sides passes every side filter; side 0 takes all points.
      if (side == 1 && p.side != DML_NET_TOP && p.side != DML_NET_BOTH) continue;
      if (side == 2 && p.side != DML_NET_BOTTOM && p.side != DML_NET_BOTH) continue;
      if (side == 3 && p.side != DML_NET_INNER && p.side != DML_NET_BOTH) continue;
      // A hole reaches as far as its radius, another point half of its longer side in both
      // directions, as if it were square.
      long long hw = p.radius > 0 ? p.radius : std::max(p.width, p.height) / 2;
      // Widened before subtracting, because the difference of two int coordinates can exceed the
      // range of int.
      long long dx = std::llabs(static_cast<long long>(x) - p.x), dy = std::llabs(static_cast<long long>(y) - p.y);
      // The larger of the two axis distances less the point's reach, not below 0. For a pad 200 by
      // 100 at the origin and the place (130, 20) this is 130 - 100 = 30, so it is found with a
      // radius of 30 or more.
      long long d = std::max(0LL, std::max(dx, dy) - hw);
      // On equal distances the earlier net stays. When nothing is within reach, net keeps its -1
      // and the call still returns 0.
      if (d <= radius && d < bestp) {
        bestp = d;
        *net = static_cast<int>(i);
      }
    }
  return 0;
}

} // extern "C"
