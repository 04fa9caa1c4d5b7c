// Symbols of a job: symbol entities with their one layer, the symbol payload
// (standard, nest, active polarity), standard symbols by descriptor, names
// of symbol references. Names are in dml_fsym_name.cpp; outlines of standard
// symbols in dml_fsym_shape.cpp; turned copies and comparison in dml_fsym_trans.cpp.
#include <cstring>

#include "dml/dml_feat_int.h"
#include "dml/dml_int.h"
#include "gen/gen.h"

namespace dmlf {

namespace {
// The one store of symbol payloads, keyed by layer id. Being a function-local static, it is built
// at the first call, so its users do not depend on the order in which the globals of different
// files are initialised.
dml_payload<sympay> &pays() {
  static dml_payload<sympay> s("fsym");
  return s;
}
} // namespace

bool is_sym_layer(int lyr) {
  // The id and type are checked before dml_table is indexed; the parent is checked too, since a
  // layer may hang under something other than a symbol.
  if (!dml_id_ok(lyr, DML_ENT_TYPE_LYR)) return false;
  int parent = dml_table[lyr].parent;
  return dml_id_ok(parent, DML_ENT_TYPE_SYM);
}

int sym_entity_of(int lyr) { return is_sym_layer(lyr) ? dml_table[lyr].parent : 0; }

// Null when lyr is no symbol layer, or when create is false and the layer has no payload yet. The
// standard flag is read again from the entity's property on each call, so a value written to the
// payload alone is lost at the next call.
sympay *sym_payload(int lyr, bool create) {
  if (!is_sym_layer(lyr)) return nullptr;
  sympay *p = create ? pays().get(lyr) : pays().find(lyr);
  if (p) {
    // the symbol entity's "standard_fsym" property is the one truth
    int sym = dml_table[lyr].parent, std = 0;
    dml_prop_struc pr{"standard_fsym", &std};
    // When the property cannot be read, the flag already in the payload stays.
    if (dml__data_getv(sym, &pr, 1) == 0) p->standard = std;
  }
  return p;
}

// Writes the property as well as the payload, because sym_payload copies the property over the
// payload. A nonzero value is stored as 1.
void set_standard(int lyr, int standard) {
  sympay *p = sym_payload(lyr, true);
  if (!p) return;
  int v = standard ? 1 : 0;
  dml_prop_struc pr{"standard_fsym", &v};
  dml__data_setv(dml_table[lyr].parent, &pr, 1);
  p->standard = v;
}

} // namespace dmlf

using namespace dmlf;

namespace {
// Indexes the table with sym directly, so callers pass an id known to be a symbol entity; 0 means
// it has no layer.
int layer_of_symbol(int sym) {
  for (int c : dml_table[sym].children)
    if (dml_table[c].type == DML_ENT_TYPE_LYR) return c;
  return 0;
}

// Finds or makes the symbol entity, then its layer. create governs the entity alone: an existing
// entity without a layer gets one of the same name even with create 0. *lyr stays -1 on failure.
int open_symbol(int job, const char *name, int create, int *lyr) {
  *lyr = -1;
  if (!dml_id_ok(job, DML_ENT_TYPE_JOB)) return DML_ERR_ID;
  if (!GEN_PTR_OK(name) || !*name || std::strlen(name) > DML_NAME_LEN) return DML_ERR_NAME;
  int exists = 0, sym = 0;
  if (int s = dml__data_exists(DML_ENT_TYPE_SYM, name, job, 0, &exists, &sym)) return s;
  if (!exists) {
    if (!create) return DML_ERR_NOT_FOUND;
    if (int s = dml__data_open(DML_ENT_TYPE_SYM, name, job, 0, &sym)) return s;
  }
  int l = layer_of_symbol(sym);
  if (!l) {
    if (int s = dml__data_open(DML_ENT_TYPE_LYR, name, sym, 0, &l)) return s;
  }
  *lyr = l;
  sym_payload(l, true);
  g_change++;
  return 0;
}
} // namespace

extern "C" {

int dml__fsym_open(int job, const char *name, int *lyr, int create) {
  if (!GEN_PTR_OK(lyr)) return DML_ERR_ARG;
  return open_symbol(job, name, create, lyr);
}

int dml__fsym_stpid2lyrid(int ent, int *lyr) {
  if (!GEN_PTR_OK(lyr)) return DML_ERR_ARG;
  *lyr = -1;
  if (is_sym_layer(ent)) { *lyr = ent; return 0; }
  if (!dml_id_ok(ent, DML_ENT_TYPE_SYM)) return DML_ERR_ID;
  int l = layer_of_symbol(ent);
  // An entity without a layer gets one here, named after the entity as in open_symbol, so this
  // lookup can add to the job.
  if (!l) {
    char name[DML_NAME_LEN + 1];
    dml__data_id2name(ent, name);
    if (int s = dml__data_open(DML_ENT_TYPE_LYR, name, ent, 0, &l)) return s;
  }
  *lyr = l;
  return 0;
}

int dml__fsymlib_create(int job, const dml_fsymlib_struc *d, int *sym_type, int *sym) {
  if (!GEN_PTR_OK(d) || !GEN_PTR_OK(sym_type) || !GEN_PTR_OK(sym)) return DML_ERR_ARG;
  *sym_type = -1;
  *sym = -1;
  char name[DML_NAME_LEN + 1];
  // Inch units whatever the caller works in, so that equal descriptors lead to the same entity
  // name. A bad descriptor fails here, before anything is created.
  if (int s = dml__fsymlib_struc2name(d, 0, name)) return s;
  // The type codes of round and square equal their sym_type and the size stands in place of an id:
  // a round of 101600 gives the pair (0, 101600) and no entity.
  if (d->type == DML_FSYMLIB_TYPE_ROUND || d->type == DML_FSYMLIB_TYPE_SQUARE) {
    *sym_type = d->type;
    *sym = d->p[0];
    return 0;
  }
  int lyr = -1;
  if (int s = open_symbol(job, name, 1, &lyr)) return s;
  // Must come before std_sym_draw, which asks dml__fsymlib_sym2struc for the descriptor: without
  // the flag that finds nothing, and the layer would stay empty with status 0.
  set_standard(lyr, 1);
  if (int s = std_sym_draw(lyr)) return s;
  *sym_type = DML_F_SYM_LIB;
  *sym = lyr;
  return 0;
}

int dml__fsymlib_sym2struc(int sym, int *found, dml_fsymlib_struc *d) {
  if (!GEN_PTR_OK(found) || !GEN_PTR_OK(d)) return DML_ERR_ARG;
  *found = 0;
  std::memset(d, 0, sizeof *d);
  // 0 is the code of a round, so "no descriptor" needs -1.
  d->type = -1;
  if (!is_sym_layer(sym)) return DML_ERR_ID;
  sympay *p = sym_payload(sym, true);
  // The flag decides before the name is looked at: a user symbol whose name happens to fit the
  // scheme still gives *found 0.
  if (!p->standard) return 0;
  const char *name = dml_table[sym_entity_of(sym)].name;
  if (dml__fsymlib_name2struc(name, 0, d) == 0) *found = 1;
  return 0;
}

int dml__fsym_is_standard(int sym_type, int sym, int *standard) {
  if (!GEN_PTR_OK(standard)) return DML_ERR_ARG;
  *standard = 0;
  if (sym_type == DML_F_SYM_ROUND || sym_type == DML_F_SYM_SQUARE) { *standard = 1; return 0; }
  if (sym_type != DML_F_SYM_LIB) return DML_ERR_ARG;
  if (!is_sym_layer(sym)) return DML_ERR_ID;
  *standard = sym_payload(sym, true)->standard;
  return 0;
}

int dml__fsym_fsym2name(char *name, int units, int sym_type, int sym) {
  if (!GEN_PTR_OK(name)) return DML_ERR_ARG;
  name[0] = '\0';
  if (sym_type == DML_F_SYM_ROUND || sym_type == DML_F_SYM_SQUARE) {
    dml_fsymlib_struc d{};
    d.type = sym_type;
    d.p[0] = sym;
    return dml__fsymlib_struc2name(&d, units, name);
  }
  if (sym_type != DML_F_SYM_LIB) return DML_ERR_ARG;
  if (!is_sym_layer(sym)) return DML_ERR_ID;
  const char *ent_name = dml_table[sym_entity_of(sym)].name;
  // Entity names of standard symbols are in inch units, so the metric name is rebuilt: rect10x20
  // is read as 101600 by 203200 and written as rect254x508. A name that cannot be decoded is
  // copied unchanged.
  if (units && sym_payload(sym, true)->standard) {
    dml_fsymlib_struc d;
    if (dml__fsymlib_name2struc(ent_name, 0, &d) == 0) return dml__fsymlib_struc2name(&d, units, name);
  }
  std::strcpy(name, ent_name);
  return 0;
}

int dml__fsym_name2fsym(int job, const char *name, int units, int create, int *sym_type, int *sym) {
  if (!GEN_PTR_OK(sym_type) || !GEN_PTR_OK(sym) || !GEN_PTR_OK(name)) return DML_ERR_ARG;
  *sym_type = -1;
  *sym = -1;
  if (!dml_id_ok(job, DML_ENT_TYPE_JOB)) return DML_ERR_ID;
  dml_fsymlib_struc d;
  if (dml__fsymlib_name2struc(name, units, &d) == 0) {
    if (d.type == DML_FSYMLIB_TYPE_ROUND || d.type == DML_FSYMLIB_TYPE_SQUARE) {
      *sym_type = d.type;
      *sym = d.p[0];
      return 0;
    }
    // The entity is looked up by its inch name: rect254x508 in metric units becomes rect10x20, the
    // name dml__fsymlib_create gives it.
    char std_name[DML_NAME_LEN + 1];
    if (int s = dml__fsymlib_struc2name(&d, 0, std_name)) return s;
    int lyr = -1;
    if (open_symbol(job, std_name, 0, &lyr) == 0) {
      *sym_type = DML_F_SYM_LIB;
      *sym = lyr;
      return 0;
    }
    if (!create) return DML_ERR_NOT_FOUND;
    return dml__fsymlib_create(job, &d, sym_type, sym);
  }
  int lyr = -1;
  // A name outside the scheme is only looked up, whatever create says.
  if (int s = open_symbol(job, name, 0, &lyr)) return s;
  *sym_type = DML_F_SYM_LIB;
  *sym = lyr;
  return 0;
}

int dml__fsym_set_sym_nest(int lyr) {
  sympay *p = sym_payload(lyr, true);
  if (!p) return DML_ERR_ID;
  p->nest = 1;
  return 0;
}

int dml__fsym_get_sym_nest(int lyr, int *nested) {
  if (!GEN_PTR_OK(nested)) return DML_ERR_ARG;
  *nested = 0;
  sympay *p = sym_payload(lyr, true);
  if (!p) return DML_ERR_ID;
  *nested = p->nest;
  return 0;
}

// Links sym to base, or removes the link when base is 0; size and rotation are then cleared with
// it.
int dml__fsym_set_dependent(int sym, int base, int size, int base_rot) {
  if (!is_sym_layer(sym) || (base != 0 && !is_sym_layer(base)) || base == sym) return DML_ERR_ID;
  if (base != 0) {
    // Keeps links one level deep, so that a base found from a dependent symbol needs no further
    // search. The lookup does not create a payload for the base.
    sympay *b = sym_payload(base, false);
    if (b && b->dep_base) return dml_fail(DML_ERR_ARG, "a resized symbol cannot be the base of another");
  }
  sympay *p = sym_payload(sym, true);
  p->dep_base = base;
  p->dep_size = base ? size : 0;
  p->dep_rot = base ? base_rot : 0;
  // The link lives in the payload and reaches the database through dep_save, so the job is marked
  // as changed.
  dml_scalar_set(dml_ent_job(sym), "changed", 1);
  return 0;
}

int dml__fsym_get_base_from_dependent(int sym, int units, char *base_name, int *dependent, int *size,
                                      int *base_rot, int *base_id) {
  if (dependent) *dependent = 0;
  if (size) *size = 0;
  if (base_rot) *base_rot = 0;
  if (base_id) *base_id = -1;
  if (base_name) base_name[0] = '\0';
  if (!is_sym_layer(sym)) return DML_ERR_ID;
  const sympay *p = sym_payload(sym, false);
  // The stored id is checked again at each query; a link whose base is no longer a symbol layer
  // counts as no link.
  int base = (p && p->dep_base && is_sym_layer(p->dep_base)) ? p->dep_base : 0;
  if (!base) {
    if (base_name) dml__fsym_fsym2name(base_name, units, DML_F_SYM_LIB, sym);
    return 0;
  }
  if (dependent) *dependent = 1;
  if (size) *size = p->dep_size;
  if (base_rot) *base_rot = p->dep_rot;
  if (base_id) *base_id = base;
  if (base_name) dml__fsym_fsym2name(base_name, units, DML_F_SYM_LIB, base);
  return 0;
}
}

// ---- persistence of the resized-symbol links ------------------------------------------
#include <functional>

#include "dml/dml_sql.h"

namespace {
// Writes one row for each linked symbol layer under the job, using persist keys in place of table
// ids.
int dep_save(sqlite3 *db, int job) {
  if (int s = dml_sql::exec(db, "CREATE TABLE fsym_dep(lyr INTEGER PRIMARY KEY, base INTEGER, size INTEGER, rot INTEGER);"))
    return s;
  dml_sql::stmt st(db, "INSERT INTO fsym_dep VALUES(?,?,?,?)");
  int status = st.status();
  std::function<void(int)> walk = [&](int id) {
    // After a failed insert the rest of the walk does nothing and the first error is returned. An
    // entity without a persist key is skipped with all its children.
    if (status || !dml_persist_key(id)) return;
    if (is_sym_layer(id))
      if (const sympay *p = sym_payload(id, false))
        if (p->dep_base && dml_persist_key(p->dep_base))
          status = st.bind(1, dml_persist_key(id))
                       .bind(2, dml_persist_key(p->dep_base))
                       .bind(3, p->dep_size)
                       .bind(4, p->dep_rot)
                       .done();
    for (int c : dml_table[id].children) walk(c);
  };
  walk(job);
  return status;
}

int dep_load(sqlite3 *db, int) {
  // Jobs saved before resized symbols were kept have no such table.
  bool present = false;
  if (int s = dml_sql::has_table(db, "fsym_dep", &present)) return s;
  if (!present) return 0;
  dml_sql::stmt st(db, "SELECT lyr, base, size, rot FROM fsym_dep");
  dml_sql::row_ids rows("fsym_dep", DML_ENT_TYPE_LYR), bases("fsym_dep base", DML_ENT_TYPE_LYR);
  return st.each([&] {
    int lyr = 0, base = 0;
    if (int s = rows.take(st.i64(0), &lyr)) return s;
    if (int s = bases.take(st.i64(1), st.i64(0), &base)) return s;
    // The row ids are taken as layers in general, so both ends are still checked to be layers of
    // symbols.
    if (!is_sym_layer(lyr) || !is_sym_layer(base))
      return dml_fail(DML_ERR_IO, "damaged job database: fsym_dep row %lld links layers that are not symbols", st.i64(0));
    // Written straight to the payload rather than through dml__fsym_set_dependent, which would
    // mark the job as changed while it loads.
    sympay *p = sym_payload(lyr, true);
    p->dep_base = base;
    p->dep_size = st.i32(2);
    p->dep_rot = st.i32(3);
    return 0;
  });
}
// Initialising this global registers the save and load functions as a pair.
int dep_persist_reg = dml_persist_register("fsym_dep", dep_save, dep_load);
} // namespace
