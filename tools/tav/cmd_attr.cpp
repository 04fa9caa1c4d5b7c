// "tav attr define" and "tav attr set": user attribute definitions of a job
// and attribute values of its entities (job, step, symbol, layer, wheel,
// matrix), so that info ATTR requests have something to report. Both save the job.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cmd_job.h"
#include "commands.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "info/tav_info.h"

namespace {

// Defines user attributes on a job and sets attribute values on its entities. The parsed command
// line lands in two file-level objects, d and st, which the callbacks run_define and run_set read.
// run_define checks its input before it opens the job, then builds one atr_elem, hands it to the
// database and saves. run_set resolves a path to an entity id and an attribute name to a number,
// stores the value and saves the job that owns the entity. A value can be set only once its
// attribute is defined for that entity type. Refusals leave by throwing tavtool::failure, before
// the save.
struct define_opts {
  std::string job, name, type, options, classes = "job,step,symbol,layer,wheel,matrix", units = "inch";
} d;

struct set_opts {
  std::string type, path, assignment;
} st;

// Entity rows shift a type number into a mask bit, while the DML_ATR_CLASS_ rows are used as bits
// directly, so run_define can OR any of them together. run_set builds the same kind of bit as 1 <<
// ent_type when it looks an attribute up.
const struct {
  const char *name;
  int bit;
} classes_table[] = {
    {"job", 1 << DML_ENT_TYPE_JOB},       {"step", 1 << DML_ENT_TYPE_STP},
    {"symbol", 1 << DML_ENT_TYPE_SYM},    {"layer", 1 << DML_ENT_TYPE_LYR},
    {"wheel", 1 << DML_ENT_TYPE_WHL},     {"matrix", 1 << DML_ENT_TYPE_MATRIX},
    {"feature", DML_ATR_CLASS_FEATURE},   {"component", DML_ATR_CLASS_COMP},
    {"net", DML_ATR_CLASS_NET},           {"package", DML_ATR_CLASS_PKG},
};

const struct {
  const char *name;
  int units;
} units_table[] = {{"inch", DML_ATR_UNITS_INCH},
                   {"mm", DML_ATR_UNITS_MM},
                   {"mil", DML_ATR_UNITS_MIL},
                   {"micron", DML_ATR_UNITS_MICRON}};

// Entity types whose entities carry attributes, by the info entity names.
const struct {
  const char *name;
  int ent_type;
} entity_table[] = {{"job", DML_ENT_TYPE_JOB},     {"step", DML_ENT_TYPE_STP},
                    {"symbol", DML_ENT_TYPE_SYM},  {"layer", DML_ENT_TYPE_LYR},
                    {"wheel", DML_ENT_TYPE_WHL},   {"matrix", DML_ENT_TYPE_MATRIX}};

// Empty items are dropped: "a,,b," gives a and b, and an empty text gives an empty list, which
// callers test for.
std::vector<std::string> split(const std::string &text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  // After a trailing separator start equals the size; substr still accepts that position and
  // returns an empty item, which is dropped.
  while (start <= text.size()) {
    size_t at = text.find(sep, start);
    std::string item = text.substr(start, at == std::string::npos ? std::string::npos : at - start);
    if (!item.empty()) out.push_back(item);
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return out;
}

// Code 2 sets a failed save apart from refused input, which uses code 1.
void save_or_fail(int job, const std::string &name) {
  if (dml__data_save(job) != 0)
    throw tavtool::failure{2, "cannot save job " + name + ": " + dml_last_error()};
}

// Attribute names: a letter, digit, '_', '.' or '-' each, at most 64.
bool valid_attr_name(const std::string &name) {
  if (name.empty() || name.size() > DML_NAME_LEN) return false;
  // The unsigned type matters because std::isalnum is undefined for negative char values. '=' is
  // refused too, so a defined name can't clash with the NAME=VALUE split in run_set.
  for (unsigned char c : name)
    if (!(std::isalnum(c) || c == '_' || c == '.' || c == '-')) return false;
  return true;
}

void run_define() {
  if (!valid_attr_name(d.name)) throw tavtool::failure{1, "illegal attribute name - " + d.name};
  atr_elem def{};
  // -1 marks "not found", since 0 is the valid index of "boolean".
  def.type = -1;
  static const char *const type_names[] = {"boolean", "text", "option", "int", "float"};   // DML_ATR_* order
  for (int t = 0; t < 5; t++)
    if (d.type == type_names[t]) def.type = t;
  if (def.type < 0) throw tavtool::failure{1, "illegal attribute type - " + d.type};
  for (const std::string &c : split(d.classes, ',')) {
    int bit = 0;
    for (const auto &row : classes_table)
      if (c == row.name) bit = row.bit;
    if (!bit) throw tavtool::failure{1, "illegal attribute class - " + c};
    def.ent_mask |= bit;
  }
  // Reached with an empty mask when the list holds no items, as with --class ",".
  if (!def.ent_mask) throw tavtool::failure{1, "the attribute needs a class"};
  def.units = -1;
  for (const auto &row : units_table)
    if (d.units == row.name) def.units = row.units;
  if (def.units < 0) throw tavtool::failure{1, "illegal attribute units - " + d.units};
  std::vector<std::string> names = split(d.options, ';');
  if (def.type == DML_ATR_OPTION && names.empty())
    throw tavtool::failure{1, "an option attribute needs --options"};
  if (def.type != DML_ATR_OPTION && !names.empty())
    throw tavtool::failure{1, "--options belongs to option attributes only"};
  // These pointers refer to the strings inside names, so names must not be resized or destroyed
  // before dml__atr_define returns.
  std::vector<char *> ptrs;
  for (std::string &n : names) {
    if (n.size() > DML_NAME_LEN) throw tavtool::failure{1, "option name too long - " + n};
    ptrs.push_back(n.data());
  }
  std::snprintf(def.name, sizeof def.name, "%s", d.name.c_str());
  std::snprintf(def.prompt, sizeof def.prompt, "%s", d.name.c_str());
  def.options = ptrs.empty() ? nullptr : ptrs.data();
  def.num_options = static_cast<int>(ptrs.size());
  def.max_len = DML_ATR_STR_LEN;
  // The command offers no range options, so integers get the full 32-bit range and floats plus or
  // minus 1e30.
  def.min_int = INT32_MIN;
  def.max_int = INT32_MAX;
  def.min_flt = -1e30;
  def.max_flt = 1e30;
  // Opened only after the arguments have passed their checks, so a refused option never loads a
  // job.
  int job = tavtool::open_job_or_fail(d.job);
  int number = -1;
  int s = dml__atr_define(job, &def, &number);
  if (s == DML_ERR_EXISTS) throw tavtool::failure{1, "attribute exists already - " + d.name};
  if (s) throw tavtool::failure{1, "cannot define attribute " + d.name + ": " + dml_last_error()};
  save_or_fail(job, d.job);
}

void run_set() {
  int ent_type = -1;
  for (const auto &row : entity_table)
    if (gen__str_cmp_nc(st.type.c_str(), row.name) == 0) ent_type = row.ent_type;
  if (ent_type < 0) throw tavtool::failure{1, "entities of type " + st.type + " carry no attributes"};
  // The first '=' splits, so "note=a=b" sets note to "a=b"; "note=" passes on an empty value,
  // while "=x" is refused.
  size_t eq = st.assignment.find('=');
  if (eq == std::string::npos || eq == 0) throw tavtool::failure{1, "expected NAME=VALUE - " + st.assignment};
  std::string name = st.assignment.substr(0, eq), value = st.assignment.substr(eq + 1);
  if (!valid_attr_name(name)) throw tavtool::failure{1, "illegal attribute name - " + name};
  std::vector<std::string> names = split(st.path, '/');
  if (names.empty()) throw tavtool::failure{1, "illegal entity path - " + st.path};
  tavtool::open_job_or_fail(names[0]);
  // The job part of the path as "job create" names it.
  size_t slash = st.path.find('/');
  // Only the part before the first slash is folded; in "JOB1/pcb/top" the rest, "/pcb/top", is
  // passed on as typed. A path without a slash is folded whole.
  std::string path = tavtool::fold_job_name(st.path.substr(0, slash)) +
                     (slash == std::string::npos ? std::string() : st.path.substr(slash));
  int id = -1, exists = 0;
  // Cleared so that the reason appended below can only come from this lookup.
  gen__err_ext_clear();
  int s = tav__info_ent_str2id(ent_type, path.c_str(), 0, 0, 0, &id, &exists);
  if (s || !exists || id < 1) {
    const char *why = gen__err_ext_get(0);
    throw tavtool::failure{1, "no such entity - " + st.path + (why && *why ? std::string(": ") + why : "")};
  }
  int number = -1;
  // The class bit restricts the match to attributes defined for this entity type; an attribute
  // defined for layers only is refused on a step.
  if (dml__atr_num(id, name.c_str(), 1 << ent_type, &number) != 0)
    throw tavtool::failure{1, "attribute " + name + " is not defined for entities of type " + st.type};
  if (dml__etr_set_val_str(id, number, value.c_str()) != 0)
    throw tavtool::failure{1, "illegal value for attribute " + name + " - " + value};
  // The job to save is asked from the entity itself through its "jobid" property.
  int job = -1;
  dml_prop_struc prop = {"jobid", &job};
  if (dml__data_getv(id, &prop, 1) != 0) throw tavtool::failure{1, "no job of entity " + st.path};
  save_or_fail(job, names[0]);
}

// Options write straight into d and st, so leaving out --class or --units keeps the initial values
// there: the six entity classes and inch.
tavtool::registrar reg([](CLI::App &app) {
  auto *attr = app.add_subcommand("attr", "attribute definitions of a job and attribute values of its entities");
  attr->require_subcommand(1);
  auto *def = attr->add_subcommand("define", "define a user attribute of a job");
  def->add_option("JOB", d.job, "job name")->required();
  def->add_option("NAME", d.name, "attribute name (letters, digits, '_', '.', '-')")->required();
  def->add_option("--type", d.type, "boolean | text | option | int | float")->required();
  def->add_option("--options", d.options, "option names separated by ';' (type option)");
  def->add_option("--class", d.classes, "entity classes separated by ',': job, step, symbol, layer, wheel, "
                                        "matrix, feature, component, net, package");
  def->add_option("--units", d.units, "units of float values: inch (default), mm, mil, micron");
  def->callback(run_define);
  auto *set = attr->add_subcommand("set", "set an attribute of an entity");
  set->add_option("-t", st.type, "entity type: job, step, symbol, layer, wheel, matrix")->required();
  set->add_option("-e", st.path, "entity path, e.g. job/step/layer")->required();
  set->add_option("ASSIGNMENT", st.assignment, "NAME=VALUE")->required();
  set->callback(run_set);
});

} // namespace
