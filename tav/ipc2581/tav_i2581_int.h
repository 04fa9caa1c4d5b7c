// Private header of the IPC-2581 reader: its status codes, the typed attribute
// descriptor, the attribute slots, the module state and the handlers that the
// element tree names. Only the reader's own files include it.
#pragma once
#include <cstdint>

#include "dml/dml_fsym.h"
#include "ipc2581/tav_i2581.h"
#include "mat/mat.h"
#include "xml/xml.h"

struct gen_tree_struc;
struct dml_eda_struc;


// ---- status codes (module 656) -----------------------------------------------------
enum {
  I2581_ERR_INTERNAL = 656501,   // failed internal check
  I2581_ERR_ALLOC = 656502,      // allocation failed
  I2581_ERR_INPUT = 656503,      // bad input: invalid value, illegal name, missing data
  I2581_ERR_NOT_IPC = 656508     // the file is not an IPC-2581 XML document
  // I2581_REV_B = 656509, a complete revision "B" document, is in tav_i2581.h
};

#define I2581_NAME_LEN 64
#define I2581_PADPIN_LEN 128
#define I2581_GEOMETRY_LEN 500
#define I2581_UNSET 2147483647     // mark of an int not read from the document yet

// ---- typed attribute values -------------------------------------------------------
enum i2581_val_type {
  I2581_VAL_OPTION = 1,
  I2581_VAL_DOUBLE = 2,
  I2581_VAL_NONNEG_DOUBLE = 3,
  I2581_VAL_QNAME = 4,
  I2581_VAL_STRING = 5,
  I2581_VAL_ANY_SIMPLE = 6,
  I2581_VAL_DATE_TIME = 7,
  I2581_VAL_POSITIVE_INT = 8,
  I2581_VAL_NONNEG_INT = 9,
  I2581_VAL_UBYTE = 10,
  I2581_VAL_BOOL = 11,
  I2581_VAL_DECIMAL = 12
};

struct i2581_typed_attr_struc {
  const char *name;      // attribute name, for messages
  int val_ref;           // attribute handle, above 0
  int type;              // i2581_val_type
  unsigned char is_valid;
  union {
    int i;
    double d;
    char *s;
  } value;
};

struct i2581_keyword_struc {
  const char *keyword;
  int value;
};
#define I2581_NUM_KEYWORDS 444
extern const i2581_keyword_struc i2581_keyword_table[I2581_NUM_KEYWORDS];

// Keyword values the handlers compare with.
enum {
  I2581_KW_MILLIMETER = 3,
  I2581_KW_INCH = 4,
  I2581_KW_MICRON = 5,
  I2581_KW_DIELCORE = 311,
  I2581_KW_DIELPREG = 312,
  I2581_KW_COMPONENT = 314,
  I2581_KW_PASTEMASK = 317,
  I2581_KW_CONDUCTOR = 319,
  I2581_KW_CONDUCTIVE_ADHESIVE = 320,
  I2581_KW_PLANE = 322,
  I2581_KW_SIGNAL = 323,
  I2581_KW_MIXED = 324,
  I2581_KW_SILKSCREEN = 327,
  I2581_KW_SOLDERPASTE = 328,
  I2581_KW_SOLDERMASK = 329,
  I2581_KW_DRILL = 330,
  I2581_KW_ROUT = 335,
  I2581_KW_POSITIVE = 375,
  I2581_KW_NEGATIVE = 376,
  I2581_KW_TOP = 377,
  I2581_KW_BOTTOM = 379,
  I2581_KW_INTERNAL = 380,
  I2581_KW_INNER = 381,
  I2581_KW_BOTH = 382
};

// ---- attribute slots --------------------------------------------------------------
// Handles (0 = not given) left by the attribute handlers for the element handlers.
struct i2581_attr_buf_struc {
  int name, x, end_x, center_x, y, end_y, center_y;
  int slot1, slot2, slot3, slot4, slot5, slot6, slot7, slot8, slot9;
  int clockwise;
  char *text;   // owned copy of a trimmed text (textString, comment)
  int slot10;
};

// ---- module state -----------------------------------------------------------------
struct i2581_cadheader_struc {
  int units;    // 0 MILLIMETER or MICRON, 1 INCH; I2581_UNSET until read
};

// One Layer of the document, collected for the whole walk.
enum { I2581_SIDE_TOP = 1, I2581_SIDE_BOTTOM = 2, I2581_SIDE_BOTH = 3, I2581_SIDE_INNER = 4,
       I2581_SIDE_OTHER = 8 };
struct i2581_layer_data_struc {
  int context;          // 1 board, 2 misc, -1 not set
  int type;             // one layer type bit, -1 not set
  int sub_type;         // dielectric: 16 core, 32 prepreg
  int polarity;         // 0 positive, 1 negative
  char name[I2581_NAME_LEN + 1];         // lower case
  char start_name[I2581_NAME_LEN + 1];   // drill or rout span, lower case, valid
  char end_name[I2581_NAME_LEN + 1];
};
struct i2581_layer_struc {
  i2581_layer_data_struc data;
  int sort_key;         // order of the layer in the matrix
  int layer_id;         // layer created in the current step
  int side;             // I2581_SIDE_*, 0 no side
};

struct i2581_cad_struc {
  i2581_cadheader_struc cadheader;
  i2581_layer_struc layer;       // the Layer being read
  i2581_layer_struc *layers;     // collected layer records (layers, stackup)
  int num_layers;
  int max_layers;
  int order;            // layer order counter
};

// Placement or shape transform read from an Xform.
enum { I2581_XF_ROT = 1, I2581_XF_MIRROR = 2, I2581_XF_SCALE = 4 };
struct i2581_xform_struc {
  int flags;            // I2581_XF_*
  int x, y;             // offsets, database units
  double rotation;      // degrees in the job's sense
  double xscale, yscale;
};

// Start, end and centre of the current Line, Arc or polygon step, document units.
struct i2581_line_struc {
  double xs, ys, xe, ye, xc, yc;
  int clockwise;        // attribute handle
};

// The polygon being read: its steps, the contour built so far and the queued
// contour operations of a Contour's cutouts.
struct i2581_poly_struc {
  int poly_closed;
  mat_shape_struc *poly_steps;
  int num_steps, max_steps;
  mat_shape_struc poly_cont;     // MAT_SHAPE_CONT or cleared
  mat_cop_struc *cont_ops;
  int num_ops, max_ops;
};

struct i2581_line_desc_struc {
  unsigned char square;
  int width;            // database units
};

// One dictionary: a tree from entry id to an index into the entry array.
struct i2581_dict_struc {
  gen_tree_struc *tree;
  void *entries;
  int num;
  int max;
};

// Non-standard attributes of a component or a Set: (name, own copy of the value).
struct i2581_attr_pair_struc {
  char name[I2581_NAME_LEN + 1];
  char *value;
};
struct i2581_attr_list_struc {
  i2581_attr_pair_struc *pairs;
  int num, max;
};

// One Pin of the Package being read.
struct i2581_pin_struc {
  int x, y;                  // database units
  int type;                  // UNKNOWN 0, THRU 1, BLIND 2, SURFACE 3
  int etype;                 // UNDEFINED 0, ELECTRICAL 1, MECHANICAL 2
  int mtype;                 // DML_PIN_MTYPE_*
  mat_shape_struc shape;     // outline or the shape of its primitive (owned)
  dml_fsym_ref_struc symbol;
  const char *name;          // walker text, or the number's text
  double number;             // 5000.0 when not a number
  int rotation;
  int mirror;                // 2 when mirrored
};

// The Package being read.
struct i2581_package_struc {
  mat_cont_struc *outline;   // owned until the Package ends
  i2581_pin_struc *pins;
  int num_pins, max_pins;
  const char *name;          // walker text
  int index;                 // in the EDA data
};

// The Component being read; a copy stays in the step's component array.
struct i2581_comp_struc {
  i2581_attr_list_struc attrs;
  const char *part;          // legalised walker text, or null
  int side;                  // 0 top, 1 bottom
  int x, y;
  double rotation;
  unsigned char mirror;
  const char *pkg_name;
  int pkg_index;
  int comp_index;            // index on its side in the EDA data
  const char *refdes;
};

// Per-step record, allocated once per translation and cleared at every Step.
struct i2581_local_state_struc {
  int stpid;
  int lyrid;        // current layer or user symbol, -1 none
  int netid;        // the step's netlist, -1 until created
  int edaid;        // the step's EDA data, below 1 outside a Step
  int bomid;
  char stp_name[I2581_NAME_LEN + 1];
  dml_eda_struc *eda;
  gen_tree_struc *nets, *net_pins, *net_toeprints, *subnets, *strings, *geoms;
  i2581_comp_struc *comps;   // the step's components, in document order
  int num_comps, max_comps;
  int plane_num;             // plane subnet keys made in the step
  int last_lyrid;
  int last_net;
  int64_t last_end_x, last_end_y;
};

struct i2581_global_state_struc {
  int in_profile;
  int eda_origin;
  int jobid;
  int job_lstid;
  int job_atrid;
  char job_name[I2581_NAME_LEN + 1];
  char bom_name[I2581_NAME_LEN + 1];
  int units_factor;                      // database units per document unit, 0 unset
  gen_tree_struc *keywords;
  i2581_typed_attr_struc attr;
  i2581_cad_struc cad;
  i2581_attr_buf_struc attr_buf;
  i2581_local_state_struc *local_state;
  i2581_poly_struc poly;
  i2581_package_struc package;
  i2581_comp_struc comp;
  i2581_attr_list_struc set_attrs;   // the Set's non-standard attributes
  char geometry[I2581_GEOMETRY_LEN + 1];
  i2581_line_struc line;
  i2581_xform_struc location, xform, shape_xform;
  i2581_line_desc_struc line_desc;
  int set_net;                           // net of the current Set, -1 none
  int set_pad_usage;                     // pad usage of following pads, -1 none
  char padpin[I2581_PADPIN_LEN + 1];
  int cur_ref_dict;                      // pending reference: 0 inline LineDesc, 1 LineDescRef,
                                         // 2 StandardPrimitiveRef, 3 UserPrimitiveRef, 4 a primitive
  int ref_id;                            // handle of the id of the current entry or reference
  dml_fsymlib_struc std_sym;             // descriptor of the current primitive; type -1: built_sym
  dml_fsym_ref_struc built_sym;          // symbol reference made by the reader
  int set_polarity;
  int drill_type;
  int layer_pad_ref;
  i2581_dict_struc dictstan, dictuser, dictline;
  int toeprints_pending;
  int trace_num;
  unsigned char rev_b;
  unsigned char in_slot;
};

// The reader's state, i2581::global_state (qualified, never a bare global).
namespace i2581 {
extern i2581_global_state_struc global_state;
}
using i2581::global_state;
extern int i2581_debug;   // "I2581_DEBUG" seen at the start of a translation
// Job attribute numbers of the feature attributes, read by every translation.
extern int i2581_atr_geometry, i2581_atr_pad_usage, i2581_atr_drill, i2581_atr_nomenclature,
    i2581_atr_string, i2581_atr_test_point;

// The element tree; its root table holds the single row "IPC-2581".
extern const xml_tag_entry i2581_root_table[];

// ---- shared operations (tav_i2581.cpp) ----------------------------------------------
int i2581_get_attr_str(int handle, char **text);
int i2581_read_attr_str(int handle, char **text, int *valid);
int i2581_read_attr_bool(int handle, unsigned char *value, int *valid);
int i2581_read_attr_truefalse(int handle, unsigned char *value);
int i2581_read_attr_double(int handle, double *value, int *valid);
int i2581_read_attr_nonneg_double(int handle, double *value, int *valid);
int i2581_read_attr_decimal(int handle, double *value, int *valid);
int i2581_read_attr_int(int handle, int *value, int *valid);
int i2581_read_attr_positive_int(int handle, int *value, int *valid);
int i2581_read_attr_nonneg_int(int handle, int *value, int *valid);
int i2581_read_attr_ubyte(int handle, int *value, int *valid);
int i2581_read_attr_qname(int handle, char **text, int *valid);
int i2581_attr_init(i2581_typed_attr_struc *attr, int type, const char *name, int handle);
int i2581_attr_read_typed(i2581_typed_attr_struc *attr);
int i2581_report_invalid_attr(const i2581_typed_attr_struc *attr);
int i2581_magic_int(int *value, int mode, int *is_unset);
int i2581_check_entity_name(char *name);
int i2581_init(int jobid);
int i2581_cleanup(void);
int i2581_free_tables(void);
int i2581_xml_event_cb(int code);
int i2581_xml_skip_cb(int flags);
// Clears the slots that the attribute table maps (the text slot freed).
int i2581_clear_slots(const xml_attr_entry *attributes);
// Length in document units times units_factor, rounded half away from zero;
// 656503 with the invalid-value message of attribute name when it leaves the int range.
int i2581_to_db(double value, const char *name, int *db);
// A coordinate attribute read as a double; 656503 with the invalid-value message when
// it is no number. A missing attribute gives 0 and *given 0 (given may be null).
int i2581_read_coord(int handle, const char *name, double *value, int *given);
// Logs "Tag '%s' does not have all required attributes" and gives 656503.
int i2581_missing_attrs(const char *element);

// ---- attribute handlers -----------------------------------------------------------
int i2581_attr_ignore(int handle);
int i2581_attr_name(int handle);
int i2581_attr_x(int handle);
int i2581_attr_end_x(int handle);
int i2581_attr_center_x(int handle);
int i2581_attr_y(int handle);
int i2581_attr_end_y(int handle);
int i2581_attr_center_y(int handle);
int i2581_attr_clockwise(int handle);
int i2581_attr_slot1(int handle);
int i2581_attr_slot2(int handle);
int i2581_attr_slot3(int handle);
int i2581_attr_slot4(int handle);
int i2581_attr_slot5(int handle);
int i2581_attr_slot6(int handle);
int i2581_attr_slot7(int handle);
int i2581_attr_slot8(int handle);
int i2581_attr_slot9(int handle);
int i2581_attr_slot10(int handle);
int i2581_attr_units(int handle);
int i2581_attr_text(int handle);
int i2581_attr_geometry(int handle);
int i2581_attr_net(int handle);
int i2581_attr_pad_pin(int handle);
int i2581_attr_pad_usage(int handle);
// layers and spans (tav_i2581_layer.cpp)
int i2581_attr_layer_name(int handle);
int i2581_attr_layer_function(int handle);
int i2581_attr_layer_side(int handle);
int i2581_attr_layer_polarity(int handle);
int i2581_attr_span_from(int handle);
int i2581_attr_span_to(int handle);
// Set polarity (tav_i2581_feat.cpp)
int i2581_attr_set_polarity(int handle);

// ---- element handlers ---------------------------------------------------------------
int i2581_start_root(void);
// layers, stackup and transforms (tav_i2581_layer.cpp)
int i2581_start_cadheader(void);
int i2581_start_caddata(void);
int i2581_start_layer(void);
int i2581_end_layer(void);
int i2581_start_stackup_layer(void);
int i2581_start_xform(void);
int i2581_end_xform(void);
int i2581_start_shape_xform(void);
int i2581_end_shape_xform(void);
int i2581_create_layers(void);
extern int i2581_bottom_seen;
// contours and polygons (tav_i2581_contour.cpp)
int i2581_start_contour(void);
int i2581_close_polygon(void);
int i2581_start_poly_segment(void);
int i2581_start_poly_curve(void);
int i2581_start_poly_begin(void);
int i2581_start_cutout(void);
int i2581_end_cutout(void);
int i2581_start_polygon(void);
int i2581_start_line_desc(void);
int i2581_start_pin_outline(void);
int i2581_apply_contour_op(const mat_cop_struc *ops, int count, mat_shape_struc *result);
int i2581_free_cont_ops(mat_cop_struc *ops, int count);
// A Contour with cutouts: its outline less its cutouts as the polygon's outline.
int i2581_settle_contour(void);
int i2581_free_poly(void);
// step content (tav_i2581_step.cpp)
// The step of that name, made when missing. A step that the document writes
// into (writes 1: a Step, a BOM header) and that this translation did not make
// or find empty, and that holds data, is refused (656503, a second import);
// one only referred to (writes 0: a StepRepeat's child) is taken as it is.
int i2581_find_or_create_step(const char *name, int writes, int *stpid);
// At a translation's start: the steps it made and the layer references it warned of.
void i2581_forget_translation_steps(void);
void i2581_forget_undefined_layers(void);
// The collected layer record that a layer reference means: its name without
// regard to case, or else the same name after a prefix ending in ':'; null when none.
const i2581_layer_struc *i2581_find_layer(const char *ref);
int i2581_start_step(void);
int i2581_end_step(void);
int i2581_start_datum(void);
int i2581_start_profile(void);
int i2581_end_profile(void);
int i2581_start_package(void);
int i2581_end_package(void);
int i2581_end_package_outline(void);
int i2581_end_other_side_outline(void);
int i2581_start_pin(void);
int i2581_end_pin(void);
int i2581_start_pin_location(void);
int i2581_start_pin_primitive_ref(void);
int i2581_end_pin_primitive(void);
int i2581_start_pin_contour(void);
int i2581_end_pin_contour(void);
int i2581_start_step_repeat(void);
int i2581_start_component(void);
int i2581_end_component(void);
int i2581_start_comp_location(void);
int i2581_start_comp_attr(void);
int i2581_start_pad_pinref(void);
int i2581_free_step_state(void);
int i2581_check_name_no_space(const char *name);
// nets, attributes and bill of materials (tav_i2581_net.cpp)
int i2581_attr_list_add(i2581_attr_list_struc *list, const char *name, const char *value);
int i2581_attr_list_free(i2581_attr_list_struc *list, int with_array);
// Forgets the attribute numbers looked up by the last translation.
int i2581_reset_attr_cache(void);
int i2581_set_attrs(int target, int index, const i2581_attr_list_struc *list, int attr_class,
                    const char *owner);
int i2581_add_comp_toeprints(int comp);
int i2581_build_comp_subnets(int comp);
// A pad names pin key in a Set of net: a pin that no LogicalNet names takes that
// net; *waiting 1 when the pin still waits for one (no net, or "$none$").
int i2581_claim_pad_pin(const char *key, int net, int *waiting);
// At a step's end: the pins that no Set gave a net go to "$none$".
int i2581_settle_unnamed_pins(void);
void i2581_forget_unnamed_pins(void);
// The pin key ("refdes.pin") of the toeprint of component refdes at (x, y),
// within a mil; "" when there is none (or the key does not fit size).
int i2581_pin_at(const char *refdes, int x, int y, char *key, size_t size);
// Set componentRef: the component whose pins the Set's holes drill.
int i2581_attr_set_component(int handle);
// At a step's end: a WARNING for each designator of the step's BOMs that no
// component carries (once per name).
int i2581_check_bom_designators(void);
int i2581_apply_comp_attrs(int mode, int comp);
int i2581_free_bom_state(void);
int i2581_start_bom(void);
int i2581_end_bom_header(void);
int i2581_start_bom_item(void);
int i2581_end_bom_item(void);
int i2581_start_bom_textual(void);
int i2581_start_refdes(void);
int i2581_start_logical_net(void);
int i2581_start_logical_net_pin(void);
int i2581_start_phy_net(void);
int i2581_start_phy_net_point(void);
int i2581_get_net(const char *name, int *netid);
// dictionaries and symbols (tav_i2581_dict.cpp)
int i2581_start_entry_standard(void);
int i2581_end_entry_standard(void);
int i2581_start_butterfly(void);
int i2581_start_circle(void);
int i2581_start_diamond(void);
int i2581_start_donut(void);
int i2581_start_ellipse(void);
int i2581_start_hexagon(void);
int i2581_start_moire(void);
int i2581_start_octagon(void);
int i2581_start_oval(void);
int i2581_start_rect_center(void);
int i2581_start_rect_cham(void);
int i2581_start_rect_corner(void);
int i2581_start_rect_round(void);
int i2581_start_thermal(void);
int i2581_start_triangle(void);
int i2581_end_entry_contour(void);
int i2581_start_entry_user(void);
int i2581_start_entry_line_desc(void);
int i2581_end_entry_line_desc(void);
int i2581_start_std_ref(void);
int i2581_start_user_ref(void);
int i2581_start_line_desc_ref(void);
int i2581_end_primitive_ref(void);   // a primitive written in place of its reference
int i2581_resolve_primitive_ref(dml_fsym_ref_struc *ref, unsigned char *end_move);
int i2581_open_user_symbol(const char *name, int *id);
// Donut of a shape text and two diameters in document units: a standard symbol in
// std_sym, or a hexagonal or octagonal ring drawn as a user symbol into built_sym.
int i2581_make_donut(const char *shape, double outer, double inner);
// Dimensions of the hexagon (16) and octagon (7) descriptors of a length in document units.
int i2581_hexagon_dims(double length, int *d1, int *d2, int *d3);
int i2581_octagon_dims(double length, int *d1, int *d2, int *d3);
// layer features (tav_i2581_feat.cpp)
int i2581_start_layer_feature(void);
int i2581_start_set(void);
int i2581_end_set(void);
int i2581_start_set_attr(void);
int i2581_start_pad(void);
int i2581_add_pad(void);
int i2581_end_global_fiducial(void);
int i2581_end_local_fiducial(void);
int i2581_end_bad_board_mark(void);
int i2581_end_good_panel_mark(void);
int i2581_start_pad_location(void);
int i2581_start_hole(void);
int i2581_end_hole(void);
int i2581_start_slot(void);
int i2581_end_slot(void);
int i2581_start_features(void);
int i2581_end_features(void);
int i2581_start_line(void);
int i2581_end_line(void);
int i2581_start_arc(void);
int i2581_end_arc(void);
int i2581_end_outline(void);
int i2581_end_user_contour(void);
int i2581_end_feature_primitive(void);
int i2581_end_feature_std_ref(void);
int i2581_end_feature_user_ref(void);
int i2581_start_layer_pad(void);
int i2581_end_layer_pad(void);
int i2581_end_layer_hole(void);
// Adds feature f to target (a layer or symbol layer id, added plainly; -1 the current
// layer through i2581_add_layer_feature) and releases the record.
int i2581_add_feature(int target, dml_feat_struc *f);
// Adds f to the current layer with its fixed attributes, net, subnet and the Set's
// attributes (a user symbol being drawn gets the feature alone); releases the record.
int i2581_add_layer_feature(dml_feat_struc *f);
int i2581_add_mark_pad(void);
// A placement transform on a pad at the origin: a free angle through the free-angle
// rotation, then quarter turns, mirror and scale.
int i2581_apply_xform(const i2581_xform_struc *xform, dml_feat_struc *f);
// Makes the named layer of the current step the current layer (created when missing).
int i2581_open_layer(char *name);
// Draws the shapes of a cutout into the step's layer "shapes_layer" (debug mode).
int i2581_debug_draw_shape(int stpid, const mat_shape_struc *shapes, int count);
// Creates the matrix layer of layer record rec at sorted position index in step stpid.
int i2581_create_one_layer(i2581_layer_struc *rec, int index, int stpid);
// Finds or creates the subnet of a net (-1: "$none$") by kind and key values.
int i2581_get_subnet(int net, int kind, int comp_index, int side, const char *pin, int toeprint, int x, int y,
                     int *subnet, const char *refdes);
