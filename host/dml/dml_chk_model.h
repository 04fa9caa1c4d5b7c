// Private model behind dml_chk.h: the storage of one checklist (actions with
// their attributes, ERF models, categories, layers and measurements), which
// the results reader (host/halvern) builds and hands to the database.
#pragma once
#include <string>
#include <vector>

#include "dml/dml.h"

namespace dml_chk_model {

struct range {
  dml_act_range_struc pub{};
  std::vector<int> values;
};
struct erf {
  dml_act_erf_struc pub{};
  std::vector<range> ranges;
  std::vector<dml_act_range_struc> pub_ranges;
};
struct cat {
  dml_act_cat_struc pub{};
  std::vector<dml_act_field_struc> fields;
};
struct meas {
  dml_act_meas_struc pub{};
  std::string text;
  std::vector<std::string> names;
  std::vector<int> comps;
  std::vector<dml_act_desc_struc> descs;
};
struct layer {
  dml_act_layer_struc pub{};
  std::vector<meas> meas_list;
  std::vector<dml_act_meas_struc> pub_meas;
  std::vector<dml_act_disp_id_struc> disp_ids;
};
struct action {
  dml_act_struc pub{};
  std::string report;
  std::vector<dml_act_attr_struc> attrs;
  std::vector<erf> erfs;
  std::vector<dml_act_erf_struc> pub_erfs;
  std::vector<cat> cats;
  std::vector<dml_act_cat_struc> pub_cats;
  std::vector<layer> layers;
  std::vector<dml_act_layer_struc> pub_layers;
  void publish();   // points the public records at the storage
};
struct checklist {
  std::vector<action> actions;
};

// Replaces the loaded results of a check entity and marks it read.
int set(int check, checklist &&c);

} // namespace dml_chk_model
