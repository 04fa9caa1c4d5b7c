// Temporary site folders and log captures of the tests (site_log.h).
#include "site_log.h"

#include <filesystem>
#include <unistd.h>

#include "gen/gen.h"
#include "vek/vek.h"

namespace fs = std::filesystem;

namespace tavtest {

// The previous folder is read while the members are initialised, before the body sets the new one,
// so that the destructor can put it back.
site_dir::site_dir(const std::string &name) : dir(name), old(vek__get_site_dir()) {
  fs::create_directories(dir.path / "hooks");
  vek__set_site_dir(dir.str().c_str());
}

site_dir::~site_dir() { vek__set_site_dir(old.c_str()); }

std::string site_dir::script(const std::string &rel, const std::string &text) const {
  std::string p = dir.file(rel, text);
  fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  return p;
}

log_capture::log_capture() {
  static int n = 0;
  // The process id and the counter keep the paths of parallel test processes and of several
  // captures in one process apart.
  path = temp_path("log_" + std::to_string(getpid()) + "_" + std::to_string(++n));
  gen__log_set_file(path.c_str());
  gen__log_set_quiet(1);
}

log_capture::~log_capture() {
  // The log is taken off the file first; the error_code form of remove keeps a missing file from
  // throwing out of the destructor.
  gen__log_set_file(nullptr);
  gen__log_set_quiet(0);
  std::error_code ec;
  fs::remove(path, ec);
}

std::string log_capture::text() const {
  gen__log_set_file(nullptr);
  std::string t = read_file(path);
  gen__log_set_file(path.c_str());
  return t;
}

} // namespace tavtest
