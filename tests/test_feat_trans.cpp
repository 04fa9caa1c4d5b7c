// Copies and transforms of features: each quarter turn with and without
// mirror, free angles, arcs keeping their sense, placement records, and the
// traversal with nested step-and-repeat and broken symbols and texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "builder.h"
#include "builder_feat.h"
#include "gen/gen.h"

using namespace tavtest;

namespace {
struct TransTest : ::testing::Test {
  int job = 0, step = 0, lyr = 0, out = 0;
  void SetUp() override {
    job = make_job("transjob");
    step = make_step(job, "pcb");
    lyr = make_layer(step, "top");
    out = make_layer(step, "out");
  }
  void TearDown() override { dml__data_close(job); }
};

// Turns (x, y) clockwise by q quarter turns after mirroring x.
std::pair<int, int> place(int x, int y, int q, int m) {
  if (m) x = -x;
  for (int i = 0; i < q; i++) {
    int t = x;
    x = y;
    y = -t;
  }
  return {x, y};
}

// Signed area of an arc's chord triangle with its midpoint: the side it bulges to.
double arc_side(const dml_feat_struc &f) {
  mat_shape_struc s{};
  s.type = MAT_SHAPE_CURVE;
  s.seg.xs = f.xs; s.seg.ys = f.ys; s.seg.xe = f.xe; s.seg.ye = f.ye; s.seg.xc = f.xc; s.seg.yc = f.yc;
  s.seg.cw = f.flags.cw;
  double d = 0, a0 = 0, sw = 0;
  mat__trans_curve_representation(0, &s, &d, &a0, &sw);
  double am = a0 + sw / 2;
  double mx = f.xc + d / 2 * std::cos(am), my = f.yc + d / 2 * std::sin(am);
  return (f.xe - f.xs) * (my - f.ys) - (f.ye - f.ys) * (mx - f.xs);
}
} // namespace

TEST_F(TransTest, CopyWithEveryQuarterTurnAndMirror) {
  // a pad, a line and a clockwise quarter arc from (10, 0) to (0, -10) around (0, 0)
  add_pad(lyr, 100, 50, 20, 1, 1, 0);
  add_line(lyr, 0, 0, 30, 40, 5);
  add_arc(lyr, 1000, 0, 0, -1000, 0, 0, 5, 1);
  dml_feat_struc arc0 = get_feature(lyr, 2);
  double side0 = arc_side(arc0);
  for (int m = 0; m < 2; m++) {
    for (int q = 0; q < 4; q++) {
      dml__f_lyr_trunc(out);
      dml_fcopy_struc rec{};
      rec.x = 7;
      rec.y = -3;
      rec.rot = q;
      rec.mirror = m;
      int n = 0;
      ASSERT_EQ(dml__fglobal_copy(lyr, out, 0, 0, &rec, &n, 0), 0);
      EXPECT_EQ(n, 3);
      dml_feat_struc pad = get_feature(out, 0), line = get_feature(out, 1), arc = get_feature(out, 2);
      auto p = place(100, 50, q, m);
      EXPECT_EQ(pad.x, p.first + 7) << q << m;
      EXPECT_EQ(pad.y, p.second - 3) << q << m;
      // the pad's own orient 1 is mirrored (4 - 1) and turned
      EXPECT_EQ(pad.flags.orient, static_cast<unsigned>(((m ? 3 : 1) + q) % 4)) << q << m;
      EXPECT_EQ(pad.flags.mirror, static_cast<unsigned>(m));
      auto e = place(30, 40, q, m);
      EXPECT_EQ(line.xe, e.first + 7);
      EXPECT_EQ(line.ye, e.second - 3);
      auto s = place(1000, 0, q, m), ae = place(0, -1000, q, m);
      EXPECT_EQ(arc.xs, s.first + 7);
      EXPECT_EQ(arc.ye, ae.second - 3);
      // the arc still runs through the image of its midpoint: a mirror flips its sense
      EXPECT_EQ(arc.flags.cw, static_cast<unsigned>(m ? 0 : 1)) << q << m;
      double side = arc_side(arc);
      EXPECT_EQ(side > 0, m ? side0 < 0 : side0 > 0) << q << m;
      dml_feat_struc all[] = {pad, line, arc};
      dml__f_free(all, 3);
    }
  }
  dml__f_free(&arc0, 1);
}

TEST_F(TransTest, FreeAnglesAndPlacementRecords) {
  int a = add_pad(lyr, 1000, 0, 20, 1);
  dml_feat_struc f = get_feature(lyr, a);
  ASSERT_EQ(dml__f_rotate_any(&f, 30, -1), 0);
  EXPECT_EQ(f.flags.orient, unsigned(DML_F_ORIENT_FREE));
  double deg = 0;
  dml__f_get_rotation_degrees(&f, &deg);
  EXPECT_DOUBLE_EQ(deg, 30);
  ASSERT_EQ(dml__f_rotate_any(&f, 60, -1), 0);   // back on a quarter turn
  EXPECT_EQ(f.flags.orient, 1u);
  // a placement record: 90 degrees about (0, 0), then mirrored: a pad at (1000, 0)
  dml_f_trans_struc ft{};
  ft.flags = 1;
  ft.angle = 90;
  ASSERT_EQ(dml__f_f_trans(&f, &ft), 0);
  EXPECT_EQ(f.x, 0);
  EXPECT_EQ(f.y, -1000);
  EXPECT_EQ(f.flags.orient, 2u);
  // scale only, about (0, 0)
  ft.flags = 4;
  ft.xscale = ft.yscale = 2;
  ASSERT_EQ(dml__f_f_trans(&f, &ft), 0);
  EXPECT_EQ(f.y, -2000);
  EXPECT_EQ(f.sym, 40);
  dml__f_free(&f, 1);
  // layer-wide: a free angle turns a round pad's position only
  add_pad(lyr, 0, 1000, 10);
  mat_trans_struc t{};
  mat__trans_set_angle(&t, 45);
  int n = 0;
  ASSERT_EQ(dml__fglobal_trans(lyr, 0, 0, &t, &n, 0), 0);
  EXPECT_EQ(n, 2);
  f = get_feature(lyr, 1);
  EXPECT_EQ(f.x, 707);   // clockwise: (0, 1000) -> (707, 707)
  EXPECT_EQ(f.y, 707);
  dml__f_free(&f, 1);
}

namespace {
struct seen_f {
  int type, x, y, lyr, polarity;
};
int collect(dml_feat_struc *f, const mat_trans_struc *, int lyr, void *ud) {
  static_cast<std::vector<seen_f> *>(ud)->push_back(
      {static_cast<int>(f->flags.type), f->x, f->y, lyr, static_cast<int>(f->flags.polarity)});
  return 0;
}
int stop_after_two(dml_feat_struc *, const mat_trans_struc *, int, void *ud) {
  int &n = *static_cast<int *>(ud);
  return ++n == 2 ? 7 : 0;
}
} // namespace

TEST_F(TransTest, TraversalBreaksNestedStepsAndSymbols) {
  // symbol: a pad at (10, 0) and a negative pad at (0, 20)
  int sym = make_symbol(job, "two_pads");
  add_pad(sym, 10 * MIL, 0, 5 * MIL);
  add_pad(sym, 0, 20 * MIL, 5 * MIL, 0, 0, 0, 1);
  // unit step: one symbol pad at (100, 0) turned a quarter
  int unit = make_step(job, "unit");
  int unit_top = make_layer(unit, "top");
  add_pad(unit_top, 100 * MIL, 0, sym, DML_F_SYM_LIB, 1);
  // array step: the unit twice along x (pitch 1000); panel: the array at (5000, 0), mirrored
  int array = make_step(job, "array");
  make_layer(array, "top");
  step_sr_row r{};
  r.stpid = unit;
  r.dx = 1000 * MIL;
  r.nx = 2;
  r.ny = 1;
  ASSERT_EQ(dml__stp_tab_add(array, &r, -1), 0);
  int panel = make_step(job, "panel");
  int panel_top = make_layer(panel, "top");
  step_sr_row r2{};
  r2.stpid = array;
  r2.xa = 5000 * MIL;
  r2.nx = r2.ny = 1;
  r2.mirror = 1;
  ASSERT_EQ(dml__stp_tab_add(panel, &r2, -1), 0);
  add_pad(panel_top, 1, 1, 10);   // the panel's own feature

  std::vector<seen_f> seen;
  dml_ftravel_struc p{};
  p.break_sr = 1;
  p.break_feat = 1;
  p.callback = collect;
  p.udata = &seen;
  ASSERT_EQ(dml__ftravel(panel_top, &p, nullptr), 0);
  // the panel pad, then 2 copies x 2 symbol pads
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].x, 1);
  EXPECT_EQ(seen[0].lyr, panel_top);
  // symbol pad (10, 0) placed by orient 1 at (100, 0): (100, -10); copy k at +k*1000;
  // mirrored about the array datum and moved to 5000: x -> 5000 - x
  std::vector<std::tuple<int, int, int>> want = {
      {5000 - 100, -10, 0}, {5000 - 120, 0, 1}, {5000 - 1100, -10, 0}, {5000 - 1120, 0, 1}};
  std::vector<std::tuple<int, int, int>> got;
  for (size_t i = 1; i < seen.size(); i++) {
    got.emplace_back(seen[i].x / MIL, seen[i].y / MIL, seen[i].polarity);
    EXPECT_EQ(seen[i].lyr, sym);   // symbol features come with the symbol's layer
  }
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);

  // without breaking: the step copies' symbol pads as they are
  seen.clear();
  p.break_feat = 0;
  ASSERT_EQ(dml__ftravel(panel_top, &p, nullptr), 0);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].lyr, unit_top);
  // without step-and-repeat: the panel's own pad only
  seen.clear();
  p.break_sr = 0;
  ASSERT_EQ(dml__ftravel(panel_top, &p, nullptr), 0);
  EXPECT_EQ(seen.size(), 1u);
  // the callback stops the walk
  int n = 0;
  p.break_sr = 1;
  p.break_feat = 1;
  p.callback = stop_after_two;
  p.udata = &n;
  EXPECT_EQ(dml__ftravel(panel_top, &p, nullptr), 7);
  EXPECT_EQ(n, 2);
}

TEST_F(TransTest, TraversalBreaksTextsAndCountsHistograms) {
  add_text(job, lyr, 0, 0, "I", 100 * MIL);   // three strokes
  add_pad(lyr, 0, 0, 10);
  add_pad(lyr, 5, 0, 10);
  add_line(lyr, 0, 0, 5, 0, 10);
  std::vector<seen_f> seen;
  dml_ftravel_struc p{};
  p.break_text = 1;
  p.callback = collect;
  p.udata = &seen;
  ASSERT_EQ(dml__ftravel(lyr, &p, nullptr), 0);
  EXPECT_EQ(seen.size(), 6u);
  for (int i = 0; i < 3; i++) EXPECT_EQ(seen[i].type, DML_F_TYPE_LINE);
  dml_ftravel_hist_struc *recs = nullptr;
  int count = 0;
  ASSERT_EQ(dml__ftravel_hist(lyr, 0, nullptr, 0, nullptr, 0, 0, &recs, &count, 0, nullptr, 0, 1, 1), 0);
  ASSERT_EQ(count, 3);   // text, round 10 pads, round 10 lines
  EXPECT_EQ(recs[0].type, DML_F_TYPE_TEXT);
  EXPECT_EQ(recs[1].count, 2);
  EXPECT_STREQ(recs[1].sym_name, "r0.00098");
  gen__mem_free(recs, 1, __FILE__, __LINE__);
}
