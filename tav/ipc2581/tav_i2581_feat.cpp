// IPC-2581 reader: layer features. LayerFeature and its Sets, pads, fiducials, board
// marks, holes, slots, lines, arcs, outlines, polylines, contours and primitives in
// Features, the pads and holes of PadStacks, the one adding routine that gives a
// feature its fixed attributes, its net and subnet, and the debug drawing of cutouts.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "dml/dml.h"
#include "dml/dml_eda.h"
#include "gen/gen.h"
#include "ipc2581/tav_i2581_int.h"

namespace {

// Tested separately on x and y, inclusively and in database units: 100 off on both axes still
// joins, 101 on either starts a new trace.
constexpr int kTraceGap = 100;         // arcs whose start lies this close to the last end share a trace
// The comparison is strict, so a measure of exactly 0.01 leaves the slot as a contour feature.
constexpr double kOvalMeasure = 0.01;  // oval-test measure below which a slot is a line

// Set by i2581_start_hole and read by i2581_end_hole, so it has to survive the elements between
// the two handlers.
int hole_diameter = 0;                 // symbol of the hole being read, database units

// Ties an attribute handle to the field that gets its number, both as pointers to member, so that
// one loop in read_coords serves lines and arcs.
struct coord_row {
  int i2581_attr_buf_struc::*slot;
  double i2581_line_struc::*value;
  const char *message;
};
// The number of rows is passed by hand: i2581_start_line gives 4 and has to change with this
// table.
const coord_row line_coords[] = {
    {&i2581_attr_buf_struc::x, &i2581_line_struc::xs, GEN_MSG("tav_i2581", 7881, "Illegal line x start")},
    {&i2581_attr_buf_struc::y, &i2581_line_struc::ys, GEN_MSG("tav_i2581", 7888, "Illegal line y start")},
    {&i2581_attr_buf_struc::end_x, &i2581_line_struc::xe, GEN_MSG("tav_i2581", 7895, "Illegal line x end")},
    {&i2581_attr_buf_struc::end_y, &i2581_line_struc::ye, GEN_MSG("tav_i2581", 7902, "Illegal line y end")},
};
// Start, end, then centre; i2581_start_arc passes the count 6, which has to follow a change here.
const coord_row arc_coords[] = {
    {&i2581_attr_buf_struc::x, &i2581_line_struc::xs, GEN_MSG("tav_i2581", 7952, "Illegal arc x start")},
    {&i2581_attr_buf_struc::y, &i2581_line_struc::ys, GEN_MSG("tav_i2581", 7959, "Illegal arc y start")},
    {&i2581_attr_buf_struc::end_x, &i2581_line_struc::xe, GEN_MSG("tav_i2581", 7966, "Illegal arc x end")},
    {&i2581_attr_buf_struc::end_y, &i2581_line_struc::ye, GEN_MSG("tav_i2581", 7973, "Illegal arc y end")},
    {&i2581_attr_buf_struc::center_x, &i2581_line_struc::xc, GEN_MSG("tav_i2581", 7980, "Illegal arc x center")},
    {&i2581_attr_buf_struc::center_y, &i2581_line_struc::yc, GEN_MSG("tav_i2581", 7987, "Illegal arc y center")},
};

// Logs the message and gives I2581_ERR_INPUT, so a caller can return the result directly. The text
// is an argument to "%s", so a percent sign in it is not taken as a format.
int input_error(const char *message) {
  gen__log_write_severity("ERROR", "%s", gen__nls_nlst(message));
  return I2581_ERR_INPUT;
}

// A number attribute that must be valid; message otherwise.
int read_number(int handle, const char *message, double *value) {
  int valid = 0;
  GEN_TRY(i2581_read_attr_double(handle, value, &valid));
  // An infinity or NaN is refused even when the reader counts it as valid, so the conversions to
  // database units start from finite numbers.
  if (!valid || !std::isfinite(*value)) return input_error(message);
  return 0;
}

// Reads the rows in order and stops at the first bad one with that row's own message; fields
// filled before it keep their new values. The results stay in document units.
int read_coords(const coord_row *rows, int n) {
  for (int i = 0; i < n; i++)
    GEN_TRY(read_number(global_state.attr_buf.*rows[i].slot, rows[i].message, &(global_state.line.*rows[i].value)));
  return 0;
}

// A length in document units into database units.
int to_db(double v, const char *name, int *db) { return i2581_to_db(v, name, db); }

// A coordinate with the x or y offset of location added, checked against the int range.
int offset_db(double v, int offset, const char *name, int *db) {
  int d = 0;
  GEN_TRY(to_db(v, name, &d));
  // Added in 64 bits so that an overflow is seen rather than wrapped: 2,000,000,000 plus an offset
  // of 200,000,000 is 2,200,000,000 and is refused below.
  long long sum = static_cast<long long>(d) + offset;
  if (sum > 2147483647LL || sum < -2147483647LL) {
    // No attribute handle is at hand here, so a descriptor with just the name and type is made up
    // for the message.
    i2581_typed_attr_struc attr{};
    attr.name = name;
    attr.type = I2581_VAL_DOUBLE;
    return i2581_report_invalid_attr(&attr);
  }
  *db = static_cast<int>(sum);
  return 0;
}

// platingStatus: NONPLATED 1, VIA 2, anything else 0.
int plating(int handle) {
  // The result goes to drill_type, where -1 means no drill attribute. A missing or unreadable
  // status therefore still marks the hole, with 0.
  char *text = nullptr;
  if (i2581_get_attr_str(handle, &text) != 0 || !text) return 0;
  if (gen__str_cmp_nc(text, "NONPLATED") == 0) return 1;
  if (gen__str_cmp_nc(text, "VIA") == 0) return 2;
  return 0;
}

// Zeroed flags mean no turn, mirror or scale: i2581_apply_xform looks at the zero scale factors
// only when the scale flag is set.
void clear_transforms() {
  std::memset(&global_state.location, 0, sizeof global_state.location);
  std::memset(&global_state.xform, 0, sizeof global_state.xform);
  std::memset(&global_state.shape_xform, 0, sizeof global_state.shape_xform);
}

// The text is an owned copy and has to be freed before the memset wipes the pointer to it. The
// other slots are plain handles.
void clear_attr_buf() {
  gen__mem_free(global_state.attr_buf.text, 1, __FILE__, __LINE__);
  std::memset(&global_state.attr_buf, 0, sizeof global_state.attr_buf);
}

// Frees what the steps own but keeps the step array and its capacity for the next polygon. The
// count of 0 keeps the same shapes from being freed twice.
void free_poly_steps() {
  i2581_poly_struc *p = &global_state.poly;
  for (int i = 0; i < p->num_steps; i++) mat__shape_free(&p->poly_steps[i]);
  p->num_steps = 0;
}

// The subnet of a pad's component pin, and the net it belongs to; *found 0 when the
// pin has no toeprint subnet.
int pin_subnet(int *net, int *subnet, int *found) {
  i2581_local_state_struc *ls = global_state.local_state;
  // Room for "T " (2), a pin key of up to 128 characters and the terminator: 131 of 132 bytes.
  char key[I2581_PADPIN_LEN + 4];
  std::snprintf(key, sizeof key, "T %s", global_state.padpin);
  GEN_TRY(gen__sort_tfind(ls->subnets, key, subnet, found));
  // Without a subnet *net is left as the caller set it, so *found has to be tested first.
  if (!*found) return 0;
  int net_found = 0;
  *net = -1;
  GEN_TRY(gen__sort_tfind(ls->net_pins, global_state.padpin, net, &net_found));
  // A pin that has a subnet but no entry in net_pins falls back to the Set's net, which may itself
  // be -1.
  if (!net_found) *net = global_state.set_net;
  return 0;
}

// Net id of "$none$" in the step, -1 when it has not been made.
int none_net() {
  // A failed lookup also counts as not made. The caller compares the result only with a pin net
  // other than -1, so -1 cannot match by accident.
  int id = -1, found = 0;
  if (gen__sort_tfind(global_state.local_state->nets, "$none$", &id, &found) != 0 || !found) return -1;
  return id;
}

// The mark joins the Set's attribute list, so it has to be added before the pad, and it stays
// there for later features until i2581_end_set frees the list.
int add_mark(const char *mark) {
  return i2581_attr_list_add(&global_state.set_attrs, ".board_mark", mark);
}

} // namespace

// ============================================================================================
// Adding features
// ============================================================================================

int i2581_add_feature(int target, dml_feat_struc *f) {
  GEN_CHECK(GEN_PTR_OK(f), I2581_ERR_INTERNAL);
  if (target == -1) return i2581_add_layer_feature(f);
  int s = target > 0 ? dml__f_add(target, f, nullptr, 0) : I2581_ERR_INTERNAL;
  // The record is released whether or not the add worked, and also for a bad target, which is
  // reported afterwards. The caller must not free it or use its contour again.
  dml__f_free(f, 1);
  if (target <= 0) return gen__log_internal("target > 0", __FILE__, __LINE__, I2581_ERR_INTERNAL);
  return s;
}

// The feature goes in first, because its attributes, its subnet link and the Set's attributes all
// address it by the index that the add returns. A failure in a later stage is returned with the
// feature already in the layer.
int i2581_add_layer_feature(dml_feat_struc *f) {
  GEN_CHECK(GEN_PTR_OK(f), I2581_ERR_INTERNAL);
  i2581_local_state_struc *ls = global_state.local_state;
  GEN_CHECK(GEN_PTR_OK(ls), I2581_ERR_INTERNAL);
  int lyr = ls->lyrid;
  // i2581_start_layer_feature sets -1 before it opens a layer, so a layer that could not be opened
  // ends here and not in the previous layer.
  if (lyr == -1) {
    dml__f_free(f, 1);
    gen__log_write_severity("ERROR", GEN_MSG("tav_i2581", 9176, "Error: Layer is not defined for feature"));
    return I2581_ERR_INPUT;
  }
  int fid = -1;
  int s = dml__f_add(lyr, f, &fid, 0);
  if (s) {
    dml__f_free(f, 1);
    return gen__log_status_check(s, __FILE__, __LINE__);
  }
  // Outside a Step there is no EDA data to hold nets, so the attributes and the subnet link are
  // left out too.
  if (ls->edaid < 1) {   // a user symbol being drawn
    dml__f_free(f, 1);
    return 0;
  }
  // From here on the record only describes the feature; its contour is not needed.
  struct feature_guard {
    // The GEN_TRY lines below can leave the function at many points; the destructor releases the
    // record on each of them. It runs at scope exit, so the fields of f can still be read until
    // then.
    dml_feat_struc *f;
    ~feature_guard() { dml__f_free(f, 1); }
  } guard{f};

  // Pad usage, drill and geometry are the three possible entries; a fourth kind needs a larger
  // array. A hole with drill_type 1, no usage and no geometry fills one.
  dml_fatr_struc pairs[3];
  int npairs = 0;
  bool pad = f->flags.type == DML_F_TYPE_PAD;
  if (pad && global_state.set_pad_usage != -1) pairs[npairs++] = {i2581_atr_pad_usage, {global_state.set_pad_usage}};
  if (pad && global_state.drill_type != -1) pairs[npairs++] = {i2581_atr_drill, {global_state.drill_type}};
  if (global_state.geometry[0]) {
    int index = 0;
    // The geometry name is stored as an index into the layer's attribute texts, so it has to be
    // looked up for the layer that holds the feature.
    GEN_TRY(dml__fatr_txt2ind(lyr, global_state.geometry, &index));
    pairs[npairs++] = {i2581_atr_geometry, {index}};
    // The name describes one feature; left in place it would also mark the next one added.
    global_state.geometry[0] = '\0';
  }
  if (npairs > 0) GEN_TRY(dml__fatr_set_valid_f(lyr, pairs, npairs, fid, 0, 0));

  // With no nets in the EDA data, no subnet is made by feature type and nothing is linked below.
  int num_nets = 0;
  GEN_TRY(dml__eda_get_num_nets(ls->edaid, &num_nets));

  int net = global_state.set_net, subnet = -1;
  bool has_subnet = false, use_pin = false;
  int waiting = 0;
  // Has to come before pin_subnet: the claim can give the pin the Set's net, and pin_subnet then
  // looks that net up. A pin still waiting for a net is treated below like a feature without a
  // pin.
  if (global_state.padpin[0]) GEN_TRY(i2581_claim_pad_pin(global_state.padpin, global_state.set_net, &waiting));
  if (global_state.padpin[0] && !waiting) {
    int found = 0, pin_net = -1;
    GEN_TRY(pin_subnet(&pin_net, &subnet, &found));
    if (!found) {
      // Logged but not returned: the import goes on and the pad gets a subnet by its type instead.
      gen__log_write_severity("ERROR", GEN_MSG("tav_i2581", 9232, "Error: PIN - no component pin %s"), global_state.padpin);
    } else if (pin_net != -1 && pin_net == none_net() && global_state.set_net != -1 && global_state.set_net != pin_net) {
      // The document names no net for the pin (no LogicalNet); the Set's net holds.
    } else {
      // Keeps the choice by feature type below from replacing the pin's toeprint subnet.
      use_pin = true;
      has_subnet = true;
      if (pin_net != -1) net = pin_net;   // the toeprint subnet lives in its pin's net
    }
  }
  // Without a pin the feature type picks the subnet kind: lines and arcs a trace, pads a via,
  // surfaces a plane.
  if (!use_pin && num_nets > 0) {
    int kind = -1;
    switch (f->flags.type) {
    case DML_F_TYPE_LINE:
    case DML_F_TYPE_ARC: kind = EDA_SUBNET_TRACE; break;
    case DML_F_TYPE_PAD: kind = EDA_SUBNET_VIA; break;
    case DML_F_TYPE_SURFACE: kind = EDA_SUBNET_PLANE; break;
    default: return gen__log_internal("feature type is line, pad, surface or arc", __FILE__, __LINE__, I2581_ERR_INTERNAL);
    }
    GEN_TRY(i2581_get_subnet(global_state.set_net, kind, 0, 0, nullptr, 0, f->x, f->y, &subnet, nullptr));
    has_subnet = true;
  }

  int eda_lyr = -1, found = 0;
  GEN_TRY(dml__eda_get_lyr_num(ls->edaid, lyr, &eda_lyr));
  lst_elem elem;
  std::memset(&elem, 0, sizeof elem);
  // The matrix row supplies the layer's type and polarity. A layer without a row leaves found at
  // 0, and its features are linked as copper.
  GEN_TRY(dml__lst_lyrid2struc(lyr, &elem, &found));
  // The Set must name a net even when the pin supplied its own; a feature of a Set without a net
  // is not linked.
  if (global_state.set_net != -1 && has_subnet && num_nets > 0) {
    // Drill is tested first, so a drill layer is linked as a drill even if its polarity is
    // negative.
    int type = found && elem.u.lyr.type == DML_LYR_DRILL ? DML_EDA_FID_DRILL
               : found && elem.u.lyr.polarity == 1     ? DML_EDA_FID_NEGATIVE
                                                       : DML_EDA_FID_COPPER;
    // Takes net and not set_net, since the subnet number counts within the net that owns it, which
    // may be the pin's.
    GEN_TRY(dml__eda_add_subnet_fid(ls->edaid, net, subnet, eda_lyr, fid, type));
  }
  // Remembered for i2581_end_arc, which compares the layer and set_net to see whether an arc
  // continues the last trace.
  ls->last_lyrid = lyr;
  ls->last_net = global_state.set_net;
  // Pads and surfaces leave the last end alone, so a pad placed between two arcs of the same layer
  // and net does not split their trace.
  if (f->flags.type == DML_F_TYPE_LINE || f->flags.type == DML_F_TYPE_ARC) {
    ls->last_end_x = f->xe;
    ls->last_end_y = f->ye;
  }
  if (global_state.set_attrs.num > 0)
    GEN_TRY(i2581_set_attrs(lyr, fid, &global_state.set_attrs, 0x40000000, "feature"));
  return 0;
}

// Uses the flags, scale factors and rotation but not the offsets x and y, so the caller places the
// feature afterwards, as i2581_add_pad does.
int i2581_apply_xform(const i2581_xform_struc *x, dml_feat_struc *f) {
  GEN_CHECK(GEN_PTR_OK(x) && GEN_PTR_OK(f), I2581_ERR_INTERNAL);
  dml_f_trans_struc t;
  std::memset(&t, 0, sizeof t);
  // The rotation flag is held back here and set again below only when the transform itself can do
  // the turn.
  t.flags = x->flags & (I2581_XF_MIRROR | I2581_XF_SCALE);
  t.xscale = x->xscale;
  t.yscale = x->yscale;
  // A free angle is turned after the mirror and scale, as a quarter turn is by the
  // transform: mirror first, then turn.
  bool free_turn = false;
  if ((x->flags & I2581_XF_ROT) && x->rotation != 0) {
    mat_trans_struc m;
    std::memset(&m, 0, sizeof m);
    GEN_TRY(mat__trans_set_angle(&m, x->rotation));
    // A rot of -1 marks an angle that is no quarter turn. So 90 degrees goes into t with the
    // mirror and scale, while 45 is left for dml__f_rotate_any after them.
    if (m.rot == -1) {
      free_turn = true;
    } else {
      t.flags |= I2581_XF_ROT;
      t.angle = x->rotation;
    }
  }
  // A symbol that is not from the library holds its size in sym, so the scaled value has to fit an
  // int: 1,000,000 scaled by 3000 is refused. For a library symbol sym is no size and is not
  // checked. The negated comparison also refuses a NaN.
  if ((t.flags & I2581_XF_SCALE) && f->flags.sym_type != DML_F_SYM_LIB &&
      !(std::fabs(f->sym * t.xscale) < 2147483647.0)) {   // the scaled size must fit the database
    i2581_typed_attr_struc attr{};
    attr.name = "scale";
    attr.type = I2581_VAL_DOUBLE;
    return i2581_report_invalid_attr(&attr);
  }
  if (t.flags) GEN_TRY(dml__f_f_trans(f, &t));
  if (free_turn) GEN_TRY(dml__f_rotate_any(f, x->rotation, global_state.local_state->edaid));
  return 0;
}

// ============================================================================================
// Layers and Sets
// ============================================================================================

int i2581_open_layer(char *name) {
  GEN_TRY(i2581_check_entity_name(name));
  i2581_local_state_struc *ls = global_state.local_state;
  int exists = 0, id = -1;
  GEN_TRY(dml__data_exists(DML_ENT_TYPE_LYR, name, ls->stpid, 0, &exists, &id));
  if (!exists || id <= 0) GEN_TRY(dml__data_open(DML_ENT_TYPE_LYR, name, ls->stpid, 0, &id));
  // From here on features added with target -1 go to this layer, until another is opened or a
  // LayerFeature starts.
  ls->lyrid = id;
  return dml__data_change_create(id);
}

namespace {
// The Set's componentRef: its holes are that component's pin holes. Read by the
// attribute handler before the Set's start; cleared at its end and at every
// LayerFeature (a walk that failed inside a Set leaves none behind).
std::string set_component;

// Layer references without a Layer, warned of once per translation.
std::set<std::string> undefined_layers;

// Opens the layer that a reference means (a prefixed reference the layer's own
// name); a reference that names no Layer of the document is warned of once and
// opened as it stands.
int open_layer_of_ref(char *ref) {
  // A record whose name differs from the reference is opened by its own name: a reference
  // "abc:top" that matches the record "top" opens "top" and makes no second layer.
  const i2581_layer_struc *l = i2581_find_layer(ref);
  if (l && gen__str_cmp_nc(l->data.name, ref) != 0) {
    // i2581_open_layer takes a writable name, so it gets a copy and not the constant record's own
    // text. The terminator is set by hand for a name that fills all 64 characters.
    char name[I2581_NAME_LEN + 1];
    gen__str_ncpy(name, l->data.name, I2581_NAME_LEN);
    name[I2581_NAME_LEN] = '\0';
    return i2581_open_layer(name);
  }
  // insert reports true only for a new name, which gives one warning per reference. Names are
  // compared exactly, so two spellings of one name warn separately.
  if (!l && undefined_layers.insert(ref).second)
    gen__log_write_severity("WARNING",
                            GEN_MSG("tav_i2581", 9425, "Layer %s is not defined by a Layer of the document: its "
                                                       "features go to a layer without a matrix row"),
                            ref);
  return i2581_open_layer(ref);
}
} // namespace

// Without this call a second translation in the same process would stay silent about references
// that the first one warned of.
void i2581_forget_undefined_layers(void) { undefined_layers.clear(); }

int i2581_start_layer_feature(void) {
  // These resets matter after a walk that broke off inside a Set, since its end handler did not
  // run to put the values back.
  set_component.clear();
  global_state.set_pad_usage = -1;
  global_state.drill_type = -1;
  global_state.set_net = -1;
  global_state.padpin[0] = '\0';
  global_state.geometry[0] = '\0';
  i2581_local_state_struc *ls = global_state.local_state;
  // Component subnets are built once, at the first LayerFeature after they become due, so that
  // they are there when a pad asks pin_subnet for one. The flag drops before the loop, so a
  // failure does not start the work again.
  if (global_state.toeprints_pending) {
    global_state.toeprints_pending = 0;
    for (int i = 0; i < ls->num_comps; i++) GEN_TRY(i2581_build_comp_subnets(i));
  }
  char *name = nullptr;
  GEN_TRY(i2581_get_attr_str(global_state.attr_buf.name, &name));
  if (!name) return i2581_missing_attrs("LayerFeature");
  if (i2581_debug) gen__log_write_severity("NONE", "Starting layerfeature %s", name);
  // Cleared before the open so that a failure cannot leave the previous LayerFeature's layer
  // current.
  ls->lyrid = -1;
  return open_layer_of_ref(name);
}

int i2581_attr_set_polarity(int handle) {
  i2581_typed_attr_struc *attr = &global_state.attr;
  GEN_TRY(i2581_attr_init(attr, I2581_VAL_OPTION, "polarity", handle));
  GEN_TRY(i2581_attr_read_typed(attr));
  if (attr->value.i == I2581_KW_POSITIVE) {
    global_state.set_polarity = 0;
  } else if (attr->value.i == I2581_KW_NEGATIVE) {
    global_state.set_polarity = 1;
  } else {
    // A keyword known elsewhere is still wrong here: TOP, for instance, is neither of the two
    // polarities and is refused.
    return i2581_report_invalid_attr(attr);
  }
  return 0;
}

// Clears only the transforms. The Set's attributes have been read by now, so resetting the
// polarity, net or component here would lose them.
int i2581_start_set(void) {
  clear_transforms();
  return 0;
}


int i2581_attr_set_component(int handle) {
  char *text = nullptr;
  GEN_TRY(i2581_get_attr_str(handle, &text));
  // Kept as a copy for the holes that follow. A missing text gives the empty string, which turns
  // off the pin search in i2581_end_hole.
  set_component = text ? text : "";
  return 0;
}

// Puts the defaults back, as a Set that omits an attribute does not run its handler: without the
// reset a Set with no polarity would inherit a negative one.
int i2581_end_set(void) {
  set_component.clear();
  global_state.set_polarity = 0;
  global_state.set_pad_usage = -1;
  global_state.set_net = -1;
  return i2581_attr_list_free(&global_state.set_attrs, 0);
}

int i2581_start_set_attr(void) {
  const i2581_attr_buf_struc &b = global_state.attr_buf;
  // An attribute without both a name and a value is skipped without a message.
  if (b.slot8 <= 0 || b.slot9 <= 0) return 0;
  char *name = nullptr, *value = nullptr;
  GEN_TRY(i2581_get_attr_str(b.slot8, &name));
  GEN_TRY(i2581_get_attr_str(b.slot9, &value));
  return i2581_attr_list_add(&global_state.set_attrs, name, value);
}

// ============================================================================================
// Pads, fiducials and marks
// ============================================================================================

int i2581_start_pad(void) {
  // Handles left by earlier elements must not pass for this pad's. With the transforms cleared as
  // well, a pad without a Location lies at the origin, unturned.
  clear_attr_buf();
  clear_transforms();
  return 0;
}

int i2581_start_pad_location(void) {
  const i2581_attr_buf_struc &b = global_state.attr_buf;
  double x = 0, y = 0;
  // A missing coordinate counts as 0. Both are read before the old location is wiped, so text that
  // is no number leaves that location unchanged.
  GEN_TRY(i2581_read_coord(b.x, "x", &x, nullptr));
  GEN_TRY(i2581_read_coord(b.y, "y", &y, nullptr));
  std::memset(&global_state.location, 0, sizeof global_state.location);
  GEN_TRY(to_db(x, "x", &global_state.location.x));
  GEN_TRY(to_db(y, "y", &global_state.location.y));
  return 0;
}

// The common last step for pads, fiducials, marks, primitives, references and pad stack pads:
// resolves the pending symbol, transforms it at the origin, places it and adds it to the current
// layer.
int i2581_add_pad(void) {
  dml_fsym_ref_struc ref{0, 0};
  GEN_TRY(i2581_resolve_primitive_ref(&ref, nullptr));
  dml_feat_struc f;
  std::memset(&f, 0, sizeof f);
  f.flags.type = DML_F_TYPE_PAD;
  f.flags.sym_type = static_cast<unsigned>(ref.sym_type) & 3u;
  f.sym = ref.sym;
  f.flags.polarity = global_state.set_polarity ? 1 : 0;
  f.ind = -1;
  // Has to run while x and y are still 0. Applied after the placement, a quarter turn would swing
  // a pad at (1000, 0) about the origin onto the y axis.
  GEN_TRY(i2581_apply_xform(&global_state.xform, &f));
  f.x = global_state.location.x;
  f.y = global_state.location.y;
  int s = i2581_add_feature(-1, &f);
  // A pin reference holds for one pad. It is cleared on failure too, so that the next pad does not
  // claim the same pin.
  global_state.padpin[0] = '\0';
  return s;
}

int i2581_add_mark_pad(void) { return i2581_add_pad(); }

int i2581_end_global_fiducial(void) {
  // Set before the pad is added, because i2581_add_layer_feature turns it into the pad usage
  // attribute. It holds until another handler changes it, at the latest i2581_end_set.
  global_state.set_pad_usage = 2;
  return i2581_add_mark_pad();
}

int i2581_end_local_fiducial(void) {
  global_state.set_pad_usage = 3;
  return i2581_add_mark_pad();
}

int i2581_end_bad_board_mark(void) {
  GEN_TRY(add_mark("bbm"));
  return i2581_add_mark_pad();
}

int i2581_end_good_panel_mark(void) {
  GEN_TRY(add_mark("gpm"));
  return i2581_add_mark_pad();
}

// ============================================================================================
// Holes and slots
// ============================================================================================

int i2581_start_hole(void) {
  const i2581_attr_buf_struc &b = global_state.attr_buf;
  // A usage or pin key left by an earlier pad would otherwise be written onto this hole.
  global_state.set_pad_usage = -1;
  global_state.padpin[0] = '\0';
  double d = 0, tol = 0, x = 0, y = 0;
  GEN_TRY(read_number(b.slot2, GEN_MSG("tav_i2581", 8312, "Illegal hole diameter"), &d));
  global_state.drill_type = plating(b.slot3);
  // Both tolerances must be present and valid numbers, but their values are not kept: the second
  // overwrites the first in tol.
  GEN_TRY(read_number(b.slot4, GEN_MSG("tav_i2581", 8330, "Illegal hole plusTol"), &tol));
  GEN_TRY(read_number(b.slot5, GEN_MSG("tav_i2581", 8337, "Illegal hole minusTol"), &tol));
  GEN_TRY(read_number(b.x, GEN_MSG("tav_i2581", 8344, "Illegal hole x point"), &x));
  GEN_TRY(read_number(b.y, GEN_MSG("tav_i2581", 8351, "Illegal hole y point"), &y));
  GEN_TRY(to_db(d, "diameter", &hole_diameter));
  // A negative diameter gets the same message as one that is no number; zero is accepted.
  if (hole_diameter < 0) return input_error(GEN_MSG("tav_i2581", 8312, "Illegal hole diameter"));
  // The position waits in the shared line record, in document units, until i2581_end_hole converts
  // it. Nothing in between may overwrite that record.
  global_state.line.xs = x;
  global_state.line.ys = y;
  return 0;
}

// Each step runs only while s is 0 and nothing returns early, so the pin key and drill type are
// reset at the end on failure as well.
int i2581_end_hole(void) {
  dml_feat_struc f;
  std::memset(&f, 0, sizeof f);
  f.flags.type = DML_F_TYPE_PAD;
  f.flags.sym_type = DML_F_SYM_ROUND;
  // For a round symbol sym is the diameter itself, in database units.
  f.sym = hole_diameter;
  f.ind = -1;
  int s = to_db(global_state.line.xs, "x", &f.x);
  if (!s) s = to_db(global_state.line.ys, "y", &f.y);
  // A hole of a Set that names a component is the hole of that component's pin
  // there (not a via).
  if (!s && !set_component.empty() && !global_state.padpin[0])
    s = i2581_pin_at(set_component.c_str(), f.x, f.y, global_state.padpin, sizeof global_state.padpin);
  if (!s) s = i2581_add_feature(-1, &f);
  global_state.padpin[0] = '\0';
  global_state.drill_type = -1;
  return s;
}

int i2581_start_slot(void) {
  const i2581_attr_buf_struc &b = global_state.attr_buf;
  global_state.set_pad_usage = -1;
  global_state.padpin[0] = '\0';
  global_state.drill_type = plating(b.slot2);
  double tol = 0;
  GEN_TRY(read_number(b.slot3, GEN_MSG("tav_i2581", 8495, "Illegal slot plusTol"), &tol));
  GEN_TRY(read_number(b.slot4, GEN_MSG("tav_i2581", 8502, "Illegal slot minusTol"), &tol));
  // Makes i2581_end_outline turn the whole outline into one feature rather than draw its edges.
  // i2581_end_slot has to lower it, or later outlines would be taken for slots.
  global_state.in_slot = 1;
  return 0;
}

int i2581_end_slot(void) {
  global_state.in_slot = 0;
  global_state.drill_type = -1;
  return 0;
}

// Finds the drill layer with this hole's span, or makes one, and then finishes like any other hole
// with the diameter and position left by i2581_start_hole. The span names arrive in cad->layer,
// the record otherwise used for a Layer being read.
int i2581_end_layer_hole(void) {
  i2581_cad_struc *cad = &global_state.cad;
  i2581_layer_data_struc &span = cad->layer.data;
  lst_elem from, to;
  std::memset(&from, 0, sizeof from);
  std::memset(&to, 0, sizeof to);
  int found = 0;
  GEN_TRY(dml__lst_lyr_name2struc(global_state.job_lstid, span.start_name, &from, &found));
  if (!found) {
    gen__log_write_severity("ERROR", GEN_MSG("tav_i2581", 8402, "Error: layer %s does not exist"), span.start_name);
    return I2581_ERR_INPUT;
  }
  GEN_TRY(dml__lst_lyr_name2struc(global_state.job_lstid, span.end_name, &to, &found));
  if (!found) {
    gen__log_write_severity("ERROR", GEN_MSG("tav_i2581", 8413, "Error: layer %s does not exist"), span.end_name);
    return I2581_ERR_INPUT;
  }
  // Puts the span in matrix order, since the search below compares start and end exactly. A hole
  // from row 6 to row 1 thus finds the same layer as one from row 1 to row 6.
  if (to.row < from.row) {
    char keep[I2581_NAME_LEN + 1];
    std::memcpy(keep, span.start_name, sizeof keep);
    std::memcpy(span.start_name, span.end_name, sizeof keep);
    std::memcpy(span.end_name, keep, sizeof keep);
  }
  int lyr = -1;
  for (int i = 0; i < cad->num_layers; i++) {
    const i2581_layer_struc &l = cad->layers[i];
    // The layer_id test passes over records that have no layer in the current step.
    if (l.data.type == DML_LYR_DRILL && std::strcmp(l.data.start_name, span.start_name) == 0 &&
        std::strcmp(l.data.end_name, span.end_name) == 0 && l.layer_id > 0) {
      lyr = l.layer_id;
      break;
    }
  }
  if (lyr <= 0) {
    // The record already holds the span names, so only the remaining fields have to be filled
    // before it is stored as a new layer.
    i2581_layer_struc &rec = cad->layer;
    rec.data.context = DML_CTX_BOARD;
    rec.data.type = DML_LYR_DRILL;
    rec.data.polarity = 0;
    rec.side = I2581_SIDE_OTHER;
    rec.sort_key = 1500;
    // Numbered by the count of layers collected so far: with 12 of them the name is "drill_cre12".
    std::snprintf(rec.data.name, sizeof rec.data.name, "drill_cre%d", cad->num_layers);
    gen__log_write_severity("WARNING",
                            GEN_MSG("tav_i2581", 8447, "Warning: Drill layer was not found for hole span from: %s to: %s, create layer: %s"),
                            rec.data.start_name, rec.data.end_name, rec.data.name);
    GEN_TRY(i2581_end_layer());
    // Taken after i2581_end_layer has stored the record, which makes the new layer the last one.
    // It is reached by index, as the array can move when it grows.
    int i = cad->num_layers - 1;
    GEN_TRY(i2581_create_one_layer(&cad->layers[i], i, global_state.local_state->stpid));
    lyr = cad->layers[i].layer_id;
  }
  // Otherwise the span and name would leak into the next Layer read. The reference span points
  // into this record, so it is empty from here on.
  std::memset(&cad->layer, 0, sizeof cad->layer);
  global_state.local_state->lyrid = lyr;
  return i2581_end_hole();
}

// ============================================================================================
// Features: lines, arcs, outlines, contours, primitives and references
// ============================================================================================

int i2581_start_features(void) {
  clear_attr_buf();
  return 0;
}

int i2581_end_features(void) {
  clear_transforms();
  return 0;
}

// Stores document units only; conversion waits for i2581_end_line, when the symbol that draws the
// line can be resolved.
int i2581_start_line(void) { return read_coords(line_coords, 4); }

// Only the offset of location is applied, not a turn or scale. With a units_factor of 1000, a
// startX of 2.5 and an offset of 500 give 3000.
int i2581_end_line(void) {
  dml_fsym_ref_struc ref{0, 0};
  GEN_TRY(i2581_resolve_primitive_ref(&ref, nullptr));
  const i2581_line_struc &l = global_state.line;
  const i2581_xform_struc &loc = global_state.location;
  dml_feat_struc f;
  std::memset(&f, 0, sizeof f);
  f.flags.type = DML_F_TYPE_LINE;
  f.flags.sym_type = static_cast<unsigned>(ref.sym_type) & 3u;
  f.sym = ref.sym;
  f.flags.polarity = global_state.set_polarity ? 1 : 0;
  f.ind = -1;
  GEN_TRY(offset_db(l.xs, loc.x, "startX", &f.xs));
  GEN_TRY(offset_db(l.ys, loc.y, "startY", &f.ys));
  GEN_TRY(offset_db(l.xe, loc.x, "endX", &f.xe));
  GEN_TRY(offset_db(l.ye, loc.y, "endY", &f.ye));
  return i2581_add_feature(-1, &f);
}

int i2581_start_arc(void) {
  GEN_TRY(read_coords(arc_coords, 6));
  // Only the handle is saved here; i2581_end_arc reads its text. A handle of 0 means not given and
  // leaves the arc counterclockwise.
  global_state.line.clockwise = global_state.attr_buf.clockwise;
  return 0;
}

int i2581_end_arc(void) {
  unsigned char cw = 0;
  if (global_state.line.clockwise > 0) GEN_TRY(i2581_read_attr_truefalse(global_state.line.clockwise, &cw));
  dml_fsym_ref_struc ref{0, 0};
  GEN_TRY(i2581_resolve_primitive_ref(&ref, nullptr));
  const i2581_line_struc &l = global_state.line;
  const i2581_xform_struc &loc = global_state.location;
  dml_feat_struc f;
  std::memset(&f, 0, sizeof f);
  f.flags.type = DML_F_TYPE_ARC;
  f.flags.cw = cw ? 1 : 0;
  f.flags.sym_type = static_cast<unsigned>(ref.sym_type) & 3u;
  f.sym = ref.sym;
  f.flags.polarity = global_state.set_polarity ? 1 : 0;
  f.ind = -1;
  GEN_TRY(offset_db(l.xs, loc.x, "startX", &f.xs));
  GEN_TRY(offset_db(l.ys, loc.y, "startY", &f.ys));
  GEN_TRY(offset_db(l.xe, loc.x, "endX", &f.xe));
  GEN_TRY(offset_db(l.ye, loc.y, "endY", &f.ye));
  GEN_TRY(offset_db(l.xc, loc.x, "centerX", &f.xc));
  GEN_TRY(offset_db(l.yc, loc.y, "centerY", &f.yc));
  const i2581_local_state_struc *ls = global_state.local_state;
  // Has to run before the add, which overwrites the last end. After an end at (5000, 5000) on the
  // same layer and net, a start at (5080, 4950) continues the trace and one at (5101, 5000) counts
  // a new one. The differences are 64-bit, so far apart points cannot overflow.
  if (!(ls->lyrid == ls->last_lyrid && global_state.set_net == ls->last_net &&
        std::llabs(f.xs - ls->last_end_x) <= kTraceGap && std::llabs(f.ys - ls->last_end_y) <= kTraceGap))
    global_state.trace_num++;
  return i2581_add_feature(-1, &f);
}

// Outside a slot each polygon step becomes its own line or arc, drawn with the resolved symbol.
// Inside a slot the closed contour becomes a single feature. Errors are kept in s and not returned
// at once, so that the steps and the contour are freed on both ways.
int i2581_end_outline(void) {
  i2581_poly_struc *p = &global_state.poly;
  int s = 0;
  if (!global_state.in_slot) {
    dml_fsym_ref_struc ref{0, 0};
    s = i2581_resolve_primitive_ref(&ref, nullptr);
    const i2581_xform_struc &loc = global_state.location;
    for (int i = 0; i < p->num_steps && !s; i++) {
      const mat_shape_struc &st = p->poly_steps[i];
      if (st.type != MAT_SHAPE_SEG && st.type != MAT_SHAPE_CURVE) {
        s = gen__log_internal("shape is straight or curved", __FILE__, __LINE__, I2581_ERR_INTERNAL);
        break;
      }
      dml_feat_struc f;
      std::memset(&f, 0, sizeof f);
      f.flags.type = st.type == MAT_SHAPE_SEG ? DML_F_TYPE_LINE : DML_F_TYPE_ARC;
      f.flags.sym_type = static_cast<unsigned>(ref.sym_type) & 3u;
      f.sym = ref.sym;
      f.flags.polarity = global_state.set_polarity ? 1 : 0;
      f.ind = -1;
      f.xs = st.seg.xs + loc.x;
      f.ys = st.seg.ys + loc.y;
      f.xe = st.seg.xe + loc.x;
      f.ye = st.seg.ye + loc.y;
      if (st.type == MAT_SHAPE_CURVE) {
        f.xc = st.seg.xc + loc.x;
        f.yc = st.seg.yc + loc.y;
        f.flags.cw = st.seg.cw ? 1 : 0;
      }
      s = i2581_add_feature(-1, &f);
    }
  } else {
    s = i2581_close_polygon();
    mat_shape_struc &cont = p->poly_cont;
    // A polygon that closes to no contour adds nothing and is not an error.
    if (!s && cont.type == MAT_SHAPE_CONT && cont.cont.cont) {
      // Starts above kOvalMeasure, so a test that leaves it unset does not count as an oval.
      double measure = 1;
      int status = 0, half = 0;
      mat_shape_struc oval;
      std::memset(&oval, 0, sizeof oval);
      s = mat__cont_is_oval(cont.cont.cont, &measure, &status, &half, &oval);
      dml_feat_struc f;
      std::memset(&f, 0, sizeof f);
      if (!s && measure < kOvalMeasure) {
        f.flags.type = DML_F_TYPE_LINE;
        f.flags.sym_type = DML_F_SYM_ROUND;
        // half is half the slot's width, while a round symbol takes the full diameter: 250 gives
        // 500.
        f.sym = 2 * half;
        f.xs = oval.seg.xs;
        f.ys = oval.seg.ys;
        f.xe = oval.seg.xe;
        f.ye = oval.seg.ye;
      } else if (!s) {
        s = dml__f_from_mat(&cont, 0, &f);
      }
      mat__shape_free(&oval);
      f.flags.polarity = global_state.set_polarity ? 1 : 0;
      f.ind = -1;
      // The add releases the record itself; when it is not reached, the else branch has to.
      if (!s) s = i2581_add_feature(-1, &f);
      else dml__f_free(&f, 1);
    }
    // The contour belongs to the shared polygon state; freed and zeroed, it cannot be taken for
    // part of the next polygon or freed twice.
    mat__shape_free(&cont);
    std::memset(&cont, 0, sizeof cont);
  }
  free_poly_steps();
  if (s) return gen__log_status_check(s, __FILE__, __LINE__);
  return 0;
}

int i2581_end_user_contour(void) {
  i2581_poly_struc *p = &global_state.poly;
  GEN_TRY(i2581_settle_contour());
  mat_shape_struc &cont = p->poly_cont;
  // Nothing left to draw, for instance when no contour was built, is accepted without a feature.
  if (cont.type != MAT_SHAPE_CONT || !cont.cont.cont) return 0;
  mat_trans_struc t;
  std::memset(&t, 0, sizeof t);
  // Only the target offset is filled, so the contour is moved and neither turned nor scaled. It is
  // changed in place, which is fine because it is freed below.
  t.target_x = global_state.location.x;
  t.target_y = global_state.location.y;
  int s = mat__trans_shape(&cont, &t);
  if (!s) s = mat__cont_shape2(&cont);
  dml_feat_struc f;
  std::memset(&f, 0, sizeof f);
  // The shape is tested again because the two calls above work on it in place and may leave no
  // contour.
  if (!s && cont.type == MAT_SHAPE_CONT && cont.cont.cont) {
    s = dml__f_from_mat(&cont, 0, &f);
    f.flags.polarity = global_state.set_polarity ? 1 : 0;
    f.ind = -1;
    if (!s) s = i2581_add_feature(-1, &f);
    else dml__f_free(&f, 1);
  }
  mat__shape_free(&cont);
  std::memset(&cont, 0, sizeof cont);
  if (s) return gen__log_status_check(s, __FILE__, __LINE__);
  return 0;
}

int i2581_end_feature_primitive(void) {
  // Marks the pending reference as a primitive written in place, so that
  // i2581_resolve_primitive_ref does not look for a dictionary entry.
  global_state.cur_ref_dict = 4;
  return i2581_add_pad();
}

int i2581_end_feature_std_ref(void) { return i2581_add_pad(); }
int i2581_end_feature_user_ref(void) { return i2581_add_pad(); }

// ============================================================================================
// Pad stacks
// ============================================================================================

int i2581_start_layer_pad(void) {
  global_state.set_pad_usage = -1;
  global_state.drill_type = -1;
  global_state.padpin[0] = '\0';
  // Saved before clear_attr_buf wipes the handle, since the layer is opened only at the element's
  // end.
  global_state.layer_pad_ref = global_state.attr_buf.name;
  clear_transforms();
  clear_attr_buf();
  return 0;
}

int i2581_end_layer_pad(void) {
  char *name = nullptr;
  GEN_TRY(i2581_get_attr_str(global_state.layer_pad_ref, &name));
  if (!name) return i2581_missing_attrs("LayerPad");
  // Opened for every pad, as the pads of one stack lie on different layers.
  GEN_TRY(open_layer_of_ref(name));
  // Pads of a stack are added without a net, whatever an earlier element left in set_net.
  global_state.set_net = -1;
  return i2581_add_pad();
}

// ============================================================================================
// Debug drawing of cutouts
// ============================================================================================

int i2581_debug_draw_shape(int stpid, const mat_shape_struc *shapes, int count) {
  if (count == 0) return 0;
  GEN_CHECK(GEN_PTR_OK(shapes), I2581_ERR_INTERNAL);
  if (stpid <= 0) return 0;   // a cutout outside a step has no layer to go to
  static const char kLayer[] = "shapes_layer";
  int lstid = -1, exists = 0, lyr = -1;
  dml_prop_struc props[] = {{"job_lstid", &lstid}};
  GEN_TRY(dml__data_getv(stpid, props, 1));
  GEN_TRY(dml__data_exists(DML_ENT_TYPE_LYR, kLayer, stpid, 0, &exists, &lyr));
  // Adding a matrix row is what creates the layer, so its id has to be asked for again afterwards.
  if (!exists || lyr <= 0) {
    GEN_TRY(dml__lst_lyr_add(lstid, kLayer, -1));
    GEN_TRY(dml__data_exists(DML_ENT_TYPE_LYR, kLayer, stpid, 0, &exists, &lyr));
    GEN_CHECK(exists && lyr > 0, I2581_ERR_INTERNAL);
  }
  for (int i = 0; i < count; i++) {
    // Works on a copy because thickening changes the shape, and the caller's shapes are constant.
    mat_shape_struc copy;
    std::memset(&copy, 0, sizeof copy);
    GEN_TRY(mat__shape_dup(&shapes[i], &copy));
    int s = 0;
    // A bare edge encloses no area, so it is given a width before it is made into a feature.
    if (copy.type == MAT_SHAPE_SEG || copy.type == MAT_SHAPE_CURVE) s = mat__util_thick_edge(&copy);
    dml_feat_struc f;
    std::memset(&f, 0, sizeof f);
    if (!s) s = dml__f_from_mat(&copy, 0, &f);
    mat__shape_free(&copy);
    // Tags the feature with the shape's index, which tells the shapes apart in the layer. Only 12
    // bits are kept, so index 4097 shows as 1.
    f.flags.dcode = static_cast<unsigned>(i) & 0xfffu;
    int ind = -1;
    if (!s) s = dml__f_add_nodup(lyr, &f, &ind);
    dml__f_free(&f, 1);
    if (s) return gen__log_status_check(s, __FILE__, __LINE__);
  }
  return 0;
}
