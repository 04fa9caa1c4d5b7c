// Shared state and helpers of the GenCAD writer (module tav_gencad): the
// parameter and state records, the layer table, the section frame and the
// helpers every section writer uses. Private to tav_gencad*.cpp; the export is
// declared in tav_gencad.h.
#pragma once
#include <cstdio>
#include <initializer_list>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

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

// One SHAPE of the file: its name and the pin names of its toeprints, by
// toeprint index (made unique in the shape).
struct gencad_shape_struc {
  std::string name;
  std::vector<std::string> pins;
};

// An attribute number of the job (gencad_atr_num) and, for component
// attributes, whether any component of each side carries it (-1 not asked).
struct gencad_atr_struc {
  const char *name;
  int mask;
  int num;
  int any_comp[2];
};
// The key of an attribute number: few names, each a text of the code, so by address.
struct gencad_atr_key {
  const char *name;
  int mask;
  bool operator==(const gencad_atr_key &) const = default;
};
struct gencad_atr_key_hash {
  size_t operator()(const gencad_atr_key &k) const {
    return std::hash<const void *>{}(k.name) ^ (size_t)(unsigned)k.mask * 0x9E3779B97F4A7C15ull;
  }
};

// A component of the step as the sections see it, read once per file: the
// placed component (null when comp_mode leaves it out) and the answers the
// sections ask of it, each asked once (mechanical -1: not asked yet).
struct gencad_comp_entry {
  dml_eda_comp_struc *comp = nullptr;
  int mechanical = -1;
  bool part_known = false;
  std::string part;
};

// What a reference to a padstack writes: a name and a layer index or class.
struct gencad_ref_struc {
  bool known = false;
  std::string name;
  int layer = -1;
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
  const tav_out_params_struc *out = nullptr;   // the output record of the call
  std::vector<char> pending;          // lines not yet given to fp: the first pending_used bytes
  size_t pending_used = 0;
  bool in_blocks = false;             // pending goes to fp in blocks (a file is open)
  // Name tables of the section writers, for one file.
  std::set<std::string> pad_names;                 // PADs written
  std::unordered_map<std::string, int> padstack_names;  // padstack name -> class or single pad index
  std::unordered_map<std::string, int> shape_keys;      // shape key -> index in shapes
  std::unordered_map<std::string, int> package_names;   // package name -> last variant
  std::vector<gencad_shape_struc> shapes;          // SHAPEs written, in order
  std::vector<int> comp_shapes[2];                 // shape index of each component by side, -1 none
  std::vector<std::string> track_widths;           // "T" widths the features select
  int num_testpads = 0, num_vias = 0, num_planes = 0;   // running numbers of the file
  std::unordered_map<gencad_atr_key, gencad_atr_struc, gencad_atr_key_hash> atr_nums;   // numbers asked for
  std::unordered_map<long long, std::string> sym_names;   // symbol names by (kind, value)
  std::vector<gencad_ref_struc> stack_refs;        // padstack references by 2 x index + flipped
  std::vector<int> eda_lyr_index;                  // table index by EDA layer, -2 not asked
  std::vector<gencad_comp_entry> comps[2];         // the step's components by side and index
  bool comps_read = false;
};
extern state_struc state;

// ---- frame -----------------------------------------------------------------------
int gencad_section_frame(const char *name);       // name null: close
// Every line of the file goes through gencad_put or gencad_printf into
// state.pending, which goes to state.fp in blocks while a file of the writer
// is open (and when it closes), else at once.
// One record: its fields joined by blanks, and a line end. The records that
// come by the hundred thousand go through it rather than through printf.
void gencad_put(std::initializer_list<const char *> fields);
void gencad_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void gencad_flush();
// A section without records: its lines and the count log of 0 records.
int gencad_write_empty_section(const char *name);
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
// A name as a GenCAD string: in double quotes (inner quotes escaped) when it
// holds a blank or a tab, else the name itself, at full length. The quoted
// forms lie in four rotating buffers.
const char *gencad_name(const char *name);
inline const char *gencad_name(const std::string &name) { return gencad_name(name.c_str()); }
// "<job>-<step>" of the current job.
std::string gencad_job_step_name(const char *step_name);
int gencad_units_system(int choice);
bool gencad_version_at_least(const char *text);
int gencad_check_count(int count, int min, int max, const char *keyword, ...)
    __attribute__((format(printf, 4, 5)));
int gencad_find_layer(int lyrid, int *out_index);
// The table index of the EDA data's layer eda_lyr, -1 when the table has none.
int gencad_eda_layer(int eda_lyr);
const char *gencad_side_layer(int index, int side);
bool gencad_is_inner_layer(int index);
int gencad_write_user_attribute(const char *kind, const char *name, const char *value);
int gencad_write_feature_attributes(int owner, int f, const char *const *skip);
int gencad_write_properties(const dml_eda_prop_list_struc *props, int limit, const char *owner_name);
int gencad_attr_value_text(int lyr, const dml_fatr_struc *attr, std::string &text);
// The number of an attribute by name and class mask, -1 when the job does
// not define it; asked of the job once per file.
int gencad_atr_num(const char *name, int mask);
// ".test_point" and ".pad_usage" of a feature (usage -1: none), as the
// job database's named queries give them.
int gencad_is_test(int lyr, int ind, int *is_test);
int gencad_pad_usage(int lyr, int ind, int *usage);
// The value of a text attribute of a feature ("" when it has none).
int gencad_f_text(int lyr, int ind, const char *name, std::string &text);
int gencad_comp_attr_text(const dml_eda_comp_struc *comp, const char *name, std::string &text);
// The entry of a component attribute (its number asked once per file; the
// entry stays where it is while the file lasts) and a component's value of it.
gencad_atr_struc &gencad_comp_atr(const char *name);
int gencad_comp_attr_value(const dml_eda_comp_struc *comp, gencad_atr_struc &entry, std::string &text);
int gencad_pkg_attr_text(int owner_kind, int pkg_num, const char *name, std::string &text);
int gencad_feature_rotation(const dml_feat_struc *f, const dml_eda_subnet_struc *subnet, double *angle,
                            const char **mirror_text);
int gencad_get_padstack(int index, double *angle, int *mirror, int *flag);
int gencad_angle_trans(double angle, int mirror, mat_trans_struc *trans);
int gencad_mirror_text(double *angle, int mirror, const char **text);
const char *gencad_flip_text(int flag);

// ---- pads, padstacks and geometry records (tav_gencad_pads.cpp) ----------------------
// Layer classes of a padstack reference (below 0; 0 and above: the index of
// the single pad it holds).
enum {
  GENCAD_CLASS_NONE = -1,        // no pad written
  GENCAD_CLASS_OTHER = -2,       // several pads that fit no class below
  GENCAD_CLASS_ALL = -3,         // from the top to the bottom copper layer
  GENCAD_CLASS_INNER = -4,       // inner layers only
  GENCAD_CLASS_TOP = -5,         // from the top, not reaching the bottom
  GENCAD_CLASS_BOTTOM = -6       // reaching the bottom, not from the top
};
// The name of a symbol (in the units' naming), asked once per file.
int gencad_sym_name(int sym_type, int sym, const std::string **name);
// The $PADS name of a pad feature: its symbol's name, with "_d" and the drill
// (database units, 0 none) when there is one.
int gencad_pad_name(const dml_feat_struc *f, int drill, std::string &name);
// "padstack<index + 1>" and "f" for a flipped twin.
std::string gencad_padstack_index_name(int index, int flipped);
// The name a reference to padstack `index` writes (a padstack, the single pad
// it holds, or "pad0") and its layer index or class.
int gencad_padstack_ref(int index, int flipped, std::string &name, int *layer);
// Position of the padstack of a net's subnet.
int gencad_feature_padstack(int net, int subnet, int *x, int *y);
// Geometry records: every coordinate less the offset (ox, oy), in output units.
void gencad_write_line(int x1, int y1, int x2, int y2, int ox, int oy);
void gencad_write_arc(int x1, int y1, int x2, int y2, int xc, int yc, int flags, int ox, int oy);
void gencad_write_circle(int diameter, int x, int y, int ox, int oy);
void gencad_write_rectangle(int width, int height, int x, int y, int ox, int oy);
void gencad_write_centered_rect(int width, int height, int xc, int yc, int ox, int oy);
void gencad_write_limits_rect(const mat_limits_struc &box, int ox, int oy);
int gencad_write_poly_edges(const mat_cont_struc *poly, int ox, int oy);
int gencad_write_shape(const mat_shape_struc *shape, int mode, int ox, int oy);
// mode -1: surface_holes; heading null: none.
// key (may be null): the current track, which the strokes of mode 1 select.
int gencad_write_surface(const mat_cont_struc *cont, int mode, const char *heading, int ox, int oy,
                         std::string *key = nullptr);
// The TRACK selection of a line, pad or arc (when it differs from *key) and
// its LINE or ARC, offset the step origin.
int gencad_write_track(const dml_feat_struc *f, std::string *key);
// The track name a line, pad or arc selects; special symbols give their
// width across the line (width out, database units) and may give the "T" form.
int gencad_track_name(const dml_feat_struc *f, std::string &name, int *width, bool *t_form);
// The text's own layer names it; a text that names none takes layer_index.
int gencad_write_text(const dml_feat_struc *f, int layer_index = -1);
// The SHAPE of a component: add 1 stores *shape (an index in state.shapes),
// add 0 finds it (a component without one fails the check "found").
int gencad_pin_key(const dml_eda_comp_struc *comp, int *shape, int add);
extern const char *const gencad_clearance_track;   // "Tclrance"

// ---- components (tav_gencad_comps.cpp) -----------------------------------------------
// Fills state.comps on the first call of a file.
int gencad_read_comps();
// Calls fn(comp) for each placed component (comp_mode), side 0 then side 1,
// and stops at the first status that is not 0.
template <typename F> int gencad_each_placed_comp(F fn) {
  GEN_TRY(gencad_read_comps());
  for (const std::vector<gencad_comp_entry> &side : state.comps)
    for (const gencad_comp_entry &entry : side)
      if (entry.comp) GEN_TRY(fn(entry.comp));
  return 0;
}
// Whether a component is a mechanical part (mech_mode), asked once per file.
int gencad_comp_mechanical(const dml_eda_comp_struc *comp, int *mechanical);
int gencad_is_comp_active(const dml_eda_subnet_struc *subnet, int *active);
int gencad_part_name(const dml_eda_comp_struc *comp, std::string &name);
int gencad_write_component_records(int components, int *count);
// The ".artwork" text of the subnet's first feature, else the fallback.
std::string gencad_artwork_attr(const dml_eda_subnet_struc *subnet, std::string fallback);

// ---- sections ----------------------------------------------------------------------------
int gencad_write_layers(int names_only);
int gencad_write_board(const char *name);
int gencad_write_pads(int *count);
int gencad_write_padstacks();
int gencad_write_artworks();
int gencad_write_shapes();
int gencad_write_devices();
int gencad_write_components();
int gencad_write_signals(int *num_nets);
int gencad_write_tracks();
int gencad_write_routes();
int gencad_write_mech(const char *kind);
int gencad_write_fiducial(const dml_feat_struc &f, int number, int usage, int index, int ox, int oy);
int gencad_write_testpins();
int gencad_write_powerpins();
int gencad_write_boards(const dml_sr_list *sr);
int gencad_no_section();

} // namespace gencad
