// The aperture pass of the "Image" writer: the symbol entries of a layer
// under its placement's mirror and rotation, which sizes need an APERTURE
// object, aperture names and numbers, and the records of APERTURE files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder.h"
#include "builder_feat.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"
#include "image/tav_img_aper.h"
#include "mat/mat_types.h"

using namespace tavtest;

namespace {
// Collects one layer's aperture entries the way a placement would yield them: the placement
// becomes a matrix first, and the entries are then computed through it.
std::vector<dml_fsym_hist_struc> entries_of(int lyr, const dml_f_trans_struc &placement) {
  mat_trans_struc t{};
  img_aper_transform(placement, &t);
  std::vector<dml_fsym_hist_struc> v;
  // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void; on
  // failure the caller still gets whatever the vector holds.
  EXPECT_EQ(img_layer_aper_entries(lyr, 0, t, 0, nullptr, &v), 0);
  return v;
}
} // namespace

// Sizes sit on both sides of each limit. At 10160 units to the mil, 2021840 is 199 mils and
// standard, while 2033270 is 200.125 mils and becomes r2001, the size in whole tenths of a mil.
TEST(ImgAperPass, StandardSizesAndNames) {
  struct row {
    // Kind 0 is a round and kind 1 a square.
    int size, kind;
    bool standard;
    const char *name;
  } rows[] = {
      {250 * MIL, 0, false, "r2500"},
      {2021840, 0, true, "r1990"},          // 199 mils: the largest standard round
      {2026920, 0, false, "r1994_200"},     // 199.5 mils: 1596 eighths, the suffix
      {2032000, 0, false, "r2000_200"},     // 200 mils: the last with the suffix
      {2033270, 0, false, "r2001"},
      {999 * MIL, 0, false, "r9990"},
      {10149841, 0, false, "round+"},       // above 999 mils
      {1200 * MIL, 0, false, "round+"},
      {20320000, 1, true, "square+"},       // 2000 mils: the largest standard square
      {20320001, 1, false, "square+"},
  };
  for (const row &r : rows) {
    EXPECT_EQ(img_std_is_standard(r.size, r.kind), r.standard) << r.size;
    EXPECT_EQ(img_std_aper_name(r.size, r.kind, "_200"), r.name) << r.size;
  }
}

// A dot becomes a dash, and any orientation or mirror other than zero replaces the last character
// with a plus, so the length stays the same. A one-letter name is thus reduced to the plus alone.
TEST(ImgAperPass, SpecialNamesFromTheSymbolName) {
  struct row {
    const char *symbol;
    int orient, mirror;
    const char *name;
  } rows[] = {
      {"oval.20x40", 0, 0, "oval-20x40"},
      {"oval.20x40", 1, 0, "oval-20x4+"},
      {"thermal", 0, 1, "therma+"},
      {"a", 2, 0, "+"},
      {"a.very.long.name", 1, 0, "a.very.long.name"},   // above 14 characters: left to the image names
      {"", 1, 0, ""},
  };
  for (const row &r : rows) EXPECT_EQ(img_special_base_name(r.symbol, r.orient, r.mirror), r.name) << r.symbol;
}

// Numbers run up from 419 with the index k. A special keeps this run through k = 1580, which gives
// 1999; at k = 1581 it jumps to 4097 + 1581 = 5678, whereas a standard aperture simply goes on to
// 2000.
TEST(ImgAperPass, NumbersFrom419AndSpecialsFrom4097) {
  struct row {
    size_t k;
    bool special;
    int n;
    uint16_t list, value;
  } rows[] = {
      {0, true, 419, 419, 3352},      {1, true, 420, 420, 3360},       {0, false, 419, 419, 3352},
      {1580, true, 1999, 1999, 15992}, {1581, false, 2000, 2000, 16000}, {1581, true, 5678, 5678 & 0x1FFF, (5678 * 8) & 0xFFFF},
  };
  for (const row &r : rows) {
    int n = img_aper_number(r.k, r.special);
    EXPECT_EQ(n, r.n) << r.k;
    EXPECT_EQ(img_aper_list_number(n), r.list) << r.k;
    EXPECT_EQ(img_aper_value(n), r.value) << r.k;
    // The stored value is the number times 8 in 16 bits, so 419 gives 3352. The way back is
    // compared in the low 12 bits only: for 5678 that is 1582.
    EXPECT_EQ(img_aper_code_of_value(img_aper_value(n)) & 0x0FFF, n & 0x0FFF) << r.k;
  }
}

TEST(ImgAperPass, EntriesOfALayerUnderItsPlacement) {
  scratch_db db;
  int job = make_job("aperpass");
  int lyr = make_layer(make_step(job, "pcb"), "top");
  int sym = make_symbol(job, "blob");
  add_pad(sym, 0, 0, 10 * MIL);
  add_pad(lyr, 0, 0, 250 * MIL);
  add_pad(lyr, MIL * 1000, 0, 250 * MIL);   // the same round twice: one entry
  add_pad(lyr, 0, MIL * 1000, sym, 2, 0);
  add_pad(lyr, 0, MIL * 2000, sym, 2, 1);   // the special at two orientations: two entries
  int smd = add_pad(lyr, MIL * 3000, 0, 20 * MIL, 1);
  // The attribute has to reach the entry, which is checked through the smd field of the last one.
  set_feature_attr(lyr, smd, ".smd", 1);

  std::vector<dml_fsym_hist_struc> v = entries_of(lyr, dml_f_trans_struc{0, 0, 0, 0, 1, 1});
  ASSERT_EQ(v.size(), 4u);
  // The checks by index also fix the order of the entries, which follows the order in which the
  // pads were added.
  EXPECT_EQ(v[0].sym_type, 0);
  EXPECT_EQ(v[0].sym, 250 * MIL);
  EXPECT_EQ(v[0].count, 2);
  EXPECT_EQ(v[1].sym_type, 2);
  EXPECT_EQ(v[1].orient, 0);
  EXPECT_EQ(v[2].sym_type, 2);
  EXPECT_EQ(v[2].orient, 1);
  EXPECT_EQ(v[3].sym_type, 1);
  EXPECT_EQ(v[3].smd, 1);

  // a layer turned by a quarter turn and mirrored places the special anew
  std::vector<dml_fsym_hist_struc> t = entries_of(lyr, dml_f_trans_struc{3, 0, 0, 90, 1, 1});
  ASSERT_EQ(t.size(), 4u);
  // With mirror being 0 or 1, orient * 2 + mirror gives each pair its own number: orient 1
  // unmirrored is 2, orient 0 mirrored is 1.
  EXPECT_NE(t[1].orient * 2 + t[1].mirror, v[1].orient * 2 + v[1].mirror);
  EXPECT_EQ(t[1].mirror, 1);
  // The two placements of the special must stay distinct after the turn, or they would collapse
  // into one entry.
  EXPECT_NE(t[1].orient * 2 + t[1].mirror, t[2].orient * 2 + t[2].mirror);
}

TEST(ImgAperPass, RecordsOfAnApertureFile) {
  scratch_db db;
  int lyr = make_layer(make_step(make_job("aperrec"), "pcb"), "sym");
  int pad = add_pad(lyr, -1270 * 10, 1270 * 4, 10 * MIL);
  // Record coordinates count steps of 1270 units, so this line runs from -3 to 131071, the highest
  // value a signed 18-bit field can hold.
  int line = add_line(lyr, -1270 * 3, 0, 1270 * 131071, 1270 * 2, 10 * MIL);
  int neg = add_pad(lyr, 0, 0, 10 * MIL, 0, 0, 0, 1);
  int far = add_pad(lyr, 1270 * 256000, 0, 10 * MIL);            // the writer's limit
  int wide = add_line(lyr, 0, 0, 1270 * 131072, 0, 10 * MIL);     // inside the limit, beyond 18 bits
  int surf = add_rect_surface(lyr, 0, 0, 1000, 1000);
  struct row {
    int ind, status;
  } rows[] = {{pad, 0}, {line, 0}, {neg, 0}, {far, IMG_ERR_RANGE}, {wide, IMG_ERR_RANGE}, {surf, IMG_ERR_INTERNAL}};
  std::vector<img_aper_feat> feats;
  // Three of the rows are meant to fail, so the log is silenced around the loop. The loop holds no
  // fatal assertion that could skip turning it back on.
  gen__log_set_quiet(1);
  for (const row &r : rows) {
    dml_feat_struc f = get_feature(lyr, r.ind);
    img_aper_feat a{};
    EXPECT_EQ(img_aper_record(f, img_aper_code_of_value(img_aper_value(419)), &a), r.status) << r.ind;
    // Only accepted features are kept, so feats holds the pad, the line and the negative pad, in
    // that order.
    if (r.status == 0) feats.push_back(a);
    dml__f_free(&f, 1);
  }
  gen__log_set_quiet(0);
  ASSERT_EQ(feats.size(), 3u);
  EXPECT_EQ(feats[0].flash.x, -10);
  EXPECT_EQ(feats[0].flash.y, 4);
  EXPECT_EQ(feats[0].flash.polarity, 1);
  EXPECT_EQ(feats[2].flash.polarity, 0);
  std::vector<uint8_t> bytes;
  ASSERT_EQ(img_aper_file_bytes(feats, &bytes), 0);
  // A 2-byte record count, then 8 bytes for a flash, 12 for a vector and 8 for the second flash:
  // 30 in all.
  ASSERT_EQ(bytes.size(), 2u + 8 + 12 + 8);
  EXPECT_EQ(img_get16(bytes.data()), 3);
  // Reading starts behind the count; each call moves pos on to the next record, so the flash has
  // to be read before the vector.
  size_t pos = 2;
  img_aper_feat back{};
  ASSERT_EQ(img_aper_next(bytes.data(), bytes.size(), &pos, &back), IMG_WALK_OK);
  EXPECT_EQ(back.flash.x, -10);
  EXPECT_EQ(img_aper_n(back.flash.aper), 419);
  ASSERT_EQ(img_aper_next(bytes.data(), bytes.size(), &pos, &back), IMG_WALK_OK);
  EXPECT_EQ(back.vector.xs, -3);
  EXPECT_EQ(back.vector.xe, 131071);
  EXPECT_EQ(back.vector.ye, 2);
}
