// Symbols of the job database: standard symbols (a type code and up to seven
// dimensions, with one naming scheme) and user symbols (symbol entities of a
// job holding one layer of features). Feature records are in dml_feat.h.
//
// Symbol reference: the pair (sym_type, sym) that features, pins and net
// points carry: sym_type 0 a round of diameter sym, 1 a square of side sym
// (database units), 2 a symbol of the job whose sym is the id of the symbol's
// layer (the one layer of a DML_ENT_TYPE_SYM entity, whose "parent" is the
// symbol entity). Standard symbols other than round and square are symbol
// entities too, named by the scheme below, with "standard_fsym" 1.
//
// Naming scheme of standard symbols (sizes in mils for units 0, in microns
// for units 1, written with up to 5 decimals and no trailing zeros; angles in
// whole degrees; "x" separates numbers):
//   0  round            r<d>
//   1  square           s<d>
//   2  rectangle        rect<w>x<h>
//   3  rounded rect     rect<w>x<h>xr<r>[x<corners>]   corners: the digits of the rounded
//   4  chamfered rect   rect<w>x<h>xc<c>[x<corners>]   corners, 1 upper right, 2 upper left,
//                                                      3 lower left, 4 lower right (all: omitted)
//   5  oval             oval<w>x<h>
//   6  diamond          di<w>x<h>
//   7  octagon          oct<w>x<h>x<cut>
//   8  round donut      donut_r<od>x<id>
//   9  square donut     donut_s<od>x<id>
//   15 hexagon (flat top and bottom)   hex_l<w>x<h>x<cut>
//   16 hexagon (pointed top and bottom) hex_s<w>x<h>x<cut>
//   17 round butterfly  bfr<d>
//   18 square butterfly bfs<s>
//   19 triangle         tri<base>x<h>
//   21 round thermal    thr<od>x<id>x<angle>x<spokes>x<gap>     (p[5] 0: round gap ends)
//                       ths<od>x<id>x<angle>x<spokes>x<gap>     (p[5] 1: square gap ends)
//   22 square thermal   s_thr... / s_ths... as 21
//   23 square-round thermal  sr_thr... / sr_ths... (square outside, round inside)
//   28 ellipse          el<w>x<h>
//   29 moire            moire<rw>x<rg>x<n>x<lw>x<ll>x<angle>
//   30 hole (a round)   hole<d>
//   31 null symbol      null<d>  (draws nothing; null0 for the all-zero record)
#pragma once
#include "dml/dml_feat.h"

enum {
  DML_FSYMLIB_TYPE_ROUND = 0,
  DML_FSYMLIB_TYPE_SQUARE = 1,
  DML_FSYMLIB_TYPE_RECT = 2,
  DML_FSYMLIB_TYPE_RRECT = 3,
  DML_FSYMLIB_TYPE_CRECT = 4,
  DML_FSYMLIB_TYPE_OVAL = 5,
  DML_FSYMLIB_TYPE_DIAMOND = 6,
  DML_FSYMLIB_TYPE_OCTAGON = 7,
  DML_FSYMLIB_TYPE_DONUT_R = 8,
  DML_FSYMLIB_TYPE_DONUT_S = 9,
  DML_FSYMLIB_TYPE_HEX_L = 15,
  DML_FSYMLIB_TYPE_HEX_S = 16,
  DML_FSYMLIB_TYPE_BFR = 17,
  DML_FSYMLIB_TYPE_BFS = 18,
  DML_FSYMLIB_TYPE_TRIANGLE = 19,
  DML_FSYMLIB_TYPE_THERMAL_R = 21,
  DML_FSYMLIB_TYPE_THERMAL_S = 22,
  DML_FSYMLIB_TYPE_THERMAL_SR = 23,
  DML_FSYMLIB_TYPE_ELLIPSE = 28,
  DML_FSYMLIB_TYPE_MOIRE = 29,
  DML_FSYMLIB_TYPE_HOLE = 30,
  DML_FSYMLIB_TYPE_NULL = 31
};

// Standard symbol descriptor: a type code and up to seven dimensions in
// database units (angles in whole degrees, counts as plain numbers).
//   2, 5, 6, 28: p[0] width, p[1] height
//   3, 4: p[0] width, p[1] height, p[2] radius or chamfer, p[3..6] 1 when the
//         corner (upper right, upper left, lower left, lower right) is left square
//   7, 15, 16: p[0] width, p[1] height, p[2] corner cut
//   8, 9: p[0] outer, p[1] inner; 19: p[0] base, p[1] height
//   21, 22, 23: p[0] outer, p[1] inner, p[2] angle of the first gap (degrees
//         clockwise from the x axis), p[3] spokes, p[4] gap, p[5] 1 square gap ends
//   29: p[0] ring width, p[1] ring gap, p[2] rings, p[3] line width,
//         p[4] line length, p[5] line angle
//   0, 1, 17, 18, 30, 31: p[0] size
struct dml_fsymlib_struc {
  int type;
  int p[7];
};

// A symbol reference.
struct dml_fsym_ref_struc {
  int sym_type;
  int sym;
};

extern "C" {
// ---- standard symbols -------------------------------------------------------
// Name of a descriptor (units 0 inch, 1 metric); name has room for
// DML_NAME_LEN + 1. DML_ERR_ARG for a type without a name or bad dimensions.
int dml__fsymlib_struc2name(const dml_fsymlib_struc *d, int units, char *name);
// Descriptor of a standard name; DML_ERR_NOT_FOUND (d->type -1) when the name
// follows no form of the scheme.
int dml__fsymlib_name2struc(const char *name, int units, dml_fsymlib_struc *d);
// *matched 1 when the name is a standard name (inch units).
int dml__fsymlib_match(const char *name, int *matched);
// The symbol reference of a standard symbol in the job: rounds and squares
// as sym_type 0/1 with their size; any other type as the layer of the job's
// symbol entity of that name, created when missing.
int dml__fsymlib_create(int job, const dml_fsymlib_struc *d, int *sym_type, int *sym);
// *found 1 when the symbol layer sym is a standard symbol; d its descriptor.
int dml__fsymlib_sym2struc(int sym, int *found, dml_fsymlib_struc *d);
// Outline of a standard symbol around (0, 0) as a contour.
int dml__fsymlib_create_symbol_contour(const dml_fsymlib_struc *d, mat_cont_struc **cont);
// A standard symbol whose outline equals the contour (within 1 mil), found
// among the forms round, square, rectangle, rounded rectangle, oval, donut;
// with create 1 it is created in the job. *found 0 when none fits.
int dml__fsymlib_match_standard(int job, const mat_cont_struc *cont, int create, int centred,
                                dml_fsym_ref_struc *match, int *found);
// A symbol for a list of shapes: a standard symbol when the shapes' outline
// is one (turned by *rotation whole degrees clockwise and centred at (*x, *y)),
// else a user symbol named name (made unique) holding the shapes as surfaces,
// with its origin at the shapes' centre. tol: the fit tolerance.
int dml__fsymlib_create_from_shapes(int job, const char *name, const mat_shape_struc *shapes, int num, int tol,
                                    int *reserved, int flags, int *sym_type, int *sym, int *rotation, int *x,
                                    int *y);

// ---- symbols in general -------------------------------------------------------
// Name of a symbol reference (units 0 inch, 1 metric): rounds "r<d>", squares
// "s<d>", symbols their entity's name (standard ones renamed by units).
int dml__fsym_fsym2name(char *name, int units, int sym_type, int sym);
// Reference of a name in the job: standard names give their symbol (created
// when create is 1), other names the job's user symbol of that name;
// DML_ERR_NOT_FOUND when there is none.
int dml__fsym_name2fsym(int job, const char *name, int units, int create, int *sym_type, int *sym);
// Opens the user symbol name of the job; *lyr gets its layer. With create 1 a
// missing symbol is made (an entity of type symbol with one layer).
int dml__fsym_open(int job, const char *name, int *lyr, int create);
// The layer of a symbol entity (a symbol layer gives itself); -1 and
// DML_ERR_ID for anything else.
int dml__fsym_stpid2lyrid(int ent, int *lyr);
// *standard 1 for rounds, squares and standard symbol layers.
int dml__fsym_is_standard(int sym_type, int sym, int *standard);
// Box of a symbol around its origin: rounds and squares by their size, a
// symbol layer by its features.
int dml__fsym_limits(int sym_type, int sym, mat_limits_struc *box);
// *equal 1 when the two symbol layers hold the same features (any order).
int dml__fsym_compare(int lyr1, int lyr2, int *equal);
// A turned (degrees clockwise) and optionally mirrored copy of a symbol as a
// new user symbol of the job (named after the original, made unique); rounds
// keep their reference when the angle and mirror leave them unchanged.
int dml__fsym_trans(int sym_type, int sym, double angle, int mirror, int job, int *out_type, int *out_sym);
// As dml__fsym_trans, but angles that are multiples of 90 without a mirror
// give the symbol back unchanged.
int dml__fsym_trans_no_90(int sym_type, int sym, double angle, int mirror, int job, int *out_type, int *out_sym);
// Nest flag: the symbol holds pads of other symbols (set by the readers).
int dml__fsym_set_sym_nest(int lyr);
int dml__fsym_get_sym_nest(int lyr, int *nested);
// Active polarity: 1 when the symbol draws negative features (its own or of
// nested symbols). set_all computes it for every symbol of the job.
int dml__fsym_set_act_polarity_all(int job);
int dml__fsym_get_act_polarity(int sym, int *active);
// Resized (dependent) forms of base symbols: a symbol layer may be marked as
// the base symbol base resized by size (database units; 0: the base as it is)
// and turned by base_rot degrees. get_base_from_dependent gives *dependent 1
// with the base's name (in units), size, rotation and base layer id for such
// a symbol; otherwise *dependent 0, the symbol's own name and *base_id -1.
// Any output but base_name may be null.
int dml__fsym_set_dependent(int sym, int base, int size, int base_rot);
int dml__fsym_get_base_from_dependent(int sym, int units, char *base_name, int *dependent, int *size,
                                      int *base_rot, int *base_id);
// Shapes of a symbol reference around the origin (standard symbols their
// outline contour, user symbols the shapes of their features);
// *shapes allocated with gen__mem_malloc, free each with mat__shape_free.
int dml__fsym_2mat(int sym_type, int sym, mat_shape_struc **shapes, int *count);
// The shapes of dml__fsym_2mat placed as the pad stands (position, turn,
// mirror): a symbol drawn only with strokes, which encloses no area, too.
int dml__fsym_pad_2mat(const dml_feat_struc *pad, mat_shape_struc **shapes, int *count);
}
