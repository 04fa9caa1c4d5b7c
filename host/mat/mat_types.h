// The three basic geometric records shared by the geometry library and the
// job database: a point, a box and a placement transform, all in database
// units. Both mat.h and dml.h include this header; nothing else lives here.
#pragma once

struct mat_point_struc {
  int x, y;                   // database units
};
// Box of database units. An empty box has xmin = ymin = INT_MAX and
// xmax = ymax = INT_MIN (dml__data_init_limits).
struct mat_limits_struc {
  int xmin, ymin, xmax, ymax;
};
// Placement transform: world = target + R(M(S(p - datum))). S scales by
// (xscale, yscale), M mirrors in x (x -> -x) when mirror is 1; R turns
// clockwise by rot quarter turns (0..3), or by angle radians (clockwise)
// when rot is -1. Identity: all zero.
struct mat_trans_struc {
  int datum_x, datum_y;       // point of the local frame that is placed
  int target_x, target_y;     // where the datum lands
  int rot;                    // clockwise quarter turns 0..3; -1: angle holds
  double angle;               // clockwise radians, valid when rot == -1
  int mirror;                 // 1: mirrored in x before turning
  double xscale, yscale;      // scale about the datum before mirroring (0 or 1: none)
};
