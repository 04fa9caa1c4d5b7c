// Attribute values that entities carry (jobs, steps, symbols, layers,
// wheels, the matrix), kept by attribute name so that they survive changes
// of the definition numbers. Definitions are in dml_atr.cpp.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "dml/dml_int.h"
#include "gen/gen.h"

namespace {
// Stores attribute values per entity in a payload slot, as a list of name and value pairs. Callers
// pass definition numbers; check_def turns a number into the job's definition and confirms that
// the entity's type may carry it, after which the value is looked up by the definition's name.
// Reading falls back on the definition's default or an empty text, while writing validates, stores
// and marks the job as changed. The last part saves and loads the lists through a registered pair
// of functions.
struct etr_value {
  int i = 0;
  float f = 0;
  std::string text;
};
struct etr_rec {
  std::vector<std::pair<std::string, etr_value>> vals;   // in the order they were set
};
dml_payload<etr_rec> etr_slot("etr");

// Tests the id before indexing dml_table, so any number can be passed in.
bool carries(int entity) {
  if (!dml_id_ok(entity)) return false;
  switch (dml_table[entity].type) {
    case DML_ENT_TYPE_JOB: case DML_ENT_TYPE_STP: case DML_ENT_TYPE_SYM: case DML_ENT_TYPE_LYR:
    case DML_ENT_TYPE_WHL: case DML_ENT_TYPE_MATRIX:
      return true;
    default:
      return false;
  }
}

// The entity's values that have a live definition, as (number, index) in
// definition order.
std::vector<std::pair<int, size_t>> listed(int entity) {
  std::vector<std::pair<int, size_t>> v;
  etr_rec *r = etr_slot.find(entity);
  if (!r) return v;
  int job = dml_ent_job(entity);
  for (size_t k = 0; k < r->vals.size(); k++) {
    int n = dml_atr_find(job, r->vals[k].first.c_str());
    if (n >= 0) v.emplace_back(n, k);
  }
  std::sort(v.begin(), v.end());
  return v;
}

// Gives nullptr when the value is not set. The pointer goes into the vector, so it is good only
// until a value is added or removed.
etr_value *find_val(int entity, const char *name) {
  etr_rec *r = etr_slot.find(entity);
  if (!r) return nullptr;
  for (auto &p : r->vals)
    if (p.first == name) return &p.second;
  return nullptr;
}

// A live entity of a type that carries no attributes gives DML_ERR_ARG, a dead id DML_ERR_ID. *def
// is written only on success.
int check_def(int entity, int number, const atr_elem **def) {
  if (!carries(entity)) return dml_id_ok(entity) ? DML_ERR_ARG : DML_ERR_ID;
  const atr_elem *d = dml_atr_def(dml_ent_job(entity), number);
  if (!d) return DML_ATR_ERR_NOT_DEFINED;
  // ent_mask has one bit per entity type, at the position of the type number.
  if (!(d->ent_mask & (1 << dml_table[entity].type)))
    return dml_fail(DML_ATR_ERR_NOT_DEFINED, "attribute %s is not defined for %s entities", d->name,
                    ent_types[dml_table[entity].type]);
  *def = d;
  return 0;
}

// A null ev stands for a value that is not set and yields the definition's default. For text a new
// buffer is allocated, which the caller has to release.
int fill(const atr_elem *d, int number, const etr_value *ev, dml_atr_val_struc *value) {
  value->num = number;
  value->text = nullptr;
  value->val.i = 0;
  if (d->type == DML_ATR_FLOAT) value->val.f = ev ? ev->f : static_cast<float>(d->def_flt);
  else value->val.i = ev ? ev->i : d->def_int;
  if (d->type == DML_ATR_TEXT) {
    const std::string &t = ev ? ev->text : std::string(d->def_text);
    value->text = static_cast<char *>(gen__mem_malloc(t.size() + 1, 1, __FILE__, __LINE__));
    if (!value->text) return DML_ATR_ERR_INTERNAL;
    std::memcpy(value->text, t.c_str(), t.size() + 1);
  }
  return 0;
}

// Null text counts as length 0 and fails only if min_len asks for more. A max_len of 0 leaves
// DML_ATR_STR_LEN as the only upper limit, and an option that was deleted is refused although its
// index is in range.
int validate(const atr_elem *d, const dml_atr_val_struc *v) {
  switch (d->type) {
    case DML_ATR_BOOLEAN: return (v->val.i == 0 || v->val.i == 1) ? 0 : DML_ATR_ERR_VALUE;
    case DML_ATR_OPTION:
      return (v->val.i >= 0 && v->val.i < d->num_options && !d->options_del[v->val.i]) ? 0 : DML_ATR_ERR_VALUE;
    case DML_ATR_INT: return (v->val.i >= d->min_int && v->val.i <= d->max_int) ? 0 : DML_ATR_ERR_VALUE;
    case DML_ATR_FLOAT:
      return (std::isfinite(v->val.f) && v->val.f >= d->min_flt && v->val.f <= d->max_flt) ? 0 : DML_ATR_ERR_VALUE;
    case DML_ATR_TEXT: {
      size_t n = v->text ? std::strlen(v->text) : 0;
      if (n > DML_ATR_STR_LEN || (d->max_len > 0 && static_cast<int>(n) > d->max_len) ||
          static_cast<int>(n) < d->min_len)
        return DML_ATR_ERR_VALUE;
      return 0;
    }
    default: return DML_ATR_ERR_INTERNAL;
  }
}
} // namespace

extern "C" {

int dml__etr_get_num(int entity, int *count) {
  if (!count) return DML_ERR_ARG;
  *count = 0;
  if (!dml_id_ok(entity)) return DML_ERR_ID;
  *count = static_cast<int>(listed(entity).size());
  return 0;
}

// Start with *cursor at 0 and call until *number is -1; the end is not an error. The list is built
// anew on each call, so setting or deleting values in between can make the walk skip or repeat
// one.
int dml__etr_next(int entity, int *cursor, int *number) {
  if (!cursor || !number) return DML_ERR_ARG;
  *number = -1;
  if (!dml_id_ok(entity)) return DML_ERR_ID;
  auto v = listed(entity);
  if (*cursor >= 0 && *cursor < static_cast<int>(v.size())) {
    *number = v[*cursor].first;
    (*cursor)++;
  }
  return 0;
}

int dml__etr_get_val(int entity, int number, dml_atr_val_struc *value) {
  if (!value) return DML_ERR_ARG;
  value->num = -1;
  value->text = nullptr;
  const atr_elem *d = nullptr;
  if (int s = check_def(entity, number, &d)) return s;
  return fill(d, number, find_val(entity, d->name), value);
}

// A value that is not set gives an empty text here, where dml__etr_get_val gives the default. text
// needs DML_ATR_STR_LEN + 1 bytes.
int dml__etr_get_val_str(int entity, int number, char *text) {
  if (!text) return DML_ERR_ARG;
  text[0] = '\0';
  const atr_elem *d = nullptr;
  if (int s = check_def(entity, number, &d)) return s;
  const etr_value *ev = find_val(entity, d->name);
  if (!ev) return 0;
  switch (d->type) {
    case DML_ATR_BOOLEAN: std::strcpy(text, ev->i ? "yes" : "no"); break;
    case DML_ATR_OPTION:
      // A stored index beyond the present options leaves the text empty.
      if (ev->i >= 0 && ev->i < d->num_options) std::snprintf(text, DML_ATR_STR_LEN + 1, "%s", d->options[ev->i]);
      break;
    case DML_ATR_INT: std::snprintf(text, 32, "%d", ev->i); break;
    case DML_ATR_FLOAT: std::snprintf(text, 32, "%g", static_cast<double>(ev->f)); break;
    case DML_ATR_TEXT: std::snprintf(text, DML_ATR_STR_LEN + 1, "%s", ev->text.c_str()); break;
    default: return DML_ATR_ERR_INTERNAL;
  }
  return 0;
}

// Replaces a value in place, so it keeps its position in the list, or appends a new one. The text
// is copied and value stays with the caller.
int dml__etr_set_val(int entity, const dml_atr_val_struc *value) {
  if (!value) return DML_ERR_ARG;
  const atr_elem *d = nullptr;
  if (int s = check_def(entity, value->num, &d)) return s;
  if (int s = validate(d, value)) return dml_fail(s, "illegal value for attribute %s", d->name);
  etr_value ev;
  // Only the field of the definition's type is filled; the others keep their zero or empty
  // defaults and are saved that way.
  if (d->type == DML_ATR_FLOAT) ev.f = value->val.f;
  else ev.i = value->val.i;
  if (d->type == DML_ATR_TEXT && value->text) ev.text = value->text;
  if (etr_value *old = find_val(entity, d->name)) *old = ev;
  else etr_slot.get(entity)->vals.emplace_back(d->name, ev);
  dml_scalar_set(dml_ent_job(entity), "changed", 1);
  return 0;
}

int dml__etr_set_val_str(int entity, int number, const char *text) {
  if (!text) return DML_ERR_ARG;
  const atr_elem *d = nullptr;
  if (int s = check_def(entity, number, &d)) return s;
  dml_atr_val_struc v{};
  if (int s = dml__atr_str2val(entity, number, text, &v)) return dml_fail(s, "illegal value for attribute %s - %s", d->name, text);
  int s = dml__etr_set_val(entity, &v);
  // dml__etr_set_val has made its own copy of the text, so the parsed value is released whether or
  // not the set succeeded.
  dml__atr_val_free(entity, &v);
  return s;
}

// Deleting a value that is not set succeeds, and marks the job as changed as well.
int dml__etr_del_val(int entity, int number) {
  const atr_elem *d = nullptr;
  if (int s = check_def(entity, number, &d)) return s;
  if (etr_rec *r = etr_slot.find(entity)) {
    auto &v = r->vals;
    v.erase(std::remove_if(v.begin(), v.end(), [&](const auto &p) { return p.first == d->name; }), v.end());
  }
  dml_scalar_set(dml_ent_job(entity), "changed", 1);
  return 0;
}

// An unknown name is not an error: it returns 0 with num at -1, which the caller must test.
int dml__etr_name2val(int entity, const char *name, dml_atr_val_struc *value) {
  if (!name || !value) return DML_ERR_ARG;
  value->num = -1;
  value->text = nullptr;
  value->val.i = 0;
  if (!dml_id_ok(entity)) return DML_ERR_ID;
  int n = dml_atr_find(dml_ent_job(entity), name);
  if (n < 0) return 0;
  return dml__etr_get_val(entity, n, value);
}

} // extern "C"

// ---- persistence of the values --------------------------------------------------------
#include "dml/dml_sql.h"

namespace {
// Writes a row for each value in the job's tree, including those without a live definition, since
// the record is read directly and not through listed().
int etr_save(sqlite3 *db, int job) {
  if (int s = dml_sql::exec(db, "CREATE TABLE etr_val(ent INTEGER, idx INTEGER, name TEXT, i INTEGER, f REAL, text TEXT);"))
    return s;
  dml_sql::stmt st(db, "INSERT INTO etr_val VALUES(?,?,?,?,?,?)");
  int status = st.status();
  // A std::function because the lambda has to call itself by name. After a failure, status makes
  // the remaining calls return at once.
  std::function<void(int)> walk = [&](int id) {
    if (status) return;
    long long key = dml_persist_key(id);
    // An entity with key 0 is left out together with everything below it.
    if (!key) return;
    if (etr_rec *r = etr_slot.find(id))
      for (size_t k = 0; k < r->vals.size() && !status; k++) {
        const auto &p = r->vals[k];
        // idx keeps the place in the list, so that loading can restore the order in which values
        // were set.
        st.bind(1, key).bind(2, static_cast<int>(k)).bind_text(3, p.first.c_str()).bind(4, p.second.i);
        status = st.bind(5, static_cast<double>(p.second.f)).bind_text(6, p.second.text.c_str()).done();
      }
    for (int c : dml_table[id].children) walk(c);
  };
  walk(job);
  return status;
}

// Sorting by ent and idx lets emplace_back rebuild each list in its saved order. Bind positions
// count from 1 but result columns from 0, so idx, selected last, is column 5.
int etr_load(sqlite3 *db, int /*job*/) {
  dml_sql::stmt st(db, "SELECT ent, name, i, f, text, idx FROM etr_val ORDER BY ent, idx");
  dml_sql::row_ids rows("etr_val", DML_ENT_TYPE_NONE);
  return st.each([&] {
    int ent = 0;
    if (int s = rows.take(st.i64(0), st.i64(5), &ent)) return s;
    etr_value ev;
    ev.i = st.i32(2);
    ev.f = static_cast<float>(st.dbl(3));
    ev.text = st.text(4);
    // Stored under the saved name without asking for a definition, so values of undefined
    // attributes survive a save and load.
    etr_slot.get(ent)->vals.emplace_back(st.text(1), ev);
    return 0;
  });
}
// The variable exists for its initializer, which registers the pair during static initialization
// without a call from elsewhere.
int etr_persist_reg = dml_persist_register("etr", etr_save, etr_load);
} // namespace
