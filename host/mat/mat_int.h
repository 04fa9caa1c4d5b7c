// Private helpers shared by the geometry library's sources (not a public
// header): record blocks, arc sweeps and boxes, rounding. Callers use mat.h.
#pragma once
#include <cmath>
#include <array>
#include <vector>

#include "mat/mat.h"

namespace matx {
mat_cont_struc *alloc_recs(int room);
int grow(mat_cont_struc **blk, int need);
bool is_cont(const mat_cont_struc *c);
bool is_poly(const mat_cont_struc *p);
mat_cont_struc *new_cont(int room);
int append_poly(mat_cont_struc **cont, const mat_cont_struc *poly, int kind);
double edge_sweep(const mat_cont_struc &e);
void arc_box(double xs, double ys, double xe, double ye, double xc, double yc, int cw, mat_dlimits_struc *b);
void limits_init(mat_limits_struc *b);
void limits_add(mat_limits_struc *b, double x0, double y0, double x1, double y1);
void edge_limits(const mat_cont_struc &e, mat_limits_struc *b);
double poly_area(const mat_cont_struc *p);   // counter-clockwise positive
int points_to_cont(const mat_point_struc *pts, int n, mat_cont_struc **cont);
// mat__cont_make_inh nests simple outlines directly, without the
// boolean pass (on by default; off sends every contour through the union).
void set_simple_inh(bool on);
unsigned long simple_inh_count();   // contours built directly so far
// Whether loops of distinct, turning vertices are simple, apart from each
// other, and at more than a unit from any other vertex or edge at the
// height of each vertex: the check that lets a contour skip the union.
bool loops_clear(const std::vector<std::vector<std::array<long long, 2>>> &loops);

// A closed path of straight and arc edges, built point by point (outlines
// of shapes and of standard symbols).
struct path {
  std::vector<mat_cont_struc> edges;
  int x = 0, y = 0;
  void move(int px, int py) {
    x = px;
    y = py;
  }
  void line(int px, int py) {
    if (px == x && py == y) return;
    mat_cont_struc r{};
    r.flags.type = MAT_REC_SEG;
    r.xs = x; r.ys = y; r.xe = px; r.ye = py;
    edges.push_back(r);
    x = px;
    y = py;
  }
  void arc(int px, int py, int cx, int cy, bool cw) {
    mat_cont_struc r{};
    r.flags.type = MAT_REC_CURVE;
    r.flags.dir = cw ? 1 : 0;
    r.xs = x; r.ys = y; r.xe = px; r.ye = py; r.xc = cx; r.yc = cy;
    edges.push_back(r);
    x = px;
    y = py;
  }
  void close() {
    if (!edges.empty()) line(edges.front().xs, edges.front().ys);
  }
};

// Outside int's range the nearest end (gen__round_int).
inline int round_half_away(double v) { return gen__round_int_near(v); }
} // namespace matx
