// Layer answers of the info utility: the fields of the layer's matrix row
// (context, type, polarity, side, drill span, foil and sheet side, row), its
// limits and the two feature histograms (by symbol, by feature type). Drill
// tools and plot definitions are in tav_info_tools.cpp.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "dml/dml.h"
#include "dml/dml_feat.h"
#include "dml/dml_fsym.h"
#include "gen/gen.h"
#include "info/tav_info_int.h"

// Entry i names the value whose single set bit is bit i, because info_bit_name uses the bit number
// as the index: context 2 gives "misc". The type and side tables work the same way, so their order
// must follow the DML flag values.
extern const char *const info_context_opts[] = {"board", "misc"};
extern const char *const info_type_opts[] = {"signal",      "power_ground", "mixed", "solder_mask",      "silk_screen",
                                      "solder_paste", "drill",        "rout",  "document",         "mask",
                                      "dielectric",   "conductive_paste", "components"};
// Indexed by the polarity itself, 0 or 1, and not by bit number.
extern const char *const info_polarity_opts[] = {"positive", "negative"};
extern const char *const info_side_opts[] = {"top", "bottom", "inner", "none"};

namespace {

// Needs a real array; on a pointer the division would not give the number of entries.
#define N_OF(a) static_cast<int>(sizeof(a) / sizeof((a)[0]))

// A null text gives an empty string, a longer one keeps its first 99 bytes.
std::string cut99(const char *text) { return std::string(text ? text : "").substr(0, 99); }

// The longest 64-bit value takes 20 characters with its sign, so 24 bytes hold it with the
// terminator.
std::string fmt_d(long long v) {
  char text[24];
  std::snprintf(text, sizeof text, "%lld", v);
  return text;
}

} // namespace

// Translates a one-bit flag to its name: value 4 has log2 2, so the side table answers "inner".
// The text is left alone when a check fails.
int info_bit_name(int value, const char *const *table, int size, std::string *text) {
  // Zero and negative values have no usable logarithm, so they must be refused before log2.
  GEN_CHECK(value > 0, INFO_ERR_INTERNAL);
  int bit = static_cast<int>(std::lround(std::log2(static_cast<double>(value))));
  GEN_CHECK(bit >= 0 && bit < size, INFO_ERR_INTERNAL);
  *text = table[bit];
  return 0;
}

// Finds one end of a drill span, the start or the end. A name stored in the matrix row wins;
// without one, a board layer gets the end that DML works out, and a layer of another context
// answers an empty text with status 0.
int info_drill_span_layer(int list, const char *name, const lst_elem *elem, bool start, char *text, int size) {
  GEN_CHECK(GEN_PTR_OK(elem) && GEN_PTR_OK(text) && size > 0, INFO_ERR_INTERNAL);
  text[0] = '\0';
  const char *own = start ? elem->u.lyr.start_name : elem->u.lyr.end_name;
  if (own[0]) {
    gen__str_ncpy(text, own, static_cast<size_t>(size - 1));
    return 0;
  }
  if (elem->u.lyr.context != DML_CTX_BOARD) return 0;
  int a = 0, b = 0, c = 0;
  char start_name[256] = "", end_name[256] = "";
  GEN_TRY(dml__lst_lyr_drill_params(list, name, &a, &b, start_name, end_name, &c));
  // The count is bounded by both buffers: size - 1 for the caller's text and 255 for the local
  // names.
  gen__str_ncpy(text, start ? start_name : end_name, static_cast<size_t>(std::min(size - 1, 255)));
  return 0;
}

// The udata value picks the field, and the answer goes to slot 0 as text. A layer without a list,
// or whose name is not in it, answers an empty text and status 0, so an unknown udata is reported
// only for a layer that was found.
int info_layer_fields_act(int ent_id, int, int udata, param_def *, const info_options_struc *, const char *,
                          param_str *element) {
  GEN_CHECK(GEN_PTR_OK(element), INFO_ERR_INTERNAL);
  char name[DML_NAME_LEN + 1] = "";
  int list = -1;
  dml_prop_struc props[] = {{"name", name}, {"job_lstid", &list}};
  GEN_TRY(dml__data_getv(ent_id, props, 2));
  std::string text;
  lst_elem elem;
  std::memset(&elem, 0, sizeof elem);
  int found = 0;
  if (list != -1) GEN_TRY(dml__lst_lyr_name2struc(list, name, &elem, &found));
  if (list != -1 && found) {
    switch (udata) {
    case 0: GEN_TRY(info_bit_name(elem.u.lyr.context, info_context_opts, N_OF(info_context_opts), &text)); break;
    case 1: GEN_TRY(info_bit_name(elem.u.lyr.type, info_type_opts, N_OF(info_type_opts), &text)); break;
    case 2:
      // Polarity is a plain index, so its range is checked here instead of in info_bit_name.
      GEN_CHECK(elem.u.lyr.polarity == 0 || elem.u.lyr.polarity == 1, INFO_ERR_INTERNAL);
      text = info_polarity_opts[elem.u.lyr.polarity];
      break;
    case 3: {
      int side = 0;
      GEN_TRY(dml__lst_lyr_get_side(list, name, &side));
      GEN_TRY(info_bit_name(side, info_side_opts, N_OF(info_side_opts), &text));
      break;
    }
    case 4:
    case 5:
      // Other layer types have no span and keep the empty text.
      if (elem.u.lyr.type == DML_LYR_DRILL || elem.u.lyr.type == DML_LYR_ROUT) {
        char span[100];
        GEN_TRY(info_drill_span_layer(list, name, &elem, udata == 4, span, sizeof span));
        text = cut99(span);
      }
      break;
    case 6:
    case 7: {
      int side = 0;
      // Fields 6 and 7 differ only in the selector passed, 0 or 2; both answers are side flags and
      // share the side table.
      GEN_TRY(dml__lst_lyr_get_cpr_side(list, name, udata == 6 ? 0 : 2, &side));
      GEN_TRY(info_bit_name(side, info_side_opts, N_OF(info_side_opts), &text));
      break;
    }
    case 8: text = fmt_d(elem.row); break;
    default: return gen__log_internal("udata & 0", __FILE__, __LINE__, INFO_ERR_INTERNAL);
    }
  }
  GEN_TRY(info_pool_add_str(&element->slot[0], text.c_str()));
  return 0;
}

int info_layer_limits_act(int ent_id, int, int, param_def *params, const info_options_struc *, const char *,
                          param_str *element) {
  GEN_CHECK(GEN_PTR_OK(element) && GEN_PTR_OK(params), INFO_ERR_INTERNAL);
  // The layer's features are read in before their limits are asked for.
  GEN_TRY(dml__f_read(ent_id, 1));
  mat_limits_struc box;
  GEN_TRY(dml__f_lyr_limits(ent_id, &box));
  // The order xmin, ymin, xmax, ymax matters, since the values are handed on by position alone.
  const int values[4] = {box.xmin, box.ymin, box.xmax, box.ymax};
  GEN_TRY(info_limits_to_params(values, params, element));
  return 0;
}

namespace {

// Puts larger counts first and settles equal counts by symbol name, so counts 5, 7, 5 for r8, r1,
// r10 come out as r1, r10, r8.
int info_syms_hist_compare(const void *a, const void *b) {
  const auto *x = static_cast<const dml_ftravel_hist_struc *>(a);
  const auto *y = static_cast<const dml_ftravel_hist_struc *>(b);
  if (x->count != y->count) return x->count > y->count ? -1 : 1;
  return std::strcmp(x->sym_name, y->sym_name);
}

// A count of -1 marks a record to skip. Surfaces and texts are left out too, which is why the
// symbol histogram has no columns for them.
bool in_syms_hist(const dml_ftravel_hist_struc &r) {
  return r.count != -1 && r.type != DML_F_TYPE_SURFACE && r.type != DML_F_TYPE_TEXT;
}

// One symbol of a histogram with its counts by feature type.
struct syms_hist_elem {
  const char *sym_name;
  const long long *by_type;
};

// The counts of a layer by feature type (line, pad, surface, arc, text) and their total.
struct feat_hist_elem {
  long long by_type[5];
  long long total;
};

} // namespace

param_def layer_syms_hist_params[] = {
    INFO_PARAM("symbol", syms_hist_elem, cut99(e.sym_name)),
    INFO_PARAM("line", syms_hist_elem, fmt_d(e.by_type[DML_F_TYPE_LINE])),
    INFO_PARAM("pad", syms_hist_elem, fmt_d(e.by_type[DML_F_TYPE_PAD])),
    INFO_PARAM("arc", syms_hist_elem, fmt_d(e.by_type[DML_F_TYPE_ARC])),
    INFO_PARAM_END};

param_def layer_feat_hist_params[] = {
    INFO_PARAM("line", feat_hist_elem, fmt_d(e.by_type[DML_F_TYPE_LINE])),
    INFO_PARAM("pad", feat_hist_elem, fmt_d(e.by_type[DML_F_TYPE_PAD])),
    INFO_PARAM("surf", feat_hist_elem, fmt_d(e.by_type[DML_F_TYPE_SURFACE])),
    INFO_PARAM("arc", feat_hist_elem, fmt_d(e.by_type[DML_F_TYPE_ARC])),
    INFO_PARAM("text", feat_hist_elem, fmt_d(e.by_type[DML_F_TYPE_TEXT])),
    INFO_PARAM("total", feat_hist_elem, fmt_d(e.total)),
    INFO_PARAM_END};

// Builds one element per listed symbol, with resized library symbols counted under their base.
// Sorting comes first, then the keys, then the grouping, and the outputs are set only once all
// elements are filled.
int info_syms_hist_list(int ent_id, int, param_def *params, const info_options_struc *, const char *,
                        param_str **elements_out, int *count_out, const char *) {
  GEN_CHECK(GEN_PTR_OK(elements_out) && GEN_PTR_OK(count_out), INFO_ERR_INTERNAL);
  *elements_out = nullptr;
  *count_out = 0;
  dml_ftravel_hist_struc *recs = nullptr;
  int n = 0;
  GEN_TRY(dml__ftravel_hist(ent_id, 0, nullptr, 0, nullptr, 0, state.units, &recs, &n, 0, nullptr, 0, 1, 1));
  // Frees the records on every way out below, including the early returns of GEN_TRY.
  struct recs_holder {
    dml_ftravel_hist_struc *p;
    ~recs_holder() {
      if (p) gen__mem_free(p, 1, __FILE__, __LINE__);
    }
  } rh{recs};
  // The order decides which record opens an element and the order of the answer. It must be final
  // before the keys are filled, as key[j] belongs to recs[j].
  if (n > 1) std::qsort(recs, static_cast<size_t>(n), sizeof *recs, info_syms_hist_compare);

  // Each record's key: its symbol, or the base symbol of a resized one. The
  // records of one (symbol kind, key) join the first of them in sorted order
  // (one pass over the records, with the sums of the pairwise merge).
  std::vector<int> key(static_cast<size_t>(n));
  for (int j = 0; j < n; j++) {
    key[static_cast<size_t>(j)] = recs[j].sym;
    if (recs[j].sym_type == DML_F_SYM_LIB) {
      int found = 0, base = -1;
      GEN_TRY(dml__fsym_get_base_from_dependent(recs[j].sym, state.units, nullptr, &found, nullptr, nullptr, &base));
      // Without a usable base the record keeps its own symbol as key.
      if (found && base > 0) key[static_cast<size_t>(j)] = base;
    }
  }
  struct sums {
    long long by_type[5] = {0, 0, 0, 0, 0};
  };
  // The kind fills the high 32 bits and the symbol the low ones: kind 1, symbol 5 gives
  // 4294967301. The unsigned cast keeps a negative symbol from spreading its sign into the kind.
  auto pack = [](int kind, int sym) { return (static_cast<long long>(kind) << 32) | static_cast<unsigned>(sym); };
  // In sorted order, a record opens an element for its symbol unless an
  // element opened earlier is that of its key; an element takes every record
  // whose key is its symbol, wherever it stands. Records that opened an
  // element without belonging to it (a resized symbol whose base has no
  // element yet) wait for the element of their base.
  std::unordered_map<long long, int> element_of;             // (kind, symbol) -> element
  std::unordered_map<long long, std::vector<int>> waiting;   // (kind, key) -> records
  std::vector<int> order;                                    // record opening each element
  std::vector<sums> totals;
  // Take sorted records of one kind: A1 (base A, 10), A (4), A2 (base A, 2). A1 opens element 0
  // and waits for A. A opens element 1 with 4 and collects the waiting 10, then A2 finds element 1
  // and brings it to 16.
  for (int i = 0; i < n; i++) {
    if (!in_syms_hist(recs[i])) continue;
    long long k = pack(recs[i].sym_type, key[static_cast<size_t>(i)]);
    auto it = element_of.find(k);
    if (it != element_of.end()) {
      totals[static_cast<size_t>(it->second)].by_type[recs[i].type] += recs[i].count;
      continue;
    }
    int e = static_cast<int>(order.size());
    order.push_back(i);
    totals.emplace_back();
    long long own = pack(recs[i].sym_type, recs[i].sym);
    // Registered under the record's own symbol, not its key, so only records whose key is that
    // symbol join the element.
    element_of.emplace(own, e);
    if (k == own) totals[static_cast<size_t>(e)].by_type[recs[i].type] += recs[i].count;
    else waiting[k].push_back(i);
    auto w = waiting.find(own);
    if (w != waiting.end()) {
      for (int j : w->second) totals[static_cast<size_t>(e)].by_type[recs[j].type] += recs[j].count;
      // Later records of this key find the element directly, so the waiting list is no longer
      // needed.
      waiting.erase(w);
    }
  }

  int count = static_cast<int>(order.size());
  if (count == 0) return 0;
  param_str *block = info_alloc_elements(count);
  if (!block) return gen__log_internal("((ullong)(_new_buf) > 1000)", __FILE__, __LINE__, INFO_ERR_INTERNAL);
  for (int e = 0; e < count; e++) {
    const dml_ftravel_hist_struc &r = recs[order[static_cast<size_t>(e)]];
    const sums &s = totals[static_cast<size_t>(e)];
    // Without params the elements are returned as allocated.
    if (!params) continue;
    // Points into recs and totals, which both stay alive until the function returns.
    const syms_hist_elem elem{r.sym_name, s.by_type};
    if (int st = info_put_params(params, &elem, &block[e])) {
      // The outputs are still null and 0 here, so the caller has nothing to free.
      info_free_elements(block);
      return gen__log_status_check(st, __FILE__, __LINE__);
    }
  }
  *elements_out = block;
  *count_out = count;
  return 0;
}

// Sums the layer's features by type. An option with udata 0 selects mode 4, in which a layer that
// is not loaded leaves the element unfilled and returns 0.
int info_feat_hist_act(int ent_id, int, int, param_def *params, const info_options_struc *options, const char *,
                       param_str *element) {
  GEN_CHECK(GEN_PTR_OK(element) && GEN_PTR_OK(params), INFO_ERR_INTERNAL);
  int mode = 0;
  if (options)
    for (int i = 0; i < options->num; i++)
      if (options->udata[i] == 0) mode = 4;
  if (mode == 4) {
    int is_read = 0;
    dml_prop_struc prop = {"is_read", &is_read};
    GEN_TRY(dml__data_getv(ent_id, &prop, 1));
    if (!is_read) return 0;   // not loaded: no values
  }
  dml_ftravel_hist_struc *recs = nullptr;
  int n = 0;
  GEN_TRY(dml__ftravel_hist(ent_id, 0, nullptr, mode, nullptr, 0, state.units, &recs, &n, 0, nullptr, 0, 1, 0));
  feat_hist_elem elem{{0, 0, 0, 0, 0}, 0};
  // A type outside 0 to 4 has no place in by_type and is skipped.
  for (int i = 0; i < n; i++)
    if (recs[i].type >= 0 && recs[i].type <= 4) elem.by_type[recs[i].type] += recs[i].count;
  // The sums are held by value in elem, so the records can go before the params are written.
  if (recs) gen__mem_free(recs, 1, __FILE__, __LINE__);
  for (long long c : elem.by_type) elem.total += c;
  return info_put_params(params, &elem, element);
}
