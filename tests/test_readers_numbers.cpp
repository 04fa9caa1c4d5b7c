// Numbers and words of the Gerber and Excellon readers: the message of each
// bad number or word, which quotes the word as written, with the line of
// its statement; and values of statements split over lines, written with
// blanks or in lower case.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "axy/axy.h"
#include "builder.h"
#include "dml/dml.h"
#include "files.h"
#include "gen/gen.h"
#include "readers/readers.h"
#include "tav_inp.h"

namespace {

// Silences the log for the life of the object, so a test that provokes errors on purpose doesn't
// flood the output. The destructor sets the flag to 0 rather than to its earlier value, so of two
// nested guards the inner one already ends the silence.
struct quiet {
  quiet() { gen__log_set_quiet(1); }
  ~quiet() { gen__log_set_quiet(0); }
};

// The outcome of one read. The message is filled only when the status is RD_ERR_SYNTAX; for
// success or another failure it stays empty.
struct reading {
  int status;
  std::string message;   // the syntax error's message, the file's path left out
};

// Reads text as a file of format into the layer lyr of job (emptied first).
reading read_text(const tavtest::temp_dir &dir, int job, int lyr, int format, const std::string &text) {
  std::string path = dir.file(format == TAV_FORMAT_EXC1 ? "in.xln" : "in.gbr", text);
  tav_inp_struc e;
  std::strncpy(e.lib.path, path.c_str(), TAV_INP_PATH_LEN);
  tav__axy_get_params(e.lib.path, 0, &e.lib.axy);
  e.user.identify = 1;
  e.user.format = format;
  e.user.visible = 1;
  e.layer.target = lyr;
  if (format == TAV_FORMAT_EXC1) e.u.nc.slot[0].units = 1;
  // The tests share one layer among their cases. Without emptying it, a search for the first
  // feature could return one left by an earlier case.
  dml__f_lyr_trunc(lyr);
  int brk = 0;
  int s = format == TAV_FORMAT_EXC1 ? tav__iexc_translate(job, &e, 1, 0, &brk) : tav__i274x_translate(job, &e, 1, 0, &brk);
  std::string m = s == RD_ERR_SYNTAX ? gen__err_ext_get(RD_ERR_SYNTAX) : "";
  std::string tail = " - " + path;
  // The reader ends its message with " - " and the path, which differs from run to run, so it is
  // cut off to let the tables hold fixed text. The size test comes first because m.size() -
  // tail.size() is unsigned and would wrap on a shorter message. A message without this ending is
  // kept whole.
  if (m.size() >= tail.size() && m.compare(m.size() - tail.size(), tail.size(), tail) == 0) m.resize(m.size() - tail.size());
  return {s, m};
}

const char kGerberHead[] = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.01*%\nD10*\n";   // four lines
const char kExcellonHead[] = "M48\nMETRIC,TZ,000.000\nT1C0.8\n%\nT1\n";        // five lines

TEST(ReaderNumbers, BadNumbersAndWordsAreQuotedWithTheirLine) {
  tavtest::temp_dir dir("rd_numbers");
  int job = tavtest::make_job("rd_numbers_job");
  int lyr = tavtest::make_layer(tavtest::make_step(job, "pcb"), "l");
  quiet q;
  struct {
    int format;
    const char *body;   // after the head of the format
    // Compared in full, line number included. That number counts the head: in "M48\nT2C1.2.3\n%\n"
    // the bad size is on the body's second line, hence 5 + 2 = 7.
    const char *message;
  } cases[] = {
      {TAV_FORMAT_GERBER_274X, "X1.2.3Y0D03*\n", "bad coordinate 1.2.3 (line 5)"},
      {TAV_FORMAT_GERBER_274X, "X0Y-+5D03*\n", "bad coordinate -+5 (line 5)"},
      {TAV_FORMAT_GERBER_274X, "G75*\nG03X100Y0I1..0J0D01*\n", "bad coordinate 1..0 (line 6)"},
      {TAV_FORMAT_GERBER_274X, "G75*\nG03X100Y0I0J.D01*\n", "bad coordinate . (line 6)"},
      // a statement over two lines is reported at the line it starts on
      {TAV_FORMAT_GERBER_274X, "X10\n000Y1.2.3D03*\n", "bad coordinate 1.2.3 (line 5)"},
      {TAV_FORMAT_GERBER_274X, "XD03*\n", "word without a number in XD03 (line 5)"},
      {TAV_FORMAT_GERBER_274X, "D5*\n", "bad D-code D5 (line 5)"},
      {TAV_FORMAT_GERBER_274X, "D-12*\n", "bad D-code D-12 (line 5)"},
      {TAV_FORMAT_GERBER_274X, "G1.5*\n", "unknown word G1.5 (line 5)"},
      {TAV_FORMAT_GERBER_274X, "X0Y0K12D03*\n", "unknown word K12 (line 5)"},
      {TAV_FORMAT_GERBER_274X, "%ADD11C,0.0.1*%\n", "bad aperture size 0.0.1 (line 5)"},
      {TAV_FORMAT_GERBER_274X, "%ADD11R,0.01X-.*%\n", "bad aperture size -. (line 5)"},
      {TAV_FORMAT_GERBER_274X, "%SRX2Y1I1..0J0*%\n", "bad aperture size 1..0 (line 5)"},
      {TAV_FORMAT_GERBER_274X, "%OFA0.1B1.2.3*%\n", "bad aperture size 1.2.3 (line 5)"},
      {TAV_FORMAT_EXC1, "X1.2.3Y0\n", "bad coordinate 1.2.3 (line 6)"},
      {TAV_FORMAT_EXC1, "X100\nY--1\n", "bad coordinate --1 (line 7)"},
      {TAV_FORMAT_EXC1, "X1000Y1000G85X3000Y1.2.\n", "bad coordinate 1.2. (line 6)"},
      {TAV_FORMAT_EXC1, "X1000Y1000G85X3000#1000\n", "unreadable line X3000#1000 (line 6)"},
      {TAV_FORMAT_EXC1, "X10#00G85X3000Y1000\n", "unreadable line X10#00 (line 6)"},
      {TAV_FORMAT_EXC1, "G93X1.2.3Y0\n", "bad coordinate 1.2.3 (line 6)"},
      {TAV_FORMAT_EXC1, "X0Y0\nR-1X100\n", "bad repeat count R-1 (line 7)"},
      {TAV_FORMAT_EXC1, "X0Y0\nR2X1..0\n", "bad coordinate 1..0 (line 7)"},
      {TAV_FORMAT_EXC1, "G00X0Y0\nM15\nG02X1000Y0A-5\n", "bad arc radius -5 (line 8)"},
      {TAV_FORMAT_EXC1, "G00X0Y0\nM15\nG03X1000Y0I1..0J0\n", "bad coordinate 1..0 (line 8)"},
      {TAV_FORMAT_EXC1, "M48\nT2C1.2.3\n%\n", "bad tool size 1.2.3 (line 7)"},
      {TAV_FORMAT_EXC1, "M48\nT2C-0.5\n%\n", "bad tool size -0.5 (line 7)"},
  };
  for (const auto &c : cases) {
    std::string text = std::string(c.format == TAV_FORMAT_EXC1 ? kExcellonHead : kGerberHead) + c.body;
    reading r = read_text(dir, job, lyr, c.format, text);
    // EXPECT lets the remaining cases run after a mismatch. A bad number that was accepted fails
    // both checks, as its message is empty.
    EXPECT_EQ(r.status, RD_ERR_SYNTAX) << c.body;
    EXPECT_EQ(r.message, c.message) << c.body;
  }
  dml__data_close(job);
}

TEST(ReaderNumbers, StatementsOverLinesBlanksAndLowerCaseReadTheirValues) {
  tavtest::temp_dir dir("rd_numbers_ok");
  int job = tavtest::make_job("rd_numbers_ok_job");
  int lyr = tavtest::make_layer(tavtest::make_step(job, "pcb"), "l");
  struct {
    int format;
    const char *body;
    // In database units, 10160000 to the inch and 400000 to the millimetre. X10 and 000 on two
    // lines join to 10000, or 1.0 inch. In the G93 case the origin of 1 mm is added to X500,
    // giving 1.5 mm or 600000; a feature made by the G93 line itself would come first and show
    // 400000.
    int x, y;   // the first feature's point (a line's start)
  } cases[] = {
      {TAV_FORMAT_GERBER_274X, "X10\n000Y-5\r\n000D03*\n", 10160000, -5080000},   // 1.0, -0.5 inch
      {TAV_FORMAT_GERBER_274X, "  X+.5Y025000D03*\n", 5080000, 25400000},
      {TAV_FORMAT_GERBER_274X, "G04 X1.2.3 is a comment*\nX1Y2D03*\n", 1016, 2032},
      {TAV_FORMAT_EXC1, "x 10000 y5000\r\n", 4000000, 2000000},   // 10 mm, 5 mm
      {TAV_FORMAT_EXC1, "X1.5Y-0.25\n", 600000, -100000},
      {TAV_FORMAT_EXC1, "X1000Y2000G85X3000Y2000\n", 400000, 800000},
      {TAV_FORMAT_EXC1, "G93X1000Y1000\nX500Y0\n", 600000, 400000},
  };
  for (const auto &c : cases) {
    std::string text = std::string(c.format == TAV_FORMAT_EXC1 ? kExcellonHead : kGerberHead) + c.body;
    reading r = read_text(dir, job, lyr, c.format, text);
    // ASSERT, since a refused text leaves no dependable feature to look at; the reader's message
    // goes into the failure text.
    ASSERT_EQ(r.status, 0) << c.body << ": " << r.message;
    dml_feat_struc f{};
    // Restarted at 0 for each case, so the search finds the first feature of the text just read.
    int cursor = 0;
    ASSERT_TRUE(dml__f_find_next_fn(lyr, 0, &cursor, 0, &f, __FILE__, __LINE__)) << c.body;
    EXPECT_EQ(f.x, c.x) << c.body;
    EXPECT_EQ(f.y, c.y) << c.body;
    // Frees what the search filled in, once per case and only after x and y have been compared.
    dml__f_free(&f, 1);
  }
  dml__data_close(job);
}

} // namespace
