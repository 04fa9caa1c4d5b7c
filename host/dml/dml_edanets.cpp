// EDA nets: nets and subnets with their feature references, the feature index
// (feature to net and subnet), net and package attributes and net-type
// clearances. Netlists of test points are in dml_net.cpp.
#include <cstring>

#include "dml/dml_eda_model.h"
#include "gen/gen.h"

using namespace dml_eda_model;

// Declared by hand, and C linkage goes by the name alone: if the parameters change in dml_net.cpp,
// the linker will not notice that this line no longer fits.
extern "C" int dml_net_note_net(int netid, const char *name);   // dml_net.cpp

// Declares st_ and e in the function that uses it and may return from there, so it can stand once
// in a scope and not as the body of an if. Output values that must be set on failure have to be
// set before it.
#define EDA_OR_RETURN(e, edaid)                                                 \
  int st_ = 0;                                                                  \
  eda_data *e = get(edaid, &st_);                                               \
  if (!e) return st_

namespace {
// nets and net_x grow together, so this one check covers an index into either.
bool net_ok(eda_data *e, int net) { return net >= 0 && net < static_cast<int>(e->nets.size()); }
bool subnet_ok(eda_data *e, int net, int sub) {
  return net_ok(e, net) && sub >= 0 && sub < static_cast<int>(e->net_x[static_cast<size_t>(net)].subs.size());
}

// Works in two passes over the references: the first counts them per layer and finds the highest
// feature number, which decides between a table and a hash map, and the second fills these in.
// Pointers that find_fid gave out earlier are no longer good afterwards.
void build_fid_index(eda_data *e) {
  e->fid_index.clear();
  e->fid_last = 0;
  // Per layer: the number of references and the highest feature number.
  struct extent { size_t refs = 0; int max_f = -1; bool negative = false; };
  std::vector<extent> ext;
  // Gives the slot of a layer in fid_index and adds one if there is none. Two entries of e->lyrs
  // with the same layer id share a slot.
  auto layer_of = [e](int lyrid) {
    for (size_t i = 0; i < e->fid_index.size(); i++)
      if (e->fid_index[i].lyrid == lyrid) return i;
    e->fid_index.emplace_back();
    e->fid_index.back().lyrid = lyrid;
    return e->fid_index.size() - 1;
  };
  // Remembers the slot per index into e->lyrs, so that the search in layer_of runs once per index
  // and not once per reference; -1 means not looked up yet.
  std::vector<size_t> slot_of(e->lyrs.size(), static_cast<size_t>(-1));
  for (const net_extra &x : e->net_x)
    for (const auto &v : x.fids)
      for (const dml_eda_fid_struc &f : v) {
        // References to a layer outside e->lyrs are left out. The second pass has to make the same
        // test, as slot_of has no entry for them.
        if (f.lyr < 0 || f.lyr >= static_cast<int>(e->lyrs.size())) continue;
        size_t &slot = slot_of[static_cast<size_t>(f.lyr)];
        if (slot == static_cast<size_t>(-1)) slot = layer_of(e->lyrs[static_cast<size_t>(f.lyr)].lyrid);
        // ext follows fid_index slot by slot. A slot is created just above for the reference at
        // hand, so each one has its extent when the next loop reads it.
        if (ext.size() <= slot) ext.resize(slot + 1);
        extent &x2 = ext[slot];
        x2.refs++;
        // One negative feature number sends the whole layer to the hash map, since it cannot index
        // a table.
        if (f.f < 0) x2.negative = true;
        else if (f.f > x2.max_f) x2.max_f = f.f;
      }
  // A table where it stays within a few entries per reference.
  for (size_t i = 0; i < e->fid_index.size(); i++) {
    const extent &x = ext[i];
    // With 100 references the limit is 8 * 100 + 65536 = 66336: a highest feature of 50000 gives a
    // table of 50001 entries, while 70000 goes to the hash map.
    if (!x.negative && x.max_f >= 0 && static_cast<size_t>(x.max_f) < 8 * x.refs + 65536)
      e->fid_index[i].dense.assign(static_cast<size_t>(x.max_f) + 1, fid_info{-1, -1, -1, 0});
    else
      e->fid_index[i].sparse.reserve(x.refs);
  }
  for (size_t n = 0; n < e->net_x.size(); n++) {
    const net_extra &x = e->net_x[n];
    for (size_t s = 0; s < x.fids.size(); s++)
      for (size_t k = 0; k < x.fids[s].size(); k++) {
        const dml_eda_fid_struc &f = x.fids[s][k];
        if (f.lyr < 0 || f.lyr >= static_cast<int>(e->lyrs.size())) continue;
        eda_data::fid_layer &l = e->fid_index[slot_of[static_cast<size_t>(f.lyr)]];
        fid_info info{static_cast<int>(n), static_cast<int>(s), static_cast<int>(k), f.type};
        if (!l.dense.empty()) {
          fid_info &d = l.dense[static_cast<size_t>(f.f)];
          // The first reference in net and subnet order wins when a feature is named twice; net -1
          // marks an entry not filled yet. The emplace below does the same for the hash map, as it
          // leaves an existing key alone.
          if (d.net < 0) d = info;
        } else {
          l.sparse.emplace(f.f, info);
        }
      }
  }
  e->fid_index_valid = 1;
}

// Builds the index on first need. The result points into the index and must not be kept over a
// rebuild; null means that no subnet refers to the feature.
const fid_info *find_fid(eda_data *e, int lyrid, int f) {
  if (!e->fid_index_valid) build_fid_index(e);
  // Lookups tend to stay on one layer, so the slot found last is tried first. The test against n
  // covers an empty index, where slot 0 does not exist.
  size_t n = e->fid_index.size(), i = e->fid_last;
  if (i >= n || e->fid_index[i].lyrid != lyrid) {
    for (i = 0; i < n && e->fid_index[i].lyrid != lyrid; i++) {}
    if (i == n) return nullptr;
    e->fid_last = i;
  }
  const eda_data::fid_layer &l = e->fid_index[i];
  if (!l.dense.empty()) {
    // A table has entries for numbers that nobody refers to; they still hold net -1 and count as
    // not found.
    if (f < 0 || static_cast<size_t>(f) >= l.dense.size() || l.dense[static_cast<size_t>(f)].net < 0) return nullptr;
    return &l.dense[static_cast<size_t>(f)];
  }
  auto it = l.sparse.find(f);
  return it == l.sparse.end() ? nullptr : &it->second;
}

// Null has two meanings: with status 0 the owner is valid but has no attributes yet, otherwise the
// owner or index was refused. Callers that pass make as false must therefore look at the status
// before the pointer.
dml_eda_attr_block_struc *owner_attrs(eda_data *e, int owner, int index, bool make, int *status) {
  std::unique_ptr<dml_eda_attr_block_struc> *slot = nullptr;
  if (owner == DML_EDANETS_NET) {
    if (!net_ok(e, index)) { *status = DML_ERR_EDA_NUM; return nullptr; }
    slot = &e->net_x[static_cast<size_t>(index)].attrs;
  } else if (owner == DML_EDANETS_PKG) {
    if (index < 0 || index >= static_cast<int>(e->pkgs.size())) { *status = DML_ERR_EDA_NUM; return nullptr; }
    slot = &e->pkg_x[static_cast<size_t>(index)].attrs;
  } else {
    *status = DML_ERR_ARG;
    return nullptr;
  }
  *status = 0;
  // The block is made on request alone, so reading the attributes of a net or package does not
  // allocate one.
  if (!*slot && make) {
    *slot = std::make_unique<dml_eda_attr_block_struc>();
    (*slot)->num = 0;
    if (owner == DML_EDANETS_NET) e->touch_net(static_cast<size_t>(index));
    else e->touch_pkg(static_cast<size_t>(index));
    e->publish();
  }
  return slot->get();
}
} // namespace

extern "C" {

int dml__eda_get_num_nets(int edaid, int *count) {
  if (!count) return DML_ERR_ARG;
  *count = 0;
  EDA_OR_RETURN(e, edaid);
  *count = static_cast<int>(e->nets.size());
  return 0;
}

int dml__eda_get_net(int edaid, int index, dml_eda_net_struc **net) {
  if (!net) return DML_ERR_ARG;
  *net = nullptr;
  EDA_OR_RETURN(e, edaid);
  if (!net_ok(e, index)) return DML_ERR_EDA_NUM;
  // Publishes before the address is handed out, so that the caller sees the record up to date.
  e->publish();
  *net = &e->nets[static_cast<size_t>(index)];
  return 0;
}

// Nets are shared by every component mode.
int dml__eda_get_net_by_mode(int edaid, int index, int mode, dml_eda_net_struc **net) {
  // The mode is checked so that a bad one is refused; it has no influence on the net returned.
  if (mode_store(mode) < 0) return DML_ERR_ARG;
  return dml__eda_get_net(edaid, index, net);
}

int dml__eda_add_net_and_name(int edaid, int *net, int netid, const char *name, void * /*store*/) {
  if (!name || !net) return DML_ERR_ARG;
  EDA_OR_RETURN(e, edaid);
  // -1 stands for no net entity. Any other id must be a live net, and is tested before anything is
  // added.
  if (netid != -1 && !dml_id_ok(netid, DML_ENT_TYPE_NET)) return DML_ERR_ID;
  dml_eda_net_struc n{};
  n.name = e->names.add(name);
  if (n.name < 0) return DML_ERR_EDA_NAME;   // the pool holds no more
  e->nets.push_back(n);
  // Must go with the push above: the other functions use one index for both arrays.
  e->net_x.emplace_back();
  e->changed();
  e->touch_net(e->nets.size() - 1);
  e->publish();
  *net = static_cast<int>(e->nets.size()) - 1;
  if (netid != -1) GEN_TRY(dml_net_note_net(netid, name));
  return 0;
}

int dml__eda_add_subnet(int edaid, int net, dml_eda_subnet_struc **subnet, int *index) {
  EDA_OR_RETURN(e, edaid);
  if (!net_ok(e, net)) return DML_ERR_EDA_NUM;
  net_extra &x = e->net_x[static_cast<size_t>(net)];
  dml_eda_subnet_struc s{};
  // -1 stands for none, because 0 is a valid component or toeprint number.
  s.comp_num = s.side = s.toeprint_num = -1;
  s.padstack = -1;
  x.subs.push_back(s);
  // Keeps the list of feature references parallel to subs, also while it is empty.
  x.fids.emplace_back();
  e->changed();
  e->touch_net(static_cast<size_t>(net));
  e->publish();
  if (subnet) *subnet = &x.subs.back();
  if (index) *index = static_cast<int>(x.subs.size()) - 1;
  return 0;
}

int dml__eda_get_subnet(int edaid, int net, int index, dml_eda_subnet_struc **subnet) {
  if (!subnet) return DML_ERR_ARG;
  *subnet = nullptr;
  EDA_OR_RETURN(e, edaid);
  if (!subnet_ok(e, net, index)) return DML_ERR_EDA_NUM;
  e->publish();
  *subnet = &e->net_x[static_cast<size_t>(net)].subs[static_cast<size_t>(index)];
  return 0;
}

int dml__eda_add_subnet_fid(int edaid, int net, int subnet, int lyr, int f, int type) {
  EDA_OR_RETURN(e, edaid);
  if (!subnet_ok(e, net, subnet)) return DML_ERR_EDA_NUM;
  // lyr is an index into e->lyrs and not a layer id.
  if (lyr < 0 || lyr >= static_cast<int>(e->lyrs.size()) || f < 0) return DML_ERR_EDA_NUM;
  if (type < DML_EDA_FID_COPPER || type > DML_EDA_FID_DRILL) return DML_ERR_ARG;
  // Only this subnet's published list moves: republishing the whole net would make a
  // net of many subnets quadratic in its features.
  net_extra &x = e->net_x[static_cast<size_t>(net)];
  fid_vector &v = x.fids[static_cast<size_t>(subnet)];
  v.push_back({lyr, f, type});
  // The push may have moved the array, so the pointer in the subnet is set again each time, along
  // with the count.
  x.subs[static_cast<size_t>(subnet)].num_fids = static_cast<int>(v.size());
  x.subs[static_cast<size_t>(subnet)].fids = v.data();
  e->changed();
  e->publish();
  return 0;
}

// Answers 1 or -1 in *exists, not 0. A bad layer index, a deleted layer, a missing feature and a
// failed lookup all give -1 with status 0; an error is returned just for null arguments or when
// the EDA data cannot be had.
int dml__eda_check_fid(int edaid, const dml_eda_fid_struc *fid, int *exists) {
  if (!fid || !exists) return DML_ERR_ARG;
  *exists = -1;
  EDA_OR_RETURN(e, edaid);
  if (fid->lyr < 0 || fid->lyr >= static_cast<int>(e->lyrs.size()) || fid->f < 0) return 0;
  int lyrid = e->lyrs[static_cast<size_t>(fid->lyr)].lyrid;
  if (!dml_id_ok(lyrid, DML_ENT_TYPE_LYR)) return 0;
  int ex = 0;
  if (feature_exists(lyrid, fid->f, &ex) == 0 && ex) *exists = 1;
  return 0;
}

// Rebuilds even when the index is marked valid; find_fid would build it on demand.
int dml__eda_calc_fid_index(int edaid) {
  EDA_OR_RETURN(e, edaid);
  build_fid_index(e);
  return 0;
}

// Each output may be null. They are set to their defaults before anything can fail, and a feature
// without a net is no error, so the caller has to test for net -1.
int dml__eda_find_fid_info(int edaid, int lyrid, int f, int *net, int *subnet, int *fid, int *type) {
  if (net) *net = -1;
  if (subnet) *subnet = -1;
  if (fid) *fid = -1;
  if (type) *type = 0;
  EDA_OR_RETURN(e, edaid);
  const fid_info *info = find_fid(e, lyrid, f);
  if (!info) return 0;
  if (net) *net = info->net;
  if (subnet) *subnet = info->subnet;
  if (fid) *fid = info->fid;
  if (type) *type = info->type;
  return 0;
}

int dml__eda_find_fid(int edaid, int lyrid, int f, int *net, int *subnet) {
  return dml__eda_find_fid_info(edaid, lyrid, f, net, subnet, nullptr, nullptr);
}

// Takes the net straight from the toeprint and needs no feature index.
int dml__eda_pin_to_net(int edaid, int side, int comp, int toeprint, int *net, int *subnet) {
  if (net) *net = -1;
  if (subnet) *subnet = -1;
  EDA_OR_RETURN(e, edaid);
  // st_ is the variable that EDA_OR_RETURN declared; comp_at leaves the reason for a failure in
  // it.
  comp_store *c = comp_at(e, side, DML_EDA_MODE_DEFAULT, comp, &st_);
  if (!c) return st_;
  if (toeprint < 0 || toeprint >= static_cast<int>(c->tps.size())) return DML_ERR_EDA_NUM;
  const dml_eda_toeprint_struc &t = c->tps[static_cast<size_t>(toeprint)];
  if (net) *net = t.net_num;
  if (subnet) *subnet = t.subnet_num;
  return 0;
}

// Describes the net of a feature, such as "net=GND;comp=U1;pin=3" or "net=GND;subnet=via". The
// text stays empty, with status 0, when the step has no EDA data or the feature no net.
int dml__eda_get_mess_data(int lyrid, int f, int tab, int /*reserved1*/, int /*reserved2*/, char *text,
                           int size) {
  if (!text || size < 1) return DML_ERR_ARG;
  text[0] = '\0';
  if (!dml_id_ok(lyrid, DML_ENT_TYPE_LYR)) return DML_ERR_ID;
  int edaid = -1;
  if (dml__eda_get_edaid(dml_table[lyrid].parent, &edaid) != 0 || edaid == -1) return 0;
  int net = -1, sub = -1;
  GEN_TRY(dml__eda_find_fid(edaid, lyrid, f, &net, &sub));
  if (net < 0) return 0;
  eda_data *e = get(edaid, nullptr);
  const char sep = tab ? '\t' : ';';
  const char *nn = e->names.get(e->nets[static_cast<size_t>(net)].name);
  // n is the length the text would need, which can be more than fits. With size 10, "net=GND"
  // gives 7 and leaves 3 bytes for the rest, while "net=CLOCK1" gives 10, is cut, and the test
  // below keeps anything from being written past the end.
  int n = std::snprintf(text, static_cast<size_t>(size), "net=%s", nn ? nn : "");
  const dml_eda_subnet_struc &s = e->net_x[static_cast<size_t>(net)].subs[static_cast<size_t>(sub)];
  // Indexed by the subnet type, hence the test for 0 to 3 below; the order must follow the type
  // values.
  static const char *const kinds[] = {"toeprint", "via", "trace", "plane"};
  if (n >= 0 && n < size && s.type >= 0 && s.type <= 3) {
    if (s.type == EDA_SUBNET_TOEPRINT) {
      int st = 0;
      comp_store *c = comp_at(e, s.side, DML_EDA_MODE_DEFAULT, s.comp_num, &st);
      const char *ref = c ? e->names.get(c->pub.name) : nullptr;
      const char *pin = nullptr;
      // The component or toeprint a subnet names may not exist; the text then shows an empty name.
      if (c && s.toeprint_num >= 0 && s.toeprint_num < static_cast<int>(c->tps.size()))
        pin = e->names.get(c->tps[static_cast<size_t>(s.toeprint_num)].name);
      std::snprintf(text + n, static_cast<size_t>(size - n), "%ccomp=%s%cpin=%s", sep, ref ? ref : "",
                    sep, pin ? pin : "");
    } else {
      std::snprintf(text + n, static_cast<size_t>(size - n), "%csubnet=%s", sep, kinds[s.type]);
    }
  }
  return 0;
}

// ---- net and package attributes ---------------------------------------------------------------
int dml__edanets_find_attr_lyrid_and_nf(int edaid, int owner, int index, int *lyrid, int *f) {
  if (lyrid) *lyrid = -1;
  if (f) *f = -1;
  EDA_OR_RETURN(e, edaid);
  int st = 0;
  // Called for its checks of owner and index; the block itself is not used.
  owner_attrs(e, owner, index, false, &st);
  if (st) return st;
  if (dml_id_ok(e->attr_lyrid, DML_ENT_TYPE_LYR)) {
    if (lyrid) *lyrid = e->attr_lyrid;
    // The feature number is the index of the net or package itself. Without an attribute layer
    // both outputs stay -1 and the status is 0.
    if (f) *f = index;
  }
  return 0;
}

// Copies the attributes with number attr, or all of them when attr is negative. An owner without a
// block gives an empty result and no error.
int dml__edanets_get_attr(int edaid, int owner, int index, int attr, dml_eda_attr_block_struc *block) {
  if (!block) return DML_ERR_ARG;
  block->num = 0;
  EDA_OR_RETURN(e, edaid);
  int st = 0;
  dml_eda_attr_block_struc *b = owner_attrs(e, owner, index, false, &st);
  if (st) return st;
  if (!b) return 0;
  for (int i = 0; i < b->num; i++)
    if (attr < 0 || b->list[i].num == attr) block->list[block->num++] = b->list[i];
  return 0;
}

// Replaces the value of an attribute the owner already has, or appends a new one. The limit is
// tested after the search, so a full block still takes new values for numbers it holds.
int dml__edanets_set_attr(int edaid, int owner, int index, const dml_eda_attr_struc *value) {
  if (!value || value->num < 0) return DML_ERR_ARG;
  EDA_OR_RETURN(e, edaid);
  int st = 0;
  dml_eda_attr_block_struc *b = owner_attrs(e, owner, index, true, &st);
  if (!b) return st;
  for (int i = 0; i < b->num; i++)
    if (b->list[i].num == value->num) {
      b->list[i] = *value;
      return 0;
    }
  if (b->num >= DML_EDA_MAX_ATTRS) return DML_ERR_EDA_NUM;
  b->list[b->num++] = *value;
  return 0;
}

// Each attribute is written as "#number=value".
int dml__edanets_get_attr_str(int edaid, int owner, int index, int attr, int /*units*/, char *text) {
  if (!text) return DML_ERR_ARG;
  text[0] = '\0';
  dml_eda_attr_block_struc block;
  GEN_TRY(dml__edanets_get_attr(edaid, owner, index, attr, &block));
  size_t n = 0;
  // snprintf returns the length it wanted, so n can pass the limit when the text is cut. The test
  // ends the loop before the subtraction in the size argument could wrap around.
  for (int i = 0; i < block.num && n < DML_EDANETS_ATTR_STR_LEN; i++) {
    const dml_eda_attr_struc &a = block.list[i];
    int w = std::snprintf(text + n, DML_EDANETS_ATTR_STR_LEN - n, "%s#%d=%d", i ? ";" : "", a.num,
                          a.ival);
    if (w < 0) break;
    n += static_cast<size_t>(w);
  }
  if (n >= DML_EDANETS_ATTR_STR_LEN) text[DML_EDANETS_ATTR_STR_LEN - 1] = '\0';
  return 0;
}

// ---- clearances -----------------------------------------------------------------------------
int dml__edanets_get_num_net_type_clearances(int edaid, int *count) {
  if (!count) return DML_ERR_ARG;
  *count = 0;
  EDA_OR_RETURN(e, edaid);
  *count = static_cast<int>(e->clearances.size());
  return 0;
}

int dml__edanets_net_clearances_cnsa_dependent(int edaid, int *dependent) {
  if (!dependent) return DML_ERR_ARG;
  EDA_OR_RETURN(e, edaid);
  *dependent = e->pub.cnsa_dependent;
  return 0;
}

int dml__edanets_set_net_clearances_cnsa_dependent(int edaid, int dependent) {
  EDA_OR_RETURN(e, edaid);
  e->pub.cnsa_dependent = dependent ? 1 : 0;
  e->version++;
  return 0;
}

// Null outputs are skipped. The others must hold DML_EDANETS_CLEARANCE_TEXT bytes each, and layers
// 4000, which fits the 3999 characters that adding a clearance keeps.
int dml__edanets_get_net_type_clearances_id(const dml_edanets_clearance_struc *rec, char *constr_area,
                                            char *net_type1, char *net_type2, char *layers) {
  if (!rec) return DML_ERR_ARG;
  if (constr_area) std::snprintf(constr_area, DML_EDANETS_CLEARANCE_TEXT, "%s", rec->constr_area);
  if (net_type1) std::snprintf(net_type1, DML_EDANETS_CLEARANCE_TEXT, "%s", rec->net_type1);
  if (net_type2) std::snprintf(net_type2, DML_EDANETS_CLEARANCE_TEXT, "%s", rec->net_type2);
  if (layers) std::snprintf(layers, 4000, "%s", rec->layers ? rec->layers : "");
  return 0;
}

// Codes start at 100: 100 gives id 0 and 99 gives -1. An unknown code is no error, so the caller
// has to look at the id.
int dml__edanets_net_clearance_type2id(int code, int *id) {
  if (!id) return DML_ERR_ARG;
  *id = (code >= 100 && code < 100 + DML_EDANETS_NUM_CLEARANCES) ? code - 100 : -1;
  return 0;
}

int dml__edanets_add_net_type_clearance(int edaid, const dml_edanets_clearance_struc *rec) {
  if (!rec) return DML_ERR_ARG;
  EDA_OR_RETURN(e, edaid);
  dml_edanets_clearance_struc c = *rec;
  // The record comes from the caller and its texts may fill their arrays without a terminator, so
  // one is forced on the copy.
  c.constr_area[DML_EDANETS_CLEARANCE_TEXT - 1] = '\0';
  c.net_type1[DML_EDANETS_CLEARANCE_TEXT - 1] = '\0';
  c.net_type2[DML_EDANETS_CLEARANCE_TEXT - 1] = '\0';
  std::string layers = rec->layers ? rec->layers : "";
  if (layers.size() > 3999) layers.resize(3999);
  e->clearance_layers.push_back(layers);
  // Points at the copy of the layer list kept in e, not at the caller's string, which may be gone
  // after the call.
  c.layers = e->clearance_layers.back().c_str();
  e->clearances.push_back(c);
  e->publish();
  return 0;
}

} // extern "C"
