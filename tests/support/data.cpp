// Where the tests find files (see data.h). TAV_SHARED_DATA_DIR,
// TAV_FIXTURE_DIR and TAV_SOURCE_TREE are set by tests/CMakeLists.txt.
#include "data.h"

#include <cstdlib>
#include <filesystem>

namespace tavtest {

std::string shared_data_dir() {
  const char *env = std::getenv("TAV_TEST_DATA");
  if (env && *env) return env;
  return TAV_SHARED_DATA_DIR;
}

bool have_shared_data() {
  std::error_code ec;
  return std::filesystem::is_directory(shared_data_dir(), ec);
}

std::string shared_data(const std::string &rel) { return shared_data_dir() + "/" + rel; }

std::string fixture(const std::string &rel) { return std::string(TAV_FIXTURE_DIR) + "/" + rel; }

std::string source_file(const std::string &rel) { return std::string(TAV_SOURCE_TREE) + "/" + rel; }

} // namespace tavtest
