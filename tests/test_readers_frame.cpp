// The readers of their own modules in the reader frame: each one, called as
// the input road calls it, stops at a progress step with the frame's stop
// result and reports its first bad line once, naming that line. The frame's
// own rules are in test_rd_frame.cpp; each reader's statements in its tests.
#include <gtest/gtest.h>

#include <string>

#include "input/tav_cpl.h"
#include "dml/dml.h"
#include "dml/dml_eda.h"
#include "files.h"
#include "gen/gen.h"
#include "input/tav_iquib.h"
#include "nc/tav_drlbase.h"
#include "nc/tav_ipda.h"
#include "nc/tav_ipos.h"
#include "nc/tav_ism.h"
#include "nc/tav_itru.h"
#include "nc/tav_iwes.h"
#include "nc_layer.h"
#include "tav_inp.h"
#include "tav_inp_api.h"

namespace {

tavtest::nc_scratch &env() {
  static auto *e = new tavtest::nc_scratch("rd_frame_readers");
  return *e;
}

// Numbers as written: inch, or millimetre for Wessel.
tav_axy_struc plain(int units) {
  tav_axy_struc a;
  a.units = units;
  a.nf[0] = 10;
  a.nf[1] = 0;
  a.decimal = 1;
  a.sep = '\n';
  a.analysed = 1;
  return a;
}

using translate_fn = int (*)(int, tav_inp_struc *, int, int, int *);

// The placement-list reader has no entry: it is called with the entry's step and path.
int cpl_translate(int, tav_inp_struc *e, int, int, int *) { return tav__cpl_translate(e->stpid, e->lib.path, 0); }

// What a run read: features of the target layer, nets listed, components placed.
int features(const tav_inp_struc &e, const std::string &) {
  int n = 0;
  dml__f_count(e.layer.target, &n);
  return n;
}
int nets(const tav_inp_struc &, const std::string &log) {
  int n = 0;
  for (size_t at = log.find("Net: "); at != std::string::npos; at = log.find("Net: ", at + 1)) n++;
  return n;
}
int components(const tav_inp_struc &e, const std::string &) {
  int eda = -1, top = 0;
  if (dml__eda_get_edaid(e.stpid, &eda) != 0 || eda < 0) return 0;
  dml__eda_get_num_comps(eda, DML_EDA_SIDE_TOP, 1, &top);
  return top;
}

struct reader {
  const char *name;
  int format;
  translate_fn translate;
  int units;
  int (*amount)(const tav_inp_struc &, const std::string &);
  std::string head, line, tail;   // a long program: head, line repeated past two progress chunks, tail
  int stop_status;                // what a stopped run gives, its break flag set but for the placement list
  std::string bad;                // a program whose first bad line is named
  int bad_status;
  const char *bad_message;        // the log line naming it, the program's path after "%s"
};

struct run {
  int status = -1, brk = -1, amount = 0;
  std::string log, path;
};

run translate(const reader &r, const std::string &program) {
  tavtest::temp_dir logdir("rd_frame_readers_log");
  std::string log = logdir / "log.txt";
  int lyr = -1;
  std::string path = env().next(".prg", program, &lyr);
  tav_inp_struc e;
  gen__str_ncpy(e.lib.path, path.c_str(), TAV_INP_PATH_LEN);
  e.lib.axy = plain(r.units);
  e.user.identify = 1;
  e.user.format = r.format;
  e.user.visible = 1;
  e.layer.target = lyr;
  e.stpid = tavtest::make_step(env().job, "s" + std::to_string(env().runs));
  gen__log_set_quiet(1);
  gen__log_set_file(log.c_str());
  gen__err_ext_clear();
  run out;
  out.path = path;
  out.brk = 0;
  out.status = r.translate(env().job, &e, 1, 0, &out.brk);
  gen__log_set_file(nullptr);
  gen__log_set_quiet(0);
  out.log = tavtest::read_file(log);
  out.amount = r.amount(e, out.log);
  return out;
}

const reader k_readers[] = {
    {"pda", TAV_FORMAT_PDA, ipda_translate, 0, features, "T1\nX0Y0\n", "\n", "X1Y1\n", 0,
     "X1Y1\nM50L2X0Y0\nX1Y1R0\nM51\nX1Y1R0\n", IPDA_ERR_STATE, "ERROR: Error in line 2\n"},   // in a loop
    {"posalux", TAV_FORMAT_POSALUX, ipos_translate, 0, features, "T1\nX0Y0\n", "\n", "X1Y1\n", 0,
     "X1Y1\nX2Y2\nX1Y1L100001\nX1Y1L100001\n", IPOS_ERR_STATE, "ERROR: Error in line 2\n"},
    {"wessel", TAV_FORMAT_WESSEL, iwes_translate, 1, features, "T1\nX0Y0\n", "\n", "X1Y1\n", 0,
     "X1Y1\nX2Y2\nM19X10Y5\nM19X10Y5\n", IWES_ERR_STATE, "ERROR: Error in line 2\n"},
    {"trudrill", TAV_FORMAT_TRUDRL, itru_translate, 0, features, "T1\nX0Y0\n", "\n", "X1Y1\n", 0,
     "X1Y1\nX2Y2\nG84X0.005\nG84X0.005\n", DRLBASE_ERR_CMD, "ERROR: Error in: G84X0.005 (line 3)\n"},
    {"sieb & meyer", TAV_FORMAT_SM3000, tav__ism_translate, 0, features, "%%3000\nT1\nX0Y0\n", "\n", "X1Y1\n", 0,
     "%%3000\nT1\nX0Y0\nG1X1Y0\nG2X1Y0r1\nG2X1Y0r1\n", ISM_ERR_STATEMENT, "ERROR: Error in line 5 - %s\n"},
    {"sieb & meyer, experimental", TAV_FORMAT_SM_EXP, itru_translate_sm, 0, features, "T1\nX0Y0\n", "\n", "X1Y1\n",
     0, "X1Y1\nX2Y2\nG84X0.005\nG84X0.005\n", DRLBASE_ERR_CMD, "ERROR: Error in: G84X0.005 (line 3)\n"},
    {"quib", TAV_FORMAT_QUIB, tav__iquib_translate, 0, nets, "*QUIB2000*\n*NET\n", "\n", "*SIG* A\nU1.1\n", 0,
     "", 0, nullptr},   // a netlist is listed as it is: no line is bad
    {"placement list", 0, cpl_translate, 0, components, "", "C * 1 1 * * 0 top\n", "D * 1 1 * * 0 top\n",
     INP_ERR_STOPPED, "A * 1 1 * * 0 top\nB * q 1 * * 0 top\nC * 1 1 * * 0 q\n", CPL_ERR_LINE,
     "INTERNAL: Illegal x coord in cpl file, line num: 2\n"},
};

// Lines repeated until the text passes two progress chunks of 256 KB.
std::string long_program(const reader &r) {
  std::string body;
  for (size_t n = 0; body.size() < 2 * 256 * 1024 + 100; n++) {
    std::string l = r.line;
    if (l[0] == 'C') l = "C" + std::to_string(n) + l.substr(1);   // components of their own names
    body += l;
  }
  return r.head + body + r.tail;
}

} // namespace

TEST(ReaderFrameReaders, StopAtAProgressStepWithTheFramesStopResult) {
  for (const reader &r : k_readers) {
    SCOPED_TRACE(r.name);
    const std::string program = long_program(r);
    run whole = translate(r, program);
    ASSERT_EQ(whole.status, 0) << whole.log;
    EXPECT_EQ(whole.brk, 0);
    ASSERT_GT(whole.amount, 0);

    gen__com_progress_stop_at(2);   // the step after the first chunk of bytes
    run stopped = translate(r, program);
    gen__com_progress_stop_at(0);
    EXPECT_EQ(stopped.status, r.stop_status) << stopped.log;
    EXPECT_EQ(stopped.brk, r.stop_status == 0 ? 1 : 0);
    EXPECT_LT(stopped.amount, whole.amount);   // the reading ended at the stop
    EXPECT_EQ(gen__com_progress_depth(), 0);
  }
}

TEST(ReaderFrameReaders, TheFirstBadLineIsNamedOnce) {
  for (const reader &r : k_readers) {
    if (!r.bad_message) continue;
    SCOPED_TRACE(r.name);
    run got = translate(r, r.bad);
    EXPECT_EQ(got.status, r.bad_status);
    std::string message = r.bad_message;
    size_t at = message.find("%s");
    if (at != std::string::npos) message.replace(at, 2, got.path);
    size_t first = got.log.find(message);
    EXPECT_NE(first, std::string::npos) << got.log;
    // The later bad line gives no second message of that form.
    std::string form = message.substr(0, message.find_first_of("0123456789"));
    EXPECT_EQ(got.log.find(form, first + 1), std::string::npos) << got.log;
  }
}

TEST(ReaderFrameReaders, UnreadableFilesGiveTheReadersOpenStatus) {
  struct row {
    const char *name;
    translate_fn translate;
    int format, status;
  } rows[] = {
      {"pda", ipda_translate, TAV_FORMAT_PDA, IPDA_ERR_OPEN},
      {"posalux", ipos_translate, TAV_FORMAT_POSALUX, IPOS_ERR_OPEN},
      {"wessel", iwes_translate, TAV_FORMAT_WESSEL, IWES_ERR_OPEN},
      {"trudrill", itru_translate, TAV_FORMAT_TRUDRL, DRL_ERR_OPEN},
      {"sieb & meyer", tav__ism_translate, TAV_FORMAT_SM1000, ISM_ERR_OPEN},
      {"quib", tav__iquib_translate, TAV_FORMAT_QUIB, IQUIB_ERR_FILE},
  };
  tavtest::quiet_log q;
  for (const row &r : rows) {
    // A folder where the file should be: it opens, but reads no text.
    tav_inp_struc e;
    gen__str_ncpy(e.lib.path, env().dir.str().c_str(), TAV_INP_PATH_LEN);
    e.lib.axy = plain(0);
    e.user.identify = 1;
    e.user.format = r.format;
    e.user.visible = 1;
    e.layer.target = env().fresh_layer();
    e.stpid = env().step;
    int brk = 0;
    EXPECT_EQ(r.translate(env().job, &e, 1, 0, &brk), r.status) << r.name;
    // An entry of another format is refused by the entry check.
    e.user.format = r.format == TAV_FORMAT_PDA ? TAV_FORMAT_POSALUX : TAV_FORMAT_PDA;
    EXPECT_NE(r.translate(env().job, &e, 1, 0, &brk), 0) << r.name;
  }
}
