// CXF component files and ATF and BSL test files: units and scales, rows and
// cut names, size and tool codes, access texts, surfaces and exposure,
// middle points, adjacency blocks, bad input, and the checkers on the small
// board and a real board through the host program.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "assembly/tav_testfiles_int.h"
#include "builder.h"
#include "builder_eda.h"
#include "files.h"
#include "gen/gen.h"
#include "small_board.h"
#include "testfiles_check.h"
#include "tool.h"

namespace fs = std::filesystem;
using tavtest::inch;

namespace {

// The tests write CXF, ATF and BSL files from small jobs built in a scratch database and compare
// them with exact lines, then run a checker for each format over the text. The fixture's out holds
// the parameters of every write: SetUp points it at an empty folder, and a test sets the step, the
// units and the netlist choice before it calls a writer. These settings stay until they are
// changed, so later writes in the same test inherit them. The setting out_bsl_mid belongs to the
// whole process and is therefore cleared before and after each test.
struct TestFilesTest : ::testing::Test {
  tavtest::scratch_db db;
  tav_out_params_struc out{};
  fs::path dir;
  void SetUp() override {
    dir = tavtest::writer_out_dir(db, out);
    gen__cfg_set("out_bsl_mid", nullptr);
  }
  void TearDown() override { gen__cfg_set("out_bsl_mid", nullptr); }
  std::vector<std::string> lines(const std::string &name) { return tavtest::crlf_lines((dir / name).string()); }
  std::string text(const std::string &name) { return tavtest::read_file((dir / name).string()); }
  // A fresh job of a 2-layer board stack with a step and an active netlist of key.
  int step_with_netlist(const std::string &job, int key, int *netid) {
    int j = tavtest::make_job(job);
    // The stack also brings a layer named "drill", which the ATF test needs for its drilled
    // points.
    tavtest::add_board_stack(j, 2);
    int s = tavtest::make_step(j, "pcb");
    *netid = tavtest::make_netlist(s, key);
    // Points the writers at the new step. A test that calls this in a loop therefore writes the
    // latest job each time.
    out.stpid = s;
    return s;
  }
  // ATF files carry the name of their netlist type alone, BSL files the same name with ".ris"
  // behind it.
  static std::string netlist_name(int key) { return dml__net_type2name(key); }
};

// Returns the lines strictly between two marker lines, which must match whole. The end marker
// counts only once the start was seen. Without the start the result is empty; without the end it
// runs to the last line.
std::vector<std::string> between(const std::vector<std::string> &l, const std::string &from, const std::string &to) {
  std::vector<std::string> r;
  bool in = false;
  for (const auto &x : l) {
    if (x == to && in) break;
    if (in) r.push_back(x);
    if (x == from) in = true;
  }
  return r;
}

} // namespace

// ---- CXF --------------------------------------------------------------------------------

TEST_F(TestFilesTest, CxfScalesAndRows) {
  tavtest::small_board b = tavtest::make_small_board("cxf1");
  out.stpid = b.step;
  // The scale line gives the size of one unit in microns with one decimal. A tenth of a mil is
  // 2.54 and shows as 2.5; ten nanometres are 0.01 and show as 0.0. R1 lies at 0.3 by 0.4 inch:
  // 300 mils, 7620 microns or 7.62 mm in x.
  struct {
    int units;
    const char *scale_line;
    const char *r1_xy;
  } cases[] = {
      {TAV_OUT_UNITS_THOU, "Scale 25.4", "   300.00   400.00"},
      {0, "Scale 1.0", "  7620.00  10160.00"},
      {TAV_OUT_UNITS_MM, "Scale 1000.0", "     7.62    10.16"},
      {TAV_OUT_UNITS_MIL10, "Scale 2.5", "  3000.00  4000.00"},
      {TAV_OUT_UNITS_TNM, "Scale 0.0", "762000.00  1016000.00"},
  };
  for (const auto &c : cases) {
    out.units = (tav_units)c.units;
    ASSERT_EQ(cxf_write(&out), 0) << c.scale_line;
    auto l = lines("cxf1.cxf");
    // Nine lines of heading, one row for each of the two components and the closing .DATA_END.
    ASSERT_EQ(l.size(), 12u) << c.scale_line;
    EXPECT_EQ(l[2], "BoardName pcb");
    EXPECT_EQ(l[3], c.scale_line);
    // R1 on top first, then J1 (rotation 90 reversed: 270).
    EXPECT_EQ(l[9].substr(0, 34), "        R1               RES-10K  ") << l[9];
    // A coordinate that outgrows its column pushes the rest of the row to the right and keeps two
    // blanks before it, as 1016000.00 does.
    EXPECT_NE(l[9].find(std::string(c.r1_xy) + "    0    0                 ----"), std::string::npos) << l[9];
    EXPECT_EQ(l[10].substr(0, 34), "        J1               HDR-1X3  ") << l[10];
    EXPECT_NE(l[10].find("  270    0 "), std::string::npos) << l[10];
    EXPECT_EQ(l[11], ".DATA_END");
    auto faults = tavtest::cxf_check(text("cxf1.cxf"));
    EXPECT_TRUE(faults.empty()) << tavtest::check_faults_text(faults);
  }
}

TEST_F(TestFilesTest, CxfCornerRotationLongNamesAndPrefix) {
  tavtest::small_board b = tavtest::make_small_board("cxf2");
  out.stpid = b.step;
  out.units = TAV_OUT_UNITS_THOU;
  // The prefix goes before the job name and the suffix behind the extension, which gives
  // p_cxf2.cxf.x.
  std::strcpy(out.prefix, "p_");
  std::strcpy(out.suffix, ".x");
  std::string long_name(70, 'R');
  tavtest::add_component(b.eda, 0, "C0", b.pkg_r0805, 0, 0, 45.5, false, "CAP");
  tavtest::add_component(b.eda, 0, long_name, b.pkg_r0805, inch(1), inch(0.8), 0, false, std::string(80, 'P'));
  ASSERT_EQ(cxf_write(&out), 0);
  auto l = lines("p_cxf2.cxf.x");
  ASSERT_EQ(l.size(), 14u);
  // The rotation is reversed: 360 - 45.5 = 314.5, written as 314. The row follows R1, since the
  // new parts come after it on the same side and J1 on the bottom comes last.
  EXPECT_EQ(l[10], "        C0                   CAP     0.00     0.00  314    0                 ----");
  // Names past 63 characters are cut; a long one widens its column.
  EXPECT_EQ(l[11], std::string(63, 'R') + "  " + std::string(63, 'P') + "  1000.00   800.00    0    0                 ----");
}

// A step without EDA data is no error: the file holds the nine heading lines and .DATA_END. A
// folder that is missing is one, and the writer does not create it.
TEST_F(TestFilesTest, CxfWithoutEdaDataAndIntoAMissingFolder) {
  int j = tavtest::make_job("cxf3");
  tavtest::add_board_stack(j, 2);
  out.stpid = tavtest::make_step(j, "pcb");
  ASSERT_EQ(cxf_write(&out), 0);
  auto l = lines("cxf3.cxf");
  ASSERT_EQ(l.size(), 10u);
  EXPECT_EQ(l[9], ".DATA_END");
  std::strcpy(out.dir_path, (dir / "missing").c_str());
  EXPECT_NE(cxf_write(&out), 0);
  EXPECT_FALSE(fs::exists(dir / "missing"));
  EXPECT_EQ(cxf_write(nullptr), CXF_ERR_INTERNAL);
}

TEST_F(TestFilesTest, CxfSideWithoutAComponentLayerIsLeftOut) {
  // Only a top component layer: J1's bottom row is not written.
  int j = tavtest::make_job("cxf4");
  tavtest::add_row(j, "comp_+_top", DML_CTX_BOARD, DML_LYR_COMPONENTS);
  tavtest::add_board_stack(j, 2);
  int s = tavtest::make_step(j, "pcb");
  int eda = tavtest::eda_of(s);
  int pkg = tavtest::add_package(eda, "P", {{"1", 0, 0}});
  tavtest::add_component(eda, 0, "U1", pkg, 0, 0, 0, false, "TOP");
  // Side 1 is the bottom. The component exists in the EDA data, but no component layer was made
  // for that side, so nine heading lines, one row and the end make 11.
  tavtest::add_component(eda, 1, "U2", pkg, 0, 0, 0, false, "BOT");
  out.stpid = s;
  ASSERT_EQ(cxf_write(&out), 0);
  auto l = lines("cxf4.cxf");
  ASSERT_EQ(l.size(), 11u);
  EXPECT_NE(l[9].find("U1"), std::string::npos);
}

// ---- ATF --------------------------------------------------------------------------------

TEST_F(TestFilesTest, AtfUnitsAndDecimals) {
  // The unit line carries ten to the power of the decimals; -1 gives the same result as 3. With 0
  // decimals, 0.5 inch rounds to 1 and -0.25 to 0. In millimetres the point is 12.7 by -6.35,
  // times 1000.
  struct {
    int units, decimals;
    const char *unit_line, *point;
  } cases[] = {
      {TAV_UNITS_INCH, 3, "UNIT:INCH:1000", "X500Y-250ASO50V1"},
      {TAV_UNITS_INCH, -1, "UNIT:INCH:1000", "X500Y-250ASO50V1"},
      {TAV_UNITS_INCH, 0, "UNIT:INCH:1", "X1Y0ASO50V1"},
      {TAV_UNITS_INCH, 4, "UNIT:INCH:10000", "X5000Y-2500ASO50V1"},
      {TAV_UNITS_MM, 3, "UNIT:MM:1000", "X12700Y-6350ASO50V1"},
  };
  int n = 0;
  for (const auto &c : cases) {
    int netid = -1;
    // A new job for each case keeps the netlist at one point. The output has the same name each
    // time and is overwritten, so the job name in the heading shows that the file is the new one.
    step_with_netlist("atf_u" + std::to_string(++n), DML_NET_KEY_CUR, &netid);
    int net = tavtest::add_netlist_net(netid, "N1");
    tavtest::add_netlist_point(netid, net, tavtest::make_point(inch(0.5), -inch(0.25), DML_NET_TOP, 0, inch(0.02), inch(0.03)));
    out.net_types = 1;
    out.net_units = c.units;
    out.net_decimals = c.decimals;
    ASSERT_EQ(atf_write(&out), 0) << c.unit_line;
    auto l = lines(netlist_name(DML_NET_KEY_CUR));
    ASSERT_GE(l.size(), 9u);
    EXPECT_EQ(l[0], "#ATFH:pcb:");
    EXPECT_EQ(l[2], "/  Job : atf_u" + std::to_string(n) + "    Step : pcb   /");
    EXPECT_EQ(l[3], c.unit_line);
    EXPECT_EQ(l[4], "L2");
    // Counted from the end, because lines for sizes stand between the heading and the first net.
    EXPECT_EQ(l[l.size() - 3], "@1");
    EXPECT_EQ(l[l.size() - 2], c.point) << c.unit_line;
    EXPECT_EQ(l.back(), "@!");
  }
}

TEST_F(TestFilesTest, AtfSharedCodesAccessAndSkippedPoints) {
  int netid = -1;
  int s = step_with_netlist("atf_codes", DML_NET_KEY_CUR, &netid);
  int drill = tavtest::layer_of(s, "drill");
  out.net_types = 1;
  out.net_decimals = 3;
  int a = tavtest::add_netlist_net(netid, "A");
  // A net without points still takes its number: "@2" stands in the file with nothing under it,
  // and B becomes "@3".
  int empty = tavtest::add_netlist_net(netid, "EMPTY");
  int b = tavtest::add_netlist_net(netid, "B");
  (void)empty;
  // Makes a point on the drill layer, which is what sets it apart from a surface point with a
  // radius. All lie at y 0, so x alone decides which points share a hole.
  auto drilled = [&](int x, int side, int radius, int flags = 0) {
    net_point p = tavtest::make_point(x, 0, side, radius, 0, 0, flags);
    p.lyr_id = drill;
    return p;
  };
  // Surface points: two of one size share code 50; a round pad is 2r by 2r.
  tavtest::add_netlist_point(netid, a, tavtest::make_point(inch(0.1), 0, DML_NET_TOP, 0, inch(0.02), inch(0.03)));
  tavtest::add_netlist_point(netid, a, tavtest::make_point(inch(0.2), 0, DML_NET_BOTTOM, 0, inch(0.02), inch(0.03)));
  tavtest::add_netlist_point(netid, a, tavtest::make_point(inch(0.3), 0, DML_NET_TOP, inch(0.01)));
  // A round surface point through the board, a middle point and an inner one: nothing.
  tavtest::add_netlist_point(netid, a, tavtest::make_point(inch(0.4), 0, DML_NET_BOTH, inch(0.01)));
  tavtest::add_netlist_point(netid, a, tavtest::make_point(inch(0.45), 0, DML_NET_TOP, 0, 10160, 10160, DML_NET_F_MID));
  tavtest::add_netlist_point(netid, a, tavtest::make_point(inch(0.47), 0, DML_NET_INNER, 0, 10160, 10160));
  // Through holes: two of one diameter share tool 1; a top point on a hole is reached "APV1N2".
  tavtest::add_netlist_point(netid, b, drilled(inch(0.5), DML_NET_BOTH, inch(0.02)));
  tavtest::add_netlist_point(netid, b, drilled(inch(0.6), DML_NET_BOTH, inch(0.02)));
  tavtest::add_netlist_point(netid, b, drilled(inch(0.6), DML_NET_TOP, inch(0.02)));
  // Lies on the hole at 0.5 but has a radius of 0.03, so it gets tool 2 with a diameter of 60
  // mils, although the hole there uses tool 1 with 40.
  tavtest::add_netlist_point(netid, b, drilled(inch(0.5), DML_NET_BOTTOM, inch(0.03)));
  // A hole covered on the primary side (access 1) is reached from the top
  // only: it and its bottom point write nothing; nor does a drilled point
  // without a through hole at its place.
  tavtest::add_netlist_point(netid, b, drilled(inch(0.8), DML_NET_BOTH, inch(0.02), 1));
  tavtest::add_netlist_point(netid, b, drilled(inch(0.8), DML_NET_BOTTOM, inch(0.02)));
  net_point lone = drilled(inch(0.9), DML_NET_TOP, inch(0.02));
  tavtest::add_netlist_point(netid, b, lone);
  ASSERT_EQ(atf_write(&out), 0);
  auto l = lines(netlist_name(DML_NET_KEY_CUR));
  // The second line is taken from the file itself and so is not really compared. The rest is
  // exact: tools in mils of diameter, then size codes from 50 on, a "%", and the nets in order.
  std::vector<std::string> expected = {
      "#ATFH:pcb:", l[1], "/  Job : atf_codes    Step : pcb   /", "UNIT:INCH:1000", "L2",
      "T1:40", "T2:60", "O50:20:30", "O51:20:20", "%",
      "@1", "X100Y0ASO50V1", "X200Y0ASO50V2", "X300Y0ASO51V1",
      "@2",
      "@3", "X500Y0ADT1", "X600Y0ADT1", "X600Y0APV1N2T1", "X500Y0APV2N1T2",
      "@!"};
  EXPECT_EQ(l, expected);
  auto faults = tavtest::atf_check(text(netlist_name(DML_NET_KEY_CUR)));
  EXPECT_TRUE(faults.empty()) << tavtest::check_faults_text(faults);
}

TEST_F(TestFilesTest, AtfNetlistKeysAndFailures) {
  int netid = -1;
  int s = step_with_netlist("atf_keys", DML_NET_KEY_CUR, &netid);
  int cad = tavtest::make_netlist(s, 2);
  tavtest::add_netlist_net(netid, "N");
  tavtest::add_netlist_net(cad, "M");
  // Each bit of net_types asks for the netlist whose key is the number of the bit. None set means
  // no file and status 0; 5 is 1 + 4 and so asks for keys 0 and 2.
  out.net_types = 0;
  EXPECT_EQ(atf_write(&out), 0);
  EXPECT_TRUE(tavtest::dir_names(dir.string()).empty());
  out.net_types = 5;
  ASSERT_EQ(atf_write(&out), 0);
  auto names = std::vector<std::string>{netlist_name(0), netlist_name(2)};
  std::sort(names.begin(), names.end());
  EXPECT_EQ(tavtest::dir_names(dir.string()), names);
  // A key without a netlist: the database's status; the earlier file stays.
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Key 0 is written first, then key 1 fails because this step has no such netlist.
  out.net_types = 1 | 2;
  EXPECT_EQ(atf_write(&out), DML_ERR_NOT_FOUND);
  EXPECT_EQ(tavtest::dir_names(dir.string()), std::vector<std::string>{netlist_name(0)});
  // A surface point through the board without a round size: no file.
  fs::remove_all(dir);
  fs::create_directories(dir);
  // A through point is described by its hole's tool, or skipped if it is a round surface point.
  // This one has a width and height but no radius, so the writer gives up, and no half-written
  // file may stay behind.
  tavtest::add_netlist_point(netid, 0, tavtest::make_point(0, 0, DML_NET_BOTH, 0, 10160, 10160));
  out.net_types = 1;
  EXPECT_EQ(atf_write(&out), ATF_ERR_INTERNAL);
  EXPECT_TRUE(tavtest::dir_names(dir.string()).empty());
  EXPECT_EQ(atf_write(nullptr), ATF_ERR_INTERNAL);
  // A folder that does not exist: an error, and no file.
  std::strcpy(out.dir_path, (dir / "missing").c_str());
  EXPECT_NE(atf_write(&out), 0);
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

// ---- BSL --------------------------------------------------------------------------------

TEST_F(TestFilesTest, BslSurfacesExposureAndCoordinates) {
  int netid = -1;
  step_with_netlist("bsl_pts", DML_NET_KEY_CUR, &netid);
  out.net_types = 1;
  std::string long_name = "N23456789012345678901234567890";   // 30 characters
  int n = tavtest::add_netlist_net(netid, long_name);
  // A thou is 10160 units and halves round away from zero: 15240 is 1.5 and becomes 2, -15240
  // becomes -2, 5080 becomes 1 and 5079 becomes 0. The flags of a through point choose the surface
  // letter: none B, 1 L, 2 U, and with both set the point is left out.
  struct {
    net_point p;
    const char *line;   // null: not written
  } cases[] = {
      {tavtest::make_point(15240, -15240, DML_NET_BOTH, inch(0.01)), "    2      -2    B"},
      {tavtest::make_point(inch(1), inch(2), DML_NET_BOTH, inch(0.01), 0, 0, 1), " 1000    2000    L"},
      {tavtest::make_point(inch(1), inch(2), DML_NET_BOTH, inch(0.01), 0, 0, 2), " 1000    2000    U"},
      {tavtest::make_point(inch(1), inch(2), DML_NET_BOTH, inch(0.01), 0, 0, 3), nullptr},
      {tavtest::make_point(5080, 5079, DML_NET_BOTTOM, 0, 10160, 10160), "    1       0    L"},
      {tavtest::make_point(0, 0, DML_NET_TOP, 0, 10160, 10160), "    0       0    U"},
  };
  for (const auto &c : cases) tavtest::add_netlist_point(netid, n, c.p);
  ASSERT_EQ(bsl_write(&out), 0);
  std::string file = netlist_name(DML_NET_KEY_CUR) + ".ris";
  auto l = lines(file);
  std::vector<std::string> expected = {"!NAME " + netlist_name(DML_NET_KEY_CUR), "!DISTANCE THOU",
                                       "!COMMENT produced by HALVERN v3.0", "!CONNECTIONS",
                                       "     NET                       X       Y    SURFACE"};
  // Builds the row from five blanks, the name cut to 21 characters, one blank and the coordinates
  // of the case.
  for (const auto &c : cases)
    if (c.line) expected.push_back("     " + long_name.substr(0, 21) + " " + c.line);
  expected.push_back("!END CONNECTIONS");
  expected.push_back("!END FILE");   // no adjacent pairs: no adjacency block
  EXPECT_EQ(l, expected);
  auto faults = tavtest::bsl_check(text(file));
  EXPECT_TRUE(faults.empty()) << tavtest::check_faults_text(faults);

  // Millimetres: three decimals of v / 400,000, rounded half away from zero.
  out.net_units = TAV_UNITS_MM;
  ASSERT_EQ(bsl_write(&out), 0);
  l = lines(file);
  EXPECT_EQ(l[1], "!DISTANCE MM");
  EXPECT_EQ(l[5], "     " + long_name.substr(0, 21) + " 0.038  -0.038    B");
  EXPECT_EQ(l[6], "     " + long_name.substr(0, 21) + " 25.400  50.800    L");
  EXPECT_EQ(l[8], "     " + long_name.substr(0, 21) + " 0.013   0.013    L");
}

TEST_F(TestFilesTest, BslThroughHolesOnTheirAnnularRing) {
  tavtest::small_board b = tavtest::make_small_board("bsl_ar");
  out.stpid = b.step;
  out.net_types = 1;
  // Reads the rows of the connections block from the file last written, so it must be called after
  // each write and before the next.
  auto points = [&]() {
    return between(lines(netlist_name(0) + ".ris"), "     NET                       X       Y    SURFACE",
                   "!END CONNECTIONS");
  };
  // The limit is still 0 here, which leaves the points at the centres of their holes. The last
  // check of this test finds the same rows with a limit that no hole reaches.
  ASSERT_EQ(bsl_write(&out), 0);
  auto centred = points();
  // J1's holes (0.035 inch) lie above the limit, the vias' (0.015) below it.
  out.net_ar_drill_limit = inch(0.02);
  ASSERT_EQ(bsl_write(&out), 0);
  auto ring = points();
  ASSERT_EQ(ring.size(), centred.size());
  int moved = 0;
  // A comparison adds 1 for each row that changed. The rows can be paired by index because their
  // number was found equal just above. Only the three holes of J1 should move.
  for (size_t i = 0; i < ring.size(); i++) moved += ring[i] != centred[i];
  EXPECT_EQ(moved, 3);
  out.net_ar_drill_limit = inch(1);
  ASSERT_EQ(bsl_write(&out), 0);
  EXPECT_EQ(points(), centred);
}

TEST_F(TestFilesTest, BslNamesAreWrittenAsGiven) {
  int netid = -1;
  step_with_netlist("bsl_names", DML_NET_KEY_CUR, &netid);
  out.net_types = 1;
  // The accented name is five bytes for three characters. The column is filled up to 21 bytes, not
  // characters, so it gets 16 blanks.
  const std::string names[] = {"A B", "Q\"1|2\"", "\xc3\xa9t\xc3\xa9", std::string(300, 'N')};
  for (const auto &name : names) {
    int n = tavtest::add_netlist_net(netid, name);
    tavtest::add_netlist_point(netid, n, tavtest::make_point(0, 0, DML_NET_TOP, 0, 10160, 10160));
  }
  ASSERT_EQ(bsl_write(&out), 0);
  auto pts = between(lines(netlist_name(0) + ".ris"), "     NET                       X       Y    SURFACE",
                     "!END CONNECTIONS");
  ASSERT_EQ(pts.size(), 4u);
  for (size_t i = 0; i < 4; i++) {
    std::string shown = names[i].substr(0, 21);
    // Only pads short names; substr has already cut the long one to 21.
    shown.resize(std::max<size_t>(shown.size(), 21), ' ');
    EXPECT_EQ(pts[i], "     " + shown + "     0       0    U");
  }
}

TEST_F(TestFilesTest, BslMiddlePoints) {
  int netid = -1;
  step_with_netlist("bsl_mid", DML_NET_KEY_CUR, &netid);
  out.net_types = 1;
  int n = tavtest::add_netlist_net(netid, "M");
  // Three middle points: a through point, a surface point on top, and a via with flag 1, which is
  // open on the lower side only. They give BM, UM and LM, the M marking a middle point.
  tavtest::add_netlist_point(netid, n, tavtest::make_point(0, 0, DML_NET_BOTH, inch(0.01), 0, 0, DML_NET_F_MID));
  tavtest::add_netlist_point(netid, n, tavtest::make_point(0, 0, DML_NET_TOP, 0, 10160, 10160, DML_NET_F_MID | 0));
  tavtest::add_netlist_point(netid, n,
                             tavtest::make_point(0, 0, DML_NET_BOTH, inch(0.01), 0, 0, DML_NET_F_MID | DML_NET_F_VIA | 1));
  // A missing setting counts as yes; "0" and "no" leave middle points out. Option 4 turns the
  // through point that is not a via into an ordinary one: it loses its M and is written even with
  // the setting off, while the other two are treated as before.
  struct {
    const char *cfg;   // out_bsl_mid, null: missing
    int options;
    std::vector<std::string> surfaces;
  } cases[] = {
      {nullptr, 0, {"BM", "UM", "LM"}},
      {"0", 0, {}},
      {"no", 0, {}},
      {"yes", 0, {"BM", "UM", "LM"}},
      {nullptr, 4, {"B", "UM", "LM"}},
      {"0", 4, {"B"}},
  };
  for (const auto &c : cases) {
    gen__cfg_set("out_bsl_mid", c.cfg);
    out.net_options = c.options;
    ASSERT_EQ(bsl_write(&out), 0);
    auto pts = between(lines(netlist_name(0) + ".ris"), "     NET                       X       Y    SURFACE",
                       "!END CONNECTIONS");
    std::vector<std::string> got;
    // The surface letters are the last word of a row, so everything behind the last blank is
    // taken.
    for (const auto &p : pts) got.push_back(p.substr(p.rfind(' ') + 1));
    EXPECT_EQ(got, c.surfaces) << (c.cfg ? c.cfg : "missing") << " options " << c.options;
  }
}

TEST_F(TestFilesTest, BslAdjacencyOfTheSmallBoard) {
  std::string sig = "SIGNAL_NAME_OF_THIRTY_CHARS_XY";   // 30 characters
  tavtest::small_board b = tavtest::make_small_board("bsl_adj", sig);
  out.stpid = b.step;
  out.net_types = 1;
  // 5.5 mils on the outer layers: every net's copper lies within 0.3 inch of another's.
  tavtest::set_attr(b.top, ".et_adjacency", "5.5");
  tavtest::set_attr(b.bottom, ".et_adjacency", "300");
  ASSERT_EQ(bsl_write(&out), 0);
  std::string file = netlist_name(0) + ".ris";
  auto l = lines(file);
  auto comments = std::vector<std::string>();
  for (const auto &x : l)
    if (x.find(" adjacency distance: ") != std::string::npos) comments.push_back(x);
  EXPECT_EQ(comments, (std::vector<std::string>{"!COMMENT layer name: top adjacency distance: 5 mils",
                                                "!COMMENT layer name: bottom adjacency distance: 300 mils"}));
  auto pairs = between(l, "     NET                   NET", "!END ADJACENCY");
  EXPECT_FALSE(pairs.empty());
  for (const auto &p : pairs)
    if (p.find(sig.substr(0, 21)) == 5) {
      // In the first column the name is cut to 21 characters. The blank as the 22nd proves the
      // cut, since the full name would go on with a letter there.
      EXPECT_EQ(p.substr(5, 22), sig.substr(0, 21) + " ");
    }
  std::vector<std::string> nets;
  int count = 0;
  ASSERT_EQ(dml__net_count_nets(b.netlist, &count), 0);
  for (int i = 0; i < count; i++) {
    // The name is a pointer lent by the netlist; push_back copies it into a string of the test.
    // The list is in netlist order, which the search for sig_index below relies on.
    const char *name = nullptr;
    ASSERT_EQ(dml__net_get_name(b.netlist, i, &name), 0);
    nets.push_back(name);
  }
  auto faults = tavtest::bsl_check(text(file), nets);
  EXPECT_TRUE(faults.empty()) << tavtest::check_faults_text(faults);
  // The full name stands in the second column of the pairs where SIG is the higher net.
  bool full = false;
  for (const auto &p : pairs) full = full || (p.size() >= sig.size() && p.substr(p.size() - sig.size()) == sig);
  int sig_index = (int)(std::find(nets.begin(), nets.end(), sig) - nets.begin());
  // As net 0 the signal can never be the higher net of a pair, so its full name need not turn up
  // in the second column.
  if (sig_index > 0) {
    EXPECT_TRUE(full);
  }
}

TEST_F(TestFilesTest, BslFailuresKeepEarlierFiles) {
  int netid = -1;
  int s = step_with_netlist("bsl_fail", DML_NET_KEY_CUR, &netid);
  tavtest::add_netlist_net(netid, "A");
  out.net_types = 1 | 4;   // the CAD netlist does not exist
  EXPECT_EQ(bsl_write(&out), DML_ERR_NOT_FOUND);
  // Key 0 was finished before key 2 failed, so its file stays although the call as a whole returns
  // an error.
  EXPECT_EQ(tavtest::dir_names(dir.string()), std::vector<std::string>{netlist_name(0) + ".ris"});
  // A point of an inner side: the internal status and no file of that netlist.
  fs::remove_all(dir);
  fs::create_directories(dir);
  // ATF passes over a point of an inner side without a word, but BSL has no surface letter for it
  // and stops with its internal status.
  tavtest::add_netlist_point(netid, 0, tavtest::make_point(0, 0, DML_NET_INNER, 0, 10160, 10160));
  out.net_types = 1;
  EXPECT_EQ(bsl_write(&out), BSL_ERR_INTERNAL);
  EXPECT_TRUE(tavtest::dir_names(dir.string()).empty());
  (void)s;
  EXPECT_EQ(bsl_write(nullptr), BSL_ERR_INTERNAL);
  // A folder that does not exist: an error naming it, and no file.
  std::strcpy(out.dir_path, (dir / "missing").c_str());
  // Clears the extended error text, so that the name of the folder found below must come from this
  // call.
  gen__err_ext_clear();
  EXPECT_NE(bsl_write(&out), 0);
  EXPECT_NE(std::string(gen__err_ext_get(0)).find("missing"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

// ---- the checkers on the small board and, through the host program, a real board ------

TEST_F(TestFilesTest, SmallBoardFilesPassTheCheckers) {
  tavtest::small_board b = tavtest::make_small_board("chk");
  // The distance of 200 mils on both outer layers gives the BSL writer an adjacency to look for,
  // which other tests without this attribute do not have.
  tavtest::set_attr(b.top, ".et_adjacency", "200");
  tavtest::set_attr(b.bottom, ".et_adjacency", "200");
  out.stpid = b.step;
  out.net_types = 1;
  out.net_decimals = 3;
  out.units = TAV_OUT_UNITS_THOU;
  ASSERT_EQ(cxf_write(&out), 0);
  ASSERT_EQ(atf_write(&out), 0);
  ASSERT_EQ(bsl_write(&out), 0);
  // The table calls each checker with the text alone. bsl_check can also take a list of nets, so
  // its type does not fit the pointer, and the lambda supplies the one-argument form.
  struct {
    std::string file;
    std::vector<std::string> (*check)(const std::string &);
  } cases[] = {
      {"chk.cxf", tavtest::cxf_check},
      {netlist_name(0), tavtest::atf_check},
      {netlist_name(0) + ".ris", [](const std::string &t) { return tavtest::bsl_check(t); }},
  };
  for (const auto &c : cases) {
    auto faults = c.check(text(c.file));
    EXPECT_TRUE(faults.empty()) << c.file << ":\n" << tavtest::check_faults_text(faults);
  }
  // The ATF file holds the five holes (J1 and the vias) as drilled points.
  auto l = lines(netlist_name(0));
  EXPECT_EQ(std::count_if(l.begin(), l.end(), [](const std::string &x) { return x.find("ADT") != std::string::npos; }), 5);
  // The checkers find faults: a header line lost, a block out of order.
  EXPECT_FALSE(tavtest::cxf_check(text("chk.cxf").substr(20)).empty());
  std::string ris = text(netlist_name(0) + ".ris");
  // The last 11 characters are "!END FILE" with its carriage return and line feed, so only the
  // closing line is lost.
  EXPECT_FALSE(tavtest::bsl_check(ris.substr(0, ris.size() - 11)).empty());
  std::string atf = text(netlist_name(0));
  // Stops before the first tool line, which leaves a heading without tools, sizes, nets or end
  // mark.
  EXPECT_FALSE(tavtest::atf_check(atf.substr(0, atf.find("T1:"))).empty());
}

TEST_F(TestFilesTest, HostProgramOnARealBoard) {
  TAVTEST_NEED_SHARED_DATA();
  auto r = tavtest::import_shared_ipc2581(db.path(), "ipc2581/testcase3-revc-full.xml.zst", "tc3");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  std::string tav = "--db " + db.path() + " --quiet ";
  std::string step = " --job tc3 --step test-3_r2.-17_4 --dir " + dir.string();
  // Options before the word write are settings for the program as a whole; the step, the job and
  // the folder are added behind it for each command.
  struct {
    const char *command;
    std::vector<std::string> (*check)(const std::string &);
  } cases[] = {
      {"write cxf --units THOU", tavtest::cxf_check},
      {"--set out_bsl_mid=0 write bsl --opt net_types=1", [](const std::string &t) { return tavtest::bsl_check(t); }},
  };
  for (const auto &c : cases) {
    // An empty folder for each command, so that the single name found below is surely the file
    // just written.
    fs::remove_all(dir);
    fs::create_directories(dir);
    r = tavtest::run_tav(tav + c.command + step);
    ASSERT_EQ(r.code, 0) << c.command << ": " << r.out << r.err;
    auto names = tavtest::dir_names(dir.string());
    ASSERT_EQ(names.size(), 1u) << c.command;
    std::string t = text(names[0]);
    auto faults = c.check(t);
    EXPECT_TRUE(faults.empty()) << c.command << ":\n" << tavtest::check_faults_text(faults);
    // More than 40 lines show that the board's own rows were written, since a heading alone would
    // also keep its form.
    EXPECT_GT(std::count(t.begin(), t.end(), '\n'), 40) << c.command;
  }
  // Its through pins without holes are test points of both sides without a
  // round size, which ATF cannot name: the failure, and no file.
  fs::remove_all(dir);
  fs::create_directories(dir);
  r = tavtest::run_tav(tav + "write atf --opt net_types=1" + step, true);
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.out.find("602001"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("a through pin without a hole"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("INTERNAL"), std::string::npos) << r.out;   // a fault of the job, told as such
  EXPECT_TRUE(tavtest::dir_names(dir.string()).empty());
}
