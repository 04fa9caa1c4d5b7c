// Component placement lists: new components and their derived packages and
// pin-1 offsets on both sides, updates, the default package, ".no_pop",
// component layers, bad lines and files, and "tav import cpl".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder_eda.h"
#include "files.h"
#include "input_files.h"
#include "tool.h"
#include "input/tav_cpl.h"
#include "dml/dml.h"
#include "dml/dml_eda.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"

namespace {

using tavtest::temp_dir;
using tavtest::test_job;

// Database units in one mil. The list gives inches, so a coordinate of 1 becomes 1000 * 10160 =
// 10160000 units, and a 32-bit coordinate ends a little beyond 211 inches.
constexpr int kMil = 10160;

struct run_result {
  int status = -1;
  std::string log;
};

// Reads text as a placement list into step; the log lines it wrote.
run_result run(int step, const std::string &text, int update = 0) {
  // Each run has its own directory and log file, so a message found in the log belongs to this
  // run. Both log settings are put back before the file is read, so later tests do not log into
  // it.
  temp_dir dir("cpl");
  std::string path = dir.file("board.cpl", text);
  std::string log = dir / "log.txt";
  gen__log_set_quiet(1);
  gen__log_set_file(log.c_str());
  run_result r;
  r.status = tav__cpl_translate(step, path.c_str(), update);
  gen__log_set_file(nullptr);
  gen__log_set_quiet(0);
  r.log = tavtest::read_file(log);
  return r;
}

// Asked anew on each call because an import may be what creates the step's EDA data; an id kept
// from before a run might not exist yet.
int eda_id(int step) {
  int id = -1;
  dml__eda_get_edaid(step, &id);
  return id;
}

// A std::string must not be built from a null pointer, so a missing text reads as "".
std::string text(int eda, int offset) {
  const char *s = dml__eda_name(eda, offset);
  return s ? s : "";
}

// Null when the lookup fails or finds no such component on that side, so tests assert the pointer
// before using it. They also fetch it again after another run instead of keeping the old pointer.
dml_eda_comp_struc *comp(int step, int side, const std::string &refdes) {
  int eda = eda_id(step), index = -1;
  if (dml__eda_find_comp(eda, side, refdes.c_str(), &index) || index < 0) return nullptr;
  dml_eda_comp_struc *c = nullptr;
  dml__eda_get_comp(eda, side, index, &c);
  return c;
}

dml_eda_pkg_struc *pkg_of(int step, const dml_eda_comp_struc *c) {
  dml_eda_pkg_struc *p = nullptr;
  dml__eda_get_pkg_by_num(eda_id(step), c->pkg_num, &p);
  return p;
}

std::string pkg_name(int step, const dml_eda_comp_struc *c) { return text(eda_id(step), pkg_of(step, c)->name); }

// The attribute is found in two steps: its number by name and class, then the component's values
// under that number. Only a single value of 1 counts as set; anything else reads as false.
bool no_pop(int step, int side, const std::string &refdes) {
  int eda = eda_id(step), index = -1, num = -1;
  dml__eda_find_comp(eda, side, refdes.c_str(), &index);
  dml__atr_num(eda, ".no_pop", DML_ATR_CLASS_COMP, &num);
  dml_eda_attr_block_struc block;
  dml__eda_get_attr(eda, side, index, num, &block);
  return block.num == 1 && block.list[0].ival == 1;
}

// Each test gets a new job with a new step. The step's initializer uses job, so job has to stay
// declared first.
struct cpl_test : ::testing::Test {
  test_job job{"cpl"};
  int step = tavtest::make_step(job, "pcb");
};

// The fields in order are refdes, no_pop, x, y, pin 1 x, pin 1 y, rotation and side; a ninth and
// tenth may add part and package. A "*" leaves a field open. With no pin 1 given there is no
// offset to derive a pin from.
TEST_F(cpl_test, EightFieldLineGivesAPinlessDefaultPackage) {
  run_result r = run(step, "R1 * 1 2 * * 90 top\n");
  ASSERT_EQ(r.status, 0) << r.log;
  dml_eda_comp_struc *c = comp(step, 0, "R1");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->x, 1000 * kMil);
  EXPECT_EQ(c->y, 2000 * kMil);
  EXPECT_EQ(c->rotation, 90);
  EXPECT_EQ(text(eda_id(step), c->part_name), "");
  EXPECT_EQ(pkg_name(step, c), DML_EDA_DEFAULT_PACKAGE);
  EXPECT_EQ(pkg_of(step, c)->num_pins, 0);
  EXPECT_NE(pkg_of(step, c)->outline, nullptr);
  EXPECT_EQ(c->num_toeprints, 0);
  EXPECT_EQ(c->attrs, nullptr);   // no attributes, and no room kept for them
}

// Pin 1 lies 30 mils (+x) and 20 mils (+y) off the location on the board;
// the package pin is the offset turned back by the rotation and mirrored on
// the bottom, so that placing the package reproduces the line's pin 1.
TEST_F(cpl_test, PinOneOffsetsOnBothSides) {
  // Worked example: A4 has pin 1 at (0, 20) mils from its location and rotation 90. The package
  // pin is (-20, 0), since placing turns it clockwise by 90 degrees to (0, 20). B4 has the same
  // offset on the bottom, where x is mirrored before the turn, so its pin is (20, 0).
  struct row {
    const char *line;
    int side;
    const char *package;
    int pin_x, pin_y;   // mils
  } rows[] = {
      {"A1 * 1 1 1.03 1 0 top", 0, "tamix_default_package_30_0", 30, 0},
      {"A2 * 1 1 1.03 1 90 top", 0, "tamix_default_package_0_30", 0, 30},
      {"A3 * 1 1 1.03 1 180 top", 0, "tamix_default_package_-30_0", -30, 0},
      {"A4 * 1 1 1 1.02 90 top", 0, "tamix_default_package_-20_0", -20, 0},
      {"B1 * 1 1 1.03 1 0 bot", 1, "tamix_default_package_-30_0", -30, 0},
      {"B2 * 1 1 1.03 1 90 BOT", 1, "tamix_default_package_0_30", 0, 30},
      {"B3 * 1 1 1.03 1 180 Bot", 1, "tamix_default_package_30_0", 30, 0},
      {"B4 * 1 1 1 1.02 90 bot", 1, "tamix_default_package_20_0", 20, 0},
  };
  // The two added stars fill the part and package fields, so these are ten-field lines whose open
  // package still leads to a derived one.
  std::string file;
  for (const row &r : rows) file += std::string(r.line) + " * *\n";
  ASSERT_EQ(run(step, file).status, 0);
  int eda = eda_id(step);
  for (const row &r : rows) {
    std::string refdes(r.line, 2);
    dml_eda_comp_struc *c = comp(step, r.side, refdes);
    ASSERT_NE(c, nullptr) << refdes;
    // The derived name carries the pin's x and y in mils, so A1 and B3, which reach the same pin
    // from different sides and rotations, expect the same name.
    EXPECT_EQ(pkg_name(step, c), r.package) << refdes;
    dml_eda_pkg_struc *p = pkg_of(step, c);
    ASSERT_EQ(p->num_pins, 1) << refdes;
    EXPECT_EQ(text(eda, p->pins[0].name), "1");
    EXPECT_EQ(p->pins[0].x, r.pin_x * kMil) << refdes;
    EXPECT_EQ(p->pins[0].y, r.pin_y * kMil) << refdes;
    ASSERT_EQ(c->num_toeprints, 1) << refdes;
    // pin_num is the index into the package's pins, not the pin's name, hence 0 beside "1".
    EXPECT_EQ(c->toeprints[0].pin_num, 0);
    EXPECT_EQ(text(eda, c->toeprints[0].name), "1");
    // A4 and B4 have their offset along y, so x stays at 1 inch; the other rows have pin 1 at 1.03
    // inches.
    const int want_x = refdes == "A4" || refdes == "B4" ? 1000 * kMil : 1030 * kMil;
    EXPECT_EQ(c->toeprints[0].x, want_x) << refdes;
    EXPECT_EQ((c->flags & DML_COMP_MIRROR) != 0, r.side == 1) << refdes;
  }
  // The host's own placement of the package pins lands on the line's pin 1.
  for (const row &r : rows) {
    int side = r.side, index = -1;
    dml__eda_find_comp(eda, side, std::string(r.line, 2).c_str(), &index);
    dml_eda_comp_struc *c = nullptr;
    dml__eda_get_comp(eda, side, index, &c);
    // The coordinates are copied out before the toeprints are made again, and c is fetched anew
    // afterwards, so the comparison does not depend on the old pointer.
    const int x = c->toeprints[0].x, y = c->toeprints[0].y;
    ASSERT_EQ(dml__eda_add_comp_toeprints(eda, side, index), 0);
    dml__eda_get_comp(eda, side, index, &c);
    EXPECT_EQ(c->toeprints[0].x, x) << r.line;
    EXPECT_EQ(c->toeprints[0].y, y) << r.line;
  }
}

// U1 puts pin 1 of QFP at 50 mils. An offset of 56 differs by 6 and moves the pin with a message;
// 55 differs by exactly 5, which is still tolerated, so the pin stays at 50 and nothing is logged.
TEST_F(cpl_test, NamedPackagePinMovesBeyondFiveMils) {
  struct row {
    const char *what;
    const char *second;
    int pin_x;   // mils, after the second line
    bool message;
  } rows[] = {
      {"6 mils apart", "U2 * 2 1 2.056 1 0 top * QFP", 56, true},
      {"5 mils apart", "U2 * 2 1 2.055 1 0 top * QFP", 50, false},
  };
  for (const row &r : rows) {
    run_result res = run(step, std::string("U1 * 1 1 1.05 1 0 top * QFP\n") + r.second + "\n");
    ASSERT_EQ(res.status, 0) << r.what;
    dml_eda_comp_struc *c = comp(step, 0, "U1");
    ASSERT_NE(c, nullptr);
    // Read through U1 although U2 caused the move: both share one package, so a change made for a
    // later line reaches the earlier component too.
    EXPECT_EQ(pkg_of(step, c)->pins[0].x, r.pin_x * kMil) << r.what;
    EXPECT_EQ(comp(step, 0, "U2")->pkg_num, c->pkg_num) << r.what;
    EXPECT_EQ(res.log.find("Package QFP, refdes U2 - pin1 was changed, line num: 2") != std::string::npos,
              r.message)
        << r.what << ": " << res.log;
  }
}

// Each offset is about 148.5 inches long, in opposite directions. Their distance is about
// 3017000000 units, more than a 32-bit int holds, so the comparison with the 5 mil limit needs a
// wider type to notice the move.
TEST_F(cpl_test, NamedPackagePinMovesAcrossTheWholeRange) {
  // Turned by 45 degrees, the two pin-1 offsets lie some 300 inches apart.
  run_result res = run(step, "U1 * 0 0 105 105 45 top * QFP\nU2 * 0 0 -105 -105 45 top * QFP\n");
  ASSERT_EQ(res.status, 0) << res.log;
  EXPECT_NE(res.log.find("Package QFP, refdes U2 - pin1 was changed, line num: 2"), std::string::npos) << res.log;
  dml_eda_comp_struc *c = comp(step, 0, "U1");
  ASSERT_NE(c, nullptr);
  const dml_eda_pin_struc &pin = pkg_of(step, c)->pins[0];
  // Turned back by 45 degrees, U2's offset falls on one axis at about -1509000000 units. Adding x
  // and y tests it without naming the axis, in 64 bits so that the sum cannot overflow.
  EXPECT_LT(static_cast<long long>(pin.x) + pin.y, -1000000000LL) << pin.x << " " << pin.y;
}

// Packages are numbered in order of first use: QFP 0, SOIC 1, then the default package 2. R2 on
// the bottom reuses it, so the count stays at 3.
TEST_F(cpl_test, DefaultPackageIndexAfterOtherPackages) {
  ASSERT_EQ(run(step, "U1 * 1 1 * * 0 top MCU QFP\nU2 * 2 1 * * 0 top MCU SOIC\nR1 * 3 1 * * 0 top RES *\n"
                      "R2 * 4 1 * * 0 bot RES *\n").status,
            0);
  dml_eda_comp_struc *r1 = comp(step, 0, "R1");
  ASSERT_NE(r1, nullptr);
  EXPECT_EQ(r1->pkg_num, 2);
  EXPECT_EQ(pkg_name(step, r1), DML_EDA_DEFAULT_PACKAGE);
  EXPECT_EQ(comp(step, 1, "R2")->pkg_num, 2);
  EXPECT_EQ(pkg_name(step, comp(step, 0, "U2")), "SOIC");
  int count = 0;
  dml__eda_get_num_pkgs(eda_id(step), &count);
  EXPECT_EQ(count, 3);
}

TEST_F(cpl_test, NoPopSetRemovedAndLeft) {
  ASSERT_EQ(run(step, "A * 1 1 * * 0 top\nB TRUE 2 1 * * 0 top\nC true 3 1 * * 0 top\nD FALSE 4 1 * * 0 bot\n").status,
            0);
  EXPECT_FALSE(no_pop(step, 0, "A"));
  EXPECT_TRUE(no_pop(step, 0, "B"));
  EXPECT_TRUE(no_pop(step, 0, "C"));
  EXPECT_FALSE(no_pop(step, 1, "D"));
  // In an update TRUE sets the flag, "*" leaves it and FALSE removes it. B and C both start out
  // set, which tells leaving apart from removing.
  ASSERT_EQ(run(step, "A TRUE * * * * * top\nB * * * * * * top\nC FALSE * * * * * top\n", 1).status, 0);
  EXPECT_TRUE(no_pop(step, 0, "A"));
  EXPECT_TRUE(no_pop(step, 0, "B"));
  EXPECT_FALSE(no_pop(step, 0, "C"));
}

TEST_F(cpl_test, UpdateKeepsWhatTheLineLeaves) {
  ASSERT_EQ(run(step, "U1 * 1 1 * * 90 top MCU QFP\nC1 * 2 2 * * 0 bot CAP C0603\n").status, 0);
  // 8 and 9 fields keep the package; "*" keeps rotation, location, part.
  ASSERT_EQ(run(step, "U1 * * * * * * top\nC1 * 2.5 * * * 45 bot cap\nN1 * 5 5 * * 0 top\n", 1).status, 0);
  dml_eda_comp_struc *u1 = comp(step, 0, "U1");
  ASSERT_NE(u1, nullptr);
  EXPECT_EQ(pkg_name(step, u1), "QFP");
  EXPECT_EQ(u1->rotation, 90);
  EXPECT_EQ(u1->x, 1000 * kMil);
  EXPECT_EQ(text(eda_id(step), u1->part_name), "MCU");
  dml_eda_comp_struc *c1 = comp(step, 1, "C1");
  EXPECT_EQ(pkg_name(step, c1), "C0603");
  EXPECT_EQ(c1->x, 2500 * kMil);
  EXPECT_EQ(c1->y, 0);   // a "*" coordinate of a given location counts as 0
  EXPECT_EQ(c1->rotation, 45);
  EXPECT_EQ(text(eda_id(step), c1->part_name), "CAP");   // same part ignoring case
  // A refdes the step does not have yet is added by an update, not refused.
  EXPECT_NE(comp(step, 0, "N1"), nullptr);
  // An explicit package moves the component.
  ASSERT_EQ(run(step, "U1 * * * * * * top MCU BGA\n", 1).status, 0);
  EXPECT_EQ(pkg_name(step, comp(step, 0, "U1")), "BGA");
}

// "garbage" is a one-field line that would fail with CPL_ERR_LINE. Getting CPL_ERR_TOEPRINTS
// instead shows that the existing components are checked before any line is read; without update
// the same text reaches the line check.
TEST_F(cpl_test, UpdateOverSeveralToeprintsFailsBeforeAnyLine) {
  int eda = tavtest::eda_of(step);
  int pkg = tavtest::add_package(eda, "R0805", {{"1", -400000, 0}, {"2", 400000, 0}});
  tavtest::add_component(eda, 0, "R9", pkg, 0, 0);
  EXPECT_EQ(run(step, "garbage\n", 1).status, CPL_ERR_TOEPRINTS);
  EXPECT_EQ(run(step, "garbage\n", 0).status, CPL_ERR_LINE);
}

// Case does not matter for "top", but "bottom" is refused for a new component. In an update of the
// existing A the same word passes, and A is still found on the top with its new x.
TEST_F(cpl_test, SideWords) {
  EXPECT_EQ(run(step, "A * 1 1 * * 0 TOP\n").status, 0);
  run_result bottom = run(step, "A * 1 1 * * 0 bottom\n");
  EXPECT_EQ(bottom.status, CPL_ERR_SIDE);
  EXPECT_NE(bottom.log.find("INTERNAL: Illegal side in cpl file, line num: 1"), std::string::npos) << bottom.log;
  ASSERT_EQ(run(step, "A * 1 1 * * 0 top\n").status, 0);
  EXPECT_EQ(run(step, "A * 3 1 * * 0 bottom\n", 1).status, 0);
  EXPECT_EQ(comp(step, 0, "A")->x, 3000 * kMil);
}

TEST_F(cpl_test, BadLinesGiveTheirStatusAndLine) {
  struct row {
    const char *what;
    std::string second_line;
    int status;
    const char *message;   // "" none
  } rows[] = {
      {"7 fields", "B * 1 1 * * 0", CPL_ERR_LINE, "Illegal line in cpl file, line num: 2"},
      {"11 fields", "B * 1 1 * * 0 top P K x", CPL_ERR_INTERNAL, "(param & 0)"},
      {"empty line", "", CPL_ERR_LINE, "Illegal line in cpl file, line num: 2"},
      {"blank line", "   \t", CPL_ERR_LINE, "Illegal line in cpl file, line num: 2"},
      {"x 1x", "B * 1x 1 * * 0 top", CPL_ERR_LINE, "Illegal x coord in cpl file, line num: 2"},
      {"y 1e999", "B * 1 1e999 * * 0 top", CPL_ERR_LINE, "Illegal y coord in cpl file, line num: 2"},
      {"x beyond 32 bits", "B * 300 1 * * 0 top", CPL_ERR_LINE, "Illegal x coord in cpl file, line num: 2"},
      {"pin 1 x", "B * 1 1 a 1 0 top", CPL_ERR_LINE, "Illegal pin1 x coord in cpl file, line num: 2"},
      {"pin 1 y", "B * 1 1 1 inf 0 top", CPL_ERR_LINE, "Illegal pin1 y coord in cpl file, line num: 2"},
      {"rotation nan", "B * 1 1 * * nan top", CPL_ERR_LINE, "Illegal rotation in cpl file, line num: 2"},
      {"pin 1 200 inches right", "B * -100 1 100 1 0 top", CPL_ERR_LINE, "Illegal pin1 x coord in cpl file, line num: 2"},
      {"pin 1 200 inches down", "B * 1 100 1 -100 0 top", CPL_ERR_LINE, "Illegal pin1 y coord in cpl file, line num: 2"},
      {"pin 1 100 inches away, turned", "B * 0 0 100 100 45 top", 0, ""},
      {"no_pop word", "B yes 1 1 * * 0 top", CPL_ERR_LINE, "Illegal no_pop in cpl file, line num: 2"},
      {"no location", "B * * * * * 0 top", CPL_ERR_NO_LOCATION, "line num: 2"},
      {"line of 5000", "B * 1 1 * * 0 top " + std::string(4982, 'x'), CPL_ERR_LINE,
       "Illegal line in cpl file, line num: 2"},
      {"line of 998", "B * 1 1 * * 0 top P " + std::string(978, 'x'), 0, ""},
  };
  for (const row &r : rows) {
    run_result res = run(step, "A * 1 1 * * 0 top\n" + r.second_line + "\nC * 1 1 * * 0 top\n");
    EXPECT_EQ(res.status, r.status) << r.what;
    // An empty message is found in any log, so for the accepted rows only the status decides.
    EXPECT_NE(res.log.find(r.message), std::string::npos) << r.what << ": " << res.log;
  }
}

// The importer is called directly because run() always writes a readable file first. The second
// path is the directory itself, which cannot be read as a list.
TEST_F(cpl_test, MissingAndUnreadableFiles) {
  temp_dir dir("cpl_files");
  gen__log_set_quiet(1);
  EXPECT_EQ(tav__cpl_translate(step, (dir / "none.cpl").c_str(), 0), CPL_ERR_FILE);
  EXPECT_EQ(tav__cpl_translate(step, dir.str().c_str(), 0), CPL_ERR_FILE);
  EXPECT_EQ(tav__cpl_translate(step, nullptr, 0), CPL_ERR_INTERNAL);
  gen__log_set_quiet(0);
  // An update needs EDA data to update.
  test_job other("cpl_other");
  int empty_step = tavtest::make_step(other, "pcb");
  EXPECT_NE(run(empty_step, "A * 1 1 * * 0 top\n", 1).status, 0);
}

TEST_F(cpl_test, ComponentLayerFeaturesAreDeleted) {
  tavtest::add_row(job, "comp_+_top", DML_CTX_BOARD, DML_LYR_COMPONENTS);
  int lyr = tavtest::layer_of(step, "comp_+_top");
  int eda = tavtest::eda_of(step);
  // The layer is tied to the top components before the import, which is how the import finds the
  // features to delete. The five pads go, but the tie to the layer must survive.
  ASSERT_EQ(dml__eda_set_lyr_by_mode(eda, 0, 0, lyr), 0);
  for (int i = 0; i < 5; i++) {
    dml_feat_struc f{};
    f.flags.type = DML_F_TYPE_PAD;
    f.sym = 1000;
    f.x = i * 100000;
    f.ind = -1;
    ASSERT_EQ(dml__f_add(lyr, &f, nullptr, 0), 0);
  }
  ASSERT_EQ(run(step, "A * 1 1 * * 0 top\n").status, 0);
  // Starting at -1 keeps a count that was never written from passing as 0.
  int count = -1;
  dml__f_count(lyr, &count);
  EXPECT_EQ(count, 0);
  int after = -1;
  dml__eda_get_lyr_by_mode(eda, 0, 0, &after);
  EXPECT_EQ(after, lyr);
}

TEST(CplTool, ImportShowAndFailedRunLeavesTheJob) {
  tavtest::scratch_db db;
  temp_dir dir("cpl_tool");
  std::string good = dir.file("good.cpl", "R1 TRUE 1 2 1.03 2 90 top RES-10K *\nC1 * 2 1 * * 0 bot CAP C0603\n");
  // The first line is valid and would move R1 to 5 5; the error comes only on the second. The last
  // check thus proves that changes already made by a failing run are not saved.
  std::string bad = dir.file("bad.cpl", "R1 * 5 5 * * 0 top\nC1 * 1x 1 * * 0 bot\n");
  std::string base = "--db " + tavtest::shell_quote(db.path()) + " ";
  tavtest::tool_result r = tavtest::run_tav(base + "import cpl " + tavtest::shell_quote(good) + " --job j --step pcb");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "status 0\n");
  tavtest::tool_result show = tavtest::run_tav(base + "job show j --step pcb --eda");
  ASSERT_EQ(show.code, 0) << show.err;
  EXPECT_NE(show.out.find("R1 part RES-10K package tamix_default_package_0_30 at 1 2 rotation 90 toeprints 1 "
                          "attributes .no_pop"),
            std::string::npos)
      << show.out;
  EXPECT_NE(show.out.find("C1 part CAP package C0603 at 2 1 rotation 0 mirrored toeprints 0\n"), std::string::npos)
      << show.out;
  tavtest::tool_result fail =
      tavtest::run_tav(base + "import cpl " + tavtest::shell_quote(bad) + " --job j --step pcb --update");
  EXPECT_NE(fail.code, 0);
  EXPECT_NE(fail.err.find("Illegal x coord in cpl file, line num: 2"), std::string::npos) << fail.err;
  EXPECT_NE(fail.err.find("613003"), std::string::npos) << fail.err;
  // The whole listing is compared with the one taken before the failed update, so a change to
  // either component would show.
  EXPECT_EQ(tavtest::run_tav(base + "job show j --step pcb --eda").out, show.out);
}

} // namespace
