// The shared small board of the writer tests: one step "pcb" with a profile of
// 1.0 x 0.8 inch, the matrix of builder.h's add_board_stack with two copper
// layers ("ss_top", "sm_top", "top", "bottom", "sm_bot", "ss_bot", "drill")
// between the component layers "comp_+_top" and "comp_+_bot", two components,
// three nets, two vias, a netlist (key 0, derived) and a BOM. Positions below are in inches; the job holds database
// units (10,160,000 per inch).
//
//   R1  top,    package "R0805": SMD pins "1" (-0.04, 0), "2" (+0.04, 0),
//               pads 0.05 x 0.06; placed at (0.3, 0.4), rotation 0, part "RES-10K"
//   J1  bottom, package "CON3": through pins "1" (-0.1, 0), "2" (0, 0),
//               "3" (+0.1, 0), round pads 0.06, holes 0.035; placed at (0.7, 0.4),
//               rotation 90, mirrored: pins at (0.7, 0.3), (0.7, 0.4), (0.7, 0.5);
//               part "HDR-1X3"
//   VCC  R1.1, J1.1 and via V1 at (0.3, 0.6)
//   GND  J1.3 and via V2 at (0.5, 0.15)
//   SIG  R1.2, J1.2
//   vias: round pads 0.03 on "top" and "bottom", holes 0.015 on "drill"
//   traces 0.01 wide: VCC top R1.1 - V1 and bottom V1 - J1.1; SIG top
//   R1.2 - J1.2; GND bottom V2 - (0.85, 0.15) - (0.85, 0.5) - J1.3
// Features in this order (indexes from 0):
//   top     R1.1, R1.2 (standard rect 0.05 x 0.06), J1.1, J1.2, J1.3, V1, V2,
//           trace VCC, trace SIG
//   bottom  J1.1, J1.2, J1.3, V1, V2, trace VCC, GND traces 1 to 3
//   drill   J1.1, J1.2, J1.3, V1, V2
// Subnets: each net's toeprint subnets in pin order (VCC: R1.1, J1.1; GND:
// J1.3; SIG: R1.2, J1.2) linking their pads (and holes), then the via
// (VCC: V1, GND: V2), then one trace subnet with the net's traces.
//   BOM "bom": "RES-10K" (R1), "HDR-1X3" (J1)
#pragma once
#include <string>

#include "builder_eda.h"

namespace tavtest {

constexpr int inch(double v) { return static_cast<int>(v * 10160000.0 + (v < 0 ? -0.5 : 0.5)); }

struct small_board {
  int job = 0, step = 0;
  int top = 0, bottom = 0, drill = 0;   // layer ids
  int comp_top = 0, comp_bot = 0;       // component layers of sides 0 and 1
  int eda = 0, netlist = 0, bom = 0;
  int pkg_r0805 = -1, pkg_con3 = -1;
  int r1 = -1, j1 = -1;                 // component indexes (R1 on side 0, J1 on side 1)
  int vcc = -1, gnd = -1, sig = -1;     // EDA nets
  int v1 = -1, v2 = -1;                 // via subnets (of VCC and GND)
};

// Builds the board in a new job of that name. The net SIG and the component
// J1 may be given other names (the golden files of the writers use names with
// blanks, double quotes and non-ASCII bytes).
small_board make_small_board(const std::string &job_name, const std::string &sig_name = "SIG",
                             const std::string &j1_name = "J1");

} // namespace tavtest
