// IPC-2581 reader: handlers of layer features, pads, holes, slots, lines, arcs and outlines.
// The plain add of a feature to a layer or symbol is here; layer features are not read yet:
// every handler accepts its element and does nothing, so the walk visits the whole document.
#include "dml/dml.h"
#include "gen/gen.h"
#include "ipc2581/tav_i2581_int.h"

int i2581_add_feature(int target, dml_feat_struc *f) {
  GEN_CHECK(GEN_PTR_OK(f), I2581_ERR_INTERNAL);
  if (target == -1 && global_state.local_state) target = global_state.local_state->lyrid;
  int s = target > 0 ? dml__f_add(target, f, nullptr, 0) : I2581_ERR_INTERNAL;
  dml__f_free(f, 1);
  if (target <= 0) return gen__log_internal("target > 0", __FILE__, __LINE__, I2581_ERR_INTERNAL);
  return s;
}

int i2581_attr_set_polarity(int) { return 0; }
int i2581_start_layer_feature(void) { return 0; }
int i2581_start_set(void) { return 0; }
int i2581_end_set(void) { return 0; }
int i2581_start_set_attr(void) { return 0; }
int i2581_start_pad(void) { return 0; }
int i2581_add_pad(void) { return 0; }
int i2581_end_global_fiducial(void) { return 0; }
int i2581_end_local_fiducial(void) { return 0; }
int i2581_end_bad_board_mark(void) { return 0; }
int i2581_end_good_panel_mark(void) { return 0; }
int i2581_start_pad_location(void) { return 0; }
int i2581_start_hole(void) { return 0; }
int i2581_end_hole(void) { return 0; }
int i2581_start_slot(void) { return 0; }
int i2581_end_slot(void) { return 0; }
int i2581_start_features(void) { return 0; }
int i2581_end_features(void) { return 0; }
int i2581_start_line(void) { return 0; }
int i2581_end_line(void) { return 0; }
int i2581_start_arc(void) { return 0; }
int i2581_end_arc(void) { return 0; }
int i2581_end_outline(void) { return 0; }
int i2581_end_user_contour(void) { return 0; }
int i2581_end_feature_primitive(void) { return 0; }
int i2581_end_feature_std_ref(void) { return 0; }
int i2581_end_feature_user_ref(void) { return 0; }
int i2581_start_layer_pad(void) { return 0; }
int i2581_end_layer_pad(void) { return 0; }
int i2581_end_layer_hole(void) { return 0; }
