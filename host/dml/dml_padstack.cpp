// Padstacks for one output: construction from the toeprint and via subnets of
// the EDA data, the padstack of a subnet, and the walks by pad, layer and
// padstack. Pad symbols and symmetry are judged in dml_padstack_sym.cpp.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dml/dml_eda_model.h"
#include "gen/gen.h"

using namespace dml_eda_model;

#define EDA_OR_RETURN(e, edaid)                                                 \
  int st_ = 0;                                                                  \
  eda_data *e = get(edaid, &st_);                                               \
  if (!e) return st_

namespace dml_eda_model {
// The identity of a pad on layer lyr, for telling stacks apart, and the
// symmetry of a finished stack (dml_padstack_sym.cpp).
pad_identity pad_identity_of(eda_data *e, const dml_eda_fid_struc &fid, int lyr, int by_symbol, pad_angles &angles);
void judge_symmetry(eda_data *e, dml_padstack_struc &ps, const std::vector<dml_padstack_pad_struc> &pads);
int fid_position(eda_data *e, const dml_eda_fid_struc &fid, int *x, int *y);
int fid_drill(eda_data *e, const dml_eda_fid_struc &fid, int *diameter, dml_padstack_limits_struc *box);
// Between start and stop each pad's feature is read once per stack.
void pad_memo_start();
void pad_memo_stop();
} // namespace dml_eda_model

namespace {
// Position of a subnet: a toeprint's, else its hole's, else its first feature's.
bool subnet_position(eda_data *e, const dml_eda_subnet_struc &s, const fid_vector &fids,
                     int *x, int *y) {
  if (s.type == EDA_SUBNET_TOEPRINT) {
    int st = 0;
    comp_store *c = comp_at(e, s.side, DML_EDA_MODE_DEFAULT, s.comp_num, &st);
    if (c && s.toeprint_num >= 0 && s.toeprint_num < static_cast<int>(c->tps.size())) {
      *x = c->tps[static_cast<size_t>(s.toeprint_num)].x;
      *y = c->tps[static_cast<size_t>(s.toeprint_num)].y;
      return true;
    }
  }
  for (const auto &f : fids)
    if (f.type == DML_EDA_FID_DRILL && fid_position(e, f, x, y) == 0) return true;
  for (const auto &f : fids)
    if (fid_position(e, f, x, y) == 0) return true;
  return false;
}

// A stack's key: its drill, then the identities of its pads in their order.
struct stack_key_hash {
  size_t operator()(const std::vector<int> &k) const {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char *>(k.data()), k.size() * sizeof(int)));
  }
};

bool lyr_counts(eda_data *e, int lyr, const dml_padstack_params_struc &p) {
  if (p.lyr_types == 0) return true;
  int lyrid = e->lyrs[static_cast<size_t>(lyr)].lyrid;
  int type = 0;
  if (lyr_type(lyrid, &type) != 0) return true;
  return (type & p.lyr_types) != 0 || (type & 64) != 0;   // drill layers always
}

// The layers' answers of lyr_counts, asked once per layer.
struct lyr_filter {
  eda_data *e;
  const dml_padstack_params_struc &p;
  std::vector<signed char> known;
  bool operator()(int lyr) {
    if (known.size() != e->lyrs.size()) known.assign(e->lyrs.size(), -1);
    signed char &k = known[static_cast<size_t>(lyr)];
    if (k < 0) k = lyr_counts(e, lyr, p) ? 1 : 0;
    return k == 1;
  }
};

struct memo_scope {
  memo_scope() { pad_memo_start(); }
  ~memo_scope() { pad_memo_stop(); }
};
} // namespace

extern "C" {

int dml__padstack_create(int edaid, const dml_padstack_params_struc *params) {
  EDA_OR_RETURN(e, edaid);
  dml_padstack_params_struc p{};
  if (params) p = *params;
  e->padstacks.clear();
  e->padstack_x.clear();
  e->stack_place_at.assign(e->net_x.size() + 1, 0);
  for (size_t n = 0; n < e->net_x.size(); n++)
    e->stack_place_at[n + 1] = e->stack_place_at[n] + e->net_x[n].subs.size();
  e->stack_places.assign(e->stack_place_at.back(), {});
  std::unordered_map<std::vector<int>, int, stack_key_hash> by_key;
  pad_angles angles;
  lyr_filter counts{e, p, {}};
  memo_scope reading;
  // The pads of the stack being built, their identities and its key, kept from one to the next.
  std::vector<dml_padstack_pad_struc> pads;
  std::vector<pad_identity> ids;
  std::vector<int> key;
  // The subnets and feature lists of the nets lie apart in memory: each walk
  // asks ahead for what it will read. A toeprint's place lies in its
  // component's record, asked for in two steps: the record's toeprint table,
  // then the toeprint. Only the first subnets of a net are asked for nets
  // ahead; a long net's others are asked for as its own walk goes.
  constexpr size_t ahead = 8, first_subs = 16;
  const size_t num_nets = e->net_x.size();
  const int comp_mode = mode_store(DML_EDA_MODE_DEFAULT);
  auto toeprint_comp = [e, comp_mode](const dml_eda_subnet_struc &sub) -> const comp_store * {
    if (comp_mode < 0 || sub.type != EDA_SUBNET_TOEPRINT || sub.side < 0 || sub.side > 1 || sub.comp_num < 0)
      return nullptr;
    const auto &v = e->comps[comp_mode][sub.side];
    return static_cast<size_t>(sub.comp_num) < v.size() ? &v[static_cast<size_t>(sub.comp_num)] : nullptr;
  };
  for (size_t n = 0; n < num_nets; n++) {
    if (n + ahead < num_nets) {
      const net_extra &y = e->net_x[n + ahead];
      const char *subs = reinterpret_cast<const char *>(y.subs.data());
      const char *fids = reinterpret_cast<const char *>(y.fids.data());
      __builtin_prefetch(subs, 1);
      __builtin_prefetch(subs + 64, 1);
      __builtin_prefetch(subs + 128, 1);
      __builtin_prefetch(fids);
      __builtin_prefetch(fids + 64);
    }
    if (n + ahead / 2 < num_nets) {
      const net_extra &y = e->net_x[n + ahead / 2];
      for (size_t s = 0; s < y.subs.size() && s < y.fids.size() && s < first_subs; s++) {
        __builtin_prefetch(y.fids[s].data());
        if (const comp_store *c = toeprint_comp(y.subs[s])) __builtin_prefetch(&c->tps);
      }
    }
    if (n + ahead / 4 < num_nets) {
      const net_extra &y = e->net_x[n + ahead / 4];
      for (size_t s = 0; s < y.subs.size() && s < first_subs; s++)
        if (const comp_store *c = toeprint_comp(y.subs[s]))
          if (static_cast<size_t>(y.subs[s].toeprint_num) < c->tps.size())
            __builtin_prefetch(c->tps.data() + y.subs[s].toeprint_num);
    }
    net_extra &x = e->net_x[n];
    eda_data::stack_place *places = e->stack_places.data() + e->stack_place_at[n];
    for (size_t s = 0; s < x.subs.size(); s++) {
      if (s + ahead >= first_subs && s + ahead < x.fids.size()) __builtin_prefetch(x.fids[s + ahead].data());
      dml_eda_subnet_struc &sub = x.subs[s];
      sub.padstack = -1;
      if (sub.type != EDA_SUBNET_TOEPRINT && sub.type != EDA_SUBNET_VIA) continue;
      const auto &fids = x.fids[s];
      pad_memo_start();   // a new stack: the pads read so far belong to others
      int sx = 0, sy = 0;
      if (fids.empty() || !subnet_position(e, sub, fids, &sx, &sy)) continue;
      places[s] = {sx, sy, true};
      // The stack's pads, each relative to the subnet's position.
      pads.clear();
      ids.clear();
      dml_padstack_struc ps{};
      ps.drill_lyrid = ps.drill_f = -1;
      ps.limits = {INT_MAX, INT_MAX, INT_MIN, INT_MIN};
      bool has_drill = false;
      for (const auto &f : fids) {
        if (f.lyr < 0 || f.lyr >= static_cast<int>(e->lyrs.size())) continue;
        if (!counts(f.lyr)) continue;
        int fx = sx, fy = sy;
        fid_position(e, f, &fx, &fy);
        if (p.tolerance > 0 && (std::abs(fx - sx) > p.tolerance || std::abs(fy - sy) > p.tolerance)) continue;
        int lyrid = e->lyrs[static_cast<size_t>(f.lyr)].lyrid;
        if (f.type == DML_EDA_FID_DRILL) {
          if (!has_drill) {
            has_drill = true;
            ps.drill_lyrid = lyrid;
            ps.drill_f = f.f;
            fid_drill(e, f, &ps.drill, &ps.limits);
          }
        }
        pads.push_back({f.lyr, lyrid, f.f, fx - sx, fy - sy});
        ids.push_back(pad_identity_of(e, f, f.lyr, p.by_symbol, angles));
      }
      if (pads.empty()) continue;
      if (!has_drill && !p.one_per_place && sub.type == EDA_SUBNET_VIA) {
        // a via without hole is a lone pad, not a stack
        if (pads.size() < 2) continue;
      }
      std::sort(ids.begin(), ids.end());
      key.assign(1, ps.drill);
      for (const pad_identity &id : ids) key.insert(key.end(), id.begin(), id.end());
      auto it = by_key.find(key);
      int index;
      if (it != by_key.end()) {
        index = it->second;
      } else {
        index = static_cast<int>(e->padstacks.size());
        ps.x = sx;
        ps.y = sy;
        ps.net = static_cast<int>(n);
        ps.subnet = static_cast<int>(s);
        ps.layer_set = index;
        std::snprintf(ps.name, sizeof ps.name, "padstack_%d", index + 1);
        judge_symmetry(e, ps, pads);
        e->padstacks.push_back(ps);
        e->padstack_x.push_back(padstack_extra{pads});
        by_key.emplace(key, index);
      }
      sub.padstack = index;
    }
  }
  e->padstacks_built = 1;
  // Only the stacks are new: the subnets hold their numbers in place.
  for (size_t i = 0; i < e->padstacks.size(); i++) {
    e->padstacks[i].num_pads = static_cast<int>(e->padstack_x[i].pads.size());
    e->padstacks[i].pads = e->padstack_x[i].pads.empty() ? nullptr : e->padstack_x[i].pads.data();
  }
  e->publish();
  return 0;
}

int dml__padstack_destroy(int edaid) {
  EDA_OR_RETURN(e, edaid);
  e->padstacks.clear();
  e->padstack_x.clear();
  e->stack_places.clear();
  e->stack_place_at.clear();
  for (auto &x : e->net_x)
    for (auto &s : x.subs) s.padstack = -1;   // in place: the published nets see it
  e->padstacks_built = 0;
  e->publish();
  return 0;
}

int dml__padstack_get_num(const dml_eda_subnet_struc *subnet, int *padstack, int /*flag*/) {
  if (!subnet || !padstack) return DML_ERR_ARG;
  *padstack = subnet->padstack;
  return 0;
}

int dml__padstack_get_stack(int edaid, int net, int subnet, int *padstack, dml_padstack_pos_struc *pos) {
  if (padstack) *padstack = -1;
  EDA_OR_RETURN(e, edaid);
  if (net < 0 || net >= static_cast<int>(e->nets.size())) return DML_ERR_EDA_NUM;
  net_extra &x = e->net_x[static_cast<size_t>(net)];
  if (subnet < 0 || subnet >= static_cast<int>(x.subs.size())) return DML_ERR_EDA_NUM;
  const dml_eda_subnet_struc &s = x.subs[static_cast<size_t>(subnet)];
  if (padstack) *padstack = s.padstack;
  if (pos) {
    *pos = dml_padstack_pos_struc{};
    const eda_data::stack_place *place = nullptr;
    const size_t at = static_cast<size_t>(net);
    if (e->padstacks_built && at + 1 < e->stack_place_at.size() &&
        static_cast<size_t>(subnet) < e->stack_place_at[at + 1] - e->stack_place_at[at])
      place = &e->stack_places[e->stack_place_at[at] + static_cast<size_t>(subnet)];
    if (place && place->known) {
      pos->x = place->x;
      pos->y = place->y;
    } else {
      subnet_position(e, s, x.fids[static_cast<size_t>(subnet)], &pos->x, &pos->y);
    }
    if (s.padstack >= 0 && s.padstack < static_cast<int>(e->padstacks.size()))
      pos->drill = e->padstacks[static_cast<size_t>(s.padstack)].drill;
  }
  return 0;
}

int dml__padstack_get_layerset(int edaid, int padstack, int *layer_set) {
  if (!layer_set) return DML_ERR_ARG;
  *layer_set = -1;
  EDA_OR_RETURN(e, edaid);
  if (!e->padstacks_built) return DML_ERR_EDA_NO_PADSTACKS;
  if (padstack < 0 || padstack >= static_cast<int>(e->padstacks.size())) return DML_ERR_EDA_NUM;
  *layer_set = e->padstacks[static_cast<size_t>(padstack)].layer_set;
  return 0;
}

int dml__padstack_next_pad(int edaid, int *padstack, int *pad, int *f, int *lyrid, dml_padstack_pos_struc *pos) {
  if (!padstack || !pad) return DML_ERR_ARG;
  EDA_OR_RETURN(e, edaid);
  if (!e->padstacks_built) return DML_ERR_EDA_NO_PADSTACKS;
  int ps = *padstack, pd = *pad + 1;
  if (ps < 0) ps = 0;
  while (ps < static_cast<int>(e->padstacks.size()) &&
         pd >= static_cast<int>(e->padstack_x[static_cast<size_t>(ps)].pads.size())) {
    ps++;
    pd = 0;
  }
  if (ps >= static_cast<int>(e->padstacks.size())) {
    *padstack = *pad = -1;
    if (f) *f = -1;
    if (lyrid) *lyrid = -1;
    return 0;
  }
  const dml_padstack_struc &s = e->padstacks[static_cast<size_t>(ps)];
  const dml_padstack_pad_struc &p = e->padstack_x[static_cast<size_t>(ps)].pads[static_cast<size_t>(pd)];
  *padstack = ps;
  *pad = pd;
  if (f) *f = p.f;
  if (lyrid) *lyrid = p.lyrid;
  if (pos) *pos = {s.x + p.x, s.y + p.y, s.drill};
  return 0;
}

int dml__padstack_next_lyr(int edaid, int *padstack, int *lyr, int *lyrid) {
  if (!padstack || !lyr) return DML_ERR_ARG;
  EDA_OR_RETURN(e, edaid);
  if (!e->padstacks_built) return DML_ERR_EDA_NO_PADSTACKS;
  int ps = *padstack < 0 ? 0 : *padstack;
  int cur = *lyr;
  while (ps < static_cast<int>(e->padstacks.size())) {
    // the distinct layers of the stack, in pad order; the next after cur
    std::vector<int> seen;
    for (const auto &p : e->padstack_x[static_cast<size_t>(ps)].pads)
      if (std::find(seen.begin(), seen.end(), p.lyr) == seen.end()) seen.push_back(p.lyr);
    size_t at = 0;
    if (cur >= 0) {
      auto it = std::find(seen.begin(), seen.end(), cur);
      at = it == seen.end() ? seen.size() : static_cast<size_t>(it - seen.begin()) + 1;
    }
    if (at < seen.size()) {
      *padstack = ps;
      *lyr = seen[at];
      if (lyrid) *lyrid = e->lyrs[static_cast<size_t>(seen[at])].lyrid;
      return 0;
    }
    ps++;
    cur = -1;
  }
  *padstack = -1;
  *lyr = -1;
  if (lyrid) *lyrid = -1;
  return 0;
}

int dml__padstack_next_padstack(int edaid, int *padstack, int *layer_set, int *drill_lyrid, int *drill_f,
                                dml_padstack_limits_struc *limits) {
  if (!padstack) return DML_ERR_ARG;
  EDA_OR_RETURN(e, edaid);
  if (!e->padstacks_built) return DML_ERR_EDA_NO_PADSTACKS;
  int ps = *padstack + 1;
  if (ps < 0 || ps >= static_cast<int>(e->padstacks.size())) {
    *padstack = -1;
    return 0;
  }
  const dml_padstack_struc &s = e->padstacks[static_cast<size_t>(ps)];
  *padstack = ps;
  if (layer_set) *layer_set = s.layer_set;
  if (drill_lyrid) *drill_lyrid = s.drill_lyrid;
  if (drill_f) *drill_f = s.drill_f;
  if (limits) *limits = s.limits;
  return 0;
}

} // extern "C"
