// Private helpers of the check data types shared by tav_info_chk.cpp and
// tav_info_chk_meas.cpp: the check options, taking an action (loading the
// checklist first), the XML filter and the list membership rule.
#pragma once
#include <string>
#include <vector>

#include "dml/dml.h"
#include "info/tav_info_int.h"

// Option words a handler looks for.
enum {
  CHK_OPT_CATEGORY = 1,
  CHK_OPT_LAYER = 2,
  CHK_OPT_MEAS = 4,        // severity, coords, component_mark, meas_status
  CHK_OPT_ATTRS = 8,       // other texts are attribute names; categories may repeat
};

struct info_chk_opts {
  int action = -1;                 // 0-based; -1 none, -2 not a number, -3 below 1
  int num_actions = 0;
  bool has_category = false;
  int num_categories = 0;
  std::string category;
  bool has_layer = false;
  std::string layer;
  bool has_severity = false;
  std::string severity;            // upper-cased
  bool has_coords = false;
  std::string coords;
  bool component_mark = false;
  bool has_meas_status = false;
  std::string meas_status;         // upper-cased
  std::vector<std::string> attrs;  // CHK_OPT_ATTRS: the attribute names in order
};

// Reads the options; a word given twice is 264001.
int info_chk_parse_opts(const info_options_struc *options, int words, info_chk_opts *out);
// The action's 0-based number; 264016 when missing or invalid, below1 the
// code of a number below 1.
int info_chk_action_num(const info_chk_opts &opts, int below1, int *action);
// Loads the checklist when its results are not read yet (*check may change).
int info_chk_load(int *check);
// Loads the checklist and takes the action of the options.
int info_chk_take(int *check, const info_chk_opts &opts, int below1, int *action, dml_act_struc **act);
// The compiled XML parameter "filter" (one value, blank-separated), or null.
int info_get_xml_filter(const char *xml_param, gen_regexp_struc **re);
// Whether name is one of the ';'-separated names of list (exact case).
bool info_chk_in_list(const char *list, const char *name);
