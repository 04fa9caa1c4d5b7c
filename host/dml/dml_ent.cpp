// The entity table: creating, finding and deleting entities by type, name
// and parent. Named properties are in dml_prop.cpp.
#include "dml/dml.h"

#include <cstring>

#include "gen/gen.h"

extern "C" const char *const ent_types[DML_NUM_ENT_TYPES] = {
    "job",       "step",          "symbol",         "layer",       "type_4",
    "font",      "wheel",         "matrix",         "check",       "attributes",
    "panel_classes", "wheel_template", "netlist",   "shape_list",  "ent_attributes",
    "type_15",   "type_16",       "type_17",        "type_18",     "eda",
    "notes",     "type_21",       "type_22",        "type_23",     "type_24",
    "bom",       "report",        "type_27",        "footprint",   "type_29",
    "type_30",   "type_31",       "type_32",        "type_33",     "type_34",
    "type_35",   "type_36",       "type_37",        "type_38",     "type_39"};

namespace {
std::vector<dml_ent_struc> &table() {
  static std::vector<dml_ent_struc> t(1, dml_ent_struc{DML_ENT_TYPE_NONE, "", -1, {}});
  return t;
}
void publish() {
  dml_table = table().data();
  num_dml_table = static_cast<int>(table().size());
}
} // namespace

extern "C" {
dml_ent_struc *dml_table = nullptr;
int num_dml_table = 0;
}

bool dml_id_ok(int id, int type) {
  if (id < 1 || id >= static_cast<int>(table().size())) return false;
  int t = table()[id].type;
  if (t == DML_ENT_TYPE_NONE) return false;
  return type == DML_ENT_TYPE_NONE || t == type;
}

// Creates a new entity row; returns its id. The slot of a closed entity is
// not reused, so a stale id never names another entity.
int dml_ent_new(int type, const char *name, int parent) {
  dml_ent_struc e{type, "", parent, {}};
  std::strncpy(e.name, name, DML_NAME_LEN);
  e.name[DML_NAME_LEN] = '\0';
  table().push_back(std::move(e));
  int id = static_cast<int>(table().size()) - 1;
  if (parent >= 1 && parent < id) table()[parent].children.push_back(id);
  publish();
  return id;
}

static int find_child(int type, const char *name, int parent) {
  if (parent < 1) {
    auto &t = table();
    for (size_t i = 1; i < t.size(); i++)
      if (t[i].type == type && t[i].parent < 1 && std::strcmp(t[i].name, name) == 0)
        return static_cast<int>(i);
    return 0;
  }
  for (int c : table()[parent].children)
    if (table()[c].type == type && std::strcmp(table()[c].name, name) == 0) return c;
  return 0;
}

extern "C" {
int dml__data_exists(int type, const char *name, int parent, int /*mode*/, int *exists, int *id) {
  if (exists) *exists = 0;
  if (id) *id = 0;
  if (!name) return DML_ERR_ARG;
  if (parent >= 1 && !dml_id_ok(parent)) return DML_ERR_ID;
  int found = find_child(type, name, parent);
  if (found) {
    if (exists) *exists = 1;
    if (id) *id = found;
  }
  return 0;
}

int dml__data_open(int type, const char *name, int parent, int /*mode*/, int *id) {
  if (id) *id = 0;
  if (!name || !*name || std::strlen(name) > DML_NAME_LEN) return DML_ERR_NAME;
  if (type < 0 || type >= DML_NUM_ENT_TYPES) return DML_ERR_ARG;
  if (type != DML_ENT_TYPE_JOB && !dml_id_ok(parent)) return DML_ERR_ID;
  int found = find_child(type, name, type == DML_ENT_TYPE_JOB ? -1 : parent);
  if (!found) found = dml_ent_new(type, name, type == DML_ENT_TYPE_JOB ? -1 : parent);
  if (id) *id = found;
  return 0;
}

int dml__data_close(int id) {
  if (!dml_id_ok(id)) return DML_ERR_ID;
  std::vector<int> kids = table()[id].children;
  for (int c : kids) dml__data_close(c);
  int parent = table()[id].parent;
  if (parent >= 1) {
    auto &pc = table()[parent].children;
    for (size_t i = 0; i < pc.size(); i++)
      if (pc[i] == id) { pc.erase(pc.begin() + static_cast<long>(i)); break; }
  }
  table()[id].type = DML_ENT_TYPE_NONE;
  table()[id].children.clear();
  table()[id].name[0] = '\0';
  return 0;
}

int dml__data_id2name(int id, char *name) {
  if (!dml_id_ok(id) || !name) return DML_ERR_ID;
  std::strcpy(name, table()[id].name);
  return 0;
}

int dml__data_id2parent(int id, int *parent) {
  if (!dml_id_ok(id) || !parent) return DML_ERR_ID;
  *parent = table()[id].parent;
  return 0;
}
}
