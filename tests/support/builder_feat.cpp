// Fixture builder for features and symbols: thin wrappers over dml__f_add,
// dml__f_create_text and dml__fsym_open that fail the test on error.
#include "builder_feat.h"

#include <gtest/gtest.h>

#include <sstream>

#include "dml/dml.h"

namespace tavtest {
// Writes features to a layer and reads them back. Each adder fills a zeroed record and passes it
// to add_or_fail, which returns the new index, or -1 if the database sets none. Surfaces and texts
// are first built by library calls that give the record memory of its own, so those adders free it
// after the add. The readers hand out copies the caller must free, and layer_dump uses them to
// turn a whole layer into text that tests can compare.
static int add_or_fail(int lyr, const dml_feat_struc &f) {
  int ind = -1;
  EXPECT_EQ(dml__f_add(lyr, &f, &ind, 0), 0);
  return ind;
}

int add_pad(int lyr, int x, int y, int sym, int sym_type, int orient, int mirror, int negative, int dcode) {
  dml_feat_struc f{};
  f.flags.type = DML_F_TYPE_PAD;
  f.flags.sym_type = sym_type;
  f.flags.orient = orient;
  f.flags.mirror = mirror;
  f.flags.polarity = negative;
  f.flags.dcode = dcode;
  f.sym = sym;
  f.x = x;
  f.y = y;
  return add_or_fail(lyr, f);
}

int add_line(int lyr, int xs, int ys, int xe, int ye, int width, int sym_type, int negative, int dcode) {
  dml_feat_struc f{};
  f.flags.type = DML_F_TYPE_LINE;
  f.flags.sym_type = sym_type;
  f.flags.polarity = negative;
  f.flags.dcode = dcode;
  // A line has no separate width member here: the width travels in sym, where a pad carries its
  // symbol.
  f.sym = width;
  f.xs = xs; f.ys = ys; f.xe = xe; f.ye = ye;
  return add_or_fail(lyr, f);
}

int add_arc(int lyr, int xs, int ys, int xe, int ye, int xc, int yc, int width, int cw, int negative) {
  dml_feat_struc f{};
  f.flags.type = DML_F_TYPE_ARC;
  f.flags.cw = cw;
  f.flags.polarity = negative;
  f.sym = width;
  f.xs = xs; f.ys = ys; f.xe = xe; f.ye = ye; f.xc = xc; f.yc = yc;
  return add_or_fail(lyr, f);
}

int add_surface(int lyr, const std::vector<mat_point_struc> &pts, int negative) {
  dml_feat_struc f{};
  EXPECT_EQ(dml__f_create_lsurface(&f, pts.data(), static_cast<int>(pts.size())), 0);
  // Set after the create call, which fills the same record.
  f.flags.polarity = negative;
  int ind = add_or_fail(lyr, f);
  // The contour must last until the add has read it, so the record is freed only now.
  dml__f_free(&f, 1);
  return ind;
}

int add_rect_surface(int lyr, int x0, int y0, int x1, int y1, int negative) {
  // The corners run clockwise for x0 < x1 and y0 < y1, and the first is not repeated: 0,0 to 20,10
  // gives (0,0), (0,10), (20,10), (20,0).
  return add_surface(lyr, {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}}, negative);
}

int add_text(int job, int lyr, int x, int y, const std::string &text, int size) {
  dml_feat_struc f{};
  EXPECT_EQ(dml__f_create_text(job, &f, lyr, "standard", x, y, size, size, 121920, text.c_str(), 0, 0.0, 0, 0, 0), 0);
  int ind = add_or_fail(lyr, f);
  dml__f_free(&f, 1);
  return ind;
}

int make_symbol(int job, const std::string &name) {
  int lyr = -1;
  EXPECT_EQ(dml__fsym_open(job, name.c_str(), &lyr, 1), 0);
  return lyr;
}

dml_feat_struc get_feature(int lyr, int ind) {
  dml_feat_struc f{};
  EXPECT_EQ(dml__f_get_fn(lyr, ind, &f, __FILE__, __LINE__), 0);
  return f;
}

std::vector<dml_feat_struc> layer_features(int lyr) {
  std::vector<dml_feat_struc> v;
  int cursor = 0;
  dml_feat_struc f{};
  // cursor keeps the place between calls, and the loop ends when the call returns 0.
  while (dml__f_find_next_fn(lyr, 0, &cursor, 0, &f, __FILE__, __LINE__)) {
    v.push_back(f);
    f = dml_feat_struc{};   // the copy owns what the next read would reuse
  }
  return v;
}

int count_features(int lyr) {
  int n = -1;
  EXPECT_EQ(dml__f_count(lyr, &n), 0);
  return n;
}
std::string layer_dump(int lyr) {
  std::ostringstream o;
  int n = -1;
  // The physical count includes deleted records, so i is the stored index and a deletion does not
  // shift the numbers of later lines.
  EXPECT_EQ(dml__f_phys_count(lyr, &n), 0) << dml_last_error();
  for (int i = 0; i < n; i++) {
    int exists = 0;
    dml__f_exists(lyr, i, &exists);
    if (!exists) {
      o << i << " deleted\n";
      continue;
    }
    dml_feat_struc f = get_feature(lyr, i);
    char sym[DML_NAME_LEN + 1] = "";
    // Surfaces and texts are not drawn with a symbol, so their name stays empty in the dump.
    if (f.flags.type != DML_F_TYPE_SURFACE && f.flags.type != DML_F_TYPE_TEXT)
      dml__fsym_fsym2name(sym, 0, f.flags.sym_type, f.sym);
    o << i << " type " << f.flags.type << " sym " << sym << " orient " << f.flags.orient << " mirror "
      << f.flags.mirror << " at " << f.xs << "," << f.ys << " " << f.xe << "," << f.ye << " " << f.xc << ","
      << f.yc << " rot " << f.rotation << " line " << f.text_ind;
    if (f.cont) {
      double area = 0;
      mat__cont_area(f.cont, &area);
      int npoly = 0;
      mat__cont_get_npoly(f.cont, &npoly);
      o << " area " << area << " polys " << npoly << " nrec " << f.cont->nrec;
    }
    if (f.text) {
      char font[DML_NAME_LEN + 1] = "", tlyr[DML_NAME_LEN + 1] = "-";
      dml__data_id2name(f.text->font, font);
      // A text without a layer keeps the "-" set above.
      if (f.text->lyr > 0) dml__data_id2name(f.text->lyr, tlyr);
      o << " text " << f.text->string << " font " << font << " size " << f.text->xsize << "x" << f.text->ysize
        << " wf " << f.text->width_factor << " lyr " << tlyr;
    }
    dml_fatr_list_struc list{};
    EXPECT_EQ(dml__fatr_get_f(lyr, -1, i, &list), 0);
    for (int k = 0; k < list.num; k++) o << " attr " << list.list[k].num << "=" << list.list[k].ival;
    o << "\n";
    // get_feature returned a copy that this loop owns, so it is released on each pass.
    dml__f_free(&f, 1);
  }
  return o.str();
}
mat_shape_struc seg(int xs, int ys, int xe, int ye) {
  mat_shape_struc s{};
  s.type = MAT_SHAPE_SEG;
  // The last three values are the centre and direction, which arc fills in and a straight edge
  // leaves at zero.
  s.seg = {xs, ys, xe, ye, 0, 0, 0, 0};
  return s;
}

mat_cop_struc cop_operand(mat_cont_struc *c, short code) {
  mat_cop_struc o{};
  o.shape.type = MAT_SHAPE_CONT;
  // Only the pointer is stored, so the contour is shared with the caller's variable and must not
  // be freed there as well.
  o.shape.cont.cont = c;
  o.op = code;
  return o;
}

mat_shape_struc arc(int xs, int ys, int xe, int ye, int xc, int yc, int cw) {
  mat_shape_struc s{};
  s.type = MAT_SHAPE_CURVE;
  s.seg = {xs, ys, xe, ye, 0, xc, yc, cw};
  return s;
}

void set_feature_attr(int lyr, int f, const char *name, int value) {
  int num = -1;
  // Each step needs the result of the one before, so the first failure ends this function.
  // ASSERT_EQ returns from here only, and the calling test carries on.
  ASSERT_EQ(dml__atr_num(lyr, name, DML_ATR_CLASS_FEATURE, &num), 0) << name;
  dml_fatr_set_struc set{};
  ASSERT_EQ(dml__fatr_struc_reset(lyr, &set), 0);
  ASSERT_EQ(dml__fatr_struc_add(lyr, num, &set, value), 0);
  ASSERT_EQ(dml__fatr_set_f(lyr, &set, f, 0, 0), 0);
}

} // namespace tavtest
