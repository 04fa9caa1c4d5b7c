// The DPF reader: its entries for the input road, the parser state and its
// stack, the D-code table, the text readers and the table of the feature,
// outline and symbol functions the parser calls. The language tables are in
// tav_dpf.h; the functions behind the hook table are not here.
#pragma once
#include <cstddef>
#include <cstdio>

#include "photoplot/tav_dpf.h"

struct mat_shape_struc;
struct mat_cont_struc;
struct dml_feat_struc;
struct tav_inp_struc;
namespace rd {
class progress;
}

// ---- aperture records and parser state ---------------------------------------------
#define IDPF_SYM_CONTOUR 10000   // sym_type of a CONTOUR aperture
#define IDPF_MAX_DCODE 1000000   // largest D-code the table takes (n + 21 entries)
#define IDPF_MAX_DEPTH 30        // a body nested this deep is refused
#define IDPF_TOKEN 49            // token buffer of parameters (48 characters)
#define IDPF_VTOKEN 1023         // token buffer of the V command (1,022 characters)
#define IDPF_RECORD_MAX 499      // characters of a record in a position report

struct idpf_dcode_struc {
  unsigned char is_user_sym;   // the aperture's symbol is the user symbol symid
  int sym_type;                // standard symbol type, or IDPF_SYM_CONTOUR
  unsigned char reverse;       // flashes and draws are negative
  int symid;                   // user symbol (its layer id)
  int base_symid;              // COMPLEX and BLOCK: the symbol before its modifiers
  int sym_params[6];           // standard symbol parameters, database units
  int pattern, pattern_pitch, pattern_width;
  unsigned char ignored;       // a CONTOUR aperture whose outline was empty
  unsigned char has_base;      // base_symid is set (COMPLEX and BLOCK)
  unsigned char lib_known;     // lib_kind and lib_sym hold the library symbol of a standard record
  int lib_kind, lib_sym;
};

struct idpf_state_struc {
  int job;
  int layer;
  int cur_layer;               // receives the features: layer, or a symbol's layer
  int line_no;                 // 1; features get line_no - 1
  idpf_trans_struc trans;      // transform of this body's points
  idpf_dcode_struc **dcodes;   // aperture records by D-code (null: not defined)
  int num_dcodes;
  double cur_x, cur_y;         // current point, database units, untransformed
  int dcode;                   // current D-code, -1 none
  int eq_mode;                 // what "=" defines: 0 nothing, 1 units, 2 P, 3 aperture
  int in_contour;              // contour-mode body: only M, D, C, U, "=" and blanks
  int contour_aper;            // the current aperture is a CONTOUR aperture
  int in_block;                // a BLOCK aperture is being built from this state
  int contour_open;            // an outline is being collected
  int contour_reverse;         // polarity of the outline surfaces
  mat_shape_struc *shapes;     // pending outline shapes
  int num_shapes, cap_shapes;
  mat_cont_struc **polys;      // closed outline polygons
  int num_polys, cap_polys;
  unsigned char brk_diag_sqrs; // configuration "tav_gbr_brk_diag_sqrs"
  int patt_border;             // configuration "tav_dpf_patt_border"
  idpf_state_struc *enclosing; // the state of the enclosing body (null at the top)
};

// Module state of the one file being read.
extern idpf_state_struc *idpf_state;
extern const char *idpf_buf;        // start of the prepared text: positions count from here
extern const char *idpf_buf_end;    // its end
extern int idpf_target_layer;
extern int count_rec;               // depth of nested bodies
extern int idpf_sym_counter;
extern int idpf_text_replaced;      // a text of this file had characters replaced by '?'
extern const char *idpf_path;       // the file, for messages
extern rd::progress *idpf_progress; // progress of the file by bytes of its text (null: none)

// ---- the functions the parser calls for features, outlines and symbols ------------------
// Points are in database units, untransformed; each returns a status. A
// null entry makes the file that needs it answer INP_ERR_NOT_AVAILABLE.
struct idpf_hooks_struc {
  int (*flash)(const double pt[2], int dcode);
  int (*draw)(const double start[2], const double end[2], int dcode);
  int (*arc)(const double start[2], const double end[2], const double centre[2], int clockwise,
             const idpf_dcode_struc *aper, int dcode);
  int (*begin_contour)(int polarity);              // the pending shapes emptied
  int (*close_contour)(void);                      // pending shapes into a polygon
  int (*end_contour_aperture)(int dcode);          // surface of a CONTOUR aperture, or marks it ignored
  int (*make_contour_surface)(int dcode);          // surface of a contour-mode body
  int (*open_symbol)(const char *name, int *sym_layer);   // a new user symbol for a V text
  int (*place_symbol)(const double pt[2], int sym_layer, int negative);   // its pad
};
extern idpf_hooks_struc idpf_hooks;

// ---- text ------------------------------------------------------------------------------
// The first position at or after p that is no blank.
inline const char *idpf_skip_blanks(const char *p, const char *end) {
  while (p < end && *p == ' ') p++;
  return p;
}
// Prepares the len bytes at buf in place (line ends, tabs and trailing
// comments out, quoted strings and comments kept, all upper case); the
// prepared length. Never longer than len.
size_t idpf_prepare_text(char *buf, size_t len);
// The token of [ptr, end) up to the first byte of delims, trimmed of white
// space, into buf (size bytes, NUL-terminated); *next at the delimiter, or
// past it when it is ',' (*comma 1, comma may be null). Without a delimiter
// the token is the rest. A token of size characters or more is a failed
// internal check (IDPF_ERR_INTERNAL); a null or inverted range is empty.
int idpf_next_token(const char *ptr, const char *end, char *buf, size_t size, const idpf_delim_set &delims,
                    const char **next, int *comma, size_t *len = nullptr);
// One coordinate: an empty token keeps *coord; else the number in database units.
int idpf_read_coord(const char **pos, const char *end, double *coord, int *comma);
// x, then y; *comma is that of y.
int idpf_read_xy(const char **pos, const char *end, double pt[2], int *comma);
int idpf_parse_modifiers(const char *ptr, const char *end, const char **next, idpf_trans_struc *trans);
// angle += rotation (whole degrees), mirror ^= mirror, scale *= scale.
int idpf_apply_rot_mirror(double rotation, int mirror, double scale, idpf_trans_struc *trans);
// The V command's parts: the quoted text after '(' at ptr, and the
// parenthesised body at ptr (*body_end at its ')').
int idpf_parse_quoted_text(const char *ptr, const char *end, const char **next, const char **text_start,
                           const char **text_end);
int idpf_scan_paren_body(const char *ptr, const char *end, const char **body_start, const char **body_end);
// Logs "Error on position" for the record of length bytes at start.
void idpf_report_position(const char *start, size_t length);
// INP_ERR_NOT_AVAILABLE with a message naming what the file needed.
int idpf_not_available(const char *what);

// ---- parser ---------------------------------------------------------------------------
int idpf_parse(const char *text, long length, int layer, int job, idpf_trans_struc trans, int contour, int dcode,
               int *units_out);
int idpf_push_state(int layer, int job, const idpf_trans_struc &trans, int contour);
int idpf_pop_state(idpf_state_struc *enclosing);
int idpf_next_command(const char *pos, const char *end, const char **next, int *index);
// Stores a copy of rec under dcode (the table grows to dcode + 21 entries).
int idpf_set_dcode(int dcode, const idpf_dcode_struc *rec);
// The record of dcode in the current state, null when none.
idpf_dcode_struc *idpf_get_dcode(int dcode);
void idpf_set_current_point(double x, double y);
// The command handlers, also the V command's.
int idpf_cmd_vtext(const char *ptr, const char *end, const char **next);

// ---- features and symbols (tav_idpf_feat.cpp) ----------------------------------------
// The text of a TEXT aperture: its record, the origin, the two sizes (width,
// height; database units), a third size and the mirror flag.
struct idpf_text_block {
  idpf_dcode_struc rec;
  double x, y, size1, size2, size3;
  unsigned char mirror;
};
// pt through the current state's transform, rounded half away from zero.
int idpf_transform_point(const double pt[2], int out[2]);
// The D-code number features of the current state carry (arcs: 0 only in contour mode).
unsigned idpf_feature_dcode(bool arc);
int idpf_flash(const double pt[2], int dcode);
int idpf_draw(const double start[2], const double end[2], int dcode);
int idpf_arc(const double start[2], const double end[2], const double centre[2], int clockwise,
             const idpf_dcode_struc *aper, int dcode);
int idpf_add_symbol_pad(int layer, int x, int y, int polarity, idpf_dcode_struc *rec, int line, int mirror, int rot);
int idpf_add_square_line(int layer, int xs, int ys, int xe, int ye, int polarity, idpf_dcode_struc *rec, int line);
int idpf_add_text(int layer, const char *text, size_t length, const idpf_text_block &block);
// The symbol of a V text, and its pad at pt (transformed), negative when asked.
int idpf_vtext_symbol(const char *name, int *sym_layer);
int idpf_place_vtext(const double pt[2], int sym_layer, int negative);
// The symbol of a record (kind DML_F_SYM_*, value); a standard record keeps
// its library symbol after the first call. reverse may be null.
int idpf_aperture_symbol(idpf_dcode_struc *rec, int *kind, int *sym, int *reverse);
int idpf_user_symbol(const mat_shape_struc *shape, int negative, int *sym, int *kind);
int idpf_make_aperture_symbol(idpf_dcode_struc *rec, const idpf_trans_struc &mods);
// An identical symbol of the same basic name in the job replaces sym_layer
// (closed): *exists 1 and *existing its layer; else *existing is sym_layer.
int idpf_reuse_symbol(int sym_layer, int *exists, int *existing);
int idpf_reuse_aperture_symbol(int sym_layer, int *sym);
// A new user symbol of the job (name made valid and unique); its layer
// becomes the current state's cur_layer.
int idpf_open_symbol(const char *name);
// As idpf_open_symbol without touching cur_layer.
int idpf_new_symbol(const char *name, int *sym_layer);
// A turned (clockwise degrees) and mirrored copy of the user symbol sym,
// an identical existing one reused.
int idpf_turned_symbol(int sym, double angle, int mirror, int *out);
// A growable list of elem-sized entries (std::realloc, freed with
// std::free): room for needed, the capacity doubled by at most 1,000,000
// and at least min_step entries; IDPF_ERR_MEMORY when memory runs out.
int idpf_grow(void **list, int *cap, size_t elem, int needed, int min_step);

// ---- outlines, surfaces and patterns (tav_idpf_outline.cpp) ----------------------------
int idpf_begin_contour(int polarity);
int idpf_add_poly_shape(const dml_feat_struc &f);
int idpf_close_contour(void);
int idpf_end_contour_aperture(int dcode);
int idpf_make_contour_surface(int dcode);
void idpf_free_contour_shapes(idpf_state_struc *st);
void idpf_free_contour_polys(idpf_state_struc *st);
// The islands of a surface contour filled with the pattern of dcode (solid
// for a D-code below 0) into layer, with the ".pattern_fill" attribute.
int idpf_pattern_contour(const mat_cont_struc *cont, int layer, int dcode, int polarity);

// ---- shape handlers (tav_idpf_shapes.cpp, tav_idpf_nested.cpp) -------------------------
int idpf_shape_circle(const char *ptr, const char *end, const char **next);
int idpf_shape_square(const char *ptr, const char *end, const char **next);
int idpf_shape_rectangle(const char *ptr, const char *end, const char **next);
int idpf_shape_octagon(const char *ptr, const char *end, const char **next);
int idpf_shape_donut(const char *ptr, const char *end, const char **next);
int idpf_shape_thermal(const char *ptr, const char *end, const char **next);
int idpf_shape_box(const char *ptr, const char *end, const char **next);
int idpf_shape_contour(const char *ptr, const char *end, const char **next);
int idpf_shape_text(const char *ptr, const char *end, const char **next);
int idpf_shape_complex(const char *ptr, const char *end, const char **next);
int idpf_shape_block(const char *ptr, const char *end, const char **next);
// BOX outlines into a new user symbol "dpf.<counter>_<dcode>" (form 'R', 'S', 'A' or 'C').
int idpf_box_surface(char form, double w, double h, double xcut, double ycut, int *done);
int idpf_box_corners(char form, double w, double h, double xcut, double ycut, int *done);
// The symbol layer scaled about the origin into a copy "dpf.<number>_<dcode>_s<scale>".
int idpf_scaled_layer_copy(double scale, int number, int sym_layer, int *new_layer);
// Trailing zeros after a '.' removed, and the '.' when it is left last.
void idpf_trim_zeros(char *text);

// ---- entries -----------------------------------------------------------------------
// Prepares and parses the len bytes at buf (a buffer of at least len + 1
// bytes, changed) into layer of job; stop (may be null) is the progress
// display's stop flag, and a stop ends the parse with INP_ERR_STOPPED.
int idpf_translate_text(int layer, int job, char *buf, size_t len, int *stop);
int idpf_translate_file(int layer, int job, const char *path, int *stop = nullptr);
int idpf_identify_file(const char *path, int *is_dpf);

extern "C" {
// Reader contract of the input format tables (row "DPF").
int idpf_identify(int jobid, tav_inp_struc *inp, int num_inp, int entry_num);
int idpf_translate(int jobid, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p);
}
// The DPF part of the input report.
int idpf_report_entry(FILE *fp, const tav_inp_struc *inp);
