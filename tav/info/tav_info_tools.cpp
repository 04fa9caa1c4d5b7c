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

// Indexed by drl_tool.type2. tool_type2_text checks against a literal 4, so a name added here
// stays unreachable until that bound is raised too.
const char *const drill_types2[] = {"standard", "laser", "photo", "press_fit"};
// Index 0 is "no". The LPD getters turn their flags into exactly 0 or 1 before using it.
const char *const no_yes_opts[] = {"no", "yes"};
// This and the next three tables are indexed directly by the LPD field's value, and their sizes
// are repeated in the pick calls of layer_lpd_params.
const char *const lpd_media_opts[] = {"first", "second", "third"};
const char *const lpd_res_opts[] = {"half_mil", "quarter_mil", "eighth_mil"};
const char *const lpd_smooth_opts[] = {"smooth", "rough"};
const char *const lpd_axes_opts[] = {"no_swap", "swap"};

// 24 characters hold any 64-bit value: the longest has a sign and 19 digits, 21 characters with
// the terminator.
std::string fmt_d(long long v) {
  char text[24];
  std::snprintf(text, sizeof text, "%lld", v);
  return text;
}

// snprintf cuts at 63 characters, so a huge value loses its tail but can't overrun the buffer.
std::string fmt_4f(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", v);
  return text;
}

// Starting from an empty buffer gives an empty string if the conversion writes nothing. In the
// tables below axis 0 goes with x values, 1 with y values, and 2 with sizes and shifts.
std::string coord(int value, int main_unit, int axis) {
  char text[INFO_COORD_TEXT] = "";
  info_coord_to_str(value, main_unit, text, axis);
  return text;
}

// The layer's tool set, released on every way out.
struct tool_set {
  drl_tools t{};
  // Set only once the tool set has been fetched, so the destructor leaves t alone after a failed
  // read.
  bool got = false;
  ~tool_set() {
    if (got) dml__drl_tools_free_struc(&t);
  }
  // The layer's features are read in before its tools are asked for. Either failure returns its
  // status with got still false. Call it once per object, since a second fetch would overwrite t
  // without releasing the first.
  int read(int layer) {
    GEN_TRY(dml__f_read(layer, 1));
    GEN_TRY(dml__drl_tools_get(layer, 1, &t));
    got = true;
    return 0;
  }
};

// For data types with a single value: the text goes to slot 0, cut to 99 characters.
int one_value(param_str *element, const std::string &text) {
  GEN_CHECK(GEN_PTR_OK(element), INFO_ERR_INTERNAL);
  GEN_TRY(info_pool_add_str(&element->slot[0], text.substr(0, 99).c_str()));
  return 0;
}

// One tool with the options of the ".drill" attribute (null when the job has none).
struct tool_elem {
  drl_tool tool;
  const atr_elem *drill;
};

// The type is an index into the options of the ".drill" attribute. With no attribute, no options
// or an index out of range the text is empty, not an error: with three options, type 3 gives "".
std::string tool_type_text(const tool_elem &e) {
  const drl_tool &t = e.tool;
  if (e.drill && t.type >= 0 && t.type < e.drill->num_options && e.drill->options)
    return std::string(e.drill->options[t.type]).substr(0, 99);
  return "";
}

// Unlike the attribute-based type, a value outside 0 to 3 fails the request, because this table is
// fixed.
int tool_type2_text(const drl_tool &t, std::string *text) {
  GEN_CHECK(t.type2 >= 0 && t.type2 < 4, INFO_ERR_INTERNAL);
  *text = drill_types2[t.type2];
  return 0;
}

// Checked lookup for the LPD choices. The caller must pass the true table size; with size 3, value
// 2 gives the third name and value 3 an internal error.
int pick(const char *const *table, int size, int v, std::string *text) {
  GEN_CHECK(v >= 0 && v < size, INFO_ERR_INTERNAL);
  *text = table[v];
  return 0;
}

} // namespace

// Every getter takes its value from a tool_elem, so the list works only with an element of that
// type. INFO_PARAM getters yield the text itself, INFO_PARAM_ST getters fill text and return a
// status that can stop the answer.
param_def layer_tool_params[] = {
    INFO_PARAM("num", tool_elem, fmt_d(e.tool.num)),
    INFO_PARAM("count", tool_elem, fmt_d(e.tool.count)),
    INFO_PARAM("type", tool_elem, tool_type_text(e)),
    INFO_PARAM_ST("type2", tool_elem, tool_type2_text(e.tool, text)),
    INFO_PARAM("min_tol", tool_elem, coord(e.tool.min_tol, 0, 2)),
    INFO_PARAM("max_tol", tool_elem, coord(e.tool.max_tol, 0, 2)),
    INFO_PARAM("finish_size", tool_elem, coord(e.tool.finish_size, 0, 2)),
    INFO_PARAM("drill_size", tool_elem, coord(e.tool.drill_size, 0, 2)),
    INFO_PARAM("bit", tool_elem, std::string(e.tool.bit, strnlen(e.tool.bit, sizeof e.tool.bit)).substr(0, 99)),
    INFO_PARAM_END};

// The getters read straight from the lpd record, so it must stay unreleased until info_put_params
// has returned. Shifts and mirrors are converted with main_unit 1, the other coordinates with 0.
param_def layer_lpd_params[] = {
    INFO_PARAM_ST("was_input", lpd, pick(no_yes_opts, 2, e.was_input ? 1 : 0, text)),
    INFO_PARAM_ST("is_defined", lpd, pick(no_yes_opts, 2, e.is_defined ? 1 : 0, text)),
    INFO_PARAM_ST("polarity", lpd, pick(info_polarity_opts, 2, e.polarity, text)),
    INFO_PARAM("speed", lpd, fmt_d(e.speed)),
    INFO_PARAM("xstretch", lpd, fmt_4f(e.xstretch)),
    INFO_PARAM("ystretch", lpd, fmt_4f(e.ystretch)),
    INFO_PARAM("xshift", lpd, coord(e.xshift, 1, 2)),
    INFO_PARAM("yshift", lpd, coord(e.yshift, 1, 2)),
    INFO_PARAM("xmirror", lpd, coord(e.xmirror, 1, 0)),
    INFO_PARAM("ymirror", lpd, coord(e.ymirror, 1, 1)),
    INFO_PARAM("copper_area", lpd, fmt_4f(e.copper_area)),
    INFO_PARAM("xcenter", lpd, coord(e.xcenter, 0, 0)),
    INFO_PARAM("ycenter", lpd, coord(e.ycenter, 0, 1)),
    INFO_PARAM("plot_kind1", lpd, fmt_d(e.plot_kind1)),
    INFO_PARAM("plot_kind2", lpd, fmt_d(e.plot_kind2)),
    INFO_PARAM("minvec", lpd, coord(e.minvec, 0, 2)),
    INFO_PARAM("advec", lpd, coord(e.advec, 0, 2)),
    INFO_PARAM("minflash", lpd, coord(e.minflash, 0, 2)),
    INFO_PARAM("adflash", lpd, coord(e.adflash, 0, 2)),
    INFO_PARAM("conductors1", lpd, coord(e.conductors1, 0, 2)),
    INFO_PARAM("conductors2", lpd, coord(e.conductors2, 0, 2)),
    INFO_PARAM("conductors3", lpd, coord(e.conductors3, 0, 2)),
    INFO_PARAM("conductors4", lpd, coord(e.conductors4, 0, 2)),
    INFO_PARAM("conductors5", lpd, coord(e.conductors5, 0, 2)),
    INFO_PARAM_ST("media", lpd, pick(lpd_media_opts, 3, e.media, text)),
    INFO_PARAM_ST("resolution", lpd, pick(lpd_res_opts, 3, e.resolution, text)),
    INFO_PARAM_ST("smoothing", lpd, pick(lpd_smooth_opts, 2, e.smoothing, text)),
    INFO_PARAM_ST("swap_axes", lpd, pick(lpd_axes_opts, 2, e.swap_axes, text)),
    INFO_PARAM_END};
static_assert(sizeof(layer_lpd_params) / sizeof(layer_lpd_params[0]) == 29, "28 LPD parameters");

// Serves both as the item count of TOOL and as the source of NUM_TOOL, so the two agree. The count
// is zeroed first and stays zero if the read fails.
int info_layer_num_tools(int ent_id, int, const info_options_struc *, const char *, int *count) {
  GEN_CHECK(GEN_PTR_OK(count), INFO_ERR_INTERNAL);
  *count = 0;
  tool_set ts;
  GEN_TRY(ts.read(ent_id));
  *count = ts.t.num_tools;
  return 0;
}

// The null options and parameter name are harmless here, as info_layer_num_tools leaves those
// arguments unnamed and unread.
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
    // The inner block releases the tool set before the value is formatted; only the integer leaves
    // it.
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
    // Copied out before the tool set is released. strnlen bounds the copy by the field size, so a
    // name that fills the field without a terminator is not read past its end.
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
    // The index is zero-based: with five tools 0 to 4 are valid, and 5 is an illegal serial.
    if (index < 0 || index >= ts.t.num_tools) return INFO_ERR_SERIAL;
    // A copy by value, because the tools array goes away with ts at the end of this block.
    tool = ts.t.tools[index];
  }
  const atr_elem *drill = nullptr;
  int number = -1;
  // A job without a ".drill" attribute is no error: drill stays null and the "type" text is empty.
  // Once the attribute is found, failing to fetch it does end the request.
  if (dml__atr_num(ent_id, ".drill", DML_ATR_CLASS_FEATURE, &number) == 0)
    GEN_TRY(dml__atr_num2attr(ent_id, number, &drill));
  const tool_elem elem{tool, drill};
  return info_put_params(params, &elem, element);
}

int info_layer_lpd_act(int ent_id, int, int, param_def *params, const info_options_struc *, const char *,
                       param_str *element) {
  GEN_CHECK(GEN_PTR_OK(element) && GEN_PTR_OK(params), INFO_ERR_INTERNAL);
  lpd rec;
  GEN_TRY(dml__lpd_get(ent_id, &rec));
  // Declared only after dml__lpd_get has succeeded, so a failed get returns without a release.
  // From here the record is freed on return, after the getters have used it.
  struct release {
    lpd *r;
    ~release() { dml__lpd_free_struc(r); }
  } rel{&rec};
  return info_put_params(params, &rec, element);
}
