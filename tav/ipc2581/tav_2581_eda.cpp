// EDA sections of the IPC-2581 writer, written inside every Step: one
// Package per package (Outline and Pins), one Component per placed
// component, one LogicalNet per net with pins, and the PhyNetGroup of the
// step's netlists. Also the names of restricted form that these share with
// the BOM and the layer features.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dml/dml_eda.h"
#include "dml/dml_net.h"
#include "gen/gen.h"
#include "ipc2581/tav_2581_int.h"
#include "mat/mat.h"

namespace {
// Indexed by the pin's type; write_pin_start maps a value outside 0 to 3 to UNKNOWN.
const char *const pin_type_dictionary[] = {"UNKNOWN", "THRU", "BLIND", "SURFACE"};
// Values 1 and 3 share one word, so the document does not keep the difference between them.
const char *const pin_electrical_dictionary[] = {"UNDEFINED", "ELECTRICAL", "MECHANICAL", "ELECTRICAL"};
// exposure_keyword indexes this with the masked flags and no range check, so DML_NET_F_MASK must
// leave values from 0 to 3.
const char *const exposure_dictionary[] = {"EXPOSED", "COVERED_PRIMARY", "COVERED_SECONDARY", "COVERED"};
// Mount types the schema knows; any other option is written "OTHER".
const char *const mount_types[] = {"SMT", "THMT", "OTHER"};

double len(long long v) { return static_cast<double>(v) / out_state->units_factor; }

// Tests plain ASCII ranges, so the result does not depend on the locale and the bytes of a
// multi-byte character are refused. The colon is for I2581W_QNAME alone, '#' and '/' for
// I2581W_SHORT alone.
bool legal_char(unsigned char c, int kind) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
  case '_': case '-': case '.': case '+': case '<': case '>': return true;
  case ':': return kind == I2581W_QNAME;
  case '#': case '/': return kind == I2581W_SHORT;
  default: return false;
  }
}

// Builds the scope key of a step, for example "p12" for kind 'p' and id 12.
std::string step_scope(char kind, int id) { return std::string(1, kind) + std::to_string(id); }

// The written names of the pins of one package, by pin index.
int package_pin_names(int edaid, int pkg_num, const dml_eda_pkg_struc *pkg, std::vector<std::string> &names) {
  dml_eda_struc *eda = nullptr;
  GEN_TRY(dml__eda_get(edaid, &eda));
  names.clear();
  // ipc2581w_pin_name builds the same scope text, for example "i5_3" for package 3 of id 5. The
  // two must stay alike, or a pin would be named twice.
  std::string scope = "i" + std::to_string(edaid) + "_" + std::to_string(pkg_num);
  // Index order decides who gets the plain name: "A#1" and then "A/1" both reduce to "A_1", so the
  // second becomes "A_1+1". Pins with the same raw name share one written name.
  for (int i = 0; i < pkg->num_pins; i++)
    names.push_back(ipc2581w_scoped_name(scope, scope, ipc2581w_pool_name(eda, pkg->pins[i].name), I2581W_QNAME));
  return 0;
}

// ---- packages ----------------------------------------------------------------
int write_outline_polygon(const mat_cont_struc *cont) {
  // Works on a duplicate because the next call takes the address of the pointer and may change or
  // replace the contour, while the caller's one is const.
  mat_cont_struc *copy = nullptr;
  GEN_TRY(mat__cont_dup_fn(cont, &copy, __FILE__, __LINE__));
  int s = mat__cont_make_inh(&copy);
  const mat_cont_struc *poly = nullptr;
  int cursor = 0;
  if (!s && copy) s = mat__cont_get_next_poly(copy, &cursor, &poly);
  bool written = false;
  // A polygon of fewer than two records is not written; the caller learns this from the return
  // value 1.
  if (!s && poly && poly->nrec >= 2) {
    s = ipc2581w_open_tag("Polygon", 6);
    if (!s) s = ipc2581w_write_poly_steps(poly);
    if (!s) s = ipc2581w_close_tag("Polygon", 6);
    written = true;
  }
  // The duplicate is released before the status is looked at, so a failed write does not leak it.
  if (copy) mat__cont_free(copy);
  GEN_TRY(s);
  return written ? 0 : 1;   // 1: nothing to write, the caller writes a box
}

// The package's outline: its first island, else the box of its pins (the
// schema wants one polygon in every outline).
int write_package_outline(const dml_eda_pkg_struc *pkg) {
  GEN_TRY(ipc2581w_open_tag("Outline", 5));
  // Stays 1 when there is no outline, when it cannot be turned into a contour, or when
  // write_outline_polygon finds nothing to write. Each of these cases leads to the box below.
  int none = 1;
  if (pkg->outline) {
    mat_cont_struc *cont = nullptr;
    if (mat__cont_shape(pkg->outline, &cont) == 0 && cont) {
      none = write_outline_polygon(cont);
      mat__cont_free(cont);
      // 0 and 1 are answers and other values are error statuses, so the contour is freed first and
      // the error then passed up.
      if (none < 0 || none > 1) return gen__log_status_check(none, __FILE__, __LINE__);
    }
  }
  if (none) {
    mat_limits_struc box{};
    // These limits serve a package without pins; the first pin overwrites all four of them.
    box.xmin = box.ymin = -5080;
    box.xmax = box.ymax = 5080;
    for (int i = 0; i < pkg->num_pins; i++) {
      const dml_eda_pin_struc &p = pkg->pins[i];
      // The test on i makes the first pin set the limits. Without it the starting box would stay
      // in the union and enlarge the outline of a small package.
      if (i == 0 || p.xmin < box.xmin) box.xmin = p.xmin;
      if (i == 0 || p.ymin < box.ymin) box.ymin = p.ymin;
      if (i == 0 || p.xmax > box.xmax) box.xmax = p.xmax;
      if (i == 0 || p.ymax > box.ymax) box.ymax = p.ymax;
    }
    // Pins without extent in one direction would give a flat box, so it is widened there: xmin and
    // xmax both 100 give an xmax of 10260.
    if (box.xmax <= box.xmin) box.xmax = box.xmin + 10160;
    if (box.ymax <= box.ymin) box.ymax = box.ymin + 10160;
    mat_cont_struc *cont = nullptr;
    GEN_TRY(mat__cont_limits2poly(&box, &cont));
    int s = write_outline_polygon(cont);
    mat__cont_free(cont);
    if (s < 0 || s > 1) return gen__log_status_check(s, __FILE__, __LINE__);
  }
  GEN_TRY(ipc2581w_start_elem("LineDesc", 6));
  GEN_TRY(ipc2581w_printf(" %s=\"%s\" %s=\"%.12lf\"/%c\r\n", "lineEnd", "ROUND", "lineWidth", 0.001, '>'));
  return ipc2581w_close_tag("Outline", 5);
}

// The attributes of a Pin start tag.
int write_pin_start(const dml_eda_pin_struc *pin, const std::string &name) {
  // Values outside the tables fall back to entry 0, so odd input cannot read past them.
  int type = pin->type >= 0 && pin->type <= 3 ? pin->type : 0;
  int etype = pin->etype >= 0 && pin->etype <= 3 ? pin->etype : 0;
  std::string ename = ipc2581w_esc(name.c_str());
  GEN_TRY(ipc2581w_start_elem("Pin", 5));
  // Number and name carry the same text, the name made unique in its package. The tag is left
  // open: the caller adds the children and closes the Pin.
  return ipc2581w_printf(" %s=\"%s\" %s=\"%s\" %s=\"%s\" %s=\"%s\"%c\r\n", "number", ename.c_str(), "name",
                         ename.c_str(), "type", pin_type_dictionary[type], "electricalType",
                         pin_electrical_dictionary[etype], '>');
}

// A pin whose pad is not centred on it: its Location is the pin and its pad
// a Contour around that Location, so that neither moves. 1: the pad has no
// outline and the caller writes the pin as usual.
int write_offset_pin(const dml_eda_pin_struc *pin, const mat_shape_struc *shape, const std::string &name) {
  mat_cont_struc *cont = nullptr;
  // Returns 1 before a byte is written, so that write_pin can still write the pin the other way.
  if (mat__cont_shape(shape, &cont) != 0 || !cont) return 1;
  mat_trans_struc t;
  std::memset(&t, 0, sizeof t);
  // Moves the pad so that the pin becomes its origin: with the pin at (100, 50), a pad corner at
  // (130, 50) goes to (30, 0). The Location then puts it back in place.
  t.target_x = -pin->x;
  t.target_y = -pin->y;
  int s = mat__trans_set_angle2(&t, 0, 0);
  if (!s) s = mat__cont_trans(cont, &t);
  if (s) {
    mat__cont_free(cont);
    return gen__log_status_check(s, __FILE__, __LINE__);
  }
  s = write_pin_start(pin, name);
  if (!s) s = ipc2581w_start_elem("Location", 6);
  if (!s) s = ipc2581w_printf(" %s=\"%.12lf\" %s=\"%.12lf\"/%c\r\n", "x", len(pin->x), "y", len(pin->y), '>');
  if (!s) s = ipc2581w_open_tag("Contour", 6);
  if (!s) s = write_outline_polygon(cont);
  // By now the Pin has been started, so "nothing to write" becomes an error. Passed on as 1, it
  // would make write_pin write the same pin again.
  if (s == 1) s = I2581W_ERR_CHECK;
  if (!s) s = ipc2581w_close_tag("Contour", 6);
  mat__cont_free(cont);
  GEN_TRY(s);
  return ipc2581w_close_tag("Pin", 5);
}

int write_pin(int edaid, int pkg_num, int pin_index, const dml_eda_pin_struc *pin, const std::string &name) {
  GEN_CHECK(dml_id_ok(edaid, DML_ENT_TYPE_EDA) && pin != nullptr, I2581W_ERR_CHECK);
  mat_shape_struc copy{};   // may be rewritten; owns nothing
  GEN_TRY(ipc2581w_pin_shape(pin, &copy));
  mat_point_struc pad_centre{};
  GEN_TRY(mat__trans_shape_center(&copy, &pad_centre));
  // One database unit of difference on either axis is accepted as centred; from two units on the
  // pad is written as a contour.
  if (std::abs(pad_centre.x - pin->x) > 1 || std::abs(pad_centre.y - pin->y) > 1) {
    int s = write_offset_pin(pin, &copy, name);
    // Only 1 falls through to the symbol form; 0 means that the pin is already written, and other
    // values are errors.
    if (s != 1) return s;
  }
  int rotation = 0, symbol = -1, sym_type = -1;
  GEN_TRY(ipc2581w_shapes_to_symbol(edaid, pkg_num, pin_index, &copy, &rotation, &symbol, &sym_type));
  // A pin for which no symbol was determined is left out of the package, without an error.
  if (symbol == -1 || sym_type == -1) return 0;
  int data = 0, found = 0, is_std = 0;
  // The Pin only refers to a symbol, so the dictionary must have been filled before this point; a
  // symbol absent from it stops the export.
  GEN_TRY(ipc2581w_find_symbol(symbol, sym_type, &data, &found, &is_std));
  if (!found) {
    gen__log_write_severity("ERROR",
                            GEN_MSG("tav_2581", 2589, "Error: the symbol_id %d was not found in the dictionary\n"),
                            symbol);
    gen__err_ext(I2581W_ERR_CHECK, "the symbol_id %d was not found in the dictionary", symbol);
    return I2581W_ERR_CHECK;
  }
  GEN_TRY(write_pin_start(pin, name));
  GEN_TRY(ipc2581w_start_elem("Xform", 6));
  GEN_TRY(ipc2581w_printf(" %s=\"%.12lf\"/%c\r\n", "rotation", mat__trans_rev_rot(static_cast<double>(rotation)),
                          '>'));
  // The centre is computed anew because ipc2581w_shapes_to_symbol was given the copy by address
  // and may have rewritten it since the first measurement.
  mat_point_struc centre{};
  GEN_TRY(mat__trans_shape_center(&copy, &centre));
  GEN_TRY(ipc2581w_start_elem("Location", 6));
  GEN_TRY(ipc2581w_printf(" %s=\"%.12lf\" %s=\"%.12lf\"/%c\r\n", "x", len(centre.x), "y", len(centre.y), '>'));
  GEN_TRY(ipc2581w_write_primitive_ref(symbol, sym_type, data, is_std));
  return ipc2581w_close_tag("Pin", 5);
}

int write_package(int stpid, int edaid, int pkg_num) {
  dml_eda_struc *eda = nullptr;
  dml_eda_pkg_struc *pkg = nullptr;
  GEN_TRY(dml__eda_get(edaid, &eda));
  GEN_TRY(dml__eda_get_pkg_by_num(edaid, pkg_num, &pkg));
  GEN_CHECK(pkg != nullptr, I2581W_ERR_CHECK);
  const std::string &name = ipc2581w_pkg_name(stpid, ipc2581w_pool_name(eda, pkg->name));
  GEN_TRY(ipc2581w_start_elem("Package", 4));
  GEN_TRY(ipc2581w_printf(" %s=\"%s\" %s=\"%s\" %s=\"%s\"%c\r\n", "name", ipc2581w_esc(name.c_str()).c_str(), "type",
                          "OTHER", "pinOneOrientation", "OTHER", '>'));
  GEN_TRY(write_package_outline(pkg));
  std::vector<std::string> pins;
  // Names for the whole package are settled before the first pin is written, and the vector has
  // one entry per pin, so the loop can use the same index for both.
  GEN_TRY(package_pin_names(edaid, pkg_num, pkg, pins));
  for (int i = 0; i < pkg->num_pins; i++) GEN_TRY(write_pin(edaid, pkg_num, i, &pkg->pins[i], pins[(size_t)i]));
  return ipc2581w_close_tag("Package", 4);
}

// ---- components ----------------------------------------------------------------
struct comp_attrs_struc {
  int mount = -1, height = -1;   // attribute numbers, -1 when the job has none
};

int mount_type(int edaid, int side, int index, const comp_attrs_struc &a, std::string &text) {
  // This default stands on each early return below, so a component without a usable mount
  // attribute is still written.
  text = "OTHER";
  if (a.mount < 0) return 0;
  dml_eda_attr_block_struc block{};
  GEN_TRY(dml__eda_get_attr_by_mode(edaid, side, DML_EDA_MODE_CAD, index, a.mount, &block));
  if (block.num < 1) return 0;
  char option[DML_NAME_LEN + 1] = "";
  // An option number that cannot be turned into text is not treated as a failure; the type stays
  // OTHER.
  if (dml__atr_opt2str(out_state->jobid, a.mount, block.list[0].ival, option) != 0) return 0;
  // Only ASCII letters are raised, so an option stored as "smt" matches "SMT" whatever the locale.
  for (char *p = option; *p; p++)
    if (static_cast<unsigned char>(*p) < 128 && *p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  for (const char *m : mount_types)
    if (std::strcmp(option, m) == 0) text = m;
  return 0;
}

int write_component(int stpid, int edaid, const dml_eda_struc *eda, int side, int index,
                    const dml_eda_comp_struc *comp, const comp_attrs_struc &a, const std::string &layer) {
  GEN_CHECK(dml_id_ok(edaid, DML_ENT_TYPE_EDA) && eda && comp, I2581W_ERR_CHECK);
  dml_eda_pkg_struc *pkg = nullptr;
  GEN_TRY(dml__eda_get_pkg_by_num(edaid, comp->pkg_num, &pkg));
  GEN_CHECK(pkg != nullptr, I2581W_ERR_CHECK);
  // A reference into the table of written names, held while the next line may add another entry.
  // That table must therefore be a container whose elements stay in place on insertion.
  const std::string &refdes = ipc2581w_comp_name(stpid, ipc2581w_pool_name(eda, comp->name));
  const std::string &pkg_name = ipc2581w_pkg_name(stpid, ipc2581w_pool_name(eda, pkg->name));
  const char *part = nullptr;
  GEN_TRY(dml__eda_get_comp_part_number_by_mode(edaid, side, index, comp, DML_EDA_MODE_CAD, &part));
  std::string mount;
  GEN_TRY(mount_type(edaid, side, index, a, mount));
  bool has_height = false;
  double height = 0.0;
  if (a.height >= 0) {
    dml_eda_attr_block_struc block{};
    GEN_TRY(dml__eda_get_attr_by_mode(edaid, side, DML_EDA_MODE_CAD, index, a.height, &block));
    // Infinite, undefined, zero and negative heights count as absent, and the attribute is then
    // omitted. A valid height is written as stored, without passing through len().
    if (block.num > 0 && std::isfinite(block.list[0].fval) && block.list[0].fval > 0) {
      has_height = true;
      height = block.list[0].fval;
    }
  }
  GEN_TRY(ipc2581w_start_elem("Component", 4));
  GEN_TRY(ipc2581w_printf(" %s=\"%s\" %s=\"%s\" %s=\"%s\" %s=\"%s\" %s=\"%s\" %s=\"%.12lf\"", "refDes",
                          ipc2581w_esc(refdes.c_str()).c_str(), "packageRef", ipc2581w_esc(pkg_name.c_str()).c_str(),
                          "layerRef", ipc2581w_esc(layer.c_str()).c_str(), "part", ipc2581w_esc(part ? part : "").c_str(),
                          "mountType", mount.c_str(), "standoff", 0.0));
  if (has_height) GEN_TRY(ipc2581w_printf(" %s=\"%.12lf\"", "height", height));
  GEN_TRY(ipc2581w_printf("%c\r\n", '>'));
  // Writes what ipc2581w_write_components collected just before this call, so that collecting step
  // must come first for each component.
  GEN_TRY(ipc2581w_write_nonstd_attrs());
  // A mirrored placement keeps its angle: the document turns before it mirrors,
  // the job after (the reader's Xform says the same).
  bool mirrored = (comp->flags & DML_COMP_MIRROR) != 0;
  // A mirrored component gets an Xform even at angle zero, since the mirror must be stated. An
  // unmirrored one needs it only when it is turned, and its angle goes through mat__trans_rev_rot
  // instead.
  if (mirrored) {
    GEN_TRY(ipc2581w_start_elem("Xform", 5));
    GEN_TRY(ipc2581w_printf(" %s=\"%.12lf\" %s=\"%s\"/%c\r\n", "rotation", mat__trans_mod_rot(comp->rotation),
                            "mirror", "true", '>'));
  } else if (comp->rotation != 0.0) {
    GEN_TRY(ipc2581w_start_elem("Xform", 5));
    GEN_TRY(ipc2581w_printf(" %s=\"%.12lf\"/%c\r\n", "rotation", mat__trans_rev_rot(comp->rotation), '>'));
  }
  GEN_TRY(ipc2581w_start_elem("Location", 5));
  GEN_TRY(ipc2581w_printf(" %s=\"%.12lf\" %s=\"%.12lf\"/%c\r\n", "x", len(comp->x), "y", len(comp->y), '>'));
  return ipc2581w_close_tag("Component", 4);
}

// ---- nets --------------------------------------------------------------------------
// The escaped names of the pin references of the logical nets, made at their
// first use, as before, and kept: components and package pins come back at
// every net they join.
struct pin_ref_memo {
  // An empty string marks a slot that has not been filled yet.
  std::vector<std::string> comps[2];               // by side and component number
  std::vector<std::vector<std::string>> pins;       // by package and pin number
  // Grows the list on demand and returns the address of the slot, or null for a negative index.
  // The address holds only until the same list grows again, so it must be used before the next
  // call on that list.
  static std::string *find(std::vector<std::string> &v, int index) {
    if (index < 0) return nullptr;
    if (static_cast<size_t>(index) >= v.size()) v.resize(static_cast<size_t>(index) + 1);
    return &v[static_cast<size_t>(index)];
  }
};

// Gathers the references in a string first and starts the element only when there is at least one,
// because a tag already written could not be taken back. The memo is shared by the nets of one
// step.
int write_logical_net(int stpid, int edaid, const dml_eda_struc *eda, int net_index, pin_ref_memo &memo) {
  GEN_CHECK(dml_id_ok(edaid, DML_ENT_TYPE_EDA), I2581W_ERR_CHECK);
  dml_eda_net_struc *net = nullptr;
  GEN_TRY(dml__eda_get_net(edaid, net_index, &net));
  GEN_CHECK(net != nullptr, I2581W_ERR_CHECK);
  const char *raw = ipc2581w_pool_name(eda, net->name);
  if (ipc2581w_is_no_net(raw)) return 0;
  std::string refs;
  for (int i = 0; i < net->num_subnets; i++) {
    dml_eda_subnet_struc *sn = nullptr;
    GEN_TRY(dml__eda_get_subnet(edaid, net_index, i, &sn));
    if (!sn || sn->type != EDA_SUBNET_TOEPRINT) continue;
    dml_eda_comp_struc *comp = nullptr;
    GEN_TRY(dml__eda_get_comp(edaid, sn->side, sn->comp_num, &comp));
    GEN_CHECK(comp != nullptr, I2581W_ERR_CHECK);
    // The subnet's toeprint number is used as an index on the next line, so a bad one must stop
    // here.
    GEN_CHECK(sn->toeprint_num >= 0 && sn->toeprint_num < comp->num_toeprints, I2581W_ERR_CHECK);
    const dml_eda_toeprint_struc &tp = comp->toeprints[sn->toeprint_num];
    // A package pin's name, escaped; empty when the pin is not the package's.
    std::string *pin = nullptr, own_pin, own_ref;
    // Both numbers must lie inside the package data before a memo slot is taken; otherwise pin
    // stays null and a local string is used.
    if (comp->pkg_num >= 0 && comp->pkg_num < eda->num_pkgs && tp.pin_num >= 0 &&
        tp.pin_num < eda->pkgs[comp->pkg_num].num_pins) {
      // Made as long as the package list at once, so the outer list does not grow again while
      // later nets are handled.
      if (static_cast<size_t>(comp->pkg_num) >= memo.pins.size()) memo.pins.resize(static_cast<size_t>(eda->num_pkgs));
      pin = pin_ref_memo::find(memo.pins[static_cast<size_t>(comp->pkg_num)], tp.pin_num);
    }
    // Runs at the first use of a pin, or when it has no slot; later nets on the same pin skip the
    // lookup and the escaping.
    if (!pin || pin->empty()) {
      std::string name;
      GEN_TRY(ipc2581w_pin_name(edaid, comp->pkg_num, tp.pin_num, &name));
      // ipc2581w_pin_name leaves the name empty when the component's package has no such pin.
      if (name.empty()) {
        // the toeprint's own name: not the package's, not kept
        own_pin = ipc2581w_esc(ipc2581w_legal_name(ipc2581w_pool_name(eda, tp.name), I2581W_QNAME).c_str());
        pin = &own_pin;
      } else if (pin) {
        *pin = ipc2581w_esc(name.c_str());
      } else {
        own_pin = ipc2581w_esc(name.c_str());
        pin = &own_pin;
      }
    }
    // The memo has two sides, so another side value uses a local string. Pin and ref point into
    // different lists, so growing one does not disturb the other.
    std::string *ref = sn->side == 0 || sn->side == 1 ? pin_ref_memo::find(memo.comps[sn->side], sn->comp_num) : nullptr;
    if (!ref) ref = &own_ref;
    if (ref->empty()) *ref = ipc2581w_esc(ipc2581w_comp_name(stpid, ipc2581w_pool_name(eda, comp->name)).c_str());
    // Written by hand with five spaces, the depth of a child of the LogicalNet opened at level 4.
    refs.append(5, ' ');
    refs += "<PinRef pin=\"";
    refs += *pin;
    refs += "\" componentRef=\"";
    refs += *ref;
    refs += "\"/>\r\n";
  }
  if (refs.empty()) return 0;   // the schema wants a pin in every LogicalNet
  GEN_TRY(ipc2581w_start_elem("LogicalNet", 4));
  GEN_TRY(ipc2581w_printf(" %s=\"%s\"%c\r\n", "name", ipc2581w_esc(ipc2581w_net_name(stpid, raw).c_str()).c_str(), '>'));
  // Sent as raw bytes because names were escaped while the text was built; a second escaping would
  // spoil them.
  GEN_TRY(ipc2581w_write_bytes(refs.data(), refs.size()));
  return ipc2581w_close_tag("LogicalNet", 4);
}

// Returns the word in memory of its own, which the caller must release with gen__mem_free, as
// phy_net_point does.
int exposure_keyword(const net_point *point, char **keyword) {
  GEN_CHECK(GEN_PTR_OK(point) && GEN_PTR_OK(keyword), I2581W_ERR_CHECK);
  const char *k = exposure_dictionary[point->flags & DML_NET_F_MASK];
  // One byte more than the length is allocated and copied, so the terminating zero goes along.
  size_t n = std::strlen(k);
  *keyword = static_cast<char *>(gen__mem_malloc(n + 1, 1, __FILE__, __LINE__));
  GEN_CHECK(GEN_PTR_OK(*keyword), I2581W_ERR_MEM);
  std::memcpy(*keyword, k, n + 1);
  return 0;
}

// One PhyNetPoint, after the pending element starts; *written false (and
// nothing written) when the point has no layer to name.
int phy_net_point(int stpid, const net_point *point, const std::string &pending, bool *written) {
  *written = false;
  int symbol = -1, sym_type = -1;
  GEN_TRY(ipc2581w_net_point_symbol(point, &symbol, &sym_type));
  int data = 0, found = 0, is_std = 0;
  GEN_TRY(ipc2581w_find_symbol(symbol, sym_type, &data, &found, &is_std));
  // The symbol is checked before the pending starts are written, so an unknown one fails without
  // leaving an opened net behind.
  if (!found) {
    gen__log_write_severity("ERROR",
                            GEN_MSG("tav_2581", 3096, "Error: the net point symbol_id %d was not found in the dictionary\n"),
                            symbol);
    gen__err_ext(I2581W_ERR_CHECK, "the net point symbol_id %d was not found in the dictionary", symbol);
    return I2581W_ERR_CHECK;
  }
  int lyrid = point->lyr_id;
  // -1 stands for a point without a layer of its own. It takes the outer copper layer of its side,
  // where 'd' is the bottom and other values are the top.
  if (lyrid == -1)
    GEN_TRY(dml__lst_get_outer_lyr(stpid, point->side == 'd' ? DML_SIDE_BOTTOM : DML_SIDE_TOP, DML_LYR_COPPER, &lyrid));
  // Skips the point without an error. Since *written stays false, the caller offers the group and
  // net starts again with the next point.
  if (lyrid <= 0) return 0;
  char layer[DML_NAME_LEN + 1] = "";
  GEN_TRY(dml__data_id2name(lyrid, layer));
  char *exposure = nullptr;
  GEN_TRY(exposure_keyword(point, &exposure));
  // The lookups have succeeded by now, so the parents are opened only for a point that is about to
  // follow.
  int s = ipc2581w_write_bytes(pending.data(), pending.size());
  if (!s) s = ipc2581w_start_elem("PhyNetPoint", 6);
  if (!s)
    s = ipc2581w_printf(" %s=\"%.12lf\" %s=\"%.12lf\" %s=\"%s\" %s=\"%s\" %s=\"%s\"", "x", len(point->x), "y",
                        len(point->y), "layerRef", ipc2581w_esc(layer).c_str(), "netNode",
                        (point->flags & DML_NET_F_MID) ? "MIDDLE" : "END", "exposure", exposure);
  // Released before the status is examined, so that a failed write does not leak the word.
  gen__mem_free(exposure, 1, __FILE__, __LINE__);
  GEN_TRY(s);
  if (point->flags & DML_NET_F_VIA) GEN_TRY(ipc2581w_printf(" %s=\"true\"", "via"));
  GEN_TRY(ipc2581w_printf("%c\r\n", '>'));
  *written = true;
  GEN_TRY(ipc2581w_write_primitive_ref(symbol, sym_type, data, is_std));
  return ipc2581w_close_tag("PhyNetPoint", 6);
}
} // namespace

// ---- names ---------------------------------------------------------------------------
const char *ipc2581w_pool_name(const dml_eda_struc *eda, int offset) {
  // An offset outside the pool gives an empty string, so callers need no check for null. The
  // result points into the pool and must not outlive it.
  return offset >= 0 && offset < eda->names_size ? eda->names + offset : "";
}

// Replaces byte by byte, so the length stays the same: "A B#1" becomes "A_B_1" as I2581W_QNAME and
// "A_B#1" as I2581W_SHORT. Different names can come out equal, which ipc2581w_scoped_name
// resolves. Null is taken as empty.
std::string ipc2581w_legal_name(const char *name, int kind) {
  std::string s = name ? name : "";
  for (char &c : s)
    if (!legal_char(static_cast<unsigned char>(c), kind)) c = '_';
  return s;
}

// Uses two scopes: map_scope says where a raw name keeps its answer, taken_scope where written
// names must differ. The first call for a name fixes its text and later calls return it, so the
// order of first calls decides which name goes without a suffix.
const std::string &ipc2581w_scoped_name(const std::string &map_scope, const std::string &taken_scope, const char *name,
                                        int kind) {
  ipc2581w_names_struc &n = out_state->names;
  static std::string key;   // one export at a time; its room is kept between calls
  key.assign(map_scope);
  // The separator keeps scope and name apart, so that scope "p1" with name "2x" does not collide
  // with scope "p12" with name "x".
  key += '\x1f';
  key += name ? name : "";
  auto it = n.written.find(key);
  if (it != n.written.end()) return it->second;
  std::string base = ipc2581w_legal_name(name, kind), s = base;
  std::string taken = taken_scope + '\x1f';
  const size_t scope_len = taken.size();
  taken += s;
  // Counts up until the name is free: with "R_1" and "R_1+1" taken, the next is "R_1+2". Names
  // that came with a '+' of their own are covered too, since the whole text is looked up.
  for (int i = 1; n.taken.count(taken); i++) {
    s = base + "+" + std::to_string(i);
    taken.resize(scope_len);
    taken += s;
  }
  // Reserved under the same scope as the search above; otherwise a later name could be given the
  // same text.
  n.taken.insert(std::move(taken));
  return n.written.emplace(key, std::move(s)).first->second;
}

// Remembered per step but unique over all steps: "U1" in a second step is written "U1+1" when the
// first step has taken "U1".
const std::string &ipc2581w_pkg_name(int stpid, const char *name) {
  return ipc2581w_scoped_name(step_scope('p', stpid), "p", name, I2581W_QNAME);
}
// Follows the package rule, with its own letter, so a component and a package may bear the same
// name.
const std::string &ipc2581w_comp_name(int stpid, const char *name) {
  return ipc2581w_scoped_name(step_scope('c', stpid), "c", name, I2581W_QNAME);
}
// Both scopes are the step, so nets of different steps may keep the same written name.
const std::string &ipc2581w_net_name(int stpid, const char *name) {
  return ipc2581w_scoped_name(step_scope('n', stpid), step_scope('n', stpid), name, I2581W_QNAME);
}
// One fixed scope for the whole export, so a raw name gives the same text wherever it is used.
// This is the kind that permits '#' and '/'.
const std::string &ipc2581w_cpn_name(const char *cpn) { return ipc2581w_scoped_name("cpn", "cpn", cpn, I2581W_SHORT); }

bool ipc2581w_is_no_net(const char *name) { return name && std::strcmp(name, "$none$") == 0; }

int ipc2581w_pin_name(int edaid, int pkg_num, int pin, std::string *name) {
  GEN_CHECK(GEN_PTR_OK(name), I2581W_ERR_CHECK);
  name->clear();
  dml_eda_pkg_struc *pkg = nullptr;
  // A package or pin that does not exist is an ordinary answer here: the status is 0 and the name
  // stays empty, which write_logical_net takes as the sign to use the toeprint's name.
  if (pkg_num < 0 || dml__eda_get_pkg_by_num(edaid, pkg_num, &pkg) != 0 || !pkg || pin < 0 || pin >= pkg->num_pins)
    return 0;
  dml_eda_struc *eda = nullptr;
  GEN_TRY(dml__eda_get(edaid, &eda));
  std::string scope = "i" + std::to_string(edaid) + "_" + std::to_string(pkg_num);
  // The names of a package are taken in pin order, so that each pin keeps its own.
  std::vector<std::string> names;
  // The key must be put together exactly as in ipc2581w_scoped_name, or the test would miss.
  // Naming this pin alone could give it the plain name that belongs to an earlier pin of the
  // package.
  if (!out_state->names.written.count(scope + '\x1f' + ipc2581w_pool_name(eda, pkg->pins[pin].name)))
    GEN_TRY(package_pin_names(edaid, pkg_num, pkg, names));
  *name = ipc2581w_scoped_name(scope, scope, ipc2581w_pool_name(eda, pkg->pins[pin].name), I2581W_QNAME);
  return 0;
}

// ---- sections ------------------------------------------------------------------------
int ipc2581w_write_packages(int stpid) {
  GEN_CHECK(dml_id_ok(stpid, DML_ENT_TYPE_STP), I2581W_ERR_CHECK);
  int edaid = -1;
  GEN_TRY(dml__eda_get_edaid(stpid, &edaid));
  // A step without EDA data simply has no such section; the component and logical net writers do
  // the same.
  if (!dml_id_ok(edaid, DML_ENT_TYPE_EDA)) return 0;
  int count = 0;
  GEN_TRY(dml__eda_get_num_pkgs(edaid, &count));
  for (int i = 0; i < count; i++) GEN_TRY(write_package(stpid, edaid, i));
  return 0;
}

int ipc2581w_write_components(int stpid) {
  GEN_CHECK(dml_id_ok(stpid, DML_ENT_TYPE_STP), I2581W_ERR_CHECK);
  int edaid = -1;
  GEN_TRY(dml__eda_get_edaid(stpid, &edaid));
  if (!dml_id_ok(edaid, DML_ENT_TYPE_EDA)) return 0;
  dml_eda_struc *eda = nullptr;
  GEN_TRY(dml__eda_get(edaid, &eda));
  comp_attrs_struc a;
  // A failed lookup means that the job lacks the attribute. It is set to -1, which mount_type and
  // write_component take as "do not ask".
  if (dml__atr_num(out_state->jobid, ".comp_mount_type", 0x28000000, &a.mount) != 0) a.mount = -1;
  if (dml__atr_num(out_state->jobid, ".comp_height", DML_ATR_CLASS_COMP, &a.height) != 0) a.height = -1;
  // Clears what the two tolerated lookups may have left in the error state, so that it is not
  // taken for a failure of the export.
  gen__err_ext_clear();
  for (int side = 0; side <= 1; side++) {
    int lyrid = 0;
    GEN_TRY(dml__eda_get_lyr_by_mode(edaid, side, DML_EDA_MODE_CAD, &lyrid));
    // No component layer on this side, so there is nothing to write for it.
    if (lyrid <= 0) continue;
    int count = 0;
    GEN_TRY(dml__eda_get_num_comps(edaid, side, 1, &count));
    if (count == 0) continue;
    // Components name the outer copper layer of their side; without one the
    // side cannot be told in the document.
    int copper = -1;
    GEN_TRY(dml__lst_get_outer_lyr(stpid, side == 0 ? DML_SIDE_TOP : DML_SIDE_BOTTOM, DML_LYR_COPPER, &copper));
    if (copper <= 0) {
      gen__log_write_severity("WARNING",
                              GEN_MSG("tav_2581", 4102, "no copper layer on the %s side: its %d components are not written"),
                              side == 0 ? "top" : "bottom", count);
      continue;
    }
    char layer[DML_NAME_LEN + 1] = "";
    GEN_TRY(dml__data_id2name(copper, layer));
    for (int i = 0; i < count; i++) {
      dml_eda_comp_struc *comp = nullptr;
      GEN_TRY(dml__eda_get_comp_by_mode(edaid, side, DML_EDA_MODE_CAD, i, &comp));
      if (!comp) continue;
      // The attributes go into shared state that write_component writes out, so they are collected
      // immediately before it.
      int s = ipc2581w_collect_nonstd_attrs(stpid, lyrid, i, 1, 1, side);
      if (!s) s = write_component(stpid, edaid, eda, side, i, comp, a, layer);
      // Runs before the status is checked, so the collected attributes are dropped after a failure
      // too and do not reach the next component.
      ipc2581w_reset_set_props();
      GEN_TRY(s);
    }
  }
  return 0;
}

int ipc2581w_write_logical_nets(int stpid) {
  GEN_CHECK(dml_id_ok(stpid, DML_ENT_TYPE_STP), I2581W_ERR_CHECK);
  int edaid = -1;
  GEN_TRY(dml__eda_get_edaid(stpid, &edaid));
  if (!dml_id_ok(edaid, DML_ENT_TYPE_EDA)) return 0;
  dml_eda_struc *eda = nullptr;
  GEN_TRY(dml__eda_get(edaid, &eda));
  int count = 0;
  GEN_TRY(dml__eda_get_num_nets(edaid, &count));
  // Lives for this step only: its slots are numbered by this step's components and packages and
  // would be wrong for another step.
  pin_ref_memo memo;
  for (int i = 0; i < count; i++) GEN_TRY(write_logical_net(stpid, edaid, eda, i, memo));
  return 0;
}

int ipc2581w_write_phy_nets(int stpid) {
  GEN_CHECK(dml_id_ok(stpid, DML_ENT_TYPE_STP), I2581W_ERR_CHECK);
  int resolution = DML_NET_DEF_RESOLUTION;
  GEN_TRY(dml__net_raster_resolution_for_step(stpid, &resolution));
  char stp_name[DML_NAME_LEN + 1] = "";
  GEN_TRY(dml__data_id2name(stpid, stp_name));
  gen__log_write_severity("NONE", " Writing step %s physical nets section\n", stp_name);
  // The group and each net are opened at their first point: the schema
  // wants no empty PhyNet and no empty PhyNetGroup.
  bool group_open = false;
  // The group stays open across the netlist kinds, so nets from different keys end up in one
  // PhyNetGroup.
  for (int key = 0; key < DML_NET_NUM_KEYS; key++) {
    std::vector<std::vector<net_point>> nets;
    std::vector<std::string> names;
    GEN_TRY(ipc2581w_netlist_points(stpid, key, resolution, nets, &names, false));
    for (int n = 0; n < static_cast<int>(nets.size()); n++) {
      const char *raw = names[static_cast<size_t>(n)].c_str();
      if (ipc2581w_is_no_net(raw)) continue;
      const std::vector<net_point> &points = nets[static_cast<size_t>(n)];
      int s = 0;
      bool net_open = false;
      for (size_t i = 0; i < points.size() && !s; i++) {
        std::string pending;
        // Rebuilt for each point from the two flags, with four and five spaces to match the levels
        // of the closing tags below. A first point without a layer writes nothing, and the second
        // then carries both starts.
        if (!group_open) pending = "    <PhyNetGroup name=\"AllPhyNets\">\r\n";
        if (!net_open)
          pending += "     <PhyNet name=\"" + ipc2581w_esc(ipc2581w_net_name(stpid, raw ? raw : "").c_str()) + "\">\r\n";
        bool written = false;
        s = phy_net_point(stpid, &points[i], pending, &written);
        // Set only after a point was really written, since these flags decide which closing tags
        // are due.
        if (written) group_open = net_open = true;
      }
      GEN_TRY(s);
      // A net whose points were all skipped was not opened and must not be closed.
      if (net_open) GEN_TRY(ipc2581w_close_tag("PhyNet", 5));
    }
  }
  if (group_open) GEN_TRY(ipc2581w_close_tag("PhyNetGroup", 4));
  return 0;
}
