// Rout programs written by the host program read back through "tav input":
// Wessel by its content, Posalux and TruDrill with their format given, into
// the same rout (holes, chains with their cutter compensation and slots
// exact in each dialect's units; a real board's slots); and the host
// program's refusals and layer types.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "builder.h"
#include "files.h"
#include "tool.h"
#include "dml/dml.h"
#include "dml/dml_feat.h"
#include "nc/tav_nc_words.h"
#include "nc_layer.h"
#include "test_rout_out_fixture.h"
#include "builder_feat.h"

namespace fs = std::filesystem;

namespace {

using tavtest::shell_quote;

std::vector<dml_feat_struc> rout_features(int lyr) {
  std::vector<dml_feat_struc> v;
  dml_feat_struc f{};
  int cursor = 0;
  while (dml__f_find_next_fn(lyr, 0, &cursor, 0, &f, __FILE__, __LINE__) == 1) {
    if (f.flags.type == DML_F_TYPE_LINE || f.flags.type == DML_F_TYPE_ARC) v.push_back(f);
    else dml__f_free(&f, 1);
  }
  return v;
}

std::string describe(const dml_feat_struc &f) {
  char b[200];
  std::snprintf(b, sizeof b, "%s %d,%d -> %d,%d c %d,%d%s tool %d size %d", f.flags.type == DML_F_TYPE_ARC ? "arc" : "line",
                f.xs, f.ys, f.xe, f.ye, f.xc, f.yc, f.flags.cw ? " cw" : "", (int)f.flags.dcode, f.sym);
  return b;
}

bool near(int a, int b, int tol = 1) { return std::abs(a - b) <= tol; }

// More than half a turn (start != end).
bool major_arc(const dml_feat_struc &f) {
  double k = (double)(f.xs - f.xc) * (f.ye - f.yc) - (double)(f.ys - f.yc) * (f.xe - f.xc);
  return f.flags.type == DML_F_TYPE_ARC && (f.xs != f.xe || f.ys != f.ye) && (f.flags.cw ? k > 0 : k < 0);
}

// A larger arc written as two halves reads back as two arcs about its
// centre that meet on the circle.
void expect_halves(const dml_feat_struc &w, const dml_feat_struc &a, const dml_feat_struc &b, const std::string &what) {
  double r = std::hypot(w.xs - w.xc, w.ys - w.yc), rm = std::hypot(a.xe - w.xc, a.ye - w.yc);
  EXPECT_TRUE(a.flags.type == DML_F_TYPE_ARC && b.flags.type == DML_F_TYPE_ARC && a.flags.cw == w.flags.cw &&
              b.flags.cw == w.flags.cw && near(a.xs, w.xs) && near(a.ys, w.ys) && near(b.xe, w.xe) &&
              near(b.ye, w.ye) && a.xe == b.xs && a.ye == b.ys && near(a.xc, w.xc, 2) && near(a.yc, w.yc, 2) &&
              near(b.xc, w.xc, 2) && near(b.yc, w.yc, 2) && std::abs(rm - r) <= 2 && !major_arc(a) && !major_arc(b))
      << what << ": " << describe(w) << " came back as " << describe(a) << " and " << describe(b);
}

// The same lines and arcs in the same order (to a database unit; arc
// centres found from a radius may differ by that much); with halves, an arc
// of more than half a turn comes back in two halves.
void expect_same_rout(int want_lyr, int got_lyr, bool arcs_too, const std::string &what, bool halves = false) {
  std::vector<dml_feat_struc> want = rout_features(want_lyr), got = rout_features(got_lyr);
  if (!arcs_too) {
    auto lines = [](std::vector<dml_feat_struc> &v) {
      v.erase(std::remove_if(v.begin(), v.end(), [](const dml_feat_struc &f) { return f.flags.type != DML_F_TYPE_LINE; }),
              v.end());
    };
    lines(want);
    lines(got);
  }
  size_t expect = want.size();
  for (const auto &f : want) expect += halves && major_arc(f);
  ASSERT_EQ(got.size(), expect) << what;
  for (size_t i = 0, j = 0; i < want.size(); i++, j++) {
    const dml_feat_struc &w = want[i], &g = got[j];
    if (halves && major_arc(w)) {
      expect_halves(w, g, got[++j], what);
      continue;
    }
    bool same = w.flags.type == g.flags.type && near(w.xs, g.xs) && near(w.ys, g.ys) && near(w.xe, g.xe) &&
                near(w.ye, g.ye) && w.flags.dcode == g.flags.dcode && w.sym == g.sym;
    if (same && w.flags.type == DML_F_TYPE_ARC)
      same = near(w.xc, g.xc) && near(w.yc, g.yc) && w.flags.cw == g.flags.cw;
    EXPECT_TRUE(same) << what << " feature " << i << ": want " << describe(w) << ", got " << describe(g);
  }
  mat_limits_struc lw{}, lg{};
  ASSERT_EQ(dml__f_lyr_limits(want_lyr, &lw), 0);
  ASSERT_EQ(dml__f_lyr_limits(got_lyr, &lg), 0);
  // An arc about a centre found from its radius bounds within two units.
  EXPECT_TRUE(near(lw.xmin, lg.xmin, 2) && near(lw.ymin, lg.ymin, 2) && near(lw.xmax, lg.xmax, 2) &&
              near(lw.ymax, lg.ymax, 2))
      << what << " limits " << lg.xmin << "," << lg.ymin << " " << lg.xmax << "," << lg.ymax << " want " << lw.xmin
      << "," << lw.ymin << " " << lw.xmax << "," << lw.ymax;
  for (auto *v : {&want, &got})
    for (auto &f : *v) dml__f_free(&f, 1);
}

struct trip_case {
  const char *format;      // tav write FORMAT
  std::vector<std::string> layers;
  bool halves;             // arcs of more than half a turn come back in halves
  const char *suffix;
  const char *input;       // options of tav input
  bool arcs;               // arcs read back as written (TruDrill: a full circle comes back in halves)
};

// Writes "trip" in a dialect, reads the program into a job of its own and
// compares it with the layer written. A dialect whose reader is not in this
// build skips.
void round_trip(const trip_case &c) {
  tavtest::scratch_db db;
  int step = routfix::make_job();
  int job = tavtest::make_job("rj");
  ASSERT_EQ(dml__data_save(job), 0);
  tavtest::temp_dir dir("rout_trip");
  const std::string base = "--db " + shell_quote(db.path()) + " ";
  std::string layers, files;
  for (const std::string &l : c.layers) {
    layers += " --layer " + l;
    files += dir.str() + "/" + l + c.suffix + "\n";
  }
  tavtest::tool_result w = tavtest::run_tav(base + "write " + c.format + " --job rj --step pcb --dir " +
                                            shell_quote(dir.str()) + layers + " --suffix " + c.suffix);
  ASSERT_EQ(w.code, 0) << w.out << w.err;
  EXPECT_EQ(w.out, files);
  ASSERT_EQ(tavtest::run_tav(base + "job create back").code, 0);
  tavtest::tool_result r = tavtest::run_tav(base + "input " + shell_quote(dir.str()) + " --job back --step pcb " + c.input, true);
  if (r.out.find("Not available in this build") != std::string::npos)
    GTEST_SKIP() << "the " << c.format << " reader is not in this build yet";
  ASSERT_EQ(r.code, 0) << r.out;
  int back_job = -1, back_step = -1;
  ASSERT_EQ(dml__data_open(DML_ENT_TYPE_JOB, "back", -1, 0, &back_job), 0);
  ASSERT_EQ(dml__data_open(DML_ENT_TYPE_STP, "pcb", back_job, 0, &back_step), 0);
  for (const std::string &l : c.layers) {
    int got = tavtest::layer_of(back_step, l + c.suffix);
    ASSERT_GT(got, 0) << r.out;
    expect_same_rout(tavtest::layer_of(step, l), got, c.arcs, std::string(c.format) + " " + l, c.halves);
  }
}

// Wessel by its content: lines, quarter arcs by their centres, half circles,
// arcs of three quarters and full circles by their radius.
TEST(RoutOutTrip, WesselReadsBackByContent) { round_trip({"wessel", {"trip", "major"}, false, ".wes", "", true}); }
TEST(RoutOutTrip, PosaluxReadsBack) {
  round_trip({"posalux", {"trip", "major"}, true, ".pos", "--format Posalux --units inch", true});
}
// A full circle is written as two half circles, so only the lines and the
// limits compare.
TEST(RoutOutTrip, TruDrillReadsBackLinesAndLimits) {
  round_trip({"trudrill", {"trip"}, true, ".tru", "--format TruDrill --units inch", false});
}

// ---- what the layer holds, through each dialect's words ---------------------------------------
// Layer "keep": a drill hit, three chains that meet end to end and differ
// only in their cutter compensation (right, left with an arc, none), and a
// slot surface of one island. Positions lie off the 0.01 mm grid, so that a
// Wessel coordinate rounded the wrong way (or cut) shows.
constexpr int MM = routfix::MM;
struct keep_el {
  int type, comp;             // DML_F_TYPE_*, `.comp` (0 none)
  int xs, ys, xe, ye, xc, yc, cw, size;
};
const keep_el kKeep[] = {
    {DML_F_TYPE_PAD, 0, 50 * MM + 1999, 50 * MM + 2001, 0, 0, 0, 0, 0, MM},
    {DML_F_TYPE_LINE, 1, 0, 0, 20 * MM + 1999, 0, 0, 0, 0, 2 * MM},
    {DML_F_TYPE_LINE, 1, 20 * MM + 1999, 0, 20 * MM + 1999, 10 * MM + 2001, 0, 0, 0, 2 * MM},
    {DML_F_TYPE_LINE, 2, 20 * MM + 1999, 10 * MM + 2001, 0, 20 * MM, 0, 0, 0, 2 * MM},
    {DML_F_TYPE_ARC, 2, 0, 20 * MM, 5 * MM, 25 * MM, 0, 25 * MM, 0, 2 * MM},
    {DML_F_TYPE_LINE, 0, 5 * MM, 25 * MM, 30 * MM, -6001, 0, 0, 0, 2 * MM},
};
// The slot: 1 mm x 3 mm, cut inside its outline by a 1 mm tool.
constexpr int kSlotX = 60 * MM, kSlotW = MM, kSlotH = 3 * MM;

void add_keep(int step) {
  int lyr = tavtest::layer_of(step, "keep");
  int num = -1;
  ASSERT_EQ(dml__atr_num(lyr, ".comp", DML_ATR_CLASS_FEATURE, &num), 0);
  for (const keep_el &k : kKeep) {
    if (k.type == DML_F_TYPE_PAD) {
      tavtest::add_pad(lyr, k.xs, k.ys, k.size, 0, 0, 0, 0, 5);
      continue;
    }
    int ind = -1;
    dml_feat_struc f{};
    f.flags.type = k.type;
    f.flags.cw = k.cw;
    f.flags.dcode = 3;
    f.sym = k.size;
    f.xs = k.xs; f.ys = k.ys; f.xe = k.xe; f.ye = k.ye; f.xc = k.xc; f.yc = k.yc;
    ASSERT_EQ(dml__f_add(lyr, &f, &ind, 0), 0);
    if (!k.comp) continue;
    dml_fatr_set_struc set;
    dml__fatr_struc_reset(lyr, &set);
    dml__fatr_struc_add(lyr, num, &set, k.comp);
    ASSERT_EQ(dml__fatr_set_f(lyr, &set, ind, 0, 0), 0);
  }
  tavtest::add_rect_surface(lyr, kSlotX, 0, kSlotX + kSlotW, kSlotH);
}

// A coordinate as the dialect holds it: hundredths of a millimetre rounded
// half away from zero for Wessel, the database unit itself for the inch
// dialects.
int held(int v, bool wessel) {
  if (!wessel) return v;
  int q = (std::abs(v) + 2000) / 4000;
  return (v < 0 ? -q : q) * 4000;
}

struct keep_case {
  const char *format, *suffix, *input;
  // The compensation words of the dialect by `.comp`, from the words table
  // that its reader's forms are made of.
  std::vector<std::string> comp_words;
};

std::string pos_word(const tav_nc_word_struc &w) {
  char b[8];
  std::snprintf(b, sizeof b, "%c%02d", w.letter, w.number);
  return b;
}
std::string wes_comp(int comp) {
  return "M" + std::to_string(nc_wes_words.comp) + "X3Y" + std::to_string(nc_wes_words.comp_y[comp]);
}

void PrintTo(const keep_case &c, std::ostream *os) { *os << c.format; }

class RoutKeep : public ::testing::TestWithParam<keep_case> {};

// Written and read back through the host program: the hole, every chain
// with its compensation, the slot as its outline of four lines with the
// compensation inside; coordinates exact in the dialect's units.
TEST_P(RoutKeep, HolesChainsCompensationAndSlotReadBackExactly) {
  const keep_case &c = GetParam();
  bool wessel = std::string(c.format) == "wessel";
  tavtest::scratch_db db;
  int job = tavtest::make_job("rk");
  tavtest::add_row(job, "keep", DML_CTX_BOARD, DML_LYR_ROUT);
  int step = tavtest::make_step(job, "pcb");
  add_keep(step);
  ASSERT_EQ(dml__data_save(job), 0);
  tavtest::temp_dir dir("rout_keep");
  const std::string base = "--db " + shell_quote(db.path()) + " ";
  tavtest::tool_result w = tavtest::run_tav(base + "write " + c.format + " --job rk --step pcb --dir " +
                                            shell_quote(dir.str()) + " --layer keep --suffix " + c.suffix);
  ASSERT_EQ(w.code, 0) << w.out << w.err;
  std::string text = tavtest::read_file(dir.str() + "/keep" + c.suffix);
  for (int comp : {1, 2})
    EXPECT_NE(text.find(c.comp_words[comp] + "\r\n"), std::string::npos) << c.comp_words[comp] << "\n" << text;
  ASSERT_EQ(tavtest::run_tav(base + "job create back").code, 0);
  tavtest::tool_result r =
      tavtest::run_tav(base + "input " + shell_quote(dir.str()) + " --job back --step pcb " + c.input, true);
  ASSERT_EQ(r.code, 0) << r.out;
  int back_job = -1, back_step = -1;
  ASSERT_EQ(dml__data_open(DML_ENT_TYPE_JOB, "back", -1, 0, &back_job), 0);
  ASSERT_EQ(dml__data_open(DML_ENT_TYPE_STP, "pcb", back_job, 0, &back_step), 0);
  int got_lyr = tavtest::layer_of(back_step, std::string("keep") + c.suffix);
  ASSERT_GT(got_lyr, 0) << r.out;
  std::vector<tavtest::nc_feat> got = tavtest::nc_features(got_lyr, 1.0);

  std::vector<keep_el> want(std::begin(kKeep), std::end(kKeep));
  const int x0 = kSlotX, x1 = kSlotX + kSlotW;
  for (auto [xs, ys, xe, ye] : {std::array<int, 4>{x0, 0, x0, kSlotH}, {x0, kSlotH, x1, kSlotH},
                                {x1, kSlotH, x1, 0}, {x1, 0, x0, 0}})
    want.push_back({DML_F_TYPE_LINE, 1, xs, ys, xe, ye, 0, 0, 0, kSlotW});
  ASSERT_EQ(got.size(), want.size()) << text;
  for (size_t i = 0; i < want.size(); i++) {
    const keep_el &k = want[i];
    const tavtest::nc_feat &g = got[i];
    EXPECT_EQ(g.type, k.type) << c.format << " feature " << i;
    EXPECT_EQ(g.size, k.size) << c.format << " feature " << i;
    EXPECT_EQ((int)g.xs, held(k.xs, wessel)) << c.format << " feature " << i;
    EXPECT_EQ((int)g.ys, held(k.ys, wessel)) << c.format << " feature " << i;
    if (k.type == DML_F_TYPE_PAD) continue;
    EXPECT_EQ(g.comp, k.comp) << c.format << " feature " << i;
    EXPECT_EQ((int)g.xe, held(k.xe, wessel)) << c.format << " feature " << i;
    EXPECT_EQ((int)g.ye, held(k.ye, wessel)) << c.format << " feature " << i;
    if (k.type == DML_F_TYPE_ARC) {
      EXPECT_EQ((int)g.xc, held(k.xc, wessel)) << c.format << " feature " << i;
      EXPECT_EQ((int)g.yc, held(k.yc, wessel)) << c.format << " feature " << i;
      EXPECT_EQ(g.cw, k.cw != 0) << c.format << " feature " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Dialects, RoutKeep,
    ::testing::Values(
        keep_case{"wessel", ".wes", "", {wes_comp(0), wes_comp(1), wes_comp(2)}},
        keep_case{"posalux", ".pos", "--format Posalux --units inch",
                  {pos_word(nc_pos_words.comp[0]), pos_word(nc_pos_words.comp[1]), pos_word(nc_pos_words.comp[2])}},
        keep_case{"trudrill", ".tru", "--format TruDrill --units inch",
                  {nc_tru_words.comp[0], nc_tru_words.comp[1], nc_tru_words.comp[2]}}),
    [](const ::testing::TestParamInfo<keep_case> &i) { return std::string(i.param.format); });

// A real board's plated slots (four surfaces of one island each on the rout
// layer of an IPC-2581 import) are written as four outline chains cut from
// the inside, and every feature read back carries that compensation.
TEST(RoutOutTrip, RealBoardSlotsAreWrittenAsTheirOutlines) {
  TAVTEST_NEED_SHARED_DATA();
  if (std::system("zstd --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "zstd is not installed";
  tavtest::scratch_db db;
  tavtest::temp_dir dir("rout_real");
  std::string xml = dir.str() + "/dm.xml";
  std::string unzip = "zstd -q -dc '" + tavtest::shared_data("ipc2581/DM0002-IPC-2518.xml.zst") + "' > '" + xml + "'";
  ASSERT_EQ(std::system(unzip.c_str()), 0);
  const std::string base = "--quiet --db " + shell_quote(db.path()) + " ";
  ASSERT_EQ(tavtest::run_tav(base + "import ipc2581 " + shell_quote(xml) + " --job dm").code, 0);
  fs::create_directories(dir.path / "out");
  struct dialect {
    const char *format, *suffix, *input, *move;
  };
  for (const dialect &d : {dialect{"wessel", ".wes", "", "M00X"}, dialect{"posalux", ".pos", "--format Posalux --units inch", "G00X"},
                           dialect{"trudrill", ".tru", "--format TruDrill --units inch", "G00X"}}) {
    tavtest::tool_result w = tavtest::run_tav(base + "write " + d.format + " --job dm --step layout --dir " +
                                              shell_quote((dir.path / "out").string()) + " --layer f.cu_b.cu_1 --suffix " + d.suffix);
    ASSERT_EQ(w.code, 0) << w.err;
    std::string text = tavtest::read_file((dir.path / "out" / ("f.cu_b.cu_1" + std::string(d.suffix))).string());
    size_t chains = 0;
    for (size_t at = text.find(d.move); at != std::string::npos; at = text.find(d.move, at + 1)) chains++;
    EXPECT_EQ(chains, 4u) << d.format;
  }
  ASSERT_EQ(tavtest::run_tav(base + "job create back").code, 0);
  for (const auto &[file, input] : {std::pair<std::string, std::string>{"f.cu_b.cu_1.wes", ""},
                                    {"f.cu_b.cu_1.pos", "--format Posalux --units inch"},
                                    {"f.cu_b.cu_1.tru", "--format TruDrill --units inch"}}) {
    fs::path one = dir.path / ("in_" + file);
    fs::create_directories(one);
    fs::copy_file(dir.path / "out" / file, one / file);
    tavtest::tool_result r =
        tavtest::run_tav(base + "input " + shell_quote(one.string()) + " --job back --step pcb " + input, true);
    ASSERT_EQ(r.code, 0) << r.out;
  }
  int back_job = -1, back_step = -1;
  ASSERT_EQ(dml__data_open(DML_ENT_TYPE_JOB, "back", -1, 0, &back_job), 0);
  ASSERT_EQ(dml__data_open(DML_ENT_TYPE_STP, "pcb", back_job, 0, &back_step), 0);
  for (const char *name : {"f.cu_b.cu_1.wes", "f.cu_b.cu_1.pos", "f.cu_b.cu_1.tru"}) {
    int lyr = tavtest::layer_of(back_step, name);
    ASSERT_GT(lyr, 0) << name;
    std::vector<tavtest::nc_feat> got = tavtest::nc_features(lyr, 1.0);
    EXPECT_GT(got.size(), 16u) << name;
    for (const tavtest::nc_feat &f : got)
      ASSERT_TRUE(f.type == DML_F_TYPE_LINE && f.comp == 1 && f.size == got[0].size && f.size > 0) << name;
  }
}

// A translated NC layer is marked rout with "tav layer type" (the row added
// when the layer has none), written and read back; a drill layer is refused
// with its message, a non-zero exit and no file, and so is --units.
TEST(RoutOutTrip, LayerTypeThenWriteAndDrillRefusal) {
  tavtest::scratch_db db;
  routfix::make_job();
  int job = tavtest::make_job("rj");
  int step = tavtest::make_step(job, "pcb");
  int plain = tavtest::make_layer(step, "plain");   // no matrix row
  routfix::line(plain, 0, 0, 5, 5);
  ASSERT_EQ(dml__data_save(job), 0);
  tavtest::temp_dir dir("rout_tool");
  const std::string base = "--db " + shell_quote(db.path()) + " ";
  const std::string write = base + "write wessel --job rj --step pcb --dir " + shell_quote(dir.str()) + " ";

  tavtest::tool_result drill = tavtest::run_tav(write + "--layer drill1");
  EXPECT_EQ(drill.code, 1);
  EXPECT_NE(drill.err.find("Drill output is supported only"), std::string::npos) << drill.err;
  tavtest::tool_result sig = tavtest::run_tav(write + "--layer rout2 --layer sig --layer rout1");
  EXPECT_EQ(sig.code, 1);
  EXPECT_EQ(sig.out, dir.str() + "/rout2\n");
  EXPECT_NE(sig.err.find("Wrong layer type: supports rout only"), std::string::npos) << sig.err;
  EXPECT_EQ(tavtest::run_tav(write).code, 1);   // no layer: nothing selected
  tavtest::tool_result none = tavtest::run_tav(write);
  EXPECT_NE(none.err.find("wessel: nothing selected: give the rout layers to write with --layer"), std::string::npos)
      << none.err;
  // The units of a rout program are its format's: --units is refused, not
  // silently dropped, in every dialect.
  for (const char *format : {"wessel", "posalux", "trudrill"}) {
    tavtest::tool_result units = tavtest::run_tav(base + "write " + format + " --job rj --step pcb --dir " +
                                                  shell_quote(dir.str()) + " --layer rout1 --units mm");
    EXPECT_EQ(units.code, 1) << format;
    EXPECT_EQ(units.out, "") << format;
    EXPECT_NE(units.err.find("--units is not taken"), std::string::npos) << units.err;
  }
  EXPECT_FALSE(fs::exists(dir.path / "rout1"));
  // A layer the step does not have is named before anything is written.
  tavtest::tool_result missing = tavtest::run_tav(write + "--layer rout1 --layer nosuch");
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("layer does not exist - nosuch"), std::string::npos) << missing.err;
  EXPECT_EQ(missing.err.find("INTERNAL"), std::string::npos) << missing.err;
  fs::remove(dir.path / "rout2");

  EXPECT_EQ(tavtest::run_tav(write + "--layer plain").code, 1);
  tavtest::tool_result mark = tavtest::run_tav(base + "layer type rj plain rout");
  ASSERT_EQ(mark.code, 0) << mark.err;
  EXPECT_EQ(mark.out, "plain rout\n");
  EXPECT_NE(tavtest::run_tav(base + "job show rj").out.find("layer plain rout"), std::string::npos);
  ASSERT_EQ(tavtest::run_tav(base + "layer type rj sig rout").code, 0);   // a row that exists
  EXPECT_NE(tavtest::run_tav(base + "job show rj").out.find(" sig board rout "), std::string::npos);
  EXPECT_EQ(tavtest::run_tav(base + "layer type rj nosuch rout").code, 1);
  EXPECT_EQ(tavtest::run_tav(base + "layer type rj plain milling").code, 1);

  tavtest::tool_result w = tavtest::run_tav(write + "--layer plain --suffix .wes");
  ASSERT_EQ(w.code, 0) << w.err;
  EXPECT_EQ(tavtest::read_file(dir.str() + "/plain.wes"),
            "M39X3Y20\r\nT3\r\nM00X00000Y00000\r\nM15\r\nX00500Y00500\r\n");
}

} // namespace
