// EDA data core: the payload of "eda" entities, the name pool, properties, EDA
// layers, packages, components with toeprints, BOM fields and attributes.
// Nets and subnets are in dml_edanets.cpp, geometry in dml_eda_geom.cpp.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "dml/dml_eda_codec.h"
#include "dml/dml_eda_model.h"
#include "gen/gen.h"

namespace dml_eda_model {

// The hash only narrows the search: probe compares the text as well, so two texts with the same
// hash can both be pooled. The cast to unsigned char keeps bytes above 127 from being
// sign-extended into the upper bits of the hash.
uint32_t name_pool::hash_of(const char *s, size_t n) {
  // FNV-1a
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; i++) h = (h ^ static_cast<unsigned char>(s[i])) * 16777619u;
  return h;
}

// Linear probing from the hash's home slot, wrapping through the mask. This needs a slot count
// that is a power of two and at least one free slot to stop at, which insert provides by keeping
// the table at most half full. Returns the slot that holds the text, or the free slot where it
// would go. With 64 slots and a hash whose low six bits are 63, slot 63 is looked at first and
// then slot 0.
size_t name_pool::probe(const char *s, size_t n, uint32_t h) const {
  size_t mask = slots.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const slot &sl = slots[i];
    if (sl.offset < 0) return i;
    if (sl.hash == h) {
      const char *t = buf.data() + sl.offset;
      if (std::strncmp(t, s, n) == 0 && t[n] == '\0') return i;   // stops at the pooled text's end
    }
  }
}

// Indexes a text that already lies in buf. The table grows before it passes half full: the first
// insert makes 64 slots, and the 33rd text finds 2 * 33 > 64 and doubles them to 128.
void name_pool::insert(int offset, size_t n, uint32_t h) {
  if (2 * (used + 1) > slots.size()) {
    std::vector<slot> old;
    old.swap(slots);
    slots.assign(std::max<size_t>(64, 2 * old.size()), slot{0, -1});
    size_t mask = slots.size() - 1;
    for (const slot &sl : old) {
      if (sl.offset < 0) continue;
      // The stored hash is enough to place an old slot again: the indexed texts are distinct, so
      // no text has to be compared while moving.
      size_t i = sl.hash & mask;
      while (slots[i].offset >= 0) i = (i + 1) & mask;
      slots[i] = sl;
    }
  }
  size_t i = probe(buf.data() + offset, n, h);
  if (slots[i].offset >= 0) return;   // the text is pooled already: its first offset stays
  slots[i] = slot{h, offset};
  used++;
}

// A free slot has offset -1, so an unknown name comes back as -1 without a separate test.
int name_pool::find(const char *name) const {
  if (!name || slots.empty()) return -1;
  size_t n = std::strlen(name);
  const slot &sl = slots[probe(name, n, hash_of(name, n))];
  return sl.offset;
}

// The same text gives the same offset again, so callers may compare offsets in place of texts.
// Null and empty names share offset 0, and -1 means that the pool would outgrow what an int offset
// can address.
int name_pool::add(const char *name) {
  if (!name) name = "";
  if (!*name) return 0;
  size_t n = std::strlen(name);
  uint32_t h = hash_of(name, n);
  if (!slots.empty()) {
    const slot &sl = slots[probe(name, n, h)];
    if (sl.offset >= 0) return sl.offset;
  }
  if (buf.size() + n + 1 > static_cast<size_t>(INT32_MAX)) return -1;
  int off = static_cast<int>(buf.size());
  buf.append(name, n);
  buf.push_back('\0');
  insert(off, n, h);
  return off;
}

// Rebuilds the hash table from buf alone. The scan starts at 1 because offset 0 stands for the
// empty name, and it stops at a tail without a terminator. If buf holds a zero byte, R1, a zero
// byte, C7 and a zero byte, R1 is indexed at 1 and C7 at 4.
void name_pool::index_all() {
  slots.clear();
  used = 0;
  for (size_t at = 1; at < buf.size() && at <= static_cast<size_t>(INT32_MAX);) {
    size_t end = buf.find('\0', at);
    if (end == std::string::npos) break;
    insert(static_cast<int>(at), end - at, hash_of(buf.data() + at, end - at));
    at = end + 1;
  }
}

// The size is passed on as an int, so a pool beyond INT32_MAX bytes yields null instead of a
// wrapped size.
const char *name_pool::get(int offset) const {
  if (buf.size() > static_cast<size_t>(INT32_MAX)) return nullptr;
  return dml__eda_pool_name(buf.data(), static_cast<int>(buf.size()), offset);
}

// The record keeps raw pointers into texts and vals. New elements go in at the front, which leaves
// the earlier ones where they are, so the pointers in older records stay valid. A null text or an
// absent value list leaves the zeroed fields of p.
void prop_list::add(int name, const char *text, int num_vals, const double *v) {
  dml_eda_prop_struc p{};
  p.name = name;
  if (text) {
    texts.emplace_front(text);
    p.text = texts.front().c_str();
  }
  if (num_vals > 0 && v) {
    vals.emplace_front(v, v + num_vals);
    p.num_vals = num_vals;
    p.vals = vals.front().data();
  }
  pub.push_back(p);
}

// Needed again after pub has grown, since push_back may have moved the records. An empty list is
// shown as a null pointer with count 0.
void prop_list::publish(dml_eda_prop_list_struc &out, int owner) {
  out.owner = owner;
  out.num_props = static_cast<int>(pub.size());
  out.props = pub.empty() ? nullptr : pub.data();
}

// Must run after toeprints, descriptions or properties change, because their vectors may have
// moved. eda_data::publish does not reach the components, so the code that changes one calls this
// itself.
void comp_store::publish() {
  pub.num_toeprints = static_cast<int>(tps.size());
  pub.toeprints = tps.empty() ? nullptr : tps.data();
  pub.num_descs = static_cast<int>(descs.size());
  pub.descs = descs.empty() ? nullptr : descs.data();
  pub.attrs = attrs.get();
  props.publish(pub.props, DML_EDA_KIND_COMP);
}

// Points the public records at the storage. The entity's own arrays are refreshed on each call,
// because a push_back may have moved them. The inner arrays of packages and nets are refreshed
// just for entries marked stale, so adding one package does not mean a walk over all of them. Code
// that changes pins, subnets or properties must therefore mark the entry first, or its record
// keeps the old pointer and count.
void eda_data::publish() {
  pub.names = names.buf.data();
  pub.names_size = static_cast<int>(names.buf.size());
  pub.num_lyrs = static_cast<int>(lyrs.size());
  pub.lyrs = lyrs.empty() ? nullptr : lyrs.data();
  auto publish_pkg = [this](size_t i) {
    pkg_extra &x = pkg_x[i];
    pkgs[i].num_pins = static_cast<int>(x.pins.size());
    pkgs[i].pins = x.pins.empty() ? nullptr : x.pins.data();
    x.props.publish(pkgs[i].props, DML_EDA_KIND_PKG);
    pkgs[i].attrs = x.attrs.get();
  };
  auto publish_net = [this](size_t i) {
    net_extra &x = net_x[i];
    // The fid lists run parallel to the subnets: fids[s] belongs to subs[s].
    for (size_t s = 0; s < x.subs.size(); s++) {
      x.subs[s].num_fids = static_cast<int>(x.fids[s].size());
      x.subs[s].fids = x.fids[s].empty() ? nullptr : x.fids[s].data();
    }
    nets[i].num_subnets = static_cast<int>(x.subs.size());
    nets[i].subnets = x.subs.empty() ? nullptr : x.subs.data();
    x.props.publish(nets[i].props, DML_EDA_KIND_NET);
    nets[i].attrs = x.attrs.get();
  };
  // Padstacks have no stale list of their own, so their pads are refreshed when all_stale is set
  // and not otherwise.
  if (all_stale) {
    for (size_t i = 0; i < pkgs.size(); i++) publish_pkg(i);
    for (size_t i = 0; i < nets.size(); i++) publish_net(i);
    for (size_t i = 0; i < padstacks.size(); i++) {
      padstacks[i].num_pads = static_cast<int>(padstack_x[i].pads.size());
      padstacks[i].pads = padstack_x[i].pads.empty() ? nullptr : padstack_x[i].pads.data();
    }
  } else {
    // The bound skips a marked number that no longer exists.
    for (size_t i : stale_pkgs)
      if (i < pkgs.size()) publish_pkg(i);
    for (size_t i : stale_nets)
      if (i < nets.size()) publish_net(i);
  }
  all_stale = false;
  stale_pkgs.clear();
  stale_nets.clear();
  pub.num_pkgs = static_cast<int>(pkgs.size());
  pub.pkgs = pkgs.empty() ? nullptr : pkgs.data();
  pub.num_nets = static_cast<int>(nets.size());
  pub.nets = nets.empty() ? nullptr : nets.data();
  pub.num_prop_names = static_cast<int>(prop_names.size());
  pub.prop_names = prop_names.empty() ? nullptr : prop_names.data();
  props.publish(pub.props, 0);
  pub.num_net_type_clearances = static_cast<int>(clearances.size());
  pub.net_type_clearances = clearances.empty() ? nullptr : clearances.data();
  pub.num_padstacks = static_cast<int>(padstacks.size());
  pub.padstacks = padstacks.empty() ? nullptr : padstacks.data();
}

// Shapes hang on raw pointers in the package and pin records, which the vectors do not clean up,
// so they are freed here. Two eda_data must not share a shape.
eda_data::~eda_data() {
  for (auto &p : pkgs) {
    free_shape(p.outline);
    free_shape(p.alt_outline);
  }
  for (auto &x : pkg_x)
    for (auto &pin : x.pins) free_shape(pin.shape);
}

static void eda_free(void *p) { delete static_cast<eda_data *>(p); }
static void *eda_copy(const void *p, int src, int dst);
// Registered during static initialisation, with the functions that free and copy this payload.
static const int eda_slot = dml_payload_register("eda", eda_free, eda_copy);

// Binds the data to its entity and step. A cnsa_dependent of 0 is raised to 1 for data with
// neither pending layers nor nets; data that have either keep their 0.
static void init(eda_data *e, int edaid) {
  e->pub.id = edaid;
  e->pub.stpid = dml_table[edaid].parent;
  if (e->pub.cnsa_dependent == 0 && e->pending.empty() && e->nets.empty()) e->pub.cnsa_dependent = 1;
  e->publish();
}

// Layer of the EDA entity's step by name; -1 while there is none.
static int step_layer(int edaid, const std::string &name) {
  int exists = 0, id = 0;
  dml__data_exists(DML_ENT_TYPE_LYR, name.c_str(), dml_table[edaid].parent, 0, &exists, &id);
  // The id is tested as well as the exists flag, so the caller gets a usable layer or -1.
  return exists && dml_id_ok(id, DML_ENT_TYPE_LYR) ? id : -1;
}

// Turns layer names into ids once the step has such layers. Names without a layer stay pending and
// are tried again by the next get. The where field picks the target: 0 an entry of lyrs, 1 a
// component layer, 2 the attribute layer.
static void resolve_pending(eda_data *e, int edaid) {
  std::vector<eda_data::pending_lyr> left;
  for (const auto &p : e->pending) {
    int id = step_layer(edaid, p.name);
    if (id < 0) {
      left.push_back(p);
      continue;
    }
    if (p.where == 0 && p.index < static_cast<int>(e->lyrs.size())) e->lyrs[static_cast<size_t>(p.index)].lyrid = id;
    // The index packs store and side as store * 2 + side, so 3 means comp_lyr[1][1].
    if (p.where == 1) e->comp_lyr[p.index / 2][p.index % 2] = id;
    if (p.where == 2) e->attr_lyrid = id;
  }
  e->pending.swap(left);
  e->fid_index_valid = 0;
}

// Returns the payload as it lies, without reading saved data or creating new data; null for a bad
// id or an entity that has no payload.
eda_data *peek(int edaid) {
  if (!dml_id_ok(edaid, DML_ENT_TYPE_EDA)) return nullptr;
  return static_cast<eda_data *>(dml_ent_payload(edaid, eda_slot));
}

// Like peek, but data still marked as saved are read in first. Nothing is created, so null can
// also mean that the entity has no data yet.
eda_data *find(int edaid) {
  eda_data *e = peek(edaid);
  return e && e->saved ? read_saved(edaid) : e;
}

// init runs before the payload is handed over, so the entity receives data whose ids and public
// pointers are already set.
void attach(int edaid, eda_data *e) {
  init(e, edaid);
  dml_ent_set_payload(edaid, eda_slot, e);
}

// The usual way in: checks the id, reads saved data, creates empty data when there are none and
// retries pending layer names. The reason for a null result goes to status, which may itself be
// null.
eda_data *get(int edaid, int *status) {
  if (!dml_id_ok(edaid, DML_ENT_TYPE_EDA)) {
    if (status) *status = DML_ERR_ID;
    return nullptr;
  }
  auto *e = static_cast<eda_data *>(dml_ent_payload(edaid, eda_slot));
  // The result of read_saved takes the place of e; the pointer from before the read is not used
  // again.
  if (e && e->saved && !(e = read_saved(edaid))) {
    if (status) *status = DML_ERR_IO;
    return nullptr;
  }
  if (!e) {
    e = new eda_data();
    e->pub.cnsa_dependent = 1;
    attach(edaid, e);
  }
  if (!e->pending.empty()) resolve_pending(e, edaid);
  if (status) *status = 0;
  return e;
}

// Starts the entity over with empty data. Pointers taken from it earlier belong to the replaced
// object, so callers must fetch them again, as dml__eda_clear does.
void forget(int edaid) {
  if (!dml_id_ok(edaid, DML_ENT_TYPE_EDA)) return;
  auto *e = new eda_data();
  e->pub.cnsa_dependent = 1;
  attach(edaid, e);
}

// A copy through the job-file codec; layer references are carried by name
// to the layers of the new entity's step.
namespace {
// State of the copy in progress, reached by the codec callbacks through file scope because they
// take nothing but an id or a key. Two copies therefore must not run at the same time.
int copy_src = 0;
std::vector<std::string> copy_names;
// Gives a layer the 1-based position of its name in copy_names; 0 stands for no layer.
long long copy_key(int id) {
  if (!dml_id_ok(id, DML_ENT_TYPE_LYR)) return 0;
  copy_names.push_back(dml_table[id].name);
  return static_cast<long long>(copy_names.size());
}
// Negative results cannot be mistaken for layer ids: key 0 becomes -1, no layer, and key 1, the
// first name, becomes -2.
int copy_id(long long key) { return -static_cast<int>(key) - 1; }   // resolved below
} // namespace

// Encodes the source and decodes the bytes into new data, so the copy gets storage of its own.
// Layer ids of the source step would be wrong in the target step, so the names are left pending
// and the next get resolves them there. A failed read or decode returns null.
static void *eda_copy(const void *p, int src, int dst) {
  const auto *from = static_cast<const eda_data *>(p);
  if (from->saved && !(from = read_saved(src))) return nullptr;
  copy_src = src;
  copy_names.clear();
  dml_eda_codec::writer w;
  encode(*from, w, copy_key);
  auto *e = new eda_data();
  dml_eda_codec::reader r(w.out.data(), w.out.size());
  if (decode(r, *e, copy_id) != 0) {
    delete e;
    return nullptr;
  }
  // Keys came back as -(key) - 1: turn them into pending names.
  auto take = [&](int where, int index, int &ref) {
    if (ref <= -2) {
      // Undoes copy_id: -2 gives k = 0, the first name collected.
      size_t k = static_cast<size_t>(-ref - 2);
      if (k < copy_names.size()) e->pending.push_back({where, index, copy_names[k]});
      ref = -1;
    }
  };
  for (size_t i = 0; i < e->lyrs.size(); i++) take(0, static_cast<int>(i), e->lyrs[i].lyrid);
  // The index is packed here the way resolve_pending takes it apart.
  for (int m = 0; m < 2; m++)
    for (int s = 0; s < 2; s++) take(1, m * 2 + s, e->comp_lyr[m][s]);
  take(2, 0, e->attr_lyrid);
  e->pub.id = dst;
  (void)copy_src;
  return e;
}

// Maps a mode to the first index of comps and comp_lyr: default and CAD share store 0, RDK has
// store 1. Other modes give -1, which a caller must reject before indexing.
int mode_store(int mode) {
  if (mode == DML_EDA_MODE_DEFAULT || mode == DML_EDA_MODE_CAD) return 0;
  if (mode == DML_EDA_MODE_RDK) return 1;
  return -1;
}

// Bounds-checked access to one component; status must not be null. A bad mode or side gives
// DML_ERR_ARG, a number out of range DML_ERR_EDA_NUM.
comp_store *comp_at(eda_data *e, int side, int mode, int index, int *status) {
  int m = mode_store(mode);
  if (m < 0 || side < 0 || side > 1) {
    *status = DML_ERR_ARG;
    return nullptr;
  }
  auto &v = e->comps[m][side];
  if (index < 0 || index >= static_cast<int>(v.size())) {
    *status = DML_ERR_EDA_NUM;
    return nullptr;
  }
  *status = 0;
  return &v[static_cast<size_t>(index)];
}

} // namespace dml_eda_model

using namespace dml_eda_model;

// Expands to several statements and declares st_ as well as e, so use it once per function and at
// block level. The functions below reuse st_ for the status of comp_at.
#define EDA_OR_RETURN(e, edaid)                                                 \
  int st_ = 0;                                                                  \
  eda_data *e = get(edaid, &st_);                                               \
  if (!e) return st_


namespace {
const char *const source_names[DML_EDA_NUM_SRC] = {"", "IPC-2581", "CPL", "Netlist", "Fixture"};

// The casts are needed because tolower is undefined for negative values other than EOF. The loop
// ends with the shorter text, and the last test rejects a mere prefix: for A1 against A10 it
// compares the terminator with the digit 0.
bool ci_equal(const char *a, const char *b) {
  for (; *a && *b; a++, b++)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
      return false;
  return *a == *b;
}
} // namespace

extern "C" {

// ---- the entity ------------------------------------------------------------------
int dml__eda_get_edaid(int stpid, int *edaid) {
  // A step without EDA data is not an error: the status is 0 and the id stays -1.
  if (!edaid) return DML_ERR_ARG;
  *edaid = -1;
  if (!dml_id_ok(stpid, DML_ENT_TYPE_STP)) return DML_ERR_ID;
  for (int c : dml_table[stpid].children)
    if (dml_table[c].type == DML_ENT_TYPE_EDA) {
      *edaid = c;
      break;
    }
  return 0;
}

// Hands out the live record, not a copy. Publishing first makes its pointers current; later
// additions to the entity may move the arrays behind them.
int dml__eda_get(int edaid, dml_eda_struc **eda) {
  if (!eda) return DML_ERR_ARG;
  *eda = nullptr;
  EDA_OR_RETURN(e, edaid);
  e->publish();
  *eda = &e->pub;
  return 0;
}

// Empties the entity but carries its source over to the new data.
int dml__eda_clear(int edaid) {
  EDA_OR_RETURN(e, edaid);
  int source = e->pub.source;
  forget(edaid);
  // forget has replaced the object, so e must be fetched again before the source is written to it.
  e = get(edaid, &st_);
  e->pub.source = source;
  return 0;
}

// Whether the records of the EDA data hold together: every component's
// package, every toeprint's pin, net and subnet, every subnet's type and
// toeprint (0, or DML_ERR_EDA_INVALID).
static int eda_check(eda_data *e) {
  const int num_pkgs = static_cast<int>(e->pkgs.size());
  const int num_nets = static_cast<int>(e->nets.size());
  // Both component stores are checked against the one list of packages and the one list of nets.
  for (int m = 0; m < 2; m++)
    for (int side = 0; side < 2; side++)
      for (const auto &c : e->comps[m][side]) {
        // A component fresh from dml__eda_add_comp has package -1 and fails here until it is given
        // one.
        if (c.pub.pkg_num < 0 || c.pub.pkg_num >= num_pkgs) return DML_ERR_EDA_INVALID;
        int npins = static_cast<int>(e->pkg_x[static_cast<size_t>(c.pub.pkg_num)].pins.size());
        for (const auto &t : c.tps) {
          // A pin of -1 means none and passes; the same holds for the net in the next test.
          if (t.pin_num < -1 || t.pin_num >= npins) return DML_ERR_EDA_INVALID;
          if (t.net_num < -1 || t.net_num >= num_nets) return DML_ERR_EDA_INVALID;
          // The subnet number counts within its net, so it is tested just for toeprints that have
          // a net.
          if (t.net_num >= 0 &&
              (t.subnet_num < 0 ||
               t.subnet_num >= static_cast<int>(e->net_x[static_cast<size_t>(t.net_num)].subs.size())))
            return DML_ERR_EDA_INVALID;
        }
      }
  for (const auto &x : e->net_x)
    for (const auto &s : x.subs) {
      if (s.type < EDA_SUBNET_TOEPRINT || s.type > EDA_SUBNET_PLANE) return DML_ERR_EDA_INVALID;
      if (s.type != EDA_SUBNET_TOEPRINT) continue;
      int st = 0;
      // Toeprint subnets refer to components of the default store. The status of comp_at is
      // dropped: a missing component is reported as invalid data like the other faults.
      comp_store *c = comp_at(e, s.side, DML_EDA_MODE_DEFAULT, s.comp_num, &st);
      if (!c || s.toeprint_num < 0 || s.toeprint_num >= static_cast<int>(c->tps.size()))
        return DML_ERR_EDA_INVALID;
    }
  return 0;
}

// The flag is cleared before the check, so a failure here or in the fid index leaves the data
// marked incomplete. The check comes before the index so that indexing starts from record numbers
// known to be in range.
int dml__eda_complete(int edaid) {
  EDA_OR_RETURN(e, edaid);
  e->publish();
  e->pub.complete = 0;
  if (int s = eda_check(e)) return s;
  GEN_TRY(dml__eda_calc_fid_index(edaid));
  e->pub.complete = 1;
  e->version++;   // records may have been filled since the last call
  return 0;
}


// Reports the error with the step's name, or with an empty name if the id is bad. A status of 0 is
// reported as DML_ERR_EDA_INVALID; the function itself returns 0 in either case.
int dml__eda_invalid_eda_message(int edaid, int status) {
  char step[DML_NAME_LEN + 1] = "";
  if (dml_id_ok(edaid, DML_ENT_TYPE_EDA)) dml__data_id2name(dml_table[edaid].parent, step);
  gen__err_ext(status ? status : DML_ERR_EDA_INVALID, "EDA data of step %s are not valid", step);
  return 0;
}

// An unknown source gives an empty text, and a text longer than size - 1 is cut.
int dml__eda_source_to_text(int source, char *text, int size) {
  if (!text || size < 1) return DML_ERR_ARG;
  const char *s = (source >= 0 && source < DML_EDA_NUM_SRC) ? source_names[source] : "";
  std::snprintf(text, static_cast<size_t>(size), "%s", s);
  return 0;
}

// ---- names -----------------------------------------------------------------------------
int dml__eda_add_name(int edaid, const char *name, int *offset) {
  if (!name || !offset) return DML_ERR_ARG;
  EDA_OR_RETURN(e, edaid);
  *offset = e->names.add(name);
  if (*offset < 0) return DML_ERR_EDA_NAME;   // the pool holds no more
  // Appending may have moved the pool, and pub.names must follow it.
  e->publish();
  return 0;
}

int dml__eda_add_orig_name(int edaid, const char *name, void * /*store*/, int *offset) {
  if (!name || !offset) return DML_ERR_ARG;
  EDA_OR_RETURN(e, edaid);
  *offset = e->names.add(name);
  if (*offset < 0) return DML_ERR_EDA_NAME;
  // Recorded on each call, so a name added twice is listed twice with the same offset.
  e->orig_names.push_back(*offset);
  e->publish();
  return 0;
}

// The text belongs to the pool and holds until a new name is added, which may move it. Callers
// must expect null, for one when the entity id is bad.
const char *dml__eda_name(int edaid, int offset) {
  int st = 0;
  eda_data *e = get(edaid, &st);
  return e ? e->names.get(offset) : nullptr;
}

// Gives an empty text rather than null when the pool has no name at the offset, so the result can
// be used as a string after a successful call.
int dml__eda_get_orig_name(int edaid, int offset, const char **name) {
  if (!name) return DML_ERR_ARG;
  *name = "";
  EDA_OR_RETURN(e, edaid);
  const char *s = e->names.get(offset);
  if (s) *name = s;
  return 0;
}

// A property named orig_name outweighs the pooled name. The name field of a property is an index
// into prop_names, whose entry is in turn a pool offset, hence the two lookups. The first such
// property that has a text wins.
int dml__eda_get_orig_name2(int edaid, int offset, const dml_eda_prop_list_struc *props,
                            const char **name) {
  if (int s = dml__eda_get_orig_name(edaid, offset, name)) return s;
  eda_data *e = get(edaid, nullptr);
  if (props)
    for (int i = 0; i < props->num_props; i++) {
      int pn = props->props[i].name;
      if (pn < 0 || pn >= static_cast<int>(e->prop_names.size())) continue;
      const char *n = e->names.get(e->prop_names[static_cast<size_t>(pn)]);
      if (n && std::strcmp(n, "orig_name") == 0 && props->props[i].text) {
        *name = props->props[i].text;
        break;
      }
    }
  return 0;
}

// max counts characters without the terminator. CAPACITOR cut to 6 becomes CAP and three dots: the
// four bytes written at position 3 are the dots and the terminator, and they fit because the text
// was longer than max. Below 3 there is no room for the dots, so the text is just cut.
int dml__eda_name_ellipsis(char *text, int max) {
  if (!text || max < 0) return DML_ERR_ARG;
  if (static_cast<int>(std::strlen(text)) <= max) return 0;
  if (max < 3) {
    text[max] = '\0';
    return 0;
  }
  std::memcpy(text + max - 3, "...", 4);
  return 0;
}

// Gives the index of the name in prop_names, not its pool offset. Equal texts share an offset, so
// comparing offsets is enough to find a name that is there already.
int dml__eda_add_prop_name(int edaid, const char *name, int *num) {
  if (!name || !num) return DML_ERR_ARG;
  EDA_OR_RETURN(e, edaid);
  int off = e->names.add(name);
  if (off < 0) return DML_ERR_EDA_NAME;
  for (size_t i = 0; i < e->prop_names.size(); i++)
    if (e->prop_names[i] == off) {
      *num = static_cast<int>(i);
      return 0;
    }
  e->prop_names.push_back(off);
  *num = static_cast<int>(e->prop_names.size()) - 1;
  e->publish();
  return 0;
}

// Picks the list by kind: 0 is the entity itself, the others a package, a net or a component by
// number. side matters for components alone.
int dml__eda_add_prop(int edaid, int kind, int side, int number, const char *name, const char *text,
                      int num_vals, const double *vals) {
  if (!name || num_vals < 0 || (num_vals > 0 && !vals)) return DML_ERR_ARG;
  EDA_OR_RETURN(e, edaid);
  prop_list *list = nullptr;
  if (kind == 0) {
    list = &e->props;
  } else if (kind == DML_EDA_KIND_PKG) {
    if (number < 0 || number >= static_cast<int>(e->pkgs.size())) return DML_ERR_EDA_NUM;
    list = &e->pkg_x[static_cast<size_t>(number)].props;
  } else if (kind == DML_EDA_KIND_NET) {
    if (number < 0 || number >= static_cast<int>(e->nets.size())) return DML_ERR_EDA_NUM;
    list = &e->net_x[static_cast<size_t>(number)].props;
  } else if (kind == DML_EDA_KIND_COMP) {
    comp_store *c = comp_at(e, side, 0, number, &st_);
    if (!c) return st_;
    list = &c->props;
    int pn = 0;
    GEN_TRY(dml__eda_add_prop_name(edaid, name, &pn));
    c->props.add(pn, text, num_vals, vals);
    // eda_data::publish does not cover components, so this branch publishes the component and
    // returns early.
    c->publish();
    return 0;
  } else {
    return DML_ERR_ARG;
  }
  int pn = 0;
  GEN_TRY(dml__eda_add_prop_name(edaid, name, &pn));
  // list is still good after the call above, which adds to the name pool and to prop_names but not
  // to packages or nets.
  list->add(pn, text, num_vals, vals);
  // Without the mark, publish would leave the owner's old property pointer and count in its
  // record.
  if (kind == DML_EDA_KIND_PKG) e->touch_pkg(static_cast<size_t>(number));
  if (kind == DML_EDA_KIND_NET) e->touch_net(static_cast<size_t>(number));
  e->publish();
  return 0;
}

// ---- layers ---------------------------------------------------------------------------
int dml__eda_get_lyr(int edaid, int side, int *lyrid) {
  return dml__eda_get_lyr_by_mode(edaid, side, DML_EDA_MODE_DEFAULT, lyrid);
}

// A stored id whose layer no longer exists is reported as -1 with status 0.
int dml__eda_get_lyr_by_mode(int edaid, int side, int mode, int *lyrid) {
  if (!lyrid) return DML_ERR_ARG;
  *lyrid = -1;
  EDA_OR_RETURN(e, edaid);
  int m = mode_store(mode);
  if (m < 0 || side < 0 || side > 1) return DML_ERR_ARG;
  int id = e->comp_lyr[m][side];
  *lyrid = dml_id_ok(id, DML_ENT_TYPE_LYR) ? id : -1;
  return 0;
}

// A lyrid of -1 clears the assignment; another id must be that of a layer.
int dml__eda_set_lyr_by_mode(int edaid, int side, int mode, int lyrid) {
  EDA_OR_RETURN(e, edaid);
  int m = mode_store(mode);
  if (m < 0 || side < 0 || side > 1) return DML_ERR_ARG;
  if (lyrid != -1 && !dml_id_ok(lyrid, DML_ENT_TYPE_LYR)) return DML_ERR_ID;
  e->comp_lyr[m][side] = lyrid;
  return 0;
}

// Despite its name this can change the data: a layer missing from the EDA layer list is appended,
// with its name pooled, and gets the next number.
int dml__eda_get_lyr_num(int edaid, int lyrid, int *num) {
  if (!num) return DML_ERR_ARG;
  *num = -1;
  EDA_OR_RETURN(e, edaid);
  if (!dml_id_ok(lyrid, DML_ENT_TYPE_LYR)) return DML_ERR_ID;
  for (size_t i = 0; i < e->lyrs.size(); i++)
    if (e->lyrs[i].lyrid == lyrid) {
      *num = static_cast<int>(i);
      return 0;
    }
  dml_eda_lyr_struc l{lyrid, e->names.add(dml_table[lyrid].name)};
  e->lyrs.push_back(l);
  *num = static_cast<int>(e->lyrs.size()) - 1;
  e->publish();
  return 0;
}

int dml__eda_get_attr_lyrid(int edaid, int *lyrid) {
  if (!lyrid) return DML_ERR_ARG;
  *lyrid = -1;
  EDA_OR_RETURN(e, edaid);
  if (dml_id_ok(e->attr_lyrid, DML_ENT_TYPE_LYR)) *lyrid = e->attr_lyrid;
  return 0;
}

int dml__eda_set_attr_lyrid(int edaid, int lyrid) {
  EDA_OR_RETURN(e, edaid);
  if (lyrid != -1 && !dml_id_ok(lyrid, DML_ENT_TYPE_LYR)) return DML_ERR_ID;
  e->attr_lyrid = lyrid;
  e->version++;
  return 0;
}

// ---- packages ----------------------------------------------------------------------------
int dml__eda_add_pkg(int edaid, dml_eda_pkg_struc **pkg, int *index) {
  EDA_OR_RETURN(e, edaid);
  dml_eda_pkg_struc p{};
  p.name = -1;
  p.xmin = p.ymin = p.xmax = p.ymax = 0;
  // pkgs and pkg_x run in parallel and must grow together: a number means the same package in
  // both.
  e->pkgs.push_back(p);
  e->pkg_x.emplace_back();
  e->changed();
  // Marked before publish, which would otherwise skip the inner pointers of the new package.
  e->touch_pkg(e->pkgs.size() - 1);
  e->publish();
  // The pointer holds until another package is added, when the vector may move; the index stays
  // good.
  if (pkg) *pkg = &e->pkgs.back();
  if (index) *index = static_cast<int>(e->pkgs.size()) - 1;
  return 0;
}

int dml__eda_add_pkg_pin(int edaid, int pkg, dml_eda_pin_struc **pin, int /*flag*/) {
  EDA_OR_RETURN(e, edaid);
  if (pkg < 0 || pkg >= static_cast<int>(e->pkgs.size())) return DML_ERR_EDA_NUM;
  dml_eda_pin_struc p{};
  p.name = -1;
  auto &pins = e->pkg_x[static_cast<size_t>(pkg)].pins;
  pins.push_back(p);
  e->changed();
  e->touch_pkg(static_cast<size_t>(pkg));
  e->publish();
  // Holds until another pin is added to this package.
  if (pin) *pin = &pins.back();
  return 0;
}

int dml__eda_get_num_pkgs(int edaid, int *count) {
  if (!count) return DML_ERR_ARG;
  *count = 0;
  EDA_OR_RETURN(e, edaid);
  *count = static_cast<int>(e->pkgs.size());
  return 0;
}

int dml__eda_get_pkg_by_num(int edaid, int num, dml_eda_pkg_struc **pkg) {
  if (!pkg) return DML_ERR_ARG;
  *pkg = nullptr;
  EDA_OR_RETURN(e, edaid);
  if (num < 0 || num >= static_cast<int>(e->pkgs.size())) return DML_ERR_EDA_NUM;
  // Brings the pins and properties of stale packages up to date before the record is handed out.
  e->publish();
  *pkg = &e->pkgs[static_cast<size_t>(num)];
  return 0;
}

// Pin 1 of a package: the pin named "1", else "A1", else the first pin.
int dml__eda_get_pkg_pin1(int edaid, int pkg, int *pin) {
  if (!pin) return DML_ERR_ARG;
  *pin = -1;
  EDA_OR_RETURN(e, edaid);
  if (pkg < 0 || pkg >= static_cast<int>(e->pkgs.size())) return DML_ERR_EDA_NUM;
  const auto &pins = e->pkg_x[static_cast<size_t>(pkg)].pins;
  // A package without pins leaves the result at -1 with status 0.
  if (pins.empty()) return 0;
  // The whole pin list is searched for 1 before A1 is tried, so pins named A1, B1, 1 give index 2.
  // Case is ignored.
  for (const char *want : {"1", "A1"})
    for (size_t i = 0; i < pins.size(); i++) {
      const char *n = e->names.get(pins[i].name);
      if (n && ci_equal(n, want)) {
        *pin = static_cast<int>(i);
        return 0;
      }
    }
  *pin = 0;
  return 0;
}

int dml__eda_add_tamix_default_package(int edaid, int *index) {
  dml_eda_pkg_struc *p = nullptr;
  int i = -1;
  GEN_TRY(dml__eda_add_pkg(edaid, &p, &i));
  int off = 0;
  GEN_TRY(dml__eda_add_orig_name(edaid, DML_EDA_DEFAULT_PACKAGE, nullptr, &off));
  eda_data *e = get(edaid, nullptr);
  // Needs no mark and no further publish: publishing a package sets its pins, properties and
  // attributes but not these fields, and pub.pkgs points at this same record.
  e->pkgs[static_cast<size_t>(i)].name = off;
  e->pkgs[static_cast<size_t>(i)].pin_outline = 1;
  if (index) *index = i;
  return 0;
}

// ---- components ----------------------------------------------------------------------------
int dml__eda_add_comp(int edaid, int side, dml_eda_comp_struc **comp, int *index) {
  return dml__eda_add_comp_by_mode(edaid, side, DML_EDA_MODE_DEFAULT, comp, index);
}

// Appends a component whose names, package and pin 1 are -1, meaning not set. Its number is its
// position within the store and side, so numbers repeat between sides.
int dml__eda_add_comp_by_mode(int edaid, int side, int mode, dml_eda_comp_struc **comp, int *index) {
  EDA_OR_RETURN(e, edaid);
  int m = mode_store(mode);
  if (m < 0 || side < 0 || side > 1) return DML_ERR_ARG;
  auto &v = e->comps[m][side];
  comp_store *c = &v.emplace_back();
  c->pub.num = static_cast<int>(v.size()) - 1;
  c->pub.side = side;
  // The default mode is recorded as CAD, since the two share a store.
  c->pub.mode = mode == DML_EDA_MODE_RDK ? DML_EDA_MODE_RDK : DML_EDA_MODE_CAD;
  c->pub.name = c->pub.part_name = -1;
  c->pub.pkg_num = -1;
  c->pub.pin1 = -1;
  c->pub.cpn = c->pub.ipn = c->pub.mpn = c->pub.vendor = c->pub.bom_pkg = -1;
  c->pub.rdk_mpn = c->pub.rdk_vendor = -1;
  c->publish();
  e->changed();
  if (comp) *comp = &c->pub;
  if (index) *index = static_cast<int>(v.size()) - 1;
  return 0;
}

// Appends one toeprint and gives it the pin at the same position, so the third one starts with
// pin_num 2. It starts without a net; the caller fills in the rest through tp, which holds until
// another toeprint is added.
int dml__eda_add_comp_toeprint(int edaid, int side, int comp, dml_eda_toeprint_struc **tp, int *index) {
  EDA_OR_RETURN(e, edaid);
  comp_store *c = comp_at(e, side, DML_EDA_MODE_DEFAULT, comp, &st_);
  if (!c) return st_;
  dml_eda_toeprint_struc t{};
  t.name = -1;
  t.pin_num = static_cast<int>(c->tps.size());
  t.net_num = t.subnet_num = -1;
  c->tps.push_back(t);
  c->publish();
  e->changed();
  if (tp) *tp = &c->tps.back();
  if (index) *index = static_cast<int>(c->tps.size()) - 1;
  return 0;
}

// Rebuilds the toeprints from the pins of the component's package, so package, placement, rotation
// and flags must be set before the call. Toeprints from before are dropped together with their net
// and subnet numbers.
int dml__eda_add_comp_toeprints(int edaid, int side, int comp) {
  EDA_OR_RETURN(e, edaid);
  comp_store *c = comp_at(e, side, DML_EDA_MODE_DEFAULT, comp, &st_);
  if (!c) return st_;
  if (c->pub.pkg_num < 0 || c->pub.pkg_num >= static_cast<int>(e->pkgs.size())) return DML_ERR_EDA_NUM;
  const auto &pins = e->pkg_x[static_cast<size_t>(c->pub.pkg_num)].pins;
  // Cleared after the checks, so a failed call keeps the old toeprints.
  c->tps.clear();
  c->tps.reserve(pins.size());
  for (size_t i = 0; i < pins.size(); i++) {
    dml_eda_toeprint_struc t{};
    t.name = pins[i].name;
    t.pin_num = static_cast<int>(i);
    place_pin(c->pub, pins[i].x, pins[i].y, &t.x, &t.y);
    t.rotation = c->pub.rotation;
    t.mirror = (c->pub.flags & DML_COMP_MIRROR) ? 1 : 0;
    t.net_num = t.subnet_num = -1;
    c->tps.push_back(t);
  }
  c->publish();
  e->changed();
  return 0;
}

int dml__eda_get_num_comps(int edaid, int side, int flag, int *count) {
  return dml__eda_get_num_comps_by_mode(edaid, side, DML_EDA_MODE_DEFAULT, flag, count);
}

int dml__eda_get_num_comps_by_mode(int edaid, int side, int mode, int /*flag*/, int *count) {
  if (!count) return DML_ERR_ARG;
  *count = 0;
  EDA_OR_RETURN(e, edaid);
  int m = mode_store(mode);
  if (m < 0 || side < 0 || side > 1) return DML_ERR_ARG;
  *count = static_cast<int>(e->comps[m][side].size());
  return 0;
}

int dml__eda_get_comp(int edaid, int side, int index, dml_eda_comp_struc **comp) {
  return dml__eda_get_comp_by_mode(edaid, side, DML_EDA_MODE_DEFAULT, index, comp);
}

int dml__eda_get_comp_by_mode(int edaid, int side, int mode, int index, dml_eda_comp_struc **comp) {
  if (!comp) return DML_ERR_ARG;
  *comp = nullptr;
  EDA_OR_RETURN(e, edaid);
  comp_store *c = comp_at(e, side, mode, index, &st_);
  if (!c) return st_;
  // Every change to a component's toeprints, properties or descriptions
  // publishes it at once, so the record is read as it lies: a walk over the
  // components touches only their own fields.
  *comp = &c->pub;
  return 0;
}

// Fills comps with pointers to the stored records of a run of components. The run must lie wholly
// inside the list, otherwise nothing is written; a count of 0 allows a null comps.
int dml__eda_get_comps_by_mode(int edaid, int side, int mode, int first, int count, dml_eda_comp_struc **comps) {
  if ((!comps && count > 0) || count < 0) return DML_ERR_ARG;
  EDA_OR_RETURN(e, edaid);
  int m = mode_store(mode);
  if (m < 0 || side < 0 || side > 1) return DML_ERR_ARG;
  auto &v = e->comps[m][side];
  // The sum is taken in size_t so that two large arguments cannot overflow an int. With 10
  // components, first 8 and count 2 pass, while count 3 fails.
  if (first < 0 || (size_t)first + (size_t)count > v.size()) return DML_ERR_EDA_NUM;
  auto it = v.begin() + first;
  for (int i = 0; i < count; i++, ++it) comps[i] = &it->pub;
  return 0;
}

int dml__eda_get_placed_comp(int edaid, int side, int index, int comp_mode, dml_eda_comp_struc **comp) {
  return dml__eda_get_placed_comp_by_mode(edaid, side, DML_EDA_MODE_DEFAULT, index, comp_mode, comp);
}

// With placed_only set, an unplaced or inactive component gives status 0 and a null pointer, so
// callers must test the pointer as well as the status.
int dml__eda_get_placed_comp_by_mode(int edaid, int side, int mode, int index, int placed_only,
                                     dml_eda_comp_struc **comp) {
  GEN_TRY(dml__eda_get_comp_by_mode(edaid, side, mode, index, comp));
  if (placed_only && ((*comp)->flags & (DML_COMP_UNPLACED | DML_COMP_INACTIVE))) *comp = nullptr;
  return 0;
}

int dml__eda_find_comp(int edaid, int side, const char *name, int *index) {
  return dml__eda_find_comp_by_mode(edaid, side, DML_EDA_MODE_DEFAULT, name, index);
}

namespace {
// The first component of a side named by pool offset `offset`, through the
// side's index; -1 when the index does not know it.
int indexed_comp(eda_data *e, int m, int s, int offset) {
  const auto &v = e->comps[m][s];
  eda_data::comp_index &x = e->comp_idx[m][s];
  // The second pass is reached when the first one finds an entry whose component no longer has
  // that name; it rebuilds the index and looks once more.
  for (int pass = 0; pass < 2; pass++) {
    if (x.count != v.size() || pass == 1) {
      x.by_name.clear();
      // Filled from the back so that the lowest index is written last and wins: components 2 and 5
      // with one name give 2.
      for (size_t i = v.size(); i-- > 0;) x.by_name[v[i].pub.name] = static_cast<int>(i);
      x.count = v.size();
    }
    auto it = x.by_name.find(offset);
    if (it == x.by_name.end()) return -1;
    if (it->second < static_cast<int>(v.size()) && v[static_cast<size_t>(it->second)].pub.name == offset)
      return it->second;
    // A record renamed in place since the index was built: build it again.
  }
  return -1;
}
} // namespace

// Side 2 searches both sides, side 0 first; the result does not tell which side matched. A name
// that is not found gives index -1 with status 0.
int dml__eda_find_comp_by_mode(int edaid, int side, int mode, const char *name, int *index) {
  if (!name || !index) return DML_ERR_ARG;
  *index = -1;
  EDA_OR_RETURN(e, edaid);
  int m = mode_store(mode);
  if (m < 0 || side < 0 || side > 2) return DML_ERR_ARG;
  int offset = e->names.find(name);
  // Every name of a component is a name of the pool: a name the pool does
  // not hold names no component.
  if (offset < 0) return 0;
  for (int s = (side == 2 ? 0 : side); s <= (side == 2 ? 1 : side); s++) {
    int i = indexed_comp(e, m, s, offset);
    if (i >= 0) {
      *index = i;
      return 0;
    }
  }
  return 0;
}

// For components arg is the side, with 2 meaning both; packages and nets ignore it. Those two are
// compared text by text with case, and the first match wins. Not finding the name is no error: the
// index stays -1.
int dml__eda_find_by_name(int edaid, int kind, const char *name, int arg, int *index) {
  if (!name || !index) return DML_ERR_ARG;
  *index = -1;
  EDA_OR_RETURN(e, edaid);
  if (kind == DML_EDA_KIND_COMP) return dml__eda_find_comp(edaid, arg, name, index);
  if (kind == DML_EDA_KIND_PKG) {
    for (size_t i = 0; i < e->pkgs.size(); i++) {
      const char *n = e->names.get(e->pkgs[i].name);
      if (n && std::strcmp(n, name) == 0) {
        *index = static_cast<int>(i);
        break;
      }
    }
    return 0;
  }
  if (kind == DML_EDA_KIND_NET) {
    for (size_t i = 0; i < e->nets.size(); i++) {
      const char *n = e->names.get(e->nets[i].name);
      if (n && std::strcmp(n, name) == 0) {
        *index = static_cast<int>(i);
        break;
      }
    }
    return 0;
  }
  return DML_ERR_ARG;
}

int dml__eda_get_comp_refdes(int edaid, const dml_eda_comp_struc *comp, const char **refdes) {
  if (!comp || !refdes) return DML_ERR_ARG;
  return dml__eda_get_orig_name(edaid, comp->name, refdes);
}

int dml__eda_get_comp_part_number(int edaid, int side, int index, const dml_eda_comp_struc *comp,
                                  const char **part) {
  return dml__eda_get_comp_part_number_by_mode(edaid, side, index, comp, DML_EDA_MODE_DEFAULT, part);
}

// With comp given, side, index and mode are not used; they serve to look the component up when
// comp is null.
int dml__eda_get_comp_part_number_by_mode(int edaid, int side, int index, const dml_eda_comp_struc *comp,
                                          int mode, const char **part) {
  if (!part) return DML_ERR_ARG;
  *part = "";
  EDA_OR_RETURN(e, edaid);
  if (!comp) {
    comp_store *c = comp_at(e, side, mode, index, &st_);
    if (!c) return st_;
    comp = &c->pub;
  }
  const char *s = e->names.get(comp->part_name);
  if (s) *part = s;
  return 0;
}

int dml__eda_get_comp_pkg_name(int edaid, int side, int index, const char **pkg_name,
                               const char **rdk_pkg_name) {
  if (!pkg_name) return DML_ERR_ARG;
  *pkg_name = "";
  if (rdk_pkg_name) *rdk_pkg_name = "";
  EDA_OR_RETURN(e, edaid);
  comp_store *c = comp_at(e, side, DML_EDA_MODE_DEFAULT, index, &st_);
  if (!c) return st_;
  int p = c->pub.pkg_num;
  if (p >= 0 && p < static_cast<int>(e->pkgs.size())) {
    const char *s = e->names.get(e->pkgs[static_cast<size_t>(p)].name);
    if (s) *pkg_name = s;
  }
  if (rdk_pkg_name) {
    // The RDK name comes from the component at the same index of the RDK store. If there is none,
    // the text stays empty and the call still succeeds.
    comp_store *r = comp_at(e, side, DML_EDA_MODE_RDK, index, &st_);
    if (r && r->pub.pkg_num >= 0 && r->pub.pkg_num < static_cast<int>(e->pkgs.size())) {
      const char *s = e->names.get(e->pkgs[static_cast<size_t>(r->pub.pkg_num)].name);
      if (s) *rdk_pkg_name = s;
    }
  }
  return 0;
}

// Null means that no number is set, in contrast to the empty text of
// dml__eda_get_comp_part_number.
int dml__eda_get_comp_cpn(int edaid, int side, int index, const char **cpn) {
  if (!cpn) return DML_ERR_ARG;
  *cpn = nullptr;
  EDA_OR_RETURN(e, edaid);
  comp_store *c = comp_at(e, side, DML_EDA_MODE_DEFAULT, index, &st_);
  if (!c) return st_;
  if (c->pub.cpn >= 0) *cpn = e->names.get(c->pub.cpn);
  return 0;
}

int dml__eda_use_bom_info(void) { return 1; }

int dml__eda_get_comp_ext_info(int edaid, int side, int index, const char **cpn, const char **ipn,
                               const char **bom_pkg, const char **mpn, const char **vendor,
                               const char **rdk_mpn, const char **rdk_vendor, int *has_bom) {
  EDA_OR_RETURN(e, edaid);
  comp_store *c = comp_at(e, side, DML_EDA_MODE_DEFAULT, index, &st_);
  if (!c) return st_;
  // offs and outs run in parallel, so a field must hold the same place in both. An output the
  // caller does not want may be null; its field still counts towards has_bom.
  const int offs[7] = {c->pub.cpn, c->pub.ipn, c->pub.bom_pkg, c->pub.mpn,
                       c->pub.vendor, c->pub.rdk_mpn, c->pub.rdk_vendor};
  const char **outs[7] = {cpn, ipn, bom_pkg, mpn, vendor, rdk_mpn, rdk_vendor};
  int any = 0;
  for (int i = 0; i < 7; i++) {
    const char *s = offs[i] >= 0 ? e->names.get(offs[i]) : nullptr;
    if (s) any = 1;
    if (outs[i]) *outs[i] = s;
  }
  // Descriptions alone are enough to report BOM data.
  if (has_bom) *has_bom = any || !c->descs.empty();
  return 0;
}

// Replaces the seven fields together: a null argument unsets its field to -1, while an empty text
// is stored as offset 0.
int dml__eda_set_comp_ext_info(int edaid, int side, int index, const char *cpn, const char *ipn,
                               const char *bom_pkg, const char *mpn, const char *vendor,
                               const char *rdk_mpn, const char *rdk_vendor) {
  EDA_OR_RETURN(e, edaid);
  comp_store *c = comp_at(e, side, DML_EDA_MODE_DEFAULT, index, &st_);
  if (!c) return st_;
  const char *ins[7] = {cpn, ipn, bom_pkg, mpn, vendor, rdk_mpn, rdk_vendor};
  int *offs[7] = {&c->pub.cpn, &c->pub.ipn, &c->pub.bom_pkg, &c->pub.mpn,
                  &c->pub.vendor, &c->pub.rdk_mpn, &c->pub.rdk_vendor};
  for (int i = 0; i < 7; i++) *offs[i] = ins[i] ? e->names.add(ins[i]) : -1;
  // The number of components has not changed, so the index by_mpn must be made stale by hand: -1
  // matches no real total, and the next dml__eda_get_comp_vmpn_description rebuilds it.
  e->mpn_count = static_cast<size_t>(-1);
  e->publish();
  return 0;
}

int dml__eda_get_comp_description(int edaid, int side, int index, int max, const char **texts, int *count) {
  if (!count || max < 0 || (max > 0 && !texts)) return DML_ERR_ARG;
  *count = 0;
  EDA_OR_RETURN(e, edaid);
  comp_store *c = comp_at(e, side, DML_EDA_MODE_DEFAULT, index, &st_);
  if (!c) return st_;
  // The count ends as the number of texts written, not the number present, so a count equal to max
  // may mean that more exist.
  for (size_t i = 0; i < c->descs.size() && static_cast<int>(i) < max; i++) {
    texts[i] = e->names.get(c->descs[i]);
    (*count)++;
  }
  return 0;
}

int dml__eda_add_comp_description(int edaid, int side, int index, const char *text) {
  if (!text) return DML_ERR_ARG;
  EDA_OR_RETURN(e, edaid);
  comp_store *c = comp_at(e, side, DML_EDA_MODE_DEFAULT, index, &st_);
  if (!c) return st_;
  c->descs.push_back(e->names.add(text));
  // Both are needed: the component's descs may have moved, and so may the name pool behind
  // pub.names.
  c->publish();
  e->publish();
  return 0;
}

// Part descriptions: the descriptions of the components that carry the same
// vendor and manufacturer part number.
int dml__eda_get_comp_vmpn_description(int edaid, int side, int index, const char *vendor,
                                       const char *mpn, int max, const char **texts, int *count) {
  if (!count || max < 0 || (max > 0 && !texts)) return DML_ERR_ARG;
  *count = 0;
  EDA_OR_RETURN(e, edaid);
  comp_store *c = comp_at(e, side, DML_EDA_MODE_DEFAULT, index, &st_);
  if (!c) return st_;
  if (!mpn || !*mpn) return 0;
  // find is used and not add, so that a lookup does not grow the pool. A part number the pool does
  // not hold belongs to no component.
  int pooled = e->names.find(mpn);
  if (pooled < 0) return 0;
  size_t total = e->comps[0][0].size() + e->comps[0][1].size();
  // The index covers both sides of the default store and is rebuilt when their combined size
  // differs from the one it was built for.
  if (e->mpn_count != total) {
    e->by_mpn.clear();
    for (int s = 0; s < 2; s++)
      for (size_t i = 0; i < e->comps[0][s].size(); i++)
        if (e->comps[0][s][i].pub.mpn >= 0) e->by_mpn[e->comps[0][s][i].pub.mpn].push_back({s, static_cast<int>(i)});
    e->mpn_count = total;
  }
  auto it = e->by_mpn.find(pooled);
  if (it == e->by_mpn.end()) return 0;
  for (const auto &si : it->second) {
    const comp_store *o = &e->comps[0][si.first][static_cast<size_t>(si.second)];
    // A record can be changed in place after the index was built, so its part number is compared
    // again.
    if (o->pub.mpn != pooled) continue;
    const char *ov = e->names.get(o->pub.vendor);
    // With a null or empty vendor the part number alone decides.
    if (vendor && *vendor && (!ov || std::strcmp(ov, vendor) != 0)) continue;
    for (int d : o->descs) {
      if (*count >= max) return 0;
      texts[(*count)++] = e->names.get(d);
    }
    // The first matching component answers for the part, even when it has no descriptions; later
    // ones are not looked at.
    return 0;
  }
  return 0;
}

// A pin set on the component itself comes first; otherwise the names of the package's pins decide.
// Without a package the result stays -1 with status 0.
int dml__eda_get_comp_pin1(int edaid, int side, int mode, int index, int *pin) {
  if (!pin) return DML_ERR_ARG;
  *pin = -1;
  EDA_OR_RETURN(e, edaid);
  comp_store *c = comp_at(e, side, mode, index, &st_);
  if (!c) return st_;
  if (c->pub.pin1 >= 0) {
    *pin = c->pub.pin1;
    return 0;
  }
  if (c->pub.pkg_num < 0 || c->pub.pkg_num >= static_cast<int>(e->pkgs.size())) return 0;
  return dml__eda_get_pkg_pin1(edaid, c->pub.pkg_num, pin);
}

// label_mode 1 gives the part name, 2 the package name, 3 reference and part, and other values the
// reference. In mode 3 a component R12 with part 10K gives R12 10K. Missing names become empty
// texts, and the result is cut to size.
int dml__eda_get_comp_disp_name(int label_mode, int edaid, const dml_eda_comp_struc *comp, char *text,
                                int size) {
  if (!comp || !text || size < 1) return DML_ERR_ARG;
  text[0] = '\0';
  EDA_OR_RETURN(e, edaid);
  const char *ref = e->names.get(comp->name);
  const char *part = e->names.get(comp->part_name);
  const char *pkg = nullptr;
  if (comp->pkg_num >= 0 && comp->pkg_num < static_cast<int>(e->pkgs.size()))
    pkg = e->names.get(e->pkgs[static_cast<size_t>(comp->pkg_num)].name);
  ref = ref ? ref : "";
  part = part ? part : "";
  pkg = pkg ? pkg : "";
  switch (label_mode) {
  case 1: gen__str_strncpy(text, part, static_cast<size_t>(size)); break;
  case 2: gen__str_strncpy(text, pkg, static_cast<size_t>(size)); break;
  case 3: std::snprintf(text, static_cast<size_t>(size), "%s %s", ref, part); break;
  default: gen__str_strncpy(text, ref, static_cast<size_t>(size)); break;
  }
  return 0;
}

// Meant for a record made with new whose toeprints came from new[]. A record from
// dml__eda_get_comp lies inside its store and must not be passed here.
int dml__eda_free_comp(dml_eda_comp_struc *comp) {
  if (!comp) return 0;
  delete[] comp->toeprints;
  delete comp->attrs;
  delete comp;
  return 0;
}

int dml__eda_is_comp_active(int edaid, int side, int index, int *active) {
  EDA_OR_RETURN(e, edaid);
  comp_store *c = comp_at(e, side, DML_EDA_MODE_DEFAULT, index, &st_);
  if (!c) return st_;
  // Either flag is enough to make the component inactive.
  if (active) *active = (c->pub.flags & (DML_COMP_INACTIVE | DML_COMP_UNPLACED)) ? 0 : 1;
  return 0;
}

// The component's own flag decides first. With mech_mode set, a component also counts as
// mechanical when its package has no pin of another type, which includes a package without pins. A
// component without a package stays at 0.
int dml__eda_is_comp_mechanical(int edaid, int side, int index, int mech_mode, int *mechanical) {
  EDA_OR_RETURN(e, edaid);
  comp_store *c = comp_at(e, side, DML_EDA_MODE_DEFAULT, index, &st_);
  if (!c) return st_;
  int mech = (c->pub.flags & DML_COMP_MECHANICAL) ? 1 : 0;
  if (!mech && mech_mode) {
    int p = c->pub.pkg_num;
    if (p >= 0 && p < static_cast<int>(e->pkgs.size())) {
      bool electrical = false;
      for (const auto &pin : e->pkg_x[static_cast<size_t>(p)].pins)
        if (pin.etype != DML_PIN_ETYPE_MECHANICAL) electrical = true;
      mech = electrical ? 0 : 1;
    }
  }
  if (mechanical) *mechanical = mech;
  return 0;
}

int dml__eda_is_selected(int edaid, int side, int index, int *selected) {
  EDA_OR_RETURN(e, edaid);
  comp_store *c = comp_at(e, side, DML_EDA_MODE_DEFAULT, index, &st_);
  if (!c) return st_;
  if (selected) *selected = (c->pub.flags & DML_COMP_SELECTED) ? 1 : 0;
  return 0;
}

// ---- component attributes -----------------------------------------------------------------------
int dml__eda_get_attr(int edaid, int side, int index, int attr, dml_eda_attr_block_struc *block) {
  return dml__eda_get_attr_by_mode(edaid, side, DML_EDA_MODE_DEFAULT, index, attr, block);
}

int dml__eda_get_attr_by_mode(int edaid, int side, int mode, int index, int attr,
                              dml_eda_attr_block_struc *block) {
  if (!block) return DML_ERR_ARG;
  // Cleared before the entity is looked up, so a failed call leaves an empty block.
  block->num = 0;
  EDA_OR_RETURN(e, edaid);
  comp_store *c = comp_at(e, side, mode, index, &st_);
  if (!c) return st_;
  // A negative attr copies the whole block, another value just the entries with that number.
  if (const dml_eda_attr_block_struc *b = c->attrs.get())
    for (int i = 0; i < b->num; i++)
      if (attr < 0 || b->list[i].num == attr) block->list[block->num++] = b->list[i];
  return 0;
}

int dml__eda_set_attr(int edaid, int side, int index, const dml_eda_attr_struc *value) {
  return dml__eda_set_attr_by_mode(edaid, side, DML_EDA_MODE_DEFAULT, index, value);
}

// Overwrites the entry with the same number, or appends one while the block has room; a full block
// gives DML_ERR_EDA_NUM.
int dml__eda_set_attr_by_mode(int edaid, int side, int mode, int index, const dml_eda_attr_struc *value) {
  if (!value || value->num < 0) return DML_ERR_ARG;
  EDA_OR_RETURN(e, edaid);
  comp_store *c = comp_at(e, side, mode, index, &st_);
  if (!c) return st_;
  // Many components need no block, so it is made on first use. pub.attrs is set right here, which
  // saves a publish.
  if (!c->attrs) {
    c->attrs = std::make_unique<dml_eda_attr_block_struc>();   // empty
    c->pub.attrs = c->attrs.get();
  }
  dml_eda_attr_block_struc &b = *c->attrs;
  for (int i = 0; i < b.num; i++)
    if (b.list[i].num == value->num) {
      b.list[i] = *value;
      return 0;
    }
  if (b.num >= DML_EDA_MAX_ATTRS) return DML_ERR_EDA_NUM;
  b.list[b.num++] = *value;
  // Keeps the user counts of dml__eda_any_comp_attr_by_mode in step once they have been built; the
  // overwrite above returns earlier because it changes no count. comp_at has accepted the mode, so
  // the index is not -1.
  eda_data::comp_index &x = e->comp_idx[mode_store(mode)][side];
  if (x.attrs_valid) x.attr_users[value->num]++;
  return 0;
}

// Answers from a count of users per attribute number. The counts are built by the first question
// and again after attrs_valid has been reset, so most calls do not walk the components.
int dml__eda_any_comp_attr_by_mode(int edaid, int side, int mode, int attr, int *found) {
  if (!found) return DML_ERR_ARG;
  *found = 0;
  EDA_OR_RETURN(e, edaid);
  int m = mode_store(mode);
  if (m < 0 || side < 0 || side > 1) return DML_ERR_ARG;
  eda_data::comp_index &x = e->comp_idx[m][side];
  if (!x.attrs_valid) {
    x.attr_users.clear();
    for (const auto &c : e->comps[m][side])
      if (const dml_eda_attr_block_struc *b = c.attrs.get())
        for (int i = 0; i < b->num; i++) x.attr_users[b->list[i].num]++;
    x.attrs_valid = true;
  }
  auto it = x.attr_users.find(attr);
  *found = it != x.attr_users.end() && it->second > 0;
  return 0;
}

// A negative attr deletes the component's attributes altogether.
int dml__eda_del_attr(int edaid, int side, int index, int attr) {
  EDA_OR_RETURN(e, edaid);
  comp_store *c = comp_at(e, side, DML_EDA_MODE_DEFAULT, index, &st_);
  if (!c) return st_;
  if (!c->attrs) return 0;
  dml_eda_attr_block_struc &b = *c->attrs;
  // Compacts the list in place: numbers 4, 7 and 9 with attr 7 leave 4 and 9, and n ends as 2. The
  // block stays allocated even when it becomes empty.
  int n = 0;
  for (int i = 0; i < b.num; i++)
    if (attr >= 0 && b.list[i].num != attr) b.list[n++] = b.list[i];
  // The counts are dropped rather than reduced, and the next question rebuilds them. Nothing is
  // dropped when no entry matched.
  if (n != b.num) e->comp_idx[0][side].attrs_valid = false;
  b.num = n;
  return 0;
}

int dml__eda_is_comp_attr(int edaid, int side, int mode, int index, int attr, int *own) {
  if (!own) return DML_ERR_ARG;
  *own = 0;
  EDA_OR_RETURN(e, edaid);
  comp_store *c = comp_at(e, side, mode, index, &st_);
  if (!c) return st_;
  if (const dml_eda_attr_block_struc *b = c->attrs.get())
    for (int i = 0; i < b->num; i++)
      if (b->list[i].num == attr) *own = 1;
  return 0;
}

// An id of -1 means that there is nothing to release. Otherwise the entity stays and its data are
// replaced with empty ones.
int dml__eda_destroy_rdk2cad_out_data2(int out_edaid) {
  if (out_edaid == -1) return 0;
  int st = 0;
  if (!get(out_edaid, &st)) return st;
  forget(out_edaid);
  return 0;
}

} // extern "C"

namespace dml_eda_model {
// Sets the flag by the same check as dml__eda_complete, but builds no fid index and reports no
// error: data that fail are just marked incomplete, and an entity that cannot be had is left
// alone.
void mark_loaded(int edaid) {
  int st = 0;
  eda_data *e = get(edaid, &st);
  if (!e) return;
  e->publish();
  e->pub.complete = eda_check(e) == 0;
}
} // namespace dml_eda_model
