// Scratch folder of a fuzz target: made once under $TMPDIR (else /tmp) with a
// unique name and removed with what it holds when the target exits.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <stdlib.h>

namespace fuzz_scratch {
inline std::string &dir_path() {
  static std::string path;
  return path;
}

inline void remove_dir() {
  std::error_code ec;
  if (!dir_path().empty()) std::filesystem::remove_all(dir_path(), ec);
}

// The folder ("" when it cannot be made).
inline const std::string &dir(const char *prefix) {
  if (dir_path().empty()) {
    const char *tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "_XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    if (mkdtemp(name.data())) {
      dir_path() = name.data();
      std::atexit(remove_dir);
    }
  }
  return dir_path();
}
} // namespace fuzz_scratch
