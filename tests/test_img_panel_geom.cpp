// Panel geometry of the "Image" writer: the panel offset and size of a
// profile below the origin, and step-and-repeat rows seen through nested
// placements (turns, mirror, the rotation kept below 4), pads of panel
// layers, panel symbol numbers per layer and the "extra" file.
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

// Numbers follow the id list of the layer's symbols; "extra" lists them in that order.
TEST(ImgPanelGeom, PanelSymbolNumbersAndExtraFilePerLayer) {
  auto panel_sym = [](int sym, int index, int used) {
    img_id_data_struc id;
    id.sym = sym;
    id.kind = IMG_ID_PANEL_SYM;
    id.aper = index;
    id.real_sym_num = used ? 1 : -1;
    return id;
  };
  img_id_data_struc pcb;
  pcb.kind = IMG_ID_PCB;
  std::vector<std::string> names = {"big-round", "oval"};
  // the first layer uses only the second symbol of the list
  std::vector<img_id_data_struc> ids = {panel_sym(5, 0, 0), pcb, panel_sym(6, 1, 1)};
  img_number_panel_symbols(ids);
  EXPECT_EQ(ids[0].real_sym_num, -1);
  EXPECT_EQ(ids[2].real_sym_num, 0);
  std::vector<uint8_t> extra;
  ASSERT_EQ(img_extra_file_bytes(ids, names, &extra), 0);
  ASSERT_EQ(extra.size(), 20u);
  img_extra e{};
  ASSERT_TRUE(img_decode(img_extra_rec, extra.data(), extra.size(), &e));
  EXPECT_STREQ(e.name, "oval");
  // the second layer uses both: numbers in id-list order
  ids[0].real_sym_num = ids[2].real_sym_num = 1;
  img_number_panel_symbols(ids);
  EXPECT_EQ(ids[0].real_sym_num, 0);
  EXPECT_EQ(ids[2].real_sym_num, 1);
  ASSERT_EQ(img_extra_file_bytes(ids, names, &extra), 0);
  ASSERT_EQ(extra.size(), 40u);
  ASSERT_TRUE(img_decode(img_extra_rec, extra.data(), 20, &e));
  EXPECT_STREQ(e.name, "big-round");
  // no list: no file; an index outside the list: a failed check
  ASSERT_EQ(img_extra_file_bytes(ids, {}, &extra), 0);
  EXPECT_TRUE(extra.empty());
  ids[2].aper = 7;
  gen__log_set_quiet(1);
  EXPECT_EQ(img_extra_file_bytes(ids, names, &extra), IMG_ERR_INTERNAL);
  gen__log_set_quiet(0);
}
