// The line-command registry: commands registered by name with their
// parameter definitions, values set per command number, synchronous runs.
// The commands themselves are defined elsewhere (host program, job database).
#include "line/line.h"

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "gen/gen.h"

namespace {
// One slot of the registry. The value vectors run in parallel, one entry per value set, and the
// pointers inside values aim into value_names and value_texts, so changing those strings means
// rebuilding values too.
struct command {
  std::string name;
  std::vector<std::string> param_names;
  std::vector<int> param_kinds;
  gen_line_fn fn = nullptr;
  void *user = nullptr;
  // Values of the next run: texts owned here.
  std::vector<std::string> value_names, value_texts;
  std::vector<int> value_kinds;
  std::vector<gen_line_val_struc> values;
};
// Numbers are indexes + 1 and stay stable: an unregistered command keeps its
// slot (fn nullptr) so a stale number never reaches another command.
std::vector<command> &commands() { static std::vector<command> c; return c; }

// Turns a command number into its slot, or nullptr when out of range or unregistered: with three
// slots, 3 reads c[2], while 0 and 4 are refused. The pointer goes stale once a registration grows
// the vector.
command *by_number(int cnum) {
  auto &c = commands();
  if (cnum < 1 || cnum > static_cast<int>(c.size()) || !c[cnum - 1].fn) return nullptr;
  return &c[cnum - 1];
}

// Also finds unregistered slots, so registering the name again gets its old number back; callers
// that need a live command must test fn themselves. 0 can mean "none" because numbers start at 1.
int find(const char *name) {
  auto &c = commands();
  for (size_t i = 0; i < c.size(); i++)
    if (strcasecmp(c[i].name.c_str(), name) == 0) return static_cast<int>(i) + 1;
  return 0;
}
} // namespace

extern "C" {

int gen__line_register(const char *name, const struct gen_line_param_struc *params, int num_params,
                       gen_line_fn fn, void *user) {
  if (!name || !*name || !fn || num_params < 0 || (num_params > 0 && !params)) return GEN_ERR_INTERNAL;
  int n = find(name);
  if (n == 0) {
    commands().emplace_back();
    n = static_cast<int>(commands().size());
  }
  command &c = commands()[n - 1];
  // Replacing a command also drops its old parameters and any values set for it.
  c = command{};
  c.name = name;
  for (int i = 0; i < num_params; i++) {
    if (!params[i].name) return GEN_ERR_INTERNAL;
    c.param_names.push_back(params[i].name);
    c.param_kinds.push_back(params[i].kind);
  }
  // Set last: until fn is filled in, by_number treats the slot as unregistered.
  c.fn = fn;
  c.user = user;
  return 0;
}

int gen__line_unregister(const char *name) {
  int n = name ? find(name) : 0;
  if (n == 0) return GEN_ERR_NOT_FOUND;
  commands()[n - 1].fn = nullptr;
  return 0;
}

int gen__line_name2cnum(const char *name, int, int *cnum) {
  if (!name || !cnum) return GEN_ERR_INTERNAL;
  *cnum = -1;
  int n = find(name);
  if (n == 0 || !commands()[n - 1].fn) return GEN_ERR_NOT_FOUND;
  *cnum = n;
  return 0;
}

// Checks and copies everything into locals first, so a refused call leaves the values set earlier
// as they were. A successful call replaces the whole set, and a count of 0 empties it.
int gen__line_set_vals(int cnum, const struct gen_line_val_struc *vals, int count, int) {
  command *c = by_number(cnum);
  if (!c || count < 0 || (count > 0 && !vals)) return GEN_ERR_INTERNAL;
  std::vector<std::string> names, texts;
  std::vector<int> kinds;
  for (int i = 0; i < count; i++) {
    if (!vals[i].name) return GEN_ERR_INTERNAL;
    size_t k = 0;
    while (k < c->param_names.size() && strcasecmp(c->param_names[k].c_str(), vals[i].name) != 0) k++;
    if (k == c->param_names.size()) return GEN_ERR_INTERNAL;  // no such parameter
    names.push_back(c->param_names[k]);
    kinds.push_back(c->param_kinds[k]);
    // A null text is stored as an empty one, so a command gets a valid pointer for each text value
    // it was given.
    texts.push_back(c->param_kinds[k] == 0 && vals[i].val.text ? vals[i].val.text : "");
    if (c->param_kinds[k] != 0) texts.back() = std::to_string(vals[i].val.num);
  }
  c->value_names = std::move(names);
  c->value_texts = std::move(texts);
  c->value_kinds = kinds;
  c->values.assign(static_cast<size_t>(count), gen_line_val_struc{});
  // Pointers are taken only now, after the strings have reached their final place in the command.
  for (int i = 0; i < count; i++) {
    gen_line_val_struc &v = c->values[static_cast<size_t>(i)];
    v.name = c->value_names[static_cast<size_t>(i)].c_str();
    if (kinds[static_cast<size_t>(i)] == 0) v.val.text = c->value_texts[static_cast<size_t>(i)].c_str();
    else v.val.num = vals[i].val.num;
  }
  return 0;
}

int gen__line_exec_comm(int cnum, int, int, int) {
  command *c = by_number(cnum);
  if (!c) return GEN_ERR_INTERNAL;
  // Copy what the run needs: the command may register others while running.
  gen_line_fn fn = c->fn;
  void *user = c->user;
  std::vector<std::string> names = c->value_names, texts = c->value_texts;
  std::vector<int> kinds = c->value_kinds;
  std::vector<gen_line_val_struc> vals = c->values;
  // The copied structs still point at the registry's strings, so they are redirected to the local
  // copies, which live until fn returns. Numbers came along with the struct copy.
  for (size_t i = 0; i < vals.size(); i++) {
    vals[i].name = names[i].c_str();
    if (kinds[i] == 0) vals[i].val.text = texts[i].c_str();
  }
  return fn(vals.data(), static_cast<int>(vals.size()), user);
}

// The first match wins if a name was set twice. The union does not record its kind, so ask only
// for parameters defined as text.
const char *gen__line_get_text(const struct gen_line_val_struc *vals, int count, const char *name) {
  if (!vals || !name) return nullptr;
  for (int i = 0; i < count; i++)
    if (vals[i].name && strcasecmp(vals[i].name, name) == 0) return vals[i].val.text;
  return nullptr;
}

// When the name is absent, num is left untouched, so a caller can preset a default.
int gen__line_get_num(const struct gen_line_val_struc *vals, int count, const char *name, int *num) {
  if (!vals || !name || !num) return GEN_ERR_INTERNAL;
  for (int i = 0; i < count; i++)
    if (vals[i].name && strcasecmp(vals[i].name, name) == 0) {
      *num = vals[i].val.num;
      return 0;
    }
  return GEN_ERR_NOT_FOUND;
}

} // extern "C"
