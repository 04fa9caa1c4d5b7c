// Component paths of the info utility: the side name of a comp path (side and
// component mode), the component named by serial number or reference
// designator, the component layer of a side, EDA property lists as elements
// or as one text, and the handler of the scalar comp data types. The field
// texts are in tav_info_comp_fields.cpp, the comp lists in tav_info_comp_lists.cpp.
#include <cstring>
#include <string>

#include "dml/dml.h"
#include "dml/dml_eda.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"
#include "info/tav_info_int.h"

namespace {

#define COMP_NAME_MAX 199   // longest component name of a path

// Growing text of info_props_to_str.
gen_str_buf_struc props_text{};

std::string trimmed(const char *s) {
  std::string t(s ? s : "");
  size_t b = t.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = t.find_last_not_of(" \t\r\n");
  return t.substr(b, e - b + 1);
}

struct word_list {
  char **words = nullptr;
  int count = 0;
  ~word_list() {
    if (words) gen__str_list_text_free(words, count);
  }
};

} // namespace

void info_parse_comp_side(const char *name, int *side, int *mode) {
  int s = 2;
  const char *rest = name ? name : "";
  if (gen__str_strncasecmp(rest, "top", 3) == 0) {
    s = 0;
    rest += 3;
  }
  if (gen__str_strncasecmp(rest, "bottom", 6) == 0) {
    s = 1;
    rest += 6;
  }
  int m = 0;
  if (info_str_eq_nc(rest, "_cad")) m = 1;
  else if (info_str_eq_nc(rest, "_rdk")) m = 2;
  if (side) *side = s;
  if (mode) *mode = m;
}

int info_parse_comp_id(int eda, int side, int mode, char *text, int *serial, int *found_side) {
  GEN_CHECK(GEN_PTR_OK(text) && GEN_PTR_OK(serial), INFO_ERR_INTERNAL);
  *serial = -1;
  if (found_side) *found_side = side;
  int number = 0, valid = 0;
  gen__str_get_int(text, &number, &valid);
  if (valid) {
    if (side == 2) return INFO_ERR_PATH;
    int count = 0;
    GEN_TRY(dml__eda_get_num_comps_by_mode(eda, side, mode, 1, &count));
    if (number < 1 || number > count) return INFO_ERR_SERIAL;
    *serial = number - 1;
    return 0;
  }
  char *copy = nullptr;
  GEN_TRY(gen__str_remove_braces(text, &copy, 0));
  std::strcpy(text, copy);   // never longer than the text it came from
  gen__mem_free(copy, 1, __FILE__, __LINE__);
  for (int s = (side == 2 ? 0 : side); s <= (side == 2 ? 1 : side); s++) {
    int index = -1;
    GEN_TRY(dml__eda_find_comp_by_mode(eda, s, mode, text, &index));
    if (index >= 0) {
      *serial = index;
      if (found_side) *found_side = s;
      break;
    }
  }
  return 0;
}

int info_comp_resolve(int eda, const char *path, int *side, int *mode, int *serial) {
  GEN_CHECK(GEN_PTR_OK(side) && GEN_PTR_OK(mode) && GEN_PTR_OK(serial), INFO_ERR_INTERNAL);
  *side = *mode = 0;
  *serial = -1;
  word_list names;
  GEN_TRY(gen__str_list_text(path ? path : "", "/", &names.words, &names.count));
  std::string parts[4];
  int num_names = 0;
  for (int i = 0; i < names.count; i++) {
    std::string t = trimmed(names.words[i]);
    if (t.empty()) continue;
    if (num_names < 4) parts[num_names] = t;
    num_names++;
  }
  if (num_names != 4) return gen__log_internal("num_names == 4", __FILE__, __LINE__, INFO_ERR_PATH);
  info_parse_comp_side(parts[2].c_str(), side, mode);
  // A longer name is refused: cut short it could name another component.
  if (parts[3].size() > COMP_NAME_MAX) return INFO_ERR_PATH;
  char buf[COMP_NAME_MAX + 1];
  gen__str_ncpy(buf, parts[3].c_str(), COMP_NAME_MAX);
  int found_side = *side;
  GEN_TRY(info_parse_comp_id(eda, *side, *mode, buf, serial, &found_side));
  if (*serial < 0) return gen__log_internal("*serial_p >= 0", __FILE__, __LINE__, INFO_ERR_PATH);
  // A designator searched on both sides is used with the side it was found on.
  *side = found_side;
  return 0;
}

int info_comp_layer_read(int eda, int side, int mode, int *layer) {
  GEN_CHECK(GEN_PTR_OK(layer), INFO_ERR_INTERNAL);
  int given = *layer;
  GEN_TRY(dml__eda_get_lyr_by_mode(eda, side, mode, layer));
  if (*layer == -1) return given == -1 ? INFO_ERR_NO_COMP_LAYER : 0;
  GEN_TRY(dml__f_read(*layer, 0));
  return 0;
}

// ---- EDA property lists -----------------------------------------------------------------

namespace {

// One property of a property list of the EDA data.
struct prop_elem {
  int eda;
  const dml_eda_struc *e;
  const dml_eda_prop_struc *p;
};

int prop_name_text(const prop_elem &e, std::string *text) {
  GEN_CHECK(e.p->name >= 0 && e.p->name < e.e->num_prop_names, INFO_ERR_INTERNAL);
  const char *name = dml__eda_name(e.eda, e.e->prop_names[e.p->name]);
  GEN_CHECK(name != nullptr, INFO_ERR_INTERNAL);
  *text = name;
  return 0;
}

// The text, then its numbers in parentheses, each between item separators.
int prop_value_text(const prop_elem &e, std::string *text) {
  const dml_eda_prop_struc &p = *e.p;
  *text = p.text ? p.text : "";
  if (p.num_vals > 0 && p.vals) {
    *text += " (";
    for (int k = 0; k < p.num_vals; k++) {
      char number[64] = "";
      GEN_TRY(gen__str_put_double(p.vals[k], 0, number));
      *text += state.item_sep;
      *text += number;
      *text += state.item_sep;
    }
    *text += ")";
  }
  return 0;
}

} // namespace

// The property lists of the EDA data and of a component (and its package).
#define PROP_PARAMS                                                                                      \
  INFO_PARAM_ST("name", prop_elem, prop_name_text(e, text)), INFO_PARAM_ST("val", prop_elem, prop_value_text(e, text)), \
      INFO_PARAM_END
param_def eda_properties_params[] = {PROP_PARAMS};
param_def comp_properties_params[] = {PROP_PARAMS};

int info_props_to_elements(int eda, const dml_eda_prop_list_struc *props, const param_def *params,
                           param_str *elements, int *count) {
  GEN_CHECK(GEN_PTR_OK(props) && GEN_PTR_OK(params) && GEN_PTR_OK(count), INFO_ERR_INTERNAL);
  if (props->num_props <= 0) return 0;
  GEN_CHECK(GEN_PTR_OK(elements) && GEN_PTR_OK(props->props), INFO_ERR_INTERNAL);
  dml_eda_struc *e = nullptr;
  GEN_TRY(dml__eda_get(eda, &e));
  int first = *count;
  *count += props->num_props;
  for (int i = 0; i < props->num_props; i++) {
    const dml_eda_prop_struc &p = props->props[i];
    param_str *element = &elements[first + i];
    const prop_elem elem{eda, e, &p};
    GEN_TRY(info_put_params(params, &elem, element));
  }
  return 0;
}

int info_props_to_str(int eda, const dml_eda_prop_list_struc *props, const char **text) {
  GEN_CHECK(GEN_PTR_OK(props) && GEN_PTR_OK(text), INFO_ERR_INTERNAL);
  *text = "";
  GEN_TRY(info_str_buf_reset(&props_text));
  if (props->num_props == 0) return 0;
  GEN_CHECK(props->num_props > 0, INFO_ERR_INTERNAL);
  param_def both[] = {eda_properties_params[0], eda_properties_params[1], INFO_PARAM_END};
  both[0].selected = both[1].selected = true;
  param_str *block = info_alloc_elements(props->num_props);
  GEN_CHECK(block != nullptr, INFO_ERR_MEMORY);
  int count = 0;
  int s = info_props_to_elements(eda, props, both, block, &count);
  for (int i = 0; s == 0 && i < count; i++)
    s = gen__str_add_sprintf(&props_text, "%s=%s,", info_pool_str(block[i].slot[0]), info_pool_str(block[i].slot[1]));
  info_free_elements(block);
  GEN_TRY(s);
  if (props_text.len > 0) props_text.buf[--props_text.len] = '\0';
  *text = props_text.buf ? props_text.buf : "";
  return 0;
}

