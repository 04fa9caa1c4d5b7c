// What the feature model registers with the entity core at start-up: the
// properties of layers and symbols that come from features ("limits",
// "standard_fsym", fill pitches of symbol layers) and the hole counter of
// drill tool sets.
#include <climits>

#include "dml/dml_feat_int.h"
#include "gen/gen.h"

using namespace dmlf;

namespace {
int get_lyr_limits(int id, void *out) {
  auto *box = static_cast<mat_limits_struc *>(out);
  return dml__f_lyr_limits(id, box);
}

int get_sym_limits(int id, void *out) {
  auto *box = static_cast<mat_limits_struc *>(out);
  dml__data_init_limits(box);
  int lyr = -1;
  if (dml__fsym_stpid2lyrid(id, &lyr)) return 0;
  return dml__f_lyr_limits(lyr, box);
}

// Symbol properties read through a symbol's layer (the value of a symbol
// reference); a layer of a step gives 0.
int forward_get(int id, void *out, const char *name) {
  int sym = sym_entity_of(id);
  if (!sym) {
    *static_cast<int *>(out) = 0;
    return 0;
  }
  dml_prop_struc p{name, out};
  return dml__data_getv(sym, &p, 1);
}
int forward_set(int id, const void *in, const char *name) {
  int sym = sym_entity_of(id);
  if (!sym) return DML_ERR_PROP;
  dml_prop_struc p{name, const_cast<void *>(in)};
  return dml__data_setv(sym, &p, 1);
}
int get_std(int id, void *out) { return forward_get(id, out, "standard_fsym"); }
int set_std(int id, const void *in) { return forward_set(id, in, "standard_fsym"); }
int get_fdx(int id, void *out) { return forward_get(id, out, "fill_dx"); }
int set_fdx(int id, const void *in) { return forward_set(id, in, "fill_dx"); }
int get_fdy(int id, void *out) { return forward_get(id, out, "fill_dy"); }
int set_fdy(int id, const void *in) { return forward_set(id, in, "fill_dy"); }

const dml_prop_def rows[] = {
    {"limits", "mat_limits_struc", DML_ENT_TYPE_LYR, get_lyr_limits, nullptr},
    {"limits", "mat_limits_struc", DML_ENT_TYPE_SYM, get_sym_limits, nullptr},
    {"standard_fsym", "int", DML_ENT_TYPE_LYR, get_std, set_std},
    {"fill_dx", "int", DML_ENT_TYPE_LYR, get_fdx, set_fdx},
    {"fill_dy", "int", DML_ENT_TYPE_LYR, get_fdy, set_fdy},
};

int count_holes(int layer, int tool, int *holes) {
  *holes = 0;
  lstore *s = store(layer, true);
  if (!s) return store_fail(layer);
  for (const auto &r : s->recs)
    if (!rec_deleted(r) && rec_type(r) == DML_F_TYPE_PAD && static_cast<int>((r.flags >> 17) & 0xfffu) == tool)
      (*holes)++;
  return 0;
}

int registered = [] {
  dml_prop_register(rows, static_cast<int>(sizeof rows / sizeof rows[0]));
  dml_drl_set_counter(count_holes);
  return 1;
}();
} // namespace
