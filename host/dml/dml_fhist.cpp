// Histograms of features: by kind and symbol (layers and traversals), by
// D-code and by tool, the symbols a layer uses, and the polarity sort of a
// layer into runs of one polarity. The traversal itself is in dml_ftravel.cpp.
#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "dml/dml_feat_int.h"
#include "gen/gen.h"

using namespace dmlf;

namespace {
// Entries are copied as raw bytes, so T must be a plain struct. An empty list gives a null array
// and still succeeds.
template <class T> int out_array(const std::vector<T> &v, T **out, int *count) {
  *out = nullptr;
  *count = static_cast<int>(v.size());
  if (v.empty()) return 0;
  *out = static_cast<T *>(gen__mem_malloc(v.size() * sizeof(T), 1, __FILE__, __LINE__));
  if (!*out) { *count = 0; return DML_ERR_ARG; }
  std::memcpy(static_cast<void *>(*out), v.data(), v.size() * sizeof(T));
  return 0;
}

// Surfaces and texts carry no symbol; the histograms skip them or give them -1 for symbol and
// symbol type.
bool has_symbol(unsigned type) { return type == DML_F_TYPE_LINE || type == DML_F_TYPE_PAD || type == DML_F_TYPE_ARC; }

// D-code records of the given layers.
int dcode_hist(const int *lyrs, int n, int mode, dml_dcode_hist_struc **hist, int *num) {
  // The map is ordered, so the entries come out by rising D-code.
  std::map<int, dml_dcode_hist_struc> m;
  for (int k = 0; k < n; k++) {
    lstore *s = store(lyrs[k], true);
    if (!s) return store_fail(lyrs[k]);
    for (const auto &r : s->recs) {
      if (rec_deleted(r) || !has_symbol(rec_type(r))) continue;
      // The code sits in bits 17 to 28 and ranges from 0 to 4095; 0 means that the feature has
      // none and is passed over below.
      int dcode = static_cast<int>((r.flags >> 17) & 0xfffu);
      if (dcode <= 0) continue;
      unsigned st = (r.flags >> 4) & 3u;
      // A round symbol of size 0 marks a D-code that has no symbol assigned yet. Mode 1 keeps just
      // these features.
      bool undefined = st == DML_F_SYM_ROUND && r.sym == 0;
      if (mode == 1 && !undefined) continue;
      auto &e = m[dcode];
      // The first feature counted for a D-code decides its symbol; later ones with another symbol
      // raise the count but do not change the entry.
      if (e.count == 0) {
        e.dcode = dcode;
        e.assigned = undefined ? 0 : 1;
        e.sym_type = undefined ? -1 : static_cast<int>(st);
        e.sym = undefined ? -1 : r.sym;
      }
      e.count++;
    }
  }
  std::vector<dml_dcode_hist_struc> v;
  for (auto &[k, e] : m) v.push_back(e);
  return out_array(v, hist, num);
}

struct count_state {
  // The map finds an entry by type, symbol type and symbol, while order remembers when each key
  // was first met, which is the order of the result.
  std::map<std::tuple<int, int, int>, dml_ftravel_hist_struc> recs;
  std::vector<std::tuple<int, int, int>> order;
  int units;
  int names;
  // the record of the last feature: runs of one kind and symbol skip the map
  std::tuple<int, int, int> last_key{-2, -2, -2};
  dml_ftravel_hist_struc *last = nullptr;
};

int count_cb(dml_feat_struc *f, const mat_trans_struc *, int, void *ud) {
  auto *c = static_cast<count_state *>(ud);
  int type = static_cast<int>(f->flags.type);
  int st = has_symbol(f->flags.type) ? static_cast<int>(f->flags.sym_type) : -1;
  int sym = st >= 0 ? f->sym : -1;
  auto key = std::make_tuple(type, st, sym);
  if (c->last && key == c->last_key) {
    c->last->count++;
    return 0;
  }
  auto it = c->recs.find(key);
  if (it == c->recs.end()) {
    dml_ftravel_hist_struc r{};
    r.type = type;
    r.sym_type = st;
    r.sym = sym;
    // The name is made once per distinct key, when its entry is created, and not for each feature.
    if (c->names && st >= 0) dml__fsym_fsym2name(r.sym_name, c->units, st, sym);
    it = c->recs.emplace(key, r).first;
    c->order.push_back(key);
  }
  it->second.count++;
  c->last_key = key;
  c->last = &it->second;   // map nodes stay where they are
  return 0;
}

struct fsym_state {
  std::vector<dml_fsym_hist_struc> v;
  // Positions are kept instead of pointers because v may move its entries as it grows.
  std::unordered_map<uint64_t, size_t> idx;   // (sym, sym_type, orient, mirror) -> entry in v
};

int fsym_cb(dml_feat_struc *f, const mat_trans_struc *, int lyr, void *ud) {
  auto *c = static_cast<fsym_state *>(ud);
  if (!has_symbol(f->flags.type)) return 0;
  // Lines and arcs get 0 for both, so all uses of one symbol by them share an entry, also with
  // pads that are neither turned nor mirrored.
  int orient = f->flags.type == DML_F_TYPE_PAD ? static_cast<int>(f->flags.orient) : 0;
  int mirror = f->flags.type == DML_F_TYPE_PAD ? static_cast<int>(f->flags.mirror) : 0;
  // The symbol fills the upper 32 bits, its type starts at bit 8, the orient at bit 4 and the
  // mirror at bit 0. Symbol 5 of type 1 with orient 2 and mirror 1 gives 0x500000121.
  uint64_t key = static_cast<uint64_t>(static_cast<uint32_t>(f->sym)) << 32 |
                 static_cast<uint64_t>(f->flags.sym_type) << 8 | static_cast<uint64_t>(orient) << 4 |
                 static_cast<uint64_t>(mirror);
  auto it = c->idx.find(key);
  if (it == c->idx.end()) {
    dml_fsym_hist_struc e{};
    e.sym_type = f->flags.sym_type;
    e.sym = f->sym;
    e.orient = orient;
    e.mirror = mirror;
    it = c->idx.emplace(key, c->v.size()).first;
    c->v.push_back(e);
  }
  dml_fsym_hist_struc &e = c->v[it->second];
  e.count++;
  // One such feature marks the whole entry, after which the lookup is skipped. A failed lookup
  // leaves the mark unset and does not stop the count.
  if (!e.smd && f->ind >= 0 && f->flags.has_attr) {   // .smd is an attribute
    int smd = 0;
    if (dml__fatr_f_is_smd(lyr, f->ind, &smd) == 0 && smd) e.smd = 1;
  }
  return 0;
}
} // namespace

extern "C" {

// On entry *hist must be null or an array from the gen__mem functions, because it is reallocated.
// If a layer cannot be read, the caller's array and counts stay as they were. A layer listed twice
// is counted twice.
int dml__f_hist(const int *lyrs, int num_lyrs, int, int, int, dml_fhist_struc **hist, int *num, int *num_alloc) {
  if (!GEN_PTR_OK(hist) || !GEN_PTR_OK(num)) return DML_ERR_ARG;
  if (num_lyrs < 0 || (num_lyrs > 0 && !GEN_PTR_OK(lyrs))) return DML_ERR_ARG;
  // The map leads to positions in v, so the result keeps the order in which the kinds were first
  // met.
  std::map<std::tuple<int, int, int>, size_t> idx;
  std::vector<dml_fhist_struc> v;
  for (int k = 0; k < num_lyrs; k++) {
    lstore *s = store(lyrs[k], true);
    if (!s) return store_fail(lyrs[k]);
    for (const auto &r : s->recs) {
      if (rec_deleted(r)) continue;
      int type = static_cast<int>(rec_type(r));
      int st = has_symbol(rec_type(r)) ? static_cast<int>((r.flags >> 4) & 3u) : -1;
      int sym = st >= 0 ? r.sym : -1;
      auto key = std::make_tuple(type, st, sym);
      auto it = idx.find(key);
      if (it == idx.end()) {
        dml_fhist_struc e{};
        e.type = type;
        e.sym_type = st;
        e.sym = sym;
        it = idx.emplace(key, v.size()).first;
        v.push_back(e);
      }
      v[it->second].count++;
    }
  }
  // the caller's array is reallocated to hold the entries
  size_t bytes = (v.empty() ? 1 : v.size()) * sizeof(dml_fhist_struc);
  auto *arr = static_cast<dml_fhist_struc *>(gen__mem_realloc(*hist, bytes, 1, __FILE__, __LINE__));
  if (!arr) return DML_ERR_ARG;
  if (!v.empty()) std::memcpy(arr, v.data(), v.size() * sizeof(dml_fhist_struc));
  *hist = arr;
  *num = static_cast<int>(v.size());
  // Room for one entry is kept even when there are none, so this can be 1 while the count is 0.
  if (num_alloc) *num_alloc = v.empty() ? 1 : static_cast<int>(v.size());
  return 0;
}

// No filter state is held here, so there is nothing to clear.
int dml__f_filter_reset(void) { return 0; }

int dml__f_udcode_hist(int lyr, int mode, dml_dcode_hist_struc **hist, int *num) {
  if (!GEN_PTR_OK(hist) || !GEN_PTR_OK(num)) return DML_ERR_ARG;
  return dcode_hist(&lyr, 1, mode, hist, num);
}

int dml__f_udcode_hist_multi(const int *lyrs, int num_lyrs, int mode, dml_dcode_hist_struc **hist, int *num) {
  if (!GEN_PTR_OK(hist) || !GEN_PTR_OK(num) || num_lyrs < 0 || (num_lyrs && !GEN_PTR_OK(lyrs))) return DML_ERR_ARG;
  return dcode_hist(lyrs, num_lyrs, mode, hist, num);
}

// The tool number uses the same bits as the D-code, but here tool 0 gets an entry too. The size is
// the symbol number of the first feature met with that tool.
int dml__f_tcode_hist(int lyr, dml_tcode_hist_struc **hist, int *num) {
  if (!GEN_PTR_OK(hist) || !GEN_PTR_OK(num)) return DML_ERR_ARG;
  *hist = nullptr;
  *num = 0;
  lstore *s = store(lyr, true);
  if (!s) return store_fail(lyr);
  std::map<int, dml_tcode_hist_struc> m;
  for (const auto &r : s->recs) {
    if (rec_deleted(r) || !has_symbol(rec_type(r))) continue;
    int tool = static_cast<int>((r.flags >> 17) & 0xfffu);
    auto &e = m[tool];
    if (e.count == 0) { e.tool = tool; e.size = r.sym; }
    e.count++;
  }
  std::vector<dml_tcode_hist_struc> v;
  for (auto &[k, e] : m) v.push_back(e);
  return out_array(v, hist, num);
}

int dml__ftravel_hist(int ent, int break_sr, const mat_trans_struc *t, int mode, const int *inds, int num_inds,
                      int units, dml_ftravel_hist_struc **recs, int *count, int comp_mode, const int *comp, int,
                      int, int names) {
  if (!GEN_PTR_OK(recs) || !GEN_PTR_OK(count)) return DML_ERR_ARG;
  *recs = nullptr;
  *count = 0;
  count_state c;
  c.units = units;
  c.names = names;
  dml_ftravel_struc p{};
  p.break_sr = break_sr ? 1 : 0;
  p.mode = mode;
  p.inds = inds;
  p.num_inds = num_inds;
  p.comp_mode = comp_mode;
  // The whole of p.comp is filled, so comp must hold at least as many entries as that array.
  if (comp_mode && GEN_PTR_OK(comp)) std::memcpy(p.comp, comp, sizeof p.comp);
  p.callback = count_cb;
  p.udata = &c;
  // The callback fills c during this call; on an error the partial counts are dropped and the
  // caller keeps a null array and a zero count.
  if (int s = dml__ftravel(ent, &p, t)) return s;
  std::vector<dml_ftravel_hist_struc> v;
  for (auto &k : c.order) v.push_back(c.recs[k]);
  return out_array(v, recs, count);
}

int dml__ftravel_fsym_hist(int ent, int break_sr, const mat_trans_struc *t, dml_fsym_hist_struc **entries,
                           int *count, int comp_mode, const int *comp, int, int) {
  if (!GEN_PTR_OK(entries) || !GEN_PTR_OK(count)) return DML_ERR_ARG;
  *entries = nullptr;
  *count = 0;
  fsym_state c;
  dml_ftravel_struc p{};
  p.break_sr = break_sr ? 1 : 0;
  p.comp_mode = comp_mode;
  if (comp_mode && GEN_PTR_OK(comp)) std::memcpy(p.comp, comp, sizeof p.comp);
  p.callback = fsym_cb;
  p.udata = &c;
  if (int s = dml__ftravel(ent, &p, t)) return s;
  return out_array(c.v, entries, count);
}

// The source layer is left alone and the result goes to a new temporary layer. A return of 0 with
// *sorted at -1 means that no sorted layer was made: there is no negative feature, or the layer's
// parent is not a step.
int dml__lpol_sort(int lyr, int, int, int start, int, int, int, int, int *sorted, int *second) {
  if (!GEN_PTR_OK(sorted)) return DML_ERR_ARG;
  *sorted = -1;
  // This output stays at -1, since one layer takes the runs of both polarities.
  if (second) *second = -1;
  lstore *s = store(lyr, true);
  if (!s) return store_fail(lyr);
  bool any_neg = false;
  for (const auto &r : s->recs)
    if (!rec_deleted(r) && ((r.flags >> 6) & 1u)) { any_neg = true; break; }
  if (!any_neg) return 0;
  int step = dml_table[lyr].parent;
  if (!dml_id_ok(step, DML_ENT_TYPE_STP)) return 0;
  // runs: each feature goes into the first run of its polarity after the
  // last run holding an overlapping feature of the other polarity
  struct run { int pol; std::vector<int> feats; std::vector<mat_limits_struc> boxes; };
  // Drawing the runs one after another must look like the stored order. Take positive A, negative
  // B over A, then positive C: if C is clear of B it joins A in the first run, but if it overlaps
  // B it needs a third run.
  std::vector<run> runs;
  // the search is quadratic at worst: past a budget of box tests the rest of
  // the features keep their order (always a correct drawing order)
  long long budget = 200000000;
  bool in_order = false;
  for (size_t i = 0; i < s->recs.size(); i++) {
    const frec &r = s->recs[i];
    if (rec_deleted(r)) continue;
    dml_feat_struc f;
    rec_to_feat(*s, r, static_cast<int>(i), &f, true);
    mat_limits_struc b;
    if (feat_limits(&f, &b, true)) continue;
    int pol = f.flags.polarity;
    int last = -1;
    // in order: only the last run may take the feature
    if (in_order) last = runs.empty() ? -1 : static_cast<int>(runs.size()) - 2;
    // Going backwards, the first hit is the last run that holds the feature back. Runs of its own
    // polarity are skipped, because features of one polarity can change places freely.
    for (int k = static_cast<int>(runs.size()) - 1; k >= 0 && last < 0; k--) {
      if (runs[k].pol == pol) continue;
      // The whole run is charged before its boxes are tested, even if an early hit ends the test.
      budget -= static_cast<long long>(runs[k].boxes.size());
      // Boxes that merely touch count as overlapping, which can cost an extra run but keeps the
      // order correct.
      for (const auto &o : runs[k].boxes)
        if (o.xmin <= b.xmax && b.xmin <= o.xmax && o.ymin <= b.ymax && b.ymin <= o.ymax) { last = k; break; }
    }
    // The feature that uses up the budget is itself placed in order, whatever its search had
    // found.
    if (budget < 0 && !in_order) {
      in_order = true;
      last = runs.empty() ? -1 : static_cast<int>(runs.size()) - 2;
    }
    int target = -1;
    for (size_t k = static_cast<size_t>(last + 1); k < runs.size(); k++)
      if (runs[k].pol == pol) { target = static_cast<int>(k); break; }
    if (target < 0) {
      // When the first feature is negative, an empty positive run goes in front so that later
      // positive features clear of the negatives can still be drawn first. If it stays empty, it
      // adds nothing to the result.
      if (runs.empty() && pol == 1 && start == 1) runs.push_back({0, {}, {}});   // positive runs first
      runs.push_back({pol, {}, {}});
      target = static_cast<int>(runs.size()) - 1;
    }
    runs[target].feats.push_back(static_cast<int>(i));
    runs[target].boxes.push_back(b);
  }
  int tmp = -1;
  if (int st = dml__data_open_temp_layer(step, &tmp)) return st;
  lstore *dst = store(tmp, true);
  for (const auto &rn : runs)
    for (int i : rn.feats) {
      dml_feat_struc f;
      // Both stores are looked up again around each add instead of relying on pointers taken
      // before it.
      s = store(lyr, true);
      rec_to_feat(*s, s->recs[i], i, &f, true);
      int ind = -1;
      if (int st = dml__f_add(tmp, &f, &ind, 0)) return st;
      dst = store(tmp, true);
      // Attributes are filed by feature index, so they move from the old index i to the new index
      // ind, and the new record needs its flag set to match.
      auto it = s->attrs.find(i);
      if (it != s->attrs.end()) {
        dst->attrs[ind] = it->second;
        dst->recs[ind].flags |= F_HAS_ATTR;
        // The text pool and its id map are copied together so that they keep agreeing with each
        // other and with the copied attributes.
        dst->texts = s->texts;
        dst->text_ids = s->text_ids;
      }
    }
  *sorted = tmp;
  return 0;
}
}
