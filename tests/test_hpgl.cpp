// HP-GL and HP-GL/2 plot writer: pens by colour, page layout (frame, end
// sequence, size modes, titles, empty extent, orientation), negative layers,
// stops and failures, the drawing of lines, pads, arcs and surfaces, surface
// fills, the host program, and the plots read by the peer hp2xx.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "builder.h"
#include "builder_feat.h"
#include "dml/dml.h"
#include "files.h"
#include "tool.h"
#include "gen/gen.h"
#include "photoplot/tav_hpgl.h"
#include "tav_formats.h"
#include "tav_out.h"

using namespace tavtest;

namespace {

// Coordinates are integers with 400000 units to the millimetre, and INCH is 25.4 * 400000. An int
// therefore holds a little over 211 inches, which bounds the positions a test can use.
constexpr int MM = 400000;
constexpr int INCH = 10160000;

// Each search starts behind the last match, so overlapping matches count once. `what` must not be
// empty, because the position would then never advance and the loop would not end.
size_t count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) n++;
  return n;
}

// The part of a plot drawn with pen `pen` ("" when the pen draws nothing).
std::string pen_part(const std::string &plot, int pen) {
  // The newline ends the pen number, so pen 1 does not match pen 10. The "SP1" that closes the
  // header has no "PU;" in front of it and is not taken for the start of a drawn part.
  std::string open = "PU;SP" + std::to_string(pen) + "\n";
  size_t at = plot.find(open);
  if (at == std::string::npos) return "";
  // The part ends at the next pen change or at the end of the plot. Only the first part of a pen
  // is returned, so a count taken from it also shows that those features were drawn under one pen
  // selection.
  size_t end = plot.find("PU;SP", at + open.size());
  return plot.substr(at + open.size(), end == std::string::npos ? std::string::npos : end - at - open.size());
}

// Gives feature `ind` the colour through the ".color" attribute, whose value is stored as the
// index of a text and not as the number itself. The ASSERT checks need a void function and leave
// only this helper when they fail, so the calling test goes on.
void set_color(int lyr, int ind, int color) {
  int num = -1, ti = -1;
  ASSERT_EQ(dml__atr_num(lyr, ".color", DML_ATR_CLASS_FEATURE, &num), 0);
  ASSERT_EQ(dml__fatr_txt2ind(lyr, std::to_string(color).c_str(), &ti), 0);
  dml_fatr_set_struc set;
  dml__fatr_struc_reset(lyr, &set);
  dml__fatr_struc_add(lyr, num, &set, ti);
  ASSERT_EQ(dml__fatr_set_f(lyr, &set, ind, 0, 0), 0);
}

// A surface of an outline and holes, each a closed point list.
int add_polys(int lyr, const std::vector<std::vector<mat_point_struc>> &polys, int negative = 0) {
  // EXPECT is used here and below because ASSERT cannot be used in a function that returns a
  // value.
  mat_cont_struc *cont = nullptr;
  EXPECT_EQ(mat__cont_create_fn(16, &cont, __FILE__, __LINE__), 0);
  for (const auto &pts : polys) {
    std::vector<mat_shape_struc> edges;
    for (size_t i = 0; i < pts.size(); i++) {
      // The modulo joins the last point to the first, so callers pass each corner once and do not
      // repeat the first.
      const mat_point_struc &a = pts[i], &b = pts[(i + 1) % pts.size()];
      edges.push_back(seg(a.x, a.y, b.x, b.y));
    }
    mat_cont_struc *poly = nullptr;
    EXPECT_EQ(mat__poly_create_fn(16, &poly, __FILE__, __LINE__), 0);
    EXPECT_EQ(mat__poly_add_mat_shapes(&poly, edges.data(), (int)edges.size()), 0);
    EXPECT_EQ(mat__poly_close(&poly), 0);
    EXPECT_EQ(mat__cont_add_poly(&cont, poly), 0);
    // The polygon and, further down, the contour are still freed here after being handed on, so
    // this function keeps the ownership of both.
    mat__poly_free(poly);
  }
  // Runs once, after the outline and all holes are in the contour and before the feature is added.
  EXPECT_EQ(mat__cont_make_inh(&cont), 0);
  dml_feat_struc f{};
  f.flags.type = DML_F_TYPE_SURFACE;
  f.flags.polarity = negative;
  f.cont = cont;
  int ind = -1;
  EXPECT_EQ(dml__f_add(lyr, &f, &ind, 0), 0);
  mat__cont_free(cont);
  return ind;
}

// The corners run clockwise with y upwards. The tests use the same direction for outlines and for
// holes.
std::vector<mat_point_struc> square(int x, int y, int side) {
  return {{x, y}, {x, y + side}, {x + side, y + side}, {x + side, y}};
}

// Each test gets its own database with the job "hj", the step "pcb" and the layer "top". `out`
// lives as long as the test, so a setting made for one plot stays in force for the next one unless
// the test changes it back.
class HpglTest : public ::testing::Test {
 protected:
  scratch_db db;
  tav_out_params_struc out{};
  std::vector<tav_out_lyr_struc> lyrs;
  std::string dir;
  int job = 0, step = 0, top = 0;

  void SetUp() override {
    dir = writer_out_dir(db, out);
    job = make_job("hj");
    step = make_step(job, "pcb");
    top = make_layer(step, "top");
    out.format = TAV_FORMAT_HPGL2;
    out.stpid = step;
    // The two keys are cleared before and after each test, so that a value set by one test does
    // not change the plots of the next.
    gen__cfg_set("out_hpgl_add_frame", nullptr);
    gen__cfg_set("out_hpgl_eof", nullptr);
  }
  void TearDown() override {
    gen__cfg_set("out_hpgl_add_frame", nullptr);
    gen__cfg_set("out_hpgl_eof", nullptr);
    // Lifts a pending stop even when a test ended early, since it would otherwise break off a
    // later write.
    gen__com_progress_stop_at(0);
  }
  int write(const std::vector<std::string> &names = {"top"}) {
    // The list is a member because `out` keeps only a pointer to it after this returns. assign()
    // replaces the old entries with zeroed ones, so nothing of a former call remains in them.
    lyrs.assign(names.size(), tav_out_lyr_struc{});
    for (size_t i = 0; i < names.size(); i++) std::snprintf(lyrs[i].name, sizeof lyrs[i].name, "%s", names[i].c_str());
    out.lyrs = lyrs.data();
    out.num_lyrs = (int)lyrs.size();
    return tav__hpgl_write(&out);
  }
  std::string plot(const std::string &name = "top") { return read_file(dir + "/" + name); }
  // Writes "top" alone and returns its text. The format stays set in `out`, so a later plain
  // write() uses the same dialect.
  std::string written(int format = TAV_FORMAT_HPGL2) {
    out.format = format;
    EXPECT_EQ(write(), 0);
    return plot();
  }
};

// ---- pens -------------------------------------------------------------------------------------

TEST_F(HpglTest, PensByColour) {
  int a = add_pad(top, 0, 0, MM);                    // no colour: black, pen 1
  int b = add_pad(top, 10 * MM, 0, MM);
  set_color(top, b, 990000);                         // red: default pen 2
  int c = add_pad(top, 20 * MM, 0, MM);
  set_color(top, c, 123456);                         // a new colour: slot 8
  int d = add_pad(top, 30 * MM, 0, MM);
  set_color(top, d, 995099);                         // slot 9; 99 gives 255
  (void)a;
  std::string p = written();
  // Pens 0 to 7 are named without a colour and keep their defaults. The new colours follow with
  // their values, in the order in which their slots were taken.
  EXPECT_NE(p.find("INPANP256PC0PC1PC2PC3PC4PC5PC6PC7PC8,30,87,144PC9,255,128,255\nSP1\n"), std::string::npos) << p;
  EXPECT_EQ(count(pen_part(p, 1), "WG"), 1u);
  EXPECT_EQ(count(pen_part(p, 2), "WG"), 1u);
  EXPECT_EQ(count(pen_part(p, 8), "WG"), 1u);
  EXPECT_EQ(count(pen_part(p, 9), "WG"), 1u);

  // HP-GL has pens 1 to 7: slots 8, 9 and 10 are pens 1, 1 and 2.
  int e = add_pad(top, 40 * MM, 0, MM);
  // 10203 is red 01, green 02 and blue 03. It is the third colour outside the defaults and
  // therefore takes slot 10.
  set_color(top, e, 10203);
  std::string p1 = written(TAV_FORMAT_HPGL1);
  EXPECT_NE(p1.find("INPASP1\n"), std::string::npos);
  EXPECT_EQ(p1.find("PC"), std::string::npos);
  // Three pads in one part also show that slots folded onto the same pen are drawn together,
  // because pen_part stops at the next pen change.
  EXPECT_EQ(count(pen_part(p1, 1), "WG"), 3u) << p1;   // black, slot 8, slot 9
  EXPECT_EQ(count(pen_part(p1, 2), "WG"), 2u) << p1;   // red, slot 10
  EXPECT_EQ(pen_part(p1, 8), "");
}

TEST_F(HpglTest, FullPenTableDrawsNewColoursWithPenOne) {
  // 248 free slots take 248 colours; the 249th colour goes to pen 1.
  for (int i = 0; i < 249; i++) set_color(top, add_pad(top, i * MM, 0, MM / 2), 100 + i);
  std::string p = written();
  // The 8 default pens and the 248 new ones make 256 "PC" commands, which is the whole table.
  EXPECT_EQ(count(p, "PC"), 8u + 248u);
  EXPECT_NE(p.find("PC255,"), std::string::npos);
  std::string pen1 = pen_part(p, 1);
  EXPECT_EQ(count(pen1, "WG"), 1u);
  char last[64];
  // The plot has 1016 units to the inch and the data's left edge at 0.8 inch. The centre of the
  // last pad lies its radius of 0.25 mm and then 248 mm further on: 812.8 + 10 + 9920 = 10742.8.
  std::snprintf(last, sizeof last, "PU;PA%.1f,", (0.8 + 0.25 / 25.4 + 248 * 1.0 / 25.4) * 1016);
  EXPECT_NE(pen1.find(last), std::string::npos) << pen1;
}

// ---- page layout -------------------------------------------------------------------------------

TEST_F(HpglTest, FrameAndEndSequenceFollowTheKeys) {
  add_pad(top, 0, 0, INCH);   // extent -0.5 .. 0.5 inch
  // The data starts at (0.8, 0.5) inch and the frame runs 0.1 inch outside it. One inch of data
  // gives 0.7 to 1.9 inch across, which is 711.2 to 1930.4, and 0.4 to 1.6 inch upwards, which is
  // 406.4 to 1625.6.
  const std::string frame = "PU711.2,406.4;PD1930.4,406.4;PD1930.4,1625.6;PD711.2,1625.6;PD711.2,406.4;PU;\n";
  std::string p = written();
  EXPECT_NE(p.find(frame), std::string::npos) << p;
  EXPECT_EQ(p.find("IW;SP0;PG;"), std::string::npos);
  gen__cfg_set("out_hpgl_add_frame", "0");
  gen__cfg_set("out_hpgl_eof", "1");
  p = written();
  EXPECT_EQ(p.find(frame), std::string::npos);
  // Must stop the test on a shorter plot: size() - 11 would wrap around and substr would throw.
  ASSERT_GE(p.size(), 11u);
  EXPECT_EQ(p.substr(p.size() - 11), "IW;SP0;PG;\n");
}

TEST_F(HpglTest, SizeModesScaleTheData) {
  add_pad(top, 0, 0, INCH);
  // The wedge radius is half an inch, 0.5 * 1016 = 508, and doubles to 1016 at 2:1. The frame's
  // margin grows with the scale while the data's corner stays at (0.8, 0.5) inch, so the frame
  // corner moves to 0.6 * 1016 = 609.6 and 0.3 * 1016 = 304.8.
  struct {
    int plot_params, size_mode;
    double factor;
    const char *wedge, *frame_corner;
  } cases[] = {
      {0, 0, 0, "WG508.0,0,360", "PU711.2,406.4;"},    // no parameters: 1:1 on the data's paper
      {1, 9, 0, "WG508.0,0,360", "PU711.2,406.4;"},    // data size without title: 1:1
      {1, 10, 2, "WG1016.0,0,360", "PU609.6,304.8;"},  // twice the data size: 2:1
  };
  for (const auto &c : cases) {
    out.plot_params = c.plot_params;
    out.size_mode = c.size_mode;
    out.plot_factor = c.factor;
    // Mode 3 writes neither the title nor the job lines, which keeps text out of the size computed
    // for modes 9 and 10.
    out.plot_title_mode = 3;
    std::string p = written();
    EXPECT_NE(p.find(c.wedge), std::string::npos) << c.size_mode << "\n" << p;
    EXPECT_NE(p.find(c.frame_corner), std::string::npos) << c.size_mode << "\n" << p;
  }
}

TEST_F(HpglTest, TitleModes) {
  add_pad(top, 0, 0, INCH);
  out.plot_params = 1;
  out.size_mode = 4;
  // The tilde is chosen because the writer declares it as the label terminator with "DT~". It has
  // to be replaced inside the text, here by "-".
  std::snprintf(out.plot_title, sizeof out.plot_title, "Film~A");
  struct {
    int mode;
    bool text, info;
  } cases[] = {{0, true, false}, {1, false, true}, {2, true, true}, {3, false, false}};
  for (const auto &c : cases) {
    out.plot_title_mode = c.mode;
    std::string p = written();
    // Comparing the result of the search with a flag checks both ways: a label has to be there in
    // the modes that ask for it and missing in the others.
    EXPECT_EQ(p.find("DT~LBFilm-A~\n") != std::string::npos, c.text) << c.mode;   // '~' would end the label
    EXPECT_EQ(p.find("DT~LBJob: hj  Step: pcb~\n") != std::string::npos, c.info) << c.mode;
    EXPECT_EQ(p.find("DT~LBLyr: top~\n") != std::string::npos, c.info) << c.mode;
    // SI takes the character size in centimetres: 14 / 72 * 2.54 = 0.49 and 18 / 72 * 2.54 = 0.64.
    // The size is written once per label, hence 2 for the job and layer lines and 1 for the title.
    EXPECT_EQ(count(p, "SI0.49,0.49;"), c.info ? 2u : 0u) << c.mode;   // 14 points
    EXPECT_EQ(count(p, "SI0.64,0.64;"), c.text ? 1u : 0u) << c.mode;   // 18 points
  }
}

TEST_F(HpglTest, EmptyLayerIsASquareInchAndOrientationIsChecked) {
  std::string p = written();
  // The same frame as around a pad of one inch, so a layer without features is laid out as if it
  // had that extent.
  EXPECT_NE(p.find("PU711.2,406.4;PD1930.4,406.4;PD1930.4,1625.6;PD711.2,1625.6;PD711.2,406.4;PU;\n"),
            std::string::npos)
      << p;
  // A scale or position worked out from an extent of zero or from unset limits would show up as
  // one of these words.
  EXPECT_EQ(p.find("nan"), std::string::npos);
  EXPECT_EQ(p.find("inf"), std::string::npos);

  // The file of the first write is removed so that the check below can tell whether the refused
  // write left one behind.
  std::filesystem::remove(dir + "/top");
  out.plot_params = 1;
  out.size_mode = 4;
  out.plot_orient = 3;
  EXPECT_EQ(write(), HPGL_ERR_INTERNAL);
  EXPECT_FALSE(std::filesystem::exists(dir + "/top"));
  out.plot_orient = 2;   // landscape on A4: the long side across
  add_pad(top, 0, 0, 4 * INCH);
  p = written();
  EXPECT_NE(p.find("WG"), std::string::npos);
}

// ---- layers, stops, failures -------------------------------------------------------------------

TEST_F(HpglTest, NegativeFeaturesAreMergedInACopy) {
  // The negative pad of 1 mm lies wholly inside the 4 mm square, so their difference is a single
  // outline with a single hole.
  add_pad(top, 0, 0, 4 * MM, DML_F_SYM_SQUARE);
  add_pad(top, 0, 0, MM, DML_F_SYM_ROUND, 0, 0, 1);
  std::string before = layer_dump(top);
  std::string p = written();
  EXPECT_EQ(p.find("WG"), std::string::npos) << p;     // no pad: the union's surface
  EXPECT_EQ(p.find("RA"), std::string::npos) << p;
  EXPECT_EQ(count(p, "PM1;"), 1u) << p;                 // the negative pad's hole
  EXPECT_EQ(count(p, "PM2;FP;"), 1u) << p;
  // The merge must not touch the layer being plotted, which is why its dump is compared from
  // before and after the write.
  EXPECT_EQ(layer_dump(top), before);
  char **names = nullptr;
  int n = 0;
  ASSERT_EQ(dml__data_list(step, DML_ENT_TYPE_LYR, 0, 0, 0, &names, &n), 0);
  EXPECT_EQ(n, 1);   // the temporary copy is gone
  gen__str_list_text_free(names, n);
}

TEST_F(HpglTest, StopAfterALayerKeepsThatFileComplete) {
  int bot = make_layer(step, "bot");
  add_pad(top, 0, 0, MM);
  add_pad(bot, 0, 0, MM);
  // The stop takes effect after the first layer, so "bot" gets no file while "top" is already
  // finished and stays.
  gen__com_progress_stop_at(1);
  EXPECT_EQ(write({"top", "bot"}), HPGL_ERR_STOP);
  gen__com_progress_stop_at(0);
  EXPECT_EQ(dir_names(dir), std::vector<std::string>{"top"});
  std::string p = plot();
  EXPECT_NE(p.find("WG"), std::string::npos);
  EXPECT_EQ(p.back(), '\n');
  (void)bot;
}

TEST_F(HpglTest, FailuresRemoveTheUnfinishedFileOnly) {
  add_pad(top, 0, 0, MM);
  make_layer(step, "bot");
  // a layer missing from the step: the files before it stay
  EXPECT_EQ(write({"bot", "nolayer"}), HPGL_ERR_INTERNAL);
  EXPECT_EQ(dir_names(dir), std::vector<std::string>{"bot"});
  // an include file that cannot be read
  out.use_include_file = 1;
  std::snprintf(out.include_file, sizeof out.include_file, "%s/none.inc", dir.c_str());
  EXPECT_EQ(write({"top"}), HPGL_ERR_OPEN);
  EXPECT_FALSE(std::filesystem::exists(dir + "/top"));
  // an include file is copied unchanged at the top
  std::string inc = write_file(dir + "/../head.inc", "IN;VS10;");
  std::snprintf(out.include_file, sizeof out.include_file, "%s", inc.c_str());
  std::string p = written();
  // rfind from position 0 tests the start of the plot only. The included text comes first,
  // followed by a line break and then the plot's own header.
  EXPECT_EQ(p.rfind("IN;VS10;\nINPA", 0), 0u) << p;
  // an output folder that is not there
  out.use_include_file = 0;
  std::snprintf(out.dir_path, sizeof out.dir_path, "%s/missing", dir.c_str());
  EXPECT_EQ(write({"top"}), HPGL_ERR_OPEN);
  // no layers
  EXPECT_EQ(write({}), HPGL_ERR_EMPTY);
}

TEST_F(HpglTest, FeatureItCannotDrawIsReportedAndSkipped) {
  add_pad(top, 0, 0, MM);
  dml_feat_struc text{};   // a text with a symbol size reaches the drawing
  ASSERT_EQ(dml__f_create_text(job, &text, top, "standard", 0, 0, MM, MM, 121920, "ABC", 0, 0.0, 0, 0, 0), 0);
  text.sym = MM;
  ASSERT_EQ(dml__f_add(top, &text, nullptr, 0), 0);
  dml__f_free(&text, 1);
  // The pads on both sides of the text must appear, which gives the 2 wedges expected below: one
  // feature that cannot be drawn does not end the layer.
  add_pad(top, 10 * MM, 0, MM);
  std::string log = (std::filesystem::path(dir) / ".." / "hpgl.log").string();
  ASSERT_EQ(gen__log_set_file(log.c_str()), 0);
  gen__log_set_quiet(1);
  std::string p = written();
  gen__log_set_file(nullptr);
  gen__log_set_quiet(0);
  EXPECT_EQ(count(p, "WG"), 2u);
  EXPECT_NE(read_file(log).find("illegal feature type - 4"), std::string::npos) << read_file(log);
}

// ---- drawing -----------------------------------------------------------------------------------

TEST_F(HpglTest, LinesStrokedOrOutlined) {
  // two connected thin round lines: one width, one line attribute, one move
  add_line(top, 0, 0, 10 * MM, 0, MM / 10);
  add_line(top, 10 * MM, 0, 10 * MM, 10 * MM, MM / 10);
  std::string p = written();
  // The second line starts where the first one ends, so the pen stays down and neither width, line
  // attribute nor move is repeated.
  EXPECT_EQ(count(p, "PW"), 1u);
  EXPECT_EQ(count(p, "LA1,4,2,6\n"), 1u);
  EXPECT_EQ(count(p, "PU;PA"), 1u);
  EXPECT_EQ(count(p, "PD;PA"), 2u);
  EXPECT_EQ(p.find("PM0;"), std::string::npos);
  // the same in HP-GL: outline polygons with "PT"
  p = written(TAV_FORMAT_HPGL1);
  EXPECT_EQ(count(p, "PT0.1\n"), 1u) << p;
  EXPECT_EQ(count(p, "PM2;FP;\n"), 2u);
  EXPECT_EQ(p.find("LA"), std::string::npos);

  // a round line of 0.4 mm: a move, the outline, no line attributes
  dml__f_del(top, -1, 0, 0, 0);
  add_line(top, 0, 0, 10 * MM, 0, 4 * MM / 10);
  p = written();
  // The outline may mix straight strokes (PA) for the sides with arcs (AA) for the round ends. PM0
  // opens the polygon, PM2 closes it and FP fills it.
  std::regex outline("PW0\\.400\nPU;PA[0-9.]+,[0-9.]+\nPM0;\n(PD;(PA|AA)[-0-9.,]+\n)+PM2;FP;\n");
  EXPECT_TRUE(std::regex_search(p, outline)) << p;
  EXPECT_EQ(p.find("LA"), std::string::npos);
}

TEST_F(HpglTest, SquareLinesFillTheirRectangle) {
  // A thousandth of an inch, INCH / 1000.
  constexpr int MIL = 10160;
  add_line(top, 0, 0, 10 * MIL, 0, 4 * MIL, DML_F_SYM_SQUARE);
  std::string p = written();
  // the rectangle (-2, -2) .. (12, 2) mil; the plot's origin is (-2, -2) mil
  EXPECT_NE(p.find("LA1,2,2,6\nPU;PA812.8,508.0RA827.0,512.1\n"), std::string::npos) << p;
  EXPECT_EQ(p.find("PM0;"), std::string::npos);
  // every thin square line writes its width again
  add_line(top, 0, 20 * MIL, 0, 30 * MIL, 4 * MIL, DML_F_SYM_SQUARE);
  p = written();
  // 4 mil are 0.1016 mm, printed with three decimals.
  EXPECT_EQ(count(p, "PW0.102\n"), 2u) << p;
  EXPECT_EQ(count(p, "RA"), 2u);
  // one and a half times 0.3 mm reaches 0.35 mm: the outline too
  dml__f_del(top, -1, 0, 0, 0);
  add_line(top, 0, 0, 10 * MM, 0, 3 * MM / 10, DML_F_SYM_SQUARE);
  p = written();
  EXPECT_EQ(count(p, "RA"), 1u);
  EXPECT_EQ(count(p, "PM2;FP;"), 1u) << p;
}

TEST_F(HpglTest, PadsAndArcs) {
  add_pad(top, 0, 0, INCH / 2);
  add_pad(top, 2 * INCH, 0, INCH / 2, DML_F_SYM_SQUARE);
  // The arc starts left of its centre and ends above it. From 180 to 90 degrees clockwise is a
  // sweep of -90.
  add_arc(top, 3 * INCH, 0, 4 * INCH, INCH, 4 * INCH, 0, MM / 10, 1);   // quarter, clockwise
  add_arc(top, 5 * INCH, 0, 5 * INCH, 0, 6 * INCH, 0, MM / 10, 0);      // full circle
  std::string p = written();
  // Half an inch across gives the radius 0.25 * 1016 = 254.
  EXPECT_NE(p.find("WG254.0,0,360\n"), std::string::npos) << p;
  EXPECT_EQ(count(p, "RA"), 1u);
  EXPECT_NE(p.find(",-90.0\n"), std::string::npos) << p;
  EXPECT_NE(p.find(",360.0\n"), std::string::npos) << p;
  EXPECT_EQ(count(p, "PD;AA"), 2u);
  // HP-GL: arcs as outlines, the full circle as two halves
  p = written(TAV_FORMAT_HPGL1);
  // One polygon for the quarter and two for the circle. The square pad does not count, as it is
  // drawn with RA.
  EXPECT_EQ(count(p, "PM2;FP;"), 3u) << p;
  EXPECT_NE(p.find("WG254.0,0,360\n"), std::string::npos);
}

TEST_F(HpglTest, SurfaceWithAHoleIsOnePolygon) {
  add_polys(top, {square(0, 0, 10 * MM), square(3 * MM, 3 * MM, 4 * MM)});
  std::string p = written();
  // PM1 closes the outline but keeps the polygon open, so the hole after it belongs to the same
  // fill. The four strokes of each square include the one back to its start.
  std::regex one("PU;PA[0-9.,]+\nPM0;\n(PD;PA[0-9.,]+\n){4}PM1;\nPU;PA[0-9.,]+\n(PD;PA[0-9.,]+\n){4}PM2;FP;\n");
  EXPECT_TRUE(std::regex_search(p, one)) << p;
  EXPECT_EQ(count(p, "PU;PA"), 2u);
  EXPECT_EQ(count(p, "PM2;FP;"), 1u);
}

TEST_F(HpglTest, SurfaceFillDrawsStrokes) {
  add_polys(top, {square(0, 0, 10 * MM)});
  out.surface_fill = 1;
  out.fill_value = MM / 4;
  std::string p = written();
  EXPECT_EQ(p.find("PM0;"), std::string::npos) << p;   // no polygon: strokes of the brush
  EXPECT_NE(p.find("PW0.250\n"), std::string::npos) << p;   // the brush of fill_value
  // The square is 40 brush widths across, so ten is a loose lower limit that does not depend on
  // the exact spacing of the strokes.
  EXPECT_GT(count(p, "PD;PA"), 10u);
}

TEST_F(HpglTest, LargeSurfacesAreConvexPiecesUnlessTheyHaveArcs) {
  // a round outline of 5000 edges, too many for one polygon
  std::vector<mat_point_struc> star;
  for (int i = 0; i < 5000; i++) {
    // The negative angle makes the outline run clockwise, as square() does. An edge is about 0.126
    // mm or 50000 units long, so rounding to integers does not let neighbouring points coincide.
    double a = -2 * M_PI * i / 5000, r = 100.0 * MM;
    star.push_back({(int)std::lround(r * std::cos(a)), (int)std::lround(r * std::sin(a))});
  }
  add_polys(top, {star});
  std::string p = written();
  size_t pieces = count(p, "PM2;FP;\n");
  EXPECT_GT(pieces, 1u);
  // Each piece that is opened is also closed and filled.
  EXPECT_EQ(count(p, "PM0;\n"), pieces);

  // one arc among the edges: written whole after the warning
  dml__f_del(top, -1, 0, 0, 0);
  std::vector<mat_shape_struc> edges;
  // This loop leaves out the closing edge, which the arc below supplies. add_polys cannot be used
  // here because it builds straight edges only.
  for (size_t i = 0; i + 1 < star.size(); i++) edges.push_back(seg(star[i].x, star[i].y, star[i + 1].x, star[i + 1].y));
  const mat_point_struc &a = star.back(), &b = star.front();
  // The centre is the middle between the two ends, which makes the closing edge a small half
  // circle.
  edges.push_back(arc(a.x, a.y, b.x, b.y, (a.x + b.x) / 2, (a.y + b.y) / 2, 1));
  mat_cont_struc *poly = nullptr, *cont = nullptr;
  ASSERT_EQ(mat__poly_create_fn(16, &poly, __FILE__, __LINE__), 0);
  ASSERT_EQ(mat__poly_add_mat_shapes(&poly, edges.data(), (int)edges.size()), 0);
  ASSERT_EQ(mat__poly_close(&poly), 0);
  ASSERT_EQ(mat__cont_create_fn(16, &cont, __FILE__, __LINE__), 0);
  ASSERT_EQ(mat__cont_add_poly(&cont, poly), 0);
  mat__poly_free(poly);
  ASSERT_EQ(mat__cont_make_inh(&cont), 0);
  dml_feat_struc f{};
  f.flags.type = DML_F_TYPE_SURFACE;
  f.cont = cont;
  ASSERT_EQ(dml__f_add(top, &f, nullptr, 0), 0);
  mat__cont_free(cont);
  p = written();
  EXPECT_EQ(count(p, "PM2;FP;\n"), 1u);
  EXPECT_EQ(count(p, "PM0;\n"), 1u);
  EXPECT_EQ(count(p, "PD;AA"), 1u);
}

// ---- host program and peer ---------------------------------------------------------------------

bool have_hp2xx() { return std::system("command -v hp2xx >/dev/null 2>&1") == 0; }

TEST_F(HpglTest, Hp2xxReadsBothDialects) {
  if (!have_hp2xx()) GTEST_SKIP() << "hp2xx is not installed (scripts/setup.sh installs it)";
  add_line(top, 0, 0, INCH, 0, MM / 10);                          // thin round, and connected
  add_line(top, INCH, 0, INCH, INCH, MM / 10);
  add_line(top, 0, INCH / 2, INCH, INCH / 2, MM / 2);             // wide round
  add_line(top, 0, INCH / 4, INCH, INCH / 4, MM / 10, DML_F_SYM_SQUARE);
  add_line(top, 0, 3 * INCH / 4, INCH, 3 * INCH / 4, MM / 2, DML_F_SYM_SQUARE);
  add_pad(top, 2 * INCH, 0, MM);
  add_pad(top, 2 * INCH, INCH, MM, DML_F_SYM_SQUARE);
  add_arc(top, 3 * INCH, 0, 4 * INCH, INCH, 4 * INCH, 0, MM / 5, 1);
  add_arc(top, 3 * INCH, INCH, 3 * INCH, INCH, 3 * INCH + INCH / 4, INCH, MM / 5, 0);
  add_polys(top, {square(0, 2 * INCH, INCH), square(INCH / 4, 2 * INCH + INCH / 4, INCH / 2)});
  // The second layer holds a negative pad, so the merged copy is read by the other program as
  // well.
  int neg = make_layer(step, "neg");
  add_pad(neg, 0, 0, INCH, DML_F_SYM_SQUARE);
  add_pad(neg, 0, 0, INCH / 2, DML_F_SYM_ROUND, 0, 0, 1);
  for (int format : {TAV_FORMAT_HPGL1, TAV_FORMAT_HPGL2}) {
    out.format = format;
    ASSERT_EQ(write({"top", "neg"}), 0);
    for (const char *name : {"top", "neg"}) {
      mat_limits_struc box{};
      ASSERT_EQ(dml__f_lyr_limits(layer_of(step, name), &box), 0);
      std::string file = dir + "/" + name, png = file + ".png", log = file + ".log";
      // Standard input is empty so that the program cannot wait for a key, and both output streams
      // go to the log that is searched below.
      std::string cmd = "hp2xx -m png -f " + shell_quote(png) + " " + shell_quote(file) + " </dev/null >" +
                        shell_quote(log) + " 2>&1";
      int rc = std::system(cmd.c_str());
      std::string said = read_file(log);
      EXPECT_EQ(rc, 0) << said;
      // hp2xx counts the commands it does not know, and one unknown command in either dialect
      // would raise this number.
      EXPECT_NE(said.find("HPGL command(s) ignored: 0"), std::string::npos) << format << name << "\n" << said;
      EXPECT_GT(std::filesystem::file_size(png), 0u);
      // the frame 0.1 inch outside the data at 1:1
      std::smatch m;
      ASSERT_TRUE(std::regex_search(said, m, std::regex("Coordinate range: \\(([-0-9.]+), ([-0-9.]+)\\) \\.\\.\\. "
                                                        "\\(([-0-9.]+), ([-0-9.]+)\\)")))
          << said;
      // The frame's lower left corner is fixed at (0.7, 0.4) inch. The upper right one is the
      // data's corner at (0.8, 0.5), plus the size, plus the margin of 0.1. The tolerance of 1.0
      // is one plotter unit, about a thousandth of an inch.
      double w = (box.xmax - box.xmin) / (double)INCH, h = (box.ymax - box.ymin) / (double)INCH;
      EXPECT_NEAR(std::stod(m[1]), 0.7 * 1016, 1.0) << name;
      EXPECT_NEAR(std::stod(m[2]), 0.4 * 1016, 1.0) << name;
      EXPECT_NEAR(std::stod(m[3]), (0.9 + w) * 1016, 1.0) << name;
      EXPECT_NEAR(std::stod(m[4]), (0.6 + h) * 1016, 1.0) << name;
    }
  }
}

} // namespace

namespace {

TEST_F(HpglTest, HostProgramWritesPlotFiles) {
  add_pad(top, 0, 0, INCH);
  // The job is saved first because the program opens the database by its path and does not see
  // what is held only in memory here.
  ASSERT_EQ(dml__data_save(job), 0);
  temp_dir site{"hpgl_site"}, dest{"hpgl_out"};
  std::string common = "--db " + shell_quote(db.path()) + " --site " + shell_quote(site.str()) + " ";
  auto help = run_tav("write --help");
  EXPECT_NE(help.out.find("hpgl1"), std::string::npos);
  EXPECT_NE(help.out.find("hpgl2"), std::string::npos);
  // The --set values stand before the subcommand and reach the configuration keys, while --opt
  // fills the plot parameters of this one output.
  auto r = run_tav(common + "--set out_hpgl_eof=1 --set out_hpgl_add_frame=0 write hpgl2 --job hj --step pcb --dir " +
                   shell_quote(dest.str()) + " --layer top --suffix .plt --opt plot_params=1 --opt size_mode=4");
  ASSERT_EQ(r.code, 0) << r.err;
  std::string path = dest / "top.plt";
  EXPECT_EQ(r.out, path + "\n");
  std::string p = read_file(path);
  EXPECT_NE(p.find("WG"), std::string::npos);
  // Within the frame's line a PD follows a semicolon, as in "PU711.2,406.4;PD1930.4,406.4". Drawn
  // strokes begin their line with PD, so they do not match.
  EXPECT_EQ(p.find(";PD"), std::string::npos);   // no frame
  EXPECT_EQ(p.substr(p.size() - 11), "IW;SP0;PG;\n");
  // a layer that is not in the step: named in the failure, no file
  r = run_tav(common + "write hpgl1 --job hj --step pcb --dir " + shell_quote(dest.str()) + " --layer nolayer");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("hpgl1 output failed with status 65001: layer nolayer is not in step pcb"), std::string::npos)
      << r.err;
}

} // namespace
