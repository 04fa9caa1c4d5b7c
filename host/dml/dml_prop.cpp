// Named properties of entities, read and written through a table of
// (name, value type, entity type, getter, setter) rows; other modules add
// rows with dml_prop_register. The data behind the rows lives in the modules.
#include <cstring>

#include "dml/dml_feat_int.h"
#include "dml/dml_int.h"
#include "gen/gen.h"

namespace {
using getter = dml_prop_get_fn;
using setter = dml_prop_set_fn;

// Returns 0 so that a getter can end in a single return. The caller's buffer must really be an
// int: nothing compares it with the value type named in the table row.
int out_int(void *out, int v) { *static_cast<int *>(out) = v; return 0; }
int in_int(const void *in) { return *static_cast<const int *>(in); }

int get_type(int id, void *out) { return out_int(out, dml_table[id].type); }
// The name is copied without a length check, so the buffer needs room for the whole name and its
// terminating zero, as the char[65] in the table row tells callers.
int get_name(int id, void *out) { std::strcpy(static_cast<char *>(out), dml_table[id].name); return 0; }
// Each refusal comes before dml_ent_rename, so a refused call leaves the entity and the changed
// flag as they were. Setting the name an entity already has succeeds without marking the job as
// changed, and does so even for a job, because that test comes before the one on the type.
int set_name(int id, const void *in) {
  const char *name = static_cast<const char *>(in);
  char valid[DML_NAME_LEN + 1];
  if (int s = dml__data_get_valid_name(name, valid)) return s;
  // A name that would have to be altered to become valid is refused, not silently stored in its
  // altered form.
  if (std::strcmp(valid, name) != 0) return DML_ERR_NAME;
  if (std::strcmp(dml_table[id].name, name) == 0) return 0;
  int parent = dml_table[id].parent;
  // This runs before the job test, so a job given a name that is already taken gets DML_ERR_EXISTS
  // and not DML_ERR_ARG.
  if (dml_ent_find(dml_table[id].type, name, parent)) return DML_ERR_EXISTS;
  if (dml_table[id].type == DML_ENT_TYPE_JOB) return DML_ERR_ARG;   // jobs are renamed on disk, not here
  // A copy is taken because dml_lst_on_rename needs the old name after dml_ent_rename has replaced
  // it in the table.
  std::string old = dml_table[id].name;
  dml_ent_rename(id, name);
  dml_lst_on_rename(id, old.c_str());
  dml_scalar_set(dml_ent_job(id), "changed", 1);
  return 0;
}
int get_parent(int id, void *out) { return out_int(out, dml_table[id].parent); }
// Hidden children are left out, so num can be smaller than the entity's real child count: three
// children with one hidden give num 2. Without visible children the list stays at nullptr and 0,
// and the call still succeeds.
int get_children(int id, void *out) {
  auto *l = static_cast<dml_id_list *>(out);
  l->ids = nullptr;
  l->num = 0;
  std::vector<int> ids;
  for (int c : dml_table[id].children)
    if (!dml_table[c].hidden) ids.push_back(c);
  if (ids.empty()) return 0;
  // The array is allocated for the caller and no pointer to it is kept here. num is set after the
  // copy, so a failed allocation leaves an empty list.
  l->ids = static_cast<int *>(gen__mem_malloc(ids.size() * sizeof(int), 1, __FILE__, __LINE__));
  if (!l->ids) return DML_ERR_INTERNAL;
  std::memcpy(l->ids, ids.data(), ids.size() * sizeof(int));
  l->num = static_cast<int>(ids.size());
  return 0;
}
int get_jobid(int id, void *out) { return out_int(out, dml_ent_job(id)); }
// The id is that of the owning job, whatever entity is asked. An entity whose job has no record
// yields -1 and no error; get_atrid and get_pclid follow the same pattern.
int get_lstid(int id, void *out) {
  dml_job_rec *j = dml_job(dml_ent_job(id));
  return out_int(out, j ? j->lstid : -1);
}
int get_atrid(int id, void *out) {
  dml_job_rec *j = dml_job(dml_ent_job(id));
  return out_int(out, j ? j->atrid : -1);
}
int get_pclid(int id, void *out) {
  dml_job_rec *j = dml_job(dml_ent_job(id));
  return out_int(out, j ? j->pclid : -1);
}
// An entity of one of the listed types answers with its own id; other types, fonts for example,
// answer -1.
int get_etrid(int id, void *out) {
  switch (dml_table[id].type) {
    case DML_ENT_TYPE_JOB: case DML_ENT_TYPE_STP: case DML_ENT_TYPE_SYM: case DML_ENT_TYPE_LYR:
    case DML_ENT_TYPE_WHL: case DML_ENT_TYPE_MATRIX:
      return out_int(out, id);
    default:
      return out_int(out, -1);
  }
}
// A job with a record takes its own root folder, one without falls back to the database root.
// snprintf cuts the path at DML_PATH_LEN characters without reporting it.
int get_dir_path(int id, void *out) {
  dml_job_rec *j = dml_job(id);
  std::snprintf(static_cast<char *>(out), DML_PATH_LEN + 1, "%s/%s", j ? j->root.c_str() : dml_db_root(),
                dml_table[id].name);
  return 0;
}
int get_db_name(int id, void *out) {
  dml_job_rec *j = dml_job(id);
  std::snprintf(static_cast<char *>(out), DML_PATH_LEN + 1, "%s", j ? j->root.c_str() : "");
  return 0;
}
int get_is_lib(int id, void *out) {
  dml_job_rec *j = dml_job(id);
  return out_int(out, j ? j->is_lib : 0);
}
int get_prfid(int id, void *out) { return out_int(out, dml_stp_profile_layer(id)); }
int get_lyr_prfid(int, void *out) { return out_int(out, -1); }

// Matrix-row properties of a layer.
int layer_row(int id, lst_elem *e) {
  // The row is looked up by the layer's current name, so a rename that left the matrix row under
  // the old name would make the getters below fall back to their defaults. A result of 0 means no
  // row, and e must not be read then.
  dml_job_rec *j = dml_job(dml_ent_job(id));
  if (!j || j->lstid < 1) return 0;
  return dml_lst_find_row(j->lstid, dml_table[id].name, e);
}
int get_lyr_type(int id, void *out) {
  lst_elem e;
  return out_int(out, layer_row(id, &e) ? e.u.lyr.type : 0);
}
int get_context(int id, void *out) {
  lst_elem e;
  return out_int(out, layer_row(id, &e) ? e.u.lyr.context : 0);
}
int get_polarity(int id, void *out) {
  lst_elem e;
  return out_int(out, layer_row(id, &e) ? e.u.lyr.polarity : 0);
}
int get_row(int id, void *out) {
  lst_elem e;
  return out_int(out, layer_row(id, &e) ? e.row : 0);
}
int get_side(int id, void *out) {
  lst_elem e;
  // Without a row there is no element to derive a side from. Past this test the job record is
  // known to exist, because layer_row found it, so the pointer below needs no test of its own.
  if (!layer_row(id, &e)) return out_int(out, DML_SIDE_NONE);
  return out_int(out, dml_lst_side_of(dml_job(dml_ent_job(id))->lstid, e));
}

// Steps and layers pass straight to their own functions. For a symbol the result is the union of
// its layers' boxes: (0,0)-(10,5) and (-3,2)-(4,9) give (-3,0)-(10,9). A symbol without layers
// returns the box just as dml__data_init_limits left it.
int get_limits(int id, void *out) {
  auto *box = static_cast<mat_limits_struc *>(out);
  if (dml_table[id].type == DML_ENT_TYPE_STP) return dml__stp_limits(id, box);
  if (dml_table[id].type == DML_ENT_TYPE_LYR) return dml__f_lyr_limits(id, box);
  // a symbol: the features of its layer
  dml__data_init_limits(box);
  for (int c : dml_table[id].children) {
    if (dml_table[c].type != DML_ENT_TYPE_LYR) continue;
    mat_limits_struc b;
    if (int s = dml__f_lyr_limits(c, &b)) return s;
    // An inverted box marks a layer without extent; merging it would spoil the union with its
    // placeholder corners.
    if (b.xmin > b.xmax) continue;
    if (b.xmin < box->xmin) box->xmin = b.xmin;
    if (b.ymin < box->ymin) box->ymin = b.ymin;
    if (b.xmax > box->xmax) box->xmax = b.xmax;
    if (b.ymax > box->ymax) box->ymax = b.ymax;
  }
  return 0;
}

// Scalar properties: one getter/setter pair per key, made by a macro so that
// the table below stays a table.
#define SCALAR(key, def)                                                              \
  int get_##key(int id, void *out) { return out_int(out, dml_scalar_get(id, #key, def)); } \
  int set_##key(int id, const void *in) {                                             \
    dml_scalar_set(id, #key, in_int(in));                                             \
    dml_scalar_set(dml_ent_job(id), "changed", 1);                                     \
    return 0;                                                                          \
  }
// The key serves both as part of the function names and as the text under which the scalar is
// stored, so renaming one here also changes the stored key. The second argument is what a read
// gives when no value was set: -1 for effect_bomid, 0 for the others. Each setter marks the owning
// job as changed, even when the value stays the same.
SCALAR(x_datum, 0)
SCALAR(y_datum, 0)
SCALAR(x_origin, 0)
SCALAR(y_origin, 0)
SCALAR(effect_bomid, -1)
SCALAR(temporary, 0)
SCALAR(units, 0)
SCALAR(standard_fsym, 0)
SCALAR(fill_dx, 0)
SCALAR(fill_dy, 0)
SCALAR(fnt_xsize, 0)
SCALAR(fnt_ysize, 0)
SCALAR(fnt_offset, 0)
#undef SCALAR
// The data of an open job is in memory, except the features of a layer that
// still wait in the job file: they are read on first use.
int get_is_read(int id, void *out) {
  int v = dml_scalar_get(id, "is_read", 1);
  // A stored 1 is overruled while the layer's features are not loaded; a stored 0 is returned as
  // it is.
  if (v && dml_table[id].type == DML_ENT_TYPE_LYR && !dmlf::lyr_loaded(id)) v = 0;
  return out_int(out, v);
}
// Storing 1 loads nothing: for a layer whose features still wait, get_is_read goes on answering 0.
int set_is_read(int id, const void *in) {
  dml_scalar_set(id, "is_read", in_int(in));
  dml_scalar_set(dml_ent_job(id), "changed", 1);
  return 0;
}
int get_whl_type(int id, void *out) {
  int t = 0;
  dml__whl_get_type(id, &t);
  return out_int(out, t);
}
int set_whl_type(int id, const void *in) { return dml__whl_set_type(id, in_int(in)); }

// Short names for the entity-type column of the table below. NONE in that column matches entities
// of any type.
constexpr int NONE = DML_ENT_TYPE_NONE, JOB = DML_ENT_TYPE_JOB, STP = DML_ENT_TYPE_STP,
              SYM = DML_ENT_TYPE_SYM, LYR = DML_ENT_TYPE_LYR, FONT = DML_ENT_TYPE_FONT,
              WHL = DML_ENT_TYPE_WHL;

// A null setter makes a property read-only. A name may appear once per entity type, as x_datum
// does for steps and symbols. The value type is information for callers; the lookup does not
// compare it.
const dml_prop_def core_props[] = {
    {"type", "int", NONE, get_type, nullptr},
    {"name", "char[65] / const char *", NONE, get_name, set_name},
    {"parent", "int", NONE, get_parent, nullptr},
    {"children", "dml_id_list", NONE, get_children, nullptr},
    {"jobid", "int", NONE, get_jobid, nullptr},
    {"job_lstid", "int", NONE, get_lstid, nullptr},
    {"job_atrid", "int", NONE, get_atrid, nullptr},
    {"job_pclid", "int", NONE, get_pclid, nullptr},
    {"etrid", "int", NONE, get_etrid, nullptr},
    {"dir_path", "char[DML_PATH_LEN+1]", JOB, get_dir_path, nullptr},
    {"db_name", "char[DML_PATH_LEN+1]", JOB, get_db_name, nullptr},
    {"is_lib", "int", JOB, get_is_lib, nullptr},
    {"x_datum", "int", STP, get_x_datum, set_x_datum},
    {"y_datum", "int", STP, get_y_datum, set_y_datum},
    {"x_datum", "int", SYM, get_x_datum, set_x_datum},
    {"y_datum", "int", SYM, get_y_datum, set_y_datum},
    {"x_origin", "int", STP, get_x_origin, set_x_origin},
    {"y_origin", "int", STP, get_y_origin, set_y_origin},
    {"x_origin", "int", SYM, get_x_origin, set_x_origin},
    {"y_origin", "int", SYM, get_y_origin, set_y_origin},
    {"sr", "dml_sr_list", STP, dml_stp_sr_prop, nullptr},
    {"prfid", "int", STP, get_prfid, nullptr},
    {"lyr_prfid", "int", LYR, get_lyr_prfid, nullptr},
    {"limits", "mat_limits_struc", STP, get_limits, nullptr},
    {"limits", "mat_limits_struc", LYR, get_limits, nullptr},
    {"limits", "mat_limits_struc", SYM, get_limits, nullptr},
    {"effect_bomid", "int", STP, get_effect_bomid, set_effect_bomid},
    {"temporary", "int", LYR, get_temporary, set_temporary},
    {"temporary", "int", STP, get_temporary, set_temporary},
    {"is_read", "int", NONE, get_is_read, set_is_read},
    {"units", "int", NONE, get_units, set_units},
    {"lyr_type", "int", LYR, get_lyr_type, nullptr},
    {"context", "int", LYR, get_context, nullptr},
    {"polarity", "int", LYR, get_polarity, nullptr},
    {"side", "int", LYR, get_side, nullptr},
    {"row", "int", LYR, get_row, nullptr},
    {"standard_fsym", "int", SYM, get_standard_fsym, set_standard_fsym},
    {"fill_dx", "int", SYM, get_fill_dx, set_fill_dx},
    {"fill_dy", "int", SYM, get_fill_dy, set_fill_dy},
    {"fnt_xsize", "int", FONT, get_fnt_xsize, set_fnt_xsize},
    {"fnt_ysize", "int", FONT, get_fnt_ysize, set_fnt_ysize},
    {"fnt_offset", "int", FONT, get_fnt_offset, set_fnt_offset},
    {"whl_type", "int", WHL, get_whl_type, set_whl_type},
};

// A static inside the function is constructed on first use, so other modules can register rows
// from their own static initialisers, whatever order those run in.
std::vector<dml_prop_def> &extra_props() {
  static std::vector<dml_prop_def> v;
  return v;
}

// The first match wins, and registered rows are searched before the core ones, so a module can
// replace a core property. A row for the exact type has no precedence over a NONE row; position
// alone decides.
const dml_prop_def *find_prop(int id, const char *name) {
  int type = dml_table[id].type;
  for (const auto &p : extra_props())
    if (std::strcmp(p.name, name) == 0 && (p.ent_type == NONE || p.ent_type == type)) return &p;
  for (const auto &p : core_props)
    if (std::strcmp(p.name, name) == 0 && (p.ent_type == NONE || p.ent_type == type)) return &p;
  return nullptr;
}
} // namespace

// Rows go in at the front, so later registrations hide earlier ones, also within one call: rows A,
// B end up as B, A. A row without a name or getter stops the call, but the rows before it stay
// registered.
int dml_prop_register(const dml_prop_def *rows, int count) {
  if (!rows || count < 0) return DML_ERR_ARG;
  for (int i = 0; i < count; i++) {
    if (!rows[i].name || !rows[i].get) return DML_ERR_ARG;
    extra_props().insert(extra_props().begin(), rows[i]);
  }
  return 0;
}

extern "C" {
// Entries are handled in list order and the first failure ends the call. Values already written to
// earlier entries stay there, so after an error the caller cannot tell from the list alone how far
// it got.
int dml__data_getv(int id, dml_prop_struc *list, int count) {
  if (!dml_id_ok(id)) return DML_ERR_ID;
  if (!list || count < 0) return DML_ERR_ARG;
  for (int i = 0; i < count; i++) {
    if (!list[i].name || !list[i].value) return DML_ERR_ARG;
    const dml_prop_def *p = find_prop(id, list[i].name);
    if (!p) return dml_fail(DML_ERR_PROP, "no property %s for %s entities", list[i].name, ent_types[dml_table[id].type]);
    if (int s = p->get(id, list[i].value)) return s;
  }
  return 0;
}

// There is no rollback: with x_datum followed by type on a step, x_datum is stored and the call
// then fails with DML_ERR_PROP, because type has no setter.
int dml__data_setv(int id, dml_prop_struc *list, int count) {
  if (!dml_id_ok(id)) return DML_ERR_ID;
  if (!list || count < 0) return DML_ERR_ARG;
  for (int i = 0; i < count; i++) {
    if (!list[i].name || !list[i].value) return DML_ERR_ARG;
    const dml_prop_def *p = find_prop(id, list[i].name);
    if (!p || !p->set) return dml_fail(DML_ERR_PROP, "property %s cannot be set for %s entities", list[i].name, ent_types[dml_table[id].type]);
    if (int s = p->set(id, list[i].value)) return s;
  }
  return 0;
}
}
