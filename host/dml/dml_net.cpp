// Netlists: the payload of "netlist" entities (nets, points, tools, tooling
// points, outer layers), netlists by key, short names and point walks. Points
// derived from features and the complexes of points are in dml_net_derive.cpp.
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "dml/dml_net_model.h"
#include "gen/gen.h"

namespace dml_net_model {

// The object is built on the first call, so code running during another file's static
// initialization can already use it.
static dml_payload<netlist> &slot() {
  static dml_payload<netlist> s("netlist");
  return s;
}
// Calls slot() during static initialization, so the payload object exists even if no netlist has
// been asked for yet.
static const int slot_made = (slot(), 0);

// Looks only: unlike get(), it makes no payload, so the result is null for an id of another type
// and for a netlist nobody has opened yet.
netlist *find(int netid) { return dml_id_ok(netid, DML_ENT_TYPE_NET) ? slot().find(netid) : nullptr; }

// Gives the payload as it stands, without deriving anything. The functions that change a netlist
// use this one, and those that read nets or points go through ready().
netlist *get(int netid, int *status) {
  if (!dml_id_ok(netid, DML_ENT_TYPE_NET)) {
    if (status) *status = DML_ERR_ID;
    return nullptr;
  }
  netlist *n = slot().find(netid);
  if (!n) {
    // A new payload takes its key from the entity's name: "cad" matches index 2, so key becomes 2.
    // A name that matches none of the four leaves key at its initial value.
    n = slot().get(netid);
    for (int k = 0; k < DML_NET_NUM_KEYS; k++)
      if (std::strcmp(dml_table[netid].name, dml__net_type2name(k)) == 0) n->key = k;
  }
  // Outer layers of a copy made in another step are not this step's.
  for (int &x : n->ext)
    if (x != -1 && (!dml_id_ok(x, DML_ENT_TYPE_LYR) || dml_table[x].parent != dml_table[netid].parent)) {
      // One layer that fails the test drops the pair. Both entries are then -1, which the loop
      // skips, so the reset happens at most once.
      n->ext_set = 0;
      n->ext[0] = n->ext[1] = -1;
    }
  if (status) *status = 0;
  return n;
}

netlist *ready(int netid, int *status) {
  netlist *n = get(netid, status);
  // A netlist set by hand is taken as it is. Any other is derived when it has not been yet, or
  // when stale() says the earlier result no longer holds.
  if (n && !n->set && (!n->derived || stale(netid, n))) {
    if (int s = derive(netid, n)) {
      *status = s;
      return nullptr;
    }
  }
  return n;
}

static std::unordered_map<int, int> &resolutions() {
  static std::unordered_map<int, int> r;
  return r;
}
// A step without a stored value gets DML_NET_DEF_RESOLUTION, so no entry is needed until a caller
// wants another one.
int resolution_of(int stpid) {
  auto it = resolutions().find(stpid);
  return it == resolutions().end() ? DML_NET_DEF_RESOLUTION : it->second;
}
void set_resolution(int stpid, int res) { resolutions()[stpid] = res; }

} // namespace dml_net_model

using namespace dml_net_model;

// Declares st_ and n in the calling function, so it can stand only once in a function. It may
// return from there, so outputs that must be defined on failure are set before it.
#define NET_OR_RETURN(n, netid)                                                 \
  int st_ = 0;                                                                  \
  netlist *n = ready(netid, &st_);                                              \
  if (!n) return st_

namespace {
// The position in this array is the key, so the order must stay that of DML_NET_KEY_CUR to
// DML_NET_KEY_TST. get() also compares entity names with these strings.
const char *const net_type_names[DML_NET_NUM_KEYS] = {"cur", "ref", "cad", "tst"};

// The test for a negative number comes first and makes the later casts to size_t sound.
bool net_ok(const netlist *n, int net) { return net >= 0 && net < static_cast<int>(n->nets.size()); }

// A read-only view of one of a net's lists (its points or its shapes).
template <class List, class T>
int view_net_list(int netid, int net, List netlist_net::*list, const T **items, int *count) {
  if (!items || !count) return DML_ERR_ARG;
  *items = nullptr;
  *count = 0;
  NET_OR_RETURN(n, netid);
  if (!net_ok(n, net)) return DML_ERR_EDA_NUM;
  // A reference, not a copy: the caller gets a pointer into the netlist's own vector. An empty
  // list gives count 0, and its pointer must not be read.
  const List &l = n->nets[static_cast<size_t>(net)].*list;
  *items = l.data();
  *count = static_cast<int>(l.size());
  return 0;
}
} // namespace

extern "C" {

const char *dml__net_type2name(int key) {
  return key >= 0 && key < DML_NET_NUM_KEYS ? net_type_names[key] : nullptr;
}

int dml__net_name2netid(int stpid, const char *name, int *netid) {
  if (!name || !netid) return DML_ERR_ARG;
  *netid = -1;
  if (!dml_id_ok(stpid, DML_ENT_TYPE_STP)) return DML_ERR_ID;
  int id = 0;
  // The id goes into a local first, so *netid stays -1 when opening fails.
  GEN_TRY(dml__data_open(DML_ENT_TYPE_NET, name, stpid, 0, &id));
  *netid = id;
  return 0;
}

int dml__net_key2netid(int stpid, int key, int *netid) {
  const char *name = dml__net_type2name(key);
  if (!name) return DML_ERR_ARG;
  return dml__net_name2netid(stpid, name, netid);
}

int dml__net_close(int netid) {
  int st = 0;
  netlist *n = get(netid, &st);
  if (!n) return st;
  // get() works out the key only when it makes a payload, and this one goes on existing. Without
  // carrying key over, a closed "cad" netlist would lose its type; active would be lost in the
  // same way.
  int key = n->key, active = n->active;
  *n = netlist{};
  n->key = key;
  n->active = active;
  return 0;
}

// Nets given by name to a netlist that is derived: the next read derives it
// again (the EDA data hold the nets); a set netlist takes the net.
int dml_net_note_net(int netid, const char *name) {
  int st = 0;
  netlist *n = get(netid, &st);
  if (!n) return st;
  // Only unset netlists of keys 0 and 2 wait for the next derivation. For the others the net is
  // added at once, which also marks the netlist as set.
  if (n->set || (n->key != DML_NET_KEY_CUR && n->key != DML_NET_KEY_CAD)) return dml__net_add_net(netid, name, nullptr);
  // The name is not stored here; clearing derived is enough to make ready() call derive() on the
  // next read.
  n->derived = 0;
  return 0;
}

int dml__net_set_active(int netid) {
  int st = 0;
  netlist *n = get(netid, &st);
  if (!n) return st;
  n->active = 1;
  return 0;
}

int dml__net_is_active(int netid, int *active) {
  if (!active) return DML_ERR_ARG;
  *active = 0;
  int st = 0;
  netlist *n = get(netid, &st);
  // An id that is no valid entity counts as "not active" and succeeds, while a valid entity of
  // another type still gives an error.
  if (!n) return dml_id_ok(netid) ? st : 0;
  *active = n->active;
  return 0;
}

// A negative key, as for a name outside the four types, is reported as 0 and so looks the same as
// DML_NET_KEY_CUR.
int dml__net_get_type(int netid, int *key) {
  if (!key) return DML_ERR_ARG;
  int st = 0;
  netlist *n = get(netid, &st);
  if (!n) return st;
  *key = n->key < 0 ? 0 : n->key;
  return 0;
}

int dml__net_raster_resolution_for_step(int stpid, int *resolution) {
  if (!resolution) return DML_ERR_ARG;
  if (!dml_id_ok(stpid, DML_ENT_TYPE_STP)) return DML_ERR_ID;
  *resolution = resolution_of(stpid);
  return 0;
}

int dml__net_set_raster_resolution(int stpid, int resolution) {
  if (!dml_id_ok(stpid, DML_ENT_TYPE_STP)) return DML_ERR_ID;
  if (resolution < 1) return DML_ERR_ARG;
  set_resolution(stpid, resolution);
  return 0;
}

// ---- nets and points ------------------------------------------------------------------
int dml__net_count_nets(int netid, int *count) {
  if (!count) return DML_ERR_ARG;
  *count = 0;
  NET_OR_RETURN(n, netid);
  *count = static_cast<int>(n->nets.size());
  return 0;
}

// *name points into the netlist's own string, so it must be copied if it has to outlive a change
// to the nets. On failure past the argument check it is an empty string, not null.
int dml__net_get_name(int netid, int net, const char **name) {
  if (!name) return DML_ERR_ARG;
  *name = "";
  NET_OR_RETURN(n, netid);
  if (!net_ok(n, net)) return DML_ERR_EDA_NUM;
  *name = n->nets[static_cast<size_t>(net)].name.c_str();
  return 0;
}

// An absent name is not an error: the status is 0 and *net stays -1. With duplicate names the
// lowest net number wins.
int dml__net_name2net(int netid, const char *name, int *net) {
  if (!name || !net) return DML_ERR_ARG;
  *net = -1;
  NET_OR_RETURN(n, netid);
  for (size_t i = 0; i < n->nets.size(); i++)
    if (n->nets[i].name == name) {
      *net = static_cast<int>(i);
      break;
    }
  return 0;
}

int dml__net_get_short_names(int netid, const char *prefix, int len, dml_net_name_tab_struc **tab) {
  if (!prefix || !tab || len < 1) return DML_ERR_ARG;
  *tab = nullptr;
  NET_OR_RETURN(n, netid);
  size_t count = n->nets.size();
  // One block: the owner of the short names that had to be made, the
  // entries, an end entry. The names already short enough are taken as they are.
  auto *block = new dml_net_name_tab_struc[count + 2];
  // With 3 nets the block has 5 entries: 0 for the owner, 1 to 3 for the nets and 4 for the end.
  // The caller sees entry 1 as index 0.
  auto *out = block + 1;
  auto *made = new std::vector<std::string>();
  size_t long_names = 0;
  for (size_t i = 0; i < count; i++) {
    const std::string &nm = n->nets[i].name;
    // The pointers lead into the netlist's strings, so the table is good only while the nets stay
    // unchanged.
    out[i].long_name = nm.c_str();
    out[i].short_name = nm.c_str();
    out[i].short_len = static_cast<int>(nm.size());
    if (static_cast<int>(nm.size()) > len) long_names++;
  }
  if (long_names) {
    // The short names in use, so that a made one is not one of them.
    std::unordered_map<std::string, int> used;
    used.reserve(count);
    for (const auto &net : n->nets)
      if (static_cast<int>(net.name.size()) <= len) used[net.name] = 1;
    made->reserve(long_names);   // the entries point into these strings: they never move
    int next = 1;
    for (size_t i = 0; i < count; i++) {
      const std::string &nm = n->nets[i].name;
      if (static_cast<int>(nm.size()) <= len) continue;
      std::string s;
      // The number runs on across nets and never restarts. With prefix "N" and a net already
      // called "N1", the first long name becomes "N2" and the next one tries "N3".
      do {
        s = std::string(prefix) + std::to_string(next++);
      } while (used.count(s));
      if (static_cast<int>(s.size()) > len) s.resize(static_cast<size_t>(len));
      used[s] = 1;
      made->push_back(s);
      out[i].short_name = made->back().c_str();
      out[i].short_len = static_cast<int>(s.size());
    }
  }
  // The entry before the first keeps the owner of the made names: freeing
  // the table needs no walk to its end.
  block[0] = {nullptr, reinterpret_cast<const char *>(made), 0};
  // The null long_name marks the end for callers that walk the table without a count.
  out[count] = {nullptr, nullptr, 0};
  *tab = out;
  return 0;
}

int dml__net_free_short_names(dml_net_name_tab_struc *tab) {
  if (!tab) return 0;
  // Steps back to the hidden owner entry, so tab must be exactly the pointer
  // dml__net_get_short_names gave, not one moved along the table.
  dml_net_name_tab_struc *block = tab - 1;
  // The strings go first, because their owner can be reached only through the block.
  delete reinterpret_cast<const std::vector<std::string> *>(block[0].short_name);
  delete[] block;
  return 0;
}

int dml__net_points_num(int netid, int net, int *count) {
  if (!count) return DML_ERR_ARG;
  *count = 0;
  NET_OR_RETURN(n, netid);
  if (!net_ok(n, net)) return DML_ERR_EDA_NUM;
  *count = static_cast<int>(n->nets[static_cast<size_t>(net)].points.size());
  return 0;
}

int dml__net_view_points(int netid, int net, const net_point **points, int *count) {
  return view_net_list(netid, net, &netlist_net::points, points, count);
}

int dml__net_view_nets(int netid, int first, int count, dml_net_view_struc *views) {
  if (count < 0 || (count > 0 && !views)) return DML_ERR_ARG;
  NET_OR_RETURN(n, netid);
  // Checking both ends covers the whole run: first 3 with count 2 tests nets 3 and 4. A count of 0
  // passes with any first and with null views.
  if (count > 0 && (!net_ok(n, first) || !net_ok(n, first + count - 1))) return DML_ERR_EDA_NUM;
  for (int i = 0; i < count; i++) {
    const auto &pts = n->nets[static_cast<size_t>(first + i)].points;
    views[i].points = pts.data();
    views[i].count = static_cast<int>(pts.size());
  }
  return 0;
}

int dml__net_view_shapes(int netid, int net, const dml_net_shape_f_struc **features, int *count) {
  return view_net_list(netid, net, &netlist_net::shapes, features, count);
}

int dml__net_get_next(int netid, int net, int *cursor, net_point *point, int *more) {
  if (!cursor || !point || !more) return DML_ERR_ARG;
  *more = 0;
  NET_OR_RETURN(n, netid);
  if (!net_ok(n, net)) return DML_ERR_EDA_NUM;
  const auto &pts = n->nets[static_cast<size_t>(net)].points;
  // A cursor outside the list ends the walk with status 0 and *more 0, leaving the cursor as it
  // was. For two points the cursor goes 0, 1, 2, and the third call stops here.
  if (*cursor < 0 || *cursor >= static_cast<int>(pts.size())) return 0;
  *point = pts[static_cast<size_t>(*cursor)];
  (*cursor)++;
  *more = 1;
  return 0;
}

int dml__net_add_net(int netid, const char *name, int *net) {
  if (!name) return DML_ERR_ARG;
  int st = 0;
  netlist *n = get(netid, &st);
  if (!n) return st;
  // From here on ready() no longer derives this netlist. Nets it already holds stay, and the new
  // one is appended after them.
  n->set = 1;
  // Names are not checked for duplicates. Growing the vector may move the strings, so name
  // pointers handed out earlier may no longer hold.
  n->nets.push_back(netlist_net{name, {}, {}});
  if (net) *net = static_cast<int>(n->nets.size()) - 1;
  return 0;
}

int dml__net_add_point(int netid, int net, const net_point *point) {
  if (!point) return DML_ERR_ARG;
  int st = 0;
  netlist *n = get(netid, &st);
  if (!n) return st;
  // Nothing is derived here, so the net must already be in the payload, from dml__net_add_net or
  // an earlier read.
  if (!net_ok(n, net)) return DML_ERR_EDA_NUM;
  n->set = 1;
  n->nets[static_cast<size_t>(net)].points.push_back(*point);
  // by_place and its flag are reset together, so nothing gathered before this point was added is
  // taken as complete. Adding a net needs no such reset, since it starts without points.
  n->by_place.clear();
  n->places_made = false;
  return 0;
}

int dml__net_add_tool(int netid, const dml_net_tool_struc *tool) {
  if (!tool) return DML_ERR_ARG;
  int st = 0;
  netlist *n = get(netid, &st);
  if (!n) return st;
  // The first tool given by hand replaces those the netlist held; later ones are appended. Only
  // tools_set changes, so the nets themselves can still be derived.
  if (!n->tools_set) n->tools.clear();
  n->tools_set = 1;
  n->tools.push_back(*tool);
  return 0;
}

int dml__net_add_tooling_point(int netid, const net_point *point) {
  if (!point) return DML_ERR_ARG;
  int st = 0;
  netlist *n = get(netid, &st);
  if (!n) return st;
  // Same rule as for tools: the first call drops the points held so far, the next ones add to the
  // new list.
  if (!n->tooling_set) n->tooling.clear();
  n->tooling_set = 1;
  n->tooling.push_back(*point);
  return 0;
}

int dml__net_set_external_ids(int netid, int first, int second) {
  int st = 0;
  netlist *n = get(netid, &st);
  if (!n) return st;
  // Here -1 means no layer and is accepted. Only the type is checked; a layer with another parent
  // than the netlist's is dropped by the next get(), together with its partner.
  if ((first != -1 && !dml_id_ok(first, DML_ENT_TYPE_LYR)) ||
      (second != -1 && !dml_id_ok(second, DML_ENT_TYPE_LYR)))
    return DML_ERR_ID;
  n->ext_set = 1;
  n->ext[0] = first;
  n->ext[1] = second;
  return 0;
}

// ---- tools and tooling -----------------------------------------------------------------------
int dml__net_get_tools(int netid, dml_net_tools_struc **tools) {
  if (!tools) return DML_ERR_ARG;
  *tools = nullptr;
  NET_OR_RETURN(n, netid);
  auto *t = new dml_net_tools_struc{};
  t->num_tools = static_cast<int>(n->tools.size());
  // One entry more than needed, so the array has room even without tools. The tools are copies and
  // outlive later changes to the netlist.
  t->tools = new dml_net_tool_struc[n->tools.size() + 1];
  for (size_t i = 0; i < n->tools.size(); i++) t->tools[i] = n->tools[i];
  *tools = t;
  return 0;
}

// The tool whose drilled diameter is nearest to the point's hole gives the
// finished diameter; a point without hole stays.
int dml__net_drilled_to_finished(const dml_net_tools_struc *tools, net_point *point) {
  if (!tools || !point) return DML_ERR_ARG;
  if (point->radius <= 0 || tools->num_tools < 1) return 0;
  // Tools are given by diameter, points by radius. A radius of 100 gives d = 200; with drills 190
  // and 230 the differences are 10 and 30, so the first is taken, and its finish of 180 makes the
  // radius 90.
  int d = 2 * point->radius, best = -1;
  long long best_diff = 0;
  for (int i = 0; i < tools->num_tools; i++) {
    long long diff = std::llabs(static_cast<long long>(tools->tools[i].drill) - d);
    // The strict comparison keeps the earlier tool when two are equally near.
    if (best < 0 || diff < best_diff) {
      best = i;
      best_diff = diff;
    }
  }
  // A nearest tool without a finished size leaves the drilled radius in place; no other tool is
  // tried. An odd finish loses its half unit.
  if (tools->tools[best].finish > 0) point->radius = tools->tools[best].finish / 2;
  return 0;
}

int dml__net_free_tools(dml_net_tools_struc *tools) {
  if (!tools) return 0;
  delete[] tools->tools;
  delete tools;
  return 0;
}

// Walks the tooling points, not the drill tools, with the same cursor rules as dml__net_get_next.
int dml__net_get_next_tool(int netid, int *cursor, net_point *point, int *more) {
  if (!cursor || !point || !more) return DML_ERR_ARG;
  *more = 0;
  NET_OR_RETURN(n, netid);
  if (*cursor < 0 || *cursor >= static_cast<int>(n->tooling.size())) return 0;
  *point = n->tooling[static_cast<size_t>(*cursor)];
  (*cursor)++;
  *more = 1;
  return 0;
}

static int copy_points(const std::vector<net_point> &v, net_point **points, int *count) {
  *points = nullptr;
  *count = 0;
  // An empty list is a success with a null array and count 0, so the caller has nothing to free.
  if (v.empty()) return 0;
  // Taken from the gen allocator rather than new, because callers release the array with
  // gen__mem_free.
  auto *p = static_cast<net_point *>(gen__mem_malloc(v.size() * sizeof(net_point), 1, __FILE__, __LINE__));
  if (!p) return DML_ERR_ARG;
  // A byte copy is enough, as net_point holds nothing but ints.
  std::memcpy(p, v.data(), v.size() * sizeof(net_point));
  *points = p;
  *count = static_cast<int>(v.size());
  return 0;
}

int dml__net_create_array_of_tooling(int netid, net_point **points, int *count) {
  if (!points || !count) return DML_ERR_ARG;
  NET_OR_RETURN(n, netid);
  return copy_points(n->tooling, points, count);
}

int dml__net_create_array_of_through_holes(int netid, net_point **points, int *count) {
  if (!points || !count) return DML_ERR_ARG;
  NET_OR_RETURN(n, netid);
  // Gathers points on both sides with a radius above 0, in net order. Plating is not looked at, so
  // plated and non-plated holes both count.
  std::vector<net_point> holes;
  for (const auto &net : n->nets)
    for (const auto &p : net.points)
      if (p.side == DML_NET_BOTH && p.radius > 0) holes.push_back(p);
  return copy_points(holes, points, count);
}

} // extern "C"
