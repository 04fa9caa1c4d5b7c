// Length texts of database units in fixed point against the texts printf
// gives of the same value as a double ("%.*f", trimmed), over edge values and
// random values in every unit; not the other number texts of the database.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "dml/dml.h"

namespace {

// The printf road: value / per to `decimals` decimals, trailing zeros, the
// point and the sign of a zero dropped when trimming.
std::string printf_text(double value, double per, int decimals, int trim) {
  char t[64];
  std::snprintf(t, sizeof t, "%.*f", decimals, value / per);
  std::string s = t;
  if (trim && s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  if (trim && s == "-0") s = "0";
  return s;
}

struct unit_case { int units, fine; double per; int decimals; };
const unit_case units_table[] = {
    {0, 0, 10160000.0, 6}, {0, 1, 10160.0, 3}, {1, 0, 400000.0, 4}, {1, 1, 400.0, 2}};

void expect_same(int v) {
  for (const unit_case &u : units_table)
    for (int trim = 0; trim <= 1; trim++) {
      char t[40];
      ASSERT_EQ(dml__data_pixels2str(v, u.units, u.fine, trim, t), 0);
      EXPECT_EQ(std::string(t), printf_text(v, u.per, u.decimals, trim))
          << "value " << v << " units " << u.units << " fine " << u.fine << " trim " << trim;
    }
}

} // namespace

TEST(DmlFixedText, EdgeValuesMatchPrintf) {
  const int edges[] = {0, 1, -1, 2, -2, 5, 127, -127, 200, -200, 254, 508, 1270, 5080, -5080, 10159, 10160,
                       10161, 15240, 199999, 200000, 200001, 399999, 400000, 5080000, -5080000, 10160000,
                       -10160000, 123456789, -123456789, INT_MAX, INT_MIN, INT_MAX - 1, INT_MIN + 1};
  for (int v : edges) expect_same(v);
}

TEST(DmlFixedText, RandomValuesMatchPrintf) {
  std::mt19937 rng(61);
  std::uniform_int_distribution<int> wide(INT_MIN, INT_MAX), small(-300000, 300000);
  for (int i = 0; i < 20000; i++) expect_same(i % 2 ? wide(rng) : small(rng));
}

TEST(DmlFixedText, FixedDigitsLengthHalvesAndRange) {
  struct { long long v, num, den; int decimals, trim; int len; const char *out; } cases[] = {
      {10160128, 25, 254, 6, 0, 8, "1.000013"},  // 1000012.598.. rounds up
      {127, 1, 254, 0, 1, -1, nullptr},      // exactly one half: left to the caller
      {-1, 1, 1000, 0, 1, 1, "0"},           // a negative zero loses its sign when trimmed
      {-1, 1, 1000, 0, 0, 2, "-0"},
      {7, 1, 1, 18, 1, 20, "0.000000000000000007"},
      {1, 1, 1, 19, 1, -1, nullptr},         // too many decimals
      {LLONG_MAX, 2, 1, 0, 0, -1, nullptr}}; // product out of range
  for (const auto &c : cases) {
    char t[48] = "";
    EXPECT_EQ(dml__data_fixed2str(c.v, c.num, c.den, c.decimals, c.trim, t), c.len) << c.v;
    if (c.out) {
      EXPECT_STREQ(t, c.out) << c.v;
    }
  }
}
