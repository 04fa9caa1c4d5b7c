// Rout records of the "Image" writer: rdrill, rline and rarc formed from the
// features of a rout layer with and without chain data, their bytes through
// the record codec, the refusals (tool shape, 64-inch limit), and the rout
// mode bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "builder.h"
#include "builder_feat.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"
#include "image/tav_img_rout.h"
#include "mat/mat_types.h"

using namespace tavtest;

namespace {
constexpr int INCH = 1000 * MIL;

struct rout_layer {
  scratch_db db;
  int lyr;
  explicit rout_layer(const char *job) { lyr = make_layer(make_step(make_job(job), "pcb"), "rout"); }
  // With no status pointer the feature must form, and a refusal fails the test. With one, the
  // caller judges the status, and the record returned may be that of a refused feature.
  img_rout form(int ind, int *status = nullptr) {
    dml_feat_struc f = get_feature(lyr, ind);
    img_rout r{};
    int st = img_form_rout(f, lyr, &r);
    dml__f_free(&f, 1);
    if (status) *status = st;
    else EXPECT_EQ(st, 0) << ind;
    return r;
  }
};

// A round-trip of a formed record through its codec record.
img_rout through_codec(const img_rout &r) {
  std::vector<uint8_t> bytes;
  EXPECT_EQ(img_pack_rout(r, &bytes), 0);
  // The subtype picks the layout, so the packed size is checked against the layout the record
  // itself asks for before the bytes are read back.
  const img_record *rec = img_rout_record(r.subtype);
  EXPECT_EQ(bytes.size(), rec->size);
  img_rout back{};
  EXPECT_TRUE(img_decode(*rec, bytes.data(), bytes.size(), &back));
  return back;
}
} // namespace

TEST(ImgRoutRec, HoleAndLinesWithAndWithoutChainData) {
  rout_layer L("routrec");
  int hole = add_pad(L.lyr, 1 * INCH, 2 * INCH, 125 * MIL);
  int plain = add_line(L.lyr, 0, 0, INCH, 0, 93 * MIL);
  int first = add_line(L.lyr, INCH, 0, INCH, INCH, 93 * MIL);
  set_feature_attr(L.lyr, first, ".rout_chain", 4);
  set_feature_attr(L.lyr, first, ".comp", 1);
  set_feature_attr(L.lyr, first, ".speed", 30);
  int second = add_line(L.lyr, INCH, INCH, 0, INCH, 93 * MIL);
  set_feature_attr(L.lyr, second, ".rout_chain", 4);
  set_feature_attr(L.lyr, second, ".comp", 2);
  set_feature_attr(L.lyr, second, ".feed", 12);
  // A .comp without .rout_chain must leave the record like that of the plain line: chain 65535,
  // order 0, comp 3 and width -1.
  int attr_no_chain = add_line(L.lyr, 0, INCH, 0, 0, 93 * MIL);
  set_feature_attr(L.lyr, attr_no_chain, ".comp", 1);

  // The compensation code is swapped on the way out: .comp 1 is written as 2 and .comp 2 as 1,
  // with 3 for a feature of no chain. The order counts from 1 within chain 4, and a width of 93
  // mils becomes 0.093 inch.
  struct row {
    int ind;
    int subtype, chain, order, comp;
    float width, feed, speed;
  } rows[] = {
      {hole, IMG_ROUT_DRILL, 65535, 0, 3, 0.0f, -1.0f, -1.0f},
      {plain, IMG_ROUT_LINE, 65535, 0, 3, -1.0f, -1.0f, -1.0f},
      {first, IMG_ROUT_LINE, 4, 1, 2, 0.093f, -1.0f, 30.0f},
      {second, IMG_ROUT_LINE, 4, 2, 1, 0.093f, 12.0f, -1.0f},
      {attr_no_chain, IMG_ROUT_LINE, 65535, 0, 3, -1.0f, -1.0f, -1.0f},
  };
  for (const row &w : rows) {
    img_rout r = through_codec(L.form(w.ind));
    EXPECT_EQ(r.type, IMG_EDIT_ROUT) << w.ind;
    EXPECT_EQ(r.subtype, w.subtype) << w.ind;
    EXPECT_EQ(r.chain, w.chain) << w.ind;
    EXPECT_EQ(r.order, w.order) << w.ind;
    EXPECT_EQ(r.comp, w.comp) << w.ind;
    EXPECT_FLOAT_EQ(r.width, w.width) << w.ind;
    // Inside a chain f12 repeats the width. The choice goes by chain and not by width, because the
    // hole has width 0 but f12 -1.
    EXPECT_FLOAT_EQ(r.f12, w.chain == 65535 ? -1.0f : w.width) << w.ind;
    EXPECT_FLOAT_EQ(r.feed, w.feed) << w.ind;
    EXPECT_FLOAT_EQ(r.speed, w.speed) << w.ind;
    EXPECT_FLOAT_EQ(r.f24, -1.0f) << w.ind;
  }
  // The values in v are inches. A hole gives x, y and its diameter, 125 mils being 0.125; a line
  // gives its start and end, so the second one runs from (1, 1) to (0, 1).
  img_rout h = L.form(hole);
  EXPECT_FLOAT_EQ(h.v[0], 1.0f);
  EXPECT_FLOAT_EQ(h.v[1], 2.0f);
  EXPECT_FLOAT_EQ(h.v[2], 0.125f);
  img_rout s = L.form(second);
  EXPECT_FLOAT_EQ(s.v[0], 1.0f);
  EXPECT_FLOAT_EQ(s.v[1], 1.0f);
  EXPECT_FLOAT_EQ(s.v[2], 0.0f);
  EXPECT_FLOAT_EQ(s.v[3], 1.0f);
}

TEST(ImgRoutRec, ArcCarriesCentreDirectionAndRadius) {
  rout_layer L("routarc");
  int arc = add_arc(L.lyr, 2 * INCH, INCH, 0, INCH, INCH, INCH, 50 * MIL, 1);
  set_feature_attr(L.lyr, arc, ".rout_chain", 2);
  int ccw = add_arc(L.lyr, 2 * INCH, INCH, 0, INCH, INCH, INCH, 50 * MIL, 0);
  img_rout r = through_codec(L.form(arc));
  EXPECT_EQ(r.subtype, IMG_ROUT_ARC);
  EXPECT_EQ(r.chain, 2);
  EXPECT_EQ(r.order, 1);
  EXPECT_EQ(r.ccw, 1);
  // Start (2, 1), end (0, 1), centre (1, 1) and last the radius, the 1 inch from centre to start.
  const float want[7] = {2.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  for (int i = 0; i < 7; i++) EXPECT_NEAR(r.v[i], want[i], 1e-6) << i;
  EXPECT_EQ(through_codec(L.form(ccw)).ccw, 0);
}

TEST(ImgRoutRec, RefusesSquareToolsTextsAndPointsFrom64Inches) {
  rout_layer L("routbad");
  gen__log_set_quiet(1);
  // The 64-inch limit excludes 64 itself: a coordinate of 64 * INCH is refused, while one database
  // unit less is accepted.
  struct row {
    int ind;
    int status;
  } rows[] = {
      {add_pad(L.lyr, INCH, INCH, 100 * MIL, 1), IMG_ERR_ROUT_TOOL},
      {add_line(L.lyr, 0, 0, INCH, 0, 10 * MIL, 1), IMG_ERR_ROUT_TOOL},
      {add_line(L.lyr, 64 * INCH, 0, INCH, 0, 10 * MIL), IMG_ERR_RANGE},
      {add_line(L.lyr, 0, 0, INCH, 64 * INCH, 10 * MIL), IMG_ERR_RANGE},
      {add_pad(L.lyr, 0, 64 * INCH, 100 * MIL), IMG_ERR_RANGE},
      {add_line(L.lyr, -3 * INCH, 0, 64 * INCH - 1, 0, 10 * MIL), 0},   // no lower bound
      {add_rect_surface(L.lyr, 0, 0, INCH, INCH), IMG_ERR_ROUT_TOOL},
  };
  for (const row &w : rows) {
    int st = -1;
    L.form(w.ind, &st);
    EXPECT_EQ(st, w.status) << w.ind;
  }
  gen__log_set_quiet(0);
  // Row 5 is the line that starts at -3 inches. The loop looked at its status alone, so it is
  // formed again to show that the negative x is kept.
  dml_feat_struc loose = get_feature(L.lyr, rows[5].ind);
  img_rout r{};
  ASSERT_EQ(img_form_rout(loose, L.lyr, &r), 0);
  EXPECT_FLOAT_EQ(r.v[0], -3.0f);
  dml__f_free(&loose, 1);
}

TEST(ImgRoutRec, ModeBytes) {
  struct mode_row {
    int mode, value;
    bool ok;
    uint8_t first, second;
  } modes[] = {
      {0, 1, true, 1, 0}, {0, 0, true, 0, 0}, {1, 1, true, 1, 0}, {1, 0, true, 1, 1}, {2, 0, true, 0, 0},
      {2, 1, true, 0, 0}, {3, 0, false, 0, 0},
  };
  for (const mode_row &m : modes) {
    // Both bytes start at 9, which no row expects, so a byte left unwritten would show, even for
    // mode 3, which returns false yet sets both to 0. Mode 0 gives value and 0, mode 1 gives 1 and
    // the inverse of value, and mode 2 ignores value.
    uint8_t a = 9, b = 9;
    EXPECT_EQ(img_rout_mode_bytes(m.mode, m.value, &a, &b), m.ok) << m.mode;
    EXPECT_EQ(a, m.first) << m.mode << " " << m.value;
    EXPECT_EQ(b, m.second) << m.mode << " " << m.value;
  }
}
