// EBCDIC encoding of test texts (see input_files.h).
#include "input_files.h"

#include <gtest/gtest.h>

namespace tavtest {
// Translates character by character; the EBCDIC letters lie in three separate runs, each with its
// own base, so K gives 0xD1 + 1 = 0xD2.
std::string to_ebcdic(const std::string &s) {
  std::string out;
  for (char c : s) {
    unsigned char e = 0;
    if (c >= '0' && c <= '9') e = 0xF0 + (c - '0');
    else if (c >= 'A' && c <= 'I') e = 0xC1 + (c - 'A');
    else if (c >= 'J' && c <= 'R') e = 0xD1 + (c - 'J');
    else if (c >= 'S' && c <= 'Z') e = 0xE2 + (c - 'S');
    else if (c == '*') e = 0x5C;
    else if (c == '-') e = 0x60;
    else if (c == '%') e = 0x6C;
    else if (c == ',') e = 0x6B;
    else if (c == '.') e = 0x4B;
    else if (c == '\n') e = 0x15;
    else if (c == ' ') e = 0x40;
    else ADD_FAILURE() << "no EBCDIC code in the test table for " << c;
    // An unknown character still adds a zero byte, so the output stays as long as the input.
    out += static_cast<char>(e);
  }
  return out;
}
} // namespace tavtest
