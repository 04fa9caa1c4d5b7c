// Line splitter: one text line of a drill or rout program, or one photoplot
// statement, into its elements (coordinates, field letters, numbers, code
// words), coordinates and field values converted by the number codec.
// Command forms and their meaning belong to the readers, not here.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "axy/axy.h"
#include "gen/gen.h"

namespace {

constexpr double kDbPerInch = 10160000.0;
constexpr size_t kMaxNumberText = 64;   // longer numbers are refused

bool is_sep(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == 26; }
bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_punct(unsigned char c) { return c > ' ' && c < 127 && !is_letter(c) && !is_digit(c); }
char lower(unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }

// A number [+-]digits[.digits] or [+-].digits starting at i: its end in *end.
bool number_at(const char *s, size_t len, size_t i, size_t *end) {
  size_t j = i;
  if (j < len && (s[j] == '+' || s[j] == '-')) j++;
  size_t digits = 0;
  while (j < len && is_digit(static_cast<unsigned char>(s[j]))) j++, digits++;
  if (j < len && s[j] == '.') {
    size_t k = j + 1;
    size_t frac = 0;
    while (k < len && is_digit(static_cast<unsigned char>(s[k]))) k++, frac++;
    if (digits + frac > 0) {
      *end = k;
      return true;
    }
  }
  if (digits == 0) return false;
  *end = j;
  return true;
}

// A plain number as written (checked: no more than kMaxNumberText characters).
int plain_value(const char *s, size_t len, double *value) {
  if (len > kMaxNumberText) return AXY_ERR_NUMBER;
  // A whole number of up to 15 digits is exact as a double: read it directly.
  size_t k = len > 0 && (s[0] == '-' || s[0] == '+') ? 1 : 0;
  if (len > k && len - k <= 15) {
    int64_t v = 0;
    size_t j = k;
    for (; j < len && is_digit(static_cast<unsigned char>(s[j])); j++) v = v * 10 + (s[j] - '0');
    if (j == len) {
      *value = s[0] == '-' ? -static_cast<double>(v) : static_cast<double>(v);
      return 0;
    }
  }
  char buf[kMaxNumberText + 1];
  std::memcpy(buf, s, len);
  buf[len] = '\0';
  char *end = nullptr;
  double v = std::strtod(buf, &end);
  if (end != buf + len) return AXY_ERR_NUMBER;
  *value = v;
  return 0;
}

// A coordinate or field value by the number format, in inches: held to the
// 32-bit database range, or (AXY_SPLIT_WIDE) any size the codec reads.
int format_value(const char *s, size_t len, const tav_axy_struc *axy, int mode, double *inches) {
  if (len > kMaxNumberText) return AXY_ERR_NUMBER;
  if (mode == AXY_SPLIT_WIDE) return tav__axy_str2num(s, len, axy, inches, nullptr) ? AXY_ERR_NUMBER : 0;
  int db = 0;
  int st = tav__axy_num2db(s, len, axy, &db);
  if (st) return AXY_ERR_NUMBER;
  *inches = db / kDbPerInch;
  return 0;
}

} // namespace

extern "C" int tav__axy_break_string(const char *line, size_t length, const tav_axy_struc *axy,
                                     const char *field_chars, tav_axy_elem_struc *elems, int capacity, int *num,
                                     int mode) {
  GEN_CHECK((length == 0 || GEN_PTR_OK(line)) && GEN_PTR_OK(axy) && GEN_PTR_OK(elems) && GEN_PTR_OK(num) &&
                capacity > 0 && (mode == AXY_SPLIT_DB || mode == AXY_SPLIT_WIDE),
            AXY_ERR_INTERNAL);
  const char *fields = field_chars ? field_chars : "";
  int n = 0;
  *num = 0;
  auto add = [&](int kind, size_t at, size_t len) -> tav_axy_elem_struc * {
    if (n >= capacity) return nullptr;
    tav_axy_elem_struc *e = &elems[n++];
    *e = tav_axy_elem_struc{};
    e->kind = kind;
    e->p = line + at;
    e->length = static_cast<int>(len);
    return e;
  };
  auto add_number = [&](size_t at, size_t end) -> int {
    tav_axy_elem_struc *e = add(AXY_ELEM_NUMBER, at, end - at);
    if (!e) return AXY_ERR_FULL;
    if (int st = plain_value(line + at, end - at, &e->value)) return st;
    e->number = e->value;
    return 0;
  };
  size_t i = 0;
  while (i < length) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (is_sep(c)) {
      i++;
      continue;
    }
    size_t end = 0;
    if (is_letter(c)) {
      size_t j = i;
      while (j < length && is_letter(static_cast<unsigned char>(line[j]))) j++;
      if (j == i + 1 && number_at(line, length, j, &end)) {
        char l = lower(c);
        if (l == 'x' || l == 'y') {
          double v = 0;
          if (int st = format_value(line + j, end - j, axy, mode, &v)) return st;
          // The other axis of the coordinate just before joins it.
          tav_axy_elem_struc *e = n > 0 ? &elems[n - 1] : nullptr;
          if (!(e && e->kind == AXY_ELEM_COORD && !(l == 'x' ? e->has_x : e->has_y))) {
            e = add(AXY_ELEM_COORD, i, end - i);
            if (!e) return AXY_ERR_FULL;
          } else {
            e->length = static_cast<int>(line + end - e->p);
          }
          if (l == 'x') {
            e->has_x = 1;
            e->x = v;
          } else {
            e->has_y = 1;
            e->y = v;
          }
          i = end;
          continue;
        }
        if (std::strchr(fields, l) && l != '\0') {
          tav_axy_elem_struc *e = add(AXY_ELEM_LETTER, i, end - i);
          if (!e) return AXY_ERR_FULL;
          e->letter = l;
          if (int st = format_value(line + j, end - j, axy, mode, &e->value)) return st;
          if (int st = plain_value(line + j, end - j, &e->number)) return st;
          i = end;
          continue;
        }
      }
      if (!add(AXY_ELEM_CODE, i, j - i)) return AXY_ERR_FULL;
      i = j;
      // The number after a one-letter code word ("D01") is found already.
      if (end > j) {
        if (int st = add_number(j, end)) return st;
        i = end;
      }
      continue;
    }
    if (number_at(line, length, i, &end)) {
      if (int st = add_number(i, end)) return st;
      i = end;
      continue;
    }
    size_t j = i + 1;
    if (is_punct(c))
      while (j < length && static_cast<unsigned char>(line[j]) == c) j++;
    if (!add(AXY_ELEM_CODE, i, j - i)) return AXY_ERR_FULL;
    i = j;
  }
  *num = n;
  return 0;
}
