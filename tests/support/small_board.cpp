// The shared small board of the writer tests (see small_board.h): EDA data,
// nets, vias, netlist and BOM built with builder_eda.
#include "small_board.h"

#include "builder_feat.h"

#include <gtest/gtest.h>

namespace tavtest {

// Builds from the outside in: rows, step and layer ids first, then packages, components and nets,
// then features, and last the subnets that tie pins to features. Each stage uses the ids or
// indexes the earlier ones returned, and the golden order of features and subnets is simply the
// order of the calls below, so moving a call renumbers what follows. Checks are EXPECT, so a
// failed one fails the test but the build goes on.
small_board make_small_board(const std::string &job_name, const std::string &sig_name,
                             const std::string &j1_name) {
  small_board b;
  b.job = make_job(job_name);
  // Rows are added from top to bottom: this one before the stack and "comp_+_bot" after it, which
  // puts the copper between the two component layers.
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
  // The second argument is the side, 0 top and 1 bottom, the same number that add_component and
  // connect_pin take below.
  EXPECT_EQ(dml__eda_set_lyr_by_mode(b.eda, 0, 0, b.comp_top), 0);
  EXPECT_EQ(dml__eda_set_lyr_by_mode(b.eda, 1, 0, b.comp_bot), 0);
  b.netlist = make_netlist(b.step, DML_NET_KEY_CUR);

  // The position of a pin in this list is its index for connect_pin: pin "1" is index 0.
  b.pkg_r0805 = add_package(b.eda, "R0805",
                            {{"1", inch(-0.04), 0, DML_PIN_SURFACE, inch(0.05), inch(0.06)},
                             {"2", inch(0.04), 0, DML_PIN_SURFACE, inch(0.05), inch(0.06)}});
  b.pkg_con3 = add_package(b.eda, "CON3",
                           {{"1", inch(-0.1), 0, DML_PIN_THRU, inch(0.06), inch(0.06)},
                            {"2", 0, 0, DML_PIN_THRU, inch(0.06), inch(0.06)},
                            {"3", inch(0.1), 0, DML_PIN_THRU, inch(0.06), inch(0.06)}});
  b.r1 = add_component(b.eda, 0, "R1", b.pkg_r0805, inch(0.3), inch(0.4), 0, false, "RES-10K");
  b.j1 = add_component(b.eda, 1, j1_name, b.pkg_con3, inch(0.7), inch(0.4), 90, true, "HDR-1X3");

  b.vcc = add_net(b.eda, "VCC");
  b.gnd = add_net(b.eda, "GND");
  b.sig = add_net(b.eda, sig_name);

  // Features. R1 pads: the standard rectangle 0.05 x 0.06.
  dml_fsymlib_struc rect{};
  rect.type = DML_FSYMLIB_TYPE_RECT;
  rect.p[0] = inch(0.05);
  rect.p[1] = inch(0.06);
  int rect_type = 0, rect_sym = 0;
  EXPECT_EQ(dml__fsymlib_create(b.job, &rect, &rect_type, &rect_sym), 0);
  // Sizes of the round features; add_pad gets a diameter here, where the pads of R1 pass the
  // symbol created above.
  const int pad = inch(0.06), hole = inch(0.035), vpad = inch(0.03), vhole = inch(0.015), trace = inch(0.01);
  // jy is in pin order after placement: pin "1", at x -0.1 in the package, lands at y 0.4 - 0.1 =
  // 0.3. So index i of jt, jb and jd is pin i of J1 on each layer.
  const int jx = inch(0.7), jy[3] = {inch(0.3), inch(0.4), inch(0.5)};
  const int v1x = inch(0.3), v1y = inch(0.6), v2x = inch(0.5), v2y = inch(0.15);
  // top: R1.1, R1.2, J1.1, J1.2, J1.3, V1, V2, then the traces VCC (R1.1 - V1) and SIG (R1.2 - J1.2)
  int r1p[2] = {add_pad(b.top, inch(0.26), inch(0.4), rect_sym, rect_type),
                add_pad(b.top, inch(0.34), inch(0.4), rect_sym, rect_type)};
  int jt[3], jb[3], jd[3];
  for (int i = 0; i < 3; i++) jt[i] = add_pad(b.top, jx, jy[i], pad);
  int v1t = add_pad(b.top, v1x, v1y, vpad), v2t = add_pad(b.top, v2x, v2y, vpad);
  // Starts at the centre of pad R1.1: the component's x 0.3 plus the pin's -0.04 gives 0.26. R1.2
  // is at 0.34 in the same way.
  int tr_vcc_top = add_line(b.top, inch(0.26), inch(0.4), v1x, v1y, trace);
  int tr_sig_top = add_line(b.top, inch(0.34), inch(0.4), jx, jy[1], trace);
  // bottom: J1.1, J1.2, J1.3, V1, V2, then VCC (V1 - J1.1) and GND (V2 around to J1.3)
  for (int i = 0; i < 3; i++) jb[i] = add_pad(b.bottom, jx, jy[i], pad);
  int v1b = add_pad(b.bottom, v1x, v1y, vpad), v2b = add_pad(b.bottom, v2x, v2y, vpad);
  int tr_vcc_bot = add_line(b.bottom, v1x, v1y, jx, jy[0], trace);
  // GND goes around by x 0.85 because a straight line from V2 to J1.3 would cross the VCC trace on
  // this layer, between x 0.6 and 0.65.
  int tr_gnd[3] = {add_line(b.bottom, v2x, v2y, inch(0.85), v2y, trace),
                   add_line(b.bottom, inch(0.85), v2y, inch(0.85), jy[2], trace),
                   add_line(b.bottom, inch(0.85), jy[2], jx, jy[2], trace)};
  // drill: J1.1, J1.2, J1.3, V1, V2
  for (int i = 0; i < 3; i++) jd[i] = add_pad(b.drill, jx, jy[i], hole);
  int v1d = add_pad(b.drill, v1x, v1y, vhole), v2d = add_pad(b.drill, v2x, v2y, vhole);

  const int D = DML_EDA_FID_DRILL;
  // connect_pin takes net, side, component and pin index, and returns the subnet that
  // link_features then fills; s is reused, so each link must directly follow its connect.
  int s = connect_pin(b.eda, b.vcc, 0, b.r1, 0);
  link_features(b.eda, b.vcc, s, {{b.top, r1p[0]}});
  s = connect_pin(b.eda, b.vcc, 1, b.j1, 0);
  link_features(b.eda, b.vcc, s, {{b.top, jt[0]}, {b.bottom, jb[0]}, {b.drill, jd[0], D}});
  s = connect_pin(b.eda, b.gnd, 1, b.j1, 2);
  link_features(b.eda, b.gnd, s, {{b.top, jt[2]}, {b.bottom, jb[2]}, {b.drill, jd[2], D}});
  s = connect_pin(b.eda, b.sig, 0, b.r1, 1);
  link_features(b.eda, b.sig, s, {{b.top, r1p[1]}});
  s = connect_pin(b.eda, b.sig, 1, b.j1, 1);
  link_features(b.eda, b.sig, s, {{b.top, jt[1]}, {b.bottom, jb[1]}, {b.drill, jd[1], D}});
  b.v1 = add_via(b.eda, b.vcc, {{b.top, v1t}, {b.bottom, v1b}, {b.drill, v1d, D}});
  b.v2 = add_via(b.eda, b.gnd, {{b.top, v2t}, {b.bottom, v2b}, {b.drill, v2d, D}});
  // Trace subnets have no pin: the subnet is added by hand, gets its type through the returned
  // pointer, and its features are linked by the returned index.
  auto add_trace = [&](int net, const std::vector<fid_spec> &fids) {
    dml_eda_subnet_struc *t = nullptr;
    int ti = -1;
    EXPECT_EQ(dml__eda_add_subnet(b.eda, net, &t, &ti), 0);
    t->type = EDA_SUBNET_TRACE;
    link_features(b.eda, net, ti, fids);
  };
  add_trace(b.vcc, {{b.top, tr_vcc_top}, {b.bottom, tr_vcc_bot}});
  add_trace(b.sig, {{b.top, tr_sig_top}});
  add_trace(b.gnd, {{b.bottom, tr_gnd[0]}, {b.bottom, tr_gnd[1]}, {b.bottom, tr_gnd[2]}});
  // Called once all components, nets, subnets and links are in.
  EXPECT_EQ(dml__eda_complete(b.eda), 0);

  b.bom = make_bom(b.step, "bom");
  add_bom_item(b.bom, "RES-10K", "I-100", "R0805", {"resistor 10k"}, {"R1"});
  // Part numbers and references repeat those given to add_component; j1_name goes to both places,
  // so a renamed J1 still matches its BOM item.
  add_bom_item(b.bom, "HDR-1X3", "I-200", "CON3", {"header", "3 pins"}, {j1_name});
  return b;
}

} // namespace tavtest
