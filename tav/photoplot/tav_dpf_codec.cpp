// The DPF language tables and the number and unit rules, as the reader and
// the writer share them: commands, delimiters, units, modifiers, patterns,
// shape keywords and the default modifier block. No parsing of commands here.
#include <cmath>
#include <cstring>

#include "photoplot/tav_dpf.h"
#include "photoplot/tav_idpf.h"
#include "readers/rd_frame.h"
#include "tav_units.h"

const idpf_command_struc idpf_commands[DPF_NUM_COMMANDS] = {
    {'F', DPF_CMD_FLASH},  {'M', DPF_CMD_MOVE},    {'D', DPF_CMD_DRAW},  {'A', DPF_CMD_APERTURE},
    {'U', DPF_CMD_UNITS},  {'X', DPF_CMD_X},       {'Y', DPF_CMD_Y},     {';', DPF_CMD_COMMENT},
    {'P', DPF_CMD_P},      {'C', DPF_CMD_ARC},     {'N', DPF_CMD_N},     {'V', DPF_CMD_VTEXT},
    {'=', DPF_CMD_DEFINE}, {0x1a, DPF_CMD_CTRL_Z}, {' ', DPF_CMD_BLANK}};

idpf_delim_set idpf_make_delims(const char *chars) {
  idpf_delim_set d{};
  for (const unsigned char *c = reinterpret_cast<const unsigned char *>(chars); *c; c++)
    if (*c < '0' || *c > '9') d.in[*c] = true;
  return d;
}

namespace {
idpf_delim_set parameter_delims() {
  char chars[DPF_NUM_COMMANDS + 3];
  size_t n = 0;
  chars[n++] = ',';
  chars[n++] = '(';
  for (const idpf_command_struc &row : idpf_commands)
    if (row.id != DPF_CMD_BLANK) chars[n++] = row.c;
  chars[n] = '\0';
  return idpf_make_delims(chars);
}
} // namespace

const idpf_delim_set idpf_delims = parameter_delims();

const idpf_unit_struc idpf_unit_table[3] = {{"MIL", DPF_UNITS_MIL}, {"MM", DPF_UNITS_MM}, {"INCH", DPF_UNITS_INCH}};

int idpf_units = DPF_UNITS_MIL;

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
  if (!at && !seen && stop) status = IDPF_ERR_TEXT;
  return status;
}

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

const idpf_pattern_struc idpf_patterns[IDPF_NUM_PATTERNS] = {
    {DPF_PAT_VH, "VH"},   {DPF_PAT_HV, "HV"},   {DPF_PAT_V, "V"},     {DPF_PAT_H, "H"},   {DPF_PAT_LR, "LR"},
    {DPF_PAT_L, "L"},     {DPF_PAT_R, "R"},     {DPF_PAT_C45, "C45"}, {DPF_PAT_C90, "C90"}, {DPF_PAT_C90, "C"},
    {DPF_PAT_B45, "B45"}, {DPF_PAT_B90, "B90"}, {DPF_PAT_B90, "B"}};

const idpf_trans_struc idpf_default_trans = {0, 1.0, 0.0, 0, 1.0, DPF_PAT_NONE, 10 * TAV_DB_PER_MIL, 5 * TAV_DB_PER_MIL, 0};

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
