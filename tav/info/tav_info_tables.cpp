// The entity table of the info utility and every entity's data-type table,
// with their parameter and option lists. Only data: the handlers are in the
// other tav_info_*.cpp files.
#include "info/tav_info_int.h"

namespace {

// The parameter lists whose values have getters sit beside their handlers,
// each getter in its parameter's row (tav_info_int.h names them).
#define P_END {nullptr, 0, false}
// A null name ends an option list. The lists carry no length, so every option array needs this
// entry last.
#define O_END {nullptr, 0}
// End row of a data-type table, marked by its null name. It fills nine values: name, two numbers,
// parameter list, option list and the four handler slots that the macros below fill. If data_def
// gains or loses a member, this row and those macros must change together.
#define ROW_END {nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}

// Handlers by kind, for the rows below.
#define ACT(fn) nullptr, fn, nullptr, nullptr
// For data types read item by item: num gives the item count and fn then answers one item by its
// zero-based index. TOOL pairs info_layer_num_tools with info_layer_tool_act, which accepts 0 to
// num_tools - 1. Both functions must count the same things, or the last items become unreachable
// or fail as bad serials.
#define ARRAY_ACT(num, fn) num, fn, nullptr, nullptr
// Third handler slot: one call builds the whole block of elements and reports their count itself,
// as info_wheel_dcode_list does, so no separate count function is given.
#define LIST(fn) nullptr, nullptr, fn, nullptr
// Fourth handler slot, for the handlers that answer with text. The slots are positional, so a
// function under the wrong macro lands in another slot and no longer fits its signature.
#define TEXT(fn) nullptr, nullptr, nullptr, fn

// ---- root and job ---------------------------------------------------------------
data_def root_defs[] = {
    {"JOBS_LIST", 1, 0, nullptr, nullptr, LIST(info_entity_list_act)},
    ROW_END};


// For info_entity_list_act the second number is the id of the listed entity in info_ent_defs:
// STEPS_LIST carries 1 as "step" does, TEMPLATES_LIST 11 as "wheel_template" does. FORMS_LIST and
// FLOWS_LIST go to another handler, so their 2 and 3 are not the ids of symbol and layer.
data_def job_defs[] = {
    {"STEPS_LIST", 1, 1, nullptr, nullptr, LIST(info_entity_list_act)},
    {"SYMBOLS_LIST", 1, 2, nullptr, nullptr, LIST(info_entity_list_act)},
    {"FONTS_LIST", 1, 5, nullptr, nullptr, LIST(info_entity_list_act)},
    {"WHEELS_LIST", 1, 6, nullptr, nullptr, LIST(info_entity_list_act)},
    {"MATRIX_LIST", 1, 7, nullptr, nullptr, LIST(info_entity_list_act)},
    {"TEMPLATES_LIST", 1, 11, nullptr, nullptr, LIST(info_entity_list_act)},
    {"ATTR", 1, 0, job_attr_params, nullptr, LIST(info_attr_act)},
    {"FORMS_LIST", 1, 2, nullptr, nullptr, LIST(info_forms_flows_list_act)},
    {"FLOWS_LIST", 1, 3, nullptr, nullptr, LIST(info_forms_flows_list_act)},
    {"PATH", 0, 0, nullptr, nullptr, ACT(info_job_path_act)},
    ROW_END};

// ---- step -------------------------------------------------------------------------
param_def step_limits_params[] = {INFO_LIMITS_PARAMS, P_END};
// An array of its own, though its rows equal those of step_limits_params. The lists are not const
// and handlers receive a plain param_def pointer, so a value written into one list stays out of
// the other limits lists.
param_def step_prof_limits_params[] = {INFO_LIMITS_PARAMS, P_END};
// ACTIVE_AREA answers with the same limits fields as LIMITS. A field added to INFO_LIMITS_PARAMS
// appears in every list built from it, so each handler that takes such a list has to supply it.
param_def step_active_area_params[] = {INFO_LIMITS_PARAMS, P_END};
// Limits fields again, for SR_LIMITS. P_END must stay behind the macro, since INFO_LIMITS_PARAMS
// is followed by it in each of these lists.
param_def step_sr_limits_params[] = {INFO_LIMITS_PARAMS, P_END};
// The number identifies an option only within its own list: "select" is 7 here, 0 in
// feat_hist_options, 2 in features_options and 1 in the eda lists. A handler written for one list
// can't be given another without checking these numbers.
const option_def step_num_features_options[] = {{"board", 1}, {"misc", 2},   {"top", 3},
                                                {"inner", 4}, {"bottom", 5}, {"noside", 6},
                                                {"select", 7}, O_END};

// NUM_SR with SR, and NUM_REPEATS with REPEAT, are pairs: the first answers the count as a value,
// the second gives the items and has its own count function in its row. The entity lists again
// carry entity ids, for example 3 for layers, 25 for boms and 12 for netlists. A new row also
// changes the size asserted below the tables.
data_def step_defs[] = {
    {"DATUM", 0, 0, step_datum_params, nullptr, ACT(info_step_datum_act)},
    {"LIMITS", 0, 0, step_limits_params, nullptr, ACT(info_step_limits_act)},
    {"PROF_LIMITS", 0, 0, step_prof_limits_params, nullptr, ACT(info_step_prof_limits_act)},
    {"PROF", 0, 2, nullptr, nullptr, TEXT(info_prof_text)},
    {"ACTIVE_AREA", 0, 0, step_active_area_params, nullptr, ACT(info_step_active_area_act)},
    {"NUM_SR", 0, 0, nullptr, nullptr, ACT(info_step_num_sr_act)},
    {"SR", 1, 0, step_sr_params, nullptr, ARRAY_ACT(info_step_num_sr, info_step_sr_act)},
    {"SR_LIMITS", 0, 0, step_sr_limits_params, nullptr, ACT(info_step_sr_limits_act)},
    {"NUM_REPEATS", 0, 0, nullptr, nullptr, ACT(info_step_num_repeats_act)},
    {"REPEAT", 1, 0, step_repeat_params, nullptr, ARRAY_ACT(info_step_num_repeats, info_step_repeat_act)},
    {"NUM_FEATURES", 1, 0, nullptr, step_num_features_options, LIST(info_step_num_features_list)},
    {"LAYERS_LIST", 1, 3, nullptr, nullptr, LIST(info_entity_list_act)},
    {"BOMS_LIST", 1, 25, nullptr, nullptr, LIST(info_entity_list_act)},
    {"AFFECTING_BOM", 0, 0, nullptr, nullptr, ACT(info_affecting_bom_act)},
    {"CHECKS_LIST", 1, 8, nullptr, nullptr, LIST(info_entity_list_act)},
    {"NETS_LIST", 1, 12, nullptr, nullptr, LIST(info_entity_list_act)},
    {"ATTR", 1, 0, step_attr_params, nullptr, LIST(info_attr_act)},
    ROW_END};

// ---- layer and symbol -------------------------------------------------------------
param_def layer_limits_params[] = {INFO_LIMITS_PARAMS, P_END};
// Shared by the FEAT_HIST rows of layer and symbol, so a new option here is offered for both
// entities and both handlers must cope with it.
const option_def feat_hist_options[] = {{"select", 0}, O_END};
// Used by the FEATURES rows of layer and symbol. Those rows have different handlers and different
// numbers (0 for a layer, 1 for a symbol), but read the same option numbering.
const option_def features_options[] = {{"break_sr", 0}, {"break_feat", 1}, {"select", 2}, O_END};

// The first nine rows, CONTEXT to ROW, share info_layer_fields_act and differ only in name and
// second number, 0 to 8. That number alone tells the handler which field is asked for, so it must
// stay tied to its name when rows are moved or added. TOOL, NUM_TOOL, TOOL_THICK and TOOL_USER
// each read the drill tool set anew.
data_def layer_defs[] = {
    {"CONTEXT", 0, 0, nullptr, nullptr, ACT(info_layer_fields_act)},
    {"TYPE", 0, 1, nullptr, nullptr, ACT(info_layer_fields_act)},
    {"POLARITY", 0, 2, nullptr, nullptr, ACT(info_layer_fields_act)},
    {"SIDE", 0, 3, nullptr, nullptr, ACT(info_layer_fields_act)},
    {"DRL_START", 0, 4, nullptr, nullptr, ACT(info_layer_fields_act)},
    {"DRL_END", 0, 5, nullptr, nullptr, ACT(info_layer_fields_act)},
    {"FOIL_SIDE", 0, 6, nullptr, nullptr, ACT(info_layer_fields_act)},
    {"SHEET_SIDE", 0, 7, nullptr, nullptr, ACT(info_layer_fields_act)},
    {"ROW", 0, 8, nullptr, nullptr, ACT(info_layer_fields_act)},
    {"LIMITS", 0, 0, layer_limits_params, nullptr, ACT(info_layer_limits_act)},
    {"PROF", 0, 2, nullptr, nullptr, TEXT(info_prof_text)},
    {"SYMS_HIST", 1, 0, layer_syms_hist_params, nullptr, LIST(info_syms_hist_list)},
    {"FEAT_HIST", 0, 0, layer_feat_hist_params, feat_hist_options, ACT(info_feat_hist_act)},
    {"NUM_TOOL", 0, 0, nullptr, nullptr, ACT(info_layer_num_tool_act)},
    {"TOOL", 1, 0, layer_tool_params, nullptr, ARRAY_ACT(info_layer_num_tools, info_layer_tool_act)},
    {"TOOL_THICK", 0, 0, nullptr, nullptr, ACT(info_layer_tool_thick_act)},
    {"TOOL_USER", 0, 0, nullptr, nullptr, ACT(info_layer_tool_user_act)},
    {"ATTR", 1, 0, layer_attr_params, nullptr, LIST(info_layer_attr_list)},
    {"FEAT_ATTR_HIST", 1, 0, layer_feat_attr_hist_params, nullptr, LIST(info_feat_attr_hist_list)},
    {"FEATURES", 0, 0, nullptr, features_options, TEXT(info_features_text)},
    {"AOISETS_LIST", 1, 17, nullptr, nullptr, LIST(info_entity_list_act)},
    {"LPD", 0, 0, layer_lpd_params, nullptr, ACT(info_layer_lpd_act)},
    ROW_END};

// The symbol's histograms and features take the layer table's lists.
param_def symbol_limits_params[] = {INFO_LIMITS_PARAMS, P_END};

// SYMS_HIST, FEAT_HIST and FEATURES have symbol handlers of their own but point at the layer's
// parameter or option arrays. The elements these handlers pass to the getters must therefore have
// the type the layer lists expect. Only the limits, fill and attribute lists belong to the symbol.
data_def symbol_defs[] = {
    {"LIMITS", 0, 0, symbol_limits_params, nullptr, ACT(info_symbol_limits_act)},
    {"FILL", 0, 0, symbol_fill_params, nullptr, ACT(info_symbol_fill_act)},
    {"SYMS_HIST", 1, 0, layer_syms_hist_params, nullptr, LIST(info_symbol_syms_hist_list)},
    {"FEAT_HIST", 0, 0, layer_feat_hist_params, feat_hist_options, ACT(info_symbol_feat_hist_act)},
    {"ATTR", 1, 0, symbol_attr_params, nullptr, LIST(info_attr_act)},
    {"FEATURES", 0, 1, nullptr, features_options, TEXT(info_symbol_features_text)},
    ROW_END};

// ---- wheel and matrix --------------------------------------------------------------

data_def wheel_defs[] = {
    {"DCODE", 1, 0, wheel_dcode_params, nullptr, LIST(info_wheel_dcode_list)},
    ROW_END};


// The second number chooses the axis: 0 for rows or layers, 1 for columns or steps. NUM_COLS thus
// reaches info_matrix_count with 1 and gets the column count. ROW and COL also share one count
// function, so a COL row carrying 0 would be bounded by the number of rows.
data_def matrix_defs[] = {
    {"NUM_ROWS", 0, 0, nullptr, nullptr, ACT(info_matrix_num_rows_act)},
    {"NUM_COLS", 0, 1, nullptr, nullptr, ACT(info_matrix_num_rows_act)},
    {"NUM_LAYERS", 0, 0, nullptr, nullptr, ACT(info_matrix_num_layers_act)},
    {"NUM_STEPS", 0, 1, nullptr, nullptr, ACT(info_matrix_num_layers_act)},
    {"ROW", 1, 0, matrix_row_params, nullptr, ARRAY_ACT(info_matrix_num_elements, info_matrix_row_act)},
    {"COL", 1, 1, matrix_col_params, nullptr, ARRAY_ACT(info_matrix_num_elements, info_matrix_col_act)},
    {"ATTR", 1, 0, matrix_attr_params, nullptr, LIST(info_attr_act)},
    ROW_END};

// ---- check -------------------------------------------------------------------------

data_def check_defs[] = {
    {"CHK_ATTR", 1, 0, check_attr_params, nullptr, LIST(info_chk_attr_list_act)},
    {"LAST_TIME", 0, 0, nullptr, nullptr, ACT(info_check_fields_act)},
    {"DURATION", 0, 1, nullptr, nullptr, ACT(info_check_fields_act)},
    {"NUM_ACT", 0, 2, nullptr, nullptr, ACT(info_check_fields_act)},
    {"TITLE", 0, 3, nullptr, nullptr, ACT(info_check_fields_act)},
    {"STATUS", 0, 4, nullptr, nullptr, ACT(info_check_fields_act)},
    {"ERF", 0, 0, nullptr, nullptr, TEXT(info_erf_text_act)},
    {"ERF_MODEL", 0, 5, nullptr, nullptr, ACT(info_check_fields_act)},
    {"MEAS", 1, 0, nullptr, nullptr, TEXT(info_meas_text_act)},
    {"REPORT", 0, 0, nullptr, nullptr, TEXT(info_check_report_text_act)},
    {"MEAS_DISP_ID", 0, 0, nullptr, nullptr, TEXT(info_meas_disp_id_text_act)},
    ROW_END};

// ---- attribute definitions and panel classes ----------------------------------------
const option_def attributes_options[] = {{"deleted", 0}, O_END};

// NUM_ATR and ATR take the same option list, so "deleted" can be given to the count and to the
// items alike. ATR's own count function receives the options too, which lets the number of items
// follow them.
data_def attributes_defs[] = {
    {"FORCE_LIB", 0, 16, nullptr, nullptr, ACT(info_attributes_force_lib_act)},
    {"NUM_ATR", 0, 0, nullptr, attributes_options, ACT(info_attributes_num_atr_act)},
    {"ATR", 1, 0, attributes_atr_params, attributes_options,
     ARRAY_ACT(info_attributes_count, info_attributes_atr_act)},
    ROW_END};


// NUM_CLS answers the count as a value, while CLS uses info_panel_classes_count to bound its
// items. Neither takes options.
data_def panel_classes_defs[] = {
    {"NUM_CLS", 0, 0, nullptr, nullptr, ACT(info_panel_classes_num_cls_act)},
    {"CLS", 1, 0, panel_classes_cls_params, nullptr,
     ARRAY_ACT(info_panel_classes_count, info_panel_classes_cls_act)},
    ROW_END};

// ---- eda ---------------------------------------------------------------------------
const option_def eda_ncomps_options[] = {{"top", 1}, {"bottom", 2}, O_END};
// Shared by TH, PKG and COMP. The sides are numbered differently from eda_ncomps_options: "top" is
// 2 and "bottom" 3 here, but 1 and 2 there, so the two lists can't be exchanged.
const option_def eda_comp_options[] = {{"select", 1}, {"top", 2}, {"bottom", 3},
                                       {"cad", 4},    {"rdk", 5}, O_END};
// Only the NET row takes this list. NUM_NETS has no options, so its answer can't be narrowed by
// "select".
const option_def eda_net_options[] = {{"select", 1}, O_END};

// Row 1 (TH) gets its parameter list at run time: the option names of the
// job's component-type attribute.
data_def eda_defs[] = {
    {"NCOMPS", 0, 0, nullptr, eda_ncomps_options, ACT(info_eda_ncomps_act)},
    {"TH", 0, 0, nullptr, eda_comp_options, ACT(info_eda_th_act)},
    {"PKG", 1, 0, eda_pkg_params, eda_comp_options, LIST(info_eda_pkg_list)},
    {"COMP", 1, 0, eda_comp_params, eda_comp_options, LIST(info_eda_comp_list)},
    {"NUM_NETS", 0, 0, nullptr, nullptr, ACT(info_eda_num_nets_act)},
    {"NET", 1, 0, eda_net_params, eda_net_options, LIST(info_eda_net_list)},
    {"NUM_NET_TYPE_CLEARANCES", 0, 0, nullptr, nullptr, ACT(info_eda_num_clearances_act)},
    {"NET_TYPE_CLEARANCES", 1, 0, eda_net_type_clearances_params, nullptr, LIST(info_eda_clearances_list)},
    {"PROPERTIES", 1, 0, eda_properties_params, nullptr, LIST(info_eda_properties_list)},
    ROW_END};

// ---- notes, report, bom, footprint -----------------------------------------------------

data_def notes_defs[] = {
    {"NOTE", 1, 0, notes_note_params, nullptr, ARRAY_ACT(info_note_num_act, info_note_act)},
    ROW_END};


// The names are lower case, unlike the other tables here. categories and items share
// info_report_num_act, which can tell them apart by the number 1 or 2 in the row, while their item
// functions are separate.
data_def report_defs[] = {
    {"report", 0, 0, report_report_params, nullptr, ACT(info_report_act)},
    {"categories", 1, 1, report_categories_params, nullptr, ARRAY_ACT(info_report_num_act, info_report_category_act)},
    {"items", 1, 2, report_items_params, nullptr, ARRAY_ACT(info_report_num_act, info_report_item_act)},
    ROW_END};

// Only an end row: the entity has a table that a search can walk, but no data type in it. Entities
// such as "font" have a null table instead, so code reading info_ent_defs has to handle both
// cases.
data_def bom_defs[] = {ROW_END};
// Empty in the same way as bom_defs. A first data type goes in front of ROW_END.
data_def footprint_defs[] = {ROW_END};

// Guards against a row lost or added by accident while editing. It counts rows only, so a changed
// order or a wrong number in a row passes unnoticed. A deliberate new row needs the size and the
// message raised together.
static_assert(sizeof(step_defs) / sizeof(step_defs[0]) == 18, "17 step rows and the end row");
// The same guard for the layer table: nine field rows and thirteen others, plus the end row, make
// 23.
static_assert(sizeof(layer_defs) / sizeof(layer_defs[0]) == 23, "22 layer rows and the end row");

} // namespace

// The second value is the entity's id, not its place in the array: "eda" is the sixteenth entry
// but has id 19, so entries must be searched for by id or name. More entries than
// INFO_NUM_ENT_DEFS fail to compile, while fewer leave zeroed entries with a null name at the end.
// The order of ids also links to the entity list rows above, so an id changed here must be changed
// there.
ent_def info_ent_defs[INFO_NUM_ENT_DEFS] = {
    {"root", INFO_ENT_ROOT, 0, root_defs},
    {"job", 0, 1, job_defs},
    {"step", 1, 2, step_defs},
    {"symbol", 2, 2, symbol_defs},
    {"layer", 3, 3, layer_defs},
    {"font", 5, 2, nullptr},
    {"wheel", 6, 2, wheel_defs},
    {"matrix", 7, 2, matrix_defs},
    {"check", 8, 3, check_defs},
    {"attributes", 9, 1, attributes_defs},
    {"panel_classes", 10, 1, panel_classes_defs},
    {"wheel_template", 11, 2, nullptr},
    {"netlist", 12, 2, nullptr},
    {"shape_list", 13, 2, nullptr},
    {"ent_attributes", 14, 2, nullptr},
    {"eda", 19, 2, eda_defs},
    {"notes", 20, 2, notes_defs},
    {"bom", 25, 3, bom_defs},
    {"report", 26, 3, report_defs},
    {"comp", INFO_ENT_COMP, 4, comp_defs},
    {"footprint", 28, 2, footprint_defs},
};
