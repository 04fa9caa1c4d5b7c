// GenCAD writer sections: pads, padstacks and their flipped twins, shapes and
// pin names, devices and tolerances, signals, tracks and routes, board
// artwork, fiducials, test pins, panels and their boards, bad EDA data and
// names, the geometry records, and the file checker itself on small faulty
// files. Every file these tests write also passes the checker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "builder.h"
#include "builder_eda.h"
#include "builder_feat.h"
#include "data.h"
#include "files.h"
#include "gencad_check.h"
#include "small_board.h"
#include "tool.h"
#include "assembly/tav_gencad.h"
#include "assembly/tav_gencad_int.h"
#include "gen/gen.h"
#include "tav_out.h"

namespace fs = std::filesystem;

namespace {

using tavtest::crlf_lines;
using tavtest::inch;
using tavtest::read_file;

using lines_t = std::vector<std::string>;

// The lines of one section (without its $ lines).
lines_t section(const lines_t &lines, const std::string &name) {
  lines_t out;
  auto at = std::find(lines.begin(), lines.end(), "$" + name);
  for (auto it = at == lines.end() ? at : at + 1; it != lines.end() && *it != "$END" + name; ++it)
    out.push_back(*it);
  return out;
}

lines_t starting(const lines_t &lines, const std::string &prefix) {
  lines_t s;
  for (const auto &l : lines)
    if (l.rfind(prefix, 0) == 0) s.push_back(l);
  return s;
}

// The lines of the record that starts with `head` up to the next line that
// starts with the same keyword.
lines_t record(const lines_t &lines, const std::string &head) {
  lines_t out;
  auto at = std::find(lines.begin(), lines.end(), head);
  if (at == lines.end()) return out;
  std::string keyword = head.substr(0, head.find(' ') + 1);
  out.push_back(*at);
  for (auto it = at + 1; it != lines.end() && it->rfind(keyword, 0) != 0; ++it) out.push_back(*it);
  return out;
}

void set_f_attr(int lyr, int ind, const char *name, int value) { tavtest::set_feature_attr(lyr, ind, name, value); }

void set_f_text(int lyr, int ind, const char *name, const char *text) {
  int index = -1;
  ASSERT_EQ(dml__fatr_txt2ind(lyr, text, &index), 0);
  set_f_attr(lyr, ind, name, index);
}

void set_comp_float(int eda, int side, int comp, const char *name, float value) {
  int num = -1;
  int step = dml_table[eda].parent;
  ASSERT_EQ(dml__atr_num(step, name, DML_ATR_CLASS_COMP, &num), 0) << name;
  dml_eda_attr_struc v{};
  v.num = num;
  v.fval = value;
  ASSERT_EQ(dml__eda_set_attr(eda, side, comp, &v), 0);
}

struct GencadSections : ::testing::Test {
  tavtest::scratch_db db;
  fs::path outdir;
  tav_out_params_struc out{};
  std::string log_path;

  void SetUp() override {
    outdir = fs::path(db.path()) / "out";
    fs::create_directories(outdir);
    std::strcpy(out.dir_path, outdir.c_str());
    out.units = TAV_OUT_UNITS_INCH;
    log_path = db.path() + "/log.txt";
    gencad::gencad_reset_kept_params_for_tests();
  }
  std::vector<std::string> files() { return tavtest::dir_names(outdir); }
  // Writes the step with the log in log_path; every file written must pass the checker.
  int write(int step) {
    out.stpid = step;
    std::ofstream(log_path, std::ios::trunc).close();
    gen__log_set_file(log_path.c_str());
    int status = tav__gencad_write(&out);
    gen__log_set_file(nullptr);
    if (status == 0)
      for (const auto &f : files()) {
        auto faults = tavtest::gencad_check_file((outdir / f).string(), files());
        EXPECT_TRUE(faults.empty()) << f << "\n" << tavtest::gencad_faults_text(faults);
      }
    return status;
  }
  std::string log() { return read_file(log_path); }
  lines_t lines_of(const std::string &file) { return crlf_lines(outdir / file); }
};

// The small board with what the sections below look for: a via with a
// 0.032 inch hole, an extra paste pad under R1.1 (on a layer whose mirror
// falls outside the table), R2 of R0805 on the bottom, a package with a pin
// name used twice, C5 with part R1 on the top and C6 without part on the
// bottom, a via-only net, the net $NONE$, a plane subnet of two surfaces,
// a diagonal trace of a special symbol, silk-screen art and a loose hole.
struct big_board {
  tavtest::small_board b;
  int paste = 0, silk = 0;
  int r2 = -1, u1 = -1, c5_top = -1, c5_bot = -1;
};

big_board make_big_board(const std::string &job) {
  big_board g;
  tavtest::small_board &b = g.b;
  b = tavtest::make_small_board(job);
  g.silk = tavtest::layer_of(b.step, "ss_top");
  tavtest::add_row(b.job, "paste2", DML_CTX_BOARD, DML_LYR_SOLDER_PASTE);
  g.paste = tavtest::layer_of(b.step, "paste2");
  // the via with a 0.032 inch hole
  int vx = inch(0.1), vy = inch(0.7);
  int vt = tavtest::add_pad(b.top, vx, vy, inch(0.05)), vb = tavtest::add_pad(b.bottom, vx, vy, inch(0.05));
  int vd = tavtest::add_pad(b.drill, vx, vy, inch(0.032));
  tavtest::add_via(b.eda, b.vcc, {{b.top, vt}, {b.bottom, vb}, {b.drill, vd, DML_EDA_FID_DRILL}});
  // the paste pad under R1.1, in R1.1's subnet (VCC's first)
  dml_fsymlib_struc rect{};
  rect.type = DML_FSYMLIB_TYPE_RECT;
  rect.p[0] = inch(0.05);
  rect.p[1] = inch(0.06);
  int rt = 0, rs = 0;
  EXPECT_EQ(dml__fsymlib_create(b.job, &rect, &rt, &rs), 0);
  int pp = tavtest::add_pad(g.paste, inch(0.26), inch(0.4), rs, rt);
  tavtest::link_features(b.eda, b.vcc, 0, {{g.paste, pp}});
  // R2 on the bottom: its pads seen from the other side
  g.r2 = tavtest::add_component(b.eda, 1, "R2", b.pkg_r0805, inch(0.3), inch(0.2), 0, true, "RES-10K");
  dml_eda_comp_struc *r2 = nullptr;
  EXPECT_EQ(dml__eda_get_comp(b.eda, 1, g.r2, &r2), 0);
  for (int pin = 0; pin < 2; pin++) {
    int net = pin ? b.sig : b.gnd;
    int p = tavtest::add_pad(b.bottom, r2->toeprints[pin].x, r2->toeprints[pin].y, rs, rt, 0, 1);
    int s = tavtest::connect_pin(b.eda, net, 1, g.r2, pin);
    tavtest::link_features(b.eda, net, s, {{b.bottom, p}});
    dml_eda_subnet_struc *sub = nullptr;
    EXPECT_EQ(dml__eda_get_subnet(b.eda, net, s, &sub), 0);
    sub->mirror = 1;   // pads of the bottom, mirrored as the component
  }
  // a package with a pin name used twice, placed unconnected
  int dup =
      tavtest::add_package(b.eda, "DUP", {{"A", -inch(0.05), 0}, {"A", inch(0.05), 0}, {"B", 0, inch(0.05)}});
  g.u1 = tavtest::add_component(b.eda, 0, "U1", dup, inch(0.5), inch(0.6), 0, false, "LOGIC-7");
  // C5 with the two-character part R1 on the top, C6 without part on the bottom
  g.c5_top = tavtest::add_component(b.eda, 0, "C5", dup, inch(0.6), inch(0.7), 0, false, "R1");
  g.c5_bot = tavtest::add_component(b.eda, 1, "C6", dup, inch(0.6), inch(0.7), 0, false, "");
  // a net of a via only, and $NONE$ with a trace
  int vonly = tavtest::add_net(b.eda, "VONLY");
  int ot = tavtest::add_pad(b.top, inch(0.9), inch(0.7), inch(0.03)),
      ob = tavtest::add_pad(b.bottom, inch(0.9), inch(0.7), inch(0.03));
  int od = tavtest::add_pad(b.drill, inch(0.9), inch(0.7), inch(0.015));
  tavtest::add_via(b.eda, vonly, {{b.top, ot}, {b.bottom, ob}, {b.drill, od, DML_EDA_FID_DRILL}});
  int none = tavtest::add_net(b.eda, "$NONE$");
  auto add_subnet = [&](int net, int type, const std::vector<tavtest::fid_spec> &fids) {
    dml_eda_subnet_struc *s = nullptr;
    int si = -1;
    EXPECT_EQ(dml__eda_add_subnet(b.eda, net, &s, &si), 0);
    s->type = type;
    tavtest::link_features(b.eda, net, si, fids);
  };
  add_subnet(none, EDA_SUBNET_TRACE,
             {{b.top, tavtest::add_line(b.top, inch(0.05), inch(0.05), inch(0.1), inch(0.05), inch(0.01))}});
  // GND: a plane of two surfaces, then a trace, then one more plane
  int s1 = tavtest::add_rect_surface(b.top, inch(0.05), inch(0.1), inch(0.15), inch(0.2));
  int s2 = tavtest::add_rect_surface(b.top, inch(0.2), inch(0.1), inch(0.25), inch(0.2));
  int s3 = tavtest::add_rect_surface(b.top, inch(0.05), inch(0.22), inch(0.1), inch(0.25));
  add_subnet(b.gnd, EDA_SUBNET_PLANE, {{b.top, s1}, {b.top, s2}});
  add_subnet(b.gnd, EDA_SUBNET_TRACE,
             {{b.top, tavtest::add_line(b.top, inch(0.15), inch(0.15), inch(0.2), inch(0.15), inch(0.01))}});
  add_subnet(b.gnd, EDA_SUBNET_PLANE, {{b.top, s3}});
  // SIG: a diagonal trace of the special rectangle (0.05 x 0.06)
  add_subnet(b.sig, EDA_SUBNET_TRACE,
             {{b.top, tavtest::add_line(b.top, inch(0.4), inch(0.5), inch(0.5), inch(0.6), rs, rt)}});
  // art of no net: a silk-screen line, a text and a loose hole
  tavtest::add_line(g.silk, 0, 0, inch(0.2), 0, inch(0.008));
  tavtest::add_text(b.job, g.silk, inch(0.1), inch(0.02), "REV A", inch(0.05));
  tavtest::add_pad(b.drill, inch(0.95), inch(0.05), inch(0.125));
  EXPECT_EQ(dml__eda_complete(b.eda), 0);
  return g;
}

}   // namespace

TEST_F(GencadSections, PadsPadstacksAndShapesOfTheBoard) {
  big_board g = make_big_board("lib");
  ASSERT_EQ(write(g.b.step), 0) << log();
  lines_t lines = lines_of("lib-pcb.cad");
  // Each pad once, drills in the names of the stacks' pads, pad0 last.
  lines_t pads = starting(section(lines, "PADS"), "PAD ");
  ASSERT_FALSE(pads.empty());
  EXPECT_EQ(pads.back(), "PAD pad0 UNKNOWN -1");
  lines_t names;
  for (const auto &p : pads) names.push_back(p.substr(4, p.find(' ', 4) - 4));
  lines_t sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a pad written twice";
  EXPECT_NE(std::find(pads.begin(), pads.end(), "PAD r50_d0.032 ROUND 0.032"), pads.end());
  EXPECT_NE(std::find(pads.begin(), pads.end(), "PAD r60 ROUND 0"), pads.end());   // a loose pad: no drill

  // R1's stack holds the pad on "paste2", whose mirrored index falls outside
  // the table: the flipped twin leaves it out.
  lines_t stacks = section(lines, "PADSTACKS");
  EXPECT_EQ(record(stacks, "PADSTACK padstack1 0"), (lines_t{"PADSTACK padstack1 0", "PAD rect50x60 TOP 0 0",
                                                             "PAD rect50x60 SOLDERPASTE_BOTTOM 0 0"}));
  EXPECT_EQ(record(stacks, "PADSTACK padstack1f 0"),
            (lines_t{"PADSTACK padstack1f 0", "PAD rect50x60 BOTTOM 0 0"}));

  // R1 and R2 (flipped) are two variants of R0805; a pin name used twice gets _1.
  lines_t shapes = section(lines, "SHAPES");
  EXPECT_EQ(starting(shapes, "SHAPE "), (lines_t{"SHAPE R0805", "SHAPE DUP", "SHAPE CON3", "SHAPE R0805_1"}));
  EXPECT_EQ(
      starting(record(shapes, "SHAPE DUP"), "PIN "),
      (lines_t{"PIN A pad0 -0.05 0 TOP 0 0", "PIN A_1 pad0 0.05 0 TOP 0 0", "PIN B pad0 0 0.05 TOP 0 0"}));
  // R2's pads lie on the bottom: seen from R2's own side, on the top.
  EXPECT_EQ(starting(record(shapes, "SHAPE R0805_1"), "PIN "),
            (lines_t{"PIN 1 rect50x60 -0.04 0 TOP 0 0", "PIN 2 rect50x60 0.04 0 TOP 0 0"}));
  lines_t comps = section(lines, "COMPONENTS");
  EXPECT_EQ(record(comps, "COMPONENT R2").back(), "SHAPE R0805_1 0 FLIP");
  EXPECT_EQ(record(comps, "COMPONENT R1").back(), "SHAPE R0805 0 0");
}

TEST_F(GencadSections, DevicesAndTolerances) {
  big_board g = make_big_board("dev");
  tavtest::small_board &b = g.b;
  // Tolerances (inch distances of the job's definitions) on three parts.
  struct {
    const char *part;
    float ptol, ntol;   // < 0: not set
    lines_t lines;
  } cases[] = {
      {"TOL-SAME", 0.5f, 0.5f, {"TOL 0.500000"}},
      {"TOL-DIFF", 0.5f, 0.25f, {"NTOL 0.25", "PTOL 0.5"}},
      {"TOL-NTOL", -1, 0.25f, {"NTOL 0.25"}},
  };
  int pkg = b.pkg_r0805;
  for (const auto &c : cases) {
    int comp = tavtest::add_component(b.eda, 0, std::string("X") + c.part, pkg, inch(0.1), inch(0.1), 0,
                                      false, c.part);
    if (c.ptol >= 0) set_comp_float(b.eda, 0, comp, ".device_value_ptol", c.ptol);
    if (c.ntol >= 0) set_comp_float(b.eda, 0, comp, ".device_value_ntol", c.ntol);
  }
  ASSERT_EQ(dml__eda_complete(b.eda), 0);
  ASSERT_EQ(write(b.step), 0) << log();
  lines_t devices = section(lines_of("dev-pcb.cad"), "DEVICES");
  // One DEVICE per part: RES-10K of R1 and R2 once; short part numbers take the name.
  lines_t heads = starting(devices, "DEVICE ");
  EXPECT_EQ(std::count(heads.begin(), heads.end(), "DEVICE RES-10K"), 1);
  EXPECT_NE(std::find(heads.begin(), heads.end(), "DEVICE R1_C5"), heads.end());
  EXPECT_NE(std::find(heads.begin(), heads.end(), "DEVICE _C6"), heads.end());
  for (const auto &c : cases) {
    lines_t rec = record(devices, std::string("DEVICE ") + c.part);
    lines_t tol;
    for (const auto &l : rec)
      if (l.rfind("TOL ", 0) == 0 || l.rfind("NTOL ", 0) == 0 || l.rfind("PTOL ", 0) == 0) tol.push_back(l);
    EXPECT_EQ(tol, c.lines) << c.part;
  }
  EXPECT_EQ(record(section(lines_of("dev-pcb.cad"), "COMPONENTS"), "COMPONENT C5")[1], "DEVICE R1_C5");
  // A missing part number: "_" and the component's name.
  tavtest::small_board other = tavtest::make_small_board("dev2");
  int c5 = tavtest::add_component(other.eda, 0, "C5", other.pkg_r0805, inch(0.1), inch(0.1));
  (void)c5;
  ASSERT_EQ(dml__eda_complete(other.eda), 0);
  ASSERT_EQ(write(other.step), 0) << log();
  EXPECT_EQ(record(section(lines_of("dev2-pcb.cad"), "COMPONENTS"), "COMPONENT C5")[1], "DEVICE _C5");
}

TEST_F(GencadSections, StepWithoutEdaData) {
  int job = tavtest::make_job("plain");
  tavtest::add_board_stack(job, 4);
  int step = tavtest::make_step(job, "pcb");
  tavtest::add_line(tavtest::layer_of(step, "ss_top"), 0, 0, inch(1), 0, inch(0.01));
  tavtest::add_pad(tavtest::layer_of(step, "drill"), inch(0.5), inch(0.5), inch(0.1));
  out.board_artwork = 1;
  ASSERT_EQ(write(step), 0) << log();   // and the checker accepts the file
  lines_t lines = lines_of("plain-pcb.cad");
  lines_t heads;
  for (const auto &l : lines)
    if (l.size() > 1 && l[0] == '$' && l.rfind("$END", 0) != 0) heads.push_back(l);
  EXPECT_EQ(heads, (lines_t{"$HEADER", "$LAYERS", "$BOARD", "$ARTWORKS", "$TRACKS", "$POWERPINS"}));
  // No profile: the board limits (the features' box) as the outline.
  EXPECT_EQ(starting(section(lines, "BOARD"), "RECTANGLE ")[0], "RECTANGLE -0.005 -0.005 1.01 0.555");
  // An empty board has no limits: no outline record at all.
  int empty = tavtest::make_step(job, "empty");
  ASSERT_EQ(write(empty), 0) << log();
  EXPECT_TRUE(section(lines_of("plain-empty.cad"), "BOARD").empty());
}

TEST_F(GencadSections, SignalsTracksAndRoutes) {
  big_board g = make_big_board("net");
  set_f_text(g.b.top, 5, ".artwork", "via top A");   // names V1 (its first feature); it still counts
  for (int skip : {0, 1}) {
    out.skip_none_net = (unsigned char)skip;
    ASSERT_EQ(write(g.b.step), 0) << log();
    lines_t lines = lines_of("net-pcb.cad");
    lines_t signals = section(lines, "SIGNALS"), routes = section(lines, "ROUTES");
    EXPECT_EQ(starting(signals, "SIGNAL $NONE$").size(), skip ? 0u : 1u);
    EXPECT_EQ(starting(routes, "ROUTE $NONE$").size(), skip ? 0u : 1u);
    // A net of a via only: its SIGNAL without NODE, the count error, the file complete.
    EXPECT_EQ(record(signals, "SIGNAL VONLY"), (lines_t{"SIGNAL VONLY"}));
    EXPECT_NE(log().find("WARNING - #SIGNAL VONLY (#3) #NODE = 0 not in 1-2147483647"), std::string::npos)
        << log();
    EXPECT_EQ(lines[lines.size() - 2], "$ENDPOWERPINS");
    EXPECT_EQ(record(signals, "SIGNAL VCC"), (lines_t{"SIGNAL VCC", "NODE R1 1", "NODE J1 1"}));
  }
  lines_t lines = lines_of("net-pcb.cad");
  // $TRACKS: both sides of the special rectangle, the width that the
  // diagonal trace sweeps, the clearance track last.
  lines_t tracks = section(lines, "TRACKS");
  EXPECT_NE(std::find(tracks.begin(), tracks.end(), "TRACK rect50x60+1 0.06"), tracks.end());
  EXPECT_NE(std::find(tracks.begin(), tracks.end(), "TRACK T0.07778169 0.07778169"), tracks.end());
  EXPECT_EQ(tracks.back(), "TRACK Tclrance 0");
  // GND: the clearance track once before the run of planes, again after the trace.
  lines_t gnd = record(section(lines, "ROUTES"), "ROUTE GND");
  lines_t selections;
  for (const auto &l : gnd)
    if (l.rfind("TRACK ", 0) == 0 || l.rfind("PLANE ", 0) == 0) selections.push_back(l);
  EXPECT_EQ(selections, (lines_t{"TRACK r10", "TRACK Tclrance", "PLANE plane1", "PLANE plane2", "TRACK r10",
                                 "TRACK Tclrance", "PLANE plane3"}));
  // Surfaces without holes are polygons whatever surface_holes asks.
  for (int mode : {1, 2}) {
    out.surface_holes = mode;
    ASSERT_EQ(write(g.b.step), 0) << log();
    EXPECT_EQ(record(section(lines_of("net-pcb.cad"), "ROUTES"), "ROUTE GND"), gnd) << mode;
  }
  out.surface_holes = 0;
  lines_t vcc = record(section(lines, "ROUTES"), "ROUTE VCC");
  EXPECT_EQ(starting(vcc, "VIA "),
            (lines_t{"VIA padstack3 0.3 0.6 ALL 0.015 via_top_A", "VIA padstack4 0.1 0.7 ALL 0.032 via2"}));
  lines_t sig = record(section(lines, "ROUTES"), "ROUTE SIG");
  EXPECT_NE(std::find(sig.begin(), sig.end(), "TRACK T0.07778169"), sig.end());
}

// A plane with a hole: its island and hole as polygons (0), strokes (1) or
// hole-free pieces (2).
TEST_F(GencadSections, SurfacesWithHoles) {
  tavtest::small_board b = tavtest::make_small_board("holes");
  int outer = tavtest::add_rect_surface(b.top, inch(0.05), inch(0.05), inch(0.25), inch(0.25));
  dml_feat_struc f = tavtest::get_feature(b.top, outer);
  mat_cont_struc *hole = nullptr;
  mat_limits_struc box{inch(0.1), inch(0.1), inch(0.2), inch(0.2)};
  ASSERT_EQ(mat__cont_limits2poly(&box, &hole), 0);
  const mat_cont_struc *poly = nullptr;
  ASSERT_EQ(mat__cont_get_first_poly(hole, &poly), 0);
  ASSERT_EQ(mat__cont_add_poly(&f.cont, poly), 0);
  ASSERT_EQ(mat__cont_make_inh(&f.cont), 0);
  mat__cont_free(hole);
  f.ind = outer;
  ASSERT_EQ(dml__f_change(b.top, &f, 0, 0, 0), 0);
  dml__f_free(&f, 1);
  dml_eda_subnet_struc *s = nullptr;
  int si = -1;
  ASSERT_EQ(dml__eda_add_subnet(b.eda, b.gnd, &s, &si), 0);
  s->type = EDA_SUBNET_PLANE;
  tavtest::link_features(b.eda, b.gnd, si, {{b.top, outer}});
  ASSERT_EQ(dml__eda_complete(b.eda), 0);
  for (int mode : {0, 1, 2}) {
    out.surface_holes = mode;
    ASSERT_EQ(write(b.step), 0) << log();   // the checker also finds the strokes' TRACK in $TRACKS
    lines_t gnd = record(section(lines_of("holes-pcb.cad"), "ROUTES"), "ROUTE GND");
    lines_t planes = starting(gnd, "PLANE ");
    if (mode == 0) { EXPECT_EQ(planes, (lines_t{"PLANE plane1", "PLANE plane1_1"})); }
    if (mode == 1) {
      EXPECT_TRUE(planes.empty());
      EXPECT_NE(std::find(gnd.begin(), gnd.end(), "TRACK r5"), gnd.end());
    }
    if (mode == 2) {
      EXPECT_GE(planes.size(), 2u);
      EXPECT_EQ(planes[0], "PLANE plane1");
    }
  }
}

TEST_F(GencadSections, BoardArtworkHolesAndFiducials) {
  big_board g = make_big_board("art");
  for (int art : {0, 1}) {
    out.board_artwork = (unsigned char)art;
    ASSERT_EQ(write(g.b.step), 0) << log();
    lines_t board = section(lines_of("art-pcb.cad"), "BOARD");
    // The loose hole always; the silk-screen line only with board_artwork.
    lines_t artwork = starting(board, "ARTWORK ");
    EXPECT_EQ(starting(artwork, "ARTWORK artwork7_").size(), 1u) << art;
    EXPECT_EQ(starting(artwork, "ARTWORK artwork1_0 SILKSCREEN_TOP").size(), art ? 1u : 0u);
    lines_t texts = starting(board, "TEXT ");
    EXPECT_EQ(texts.size(), art ? 1u : 0u);
    if (art) {
      EXPECT_EQ(texts[0].rfind("TEXT 0.1 0.02 0.05 0 0 SILKSCREEN_TOP \"REV A\" ", 0), 0u) << texts[0];
    }
  }
  EXPECT_EQ(starting(section(lines_of("art-pcb.cad"), "MECH"), "HOLE "), (lines_t{"HOLE 0.95 0.05 0.125"}));

  // Fiducials named by their running number, or by their attribute.
  struct {
    int usage;
    const char *name;   // ".fiducial_name", null none
    const char *fid;
  } cases[] = {
      {2, nullptr, "FID Fid1 r40 0.5 0.75 TOP 0 0 0"},
      {3, nullptr, "FID fid1 r40 0.5 0.75 TOP 0 0 0"},
      {3, "MARK A", "FID \"MARK A\" r40 0.5 0.75 TOP 0 0 0"},
  };
  int n = 0;
  for (const auto &c : cases) {
    tavtest::small_board b = tavtest::make_small_board("fid" + std::to_string(n++));
    int f = tavtest::add_pad(b.top, inch(0.5), inch(0.75), inch(0.04));
    set_f_attr(b.top, f, ".pad_usage", c.usage);
    if (c.name) set_f_text(b.top, f, ".fiducial_name", c.name);
    out.board_artwork = 1;
    ASSERT_EQ(write(b.step), 0) << log();
    lines_t lines = lines_of("fid" + std::to_string(n - 1) + "-pcb.cad");
    EXPECT_EQ(starting(section(lines, "MECH"), "FID "), (lines_t{c.fid}));
    EXPECT_TRUE(starting(section(lines, "BOARD"), "ARTWORK artwork3_").empty()) << "a fiducial is no artwork";
  }
}

TEST_F(GencadSections, TestPinsAndTestPads) {
  tavtest::small_board b = tavtest::make_small_board("tp");
  // J1.1 (VCC) is a test point on both copper layers; J1.2 (SIG) on the top only.
  set_f_attr(b.top, 2, ".test_point", 1);
  set_f_attr(b.bottom, 0, ".test_point", 1);
  set_f_attr(b.top, 3, ".test_point", 1);
  ASSERT_EQ(write(b.step), 0) << log();
  lines_t lines = lines_of("tp-pcb.cad");
  EXPECT_EQ(section(lines, "TESTPINS"),
            (lines_t{"TESTPIN tp_1 0.7 0.3 VCC -1 -1 -1 BOTTOM", "TESTPIN tp_2 0.7 0.4 SIG -1 -1 -1 TOP"}));
  lines_t testpads = starting(section(lines, "ROUTES"), "TESTPAD ");
  EXPECT_EQ(testpads,
            (lines_t{"TESTPAD padstack2 0.7 0.3 0 0 test1", "TESTPAD padstack2 0.7 0.4 0 0 test2"}));
}

TEST_F(GencadSections, PanelOfTheBoard) {
  tavtest::small_board b = tavtest::make_small_board("pan");
  int panel = tavtest::make_step(b.job, "panel");
  tavtest::set_profile_rect(panel, 0, 0, inch(4), inch(5));
  tavtest::add_sr(panel, b.step, inch(0.5), inch(0.5), inch(1.5), inch(1.2), 2, 3);
  // The panel's own EDA data and a tooling hole: its $MECH still has none.
  tavtest::eda_of(panel);
  tavtest::add_pad(tavtest::layer_of(panel, "drill"), inch(0.1), inch(0.1), inch(0.125));
  out.user_attributes = 1;
  ASSERT_EQ(write(panel), 0) << log();
  EXPECT_EQ(files(), (lines_t{"pan-panel.cad", "pan-pcb.cad"}));
  lines_t lines = lines_of("pan-panel.cad");
  EXPECT_EQ(lines[1], "GENPANEL 1.4");
  EXPECT_TRUE(section(lines, "MECH").empty());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "$ENDMECH"), lines.end());
  lines_t boards = section(lines, "BOARDS");
  lines_t places = starting(boards, "PLACE "), sigmods = starting(boards, "SIGMOD ");
  EXPECT_EQ(places, (lines_t{"PLACE 0.5 0.5", "PLACE 0.5 1.7", "PLACE 0.5 2.9", "PLACE 2 0.5", "PLACE 2 1.7",
                             "PLACE 2 2.9"}));
  EXPECT_EQ(sigmods, (lines_t{"SIGMOD +1", "SIGMOD +2", "SIGMOD +3", "SIGMOD +4", "SIGMOD +5", "SIGMOD +6"}));
  EXPECT_EQ(record(boards, "BOARD pcb"),
            (lines_t{"BOARD pcb", "FILE pan-pcb.cad", "ROTATION 0", "SIGMOD +1", "PLACE 0.5 0.5"}));
  // A suffix is part of the file's name, and so of FILE.
  fs::remove_all(outdir);
  fs::create_directories(outdir);
  std::strcpy(out.suffix, ".txt");
  ASSERT_EQ(write(panel), 0) << log();
  EXPECT_EQ(starting(section(lines_of("pan-panel.cad.txt"), "BOARDS"), "FILE ")[0], "FILE pan-pcb.cad.txt");
}

TEST_F(GencadSections, BadEdaDataLeavesNoFile) {
  struct {
    const char *what;
    int status;
    const char *message;   // of the last user error, null none
  } cases[] = {
      {"pin", 645001, nullptr},
      {"subnet", 645003, "EDA data of step pcb are not valid"},
  };
  int n = 0;
  for (const auto &c : cases) {
    tavtest::small_board b = tavtest::make_small_board(std::string("bad") + std::to_string(n++));
    if (std::strcmp(c.what, "pin") == 0) {
      dml_eda_comp_struc *comp = nullptr;
      ASSERT_EQ(dml__eda_get_comp(b.eda, 0, b.r1, &comp), 0);
      comp->toeprints[1].pin_num = 2;   // R0805 has pins 0 and 1
    } else {
      dml_eda_subnet_struc *s = nullptr;
      dml_eda_net_struc *net = nullptr;
      ASSERT_EQ(dml__eda_get_net(b.eda, b.sig, &net), 0);
      ASSERT_EQ(dml__eda_get_subnet(b.eda, b.sig, net->num_subnets - 1, &s), 0);
      s->type = 9;
    }
    gen__err_ext_clear();
    EXPECT_EQ(write(b.step), c.status) << c.what;
    EXPECT_TRUE(files().empty()) << c.what;
    if (c.message) {
      EXPECT_NE(std::string(gen__err_ext_get(0)).find(c.message), std::string::npos) << gen__err_ext_get(0);
    }
  }
}

TEST_F(GencadSections, NamesWithBlanksQuotesTabsAndLongNames) {
  const std::string long_name(300, 'J');
  struct {
    std::string j1, sig;              // names of J1 and of the net SIG
    std::string comp, node, signal;   // lines expected
    int illegal;                      // the byte the illegal-character error names, 0 none
  } cases[] = {
      {"J 1", "SIG A", "COMPONENT \"J 1\"", "NODE \"J 1\" 2", "SIGNAL \"SIG A\"", 0},
      {"J\"1", "S\"G", "COMPONENT J\"1", "NODE J\"1 2", "SIGNAL S\"G", 0},
      {"J\t1", "SIG", "COMPONENT \"J\t1\"", "NODE \"J\t1\" 2", "SIGNAL SIG", 9},
      {"J\xe9", "SIG", "COMPONENT J\xe9", "NODE J\xe9 2", "SIGNAL SIG", -23},
      {long_name, "SIG", "COMPONENT " + long_name, "NODE " + long_name + " 2", "SIGNAL SIG", 0},
  };
  int n = 0;
  for (const auto &c : cases) {
    std::string job = "nm" + std::to_string(n++);
    tavtest::small_board b = tavtest::make_small_board(job, c.sig, c.j1);
    ASSERT_EQ(write(b.step), 0) << log();
    lines_t lines = lines_of(job + "-pcb.cad");
    EXPECT_EQ(lines[lines.size() - 2], "$ENDPOWERPINS");
    lines_t comps = starting(section(lines, "COMPONENTS"), "COMPONENT ");
    EXPECT_NE(std::find(comps.begin(), comps.end(), c.comp), comps.end()) << c.comp;
    lines_t sig = record(section(lines, "SIGNALS"), c.signal);
    EXPECT_NE(std::find(sig.begin(), sig.end(), c.node), sig.end()) << c.node;
    bool logged =
        log().find("contains illegal GenCAD character #" + std::to_string(c.illegal)) != std::string::npos;
    EXPECT_EQ(logged, c.illegal != 0) << c.comp;
  }
}

TEST_F(GencadSections, UnwritableFolderLeavesNoFile) {
  tavtest::small_board b = tavtest::make_small_board("ro");
  std::string blocker = db.path() + "/plain";
  std::ofstream(blocker) << "x";
  std::strcpy(out.dir_path, (blocker + "/out").c_str());
  gen__err_ext_clear();
  EXPECT_NE(write(b.step), 0);
  std::string err = gen__err_ext_get(0);
  EXPECT_NE(err.find(blocker), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(blocker + "/out"));
}

TEST_F(GencadSections, OptionsOfTheHostProgram) {
  big_board g = make_big_board("cli");
  ASSERT_EQ(dml__data_save(g.b.job), 0);
  for (const char *opts :
       {"--opt surface_holes=1 --opt inner_layers=1", "--opt surface_holes=2 --opt board_artwork=3",
        "--opt user_attributes=1 --opt mech_mode=1 --opt comp_mode=1 --opt comp_origin_mode=1",
        "--opt bottom_rot_reverse=1 --opt bottom_mirror_invert=1 --opt skip_none_net=1"}) {
    for (const char *ign : {"1", "2", "3", "4"}) {
      fs::remove_all(outdir);
      fs::create_directories(outdir);
      tavtest::tool_result r =
          tavtest::run_tav("--db " + db.path() + " --quiet --set tav_gencad_ign_comp_pad=" + ign +
                           " write gencad --job cli --step pcb --dir " + outdir.string() + " " + opts);
      ASSERT_EQ(r.code, 0) << opts << " " << ign << r.err;
      EXPECT_EQ(r.out, (outdir / "cli-pcb.cad").string() + "\n");
      auto faults = tavtest::gencad_check_file((outdir / "cli-pcb.cad").string());
      EXPECT_TRUE(faults.empty()) << opts << " ign " << ign << "\n" << tavtest::gencad_faults_text(faults);
    }
  }
}

TEST_F(GencadSections, RealBoardFromIpc2581) {
  TAVTEST_NEED_SHARED_DATA();
  if (std::system("zstd --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "zstd is not installed";
  std::string xml = db.path() + "/tc3.xml";
  std::string cmd =
      "zstd -q -dc '" + tavtest::shared_data("ipc2581/testcase3-reva-full.xml.zst") + "' > '" + xml + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string dbopt = "--db '" + db.path() + "' --quiet ";
  tavtest::tool_result r = tavtest::run_tav(dbopt + "import ipc2581 '" + xml + "' --job tc3");
  ASSERT_EQ(r.code, 0) << r.err;
  for (const char *opts :
       {"", " --opt board_artwork=3 --opt user_attributes=1", " --units mm --opt surface_holes=2"}) {
    fs::remove_all(outdir);
    fs::create_directories(outdir);
    r = tavtest::run_tav(dbopt + "write gencad --job tc3 --step test-3_r2 --dir " + outdir.string() + opts);
    ASSERT_EQ(r.code, 0) << opts << r.err;
    fs::path file = outdir / "tc3-test-3_r2.cad";
    auto faults = tavtest::gencad_check_file(file.string());
    EXPECT_TRUE(faults.empty()) << opts << "\n" << tavtest::gencad_faults_text(faults);
    lines_t lines = crlf_lines(file);
    EXPECT_EQ(starting(section(lines, "COMPONENTS"), "COMPONENT ").size(), 42u) << opts;
    EXPECT_GT(starting(section(lines, "SIGNALS"), "SIGNAL ").size(), 200u) << opts;
  }
}

// ---- the geometry records -------------------------------------------------------------------
TEST(GencadGeometry, RecordsOfTheGeometryWriters) {
  using namespace gencad;
  FILE *fp = std::tmpfile();
  ASSERT_NE(fp, nullptr);
  state.fp = fp;
  state.units_per = inch(1);
  const int I = inch(1);
  gencad_write_line(0, 0, I, I / 2, I / 2, 0);
  gencad_write_arc(I, 0, 0, I, 0, 0, 0, 0, 0);   // counter-clockwise: as given
  gencad_write_arc(I, 0, 0, I, 0, 0, 1, 0, 0);   // clockwise: the end point first
  gencad_write_circle(I, I, I, 0, 0);
  gencad_write_centered_rect(I, I / 2, 0, 0, 0, 0);
  gencad_write_limits_rect(mat_limits_struc{0, 0, 2 * I, I}, I, 0);
  std::fflush(fp);
  std::rewind(fp);
  std::string text;
  for (int c; (c = std::fgetc(fp)) != EOF;) text += (char)c;
  std::fclose(fp);
  state = state_struc{};
  EXPECT_EQ(text, "LINE -0.5 0 0.5 0.5\nARC 1 0 0 1 0 0\nARC 0 1 1 0 0 0\nCIRCLE 1 1 0.5\n"
                  "RECTANGLE -0.5 -0.25 1 0.5\nRECTANGLE -1 0 2 1\n");
}

// ---- the checker ----------------------------------------------------------------------------
TEST(GencadChecker, FindsOneFaultInEachFile) {
  const std::string head = "$HEADER\nGENCAD 1.4\nUNITS INCH\n$ENDHEADER\n";
  const std::string lib = "$PADS\nPAD p1 ROUND 0\nCIRCLE 0 0 1\n$ENDPADS\n"
                          "$SHAPES\nSHAPE S\nPIN 1 p1 0 0 TOP 0 0\n$ENDSHAPES\n";
  const std::string comp =
      "$COMPONENTS\nCOMPONENT U1\nPLACE 0 0\nLAYER TOP\nROTATION 0\nSHAPE S 0 0\n$ENDCOMPONENTS\n";
  EXPECT_TRUE(tavtest::gencad_check(head + lib + comp).empty())
      << tavtest::gencad_faults_text(tavtest::gencad_check(head + lib + comp));
  struct {
    std::string text;
    const char *fault;
  } cases[] = {
      {"$LAYERS\n$ENDLAYERS\n" + head, "does not open with $HEADER"},
      {"$HEADER\nGENCAD 1.3\n$ENDHEADER\n", "GENCAD 1.4 or GENPANEL 1.4"},
      {head + "$PADS\nPAD p1 ROUND 0\n", "$PADS is not closed"},
      {head + "$PADS\n$ENDPADS\n$PADS\n$ENDPADS\n", "section twice: $PADS"},
      {head + "$GADGETS\n$ENDGADGETS\n", "not a section of GenCAD 1.4"},
      {head + "$PADS\npad p1 ROUND 0\n$ENDPADS\n", "not an upper-case keyword"},
      {head + "$PADS\nPADSTACK p1 0\n$ENDPADS\n", "no keyword of $PADS"},
      {head + lib + "$COMPONENTS\nCOMPONENT U 1\n$ENDCOMPONENTS\n", "too many fields"},
      {head + "$HEADER2\n", "not a section"},
      {head + "$PADS\nPAD p1 ROUND 0\nCIRCLE 0 zero 1\n$ENDPADS\n", "'zero' is not of kind n"},
      {head + "$PADS\nPAD \"p 1 ROUND 0\n$ENDPADS\n", "without its closing quote"},
      {head + "$PADS\nPAD p1 ROUND 0\nPAD p1 ROUND 0\n$ENDPADS\n", "defined twice: p1"},
      {head + lib + "$PADSTACKS\nPADSTACK ps 0\nPAD p2 TOP 0 0\n$ENDPADSTACKS\n",
       "unresolved reference (D): p2"},
      {head + "$SHAPES\nSHAPE S\nPIN 1 ps9 0 0 TOP 0 0\n$ENDSHAPES\n", "unresolved reference (P): ps9"},
      {head + lib + "$SHAPES2\n", "not a section"},
      {head + lib + "$COMPONENTS\nCOMPONENT U1\nSHAPE T 0 0\n$ENDCOMPONENTS\n",
       "unresolved reference (S): T"},
      {head + lib + comp + "$SIGNALS\nSIGNAL N\nNODE U2 1\n$ENDSIGNALS\n", "NODE of no component: U2"},
      {head + lib + comp + "$SIGNALS\nSIGNAL N\nNODE U1 7\n$ENDSIGNALS\n",
       "NODE pin 7 not in the shape of U1"},
      {head + "$TRACKS\nTRACK r1 1\n$ENDTRACKS\n$ROUTES\nROUTE N\nTRACK r2\n$ENDROUTES\n",
       "unresolved reference (T): r2"},
      {head + "$ROUTES\nROUTE N\nLAYER SIDE3\n$ENDROUTES\n", "unresolved reference (L): SIDE3"},
      {head + "$BOARDS\nBOARD b\nFILE b.cad\n$ENDBOARDS\n", "unresolved reference (B): b.cad"},
      {head + "$SHAPES\nSHAPE S\nPIN 1 p1 0 0 TOP 0 0\nPIN 1 p1 1 0 TOP 0 0\n$ENDSHAPES\n", "pin 1 twice"},
      {head + "LINE 0 0 1 1\n", "outside every section"},
  };
  for (const auto &c : cases) {
    auto faults = tavtest::gencad_check(c.text);
    std::string all = tavtest::gencad_faults_text(faults);
    EXPECT_NE(all.find(c.fault), std::string::npos) << c.fault << "\n" << all;
  }
  // FILE names that were written resolve.
  EXPECT_TRUE(tavtest::gencad_check(head + "$BOARDS\nBOARD b\nFILE b.cad\n$ENDBOARDS\n", {"b.cad"}).empty());
}
