// GenCAD writer, electrical sections: $DEVICES, $COMPONENTS, $SIGNALS,
// $TRACKS and $ROUTES, and the component helpers that $MECH shares (part
// names, the activity test, the component records). Pads, padstacks, shapes
// and geometry records are in tav_gencad_pads.cpp.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <unordered_set>
#include <string>

#include "assembly/tav_gencad_int.h"
#include "tav_writer.h"

namespace gencad {

// Turns database units into output text. PLACE, TESTPAD and VIA use two or three results in one
// statement, so gencad_num has to keep several texts alive at once.
static const char *u(double v) { return gencad_num(v / state.units_per); }

// Gives an empty string where the pool has no name, so that callers can compare and print the
// result without a null test.
static const char *gencad_pool_name(int offset) {
  const char *name = dml__eda_pool_name(state.eda->names, state.eda->names_size, offset);
  return name ? name : "";
}

// $SIGNALS and $ROUTES both ask here, so a net left out of one is left out of the other.
static bool gencad_skipped_net(const char *name) {
  return params_state.skip_none_net && std::strcmp(name, "$NONE$") == 0;
}

// ---- component helpers ----------------------------------------------------------------
int gencad_is_comp_active(const dml_eda_subnet_struc *subnet, int *active) {
  *active = 1;
  // A pin is active unless comp_mode is set and the job database says otherwise. Trace and plane
  // subnets pass both tests and stay active.
  if (subnet->type == EDA_SUBNET_TOEPRINT) {
    if (params_state.comp_mode)
      GEN_TRY(dml__eda_is_comp_active(state.edaid, subnet->side, subnet->comp_num, active));
  } else if (subnet->type == EDA_SUBNET_VIA) {
    // A via whose single feature is no hole is inactive. With a hole, or with two or more
    // features, it stays active.
    if (subnet->num_fids == 1 && subnet->fids[0].type != DML_EDA_FID_DRILL) *active = 0;
  }
  return 0;
}

// Fills the component table once per job state. An entry's index is the component number on its
// side, which the lookups below depend on.
int gencad_read_comps() {
  if (state.comps_read) return 0;
  for (int side = 0; side < 2; side++) {
    int count = 0;
    GEN_TRY(dml__eda_get_num_comps(state.edaid, side, 1, &count));
    state.comps[side].assign((size_t)count, gencad_comp_entry{});
    for (int i = 0; i < count; i++) {
      dml_eda_comp_struc **comp = &state.comps[side][(size_t)i].comp;
      GEN_TRY(dml__eda_get_placed_comp(state.edaid, side, i, params_state.comp_mode, comp));
    }
  }
  // Set only after both sides are in, so a read that failed halfway is started again by the next
  // call, and assign then clears what was left.
  state.comps_read = true;
  return 0;
}

// The entry of a component read by gencad_read_comps, null for any other.
static gencad_comp_entry *gencad_comp_entry_of(const dml_eda_comp_struc *comp) {
  // Every index is tested before the table is touched, since the component may come from elsewhere
  // and carry a side or number the table lacks.
  const int side = comp->side;
  if (!state.comps_read || side < 0 || side > 1 || comp->num < 0 ||
      (size_t)comp->num >= state.comps[side].size())
    return nullptr;
  gencad_comp_entry &entry = state.comps[side][(size_t)comp->num];
  // The pointer itself must match. A copy with the same side and number gets no entry, so answers
  // stored for the table's component are never given for an altered copy.
  return entry.comp == comp ? &entry : nullptr;
}

int gencad_comp_mechanical(const dml_eda_comp_struc *comp, int *mechanical) {
  gencad_comp_entry *entry = gencad_comp_entry_of(comp);
  // A negative value means not asked yet, so the database is asked once per table component.
  if (entry && entry->mechanical >= 0) {
    *mechanical = entry->mechanical;
    return 0;
  }
  GEN_TRY(dml__eda_is_comp_mechanical(state.edaid, comp->side, comp->num, params_state.mech_mode, mechanical));
  // The first call hands out the database's own value and later calls hand out 0 or 1, so callers
  // should test for zero and not compare with 1.
  if (entry) entry->mechanical = *mechanical != 0 ? 1 : 0;
  return 0;
}

// Takes the CPN, then the part number, then an empty name. The result is what ties a COMPONENT to
// its DEVICE, so both must get it through gencad_part_name.
static int gencad_find_part_name(const dml_eda_comp_struc *comp, std::string &name) {
  const char *part = nullptr;
  GEN_TRY(dml__eda_get_comp_cpn(state.edaid, comp->side, comp->num, &part));
  if (!part || !*part)
    GEN_TRY(dml__eda_get_comp_part_number(state.edaid, comp->side, comp->num, comp, &part));
  name = part ? part : "";
  // Names under four characters get the component name added: part "10K" on R12 becomes "10K_R12",
  // and a component with no part becomes "_R12". Short or missing names thus do not merge
  // different components into one DEVICE.
  if (name.size() < 4) name = name + "_" + gencad_pool_name(comp->name);
  return 0;
}

int gencad_part_name(const dml_eda_comp_struc *comp, std::string &name) {
  gencad_comp_entry *entry = gencad_comp_entry_of(comp);
  if (!entry) return gencad_find_part_name(comp, name);
  // A flag marks the stored name as found. It is set after the search succeeds, so a failed search
  // is repeated and not remembered as an empty name.
  if (!entry->part_known) {
    GEN_TRY(gencad_find_part_name(comp, entry->part));
    entry->part_known = true;
  }
  name = entry->part;
  return 0;
}

// Names a VIA or PLANE by the artwork attribute of the subnet's first feature. A failed read is no
// error here: it leads to the fallback like a missing attribute.
std::string gencad_artwork_attr(const dml_eda_subnet_struc *subnet, std::string fallback) {
  if (subnet->num_fids > 0) {
    const dml_eda_fid_struc &fid = subnet->fids[0];
    std::string value;
    // fid.lyr counts in the EDA layer list, not in state.lyrs, so it is tested against num_lyrs of
    // the EDA data.
    if (fid.lyr >= 0 && fid.lyr < state.eda->num_lyrs &&
        gencad_f_text(state.eda->lyrs[fid.lyr].lyrid, fid.f, ".artwork", value) == 0 && !value.empty()) {
      // The name is one field of a line split by spaces, so spaces become underscores: "GND FILL"
      // is written as "GND_FILL". At most 63 characters are kept.
      value.resize(std::min<size_t>(value.size(), 63));
      std::replace(value.begin(), value.end(), ' ', '_');
      return value;
    }
  }
  return fallback;
}

// ---- $DEVICES -----------------------------------------------------------------------------
// Descriptions chosen by the selection mask, joined with "; " into at most
// 255 characters; the end becomes "..." when the next one does not fit.
static std::string gencad_joined_descriptions(const char *const *texts, int count) {
  // A blank drops the description at its position and any other character takes it. This mask
  // takes the first and drops the next four; descriptions past its five positions are not looked
  // at.
  static const char mask[] = "0    ";
  std::string joined;
  for (int i = 0; i < count && i < (int)sizeof mask - 1; i++) {
    if (mask[i] == ' ' || !texts[i] || !*texts[i]) continue;
    std::string next = joined.empty() ? texts[i] : "; " + std::string(texts[i]);
    if (joined.size() + next.size() > 255) {
      // Cutting at 252 leaves room for the three dots within the 255 limit.
      joined = joined.substr(0, std::min<size_t>(joined.size(), 252)) + "...";
      break;
    }
    joined += next;
  }
  return joined;
}

// The attributes a DEVICE takes, each with the one that stands in for it,
// resolved once per section.
enum { GENCAD_DEV_TYPE, GENCAD_DEV_STYLE, GENCAD_DEV_VALUE, GENCAD_DEV_PTOL, GENCAD_DEV_NTOL, GENCAD_DEV_ATTRS };
// Rows are indexed by the enum above, so both must keep the same order. The second column is read
// only when the first attribute is empty.
static const char *const gencad_device_attr_names[GENCAD_DEV_ATTRS][2] = {
    {".device_type", ".gencad_device_type"},        {".device_style", ".gencad_device_style"},
    {".device_value", ".gencad_device_value"},      {".device_value_ptol", ".gencad_device_ptol"},
    {".device_value_ntol", ".gencad_device_ntol"},
};
using gencad_device_attrs = gencad_atr_struc *[GENCAD_DEV_ATTRS][2];

// The first non-empty of a component's attributes.
static int gencad_comp_attr_either(const dml_eda_comp_struc *comp, gencad_atr_struc *const pair[2],
                                   std::string &text) {
  GEN_TRY(gencad_comp_attr_value(comp, *pair[0], text));
  if (text.empty()) GEN_TRY(gencad_comp_attr_value(comp, *pair[1], text));
  return 0;
}

// Reads the leading number: "5%" gives 5. Missing text and text with no number both give -1, which
// the callers take as no tolerance.
static double gencad_tolerance(const std::string &text) {
  if (text.empty()) return -1;   // most components carry none
  float v = 0;
  return std::sscanf(text.c_str(), "%f", &v) == 1 ? v : -1;
}

// Writes one DEVICE from a single component, which stands for all components sharing the part
// name. The attributes of the others are not looked at.
static int gencad_write_device(const dml_eda_comp_struc *comp, const std::string &name,
                               const gencad_device_attrs &attrs) {
  gencad_put({"DEVICE", gencad_name(name)});
  dml_eda_pkg_struc *pkg = nullptr;
  GEN_TRY(dml__eda_get_pkg_by_num(state.edaid, comp->pkg_num, &pkg));
  const char *a = nullptr, *b = nullptr, *c = "", *d = nullptr, *e = nullptr, *f = nullptr, *g = nullptr;
  int found = 0;
  GEN_TRY(dml__eda_get_comp_ext_info(state.edaid, comp->side, comp->num, &a, &b, &c, &d, &e, &f, &g, &found));
  if (!c) c = "";
  if (found) {
    // Prefers d, then a, then the DEVICE name, passing over null and empty texts.
    gencad_printf("PART %s\n", gencad_name(d && *d ? d : a && *a ? a : name.c_str()));
    char pn[1024];
    std::snprintf(pn, sizeof pn, "IPN=%s , RDK VMPN=%s/%s", b ? b : "", g ? g : "", f ? f : "");
    if (std::strlen(pn) > std::strlen("IPN=%s , RDK VMPN=%s/%s"))
      GEN_TRY(gencad_write_user_attribute("BOM", "PN", pn));
    const char *descs[50];
    int count = 0;
    GEN_TRY(dml__eda_get_comp_description(state.edaid, comp->side, comp->num, 50, descs, &count));
    // With user attributes on, each description is its own attribute, numbered by position from 1,
    // so an empty second one leaves DESC_1 and DESC_3. Otherwise the chosen ones share a single
    // DESC line.
    if (params_state.user_attributes) {
      for (int i = 0; i < count; i++) {
        if (!descs[i] || !*descs[i]) continue;
        GEN_TRY(gencad_write_user_attribute("BOM", ("DESC_" + std::to_string(i + 1)).c_str(), descs[i]));
      }
    } else {
      std::string joined = gencad_joined_descriptions(descs, count);
      if (!joined.empty()) gencad_printf("DESC %s\n", gencad_quote(joined.c_str()));
    }
  }
  // The package text of the extra component data wins; without it the package's original name from
  // the EDA data is used.
  std::string package = c;
  if (package.empty()) {
    const char *orig = "";
    GEN_TRY(dml__eda_get_orig_name(state.edaid, pkg->name, &orig));
    package = orig;
  }
  std::string text;
  GEN_TRY(gencad_comp_attr_either(comp, attrs[GENCAD_DEV_TYPE], text));
  if (!text.empty()) gencad_printf("TYPE %s\n", gencad_name(text));
  // The same string is used for each attribute in turn, so a lookup that finds nothing has to
  // leave it empty, or the previous value would be written again.
  GEN_TRY(gencad_comp_attr_either(comp, attrs[GENCAD_DEV_STYLE], text));
  if (!text.empty()) gencad_printf("STYLE %s\n", gencad_name(text));
  gencad_put({"PACKAGE", gencad_name(package)});
  gencad_put({"PINCOUNT", std::to_string(pkg->num_pins).c_str()});
  GEN_TRY(gencad_comp_attr_either(comp, attrs[GENCAD_DEV_VALUE], text));
  if (!text.empty()) gencad_printf("VALUE %s\n", gencad_name(text));
  std::string ptol, ntol;
  GEN_TRY(gencad_comp_attr_either(comp, attrs[GENCAD_DEV_PTOL], ptol));
  GEN_TRY(gencad_comp_attr_either(comp, attrs[GENCAD_DEV_NTOL], ntol));
  double p = gencad_tolerance(ptol), n = gencad_tolerance(ntol);
  // Equal tolerances share one TOL line with the text as found: 5 and 5 give "TOL 5". PTOL 5 with
  // NTOL 10 gives two lines, and with NTOL missing only the PTOL line. When both are missing they
  // compare equal at -1 and nothing is written.
  if (p == n) {
    if (!ntol.empty()) gencad_printf("TOL %s\n", gencad_name(ntol));
  } else {
    if (n != -1) gencad_printf("NTOL %s\n", gencad_num(n));
    if (p != -1) gencad_printf("PTOL %s\n", gencad_num(p));
  }
  return 0;
}

int gencad_write_devices() {
  if (state.edaid < 0) return 0;
  GEN_TRY(gencad_section_frame("DEVICES"));
  gencad_device_attrs attrs;
  // Keeps addresses of what gencad_comp_atr returns, so those objects must stay in place until the
  // section is finished.
  for (int i = 0; i < GENCAD_DEV_ATTRS; i++)
    for (int k = 0; k < 2; k++) attrs[i][k] = &gencad_comp_atr(gencad_device_attr_names[i][k]);
  GEN_TRY(gencad_read_comps());
  std::unordered_set<std::string> device_names;
  device_names.reserve(state.comps[0].size() + state.comps[1].size());
  // The first component to bring a part name writes the DEVICE, and later ones only find it in the
  // set. Mechanical components are not filtered out, since their MECHANICAL records name a part
  // too.
  GEN_TRY(gencad_each_placed_comp([&](const dml_eda_comp_struc *comp) -> int {
    std::string name;
    GEN_TRY(gencad_part_name(comp, name));
    return device_names.insert(name).second ? gencad_write_device(comp, name, attrs) : 0;
  }));
  GEN_TRY(gencad_check_count((int)device_names.size(), 0, 65535, "#DEVICE"));
  return gencad_section_frame(nullptr);
}

// ---- component records ------------------------------------------------------------------
static const char *const gencad_comp_skip[] = {".comp_mount_type", ".device_type",       ".device_style",
                                               ".device_value",    ".device_value_ptol", ".device_value_ntol",
                                               ".mechanical",      "jedec_code",         nullptr};
// Differs from the list above only by ".comp_height". Keep the other names, and the closing null,
// the same in both.
static const char *const gencad_comp_skip_height[] = {
    ".comp_mount_type",   ".device_type", ".device_style", ".device_value", ".device_value_ptol",
    ".device_value_ntol", ".mechanical",  "jedec_code",    ".comp_height",  nullptr};

// Heights are compared as numbers and not as text, so "1.20" and "1.2" count as equal. Missing or
// unreadable text gives -1.
static double gencad_height(const std::string &text) {
  if (text.empty()) return -1;   // most components carry none
  float v = 0;
  return std::sscanf(text.c_str(), "%f", &v) == 1 ? v : -1;
}

// Writes a COMPONENT with its DEVICE line when components is set, else a MECHANICAL line. All
// lines after that are the same for both sections.
static int gencad_write_component_record(const dml_eda_comp_struc *comp, int components) {
  const char *name = gencad_pool_name(comp->name);
  // Only a warning: a component with no pin or one pin is still written.
  if (components && comp->num_toeprints < 2)
    tav_writer_log("WARNING", GEN_MSG("tav_gencad", 3777, "%d pins component %s included in the %s section"),
                   comp->num_toeprints, name, "COMPONENTS");
  std::string part;
  GEN_TRY(gencad_part_name(comp, part));
  if (components) {
    gencad_put({"COMPONENT", gencad_name(name)});
    gencad_put({"DEVICE", gencad_name(part)});
  } else
    gencad_printf("MECHANICAL %s %s\n", gencad_name(name), gencad_name(part));
  int x = comp->x, y = comp->y;
  // The neutralized copy supplies nothing but the position; rotation, mirror and shape still come
  // from the component itself. Both the copy and its package belong to this function and are freed
  // here.
  if (params_state.comp_origin_mode) {
    dml_eda_comp_struc *neutral = nullptr;
    dml_eda_pkg_struc *pkg = nullptr;
    GEN_TRY(dml__eda_get_neutralized_comp(state.edaid, comp, params_state.comp_origin_mode, &neutral, &pkg));
    x = neutral->x;
    y = neutral->y;
    dml__eda_free_comp(neutral);
    dml__eda_free_pkg(pkg, 1);
  }
  // The subtraction is done in double, so coordinates far from the origin cannot overflow an int.
  gencad_put({"PLACE", u((double)x - state.origin[0]), u((double)y - state.origin[1])});
  const int side = comp->side == 1 ? 1 : 0;
  gencad_put({"LAYER", gencad_side_layer(-1, side)});
  double angle = comp->rotation;
  int mirror = (comp->flags & DML_COMP_MIRROR) ? 1 : 0;
  // The bottom side turns the mirror flag over, and bottom_mirror_invert turns it back. The
  // rotation is reversed last because it depends on the final flag: an unmirrored bottom part with
  // the invert option ends at 0 and keeps its angle.
  if (side == 1) {
    mirror ^= 1;
    if (params_state.bottom_mirror_invert) mirror ^= 1;
    if (params_state.bottom_rot_reverse && mirror) angle = mat__trans_rev_rot(angle);
  }
  const char *mirror_text = "0";
  // Takes the angle by address and may change it, so it has to run before ROTATION is written.
  GEN_TRY(gencad_mirror_text(&angle, mirror, &mirror_text));
  gencad_put({"ROTATION", gencad_num(angle)});
  // The key is the index of the component's shape in state.shapes, whose name links this record to
  // the shapes section.
  int shape = -1;
  GEN_TRY(gencad_pin_key(comp, &shape, 0));
  gencad_put(
      {"SHAPE", gencad_name(state.shapes[(size_t)shape].name), mirror_text, gencad_flip_text(side == 1)});
  if (!params_state.user_attributes) return 0;   // only ATTRIBUTE lines follow
  std::string own, of_pkg;
  GEN_TRY(gencad_comp_attr_text(comp, ".comp_height", own));
  GEN_TRY(gencad_pkg_attr_text(DML_EDANETS_PKG, comp->pkg_num, ".comp_height", of_pkg));
  // A height of the component's own is written only where it differs from the package's. With 1.2
  // on both, the list that skips ".comp_height" is chosen.
  bool height_differs = gencad_height(own) != gencad_height(of_pkg);
  GEN_TRY(gencad_write_feature_attributes(side, comp->num,
                                          height_differs ? gencad_comp_skip : gencad_comp_skip_height));
  return gencad_write_properties(&comp->props, 16, name);
}

int gencad_write_component_records(int components, int *count) {
  *count = 0;
  return gencad_each_placed_comp([&](const dml_eda_comp_struc *comp) -> int {
    int mechanical = 0;
    GEN_TRY(gencad_comp_mechanical(comp, &mechanical));
    // Splits the components between two sections: a call with components set takes those that are
    // not mechanical, a call with 0 takes the rest, and none falls into both.
    if ((mechanical != 0) == (components != 0)) return 0;
    (*count)++;
    return gencad_write_component_record(comp, components);
  });
}

int gencad_write_components() {
  if (state.edaid < 0) return 0;
  GEN_TRY(gencad_section_frame("COMPONENTS"));
  int count = 0;
  GEN_TRY(gencad_write_component_records(1, &count));
  GEN_TRY(gencad_check_count(count, 0, 65535, "#COMPONENT"));
  return gencad_section_frame(nullptr);
}

// ---- $SIGNALS -------------------------------------------------------------------------------
// The component and pin names of a toeprint subnet; empty when it names none.
static int gencad_node_names(const dml_eda_subnet_struc *subnet, const char **comp_name,
                             const std::string **pin) {
  *comp_name = nullptr;
  *pin = nullptr;
  if (!(subnet->type == EDA_SUBNET_TOEPRINT))
    return gen__log_internal("subnet->type == EDA_SUBNET_TOEPRINT", __FILE__, __LINE__, GENCAD_ERR_INTERNAL);
  // All zero with no features is read as no pin at all. Component 0 with toeprint 0 is a real pin
  // as soon as the subnet has a feature.
  if (subnet->comp_num == 0 && subnet->toeprint_num == 0 && subnet->num_fids == 0) return 0;
  dml_eda_comp_struc *comp = nullptr;
  const int side = subnet->side, num = subnet->comp_num;
  GEN_TRY(gencad_read_comps());
  if (side >= 0 && side <= 1 && num >= 0 && (size_t)num < state.comps[side].size())
    comp = state.comps[side][(size_t)num].comp;
  else   // the job database's answer (and error) for a component the table lacks
    GEN_TRY(dml__eda_get_placed_comp(state.edaid, side, num, params_state.comp_mode, &comp));
  // No component means no NODE, and not an error: the names stay null and the caller goes on.
  if (!comp) return 0;
  int mechanical = 0;   // a mechanical part is no COMPONENT that a NODE could name
  GEN_TRY(gencad_comp_mechanical(comp, &mechanical));
  if (mechanical) return 0;
  int shape = -1;
  GEN_TRY(gencad_pin_key(comp, &shape, 0));
  // Taken after gencad_pin_key has run, because the pin name handed out points into this shape.
  // The caller writes it at once and does not keep it.
  const gencad_shape_struc &s = state.shapes[(size_t)shape];
  // The toeprint number indexes the shape's pins directly, so their order must match the
  // component's toeprints. A number outside the list is an internal error.
  if (subnet->toeprint_num < 0 || (size_t)subnet->toeprint_num >= s.pins.size())
    return gen__log_internal("found", __FILE__, __LINE__, GENCAD_ERR_INTERNAL);
  *comp_name = gencad_pool_name(comp->name);
  *pin = &s.pins[(size_t)subnet->toeprint_num];
  return 0;
}

int gencad_write_signals(int *num_nets) {
  *num_nets = 0;
  if (state.edaid < 0) return 0;
  GEN_TRY(gencad_section_frame("SIGNALS"));
  for (int n = 0; n < state.eda->num_nets; n++) {
    const dml_eda_net_struc &net = state.eda->nets[n];
    const char *name = gencad_pool_name(net.name);
    if (gencad_skipped_net(name)) continue;
    gencad_put({"SIGNAL", gencad_name(name)});
    int nodes = 0;
    for (int s = 0; s < net.num_subnets; s++) {
      if (net.subnets[s].type != EDA_SUBNET_TOEPRINT) continue;
      const char *comp = nullptr;
      const std::string *pin = nullptr;
      GEN_TRY(gencad_node_names(&net.subnets[s], &comp, &pin));
      if (!comp) continue;
      gencad_put({"NODE", gencad_name(comp), gencad_name(*pin)});
      nodes++;
    }
    // The status is not taken, so a net with no NODE does not stop the section.
    gencad_check_count(nodes, 1, 65535, "#SIGNAL %s (#%d) #NODE", name, n);
    if (params_state.user_attributes) {
      // The name list starts empty for each net, and the mode goes from 1 to 2 between the
      // attributes and the properties, so these steps must stay in this order.
      state.attr_mode = 1;
      state.attr_names.clear();
      GEN_TRY(gencad_write_user_attribute("NET", "Number", gencad_num(n)));
      GEN_TRY(gencad_write_feature_attributes(-1, n, nullptr));
      state.attr_mode = 2;
      GEN_TRY(gencad_write_properties(&net.props, 16, name));
    }
  }
  *num_nets = state.eda->num_nets;
  // Counts all nets of the job, including one left out by skip_none_net.
  GEN_TRY(gencad_check_count(*num_nets, 0, 65535, "#SIGNAL"));
  return gencad_section_frame(nullptr);
}

// ---- $TRACKS -----------------------------------------------------------------------------------
// The "T" widths that lines of special symbols select on the layers (their
// TRACK lines must be in $TRACKS before $ROUTES and $BOARD name them).
static int gencad_special_line_tracks(const std::vector<int> &lyr_ids, std::set<std::string> &names) {
  for (int lyrid : lyr_ids) {
    int cursor = 0;
    dml_feat_struc f{};
    while (dml__f_find_next_fn(lyrid, 0, &cursor, 0, &f, __FILE__, __LINE__)) {
      int status = 0;
      // Only lines drawn with a library symbol are looked at here; the histogram pass has covered
      // the others. The set is shared with that pass, so a width already declared is not written
      // twice.
      if (f.flags.type == DML_F_TYPE_LINE && f.flags.sym_type == DML_F_SYM_LIB) {
        std::string name;
        int width = 0;
        bool t_form = false;
        status = gencad_track_name(&f, name, &width, &t_form);
        if (status == 0 && t_form && names.insert(name).second)
          gencad_printf("TRACK %s %s\n", name.c_str(), u(width));
      }
      dml__f_free(&f, 1);
      // Tested after the feature is freed, so that an error does not leak it.
      GEN_TRY(status);
    }
  }
  return 0;
}

int gencad_write_tracks() {
  if (state.num_lyrs == 0) return 0;
  GEN_TRY(gencad_section_frame("TRACKS"));
  // The histogram should see every feature on the layers; a filter still set could hide symbols
  // that $ROUTES later names.
  GEN_TRY(dml__f_filter_reset());
  std::vector<int> lyr_ids((size_t)state.num_lyrs);
  for (int i = 0; i < state.num_lyrs; i++) lyr_ids[(size_t)i] = state.lyrs[i].lyrid;
  dml_fhist_struc *hist = nullptr;
  int num = 0, alloc = 0;
  // The status is kept and not returned at once, because the histogram has to be freed on the
  // error path too.
  int status = dml__f_hist(lyr_ids.data(), state.num_lyrs, 0, 0, 0, &hist, &num, &alloc);
  std::set<std::string> names;
  bool special_lines = false;
  int symbols = 0;
  for (int i = 0; status == 0 && i < num; i++) {
    const dml_fhist_struc &h = hist[i];
    if (h.sym_type < 0) continue;   // surfaces and texts select no track
    if (h.type == DML_F_TYPE_LINE && h.sym_type == DML_F_SYM_LIB) special_lines = true;
    char name[DML_NAME_LEN + 1] = "";
    status = dml__fsym_fsym2name(name, state.metric, h.sym_type, h.sym);
    // On an error this continue ends the loop through its condition. Otherwise it passes over a
    // symbol already declared.
    if (status || !names.insert(name).second) continue;
    mat_limits_struc box{};
    status = dml__fsym_limits(h.sym_type, h.sym, &box);
    if (status) break;
    if (h.sym_type == DML_F_SYM_LIB)
      tav_writer_log("WARNING", GEN_MSG("tav_gencad", 2615, "TRACK of special symbol %s is used"), name);
    // A symbol of unequal sides gets two widths: a 60 by 20 one is declared as 60 under its own
    // name and as 20 under the name with "+1". The differences are taken in long long so that
    // extreme limits cannot overflow.
    long long w = (long long)box.xmax - box.xmin, hgt = (long long)box.ymax - box.ymin;
    gencad_printf("TRACK %s %s\n", name, u((double)w));
    symbols++;
    if (hgt != w) {
      std::string plus = std::string(name) + "+1";
      names.insert(plus);
      gencad_printf("TRACK %s %s\n", plus.c_str(), u((double)hgt));
    }
  }
  gen__mem_free(hist, 1, __FILE__, __LINE__);
  GEN_TRY(status);
  if (special_lines) GEN_TRY(gencad_special_line_tracks(lyr_ids, names));
  if (params_state.surface_holes == 1) {   // the strokes of filled surfaces
    // A line that exists only in memory, 5 mil wide, so that gencad_track_name gives this width
    // the same name it would give a real line.
    dml_feat_struc stroke{};
    stroke.flags.type = DML_F_TYPE_LINE;
    stroke.sym = TAV_DB_PER_MIL * 5;
    std::string name;
    int width = 0;
    bool t_form = false;
    GEN_TRY(gencad_track_name(&stroke, name, &width, &t_form));
    if (names.insert(name).second) gencad_printf("TRACK %s %s\n", name.c_str(), u(width));
  }
  // The track of width 0 that gencad_clearance selects in $ROUTES for planes.
  gencad_printf("TRACK %s %s\n", gencad_clearance_track, gencad_num(0));
  // The 1 is the clearance track.
  GEN_TRY(gencad_check_count(symbols + 1, 0, 65535, "#TRACK"));
  return gencad_section_frame(nullptr);
}

// ---- $ROUTES ------------------------------------------------------------------------------------
// Where a route is: its layer and its track.
struct gencad_route_struc {
  // An index into state.lyrs. Starting at -1, with an empty key, makes the first feature of a net
  // write its LAYER and TRACK lines.
  int layer = -1;
  std::string key;
};

// Switches the route's layer; false for an inner layer, which routes skip.
static bool gencad_route_layer(gencad_route_struc &r, int index) {
  if (gencad_is_inner_layer(index)) return false;
  // LAYER is written only on a change, so a caller should ask for the layer only when it is about
  // to write something on it.
  if (r.layer != index) {
    gencad_put({"LAYER", state.lyrs[index].name});
    r.layer = index;
  }
  return true;
}

static void gencad_clearance(gencad_route_struc &r) {
  if (r.key != gencad_clearance_track) {
    gencad_printf("TRACK %s\n", gencad_clearance_track);
    r.key = gencad_clearance_track;
  }
}

// A subnet's feature and the index of its layer in the table: false for a
// feature on a layer the table lacks, or one that is not there (deleted).
static bool gencad_read_fid(const dml_eda_fid_struc &fid, int *index, dml_feat_struc *f) {
  *index = gencad_eda_layer(fid.lyr);
  // After true the caller owns the feature and must free it; after false the callers free nothing.
  return *index >= 0 && dml__f_get_fn(state.lyrs[*index].lyrid, fid.f, f, __FILE__, __LINE__) == 0;
}

static int gencad_write_contour_plane(gencad_route_struc &r, int lyrid, const dml_feat_struc &f,
                                      const char *heading) {
  mat_cont_struc *cont = nullptr;
  GEN_TRY(dml__fglobal_contourize_one(lyrid, &f, &cont));
  // A feature with no contour writes nothing and is no error. The key is passed on so that the
  // surface writer can record a track it selects.
  int status = cont ? gencad_write_surface(cont, -1, heading, state.origin[0], state.origin[1], &r.key) : 0;
  mat__cont_free(cont);
  return status;
}

// Writes a pin or via: test pads and planes feature by feature, then at most one VIA for the whole
// stack. For an inactive subnet ign_comp_pad picks the form: 1 a VIA, 2 a TESTPAD, 3 planes.
static int gencad_write_stack_subnet(gencad_route_struc &r, int n, int s, const dml_eda_subnet_struc &sub) {
  int padstack = sub.padstack, active = 1;
  GEN_TRY(gencad_is_comp_active(&sub, &active));
  int flip = sub.flip ? 1 : 0;
  bool stack_testpad = false;
  int main_fid = -1;
  // A negative number means the job has no ".test_point" attribute, which saves asking about every
  // feature.
  const bool test_points = gencad_atr_num(".test_point", DML_ATR_CLASS_FEATURE) >= 0;
  int main_sym = 0;
  for (int k = 0; k < sub.num_fids; k++) {
    const dml_eda_fid_struc &fid = sub.fids[k];
    int index = -1;
    dml_feat_struc f{};
    if (!gencad_read_fid(fid, &index, &f)) continue;
    const int lyrid = state.lyrs[index].lyrid;
    if (fid.type == DML_EDA_FID_DRILL || main_fid < 0) {
      main_fid = k;   // the last hole, else the first feature
      main_sym = f.sym;
    }
    int is_test = 0;
    if (f.flags.has_attr && test_points) {
      int st = gencad_is_test(lyrid, fid.f, &is_test);
      if (st) dml__f_free(&f, 1);
      GEN_TRY(st);
    }
    bool as_test = is_test || (!active && params_state.ign_comp_pad == 2);
    // Wrapped in a lambda so that each early return inside still reaches the dml__f_free below.
    int status = [&]() -> int {
      // gencad_route_layer comes last because it can write a LAYER line, which is wanted only if a
      // TESTPAD follows.
      if (as_test && !stack_testpad && gencad_route_layer(r, index)) {
        std::string name;
        int layer = 0;
        double angle = 0;
        const char *mirror = "0";
        // With several features one TESTPAD naming the padstack stands for the stack, and the flag
        // stops the others from adding more. A single feature is named by its own pad.
        if (sub.num_fids > 1) {
          GEN_TRY(gencad_padstack_ref(padstack, flip, name, &layer));
          GEN_TRY(gencad_feature_rotation(&f, &sub, &angle, &mirror));
          stack_testpad = true;
        } else {
          GEN_TRY(gencad_pad_name(&f, 0, name));
          GEN_TRY(gencad_feature_rotation(&f, nullptr, &angle, &mirror));
        }
        int x = 0, y = 0;
        GEN_TRY(gencad_feature_padstack(n, s, &x, &y));
        // The closing name is "test" or "pad" with a hexadecimal number that runs through the
        // whole output: the tenth is "testA" or "padA".
        gencad_printf("TESTPAD %s %s %s %s %s %s%X\n", name.c_str(), u((double)x - state.origin[0]),
                     u((double)y - state.origin[1]), gencad_num(angle), mirror, is_test ? "test" : "pad",
                     (unsigned)++state.num_testpads);
      }
      // Anything but a pad is written as a plane even in an active subnet. An inactive pad gets
      // one only in mode 3.
      if ((!active && params_state.ign_comp_pad == 3) || f.flags.type != DML_F_TYPE_PAD) {
        gencad_clearance(r);
        if (gencad_route_layer(r, index)) GEN_TRY(gencad_write_contour_plane(r, lyrid, f, "PLANE pad"));
      }
      return 0;
    }();
    dml__f_free(&f, 1);
    GEN_TRY(status);
  }
  bool via =
      (!active && params_state.ign_comp_pad == 1) || (active && sub.type == EDA_SUBNET_VIA && main_fid >= 0);
  // An active pin ends here with no VIA. An active via goes on only if at least one of its
  // features could be read.
  if (!via) return 0;
  int x = 0, y = 0, layer = GENCAD_CLASS_NONE;
  std::string name;
  GEN_TRY(gencad_feature_padstack(n, s, &x, &y));
  GEN_TRY(gencad_padstack_ref(padstack, flip, name, &layer));
  const char *layer_text = "ALL";
  // Zero and above is a layer index, while the negative classes stand for top, bottom and inner.
  // Whatever is left, such as GENCAD_CLASS_NONE, keeps "ALL".
  if (layer >= 0)
    layer_text = gencad_side_layer(layer, 0);
  else if (layer == GENCAD_CLASS_BOTTOM)
    layer_text = gencad_side_layer(state.bot_lyr, 1);
  else if (layer == GENCAD_CLASS_TOP)
    layer_text = gencad_side_layer(state.top_lyr, 0);
  else if (layer == GENCAD_CLASS_INNER)
    layer_text = "INNER";
  // The hole's symbol supplies the drill size; a stack with no hole writes 0.
  const int drill = main_fid >= 0 && sub.fids[main_fid].type == DML_EDA_FID_DRILL ? main_sym : 0;
  // The counter moves on even when the artwork attribute supplies the name, so numbers can have
  // gaps: via1, a named via, via3.
  std::string via_name = gencad_artwork_attr(&sub, "via" + std::to_string(++state.num_vias));
  gencad_put({"VIA", name.c_str(), u((double)x - state.origin[0]), u((double)y - state.origin[1]), layer_text,
              u(drill), via_name.c_str()});
  return 0;
}

// Writes lines and arcs as tracks and pads and surfaces as planes, each followed by its
// attributes; a plane subnet closes with its fill and cutout settings.
static int gencad_write_copper_subnet(gencad_route_struc &r, const dml_eda_subnet_struc &sub) {
  for (int k = 0; k < sub.num_fids; k++) {
    const dml_eda_fid_struc &fid = sub.fids[k];
    int index = -1;
    dml_feat_struc f{};
    if (!gencad_read_fid(fid, &index, &f)) continue;
    if (!gencad_route_layer(r, index)) {
      dml__f_free(&f, 1);
      continue;
    }
    const int lyrid = state.lyrs[index].lyrid;
    int status = [&]() -> int {
      int type = f.flags.type;
      // Lines and arcs select their own track in gencad_write_track. The rest must not inherit the
      // width of the line before them.
      if (type != DML_F_TYPE_LINE && type != DML_F_TYPE_ARC) gencad_clearance(r);
      if (type == DML_F_TYPE_LINE || type == DML_F_TYPE_ARC) return gencad_write_track(&f, &r.key);
      if (type == DML_F_TYPE_PAD) {
        // Built from the EDA layer and feature numbers, so it needs no counter: feature 120 on
        // layer 3 is "pad3_120".
        std::string heading = "PLANE " + gencad_artwork_attr(&sub, "pad" + std::to_string(fid.lyr) + "_" + std::to_string(fid.f));
        return gencad_write_contour_plane(r, lyrid, f, heading.c_str());
      }
      if (type == DML_F_TYPE_SURFACE) {
        std::string heading = "PLANE " + gencad_artwork_attr(&sub, "plane" + std::to_string(++state.num_planes));
        return f.cont ? gencad_write_surface(f.cont, -1, heading.c_str(), state.origin[0], state.origin[1],
                                             &r.key)
                      : 0;
      }
      return gen__log_internal("((&f)->flags.type) & 0", __FILE__, __LINE__, GENCAD_ERR_EDA);
    }();
    // Attributes follow the geometry they belong to, and are left out when writing it failed.
    if (status == 0) status = gencad_write_feature_attributes(lyrid, fid.f, nullptr);
    dml__f_free(&f, 1);
    GEN_TRY(status);
  }
  if (sub.type != EDA_SUBNET_PLANE) return 0;
  static const char *const fill_types[] = {nullptr, "HATCHED", "OUTLINE"};
  static const char *const cutout_types[] = {"CIRCLE", "RECT", "OCT", "EXACT"};
  // Type 0 writes no fill lines, so the null in the table is never reached. Types 1 and 2 give
  // HATCHED and OUTLINE, and the range is tested before the table is indexed.
  if (sub.fill_type != 0) {
    if (sub.fill_type < 0 || sub.fill_type > 2)
      return gen__log_internal("subnet->u.plane.fill_type & 0", __FILE__, __LINE__, GENCAD_ERR_EDA);
    GEN_TRY(gencad_write_user_attribute("SHAPE", "FILL_TYPE", fill_types[sub.fill_type]));
    GEN_TRY(gencad_write_user_attribute("SHAPE", "FILL_SIZE", gencad_num(sub.fill_size)));
  }
  // Unlike the fill, the cutout is written for every plane, as 0 is a real choice here: CIRCLE.
  if (sub.cutout_type < 0 || sub.cutout_type > 3)
    return gen__log_internal("subnet->u.plane.cutout_type & 0", __FILE__, __LINE__, GENCAD_ERR_EDA);
  return gencad_write_user_attribute("SHAPE", "CUTOUT_TYPE", cutout_types[sub.cutout_type]);
}

// Needs the EDA data in state.eda: edaid is not tested here as it is in the sections above.
int gencad_write_routes() {
  GEN_TRY(gencad_section_frame("ROUTES"));
  int nets = 0;
  for (int n = 0; n < state.eda->num_nets; n++) {
    const dml_eda_net_struc &net = state.eda->nets[n];
    const char *name = gencad_pool_name(net.name);
    if (gencad_skipped_net(name)) continue;
    gencad_put({"ROUTE", gencad_name(name)});
    nets++;
    // New for each net, so every ROUTE states its own layer and track and relies on nothing from
    // the one before.
    gencad_route_struc r;
    for (int s = 0; s < net.num_subnets; s++) {
      const dml_eda_subnet_struc &sub = net.subnets[s];
      // Comes before the type is looked at, so an unknown type is an error only if the subnet has
      // features.
      if (sub.num_fids < 1) continue;
      switch (sub.type) {
        case EDA_SUBNET_TOEPRINT:
        case EDA_SUBNET_VIA: GEN_TRY(gencad_write_stack_subnet(r, n, s, sub)); break;
        case EDA_SUBNET_TRACE:
        case EDA_SUBNET_PLANE: GEN_TRY(gencad_write_copper_subnet(r, sub)); break;
        default: return gen__log_internal("subnet->type & 0", __FILE__, __LINE__, GENCAD_ERR_EDA);
      }
    }
  }
  // The status is not taken: a job without nets still gets its closed section.
  gencad_check_count(nets, 1, 65535, "#ROUTE");
  return gencad_section_frame(nullptr);
}

}   // namespace gencad
