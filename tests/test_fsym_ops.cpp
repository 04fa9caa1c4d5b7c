// Symbol operations and texts: comparison, turned copies, active polarity,
// standard symbols found for contours and shapes, the stroke font, text
// breaking and rebuilding, layer contourizing and cleaning, arc breaking.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "builder.h"
#include "builder_feat.h"
#include "gen/gen.h"

using namespace tavtest;

namespace {
struct SymOps : ::testing::Test {
  int job = 0, lyr = 0;
  void SetUp() override {
    job = make_job("symops");
    lyr = make_layer(make_step(job, "pcb"), "top");
  }
  void TearDown() override { dml__data_close(job); }
};
} // namespace

TEST_F(SymOps, CompareAndTurnedCopies) {
  int a = make_symbol(job, "a");
  add_pad(a, 100, 0, 10);
  add_line(a, 0, 0, 0, 500, 20);
  int b = make_symbol(job, "b");
  add_line(b, 0, 0, 0, 500, 20);   // the same features in another order
  add_pad(b, 100, 0, 10);
  int eq = 0;
  ASSERT_EQ(dml__fsym_compare(a, b, &eq), 0);
  EXPECT_EQ(eq, 1);
  add_pad(b, 1, 1, 1);
  dml__fsym_compare(a, b, &eq);
  EXPECT_EQ(eq, 0);
  // quarter turns without a mirror keep the symbol in the no-90 form
  int t = -1, s = -1;
  ASSERT_EQ(dml__fsym_trans_no_90(DML_F_SYM_LIB, a, 180, 0, job, &t, &s), 0);
  EXPECT_EQ(s, a);
  ASSERT_EQ(dml__fsym_trans_no_90(DML_F_SYM_LIB, a, 90, 0, job, &t, &s), 0);
  EXPECT_EQ(s, a);
  // a free angle makes a turned copy: the pad at (100, 0) turned 45 degrees clockwise
  ASSERT_EQ(dml__fsym_trans_no_90(DML_F_SYM_LIB, a, 45, 0, job, &t, &s), 0);
  EXPECT_EQ(t, DML_F_SYM_LIB);
  EXPECT_NE(s, a);
  dml_feat_struc f = get_feature(s, 0);
  EXPECT_EQ(f.x, 71);
  EXPECT_EQ(f.y, -71);
  dml__f_free(&f, 1);
  char name[DML_NAME_LEN + 1];
  dml__fsym_fsym2name(name, 0, t, s);
  EXPECT_STREQ(name, "a_r45");
  // the same turn again finds the copy made before
  int s2 = -1;
  ASSERT_EQ(dml__fsym_trans(DML_F_SYM_LIB, a, 45, 0, job, &t, &s2), 0);
  EXPECT_EQ(s2, s);
  // rounds turn into themselves, squares at free angles become user symbols
  ASSERT_EQ(dml__fsym_trans(DML_F_SYM_ROUND, 500, 33, 1, job, &t, &s), 0);
  EXPECT_EQ(t, DML_F_SYM_ROUND);
  ASSERT_EQ(dml__fsym_trans(DML_F_SYM_SQUARE, 1000, 45, 0, job, &t, &s), 0);
  EXPECT_EQ(t, DML_F_SYM_LIB);
  mat_limits_struc box;
  dml__fsym_limits(t, s, &box);
  EXPECT_NEAR(box.xmax, 707, 1);
}

TEST_F(SymOps, ActivePolarityFollowsNestedSymbols) {
  int inner = make_symbol(job, "inner");
  add_pad(inner, 0, 0, 10, 0, 0, 0, 1);   // negative
  int outer = make_symbol(job, "outer");
  add_pad(outer, 0, 0, inner, DML_F_SYM_LIB);
  int plain = make_symbol(job, "plain");
  add_pad(plain, 0, 0, 10);
  ASSERT_EQ(dml__fsym_set_act_polarity_all(job), 0);
  int act = 0;
  dml__fsym_get_act_polarity(outer, &act);
  EXPECT_EQ(act, 1);
  dml__fsym_get_act_polarity(plain, &act);
  EXPECT_EQ(act, 0);
}

TEST_F(SymOps, StandardSymbolsForContoursAndShapes) {
  struct row { mat_shape_struc shape; const char *name; };
  mat_shape_struc circle{}, rect{}, oval{}, sq{};
  circle.type = MAT_SHAPE_CIRCLE;
  circle.circle.r = 25 * MIL;
  rect.type = MAT_SHAPE_RECT;
  rect.rect.x = -10 * MIL;
  rect.rect.y = -5 * MIL;
  rect.rect.w = 20 * MIL;
  rect.rect.h = 10 * MIL;
  oval.type = MAT_SHAPE_LINE;
  oval.seg.xs = -20 * MIL;
  oval.seg.xe = 20 * MIL;
  oval.seg.wsq = MAT_WSQ(20 * MIL, 0);
  sq.type = MAT_SHAPE_SQUARE;
  sq.square.hs = 15 * MIL;
  const row rows[] = {{circle, "r50"}, {rect, "rect20x10"}, {oval, "oval60x20"}, {sq, "s30"}};
  for (const auto &r : rows) {
    mat_cont_struc *c = nullptr;
    ASSERT_EQ(mat__cont_shape(&r.shape, &c), 0);
    dml_fsym_ref_struc m{};
    int found = 0;
    ASSERT_EQ(dml__fsymlib_match_standard(job, c, 1, 1, &m, &found), 0);
    EXPECT_EQ(found, 1) << r.name;
    char name[DML_NAME_LEN + 1] = "";
    if (found) dml__fsym_fsym2name(name, 0, m.sym_type, m.sym);
    EXPECT_STREQ(name, r.name);
    mat__cont_free(c);
  }
  // a rectangle turned by 30 degrees and moved: the standard rectangle, turned, at its centre
  mat_cont_struc *c = nullptr;
  mat__cont_shape(&rect, &c);
  mat__cont_rotate_fi(c, 30);
  mat_trans_struc mv{};
  mv.target_x = 1000 * MIL;
  mat__cont_trans(c, &mv);
  mat_shape_struc cs{};
  cs.type = MAT_SHAPE_CONT;
  cs.cont.cont = c;
  int st = -1, sv = -1, rot = -1, x = 0, y = 0;
  ASSERT_EQ(dml__fsymlib_create_from_shapes(job, "construct", &cs, 1, 10160, nullptr, 0, &st, &sv, &rot, &x, &y), 0);
  char name[DML_NAME_LEN + 1];
  dml__fsym_fsym2name(name, 0, st, sv);
  EXPECT_STREQ(name, "rect20x10");
  EXPECT_EQ(rot, 330);   // 30 degrees counter-clockwise is 330 in the job's sense
  EXPECT_EQ(x, 1000 * MIL);
  // a cross is no standard shape: a user symbol named after "construct"
  mat_shape_struc bars[2] = {};
  bars[0].type = MAT_SHAPE_RECT;
  bars[0].rect = {-30, -5, 60, 10};
  bars[1].type = MAT_SHAPE_RECT;
  bars[1].rect = {-5, -30, 10, 60};
  ASSERT_EQ(dml__fsymlib_create_from_shapes(job, "construct", bars, 2, 1, nullptr, 0, &st, &sv, &rot, &x, &y), 0);
  dml__fsym_fsym2name(name, 0, st, sv);
  EXPECT_STREQ(name, "construct");
  int std = 1;
  dml__fsym_is_standard(st, sv, &std);
  EXPECT_EQ(std, 0);
  mat__cont_free(c);
}

TEST_F(SymOps, StrokeFontCoversPrintableAscii) {
  for (int c = 33; c < 127; c++) {
    char s[2] = {static_cast<char>(c), 0};
    dml_feat_struc f{};
    ASSERT_EQ(dml__f_create_text(job, &f, -1, "standard", 0, 0, 10 * MIL, 12 * MIL, 121920, s, 0, 0.0, 0, -1, 0), 0);
    dml_feat_struc *chunks = nullptr;
    int n = 0;
    ASSERT_EQ(dml__f_text_break(&f, 1, &chunks, &n), 0);
    EXPECT_GT(n, 0) << s;
    for (int i = 0; i < n; i++) {
      EXPECT_EQ(chunks[i].flags.type, unsigned(DML_F_TYPE_LINE));
      EXPECT_EQ(chunks[i].sym, 121920);
    }
    dml__f_free(chunks, n);
    gen__mem_free(chunks, 1, __FILE__, __LINE__);
    mat_limits_struc box;
    int known = 0;
    dml__f_text_char_limits(f.text->font, c, 10 * MIL, 12 * MIL, 1.0, &box, &known);
    EXPECT_EQ(known, 1);
    dml__f_free(&f, 1);
  }
  // the pitch is the character width: ".." gives two strokes 1 inch apart
  dml_feat_struc f{};
  dml__f_create_text(job, &f, -1, "standard", 0, 0, 10160000, 10160000, 121920, "..", 0, 0.0, 0, -1, 1);
  dml_feat_struc *p = nullptr;
  int n = 0;
  dml__f_text_break(&f, 1, &p, &n);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(p[1].xs - p[0].xs, 10160000);
  dml__f_free(p, n);
  gen__mem_free(p, 1, __FILE__, __LINE__);
  dml__f_free(&f, 1);
}

TEST_F(SymOps, TextsTurnBreakAndRebuild) {
  dml_feat_struc f{};
  ASSERT_EQ(dml__f_create_text(job, &f, lyr, "standard", 1000, 2000, 100 * MIL, 120 * MIL, 121920, "HI-7", 1, 90.0, 0,
                               3, 0), 0);
  EXPECT_EQ(f.flags.orient, 1u);
  EXPECT_EQ(f.flags.polarity, 1u);
  dml_feat_struc *chunks = nullptr;
  int n = 0;
  ASSERT_EQ(dml__f_break(&f, 0, &chunks, &n), 0);
  // H: 3 strokes, I: 3, -: 1, 7: 2; turned a quarter clockwise about (1000, 2000)
  ASSERT_EQ(n, 9);
  EXPECT_EQ(chunks[0].flags.polarity, 1u);
  EXPECT_EQ(chunks[0].xs, 1000);   // (0, 0) of the H stays at the origin
  EXPECT_EQ(chunks[0].ye, 2000);   // its first stroke runs up the H: to the right after the turn
  EXPECT_EQ(chunks[0].xe, 1000 + 120 * MIL);
  mat_limits_struc box;
  dml__f_limits(&f, &box);
  EXPECT_GE(box.xmax, 1000 + 120 * MIL);
  // strokes of an upright text become that text again
  dml_feat_struc up{};
  dml__f_create_text(job, &up, lyr, "standard", 500, 700, 50 * MIL, 60 * MIL, 121920, "AB 7", 0, 0.0, 0, 0, 0);
  dml_feat_struc *st = nullptr;
  int ns = 0;
  dml__f_break(&up, 0, &st, &ns);
  int l2 = make_layer(make_step(job, "s2"), "strokes");
  for (int i = 0; i < ns; i++) dml__f_add(l2, &st[i], nullptr, 0);
  add_line(l2, 0, 0, 99, 99, 7);   // something else after the text
  int cursor = 0;
  dml_feat_struc back{};
  ASSERT_EQ(dml__f_text_construct(l2, &cursor, 64, &back), 0);
  EXPECT_EQ(back.flags.type, unsigned(DML_F_TYPE_TEXT));
  ASSERT_NE(back.text, nullptr);
  EXPECT_STREQ(back.text->string, "AB 7");
  EXPECT_EQ(back.x, 500);
  EXPECT_EQ(back.text->xsize, 50 * MIL);
  EXPECT_EQ(cursor, ns);
  dml__f_free(&back, 1);
  ASSERT_EQ(dml__f_text_construct(l2, &cursor, 64, &back), 0);
  EXPECT_EQ(back.flags.type, unsigned(DML_F_TYPE_LINE));   // not a text: given as it is
  EXPECT_EQ(cursor, ns + 1);
  dml__f_free(&back, 1);
  dml__f_free(st, ns);
  gen__mem_free(st, 1, __FILE__, __LINE__);
  dml__f_free(chunks, n);
  gen__mem_free(chunks, 1, __FILE__, __LINE__);
  dml__f_free(&f, 1);
  dml__f_free(&up, 1);
}

TEST_F(SymOps, ContourizeAndCleanALayer) {
  add_pad(lyr, 0, 0, 1000);
  add_pad(lyr, 600, 0, 1000);
  add_pad(lyr, 300, 0, 200, 0, 0, 0, 1);     // a negative pad: a hole
  add_pad(lyr, 5000, 5000, 40);              // a small island
  int n = 0;
  ASSERT_EQ(dml__fglobal_contourize(lyr, 0, 0, 0, 0, &n, 0), 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(count_features(lyr), 2);
  int dropped = 0;
  ASSERT_EQ(dml__fglobal_clean_islands_holes(lyr, 0, 0, 300, 1, &dropped, 0), 0);
  EXPECT_EQ(dropped, 2);   // the small island and the hole
  EXPECT_EQ(count_features(lyr), 1);
  int cursor = 0, ind = -1;
  ASSERT_TRUE(dml__f_find_next_ind(lyr, 0, &cursor, 0, &ind));
  dml_feat_struc f = get_feature(lyr, ind);
  int holes = 0, isl = 0;
  mat__cont_holes_isls(f.cont, &holes, &isl);
  EXPECT_EQ(holes, 0);
  EXPECT_EQ(isl, 1);
  dml__f_free(&f, 1);
}

TEST(ArcBreak, PointsFollowTheArc) {
  ASSERT_EQ(dml__trans_break_arc_k_get(), 0);
  double *pts = nullptr;
  int n = 0;
  ASSERT_EQ(dml__trans_break_arc(0, 0, 1e6, 0, 90, &pts, &n), 0);
  ASSERT_GE(n, 2);
  EXPECT_NEAR(pts[0], 1e6, 1e-6);
  EXPECT_NEAR(pts[2 * n - 1], 1e6, 1e-6);
  for (int i = 0; i + 1 < n; i++) {
    double mx = (pts[2 * i] + pts[2 * i + 2]) / 2, my = (pts[2 * i + 1] + pts[2 * i + 3]) / 2;
    EXPECT_LE(1e6 - std::hypot(mx, my), 2540.5);   // chords within the tolerance
  }
  gen__mem_free(pts, 1, __FILE__, __LINE__);
  EXPECT_EQ(dml__trans_break_arc(0, 0, -1, 0, 90, &pts, &n), DML_ERR_ARG);
}
