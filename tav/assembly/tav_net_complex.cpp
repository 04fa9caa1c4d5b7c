// Complex test points of the IPC-D-356 writer: a net point resolved through
// the pads and drill the job database finds at its place (route A, the
// reduction table; route B, the concentric collection), the end point, and
// the marking of each member before tav_net.cpp writes its record. The
// drill-layer preparation per netlist and per net lives here too. Records
// themselves are not formatted here.
#include <algorithm>

#include "assembly/tav_net_int.h"
#include "gen/gen.h"

namespace {

constexpr int NET_CONCENTRIC_TOL = 10160;   // 0.001 inch: members this far apart are not concentric
constexpr int NET_PICK_MARGIN = 100;        // a picked pad is larger than the point by more than this

#define CPX_CHECK(expr) GEN_CHECK(expr, NET_ERR_INTERNAL)
#define PTR_CHECK(expr) GEN_CHECK(expr, NET_ERR_POINTER)

int drill_index(const net_point &p) { return (p.flags & DML_NET_F_DRILL_LYR) >> DML_NET_F_DRILL_LYR_SHIFT; }
void clear_drill_index(net_point &p) { p.flags &= ~DML_NET_F_DRILL_LYR; }
int point_size(const net_point &p) { return p.radius != 0 ? p.radius : std::max(p.width, p.height); }
bool apart(const net_point &a, const net_point &b) {
  return std::llabs((long long)a.x - b.x) >= NET_CONCENTRIC_TOL || std::llabs((long long)a.y - b.y) >= NET_CONCENTRIC_TOL;
}
// A pad turned into a round surface: its diameter as width, height 0.
void as_round_surface(net_point &p) {
  p.width = 2 * p.radius;
  p.radius = 0;
  p.height = 0;
}

// Kept between points and between calls: the collected list, the raw complex
// of the point, the records handed back, the index list of copper nets, and
// the drill layers of the file being written.
struct net_complex_state {
  net_point *list = nullptr;
  int list_cap = 0;
  net_point *raw = nullptr;
  int raw_count = 0, raw_cap = 0;
  std::vector<net_point> out;
  std::vector<unsigned char> size_flag;
  gen_ind_list_struc nets{};
  bool nets_made = false;
  int *drill_ids = nullptr, *others = nullptr;
  int drill_count = 0;
  dml_net_pierced_map_struc map{};
  dml_net_complex_lyrs_struc lyrs{};   // the layers of the complex queries of the file
  bool lyrs_made = false;
} cpx;

// Growth of a collected list: to at least 8 and at least need entries, each
// time by 100 while twice the capacity is below 100, else by twice the
// capacity but by at most 1,000,000.
int net_complex_grow(net_point **array, int *capacity, int need) {
  CPX_CHECK(array && capacity);
  if (*capacity >= 8 && *capacity >= need) return 0;
  long long cap = *capacity;
  while (cap < 8 || cap < need) cap += 2 * cap < 100 ? 100 : std::min(2 * cap, 1000000LL);
  CPX_CHECK(cap <= 0x7fffffffLL / (long long)sizeof(net_point));
  void *p = gen__mem_realloc(*array, (size_t)cap * sizeof(net_point), 1, __FILE__, __LINE__);
  if (!p) return gen__log_internal("((ullong)(_new_buf) > 1000)", __FILE__, __LINE__, NET_ERR_INTERNAL);
  *array = static_cast<net_point *>(p);
  *capacity = (int)cap;
  return 0;
}

// The complex of p into the raw array (the one query of a point).
int net_complex_query(int netid, int net, const net_point &p, int first, int second) {
  GEN_TRY(net_complex_grow(&cpx.raw, &cpx.raw_cap, 8));
  cpx.raw_count = 0;
  if (!cpx.lyrs_made || cpx.lyrs.first != first || cpx.lyrs.second != second) {
    cpx.lyrs_made = false;
    GEN_TRY(dml__net_complex_lyrs(netid, first, second, &cpx.lyrs));
    cpx.lyrs_made = true;
  }
  GEN_TRY(dml__net_get_complex_on(netid, net, &p, &cpx.lyrs, &cpx.raw, &cpx.raw_count, &cpx.raw_cap));
  CPX_CHECK(cpx.raw_count >= 0 && cpx.raw_count <= cpx.raw_cap);
  return 0;
}

// 1 when every member of the raw complex lies within 0.001 inch (in x and
// in y) of the member before it; an empty complex is concentric.
int net_complex_is_concentric(int *result) {
  CPX_CHECK(result);
  *result = 1;
  for (int j = 1; j < cpx.raw_count; j++)
    if (apart(cpx.raw[j], cpx.raw[j - 1])) *result = 0;
  return 0;
}

// ---- route A: reduction by the pad types of both sides -----------------------------------------
// The pad of one side: the largest round pad, or once a shaped pad is met
// the largest shaped pad by area. pad_type 0 none, 1 round, 2 shaped, plus 3
// with a drill in the complex.
int net_pick_side_pad(const net_point *complex, int count, int has_drill, int side, int *pad_type, int *pad) {
  CPX_CHECK(complex || count == 0);
  CPX_CHECK(pad_type && pad);
  CPX_CHECK(count >= 0);
  int kind = 0;
  *pad = -1;
  for (int j = 0; j < count; j++) {
    const net_point &m = complex[j];
    if (m.side != side) continue;
    switch (kind) {
    case 0:
      kind = m.radius > 0 ? 1 : 2;
      *pad = j;
      break;
    case 1:
      if (m.radius > 0 && m.radius > complex[*pad].radius) *pad = j;
      else if (m.radius == 0) kind = 2, *pad = j;
      break;
    case 2:
      if (m.radius == 0 && (long long)m.width * m.height > (long long)complex[*pad].width * complex[*pad].height)
        *pad = j;
      break;
    default: return gen__log_internal("pad_type & 0", __FILE__, __LINE__, NET_ERR_INTERNAL);
    }
  }
  *pad_type = kind + (has_drill ? 3 : 0);
  return 0;
}

// What a pair of pad types keeps: the complex as it is, or up to three new members.
enum net_take : unsigned char {
  TAKE_NONE,
  TAKE_TOP,             // the top pad
  TAKE_TOP_CLR,         // the top pad, drill layer index cleared
  TAKE_TOP_ROUND,       // the top pad as round surface
  TAKE_TOP_ROUND_CLR,   // ... with its drill layer index cleared
  TAKE_BOT,
  TAKE_BOT_CLR,
  TAKE_BOT_ROUND,
  TAKE_BOT_ROUND_CLR,
  TAKE_DRILL_MID        // the drill as mid-point
};
struct net_reduction {
  net_take take[3];   // all TAKE_NONE: keep the complex
};
constexpr net_reduction KEEP = {{TAKE_NONE, TAKE_NONE, TAKE_NONE}};
// Rows: top pad class, columns: bottom pad class; class 0 no pad, 1 a pad
// (round or shaped), 2 no pad, 3 round, 4 shaped (the last three with a
// drill). Pairs of one side with a drill and the other without cannot arise
// and keep the complex.
const net_reduction net_reduction_table[5][5] = {
    {KEEP, {{TAKE_BOT}}, KEEP, KEEP, KEEP},
    {{{TAKE_TOP}}, {{TAKE_TOP_CLR, TAKE_BOT_CLR}}, KEEP, KEEP, KEEP},
    {KEEP, KEEP, KEEP, {{TAKE_BOT_ROUND, TAKE_DRILL_MID}}, {{TAKE_BOT, TAKE_DRILL_MID}}},
    {KEEP, KEEP, {{TAKE_TOP_ROUND, TAKE_DRILL_MID}}, {{TAKE_TOP_ROUND_CLR, TAKE_DRILL_MID, TAKE_BOT_ROUND_CLR}},
     {{TAKE_TOP_ROUND_CLR, TAKE_DRILL_MID, TAKE_BOT}}},
    {KEEP, KEEP, {{TAKE_TOP, TAKE_DRILL_MID}}, {{TAKE_TOP, TAKE_DRILL_MID, TAKE_BOT_ROUND_CLR}},
     {{TAKE_TOP, TAKE_DRILL_MID, TAKE_BOT}}},
};
const int net_pad_class[6] = {0, 1, 1, 2, 3, 4};

// ---- route B: concentric collection -----------------------------------------------------------
// One pick of route B: the largest member of that side larger than p by
// more than 100 units that is an SMD pad or, like p, round, put at
// list[*n]; a pick that lies 0.001 inch or more from list[*n - 1] clears *c.
int net_find_concentric_points(const net_point *complex, int count, const net_point *p, int side, net_point *list,
                               int *c, int *n) {
  CPX_CHECK(complex || count == 0);
  CPX_CHECK(p && list && c && n);
  if (count < 0) return gen__log_internal("num_complex >= 0", __FILE__, __LINE__, NET_ERR_INTERNAL);
  int best = point_size(*p);
  bool put = false;
  for (int j = 0; j < count; j++) {
    const net_point &m = complex[j];
    if (m.side != side || point_size(m) <= best + NET_PICK_MARGIN) continue;
    int smd = 0;
    if (m.lyr_id != -1 && m.feat_num != -1) GEN_TRY(dml__fatr_f_is_smd(m.lyr_id, m.feat_num, &smd));
    if (!smd && !(m.radius != 0 && p->radius != 0)) continue;
    list[*n] = m;
    best = point_size(m);
    put = true;
  }
  if (put) {
    if (apart(list[*n], list[*n - 1])) *c = 0;
    (*n)++;
  }
  return 0;
}

// After a pick that added list[n - 1]: it takes the point's mid-point bit,
// cleared again when one copper net alone lies under the point on the layer.
int net_concentric_mid(net_point &pad, const net_point &p, int mid, int lyr) {
  pad.flags = (pad.flags & ~DML_NET_F_MID) | mid;
  if (lyr == -1) return 0;
  mat_point_struc at{p.x, p.y};
  int group = -1;
  GEN_TRY(dml__fcg_get_fcnet_by_point(lyr, &at, 10, 0, &group, &cpx.nets));
  if (group != -1 && cpx.nets.num == 1) pad.flags &= ~DML_NET_F_MID;
  return 0;
}

// Route B for the point p whose complex is in the raw array: the collected
// list, its count and the size flags of its entries (at most 3).
int net_collect_complex_points(const net_point &p, int first, int second, unsigned char concentric[3], int *count) {
  CPX_CHECK(concentric && count);
  GEN_TRY(net_complex_grow(&cpx.list, &cpx.list_cap, 8));
  if (!cpx.nets_made) {
    GEN_TRY(gen__sort_ind_list_construct(&cpx.nets, 10, 100));
    cpx.nets_made = true;
  } else {
    GEN_TRY(gen__sort_ind_list_clear(&cpx.nets));
  }
  net_point *e = cpx.list;
  e[0] = p;
  int n = 1, c = 1;
  concentric[0] = concentric[1] = concentric[2] = 0;
  int mid = p.flags & DML_NET_F_MID;
  if (p.radius == 0 || drill_index(p) == 0) {
    concentric[0] = 1;
    *count = 1;
    return 0;
  }
  const struct {
    int side, lyr;
  } picks[] = {{DML_NET_TOP, first}, {DML_NET_BOTTOM, second}};
  for (const auto &pick : picks) {
    int before = n;
    GEN_TRY(net_find_concentric_points(cpx.raw, cpx.raw_count, &p, pick.side, e, &c, &n));
    if (n > before) GEN_TRY(net_concentric_mid(e[n - 1], p, mid, pick.lyr));
  }
  if (n == 1) {
    concentric[0] = 1;
    *count = 1;
    return 0;
  }
  if (!c) {   // the pads lie off the drill: each written on its own
    concentric[1] = concentric[2] = 1;
    clear_drill_index(e[1]);
    clear_drill_index(e[2]);
    e[0].flags |= DML_NET_F_MID;
    *count = n;
    return 0;
  }
  // Concentric: the drill takes the size of the top (or only) pad.
  int r0 = e[0].radius, d0 = drill_index(e[0]);
  if (e[1].radius != 0) {
    e[0].height = 0;
    e[0].width = 2 * e[1].radius;
  } else {
    e[0].width = e[1].width;
    e[0].height = e[1].height;
    e[0].dx = e[1].dx;
    e[0].dy = e[1].dy;
    e[0].reserved = e[1].reserved;
  }
  if (n == 3) {
    concentric[0] = 1;
    if (e[0].radius > 0 && e[0].width > 0 && e[0].height == 0 && e[2].radius > 0) {
      e[0].width = std::min(e[0].width, 2 * e[2].radius);
      n = 2;
    } else {
      e[1] = e[2];
      concentric[1] = 1;
    }
  }
  if (e[0].width > 0 && e[0].height > 0 && e[1].height == 0 && e[1].radius > 0) {
    e[1].flags |= DML_NET_F_MID;
    clear_drill_index(e[0]);
    if (r0 > 0 && r0 != e[1].radius && e[1].width < 2 * e[1].radius) {
      e[1].width = 2 * e[1].radius;
      e[1].radius = r0;
    }
  } else if (e[1].width > 0 && e[1].height > 0 && e[0].height == 0 && e[0].radius > 0) {
    clear_drill_index(e[1]);
    e[0].flags |= DML_NET_F_MID;
  }
  *count = n - 1;
  if (*count == 1) {
    concentric[0] = 1;
    return 0;
  }
  // Two entries: the drill may be added as a third, mid-point on both sides.
  const net_point *from = nullptr;
  if ((e[0].height == 0 || e[0].radius > 0) && e[1].height > 0) from = &e[0];
  else if ((e[1].height == 0 || e[1].radius > 0) && e[0].height > 0) from = &e[1];
  if (!from) return 0;
  net_point drill{};
  drill.x = from->x;
  drill.y = from->y;
  drill.radius = std::min(from->radius, from->width / 2);
  drill.side = DML_NET_BOTH;
  drill.flags = DML_NET_F_MID | (d0 << DML_NET_F_DRILL_LYR_SHIFT);
  drill.feat_num = drill.lyr_id = -1;   // no feature stands behind the added drill
  e[2] = drill;
  *count = 3;
  e[0].side = DML_NET_TOP;
  concentric[2] = 0;
  clear_drill_index(e[0]);
  clear_drill_index(e[1]);
  if ((e[0].flags | e[1].flags) & DML_NET_F_VIA) {
    e[0].flags &= ~DML_NET_F_VIA;
    e[1].flags &= ~DML_NET_F_VIA;
    e[2].flags |= DML_NET_F_VIA;
  }
  return 0;
}

// The records of the collected list's first count entries, marked.
int net_complex_output(int netid, const net_point &first, int count, const unsigned char *size_flags, int all_size) {
  int smd = -1;
  GEN_TRY(net_find_smd_point(netid, cpx.list, count, &first, &smd));
  for (int j = 0; j < count; j++) {
    int write = 0;
    GEN_TRY(net_mark_point_output(netid, &first, &cpx.list[j], smd, j, &write));
    if (!write) continue;
    cpx.out.push_back(cpx.list[j]);
    cpx.size_flag.push_back(size_flags ? size_flags[j] : (unsigned char)all_size);
  }
  return 0;
}

} // namespace

// ---- route A reduction, end point and marking -------------------------------------------------------
int net_complex_pad_type(net_point *complex, int count, int first_lyr, int second_lyr, int *new_count) {
  CPX_CHECK(complex || count == 0);
  CPX_CHECK(new_count && count >= 0);
  *new_count = count;
  // The drill: the first member of a layer other than the outer ones (a
  // member of no layer is a point of the netlist, not a drill).
  int drill = -1;
  for (int j = 0; j < count && drill < 0; j++)
    if (complex[j].lyr_id != -1 && complex[j].lyr_id != first_lyr && complex[j].lyr_id != second_lyr) drill = j;
  int top_type = 0, bot_type = 0, top = -1, bot = -1;
  GEN_TRY(net_pick_side_pad(complex, count, drill >= 0, DML_NET_TOP, &top_type, &top));
  GEN_TRY(net_pick_side_pad(complex, count, drill >= 0, DML_NET_BOTTOM, &bot_type, &bot));
  if (top_type < 0 || top_type > 5 || bot_type < 0 || bot_type > 5)
    return gen__log_internal("table[bot][top] & 0", __FILE__, __LINE__, NET_ERR_INTERNAL);
  const net_reduction &r = net_reduction_table[net_pad_class[top_type]][net_pad_class[bot_type]];
  if (r.take[0] == TAKE_NONE) return 0;   // the complex as it is
  net_point members[3];
  int n = 0;
  for (net_take t : r.take) {
    if (t == TAKE_NONE) break;
    int from = t == TAKE_DRILL_MID ? drill : t <= TAKE_TOP_ROUND_CLR ? top : bot;
    CPX_CHECK(from >= 0 && from < count);
    net_point m = complex[from];
    if (t == TAKE_TOP_ROUND || t == TAKE_TOP_ROUND_CLR || t == TAKE_BOT_ROUND || t == TAKE_BOT_ROUND_CLR)
      as_round_surface(m);
    if (t == TAKE_TOP_CLR || t == TAKE_TOP_ROUND_CLR || t == TAKE_BOT_CLR || t == TAKE_BOT_ROUND_CLR)
      clear_drill_index(m);
    if (t == TAKE_DRILL_MID) m.flags |= DML_NET_F_MID;
    members[n++] = m;
  }
  std::copy(members, members + n, complex);
  *new_count = n;
  return 0;
}

int net_find_smd_point(int netid, const net_point *list, int count, const net_point *first, int *smd_index) {
  PTR_CHECK(smd_index);
  PTR_CHECK(first);
  PTR_CHECK(list || count == 0);
  *smd_index = -1;
  if ((first->flags & DML_NET_F_MID) || first->height != 0) return 0;
  for (int j = 0; j < count; j++) {
    if (list[j].height <= 0) continue;
    int exists = 0;
    GEN_TRY(dml__net_point_exist(&list[j], netid, &exists));
    if (!exists) {
      *smd_index = j;
      return 0;
    }
  }
  return 0;
}

int net_mark_point_output(int netid, const net_point *first, net_point *point, int smd_index, int index,
                          int *write) {
  PTR_CHECK(first && point && write);
  *write = 0;
  int same = 0;
  GEN_TRY(dml__net_compare_net_points(point, first, &same));
  if (smd_index >= 0 && index == smd_index) {
    point->flags &= ~DML_NET_F_MID;
    *write = 1;
    return 0;
  }
  int exists = 0;
  if (!same) GEN_TRY(dml__net_point_exist(point, netid, &exists));
  if (smd_index >= 0) {
    if (same || !exists) {
      point->flags |= DML_NET_F_MID;
      *write = 1;
    }
    return 0;
  }
  *write = same || !exists;
  return 0;
}

// ---- per file and per net --------------------------------------------------------------------
int net_complex_file_begin(int netid) {
  net_complex_file_end();
  GEN_TRY(dml__net_get_drill_lyrids(netid, &cpx.drill_ids, &cpx.others, &cpx.drill_count));
  return dml__net_make_pierced_map(cpx.drill_ids, cpx.drill_count, &cpx.map);
}

int net_complex_net_begin(int netid, int net) {
  return dml__net_mark_drilled_points_in_net(netid, net, cpx.drill_ids, cpx.others, cpx.drill_count);
}

void net_complex_file_end(void) {
  if (cpx.drill_ids) gen__mem_free(cpx.drill_ids, 1, __FILE__, __LINE__);
  if (cpx.others) gen__mem_free(cpx.others, 1, __FILE__, __LINE__);
  cpx.drill_ids = cpx.others = nullptr;
  cpx.drill_count = 0;
  dml__net_free_pierced_map(&cpx.map);
  dml__net_free_complex_lyrs(&cpx.lyrs);
  cpx.lyrs_made = false;
}

// ---- one point -----------------------------------------------------------------------------------
int net_complex_resolve(int netid, int net, const net_point &first, const net_point &pt, int first_lyr,
                        int second_lyr, bool route_a, net_complex_out_struc *res) {
  CPX_CHECK(res);
  cpx.out.clear();
  cpx.size_flag.clear();
  GEN_TRY(net_complex_query(netid, net, pt, first_lyr, second_lyr));
  int concentric = 0;
  if (!route_a) GEN_TRY(net_complex_is_concentric(&concentric));
  if (concentric) {
    unsigned char flags[3] = {0, 0, 0};
    int count = 0;
    GEN_TRY(net_collect_complex_points(pt, first_lyr, second_lyr, flags, &count));
    GEN_TRY(net_complex_output(netid, first, count, flags, 0));
    res->drill_index_test = 1;
  } else if (cpx.raw_count == 0) {
    // Nothing found at the place: the point is written as it is, not lost.
    cpx.out.push_back(pt);
    cpx.size_flag.push_back(0);
    res->drill_index_test = 0;
  } else {
    GEN_TRY(net_complex_grow(&cpx.list, &cpx.list_cap, cpx.raw_count));
    std::copy(cpx.raw, cpx.raw + cpx.raw_count, cpx.list);
    int count = 0;
    GEN_TRY(net_complex_pad_type(cpx.list, cpx.raw_count, first_lyr, second_lyr, &count));
    GEN_TRY(net_complex_output(netid, first, count, nullptr, 1));
    res->drill_index_test = 0;
  }
  res->points = cpx.out.data();
  res->size_flag = cpx.size_flag.data();
  res->count = (int)cpx.out.size();
  return 0;
}
