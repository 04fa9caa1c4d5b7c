// Calls of the feature and geometry libraries that are declared but not yet
// built: each logs an internal message and returns 909999. This file
// shrinks as the calls are built and goes when it is empty.
#include "dml/dml_feat.h"
#include "dml/dml_fsym.h"
#include "gen/gen.h"
#include "mat/mat.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

// Gives callers of these entry points something to link against: each body hands its own name to
// one helper and returns that helper's status unchanged. The parameters are ignored, so nothing is
// read, allocated or written through a pointer, and null arguments do no harm here. A caller must
// test the status before it looks at an output, because outputs keep whatever they held before the
// call. The entry points share no state and may be called in any order.
static int pending(const char *name) {
  // The name goes in as an argument to %s, not as the format itself, so its characters are not
  // taken as format directives.
  gen__log_write_severity("INTERNAL", "%s is not available yet\n", name);
  // The status is the same for every call, so only the logged name tells which one was reached.
  return 909999;
}

extern "C" {
// These definitions have C linkage, so parameter types are not part of the linked symbol. A real
// definition of the same name has to replace the one here, as two in one program clash at link
// time.
int dml__fglobal_contourize(int lyr, int a, int b, int c, int d, int *count, int e) { return pending("dml__fglobal_contourize"); }
int dml__fglobal_clean_islands_holes(int lyr, int a, int b, int min_size, int mode, int *count, int c) { return pending("dml__fglobal_clean_islands_holes"); }
int dml__fglobal_f_to_contop(int lyr, const dml_feat_struc *f, mat_cop_struc **ops, int *n) { return pending("dml__fglobal_f_to_contop"); }
int dml__f_break_diag_line(int lyr, const dml_feat_struc *f, dml_feat_struc **pieces, int *count) { return pending("dml__f_break_diag_line"); }
int dml__f_break_diag_line_min(int lyr, const dml_feat_struc *f, int width, dml_feat_struc **pieces, int *count) { return pending("dml__f_break_diag_line_min"); }
// Neither the features pointer nor the count is set. A caller that frees or walks the result
// without testing the status needs them at null and 0 beforehand.
int dml__f_fill(int lyr, const dml_feat_struc *surface, const mat_fill_params_struc *prm, dml_feat_struc **features, int *count) { return pending("dml__f_fill"); }
// The cursor is not advanced, so a loop that calls until the cursor reaches the end must also stop
// on a nonzero status.
int dml__f_text_construct(int lyr, int *cursor, int max_chars, dml_feat_struc *f) { return pending("dml__f_text_construct"); }
// With no output parameter, the return value is all a caller gets: one that takes it as the
// setting itself would work with 909999.
int dml__trans_break_arc_k_get(void) { return pending("dml__trans_break_arc_k_get"); }
int dml__trans_break_arc(double xc, double yc, double radius, double start_deg, double end_deg, double **pts, int *count) { return pending("dml__trans_break_arc"); }
int dml__fsymlib_match_standard(int job, const mat_cont_struc *cont, int create, int centred, dml_fsym_ref_struc *match, int *found) { return pending("dml__fsymlib_match_standard"); }
// The five results from sym_type to y stay as they were, and so does reserved.
int dml__fsymlib_create_from_shapes(int job, const char *name, const mat_shape_struc *shapes, int num, int tol, int *reserved, int flags, int *sym_type, int *sym, int *rotation, int *x, int *y) { return pending("dml__fsymlib_create_from_shapes"); }
// The answer would come through equal, not the return value: a nonzero return does not mean that
// the layers differ.
int dml__fsym_compare(int lyr1, int lyr2, int *equal) { return pending("dml__fsym_compare"); }
int dml__fsym_trans(int sym_type, int sym, double angle, int mirror, int job, int *out_type, int *out_sym) { return pending("dml__fsym_trans"); }
int dml__fsym_trans_no_90(int sym_type, int sym, double angle, int mirror, int job, int *out_type, int *out_sym) { return pending("dml__fsym_trans_no_90"); }
int dml__fsym_set_act_polarity_all(int job) { return pending("dml__fsym_set_act_polarity_all"); }
int dml__fsym_get_act_polarity(int sym, int *active) { return pending("dml__fsym_get_act_polarity"); }
int dml__fsym_2mat(int sym_type, int sym, mat_shape_struc **shapes, int *count) { return pending("dml__fsym_2mat"); }
int mat__dist_dist(const mat_shape_struc *a, const mat_shape_struc *b, double *dist) { return pending("mat__dist_dist"); }
int mat__dist(const mat_shape_struc *a, const mat_shape_struc *b, double *dist, mat_point_struc *pts) { return pending("mat__dist"); }
int mat__query_shape_len(const mat_shape_struc *s, double *len) { return pending("mat__query_shape_len"); }
int mat__query_point_extr(const mat_point_struc *end, const mat_point_struc *other, int half_width, mat_point_struc *out) { return pending("mat__query_point_extr"); }
// The structure is not initialised, so after this call its fields still hold what the caller's
// memory held.
int mat__int_construct(mat_int_struc *ir, int room) { return pending("mat__int_construct"); }
// Nothing is released and the structure is not reset, so whatever it owns stays with the caller.
int mat__int_destruct(mat_int_struc *ir) { return pending("mat__int_destruct"); }
int mat__int_dcircle2dcircle_tol(double x1, double y1, double r1, double x2, double y2, double r2, double tol, mat_int_struc *ir) { return pending("mat__int_dcircle2dcircle_tol"); }
int mat__int(const mat_shape_struc *a, const mat_shape_struc *b, mat_int_struc *ir) { return pending("mat__int"); }
// The status parameter is separate from the returned status and is not written, so a failed call
// says nothing about the contour's form.
int mat__cont_is_rect(const mat_cont_struc *cont, double *angle, int *status, mat_shape_struc *rect) { return pending("mat__cont_is_rect"); }
int mat__cont_is_oval(const mat_cont_struc *cont, double *deviation, int *status, int *half_width, mat_shape_struc *oval) { return pending("mat__cont_is_oval"); }
// corners is passed as a plain pointer despite the [4], so the compiler does not check the length
// of the caller's array.
int mat__cont_is_round_rect_gen(const mat_cont_struc *cont, int tol, int *is, double *deviation, int *radius, int *width, int *height, int corners[4]) { return pending("mat__cont_is_round_rect_gen"); }
int mat__fill_construct(mat_fill_struc *fill, int room) { return pending("mat__fill_construct"); }
int mat__fill_destruct(mat_fill_struc *fill) { return pending("mat__fill_destruct"); }
int mat__fill_contour(const mat_cont_struc *cont, mat_fill_struc *fill, const mat_fill_params_struc *prm) { return pending("mat__fill_contour"); }
int mat__fill_decompose(const mat_cont_struc *cont, int a, int b, mat_poly_list_struc *pieces) { return pending("mat__fill_decompose"); }
int mat__fill_decompose_controlled(const mat_cont_struc *cont, int a, int b, int c, mat_poly_list_struc *pieces) { return pending("mat__fill_decompose_controlled"); }
// The list is left as it is, so its pointers and counts do not change after the call.
int mat__fill_free_poly_list(mat_poly_list_struc *pieces) { return pending("mat__fill_free_poly_list"); }
int mat__decompose_convex(const mat_cont_struc *cont, int max_edges, int tol, mat_poly_list_struc *pieces) { return pending("mat__decompose_convex"); }
int mat__pat(const mat_cont_struc *island, const mat_pat_struc *pat, const mat_pat_opts_struc *opts, mat_shape_list_struc *inside, mat_shape_list_struc *border, int flags) { return pending("mat__pat"); }
int mat__shape_list_free(mat_shape_list_struc *list) { return pending("mat__shape_list_free"); }
int mat__pline_edges2plines(const mat_shape_struc *shapes, int first, int count, int tol, mat_pline_set_struc *set, int flags) { return pending("mat__pline_edges2plines"); }
int mat__pline_free_set(mat_pline_set_struc *set) { return pending("mat__pline_free_set"); }
// The outline keeps its earlier content, so a caller that reuses one structure would see the
// previous result if it ignored the status.
int mat__util_shapes_to_outline(const mat_shape_struc *steps, int count, int tol, int mode, int arc_tol, int max_edges, mat_shape_struc *outline) { return pending("mat__util_shapes_to_outline"); }
}
