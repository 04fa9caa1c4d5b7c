// Named properties of entities, read and written through a table of
// (name, value type, entity types, getter, setter) rows.
#include <cstring>

#include "dml/dml.h"

namespace {
using getter = int (*)(int id, void *out);
using setter = int (*)(int id, const void *in);

struct prop_row {
  const char *name;
  const char *value_type;   // documentation of what the address points at
  int ent_type;             // DML_ENT_TYPE_NONE: every entity type
  getter get;
  setter set;               // nullptr: read-only
};

int get_type(int id, void *out) { *static_cast<int *>(out) = dml_table[id].type; return 0; }
int get_name(int id, void *out) { std::strcpy(static_cast<char *>(out), dml_table[id].name); return 0; }
int get_parent(int id, void *out) { *static_cast<int *>(out) = dml_table[id].parent; return 0; }

const prop_row props[] = {
    {"type", "int", DML_ENT_TYPE_NONE, get_type, nullptr},
    {"name", "char[65]", DML_ENT_TYPE_NONE, get_name, nullptr},
    {"parent", "int", DML_ENT_TYPE_NONE, get_parent, nullptr},
};

const prop_row *find_prop(int id, const char *name) {
  for (const auto &p : props)
    if (std::strcmp(p.name, name) == 0 &&
        (p.ent_type == DML_ENT_TYPE_NONE || p.ent_type == dml_table[id].type))
      return &p;
  return nullptr;
}
} // namespace

extern "C" {
int dml__data_getv(int id, dml_prop_struc *list, int count) {
  if (!dml_id_ok(id)) return DML_ERR_ID;
  if (!list || count < 0) return DML_ERR_ARG;
  for (int i = 0; i < count; i++) {
    if (!list[i].name || !list[i].value) return DML_ERR_ARG;
    const prop_row *p = find_prop(id, list[i].name);
    if (!p) return DML_ERR_PROP;
    if (int s = p->get(id, list[i].value)) return s;
  }
  return 0;
}

int dml__data_setv(int id, dml_prop_struc *list, int count) {
  if (!dml_id_ok(id)) return DML_ERR_ID;
  if (!list || count < 0) return DML_ERR_ARG;
  for (int i = 0; i < count; i++) {
    if (!list[i].name || !list[i].value) return DML_ERR_ARG;
    const prop_row *p = find_prop(id, list[i].name);
    if (!p || !p->set) return DML_ERR_PROP;
    if (int s = p->set(id, list[i].value)) return s;
  }
  return 0;
}
}
