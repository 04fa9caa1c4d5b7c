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

#define COMP_CLASS 0x20000000
#define NUM_DESCS 10

const char *const comp_side_names[] = {"top", "bottom", "inner", "none"};

// Attribute numbers of a job (-1 when the job does not define one).
struct comp_attr_nums {
  int color = -1, height = -1, mount_type = -1, type2 = -1, comp_type = -1;
};
// Kept per job: another job of the process has its own numbering.
std::map<int, comp_attr_nums> attr_nums_by_job;

int attr_number(int eda, const char *name) {
  int number = -1;
  if (dml__atr_num(eda, name, COMP_CLASS, &number) != 0) return -1;
  return number;
}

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
  int has_bom = 0;
  const char *cpn = nullptr, *ipn = nullptr, *bom_pkg = nullptr, *mpn = nullptr, *vendor = nullptr;
  const char *descs[NUM_DESCS] = {};
  const char *part_descs[NUM_DESCS] = {};
  const char *pkg_name = "", *rdk_pkg_name = "";
  int serial_offset = 0;
};

int serial_offset() {
  char value[64] = "";
  int found = 0;
  if (gen__cfg_get("info_comp_serial_offset", value, sizeof value, &found) != 0 || !found) return 0;
  int number = 0, valid = 0;
  gen__str_get_int(value, &number, &valid);
  return valid && (number == 0 || number == 1) ? number : 0;
}

std::string coord(int value, int main_unit, int axis, bool snapped = false) {
  char text[INFO_COORD_TEXT] = "";
  int s = snapped ? info_coord_to_str_snapped(value, main_unit, text, axis) : info_coord_to_str(value, main_unit, text, axis);
  return s == 0 ? text : "";
}

// Box of a package pin: its shape's box, else the box the pin carries.
int pin_box(const dml_eda_pin_struc &pin, mat_limits_struc *box) {
  *box = {pin.xmin, pin.ymin, pin.xmax, pin.ymax};
  if (pin.shape) GEN_TRY(mat__trans_shape_limits(pin.shape, box));
  if (box->xmin > box->xmax || box->ymin > box->ymax) *box = {pin.x, pin.y, pin.x, pin.y};
  return 0;
}

int pin_max_extent(const dml_eda_pkg_struc *pkg, int *extent) {
  *extent = 0;
  for (int i = 0; pkg && i < pkg->num_pins; i++) {
    mat_limits_struc box;
    GEN_TRY(pin_box(pkg->pins[i], &box));
    *extent = std::max({*extent, box.xmax - box.xmin, box.ymax - box.ymin});
  }
  return 0;
}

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
bool drill_hits_built = false;

struct drill_layers {
  int *ids = nullptr;
  int count = 0;
  ~drill_layers() {
    if (ids) gen__mem_free(ids, 1, __FILE__, __LINE__);
  }
};

// The nearest drill hole of through-drill layer lyr within radius of (x, y).
int nearest_drill(int lyr, int x, int y, int radius, double *best, dml_smd_drill_struc *drill) {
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
    int f = -1, flag = 1;
    GEN_TRY(dml__fcg_get_info_by_fc(cursor, drill_hits.items[k], nullptr, &f, &flag, nullptr, nullptr, nullptr));
    if (flag != 0) continue;
    dml_feat_struc feat;
    std::memset(&feat, 0, sizeof feat);
    GEN_TRY(dml__f_get_fn(lyr, f, &feat, __FILE__, __LINE__));
    mat_shape_struc shape{};
    int s = dml__f_2mat_special(&feat, &shape);
    dml__f_free(&feat, 1);
    GEN_TRY(s);
    double dist = 0;
    s = mat__dist_dist(&point, &shape, &dist);
    mat_point_struc centre{0, 0};
    if (s == 0) s = mat__trans_shape_center(&shape, &centre);
    mat__shape_free(&shape);
    GEN_TRY(s);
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
  int step = -1;
  dml_prop_struc props[] = {{"parent", &step}};
  GEN_TRY(dml__data_getv(eda, props, 1));
  drill_layers layers;
  GEN_TRY(dml__lst_get_thru_drills(step, &layers.ids, &layers.count));
  dml_smd_drill_struc drills[3] = {};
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
    if (!drills[i].found) return 0;
  }
  int pitch = 0;
  GEN_TRY(dml__smd_calc_pitch(drills, comp->num_toeprints, 0, &pitch));
  *text = coord(pitch, 1, 2);
  return 0;
}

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
  value[0] = '\0';
  GEN_TRY(dml__fatr_get_strs_by_units(eda, &fa, state.units, nullptr, 0, value));
  *text = value;
  return 0;
}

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

int attributes_text(int eda, int mode, const dml_eda_comp_struc *comp, std::string *text) {
  text->clear();
  param_def both[] = {{"name", 0, true}, {"val", 1, true}, {nullptr, 0, false}};
  param_str *elements = nullptr;
  int count = 0;
  GEN_TRY(info_comp_attribute_run(eda, comp->side, mode, comp->num, both, false, &elements, &count));
  GEN_TRY(info_str_buf_reset(&state.list_text));
  int s = 0;
  for (int i = 0; s == 0 && i < count; i++)
    s = gen__str_add_sprintf(&state.list_text, "%s=%s,", info_pool_str(elements[i].slot[0]),
                             info_pool_str(elements[i].slot[1]));
  info_free_elements(elements);
  GEN_TRY(s);
  if (state.list_text.len > 0) state.list_text.buf[--state.list_text.len] = '\0';
  *text = state.list_text.buf ? state.list_text.buf : "";
  return 0;
}

int gather(int eda, int mode, const dml_eda_comp_struc *comp, comp_facts *f) {
  GEN_TRY(dml__eda_get(eda, &f->eda_rec));
  GEN_TRY(dml__eda_get_pkg_by_num(eda, comp->pkg_num, &f->pkg));
  // The bill-of-materials texts and package names belong to the design
  // components; a parts-library component has its own package only.
  if (mode == DML_EDA_MODE_RDK) {
    const char *name = dml__eda_name(eda, f->pkg->name);
    f->pkg_name = name ? name : "";
  } else {
    if (dml__eda_use_bom_info()) {
      GEN_TRY(dml__eda_get_comp_ext_info(eda, comp->side, comp->num, &f->cpn, &f->ipn, &f->bom_pkg, &f->mpn,
                                         &f->vendor, nullptr, nullptr, &f->has_bom));
      if (f->has_bom) {
        int n = 0;
        GEN_TRY(dml__eda_get_comp_description(eda, comp->side, comp->num, NUM_DESCS, f->descs, &n));
        GEN_TRY(dml__eda_get_comp_vmpn_description(eda, comp->side, comp->num, f->vendor, f->mpn, NUM_DESCS,
                                                   f->part_descs, &n));
      }
    }
    GEN_TRY(dml__eda_get_comp_pkg_name(eda, comp->side, comp->num, &f->pkg_name, &f->rdk_pkg_name));
  }
  f->serial_offset = serial_offset();
  return 0;
}

const char *blank_if_null(const char *s) { return s ? s : " "; }

} // namespace

// ---- placed geometry ---------------------------------------------------------------------

int info_comp_geom_field_str(int eda, const dml_eda_comp_struc *comp, int field, char *text) {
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
    GEN_TRY(dml__eda_calc_pkg_centroid(pkg, &point, -1));
    GEN_TRY(mat__trans_local2world_p(&point, &trans));
    return field == 7 ? info_coord_to_str_snapped(point.x, 1, text, 0) : info_coord_to_str_snapped(point.y, 1, text, 1);
  }
  mat_shape_struc shape{};
  if (pkg->outline) GEN_TRY(mat__shape_dup(pkg->outline, &shape));
  else GEN_TRY(dml__eda_get_tamix_default_package_outline(pkg, &shape));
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
  GEN_CHECK(GEN_PTR_OK(attr), INFO_ERR_INTERNAL);
  const comp_attr_nums &nums = attr_nums(eda);
  *attr = nums.comp_type;
  char name[DML_NAME_LEN + 1] = ".comp_type";
  int other = 0;
  GEN_TRY(dml__atr_get_comp_attr(eda, name, &other));
  if (name[0] == '_') return 0;
  if (nums.type2 < 0) return 0;
  // Whether some component of the side and mode carries ".comp_type2": the
  // job database answers it without a pass over the components.
  int found = 0;
  GEN_TRY(dml__eda_any_comp_attr_by_mode(eda, side, mode, nums.type2, &found));
  if (found) *attr = nums.type2;
  return 0;
}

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

// ---- the formatter -----------------------------------------------------------------------

int info_comp_field_str(int eda, param_def *params, int mode, const dml_eda_comp_struc *comp, param_str *element) {
  GEN_CHECK(GEN_PTR_OK(params) && GEN_PTR_OK(comp) && GEN_PTR_OK(element), INFO_ERR_INTERNAL);
  const comp_attr_nums &nums = attr_nums(eda);
  comp_facts f;
  GEN_TRY(gather(eda, mode, comp, &f));

  for (int ind = -1; info_next_param(params, &ind);) {
    int field = params[ind].udata;
    std::string text;
    char buf[INFO_COORD_TEXT] = "";
    switch (field) {
    case 1: text = std::to_string(comp->num + f.serial_offset); break;
    case 2: {
      const char *refdes = nullptr;
      GEN_TRY(dml__eda_get_comp_refdes(eda, comp, &refdes));
      text = refdes ? refdes : "";
      break;
    }
    case 3: {
      const char *part = nullptr;
      GEN_TRY(dml__eda_get_comp_part_number_by_mode(eda, comp->side, comp->num, comp, mode, &part));
      text = part ? part : "";
      break;
    }
    case 4: text = f.pkg_name ? f.pkg_name : ""; break;
    case 5: text = coord(comp->x, 1, 0); break;
    case 6: text = coord(comp->y, 1, 1); break;
    case 7: case 8: case 9: case 10: case 11: case 12:
      GEN_TRY(info_comp_geom_field_str(eda, comp, field, buf));
      text = buf;
      break;
    case 13: text = comp->side >= 0 && comp->side <= 3 ? comp_side_names[comp->side] : ""; break;
    case 14: {
      char r[64];
      std::snprintf(r, sizeof r, "%6.2f", comp->rotation);
      text = r;
      break;
    }
    case 15: text = std::to_string(comp->flags & DML_COMP_MIRROR ? 1 : 0); break;
    case 16: text = std::to_string(comp->num_toeprints); break;
    case 17: GEN_TRY(pin0_text(eda, mode, comp, false, &text)); break;
    case 18: GEN_TRY(pin0_text(eda, mode, comp, true, &text)); break;
    case 19: {
      int extent = 0;
      GEN_TRY(pin_max_extent(f.pkg, &extent));
      text = coord(extent, 0, 2);
      break;
    }
    case 20: GEN_TRY(attributes_text(eda, mode, comp, &text)); break;
    case 21: {
      const char *props = nullptr;
      GEN_TRY(info_props_to_str(eda, &comp->props, &props));
      text = props ? props : "";
      break;
    }
    case 22: text = coord(f.pkg->pitch, 1, 2); break;
    case 23: GEN_TRY(pitch_drill_text(eda, mode, f, nums, comp, &text)); break;
    case 24: GEN_TRY(height_text(eda, mode, nums, comp, &text)); break;
    case 25: {
      int attr = -1;
      GEN_TRY(info_comp_type_attr(eda, comp->side, mode, &attr));
      GEN_TRY(info_comp_option_attr_str(eda, mode, attr, comp, &text));
      break;
    }
    case 26: GEN_TRY(color_text(eda, mode, nums, comp, &text)); break;
    case 27: text = f.has_bom ? (f.cpn ? f.cpn : "") : " "; break;
    case 28: text = f.has_bom ? (f.ipn ? f.ipn : "") : " "; break;
    case 29: text = f.has_bom ? (f.mpn ? f.mpn : "") : " "; break;
    case 30: text = f.has_bom ? (f.vendor ? f.vendor : "") : " "; break;
    case 31: text = f.has_bom ? (f.bom_pkg ? f.bom_pkg : "") : " "; break;
    case 32: text = f.rdk_pkg_name ? f.rdk_pkg_name : ""; break;
    default:
      if (field >= 33 && field <= 42) text = blank_if_null(f.descs[field - 33]);
      else if (field >= 43 && field <= 52) text = blank_if_null(f.part_descs[field - 43]);
      else return gen__log_internal("udata & 0", __FILE__, __LINE__, INFO_ERR_INTERNAL);
    }
    GEN_TRY(info_pool_add_str(&element->slot[ind], text.c_str()));
  }
  return 0;
}
