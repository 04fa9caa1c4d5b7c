// The mapping of a text to a GoogleTest name for the name generator of
// params.h. Nothing else.
#include "params.h"

#include <cctype>

namespace tavtest {

std::string test_name(const std::string &text) {
  std::string name = text;
  for (char &c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name.empty() ? "_" : name;
}

} // namespace tavtest
