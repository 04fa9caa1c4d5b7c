// IPC-2581 reader: handlers of step content: steps, datum, profile, packages, pins, step-and-repeat, components.
// EDA data are not read yet: every handler accepts its element and does nothing,
// so the walk visits the whole document. Attribute handlers of general use are in tav_i2581.cpp.
#include "ipc2581/tav_i2581_int.h"

int i2581_start_step(void) { return 0; }
int i2581_end_step(void) { return 0; }
int i2581_start_datum(void) { return 0; }
int i2581_start_profile(void) { return 0; }
int i2581_end_profile(void) { return 0; }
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
int i2581_free_step_state(void) { return 0; }
