// IPC-2581 reader: handlers of step content: the Step's start and end with the per-step
// state, the Datum and the Profile. Packages, pins, step-and-repeat and components
// accept their elements and do nothing yet, so the walk visits the whole document.
#include <cstring>

#include "dml/dml.h"
#include "gen/gen.h"
#include "ipc2581/tav_i2581_int.h"

namespace {

// The per-step sort trees with their size argument and flag.
struct tree_row {
  gen_tree_struc *i2581_local_state_struc::*tree;
  const char *name;
  int flag;
};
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
  i2581_local_state_struc *ls = global_state.local_state;
  GEN_CHECK(GEN_PTR_OK(ls), I2581_ERR_INTERNAL);
  GEN_TRY(i2581_free_step_state());
  std::memset(ls, 0, sizeof *ls);
  ls->stpid = stpid;
  ls->netid = -1;
  ls->lyrid = -1;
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

int i2581_start_step(void) {
  char *name = nullptr;
  GEN_TRY(i2581_get_attr_str(global_state.attr_buf.name, &name));
  if (!name) return i2581_missing_attrs("Step");
  int s = i2581_check_entity_name(name);
  if (s) return s;
  int exists = 0, stpid = -1;
  GEN_TRY(dml__data_exists(DML_ENT_TYPE_STP, name, global_state.jobid, 0, &exists, &stpid));
  if (!exists || stpid <= 0) GEN_TRY(dml__stp_create(global_state.jobid, name, -1, &stpid));
  GEN_TRY(start_step_state(stpid));
  return i2581_create_layers();
}

int i2581_end_step(void) { return i2581_free_step_state(); }

int i2581_free_step_state(void) {
  i2581_local_state_struc *ls = global_state.local_state;
  if (!ls) return 0;
  for (const auto &t : step_trees) {
    if (ls->*t.tree) gen__sort_tdestroy2(ls->*t.tree);
    ls->*t.tree = nullptr;
  }
  ls->eda = nullptr;
  return 0;
}

// ============================================================================================
// Datum and Profile
// ============================================================================================

int i2581_start_datum(void) {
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

int i2581_start_profile(void) {
  global_state.in_profile = 1;
  return i2581_start_contour();
}

int i2581_end_profile(void) {
  const mat_shape_struc &cont = global_state.poly.poly_cont;
  if (cont.type != MAT_SHAPE_CONT || !cont.cont.cont) {
    gen__log_write_severity("ERROR", I2581_KEY(3293) "Error: Polygon problem");
    return I2581_ERR_INPUT;
  }
  stp_prf_struc profile;
  std::memset(&profile, 0, sizeof profile);
  profile.kind = 1;
  profile.flags = 2;
  profile.cont = cont.cont.cont;
  GEN_TRY(dml__stp_prf_set(global_state.local_state->stpid, &profile));
  global_state.in_profile = 0;
  return 0;
}

int i2581_start_package(void) { return 0; }
int i2581_end_package(void) { return 0; }
int i2581_end_package_outline(void) { return 0; }
int i2581_start_pin(void) { return 0; }
int i2581_end_pin(void) { return 0; }
int i2581_start_pin_location(void) { return 0; }
int i2581_start_pin_primitive_ref(void) { return 0; }
int i2581_start_step_repeat(void) { return 0; }
int i2581_start_component(void) { return 0; }
int i2581_end_component(void) { return 0; }
int i2581_start_comp_location(void) { return 0; }
int i2581_start_comp_attr(void) { return 0; }
int i2581_start_pad_pinref(void) { return 0; }

