// The geometry library: points, limits, transforms, shapes, polygons of line
// and arc edges, contours of islands with holes, and the operations on them
// (booleans, offsets, repair, fills, patterns, decomposition, recognition).
// Boolean work runs on Clipper (libpolyclipping); the job database's features
// are turned into and out of these shapes by dml__f_2mat / dml__f_from_mat.
#pragma once
#include <cstddef>
#include <cstdint>

// ---- status codes -----------------------------------------------------------
enum {
  MAT_OK = 0,
  MAT_ERR_INTERNAL = 910001,   // failed internal check (bad pointer, bad record)
  MAT_ERR_MEM = 910002,        // out of memory
  MAT_ERR_ARG = 910003,        // bad argument value
  MAT_ERR_GEOM = 910004,       // degenerate or unusable geometry
  MAT_ERR_FAILED = 910005      // the operation found no result (e.g. no fit)
};

// ---- points, boxes, transforms ----------------------------------------------
#include "mat/mat_types.h"
#define MAT_LIMITS_EMPTY 0x7fffffff   // xmin of an empty box

struct mat_dpoint_struc { double x, y; };
struct mat_dlimits_struc { double xmin, ymin, xmax, ymax; };

extern "C" {
// Point p through t (in place). _p works on a point record, the plain form on
// two ints.
int mat__trans_local2world(int *x, int *y, const mat_trans_struc *t);
int mat__trans_local2world_p(mat_point_struc *p, const mat_trans_struc *t);
int mat__trans_local2world_d(double *x, double *y, const mat_trans_struc *t);
// Inverse of local2world (world point back into the local frame).
int mat__trans_world2local_p(mat_point_struc *p, const mat_trans_struc *t);
// out = outer after inner (first inner, then outer). Scales compose exactly
// when they are uniform.
int mat__trans_add(const mat_trans_struc *inner, const mat_trans_struc *outer, mat_trans_struc *out);
// out = the inverse of t.
int mat__trans_reverse(const mat_trans_struc *t, mat_trans_struc *out);
// Sets the turn of t from degrees (clockwise): quarter turns when the angle
// is within 1e-9 of a multiple of 90, else rot -1 and the angle in radians.
int mat__trans_set_angle(mat_trans_struc *t, double degrees);
// As set_angle; mirror is set as given.
int mat__trans_set_angle2(mat_trans_struc *t, double degrees, int mirror);
// The turn of t in degrees, 0 <= deg < 360.
double mat__trans_get_angle(const mat_trans_struc *t);
// Degrees into 0 <= a < 360.
double mat__trans_mod_rot(double degrees);
// The same turn in the opposite sense: (360 - a) into 0 <= a < 360.
double mat__trans_rev_rot(double degrees);
// Axis class of an angle (degrees) against a reference: 0..3 when angle -
// reference is within 1e-6 of k * 90 (k = 0..3), -1 otherwise. A reference
// of -1.0 counts as 0.
int mat__trans_angle_axis(double degrees, double reference);
// Box of a box through t (the four corners, re-ordered), in place.
int mat__trans_limits_local2world(mat_limits_struc *box, const mat_trans_struc *t);
// Grows box to hold other (an empty other changes nothing).
int mat__trans_expand_limits(mat_limits_struc *box, const mat_limits_struc *other);
// Widens a non-empty box by d on all four sides (d may be negative).
int mat__trans_expand_limits_d(mat_limits_struc *box, int d);
}

// ---- shapes -----------------------------------------------------------------
// One drawn element. Widths of lines and arcs are packed with the square-end
// flag: wsq = width << 1 | square (MAT_WSQ / MAT_WIDTH / MAT_SQUARE).
enum {
  MAT_SHAPE_NONE = 0,
  MAT_SHAPE_POINT = 1,    // pnt
  MAT_SHAPE_SEG = 2,      // seg: a straight segment without width
  MAT_SHAPE_CURVE = 4,    // seg: an arc without width (centre, cw)
  MAT_SHAPE_LINE = 8,     // seg: a straight line with width and end style
  MAT_SHAPE_CIRCLE = 16,  // circle: centre and radius (a filled disc)
  MAT_SHAPE_SQUARE = 32,  // square: centre and half side
  MAT_SHAPE_RECT = 64,    // rect: lower-left corner, width, height
  MAT_SHAPE_ARC = 128,    // seg: an arc with width
  MAT_SHAPE_PLINE = 256,  // pline: point list, a polyline with width
  MAT_SHAPE_CONT = 512    // cont: a contour (islands and holes), owned
};
#define MAT_WSQ(width, square) (((width) << 1) | ((square) ? 1 : 0))
#define MAT_WIDTH(wsq) ((wsq) >> 1)
#define MAT_SQUARE(wsq) ((wsq) & 1)

struct mat_cont_struc;

struct mat_shape_struc {
  int type;   // MAT_SHAPE_*
  union {
    struct { int x, y; } pnt;
    struct { int xs, ys, xe, ye; int wsq; int xc, yc; int cw; } seg;
    struct { int xc, yc, r; } circle;
    struct { int xc, yc, hs; } square;
    struct { int x, y, w, h; } rect;
    struct { mat_point_struc *pts; int n; int wsq; } pline;   // pts owned
    struct { mat_cont_struc *cont; int id; } cont;            // cont owned
  };
};

// An arc in doubles (NC programs and document units before rounding).
struct mat_dcurve_struc {
  double xs, ys, xe, ye, xc, yc;
  int cw;          // 1 clockwise
  int width;       // database units, 0 for a bare curve
  int square;      // 1 square ends
};

extern "C" {
// Frees what a shape owns (a contour, a point list) and clears it.
int mat__shape_free(mat_shape_struc *s);
// Deep copy.
int mat__shape_dup(const mat_shape_struc *src, mat_shape_struc *dst);
// Shape through t, in place (arcs keep their sense under turns; a mirror flips it).
int mat__trans_shape(mat_shape_struc *s, const mat_trans_struc *t);
// As trans_shape; circles, squares and rectangles that a free turn or mirror
// cannot keep become contours.
int mat__trans_shape2(mat_shape_struc *s, const mat_trans_struc *t);
// Box of a shape, including its width.
int mat__trans_shape_limits(const mat_shape_struc *s, mat_limits_struc *box);
// Centre of a shape (the middle of its box; a point, circle or square: its centre).
int mat__trans_shape_center(const mat_shape_struc *s, mat_point_struc *p);
// Box as a MAT_SHAPE_RECT shape.
int mat__trans_limits2rect(const mat_limits_struc *box, mat_shape_struc *rect);
// Box of an arc in doubles; radius is the arc's radius as the caller knows it.
int mat__trans_dcurve_limits(const mat_dcurve_struc *arc, double radius, mat_dlimits_struc *box);
// Arc representation: from an arc shape (SEG/CURVE/LINE/ARC with a centre) to
// centre, radius and the start and end angles in degrees (counter-clockwise
// from the x axis, 0 <= a < 360; end == start for a full circle).
int mat__trans_arc_representation(const mat_shape_struc *arc, mat_point_struc *centre,
                                  double *radius, double *start_deg, double *end_deg);
// Curve representation. mode 0: from the shape give the diameter, the start
// angle and the signed sweep (radians, counter-clockwise positive, -2pi..2pi;
// a full circle gives +-2pi). mode 1: build the shape's start, end and cw from
// its centre and the given diameter, start angle and sweep.
int mat__trans_curve_representation(int mode, mat_shape_struc *curve, double *diameter,
                                    double *start_rad, double *sweep_rad);
// Splits a full circle (an arc shape whose start equals its end) into two half arcs.
int mat__trans_break_circle(const mat_shape_struc *circle, mat_shape_struc *half1, mat_shape_struc *half2);
// The outline of a square-ended line as a contour shape (a diagonal line drawn
// with a square aperture sweeps a hexagon); width is the aperture side.
int mat__trans_sqr_line_pointed_shape(const mat_point_struc *start, const mat_point_struc *end,
                                      int width, mat_shape_struc *shape_out);
// Distance between two shapes (0 when they touch or overlap; widths count).
int mat__dist_dist(const mat_shape_struc *a, const mat_shape_struc *b, double *dist);
// As dist_dist; pts (may be null) gets the two nearest points.
int mat__dist(const mat_shape_struc *a, const mat_shape_struc *b, double *dist, mat_point_struc *pts);
// A shape prepared for many distance tests: its boundary cut into segments
// once, with boxes over runs of them so that a test skips far edges.
typedef struct mat_dist_geo_struc mat_dist_geo_struc;
int mat__dist_geo_make(const mat_shape_struc *s, mat_dist_geo_struc **geo);
void mat__dist_geo_free(mat_dist_geo_struc *geo);
// *within = 1 when mat__dist_dist of the two shapes would be <= limit.
int mat__dist_geo_within(const mat_dist_geo_struc *a, const mat_dist_geo_struc *b, double limit, int *within);
// Length of a shape's centre line (segments, arcs, polylines; 0 for others).
int mat__query_shape_len(const mat_shape_struc *s, double *len);
// The end point of a square-ended line moved inwards by half_width along the
// line from end towards other (the "extremity" of the drawn stroke).
int mat__query_point_extr(const mat_point_struc *end, const mat_point_struc *other, int half_width,
                          mat_point_struc *out);
}

// ---- intersections ----------------------------------------------------------
struct mat_int_struc {
  int room;                 // capacity of pts
  int num;                  // intersection points found
  mat_dpoint_struc *pts;
};
extern "C" {
int mat__int_construct(mat_int_struc *ir, int room);
int mat__int_destruct(mat_int_struc *ir);
// Intersections of two circles. Circles that touch within tol give one point;
// equal circles give none.
int mat__int_dcircle2dcircle_tol(double x1, double y1, double r1, double x2, double y2, double r2,
                                 double tol, mat_int_struc *ir);
// Intersections of the centre lines of two shapes (segments, arcs, circles).
int mat__int(const mat_shape_struc *a, const mat_shape_struc *b, mat_int_struc *ir);
}

// ---- polygons and contours --------------------------------------------------
// A contour is one allocation of records: a contour header, then for each
// polygon a polygon header followed by its edges. A polygon handle points at
// a polygon header (inside a contour or standing alone); an edge is a record
// of type MAT_REC_SEG or MAT_REC_CURVE read by value with mat__poly_get_edge.
//
// Orientation: an island runs clockwise and has flags.dir 1; a hole runs
// counter-clockwise and has flags.dir 0. Curves have flags.dir 1 when they
// run clockwise.
enum {
  MAT_REC_CONT = 1,    // contour header: nrec = records in use, room = capacity
  MAT_REC_POLY = 2,    // polygon header: nrec = edges + 1
  MAT_REC_SEG = 3,     // straight edge (xs, ys) -> (xe, ye)
  MAT_REC_CURVE = 4    // arc edge with centre (xc, yc)
};
// Contour kinds (mat__cont_get_type)
enum {
  MAT_CONT_EMPTY = 0,
  MAT_CONT_INH = 1,    // islands and holes, oriented, each hole after its island
  MAT_CONT_RAW = 2     // polygons as added, not yet nested
};

struct mat_rec_flags {
  unsigned type : 4;   // MAT_REC_*
  unsigned dir : 1;    // polygon: 1 island; curve: 1 clockwise
  unsigned kind : 2;   // contour header: MAT_CONT_*
  unsigned : 25;
};

struct mat_cont_struc {
  mat_rec_flags flags;
  int nrec;
  int room;                  // contour header only
  int xs, ys, xe, ye, xc, yc;
};

extern "C" {
// Contours. create makes an empty contour with room for n records.
int mat__cont_create_fn(int room, mat_cont_struc **cont, const char *file, int line);
int mat__cont_dup_fn(const mat_cont_struc *src, mat_cont_struc **dst, const char *file, int line);
int mat__cont_free(mat_cont_struc *cont);
int mat__cont_get_type(const mat_cont_struc *cont, int *type);
int mat__cont_get_nrec(const mat_cont_struc *cont, int *nrec);
// Appends a copy of poly (closed) as it is, with its orientation flag.
int mat__cont_add_phys_poly(mat_cont_struc **cont, const mat_cont_struc *poly);
// Appends a copy of poly and marks the contour raw (to be nested again).
int mat__cont_add_poly(mat_cont_struc **cont, const mat_cont_struc *poly);
// Number of polygons and the i-th polygon (a pointer into the contour).
int mat__cont_get_npoly(const mat_cont_struc *cont, int *n);
int mat__cont_get_poly(const mat_cont_struc *cont, int i, const mat_cont_struc **poly);
int mat__cont_get_first_poly(const mat_cont_struc *cont, const mat_cont_struc **poly);
// Walks polygons: cursor starts at 0; poly is null at the end.
int mat__cont_get_next_poly(const mat_cont_struc *cont, int *cursor, const mat_cont_struc **poly);
// Walks the edges of a polygon: cursor starts at 0 and is -1 after the last.
int mat__cont_get_next_edge(const mat_cont_struc *poly, int *cursor, mat_cont_struc *edge);
// Islands: after make_inh, island i is a new contour holding the island and
// its holes (free it with mat__cont_free).
int mat__cont_get_nislands(const mat_cont_struc *cont, int *n);
int mat__cont_get_island(const mat_cont_struc *cont, int i, mat_cont_struc **island);
// Polygon indexes in the library's order: each island followed by its holes.
// order is allocated with gen__mem_malloc; the caller frees it (gen__mem_free).
int mat__cont_get_sorted_poly(const mat_cont_struc *cont, int **order, int *count);
// Counts of holes and islands.
int mat__cont_holes_isls(const mat_cont_struc *cont, int *holes, int *islands);
// Nests the polygons into islands and holes (by containment, even-odd),
// orients them and orders each island before its holes. Polygons are read
// even-odd: a polygon inside another is a hole of it, whatever its direction.
// When the polygons enclose no area, *cont is freed and becomes null.
int mat__cont_make_inh(mat_cont_struc **cont);
// A contour from the edges of one closed outline (a region, an aperture
// outline): the edges are joined into a polygon, closed and nested as
// make_inh does. MAT_ERR_GEOM when they enclose nothing; on any failure
// *cont stays null.
int mat__cont_from_shapes(const mat_shape_struc *edges, int n, mat_cont_struc **cont);
// Orders loose polygons into a raw contour (no copies are kept by the caller).
int mat__cont_order_poly_to_cont(mat_cont_struc **polys, int n, mat_cont_struc **cont);
int mat__cont_get_cont_limits(const mat_cont_struc *cont, mat_limits_struc *box);
int mat__cont_limits2poly(const mat_limits_struc *box, mat_cont_struc **cont);
int mat__cont_trans(mat_cont_struc *cont, const mat_trans_struc *t);
// Scales about (xc, yc).
int mat__cont_scale(mat_cont_struc *cont, double xc, double yc, double sx, double sy);
// Turns counter-clockwise by degrees about (0, 0) (the geometric sense).
int mat__cont_rotate_fi(mat_cont_struc *cont, double degrees);
// Area (islands positive, holes negative) with arcs exact.
int mat__cont_area(const mat_cont_struc *cont, double *area);
// 1 when the point lies inside (on an island and in none of its holes).
int mat__cont_point_inside(const mat_cont_struc *cont, double x, double y, int *inside);
// The outline of a shape as a contour (lines and arcs with their width and
// ends, circles, squares, rectangles; a contour shape is copied).
int mat__cont_shape(const mat_shape_struc *s, mat_cont_struc **cont);
// As cont_shape, but the result is put back into the shape as a contour shape.
int mat__cont_shape2(mat_shape_struc *s);
// Shapes of a contour's edges. cont_edges2shapes: the edges of one polygon as
// SEG/CURVE shapes; with tol > 0 runs of edges within tol of a straight
// line are merged. shapes allocated with gen__mem_malloc.
int mat__cont_edges2shapes(const mat_cont_struc *poly, int tol, mat_shape_struc **shapes, int *count);
int mat__cont_edge2shape(const mat_cont_struc *edge, mat_shape_struc *shape);
int mat__cont_line(const mat_shape_struc *line, mat_cont_struc **cont);   // LINE shape outline
int mat__cont_arc(const mat_shape_struc *arc, mat_cont_struc **cont);     // ARC shape outline
// Grows (d > 0) or shrinks (d < 0) every island by dx in x and dy in y
// (equal amounts give a true offset with round corners). The result may be
// empty (*cont becomes null) when everything shrinks away. A zero amount on
// one axis only, or amounts of opposite signs, give MAT_ERR_ARG; a result
// outside the coordinate range gives MAT_ERR_GEOM and keeps *cont.
int mat__cont_enlarge_2(mat_cont_struc **cont, int dx, int dy);
// Recognition. is_rect: the best fitting axis-aligned rectangle (the box),
// deviation: the largest distance of the contour from it (0.0 for an exact
// rectangle), status 0 for a single polygon, 1 otherwise; rect gets the box.
// is_oval: the best fitting oval in the box: deviation, status, half width,
// centre segment (shape LINE with width 2 * half width).
int mat__cont_is_rect(const mat_cont_struc *cont, double *deviation, int *status, mat_shape_struc *rect);
int mat__cont_is_oval(const mat_cont_struc *cont, double *deviation, int *status, int *half_width,
                      mat_shape_struc *oval);
// Rounded rectangle (axis-aligned) within tol: is (1/0), deviation (max
// distance), corner radius, width, height and the four corner radii
// (upper right, upper left, lower left, lower right).
int mat__cont_is_round_rect_gen(const mat_cont_struc *cont, int tol, int *is, double *deviation,
                                int *radius, int *width, int *height, int corners[4]);

// Polygons standing alone.
int mat__poly_create_fn(int room, mat_cont_struc **poly, const char *file, int line);
int mat__poly_free(mat_cont_struc *poly);
// Appends the centre lines of shapes (SEG/LINE as straight edges, CURVE/ARC as
// arcs; a full circle as one closed curve) as edges.
int mat__poly_add_mat_shapes(mat_cont_struc **poly, const mat_shape_struc *shapes, int n);
int mat__poly_filter_zero_length(mat_cont_struc *poly);
// Closes the polygon (a closing edge when the last end is not the first start)
// and sets flags.dir from its orientation (1 clockwise).
int mat__poly_close(mat_cont_struc **poly);
// Reverses the direction of every edge and flips flags.dir.
int mat__poly_change_dir(mat_cont_struc *poly);
int mat__poly_get_nedges(const mat_cont_struc *poly, int *n);
int mat__poly_get_edge(const mat_cont_struc *poly, int i, mat_cont_struc *edge);
int mat__poly_get_limits(const mat_cont_struc *poly, mat_limits_struc *box);
// A copy of poly with arcs replaced by chords no farther than tol database
// units from the arc.
int mat__poly_break_curves(const mat_cont_struc *poly, double tol, mat_cont_struc **broken);
}

// ---- boolean operations -----------------------------------------------------
// One operand: a shape (usually a contour shape) and what it does with the
// result so far.
enum { MAT_COP_ADD = 1, MAT_COP_AND = 2, MAT_COP_SUB = 3, MAT_COP_XOR = 4 };
struct mat_cop_struc {
  mat_shape_struc shape;
  short op;
};
extern "C" {
// Runs the operations in order starting from an empty area; result is a
// contour shape in island/hole form, or type MAT_SHAPE_NONE when empty.
// Arcs are approximated only where operands overlap; disjoint islands and
// holes keep their arcs.
int mat__cop_do(const mat_cop_struc *ops, int n, mat_shape_struc *result, int flags);
int mat__cop_free(mat_cop_struc *ops, int n);   // frees the shapes, not the array
// Arc tolerance of the boolean operations (database units, default 254).
void mat__cop_set_tolerance(double tol);
}

// ---- self-intersections -----------------------------------------------------
extern "C" {
// 1 in *found when any polygon of cont crosses itself or another polygon.
int mat__sip_find_self_inter(const mat_cont_struc *cont, int *found);
// Repairs crossings (non-zero winding); *fixed 1 when the result is clean.
int mat__sip_fix(mat_cont_struc **cont, int *fixed);
// As sip_fix, first snapping points closer than tol together.
int mat__sip_fix_tol(mat_cont_struc **cont, int tol, int *fixed);
}

// ---- fills, patterns, decomposition ----------------------------------------
// Fill parameters, sixteen ints in this order (sizes in database units):
struct mat_fill_params_struc {
  int kind;            // 0 none, 1 outline then parallel strokes, 2 strokes only
  int overlap;         // percent of the brush that neighbouring strokes overlap
  int border_overlap;  // percent of the brush that the inner strokes overlap the outline
  int max_strokes;     // upper bound of strokes per contour (0: none)
  int arc_step;        // degrees per chord when arcs are followed by strokes
  int angle;           // direction of the strokes, degrees (0 horizontal, 90 vertical)
  int min_brush;       // smallest brush
  int brush_step;      // brush widths are multiples of this
  int tolerance;       // geometric tolerance
  int max_brush;       // largest brush for the strokes
  int min_gap;         // gaps narrower than this are left unfilled
  int max_border;      // largest brush for the outline
  int border_tol;      // tolerance of the outline
  int no_outline;      // 1: strokes only, the outline is not drawn
  int reserved;
  int polarity;        // -1 keep, 0 positive, 1 negative traces
};

// One trace of a fill: a stroke drawn with a round brush.
struct mat_trace_struc {
  int type;            // MAT_SHAPE_LINE or MAT_SHAPE_ARC
  int xs, ys, xe, ye, xc, yc, cw;
  int width;           // brush diameter
};

struct mat_fill_struc {
  mat_trace_struc *traces;
  int num_traces;
  int room;
};

extern "C" {
int mat__fill_construct(mat_fill_struc *fill, int room);
int mat__fill_destruct(mat_fill_struc *fill);
// Covers the contour with round-brush traces (lines and arcs) that stay
// inside it and together cover it up to the tolerance.
int mat__fill_contour(const mat_cont_struc *cont, mat_fill_struc *fill, const mat_fill_params_struc *prm);
// Hole-free pieces: each island with holes is cut into pieces without holes
// that together cover it exactly. pieces: an array of polygons (each a
// one-polygon contour), freed with mat__fill_free_poly_list.
struct mat_poly_list_struc {
  mat_cont_struc **polys;
  int num;
};
int mat__fill_decompose(const mat_cont_struc *cont, int a, int b, mat_poly_list_struc *pieces);
int mat__fill_decompose_controlled(const mat_cont_struc *cont, int a, int b, int c, mat_poly_list_struc *pieces);
int mat__fill_free_poly_list(mat_poly_list_struc *pieces);
// Convex pieces with at most max_edges edges each (arcs are broken first with
// a tolerance of tol database units).
int mat__decompose_convex(const mat_cont_struc *cont, int max_edges, int tol, mat_poly_list_struc *pieces);
}

// Pattern over an island: the elements (shapes around the origin of one cell)
// are repeated every (dx, dy) and clipped to the island.
struct mat_pat_struc {
  const mat_shape_struc *elems;
  int num_elems;
  int dx, dy;
};
struct mat_pat_opts_struc {
  char reserved[16];
  int clip;            // 1: clip elements to the island (0: keep elements inside only)
  int border;          // 1: add the island's outline as line shapes
  int xorig, yorig;    // origin of the grid
};
struct mat_shape_list_struc {
  mat_shape_struc *shapes;
  int num;
};
extern "C" {
// inside: the elements (or their clipped parts) inside the island;
// border: the cut pieces at the edge (with clip) and the outline (with border).
int mat__pat(const mat_cont_struc *island, const mat_pat_struc *pat, const mat_pat_opts_struc *opts,
             mat_shape_list_struc *inside, mat_shape_list_struc *border, int flags);
int mat__shape_list_free(mat_shape_list_struc *list);
}

// ---- polylines and outlines -------------------------------------------------
struct mat_pline_struc {
  mat_shape_struc *edges;   // SEG/CURVE (or LINE/ARC) shapes in order
  int num;
  int closed;
};
struct mat_pline_set_struc {
  mat_pline_struc *plines;
  int num;
};
extern "C" {
// Joins shapes whose ends meet within tol into polylines.
int mat__pline_edges2plines(const mat_shape_struc *shapes, int first, int count, int tol,
                            mat_pline_set_struc *set, int flags);
int mat__pline_free_set(mat_pline_set_struc *set);
// The outline of a run of steps (line and arc shapes, end to end) as a contour
// shape: the steps are closed into polygons (ends within tol meet), nested
// and oriented. arc_tol, mode and max_edges are the options of the outline
// builder (passed as the callers give them).
int mat__util_shapes_to_outline(const mat_shape_struc *steps, int count, int tol, int mode, int arc_tol,
                                int max_edges, mat_shape_struc *outline);
// A bare SEG or CURVE becomes a LINE or ARC of zero width (in place).
int mat__util_thick_edge(mat_shape_struc *s);
// Start and end points of a shape (line, arc, segment or curve).
int mat__util_get_edge_pse(const mat_shape_struc *s, mat_point_struc *start, mat_point_struc *end);
}
