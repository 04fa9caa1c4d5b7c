// Number codec of ASCII XY files: a number as a file writes it (by the
// file's number format: digit counts, zero omission, decimal point, units)
// to database units and back, exactly, for readers and writers alike.
// Number-format analysis is in axy_params.cpp.
#include <cstdint>
#include <cstring>
#include <string>

#include "axy/axy.h"
#include "gen/gen.h"

namespace {

using wide = __int128;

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

// Sign, digits and the number of them after the point, into database units.
bool digits_to_db(bool neg, const std::string &digits, int scale, int units, int *value) {
  size_t nz = digits.find_first_not_of('0');
  std::string d = nz == std::string::npos ? "0" : digits.substr(nz);
  if (d.size() > kMaxDigits || scale > kMaxDigits || scale < 0) return false;
  wide v = 0;
  for (char c : d) v = v * 10 + (c - '0');
  wide db = div_round(v * tav_axy_db_per_unit(units), pow10(scale));
  if (neg) db = -db;
  if (db > INT32_MAX || db < INT32_MIN) return false;
  *value = static_cast<int>(db);
  return true;
}

// Splits [+-]digits[.digits]; false for anything else or no digit.
bool split_number(const char *text, size_t len, bool *neg, std::string *whole, std::string *frac, bool *dot) {
  size_t i = 0;
  *neg = false;
  *dot = false;
  whole->clear();
  frac->clear();
  if (i < len && (text[i] == '+' || text[i] == '-')) *neg = text[i++] == '-';
  for (; i < len; i++) {
    char c = text[i];
    if (c == '.' && !*dot) *dot = true;
    else if (c >= '0' && c <= '9') (*dot ? *frac : *whole) += c;
    else return false;
  }
  return !(whole->empty() && frac->empty());
}

} // namespace

extern "C" {

int tav__axy_num2db(const char *text, size_t length, const tav_axy_struc *axy, int *db) try {
  GEN_CHECK(GEN_PTR_OK(axy) && GEN_PTR_OK(db) && (length == 0 || GEN_PTR_OK(text)), AXY_ERR_INTERNAL);
  bool neg, dot;
  std::string whole, frac;
  if (!split_number(text, length, &neg, &whole, &frac, &dot)) return AXY_ERR_NUMBER;
  bool ok;
  if (dot) {
    ok = digits_to_db(neg, whole + frac, static_cast<int>(frac.size()), axy->units, db);
  } else if (axy->zeroes == 2) {
    // Trailing zeroes omitted: the digits start at the first integer place.
    int total = axy->nf[0] + axy->nf[1];
    if (static_cast<int>(whole.size()) < total) whole.append(total - whole.size(), '0');
    ok = digits_to_db(neg, whole, static_cast<int>(whole.size()) - axy->nf[0], axy->units, db);
  } else {
    ok = digits_to_db(neg, whole, axy->nf[1], axy->units, db);
  }
  return ok ? 0 : AXY_ERR_NUMBER;
} GEN_CATCH(AXY_ERR_INTERNAL, AXY_ERR_INTERNAL)

int tav__axy_str2num(const char *text, size_t length, const tav_axy_struc *axy, double *value, int mode) try {
  GEN_CHECK(GEN_PTR_OK(axy) && GEN_PTR_OK(value) && mode == 0 && (length == 0 || GEN_PTR_OK(text)),
            AXY_ERR_INTERNAL);
  bool neg, dot;
  std::string whole, frac;
  if (!split_number(text, length, &neg, &whole, &frac, &dot)) return AXY_ERR_NUMBER;
  std::string digits;
  int scale;
  if (dot) {
    digits = whole + frac;
    scale = static_cast<int>(frac.size());
  } else if (axy->zeroes == 2) {
    int total = axy->nf[0] + axy->nf[1];
    if (static_cast<int>(whole.size()) < total) whole.append(total - whole.size(), '0');
    digits = whole;
    scale = static_cast<int>(whole.size()) - axy->nf[0];
  } else {
    digits = whole;
    scale = axy->nf[1];
  }
  size_t nz = digits.find_first_not_of('0');
  digits = nz == std::string::npos ? "0" : digits.substr(nz);
  if (digits.size() > kMaxDigits || scale > kMaxDigits || scale < 0) return AXY_ERR_NUMBER;
  wide v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  long double r = static_cast<long double>(v) / static_cast<long double>(pow10(scale));
  if (axy->units == 1) r /= 25.4L;
  *value = static_cast<double>(neg ? -r : r);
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
