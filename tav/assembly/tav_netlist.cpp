// ICT netlist writer (module tav_netlist): the component pins of one step as
// (net, reference designator, pin, side) rows, sorted by net and/or by
// reference designator, written as CSV, tabulated text and XML. It reads the
// step's EDA data only; it runs in the writer frame, which opens its files by
// the job-file library's naming rule.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "dml/dml.h"
#include "dml/dml_eda.h"
#include "gen/gen.h"
#include "halvern/halvern.h"
#include "tav_out.h"
#include "tav_writer.h"
#include "vek/vek.h"
#include "xml/xml.h"

namespace {

constexpr int NETLIST_ERR_INTERNAL = 655501;   // bad record pointer, bad EDA cross reference
constexpr int NETLIST_ERR_GROW = 655502;       // rows or line store cannot grow
constexpr int NETLIST_ERR_STOP = 655503;       // the user stopped the output
constexpr size_t NETLIST_WRAP = 80;            // a line is stored before it passes this
constexpr size_t NETLIST_TAB_NET_WIDTH = 20;   // net column of the tabulated form
constexpr size_t NETLIST_CHUNK = 1 << 21;      // the files are written in chunks of this size

// What a text holds: one of & < > " ' (MARKUP), a byte of 0x80 or more
// (HIGH), which matter to the XML form; no text at all (NULL), written as ""
// but sorted before it; a '\n' (LF), which the output stream gives a '\r'.
enum { NETLIST_TXT_MARKUP = 1, NETLIST_TXT_HIGH = 2, NETLIST_TXT_NULL = 4, NETLIST_TXT_LF = 8 };

// One text of a row: its bytes (never null; "" for none) and what they hold.
struct netlist_text_struc {
  const char *s;
  uint32_t len;
  uint32_t flags;
};

// One connected component pin, its texts by their places in the tables of
// the state: sixteen bytes, so that sorting and walking them stays cheap.
struct netlist_row_struc {
  uint32_t net;       // net number
  uint32_t comp;      // component slot: top components first, then the bottom ones
  uint32_t pin;       // place of the pin name in the pin names
  uint32_t pin_num;   // toeprint number
};

// A growing byte store with room taken ahead, filled through a pointer.
struct netlist_bytes {
  std::vector<char> b;
  size_t n = 0;
  char *room(size_t k) {
    if (n + k > b.size()) b.resize(std::max(2 * b.size(), n + k + (1 << 16)));
    return b.data() + n;
  }
  void done(char *o) { n = (size_t)(o - b.data()); }
};

// Module state, cleared at entry.
struct netlist_state_struc {
  FILE *fp;
  int stpid;
  int edaid;
  char job_name[DML_NAME_LEN + 1];
  char step_name[DML_NAME_LEN + 1];
  std::vector<netlist_row_struc> rows;                            // in the order of the file being written
  std::vector<netlist_text_struc> net_text, ref_text, pin_text;   // by net, component slot, pin place
  std::vector<uint32_t> net_rank, ref_rank;   // places of the net names and the designators in their sort
  uint32_t top_comps;                         // component slots below this are on the top side
  netlist_bytes out;                          // the text being formatted, kept for the next file
  std::vector<netlist_row_struc> spare;       // where a sort puts the rows, then swapped with them
  uint32_t text_flags;                        // the flags of every text of the tables together
  int max_pin;
  bool by_net, by_refdes, csv, tab, xml;
  bool by_net_rows;   // the rows are in the order of the by-net files
  bool job_rows;      // the rows are in the job's order, net after net
  std::vector<uint32_t> net_first;   // job's order: net n's rows are net_first[n] .. net_first[n + 1] - 1
  std::vector<uint32_t> tp_first;    // slot k's toeprints are tp_first[k] .. tp_first[k + 1] - 1 of all
  uint32_t net_places, ref_places;   // how many places the net names and the designators take
};
netlist_state_struc state;
void netlist_reset();

inline const netlist_text_struc &netlist_net(const netlist_row_struc &r) { return state.net_text[r.net]; }
inline const netlist_text_struc &netlist_ref(const netlist_row_struc &r) { return state.ref_text[r.comp]; }
inline const netlist_text_struc &netlist_pin(const netlist_row_struc &r) { return state.pin_text[r.pin]; }
inline int netlist_side(const netlist_row_struc &r) { return r.comp < state.top_comps ? 0 : 1; }
tav_writer_struc netlist_frame = {"tav_netlist", NETLIST_ERR_INTERNAL, NETLIST_ERR_STOP, netlist_reset, 0, 0, {}};

char netlist_side_letter(int side) { return side == 0 ? 'T' : side == 1 ? 'B' : 'N'; }

// The flags each byte gives a text.
struct netlist_byte_flags {
  uint8_t f[256] = {};
  constexpr netlist_byte_flags() {
    for (int c = 0x80; c < 256; c++) f[c] = NETLIST_TXT_HIGH;
    for (unsigned char c : {'&', '<', '>', '"', '\''}) f[c] = NETLIST_TXT_MARKUP;
    f[(unsigned char)'\n'] = NETLIST_TXT_LF;
  }
};
constexpr netlist_byte_flags netlist_flags_of;

netlist_text_struc netlist_text(const char *s) {
  netlist_text_struc t{s ? s : "", 0, s ? 0u : (uint32_t)NETLIST_TXT_NULL};
  const unsigned char *p = reinterpret_cast<const unsigned char *>(t.s);
  uint32_t flags = 0;
  for (; *p; p++) flags |= netlist_flags_of.f[*p];
  t.flags |= flags;
  t.len = (uint32_t)((const char *)p - t.s);
  return t;
}

// The first eight bytes of a text as one number, the first byte highest
// and zeros past its end: numbers in order are texts in order by those bytes.
inline uint64_t netlist_key(const netlist_text_struc &t) {
  const char *s = t.s;
  const size_t n = t.len;
  uint64_t k = 0;
  if (n >= 8) {
    std::memcpy(&k, s, 8);
    return __builtin_bswap64(k);
  }
  if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, s, 4);
    std::memcpy(&b, s + n - 4, 4);
    return (uint64_t)__builtin_bswap32(a) << 32 | (uint64_t)__builtin_bswap32(b) << (8 * (8 - n));
  }
  for (size_t i = 0; i < n; i++) k |= (uint64_t)(unsigned char)s[i] << (56 - 8 * i);
  return k;
}

inline char *netlist_put(char *o, const netlist_text_struc &t) { return gen__str_put(o, t.s, t.len); }
template <size_t N> inline char *netlist_lit(char *o, const char (&s)[N]) {
  std::memcpy(o, s, N - 1);
  return o + N - 1;
}

void netlist_cleanup() {
  state.fp = nullptr;   // unfinished: the frame removes it
  std::vector<netlist_row_struc>().swap(state.rows);
  std::vector<netlist_row_struc>().swap(state.spare);
  std::vector<netlist_text_struc>().swap(state.net_text);
  std::vector<netlist_text_struc>().swap(state.ref_text);
  std::vector<netlist_text_struc>().swap(state.pin_text);
  std::vector<uint32_t>().swap(state.net_rank);
  std::vector<uint32_t>().swap(state.ref_rank);
  std::vector<uint32_t>().swap(state.net_first);
  std::vector<uint32_t>().swap(state.tp_first);
  state.out = netlist_bytes{};
}

int netlist_close_file() { return tav_writer_close(netlist_frame, &state.fp, true); }

// ---- rows -------------------------------------------------------------------------------
// Stable sort of items by D digits of B bits, least significant first; a
// digit alike in every item is skipped.
template <class T, class Digit>
void netlist_radix(std::vector<T> &items, std::vector<T> &spare, int D, int B, Digit digit) {
  const size_t R = size_t(1) << B;
  std::vector<uint32_t> count((size_t)D * R, 0);
  for (const T &it : items)
    for (int d = 0; d < D; d++) count[(size_t)d * R + digit(it, d)]++;
  spare.resize(items.size());
  for (int d = 0; d < D; d++) {
    uint32_t *c = count.data() + (size_t)d * R;
    if (c[digit(items[0], d)] == items.size()) continue;
    uint32_t pos = 0;
    for (size_t v = 0; v < R; v++) {
      uint32_t k = c[v];
      c[v] = pos;
      pos += k;
    }
    for (const T &it : items) spare[c[digit(it, d)]++] = it;
    items.swap(spare);
  }
}

// The ranks of sorted items: texts alike in their first eight bytes (equal
// keys) are sorted further by the rest of their bytes when they have more,
// and equal texts share a place. key_of gives what of the first eight bytes
// differs between items, index_of the text. Gives the number of places.
template <class T, class KeyOf, class IndexOf>
uint32_t netlist_rank_sorted(std::vector<T> &items, const std::vector<netlist_text_struc> &texts,
                             const std::vector<uint64_t> &keys, bool any_null, KeyOf key_of, IndexOf index_of,
                             std::vector<uint32_t> &rank) {
  // A key without a zero byte stands for a text of eight bytes or more.
  auto longer = [&](const T &it) { return (keys[index_of(it)] & 0xFF) != 0; };
  auto rest = [&](const T &it) { return texts[index_of(it)].s + 8; };
  for (size_t a = 0; a < items.size();) {
    size_t e = a + 1;
    while (e < items.size() && key_of(items[e]) == key_of(items[a])) e++;
    if (e - a > 1 && longer(items[a]))
      std::stable_sort(items.begin() + (long)a, items.begin() + (long)e,
                       [&](const T &x, const T &y) { return std::strcmp(rest(x), rest(y)) < 0; });
    a = e;
  }
  uint32_t r = any_null ? 1 : 0;
  for (size_t j = 0; j < items.size(); j++) {
    if (j > 0) {
      const T &i = items[j], &p = items[j - 1];
      if (key_of(i) != key_of(p) || (longer(i) && std::strcmp(rest(i), rest(p)) != 0)) r++;
    }
    rank[index_of(items[j])] = r;
  }
  return items.empty() ? (any_null ? 1 : 0) : r + 1;
}

// Places of texts in gen__str_strcmp order (a null text first), equal texts
// at one place. The first eight bytes are sorted as one number, stably, and
// only texts alike in those are compared further.
// keys[i] is netlist_key(texts[i]); *places is the number of places.
std::vector<uint32_t> netlist_ranks(const std::vector<netlist_text_struc> &texts,
                                    const std::vector<uint64_t> &keys, uint32_t *places) {
  const size_t n = texts.size();
  std::vector<uint32_t> rank(n, 0);
  bool any_null = false, any = false;
  size_t items_n = 0;   // texts that are not null
  uint64_t first = 0, varying = 0;   // the bits in which some key differs from the first
  for (size_t i = 0; i < n; i++) {
    if (texts[i].flags & NETLIST_TXT_NULL) {
      any_null = true;
      continue;
    }
    if (!any) first = keys[i];
    any = true;
    items_n++;
    varying |= keys[i] ^ first;
  }
  // Only the bits that differ are sorted, in as few passes as digits of 8
  // bits or, for many keys, 16 take, each digit then as narrow as those
  // passes allow.
  const int low = varying ? __builtin_ctzll(varying) : 0;
  const int span = varying ? 64 - __builtin_clzll(varying) - low : 0;
  auto digits = [&](int *D, int *B) {
    const int widest = items_n >= (size_t(1) << 16) ? 16 : 8;
    *D = (span + widest - 1) / widest;
    *B = (span + *D - 1) / *D;
  };
  // Those bits and the text's index in one number of eight bytes where they
  // fit (the sort then moves half the bytes), else a key and an index.
  const int ib = n > 1 ? 64 - __builtin_clzll((uint64_t)(n - 1)) : 1;
  if (span + ib <= 64) {
    std::vector<uint64_t> items, spare;
    items.reserve(n);
    const uint64_t span_mask = span ? (~uint64_t(0) >> (64 - span)) : 0;
    for (size_t i = 0; i < n; i++)
      if (!(texts[i].flags & NETLIST_TXT_NULL)) items.push_back(((keys[i] >> low) & span_mask) << ib | i);
    if (span) {
      int D, B;
      digits(&D, &B);
      const uint64_t m = (uint64_t(1) << B) - 1;
      netlist_radix(items, spare, D, B, [&](uint64_t v, int d) { return (size_t)((v >> (ib + B * d)) & m); });
    }
    const uint64_t index_mask = (uint64_t(1) << ib) - 1;
    *places = netlist_rank_sorted(items, texts, keys, any_null, [&](uint64_t v) { return v >> ib; },
                                  [&](uint64_t v) { return (uint32_t)(v & index_mask); }, rank);
  } else {
    struct item {
      uint64_t key;   // the first eight bytes, the first one highest
      uint32_t index;
    };
    std::vector<item> items, spare;
    items.reserve(n);
    for (size_t i = 0; i < n; i++)
      if (!(texts[i].flags & NETLIST_TXT_NULL)) items.push_back({keys[i], (uint32_t)i});
    int D, B;
    digits(&D, &B);
    const uint64_t m = (uint64_t(1) << B) - 1;
    netlist_radix(items, spare, D, B, [&](const item &it, int d) { return (size_t)((it.key >> (low + B * d)) & m); });
    *places = netlist_rank_sorted(items, texts, keys, any_null, [](const item &it) { return it.key; },
                                  [](const item &it) { return it.index; }, rank);
  }
  return rank;
}

// A toeprint whose pin the component walk could not name: its pin is
// looked up again when a net reaches it, which names it or finds the fault.
constexpr uint32_t NETLIST_PIN_LOOKUP = UINT32_MAX;

int netlist_collect_rows() {
  if (state.edaid < 0) return 0;   // a step without EDA data has no pins
  dml_eda_struc *eda = nullptr;
  GEN_TRY(dml__eda_get(state.edaid, &eda));
  // Names straight from the record's pool: nothing adds to it meanwhile.
  auto name = [eda](int offset) { return dml__eda_pool_name(eda->names, eda->names_size, offset); };
  // A text of the tables, its flags kept for the XML form's encoding.
  auto text = [](const char *s) {
    netlist_text_struc t = netlist_text(s);
    state.text_flags |= t.flags;
    return t;
  };
  // Pin names by package, read once: the place of each package's first pin
  // name in the pin names, whose first one is "" (a toeprint without a pin).
  state.pin_text.assign(1, netlist_text_struc{"", 0, 0});
  std::vector<uint32_t> pin_first((size_t)std::max(eda->num_pkgs, 0), 0);
  auto package_pins = [&](int pkg_num) -> uint32_t {
    uint32_t &first = pin_first[(size_t)pkg_num];
    const dml_eda_pkg_struc &pkg = eda->pkgs[pkg_num];
    if (first == 0 && pkg.num_pins > 0) {
      first = (uint32_t)state.pin_text.size();
      for (int q = 0; q < pkg.num_pins; q++) state.pin_text.push_back(text(name(pkg.pins[q].name)));
    }
    return first;
  };

  // The components of both sides once, with their designators and the pin
  // names of their toeprints: component slot k's toeprints are at
  // tp_first[k] .. tp_first[k + 1] - 1 of tp_pin.
  int counts[2] = {0, 0};
  for (int side = 0; side < 2; side++) GEN_TRY(dml__eda_get_num_comps(state.edaid, side, 0, &counts[side]));
  const size_t m = (size_t)counts[0] + (size_t)counts[1];
  state.top_comps = (uint32_t)counts[0];
  state.ref_text.resize(m);
  std::vector<uint64_t> ref_keys(m), net_keys((size_t)std::max(eda->num_nets, 0));
  std::vector<dml_eda_comp_struc *> comps(m);
  for (int side = 0; side < 2; side++)
    GEN_TRY(dml__eda_get_comps_by_mode(state.edaid, side, DML_EDA_MODE_DEFAULT, 0, counts[side],
                                       comps.data() + (side == 0 ? 0 : counts[0])));
  // The records lie apart in memory: the fields the walk reads are asked
  // for ahead (the record's first line and the one of its toeprints, which
  // can be the next), then the toeprints once the record is there. More
  // requests ahead (the rest of the toeprints, the designator) made the
  // walk slower, not faster.
  constexpr size_t ahead = 16;
  std::vector<uint32_t> &tp_first = state.tp_first;
  std::vector<uint32_t> tp_pin;
  tp_first.assign(m + 1, 0);
  for (size_t k = 0; k < m; k++) {
    if (k + 2 * ahead < m) {
      __builtin_prefetch(&comps[k + 2 * ahead]->name);
      __builtin_prefetch(&comps[k + 2 * ahead]->toeprints);
    }
    if (k + ahead < m) __builtin_prefetch(comps[k + ahead]->toeprints);
    const dml_eda_comp_struc *comp = comps[k];
    state.ref_text[k] = text(name(comp->name));
    ref_keys[k] = netlist_key(state.ref_text[k]);
    bool known = comp->pkg_num >= 0 && comp->pkg_num < eda->num_pkgs;
    int pins = known ? eda->pkgs[comp->pkg_num].num_pins : 0;
    GEN_CHECK(comp->num_toeprints <= 0 || (size_t)comp->num_toeprints < UINT32_MAX - tp_pin.size(),
              NETLIST_ERR_GROW);
    // The pin of each toeprint chosen without a branch: a toeprint is often
    // not yet read when its pin is known, and a wrong guess would wait for it.
    const uint32_t first = pins > 0 ? package_pins(comp->pkg_num) : 0;
    const dml_eda_toeprint_struc *tps = comp->toeprints;
    for (int j = 0, count = comp->num_toeprints; j < count; j++) {
      int pin = tps[j].pin_num;
      uint32_t place = pin < pins ? first + (uint32_t)pin : NETLIST_PIN_LOOKUP;
      tp_pin.push_back(pin < 0 ? 0 : place);
    }
    tp_first[k + 1] = (uint32_t)tp_pin.size();
  }
  std::vector<dml_eda_comp_struc *>().swap(comps);

  // A pin the tables above do not name: the component and package records
  // themselves, which give the row or the fault.
  auto looked_up = [&](int n, int side, int comp_num, int toeprint) -> int {
    dml_eda_comp_struc *comp = nullptr;
    GEN_TRY(dml__eda_get_comp(state.edaid, side, comp_num, &comp));
    if (!((side == 0 || side == 1) && comp_num >= 0 && comp_num < counts[side]))
      return gen__log_internal("comp_num", __FILE__, __LINE__, NETLIST_ERR_INTERNAL);
    GEN_CHECK(toeprint >= 0 && toeprint < comp->num_toeprints, NETLIST_ERR_INTERNAL);
    const dml_eda_toeprint_struc &tp = comp->toeprints[toeprint];
    uint32_t pin = 0;
    if (tp.pin_num >= 0) {
      dml_eda_pkg_struc *pkg = nullptr;
      bool known = comp->pkg_num >= 0 && comp->pkg_num < eda->num_pkgs;
      if (known)
        pkg = &eda->pkgs[comp->pkg_num];
      else
        GEN_TRY(dml__eda_get_pkg_by_num(state.edaid, comp->pkg_num, &pkg));
      GEN_CHECK(tp.pin_num < pkg->num_pins, NETLIST_ERR_INTERNAL);
      if (known) {
        pin = package_pins(comp->pkg_num) + (uint32_t)tp.pin_num;
      } else {
        pin = (uint32_t)state.pin_text.size();
        state.pin_text.push_back(text(name(pkg->pins[tp.pin_num].name)));
      }
    }
    size_t k = (size_t)(side == 0 ? comp_num : counts[0] + comp_num);
    state.rows.push_back({(uint32_t)n, (uint32_t)k, pin, (uint32_t)toeprint});
    state.max_pin = std::max(state.max_pin, toeprint);
    return 0;
  };

  // The nets' names, and their pins as rows in the job's order: each walk
  // reads ahead the subnets it will need (they lie apart in memory).
  state.net_text.resize((size_t)std::max(eda->num_nets, 0));
  state.rows.reserve(tp_pin.size());   // a toeprint is in one net, as a rule
  state.net_first.assign((size_t)std::max(eda->num_nets, 0) + 1, 0);
  for (int n = 0; n < eda->num_nets; n++) {
    state.net_first[(size_t)n] = (uint32_t)state.rows.size();
    if ((size_t)n + ahead < (size_t)eda->num_nets) {
      const char *next = reinterpret_cast<const char *>(eda->nets[(size_t)n + ahead].subnets);
      __builtin_prefetch(next);
      __builtin_prefetch(next + 64);
      __builtin_prefetch(next + 128);
    }
    const dml_eda_net_struc &net = eda->nets[n];
    state.net_text[(size_t)n] = text(name(net.name));
    net_keys[(size_t)n] = netlist_key(state.net_text[(size_t)n]);
    for (int s = 0; s < net.num_subnets; s++) {
      const dml_eda_subnet_struc &sub = net.subnets[s];
      if (sub.type != EDA_SUBNET_TOEPRINT) continue;
      int side = sub.side, c = sub.comp_num, t = sub.toeprint_num;
      if ((side == 0 || side == 1) && c >= 0 && c < counts[side] && t >= 0) {
        size_t k = (size_t)(side == 0 ? c : counts[0] + c);
        if ((size_t)t < (size_t)(tp_first[k + 1] - tp_first[k])) {
          uint32_t pin = tp_pin[tp_first[k] + (size_t)t];
          if (pin != NETLIST_PIN_LOOKUP) {
            state.rows.push_back({(uint32_t)n, (uint32_t)k, pin, (uint32_t)t});
            state.max_pin = std::max(state.max_pin, t);
            continue;
          }
        }
      }
      GEN_TRY(looked_up(n, side, c, t));
    }
  }
  GEN_CHECK(state.rows.size() < UINT32_MAX, NETLIST_ERR_GROW);
  state.net_first[state.net_first.size() - 1] = (uint32_t)state.rows.size();
  state.job_rows = true;
  state.ref_rank = netlist_ranks(state.ref_text, ref_keys, &state.ref_places);
  state.net_rank = netlist_ranks(state.net_text, net_keys, &state.net_places);
  return 0;
}

// Stable counting sort of the row indices in `order` by their keys, each below range.
void netlist_count_sort(std::vector<uint32_t> &order, std::vector<uint32_t> &spare, size_t range,
                        const std::vector<uint32_t> &key) {
  std::vector<uint32_t> count(range + 1, 0);
  for (uint32_t i : order) count[key[i] + 1]++;
  for (size_t r = 1; r <= range; r++) count[r] += count[r - 1];
  spare.resize(order.size());
  for (uint32_t i : order) spare[count[key[i]]++] = i;
  order.swap(spare);
}

// Numbers 0 .. place.size() - 1 in the order of their places, each below
// places; equal places keep the numbers' order.
std::vector<uint32_t> netlist_by_place(const std::vector<uint32_t> &place, uint32_t places) {
  std::vector<uint32_t> order(place.size()), spare;
  for (size_t i = 0; i < order.size(); i++) order[i] = (uint32_t)i;
  netlist_count_sort(order, spare, places, place);
  return order;
}

// Stable sort of a few rows, else of many, by a key of each row.
template <class Less> void netlist_sort_few(netlist_row_struc *a, netlist_row_struc *e, Less less) {
  if (e - a <= 16) {
    for (netlist_row_struc *i = a + 1; i < e; i++) {
      netlist_row_struc v = *i, *j = i;
      for (; j > a && less(v, j[-1]); j--) *j = j[-1];
      *j = v;
    }
  } else {
    std::stable_sort(a, e, less);
  }
}

// By net name, designator and pin from rows in the job's order, where each
// net's rows lie together: the nets in the order of their names, each one's
// rows (with those of nets of the same name) sorted by designator and pin.
void netlist_sort_job_rows_by_net(std::vector<netlist_row_struc> &sorted) {
  const std::vector<uint32_t> nets = netlist_by_place(state.net_rank, state.net_places);
  auto by_ref_pin = [](const netlist_row_struc &x, const netlist_row_struc &y) {
    uint32_t a = state.ref_rank[x.comp], b = state.ref_rank[y.comp];
    return a != b ? a < b : x.pin_num < y.pin_num;
  };
  size_t o = 0;
  for (size_t a = 0; a < nets.size();) {
    size_t e = a + 1;
    while (e < nets.size() && state.net_rank[nets[e]] == state.net_rank[nets[a]]) e++;
    const size_t start = o;
    for (size_t j = a; j < e; j++) {
      const uint32_t n = nets[j], from = state.net_first[n], to = state.net_first[n + 1];
      std::copy(state.rows.begin() + from, state.rows.begin() + to, sorted.begin() + (long)o);
      o += to - from;
    }
    if (o - start > 1) netlist_sort_few(sorted.data() + start, sorted.data() + o, by_ref_pin);
    a = e;
  }
}

// By designator, pin and net name, through the toeprints: the component
// slots in the order of their designators, each one's rows (with those of
// slots of the same designator) by pin, then net name. False, with nothing
// done, when a toeprint has more than one row: then the general sort.
bool netlist_sort_rows_by_toeprint(std::vector<netlist_row_struc> &sorted) {
  constexpr uint32_t none = UINT32_MAX;
  const size_t slots = state.ref_rank.size();
  if (state.tp_first.size() != slots + 1) return false;
  std::vector<uint32_t> row_of(state.tp_first[slots], none);   // by toeprint of all
  for (size_t i = 0; i < state.rows.size(); i++) {
    const netlist_row_struc &r = state.rows[i];
    const size_t g = (size_t)state.tp_first[r.comp] + r.pin_num;
    if (g >= state.tp_first[r.comp + 1] || row_of[g] != none) return false;
    row_of[g] = (uint32_t)i;
  }
  const std::vector<uint32_t> comps = netlist_by_place(state.ref_rank, state.ref_places);
  std::vector<std::pair<uint64_t, uint32_t>> alike;   // rows of slots of one designator: (pin, net place), row
  size_t o = 0;
  for (size_t a = 0; a < comps.size();) {
    size_t e = a + 1;
    while (e < comps.size() && state.ref_rank[comps[e]] == state.ref_rank[comps[a]]) e++;
    if (e - a == 1) {
      const uint32_t k = comps[a];
      for (uint32_t g = state.tp_first[k]; g < state.tp_first[k + 1]; g++)
        if (row_of[g] != none) sorted[o++] = state.rows[row_of[g]];
    } else {
      alike.clear();
      for (size_t j = a; j < e; j++)
        for (uint32_t g = state.tp_first[comps[j]]; g < state.tp_first[comps[j] + 1]; g++)
          if (row_of[g] != none) {
            const netlist_row_struc &r = state.rows[row_of[g]];
            alike.push_back({(uint64_t)r.pin_num << 32 | state.net_rank[r.net], row_of[g]});
          }
      std::sort(alike.begin(), alike.end());   // ties by the rows' order
      for (const auto &x : alike) sorted[o++] = state.rows[x.second];
    }
    a = e;
  }
  return true;
}

// Puts the rows in the order of a file: by net name, designator and pin
// (order 0), or by designator, pin and net name (order 1); rows alike in
// these keep the job's order. The keys are their places in the sort of the
// names, so each pass is a stable counting sort, the last key first.
void netlist_sort_rows(int order_kind) {
  size_t n = state.rows.size();
  std::vector<netlist_row_struc> &out = state.spare;
  out.resize(n);
  bool done = false;
  if (order_kind == 0 && state.job_rows) {
    netlist_sort_job_rows_by_net(out);
    done = true;
  } else if (order_kind == 1) {
    done = netlist_sort_rows_by_toeprint(out);
  }
  if (done) {
    state.rows.swap(out);
    state.by_net_rows = order_kind == 0;
    state.job_rows = false;
    return;
  }
  std::vector<uint32_t> order, spare;
  order.resize(n);
  for (size_t i = 0; i < n; i++) order[i] = (uint32_t)i;
  uint32_t nets = 0, refs = 0;
  for (const auto &r : state.rows) {
    nets = std::max(nets, state.net_rank[r.net] + 1);
    refs = std::max(refs, state.ref_rank[r.comp] + 1);
  }
  size_t pins = (size_t)state.max_pin + 1;
  // Designator and pin as one key when their counts allow a table of them.
  bool joined = refs <= (4 * n + (1u << 20)) / pins;
  // Rows already in the net order stay in it through a stable sort by net.
  bool net_pass = order_kind == 0 || !state.by_net_rows;
  std::vector<uint32_t> net_key(net_pass ? n : 0), ref_key(n), pin_key;
  for (size_t i = 0; i < n; i++) {
    const netlist_row_struc &r = state.rows[i];
    if (net_pass) net_key[i] = state.net_rank[r.net];
    ref_key[i] =
        joined ? (uint32_t)(state.ref_rank[r.comp] * pins + (size_t)r.pin_num) : state.ref_rank[r.comp];
  }
  if (!joined) {
    pin_key.resize(n);
    for (size_t i = 0; i < n; i++) pin_key[i] = (uint32_t)state.rows[i].pin_num;
  }
  auto by_ref_pin = [&] {
    if (joined) {
      netlist_count_sort(order, spare, refs * pins, ref_key);
    } else {
      netlist_count_sort(order, spare, pins, pin_key);
      netlist_count_sort(order, spare, refs, ref_key);
    }
  };
  if (order_kind == 0) {
    by_ref_pin();
    netlist_count_sort(order, spare, nets, net_key);
  } else {
    if (net_pass) netlist_count_sort(order, spare, nets, net_key);
    by_ref_pin();
  }
  std::vector<netlist_row_struc> &sorted = state.spare;
  sorted.resize(n);
  for (size_t i = 0; i < n; i++) {
    if (i + 16 < n) __builtin_prefetch(&state.rows[order[i + 16]]);
    sorted[i] = state.rows[order[i]];
  }
  state.rows.swap(sorted);
  state.by_net_rows = order_kind == 0;
  state.job_rows = false;
}

// Whether two rows have alike nets (designators): equal places in the sort
// are equal texts, and unequal places texts apart but for a missing text
// beside "". Before the first row the text is "".
inline bool netlist_same_net(const netlist_row_struc &r, const netlist_row_struc *prev) {
  if (!prev) return netlist_net(r).len == 0;
  return state.net_rank[r.net] == state.net_rank[prev->net] ||
         (netlist_net(r).len == 0 && netlist_net(*prev).len == 0);
}
inline bool netlist_same_ref(const netlist_row_struc &r, const netlist_row_struc *prev) {
  if (!prev) return netlist_ref(r).len == 0;
  return state.ref_rank[r.comp] == state.ref_rank[prev->comp] ||
         (netlist_ref(r).len == 0 && netlist_ref(*prev).len == 0);
}

// ---- text forms -------------------------------------------------------------------------------
struct netlist_clock {
  char date[64], time[64];
  netlist_clock() {
    std::time_t now = std::time(nullptr);
    gen__str_ncpy(date, gen__str_conv_date(now, 4, 1), sizeof date - 1);
    gen__str_ncpy(time, gen__str_conv_time(now, 4), sizeof time - 1);
  }
};

// The four header lines of the text forms.
int netlist_write_text_header() {
  vek_job_struc job;
  GEN_TRY(vek__fwutil_find_job(state.job_name, &job));
  int major = 0, minor = 0;
  GEN_TRY(vek__ver_get_version(nullptr, nullptr, nullptr, nullptr, nullptr, &major, &minor, nullptr));
  netlist_clock clock;
  FILE *fp = state.fp;
  std::fprintf(fp, "# Produced by:\t%s ICT OUTPUT.\r\n", vek__ver_get_title(2));
  if (major > 0)
    std::fprintf(fp, "#                 Software version:%d.%d\r\n", major, minor);
  else
    std::fprintf(fp, "#                 Software version: unknown\r\n");
  std::fprintf(fp, "#\t\t      Date:%s    Time:%s\r\n", clock.date, clock.time);
  std::fprintf(fp, "# Job: %s  Step: %s\r\n", state.job_name, state.step_name);
  return 0;
}

// Formatted bytes to the file, past the stream's buffer. The writer's own
// lines end in CR LF, so unless a text holds a '\n' the stream has nothing
// to add. A failed write is kept by the stream: closing it fails.
void netlist_write_block(const char *p, size_t n) {
  (void)tav__serv_write_block(state.fp, p, n, (state.text_flags & NETLIST_TXT_LF) ? 0 : 1);
}

// Writes the bytes before `keep` once there are enough of them; the bytes
// from keep on (a line being filled) move to the front. Returns the new keep.
size_t netlist_flush(netlist_bytes &out, size_t keep) {
  if (keep < NETLIST_CHUNK) return keep;
  netlist_write_block(out.b.data(), keep);
  std::memmove(out.b.data(), out.b.data() + keep, out.n - keep);
  out.n -= keep;
  return 0;
}

// The rest of a text form's bytes, and the file closed.
int netlist_end_text(netlist_bytes &out) {
  if (out.n) netlist_write_block(out.b.data(), out.n);
  out.n = 0;
  return netlist_close_file();
}

// n blanks (at most 32) at o, written as 32 at once into room that has them to spare.
inline char *netlist_blanks(char *o, size_t n) {
  std::memcpy(o, "                                ", 32);
  return o + n;
}

// The text forms end their lines with CR LF, as the output stream does: a
// '\r' goes before each '\n' unless the text before the '\n' ends in one.
inline char *netlist_eol(char *o) {
  if (o[-1] != '\r') *o++ = '\r';
  *o++ = '\n';
  return o;
}

// The lines of a text form, each ended by CR LF.
void netlist_line(netlist_bytes &out, const char *text) {
  size_t n = std::strlen(text);
  char *o = out.room(n + 2);
  o = gen__str_put(o, text, n);
  *o++ = '\r';
  *o++ = '\n';
  out.done(o);
}

// Room for one row's texts and the fixed parts around them.
size_t netlist_row_room(const netlist_text_struc &net, const netlist_text_struc &ref,
                        const netlist_text_struc &pin) {
  return (size_t)net.len + ref.len + pin.len + NETLIST_TAB_NET_WIDTH + NETLIST_WRAP + 64;
}

// By net: a line per net, items "R1(1 T)" (CSV) or "R1(1,T)" (tabulated)
// joined by ", " or "; "; an item that would take the line past 80 columns
// starts a new line (CSV: with ", "; tabulated: under the items, after 20
// blanks and a blank).
void netlist_by_net_lines(netlist_bytes &out, bool tab) {
  size_t line = out.n;   // start of the line being filled
  const char sep = tab ? ',' : ' ';
  const netlist_row_struc *prev = nullptr;
  for (const netlist_row_struc &r : state.rows) {
    // Copies: the bytes written below could be anything to the compiler.
    const netlist_text_struc net = netlist_net(r), ref = netlist_ref(r), pin = netlist_pin(r);
    line = netlist_flush(out, line);
    size_t item = (size_t)ref.len + 1 + pin.len + 3;
    char *o = out.room(netlist_row_room(net, ref, pin));
    bool wrapped = false;
    if ((size_t)(o - out.b.data()) - line + item > NETLIST_WRAP) {
      *o++ = '\r';
      *o++ = '\n';
      line = (size_t)(o - out.b.data());
      if (tab) {
        o = netlist_blanks(o, NETLIST_TAB_NET_WIDTH);
      }
      wrapped = true;
    }
    if (netlist_same_net(r, prev)) {
      if (tab && wrapped)
        *o++ = ' ';
      else
        o = tab ? netlist_lit(o, "; ") : netlist_lit(o, ", ");
    } else {
      if (!wrapped) {
        *o++ = '\r';
        *o++ = '\n';
        line = (size_t)(o - out.b.data());
      } else {
        o = out.b.data() + line;   // the blanks give way to the net
      }
      o = netlist_put(o, net);
      if (tab) {
        if (net.len < NETLIST_TAB_NET_WIDTH) {
          o = netlist_blanks(o, NETLIST_TAB_NET_WIDTH - net.len);
        }
        *o++ = ' ';
      } else {
        o = netlist_lit(o, ", ");
      }
    }
    o = netlist_put(o, ref);
    *o++ = '(';
    o = netlist_put(o, pin);
    *o++ = sep;
    *o++ = netlist_side_letter(netlist_side(r));
    *o++ = ')';
    out.done(o);
    prev = &r;
  }
  char *o = out.room(2);
  *o++ = '\r';
  *o++ = '\n';
  out.done(o);
}

int netlist_write_csv(int order) {
  GEN_TRY(netlist_write_text_header());
  netlist_bytes &out = state.out;
  out.n = 0;
  netlist_line(out, "# File format:     CSV\r\n");
  if (order == 0) {
    netlist_line(out, "# Net Name, RefDes(pin side),");
    netlist_by_net_lines(out, false);
  } else {
    netlist_line(out, "# RefDes,(pin side),Net Name");
    const netlist_row_struc *prev = nullptr;
    for (const netlist_row_struc &r : state.rows) {
      const netlist_text_struc net = netlist_net(r), ref = netlist_ref(r), pin = netlist_pin(r);
      netlist_flush(out, out.n);
      char *o = out.room(netlist_row_room(net, ref, pin));
      if (!netlist_same_ref(r, prev)) o = netlist_put(o, ref);
      o = netlist_lit(o, ",(");
      o = netlist_put(o, pin);
      *o++ = ' ';
      *o++ = netlist_side_letter(netlist_side(r));
      o = netlist_lit(o, "),");
      o = netlist_put(o, net);
      o = netlist_eol(o);
      out.done(o);
      prev = &r;
    }
  }
  return netlist_end_text(out);
}

int netlist_write_tab(int order) {
  GEN_TRY(netlist_write_text_header());
  netlist_bytes &out = state.out;
  out.n = 0;
  netlist_line(out, "# File format:     ASCII - Tabulated\r\n");
  if (order == 0) {
    char head[128];
    std::snprintf(head, sizeof head, "# %-*s   %s(%s,%s);", 19, "Net Name", "RefDes", "pin", "side");
    netlist_line(out, head);
    netlist_by_net_lines(out, true);
  } else {
    netlist_line(out, "# RefDes(pin,side)  Net Name");
    const netlist_row_struc *prev = nullptr;
    for (const netlist_row_struc &r : state.rows) {
      const netlist_text_struc net = netlist_net(r), ref = netlist_ref(r), pin = netlist_pin(r);
      // "%-10s %-10s %s": the designator (blank under the first), "(pin,S)", the net.
      netlist_flush(out, out.n);
      char *o = out.room(netlist_row_room(net, ref, pin));
      size_t ref_width = 0;
      if (!netlist_same_ref(r, prev)) {
        o = netlist_put(o, ref);
        ref_width = ref.len;
      }
      if (ref_width < 10) {
        o = netlist_blanks(o, 10 - ref_width);
      }
      *o++ = ' ';
      *o++ = '(';
      o = netlist_put(o, pin);
      *o++ = ',';
      *o++ = netlist_side_letter(netlist_side(r));
      *o++ = ')';
      size_t pin_width = (size_t)pin.len + 4;
      if (pin_width < 10) {
        o = netlist_blanks(o, 10 - pin_width);
      }
      *o++ = ' ';
      o = netlist_put(o, net);
      o = netlist_eol(o);
      out.done(o);
      prev = &r;
    }
  }
  return netlist_end_text(out);
}

// ---- XML form ---------------------------------------------------------------------------------
// Values with the five XML special characters are escaped; others are written as they are.
std::string netlist_xml(const char *s) { return tav__xml_escaped(s, TAV_XML_ESC_MARKUP); }

// A value into out: as it is, or escaped when it holds a special character
// (then with room for it and for the rest of the row, `rest` bytes).
char *netlist_xml_put_escaped(netlist_bytes &out, char *o, const netlist_text_struc &t, size_t rest) {
  std::string e = netlist_xml(t.s);
  out.done(o);
  o = out.room(e.size() + rest);
  return gen__str_put(o, e.data(), e.size());
}
inline char *netlist_xml_put(netlist_bytes &out, char *o, const netlist_text_struc &t, size_t rest) {
  if (__builtin_expect(t.flags & NETLIST_TXT_MARKUP, 0)) return netlist_xml_put_escaped(out, o, t, rest);
  return netlist_put(o, t);
}

// The encoding the file's bytes are in: UTF-8 when every text is valid
// UTF-8 (plain ASCII included), else ISO-8859-1, in which any byte is a character.
bool netlist_utf8(const char *s) {
  if (!s) return true;
  size_t n = std::strlen(s);
  return tav__xml_escape_needed(s, n, TAV_XML_ESC_UTF8) == tav__xml_escape_needed(s, n, 0);
}

bool netlist_utf8(const netlist_text_struc &t) { return !(t.flags & NETLIST_TXT_HIGH) || netlist_utf8(t.s); }

const char *netlist_xml_encoding(const char *source, const netlist_clock &clock) {
  bool utf8 = netlist_utf8(state.job_name) && netlist_utf8(state.step_name) && netlist_utf8(source) &&
              netlist_utf8(clock.date) && netlist_utf8(clock.time);
  // Only a text with a byte of 0x80 or more can be other than UTF-8: when no
  // text of the tables holds one, the rows need no walk.
  bool any_high = (state.text_flags & NETLIST_TXT_HIGH) != 0;
  for (size_t i = 0; utf8 && any_high && i < state.rows.size(); i++)
    utf8 = netlist_utf8(netlist_net(state.rows[i])) && netlist_utf8(netlist_ref(state.rows[i])) &&
           netlist_utf8(netlist_pin(state.rows[i]));
  return utf8 ? "UTF-8" : "ISO-8859-1";
}

// The rows of the XML form, by net (ORDER 0) or by designator (1), and the
// end of each group but the last.
template <int ORDER> void netlist_xml_rows(netlist_bytes &out) {
  for (size_t i = 0; i < state.rows.size(); i++) {
    const netlist_row_struc &r = state.rows[i];
    const netlist_text_struc net = netlist_net(r), ref = netlist_ref(r), pin = netlist_pin(r);
    const size_t rest = netlist_row_room(net, ref, pin);
    char *o = out.room(rest);
    bool starts = i == 0;
    if (i > 0 && !(ORDER == 0 ? netlist_same_net(r, &r - 1) : netlist_same_ref(r, &r - 1))) {
      o = ORDER == 0 ? netlist_lit(o, "  </NET>\r\n") : netlist_lit(o, "  </RD>\r\n");
      starts = true;
    }
    if (starts) {
      o = ORDER == 0 ? netlist_lit(o, "  <NET NAME= \"") : netlist_lit(o, "  <RD NAME=\"");
      o = netlist_xml_put(out, o, ORDER == 0 ? net : ref, rest);
      o = netlist_lit(o, "\">\r\n");
    }
    // By net: the designator, pin and side; by designator: the pin, side and net.
    if (ORDER == 0) {
      o = netlist_lit(o, "   <RD NAME=\"");
      o = netlist_xml_put(out, o, ref, rest);
      o = netlist_lit(o, "\" PIN=\"");
    } else {
      o = netlist_lit(o, "   <PIN NAME=\"");
    }
    o = netlist_xml_put(out, o, pin, rest);
    o = netlist_lit(o, "\" SIDE=\"");
    *o++ = netlist_side_letter(netlist_side(r));
    if (ORDER == 1) {
      o = netlist_lit(o, "\" NET_NAME=\"");
      o = netlist_xml_put(out, o, net, rest);
    }
    o = netlist_lit(o, "\"/>\r\n");
    out.done(o);
    if (out.n >= NETLIST_CHUNK) {
      netlist_write_block(out.b.data(), out.n);
      out.n = 0;
    }
  }
}

int netlist_write_xml(int order) {
  int major = 0, minor = 0;
  GEN_TRY(vek__ver_get_version(nullptr, nullptr, nullptr, nullptr, nullptr, &major, &minor, nullptr));
  std::string source = vek__ver_get_title(2);
  if (major > 0) source += " " + std::to_string(major) + "." + std::to_string(minor);
  netlist_clock clock;
  FILE *fp = state.fp;
  std::fprintf(fp, "<?xml version =\"1.0\" encoding = \"%s\"?>\r\n",
               netlist_xml_encoding(source.c_str(), clock));
  std::fprintf(fp, "<TAMIX_ICT_OUTPUT>\r\n");
  std::fprintf(fp, " <ICT_HEADER   JOB =\"%s\"", netlist_xml(state.job_name).c_str());
  std::fprintf(fp, " STEP =\"%s\"", netlist_xml(state.step_name).c_str());
  std::fprintf(fp, " SOURCE =\"TAMIX %s\"", netlist_xml(source.c_str()).c_str());
  std::fprintf(fp, " Date =\"%s\"", netlist_xml(clock.date).c_str());
  std::fprintf(fp, " Time =\"%s\"", netlist_xml(clock.time).c_str());
  if (order == 0)
    std::fprintf(fp, " ORDER=\"NET\"/>\r\n");
  else
    std::fprintf(fp, "               ORDER=\"REFDES\"/>\r\n");
  if (!state.rows.empty()) {
    std::fprintf(fp, order == 0 ? " <NET_LIST>\r\n" : " <RD_LIST>\r\n");
    netlist_bytes &out = state.out;
    out.n = 0;
    if (order == 0)
      netlist_xml_rows<0>(out);
    else
      netlist_xml_rows<1>(out);
    if (out.n) netlist_write_block(out.b.data(), out.n);
    std::fprintf(fp, order == 0 ? "  </NET>\r\n </NET_LIST>\r\n" : "  </RD>\r\n </RD_LIST>\r\n");
  }
  std::fprintf(fp, "</TAMIX_ICT_OUTPUT>\r\n");
  return netlist_close_file();
}

// ---- files ------------------------------------------------------------------------------------
int netlist_write_files(const tav_out_params_struc *out) {
  static const struct {
    bool netlist_state_struc::*asked;
    const char *extension;
    int (*write)(int order);
  } forms[] = {
      {&netlist_state_struc::csv, "csv", netlist_write_csv},
      {&netlist_state_struc::tab, "tab", netlist_write_tab},
      {&netlist_state_struc::xml, "xml", netlist_write_xml},
  };
  // One progress step for each file, taken once it is open.
  int files = ((int)state.by_net + (int)state.by_refdes) * ((int)state.csv + (int)state.tab + (int)state.xml);
  if (files == 0) return 0;
  GEN_TRY(tav_writer_frame(netlist_frame, "ICT ...", files));
  for (int order = 0; order < 2; order++) {
    if (!(order == 0 ? state.by_net : state.by_refdes)) continue;
    netlist_sort_rows(order);
    std::string name =
        std::string(order == 0 ? "ict_net_" : "ict_rd_") + state.job_name + "_" + state.step_name;
    for (const auto &form : forms) {
      if (!(state.*form.asked)) continue;
      GEN_TRY(tav_writer_open(netlist_frame, out, name.c_str(), form.extension, &state.fp));
      GEN_TRY(tav_writer_step_done(netlist_frame, "ICT ...", 1));
      GEN_TRY(form.write(order));
    }
  }
  tav_writer_frame_close();
  return 0;
}

int netlist_run(const tav_out_params_struc *out) {
  state.stpid = out->stpid;
  int jobid = -1;
  GEN_TRY(dml__data_id2parent(state.stpid, &jobid, nullptr));
  GEN_TRY(dml__data_id2name(jobid, state.job_name));
  GEN_TRY(dml__data_id2name(state.stpid, state.step_name));
  GEN_TRY(dml__eda_get_edaid(state.stpid, &state.edaid));
  if (state.edaid >= 0) {
    for (int side = 0; side < 2; side++) {
      int count = 0;
      GEN_TRY(dml__eda_get_num_comps_by_mode(state.edaid, side, 0, 1, &count));
    }
  }
  GEN_TRY(netlist_collect_rows());
  // The files are written all the same; an empty netlist is said, not silent.
  if (state.rows.empty() && (state.by_net || state.by_refdes) && (state.csv || state.tab || state.xml))
    tav_writer_log("WARNING", "No connected component pin in step %s - the ICT files hold their headers only",
                   state.step_name);
  GEN_TRY(netlist_write_files(out));
  return 0;
}

void netlist_reset() {
  netlist_cleanup();
  state = netlist_state_struc{};
}

}   // namespace

extern "C" int tav__netlist_write(const tav_out_params_struc *out) try {
  int status = tav_writer_begin(netlist_frame, out, true);
  if (status) return status;
  state.by_net = out->ict_order == TAV_OUT_ICT_BY_NET || out->ict_order == TAV_OUT_ICT_BOTH;
  state.by_refdes = out->ict_order == TAV_OUT_ICT_BY_REFDES || out->ict_order == TAV_OUT_ICT_BOTH;
  const char *forms = out->ict_formats;
  size_t n = strnlen(forms, sizeof out->ict_formats);
  state.csv = std::memchr(forms, 'C', n) != nullptr;
  state.tab = std::memchr(forms, 'T', n) != nullptr;
  state.xml = std::memchr(forms, 'X', n) != nullptr;
  try {
    status = netlist_run(out);
  } catch (const std::bad_alloc &) {
    status = NETLIST_ERR_GROW;   // the frame removes the file open
  }
  netlist_cleanup();
  status = tav_writer_end(netlist_frame, status);
  return status ? gen__log_status_check(status, __FILE__, __LINE__) : 0;
}
GEN_CATCH(NETLIST_ERR_GROW, NETLIST_ERR_INTERNAL)
