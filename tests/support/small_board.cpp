// The shared small board of the writer tests (see small_board.h): EDA data,
// nets, vias, netlist and BOM built with builder_eda.
#include "small_board.h"

#include <gtest/gtest.h>

namespace tavtest {

small_board make_small_board(const std::string &job_name) {
  small_board b;
  b.job = make_job(job_name);
  add_row(b.job, "comp_+_top", DML_CTX_BOARD, DML_LYR_COMPONENTS);
  add_board_stack(b.job, 2);
  add_row(b.job, "comp_+_bot", DML_CTX_BOARD, DML_LYR_COMPONENTS);
  b.step = make_step(b.job, "pcb");
  set_profile_rect(b.step, 0, 0, inch(1.0), inch(0.8));
  b.top = layer_of(b.step, "top");
  b.bottom = layer_of(b.step, "bottom");
  b.drill = layer_of(b.step, "drill");
  b.comp_top = layer_of(b.step, "comp_+_top");
  b.comp_bot = layer_of(b.step, "comp_+_bot");
  b.eda = eda_of(b.step);
  EXPECT_EQ(dml__eda_set_lyr_by_mode(b.eda, 0, 0, b.comp_top), 0);
  EXPECT_EQ(dml__eda_set_lyr_by_mode(b.eda, 1, 0, b.comp_bot), 0);
  b.netlist = make_netlist(b.step, DML_NET_KEY_CUR);

  b.pkg_r0805 = add_package(b.eda, "R0805",
                            {{"1", inch(-0.04), 0, DML_PIN_SURFACE, inch(0.05), inch(0.06)},
                             {"2", inch(0.04), 0, DML_PIN_SURFACE, inch(0.05), inch(0.06)}});
  b.pkg_con3 = add_package(b.eda, "CON3",
                           {{"1", inch(-0.1), 0, DML_PIN_THRU, inch(0.06), inch(0.06)},
                            {"2", 0, 0, DML_PIN_THRU, inch(0.06), inch(0.06)},
                            {"3", inch(0.1), 0, DML_PIN_THRU, inch(0.06), inch(0.06)}});
  b.r1 = add_component(b.eda, 0, "R1", b.pkg_r0805, inch(0.3), inch(0.4), 0, false, "RES-10K");
  b.j1 = add_component(b.eda, 1, "J1", b.pkg_con3, inch(0.7), inch(0.4), 90, true, "HDR-1X3");

  b.vcc = add_net(b.eda, "VCC");
  b.gnd = add_net(b.eda, "GND");
  b.sig = add_net(b.eda, "SIG");
  connect_pin(b.eda, b.vcc, 0, b.r1, 0);
  connect_pin(b.eda, b.vcc, 1, b.j1, 0);
  connect_pin(b.eda, b.gnd, 1, b.j1, 2);
  connect_pin(b.eda, b.sig, 0, b.r1, 1);
  connect_pin(b.eda, b.sig, 1, b.j1, 1);
  b.v1 = add_via(b.eda, b.vcc, {});
  b.v2 = add_via(b.eda, b.gnd, {});
  EXPECT_EQ(dml__eda_complete(b.eda), 0);

  b.bom = make_bom(b.step, "bom");
  add_bom_item(b.bom, "RES-10K", "I-100", "R0805", {"resistor 10k"}, {"R1"});
  add_bom_item(b.bom, "HDR-1X3", "I-200", "CON3", {"header", "3 pins"}, {"J1"});
  return b;
}

} // namespace tavtest
