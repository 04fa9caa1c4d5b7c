// Rout-chain services of the feature store: the rout data of one feature
// (chain, compensation, feed, speed) and its place in its chain. Reading
// and writing rout programs is the NC readers' and writers' business.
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

} // extern "C"
