// The reader of "hooks/out_const" by both rule rows: which lines count, what
// the numbers become, and the refused files (folder, too large, unreadable).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "site_log.h"
#include "photoplot/tav_out_const.h"
#include "tav_formats.h"
#include "gen/gen.h"
#include "vek/vek.h"

namespace fs = std::filesystem;
using tavtest::log_capture;
using tavtest::site_dir;

namespace {

// One out_const text with the two results it must give: the raw numbers, and the level and start
// the polarity sort derives from them. Without numbers the sort takes 20 and 20. A start above the
// level is cut down to it, so level 4 with start 9 sorts as 4 and 4.
struct excimg_case {
  const char *name;
  const char *text;
  int level, start;           // numbers read (-1 not given)
  int sort_level, sort_start; // what the polarity sort takes
};

// A line counts from four fields on. A number above zero replaces the earlier one, while zero or a
// negative leaves it: 6 1 2 followed by 0 1 still reads as level 6, start 2. A number too big for
// an int ends the scan and nothing of its line is taken, so the 7 before 99999999999 is dropped,
// yet the read still returns 0.
const excimg_case k_excimg_cases[] = {
    {"comments_only", "# out_const of the site\n\n   \n#EXCIMG polarity_level 5 0 3\n", -1, -1, 20, 20},
    {"any_case", "excimg POLARITY_LEVEL 5 0 3\n", 5, 3, 5, 3},
    {"three_fields_skipped", "EXCIMG polarity_level 5\n", -1, -1, 20, 20},
    {"start_above_level", "EXCIMG polarity_level 4 1 9 # site value\n", 4, 9, 4, 4},
    {"later_lines_per_number", "EXCIMG polarity_level 6 1 2\nEXCIMG polarity_level 0 1\n", 6, 2, 6, 2},
    {"last_value_counts", "EXCIMG polarity_level 6 1 2\nEXCIMG polarity_level 8 1 7\n", 8, 7, 8, 7},
    {"other_format_or_word", "RPD polarity_level 6 1 2\nEXCIMG polarity 6 1 2\nEXCIMG polarity_level x 1 2\n", -1, -1,
     20, 20},
    {"negative_numbers_leave_earlier", "EXCIMG polarity_level 3 1 2\nEXCIMG polarity_level -4 1 -1\n", 3, 2, 3, 2},
    {"number_too_big_ends_scan", "EXCIMG polarity_level 7 99999999999 2\n", -1, -1, 20, 20},
    {"crlf_and_tabs", "EXCIMG\tpolarity_level\t9 1 4\r\n", 9, 4, 9, 4},
};

class OutConstExcimg : public ::testing::TestWithParam<excimg_case> {};

TEST_P(OutConstExcimg, NumbersAndSort) {
  const excimg_case &c = GetParam();
  site_dir s("out_const");
  s.file("hooks/out_const", c.text);
  tav_out_const_struc v;
  ASSERT_EQ(exci_read_out_const(&v), 0);
  EXPECT_EQ(v.level, c.level);
  EXPECT_EQ(v.start, c.start);
  // Zero is no expected result in the table, so a sort that left its outputs untouched would fail
  // here.
  int level = 0, start = 0;
  exci_out_const_pol_sort(v, &level, &start);
  EXPECT_EQ(level, c.sort_level);
  EXPECT_EQ(start, c.sort_start);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Lines, OutConstExcimg, ::testing::ValuesIn(k_excimg_cases),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(OutConst, AbsentFileGivesDefaults) {
  site_dir s("out_const_none");
  tav_out_const_struc v;
  // Seeded with 7 to show that the reader itself resets the three numbers to -1 when there is no
  // file.
  v.level = v.middle = v.start = 7;
  EXPECT_EQ(exci_read_out_const(&v), 0);
  EXPECT_EQ(v.level, -1);
  EXPECT_EQ(v.middle, -1);
  EXPECT_EQ(v.start, -1);
  int level = 0, start = 0;
  EXPECT_EQ(rpd_read_out_const(TAV_FORMAT_RPD, &level, &start), 0);
  EXPECT_EQ(level, -1);
  EXPECT_EQ(start, -1);
}

TEST(OutConst, ExcimgKeepsMiddle) {
  site_dir s("out_const_mid");
  // The middle number follows the same rule as the others: the 0 in the second line leaves the 4
  // of the first.
  s.file("hooks/out_const", "EXCIMG polarity_level 5 4 3\nEXCIMG polarity_level 5 0 3\n");
  tav_out_const_struc v;
  ASSERT_EQ(exci_read_out_const(&v), 0);
  EXPECT_EQ(v.middle, 4);
}

// The RPD row reads up to the first line of its format and stops there.
TEST(OutConst, RpdTakesFirstMatchingLineOnly) {
  // The first line of the asked format settles the result even when it gives little: 6 1 leaves
  // start at -1, and 0 1 0 leaves both at -1, though a full line follows. Lines of other formats
  // are passed over, and the match ignores case.
  struct row {
    const char *text;
    int format, level, start;
  } rows[] = {
      {"RPD polarity_level 6 1 2\nRPD polarity_level 8 1 7\n", TAV_FORMAT_RPD, 6, 2},
      {"RPD polarity_level 6 1\nRPD polarity_level 8 1 7\n", TAV_FORMAT_RPD, 6, -1},
      {"RPD polarity_level 0 1 0\nRPD polarity_level 8 1 7\n", TAV_FORMAT_RPD, -1, -1},
      {"EXCIMG polarity_level 3 1 2\nrpd Polarity_Level 4 1 9\n", TAV_FORMAT_RPD, 4, 9},
      {"RPD polarity_level 6 1 2\nHPGL1 polarity_level 5 1 3\n", TAV_FORMAT_HPGL1, 5, 3},
  };
  for (const auto &r : rows) {
    site_dir s("out_const_rpd");
    s.file("hooks/out_const", r.text);
    int level = 0, start = 0;
    ASSERT_EQ(rpd_read_out_const(r.format, &level, &start), 0) << r.text;
    EXPECT_EQ(level, r.level) << r.text;
    EXPECT_EQ(start, r.start) << r.text;
  }
}

TEST(OutConst, RpdSizeLimit) {
  const std::string line = "RPD polarity_level 6 1 2\n";
  for (size_t size : {size_t(10000), size_t(10001)}) {
    site_dir s("out_const_size");
    // The filler is a single '#' line, so only the first line carries numbers. That line has 25
    // bytes; for 10000, 9974 '#' and a line feed complete the size. The limit is inclusive: 10000
    // is read and 10001 refused.
    std::string text = line + std::string(size - line.size() - 1, '#') + "\n";
    ASSERT_EQ(text.size(), size);
    std::string path = s.file("hooks/out_const", text);
    log_capture log;
    int level = 0, start = 0;
    int status = rpd_read_out_const(TAV_FORMAT_RPD, &level, &start);
    if (size == 10000) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(level, 6);
      EXPECT_EQ(start, 2);
      EXPECT_EQ(log.text(), "");
    } else {
      EXPECT_EQ(status, RPD_ERR_INTERNAL);
      // A refused file still resets the level from 0 to -1, so callers don't keep the value they
      // passed in.
      EXPECT_EQ(level, -1);
      std::string t = log.text();
      EXPECT_NE(t.find("Output definition file is too large - " + path), std::string::npos) << t;
      EXPECT_NE(t.find("file size - 10001, limit is - 10000"), std::string::npos) << t;
    }
  }
}

// A folder, or anything else that is no regular file, stops both rows.
TEST(OutConst, NoRegularFileStopsBothRows) {
  site_dir s("out_const_dir");
  fs::create_directories(fs::path(s / "hooks/out_const"));
  // The first pass meets a folder, the second a FIFO. A plain open of a FIFO for reading waits for
  // a writer, so a reader that opened the file before checking its type would hang here.
  for (int fifo = 0; fifo < 2; fifo++) {
    if (fifo) {
      fs::remove(s / "hooks/out_const");
      ASSERT_EQ(mkfifo((s / "hooks/out_const").c_str(), 0600), 0);
    }
    log_capture log;
    tav_out_const_struc v;
    EXPECT_EQ(exci_read_out_const(&v), 307001);
    int level = 0, start = 0;
    EXPECT_EQ(rpd_read_out_const(TAV_FORMAT_RPD, &level, &start), RPD_ERR_INTERNAL);
    std::string t = log.text();
    std::string msg = "Illegal file type - " + (s / "hooks/out_const");
    size_t first = t.find(msg);
    ASSERT_NE(first, std::string::npos) << t;
    // Both readers log into the same capture, so the message must turn up a second time after the
    // first hit.
    EXPECT_NE(t.find(msg, first + 1), std::string::npos) << t;
  }
}

TEST(OutConst, UnreadableFileStopsBothRows) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root: every file opens";
  site_dir s("out_const_unread");
  std::string path = s.file("hooks/out_const", "EXCIMG polarity_level 5 0 3\n");
  // The file stays in place without permissions, because an absent one would give the defaults and
  // status 0.
  fs::permissions(path, fs::perms::none);
  log_capture log;
  tav_out_const_struc v;
  EXPECT_EQ(exci_read_out_const(&v), 307001);
  int level = 0, start = 0;
  EXPECT_EQ(rpd_read_out_const(TAV_FORMAT_RPD, &level, &start), RPD_ERR_INTERNAL);
  EXPECT_NE(log.text().find("unable to open file - " + path), std::string::npos);
}

TEST(OutConst, BadArguments) {
  // No out_const is written here. A missing file alone returns 0, so the errors below come from
  // the arguments.
  site_dir s("out_const_args");
  log_capture log;
  EXPECT_EQ(exci_read_out_const(nullptr), 307001);
  int level = 0, start = 0;
  EXPECT_EQ(rpd_read_out_const(TAV_NUM_FORMATS, &level, &start), RPD_ERR_INTERNAL);
  EXPECT_EQ(rpd_read_out_const(-1, &level, &start), RPD_ERR_INTERNAL);
  EXPECT_EQ(rpd_read_out_const(TAV_FORMAT_RPD, nullptr, &start), RPD_ERR_INTERNAL);
  // The lookup goes by format name, and a format without a rule gives null.
  EXPECT_EQ(tav_out_const_rule("DPF"), nullptr);
}

// A path longer than the row keeps is the path service's failure, unchanged.
TEST(OutConst, SitePathLongerThanTheRowKeeps) {
  site_dir s("out_const_long");
  // The path grows in short folder names, since file systems commonly limit a single name to 255
  // bytes.
  std::string deep = s.dir.str();
  while (deep.size() < 600) deep += "/abcdefghijklmnopqrstuvwxyz";
  // Lines for both formats are present, so a failing read is due to the path and not to the
  // content.
  tavtest::write_file(deep + "/hooks/out_const", "EXCIMG polarity_level 5 0 3\nRPD polarity_level 6 1 2\n");
  vek__set_site_dir(deep.c_str());
  log_capture log;
  tav_out_const_struc v;
  // This is the path service's status, not the 307001 the reader returns for a bad file or
  // argument.
  EXPECT_EQ(exci_read_out_const(&v), GEN_ERR_INTERNAL);
  int level = 0, start = 0;
  // The same path works for the RPD row, which shows that the shorter limit belongs to the EXCIMG
  // row alone.
  EXPECT_EQ(rpd_read_out_const(TAV_FORMAT_RPD, &level, &start), 0);
  EXPECT_EQ(level, 6);
}

} // namespace
