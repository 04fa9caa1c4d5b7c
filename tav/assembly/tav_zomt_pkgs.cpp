// Zomt writer, PACKAGES: one record per package variant that PARTS kept: the
// header, label, pins, PAD records, pin geometry and shapes, and the outline.
// Package coordinates are scaled, never shifted. Variants are made in tav_zomt_board.cpp.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "assembly/tav_zomt_int.h"
#include "mat/mat.h"

namespace zomt {

// The toeprint subnet of package pin `pin` on the neutral component; null
// when the pin is not connected.
static int zomt_get_toeprint_subnet(const dml_eda_comp_struc *comp, int pin, dml_eda_subnet_struc **subnet) {
  *subnet = nullptr;
  const dml_eda_toeprint_struc *tp = nullptr;
  // Toeprints usually can be indexed by pin number, so that slot is tried first; the loop below
  // searches the rest only when it holds another pin.
  if (pin >= 0 && pin < comp->num_toeprints && comp->toeprints[pin].pin_num == pin) tp = &comp->toeprints[pin];
  for (int i = 0; !tp && i < comp->num_toeprints; i++)
    if (comp->toeprints[i].pin_num == pin) tp = &comp->toeprints[i];
  // Leaves *subnet null and still returns success, so callers must test the pointer.
  if (!tp || tp->net_num == -1 || tp->subnet_num == -1) return 0;
  GEN_TRY(dml__eda_get_subnet(state.edaid, tp->net_num, tp->subnet_num, subnet));
  GEN_CHECK((*subnet)->type == EDA_SUBNET_TOEPRINT, ZOMT_ERR_EDA);
  return 0;
}

static int zomt_pin_center(const dml_eda_pin_struc &pin, zomt_point_struc *c) {
  *c = {pin.x, pin.y};
  // Without a shape the pin's own coordinates stand; with one, the centre of the shape replaces
  // them.
  if (!pin.shape) return 0;
  mat_point_struc p{};
  GEN_TRY(mat__trans_shape_center(pin.shape, &p));
  *c = {p.x, p.y};
  return 0;
}

static int zomt_pin_letter(const dml_eda_pin_struc &pin, char previous, char *letter) {
  // Both range checks must come before the table lookups below, which index by these values
  // directly.
  if (pin.mtype < 0 || pin.mtype > 7) return gen__log_internal("pin->mtype & 0", __FILE__, __LINE__, ZOMT_ERR_INTERNAL);
  if (pin.type < 0 || pin.type > 3) return gen__log_internal("pin->ptype & 0", __FILE__, __LINE__, ZOMT_ERR_INTERNAL);
  // A 0 entry passes the choice on: mtype 7 gives 't' whatever the type, mtype 0 with type 3 gives
  // 'T', and mtype 0 with type 0 repeats the previous pin's letter.
  static const char by_mount[] = {0, 'T', 'T', 'D', 'D', 'D', 'D', 't'};
  static const char by_type[] = {0, 'D', 'D', 'T'};
  *letter = by_mount[pin.mtype] ? by_mount[pin.mtype] : by_type[pin.type] ? by_type[pin.type] : previous;
  return 0;
}

// Writes the "  (PINS" list and logs the non-ordinal pin names.
static int zomt_write_pins(const dml_eda_pkg_struc &pkg, const std::string &name) {
  std::fputs("  (PINS", state.fp);
  const int n = pkg.num_pins;
  // Carried from pin to pin as the fallback of zomt_pin_letter, so 'T' applies until some pin
  // decides for itself.
  char letter = 'T';
  int odd = 0, first_odd = 0;
  std::string first_name;
  for (int i = 0; i < n; i++) {
    const dml_eda_pin_struc &pin = pkg.pins[i];
    const char *pin_name = "";
    GEN_TRY(dml__eda_get_orig_name(state.edaid, pin.name, &pin_name));
    zomt_point_struc c{};
    GEN_TRY(zomt_pin_center(pin, &c));
    GEN_TRY(zomt_pin_letter(pin, letter, &letter));
    std::fprintf(state.fp, "(%d,%s,%d,%d,%c)%s", i + 1, zomt_quote(pin_name), zomt_len(c.x), zomt_len(c.y), letter,
                 zomt_list_separator(i, n, 3, ",\n       ", ""));
    int value = 0, is_int = 0;
    gen__str_get_int(pin_name, &value, &is_int);
    // Names that aren't integers are not counted. Pins named 1, 3, 2 give odd = 2, and the
    // increment inside the test keeps pin 2 with name "3" as the first.
    if (is_int && value != i + 1 && odd++ == 0) {
      first_odd = i + 1;
      first_name = pin_name;
    }
  }
  std::fputs("),\n", state.fp);
  zomt_check_count(n, 0, 8192, "#pins in package %s", name.c_str());
  if (odd > 0)
    gen__log_write_severity("WARNING",
                            GEN_MSG("tav_zomt", 2095, "Package %s has %d/%d non-ordinal pin names, #%d name is \"%s\""),
                            name.c_str(), odd, n, first_odd, first_name.c_str());
  return 0;
}

// The package's records after its pins share a prefix: "(" opens the first.
struct zomt_pkg_records {
  // Must be shared by all writers of one package. It turns to a blank only once something has been
  // printed, so skipped records don't use up the opening parenthesis.
  const char *prefix = "(";
  int print(int n, int l, zomt_primitive_list &list, const char *terminator, bool *printed = nullptr) {
    if (printed) *printed = false;
    bool printable = false;
    GEN_TRY(zomt_layer_printable(l, &printable));
    // An empty list or a layer that isn't printable counts as success with nothing written;
    // callers that need to know pass printed.
    if (list.empty() || !printable) return 0;
    std::fprintf(state.fp, "  %s", prefix);
    GEN_TRY(zomt_print_layer_record(n, l, list, 0, 0, terminator));
    prefix = " ";
    if (printed) *printed = true;
    return 0;
  }
};

static int zomt_write_pad_records(const zomt_comp_struc &v, zomt_pkg_records &rec) {
  const dml_eda_pkg_struc &pkg = *v.pkg;
  for (int i = 0; i < pkg.num_pins; i++) {
    dml_eda_subnet_struc *sub = nullptr;
    GEN_TRY(zomt_get_toeprint_subnet(v.comp, i, &sub));
    if (!sub || sub->num_fids == 0) continue;
    // A subnet without a padstack has -1 and becomes 0 here. The mapping leaves 0 alone, as
    // triples start at 1, and the pin is then skipped.
    int number = sub->padstack + 1;
    // Needs the rotated numbers that zomt_write_pad_stacks fills in, so PACKAGES must be written
    // after PAD_STACKS.
    zomt_map_pad_stack(v.axis, sub->rotation, &number);
    if (number == 0) continue;
    zomt_point_struc c{};
    GEN_TRY(zomt_pin_center(pkg.pins[i], &c));
    std::fprintf(state.fp, "  %s%d,PAD (%d,((%d,%d))),\n", rec.prefix, i + 1, number, zomt_len(c.x), zomt_len(c.y));
    rec.prefix = " ";
  }
  return 0;
}

// The copper and mask pads of pin i in the frame of the variant's package
// copy (mirrored for a mirrored component); *wrote tells whether a record was
// written. The pads stand where the placed component put them.
static int zomt_write_pin_geometry(const zomt_comp_struc &v, const dml_eda_comp_struc &comp, int i,
                                   const mat_trans_struc &trans, zomt_pkg_records &rec, bool *wrote) {
  *wrote = false;
  const double r = comp.rotation;
  // Rounds to the nearest degree, halves away from zero: 89.6 becomes 90 and passes, while 45 ends
  // the function with *wrote false and the caller falls back to the pin's shape.
  const long long rounded = (long long)(r < 0 ? r - 0.5 : r + 0.5);
  if (rounded % 90 != 0) return 0;
  dml_eda_subnet_struc *sub = nullptr;
  GEN_TRY(zomt_get_toeprint_subnet(v.comp, i, &sub));
  if (!sub) return 0;
  for (int k = 0; k < sub->num_fids; k++) {
    const dml_eda_fid_struc &fid = sub->fids[k];
    int exists = -1;
    GEN_TRY(dml__eda_check_fid(state.edaid, &fid, &exists));
    if (exists == -1) continue;
    int index = zomt_eda_layer(fid.lyr);
    if (index < 0) continue;
    if (!(state.lyrs[(size_t)index].data.u.lyr.type & 2111)) continue;
    const int lyrid = state.eda->lyrs[fid.lyr].lyrid;
    dml_feat_struc f{};
    GEN_TRY(dml__f_get_fn(lyrid, fid.f, &f, __FILE__, __LINE__));
    // Frees the feature on every way out of the loop body, including the early continues and the
    // error returns.
    struct freer {
      dml_feat_struc *f;
      ~freer() { dml__f_free(f, 1); }
    } release{&f};
    // The partner layer is taken when exactly one of the two holds: the subnet is flipped, or the
    // component is on side 1. When both or neither hold, the layer is already right.
    if ((sub->flip != 0) != (comp.side == 1)) index = state.lyrs[(size_t)index].paired;
    // Drops features with no partner layer and those below the top layer.
    if (index == -1 || index > state.top_lyr) continue;
    if (f.flags.type != DML_F_TYPE_PAD) {
      const char *name = dml__eda_pool_name(state.eda->names, state.eda->names_size, state.eda->lyrs[fid.lyr].name);
      gen__log_write_c(zomt_log_context(), GEN_MSG("tav_zomt", 2180, "WARNING - feature #%d on layer %s is not a pad"),
                       fid.f + 1, name ? name : "");
      continue;
    }
    double angle = 0;
    GEN_TRY(dml__f_get_rotation_degrees(&f, &angle));
    // Takes the component's turn out of the pad's angle, with the sign reversed on side 1. A pad
    // at 270 degrees on a component turned by 90 is left with 180 on side 0 and reaches 360 on
    // side 1.
    angle += comp.side == 1 ? r : -r;
    const int axis = mat__trans_angle_axis(angle, -1.0);
    // An angle that maps to no axis can't be expressed as an orientation, so the pad is left out.
    if (axis < 0) continue;
    f.flags.orient = (unsigned)axis;
    mat_point_struc p{f.x, f.y};
    // Position and orientation must both be brought into the package frame before the primitives
    // are built from the feature.
    GEN_TRY(mat__trans_world2local_p(&p, &trans));
    f.x = p.x;
    f.y = p.y;
    zomt_primitive_list list;
    GEN_TRY(zomt_feature_to_primitives(&f, list));
    bool printed = false;
    GEN_TRY(rec.print(i + 1, index + 1, list, ",\n", &printed));
    *wrote = *wrote || printed;
  }
  return 0;
}

static int zomt_write_package(int number, const zomt_comp_struc &v, int c) {
  const dml_eda_pkg_struc &pkg = *v.pkg;
  const std::string &name = v.name;
  // The limits go out as xmin, xmax, ymin, ymax, unlike the corner order that
  // zomt_limits_to_primitives takes.
  std::fprintf(state.fp, "%d,%s,%d,%d,%d,%d,\n", number, zomt_quote(name.c_str()), zomt_len(pkg.xmin),
               zomt_len(pkg.xmax), zomt_len(pkg.ymin), zomt_len(pkg.ymax));
  std::fprintf(state.fp, "  (LABEL(%d,%d,%d,%s,%d)),\n", 1, 0, 0, "CENTER", 0);
  GEN_TRY(zomt_write_pins(pkg, name));
  zomt_pkg_records rec;
  GEN_TRY(zomt_write_pad_records(v, rec));
  // The placed component's turn about the neutral copy's origin; the mirror
  // is in the package copy already.
  dml_eda_comp_struc *placed = nullptr;
  // May leave placed null; the pins then get no placed geometry and rely on their shapes alone.
  GEN_TRY(dml__eda_get_placed_comp(state.edaid, v.side, v.index, params_state.comp_mode, &placed));
  mat_trans_struc trans{};
  if (placed) {
    GEN_TRY(dml__eda_comp_to_trans(placed, &trans));
    trans.mirror = 0;
    trans.target_x = v.comp->x;
    trans.target_y = v.comp->y;
  }
  for (int i = 0; i < pkg.num_pins; i++) {
    bool wrote = false;
    if (placed) GEN_TRY(zomt_write_pin_geometry(v, *placed, i, trans, rec, &wrote));
    // The default outline only stands in for a pin without printed pads. With any other
    // pin_outline the pin's shape is written in addition to the pads.
    if (wrote && pkg.pin_outline == 1) continue;
    const dml_eda_pin_struc &pin = pkg.pins[i];
    zomt_primitive_list list;
    if (pkg.pin_outline != 1) {
      if (pin.shape) GEN_TRY(zomt_shape_to_primitives(pin.shape, list, false));
    } else {
      mat_shape_struc shape{};
      GEN_TRY(dml__eda_get_tamix_default_pin_outline(&pin, &shape));
      // The status is kept so that the shape is freed before an error can return.
      const int status = zomt_shape_to_primitives(&shape, list, false);
      mat__shape_free(&shape);
      GEN_TRY(status);
    }
    GEN_TRY(rec.print(i + 1, c, list, ",\n"));
  }
  zomt_primitive_list outline;
  // A failed conversion isn't fatal: it leads to the same limits rectangle as a missing outline,
  // after the clear removes what was converted so far.
  if (!pkg.outline || zomt_shape_to_primitives(pkg.outline, outline, true) != 0) {
    gen__log_write_severity("WARNING", GEN_MSG("tav_zomt", 2245, "using limits outline for package %s"), name.c_str());
    outline.clear();
    GEN_TRY(zomt_limits_to_primitives(pkg.xmin, pkg.ymin, pkg.xmax, pkg.ymax, outline));
  }
  if (outline.size() != 1)
    gen__log_write_severity("WARNING", GEN_MSG("tav_zomt", 2252, "%d polygons define package %s"), (int)outline.size(),
                            name.c_str());
  // Only the first outline primitive is changed from a filled polygon to a line of fixed width;
  // further ones stay as they are.
  if (!outline.empty() && outline[0].type == ZOMT_PRIM_POLYGON) {
    outline[0].type = ZOMT_PRIM_TRACK;
    outline[0].width = 2 * 10160;
  }
  bool printable = false;
  // Checked here although print does it too, because print would return quietly and the package
  // would lack its closing ");".
  GEN_TRY(zomt_layer_printable(c, &printable));
  if (outline.empty() || !printable) {
    // The record still needs its end: an outline layer record without primitives.
    std::fprintf(state.fp, "  %s0,LAYER (%d ()));\n", rec.prefix, c);
    return 0;
  }
  return rec.print(0, c, outline, ");\n");
}

int zomt_write_packages() {
  GEN_TRY(zomt_section_frame("PACKAGES"));
  // Layer numbers in the records count from 1. Without a components layer, c stays one past the
  // last layer.
  int c = (int)state.lyrs.size() + 1;
  for (size_t k = 0; k < state.lyrs.size(); k++)
    if (state.lyrs[k].data.u.lyr.type == DML_LYR_COMPONENTS) {
      c = (int)k + 1;
      break;
    }
  int number = 0;
  // Packages are numbered from 1 in the order of state.comps, so that order must not change once
  // other sections refer to these numbers.
  for (const auto &v : state.comps) GEN_TRY(zomt_write_package(++number, v, c));
  GEN_TRY(zomt_section_frame(nullptr));
  zomt_check_count(number, 0, 2147483647, "#packages");
  return 0;
}

} // namespace zomt
