// The AutoPlot Gerber reader's shared state and the operations its files
// call on one another: identification and chains (tav_iatp.cpp), the
// format tables (tav_iatp_format.cpp), statements (tav_iatp_stmt.cpp),
// surfaces (tav_iatp_poly.cpp), apertures and subfigures (tav_iatp_aper.cpp).
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "axy/axy.h"
#include "dml/dml.h"
#include "tav_inp.h"

// Status codes of the module (263).
enum {
  IATP_ERR_INTERNAL = 263001,   // failed internal check, unreadable file, illegal arc
  IATP_ERR_FILE = 263002,       // not a regular file, cannot be opened
  IATP_ERR_MEMORY = 263003,     // out of memory
  IATP_ERR_SYNTAX = 263004,     // syntax error, a chain file missing, an illegal outline
  IATP_ERR_POLYGON = 263005,    // a surface failed to close when an aperture was selected
  IATP_ERR_DCODE = 263007       // a D code that names no aperture
};

// Interpolation modes.
enum {
  IATP_NONE = 0,
  IATP_LINEAR = 2,
  IATP_CW = 4,
  IATP_CCW = 8,
  IATP_X10 = 16,
  IATP_X100 = 32,
  IATP_X0_1 = 64,
  IATP_X0_01 = 128
};

// Aperture types beyond the standard symbol types 0 round, 1 square,
// 2 rectangle, 6 diamond.
enum { IATP_APER_USER = -1, IATP_APER_POEX = 1000, IATP_APER_POIN = 1001, IATP_APER_SUBF = 1002 };

constexpr double IATP_UNSET = -100000000.0;   // a coordinate the statement does not give
constexpr int IATP_MAX_WORDS = 5000;
constexpr size_t IATP_HEAD_BYTES = 8191;      // bytes searched for the parameter block

// One D code's aperture.
struct iatp_aperture_struc {
  unsigned char is_symbol = 0;
  int type = 0;
  int subf_code = 0;
  int spare = 0;
  char name[65] = "";
  char path[200] = "";
  unsigned char sign = 0;
  int symbol = -1;       // the user symbol's layer id
  int size[4] = {0, 0, 0, 0};
  // The feature symbol made from it, once asked for.
  bool sym_known = false;
  int sym_type = 0, sym = 0;
};

// The translation state of one file (a subfigure saves its parent's).
struct iatp_state_struc {
  int job = -1;
  int target_layer = -1;
  int layer = -1;
  tav_axy_struc axy;
  double cur_x = 0, cur_y = 0;
  int mode = IATP_LINEAR;
  int quadrant = 0;
  int last_d = -1;
  int cur_dcode = 0;
  int end_seen = 0;
  int polarity = 0;
  int mirror = 0;
  int rotate = 0;
  double scale_x = 1, scale_y = 1;
  double offset_x = 0, offset_y = 0;
  double scale_cx = 0, scale_cy = 0;
  unsigned char apr_mode = 0;
  unsigned char poly_open = 0;
  unsigned char in_subf = 0;
  std::string dir_path;
  std::vector<std::unique_ptr<iatp_aperture_struc>> dcodes;
  std::string cur_file;
  int line = 0;
  int line_base = 0;
  // surfaces
  std::vector<mat_shape_struc> poly_s;
  int poly_polarity = 0;
  unsigned char poly_island = 0;
  int poly_line = 0;
  int contour_f_ind = -1;
  int *break_p = nullptr;
  unsigned char brk_diag_sqrs = 0;
  int diag_type = 1;
  unsigned char ill_polygon = 0;
  unsigned char bad_polygon = 0;
};

extern iatp_state_struc iatp_state;
extern int iatp_apr_divisor;   // units per inch of aperture blocks; kept across files and translations

// One statement's words and values.
struct iatp_stmt_struc {
  const tav_axy_elem_struc *s = nullptr;
  int num = 0;
  const char *end = nullptr;   // end of the statement's text
  int G = -1, M = -1, D = -1;
  double x0 = 0, y0 = 0;
  double x = IATP_UNSET, y = IATP_UNSET, i = IATP_UNSET, j = IATP_UNSET;
};

extern "C" {
int iatp_identify(int jobid, tav_inp_struc *inp, int num_inp, int entry_num);
int iatp_translate(int jobid, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p);
}

// ---- format (tav_iatp_format.cpp) -------------------------------------------------
// What a parameter block sets.
struct iatp_param_block {
  bool found = false;          // "PAR." and then "EOP."
  int zero = -1, mode = -1, unit = -1, form0 = -1, form1 = -1;
  std::string next;            // NEXT= base name ("-": no successor)
  bool has_next = false;
  std::vector<std::string> subf;
};
// Reads the block of head (the file's first bytes, white space stripped);
// IATP_ERR_INTERNAL for a name of 64 characters or more.
int iatp_read_param_block(const std::string &head, iatp_param_block *b);
// Applies the block to a number format.
void iatp_apply_param_block(const iatp_param_block &b, tav_axy_struc *axy);
// The file-name rule from the character after '=' on: *name the base name.
// False when the name does not fit a buffer of limit bytes.
bool iatp_file_name(const char *from, const char *end, size_t limit, std::string *name);
// White space removed.
std::string iatp_strip_white(const std::string &s);
// Case-insensitive prefix test.
bool iatp_prefix(const char *text, const char *end, const char *key);
// A trace line when IATP_DEBUG is set.
int iatp_debug(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Rows of the statement tables.
struct iatp_gcode_row {
  int code;
  int mode;         // interpolation mode set, -1 none
  int action;       // IATP_G_*
};
enum { IATP_G_CONTINUE, IATP_G_END, IATP_G_SELECT, IATP_G_INCH, IATP_G_MM, IATP_G_QUAD1, IATP_G_QUAD4,
       IATP_G_ABS, IATP_G_INC, IATP_G_UNSUPPORTED };
const iatp_gcode_row *iatp_gcode(int code);
enum { IATP_M_GO_ON, IATP_M_END_PLOT, IATP_M_UNSUPPORTED, IATP_M_END };
int iatp_mcode(int code);

struct iatp_stmt_keyword {
  const char *name;
  int has_value;
  int (*handler)(const char *value, const char *end);
};
const iatp_stmt_keyword *iatp_stmt_keywords(int *count);
// Handlers of the keywords (tav_iatp_aper.cpp): value is the first character
// of the value (after '=' and blanks), or for APR the one after the keyword;
// end the end of the statement.
int iatp_kw_mode(const char *value, const char *end);
int iatp_kw_unit(const char *value, const char *end);
int iatp_kw_zero(const char *value, const char *end);
int iatp_kw_form(const char *value, const char *end);
int iatp_kw_imtp(const char *value, const char *end);
int iatp_kw_cros(const char *value, const char *end);
int iatp_kw_xscl(const char *value, const char *end);
int iatp_kw_yscl(const char *value, const char *end);
int iatp_kw_mirr(const char *value, const char *end);
int iatp_kw_xofs(const char *value, const char *end);
int iatp_kw_yofs(const char *value, const char *end);
int iatp_kw_next(const char *value, const char *end);
int iatp_kw_sxof(const char *value, const char *end);
int iatp_kw_syof(const char *value, const char *end);
int iatp_kw_mrge(const char *value, const char *end);
int iatp_kw_nflg(const char *value, const char *end);
int iatp_kw_poex(const char *value, const char *end);
int iatp_kw_poin(const char *value, const char *end);
int iatp_kw_subf(const char *value, const char *end);
int iatp_kw_apr(const char *value, const char *end);

struct iatp_shape_row {
  const char *name;
  int type, kind;   // kind 0 line, 1 flash, 3 arc; type -1 the polygon handler
};
const iatp_shape_row *iatp_aperture_shapes(int *count);

// ---- file frame (tav_iatp.cpp) ---------------------------------------------------
int iatp_translate_file(int layer, const char *path, const tav_axy_struc &axy);
void iatp_reset_state(const char *path);

// ---- statements (tav_iatp_stmt.cpp) -------------------------------------------
int iatp_exec_statements(const char *buf, size_t length);
int iatp_set_transform(int rotate, int mirror, double dx, double dy, double sx, double sy);
// The point through the image transform into database units; IATP_ERR_SYNTAX
// when it leaves the 32-bit range.
int iatp_transform_point(double x, double y, int *ox, int *oy);
int iatp_aperture_symbol(iatp_aperture_struc *a, int *sym_type, int *sym);
int iatp_add_line_feature(int layer, int x1, int y1, int x2, int y2, int polarity, iatp_aperture_struc *a,
                          int line);
int iatp_add_arc_feature(int layer, int xc, int yc, int xs, int ys, int xe, int ye, int cw, int polarity,
                         iatp_aperture_struc *a, int line);
int iatp_add_rot_flash(int layer, int x, int y, int rotate, int mirror, int polarity, iatp_aperture_struc *a,
                       int line);
int iatp_select_dcode(int d);
iatp_aperture_struc *iatp_dcode(int d);
int iatp_log_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// ---- surfaces (tav_iatp_poly.cpp) ---------------------------------------------
void iatp_begin_polygon(int polarity, int island);
int iatp_add_poly_shape(const dml_feat_struc &f);
int iatp_end_polygon();
void iatp_free_poly();

// ---- apertures (tav_iatp_aper.cpp) --------------------------------------------
int iatp_exec_parameter(const iatp_stmt_struc &st);
int iatp_set_dcode(int dcode, const iatp_aperture_struc &rec);
void iatp_free_dcodes();
int iatp_read_aperture_block(const char *text, size_t length);
int iatp_translate_subfigure(int dcode, double x, double y);
int iatp_syntax(const char *what);
