// Feature record and per-layer store: flag-word packing, adding, reading,
// walking, changing, deleting, limits, bad input.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "builder.h"
#include "builder_feat.h"
#include "gen/gen.h"

using namespace tavtest;

namespace {
// Every test starts with its own job, step and empty layer, and the three ids are what the builder
// helpers and store calls take.
struct FeatTest : ::testing::Test {
  int job = 0, step = 0, lyr = 0;
  void SetUp() override {
    job = make_job("featjob");
    step = make_step(job, "pcb");
    lyr = make_layer(step, "top");
  }
  // All tests use the job name featjob, so the job is closed here before the next SetUp makes it
  // again.
  void TearDown() override { dml__data_close(job); }
};
} // namespace

TEST(FeatFlags, EveryFieldPacksAtItsBits) {
  // The setters capture nothing, so they convert to plain function pointers and one table can
  // drive assignments to different members.
  struct row { const char *field; int shift; int width; void (*set)(dml_f_flags_struc &, unsigned); };
  // The rows leave bits 12 to 16 and bit 31 uncovered: cw sits at bit 11 and dcode starts at 17.
  const row rows[] = {
      {"type", 0, 4, [](dml_f_flags_struc &f, unsigned v) { f.type = v; }},
      {"sym_type", 4, 2, [](dml_f_flags_struc &f, unsigned v) { f.sym_type = v; }},
      {"polarity", 6, 1, [](dml_f_flags_struc &f, unsigned v) { f.polarity = v; }},
      {"orient", 7, 3, [](dml_f_flags_struc &f, unsigned v) { f.orient = v; }},
      {"mirror", 10, 1, [](dml_f_flags_struc &f, unsigned v) { f.mirror = v; }},
      {"cw", 11, 1, [](dml_f_flags_struc &f, unsigned v) { f.cw = v; }},
      {"dcode", 17, 12, [](dml_f_flags_struc &f, unsigned v) { f.dcode = v; }},
      {"bar", 29, 1, [](dml_f_flags_struc &f, unsigned v) { f.bar = v; }},
      {"text_flag", 30, 1, [](dml_f_flags_struc &f, unsigned v) { f.text_flag = v; }},
  };
  for (const auto &r : rows) {
    // Width 12 gives 4095. Width 1 gives 1, so one-bit fields run the same value twice.
    unsigned max = (1u << r.width) - 1;
    // The value 1 pins the lowest bit of the field, and max shows that its full width survives
    // without spilling into a neighbour.
    for (unsigned v : {1u, max}) {
      dml_f_flags_struc f{};
      r.set(f, v);
      EXPECT_EQ(dml_f_flags_word(f), v << r.shift) << r.field << " = " << v;
      // Unpacking and packing again must give the same word, so the two directions have to agree
      // on the layout.
      dml_f_flags_struc back = dml_f_flags_from_word(v << r.shift);
      EXPECT_EQ(dml_f_flags_word(back), v << r.shift) << r.field;
    }
  }
  // all fields at once: the reader layout of a clockwise negative arc with D-code 4095
  dml_f_flags_struc f{};
  f.type = DML_F_TYPE_ARC;
  f.sym_type = DML_F_SYM_SQUARE;
  f.polarity = 1;
  f.cw = 1;
  f.dcode = 4095;
  // The fields do not overlap, so OR adds them up. 4095 << 17 fills bits 17 to 28 and must leave
  // bar at bit 29 clear.
  EXPECT_EQ(dml_f_flags_word(f), 3u | (1u << 4) | (1u << 6) | (1u << 11) | (4095u << 17));
}

TEST_F(FeatTest, AddReadCountAndWalk) {
  int a = add_pad(lyr, 1000, 2000, 50 * MIL, 0, 0, 0, 0, 10);
  int b = add_line(lyr, 0, 0, 100 * MIL, 0, 8 * MIL, 1, 1, 11);
  int c = add_arc(lyr, 10 * MIL, 0, 0, 10 * MIL, 0, 0, 5 * MIL, 0);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(c, 2);
  // The text index is set by a separate call after the add, and must show up in the next read.
  EXPECT_EQ(dml__f_set_text_ind(lyr, b, 17), 0);
  EXPECT_EQ(count_features(lyr), 3);

  dml_feat_struc f = get_feature(lyr, b);
  EXPECT_EQ(f.flags.type, unsigned(DML_F_TYPE_LINE));
  EXPECT_EQ(f.flags.sym_type, 1u);
  EXPECT_EQ(f.flags.polarity, 1u);
  EXPECT_EQ(f.flags.dcode, 11u);
  EXPECT_EQ(f.sym, 8 * MIL);
  EXPECT_EQ(f.xe, 100 * MIL);
  EXPECT_EQ(f.ind, 1);
  EXPECT_EQ(f.text_ind, 17);
  // A record that was read holds data of its own, so it is freed before f is filled again.
  dml__f_free(&f, 1);

  // delete the middle one: count drops, physical count stays, the walk skips it
  EXPECT_EQ(dml__f_del(lyr, b, 1, 2, 0), 0);
  int n = 0;
  EXPECT_EQ(dml__f_phys_count(lyr, &n), 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(count_features(lyr), 2);
  int exists = 1;
  EXPECT_EQ(dml__f_exists(lyr, b, &exists), 0);
  EXPECT_EQ(exists, 0);
  EXPECT_EQ(dml__f_get_fn(lyr, b, &f, __FILE__, __LINE__), DML_ERR_NOT_FOUND);
  std::vector<int> seen;
  // The walk keeps its position in cursor, which starts at 0, and a zero return ends the loop.
  int cursor = 0;
  while (dml__f_find_next_fn(lyr, 0, &cursor, 0, &f, __FILE__, __LINE__)) {
    seen.push_back(f.ind);
    dml__f_free(&f, 1);
  }
  // Index 1 is skipped and c keeps index 2: a delete does not renumber later features.
  EXPECT_EQ(seen, (std::vector<int>{a, c}));

  // Truncating resets the physical count too, whereas the delete above left it at 3.
  EXPECT_EQ(dml__f_lyr_trunc(lyr), 0);
  EXPECT_EQ(dml__f_phys_count(lyr, &n), 0);
  EXPECT_EQ(n, 0);
}

// The features carrying an attribute: live ones, in layer order, whatever
// the value; a feature whose attribute was taken off and one deleted are not.
TEST_F(FeatTest, FeaturesCarryingAnAttribute) {
  for (int i = 0; i < 6; i++) add_pad(lyr, i * MIL, 0, 10 * MIL);
  // The order 4, 0, 2, 5 differs from layer order on purpose of the check below. Feature 0 gets
  // the value 0, which still counts as carrying the attribute.
  for (int f : {4, 0, 2, 5}) set_feature_attr(lyr, f, ".pad_usage", f % 3);
  set_feature_attr(lyr, 1, ".smd", 1);
  ASSERT_EQ(dml__f_del(lyr, 2, 1, 2, 0), 0);
  int num = -1;
  ASSERT_EQ(dml__atr_num(lyr, ".pad_usage", DML_ATR_CLASS_FEATURE, &num), 0);
  ASSERT_EQ(dml__fatr_del_f(lyr, num, 5), 0);
  auto carrying = [&](const char *name) {
    int *inds = nullptr, count = -1;
    EXPECT_EQ(dml__fatr_f_carrying(lyr, name, &inds, &count), 0);
    std::vector<int> out(inds, inds + count);
    // The array is null exactly when the count is 0. Otherwise the caller owns it and releases it
    // with gen__mem_free.
    EXPECT_EQ(inds == nullptr, count == 0);
    if (inds) gen__mem_free(inds, 1, __FILE__, __LINE__);
    return out;
  };
  // Of 0, 2, 4 and 5, feature 2 was deleted and 5 lost the attribute, which leaves 0 and 4.
  EXPECT_EQ(carrying(".pad_usage"), (std::vector<int>{0, 4}));
  EXPECT_EQ(carrying(".smd"), (std::vector<int>{1}));
  EXPECT_EQ(carrying(".test_point"), std::vector<int>{});
  // An unknown name is a successful empty answer, just like an attribute that no feature carries.
  // Only the null name below is an error.
  EXPECT_EQ(carrying("no_such_attribute"), std::vector<int>{});
  int *inds = nullptr, count = 0;
  EXPECT_EQ(dml__fatr_f_carrying(lyr, nullptr, &inds, &count), DML_ERR_ARG);
}

// A deleted negative feature no longer counts; a bad layer id is refused.
TEST_F(FeatTest, HasNegativeSeesLiveNegativesOnly) {
  auto negative = [&] {
    // Starting at -1 makes the test fail if the call succeeds without writing its result.
    int neg = -1;
    EXPECT_EQ(dml__f_has_negative(lyr, &neg), 0);
    return neg;
  };
  EXPECT_EQ(negative(), 0);
  add_pad(lyr, 0, 0, 10 * MIL);
  EXPECT_EQ(negative(), 0);
  int n = add_line(lyr, 0, 0, 10 * MIL, 0, 8 * MIL, 1, 1);
  EXPECT_EQ(negative(), 1);
  EXPECT_EQ(dml__f_del(lyr, n, 1, 2, 0), 0);
  EXPECT_EQ(negative(), 0);
  int neg = 0;
  EXPECT_NE(dml__f_has_negative(job, &neg), 0);
  EXPECT_EQ(dml__f_has_negative(lyr, nullptr), DML_ERR_ARG);
}

TEST_F(FeatTest, SurfacesAndTextsOwnTheirData) {
  int s = add_rect_surface(lyr, 0, 0, 100, 50);
  int t = add_text(job, lyr, 0, 0, "AB");
  dml_feat_struc f = get_feature(lyr, s);
  ASSERT_NE(f.cont, nullptr);
  double area = 0;
  mat__cont_area(f.cont, &area);
  EXPECT_DOUBLE_EQ(area, 5000.0);
  dml__f_free(&f, 1);
  // Freeing also clears the contour pointer, so the record does not keep a dangling one.
  EXPECT_EQ(f.cont, nullptr);
  f = get_feature(lyr, t);
  ASSERT_NE(f.text, nullptr);
  EXPECT_STREQ(f.text->string, "AB");
  // The text stores its font as an id, so the name is looked up. The extra byte holds the
  // terminator.
  char font[DML_NAME_LEN + 1];
  dml__data_id2name(f.text->font, font);
  EXPECT_STREQ(font, "standard");
  dml__f_free(&f, 1);
}

TEST_F(FeatTest, ChangeKeepsIndexAndReplacesGeometry) {
  int a = add_pad(lyr, 0, 0, 100);
  dml_feat_struc f = get_feature(lyr, a);
  f.x = 500;
  f.flags.orient = 3;
  // No index is passed, so f.ind, filled by the read, tells which feature to replace.
  EXPECT_EQ(dml__f_change(lyr, &f, 1, 2, 0), 0);
  dml__f_free(&f, 1);
  f = get_feature(lyr, a);
  EXPECT_EQ(f.x, 500);
  EXPECT_EQ(f.flags.orient, 3u);
  dml__f_free(&f, 1);
}

TEST_F(FeatTest, AddNodupFindsTheEqualFeature) {
  int a = add_pad(lyr, 10, 20, 100);
  dml_feat_struc f = get_feature(lyr, a);
  int ind = -1;
  EXPECT_EQ(dml__f_add_nodup(lyr, &f, &ind), 0);
  EXPECT_EQ(ind, a);
  // The record still carries the index of the first pad, yet the moved x makes it a different
  // feature and it is added as number 1.
  f.x = 11;
  EXPECT_EQ(dml__f_add_nodup(lyr, &f, &ind), 0);
  EXPECT_EQ(ind, 1);
  dml__f_free(&f, 1);
  EXPECT_EQ(count_features(lyr), 2);
}

TEST_F(FeatTest, LayerLimitsCoverSymbolsAndArcs) {
  mat_limits_struc b;
  EXPECT_EQ(dml__f_lyr_limits(lyr, &b), 0);
  // An empty layer is no error, so callers must check for this marker before using the limits as
  // coordinates.
  EXPECT_EQ(b.xmin, MAT_LIMITS_EMPTY);
  add_pad(lyr, 0, 0, 100);                         // round 100: -50..50
  add_line(lyr, 1000, 0, 2000, 0, 20, 1);          // square 20: 990..2010, -10..10
  add_arc(lyr, 0, -3000, 0, 3000, 0, 0, 0, 0);     // counter-clockwise half circle through (3000, 0)
  EXPECT_EQ(dml__f_lyr_limits(lyr, &b), 0);
  EXPECT_EQ(b.xmin, -50);
  // Both arc ends have x = 0, so 3000 comes only from the curve between them. Ends alone would
  // leave the line's 2010 as the maximum.
  EXPECT_EQ(b.xmax, 3000);
  EXPECT_EQ(b.ymin, -3000);
  EXPECT_EQ(b.ymax, 3000);
  // a clockwise arc over the same ends runs through (-3000, 0)
  add_arc(lyr, 0, -3000, 0, 3000, 0, 0, 0, 1);
  EXPECT_EQ(dml__f_lyr_limits(lyr, &b), 0);
  EXPECT_EQ(b.xmin, -3000);
}

TEST_F(FeatTest, BadInputIsRefused) {
  // One record is reused, and each step mends the previous fault so that a single thing is wrong
  // at a time.
  dml_feat_struc f{};
  f.flags.type = 7;   // no such kind
  EXPECT_EQ(dml__f_add(lyr, &f, nullptr, 0), DML_ERR_ARG);
  f.flags.type = DML_F_TYPE_SURFACE;   // a surface without a contour
  EXPECT_EQ(dml__f_add(lyr, &f, nullptr, 0), DML_ERR_ARG);
  f.flags.type = DML_F_TYPE_PAD;
  f.flags.sym_type = DML_F_SYM_LIB;
  f.sym = lyr;   // a layer of a step is no symbol
  EXPECT_EQ(dml__f_add(lyr, &f, nullptr, 0), DML_ERR_ARG);
  f.flags.sym_type = DML_F_SYM_ROUND;
  f.sym = -5;
  EXPECT_EQ(dml__f_add(lyr, &f, nullptr, 0), DML_ERR_ARG);
  // The record is now valid, so the next two refusals can only come from the layer id.
  f.sym = 5;
  EXPECT_EQ(dml__f_add(step, &f, nullptr, 0), DML_ERR_ID);   // a step is no layer
  EXPECT_EQ(dml__f_add(999999, &f, nullptr, 0), DML_ERR_ID);
  EXPECT_EQ(dml__f_del(lyr, 3, 0, 0, 0), DML_ERR_NOT_FOUND);
  int cursor = 0;
  // The walk returns 0 for a bad layer as it does at the end, so its return value cannot tell the
  // two apart.
  EXPECT_EQ(dml__f_find_next_fn(999999, 0, &cursor, 0, &f, __FILE__, __LINE__), 0);
  // None of the refused adds may leave a feature behind.
  EXPECT_EQ(count_features(lyr), 0);
}
