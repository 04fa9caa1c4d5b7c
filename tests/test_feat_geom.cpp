// Features and geometry: features as shapes and back, swept symbols,
// histograms of symbols, D-codes and tools, the polarity sort, fills of
// surfaces as features and contour operations of texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "builder.h"
#include "builder_feat.h"
#include "gen/gen.h"

using namespace tavtest;

namespace {
struct GeomTest : ::testing::Test {
  int job = 0, step = 0, lyr = 0;
  void SetUp() override {
    job = make_job("geomjob");
    step = make_step(job, "pcb");
    lyr = make_layer(step, "top");
  }
  void TearDown() override { dml__data_close(job); }
};

double shape_area(const mat_shape_struc &s) {
  mat_cont_struc *c = nullptr;
  EXPECT_EQ(mat__cont_shape(&s, &c), 0);
  double a = 0;
  mat__cont_area(c, &a);
  mat__cont_free(c);
  return a;
}
} // namespace

TEST_F(GeomTest, FeaturesToShapesAndBack) {
  add_line(lyr, 0, 0, 1000, 0, 100, 1);          // square line: 1100 x 100
  add_pad(lyr, 0, 0, 200);                        // round pad
  add_arc(lyr, 1000, 0, -1000, 0, 0, 0, 100, 0);  // half ring
  for (int i = 0; i < 3; i++) {
    dml_feat_struc f = get_feature(lyr, i);
    mat_shape_struc s;
    ASSERT_EQ(dml__f_2mat(&f, 0, &s), 0);
    double a = shape_area(s);
    if (i == 0) { EXPECT_DOUBLE_EQ(a, 110000); }
    if (i == 1) { EXPECT_NEAR(a, M_PI * 10000, 1); }
    if (i == 2) { EXPECT_NEAR(a, M_PI * 1000 * 100 + M_PI * 2500, 50); }
    dml_feat_struc g;
    ASSERT_EQ(dml__f_from_mat(&s, 0, &g), 0);
    EXPECT_EQ(g.flags.type, f.flags.type);
    EXPECT_EQ(g.flags.sym_type, f.flags.sym_type);
    EXPECT_EQ(g.sym, f.sym);
    EXPECT_EQ(g.xs, f.xs);
    EXPECT_EQ(g.flags.cw, f.flags.cw);
    mat__shape_free(&s);
    dml__f_free(&f, 1);
    dml__f_free(&g, 1);
  }
  // a line drawn with a rectangle symbol sweeps it: 20 x 10 along 100 in x
  dml_fsymlib_struc d{};
  d.type = DML_FSYMLIB_TYPE_RECT;
  d.p[0] = 20;
  d.p[1] = 10;
  int st = -1, sv = -1;
  ASSERT_EQ(dml__fsymlib_create(job, &d, &st, &sv), 0);
  int k = add_line(lyr, 0, 0, 100, 0, sv, st);
  dml_feat_struc f = get_feature(lyr, k);
  mat_shape_struc s;
  ASSERT_EQ(dml__f_2mat(&f, 0, &s), 0);
  EXPECT_EQ(s.type, MAT_SHAPE_CONT);
  EXPECT_DOUBLE_EQ(shape_area(s), 120.0 * 10);
  mat__shape_free(&s);
  dml__f_free(&f, 1);
  // the special form gives axis-aligned rectangle pads as rectangles
  int p = add_pad(lyr, 500, 500, sv, st, 1);
  f = get_feature(lyr, p);
  ASSERT_EQ(dml__f_2mat_special(&f, &s), 0);
  EXPECT_EQ(s.type, MAT_SHAPE_RECT);
  EXPECT_EQ(s.rect.w, 10);
  EXPECT_EQ(s.rect.h, 20);
  dml__f_free(&f, 1);
}

TEST_F(GeomTest, HistogramsOfSymbolsDcodesAndTools) {
  add_pad(lyr, 0, 0, 100, 0, 0, 0, 0, 10);
  add_pad(lyr, 5, 0, 100, 0, 0, 0, 0, 10);
  add_pad(lyr, 9, 0, 0, 0, 0, 0, 0, 11);   // D11 has no symbol: undefined
  add_line(lyr, 0, 0, 1, 1, 100, 0, 0, 12);
  dml_fhist_struc *h = nullptr;
  int num = 0, alloc = 0;
  ASSERT_EQ(dml__f_hist(&lyr, 1, 0, 0, 0, &h, &num, &alloc), 0);
  ASSERT_EQ(num, 3);   // pads r100, pads r0, lines r100
  EXPECT_EQ(h[0].type, DML_F_TYPE_PAD);
  EXPECT_EQ(h[0].count, 2);
  gen__mem_free(h, 1, __FILE__, __LINE__);
  dml_dcode_hist_struc *d = nullptr;
  ASSERT_EQ(dml__f_udcode_hist(lyr, 2, &d, &num), 0);
  ASSERT_EQ(num, 3);
  EXPECT_EQ(d[0].dcode, 10);
  EXPECT_EQ(d[0].count, 2);
  EXPECT_EQ(d[0].assigned, 1);
  EXPECT_EQ(d[1].assigned, 0);
  gen__mem_free(d, 1, __FILE__, __LINE__);
  ASSERT_EQ(dml__f_udcode_hist(lyr, 1, &d, &num), 0);
  ASSERT_EQ(num, 1);
  EXPECT_EQ(d[0].dcode, 11);
  gen__mem_free(d, 1, __FILE__, __LINE__);
  dml_tcode_hist_struc *t = nullptr;
  ASSERT_EQ(dml__f_tcode_hist(lyr, &t, &num), 0);
  EXPECT_EQ(num, 3);
  EXPECT_EQ(t[0].tool, 10);
  EXPECT_EQ(t[0].size, 100);
  gen__mem_free(t, 1, __FILE__, __LINE__);
  dml_fsym_hist_struc *e = nullptr;
  ASSERT_EQ(dml__ftravel_fsym_hist(lyr, 0, nullptr, &e, &num, 0, nullptr, 1, 0), 0);
  EXPECT_EQ(num, 2);   // r100 (pads and the line) and r0
  gen__mem_free(e, 1, __FILE__, __LINE__);
}

namespace {
int collect_pol(dml_feat_struc *f, const mat_trans_struc *, int, void *ud) {
  static_cast<std::vector<int> *>(ud)->push_back(f->x * 10 + static_cast<int>(f->flags.polarity));
  return 0;
}
} // namespace

TEST_F(GeomTest, PolaritySortMergesRunsThatDoNotTouch) {
  // P at 0, N over it, P far away, N far away from everything but the last P
  add_pad(lyr, 0, 0, 100);
  add_pad(lyr, 0, 0, 50, 0, 0, 0, 1);
  add_pad(lyr, 10000, 0, 100);
  add_pad(lyr, 10000, 0, 50, 0, 0, 0, 1);
  int sorted = -1, second = 0;
  ASSERT_EQ(dml__lpol_sort(lyr, 0, 10000, 1, 1, 0, 1, 1, &sorted, &second), 0);
  ASSERT_GT(sorted, 0);
  std::vector<int> seen;
  dml_ftravel_struc p{};
  p.callback = collect_pol;
  p.udata = &seen;
  dml__ftravel(sorted, &p, nullptr);
  // two runs: both positives, then both negatives
  EXPECT_EQ(seen, (std::vector<int>{0, 100000, 1, 100001}));
  dml__data_close(sorted);
  // a layer without negatives needs no sort
  int l2 = make_layer(step, "plain");
  add_pad(l2, 0, 0, 10);
  ASSERT_EQ(dml__lpol_sort(l2, 0, 10000, 1, 1, 0, 1, 1, &sorted, &second), 0);
  EXPECT_EQ(sorted, -1);
}

TEST_F(GeomTest, SurfaceFillsAndTextContours) {
  int s = add_rect_surface(lyr, 0, 0, 100 * MIL, 50 * MIL);
  dml_feat_struc f = get_feature(lyr, s);
  mat_fill_params_struc prm{1, 30, 30, 10000, 30, 0, 10160, 10160, 10160, 10 * MIL, 20320, 10 * MIL, 10160, 0, 0, -1};
  dml_feat_struc *fills = nullptr;
  int n = 0;
  ASSERT_EQ(dml__f_fill(lyr, &f, &prm, &fills, &n), 0);
  EXPECT_GT(n, 4);
  for (int i = 0; i < n; i++) {
    EXPECT_EQ(fills[i].flags.type, unsigned(DML_F_TYPE_LINE));
    EXPECT_LE(fills[i].sym, 10 * MIL);
    mat_limits_struc b;
    dml__f_limits(&fills[i], &b);
    EXPECT_GE(b.xmin, -1);
    EXPECT_LE(b.xmax, 100 * MIL + 1);
  }
  gen__mem_free(fills, 1, __FILE__, __LINE__);
  dml__f_free(&f, 1);
  int t = add_text(job, lyr, 0, 0, "T", 100 * MIL);
  f = get_feature(lyr, t);
  mat_cop_struc *ops = nullptr;
  ASSERT_EQ(dml__fglobal_f_to_contop(lyr, &f, &ops, &n), 0);
  EXPECT_EQ(n, 2);   // the two strokes of a T
  mat_shape_struc res{};
  ASSERT_EQ(mat__cop_do(ops, n, &res, 0), 0);
  EXPECT_EQ(res.type, MAT_SHAPE_CONT);
  mat__shape_free(&res);
  mat__cop_free(ops, n);
  gen__mem_free(ops, 1, __FILE__, __LINE__);
  dml__f_free(&f, 1);
}

// A pad's box at every quarter turn, mirrored or not: round and square pads
// cover the same square about their centre; a user symbol's box turns with
// it. Each is checked against the box of the symbol's four corners placed by
// hand (mirror in x, then a clockwise quarter turn per step).
TEST_F(GeomTest, PadBoxesAtEveryTurnAndMirror) {
  int sym = make_symbol(job, "offset_box");
  add_rect_surface(sym, 10, 20, 50, 35);
  const int x = 1000, y = -2000;
  auto placed = [&](int x0, int y0, int x1, int y1, int orient, int mirror) {
    int lo_x = INT_MAX, lo_y = INT_MAX, hi_x = INT_MIN, hi_y = INT_MIN;
    for (int cx : {x0, x1})
      for (int cy : {y0, y1}) {
        int px = mirror ? -cx : cx, py = cy;
        for (int r = 0; r < (orient & 3); r++) {
          int t = px;
          px = py;
          py = -t;
        }
        lo_x = std::min(lo_x, x + px), hi_x = std::max(hi_x, x + px);
        lo_y = std::min(lo_y, y + py), hi_y = std::max(hi_y, y + py);
      }
    return std::vector<int>{lo_x, lo_y, hi_x, hi_y};
  };
  struct pad_case { int sym, sym_type; std::vector<int> local; };
  const pad_case cases[] = {
      {11, DML_F_SYM_ROUND, {-6, -6, 6, 6}},
      {10, DML_F_SYM_SQUARE, {-5, -5, 5, 5}},
      {sym, DML_F_SYM_LIB, {10, 20, 50, 35}},
  };
  for (const pad_case &c : cases)
    for (int orient : {0, 1, 2, 3})
      for (int mirror : {0, 1}) {
        int i = add_pad(lyr, x, y, c.sym, c.sym_type, orient, mirror);
        dml_feat_struc f = get_feature(lyr, i);
        mat_limits_struc b{};
        ASSERT_EQ(dml__f_limits(&f, &b), 0);
        EXPECT_EQ((std::vector<int>{b.xmin, b.ymin, b.xmax, b.ymax}),
                  placed(c.local[0], c.local[1], c.local[2], c.local[3], orient, mirror))
            << "symbol type " << c.sym_type << ", orient " << orient << ", mirror " << mirror;
        dml__f_free(&f, 1);
      }
  // At a free angle a square pad's corners swing out; a quarter turn given as
  // an angle covers the same square as the quarter turn.
  for (double degrees : {90.0, 45.0}) {
    int i = add_pad(lyr, x, y, 100, DML_F_SYM_SQUARE);
    dml_feat_struc f = get_feature(lyr, i);
    f.flags.orient = DML_F_ORIENT_FREE;
    f.rotation = degrees;
    mat_limits_struc b{};
    ASSERT_EQ(dml__f_limits(&f, &b), 0);
    int reach = degrees == 90.0 ? 50 : static_cast<int>(std::lround(50 * std::sqrt(2.0)));
    EXPECT_EQ((std::vector<int>{b.xmin, b.ymin, b.xmax, b.ymax}),
              (std::vector<int>{x - reach, y - reach, x + reach, y + reach}))
        << degrees << " degrees";
    dml__f_free(&f, 1);
  }
  // The largest size a symbol can have: its half is taken without overflow.
  dml_feat_struc big{};
  big.flags.type = DML_F_TYPE_PAD;
  big.flags.sym_type = DML_F_SYM_ROUND;
  big.sym = INT_MAX;
  mat_limits_struc b{};
  ASSERT_EQ(dml__f_limits(&big, &b), 0);
  EXPECT_EQ((std::vector<int>{b.xmin, b.ymin, b.xmax, b.ymax}),
            (std::vector<int>{-(1 << 30), -(1 << 30), 1 << 30, 1 << 30}));
}
