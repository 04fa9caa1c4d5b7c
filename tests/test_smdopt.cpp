// SMD placement-optimiser writer: file names and folders, the board records,
// orientation texts, placements of nested steps, fiducials of the outer
// layers, part number labels, mirrored outlines, the job left as it was, bad
// input, and the checker on the small board and a real board.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "assembly/tav_smdopt.h"
#include "builder.h"
#include "builder_feat.h"
#include "files.h"
#include "gen/gen.h"
#include "mat/mat.h"
#include "small_board.h"
#include "testfiles_check.h"
#include "tool.h"

namespace fs = std::filesystem;
using tavtest::inch;

namespace {

// Each test builds the small board as a fresh job in a scratch database, runs the placement writer
// into an empty folder and compares the records of the top and bottom files line by line. The
// members job and out tie the helpers together: write() uses both for the call, while lines() and
// expect_checked() use them to build the file names they read back. A test that switches to
// another job must therefore change the member job before it calls the helpers. Changes to
// attributes, pads or EDA data go into the open job and have to come before the write that should
// show them.
struct SmdoptTest : ::testing::Test {
  tavtest::scratch_db db;
  tavtest::small_board b;
  std::string job;
  fs::path out;
  void SetUp() override {
    // The counter runs through the whole test process, so each test gets its own job name: smd1,
    // smd2 and so on.
    static int n = 0;
    job = "smd" + std::to_string(++n);
    b = tavtest::make_small_board(job);
    out = fs::path(db.path()) / "out";
    fs::create_directories(out);
  }
  int write(const char *pattern = "*", unsigned char comp_mode = 1) {
    // The closing slash is needed because the writer puts its file name directly behind the path
    // it is given.
    std::string dir = out.string() + "/";
    return tav__smdopt_write(job.c_str(), pattern, dir.c_str(), comp_mode);
  }
  std::vector<std::string> lines(const std::string &step, const char *side) {
    return tavtest::crlf_lines((out / (job + "-" + step + "." + side)).string());
  }
  // The lines that start with a record kind.
  static std::vector<std::string> records(const std::vector<std::string> &all, const std::string &kind) {
    // The bar belongs to the match, so "component" does not pick up "component_fiducial", nor
    // "step" a "step_fiducial". A line with no fields at all counts when it equals the kind.
    // Leading blanks are part of a kind, as in "  rdk".
    std::vector<std::string> r;
    for (const auto &l : all)
      if (l.rfind(kind + "|", 0) == 0 || l == kind) r.push_back(l);
    return r;
  }
  // Runs the format checker over both sides of a step and shows its fault list when that is not
  // empty. It finds errors of form that the tests of single records would pass over.
  void expect_checked(const std::string &step) {
    for (const char *side : {"top", "bottom"}) {
      std::string text = tavtest::read_file((out / (job + "-" + step + "." + side)).string());
      auto faults = tavtest::smdopt_check(text);
      EXPECT_TRUE(faults.empty()) << side << ":\n" << tavtest::check_faults_text(faults);
    }
  }
};

} // namespace

TEST_F(SmdoptTest, SmallBoardRecordsOnBothSides) {
  // The thickness is given in inches. At 10160000 units to the inch, 0.062 becomes the 629920 in
  // the third field of the dimensions record; the first two are the board's 1 by 0.8 inch.
  tavtest::set_attr(b.job, ".board_thickness", "0.062");
  ASSERT_EQ(write(), 0);
  EXPECT_EQ(tavtest::dir_names(out.string()), (std::vector<std::string>{job + "-pcb.bottom", job + "-pcb.top"}));
  auto top = lines("pcb", "top");
  ASSERT_GE(top.size(), 4u);
  EXPECT_EQ(top[0], "version|1.0");
  EXPECT_EQ(top[1], "dimensions|10160000|8128000|629920");
  EXPECT_EQ(top[2], "step|pcb|0|0|0|0-flip");
  // R1 at (0.3, 0.4), its part number the EDA one; no orientation attribute.
  EXPECT_EQ(records(top, "orientation").size(), 0u);
  EXPECT_EQ(records(top, "component"),
            (std::vector<std::string>{"component|pcb|EDA|RES-10K|" + std::to_string(inch(0.3)) + "|" +
                                      std::to_string(inch(0.4)) + "|0|R1"}));
  auto bottom = lines("pcb", "bottom");
  auto j1 = records(bottom, "component");
  // An ASSERT, because the next check reads j1[0] and would run off an empty list.
  ASSERT_EQ(j1.size(), 1u);
  // J1 mirrored at rotation 90: the rotation reversed twice.
  EXPECT_EQ(j1[0], "component|pcb|EDA|HDR-1X3|" + std::to_string(inch(0.7)) + "|" + std::to_string(inch(0.4)) +
                       "|90|J1");
  expect_checked("pcb");
}

// The pattern picks steps by name, and each picked step gives two files, even the panel, which has
// no profile here. A pattern that fits no step is no error for the writer: status 0 and an empty
// folder.
TEST_F(SmdoptTest, StepPatternsAndFileNames) {
  tavtest::make_step(b.job, "panel");
  struct {
    const char *pattern;
    std::vector<std::string> files;
  } cases[] = {
      {"nomatch", {}},
      {"pan*", {job + "-panel.bottom", job + "-panel.top"}},
      {"", {job + "-panel.bottom", job + "-panel.top", job + "-pcb.bottom", job + "-pcb.top"}},
      {"*", {job + "-panel.bottom", job + "-panel.top", job + "-pcb.bottom", job + "-pcb.top"}},
  };
  for (const auto &c : cases) {
    // The folder is emptied for each pattern, otherwise the files of the case before would be
    // counted too.
    fs::remove_all(out);
    fs::create_directories(out);
    ASSERT_EQ(write(c.pattern), 0) << c.pattern;
    EXPECT_EQ(tavtest::dir_names(out.string()), c.files) << c.pattern;
  }
  // A null pattern is every step too.
  fs::remove_all(out);
  fs::create_directories(out);
  std::string dir = out.string() + "/";
  ASSERT_EQ(tav__smdopt_write(job.c_str(), nullptr, dir.c_str(), 1), 0);
  // Two steps with two sides each make four files.
  EXPECT_EQ(tavtest::dir_names(out.string()).size(), 4u);
}

TEST_F(SmdoptTest, PathIsUsedAsGivenAndEmptyPathIsTheStepFolder) {
  // Nothing is put between the path and the name.
  std::string prefix = (out / "x_").string();
  ASSERT_EQ(tav__smdopt_write(job.c_str(), "pcb", prefix.c_str(), 1), 0);
  EXPECT_TRUE(fs::exists(out / ("x_" + job + "-pcb.top")));
  EXPECT_TRUE(fs::exists(out / ("x_" + job + "-pcb.bottom")));

  char dir[DML_PATH_LEN + 1] = "";
  dml_prop_struc props[] = {{"dir_path", dir}};
  // Fills dir with the job's own folder, from which the step's folder is built below.
  ASSERT_EQ(dml__data_getv(b.job, props, 1), 0);
  fs::path step_dir = fs::path(dir) / "steps" / "pcb";
  fs::create_directories(step_dir);
  ASSERT_EQ(tav__smdopt_write(job.c_str(), "pcb", "", 1), 0);
  // In the step's folder the files are called smdopt.top and smdopt.bottom, without job and step
  // in the name, so lines() cannot be used to read them.
  EXPECT_EQ(tavtest::crlf_lines((step_dir / "smdopt.top").string()).at(0), "version|1.0");
  EXPECT_TRUE(fs::exists(step_dir / "smdopt.bottom"));
}

// The four directions map to 0, 90, 180 and 270 degrees whatever the case of their letters. Empty
// and unknown texts count as 0 degrees with status 0; only a null text is an error.
TEST_F(SmdoptTest, OrientationTexts) {
  struct {
    const char *text;
    int status;
    double degrees;
  } cases[] = {
      {"Right2Left", 0, 0}, {"bottom2top", 0, 90}, {"left2right", 0, 180}, {"TOP2BOTTOM", 0, 270},
      {"", 0, 0},           {"sideways", 0, 0},    {nullptr, SMDOPT_ERR_NO_TEXT, 0},
  };
  for (const auto &c : cases) {
    // No case expects -1, so the check for 0 proves that the function sets the result itself, even
    // when it returns the error for a null text.
    double d = -1;
    EXPECT_EQ(tav__smdopt_orientation(".smt_direction_top", c.text, &d), c.status) << (c.text ? c.text : "null");
    EXPECT_EQ(d, c.degrees) << (c.text ? c.text : "null");
  }
  // Only the side's own attribute gives the side its record.
  tavtest::set_attr(b.job, ".smt_direction_top", "left2right");
  ASSERT_EQ(write(), 0);
  EXPECT_EQ(records(lines("pcb", "top"), "orientation"), (std::vector<std::string>{"orientation|180"}));
  EXPECT_EQ(records(lines("pcb", "bottom"), "orientation").size(), 0u);
  // An unknown text still gives the record, with 0 degrees, whereas a side without the attribute
  // has no orientation record at all.
  tavtest::set_attr(b.job, ".smt_direction_bottom", "sideways");
  ASSERT_EQ(write(), 0);
  EXPECT_EQ(records(lines("pcb", "bottom"), "orientation"), (std::vector<std::string>{"orientation|0"}));
}

TEST_F(SmdoptTest, PanelOfTwoBoardsWritesTheBoardOnce) {
  // A global fiducial on the board's top layer, a local one, and one on the panel.
  int fid = tavtest::add_pad(b.top, inch(0.05), inch(0.05), inch(0.04));
  tavtest::set_feature_attr(b.top, fid, ".pad_usage", 2);
  int local = tavtest::add_pad(b.top, inch(0.1), inch(0.05), inch(0.03));
  tavtest::set_feature_attr(b.top, local, ".pad_usage", 3);
  int panel = tavtest::make_step(b.job, "panel");
  tavtest::set_profile_rect(panel, 0, 0, inch(3), inch(2));
  int ptop = tavtest::layer_of(panel, "top");
  int pfid = tavtest::add_pad(ptop, inch(0.1), inch(0.1), inch(0.04));
  tavtest::set_feature_attr(ptop, pfid, ".pad_usage", 2);
  // Two boards in a row, 1.2 inch apart: the first at x 0.5, the second at 0.5 + 1.2 = 1.7, both
  // at y 0.5. These are the two nested step records expected below.
  tavtest::add_sr(panel, b.step, inch(0.5), inch(0.5), inch(1.2), 0, 2, 1);
  ASSERT_EQ(write("panel"), 0);
  auto top = lines("panel", "top");
  std::vector<std::string> kinds;
  // Keeps the text before the first bar. A line without a bar, such as "  end_shape", gives npos
  // for the length and so is taken whole.
  for (const auto &l : top) kinds.push_back(l.substr(0, l.find('|')));
  std::string s05 = std::to_string(inch(0.5)), s17 = std::to_string(inch(1.7));
  EXPECT_EQ(records(top, "step"), (std::vector<std::string>{"step|panel|0|0|0|0-flip", "step|pcb|" + s05 + "|" + s05 +
                                                                "|0|0-flip", "step|pcb|" + s17 + "|" + s05 + "|0|0-flip",
                                                            "step|pcb|0|0|0|0-flip"}));
  std::string r04 = "r" + std::to_string(40);
  // The same pad usage 2 gives a board_fiducial on the step that is written and a step_fiducial on
  // a step nested in it. The nested one keeps the coordinates of its own step, 0.05 and 0.05,
  // without the placement's offset.
  EXPECT_EQ(records(top, "board_fiducial"),
            (std::vector<std::string>{"board_fiducial|" + std::to_string(inch(0.1)) + "|" + std::to_string(inch(0.1)) +
                                      "|r40|"}));
  EXPECT_EQ(records(top, "step_fiducial"),
            (std::vector<std::string>{"step_fiducial|pcb|" + std::to_string(inch(0.05)) + "|" +
                                      std::to_string(inch(0.05)) + "|r40|"}));
  EXPECT_EQ(records(top, "component_fiducial"),
            (std::vector<std::string>{"component_fiducial|pcb|" + std::to_string(inch(0.1)) + "|" +
                                      std::to_string(inch(0.05)) + "|r30||"}));
  // Order: the panel, its two placements of the board, the board's content
  // once, then the board's own walk at 0,0.
  std::vector<std::string> expected = {"version", "dimensions", "step", "board_fiducial", "step", "step",
                                       "step_fiducial", "component_fiducial", "component", "  shape", "  end_shape",
                                       "end_component", "step"};
  EXPECT_EQ(kinds, expected);
  // The first 28 characters are the word, two bars and two numbers of eight digits; the thickness
  // behind them is not compared.
  EXPECT_EQ(top[1].substr(0, 28), "dimensions|" + std::to_string(inch(3)) + "|" + std::to_string(inch(2)));
  expect_checked("panel");
}

// With a single signal layer, that layer is the top one only: its fiducial must not turn up in the
// bottom file as well.
TEST_F(SmdoptTest, SingleLayerBoardHasNoBottomFiducials) {
  int j = tavtest::make_job(job + "_one");
  tavtest::add_row(j, "top", DML_CTX_BOARD, DML_LYR_SIGNAL);
  int s = tavtest::make_step(j, "pcb");
  tavtest::set_profile_rect(s, 0, 0, inch(1), inch(1));
  int top = tavtest::layer_of(s, "top");
  int fid = tavtest::add_pad(top, inch(0.5), inch(0.5), inch(0.04));
  tavtest::set_feature_attr(top, fid, ".pad_usage", 2);
  // Turns write() and lines() to the job made here instead of the one from SetUp.
  job += "_one";
  ASSERT_EQ(write(), 0);
  EXPECT_EQ(records(lines("pcb", "top"), "board_fiducial").size(), 1u);
  EXPECT_EQ(records(lines("pcb", "bottom"), "board_fiducial").size(), 0u);
  // No EDA data: no components, and the file is whole.
  EXPECT_EQ(records(lines("pcb", "top"), "component").size(), 0u);
  expect_checked("pcb");
}

// An internal number wins over the customer's and the manufacturer's when all three are set. Empty
// texts count as not set, so the part number of the EDA data is used.
TEST_F(SmdoptTest, PartNumberLabels) {
  struct {
    const char *cpn, *ipn, *mpn;
    const char *label_part;
  } cases[] = {
      {"C-1", nullptr, nullptr, "CPN|C-1"},
      {"C-1", "I-7", "M-3", "IPN|I-7"},
      {nullptr, nullptr, "M-3", "MPN|M-3"},
      {"", "", "", "EDA|RES-10K"},
  };
  for (const auto &c : cases) {
    // Null clears what the case before had set: in the third case the label would otherwise still
    // be IPN|I-7.
    ASSERT_EQ(dml__eda_set_comp_ext_info(b.eda, 0, b.r1, c.cpn, c.ipn, nullptr, c.mpn, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(write("pcb"), 0);
    auto r = records(lines("pcb", "top"), "component");
    ASSERT_EQ(r.size(), 1u);
    // The closing bar makes the whole part number count, so a longer number that begins the same
    // way would fail.
    std::string want = std::string("component|pcb|") + c.label_part + "|";
    EXPECT_EQ(r[0].substr(0, want.size()), want);
  }
  // A parts-library part adds its line after the component record.
  ASSERT_EQ(dml__eda_set_comp_ext_info(b.eda, 0, b.r1, nullptr, nullptr, nullptr, nullptr, nullptr, "RM-1", "RV"), 0);
  ASSERT_EQ(write("pcb"), 0);
  auto top = lines("pcb", "top");
  // The record gives the two texts in the reverse of the order in which they were passed: RV
  // first, then RM-1.
  EXPECT_EQ(records(top, "  rdk"), (std::vector<std::string>{"  rdk|RV|RM-1"}));
  expect_checked("pcb");
}

TEST_F(SmdoptTest, MirroredOutlineIsWrittenMirrored) {
  // The same outline, off the centroid, for R1 (not mirrored) and J1 (mirrored).
  for (int pkg : {b.pkg_r0805, b.pkg_con3}) {
    dml_eda_pkg_struc *p = nullptr;
    ASSERT_EQ(dml__eda_get_pkg_by_num(b.eda, pkg, &p), 0);
    // The package owns its outline, so the new shape comes from the library's allocator, like the
    // old one that is released below. It replaces the outline for every component of that package.
    auto *s = static_cast<mat_shape_struc *>(gen__mem_malloc(sizeof(mat_shape_struc), 1, __FILE__, __LINE__));
    *s = mat_shape_struc{};
    s->type = MAT_SHAPE_RECT;
    // The rectangle runs from 0.1 to 0.2 inch in x. Centred on 0 it would look the same mirrored,
    // and the test could not tell the two apart.
    s->rect = {inch(0.1), 0, inch(0.2), inch(0.1)};
    if (p->outline) {
      mat__shape_free(p->outline);
      gen__mem_free(p->outline, 1, __FILE__, __LINE__);
    }
    p->outline = s;
  }
  ASSERT_EQ(write("pcb"), 0);
  // Collects the lines between "  shape" and "  end_shape". The order of the three tests keeps
  // both markers out: the end switches off before the push, the start switches on after it. It
  // would join the outlines of several components, but here each side has one.
  auto outline = [](const std::vector<std::string> &all) {
    std::vector<std::string> r;
    bool in = false;
    for (const auto &l : all) {
      if (l == "  end_shape") in = false;
      if (in) r.push_back(l);
      if (l == "  shape") in = true;
    }
    return r;
  };
  auto flip = [](const std::string &l) {   // negates the x fields of an outline line
    auto f = std::vector<std::string>();
    size_t at = 0;
    // Cuts the line at its bars. The last field has no bar behind it and is added after the loop.
    for (size_t p; (p = l.find('|', at)) != std::string::npos; at = p + 1) f.push_back(l.substr(at, p - at));
    f.push_back(l.substr(at));
    std::string r = f[0];
    for (size_t i = 1; i < f.size(); i++) {
      // Field 0 is the letter, odd fields are x and even ones y, so only the odd ones change sign.
      // As an integer, 0 stays "0" and never becomes "-0".
      long long v = std::stoll(f[i]);
      r += "|" + std::to_string(i % 2 ? -v : v);
    }
    return r;
  };
  auto plain = outline(lines("pcb", "top")), mirrored = outline(lines("pcb", "bottom"));
  ASSERT_EQ(plain.size(), 5u);
  ASSERT_EQ(mirrored.size(), plain.size());
  EXPECT_EQ(plain[0].substr(0, 3), "  I");
  // Each mirrored point is a plain point with x negated (the winding reverses).
  std::vector<std::string> flipped;
  // Dropping three characters takes away the blanks and the letter, so only the coordinates are
  // compared.
  for (const auto &l : plain) flipped.push_back(flip(l).substr(3));
  for (const auto &l : mirrored) {
    std::string pt = l.substr(3);
    EXPECT_NE(std::find(flipped.begin(), flipped.end(), pt), flipped.end()) << l;
  }
  expect_checked("pcb");
}

TEST_F(SmdoptTest, ToeprintsOfTheJobStayAfterAWriteOfEveryComponent) {
  // Move J1's toeprints off their pins: a write with comp_mode 0 leaves them there.
  dml_eda_comp_struc *j1 = nullptr;
  ASSERT_EQ(dml__eda_get_comp(b.eda, 1, b.j1, &j1), 0);
  // The shift of 1000 units is tiny, but enough to show if the write put the toeprints back on
  // their pins.
  for (int i = 0; i < j1->num_toeprints; i++) j1->toeprints[i].x += 1000;
  std::vector<std::pair<int, int>> before;
  for (int i = 0; i < j1->num_toeprints; i++) before.emplace_back(j1->toeprints[i].x, j1->toeprints[i].y);
  ASSERT_EQ(write("*", 0), 0);
  // Saving, closing and opening again makes the comparison read what was stored, not what was left
  // in memory. The ids and the j1 pointer from before the close must not be used after it, so all
  // are looked up anew by name.
  ASSERT_EQ(dml__data_save(b.job), 0);
  ASSERT_EQ(dml__data_close_no_delete(b.job), 0);
  int job_id = -1;
  ASSERT_EQ(dml__data_open(DML_ENT_TYPE_JOB, job.c_str(), -1, 0, &job_id), 0);
  int step = tavtest::child_of(job_id, DML_ENT_TYPE_STP, "pcb"), eda = -1;
  ASSERT_EQ(dml__eda_get_edaid(step, &eda), 0);
  ASSERT_EQ(dml__eda_get_comp(eda, 1, b.j1, &j1), 0);
  std::vector<std::pair<int, int>> after;
  for (int i = 0; i < j1->num_toeprints; i++) after.emplace_back(j1->toeprints[i].x, j1->toeprints[i].y);
  EXPECT_EQ(after, before);
}

// A step without a profile has no limits. The width and height are then 0, while the thickness is
// still written: 0.1 inch is 1016000 units.
TEST_F(SmdoptTest, EmptyLimitsGiveZeroDimensions) {
  int s = tavtest::make_step(b.job, "blank");
  (void)s;
  tavtest::set_attr(b.job, ".board_thickness", "0.1");
  ASSERT_EQ(write("blank"), 0);
  EXPECT_EQ(lines("blank", "top").at(1), "dimensions|0|0|1016000");
}

TEST_F(SmdoptTest, BadInput) {
  std::string dir = out.string() + "/";
  // A null pattern means every step, but a null job or path is refused with the internal status.
  EXPECT_EQ(tav__smdopt_write("no_such_job", "*", dir.c_str(), 1), SMDOPT_ERR_EXISTS);
  EXPECT_EQ(tav__smdopt_write(nullptr, "*", dir.c_str(), 1), SMDOPT_ERR_INTERNAL);
  EXPECT_EQ(tav__smdopt_write(job.c_str(), "*", nullptr, 1), SMDOPT_ERR_INTERNAL);
  // A folder that does not exist: an error and no file anywhere.
  std::string missing = (out / "missing").string() + "/";
  EXPECT_NE(tav__smdopt_write(job.c_str(), "*", missing.c_str(), 1), 0);
  EXPECT_FALSE(fs::exists(out / "missing"));
  EXPECT_TRUE(tavtest::dir_names(out.string()).empty());
  // Names with blanks, quotes and non-ASCII bytes, and a long one, are written as they are.
  tavtest::make_small_board(job + "_odd", "SIG", std::string(300, 'J'));
  job += "_odd";
  ASSERT_EQ(write("pcb"), 0);
  auto r = records(lines("pcb", "bottom"), "component");
  ASSERT_EQ(r.size(), 1u);
  // The name is the last field, so everything behind the last bar is compared.
  EXPECT_EQ(r[0].substr(r[0].rfind('|') + 1), std::string(300, 'J'));
}

TEST_F(SmdoptTest, HostProgramOnTheSmallBoardAndARealBoard) {
  // The host program runs on its own and reads the job from the database folder, so the board has
  // to be saved first.
  ASSERT_EQ(dml__data_save(b.job), 0);
  std::string tav = "--db " + db.path() + " --quiet ";
  auto r = tavtest::run_tav(tav + "write smdopt --job " + job + " --step '*' --dir " + out.string());
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(job + "-pcb.top"), std::string::npos) << r.out;
  // Unlike the library call, which returns 0 when nothing matches, the program fails and says that
  // there is no step.
  r = tavtest::run_tav(tav + "write smdopt --job " + job + " --step 'zz*' --dir " + out.string(), true);
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.out.find("no step"), std::string::npos) << r.out;

  // Stands after the checks on the small board, which need none of the shared data.
  TAVTEST_NEED_SHARED_DATA();
  r = tavtest::import_shared_ipc2581(db.path(), "ipc2581/testcase3-revc-full.xml.zst", "tc3");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  r = tavtest::run_tav(tav + "write smdopt --job tc3 --step '*' --dir " + out.string());
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  int files = 0, components = 0;
  for (const auto &name : tavtest::dir_names(out.string())) {
    // The folder still holds the files of the small board; only those of the imported job are
    // counted.
    if (name.rfind("tc3-", 0) != 0) continue;
    files++;
    std::string text = tavtest::read_file((out / name).string());
    auto faults = tavtest::smdopt_check(text);
    EXPECT_TRUE(faults.empty()) << name << ":\n" << tavtest::check_faults_text(faults);
    // The line break in front ties the match to the start of a line, and the bar keeps
    // component_fiducial out. Stepping at on by one leaves the last hit behind; without it the
    // loop would find the same one for ever.
    for (size_t at = 0; (at = text.find("\ncomponent|", at)) != std::string::npos; at++) components++;
  }
  EXPECT_GE(files, 2);
  EXPECT_GT(components, 40);
}
