// Helpers of the reader libraries: contract checks, file heads, conversion
// of coordinates and sizes into database units. The readers themselves are
// in the other rd_*.cpp files.
#include "readers/rd_util.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "gen/gen.h"
#include "readers/readers.h"
#include "tav_inp.h"

namespace rd {

int check_args(const tav_inp_struc *inp, int num_inp, int entry_num, const char *file, int line) {
  if (GEN_PTR_OK(inp) && num_inp > 0 && entry_num >= 0 && entry_num < num_inp) return 0;
  return gen__log_internal("((ullong)(inp) > 1000) && num_inp > 0 && entry_num >= 0 && entry_num < num_inp", file,
                           line, RD_ERR_INTERNAL);
}

static int read_some(const char *path, size_t max, std::string *out) {
  out->clear();
  FILE *fp = std::fopen(path, "rb");
  if (!fp) return RD_ERR_OPEN;
  char buf[65536];
  size_t got;
  while (out->size() < max && (got = std::fread(buf, 1, std::min(sizeof buf, max - out->size()), fp)) > 0)
    out->append(buf, got);
  bool err = std::ferror(fp) != 0;
  std::fclose(fp);
  return err ? RD_ERR_OPEN : 0;
}

int read_head(const char *path, size_t max, std::string *out) { return read_some(path, max, out); }
int read_all(const char *path, std::string *out) { return read_some(path, SIZE_MAX, out); }

int first_lines(const std::string &text, int n, std::string *lines, int max_lines) {
  int got = 0;
  size_t pos = 0;
  while (got < n && got < max_lines && pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string l = text.substr(pos, end - pos);
    size_t a = l.find_first_not_of(" \t");
    size_t b = l.find_last_not_of(" \t");
    if (a != std::string::npos) lines[got++] = l.substr(a, b - a + 1);
    pos = end + 1;
  }
  return got;
}

// num / den rounded half away from zero (den > 0).
static __int128 div_round(__int128 num, __int128 den) {
  __int128 q = (num < 0 ? -num : num) * 2 + den;
  q /= den * 2;
  return num < 0 ? -q : q;
}

// Sign, digits and the number of them after the point, into database units.
static bool digits_to_db(bool neg, std::string digits, int scale, int units, int *value) {
  size_t nz = digits.find_first_not_of('0');
  digits = nz == std::string::npos ? "0" : digits.substr(nz);
  if (digits.size() > 30 || scale > 30 || scale < 0) return false;
  __int128 v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  __int128 den = 1;
  for (int k = 0; k < scale; k++) den *= 10;
  __int128 db = div_round(v * db_per_unit(units), den);
  if (neg) db = -db;
  if (db > INT32_MAX || db < INT32_MIN) return false;
  *value = static_cast<int>(db);
  return true;
}

// Splits [+-]digits[.digits]; false for anything else or no digit.
static bool split_number(const char *text, size_t len, bool *neg, std::string *whole, std::string *frac, bool *dot) {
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

bool coord_to_db(const char *text, size_t len, const tav_axy_struc &axy, int units, int *value) {
  bool neg, dot;
  std::string whole, frac;
  if (!split_number(text, len, &neg, &whole, &frac, &dot)) return false;
  if (dot) return digits_to_db(neg, whole + frac, static_cast<int>(frac.size()), units, value);
  if (axy.zeroes == 2) {
    // Trailing zeroes omitted: the digits start at the first integer place.
    int total = axy.nf[0] + axy.nf[1];
    if (static_cast<int>(whole.size()) < total) whole.append(total - whole.size(), '0');
    return digits_to_db(neg, whole, static_cast<int>(whole.size()) - axy.nf[0], units, value);
  }
  return digits_to_db(neg, whole, axy.nf[1], units, value);
}

bool decimal_to_db(const char *text, size_t len, int units, int *value) {
  bool neg, dot;
  std::string whole, frac;
  if (!split_number(text, len, &neg, &whole, &frac, &dot)) return false;
  return digits_to_db(neg, whole + frac, static_cast<int>(frac.size()), units, value);
}

bool size_to_db(double value, int units, int *db) {
  double v = value * static_cast<double>(db_per_unit(units));
  if (!std::isfinite(v) || v > INT32_MAX || v < INT32_MIN) return false;
  *db = static_cast<int>(std::llround(v));   // llround: half away from zero
  return true;
}

void identified(tav_inp_struc *e, int format) {
  e->user.identify = 1;
  e->user.format = format;
  e->user.visible = 1;
}

} // namespace rd
