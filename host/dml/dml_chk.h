// Checklists, notes and result reports of the job database: the records the
// database hands out for them and the dml__act_*, dml__notes_* and
// dml__rep_* calls. Included at the end of dml.h.
#pragma once
#include <ctime>

// ---- checklists (entities of type 8 "check", children of a step) ----------------
// A checklist's results live in a structured-text file in the job folder
// (docs/checklist_results.md); the entity is "read" once the file has been
// loaded into these records (tav__halvern_read_chk).
struct dml_act_attr_struc {
  char name[257];
  char value[65];
};
struct dml_act_range_struc {
  char name[65];
  int kind;
  unsigned char flag;
  int num_values;
  int *values;                    // database units
};
struct dml_act_erf_struc {
  char name[65];
  int units;                      // 0 inch, 1 millimetre
  int num_ranges;
  dml_act_range_struc *ranges;
};
#define DML_ACT_FIELD_TEXT 1      // the measurement's text
#define DML_ACT_FIELD_FEATURE 2   // the feature name of shape descriptor `shape`
struct dml_act_field_struc {
  int kind;
  int shape;
};
struct dml_act_cat_struc {
  char name[65];
  int num_fields;
  dml_act_field_struc *fields;
  int range;                      // index of its range in the current ERF model, -1 none
  int offset;                     // added to the range value (database units)
};
// Shape type codes of a measurement.
enum {
  DML_ACT_SHAPE_PT = 1, DML_ACT_SHAPE_SG = 2, DML_ACT_SHAPE_CU = 4, DML_ACT_SHAPE_LN = 8,
  DML_ACT_SHAPE_S = 16, DML_ACT_SHAPE_SQ = 32, DML_ACT_SHAPE_RC = 64, DML_ACT_SHAPE_AR = 128
};
struct dml_act_shape_struc {
  int type;
  int num_points;
  int pts[6];                     // up to three points: start, end, centre (x, y)
  unsigned int width;             // LN, AR: width << 1 | end style (1 round); RC: width
  int size;                       // S, SQ: size; RC: height
  int flags;                      // bit 0: direction 'Y'
};
struct dml_act_desc_struc {       // one measured feature
  int comp;                       // first word: 1 for a component shape
  const char *name;               // feature name
};
struct dml_act_meas_struc {
  unsigned short category;
  unsigned char flags;            // 1 hidden, 8 reference, 128 small size units
  dml_act_shape_struc shape;
  int num_descs;
  dml_act_desc_struc *descs;
  const char *text;
  int severity;                   // index into the range values, -1 none
};
struct dml_act_disp_id_struc {
  char names[4][65];
};
struct dml_act_layer_struc {
  char name[65];
  int num_meas;
  dml_act_meas_struc *meas;
  int num_disp_ids;
  dml_act_disp_id_struc *disp_ids;
};
#define DML_ACT_STATUS_UNDONE 1
struct dml_act_res_struc {
  unsigned short _stat32;         // 0 UNKNOWN .. 5 ERROR
  time_t time;
  int duration;
};
struct dml_act_struc {
  char title[256];
  dml_act_res_struc res;
  const char *report;
  int num_attrs;
  dml_act_attr_struc *attrs;
  int num_erfs;
  dml_act_erf_struc *erfs;
  int erf;                        // current ERF model, -1 none
  int num_cats;
  dml_act_cat_struc *cats;
  int num_layers;
  dml_act_layer_struc *layers;
};

// ---- notes (entities of type 20 "notes", children of a layer) ------------------------
struct dml_note_struc {
  time_t cre_time;
  char *user;
  int x, y;                       // database coordinates
  char *text;
};

// ---- result reports (entities of type 26 "report", children of a step) ----------------
#define DML_REP_ERROR 0
#define DML_REP_WARNING 1
#define DML_REP_INFO 2
struct dml_rep_item_struc {
  int severity;
  const char *text;
  const char *udata;
  int layer;                      // layer entity id, -1 none
  int box[4];                     // xmin, ymin, xmax, ymax
};
struct dml_rep_cat_struc {
  const char *name;
  int num_items;
  dml_rep_item_struc *items;
};
struct dml_rep_struc {
  const char *name;
  int severity;
  int num_cats;
  dml_rep_cat_struc *cats;
};

extern "C" {
// ---- checklists --------------------------------------------------------------------------
// Number of actions (count; the third argument is not used, 0).
int dml__act_get_info(int check, int *count, int flags);
// The record of action (0-based), valid until the checklist changes. An
// action past the end is DML_ERR_ARG.
int dml__act_get_one(int check, int action, dml_act_struc **act);
// Bit value 2 of *flags: the results are loaded.
int dml__act_chklist_get_read(int check, int *flags);
// Fills the categories, layers and measurements of the action (they are
// loaded with the results; erf selects nothing more here, -1 keeps it).
int dml__act_get_action_info(int check, int action, int flags, int erf);
// Brings the action's report and attributes up to date (*synced 1).
int dml__act_sync_report(int check, int action, int *synced);
// Value text of the named attribute; *value null when the action has none.
int dml__act_get_attr(int check, int action, int flags, const char *name, const char **value);
// Ranges of the ERF model ready for printing (they are stored ready: this
// only checks the arguments).
int dml__act_correct_ranges(dml_act_struc *act, dml_act_struc *act2, int erf);
// The measurement's stored severity index (-1 none).
int dml__act_severity_of_meas(const dml_act_meas_struc *meas, const dml_act_cat_struc *cat,
                              const dml_act_range_struc *range, const dml_act_struc *act, int *severity,
                              int units);
// Text of the measurement (layer and measurement 0-based); text gets an owned
// copy for the caller to free with gen__mem_free.
int dml__act_get_meas_text(int check, int action, int flags, int layer, int meas, int units, int full, int tab,
                           char **text);
// Feature name of shape descriptor `shape` ("" past the descriptors), an
// owned copy.
int dml__act_meas_f_name(const dml_act_meas_struc *meas, int shape, int units, int flags, char **text, int flags2);
// Centre of the shape (database units) and its two sizes: the first its
// extent (length of a segment or line, diameter of an arc, width of a
// rectangle, the size of a square or circle), the second its width (lines,
// arcs), height (rectangles) or size (squares, circles); 0 where none.
int dml__act_meas_shape_center(const dml_act_meas_struc *meas, double point[2]);
int dml__act_meas_shape_size(const dml_act_meas_struc *meas, double *first, double *second, int units);
// Records a checklist of name under step whose results file is stored in the
// job folder (the path that dml__act_chklist_path gives); it starts unread.
int dml__act_chklist_add(int step, const char *name, int *check);
// Path of the results file of a checklist (job folder/chk/<step>/<name>),
// DML_PATH_LEN + 1 bytes.
int dml__act_chklist_path(int check, char *path);
// Marks the checklist unread: its records are dropped and the next request
// loads the results file again.
int dml__act_chklist_unload(int check);

// ---- notes -------------------------------------------------------------------------------------
int dml__notes_get_num_notes(int notes, int *num);
// Note of serial (0-based) into a record the caller releases with
// dml__notes_free_note; a serial outside the notes is DML_ERR_ARG.
int dml__notes_get_note(int notes, int serial, dml_note_struc *note);
int dml__notes_free_note(dml_note_struc *note);
// Appends a note (time now when cre_time is 0).
int dml__notes_add_note(int notes, time_t cre_time, const char *user, int x, int y, const char *text);

// ---- result reports -------------------------------------------------------------------------------
// The report record of a report entity, valid until the report changes.
int dml__rep_get(int report, dml_rep_struc **rep);
int dml__rep_set_header(int report, const char *name, int severity);
// Appends a category; *category its index.
int dml__rep_add_category(int report, const char *name, int *category);
int dml__rep_add_item(int report, int category, int severity, const char *text, const char *udata, int layer,
                      const int box[4]);
} // extern "C"
