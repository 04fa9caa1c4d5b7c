// Rotation tables of design centres held in memory: per package an angle, an
// offset, a polarity and part texts, with the table's settings and its lock.
// Files of the tables are the rotation-table module's (tav_rot).
#include <map>
#include <string>
#include <vector>

#include "dml/dml.h"
#include "gen/gen.h"

namespace {

// The members' order matters: dml__rot_add_rn_entry fills them by position in one brace list.
struct rot_entry {
  std::string name;
  double angle = 0;
  int dx = 0, dy = 0, polarity = 0;
  std::string job, step, part, cpn, ipn;
};

// locked and deleted work together. Deleting a locked table just sets deleted, and the unlock that
// follows removes it from the map.
struct rot_table {
  std::string dc;
  int type = DML_ROT_TYPE_CAD, pn_by = DML_ROT_PN_IPN;
  std::string safe_cats, safe_cats_attr;
  std::vector<rot_entry> entries;
  bool locked = false, deleted = false;
};

// A std::map keeps references to its tables valid while others are added or erased.
std::map<int, rot_table> &tables() {
  static std::map<int, rot_table> t;
  return t;
}
// Handles start at 1 and are not reused, so 0 can mean no table and an old handle does not come to
// name a new table.
int next_handle = 1;

// A table marked as deleted is treated as absent, although it stays in the map until it is
// unlocked.
rot_table *get(int table) {
  auto it = tables().find(table);
  return it == tables().end() || it->second.deleted ? nullptr : &it->second;
}

// Compares names exactly and returns the handle, or 0. Deleted tables are passed over, so their
// name is free at once.
int find(const char *dc) {
  for (auto &[h, t] : tables())
    if (!t.deleted && t.dc == dc) return h;
  return 0;
}

int make(const char *dc, int type, int pn_by) {
  int h = next_handle++;
  rot_table &t = tables()[h];
  t.dc = dc;
  t.type = type;
  t.pn_by = pn_by;
  return h;
}

const char *str(const char *s) { return s ? s : ""; }

} // namespace

extern "C" {

// The output is zeroed once the arguments are accepted, so a name that exists leaves 0 there and
// not the existing table's handle.
int dml__rot_add_new_rn_table(const char *dc_name, int type, int pn_by, int *table) {
  if (!dc_name || !*dc_name || !table) return DML_ERR_ARG;
  *table = 0;
  if (find(dc_name)) return DML_ERR_EXISTS;
  *table = make(dc_name, type, pn_by);
  return 0;
}

// Each output may be null if it is not wanted. The strings point into the table and hold until it
// is changed or removed.
int dml__rot_get_rn_table_info(int table, const char **dc_name, int *type, int *pn_by, int *num_entries,
                               const char **safe_cats, const char **safe_cats_attr) {
  rot_table *t = get(table);
  if (!t) return DML_ERR_ID;
  if (dc_name) *dc_name = t->dc.c_str();
  if (type) *type = t->type;
  if (pn_by) *pn_by = t->pn_by;
  if (num_entries) *num_entries = static_cast<int>(t->entries.size());
  if (safe_cats) *safe_cats = t->safe_cats.c_str();
  if (safe_cats_attr) *safe_cats_attr = t->safe_cats_attr.c_str();
  return 0;
}

// The index counts from 0 to num_entries - 1. The texts belong to the entry, so adding or clearing
// entries can invalidate them.
int dml__rot_get_rn_entry(int table, int index, const char **name, double *angle, int *dx, int *dy, int *polarity,
                          const char **job, const char **step, const char **part, const char **cpn,
                          const char **ipn) {
  rot_table *t = get(table);
  if (!t) return DML_ERR_ID;
  if (index < 0 || index >= static_cast<int>(t->entries.size())) return DML_ERR_ARG;
  const rot_entry &e = t->entries[static_cast<size_t>(index)];
  if (name) *name = e.name.c_str();
  if (angle) *angle = e.angle;
  if (dx) *dx = e.dx;
  if (dy) *dy = e.dy;
  if (polarity) *polarity = e.polarity;
  if (job) *job = e.job.c_str();
  if (step) *step = e.step.c_str();
  if (part) *part = e.part.c_str();
  if (cpn) *cpn = e.cpn.c_str();
  if (ipn) *ipn = e.ipn.c_str();
  return 0;
}

int dml__rot_clear_rn_table(int table) {
  rot_table *t = get(table);
  if (!t) return DML_ERR_ID;
  t->entries.clear();
  return 0;
}

int dml__rot_set_safe_cats(int table, const char *safe_cats, const char *safe_cats_attr) {
  rot_table *t = get(table);
  if (!t) return DML_ERR_ID;
  t->safe_cats = str(safe_cats);
  t->safe_cats_attr = str(safe_cats_attr);
  return 0;
}

// Both values are checked before either is stored, so a refused call leaves the old pair in place.
int dml__rot_set_table_type_pn(int table, int type, int pn_by) {
  rot_table *t = get(table);
  if (!t) return DML_ERR_ID;
  if (type < DML_ROT_TYPE_CAD || type > DML_ROT_TYPE_CPL || pn_by < DML_ROT_PN_IPN || pn_by > DML_ROT_PN_PART)
    return DML_ERR_ARG;
  t->type = type;
  t->pn_by = pn_by;
  return 0;
}

int dml__rot_add_rn_entry(int table, const char *name, double angle, int dx, int dy, int polarity, const char *job,
                          const char *step, const char *part, const char *cpn, const char *ipn, int *double_entry) {
  if (double_entry) *double_entry = 0;
  rot_table *t = get(table);
  if (!t) return DML_ERR_ID;
  if (!name || !*name) return DML_ERR_ARG;
  rot_entry e{name, angle, dx, dy, polarity, str(job), str(step), str(part), str(cpn), str(ipn)};
  // Names are unique within a table. A repeated name replaces the whole entry at its old index,
  // and double_entry tells the caller so; a new name goes to the end.
  for (auto &old : t->entries)
    if (old.name == e.name) {
      old = e;
      if (double_entry) *double_entry = 1;
      return 0;
    }
  t->entries.push_back(e);
  return 0;
}

int dml__rot_copy_table(int table, const char *new_name, int *new_table) {
  if (!new_name || !*new_name || !new_table) return DML_ERR_ARG;
  *new_table = 0;
  rot_table *t = get(table);
  if (!t) return DML_ERR_ID;
  if (find(new_name)) return DML_ERR_EXISTS;
  // A full copy, entries and settings included. The lock belongs to whoever holds the source
  // table, so the copy starts unlocked.
  rot_table copy = *t;
  copy.dc = new_name;
  copy.locked = false;
  int h = next_handle++;
  tables()[h] = copy;
  *new_table = h;
  return 0;
}

// Example: table 3, named A, is locked and then deleted. Lookups of 3 fail from then on and a new
// table A may get handle 4, while unlocking 3 finally erases it.
int dml__rot_delete_table(int table) {
  rot_table *t = get(table);
  if (!t) return DML_ERR_ID;
  if (t->locked) t->deleted = true;
  else tables().erase(table);
  return 0;
}

// Creates the table if the name is unknown, so locking also works for a centre that has none yet.
// If the table is already locked, the output stays 0.
int dml__rot_lock_rn_table(const char *dc_name, int *table) {
  if (!dc_name || !*dc_name || !table) return DML_ERR_ARG;
  *table = 0;
  int h = find(dc_name);
  if (!h) h = make(dc_name, DML_ROT_TYPE_CAD, DML_ROT_PN_IPN);
  rot_table &t = tables()[h];
  if (t.locked) return DML_ERR_LOCKED;
  t.locked = true;
  *table = h;
  return 0;
}

int dml__rot_unlock_rn_table(int table) {
  // Searches the map directly, because get would hide a deleted table and its removal below would
  // not happen.
  auto it = tables().find(table);
  if (it == tables().end()) return DML_ERR_ID;
  it->second.locked = false;
  if (it->second.deleted) tables().erase(it);
  return 0;
}

} // extern "C"
