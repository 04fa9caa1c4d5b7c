// AutoPlot Gerber polygon mode: the outline of a surface collected from the
// lines and arcs drawn while it is open, and its closing with the checks for
// zero-size and self-intersecting outlines. Where the lines come from is in
// tav_iatp_stmt.cpp and tav_iatp_aper.cpp.
#include <cmath>
#include <cstring>

#include "dml/dml.h"
#include "gen/gen.h"
#include "mat/mat.h"
#include "photoplot/tav_iatp.h"
#include "readers/rd_frame.h"

namespace {

constexpr int kClosedGap = 100;     // database units: a gap up to this is closed
constexpr int kRepairTol = 2540;    // snapping tolerance of the repair

// A polygon released on every path.
struct poly_guard {
  // The create calls write through the address of p, so the destructor frees whatever p holds at
  // scope exit; null means nothing was created.
  mat_cont_struc *p = nullptr;
  ~poly_guard() {
    if (p) mat__poly_free(p);
  }
};
struct cont_guard {
  mat_cont_struc *c = nullptr;
  ~cont_guard() {
    if (c) mat__cont_free(c);
  }
};

// A valid outline: a closed polygon of three edges or more, or holding an
// arc, whose box has width and height.
bool valid_outline(const mat_cont_struc *poly) {
  int n = 0;
  if (mat__poly_get_nedges(poly, &n) != 0 || n < 1) return false;
  bool curve = false;
  for (int i = 0; i < n; i++) {
    mat_cont_struc e{};
    if (mat__poly_get_edge(poly, i, &e) != 0) return false;
    curve = curve || e.flags.type == MAT_REC_CURVE;
  }
  mat_limits_struc box{};
  if (mat__poly_get_limits(poly, &box) != 0) return false;
  // Both box tests are strict, so edges that all lie on one horizontal or vertical line fail
  // however many there are.
  return (n >= 3 || curve) && box.xmax > box.xmin && box.ymax > box.ymin;
}

} // namespace

void iatp_free_poly() {
  // Each shape is released before clear(), which only drops the entries of the vector.
  for (mat_shape_struc &s : iatp_state.poly_s) mat__shape_free(&s);
  iatp_state.poly_s.clear();
  iatp_state.poly_s.shrink_to_fit();
}

void iatp_begin_polygon(int polarity, int island) {
  iatp_state_struc &s = iatp_state;
  // Shapes left from an earlier outline are dropped first, so two outlines cannot mix.
  iatp_free_poly();
  s.poly_polarity = polarity ? 1 : 0;
  s.poly_island = island ? 1 : 0;
  s.poly_open = 1;
  // The opening line is kept because iatp_end_polygon passes it to rd::emit, when s.line has
  // already moved on.
  s.poly_line = s.line;
}

int iatp_add_poly_shape(const dml_feat_struc &f) {
  mat_shape_struc shape{};
  GEN_TRY(dml__f_2mat(&f, 1, &shape));
  // From here the list owns the shape, and iatp_free_poly releases it.
  iatp_state.poly_s.push_back(shape);
  return 0;
}

int iatp_end_polygon() {
  iatp_state_struc &s = iatp_state;
  // Cleared before any check, so every return leaves the polygon closed and later lines become
  // features of their own.
  s.poly_open = 0;
  // Runs on every return, errors included. Being declared before the guards below, it is destroyed
  // after them, so sh stays filled while they release their contours.
  struct release {
    ~release() { iatp_free_poly(); }
  } rel;
  std::vector<mat_shape_struc> &sh = s.poly_s;
  if (sh.empty()) return 0;
  // A lone arc may go on, since it can enclose an area by itself; a lone segment cannot.
  if (sh.size() < 2 && sh[0].type != MAT_SHAPE_CURVE) {
    if (s.ill_polygon) {
      gen__log_write_severity("WARNING", GEN_MSG("tav_iatp", 3114, "Skipped zero size polygon - Line: %d"), s.line);
      return 0;
    }
    gen__log_write_severity("ERROR", GEN_MSG("tav_iatp", 3117, "Illegal zero size polygon.\n"));
    gen__err_ext(IATP_ERR_SYNTAX, GEN_MSG("tav_iatp", 3118, "Illegal zero size polygon."));
    return IATP_ERR_SYNTAX;
  }
  auto seg_or_curve = [](const mat_shape_struc &x) { return x.type == MAT_SHAPE_SEG || x.type == MAT_SHAPE_CURVE; };
  // The gap below reads the end points through the seg member for both kinds, so no other type may
  // get past this test.
  if (!seg_or_curve(sh.front()) || !seg_or_curve(sh.back()))
    return gen__log_internal("first and last shape a segment or arc", __FILE__, __LINE__, IATP_ERR_INTERNAL);
  const mat_shape_struc &first = sh.front(), &last = sh.back();
  // The cast comes before the subtraction, so far apart coordinates cannot overflow an integer.
  double gap = std::hypot(static_cast<double>(first.seg.xs) - last.seg.xe,
                          static_cast<double>(first.seg.ys) - last.seg.ye);
  // A last end 60 by 80 units from the first start gives a gap of 100 and adds no segment; 60 by
  // 81 rounds to 101 and adds one.
  if (std::llround(gap) > kClosedGap) {
    // first and last refer into sh, so the segment is filled completely before push_back, which
    // may move the storage and leave them dangling.
    mat_shape_struc close{};
    close.type = MAT_SHAPE_SEG;
    close.seg.xs = last.seg.xe, close.seg.ys = last.seg.ye;
    close.seg.xe = first.seg.xs, close.seg.ye = first.seg.ys;
    sh.push_back(close);
  }
  poly_guard poly;
  GEN_TRY(mat__poly_create_fn(static_cast<int>(sh.size()) + 2, &poly.p, __FILE__, __LINE__));
  GEN_TRY(mat__poly_add_mat_shapes(&poly.p, sh.data(), static_cast<int>(sh.size())));
  GEN_TRY(mat__poly_filter_zero_length(poly.p));
  int edges = 0;
  GEN_TRY(mat__poly_get_nedges(poly.p, &edges));
  // Several shapes that all sit on one point pass the size test above and end here, logged and
  // skipped without failing the file.
  if (edges == 0) {
    gen__log_write_severity("ERROR", GEN_MSG("tav_iatp", 3200, "Skipped zero size polygon - Line: %d"), s.line);
    return 0;
  }
  GEN_TRY(mat__poly_close(&poly.p));
  bool want_island = s.apr_mode || s.poly_island;
  // The direction flag must be nonzero for an island and zero for a hole; in apr_mode the outline
  // is turned as an island whatever poly_island says.
  if ((poly.p->flags.dir != 0) != want_island) GEN_TRY(mat__poly_change_dir(poly.p));
  if (!valid_outline(poly.p)) {
    // sh also counts the closing segment added above. A line drawn out and straight back has two
    // shapes and is skipped, while three or more shapes fail unless ill_polygon is set.
    if (sh.size() > 2 && !s.ill_polygon) {
      gen__log_write_severity("ERROR", GEN_MSG("tav_iatp", 3225, "Illegal self-intersecting polygon."));
      gen__err_ext(IATP_ERR_SYNTAX, GEN_MSG("tav_iatp", 3227, "Illegal self-intersecting polygon."));
      return IATP_ERR_SYNTAX;
    }
    gen__log_write_severity("ERROR", GEN_MSG("tav_iatp", 3232, "Skipped illegal polygon - Line: %d"), s.line);
    return 0;
  }
  // Self-intersections: a repair, then one at the snapping tolerance.
  cont_guard work;
  GEN_TRY(mat__cont_create_fn(edges + 4, &work.c, __FILE__, __LINE__));
  GEN_TRY(mat__cont_add_phys_poly(&work.c, poly.p));
  int fixed = 0, found = 0;
  GEN_TRY(mat__sip_find_self_inter(work.c, &found));
  if (found) {
    gen__log_write_severity("WARNING", GEN_MSG("tav_iatp", 3246, "Illegal self-intersecting polygon."));
    cont_guard repaired;
    // The repair runs on a copy, so work still holds the original outline if it fails and
    // ill_polygon lets the code go on.
    GEN_TRY(mat__cont_dup_fn(work.c, &repaired.c, __FILE__, __LINE__));
    int st = mat__sip_fix_tol(&repaired.c, kRepairTol, &fixed);
    if (st == 0 && fixed && repaired.c) {
      gen__log_write_severity("NONE", GEN_MSG("tav_iatp", 3279, "    ===> fixed."));
      // After the swap the guard named repaired holds the unrepaired contour and frees it at the
      // end of this block.
      std::swap(work.c, repaired.c);
    } else if (!s.ill_polygon) {
      gen__err_ext(IATP_ERR_SYNTAX, GEN_MSG("tav_iatp", 3273, "Illegal self-intersecting polygon.Not allowed"));
      return IATP_ERR_SYNTAX;
    } else {
      mat_limits_struc box{};
      GEN_TRY(mat__poly_get_limits(poly.p, &box));
      gen__log_write_severity("NONE", GEN_MSG("tav_iatp", 3258, "===> File = %s; Line = %d\n"), s.cur_file.c_str(),
                              s.line);
      // The points printed are the corners of the outline's bounding box, in inches: 10160000
      // units divided by 1000 and 10160 give 1.
      gen__log_write_severity("NONE", GEN_MSG("tav_iatp", 3262, "     found between points ( x = %6.4lf\", y = %6.4lf\")"),
                              box.xmin / 1000.0 / 10160, box.ymin / 1000.0 / 10160);
      gen__log_write_severity("NONE", GEN_MSG("tav_iatp", 3265, "                      and ( x = %6.4lf\", y = %6.4lf\")"),
                              box.xmax / 1000.0 / 10160, box.ymax / 1000.0 / 10160);
      s.bad_polygon = 1;
    }
  }
  // The target contour: the last exterior surface for a hole, else a new one.
  bool hole = !s.apr_mode && !s.poly_island;
  dml_feat_struc f{};
  int polarity = s.poly_polarity;
  cont_guard target;
  if (hole) {
    // A hole needs a surface emitted earlier outside apr_mode, because only that path sets the
    // index.
    if (s.contour_f_ind < 0)
      return gen__log_internal("state.contour_f_ind >= 0", __FILE__, __LINE__, IATP_ERR_SYNTAX);
    GEN_TRY(dml__f_get_fn(s.layer, s.contour_f_ind, &f, __FILE__, __LINE__));
    target.c = f.cont;
    // The contour now belongs to target alone; f gets it back only for the final call.
    f.cont = nullptr;
    polarity = f.flags.polarity;
  } else {
    GEN_TRY(mat__cont_create_fn(edges + 5, &target.c, __FILE__, __LINE__));
  }
  // Every polygon of the (maybe repaired) outline joins the contour; a hole
  // is nested into its surface again.
  int cursor = 0;
  const mat_cont_struc *p = nullptr;
  while (mat__cont_get_next_poly(work.c, &cursor, &p) == 0 && p) {
    if (hole)
      GEN_TRY(mat__cont_add_poly(&target.c, p));
    else
      GEN_TRY(mat__cont_add_phys_poly(&target.c, p));
  }
  // Done once, after the whole outline has joined, and before the limits are read.
  if (hole) GEN_TRY(mat__cont_make_inh(&target.c));
  if (!target.c) return 0;
  mat_limits_struc box{};
  GEN_TRY(mat__cont_get_cont_limits(target.c, &box));
  if (box.xmin == MAT_LIMITS_EMPTY || box.xmax <= box.xmin || box.ymax <= box.ymin) return 0;
  f.flags.type = DML_F_TYPE_SURFACE;
  f.flags.polarity = static_cast<unsigned>(polarity);
  // A hole leaves the surface it joins as it was: place, polarity, D code.
  if (!hole) f.flags.dcode = s.apr_mode ? 0 : static_cast<unsigned>(s.cur_dcode) & 0xfffu;
  // f only borrows the contour for the call below; target still frees it, and f.cont is cleared
  // afterwards.
  f.cont = target.c;
  int st = 0;
  if (hole) {
    st = dml__f_change(s.layer, &f, 1, 2, 0);
  } else {
    int ind = -1;
    st = rd::emit(s.layer, f, s.poly_line, &ind);
    // Remembered only after a successful emit, so the holes that follow find this surface by its
    // index.
    if (st == 0 && !s.apr_mode) s.contour_f_ind = ind;
  }
  f.cont = nullptr;
  return st;
}
