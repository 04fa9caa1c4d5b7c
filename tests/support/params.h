// Readable names of parameterised tests: the name generator NameOf for
// INSTANTIATE_TEST_SUITE_P and the mapping of a text to a test name. The
// parameter types and their name_of and PrintTo stay in each test file.
#pragma once
#include <gtest/gtest.h>

#include <string>

namespace tavtest {

// text as a GoogleTest name: letters and digits kept, every other byte '_'.
std::string test_name(const std::string &text);

// Name generator: the test name of each parameter is test_name(name_of(param)),
// with name_of(const T &) declared beside the parameter type T (found by
// argument-dependent lookup). Give T a PrintTo that prints the same name, so
// that listings and failures show the row, not its bytes.
struct NameOf {
  template <class T>
  std::string operator()(const ::testing::TestParamInfo<T> &info) const {
    return test_name(name_of(info.param));
  }
};

} // namespace tavtest
