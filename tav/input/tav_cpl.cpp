// Component placement lists (CPL): one component per line, read in the reader
// frame into the EDA data of a step (new, or updating the components named). Each component's
// package gets a pin "1" at the pin-1 offset seen on the lines; the
// no-populate mark becomes the component attribute ".no_pop".
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "input/tav_cpl.h"
#include "dml/dml.h"
#include "dml/dml_eda.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"
#include "mat/mat.h"
#include "readers/rd_frame.h"
#include "tav_inp_api.h"

namespace {

using ullong = unsigned long long;   // the pointer tests of the checks
// Turns a text list, line by line, into components with their packages and toeprints. cpl_run lets
// cpl_init prepare the EDA data, hands the trimmed lines to cpl_parse_line, then clears the
// component layers' features, completes the EDA data and applies the no-populate marks collected
// on the way. The steps share the file-level state st, whose trees map names to indexes so that
// later lines find what earlier ones made; two runs must therefore not overlap. The first failing
// step ends the run, and the exported entry releases the state on its way out.
#define CPL_CHECK(expr) GEN_CHECK(expr, CPL_ERR_INTERNAL)

// Measured after trailing blanks are cut: 998 characters pass, 999 are refused.
constexpr int kMaxLine = 998;           // characters of one line
constexpr int kPinTolerance = 50800;    // 5 mils: a package's pin 1 moves beyond this
// With both axes at the limit, a 45 degree turn gives about 1.52e9 on one axis, still below
// 2147483647.
constexpr long long kMaxPin1Offset = 1LL << 30;   // about 105 inches: turned, it still fits 32 bits
constexpr double kRotKeep = -999;       // rotation "*"

// A mark waiting for the end of the list. comp counts within its side, so both values are needed
// to find the component again.
struct no_pop_struc {
  int comp;
  unsigned char value;
  int side;
};

constexpr size_t kProgressChunk = 256 * 1024;   // bytes of the list per progress step

// State of one run, reset at its start.
struct cpl_state {
  rd::frame frame;                       // the list's text and its first error
  int stpid = -1;
  int edaid = -1;
  int update = 0;
  // Index of the default package, -1 until a line first needs it.
  int def_pkg = -1;
  int num_def_pkgs = 0;
  gen_tree_struc *packages = nullptr;    // package name -> package index
  gen_tree_struc *comps[2] = {nullptr, nullptr};   // reference designator -> index, per side
  no_pop_struc *no_pops = nullptr;
  int num_no_pops = 0, max_no_pops = 0;
};
cpl_state st;

// Runs before and after a run. The trees and the mark array must be released before the
// assignment, which overwrites their pointers with null and so keeps a second call from freeing
// them again.
void cpl_free_state() {
  if (st.packages) gen__sort_tdestroy2(st.packages);
  for (auto &t : st.comps)
    if (t) gen__sort_tdestroy2(t);
  gen__mem_free(st.no_pops, 1, __FILE__, __LINE__);
  st = cpl_state{};
}

// One parsed line.
struct cpl_line {
  int num = 0;
  // Points into the split fields of the line, like part and package when they are given, so it is
  // valid only while those fields live.
  const char *refdes = "";
  int no_pop = -1;                  // -1 "*", 0 FALSE, 1 TRUE
  int x = 0, y = 0, p1x = 0, p1y = 0;
  bool loc_given = false, pin1_given = false;
  double rot = kRotKeep;
  int side = DML_EDA_SIDE_TOP;
  const char *part = nullptr;       // null: no field
  const char *package = DML_EDA_DEFAULT_PACKAGE;
  // Tells a package written on the line from the default above, because an update keeps the
  // component's current package when the field is absent.
  bool package_field = false;
};

int line_error(int line, int status, const char *fmt) { return st.frame.raise(status, "INTERNAL", fmt, line); }

// A coordinate in inches into database units; "*" is 0 and not given.
bool parse_coord(const char *text, int *db, bool *given) {
  *db = 0;
  *given = false;
  if (std::strcmp(text, "*") == 0) return true;
  double v = 0;
  int valid = 0;
  if (gen__str_get_double(text, &v, &valid) != 0 || !valid || !std::isfinite(v)) return false;
  int d = 0;
  // Inches go to mils and then to units of 10160 per mil, so 0.5 becomes 5080000. INT_MIN is
  // refused because its negation does not fit an int.
  if (gen__round_int(v * 1000.0 * 10160.0, &d) != 0 || d == INT_MIN) return false;
  *db = d;
  *given = true;
  return true;
}

// Leaves st.edaid on EDA data in one of three conditions: an update keeps the contents and indexes
// their names, a plain import clears existing data in place, and a step without any gets a new
// one. The later steps address everything through st.edaid.
int cpl_init(int stpid, int update) {
  cpl_free_state();
  st.stpid = stpid;
  st.update = update;
  GEN_TRY(gen__sort_tcreate(&st.packages, "packages", 1000, 0));
  GEN_TRY(gen__sort_tcreate(&st.comps[0], "comps_top", 1000, 0));
  GEN_TRY(gen__sort_tcreate(&st.comps[1], "comps_bot", 1000, 0));
  int exists = 0, id = -1;
  GEN_TRY(dml__data_exists(DML_ENT_TYPE_EDA, "eda", stpid, 0, &exists, &id));
  // The branches below test the id alone, so a lookup that found nothing must leave -1 here.
  if (!exists) id = -1;
  if (update) {
    dml_eda_struc *eda = nullptr;
    GEN_TRY(dml__eda_get(id, &eda));
    st.edaid = id;
    for (int side = 0; side < 2; side++) {
      int count = 0;
      GEN_TRY(dml__eda_get_num_comps(id, side, 1, &count));
      for (int i = 0; i < count; i++) {
        dml_eda_comp_struc *c = nullptr;
        GEN_TRY(dml__eda_get_comp(id, side, i, &c));
        // A list line carries one pin 1 per component, so an update is refused for components with
        // more toeprints. The test runs before the EDA data is marked as changed.
        if (c->num_toeprints > 1) return gen__log_status_check(CPL_ERR_TOEPRINTS, __FILE__, __LINE__);
        const char *name = dml__eda_name(id, c->name);
        int found = 0, value = 0;
        if (!name) continue;
        GEN_TRY(gen__sort_tfind(st.comps[side], name, &value, &found));
        // With duplicate names on one side, the first component keeps the entry and lines of the
        // list reach only that one. The same name on the other side has its own tree.
        if (!found) GEN_TRY(gen__sort_tadd(st.comps[side], name, i));
      }
    }
    for (int p = 0; p < eda->num_pkgs; p++) {
      const char *name = dml__eda_name(id, eda->pkgs[p].name);
      int found = 0, value = 0;
      if (!name) continue;
      GEN_TRY(gen__sort_tfind(st.packages, name, &value, &found));
      if (!found) GEN_TRY(gen__sort_tadd(st.packages, name, p));
    }
    GEN_TRY(dml__data_change_update(id));
  } else if (id != -1) {
    // The component layers stay the EDA data's own across the clearing.
    int lyrs[2] = {-1, -1};
    for (int side = 0; side < 2; side++) GEN_TRY(dml__eda_get_lyr_by_mode(id, side, 0, &lyrs[side]));
    GEN_TRY(dml__eda_clear(id));
    for (int side = 0; side < 2; side++) GEN_TRY(dml__eda_set_lyr_by_mode(id, side, 0, lyrs[side]));
    GEN_TRY(dml__data_change_update(id));
    st.edaid = id;
  } else {
    GEN_TRY(dml__data_open(DML_ENT_TYPE_EDA, "eda", stpid, 0, &id));
    GEN_TRY(dml__data_change_create(id));
    st.edaid = id;
  }
  // The component layers are marked as changed here because cpl_clear_comp_layer_features deletes
  // their features at the end of the run. A side without a layer gives -1 and is passed over.
  for (int side = 0; side < 2; side++) {
    int lyr = -1;
    GEN_TRY(dml__eda_get_lyr_by_mode(st.edaid, side, 0, &lyr));
    if (lyr != -1) GEN_TRY(dml__data_change_update(lyr));
  }
  return 0;
}

// A new shape record for the EDA data, filled by fill.
template <typename F>
int new_shape(mat_shape_struc **out, F fill) {
  *out = static_cast<mat_shape_struc *>(gen__mem_malloc(sizeof(mat_shape_struc), 1, __FILE__, __LINE__));
  CPL_CHECK(((ullong)(*out) > 1000));
  int s = fill(*out);
  // On failure the record is freed and *out set to null, so the caller is not left with a dangling
  // pointer; the status of fill is passed on.
  if (s) {
    gen__mem_free(*out, 1, __FILE__, __LINE__);
    *out = nullptr;
  }
  return s;
}

// Places pin at (x, y) with the default pin outline (its box from the outline).
int set_pin_at(dml_eda_pin_struc *pin, int x, int y) {
  // The shape's contents are released first and then the record that new_shape allocated. The null
  // matters if building the new outline fails below, as the pin would otherwise keep a freed
  // shape.
  if (pin->shape) {
    mat__shape_free(pin->shape);
    gen__mem_free(pin->shape, 1, __FILE__, __LINE__);
    pin->shape = nullptr;
  }
  // The box starts as the single point and stays so unless the outline is a circle. For x = 1000
  // and r = 200 it then spans 800 to 1200.
  pin->x = pin->xmin = pin->xmax = x;
  pin->y = pin->ymin = pin->ymax = y;
  mat_shape_struc *shape = nullptr;
  GEN_TRY(new_shape(&shape, [pin](mat_shape_struc *s) { return dml__eda_get_tamix_default_pin_outline(pin, s); }));
  pin->shape = shape;
  if (shape->type == MAT_SHAPE_CIRCLE) {
    pin->xmin = x - shape->circle.r;
    pin->xmax = x + shape->circle.r;
    pin->ymin = y - shape->circle.r;
    pin->ymax = y + shape->circle.r;
  }
  return 0;
}

// Appends pin "1" to a package. After the name is added the pin is fetched again through the
// package number, as the last of its pins, instead of using the earlier pointer.
int add_pin1(int pkg, int dx, int dy) {
  dml_eda_pin_struc *pin = nullptr;
  GEN_TRY(dml__eda_add_pkg_pin(st.edaid, pkg, &pin, 0));
  int name = 0;
  GEN_TRY(dml__eda_add_name(st.edaid, "1", &name));
  dml_eda_pkg_struc *p = nullptr;
  GEN_TRY(dml__eda_get_pkg_by_num(st.edaid, pkg, &p));
  pin = &p->pins[p->num_pins - 1];
  pin->name = name;
  return set_pin_at(pin, dx, dy);
}

// The package of a line (cpl_get_package): its index into *pkg_num.
int cpl_get_package(const cpl_line &l, const char *package, bool pin1, int dx, int dy, int *pkg_num) {
  char pkg_name[65];
  // The name comes from one of three sources: the given text, the default package for "*" without
  // an offset, or a name built from the offset for "*" with one.
  if (std::strcmp(package, "*") != 0) {
    // A name over 64 characters is logged as an internal error, but the line goes on with a copy
    // limited to the buffer.
    if (!(((package) ? (int)strlen(package) : 0) <= (int)(sizeof(pkg_name) - 1)))
      gen__log_internal("((package)?(int)strlen(package):0) <= (sizeof(pkg_name)-1)", __FILE__, __LINE__,
                        CPL_ERR_INTERNAL);
    gen__str_strncpy(pkg_name, package, sizeof pkg_name);
  } else if (dx == 0 && dy == 0) {
    // Looked up once per run and then remembered. The tree is asked first, so an update reuses a
    // default package the EDA data already holds.
    if (st.def_pkg == -1) {
      int found = 0, value = 0;
      GEN_TRY(gen__sort_tfind(st.packages, DML_EDA_DEFAULT_PACKAGE, &value, &found));
      if (found) {
        st.def_pkg = value;
      } else {
        GEN_TRY(dml__eda_add_tamix_default_package(st.edaid, &st.def_pkg));
        dml_eda_pkg_struc *p = nullptr;
        GEN_TRY(dml__eda_get_pkg_by_num(st.edaid, st.def_pkg, &p));
        mat_shape_struc *outline = nullptr;
        GEN_TRY(new_shape(&outline, [p](mat_shape_struc *s) { return dml__eda_get_tamix_default_package_outline(p, s); }));
        p->outline = outline;
        // Entering it in the tree lets the general search below find it when the line also has a
        // pin 1 to place.
        GEN_TRY(gen__sort_tadd(st.packages, DML_EDA_DEFAULT_PACKAGE, st.def_pkg));
        st.num_def_pkgs++;
      }
    }
    // Without a pin 1 the index is all the caller needs. Otherwise the code falls through to the
    // search, where the pin is added or compared.
    if (!pin1) {
      *pkg_num = st.def_pkg;
      return 0;
    }
    gen__str_strncpy(pkg_name, DML_EDA_DEFAULT_PACKAGE, sizeof pkg_name);
  } else {
    // The offset in whole mils makes the name: dx = 508000 and dy = -254000 end it in "_50_-25".
    // The division cuts fractions, so offsets that differ by less than a mil can share a package.
    std::snprintf(pkg_name, sizeof pkg_name, "%s_%d_%d", DML_EDA_DEFAULT_PACKAGE, dx / 10160, dy / 10160);
  }

  int found = 0, index = -1;
  GEN_TRY(gen__sort_tfind(st.packages, pkg_name, &index, &found));
  if (found) {
    *pkg_num = index;
    if (!pin1) return 0;
    dml_eda_pkg_struc *p = nullptr;
    GEN_TRY(dml__eda_get_pkg_by_num(st.edaid, index, &p));
    // A package first made by a line without pin 1 gets its pin from the first line that has one.
    if (p->num_pins == 0) return add_pin1(index, dx, dy);
    dml_eda_pin_struc *pin = &p->pins[0];
    // The pin moves only when one axis is off by more than the tolerance: from 0 to 40000 it
    // stays, to 60000 it moves. The package is shared, so a move affects each component using it,
    // hence the log entry. The widening to long long keeps the subtraction from overflowing.
    if (std::llabs(static_cast<long long>(pin->x) - dx) > kPinTolerance ||
        std::llabs(static_cast<long long>(pin->y) - dy) > kPinTolerance) {
      GEN_TRY(set_pin_at(pin, dx, dy));
      gen__log_write_severity("NONE",
                              GEN_MSG("tav_cpl", 529, "Package %s, refdes %s - pin1 was changed, line num: %d"),
                              pkg_name, l.refdes, l.num);
    }
    return 0;
  }
  dml_eda_pkg_struc *p = nullptr;
  GEN_TRY(dml__eda_add_pkg(st.edaid, &p, &index));
  int name = 0;
  GEN_TRY(dml__eda_add_orig_name(st.edaid, pkg_name, nullptr, &name));
  // Fetched again by number after the name was added, and only then filled.
  GEN_TRY(dml__eda_get_pkg_by_num(st.edaid, index, &p));
  p->name = name;
  p->pin_outline = 1;
  mat_shape_struc *outline = nullptr;
  GEN_TRY(new_shape(&outline, [p](mat_shape_struc *s) { return dml__eda_get_tamix_default_package_outline(p, s); }));
  p->outline = outline;
  if (pin1) GEN_TRY(add_pin1(index, dx, dy));
  // Entered last, so a package whose outline or pin failed is not found under its name.
  GEN_TRY(gen__sort_tadd(st.packages, pkg_name, index));
  *pkg_num = index;
  return 0;
}

// Toeprint "1" of a component at the pin-1 position (cpl_add_toeprint).
int cpl_add_toeprint(int side, int comp, int x, int y, double rot) {
  dml_eda_toeprint_struc *tp = nullptr;
  GEN_TRY(dml__eda_add_comp_toeprint(st.edaid, side, comp, &tp, nullptr));
  int name = 0;
  GEN_TRY(dml__eda_add_name(st.edaid, "1", &name));
  dml_eda_comp_struc *c = nullptr;
  GEN_TRY(dml__eda_get_comp(st.edaid, side, comp, &c));
  tp = &c->toeprints[c->num_toeprints - 1];
  tp->name = name;
  tp->x = x;
  tp->y = y;
  // A new component may still carry the "*" marker here, which must not be stored as an angle; it
  // becomes 0.
  tp->rotation = rot == kRotKeep ? 0 : rot;
  tp->mirror = side == DML_EDA_SIDE_BOTTOM ? 1 : 0;
  // A placement list names no nets, so the toeprint starts unconnected.
  tp->net_num = tp->subnet_num = -1;
  return 0;
}

// The first toeprint of a component refers to its package's first pin, or to
// none when the package has no pins.
int fix_pin_refs(int side, int comp) {
  dml_eda_comp_struc *c = nullptr;
  GEN_TRY(dml__eda_get_comp(st.edaid, side, comp, &c));
  if (c->num_toeprints == 0) return 0;
  dml_eda_pkg_struc *p = nullptr;
  GEN_TRY(dml__eda_get_pkg_by_num(st.edaid, c->pkg_num, &p));
  c->toeprints[0].pin_num = p->num_pins > 0 ? 0 : -1;
  return 0;
}

// Handles one line: designator, no-populate mark, x, y, pin-1 x, pin-1 y, rotation, side, then
// optionally part and package. After the fields are parsed it finds the existing component, works
// out the pin-1 offset, obtains the package and only then writes the component. That order is
// needed because the offset depends on the component's location and the package on the offset.
int cpl_parse_line(char *text, int num) {
  char **f = nullptr;
  int n = 0;
  GEN_TRY(gen__str_list_text(text, " ", &f, &n));
  // Frees the split fields on each return, including those inside GEN_TRY. The strings in l point
  // into them and must not be kept beyond this call.
  struct list_guard {
    char **f;
    int n;
    ~list_guard() { gen__str_list_text_free(f, n); }
  } guard{f, n};
  // Part and package may be missing, the first eight fields may not. The caller does not skip
  // blank lines, so they arrive here as well.
  if (n < 8) return line_error(num, CPL_ERR_LINE, GEN_MSG("tav_cpl", 197, "Illegal line in cpl file, line num: %d"));
  if (n > 10) return gen__log_internal("param & 0", __FILE__, __LINE__, CPL_ERR_INTERNAL);
  cpl_line l;
  l.num = num;
  l.refdes = f[0];
  bool given = false;
  if (!parse_coord(f[2], &l.x, &given))
    return line_error(num, CPL_ERR_LINE, GEN_MSG("tav_cpl", 221, "Illegal x coord in cpl file, line num: %d"));
  l.loc_given = given;
  if (!parse_coord(f[3], &l.y, &given))
    return line_error(num, CPL_ERR_LINE, GEN_MSG("tav_cpl", 229, "Illegal y coord in cpl file, line num: %d"));
  // One given coordinate is enough for a location; the one written as "*" then counts as 0. Pin 1
  // follows the same rule.
  l.loc_given = l.loc_given || given;
  if (!parse_coord(f[4], &l.p1x, &given))
    return line_error(num, CPL_ERR_LINE, GEN_MSG("tav_cpl", 237, "Illegal pin1 x coord in cpl file, line num: %d"));
  l.pin1_given = given;
  if (!parse_coord(f[5], &l.p1y, &given))
    return line_error(num, CPL_ERR_LINE, GEN_MSG("tav_cpl", 245, "Illegal pin1 y coord in cpl file, line num: %d"));
  l.pin1_given = l.pin1_given || given;
  if (std::strcmp(f[6], "*") != 0) {
    int valid = 0;
    if (gen__str_get_double(f[6], &l.rot, &valid) != 0 || !valid || !std::isfinite(l.rot) ||
        std::fabs(l.rot) > 1e6)
      return line_error(num, CPL_ERR_LINE, GEN_MSG("tav_cpl", 253, "Illegal rotation in cpl file, line num: %d"));
  }
  if (gen__str_cmp_nc(f[7], "top") == 0) {
    l.side = DML_EDA_SIDE_TOP;
  } else if (gen__str_cmp_nc(f[7], "bot") == 0) {
    l.side = DML_EDA_SIDE_BOTTOM;
  } else if (st.update) {
    // An update accepts any other word, such as "*", and then works on the top side only.
    l.side = DML_EDA_SIDE_TOP;
  } else {
    return line_error(num, CPL_ERR_SIDE, GEN_MSG("tav_cpl", 261, "Illegal side in cpl file, line num: %d"));
  }
  if (gen__str_cmp_nc(f[1], "TRUE") == 0) l.no_pop = 1;
  else if (gen__str_cmp_nc(f[1], "FALSE") == 0) l.no_pop = 0;
  else if (std::strcmp(f[1], "*") == 0) l.no_pop = -1;
  else return line_error(num, CPL_ERR_LINE, GEN_MSG("tav_cpl", 275, "Illegal no_pop in cpl file, line num: %d"));
  if (n > 8) l.part = f[8];
  if (n > 9) {
    l.package = f[9];
    l.package_field = true;
  }
  // A new component needs a location or a pin 1 to be placed by. An update may leave out both and
  // keep what is there.
  if (!st.update && !l.loc_given && !l.pin1_given)
    return line_error(num, CPL_ERR_NO_LOCATION,
                      GEN_MSG("tav_cpl", 283, "No location and no pin1 in cpl file, line num: %d"));

  // An existing component of the line's side (update only).
  int comp = -1;
  if (st.update) {
    int found = 0, value = -1;
    // Only the line's side is searched. A designator not found there leaves comp at -1, and the
    // update adds it as a new component.
    GEN_TRY(gen__sort_tfind(st.comps[l.side], l.refdes, &value, &found));
    if (found) comp = value;
  }
  std::string package = l.package;
  double rot = l.rot;
  int locx = l.x, locy = l.y;
  dml_eda_comp_struc *c = nullptr;
  if (comp != -1) {
    GEN_TRY(dml__eda_get_comp(st.edaid, l.side, comp, &c));
    if (l.part && *l.part && std::strcmp(l.part, "*") != 0) {
      const char *part = "";
      GEN_TRY(dml__eda_get_comp_part_number(st.edaid, l.side, comp, c, &part));
      // The comparison ignores case, so a part number differing only in case is left as stored. An
      // empty field or "*" does not reach this point.
      if (gen__str_cmp_nc(part ? part : "", l.part) != 0) {
        int off = 0;
        GEN_TRY(dml__eda_add_name(st.edaid, l.part, &off));
        GEN_TRY(dml__eda_get_comp(st.edaid, l.side, comp, &c));
        c->part_name = off;
      }
    }
    // From here rot is the component's actual angle, whether the line gave one or not, and the
    // offset below can be turned back by it.
    if (rot == kRotKeep || rot == c->rotation) rot = c->rotation;
    else c->rotation = rot;
    if (l.loc_given) {
      c->x = l.x;
      c->y = l.y;
    }
    // The offset is measured from the component's location after any change by this line, not from
    // the fields, which are 0 for "*".
    locx = c->x;
    locy = c->y;
    // A line without package field, or with "*", keeps the current package.
    if (!l.package_field || package.empty() || package == "*") {
      const char *cur = nullptr, *rdk = nullptr;
      GEN_TRY(dml__eda_get_comp_pkg_name(st.edaid, l.side, comp, &cur, &rdk));
      package = cur ? cur : "";
    }
  }

  // Pin-1 offset in the package's frame.
  int dx = 0, dy = 0;
  const bool has_tp = c && c->num_toeprints > 0;
  // For a new component an offset exists only if both location and pin 1 are given. With pin 1
  // alone the component is placed on it, so the offset stays 0. An existing component has a
  // location already and needs just a pin 1 or a toeprint.
  bool compute = c ? (l.pin1_given || has_tp) : (l.loc_given == l.pin1_given);
  if (compute) {
    // An existing toeprint takes precedence over the pin 1 of the line.
    int p1x = has_tp ? c->toeprints[0].x : l.p1x;
    int p1y = has_tp ? c->toeprints[0].y : l.p1y;
    // An offset this far from the location is no component's pin 1.
    long long ox = static_cast<long long>(p1x) - locx, oy = static_cast<long long>(p1y) - locy;
    if (std::llabs(ox) > kMaxPin1Offset)
      return line_error(l.num, CPL_ERR_LINE,
                        GEN_MSG("tav_cpl", 237, "Illegal pin1 x coord in cpl file, line num: %d"));
    if (std::llabs(oy) > kMaxPin1Offset)
      return line_error(l.num, CPL_ERR_LINE,
                        GEN_MSG("tav_cpl", 245, "Illegal pin1 y coord in cpl file, line num: %d"));
    // The offset is carried as a line from the origin, so that the feature transforms can turn it.
    dml_feat_struc seg{};
    seg.flags.type = DML_F_TYPE_LINE;
    seg.ind = -1;
    seg.xs = seg.ys = 0;
    seg.xe = static_cast<int>(ox);
    seg.ye = static_cast<int>(oy);
    if (rot != kRotKeep && rot != 0) {
      dml_f_trans_struc t{};
      t.flags = 1;
      // Undoes the component's rotation: a component at 90 has its offset turned by 270, which
      // completes the circle and gives the position in the unrotated package.
      t.angle = 360 - rot;
      t.xscale = t.yscale = 1;
      GEN_TRY(dml__f_f_trans(&seg, &t));
    }
    // Bottom components need a second transform, applied to the offset already turned back;
    // swapping the two steps would give another result.
    if (l.side == DML_EDA_SIDE_BOTTOM) {
      dml_f_trans_struc t{};
      t.flags = 2;
      t.xscale = t.yscale = 1;
      GEN_TRY(dml__f_f_trans(&seg, &t));
    }
    dx = seg.xe - seg.xs;
    dy = seg.ye - seg.ys;
  }
  // A pin 1 on the line counts even at offset 0, where it lies on the package origin. Without one,
  // only a nonzero offset from an existing toeprint asks for a pin.
  const bool pin1 = l.pin1_given || dx != 0 || dy != 0;

  int pkg = -1;
  GEN_TRY(cpl_get_package(l, package.c_str(), pin1, dx, dy, &pkg));

  if (comp == -1) {
    int index = -1;
    GEN_TRY(dml__eda_add_comp(st.edaid, l.side, &c, &index));
    int name = 0, part = 0;
    GEN_TRY(dml__eda_add_orig_name(st.edaid, l.refdes, nullptr, &name));
    GEN_TRY(dml__eda_add_name(st.edaid, l.part ? l.part : "", &part));
    // Fetched again by index once both names are added, before any field is written.
    GEN_TRY(dml__eda_get_comp(st.edaid, l.side, index, &c));
    c->name = name;
    c->part_name = part;
    c->pkg_num = pkg;
    c->rotation = rot == kRotKeep ? 0 : rot;
    c->side = l.side;
    if (l.side == DML_EDA_SIDE_BOTTOM) c->flags |= DML_COMP_MIRROR;
    // The location falls back to pin 1 when only that is given. If both are missing, which only an
    // update lets through, l.x and l.y are 0.
    const bool at_loc = l.loc_given || !l.pin1_given;
    c->x = at_loc ? l.x : l.p1x;
    c->y = at_loc ? l.y : l.p1y;
    if (l.pin1_given) GEN_TRY(cpl_add_toeprint(l.side, index, l.p1x, l.p1y, rot));
    int found = 0, value = 0;
    GEN_TRY(gen__sort_tfind(st.comps[l.side], l.refdes, &value, &found));
    // Only an update searches this tree for each line, so there a later line with the same
    // designator changes this component. In a plain import each line makes a component of its own.
    if (!found) GEN_TRY(gen__sort_tadd(st.comps[l.side], l.refdes, index));
    comp = index;
  } else {
    // Obtaining the package may have added names and packages, so the component is fetched anew
    // before it is written.
    GEN_TRY(dml__eda_get_comp(st.edaid, l.side, comp, &c));
    c->pkg_num = pkg;
    if (pin1) {
      if (c->num_toeprints == 0) {
        // Without a toeprint the offset was taken from the line's pin 1.
        GEN_TRY(cpl_add_toeprint(l.side, comp, l.p1x, l.p1y, c->rotation));
      } else {
        // An existing toeprint keeps its position and takes only the rotation.
        c->toeprints[0].rotation = c->rotation;
      }
    }
  }
  // Has to follow the assignment of pkg_num, since the pin count of the component's present
  // package decides the reference.
  GEN_TRY(fix_pin_refs(l.side, comp));

  // "*" records nothing, so an update leaves the component's present mark alone.
  if (l.no_pop != -1) {
    if (st.num_no_pops >= st.max_no_pops) {
      int s = gen__mem_grow(reinterpret_cast<void **>(&st.no_pops), &st.max_no_pops, sizeof(no_pop_struc),
                            st.num_no_pops + 1, 30, 1000000);
      // A failed growth is turned into null, so the one check below covers the status and the
      // pointer.
      void *_new_buf = s ? nullptr : st.no_pops;
      GEN_CHECK(((ullong)(_new_buf) > 1000), CPL_ERR_MEMORY);
    }
    // Marks are applied in this order, so for a component named twice in an update the later line
    // wins.
    st.no_pops[st.num_no_pops++] = no_pop_struc{comp, static_cast<unsigned char>(l.no_pop), l.side};
  }
  return 0;
}

// Deletes the features of the two component layers, from the last index
// down (cpl_clear_comp_layer_features).
int cpl_clear_comp_layer_features() {
  for (int side = 0; side < 2; side++) {
    int lyr = -1;
    GEN_TRY(dml__eda_get_lyr_by_mode(st.edaid, side, 0, &lyr));
    if (lyr == -1) continue;
    int type = 0;
    dml_prop_struc props[] = {{"lyr_type", &type}};
    GEN_TRY(dml__data_getv(lyr, props, 1));
    // Stops before anything is deleted if the layer is not of the expected type.
    GEN_CHECK(type == (1 << 12), CPL_ERR_INTERNAL);
    GEN_TRY(dml__f_read(lyr, 0));
    int count = 0;
    GEN_TRY(dml__f_phys_count(lyr, &count));
    // Going down, a deletion cannot shift the indexes still to be visited. Some indexes may hold
    // no feature, hence the question for each.
    for (int i = count - 1; i >= 0; i--) {
      int exists = 0;
      GEN_TRY(dml__f_exists(lyr, i, &exists));
      if (!exists) continue;
      // The feature's attributes are removed while the feature still exists.
      GEN_TRY(dml__fatr_del_f(lyr, -1, i));
      GEN_TRY(dml__f_del(lyr, i, 1, 2, 0));
    }
  }
  return 0;
}

// Applies the collected marks in list order, setting or removing both the attribute and the
// unplaced flag so that the two agree. The attribute number is looked up only when there is a
// mark.
int cpl_set_no_pop_attrs() {
  if (st.num_no_pops == 0) return 0;
  int num = -1;
  GEN_TRY(dml__atr_num(st.edaid, ".no_pop", 1 << 29, &num));
  for (int i = 0; i < st.num_no_pops; i++) {
    const no_pop_struc &e = st.no_pops[i];
    if (e.value == 1) {
      dml_eda_attr_struc value{};
      value.num = num;
      value.ival = 1;
      GEN_TRY(dml__eda_set_attr(st.edaid, e.side, e.comp, &value));
    } else {
      // FALSE removes the attribute instead of storing a 0, which lets an update populate a
      // component again.
      GEN_TRY(dml__eda_del_attr(st.edaid, e.side, e.comp, num));
    }
    // A component that is not populated is not placed: placed-only
    // questions and writers pass it over.
    dml_eda_comp_struc *comp = nullptr;
    GEN_TRY(dml__eda_get_comp_by_mode(st.edaid, e.side, DML_EDA_MODE_DEFAULT, e.comp, &comp));
    if (e.value == 1) comp->flags |= DML_COMP_UNPLACED;
    else comp->flags &= ~static_cast<unsigned>(DML_COMP_UNPLACED);
  }
  gen__mem_free(st.no_pops, 1, __FILE__, __LINE__);
  // The cleared pointer keeps cpl_free_state from freeing the array a second time at the end of
  // the run.
  st.no_pops = nullptr;
  st.num_no_pops = st.max_no_pops = 0;
  return 0;
}

int cpl_run(int stpid, const char *path, int update) {
  // Comes first because it also resets st, and with it the frame that reads the text and records
  // its errors.
  GEN_TRY(cpl_init(stpid, update));
  if (gen__unix_access(path, 0) != 0) {
    gen__log_write_severity("INTERNAL", GEN_MSG("tav_cpl", 109, "input cpl file %s does not exist"), path);
    return CPL_ERR_FILE;
  }
  static const rd::module codes{CPL_ERR_INTERNAL, CPL_ERR_FILE,
                                 GEN_MSG("tav_cpl", 113, "unable to read cpl file %s"), "INTERNAL"};
  GEN_TRY(st.frame.read(path, codes));
  const std::string &text = st.frame.text;
  int stop = 0;
  rd::progress bar("Reading placement list ...", text.size(), kProgressChunk, &stop);
  std::string line;
  size_t pos = 0;
  for (int num = 1; pos < text.size(); num++) {
    if (bar.at(pos, "")) return INP_ERR_STOPPED;   // nothing is kept: the caller saves no half list
    size_t end = text.find('\n', pos);
    // The last line may end without a newline; pos then passes the size and ends the loop.
    if (end == std::string::npos) end = text.size();
    line.assign(text.data() + pos, strnlen(text.data() + pos, end - pos));   // a NUL byte ends the line's text
    pos = end + 1;
    // Cuts trailing blanks and control characters, including the carriage return of a CRLF file.
    // The unsigned cast keeps bytes above 127, which could otherwise be negative and count as
    // control characters.
    size_t n = line.size();
    while (n > 0 && (line[n - 1] == ' ' || static_cast<unsigned char>(line[n - 1]) < 32)) n--;
    line.resize(n);
    // A line longer than the reader's line is an illegal line, never cut.
    if (n > static_cast<size_t>(kMaxLine))
      return line_error(num, CPL_ERR_LINE, GEN_MSG("tav_cpl", 197, "Illegal line in cpl file, line num: %d"));
    int s = cpl_parse_line(line.data(), num);
    if (s) return s;
  }
  // Reached only when each line was accepted, so a bad line returns before any layer feature is
  // deleted. The marks follow dml__eda_complete.
  GEN_TRY(cpl_clear_comp_layer_features());
  GEN_TRY(dml__eda_complete(st.edaid));
  GEN_TRY(cpl_set_no_pop_attrs());
  return 0;
}

} // namespace

// Runs one translation. The guard is a local of the function, so the state is released on a normal
// return and, when an exception is thrown, before the handler runs.
extern "C" int tav__cpl_translate(int stpid, const char *path, int update) try {
  CPL_CHECK(((ullong)(path) > 1000));
  struct state_guard {
    ~state_guard() { cpl_free_state(); }
  } guard;
  return cpl_run(stpid, path, update ? 1 : 0);
} GEN_CATCH(CPL_ERR_MEMORY, CPL_ERR_INTERNAL)
