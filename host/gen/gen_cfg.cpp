// Configuration keys: host-program overrides first, then the key=value file
// of the site folder ("tav.conf"). Lines starting with '#' and blank lines
// are ignored. Environment variables are read through the runtime here too.
#include "gen/gen.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

namespace {
// Being static inside a function, the map is built on the first call, so other static initialisers
// may already set keys.
std::map<std::string, std::string> &overrides() { static std::map<std::string, std::string> m; return m; }
std::map<std::string, std::string> &file_keys() { static std::map<std::string, std::string> m; return m; }

std::string trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  // Blank text has to leave here, as b would be npos and substr would throw.
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}
} // namespace

extern "C" {
// A missing key still returns 0 and leaves value untouched, so callers must look at found. Longer
// text is cut without an error: with size 4, "abcdef" arrives as "abc".
int gen__cfg_get(const char *key, char *value, size_t size, int *found) {
  if (found) *found = 0;
  if (!key) return 0;
  const std::string *v = nullptr;
  auto o = overrides().find(key);
  if (o != overrides().end()) v = &o->second;
  else {
    auto f = file_keys().find(key);
    if (f != file_keys().end()) v = &f->second;
  }
  if (!v) return 0;
  if (found) *found = 1;
  if (value && size) {
    std::strncpy(value, v->c_str(), size - 1);
    value[size - 1] = '\0';
  }
  return 0;
}

// The default is passed through unchanged when the key is absent. A key that is present with other
// text, such as "no" or nothing, gives 0.
int gen__cfg_get_switch(const char *key, int dflt, int *on) {
  char value[64] = "";
  int found = 0;
  int status = gen__cfg_get(key, value, sizeof value, &found);
  if (on) *on = !found ? dflt
                       : std::strcmp(value, "1") == 0 || gen__str_cmp_nc(value, "yes") == 0 ||
                             gen__str_cmp_nc(value, "on") == 0 || gen__str_cmp_nc(value, "true") == 0;
  return status;
}

void gen__cfg_set(const char *key, const char *value) {
  if (!key) return;
  // A null value drops the override, which makes the file's value visible again.
  if (value) overrides()[key] = value;
  else overrides().erase(key);
}

int gen__cfg_load_file(const char *path) {
  if (!path) return GEN_ERR_INTERNAL;
  std::ifstream in(path);
  if (!in) return GEN_ERR_NOT_FOUND;
  std::string line;
  while (std::getline(in, line)) {
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    // The first '=' splits the line, so "a = b=c" stores "b=c" under "a". A repeated key keeps its
    // last value, and earlier loaded files stay merged in.
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    file_keys()[trim(t.substr(0, eq))] = trim(t.substr(eq + 1));
  }
  return 0;
}

const char *gen__cfg_getenv(const char *name) { return name ? std::getenv(name) : nullptr; }

void gen__cfg_clear(void) {
  overrides().clear();
  file_keys().clear();
}
}
