// Private interface between the files of the job database core (entity
// table, steps, matrix, wheels, attributes, persistence). Not for other modules:
// they use dml.h only.
#pragma once
#include <map>
#include <memory>
#include <unordered_map>
#include <string>
#include <vector>

#include "dml/dml.h"

// Creates an entity row without any side effect (no matrix column, no system
// attributes); the name is copied as it is. Returns its id.
int dml_ent_new(int type, const char *name, int parent, int hidden = 0);
// Renames an entity in place (keeps the name index right).
void dml_ent_rename(int id, const char *name);
// Finds a child of type by name under parent (-1: open jobs); 0 when none.
int dml_ent_find(int type, const char *name, int parent);
// True while a job is being loaded from its file: creation side effects off.
bool dml_loading();
void dml_set_loading(bool on);
// While a job loads: every key of its file with the entity loaded from it,
// shared by the records a section reads later (entities closed since then
// are to be checked with dml_id_ok).
std::shared_ptr<const std::unordered_map<long long, int>> dml_persist_id_map();
// Page checksums of job files (dml_cksum.cpp): reserves their bytes in a new
// file (before anything is written; 0 or DML_ERR_IO), and whether an open
// file keeps them.
struct sqlite3;
int dml_cksum_reserve(sqlite3 *db);
bool dml_cksum_kept(sqlite3 *db);
// Sets the last error text (returned by dml_last_error) and gives status.
int dml_fail(int status, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Job record: the job's fixed children and its database place.
struct dml_job_rec {
  int lstid = -1;
  int atrid = -1;
  int pclid = -1;
  int is_lib = 0;
  std::string root;               // database root the job belongs to
};
dml_job_rec *dml_job(int job);     // nullptr for a bad id

// Simple int properties kept per entity (symbol fill pitch, font sizes,
// temporary, is_read, units ...): absent keys read as def.
int dml_scalar_get(int id, const char *key, int def);
void dml_scalar_set(int id, const char *key, int value);
const std::map<std::string, int> *dml_scalars(int id);

// Side effects of creation and closing, implemented by the module files.
void dml_job_on_new(int job);                 // matrix, attribute definitions, panel classes
void dml_stp_on_new(int step);                // matrix column, a layer per layer row
void dml_lst_on_close(int id);                // before an entity is closed
void dml_job_on_close(int job);               // drops the job's writer lock (dml_persist.cpp)
size_t dml_f_job_bytes(int job);              // bytes of the feature records of a job (dml_f_persist.cpp)
void dml_lst_on_rename(int id, const char *old_name);
int dml_stp_profile_layer(int step);          // the step's profile layer, -1 none
int dml_stp_sr_prop(int step, void *out);     // the "sr" property (dml_sr_list)
// Places the column of step name at col (1-based) in the matrix.
int dml_lst_place_col(int lst, const char *name, int col);

// Matrix helpers for the property table.
int dml_lst_find_row(int lst, const char *name, lst_elem *elem);   // 1 when found
int dml_lst_side_of(int lst, const lst_elem &elem);
// Wildcard match of * and ? (case-insensitive).
bool dml_wild_match(const char *pattern, const char *text);

// Length text used by the number texts and the attribute value texts.
std::string dml_fmt_double(double v, int decimals, int trim);

// Attribute definitions of a job (dml_atr.cpp), by number or name.
const atr_elem *dml_atr_def(int job, int number);
int dml_atr_find(int job, const char *name);          // number, -1 when none
int dml_atr_count(int job);
void dml_job_find_fixed(int job);                      // matrix, attributes, panel classes ids
