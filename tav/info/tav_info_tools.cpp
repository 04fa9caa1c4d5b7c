// Drill tools and plot definition of a layer in the info utility: NUM_TOOL,
// TOOL, TOOL_THICK, TOOL_USER from the layer's drill tool set, and LPD from
// its photoplotter settings. Other layer answers are in tav_info_layer.cpp.
#include <cstdio>
#include <cstring>
#include <string>

#include "dml/dml.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"
#include "info/tav_info_int.h"


namespace {

const char *const drill_types2[] = {"standard", "laser", "photo", "press_fit"};
const char *const no_yes_opts[] = {"no", "yes"};
const char *const lpd_media_opts[] = {"first", "second", "third"};
const char *const lpd_res_opts[] = {"half_mil", "quarter_mil", "eighth_mil"};
const char *const lpd_smooth_opts[] = {"smooth", "rough"};
const char *const lpd_axes_opts[] = {"no_swap", "swap"};

std::string fmt_d(long long v) {
  char text[24];
  std::snprintf(text, sizeof text, "%lld", v);
  return text;
}

std::string fmt_4f(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", v);
  return text;
}

std::string coord(int value, int main_unit, int axis) {
  char text[INFO_COORD_TEXT] = "";
  info_coord_to_str(value, main_unit, text, axis);
  return text;
}

// The layer's tool set, released on every way out.
struct tool_set {
  drl_tools t{};
  bool got = false;
  ~tool_set() {
    if (got) dml__drl_tools_free_struc(&t);
  }
  int read(int layer) {
    GEN_TRY(dml__f_read(layer, 1));
    GEN_TRY(dml__drl_tools_get(layer, 1, &t));
    got = true;
    return 0;
  }
};

int one_value(param_str *element, const std::string &text) {
  GEN_CHECK(GEN_PTR_OK(element), INFO_ERR_INTERNAL);
  GEN_TRY(info_pool_add_str(&element->slot[0], text.substr(0, 99).c_str()));
  return 0;
}

} // namespace

int info_layer_num_tools(int ent_id, int, const info_options_struc *, const char *, int *count) {
  GEN_CHECK(GEN_PTR_OK(count), INFO_ERR_INTERNAL);
  *count = 0;
  tool_set ts;
  GEN_TRY(ts.read(ent_id));
  *count = ts.t.num_tools;
  return 0;
}

int info_layer_num_tool_act(int ent_id, int, int, param_def *, const info_options_struc *, const char *,
                            param_str *element) {
  int count = 0;
  GEN_TRY(info_layer_num_tools(ent_id, 0, nullptr, nullptr, &count));
  return one_value(element, fmt_d(count));
}

int info_layer_tool_thick_act(int ent_id, int, int, param_def *, const info_options_struc *, const char *,
                              param_str *element) {
  int thickness = 0;
  {
    tool_set ts;
    GEN_TRY(ts.read(ent_id));
    thickness = ts.t.thickness;
  }
  return one_value(element, coord(thickness, 0, 2));
}

int info_layer_tool_user_act(int ent_id, int, int, param_def *, const info_options_struc *, const char *,
                             param_str *element) {
  std::string user;
  {
    tool_set ts;
    GEN_TRY(ts.read(ent_id));
    user.assign(ts.t.user, strnlen(ts.t.user, sizeof ts.t.user));
  }
  return one_value(element, user);
}

int info_layer_tool_act(int ent_id, int index, int, param_def *params, const info_options_struc *, const char *,
                        param_str *element) {
  GEN_CHECK(GEN_PTR_OK(element) && GEN_PTR_OK(params), INFO_ERR_INTERNAL);
  drl_tool tool{};
  {
    tool_set ts;
    GEN_TRY(ts.read(ent_id));
    if (index < 0 || index >= ts.t.num_tools) return INFO_ERR_SERIAL;
    tool = ts.t.tools[index];
  }
  const atr_elem *drill = nullptr;
  int number = -1;
  if (dml__atr_num(ent_id, ".drill", DML_ATR_CLASS_FEATURE, &number) == 0)
    GEN_TRY(dml__atr_num2attr(ent_id, number, &drill));
  for (int ind = -1; info_next_param(params, &ind);) {
    std::string text;
    switch (params[ind].udata) {
    case 0: text = fmt_d(tool.num); break;
    case 1: text = fmt_d(tool.count); break;
    case 2:
      if (drill && tool.type >= 0 && tool.type < drill->num_options && drill->options) text = drill->options[tool.type];
      break;
    case 3:
      GEN_CHECK(tool.type2 >= 0 && tool.type2 < 4, INFO_ERR_INTERNAL);
      text = drill_types2[tool.type2];
      break;
    case 4: text = coord(tool.min_tol, 0, 2); break;
    case 5: text = coord(tool.max_tol, 0, 2); break;
    case 6: text = coord(tool.finish_size, 0, 2); break;
    case 7: text = coord(tool.drill_size, 0, 2); break;
    case 8: text.assign(tool.bit, strnlen(tool.bit, sizeof tool.bit)); break;
    default: return gen__log_internal("params[ind].udata & 0", __FILE__, __LINE__, INFO_ERR_INTERNAL);
    }
    GEN_TRY(info_pool_add_str(&element->slot[ind], text.substr(0, 99).c_str()));
  }
  return 0;
}

int info_layer_lpd_act(int ent_id, int, int, param_def *params, const info_options_struc *, const char *,
                       param_str *element) {
  GEN_CHECK(GEN_PTR_OK(element) && GEN_PTR_OK(params), INFO_ERR_INTERNAL);
  lpd rec;
  GEN_TRY(dml__lpd_get(ent_id, &rec));
  struct release {
    lpd *r;
    ~release() { dml__lpd_free_struc(r); }
  } rel{&rec};
  auto pick = [](const char *const *table, int size, int v, std::string *text) -> int {
    GEN_CHECK(v >= 0 && v < size, INFO_ERR_INTERNAL);
    *text = table[v];
    return 0;
  };
  for (int ind = -1; info_next_param(params, &ind);) {
    std::string text;
    switch (params[ind].udata) {
    case 0: GEN_TRY(pick(no_yes_opts, 2, rec.was_input ? 1 : 0, &text)); break;
    case 1: GEN_TRY(pick(no_yes_opts, 2, rec.is_defined ? 1 : 0, &text)); break;
    case 2: GEN_TRY(pick(info_polarity_opts, 2, rec.polarity, &text)); break;
    case 3: text = fmt_d(rec.speed); break;
    case 4: text = fmt_4f(rec.xstretch); break;
    case 5: text = fmt_4f(rec.ystretch); break;
    case 6: text = coord(rec.xshift, 1, 2); break;
    case 7: text = coord(rec.yshift, 1, 2); break;
    case 8: text = coord(rec.xmirror, 1, 0); break;
    case 9: text = coord(rec.ymirror, 1, 1); break;
    case 10: text = fmt_4f(rec.copper_area); break;
    case 11: text = coord(rec.xcenter, 0, 0); break;
    case 12: text = coord(rec.ycenter, 0, 1); break;
    case 13: text = fmt_d(rec.plot_kind1); break;
    case 14: text = fmt_d(rec.plot_kind2); break;
    case 15: text = coord(rec.minvec, 0, 2); break;
    case 16: text = coord(rec.advec, 0, 2); break;
    case 17: text = coord(rec.minflash, 0, 2); break;
    case 18: text = coord(rec.adflash, 0, 2); break;
    case 19: text = coord(rec.conductors1, 0, 2); break;
    case 20: text = coord(rec.conductors2, 0, 2); break;
    case 21: text = coord(rec.conductors3, 0, 2); break;
    case 22: text = coord(rec.conductors4, 0, 2); break;
    case 23: text = coord(rec.conductors5, 0, 2); break;
    case 24: GEN_TRY(pick(lpd_media_opts, 3, rec.media, &text)); break;
    case 25: GEN_TRY(pick(lpd_res_opts, 3, rec.resolution, &text)); break;
    case 26: GEN_TRY(pick(lpd_smooth_opts, 2, rec.smoothing, &text)); break;
    case 27: GEN_TRY(pick(lpd_axes_opts, 2, rec.swap_axes, &text)); break;
    default: return gen__log_internal("params[ind].udata & 0", __FILE__, __LINE__, INFO_ERR_INTERNAL);
    }
    GEN_TRY(info_pool_add_str(&element->slot[ind], text.c_str()));
  }
  return 0;
}
