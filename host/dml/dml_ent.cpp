// The entity table: creating, finding, copying and deleting entities by type,
// name and parent, payload slots, entity names and the number texts. Named
// properties are in dml_prop.cpp, saving and loading in dml_persist.cpp.
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "dml/dml_int.h"
#include "gen/gen.h"

// Keeps entities in one growing vector where the position is the id, and parent and children links
// join them into a tree under each job. Entities enter through dml_ent_new and leave through
// ent_remove, and both keep a name index in step so that dml_ent_find needs no scan. Data of other
// modules hangs on an entity as payload slots, whose registered callbacks free it on close and
// duplicate it on copy. The exported calls check ids and names, work on the table and set the
// "changed" scalar on the owning job when its content changes. Number formatting at the end tries
// exact integer arithmetic first and falls back to printf.
extern "C" const char *const ent_types[DML_NUM_ENT_TYPES] = {
    "job",       "step",          "symbol",         "layer",       "type_4",
    "font",      "wheel",         "matrix",         "check",       "attributes",
    "panel_classes", "wheel_template", "netlist",   "shape_list",  "ent_attributes",
    "type_15",   "type_16",       "aoiset",         "type_18",     "eda",
    "notes",     "type_21",       "type_22",        "type_23",     "type_24",
    "bom",       "report",        "type_27",        "footprint",   "type_29",
    "type_30",   "type_31",       "type_32",        "type_33",     "type_34",
    "type_35",   "type_36",       "type_37",        "type_38",     "type_39"};

extern "C" {
// A view of the vector in table() for code outside it. Adding an entity can move the storage, so a
// pointer or reference into it must not be held across dml_ent_new.
dml_ent_struc *dml_table = nullptr;
int num_dml_table = 0;
}

namespace {
// One registered slot. Its position in payload_defs() is the slot number, so definitions must not
// be reordered or removed while entities hold payloads. Either callback may be null: then nothing
// is freed, or the payload is left out of copies.
struct payload_def {
  std::string name;
  dml_payload_free_fn free_fn;
  dml_payload_copy_fn copy_fn;
};
// Built on the first call, so a slot registered while the statics of another source file are being
// set up finds the vector ready.
std::vector<payload_def> &payload_defs() {
  static std::vector<payload_def> d;
  return d;
}

// The table frees the payloads of the entities still open when the program
// ends (the slot definitions are made before the table, so they outlive it).
struct ent_table {
  // Element 0 is a placeholder of no type. Real ids therefore start at 1, and 0 is free to mean
  // "not found" in dml_ent_find and its callers.
  std::vector<dml_ent_struc> v{1, dml_ent_struc{DML_ENT_TYPE_NONE, "", -1, {}, 0, {}, 0}};
  ~ent_table();
};
std::vector<dml_ent_struc> &table() {
  static ent_table t;
  return t.v;
}
// Must follow each growth of the table, because push_back may reallocate and leave dml_table
// pointing at freed storage.
void publish() {
  dml_table = table().data();
  num_dml_table = static_cast<int>(table().size());
}

// Name index: per parent (-1 for jobs), "type:name" -> id.
std::unordered_map<int, std::unordered_map<std::string, int>> &name_index() {
  static std::unordered_map<int, std::unordered_map<std::string, int>> m;
  return m;
}
// The type number goes in front so that entities of different types can share a name under one
// parent: type 3 with name "top" gives "3:top", type 2 gives "2:top".
std::string index_key(int type, const char *name) { return std::to_string(type) + ":" + name; }

// While this is set, dml__data_open neither looks for a saved job nor runs the hooks for new
// entities, so a load can rebuild its tree through the normal calls without starting another load.
bool loading_flag = false;
std::string last_error;
int last_status = 0;

// Per-entity simple int properties.
struct scalar_rec {
  std::map<std::string, int> v;
};
dml_payload<scalar_rec> &scalar_slot() {
  static dml_payload<scalar_rec> s("core_scalars");
  return s;
}
dml_payload<dml_job_rec> &job_slot() {
  static dml_payload<dml_job_rec> s("core_job");
  return s;
}
} // namespace

// ---- payload slots ------------------------------------------------------------
int dml_payload_register(const char *name, dml_payload_free_fn free_fn, dml_payload_copy_fn copy_fn) {
  payload_defs().push_back({name ? name : "", free_fn, copy_fn});
  return static_cast<int>(payload_defs().size()) - 1;
}

// A slot number past the end of the entity's vector is normal and gives nullptr: the vector stays
// empty until the first payload is set, and slots may be registered after that.
void *dml_ent_payload(int id, int slot) {
  if (!dml_id_ok(id) || slot < 0) return nullptr;
  auto &p = dml_table[id].payload;
  return slot < static_cast<int>(p.size()) ? p[slot] : nullptr;
}

// Takes over the payload: it is released later by the slot's free_fn, when it is replaced or the
// entity is closed. Setting nullptr frees the old one and empties the slot.
int dml_ent_set_payload(int id, int slot, void *payload) {
  if (!dml_id_ok(id)) return DML_ERR_ID;
  if (slot < 0 || slot >= static_cast<int>(payload_defs().size())) return DML_ERR_ARG;
  auto &p = table()[id].payload;
  // Grows to the full number of registered slots at once, so setting further slots on this entity
  // seldom resizes again.
  if (slot >= static_cast<int>(p.size())) p.resize(payload_defs().size(), nullptr);
  // Setting the pointer that is already there must not free it, since the same pointer is stored
  // again on the next line.
  if (p[slot] && p[slot] != payload && payload_defs()[slot].free_fn) payload_defs()[slot].free_fn(p[slot]);
  p[slot] = payload;
  return 0;
}

static void free_payloads(int id);
ent_table::~ent_table() {
  for (size_t i = 1; i < v.size(); i++)
    if (v[i].type != DML_ENT_TYPE_NONE) free_payloads(static_cast<int>(i));
  // The vector goes away after this body, so the published view is emptied for code that runs
  // later during exit.
  dml_table = nullptr;
  num_dml_table = 0;
}

static void free_payloads(int id) {
  auto &p = table()[id].payload;
  for (size_t s = 0; s < p.size(); s++) {
    if (p[s] && payload_defs()[s].free_fn) payload_defs()[s].free_fn(p[s]);
    // Cleared at once, so the freed pointer cannot be reached through the entity while the
    // remaining slots are released.
    p[s] = nullptr;
  }
  std::vector<void *>().swap(p);   // a closed entity keeps no room
}

// ---- table ------------------------------------------------------------------------
int dml_ent_job(int id) {
  for (int guard = 0; dml_id_ok(id) && guard < 64; guard++) {
    if (table()[id].type == DML_ENT_TYPE_JOB) return id;
    id = table()[id].parent;
  }
  return -1;
}

bool dml_loading() { return loading_flag; }
void dml_set_loading(bool on) { loading_flag = on; }

// Stores the message and status for dml_last_error and dml_last_status and returns the status, so
// a caller can write "return dml_fail(...)". Text beyond 2047 characters is cut.
int dml_fail(int status, const char *fmt, ...) {
  char buf[2048];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  last_error = buf;
  last_status = status;
  return status;
}
const char *dml_last_error() { return last_error.c_str(); }
int dml_last_status() { return last_status; }

// Appends without checking for a duplicate or an illegal name; dml__data_open does both before it
// calls this. Since entries are appended and closed ones stay as blanks, an id is not handed out
// twice in a run.
int dml_ent_new(int type, const char *name, int parent, int hidden) {
  dml_ent_struc e{type, "", parent, {}, hidden, {}, 0};
  std::strncpy(e.name, name, DML_NAME_LEN);
  // strncpy writes no terminator when the name fills all DML_NAME_LEN characters.
  e.name[DML_NAME_LEN] = '\0';
  table().push_back(std::move(e));
  int id = static_cast<int>(table().size()) - 1;
  if (parent >= 1 && parent < id) table()[parent].children.push_back(id);
  // Hidden entities stay out of the index, so dml_ent_find cannot return them. A second visible
  // entity with the same type, name and parent takes the entry over from the first.
  if (!hidden) name_index()[parent >= 1 ? parent : -1][index_key(type, table()[id].name)] = id;
  publish();
  return id;
}

// Returns 0 when nothing matches. Any parent below 1 means the job level, which the index keeps
// under -1.
int dml_ent_find(int type, const char *name, int parent) {
  auto pi = name_index().find(parent >= 1 ? parent : -1);
  if (pi == name_index().end()) return 0;
  auto it = pi->second.find(index_key(type, name));
  // Checks that the indexed id is still live and of this type, so a stale entry counts as not
  // found.
  if (it == pi->second.end() || !dml_id_ok(it->second, type)) return 0;
  return it->second;
}

void dml_ent_rename(int id, const char *name) {
  if (!dml_id_ok(id)) return;
  auto &e = table()[id];
  int parent = e.parent >= 1 ? e.parent : -1;
  // The old key is built from the current name, so it has to be erased before the new name is
  // written over it.
  if (!e.hidden) name_index()[parent].erase(index_key(e.type, e.name));
  std::strncpy(e.name, name, DML_NAME_LEN);
  e.name[DML_NAME_LEN] = '\0';
  if (!e.hidden) name_index()[parent][index_key(e.type, e.name)] = id;
}

// Returns a copy, so the caller can close children while looping over it; ent_remove edits the
// real list.
std::vector<int> dml__ent_children(int id) {
  if (!dml_id_ok(id)) return {};
  return table()[id].children;
}

// Removes id and everything under it from memory.
static void ent_remove(int id) {
  if (!dml_id_ok(id)) return;
  // The hooks run first, while the entity still has its name, children and payloads for them to
  // read.
  dml_lst_on_close(id);
  if (table()[id].type == DML_ENT_TYPE_JOB) dml_job_on_close(id);
  // A copy is needed because each child removes itself from this entity's list during the
  // recursion.
  std::vector<int> kids = table()[id].children;
  for (int c : kids) ent_remove(c);
  auto &e = table()[id];
  int parent = e.parent;
  if (parent >= 1 && dml_id_ok(parent)) {
    auto &pc = table()[parent].children;
    pc.erase(std::remove(pc.begin(), pc.end(), id), pc.end());
  }
  if (!e.hidden) {
    auto pi = name_index().find(parent >= 1 ? parent : -1);
    if (pi != name_index().end()) {
      auto it = pi->second.find(index_key(e.type, e.name));
      // The entry is erased only if it still points here; an entity created later under the same
      // key may own it by now.
      if (it != pi->second.end() && it->second == id) pi->second.erase(it);
    }
  }
  // Drops the index of names below this entity, which is keyed by its id.
  name_index().erase(id);
  free_payloads(id);
  // The type is reset late because the index key above is built from it. The blank entry keeps its
  // place in the vector, so other ids do not shift.
  table()[id].type = DML_ENT_TYPE_NONE;
  std::vector<int>().swap(table()[id].children);
  table()[id].name[0] = '\0';
}

// ---- job records and scalars ---------------------------------------------------------
dml_job_rec *dml_job(int job) {
  if (!dml_id_ok(job, DML_ENT_TYPE_JOB)) return nullptr;
  return job_slot().get(job);
}

// Falls back to def both when the entity has no scalar record and when the key was not set, so the
// two cases look the same to the caller.
int dml_scalar_get(int id, const char *key, int def) {
  scalar_rec *r = scalar_slot().find(id);
  if (!r) return def;
  auto it = r->v.find(key);
  return it == r->v.end() ? def : it->second;
}
void dml_scalar_set(int id, const char *key, int value) {
  if (scalar_rec *r = scalar_slot().get(id)) r->v[key] = value;
}
const std::map<std::string, int> *dml_scalars(int id) {
  scalar_rec *r = scalar_slot().find(id);
  return r ? &r->v : nullptr;
}

// ---- names ----------------------------------------------------------------------------
static bool name_char_ok(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '+' ||
         c == '-';
}

static bool name_is_valid(const char *name) {
  if (!name || !*name || std::strlen(name) > DML_NAME_LEN) return false;
  // Both consist of allowed characters but mean the current and the parent directory in a path, so
  // they are refused by name.
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (const char *p = name; *p; p++)
    if (!name_char_ok(*p)) return false;
  return true;
}

// On a mismatch it goes back to the last '*' and lets that star swallow one more character. With
// "a*b" and "axbyb" the star first takes "x" and b matches, but "yb" is left over; the star then
// grows to "xby" and the final b ends the match. Only the latest star needs to be remembered.
bool dml_wild_match(const char *pat, const char *s) {
  // Iterative * and ? matching without regard to case.
  const char *star = nullptr, *ss = nullptr;
  while (*s) {
    // tolower is undefined for negative values other than EOF, so a char above 127 must go through
    // unsigned char.
    char pc = static_cast<char>(std::tolower(static_cast<unsigned char>(*pat)));
    char sc = static_cast<char>(std::tolower(static_cast<unsigned char>(*s)));
    // Tested before the literal comparison, so a '*' in the pattern is a wildcard even when the
    // text has a '*' at that place.
    if (*pat == '*') { star = pat++; ss = s; continue; }
    if (*pat && (pc == '?' || pc == sc)) { pat++; s++; continue; }
    if (star) { pat = star + 1; s = ++ss; continue; }
    return false;
  }
  while (*pat == '*') pat++;
  return *pat == '\0';
}

std::string dml_fmt_double(double v, int decimals, int trim) {
  if (decimals < 0) decimals = 0;
  if (decimals > 12) decimals = 12;
  char buf[64];
  if (!std::isfinite(v)) v = 0;
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  // Without a point there are no decimals to trim, and cutting zeros would turn "100" into "1".
  if (trim && std::strchr(buf, '.')) {
    size_t n = std::strlen(buf);
    while (n > 0 && buf[n - 1] == '0') buf[--n] = '\0';
    if (n > 0 && buf[n - 1] == '.') buf[--n] = '\0';
  }
  // A small negative value such as -0.001 at two decimals prints "-0.00" and trims to "-0"; the
  // sign is dropped here.
  if (std::strcmp(buf, "-0") == 0) return "0";
  return buf;
}

static void list_names(int id, int type, std::vector<std::string> &out);

extern "C" {

// Lowers the case, puts repl in place of characters that are not allowed and cuts at DML_NAME_LEN:
// "My Job" with '_' gives "my_job". The result can still be illegal, for instance when it is
// empty, is ".." or repl itself is not allowed. valid is written in that case too, and needs
// DML_NAME_LEN + 1 bytes.
int dml__data_get_valid_name2(const char *name, char repl, char *valid, int /*flags*/) {
  if (!name || !valid) return DML_ERR_ARG;
  char buf[DML_NAME_LEN + 1];
  size_t n = 0;
  for (const char *p = name; *p && n < DML_NAME_LEN; p++) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    buf[n++] = name_char_ok(c) ? c : repl;
  }
  buf[n] = '\0';
  std::memcpy(valid, buf, n + 1);
  if (!name_is_valid(valid)) return dml_fail(DML_ERR_NAME, "illegal name - %s", name);
  return 0;
}

int dml__data_get_valid_name(const char *name, char *valid) {
  return dml__data_get_valid_name2(name, '_', valid, 0);
}

// Returns name itself when it is free. Otherwise a numeric suffix is stripped and counting starts
// at 1: with "sig" and "sig+1" in use, asking for "sig+1" gives "sig+2".
int dml__data_duplicate_name(int job, int type, const char *name, char *unique) {
  if (!name || !unique) return DML_ERR_ARG;
  if (!dml_id_ok(job, DML_ENT_TYPE_JOB)) return DML_ERR_ID;
  int parent = type == DML_ENT_TYPE_JOB ? -1 : job;
  if (!dml_ent_find(type, name, parent)) {
    std::snprintf(unique, DML_NAME_LEN + 1, "%s", name);
    return 0;
  }
  char base[DML_NAME_LEN + 1];
  dml__data_dup2basic(name, base);
  for (int n = 1; n < INT_MAX; n++) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "+%d", n);
    // The base is shortened, not the suffix, so the candidate fits in DML_NAME_LEN and the number
    // that makes it unique survives.
    size_t keep = std::min(std::strlen(base), DML_NAME_LEN - std::strlen(suffix));
    std::string cand = std::string(base, keep) + suffix;
    if (!dml_ent_find(type, cand.c_str(), parent)) {
      std::snprintf(unique, DML_NAME_LEN + 1, "%s", cand.c_str());
      return 0;
    }
  }
  return DML_ERR_INTERNAL;
}

// Strips one trailing "+digits": "a+12" gives "a" and "a+1+2" gives "a+1". "a+", "a+b" and "+5"
// stay as they are, because a suffix needs digits after the plus and a base before it.
int dml__data_dup2basic(const char *name, char *basic) {
  if (!name || !basic) return DML_ERR_ARG;
  std::string s(name);
  size_t plus = s.rfind('+');
  if (plus != std::string::npos && plus > 0 && plus + 1 < s.size() &&
      s.find_first_not_of("0123456789", plus + 1) == std::string::npos)
    s.resize(plus);
  std::snprintf(basic, DML_NAME_LEN + 1, "%s", s.c_str());
  return 0;
}

// The answer is in *exists; the return value is 0 for an absent entity as well. With a nonzero
// mode, saved jobs count too, and *exists of 1 with *id of -1 then means saved but not open.
int dml__data_exists(int type, const char *name, int parent, int mode, int *exists, int *id) {
  if (exists) *exists = 0;
  if (id) *id = type == DML_ENT_TYPE_JOB ? -1 : 0;
  if (!name) return DML_ERR_ARG;
  if (type < 0 || type >= DML_NUM_ENT_TYPES) return DML_ERR_ARG;
  if (type == DML_ENT_TYPE_JOB) parent = -1;
  else if (!dml_id_ok(parent)) return DML_ERR_ID;
  int found = dml_ent_find(type, name, parent);
  if (found) {
    if (exists) *exists = 1;
    if (id) *id = found;
    return 0;
  }
  if (type == DML_ENT_TYPE_JOB && mode != 0 && name_is_valid(name)) {
    std::vector<std::string> saved;
    list_names(-1, DML_ENT_TYPE_JOB, saved);
    if (std::find(saved.begin(), saved.end(), name) != saved.end() && exists) *exists = 1;
  }
  return 0;
}

} // extern "C"

int dml_job_load(const char *name, int *id);   // dml_persist.cpp
bool dml_job_saved(const char *name);          // dml_persist.cpp
int dml_job_remove_saved(const char *name);    // dml_persist.cpp
void dml_job_saved_names(std::vector<std::string> &out);

// An id below 1 lists jobs, open and saved, and ignores type. Any other id must have been checked
// by the caller; its visible children of that type come in creation order.
static void list_names(int id, int type, std::vector<std::string> &out) {
  if (id < 1) {
    for (size_t i = 1; i < table().size(); i++)
      if (table()[i].type == DML_ENT_TYPE_JOB) out.push_back(table()[i].name);
    dml_job_saved_names(out);
    std::sort(out.begin(), out.end());
    // A job that is both open and saved was added twice. unique only removes neighbours, hence the
    // sort before it.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return;
  }
  for (int c : table()[id].children)
    if (table()[c].type == type && !table()[c].hidden) out.push_back(table()[c].name);
}

extern "C" {

// Returns the existing entity if there is one, otherwise creates it; a job that is not in memory
// is first looked for among the saved ones. An entity below a job needs a live parent.
int dml__data_open(int type, const char *name, int parent, int /*mode*/, int *id) {
  if (id) *id = 0;
  if (!name_is_valid(name)) return dml_fail(DML_ERR_NAME, "illegal entity name - %s", name ? name : "<null>");
  if (type < 0 || type >= DML_NUM_ENT_TYPES) return DML_ERR_ARG;
  if (type == DML_ENT_TYPE_JOB) {
    int found = dml_ent_find(type, name, -1);
    if (!found && !dml_loading() && dml_job_saved(name)) {
      if (int s = dml_job_load(name, &found)) return s;
    }
    if (!found) {
      found = dml_ent_new(type, name, -1);
      dml_job(found)->root = dml_db_root();
      dml_job(found)->is_lib = std::strcmp(name, DML_LIB_JOB_NAME) == 0;
      // The job record is filled in before the hook runs, so the hook sees root and is_lib set.
      if (!dml_loading()) dml_job_on_new(found);
      dml_scalar_set(found, "changed", 1);
    }
    if (id) *id = found;
    return 0;
  }
  if (!dml_id_ok(parent)) return DML_ERR_ID;
  int found = dml_ent_find(type, name, parent);
  if (!found) {
    found = dml_ent_new(type, name, parent);
    if (!dml_loading() && type == DML_ENT_TYPE_STP) dml_stp_on_new(found);
    dml_scalar_set(dml_ent_job(found), "changed", 1);
  }
  if (id) *id = found;
  return 0;
}

int dml__data_open_temp_layer(int step, int *id) {
  if (id) *id = 0;
  if (!dml_id_ok(step)) return DML_ERR_ID;
  // Lives across calls, so names go on counting; the loop skips a number whose name is already
  // taken in this step.
  static int counter = 0;
  char name[DML_NAME_LEN + 1];
  do std::snprintf(name, sizeof name, "tmp_lyr_%d", ++counter);
  while (dml_ent_find(DML_ENT_TYPE_LYR, name, step));
  int lyr = dml_ent_new(DML_ENT_TYPE_LYR, name, step);
  dml_scalar_set(lyr, "temporary", 1);
  if (id) *id = lyr;
  return 0;
}

// Takes the entity out of memory and leaves saved data alone. Removing part of a job marks the job
// as changed; closing the job itself has nothing left to mark.
int dml__data_close_no_delete(int id) {
  if (!dml_id_ok(id)) return DML_ERR_ID;
  int job = dml_ent_job(id);
  if (job != id && job >= 1) dml_scalar_set(job, "changed", 1);
  ent_remove(id);
  return 0;
}

int dml__data_close(int id) {
  if (!dml_id_ok(id)) return DML_ERR_ID;
  if (table()[id].type == DML_ENT_TYPE_JOB) {
    std::string name = table()[id].name;
    // The saved copy goes first: if that fails, the job stays open and the caller gets the status.
    if (int s = dml_job_remove_saved(name.c_str())) return s;
  }
  return dml__data_close_no_delete(id);
}

} // extern "C"

// Copies the payloads and children of src into dst (dst has none of its own).
static void copy_into(int src, int dst) {
  auto &pd = payload_defs();
  // Payload and child lists are copied because dml_ent_new below, or a copy callback that adds
  // entities, may move the table and leave references into it dangling.
  std::vector<void *> sp = table()[src].payload;
  // Slots without a copy_fn are left out, so the copy starts without that data.
  for (size_t s = 0; s < sp.size(); s++)
    if (sp[s] && pd[s].copy_fn) dml_ent_set_payload(dst, static_cast<int>(s), pd[s].copy_fn(sp[s], src, dst));
  std::vector<int> kids = table()[src].children;
  for (int c : kids) {
    if (!dml_id_ok(c)) continue;
    std::string n = table()[c].name;
    int nc = dml_ent_new(table()[c].type, n.c_str(), dst, table()[c].hidden);
    copy_into(c, nc);
  }
}

// True also when id is the ancestor itself. Like dml_ent_job it gives up after 64 levels.
static bool is_under(int id, int ancestor) {
  for (int guard = 0; dml_id_ok(id) && guard < 64; guard++) {
    if (id == ancestor) return true;
    id = table()[id].parent;
  }
  return false;
}

extern "C" {

// Copies the whole subtree. An entity of that type and name already under new_parent keeps its id
// but has its content replaced. Jobs are refused.
int dml__data_copy(int src, int new_parent, const char *new_name, int *new_id) {
  if (new_id) *new_id = 0;
  if (!dml_id_ok(src) || !dml_id_ok(new_parent)) return DML_ERR_ID;
  int type = table()[src].type;
  if (type == DML_ENT_TYPE_JOB) return DML_ERR_ARG;
  if (!name_is_valid(new_name)) return dml_fail(DML_ERR_NAME, "illegal entity name - %s", new_name ? new_name : "<null>");
  // Copying a tree below itself would keep adding to the tree that is being copied.
  if (is_under(new_parent, src)) return DML_ERR_ARG;   // into itself
  int dst = dml_ent_find(type, new_name, new_parent);
  // This has to come before the replace branch, which would empty the source.
  if (dst == src) {
    if (new_id) *new_id = dst;
    return 0;
  }
  if (dst) {
    std::vector<int> kids = table()[dst].children;
    for (int c : kids) ent_remove(c);
    free_payloads(dst);
  } else {
    dst = dml_ent_new(type, new_name, new_parent);
  }
  copy_into(src, dst);
  dml_scalar_set(dml_ent_job(dst), "changed", 1);
  if (type == DML_ENT_TYPE_STP) dml_stp_on_new(dst);   // its matrix column and row layers
  if (new_id) *new_id = dst;
  return 0;
}

// The caller owns the array and its texts. An empty result is a success with nullptr and 0.
int dml__data_list(int id, int type, int, int, int, char ***names, int *count) {
  if (names) *names = nullptr;
  if (count) *count = 0;
  if (!names || !count) return DML_ERR_ARG;
  if (id >= 1 && !dml_id_ok(id)) return DML_ERR_ID;
  std::vector<std::string> v;
  list_names(id, type, v);
  if (v.empty()) return 0;
  char **list = static_cast<char **>(gen__mem_calloc(v.size(), sizeof(char *), 1, __FILE__, __LINE__));
  if (!list) return DML_ERR_INTERNAL;
  for (size_t i = 0; i < v.size(); i++) {
    list[i] = static_cast<char *>(gen__mem_malloc(v[i].size() + 1, 1, __FILE__, __LINE__));
    // The outputs are set only after all texts exist, so a failure here leaves the caller with
    // nullptr and 0.
    if (!list[i]) { gen__str_list_text_free(list, static_cast<int>(i)); return DML_ERR_INTERNAL; }
    std::memcpy(list[i], v[i].c_str(), v[i].size() + 1);
  }
  *names = list;
  *count = static_cast<int>(v.size());
  return 0;
}

// name needs room for DML_NAME_LEN + 1 bytes; it becomes empty for a bad id.
int dml__data_id2name(int id, char *name) {
  if (!name) return DML_ERR_ARG;
  if (!dml_id_ok(id)) { name[0] = '\0'; return DML_ERR_ID; }
  std::strcpy(name, table()[id].name);
  return 0;
}

// For a job this succeeds with -1 and an empty name. Either output may be null.
int dml__data_id2parent(int id, int *parent_id, char *parent_name) {
  if (parent_id) *parent_id = -1;
  if (parent_name) parent_name[0] = '\0';
  if (!dml_id_ok(id)) return DML_ERR_ID;
  int p = table()[id].parent;
  if (parent_id) *parent_id = p;
  if (parent_name && dml_id_ok(p)) std::strcpy(parent_name, table()[p].name);
  return 0;
}

int dml__data_valid_id(int id) { return dml_id_ok(id) ? 1 : 0; }

int dml__data_lib_get_id(int *id) {
  if (!id) return DML_ERR_ARG;
  // Must be asked before the open, which creates the job and would make it look old.
  bool is_new = !dml_ent_find(DML_ENT_TYPE_JOB, DML_LIB_JOB_NAME, -1) && !dml_job_saved(DML_LIB_JOB_NAME);
  if (int s = dml__data_open(DML_ENT_TYPE_JOB, DML_LIB_JOB_NAME, -1, 0, id)) return s;
  // A new library job is saved at once, so that its folder (user/ ...) exists
  // for the services that keep files there; it stays usable in memory when
  // the database root cannot be written.
  if (is_new && dml__data_save(*id) != 0)
    gen__log_write_severity("WARNING", "library job %s could not be saved: %s\n", DML_LIB_JOB_NAME, dml_last_error());
  return 0;
}

// Marks the job that holds id, not the entity itself.
int dml__data_change_create(int id) {
  if (!dml_id_ok(id)) return DML_ERR_ID;
  dml_scalar_set(dml_ent_job(id), "changed", 1);
  return 0;
}
int dml__data_change_update(int id) { return dml__data_change_create(id); }
int dml__data_undo_reset_ent(int id) { return dml_id_ok(id) ? 0 : DML_ERR_ID; }

int dml__data_set_ent_units(int id, int units, int /*flag*/) {
  if (!dml_id_ok(id)) return DML_ERR_ID;
  if (units < 0 || units > 1) return DML_ERR_ARG;
  dml_scalar_set(id, "units", units);
  return 0;
}

int dml__data_apply_idf_data(int id, int, int, int) { return dml_id_ok(id) ? 0 : DML_ERR_ID; }

// The box starts inside out, so the first point taken in with min and max sets all four sides. A
// box with xmin above xmax has received no point.
void dml__data_init_limits(mat_limits_struc *box) {
  if (!box) return;
  box->xmin = box->ymin = INT_MAX;
  box->xmax = box->ymax = INT_MIN;
}

// value * num / den in units of the last of `decimals` decimals, rounded to
// the nearest, as text: digits written right to left into a small buffer and
// copied once, without printf or temporary strings. An exact half (where the
// rounding of a double decides) is left to the caller: -1. Otherwise the
// length of the text; trim drops trailing decimal zeros, the point and the
// sign of a zero.
int dml__data_fixed2str(long long value, long long num, long long den, int decimals, int trim, char *text) {
  if (!text || num <= 0 || den <= 0 || decimals < 0 || decimals > 18) return -1;
  // Keeps value within the range where a double holds whole numbers exactly, and the division
  // tests beforehand that value * num cannot overflow.
  if (value < -(1LL << 53) || value > (1LL << 53) || (value != 0 && std::llabs(value) > LLONG_MAX / num)) return -1;
  long long p = value * num;
  bool neg = p < 0;
  unsigned long long a = static_cast<unsigned long long>(neg ? -p : p), d = static_cast<unsigned long long>(den);
  unsigned long long q = a / d, r = a % d;
  if (2 * r == d) return -1;
  if (2 * r > d) q++;
  bool zero = q == 0;
  char buf[48];
  char *end = buf + sizeof buf, *c = end;
  for (int i = 0; i < decimals; i++) {
    *--c = static_cast<char>('0' + q % 10);
    q /= 10;
  }
  char *frac = c, *frac_end = end;
  // Runs at least once, so a value below one still gets its "0" before the point.
  do {
    *--c = static_cast<char>('0' + q % 10);
    q /= 10;
  } while (q);
  if (trim)
    while (frac_end > frac && frac_end[-1] == '0') frac_end--;
  char *o = text;
  // Without trim a negative value rounded to zero keeps its sign, "-0.00", as printf writes it.
  if (neg && !(zero && trim)) *o++ = '-';
  std::memcpy(o, c, static_cast<size_t>(frac - c));
  o += frac - c;
  if (frac_end > frac) {
    *o++ = '.';
    std::memcpy(o, frac, static_cast<size_t>(frac_end - frac));
    o += frac_end - frac;
  }
  *o = '\0';
  return static_cast<int>(o - text);
}

// A whole number of database units in fixed point (the text of most
// coordinates); anything else is left to the general path (false), so every
// text is the one "%.*f" gives.
static bool fixed_text(double value, int num, int den, int decimals, int trim, char *text) {
  // Written as a negation so that NaN is refused too. The bound also keeps the cast to long long
  // within range.
  if (!(value > -1e15 && value < 1e15)) return false;
  long long whole = static_cast<long long>(value);
  if (static_cast<double>(whole) != value) return false;
  return dml__data_fixed2str(whole, num, den, decimals, trim, text) >= 0;
}

// units 1 is metric, anything else inch; fine selects micron or mil. 400000 in mm becomes 400000 /
// 40 = 10000 in the fourth decimal, thus "1.0000".
int dml__data_gen_pixels2str(double value, int units, int fine, int trim, char *text) {
  if (!text) return DML_ERR_ARG;
  // database units per inch 10,160,000; per mil 10,160; per mm 400,000; per micron 400
  double per;
  int decimals;
  if (units == 1) { per = fine ? 400.0 : 400000.0; decimals = fine ? 2 : 4; }
  else { per = fine ? 10160.0 : 10160000.0; decimals = fine ? 3 : 6; }
  // 10^decimals / per as a fraction: inch and mil 25/254, mm 1/40, micron 1/4.
  int num = units == 1 ? 1 : 25, den = units == 1 ? (fine ? 4 : 40) : 254;
  if (fixed_text(value, num, den, decimals, trim, text)) return 0;
  // Reached by fractional or very large values and by exact halves. text must hold 40 bytes.
  std::string s = dml_fmt_double(value / per, decimals, trim);
  std::snprintf(text, 40, "%s", s.c_str());
  return 0;
}

int dml__data_pixels2str(int value, int units, int fine, int trim, char *text) {
  return dml__data_gen_pixels2str(static_cast<double>(value), units, fine, trim, text);
}

int dml__data_number2str(double number, int decimals, int trim, char *text) {
  if (!text) return DML_ERR_ARG;
  std::string s = dml_fmt_double(number, decimals, trim);
  std::snprintf(text, 40, "%s", s.c_str());
  return 0;
}

} // extern "C"
