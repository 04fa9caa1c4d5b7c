// The job database: the entity table and named properties of entities.
// Jobs hold steps, symbols, wheels, the matrix; steps hold layers and EDA data.
// Features, symbols, EDA data and nets are declared in the dml_*.h headers
// included at the end; persistence is in dml_persist.cpp.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---- entity types ----------------------------------------------------------
enum {
  DML_ENT_TYPE_NONE = -1,
  DML_ENT_TYPE_JOB = 0,
  DML_ENT_TYPE_STP = 1,
  DML_ENT_TYPE_SYM = 2,
  DML_ENT_TYPE_LYR = 3,
  DML_ENT_TYPE_FONT = 5,
  DML_ENT_TYPE_WHL = 6,
  DML_ENT_TYPE_MATRIX = 7,
  DML_ENT_TYPE_CHK = 8,
  DML_ENT_TYPE_ATTRIBUTES = 9,
  DML_ENT_TYPE_PANEL_CLASSES = 10,
  DML_ENT_TYPE_WHL_TEMPLATE = 11,
  DML_ENT_TYPE_NET = 12,
  DML_ENT_TYPE_SHAPE_LIST = 13,
  DML_ENT_TYPE_ENT_ATTRIBUTES = 14,
  DML_ENT_TYPE_EDA = 19,
  DML_ENT_TYPE_NOTES = 20,
  DML_ENT_TYPE_BOM = 25,
  DML_ENT_TYPE_REPORT = 26,
  DML_ENT_TYPE_FOOTPRINT = 28,
  DML_NUM_ENT_TYPES = 40
};
extern "C" const char *const ent_types[DML_NUM_ENT_TYPES];

#define DML_NAME_LEN 64   // entity names have at most 64 characters

// One row of the entity table. Slot 0 is never used; a freed slot has
// type DML_ENT_TYPE_NONE. The typed payload of the entity lives in the model
// (dml_model.h) and is reached through the id.
struct dml_ent_struc {
  int type;                    // DML_ENT_TYPE_*, NONE for a free slot
  char name[DML_NAME_LEN + 1];
  int parent;                  // -1 for a job
  std::vector<int> children;   // in creation order
};

extern "C" {
extern dml_ent_struc *dml_table;   // indexed by entity id
extern int num_dml_table;          // ids are valid from 1 and below this
}

// True when id is a live entity of the given type (any type for NONE).
bool dml_id_ok(int id, int type = DML_ENT_TYPE_NONE);

// ---- named properties ------------------------------------------------------
// A caller fills pairs of (property name, address of its variable). The type
// of each property is fixed by the property table in dml_prop.cpp and listed
// beside its name there; an unknown name, a name that the entity's type does
// not have, or a bad id gives DML_ERR_PROP / DML_ERR_ID, never a crash.
struct dml_prop_struc {
  const char *name;
  void *value;
};

enum {
  DML_OK = 0,
  DML_ERR_ID = 900001,       // no such entity, or not of the expected type
  DML_ERR_PROP = 900002,     // unknown property for this entity type
  DML_ERR_NAME = 900003,     // illegal entity name
  DML_ERR_EXISTS = 900004,   // an entity of that name exists already
  DML_ERR_NOT_FOUND = 900005,
  DML_ERR_IO = 900006,       // database file error
  DML_ERR_LOCKED = 900007,   // job is being saved by another process
  DML_ERR_ARG = 900008       // bad argument
};

extern "C" {
int dml__data_getv(int id, dml_prop_struc *list, int count);
int dml__data_setv(int id, dml_prop_struc *list, int count);

// Looks up an entity of type by name under parent (-1 for jobs).
// mode 0: look only; other modes as used by callers (see dml_ent.cpp).
int dml__data_exists(int type, const char *name, int parent, int mode, int *exists, int *id);
// Opens (creating when missing) an entity of type and name under parent.
int dml__data_open(int type, const char *name, int parent, int mode, int *id);
int dml__data_close(int id);                     // deletes the entity and its children
int dml__data_id2name(int id, char *name);       // name has room for DML_NAME_LEN+1
int dml__data_id2parent(int id, int *parent);
}
