// Where the tests find files: the real files of other programs (the shared
// data folder beside the source tree, or $TAV_TEST_DATA) and the project's
// own small fixtures under tests/data. Tests on real files skip when the
// shared folder is absent (TAVTEST_NEED_SHARED_DATA).
#pragma once
#include <gtest/gtest.h>

#include <string>

namespace tavtest {

// The shared data folder: $TAV_TEST_DATA when set and not empty, else the
// folder found beside the source tree when the tests were configured.
std::string shared_data_dir();
// True when that folder exists.
bool have_shared_data();
// Path of a file under the shared data folder.
std::string shared_data(const std::string &rel);
// Path of a fixture under the project's tests/data folder.
std::string fixture(const std::string &rel);
// Path of a file of the project's source tree (docs, sources), for tests
// that check the tree itself.
std::string source_file(const std::string &rel);

} // namespace tavtest

// Skips the running test, naming the folder, when the shared data folder is
// absent (a clone of the project without the real files beside it).
#define TAVTEST_NEED_SHARED_DATA()                                                                        \
  do {                                                                                                   \
    if (!tavtest::have_shared_data())                                                                    \
      GTEST_SKIP() << "real files not found: " << tavtest::shared_data_dir()                             \
                   << " is absent (set TAV_TEST_DATA to the shared data folder)";                        \
  } while (0)
