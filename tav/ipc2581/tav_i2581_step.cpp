// IPC-2581 reader: handlers of step content: the Step's start and end with the per-step
// state and the completion of its EDA data, the Datum and the Profile, packages with
// their pins, step-and-repeat rows and components. Nets and BOMs are in tav_i2581_net.cpp.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "dml/dml.h"
#include "dml/dml_eda.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"
#include "ipc2581/tav_i2581_int.h"

namespace {

// Declared ahead because i2581_free_step_state calls it before its definition further down.
void free_package(i2581_package_struc *p);

// The per-step sort trees with their size argument and flag.
struct tree_row {
  // A pointer to member, so one table can drive both the creation and the destruction of the trees
  // in whichever state record is current.
  gen_tree_struc *i2581_local_state_struc::*tree;
  const char *name;
  int flag;
};
// start_step_state creates a tree for each row and i2581_free_step_state destroys it, so a new
// tree added here takes part in both without further code.
const tree_row step_trees[] = {
    {&i2581_local_state_struc::nets, "nets", 1},
    {&i2581_local_state_struc::net_pins, "net_pins", 1},
    {&i2581_local_state_struc::net_toeprints, "net_toeprints", 1},
    {&i2581_local_state_struc::subnets, "subnets", 1},
    {&i2581_local_state_struc::strings, "strings", 1},
    {&i2581_local_state_struc::geoms, "geoms", 0},
};

// Clears the per-step record and sets it up for step stpid.
int start_step_state(int stpid) {
  // The order matters: the old content is freed first, because the memset wipes the pointers to
  // the component array and the trees. The record then starts at zero, with -1 put where 0 could
  // be mistaken for a real id. Should a tree creation fail, the trees not yet made are null and
  // the next free skips them.
  i2581_local_state_struc *ls = global_state.local_state;
  GEN_CHECK(GEN_PTR_OK(ls), I2581_ERR_INTERNAL);
  GEN_TRY(i2581_free_step_state());
  std::memset(ls, 0, sizeof *ls);
  ls->stpid = stpid;
  ls->netid = -1;
  ls->lyrid = -1;
  // The name is read back from the database into stp_name, so the record holds the name as stored
  // there and not the attribute text.
  dml_prop_struc props[] = {{"name", ls->stp_name}};
  GEN_TRY(dml__data_getv(stpid, props, 1));
  for (const auto &t : step_trees) GEN_TRY(gen__sort_tcreate(&(ls->*t.tree), t.name, 4000, t.flag));
  global_state.toeprints_pending = 1;
  return 0;
}

} // namespace

// ============================================================================================
// Step
// ============================================================================================

namespace {
// Steps that this translation found empty or made: a Step, a BOM header or a
// StepRepeat may name one again.
std::set<int> steps_of_translation;

// True when the step already holds layers with features, packages or
// components, or bills of materials.
int step_holds_data(int stpid, bool *holds) {
  *holds = false;
  // Looks for the cheapest proof first: packages or components in the EDA data, then a BOM, then
  // layers with features. An existing layer without features does not count, so a step that has
  // just its empty layers may still be filled.
  int edaid = -1;
  dml_eda_struc *eda = nullptr;
  // A step whose EDA data cannot be found or opened counts as having none; that is no error here,
  // and the search goes on with the BOMs and layers.
  if (dml__eda_get_edaid(stpid, &edaid) == 0 && edaid > 0 && dml__eda_get(edaid, &eda) == 0 && eda) {
    int top = 0, bottom = 0;
    // Components are counted per side, 0 for the top and 1 for the bottom, and either side is
    // enough.
    dml__eda_get_num_comps(edaid, 0, 1, &top);
    dml__eda_get_num_comps(edaid, 1, 1, &bottom);
    if (eda->num_pkgs > 0 || top > 0 || bottom > 0) {
      *holds = true;
      return 0;
    }
  }
  for (int type : {DML_ENT_TYPE_BOM, DML_ENT_TYPE_LYR}) {
    char **names = nullptr;
    // The status is kept in a variable instead of being passed to GEN_TRY at once, so the name
    // list is freed on the failing path too.
    int count = 0, status = dml__data_list(stpid, type, 0, 0, 0, &names, &count);
    for (int i = 0; status == 0 && i < count && !*holds; i++) {
      // One listed BOM name settles the question; its content is not looked at.
      if (type == DML_ENT_TYPE_BOM) {
        *holds = true;
        break;
      }
      int exists = 0, lyr = -1, n = 0;
      status = dml__data_exists(type, names[i], stpid, 0, &exists, &lyr);
      if (status == 0 && exists && lyr > 0 && dml__f_count(lyr, &n) == 0 && n > 0) *holds = true;
    }
    // Must stay ahead of GEN_TRY(status), which can leave the function and would then leak the
    // list.
    gen__str_list_text_free(names, count);
    GEN_TRY(status);
    if (*holds) return 0;
  }
  return 0;
}
} // namespace

// The set holds step ids. An id kept from an earlier translation would make
// i2581_find_or_create_step skip its test for existing data, and a second import would add
// everything again.
void i2581_forget_translation_steps(void) {
  steps_of_translation.clear();
  i2581_forget_undefined_layers();
}

// With writes set the caller is about to fill the step, so an existing step must be empty or
// already known to this translation. Example: a StepRepeat names a child that does not exist yet;
// the child is created and remembered, and when its own Step element comes later with writes set
// it is accepted without the data test.
int i2581_find_or_create_step(const char *name, int writes, int *stpid) {
  int exists = 0;
  *stpid = -1;
  // An id of 0 or less is treated like a step that does not exist, and the step is created.
  GEN_TRY(dml__data_exists(DML_ENT_TYPE_STP, name, global_state.jobid, 0, &exists, stpid));
  if (!exists || *stpid <= 0) {
    GEN_TRY(dml__stp_create(global_state.jobid, name, -1, stpid));
  } else if (!writes) {
    // The step is left out of the set on purpose: if a Step element of the same name follows, it
    // still goes through the data test.
    return 0;   // only referred to (a StepRepeat's child): what it holds stays
  } else if (!steps_of_translation.count(*stpid)) {
    // A second import into the same steps would add everything once more.
    bool holds = false;
    // Tested once per step and translation. After the first pass the step holds data of this very
    // import, and a repeated test would refuse it.
    GEN_TRY(step_holds_data(*stpid, &holds));
    if (holds) {
      gen__log_write_severity("ERROR",
                              GEN_MSG("tav_i2581", 9413, "Step %s of the job already holds data: import the "
                                                         "document into a new job or delete the step first"),
                              name);
      return I2581_ERR_INPUT;
    }
  }
  // Reached for a step that was just created, one found empty, or one already in the set, where
  // the insert changes nothing.
  steps_of_translation.insert(*stpid);
  return 0;
}

// The name is checked before the database is touched, so a bad name creates no step. The state is
// set up before the layers are created, since it carries the id of the step that the later
// handlers write to.
int i2581_start_step(void) {
  char *name = nullptr;
  GEN_TRY(i2581_get_attr_str(global_state.attr_buf.name, &name));
  if (!name) return i2581_missing_attrs("Step");
  int s = i2581_check_entity_name(name);
  if (s) return s;
  int stpid = -1;
  GEN_TRY(i2581_find_or_create_step(name, 1, &stpid));
  GEN_TRY(start_step_state(stpid));
  return i2581_create_layers();
}

namespace {
// Every drill layer of the step: the tolerances cleared and the finished size taken from
// the drill size.
int update_drill_tools(int stpid) {
  // Walks the drill layers of the job's layer list by a cursor, then looks each one up by name in
  // this step. The tool table of a layer is read, changed in memory and written back as a whole.
  int cursor = 0, found = 1;
  while (found) {
    lst_elem e;
    std::memset(&e, 0, sizeof e);
    GEN_TRY(dml__lst_lyr_next(global_state.job_lstid, nullptr, DML_LYR_DRILL, -1, -1, &cursor, &e, &found));
    if (!found) break;
    int exists = 0, lyr = -1;
    GEN_TRY(dml__data_exists(DML_ENT_TYPE_LYR, e.u.lyr.name, stpid, 0, &exists, &lyr));
    // The list belongs to the job, so a drill layer in it need not exist in this step; it is
    // passed over without an error.
    if (!exists || lyr <= 0) continue;
    drl_tools tools;
    std::memset(&tools, 0, sizeof tools);
    GEN_TRY(dml__drl_tools_get(lyr, 1, &tools));
    for (int i = 0; i < tools.num_tools; i++) {
      // A tool with drill size 300 ends with finished size 300 and both tolerances 0, whatever the
      // table held before.
      tools.tools[i].min_tol = tools.tools[i].max_tol = 0;
      tools.tools[i].finish_size = tools.tools[i].drill_size;
    }
    // The status is checked after the table has been freed, so a failed write does not leak it.
    int s = dml__drl_tools_exec(lyr, -1, &tools);
    dml__drl_tools_free_struc(&tools);
    if (s) return gen__log_status_check(s, __FILE__, __LINE__);
  }
  return 0;
}
} // namespace

// Runs when everything inside the Step has been read. The EDA data are completed first, then the
// component layers are attached, then the attributes go on the components, and the package figures
// and drill tools follow. The state is freed last because the calls before it need the step id,
// the EDA id and the component array. If a call fails, the state stays and the next
// start_step_state frees it.
int i2581_end_step(void) {
  i2581_local_state_struc *ls = global_state.local_state;
  GEN_TRY(i2581_settle_unnamed_pins());
  GEN_TRY(dml__eda_complete(ls->edaid));
  GEN_TRY(i2581_check_bom_designators());
  GEN_TRY(dml__lst_set_comp_lyrs(global_state.jobid, global_state.job_lstid));
  // The component layers of the two sides carry the texts of the components'
  // text attributes.
  static const char *const comp_lyr_names[2] = {"comp_+_top", "comp_+_bot"};
  // Side 0 is the top and side 1 the bottom, the same numbers that i2581_start_component stores. A
  // side without a component layer is skipped.
  for (int side = 0; side < 2; side++) {
    int exists = 0, lyr = -1;
    GEN_TRY(dml__data_exists(DML_ENT_TYPE_LYR, comp_lyr_names[side], ls->stpid, 0, &exists, &lyr));
    if (exists) GEN_TRY(dml__eda_set_lyr_by_mode(ls->edaid, side, DML_EDA_MODE_CAD, lyr));
  }
  // The index runs over the components in the order in which i2581_end_component appended them.
  // The layers must be attached by now, as they carry the attribute texts.
  for (int i = 0; i < ls->num_comps; i++) GEN_TRY(i2581_apply_comp_attrs(DML_EDA_MODE_CAD, i));
  GEN_TRY(dml__eda_calc_fid_index(ls->edaid));
  GEN_TRY(dml__eda_calc_pkgs_limits(ls->edaid));
  GEN_TRY(dml__eda_calc_pkgs_pitch(ls->edaid));
  dml__eda_calc_pkgs_envelope(ls->edaid);
  GEN_TRY(update_drill_tools(ls->stpid));
  return i2581_free_step_state();
}

// Can be called at any time and more than once: what is freed is also nulled or zeroed, so a
// second call finds nothing left. The package and the component being read live outside the local
// state and are therefore released even when there is no local state.
int i2581_free_step_state(void) {
  free_package(&global_state.package);
  i2581_attr_list_free(&global_state.comp.attrs, 1);
  std::memset(&global_state.comp, 0, sizeof global_state.comp);
  i2581_forget_unnamed_pins();
  i2581_local_state_struc *ls = global_state.local_state;
  if (!ls) return 0;
  // The array owns the attribute lists of finished components, so they go before the array itself;
  // the counts are reset with it.
  for (int i = 0; i < ls->num_comps; i++) i2581_attr_list_free(&ls->comps[i].attrs, 1);
  gen__mem_free(ls->comps, 1, __FILE__, __LINE__);
  ls->comps = nullptr;
  ls->num_comps = ls->max_comps = 0;
  for (const auto &t : step_trees) {
    // A tree can be null when a step start failed part way or when the state was freed before.
    if (ls->*t.tree) gen__sort_tdestroy2(ls->*t.tree);
    ls->*t.tree = nullptr;
  }
  // The pointer is just dropped; the EDA data belong to the database and outlive the reader's
  // state.
  ls->eda = nullptr;
  return 0;
}

// ============================================================================================
// Datum and Profile
// ============================================================================================

int i2581_start_datum(void) {
  // Both coordinates are read and converted before the step is written, so a bad y does not leave
  // a datum with a new x and an old y.
  const i2581_attr_buf_struc &b = global_state.attr_buf;
  double x = 0, y = 0;
  GEN_TRY(i2581_read_coord(b.x, "x", &x, nullptr));
  GEN_TRY(i2581_read_coord(b.y, "y", &y, nullptr));
  int xd = 0, yd = 0;
  GEN_TRY(i2581_to_db(x, "x", &xd));
  GEN_TRY(i2581_to_db(y, "y", &yd));
  dml_prop_struc props[] = {{"x_datum", &xd}, {"y_datum", &yd}};
  return dml__data_setv(global_state.local_state->stpid, props, 2);
}

// The flag is raised before the contour starts, so it is already in force while
// i2581_start_contour and the polygon handlers below the Profile run. i2581_end_profile lowers it
// once the profile is stored.
int i2581_start_profile(void) {
  global_state.in_profile = 1;
  return i2581_start_contour();
}

// Takes the contour that the Polygon and Cutout handlers have left in the polygon state. A Profile
// that produced no contour is an input error, so a step does not get an empty outline from one.
int i2581_end_profile(void) {
  const mat_shape_struc &cont = global_state.poly.poly_cont;
  if (cont.type != MAT_SHAPE_CONT || !cont.cont.cont) {
    gen__log_write_severity("ERROR", GEN_MSG("tav_i2581", 3293, "Error: Polygon problem"));
    return I2581_ERR_INPUT;
  }
  stp_prf_struc profile;
  std::memset(&profile, 0, sizeof profile);
  profile.kind = 1;
  profile.flags = 2;
  // The pointer also stays in poly_cont after this, unlike in i2581_end_package_outline, where it
  // is moved out and the source zeroed.
  profile.cont = cont.cont.cont;
  GEN_TRY(dml__stp_prf_set(global_state.local_state->stpid, &profile));
  global_state.in_profile = 0;
  return 0;
}

// ============================================================================================
// Names without blanks
// ============================================================================================

int i2581_check_name_no_space(const char *name) {
  // A null pointer is a programming error and reported as internal; an empty name or one with a
  // blank is an input error. "R_1" passes and "R 1" is refused.
  GEN_CHECK(GEN_PTR_OK(name), I2581_ERR_INTERNAL);
  if (!*name) {
    gen__log_write_severity("ERROR", GEN_MSG("tav_i2581", 4365, "Illegal empty name"));
    return I2581_ERR_INPUT;
  }
  // The cast to unsigned char keeps bytes above 127, as in UTF-8 names, from reaching the test as
  // negative numbers where char is signed.
  for (const char *p = name; *p; p++)
    if (gen__str_isspace(static_cast<unsigned char>(*p))) {
      gen__log_write_severity("ERROR", GEN_MSG("tav_i2581", 4374, "Illegal name: %s"), name);
      return I2581_ERR_INPUT;
    }
  return 0;
}

namespace {

// Text of a slot, "" when the attribute is absent.
const char *slot_text(int handle) {
  // A read that fails also ends as "", so callers can use the result as a string without a null
  // test but cannot tell an absent attribute from an empty one.
  char *text = nullptr;
  if (handle > 0 && i2581_get_attr_str(handle, &text) == 0 && text) return text;
  return "";
}

// Compares a text with a table of words without regard to case; -1 when none matches.
int word_index(const char *text, const char *const *words, int n) {
  // The position in the table is the value that gets stored, so the order of the words matters. An
  // empty text matches no word and gives -1.
  for (int i = 0; i < n; i++)
    if (text && gen__str_cmp_nc(text, words[i]) == 0) return i;
  return -1;
}

// The indexes go into the pin records as they are: THRU is 1, SURFACE is 3. Entry 0 is also what
// i2581_start_pin falls back to for an unknown word. Adding a word means changing the count passed
// to word_index.
const char *const pin_types[] = {"UNKNOWN", "THRU", "BLIND", "SURFACE"};
// Same scheme with three words: ELECTRICAL is 1, MECHANICAL is 2.
const char *const pin_etypes[] = {"UNDEFINED", "ELECTRICAL", "MECHANICAL"};
// Eight words, so PRESSFIT is stored as 5 and NONBOARD as 7.
const char *const pin_mtypes[] = {"UNDEFINED",         "SURFACE_MOUNT_PIN", "SURFACE_MOUNT_PAD",
                                  "THROUGH_HOLE_PIN",  "THROUGH_HOLE_HOLE", "PRESSFIT",
                                  "HOLE",              "NONBOARD"};

// Adds twice the present capacity, at least min and at most 1000000 elements. With a min of 50 the
// capacity goes from 0 to 50, then to 150, then to 450. The new elements are not cleared, so a
// caller has to fill or zero what it takes.
int grow(void **array, int *max, size_t size, int min) {
  int add = *max * 2;
  if (add < min) add = min;
  if (add > 1000000) add = 1000000;
  // The result goes into a separate variable and is checked first, so on failure the caller's
  // pointer and capacity still describe the old buffer.
  void *_new_buf = gen__mem_realloc(*array, size * static_cast<size_t>(*max + add), 1, __FILE__, __LINE__);
  GEN_CHECK(((uintptr_t)(_new_buf) > 1000), I2581_ERR_ALLOC);
  *array = _new_buf;
  *max += add;
  return 0;
}

// Releases what the package still owns. i2581_end_package zeroes the outline pointer and the
// shapes it has handed to the EDA data, so these are not freed twice. The names are not freed
// here, and the final memset makes a repeated call harmless.
void free_package(i2581_package_struc *p) {
  if (p->outline) mat__cont_free(p->outline);
  for (int i = 0; i < p->num_pins; i++) mat__shape_free(&p->pins[i].shape);
  gen__mem_free(p->pins, 1, __FILE__, __LINE__);
  std::memset(p, 0, sizeof *p);
}

// The pin that a Package's Pin start created and its end has not counted yet.
i2581_pin_struc *open_pin() {
  // The pin is the last array element. The pointer must not be kept across a further Pin start,
  // since grow may move the array.
  i2581_package_struc &p = global_state.package;
  return p.num_pins > 0 && p.pins ? &p.pins[p.num_pins - 1] : nullptr;
}
// Needed because the last pin stays in the array after its end. Without the flag, children of a
// Pin that has no start handler, as under RdkPackage, would change the last pin of the previous
// package.
bool pin_open = false;

int pin_order(const void *a, const void *b) {
  // Two named pins compare as text, so "10" comes before "2". i2581_start_pin copies the number
  // into an empty name, which leaves the numeric comparison for pairs where a pin has neither.
  const i2581_pin_struc *p = static_cast<const i2581_pin_struc *>(a);
  const i2581_pin_struc *q = static_cast<const i2581_pin_struc *>(b);
  if (p->name && *p->name && q->name && *q->name) return std::strcmp(p->name, q->name);
  double d = p->number - q->number;
  // Rounds the difference half away from zero before taking the sign: 0.4 gives 0 and the pins
  // count as equal, -0.5 gives -1 and p comes first.
  double r = d < 0 ? -std::floor(-d + 0.5) : std::floor(d + 0.5);
  return (r > 0) - (r < 0);
}

// A double attribute times the units factor; false when it is no number or too large.
bool read_length(int handle, int *db) {
  // Reports nothing itself, so a caller can name the element and attribute in its own message. The
  // output is written on success and left alone otherwise.
  double v = 0;
  int valid = 0;
  if (i2581_read_attr_double(handle, &v, &valid) != 0 || !valid || !std::isfinite(v)) return false;
  int r = 0;
  // INT_MIN is refused as well, because it has no positive counterpart and would overflow when a
  // coordinate is negated or mirrored.
  if (gen__round_int(v * global_state.units_factor, &r) != 0 || r == INT_MIN) return false;
  *db = r;
  return true;
}

// Returns the input error so that a caller can log and leave in one statement. The message serves
// as the format string; one without a placeholder simply ignores the extra argument.
int fail(const char *message, const char *arg = nullptr) {
  gen__log_write_severity("ERROR", gen__nls_nlst(message), arg ? arg : "");
  return I2581_ERR_INPUT;
}

} // namespace

// ============================================================================================
// Packages and pins
// ============================================================================================

int i2581_start_package(void) {
  // Frees whatever a package that broke off before its end has left, then checks the name before
  // storing it. The record for the EDA data is not made here but in i2581_end_package, when
  // outline and pins are known.
  const char *name = slot_text(global_state.attr_buf.name);
  // A Pin writes its name to this same slot, so a handle left here could be taken for the name of
  // a Pin that has none.
  global_state.attr_buf.name = 0;
  free_package(&global_state.package);
  pin_open = false;
  int s = i2581_check_name_no_space(name);
  if (s) return s;
  global_state.package.name = name;
  return 0;
}

// Moves the closed contour into the package. A later Outline replaces an earlier one, and it also
// replaces an outline borrowed from the OtherSideView. If no contour came out, nothing is reported
// here; i2581_end_package reports the missing outline.
int i2581_end_package_outline(void) {
  GEN_TRY(i2581_close_polygon());
  i2581_poly_struc *p = &global_state.poly;
  if (p->poly_cont.type == MAT_SHAPE_CONT && p->poly_cont.cont.cont) {
    if (global_state.package.outline) mat__cont_free(global_state.package.outline);
    global_state.package.outline = p->poly_cont.cont.cont;
    // Zeroing the source makes the package the one owner; otherwise the next start that frees
    // poly_cont would free the package's outline.
    std::memset(&p->poly_cont, 0, sizeof p->poly_cont);
  }
  return 0;
}

// A Package without an Outline of its own takes the outline of its other-side view,
// mirrored back into the top view.
int i2581_end_other_side_outline(void) {
  // The outline the package already has wins, whichever element comes first in the document: if
  // the Outline came before, this returns early, and if it follows, i2581_end_package_outline
  // replaces what is stored here.
  GEN_TRY(i2581_close_polygon());
  i2581_poly_struc *p = &global_state.poly;
  if (global_state.package.outline || p->poly_cont.type != MAT_SHAPE_CONT || !p->poly_cont.cont.cont) return 0;
  mat_trans_struc t;
  std::memset(&t, 0, sizeof t);
  // With the rest of the transformation at zero the contour is mirrored and neither shifted nor
  // rotated.
  t.mirror = 1;
  GEN_TRY(mat__cont_trans(p->poly_cont.cont.cont, &t));
  // The contour is passed by address, so the pointer is read again from poly_cont afterwards and
  // not taken from before the call.
  GEN_TRY(mat__cont_make_inh(&p->poly_cont.cont.cont));
  global_state.package.outline = p->poly_cont.cont.cont;
  std::memset(&p->poly_cont, 0, sizeof p->poly_cont);
  return 0;
}

// Clears the transformation, the offset and the old contour first. i2581_end_pin reads all three,
// so without this a Pin with no Xform or drawing of its own would take over those of an element
// before it.
int i2581_start_pin(void) {
  i2581_attr_buf_struc &b = global_state.attr_buf;
  std::memset(&global_state.xform, 0, sizeof global_state.xform);
  std::memset(&global_state.location, 0, sizeof global_state.location);
  mat__shape_free(&global_state.poly.poly_cont);
  std::memset(&global_state.poly.poly_cont, 0, sizeof global_state.poly.poly_cont);
  i2581_package_struc &p = global_state.package;
  if (p.num_pins >= p.max_pins) GEN_TRY(grow(reinterpret_cast<void **>(&p.pins), &p.max_pins, sizeof(i2581_pin_struc), 50));
  i2581_pin_struc *pin = &p.pins[p.num_pins++];
  // grow leaves new elements uncleared, and the zeros matter: they mean no shape, no offset and
  // the first word of the type tables.
  std::memset(pin, 0, sizeof *pin);
  pin_open = true;

  const char *name = slot_text(b.name);
  // An absent name is allowed for a pin, unlike for a package, so the check runs only on a name
  // that is there.
  if (*name) GEN_TRY(i2581_check_name_no_space(name));
  pin->name = name;
  const char *number = slot_text(b.slot4);
  double n = 0;
  int valid = 0;
  if (*number) GEN_TRY(gen__str_get_double(number, &n, &valid));
  // An absent or unreadable number becomes 5000.0. The value serves pin_order and is not written
  // to the EDA data.
  pin->number = valid ? n : 5000.0;
  // A pin with number "7" and no name is called "7"; with neither, the name stays empty.
  if (!*name) pin->name = number;

  const char *type = slot_text(b.slot1);
  // Looked up even when the attribute is absent: "" matches no word, so a missing type gives the
  // warning too and ends as 0.
  pin->type = word_index(type, pin_types, 4);
  if (pin->type < 0) {
    gen__log_write_severity("WARNING", GEN_MSG("tav_i2581", 3732, "Unrecognized pin type : %s will be set to unkown"), type);
    pin->type = 0;
  }
  // Unlike the type, an absent electrical type is accepted silently and keeps the 0 from the
  // memset. The mount type below is handled the same way.
  if (b.slot3 > 0) {
    const char *et = slot_text(b.slot3);
    pin->etype = word_index(et, pin_etypes, 3);
    if (pin->etype < 0) {
      gen__log_write_severity("WARNING", GEN_MSG("tav_i2581", 3750, "Unrecognized pin electrical type : %s will be set to unkown"),
                              et);
      pin->etype = 0;
    }
  }
  if (b.slot2 > 0) {
    const char *mt = slot_text(b.slot2);
    pin->mtype = word_index(mt, pin_mtypes, 8);
    if (pin->mtype < 0) {
      gen__log_write_severity("ERROR", GEN_MSG("tav_i2581", 3769, "Unrecognized pin mount type : %s will be set to unknown"), mt);
      pin->mtype = 0;
    }
  }
  // The children write to the same slots, for instance a Location to x and y and a Circle its
  // diameter to slot2. Clearing them here keeps the pin's own values from being read as theirs.
  b.name = b.slot1 = b.slot2 = b.slot3 = b.slot4 = b.x = b.y = 0;
  return 0;
}

int i2581_start_pin_location(void) {
  // Without an open pin the Location is ignored, not refused: the Pin of an RdkPackage shares this
  // handler but is not read.
  i2581_pin_struc *pin = pin_open ? open_pin() : nullptr;
  if (!pin) return 0;
  int x = 0, y = 0;
  const char *pkg = global_state.package.name ? global_state.package.name : "";
  if (!read_length(global_state.attr_buf.x, &x))
    return fail(GEN_MSG("tav_i2581", 3841, "Illegal location for pin in package: %s"), pkg);
  if (!read_length(global_state.attr_buf.y, &y))
    return fail(GEN_MSG("tav_i2581", 3850, "Illegal location for pin in package: %s"), pkg);
  // Set once both values are good. Any Xform offset is added later, in i2581_end_pin, so the
  // Location and the Xform may come in either order.
  pin->x = x;
  pin->y = y;
  return 0;
}

namespace {
// The pending reference (a StandardPrimitiveRef or a primitive in its place) as the
// open pin's symbol and shape.
int pin_symbol_from_ref() {
  // Resolves the reference to a symbol, then makes a pad feature of it at 0,0 and turns that into
  // the pin's shape. The shape stays around the origin until i2581_end_package moves it to the
  // pin's place.
  i2581_pin_struc *pin = pin_open ? open_pin() : nullptr;
  if (!pin) return 0;
  GEN_TRY(i2581_resolve_primitive_ref(&pin->symbol, nullptr));
  dml_feat_struc f;
  std::memset(&f, 0, sizeof f);
  f.flags.type = DML_F_TYPE_PAD;
  // Just the two low bits of the symbol type go into the feature flags.
  f.flags.sym_type = static_cast<unsigned>(pin->symbol.sym_type) & 3u;
  f.sym = pin->symbol.sym;
  f.ind = -1;
  // A second primitive in the same pin replaces the shape of the first, which has to be released
  // before.
  mat__shape_free(&pin->shape);
  return dml__f_2mat_special(&f, &pin->shape);
}
} // namespace

int i2581_start_pin_primitive_ref(void) {
  if (!pin_open || !open_pin()) return 0;
  // slot1 is where the id attribute of a reference lands. The id and the dictionary number have to
  // be set before pin_symbol_from_ref, which resolves whatever reference is pending.
  global_state.ref_id = global_state.attr_buf.slot1;
  global_state.cur_ref_dict = 2;
  return pin_symbol_from_ref();
}

// A primitive written in a Pin in place of its StandardPrimitiveRef.
int i2581_end_pin_primitive(void) {
  if (!pin_open || !open_pin()) return 0;
  // The number 4 marks a primitive written in place, against 2 for a reference by id. This runs at
  // the primitive's end, when its own children have been read.
  global_state.cur_ref_dict = 4;
  return pin_symbol_from_ref();
}

// A pad drawn as a Contour around the pin. The polygon state it starts
// keeps the pin's Xform offset, which the pin's end adds; its cutouts are cut
// at its end, and the pin's end takes the outline as its shape.
int i2581_start_pin_contour(void) {
  // Saved by value ahead of i2581_start_contour, which starts fresh polygon state and would lose
  // the offset of an Xform read before the Contour.
  const auto offset = global_state.location;
  GEN_TRY(i2581_start_contour());
  global_state.location = offset;
  return 0;
}

int i2581_end_pin_contour(void) { return i2581_settle_contour(); }

int i2581_end_pin(void) {
  i2581_pin_struc *pin = pin_open ? open_pin() : nullptr;
  // Cleared before the first return, so the pin counts as closed even if a later call fails.
  pin_open = false;
  if (!pin) return 0;
  mat_shape_struc &cont = global_state.poly.poly_cont;
  // A contour with something in it wins over a primitive, whichever came first, because the
  // primitive is stored at once and the contour is taken here. An empty contour leaves the
  // primitive's shape in place.
  if (cont.type == MAT_SHAPE_CONT && cont.cont.cont) {
    int type = 0;
    GEN_TRY(mat__cont_get_type(cont.cont.cont, &type));
    if (type != MAT_CONT_EMPTY) {   // an outline of the pin replaces the shape of its primitive
      mat__shape_free(&pin->shape);
      pin->shape = cont;
      // The shape was copied with its pointers, so the source is zeroed to keep one owner.
      std::memset(&cont, 0, sizeof cont);
    }
  }
  // A Location x of 100 with an Xform offset of 5 gives 105.
  pin->x += global_state.location.x;
  pin->y += global_state.location.y;
  // The fraction is cut off, not rounded.
  pin->rotation = static_cast<int>(global_state.xform.rotation);
  // Stored as 2 for mirrored; i2581_end_package tests it for nonzero and passes on 1.
  pin->mirror = (global_state.xform.flags & I2581_XF_MIRROR) ? 2 : 0;
  return 0;
}

// Turns the collected package into EDA records: the package and its outline, then the pins in
// sorted order, with each shape moved to its pin. Outline and shapes are handed over rather than
// copied. The Package must end before a Component that uses it, since i2581_end_component looks it
// up by name.
int i2581_end_package(void) {
  i2581_package_struc &p = global_state.package;
  i2581_local_state_struc *ls = global_state.local_state;
  int edaid = ls->edaid;
  dml_eda_pkg_struc *rec = nullptr;
  GEN_TRY(dml__eda_add_pkg(edaid, &rec, &p.index));
  GEN_TRY(dml__eda_add_orig_name(edaid, p.name ? p.name : "", nullptr, &rec->name));
  if (!p.outline) {
    gen__log_write_severity("ERROR", GEN_MSG("tav_i2581", 3621, "Error: Package outline is missing "));
    free_package(&p);
    return I2581_ERR_INPUT;
  }
  mat_shape_struc *outline = static_cast<mat_shape_struc *>(gen__mem_calloc(1, sizeof(mat_shape_struc), 1, __FILE__, __LINE__));
  GEN_CHECK(((uintptr_t)(outline) > 1000), I2581_ERR_ALLOC);
  outline->type = MAT_SHAPE_CONT;
  outline->cont.cont = p.outline;
  outline->cont.id = -1;
  // The record owns the contour from here on, and free_package must no longer see it.
  p.outline = nullptr;
  rec->outline = outline;

  // The pins are sorted before they are added, so their order in the EDA data follows the names
  // and not the document.
  if (p.num_pins > 1) std::qsort(p.pins, static_cast<size_t>(p.num_pins), sizeof(i2581_pin_struc), pin_order);
  for (int i = 0; i < p.num_pins; i++) {
    i2581_pin_struc &pin = p.pins[i];
    dml_eda_pin_struc *er = nullptr;
    GEN_TRY(dml__eda_add_pkg_pin(edaid, p.index, &er, 0));
    int name = -1;
    GEN_TRY(dml__eda_add_name(edaid, pin.name ? pin.name : "", &name));
    er->name = name;
    er->type = pin.type;
    er->etype = pin.etype;
    er->mtype = pin.mtype;
    er->x = pin.x;
    er->y = pin.y;
    // The box starts as the single point of the pin and stays so for a pin without a shape or one
    // whose limits cannot be found.
    er->xmin = er->xmax = pin.x;
    er->ymin = er->ymax = pin.y;
    if (pin.shape.type != MAT_SHAPE_NONE) {
      mat_trans_struc t;
      std::memset(&t, 0, sizeof t);
      t.target_x = pin.x;
      t.target_y = pin.y;
      // The shape lies around 0,0, so one transformation rotates and mirrors it and carries it to
      // the pin.
      GEN_TRY(mat__trans_set_angle2(&t, pin.rotation, 0));
      t.mirror = pin.mirror ? 1 : 0;
      GEN_TRY(mat__trans_shape2(&pin.shape, &t));
      mat_shape_struc *shape =
          static_cast<mat_shape_struc *>(gen__mem_calloc(1, sizeof(mat_shape_struc), 1, __FILE__, __LINE__));
      GEN_CHECK(((uintptr_t)(shape) > 1000), I2581_ERR_ALLOC);
      *shape = pin.shape;
      // Ownership passes to the allocated copy; free_package still runs over this pin and would
      // otherwise free the shape the EDA record uses.
      std::memset(&pin.shape, 0, sizeof pin.shape);
      mat_limits_struc box;
      // Limits with xmin above xmax mean an empty box and are not taken over.
      if (mat__trans_shape_limits(shape, &box) == 0 && box.xmin <= box.xmax) {
        er->xmin = box.xmin;
        er->ymin = box.ymin;
        er->xmax = box.xmax;
        er->ymax = box.ymax;
      }
      er->shape = shape;
    }
  }
  free_package(&p);
  return 0;
}

// ============================================================================================
// Step and repeat
// ============================================================================================

int i2581_start_step_repeat(void) {
  // All numbers are checked before the child step is looked up, so a bad row does not leave a
  // newly created child behind.
  const i2581_attr_buf_struc &b = global_state.attr_buf;
  char name[I2581_NAME_LEN + 1];
  // Works on a local copy because the name is lowered in place and the attribute text should stay
  // as it is; the copy is cut at I2581_NAME_LEN.
  gen__str_ncpy(name, slot_text(b.slot1), I2581_NAME_LEN);
  name[I2581_NAME_LEN] = '\0';
  gen__str_lwr(name);
  GEN_TRY(i2581_check_entity_name(name));
  step_sr_row row;
  std::memset(&row, 0, sizeof row);
  if (!read_length(b.x, &row.xa)) return fail(GEN_MSG("tav_i2581", 3919, "Illegal StepRepeat x coord"));
  if (!read_length(b.y, &row.ya)) return fail(GEN_MSG("tav_i2581", 3927, "Illegal StepRepeat y coord"));
  int valid = 0;
  GEN_TRY(i2581_read_attr_int(b.slot2, &row.nx, &valid));
  if (!valid || row.nx < 0) return fail(GEN_MSG("tav_i2581", 3935, "Illegal StepRepeat nx parameter"));
  GEN_TRY(i2581_read_attr_int(b.slot3, &row.ny, &valid));
  if (!valid || row.ny < 0) return fail(GEN_MSG("tav_i2581", 3943, "Illegal StepRepeat ny parameter"));
  // A count of 0 is read as one placement in that direction; negative counts were refused above.
  if (row.nx == 0) row.nx = 1;
  if (row.ny == 0) row.ny = 1;
  if (!read_length(b.slot4, &row.dx)) return fail(GEN_MSG("tav_i2581", 3951, "Illegal StepRepeat dx parameter"));
  if (!read_length(b.slot5, &row.dy)) return fail(GEN_MSG("tav_i2581", 3959, "Illegal StepRepeat dy parameter"));
  // The last placement must lie within the database's coordinates and the
  // row's placements must be countable: a larger count is no real panel.
  auto last_fits = [](int origin, int pitch, int count) {
    // Calculated in double, where the product cannot overflow an int. With origin 0 and pitch
    // 50000000, 43 placements end at 2100000000 and fit, while 44 end at 2150000000 and are
    // refused.
    double last = static_cast<double>(origin) + static_cast<double>(count - 1) * pitch;
    return last <= 2147483647.0 && last >= -2147483647.0;
  };
  if (!last_fits(row.xa, row.dx, row.nx)) return fail(GEN_MSG("tav_i2581", 3935, "Illegal StepRepeat nx parameter"));
  // 50000 by 50000 placements may fit by position when the pitch is small, but 2500000000 exceeds
  // an int and is refused.
  if (!last_fits(row.ya, row.dy, row.ny) || static_cast<long long>(row.nx) * row.ny > 2147483647LL)
    return fail(GEN_MSG("tav_i2581", 3943, "Illegal StepRepeat ny parameter"));
  double angle = 0;
  GEN_TRY(i2581_read_attr_double(b.slot6, &angle, &valid));
  if (!valid || !std::isfinite(angle)) return fail(GEN_MSG("tav_i2581", 3967, "Illegal StepRepeat angle parameter"));
  unsigned char mirror = 0;
  GEN_TRY(i2581_read_attr_bool(b.slot7, &mirror, &valid));
  if (!valid) return fail(GEN_MSG("tav_i2581", 3974, "Illegal StepRepeat mirror parameter"));
  int child = -1;
  // Called without writes: the child may be a full step that is just referred to, or one whose
  // Step element comes later and which is created empty for now.
  GEN_TRY(i2581_find_or_create_step(name, 0, &child));
  row.stpid = child;
  row.mirror = mirror ? 1 : 0;
  // The rotation is set after the mirror flag, on a row that is otherwise complete.
  GEN_TRY(dml__stp_set_sr_rotation(&row, angle));
  return dml__stp_tab_add(global_state.local_state->stpid, &row, -1);
}

// ============================================================================================
// Components
// ============================================================================================

int i2581_start_component(void) {
  // Collects the component in global_state.comp; the EDA record is made at its end, when Location,
  // Xform and attributes are known. A list still there belongs to a component that broke off,
  // since a finished one has been moved to the array.
  const i2581_attr_buf_struc &b = global_state.attr_buf;
  i2581_comp_struc &c = global_state.comp;
  i2581_attr_list_free(&c.attrs, 1);
  std::memset(&c, 0, sizeof c);
  // A component without an Xform must get rotation 0 and no mirroring, not those of the element
  // read before.
  std::memset(&global_state.xform, 0, sizeof global_state.xform);
  const char *refdes = slot_text(b.name), *pkg = slot_text(b.slot1);
  GEN_TRY(i2581_check_name_no_space(refdes));
  GEN_TRY(i2581_check_name_no_space(pkg));
  c.refdes = refdes;
  c.pkg_name = pkg;
  if (b.slot2 > 0) {
    char *part = nullptr;
    GEN_TRY(i2581_get_attr_str(b.slot2, &part));
    if (part && *part) {
      // The part text is edited in place, here and in the loop below. Blanks are replaced instead
      // of refused, so a text such as "CAP 10" becomes "CAP_10" with a warning, while a blank in
      // the refdes or package name is an error.
      GEN_TRY(gen__tamix_legalize_name(part));
      bool blanks = false;
      for (char *q = part; *q; q++)
        if (gen__str_isspace(static_cast<unsigned char>(*q))) {
          *q = '_';
          blanks = true;
        }
      if (blanks)
        gen__log_write_severity("WARNING", "Blanks in the part name of component %s became '_': %s", refdes, part);
      GEN_TRY(i2581_check_name_no_space(part));
      c.part = part;
    }
  }
  const char *layer = slot_text(b.slot3);
  // A layer name that is not found leaves the component on the top side without a warning. A known
  // layer that is neither top nor bottom gives 2, which is warned about and then turned into the
  // top.
  int side = 0;
  if (const i2581_layer_struc *l = i2581_find_layer(layer))
    side = l->side == I2581_SIDE_TOP ? 0 : l->side == I2581_SIDE_BOTTOM ? 1 : 2;
  if (side == 2) {   // the EDA data hold top and bottom components only
    gen__log_write_severity("WARNING", "Component %s on layer %s of neither side is placed on the top side", refdes,
                            layer);
    side = 0;
  }
  c.side = side;
  char value[64];
  if (b.slot4 > 0) GEN_TRY(i2581_attr_list_add(&c.attrs, ".comp_mount_type", slot_text(b.slot4)));
  int valid = 0;
  double v = 0;
  if (b.slot5 > 0) {
    GEN_TRY(i2581_read_attr_double(b.slot5, &v, &valid));
    if (valid && std::isfinite(v)) {
      // Just a height in units 0 is converted; with other units the number is written as it was
      // read. An invalid or infinite height adds no attribute.
      if (global_state.cad.cadheader.units == 0) v = v * global_state.units_factor / 1000.0 / 10160.0;
      std::snprintf(value, sizeof value, "%.6f", v);
      GEN_TRY(i2581_attr_list_add(&c.attrs, ".comp_height", value));
    }
  }
  if (b.slot6 > 0) {
    GEN_TRY(i2581_read_attr_double(b.slot6, &v, &valid));
    if (valid && std::isfinite(v)) {
      int units = global_state.cad.cadheader.units;
      GEN_CHECK(units == 0 || units == 1, I2581_ERR_INTERNAL);
      // With units 0 a weight of 56.7 is written as "2.000000"; with units 1 it is written
      // unchanged. Other units values are stopped by the check above.
      if (units == 0) v /= 28.35;
      std::snprintf(value, sizeof value, "%.6f", v);
      GEN_TRY(i2581_attr_list_add(&c.attrs, ".comp_weight", value));
    }
  }
  return 0;
}

int i2581_start_comp_location(void) {
  // Writes straight into the component being read; the refdes is there for the messages, as
  // i2581_start_component has stored it before.
  i2581_comp_struc &c = global_state.comp;
  const char *refdes = c.refdes ? c.refdes : "";
  if (!read_length(global_state.attr_buf.x, &c.x))
    return fail(GEN_MSG("tav_i2581", 4231, "Illegal location for component: %s"), refdes);
  if (!read_length(global_state.attr_buf.y, &c.y))
    return fail(GEN_MSG("tav_i2581", 4240, "Illegal location for component: %s"), refdes);
  return 0;
}

int i2581_start_comp_attr(void) {
  const i2581_attr_buf_struc &b = global_state.attr_buf;
  // An attribute needs both its name and its value; with one of them absent it is skipped
  // silently.
  if (b.slot8 <= 0 || b.slot9 <= 0) return 0;
  return i2581_attr_list_add(&global_state.comp.attrs, slot_text(b.slot8), slot_text(b.slot9));
}

int i2581_end_component(void) {
  i2581_comp_struc &c = global_state.comp;
  i2581_local_state_struc *ls = global_state.local_state;
  int edaid = ls->edaid, pkg = -1;
  // Finds packages that i2581_end_package has already added, so a Component standing before its
  // Package in the Step is reported as an error.
  GEN_TRY(dml__eda_find_by_name(edaid, DML_EDA_KIND_PKG, c.pkg_name, 0, &pkg));
  if (pkg < 0) {
    gen__log_write_severity("ERROR", GEN_MSG("tav_i2581", 4143, "Error: package %s is missing for component %s"), c.pkg_name,
                            c.refdes);
    return I2581_ERR_INPUT;
  }
  // Taken at the end of the element because the Xform is a child and was not known at the start.
  c.rotation = global_state.xform.rotation;
  c.mirror = (global_state.xform.flags & I2581_XF_MIRROR) ? 1 : 0;
  c.pkg_index = pkg;
  dml_eda_comp_struc *rec = nullptr;
  GEN_TRY(dml__eda_add_comp_by_mode(edaid, c.side, DML_EDA_MODE_CAD, &rec, &c.comp_index));
  // The name goes through the call for original names, as for packages, while the part below goes
  // through the plain name call.
  GEN_TRY(dml__eda_add_orig_name(edaid, c.refdes, nullptr, &rec->name));
  rec->x = c.x;
  rec->y = c.y;
  int part = -1;
  if (c.part) GEN_TRY(dml__eda_add_name(edaid, c.part, &part));
  rec->part_name = part;
  rec->pkg_num = pkg;
  rec->side = c.side;
  rec->rotation = c.rotation;
  if (c.mirror) rec->flags |= DML_COMP_MIRROR;
  // The capacity goes from 0 to 100, then 300, then 900.
  if (ls->num_comps >= ls->max_comps)
    GEN_TRY(grow(reinterpret_cast<void **>(&ls->comps), &ls->max_comps, sizeof(i2581_comp_struc), 100));
  ls->comps[ls->num_comps++] = c;   // the array owns the attribute list now
  // Without this the next i2581_start_component would free an attribute list that the array still
  // uses.
  std::memset(&c, 0, sizeof c);
  // Comes after the component is in the array, because the toeprints are made from its index
  // there.
  GEN_TRY(i2581_add_comp_toeprints(ls->num_comps - 1));
  // Pads of later elements use the same transformation and offset and must start from zero.
  std::memset(&global_state.xform, 0, sizeof global_state.xform);
  std::memset(&global_state.location, 0, sizeof global_state.location);
  return 0;
}

int i2581_start_pad_pinref(void) {
  // Builds the key component.pin, for example "U1.3". A PinRef of a pad has the pin in slot1 and
  // the component in slot2.
  const i2581_attr_buf_struc &b = global_state.attr_buf;
  char pin[I2581_PADPIN_LEN * 2 + 4];
  std::snprintf(pin, sizeof pin, "%s.%s", slot_text(b.slot2), slot_text(b.slot1));
  // A key that is too long is logged as internal and then cut to I2581_PADPIN_LEN characters, so
  // the pad goes on with the shortened key.
  if (std::strlen(pin) > sizeof(global_state.padpin) - 1)
    gen__log_internal("((name)?(int)strlen(name):0) <= (sizeof(global_state.padpin)-1)", __FILE__, __LINE__,
                      I2581_ERR_INTERNAL);
  gen__str_ncpy(global_state.padpin, pin, I2581_PADPIN_LEN);
  global_state.padpin[I2581_PADPIN_LEN] = '\0';
  global_state.set_pad_usage = 0;
  return 0;
}

