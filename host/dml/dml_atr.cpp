// Attribute definitions of a job: the system attributes defined at job
// creation, user definitions, class masks, value conversion and texts.
// The values that entities carry are in dml_etr.cpp.
#include <cmath>
#include <cstring>
#include <memory>

#include "dml/dml_int.h"
#include "gen/gen.h"

// Keeps a table of attribute definitions for each job and turns attribute values to and from text.
// Callers pass an entity, which is resolved to its job and then to that job's record; an attribute
// number is a position in the record's live list. A new job gets the system definitions first, and
// later calls define, change or delete entries on top of them. Edits set the job's "changed"
// scalar. Saving writes the live and deleted lists with their positions, and loading rebuilds them
// in the same order, so numbers survive a round trip.
extern "C" const char *const atr_types[5] = {"boolean", "text", "option", "int", "float"};

namespace {
// A definition with the storage its pointers point into.
struct atr_def {
  // The part handed out to callers. Its options and options_del pointers refer to the vectors
  // below, so a plain copy of it still points into the storage of its source.
  atr_elem e{};
  std::vector<std::string> opt_names;
  std::vector<char *> opt_ptrs;
  // One flag per option name, at the same index; nonzero marks the option as deleted.
  std::vector<int> opt_del;
  // Points e at this object's own vectors. It must run after every change of opt_names and after
  // every copy, since growth or copying moves the strings. Flags already in opt_del are kept and
  // only new entries become 0, so code that replaces the options clears or rewrites the flags
  // itself. With no options the pointers are null and the count is 0.
  void fix() {
    opt_ptrs.clear();
    for (auto &s : opt_names) opt_ptrs.push_back(s.data());
    opt_del.resize(opt_names.size(), 0);
    e.options = opt_ptrs.empty() ? nullptr : opt_ptrs.data();
    e.options_del = opt_del.empty() ? nullptr : opt_del.data();
    e.num_options = static_cast<int>(opt_names.size());
  }
};
// Attribute numbers are indexes into live; deleted has its own numbering from 0. Definitions are
// held by pointer, so an atr_elem address given to a caller stays put when a list grows or an
// entry moves from live to deleted.
struct atr_rec {
  std::vector<std::shared_ptr<atr_def>> live;
  std::vector<std::shared_ptr<atr_def>> deleted;
  int force_lib = 0;
  atr_rec() = default;
  // Copies the definitions themselves, not just the shared pointers, so that editing one record
  // does not change the other. Each copy needs fix() because its e still points into the options
  // of the source.
  atr_rec(const atr_rec &o) : force_lib(o.force_lib) {
    for (auto &d : o.live) { live.push_back(std::make_shared<atr_def>(*d)); live.back()->fix(); }
    for (auto &d : o.deleted) { deleted.push_back(std::make_shared<atr_def>(*d)); deleted.back()->fix(); }
  }
};
// Records are looked up by the atrid of the job, not by the job id.
dml_payload<atr_rec> atr_slot("atr");

// A mask has one bit per entity type, 1 << type, and further bits for the classes such as feature
// and component. An attribute applies where its mask shares a bit with the mask asked for.
constexpr int ENT_MASK = (1 << DML_ENT_TYPE_JOB) | (1 << DML_ENT_TYPE_STP) | (1 << DML_ENT_TYPE_SYM) |
                         (1 << DML_ENT_TYPE_LYR) | (1 << DML_ENT_TYPE_WHL) | (1 << DML_ENT_TYPE_MATRIX);
constexpr int JOB = 1 << DML_ENT_TYPE_JOB, STP = 1 << DML_ENT_TYPE_STP, SYM = 1 << DML_ENT_TYPE_SYM,
              LYR = 1 << DML_ENT_TYPE_LYR, FEAT = DML_ATR_CLASS_FEATURE, COMP = DML_ATR_CLASS_COMP;

// The system attributes every job has from its creation.
struct sys_atr {
  const char *name;
  int type;
  int mask;
  const char *options;    // option names separated by ';'
  int units;              // float units
  const char *prompt;
};
// The order here sets the attribute numbers of a new job: .comment is 0, .inp_file is 1. The order
// within an option list sets the option values in the same way, so "top;bottom;both" gives 0, 1
// and 2. Inserting or reordering entries therefore changes numbers.
const sys_atr system_atrs[] = {
    {".comment", DML_ATR_TEXT, ENT_MASK, nullptr, 0, "Comment"},
    {".inp_file", DML_ATR_TEXT, LYR, nullptr, 0, "Input file"},
    {".out_name", DML_ATR_TEXT, STP, nullptr, 0, "Output name"},
    {".board_thickness", DML_ATR_FLOAT, JOB, nullptr, DML_ATR_UNITS_INCH, "Board thickness"},
    {".et_adjacency", DML_ATR_FLOAT, LYR, nullptr, DML_ATR_UNITS_MIL, "Adjacency"},
    {".image_dx", DML_ATR_FLOAT, SYM, nullptr, DML_ATR_UNITS_INCH, "Image dx"},
    {".image_dy", DML_ATR_FLOAT, SYM, nullptr, DML_ATR_UNITS_INCH, "Image dy"},
    // Option 1 is the right side and 2 the left, as the NC readers set them
    // (the TruDrill word set numbers G41 1 and G42 2 of its own).
    {".comp", DML_ATR_OPTION, FEAT, "none;right;left", 0, "Compensation"},
    {".rout_chain", DML_ATR_INT, FEAT, nullptr, 0, "Rout chain"},
    {".feed", DML_ATR_INT, FEAT, nullptr, 0, "Feed"},
    {".speed", DML_ATR_INT, FEAT, nullptr, 0, "Speed"},
    {".drill", DML_ATR_OPTION, FEAT, "plated;non_plated;via", 0, "Drill"},
    {".pattern_fill", DML_ATR_BOOLEAN, FEAT, nullptr, 0, "Pattern fill"},
    {".smd", DML_ATR_BOOLEAN, FEAT, nullptr, 0, "SMD"},
    {".geometry", DML_ATR_TEXT, FEAT, nullptr, 0, "Geometry"},
    {".pad_usage", DML_ATR_OPTION, FEAT, "toeprint;via;g_fiducial;l_fiducial;tooling_hole", 0, "Pad usage"},
    {".nomenclature", DML_ATR_BOOLEAN, FEAT, nullptr, 0, "Nomenclature"},
    {".string", DML_ATR_TEXT, FEAT, nullptr, 0, "String"},
    {".test_point", DML_ATR_BOOLEAN, FEAT, nullptr, 0, "Test point"},
    {".board_mark", DML_ATR_TEXT, FEAT, nullptr, 0, "Board mark"},
    {".artwork", DML_ATR_TEXT, FEAT, nullptr, 0, "Artwork"},
    {".fiducial_name", DML_ATR_TEXT, FEAT, nullptr, 0, "Fiducial name"},
    {".fiducial_rdlist", DML_ATR_TEXT, FEAT, nullptr, 0, "Fiducial reference designators"},
    {".drc_route_keepin", DML_ATR_BOOLEAN, FEAT, nullptr, 0, "Route keep-in"},
    {".drc_route_keepout", DML_ATR_BOOLEAN, FEAT, nullptr, 0, "Route keep-out"},
    {".drc_via_keepout", DML_ATR_BOOLEAN, FEAT, nullptr, 0, "Via keep-out"},
    {".drc_comp_keepin", DML_ATR_BOOLEAN, FEAT, nullptr, 0, "Component keep-in"},
    {".drc_comp_keepout", DML_ATR_BOOLEAN, FEAT, nullptr, 0, "Component keep-out"},
    {".drc_comp_height", DML_ATR_BOOLEAN, FEAT, nullptr, 0, "Component height area"},
    {".drc_max_height", DML_ATR_FLOAT, FEAT, nullptr, DML_ATR_UNITS_INCH, "Maximum height"},
    {".drc_min_height", DML_ATR_FLOAT, FEAT, nullptr, DML_ATR_UNITS_INCH, "Minimum height"},
    {".drc_assembly_lyrs", DML_ATR_OPTION, FEAT, "top;bottom;both", 0, "Assembly layers"},
    {".drc_etch_lyrs_all", DML_ATR_BOOLEAN, FEAT, nullptr, 0, "All etch layers"},
    {".drc_etch_lyrs_bit", DML_ATR_TEXT, FEAT, nullptr, 0, "Etch layers"},
    {".drc_route_keepin_lyr", DML_ATR_TEXT, JOB, nullptr, 0, "Route keep-in layer"},
    {".drc_route_keepout_lyr", DML_ATR_TEXT, JOB, nullptr, 0, "Route keep-out layer"},
    {".drc_via_keepout_lyr", DML_ATR_TEXT, JOB, nullptr, 0, "Via keep-out layer"},
    {".drc_comp_keepin_lyr", DML_ATR_TEXT, JOB, nullptr, 0, "Component keep-in layer"},
    {".drc_comp_keepout_lyr", DML_ATR_TEXT, JOB, nullptr, 0, "Component keep-out layer"},
    {".drc_comp_height_lyr", DML_ATR_TEXT, JOB, nullptr, 0, "Component height layer"},
    {".smt_direction_top", DML_ATR_TEXT, JOB, nullptr, 0, "SMT direction top"},
    {".smt_direction_bottom", DML_ATR_TEXT, JOB, nullptr, 0, "SMT direction bottom"},
    {".gencad_device_type", DML_ATR_TEXT, JOB, nullptr, 0, "GenCAD device type"},
    {".gencad_device_style", DML_ATR_TEXT, JOB, nullptr, 0, "GenCAD device style"},
    {".gencad_device_value", DML_ATR_TEXT, JOB, nullptr, 0, "GenCAD device value"},
    {".gencad_device_ptol", DML_ATR_TEXT, JOB, nullptr, 0, "GenCAD device plus tolerance"},
    {".gencad_device_ntol", DML_ATR_TEXT, JOB, nullptr, 0, "GenCAD device minus tolerance"},
    {".comp_height", DML_ATR_FLOAT, COMP | FEAT, nullptr, DML_ATR_UNITS_INCH, "Component height"},
    {".comp_mount_type", DML_ATR_OPTION, COMP | FEAT, "other;smt;thmt;pressfit", 0, "Mount type"},
    {".comp_type", DML_ATR_OPTION, COMP | FEAT,
     "other;resistor;capacitor;inductor;diode;transistor;ic;connector;switch;crystal;fuse;led;relay;test_point",
     0, "Component type"},
    {".comp_type2", DML_ATR_OPTION, COMP | FEAT,
     "other;resistor;capacitor;inductor;diode;transistor;ic;connector;switch;crystal;fuse;led;relay;test_point",
     0, "Component type 2"},
    {".comp_weight", DML_ATR_FLOAT, COMP | FEAT, nullptr, DML_ATR_UNITS_INCH, "Component weight"},
    {".color", DML_ATR_TEXT, COMP | FEAT, nullptr, 0, "Colour"},
    {".no_pop", DML_ATR_BOOLEAN, COMP | FEAT, nullptr, 0, "Not populated"},
    {".mechanical", DML_ATR_BOOLEAN, COMP | FEAT, nullptr, 0, "Mechanical"},
    {".device_type", DML_ATR_TEXT, COMP | FEAT, nullptr, 0, "Device type"},
    {".device_style", DML_ATR_TEXT, COMP | FEAT, nullptr, 0, "Device style"},
    {".device_value", DML_ATR_TEXT, COMP | FEAT, nullptr, 0, "Device value"},
    {".device_value_ptol", DML_ATR_FLOAT, COMP | FEAT, nullptr, DML_ATR_UNITS_INCH, "Value plus tolerance"},
    {".device_value_ntol", DML_ATR_FLOAT, COMP | FEAT, nullptr, DML_ATR_UNITS_INCH, "Value minus tolerance"},
};

// Accepts any entity that dml_ent_job can resolve to a job. Returns nullptr when there is no job
// or its atrid is not a valid id. With create false the record is only looked up, and the caller
// must handle its absence.
atr_rec *rec_of(int entity, bool create = true) {
  dml_job_rec *j = dml_job(dml_ent_job(entity));
  if (!j || !dml_id_ok(j->atrid)) return nullptr;
  return create ? atr_slot.get(j->atrid) : atr_slot.find(j->atrid);
}

// Cuts a list at ';' and drops empty pieces, so "a;;b" gives two names. A null pointer gives an
// empty list, which is what system attributes without options pass in.
std::vector<std::string> split(const char *s) {
  std::vector<std::string> v;
  if (!s) return v;
  std::string cur;
  for (const char *p = s;; p++) {
    // The terminator is treated as a separator too, so the last name is stored before the loop
    // ends.
    if (*p == ';' || *p == '\0') {
      if (!cur.empty()) v.push_back(cur);
      cur.clear();
      if (!*p) break;
    } else {
      cur += *p;
    }
  }
  return v;
}

// Converts a length to inches: 25.4 mm, 1000 mil and 25400 micron each give 1. Any other unit code
// returns the value unchanged.
double to_inch(double v, int units) {
  switch (units) {
    case DML_ATR_UNITS_MM: return v / 25.4;
    case DML_ATR_UNITS_MIL: return v / 1000.0;
    case DML_ATR_UNITS_MICRON: return v / 25400.0;
    default: return v;
  }
}

// Compares without regard to case and needs the whole word, so "YES" gives 1 and "y" is refused.
// On failure *v is left as it was.
bool parse_bool(const char *t, int *v) {
  static const char *const yes[] = {"yes", "true", "1", "on"};
  static const char *const no[] = {"no", "false", "0", "off"};
  for (const char *y : yes)
    if (strcasecmp(t, y) == 0) { *v = 1; return true; }
  for (const char *n : no)
    if (strcasecmp(t, n) == 0) { *v = 0; return true; }
  return false;
}
} // namespace

// Returns nullptr for a number out of range or a job with no record. The result belongs to the
// record and must not be freed.
const atr_elem *dml_atr_def(int job, int number) {
  atr_rec *r = rec_of(job, false);
  if (!r || number < 0 || number >= static_cast<int>(r->live.size())) return nullptr;
  return &r->live[number]->e;
}

// Matches the exact spelling and ignores the class mask, unlike dml__atr_num. Returns -1 when
// nothing matches, so callers must test for that and not for 0, which is a valid number.
int dml_atr_find(int job, const char *name) {
  atr_rec *r = rec_of(job, false);
  if (!r || !name) return -1;
  for (size_t i = 0; i < r->live.size(); i++)
    if (std::strcmp(r->live[i]->e.name, name) == 0) return static_cast<int>(i);
  return -1;
}

int dml_atr_count(int job) {
  atr_rec *r = rec_of(job, false);
  return r ? static_cast<int>(r->live.size()) : 0;
}

// Appends without looking for existing entries, so it must run once, on an empty record; that also
// makes the numbers equal the table positions.
void dml_atr_on_new_job(int /*job*/, int atrid) {
  atr_rec *r = atr_slot.get(atrid);
  for (const auto &s : system_atrs) {
    auto d = std::make_shared<atr_def>();
    d->e.type = s.type;
    std::snprintf(d->e.name, sizeof d->e.name, "%s", s.name);
    std::snprintf(d->e.prompt, sizeof d->e.prompt, "%s", s.prompt);
    std::snprintf(d->e.group, sizeof d->e.group, "%s", "system");
    d->e.ent_mask = s.mask;
    d->e.units = s.units;
    // The limits are as wide as the types allow or nearly so, because dml__atr_str2val checks each
    // value against them and zeroed limits would turn down almost every number.
    d->e.max_len = DML_ATR_STR_LEN;
    d->e.min_int = INT32_MIN;
    d->e.max_int = INT32_MAX;
    d->e.min_flt = -1e30;
    d->e.max_flt = 1e30;
    d->opt_names = split(s.options);
    d->fix();
    r->live.push_back(d);
  }
}

extern "C" {

// Finds a number by name among the attributes whose mask overlaps class_mask. A name that exists
// only for other classes counts as not defined: .feed asked for with a layer mask fails. A
// class_mask of 0 matches nothing.
int dml__atr_num(int entity, const char *name, int class_mask, int *number) {
  if (number) *number = -1;
  if (!dml_id_ok(entity)) return DML_ERR_ID;
  if (!name || !number) return DML_ERR_ARG;
  atr_rec *r = rec_of(entity);
  if (!r) return DML_ERR_ID;
  // The name as written first, else the same name in another case.
  for (int exact = 1; exact >= 0; exact--)
    for (size_t i = 0; i < r->live.size(); i++)
      if ((exact ? std::strcmp(r->live[i]->e.name, name) : strcasecmp(r->live[i]->e.name, name)) == 0 &&
          (r->live[i]->e.ent_mask & class_mask)) {
        *number = static_cast<int>(i);
        return 0;
      }
  return dml_fail(DML_ATR_ERR_NOT_DEFINED, "attribute %s is not defined", name);
}

// Hands out a pointer into the job's record, which the caller must not free. A later
// dml__atr_change shows through it, since changes are made in place. On failure *def is null.
int dml__atr_num2attr(int entity, int number, const atr_elem **def) {
  if (!def) return DML_ERR_ARG;
  *def = nullptr;
  atr_rec *r = rec_of(entity);
  if (!r) return DML_ERR_ID;
  if (number < 0 || number >= static_cast<int>(r->live.size())) return DML_ATR_ERR_NOT_DEFINED;
  *def = &r->live[number]->e;
  return 0;
}

// The number here counts in the deleted list, in order of deletion, and is unrelated to the number
// the attribute had while live.
int dml__atr_num2attr_del(int entity, int number, const atr_elem **def) {
  if (!def) return DML_ERR_ARG;
  *def = nullptr;
  atr_rec *r = rec_of(entity);
  if (!r) return DML_ERR_ID;
  if (number < 0 || number >= static_cast<int>(r->deleted.size())) return DML_ATR_ERR_NOT_DEFINED;
  *def = &r->deleted[number]->e;
  return 0;
}

// The result is a count, not an upper bound for numbers. In a new job the layer mask matches
// .comment, .inp_file and .et_adjacency, so the count is 3 while their numbers are 0, 1 and 4.
int dml__atr_get_num(int entity, int /*mode*/, int class_mask, int *count) {
  if (!count) return DML_ERR_ARG;
  *count = 0;
  atr_rec *r = rec_of(entity);
  if (!r) return DML_ERR_ID;
  for (auto &d : r->live) *count += (d->e.ent_mask & class_mask) != 0;
  return 0;
}

int dml__atr_get_num_del(int entity, int class_mask, int *count) {
  if (!count) return DML_ERR_ARG;
  *count = 0;
  atr_rec *r = rec_of(entity);
  if (!r) return DML_ERR_ID;
  for (auto &d : r->deleted) *count += (d->e.ent_mask & class_mask) != 0;
  return 0;
}

int dml__atr_get_force_lib(int entity, int *flag) {
  if (!flag) return DML_ERR_ARG;
  *flag = 0;
  atr_rec *r = rec_of(entity);
  if (!r) return DML_ERR_ID;
  *flag = r->force_lib;
  return 0;
}

// Stores any nonzero flag as 1.
int dml__atr_set_force_lib(int entity, int flag) {
  atr_rec *r = rec_of(entity);
  if (!r) return DML_ERR_ID;
  r->force_lib = flag ? 1 : 0;
  dml_scalar_set(dml_ent_job(entity), "changed", 1);
  return 0;
}

// Decides by the built-in table alone, with exact spelling; the group text "system" in a
// definition plays no part.
int dml__atr_is_system(const char *name, int *is_system) {
  if (!name || !is_system) return DML_ERR_ARG;
  *is_system = 0;
  for (const auto &s : system_atrs)
    if (std::strcmp(s.name, name) == 0) *is_system = 1;
  return 0;
}

// Writes names joined by ';', entity types first in the order of their numbers, then the classes.
// The buffer must hold DML_ATR_STR_LEN + 1 characters, and a longer list is cut to fit.
int dml__atr_mask_int2str(int mask, char *text) {
  if (!text) return DML_ERR_ARG;
  std::string s;
  auto add = [&](const char *n) { if (!s.empty()) s += ";"; s += n; };
  // Types whose table name starts with "type_" are left out of the text even when their bit is
  // set.
  for (int t = 0; t < 27; t++)
    if ((mask & (1 << t)) && std::strncmp(ent_types[t], "type_", 5) != 0) add(ent_types[t]);
  if (mask & DML_ATR_CLASS_PKG) add("package");
  if (mask & DML_ATR_CLASS_NET) add("net");
  if (mask & DML_ATR_CLASS_COMP) add("component");
  if (mask & DML_ATR_CLASS_FEATURE) add("feature");
  std::snprintf(text, DML_ATR_STR_LEN + 1, "%s", s.c_str());
  return 0;
}

// Writes the default value as text. The buffer must hold DML_ATR_STR_LEN + 1 characters for text
// and option types.
int dml__atr_def_str(const atr_elem *def, int units, char *text) {
  if (!def || !text) return DML_ERR_ARG;
  text[0] = '\0';
  switch (def->type) {
    case DML_ATR_BOOLEAN: std::strcpy(text, def->def_int ? "yes" : "no"); break;
    case DML_ATR_TEXT: std::snprintf(text, DML_ATR_STR_LEN + 1, "%s", def->def_text); break;
    case DML_ATR_OPTION:
      // An option default outside the list leaves the text empty and still returns 0.
      if (def->def_int >= 0 && def->def_int < def->num_options && def->options)
        std::snprintf(text, DML_ATR_STR_LEN + 1, "%s", def->options[def->def_int]);
      break;
    case DML_ATR_INT: std::snprintf(text, 32, "%d", def->def_int); break;
    case DML_ATR_FLOAT: {
      // The default is stored in the definition's own units, so it goes through inches first. A
      // default of 50 mil becomes 0.05 inch, and units 1 then prints 1.27 in millimetres.
      double inch = to_inch(def->def_flt, def->units);
      std::snprintf(text, 32, "%g", units == 1 ? inch * 25.4 : inch);
      break;
    }
    default: return DML_ATR_ERR_INTERNAL;
  }
  return 0;
}

// Checks the text against the type and limits of the definition. The result is built in a local
// and copied to *value only on success, so a refused text leaves the caller's value alone. A text
// attribute allocates memory that the caller must release with dml__atr_val_free.
int dml__atr_str2val(int entity, int number, const char *text, dml_atr_val_struc *value) {
  if (!text || !value) return DML_ERR_ARG;
  const atr_elem *d = nullptr;
  if (int s = dml__atr_num2attr(entity, number, &d)) return s;
  dml_atr_val_struc v{};
  v.num = number;
  switch (d->type) {
    case DML_ATR_BOOLEAN:
      if (!parse_bool(text, &v.val.i)) return DML_ATR_ERR_VALUE;
      break;
    case DML_ATR_OPTION: {
      int found = -1;
      // Deleted options cannot be chosen any more, though they keep their index so that the others
      // do not shift. Names are compared without regard to case.
      for (int i = 0; i < d->num_options; i++)
        if (strcasecmp(d->options[i], text) == 0 && !d->options_del[i]) found = i;
      if (found < 0) return DML_ATR_ERR_VALUE;
      v.val.i = found;
      break;
    }
    case DML_ATR_INT: {
      char *end = nullptr;
      long l = std::strtol(text, &end, 10);
      while (end && *end == ' ') end++;
      // Whatever follows the number, apart from spaces, makes the text invalid: "12 " gives 12 and
      // "12x" is refused.
      if (end == text || (end && *end) || l < d->min_int || l > d->max_int) return DML_ATR_ERR_VALUE;
      v.val.i = static_cast<int>(l);
      break;
    }
    case DML_ATR_FLOAT: {
      char *end = nullptr;
      double f = std::strtod(text, &end);
      while (end && *end == ' ') end++;
      // strtod also reads "inf" and "nan". The finite test is needed for the latter, because both
      // range comparisons are false for a NaN.
      if (end == text || (end && *end) || !std::isfinite(f) || f < d->min_flt || f > d->max_flt)
        return DML_ATR_ERR_VALUE;
      v.val.f = static_cast<float>(f);
      break;
    }
    case DML_ATR_TEXT: {
      size_t n = std::strlen(text);
      // A max_len of 0 or less sets no limit of its own, leaving only DML_ATR_STR_LEN. Lengths are
      // in bytes, without the terminator.
      if (n > DML_ATR_STR_LEN || (d->max_len > 0 && static_cast<int>(n) > d->max_len) ||
          static_cast<int>(n) < d->min_len)
        return DML_ATR_ERR_VALUE;
      // Taken from gen__mem_malloc because dml__atr_val_free gives it back with gen__mem_free.
      v.text = static_cast<char *>(gen__mem_malloc(n + 1, 1, __FILE__, __LINE__));
      if (!v.text) return DML_ATR_ERR_INTERNAL;
      std::memcpy(v.text, text, n + 1);
      break;
    }
    default: return DML_ATR_ERR_INTERNAL;
  }
  *value = v;
  return 0;
}

// Can be called for a value of any type, since dml__atr_str2val leaves text null for all but text
// attributes. Clearing the pointer means a second call has nothing to free.
int dml__atr_val_free(int, dml_atr_val_struc *value) {
  if (!value) return DML_ERR_ARG;
  if (value->text) gen__mem_free(value->text, 1, __FILE__, __LINE__);
  value->text = nullptr;
  return 0;
}

// Deleted options are still named here, so a value chosen before the deletion can be shown. The
// buffer must hold DML_NAME_LEN + 1 characters.
int dml__atr_opt2str(int entity, int number, int option, char *text) {
  if (!text) return DML_ERR_ARG;
  text[0] = '\0';
  const atr_elem *d = nullptr;
  if (int s = dml__atr_num2attr(entity, number, &d)) return s;
  if (d->type != DML_ATR_OPTION) return DML_ATR_ERR_TYPE;
  if (option < 0 || option >= d->num_options) return DML_ERR_ARG;
  std::snprintf(text, DML_NAME_LEN + 1, "%s", d->options[option]);
  return 0;
}

// Falls back to the name when the attribute is unknown or has an empty prompt, so an unknown name
// is not an error. The result then is the caller's own pointer, otherwise one into the definition;
// neither is to be freed.
int dml__atr_get_prompt(int entity, const char *name, const char **prompt) {
  if (!name || !prompt) return DML_ERR_ARG;
  *prompt = name;
  int n = dml_atr_find(dml_ent_job(entity), name);
  if (n >= 0) {
    const atr_elem *d = dml_atr_def(dml_ent_job(entity), n);
    if (d->prompt[0]) *prompt = d->prompt;
  }
  return 0;
}

int dml__atr_comp_type_num(int entity, int class_mask, int *number) {
  return dml__atr_num(entity, ".comp_type", class_mask, number);
}

int dml__atr_get_comp_attr(int entity, char *name, int *other) {
  if (!name) return DML_ERR_ARG;
  if (other) *other = 0;
  return dml_id_ok(entity) ? 0 : DML_ERR_ID;
}

int dml__atr_set_attr_flags(int) { return 0; }

// Adds a definition at the end of the live list, so its number is the old list size and existing
// numbers stay. Everything is checked before the list is touched, and a failure leaves the job as
// it was with *number at -1.
int dml__atr_define(int entity, const atr_elem *def, int *number) {
  if (number) *number = -1;
  if (!def) return DML_ERR_ARG;
  atr_rec *r = rec_of(entity);
  if (!r) return DML_ERR_ID;
  if (!def->name[0] || std::strlen(def->name) > DML_NAME_LEN) return DML_ERR_NAME;
  if (def->type < DML_ATR_BOOLEAN || def->type > DML_ATR_FLOAT || !def->ent_mask) return DML_ERR_ARG;
  // Only the exact spelling counts as a duplicate, so names that differ in case can stand side by
  // side.
  if (dml_atr_find(dml_ent_job(entity), def->name) >= 0) return DML_ERR_EXISTS;
  auto d = std::make_shared<atr_def>();
  // This copies the caller's option pointers as well; the names are then copied and fix() replaces
  // those pointers, so the caller may release its own arrays afterwards.
  d->e = *def;
  d->e.changed = 0;
  d->opt_names.clear();
  for (int i = 0; i < def->num_options; i++) {
    if (!def->options || !def->options[i]) return DML_ERR_ARG;
    d->opt_names.push_back(def->options[i]);
  }
  d->fix();
  // The flags come after fix(), which gives opt_del its size.
  for (int i = 0; i < def->num_options; i++) d->opt_del[i] = def->options_del ? def->options_del[i] : 0;
  r->live.push_back(d);
  if (number) *number = static_cast<int>(r->live.size()) - 1;
  dml_scalar_set(dml_ent_job(entity), "changed", 1);
  return 0;
}

// Replaces everything but the name, keeping the number. All checks come before the first write, so
// a refused change leaves the definition intact.
int dml__atr_change(int entity, int number, const atr_elem *def) {
  if (!def) return DML_ERR_ARG;
  atr_rec *r = rec_of(entity);
  if (!r) return DML_ERR_ID;
  if (number < 0 || number >= static_cast<int>(r->live.size())) return DML_ATR_ERR_NOT_DEFINED;
  if (def->type < DML_ATR_BOOLEAN || def->type > DML_ATR_FLOAT || !def->ent_mask) return DML_ERR_ARG;
  for (int i = 0; i < def->num_options; i++)
    if (!def->options || !def->options[i]) return DML_ERR_ARG;
  atr_def &d = *r->live[number];
  // The bits add up over successive changes: 1 for the type, 2 for the mask, 4 for the options,
  // and 8 set on deletion. A type change followed by an option change leaves 5.
  unsigned char changed = d.e.changed;
  if (def->type != d.e.type) changed |= 1;
  if (def->ent_mask != d.e.ent_mask) changed |= 2;
  bool options_differ = def->num_options != d.e.num_options;
  // Runs only when the counts are equal, which keeps i inside opt_names and opt_del. A change of a
  // deletion flag alone also counts as a difference.
  for (int i = 0; !options_differ && i < def->num_options; i++)
    options_differ = d.opt_names[i] != def->options[i] || (def->options_del ? def->options_del[i] : 0) != d.opt_del[i];
  if (options_differ) changed |= 4;
  char name[DML_NAME_LEN + 1];
  std::memcpy(name, d.e.name, sizeof name);
  d.e = *def;
  std::memcpy(d.e.name, name, sizeof name);   // the name stays
  d.e.changed = changed;
  d.opt_names.clear();
  for (int i = 0; i < def->num_options; i++) d.opt_names.push_back(def->options[i]);
  // Without this, fix() would keep the flags of the old options; cleared, they all restart at 0
  // before the new ones are written.
  d.opt_del.clear();
  d.fix();
  for (int i = 0; i < def->num_options; i++) d.opt_del[i] = def->options_del ? def->options_del[i] : 0;
  dml_scalar_set(dml_ent_job(entity), "changed", 1);
  return 0;
}

// Moves the definition to the deleted list instead of destroying it. Later live entries move down
// by one: after deleting number 80, the former 81 is 80.
int dml__atr_delete(int entity, int number) {
  atr_rec *r = rec_of(entity);
  if (!r) return DML_ERR_ID;
  if (number < 0 || number >= static_cast<int>(r->live.size())) return DML_ATR_ERR_NOT_DEFINED;
  int is_sys = 0;
  dml__atr_is_system(r->live[number]->e.name, &is_sys);
  if (is_sys) return dml_fail(DML_ERR_ARG, "system attributes cannot be deleted");
  // A second owner is taken first, since the erase drops the one in the list.
  auto d = r->live[number];
  d->e.changed |= 8;
  r->live.erase(r->live.begin() + number);
  r->deleted.push_back(d);
  dml_scalar_set(dml_ent_job(entity), "changed", 1);
  return 0;
}

} // extern "C"

// ---- persistence of the definitions -------------------------------------------------
#include "dml/dml_sql.h"

namespace {
// Writes one row per definition, live ones with del 0 and deleted ones with del 1. The tables are
// created even if the job has no record, because atr_load selects from both. They must not exist
// beforehand, as a plain CREATE TABLE fails then.
int atr_save(sqlite3 *db, int job) {
  if (int s = dml_sql::exec(db,
                   "CREATE TABLE atr_def(ent INTEGER, del INTEGER, idx INTEGER, type INTEGER, name TEXT,"
                   " prompt TEXT, grp TEXT, changed INTEGER, mask INTEGER, min_len INTEGER, max_len INTEGER,"
                   " min_int INTEGER, max_int INTEGER, min_flt REAL, max_flt REAL, units INTEGER, flags INTEGER,"
                   " def_int INTEGER, def_flt REAL, def_text TEXT, options TEXT, options_del TEXT);"
                   "CREATE TABLE atr_job(ent INTEGER, force_lib INTEGER);"))
    return s;
  dml_job_rec *j = dml_job(job);
  atr_rec *r = j ? atr_slot.find(j->atrid) : nullptr;
  if (!r) return 0;
  // The 22 placeholders follow the column order of the CREATE TABLE above; a new column needs
  // changes there, here, in the bind numbers and in atr_load.
  dml_sql::stmt st(db, "INSERT INTO atr_def VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  int status = st.status();
  for (int del = 0; del < 2; del++) {
    const auto &v = del ? r->deleted : r->live;
    // The first failing row ends both loops through status, and its code is returned.
    for (size_t i = 0; i < v.size() && !status; i++) {
      const atr_def &d = *v[i];
      std::string opts, dels;
      for (size_t k = 0; k < d.opt_names.size(); k++) {
        // Names and flags are joined in step, so none;right;left with the second deleted is saved
        // as "none;right;left" and "0;1;0".
        if (k) { opts += ";"; dels += ";"; }
        opts += d.opt_names[k];
        dels += d.opt_del[k] ? "1" : "0";
      }
      // The row carries a persistence key in place of the raw atrid; atr_load turns it back into a
      // record id through row_ids.
      st.bind(1, dml_persist_key(j->atrid));
      st.bind(2, del);
      st.bind(3, static_cast<int>(i));
      st.bind(4, static_cast<int>(d.e.type));
      st.bind_text(5, d.e.name);
      st.bind_text(6, d.e.prompt);
      st.bind_text(7, d.e.group);
      st.bind(8, static_cast<int>(d.e.changed));
      st.bind(9, static_cast<int>(d.e.ent_mask));
      st.bind(10, static_cast<int>(d.e.min_len));
      st.bind(11, static_cast<int>(d.e.max_len));
      st.bind(12, static_cast<int>(d.e.min_int));
      st.bind(13, static_cast<int>(d.e.max_int));
      st.bind(14, static_cast<double>(d.e.min_flt));
      st.bind(15, static_cast<double>(d.e.max_flt));
      st.bind(16, static_cast<int>(d.e.units));
      st.bind(17, static_cast<int>(d.e.flags));
      st.bind(18, static_cast<int>(d.e.def_int));
      st.bind(19, static_cast<double>(d.e.def_flt));
      st.bind_text(20, d.e.def_text);
      st.bind_text(21, opts.c_str());
      st.bind_text(22, dels.c_str());
      status = st.done();
    }
  }
  if (status) return status;
  char sql[128];
  std::snprintf(sql, sizeof sql, "INSERT INTO atr_job VALUES(%lld,%d)", dml_persist_key(j->atrid), r->force_lib);
  return dml_sql::exec(db, sql);
}

// Rebuilds the lists by appending, so the ORDER BY is what gives every definition its old number
// back.
int atr_load(sqlite3 *db, int /*job*/) {
  dml_sql::stmt st(db,
                       "SELECT ent, del, type, name, prompt, grp, changed, mask, min_len, max_len, min_int,"
                       " max_int, min_flt, max_flt, units, flags, def_int, def_flt, def_text, options, options_del"
                       ", idx FROM atr_def ORDER BY ent, del, idx");
  dml_sql::row_ids defs("atr_def", DML_ENT_TYPE_ATTRIBUTES), jobs("atr_job", DML_ENT_TYPE_ATTRIBUTES);
  auto text_col = [](const dml_sql::stmt &q, int i) { return q.text(i); };
  if (int s = st.each([&] {
    int ent = 0;
    // Live and deleted rows both count idx from 0, so del goes above the low 32 bits to keep row
    // numbers apart: live 3 is 3, deleted 3 is 4294967299. idx is column 21 because it comes last
    // in the SELECT.
    if (int s = defs.take(st.i64(0), st.i64(1) * (1LL << 32) + st.i64(21), &ent)) return s;
    atr_rec *r = atr_slot.get(ent);
    auto d = std::make_shared<atr_def>();
    d->e.type = sqlite3_column_int(st, 2);
    std::snprintf(d->e.name, sizeof d->e.name, "%s", text_col(st, 3).c_str());
    std::snprintf(d->e.prompt, sizeof d->e.prompt, "%s", text_col(st, 4).c_str());
    std::snprintf(d->e.group, sizeof d->e.group, "%s", text_col(st, 5).c_str());
    d->e.changed = static_cast<unsigned char>(sqlite3_column_int(st, 6));
    d->e.ent_mask = sqlite3_column_int(st, 7);
    d->e.min_len = sqlite3_column_int(st, 8);
    d->e.max_len = sqlite3_column_int(st, 9);
    d->e.min_int = sqlite3_column_int(st, 10);
    d->e.max_int = sqlite3_column_int(st, 11);
    d->e.min_flt = sqlite3_column_double(st, 12);
    d->e.max_flt = sqlite3_column_double(st, 13);
    d->e.units = sqlite3_column_int(st, 14);
    d->e.flags = static_cast<unsigned char>(sqlite3_column_int(st, 15));
    d->e.def_int = sqlite3_column_int(st, 16);
    d->e.def_flt = sqlite3_column_double(st, 17);
    std::snprintf(d->e.def_text, sizeof d->e.def_text, "%s", text_col(st, 18).c_str());
    std::string opts = text_col(st, 19), dels = text_col(st, 20);
    d->opt_names = split(opts.c_str());
    // Must come before the flags are read, as it sizes opt_del to the names. If fewer flags than
    // names were saved, the rest stay 0.
    d->fix();
    std::vector<std::string> dv = split(dels.c_str());
    for (size_t k = 0; k < d->opt_del.size() && k < dv.size(); k++) d->opt_del[k] = dv[k] == "1";
    (sqlite3_column_int(st, 1) ? r->deleted : r->live).push_back(d);
    return 0;
  }))
    return s;
  dml_sql::stmt fl(db, "SELECT ent, force_lib FROM atr_job");
  return fl.each([&] {
    int ent = 0;
    if (int s = jobs.take(fl.i64(0), &ent)) return s;
    atr_slot.get(ent)->force_lib = fl.i32(1);
    return 0;
  });
}
// The variable exists for its initializer, which registers the save and load functions during
// static initialization.
int atr_persist_reg = dml_persist_register("atr", atr_save, atr_load);
} // namespace
