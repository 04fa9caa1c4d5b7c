// Component lists of the info utility: PIN (one element per toeprint),
// ATTRIBUTE (the component's attribute values with the number and unit side
// lists), PROPERTIES (package and component property lists), and the orig
// name of a net. Paths and the scalar fields are in tav_info_comp*.cpp.
#include <cstdio>
#include <cstring>
#include <string>

#include "dml/dml.h"
#include "dml/dml_eda.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"
#include "info/tav_info_int.h"
#include "mat/mat.h"

namespace {

// Size in bytes of the static number and unit buffers in comp_attr_value_text, terminating zero
// included.
#define INFO_VALUE_TEXT 4000

// A component found from a path: its location and the two records looked up from it. The pointers
// come from the dml__eda getters and nothing in this code frees them.
struct component_ref {
  int side = 0, mode = 0, serial = -1;
  dml_eda_comp_struc *comp = nullptr;
  dml_eda_pkg_struc *pkg = nullptr;
};

// Resolves in three dependent steps: the path gives side, mode and serial, these give the
// component, and the component's pkg_num gives the package. A failing step leaves c partly filled,
// so callers may use it only when 0 is returned.
int component_of(int eda, const char *path, component_ref *c) {
  GEN_TRY(info_comp_resolve(eda, path, &c->side, &c->mode, &c->serial));
  GEN_TRY(dml__eda_get_comp_by_mode(eda, c->side, c->mode, c->serial, &c->comp));
  GEN_CHECK(GEN_PTR_OK(c->comp), INFO_ERR_INTERNAL);
  GEN_TRY(dml__eda_get_pkg_by_num(eda, c->comp->pkg_num, &c->pkg));
  return 0;
}

// Owns an element block while it is being filled, so that an early return through GEN_TRY or
// GEN_CHECK frees it. Call release() only once the whole block is filled; ownership then passes to
// whoever takes the pointer.
struct block_guard {
  param_str *block = nullptr;
  ~block_guard() { info_free_elements(block); }
  param_str *release() {
    param_str *b = block;
    block = nullptr;
    return b;
  }
};

// Maps an attribute's unit code to the general unit code that info_units_value_str takes. Any code
// not listed, not just an inch one, counts as inches.
int atr_units_kind(int units) {
  switch (units) {
  case DML_ATR_UNITS_MM: return GEN_UNITS_MM;
  case DML_ATR_UNITS_MIL: return GEN_UNITS_THOU;
  case DML_ATR_UNITS_MICRON: return GEN_UNITS_MICRO;
  default: return GEN_UNITS_INCH;
  }
}

// One toeprint of a component.
struct pin_elem {
  int eda;
  const component_ref *c;
  const dml_eda_toeprint_struc *tp;
};

int pin_name_text(const pin_elem &e, std::string *text) {
  // A null name becomes an empty string, because assigning a null pointer to std::string is
  // undefined.
  const char *name = dml__eda_name(e.eda, e.tp->name);
  *text = name ? name : "";
  return 0;
}

// The width (or height) of the toeprint's package pin; 0 for a pin outside the package.
int pin_size_text(const pin_elem &e, bool width, std::string *text) {
  int size = 0;
  const dml_eda_pkg_struc *pkg = e.c->pkg;
  int num = e.tp->pin_num;
  // pin_num indexes the package's pin array, so it must lie in 0 to num_pins - 1; otherwise size
  // stays 0.
  if (pkg && num >= 0 && num < pkg->num_pins) {
    const dml_eda_pin_struc &pin = pkg->pins[num];
    mat_limits_struc box{pin.xmin, pin.ymin, pin.xmax, pin.ymax};
    // The box starts as the pin's stored limits, and a pin with a shape passes it on to be set
    // from that shape. With xmin -10 and xmax 30 the width is 40; a box inverted on either axis
    // leaves both sizes at 0.
    if (pin.shape) GEN_TRY(mat__trans_shape_limits(pin.shape, &box));
    if (box.xmin <= box.xmax && box.ymin <= box.ymax) size = width ? box.xmax - box.xmin : box.ymax - box.ymin;
  }
  return info_coord_text(size, 2, text);
}

// A toeprint whose net cannot be read prints an empty net.
int pin_net_text(const pin_elem &e, std::string *text) {
  dml_eda_net_struc *net = nullptr;
  static char name[INFO_ORIG_NAME_TEXT];
  // The buffer is static and still holds the previous pin's net, so it must be cleared for the
  // case where the lookup below fails.
  name[0] = '\0';
  // Only a failed net lookup is swallowed here. An error while reading the name of a net that was
  // found is still returned, and it ends the whole pin list.
  if (dml__eda_get_net_by_mode(e.eda, e.tp->net_num, e.c->mode, &net) == 0 && net)
    GEN_TRY(info_eda_orig_name(e.eda, net, name));
  *text = name;
  return 0;
}

} // namespace

// Each row's expression is evaluated with e as the current pin_elem, so this table only fits calls
// that pass a pin_elem.
param_def comp_pin_params[] = {
    INFO_PARAM("num", pin_elem, std::to_string(e.tp->pin_num)),
    INFO_PARAM_ST("name", pin_elem, pin_name_text(e, text)),
    INFO_PARAM_ST("x", pin_elem, info_coord_text(e.tp->x, 0, text)),
    INFO_PARAM_ST("y", pin_elem, info_coord_text(e.tp->y, 1, text)),
    INFO_PARAM_ST("dx", pin_elem, pin_size_text(e, true, text)),
    INFO_PARAM_ST("dy", pin_elem, pin_size_text(e, false, text)),
    INFO_PARAM_ST("net", pin_elem, pin_net_text(e, text)),
    INFO_PARAM_END};

// Writes the net's original name, shortened if need be, to text, which must have room for
// INFO_ORIG_NAME_TEXT bytes. If the lookup fails, text is left empty.
int info_eda_orig_name(int eda, const dml_eda_net_struc *net, char *text) {
  GEN_CHECK(GEN_PTR_OK(net) && GEN_PTR_OK(text), INFO_ERR_INTERNAL);
  text[0] = '\0';
  const char *name = nullptr;
  GEN_TRY(dml__eda_get_orig_name2(eda, net->name, &net->props, &name));
  // The scratch copy takes up to INFO_ORIG_NAME_TEXT + 3 characters, more than the final limit. A
  // name that is too long is therefore still too long when dml__eda_name_ellipsis gets it, instead
  // of having been cut silently to fit.
  char copy[INFO_ORIG_NAME_TEXT + 4];
  gen__str_ncpy(copy, name ? name : "", sizeof copy - 1);
  GEN_TRY(dml__eda_name_ellipsis(copy, INFO_ORIG_NAME_TEXT - 1));
  gen__str_ncpy(text, copy, INFO_ORIG_NAME_TEXT - 1);
  return 0;
}

// ---- PIN -----------------------------------------------------------------------------------

int info_comp_pin_list(int ent_id, int, param_def *params, const info_options_struc *, const char *path,
                       param_str **elements, int *count, const char *) {
  GEN_CHECK(GEN_PTR_OK(elements) && GEN_PTR_OK(count) && GEN_PTR_OK(params), INFO_ERR_INTERNAL);
  *elements = nullptr;
  *count = 0;
  dml_eda_struc *eda = nullptr;
  GEN_TRY(dml__eda_get(ent_id, &eda));
  component_ref c;
  GEN_TRY(component_of(ent_id, path, &c));
  int n = c.comp->num_toeprints;
  // A component without toeprints is a success with a null list and a count of 0.
  if (n <= 0) return 0;
  block_guard g;
  g.block = info_alloc_elements(n);
  if (!g.block) return gen__log_internal("(param_str) != ((void *)0)", __FILE__, __LINE__, INFO_ERR_MEMORY);
  for (int i = 0; i < n; i++) {
    const dml_eda_toeprint_struc &tp = c.comp->toeprints[i];
    const pin_elem elem{ent_id, &c, &tp};
    // elem points at locals of this loop and is only good for this call. If one pin fails, the
    // guard frees the block and the caller keeps the null list and zero count set at the start.
    GEN_TRY(info_put_params(params, &elem, &g.block[i]));
  }
  *elements = g.release();
  *count = n;
  return 0;
}

// ---- ATTRIBUTE -------------------------------------------------------------------------------

namespace {

// One attribute of a component: its name and value texts, its definition and
// its value, with the number and unit texts beside the value.
struct comp_attr_elem {
  const char *name, *value;
  const atr_elem *def;
  const dml_eda_attr_struc *pair;
  // Written through by comp_attr_value_text even though the element itself is const; this is how
  // the number and unit get out beside the value.
  info_side_texts *side;
};

// The value; beside it the number in the request's units and their name,
// for a float and for a text such as "12 mil" alike.
int comp_attr_value_text(const comp_attr_elem &e, std::string *text) {
  *text = e.value;
  // Being static, the buffers outlive the call that hands them to side, but the next call
  // overwrites them.
  static char num[INFO_VALUE_TEXT], unit[INFO_VALUE_TEXT];
  num[0] = unit[0] = '\0';
  double v = 0;
  char word[DML_ATR_STR_LEN + 1] = "";
  // A float is converted from the stored fval and the definition's units, not parsed back from its
  // text.
  if (e.def->type == DML_ATR_FLOAT) {
    GEN_TRY(info_units_value_str(static_cast<double>(e.pair->fval), atr_units_kind(e.def->units), state.units, num, unit));
    e.side->number = num;
    e.side->unit = unit;
  } else if (std::sscanf(e.value, "%lf%1000s", &v, word) == 2 && gen__tamix_get_str_units(word) != -1) {
    GEN_TRY(info_units_value_str(v, gen__tamix_get_str_units(word), state.units, num, unit));
    e.side->number = num;
    e.side->unit = unit;
  } else {
    e.side->number = e.value;
  }
  return 0;
}

} // namespace

param_def comp_attribute_params[] = {INFO_PARAM("name", comp_attr_elem, e.name),
                                     INFO_PARAM_ST("val", comp_attr_elem, comp_attr_value_text(e, text)),
                                     INFO_PARAM_END};

// Builds one element per attribute and, if side_lists is set, parallel number and unit lists with
// the same indexes, which end up in state. The attribute block is static, so calls must not
// overlap.
int info_comp_attribute_run(int eda, int side, int mode, int number, const param_def *params, bool side_lists,
                            param_str **elements, int *count) {
  GEN_CHECK(GEN_PTR_OK(elements) && GEN_PTR_OK(count) && GEN_PTR_OK(params), INFO_ERR_INTERNAL);
  *elements = nullptr;
  *count = 0;
  static dml_eda_attr_block_struc block;
  GEN_TRY(dml__eda_get_attr_by_mode(eda, side, mode, number, -1, &block));
  if (block.num <= 0) return 0;
  int n = block.num;
  block_guard answer, values, units;
  answer.block = info_alloc_elements(n);
  if (!answer.block) return gen__log_internal("(param_str) != ((void *)0)", __FILE__, __LINE__, INFO_ERR_MEMORY);
  if (side_lists) {
    values.block = info_alloc_elements(n);
    if (!values.block)
      return gen__log_internal("(state.param_val_strings) != ((void *)0)", __FILE__, __LINE__, INFO_ERR_MEMORY);
    units.block = info_alloc_elements(n);
    if (!units.block)
      return gen__log_internal("(state.param_units_strings) != ((void *)0)", __FILE__, __LINE__, INFO_ERR_MEMORY);
  }
  int comp_layer = -1;
  GEN_TRY(info_comp_layer_read(eda, side, mode, &comp_layer));
  int attr_layer = -1;
  GEN_TRY(dml__eda_get_attr_lyrid(eda, &attr_layer));

  // Stays 1 when there is no separate attribute layer, so every attribute is then read from the
  // component layer. Otherwise it is set anew for each attribute.
  int own = 1;
  for (int i = 0; i < n; i++) {
    const dml_eda_attr_struc &pair = block.list[i];
    if (attr_layer != -1) GEN_TRY(dml__eda_is_comp_attr(eda, side, mode, number, pair.num, &own));
    // The same layer must serve both the value text and the definition below, since the attribute
    // number is looked up on it in each case.
    int layer = own ? comp_layer : attr_layer;
    dml_fatr_struc fa;
    fa.num = pair.num;
    fa.ival = pair.ival;
    char name[DML_NAME_LEN + 1] = "";
    static char value[DML_ATR_STR_LEN + 1];
    // Preset for a call that leaves value untouched; the boolean test further down covers one that
    // empties it.
    std::strcpy(value, "TRUE");
    GEN_TRY(dml__fatr_get_strs_by_units(layer, &fa, state.units, name, 0, value));
    const atr_elem *def = nullptr;
    GEN_TRY(dml__atr_num2attr(layer, pair.num, &def));
    GEN_CHECK(GEN_PTR_OK(def), INFO_ERR_INTERNAL);
    if (def->type == DML_ATR_BOOLEAN && !value[0]) std::strcpy(value, "TRUE");
    info_side_texts side;
    const comp_attr_elem elem{name, value, def, &pair, &side};
    // side goes in twice: inside elem, where the value getter fills it, and directly, as the
    // source for the two side lists.
    GEN_TRY(info_put_params_side(params, &elem, &side, std::string::npos, &answer.block[i],
                                 side_lists ? &values.block[i] : nullptr, side_lists ? &units.block[i] : nullptr));
  }
  if (side_lists) {
    // The old lists are replaced only after every attribute has succeeded, so a failure above
    // leaves state as it was. They are freed first because the assignments overwrite their
    // pointers.
    info_free_param_strings();
    state.param_val_strings = values.release();
    state.param_units_strings = units.release();
    state.num_param_strings = n;
  }
  *elements = answer.release();
  *count = n;
  return 0;
}

int info_comp_attribute_list(int ent_id, int, param_def *params, const info_options_struc *, const char *path,
                             param_str **elements, int *count, const char *) {
  GEN_CHECK(GEN_PTR_OK(elements) && GEN_PTR_OK(count), INFO_ERR_INTERNAL);
  *elements = nullptr;
  *count = 0;
  component_ref c;
  GEN_TRY(component_of(ent_id, path, &c));
  // Passes the component's own num, not the serial from the path, and always asks for the side
  // lists.
  return info_comp_attribute_run(ent_id, c.side, c.mode, c.comp->num, params, true, elements, count);
}

// ---- PROPERTIES ------------------------------------------------------------------------------

int info_comp_properties_list(int ent_id, int, param_def *params, const info_options_struc *options, const char *path,
                              param_str **elements, int *count, const char *) {
  GEN_CHECK(GEN_PTR_OK(elements) && GEN_PTR_OK(count), INFO_ERR_INTERNAL);
  *elements = nullptr;
  *count = 0;
  component_ref c;
  GEN_TRY(component_of(ent_id, path, &c));
  const dml_eda_prop_list_struc *lists[2] = {&c.pkg->props, &c.comp->props};
  int owners[2] = {DML_EDA_KIND_PKG, DML_EDA_KIND_COMP};
  // Sized for both lists even if the options select one. With 3 package and 2 component properties
  // and only the component chosen, 5 elements are allocated and the count is 2.
  int total = lists[0]->num_props + lists[1]->num_props;
  if (total <= 0) return 0;
  block_guard g;
  g.block = info_alloc_elements(total);
  if (!g.block) return gen__log_internal("(param_str) != ((void *)0)", __FILE__, __LINE__, INFO_ERR_MEMORY);
  int n = 0;
  for (int k = 0; k < 2; k++) {
    // No options means both lists. Otherwise a list is taken once if its owner kind occurs
    // anywhere in udata; repeats add nothing, and the package's properties come first whatever the
    // order of the options. If no kind matches, the result is an allocated block with a count of
    // 0.
    bool taken = !options || options->num <= 0;
    for (int i = 0; !taken && i < options->num; i++) taken = options->udata[i] == owners[k];
    if (taken) GEN_TRY(info_props_to_elements(ent_id, lists[k], params, g.block, &n));
  }
  *elements = g.release();
  *count = n;
  return 0;
}
