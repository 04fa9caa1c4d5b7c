// Calls of the feature and geometry libraries that are declared but not yet
// built: each logs an internal message and returns 909999. This file
// shrinks as the calls are built and goes when it is empty.
#include "dml/dml_feat.h"
#include "dml/dml_fsym.h"
#include "gen/gen.h"
#include "mat/mat.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

static int pending(const char *name) {
  gen__log_write_severity("INTERNAL", "%s is not available yet\n", name);
  return 909999;
}

extern "C" {
int dml__fglobal_contourize(int lyr, int a, int b, int c, int d, int *count, int e) { return pending("dml__fglobal_contourize"); }
int dml__fglobal_clean_islands_holes(int lyr, int a, int b, int min_size, int mode, int *count, int c) { return pending("dml__fglobal_clean_islands_holes"); }
int dml__fglobal_f_to_contop(int lyr, const dml_feat_struc *f, mat_cop_struc **ops, int *n) { return pending("dml__fglobal_f_to_contop"); }
int dml__f_break_diag_line(int lyr, const dml_feat_struc *f, dml_feat_struc **pieces, int *count) { return pending("dml__f_break_diag_line"); }
int dml__f_break_diag_line_min(int lyr, const dml_feat_struc *f, int width, dml_feat_struc **pieces, int *count) { return pending("dml__f_break_diag_line_min"); }
int dml__f_fill(int lyr, const dml_feat_struc *surface, const mat_fill_params_struc *prm, dml_feat_struc **features, int *count) { return pending("dml__f_fill"); }
int dml__f_text_construct(int lyr, int *cursor, int max_chars, dml_feat_struc *f) { return pending("dml__f_text_construct"); }
int dml__trans_break_arc_k_get(void) { return pending("dml__trans_break_arc_k_get"); }
int dml__trans_break_arc(double xc, double yc, double radius, double start_deg, double end_deg, double **pts, int *count) { return pending("dml__trans_break_arc"); }
int dml__fsymlib_match_standard(int job, const mat_cont_struc *cont, int create, int centred, dml_fsym_ref_struc *match, int *found) { return pending("dml__fsymlib_match_standard"); }
int dml__fsymlib_create_from_shapes(int job, const char *name, const mat_shape_struc *shapes, int num, int tol, int *reserved, int flags, int *sym_type, int *sym, int *rotation, int *x, int *y) { return pending("dml__fsymlib_create_from_shapes"); }
int dml__fsym_compare(int lyr1, int lyr2, int *equal) { return pending("dml__fsym_compare"); }
int dml__fsym_trans(int sym_type, int sym, double angle, int mirror, int job, int *out_type, int *out_sym) { return pending("dml__fsym_trans"); }
int dml__fsym_trans_no_90(int sym_type, int sym, double angle, int mirror, int job, int *out_type, int *out_sym) { return pending("dml__fsym_trans_no_90"); }
int dml__fsym_set_act_polarity_all(int job) { return pending("dml__fsym_set_act_polarity_all"); }
int dml__fsym_get_act_polarity(int sym, int *active) { return pending("dml__fsym_get_act_polarity"); }
int dml__fsym_2mat(int sym_type, int sym, mat_shape_struc **shapes, int *count) { return pending("dml__fsym_2mat"); }
}
