// Panel geometry of the "Image" writer: the panel offset and size of a
// profile below the origin, and step-and-repeat rows seen through nested
// placements (turns, mirror, the rotation kept below 4).
#include <gtest/gtest.h>

#include "gen/gen.h"
#include "dml/dml_feat.h"
#include "image/tav_img_panel.h"

namespace {
constexpr int INCH = 10160000;
}

TEST(ImgPanelGeom, OffsetAndSizeOfTheProfile) {
  const mat_limits_struc profile{-1 * INCH, -1 * INCH, 9 * INCH, 7 * INCH};
  int32_t ox = 1, oy = 1, sx = 0, sy = 0;
  img_panel_offset(profile, false, &ox, &oy);
  EXPECT_EQ(ox, -8000);
  EXPECT_EQ(oy, -8000);
  ASSERT_EQ(img_panel_size(&profile, profile, ox, oy, &sx, &sy), 0);
  EXPECT_EQ(sx, 80000);
  EXPECT_EQ(sy, 64000);
  img_panel_offset(profile, true, &ox, &oy);
  EXPECT_EQ(ox, 0);
  EXPECT_EQ(oy, 0);
  // a box above the origin needs no offset; without a profile the box gives the size
  const mat_limits_struc box{INCH, 2 * INCH, 3 * INCH, 4 * INCH};
  img_panel_offset(box, false, &ox, &oy);
  EXPECT_EQ(ox, 0);
  EXPECT_EQ(oy, 0);
  const mat_limits_struc none{0, 0, 0, 0};
  ASSERT_EQ(img_panel_size(&none, box, 0, 0, &sx, &sy), 0);
  EXPECT_EQ(sx, 24000);
  EXPECT_EQ(sy, 32000);
  const mat_limits_struc huge{0, 0, 64 * INCH, INCH};
  gen__log_set_quiet(1);
  EXPECT_EQ(img_panel_size(&huge, huge, 0, 0, &sx, &sy), IMG_ERR_INTERNAL);
  gen__log_set_quiet(0);
}

TEST(ImgPanelGeom, RowsThroughNestedPlacements) {
  struct row {
    const char *what;
    int rot, mirror;
    img_sr_row want;
  } rows[] = {
      {"no turn", 0, 0, {7, 1000, 2000, 300, 400, 2, 3, 1, 0}},
      {"a quarter turn: one dx on first, counts and steps exchanged", 1, 0, {7, 2000, -1300, 400, 300, 3, 2, 2, 0}},
      {"a half turn: both counts", 2, 0, {7, -1300, -2800, 300, 400, 2, 3, 3, 0}},
      {"three quarters: rotation 1 + 3 kept as 0", 3, 0, {7, -2800, 1000, 400, 300, 3, 2, 0, 0}},
      {"mirrored", 0, 1, {7, -1000, 2000, 300, 400, 2, 3, 1, 1}},
  };
  for (const row &r : rows) {
    img_sr_row s;
    s.step = 7, s.x = 1000, s.y = 2000, s.dx = 300, s.dy = 400, s.nx = 2, s.ny = 3, s.rot = 1;
    mat_trans_struc t{};
    t.rot = r.rot;
    t.mirror = r.mirror;
    ASSERT_EQ(img_sr_row_to_panel(&s, t), 0) << r.what;
    EXPECT_EQ(s.x, r.want.x) << r.what;
    EXPECT_EQ(s.y, r.want.y) << r.what;
    EXPECT_EQ(s.nx, r.want.nx) << r.what;
    EXPECT_EQ(s.ny, r.want.ny) << r.what;
    EXPECT_EQ(s.dx, r.want.dx) << r.what;
    EXPECT_EQ(s.dy, r.want.dy) << r.what;
    EXPECT_EQ(s.rot, r.want.rot) << r.what;
    EXPECT_EQ(s.mirror, r.want.mirror) << r.what;
  }
}

TEST(ImgPanelGeom, PadsAsVectorsOrSymbolPlacements) {
  auto pad = [](int x, int y, int size, int sym_type, int orient = 0) {
    dml_feat_struc f{};
    f.flags.type = DML_F_TYPE_PAD;
    f.flags.sym_type = static_cast<unsigned>(sym_type);
    f.flags.orient = static_cast<unsigned>(orient);
    f.x = x, f.y = y, f.sym = size;
    f.ind = -1;
    return f;
  };
  constexpr int MIL = 10160;
  std::vector<uint8_t> edit;
  // two 10-mil rounds and a 250-mil one, the panel offset (-8000, -8000)
  ASSERT_EQ(img_panel_pad_record(pad(0, 0, 10 * MIL, 0), 80, -1, -8000, -8000, &edit), 0);
  ASSERT_EQ(img_panel_pad_record(pad(INCH, 0, 10 * MIL, 0), 80, -1, -8000, -8000, &edit), 0);
  ASSERT_EQ(img_panel_pad_record(pad(INCH, INCH, 250 * MIL, 0, 1), 0, 0, -8000, -8000, &edit), 0);
  ASSERT_EQ(edit.size(), 12u + 12u + 8u);
  img_vector v{};
  ASSERT_TRUE(img_decode(img_vector_rec, edit.data(), 12, &v));
  EXPECT_EQ(v.type, IMG_EDIT_VECTOR3);
  EXPECT_EQ(v.xs, 8000);
  EXPECT_EQ(v.xe, 8000);
  EXPECT_EQ(v.ys, v.ye);
  EXPECT_EQ(img_aper_n(v.aper) * 8 + img_aper_e(v.aper), 80);
  ASSERT_TRUE(img_decode(img_vector_rec, edit.data() + 12, 12, &v));
  EXPECT_EQ(v.xs, 16000);
  img_sym s{};
  ASSERT_TRUE(img_decode(img_sym_rec, edit.data() + 24, 8, &s));
  EXPECT_EQ(s.type, IMG_EDIT_SYM);
  EXPECT_EQ(s.symbol, 0);
  EXPECT_EQ(s.rot, 1);
  EXPECT_EQ(s.x, 16000);
  EXPECT_EQ(s.y, 16000);
  // below the offset origin: outside the panel's range
  gen__log_set_quiet(1);
  EXPECT_EQ(img_panel_pad_record(pad(-2 * INCH, 0, 10 * MIL, 0), 80, -1, -8000, -8000, &edit), IMG_ERR_RANGE);
  gen__log_set_quiet(0);
  EXPECT_EQ(edit.size(), 32u);
}
