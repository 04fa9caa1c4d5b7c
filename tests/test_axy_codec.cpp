// The number codec's parse (tav__axy_num2db, tav__axy_str2num) against a
// plain reference that splits the number into digit strings: the same
// status, the same value bit for bit, and the output left alone on an error,
// on a table of edge cases and on generated numbers.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "axy/axy.h"
#include "gen/gen.h"

namespace {

// ---- the reference: the number split into strings, then converted ------------------
using wide = __int128;
constexpr int kMaxDigits = 30;

wide ref_pow10(int n) {
  wide v = 1;
  for (int k = 0; k < n; k++) v *= 10;
  return v;
}

wide ref_div_round(wide num, wide den) {
  wide q = ((num < 0 ? -num : num) * 2 + den) / (den * 2);
  return num < 0 ? -q : q;
}

bool ref_split(const std::string &t, bool *neg, std::string *whole, std::string *frac, bool *dot) {
  size_t i = 0;
  *neg = false;
  *dot = false;
  whole->clear();
  frac->clear();
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) *neg = t[i++] == '-';
  for (; i < t.size(); i++) {
    char c = t[i];
    if (c == '.' && !*dot) *dot = true;
    else if (c >= '0' && c <= '9') (*dot ? *frac : *whole) += c;
    else return false;
  }
  return !(whole->empty() && frac->empty());
}

// The digits (leading zeroes gone, "0" at least) and the count of them
// after the point, as the format places the point.
bool ref_digits(const std::string &t, const tav_axy_struc &a, bool *neg, std::string *digits, int *scale) {
  bool dot;
  std::string whole, frac;
  if (!ref_split(t, neg, &whole, &frac, &dot)) return false;
  if (dot) {
    *digits = whole + frac;
    *scale = static_cast<int>(frac.size());
  } else if (a.zeroes == 2) {
    int total = a.nf[0] + a.nf[1];
    if (static_cast<int>(whole.size()) < total) whole.append(total - whole.size(), '0');
    *digits = whole;
    *scale = static_cast<int>(whole.size()) - a.nf[0];
  } else {
    *digits = whole;
    *scale = a.nf[1];
  }
  size_t nz = digits->find_first_not_of('0');
  *digits = nz == std::string::npos ? "0" : digits->substr(nz);
  return digits->size() <= kMaxDigits && *scale <= kMaxDigits && *scale >= 0;
}

// The number's sign, its digits as one value, and its count of decimals.
bool ref_value(const std::string &t, const tav_axy_struc &a, bool *neg, wide *v, int *scale) {
  std::string d;
  if (!ref_digits(t, a, neg, &d, scale)) return false;
  *v = 0;
  for (char c : d) *v = *v * 10 + (c - '0');
  return true;
}

int ref_num2db(const std::string &t, const tav_axy_struc &a, int *db) {
  bool neg;
  wide v;
  int scale;
  if (!ref_value(t, a, &neg, &v, &scale)) return AXY_ERR_NUMBER;
  wide r = ref_div_round(v * tav_axy_db_per_unit(a.units), ref_pow10(scale));
  if (neg) r = -r;
  if (r > INT32_MAX || r < INT32_MIN) return AXY_ERR_NUMBER;
  *db = static_cast<int>(r);
  return 0;
}

int ref_str2num(const std::string &t, const tav_axy_struc &a, double *value) {
  bool neg;
  wide v;
  int scale;
  if (!ref_value(t, a, &neg, &v, &scale)) return AXY_ERR_NUMBER;
  long double r = static_cast<long double>(v) / static_cast<long double>(ref_pow10(scale));
  if (a.units == 1) r /= 25.4L;
  *value = static_cast<double>(neg ? -r : r);
  return 0;
}

// ---- comparison -------------------------------------------------------------------------

tav_axy_struc fmt(int zeroes, int units, int nf0, int nf1) {
  tav_axy_struc a;
  a.zeroes = zeroes;
  a.units = units;
  a.nf[0] = nf0;
  a.nf[1] = nf1;
  return a;
}

std::string describe(const std::string &t, const tav_axy_struc &a) {
  return "\"" + t + "\" zeroes " + std::to_string(a.zeroes) + " units " + std::to_string(a.units) + " nf " +
         std::to_string(a.nf[0]) + "." + std::to_string(a.nf[1]);
}

uint64_t bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Both parses of t by a agree with the reference; the text is handed over
// in a buffer of its own length (no terminator to lean on).
void expect_same(const std::string &t, const tav_axy_struc &a) {
  std::vector<char> buf(t.begin(), t.end());
  const char *p = buf.empty() ? nullptr : buf.data();
  int want_db = -7, got_db = -7;
  int want = ref_num2db(t, a, &want_db);
  ASSERT_EQ(tav__axy_num2db(p, buf.size(), &a, &got_db), want) << describe(t, a);
  EXPECT_EQ(got_db, want_db) << describe(t, a);
  double want_v = -7.5, got_v = -7.5;
  want = ref_str2num(t, a, &want_v);
  ASSERT_EQ(tav__axy_str2num(p, buf.size(), &a, &got_v, 0), want) << describe(t, a);
  EXPECT_EQ(bits(got_v), bits(want_v)) << describe(t, a) << ": " << got_v << " against " << want_v;
}

const tav_axy_struc kFormats[] = {
    fmt(0, 0, 2, 4),  fmt(1, 0, 2, 4),  fmt(2, 0, 2, 4),   fmt(0, 1, 3, 3),  fmt(1, 1, 4, 6),  fmt(2, 1, 3, 3),
    fmt(1, 2, 2, 5),  fmt(2, 2, 3, 5),  fmt(0, 0, 10, 0),  fmt(0, 1, 10, 0), fmt(2, 0, 6, 6),  fmt(2, 1, 15, 15),
    fmt(1, 0, 0, 30), fmt(1, 1, 0, 31), fmt(2, 0, 30, 0),  fmt(2, 0, 0, 31), fmt(2, 0, 31, 0), fmt(0, 0, 2, -1),
    fmt(2, 0, -1, 3), fmt(2, 1, 0, 0),  fmt(1, 0, 20, 10),
};

TEST(NumberCodec, EdgeCasesReadAsTheReferenceReadsThem) {
  const std::string n30 = "123456789012345678901234567890", n31 = n30 + "1";
  const std::string zeros31(31, '0'), zeros40(40, '0');
  const std::string cases[] = {
      // signs, points and digits missing
      "", "+", "-", ".", "+.", "-.", "..", "+-1", "-+1", "1-", "1+", "+.5", "-.5", ".5", "5.", "-5.", "1.2.3",
      // characters that are not part of a number
      "1e3", " 1", "1 ", "0x1", "1,5", "12a", "\t3", "\xb9",
      // zeroes
      "0", "-0", "+0", "0000", "-0000", "00.00", "-.0", "0.", "000001", "100000", "10", "01", "015",
      // the digit limits: 30 significant digits, leading zeroes beyond them,
      // 30 and 31 decimals
      n30, "-" + n30, n31, "-" + n31, n30 + ".", "." + n30, n30.substr(0, 15) + "." + n30.substr(15),
      "0." + n30, zeros31 + "1", zeros40 + "12345", zeros40 + n30, zeros40 + n31, "0." + std::string(29, '0') + "1",
      "0." + zeros31, "0." + std::string(30, '0'), "1" + zeros31, "9" + std::string(29, '0'), zeros31,
      // the 32-bit range after scaling: inch and millimetre boundaries
      "211.366", "-211.366", "211.3665", "211.36650", "-211.36655", "211.3665354", "211.3665355", "-211.3665355",
      "5368.709117", "5368.70911875", "5368.7091187", "-5368.70911875", "-5368.7091188", "-5368.70911888",
      "2113665", "2113666", "-2113665", "53687091", "53687092", "-53687091", "2147483647", "2147483648",
      "-2147483648", "-2147483649", "9999999999", "4294967296",
      // ordinary coordinates
      "12345", "-12345", "+12345", "1.5", "-0.001", "0.00000125", "999999", "1", "5",
  };
  for (const auto &a : kFormats)
    for (const auto &t : cases) expect_same(t, a);
}

// Numbers of every shape from a fixed seed: signs, leading zeroes, a point
// anywhere, up to 34 digits, now and then a stray character; and integers
// at the edge of the 32-bit range after scaling for each format.
TEST(NumberCodec, GeneratedNumbersReadAsTheReferenceReadsThem) {
  std::mt19937 rng(20261226);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char stray[] = "e.+- xA\0";
  for (int iter = 0; iter < 200000; iter++) {
    tav_axy_struc a = fmt(pick(3), pick(3), pick(13), pick(13));
    if (pick(20) == 0) a.nf[pick(2)] = 25 + pick(8);
    std::string t;
    int sign = pick(4);
    if (sign == 1) t += '-';
    else if (sign == 2) t += '+';
    int zeroes = pick(4) == 0 ? pick(35) : 0;
    int digits = pick(5) == 0 ? pick(35) : pick(12);
    t.append(static_cast<size_t>(zeroes), '0');
    for (int k = 0; k < digits; k++) t += static_cast<char>('0' + pick(10));
    if (pick(3) == 0) t.insert(t.begin() + (sign == 1 || sign == 2) + pick(zeroes + digits + 1), '.');
    if (pick(40) == 0) t.insert(t.begin() + pick(static_cast<int>(t.size()) + 1), stray[pick(sizeof stray - 1)]);
    expect_same(t, a);
    if (HasFailure()) return;   // one reported case is enough
  }
  // Around the largest magnitude that 32 bits hold, written without a point.
  for (int zeroes = 0; zeroes < 2; zeroes++)
    for (int units = 0; units < 2; units++)
      for (int nf1 = 0; nf1 <= 12; nf1++) {
        tav_axy_struc a = fmt(zeroes, units, 6, nf1);
        wide edge = (static_cast<wide>(INT32_MAX) * 2 + 1) * ref_pow10(nf1) / (2 * tav_axy_db_per_unit(units));
        for (int d = -3; d <= 3; d++) {
          wide v = edge + d;
          if (v < 0) continue;
          std::string t;
          for (; v > 0; v /= 10) t.insert(t.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
          if (t.empty()) t = "0";
          expect_same(t, a);
          expect_same("-" + t, a);
        }
      }
}

TEST(NumberCodec, BadArgumentsAreInternalErrors) {
  gen__log_set_quiet(1);
  tav_axy_struc a = fmt(1, 0, 2, 4);
  int db = 0;
  double v = 0;
  EXPECT_EQ(tav__axy_num2db("1", 1, nullptr, &db), AXY_ERR_INTERNAL);
  EXPECT_EQ(tav__axy_num2db("1", 1, &a, nullptr), AXY_ERR_INTERNAL);
  EXPECT_EQ(tav__axy_num2db(nullptr, 1, &a, &db), AXY_ERR_INTERNAL);
  EXPECT_EQ(tav__axy_num2db(nullptr, 0, &a, &db), AXY_ERR_NUMBER);   // nothing to read: no digit
  EXPECT_EQ(tav__axy_str2num(nullptr, 1, &a, &v, nullptr), AXY_ERR_INTERNAL);
  EXPECT_EQ(tav__axy_str2num("1", 1, &a, nullptr, 0), AXY_ERR_INTERNAL);
  gen__log_set_quiet(0);
}

} // namespace

// With an end pointer the number is the one at the start of the text; what
// follows it is left to the caller.
TEST(NumberCodec, LeadingNumberGivesItsEnd) {
  tav_axy_struc a = tav_axy_plain(0);
  struct row {
    const char *text;
    int status;
    double value;
    size_t used;
  } rows[] = {
      {"12,13,0", 0, 12.0, 2}, {"-0.5x", 0, -0.5, 4}, {"1000.A", 0, 1000.0, 4}, {"7", 0, 7.0, 1}, {"+3.25;", 0, 3.25, 5},
      {",1", AXY_ERR_NUMBER, 0, 0}, {"-", AXY_ERR_NUMBER, 0, 1}, {"", AXY_ERR_NUMBER, 0, 0},
  };
  for (const row &r : rows) {
    double v = 0;
    const char *end = nullptr;
    EXPECT_EQ(tav__axy_str2num(r.text, std::strlen(r.text), &a, &v, &end), r.status) << r.text;
    EXPECT_EQ(static_cast<size_t>(end - r.text), r.used) << r.text;
    if (r.status == 0) {
      EXPECT_DOUBLE_EQ(v, r.value) << r.text;
    }
  }
}
