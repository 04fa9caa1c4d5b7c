// Number codec of ASCII XY files: a number as a file writes it (by the
// file's number format: digit counts, zero omission, decimal point, units)
// to database units and back, exactly, for readers and writers alike.
// Number-format analysis is in axy_params.cpp.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "axy/axy.h"
#include "gen/gen.h"

namespace {

using wide = __int128;
using uwide = unsigned __int128;

constexpr int kMaxDigits = 30;   // more digits than any format holds

wide pow10(int n) {
  wide v = 1;
  for (int k = 0; k < n; k++) v *= 10;
  return v;
}

// num / den rounded half away from zero (den > 0).
wide div_round(wide num, wide den) {
  wide q = ((num < 0 ? -num : num) * 2 + den) / (den * 2);
  return num < 0 ? -q : q;
}

// Powers of ten up to kMaxDigits, exact.
struct exact_powers {
  wide v[kMaxDigits + 1];
  constexpr exact_powers() : v() {
    v[0] = 1;
    for (int k = 1; k <= kMaxDigits; k++) v[k] = v[k - 1] * 10;
  }
};
constexpr exact_powers kPow10;

// The same as long double, each converted from its exact value as a
// quotient by pow10(n) would convert it.
const long double *pow10_real() {
  static const struct table {
    long double v[kMaxDigits + 1];
    table() {
      for (int k = 0; k <= kMaxDigits; k++) v[k] = static_cast<long double>(kPow10.v[k]);
    }
  } t;
  return t.v;
}

// A number as written, [+-]digits[.digits], read in one pass: the value of
// its significant digits (those from the first non-zero one on) and its
// digit counts.
struct number {
  bool neg = false;
  bool dot = false;
  wide value = 0;       // of the significant digits
  int sig = 0;          // significant digits, at most kMaxDigits
  size_t digits = 0;    // digits before and after the point
  size_t frac = 0;      // digits after the point
};

// False for anything but [+-]digits[.digits] with a digit at least, or for
// more significant digits than kMaxDigits (no format reads that many). The
// state stays in locals: a store through n could alias the text.
bool scan(const char *text, size_t len, number *n) {
  const char *p = text, *end = text + len;
  bool neg = false, dot = false;
  if (p < end && (*p == '+' || *p == '-')) neg = *p++ == '-';
  uint64_t small = 0;   // up to 19 significant digits
  int sig = 0;
  size_t digits = 0, frac = 0;
  for (; p < end; p++) {
    unsigned d = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
    if (d > 9) {
      if (*p != '.' || dot) return false;
      dot = true;
      continue;
    }
    if (sig == 19) break;   // a 20th significant digit: the rest in 128 bits
    digits++;
    frac += dot;
    if (sig == 0 && d == 0) continue;   // a leading zero
    small = small * 10 + d;
    sig++;
  }
  wide value = small;
  for (; p < end; p++) {
    unsigned d = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
    if (d > 9) {
      if (*p != '.' || dot) return false;
      dot = true;
      continue;
    }
    digits++;
    frac += dot;
    if (++sig > kMaxDigits) return false;
    value = value * 10 + d;
  }
  if (digits == 0) return false;
  n->neg = neg;
  n->dot = dot;
  n->value = value;
  n->sig = sig;
  n->digits = digits;
  n->frac = frac;
  return true;
}

// The integer of the significant digits and the number of them after the
// point, by the format: a number with a point is read as written; without
// one nf[1] digits are decimals, or, with trailing zeroes omitted, the
// digits start at the first of nf[0] integer places (padded with zeroes to
// nf[0] + nf[1] digits). False when the digits or the scale leave 0..30.
bool place_point(const number &n, const tav_axy_struc *axy, wide *value, int *scale) {
  int64_t sc, pad = 0;
  if (n.dot) {
    sc = static_cast<int64_t>(n.frac);
  } else if (axy->zeroes == 2) {
    int64_t total = static_cast<int64_t>(axy->nf[0]) + axy->nf[1];
    int64_t len = static_cast<int64_t>(n.digits);
    if (len < total) pad = total - len;
    sc = len + pad - axy->nf[0];
  } else {
    sc = axy->nf[1];
  }
  if (sc < 0 || sc > kMaxDigits) return false;
  wide v = n.value;
  if (n.sig > 0 && pad > 0) {   // zeroes of the padding follow the significant digits
    if (n.sig + pad > kMaxDigits) return false;
    v *= kPow10.v[pad];
  }
  *value = v;
  *scale = static_cast<int>(sc);
  return true;
}

// n / (2 * 10^k) for k up to 18, by a constant divisor each.
constexpr int kMaxDivPow = 18;
template <int K>
uint64_t div_twice_pow10(uint64_t n) {
  return n / (2 * static_cast<uint64_t>(kPow10.v[K]));
}
template <int... K>
constexpr std::array<uint64_t (*)(uint64_t), sizeof...(K)> div_table(std::integer_sequence<int, K...>) {
  return {div_twice_pow10<K>...};
}
constexpr auto kDivTwicePow10 = div_table(std::make_integer_sequence<int, kMaxDivPow + 1>());

// v * (database units of a file unit) / 10^scale, rounded half away from
// zero: at most 10^30 times the units of an inch, far inside 127 bits.
uwide scale_to_db(wide v, int scale, int units) {
  uint64_t per_unit2 = static_cast<uint64_t>(tav_axy_db_per_unit(units)) * 2;
  if ((v >> 64) == 0 && scale <= kMaxDivPow) {
    uint64_t den = static_cast<uint64_t>(kPow10.v[scale]), num;
    if (!__builtin_mul_overflow(static_cast<uint64_t>(v), per_unit2, &num) && !__builtin_add_overflow(num, den, &num))
      return kDivTwicePow10[scale](num);
  }
  uwide den = static_cast<uwide>(kPow10.v[scale]);
  return (static_cast<uwide>(v) * per_unit2 + den) / (den * 2);
}

} // namespace

extern "C" {

int tav__axy_num2db(const char *text, size_t length, const tav_axy_struc *axy, int *db) try {
  GEN_CHECK(GEN_PTR_OK(axy) && GEN_PTR_OK(db) && (length == 0 || GEN_PTR_OK(text)), AXY_ERR_INTERNAL);
  number n;
  wide v;
  int scale;
  if (!scan(text, length, &n) || !place_point(n, axy, &v, &scale)) return AXY_ERR_NUMBER;
  uwide q = scale_to_db(v, scale, axy->units);
  if (q > (n.neg ? static_cast<uwide>(INT32_MAX) + 1 : static_cast<uwide>(INT32_MAX))) return AXY_ERR_NUMBER;
  *db = n.neg ? static_cast<int>(-static_cast<int64_t>(q)) : static_cast<int>(q);
  return 0;
} GEN_CATCH(AXY_ERR_INTERNAL, AXY_ERR_INTERNAL)

int tav__axy_str2num(const char *text, size_t length, const tav_axy_struc *axy, double *value,
                     const char **end) try {
  GEN_CHECK(GEN_PTR_OK(axy) && GEN_PTR_OK(value) && (length == 0 || GEN_PTR_OK(text)), AXY_ERR_INTERNAL);
  if (end) {   // the number at the start: [+-]digits[.digits], a point only before a digit
    size_t k = 0;
    if (k < length && (text[k] == '+' || text[k] == '-')) k++;
    while (k < length && text[k] >= '0' && text[k] <= '9') k++;
    if (k + 1 < length && text[k] == '.' && text[k + 1] >= '0' && text[k + 1] <= '9') {
      k++;
      while (k < length && text[k] >= '0' && text[k] <= '9') k++;
    }
    length = k;
    *end = text + k;
  }
  number n;
  wide v;
  int scale;
  if (!scan(text, length, &n) || !place_point(n, axy, &v, &scale)) return AXY_ERR_NUMBER;
  // Below 2^64 the integer converts exactly either way.
  long double r = (v >> 64) == 0 ? static_cast<long double>(static_cast<uint64_t>(v)) : static_cast<long double>(v);
  r /= pow10_real()[scale];
  if (axy->units == 1) r /= 25.4L;
  *value = static_cast<double>(n.neg ? -r : r);
  return 0;
} GEN_CATCH(AXY_ERR_INTERNAL, AXY_ERR_INTERNAL)

int tav__axy_db2num(int db, const tav_axy_struc *axy, char *out, size_t size) try {
  GEN_CHECK(GEN_PTR_OK(axy) && GEN_PTR_OK(out) && size > 0, AXY_ERR_INTERNAL);
  out[0] = '\0';
  int nf0 = axy->nf[0], nf1 = axy->nf[1];
  if (nf0 < 0 || nf1 < 0 || nf0 + nf1 > kMaxDigits) return AXY_ERR_NUMBER;
  wide n = div_round(static_cast<wide>(db) * pow10(nf1), tav_axy_db_per_unit(axy->units));
  bool neg = n < 0;
  if (neg) n = -n;
  char buf[48];   // up to 10 digits of int32 database units and kMaxDigits of format
  size_t k = sizeof buf;
  if (n <= static_cast<wide>(INT64_MAX)) {
    for (uint64_t v = static_cast<uint64_t>(n); v > 0; v /= 10) buf[--k] = static_cast<char>('0' + v % 10);
  } else {
    for (wide v = n; v > 0 && k > 0; v /= 10) buf[--k] = static_cast<char>('0' + static_cast<int>(v % 10));
  }
  std::string digits(buf + k, sizeof buf - k);
  if (static_cast<int>(digits.size()) > nf0 + nf1) return AXY_ERR_NUMBER;
  std::string text;
  if (axy->decimal) {
    digits.insert(0, nf0 + nf1 + 1 - digits.size(), '0');   // one integer digit at least
    text = digits.substr(0, digits.size() - nf1);
    size_t lead = text.find_first_not_of('0');
    text = lead == std::string::npos ? "0" : text.substr(lead);
    if (nf1 > 0) text += "." + digits.substr(digits.size() - nf1);
  } else if (axy->zeroes == 1) {
    text = digits.empty() ? "0" : digits;   // leading zeroes omitted
  } else {
    text = digits;
    text.insert(0, nf0 + nf1 - digits.size(), '0');
    if (axy->zeroes == 2) {   // trailing zeroes omitted, one digit kept
      size_t last = text.find_last_not_of('0');
      text.resize(last == std::string::npos ? 1 : last + 1);
    }
  }
  if (text.empty()) text = "0";
  if (neg && n != 0) text.insert(0, "-");
  if (text.size() + 1 > size) return AXY_ERR_NUMBER;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 0;
} GEN_CATCH(AXY_ERR_INTERNAL, AXY_ERR_INTERNAL)

} // extern "C"
