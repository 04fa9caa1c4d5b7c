// Private model behind dml_net.h: the storage of one netlist entity. Shared by
// the dml_net*.cpp files; not a public header.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dml/dml_eda.h"
#include "dml/dml_eda_pool.h"

namespace dml_net_model {

struct netlist_net {
  std::string name;
  dml_eda_model::pooled_vector<net_point> points;
  std::vector<dml_net_shape_f_struc> shapes;   // features of the net's copper
};

struct netlist {
  int key = -1;            // netlist key of its name, -1 for another name
  int active = 0;
  int set = 0;             // nets were set directly: never derived
  int derived = 0;         // nets were derived from the step
  uint64_t eda_version = 0, feat_version = 0;   // what the derived nets were made from
  std::vector<netlist_net> nets;
  std::vector<dml_net_tool_struc> tools;
  std::vector<net_point> tooling;
  int tools_set = 0, tooling_set = 0;   // given directly: not derived
  int ext_set = 0;
  int ext[2] = {-1, -1};
  // Net number by name (the first net of a name), for nets[0 .. indexed - 1];
  // derive() empties it.
  std::unordered_map<std::string, int> by_name;
  size_t indexed = 0;
  // The points of all nets by place (x, y), for dml__net_point_exist: made
  // on first use, dropped when points are added or derived again.
  std::unordered_map<uint64_t, std::vector<net_point>> by_place;
  bool places_made = false;
};

// Payload of a netlist entity; null (and *status set) for a bad id.
netlist *get(int netid, int *status);
// As get, and derives the nets of a key-0 netlist that was not set directly.
netlist *ready(int netid, int *status);
// Derives the nets and points of a netlist from its step (dml_net_derive.cpp).
int derive(int netid, netlist *n);
// True when the derived nets no longer match the step's EDA data or features.
bool stale(int netid, const netlist *n);
// The payload when the entity has one (no creation).
netlist *find(int netid);
int resolution_of(int stpid);
void set_resolution(int stpid, int res);

} // namespace dml_net_model
