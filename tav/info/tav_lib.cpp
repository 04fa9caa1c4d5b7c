// Net adjacency of a step for electrical-test writers: layer adjacency
// distances, power/ground nets, close nets through the layers' feature graphs
// and the merge into one adjacency list per net. Geometry stays in host/dml.
#include "info/tav_lib.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Condition text logged when a reallocation fails; it is a string and is not evaluated.
#define LIB_NEW_BUF_CHECK "((ullong)(_new_buf) > 1000)"

// Net sort buffer: (net, point count) pairs, grown and never released.
struct net_count {
  // pg_nets fills this with net numbers of the netlist and may later overwrite them with mapped
  // numbers, so the meaning of net changes within one call.
  int net;
  int count;
};
// One buffer serves the whole module. Its contents hold for a single pg_nets call, and two calls
// must not overlap.
net_count *sort_buf = nullptr;
int sort_cap = 0;

// Work lists of the close-net search, built on first use.
gen_ind_list_struc near_feats{}, groups{}, group_lyrs{}, group_feats{};
// Set after all four lists are constructed; from then on they are cleared for reuse instead of
// built again.
bool work_made = false;

// Outer layers last read for (netlist, step, buried map size).
int cache_nets = -1, cache_step = -1, cache_map = -1, cache_first = -1, cache_second = -1;

// The growth step of the module's arrays.
int grow_step(int cap, int minimum) { return std::max(minimum, std::min(2 * cap, 1000000)); }

// Makes room for more than needed entries, as the loop goes on while sort_cap equals needed. The
// capacity runs 10, 30, 90 and so on, until a single step reaches 1000000.
int grow_sort_buf(int needed) {
  while (sort_cap <= needed) {
    int cap = sort_cap + grow_step(sort_cap, 10);
    // The result is held in nb first, so a failed call leaves sort_buf and sort_cap as they were.
    void *nb = gen__mem_realloc(sort_buf, static_cast<size_t>(cap) * sizeof(net_count), 1, __FILE__, __LINE__);
    if (!GEN_PTR_OK(nb)) return gen__log_internal(LIB_NEW_BUF_CHECK, __FILE__, __LINE__, TAV_LIB_ERR_MEM);
    sort_buf = static_cast<net_count *>(nb);
    sort_cap = cap;
  }
  return 0;
}

// Must run before each close-net search, or groups of the previous net would count as already
// seen.
int prepare_work_lists() {
  if (!work_made) {
    for (gen_ind_list_struc *l : {&near_feats, &groups, &group_lyrs, &group_feats})
      GEN_TRY(gen__sort_ind_list_construct(l, 10, 100));
    work_made = true;
    return 0;
  }
  for (gen_ind_list_struc *l : {&near_feats, &groups, &group_lyrs, &group_feats}) GEN_TRY(gen__sort_ind_list_clear(l));
  return 0;
}

// A linear search, so the list need not be sorted; close_nets asks it while its list is still in
// the order of discovery.
bool holds(const gen_ind_list_struc *l, int v) { return std::find(l->items, l->items + l->num, v) != l->items + l->num; }

// Shapes and points of one net, released on every return.
struct net_shapes {
  dml_net_shapes_struc *shapes = nullptr;
  net_point *points = nullptr;
  int count = 0;
  // Can be called early and runs again in the destructor. The pointers are cleared so that the
  // second run does nothing.
  void release() {
    if (points) gen__mem_free(points, 1, __FILE__, __LINE__);
    if (shapes) dml__net_free_shapes(shapes);
    points = nullptr;
    shapes = nullptr;
  }
  ~net_shapes() { release(); }
};

// Keeps one cached answer, replaced when the netlist, the step or the buried map's size changes. A
// missing map counts as size -1, which sets it apart from an empty one.
int outer_layers(int nets, int step, const dml_net_buried_map_struc *map, int *first, int *second) {
  int size = map ? map->num : -1;
  if (cache_nets != nets || cache_step != step || cache_map != size) {
    // Read into locals first, so a failed read leaves the cached entry untouched.
    int a = -1, b = -1;
    GEN_TRY(dml__net_get_external_ids(nets, &a, &b));
    cache_nets = nets;
    cache_step = step;
    cache_map = size;
    cache_first = a;
    cache_second = b;
  }
  *first = cache_first;
  *second = cache_second;
  return 0;
}

// One probe: the net of the copper within radius of (x, y) on a side.
int probe(int nets, int x, int y, int radius, int side, int *net) {
  GEN_TRY(dml__net_location_to_net(nets, x, y, radius, side, net));
  return 0;
}

// The net of group g on layer lyr, -1 when none resolves. The group's first
// feature that carries a net decides; a group without one is probed pad by
// pad on an outer layer and skipped on an inner one.
int group_net(int nets, int step, const dml_net_buried_map_struc *map, int lyr, int g, int *net) {
  *net = -1;
  int handle = -1;
  GEN_TRY(dml__fcb_lyr_create(lyr, 1, 1, &handle));
  int first = -1, second = -1;
  // Fetched on each call because the side of the probe depends on them; the cache makes repeated
  // calls for one netlist cheap.
  GEN_TRY(outer_layers(nets, step, map, &first, &second));
  // The probe looks on the group's own side of the board: the top outer
  // layer, the bottom one, or the inner layers.
  int side = lyr == first ? 1 : lyr == second ? 2 : 3;
  dml_fcg_request_struc req{};
  req.handle = handle;
  req.group = g;
  req.flag = 1;
  req.selector = 3;
  GEN_TRY(dml__fcg_filter(handle, &req, &group_feats));
  // The first feature settles the matter: its probe result is returned even if it is -1, and the
  // pads are not tried afterwards.
  if (group_feats.num > 0) {
    int fc = group_feats.items[0];
    dml_feat_struc rec{};
    GEN_TRY(dml__fcg_get_f_by_fc(lyr, fc, &rec));
    int x = 0, y = 0, radius = 0, st = 0;
    if (rec.flags.type == DML_F_TYPE_LINE) {
      // The middle of the line, summed as double because two large 32-bit coordinates could
      // overflow an int. Ends at 100 and 301 give 200.5, cut to 200.
      x = static_cast<int>((static_cast<double>(rec.xs) + rec.xe) * 0.5);
      y = static_cast<int>((static_cast<double>(rec.ys) + rec.ye) * 0.5);
      radius = rec.sym / 2;
    } else {
      mat_point_struc at{};
      mat_limits_struc box{};
      // The status is kept and not returned at once, since rec has to be freed first.
      st = dml__f_anchor_point(&rec, &at);
      if (st == 0) st = dml__f_limits(&rec, &box);
      x = at.x;
      y = at.y;
      // Half of the shorter box side keeps the probe circle within the box's smaller extent: a box
      // of 40 by 100 gives a radius of 20.
      radius = std::min(box.xmax - box.xmin, box.ymax - box.ymin) / 2;
    }
    dml__f_free(&rec, 1);
    GEN_TRY(st);
    return probe(nets, x, y, std::max(radius, 0), side, net);
  }
  if (side == 3) return 0;
  // The request is reused with another selector, and group_feats is refilled with the candidates
  // for the pad search.
  req.selector = 0;
  GEN_TRY(dml__fcg_filter(handle, &req, &group_feats));
  // Stops at the first pad that resolves a net. If none does, *net stays -1.
  for (int k = 0; k < group_feats.num && *net < 0; k++) {
    int fc = group_feats.items[k], type = -1, sym_type = 0, sym = 0;
    // The type is read first, so that full feature records are fetched for pads only.
    GEN_TRY(dml__fcg_get_type_sym_by_fc(handle, fc, &type, &sym_type, &sym));
    if (type != DML_F_TYPE_PAD) continue;
    dml_feat_struc rec{};
    GEN_TRY(dml__fcg_get_f_by_fc(lyr, fc, &rec));
    mat_limits_struc box{};
    int st = dml__f_limits(&rec, &box);
    dml__f_free(&rec, 1);
    GEN_TRY(st);
    // Centre of the pad's box, summed in 64 bits: limits of 10 and 20 give 15.
    int x = static_cast<int>((static_cast<long long>(box.xmin) + box.xmax) / 2);
    int y = static_cast<int>((static_cast<long long>(box.ymin) + box.ymax) / 2);
    GEN_TRY(probe(nets, x, y, std::min(box.xmax - box.xmin, box.ymax - box.ymin) / 2, side, net));
  }
  return 0;
}

// Ranks the nets by point count, largest first, and takes them as power/ground nets for as long as
// each has features on a power/ground layer. The result is in ascending order, in mapped numbers
// if net2probot is given.
int pg_nets(int nets, int stpid, const tav_net2probot_struc *net2probot, const dml_net_buried_map_struc *buried,
            gen_ind_list_struc *pg) {
  GEN_CHECK(GEN_PTR_OK(pg), TAV_LIB_ERR_INTERNAL);
  pg->num = 0;
  int netnum = 0, type = 0;
  GEN_TRY(dml__net_count_nets(nets, &netnum));
  GEN_TRY(dml__net_get_type(nets, &type));
  GEN_TRY(grow_sort_buf(netnum));
  for (int n = 0; n < netnum; n++) {
    sort_buf[n].net = n;
    GEN_TRY(dml__net_points_num(nets, n, &sort_buf[n].count));
  }
  // Equal counts are ordered by net number, which makes the ranking, and so the point where the
  // run stops, repeatable.
  std::sort(sort_buf, sort_buf + netnum, [](const net_count &a, const net_count &b) {
    return a.count != b.count ? a.count > b.count : a.net < b.net;
  });
  int resolution = 0;
  GEN_TRY(dml__net_raster_resolution_for_step(stpid, &resolution));
  int run = 0;
  // The first net without such features ends the search. With counts 500, 300, 200 and 40, where
  // just the third net lacks them, run is 2 and the fourth net is not looked at.
  for (; run < netnum; run++) {
    // Declared inside the loop so that the shapes of one net are released before the next are
    // loaded, also on break.
    net_shapes s;
    int n = sort_buf[run].net;
    if (buried)
      GEN_TRY(dml__net_points_shapes_buried(stpid, type, n, &s.shapes, resolution, &s.points, &s.count, buried, 0, 0));
    else
      GEN_TRY(dml__net_get_points_shapes(stpid, type, n, &s.shapes, resolution, &s.points, &s.count));
    bool counts = false;
    for (int k = 0; s.shapes && k < s.shapes->num_lyrs && !counts; k++) {
      int lt = 0;
      GEN_TRY(dml__lst_lyr_get_type(s.shapes->lyrs[k].lyr_id, &lt));
      counts = lt == DML_LYR_POWER_GROUND && s.shapes->lyrs[k].num_features != 0;
    }
    if (!counts) break;
  }
  // Translated after the search, because the shape calls above need the netlist's own numbers.
  for (int k = 0; k < run; k++) {
    int net_num = sort_buf[k].net;
    GEN_CHECK(((net_num) >= 0 && (net_num) < (netnum)), TAV_LIB_ERR_INTERNAL);
    if (net2probot) {
      GEN_CHECK(((net_num) >= 0 && (net_num) < (net2probot->num)), TAV_LIB_ERR_INTERNAL);
      int t_net_num = net2probot->probes[net_num];
      GEN_CHECK(((t_net_num) >= 0 && (t_net_num) < (netnum)), TAV_LIB_ERR_INTERNAL);
      sort_buf[k].net = t_net_num;
    }
  }
  // Ranking and translation both disturb the numeric order, so the run is sorted by net before it
  // is copied to pg.
  std::sort(sort_buf, sort_buf + run, [](const net_count &a, const net_count &b) { return a.net < b.net; });
  for (int k = 0; k < run; k++) GEN_TRY(gen__sort_ind_list_add(pg, sort_buf[k].net));
  return 0;
}

// Collects the feature groups within adjacency distance of the net's own features, then resolves
// each group to a net. layers_adj must have an entry for each layer the net has features on,
// otherwise the call fails.
int close_nets(const tav_layer_adj_struc *layers_adj, int layers_adj_num, int stpid, int nets,
               const tav_net2probot_struc *net2probot, const dml_net_buried_map_struc *buried, int curnet,
               gen_ind_list_struc *close) {
  GEN_CHECK(GEN_PTR_OK(close) && (layers_adj_num == 0 || GEN_PTR_OK(layers_adj)), TAV_LIB_ERR_INTERNAL);
  int type = 0, resolution = 0;
  GEN_TRY(dml__net_get_type(nets, &type));
  GEN_TRY(dml__net_raster_resolution_for_step(stpid, &resolution));
  net_shapes s;
  GEN_TRY(dml__net_points_shapes_buried(stpid, type, curnet, &s.shapes, resolution, &s.points, &s.count, buried, 0, 0));
  GEN_TRY(prepare_work_lists());
  // The net's own number in the numbering of the results. Comparing an unmapped number with mapped
  // ones below would drop the wrong nets.
  int c = curnet;
  if (net2probot) {
    GEN_CHECK(((curnet) >= 0 && (curnet) < (net2probot->num)), TAV_LIB_ERR_INTERNAL);
    int curnet_probot_id = net2probot->probes[curnet];
    GEN_CHECK(curnet_probot_id >= 0, TAV_LIB_ERR_INTERNAL);
    c = curnet_probot_id;
  }
  for (int k = 0; s.shapes && k < s.shapes->num_features; k++) {
    const dml_net_shape_f_struc &fe = s.shapes->features[k];
    int nl = 0;
    while (nl < layers_adj_num && layers_adj[nl].lyrid != fe.lyr_id) nl++;
    GEN_CHECK(nl < layers_adj_num, TAV_LIB_ERR_INTERNAL);
    int handle = -1;
    GEN_TRY(dml__fcb_lyr_create(fe.lyr_id, 1, 1, &handle));
    dml_fcg_request_struc req{};
    req.handle = handle;
    // Points into the shape record, so s has to stay loaded until the filter has run.
    req.fcs = &fe.fc;
    req.num_fcs = 1;
    // The distance belongs to the layer of the feature, so one net can be searched with different
    // distances on different layers.
    req.dist = layers_adj[nl].adjacency;
    req.selector = 5;
    GEN_TRY(dml__fcg_filter(handle, &req, &near_feats));
    for (int i = 0; i < near_feats.num; i++) {
      int group = -1, lyr = -1;
      GEN_TRY(dml__fcg_get_info_by_fc(handle, near_feats.items[i], &group, nullptr, nullptr, nullptr, &lyr, nullptr));
      if (group < 0) continue;
      // Group numbers are counted per layer: a group is its number and layer.
      bool seen = false;
      // Entry j of groups and entry j of group_lyrs form one pair. Group 4 on two layers is two
      // groups, while the same pair reached from several features is kept once.
      for (int j = 0; j < groups.num && !seen; j++) seen = groups.items[j] == group && group_lyrs.items[j] == lyr;
      if (seen) continue;
      GEN_TRY(gen__sort_ind_list_add(&groups, group));
      GEN_TRY(gen__sort_ind_list_add(&group_lyrs, lyr));
    }
  }
  // From here on the group lists suffice, so the shapes are released before the probing starts.
  s.release();
  close->num = 0;
  for (int j = 0; j < groups.num; j++) {
    int net = -1;
    GEN_TRY(group_net(nets, stpid, buried, group_lyrs.items[j], groups.items[j], &net));
    if (net < 0) continue;
    if (net2probot) {
      GEN_CHECK(((net) >= 0 && (net) < (net2probot->num)), TAV_LIB_ERR_INTERNAL);
      net = net2probot->probes[net];
    }
    // Keeps nets above the own number, which drops the net itself and lists a pair at its lower
    // net: if 3 and 7 are close, 7 is listed for 3, but 3 is not listed for 7.
    if (net > c && !holds(close, net)) GEN_TRY(gen__sort_ind_list_add(close, net));
  }
  std::sort(close->items, close->items + close->num);
  return 0;
}

} // namespace

extern "C" {

// Returns one entry per copper board layer with its name, layer id and adjacency distance. The
// array comes from gen__mem_realloc and belongs to the caller. On failure it is freed here and the
// outputs stay unset.
int tav__lib_get_layers_adj_val(int stpid, tav_layer_adj_struc **layers, int *num) try {
  GEN_CHECK(GEN_PTR_OK(layers) && GEN_PTR_OK(num), TAV_LIB_ERR_INTERNAL);
  int job_lstid = -1;
  dml_prop_struc prop{"job_lstid", &job_lstid};
  GEN_TRY(dml__data_getv(stpid, &prop, 1));
  tav_layer_adj_struc *arr = nullptr;
  int count = 0, cap = 0;
  // Once the array can exist, errors must leave through here; a plain GEN_TRY would return without
  // freeing it.
  auto fail = [&](int status) {
    if (arr) gen__mem_free(arr, 1, __FILE__, __LINE__);
    return status;
  };
  int cursor = 0, more = 0;
  lst_elem elem{};
  for (;;) {
    int s = dml__lst_lyr_next(job_lstid, "**", DML_LYR_COPPER, DML_CTX_BOARD, -1, &cursor, &elem, &more);
    if (s) return fail(gen__log_status_check(s, __FILE__, __LINE__));
    if (!more) break;
    if (count == cap) {
      // The capacity runs 5, 15, 45 and so on.
      int ncap = cap + grow_step(cap, 5);
      void *nb = gen__mem_realloc(arr, static_cast<size_t>(ncap) * sizeof(tav_layer_adj_struc), 1, __FILE__, __LINE__);
      if (!GEN_PTR_OK(nb)) return fail(gen__log_internal(LIB_NEW_BUF_CHECK, __FILE__, __LINE__, TAV_LIB_ERR_MEM));
      arr = static_cast<tav_layer_adj_struc *>(nb);
      cap = ncap;
    }
    // Taken after a possible reallocation, which may have moved the array.
    tav_layer_adj_struc *cur_adj = &arr[count];
    std::memset(cur_adj, 0, sizeof *cur_adj);
    // A name that is too long is logged but does not stop the run. The cut name is stored and is
    // also the one looked up below.
    if (static_cast<size_t>(std::strlen(elem.u.lyr.name)) > sizeof(cur_adj->name) - 1)
      gen__log_internal("((lst_elem.u.lyr.name)?(int)strlen(lst_elem.u.lyr.name):0) <= (sizeof(cur_adj->name)-1)",
                        __FILE__, __LINE__, TAV_LIB_ERR_INTERNAL);
    std::snprintf(cur_adj->name, sizeof cur_adj->name, "%.*s", static_cast<int>(sizeof cur_adj->name - 1),
                  elem.u.lyr.name);
    int exists = 0, id = -1;
    int s2 = dml__data_exists(DML_ENT_TYPE_LYR, cur_adj->name, stpid, 0, &exists, &id);
    if (s2) return fail(gen__log_status_check(s2, __FILE__, __LINE__));
    if (!exists) return fail(gen__log_internal("exists", __FILE__, __LINE__, TAV_LIB_ERR_INTERNAL));
    cur_adj->lyrid = id;
    int number = -1;
    dml_atr_val_struc value{};
    s2 = dml__atr_num(id, ".et_adjacency", 8, &number);
    if (s2 == 0) s2 = dml__etr_get_val(id, number, &value);
    if (s2) return fail(gen__log_status_check(s2, __FILE__, __LINE__));
    // Copied out before the attribute value is freed on the next line.
    float mils = value.val.f;
    dml__atr_val_free(id, &value);
    // A distance the 32-bit units cannot hold would wrap into another.
    double units = static_cast<double>(mils) * 10160.0;
    // Written as a negated <= so that a value that is not a number fails too. At the factor 10160
    // the largest accepted value is about 211366.
    if (!(std::fabs(units) <= INT32_MAX))
      return fail(gen__log_internal("fabs(adjacency * 10160) <= INT_MAX", __FILE__, __LINE__, TAV_LIB_ERR_INTERNAL));
    // Rounded to the nearest unit: a value of 0.5 gives 5080.
    cur_adj->adjacency = gen__round_int_near(units);
    count++;
  }
  *layers = arr;
  *num = count;
  return 0;
} GEN_CATCH(TAV_LIB_ERR_MEM, TAV_LIB_ERR_INTERNAL)

int tav__lib_get_pg_nets(int nets, int stpid, const dml_net_buried_map_struc *buried_map, gen_ind_list_struc *pg) try {
  // A null mapping keeps the result in the netlist's own numbers.
  return pg_nets(nets, stpid, nullptr, buried_map, pg);
} GEN_CATCH(TAV_LIB_ERR_MEM, TAV_LIB_ERR_INTERNAL)

int tav__lib_get_pg_nets_prb(int nets, int stpid, const tav_net2probot_struc *net2probot,
                             const dml_net_buried_map_struc *buried_map, gen_ind_list_struc *pg) try {
  // A mapping of size 0 passes without a probes array; a net number looked up in it later fails
  // the range check.
  GEN_CHECK(GEN_PTR_OK(net2probot) && (net2probot->num == 0 || GEN_PTR_OK(net2probot->probes)), TAV_LIB_ERR_INTERNAL);
  return pg_nets(nets, stpid, net2probot, buried_map, pg);
} GEN_CATCH(TAV_LIB_ERR_MEM, TAV_LIB_ERR_INTERNAL)

int tav__lib_get_close_nets(const tav_layer_adj_struc *layers_adj, int layers_adj_num, int stpid, int nets, int net,
                            const dml_net_buried_map_struc *buried_map, gen_ind_list_struc *close) try {
  return close_nets(layers_adj, layers_adj_num, stpid, nets, nullptr, buried_map, net, close);
} GEN_CATCH(TAV_LIB_ERR_MEM, TAV_LIB_ERR_INTERNAL)

int tav__lib_get_close_nets_prb(const tav_layer_adj_struc *layers_adj, int layers_adj_num, int stpid, int nets,
                                const tav_net2probot_struc *net2probot, const dml_net_buried_map_struc *buried_map,
                                int net, gen_ind_list_struc *close) try {
  GEN_CHECK(GEN_PTR_OK(net2probot) && (net2probot->num == 0 || GEN_PTR_OK(net2probot->probes)), TAV_LIB_ERR_INTERNAL);
  return close_nets(layers_adj, layers_adj_num, stpid, nets, net2probot, buried_map, net, close);
} GEN_CATCH(TAV_LIB_ERR_MEM, TAV_LIB_ERR_INTERNAL)

int tav__lib_produce_adj_nets(int net, int num_nets, unsigned char *more, gen_ind_list_struc *pg,
                              const gen_ind_list_struc *close, gen_ind_list_struc *adj) try {
  // Call this with ascending net and one shared pg list, which it shortens as power/ground nets
  // are dealt with. With net 5 and pg {2, 8}, the first call gives the list of 2 and sets *more;
  // the second gives the close nets of 5 plus 8.
  GEN_CHECK(GEN_PTR_OK(more) && GEN_PTR_OK(pg) && GEN_PTR_OK(close) && GEN_PTR_OK(adj), TAV_LIB_ERR_INTERNAL);
  *more = 0;
  adj->num = 0;
  for (int i = 0; i < close->num; i++) GEN_TRY(gen__sort_ind_list_add(adj, close->items[i]));
  for (int i = 0; i < pg->num; i++) {
    int p = pg->items[i];
    if (p > net) {
      // A power/ground net above this one joins the list unless the close nets already brought it
      // in.
      if (!holds(close, p)) GEN_TRY(gen__sort_ind_list_add(adj, p));
      continue;
    }
    // A power/ground net is adjacent to every net above it.
    adj->num = 0;
    // Replaces whatever was gathered so far: for p = 2 and num_nets = 6 the list is 3, 4, 5. Close
    // nets are covered by it as well.
    for (int k = p + 1; k < num_nets; k++) GEN_TRY(gen__sort_ind_list_add(adj, k));
    // Removed so that later calls do not produce this net again. The move keeps the rest in order.
    std::memmove(pg->items + i, pg->items + i + 1, static_cast<size_t>(pg->num - i - 1) * sizeof(int));
    pg->num--;
    // Tells the caller that the list belongs to the lower net p and that net itself is still to be
    // produced. With p equal to net the list is already its own.
    if (p < net) *more = 1;
    return 0;
  }
  // Close nets and power/ground nets were added one after the other, so the merged list is sorted
  // here.
  std::sort(adj->items, adj->items + adj->num);
  return 0;
} GEN_CATCH(TAV_LIB_ERR_MEM, TAV_LIB_ERR_INTERNAL)

} // extern "C"
