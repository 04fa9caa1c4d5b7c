// Rout-chain services of the feature store: the rout data of one feature
// (chain, compensation, feed, speed), its place in its chain, and putting
// chains in the order a source gives. Reading and writing rout programs is
// the NC readers' and writers' business.
#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "dml/dml_feat_int.h"
#include "gen/gen.h"

using namespace dmlf;

namespace {

// The integer value of attribute num on feature ind; 0 when not carried.
int int_value(const lstore &s, int ind, int num) {
  if (num < 0) return 0;
  auto it = s.attrs.find(ind);
  if (it == s.attrs.end()) return 0;
  for (const auto &a : it->second)
    if (a.num == num) return a.ival;
  return 0;
}

// Serials of one layer's chain elements, counted once per state of the
// database: a writer asks for every element of a layer in turn.
struct serial_cache {
  int lyr = -1;
  const lstore *store = nullptr;
  uint64_t version = 0;
  size_t size = 0;
  std::vector<int> serial;   // by feature index; 0 for features without a chain
};

const std::vector<int> &serials(int lyr, const lstore &s, int chain_num) {
  static serial_cache c;
  if (c.lyr == lyr && c.store == &s && c.version == g_change && c.size == s.recs.size()) return c.serial;
  c.lyr = lyr;
  c.store = &s;
  c.version = g_change;
  c.size = s.recs.size();
  c.serial.assign(s.recs.size(), 0);
  std::unordered_map<int, int> next;   // chain -> elements seen so far
  for (size_t i = 0; i < s.recs.size(); i++) {
    if (rec_deleted(s.recs[i]) || !(s.recs[i].flags & F_HAS_ATTR)) continue;
    int chain = int_value(s, static_cast<int>(i), chain_num);
    if (chain != 0) c.serial[i] = next[chain]++;
  }
  return c.serial;
}

} // namespace

extern "C" {

int dml__rout_get_serial(int lyr, int ind, dml_rout_chain_struc *chain, int *serial) {
  if (!GEN_PTR_OK(chain) || !GEN_PTR_OK(serial)) return DML_ERR_ARG;
  *chain = dml_rout_chain_struc{0, 0, 0, 0};
  *serial = 0;
  lstore *s = store(lyr, true);
  if (!s) return store_fail(lyr);
  if (ind < 0 || static_cast<size_t>(ind) >= s->recs.size() || rec_deleted(s->recs[ind])) return DML_ERR_NOT_FOUND;
  if (!(s->recs[ind].flags & F_HAS_ATTR)) return 0;
  int nums[4] = {-1, -1, -1, -1};
  const char *names[4] = {".rout_chain", ".comp", ".feed", ".speed"};
  for (int k = 0; k < 4; k++)
    if (dml__atr_num(lyr, names[k], DML_ATR_CLASS_FEATURE, &nums[k]) != 0) nums[k] = -1;
  chain->chain = int_value(*s, ind, nums[0]);
  chain->comp = int_value(*s, ind, nums[1]);
  chain->feed = int_value(*s, ind, nums[2]);
  chain->speed = int_value(*s, ind, nums[3]);
  if (chain->chain != 0) *serial = serials(lyr, *s, nums[0])[static_cast<size_t>(ind)];
  return 0;
}

int dml__rout_rearange_image_ind(int lyr, const dml_rout_chain_list_struc *list) {
  if (!GEN_PTR_OK(list) || list->num < 0 || (list->num > 0 && !GEN_PTR_OK(list->elems))) return DML_ERR_ARG;
  lstore *s = store(lyr, true);
  if (!s) return store_fail(lyr);
  if (list->num == 0) return 0;
  const size_t n = s->recs.size();
  std::vector<char> listed(n, 0);
  for (int k = 0; k < list->num; k++) {
    int ind = list->elems[k].ind;
    if (ind < 0 || static_cast<size_t>(ind) >= n || rec_deleted(s->recs[ind])) return DML_ERR_NOT_FOUND;
    if (listed[ind]) return DML_ERR_ARG;
    listed[ind] = 1;
  }
  // each chain's elements in list order, then the places they hold
  std::unordered_map<int, std::vector<const dml_rout_elem_struc *>> chains;
  for (int k = 0; k < list->num; k++) chains[list->elems[k].chain].push_back(&list->elems[k]);
  std::vector<int> order(n);
  for (size_t i = 0; i < n; i++) order[i] = static_cast<int>(i);
  bool moved = false;
  for (auto &[chain, elems] : chains) {
    std::vector<int> places;
    places.reserve(elems.size());
    for (const dml_rout_elem_struc *e : elems) places.push_back(e->ind);
    std::sort(places.begin(), places.end());
    std::stable_sort(elems.begin(), elems.end(),
                     [](const dml_rout_elem_struc *a, const dml_rout_elem_struc *b) { return a->order < b->order; });
    for (size_t k = 0; k < elems.size(); k++) {
      order[static_cast<size_t>(places[k])] = elems[k]->ind;
      moved = moved || places[k] != elems[k]->ind;
    }
  }
  if (!moved) return 0;   // already in order: the layer is not changed
  return dml__f_reorder(lyr, order.data(), static_cast<int>(n));
}

} // extern "C"
