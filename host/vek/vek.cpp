// Product services: site folder and database root, product texts as
// settings, the in-process library-job lock and job/database look-ups.
#include "vek/vek.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gen/gen.h"

#ifndef TAV_VERSION
#error "TAV_VERSION (the project version) is set by the build"
#endif

namespace {
// Setters strip trailing slashes from both folders, so the code below joins paths by adding "/"
// itself. The getters return the string's own storage, so a pointer taken earlier must not be used
// after the folder is set again.
std::string g_site = ".";
std::string g_db_root = "./tavdb";

// One held lock: the owner's app and how many unlocks it still owes. An entry stays in the map
// only while count is at least 1.
struct lock_state {
  int app;
  int count;
};
std::map<std::string, lock_state> &locks() { static std::map<std::string, lock_state> m; return m; }

// The found flag decides, not the text, so a key found with an empty value still overrides def.
std::string setting(const char *key, const char *def) {
  char value[1024];
  int found = 0;
  gen__cfg_get(key, value, sizeof value, &found);
  return found ? std::string(value) : std::string(def);
}

// "/data/db//" becomes "/data/db"; the size test keeps a lone "/" from shrinking to nothing.
std::string strip_slashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// The owner is left out of the key so that two apps asking for the same part meet at one entry. A
// null job or part gives the same key as an empty one: kind 2, job "a", null part is "2|a|".
std::string lock_key(int kind, const char *job, const char *part) {
  return std::to_string(kind) + "|" + (job ? job : "") + "|" + (part ? part : "");
}
} // namespace

extern "C" {

int vek__set_site_dir(const char *path) {
  if (!path || !*path) return GEN_ERR_INTERNAL;
  g_site = strip_slashes(path);
  return 0;
}
const char *vek__get_site_dir(void) { return g_site.c_str(); }

int vek__set_db_root(const char *path) {
  if (!path || !*path) return GEN_ERR_INTERNAL;
  g_db_root = strip_slashes(path);
  return 0;
}
const char *vek__get_db_root(void) { return g_db_root.c_str(); }

int vek__fwutil_get_dir(int, const char *rel, char *path, size_t size) {
  if (!rel || !path || size == 0) return GEN_ERR_INTERNAL;
  std::string full = g_site + "/" + rel;
  // Equal length is refused too, because the ending zero needs one more byte; path is untouched on
  // failure.
  if (full.size() >= size) return GEN_ERR_INTERNAL;
  std::memcpy(path, full.c_str(), full.size() + 1);
  return 0;
}

const char *vek__ver_get_epath(const char *) {
  static std::string s;
  // Read anew on each call into one static string, so the returned text lasts only until the next
  // call; the other text getters with a static string work alike.
  s = setting("epath", g_site.c_str());
  return s.c_str();
}

// No separator is added, so sub must bring its own leading slash.
const char *vek__ver_get_root(const char *sub) {
  static std::string s;
  s = g_site + (sub ? sub : "");
  return s.c_str();
}

const char *vek__ver_get_tmp(const char *, char *buffer) {
  const char *t = gen__tamix_get_tmp();
  if (buffer) {
    gen__str_ncpy(buffer, t, GEN_PATH_MAX - 1);
    return buffer;
  }
  return t;
}

const char *vek__ver_get_title(int) {
  static std::string s;
  s = setting("product_title", "CAM");
  return s.c_str();
}

const char *vek__ver_get_win_title(const char *text) {
  static std::string s;
  std::string t = text ? text : "";
  std::string v = setting("product_version", TAV_VERSION);
  s = t.empty() || t.back() == ' ' ? t + v : t + " " + v;
  return s.c_str();
}

int vek__ver_get_version(char *major_text, char *minor_text, char *patch_text, char *full_text,
                         char *, int *major, int *minor, int *patch) {
  std::string v = setting("product_version", TAV_VERSION);
  int n[3] = {0, 0, 0};
  std::string parts[3];
  size_t start = 0;
  for (int i = 0; i < 3; i++) {
    size_t dot = v.find('.', start);
    parts[i] = v.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    n[i] = std::atoi(parts[i].c_str());
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  auto put = [](char *dst, const std::string &s) { if (dst) gen__str_ncpy(dst, s.c_str(), 15); };
  put(major_text, parts[0]);
  put(minor_text, parts[1]);
  put(patch_text, parts[2]);
  put(full_text, v);
  if (major) *major = n[0];
  if (minor) *minor = n[1];
  if (patch) *patch = n[2];
  return 0;
}

const char *vek__ver_get_patch_id(void) {
  static std::string s;
  s = setting("product_patch_id", "");
  return s.c_str();
}

int vek__ver_is_direct_access(int) {
  std::string v = setting("direct_access", "1");
  return !(v == "0" || v == "no" || v == "off" || v == "false");
}

// Never waits: a lock held by another app is refused at once. If app 7 locks twice, count is 2 and
// app 8 gets GEN_ERR_LOCKED until app 7 has unlocked twice.
int vek__lock_lock(int app, int, int kind, const char *job, const char *part, int) {
  auto &m = locks();
  std::string key = lock_key(kind, job, part);
  auto it = m.find(key);
  if (it == m.end()) {
    m[key] = lock_state{app, 1};
    return 0;
  }
  if (it->second.app != app) return GEN_ERR_LOCKED;
  it->second.count++;
  return 0;
}

int vek__lock_unlock(int app, int kind, const char *job, const char *part, int) {
  auto &m = locks();
  auto it = m.find(lock_key(kind, job, part));
  // Unlocking another app's lock is answered like a lock that does not exist, and leaves its count
  // alone.
  if (it == m.end() || it->second.app != app) return GEN_ERR_NOT_FOUND;
  if (--it->second.count == 0) m.erase(it);
  return 0;
}

int vek__fwutil_find_job(const char *name, struct vek_job_struc *job) {
  if (!name || !*name || !job) return GEN_ERR_INTERNAL;
  std::memset(job, 0, sizeof *job);
  // A slash or a dot name could lead outside the database root, so it counts as not found.
  if (std::strchr(name, '/') || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
    return GEN_ERR_NOT_FOUND;
  std::string path = g_db_root + "/" + name;
  // These bounds are what allow the unbounded strcpy calls below; a name may have at most 64
  // characters.
  if (std::strlen(name) >= sizeof job->name || path.size() >= sizeof job->path)
    return GEN_ERR_INTERNAL;
  if (gen__fs_file_type(path.c_str()) != 2) return GEN_ERR_NOT_FOUND;
  std::strcpy(job->name, name);
  std::strcpy(job->path, path.c_str());
  // The database name is the last part of the root: "./tavdb" gives "tavdb", and a root without a
  // slash is used whole.
  size_t slash = g_db_root.rfind('/');
  gen__str_ncpy(job->db, slash == std::string::npos ? g_db_root.c_str() : g_db_root.c_str() + slash + 1,
                sizeof job->db - 1);
  return 0;
}

int vek__fwutil_db_list(int, char ***names, int *count) {
  if (!names || !count) return GEN_ERR_INTERNAL;
  size_t slash = g_db_root.rfind('/');
  std::string name = slash == std::string::npos ? g_db_root : g_db_root.substr(slash + 1);
  return gen__str_list_text(name.c_str(), "", names, count);
}

int vek__fwutil_get_list(int, const struct vek_list_filter_struc *filter, int,
                         struct vek_list_entry_struc **list, int *count) {
  if (!filter || !list || !count) return GEN_ERR_INTERNAL;
  *list = nullptr;
  *count = 0;
  // filter->kind chooses the folder; the function's own first argument is ignored.
  const char *sub = filter->kind == 2 ? "forms" : filter->kind == 3 ? "flows" : nullptr;
  if (!sub) return GEN_ERR_INTERNAL;
  vek_job_struc job;
  GEN_TRY(vek__fwutil_find_job(filter->name_parent, &job));
  std::string dir = std::string(job.path) + "/" + sub;
  // A job without this folder is a success with an empty list, not an error.
  if (gen__fs_file_type(dir.c_str()) != 2) return 0;
  char **names = nullptr;
  int n = 0;
  GEN_TRY(gen__fs_dir(dir.c_str(), "*", &names, &n, 2));
  if (n == 0) return 0;
  auto *l = static_cast<vek_list_entry_struc *>(GEN_CALLOC(static_cast<size_t>(n), sizeof(vek_list_entry_struc)));
  if (!l) {
    // The names are still owned here, so they must be released before this early return.
    gen__str_list_text_free(names, n);
    return GEN_ERR_NOMEM;
  }
  for (int i = 0; i < n; i++) gen__str_ncpy(l[i].name, names[i], sizeof l[i].name - 1);
  gen__str_list_text_free(names, n);
  *list = l;
  *count = n;
  return 0;
}

} // extern "C"
