// The script runner: a hook script with its argument text split at blanks
// into separate arguments, run without a shell and waited for.
#include "scr/scr.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "gen/gen.h"

extern "C" int scr__main_run(const char *path, int, const char *args, int, int, int, int,
                             int *exit_status) {
  if (exit_status) *exit_status = -1;
  if (!path || !*path) return GEN_ERR_INTERNAL;
  if (gen__fs_file_type(path) != 1 || access(path, R_OK) != 0) return GEN_ERR_NOT_FOUND;
  std::vector<std::string> words;
  if (access(path, X_OK) != 0) words.push_back("/bin/sh");
  words.push_back(path);
  std::string cur;
  for (const char *p = args ? args : "";; p++) {
    if (*p == '\0' || *p == ' ' || *p == '\t' || *p == '\n') {
      if (!cur.empty()) words.push_back(cur);
      cur.clear();
      if (*p == '\0') break;
    } else {
      cur += *p;
    }
  }
  std::vector<char *> argv;
  for (auto &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int s = gen__unix_execute(argv[0], -1, -1, argv.data(), 1);
  int code = gen__unix_last_exit_code();
  if (exit_status) *exit_status = code;
  if (s == GEN_ERR_EXEC && code < 0) return GEN_ERR_EXEC;  // did not start or was killed
  return s == GEN_ERR_EXEC ? 0 : s;
}
