// Feature attributes: attribute sets, setting, reading and deleting the
// values of a feature, the text pool of text values, the named queries of
// fixed attributes (pad usage, test point, smd, drill, colour, output flag)
// and values as texts. Attribute definitions are the entity core's (dml_atr.cpp).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dml/dml_feat_int.h"
#include "gen/gen.h"

using namespace dmlf;

namespace {
// Common gate of the calls on one feature. An index out of range and a deleted record give the
// same not-found status, and sp is set on success only.
int feature_ok(int lyr, int ind, lstore **sp) {
  lstore *s = store(lyr, true);
  if (!s) return store_fail(lyr);
  if (ind < 0 || static_cast<size_t>(ind) >= s->recs.size() || rec_deleted(s->recs[ind])) return DML_ERR_NOT_FOUND;
  *sp = s;
  return 0;
}

int set_values(int lyr, const dml_fatr_struc *vals, int n, int ind) {
  lstore *s = nullptr;
  if (int st = feature_ok(lyr, ind, &s)) return st;
  if (n < 0 || (n > 0 && !GEN_PTR_OK(vals))) return DML_ERR_ARG;
  // All numbers are checked before the first write, so one undefined attribute leaves the feature
  // untouched.
  for (int i = 0; i < n; i++) {
    const atr_elem *def = nullptr;
    if (dml__atr_num2attr(lyr, vals[i].num, &def) || !def) return DML_ATR_ERR_NOT_DEFINED;
  }
  auto &list = s->attrs[ind];
  for (int i = 0; i < n; i++) {
    bool done = false;
    // A feature holds each attribute number once: a value already there is replaced, and when vals
    // repeats a number the later entry wins.
    for (auto &a : list)
      if (a.num == vals[i].num) { a = vals[i]; done = true; break; }
    if (!done) {
      if (list.size() >= 100) return DML_ERR_ARG;   // a feature carries at most 100 attributes
      list.push_back(vals[i]);
    }
  }
  // The lookup above created an entry even for n = 0. Removing an empty one keeps the rule that an
  // attribute table entry exists only for features that carry something.
  if (list.empty()) s->attrs.erase(ind);
  else s->recs[ind].flags |= F_HAS_ATTR;
  // Moves the version that graph() in dml_fcg.cpp compares, so layer graphs are rebuilt on their
  // next use.
  g_change++;
  return 0;
}

// The value of the attribute called name on feature ind: found 0 when the
// feature does not carry it (or the name is not defined).
int named_value(int lyr, int ind, const char *name, dml_fatr_struc *val, const atr_elem **def, int *found) {
  *found = 0;
  lstore *s = nullptr;
  if (int st = feature_ok(lyr, ind, &s)) return st;
  // A feature without attributes needs no lookup of the name.
  auto it = s->attrs.find(ind);
  if (it == s->attrs.end()) return 0;
  int num = -1;
  // An undefined name is an ordinary "not carried" answer, not an error. Only a bad layer or
  // feature gives a nonzero status.
  if (dml__atr_num(lyr, name, DML_ATR_CLASS_FEATURE, &num)) return 0;
  for (const auto &a : it->second)
    if (a.num == num) {
      *val = a;
      if (def) dml__atr_num2attr(lyr, num, def);
      *found = 1;
      return 0;
    }
  return 0;
}

// Returns a pointer into the layer's own pool, not a copy, so callers must not free it. An index
// outside the pool, such as -1, gives null.
const char *pool_text(int lyr, int index) {
  lstore *s = store(lyr, true);
  if (!s || index < 0 || static_cast<size_t>(index) >= s->texts.size()) return nullptr;
  return s->texts[index].c_str();
}

// Trailing zeros go first, then a bare point: 2.500000 becomes 2.5, and 3.000000 becomes "3." and
// then "3". The point stops the stripping, so 100.000000 keeps its zeros and gives 100. The buffer
// must hold DML_ATR_STR_LEN + 1 characters.
void fmt_num(double v, char *out) {
  std::snprintf(out, DML_ATR_STR_LEN + 1, "%.6f", v);
  char *e = out + std::strlen(out);
  while (e > out && e[-1] == '0') *--e = '\0';
  if (e > out && e[-1] == '.') *--e = '\0';
}

// A float value of definition units in the request's units (0 inch family, 1 metric).
double convert(double v, int def_units, int units, const char **suffix) {
  // Inches pair with millimetres and mils with microns, so 25.4 is the factor for both pairs: 2
  // mil asked for in metric gives 50.8 micron. Other units pass unchanged with an empty suffix.
  switch (def_units) {
  case DML_ATR_UNITS_INCH: *suffix = units ? "mm" : "inch"; return units ? v * 25.4 : v;
  case DML_ATR_UNITS_MM: *suffix = units ? "mm" : "inch"; return units ? v : v / 25.4;
  case DML_ATR_UNITS_MIL: *suffix = units ? "micron" : "mil"; return units ? v * 25.4 : v;
  case DML_ATR_UNITS_MICRON: *suffix = units ? "micron" : "mil"; return units ? v : v / 25.4;
  default: *suffix = ""; return v;
  }
}

int value_text(int ent, const dml_fatr_struc *attr, int units, char *name, char *value, bool suffix) {
  // Both outputs are emptied before anything can fail, so after an error the caller still holds
  // valid strings.
  if (name) name[0] = '\0';
  if (value) value[0] = '\0';
  if (!GEN_PTR_OK(attr)) return DML_ERR_ARG;
  const atr_elem *def = nullptr;
  if (int s = dml__atr_num2attr(ent, attr->num, &def)) return s;
  if (!def) return DML_ATR_ERR_NOT_DEFINED;
  if (name) std::snprintf(name, DML_NAME_LEN + 1, "%s", def->name);
  if (!value) return 0;
  switch (def->type) {
  case DML_ATR_BOOLEAN:
    break;   // the name alone says it
  case DML_ATR_OPTION:
    // An index outside the option list leaves the value empty and is not reported as an error.
    if (attr->ival >= 0 && attr->ival < def->num_options && def->options)
      std::snprintf(value, DML_ATR_STR_LEN + 1, "%s", def->options[attr->ival]);
    break;
  case DML_ATR_INT:
    std::snprintf(value, DML_ATR_STR_LEN + 1, "%d", attr->ival);
    break;
  case DML_ATR_FLOAT: {
    const char *sfx = "";
    double v = convert(attr->fval, def->units, units, &sfx);
    fmt_num(v, value);
    // The suffix is appended within the room that is left, giving for example "0.5 mm". Values
    // without units have an empty suffix and get no trailing blank.
    if (suffix && *sfx) {
      size_t l = std::strlen(value);
      std::snprintf(value + l, DML_ATR_STR_LEN + 1 - l, " %s", sfx);
    }
    break;
  }
  case DML_ATR_TEXT:
    // Text values are indices into a layer's pool, so an entity of another type gives an empty
    // text.
    if (const char *t = dml_id_ok(ent, DML_ENT_TYPE_LYR) ? pool_text(ent, attr->ival) : nullptr)
      std::snprintf(value, DML_ATR_STR_LEN + 1, "%s", t);
    break;
  }
  return 0;
}
} // namespace

extern "C" {

int dml__fatr_struc_reset(int, dml_fatr_set_struc *set) {
  if (!GEN_PTR_OK(set)) return DML_ERR_ARG;
  // Only the count is reset; entries past it are stale and must not be read.
  set->num = 0;
  return 0;
}

int dml__fatr_struc_add(int, int num, dml_fatr_set_struc *set, int value) {
  if (!GEN_PTR_OK(set) || set->num < 0 || set->num > 100) return DML_ERR_ARG;
  // A number already in the set has its value overwritten. This comes before the test for a full
  // set, so a set of 100 can still be updated.
  for (int i = 0; i < set->num; i++)
    if (set->list[i].num == num) { set->list[i].ival = value; return 0; }
  if (set->num == 100) return DML_ERR_ARG;
  set->list[set->num].num = num;
  set->list[set->num].ival = value;
  set->num++;
  return 0;
}

int dml__fatr_struc_add_f(int lyr, int num, dml_fatr_set_struc *set, float value) {
  int bits;
  // The bits are carried through the int unchanged. A cast would convert the number, turning 2.5
  // into 2.
  std::memcpy(&bits, &value, sizeof bits);
  return dml__fatr_struc_add(lyr, num, set, bits);
}

int dml__fatr_set_f(int lyr, const dml_fatr_set_struc *set, int ind, int, int) {
  // The count comes from the caller's struct and bounds the read of its list, so it is checked
  // before set_values walks that list.
  if (!GEN_PTR_OK(set) || set->num < 0 || set->num > 100) return DML_ERR_ARG;
  return set_values(lyr, set->list, set->num, ind);
}

int dml__fatr_set_valid_f(int lyr, const dml_fatr_struc *pairs, int npairs, int ind, int, int) {
  return set_values(lyr, pairs, npairs, ind);
}

int dml__fatr_get_f(int lyr, int num, int ind, dml_fatr_list_struc *list) {
  if (!GEN_PTR_OK(list)) return DML_ERR_ARG;
  // The list is emptied before the feature is checked, so callers that ignore the status see no
  // old entries. A num of -1 asks for all attributes of the feature.
  list->num = 0;
  lstore *s = nullptr;
  if (int st = feature_ok(lyr, ind, &s)) return st;
  if (!(s->recs[ind].flags & F_HAS_ATTR)) return 0;   // the flag is kept with the attribute table
  auto it = s->attrs.find(ind);
  if (it == s->attrs.end()) return 0;
  for (const auto &a : it->second)
    if (num == -1 || a.num == num) list->list[list->num++] = a;
  return 0;
}

int dml__fatr_get_f_by_name(int lyr, const char *name, int ind, dml_fatr_list_struc *list) {
  if (!GEN_PTR_OK(list) || !GEN_PTR_OK(name)) return DML_ERR_ARG;
  list->num = 0;
  int num = -1;
  // An undefined name gives an empty list and status 0 before the feature index is looked at.
  if (dml__atr_num(lyr, name, DML_ATR_CLASS_FEATURE, &num)) return 0;
  return dml__fatr_get_f(lyr, num, ind, list);
}

int dml__fatr_del_f(int lyr, int num, int ind) {
  lstore *s = nullptr;
  if (int st = feature_ok(lyr, ind, &s)) return st;
  auto it = s->attrs.find(ind);
  if (it == s->attrs.end()) return 0;
  // A num of -1 removes all attributes at once. Removing one the feature does not carry succeeds
  // as well.
  if (num == -1) {
    s->attrs.erase(it);
  } else {
    auto &l = it->second;
    for (size_t i = 0; i < l.size(); i++)
      if (l[i].num == num) { l.erase(l.begin() + static_cast<long>(i)); break; }
    // An emptied list is dropped from the table, which is what the flag update below tests for.
    if (l.empty()) s->attrs.erase(it);
  }
  // The flag follows the table and is cleared only when no entry is left for the feature.
  if (s->attrs.find(ind) == s->attrs.end()) s->recs[ind].flags &= ~F_HAS_ATTR;
  g_change++;
  return 0;
}

// Equal texts share one index per layer: text_ids finds a text already pooled, and a new one is
// appended, its index being the pool size before the append.
int dml__fatr_txt2ind(int lyr, const char *text, int *index) {
  if (!GEN_PTR_OK(index) || !GEN_PTR_OK(text)) return DML_ERR_ARG;
  *index = -1;
  lstore *s = store(lyr, true);
  if (!s) return store_fail(lyr);
  // Cut to the attribute length before the lookup, so the searched and the stored key agree. Texts
  // that differ only past that length share an index.
  std::string t(text, strnlen(text, DML_ATR_STR_LEN));
  auto it = s->text_ids.find(t);
  if (it != s->text_ids.end()) { *index = it->second; return 0; }
  *index = static_cast<int>(s->texts.size());
  s->texts.push_back(t);
  s->text_ids.emplace(t, *index);
  return 0;
}

int dml__fatr_ind2txt(int lyr, int index, const char **text) {
  if (!GEN_PTR_OK(text)) return DML_ERR_ARG;
  *text = nullptr;
  // Tested apart from the lookup so that a layer that cannot be had reports its own status rather
  // than not found.
  if (!store(lyr, true)) return store_fail(lyr);
  *text = pool_text(lyr, index);
  return *text ? 0 : DML_ERR_NOT_FOUND;
}

// An attribute that is absent, undefined or not of text type gives an empty text with status 0. A
// longer text is cut to size - 1 characters and is still terminated.
int dml__fatr_get_txt_value(int lyr, int ind, const char *name, char *text, int size) {
  if (!GEN_PTR_OK(text) || size <= 0 || !GEN_PTR_OK(name)) return DML_ERR_ARG;
  text[0] = '\0';
  dml_fatr_struc v{};
  const atr_elem *def = nullptr;
  int found = 0;
  if (int s = named_value(lyr, ind, name, &v, &def, &found)) return s;
  if (!found || !def || def->type != DML_ATR_TEXT) return 0;
  if (const char *t = pool_text(lyr, v.ival)) std::snprintf(text, static_cast<size_t>(size), "%s", t);
  return 0;
}

int dml__fatr_pad_usage(int lyr, int ind, int *usage) {
  if (!GEN_PTR_OK(usage)) return DML_ERR_ARG;
  *usage = -1;
  dml_fatr_struc v{};
  int found = 0;
  if (int s = named_value(lyr, ind, ".pad_usage", &v, nullptr, &found)) return s;
  if (found) *usage = v.ival;
  return 0;
}

// Gives the carrying features in ascending order. With none, inds is null and count 0 with status
// 0; otherwise the array comes from gen__mem_malloc and belongs to the caller.
int dml__fatr_f_carrying(int lyr, const char *name, int **inds, int *count) {
  if (!GEN_PTR_OK(name) || !GEN_PTR_OK(inds) || !GEN_PTR_OK(count)) return DML_ERR_ARG;
  *inds = nullptr;
  *count = 0;
  lstore *s = store(lyr, true);
  if (!s) return store_fail(lyr);
  int num = -1;
  if (s->attrs.empty() || dml__atr_num(lyr, name, DML_ATR_CLASS_FEATURE, &num)) return 0;
  std::vector<int> found;
  for (size_t i = 0; i < s->recs.size(); i++) {
    // The flag is a cheap filter that spares a table search for features without attributes.
    if (rec_deleted(s->recs[i]) || !(s->recs[i].flags & F_HAS_ATTR)) continue;
    auto it = s->attrs.find(static_cast<int>(i));
    if (it == s->attrs.end()) continue;
    for (const auto &a : it->second)
      if (a.num == num) {
        found.push_back(static_cast<int>(i));
        // One match is enough, and stopping here lists the feature only once.
        break;
      }
  }
  if (found.empty()) return 0;
  *inds = static_cast<int *>(gen__mem_malloc(found.size() * sizeof(int), 1, __FILE__, __LINE__));
  if (!*inds) return DML_ERR_INTERNAL;
  std::copy(found.begin(), found.end(), *inds);
  *count = static_cast<int>(found.size());
  return 0;
}

int dml__fatr_pad_mark(int lyr, int ind, int *mark) {
  if (!GEN_PTR_OK(mark)) return DML_ERR_ARG;
  *mark = -1;
  char text[DML_ATR_STR_LEN + 1];
  // Without the attribute the text is empty and matches nothing below, so the mark stays -1. "bad"
  // and "good" match as prefixes: "bad_2" also gives 0.
  if (int s = dml__fatr_get_txt_value(lyr, ind, ".board_mark", text, sizeof text)) return s;
  // "bbm" and "gpm" are the marks the IPC-2581 reader sets.
  if (std::strncmp(text, "bad", 3) == 0 || std::strcmp(text, "bbm") == 0) *mark = 0;
  else if (std::strncmp(text, "good", 4) == 0 || std::strcmp(text, "gpm") == 0) *mark = 1;
  return 0;
}

// Presence alone makes the flag 1; the stored value is not looked at.
static int boolean_attr(int lyr, int ind, const char *name, int *flag) {
  if (!GEN_PTR_OK(flag)) return DML_ERR_ARG;
  *flag = 0;
  dml_fatr_struc v{};
  int found = 0;
  if (int s = named_value(lyr, ind, name, &v, nullptr, &found)) return s;
  *flag = found ? 1 : 0;
  return 0;
}

int dml__fatr_f_is_test(int lyr, int ind, int *is_test) { return boolean_attr(lyr, ind, ".test_point", is_test); }
int dml__fatr_f_is_smd(int lyr, int ind, int *is_smd) { return boolean_attr(lyr, ind, ".smd", is_smd); }

int dml__fatr_f_drill_val(int lyr, int ind, int *plating) {
  if (!GEN_PTR_OK(plating)) return DML_ERR_ARG;
  *plating = 0;
  dml_fatr_struc v{};
  int found = 0;
  if (int s = named_value(lyr, ind, ".drill", &v, nullptr, &found)) return s;
  // A feature without the attribute keeps 0, so callers cannot tell it from one whose stored value
  // is 0.
  if (found) *plating = v.ival;
  return 0;
}

int dml__fatr_f_out_flag_val(int lyr, int ind, int *value) {
  if (!GEN_PTR_OK(value)) return DML_ERR_ARG;
  *value = -1;
  dml_fatr_struc v{};
  int found = 0;
  if (int s = named_value(lyr, ind, ".out_flag", &v, nullptr, &found)) return s;
  if (found) *value = v.ival;
  return 0;
}

int dml__fatr_get_color(int lyr, int ind, int *color) {
  if (!GEN_PTR_OK(color)) return DML_ERR_ARG;
  *color = -1;
  char text[DML_ATR_STR_LEN + 1];
  if (int s = dml__fatr_get_txt_value(lyr, ind, ".color", text, sizeof text)) return s;
  char *end = nullptr;
  long c = std::strtol(text, &end, 10);
  // A text without leading digits leaves end at its start and the colour at -1, as does a number
  // outside 0 to 16777215. Text after the digits is ignored, so "255 x" gives 255.
  if (end != text && c >= 0 && c <= 0xffffff) *color = static_cast<int>(c);
  return 0;
}

int dml__fatr_get_geometry_pnt(int lyr, int ind, char **text) {
  if (!GEN_PTR_OK(text)) return DML_ERR_ARG;
  *text = nullptr;
  char buf[DML_ATR_STR_LEN + 1];
  if (int s = dml__fatr_get_txt_value(lyr, ind, ".geometry", buf, sizeof buf)) return s;
  // No geometry text means a null pointer with status 0. Otherwise the caller gets an allocated
  // copy of its own.
  if (!buf[0]) return 0;
  size_t n = std::strlen(buf);
  *text = static_cast<char *>(gen__mem_malloc(n + 1, 1, __FILE__, __LINE__));
  if (!*text) return DML_ERR_ARG;
  std::memcpy(*text, buf, n + 1);
  return 0;
}

int dml__fatr_get_strs_by_units(int ent, const dml_fatr_struc *attr, int units, char *name, int, char *value) {
  return value_text(ent, attr, units, name, value, false);
}

int dml__fatr_get_strs_by_units_suffix(int ent, const dml_fatr_struc *attr, int units, int mode, char *name, int,
                                       char *value) {
  // Any nonzero mode appends the unit name to float values; the other value types never get one.
  return value_text(ent, attr, units, name, value, mode != 0);
}
}
