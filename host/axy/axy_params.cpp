// Number-format analysis of ASCII XY files (Gerber and NC programs): the
// record separator, the file's own format statements, and what its
// coordinates' digits tell. Character formats are in axy_chars.cpp.
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "axy/axy.h"
#include "gen/gen.h"

namespace {

constexpr size_t kParamSample = 1 << 20;   // format statements sit at the start

// What one pass over the file found. -1: not stated by the file.
struct facts {
  int zeroes = -1, units = -1, nf0 = -1, nf1 = -1, coord = -1;
  bool format_stmt = false;
  long coords = 0, decimals = 0;
  int min_len = INT_MAX, max_len = 0;
  long lead0 = 0, trail0 = 0;
};

bool starts_with(const std::string &s, const char *p) { return s.compare(0, std::strlen(p), p) == 0; }

// "G70" but not "G701": a code followed by no further digit.
bool code_at_start(const std::string &s, const char *code) {
  size_t n = std::strlen(code);
  return starts_with(s, code) && (s.size() == n || !std::isdigit(static_cast<unsigned char>(s[n])));
}

int clamp_digits(int v) { return v < 1 ? 1 : (v > 10 ? 10 : v); }

// The separator: '*' when most non-empty lines hold one (Gerber), else the
// line end of the file.
char find_separator(const std::string &t) {
  long lines = 0, star_lines = 0, lf = 0, cr = 0;
  bool has_text = false, has_star = false;
  for (char c : t) {
    if (c == '\n' || c == '\r') {
      if (c == '\n') lf++; else cr++;
      if (has_text) lines++;
      if (has_star) star_lines++;
      has_text = has_star = false;
    } else if (!std::isspace(static_cast<unsigned char>(c))) {
      has_text = true;
      if (c == '*') has_star = true;
    }
  }
  if (has_text) lines++;
  if (has_star) star_lines++;
  if (star_lines > 0 && star_lines * 2 >= lines) return '*';
  if (lf > 0) return '\n';
  if (cr > 0) return '\r';
  return '*';
}

// Digit pattern "000.000" of an Excellon unit statement.
bool digit_pattern(const std::string &w, int *before, int *after) {
  size_t dot = w.find('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 >= w.size()) return false;
  for (size_t i = 0; i < w.size(); i++)
    if (i != dot && w[i] != '0') return false;
  *before = static_cast<int>(dot);
  *after = static_cast<int>(w.size() - dot - 1);
  return true;
}

// "a:b" digits after a keyword of a comment (";FILE_FORMAT=2:4").
bool colon_digits(const std::string &s, size_t from, int *before, int *after) {
  if (from >= s.size()) return false;
  int a = 0, b = 0;
  if (std::sscanf(s.c_str() + from, "%d:%d", &a, &b) != 2) return false;
  *before = a;
  *after = b;
  return true;
}

// Gerber format statement "FSLAX34Y34" (zero omission, coordinates, digits).
void gerber_fs(const std::string &s, facts &f) {
  size_t i = 2;
  for (; i < s.size() && s[i] != 'X'; i++) {
    // Nn, Gn, Dn, Mn: digit counts of other words, not zero omission.
    if (i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
      i++;
      continue;
    }
    switch (s[i]) {
      case 'L': f.zeroes = 1; break;
      case 'T': f.zeroes = 2; break;
      case 'D': f.zeroes = 0; break;
      case 'A': f.coord = 0; break;
      case 'I': f.coord = 1; break;
      default: break;
    }
  }
  if (i + 2 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])) &&
      std::isdigit(static_cast<unsigned char>(s[i + 2]))) {
    f.nf0 = s[i + 1] - '0';
    f.nf1 = s[i + 2] - '0';
  }
  f.format_stmt = true;
}

void parameter_statement(const std::string &s, facts &f) {
  if (starts_with(s, "FS")) gerber_fs(s, f);
  else if (starts_with(s, "MOIN")) { f.units = 0; f.format_stmt = true; }
  else if (starts_with(s, "MOMM")) { f.units = 1; f.format_stmt = true; }
}

// Excellon header words and the G/M codes that fix units and coordinates.
// Returns true when the statement holds no coordinates to look at.
bool format_statement(const std::string &s, facts &f) {
  if (s.empty()) return true;
  if (s[0] == ';' || s[0] == '(' || code_at_start(s, "G04")) {
    size_t k;
    if ((k = s.find("FILE_FORMAT=")) != std::string::npos) {
      int a, b;
      if (colon_digits(s, k + 12, &a, &b)) { f.nf0 = a; f.nf1 = b; }
    } else if ((k = s.find("FORMAT={")) != std::string::npos) {
      int a, b;
      if (colon_digits(s, k + 8, &a, &b)) { f.nf0 = a; f.nf1 = b; }
    }
    return true;
  }
  if (starts_with(s, "METRIC") || starts_with(s, "INCH")) {
    f.units = s[0] == 'M' ? 1 : 0;
    f.format_stmt = true;
    size_t start = 0;
    while (start <= s.size()) {
      size_t comma = s.find(',', start);
      std::string w = s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      int a, b;
      if (w == "TZ") f.zeroes = 1;          // trailing zeroes kept: leading ones omitted
      else if (w == "LZ") f.zeroes = 2;     // leading zeroes kept: trailing ones omitted
      else if (digit_pattern(w, &a, &b)) { f.nf0 = a; f.nf1 = b; }
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    return true;
  }
  if (starts_with(s, "ICI")) {
    f.coord = s.find("OFF") == std::string::npos ? 1 : 0;
    return true;
  }
  if (code_at_start(s, "M71")) { f.units = 1; return true; }
  if (code_at_start(s, "M72")) { f.units = 0; return true; }
  if (code_at_start(s, "G70")) f.units = 0;
  else if (code_at_start(s, "G71")) f.units = 1;
  // The first G90/G91 of a program gives its coordinate mode; a later one
  // switches modes inside the program and is the reader's to apply.
  if (f.coord < 0 && code_at_start(s, "G90")) f.coord = 0;
  else if (f.coord < 0 && code_at_start(s, "G91")) f.coord = 1;
  return false;
}

// The X and Y words of a data statement: their digit counts and zeroes.
void coordinates(const std::string &s, facts &f) {
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != 'X' && s[i] != 'Y') continue;
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) j++;
    size_t d0 = j;
    int digits = 0;
    bool dot = false;
    while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.')) {
      if (s[j] == '.') dot = true; else digits++;
      j++;
    }
    if (digits == 0) continue;
    f.coords++;
    if (dot) {
      f.decimals++;
    } else {
      if (digits < f.min_len) f.min_len = digits;
      if (digits > f.max_len) f.max_len = digits;
      if (digits > 1 && s[d0] == '0') f.lead0++;
      if (digits > 1 && s[j - 1] == '0') f.trail0++;
    }
    i = j - 1;
  }
}

void trim(std::string &s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) a++;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) b--;
  s = s.substr(a, b - a);
}

// Walks the statements. At the start of a statement '%' opens a Gerber
// parameter block when a letter follows it; inside a block it closes it; a
// lone '%' (Excellon end of header) is neither, and a '%' inside a statement
// (a comment) is text.
facts walk(const std::string &t, char sep) {
  facts f;
  std::string st;
  bool in_param = false;
  auto flush = [&] {
    trim(st);
    if (!st.empty()) {
      if (in_param) parameter_statement(st, f);
      else if (!format_statement(st, f)) coordinates(st, f);
    }
    st.clear();
  };
  for (size_t i = 0; i < t.size(); i++) {
    char c = t[i];
    if (c == '%') {
      if (in_param) {
        flush();
        in_param = false;
      } else if (st.find_first_not_of(" \t") != std::string::npos) {
        st += c;   // inside a statement, as in a comment
      } else if (i + 1 < t.size() && std::isupper(static_cast<unsigned char>(t[i + 1]))) {
        st.clear();
        in_param = true;
      }
    } else if (c == sep || c == '\n' || c == '\r') {
      flush();
    } else {
      st += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  flush();
  return f;
}

} // namespace

extern "C" int tav__axy_get_params(const char *path, int units, tav_axy_struc *axy) try {
  GEN_CHECK(path && axy && units >= 0 && units <= 2, AXY_ERR_INTERNAL);
  FILE *fp = std::fopen(path, "rb");
  if (!fp) return AXY_ERR_OPEN;
  std::string t(kParamSample, '\0');
  size_t n = std::fread(&t[0], 1, t.size(), fp);
  bool err = std::ferror(fp) != 0;
  std::fclose(fp);
  if (err) return AXY_ERR_OPEN;
  t.resize(n);
  if (t.compare(0, 3, "\xEF\xBB\xBF") == 0) t.erase(0, 3);   // a UTF-8 byte-order mark is no text

  tav_axy_struc a;
  a.sep = find_separator(t);
  facts f = walk(t, a.sep);
  if (f.coords == 0 && !f.format_stmt) return AXY_ERR_NO_XY;

  a.units = units == 1 ? 0 : units == 2 ? 1 : (f.units >= 0 ? f.units : 0);
  a.coord = f.coord >= 0 ? f.coord : 0;
  a.decimal = f.coords > 0 && f.decimals * 2 >= f.coords;
  long whole = f.coords - f.decimals;   // coordinates written without a point

  if (f.zeroes >= 0) a.zeroes = f.zeroes;
  else if (whole == 0) a.zeroes = 0;
  else if (f.min_len == f.max_len) a.zeroes = f.lead0 > 0 ? 0 : 1;
  else a.zeroes = f.lead0 > f.trail0 ? 2 : 1;

  if (f.units >= 0) a.stated |= TAV_AXY_STATED_UNITS;
  if (f.zeroes >= 0) a.stated |= TAV_AXY_STATED_ZEROES;
  if (f.nf0 >= 1 && f.nf1 >= 1) {
    a.stated |= TAV_AXY_STATED_DIGITS;
    a.nf[0] = clamp_digits(f.nf0);
    a.nf[1] = clamp_digits(f.nf1);
  } else {
    a.split_open = whole > 0 && !a.decimal;
    int before = a.units == 1 ? 3 : 2;
    int after = a.units == 1 ? 3 : 4;
    if (whole > 0) {
      int extra = f.max_len - before;
      if (a.zeroes == 0 && extra >= 1) after = extra;
      else if (extra > after) after = extra;
      if (after > 10) {
        before = clamp_digits(f.max_len - 10);
        after = 10;
      }
    }
    a.nf[0] = before;
    a.nf[1] = after;
  }
  a.char_fmt = ASCII_CHAR;
  a.analysed = 1;
  *axy = a;
  return 0;
} GEN_CATCH(AXY_ERR_INTERNAL, AXY_ERR_INTERNAL)
