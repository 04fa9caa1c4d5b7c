// IPC-2581 reader: handlers of CadHeader, CadData, layers, stackup and transforms.
// Layer records and their matrix rows are not read yet: every handler accepts its element and does nothing,
// so the walk visits the whole document. Attribute handlers of general use are in tav_i2581.cpp.
#include "ipc2581/tav_i2581_int.h"

int i2581_attr_layer_name(int) { return 0; }
int i2581_attr_layer_function(int) { return 0; }
int i2581_attr_layer_side(int) { return 0; }
int i2581_attr_layer_polarity(int) { return 0; }
int i2581_attr_span_from(int) { return 0; }
int i2581_attr_span_to(int) { return 0; }
int i2581_start_cadheader(void) { return 0; }
int i2581_start_caddata(void) { return 0; }
int i2581_start_layer(void) { return 0; }
int i2581_end_layer(void) { return 0; }
int i2581_start_stackup_layer(void) { return 0; }
int i2581_start_xform(void) { return 0; }
int i2581_end_xform(void) { return 0; }
int i2581_start_shape_xform(void) { return 0; }
int i2581_end_shape_xform(void) { return 0; }
