// Features of the job database: the feature record (lines, pads, surfaces,
// arcs, texts, barcodes), the per-layer feature store, copies and transforms,
// feature <-> geometry, histograms, traversal, feature attributes and texts.
// Symbols (standard and user) are declared in dml_fsym.h; the entity table in dml.h.
#pragma once
#include <cstdint>

#include "mat/mat.h"

// ---- the feature record -----------------------------------------------------
// Flag word, bit by bit (low bits first):
//   0-3   type       DML_F_TYPE_*: 0 line, 1 pad, 2 surface, 3 arc, 4 text
//   4-5   sym_type   symbol kind: 0 round, 1 square, 2 library or user symbol
//   6     polarity   1 negative
//   7-9   orient     pad/text orientation: 0-3 quarter turns clockwise,
//                    DML_F_ORIENT_FREE (4) a free angle held in `rotation`
//   10    mirror     pad/text mirrored (x -> -x before turning)
//   11    cw         arc runs clockwise
//   12    deleted    set by dml__f_del; the record stays until the layer is truncated
//   13    has_attr   the feature carries attributes (kept by the store)
//   14    selected   selected for editing (dml__f_is_selected)
//   15-16            free
//   17-28 dcode      D-code (photoplot) or tool number (NC), 0 inside symbols
//   29    bar        a text feature that is a barcode
//   30    text_flag  a further text flag (kept and reported, no effect here)
//   31               free
enum {
  DML_F_TYPE_LINE = 0,
  DML_F_TYPE_PAD = 1,
  DML_F_TYPE_SURFACE = 2,
  DML_F_TYPE_ARC = 3,
  DML_F_TYPE_TEXT = 4
};
enum { DML_F_SYM_ROUND = 0, DML_F_SYM_SQUARE = 1, DML_F_SYM_LIB = 2 };
#define DML_F_ORIENT_FREE 4

struct dml_f_flags_struc {
  unsigned type : 4;
  unsigned sym_type : 2;
  unsigned polarity : 1;
  unsigned orient : 3;
  unsigned mirror : 1;
  unsigned cw : 1;
  unsigned deleted : 1;
  unsigned has_attr : 1;
  unsigned selected : 1;
  unsigned spare : 2;
  unsigned dcode : 12;
  unsigned bar : 1;
  unsigned text_flag : 1;
  unsigned spare2 : 1;
};
static_assert(sizeof(dml_f_flags_struc) == 4, "the flag word is one 32-bit word");

// The flag word as a number and back (same bits as the bit fields above).
uint32_t dml_f_flags_word(const dml_f_flags_struc &f);
dml_f_flags_struc dml_f_flags_from_word(uint32_t w);

// Text data of a text or barcode feature (owned by its feature record).
struct dml_f_text_struc {
  int font;              // font entity (DML_ENT_TYPE_FONT) of the job; its name is the font name
  int lyr;               // layer the text belongs to, -1 none
  int xsize, ysize;      // character width and height (barcode: width and height)
  double width_factor;   // stroke width / 121920 (1.0 is a 12 mil stroke)
  int bar_type;          // barcode type (0 "UPC39")
  int bar_flags;         // barcode flags, bits 3-7 as the barcode record reports them
  char *string;          // the characters, NUL-terminated (gen__mem_malloc)
};

// One layer of dml__f_lyrs_reg: the layer (set by the caller) and what the
// registration found.
struct dml_lyr_reg_struc {
  int lyr;
  unsigned char registered;   // the layer was registered (and moved)
  mat_trans_struc trans;      // its offset as a transform
};

// One feature. Coordinates are database units (10,160,000 per inch).
//   line:    (xs, ys) -> (xe, ye), drawn with the symbol
//   pad:     (x, y) = (xs, ys), the symbol placed with orient/mirror/rotation
//   arc:     (xs, ys) -> (xe, ye) around (xc, yc), cw in the flags
//   surface: cont (islands and holes); no coordinates
//   text:    origin (x, y), text data in `text`, orient/mirror/rotation
// Symbol reference: (flags.sym_type, sym); see dml.h for the convention.
struct dml_feat_struc {
  dml_f_flags_struc flags;
  int sym;                        // size (sym_type 0, 1) or symbol layer id (2)
  union { int xs; int x; };
  union { int ys; int y; };
  int xe, ye;
  int xc, yc;
  int ind;                        // index of the feature in its layer (serial - 1); the
                                  // attribute handle of the dml__fatr_* calls; -1 for a
                                  // feature that is not stored in a layer
  int text_ind;                   // source line the feature came from (dml__f_set_text_ind)
  double rotation;                // degrees clockwise, used when flags.orient is DML_F_ORIENT_FREE
  mat_cont_struc *cont;           // surface contour, owned
  dml_f_text_struc *text;         // text data, owned
};

// Placement record of an output layer and of dml__f_f_trans: rotation, mirror
// and scale about the datum (x, y); no move. flags: 1 rotate, 2 mirror, 4 scale.
struct dml_f_trans_struc {
  int flags;
  int x, y;                 // datum
  double angle;             // degrees, clockwise (the job's sense)
  double xscale, yscale;
};

// Copy record of dml__fglobal_copy: mirror (x -> -x), then rot quarter turns
// clockwise, then the move (x, y); all about (0, 0).
struct dml_fcopy_struc {
  int x, y;
  int rot;                  // 0..3
  int mirror;
  int reserved[4];
};

extern "C" {
// ---- the per-layer store ----------------------------------------------------
// A layer here is a layer entity of a step or the layer of a symbol.
// Adds f (copying its contour and text); *ind (may be null) gets the index of
// the new feature. The record's ind is ignored; deleted/has_attr/selected are
// cleared. mode is 0.
int dml__f_add(int lyr, const dml_feat_struc *f, int *ind, int mode);
// As dml__f_add unless an equal live feature (same flags, symbol, geometry,
// contour and text) exists already; then *ind is that feature's index.
int dml__f_add_nodup(int lyr, const dml_feat_struc *f, int *ind);
// Records the source line of feature ind.
int dml__f_set_text_ind(int lyr, int ind, int line);
// Makes the layer's features available (they are kept in memory while the job
// is open; this loads a saved layer on first use). mode 0 or 1.
int dml__f_read(int lyr, int mode);
// *exists 1 when ind names a live feature of the layer.
int dml__f_exists(int lyr, int ind, int *exists);
// Live features, and physical records (deleted ones included).
int dml__f_count(int lyr, int *count);
int dml__f_phys_count(int lyr, int *count);
// A copy of feature ind (its contour and text copied; free with dml__f_free).
// get_fn refuses a deleted feature (DML_ERR_NOT_FOUND); get_ign_del_fn gives it.
int dml__f_get_fn(int lyr, int ind, dml_feat_struc *f, const char *file, int line);
int dml__f_get_ign_del_fn(int lyr, int ind, dml_feat_struc *f, const char *file, int line);
int dml__f_dup_fn(const dml_feat_struc *src, dml_feat_struc *dst, const char *file, int line);
// Frees what count records own (contours, texts) and clears those pointers;
// the records themselves (an array from dml__f_break, dml__f_fill, ...) are
// the caller's: free such arrays with gen__mem_free.
int dml__f_free(dml_feat_struc *f, int count);
// Walks live features from *cursor (start at 0): returns 1 and gives the next
// feature at or after *cursor, advancing *cursor past it; 0 at the end or for
// a bad layer. mode 0 all, 4 selected only; filter is 0. The _fn form gives a
// copy to free with dml__f_free, the _ind form the index.
int dml__f_find_next_fn(int lyr, int mode, int *cursor, int filter, dml_feat_struc *f, const char *file,
                        int line);
int dml__f_find_next_ind(int lyr, int mode, int *cursor, int filter, int *ind);
// Replaces feature f->ind with f (the record's flags, geometry, contour, text).
int dml__f_change(int lyr, const dml_feat_struc *f, int undo, int mode, int flags);
// Deletes feature ind (and its attributes). ind -1 deletes every feature.
int dml__f_del(int lyr, int ind, int undo, int mode, int flags);
// Removes every feature and attribute of the layer.
int dml__f_lyr_trunc(int lyr);
// Box of the layer's live features (texts by their character boxes). An empty
// layer gives xmin MAT_LIMITS_EMPTY. text_mode: mode 0 as lyr_limits.
int dml__f_lyr_limits(int lyr, mat_limits_struc *box);
int dml__f_lyr_limits_text_mode(int lyr, int mode, mat_limits_struc *box);
// Box of one feature (drawn with its symbol).
int dml__f_limits(const dml_feat_struc *f, mat_limits_struc *box);
// Selection.
int dml__f_is_selected(int lyr, int ind, int *selected);
int dml__f_select(int lyr, int ind, int selected);
// Switch of the translation loop around each reader; kept, no effect here.
int dml__f_special_trace(int on);

// ---- rotation and transforms of single features ------------------------------
// The pad/text turn in degrees clockwise (quarter turns * 90 or the free angle).
int dml__f_get_rotation_degrees(const dml_feat_struc *f, double *degrees);
// A transform holding the feature's turn about (0, 0) (mirror not included).
int dml__f_get_angle_trans(const dml_feat_struc *f, mat_trans_struc *t);
// Turns a pad or text about its own position by degrees (clockwise), giving a
// free angle when the sum is no multiple of 90. eda is unused (-1 or an EDA id).
int dml__f_rotate_any(dml_feat_struc *f, double degrees, int eda);
// The feature through a placement transform, in place: coordinates, pad/text
// turn and mirror, arc direction (a mirror reverses it), contour, text sizes
// (uniform scale).
int dml__f_trans(dml_feat_struc *f, const mat_trans_struc *t);
// The feature through a dml_f_trans_struc (scale, mirror, turn about the datum).
int dml__f_f_trans(dml_feat_struc *f, const dml_f_trans_struc *t);

// ---- layer-wide operations ----------------------------------------------------
// Copies every live feature of from into to through the copy record (none:
// unchanged), with their attributes; *result (may be null) gets the count.
int dml__fglobal_copy(int from, int to, int a, int b, const dml_fcopy_struc *rec, int *result, int c);
// Every feature of the layer through t (in place); *result the count.
int dml__fglobal_trans(int lyr, int a, int b, const mat_trans_struc *t, int *result, int c);
int dml__fglobal_f_trans(int lyr, int a, int b, const dml_f_trans_struc *t, int *result, int c);
// Registration of layers to a reference layer by translation only: a layer
// registers when the offset that puts most of its pads on centres of the
// reference's round and square pads (within 0.1 mil) puts at least half of
// them, and at least three, there; it is then moved by that offset, which
// its record carries (trans: a move, handed to dml__fglobal_trans). a and b
// are not used (-1, 0).
int dml__f_lyrs_reg(int ref, struct dml_lyr_reg_struc *recs, int count, int a, int b);
// Replaces the layer's features by surfaces of their union, taken in order
// (negative features cut what came before). *count gets the surfaces made.
int dml__fglobal_contourize(int lyr, int a, int b, int c, int d, int *count, int e);
// Drops islands and holes whose box is narrower than min_size in both x and y
// from the layer's surfaces; *count gets how many were dropped. mode 1.
int dml__fglobal_clean_islands_holes(int lyr, int a, int b, int min_size, int mode, int *count, int c);
// The outline of one feature as a contour (islands and holes).
int dml__fglobal_contourize_one(int lyr, const dml_feat_struc *f, mat_cont_struc **cont);
// The outline of a symbol placed by pad (a pad record: position, orient,
// mirror, rotation; its symbol taken from sym). cont2 (may be null) gets the
// outline of the negative parts.
int dml__fglobal_contourize_sym(int sym, const dml_feat_struc *pad, mat_cont_struc **cont,
                                mat_cont_struc **cont2);
// The outline of a feature as contour operations for mat__cop_do: one ADD
// for a positive feature, one SUB for a negative one (texts: one per stroke).
// ops allocated with gen__mem_malloc; free with mat__cop_free and gen__mem_free.
int dml__fglobal_f_to_contop(int lyr, const dml_feat_struc *f, mat_cop_struc **ops, int *n);

// ---- features and geometry ----------------------------------------------------
// Shape of a feature. mode 0: drawn (LINE/ARC with the symbol's width and
// square ends for a square symbol; a round pad CIRCLE, a square pad SQUARE, a
// library symbol pad its outline as CONT; a surface CONT). mode 1: the centre
// line (SEG/CURVE) of a line or arc; pads give POINT.
int dml__f_2mat(const dml_feat_struc *f, int mode, mat_shape_struc *shape);
// As dml__f_2mat mode 0, with library symbols of a standard rectangle shape
// given as RECT when axis-aligned.
int dml__f_2mat_special(const dml_feat_struc *f, mat_shape_struc *shape);
// A feature from a shape: SEG/LINE a line, CURVE/ARC an arc, POINT/CIRCLE a
// round pad, SQUARE a square pad, RECT/CONT/PLINE a surface. mode 0. The
// feature's polarity and D-code are cleared.
int dml__f_from_mat(const mat_shape_struc *s, int mode, dml_feat_struc *f);
// A line or arc feature from a fill trace (round brush of the trace's width).
int dml__f_from_trace(const mat_trace_struc *t, int mode, dml_feat_struc *f);
// A surface from a closed point list (the last point may repeat the first).
int dml__f_create_lsurface(dml_feat_struc *f, const mat_point_struc *pts, int n);
// An arc given in doubles made legal: the centre moved onto the bisector of
// its ends (equal radii), then given as up to room shapes (ARC, or LINE when
// the arc is flat); *legal 0 when no arc can be made.
int dml__f_legal_shape(const mat_dcurve_struc *arc, mat_shape_struc *shapes, int *count, int *legal);
// Breaks a line drawn with a square or library symbol into lines of a round
// symbol of width w (min form) or of a round symbol of the line's narrowest
// extent; *pieces allocated with gen__mem_malloc.
int dml__f_break_diag_line(int lyr, const dml_feat_struc *f, dml_feat_struc **pieces, int *count);
int dml__f_break_diag_line_min(int lyr, const dml_feat_struc *f, int width, dml_feat_struc **pieces,
                               int *count);
// Fills a surface with line and arc features (round brush) using the fill
// parameters; *features allocated with gen__mem_malloc.
int dml__f_fill(int lyr, const dml_feat_struc *surface, const mat_fill_params_struc *prm,
                dml_feat_struc **features, int *count);
// The anchor point of a feature: a pad's or text's position, a line's or arc's
// start, a surface's box centre.
int dml__f_anchor_point(const dml_feat_struc *f, mat_point_struc *p);

// ---- histograms ---------------------------------------------------------------
// One entry of dml__f_hist (16 words): features of one kind with one symbol.
struct dml_fhist_struc {
  int type;        // feature kind (DML_F_TYPE_*)
  int count;
  int sym_type;    // symbol kind (lines, pads, arcs); -1 surfaces and texts
  int sym;         // symbol value
  int reserved[12];
};
// Histogram of the given layers' live features by (kind, symbol). *hist is
// reallocated with gen__mem_realloc (pass null and 0 the first time).
int dml__f_hist(const int *lyrs, int num_lyrs, int a, int b, int c, dml_fhist_struc **hist, int *num,
                int *num_alloc);
// Resets the feature filter of dml__f_hist (no filter is kept; success).
int dml__f_filter_reset(void);

// One D-code of a layer (20 bytes as the input report reads it).
struct dml_dcode_hist_struc {
  int dcode;
  int count;
  unsigned char assigned;   // the D-code has a symbol (its features are drawn)
  int sym_type;             // symbol reference when assigned
  int sym;
};
// D-code histogram of one or more layers. mode 1: only undefined D-codes
// (features whose symbol is a round of size 0), mode 2: all. Sorted by D-code;
// *hist allocated with gen__mem_malloc.
int dml__f_udcode_hist(int lyr, int mode, dml_dcode_hist_struc **hist, int *num);
int dml__f_udcode_hist_multi(const int *lyrs, int num_lyrs, int mode, dml_dcode_hist_struc **hist,
                             int *num);
// Tool histogram of an NC layer (tool number = D-code field): tool, count, size.
struct dml_tcode_hist_struc {
  int tool;
  int count;
  int size;
};
int dml__f_tcode_hist(int lyr, dml_tcode_hist_struc **hist, int *num);

// ---- traversal ----------------------------------------------------------------
// Callback: the feature (placed), the transform (always null: features come
// placed), the layer that holds the feature (a child step's layer or a symbol
// layer when breaking) and the user data. A non-zero return stops the walk and
// is returned by dml__ftravel.
typedef int (*dml_ftravel_cb)(dml_feat_struc *f, const mat_trans_struc *t, int lyr, void *udata);

struct dml_ftravel_struc {
  unsigned char break_sr;     // also visit the layers of the same name in the placed child steps
  unsigned char break_feat;   // library-symbol pads become the symbol's features
  unsigned char break_text;   // texts become their strokes
  unsigned char aper_mode;    // fill rounds and squares above the limits below
  unsigned char trav_flag;    // 1: fills draw no outline
  unsigned char drill_lyr;    // the layer is a drill layer: pads are never filled
  unsigned char opt1, opt2;   // kept for callers, no effect
  int mode;                   // 0 all, 2 only the indexes listed, 4 selected only
  const int *inds;            // mode 2: feature indexes
  int num_inds;
  int lyrid;                  // layer reported to the callback for symbol walks (0: the symbol's layer)
  int comp_mode;              // 0 none; otherwise sizes grow by comp[kind] (line, pad, surface, arc, text)
  int comp[5];
  int scale_mode;             // with xscale/yscale: 3 scales symbol sizes too, else positions only
  double xscale, yscale;      // 0: none
  int xanchor, yanchor;       // centre of scaling
  int surface_fill;           // 1: surfaces become fill strokes of fill_value
  int fill_value;             // brush of surface fills
  int square_fill_value;      // brush for squares above square_limit (aper_mode)
  int square_limit;
  int round_fill_value;       // brush for rounds above round_limit (aper_mode)
  int round_limit;
  dml_ftravel_cb callback;
  void *udata;
};

// Visits every live feature of a layer, a symbol entity or a symbol layer
// through t (null: as stored). With break_sr the layers of the same name in
// the step-and-repeat children of the layer's step are visited after the
// layer's own features, each through its placement composed with t.
int dml__ftravel(int ent, const dml_ftravel_struc *prm, const mat_trans_struc *t);

// Histogram of a traversal. One record per (kind, symbol); sym_name filled
// with the symbol's name in units when names is 1. *recs allocated with
// gen__mem_malloc.
struct dml_ftravel_hist_struc {
  int count;
  int type;
  int sym_type;
  int sym;
  char sym_name[65];
};
int dml__ftravel_hist(int ent, int break_sr, const mat_trans_struc *t, int mode, const int *inds, int num_inds,
                      int units, dml_ftravel_hist_struc **recs, int *count, int comp_mode, const int *comp,
                      int reserved, int by_type, int names);

// Symbols a layer uses, one entry per (kind, symbol, orient, mirror) of pads
// and lines and arcs (orient, mirror 0 for those), in order of first use.
struct dml_fsym_hist_struc {
  int sym_type;
  int sym;
  int orient;
  int mirror;
  unsigned char smd;    // some feature of the entry carries .smd
  int count;
  int reserved[2];
};
int dml__ftravel_fsym_hist(int ent, int break_sr, const mat_trans_struc *t, dml_fsym_hist_struc **entries,
                           int *count, int comp_mode, const int *comp, int a, int b);

// Polarity sort: a temporary layer of the step holding the layer's features
// with each run of one polarity after the other (positive runs first when
// start is 1); *sorted -1 when the layer needs no sorting. The second result
// gets -1. The caller closes the temporary layer with dml__data_close.
int dml__lpol_sort(int lyr, int level, int constant, int start, int a, int option, int b, int c, int *sorted,
                   int *second);

// ---- feature attributes ---------------------------------------------------------
// One attribute value of a feature: the attribute's number in the job's
// attribute definitions (dml__atr_num) and its value: an integer, an option
// index, a float, or a text index (dml__fatr_txt2ind).
struct dml_fatr_struc {
  int num;
  union { int ival; float fval; };
};
// A set of values handed to dml__fatr_set_f.
struct dml_fatr_set_struc {
  int num;
  dml_fatr_struc list[100];
};
// A feature's attribute list (dml__fatr_get_f).
struct dml_fatr_list_struc {
  int num;
  dml_fatr_struc list[100];
};

int dml__fatr_struc_reset(int lyr, dml_fatr_set_struc *set);
// Adds (num, value) to a set (value: the 32 bits of the value, int or float bits).
int dml__fatr_struc_add(int lyr, int num, dml_fatr_set_struc *set, int value);
int dml__fatr_struc_add_f(int lyr, int num, dml_fatr_set_struc *set, float value);
// Sets every value of set on feature ind (replacing one of the same number).
int dml__fatr_set_f(int lyr, const dml_fatr_set_struc *set, int ind, int a, int b);
// As set_f from an array of pairs (the valid-value form of the readers).
int dml__fatr_set_valid_f(int lyr, const dml_fatr_struc *pairs, int npairs, int ind, int a, int b);
// Attributes of feature ind: all (num -1) or one number.
int dml__fatr_get_f(int lyr, int num, int ind, dml_fatr_list_struc *list);
int dml__fatr_get_f_by_name(int lyr, const char *name, int ind, dml_fatr_list_struc *list);
// Removes attribute num (-1: all) from feature ind.
int dml__fatr_del_f(int lyr, int num, int ind);
// Texts of text attributes: a text gets an index in the layer's text pool.
int dml__fatr_txt2ind(int lyr, const char *text, int *index);
int dml__fatr_ind2txt(int lyr, int index, const char **text);
int dml__fatr_get_txt_value(int lyr, int ind, const char *name, char *text, int size);
// Named queries of fixed attributes. A feature without the attribute gives
// the stated default.
int dml__fatr_pad_usage(int lyr, int ind, int *usage);        // .pad_usage: -1 none, 0..4
int dml__fatr_pad_mark(int lyr, int ind, int *mark);          // .board_mark: -1 none, 0 bad board, 1 good panel
int dml__fatr_f_is_test(int lyr, int ind, int *is_test);      // .test_point
int dml__fatr_f_is_smd(int lyr, int ind, int *is_smd);        // .smd
int dml__fatr_f_drill_val(int lyr, int ind, int *plating);    // .drill: 0 plated, 1 non plated, 2 via; none 0
int dml__fatr_f_out_flag_val(int lyr, int ind, int *value);   // .out_flag: -1 none
int dml__fatr_get_color(int lyr, int ind, int *color);        // .color: -1 none
int dml__fatr_get_geometry_pnt(int lyr, int ind, char **text);   // .geometry text (gen__mem_malloc) or null
// The live features of lyr that carry the attribute name, in the order of
// the layer's walk, into *inds (gen__mem_malloc, null when none).
int dml__fatr_f_carrying(int lyr, const char *name, int **inds, int *count);

// ---- rout chains ------------------------------------------------------------------
// Rout data of a feature: its chain (`.rout_chain`, 0 when it has none),
// cutter compensation (`.comp`: 0 none, 1 right, 2 left), `.feed` and
// `.speed` (0 when not set).
struct dml_rout_chain_struc {
  int chain;
  int comp;
  int feed;
  int speed;
};
// The rout data of feature ind (its attribute index) and its serial: the
// number of live features of the layer before it, in index order, that
// carry the same chain (0 for the chain's first element; 0 without a
// chain). A missing or deleted feature is DML_ERR_NOT_FOUND.
int dml__rout_get_serial(int lyr, int ind, dml_rout_chain_struc *chain, int *serial);
// Value as text in units (0 inch, 1 metric): name (may be null, 65 bytes) and
// value (may be null, 1000 bytes). ent is the layer (or another entity whose
// job holds the definitions).
int dml__fatr_get_strs_by_units(int ent, const dml_fatr_struc *attr, int units, char *name, int a, char *value);
int dml__fatr_get_strs_by_units_suffix(int ent, const dml_fatr_struc *attr, int units, int mode, char *name, int a,
                                       char *value);

// ---- texts ------------------------------------------------------------------------
// Makes a text feature in f with font font_name of the job (the stroke font
// "standard" is built in): origin (x, y), character width and height, stroke
// width (121920 = width factor 1), polarity, turn in degrees clockwise,
// mirror, source line and the further text flag. lyr -1: not yet in a layer.
int dml__f_create_text(int job, dml_feat_struc *f, int lyr, const char *font_name, int x, int y, int xsize,
                       int ysize, int stroke_width, const char *text, int polarity, double angle, int mirror,
                       int text_ind, int text_flag);
// Breaks a text into its strokes (line features of a round symbol of the
// stroke width, placed), a barcode into its bars (surfaces); other features
// give a copy of themselves. mode 0. *pieces allocated with gen__mem_malloc.
int dml__f_break(const dml_feat_struc *f, int mode, dml_feat_struc **pieces, int *count);
// As dml__f_break for texts only (mode 1: strokes only, never arcs).
int dml__f_text_break(const dml_feat_struc *f, int mode, dml_feat_struc **pieces, int *count);
// The string of a text feature (not a copy).
int dml__f_text_string(const dml_feat_struc *f, const char **text);
// The first printable character of the string (0 when none).
int dml__f_text_first_char(const dml_feat_struc *f, int *c);
// Box of one character of the font at the given sizes and width factor,
// relative to the character's origin (lower left of its cell). *known 0 when
// the font has no such character.
int dml__f_text_char_limits(int font, int c, int xsize, int ysize, double width_factor, mat_limits_struc *box,
                            int *known);
// Rebuilds a text from the stroke lines that start at *cursor in the layer when
// they are the strokes of one text of the standard font (at most max_chars
// characters); *f is then that text and *cursor moves past its strokes,
// otherwise *f is the feature at *cursor and *cursor moves by one.
int dml__f_text_construct(int lyr, int *cursor, int max_chars, dml_feat_struc *f);

// ---- arc breaking -----------------------------------------------------------------
// Readies the arc-breaking tolerance (the configuration key "arc_break_tol",
// database units, default 2540).
int dml__trans_break_arc_k_get(void);
// An arc into points: centre, radius and the start and end angles in degrees
// (counter-clockwise from the x axis; the arc runs counter-clockwise from start
// to end, end == start is a full circle). *pts (x, y pairs as doubles) is
// allocated with gen__mem_malloc; *count points, the first at start and the
// last at end.
int dml__trans_break_arc(double xc, double yc, double radius, double start_deg, double end_deg, double **pts,
                         int *count);
}

// Symbols (standard and user) belong with features: declared in dml_fsym.h.
#include "dml/dml_fsym.h"
