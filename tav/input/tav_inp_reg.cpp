// Registration of freshly translated drill and rout layers to the step's
// reference layer at the end of a translation into new layers; layers that
// the job database cannot register are moved by the offset of the first one
// it could. The registration itself is dml__f_lyrs_reg's.
#include <string>
#include <unordered_map>
#include <vector>

#include "dml/dml.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"
#include "input/tav_inp_int.h"

namespace {

int inp_internal(const char *expr, int line) { return gen__log_internal(expr, __FILE__, line, INP_ERR_INTERNAL); }

// Layer types of the matrix rows of the job of entity id, by layer name: the
// "lyr_type" of every layer in one walk over the matrix.
class row_types {
 public:
  int load(int id) {
    int lst = -1;
    dml_prop_struc lp[] = {{"job_lstid", &lst}};
    GEN_TRY(dml__data_getv(id, lp, 1));
    if (lst == -1) return 0;
    int rows = 0, cols = 0;
    GEN_TRY(dml__lst_get_rows_cols(lst, &rows, &cols));
    for (int r = 1; r < rows; r++) {
      lst_elem e{};
      GEN_TRY(dml__lst_get_struc(lst, r, 0, &e));
      if (e.type == DML_LST_ROW) types_.emplace(e.u.lyr.name, e.u.lyr.type);
    }
    return 0;
  }
  // The type of layer lyr (0 without a row).
  int type_of(int lyr, int *type) const {
    char name[DML_NAME_LEN + 1];
    GEN_TRY(dml__data_id2name(lyr, name));
    auto it = types_.find(name);
    *type = it == types_.end() ? 0 : it->second;
    return 0;
  }

 private:
  std::unordered_map<std::string, int> types_;
};

} // namespace

int inp_collect_nc_layers(const tav_inp_struc *inp, int num_inp, std::vector<int> *ids) {
  GEN_CHECK(GEN_PTR_OK(ids) && num_inp >= 0 && (num_inp == 0 || GEN_PTR_OK(inp)), INP_ERR_INTERNAL);
  ids->clear();
  row_types types;
  bool loaded = false;
  for (int i = 0; i < num_inp; i++) {
    const tav_inp_struc &e = inp[i];
    if (!e.user.identify || !e.selected || !e.user.visible || !e.translated || e.status != 0 || !e.single_layer ||
        e.layer.target == -1)
      continue;
    if (!loaded) GEN_TRY(types.load(e.layer.target));
    loaded = true;
    int type = 0;
    GEN_TRY(types.type_of(e.layer.target, &type));
    if (type & (DML_LYR_DRILL | DML_LYR_ROUT)) ids->push_back(e.layer.target);
  }
  return 0;
}

int inp_find_reference_layer(int stpid, int *refid_p) {
  if (!(stpid != -1 && GEN_PTR_OK(refid_p))) return inp_internal("stpid != -1 && ((ullong)(refid_p) > 1000)", __LINE__);
  *refid_p = -1;
  int best = -1;
  dml_id_list children{};
  dml_prop_struc cp[] = {{"children", &children}};
  GEN_TRY(dml__data_getv(stpid, cp, 1));
  struct list_guard {
    dml_id_list *l;
    ~list_guard() { gen__mem_free(l->ids, 1, __FILE__, __LINE__); }
  } guard{&children};
  row_types types;
  GEN_TRY(types.load(stpid));
  for (int k = 0; k < children.num; k++) {
    int id = children.ids[k];
    // A step also holds checks, reports and other entities without layer properties.
    int is_read = 0, temporary = 0, type = DML_ENT_TYPE_NONE;
    dml_prop_struc tp[] = {{"type", &type}};
    GEN_TRY(dml__data_getv(id, tp, 1));
    if (type != DML_ENT_TYPE_LYR) continue;
    dml_prop_struc p[] = {{"is_read", &is_read}, {"temporary", &temporary}};
    GEN_TRY(dml__data_getv(id, p, 2));
    // Features of a saved layer wait in the job file until first use: such a
    // layer counts with the read flag it has once read, and its pads are
    // counted without reading it.
    if (!is_read && !temporary) GEN_TRY(dml__f_read_flag(id, &is_read));
    if (!is_read || temporary) continue;
    int lyr_type = 0;
    GEN_TRY(types.type_of(id, &lyr_type));
    if ((lyr_type & (DML_LYR_DRILL | DML_LYR_ROUT)) || lyr_type == DML_LYR_DOCUMENT) continue;
    // counted features: pads whose symbol is no library symbol
    int sum = 0;
    GEN_TRY(dml__f_pad_count(id, &sum));
    if (sum >= 1 && sum >= best) {
      best = sum;
      *refid_p = id;
    }
  }
  return 0;
}

int inp_auto_register(int stpid, tav_inp_struc *inp, int num_inp) {
  if (stpid == -1 || num_inp < 1 || !inp) return 0;
  std::vector<int> ids;
  GEN_TRY(inp_collect_nc_layers(inp, num_inp, &ids));
  if (ids.empty()) return 0;
  int ref = -1;
  GEN_TRY(inp_find_reference_layer(stpid, &ref));
  if (ref == -1) return 0;
  std::vector<dml_lyr_reg_struc> recs(ids.size());
  for (size_t k = 0; k < ids.size(); k++) {
    recs[k] = dml_lyr_reg_struc{};
    recs[k].lyr = ids[k];
  }
  GEN_TRY(dml__f_lyrs_reg(ref, recs.data(), static_cast<int>(recs.size()), -1, 0));
  const dml_lyr_reg_struc *first = nullptr;
  size_t registered = 0;
  for (const auto &r : recs)
    if (r.registered) {
      registered++;
      if (!first) first = &r;
    }
  if (registered == 0 || registered == recs.size()) return 0;
  for (const auto &r : recs) {
    if (r.registered) continue;
    int moved = 0;
    GEN_TRY(dml__fglobal_trans(r.lyr, 0, 0, &first->trans, &moved, 0));
  }
  return 0;
}
