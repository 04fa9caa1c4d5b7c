// IPC-2581 reader: non-standard attribute lists and their values on features and
// components; the step's nets, pin-to-net keys, subnets and toeprints; LogicalNet,
// PhyNet and PhyNetPoint; the bill of materials (Bom, BomHeader, BomItem, refDes).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>
#include <algorithm>

#include "dml/dml.h"
#include "dml/dml_bom.h"
#include "dml/dml_eda.h"
#include "gen/gen.h"
#include "ipc2581/tav_i2581_int.h"
#include "ipc2581/tav_2581_names.h"

namespace {

// Reference designators of the BomItem being read.
struct refdes_entry {
  // Heap copy made by add_refdes and owned by this entry. It is released when the next item
  // starts, when the item ends or when the whole state is freed.
  char *name;
  // 1 for a designator that is listed but not populated, 0 otherwise.
  unsigned char no_pop;
};
struct bom_item_state {
  // A handle of 0 or less means the attribute was absent, which lets i2581_end_bom_item pick a
  // fallback instead of an empty text.
  int cpn, quantity, ipn, description, package;   // attribute handles
  refdes_entry *rds;
  // num entries of rds are in use and max are allocated. Between items only num goes back to 0, so
  // the array is reused.
  int num, max;
  int bom_name;                                    // handle of the Bom's name
  // Borrowed text that is not freed here. It is null when the first refDes gave no packageRef.
  const char *first_rd_package;                    // packageRef of the first refDes
} bom;

// The result is never null: an absent handle and a failed look-up both give "". A caller that must
// tell absent from empty tests the handle itself.
const char *slot_text(int handle) {
  char *text = nullptr;
  if (handle > 0 && i2581_get_attr_str(handle, &text) == 0 && text) return text;
  return "";
}

// Adds twice the present size, at least min and at most a million entries, so the array triples:
// with min 10 it goes 0, 10, 30, 90. The caller's pointer and max change only after the
// reallocation is checked, so a failure leaves both as they were.
int grow(void **array, int *max, size_t size, int min, int fail_status) {
  int add = *max * 2;
  if (add < min) add = min;
  if (add > 1000000) add = 1000000;
  void *_new_buf = gen__mem_realloc(*array, size * static_cast<size_t>(*max + add), 1, __FILE__, __LINE__);
  GEN_CHECK(((uintptr_t)(_new_buf) > 1000), fail_status);
  *array = _new_buf;
  *max += add;
  return 0;
}

// Where a batch of attribute values goes: a feature of a layer, or a component.
struct attr_sink {
  // Used only when comp is false; for a component sink lyr is set to -1.
  int lyr, index;          // feature target
  bool comp;               // component target (side, index in the EDA data)
  int side, mode;
};

// A layer takes the batch in one call, while a component takes its values one at a time. A failure
// part way leaves the earlier values of a component set.
int flush(const attr_sink &sink, const dml_fatr_struc *batch, int n) {
  if (n == 0) return 0;
  if (!sink.comp) return dml__fatr_set_valid_f(sink.lyr, batch, n, sink.index, 0, 0);
  int edaid = global_state.local_state->edaid;
  for (int i = 0; i < n; i++) {
    dml_eda_attr_struc v;
    v.num = batch[i].num;
    v.ival = batch[i].ival;
    // The default and CAD modes go through the plain setter; another mode has to be named in the
    // call.
    if (sink.mode == DML_EDA_MODE_DEFAULT || sink.mode == DML_EDA_MODE_CAD)
      GEN_TRY(dml__eda_set_attr(edaid, sink.side, sink.index, &v));
    else
      GEN_TRY(dml__eda_set_attr_by_mode(edaid, sink.side, sink.mode, sink.index, &v));
  }
  return 0;
}

int remove_attr(const attr_sink &sink, int num) {
  if (!sink.comp) return dml__fatr_del_f(sink.lyr, num, sink.index);
  return dml__eda_del_attr(global_state.local_state->edaid, sink.side, sink.index, num);
}

// Texts of component attributes live in the component layer of the side.
int text_index(const attr_sink &sink, const char *text, int *index) {
  // For text attributes the stored value is an index into a text table, and the index only has
  // meaning in the table of the place that holds the attribute.
  if (!sink.comp) return dml__fatr_txt2ind(sink.lyr, text, index);
  int lyr = -1;
  GEN_TRY(dml__eda_get_lyr_by_mode(global_state.local_state->edaid, sink.side, sink.mode, &lyr));
  // A side without a component layer keeps its texts in the name store of the EDA data instead.
  if (lyr != -1) return dml__fatr_txt2ind(lyr, text, index);
  return dml__eda_add_name(global_state.local_state->edaid, text, index);
}

// Numbers of the attribute definitions by class and name, looked up once per translation: a Set
// hands the same attributes to each of its features.
struct atr_lookup {
  // The status is kept with the number, so a name that has no definition is also looked up only
  // once.
  int status, num;
};
struct atr_cache_struc {
  std::unordered_map<std::string, atr_lookup> map;
} atr_cache;

// Returns the status of the first look-up each time it is asked again. The step is not part of the
// key, so numbers are taken to hold for every step until i2581_reset_attr_cache is called.
int attr_number(int stpid, const char *name, int attr_class, int *num) {
  // The class goes first because one name may be defined in several classes: class 2 and name
  // "abc" give "2:abc".
  std::string key = std::to_string(attr_class) + ":" + name;
  auto it = atr_cache.map.find(key);
  if (it == atr_cache.map.end()) {
    atr_lookup l{0, -1};
    l.status = dml__atr_num(stpid, name, attr_class, &l.num);
    it = atr_cache.map.emplace(key, l).first;
  }
  *num = it->second.num;
  return it->second.status;
}

// The pairs of list converted and handed over in batches of 100.
int set_attrs(const attr_sink &sink, const i2581_attr_list_struc *list, int attr_class, const char *owner) {
  // The batch is emptied when a further value finds it full, and once more at the end: 250 values
  // go out as 100, 100 and 50.
  dml_fatr_struc batch[100];
  int n = 0;
  int stpid = global_state.local_state->stpid;
  for (int i = 0; i < list->num; i++) {
    const i2581_attr_pair_struc &pair = list->pairs[i];
    int num = -1;
    int s = attr_number(stpid, pair.name, attr_class, &num);
    // An undefined attribute does not stop the import. The pair is skipped, with a warning only in
    // debug mode; other look-up errors end the call.
    if (s == DML_ATR_ERR_NOT_DEFINED) {
      if (i2581_debug) gen__log_write_severity("WARNING", GEN_MSG("tav_i2581", 5737, "Warning: No attr '%s' for %s"), pair.name, owner);
      continue;
    }
    if (s) return gen__log_status_check(s, __FILE__, __LINE__);
    const atr_elem *def = nullptr;
    GEN_TRY(dml__atr_num2attr(global_state.jobid, num, &def));
    GEN_CHECK(GEN_PTR_OK(def), I2581_ERR_INTERNAL);
    const char *text = pair.value ? pair.value : "";
    // Only the first letter counts: "n" or "N" means no, and anything else means yes. An attribute
    // given without a value is therefore set.
    if (def->type == DML_ATR_BOOLEAN) text = (text[0] == 'n' || text[0] == 'N') ? "no" : "yes";
    dml_atr_val_struc value;
    std::memset(&value, 0, sizeof value);
    if (dml__atr_str2val(global_state.jobid, num, text, &value) != 0) {
      // A value the attribute cannot take is left out rather than stored as 0.
      gen__log_write_severity("WARNING", GEN_MSG("tav_i2581", 5769, "Warning: value '%s' for attribute '%s' is illegal"), text,
                              pair.name);
      continue;
    }
    // Flushing comes before batch[n] is touched, so n is at most 99 when it is used as an index.
    if (n == 100) {
      GEN_TRY(flush(sink, batch, n));
      n = 0;
    }
    dml_fatr_struc &pv = batch[n];
    pv.num = num;
    pv.ival = 0;
    int st = 0;
    switch (def->type) {
    case DML_ATR_BOOLEAN:
      // A false boolean is stored as the absence of the attribute, so it is removed from the
      // target at once and does not enter the batch.
      if (!value.val.i) {
        st = remove_attr(sink, num);
        // Cancels the n++ at the end of the loop, so the next pair reuses this slot.
        n--;   // the pair is not set
      } else {
        pv.ival = 1;
      }
      break;
    case DML_ATR_TEXT:
      // The value becomes the index of its text. The converted text is preferred, and the text
      // from the document serves when the conversion gave none.
      st = text_index(sink, value.text ? value.text : text, &pv.ival);
      break;
    case DML_ATR_OPTION:
    case DML_ATR_INT:
      pv.ival = value.val.i;
      break;
    case DML_ATR_FLOAT:
      pv.fval = value.val.f;
      break;
    default:
      st = gen__log_internal("def->type is a known attribute type", __FILE__, __LINE__, I2581_ERR_INTERNAL);
    }
    // Must come after the switch, which still reads value.text, and before the status check, so
    // that the value is released on the error path too.
    dml__atr_val_free(global_state.jobid, &value);
    if (st) return gen__log_status_check(st, __FILE__, __LINE__);
    n++;
  }
  // Hands over what is left. With n at 0, as after an empty list or one whose pairs were all
  // skipped, flush does nothing.
  return flush(sink, batch, n);
}

// Subnet keys of the four kinds.
int format_subnet_key(int kind, int net, const char *refdes, const char *pin, int x, int y, char *key,
                      size_t size) {
  // The key decides what shares a subnet. Pin 3 of U1 gives "T U1.3" whatever its net, and a via
  // on net 7 at 100, 200 gives "V 7 100 200", so a second via there finds the same subnet.
  switch (kind) {
  case EDA_SUBNET_TOEPRINT:
    std::snprintf(key, size, "T %s.%s", refdes ? refdes : "", pin ? pin : "");
    return 0;
  case EDA_SUBNET_VIA:
    std::snprintf(key, size, "V %d %d %d", net, x, y);
    return 0;
  case EDA_SUBNET_TRACE:
    // The current trace number is part of the key: calls made while it stays the same share one
    // subnet per net.
    std::snprintf(key, size, "T %d %d", net, global_state.trace_num);
    return 0;
  case EDA_SUBNET_PLANE:
    // The counter moves on with each call, so within a step's counting every plane gets a new key
    // and thus a subnet of its own. Calling this just to look at a key would use up a number.
    std::snprintf(key, size, "P %d %d", net, global_state.local_state->plane_num++);
    return 0;
  default:
    return gen__log_internal("kind >= 0 && kind <= 3", __FILE__, __LINE__, I2581_ERR_INTERNAL);
  }
}

} // namespace

// ============================================================================================
// Attribute lists
// ============================================================================================

int i2581_reset_attr_cache(void) {
  atr_cache.map.clear();
  return 0;
}

// Copies both texts, so the caller keeps its own. A null name or value is stored as "". A name
// longer than I2581_NAME_LEN is logged and cut, and the pair is still added.
int i2581_attr_list_add(i2581_attr_list_struc *list, const char *name, const char *value) {
  GEN_CHECK(GEN_PTR_OK(list), I2581_ERR_INTERNAL);
  if (list->num >= list->max)
    GEN_TRY(grow(reinterpret_cast<void **>(&list->pairs), &list->max, sizeof(i2581_attr_pair_struc), 10,
                 I2581_ERR_ALLOC));
  i2581_attr_pair_struc &p = list->pairs[list->num];
  std::memset(&p, 0, sizeof p);
  if (name && std::strlen(name) > I2581_NAME_LEN)
    gen__log_internal("strlen(name) <= 64", __FILE__, __LINE__, I2581_ERR_INTERNAL);
  gen__str_ncpy(p.name, name ? name : "", I2581_NAME_LEN);
  p.name[I2581_NAME_LEN] = '\0';
  p.value = gen__str_dup_fn(value ? value : "", __FILE__, __LINE__);
  GEN_CHECK(((uintptr_t)(p.value) > 1000), I2581_ERR_ALLOC);
  // Counted only once the value has been copied, so i2581_attr_list_free never meets a half-made
  // pair.
  list->num++;
  return 0;
}

// Frees the values in either case. Without with_array the pairs array and its max stay, ready for
// the list to be filled again. A null list is accepted.
int i2581_attr_list_free(i2581_attr_list_struc *list, int with_array) {
  if (!list) return 0;
  for (int i = 0; i < list->num; i++) gen__mem_free(list->pairs[i].value, 1, __FILE__, __LINE__);
  list->num = 0;
  if (with_array) {
    gen__mem_free(list->pairs, 1, __FILE__, __LINE__);
    list->pairs = nullptr;
    list->max = 0;
  }
  return 0;
}

// For features only: target is the layer and index the feature on it. Components go through
// i2581_apply_comp_attrs.
int i2581_set_attrs(int target, int index, const i2581_attr_list_struc *list, int attr_class, const char *owner) {
  GEN_CHECK(GEN_PTR_OK(list), I2581_ERR_INTERNAL);
  attr_sink sink{target, index, false, 0, 0};
  return set_attrs(sink, list, attr_class, owner);
}

// ============================================================================================
// Nets, subnets and toeprints
// ============================================================================================

int i2581_get_net(const char *name, int *netid) {
  // Finds the net by name or makes it, and records a new one in ls->nets so that the next call
  // with that name returns the same number. A null name counts as "", which is a net name like any
  // other here.
  GEN_CHECK(GEN_PTR_OK(netid), I2581_ERR_INTERNAL);
  *netid = -1;
  i2581_local_state_struc *ls = global_state.local_state;
  GEN_CHECK(GEN_PTR_OK(ls) && ls->nets, I2581_ERR_INTERNAL);
  if (!name) name = "";
  int found = 0;
  GEN_TRY(gen__sort_tfind(ls->nets, name, netid, &found));
  if (found) return 0;
  GEN_TRY(dml__eda_add_net_and_name(ls->edaid, netid, ls->netid, name, nullptr));
  return gen__sort_tadd(ls->nets, name, *netid);
}

// Finds the subnet by its key or makes it. Type, component, side and toeprint are written only
// when it is made; a subnet that is found comes back unchanged.
int i2581_get_subnet(int net, int kind, int comp_index, int side, const char *pin, int toeprint, int x, int y,
                     int *subnet, const char *refdes) {
  GEN_CHECK(GEN_PTR_OK(subnet), I2581_ERR_INTERNAL);
  i2581_local_state_struc *ls = global_state.local_state;
  // Done before the key is built, so that things without a net are keyed by the real number of
  // "$none$" and not by -1.
  if (net == -1) GEN_TRY(i2581_get_net("$none$", &net));
  char key[2 * I2581_PADPIN_LEN + 64];
  GEN_TRY(format_subnet_key(kind, net, refdes, pin, x, y, key, sizeof key));
  int found = 0;
  GEN_TRY(gen__sort_tfind(ls->subnets, key, subnet, &found));
  if (found) return 0;
  dml_eda_subnet_struc *rec = nullptr;
  GEN_TRY(dml__eda_add_subnet(ls->edaid, net, &rec, subnet));
  GEN_TRY(gen__sort_tadd(ls->subnets, key, *subnet));
  rec->type = kind;
  // Only a toeprint subnet points back to a component pin; for the other kinds these arguments go
  // unused.
  if (kind == EDA_SUBNET_TOEPRINT) {
    rec->comp_num = comp_index;
    rec->side = side;
    rec->toeprint_num = toeprint;
  }
  return 0;
}

int i2581_add_comp_toeprints(int comp) {
  i2581_local_state_struc *ls = global_state.local_state;
  // comp is an index into ls->comps. The EDA data knows the same component by its side and
  // comp_index, and the two numberings must not be mixed.
  GEN_CHECK(comp >= 0 && comp < ls->num_comps, I2581_ERR_INTERNAL);
  const i2581_comp_struc &c = ls->comps[comp];
  return dml__eda_add_comp_toeprints(ls->edaid, c.side, c.comp_index);
}

namespace {
// Pins that no LogicalNet names, by pin key, each with its (component, toeprint)
// places: they wait for the net of a Set that holds a pad naming them, or take
// "$none$" at the step's end.
std::unordered_map<std::string, std::vector<std::pair<int, int>>> unnamed_pins;

// Gives "refdes.pin", for example "U1.3", and the bare pin name through pin.
// i2581_start_logical_net_pin builds its keys the same way, and the two must stay alike or no pin
// would find its net.
std::string pin_key(const i2581_comp_struc &c, const dml_eda_comp_struc *rec, int k, std::string *pin) {
  // A copy: a net made later adds to the name store and may move its texts.
  const char *stored = dml__eda_name(global_state.local_state->edaid, rec->toeprints[k].name);
  *pin = stored ? stored : "";   // a name outside the store keys as ""
  return std::string(c.refdes ? c.refdes : "") + "." + *pin;
}

// Puts toeprint k of component comp into net (its toeprint subnet found or made).
int join_net(int comp, int k, int net) {
  i2581_local_state_struc *ls = global_state.local_state;
  const i2581_comp_struc &c = ls->comps[comp];
  dml_eda_comp_struc *rec = nullptr;
  GEN_TRY(dml__eda_get_comp(ls->edaid, c.side, c.comp_index, &rec));
  GEN_CHECK(k >= 0 && k < rec->num_toeprints, I2581_ERR_INTERNAL);
  std::string pin;
  pin_key(c, rec, k, &pin);
  int subnet = -1;
  // The position is passed as 0, 0 because the key of a toeprint subnet does not use it.
  GEN_TRY(i2581_get_subnet(net, EDA_SUBNET_TOEPRINT, c.comp_index, c.side, pin.c_str(), k, 0, 0, &subnet, c.refdes));
  GEN_TRY(dml__eda_get_comp(ls->edaid, c.side, c.comp_index, &rec));   // the record may have moved
  rec->toeprints[k].net_num = net;
  rec->toeprints[k].subnet_num = subnet;
  return 0;
}

// Enters the pin key with net and puts every toeprint waiting under it there.
int settle_pin(std::string key, int net) {   // a copy: the entry goes
  // A key that is not waiting is no error: the pin already has its net, or no component has it.
  auto it = unnamed_pins.find(key);
  if (it == unnamed_pins.end()) return 0;
  // The places are taken out before the entry is erased, since erasing destroys the vector that
  // the loop below walks through.
  std::vector<std::pair<int, int>> places = std::move(it->second);
  unnamed_pins.erase(it);
  // From now on the pin counts as named: a later i2581_build_comp_subnets that meets the same key
  // joins this net directly instead of waiting.
  GEN_TRY(gen__sort_tadd(global_state.local_state->net_pins, key.c_str(), net));
  for (const auto &[comp, k] : places) GEN_TRY(join_net(comp, k, net));
  return 0;
}
} // namespace

// Needs the LogicalNets to have filled net_pins. A toeprint whose key is there joins its net now;
// the others are put in unnamed_pins for i2581_claim_pad_pin or i2581_settle_unnamed_pins.
int i2581_build_comp_subnets(int comp) {
  i2581_local_state_struc *ls = global_state.local_state;
  GEN_CHECK(comp >= 0 && comp < ls->num_comps, I2581_ERR_INTERNAL);
  const i2581_comp_struc &c = ls->comps[comp];
  dml_eda_comp_struc *rec = nullptr;
  GEN_TRY(dml__eda_get_comp(ls->edaid, c.side, c.comp_index, &rec));
  for (int k = 0; k < rec->num_toeprints; k++) {
    std::string pin;
    std::string key = pin_key(c, rec, k, &pin);
    int net = -1, found = 0;
    GEN_TRY(gen__sort_tfind(ls->net_pins, key.c_str(), &net, &found));
    if (!found) {
      // Keeps comp, the index in ls->comps that join_net expects, and not c.comp_index. Several
      // toeprints with the same key collect in one entry and later get the same net.
      unnamed_pins[key].emplace_back(comp, k);
      continue;
    }
    GEN_TRY(join_net(comp, k, net));
    // join_net may add a net subnet and move the records, so rec is fetched again before the loop
    // reads it.
    GEN_TRY(dml__eda_get_comp(ls->edaid, c.side, c.comp_index, &rec));
  }
  return 0;
}

// Gives a waiting pin the net of the pad that names it. waiting is set to 1 only when the pin
// waits and the pad has no real net to offer; the pin then stays in the list for a later pad.
int i2581_claim_pad_pin(const char *key, int net, int *waiting) {
  *waiting = 0;
  auto it = unnamed_pins.find(key ? key : "");
  if (it == unnamed_pins.end()) return 0;
  int none = -1, found = 0;
  // Looks "$none$" up without making it, unlike i2581_get_net, so that asking here does not add a
  // net to the step.
  gen__sort_tfind(global_state.local_state->nets, "$none$", &none, &found);
  if (net == -1 || (found && net == none)) {
    *waiting = 1;
    return 0;
  }
  // it->first lives in the entry that settle_pin erases, which is why that function takes the key
  // by value.
  return settle_pin(it->first, net);
}

int i2581_settle_unnamed_pins(void) {
  // Returning here keeps a step whose pins all have nets from getting a "$none$" net through this
  // call.
  if (unnamed_pins.empty()) return 0;
  // In component and pin order, so that "$none$" and its subnets come out the same every time.
  std::vector<std::pair<std::pair<int, int>, std::string>> order;
  // The map has no fixed order, so each key is sorted by the first place that waited under it. A
  // place belongs to one key only, so there are no ties.
  for (const auto &[key, places] : unnamed_pins) order.push_back({places.front(), key});
  std::sort(order.begin(), order.end());
  int net = -1;
  GEN_TRY(i2581_get_net("$none$", &net));
  for (const auto &entry : order) GEN_TRY(settle_pin(entry.second, net));
  return 0;
}

namespace {
// Components of the step by designator (indexes of local_state's array), made
// at the first look-up after components were added.
std::unordered_map<std::string, int> comp_by_refdes;
} // namespace

// Both maps hold indexes into one step's comps and must be emptied before another step is read.
// The designator map would otherwise pass for current if the next step had as many components.
void i2581_forget_unnamed_pins(void) {
  unnamed_pins.clear();
  comp_by_refdes.clear();
}

// Finds the pin of refdes that lies at x, y and writes its key. No match is not an error: the call
// returns 0 and key stays "", which is what the caller has to test.
int i2581_pin_at(const char *refdes, int x, int y, char *key, size_t size) {
  *key = '\0';
  i2581_local_state_struc *ls = global_state.local_state;
  if (!refdes || !*refdes || ls->edaid < 1) return 0;
  // A differing count shows that components were added since the map was made, and it is then
  // built anew.
  if (comp_by_refdes.size() != static_cast<size_t>(ls->num_comps)) {
    comp_by_refdes.clear();
    // try_emplace keeps the first entry, so of two components with the same designator the one
    // with the lower index is found.
    for (int i = 0; i < ls->num_comps; i++) comp_by_refdes.try_emplace(ls->comps[i].refdes ? ls->comps[i].refdes : "", i);
  }
  auto it = comp_by_refdes.find(refdes);
  if (it == comp_by_refdes.end()) return 0;
  const i2581_comp_struc &c = ls->comps[it->second];
  dml_eda_comp_struc *rec = nullptr;
  GEN_TRY(dml__eda_get_comp(ls->edaid, c.side, c.comp_index, &rec));
  // The nearest toeprint within a mil: documents round positions to a thousandth of an inch.
  const double near = GEN_DB_PER_INCH / 1000.0;
  int best = -1;
  double best_d = 0;
  for (int k = 0; k < rec->num_toeprints; k++) {
    double d = std::hypot(static_cast<double>(rec->toeprints[k].x) - x, static_cast<double>(rec->toeprints[k].y) - y);
    // The limit itself still counts as a hit, and of two toeprints at equal distance the first one
    // wins.
    if (d <= near && (best < 0 || d < best_d)) best = k, best_d = d;
  }
  if (best < 0) return 0;
  std::string pin;
  std::string k = pin_key(c, rec, best, &pin);
  // A key that does not fit with its end mark is not cut, since a shortened key could name another
  // pin. The result is then "" as for no match.
  if (k.size() < size) std::memcpy(key, k.c_str(), k.size() + 1);
  return 0;
}

// Compares the designators of every bill of materials of the step with the components in CAD mode.
// A mismatch only gives a warning, so the components must be in the EDA data before this runs.
int i2581_check_bom_designators(void) {
  i2581_local_state_struc *ls = global_state.local_state;
  char **names = nullptr;
  int count = 0;
  GEN_TRY(dml__data_list(ls->stpid, DML_ENT_TYPE_BOM, 0, 0, 0, &names, &count));
  // Shared by all the bills, so a designator missing from several of them is reported once.
  std::unordered_map<std::string, bool> warned;
  int status = 0;
  for (int i = 0; i < count && status == 0; i++) {
    int exists = 0, bomid = 0;
    dml_bom_struc *bom = nullptr;
    // Errors are collected in status rather than returned at once, because the list of names has
    // to be freed after the loop.
    status = dml__data_exists(DML_ENT_TYPE_BOM, names[i], ls->stpid, 0, &exists, &bomid);
    if (status == 0 && exists) status = dml__bom_get(bomid, &bom);
    for (int r = 0; status == 0 && bom && r < bom->num_rds; r++) {
      const char *rd = dml__bom_text(bomid, bom->rds[r].name);
      if (!rd || !*rd || warned.count(rd)) continue;
      int comp = -1;
      status = dml__eda_find_comp_by_mode(ls->edaid, DML_EDA_SIDE_BOTH, DML_EDA_MODE_CAD, rd, &comp);
      if (status == 0 && comp < 0) {
        warned[rd] = true;
        gen__log_write_severity("WARNING",
                                GEN_MSG("tav_i2581", 9401, "Reference designator %s of the BOM matches no component"), rd);
      }
    }
  }
  gen__str_list_text_free(names, count);
  return gen__log_status_check(status, __FILE__, __LINE__);
}

// mode selects which record of the component takes the attributes; its own number there, rec->num,
// becomes the target index.
int i2581_apply_comp_attrs(int mode, int comp) {
  i2581_local_state_struc *ls = global_state.local_state;
  GEN_CHECK(comp >= 0 && comp < ls->num_comps, I2581_ERR_INTERNAL);
  const i2581_comp_struc &c = ls->comps[comp];
  if (c.attrs.num == 0) return 0;
  dml_eda_comp_struc *rec = nullptr;
  GEN_TRY(dml__eda_get_comp_by_mode(ls->edaid, c.side, mode, c.comp_index, &rec));
  // Component attributes live with the component record of the EDA data.
  attr_sink sink{-1, rec->num, true, c.side, mode};
  return set_attrs(sink, &c.attrs, DML_ATR_CLASS_COMP, "component");
}

// ============================================================================================
// LogicalNet, PhyNet, PhyNetPoint
// ============================================================================================

int i2581_start_logical_net(void) {
  // set_net stays in force for the pins that follow, which i2581_start_logical_net_pin enters
  // under it.
  GEN_TRY(i2581_get_net(slot_text(global_state.attr_buf.name), &global_state.set_net));
  // Clears the component and pin handles, so that values left from earlier elements are not taken
  // for a pin of this net.
  global_state.attr_buf.slot1 = global_state.attr_buf.slot2 = 0;
  return 0;
}

// Enters one pin under the current net. A missing component or pin name is logged and skipped,
// while a pin claimed by two different nets stops the reading.
int i2581_start_logical_net_pin(void) {
  const i2581_attr_buf_struc &b = global_state.attr_buf;
  const char *net = "";
  // The net name is fetched only for the messages below; if it cannot be had they show an empty
  // name.
  if (global_state.set_net >= 0) {
    dml_eda_net_struc *n = nullptr;
    if (dml__eda_get_net(global_state.local_state->edaid, global_state.set_net, &n) == 0 && n)
      net = dml__eda_name(global_state.local_state->edaid, n->name) ? dml__eda_name(global_state.local_state->edaid, n->name) : "";
  }
  if (b.slot1 <= 0) {
    gen__log_write_severity("ERROR", GEN_MSG("tav_i2581", 5995, "Error: No component name for LogicalNet %s "), net);
    return 0;
  }
  if (b.slot2 <= 0) {
    gen__log_write_severity("ERROR", GEN_MSG("tav_i2581", 6006, "Error: No pin name for LogicalNet %s "), net);
    return 0;
  }
  std::string key = std::string(slot_text(b.slot1)) + "." + slot_text(b.slot2);
  i2581_local_state_struc *ls = global_state.local_state;
  int old = -1, found = 0;
  GEN_TRY(gen__sort_tfind(ls->net_pins, key.c_str(), &old, &found));
  if (found) {
    // Naming a pin twice in the same net is harmless and adds nothing.
    if (old != global_state.set_net) {
      gen__log_write_severity("ERROR", GEN_MSG("tav_i2581", 6018, "Error: Pin %s appears in two nets"), key.c_str());
      return I2581_ERR_INPUT;
    }
    return 0;
  }
  return gen__sort_tadd(ls->net_pins, key.c_str(), global_state.set_net);
}

int i2581_start_phy_net(void) {
  return i2581_get_net(slot_text(global_state.attr_buf.name), &global_state.set_net);
}

// Only checks that both coordinates are present and finite numbers; the values themselves are not
// kept.
int i2581_start_phy_net_point(void) {
  const i2581_attr_buf_struc &b = global_state.attr_buf;
  double v = 0;
  int valid = 0;
  GEN_TRY(i2581_read_attr_double(b.x, &v, &valid));
  if (!valid || !std::isfinite(v)) {
    gen__log_write_severity("ERROR", GEN_MSG("tav_i2581", 9359, "Illegal PhyNetPoint x coord"));
    return I2581_ERR_INPUT;
  }
  GEN_TRY(i2581_read_attr_double(b.y, &v, &valid));
  if (!valid || !std::isfinite(v)) {
    gen__log_write_severity("ERROR", GEN_MSG("tav_i2581", 9366, "Illegal PhyNetPoint y coord"));
    return I2581_ERR_INPUT;
  }
  return 0;
}

// ============================================================================================
// Bill of materials
// ============================================================================================

int i2581_free_bom_state(void) {
  // The names go before the array that holds them. The memset then leaves null pointers and zero
  // counts, so a second call finds no names to free.
  for (int i = 0; i < bom.num; i++) gen__mem_free(bom.rds[i].name, 1, __FILE__, __LINE__);
  gen__mem_free(bom.rds, 1, __FILE__, __LINE__);
  std::memset(&bom, 0, sizeof bom);
  return 0;
}

int i2581_start_bom(void) {
  i2581_free_bom_state();
  i2581_attr_buf_struc &b = global_state.attr_buf;
  bom.bom_name = b.name;
  // Clears the slots that the header and the items read, so that an attribute absent there shows
  // as 0 and not as an older value.
  b.slot1 = b.slot2 = b.slot3 = b.slot4 = b.slot5 = b.slot6 = b.slot7 = 0;
  return 0;
}

// Finds or makes the step and its bill of materials, then stores the bill's id in local_state,
// where i2581_end_bom_item picks it up. Items can therefore only follow a header.
int i2581_end_bom_header(void) {
  const i2581_attr_buf_struc &b = global_state.attr_buf;
  char step[I2581_NAME_LEN + 1];
  // A header that names no step (a document of a BOM alone) is for its assembly.
  gen__str_ncpy(step, slot_text(b.slot1 > 0 || b.slot4 <= 0 ? b.slot1 : b.slot4), I2581_NAME_LEN);
  step[I2581_NAME_LEN] = '\0';
  GEN_TRY(i2581_check_entity_name(step));
  const char *revision = slot_text(b.slot2), *affecting = slot_text(b.slot3);
  int stpid = -1;
  GEN_TRY(i2581_find_or_create_step(step, 1, &stpid));
  char name[I2581_NAME_LEN + 1];
  gen__str_ncpy(name, slot_text(bom.bom_name), I2581_NAME_LEN);
  name[I2581_NAME_LEN] = '\0';
  GEN_TRY(i2581_check_entity_name(name));
  int found = 0, bomid = -1;
  GEN_TRY(dml__data_exists(DML_ENT_TYPE_BOM, name, stpid, 0, &found, &bomid));
  // An existing bill is opened under its old id and later marked as updated; a new one gets its id
  // here and is marked as created.
  if (!found || bomid <= 0) GEN_TRY(dml__data_open(DML_ENT_TYPE_BOM, name, stpid, 0, &bomid));
  dml_bom_struc *rec = nullptr;
  GEN_TRY(dml__bom_get(bomid, &rec));
  int is_read = 1;
  dml_prop_struc rp[] = {{"is_read", &is_read}};
  GEN_TRY(dml__data_setv(bomid, rp, 1));
  if (found) {
    GEN_TRY(dml__data_change_update(bomid));
  } else {
    GEN_TRY(dml__data_change_create(bomid));
  }
  i2581_local_state_struc *ls = global_state.local_state;
  ls->bomid = bomid;
  gen__str_ncpy(ls->stp_name, step, I2581_NAME_LEN);
  ls->stp_name[I2581_NAME_LEN] = '\0';
  int effect = -1;
  dml_prop_struc ep[] = {{"effect_bomid", &effect}};
  GEN_TRY(dml__data_getv(stpid, ep, 1));
  // The first bill read for a step becomes its effective one. A later bill takes over only when
  // its affecting attribute says TRUE.
  if (effect == -1 || gen__str_cmp_nc(affecting, "TRUE") == 0) {
    effect = bomid;
    GEN_TRY(dml__data_setv(stpid, ep, 1));
  }
  return dml__bom_add_header(bomid, "", 0, 0, revision, 0, 0);
}

int i2581_start_bom_item(void) {
  i2581_attr_buf_struc &b = global_state.attr_buf;
  // Drops designators left from an item that did not reach its end, so they cannot be added to
  // this one.
  for (int i = 0; i < bom.num; i++) gen__mem_free(bom.rds[i].name, 1, __FILE__, __LINE__);
  bom.num = 0;
  bom.cpn = b.slot1;
  bom.quantity = b.slot2;
  bom.ipn = b.slot3;
  bom.description = b.slot4;
  bom.package = b.slot5;
  bom.first_rd_package = nullptr;
  // The handles are saved above, so the slots can be cleared. slot5 matters most: a refDes reads
  // its own packageRef from it and would otherwise pick up the item's package.
  b.slot1 = b.slot2 = b.slot3 = b.slot4 = b.slot5 = 0;
  return 0;
}

namespace {
int add_refdes(const char *name, unsigned char no_pop) {
  if (bom.num >= bom.max)
    GEN_TRY(grow(reinterpret_cast<void **>(&bom.rds), &bom.max, sizeof(refdes_entry), 10, I2581_ERR_INTERNAL));
  refdes_entry &e = bom.rds[bom.num];
  e.name = gen__str_dup_fn(name, __FILE__, __LINE__);
  GEN_CHECK(((uintptr_t)(e.name) > 1000), I2581_ERR_INTERNAL);
  e.no_pop = no_pop;
  // Raised last, so a failed copy leaves no entry for the clean-up loops to free.
  bom.num++;
  return 0;
}
} // namespace

// Only the first refDes can supply the fallback package; if it has none, later ones are not asked.
// A designator is marked as not populated only for the text FALSE, so an absent attribute means
// populated.
int i2581_start_refdes(void) {
  const i2581_attr_buf_struc &b = global_state.attr_buf;
  if (bom.num == 0 && b.slot5 > 0) bom.first_rd_package = slot_text(b.slot5);
  return add_refdes(slot_text(b.slot6), gen__str_cmp_nc(slot_text(b.slot7), "FALSE") == 0 ? 1 : 0);
}

// A designator that no component of the document carries: the schema lets a
// RefDes name only a Component, so such designators travel as textual
// characteristics of their item (see the writer).
int i2581_start_bom_textual(void) {
  // A characteristic with another name, or with an empty value, adds no designator and is no
  // error.
  i2581_attr_buf_struc &b = global_state.attr_buf;
  const char *name = slot_text(b.slot8), *value = slot_text(b.slot9);
  int status = 0;
  if (*value && std::strcmp(name, I2581_UNPLACED_REFDES) == 0) status = add_refdes(value, 0);
  else if (*value && std::strcmp(name, I2581_UNPLACED_REFDES_NO_POP) == 0) status = add_refdes(value, 1);
  // Cleared so that the next characteristic does not inherit a name or value it lacks.
  b.slot8 = b.slot9 = 0;
  return status;
}

// Writes the gathered item: one entry per designator, then the part itself, all under the same
// cpn. The package falls back to that of the first refDes, and then to "".
int i2581_end_bom_item(void) {
  int bomid = global_state.local_state->bomid;
  if (bomid <= 0) {   // an item before any BomHeader has no bill of materials to go to
    gen__log_write_severity(5, "Tag '%s' does not have all required attributes", "BomHeader");
    return I2581_ERR_INPUT;
  }
  // Revision A items have no OEMDesignNumberRef: their internal part number names them.
  const char *cpn = bom.cpn > 0 ? slot_text(bom.cpn) : slot_text(bom.ipn);
  const char *ipn = slot_text(bom.ipn), *desc = slot_text(bom.description);
  const char *pkg = bom.package > 0 ? slot_text(bom.package) : (bom.first_rd_package ? bom.first_rd_package : "");
  for (int i = 0; i < bom.num; i++)
    GEN_TRY(dml__bom_add_rd_cpn(bomid, bom.rds[i].name, "", 0, cpn, "", 0, bom.rds[i].no_pop));
  // Without a usable quantity attribute the number of designators stands in for it.
  double quantity = bom.num;
  if (bom.quantity > 0) {
    double q = 0;
    int valid = 0;
    GEN_TRY(i2581_read_attr_double(bom.quantity, &q, &valid));
    // Rounds to the nearest whole number, halves away from zero: 2.5 gives floor(3.0) = 3, and
    // -2.5 gives -floor(3.0) = -3.
    if (valid && std::isfinite(q)) quantity = q < 0 ? -std::floor(-q + 0.5) : std::floor(q + 0.5);
  }
  const char *descs[1] = {desc};
  GEN_TRY(dml__bom_add_cp(bomid, cpn, "", 0, pkg, "", 0, ipn, "", 0, descs, 0, 0, bom.description > 0 ? 1 : 0,
                          quantity, 0, 0, 0));
  // The names are released only after both kinds of entry are written. If a call above fails they
  // stay in bom, and the next item or i2581_free_bom_state frees them.
  for (int i = 0; i < bom.num; i++) gen__mem_free(bom.rds[i].name, 1, __FILE__, __LINE__);
  bom.num = 0;
  return 0;
}
