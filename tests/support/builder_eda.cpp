// Fixture builder for EDA data, netlists and BOMs (see builder_eda.h). Every
// call fails the running test when the job database refuses it.
#include "builder_eda.h"

#include <gtest/gtest.h>

namespace tavtest {

// Fills an EDA entity from the bottom up, with each step returning an id or index that later steps
// take. Packages and their pins come first, then components that refer to a package by number,
// then nets, whose subnets tie them to component toeprints or to layer features. Netlists and BOMs
// are entities of their own with their own ids, and add_net can tie an EDA net to a netlist. A
// failed check is recorded without stopping the function.
int eda_of(int step) {
  int id = 0;
  EXPECT_EQ(dml__data_open(DML_ENT_TYPE_EDA, "eda", step, 0, &id), 0);
  return id;
}

int add_package(int eda, const std::string &name, const std::vector<pin_spec> &pins) {
  dml_eda_pkg_struc *p = nullptr;
  int idx = -1, off = 0;
  EXPECT_EQ(dml__eda_add_pkg(eda, &p, &idx), 0);
  EXPECT_EQ(dml__eda_add_orig_name(eda, name.c_str(), nullptr, &off), 0);
  p->name = off;
  for (const auto &s : pins) {
    dml_eda_pin_struc *pin = nullptr;
    EXPECT_EQ(dml__eda_add_pkg_pin(eda, idx, &pin, 0), 0);
    EXPECT_EQ(dml__eda_add_name(eda, s.name.c_str(), &pin->name), 0);
    pin->x = s.x;
    pin->y = s.y;
    pin->type = s.type;
    pin->etype = DML_PIN_ETYPE_ELECTRICAL;
    // Only DML_PIN_THRU gets the through-hole mount type; every other pin type is mounted as an
    // SMT pad.
    pin->mtype = s.type == DML_PIN_THRU ? DML_PIN_MTYPE_TH_PIN : DML_PIN_MTYPE_SMT_PAD;
    // The halves are integer divisions, so an odd size loses one unit: width 5 at x 10 gives 8 to
    // 12. The default size 0 makes the box the pin centre itself.
    pin->xmin = s.x - s.width / 2;
    pin->xmax = s.x + s.width / 2;
    pin->ymin = s.y - s.height / 2;
    pin->ymax = s.y + s.height / 2;
  }
  // Limits and pitch are worked out from the pins, so both calls wait until the last pin has its
  // position and box.
  EXPECT_EQ(dml__eda_calc_pkgs_limits(eda), 0);
  EXPECT_EQ(dml__eda_calc_pkgs_pitch(eda), 0);
  return idx;
}

int add_component(int eda, int side, const std::string &refdes, int pkg, int x, int y, double rotation,
                  bool mirror, const std::string &part) {
  dml_eda_comp_struc *c = nullptr;
  int idx = -1;
  EXPECT_EQ(dml__eda_add_comp(eda, side, &c, &idx), 0);
  EXPECT_EQ(dml__eda_add_orig_name(eda, refdes.c_str(), nullptr, &c->name), 0);
  if (!part.empty()) {
    EXPECT_EQ(dml__eda_add_name(eda, part.c_str(), &c->part_name), 0);
  }
  c->pkg_num = pkg;
  c->x = x;
  c->y = y;
  c->rotation = rotation;
  if (mirror) c->flags |= DML_COMP_MIRROR;
  // This call gets only the side and index, so the package number and placement must already be in
  // the component record.
  EXPECT_EQ(dml__eda_add_comp_toeprints(eda, side, idx), 0);
  return idx;
}

int add_net(int eda, const std::string &name, int netid) {
  int net = -1;
  EXPECT_EQ(dml__eda_add_net_and_name(eda, &net, netid, name.c_str(), nullptr), 0);
  return net;
}

int connect_pin(int eda, int net, int side, int comp, int pin) {
  dml_eda_subnet_struc *s = nullptr;
  int si = -1;
  EXPECT_EQ(dml__eda_add_subnet(eda, net, &s, &si), 0);
  s->type = EDA_SUBNET_TOEPRINT;
  s->side = side;
  s->comp_num = comp;
  s->toeprint_num = pin;
  dml_eda_comp_struc *c = nullptr;
  EXPECT_EQ(dml__eda_get_comp(eda, side, comp, &c), 0);
  // The link is kept in both directions: the subnet names the toeprint, and the toeprint names its
  // net and subnet. pin is a zero-based index, so a component with 2 toeprints takes 0 or 1, and 2
  // is reported as a failure.
  if (c && pin >= 0 && pin < c->num_toeprints) {
    c->toeprints[pin].net_num = net;
    c->toeprints[pin].subnet_num = si;
  } else {
    ADD_FAILURE() << "no toeprint " << pin;
  }
  return si;
}

void link_features(int eda, int net, int subnet, const std::vector<fid_spec> &fids) {
  for (const auto &f : fids) {
    int ln = -1;
    // A subnet stores the EDA data's own layer number, not the step's layer id, so each id is
    // translated first.
    EXPECT_EQ(dml__eda_get_lyr_num(eda, f.lyrid, &ln), 0);
    EXPECT_EQ(dml__eda_add_subnet_fid(eda, net, subnet, ln, f.f, f.type), 0);
  }
}

int add_via(int eda, int net, const std::vector<fid_spec> &fids) {
  dml_eda_subnet_struc *s = nullptr;
  int si = -1;
  EXPECT_EQ(dml__eda_add_subnet(eda, net, &s, &si), 0);
  s->type = EDA_SUBNET_VIA;
  link_features(eda, net, si, fids);
  return si;
}

int make_netlist(int step, int key) {
  int id = -1;
  EXPECT_EQ(dml__net_key2netid(step, key, &id), 0);
  EXPECT_EQ(dml__net_set_active(id), 0);
  return id;
}

int add_netlist_net(int netid, const std::string &name) {
  int net = -1;
  EXPECT_EQ(dml__net_add_net(netid, name.c_str(), &net), 0);
  return net;
}

net_point make_point(int x, int y, int side, int radius, int width, int height, int flags) {
  net_point p{};
  p.x = x;
  p.y = y;
  // The zeroed record would otherwise name feature 0; -1 says that the point comes from no feature
  // or layer.
  p.feat_num = -1;
  p.lyr_id = -1;
  p.side = side;
  p.radius = radius;
  p.width = width;
  p.height = height;
  p.flags = flags;
  return p;
}

void add_netlist_point(int netid, int net, const net_point &p) { EXPECT_EQ(dml__net_add_point(netid, net, &p), 0); }

int make_bom(int step, const std::string &name, const std::string &revision) {
  int id = 0;
  EXPECT_EQ(dml__data_open(DML_ENT_TYPE_BOM, name.c_str(), step, 0, &id), 0);
  EXPECT_EQ(dml__bom_add_header(id, name.c_str(), 0, 0, revision.c_str(), 0, 0), 0);
  return id;
}

void add_bom_item(int bomid, const std::string &cpn, const std::string &ipn, const std::string &pkg,
                  const std::vector<std::string> &descs, const std::vector<std::string> &refdes,
                  const std::vector<int> &no_pop) {
  // no_pop may be shorter than refdes, and missing entries count as 0: with R1, R2, R3 and no_pop
  // {1}, only R1 gets the flag.
  for (size_t i = 0; i < refdes.size(); i++)
    EXPECT_EQ(dml__bom_add_rd_cpn(bomid, refdes[i].c_str(), "", 0, cpn.c_str(), "", 0,
                                  i < no_pop.size() ? no_pop[i] : 0),
              0);
  // These pointers refer to the strings in descs, which outlive the call below, so nothing is
  // copied. With no descriptions a null pointer and a count of 0 are passed.
  std::vector<const char *> d;
  for (const auto &s : descs) d.push_back(s.c_str());
  EXPECT_EQ(dml__bom_add_cp(bomid, cpn.c_str(), "", 0, pkg.c_str(), "", 0, ipn.c_str(), "", 0,
                            d.empty() ? nullptr : d.data(), 0, 0, static_cast<int>(d.size()),
                            static_cast<double>(refdes.size()), 0, 0, 0),
            0);
}

} // namespace tavtest
