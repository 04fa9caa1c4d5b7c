// Fixture builder for EDA data, netlists and BOMs: packages, components with
// toeprints, nets joining component pins, vias, netlist points and BOM items
// in a few lines. Jobs, steps and layers come from builder.h.
#pragma once
#include <string>
#include <vector>

#include "builder.h"
#include "dml/dml_eda.h"

namespace tavtest {

// One pin of a package: name, centre in the package frame, pin type, and the
// size of its box (centred on the pin).
struct pin_spec {
  std::string name;
  int x, y;
  int type = DML_PIN_SURFACE;
  int width = 0, height = 0;
};

// The step's EDA data entity, opened (created) on demand.
int eda_of(int step);
// A package; returns its number.
int add_package(int eda, const std::string &name, const std::vector<pin_spec> &pins);
// A component on side 0 (top) or 1 (bottom) with one toeprint per package pin;
// returns its index on that side.
int add_component(int eda, int side, const std::string &refdes, int pkg, int x, int y, double rotation = 0,
                  bool mirror = false, const std::string &part = "");
// A net of the EDA data (and of the netlist netid when not -1).
int add_net(int eda, const std::string &name, int netid = -1);
// Joins toeprint `pin` (index in the component) of a component to a net with a
// toeprint subnet; returns the subnet.
int connect_pin(int eda, int net, int side, int comp, int pin);
// A via subnet of a net linking features (step layer id, feature index) and,
// for the holes, drill features; returns the subnet.
struct fid_spec {
  int lyrid;
  int f;
  int type = DML_EDA_FID_COPPER;
};
int add_via(int eda, int net, const std::vector<fid_spec> &fids);
// Links features to an existing subnet (pads of a toeprint, traces of a net).
void link_features(int eda, int net, int subnet, const std::vector<fid_spec> &fids);

// A netlist of the step by key, with nets and points set directly.
int make_netlist(int step, int key);
int add_netlist_net(int netid, const std::string &name);
net_point make_point(int x, int y, int side, int radius = 0, int width = 0, int height = 0, int flags = 0);
void add_netlist_point(int netid, int net, const net_point &p);

// A BOM of the step with a header; items and reference designators.
int make_bom(int step, const std::string &name, const std::string &revision = "1");
void add_bom_item(int bomid, const std::string &cpn, const std::string &ipn, const std::string &pkg,
                  const std::vector<std::string> &descs, const std::vector<std::string> &refdes,
                  const std::vector<int> &no_pop = {});

} // namespace tavtest
