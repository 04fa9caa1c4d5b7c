// Gerber reader, 274X and RS-274D: the common subset of the format into
// features of the target layer (format and unit statements, circle,
// rectangle, obround and polygon apertures, linear and circular draws,
// flashes, regions as surfaces, polarity, step-and-repeat and the image
// statements IP, IR, MI, SF and OF). RS-274D
// D-codes take their symbols from the entry's aperture wheel; aperture
// macros are evaluated in rd_gerber_macro.cpp. Recognition is in rd_gerber.cpp.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dml/dml.h"
#include "dml/dml_fsym.h"
#include "gen/gen.h"
#include "mat/mat.h"
#include "readers/rd_frame.h"
#include "readers/rd_gerber_macro.h"
#include "readers/rd_util.h"
#include "readers/readers.h"
#include "tav_inp.h"

namespace {

constexpr int kMaxDcode = 4095;              // the feature record keeps 12 bits
constexpr size_t kProgressChunk = 256 * 1024;  // bytes of file per progress step

struct aperture {
  bool defined = false;   // a symbol was made; else features carry an undefined D-code
  int sym_type = DML_F_SYM_ROUND;
  int sym = 0;
  int orient = 0;         // wheel D-codes: quarter turns and mirror of flashes
  int mirror = 0;
};

// A feature added since a step-and-repeat block began is repeated at its end.
struct sr_block {
  bool open = false;
  int nx = 1, ny = 1;
  int dx = 0, dy = 0;
  int first = 0;   // feature count when the block began
};

// The image statements in force: IR quarter turns, MI, SF, OF, IP.
struct image_state {
  int turns = 0;   // counter-clockwise
  bool mirror_a = false, mirror_b = false;
  double scale_a = 1, scale_b = 1;
  int offset_a = 0, offset_b = 0;   // database units
  bool negative = false;
};

// One file being read: the frame (entry, text, line, first error,
// warnings, feature count) and the graphics state of the format.
struct reader : rd::frame {
  int whl = -1;        // aperture wheel of RS-274D files, -1 none
  bool defines_apertures = false;   // RS-274X: the file defines every aperture it draws with
  tav_axy_struc axy;   // number format and units in force
  int x = 0, y = 0;    // current point, database units
  int interp = 1;      // 1 linear, 2 clockwise, 3 counter-clockwise
  bool multi_quadrant = false;
  bool region = false;
  int polarity = 0;    // 1 clear (negative)
  int dcode = -1;      // selected aperture
  int last_op = 0;     // modal operation of old files (D01/D02/D03)
  std::map<int, aperture> apertures;
  std::map<std::string, std::string> macros;   // name -> body
  std::vector<mat_shape_struc> contour;   // edges of the region contour being drawn
  sr_block sr;
  image_state image;
  int first_record = 0;   // first feature record of this file in the layer
  bool flagged = false;   // the entry's udcode_flag: illegal polygons, unread apertures
};

int clamp_dcode(int d) { return d >= 0 && d <= kMaxDcode ? d : 0; }

int add_feature(reader &r, dml_feat_struc &f) {
  f.flags.polarity = r.polarity;
  return r.add(f);
}

// The aperture of D-code d: defined by the file, else taken from the wheel.
int find_aperture(reader &r, int d, const aperture **a) {
  auto it = r.apertures.find(d);
  if (it == r.apertures.end() && r.whl != -1) {
    dcode_struc rec{};
    int found = 0;
    GEN_TRY(dml__whl_get_dcode(r.whl, d, &rec, &found));
    aperture w;
    if (found && rec.sym_type >= 0) {
      w.defined = true;
      w.sym_type = rec.sym_type;
      w.sym = rec.sym;
      w.orient = rec.angle & 3;
      w.mirror = rec.mirror ? 1 : 0;
    }
    it = r.apertures.emplace(d, w).first;
  }
  *a = it == r.apertures.end() ? nullptr : &it->second;
  return 0;
}

void set_symbol(const aperture *a, int dcode, dml_feat_struc &f) {
  f.flags.dcode = clamp_dcode(dcode);
  if (a && a->defined) {
    f.flags.sym_type = a->sym_type;
    f.sym = a->sym;
    if (f.flags.type == DML_F_TYPE_PAD) {
      f.flags.orient = a->orient;
      f.flags.mirror = a->mirror;
    }
  } else {
    f.flags.sym_type = DML_F_SYM_ROUND;   // a round of size 0: an undefined D-code
    f.sym = 0;
  }
}

// ---- apertures ---------------------------------------------------------------

// Numbers of "C,0.5X0.25": the parameters after the comma, split at 'X'.
bool aperture_params(reader &r, const std::string &s, std::vector<std::string> *out) {
  out->clear();
  size_t comma = s.find(',');
  if (comma == std::string::npos) return true;
  size_t start = comma + 1;
  while (start <= s.size()) {
    size_t x = s.find('X', start);
    std::string w = s.substr(start, x == std::string::npos ? std::string::npos : x - start);
    size_t a = w.find_first_not_of(" \t"), b = w.find_last_not_of(" \t");   // blanks some writers put in
    w = a == std::string::npos ? std::string() : w.substr(a, b - a + 1);
    if (w.empty()) return r.syntax("empty aperture parameter");
    out->push_back(w);
    if (x == std::string::npos) break;
    start = x + 1;
  }
  return true;
}

bool param_db(reader &r, std::string_view w, int *v) {
  tav_axy_struc plain = tav_axy_plain(r.axy.units);
  if (tav__axy_num2db(w.data(), w.size(), &plain, v) != 0) return r.syntax("bad aperture size " + std::string(w));
  return true;
}

// A standard symbol for the aperture; an aperture of zero size draws
// nothing and gets the null symbol. A shape the symbol library refuses is
// a syntax error of the file.
int make_standard(reader &r, dml_fsymlib_struc d, aperture *a) {
  bool zero = d.p[0] == 0 || ((d.type == DML_FSYMLIB_TYPE_RECT || d.type == DML_FSYMLIB_TYPE_OVAL) && d.p[1] == 0);
  if (zero) d = dml_fsymlib_struc{DML_FSYMLIB_TYPE_NULL, {0}};
  if (dml__fsymlib_create(r.job, &d, &a->sym_type, &a->sym) != 0) return r.fail("aperture that cannot be made");
  a->defined = true;
  return 0;
}

// A regular polygon of n corners on a circle of outer diameter, the first
// corner at rot degrees counter-clockwise: a user symbol holding the surface.
int make_polygon(reader &r, int diameter, int corners, double rot, aperture *a) {
  if (diameter == 0) return make_standard(r, dml_fsymlib_struc{DML_FSYMLIB_TYPE_NULL, {0}}, a);
  char name[DML_NAME_LEN + 1];
  std::snprintf(name, sizeof name, "gbr_poly_%d_%d_%d", diameter, corners, gen__round_int_near(rot * 1000));
  int sym_lyr = -1;
  GEN_TRY(dml__fsym_open(r.job, name, &sym_lyr, 1));
  int count = 0;
  GEN_TRY(dml__f_count(sym_lyr, &count));
  if (count == 0) {
    std::vector<mat_point_struc> pts(corners + 1);
    const double pi = std::acos(-1.0);
    for (int k = 0; k < corners; k++) {
      double ang = (rot + 360.0 * k / corners) * pi / 180.0;
      pts[k].x = gen__round_int_near(diameter / 2.0 * std::cos(ang));
      pts[k].y = gen__round_int_near(diameter / 2.0 * std::sin(ang));
    }
    pts[corners] = pts[0];
    dml_feat_struc f{};
    int s = dml__f_create_lsurface(&f, pts.data(), corners + 1);
    if (s == 0) s = dml__f_add(sym_lyr, &f, nullptr, 0);
    dml__f_free(&f, 1);
    if (s) return r.fail("aperture that cannot be made");
  }
  a->sym_type = DML_F_SYM_LIB;
  a->sym = sym_lyr;
  a->defined = true;
  return 0;
}

// The parameters of one aperture definition and what they make.
struct aperture_def {
  const std::string &tmpl;
  std::vector<std::string> p;   // parameters as written
  std::vector<int> v;           // the first two in database units
  aperture a;
  bool hole = false;            // a hole parameter follows the shape's own
  int hole_size = 0;            // its diameter in database units
};

// The hole parameter at index k, when the template has one.
bool hole_param(reader &r, aperture_def &d, size_t k) {
  d.hole = d.p.size() > k;
  return !d.hole || param_db(r, d.p[k], &d.hole_size);
}

// The first two parameters in database units, of which n are needed.
bool sizes(reader &r, aperture_def &d, size_t n) {
  if (d.p.size() < n) return r.syntax("aperture " + d.tmpl + " needs " + std::to_string(n) + " parameters");
  for (size_t k = 0; k < d.p.size() && k < 2; k++)
    if (!param_db(r, d.p[k], &d.v[k])) return false;
  return true;
}

// A round with a hole is a donut.
int ap_circle(reader &r, aperture_def &d) {
  if (!sizes(r, d, 1) || !hole_param(r, d, 1)) return 0;
  if (d.hole && d.hole_size > 0 && d.hole_size < d.v[0]) {
    d.hole = false;
    return make_standard(r, dml_fsymlib_struc{DML_FSYMLIB_TYPE_DONUT_R, {d.v[0], d.hole_size}}, &d.a);
  }
  return make_standard(r, dml_fsymlib_struc{DML_FSYMLIB_TYPE_ROUND, {d.v[0]}}, &d.a);
}

// R and O: a square or round when both sides agree.
int ap_rect_or_obround(reader &r, aperture_def &d) {
  if (!sizes(r, d, 2) || !hole_param(r, d, 2)) return 0;
  bool rect = d.tmpl == "R";
  dml_fsymlib_struc sd{};
  if (d.v[0] == d.v[1]) sd = {rect ? DML_FSYMLIB_TYPE_SQUARE : DML_FSYMLIB_TYPE_ROUND, {d.v[0]}};
  else sd = {rect ? DML_FSYMLIB_TYPE_RECT : DML_FSYMLIB_TYPE_OVAL, {d.v[0], d.v[1]}};
  return make_standard(r, sd, &d.a);
}

// A finite number of a parameter, written whole.
bool param_double(const std::string &w, double *v) {
  char *end = nullptr;
  *v = std::strtod(w.c_str(), &end);
  return end != w.c_str() && !*end && std::isfinite(*v);
}

int ap_polygon(reader &r, aperture_def &d) {
  if (d.p.size() < 2) return r.fail("aperture P needs 2 parameters");
  int dia = 0;
  double corners = 0, rot = 0;
  if (!param_db(r, d.p[0], &dia) || !param_double(d.p[1], &corners) || corners != std::floor(corners) ||
      corners < 3 || corners > 12 || (d.p.size() > 2 && !param_double(d.p[2], &rot)))
    return r.fail("bad polygon aperture");
  if (!hole_param(r, d, 3)) return 0;
  rot = std::fmod(rot, 360.0);   // whole turns change nothing; the symbol name holds the rest
  return make_polygon(r, dia, static_cast<int>(corners), rot, &d.a);
}

// A template named by an aperture macro of the file.
int ap_macro(reader &r, aperture_def &d) {
  std::vector<double> values;
  for (const std::string &w : d.p) {
    double x = 0;
    if (!param_double(w, &x)) return r.fail("bad macro parameter " + w);
    values.push_back(x);
  }
  bool supported = true;
  std::string error;
  GEN_TRY(rd::macro_symbol(r.job, d.tmpl, r.macros[d.tmpl], values, r.axy.units, &d.a.sym_type, &d.a.sym, &supported,
                           &error));
  if (!error.empty()) return r.fail(error);
  if (supported) d.a.defined = true;
  else r.warn_once("aperture macro " + d.tmpl + " uses primitives that are not read: its D-codes stay undefined");
  return 0;
}

// The shape of aperture a with a round hole of diameter hole in its
// centre: a user symbol holding the shape and the hole cleared from it.
int cut_hole(reader &r, int hole, aperture *a) {
  char name[DML_NAME_LEN + 1];
  std::snprintf(name, sizeof name, "gbr_hole_%d_%d_%d", a->sym_type, a->sym, hole);
  int sym_lyr = -1, count = 0;
  GEN_TRY(dml__fsym_open(r.job, name, &sym_lyr, 1));
  GEN_TRY(dml__f_count(sym_lyr, &count));
  if (count == 0) {
    dml_feat_struc shape{};
    shape.flags.type = DML_F_TYPE_PAD;
    shape.flags.sym_type = a->sym_type;
    shape.sym = a->sym;
    GEN_TRY(dml__f_add(sym_lyr, &shape, nullptr, 0));
    dml_feat_struc cut{};
    cut.flags.type = DML_F_TYPE_PAD;
    cut.flags.polarity = 1;   // clear
    int sym_type = 0;
    dml_fsymlib_struc round{DML_FSYMLIB_TYPE_ROUND, {hole}};
    if (dml__fsymlib_create(r.job, &round, &sym_type, &cut.sym) != 0) return r.fail("aperture that cannot be made");
    cut.flags.sym_type = static_cast<unsigned>(sym_type);
    GEN_TRY(dml__f_add(sym_lyr, &cut, nullptr, 0));
  }
  a->sym_type = DML_F_SYM_LIB;
  a->sym = sym_lyr;
  return 0;
}

// Standard aperture templates; other names are looked up among the macros.
const struct {
  const char *tmpl;
  int (*handler)(reader &, aperture_def &);
} kTemplates[] = {
    {"C", ap_circle},
    {"R", ap_rect_or_obround},
    {"O", ap_rect_or_obround},
    {"P", ap_polygon},
};

// %ADD<n><template>[,<params>]*%
int define_aperture(reader &r, const std::string &s) {
  size_t i = 3;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) i++;
  int dnum = 0;
  if (!rd::parse_int(s.data() + 3, i - 3, &dnum) || dnum < 10) return r.fail("bad aperture number");
  size_t comma = s.find(',', i);
  std::string tmpl = s.substr(i, comma == std::string::npos ? std::string::npos : comma - i);
  while (!tmpl.empty() && (tmpl.back() == ' ' || tmpl.back() == '\t')) tmpl.pop_back();
  aperture_def d{tmpl, {}, {}, {}, false};
  if (!aperture_params(r, s, &d.p)) return 0;
  d.v.resize(d.p.size());
  int (*handler)(reader &, aperture_def &) = r.macros.count(tmpl) ? ap_macro : nullptr;
  for (const auto &t : kTemplates)
    if (tmpl == t.tmpl) {
      handler = t.handler;
      break;
    }
  if (!handler) return r.fail("unknown aperture template " + tmpl);
  GEN_TRY(handler(r, d));
  if (r.failed()) return 0;
  if (d.hole && d.hole_size > 0 && d.a.defined) GEN_TRY(cut_hole(r, d.hole_size, &d.a));
  if (!d.a.defined) r.flagged = true;
  r.apertures[dnum] = d.a;
  return 0;
}

// ---- parameters ----------------------------------------------------------------

// FS[L|T|D][A|I]...X<i><d>Y<i><d>
int p_format(reader &r, const std::string &s) {
  size_t i = 2;
  for (; i < s.size() && s[i] != 'X'; i++) {
    // Nn, Gn, Dn, Mn of old statements: digit counts of other words.
    if (i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
      i++;
      continue;
    }
    if (s[i] == 'L') r.axy.zeroes = 1;
    else if (s[i] == 'T') r.axy.zeroes = 2;
    else if (s[i] == 'D') r.axy.zeroes = 0;
    else if (s[i] == 'A') r.axy.coord = 0;
    else if (s[i] == 'I') r.axy.coord = 1;
  }
  if (i + 2 >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i + 1])) ||
      !std::isdigit(static_cast<unsigned char>(s[i + 2])) || s[i + 1] == '0' || s[i + 2] == '0')
    return r.fail("bad format statement " + s);
  r.axy.nf[0] = s[i + 1] - '0';
  r.axy.nf[1] = s[i + 2] - '0';
  r.axy.decimal = 0;
  return 0;
}

int end_step_repeat(reader &r);

// %SRX<n>Y<n>I<dx>J<dy>*% opens a block, %SR*% closes the open one.
int p_step_repeat(reader &r, const std::string &s) {
  GEN_TRY(end_step_repeat(r));
  if (s == "SR") return 0;
  int nx = 1, ny = 1, dx = 0, dy = 0;
  bool counts = true;
  for (size_t i = 2; i < s.size();) {
    char c = s[i++];
    size_t j = i;
    while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.' || s[j] == '-' || s[j] == '+')) j++;
    std::string_view w(s.data() + i, j - i);
    i = j;
    if (c == 'X') counts = counts && rd::parse_int(w.data(), w.size(), &nx);
    else if (c == 'Y') counts = counts && rd::parse_int(w.data(), w.size(), &ny);
    else if (c == 'I' && !param_db(r, w, &dx)) return 0;
    else if (c == 'J' && !param_db(r, w, &dy)) return 0;
  }
  if (!counts || nx < 1 || ny < 1 || static_cast<long>(nx) * ny > 100000) return r.fail("bad step and repeat " + s);
  r.sr = sr_block{true, nx, ny, dx, dy, r.features};
  return 0;
}

// Moves a line, pad, arc or surface of this reader by t's target.
int shift_feature(dml_feat_struc *f, const mat_trans_struc *t) {
  auto move = [&](int *v, int d) { return rd::add32(*v, d, v); };
  if (f->flags.type == DML_F_TYPE_SURFACE) return f->cont ? mat__cont_trans(f->cont, t) : 0;
  bool ok = move(&f->xs, t->target_x) && move(&f->ys, t->target_y);
  if (f->flags.type == DML_F_TYPE_LINE || f->flags.type == DML_F_TYPE_ARC)
    ok = ok && move(&f->xe, t->target_x) && move(&f->ye, t->target_y);
  if (f->flags.type == DML_F_TYPE_ARC) ok = ok && move(&f->xc, t->target_x) && move(&f->yc, t->target_y);
  return ok ? 0 : RD_ERR_SYNTAX;
}

// Repeats the features of the open block at the block's offsets.
int end_step_repeat(reader &r) {
  if (!r.sr.open) return 0;
  sr_block b = r.sr;
  r.sr.open = false;
  int last = r.features;
  for (int iy = 0; iy < b.ny; iy++)
    for (int ix = 0; ix < b.nx; ix++) {
      if (ix == 0 && iy == 0) continue;
      mat_trans_struc t{};
      if (!rd::mul32(ix, b.dx, &t.target_x) || !rd::mul32(iy, b.dy, &t.target_y))
        return r.fail("step and repeat out of range");
      for (int k = b.first; k < last; k++) {
        dml_feat_struc f{};
        GEN_TRY(dml__f_get_fn(r.lyr, k, &f, __FILE__, __LINE__));
        int s = shift_feature(&f, &t);
        if (s == RD_ERR_SYNTAX) {
          dml__f_free(&f, 1);
          return r.fail("step and repeat out of range");
        }
        if (s == 0) s = rd::emit(r.lyr, f, f.text_ind);
        dml__f_free(&f, 1);
        GEN_TRY(s);
        r.features++;
      }
    }
  return 0;
}

int p_inch(reader &r, const std::string &) { r.axy.units = 0; return 0; }
int p_mm(reader &r, const std::string &) { r.axy.units = 1; return 0; }
int p_dark(reader &r, const std::string &) { r.polarity = 0; return 0; }
int p_clear(reader &r, const std::string &) { r.polarity = 1; return 0; }

// %AM<name>*<body>%: the body is kept until an aperture uses the macro.
int p_macro(reader &r, const std::string &s) {
  size_t star = s.find('*');
  std::string name = s.substr(2, star == std::string::npos ? std::string::npos : star - 2);
  r.macros[name] = star == std::string::npos ? std::string() : s.substr(star + 1);
  return 0;
}

// ---- image statements ------------------------------------------------------------
// IP, IR, MI, SF and OF apply to the whole image, wherever they stand in the
// file: once every feature is read, the file's features are turned by IR
// (counter-clockwise), mirrored by MI (A1: x to -x, B1: y to -y), their
// coordinates scaled by SF (aperture sizes stay) and moved by OF, in this
// order; with IPNEG their polarities are then inverted over a dark box of
// the image's extent.

// The letter-number pairs after the two-letter code ("OFA0.1B-0.2", "IR90").
bool image_words(reader &r, const std::string &s, const char *letters, std::map<char, std::string> *words) {
  size_t i = 2;
  if (std::strlen(letters) == 0) {   // IR: one bare number
    (*words)[' '] = s.substr(2);
    return !s.substr(2).empty() || r.syntax("bad image statement " + s);
  }
  while (i < s.size()) {
    char c = s[i++];
    size_t j = i;
    while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.' || s[j] == '-' || s[j] == '+')) j++;
    if (!std::strchr(letters, c) || j == i) return r.syntax("bad image statement " + s);
    (*words)[c] = s.substr(i, j - i);
    i = j;
  }
  return true;
}

int p_image_polarity(reader &r, const std::string &s) {
  r.image.negative = s == "IPNEG";
  return 0;
}

int p_image_rotation(reader &r, const std::string &s) {
  std::map<char, std::string> w;
  if (!image_words(r, s, "", &w)) return 0;
  double deg = 0;
  if (!param_double(w[' '], &deg) || (deg != 0 && deg != 90 && deg != 180 && deg != 270))
    return r.fail("bad image rotation " + s);
  r.image.turns = static_cast<int>(deg) / 90;
  return 0;
}

int p_image_mirror(reader &r, const std::string &s) {
  std::map<char, std::string> w;
  if (!image_words(r, s, "AB", &w)) return 0;
  bool mirror[2] = {false, false};
  for (int k = 0; k < 2; k++) {
    auto it = w.find("AB"[k]);
    if (it == w.end()) continue;
    double v = 0;
    if (!param_double(it->second, &v) || (v != 0 && v != 1)) return r.fail("bad image mirror " + s);
    mirror[k] = v == 1;
  }
  r.image.mirror_a = mirror[0];
  r.image.mirror_b = mirror[1];
  return 0;
}

int p_image_scale(reader &r, const std::string &s) {
  std::map<char, std::string> w;
  if (!image_words(r, s, "AB", &w)) return 0;
  double f[2] = {1, 1};
  for (int k = 0; k < 2; k++) {
    auto it = w.find("AB"[k]);
    if (it != w.end() && (!param_double(it->second, &f[k]) || !(f[k] > 0) || f[k] > 1000))
      return r.fail("bad image scale " + s);
  }
  r.image.scale_a = f[0];
  r.image.scale_b = f[1];
  return 0;
}

int p_image_offset(reader &r, const std::string &s) {
  std::map<char, std::string> w;
  if (!image_words(r, s, "AB", &w)) return 0;
  int v[2] = {0, 0};
  for (int k = 0; k < 2; k++) {
    auto it = w.find("AB"[k]);
    if (it != w.end() && !param_db(r, it->second, &v[k])) return 0;
  }
  r.image.offset_a = v[0];
  r.image.offset_b = v[1];
  return 0;
}

// One feature through the image transformation; false when a coordinate
// leaves the range.
bool image_feature(const image_state &im, dml_feat_struc *f) {
  // Turn and mirror about the origin, aperture orientations with them.
  mat_trans_struc turn{};
  turn.rot = (4 - im.turns) % 4;   // clockwise quarter turns
  if (turn.rot && dml__f_trans(f, &turn) != 0) return false;
  if (im.mirror_a || im.mirror_b) {
    mat_trans_struc m{};
    m.mirror = im.mirror_a != im.mirror_b ? 1 : 0;   // x to -x
    m.rot = im.mirror_b ? 2 : 0;                      // y to -y is x to -x turned half way
    if (dml__f_trans(f, &m) != 0) return false;
  }
  if (f->flags.type == DML_F_TYPE_SURFACE) {
    if (!f->cont) return true;
    mat_trans_struc t{};
    t.xscale = im.scale_a;
    t.yscale = im.scale_b;
    t.target_x = im.offset_a;
    t.target_y = im.offset_b;
    return mat__cont_trans(f->cont, &t) == 0;
  }
  auto place = [&](int *x, int *y) {
    int sx = 0, sy = 0;
    return rd::round32(*x * im.scale_a, &sx) && rd::round32(*y * im.scale_b, &sy) && rd::add32(sx, im.offset_a, x) &&
           rd::add32(sy, im.offset_b, y);
  };
  bool ok = place(&f->xs, &f->ys);
  if (f->flags.type == DML_F_TYPE_LINE || f->flags.type == DML_F_TYPE_ARC) ok = ok && place(&f->xe, &f->ye);
  if (f->flags.type == DML_F_TYPE_ARC) ok = ok && place(&f->xc, &f->yc);
  return ok;
}

// Applies the image statements to the features this file added.
int apply_image(reader &r) {
  const image_state &im = r.image;
  bool moved = im.turns || im.mirror_a || im.mirror_b || im.scale_a != 1 || im.scale_b != 1 || im.offset_a ||
               im.offset_b;
  if (!moved && !im.negative) return 0;
  int end = 0;
  GEN_TRY(dml__f_phys_count(r.lyr, &end));
  std::vector<dml_feat_struc> mine;
  struct release {
    std::vector<dml_feat_struc> &v;
    ~release() {
      for (auto &f : v) dml__f_free(&f, 1);
    }
  } guard{mine};
  mat_limits_struc box{MAT_LIMITS_EMPTY, 0, 0, 0};
  for (int k = r.first_record; k < end; k++) {
    int live = 0;
    GEN_TRY(dml__f_exists(r.lyr, k, &live));
    if (!live) continue;
    dml_feat_struc f{};
    GEN_TRY(dml__f_get_fn(r.lyr, k, &f, __FILE__, __LINE__));
    mine.push_back(f);
    dml_feat_struc &g = mine.back();
    if (moved && !image_feature(im, &g)) return r.fail("image transformation out of range");
    if (im.negative) {
      mat_limits_struc b{};
      GEN_TRY(dml__f_limits(&g, &b));
      GEN_TRY(mat__trans_expand_limits(&box, &b));
      g.flags.polarity = !g.flags.polarity;
    }
    if (!im.negative) GEN_TRY(dml__f_change(r.lyr, &g, 0, 0, 0));
  }
  if (!im.negative || mine.empty() || box.xmin == MAT_LIMITS_EMPTY) return 0;
  // Negative: the dark box first, then the features inverted above it, in
  // the records the features held (and one more).
  std::vector<mat_point_struc> pts = {{box.xmin, box.ymin}, {box.xmax, box.ymin}, {box.xmax, box.ymax},
                                      {box.xmin, box.ymax}, {box.xmin, box.ymin}};
  dml_feat_struc dark{};
  GEN_TRY(dml__f_create_lsurface(&dark, pts.data(), static_cast<int>(pts.size())));
  dark.ind = mine.front().ind;
  dark.text_ind = mine.front().text_ind;
  int s = dml__f_change(r.lyr, &dark, 0, 0, 0);
  dml__f_free(&dark, 1);
  GEN_TRY(s);
  GEN_TRY(dml__f_set_text_ind(r.lyr, dark.ind, dark.text_ind));
  for (size_t k = 0; k + 1 < mine.size(); k++) {
    dml_feat_struc g = mine[k];
    g.ind = mine[k + 1].ind;
    GEN_TRY(dml__f_change(r.lyr, &g, 0, 0, 0));
    GEN_TRY(dml__f_set_text_ind(r.lyr, g.ind, mine[k].text_ind));
  }
  GEN_TRY(rd::emit(r.lyr, mine.back(), mine.back().text_ind));
  r.features++;
  return 0;
}

// Parameter statements: the first row whose form matches (the whole
// statement, or its start) handles it. LN, TF, TA, TO, TD, AS, IN and other
// statements change no geometry.
enum form_match { WHOLE, START };
const struct {
  const char *form;
  form_match match;
  int (*handler)(reader &, const std::string &);
} kParameters[] = {
    {"FS", START, p_format},
    {"MOIN", WHOLE, p_inch},
    {"MOMM", WHOLE, p_mm},
    {"ADD", START, define_aperture},
    {"AM", START, p_macro},
    {"LPD", WHOLE, p_dark},
    {"LPC", WHOLE, p_clear},
    {"SR", START, p_step_repeat},
    {"IPNEG", WHOLE, p_image_polarity},
    {"IPPOS", WHOLE, p_image_polarity},
    {"OF", START, p_image_offset},
    {"SF", START, p_image_scale},
    {"MI", START, p_image_mirror},
    {"IR", START, p_image_rotation},
};

// One parameter statement of a %...% block; macro bodies arrive whole.
int parameter(reader &r, const std::string &s) {
  for (const auto &row : kParameters) {
    bool match = row.match == WHOLE ? s == row.form : s.compare(0, std::strlen(row.form), row.form) == 0;
    if (match) return row.handler(r, s);
  }
  return 0;
}

// ---- drawing -------------------------------------------------------------------

bool coordinate(reader &r, std::string_view w, int base, bool incremental_allowed, int *v) {
  if (tav__axy_num2db(w.data(), w.size(), &r.axy, v) != 0) return r.syntax("bad coordinate " + std::string(w));
  if (incremental_allowed && r.axy.coord == 1 && !rd::add32(base, *v, v)) return r.syntax("coordinate out of range");
  return true;
}

// Centre of an arc from start (xs, ys) to (xe, ye) with offsets i, j. In
// single-quadrant mode the offsets are unsigned: the signs are chosen so the
// centre lies equally far from both ends and the arc stays within 90 degrees.
bool arc_centre(const reader &r, int xe, int ye, int i, int j, int *xc, int *yc) {
  if (r.multi_quadrant) return rd::add32(r.x, i, xc) && rd::add32(r.y, j, yc);
  double best = -1;
  const int si[] = {1, -1, 1, -1}, sj[] = {1, 1, -1, -1};
  for (int k = 0; k < 4; k++) {
    double cx = r.x + si[k] * std::fabs(static_cast<double>(i)), cy = r.y + sj[k] * std::fabs(static_cast<double>(j));
    if (cx < INT32_MIN || cx > INT32_MAX || cy < INT32_MIN || cy > INT32_MAX) continue;
    double d = std::fabs(std::hypot(r.x - cx, r.y - cy) - std::hypot(xe - cx, ye - cy));
    double a0 = std::atan2(r.y - cy, r.x - cx), a1 = std::atan2(ye - cy, xe - cx);
    double sweep = r.interp == 3 ? a1 - a0 : a0 - a1;
    while (sweep < 0) sweep += 2 * std::acos(-1.0);
    if (sweep > std::acos(-1.0) / 2 + 1e-6) d += 1e12;
    if (best < 0 || d < best) {
      best = d;
      *xc = static_cast<int>(cx);
      *yc = static_cast<int>(cy);
    }
  }
  return best >= 0;
}

// An arc from the current point to (xe, ye) about (xc, yc) is one when its
// radius is above zero and both ends lie on it within the rounding of the
// file's own format: writers round the ends and the centre offsets each to
// the last digit, so the two radii may differ by a few of its units, and by
// a small part of a large radius computed in single precision. Otherwise it
// is drawn as the straight segment between its ends.
constexpr double kArcUnits = 4.0;         // last-digit units the radii may differ by
constexpr double kArcRelative = 5.0e-4;   // and this part of the radius

bool true_arc(reader &r, int xe, int ye, int xc, int yc) {
  double res = static_cast<double>(tav_axy_db_per_unit(r.axy.units));
  for (int k = 0; k < r.axy.nf[1]; k++) res /= 10;
  double r0 = std::hypot(static_cast<double>(r.x) - xc, static_cast<double>(r.y) - yc);
  double r1 = std::hypot(static_cast<double>(xe) - xc, static_cast<double>(ye) - yc);
  double tolerance = kArcUnits * std::max(res, 1.0) + kArcRelative * std::max(r0, r1);
  if (r0 > 0 && std::fabs(r0 - r1) <= tolerance) return true;
  r.warn_once("arcs of zero radius or with ends off their circle are drawn as straight segments");
  return false;
}

int close_contour(reader &r) {
  if (r.contour.empty()) return 0;
  std::vector<mat_shape_struc> edges;
  edges.swap(r.contour);
  if (edges.size() < 2) {
    r.warn_once("region contours of fewer than two edges are dropped");
    r.flagged = true;
    return 0;
  }
  mat_cont_struc *cont = nullptr;
  int s = mat__cont_from_shapes(edges.data(), static_cast<int>(edges.size()), &cont);
  // Contours that cross themselves or enclose nothing are illegal polygons:
  // dropped, and the entry's flag says so.
  if (s == MAT_ERR_GEOM || s == MAT_ERR_ARG || s == MAT_ERR_FAILED) {
    r.warn_once("regions without area or crossing themselves are dropped");
    r.flagged = true;
    return 0;
  }
  if (s) return gen__log_status_check(s, __FILE__, __LINE__);
  dml_feat_struc f{};
  f.flags.type = DML_F_TYPE_SURFACE;
  f.cont = cont;
  s = add_feature(r, f);
  mat__cont_free(cont);
  return s;
}

// One operation (D01 draw, D02 move, D03 flash) to (xe, ye), inside a
// region or with the selected aperture.
int operate(reader &r, int op, int xe, int ye, int i, int j) {
  if (r.region) {
    if (op == 2) {
      GEN_TRY(close_contour(r));
    } else if (op == 1) {
      mat_shape_struc e{};
      int xc = 0, yc = 0;
      if (r.interp != 1 && !arc_centre(r, xe, ye, i, j, &xc, &yc)) return r.fail("arc centre out of range");
      if (r.interp == 1 || !true_arc(r, xe, ye, xc, yc)) {
        e.type = MAT_SHAPE_SEG;
        e.seg = {r.x, r.y, xe, ye, 0, 0, 0, 0};
      } else {
        e.type = MAT_SHAPE_CURVE;
        e.seg = {r.x, r.y, xe, ye, 0, xc, yc, r.interp == 2 ? 1 : 0};
      }
      if (!(e.type == MAT_SHAPE_SEG && r.x == xe && r.y == ye)) r.contour.push_back(e);
    } else if (op == 3) {
      return r.fail("flash inside a region");
    }
    r.x = xe;
    r.y = ye;
    return 0;
  }
  if (op == 1 || op == 3) {
    if (r.dcode < 0) return r.fail("draw or flash without an aperture");
    dml_feat_struc f{};
    const aperture *a = nullptr;
    GEN_TRY(find_aperture(r, r.dcode, &a));
    // A draw with a D-code the file never defined draws nothing real: the
    // file is broken there (a flash keeps its undefined D-code).
    if (op == 1 && !a && r.defines_apertures)
      return r.fail("draw with the undefined aperture D" + std::to_string(r.dcode));
    if (op == 3) {
      f.flags.type = DML_F_TYPE_PAD;
      f.x = xe;
      f.y = ye;
    } else {
      int xc = 0, yc = 0;
      if (r.interp != 1 && !arc_centre(r, xe, ye, i, j, &xc, &yc)) return r.fail("arc centre out of range");
      bool arc = r.interp != 1 && true_arc(r, xe, ye, xc, yc);
      f.flags.type = arc ? DML_F_TYPE_ARC : DML_F_TYPE_LINE;
      f.xs = r.x;
      f.ys = r.y;
      f.xe = xe;
      f.ye = ye;
      if (arc) {
        f.flags.cw = r.interp == 2 ? 1 : 0;
        f.xc = xc;
        f.yc = yc;
      }
    }
    set_symbol(a, r.dcode, f);
    GEN_TRY(add_feature(r, f));
  }
  r.x = xe;
  r.y = ye;
  return 0;
}

// The words of one data block: the operation and the coordinate words, as
// views into the block's text.
struct block {
  int op = 0;
  bool has_x = false, has_y = false;
  std::string_view wx, wy, wi, wj;
};

int g_linear(reader &r) { r.interp = 1; return 0; }
int g_clockwise(reader &r) { r.interp = 2; return 0; }
int g_counter_clockwise(reader &r) { r.interp = 3; return 0; }
int g_region_begin(reader &r) {
  r.region = true;
  r.contour.clear();
  return 0;
}
int g_region_end(reader &r) {
  GEN_TRY(close_contour(r));
  r.region = false;
  return 0;
}
int g_inch(reader &r) { r.axy.units = 0; return 0; }
int g_mm(reader &r) { r.axy.units = 1; return 0; }
int g_single_quadrant(reader &r) { r.multi_quadrant = false; return 0; }
int g_multi_quadrant(reader &r) { r.multi_quadrant = true; return 0; }
int g_absolute(reader &r) { r.axy.coord = 0; return 0; }
int g_incremental(reader &r) { r.axy.coord = 1; return 0; }

// G codes that change the state; others (G54, G55 aperture prefixes of old
// files, ...) change nothing.
const struct {
  int code;
  int (*handler)(reader &);
} kGCodes[] = {
    {1, g_linear},          {2, g_clockwise},      {3, g_counter_clockwise}, {36, g_region_begin},
    {37, g_region_end},     {70, g_inch},          {71, g_mm},               {74, g_single_quadrant},
    {75, g_multi_quadrant}, {90, g_absolute},      {91, g_incremental},
};

int w_g(reader &r, block &, char c, std::string_view w) {
  int g = 0;
  if (!rd::parse_int(w.data(), w.size(), &g)) return r.fail(std::string("unknown word ") + c + std::string(w));
  for (const auto &row : kGCodes)
    if (row.code == g) return row.handler(r);
  return 0;
}

// D01 to D03 operate; D10 and up select an aperture.
int w_d(reader &r, block &b, char, std::string_view w) {
  int d = 0;
  if (!rd::parse_int(w.data(), w.size(), &d) || d == 0 || (d > 3 && d < 10) || d < 0)
    return r.fail("bad D-code D" + std::string(w));
  if (d <= 3) b.op = d;
  else r.dcode = d;
  return 0;
}

int w_x(reader &, block &b, char, std::string_view w) {
  b.has_x = true;
  b.wx = w;
  return 0;
}
int w_y(reader &, block &b, char, std::string_view w) {
  b.has_y = true;
  b.wy = w;
  return 0;
}
int w_i(reader &, block &b, char, std::string_view w) { b.wi = w; return 0; }
int w_j(reader &, block &b, char, std::string_view w) { b.wj = w; return 0; }
// M00, M01, M02 (program stop and end) and N (sequence numbers).
int w_ignored(reader &, block &, char, std::string_view) { return 0; }

// Words of a data block by letter.
const struct {
  char letter;
  int (*handler)(reader &, block &, char, std::string_view);
} kWords[] = {
    {'G', w_g}, {'D', w_d}, {'M', w_ignored}, {'X', w_x}, {'Y', w_y}, {'I', w_i}, {'J', w_j}, {'N', w_ignored},
};

// One data block (the text before a '*').
int data_block(reader &r, const std::string &s) {
  if (s.empty()) return 0;
  if (s.compare(0, 3, "G04") == 0 || s.compare(0, 3, "G4 ") == 0) return 0;
  block b;
  for (size_t k = 0; k < s.size() && !r.failed();) {
    char c = s[k++];
    if (c == ' ' || c == '\t') continue;
    size_t e = k;
    while (e < s.size() && (std::isdigit(static_cast<unsigned char>(s[e])) || s[e] == '.' || s[e] == '-' || s[e] == '+')) e++;
    std::string_view w(s.data() + k, e - k);
    k = e;
    if (w.empty()) return r.fail(std::string("word without a number in ") + s);
    int (*handler)(reader &, block &, char, std::string_view) = nullptr;
    for (const auto &row : kWords)
      if (row.letter == c) {
        handler = row.handler;
        break;
      }
    if (!handler) return r.fail(std::string("unknown word ") + c + std::string(w));
    GEN_TRY(handler(r, b, c, w));
  }
  if (r.failed()) return 0;
  if (b.op == 0 && (b.has_x || b.has_y)) b.op = r.last_op ? r.last_op : 1;   // modal operation of old files
  if (b.op == 0) return 0;
  r.last_op = b.op;
  int xe = r.x, ye = r.y, i = 0, j = 0;
  if (b.has_x && !coordinate(r, b.wx, r.x, true, &xe)) return 0;
  if (b.has_y && !coordinate(r, b.wy, r.y, true, &ye)) return 0;
  if (!b.wi.empty() && !coordinate(r, b.wi, 0, false, &i)) return 0;
  if (!b.wj.empty() && !coordinate(r, b.wj, 0, false, &j)) return 0;
  return operate(r, b.op, xe, ye, i, j);
}

} // namespace

namespace {

// Reads the file of entry e into its target layer; whl is the aperture
// wheel for D-codes that the file does not define (-1 none).
int read_gerber(int jobid, tav_inp_struc *e, int whl, int *break_p) {
  reader r;
  if (int st = r.open(jobid, e)) return st;
  GEN_TRY(dml__f_phys_count(r.lyr, &r.first_record));
  r.whl = whl;
  r.defines_apertures = e->user.format == TAV_FORMAT_GERBER_274X;
  r.axy = e->lib.axy;   // used until the file states its own format
  const std::string &text = r.text;

  int stop = 0;
  rd::progress bar("Gerber", text.size(), kProgressChunk, &stop);
  std::string st;
  bool in_param = false;
  long st_line = 1;
  int s = 0;
  // Runs a statement with the line it started on as the source line.
  auto run = [&](int (*handler)(reader &, const std::string &)) {
    long here = r.line;
    r.line = st_line;
    s = handler(r, st);
    r.line = here;
    st.clear();
  };
  size_t first = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;   // a UTF-8 byte-order mark is no statement
  for (size_t k = first; k < text.size() && !r.failed(); k++) {
    if (bar.at(k, e->lib.path)) {
      *break_p = 1;
      return 0;
    }
    char c = text[k];
    if (c == '\n') {
      r.line++;
      continue;
    }
    if (c == '\r' || ((c == ' ' || c == '\t') && st.empty())) continue;
    if (st.empty()) st_line = r.line;
    if (c == '%' && !in_param && !st.empty()) {
      st += c;   // inside a data block, as in a comment
      continue;
    }
    if (c == '%') {
      if (in_param && !st.empty()) run(parameter);
      in_param = !in_param;
      if (s) return s;
      continue;
    }
    if (c == '*') {
      // A macro body runs to the closing '%': keep it in one statement.
      if (in_param && st.compare(0, 2, "AM") == 0) {
        st += c;
        continue;
      }
      run(in_param ? parameter : data_block);
      if (s) return gen__log_status_check(s, __FILE__, __LINE__);
      continue;
    }
    // The run of ordinary characters from here in one append; a run ends
    // before a chunk boundary, so that the progress sees every boundary
    // as it would one character at a time.
    size_t e = k + 1, stop_at = std::min(text.size(), (k / kProgressChunk + 1) * kProgressChunk);
    while (e < stop_at && text[e] != '\n' && text[e] != '\r' && text[e] != '%' && text[e] != '*') e++;
    st.append(text, k, e - k);
    k = e - 1;
  }
  if (!r.failed()) {
    if (in_param) r.syntax("parameter block without its closing '%'");
    else if (st.find_first_not_of(" \t\r\n") != std::string::npos) r.syntax("statement without its closing '*'");
  }
  if (!r.failed()) {
    GEN_TRY(close_contour(r));
    GEN_TRY(end_step_repeat(r));
  }
  if (!r.failed()) GEN_TRY(apply_image(r));
  if (int st = r.finish()) return st;
  if (r.flagged) e->udcode_flag = 1;
  return 0;
}

bool is_274x(int format) { return format == TAV_FORMAT_GERBER_274X; }

} // namespace

extern "C" {

int tav__i274x_translate(int jobid, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p) try {
  if (int s = rd::check_entry(inp, num_inp, entry_num, break_p, is_274x, RD_ERR_INTERNAL, __FILE__, __LINE__)) return s;
  return read_gerber(jobid, &inp[entry_num], -1, break_p);
} GEN_CATCH(RD_ERR_INTERNAL, RD_ERR_INTERNAL)

// RS-274D (and its Pentax and Mutoh dialects): the D-codes' shapes come
// from the entry's aperture wheel; without one they stay undefined.
int tav__igbr_translate(int jobid, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p) try {
  if (int s = rd::check_entry(inp, num_inp, entry_num, break_p, tav_format_needs_wheel, RD_ERR_INTERNAL, __FILE__,
                              __LINE__))
    return s;
  tav_inp_struc *e = &inp[entry_num];
  int whl = dml_id_ok(e->whlid, DML_ENT_TYPE_WHL) ? e->whlid : -1;
  return read_gerber(jobid, e, whl, break_p);
} GEN_CATCH(RD_ERR_INTERNAL, RD_ERR_INTERNAL)

} // extern "C"
