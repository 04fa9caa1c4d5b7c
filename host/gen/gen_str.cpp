// Strings: null-safe comparisons and searches, bounded copies, case and
// white space, substitution, quoting, numbers, word lists and growing texts.
// Wildcards and regular expressions are in gen_match.cpp, dates in gen_time.cpp.
#include "gen/gen.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {
// The <cctype> functions accept only EOF and unsigned char values, and a plain char from 0x80 up
// can be negative, so characters pass through here first.
inline unsigned char uc(int c) { return static_cast<unsigned char>(c); }

bool is_white(char c) { return std::isspace(uc(c)) != 0; }

// The text between leading and trailing white space.
std::string trimmed(const char *text) {
  // For text that is all white, b runs to the terminator and e starts there too, so the result is
  // an empty string. text must not be null.
  const char *b = text;
  while (*b && is_white(*b)) b++;
  const char *e = b + std::strlen(b);
  while (e > b && is_white(e[-1])) e--;
  return std::string(b, e);
}

// Makes the array behind both allocating list functions: each word is a copy of its own, and the
// caller releases the whole with gen__str_list_text_free. The outputs start as null and 0 and are
// set only after the last copy succeeded, so a failure leaves the caller nothing to free. No words
// at all is a success with a null list.
int list_from(const std::vector<std::string> &words, char ***list, int *count) {
  *list = nullptr;
  *count = 0;
  if (words.empty()) return 0;
  char **l = static_cast<char **>(GEN_CALLOC(words.size() + 1, sizeof(char *)));
  if (!l) return GEN_ERR_NOMEM;
  for (size_t i = 0; i < words.size(); i++) {
    l[i] = gen__str_dup_fn(words[i].c_str(), __FILE__, __LINE__);
    if (!l[i]) {
      // Only entries 0 to i - 1 hold copies, so i is the count to release along with the array.
      gen__str_list_text_free(l, static_cast<int>(i));
      return GEN_ERR_NOMEM;
    }
  }
  *list = l;
  *count = static_cast<int>(words.size());
  return 0;
}

// Makes room for extra characters after len, plus a terminator. The size starts at 256 and
// doubles: with len 255 and extra 300, need is 556 and a size of 256 becomes 1024. The block may
// move, so pointers into buf do not survive a call. On failure buf and size keep their values.
int buf_reserve(gen_str_buf_struc *b, size_t extra) {
  size_t need = b->len + extra + 1;
  if (need <= b->size) return 0;
  size_t ncap = b->size < 256 ? 256 : b->size;
  while (ncap < need) ncap *= 2;
  char *p = static_cast<char *>(GEN_REALLOC(b->buf, ncap));
  if (!p) return GEN_ERR_NOMEM;
  b->buf = p;
  b->size = ncap;
  return 0;
}

// Lets the caller choose how a bad number is reported: with valid given it is no error, just
// *valid 0 and a return of 0; without it the return is GEN_ERR_SYNTAX.
int number_result(bool ok, int *valid) {
  if (valid) {
    *valid = ok ? 1 : 0;
    return 0;
  }
  return ok ? 0 : GEN_ERR_SYNTAX;
}
} // namespace

extern "C" {

// ---- comparisons and searches --------------------------------------------------

int gen__str_strcmp(const char *a, const char *b) {
  // Two nulls are equal and a null sorts before any text, even an empty one: null against "" gives
  // 0 - 1 = -1. The comparisons below share this rule.
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  return std::strcmp(a, b);
}

int gen__str_strncmp(const char *a, const char *b, size_t n) {
  // The null test comes before the length, so with n 0 a null still differs from a text, while two
  // texts compare equal.
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  return std::strncmp(a, b, n);
}

int gen__str_strncasecmp(const char *a, const char *b, size_t n) {
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  return strncasecmp(a, b, n);
}

int gen__str_cmp_nc(const char *a, const char *b) {
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  return strcasecmp(a, b);
}

int gen__str_cmp_not_multibyte(const char *a, const char *b) {
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  // Bytes are compared unsigned, so those from 0x80 sort after ASCII. The result is the difference
  // of the first unequal bytes, not just a sign: "ab" against "abc" gives 0 - 99 = -99.
  const unsigned char *p = reinterpret_cast<const unsigned char *>(a);
  const unsigned char *q = reinterpret_cast<const unsigned char *>(b);
  while (*p && *p == *q) p++, q++;
  return static_cast<int>(*p) - static_cast<int>(*q);
}

// The result points into the caller's text; the cast only drops const, so writing through it needs
// text that is itself writable. A c of 0 finds the terminator.
char *gen__str_strchr(const char *text, int c) { return text ? const_cast<char *>(std::strchr(text, c)) : nullptr; }
char *gen__str_strrchr(const char *text, int c) { return text ? const_cast<char *>(std::strrchr(text, c)) : nullptr; }
char *gen__str_strstr(const char *text, const char *sub) {
  return text && sub ? const_cast<char *>(std::strstr(text, sub)) : nullptr;
}
char *gen__str_strpbrk(const char *text, const char *set) {
  return text && set ? const_cast<char *>(std::strpbrk(text, set)) : nullptr;
}
char *gen__str_strtok(char *text, const char *delim, char **save) {
  // A null text is let through on purpose, since it asks strtok_r to go on from *save. Terminators
  // are written into the text as it is split.
  if (!delim || !save) return nullptr;
  return strtok_r(text, delim, save);
}

// ---- bounded copies ------------------------------------------------------------

char *gen__str_ncpy(char *dst, const char *src, size_t n) {
  // n counts characters without the terminator, so dst needs n + 1 bytes: "hello" with n 3 gives
  // "hel" and a terminator in dst[3]. Unlike strncpy this terminates every copy and does not pad
  // with zeros. A null src copies as empty text.
  if (!dst) return dst;
  if (!src) src = "";
  size_t l = strnlen(src, n);
  std::memcpy(dst, src, l);
  dst[l] = '\0';
  return dst;
}

char *gen__str_ncat(char *dst, const char *src, size_t n) {
  // n limits the joined text, not the added part as in strncat, and dst needs n + 1 bytes. With
  // "abc" in dst, src "wxyz" and n 5, two characters fit and dst becomes "abcwx".
  if (!dst || !src) return dst;
  size_t have = strnlen(dst, n);
  // Nothing fits any more; a dst longer than n is cut back to n characters.
  if (have >= n) {
    dst[n] = '\0';
    return dst;
  }
  size_t l = strnlen(src, n - have);
  std::memcpy(dst + have, src, l);
  dst[have + l] = '\0';
  return dst;
}

char *gen__str_strncpy(char *dst, const char *src, size_t n) {
  // Here n is the full size of dst, terminator included, so "hello" with n 4 gives "hel". Size 0
  // must leave early, because n - 1 would wrap to a huge count.
  if (!dst || n == 0) return dst;
  return gen__str_ncpy(dst, src, n - 1);
}

// A c of 0 counts nothing, as the loop ends at the terminator.
size_t gen__str_nchr(const char *text, int c) {
  size_t n = 0;
  if (text)
    for (; *text; text++)
      if (*text == static_cast<char>(c)) n++;
  return n;
}

// ---- characters, case, white space ---------------------------------------------

int gen__str_isdigit(int c) { return c >= 0 && c <= 255 && std::isdigit(uc(c)) ? 1 : 0; }
// The range test has to come before the narrowing in uc, which would turn 288 into 32 and report
// it as a space. Negative values such as EOF give 0.
int gen__str_isspace(int c) { return c >= 0 && c <= 255 && std::isspace(uc(c)) ? 1 : 0; }
// Printable means ASCII 32 to 126 whatever the locale, unlike its neighbours, which ask <cctype>.
int gen__str_isprint(int c) { return c >= 32 && c < 127 ? 1 : 0; }
int gen__str_isalnum(int c) { return c >= 0 && c <= 255 && std::isalnum(uc(c)) ? 1 : 0; }

// Works in place, one byte at a time, so the length stays the same and text must be writable.
char *gen__str_lwr(char *text) {
  if (text)
    for (char *p = text; *p; p++) *p = static_cast<char>(std::tolower(uc(*p)));
  return text;
}
char *gen__str_upr(char *text) {
  if (text)
    for (char *p = text; *p; p++) *p = static_cast<char>(std::toupper(uc(*p)));
  return text;
}
char *gen__str_tolower2(char *text) { return gen__str_lwr(text); }
char *gen__str_toupper2(char *text) { return gen__str_upr(text); }

char *gen__str_trim_white(char *text) {
  if (!text) return text;
  // The trimmed text is built in a separate string because source and target overlap. It is never
  // longer than the original, so it fits back with its terminator.
  std::string t = trimmed(text);
  std::memcpy(text, t.c_str(), t.size() + 1);
  return text;
}
char *gen__str_trim(char *text) { return gen__str_trim_white(text); }

// Removes white space inside the text as well as at its ends: " a b " becomes "ab". The write
// position w never passes the read position r, so one pass in place is enough.
char *gen__str_strip_white(char *text) {
  if (!text) return text;
  char *w = text;
  for (char *r = text; *r; r++)
    if (!is_white(*r)) *w++ = *r;
  *w = '\0';
  return text;
}

// The loop looks at the next character after each write, so a to of 0 does not stop it: "a,b,c"
// with ',' and 0 becomes three terminated strings in a row.
char *gen__str_subst(char *text, int from, int to) {
  if (text)
    for (char *p = text; *p; p++)
      if (*p == static_cast<char>(from)) *p = static_cast<char>(to);
  return text;
}

int gen__str_replace_subst(const char *text, const char *from, const char *to, char **result) {
  // An empty from is refused because it would match everywhere without moving p forward.
  if (!text || !from || !*from || !result) return GEN_ERR_INTERNAL;
  if (!to) to = "";
  std::string out;
  size_t fl = std::strlen(from);
  for (const char *p = text; *p;) {
    // Matches are taken from left to right without overlap, and the replacement is not searched
    // again: "aaa" with "aa" to "b" gives "ba".
    if (std::strncmp(p, from, fl) == 0) {
      out += to;
      p += fl;
    } else {
      out += *p++;
    }
  }
  *result = gen__str_dup_fn(out.c_str(), __FILE__, __LINE__);
  return *result ? 0 : GEN_ERR_NOMEM;
}

// The copy is allocated in the name of the file and line passed in. A null return means either a
// null text or a failed allocation, so callers that must tell them apart check text first.
char *gen__str_dup_fn(const char *text, const char *file, int line) {
  if (!text) return nullptr;
  size_t n = std::strlen(text) + 1;
  char *p = static_cast<char *>(gen__mem_malloc(n, 1, file, line));
  if (p) std::memcpy(p, text, n);
  return p;
}

int gen__str_add_quotes(const char *text, char *out, size_t size) {
  // Three bytes are the least that hold two quotes and a terminator.
  if (!out || size < 3) return GEN_ERR_INTERNAL;
  std::string q = "\"";
  for (const char *p = text ? text : ""; *p; p++) {
    if (*p == '"' || *p == '\\') q += '\\';
    q += *p;
  }
  q += '"';
  // Text that does not fit is shortened, and the return is still 0. Two bytes are kept for the
  // closing quote and the terminator: abcdef with size 6 is cut to the opening quote and abc, then
  // closed.
  if (q.size() >= size) {
    q.resize(size - 2);
    // A cut inside an escape would leave a backslash that escapes the closing quote.
    size_t slashes = 0;
    while (slashes + 1 < q.size() && q[q.size() - 1 - slashes] == '\\') slashes++;
    // Backslashes inside q come in pairs or before a quote, so an odd run at the end means the cut
    // split an escape, and its first half is dropped.
    if (slashes % 2) q.pop_back();
    q += '"';
  }
  std::memcpy(out, q.c_str(), q.size() + 1);
  return 0;
}

// Takes off one outer pair only: "{{a}}" gives "{a}". Text without braces is copied unchanged,
// unless flag is 1, which makes them required. The caller owns *out.
int gen__str_remove_braces(const char *text, char **out, int flag) {
  if (!text || !out) return GEN_ERR_INTERNAL;
  *out = nullptr;
  std::string t = text;
  size_t n = t.size();
  if (n >= 2 && t[0] == '{' && t[n - 1] == '}') t = t.substr(1, n - 2);
  else if (flag == 1) return GEN_ERR_SYNTAX;
  *out = gen__str_dup_fn(t.c_str(), __FILE__, __LINE__);
  return *out ? 0 : GEN_ERR_NOMEM;
}

// Meant to be called in a loop, with *next as the text of the following call, until
// GEN_ERR_NOT_FOUND says that only white space or nothing is left.
int gen__str_get_string(const char *text, char *word, size_t size, const char **next) {
  if (!text || !word || size == 0) return GEN_ERR_INTERNAL;
  const char *p = text;
  while (*p && is_white(*p)) p++;
  const char *e = p;
  while (*e && !is_white(*e)) e++;
  if (e == p) {
    word[0] = '\0';
    if (next) *next = e;
    return GEN_ERR_NOT_FOUND;
  }
  size_t l = static_cast<size_t>(e - p);
  // A word too long for the buffer is cut, but *next still points past the whole word, so its tail
  // is not taken for another word.
  if (l > size - 1) l = size - 1;
  std::memcpy(word, p, l);
  word[l] = '\0';
  if (next) *next = e;
  return 0;
}

// ---- numbers ---------------------------------------------------------------------

int gen__str_get_int(const char *text, int *value, int *valid) {
  if (!text || !value) return GEN_ERR_INTERNAL;
  std::string t = trimmed(text);
  bool ok = !t.empty();
  long v = 0;
  if (ok) {
    // strtol sets errno on overflow but does not clear it on success, so an old error would spoil
    // the test below.
    errno = 0;
    char *end = nullptr;
    v = std::strtol(t.c_str(), &end, 10);
    // The whole text must be used up, which refuses "12x". The limits are tested apart from errno
    // because long can be wider than int: 3000000000 may fit a long yet is refused here.
    ok = *end == '\0' && errno == 0 && v >= -2147483647L - 1 && v <= 2147483647L &&
         (std::isdigit(uc(t.back())) != 0);
  }
  // *value is written only for a good number, so a default placed there by the caller survives a
  // bad one.
  if (ok) *value = static_cast<int>(v);
  return number_result(ok, valid);
}

static int get_double(const char *text, double *value, int *valid, bool special) {
  if (!text || !value) return GEN_ERR_INTERNAL;
  std::string t = trimmed(text);
  bool ok = !t.empty();
  double v = 0;
  if (ok) {
    const char *s = t.c_str();
    const char *body = (*s == '+' || *s == '-') ? s + 1 : s;
    // strtod would accept these names itself, in any case and in longer forms such as "infinity",
    // so they are picked out before it is called.
    bool named = strncasecmp(body, "inf", 3) == 0 || strncasecmp(body, "nan", 3) == 0;
    if (named) {
      // Only with special set, and only in these spellings: INF with or without a sign, and NaN
      // without one. "inf" and "-NaN" are refused.
      ok = special && (std::strcmp(body, "INF") == 0 || (std::strcmp(s, "NaN") == 0));
      if (ok) v = std::strcmp(s, "NaN") == 0 ? NAN : (*s == '-' ? -INFINITY : INFINITY);
    } else if (body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
      ok = false;  // no hexadecimal numbers
    } else {
      errno = 0;
      char *end = nullptr;
      v = std::strtod(s, &end);
      ok = *end == '\0' && errno != ERANGE;
    }
  }
  if (ok) *value = v;
  return number_result(ok, valid);
}

int gen__str_get_double(const char *text, double *value, int *valid) {
  return get_double(text, value, valid, false);
}

int gen__str_get_double_adv(const char *text, double *value, int *valid) {
  return get_double(text, value, valid, true);
}

// Returns the length, 1 to 4, of the UTF-8 character at p, or 0 if the bytes are not valid.
size_t gen__str_utf8_len(const unsigned char *p, size_t n, int cut_ok) {
  if (!p || n == 0) return 0;
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;   // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;        // overlong below U+0800
    else if (c == 0xED) hi = 0x9F;   // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;        // overlong below U+10000
    else if (c == 0xF4) hi = 0x8F;   // past U+10FFFF
  } else {
    // Bytes 0x80 to 0xBF only continue a character, 0xC0 and 0xC1 could only start overlong forms,
    // and from 0xF5 on the code point would be too large.
    return 0;
  }
  for (size_t k = 1; k < len; k++) {
    // The bytes so far are valid but the data ends. For E2 82 with n 2 the result is 2 if cut_ok,
    // so a caller reading in blocks can keep them for later, and 0 otherwise.
    if (k >= n) return cut_ok ? n : 0;
    unsigned char b = p[k];
    // Only the second byte has the narrowed range: E0 80 fails because lo is 0xA0 there.
    if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return 0;
  }
  return len;
}

int gen__round_int(double v, int *out) {
  GEN_CHECK(GEN_PTR_OK(out), GEN_ERR_INTERNAL);
  double r = std::round(v);   // half away from zero, exact for every double
  if (std::isnan(r)) {
    *out = 0;
    return GEN_ERR_RANGE;
  }
  // Tested as double because converting a value outside int's range is undefined. Infinities end
  // up here too and are clamped like other large values, with GEN_ERR_RANGE telling the caller.
  if (r > static_cast<double>(INT_MAX) || r < static_cast<double>(INT_MIN)) {
    *out = r < 0 ? INT_MIN : INT_MAX;
    return GEN_ERR_RANGE;
  }
  *out = static_cast<int>(r);
  return 0;
}

// For callers that need no status: NaN gives 0 and values out of range give the nearest limit.
int gen__round_int_near(double v) {
  int r = 0;
  (void)gen__round_int(v, &r);
  return r;
}

int gen__str_put_double(double value, int, char *out) {
  if (!out) return GEN_ERR_INTERNAL;
  // Tries growing precision until the text reads back as the same double, so 0.1 is written with
  // one digit. 17 digits are enough for every finite double. out must hold 32 characters.
  for (int prec = 1; prec <= 17; prec++) {
    std::snprintf(out, 32, "%.*g", prec, value);
    if (std::strtod(out, nullptr) == value) return 0;
  }
  // NaN gets here, since it equals nothing, not even itself; its text from the last round stays in
  // out.
  return 0;
}

namespace {
// "%.<digits>g" from the shortest digits D that read back as v. With no more
// than `digits` (at most 15) of them, v's exact value rounds to D, so printf
// shows D too. With more, D rounded to `digits` is v's exact value rounded:
// a boundary of that rounding between v and D would itself read back as v
// and be nearer to v than D, or shorter; only D ending in the boundary's 5
// is left open. Null then, and for a subnormal v, whose few bits the
// shortest digits may not show exactly.
// "%.<digits>g" of the significant digits dig[0..n) (no trailing zeros,
// n at most `digits`) times 10 to the e, with its sign.
char *put_g_digits(char *out, bool negative, const char *dig, int n, int e, int digits) {
  // Returns the end of the text and writes no terminator. e is the decimal exponent of the first
  // digit, so digits 125 with e 0 give 1.25.
  char *o = out;
  if (negative) *o++ = '-';
  // This is the choice %g makes: plain notation for exponents from -4 up to digits - 1, exponent
  // notation outside.
  if (e >= -4 && e < digits) {
    if (e >= 0) {
      // Places before the point that have no digit left are filled with zeros: digits 12 with e 3
      // give 1200.
      for (int i = 0; i <= e; i++) *o++ = i < n ? dig[i] : '0';
      if (n > e + 1) {
        *o++ = '.';
        for (int i = e + 1; i < n; i++) *o++ = dig[i];
      }
    } else {
      *o++ = '0';
      *o++ = '.';
      // For digit 5 with e -3 this writes two zeros after the point, giving 0.005.
      for (int i = 0; i < -e - 1; i++) *o++ = '0';
      for (int i = 0; i < n; i++) *o++ = dig[i];
    }
    return o;
  }
  *o++ = dig[0];
  if (n > 1) {
    *o++ = '.';
    for (int i = 1; i < n; i++) *o++ = dig[i];
  }
  *o++ = 'e';
  *o++ = e < 0 ? '-' : '+';
  int ae = e < 0 ? -e : e;
  // printf shows at least two exponent digits, as in 1e+05.
  if (ae < 10) *o++ = '0';
  return std::to_chars(o, o + 8, ae).ptr;
}

char *put_g_short(char *out, double v, int digits) {
  if (digits > 15 || !std::isnormal(v)) return nullptr;
  char sci[64];
  // Without a precision, to_chars gives the shortest digits that read back as v.
  auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  if (r.ec != std::errc()) return nullptr;
  const char *s = sci, *end = r.ptr;
  bool negative = *s == '-';
  if (negative) s++;
  const char *e_at = static_cast<const char *>(std::memchr(s, 'e', static_cast<size_t>(end - s)));
  if (!e_at) return nullptr;
  char dig[32];
  int n = 0;
  for (const char *q = s; q < e_at && n < 32; q++)
    if (*q != '.') dig[n++] = *q;
  while (n > 1 && dig[n - 1] == '0') n--;
  int e = 0;
  const char *ex = e_at + 1;
  // from_chars accepts a minus sign but not a plus.
  if (*ex == '+') ex++;
  if (std::from_chars(ex, end, e).ec != std::errc()) return nullptr;
  if (n > digits) {
    // The double may lie on either side of such a middle. 2.675 to three digits has the shortest
    // digits 2675, but its exact value is slightly below, so printf gives 2.67 where rounding
    // these digits up would give 2.68.
    if (n == digits + 1 && dig[digits] == '5') return nullptr;
    bool up = dig[digits] >= '5';
    n = digits;
    // Carries the rounding leftwards through nines: 9996 to three digits turns to 000 with up
    // still set, which the step after the loop makes 1 with a larger exponent.
    for (int i = n - 1; up && i >= 0; i--) {
      up = dig[i] == '9';
      dig[i] = up ? '0' : static_cast<char>(dig[i] + 1);
    }
    if (up) {   // 9.99... became 10.0...
      dig[0] = '1';
      e++;
    }
    while (n > 1 && dig[n - 1] == '0') n--;
  }
  return put_g_digits(out, negative, dig, n, e, digits);
}

// "%.<digits>g" for up to 15 digits of a value from 1e-5 to 1e15: v scaled
// to `digits` digits before the point and rounded there, when the scaled
// value lies clearly off the middle between two integers: by 1e-6, and by
// more than eight times its rounding error (one product or quotient of exact
// doubles, at most 2^-53 of it). Null otherwise.
char *put_g_scaled(char *out, double v, int digits) {
  static const double pow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  // 10^e from e = -5: each the double nearest, as 1 / 10^k is for these k.
  static const double bounds[] = {1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0, 1e1, 1e2,  1e3,  1e4,
                                  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  // For 3.14159 and three digits, e is 0 and k is 2, so t is 314.159, r is 314 and the text is
  // 3.14.
  double a = std::fabs(v);
  if (digits > 15 || !(a >= 1e-5 && a < 1e15)) return nullptr;
  int e = -5;
  while (e < 14 && a >= bounds[e + 1 + 5]) e++;   // a's decimal exponent
  int k = digits - 1 - e;   // the scale: 10^k, exact for |k| up to 15
  if (k > 15 || k < -15) return nullptr;
  double t = k >= 0 ? a * pow10[k] : a / pow10[-k];
  double whole = std::floor(t), frac = t - whole;
  if (std::fabs(frac - 0.5) < std::max(1e-6, t * 0x1p-50)) return nullptr;
  long long r = static_cast<long long>(whole) + (frac > 0.5 ? 1 : 0);
  // 9.996 to three digits scales to 999.6 and rounds to 1000, one digit too many; it becomes 100
  // with e raised to 1, which prints as 10.
  if (r >= static_cast<long long>(pow10[digits])) {   // 9.99... became 10.0...
    r /= 10;
    e++;
  }
  if (r < static_cast<long long>(pow10[digits - 1])) return nullptr;
  char dig[16];
  // Fills from the last digit back, because the remainder by 10 yields the lowest one first.
  for (int i = digits - 1; i >= 0; i--, r /= 10) dig[i] = static_cast<char>('0' + r % 10);
  int n = digits;
  while (n > 1 && dig[n - 1] == '0') n--;
  return put_g_digits(out, v < 0, dig, n, e, digits);
}
} // namespace

// Tries the cheap ways first and goes on when one returns null: whole numbers, scaling, shortest
// digits, then to_chars with a precision. The helpers decline instead of risking a digit that
// differs from %g. Negative zero skips the integer way, which would lose its sign. out must hold
// 32 characters, and the length is returned.
int gen__str_put_g(double value, int digits, char *out) {
  static const double pow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  if (digits < 1) digits = 1;
  if (digits > 17) digits = 17;
  char *end = nullptr;
  if (std::isfinite(value)) {
    // A whole number of at most `digits` digits is printed as its digits.
    if (value == std::trunc(value) && std::fabs(value) < pow10[digits < 16 ? digits : 15] &&
        !(value == 0 && std::signbit(value)))
      end = std::to_chars(out, out + 31, static_cast<long long>(value)).ptr;
    else if (!(end = put_g_scaled(out, value, digits)))
      end = put_g_short(out, value, digits);
  }
  if (!end) {   // to_chars in the general form with a precision is printf's %g
    auto r = std::to_chars(out, out + 31, value, std::chars_format::general, digits);
    if (r.ec != std::errc()) return std::snprintf(out, 32, "%.*g", digits, value);
    end = r.ptr;
  }
  *end = '\0';
  return static_cast<int>(end - out);
}

char *gen__str_put_fixed(char *out, unsigned long long units, int decimals) {
  // units is the value times 10 to the decimals: 12345 with 2 decimals gives 123.45, and 5 gives
  // 0.05. No terminator is added here; the caller writes it at the returned end.
  static const char pairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  if (decimals < 0) decimals = 0;
  if (decimals > 17) decimals = 17;
  // Backwards from the last decimal, two digits a step.
  char text[40];
  char *end = text + sizeof text, *b = end;
  // Each pair keeps its leading zero, which decimals and inner digits need; the step for the first
  // digits below avoids it.
  auto pair = [&] {
    b -= 2;
    std::memcpy(b, pairs + 2 * (units % 100), 2);
    units /= 100;
  };
  int d = decimals;
  for (; d >= 2; d -= 2) pair();
  if (d) {
    *--b = static_cast<char>('0' + units % 10);
    units /= 10;
  }
  if (decimals) *--b = '.';
  while (units >= 100) pair();
  // At most two digits are left. A lone one is written singly, and that includes the 0 before the
  // point for values under 1.
  if (units >= 10) pair();
  else *--b = static_cast<char>('0' + units);
  return gen__str_put(out, b, static_cast<size_t>(end - b));
}

int gen__str_put_f(double value, int decimals, char *out) {
  static const double pow10d[] = {1e0, 1e1, 1e2, 1e3, 1e4};
  static const long double pow10[] = {1e0L, 1e1L, 1e2L, 1e3L, 1e4L};
  if (decimals < 0) decimals = 0;
  if (decimals > 17) decimals = 17;
  // Up to four decimals the scaled value is exact in long double (a double's
  // 53 bits times 10^4's 14), so rounding it half to even is printf's rounding
  // of the value itself.
  if (decimals <= 4 && std::isfinite(value) && std::fabs(value) < 1e14) {
    // Below 1e9 the product in double is off by less than 1e-7, so a value
    // clearly off the middle between two integers rounds the same there.
    double d = std::fabs(value) * pow10d[decimals];
    // The limit of 1e14 and the factor of at most 10^4 keep this below 1e18, which fits the
    // integer.
    unsigned long long r = static_cast<unsigned long long>(d);
    double dfrac = d - static_cast<double>(r);
    if (d < 1e9 && std::fabs(dfrac - 0.5) > 1e-6) {
      if (dfrac > 0.5) r++;
    } else {
      long double t = std::fabs(static_cast<long double>(value)) * pow10[decimals];
      r = static_cast<unsigned long long>(t);   // the whole part, exact
      long double frac = t - static_cast<long double>(r);
      // 0.125 with 2 decimals gives 12.5, and as 12 is even it stays 0.12; 0.375 gives 37.5 and
      // goes up to 0.38.
      if (frac > 0.5L || (frac == 0.5L && (r & 1))) r++;   // half to even
    }
    char *o = out;
    // Taken from the sign bit, not from a comparison, so -0.001 with 2 decimals prints as -0.00,
    // as printf does.
    if (std::signbit(value)) *o++ = '-';
    o = gen__str_put_fixed(o, r, decimals);
    *o = '\0';
    return static_cast<int>(o - out);
  }
  auto r = std::to_chars(out, out + 63, value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return std::snprintf(out, 64, "%.*f", decimals, value);
  *r.ptr = '\0';
  return static_cast<int>(r.ptr - out);
}

// Handles the common conversions itself and returns -1 for a format it does not cover or a text
// that does not fit. By then buf may hold part of the text and ap may have been advanced, so a
// caller wanting another try needs its own copy of ap.
int gen__str_vformat(char *buf, size_t size, const char *fmt, va_list ap) {
  size_t n = 0;
  auto put = [&](const char *t, size_t len, int width, bool left) __attribute__((always_inline)) {
    size_t fill = width > 0 && static_cast<size_t>(width) > len ? static_cast<size_t>(width) - len : 0;
    // The >= keeps one byte free for the terminator written at the end.
    if (n + len + fill >= size) return false;
    if (fill && !left) std::memset(buf + n, ' ', fill), n += fill;
    n = static_cast<size_t>(gen__str_put(buf + n, t, len) - buf);
    if (fill && left) std::memset(buf + n, ' ', fill), n += fill;
    return true;
  };
  for (const char *p = fmt; *p; p++) {
    if (*p != '%') {   // the text up to the next conversion in one copy
      const char *e = p + 1;
      while (*e && *e != '%') e++;
      if (!put(p, static_cast<size_t>(e - p), 0, false)) return -1;
      // The loop's own p++ then lands on the '%' or the terminator at e.
      p = e - 1;
      continue;
    }
    const char *q = p + 1;
    bool left = false;
    if (*q == '-') left = true, q++;
    if (*q == '0') return -1;   // zero padding is vsnprintf's
    int width = 0, precision = -1;
    while (*q >= '0' && *q <= '9') width = width * 10 + (*q++ - '0');
    if (*q == '.') {
      precision = 0;
      for (q++; *q >= '0' && *q <= '9'; q++) precision = precision * 10 + (*q - '0');
    }
    bool is_long = false;
    // Only one l is read, so "%lld" meets a second l in the switch and returns -1.
    if (*q == 'l') is_long = true, q++;
    char num[64];
    int len = 0;
    switch (*q) {
    case '%':
      // A percent sign is taken only as plain "%%", with no flag, width or precision between.
      if (q != p + 1) return -1;
      num[0] = '%', len = 1;
      break;
    case 's': {
      if (precision >= 0 || is_long) return -1;
      const char *t = va_arg(ap, const char *);
      if (!t) t = "(null)";
      if (!put(t, std::strlen(t), width, left)) return -1;
      p = q;
      continue;
    }
    case 'c':
      if (precision >= 0 || is_long) return -1;
      // A char is promoted to int when passed through an ellipsis, so it has to be fetched as int.
      num[0] = static_cast<char>(va_arg(ap, int)), len = 1;
      break;
    case 'd':
      if (precision >= 0) return -1;
      len = static_cast<int>((is_long ? std::to_chars(num, num + sizeof num, va_arg(ap, long))
                                      : std::to_chars(num, num + sizeof num, va_arg(ap, int))).ptr - num);
      break;
    case 'f':
      len = gen__str_put_f(va_arg(ap, double), precision < 0 ? 6 : precision, num);
      break;
    case 'g':
      if (precision > 17) return -1;
      // %g treats a precision of 0 as 1, and 6 is the default for both %f and %g.
      len = gen__str_put_g(va_arg(ap, double), precision < 0 ? 6 : precision == 0 ? 1 : precision, num);
      break;
    default:
      return -1;
    }
    if (len < 0 || !put(num, static_cast<size_t>(len), width, left)) return -1;
    p = q;
  }
  buf[n] = '\0';
  return static_cast<int>(n);
}

// ---- word lists ------------------------------------------------------------------

int gen__str_list_text(const char *text, const char *sep, char ***list, int *count) {
  // Each character of sep separates on its own, and empty words are dropped: "a,,b" with "," gives
  // a and b. White space is kept unless it is in sep.
  if (!text || !sep || !list || !count) return GEN_ERR_INTERNAL;
  std::vector<std::string> words;
  std::string cur;
  for (const char *p = text;; p++) {
    if (*p == '\0' || std::strchr(sep, *p)) {
      if (!cur.empty()) words.push_back(cur);
      cur.clear();
      if (*p == '\0') break;
    } else {
      cur += *p;
    }
  }
  return list_from(words, list, count);
}

// count must be the one delivered with the list. A null list, which is what a text without words
// yields, is accepted.
void gen__str_list_text_free(char **list, int count) {
  if (!list) return;
  for (int i = 0; i < count; i++) GEN_FREE(list[i]);
  GEN_FREE(list);
}

// Splits in place without allocating: separators become terminators and words points into text, so
// the words last only as long as text does. Empty fields are kept, so "a,,b" gives three words and
// an empty text gives one.
int gen__str_list_complete_text_noalloc(char *text, int sep, char **words, int max, int *count) {
  if (!text || !words || !count || max < 1) return GEN_ERR_INTERNAL;
  *count = 0;
  char *p = text;
  for (;;) {
    // There are more fields than max. The text has already been cut and words is full by then.
    if (*count >= max) return GEN_ERR_INTERNAL;
    words[(*count)++] = p;
    char *e = std::strchr(p, sep);
    if (!e) break;
    *e = '\0';
    p = e + 1;
  }
  return 0;
}

int gen__str_str2list(const char *text, int sep, char ***list, int *count) {
  if (!text || !list || !count) return GEN_ERR_INTERNAL;
  std::vector<std::string> words;
  std::string cur;
  for (const char *p = text;; p++) {
    if (*p == '\0' || *p == static_cast<char>(sep)) {
      // Each field is trimmed, and blank ones are dropped: " a b ; c " with ';' gives "a b" and
      // "c", white space inside a word being kept.
      std::string t = trimmed(cur.c_str());
      if (!t.empty()) words.push_back(t);
      cur.clear();
      if (*p == '\0') break;
    } else {
      cur += *p;
    }
  }
  return list_from(words, list, count);
}

// ---- growing texts -----------------------------------------------------------------

int gen__str_init_sprintf(struct gen_str_buf_struc *b) {
  if (!b) return GEN_ERR_INTERNAL;
  // A buffer from earlier use is kept and only emptied, so reuse costs no allocation. buf must
  // therefore be null or valid before the first call; size and len need no setting while it is
  // null.
  if (!b->buf) {
    b->size = 0;
    b->len = 0;
    int s = buf_reserve(b, 255);
    if (s) return s;
  }
  b->len = 0;
  b->buf[0] = '\0';
  return 0;
}

int gen__str_add_sprintf(struct gen_str_buf_struc *b, const char *fmt, ...) {
  if (!b || !fmt) return GEN_ERR_INTERNAL;
  if (!b->buf) GEN_TRY(gen__str_init_sprintf(b));
  va_list ap, ap2;
  va_start(ap, fmt);
  // Measuring uses up an argument list, so it runs on a copy and ap stays fresh for the real
  // output.
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, ap2);
  va_end(ap2);
  if (n < 0) {
    va_end(ap);
    return GEN_ERR_INTERNAL;
  }
  // This may move the buffer, so no argument may point into b's own text.
  int s = buf_reserve(b, static_cast<size_t>(n));
  if (s) {
    va_end(ap);
    return s;
  }
  // Starts on the old terminator, so the new text joins on directly; the size counts the new
  // terminator but len does not.
  std::vsnprintf(b->buf + b->len, static_cast<size_t>(n) + 1, fmt, ap);
  va_end(ap);
  b->len += static_cast<size_t>(n);
  return 0;
}

void gen__str_free_sprintf(struct gen_str_buf_struc *b) {
  if (!b) return;
  GEN_FREE(b->buf);
  // Clearing the fields makes the struct ready for use again and a second free harmless.
  b->buf = nullptr;
  b->len = b->size = 0;
}

// Packs texts one after another, each with its terminator, into one block. Callers get an offset
// because growth can move the block: "ab" then "c" go to offsets 0 and 3, with len 5. Here len
// includes the terminators, unlike with gen__str_add_sprintf.
int gen__str_add_str(struct gen_str_buf_struc *pool, const char *text, size_t *offset) {
  if (!pool || !offset) return GEN_ERR_INTERNAL;
  if (!text) text = "";
  size_t n = std::strlen(text);
  if (!pool->buf) {
    pool->len = pool->size = 0;
  }
  // n + 1 covers the text with its terminator, and buf_reserve adds a byte for the further one
  // written at the new len.
  GEN_TRY(buf_reserve(pool, n + 1));
  *offset = pool->len;
  std::memcpy(pool->buf + pool->len, text, n + 1);
  pool->len += n + 1;
  pool->buf[pool->len] = '\0';
  return 0;
}

} // extern "C"
