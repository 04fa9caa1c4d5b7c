// The DPF language tables and the number and unit rules, as the reader and
// the writer share them: commands, delimiters, units, modifiers, patterns,
// shape keywords, the default modifier block, and the forms the writer emits
// (numbers, header, commands, apertures). No parsing of commands here.
#include <cmath>
#include <cstring>

#include "gen/gen.h"
#include "photoplot/tav_dpf.h"
#include "photoplot/tav_idpf.h"
#include "readers/rd_frame.h"
#include "tav_units.h"

// Holds the tables by which DPF commands, units, modifiers, patterns and shapes are recognised,
// together with the number rules of both directions. On the way in, idpf_parse_number turns text
// into a double and idpf_to_db_units scales it by the shared idpf_units, so the unit must be set
// before a value is converted. On the way out, the dpf_put_ functions append to the caller's
// string, building the larger forms from put_int and dpf_put_number and keeping no state between
// calls. Row order matters wherever one keyword begins with another.
const idpf_command_struc idpf_commands[DPF_NUM_COMMANDS] = {
    {'F', DPF_CMD_FLASH},  {'M', DPF_CMD_MOVE},    {'D', DPF_CMD_DRAW},  {'A', DPF_CMD_APERTURE},
    {'U', DPF_CMD_UNITS},  {'X', DPF_CMD_X},       {'Y', DPF_CMD_Y},     {';', DPF_CMD_COMMENT},
    {'P', DPF_CMD_P},      {'C', DPF_CMD_ARC},     {'N', DPF_CMD_N},     {'V', DPF_CMD_VTEXT},
    {'=', DPF_CMD_DEFINE}, {0x1a, DPF_CMD_CTRL_Z}, {' ', DPF_CMD_BLANK}};

idpf_delim_set idpf_make_delims(const char *chars) {
  idpf_delim_set d{};
  // The bytes are read as unsigned so that a character above 127 indexes the upper half of the
  // table and not a negative place.
  for (const unsigned char *c = reinterpret_cast<const unsigned char *>(chars); *c; c++)
    if (*c < '0' || *c > '9') d.in[*c] = true;
  return d;
}

namespace {
idpf_delim_set parameter_delims() {
  // Room for all command characters, ',' , '(' and the NUL; the blank is left out below, so one
  // byte stays spare.
  char chars[DPF_NUM_COMMANDS + 3];
  size_t n = 0;
  chars[n++] = ',';
  chars[n++] = '(';
  // The blank is found by its id, not its position: the last two rows stand in the opposite order
  // to their ids, so a row number is not a command id.
  for (const idpf_command_struc &row : idpf_commands)
    if (row.id != DPF_CMD_BLANK) chars[n++] = row.c;
  chars[n] = '\0';
  return idpf_make_delims(chars);
}
} // namespace

// Computed at start-up from idpf_commands, which holds plain constants and stands earlier in this
// source.
const idpf_delim_set idpf_delims = parameter_delims();

const idpf_unit_struc idpf_unit_table[3] = {{"MIL", DPF_UNITS_MIL}, {"MM", DPF_UNITS_MM}, {"INCH", DPF_UNITS_INCH}};

int idpf_units = DPF_UNITS_MIL;

// Collects the digits as one whole number and counts the decimals in scale, dividing once at the
// end. "-12.50" gives digits 1250 and scale 100, hence -12.5. The sign is only remembered, which
// is why it may stand before, between or after the digits.
int idpf_parse_number(const char *text, size_t len, double *value, const char **stop) {
  const char *p = text, *end = text + len;
  while (p < end && *p == ' ') p++;
  double digits = 0.0, scale = 1.0;
  bool sign = false, negative = false, point = false, seen = false;
  int status = 0;
  const char *at = nullptr;
  for (; p < end; p++) {
    char c = *p;
    if (c >= '0' && c <= '9') {
      digits = digits * 10.0 + (c - '0');
      if (point) scale *= 10.0;
      seen = true;
    } else if ((c == '+' || c == '-') && !sign) {
      sign = seen = true;
      negative = c == '-';
    } else if (c == '.' && !point) {
      point = seen = true;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      at = p;
      break;
    } else {
      at = p;
      status = IDPF_ERR_TEXT;
      break;
    }
  }
  if (value) *value = (negative ? -digits : digits) / scale;
  if (stop) *stop = at;
  // Reached with at still null only when the text ran out; blanks alone leave seen false, and a
  // caller who asked for the stop then learns that there was no number.
  if (!at && !seen && stop) status = IDPF_ERR_TEXT;
  return status;
}

// Relies on the current idpf_units, so the same value converts differently after a unit change.
// The order of the factors is part of the result, since regrouping them could shift the last bit
// and with it a rounding.
int idpf_to_db_units(double value, int *db) {
  double v = 0.0;
  switch (idpf_units) {
    case DPF_UNITS_INCH: v = value * 1000.0 * TAV_DB_PER_MIL; break;
    case DPF_UNITS_MM: v = value / TAV_MM_PER_INCH * 1000.0 * TAV_DB_PER_MIL; break;
    case DPF_UNITS_MIL: v = value * TAV_DB_PER_MIL; break;
    default: v = 0.0; break;
  }
  return rd::round32(v, db) ? 0 : IDPF_ERR_TEXT;
}

const idpf_modifier_struc idpf_modifiers[DPF_NUM_MODIFIERS] = {
    {"P", "PATTERN", DPF_MOD_PATTERN}, {"RE", "REVERSE", DPF_MOD_REVERSE}, {"S", "SCALE", DPF_MOD_SCALE},
    {"R", "ROTATION", DPF_MOD_ROTATION}, {"M", "MIRROR", DPF_MOD_MIRROR},  {"ST", "STROKE", DPF_MOD_STROKE},
    {"N", "NAME", DPF_MOD_NAME},       {"AT", "ATTR", DPF_MOD_ATTR}};

// Longer abbreviations before the shorter ones they begin with.
const int idpf_modifier_order[DPF_NUM_MODIFIERS] = {DPF_MOD_PATTERN,  DPF_MOD_REVERSE, DPF_MOD_STROKE,
                                                    DPF_MOD_SCALE,    DPF_MOD_ROTATION, DPF_MOD_MIRROR,
                                                    DPF_MOD_NAME,     DPF_MOD_ATTR};

// Two-letter names stand before the single letters they begin with, and "C45" and "C90" before the
// bare "C", which means C90; "B" works the same way. Moving a short name up would let it hide the
// longer ones.
const idpf_pattern_struc idpf_patterns[IDPF_NUM_PATTERNS] = {
    {DPF_PAT_VH, "VH"},   {DPF_PAT_HV, "HV"},   {DPF_PAT_V, "V"},     {DPF_PAT_H, "H"},   {DPF_PAT_LR, "LR"},
    {DPF_PAT_L, "L"},     {DPF_PAT_R, "R"},     {DPF_PAT_C45, "C45"}, {DPF_PAT_C90, "C90"}, {DPF_PAT_C90, "C"},
    {DPF_PAT_B45, "B45"}, {DPF_PAT_B90, "B90"}, {DPF_PAT_B90, "B"}};

const idpf_trans_struc idpf_default_trans = {0, 1.0, 0.0, 0, 1.0, DPF_PAT_NONE, 10 * TAV_DB_PER_MIL, 5 * TAV_DB_PER_MIL, 0};

// "BO" must come before "B", "COM" before "CO", both before "C", and "THE" before "T", because a
// row matches on its abbreviation's length alone: with "C" first, a contour would be taken for a
// circle.
idpf_shape_struc idpf_shapes[DPF_NUM_SHAPES] = {
    {2, "BO", "BOX", DPF_SHAPE_BOX, idpf_shape_box},
    {1, "B", "BLOCK", DPF_SHAPE_BLOCK, idpf_shape_block},
    {3, "COM", "COMPLEX", DPF_SHAPE_COMPLEX, idpf_shape_complex},
    {2, "CO", "CONTOUR", DPF_SHAPE_CONTOUR, idpf_shape_contour},
    {3, "THE", "THERMAL", DPF_SHAPE_THERMAL, idpf_shape_thermal},
    {1, "T", "TEXT", DPF_SHAPE_TEXT, idpf_shape_text},
    {1, "D", "DONUT", DPF_SHAPE_DONUT, idpf_shape_donut},
    {3, "OCT", "OCTAGON", DPF_SHAPE_OCTAGON, idpf_shape_octagon},
    {1, "R", "RECTANGLE", DPF_SHAPE_RECTANGLE, idpf_shape_rectangle},
    {1, "S", "SQUARE", DPF_SHAPE_SQUARE, idpf_shape_square},
    {1, "C", "CIRCLE", DPF_SHAPE_CIRCLE, idpf_shape_circle}};

// ---- the writer's forms -----------------------------------------------------------------
namespace {
// Decimals of the inch and the millimetre numbers; the last decimal is
// 101.6 and 40 database units (dpf_put_number).
const int dpf_decimals[2] = {5, 4};

// Digits of m before end, written backwards; returns the first.
char *put_digits(char *end, unsigned long long m) {
  // The test comes after the first digit, so 0 still yields one character.
  do {
    *--end = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m);
  return end;
}

void put_int(std::string &out, long long v) {
  char buf[24];
  // Negating in unsigned arithmetic also covers the smallest long long; 20 digits and a sign fit
  // the 24 bytes.
  char *p = put_digits(buf + sizeof buf, v < 0 ? 0ULL - (unsigned long long)v : (unsigned long long)v);
  if (v < 0) *--p = '-';
  out.append(p, static_cast<size_t>(buf + sizeof buf - p));
}

// Whole output units of v, rounded half away from zero.
long long whole_units(long long v, int unit) {
  long long per = unit == DPF_OUT_MM ? 400000 : 10160000;
  long long m = v < 0 ? -v : v;
  // Adding half a unit before the division rounds to nearest: 5,080,000 in inches gives 20,320,000
  // / 20,320,000 = 1, while 5,079,999 gives 0.
  long long q = (2 * m + per) / (2 * per);
  return v < 0 ? -q : q;
}

void put_symbol_tail(std::string &out, int negative, int mirror, int angle) {
  dpf_put_modifiers(out, negative, mirror, angle);
  out += " \n";
}
} // namespace

void dpf_put_number(std::string &out, long long v, int unit) {
  const int decimals = dpf_decimals[unit == DPF_OUT_MM ? 1 : 0];
  // The magnitude is rounded first and the sign put back later, so both signs round alike. For
  // 25,400 in inches q is (508,000 + 1,016) / 2,032 = 250, which is 0.00250; in millimetres 20
  // gives 80 / 80 = 1 and 19 gives 0.
  unsigned long long m = v < 0 ? 0ULL - (unsigned long long)v : (unsigned long long)v;
  // m * den / num rounded half away from zero, in integers (constant
  // divisors, which the compiler turns into multiplications).
  unsigned long long q = unit == DPF_OUT_MM ? (2 * m * 1 + 40) / (2 * 40) : (2 * m * 10 + 1016) / (2 * 1016);
  char buf[48];
  char *p = buf;
  if (v < 0 && q) *p++ = '-';
  p = gen__str_put_fixed(p, q, decimals);
  out.append(buf, static_cast<size_t>(p - buf));
}

void dpf_put_header(std::string &out, int unit, int xmin, int xmax, int ymin, int ymax) {
  out += unit == DPF_OUT_MM ? "U=MM " : "U=INCH ";
  out += 'X';
  put_int(out, whole_units(xmin, unit));
  out += ',';
  put_int(out, whole_units(xmax, unit));
  out += 'Y';
  put_int(out, whole_units(ymin, unit));
  out += ',';
  put_int(out, whole_units(ymax, unit));
  out += '\n';
}

// Adds no separator after y, which lets dpf_put_arc go on with the centre on the same command.
void dpf_put_point(std::string &out, char cmd, int x, int y, int unit) {
  out += cmd;
  dpf_put_number(out, x, unit);
  out += ',';
  dpf_put_number(out, y, unit);
}

void dpf_put_arc(std::string &out, int xe, int ye, int xc, int yc, int cw, int unit) {
  dpf_put_point(out, 'C', xe, ye, unit);
  out += ',';
  dpf_put_number(out, xc, unit);
  out += ',';
  dpf_put_number(out, yc, unit);
  out += cw ? ",CW " : ",CCW ";
}

void dpf_put_modifiers(std::string &out, int negative, int mirror, int angle) {
  if (negative) out += ",RE";
  if (mirror) out += ",M=X";
  if (angle) {
    out += ",R=";
    put_int(out, angle);
  }
}

void dpf_put_round_square(std::string &out, const char *prefix, int number, int kind, int size, int negative,
                          int unit) {
  out += prefix;
  out += 'A';
  put_int(out, number);
  out += kind == 1 ? "=S," : "=C,";
  dpf_put_number(out, size, unit);
  if (negative) out += ",RE";
  out += prefix;
}

namespace {
// "\nA%d=<form>,a,b" of the library apertures.
void put_library_head(std::string &out, int number, const char *form, int a, int b, int unit) {
  out += "\nA";
  put_int(out, number);
  out += form;
  dpf_put_number(out, a, unit);
  out += ',';
  dpf_put_number(out, b, unit);
}
} // namespace

void dpf_put_rectangle(std::string &out, int number, int w, int h, int negative, int mirror, int angle, int unit) {
  put_library_head(out, number, "=R,", w, h, unit);
  put_symbol_tail(out, negative, mirror, angle);
}

void dpf_put_rounded_box(std::string &out, int number, int w, int h, int r, int negative, int mirror, int angle,
                         int unit) {
  put_library_head(out, number, "=BO,", w, h, unit);
  // This "R=" is the corner radius, while the rotation that put_symbol_tail may add is spelled the
  // same; the radius therefore has to be written first.
  out += ",R=";
  dpf_put_number(out, r, unit);
  put_symbol_tail(out, negative, mirror, angle);
}

void dpf_put_donut(std::string &out, int number, int outer, int inner, int negative, int mirror, int angle,
                   int unit) {
  put_library_head(out, number, "=D,", outer, inner, unit);
  put_symbol_tail(out, negative, mirror, angle);
}

void dpf_put_body_open(std::string &out, int number, bool complex) {
  out += "\nA";
  put_int(out, number);
  out += complex ? "=COM,(" : "=B,(";
}

void dpf_put_select(std::string &out, int number) {
  out += "\nA";
  put_int(out, number);
  out += '\n';
}

// With neither mirror nor angle the block is named directly and number goes unused. Otherwise
// number 57, block 12 and angle 90 give "A57=BLOCK,A12,R=90". Polarity is passed as 0, so no ",RE"
// appears here.
void dpf_put_block_ref(std::string &out, int number, int block, int mirror, int angle) {
  out += 'A';
  if (!mirror && !angle) {
    put_int(out, block);
    out += '\n';
    return;
  }
  put_int(out, number);
  out += "=BLOCK,A";
  put_int(out, block);
  dpf_put_modifiers(out, 0, mirror, angle);
  out += '\n';
}
