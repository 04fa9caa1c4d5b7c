// Component fields of the info utility: the 52 numbered texts of one
// component (serial, names, position, placed centroid and outline limits,
// pins, pitches with the drill search, height, type, colour, bill-of-materials
// texts and descriptions). Paths and the scalar handler are in tav_info_comp.cpp.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dml/dml.h"
#include "dml/dml_eda.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"
#include "info/tav_info_int.h"
#include "mat/mat.h"

namespace {

// Turns one component record into texts, one getter per field. Both ways in, comp_scalar for a
// single value named by a comp path and info_comp_field_str for a row of selected fields, build a
// comp_elem and run gather before a getter is called, because the getters rely on the facts it
// collects. The tables eda_comp_params and comp_defs offer the same getters under their own names.
// Attribute numbers, the drill hit list and some text buffers outlive a call and are reused by the
// next one, so texts are copied out of those buffers at once.
#define COMP_CLASS 0x20000000
// Sizes both description arrays. The tables name get_desc<1> to get_desc<10> and the same for the
// part, so the number and the rows must change together.
#define NUM_DESCS 10

// Indexed by the component's side, 0 to 3; get_side checks the range first.
const char *const comp_side_names[] = {"top", "bottom", "inner", "none"};

// Attribute numbers of a job (-1 when the job does not define one).
struct comp_attr_nums {
  int color = -1, height = -1, mount_type = -1, type2 = -1, comp_type = -1;
};
// Kept per job: another job of the process has its own numbering.
std::map<int, comp_attr_nums> attr_nums_by_job;

// A failed lookup counts as "not defined" and is not passed on as an error, so a job without the
// attribute still gets its other fields.
int attr_number(int eda, const char *name) {
  int number = -1;
  if (dml__atr_num(eda, name, COMP_CLASS, &number) != 0) return -1;
  return number;
}

// The returned reference stays valid when other jobs are added, because std::map does not move its
// entries; comp_elem keeps it. An entry is filled once and not looked up again, so an attribute
// the job defines later is not noticed.
const comp_attr_nums &attr_nums(int eda) {
  int job = dml_ent_job(eda);
  auto it = attr_nums_by_job.find(job);
  if (it != attr_nums_by_job.end()) return it->second;
  comp_attr_nums n;
  n.color = attr_number(eda, ".color");
  n.height = attr_number(eda, ".comp_height");
  n.mount_type = attr_number(eda, ".comp_mount_type");
  n.type2 = attr_number(eda, ".comp_type2");
  if (dml__atr_comp_type_num(eda, COMP_CLASS, &n.comp_type) != 0) n.comp_type = -1;
  return attr_nums_by_job.emplace(job, n).first->second;
}

// What the formatter gathers once per component.
struct comp_facts {
  dml_eda_struc *eda_rec = nullptr;
  dml_eda_pkg_struc *pkg = nullptr;
  // This and the null texts below are what a parts-library component keeps, since gather skips the
  // bill of materials for it.
  int has_bom = 0;
  const char *cpn = nullptr, *ipn = nullptr, *bom_pkg = nullptr, *mpn = nullptr, *vendor = nullptr;
  const char *descs[NUM_DESCS] = {};
  const char *part_descs[NUM_DESCS] = {};
  const char *pkg_name = "", *rdk_pkg_name = "";
  int serial_offset = 0;
};

// Only 0 and 1 are accepted. A missing setting, a text that is no number or another number such as
// 5 gives 0. With 1, the component whose num is 4 prints as 5.
int serial_offset() {
  char value[64] = "";
  int found = 0;
  if (gen__cfg_get("info_comp_serial_offset", value, sizeof value, &found) != 0 || !found) return 0;
  int number = 0, valid = 0;
  gen__str_get_int(value, &number, &valid);
  return valid && (number == 0 || number == 1) ? number : 0;
}

// A failed conversion gives an empty text instead of an error, so the field is left blank and the
// row goes on.
std::string coord(int value, int main_unit, int axis, bool snapped = false) {
  char text[INFO_COORD_TEXT] = "";
  int s = snapped ? info_coord_to_str_snapped(value, main_unit, text, axis) : info_coord_to_str(value, main_unit, text, axis);
  return s == 0 ? text : "";
}

// Box of a package pin: its shape's box, else the box the pin carries.
int pin_box(const dml_eda_pin_struc &pin, mat_limits_struc *box) {
  *box = {pin.xmin, pin.ymin, pin.xmax, pin.ymax};
  // The pin's own box was stored first and remains when there is no shape.
  if (pin.shape) GEN_TRY(mat__trans_shape_limits(pin.shape, box));
  // An inverted box holds no area; it shrinks to the pin's position, which makes its width and
  // height 0.
  if (box->xmin > box->xmax || box->ymin > box->ymax) *box = {pin.x, pin.y, pin.x, pin.y};
  return 0;
}

// Takes the larger of width and height over the pins: boxes of 30 by 50 and 40 by 20 give 50. No
// package, or one without pins, gives 0.
int pin_max_extent(const dml_eda_pkg_struc *pkg, int *extent) {
  *extent = 0;
  for (int i = 0; pkg && i < pkg->num_pins; i++) {
    mat_limits_struc box;
    GEN_TRY(pin_box(pkg->pins[i], &box));
    *extent = std::max({*extent, box.xmax - box.xmin, box.ymax - box.ymin});
  }
  return 0;
}

// Looks up which pin counts as the first, then takes the position of the first toeprint with that
// pin number. If there is no such pin, or no toeprint carries it, the text stays empty and the
// call still succeeds.
int pin0_text(int eda, int mode, const dml_eda_comp_struc *comp, bool y, std::string *text) {
  text->clear();
  int pin = -1;
  GEN_TRY(dml__eda_get_comp_pin1(eda, comp->side, mode, comp->num, &pin));
  if (pin < 0) return 0;
  for (int i = 0; i < comp->num_toeprints; i++)
    if (comp->toeprints[i].pin_num == pin) {
      *text = y ? coord(comp->toeprints[i].y, 1, 1) : coord(comp->toeprints[i].x, 1, 0);
      break;
    }
  return 0;
}

// Index list of the drill search, built on first use and reused.
gen_ind_list_struc drill_hits{};
// Set only after the construction succeeded, so a failed one is tried again. Later searches clear
// the list instead, which keeps hits of an earlier pin or layer out of the result.
bool drill_hits_built = false;

// Releases the layer numbers on whichever return pitch_drill_text takes.
struct drill_layers {
  int *ids = nullptr;
  int count = 0;
  ~drill_layers() {
    if (ids) gen__mem_free(ids, 1, __FILE__, __LINE__);
  }
};

// The nearest drill hole of through-drill layer lyr within radius of (x, y).
int nearest_drill(int lyr, int x, int y, int radius, double *best, dml_smd_drill_struc *drill) {
  // best and drill carry over between calls for the same pin: the caller runs through the layers
  // with the same pair, so the hole left at the end is the nearest of all layers.
  int cursor = -1;
  GEN_TRY(dml__fcb_lyr_create(lyr, 1, 1, &cursor));
  if (cursor == -1) return gen__log_internal("fcd != -1", __FILE__, __LINE__, INFO_ERR_INTERNAL);
  if (!drill_hits_built) {
    GEN_TRY(gen__sort_ind_list_construct(&drill_hits, 20, 20));
    drill_hits_built = true;
  } else {
    GEN_TRY(gen__sort_ind_list_clear(&drill_hits));
  }
  dml_fcg_request_struc req{};
  req.handle = cursor;
  req.selector = 6;
  req.dist = radius;
  req.x = x;
  req.y = y;
  GEN_TRY(dml__fcg_filter(cursor, &req, &drill_hits));
  mat_shape_struc point{};
  point.type = MAT_SHAPE_POINT;
  point.pnt.x = x;
  point.pnt.y = y;
  for (int k = 0; k < drill_hits.num; k++) {
    // flag starts at 1, so a hit counts only if the call sets it to 0.
    int f = -1, flag = 1;
    GEN_TRY(dml__fcg_get_info_by_fc(cursor, drill_hits.items[k], nullptr, &f, &flag, nullptr, nullptr, nullptr));
    if (flag != 0) continue;
    dml_feat_struc feat;
    std::memset(&feat, 0, sizeof feat);
    GEN_TRY(dml__f_get_fn(lyr, f, &feat, __FILE__, __LINE__));
    mat_shape_struc shape{};
    // The status is held back until the feature is freed; testing it at once would leave the
    // feature allocated on failure. The shape below is handled the same way.
    int s = dml__f_2mat_special(&feat, &shape);
    dml__f_free(&feat, 1);
    GEN_TRY(s);
    double dist = 0;
    // The distance is taken to the hole's shape, while its centre is what gets stored for the
    // pitch.
    s = mat__dist_dist(&point, &shape, &dist);
    mat_point_struc centre{0, 0};
    if (s == 0) s = mat__trans_shape_center(&shape, &centre);
    mat__shape_free(&shape);
    GEN_TRY(s);
    // best means nothing until a hole has been found, since the caller starts it at 0 and no
    // distance is below that; hence the test of found. At equal distance the earlier hole stays.
    if (!drill->found || dist < *best) {
      *best = dist;
      drill->found = 1;
      drill->x = centre.x;
      drill->y = centre.y;
    }
  }
  return 0;
}

// Drill pitch of a two- or three-pin through-hole component; "N/A" otherwise.
int pitch_drill_text(int eda, int mode, const comp_facts &facts, const comp_attr_nums &nums,
                     const dml_eda_comp_struc *comp, std::string *text) {
  *text = "N/A";
  // Matches the three entries of drills below. Here and at the other checks that do not apply, the
  // call succeeds and leaves "N/A".
  if (comp->num_toeprints != 2 && comp->num_toeprints != 3) return 0;
  if (nums.mount_type < 0) return 0;
  dml_eda_attr_block_struc block;
  // The mount type of this component in its own mode (a parts-library
  // component's number names another component among the design ones).
  GEN_TRY(dml__eda_get_attr_by_mode(eda, comp->side, mode, comp->num, nums.mount_type, &block));
  if (block.num < 1) return 0;
  char option[DML_ATR_STR_LEN + 1] = "";
  if (dml__atr_opt2str(eda, nums.mount_type, block.list[0].ival, option) != 0) return 0;
  if (!info_str_eq_nc(option, "THMT")) return 0;
  // Drill layers belong to the step, which is the parent of the EDA data.
  int step = -1;
  dml_prop_struc props[] = {{"parent", &step}};
  GEN_TRY(dml__data_getv(eda, props, 1));
  drill_layers layers;
  GEN_TRY(dml__lst_get_thru_drills(step, &layers.ids, &layers.count));
  dml_smd_drill_struc drills[3] = {};
  // Declared outside the loop, so it is the largest extent up to the current pin: boxes of 40, 60
  // and 50 give radii of 20, 30 and 30. A toeprint beyond the package's pins searches with the
  // extent reached so far.
  int extent = 0;
  for (int i = 0; i < comp->num_toeprints; i++) {
    if (facts.pkg && i < facts.pkg->num_pins) {
      mat_limits_struc box;
      GEN_TRY(pin_box(facts.pkg->pins[i], &box));
      extent = std::max({extent, box.xmax - box.xmin, box.ymax - box.ymin});
    }
    int radius = extent / 2;
    double best = 0;
    for (int l = 0; l < layers.count; l++)
      GEN_TRY(nearest_drill(layers.ids[l], comp->toeprints[i].x, comp->toeprints[i].y, radius, &best, &drills[i]));
    // One pin without a hole is enough to leave "N/A", as the pitch needs all of them.
    if (!drills[i].found) return 0;
  }
  int pitch = 0;
  GEN_TRY(dml__smd_calc_pitch(drills, comp->num_toeprints, 0, &pitch));
  *text = coord(pitch, 1, 2);
  return 0;
}

// Tells "no value" from an error: an attribute the job does not define, or one this component
// lacks, returns 0 with *has false and *value untouched. If the block has several values, the
// first is taken.
int attr_value(int eda, int mode, const dml_eda_comp_struc *comp, int attr, dml_eda_attr_struc *value, bool *has) {
  *has = false;
  if (attr < 0) return 0;
  dml_eda_attr_block_struc block;
  GEN_TRY(dml__eda_get_attr_by_mode(eda, comp->side, mode, comp->num, attr, &block));
  if (block.num < 1) return 0;
  *value = block.list[0];
  *has = true;
  return 0;
}

// The height is formatted in the units of the shared state. A component without the attribute
// gives an empty text.
int height_text(int eda, int mode, const comp_attr_nums &nums, const dml_eda_comp_struc *comp, std::string *text) {
  text->clear();
  dml_eda_attr_struc v{};
  bool has = false;
  GEN_TRY(attr_value(eda, mode, comp, nums.height, &v, &has));
  if (!has) return 0;
  dml_fatr_struc fa;
  fa.num = v.num;
  fa.ival = v.ival;
  static char value[DML_ATR_STR_LEN + 1];
  // The buffer is static, so the text of the component before would otherwise still be in it.
  value[0] = '\0';
  GEN_TRY(dml__fatr_get_strs_by_units(eda, &fa, state.units, nullptr, 0, value));
  *text = value;
  return 0;
}

// The stored value is only an index; its text belongs to the component layer, which therefore has
// to be read first. A component without a colour returns before that, so it needs no component
// layer. One with a colour but no layer is an error.
int color_text(int eda, int mode, const comp_attr_nums &nums, const dml_eda_comp_struc *comp, std::string *text) {
  text->clear();
  dml_eda_attr_struc v{};
  bool has = false;
  GEN_TRY(attr_value(eda, mode, comp, nums.color, &v, &has));
  if (!has) return 0;
  int layer = -1;
  GEN_TRY(info_comp_layer_read(eda, comp->side, mode, &layer));
  const char *t = nullptr;
  GEN_TRY(dml__fatr_ind2txt(layer, v.ival, &t));
  if (!t) return gen__log_internal("str", __FILE__, __LINE__, INFO_ERR_INTERNAL);
  *text = t;
  return 0;
}

// Joins the attributes as name=value pairs with commas: a=1 and b=2 are built as "a=1,b=2," and
// the last comma is then cut off. No attributes give an empty text.
int attributes_text(int eda, int mode, const dml_eda_comp_struc *comp, std::string *text) {
  text->clear();
  // A local copy, so that selecting both columns here does not alter the selection in the shared
  // table.
  param_def both[] = {comp_attribute_params[0], comp_attribute_params[1], INFO_PARAM_END};
  both[0].selected = both[1].selected = true;
  param_str *elements = nullptr;
  int count = 0;
  GEN_TRY(info_comp_attribute_run(eda, comp->side, mode, comp->num, both, false, &elements, &count));
  GEN_TRY(info_str_buf_reset(&state.list_text));
  int s = 0;
  for (int i = 0; s == 0 && i < count; i++)
    s = gen__str_add_sprintf(&state.list_text, "%s=%s,", info_pool_str(elements[i].slot[0]),
                             info_pool_str(elements[i].slot[1]));
  // Freed before the status is looked at, so a failed append does not leak the elements.
  info_free_elements(elements);
  GEN_TRY(s);
  if (state.list_text.len > 0) state.list_text.buf[--state.list_text.len] = '\0';
  *text = state.list_text.buf ? state.list_text.buf : "";
  return 0;
}

// Fills the facts in the order they depend on each other, and runs in full whichever field is
// wanted. An error in here therefore ends even a plain field such as the position.
int gather(int eda, int mode, const dml_eda_comp_struc *comp, comp_facts *f) {
  GEN_TRY(dml__eda_get(eda, &f->eda_rec));
  GEN_TRY(dml__eda_get_pkg_by_num(eda, comp->pkg_num, &f->pkg));
  // The bill-of-materials texts and package names belong to the design
  // components; a parts-library component has its own package only.
  if (mode == DML_EDA_MODE_RDK) {
    const char *name = dml__eda_name(eda, f->pkg->name);
    f->pkg_name = name ? name : "";
  } else {
    // With the bill of materials switched off has_bom stays 0, and its fields print a single
    // blank.
    if (dml__eda_use_bom_info()) {
      GEN_TRY(dml__eda_get_comp_ext_info(eda, comp->side, comp->num, &f->cpn, &f->ipn, &f->bom_pkg, &f->mpn,
                                         &f->vendor, nullptr, nullptr, &f->has_bom));
      if (f->has_bom) {
        int n = 0;
        GEN_TRY(dml__eda_get_comp_description(eda, comp->side, comp->num, NUM_DESCS, f->descs, &n));
        // Vendor and mpn select the part's descriptions, so they must have been fetched above. The
        // count n is not used: entries that are not filled stay null and print as a blank.
        GEN_TRY(dml__eda_get_comp_vmpn_description(eda, comp->side, comp->num, f->vendor, f->mpn, NUM_DESCS,
                                                   f->part_descs, &n));
      }
    }
    GEN_TRY(dml__eda_get_comp_pkg_name(eda, comp->side, comp->num, &f->pkg_name, &f->rdk_pkg_name));
  }
  f->serial_offset = serial_offset();
  return 0;
}

// A missing description is one blank, the same text bom_text gives for a component without
// bill-of-materials data.
const char *blank_if_null(const char *s) { return s ? s : " "; }

} // namespace

// ---- placed geometry ---------------------------------------------------------------------

int info_comp_geom_field_str(int eda, const dml_eda_comp_struc *comp, int field, char *text) {
  // Fields 7 and 8 are the centroid x and y, 9 and 10 the smallest and largest x, 11 and 12 the
  // smallest and largest y. text must have room for INFO_COORD_TEXT characters and is emptied
  // before the field is checked.
  GEN_CHECK(GEN_PTR_OK(comp) && GEN_PTR_OK(text), INFO_ERR_INTERNAL);
  text[0] = '\0';
  if (field < 7 || field > 12) return gen__log_internal("param & 0", __FILE__, __LINE__, INFO_ERR_INTERNAL);
  dml_eda_pkg_struc *pkg = nullptr;
  GEN_TRY(dml__eda_get_pkg_by_num(eda, comp->pkg_num, &pkg));
  mat_trans_struc trans;
  std::memset(&trans, 0, sizeof trans);
  GEN_TRY(dml__eda_comp_to_trans(comp, &trans));
  if (field == 7 || field == 8) {
    mat_point_struc point{0, 0};
    // The centroid comes out in package coordinates, and the transformation then moves it to where
    // the component is placed.
    GEN_TRY(dml__eda_calc_pkg_centroid(pkg, &point, -1));
    GEN_TRY(mat__trans_local2world_p(&point, &trans));
    return field == 7 ? info_coord_to_str_snapped(point.x, 1, text, 0) : info_coord_to_str_snapped(point.y, 1, text, 1);
  }
  mat_shape_struc shape{};
  // Works on a copy because the transformation changes the shape in place; the package's own
  // outline serves other components as well.
  if (pkg->outline) GEN_TRY(mat__shape_dup(pkg->outline, &shape));
  else GEN_TRY(dml__eda_get_tamix_default_package_outline(pkg, &shape));
  // The outline is placed first and measured afterwards. Turning a finished box instead would give
  // wrong limits: a circle of diameter 10 keeps a box 10 wide at 45 degrees, while its turned box
  // would be about 14 wide.
  int s = mat__trans_shape(&shape, &trans);
  mat_limits_struc box{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  if (s == 0) s = mat__trans_shape_limits(&shape, &box);
  mat__shape_free(&shape);   // a transformed contour is freed with it
  GEN_TRY(s);
  switch (field) {
  case 9: return info_coord_to_str_snapped(box.xmin, 1, text, 0);
  case 10: return info_coord_to_str_snapped(box.xmax, 1, text, 0);
  case 11: return info_coord_to_str_snapped(box.ymin, 1, text, 1);
  default: return info_coord_to_str_snapped(box.ymax, 1, text, 1);
  }
}

// ---- component type ----------------------------------------------------------------------

int info_comp_type_attr(int eda, int side, int mode, int *attr) {
  // Chooses one attribute for a whole side and mode, not per component. Once some component there
  // carries ".comp_type2", that attribute is used for all of them, and those without it show as
  // none.
  GEN_CHECK(GEN_PTR_OK(attr), INFO_ERR_INTERNAL);
  const comp_attr_nums &nums = attr_nums(eda);
  *attr = nums.comp_type;
  char name[DML_NAME_LEN + 1] = ".comp_type";
  int other = 0;
  GEN_TRY(dml__atr_get_comp_attr(eda, name, &other));
  // The call can replace the name in the buffer; if it then starts with '_', the first choice
  // stands and ".comp_type2" is not considered.
  if (name[0] == '_') return 0;
  if (nums.type2 < 0) return 0;
  // Whether some component of the side and mode carries ".comp_type2": the
  // job database answers it without a pass over the components.
  int found = 0;
  GEN_TRY(dml__eda_any_comp_attr_by_mode(eda, side, mode, nums.type2, &found));
  if (found) *attr = nums.type2;
  return 0;
}

// The "none" text is set first and survives each case without a usable option: attribute undefined
// or absent, not of the option type, index out of range, or option without a name. The web report
// writes it without angle brackets, which it uses for its own marks.
int info_comp_option_attr_str(int eda, int mode, int attr, const dml_eda_comp_struc *comp, std::string *text) {
  GEN_CHECK(GEN_PTR_OK(comp) && GEN_PTR_OK(text), INFO_ERR_INTERNAL);
  *text = state.output_method == INFO_WEB_REPORT ? "none" : "<none>";
  dml_eda_attr_struc v{};
  bool has = false;
  GEN_TRY(attr_value(eda, mode, comp, attr, &v, &has));
  if (!has) return 0;
  const atr_elem *def = nullptr;
  GEN_TRY(dml__atr_num2attr(eda, attr, &def));
  if (def && def->type == DML_ATR_OPTION && v.ival >= 0 && v.ival < def->num_options && def->options &&
      def->options[v.ival])
    *text = def->options[v.ival];
  return 0;
}

// ---- the fields ---------------------------------------------------------------------------

namespace {

// One component with what is gathered once for it.
struct comp_elem {
  int eda;
  int mode;
  const dml_eda_comp_struc *comp;
  // Refers to the cached entry of the job, so building an element copies no numbers.
  const comp_attr_nums &nums;
  comp_facts f;
};

// A field getter: fills text from e (the expression after the name is its status).
#define FIELD(fn, ...)                                            \
  int fn(const comp_elem &e, std::string *text) {                 \
    (void)e;                                                      \
    return (__VA_ARGS__);                                         \
  }
// A field getter of a text expression.
#define FIELD_TEXT(fn, ...) FIELD(fn, (*text = (__VA_ARGS__), 0))

// A component without a designator gives an empty text, not an error.
int refdes_text(const comp_elem &e, std::string *text) {
  const char *refdes = nullptr;
  GEN_TRY(dml__eda_get_comp_refdes(e.eda, e.comp, &refdes));
  *text = refdes ? refdes : "";
  return 0;
}

int part_text(const comp_elem &e, std::string *text) {
  const char *part = nullptr;
  GEN_TRY(dml__eda_get_comp_part_number_by_mode(e.eda, e.comp->side, e.comp->num, e.comp, e.mode, &part));
  *text = part ? part : "";
  return 0;
}

// The placed centroid (fields 7, 8) and outline limits (9 to 12).
int geom_text(const comp_elem &e, int field, std::string *text) {
  char buf[INFO_COORD_TEXT] = "";
  GEN_TRY(info_comp_geom_field_str(e.eda, e.comp, field, buf));
  *text = buf;
  return 0;
}

std::string rotation_text(double rotation) {
  char r[64];
  // Padded on the left to six characters: 90 gives " 90.00" and 270 gives "270.00".
  std::snprintf(r, sizeof r, "%6.2f", rotation);
  return r;
}

int pin_max_text(const comp_elem &e, std::string *text) {
  int extent = 0;
  // Converted with main_unit 0, unlike the positions and pitches of this component, which pass 1.
  GEN_TRY(pin_max_extent(e.f.pkg, &extent));
  *text = coord(extent, 0, 2);
  return 0;
}

int props_text(const comp_elem &e, std::string *text) {
  const char *props = nullptr;
  // The returned text lies in a buffer that the next call reuses, so it is copied straight away.
  // Only the component's own list is read, not that of its package.
  GEN_TRY(info_props_to_str(e.eda, &e.comp->props, &props));
  *text = props ? props : "";
  return 0;
}

int type_text(const comp_elem &e, std::string *text) {
  int attr = -1;
  // The attribute may come back as -1 when the job defines none; the next call then answers with
  // the "none" text.
  GEN_TRY(info_comp_type_attr(e.eda, e.comp->side, e.mode, &attr));
  return info_comp_option_attr_str(e.eda, e.mode, attr, e.comp, text);
}

// A bill-of-materials text: " " for a component without bill-of-materials data.
std::string bom_text(const comp_elem &e, const char *value) { return e.f.has_bom ? (value ? value : "") : " "; }

// The getters share one signature so that both tables can hold them. Those made with FIELD_TEXT
// report success whatever the text, those made with FIELD return the status of their helper. The
// numbers 7 to 12 passed to geom_text are the field codes of info_comp_geom_field_str.
FIELD_TEXT(get_serial, std::to_string(e.comp->num + e.f.serial_offset))
FIELD(get_refdes, refdes_text(e, text))
FIELD(get_part, part_text(e, text))
FIELD_TEXT(get_package, e.f.pkg_name ? e.f.pkg_name : "")
FIELD_TEXT(get_x, coord(e.comp->x, 1, 0))
FIELD_TEXT(get_y, coord(e.comp->y, 1, 1))
FIELD(get_centroid_x, geom_text(e, 7, text))
FIELD(get_centroid_y, geom_text(e, 8, text))
FIELD(get_limit_min_x, geom_text(e, 9, text))
FIELD(get_limit_max_x, geom_text(e, 10, text))
FIELD(get_limit_min_y, geom_text(e, 11, text))
FIELD(get_limit_max_y, geom_text(e, 12, text))
FIELD_TEXT(get_side, e.comp->side >= 0 && e.comp->side <= 3 ? comp_side_names[e.comp->side] : "")
FIELD_TEXT(get_rotation, rotation_text(e.comp->rotation))
FIELD_TEXT(get_mirror, std::to_string(e.comp->flags & DML_COMP_MIRROR ? 1 : 0))
FIELD_TEXT(get_npins, std::to_string(e.comp->num_toeprints))
FIELD(get_pin0_x, pin0_text(e.eda, e.mode, e.comp, false, text))
FIELD(get_pin0_y, pin0_text(e.eda, e.mode, e.comp, true, text))
FIELD(get_pin_max_diameter, pin_max_text(e, text))
FIELD(get_attributes, attributes_text(e.eda, e.mode, e.comp, text))
FIELD(get_properties, props_text(e, text))
FIELD_TEXT(get_pitch, coord(e.f.pkg->pitch, 1, 2))
FIELD(get_pitch_drill, pitch_drill_text(e.eda, e.mode, e.f, e.nums, e.comp, text))
FIELD(get_height, height_text(e.eda, e.mode, e.nums, e.comp, text))
FIELD(get_type, type_text(e, text))
FIELD(get_color, color_text(e.eda, e.mode, e.nums, e.comp, text))
FIELD_TEXT(get_cpn, bom_text(e, e.f.cpn))
FIELD_TEXT(get_ipn, bom_text(e, e.f.ipn))
FIELD_TEXT(get_mpn, bom_text(e, e.f.mpn))
FIELD_TEXT(get_vendor, bom_text(e, e.f.vendor))
FIELD_TEXT(get_bom_package, bom_text(e, e.f.bom_pkg))
FIELD_TEXT(get_rdk_package, e.f.rdk_pkg_name ? e.f.rdk_pkg_name : "")
// Descriptions 1 to 10 of the component and of its part.
template <int N> FIELD_TEXT(get_desc, blank_if_null(e.f.descs[N - 1]))
template <int N> FIELD_TEXT(get_part_desc, blank_if_null(e.f.part_descs[N - 1]))

// The value of one getter for the component of a comp path, into slot 0.
int comp_scalar(int eda, const char *path, int (*get)(const comp_elem &, std::string *), param_str *element) {
  GEN_CHECK(GEN_PTR_OK(element), INFO_ERR_INTERNAL);
  int side = 0, mode = 0, serial = -1;
  // Besides the 0-based serial this may change the side: a designator given without one is
  // searched on both, and the side it was found on is needed for the next call.
  GEN_TRY(info_comp_resolve(eda, path, &side, &mode, &serial));
  dml_eda_comp_struc *comp = nullptr;
  GEN_TRY(dml__eda_get_comp_by_mode(eda, side, mode, serial, &comp));
  GEN_CHECK(GEN_PTR_OK(comp), INFO_ERR_INTERNAL);
  // The facts start out empty here; gather must fill them before the getter runs.
  comp_elem e{eda, mode, comp, attr_nums(eda), {}};
  GEN_TRY(gather(eda, mode, comp, &e.f));
  std::string text;
  GEN_TRY(get(e, &text));
  GEN_TRY(info_pool_add_str(&element->slot[0], text.c_str()));
  return 0;
}

} // namespace

// The fields of the eda entity's COMP rows.
param_def eda_comp_params[] = {
#define P_FIELD(name, fn) INFO_PARAM_ST(name, comp_elem, fn(e, text))
    P_FIELD("part", get_part),
    P_FIELD("refdes", get_refdes),
    P_FIELD("package", get_package),
    P_FIELD("centroidx", get_centroid_x),
    P_FIELD("centroidy", get_centroid_y),
    P_FIELD("npins", get_npins),
    P_FIELD("pin0x", get_pin0_x),
    P_FIELD("pin0y", get_pin0_y),
    P_FIELD("side", get_side),
    P_FIELD("rotation", get_rotation),
    P_FIELD("mirror", get_mirror),
    P_FIELD("color", get_color),
    P_FIELD("serial", get_serial),
    P_FIELD("limitminx", get_limit_min_x),
    P_FIELD("limitmaxx", get_limit_max_x),
    P_FIELD("limitminy", get_limit_min_y),
    P_FIELD("limitmaxy", get_limit_max_y),
    P_FIELD("cpn", get_cpn),
    P_FIELD("ipn", get_ipn),
    P_FIELD("mpn", get_mpn),
    P_FIELD("vendor", get_vendor),
    P_FIELD("bompackage", get_bom_package),
    P_FIELD("rdkpackage", get_rdk_package),
    P_FIELD("pitch", get_pitch),
    P_FIELD("pitch_drill", get_pitch_drill),
    P_FIELD("height", get_height),
    P_FIELD("type", get_type),
    P_FIELD("originx", get_x),
    P_FIELD("originy", get_y),
    P_FIELD("pinMaxDiam", get_pin_max_diameter),
    P_FIELD("attributes", get_attributes),
    P_FIELD("properties", get_properties),
    P_FIELD("desc1", get_desc<1>),
    P_FIELD("desc2", get_desc<2>),
    P_FIELD("desc3", get_desc<3>),
    P_FIELD("desc4", get_desc<4>),
    P_FIELD("desc5", get_desc<5>),
    P_FIELD("desc6", get_desc<6>),
    P_FIELD("desc7", get_desc<7>),
    P_FIELD("desc8", get_desc<8>),
    P_FIELD("desc9", get_desc<9>),
    P_FIELD("desc10", get_desc<10>),
    P_FIELD("part_desc1", get_part_desc<1>),
    P_FIELD("part_desc2", get_part_desc<2>),
    P_FIELD("part_desc3", get_part_desc<3>),
    P_FIELD("part_desc4", get_part_desc<4>),
    P_FIELD("part_desc5", get_part_desc<5>),
    P_FIELD("part_desc6", get_part_desc<6>),
    P_FIELD("part_desc7", get_part_desc<7>),
    P_FIELD("part_desc8", get_part_desc<8>),
    P_FIELD("part_desc9", get_part_desc<9>),
    P_FIELD("part_desc10", get_part_desc<10>),
#undef P_FIELD
    INFO_PARAM_END};

namespace {
const option_def comp_properties_options[] = {{"pkg", 3}, {"comp", 2}, {nullptr, 0}};

// A scalar data type of the comp entity: the value of one field getter.
#define SCALAR(name, fn)                                                                                    \
  {name, 0, 0, nullptr, nullptr, nullptr,                                                                   \
   [](int eda, int, int, param_def *, const info_options_struc *, const char *path, param_str *element) -> int { \
     return comp_scalar(eda, path, fn, element);                                                            \
   },                                                                                                       \
   nullptr, nullptr}
} // namespace

// A SCALAR row wraps its getter in a captureless lambda, which converts to the plain function
// pointer the table needs. PIN, ATTRIBUTE and PROPERTIES return lists and bring their own column
// tables and handlers. Names differ from eda_comp_params even for the same getter: "X" here is
// "originx" there. The row of nulls marks the end and has to stay last.
data_def comp_defs[] = {
    SCALAR("SERIAL", get_serial),        SCALAR("REFDES", get_refdes),        SCALAR("PART", get_part),
    SCALAR("PACKAGE", get_package),      SCALAR("X", get_x),                  SCALAR("Y", get_y),
    SCALAR("CENTROIDX", get_centroid_x), SCALAR("CENTROIDY", get_centroid_y), SCALAR("LIMITMINX", get_limit_min_x),
    SCALAR("LIMITMAXX", get_limit_max_x), SCALAR("LIMITMINY", get_limit_min_y), SCALAR("LIMITMAXY", get_limit_max_y),
    SCALAR("SIDE", get_side),            SCALAR("ROTATION", get_rotation),    SCALAR("MIRROR", get_mirror),
    SCALAR("NPINS", get_npins),          SCALAR("PIN0X", get_pin0_x),         SCALAR("PIN0Y", get_pin0_y),
    SCALAR("PinMaxDiameter", get_pin_max_diameter),
    SCALAR("PITCH", get_pitch),          SCALAR("PITCH_DRILL", get_pitch_drill), SCALAR("HEIGHT", get_height),
    SCALAR("TYPE", get_type),            SCALAR("COLOR", get_color),          SCALAR("CPN", get_cpn),
    SCALAR("IPN", get_ipn),              SCALAR("MPN", get_mpn),              SCALAR("VENDOR", get_vendor),
    SCALAR("BOMPACKAGE", get_bom_package), SCALAR("RDKPACKAGE", get_rdk_package),
    {"PIN", 1, 0, comp_pin_params, nullptr, nullptr, nullptr, info_comp_pin_list, nullptr},
    {"ATTRIBUTE", 1, 0, comp_attribute_params, nullptr, nullptr, nullptr, info_comp_attribute_list, nullptr},
    {"PROPERTIES", 1, 0, comp_properties_params, comp_properties_options, nullptr, nullptr,
     info_comp_properties_list, nullptr},
    SCALAR("DESC1", get_desc<1>),        SCALAR("DESC2", get_desc<2>),        SCALAR("DESC3", get_desc<3>),
    SCALAR("DESC4", get_desc<4>),        SCALAR("DESC5", get_desc<5>),        SCALAR("DESC6", get_desc<6>),
    SCALAR("DESC7", get_desc<7>),        SCALAR("DESC8", get_desc<8>),        SCALAR("DESC9", get_desc<9>),
    SCALAR("DESC10", get_desc<10>),
    SCALAR("PART_DESC1", get_part_desc<1>), SCALAR("PART_DESC2", get_part_desc<2>),
    SCALAR("PART_DESC3", get_part_desc<3>), SCALAR("PART_DESC4", get_part_desc<4>),
    SCALAR("PART_DESC5", get_part_desc<5>), SCALAR("PART_DESC6", get_part_desc<6>),
    SCALAR("PART_DESC7", get_part_desc<7>), SCALAR("PART_DESC8", get_part_desc<8>),
    SCALAR("PART_DESC9", get_part_desc<9>), SCALAR("PART_DESC10", get_part_desc<10>),
    {nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};
// The end row is counted too, so adding a data type means raising 54 to 55, or the build stops
// here.
static_assert(sizeof(comp_defs) / sizeof(comp_defs[0]) == 54, "53 comp rows and the end row");

// Gathers the facts once and lets the selected fields of the row share them. params must be a
// table whose rows expect a comp_elem, such as eda_comp_params, because the element is handed on
// by its address. Unlike comp_scalar, it takes a component the caller has already fetched, and
// mode must be the one it was fetched with.
int info_comp_field_str(int eda, param_def *params, int mode, const dml_eda_comp_struc *comp, param_str *element) {
  GEN_CHECK(GEN_PTR_OK(params) && GEN_PTR_OK(comp) && GEN_PTR_OK(element), INFO_ERR_INTERNAL);
  comp_elem e{eda, mode, comp, attr_nums(eda), {}};
  GEN_TRY(gather(eda, mode, comp, &e.f));
  return info_put_params(params, &e, element);
}
