// Quib netlists: recognition (banner lines, net lines, directories), the
// listing of signals and pins written to the log, stops, bad files, and the
// road from "tav input".
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "builder.h"
#include "files.h"
#include "input_files.h"
#include "tool.h"
#include "dml/dml.h"
#include "dml/dml_net.h"
#include "gen/gen.h"
#include "input/tav_inp_int.h"
#include "input/tav_iquib.h"
#include "tav_inp.h"

namespace {

using tavtest::temp_dir;
using tavtest::test_job;

// Scoped switch: the log is quiet while an object lives. The destructor sets 0 and does not
// restore an earlier value, so an inner `quiet` that ends also ends the effect of an outer one.
// `translate` has its own, so a caller should not count on quiet lasting past that call.
struct quiet {
  quiet() { gen__log_set_quiet(1); }
  ~quiet() { gen__log_set_quiet(0); }
};

// Fills in only the path and the directory flag. The tests set the `user` fields and the step
// themselves, since each call under test expects a different state of them.
tav_inp_struc entry(const std::string &path, bool is_dir = false) {
  tav_inp_struc e;
  std::strncpy(e.lib.path, path.c_str(), TAV_INP_PATH_LEN);
  e.lib.is_dir = is_dir ? 1 : 0;
  return e;
}

std::string lines(int n, const std::string &line) {
  std::string s;
  for (int i = 0; i < n; i++) s += line;
  return s;
}

// The log lines a translation writes, with its status and break flag.
struct listing {
  // Both start at -1, so a status or break flag of 0 in a result was really set by the
  // translation.
  int status = -1, brk = -1;
  std::string log;
};

// Marks the entry as identified Quib by hand instead of calling `tav__iquib_identify`, so files
// that identification would turn down, such as an empty one, still reach the translator.
listing translate(const std::string &path, int step) {
  temp_dir logdir("quib_log");
  std::string log = logdir / "log.txt";
  quiet q;
  // Lines still reach this file while the log is quiet; the listings compared by the tests come
  // from here.
  gen__log_set_file(log.c_str());
  tav_inp_struc e = entry(path);
  e.user.identify = 1;
  e.user.format = TAV_FORMAT_QUIB;
  e.stpid = step;
  listing r;
  r.status = tav__iquib_translate(1, &e, 1, 0, &r.brk);
  // Detach the log before reading it back, so that nothing logged later lands in this listing.
  gen__log_set_file(nullptr);
  r.log = tavtest::read_file(log);
  return r;
}

TEST(QuibIdentify, BannerAndNetLines) {
  struct row {
    const char *what;
    std::string text;
    int identified;
  } rows[] = {
      {"banner on line 10", lines(9, "x\n") + "*QUIB2000* board\n*NET\n", 1},
      {"banner on line 11", lines(10, "x\n") + "*QUIB2000* board\n*NET\n", 0},
      {"perform banner", "*QUIB-PERFORM-1\n*Net list\n", 1},
      {"net line 500 after banner", "*QUIB2000*\n" + lines(499, "x\n") + "*NET\n", 1},
      {"net line 501 after banner", "*QUIB2000*\n" + lines(500, "x\n") + "*NET\n", 0},
      {"no net line", "*QUIB2000*\n*SIG* A\nU1.1\n*END*\n", 0},
      {"lower-case net", "*QUIB2000*\n*net\n", 0},
      {"banner not at line start", " *QUIB2000*\n*NET\n", 0},
      {"long first line counts as runs", std::string(98 * 10, 'x') + "\n*QUIB2000*\n*NET\n", 0},
      {"line of 1000 characters after banner", "*QUIB2000*\n" + std::string(1000, 'y') + "\n*NET\n", 1},
      {"empty file", "", 0},
  };
  temp_dir dir("quib_id");
  quiet q;
  for (const row &r : rows) {
    tav_inp_struc e = entry(dir.file("f.net", r.text));
    // Set beforehand, so a 0 afterwards shows that identification cleared the flag and did not
    // just leave it alone.
    e.user.identify = 1;
    // A file that is not Quib is no error: the status is 0 and only the flag tells the difference.
    EXPECT_EQ(tav__iquib_identify(1, &e, 1, 0), 0) << r.what;
    EXPECT_EQ(e.user.identify, r.identified) << r.what;
    if (r.identified) {
      EXPECT_EQ(e.user.format, TAV_FORMAT_QUIB) << r.what;
      EXPECT_EQ(e.user.visible, 1) << r.what;
    }
  }
}

TEST(QuibIdentify, DirectoriesMissingFilesAndBadArguments) {
  temp_dir dir("quib_dir");
  quiet q;
  tav_inp_struc d = entry(dir.str(), true);
  d.user.identify = 1;
  // An entry flagged as a directory is passed over quietly: status 0, flag cleared. The same path
  // without the flag is an error below.
  EXPECT_EQ(tav__iquib_identify(1, &d, 1, 0), 0);
  EXPECT_EQ(d.user.identify, 0);
  // A directory not flagged as one is no regular file.
  tav_inp_struc f = entry(dir.str());
  EXPECT_EQ(tav__iquib_identify(1, &f, 1, 0), IQUIB_ERR_FILE);
  EXPECT_NE(std::string(gen__err_ext_get(IQUIB_ERR_FILE)).find("Illegal file type - "), std::string::npos);
  tav_inp_struc m = entry(dir / "missing.net");
  EXPECT_EQ(tav__iquib_identify(1, &m, 1, 0), IQUIB_ERR_FILE);
  EXPECT_EQ(m.user.identify, 0);
  // The last argument is 0 in the other calls; 1 is refused as an internal error, before the
  // missing file is reported.
  EXPECT_EQ(tav__iquib_identify(1, &m, 1, 1), IQUIB_ERR_INTERNAL);
  EXPECT_EQ(tav__iquib_identify(1, nullptr, 1, 0), IQUIB_ERR_INTERNAL);
}

TEST(QuibTranslate, ListsSignalsAndPins) {
  test_job job("quib_list");
  int step = tavtest::make_step(job, "pcb");
  temp_dir dir("quib_tr");
  // Pin 0 is a valid number, a part without a dot or with a letter after it is listed as it
  // stands, and a carriage return is dropped. `*Sigma` and `*Signal` open a net, `*SIGNAL`, `*SIG`
  // and `*sig` do not, and X1.1 after such a line is not added to the net before it. `*End` stops
  // the reading, so AFTER is missing.
  std::string path = dir.file("board.net",
                              "*QUIB2000*\n*NET\n"
                              "*SIG* GND\n"
                              "U12.7 U13.0\n"
                              "U12 U12.A\r\n"
                              "*Sigma VCC\n"
                              "R1.2\n"
                              "*SIGNAL NOTANET\n"
                              "X1.1\n"
                              "*SIG NOTEITHER\n"
                              "*sig lower\n"
                              "*Signal CLK\n"
                              "*End\n"
                              "*SIG* AFTER\n"
                              "Z1.1\n");
  listing r = translate(path, step);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.brk, 0);
  // Compared whole, so a stray line for one of the ignored signals would fail here too.
  EXPECT_EQ(r.log,
            "Net: GND\n"
            "| Part U12 Pin #7 | Part U13 Pin #0 |\n"
            "| U12 | U12.A |\n"
            "Net: VCC\n"
            "| Part R1 Pin #2 |\n"
            "Net: CLK\n");
  // The step's netlist of type 0 is the active one again.
  int netid = -1, active = 0;
  ASSERT_EQ(dml__net_name2netid(step, dml__net_type2name(0), &netid), 0);
  EXPECT_EQ(dml__net_is_active(netid, &active), 0);
  EXPECT_EQ(active, 1);
}

TEST(QuibTranslate, StopsAndBadFiles) {
  test_job job("quib_bad");
  int step = tavtest::make_step(job, "pcb");
  temp_dir dir("quib_bad");
  // A stop at the first step reads nothing: an empty file would fail.
  std::string empty = dir.file("empty.net", "");
  gen__com_progress_stop_at(1);
  listing stopped = translate(empty, step);
  // Back to 0, or the stop would also hit the translations of the rows below.
  gen__com_progress_stop_at(0);
  // A stop is no error: the status stays 0 and the break flag alone reports it.
  EXPECT_EQ(stopped.status, 0);
  EXPECT_NE(stopped.brk, 0);
  EXPECT_EQ(stopped.log, "");
  // Progress depth must be back at 0 on each way out, after a stop as well as after the failures
  // below.
  EXPECT_EQ(gen__com_progress_depth(), 0);

  struct row {
    const char *what;
    std::string text;
    int status;
    // Text that must occur somewhere in the log, for failing rows the error message. A part name
    // of 39 characters passes and one of 40 fails the translation, while an overlong pin line or a
    // missing end line does not.
    const char *log_has;
  } rows[] = {
      {"empty file", "", IQUIB_ERR_INTERNAL, "input file is empty - "},
      {"part name of 40", "*QUIB2000*\n*NET\n*SIG* A\n" + std::string(40, 'P') + ".1\n", IQUIB_ERR_INTERNAL,
       "(p - field <= 39)"},
      {"part name of 39", "*QUIB2000*\n*NET\n*SIG* A\n" + std::string(39, 'P') + ".1\n", 0, "Pin #1 |"},
      {"net name of 99", "*QUIB2000*\n*NET\n*SIG* " + std::string(99, 'N') + "\nU1.1\n*SIG* B\nU2.2\n", 0,
       "Net: B\n| Part U2 Pin #2 |"},
      {"no end line", "*QUIB2000*\n*NET\n*SIG* A\nU1.1", 0, "Net: A\n| Part U1 Pin #1 |\n"},
      {"pin line of 1000", "*QUIB2000*\n*NET\n*SIG* A\n" + std::string(1000, 'u') + "\n", 0, "Net: A\n| "},
      {"signal without name", "*QUIB2000*\n*NET\n*SIG*\nU1.1\n", 0, "Net: \n| Part U1 Pin #1 |"},
  };
  for (const row &r : rows) {
    // The rows share one step, so each translation runs on the netlist left by the row before,
    // including after a failure.
    listing l = translate(dir.file("f.net", r.text), step);
    EXPECT_EQ(l.status, r.status) << r.what;
    EXPECT_NE(l.log.find(r.log_has), std::string::npos) << r.what << ": " << l.log;
    EXPECT_EQ(gen__com_progress_depth(), 0) << r.what;
  }
  // An entry that is not an identified Quib entry.
  quiet q;
  tav_inp_struc e = entry(empty);
  // The step is set, so the refusal comes from the entry not being identified.
  e.stpid = step;
  int brk = 0;
  EXPECT_EQ(tav__iquib_translate(1, &e, 1, 0, &brk), IQUIB_ERR_INTERNAL);
  EXPECT_EQ(tav__iquib_translate(1, &e, 1, 0, nullptr), IQUIB_ERR_INTERNAL);
}

TEST(QuibTranslate, FromTheInputRoad) {
  tavtest::scratch_db db;
  temp_dir dir("quib_tool");
  // The netlist gets a subdirectory of its own, so the log written beside it is not among the
  // input files.
  dir.file("in/board.net", "*QUIB2000*\n*NET\n*SIG* GND\nU12.7 U13.1\n*END*\n");
  std::string log = dir / "log.txt";
  std::string cmd = "--db " + tavtest::shell_quote(db.path()) + " job create q";
  ASSERT_EQ(tavtest::run_tav(cmd).code, 0);
  // A netlist is read into a step: without one the command asks for it.
  tavtest::tool_result r = tavtest::run_tav("--quiet --db " + tavtest::shell_quote(db.path()) + " input " +
                                            tavtest::shell_quote(dir / "in") + " --job q");
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  // The message names both the input directory and the file found in it with its format, so
  // identification has already run when the missing step is noticed.
  EXPECT_NE(r.err.find("--step is needed to translate " + (dir / "in") + " - " + (dir / "in/board.net") +
                       " (QUIB) is read into the netlist of a step"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("900002"), std::string::npos) << r.out;
  r =
      tavtest::run_tav("--quiet --db " + tavtest::shell_quote(db.path()) + " --log " + tavtest::shell_quote(log) +
                       " input " + tavtest::shell_quote(dir / "in") + " --job q --step pcb");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("QUIB "), std::string::npos) << r.out;
  // The listing is looked for in the log file, not in the tool's output, which holds the line with
  // the format's name.
  std::string text = tavtest::read_file(log);
  EXPECT_NE(text.find("Net: GND\n| Part U12 Pin #7 | Part U13 Pin #1 |\n"), std::string::npos) << text;
}

} // namespace
