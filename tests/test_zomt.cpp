// Zomt writer: units and accuracy, the origin shift, the layer table, quoting,
// stops and failures, every section (BOARD_DATA to LAYERS, with pad stacks,
// rotated copies, packages and layer artwork), the geometry primitives, and
// the checker on every file written (the small board at each accuracy, a
// step without EDA data, a real board).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assembly/tav_zomt.h"
#include "assembly/tav_zomt_int.h"
#include "builder.h"
#include "builder_eda.h"
#include "builder_feat.h"
#include "data.h"
#include "dml/dml_fsym.h"
#include "files.h"
#include "gen/gen.h"
#include "mat/mat.h"
#include "small_board.h"
#include "tool.h"
#include "tav_out.h"
#include "zomt_check.h"

namespace fs = std::filesystem;
using tavtest::inch;
using tavtest::read_file;

namespace {

// Splits at line feeds and keeps empty lines, which the tests count on when they index into the
// header. A line feed at the very end adds no empty last line, and a last line without one is
// still returned: "a\r\n\r\nb" gives "a", "" and "b".
std::vector<std::string> text_lines(const std::string &text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    std::string l = text.substr(at, nl - at);
    if (!l.empty() && l.back() == '\r') l.pop_back();   // the files have CR LF line ends
    out.push_back(l);
    at = nl + 1;
  }
  return out;
}

// The records of a section (the lines between ":NAME" and ":EOD").
std::vector<std::string> section(const std::vector<std::string> &lines, const std::string &name) {
  // A missing section and an empty one both give an empty vector; section_names tells them apart.
  // Entries are lines, not records, so a record that runs over several lines gives several
  // entries, and empty lines are kept.
  std::vector<std::string> out;
  bool in = false;
  for (const auto &l : lines) {
    if (l == ":" + name) {
      in = true;
      continue;
    }
    if (in && l == ":EOD") break;
    if (in) out.push_back(l);
  }
  return out;
}

// Takes the lines that begin with a colon and hold no blank, which drops the REV and UNITS lines
// of the header. The three header switches have no blank either, so they are named one by one.
std::vector<std::string> section_names(const std::vector<std::string> &lines) {
  std::vector<std::string> out;
  for (const auto &l : lines)
    if (l.size() > 1 && l[0] == ':' && l != ":EOD" && l != ":EOF" && l.find(' ') == std::string::npos &&
        l != ":NOTRACE" && l != ":NOAUTOCOG" && l != ":NO_PAD_STACK_GROUP")
      out.push_back(l.substr(1));
  return out;
}

// Gives each test its own database and output folder. The default is 1/10 mil units, which is
// accuracy 1; a test that needs accuracy 0 or 2 sets out.units before it calls write().
struct ZomtTest : ::testing::Test {
  tavtest::scratch_db db;
  fs::path outdir;
  tav_out_params_struc out{};
  std::string log_path;

  void SetUp() override {
    outdir = tavtest::writer_out_dir(db, out);
    out.units = TAV_OUT_UNITS_MIL10;
    log_path = db.path() + "/log.txt";
    // The writer keeps its accuracy from one call to the next when a call gives no usable unit.
    // Without this reset and the unsetenv below, a result could depend on the tests that ran
    // before.
    zomt::zomt_reset_kept_params_for_tests();
    unsetenv("ZOMT_NONE_EQ_0");
  }
  void TearDown() override {
    gen__cfg_set("get_def_units", nullptr);
    unsetenv("ZOMT_NONE_EQ_0");
  }
  // Writes the step with the log in log_path; every file written must pass the checker.
  int write(int step) {
    out.stpid = step;
    // Empties the log first, so that log() holds the messages of the latest write alone. Tests
    // that count messages, or check that one is absent, rely on this.
    std::ofstream(log_path, std::ios::trunc).close();
    gen__log_set_file(log_path.c_str());
    int status = tav__zomt_write(&out);
    gen__log_set_file(nullptr);
    // After a failure no file is checked; the status goes back to the test, which looks at the
    // folder itself. After a success each file in outdir is checked, including one left by an
    // earlier write of the same test.
    if (status == 0)
      for (const auto &f : tavtest::dir_names(outdir.string())) {
        auto faults = tavtest::zomt_check_file((outdir / f).string());
        EXPECT_TRUE(faults.empty()) << f << "\n" << tavtest::zomt_faults_text(faults);
      }
    return status;
  }
  std::string log() { return read_file(log_path); }
  // The file name is made of job and step, so a test can write several steps into one folder and
  // read each back. The names given here must be those the board was built with.
  std::vector<std::string> lines(const std::string &job, const std::string &step) {
    return text_lines(read_file((outdir / (job + "-" + step + "_zomt.asc")).string()));
  }
};

} // namespace

// ---- driver, header, frame ------------------------------------------------------------------------

TEST_F(ZomtTest, SmallBoardHasEverySectionInOrder) {
  tavtest::small_board b = tavtest::make_small_board("small");
  ASSERT_EQ(write(b.step), 0);
  auto l = lines("small", "pcb");
  ASSERT_GT(l.size(), 10u);
  // rfind with position 0 finds the text only at the very start of the line, so this is a test for
  // a prefix; the same idiom is used throughout the file.
  EXPECT_EQ(l[0].rfind("; ", 0), 0u);
  EXPECT_NE(l[0].find(" on Tamix "), std::string::npos);
  EXPECT_NE(l[0].find(" ZOMT pcb output "), std::string::npos);
  EXPECT_EQ(l[2], ":KESTRAVIN ZOMT REV 11.0;");
  EXPECT_EQ(l[4], ":UNITS = 1/100000 INCH;");
  // Compares names and order together: a section that is missing, added or moved makes this fail.
  EXPECT_EQ(section_names(l), (std::vector<std::string>{"BOARD_DATA", "PARTS", "NETS", "PAD_SYMBOLS", "LAYER_NAMES",
                                                        "LAYER_SETS", "PAD_STACKS", "PADS", "FONTS", "SHAPES",
                                                        "PACKAGES", "TEST_POINTS", "LAYERS"}));
  EXPECT_EQ(l.back(), ":EOF");
  // R1 at (0.3, 0.4) inch: 30000, 40000 in 1/100000 inch; J1 on the bottom, mirrored, at 90 degrees.
  auto parts = section(l, "PARTS");
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0], "1,\"R1\",\"RES-10K\",\"R0805\",30000,40000,0,T;");
  // The 90 degrees of J1 are written as 2700, which is 270 degrees in tenths of a degree, because
  // the part is mirrored. The mirrored package also gets a name of its own, with _*M added.
  EXPECT_EQ(parts[1], "2,\"J1\",\"HDR-1X3\",\"CON3_*M\",70000,40000,2700,B;");
  auto nets = section(l, "NETS");
  ASSERT_EQ(nets.size(), 3u);
  // Each pair is a PARTS record and a pin, both counted from 1: VCC joins pin 1 of R1 with pin 1
  // of J1. The letter before the list is the net class, P for VCC and GND and S for SIG.
  EXPECT_EQ(nets[0], "1,\"VCC\",P, ((1,1),(2,1));");
  EXPECT_EQ(nets[1], "2,\"GND\",P, ((2,3));");
  EXPECT_EQ(nets[2], "3,\"SIG\",S, ((1,2),(2,2));");
}

TEST_F(ZomtTest, UnitsChoiceGivesAccuracyAndTheFileUnitStays) {
  tavtest::small_board b = tavtest::make_small_board("units");
  // The order of the cases matters, because a call without a usable unit keeps the accuracy of the
  // call before. "MM" gives 1 after "mil10" but 2 after the inch case. The mil names set 0, 1 or 2
  // themselves, and "Mil100" shows that letter case is ignored.
  struct {
    int units;
    const char *key;   // "get_def_units", nullptr unset
    int accuracy;
  } cases[] = {
      {TAV_OUT_UNITS_MIL10, nullptr, 1}, {TAV_OUT_UNITS_THOU, nullptr, 0}, {TAV_OUT_UNITS_MM100, nullptr, 2},
      {TAV_OUT_UNITS_INCH, nullptr, 2},  {TAV_OUT_UNITS_THOU, nullptr, 0}, {0, "mil10", 1},
      {0, "MM", 1},                      {TAV_OUT_UNITS_INCH, nullptr, 2}, {0, "MM", 2},
      {0, nullptr, 2},                   {0, "mil", 0},                    {0, "Mil100", 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.units) + " " + (c.key ? c.key : "-"));
    gen__cfg_set("get_def_units", c.key);
    out.units = (tav_units)c.units;
    ASSERT_EQ(write(b.step), 0);
    EXPECT_EQ(zomt::params_state.accuracy, c.accuracy);
    // Accuracy changes what is written, not the unit of the numbers, so this header line is the
    // same in each case.
    EXPECT_EQ(lines("units", "pcb")[4], ":UNITS = 1/100000 INCH;");
  }
}

TEST_F(ZomtTest, NegativeLimitsShiftEveryCoordinate) {
  struct {
    int x0, y0;             // lower-left corner of the one square pad's box
    const char *work_space;
  } cases[] = {
      {-5000, 200, "2,WORK_SPACE (0,98,0,98);"},   // shifted by (-5000, 200): 0 .. 10000 db units
      {0, 0, "2,WORK_SPACE (0,98,0,98);"},
      {101600, 203200, "2,WORK_SPACE (1000,1098,2000,2098);"},
  };
  // One inch is 10160000 database units, so a file unit is 101.6 of them. The pad's side of 10000
  // gives 98.4, cut to 98. The third box starts at 101600 and 203200, which are 1000 and 2000
  // units, and is not moved because neither limit is negative.
  int job = tavtest::make_job("shift");
  tavtest::add_row(job, "top", DML_CTX_BOARD, DML_LYR_SIGNAL);
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.work_space);
    int step = tavtest::make_step(job, "s" + std::to_string(n++));
    int top = tavtest::make_layer(step, "top");
    // The centre lies half a side from the corner, so the box begins exactly at x0, y0. In the
    // first case only x is negative, yet y is moved by 200 as well and both ranges start at 0.
    tavtest::add_pad(top, c.x0 + 5000, c.y0 + 5000, 10000, DML_F_SYM_SQUARE);
    ASSERT_EQ(write(step), 0);
    // n was already raised when the step was named, hence n - 1 for the step just written.
    auto board = section(lines("shift", "s" + std::to_string(n - 1)), "BOARD_DATA");
    ASSERT_EQ(board.size(), 2u);
    EXPECT_EQ(board[1], c.work_space);
  }
}

TEST_F(ZomtTest, StepWithoutEdaDataOrFeatures) {
  int job = tavtest::make_job("bare");
  tavtest::add_row(job, "top", DML_CTX_BOARD, DML_LYR_SIGNAL);
  tavtest::add_row(job, "notes", DML_CTX_MISC, DML_LYR_SIGNAL);
  int step = tavtest::make_step(job, "empty");
  tavtest::make_layer(step, "top");
  tavtest::make_layer(step, "notes");
  ASSERT_EQ(write(step), 0);
  auto l = lines("bare", "empty");
  // FONTS, SHAPES and LAYERS are written even when they have nothing to hold, while the sections
  // that depend on parts, nets or padstacks are left out.
  EXPECT_EQ(section_names(l), (std::vector<std::string>{"BOARD_DATA", "LAYER_NAMES", "FONTS", "SHAPES", "LAYERS"}));
  EXPECT_EQ(section(l, "BOARD_DATA").back(), "2,WORK_SPACE (0,0,0,0);");
  // The misc layer of type signal is a document layer; the one copper layer
  // is the top (no bottom: its partner is none).
  EXPECT_EQ(section(l, "LAYER_NAMES"),
            (std::vector<std::string>{"1,\"top\",TOP,0,ELECTRICAL;", "2,\"notes\",BOTTOM,0,DOCUMENTATION;"}));
}

TEST_F(ZomtTest, StopGives644004AndNoFile) {
  tavtest::small_board b = tavtest::make_small_board("stop");
  for (int n : {1, 3, 8, 12, 20}) {
    // Asks for a stop at the n-th progress step, so that the values from 1 to 20 interrupt the
    // writer at different stages. The request is taken back right after the write, or it would
    // also stop the next one.
    gen__com_progress_stop_at(n);
    int status = write(b.step);
    gen__com_progress_stop_at(0);
    EXPECT_EQ(status, 644004) << "stop at step " << n;
    EXPECT_TRUE(tavtest::dir_names(outdir.string()).empty()) << n;
    // A depth of 0 shows that each progress level opened before the stop was closed again on the
    // way out.
    EXPECT_EQ(gen__com_progress_depth(), 0);
  }
  // The same step is then written to the end, which shows that the stopped runs left nothing
  // behind that blocks a later one.
  EXPECT_EQ(write(b.step), 0);
  EXPECT_EQ(tav__zomt_write(nullptr), 644001);
}

TEST_F(ZomtTest, UnwritableFolderFailsWithoutAFile) {
  tavtest::small_board b = tavtest::make_small_board("nodir");
  // Points the writer at a folder that does not exist. It must fail without creating the folder,
  // and nothing may land in the parent folder instead.
  std::snprintf(out.dir_path, sizeof out.dir_path, "%s", (outdir / "missing").c_str());
  EXPECT_NE(write(b.step), 0);
  EXPECT_FALSE(fs::exists(outdir / "missing"));
  EXPECT_TRUE(tavtest::dir_names(outdir.string()).empty());
}

TEST_F(ZomtTest, ComponentSideOutsideZeroAndOneIsInvalidEda) {
  tavtest::small_board b = tavtest::make_small_board("side");
  dml_eda_comp_struc *c = nullptr;
  ASSERT_EQ(dml__eda_get_comp(b.eda, 0, b.r1, &c), 0);
  // Changes the loaded component directly, since the value is one the writer must refuse: a side
  // is 0 or 1. The result is 644003, the status for invalid EDA data, and not the 644001 given for
  // bad parameters.
  c->side = 2;
  EXPECT_EQ(write(b.step), 644003);
  EXPECT_TRUE(tavtest::dir_names(outdir.string()).empty());
}

// ---- helpers ----------------------------------------------------------------------------------------

TEST(ZomtHelpers, QuoteSeparatorAndNetClass) {
  // A null name stays null and an empty one stays empty without quotes; other texts come back
  // between double quotes.
  EXPECT_EQ(zomt::zomt_quote(nullptr), nullptr);
  EXPECT_STREQ(zomt::zomt_quote(""), "");
  const char *first = zomt::zomt_quote("a b");
  // Four more calls are the most that the first result has to survive, so a caller can use up to
  // five quoted names in one output statement.
  for (const char *t : {"1", "2", "3", "4"}) zomt::zomt_quote(t);
  EXPECT_STREQ(first, "\"a b\"") << "valid until five more texts are quoted";
  // This function does not shorten a long text. The limit of 1400 characters seen in the PARTS
  // test applies to package names.
  std::string long_name(1500, 'x');
  EXPECT_EQ(std::string(zomt::zomt_quote(long_name.c_str())), "\"" + long_name + "\"");

  // With a known count n the text follows item i: a comma, a line break after each per_line items,
  // or the closing of the record after the last. With i = 3 and 4 per line the fourth item ends
  // its line. With n = 0 the count is unknown and the text goes before the item, so item 0 gets
  // nothing and item 6 of 6 per line begins a new line.
  struct {
    int i, n, per_line;
    const char *sep;
  } seps[] = {{0, 3, 3, ","}, {2, 3, 3, ");\n"}, {3, 8, 4, ",\n    "}, {0, 0, 6, ""}, {6, 0, 6, ",\n    "},
              {5, 0, 6, ","}, {0, 1, 4, ");\n"}};
  for (const auto &s : seps)
    EXPECT_STREQ(zomt::zomt_list_separator(s.i, s.n, s.per_line, nullptr, nullptr), s.sep) << s.i << "/" << s.n;

  // VCC and GND mark a supply net inside a longer name and in small letters too. A V next to a
  // digit is not enough, as V1 and SIG_V2 stay signals, while 3v3 and +5V count as supplies.
  struct {
    const char *name;
    char letter;
  } nets[] = {{"+5V", 'P'}, {"AVCC_1", 'P'}, {"SIG_V2", 'S'}, {"V1", 'S'}, {"gnd_a", 'P'}, {"3v3", 'P'}, {"DATA", 'S'}};
  for (const auto &n : nets) EXPECT_EQ(zomt::zomt_net_class(n.name), n.letter) << n.name;
}

// ---- BOARD_DATA -------------------------------------------------------------------------------------

TEST_F(ZomtTest, BoardDataRecordsAndTheirNumbers) {
  tavtest::small_board b = tavtest::make_small_board("board");
  ASSERT_EQ(write(b.step), 0);
  auto with_profile = section(lines("board", "pcb"), "BOARD_DATA");
  ASSERT_GE(with_profile.size(), 4u);
  // The part number field after the job name is empty, hence the two commas. Only the beginning is
  // compared because dates follow.
  EXPECT_EQ(with_profile[0].rfind("1,JOB (\"board\",,", 0), 0u);
  EXPECT_EQ(with_profile[1], "");
  EXPECT_EQ(with_profile[2].rfind("2,CONTOUR ((", 0), 0u);
  EXPECT_NE(read_file((outdir / "board-pcb_zomt.asc").string()).find("3,WORK_SPACE ("), std::string::npos)
      << "no fiducials: WORK_SPACE follows CONTOUR";

  // A step without profile, with a fiducial pad and a thickness of 0.062 inch.
  tavtest::set_attr(b.job, ".board_thickness", "0.062");
  // The second step leaves out the outline and adds a fiducial and a thickness. Records are
  // numbered as they are written, so FIDUCIALS takes number 2 here, where CONTOUR had it before,
  // and no number is skipped.
  int step = tavtest::make_step(b.job, "bare");
  int top = tavtest::make_layer(step, "top");
  int fid = tavtest::add_pad(top, inch(0.5), inch(0.25), inch(0.04));
  tavtest::set_feature_attr(top, fid, ".pad_usage", 2);   // global fiducial
  ASSERT_EQ(write(step), 0);
  auto bare = section(lines("board", "bare"), "BOARD_DATA");
  ASSERT_EQ(bare.size(), 4u);
  // The pad at 0.5 and 0.25 inch gives 50000 and 25000 in file units. The thickness below is in
  // mils instead: 0.062 inch is written as 62.
  EXPECT_EQ(bare[1], "2,FIDUCIALS ((50000,25000));");
  EXPECT_EQ(bare[2].rfind("3,WORK_SPACE (", 0), 0u);
  EXPECT_EQ(bare[3], "4,THICKNESS, 62;");
}

// ---- PARTS ---------------------------------------------------------------------------------------------

TEST_F(ZomtTest, PackageNamesOfMirrorsAndVariants) {
  int job = tavtest::make_job("pkgs");
  tavtest::add_board_stack(job, 2);
  int step = tavtest::make_step(job, "pcb");
  int top = tavtest::layer_of(step, "top");
  int eda = tavtest::eda_of(step);
  // Five components share one package with a single pin. A has no pad and M is mirrored, B and D
  // have the same round pad and C a square one. This gives the writer each reason to tell packages
  // apart, and with B and D also one case where it must not.
  int x = tavtest::add_package(eda, "X", {{"1", 0, 0}});
  int a = tavtest::add_component(eda, 0, "A", x, inch(0.1), inch(0.1));
  int m = tavtest::add_component(eda, 0, "M", x, inch(0.2), inch(0.1), 0, true);
  int bcomp = tavtest::add_component(eda, 0, "B", x, inch(0.3), inch(0.1));
  int c = tavtest::add_component(eda, 0, "C", x, inch(0.4), inch(0.1));
  int d = tavtest::add_component(eda, 0, "D", x, inch(0.5), inch(0.1));
  (void)a;
  (void)m;
  int n1 = tavtest::add_net(eda, "N1"), n2 = tavtest::add_net(eda, "N2"), n3 = tavtest::add_net(eda, "N3");
  int pb = tavtest::add_pad(top, inch(0.3), inch(0.1), inch(0.05));
  int pc = tavtest::add_pad(top, inch(0.4), inch(0.1), inch(0.06), DML_F_SYM_SQUARE);
  int pd = tavtest::add_pad(top, inch(0.5), inch(0.1), inch(0.05));
  // Each pin is tied to its own net and then to its copper pad. These links are how the writer
  // learns which pad belongs to which pin; A and M have none.
  tavtest::link_features(eda, n1, tavtest::connect_pin(eda, n1, 0, bcomp, 0), {{top, pb}});
  tavtest::link_features(eda, n2, tavtest::connect_pin(eda, n2, 0, c, 0), {{top, pc}});
  tavtest::link_features(eda, n3, tavtest::connect_pin(eda, n3, 0, d, 0), {{top, pd}});
  ASSERT_EQ(dml__eda_complete(eda), 0);

  auto names = [&]() {
    std::vector<std::string> out;
    for (const auto &r : section(lines("pkgs", "pcb"), "PARTS")) {
      // Takes the first quoted text that begins with X. This finds the package because no
      // component name in this board begins with that letter.
      out.push_back(r.substr(r.find("\"X"), r.find('"', r.find("\"X") + 1) - r.find("\"X") + 1));
    }
    return out;
  };
  out.units = TAV_OUT_UNITS_MIL10;   // accuracy 1: the name is the key
  ASSERT_EQ(write(step), 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"\"X\"", "\"X_*M\"", "\"X\"", "\"X\"", "\"X\""}));
  out.units = TAV_OUT_UNITS_INCH;    // accuracy 2: one variant per padstack pattern
  ASSERT_EQ(write(step), 0);
  // B and D carry the same pad and share X+1, while the square pad of C gives X+2. A has no pads
  // and keeps the plain name, and the mirrored M keeps its ending without a number.
  EXPECT_EQ(names(), (std::vector<std::string>{"\"X\"", "\"X_*M\"", "\"X+1\"", "\"X+2\"", "\"X+1\""}));
}

TEST_F(ZomtTest, NamesWithBlanksQuotesAndLongNamesAreQuotedWhole) {
  std::string long_pkg(1500, 'p');
  int job = tavtest::make_job("names");
  tavtest::add_board_stack(job, 2);
  int step = tavtest::make_step(job, "pcb");
  int eda = tavtest::eda_of(step);
  int pkg = tavtest::add_package(eda, long_pkg, {{"1", 0, 0}});
  int comp = tavtest::add_component(eda, 0, "J 1\"\xc3\xa9", pkg, inch(0.1), inch(0.1), 0, true, "P N");
  int net = tavtest::add_net(eda, "A \"B\"");
  tavtest::connect_pin(eda, net, 0, comp, 0);
  ASSERT_EQ(write(step), 0);
  auto l = lines("names", "pcb");
  auto parts = section(l, "PARTS");
  ASSERT_EQ(parts.size(), 1u);
  // The package name is cut to 1400 characters before the mirror ending is added, so the ending is
  // not lost. The double quote and the two UTF-8 bytes of the component name are written as they
  // stand, without any escape.
  EXPECT_EQ(parts[0], "1,\"J 1\"\xc3\xa9\",\"P N\",\"" + std::string(1400, 'p') + "_*M\",10000,10000,0,T;");
  EXPECT_EQ(section(l, "NETS")[0], "1,\"A \"B\"\",S, ((1,1));");
}

// ---- NETS ---------------------------------------------------------------------------------------------

TEST_F(ZomtTest, NoneNetByTheVariable) {
  tavtest::small_board b = tavtest::make_small_board("none");
  // $NONE$ is added before LAST so that the number of LAST shows whether the record was written: 5
  // when it was and 4 when it was left out.
  int none = tavtest::add_net(b.eda, "$NONE$");
  tavtest::add_net(b.eda, "LAST");
  ASSERT_EQ(dml__eda_complete(b.eda), 0);
  struct {
    const char *value;   // nullptr: unset
    std::vector<std::string> heads;
  } cases[] = {
      {nullptr, {"1,\"VCC\"", "2,\"GND\"", "3,\"SIG\"", "4,\"$NONE$\",S, ();", "5,\"LAST\""}},
      {"1", {"1,\"VCC\"", "2,\"GND\"", "3,\"SIG\"", "4,\"LAST\""}},
      {"2", {"1,\"VCC\"", "2,\"GND\"", "3,\"SIG\"", "4,\"LAST\""}},   // no test point among its features
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    if (c.value)
      setenv("ZOMT_NONE_EQ_0", c.value, 1);
    else
      unsetenv("ZOMT_NONE_EQ_0");
    ASSERT_EQ(write(b.step), 0);
    auto nets = section(lines("none", "pcb"), "NETS");
    ASSERT_EQ(nets.size(), c.heads.size());
    for (size_t i = 0; i < nets.size(); i++) EXPECT_EQ(nets[i].rfind(c.heads[i], 0), 0u) << nets[i];
    if (!c.value) {
      // The message counts nets from 0, so #3 is the net of record 4.
      EXPECT_NE(log().find("#nodes in net $NONE$ (#3) = 0 not in 1-32767"), std::string::npos);
    }
  }

  // With 2, a test point among the features of $NONE$ keeps its record, numbered like the others.
  int pad = tavtest::add_pad(b.top, inch(0.9), inch(0.7), inch(0.03));
  // Ties the new pad to $NONE$ as a via. A via is no component pin, so the node list of the record
  // stays empty in the check below even though the net now has a feature.
  tavtest::add_via(b.eda, none, {{b.top, pad}});
  ASSERT_EQ(dml__eda_complete(b.eda), 0);
  tavtest::set_feature_attr(b.top, pad, ".test_point", 1);
  setenv("ZOMT_NONE_EQ_0", "2", 1);
  ASSERT_EQ(write(b.step), 0);
  auto nets = section(lines("none", "pcb"), "NETS");
  ASSERT_EQ(nets.size(), 5u);
  EXPECT_EQ(nets[3], "4,\"$NONE$\",S, ();");
  EXPECT_EQ(nets[4].rfind("5,\"LAST\"", 0), 0u);
}

// ---- LAYER_NAMES, LAYER_SETS ---------------------------------------------------------------------------

TEST_F(ZomtTest, LayerNamesSensesPartnersAndLongNames) {
  tavtest::small_board b = tavtest::make_small_board("layers");
  // The added name has thirteen characters, one more than the twelve named in the expected
  // warning.
  tavtest::add_row(b.job, "thirteen_char", DML_CTX_BOARD, DML_LYR_DOCUMENT);
  tavtest::make_layer(b.step, "thirteen_char");
  ASSERT_EQ(write(b.step), 0);
  auto names = section(lines("layers", "pcb"), "LAYER_NAMES");
  // The fields are number, name, side, partner and type. The partner is the number of the matching
  // layer on the other side, and it works both ways: top is 4 and names 5, bottom is 5 and names
  // 4. The drill layer and the document layer have no partner and carry 0.
  std::vector<std::string> want = {
      "1,\"comp_+_top\",TOP,9,ASSEMBLY;", "2,\"ss_top\",TOP,7,SILKSCREEN;", "3,\"sm_top\",TOP,6,MASKING;",
      "4,\"top\",TOP,5,ELECTRICAL;",      "5,\"bottom\",BOTTOM,4,ELECTRICAL;", "6,\"sm_bot\",BOTTOM,3,MASKING;",
      "7,\"ss_bot\",BOTTOM,2,SILKSCREEN;", "8,\"drill\",COMMON,0,ELECTRICAL;", "9,\"comp_+_bot\",BOTTOM,1,ASSEMBLY;",
      "10,\"thirteen_char\",BOTTOM,0,DOCUMENTATION;"};
  EXPECT_EQ(names, want);
  EXPECT_NE(log().find("WARNING - layer name thirteen_char will be truncated to 12 characters"), std::string::npos);
  auto sets = section(lines("layers", "pcb"), "LAYER_SETS");
  ASSERT_FALSE(sets.empty());
  EXPECT_EQ(sets[0].rfind("1,", 0), 0u);
  // Fine accuracy: one set per copper, mask and silk-screen layer after the padstacks.
  EXPECT_EQ(sets.back(), std::to_string(sets.size()) + ",\"ss_bot\",(7);");
}

// ---- FONTS ----------------------------------------------------------------------------------------------

TEST_F(ZomtTest, FontsFromTheJobsFonts) {
  tavtest::small_board b = tavtest::make_small_board("fonts");
  ASSERT_EQ(write(b.step), 0);
  // A job without fonts still gets the section, with no records in it. The count outside the range
  // is logged and does not fail the write.
  EXPECT_TRUE(section(lines("fonts", "pcb"), "FONTS").empty());
  EXPECT_NE(log().find("#fonts = 0 not in 1-2147483647"), std::string::npos);

  int font = -1;
  ASSERT_EQ(dml__data_open(DML_ENT_TYPE_FONT, "standard", b.job, 1, &font), 0);
  // The larger size, 304800, is brought to 101600, so each value is divided by three: the width
  // becomes 67733 and the offset 16933. The file gives the offset from the other edge, 101600 -
  // 16933 = 84666. Divided by 101.6 and cut, this makes 1000, 666 and 833.
  int xs = 203200, ys = 304800, off = 50800;
  dml_prop_struc props[] = {{"fnt_xsize", &xs}, {"fnt_ysize", &ys}, {"fnt_offset", &off}};
  ASSERT_EQ(dml__data_setv(font, props, 3), 0);
  ASSERT_EQ(write(b.step), 0);
  auto fonts = section(lines("fonts", "pcb"), "FONTS");
  // A single font in the job becomes fifty records, which give the writer a range of sizes to
  // choose from.
  ASSERT_EQ(fonts.size(), 50u);
  // Scaled so that the larger size is 10 mils (101600): h 101600, w 67733, offset 84666; 1/100000 inch.
  EXPECT_EQ(fonts[0], "1,standard,1000,666,833,41;");
  EXPECT_EQ(fonts[1], "2,standard,1100,733,916,45;") << "each record 1.1 times the one before";
  EXPECT_EQ(fonts[49].rfind("50,standard,", 0), 0u);
}

// ---- geometry ----------------------------------------------------------------------------------------

struct ZomtGeom : ::testing::Test {
  // These tests call the geometry functions directly, without a write that would prepare the
  // shared state, so SetUp fills in the fields they need. A new state also removes font sizes left
  // by another test.
  tavtest::scratch_db db;
  void SetUp() override {
    zomt::state = zomt::state_struc{};
    zomt::state.db_per_unit = 101;
    // The scale turns database units into file units, 100000 to the inch against 10160000, so one
    // file unit is 101.6. db_per_unit holds the same ratio as a whole number.
    zomt::state.scale = 100000.0 / 10160000;
    zomt::params_state.accuracy = 2;
  }
};

TEST_F(ZomtGeom, PadSymbols) {
  zomt::zomt_primitive_struc p;
  // For a round pad the symbol number is its diameter, so 600 gives a radius of 300. The
  // primitives keep database units; nothing is scaled to file units here.
  ASSERT_EQ(zomt::zomt_symbol_to_contour(DML_F_SYM_ROUND, 600, 0, 1000, 2000, &p), 0);
  EXPECT_EQ(p.type, zomt::ZOMT_PRIM_ROUND);
  EXPECT_EQ(p.r, 300);
  EXPECT_EQ(p.x, 1000);

  int job = tavtest::make_job("geom");
  dml_fsymlib_struc rect{DML_FSYMLIB_TYPE_RECT, {60000, 20000, 0, 0, 0, 0, 0}};
  int sym_type = 0, sym = 0;
  ASSERT_EQ(dml__fsymlib_create(job, &rect, &sym_type, &sym), 0);
  // Orientation 1 is a quarter turn, so the 60000 by 20000 rectangle becomes 20000 wide and 60000
  // high. A block is given by its lower-left corner: 100000 - 10000 = 90000 and 100000 - 30000 =
  // 70000.
  ASSERT_EQ(zomt::zomt_symbol_to_contour(sym_type, sym, 1, 100000, 100000, &p), 0);
  EXPECT_EQ(p.type, zomt::ZOMT_PRIM_BLOCK);
  EXPECT_EQ(p.w, 20000);
  EXPECT_EQ(p.h, 60000);
  EXPECT_EQ(p.x, 90000);
  EXPECT_EQ(p.y, 70000);
  // An orientation that cannot be written is not an error: the status stays 0 and the type says
  // UNSUPPORTED. A caller must look at the type before it uses the other fields.
  ASSERT_EQ(zomt::zomt_symbol_to_contour(sym_type, sym, 7, 0, 0, &p), 0);
  EXPECT_EQ(p.type, zomt::ZOMT_PRIM_UNSUPPORTED);

  // User symbols: a rounded rectangle whose corner radius is half its smaller side.
  struct {
    const char *name;
    mat_shape_struc shape;
    int type;
  } users[] = {
      {"obl", {}, zomt::ZOMT_PRIM_TRACK},
      {"rnd", {}, zomt::ZOMT_PRIM_ROUND},
  };
  users[0].shape.type = MAT_SHAPE_LINE;
  users[0].shape.seg = {-20000, 0, 20000, 0, 40000 << 1, 0, 0, 0};
  users[1].shape.type = MAT_SHAPE_CIRCLE;
  users[1].shape.circle = {0, 0, 20000};
  for (auto &u : users) {
    SCOPED_TRACE(u.name);
    int lyr = tavtest::make_symbol(job, u.name);
    mat_cont_struc *cont = nullptr;
    // The shape is turned into a contour and stored as a surface, so the function under test sees
    // just an outline and has to recognise the track or the circle from it.
    ASSERT_EQ(mat__cont_shape(&u.shape, &cont), 0);
    dml_feat_struc f{};
    f.flags.type = DML_F_TYPE_SURFACE;
    f.cont = cont;
    ASSERT_EQ(dml__f_add(lyr, &f, nullptr, 0), 0);
    mat__cont_free(cont);
    // For a library symbol the number passed is the symbol's layer. The result is moved to the
    // place of the pad, so the ends at -20000 and 20000 come out at 480000 and 520000. The
    // tolerance of 2 allows for rounding on the way through the contour.
    ASSERT_EQ(zomt::zomt_symbol_to_contour(DML_F_SYM_LIB, lyr, 0, 500000, 500000, &p), 0);
    EXPECT_EQ(p.type, u.type);
    if (u.type == zomt::ZOMT_PRIM_TRACK) {
      EXPECT_EQ(p.width, 2 * 40000);
      ASSERT_EQ(p.pts.size(), 2u);
      EXPECT_NEAR(p.pts[0].x, 480000, 2);
      EXPECT_NEAR(p.pts[1].x, 520000, 2);
      EXPECT_EQ(p.pts[0].y, 500000);
    } else {
      EXPECT_NEAR(p.r, 20000, 2);
      EXPECT_NEAR(p.x, 500000, 2);
    }
  }
}

TEST_F(ZomtGeom, SquareSurfaceWithRoundHole) {
  mat_shape_struc square{};
  square.type = MAT_SHAPE_RECT;
  square.rect = {0, 0, 1000000, 1000000};
  mat_shape_struc hole{};
  hole.type = MAT_SHAPE_CIRCLE;
  hole.circle = {500000, 500000, 200000};
  mat_cont_struc *cont = nullptr, *circle = nullptr;
  ASSERT_EQ(mat__cont_shape(&square, &cont), 0);
  ASSERT_EQ(mat__cont_shape(&hole, &circle), 0);
  const mat_cont_struc *poly = nullptr;
  // The circle is built as a contour of its own and its one polygon is then added to the square.
  // mat__cont_make_inh follows before the contour is used, as the surface function has to tell the
  // outline from the hole.
  ASSERT_EQ(mat__cont_get_poly(circle, 0, &poly), 0);
  ASSERT_EQ(mat__cont_add_poly(&cont, poly), 0);
  ASSERT_EQ(mat__cont_make_inh(&cont), 0);
  for (int holes : {0, 1}) {
    SCOPED_TRACE(holes);
    // With 1 the outline and the hole come out as two polygons. With 0 the area is cut into pieces
    // without holes; a ring cannot be one such piece, and the exact number is left open because it
    // depends on how the cut is made.
    zomt::params_state.surface_holes = holes;
    zomt::zomt_primitive_list list;
    ASSERT_EQ(zomt::zomt_surface_to_primitives(cont, list, -1), 0);
    if (holes == 1) {
      ASSERT_EQ(list.size(), 2u) << "outline and hole";
    } else {
      EXPECT_GE(list.size(), 2u) << "hole-free pieces";
    }
    for (const auto &p : list) {
      EXPECT_EQ(p.type, zomt::ZOMT_PRIM_POLYGON);
      EXPECT_GE(p.pts.size(), 3u);
    }
  }
  mat__cont_free(cont);
  mat__cont_free(circle);
}

TEST_F(ZomtGeom, SmallPolygonIsOnePointAndTextsTakeTheirFont) {
  mat_shape_struc small{};
  small.type = MAT_SHAPE_RECT;
  // The one point left is the middle of the box: 1000 + 504 / 2 = 1252 and 2000 + 300 / 2 = 2150.
  small.rect = {1000, 2000, 504, 300};
  mat_cont_struc *cont = nullptr;
  ASSERT_EQ(mat__cont_shape(&small, &cont), 0);
  const mat_cont_struc *poly = nullptr;
  ASSERT_EQ(mat__cont_get_poly(cont, 0, &poly), 0);
  std::vector<zomt::zomt_point_struc> pts;
  ASSERT_EQ(zomt::zomt_poly_to_points(poly, pts), 0);
  ASSERT_EQ(pts.size(), 1u);
  EXPECT_EQ(pts[0].x, 1252);
  EXPECT_EQ(pts[0].y, 2150);
  mat__cont_free(cont);

  // Fonts are numbered from 1 in the order of this list, so the size 300000 is font 3 and 100000
  // is font 1.
  zomt::state.font_sizes = {100000, 200000, 300000};
  dml_f_text_struc text{};
  text.xsize = 290000;   // the first size: nearest 300000
  text.ysize = 110000;   // the second: nearest 100000
  char one[] = "A", two[] = "AB";
  dml_feat_struc f{};
  f.flags.type = DML_F_TYPE_TEXT;
  f.text = &text;
  zomt::zomt_primitive_list list;
  text.string = two;
  ASSERT_EQ(zomt::zomt_text_to_primitives(&f, list), 0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].font, 3);
  EXPECT_EQ(list[0].mirror, 2);
  // The second call differs in two ways, one character and mirrored, and takes its font from the y
  // size. Mirror is 1 for a mirrored text and 2 for a plain one, the codes that
  // zomt_mirror_keyword turns into "M" and a blank. The list is not cleared between the calls, so
  // list[0] also shows that the old entry was replaced.
  text.string = one;
  f.flags.mirror = 1;
  ASSERT_EQ(zomt::zomt_text_to_primitives(&f, list), 0);
  EXPECT_EQ(list[0].font, 1);
  EXPECT_EQ(list[0].mirror, 1);
  EXPECT_EQ(list[0].text, "A");
}

// ---- a real board, through the host program ---------------------------------------------------------------

TEST_F(ZomtTest, RealBoardThroughTheHostProgram) {
  TAVTEST_NEED_SHARED_DATA();
  auto r = tavtest::import_shared_ipc2581(db.path(), "ipc2581/testcase3-revc-full.xml.zst", "tc3");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // The host program runs as a process of its own and works on the imported board through the
  // database path, so this test covers the command line and its options as well as the writer.
  std::string tav = "--db " + db.path() + " --quiet ";
  // Units choices 2, 3 and 1: accuracies 0, 1 and 2.
  for (const char *units : {"2", "3", "1"}) {
    SCOPED_TRACE(units);
    r = tavtest::run_tav(tav + "write zomt --job tc3 --step test-3_r2.-17_4 --dir " + outdir.string() +
                         " --opt surface_holes=1 --units " + units);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    std::string path = (outdir / "tc3-test-3_r2.-17_4_zomt.asc").string();
    auto faults = tavtest::zomt_check_file(path);
    EXPECT_TRUE(faults.empty()) << tavtest::zomt_faults_text(faults);
    auto l = text_lines(read_file(path));
    // The number of parts does not depend on the accuracy and is checked exactly. The other
    // sections are checked against lower limits.
    EXPECT_EQ(section(l, "PARTS").size(), 42u);
    EXPECT_GE(section(l, "NETS").size(), 200u);
    EXPECT_FALSE(section(l, "PAD_STACKS").empty());
    EXPECT_FALSE(section(l, "PADS").empty());
    EXPECT_GE(section(l, "PACKAGES").size(), 9u);
    EXPECT_GE(section(l, "LAYERS").size(), 1000u);
  }
}

// ---- the checker -----------------------------------------------------------------------------------------

namespace {
// The header lines of a Zomt file, for the checker's own fixtures.
std::string check_header() {
  return "; org on Tamix CAM ZOMT pcb output date\n\n:KESTRAVIN ZOMT REV 11.0;\n\n"
         ":UNITS = 1/100000 INCH;\n\n:NOTRACE\n:NOAUTOCOG\n:NO_PAD_STACK_GROUP\n\n";
}
} // namespace

TEST(ZomtCheck, FindsTheFaultsOfABrokenFile) {
  const std::string header = check_header();
  const std::string board = ":BOARD_DATA\n1,JOB (\"j\",,01-01-2026,01-01-2026);\n2,WORK_SPACE (0,1,0,1);\n:EOD\n\n";
  const std::string parts = ":PARTS\n1,\"R 1\",,\"X\",0,0,0,T;\n:EOD\n\n";
  const std::string nets = ":NETS\n1,\"A\",S, ((1,1));\n:EOD\n\n";
  const std::string layers = ":LAYER_NAMES\n1,\"top\",TOP,0,ELECTRICAL;\n:EOD\n\n";
  // The correct file is checked first. The broken ones below are put together from the same
  // pieces, so a fault found there comes from the piece that was changed or left out.
  const std::string good = header + board + parts + nets + layers + ":EOF\n";
  EXPECT_TRUE(tavtest::zomt_check(good).empty()) << tavtest::zomt_faults_text(tavtest::zomt_check(good));
  struct {
    std::string text;
    const char *fault;
  } cases[] = {
      {header + board + parts + nets + layers, ":EOF missing"},
      {header + parts + board + nets + layers + ":EOF\n", "section out of order: BOARD_DATA"},
      {header + ":BOARD_DATA\n2,WORK_SPACE (0,1,0,1);\n:EOD\n\n:EOF\n", "BOARD_DATA: record 1 expected"},
      {header + ":PARTS\n1,\"R 1,,X,0,0,0,T;\n:EOD\n\n:EOF\n", "unbalanced quotes"},
      {header + board + parts + ":NETS\n1,\"A\",S, ((2,1));\n:EOD\n\n:EOF\n", "node names no PARTS record"},
      {header + ":LAYER_NAMES\n1,\"top\",TOP,3,ELECTRICAL;\n:EOD\n\n:EOF\n", "partner outside the table"},
      {header + ":NETS\n1,\"A\",S, ((1,1))\n:EOD\n\n:EOF\n", "record not ended by ';'"},
      {header + ":BOARD_DATA\n:EOD\n:EOF\n", "empty line after :EOD expected"},
      {"; x\n\n:UNITS = 1/1000 INCH;\n" + board + ":EOF\n", "header line"},
  };
  for (const auto &c : cases) {
    auto faults = tavtest::zomt_faults_text(tavtest::zomt_check(c.text));
    // Looks for the expected fault among those reported, because one broken piece can cause more
    // than one: a shortened file may lack other things too.
    EXPECT_NE(faults.find(c.fault), std::string::npos) << c.fault << "\n" << faults;
  }
}

TEST(ZomtCheck, FindsBrokenPadstackPackageAndLayerReferences) {
  const std::string header = check_header();
  // The second symbol is the first turned by a quarter, its width and height exchanged. The
  // rotated padstack copy has to name it.
  const std::string symbols = ":PAD_SYMBOLS\n1,P_BLOCK (-1,-2,1,2);\n2,P_BLOCK (-2,-1,2,1);\n:EOD\n\n";
  const std::string names = ":LAYER_NAMES\n1,\"top\",TOP,0,ELECTRICAL;\n:EOD\n\n";
  const std::string sets = ":LAYER_SETS\n1,\"padstack_1\",(1);\n:EOD\n\n";
  // Two records with the same name are a padstack and its rotated copy. A pair is a LAYER_SETS
  // record and a PAD_SYMBOLS record, so "(1,2)" is the right copy, "(1,3)" and "(2,2)" name
  // records that do not exist, and "(1,1)" repeats the symbol without turning it.
  auto stacks = [](const std::string &copy) {
    return ":PAD_STACKS\n1,\"padstack_1\",0,P,((1,1));\n2,\"padstack_1\",0,P,(" + copy + ");\n:EOD\n\n";
  };
  const std::string pads = ":PADS\n1,2, ((0,0));\n:EOD\n\n";
  auto package = [](const std::string &pins, const std::string &pad, const std::string &layer) {
    return ":PACKAGES\n1,\"P\",0,1,0,1,\n  (LABEL(1,0,0,CENTER,0)),\n  (PINS" + pins + "),\n  (1,PAD (" + pad +
           ",((0,0))),\n   0,LAYER (" + layer + "));\n:EOD\n\n";
  };
  // The package draws on layer 2 although LAYER_NAMES has one record. A package may use one number
  // past the table as its extra layer; 3 is refused below, and in the LAYERS section 2 is refused
  // as well.
  const std::string good_pkg = package("(1,\"1\",0,0,T),(2,\"2\",0,0,T)", "2", "2 (TRACK (100,(0,0),(1,1)))");
  auto layers = [](const std::string &body) { return ":LAYERS\n" + body + "\n:EOD\n\n"; };
  // Holds one of each primitive with the right number of arguments, apart from TRACK, which is in
  // the package. The comma and brackets inside the quoted text must not be taken for the structure
  // of the record.
  const std::string good_layers =
      layers("1,LAYER (1 (ROUND (1,2,3),\n    CIRCLE (1,2,3,4),\n    BLOCK (1,2,3,4),\n    LINE (1,(0,0)),\n"
             "    POLYGON ((0,0),(1,1)),\n    TEXT (1,2,3,CENTER,0, ,\n      \"a, (b)\")));");
  const std::string start = header + symbols + names + sets;
  const std::string good = start + stacks("(1,2)") + pads + good_pkg + good_layers + ":EOF\n";
  EXPECT_TRUE(tavtest::zomt_check(good).empty()) << tavtest::zomt_faults_text(tavtest::zomt_check(good));
  struct {
    std::string text;
    const char *fault;
  } cases[] = {
      {start + stacks("(1,3)") + ":EOF\n", "pair names no PAD_SYMBOLS record"},
      {start + stacks("(2,2)") + ":EOF\n", "pair names no LAYER_SETS record"},
      {start + stacks("(1,1)") + ":EOF\n", "rotated copy of \"padstack_1\" without the turned symbols"},
      {start + stacks("(1,2)") + ":PADS\n1,3, ((0,0));\n:EOD\n\n:EOF\n", "PAD names no PAD_STACKS record"},
      {start + stacks("(1,2)") + package("(1,\"1\",0,0,T)", "7", "2 ()") + ":EOF\n", "PAD names no PAD_STACKS record"},
      {start + stacks("(1,2)") + package("(2,\"1\",0,0,T)", "1", "2 ()") + ":EOF\n", "PACKAGES: pin 1 expected"},
      {start + stacks("(1,2)") + package("(1,\"1\",0,0,T)", "1", "3 ()") + ":EOF\n", "LAYER names no LAYER_NAMES"},
      {start + layers("0,LAYER (2 (ROUND (1,2,3)));") + ":EOF\n", "LAYER names no LAYER_NAMES"},
      {start + layers("0,LAYER (1 (ARC (1,2,3)));") + ":EOF\n", "unknown primitive ARC"},
      {start + layers("0,LAYER (1 (ROUND (1,2)));") + ":EOF\n", "bad arguments of ROUND"},
      {start + layers("0,LAYER (1 (TRACK (1)));") + ":EOF\n", "bad arguments of TRACK"},
      {start + layers("0,LAYER (1 (TEXT (1,2,3,CENTER,0,\"a\")));") + ":EOF\n", "bad arguments of TEXT"},
  };
  for (const auto &c : cases) {
    auto faults = tavtest::zomt_faults_text(tavtest::zomt_check(c.text));
    EXPECT_NE(faults.find(c.fault), std::string::npos) << c.fault << "\n" << faults;
  }
}

// ---- pad symbols, pad stacks, pads, test points ---------------------------------------------------

namespace {

using tavtest::MIL;

// A four-layer board (ss_top, sm_top, top, inner2 power, inner3, bottom,
// sm_bot, ss_bot, drill) with an EDA data entity and no components.
struct pad_board {
  int job = 0, step = 0, eda = 0;
  int top = 0, inner2 = 0, inner3 = 0, bottom = 0, drill = 0;
  int net = -1;
};

// extra_drill is either empty or holds the name of a drill row and its first and last layer. With
// three entries b.drill is that new layer in place of the through drill, so add_round_via puts its
// hole there without being told.
pad_board make_pad_board(const std::string &name, const std::vector<std::string> &extra_drill = {}) {
  pad_board b;
  b.job = tavtest::make_job(name);
  tavtest::add_board_stack(b.job, 4);
  if (extra_drill.size() == 3)
    tavtest::add_row(b.job, extra_drill[0], DML_CTX_BOARD, DML_LYR_DRILL, 0, -1, extra_drill[1], extra_drill[2]);
  b.step = tavtest::make_step(b.job, "pcb");
  b.top = tavtest::layer_of(b.step, "top");
  b.inner2 = tavtest::layer_of(b.step, "inner2");
  b.inner3 = tavtest::layer_of(b.step, "inner3");
  b.bottom = tavtest::layer_of(b.step, "bottom");
  b.drill = tavtest::layer_of(b.step, extra_drill.size() == 3 ? extra_drill[0] : "drill");
  b.eda = tavtest::eda_of(b.step);
  b.net = tavtest::add_net(b.eda, "N1");
  return b;
}

// A through via: round pads on top and bottom, a hole.
int add_round_via(const pad_board &b, int x, int y, int pad = 30 * MIL, int hole = 15 * MIL) {
  // The mark D tells the writer that a feature is the hole of the via and not a pad. Without it
  // the via would count as one that is not drilled.
  const int D = DML_EDA_FID_DRILL;
  return tavtest::add_via(b.eda, b.net,
                          {{b.top, tavtest::add_pad(b.top, x, y, pad)},
                           {b.bottom, tavtest::add_pad(b.bottom, x, y, pad)},
                           {b.drill, tavtest::add_pad(b.drill, x, y, hole), D}});
}

// Returns the number of the symbol, for use with DML_F_SYM_LIB. The status is checked with EXPECT
// because an ASSERT cannot leave a function that returns a value.
int rect_symbol(int job, int w, int h) {
  dml_fsymlib_struc rect{DML_FSYMLIB_TYPE_RECT, {w, h, 0, 0, 0, 0, 0}};
  int sym_type = 0, sym = 0;
  EXPECT_EQ(dml__fsymlib_create(job, &rect, &sym_type, &sym), 0);
  return sym;
}

[[maybe_unused]] bool contains(const std::vector<std::string> &lines, const std::string &text) {
  for (const auto &l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

} // namespace

TEST_F(ZomtTest, PadStacksOfRoundAndTurnedRectanglePads) {
  pad_board b = make_pad_board("stacks");
  const int D = DML_EDA_FID_DRILL;
  add_round_via(b, inch(0.1), inch(0.1));
  // A 20 x 40 mil rectangle turned a quarter on top: both turns are pad
  // symbols, the padstack gets a rotated copy. The first via's rotation word
  // 0 makes the sum odd (its copy), the second's 1 even (the padstack).
  const int rect = rect_symbol(b.job, 20 * MIL, 40 * MIL);
  int vias[2];
  for (int k = 0; k < 2; k++) {
    const int x = inch(0.3 + 0.2 * k), y = inch(0.3);
    vias[k] = tavtest::add_via(b.eda, b.net,
                               {{b.top, tavtest::add_pad(b.top, x, y, rect, DML_F_SYM_LIB, 1)},
                                {b.bottom, tavtest::add_pad(b.bottom, x, y, 30 * MIL)},
                                {b.drill, tavtest::add_pad(b.drill, x, y, 15 * MIL), D}});
  }
  ASSERT_EQ(dml__eda_complete(b.eda), 0);
  dml_eda_subnet_struc *sub = nullptr;
  // The rotation word is set in the loaded data, after the EDA data is complete. add_via returned
  // the number of the subnet, which is what leads back to it here.
  ASSERT_EQ(dml__eda_get_subnet(b.eda, b.net, vias[1], &sub), 0);
  sub->rotation = 1;

  // Padstacks tell symbols apart from accuracy 1 on.
  for (int units : {TAV_OUT_UNITS_MIL10, TAV_OUT_UNITS_INCH}) {
    SCOPED_TRACE(units);
    out.units = (tav_units)units;
    ASSERT_EQ(write(b.step), 0);
    auto l = lines("stacks", "pcb");
    // Sizes are in file units: 30 mil is 3000 and the 15 mil hole 1500. The 20 by 40 mil block is
    // given by two corners around its centre, and the turned form follows as a symbol of its own.
    EXPECT_EQ(section(l, "PAD_SYMBOLS"),
              (std::vector<std::string>{"1,P_ROUND (3000);", "2,P_ROUND (1500);", "3,P_BLOCK (-1000,-2000,1000,2000);",
                                        "4,P_BLOCK (-2000,-1000,2000,1000);"}));
    auto stacks = section(l, "PAD_STACKS");
    ASSERT_EQ(stacks.size(), 3u) << "two padstacks and the rotated copy of the second";
    // A pair per copper layer, naming the layer's own set (after the two
    // padstack sets: ss_top 3, sm_top 4, top 5, ..., bottom 8); the copy
    // names the turned symbols.
    EXPECT_EQ(stacks[0], "1,\"padstack_1\",1500,P,((5,1),(8,1));");
    EXPECT_EQ(stacks[1], "2,\"padstack_2\",1500,P,((5,3),(8,1));");
    EXPECT_EQ(stacks[2], "3,\"padstack_2\",1500,P,((5,4),(8,2));");
    // The first number is the net and the second the PAD_STACKS record. The via at 0.3 inch has
    // rotation 0 and uses the copy, record 3, while the one at 0.5 inch uses record 2. The records
    // follow the padstacks and not the order in which the vias were made.
    EXPECT_EQ(section(l, "PADS"),
              (std::vector<std::string>{"1,1, ((10000,10000));", "1,2, ((50000,30000));", "1,3, ((30000,30000));"}));
  }
  // Accuracy 0: the padstacks do not tell symbols apart; one pair, the
  // padstack's layer set and its representative symbol.
  out.units = TAV_OUT_UNITS_THOU;
  ASSERT_EQ(write(b.step), 0);
  EXPECT_EQ(section(lines("stacks", "pcb"), "PAD_STACKS"),
            (std::vector<std::string>{"1,\"padstack_1\",1500,P,((1,1));"}));
}

TEST_F(ZomtTest, NonPlatedHolesWarnForPartialSpans) {
  struct {
    std::vector<std::string> drill;   // row name, start, end; empty: the through drill
    const char *warning;              // nullptr: none
  } cases[] = {
      {{}, nullptr},
      {{"drill_t2", "top", "inner2"}, "WARNING - hole #1 in layer drill_t2 is non-plated TOP VIA"},
      {{"drill_b3", "inner3", "bottom"}, "WARNING - hole #1 in layer drill_b3 is non-plated BOTTOM VIA"},
      {{"drill_23", "inner2", "inner3"}, "WARNING - hole #1 in layer drill_23 is non-plated none VIA"},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.warning ? c.warning : "through");
    const std::string job = "plating" + std::to_string(n++);
    pad_board b = make_pad_board(job, c.drill);
    add_round_via(b, inch(0.1), inch(0.1));
    // Feature 0 of the drill layer is the hole of the one via just added.
    tavtest::set_feature_attr(b.drill, 0, ".drill", 1);   // non_plated
    ASSERT_EQ(dml__eda_complete(b.eda), 0);
    ASSERT_EQ(write(b.step), 0);
    auto stacks = section(lines(job, "pcb"), "PAD_STACKS");
    ASSERT_EQ(stacks.size(), 1u);
    // N in place of P marks the hole as not plated. This is the same for each span; the warning is
    // what sets the partial ones apart.
    EXPECT_NE(stacks[0].find(",N,("), std::string::npos) << stacks[0];
    if (c.warning)
      EXPECT_NE(log().find(c.warning), std::string::npos) << log();
    else
      EXPECT_EQ(log().find("non-plated"), std::string::npos) << log();
  }
}

TEST_F(ZomtTest, TestPointsOncePerPositionAndLetter) {
  pad_board b = make_pad_board("tests");
  // Two vias without hole at one position on top, one on the inner layer.
  int pads[3] = {tavtest::add_pad(b.top, inch(0.2), inch(0.1), 40 * MIL),
                 tavtest::add_pad(b.top, inch(0.2), inch(0.1), 40 * MIL),
                 tavtest::add_pad(b.inner3, inch(0.4), inch(0.1), 40 * MIL)};
  const int lyrs[3] = {b.top, b.top, b.inner3};
  // Each pad becomes a via of its own. The first two lie at one position on the same layer and
  // must give a single record, while the third lies on an inner layer, gives no record and is only
  // named in the log.
  for (int k = 0; k < 3; k++) {
    tavtest::add_via(b.eda, b.net, {{lyrs[k], pads[k]}});
    tavtest::set_feature_attr(lyrs[k], pads[k], ".test_point", 1);
  }
  // A through via on the bottom pad: a drilled test point.
  int v = add_round_via(b, inch(0.6), inch(0.1));
  (void)v;
  // Feature 0 of the bottom layer is the pad of the through via, the only one there. The hole
  // makes its letter D, while the undrilled pads on top give T.
  tavtest::set_feature_attr(b.bottom, 0, ".test_point", 1);
  ASSERT_EQ(dml__eda_complete(b.eda), 0);
  ASSERT_EQ(write(b.step), 0);
  EXPECT_EQ(section(lines("tests", "pcb"), "TEST_POINTS"),
            (std::vector<std::string>{"1 (20000,10000) T;", "1 (60000,10000) D;"}));
  EXPECT_NE(log().find("WARNING - test point buried in layer inner3 (net #0, subnet #2, fid #0)"), std::string::npos)
      << log();
}

// ---- LAYERS ----------------------------------------------------------------------------------------

namespace {

// Adds a subnet of type trace and ties the given features to it. Artwork without such a link
// belongs to no net and would appear under net number 0.
int add_trace_subnet(const pad_board &b, const std::vector<tavtest::fid_spec> &fids) {
  dml_eda_subnet_struc *s = nullptr;
  int si = -1;
  EXPECT_EQ(dml__eda_add_subnet(b.eda, b.net, &s, &si), 0);
  s->type = EDA_SUBNET_TRACE;
  tavtest::link_features(b.eda, b.net, si, fids);
  return si;
}

// The records of LAYERS, each joined from its lines.
std::vector<std::string> layer_records(const std::vector<std::string> &lines) {
  std::vector<std::string> out;
  std::string rec;
  // A record ends with the line whose last character is a semicolon. Lines are joined by a plain
  // line feed, as text_lines has already removed the carriage return, so the expected texts in the
  // tests use "\n".
  for (const auto &l : section(lines, "LAYERS")) {
    rec += rec.empty() ? l : "\n" + l;
    if (!rec.empty() && rec.back() == ';') {
      out.push_back(rec);
      rec.clear();
    }
  }
  return out;
}

// Moves on by one character after a hit, so overlapping occurrences count too.
size_t count_of(const std::string &text, const std::string &word) {
  size_t n = 0;
  for (size_t p = text.find(word); p != std::string::npos; p = text.find(word, p + 1)) n++;
  return n;
}

} // namespace

TEST_F(ZomtTest, TracesOfOneWidthJoinIntoTracks) {
  pad_board b = make_pad_board("tracks");
  const int y = inch(0.1);
  // The first two lines meet at (0.2, 0.1) inch and have the same width, so accuracies 0 and 1
  // write them as one TRACK of three points. The third has another width and does not touch them.
  // Accuracy 2 keeps each line as it was drawn.
  add_trace_subnet(b, {{b.top, tavtest::add_line(b.top, inch(0.1), y, inch(0.2), y, 10 * MIL)},
                       {b.top, tavtest::add_line(b.top, inch(0.2), y, inch(0.2), inch(0.2), 10 * MIL)},
                       {b.top, tavtest::add_line(b.top, inch(0.3), y, inch(0.4), y, 8 * MIL)}});
  ASSERT_EQ(dml__eda_complete(b.eda), 0);
  struct {
    int units;
    const char *record;
  } cases[] = {
      {TAV_OUT_UNITS_THOU, "1,LAYER (3 (TRACK (1000,(10000,10000),(20000,10000),(20000,20000)),\n    "
                           "TRACK (800,(30000,10000),(40000,10000))));"},
      {TAV_OUT_UNITS_MIL10, "1,LAYER (3 (TRACK (1000,(10000,10000),(20000,10000),(20000,20000)),\n    "
                            "TRACK (800,(30000,10000),(40000,10000))));"},
      {TAV_OUT_UNITS_INCH, "1,LAYER (3 (TRACK (1000,(10000,10000),(20000,10000)),\n    "
                           "TRACK (1000,(20000,10000),(20000,20000)),\n    TRACK (800,(30000,10000),(40000,10000))));"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.units);
    out.units = (tav_units)c.units;
    ASSERT_EQ(write(b.step), 0);
    EXPECT_EQ(layer_records(lines("tracks", "pcb")), (std::vector<std::string>{c.record}));
  }
}

TEST_F(ZomtTest, ViaPadsInLayersByTheirPadstacks) {
  pad_board b = make_pad_board("vias");
  const int D = DML_EDA_FID_DRILL;
  // The vias are numbered as subnets from 0 in the order they are added here. The log checks at
  // the end depend on it: #1 is the lone pad and #3 the via whose hole is gone.
  add_round_via(b, inch(0.1), inch(0.1));   // its padstack describes it
  // A lone pad without hole: no padstack, a primitive of the net's record.
  tavtest::add_via(b.eda, b.net, {{b.top, tavtest::add_pad(b.top, inch(0.3), inch(0.1), 40 * MIL)}});
  // A padstack whose top pad is a symbol the file cannot describe: the pad is
  // written and counted as duplicated.
  int tri = tavtest::make_symbol(b.job, "tri_1");
  tavtest::add_surface(tri, {{0, 0}, {20 * MIL, 0}, {0, 20 * MIL}, {0, 0}});
  const int x = inch(0.5), y = inch(0.1);
  tavtest::add_via(b.eda, b.net,
                   {{b.top, tavtest::add_pad(b.top, x, y, tri, DML_F_SYM_LIB)},
                    {b.bottom, tavtest::add_pad(b.bottom, x, y, 30 * MIL)},
                    {b.drill, tavtest::add_pad(b.drill, x, y, 15 * MIL), D}});
  // A via whose hole no longer exists: left out of PADS without a word.
  tavtest::add_via(b.eda, b.net, {{b.drill, 99, D}});
  ASSERT_EQ(dml__eda_complete(b.eda), 0);
  ASSERT_EQ(write(b.step), 0);
  auto l = lines("vias", "pcb");
  auto records = layer_records(l);
  // The bottom pads are left out because the padstacks already describe them. On top two things
  // remain: the lone pad and the triangle, which no padstack can hold.
  ASSERT_EQ(records.size(), 1u) << "only the top layer has artwork";
  EXPECT_EQ(records[0].rfind("1,LAYER (3 (ROUND (4000,30000,10000),\n    POLYGON ((", 0), 0u) << records[0];
  EXPECT_EQ(count_of(records[0], "ROUND ("), 1u) << "the known vias stay out";
  EXPECT_NE(log().find("Created      1 duplicated pads for layer      top instead of accurate padstacks"),
            std::string::npos)
      << log();
  EXPECT_NE(log().find("WARNING - pad symbol of type \"tri\" is not supported by ZOMT"), std::string::npos) << log();
  EXPECT_NE(log().find("Non-drilled via at net N1, subnet #1"), std::string::npos);
  EXPECT_EQ(log().find("subnet #3"), std::string::npos) << "a via with a hole is left out silently";
}

TEST_F(ZomtTest, InnerLayersChooseTheLayerRecords) {
  pad_board b = make_pad_board("inner");
  std::vector<tavtest::fid_spec> fids;
  // Puts the same line on each of the four copper layers, so the records differ by layer number
  // alone and their heads show which layers were written.
  for (int lyr : {b.top, b.inner2, b.inner3, b.bottom})
    fids.push_back({lyr, tavtest::add_line(lyr, inch(0.1), inch(0.1), inch(0.2), inch(0.1), 10 * MIL)});
  add_trace_subnet(b, fids);
  ASSERT_EQ(dml__eda_complete(b.eda), 0);
  // Layer numbers: top 3, inner2 (power and ground) 4, inner3 5, bottom 6.
  struct {
    int inner_layers;
    std::vector<std::string> heads;
  } cases[] = {
      {0, {"1,LAYER (3 ", "1,LAYER (6 "}},
      {1, {"1,LAYER (3 ", "1,LAYER (4 ", "1,LAYER (5 ", "1,LAYER (6 "}},
      {2, {"1,LAYER (3 ", "1,LAYER (5 ", "1,LAYER (6 "}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.inner_layers);
    // 0 leaves out both inner layers, 1 writes them, and 2 writes the signal layer but not the
    // power and ground layer, number 4.
    out.inner_layers = (unsigned char)c.inner_layers;
    ASSERT_EQ(write(b.step), 0);
    std::vector<std::string> heads;
    // Eleven characters reach from the net number to the blank after a layer number of one digit,
    // as in "1,LAYER (3 ".
    for (const auto &r : layer_records(lines("inner", "pcb"))) heads.push_back(r.substr(0, 11));
    EXPECT_EQ(heads, c.heads);
  }
  out.inner_layers = 3;
  // The good file of the last case is removed first, so an empty folder afterwards proves that the
  // refused value 3 wrote nothing.
  fs::remove(outdir / "inner-pcb_zomt.asc");
  EXPECT_EQ(write(b.step), 644001);
  EXPECT_TRUE(tavtest::dir_names(outdir.string()).empty());
}

TEST_F(ZomtTest, TextsWithoutNetAndTheirLines) {
  pad_board b = make_pad_board("texts");
  const int ss = tavtest::layer_of(b.step, "ss_top");
  // The first 130 characters are b and the rest c, so the cut falls exactly where the letter
  // changes. Keywords are in capitals and the other texts hold no c, so a single c in the record
  // would mean that the text was cut too late.
  const std::string t100(100, 'a'), t300 = std::string(130, 'b') + std::string(170, 'c');
  const std::string odd = "a \"b\" \xc3\xa9";
  tavtest::add_text(b.job, b.drill, inch(0.1), inch(0.1), "DRILL");
  tavtest::add_text(b.job, ss, inch(0.1), inch(0.1), odd);
  tavtest::add_text(b.job, ss, inch(0.1), inch(0.3), t100);
  tavtest::add_text(b.job, ss, inch(0.1), inch(0.5), t300);
  out.units = TAV_OUT_UNITS_INCH;   // no text rebuilding
  ASSERT_EQ(write(b.step), 0);
  auto records = layer_records(lines("texts", "pcb"));
  ASSERT_EQ(records.size(), 1u) << "nothing for the drill layer";
  const std::string &r = records[0];
  // The font is the job's first one, by the text's size.
  EXPECT_EQ(r.rfind("0,LAYER (1 (TEXT (", 0), 0u) << r;
  // The blank between the commas is the keyword for a text that is not mirrored. A short text
  // stays on the line of its TEXT, while the two long ones below begin a new line with six blanks.
  EXPECT_NE(r.find(",10000,10000,BOTTOM_LEFT,0, ,\"" + odd + "\"),\n    TEXT ("), std::string::npos) << r;
  EXPECT_NE(r.find(",\n      \"" + t100 + "\"),\n    TEXT ("), std::string::npos) << r;
  EXPECT_NE(r.find(",\n      \"" + std::string(130, 'b') + "\")));"), std::string::npos) << r;
  EXPECT_EQ(r.find('c'), std::string::npos) << "cut to 130 characters";
}

TEST(ZomtKeywords, TextAlignmentAndMirror) {
  // The codes run in rows of three from top to bottom, left to right. 1 and 7, the middle of the
  // top and bottom rows, have no keyword and give an empty text, as do codes below 0 and above 8.
  const char *want[] = {"TOP_LEFT", "", "TOP_RIGHT", "CENTER_LEFT", "CENTER", "CENTER_RIGHT", "BOTTOM_LEFT", "",
                        "BOTTOM_RIGHT", ""};
  for (int code = 0; code < 10; code++) EXPECT_STREQ(zomt::zomt_text_alignment(code), want[code]) << code;
  EXPECT_STREQ(zomt::zomt_text_alignment(-1), "");
  EXPECT_STREQ(zomt::zomt_mirror_keyword(1), "M");
  EXPECT_STREQ(zomt::zomt_mirror_keyword(2), " ");
}

TEST_F(ZomtTest, UnknownSubnetTypeIsInvalidEda) {
  pad_board b = make_pad_board("subtype");
  int s = add_trace_subnet(b, {{b.top, tavtest::add_line(b.top, 0, 0, inch(0.1), 0, 10 * MIL)}});
  ASSERT_EQ(dml__eda_complete(b.eda), 0);
  dml_eda_subnet_struc *sub = nullptr;
  ASSERT_EQ(dml__eda_get_subnet(b.eda, b.net, s, &sub), 0);
  // The type is changed in the loaded data after the subnet has been built as a valid trace, so
  // the writer meets it only when it reads the subnets. It has to fail with 644003 and leave no
  // file.
  sub->type = 7;
  EXPECT_EQ(write(b.step), 644003);
  EXPECT_TRUE(tavtest::dir_names(outdir.string()).empty());
}

TEST_F(ZomtTest, NonDrilledViaMessagesAreBounded) {
  pad_board b = make_pad_board("lone");
  for (int k = 0; k < 150; k++)
    tavtest::add_via(b.eda, b.net, {{b.top, tavtest::add_pad(b.top, inch(0.01 * k), 0, 20 * MIL)}});
  ASSERT_EQ(dml__eda_complete(b.eda), 0);
  ASSERT_EQ(write(b.step), 0);
  // 150 vias without a hole each have reason for a message, but the log stops at 100. The write
  // itself still succeeds.
  EXPECT_EQ(count_of(log(), "Non-drilled via at net N1"), 100u);
}

// ---- PACKAGES ---------------------------------------------------------------------------------------

namespace {

// The lines of the PACKAGES record whose name is quoted name.
std::string package_record(const std::vector<std::string> &lines, const std::string &name) {
  // Stays empty when the package is not there, so a search in the result then fails and prints
  // nothing. The name is looked for between commas and quotes, which keeps CON3 from matching
  // CON3_*M.
  std::string rec;
  bool in = false;
  for (const auto &l : section(lines, "PACKAGES")) {
    if (!in && l.find(",\"" + name + "\",") != std::string::npos) in = true;
    if (!in) continue;
    rec += l + "\n";
    if (l.back() == ';') break;
  }
  return rec;
}

} // namespace

TEST_F(ZomtTest, PackagePinNamesAndLetters) {
  pad_board b = make_pad_board("pins");
  struct {
    const char *pkg;
    std::vector<std::string> names;
    const char *warning;   // nullptr: none
  } cases[] = {
      {"P124", {"1", "2", "4"}, "Package P124 has 1/3 non-ordinal pin names, #3 name is \"4\""},
      {"PA", {"A1", "A2"}, nullptr},
  };
  // In P124 the third pin is named 4, so one of three names differs from its number and is
  // reported. In PA neither name is a number, and that is taken as the package's own way of
  // naming, without a warning.
  for (const auto &c : cases) {
    std::vector<tavtest::pin_spec> pins;
    for (size_t i = 0; i < c.names.size(); i++) pins.push_back({c.names[i], (int)i * inch(0.1), 0});
    tavtest::add_component(b.eda, 0, c.pkg, tavtest::add_package(b.eda, c.pkg, pins), inch(0.5), inch(0.5));
  }
  // Letters: mount type first, else the pin type, else the previous pin's.
  struct {
    int type, mtype;
    char letter;
  } letters[] = {{DML_PIN_THRU, DML_PIN_MTYPE_TH_PIN, 'D'},   {DML_PIN_UNKNOWN, 0, 'D'},
                 {DML_PIN_SURFACE, DML_PIN_MTYPE_NONBOARD, 't'}, {DML_PIN_SURFACE, 0, 'T'},
                 {DML_PIN_UNKNOWN, 0, 'T'},                       {DML_PIN_THRU, DML_PIN_MTYPE_SMT_PIN, 'T'}};
  std::vector<tavtest::pin_spec> pins;
  for (size_t i = 0; i < sizeof letters / sizeof *letters; i++) pins.push_back({std::to_string(i + 1), 0, 0});
  const int kinds = tavtest::add_package(b.eda, "KINDS", pins);
  dml_eda_pkg_struc *pkg = nullptr;
  ASSERT_EQ(dml__eda_get_pkg_by_num(b.eda, kinds, &pkg), 0);
  for (size_t i = 0; i < sizeof letters / sizeof *letters; i++) {
    pkg->pins[i].type = letters[i].type;
    pkg->pins[i].mtype = letters[i].mtype;
  }
  tavtest::add_component(b.eda, 0, "K1", kinds, inch(0.2), inch(0.2));
  ASSERT_EQ(dml__eda_complete(b.eda), 0);
  ASSERT_EQ(write(b.step), 0);
  auto l = lines("pins", "pcb");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.pkg);
    if (c.warning)
      EXPECT_NE(log().find(c.warning), std::string::npos) << log();
    else
      EXPECT_EQ(log().find(std::string("Package ") + c.pkg + " has"), std::string::npos);
  }
  EXPECT_NE(package_record(l, "P124").find("  (PINS(1,\"1\",0,0,T),(2,\"2\",10000,0,T),(3,\"4\",20000,0,T)),\n"),
            std::string::npos)
      << package_record(l, "P124");
  std::string want = "  (PINS";
  // The writer puts three pins on a line, so the third is followed by a line break and seven
  // blanks. The sixth is the last and gets no separator.
  for (size_t i = 0; i < sizeof letters / sizeof *letters; i++)
    want += "(" + std::to_string(i + 1) + ",\"" + std::to_string(i + 1) + "\",0,0," + letters[i].letter + ")" +
            (i == 2 ? ",\n       " : i == 5 ? "" : ",");
  EXPECT_NE(package_record(l, "KINDS").find(want + "),\n"), std::string::npos) << package_record(l, "KINDS");

  // Kinds the file has no letter for.
  struct {
    int type, mtype;
  } bad[] = {{DML_PIN_SURFACE, 8}, {4, 0}};
  for (const auto &k : bad) {
    SCOPED_TRACE(k.mtype);
    pkg->pins[0].type = k.type;
    pkg->pins[0].mtype = k.mtype;
    // Removes the file of the good write, or of the case before, so that the empty folder below
    // proves that a pin kind without a letter wrote nothing.
    fs::remove(outdir / "pins-pcb_zomt.asc");
    EXPECT_EQ(write(b.step), 644001);
    EXPECT_TRUE(tavtest::dir_names(outdir.string()).empty());
  }
}

TEST_F(ZomtTest, PackagePadGeometryOnlyForComponentsOnAnAxis) {
  struct {
    double rotation;
    bool geometry;   // pads in the package frame on the top layer, else the pins' shapes
  } cases[] = {{0, true}, {90, true}, {45, false}};
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.rotation);
    const std::string job = "turn" + std::to_string(n++);
    pad_board b = make_pad_board(job);
    const int pkg = tavtest::add_package(b.eda, "Q", {{"1", -inch(0.04), 0, DML_PIN_SURFACE, 20 * MIL, 30 * MIL},
                                                      {"2", inch(0.04), 0, DML_PIN_SURFACE, 20 * MIL, 30 * MIL}});
    dml_eda_pkg_struc *p = nullptr;
    ASSERT_EQ(dml__eda_get_pkg_by_num(b.eda, pkg, &p), 0);
    p->pin_outline = 1;   // pins without pad geometry take the default pin outline
    const int comp = tavtest::add_component(b.eda, 0, "U1", pkg, inch(0.5), inch(0.5), c.rotation);
    dml_eda_comp_struc *placed = nullptr;
    ASSERT_EQ(dml__eda_get_comp(b.eda, 0, comp, &placed), 0);
    mat_trans_struc t{};
    ASSERT_EQ(dml__eda_comp_to_trans(placed, &t), 0);
    const int rect = rect_symbol(b.job, 20 * MIL, 30 * MIL);
    for (int pin = 0; pin < 2; pin++) {
      mat_point_struc at{pin == 0 ? -inch(0.04) : inch(0.04), 0};
      // Takes the pin from the frame of the package to its place on the board, with the same
      // transformation the component has. The pad is then turned by the same angle, so taken back
      // into the package frame it is the same shape for each rotation.
      ASSERT_EQ(mat__trans_local2world_p(&at, &t), 0);
      int pad = tavtest::add_pad(b.top, at.x, at.y, rect, DML_F_SYM_LIB);
      dml_feat_struc f = tavtest::get_feature(b.top, pad);
      ASSERT_EQ(dml__f_rotate_any(&f, c.rotation, -1), 0);
      ASSERT_EQ(dml__f_change(b.top, &f, 0, 0, 0), 0);
      dml__f_free(&f, 1);
      tavtest::link_features(b.eda, b.net, tavtest::connect_pin(b.eda, b.net, 0, comp, pin), {{b.top, pad}});
    }
    ASSERT_EQ(dml__eda_complete(b.eda), 0);
    ASSERT_EQ(write(b.step), 0);
    const std::string rec = package_record(lines(job, "pcb"), "Q");
    if (c.geometry) {
      // Pin 1 lies at -0.04 inch, which is -4000. Half the 20 mil width on each side gives -5000
      // to -3000, and half the 30 mil height gives -1500 to 1500. The numbers are the same at 90
      // degrees because they are in the package frame.
      EXPECT_NE(rec.find("   1,LAYER (3 (BLOCK (-5000,-1500,-3000,1500))),\n"), std::string::npos) << rec;
      EXPECT_NE(rec.find("   2,LAYER (3 (BLOCK (3000,-1500,5000,1500))),\n"), std::string::npos) << rec;
      EXPECT_EQ(count_of(rec, ",LAYER (10 "), 1u) << "only the outline on the extra layer\n" << rec;
    } else {
      // At 45 degrees the pads are not taken over and layer 3, the top, has no entry. The shapes
      // of the pins go to layer 10 instead, one past the nine layers of this board.
      EXPECT_EQ(rec.find(",LAYER (3 "), std::string::npos) << rec;
      EXPECT_NE(rec.find("   1,LAYER (10 ("), std::string::npos) << rec;
      EXPECT_NE(rec.find("   2,LAYER (10 ("), std::string::npos) << rec;
    }
  }
}

TEST_F(ZomtTest, MirroredVariantAndLimitsOutline) {
  tavtest::small_board b = tavtest::make_small_board("mirror");
  ASSERT_EQ(write(b.step), 0);
  auto l = lines("mirror", "pcb");
  // CON3's pin 1 lies at -0.1 inch; the mirrored copy has it at +0.1.
  const std::string rec = package_record(l, "CON3_*M");
  // Mirroring changes the sign of x and keeps the order of the pins, so pin 1 is still written
  // first. A pad is 6000 across, so the limits reach 3000 past the outer pins at 10000, which
  // gives 13000.
  EXPECT_EQ(rec.rfind("2,\"CON3_*M\",-13000,13000,-3000,3000,\n  (LABEL(1,0,0,CENTER,0)),\n"
                      "  (PINS(1,\"1\",10000,0,D),(2,\"2\",0,0,D),(3,\"3\",-10000,0,D)),\n",
                      0),
            0u)
      << rec;
  // Layer 4 is the top layer, although J1 sits on the bottom: the package is described as seen
  // from its own side.
  EXPECT_NE(rec.find("   1,LAYER (4 (ROUND (6000,10000,0))),\n"), std::string::npos) << rec;
  EXPECT_NE(rec.find("   3,LAYER (4 (ROUND (6000,-10000,0))),\n"), std::string::npos) << rec;
  // No outline: its limits, as a TRACK of 1 mil (100 units).
  EXPECT_NE(rec.find("   0,LAYER (1 (TRACK (100,(-13000,-3000),(13000,-3000),(13000,3000),(-13000,3000),\n"
                     "    (-13000,-3000)))));\n"),
            std::string::npos)
      << rec;
  EXPECT_NE(log().find("WARNING: using limits outline for package CON3_*M"), std::string::npos) << log();
  // The pads of R0805 name padstack 1 at their positions and need no drawn shape. CON3_*M above
  // has its pads drawn on a layer instead.
  EXPECT_NE(package_record(l, "R0805").find("  (1,PAD (1,((-4000,0))),\n   2,PAD (1,((4000,0))),\n"),
            std::string::npos);
}

// ---- every file passes the checker, large tables -----------------------------------------------------

TEST_F(ZomtTest, SmallBoardAtEveryAccuracyPassesTheChecker) {
  tavtest::small_board b = tavtest::make_small_board("every");
  for (int units : {TAV_OUT_UNITS_THOU, TAV_OUT_UNITS_MIL10, TAV_OUT_UNITS_INCH}) {
    SCOPED_TRACE(units);
    out.units = (tav_units)units;
    ASSERT_EQ(write(b.step), 0);   // write() runs the checker
    auto l = lines("every", "pcb");
    EXPECT_FALSE(section(l, "PAD_STACKS").empty());
    EXPECT_EQ(section(l, "PADS").size(), 2u);
    EXPECT_FALSE(section(l, "LAYERS").empty());
  }
}

TEST_F(ZomtTest, StepWithoutEdaDataHasItsArtworkWithoutNet) {
  int job = tavtest::make_job("noeda");
  tavtest::add_row(job, "top", DML_CTX_BOARD, DML_LYR_SIGNAL);
  int step = tavtest::make_step(job, "pcb");
  int top = tavtest::layer_of(step, "top");
  tavtest::add_pad(top, inch(0.1), inch(0.1), 20 * MIL);
  ASSERT_EQ(write(step), 0);
  auto l = lines("noeda", "pcb");
  EXPECT_EQ(section_names(l), (std::vector<std::string>{"BOARD_DATA", "LAYER_NAMES", "FONTS", "SHAPES", "LAYERS"}));
  // Without EDA data there are no nets, so the pad is written under net number 0. Its 20 mil are
  // 2000 and its position of 0.1 inch is 10000 in file units.
  EXPECT_EQ(section(l, "LAYERS"), (std::vector<std::string>{"0,LAYER (1 (ROUND (2000,10000,10000)));"}));
}

TEST_F(ZomtTest, ManyLayersAndPadstacksAreWrittenInFull) {
  // 1,100 document layers: LAYER_NAMES past its range only warns.
  int job = tavtest::make_job("wide");
  tavtest::add_board_stack(job, 2);
  for (int k = 0; k < 1100; k++) tavtest::add_row(job, "doc" + std::to_string(k), DML_CTX_BOARD, DML_LYR_DOCUMENT);
  int step = tavtest::make_step(job, "pcb");
  // The last layer is the one that gets a pad, so the layer number written in LAYERS shows that
  // the high numbers come through whole. The two-layer board has seven rows of its own, which
  // makes doc1099 number 1107.
  const int last = tavtest::layer_of(step, "doc1099");
  tavtest::add_pad(last, inch(0.1), inch(0.1), 20 * MIL);
  ASSERT_EQ(write(step), 0);
  auto l = lines("wide", "pcb");
  EXPECT_EQ(section(l, "LAYER_NAMES").size(), 1107u);
  EXPECT_EQ(section(l, "LAYERS"), (std::vector<std::string>{"0,LAYER (1107 (ROUND (2000,10000,10000)));"}));
  EXPECT_NE(log().find("#layer_names = 1107 not in 1-255"), std::string::npos);

  // 12,000 padstacks, each of its own pad size.
  pad_board b = make_pad_board("deep");
  // Each pad is 200 database units larger than the one before, so no two vias can share a padstack
  // at accuracy 1. The positions form rows of a hundred at a distance of 0.05 inch.
  for (int k = 0; k < 12000; k++) {
    const int x = (k % 100) * inch(0.05), y = (k / 100) * inch(0.05);
    tavtest::add_via(b.eda, b.net, {{b.top, tavtest::add_pad(b.top, x, y, 20 * MIL + 200 * k)},
                                    {b.drill, tavtest::add_pad(b.drill, x, y, 10 * MIL), DML_EDA_FID_DRILL}});
  }
  ASSERT_EQ(dml__eda_complete(b.eda), 0);
  ASSERT_EQ(write(b.step), 0);
  auto d = lines("deep", "pcb");
  auto stacks = section(d, "PAD_STACKS");
  ASSERT_EQ(stacks.size(), 12000u);
  EXPECT_EQ(stacks.back().rfind("12000,\"padstack_12000\",", 0), 0u);
  auto pads = section(d, "PADS");
  ASSERT_EQ(pads.size(), 12000u);
  EXPECT_EQ(pads.back().rfind("1,12000, (", 0), 0u);
  // The number of padstacks is past the range in the message, as the layers were before. This is
  // reported and the section is still written in full.
  EXPECT_NE(log().find("#pad_stacks = 12000 not in 1-512"), std::string::npos);
}

TEST_F(ZomtTest, PadStackOfMoreThanAHundredPairsFails) {
  // One via with a pad on top and one on each of n silk-screen layers: 1 + n
  // pairs at fine accuracy.
  struct {
    int silk;
    int status;
  } cases[] = {{99, 0}, {100, 644001}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.silk);
    const std::string job = "pairs" + std::to_string(c.silk);
    int j = tavtest::make_job(job);
    tavtest::add_board_stack(j, 2);
    for (int k = 0; k < c.silk; k++)
      tavtest::add_row(j, "silk" + std::to_string(k), DML_CTX_BOARD, DML_LYR_SILK_SCREEN);
    int step = tavtest::make_step(j, "pcb");
    int eda = tavtest::eda_of(step);
    int net = tavtest::add_net(eda, "N");
    const int top = tavtest::layer_of(step, "top"), drill = tavtest::layer_of(step, "drill");
    std::vector<tavtest::fid_spec> fids = {{top, tavtest::add_pad(top, inch(0.1), inch(0.1), 30 * MIL)}};
    for (int k = 0; k < c.silk; k++) {
      const int lyr = tavtest::layer_of(step, "silk" + std::to_string(k));
      // Each silk-screen pad adds one pair and the drill adds none. With the pad on top, 99 layers
      // reach exactly 100 pairs, the most a padstack may have, and 100 layers go one past it.
      fids.push_back({lyr, tavtest::add_pad(lyr, inch(0.1), inch(0.1), 30 * MIL)});
    }
    fids.push_back({drill, tavtest::add_pad(drill, inch(0.1), inch(0.1), 15 * MIL), DML_EDA_FID_DRILL});
    tavtest::add_via(eda, net, fids);
    ASSERT_EQ(dml__eda_complete(eda), 0);
    EXPECT_EQ(write(step), c.status);
    if (c.status == 0) {
      auto stacks = section(lines(job, "pcb"), "PAD_STACKS");
      std::string all;
      for (const auto &s : stacks) all += s;
      all.erase(std::remove(all.begin(), all.end(), ' '), all.end());   // the record runs over several lines
      // 100 pairs have 99 separators between them. They can be counted only after the lines are
      // joined and the blanks removed, as a line break would otherwise hide some.
      EXPECT_EQ(count_of(all, "),("), 99u) << "100 pairs";
      EXPECT_GT(stacks.size(), 1u) << "a long pair list is continued on new lines";
    } else {
      // Asks for this one file and not for an empty folder, because the file of the first case is
      // still there.
      EXPECT_FALSE(fs::exists(outdir / (job + "-pcb_zomt.asc")));
    }
  }
}

TEST_F(ZomtTest, PadsOfSymbolsTheFileCannotDescribe) {
  // A component whose only pad is a triangle (no Zomt pad symbol) and a
  // stroked symbol (zero-width lines and arcs, enclosing no area) placed as
  // a pad without net: the file is written at every accuracy, the triangle's
  // padstack lists no pads, and both pads keep their geometry.
  pad_board b = make_pad_board("unsup");
  const int tri = tavtest::make_symbol(b.job, "tri_1");
  tavtest::add_surface(tri, {{0, 0}, {20 * MIL, 0}, {0, 20 * MIL}, {0, 0}});
  const int cross = tavtest::make_symbol(b.job, "cross_1");
  tavtest::add_line(cross, -10 * MIL, 0, 10 * MIL, 0, 0);
  tavtest::add_line(cross, 0, -10 * MIL, 0, 10 * MIL, 0);
  const int pkg = tavtest::add_package(b.eda, "TRI", {{"1", 0, 0, DML_PIN_SURFACE, 20 * MIL, 20 * MIL}});
  const int comp = tavtest::add_component(b.eda, 0, "U1", pkg, inch(0.5), inch(0.5));
  const int pad = tavtest::add_pad(b.top, inch(0.5), inch(0.5), tri, DML_F_SYM_LIB);
  tavtest::link_features(b.eda, b.net, tavtest::connect_pin(b.eda, b.net, 0, comp, 0), {{b.top, pad}});
  // The orientation 1 turns the cross by a quarter, and no net is linked to it. Its horizontal
  // line runs from -10 to 10 mil and comes out as the vertical one, from 21000 down to 19000
  // around 20000.
  tavtest::add_pad(b.top, inch(0.2), inch(0.2), cross, DML_F_SYM_LIB, 1);
  ASSERT_EQ(dml__eda_complete(b.eda), 0);
  for (int units : {TAV_OUT_UNITS_THOU, TAV_OUT_UNITS_MIL10, TAV_OUT_UNITS_INCH}) {
    SCOPED_TRACE(units);
    out.units = (tav_units)units;
    ASSERT_EQ(write(b.step), 0) << log();   // write() runs the checker
    auto l = lines("unsup", "pcb");
    // The padstack is kept so that it has its number, but its list of pairs is empty. The pad
    // itself is not lost: it is drawn as a polygon in the package record checked below.
    EXPECT_EQ(section(l, "PAD_STACKS"), (std::vector<std::string>{"1,\"padstack_1\",0,N,();"}));
    EXPECT_NE(log().find("WARNING - pad symbol of type \"tri\" is not supported by ZOMT"), std::string::npos) << log();
    EXPECT_EQ(log().find("INTERNAL"), std::string::npos) << log();
    const std::string rec = package_record(l, "TRI");
    EXPECT_NE(rec.find("   1,LAYER (3 (POLYGON (("), std::string::npos) << "the pin's pad as a polygon\n" << rec;
    // The cross, turned a quarter, as two lines of width 0 through (0.2, 0.2).
    EXPECT_EQ(layer_records(l), (std::vector<std::string>{"0,LAYER (3 (LINE (0,(20000,21000),(20000,19000)),\n    "
                                                          "LINE (0,(19000,20000),(21000,20000))));"}));
  }
}

TEST_F(ZomtTest, EveryRealIpc2581BoardIsWrittenOrRefused) {
  // Each IPC-2581 case of the shared data, at accuracies 0, 1 and 2: a file
  // the checker accepts, or a failure the user can read (no internal check).
  TAVTEST_NEED_SHARED_DATA();
  const std::string dir = tavtest::shared_data_dir() + "/ipc2581";
  std::vector<std::string> cases;
  for (const auto &e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    // The length is checked first, because compare would throw if the name were shorter than the
    // ending.
    if (name.size() > 8 && name.compare(name.size() - 8, 8, ".xml.zst") == 0) cases.push_back(name);
  }
  // The order in which a folder is read is not fixed. Sorting gives each board the same job number
  // in every run, so a failure can be traced by its name.
  std::sort(cases.begin(), cases.end());
  ASSERT_FALSE(cases.empty()) << "no IPC-2581 case in " << dir;
  const std::string tav = "--db " + db.path() + " ";
  int n = 0;
  for (const auto &name : cases) {
    SCOPED_TRACE(name);
    const std::string job = "case" + std::to_string(n++);
    auto r = tavtest::import_shared_ipc2581(db.path(), "ipc2581/" + name, job);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    r = tavtest::run_tav(tav + "info \"-t job -e " + job + " -d STEPS_LIST\"");
    ASSERT_EQ(r.code, 0) << r.err;
    // The answer lists the steps between brackets, each in single quotes. The first name is taken,
    // from behind the opening (' to the next quote.
    const size_t open = r.out.find("('"), close = r.out.find("'", open + 2);
    ASSERT_NE(open, std::string::npos) << r.out;
    const std::string step = r.out.substr(open + 2, close - open - 2);
    for (const char *units : {"2", "3", "1"}) {
      SCOPED_TRACE(units);
      // Empties the folder for each unit, so that a file found afterwards was written by this run
      // and not by the one before.
      fs::remove_all(outdir);
      fs::create_directories(outdir);
      r = tavtest::run_tav(tav + "write zomt --job " + job + " --step " + step + " --dir " + outdir.string() +
                           " --units " + units);
      EXPECT_EQ(r.err.find("INTERNAL"), std::string::npos) << r.err;
      const fs::path path = outdir / (job + "-" + step + "_zomt.asc");
      // A board may be refused, but then the program has to say so with a status and leave no
      // file. The checks after this block apply to boards that were written.
      if (r.code != 0) {
        EXPECT_NE(r.err.find("tav: zomt output failed with status "), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(path));
        continue;
      }
      auto faults = tavtest::zomt_check_file(path.string());
      EXPECT_TRUE(faults.empty()) << tavtest::zomt_faults_text(faults);
      EXPECT_FALSE(section(text_lines(read_file(path.string())), "LAYERS").empty());
    }
  }
}
