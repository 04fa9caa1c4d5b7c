// Wheels: aperture and tools wheels of a job with their D-codes, and the
// tools of a tools wheel as a drill tool set. Drill tool sets of layers are
// in dml_drl.cpp.
#include <cstring>
#include <map>

#include "dml/dml_feat_int.h"
#include "dml/dml_int.h"
#include "gen/gen.h"

namespace {
// The map keeps the D-codes sorted by number; dml__whl_next_dcode and the tools table rely on that
// order.
struct whl_rec {
  int type = 0;                          // 0 aperture, 1 tools
  std::map<int, dcode_struc> dcodes;
};
dml_payload<whl_rec> whl_slot("whl");

// Checks the kind of the id before the slot is touched; the functions below turn a null into
// DML_ERR_ID.
whl_rec *rec(int whl) { return dml_id_ok(whl, DML_ENT_TYPE_WHL) ? whl_slot.get(whl) : nullptr; }
// Marks the job that owns the wheel as changed; the functions that edit a wheel call it after
// their edit.
void changed(int whl) { dml_scalar_set(dml_ent_job(whl), "changed", 1); }
} // namespace

extern "C" {

// Adds a D-code or replaces the one with the same number. The angle is brought into 0..3, also
// from negative values: -1 becomes 3 and 5 becomes 1. A sym_type of -1 is accepted and is what
// dml__whl_specials_exist looks for.
int dml__whl_add_dcode(int whl, int dcode, int sym_type, int sym, int angle, int mirror) {
  whl_rec *r = rec(whl);
  if (!r) return DML_ERR_ID;
  if (dcode < 1 || sym_type < -1 || (mirror != 0 && mirror != 1)) return dml_fail(DML_ERR_ARG, "illegal D-code %d", dcode);
  r->dcodes[dcode] = dcode_struc{sym_type, sym, ((angle % 4) + 4) % 4, mirror};
  changed(whl);
  return 0;
}

// Returns 1 or 0, not a status. Start with *dcode = 0: with codes 10 and 12 the calls give 10,
// then 12, then 0 as the result. The search is for the next higher number, so the current D-code
// may be deleted between calls.
int dml__whl_next_dcode(int whl, int *dcode, dcode_struc *out) {
  if (!dcode || !dml_id_ok(whl, DML_ENT_TYPE_WHL)) return 0;
  whl_rec *r = whl_slot.find(whl);
  if (!r) return 0;
  auto it = r->dcodes.upper_bound(*dcode);
  if (it == r->dcodes.end()) return 0;
  *dcode = it->first;
  if (out) *out = it->second;
  return 1;
}

// A missing D-code is not an error: the status is 0, found is 0 and out is left untouched, so
// callers need found to tell the cases apart.
int dml__whl_get_dcode(int whl, int dcode, dcode_struc *out, int *found) {
  if (found) *found = 0;
  whl_rec *r = rec(whl);
  if (!r) return DML_ERR_ID;
  auto it = r->dcodes.find(dcode);
  if (it == r->dcodes.end()) return 0;
  if (out) *out = it->second;
  if (found) *found = 1;
  return 0;
}

// Deleting a number that is not there succeeds too, and still marks the job as changed.
int dml__whl_del_dcode(int whl, int dcode) {
  whl_rec *r = rec(whl);
  if (!r) return DML_ERR_ID;
  r->dcodes.erase(dcode);
  changed(whl);
  return 0;
}

int dml__whl_get_type(int whl, int *type) {
  if (!type) return DML_ERR_ARG;
  *type = 0;
  whl_rec *r = rec(whl);
  if (!r) return DML_ERR_ID;
  *type = r->type;
  return 0;
}

int dml__whl_set_type(int whl, int type) {
  whl_rec *r = rec(whl);
  if (!r) return DML_ERR_ID;
  if (type != 0 && type != 1) return DML_ERR_ARG;
  r->type = type;
  changed(whl);
  return 0;
}

int dml__whl_num_dcodes(int whl, int *num) {
  if (!num) return DML_ERR_ARG;
  *num = 0;
  whl_rec *r = rec(whl);
  if (!r) return DML_ERR_ID;
  *num = static_cast<int>(r->dcodes.size());
  return 0;
}

// Special here means a D-code with a negative sym_type.
int dml__whl_specials_exist(int whl, int *flag) {
  if (!flag) return DML_ERR_ARG;
  *flag = 0;
  whl_rec *r = rec(whl);
  if (!r) return DML_ERR_ID;
  for (const auto &d : r->dcodes)
    if (d.second.sym_type < 0) *flag = 1;
  return 0;
}

// Lists the D-codes as tools in rising order of number, with the same drill and finish size. The
// table is cleared without freeing what it held, so pass one that owns nothing. The new array
// belongs to the caller; an empty wheel gives no array and status 0.
int dml__whl_whl2tools_table(int whl, drl_tools *table) {
  if (!table) return DML_ERR_ARG;
  std::memset(table, 0, sizeof *table);
  whl_rec *r = rec(whl);
  if (!r) return DML_ERR_ID;
  if (r->dcodes.empty()) return 0;
  table->tools = static_cast<drl_tool *>(gen__mem_calloc(r->dcodes.size(), sizeof(drl_tool), 1, __FILE__, __LINE__));
  if (!table->tools) return DML_ERR_INTERNAL;
  for (const auto &d : r->dcodes) {
    // num_tools serves as the write index and ends up equal to the number of D-codes, for which
    // the array was sized.
    drl_tool &t = table->tools[table->num_tools++];
    t.num = d.first;
    // round and square symbols carry their size; others have none here
    int size = (d.second.sym_type == 0 || d.second.sym_type == 1) ? d.second.sym : 0;
    t.finish_size = size;
    t.drill_size = size;
  }
  return 0;
}

} // extern "C"

// ---- persistence -------------------------------------------------------------------
#include "dml/dml_sql.h"

namespace {
// Writes one type row per wheel that has a record, even without D-codes, and one row per D-code.
// Wheels are stored under their persist key, not their id. After the first error the loops write
// nothing more.
int whl_save(sqlite3 *db, int job) {
  if (int s = dml_sql::exec(db,
                            "CREATE TABLE whl_dcode(whl INTEGER, dcode INTEGER, sym_type INTEGER, sym INTEGER,"
                            " angle INTEGER, mirror INTEGER);"
                            "CREATE TABLE whl_type(whl INTEGER, type INTEGER);"))
    return s;
  dml_sql::stmt d(db, "INSERT INTO whl_dcode VALUES(?,?,?,?,?,?)");
  dml_sql::stmt t(db, "INSERT INTO whl_type VALUES(?,?)");
  int status = d.status() ? d.status() : t.status();
  for (int c : dml_table[job].children) {
    if (status || dml_table[c].type != DML_ENT_TYPE_WHL) continue;
    whl_rec *r = whl_slot.find(c);
    if (!r) continue;
    status = t.bind(1, dml_persist_key(c)).bind(2, r->type).done();
    for (const auto &e : r->dcodes) {
      if (status) break;
      // A library symbol is an entity: its id lives only as long as the
      // process, so the row holds the symbol's key in the saved job.
      long long sym = e.second.sym;
      // A key of 0 means that the symbol is not part of the saved job. The save stops there, as
      // the row could not be resolved on loading.
      if (e.second.sym_type == DML_F_SYM_LIB && !(sym = dml_persist_key(e.second.sym)))
        return dml_fail(DML_ERR_INTERNAL, "D-code %d of wheel %s uses a symbol that is not saved with the job", e.first,
                        dml_table[c].name);
      d.bind(1, dml_persist_key(c)).bind(2, e.first).bind(3, e.second.sym_type).bind(4, sym);
      status = d.bind(5, e.second.angle).bind(6, e.second.mirror).done();
    }
  }
  return status;
}

// Reads back what whl_save wrote, the types first and then the D-codes, translating the stored
// keys into ids of the loaded job.
int whl_load(sqlite3 *db, int) {
  dml_sql::stmt t(db, "SELECT whl, type FROM whl_type");
  dml_sql::row_ids types("whl_type", DML_ENT_TYPE_WHL), dcodes("whl_dcode", DML_ENT_TYPE_WHL);
  if (int s = t.each([&] {
        int whl = 0;
        if (int s2 = types.take(t.i64(0), &whl)) return s2;
        rec(whl)->type = t.i32(1);
        return 0;
      }))
    return s;
  dml_sql::stmt d(db, "SELECT whl, dcode, sym_type, sym, angle, mirror FROM whl_dcode");
  return d.each([&] {
    int whl = 0;
    if (int s = dcodes.take(d.i64(0), d.i64(1), &whl)) return s;
    whl_rec *r = rec(whl);
    int sym_type = d.i32(2), sym = d.i32(3);
    // Reverse of the save: the row holds a key, which must lead to a symbol of the job. The
    // symbols therefore have to be resolvable before the wheels are read.
    if (sym_type == DML_F_SYM_LIB) {
      sym = dml_persist_id(d.i64(3));
      if (!dmlf::is_sym_layer(sym))
        return dml_fail(DML_ERR_IO, "D-code %d of wheel %s: symbol row %lld is not a symbol of the job", d.i32(1),
                        dml_table[whl].name, d.i64(3));
    }
    // Written straight into the map and not through dml__whl_add_dcode, so loading does not mark
    // the job as changed.
    r->dcodes[d.i32(1)] = dcode_struc{sym_type, sym, d.i32(4), d.i32(5)};
    return 0;
  });
}
// The initializer registers the two functions at program start; the variable exists only for that.
int whl_persist_reg = dml_persist_register("whl", whl_save, whl_load);
} // namespace
