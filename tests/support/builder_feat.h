// Fixture builder for features and symbols: pads, lines, arcs, surfaces and
// texts on a layer, and user symbols, in a line each. Units: database units.
#pragma once
#include <string>
#include <vector>

#include "dml/dml_feat.h"
#include "dml/dml_fsym.h"

namespace tavtest {
constexpr int MIL = 10160;   // database units per mil
// Adds a pad; returns its index. sym_type 0 round, 1 square, 2 a symbol layer id.
int add_pad(int lyr, int x, int y, int sym, int sym_type = 0, int orient = 0, int mirror = 0, int negative = 0,
            int dcode = 0);
int add_line(int lyr, int xs, int ys, int xe, int ye, int width, int sym_type = 0, int negative = 0, int dcode = 0);
int add_arc(int lyr, int xs, int ys, int xe, int ye, int xc, int yc, int width, int cw, int negative = 0);
// A surface from a point list (one island).
int add_surface(int lyr, const std::vector<mat_point_struc> &pts, int negative = 0);
// A rectangle surface from (x0, y0) to (x1, y1).
int add_rect_surface(int lyr, int x0, int y0, int x1, int y1, int negative = 0);
int add_text(int job, int lyr, int x, int y, const std::string &text, int size = 100 * MIL);
// Opens (creating) a user symbol of the job; returns its layer.
int make_symbol(int job, const std::string &name);
// A copy of feature ind of the layer (free with dml__f_free).
dml_feat_struc get_feature(int lyr, int ind);
// Copies of the layer's features in order, each owning its contour and text
// (free them with dml__f_free).
std::vector<dml_feat_struc> layer_features(int lyr);
int count_features(int lyr);
// Sets the feature attribute name (an option index, integer or flag value) of feature f.
void set_feature_attr(int lyr, int f, const char *name, int value);
// Bare edges of the geometry library: a straight one, and an arc around
// (xc, yc), clockwise when cw is 1.
mat_shape_struc seg(int xs, int ys, int xe, int ye);
mat_shape_struc arc(int xs, int ys, int xe, int ye, int xc, int yc, int cw);
// One operand of a contour boolean (mat__cop_do): the contour c (owned by
// the operand from then on) with the operation code.
mat_cop_struc cop_operand(mat_cont_struc *c, short code);
// Every record of a layer as text, a line each: kind, symbol by name, points,
// contour (area, polygons, records), text record and attributes; deleted
// records by index only. Two layers alike give the same text.
std::string layer_dump(int lyr);
} // namespace tavtest
