// IPC-2581 reader: handlers of contours, polygons, cutouts and line descriptions.
// Contour operations are not read yet: every handler accepts its element and does nothing,
// so the walk visits the whole document. Attribute handlers of general use are in tav_i2581.cpp.
#include "ipc2581/tav_i2581_int.h"

int i2581_start_contour(void) { return 0; }
int i2581_close_polygon(void) { return 0; }
int i2581_start_poly_segment(void) { return 0; }
int i2581_start_poly_curve(void) { return 0; }
int i2581_start_poly_begin(void) { return 0; }
int i2581_start_cutout(void) { return 0; }
int i2581_end_cutout(void) { return 0; }
int i2581_start_polygon(void) { return 0; }
int i2581_start_line_desc(void) { return 0; }
int i2581_start_pin_outline(void) { return 0; }
