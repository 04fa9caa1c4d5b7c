// Private records of the info utility: parsed arguments, the entity and
// data-type table rows, the data request, element records, the module state
// and the functions the info files call among themselves. Not for other modules.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "gen/gen.h"
#include "info/tav_info.h"

// ---- status codes (module tav_info, 264) -------------------------------------
enum {
  INFO_ERR_INTERNAL = 264001,
  // INFO_ERR_SYNTAX = 264002 is in tav_info.h
  INFO_ERR_ENT_TYPE = 264003,
  INFO_ERR_NAME_LEN = 264004,
  INFO_ERR_PATH = 264005,
  INFO_ERR_SERIAL = 264006,
  INFO_ERR_PARAM = 264007,
  INFO_ERR_DATA_TYPE = 264008,
  INFO_ERR_NUM_PARAMS = 264009,
  INFO_ERR_NO_TYPE = 264010,
  INFO_ERR_NO_PATH = 264011,
  INFO_ERR_NO_JOB = 264012,
  INFO_ERR_NO_ENTITY = 264013,
  INFO_ERR_OUTPUT = 264014,
  INFO_ERR_NUM_OPTIONS = 264015,
  INFO_ERR_ACTION = 264016,
  INFO_ERR_FEATURE = 264017,
  INFO_ERR_MEMORY = 264018,
  INFO_ERR_MODE = 264020,
  INFO_ERR_NO_COMP_LAYER = 264021
};


// ---- output methods -------------------------------------------------------------
enum info_output_method { INFO_SCRIPT = 0, INFO_DISPLAY = 1, INFO_TAB_DELIM = 2, INFO_WEB_REPORT = 3, INFO_XML = 4 };

// ---- parsed arguments -----------------------------------------------------------
struct info_arg_struc {
  char letter;   // lower-cased when an ASCII letter
  char *val;     // owned, never empty, never holding blanks
};

// ---- tables ------------------------------------------------------------------------
// The getter of one parameter: the value text of the element a handler is
// at, read from the handler's own record of that element (behind ctx).
typedef int (*info_param_get_fn)(const void *ctx, std::string *text);

struct param_def {
  const char *str;
  int udata;       // the field the handler fills (rows without a getter)
  bool selected;   // set per request by the dispatch
  info_param_get_fn get = nullptr;   // the value of this parameter, in its row
};

// A parameter row with its getter: the value text is the expression after T,
// computed from `e`, the handler's element record of type T.
#define INFO_PARAM(name, T, ...)                                                  \
  {name, 0, false, [](const void *ctx_, std::string *text) -> int {              \
     const T &e = *static_cast<const T *>(ctx_);                                  \
     (void)e;                                                                     \
     *text = (__VA_ARGS__);                                                       \
     return 0;                                                                    \
   }}
// The same for a getter that can fail: the expression is its status, and it
// fills `text` (a std::string *) from `e`.
#define INFO_PARAM_ST(name, T, ...)                                               \
  {name, 0, false, [](const void *ctx_, std::string *text) -> int {              \
     const T &e = *static_cast<const T *>(ctx_);                                  \
     return (__VA_ARGS__);                                                        \
   }}
#define INFO_PARAM_END {nullptr, 0, false}
// A getter's answer for a parameter the element does not have: its slot stays empty.
#define INFO_PARAM_SKIP (-1)

// Limits answers: the box of the element (an empty box, xmin INT_MAX,
// answers zeros), x values on axis 0 and y values on axis 1.
struct info_limits_elem {
  int xmin, ymin, xmax, ymax;
};
int info_coord_text(int value, int axis, std::string *text);
#define INFO_LIMITS_PARAMS                                                        \
  INFO_PARAM_ST("xmin", info_limits_elem, info_coord_text(e.xmin, 0, text)),      \
  INFO_PARAM_ST("ymin", info_limits_elem, info_coord_text(e.ymin, 1, text)),      \
  INFO_PARAM_ST("xmax", info_limits_elem, info_coord_text(e.xmax, 0, text)),      \
  INFO_PARAM_ST("ymax", info_limits_elem, info_coord_text(e.ymax, 1, text))

struct option_def {
  const char *str;
  int udata;
};

#define INFO_MAX_PARAMS 100
#define INFO_MAX_OPTIONS 20
#define INFO_NAME_TEXT 500

struct info_options_struc {
  char text[INFO_MAX_OPTIONS][INFO_NAME_TEXT];
  int udata[INFO_MAX_OPTIONS];   // option_def value, -1 when none matched
  int num;
};

struct data_req {
  char data[50];
  int serial;                     // 0-based; -1 without -s
  char list[INFO_MAX_PARAMS][INFO_NAME_TEXT];
  int num_list;                   // 0: every parameter
  info_options_struc options;
};

// One element of an answer: slot k holds the value-pool offset of the value of
// the k-th param_def of the row (slot 0 for rows without parameters).
struct param_str {
  uint32_t slot[INFO_MAX_PARAMS];
};
static_assert(sizeof(param_str) == 400, "element records are 400 bytes");

typedef int (*info_text_act_fn)(int ent_id, int udata, const info_options_struc *options,
                                const char *path, FILE *fp, const char *xml_param);
typedef int (*info_list_act_fn)(int ent_id, int udata, param_def *params,
                                const info_options_struc *options, const char *path,
                                param_str **elements, int *count, const char *xml_param);
typedef int (*info_act_fn)(int ent_id, int index, int udata, param_def *params,
                           const info_options_struc *options, const char *path, param_str *element);
typedef int (*info_array_num_fn)(int ent_id, int udata, const info_options_struc *options,
                                 const char *path, int *count);

struct data_def {
  const char *str;               // null ends a table
  int array;
  int udata;
  param_def *params;             // null-ended, or null
  const option_def *options;     // null-ended, or null
  info_array_num_fn array_num_act;
  info_act_fn act;
  info_list_act_fn list_act;
  info_text_act_fn text_act;
};

struct ent_def {
  const char *name;
  int ent_type;                  // -1 root, 5555 comp
  int num_names;                 // least number of path names
  data_def *defs;                // null: the entity answers only "exists"
};

#define INFO_ENT_ROOT (-1)
#define INFO_ENT_COMP 5555
#define INFO_NUM_ENT_DEFS 21
extern ent_def info_ent_defs[INFO_NUM_ENT_DEFS];

// ---- module state ------------------------------------------------------------------
struct info_state_struc {
  int output_method;
  int units;                      // 0 inches, otherwise millimetres
  unsigned char info_y2k;         // "y2k_info_4", kept across requests
  gen_str_buf_struc value_pool;   // every value text of the request, each ended by '\0'
  gen_str_buf_struc list_text;    // shared by the list-joining handlers
  param_str *param_val_strings;   // number texts beside the "val" slots
  param_str *param_units_strings; // unit texts beside the "val" slots
  int num_param_strings;
  bool placed_only;
  bool tab_flag;
  char item_sep;
  char list_sep;
  char web_report_name[65];
  char job_name[65];
  char report_entity[513];
  int xml_id;                     // -1 for plain requests
};
// The module state, info::state (a qualified name, never a bare global
// "state"); the module's files name it state.
namespace info {
extern info_state_struc state;
}
using info::state;

// Open-job callback of the running request (null: the line command "open_job").
extern tav_info_open_job_cb info_open_job_cb;
// Unique flag of XML answers.
extern unsigned char info_xml_unique;

// ---- request (tav_info.cpp) --------------------------------------------------------
int info_run_request(const char *args, int units, FILE *fp, const char *report_text_path,
                     int info_opts, int *count_out);
int info_parse_args(const char *text, info_arg_struc **args, int *num_args);
int info_find_arg(char letter, const info_arg_struc *args, int num_args, int *index);
void info_free_args(info_arg_struc *args, int num_args);
int info_entity_type_by_name(const char *name, int *ent_type);
int info_get_ent_def(int ent_type, ent_def *row);
int info_data_type_by_name(const data_def *table, const char *name, int *index);
int info_param_by_name(const param_def *params, const char *name, int *index);
int info_parse_data_req(int ent_type, const info_arg_struc *args, int num_args, data_req *req,
                        bool *set);
int info_parse_params(const char *text, data_req *req);
int info_parse_options(const char *text, data_req *req);
int info_check_data_req(int ent_type, data_req *reqs, int count);
int info_print_help(FILE *fp);
bool info_str_eq_nc(const char *a, const char *b);

// ---- dispatch and value pool (tav_info_dispatch.cpp) -----------------------------
int info_run_entity_data_types(int ent_id, int ent_type, const char *path, const data_req *req,
                               int method, FILE *fp, const char *report_text_path, int info_opts,
                               int *count_out, const char *xml_param);
int info_run_data_type(int ent_id, data_def *row, const char *path, const data_req *req, int method,
                       FILE *fp, int info_opts, int *count_out, const char *xml_param);
void info_pool_reset(void);
int info_pool_add_str(uint32_t *slot, const char *text);
const char *info_pool_str(uint32_t offset);
void info_free_param_strings(void);
int info_str_buf_reset(gen_str_buf_struc *text);
// Coordinate texts: axis 0 x, 1 y (minus the step origin), any other value
// unshifted (sizes); axis -1 of info_origin_adjust loads the origin of the
// step or symbol whose id is in *value. Texts hold INFO_COORD_TEXT bytes.
#define INFO_COORD_TEXT 64
int info_origin_adjust(int *value, int axis);
int info_coord_to_str(int value, int main_unit, char *text, int axis);
int info_coord_to_str_snapped(int value, int main_unit, char *text, int axis);
int info_limits_to_params(const int box[4], param_def *params, param_str *element);
int info_pad_str(std::string *text, size_t width);
bool info_next_param(const param_def *params, int *index);
// The value of every selected parameter of a getter table (INFO_PARAM rows)
// for the element record ctx, each into its slot of element (none for a
// getter answering INFO_PARAM_SKIP).
int info_put_params(const param_def *params, const void *ctx, param_str *element);

// The number and unit texts a "val" getter gives beside its value (the side
// lists of attribute answers); empty for every other parameter.
struct info_side_texts {
  std::string number, unit;
};
// info_put_params with side lists: side is cleared before each getter (which
// fills it through its element record), every text is cut to at most cut
// bytes, and numbers and units (both or neither) take the side texts.
int info_put_params_side(const param_def *params, const void *ctx, info_side_texts *side, size_t cut,
                         param_str *element, param_str *numbers, param_str *units);

// Parameter tables with their getters, defined beside their handlers.
extern param_def step_datum_params[], step_sr_params[], step_repeat_params[], symbol_fill_params[];
extern param_def layer_tool_params[], layer_lpd_params[], layer_syms_hist_params[], layer_feat_hist_params[],
    layer_feat_attr_hist_params[];
extern param_def wheel_dcode_params[], matrix_row_params[], matrix_col_params[];
extern param_def eda_pkg_params[], eda_comp_params[], eda_net_params[], eda_net_type_clearances_params[];
extern param_def job_attr_params[], step_attr_params[], layer_attr_params[], symbol_attr_params[],
    matrix_attr_params[];
extern param_def attributes_atr_params[], panel_classes_cls_params[], check_attr_params[];
extern param_def notes_note_params[], report_report_params[], report_categories_params[], report_items_params[];
param_str *info_alloc_elements(int count);
void info_free_elements(param_str *elements);

// Frees a growing element block on every early return unless keep is set
// once the block has been handed to the caller.
struct info_block_holder {
  param_str **p;
  bool keep = false;
  ~info_block_holder() {
    if (!keep) info_free_elements(*p);
  }
};
// Step origin, loaded when a path resolves a step or a symbol.
extern int info_origin_x, info_origin_y;

// ---- plain output methods (tav_info_output.cpp) ------------------------------------
int info_write_output(const char *data, param_def *params, int array, int serial,
                      const param_str *elements, int count, int method, FILE *fp, int info_opts,
                      int *count_out);
int info_write_script(const char *data, const param_def *params, int array, int serial,
                      const param_str *elements, int count, FILE *fp);
int info_write_display(const char *data, const param_def *params, int array, int serial,
                       const param_str *elements, int count, FILE *fp);
int info_write_tab_delim(const char *data, const param_def *params, int array, int serial,
                         const param_str *elements, int count, FILE *fp);
int info_write_web_report(const char *data, const param_def *params, int array, int serial,
                          const param_str *elements, int count, FILE *fp);
int info_write_exists(bool exists, int method, FILE *fp, const char *report_text_path,
                      int info_opts, int *count_out);
// Closes the stream of a web report and makes the page from the text file.
int info_close_and_make_report(FILE *fp, const char *report_text_path);
// Closes a web report's stream once; info_stream_closed tells whether it was.
void info_close_stream(FILE *fp);
extern bool info_stream_closed;

// ---- XML output (tav_info_xml.cpp) ---------------------------------------------------
int info_write_xml(const char *data, const param_def *params, int array, int serial,
                   const param_str *elements, int count, int info_opts, int *count_out);
int info_xml_exists(const char *answer);
int info_xml_free_text(FILE *fp, const char *data, int info_opts, int *count_out);
int info_xml_data_count(const char *name, int count, int unique, int info_opts, int *count_out);
int info_xml_param_values(char *param_string, const char *name, char ***values, int *count,
                          char separator, bool *found);
int info_xml_exists_layers(const char *xml_param, int *count_out);
int info_xml_layers_data(const char *path, const data_req *req, int method, FILE *fp,
                         const char *report_text_path, int info_opts, int *count_out,
                         const char *xml_param);
int info_xml_layers_param(const char *xml_param, char **copy, char ***names, int *num_names,
                          int *stpid);
void info_xml_node_name(const char *text, char *name, size_t size);

// ---- component paths (tav_info_comp.cpp) ----------------------------------------------
// Side (0 top, 1 bottom, 2 both) and component mode (0, 1 "_cad", 2 "_rdk").
void info_parse_comp_side(const char *name, int *side, int *mode);
// Component of a serial number or reference designator (braces removed from
// text in place); serial -1 when no component has the designator. found_side
// (may be null) gets the side the component was found on.
int info_parse_comp_id(int eda, int side, int mode, char *text, int *serial, int *found_side = nullptr);
// Side, mode and 0-based number of the component of a JOB/STEP/SIDE/COMP path.
int info_comp_resolve(int eda, const char *path, int *side, int *mode, int *serial);
// Component layer of a side and mode, features read; *layer -1 on entry
// means required (264021 when missing), otherwise -1 comes back without one.
int info_comp_layer_read(int eda, int side, int mode, int *layer);
struct dml_eda_prop_list_struc;
struct dml_eda_comp_struc;
struct dml_eda_net_struc;
// Properties as name (udata 0) / value (udata 1) elements appended from
// elements[*count]; *count is raised by the number of entries.
int info_props_to_elements(int eda, const dml_eda_prop_list_struc *props, const param_def *params,
                           param_str *elements, int *count);
// Properties as "name=value" joined by ","; valid until the next call.
int info_props_to_str(int eda, const dml_eda_prop_list_struc *props, const char **text);

// ---- component fields (tav_info_comp_fields.cpp) ----------------------------------------
// The comp entity's data types: its fields one by one and its lists.
extern data_def comp_defs[];
extern param_def comp_pin_params[], comp_attribute_params[], comp_properties_params[], eda_properties_params[];
// The fields of the selected parameters of eda_comp_params into their slots.
int info_comp_field_str(int eda, param_def *params, int mode, const dml_eda_comp_struc *comp, param_str *element);
// Placed centroid x/y (7, 8) and outline limits (9 to 12).
int info_comp_geom_field_str(int eda, const dml_eda_comp_struc *comp, int field, char *text);
// Number of the component-type attribute for a side and mode.
int info_comp_type_attr(int eda, int side, int mode, int *attr);
// Option name of an option attribute of the component ("<none>", "none" in a web report).
int info_comp_option_attr_str(int eda, int mode, int attr, const dml_eda_comp_struc *comp, std::string *text);

// ---- component lists (tav_info_comp_lists.cpp) -------------------------------------------
int info_comp_pin_list(int ent_id, int udata, param_def *params, const info_options_struc *options, const char *path,
                       param_str **elements, int *count, const char *xml_param);
int info_comp_attribute_list(int ent_id, int udata, param_def *params, const info_options_struc *options,
                             const char *path, param_str **elements, int *count, const char *xml_param);
int info_comp_properties_list(int ent_id, int udata, param_def *params, const info_options_struc *options,
                              const char *path, param_str **elements, int *count, const char *xml_param);
// ATTRIBUTE of the component (side, mode, number); side_lists: also fill and
// hand the number and unit side lists to the state.
int info_comp_attribute_run(int eda, int side, int mode, int number, const param_def *params, bool side_lists,
                            param_str **elements, int *count);
// The net's name as its design system gave it, at most 1400 characters.
#define INFO_ORIG_NAME_TEXT 1401
int info_eda_orig_name(int eda, const dml_eda_net_struc *net, char *text);

// ---- root and job lists (tav_info_lists.cpp) ------------------------------------------
int info_entity_list_act(int ent_id, int udata, param_def *params, const info_options_struc *options,
                         const char *path, param_str **elements, int *count, const char *xml_param);
int info_forms_flows_list_act(int ent_id, int udata, param_def *params,
                              const info_options_struc *options, const char *path,
                              param_str **elements, int *count, const char *xml_param);
int info_job_path_act(int ent_id, int index, int udata, param_def *params,
                      const info_options_struc *options, const char *path, param_str *element);
int info_affecting_bom_act(int ent_id, int index, int udata, param_def *params,
                           const info_options_struc *options, const char *path, param_str *element);

// ---- features text (tav_info_features.cpp) ---------------------------------------------
// udata 0 layer, 1 symbol, 2 step profile; entity id -1: the layers named by
// the XML parameter "layers" of the request's step, into one text.
int info_features_text(int ent_id, int udata, const info_options_struc *options, const char *path, FILE *fp,
                       const char *xml_param);

// ---- attribute definitions, panel classes, attribute lists (tav_info_attr.cpp) ----------
int info_attributes_count(int ent_id, int udata, const info_options_struc *options, const char *path,
                          int *count);
int info_attributes_force_lib_act(int ent_id, int index, int udata, param_def *params,
                                  const info_options_struc *options, const char *path, param_str *element);
int info_attributes_num_atr_act(int ent_id, int index, int udata, param_def *params,
                                const info_options_struc *options, const char *path, param_str *element);
int info_attributes_atr_act(int ent_id, int index, int udata, param_def *params,
                            const info_options_struc *options, const char *path, param_str *element);
int info_panel_classes_count(int ent_id, int udata, const info_options_struc *options, const char *path,
                             int *count);
int info_panel_classes_num_cls_act(int ent_id, int index, int udata, param_def *params,
                                   const info_options_struc *options, const char *path, param_str *element);
int info_panel_classes_cls_act(int ent_id, int index, int udata, param_def *params,
                               const info_options_struc *options, const char *path, param_str *element);
int info_attr_act(int ent_id, int udata, param_def *params, const info_options_struc *options, const char *path,
                  param_str **elements, int *count, const char *xml_param);
int info_layer_attr_list(int ent_id, int udata, param_def *params, const info_options_struc *options,
                         const char *path, param_str **elements, int *count, const char *xml_param);
int info_feat_attr_hist_list(int ent_id, int udata, param_def *params, const info_options_struc *options,
                             const char *path, param_str **elements, int *count, const char *xml_param);
// Number and unit texts (4000 bytes each) of a float value of unit kind
// (GEN_UNITS_*) in the request's units (0 inch, else millimetre).
int info_units_value_str(double value, int unit_kind, int units, char *number_text, char *unit_text);

// ---- layer, drill tools, wheel and matrix (tav_info_layer.cpp, _tools.cpp, _wheel_matrix.cpp) --
struct lst_elem;
#define INFO_ACT_FN(name)                                                                               \
  int name(int ent_id, int index, int udata, param_def *params, const info_options_struc *options,     \
           const char *path, param_str *element)
#define INFO_LIST_FN(name)                                                                              \
  int name(int ent_id, int udata, param_def *params, const info_options_struc *options, const char *path, \
           param_str **elements, int *count, const char *xml_param)
#define INFO_NUM_FN(name) \
  int name(int ent_id, int udata, const info_options_struc *options, const char *path, int *count)
// Name tables of matrix rows: context (2), layer type (13), polarity (2), side (4).
extern const char *const info_context_opts[];
extern const char *const info_type_opts[];
extern const char *const info_polarity_opts[];
extern const char *const info_side_opts[];
// The name of the single set bit of value in a name table (264001 outside it).
int info_bit_name(int value, const char *const *table, int size, std::string *text);
// First (start) or last layer of a drill or rout row's span into text.
int info_drill_span_layer(int list, const char *name, const lst_elem *elem, bool start, char *text, int size);
INFO_ACT_FN(info_layer_fields_act);
INFO_ACT_FN(info_layer_limits_act);
INFO_LIST_FN(info_syms_hist_list);
INFO_ACT_FN(info_feat_hist_act);
INFO_NUM_FN(info_layer_num_tools);
INFO_ACT_FN(info_layer_num_tool_act);
INFO_ACT_FN(info_layer_tool_act);
INFO_ACT_FN(info_layer_tool_thick_act);
INFO_ACT_FN(info_layer_tool_user_act);
INFO_ACT_FN(info_layer_lpd_act);
INFO_LIST_FN(info_wheel_dcode_list);
int info_matrix_count(int matrix, int udata, bool rows_cols, int *count);
INFO_ACT_FN(info_matrix_num_rows_act);
INFO_ACT_FN(info_matrix_num_layers_act);
INFO_NUM_FN(info_matrix_num_elements);
INFO_ACT_FN(info_matrix_row_act);
INFO_ACT_FN(info_matrix_col_act);

// ---- step and symbol (tav_info_step.cpp) ---------------------------------------------------
INFO_ACT_FN(info_step_datum_act);
INFO_ACT_FN(info_step_limits_act);
INFO_ACT_FN(info_step_prof_limits_act);
INFO_ACT_FN(info_step_sr_limits_act);
INFO_ACT_FN(info_step_active_area_act);
// PROF of a step ("prfid") or layer ("lyr_prfid"): the profile's features text.
int info_prof_text(int ent_id, int udata, const info_options_struc *options, const char *path, FILE *fp,
                   const char *xml_param);
INFO_NUM_FN(info_step_num_sr);
INFO_ACT_FN(info_step_num_sr_act);
INFO_ACT_FN(info_step_sr_act);
INFO_NUM_FN(info_step_num_repeats);
INFO_ACT_FN(info_step_num_repeats_act);
INFO_ACT_FN(info_step_repeat_act);
INFO_LIST_FN(info_step_num_features_list);
INFO_ACT_FN(info_symbol_limits_act);
INFO_ACT_FN(info_symbol_fill_act);
INFO_LIST_FN(info_symbol_syms_hist_list);
INFO_ACT_FN(info_symbol_feat_hist_act);
int info_symbol_features_text(int ent_id, int udata, const info_options_struc *options, const char *path, FILE *fp,
                              const char *xml_param);

// ---- eda entity (tav_info_eda.cpp, tav_info_eda_nets.cpp) ---------------------------------
struct mat_shape_struc;
struct dml_eda_pkg_struc;
// TH's parameter list: the component-type options of the step's job, built
// into the eda table when an eda or comp path of another job is resolved.
int info_th_params_build(int stpid);
// True for the TH row, whose parameter names are checked when it runs.
bool info_th_row(const data_def *row);
// Grows an element block (zeroed) to hold element count: by the larger of
// min_step and the smaller of twice the capacity and 1,000,000 records.
int info_grow_elements(param_str **block, int *capacity, int count, int min_step, int fail_status);
int info_pkg_pitch_row(const dml_eda_pkg_struc *pkg, int *pitch);
int info_pkg_epins(const dml_eda_pkg_struc *pkg, int *count, int *pitch);
int info_shape_type_name(const mat_shape_struc *shape, const char **name);
INFO_ACT_FN(info_eda_ncomps_act);
INFO_ACT_FN(info_eda_th_act);
INFO_LIST_FN(info_eda_pkg_list);
INFO_LIST_FN(info_eda_comp_list);
INFO_ACT_FN(info_eda_num_nets_act);
INFO_LIST_FN(info_eda_net_list);
INFO_ACT_FN(info_eda_num_clearances_act);
INFO_LIST_FN(info_eda_clearances_list);
INFO_LIST_FN(info_eda_properties_list);
// ---- check, notes and report (tav_info_chk.cpp, tav_info_chk_meas.cpp, tav_info_notes.cpp) ----
INFO_LIST_FN(info_chk_attr_list_act);
INFO_ACT_FN(info_check_fields_act);
int info_check_report_text_act(int ent_id, int udata, const info_options_struc *options, const char *path, FILE *fp,
                               const char *xml_param);
int info_erf_text_act(int ent_id, int udata, const info_options_struc *options, const char *path, FILE *fp,
                      const char *xml_param);
int info_meas_disp_id_text_act(int ent_id, int udata, const info_options_struc *options, const char *path, FILE *fp,
                               const char *xml_param);
int info_meas_text_act(int ent_id, int udata, const info_options_struc *options, const char *path, FILE *fp,
                       const char *xml_param);
INFO_NUM_FN(info_note_num_act);
INFO_ACT_FN(info_note_act);
INFO_ACT_FN(info_report_act);
INFO_NUM_FN(info_report_num_act);
INFO_ACT_FN(info_report_category_act);
INFO_ACT_FN(info_report_item_act);
// Severity names of report items: 0 "Error", 1 "Warning", 2 "Info", else "".
const char *info_severity_name(int severity);
