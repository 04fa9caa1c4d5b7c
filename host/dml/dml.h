// The job database: entity table, named properties, steps, layers, the job
// matrix, wheels, drill tools, plot definitions, attributes and persistence.
// Features, symbols and traversal are declared in dml_feat.h, EDA data, nets,
// BOM and padstacks in dml_eda.h; both are included at the end of this file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;
struct mat_cont_struc;   // contour of the geometry library (host/mat)
struct gen_regexp_struc; // compiled regular expression of the base services

// ---- shared geometric records ----------------------------------------------
// Small records that the job database hands out and that the geometry
// library (host/mat) works on. They live here so that the database does not
// depend on the geometry library; mat.h takes them as they are.
#include "mat/mat_types.h"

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
  DML_ENT_TYPE_AOISET = 17,
  DML_ENT_TYPE_EDA = 19,
  DML_ENT_TYPE_NOTES = 20,
  DML_ENT_TYPE_BOM = 25,
  DML_ENT_TYPE_REPORT = 26,
  DML_ENT_TYPE_FOOTPRINT = 28,
  DML_NUM_ENT_TYPES = 40
};
extern "C" const char *const ent_types[DML_NUM_ENT_TYPES];

#define DML_NAME_LEN 64          // entity names have at most 64 characters
#define DML_LIB_JOB_NAME "halvernlib"   // the library job of the database

// One row of the entity table. Slot 0 is never used; a closed entity keeps
// its slot with type DML_ENT_TYPE_NONE, so a stale id never names another
// entity. Typed data of an entity lives in payload slots (below).
struct dml_ent_struc {
  int type;                    // DML_ENT_TYPE_*, NONE for a free slot
  char name[DML_NAME_LEN + 1];
  int parent;                  // -1 for a job
  std::vector<int> children;   // in creation order; hidden entities are not listed
  int hidden;                  // 1: owned by the parent but not one of its children
                               //    (the profile layer of a step)
  std::vector<void *> payload; // indexed by payload slot
  long long saved_key;         // key of the entity in its job's file (0: not saved yet)
};

extern "C" {
extern dml_ent_struc *dml_table;   // indexed by entity id
extern int num_dml_table;          // ids are valid from 1 and below this
}

// True when id is a live entity of the given type (any type for NONE).
// Inline: every call of the database checks its ids.
inline bool dml_id_ok(int id, int type = DML_ENT_TYPE_NONE) {
  if (id < 1 || id >= num_dml_table) return false;
  int t = dml_table[id].type;
  return t != DML_ENT_TYPE_NONE && (type == DML_ENT_TYPE_NONE || t == type);
}
// The job an entity belongs to (the entity itself for a job), -1 when none.
int dml_ent_job(int id);
// A copy of the children of id (empty for a bad id), for loops whose body may
// create entities: a new entity can move the table, and with it the list.
std::vector<int> dml__ent_children(int id);

// ---- status codes ------------------------------------------------------------
enum {
  DML_OK = 0,
  DML_ERR_INTERNAL = 900001, // failed internal check
  DML_ERR_ID = 900002,       // no such entity, or not of the expected type
  DML_ERR_PROP = 900003,     // unknown property for this entity type, or read-only
  DML_ERR_NAME = 900004,     // illegal entity name
  DML_ERR_EXISTS = 900005,   // an entity of that name exists already
  DML_ERR_NOT_FOUND = 900006,
  DML_ERR_IO = 900007,       // database file or folder error
  DML_ERR_LOCKED = 900008,   // job is in use by (or being saved by) another process
  DML_ERR_ARG = 900009,      // bad argument or index out of range
  DML_ERR_UNSUPPORTED = 900010, // needs a service that is not registered
  DML_ATR_ERR_INTERNAL = 59001,
  DML_ATR_ERR_NOT_DEFINED = 59003,  // no attribute of that name in that class
  DML_ATR_ERR_VALUE = 59004,        // value text not valid for the attribute
  DML_ATR_ERR_TYPE = 59005          // value of the wrong type for the attribute
};

// ---- payload slots -----------------------------------------------------------
// A module that keeps typed data per entity (features of a layer, EDA data,
// the step-and-repeat table ...) registers a slot once, at static start-up,
// and reaches its record through the entity id. The database frees the
// record with the slot's free function when the entity is closed, and copies
// it with the copy function (when one is given) in dml__data_copy. Modules
// persist their records through dml_persist_register (below).
using dml_payload_free_fn = void (*)(void *payload);
using dml_payload_copy_fn = void *(*)(const void *payload, int src_id, int dst_id);
int dml_payload_register(const char *name, dml_payload_free_fn free_fn, dml_payload_copy_fn copy_fn);
void *dml_ent_payload(int id, int slot);              // nullptr when none or bad id
int dml_ent_set_payload(int id, int slot, void *p);   // frees the previous record

// Typed front of a slot: `static dml_payload<my_rec> my_slot("my_rec");`
// then my_slot.find(id) (nullptr when absent) or my_slot.get(id) (created).
template <class T> class dml_payload {
 public:
  explicit dml_payload(const char *name)
      : slot_(dml_payload_register(
            name, [](void *p) { delete static_cast<T *>(p); },
            [](const void *p, int, int) -> void * { return new T(*static_cast<const T *>(p)); })) {}
  T *find(int id) const { return static_cast<T *>(dml_ent_payload(id, slot_)); }
  T *get(int id) {
    T *p = find(id);
    if (!p && dml_id_ok(id)) { p = new T(); dml_ent_set_payload(id, slot_, p); }
    return p;
  }
  void reset(int id) { dml_ent_set_payload(id, slot_, nullptr); }
  int slot() const { return slot_; }
 private:
  int slot_;
};

// ---- named properties ------------------------------------------------------
// A caller fills pairs of (property name, address of its variable). Each
// property has one value type, given beside its name below; an unknown name,
// a name that the entity's type does not have, a read-only property in setv,
// or a bad id gives DML_ERR_PROP / DML_ERR_ID, never a crash.
//
//  name            entity types        value type                       set
//  "type"          all                 int (DML_ENT_TYPE_*)             no
//  "name"          all                 char[DML_NAME_LEN+1] out;        yes (renames;
//                                      const char * in                   valid, unique)
//  "parent"        all                 int (-1 for a job)               no
//  "children"      all                 dml_id_list (ids; caller frees   no
//                                      ids with gen__mem_free)
//  "jobid"         all                 int (the entity's job)           no
//  "job_lstid"     all but jobs' none  int (the job's matrix, -1 none)  no
//  "job_atrid"     all                 int (the job's attribute defs)   no
//  "job_pclid"     all                 int (the job's panel classes)    no
//  "etrid"         all                 int (attribute record id, -1     no
//                                      when the type carries none)
//  "dir_path"      job                 char[DML_PATH_LEN+1]             no
//  "is_lib"        job                 int (1 for the library job)      no
//  "db_name"       job, font           char[DML_PATH_LEN+1] (database   no
//                                      root of a job; font file name)
//  "x_datum"       step, symbol        int (database units)             yes
//  "y_datum"       step, symbol        int                              yes
//  "x_origin"      step, symbol        int                              yes
//  "y_origin"      step, symbol        int                              yes
//  "sr"            step                dml_sr_list (rows; caller frees  no (dml__stp_tab_*)
//                                      rows with gen__mem_free)
//  "prfid"         step                int (profile layer, -1 none)     no
//  "lyr_prfid"     layer               int (-1: layers carry none)      no
//  "limits"        step, layer, symbol mat_limits_struc                 no
//  "effect_bomid"  step                int (current BOM, -1 none)       yes
//  "temporary"     layer, step         int (0/1)                        yes
//  "is_read"       all                 int (0/1: data loaded; 0 for a    yes
//                                      layer whose features wait in the job file)
//  "units"         all                 int (0 inch, 1 mm)               yes
//  "lyr_type"      layer               int (layer type bit from the     no
//                                      matrix row, 0 without a row)
//  "context"       layer               int (1 board, 2 misc, 0 no row)  no
//  "polarity"      layer               int (0 positive, 1 negative)     no
//  "side"          layer               int (1 top 2 bottom 4 inner 8 none) no
//  "row"           layer               int (matrix row, 0 without)      no
//  "standard_fsym" symbol              int (1: a standard library symbol) yes
//  "fill_dx"       symbol              int (fill pitch, database units) yes
//  "fill_dy"       symbol              int                              yes
//  "fnt_xsize"     font                int (database units)             yes
//  "fnt_ysize"     font                int                              yes
//  "fnt_offset"    font                int                              yes
//  "whl_type"      wheel               int (0 aperture, 1 tools)        yes
//
// Other modules add rows of their own with dml_prop_register; a registered
// row of the same name and entity type takes precedence over a core row.
#define DML_PATH_LEN 1023
struct dml_prop_struc {
  const char *name;
  void *value;
};
struct dml_id_list {
  int *ids;
  int num;
};
struct step_sr_row;
struct dml_sr_list {
  step_sr_row *rows;
  int num;
};
using dml_prop_get_fn = int (*)(int id, void *out);
using dml_prop_set_fn = int (*)(int id, const void *in);
struct dml_prop_def {
  const char *name;
  const char *value_type;   // the text of the table above
  int ent_type;             // DML_ENT_TYPE_NONE: every entity type
  dml_prop_get_fn get;
  dml_prop_set_fn set;      // nullptr: read-only
};
int dml_prop_register(const dml_prop_def *rows, int count);

// ---- entities ----------------------------------------------------------------
extern "C" {
int dml__data_getv(int id, dml_prop_struc *list, int count);
int dml__data_setv(int id, dml_prop_struc *list, int count);

// Looks up an entity of type by name under parent (-1 for jobs).
// mode 0: entities in memory only. mode 2 and 4: as 0, and for a job also the
// jobs saved under the database root: a saved job that is not open gives
// exists 1 and id -1. exists and id may be null. A null name is DML_ERR_ARG.
int dml__data_exists(int type, const char *name, int parent, int mode, int *exists, int *id);
// Opens the entity of type and name under parent, creating it when missing.
// A job is loaded from the database root when it was saved there; a new job
// gets its matrix, attribute definitions (with the system attributes) and
// panel classes. A new step gets a matrix column and a layer for every
// layer row of the matrix. The name must be valid (dml__data_get_valid_name
// leaves it unchanged), else DML_ERR_NAME. mode is not used (0).
int dml__data_open(int type, const char *name, int parent, int mode, int *id);
// Opens (creating when missing) the layer name of step. With elem, the job
// matrix gets (or keeps) the row of that name from elem (its row number,
// -1 to append; context, type, polarity, span and sub type). temporary marks
// a new layer temporary (kept out of the matrix and not saved). existed (may
// be null) tells whether the layer was there before.
int dml__data_open_layer(int step, const char *name, const struct lst_elem *elem, int temporary,
                         int *existed, int *id);
// Creates a temporary layer of a new unique name ("tmp_lyr_N") in step.
int dml__data_open_temp_layer(int step, int *id);
// Deletes the entity and everything under it. For a job this also removes
// its folder under the database root (refused while another process saves it).
int dml__data_close(int id);
// Removes the entity from memory without touching what is saved (jobs).
int dml__data_close_no_delete(int id);
// Copies src (with its children and payloads) under new_parent as new_name.
// An entity of that type and name under new_parent is replaced in place and
// keeps its id. new_id may be null.
int dml__data_copy(int src, int new_parent, const char *new_name, int *new_id);
// Names of the children of type of entity id (id -1: the jobs of the
// database, open or saved), sorted for jobs, in creation order otherwise.
// The list and its texts are allocated with gen__mem_malloc; free them with
// gen__str_list_text_free(names, count).
int dml__data_list(int id, int type, int a, int b, int c, char ***names, int *count);
int dml__data_id2name(int id, char *name);       // name has room for DML_NAME_LEN+1
// parent_id and parent_name (DML_NAME_LEN+1 bytes) may each be null.
int dml__data_id2parent(int id, int *parent_id, char *parent_name);
int dml__data_valid_id(int id);                  // 1 when id is a live entity
// Makes name a valid entity name: lower case, characters a-z 0-9 and
// "_.+-" kept, any other character becomes '_', cut to 64 characters.
// An empty result is DML_ERR_NAME. valid has room for DML_NAME_LEN+1.
int dml__data_get_valid_name(const char *name, char *valid);
// The same with the given replacement character; flags is not used (0).
// name and valid may be the same buffer.
int dml__data_get_valid_name2(const char *name, char repl, char *valid, int flags);
// A name not used by any entity of type in job: name itself when free, else
// name + "+N" with the least N from 1 (cut to fit 64 characters).
int dml__data_duplicate_name(int job, int type, const char *name, char *unique);
// The name without a "+N" suffix that dml__data_duplicate_name added.
int dml__data_dup2basic(const char *name, char *basic);
// The id of the library job "halvernlib", opened (and created) on demand; a
// new library job is saved at once so that its folder exists.
int dml__data_lib_get_id(int *id);
// Change marks: create for a new entity, update for an existing one. A job
// with changed entities is written by the next dml__data_save.
int dml__data_change_create(int id);
int dml__data_change_update(int id);
int dml__data_undo_reset_ent(int id);            // no undo is kept: succeeds
int dml__data_set_ent_units(int id, int units, int flag);  // "units" property
int dml__data_apply_idf_data(int id, int a, int b, int c); // nothing to apply: succeeds
void dml__data_init_limits(mat_limits_struc *box);         // the empty box
// Length texts: units 0 inch (fine: mil), 1 mm (fine: micron). Main units
// "%.6f" inch, "%.4f" mm; fine units "%.3f" mil, "%.2f" micron. With trim 1
// trailing zeros and a trailing '.' are removed. text needs 40 bytes.
int dml__data_pixels2str(int value, int units, int fine, int trim, char *text);
int dml__data_gen_pixels2str(double value, int units, int fine, int trim, char *text);
int dml__data_number2str(double number, int decimals, int trim, char *text);
// value * num / den rounded to `decimals` decimals (trim as above) into text
// (48 bytes); its length, or -1 for an exact half or a value out of range.
int dml__data_fixed2str(long long value, long long num, long long den, int decimals, int trim, char *text);
}

// ---- database root and persistence --------------------------------------------
// Jobs live under a database root: <root>/<job>/ with "user/", "misc/" and
// the SQLite file "job.db" holding the entity data. The root is the one of
// the product services (vek__set_db_root; the host program sets it from
// --db or TAV_DB, default "./tavdb"); these two calls are the same.
int dml_db_set_root(const char *path);
const char *dml_db_root();
extern "C" {
// Writes the job to <root>/<job>/job.db in one transaction (the first time
// into a new file that replaces the old one only when complete; a job loaded
// from its file into that file, writing only what changed since the load),
// so a failed or interrupted save leaves the previous saved job intact.
// DML_ERR_LOCKED when another process holds the job past the wait ("job J is
// in use by another process (pid N: COMMAND)") or saved it since this
// process loaded it; a read-only database folder or a full disk is
// DML_ERR_IO with that reason in dml_last_error().
int dml__data_save(int job);
}
// For a process that will save the jobs it opens: with on, every job loaded
// (or saved) from then on is held for writing until it is closed, so that no
// other process can load it to save it meanwhile; a job another process
// holds is waited for up to the setting "job_lock_wait" (seconds, default
// 30), then fails to load with DML_ERR_LOCKED. Processes that only read jobs
// leave it off: they read the last saved job and never wait for or block a
// writer.
void dml__db_set_writer(int on);
// Last error text of the database (for one-line messages of the host program)
// and the status it was given with.
const char *dml_last_error();
int dml_last_status();

// Persistence sections: a module that keeps payloads stores them in tables of
// its own (named "<section>_...") through these two functions. save runs
// inside the save transaction after the core tables are written; load runs
// after the core entities are loaded, in registration order. A non-zero
// status from save aborts the save (the saved job stays as it was).
using dml_persist_save_fn = int (*)(sqlite3 *db, int job);
using dml_persist_load_fn = int (*)(sqlite3 *db, int job);
int dml_persist_register(const char *section, dml_persist_save_fn save, dml_persist_load_fn load);
// During save: the key under which entity id is stored (0 for an entity that
// is not saved, such as a temporary layer). During load: the id of the entity
// stored under key (0 when none).
long long dml_persist_key(int id);
int dml_persist_id(long long key);
// A save of a job loaded from its file updates that file in place (entity
// keys stay what they were): the core drops every table before the sections
// write, except the tables a section keeps; such a section writes, while
// dml_persist_updating(), only the rows of what changed since the load and
// deletes the rows of what is gone. Otherwise every table is new and empty.
int dml_persist_keep_table(const char *table);
bool dml_persist_updating();
// Test hook: the next save fails after the core tables are written and
// before the file replaces the saved one (status DML_ERR_IO).
void dml_persist_fail_next_save(int on);

// ---- steps -------------------------------------------------------------------
// One row of a step's step-and-repeat table.
struct step_sr_row {
  int stpid;          // the repeated (child) step
  int xa, ya;         // where the child's datum lands for the first repeat
  int dx, dy;         // pitch between repeats
  int nx, ny;         // number of repeats along x and along y (at least 1)
  int rot;            // clockwise quarter turns 0..3; -1: angle holds
  double angle;       // clockwise radians, valid when rot == -1
  int mirror;         // 1: copies mirrored in x (before turning)
};
// Step profile record handed to dml__stp_prf_set. kind 0: the rectangle
// (x, y, dx, dy) (lower-left corner and size). kind 1: the contour cont
// (flags as the geometry library gives them; the record is copied).
struct stp_prf_struc {
  int kind;
  int x, y, dx, dy;
  int flags;
  mat_cont_struc *cont;
};
// Panel class of the job (the panel_classes entity).
struct stp_pcl_elem {
  char name[DML_NAME_LEN + 1];
  int width, height;
  int t_active, b_active, l_active, r_active;
  int sr_margin;
  struct {
    int orient;       // 0 any, 1 horizontal, 2 vertical
  } sr;
};
// Visitor of dml__stp_travel: the visited step and the transform that
// places it in the travelled step. Set *stop_travel to end the travel;
// a non-zero return ends it with that status.
using dml_stp_travel_fn = int (*)(int stpid, const mat_trans_struc *trans, void *data, int *stop_travel);

extern "C" {
// Creates step name in job at matrix column col (-1: append); an existing
// step of that name is DML_ERR_EXISTS.
int dml__stp_create(int job, const char *name, int col, int *id);
// Sets the row's rotation from degrees (clockwise): multiples of 90 become
// quarter turns, anything else rot -1 and radians.
int dml__stp_set_sr_rotation(step_sr_row *row, double degrees);
// Inserts the row before index (-1: appends). A child that is not a step of
// the same job, the step itself or one that places this step (a cycle) is
// DML_ERR_ARG.
int dml__stp_tab_add(int step, const step_sr_row *row, int index);
int dml__stp_sr_delete(int step, int index);       // index -1: every row
// Distinct steps placed in step: level 1 the direct children, -1 every level,
// in first-placement order. ids is allocated with gen__mem_malloc (null when
// count is 0).
int dml__stp_get_sr_ids(int step, int level, int **ids, int *count);
// Visits every placed copy of every step placed in step (depth first, a
// copy before the copies nested in it) with its composed transform; with
// nested 0 only the direct rows. With self_last 1 the step itself is visited
// last with the identity transform.
int dml__stp_travel(int step, int nested, int self_last, dml_stp_travel_fn fn, void *data);
int dml__stp_job2stpids(int job, int **ids, int *count);
// Origin of a step or symbol (the "x_origin", "y_origin" properties).
int dml__stp_get_origin_by_cfg(int id, mat_point_struc *origin, int flags);
int dml__stp_prf_set(int step, const stp_prf_struc *profile);
// Profile limits; an empty box when the step has no profile.
int dml__stp_prf_limits(int step, mat_limits_struc *box);
// The profile as a contour (null when none). With feature (a dml_feat_struc)
// the contour is held in that surface feature record, which the caller frees
// with dml__f_free(feature, 1); without, the caller frees it (mat__cont_free).
// The step's profile layer ("prfid") holds the same surface.
int dml__stp_prf_get_poly(int step, mat_cont_struc **cont, void *feature);
// Limits of the features of every layer of the step and of its placed
// copies; board limits: board-context layers only.
int dml__stp_limits(int step, mat_limits_struc *box);
int dml__stp_board_limits(int step, mat_limits_struc *box);
// Profile limits of placed copies: mode 1 every row (row ignored), mode 0
// the copies of row `row`. Empty box when there are none.
int dml__stp_tab_prf_limits(int step, int mode, int row, mat_limits_struc *box);
// Repeat (ix, iy) of row: child step, transform and placed profile limits.
int dml__stp_tab_elem2params(int step, int row, int ix, int iy, int *child, mat_trans_struc *trans,
                             mat_limits_struc *box);
// Active area: the profile reduced by the step's active margins. present 0
// when the step has no active margins; other is set to 0.
int dml__stp_sr_margins2active(int step, mat_limits_struc *box, int *present, int *other);
int dml__stp_set_active_margins(int step, int left, int right, int bottom, int top);
int dml__stp_pcl_num(int entity, int *count);      // entity: any of the job
int dml__stp_pcl_num2elem(int entity, int index, stp_pcl_elem *elem);
int dml__stp_pcl_add(int entity, const stp_pcl_elem *elem);
}

// Profile outline as the step keeps it: polygons of line and arc edges.
struct dml_prf_edge {
  int arc;            // 0 line, 1 arc
  int x, y;           // end point
  int xc, yc;         // arc centre
  int cw;             // arc: 1 clockwise
};
struct dml_prf_poly {
  int xs, ys;         // start point
  int hole;           // 1: a hole of the island before it
  std::vector<dml_prf_edge> edges;
};
// The profile outline of a step (empty when it has none).
const std::vector<dml_prf_poly> *dml_stp_profile(int step);

// ---- job matrix ----------------------------------------------------------------
enum {
  DML_LST_ROW = 1, DML_LST_EMPTY_ROW = 32, DML_LST_COL = 2, DML_LST_EMPTY_COL = 64
};
enum {   // layer type bits
  DML_LYR_SIGNAL = 1, DML_LYR_POWER_GROUND = 2, DML_LYR_MIXED = 4, DML_LYR_SOLDER_MASK = 8,
  DML_LYR_SILK_SCREEN = 16, DML_LYR_SOLDER_PASTE = 32, DML_LYR_DRILL = 64, DML_LYR_ROUT = 128,
  DML_LYR_DOCUMENT = 256, DML_LYR_MASK = 512, DML_LYR_DIELECTRIC = 1024,
  DML_LYR_CONDUCTIVE_PASTE = 2048, DML_LYR_COMPONENTS = 4096,
  DML_LYR_COPPER = 7
};
enum { DML_CTX_BOARD = 1, DML_CTX_MISC = 2 };
enum { DML_SIDE_TOP = 1, DML_SIDE_BOTTOM = 2, DML_SIDE_INNER = 4, DML_SIDE_NONE = 8 };
enum { DML_DIEL_CORE = 16, DML_DIEL_PREPREG = 32 };
extern "C" {
extern const char *const dml_context_names[2];    // "board", "misc"
extern const char *const dml_lyr_type_names[13];  // "signal" ... "components"
extern const char *const dml_polarity_names[2];   // "positive", "negative"
extern const char *const dml_side_names[4];       // "top", "bottom", "inner", "none"
}
// One cell of the matrix: a row (layer) or a column (step).
struct lst_elem {
  int type;                     // DML_LST_*: 1 layer row, 32 empty row, 2 step column, 64 empty column
  int row;                      // row number from 1 (rows), 0 for columns
  int col;                      // column number from 1 (columns), 0 for rows
  struct {
    struct {
      int context;              // DML_CTX_* (one bit)
      int type;                 // layer type (one bit)
      int side;                 // DML_SIDE_*; 0 in dml__lst_set: derived from the stack
      int polarity;             // 0 positive, 1 negative
      char name[DML_NAME_LEN + 1];
      char start_name[DML_NAME_LEN + 1];   // drill/rout span, may be empty
      char end_name[DML_NAME_LEN + 1];
      char sub_type[DML_NAME_LEN + 1];     // sub type name (dielectric "core", "prepreg")
      int diel_type;            // dielectric: DML_DIEL_CORE or DML_DIEL_PREPREG
      int sub_type_id;          // id of the sub type among the matrix's sub types, 0 none
      int color;                // display colour number
    } lyr;
    struct {
      char name[DML_NAME_LEN + 1];
    } stp;
  } u;
};
// An attribute value: attribute number and value. Text values of entity
// attributes are owned by the record (free with dml__atr_val_free).
struct dml_atr_val_struc {
  int num;                        // attribute number (-1: none)
  union {
    int i;                        // boolean, option (index), int, text (index in features)
    float f;                      // float
  } val;
  char *text;                     // text value (entity attributes), or null
};
// Layer rule of the layer rules file (allocated by dml__lst_layer_rules_add).
struct layer_rule {
  int format;                   // tav format id, -2 "halvern", -1 any other word
  int context;                  // context mask
  int type;                     // type mask
  int polarity;                 // 0 / 1
  gen_regexp_struc *exp;        // compiled regular expression (gen__regexp_comp); freed
                                // with the rule (gen__regexp_free)
  char name[200];               // layer name ("" keeps the file name)
  int side;                     // side mask
  char serial[20];
  struct {
    int id;                     // attribute number, -1 when the slot is unused
    dml_atr_val_struc value;    // converted value (dml__atr_str2val); freed with the rule
  } atr[5];
};

extern "C" {
int dml__lst_get_lstid(int job, int *lstid);
// Number of rows and columns, each one more than the cells (row 0 and
// column 0 are the headers).
int dml__lst_get_rows_cols(int lst, int *rows, int *cols);
// row > 0: that row's element; row 0 and col > 0: that column's element.
// A number beyond the matrix is DML_ERR_ARG.
int dml__lst_get_struc(int lst, int row, int col, lst_elem *elem);
// Writes a row (type 1 or 32, at elem->row) or a column (type 2 or 64, at
// elem->col). A layer row creates the layer in every step that lacks it; a
// step column names an existing step. Renaming a row renames its layers.
int dml__lst_set(int lst, const lst_elem *elem);
int dml__lst_insert_row(int lst, int row);         // empty row before row (>= 1)
int dml__lst_add_row2(int lst, int *row);          // appends an empty row
int dml__lst_insert_col(int lst, int col);
int dml__lst_delete_row(int lst, int row);         // deletes its layer in every step
int dml__lst_delete_rows(int lst, const int *rows, int n);   // the same for n rows at once (numbers before the deletion)
int dml__lst_delete_col(int lst, int col);         // deletes the step of the column
// Appends (row -1) or inserts a layer row of that name (misc, document,
// positive) and creates the layer in every step.
int dml__lst_lyr_add(int lst, const char *name, int row);
// Appends (col -1) or inserts a step column, creating the step.
int dml__lst_stp_add(int lst, const char *name, int col);
int dml__lst_stp_name2struc(int lst, const char *name, lst_elem *elem, int *found);
int dml__lst_stp_num(int lst, int *count);
int dml__lst_lyr_name2struc(int lst, const char *name, lst_elem *elem, int *found);
int dml__lst_lyrid2struc(int lyrid, lst_elem *elem, int *found);
// Layer rows whose name matches pattern (null: every name; wildcards * ?),
// whose type bit is in type_mask, context in context_mask and side in
// side_mask (-1: any).
int dml__lst_lyr_num(int lst, const char *pattern, int type_mask, int context_mask, int side_mask,
                     int *count);
// Next matching layer row after *cursor (0 to start; the row number is
// kept in it). found is 0 after the last.
int dml__lst_lyr_next(int lst, const char *pattern, int type_mask, int context_mask, int side_mask,
                      int *cursor, lst_elem *elem, int *found);
// The same over the matrix of step's job, giving the step's layer of each
// row (rows without a layer in the step are skipped); lyrid -1 after the
// last. elem may be null.
int dml__lst_lyr_next_id(int step, const char *pattern, int type_mask, int context_mask,
                         int side_mask, int *cursor, lst_elem *elem, int *lyrid);
// Ids of the step's layers of matching rows (gen__mem_malloc, may be null).
int dml__lst_lyr_stp_ids(int step, const char *pattern, int type_mask, int context_mask,
                         int side_mask, int **ids, int *count);
int dml__lst_lyr_get_side(int lst, const char *name, int *side);
// which 0: the side the copper foil faces, 2: the side of the sheet it lies on.
int dml__lst_lyr_get_cpr_side(int lst, const char *name, int which, int *side);
int dml__lst_lyr_get_context(int lst, const char *name, int *context);
int dml__lst_lyr_get_type(int lyrid, int *type);
// Drill span of a drill or rout row: the names of its first and last layer
// (the row's own span, else the first and last board copper layers) and
// their row numbers.
int dml__lst_lyr_drill_params(int lst, const char *name, int *start_row, int *end_row,
                              char *start_name, char *end_name, int *drill_type);
// 0 through (first to last copper), 1 blind (one outer layer), 2 buried.
int dml__lst_lyr_drill_type(int lyrid, int *type);
// Copper rows (first and last board copper row of the span) of a drill/rout element.
int dml__lst_lyr_get_start_end_copper_rows(int lst, const lst_elem *elem, int *from_row, int *to_row);
// Rows of the element's start and end names; swap 1 when start lies below end.
int dml__lst_lyr_get_start_end_rows_swap(int lst, const lst_elem *elem, int *start_row, int *end_row,
                                         int *swap);
// Sub types of the matrix: the dielectric names "core" (1) and "prepreg" (2).
int dml__lst_get_sub_type_by_name(int lst, int type, const char *name, int *id, int *found);
// The step's through drill layers (gen__mem_malloc, may be null).
int dml__lst_get_thru_drills(int step, int **layers, int *count);
// Outermost layer of type_mask on side (1 top, 2 bottom) in step; -1 none.
int dml__lst_get_outer_lyr(int step, int side, int type_mask, int *lyrid);
// Makes the component layers of the matrix ("comp_+_top", "comp_+_bot")
// the first and last rows.
int dml__lst_set_comp_lyrs(int job, int lst);
// Layer attributes declared by the layer rules file (".atr" lines).
int dml__lst_job_atr_set(int job, const char *name);
int dml__lst_layer_rules_add(int job, layer_rule **rule);
int dml__lst_layer_rules_free(int job);
// Number of rules in the job's rule list (0 when it has none).
int dml__lst_layer_rules_num(int job, int *count);
// First rule of matching format (or -1/-2 rules) whose expression matches
// name: replaces name (buffer of 200) by the rule's name when it has one,
// gives context, type, polarity, side and rank (the rule's position);
// rank -1 and the defaults (misc, document, positive, none) when none
// matches. mode is not used by the matcher.
int dml__lst_layer_rules_match(int job, int mode, int format, char *name, int *context, int *type,
                               int *polarity, int *side, int *rank);
}

// ---- wheels -----------------------------------------------------------------------
// A D-code of a wheel: the symbol it flashes or draws with.
struct dcode_struc {
  int sym_type;       // symbol kind (-1: no symbol assigned yet, a "special")
  int sym;            // symbol value (size for round/square, id otherwise)
  int angle;          // quarter turns
  int mirror;         // 0 / 1
};
// Drill tool of a layer's tool set, and the set.
struct drl_tool {
  int num;            // tool number
  int type;           // index into the option names of the ".drill" attribute
  int type2;          // 0 standard, 1 laser, 2 photo, 3 press_fit
  int min_tol, max_tol;
  char bit[68];       // drill bit name
  int finish_size;    // finished hole size
  int drill_size;
  int count;          // holes drilled with the tool
};
struct drl_tools {
  int thickness;      // board thickness for the drill layer
  char user[68];      // user text of the set
  drl_tool *tools;    // gen__mem_malloc'ed; free with dml__drl_tools_free_struc
  int num_tools;
};
// Layer plot definition (photoplotter settings of a layer).
struct lpd {
  unsigned char was_input;
  unsigned char is_defined;
  int polarity;       // 0 positive, 1 negative
  int speed;
  double xstretch, ystretch;
  int xshift, yshift;
  int xmirror, ymirror;
  double copper_area;
  int xcenter, ycenter;
  int plot_kind1, plot_kind2;
  int minvec, advec, minflash, adflash;
  int conductors1, conductors2, conductors3, conductors4, conductors5;
  int media;          // 0 first, 1 second, 2 third
  int resolution;     // 0 half_mil, 1 quarter_mil, 2 eighth_mil
  int smoothing;      // 0 smooth, 1 rough
  int swap_axes;      // 0 no_swap, 1 swap
};

extern "C" {
int dml__whl_add_dcode(int whl, int dcode, int sym_type, int sym, int angle, int mirror);
// Next defined D-code above *dcode (start with 0): 1 with *dcode and rec
// set, 0 when there is none (also for a bad wheel id).
int dml__whl_next_dcode(int whl, int *dcode, dcode_struc *rec);
int dml__whl_get_dcode(int whl, int dcode, dcode_struc *rec, int *found);
int dml__whl_del_dcode(int whl, int dcode);
int dml__whl_get_type(int whl, int *type);       // 0 aperture wheel, 1 tools wheel
int dml__whl_set_type(int whl, int type);
int dml__whl_num_dcodes(int whl, int *num);
int dml__whl_specials_exist(int whl, int *flag); // D-codes without a symbol
// The tools of a tools wheel as a tool set: one tool per D-code, finish and
// drill size the symbol size. table is overwritten (free it after).
int dml__whl_whl2tools_table(int whl, drl_tools *table);

// Wheel templates (dml_wtp.cpp): imports the wheel file path into job as the
// wheel whl_name (made valid; a wheel of that name is emptied and reused)
// through the built-in templates "tav_apertures" (lines "D<n> <shape> <size>
// [<size2>]": an aperture wheel) and "tav_tools" ("T<n> <diameter>": a tools
// wheel), sizes in the units of the last "UNITS INCH|MIL|MM" line, mil before
// one. filter1 chooses among aperture templates and filter2 among tools
// templates (wildcards; empty: every template of that kind); the two flags
// (1 set, 2 clear) are accepted and change nothing here. The first admitted template that reads at
// least one D-code makes the wheel: *whlid its id, template_name
// (DML_NAME_LEN + 1 bytes) its name. A file no template reads: *whlid -1,
// status 0. A bad line is skipped with a warning naming it. No admitted
// template, or an unreadable file, is a failure. The unnamed arguments are 0.
int dml__wtp_import_whl(const char *path, int job, const char *whl_name, const char *filter1, const char *filter2,
                        int flag1, int flag2, int mode, int *whlid, char *template_name, int a, int b, int c);
// The same for a file's text already read (length bytes); path names the
// file in warnings.
int dml__wtp_import_whl_text(const char *text, size_t length, const char *path, int job, const char *whl_name,
                             const char *filter1, const char *filter2, int *whlid, char *template_name);
// Forgets the headlines the templates remember between imports (a template
// that read a file is tried first for the next file of the same first line).
int dml__wtp_forget_headlines(void);
int dml__wtp_num_headlines(int *count);

// mode 1: the counts are taken from the layer's features (feature module's
// counter when registered). tools is overwritten.
int dml__drl_tools_get(int layer, int mode, drl_tools *tools);
// Stores the tools of the set in the layer: every tool with index -1, else
// the tool at that index (replacing the layer's tool of the same number).
int dml__drl_tools_exec(int layer, int index, const drl_tools *tools);
int dml__drl_tools_free_struc(drl_tools *tools);

int dml__lpd_get(int layer, lpd *rec);           // an undefined record for a layer without one
int dml__lpd_set(int layer, const lpd *rec);
int dml__lpd_free_struc(lpd *rec);
}
// Counter of holes per tool, registered by the feature module.
void dml_drl_set_counter(int (*count)(int layer, int tool_num, int *holes));

// ---- attributes -------------------------------------------------------------------
enum { DML_ATR_BOOLEAN = 0, DML_ATR_TEXT = 1, DML_ATR_OPTION = 2, DML_ATR_INT = 3, DML_ATR_FLOAT = 4 };
// Class mask bits of a definition: 1 << entity type for entities, and:
enum {
  DML_ATR_CLASS_FEATURE = 0x40000000,
  DML_ATR_CLASS_COMP = 0x20000000,
  DML_ATR_CLASS_NET = 0x10000000,
  DML_ATR_CLASS_PKG = 0x08000000
};
enum { DML_ATR_UNITS_INCH = 0, DML_ATR_UNITS_MM = 1, DML_ATR_UNITS_MIL = 2, DML_ATR_UNITS_MICRON = 3 };
#define DML_ATR_STR_LEN 1000      // texts of values have at most 1000 characters
extern "C" const char *const atr_types[5];  // "boolean", "text", "option", "int", "float"
// Attribute definition of a job.
struct atr_elem {
  int type;                       // DML_ATR_*
  char name[DML_NAME_LEN + 1];
  char prompt[DML_NAME_LEN + 1];
  char group[DML_NAME_LEN + 1];
  unsigned char changed;          // 1 type, 2 ent_mask, 4 options, 8 delete
  int ent_mask;                   // class mask
  int min_len, max_len;           // text
  char **options;                 // option: names
  int num_options;
  int *options_del;               // option: 1 for a deleted option
  int min_int, max_int;           // int
  double min_flt, max_flt;        // float
  int units;                      // float: DML_ATR_UNITS_* of values
  unsigned char flags;            // 1: not listed by writers
  int def_int;                    // default: boolean, option, int
  double def_flt;                 // default: float
  char def_text[DML_ATR_STR_LEN + 1];   // default: text
};

extern "C" {
// Number of the definition name whose class mask meets class_mask (-1: any)
// in the entity's job (the name as written, else in any case);
// DML_ATR_ERR_NOT_DEFINED (59003) when none.
int dml__atr_num(int entity, const char *name, int class_mask, int *number);
// Definition number of the entity's job; *def stays valid until the
// definitions change.
int dml__atr_num2attr(int entity, int number, const atr_elem **def);
int dml__atr_num2attr_del(int entity, int number, const atr_elem **def);
// Number of live definitions whose class meets class_mask (mode not used).
int dml__atr_get_num(int entity, int mode, int class_mask, int *count);
int dml__atr_get_num_del(int entity, int class_mask, int *count);
int dml__atr_get_force_lib(int entity, int *flag);
int dml__atr_set_force_lib(int entity, int flag);
int dml__atr_is_system(const char *name, int *is_system);
// Names of the classes of mask joined by ';' ("job;step;layer;feature").
int dml__atr_mask_int2str(int mask, char *text);
// Default value of the definition as text (floats in units 0 inch / 1 mm).
int dml__atr_def_str(const atr_elem *def, int units, char *text);
// Converts text to a value of attribute number (boolean "yes/no/true/false/
// 1/0", option name any case, int, float, text): DML_ATR_ERR_VALUE when the
// text does not fit the definition.
int dml__atr_str2val(int entity, int number, const char *text, dml_atr_val_struc *value);
int dml__atr_val_free(int entity, dml_atr_val_struc *value);
int dml__atr_opt2str(int entity, int number, int option, char *text);
// The prompt of the named attribute (the name when it has none).
int dml__atr_get_prompt(int entity, const char *name, const char **prompt);
// Number of the component type attribute ".comp_type".
int dml__atr_comp_type_num(int entity, int class_mask, int *number);
// Site name of a component attribute: leaves name as it is.
int dml__atr_get_comp_attr(int entity, char *name, int *other);
int dml__atr_set_attr_flags(int flags);
// Adds a definition to the entity's job (a user attribute; a name in use is
// DML_ERR_EXISTS) and gives its number.
int dml__atr_define(int entity, const atr_elem *def, int *number);
// Changes definition number (its name stays): the change bits of the
// definition record what differs from before (1 type, 2 class mask,
// 4 option names or deleted flags) and stay set.
int dml__atr_change(int entity, int number, const atr_elem *def);
// Marks definition number deleted (values of it are no longer listed).
int dml__atr_delete(int entity, int number);

// Attribute values of entities (job, step, symbol, layer, wheel, matrix).
int dml__etr_get_num(int entity, int *count);
// Next attribute after *cursor (0 to start): number, -1 after the last.
int dml__etr_next(int entity, int *cursor, int *number);
// Value of attribute number: the definition's default when the entity does
// not carry it. Free a text value with dml__atr_val_free.
int dml__etr_get_val(int entity, int number, dml_atr_val_struc *value);
// Value as text (text has room for DML_ATR_STR_LEN+1): "yes"/"no",
// the option name, "%d", "%g", the text; empty when the entity does not
// carry the attribute.
int dml__etr_get_val_str(int entity, int number, char *text);
int dml__etr_set_val(int entity, const dml_atr_val_struc *value);
int dml__etr_set_val_str(int entity, int number, const char *text);
int dml__etr_del_val(int entity, int number);
// Value of the named attribute (any class); value->num -1 when not defined.
int dml__etr_name2val(int entity, const char *name, dml_atr_val_struc *value);
}

// ---- report generator: subjects and requests -------------------------------------
// Subjects (kinds of database objects a report lists) and their elements
// (the columns a report line may show), named in upper case. Both lists end
// at an entry without name.
struct dml_repgen_elem_def_struc {
  const char *name;
  const char *help;
};
struct dml_repgen_subject_def_struc {
  const char *name;
  const dml_repgen_elem_def_struc *elements;
};
// One column of a request: the element's index in its subject's list.
struct rep_req_pattern_struc {
  int element;
};
struct rep_req_condition_struc {
  int number;
  char *cond;                     // gen__mem_* copy
};
// A report request as the request reader fills it; the texts and arrays are
// gen__mem_* blocks, released by dml__repgen_free_template.
struct rep_req {
  int subject;                    // the report generator's own fields
  int flags;
  int reserved1, reserved2;
  char *title_format;
  rep_req_pattern_struc *patterns;
  int num_patterns, patterns_cap;
  char *line_format;
  rep_req_condition_struc *conditions;
  int conditions_num, conditions_cap;
  int p_index, s_index;           // elements marked ":P" and ":S", -1 none
};
extern "C" {
int dml__repgen_init_template(rep_req *req);   // empties the record (marks -1)
int dml__repgen_free_template(rep_req *req);   // releases what it holds and empties it
int dml__repgen_get_subject_def(const dml_repgen_subject_def_struc **subjects);
}

// ---- rotation tables of design centres --------------------------------------------
// The database holds one rotation table per design centre in memory: per
// package an angle, an offset (database units), a polarity and the part
// texts. Tables are addressed by a handle (>= 1). The texts handed out stay
// valid until the table changes.
enum { DML_ROT_TYPE_CAD = 0, DML_ROT_TYPE_CPL = 1 };
enum { DML_ROT_PN_IPN = 0, DML_ROT_PN_CPN = 1, DML_ROT_PN_PART = 2 };
extern "C" {
// A new table of the design centre (DML_ERR_EXISTS when it has one).
int dml__rot_add_new_rn_table(const char *dc_name, int type, int pn_by, int *table);
// Every output may be null.
int dml__rot_get_rn_table_info(int table, const char **dc_name, int *type, int *pn_by, int *num_entries,
                               const char **safe_cats, const char **safe_cats_attr);
int dml__rot_get_rn_entry(int table, int index, const char **name, double *angle, int *dx, int *dy,
                          int *polarity, const char **job, const char **step, const char **part,
                          const char **cpn, const char **ipn);
int dml__rot_clear_rn_table(int table);        // drops the entries, keeps the settings
int dml__rot_set_safe_cats(int table, const char *safe_cats, const char *safe_cats_attr);
int dml__rot_set_table_type_pn(int table, int type, int pn_by);
// Adds an entry; a package the table holds already is replaced in its place
// and *double_entry (may be null) set to 1.
int dml__rot_add_rn_entry(int table, const char *name, double angle, int dx, int dy, int polarity,
                          const char *job, const char *step, const char *part, const char *cpn,
                          const char *ipn, int *double_entry);
// A copy under another design-centre name (DML_ERR_EXISTS when that one has a table).
int dml__rot_copy_table(int table, const char *new_name, int *new_table);
int dml__rot_delete_table(int table);          // a locked table stays until unlocked
// The table of the design centre (made empty when missing), locked:
// DML_ERR_LOCKED while another lock holds it.
int dml__rot_lock_rn_table(const char *dc_name, int *table);
int dml__rot_unlock_rn_table(int table);
}

// The feature and EDA parts of the database.
#if __has_include("dml/dml_feat.h")
#include "dml/dml_feat.h"
#endif
#if __has_include("dml/dml_eda.h")
#include "dml/dml_eda.h"
#endif
// Checklists, notes and result reports.
#include "dml/dml_chk.h"
