// Steps: step-and-repeat tables, the travel over every placed copy of
// nested steps with composed transforms, profiles and limits, active area
// and panel classes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "builder.h"
#include "gen/gen.h"

namespace {
constexpr int INCH = 10160000;

struct visit {
  int step;
  mat_trans_struc t;
};
int collect(int step, const mat_trans_struc *t, void *data, int *) {
  static_cast<std::vector<visit> *>(data)->push_back({step, *t});
  return 0;
}
// The travel's transform applied to a point (what the geometry library does).
void place(const mat_trans_struc &t, int x, int y, double *ox, double *oy) {
  double px = x - t.datum_x, py = y - t.datum_y;
  if (t.mirror) px = -px;
  double a = t.rot >= 0 ? t.rot * M_PI / 2 : t.angle;
  *ox = t.target_x + px * std::cos(a) + py * std::sin(a);
  *oy = t.target_y - px * std::sin(a) + py * std::cos(a);
}
} // namespace

TEST(DmlStep, TableRowsAreCheckedAndReadBack) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("j");
  int pcb = tavtest::make_step(job, "pcb");
  int panel = tavtest::make_step(job, "panel");
  tavtest::add_sr(panel, pcb, INCH, 2 * INCH, 3 * INCH, 4 * INCH, 2, 3, 1, 1);
  step_sr_row r{pcb, 0, 0, 0, 0, 1, 1, 0, 0, 0};
  ASSERT_EQ(dml__stp_set_sr_rotation(&r, 45), 0);
  EXPECT_EQ(r.rot, -1);
  EXPECT_NEAR(r.angle, M_PI / 4, 1e-12);
  ASSERT_EQ(dml__stp_set_sr_rotation(&r, -90), 0);
  EXPECT_EQ(r.rot, 3);
  ASSERT_EQ(dml__stp_tab_add(panel, &r, 0), 0);   // inserted before the first row

  dml_sr_list sr{};
  dml_prop_struc p[] = {{"sr", &sr}};
  ASSERT_EQ(dml__data_getv(panel, p, 1), 0);
  ASSERT_EQ(sr.num, 2);
  EXPECT_EQ(sr.rows[0].rot, 3);
  EXPECT_EQ(sr.rows[1].stpid, pcb);
  EXPECT_EQ(sr.rows[1].xa, INCH);
  EXPECT_EQ(sr.rows[1].nx, 2);
  EXPECT_EQ(sr.rows[1].ny, 3);
  EXPECT_EQ(sr.rows[1].mirror, 1);
  gen__mem_free(sr.rows, 1, __FILE__, __LINE__);

  // refused: itself, a cycle, another job's step, no repeats
  step_sr_row self{panel, 0, 0, 0, 0, 1, 1, 0, 0, 0};
  EXPECT_EQ(dml__stp_tab_add(panel, &self, -1), DML_ERR_ARG);
  step_sr_row cycle{panel, 0, 0, 0, 0, 1, 1, 0, 0, 0};
  EXPECT_EQ(dml__stp_tab_add(pcb, &cycle, -1), DML_ERR_ARG);
  int other = tavtest::make_step(tavtest::make_job("k"), "x");
  step_sr_row foreign{other, 0, 0, 0, 0, 1, 1, 0, 0, 0};
  EXPECT_EQ(dml__stp_tab_add(panel, &foreign, -1), DML_ERR_ARG);
  step_sr_row none{pcb, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(dml__stp_tab_add(panel, &none, -1), DML_ERR_ARG);

  ASSERT_EQ(dml__stp_sr_delete(panel, 0), 0);
  EXPECT_EQ(dml__stp_sr_delete(panel, 5), DML_ERR_ARG);
  ASSERT_EQ(dml__stp_sr_delete(panel, -1), 0);
  ASSERT_EQ(dml__data_getv(panel, p, 1), 0);
  EXPECT_EQ(sr.num, 0);
  EXPECT_EQ(sr.rows, nullptr);
}

TEST(DmlStep, TravelVisitsEveryNestedCopyWithComposedTransform) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("j");
  int pcb = tavtest::make_step(job, "pcb");
  int array = tavtest::make_step(job, "array");
  int panel = tavtest::make_step(job, "panel");
  // pcb datum at (1, 1) inch; the array holds 2 x 2 pcbs, the panel 3 arrays
  // in a row turned a quarter turn, and one mirrored pcb.
  int d = INCH;
  dml_prop_struc dp[] = {{"x_datum", &d}, {"y_datum", &d}};
  ASSERT_EQ(dml__data_setv(pcb, dp, 2), 0);
  tavtest::add_sr(array, pcb, 0, 0, 5 * INCH, 4 * INCH, 2, 2);
  tavtest::add_sr(panel, array, 10 * INCH, 0, 20 * INCH, 0, 3, 1, 1);
  tavtest::add_sr(panel, pcb, -INCH, -INCH, 0, 0, 1, 1, 0, 1);

  std::vector<visit> v;
  ASSERT_EQ(dml__stp_travel(panel, 1, 1, collect, &v), 0);
  ASSERT_EQ(v.size(), 3u * (1 + 4) + 1 + 1);   // arrays with their pcbs, the pcb, the panel
  EXPECT_EQ(v.back().step, panel);              // the step itself comes last
  EXPECT_EQ(v.back().t.rot, 0);
  EXPECT_EQ(v[0].step, array);
  EXPECT_EQ(v[1].step, pcb);                    // a copy before the copies nested in it

  // the pcb at array index (1, 1) of the second array: its datum lands at
  // array point (5, 4) turned clockwise a quarter about the array datum (0, 0)
  // -> (4, -5), plus the array's place (30, 0).
  const visit &w = v[5 + 4];
  EXPECT_EQ(w.step, pcb);
  double x, y;
  place(w.t, INCH, INCH, &x, &y);
  EXPECT_NEAR(x, 34.0 * INCH, 1);
  EXPECT_NEAR(y, -5.0 * INCH, 1);
  EXPECT_EQ(w.t.rot, 1);
  // a pcb corner 2 inch right of its datum goes 2 inch down after the turn
  place(w.t, 3 * INCH, INCH, &x, &y);
  EXPECT_NEAR(x, 34.0 * INCH, 1);
  EXPECT_NEAR(y, -7.0 * INCH, 1);
  // the mirrored pcb: x mirrored about its datum
  const visit &m = v[15];
  EXPECT_EQ(m.step, pcb);
  EXPECT_EQ(m.t.mirror, 1);
  place(m.t, 3 * INCH, INCH, &x, &y);
  EXPECT_NEAR(x, -3.0 * INCH, 1);
  EXPECT_NEAR(y, -1.0 * INCH, 1);

  // direct rows only, without the step itself
  v.clear();
  ASSERT_EQ(dml__stp_travel(panel, 0, 0, collect, &v), 0);
  EXPECT_EQ(v.size(), 4u);
  // stopping and failing visitors
  v.clear();
  auto stop_after_two = [](int, const mat_trans_struc *, void *data, int *stop) {
    auto *n = static_cast<int *>(data);
    if (++*n == 2) *stop = 1;
    return 0;
  };
  int n = 0;
  ASSERT_EQ(dml__stp_travel(panel, 1, 1, stop_after_two, &n), 0);
  EXPECT_EQ(n, 2);
  auto fail = [](int, const mat_trans_struc *, void *, int *) { return 4242; };
  EXPECT_EQ(dml__stp_travel(panel, 1, 1, fail, nullptr), 4242);

  int *ids = nullptr, count = 0;
  ASSERT_EQ(dml__stp_get_sr_ids(panel, 1, &ids, &count), 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(ids[0], array);
  EXPECT_EQ(ids[1], pcb);
  gen__mem_free(ids, 1, __FILE__, __LINE__);
  ASSERT_EQ(dml__stp_get_sr_ids(pcb, -1, &ids, &count), 0);
  EXPECT_EQ(count, 0);
}

// A row of 1.6 billion copies: its limits and the panel's come from the
// corner copies, turned, at once.
TEST(DmlStep, LimitsOfARowOfCountlessCopies) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("j");
  int pcb = tavtest::make_step(job, "pcb");
  int panel = tavtest::make_step(job, "panel");
  tavtest::set_profile_rect(pcb, 0, 0, 2 * INCH, INCH);
  tavtest::add_sr(panel, pcb, 0, 0, 10000, 20000, 40000, 40000, 1);
  mat_limits_struc b;
  ASSERT_EQ(dml__stp_tab_prf_limits(panel, 1, 0, &b), 0);
  EXPECT_EQ(b.xmin, 0);
  EXPECT_EQ(b.ymin, -2 * INCH);
  EXPECT_EQ(b.xmax, 39999 * 10000 + INCH);
  EXPECT_EQ(b.ymax, 39999 * 20000);
  ASSERT_EQ(dml__stp_tab_prf_limits(panel, 0, 0, &b), 0);
  EXPECT_EQ(b.xmax, 39999 * 10000 + INCH);
}

TEST(DmlStep, ProfileLimitsOfStepsAndPlacedCopies) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("j");
  int pcb = tavtest::make_step(job, "pcb");
  int panel = tavtest::make_step(job, "panel");
  mat_limits_struc b;
  ASSERT_EQ(dml__stp_prf_limits(pcb, &b), 0);
  EXPECT_GT(b.xmin, b.xmax);   // no profile: the empty box
  int prfid = 0;
  dml_prop_struc pp[] = {{"prfid", &prfid}};
  dml__data_getv(pcb, pp, 1);
  EXPECT_EQ(prfid, -1);
  tavtest::set_profile_rect(pcb, 0, 0, 2 * INCH, INCH);
  ASSERT_EQ(dml__stp_prf_limits(pcb, &b), 0);
  EXPECT_EQ(b.xmin, 0);
  EXPECT_EQ(b.xmax, 2 * INCH);
  EXPECT_EQ(b.ymax, INCH);
  dml__data_getv(pcb, pp, 1);
  EXPECT_TRUE(dml_id_ok(prfid, DML_ENT_TYPE_LYR));
  char **names = nullptr;
  int count = 0;
  dml__data_list(pcb, DML_ENT_TYPE_LYR, 0, 0, 0, &names, &count);
  EXPECT_EQ(count, 0);   // the profile layer is not one of the step's layers
  gen__str_list_text_free(names, count);
  stp_prf_struc bad{0, 0, 0, -1, 5, 0, nullptr};
  EXPECT_EQ(dml__stp_prf_set(pcb, &bad), DML_ERR_ARG);

  tavtest::add_sr(panel, pcb, INCH, INCH, 3 * INCH, 0, 2, 1);       // row 0: two copies
  tavtest::add_sr(panel, pcb, 0, 10 * INCH, 0, 0, 1, 1, 1);         // row 1: turned
  ASSERT_EQ(dml__stp_tab_prf_limits(panel, 0, 0, &b), 0);
  EXPECT_EQ(b.xmin, INCH);
  EXPECT_EQ(b.xmax, 6 * INCH);
  EXPECT_EQ(b.ymax, 2 * INCH);
  ASSERT_EQ(dml__stp_tab_prf_limits(panel, 0, 1, &b), 0);
  EXPECT_EQ(b.xmin, 0);
  EXPECT_EQ(b.xmax, INCH);
  EXPECT_EQ(b.ymin, 8 * INCH);
  EXPECT_EQ(b.ymax, 10 * INCH);
  ASSERT_EQ(dml__stp_tab_prf_limits(panel, 1, 0, &b), 0);
  EXPECT_EQ(b.xmin, 0);
  EXPECT_EQ(b.xmax, 6 * INCH);
  EXPECT_EQ(dml__stp_tab_prf_limits(panel, 0, 2, &b), DML_ERR_ARG);
  int child = 0;
  mat_trans_struc t{};
  ASSERT_EQ(dml__stp_tab_elem2params(panel, 0, 1, 0, &child, &t, &b), 0);
  EXPECT_EQ(child, pcb);
  EXPECT_EQ(t.target_x, 4 * INCH);
  EXPECT_EQ(b.xmin, 4 * INCH);
  EXPECT_EQ(dml__stp_tab_elem2params(panel, 0, 2, 0, &child, &t, &b), DML_ERR_ARG);

  // step limits: the features of the step's layers and of its placed copies
  tavtest::add_row(job, "top", DML_CTX_BOARD, DML_LYR_SIGNAL);
  tavtest::add_row(job, "doc", DML_CTX_MISC, DML_LYR_DOCUMENT);
  auto pad = [](int layer, int x, int y, int size) {
    dml_feat_struc f{};
    f.flags.type = DML_F_TYPE_PAD;
    f.flags.sym_type = DML_F_SYM_ROUND;
    f.sym = size;
    f.x = x;
    f.y = y;
    f.ind = -1;
    ASSERT_EQ(dml__f_add(layer, &f, nullptr, 0), 0);
  };
  pad(tavtest::layer_of(pcb, "top"), INCH / 2, INCH / 2, INCH);        // box 0..1 inch
  pad(tavtest::layer_of(pcb, "doc"), -INCH / 2, -INCH / 2, INCH);      // box -1..0 inch
  ASSERT_EQ(dml__stp_limits(pcb, &b), 0);
  EXPECT_EQ(b.xmin, -INCH);
  EXPECT_EQ(b.xmax, INCH);
  ASSERT_EQ(dml__stp_board_limits(pcb, &b), 0);
  EXPECT_EQ(b.xmin, 0);
  EXPECT_EQ(b.xmax, INCH);
  ASSERT_EQ(dml__stp_board_limits(panel, &b), 0);   // the copies' board layers
  EXPECT_EQ(b.xmin, 0);
  EXPECT_EQ(b.xmax, 5 * INCH);
  EXPECT_EQ(b.ymax, 10 * INCH);
}

TEST(DmlStep, ContourProfilesRoundTripThroughTheGeometryLibrary) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("j");
  int pcb = tavtest::make_step(job, "pcb");
  // a circle of radius 2 inch around (1, 1) inch: its limits come from the arc
  mat_shape_struc circle{};
  circle.type = MAT_SHAPE_CURVE;
  circle.seg.xs = circle.seg.xe = 3 * INCH;
  circle.seg.ys = circle.seg.ye = INCH;
  circle.seg.xc = circle.seg.yc = INCH;
  circle.seg.cw = 1;
  mat_cont_struc *poly = nullptr, *cont = nullptr;
  ASSERT_EQ(mat__poly_create_fn(4, &poly, __FILE__, __LINE__), 0);
  ASSERT_EQ(mat__poly_add_mat_shapes(&poly, &circle, 1), 0);
  ASSERT_EQ(mat__poly_close(&poly), 0);
  ASSERT_EQ(mat__cont_create_fn(4, &cont, __FILE__, __LINE__), 0);
  ASSERT_EQ(mat__cont_add_phys_poly(&cont, poly), 0);
  mat__poly_free(poly);
  stp_prf_struc p{1, 0, 0, 0, 0, 2, cont};
  ASSERT_EQ(dml__stp_prf_set(pcb, &p), 0) << dml_last_error();
  mat__cont_free(cont);   // the step keeps its own copy
  mat_limits_struc b;
  ASSERT_EQ(dml__stp_prf_limits(pcb, &b), 0);
  EXPECT_NEAR(b.xmin, -INCH, 1);
  EXPECT_NEAR(b.xmax, 3 * INCH, 1);
  EXPECT_NEAR(b.ymin, -INCH, 1);
  EXPECT_NEAR(b.ymax, 3 * INCH, 1);
  // the profile as a contour in a surface feature record, and on the profile layer
  dml_feat_struc f{};
  mat_cont_struc *got = nullptr;
  ASSERT_EQ(dml__stp_prf_get_poly(pcb, &got, &f), 0);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(f.cont, got);
  mat_limits_struc cb;
  ASSERT_EQ(mat__cont_get_cont_limits(got, &cb), 0);
  EXPECT_NEAR(cb.xmax, 3 * INCH, 2);
  dml__f_free(&f, 1);
  int prfid = -1, n = 0;
  dml_prop_struc pp[] = {{"prfid", &prfid}};
  dml__data_getv(pcb, pp, 1);
  ASSERT_EQ(dml__f_count(prfid, &n), 0);
  EXPECT_EQ(n, 1);
  // a step without a profile gives no contour
  int other = tavtest::make_step(job, "other");
  ASSERT_EQ(dml__stp_prf_get_poly(other, &got, nullptr), 0);
  EXPECT_EQ(got, nullptr);
}

TEST(DmlStep, ActiveAreaAndPanelClasses) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("j");
  int panel = tavtest::make_step(job, "panel");
  mat_limits_struc b;
  int present = 1, other = 1;
  ASSERT_EQ(dml__stp_sr_margins2active(panel, &b, &present, &other), 0);
  EXPECT_EQ(present, 0);
  tavtest::set_profile_rect(panel, 0, 0, 10 * INCH, 8 * INCH);
  ASSERT_EQ(dml__stp_set_active_margins(panel, INCH, 2 * INCH, INCH, INCH), 0);
  ASSERT_EQ(dml__stp_sr_margins2active(panel, &b, &present, &other), 0);
  EXPECT_EQ(present, 1);
  EXPECT_EQ(b.xmin, INCH);
  EXPECT_EQ(b.xmax, 8 * INCH);
  EXPECT_EQ(b.ymax, 7 * INCH);

  int n = -1;
  ASSERT_EQ(dml__stp_pcl_num(job, &n), 0);
  EXPECT_EQ(n, 0);
  stp_pcl_elem e{};
  std::snprintf(e.name, sizeof e.name, "%s", "std");
  e.width = 18 * INCH;
  e.sr.orient = 1;
  ASSERT_EQ(dml__stp_pcl_add(panel, &e), 0);
  e.sr.orient = 7;
  EXPECT_EQ(dml__stp_pcl_add(panel, &e), DML_ERR_ARG);
  int pclid = 0;
  dml_prop_struc p[] = {{"job_pclid", &pclid}};
  dml__data_getv(job, p, 1);
  ASSERT_EQ(dml__stp_pcl_num(pclid, &n), 0);
  EXPECT_EQ(n, 1);
  stp_pcl_elem back{};
  ASSERT_EQ(dml__stp_pcl_num2elem(pclid, 0, &back), 0);
  EXPECT_STREQ(back.name, "std");
  EXPECT_EQ(back.sr.orient, 1);
  EXPECT_EQ(dml__stp_pcl_num2elem(pclid, 1, &back), DML_ERR_ARG);
}
