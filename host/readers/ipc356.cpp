// IPC-D-356 record codec: fixed-width numbers, the 80-column test and
// tooling records, the long-name lines and the units line, each written and
// read by the same column table.
#include "readers/ipc356.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "axy/axy.h"
#include "gen/gen.h"

namespace ipc356 {

namespace {

const int kPow10[6] = {1, 10, 100, 1000, 10000, 100000};

// Columns of the records (1-based).
enum {
  C_OP = 1, C_KIND = 2, C_NAME = 4, C_TYPE = 21, C_TYPE_END = 26, C_MID = 32, C_DRILL = 33, C_HOLE = 34,
  C_PLATED = 38, C_ACCESS = 39, C_X = 42, C_Y = 50, C_SIZE_X = 58, C_SIZE_Y = 63, C_MASK = 73
};
constexpr int kHoleDigits = 4;
constexpr int kCoordEnd = 57;   // the last column a record must hold

std::string field(const std::string &line, int col, int len) { return line.substr(static_cast<size_t>(col) - 1, len); }

std::string trim_right(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

bool parse_coord(const std::string &line, int col, char axis, const numbering &n, int *v) {
  if (line[static_cast<size_t>(col) - 1] != axis) return false;
  char sign = line[static_cast<size_t>(col)];
  if (sign != '+' && sign != '-' && sign != ' ') return false;
  if (!parse_number(field(line, col + 2, n.nf[0] + n.nf[1]), n, v)) return false;
  if (sign == '-') *v = -*v;
  return true;
}

} // namespace

numbering coords(int units) {
  numbering n;
  n.units = units;
  n.nf[0] = units == 1 ? 3 : 2;
  n.nf[1] = units == 1 ? 3 : 4;
  return n;
}

namespace {
// v as exactly width digits, zero-filled (as "%0*lld"), into b; its count.
int put_digits(long long v, int width, char *b) {
  char t[24];
  int pos = sizeof t;
  do {
    t[--pos] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  while (static_cast<int>(sizeof t) - pos < width) t[--pos] = '0';
  int len = static_cast<int>(sizeof t) - pos;
  std::memcpy(b, t + pos, static_cast<size_t>(len));
  return len;
}

// "00" to "99".
const char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// x (below 10^4) as four digits at p.
[[gnu::always_inline]] inline void put_four_digits(uint32_t x, char *p) {
  uint32_t a = x / 100;
  std::memcpy(p, kPairs + 2 * a, 2);
  std::memcpy(p + 2, kPairs + 2 * (x - 100 * a), 2);
}

// v (below 10^width, width at most 10) as exactly width digits into b,
// written where they go: the widths of the records' fields (4 and 6) in
// parts made side by side, others pair by pair from the right.
[[gnu::always_inline]] inline void put_fixed_digits(uint32_t v, int width, char *b) {
  if (width == 4) {
    put_four_digits(v, b);
    return;
  }
  if (width == 6) {
    uint32_t hi = v / 10000;
    std::memcpy(b, kPairs + 2 * hi, 2);
    put_four_digits(v - hi * 10000, b + 2);
    return;
  }
  char *p = b + width;
  for (; width >= 2; width -= 2) {
    uint32_t q = v / 100;
    p -= 2;
    std::memcpy(p, kPairs + 2 * (v - 100 * q), 2);
    v = q;
  }
  if (width) *--p = static_cast<char>('0' + v);
}

// value as nf[0] + nf[1] digits into b (at least 32 bytes); *len their count.
int format_digits(double value, const numbering &n, char *b, int *len, double *units_value) {
  if (!(n.nf[0] >= 0 && n.nf[0] < 6 && n.nf[1] >= 0 && n.nf[1] < 6) || !(value >= 0)) return NUM_BAD_DIGITS;
  double f = value / 1000 / 10160;   // inches
  if (n.units != 0) f *= static_cast<double>(tav_axy_db_per_unit(0)) / static_cast<double>(tav_axy_db_per_unit(1));
  if (n.nf[0] == 0 && n.nf[1] == 4 && f >= 1.0) f = 0.9999;
  if (n.nf[0] == 1 && n.nf[1] == 3 && f >= 10.0) f = 9.999;
  if (units_value) *units_value = f;
  if (!(f < kPow10[n.nf[0]])) return NUM_OVER_FIELD;
  if (!(f * kPow10[n.nf[1]] < 2147483647.0)) return NUM_OVER_INT;
  long long v = static_cast<long long>(std::floor(f * kPow10[n.nf[1]] + 0.5));
  *len = put_digits(v, n.nf[0] + n.nf[1], b);
  return NUM_OK;
}

// The digits of a whole number of database units by integer arithmetic, as
// format_digits gives them: the value in last digits is value * 10^nf[1] /
// units exactly, and the rounded double of format_digits is within 1e-6 of
// a last digit of it. So where the exact value lies at least 1e-5 of a digit
// from a rounding half and below the field's limits, both round alike;
// otherwise (false) format_digits decides.
// The same where a last digit is a whole number PER of database units (the
// numberings of the records: 1016 for four decimals of an inch, 400 for
// three of a millimetre): value * 10^nf[1] / units reduces to value / PER,
// and only an exact half lies within 1e-5 of a digit from a rounding half.
// The last digits of such a value, rounded half up, into *q; false at an
// exact half or at or near the field's limit (digits below limit).
template <uint32_t PER> [[gnu::always_inline]] inline bool digits_per(uint32_t value, long long limit, uint32_t *q) {
  uint32_t d = value / PER, r = value - d * PER;
  if (2 * r == PER) return false;
  if (static_cast<long long>(d) + 1 >= limit) return false;
  *q = d + (2 * r > PER ? 1 : 0);
  return true;
}

// The limit of a field's digits, as digits_per takes it.
inline long long digits_limit(const numbering &n) {
  long long limit = static_cast<long long>(kPow10[n.nf[0]]) * kPow10[n.nf[1]];
  return limit > 2147483647LL ? 2147483647LL : limit;
}

template <uint32_t PER> [[gnu::always_inline]] inline bool format_digits_per(uint32_t value, const numbering &n, char *b, int *len) {
  uint32_t q = 0;
  if (!digits_per<PER>(value, digits_limit(n), &q)) return false;
  *len = n.nf[0] + n.nf[1];
  put_fixed_digits(q, *len, b);
  return true;
}

[[gnu::always_inline]] inline bool format_digits_exact(int value, const numbering &n, char *b, int *len) {
  if (!(n.nf[0] >= 0 && n.nf[0] < 6 && n.nf[1] >= 0 && n.nf[1] < 6) || value < 0) return false;
  if (n.units == 0 && n.nf[1] == 4 && tav_axy_db_per_unit(0) == 10160000)
    return format_digits_per<1016>(static_cast<uint32_t>(value), n, b, len);
  if (n.units != 0 && n.nf[1] == 3 && tav_axy_db_per_unit(1) == 400000)
    return format_digits_per<400>(static_cast<uint32_t>(value), n, b, len);
  const long long num = static_cast<long long>(value) * kPow10[n.nf[1]];
  long long q, r, den;
  if (n.units != 0) {
    den = tav_axy_db_per_unit(1);
    q = num / tav_axy_db_per_unit(1);
    r = num % tav_axy_db_per_unit(1);
  } else {
    den = tav_axy_db_per_unit(0);
    q = num / tav_axy_db_per_unit(0);
    r = num % tav_axy_db_per_unit(0);
  }
  long long limit = static_cast<long long>(kPow10[n.nf[0]]) * kPow10[n.nf[1]];
  if (limit > 2147483647LL) limit = 2147483647LL;
  if (q + 1 >= limit) return false;   // at or near a limit of the field
  long long half = 2 * r - den;
  if ((half < 0 ? -half : half) * 50000 < den) return false;
  *len = n.nf[0] + n.nf[1];   // q + 1 is below the limit, so are the digits below 10^len
  put_fixed_digits(static_cast<uint32_t>(q + (half >= 0 ? 1 : 0)), *len, b);
  return true;
}
} // namespace

int format_number(double value, const numbering &n, std::string *text, double *units_value) {
  char b[32];
  int len = 0;
  int s = format_digits(value, n, b, &len, units_value);
  if (s == NUM_OK) text->assign(b, static_cast<size_t>(len));
  return s;
}

bool parse_number(const std::string &digits, const numbering &n, int *value) {
  if (!(n.nf[0] >= 0 && n.nf[0] < 6 && n.nf[1] >= 0 && n.nf[1] < 6)) return false;
  if (digits.empty() || static_cast<int>(digits.size()) != n.nf[0] + n.nf[1]) return false;
  // Writers pad a field with blanks in place of its leading zeros ("  24");
  // a field of blanks alone is no number.
  size_t first = digits.find_first_not_of(' ');
  if (first == std::string::npos) return false;
  int64_t v = 0;
  for (size_t k = first; k < digits.size(); k++) {
    char c = digits[k];
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    v = v * 10 + (c - '0');
  }
  // Database units per last digit: whole for the numberings of this format.
  int64_t per = tav_axy_db_per_unit(n.units == 1 ? 1 : 0);
  double db = static_cast<double>(v) * static_cast<double>(per) / kPow10[n.nf[1]];
  int r = 0;
  if (gen__round_int(db, &r) != 0) return false;
  *value = r;
  return true;
}

namespace {
// A record being formatted in its caller's 80 columns; put fails, writing
// nothing, when the text does not fit from that column.
struct columns {
  char *c;
  explicit columns(char *line) : c(line) { std::memset(c, ' ', kRecordLen); }
  bool put(int col, const char *text, size_t len) {
    if (col < 1 || static_cast<size_t>(col) - 1 + len > static_cast<size_t>(kRecordLen)) return false;
    std::memcpy(c + col - 1, text, len);
    return true;
  }
  bool put(int col, const std::string &text) { return put(col, text.data(), text.size()); }
  bool put(int col, char ch) { return put(col, &ch, 1); }
};

// Axis, sign and digits of one coordinate ("X+001250") from column col.
[[gnu::always_inline]] inline int put_coord(columns &l, int col, char axis, int v, const numbering &n, double *bad,
                                            bool *ok) {
  int width = n.nf[0] + n.nf[1];
  if (v != INT32_MIN && width <= 6 && col >= 1 && col - 1 + 2 + width <= kRecordLen) {
    // Straight into the columns when the digits are sure.
    char *dst = l.c + col - 1;
    int len = 0;
    if (format_digits_exact(v < 0 ? -v : v, n, dst + 2, &len)) {
      dst[0] = axis;
      dst[1] = v < 0 ? '-' : '+';
      return 0;
    }
  }
  char b[32];
  int len = 0;
  if (int s = format_digits(std::fabs(static_cast<double>(v)), n, b + 2, &len, bad)) return s;
  if (len > 6 || len > n.nf[0] + n.nf[1]) return REC_BAD_FIELD;
  b[0] = axis;
  b[1] = v < 0 ? '-' : '+';
  *ok = l.put(col, b, static_cast<size_t>(len) + 2) && *ok;
  return 0;
}

// A size ("X0400") from column col: the letter and its four digits; *fits
// is cleared, and nothing put, when the digits are not four.
[[gnu::always_inline]] inline int put_size(columns &l, int col, char letter, int v, const numbering &sz, double *bad,
                                           bool *ok, bool *fits) {
  char t[32];
  int len = 0;
  if (sz.nf[0] + sz.nf[1] == kHoleDigits && col >= 1 && col - 1 + 1 + kHoleDigits <= kRecordLen &&
      format_digits_exact(v, sz, l.c + col, &len)) {
    l.c[col - 1] = letter;
    return 0;
  }
  if (int s = format_digits(static_cast<double>(v), sz, t + 1, &len, bad)) return s;
  if (len != kHoleDigits) {
    *fits = false;
    return 0;
  }
  t[0] = letter;
  *ok = l.put(col, t, static_cast<size_t>(len) + 1) && *ok;
  return 0;
}
} // namespace

int format_record(const record &r, const numbering &n, std::string *line, std::string *hole_cut, double *bad) {
  char l[kRecordLen];
  int s = format_record(r, n, l, hole_cut, bad);
  if (s == REC_OK) line->assign(l, sizeof l);
  return s;
}

namespace {
// The usual record at once: a numbering whose last digit is PER database
// units (the sizes' numbering shares it), every number exact and inside its
// field, every text inside its columns. The record's fields are read first:
// to the compiler, the bytes written could otherwise be any of them. False,
// with the line undefined, where the general road below must decide.
template <uint32_t PER> bool format_record_usual(const record &r, const numbering &n, char *line) {
  const int width = n.nf[0] + n.nf[1];
  if (n.nf[0] < 0 || n.nf[0] > 5 || width > 6) return false;
  const size_t name_len = r.name.size(), type_len = r.type.size();
  if (name_len > static_cast<size_t>(kShortNameLen) || type_len > static_cast<size_t>(C_TYPE_END - C_TYPE + 1))
    return false;
  const int access = r.access, mask = r.mask, x = r.x, y = r.y, hole = r.hole, w = r.width, h = r.height;
  const bool comment = r.comment, tooling = r.tooling, mid = r.mid, drilled = r.drilled, plated = r.plated,
             has_size = r.has_size;
  const char kind = r.kind;
  if (access < 0 || access > 99 || mask < 0 || mask > 3 || x == INT32_MIN || y == INT32_MIN) return false;
  // The numbers' last digits; an exact half or a field's limit is left to the general road.
  const long long coord_limit = digits_limit(n), size_limit = digits_limit(sizes(n.units));
  uint32_t qx = 0, qy = 0, qhole = 0, qw = 0, qh = 0;
  if (!digits_per<PER>(static_cast<uint32_t>(x < 0 ? -x : x), coord_limit, &qx) ||
      !digits_per<PER>(static_cast<uint32_t>(y < 0 ? -y : y), coord_limit, &qy))
    return false;
  // A hole whose digits pass its four columns is cut by the general road.
  if (drilled && (hole < 0 || !digits_per<PER>(static_cast<uint32_t>(hole), coord_limit, &qhole) || qhole >= 10000))
    return false;
  if (has_size && (w < 0 || h < 0 || !digits_per<PER>(static_cast<uint32_t>(w), size_limit, &qw) ||
                   !digits_per<PER>(static_cast<uint32_t>(h), size_limit, &qh)))
    return false;

  std::memset(line, ' ', kRecordLen);
  line[C_OP - 1] = comment ? 'C' : '3';
  line[C_KIND - 1] = tooling ? '6' : kind;
  line[C_KIND] = '7';
  gen__str_put(line + C_NAME - 1, r.name.data(), name_len);
  gen__str_put(line + C_TYPE - 1, r.type.data(), type_len);
  if (mid) line[C_MID - 1] = 'M';
  if (drilled) {
    line[C_DRILL - 1] = 'D';
    put_four_digits(qhole, line + C_HOLE - 1);
    line[C_PLATED - 1] = plated ? 'P' : 'U';
  }
  line[C_ACCESS - 1] = 'A';
  std::memcpy(line + C_ACCESS, kPairs + 2 * access, 2);
  line[C_X - 1] = 'X';
  line[C_X] = x < 0 ? '-' : '+';
  put_fixed_digits(qx, width, line + C_X + 1);
  line[C_Y - 1] = 'Y';
  line[C_Y] = y < 0 ? '-' : '+';
  put_fixed_digits(qy, width, line + C_Y + 1);
  if (has_size) {
    line[C_SIZE_X - 1] = 'X';
    put_four_digits(qw, line + C_SIZE_X);
    line[C_SIZE_Y - 1] = 'Y';
    put_four_digits(qh, line + C_SIZE_Y);
  }
  line[C_MASK - 1] = 'S';
  line[C_MASK] = static_cast<char>('0' + mask);
  return true;
}
} // namespace

int format_record(const record &r, const numbering &n, char *line, std::string *hole_cut, double *bad) {
  if (n.units == 0 && n.nf[1] == 4 && tav_axy_db_per_unit(0) == 10160000 && format_record_usual<1016>(r, n, line)) {
    hole_cut->clear();
    return REC_OK;
  }
  if (n.units == 1 && n.nf[1] == 3 && tav_axy_db_per_unit(1) == 400000 && format_record_usual<400>(r, n, line)) {
    hole_cut->clear();
    return REC_OK;
  }
  columns l(line);
  hole_cut->clear();
  bool ok = true;
  ok = l.put(C_OP, r.comment ? 'C' : '3') && ok;
  const char kind[2] = {r.tooling ? '6' : r.kind, '7'};
  ok = l.put(C_KIND, kind, 2) && ok;
  if (r.name.size() > static_cast<size_t>(kShortNameLen)) return REC_BAD_FIELD;
  ok = l.put(C_NAME, r.name) && ok;
  if (r.type.size() > static_cast<size_t>(C_TYPE_END - C_TYPE + 1)) return REC_BAD_FIELD;
  ok = l.put(C_TYPE, r.type) && ok;
  if (r.mid) ok = l.put(C_MID, 'M') && ok;
  if (r.drilled) {
    // The hole in the coordinate numbering; its last four digits fill the field.
    char d[32];
    int len = 0;
    if (!format_digits_exact(r.hole, n, d, &len))
      if (int s = format_digits(static_cast<double>(r.hole), n, d, &len, bad)) return s;
    if (len > 6) return REC_BAD_FIELD;
    char six[6];
    std::memset(six, '0', sizeof six);
    std::memcpy(six + 6 - len, d, static_cast<size_t>(len));
    if (six[0] != '0' || six[1] != '0') {
      hole_cut->assign(six, sizeof six);
      std::memcpy(six, "009999", sizeof six);
    }
    ok = l.put(C_DRILL, 'D') && l.put(C_HOLE, six + 2, 4) && l.put(C_PLATED, r.plated ? 'P' : 'U') && ok;
  }
  if (r.access < 0 || r.access > 99) return REC_BAD_FIELD;
  char access[3] = {'A', static_cast<char>('0' + r.access / 10), static_cast<char>('0' + r.access % 10)};
  ok = l.put(C_ACCESS, access, 3) && ok;
  if (int s = put_coord(l, C_X, 'X', r.x, n, bad, &ok)) return s;
  if (int s = put_coord(l, C_Y, 'Y', r.y, n, bad, &ok)) return s;
  if (r.has_size) {
    numbering sz = sizes(n.units);
    bool fits = true;
    if (int s = put_size(l, C_SIZE_X, 'X', r.width, sz, bad, &ok, &fits)) return s;
    if (int s = put_size(l, C_SIZE_Y, 'Y', r.height, sz, bad, &ok, &fits)) return s;
    if (!fits) return REC_BAD_FIELD;
  }
  if (r.mask < 0 || r.mask > 3) return REC_BAD_FIELD;
  const char mask[2] = {'S', static_cast<char>('0' + r.mask)};
  ok = l.put(C_MASK, mask, 2) && ok;
  if (!ok) return REC_BAD_FIELD;
  return REC_OK;
}

bool is_record(const std::string &line) {
  if (line.size() < 3 || (line[0] != '3' && line[0] != 'C')) return false;
  return (line[1] == '1' || line[1] == '2' || line[1] == '6') && line[2] == '7';
}

bool parse_record(const std::string &text, const numbering &n, record *r, std::string *error) {
  auto fail = [&](const char *what) {
    *error = what;
    return false;
  };
  if (!is_record(text)) return fail("not a test or tooling record");
  std::string line = text.substr(0, kRecordLen);
  if (line.find('\t') != std::string::npos) return fail("tab in a fixed-column record");
  if (line.size() < static_cast<size_t>(kCoordEnd)) return fail("record shorter than its coordinates");
  line.resize(kRecordLen, ' ');
  *r = record{};
  r->comment = line[0] == 'C';
  r->tooling = line[1] == '6';
  r->kind = r->tooling ? '1' : line[1];
  r->name = trim_right(field(line, C_NAME, kShortNameLen));
  // A tooling hole belongs to no net: its name field may be blank.
  if (!r->tooling && (r->name.empty() || r->name[0] == ' ')) return fail(kNoNetName);
  if (!field(line, C_NAME + kShortNameLen, C_TYPE - C_NAME - kShortNameLen).empty() &&
      field(line, C_NAME + kShortNameLen, C_TYPE - C_NAME - kShortNameLen).find_first_not_of(' ') != std::string::npos)
    return fail("net name longer than its columns");
  std::string type = field(line, C_TYPE, C_TYPE_END - C_TYPE + 1);
  size_t a = type.find_first_not_of(' ');
  r->type = a == std::string::npos ? std::string() : trim_right(type.substr(a));
  r->mid = line[C_MID - 1] == 'M';
  char d = line[C_DRILL - 1];
  if (d == 'D') {
    r->drilled = true;
    if (!parse_number(field(line, C_HOLE, kHoleDigits), sizes(n.units), &r->hole)) return fail("bad hole size");
    char p = line[C_PLATED - 1];
    if (p != 'P' && p != 'U') return fail("bad plating code");
    r->plated = p == 'P';
  } else if (d != ' ') {
    return fail("bad hole field");
  }
  if (line[C_ACCESS - 1] != 'A' || !std::isdigit(static_cast<unsigned char>(line[C_ACCESS])) ||
      !std::isdigit(static_cast<unsigned char>(line[C_ACCESS + 1])))
    return fail("bad access code");
  r->access = (line[C_ACCESS] - '0') * 10 + (line[C_ACCESS + 1] - '0');
  if (!parse_coord(line, C_X, 'X', n, &r->x) || !parse_coord(line, C_Y, 'Y', n, &r->y)) return fail("bad coordinates");
  numbering sz = sizes(n.units);
  if (line[C_SIZE_X - 1] == 'X') {
    r->has_size = true;
    if (!parse_number(field(line, C_SIZE_X + 1, kHoleDigits), sz, &r->width)) return fail("bad feature size");
    // A round feature may leave its Y size empty (with or without its
    // letter): it is the X size.
    std::string y = field(line, C_SIZE_Y + 1, kHoleDigits);
    bool empty_y = y.find_first_not_of(' ') == std::string::npos;
    if (empty_y && (line[C_SIZE_Y - 1] == 'Y' || line[C_SIZE_Y - 1] == ' ')) r->height = r->width;
    else if (line[C_SIZE_Y - 1] != 'Y' || !parse_number(y, sz, &r->height)) return fail("bad feature size");
  } else if (line[C_SIZE_X - 1] != ' ') {
    return fail("bad feature size");
  }
  char s = line[C_MASK - 1];
  if (s == 'S') {
    char m = line[C_MASK];
    if (m < '0' || m > '3') return fail("bad soldermask code");
    r->mask = m - '0';
  } else if (s != ' ') {
    return fail("bad soldermask field");
  }
  return true;
}

std::string format_name_line(const std::string &short_name, const std::string &long_name) {
  char b[256];
  std::snprintf(b, sizeof b, "P   %10s     %-57s", short_name.c_str(), long_name.c_str());
  return b;
}

bool parse_name_line(const std::string &line, std::string *short_name, std::string *long_name) {
  if (line.size() < 20 || line.compare(0, 4, "P   ") != 0) return false;
  std::string s = field(line, 5, 10);
  size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos || field(line, 15, 5) != "     ") return false;
  *short_name = s.substr(a);
  *long_name = trim_right(line.substr(19));
  return !long_name->empty() && short_name->find(' ') == std::string::npos;
}

const char *units_line(int units) {
  if (units == 0) return "P  UNITS CUST 0";
  if (units == 1) return "P  UNITS CUST 1";
  return nullptr;
}

int parse_units_line(const std::string &line) {
  std::string l = trim_right(line);
  if (l == units_line(0)) return 0;
  if (l == units_line(1)) return 1;
  return -1;
}

} // namespace ipc356
