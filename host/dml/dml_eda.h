// EDA data of a step: the name pool, EDA layers, packages with pins, components
// per side and mode with toeprints, nets with subnets, attributes, properties,
// BOM fields and the feature graph of a layer. Netlists are in dml_net.h, bills
// of materials in dml_bom.h and padstacks in dml_padstack.h (all included here).
#pragma once
#include <cstdint>

#include "dml/dml.h"

// Geometry records of the geometry library (host/mat). The EDA records hold
// them through pointers, so this header needs only their names.
struct mat_shape_struc;
struct mat_trans_struc;
struct mat_point_struc;
// Growable integer list of the base services (host/gen/gen.h) and the feature
// record of dml_feat.h.
struct gen_ind_list_struc;
struct dml_feat_struc;

// ---- status codes ------------------------------------------------------------
// Besides the DML_ERR_* codes of dml.h (a bad entity id is DML_ERR_ID, a bad
// argument DML_ERR_ARG):
enum {
  DML_ERR_EDA_NUM = 900101,        // a package, component, pin, toeprint, net,
                                   // subnet or padstack number outside its table
  DML_ERR_EDA_NAME = 900102,       // a name offset outside the name pool, or a pool that is full
  DML_ERR_EDA_INVALID = 900103,    // the EDA data contradict themselves
  DML_ERR_EDA_NO_PADSTACKS = 900104 // padstacks asked for before dml__padstack_create
};
// EDA data that the job database's checks of EDA data refuse (module 249);
// dml__eda_invalid_eda_message tells the user of it.
enum { DML_ERR_EDA_NOT_VALID = 249004 };

// ---- vocabulary ------------------------------------------------------------------
enum {
  DML_EDA_SIDE_TOP = 0,
  DML_EDA_SIDE_BOTTOM = 1,
  DML_EDA_SIDE_BOTH = 2,           // lookups only: top first, then bottom
};
// Component modes. Mode 0 (default) and mode 1 (CAD) name the same components:
// the default components of a step are its design components. Mode 2 holds
// the parts-library components, with their own numbering and component layers.
enum {
  DML_EDA_MODE_DEFAULT = 0,
  DML_EDA_MODE_CAD = 1,
  DML_EDA_MODE_RDK = 2,
  DML_EDA_NUM_MODES = 3
};
// Subnet types.
enum {
  EDA_SUBNET_TOEPRINT = 0,
  EDA_SUBNET_VIA = 1,
  EDA_SUBNET_TRACE = 2,
  EDA_SUBNET_PLANE = 3
};
// Feature reference types of a subnet (dml_eda_fid_struc.type).
enum {
  DML_EDA_FID_COPPER = 1,
  DML_EDA_FID_NEGATIVE = 2,        // a feature of a negative layer
  DML_EDA_FID_DRILL = 3            // a hole
};
// Pin types, electrical types and mount types of package pins.
enum { DML_PIN_UNKNOWN = 0, DML_PIN_THRU = 1, DML_PIN_BLIND = 2, DML_PIN_SURFACE = 3 };
enum { DML_PIN_ETYPE_UNDEFINED = 0, DML_PIN_ETYPE_ELECTRICAL = 1, DML_PIN_ETYPE_MECHANICAL = 2,
       DML_PIN_ETYPE_ELECTRO_MECHANICAL = 3 };
enum { DML_PIN_MTYPE_UNDEFINED = 0, DML_PIN_MTYPE_SMT_PIN = 1, DML_PIN_MTYPE_SMT_PAD = 2,
       DML_PIN_MTYPE_TH_PIN = 3, DML_PIN_MTYPE_TH_HOLE = 4, DML_PIN_MTYPE_PRESSFIT = 5,
       DML_PIN_MTYPE_HOLE = 6, DML_PIN_MTYPE_NONBOARD = 7 };
// Owner kinds of property lists and of dml__eda_find_by_name.
enum { DML_EDA_KIND_NET = 1, DML_EDA_KIND_COMP = 2, DML_EDA_KIND_PKG = 3 };
// Owner kinds of the dml__edanets_* attribute calls.
enum { DML_EDANETS_PKG = 0, DML_EDANETS_NET = 1 };
// Design-system source of the EDA data (dml_eda_struc.source); 0 unknown.
enum { DML_EDA_SRC_UNKNOWN = 0, DML_EDA_SRC_IPC2581 = 1, DML_EDA_SRC_CPL = 2,
       DML_EDA_SRC_NETLIST = 3, DML_EDA_SRC_FIXTURE = 4, DML_EDA_NUM_SRC = 5 };

#define DML_EDA_MAX_ATTRS 100            // attribute values per component
#define DML_EDA_DEFAULT_PACKAGE "tamix_default_package"
#define DML_EDANETS_ATTR_STR_LEN 4000    // room dml__edanets_get_attr_str needs
#define DML_EDANETS_NUM_CLEARANCES 63    // clearance codes 100 .. 162
#define DML_EDANETS_CLEARANCE_TEXT 68    // constraint area and net type texts

// ---- records -----------------------------------------------------------------------
// Names are offsets into the EDA data's name pool; -1 (or any offset outside the
// pool) means no name. Shapes of package and pin records belong to the EDA
// data: a caller that sets one hands over a record allocated with
// gen__mem_malloc, which the EDA data frees (mat__shape_free, gen__mem_free). Coordinates and sizes are database units. Pointers to
// records stay valid until the EDA data are cleared or closed; arrays of a
// record (pins, toeprints, subnets, fids) may move when that record grows.

// One attribute value: the attribute's number in the job's attribute
// definitions and its value (an option index, integer or text index in ival,
// a float in fval). The same layout as the feature attribute value of
// dml_feat.h, so that a block can be handed to the dml__fatr_* text calls.
struct dml_eda_attr_struc {
  int num;
  union { int ival; float fval; };
};
// Attribute values of one owner (component, net or package).
struct dml_eda_attr_block_struc {
  int num;
  dml_eda_attr_struc list[DML_EDA_MAX_ATTRS];
};

// EDA property list: entries of (property-name number, text, numbers).
struct dml_eda_prop_struc {
  int name;                 // index into dml_eda_struc.prop_names
  const char *text;         // may be null
  int num_vals;
  const double *vals;
};
struct dml_eda_prop_list_struc {
  int owner;                // DML_EDA_KIND_COMP, DML_EDA_KIND_PKG, 0 for the EDA data
  int num_props;
  dml_eda_prop_struc *props;
};

struct dml_eda_lyr_struc {  // an EDA layer: a step layer that subnets refer to
  int lyrid;                // the step's layer entity
  int name;                 // its name in the pool
};

struct dml_eda_pin_struc {
  int name;
  int type;                 // DML_PIN_*
  int etype;                // DML_PIN_ETYPE_*
  int mtype;                // DML_PIN_MTYPE_*
  int x, y;                 // centre in the package frame
  mat_shape_struc *shape;   // outline in the package frame; may be null
  int xmin, ymin, xmax, ymax; // box of the shape (the centre when there is none)
};

struct dml_eda_pkg_struc {
  int name;
  mat_shape_struc *outline;       // owned; may be null
  mat_shape_struc *alt_outline;   // owned; may be null
  int num_pins;
  dml_eda_pin_struc *pins;
  int xmin, ymin, xmax, ymax;     // limits (dml__eda_calc_pkgs_limits)
  int pitch;                      // smallest pin distance (dml__eda_calc_pkgs_pitch)
  int pin_outline;                // 1: pins take the default pin outline
  int rdk_type;
  int mirrored;                   // set on a copy mirrored by dml__eda_transform_pkg
  dml_eda_prop_list_struc props;
  dml_eda_attr_block_struc *attrs; // package attributes; may be null
};

struct dml_eda_toeprint_struc {
  int name;                 // pin name
  int pin_num;              // index of the package pin, -1 none
  int x, y;                 // board position
  double rotation;          // degrees
  int mirror;
  int net_num;              // EDA net, -1 none
  int subnet_num;           // subnet of that net, -1 none
};

// Component flag bits.
enum {
  DML_COMP_MIRROR = 1,      // mirrored
  DML_COMP_FIXED = 2,       // placement fixed
  DML_COMP_INACTIVE = 4,    // not active (no-populate)
  DML_COMP_MECHANICAL = 8,
  DML_COMP_UNPLACED = 16,
  DML_COMP_SELECTED = 32
};

struct dml_eda_comp_struc {
  int num;                  // index among the components of its side and mode
  int side;                 // 0 top, 1 bottom
  int mode;
  int name;                 // reference designator
  int part_name;            // part number
  int pkg_num;
  int x, y;                 // position
  double rotation;          // degrees
  unsigned flags;           // DML_COMP_*
  int pin1;                 // package pin number of pin 1, -1 none
  int num_toeprints;
  dml_eda_toeprint_struc *toeprints;
  dml_eda_prop_list_struc props;
  // BOM fields (name offsets, -1 none)
  int cpn, ipn, mpn, vendor, bom_pkg, rdk_mpn, rdk_vendor;
  int num_descs;
  const int *descs;         // description name offsets
  dml_eda_attr_block_struc *attrs; // component attributes; null while it has none
};

// A feature of a subnet: EDA layer index, feature index on that layer, type.
struct dml_eda_fid_struc {
  int lyr;                  // index into dml_eda_struc.lyrs
  int f;                    // feature index on the layer
  int type;                 // DML_EDA_FID_*
};

struct dml_eda_subnet_struc {
  int type;                 // EDA_SUBNET_*
  int comp_num, side, toeprint_num; // toeprints
  int padstack;             // padstack number, -1 none (dml__padstack_create)
  int rotation;             // pad rotation in quarter turns
  unsigned char mirror;     // pads mirrored
  unsigned char flip;       // side byte: pads seen from the other side
  int fill_type, fill_size, cutout_type; // planes
  int num_fids;
  dml_eda_fid_struc *fids;
};

struct dml_eda_net_struc {
  int name;
  int num_subnets;
  dml_eda_subnet_struc *subnets;
  dml_eda_prop_list_struc props;
  dml_eda_attr_block_struc *attrs; // may be null
};

// One net-type clearance rule.
struct dml_edanets_clearance_struc {
  unsigned char flag;       // set: the rule is not listed
  char constr_area[DML_EDANETS_CLEARANCE_TEXT];
  char net_type1[DML_EDANETS_CLEARANCE_TEXT];
  char net_type2[DML_EDANETS_CLEARANCE_TEXT];
  const char *layers;       // up to 3999 characters, never null
  int values[DML_EDANETS_NUM_CLEARANCES]; // by dml__edanets_net_clearance_type2id
};

struct dml_padstack_struc;

struct dml_eda_struc {
  int id;                   // the EDA entity
  int stpid;                // its step
  const char *names;        // name pool: NUL-ended names at offsets
  int names_size;
  int source;               // DML_EDA_SRC_*
  int complete;             // set by dml__eda_complete, cleared by every change
  int num_lyrs;
  dml_eda_lyr_struc *lyrs;
  int num_pkgs;
  dml_eda_pkg_struc *pkgs;
  int num_nets;
  dml_eda_net_struc *nets;
  int num_prop_names;
  const int *prop_names;    // name offsets of the property names
  dml_eda_prop_list_struc props;
  int num_net_type_clearances;
  dml_edanets_clearance_struc *net_type_clearances;
  int cnsa_dependent;       // clearance rules depend on the constraint area
  int num_padstacks;        // 0 until dml__padstack_create
  dml_padstack_struc *padstacks;
};

extern "C" {
// ---- the EDA data entity -----------------------------------------------------
// EDA data are the entity "eda" (type 19) of a step, opened with
// dml__data_open(DML_ENT_TYPE_EDA, "eda", stpid, 0, &id).
int dml__eda_get_edaid(int stpid, int *edaid);            // -1 when the step has none
int dml__eda_get(int edaid, dml_eda_struc **eda);
int dml__eda_clear(int edaid);                            // empties everything
// Checks the cross references (package of every component, pin of every
// toeprint, net and subnet of every toeprint and the toeprint of every
// toeprint subnet), builds the feature index and marks the data complete; on
// a contradiction returns DML_ERR_EDA_INVALID and leaves them incomplete.
int dml__eda_complete(int edaid);
// Raises (gen__err_ext) the message that the step's EDA data are not valid,
// with status (or DML_ERR_EDA_INVALID when 0) as code; returns 0.
int dml__eda_invalid_eda_message(int edaid, int status);
int dml__eda_source_to_text(int source, char *text, int size);

// ---- names ---------------------------------------------------------------------
int dml__eda_add_name(int edaid, const char *name, int *offset);
// Adds a name as the design system wrote it; store is the caller's name store
// (may be null: the pool finds repeated names itself).
int dml__eda_add_orig_name(int edaid, const char *name, void *store, int *offset);
const char *dml__eda_name(int edaid, int offset);         // null outside the pool
// The name at offset of a pool of size bytes (eda->names, eda->names_size of
// a record dml__eda_get gave and no name added since): null outside the pool
// or inside a name, as dml__eda_name, without looking up the entity.
static inline const char *dml__eda_pool_name(const char *pool, int size, int offset) {
  if (!pool || offset < 0 || offset >= size) return 0;
  if (offset > 0 && pool[offset - 1] != '\0') return 0;
  return pool + offset;
}
int dml__eda_get_orig_name(int edaid, int offset, const char **name); // "" when none
// As dml__eda_get_orig_name; a property "orig_name" of props wins.
int dml__eda_get_orig_name2(int edaid, int offset, const dml_eda_prop_list_struc *props,
                            const char **name);
// Shortens text in place to at most max characters, ending it with "...".
int dml__eda_name_ellipsis(char *text, int max);
// Adds a property name to the EDA data's property-name table; gives its number.
int dml__eda_add_prop_name(int edaid, const char *name, int *num);
// Appends a property to the list of an owner: kind 0 the EDA data, DML_EDA_KIND_*
// with the package number, or the net number, or (side, number) of a component.
int dml__eda_add_prop(int edaid, int kind, int side, int number, const char *name,
                      const char *text, int num_vals, const double *vals);

// ---- EDA layers ----------------------------------------------------------------
// Component layer of a side in mode 0 / a mode: -1 when none.
int dml__eda_get_lyr(int edaid, int side, int *lyrid);
int dml__eda_get_lyr_by_mode(int edaid, int side, int mode, int *lyrid);
int dml__eda_set_lyr_by_mode(int edaid, int side, int mode, int lyrid);
// Number of a step layer among the EDA layers; the layer is added when missing.
int dml__eda_get_lyr_num(int edaid, int lyrid, int *num);
int dml__eda_get_attr_lyrid(int edaid, int *lyrid);       // -1: none
// Sets the attribute layer, whose feature n stands for net n (-1: none).
int dml__eda_set_attr_lyrid(int edaid, int lyrid);

// ---- packages --------------------------------------------------------------------
// Adds an empty package (name -1, no pins) and gives the record to fill.
int dml__eda_add_pkg(int edaid, dml_eda_pkg_struc **pkg, int *index);
// Adds an empty pin to package pkg; flag is 0.
int dml__eda_add_pkg_pin(int edaid, int pkg, dml_eda_pin_struc **pin, int flag);
int dml__eda_get_num_pkgs(int edaid, int *count);
int dml__eda_get_pkg_by_num(int edaid, int num, dml_eda_pkg_struc **pkg);
int dml__eda_get_pkg_pin1(int edaid, int pkg, int *pin);  // -1 for a package without pins
// Adds a package DML_EDA_DEFAULT_PACKAGE with the default outline, no pins.
int dml__eda_add_tamix_default_package(int edaid, int *index);
// The default outline of a package (a box around its pins) and of a pin.
int dml__eda_get_tamix_default_package_outline(const dml_eda_pkg_struc *pkg, mat_shape_struc *shape);
int dml__eda_get_tamix_default_pin_outline(const dml_eda_pin_struc *pin, mat_shape_struc *shape);
// Centroid of a package: mode -1 the centre of its limits, 1 the mean of its pins.
int dml__eda_calc_pkg_centroid(const dml_eda_pkg_struc *pkg, mat_point_struc *point, int mode);
int dml__eda_calc_pkgs_limits(int edaid);
int dml__eda_calc_pkgs_pitch(int edaid);
int dml__eda_calc_pkgs_envelope(int edaid);
int dml__eda_transform_pkg(dml_eda_pkg_struc *pkg, const mat_trans_struc *trans);
int dml__eda_free_pkg(dml_eda_pkg_struc *pkg, int deep); // copies of dml__eda_get_neutralized_comp

// ---- components ------------------------------------------------------------------
// Adds a component (zeroed: names -1, no toeprints) on a side; gives the record.
int dml__eda_add_comp(int edaid, int side, dml_eda_comp_struc **comp, int *index);
int dml__eda_add_comp_by_mode(int edaid, int side, int mode, dml_eda_comp_struc **comp, int *index);
// Adds a toeprint (nets -1) to component index of side in mode 0.
int dml__eda_add_comp_toeprint(int edaid, int side, int comp, dml_eda_toeprint_struc **tp, int *index);
// Gives a component one toeprint per pin of its package, placed by the
// component's position, rotation and mirror, nets -1.
int dml__eda_add_comp_toeprints(int edaid, int side, int comp);
// flag: 1 (every caller); the count is the number of component slots.
int dml__eda_get_num_comps(int edaid, int side, int flag, int *count);
int dml__eda_get_num_comps_by_mode(int edaid, int side, int mode, int flag, int *count);
int dml__eda_get_comp(int edaid, int side, int index, dml_eda_comp_struc **comp);
int dml__eda_get_comp_by_mode(int edaid, int side, int mode, int index, dml_eda_comp_struc **comp);
// The records of components first .. first + count - 1 of a side at once,
// each as dml__eda_get_comp_by_mode gives it: for walks over all of them.
// A range outside the side gives DML_ERR_EDA_NUM and no record.
int dml__eda_get_comps_by_mode(int edaid, int side, int mode, int first, int count, dml_eda_comp_struc **comps);
// As dml__eda_get_comp; *comp is null when comp_mode is non-zero and the
// component is not placed (unplaced or inactive).
int dml__eda_get_placed_comp(int edaid, int side, int index, int comp_mode, dml_eda_comp_struc **comp);
int dml__eda_get_placed_comp_by_mode(int edaid, int side, int mode, int index, int placed_only,
                                     dml_eda_comp_struc **comp);
// Index of the component with a reference designator; -1 when absent. Side 2
// searches the top, then the bottom. Found through an index of each side's
// names: a component renamed in place (its name offset written directly)
// is found once the side's count changes or another lookup rebuilds it.
int dml__eda_find_comp(int edaid, int side, const char *name, int *index);
int dml__eda_find_comp_by_mode(int edaid, int side, int mode, const char *name, int *index);
// Index of a net (kind 1), component (2, arg = side) or package (3) by name; -1 absent.
int dml__eda_find_by_name(int edaid, int kind, const char *name, int arg, int *index);
int dml__eda_get_comp_refdes(int edaid, const dml_eda_comp_struc *comp, const char **refdes);
int dml__eda_get_comp_part_number(int edaid, int side, int index, const dml_eda_comp_struc *comp,
                                  const char **part);
int dml__eda_get_comp_part_number_by_mode(int edaid, int side, int index, const dml_eda_comp_struc *comp,
                                          int mode, const char **part);
// Package name of a component, and of its parts-library twin ("" when none).
int dml__eda_get_comp_pkg_name(int edaid, int side, int index, const char **pkg_name,
                               const char **rdk_pkg_name);
int dml__eda_get_comp_cpn(int edaid, int side, int index, const char **cpn); // null: none
int dml__eda_use_bom_info(void);                          // 1: BOM fields are in use
// BOM fields of a component (null when not set); has_bom is 1 when any is set.
int dml__eda_get_comp_ext_info(int edaid, int side, int index, const char **cpn, const char **ipn,
                               const char **bom_pkg, const char **mpn, const char **vendor,
                               const char **rdk_mpn, const char **rdk_vendor, int *has_bom);
int dml__eda_set_comp_ext_info(int edaid, int side, int index, const char *cpn, const char *ipn,
                               const char *bom_pkg, const char *mpn, const char *vendor,
                               const char *rdk_mpn, const char *rdk_vendor);
// Up to max description texts of a component into texts; their count.
int dml__eda_get_comp_description(int edaid, int side, int index, int max, const char **texts, int *count);
int dml__eda_add_comp_description(int edaid, int side, int index, const char *text);
// Descriptions of the part of a vendor and manufacturer part number: those
// of the first design component (top, then bottom) with that part number.
// Found through an index that dml__eda_set_comp_ext_info keeps current.
int dml__eda_get_comp_vmpn_description(int edaid, int side, int index, const char *vendor,
                                       const char *mpn, int max, const char **texts, int *count);
int dml__eda_get_comp_pin1(int edaid, int side, int mode, int index, int *pin);
// Label of a component: label mode 0 reference designator, 1 part number,
// 2 package name, 3 "refdes part".
int dml__eda_get_comp_disp_name(int label_mode, int edaid, const dml_eda_comp_struc *comp, char *text,
                                int size);
int dml__eda_comp_to_trans(const dml_eda_comp_struc *comp, mat_trans_struc *trans);
// Drill pitch of a component: the smallest distance between the centres of
// the drill holes found for its toeprints (records without found are passed
// over); 0 with fewer than two holes. flag is 0.
struct dml_smd_drill_struc {
  int found;                // 1: the toeprint has a drill hole
  int x, y;                 // centre of the hole
};
int dml__smd_calc_pitch(const dml_smd_drill_struc *drills, int count, int flag, int *pitch);
// Rows of pads: pads whose centres lie on one horizontal or vertical line
// form a row. Each pad joins the direction in which its nearest neighbour on
// such a line is closer (horizontal on a tie); the pads of one line and
// direction are cut into rows where neighbours lie more than max_gap apart.
// Rows run from the centre of their first pad to that of their last; flag 1
// keeps rows of two pads or more only, flag 0 also gives lone pads (direction
// DML_SMD_ROW_SINGLE). rows is allocated with gen__mem_malloc (null when
// none); the caller frees it with gen__mem_free.
struct dml_smd_rect_struc {
  int x, y, w, h;           // lower-left corner, width, height
};
enum { DML_SMD_ROW_HORIZONTAL = 0, DML_SMD_ROW_VERTICAL = 1, DML_SMD_ROW_SINGLE = 2 };
struct dml_smd_row_struc {
  int x1, y1, x2, y2;       // centres of the first and last pad
  int direction;            // DML_SMD_ROW_*
  int num_pads;
};
int dml__smd_pads_to_rows(const dml_smd_rect_struc *rects, int count, int max_gap, dml_smd_row_struc **rows,
                          int *num_rows, int flag);
int dml__eda_comp_to_shape(int edaid, const dml_eda_comp_struc *comp, mat_shape_struc *shape);
// A copy of the component at rotation 0 without mirror and a copy of its
// package; origin_mode non-zero moves the package origin to its centroid.
// Free with dml__eda_free_comp and dml__eda_free_pkg(pkg, 1).
int dml__eda_get_neutralized_comp(int edaid, const dml_eda_comp_struc *comp, int origin_mode,
                                  dml_eda_comp_struc **neutral, dml_eda_pkg_struc **pkg);
int dml__eda_free_comp(dml_eda_comp_struc *comp);
int dml__eda_is_comp_active(int edaid, int side, int index, int *active);
// mech_mode 0: the mechanical flag; 1: also a component without electrical pins.
int dml__eda_is_comp_mechanical(int edaid, int side, int index, int mech_mode, int *mechanical);
int dml__eda_is_selected(int edaid, int side, int index, int *selected);

// ---- component attributes ----------------------------------------------------------
// Values of attribute attr (-1: every attribute) of a component.
int dml__eda_get_attr(int edaid, int side, int index, int attr, dml_eda_attr_block_struc *block);
int dml__eda_get_attr_by_mode(int edaid, int side, int mode, int index, int attr,
                              dml_eda_attr_block_struc *block);
int dml__eda_set_attr(int edaid, int side, int index, const dml_eda_attr_struc *value);
int dml__eda_set_attr_by_mode(int edaid, int side, int mode, int index, const dml_eda_attr_struc *value);
int dml__eda_del_attr(int edaid, int side, int index, int attr);
// found: 1 when a component of the side and mode carries attribute attr
// (values set through the calls above; counted once, then kept by them).
int dml__eda_any_comp_attr_by_mode(int edaid, int side, int mode, int attr, int *found);
// 1 when the attribute is the component's own (not inherited from its package).
int dml__eda_is_comp_attr(int edaid, int side, int mode, int index, int attr, int *own);

// ---- nets --------------------------------------------------------------------------
int dml__eda_get_num_nets(int edaid, int *count);
int dml__eda_get_net(int edaid, int index, dml_eda_net_struc **net);
int dml__eda_get_net_by_mode(int edaid, int index, int mode, dml_eda_net_struc **net);
// Adds a net named name; netid (-1: none) is the step's netlist, which gets
// the net too; store is the caller's name store (may be null).
int dml__eda_add_net_and_name(int edaid, int *net, int netid, const char *name, void *store);
int dml__eda_add_subnet(int edaid, int net, dml_eda_subnet_struc **subnet, int *index);
int dml__eda_get_subnet(int edaid, int net, int index, dml_eda_subnet_struc **subnet);
// Links feature f of EDA layer lyr to a subnet (type DML_EDA_FID_*).
int dml__eda_add_subnet_fid(int edaid, int net, int subnet, int lyr, int f, int type);
// exists: 1 when the feature exists on its layer, -1 otherwise.
int dml__eda_check_fid(int edaid, const dml_eda_fid_struc *fid, int *exists);
int dml__eda_calc_fid_index(int edaid);                   // rebuilds the feature index
// Net and subnet of feature f of step layer lyrid (-1 when in no net); fid
// (may be null) gets its position in the subnet, type its reference type.
int dml__eda_find_fid_info(int edaid, int lyrid, int f, int *net, int *subnet, int *fid, int *type);
int dml__eda_find_fid(int edaid, int lyrid, int f, int *net, int *subnet); // short form
// Net of a component pin: the toeprint's net and subnet (-1 none).
int dml__eda_pin_to_net(int edaid, int side, int comp, int toeprint, int *net, int *subnet);
// EDA reference text of a feature ("net=...;comp=...;pin=..."), tab: TAB separators.
int dml__eda_get_mess_data(int lyrid, int f, int tab, int reserved1, int reserved2, char *text, int size);

// ---- net and package attributes, clearances ------------------------------------------
int dml__edanets_find_attr_lyrid_and_nf(int edaid, int owner, int index, int *lyrid, int *f);
int dml__edanets_get_attr(int edaid, int owner, int index, int attr, dml_eda_attr_block_struc *block);
int dml__edanets_set_attr(int edaid, int owner, int index, const dml_eda_attr_struc *value);
// Attributes of a net or package as one text ("name=value" joined by ";"); text
// has room for DML_EDANETS_ATTR_STR_LEN bytes. units: 0 inch, 1 mm.
int dml__edanets_get_attr_str(int edaid, int owner, int index, int attr, int units, char *text);
int dml__edanets_get_num_net_type_clearances(int edaid, int *count);
int dml__edanets_net_clearances_cnsa_dependent(int edaid, int *dependent);
int dml__edanets_set_net_clearances_cnsa_dependent(int edaid, int dependent);
int dml__edanets_get_net_type_clearances_id(const dml_edanets_clearance_struc *rec, char *constr_area,
                                            char *net_type1, char *net_type2, char *layers);
int dml__edanets_net_clearance_type2id(int code, int *id); // -1 for an unknown code
int dml__edanets_add_net_type_clearance(int edaid, const dml_edanets_clearance_struc *rec);

// ---- parts-library output data ---------------------------------------------------------
int dml__eda_destroy_rdk2cad_out_data2(int out_edaid);

// ---- feature graphs of layers (copper connectivity with a spatial index) -----------------
// A layer's graph groups its features into electrically connected pieces
// (groups) and finds features by place. The graph of a layer is built on the
// first request and kept until the layer's features change; asking again
// gives the same handle, which is the layer id itself. Feature codes are the
// features' indexes on the layer. a and b are 1.
int dml__fcb_lyr_create(int lyrid, int a, int b, int *handle);
// A copy of the feature of code fc (free it with dml__f_free(f, 1)).
int dml__fcg_get_f_by_fc(int lyrid, int fc, dml_feat_struc *f);
// Request of dml__fcg_filter. Selectors:
//   0 the features of group `group`;
//   3 as 0, with `flag` 1: only the group's features that the step's EDA data
//     gives a net (none without EDA data);
//   5 the features within `dist` of the features `fcs[0 .. num_fcs-1]`;
//   6 the features within `dist` of the point (x, y).
struct dml_fcg_request_struc {
  int handle;
  const int *fcs;
  int num_fcs;
  int dist;
  int selector;
  int group;
  unsigned char flag;
  int x, y;
};
// Empties found and fills it with the feature codes that the request selects.
int dml__fcg_filter(int handle, const dml_fcg_request_struc *req, gen_ind_list_struc *found);
// Facts of feature code fc (each output may be null): its group, feature
// number, delete flag (1: deleted), layer index (0), layer id and net (-1).
int dml__fcg_get_info_by_fc(int handle, int fc, int *group, int *f, int *flag, int *lyr_index,
                            int *lyrid, int *net);
// feature type (0 line, 1 pad, 2 surface, 3 arc, 4 text), symbol kind and symbol.
int dml__fcg_get_type_sym_by_fc(int handle, int fc, int *type, int *sym_type, int *symbol);
// Copper group (the layer's connected copper) at a point within tolerance;
// -1 when none; groups (may be null) gets every group found there.
int dml__fcg_get_fcnet_by_point(int lyrid, const mat_point_struc *point, int tolerance, int flag,
                                int *group, gen_ind_list_struc *groups);
int dml__fcg_get_fcnet_by_xy(int lyrid, int x, int y, int tolerance, int *group,
                             gen_ind_list_struc *groups);
} // extern "C"

#include "dml/dml_bom.h"
#include "dml/dml_net.h"
#include "dml/dml_padstack.h"
