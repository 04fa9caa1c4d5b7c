// The rout layer of the rout output tests: a job "rj", step "pcb" with the
// rows rout1 (rout), drill1 (drill), rout2 (rout), sig (signal) and trip
// (rout) and major (rout, arcs of three quarters and a counter-clockwise
// circle), and on
// rout1 an outline of lines, quarter arcs both ways and a half circle, a
// larger arc, a full circle and a half circle of a second tool, and a pad
// (a drill hit of the second tool). Positions lie on the 0.01 mm grid
// of Wessel programs and tool sizes on its 0.1 mm grid.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "builder.h"
#include "builder_feat.h"
#include "dml/dml.h"
#include "dml/dml_feat.h"

namespace routfix {

constexpr int MM = 400000;

inline void add_rout(int lyr, int type, int xs, int ys, int xe, int ye, int xc, int yc, int cw, int tool,
                     int size) {
  dml_feat_struc f{};
  f.flags.type = type;
  f.flags.cw = cw;
  f.flags.dcode = tool;
  f.sym = size;
  f.xs = xs; f.ys = ys; f.xe = xe; f.ye = ye; f.xc = xc; f.yc = yc;
  ASSERT_EQ(dml__f_add(lyr, &f, nullptr, 0), 0);
}
inline void line(int lyr, int xs, int ys, int xe, int ye, int tool = 3, int size = 2 * MM) {
  add_rout(lyr, DML_F_TYPE_LINE, xs * MM, ys * MM, xe * MM, ye * MM, 0, 0, 0, tool, size);
}
inline void arc(int lyr, int xs, int ys, int xe, int ye, int xc, int yc, int cw, int tool = 3, int size = 2 * MM) {
  add_rout(lyr, DML_F_TYPE_ARC, xs * MM, ys * MM, xe * MM, ye * MM, xc * MM, yc * MM, cw, tool, size);
}

// The outline and the circles; without the larger arc and the pad when
// asked (what every dialect reads back as it was written).
inline void add_outline(int lyr, bool with_major = true, bool with_pad = true) {
  line(lyr, 0, 0, 20, 0);
  arc(lyr, 20, 0, 25, 5, 20, 5, 0);      // quarter, counter-clockwise
  line(lyr, 25, 5, 25, 15);
  arc(lyr, 25, 15, 20, 20, 25, 20, 1);   // quarter, clockwise
  line(lyr, 20, 20, 0, 20);
  arc(lyr, 0, 20, 0, 10, 0, 15, 0);      // half circle, counter-clockwise
  line(lyr, 0, 10, 0, 0);
  if (with_major) arc(lyr, 40, 0, 45, 5, 40, 5, 1);   // three quarters, clockwise
  arc(lyr, 65, 10, 65, 10, 60, 10, 1, 5, MM);          // full circle, clockwise
  arc(lyr, 70, 0, 80, 0, 75, 0, 1, 5, MM);             // half circle, clockwise
  if (with_pad) tavtest::add_pad(lyr, 50 * MM, 50 * MM, MM, 0, 0, 0, 0, 5);
}

// The job of the tests; returns the step. Row "trip" holds the outline
// without the larger arc and the pad.
inline int make_job(bool with_major = true) {
  int job = tavtest::make_job("rj");
  tavtest::add_row(job, "rout1", DML_CTX_BOARD, DML_LYR_ROUT);
  tavtest::add_row(job, "drill1", DML_CTX_BOARD, DML_LYR_DRILL);
  tavtest::add_row(job, "rout2", DML_CTX_BOARD, DML_LYR_ROUT);
  tavtest::add_row(job, "sig", DML_CTX_BOARD, DML_LYR_SIGNAL);
  tavtest::add_row(job, "trip", DML_CTX_BOARD, DML_LYR_ROUT);
  tavtest::add_row(job, "major", DML_CTX_BOARD, DML_LYR_ROUT);
  int step = tavtest::make_step(job, "pcb");
  add_outline(tavtest::layer_of(step, "trip"), false, false);
  int major = tavtest::layer_of(step, "major");
  arc(major, 40, 0, 45, 5, 40, 5, 1);     // three quarters, clockwise
  arc(major, 60, 0, 55, 5, 60, 5, 0);     // three quarters, counter-clockwise
  arc(major, 75, 10, 75, 10, 70, 10, 0);  // full circle, counter-clockwise
  add_outline(tavtest::layer_of(step, "rout1"), with_major);
  line(tavtest::layer_of(step, "rout2"), 0, 0, 1, 1);
  return step;
}

} // namespace routfix
