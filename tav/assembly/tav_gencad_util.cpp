// GenCAD writer, shared helpers: numbers, quoting, names, units, record-count
// checks, layer lookups, ATTRIBUTE lines and attribute texts, EDA properties,
// padstack symmetry and rotation texts. No section is written here.
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>

#include "assembly/tav_gencad_int.h"
#include "tav_out_api.h"
#include "tav_writer.h"

namespace gencad {

// ---- numbers, texts, names ----------------------------------------------------------
const char *gencad_num(double value) {
  // Ten buffers used in turn let one printed line hold up to ten numbers. A returned pointer is
  // good until the tenth call after it, so a text that must last longer has to be copied.
  static char buffers[10][32];
  static int next = 0;
  char *b = buffers[next];
  next = (next + 1) % 10;
  gen__str_put_g(value, 7, b);   // "%.7g"
  return b;
}

const char *gencad_quote(const char *text) {
  // Room for 999 characters that each double, two quotes and the terminator. There is a single
  // buffer, so the next text that needs quoting overwrites the last one: use at most one quoted
  // result per printed line.
  static char quoted[2 * 999 + 3];
  if (!text) return text;
  size_t n = std::strlen(text);
  // Texts without a blank need no quotes, and those over 999 characters would not fit the buffer;
  // both come back as the caller's own pointer. Null comes back as null, whereas gencad_name turns
  // it into an empty text.
  if (n < 1 || n > 999 || !std::strchr(text, ' ')) return text;
  if (text[0] == '"' && text[n - 1] == '"') return text;
  if (gen__str_add_quotes(text, quoted, sizeof quoted) != 0) return text;
  return quoted;
}

const char *gencad_name(const char *name) {
  if (!name) return "";
  if (!std::strpbrk(name, " \t")) return name;
  static std::string quoted[4];   // a few names in one printed line
  static int next = 0;
  std::string &q = quoted[next];
  // The slot advances just for names that need quoting, so a result stays valid until four more
  // such names have been asked for.
  next = (next + 1) % 4;
  // Sized for the worst case of every character doubled, then cut back to the real length below so
  // that size and text agree.
  q.assign(2 * std::strlen(name) + 3, '\0');
  if (gen__str_add_quotes(name, q.data(), q.size()) != 0) return name;
  q.resize(std::strlen(q.c_str()));
  return q.c_str();
}

std::string gencad_job_step_name(const char *step_name) {
  // A null step name still leaves the dash, so job "abc" gives "abc-".
  return std::string(state.job_name) + "-" + (step_name ? step_name : "");
}

// "get_def_units" words of GenCAD; an unset key stands for "INCH".
static const tav_out_unit_word_struc gencad_unit_words[] = {
    {"INCH", 1}, {"THOU", 2}, {"MIL", 2}, {"MIL10", 3}, {"MIL100", 4}, {"CM", 5},
    {"MM", 6},   {"MM10", 7}, {"MM100", 8}, {"MICRO", 9}, {"TNM", 10},
};

// Units choice to GenCAD units: system and user units (0: unchanged).
static const struct {
  // Rows are indexed by the numbers in gencad_unit_words, so both tables must change together:
  // "MM10" maps to 7, and row 7 holds GENCAD_UNITS_USERMM with 10 user units.
  int system;
  int user_units;
} gencad_units_by_choice[TAV_OUT_NUM_UNITS] = {
    {0, 0},
    {GENCAD_UNITS_INCH, 0},    {GENCAD_UNITS_THOU, 0},      {GENCAD_UNITS_USER, 10},
    {GENCAD_UNITS_USER, 100},  {GENCAD_UNITS_USERM, 1},     {GENCAD_UNITS_MM, 0},
    {GENCAD_UNITS_USERMM, 10}, {GENCAD_UNITS_USERMM, 100},  {GENCAD_UNITS_USERMM, 1000},
    {GENCAD_UNITS_USERMM, 100000},
};

int gencad_units_system(int choice) {
  if (choice < 0 || choice >= TAV_OUT_NUM_UNITS)
    return gen__log_internal("units & 0", __FILE__, __LINE__, GENCAD_ERR_INTERNAL);
  // The call may replace choice, so the table index below is its result and not the value the
  // caller passed.
  GEN_TRY(tav__out_units_resolve(choice, gencad_unit_words,
                                 (int)(sizeof gencad_unit_words / sizeof gencad_unit_words[0]), "INCH", &choice));
  if (choice == 0) return 0;   // no matching word: keep the units of the last output
  params_state.units_system = gencad_units_by_choice[choice].system;
  // A row with 0 keeps the earlier user_units, which matter just for the systems that carry a
  // number of their own.
  if (gencad_units_by_choice[choice].user_units) params_state.user_units = gencad_units_by_choice[choice].user_units;
  return 0;
}

bool gencad_version_at_least(const char *text) {
  // The comparison is by text, not by number: with version "1.4", "1.3" gives true and "1.5"
  // false. It relies on version parts of equal width. Null gives false.
  return text && std::strcmp(text, params_state.version) <= 0;
}

int gencad_check_count(int count, int min, int max, const char *keyword, ...) {
  max = 2147483647;   // version 1.4 has no upper bounds
  bool in_range = count >= min && count <= max;
  // The test is on the format itself, before its arguments are filled in, so a blank that comes
  // from an argument does not silence the log.
  if (in_range && (std::strchr(keyword, ' ') || !keyword[0])) return 0;   // a keyword with a blank logs no count
  va_list ap, ap2;
  va_start(ap, keyword);
  // The text is formatted twice, first to measure it and then to write it. The first pass uses up
  // its argument list, so the second needs a copy.
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, keyword, ap);
  va_end(ap);
  std::string text(n > 0 ? (size_t)n : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), (size_t)n + 1, keyword, ap2);
  va_end(ap2);
  if (in_range) {
    // The first character of the keyword is dropped in the log, so "#ARTWORKS" shows as ARTWORKS;
    // keywords are expected to begin with a sign such as "#".
    tav_writer_log("NONE", GEN_MSG("tav_gencad", 5609, "Produced %7d %12s records"), count,
                   text.empty() ? "" : text.c_str() + 1);
    return 0;
  }
  // Reached when count is below min, since max is now the largest int; the caller gets an error
  // code as well as the log entry.
  gen__log_write_severity("ERROR", GEN_MSG("tav_gencad", 5603, "WARNING - %s = %d not in %d-%d"), text.c_str(), count, min,
                          max);
  return GENCAD_ERR_INTERNAL;
}

// ---- layers ------------------------------------------------------------------------------
int gencad_find_layer(int lyrid, int *out_index) {
  // The first match wins. When the id is not found *out_index is left alone, which
  // gencad_eda_layer relies on when it turns its own marker into -1.
  for (int i = 0; i < state.num_lyrs; i++)
    if (state.lyrs[i].lyrid == lyrid) {
      *out_index = i;
      return 0;
    }
  return GENCAD_ERR_INTERNAL;
}

int gencad_eda_layer(int eda_lyr) {
  if (eda_lyr < 0 || eda_lyr >= state.eda->num_lyrs) return -1;
  // The cache holds -2 for a layer not yet looked up, -1 for one that has no match and otherwise
  // an index into state.lyrs. It is rebuilt just when the number of EDA layers changes, so
  // reordering state.lyrs makes its entries stale.
  if (state.eda_lyr_index.size() != (size_t)state.eda->num_lyrs)
    state.eda_lyr_index.assign((size_t)state.eda->num_lyrs, -2);
  int &index = state.eda_lyr_index[(size_t)eda_lyr];
  if (index == -2 && gencad_find_layer(state.eda->lyrs[eda_lyr].lyrid, &index) != 0) index = -1;
  return index;
}

const char *gencad_side_layer(int index, int side) {
  // A valid index decides alone and side is ignored. Side matters when no layer is known, for
  // instance with the -1 of gencad_eda_layer.
  if (index >= 0 && index < state.num_lyrs) return state.lyrs[index].name;
  if (side != 0 && side != 1) {
    gen__log_internal("side & 0", __FILE__, __LINE__, GENCAD_ERR_INTERNAL);
    side = 0;
  }
  int i = side == 0 ? state.top_lyr : state.bot_lyr;
  // Without an outer layer in the list, the fixed words match the names gencad_write_layers gives
  // to the outer copper.
  if (i < 0 || i >= state.num_lyrs) return side == 0 ? "TOP" : "BOTTOM";
  return state.lyrs[i].name;
}

bool gencad_is_inner_layer(int index) {
  // With the inner_layers parameter on, no layer counts as inner, so callers do not treat those
  // layers apart. Otherwise both ends are excluded: top 2 and bottom 7 make 3 to 6 inner.
  if (params_state.inner_layers) return false;
  return state.top_lyr < index && index < state.bot_lyr;
}

// ---- attributes ------------------------------------------------------------------------------
int gencad_write_user_attribute(const char *kind, const char *name, const char *value) {
  // An empty value writes no line and leaves its name out of attr_names, so other functions here
  // return an empty text to mean "no attribute".
  if (!params_state.user_attributes || !value || !*value) return 0;
  std::string n = name ? name : "";
  // In mode 1 the names written are collected, and in mode 2 the names collected earlier are
  // suppressed. A mode 1 pass therefore has to come first for mode 2 to have an effect; other
  // modes write without tracking.
  if (state.attr_mode == 2 && state.attr_names.count(n)) return 0;
  if (state.attr_mode == 1) state.attr_names.insert(n);
  gencad_printf("ATTRIBUTE USER_%s %s %s\n", kind, n.c_str(), gencad_quote(value));
  return 0;
}

int gencad_attr_value_text(int lyr, const dml_fatr_struc *attr, std::string &text) {
  text.clear();
  const atr_elem *def = nullptr;
  GEN_TRY(dml__atr_num2attr(lyr, attr->num, &def));
  // Just floats with a length unit are converted here. The range test relies on the four unit
  // constants being consecutive, with INCH first and MICRON last.
  if (def->type == DML_ATR_FLOAT && def->units >= DML_ATR_UNITS_INCH && def->units <= DML_ATR_UNITS_MICRON) {
    double v = attr->fval;
    // Lengths go to database units, by way of mils for all but microns: 25.4 mm becomes 1 inch,
    // then 1000 mils, then 1000 * TAV_DB_PER_MIL.
    switch (def->units) {
    case DML_ATR_UNITS_INCH: v = v * 1000 * TAV_DB_PER_MIL; break;
    case DML_ATR_UNITS_MM: v = v / TAV_MM_PER_INCH * 1000 * TAV_DB_PER_MIL; break;
    case DML_ATR_UNITS_MIL: v = v * TAV_DB_PER_MIL; break;
    case DML_ATR_UNITS_MICRON: v = v * TAV_DB_PER_MICRON; break;
    }
    double db = tav_units_round(v);
    // The test comes after rounding, so a length too small for one database unit also gives an
    // empty text, and no ATTRIBUTE line follows.
    if (db == 0) return 0;
    char b[64];
    // Dividing by units_per brings the rounded database value into the output's units.
    std::snprintf(b, sizeof b, "%f", db / state.units_per);
    text = b;
    return 0;
  }
  char value[1001] = "";
  GEN_TRY(dml__fatr_get_strs_by_units(lyr, attr, state.metric, nullptr, 0, value));
  text = value;
  return 0;
}

static bool gencad_skipped(const char *name, const char *const *skip) {
  // The skip list ends with a null pointer, and a null list skips nothing.
  for (const char *const *s = skip; s && *s; s++)
    if (std::strcmp(*s, name) == 0) return true;
  return false;
}

// One ATTRIBUTE line per value of a list, its definitions those of ent.
template <typename list_t>
static int gencad_write_attr_list(int ent, const list_t &list, const char *kind, const char *const *skip) {
  // Entries past the first 100 of a list are not written.
  for (int i = 0; i < list.num && i < 100; i++) {
    const atr_elem *def = nullptr;
    GEN_TRY(dml__atr_num2attr(ent, list.list[i].num, &def));
    // Skipping comes before the value is formatted, so a skipped attribute costs no conversion and
    // cannot fail there.
    if (gencad_skipped(def->name, skip)) continue;
    dml_fatr_struc attr;
    attr.num = list.list[i].num;
    attr.ival = list.list[i].ival;
    std::string text;
    GEN_TRY(gencad_attr_value_text(ent, &attr, text));
    GEN_TRY(gencad_write_user_attribute(kind, def->name, text.c_str()));
  }
  return 0;
}

// Owners 0 and 1 are the components of that side (f the component number),
// -2 a package and -1 a net (f its number): their values are the EDA data's
// attribute blocks. Any other owner is a layer id and f a feature of it.
int gencad_write_feature_attributes(int owner, int f, const char *const *skip) {
  if (!params_state.user_attributes) return 0;   // no ATTRIBUTE line is written
  if (owner == 0 || owner == 1) {
    dml_eda_attr_block_struc block;
    GEN_TRY(dml__eda_get_attr(state.edaid, owner, f, -1, &block));
    int lyr = -1;
    GEN_TRY(dml__eda_get_lyr(state.edaid, owner, &lyr));
    // The layer id says where the attribute definitions are looked up; without one the step serves
    // instead.
    return gencad_write_attr_list(lyr > 0 ? lyr : state.stpid, block, "COMP", skip);
  }
  if (owner == -2 || owner == -1) {
    int kind = owner == -2 ? DML_EDANETS_PKG : DML_EDANETS_NET;
    dml_eda_attr_block_struc block;
    GEN_TRY(dml__edanets_get_attr(state.edaid, kind, f, -1, &block));
    int lyr = -1, nf = -1;
    GEN_TRY(dml__edanets_find_attr_lyrid_and_nf(state.edaid, kind, f, &lyr, &nf));
    return gencad_write_attr_list(lyr > 0 ? lyr : state.stpid, block, owner == -2 ? "PKG" : "NET", skip);
  }
  // A negative number here means there is no feature, so there is nothing to write. The test comes
  // after the owner branches because it concerns layer features alone.
  if (f < 0) return 0;
  dml_fatr_list_struc list;
  // The -1 in place of an attribute number asks for the whole list, where gencad_f_attr asks for
  // one number.
  GEN_TRY(dml__fatr_get_f(owner, -1, f, &list));
  return gencad_write_attr_list(owner, list, "F", skip);
}

// The entry of an attribute number, asked of the job once per file.
static gencad_atr_struc &gencad_atr_entry(const char *name, int mask) {
  // The key is name and mask together, so one name asked with two masks has two entries. The pair
  // of -1 values marks both component sides as not asked yet.
  auto [it, added] = state.atr_nums.try_emplace({name, mask}, gencad_atr_struc{name, mask, -1, {-1, -1}});
  // The job is asked just when the entry is new. A failed lookup is stored as -1, so an unknown
  // name is not asked again either.
  if (added && dml__atr_num(state.stpid, name, mask, &it->second.num) != 0) it->second.num = -1;
  return it->second;
}

int gencad_atr_num(const char *name, int mask) { return gencad_atr_entry(name, mask).num; }

// A feature's value of a feature attribute by name, through the number
// asked once per file: *found 0 when the feature does not carry it.
static int gencad_f_attr(int lyr, int ind, const char *name, dml_fatr_struc *value, int *found) {
  *found = 0;
  int num = gencad_atr_num(name, DML_ATR_CLASS_FEATURE);
  // An attribute the job does not know cannot be on a feature, so this counts as "not found" and
  // not as an error.
  if (num < 0) return 0;
  dml_fatr_list_struc list;
  GEN_TRY(dml__fatr_get_f(lyr, num, ind, &list));
  if (list.num > 0) {
    *value = list.list[0];
    *found = 1;
  }
  return 0;
}

int gencad_is_test(int lyr, int ind, int *is_test) {
  dml_fatr_struc v{};
  // The presence of the attribute alone decides; its value in v is not looked at.
  return gencad_f_attr(lyr, ind, ".test_point", &v, is_test);
}

int gencad_f_text(int lyr, int ind, const char *name, std::string &text) {
  text.clear();
  dml_fatr_struc v{};
  int found = 0;
  GEN_TRY(gencad_f_attr(lyr, ind, name, &v, &found));
  const char *t = nullptr;
  // The value is an index that has to be turned into text. A failed or null lookup leaves text
  // empty and still reports success, so callers cannot tell it from a missing attribute.
  if (found && dml__fatr_ind2txt(lyr, v.ival, &t) == 0 && t) text = t;
  return 0;
}

int gencad_pad_usage(int lyr, int ind, int *usage) {
  dml_fatr_struc v{};
  int found = 0;
  // A feature without the attribute reports -1, which keeps it apart from a stored value of 0.
  GEN_TRY(gencad_f_attr(lyr, ind, ".pad_usage", &v, &found));
  *usage = found ? v.ival : -1;
  return 0;
}

// The entry is returned by reference so that a caller can keep it and pass it to
// gencad_comp_attr_value for many components, without a lookup by name each time. The value
// function also stores its per-side answer in it.
gencad_atr_struc &gencad_comp_atr(const char *name) { return gencad_atr_entry(name, 0x28000000); }

int gencad_comp_attr_text(const dml_eda_comp_struc *comp, const char *name, std::string &text) {
  return gencad_comp_attr_value(comp, gencad_comp_atr(name), text);
}

int gencad_comp_attr_value(const dml_eda_comp_struc *comp, gencad_atr_struc &entry, std::string &text) {
  text.clear();
  const int num = entry.num;
  if (num < 0) return 0;
  // Whether any component of the side carries the attribute, asked once per file.
  const int side = comp->side == 1 ? 1 : 0;
  int *any = &entry.any_comp[side];
  // The answer is kept per side: a 0 for side 0 ends later queries for that side at once, while
  // side 1 still holds -1 and is asked on its own. This spares a query per component for
  // attributes nobody uses.
  if (*any < 0) GEN_TRY(dml__eda_any_comp_attr_by_mode(state.edaid, side, DML_EDA_MODE_DEFAULT, num, any));
  if (!*any) return 0;
  dml_eda_attr_block_struc block;
  GEN_TRY(dml__eda_get_attr(state.edaid, comp->side, comp->num, num, &block));
  // Other components of the side may carry the attribute while this one does not; text then stays
  // empty.
  if (block.num < 1) return 0;
  int lyr = -1;
  GEN_TRY(dml__eda_get_lyr(state.edaid, comp->side, &lyr));
  dml_fatr_struc attr;
  attr.num = block.list[0].num;
  attr.ival = block.list[0].ival;
  // The value is formatted against the definitions of the side's layer, or of the step when that
  // layer id is negative.
  return gencad_attr_value_text(lyr >= 0 ? lyr : state.stpid, &attr, text);
}

int gencad_pkg_attr_text(int owner_kind, int pkg_num, const char *name, std::string &text) {
  text.clear();
  // Package and net names are looked up with mask -1, so their entries are separate from those of
  // gencad_comp_atr even for equal names.
  int num = gencad_atr_num(name, -1);
  if (num < 0) return 0;
  dml_eda_attr_block_struc block;
  GEN_TRY(dml__edanets_get_attr(state.edaid, owner_kind, pkg_num, num, &block));
  if (block.num < 1) return 0;
  int lyr = -1, f = -1;
  GEN_TRY(dml__edanets_find_attr_lyrid_and_nf(state.edaid, owner_kind, pkg_num, &lyr, &f));
  dml_fatr_struc attr;
  attr.num = block.list[0].num;
  attr.ival = block.list[0].ival;
  return gencad_attr_value_text(lyr >= 0 ? lyr : state.stpid, &attr, text);
}

// ---- EDA properties ------------------------------------------------------------------------
int gencad_write_properties(const dml_eda_prop_list_struc *props, int /*limit*/, const char * /*owner_name*/) {
  if (!props) return 0;
  const char *kind;
  switch (props->owner) {
  case 0: kind = "BOARD"; break;
  case DML_EDA_KIND_COMP: kind = "COMP"; break;
  case DML_EDA_KIND_PKG: kind = "PKG"; break;
  case DML_EDA_KIND_NET: kind = "NET"; break;
  default: return gen__log_internal("props->prop_type & 0", __FILE__, __LINE__, GENCAD_ERR_EDA);
  }
  for (int i = 0; i < props->num_props; i++) {
    const dml_eda_prop_struc &p = props->props[i];
    const char *name = nullptr;
    // The name is an index into the EDA data's name table. An index out of range leaves name null
    // and stops the whole list with an error, so properties after it are not written.
    if (p.name >= 0 && p.name < state.eda->num_prop_names)
      name = dml__eda_name(state.edaid, state.eda->prop_names[p.name]);
    if (!name) return gen__log_internal("property name & 0", __FILE__, __LINE__, GENCAD_ERR_EDA);
    // This name is held back for components, packages and nets, but the board's own property list
    // still writes it.
    if (props->owner != 0 && std::strcmp(name, "CAD_ORIG_NAME") == 0) continue;
    if (props->owner == DML_EDA_KIND_PKG && std::strcmp(name, "PKG_PIN_TYPE_OVERRIDE") == 0) continue;
    if (p.text) {
      // At most 132 bytes of the text are kept; strnlen also stops at an earlier terminator, so
      // short texts are taken whole.
      std::string value(p.text, strnlen(p.text, 132));
      GEN_TRY(gencad_write_user_attribute(kind, name, value.c_str()));
    }
    // Numeric values follow the text as lines of their own, with the position in hexadecimal: a
    // property W with 11 values gives W+0 to W+9 and then W+A.
    for (int k = 0; k < p.num_vals; k++) {
      char index[16];
      std::snprintf(index, sizeof index, "+%X", (unsigned)k);
      std::string numbered = std::string(name) + index;
      GEN_TRY(gencad_write_user_attribute(kind, numbered.c_str(), gencad_num(p.vals[k])));
    }
  }
  return 0;
}

// ---- padstacks and rotations ---------------------------------------------------------------
int gencad_get_padstack(int index, double *angle, int *mirror, int *flag) {
  // No padstack is a success that leaves angle, mirror and flag as they were, so a caller that
  // reads flag must set it beforehand.
  if (index < 0) return 0;
  if (!(index < state.eda->num_padstacks))
    return gen__log_internal("((padstack_ind) >= 0 && (padstack_ind) < (state.eda->stacks.pads.num))", __FILE__,
                             __LINE__, GENCAD_ERR_INTERNAL);
  const dml_padstack_struc &ps = state.eda->padstacks[index];
  // Angles that look the same are folded together in steps of rot_sym quarter turns: with rot_sym
  // 1, 270 becomes 0, and with rot_sym 2 it becomes 90. A rot_sym of 0 means no symmetry and would
  // also be an invalid divisor.
  if (ps.rot_sym > 0 && angle) *angle = std::fmod(*angle, ps.rot_sym * 90.0);
  // A padstack that looks the same mirrored needs no mirror, so equal shapes end up with equal
  // records.
  if (ps.mirror_sym && mirror) *mirror = 0;
  if (flag) *flag = ps.flip_sym;
  return 0;
}

int gencad_angle_trans(double angle, int mirror, mat_trans_struc *trans) {
  // Clears the members that are not set below, so the caller may pass an uninitialised struct.
  std::memset(trans, 0, sizeof *trans);
  GEN_TRY(mat__trans_set_angle(trans, angle));
  trans->mirror = mirror;
  return 0;
}

int gencad_mirror_text(double *angle, int mirror, const char **text) {
  *angle = mat__trans_rev_rot(*angle);
  // Just 0 and 1 are valid. The angle has already been reversed by this point, so it is changed
  // even when the mirror value is refused.
  if (mirror == 0) *text = "0";
  else if (mirror == 1) *text = "MIRRORY";
  else return gen__log_internal("mirror & 0", __FILE__, __LINE__, GENCAD_ERR_EDA);
  return 0;
}

const char *gencad_flip_text(int flag) { return flag ? "FLIP" : "0"; }

int gencad_feature_rotation(const dml_feat_struc *f, const dml_eda_subnet_struc *subnet, double *angle,
                            const char **mirror_text) {
  // The work is done on a copy, so the caller's angle changes just when every step has succeeded.
  double a = 0;
  GEN_TRY(dml__f_get_rotation_degrees(f, &a));
  int mirror = f->flags.mirror;
  if (subnet && (subnet->type == EDA_SUBNET_TOEPRINT || subnet->type == EDA_SUBNET_VIA)) {
    // The subnet's rotation counts quarter turns. A feature at 90 degrees with a rotation of 1
    // gives 180, which a padstack with rot_sym 2 then folds to 0.
    a += subnet->rotation * 90;
    // Two mirrors cancel out, so a mirrored feature in a mirrored subnet is written as not
    // mirrored.
    mirror ^= subnet->mirror ? 1 : 0;
    // Symmetry is applied to the summed rotation and the combined mirror, and before
    // gencad_mirror_text reverses the direction; folding just one part would leave equal pads with
    // different angles.
    GEN_TRY(gencad_get_padstack(subnet->padstack, &a, &mirror, nullptr));
  }
  GEN_TRY(gencad_mirror_text(&a, mirror, mirror_text));
  *angle = a;
  return 0;
}

} // namespace gencad
