// Names of standard symbols: descriptor -> name and name -> descriptor by
// the one naming scheme documented in dml_fsym.h (mils or microns). Creating
// the symbols and their outlines is in dml_fsym.cpp and dml_fsym_shape.cpp.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "dml/dml_feat_int.h"
#include "gen/gen.h"

namespace {
// One form of the scheme. kinds: L a length, A an angle (whole degrees),
// N a count. flag: the value p[5] that this prefix stands for (thermals), -1 none.
struct name_form {
  // Rounded and chamfered rectangles have no row of their own; form_of sends them to the rectangle
  // row.
  int type;
  const char *prefix;
  // Letter i describes p[i], and the length of the string is the number of values joined by "x"
  // after the prefix.
  const char *kinds;
  // Thermals use p[0] to p[4] for their five values, which leaves p[5] for the flag.
  int flag;
};

// Longer prefixes first, so that a prefix never shadows a longer one.
const name_form forms[] = {
    {DML_FSYMLIB_TYPE_THERMAL_SR, "sr_thr", "LLANL", 0},
    {DML_FSYMLIB_TYPE_THERMAL_SR, "sr_ths", "LLANL", 1},
    {DML_FSYMLIB_TYPE_THERMAL_S, "s_thr", "LLANL", 0},
    {DML_FSYMLIB_TYPE_THERMAL_S, "s_ths", "LLANL", 1},
    {DML_FSYMLIB_TYPE_DONUT_R, "donut_r", "LL", -1},
    {DML_FSYMLIB_TYPE_DONUT_S, "donut_s", "LL", -1},
    {DML_FSYMLIB_TYPE_MOIRE, "moire", "LLNLLA", -1},
    {DML_FSYMLIB_TYPE_HEX_L, "hex_l", "LLL", -1},
    {DML_FSYMLIB_TYPE_HEX_S, "hex_s", "LLL", -1},
    {DML_FSYMLIB_TYPE_RECT, "rect", "LL", -1},     // also the rounded and chamfered forms
    {DML_FSYMLIB_TYPE_OVAL, "oval", "LL", -1},
    {DML_FSYMLIB_TYPE_HOLE, "hole", "L", -1},
    {DML_FSYMLIB_TYPE_NULL, "null", "L", -1},
    {DML_FSYMLIB_TYPE_OCTAGON, "oct", "LLL", -1},
    {DML_FSYMLIB_TYPE_BFR, "bfr", "L", -1},
    {DML_FSYMLIB_TYPE_BFS, "bfs", "L", -1},
    {DML_FSYMLIB_TYPE_TRIANGLE, "tri", "LL", -1},
    {DML_FSYMLIB_TYPE_THERMAL_R, "thr", "LLANL", 0},
    {DML_FSYMLIB_TYPE_THERMAL_R, "ths", "LLANL", 1},
    {DML_FSYMLIB_TYPE_DIAMOND, "di", "LL", -1},
    {DML_FSYMLIB_TYPE_ELLIPSE, "el", "LL", -1},
    {DML_FSYMLIB_TYPE_ROUND, "r", "L", -1},
    {DML_FSYMLIB_TYPE_SQUARE, "s", "L", -1},
};

// The two factors agree: 25.4 microns to the mil times 400 is 10160.
double unit_per(int units) { return units ? 400.0 : 10160.0; }   // database units per micron / mil

std::string len_text(int v, int units) {
  char buf[64];
  // The five fixed decimals ensure a point, so stripping zeros ends there and leaves the whole
  // part alone: 101600 in inch units goes from 10.00000 to "10.", then to 10.
  std::snprintf(buf, sizeof buf, "%.5f", v / unit_per(units));
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// Reads an unsigned decimal number at *p; false when there is none.
bool read_num(const char *&p, bool integer, double *v) {
  // Kept so that a failed read puts p back where it began.
  const char *s = p;
  double val = 0;
  bool digits = false;
  while (*p >= '0' && *p <= '9') { val = val * 10 + (*p - '0'); p++; digits = true; }
  // For an integer the point is left unread, and the caller then refuses the name because neither
  // "x" nor the end follows.
  if (*p == '.' && !integer) {
    p++;
    double f = 0.1;
    while (*p >= '0' && *p <= '9') { val += (*p - '0') * f; f /= 10; p++; digits = true; }
  }
  // One digit on either side of the point is enough. The limit of 2e9 lets read_int cast the value
  // to int without overflow.
  if (!digits || val > 2e9) { p = s; return false; }
  *v = val;
  return true;
}

bool read_len(const char *&p, int units, int *out) {
  double v;
  if (!read_num(p, false, &v)) return false;
  double db = v * unit_per(units);
  // The limit in read_num applies before scaling, so the product needs its own: in inch units
  // lengths above about 211366 mils are refused.
  if (db > 2147483647.0) return false;
  *out = dmlf::rnd(db);
  return true;
}

bool read_int(const char *&p, int *out) {
  double v;
  if (!read_num(p, true, &v)) return false;
  *out = static_cast<int>(v);
  return true;
}

bool corners_all(const dml_fsymlib_struc *d, int value) {
  for (int i = 3; i < 7; i++)
    if (d->p[i] != value) return false;
  return true;
}

const name_form *form_of(const dml_fsymlib_struc *d) {
  int type = d->type;
  if (type == DML_FSYMLIB_TYPE_RRECT || type == DML_FSYMLIB_TYPE_CRECT) type = DML_FSYMLIB_TYPE_RECT;
  for (const auto &f : forms) {
    if (f.type != type) continue;
    // Chooses between the two spellings of a thermal, such as thr for p[5] 0 and ths for 1. Any
    // nonzero value selects the second here; valid then refuses values other than 0 and 1.
    if (f.flag >= 0 && f.flag != (d->p[5] ? 1 : 0)) continue;
    return &f;
  }
  return nullptr;
}

// Values stay within the forms: lengths not negative, angles 0..359, counts
// 0..1000, thermal flags 0 or 1, corner flags 0 or 1.
bool valid(const dml_fsymlib_struc *d, const name_form *f) {
  int n = static_cast<int>(std::strlen(f->kinds));
  for (int i = 0; i < n; i++) {
    int v = d->p[i];
    switch (f->kinds[i]) {
    case 'L': if (v < 0) return false; break;
    case 'A': if (v < 0 || v > 359) return false; break;
    case 'N': if (v < 0 || v > 1000) return false; break;
    }
  }
  // These types share the rectangle row, whose letters cover just p[0] and p[1], so radius and
  // corner flags are checked here. A radius larger than the sides allow passes; corner_rect_path
  // reduces it.
  if (d->type == DML_FSYMLIB_TYPE_RRECT || d->type == DML_FSYMLIB_TYPE_CRECT) {
    if (d->p[2] < 0) return false;
    for (int i = 3; i < 7; i++)
      if (d->p[i] != 0 && d->p[i] != 1) return false;
  }
  if (f->flag >= 0 && d->p[5] != 0 && d->p[5] != 1) return false;
  return true;
}
} // namespace

extern "C" {

int dml__fsymlib_struc2name(const dml_fsymlib_struc *d, int units, char *name) {
  if (!GEN_PTR_OK(d) || !GEN_PTR_OK(name)) return DML_ERR_ARG;
  name[0] = '\0';
  const name_form *f = form_of(d);
  if (!f || !valid(d, f)) return DML_ERR_ARG;
  std::string s = f->prefix;
  int n = static_cast<int>(std::strlen(f->kinds));
  for (int i = 0; i < n; i++) {
    if (i) s += 'x';
    if (f->kinds[i] == 'L') s += len_text(d->p[i], units);
    else s += std::to_string(d->p[i]);
  }
  if (d->type == DML_FSYMLIB_TYPE_RRECT || d->type == DML_FSYMLIB_TYPE_CRECT) {
    s += d->type == DML_FSYMLIB_TYPE_RRECT ? "xr" : "xc";
    s += len_text(d->p[2], units);
    // The digits name the corners that are cut or rounded, those with flag 0: flags 0, 1, 0, 1
    // give "13", as in rect10x20xr2x13. With all four flags 0 the part is left out.
    if (!corners_all(d, 0)) {
      s += 'x';
      std::string digits;
      for (int i = 0; i < 4; i++)
        if (d->p[3 + i] == 0) digits += static_cast<char>('1' + i);
      // With all four corners square there is no digit to write; "0" stands for that and is read
      // back by dml__fsymlib_name2struc.
      s += digits.empty() ? "0" : digits;
    }
  }
  // Checked before the copy, so a name that is too long leaves the caller's buffer as an empty
  // string.
  if (s.size() > DML_NAME_LEN) return DML_ERR_ARG;
  std::memcpy(name, s.c_str(), s.size() + 1);
  return 0;
}

// Tries the forms in table order, building each candidate in r. *d is set only when the whole name
// fits, so after a failure its type is -1 and its dimensions are 0.
int dml__fsymlib_name2struc(const char *name, int units, dml_fsymlib_struc *d) {
  if (!GEN_PTR_OK(d)) return DML_ERR_ARG;
  std::memset(d, 0, sizeof *d);
  d->type = -1;
  if (!GEN_PTR_OK(name)) return DML_ERR_ARG;
  for (const auto &f : forms) {
    size_t pl = std::strlen(f.prefix);
    if (std::strncmp(name, f.prefix, pl) != 0) continue;
    const char *p = name + pl;
    dml_fsymlib_struc r{};
    r.type = f.type;
    int n = static_cast<int>(std::strlen(f.kinds));
    bool ok = true;
    for (int i = 0; i < n && ok; i++) {
      if (i && *p++ != 'x') { ok = false; break; }
      ok = f.kinds[i] == 'L' ? read_len(p, units, &r.p[i]) : read_int(p, &r.p[i]);
    }
    if (!ok) continue;
    if (f.flag >= 0) r.p[5] = f.flag;
    if (f.type == DML_FSYMLIB_TYPE_RECT && p[0] == 'x' && (p[1] == 'r' || p[1] == 'c')) {
      r.type = p[1] == 'r' ? DML_FSYMLIB_TYPE_RRECT : DML_FSYMLIB_TYPE_CRECT;
      p += 2;
      if (!read_len(p, units, &r.p[2])) continue;
      if (*p == 'x') {
        p++;
        // Starts with all corners square; each digit that follows clears the flag of its corner.
        for (int i = 3; i < 7; i++) r.p[i] = 1;
        if (*p == '0' && p[1] == '\0') {
          p++;
        } else {
          int last = 0;
          bool any = false;
          while (*p >= '1' && *p <= '4') {
            int c = *p - '0';
            // Digits must rise, so "31" and "11" are refused and a set of corners has one order.
            if (c <= last) { ok = false; break; }
            // Corner 1 is p[3], hence the offset of 2.
            r.p[2 + c] = 0;
            last = c;
            any = true;
            p++;
          }
          if (!ok || !any) continue;
        }
      }
    }
    if (*p != '\0') continue;
    // Parsing checks the syntax, this checks the ranges: a thermal with angle 400 reads well but
    // is refused here.
    const name_form *back = form_of(&r);
    if (!back || !valid(&r, back)) continue;
    *d = r;
    return 0;
  }
  return DML_ERR_NOT_FOUND;
}

int dml__fsymlib_match(const char *name, int *matched) {
  if (!GEN_PTR_OK(matched)) return DML_ERR_ARG;
  dml_fsymlib_struc d;
  *matched = dml__fsymlib_name2struc(name, 0, &d) == 0;
  return 0;
}
}
