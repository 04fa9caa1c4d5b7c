// Attribute answers of the info utility: the job's attribute definitions
// (FORCE_LIB, NUM_ATR, ATR) and panel classes (NUM_CLS, CLS), the attributes
// an entity carries (ATTR, with the number and unit side lists), and the
// histogram of feature attribute values of a layer (FEAT_ATTR_HIST).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dml/dml.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"
#include "info/tav_info_int.h"

namespace {

// Fills text slots of param_str elements with attribute data. The definition and panel class
// actions answer one serial per call: they count again, refuse a serial outside the count, fetch
// the record and let info_put_params evaluate a parameter table on it. The entity attribute and
// histogram functions build a whole block of elements instead, and hand it out with its count once
// it is completely filled; an early return frees it. The shared state supplies the request's units
// and, for entity attributes, holds number and unit lists that run parallel to the elements.
#define INFO_VALUE_TEXT 4000

// Entry i names bit i of the changed mask, so the order must follow the bits, and the loop bound
// of 4 in changed_text must follow the length of this list.
const char *const atr_change_names[] = {"type", "ent_mask", "options", "delete"};
const char *const sr_orient_names[] = {"any", "horizontal", "vertical"};

// Cuts the text to 3999 characters, which leaves room for the terminator in a buffer of
// INFO_VALUE_TEXT, before storing it through the string pool. A failed store comes back as the
// status.
int add(param_str *element, int slot, const std::string &text) {
  std::string t = text.size() > INFO_VALUE_TEXT - 1 ? text.substr(0, INFO_VALUE_TEXT - 1) : text;
  return info_pool_add_str(&element->slot[slot], t.c_str());
}

std::string fmt_d(long long v) {
  char text[24];
  std::snprintf(text, sizeof text, "%lld", v);
  return text;
}

// Unit kinds of the base services for the request's units (0 inch, else mm)
// and for an attribute definition's value units.
int request_kind(int units) { return units == 0 ? GEN_UNITS_INCH : GEN_UNITS_MM; }

// A unit other than the three listed counts as inches, so a new unit constant would be converted
// as inches until it gets its own case here.
int atr_units_kind(int units) {
  switch (units) {
  case DML_ATR_UNITS_MM: return GEN_UNITS_MM;
  case DML_ATR_UNITS_MIL: return GEN_UNITS_THOU;
  case DML_ATR_UNITS_MICRON: return GEN_UNITS_MICRO;
  default: return GEN_UNITS_INCH;
  }
}

// Only the option "deleted" (udata 0) is known to the definition tables.
int deleted_option(const info_options_struc *options, bool *deleted) {
  *deleted = false;
  // No options at all is the normal request for the live definitions.
  if (!options || options->num <= 0) return 0;
  for (int i = 0; i < options->num; i++)
    GEN_CHECK(options->udata[i] == 0, INFO_ERR_INTERNAL);
  *deleted = true;
  return 0;
}

// One attribute definition: its serial among the live (or deleted) ones.
struct atr_def_elem {
  int job;
  int index;
  bool deleted;
  const atr_elem *def;
};

// Joins the names of the set bits with ';': a changed value of 5 has bits 0 and 2 and gives
// "type;options". The text must come in empty, because a nonzero value with none of the four low
// bits set is recognised by the text still being empty after the loop.
int changed_text(const atr_def_elem &e, std::string *text) {
  if (e.def->changed == 0) {
    *text = "no";
    return 0;
  }
  for (int bit = 0; bit < 4; bit++)
    if (e.def->changed & (1 << bit)) {
      if (!text->empty()) *text += ";";
      *text += atr_change_names[bit];
    }
  GEN_CHECK(!text->empty(), INFO_ERR_INTERNAL);
  return 0;
}

int context_text(const atr_def_elem &e, std::string *text) {
  int is_system = 0;
  GEN_TRY(dml__atr_is_system(e.def->name, &is_system));
  *text = is_system ? "system" : "user";
  return 0;
}

int type_text(const atr_def_elem &e, std::string *text) {
  // The type indexes atr_types, so the range is checked before the lookup; a new type needs both a
  // name there and a higher bound here.
  GEN_CHECK(e.def->type >= 0 && e.def->type <= 4, INFO_ERR_INTERNAL);
  *text = atr_types[e.def->type];
  return 0;
}

int entity_text(const atr_def_elem &e, std::string *text) {
  char mask[DML_ATR_STR_LEN + 1] = "";
  GEN_TRY(dml__atr_mask_int2str(e.def->ent_mask, mask));
  *text = mask;
  return 0;
}

int def_text(const atr_def_elem &e, std::string *text) {
  char def[DML_ATR_STR_LEN + 1] = "";
  GEN_TRY(dml__atr_def_str(e.def, state.units, def));
  *text = def;
  return 0;
}

// A number limit of a definition of that type, else nothing.
std::string limit_of(const atr_elem *def, int type, long long v) { return def->type == type ? fmt_d(v) : ""; }

// The options of an option definition, or for deleted the deleted flag of each.
int options_text(const atr_def_elem &e, bool deleted, std::string *text) {
  const atr_elem *def = e.def;
  // For a definition of another type the text stays empty and the status is success, so the
  // parameter is written blank.
  if (def->type != DML_ATR_OPTION) return 0;
  // Requires the array that the loop is about to read. The deleted argument selects the flags of
  // the single options and is independent of e.deleted, which concerns the definition itself. With
  // num_options 0 a null array is accepted and gives an empty text.
  if (def->num_options > 0) GEN_CHECK(!deleted ? GEN_PTR_OK(def->options) : GEN_PTR_OK(def->options_del), INFO_ERR_INTERNAL);
  for (int i = 0; i < def->num_options; i++) {
    if (i) *text += ";";
    // Both forms walk the options in the same order, so their positions correspond: options A and
    // B with B deleted give "A;B" and "NO;YES".
    if (!deleted) {
      GEN_CHECK(GEN_PTR_OK(def->options[i]), INFO_ERR_INTERNAL);
      *text += def->options[i];
    } else {
      *text += def->options_del[i] ? "YES" : "NO";
    }
  }
  // The cut is by length alone and may fall inside an option's name.
  if (text->size() > INFO_VALUE_TEXT - 1) text->resize(INFO_VALUE_TEXT - 1);
  return 0;
}

// Writes the lower or upper limit of a float definition by one of three routes: huge limits
// straight from the double, limits of a live definition through the attribute value writer, and
// limits of a deleted one through the default value writer. Other types leave the text empty.
int float_limit_text(const atr_def_elem &e, bool min, std::string *text) {
  const atr_elem *def = e.def;
  if (def->type != DML_ATR_FLOAT) return 0;
  char limit[DML_ATR_STR_LEN + 1] = "";
  const double written = min ? def->min_flt : def->max_flt;
  float fval = static_cast<float>(written);
  // A limit far beyond any measure (the open limits +-1e30) has no exact
  // single-precision form: its digits would be those of the rounding. It is
  // written as the definition holds it.
  if (std::fabs(written) >= 1e15) {
    // Fifteen significant digits give 1e30 as "1e+30", where the single-precision copy would print
    // as 1.00000001504747e+30.
    char text_limit[64];
    std::snprintf(text_limit, sizeof text_limit, "%.15g", written);
    *text = text_limit;
    return 0;
  }
  if (!e.deleted) {
    // The limit as an attribute value of this definition's serial.
    dml_fatr_struc value;
    value.num = e.index;
    value.fval = fval;
    GEN_TRY(dml__fatr_get_strs_by_units(e.job, &value, state.units, nullptr, 0, limit));
  } else {
    // A deleted definition's serial names no live definition: the
    // limit is written in the definition's own value units instead.
    atr_elem limit_def = *def;
    // The limit takes the place of the default in a local copy, so the default value writer
    // formats it. The copy is shallow and shares its pointers with the definition, which stays
    // unchanged; nothing may be freed through it.
    limit_def.def_flt = fval;
    GEN_TRY(dml__atr_def_str(&limit_def, state.units, limit));
  }
  *text = limit;
  return 0;
}

// The orientation indexes sr_orient_names, so a value outside 0 to 2 is logged and ends in an
// internal error before the lookup.
int sr_orient_text(const stp_pcl_elem &e, std::string *text) {
  if (e.sr.orient < 0 || e.sr.orient > 2)
    return gen__log_internal("elem.sr.orient & 0", __FILE__, __LINE__, INFO_ERR_INTERNAL);
  *text = sr_orient_names[e.sr.orient];
  return 0;
}

} // namespace

// Each row ties a parameter name to an expression on the element e. The INFO_PARAM_ST rows yield a
// status and write through text, so they can fail; the plain rows yield the text itself. Limits
// that do not belong to the definition's type come out as empty texts.
param_def attributes_atr_params[] = {
    INFO_PARAM("name", atr_def_elem, e.def->name),
    INFO_PARAM("prompt", atr_def_elem, e.def->prompt),
    INFO_PARAM("group", atr_def_elem, e.def->group),
    INFO_PARAM_ST("changed", atr_def_elem, changed_text(e, text)),
    INFO_PARAM_ST("context", atr_def_elem, context_text(e, text)),
    INFO_PARAM_ST("type", atr_def_elem, type_text(e, text)),
    INFO_PARAM_ST("entity", atr_def_elem, entity_text(e, text)),
    INFO_PARAM_ST("def", atr_def_elem, def_text(e, text)),
    INFO_PARAM("min_txt_len", atr_def_elem, limit_of(e.def, DML_ATR_TEXT, e.def->min_len)),
    INFO_PARAM("max_txt_len", atr_def_elem, limit_of(e.def, DML_ATR_TEXT, e.def->max_len)),
    INFO_PARAM_ST("options", atr_def_elem, options_text(e, false, text)),
    INFO_PARAM_ST("options_del", atr_def_elem, options_text(e, true, text)),
    INFO_PARAM("min_int_val", atr_def_elem, limit_of(e.def, DML_ATR_INT, e.def->min_int)),
    INFO_PARAM("max_int_val", atr_def_elem, limit_of(e.def, DML_ATR_INT, e.def->max_int)),
    INFO_PARAM_ST("min_flt_val", atr_def_elem, float_limit_text(e, true, text)),
    INFO_PARAM_ST("max_flt_val", atr_def_elem, float_limit_text(e, false, text)),
    INFO_PARAM_END};

// Sizes and margins in inches.
param_def panel_classes_cls_params[] = {
    INFO_PARAM("name", stp_pcl_elem, std::string(e.name, strnlen(e.name, sizeof e.name)).substr(0, 99)),
    INFO_PARAM_ST("width", stp_pcl_elem, info_coord_text(e.width, 2, text)),
    INFO_PARAM_ST("height", stp_pcl_elem, info_coord_text(e.height, 2, text)),
    INFO_PARAM_ST("t_active", stp_pcl_elem, info_coord_text(e.t_active, 2, text)),
    INFO_PARAM_ST("b_active", stp_pcl_elem, info_coord_text(e.b_active, 2, text)),
    INFO_PARAM_ST("l_active", stp_pcl_elem, info_coord_text(e.l_active, 2, text)),
    INFO_PARAM_ST("r_active", stp_pcl_elem, info_coord_text(e.r_active, 2, text)),
    INFO_PARAM_ST("sr_margin", stp_pcl_elem, info_coord_text(e.sr_margin, 2, text)),
    INFO_PARAM_ST("sr_orient", stp_pcl_elem, sr_orient_text(e, text)),
    INFO_PARAM_END};

// ---- attribute definitions ------------------------------------------------------------

int info_attributes_count(int ent_id, int, const info_options_struc *options, const char *, int *count) {
  GEN_CHECK(GEN_PTR_OK(count), INFO_ERR_INTERNAL);
  *count = 0;
  bool deleted = false;
  // The valid serials of info_attributes_atr_act run from 0 to this count minus 1, so both
  // functions must choose between live and deleted definitions with the same test.
  GEN_TRY(deleted_option(options, &deleted));
  if (deleted) GEN_TRY(dml__atr_get_num_del(ent_id, -1, count));
  else GEN_TRY(dml__atr_get_num(ent_id, 1, -1, count));
  return 0;
}

int info_attributes_force_lib_act(int ent_id, int, int udata, param_def *, const info_options_struc *,
                                  const char *, param_str *element) {
  GEN_CHECK(GEN_PTR_OK(element), INFO_ERR_INTERNAL);
  // The value is fixed by the entry that dispatches to this action; the two must change together.
  GEN_CHECK(udata == 16, INFO_ERR_INTERNAL);
  int flag = 0;
  GEN_TRY(dml__atr_get_force_lib(ent_id, &flag));
  GEN_TRY(add(element, 0, flag ? "yes" : "no"));
  return 0;
}

int info_attributes_num_atr_act(int ent_id, int, int udata, param_def *, const info_options_struc *options,
                                const char *path, param_str *element) {
  GEN_CHECK(GEN_PTR_OK(element), INFO_ERR_INTERNAL);
  int count = 0;
  GEN_TRY(info_attributes_count(ent_id, udata, options, path, &count));
  GEN_TRY(add(element, 0, fmt_d(count)));
  return 0;
}

int info_attributes_atr_act(int ent_id, int index, int udata, param_def *params, const info_options_struc *options,
                            const char *path, param_str *element) {
  GEN_CHECK(GEN_PTR_OK(element) && GEN_PTR_OK(params), INFO_ERR_INTERNAL);
  int count = 0;
  GEN_TRY(info_attributes_count(ent_id, udata, options, path, &count));
  // A serial outside the list has its own status, distinct from the internal errors. With a count
  // of 3 the serials 0, 1 and 2 pass and 3 is refused before the lookup.
  if (index < 0 || index >= count) return INFO_ERR_SERIAL;
  bool deleted = false;
  GEN_TRY(deleted_option(options, &deleted));
  const atr_elem *def = nullptr;
  if (deleted) GEN_TRY(dml__atr_num2attr_del(ent_id, index, &def));
  else GEN_TRY(dml__atr_num2attr(ent_id, index, &def));
  GEN_CHECK(def != nullptr, INFO_ERR_INTERNAL);

  // The element borrows def instead of copying the definition, so it is built and used within this
  // call.
  const atr_def_elem elem{ent_id, index, deleted, def};
  return info_put_params(params, &elem, element);
}

// ---- panel classes ----------------------------------------------------------------------

int info_panel_classes_count(int ent_id, int, const info_options_struc *, const char *, int *count) {
  GEN_CHECK(GEN_PTR_OK(count), INFO_ERR_INTERNAL);
  *count = 0;
  GEN_TRY(dml__stp_pcl_num(ent_id, count));
  return 0;
}

int info_panel_classes_num_cls_act(int ent_id, int, int, param_def *, const info_options_struc *, const char *,
                                   param_str *element) {
  GEN_CHECK(GEN_PTR_OK(element), INFO_ERR_INTERNAL);
  int count = 0;
  GEN_TRY(dml__stp_pcl_num(ent_id, &count));
  GEN_TRY(add(element, 0, fmt_d(count)));
  return 0;
}

int info_panel_classes_cls_act(int ent_id, int index, int, param_def *params, const info_options_struc *,
                               const char *, param_str *element) {
  GEN_CHECK(GEN_PTR_OK(element) && GEN_PTR_OK(params), INFO_ERR_INTERNAL);
  int count = 0;
  GEN_TRY(dml__stp_pcl_num(ent_id, &count));
  if (index < 0 || index >= count) return INFO_ERR_SERIAL;
  stp_pcl_elem elem;
  // Zeroed first, so a field that the lookup leaves alone reads as zero and not as leftover stack
  // content.
  std::memset(&elem, 0, sizeof elem);
  GEN_TRY(dml__stp_pcl_num2elem(ent_id, index, &elem));
  return info_put_params(params, &elem, element);
}

// ---- attributes an entity carries ----------------------------------------------------------

int info_units_value_str(double value, int unit_kind, int units, char *number_text, char *unit_text) {
  GEN_CHECK(GEN_PTR_OK(number_text) && GEN_PTR_OK(unit_text), INFO_ERR_INTERNAL);
  number_text[0] = unit_text[0] = '\0';
  int to = request_kind(units);
  // The number of decimals depends on both the source and the target unit, so it is taken from
  // unit_kind before the conversion gets its own copy of the kind.
  int decimals = gen__tamix_get_num_digits(unit_kind, to);
  double converted = value;
  int kind = unit_kind;
  GEN_TRY(gen__tamix_units_convert_d(&converted, &kind, to));
  // A conversion that makes the number more than ten times larger needs one decimal less. For
  // example 0.5 inch becomes 12.7 mm, which exceeds 10 * 0.5 = 5, so a decimal is dropped; 25.4 mm
  // becomes 1 inch and keeps them.
  if (converted > 10 * value && decimals > 0) decimals--;
  GEN_TRY(dml__data_number2str(converted, decimals, 1, number_text));
  // The unit name is looked up from kind after the conversion, which received it by address. The
  // copy limit requires unit_text to hold INFO_VALUE_TEXT characters, as the buffers in
  // attr_value_text do.
  gen__str_ncpy(unit_text, gen__tamix_get_Units_str(kind), INFO_VALUE_TEXT - 1);
  gen__str_lwr(unit_text);
  return 0;
}

namespace {

// The answer and its side lists while ATTR builds them.
struct attr_blocks {
  param_str *elements = nullptr;
  param_str *values = nullptr;
  param_str *units = nullptr;
  int n = 0;
  bool handed_out = false;
  // Cleans up after an early return: the blocks are freed and the shared state forgets the side
  // lists if it already points to them, so no later request reads freed memory. Once handed_out is
  // set, the caller owns the elements and the state keeps the side lists.
  ~attr_blocks() {
    if (handed_out) return;
    info_free_elements(elements);
    info_free_elements(values);
    info_free_elements(units);
    if (state.param_val_strings == values) state.param_val_strings = nullptr;
    if (state.param_units_strings == units) state.param_units_strings = nullptr;
    state.num_param_strings = 0;
  }
};

// Number and unit of a value text such as "12.5 mil".
void split_number_unit(const char *text, std::string *number, std::string *unit) {
  double v = 0;
  char word[DML_ATR_STR_LEN + 1] = "";
  // The %s conversion skips blanks, so "12.5 mil" and "12.5mil" split alike. The word must also be
  // a known unit; a plain "12", or a number followed by some other word, fails the test and the
  // whole text becomes the number with an empty unit.
  if (std::sscanf(text, "%lg%1000s", &v, word) == 2 && gen__tamix_get_str_units_def(word, -1) != -1) {
    char num[64];
    // The number is printed again from its value, so "12.50 mil" gives the number "12.5".
    std::snprintf(num, sizeof num, "%g", v);
    *number = num;
    *unit = word;
    return;
  }
  *number = text;
  unit->clear();
}

// One attribute an entity carries, with its number and unit texts beside the value.
struct attr_value_elem {
  int ent_id;
  int number;
  const atr_elem *def;
  int mode;
  // Points to the caller's texts, which attr_value_text fills as a by-product of the "val"
  // parameter; the element itself is passed as const.
  info_side_texts *side;
};

int attr_value_text(const attr_value_elem &e, std::string *value) {
  // The work buffers are static, so a second call overwrites them; their content is copied into
  // strings before the function returns. The function must not run in two threads at once.
  static char text[DML_ATR_STR_LEN + 1];
  text[0] = '\0';
  if (e.def->type == DML_ATR_FLOAT) {
    dml_atr_val_struc v{};
    GEN_TRY(dml__etr_get_val(e.ent_id, e.number, &v));
    // The number is copied out before dml__atr_val_free releases the value it came from.
    double fv = static_cast<double>(v.val.f);
    dml__atr_val_free(e.ent_id, &v);
    static char num[INFO_VALUE_TEXT], unit[INFO_VALUE_TEXT];
    // A float has its number and unit made from the stored value, converted from the definition's
    // units to those of the request. The displayed text is formatted separately below, with the
    // mode chosen in info_attr_act.
    GEN_TRY(info_units_value_str(fv, atr_units_kind(e.def->units), state.units, num, unit));
    e.side->number = num;
    e.side->unit = unit;
    dml_fatr_struc fa;
    fa.num = e.number;
    fa.fval = static_cast<float>(fv);
    GEN_TRY(dml__fatr_get_strs_by_units_suffix(e.ent_id, &fa, state.units, e.mode, nullptr, 0, text));
    *value = text;
  } else {
    // Other types arrive as finished text, so a number and unit can be had only by splitting that
    // text.
    GEN_TRY(dml__etr_get_val_str(e.ent_id, e.number, text));
    *value = text;
    split_number_unit(text, &e.side->number, &e.side->unit);
  }
  return 0;
}

} // namespace

// The name and value of the attributes of an entity (job, step, layer, symbol, matrix).
#define ATTR_VALUE_PARAMS                                                                                \
  INFO_PARAM("name", attr_value_elem, e.def->name), INFO_PARAM_ST("val", attr_value_elem, attr_value_text(e, text)), \
      INFO_PARAM_END
// All five tables expand from the same macro, so a parameter added there appears for each of these
// entities.
param_def job_attr_params[] = {ATTR_VALUE_PARAMS};
param_def step_attr_params[] = {ATTR_VALUE_PARAMS};
param_def layer_attr_params[] = {ATTR_VALUE_PARAMS};
param_def symbol_attr_params[] = {ATTR_VALUE_PARAMS};
param_def matrix_attr_params[] = {ATTR_VALUE_PARAMS};

// Works in two passes: the first finds out how many elements are needed, the second walks the
// entity's attributes and fills them. Without names in the options every attribute is listed; with
// names only the matching ones, in the order of the walk and not of the request.
int info_attr_act(int ent_id, int, param_def *params, const info_options_struc *options, const char *,
                  param_str **elements_out, int *count_out, const char *) {
  GEN_CHECK(GEN_PTR_OK(elements_out) && GEN_PTR_OK(count_out) && GEN_PTR_OK(params), INFO_ERR_INTERNAL);
  *elements_out = nullptr;
  *count_out = 0;
  int mode = gen__log_print_debug("lmc_inch") ? 2 : 1;

  int type = -1, etrid = -1;
  dml_prop_struc props[] = {{"type", &type}, {"etrid", &etrid}};
  GEN_TRY(dml__data_getv(ent_id, props, 2));
  // The etrid started as -1; if it still has that value the entity has no attribute record, and
  // the answer is an empty list with success.
  if (etrid == -1) return 0;
  // Turns the entity type into a single bit, so type 3 gives mask 8. Types outside 0 to 30 give 0,
  // which keeps the shift inside a signed int.
  int class_mask = (type >= 0 && type < 31) ? (1 << type) : 0;

  int n = 0;
  bool by_name = options && options->num > 0;
  if (by_name) {
    for (int i = 0; i < options->num; i++) {
      // Empty names are skipped here and again in the matching loop below; the two tests must
      // agree or the count would not fit the walk.
      if (!options->text[i][0]) continue;
      int number = -1;
      GEN_TRY(dml__atr_num(ent_id, options->text[i], class_mask, &number));
      n++;
    }
  } else {
    GEN_TRY(dml__etr_get_num(ent_id, &n));
  }
  if (n <= 0) return 0;

  // Declared before the allocations, so its destructor releases whatever was obtained when a later
  // step returns early.
  attr_blocks b;
  b.elements = info_alloc_elements(n);
  b.values = info_alloc_elements(n);
  b.units = info_alloc_elements(n);
  if (!b.elements || !b.values || !b.units)
    return gen__log_internal("(param_str) != ((void *)0)", __FILE__, __LINE__, INFO_ERR_MEMORY);
  // The side lists of an earlier request are freed before the state takes the new ones; in the
  // other order the new lists would be freed and the old ones lost.
  info_free_param_strings();
  state.param_val_strings = b.values;
  state.param_units_strings = b.units;
  state.num_param_strings = n;

  int count = 0, cursor = 0, number = -1;
  for (;;) {
    GEN_TRY(dml__etr_next(ent_id, &cursor, &number));
    // A number of -1 marks the end of the walk.
    if (number == -1) break;
    const atr_elem *def = nullptr;
    GEN_TRY(dml__atr_num2attr(ent_id, number, &def));
    if (by_name) {
      bool wanted = false;
      for (int i = 0; i < options->num && !wanted; i++)
        wanted = options->text[i][0] && info_str_eq_nc(options->text[i], def->name);
      if (!wanted) continue;
    }
    // Checked before the write, because the blocks have room for n elements.
    GEN_CHECK(count < n, INFO_ERR_INTERNAL);
    // A new object for each attribute, so number and unit texts cannot carry over from the one
    // before.
    info_side_texts side;
    const attr_value_elem elem{ent_id, number, def, mode, &side};
    GEN_TRY(info_put_params_side(params, &elem, &side, INFO_VALUE_TEXT - 1, &b.elements[count], &b.values[count],
                                 &b.units[count]));
    count++;
  }
  // The walk must fill exactly the n elements of the first pass. If it meets fewer of the named
  // attributes than were counted, the request ends in an internal error, not in a list with blank
  // tail elements.
  GEN_CHECK(count == n, INFO_ERR_INTERNAL);
  // Set after the last check that can fail; from here on the destructor leaves the three blocks
  // alone.
  b.handed_out = true;
  *elements_out = b.elements;
  *count_out = count;
  return 0;
}

// Adds one step to info_attr_act that layers need: the apply call comes before the attributes are
// read, and its failure ends the request without an answer.
int info_layer_attr_list(int ent_id, int udata, param_def *params, const info_options_struc *options,
                         const char *path, param_str **elements, int *count, const char *xml_param) {
  GEN_TRY(dml__data_apply_idf_data(ent_id, 3, 1, 0));
  return info_attr_act(ent_id, udata, params, options, path, elements, count, xml_param);
}

// ---- histogram of feature attribute values -------------------------------------------------

namespace {

// Frees the counting tree on each way out of the function, including the returns hidden in
// GEN_TRY.
struct tree_holder {
  gen_tree_struc *tree = nullptr;
  ~tree_holder() {
    if (tree) gen__sort_tdestroy(tree);
  }
};

// One attribute value of the histogram: the attribute's prompt (else its
// name), the value and the number of features carrying it.
struct feat_attr_elem {
  std::string name, value;
  int count;
};

} // namespace

param_def layer_feat_attr_hist_params[] = {INFO_PARAM("name", feat_attr_elem, e.name),
                                           INFO_PARAM("val", feat_attr_elem, e.value),
                                           INFO_PARAM("count", feat_attr_elem, fmt_d(e.count)), INFO_PARAM_END};

// Counts equal name and value pairs over the layer's features in a tree keyed "name=value", then
// copies the keys out, sorts them and makes one element of each. The features must be read before
// the walk starts.
int info_feat_attr_hist_list(int ent_id, int, param_def *params, const info_options_struc *, const char *,
                             param_str **elements_out, int *count_out, const char *xml_param) {
  GEN_CHECK(GEN_PTR_OK(elements_out) && GEN_PTR_OK(count_out), INFO_ERR_INTERNAL);
  *elements_out = nullptr;
  *count_out = 0;
  GEN_TRY(dml__f_read(ent_id, 1));
  tree_holder th;
  GEN_TRY(gen__sort_tcreate(&th.tree, "FEAT_ATTR_HIST", 100, 0));

  int cursor = 0, index = 0;
  // Static and reused for each feature, so its num is reset before every fetch and the function
  // must not run in two threads at once.
  static dml_fatr_list_struc list;
  std::string key;
  while (dml__f_find_next_ind(ent_id, 0, &cursor, 0, &index)) {
    list.num = 0;
    GEN_TRY(dml__fatr_get_f(ent_id, -1, index, &list));
    // At most the first 100 attributes of a feature enter the histogram.
    for (int i = 0; i < list.num && i < 100; i++) {
      char name[DML_NAME_LEN + 1] = "";
      static char value[DML_ATR_STR_LEN + 1];
      std::strcpy(value, "True");
      GEN_TRY(dml__fatr_get_strs_by_units(ent_id, &list.list[i], state.units, name, 0, value));
      // An attribute without a value text is counted under "True", the same text that is preset in
      // case the call leaves the buffer alone.
      if (!value[0]) std::strcpy(value, "True");
      if (!gen__str_cmp_reg(name, xml_param)) continue;
      key.assign(name);
      key += '=';
      key += value;
      int n = 0, found = 0;
      GEN_TRY(gen__sort_tfind(th.tree, key.c_str(), &n, &found));
      // Stores the new total, not an increment: the first occurrence stores 1, and a key found
      // with 4 is stored with 5.
      GEN_TRY(gen__sort_tadd(th.tree, key.c_str(), (found ? n : 0) + 1));
    }
  }

  // The "name=value" keys in byte order, each with its count.
  std::vector<std::pair<std::string, int>> keys;
  int tcur = 0;
  for (;;) {
    const char *k = nullptr;
    int n = 0;
    GEN_TRY(gen__sort_tnext(th.tree, &tcur, &k, &n));
    // The cursor turns -1 at the end of the tree; this is tested before k and n are used.
    if (tcur == -1) break;
    if (!k || !*k) continue;
    keys.emplace_back(k, n);
  }
  // Sorting uses the key with the attribute's name, although the answer shows the prompt, so the
  // output need not be in alphabetical order of the prompts.
  std::sort(keys.begin(), keys.end(), [](const std::pair<std::string, int> &a, const std::pair<std::string, int> &b) {
    return std::strcmp(a.first.c_str(), b.first.c_str()) < 0;
  });
  int count = static_cast<int>(keys.size());
  if (count == 0) return 0;
  param_str *block = info_alloc_elements(count);
  if (!block) return gen__log_internal("((ullong)(_new_buf) > 1000)", __FILE__, __LINE__, INFO_ERR_INTERNAL);
  // Releases the block if an element fails below; keep is set once all of them are filled.
  info_block_holder bh{&block};
  for (int i = 0; i < count; i++) {
    const std::string &k = keys[static_cast<size_t>(i)].first;
    // Splits at the first '=', so a value may contain that character: "abc=x=y" gives the name
    // "abc" and the value "x=y".
    size_t eq = k.find('=');
    GEN_CHECK(eq != std::string::npos, INFO_ERR_INTERNAL);
    std::string name = k.substr(0, eq);
    const char *prompt = nullptr;
    GEN_TRY(dml__atr_get_prompt(ent_id, name.c_str(), &prompt));
    const feat_attr_elem elem{prompt ? prompt : name, k.substr(eq + 1), keys[static_cast<size_t>(i)].second};
    GEN_TRY(info_put_params(params, &elem, &block[i]));
  }
  bh.keep = true;
  *elements_out = block;
  *count_out = count;
  return 0;
}
