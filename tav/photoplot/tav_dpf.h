// The DPF command language that the reader and the writer share: statuses,
// the command, unit, modifier, pattern and shape tables, the delimiter set,
// numbers and units, the modifier block, and the forms the writer emits. The
// reader's parser state is in tav_idpf.h; the writer itself is tav_dpf.cpp.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct tav_inp_struc;

// Status codes of module tav_idpf.
enum {
  IDPF_ERR_INTERNAL = 267001,   // failed internal check: bad arguments, a token too long, a bad modifier
  IDPF_ERR_FILE = 267002,       // the path is no regular file or does not open
  IDPF_ERR_MEMORY = 267003,     // a buffer, a parser state or the D-code table cannot be allocated
  IDPF_ERR_TEXT = 267004,       // the text breaks the language: command, number, D-code, nesting
  IDPF_ERR_SHAPE = 267006       // a shape form the reader does not build (the RS donut)
};

// ---- commands -----------------------------------------------------------------
enum dpf_command_id {
  DPF_CMD_FLASH = 0,
  DPF_CMD_MOVE = 1,
  DPF_CMD_DRAW = 2,
  DPF_CMD_APERTURE = 3,
  DPF_CMD_UNITS = 4,
  DPF_CMD_X = 5,
  DPF_CMD_Y = 6,
  DPF_CMD_COMMENT = 7,
  DPF_CMD_P = 8,
  DPF_CMD_ARC = 9,
  DPF_CMD_N = 10,
  DPF_CMD_VTEXT = 11,
  DPF_CMD_DEFINE = 12,
  DPF_CMD_BLANK = 13,
  DPF_CMD_CTRL_Z = 14,
  DPF_NUM_COMMANDS = 15
};
struct idpf_command_struc {
  char c;    // the command character
  int id;    // dpf_command_id
};
// The rows in search order; the first fourteen characters (all but the
// blank) and '(' and ',' are the delimiters of parameter tokens.
extern const idpf_command_struc idpf_commands[DPF_NUM_COMMANDS];

// A delimiter set: in[c] for each byte c that ends a token. Digits are never
// delimiters, whatever the set was built from.
struct idpf_delim_set {
  bool in[256];
};
// The set of chars (NUL-terminated) without its digits.
idpf_delim_set idpf_make_delims(const char *chars);
// The parameter delimiters: ',', '(' and the first fourteen command characters.
extern const idpf_delim_set idpf_delims;

// ---- numbers and units ------------------------------------------------------------
enum dpf_units { DPF_UNITS_INCH = 0, DPF_UNITS_MM = 1, DPF_UNITS_MIL = 2 };
struct idpf_unit_struc {
  const char *keyword;   // as it follows "U=", compared case-sensitively in table order
  int code;              // dpf_units
};
extern const idpf_unit_struc idpf_unit_table[3];
// The unit of the text being read: mils when the library is loaded, then the
// last unit any file set (a new file does not reset it).
extern int idpf_units;

// The number of the len bytes at text: leading blanks, digits with at most
// one '.' and one sign anywhere among them ("12-" is -12), no exponent;
// white space after the digits ends it. *value gets sign times the digits
// read so far, also when the number is invalid. IDPF_ERR_TEXT for any other
// character, a second sign or a second '.' (*stop, when given, is then that
// character); when the text ends *stop is set to null and an empty text is
// IDPF_ERR_TEXT only when a stop was asked for (else its value is 0).
int idpf_parse_number(const char *text, size_t len, double *value, const char **stop);
// value in idpf_units into database units, computed in floating point in the
// unit table's order and rounded half away from zero; any other unit code
// gives 0. IDPF_ERR_TEXT when the result does not fit 32 bits (*db untouched).
int idpf_to_db_units(double value, int *db);

// ---- aperture modifiers and fill patterns -----------------------------------------------
enum dpf_modifier_id {
  DPF_MOD_PATTERN = 0,
  DPF_MOD_REVERSE = 1,
  DPF_MOD_SCALE = 2,
  DPF_MOD_ROTATION = 3,
  DPF_MOD_MIRROR = 4,
  DPF_MOD_STROKE = 5,
  DPF_MOD_NAME = 6,
  DPF_MOD_ATTR = 7,
  DPF_NUM_MODIFIERS = 8
};
struct idpf_modifier_struc {
  const char *abbr;   // compared case-insensitively over its length
  const char *name;   // consumed as far as the text spells it
  int id;             // dpf_modifier_id
};
// Indexed by dpf_modifier_id; idpf_modifier_order gives the order of search.
extern const idpf_modifier_struc idpf_modifiers[DPF_NUM_MODIFIERS];
extern const int idpf_modifier_order[DPF_NUM_MODIFIERS];

enum dpf_pattern_id {
  DPF_PAT_NONE = 0,
  DPF_PAT_VH = 1,
  DPF_PAT_HV = 2,
  DPF_PAT_V = 3,
  DPF_PAT_H = 4,
  DPF_PAT_LR = 5,
  DPF_PAT_L = 6,
  DPF_PAT_R = 7,
  DPF_PAT_C45 = 8,
  DPF_PAT_C90 = 9,
  DPF_PAT_B45 = 10,
  DPF_PAT_B90 = 11
};
struct idpf_pattern_struc {
  int id;             // dpf_pattern_id
  const char *name;   // compared case-sensitively in table order
};
#define IDPF_NUM_PATTERNS 13
extern const idpf_pattern_struc idpf_patterns[IDPF_NUM_PATTERNS];

// The modifier block: the transform of a parser state and the modifiers of
// one aperture definition.
struct idpf_trans_struc {
  unsigned char reverse;   // the aperture's features are negative
  double scale;
  double angle;            // degrees, a whole number
  unsigned char mirror;    // mirror in x
  double stroke;           // as written
  int pattern;             // dpf_pattern_id
  int pattern_pitch;       // database units
  int pattern_width;       // database units
  int spare;
};
// reverse 0, scale 1, angle 0, mirror 0, stroke 1, no pattern, pitch 10 mil,
// width 5 mil.
extern const idpf_trans_struc idpf_default_trans;

// ---- aperture shapes ------------------------------------------------------------------
enum dpf_shape_id {
  DPF_SHAPE_BOX = 0,
  DPF_SHAPE_BLOCK = 1,
  DPF_SHAPE_COMPLEX = 2,
  DPF_SHAPE_CONTOUR = 3,
  DPF_SHAPE_THERMAL = 4,
  DPF_SHAPE_TEXT = 5,
  DPF_SHAPE_DONUT = 6,
  DPF_SHAPE_OCTAGON = 7,
  DPF_SHAPE_RECTANGLE = 8,
  DPF_SHAPE_SQUARE = 9,
  DPF_SHAPE_CIRCLE = 10,
  DPF_NUM_SHAPES = 11
};
// A handler reads its parameters from [ptr, end) and sets *next (when next
// is given) to where it stopped; it returns a status.
typedef int (*idpf_handler_fn)(const char *ptr, const char *end, const char **next);
struct idpf_shape_struc {
  int abbr_len;
  const char *abbr;     // compared case-insensitively over abbr_len, rows in order
  const char *name;
  int id;               // dpf_shape_id
  idpf_handler_fn handler;   // reads the shape's parameters and records the aperture
};
// The rows in search order. A row without its handler makes a definition of
// that shape answer "not available in this build".
extern idpf_shape_struc idpf_shapes[DPF_NUM_SHAPES];

// ---- the writer's forms -----------------------------------------------------------------
// Status codes of module tav_dpf (the writer).
enum {
  DPF_ERR_INTERNAL = 67501,   // failed internal check: record, layer, path, file, feature, aperture mode
  DPF_ERR_EMPTY = 67509,      // the record lists no layer
  DPF_ERR_STOP = 67510        // stopped by the user
};
// The writer's units: inches (five decimals) or millimetres (four).
enum { DPF_OUT_INCH = 0, DPF_OUT_MM = 1 };

// A coordinate or size v in database units: v / 10,160,000 inches with five
// decimals, or (unit DPF_OUT_MM) v / 400,000 millimetres with four; rounded
// half away from zero, no sign on a value that rounds to zero.
void dpf_put_number(std::string &out, long long v, int unit);
// "U=INCH " or "U=MM ", then "X%d,%dY%d,%d\n" with the box in whole output
// units (rounded half away from zero).
void dpf_put_header(std::string &out, int unit, int xmin, int xmax, int ymin, int ymax);
// A flash, move or draw: cmd ('F', 'M', 'D') and "x,y".
void dpf_put_point(std::string &out, char cmd, int x, int y, int unit);
// An arc to (xe, ye) around (xc, yc): "C%s,%s,%s,%s," and "CW " or "CCW ".
void dpf_put_arc(std::string &out, int xe, int ye, int xc, int yc, int cw, int unit);
// The modifiers in the reader's order: ",RE" when negative, ",M=X" when
// mirrored, ",R=%d" when angle (degrees) is not 0.
void dpf_put_modifiers(std::string &out, int negative, int mirror, int angle);
// A round ('C', kind 0) or square ('S', kind 1) aperture: prefix, "A%d=C,"
// or "A%d=S," with the size, ",RE" when negative, and the prefix again.
void dpf_put_round_square(std::string &out, const char *prefix, int number, int kind, int size, int negative,
                          int unit);
// Library apertures, each "\nA%d=<form>,..." with the modifiers and " \n":
// R (width, height), BO (width, height, "R=" corner radius), D (outer, inner).
void dpf_put_rectangle(std::string &out, int number, int w, int h, int negative, int mirror, int angle, int unit);
void dpf_put_rounded_box(std::string &out, int number, int w, int h, int r, int negative, int mirror, int angle,
                         int unit);
void dpf_put_donut(std::string &out, int number, int outer, int inner, int negative, int mirror, int angle,
                   int unit);
// Bodies: "\nA%d=B,(" (block) or "\nA%d=COM,(" (complex) opens one.
void dpf_put_body_open(std::string &out, int number, bool complex);
// Selects a defined aperture between line ends: "\nA%d\n".
void dpf_put_select(std::string &out, int number);
// A placement's aperture: "A%d\n" for plain block b, else
// "A%d=BLOCK,A%d" (number referring to block b) with ",M=X" and ",R=%d".
void dpf_put_block_ref(std::string &out, int number, int block, int mirror, int angle);

struct tav_out_params_struc;
extern "C" {
// Writes each layer of out's step as a DPF command file
// <dir_path>/<prefix><layer><suffix>. 0; DPF_ERR_INTERNAL, DPF_ERR_EMPTY,
// DPF_ERR_STOP, or a failing host call's status. Sets out->flatten when a
// layer entry is scaled or moved.
int tav__dpf_write(tav_out_params_struc *out);
}
