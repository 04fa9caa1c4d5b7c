// Shared state and helpers of the GenCAD writer (module tav_gencad): the
// parameter and state records, the layer table, the section frame and the
// helpers every section writer uses. Private to tav_gencad*.cpp; the export is
// declared in tav_gencad.h.
#pragma once
#include <cstdio>
#include <set>
#include <string>

#include "dml/dml.h"
#include "dml/dml_eda.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"

struct tav_out_params_struc;

namespace gencad {

enum {
  GENCAD_ERR_INTERNAL = 645001,   // failed internal check, record count out of range
  GENCAD_ERR_GROW = 645002,       // a table cannot be enlarged
  GENCAD_ERR_EDA = 645003,        // unexpected value in the EDA or feature data
  GENCAD_ERR_STOP = 645004        // the user stopped the output
};

// GenCAD units systems.
enum {
  GENCAD_UNITS_INCH = 1,
  GENCAD_UNITS_THOU = 2,
  GENCAD_UNITS_MM = 3,
  GENCAD_UNITS_USER = 5,
  GENCAD_UNITS_USERM = 6,
  GENCAD_UNITS_USERMM = 7
};

// Parameters: the fields from the output record are set at every entry, the
// others keep their values from one call to the next.
struct params_state_struc {
  const char *version;            // "1.4"
  int units_system;               // GENCAD_UNITS_*
  int user_units;                 // n of USER, USERM, USERMM
  int padstack_tolerance;         // database units
  unsigned char comp_mode;
  int surface_holes;
  unsigned char inner_layers;
  unsigned char skip_none_net;
  unsigned char board_artwork;
  unsigned char user_attributes;
  unsigned char mech_mode;
  unsigned char bottom_rot_reverse;
  unsigned char bottom_mirror_invert;
  int ign_comp_pad;
  int comp_origin_mode;
  unsigned char misc_layers;
};
extern params_state_struc params_state;
// For tests only: the parameters that the writer keeps from one call to the
// next (units system and user units, "tav_gencad_ign_comp_pad") back to
// their values at load.
void gencad_reset_kept_params_for_tests();

// One layer of the step's matrix, in matrix order.
struct gencad_lyr_struc {
  int lyrid;
  lst_elem data;                      // a misc layer is stored as a document layer
  char name[DML_NAME_LEN + 1];        // GenCAD name (gencad_write_layers)
  unsigned char copper;               // type & 7
  int layerset;
};

// State of one file; cleared at entry and after every file (children kept).
struct state_struc {
  FILE *fp = nullptr;
  int jobid = 0, job_lstid = 0;
  int stpid = 0;
  int edaid = -1;
  char job_name[DML_NAME_LEN + 1] = "";
  char step_name[DML_NAME_LEN + 1] = "";
  dml_eda_struc *eda = nullptr;
  int origin[2] = {0, 0};
  int metric = 0;
  double units_per = 1;
  gencad_lyr_struc *lyrs = nullptr;
  int num_lyrs = 0, cap_lyrs = 0;
  int top_lyr = -1, bot_lyr = -1;
  std::string title;
  std::string section;
  int attr_mode = 0;                  // 0 no memory, 1 remember, 2 skip remembered
  std::set<std::string> attr_names;
  gen_hash_struc *children = nullptr; // survives the clearing between files
  bool padstacks = false;             // dml__padstack_create ran for edaid
  bool file_open_failed = false;
};
extern state_struc state;

// ---- frame -----------------------------------------------------------------------
int gencad_section_frame(const char *name);       // name null: close
int gencad_write_header(const char *kind);        // "CAD" or "PANEL"
// Progress step helpers of the file frame: a stop request gives 645004.
int gencad_progress_frame(const char *title, int steps);
int gencad_progress_step(const char *title, int size);

// ---- helpers -------------------------------------------------------------------------
// "%.7g" in the next of ten rotating buffers.
const char *gencad_num(double value);
// The text in double quotes when it holds a blank (1..999 characters, not
// quoted yet); otherwise the text itself. One static buffer.
const char *gencad_quote(const char *text);
// "<job>-<step>" of the current job.
std::string gencad_job_step_name(const char *step_name);
int gencad_units_system(int choice);
bool gencad_version_at_least(const char *text);
int gencad_check_count(int count, int min, int max, const char *keyword, ...)
    __attribute__((format(printf, 4, 5)));
int gencad_find_layer(int lyrid, int *out_index);
const char *gencad_side_layer(int index, int side);
bool gencad_is_inner_layer(int index);
int gencad_write_user_attribute(const char *kind, const char *name, const char *value);
int gencad_write_feature_attributes(int owner, int f, const char *const *skip);
int gencad_write_properties(const dml_eda_prop_list_struc *props, int limit, const char *owner_name);
int gencad_attr_value_text(int lyr, const dml_fatr_struc *attr, std::string &text);
int gencad_comp_attr_text(const dml_eda_comp_struc *comp, const char *name, std::string &text);
int gencad_pkg_attr_text(int owner_kind, int pkg_num, const char *name, std::string &text);
int gencad_feature_rotation(const dml_feat_struc *f, const dml_eda_subnet_struc *subnet, double *angle,
                            const char **mirror_text);
int gencad_get_padstack(int index, double *angle, int *mirror, int *flag);
int gencad_angle_trans(double angle, int mirror, mat_trans_struc *trans);
int gencad_mirror_text(double *angle, int mirror, const char **text);
const char *gencad_flip_text(int flag);

// ---- sections ----------------------------------------------------------------------------
int gencad_write_layers(int names_only);
int gencad_write_board(const char *name);
int gencad_write_pads();
int gencad_write_padstacks();
int gencad_write_artworks();
int gencad_write_shapes();
int gencad_write_devices();
int gencad_write_components();
int gencad_write_signals(int *num_nets);
int gencad_write_tracks();
int gencad_write_routes();
int gencad_write_mech(const char *kind);
int gencad_write_testpins();
int gencad_write_powerpins();
int gencad_write_boards(const dml_sr_list *sr);
int gencad_no_section();

} // namespace gencad
