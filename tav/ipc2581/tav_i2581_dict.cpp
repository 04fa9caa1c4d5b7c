// IPC-2581 reader: handlers of dictionaries and the standard primitives.
// Symbols are not read yet: every handler accepts its element and does nothing,
// so the walk visits the whole document. Attribute handlers of general use are in tav_i2581.cpp.
#include "ipc2581/tav_i2581_int.h"

int i2581_start_entry_standard(void) { return 0; }
int i2581_end_entry_standard(void) { return 0; }
int i2581_start_butterfly(void) { return 0; }
int i2581_start_circle(void) { return 0; }
int i2581_start_diamond(void) { return 0; }
int i2581_start_donut(void) { return 0; }
int i2581_start_ellipse(void) { return 0; }
int i2581_start_hexagon(void) { return 0; }
int i2581_start_moire(void) { return 0; }
int i2581_start_octagon(void) { return 0; }
int i2581_start_oval(void) { return 0; }
int i2581_start_rect_center(void) { return 0; }
int i2581_start_rect_cham(void) { return 0; }
int i2581_start_rect_corner(void) { return 0; }
int i2581_start_rect_round(void) { return 0; }
int i2581_start_thermal(void) { return 0; }
int i2581_start_triangle(void) { return 0; }
int i2581_end_entry_contour(void) { return 0; }
int i2581_start_entry_user(void) { return 0; }
int i2581_start_entry_line_desc(void) { return 0; }
int i2581_end_entry_line_desc(void) { return 0; }
int i2581_start_std_ref(void) { return 0; }
int i2581_start_user_ref(void) { return 0; }
int i2581_start_line_desc_ref(void) { return 0; }
