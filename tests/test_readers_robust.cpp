// Robustness of the readers on damaged input: real and example files with
// bytes changed, cut or repeated are read to the end or refused with the
// reader's own status, never a crash, a hang or a status of another module.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "builder.h"
#include "files.h"
#include "axy/axy.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "photoplot/tav_exci.h"
#include "readers/readers.h"
#include "tav_inp.h"

namespace fs = std::filesystem;

namespace {

using tavtest::read_file;

// A damaged copy of text: a few bytes replaced, a run cut or repeated.
std::string damage(const std::string &text, std::mt19937 &rng) {
  std::string t = text;
  if (t.empty()) return t;
  static const char alphabet[] = "0123456789XYIJDGMT%*,.-+\n ;=#FSAR/zZ\x01\xff";
  int edits = 1 + rng() % 4;
  for (int k = 0; k < edits; k++) {
    size_t at = rng() % t.size();
    switch (rng() % 4) {
      case 0: t[at] = alphabet[rng() % (sizeof alphabet - 1)]; break;
      case 1: t.erase(at, 1 + rng() % 40); break;
      case 2: t.insert(at, t.substr(at, 1 + rng() % 60)); break;
      default: t.resize(at); break;
    }
    if (t.empty()) break;
  }
  return t;
}

struct quiet {
  quiet() { gen__log_set_quiet(1); }
  ~quiet() { gen__log_set_quiet(0); }
};

struct job_fixture {
  int job, step, lyr;
  explicit job_fixture(const char *name) {
    job = tavtest::make_job(name);
    step = tavtest::make_step(job, "pcb");
    lyr = tavtest::make_layer(step, "l");
  }
  ~job_fixture() { dml__data_close(job); }
};

bool module_status(int s, int module) { return s == 0 || s / 1000 == module; }

} // namespace

namespace {
struct damaged_source {
  std::string path;
  int format;
};

// Reads 120 damaged copies of each source file with its reader: every status
// is the parsing library's or the reader's own, never a crash.
void read_damaged_copies(const std::vector<damaged_source> &sources) {
  job_fixture f("robust_readers_job");
  std::mt19937 rng(99);
  std::string path = tavtest::temp_path("robust_damaged");
  quiet q;
  for (auto &src : sources) {
    std::string text = read_file(src.path);
    ASSERT_FALSE(text.empty()) << src.path;
    for (int round = 0; round < 120; round++) {
      std::string bad = damage(text, rng);
      std::ofstream(path, std::ios::binary | std::ios::trunc) << bad;
      tav_inp_struc e;
      std::strcpy(e.lib.path, path.c_str());
      int fmt = 0;
      int s = tav__axy_find_char_fmt(e.lib.path, &fmt);
      ASSERT_TRUE(module_status(s, 62)) << s;
      tav__axy_get_params(e.lib.path, 0, &e.lib.axy);
      e.user.identify = 1;
      e.user.format = src.format;
      e.layer.target = f.lyr;
      dml__f_lyr_trunc(f.lyr);
      int brk = 0;
      s = src.format == TAV_FORMAT_GERBER_274X ? tav__i274x_translate(f.job, &e, 1, 0, &brk)
                                               : tav__iexc_translate(f.job, &e, 1, 0, &brk);
      ASSERT_TRUE(module_status(s, 72)) << src.path << " round " << round << ": " << s;
    }
  }
  fs::remove(path);
}
} // namespace

TEST(ReadersRobust, DamagedGerberAndExcellonFiles) {
  read_damaged_copies({{tavtest::fixture("input/example/top.gbr"), TAV_FORMAT_GERBER_274X},
                       {tavtest::fixture("input/example/drill.xln"), TAV_FORMAT_EXC1}});
}

TEST(ReadersRobust, DamagedRealGerberAndExcellonFiles) {
  TAVTEST_NEED_SHARED_DATA();
  read_damaged_copies({{tavtest::shared_data("gerber/eagle-newer/copper_bottom.gbr"), TAV_FORMAT_GERBER_274X},
                       {tavtest::shared_data("gerber/pcb-rnd-power-art/power-art.gts"), TAV_FORMAT_GERBER_274X},
                       {tavtest::shared_data("gerber/eagle-newer/drills.xln"), TAV_FORMAT_EXC1}});
}

TEST(ReadersRobust, DamagedImageSets) {
  std::string dir = (fs::path(::testing::TempDir()) / ("robust_exci_" + std::to_string(getpid()))).string();
  fs::create_directories(dir);
  const std::string apt = "#UNIT=MIL\n1=cir10\n2=rc20x40\n3=sub.img POS 1.0000\n4=null.img\n";
  const std::string sub = "F . / . .\nS / / . . Y/ .\n";
  const std::string top = "# top\nF / / Y/ -Y/\nS / 0 . . EQ0 .\nA 0 / 0 . . EQ0 . . EQ0\nF 0 1 Y/ Y/\n";
  const std::string panel = "R . top.img Y/ . . . . N\nR . top.img EQ0 . EQ0 . . XY\n";
  std::mt19937 rng(5);
  quiet q;
  for (int round = 0; round < 150; round++) {
    std::string files[4][2] = {{"set.apt", apt}, {"sub.img", sub}, {"top.img", top}, {"panel.img", panel}};
    int which = round % 4;
    files[which][1] = damage(files[which][1], rng);
    for (auto &fl : files) std::ofstream(dir + "/" + fl[0], std::ios::binary | std::ios::trunc) << fl[1];
    int job = tavtest::make_job("robust_exci_job_" + std::to_string(round));
    tav_inp_struc e;
    std::strcpy(e.lib.path, dir.c_str());
    e.lib.is_dir = 1;
    ASSERT_EQ(tav__exci_identify(job, &e, 1, 0), 0);
    int brk = 0;
    int s = tav__exci_translate(job, &e, 1, 0, &brk);
    EXPECT_TRUE(module_status(s, 307) || s / 1000 == 900) << "round " << round << ": " << s;
    dml__data_close(job);
  }
  fs::remove_all(dir);
}

// A record holding NUL bytes is read as far as its digits go (it once made
// the field reader stand still).
TEST(ReadersRobust, NulBytesInImageRecords) {
  std::string dir = (fs::path(::testing::TempDir()) / ("robust_nul_" + std::to_string(getpid()))).string();
  fs::create_directories(dir);
  std::ofstream(dir + "/a.apt") << "1=cir10\n";
  std::ofstream(dir + "/a.img", std::ios::binary) << std::string("F . /\0\0 . .\nA  ./$0 . . EQ0 . .\0\0\0U 1\n", 37);
  int job = tavtest::make_job("robust_nul_job");
  tav_inp_struc e;
  std::strcpy(e.lib.path, dir.c_str());
  e.lib.is_dir = 1;
  ASSERT_EQ(tav__exci_identify(job, &e, 1, 0), 0);
  int brk = 0;
  quiet q;
  int s = tav__exci_translate(job, &e, 1, 0, &brk);
  EXPECT_TRUE(module_status(s, 307)) << s;
  dml__data_close(job);
  fs::remove_all(dir);
}

namespace {

// Writes text to a temporary file and reads it as 274X into f's layer.
int read_274x(job_fixture &f, const std::string &text, const char *tag) {
  std::string path = (fs::path(::testing::TempDir()) / (std::string("adv_") + tag + std::to_string(getpid()))).string();
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  tav_inp_struc e;
  std::strcpy(e.lib.path, path.c_str());
  tav__axy_get_params(e.lib.path, 0, &e.lib.axy);
  e.user.identify = 1;
  e.user.format = TAV_FORMAT_GERBER_274X;
  e.user.visible = 1;
  e.layer.target = f.lyr;
  int brk = 0;
  int s = tav__i274x_translate(f.job, &e, 1, 0, &brk);
  fs::remove(path);
  return s;
}

} // namespace

// Macro expressions nested past any drawing need are refused, not recursed
// into until the stack runs out.
TEST(ReadersRobust, DeeplyNestedMacroExpression) {
  job_fixture f("robust_nest_job");
  quiet q;
  std::string deep(200000, '(');
  std::string minus(200000, '-');
  for (const std::string &expr : {deep + "1", minus + "1"}) {
    std::string text = "%FSLAX24Y24*%\n%MOIN*%\n%AMBAD*1,1," + expr + ",0,0*%\n%ADD10BAD*%\nD10*\nX0Y0D03*\nM02*\n";
    dml__f_lyr_trunc(f.lyr);
    EXPECT_EQ(read_274x(f, text, "nest"), 72003);
  }
}

// A step-and-repeat block repeats the features of its own file, also when
// the target layer already holds features of an earlier input.
TEST(ReadersRobust, StepRepeatOnLayerWithFeatures) {
  job_fixture f("robust_sr_job");
  quiet q;
  dml__f_lyr_trunc(f.lyr);
  const std::string head = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.01*%\nD10*\n";
  ASSERT_EQ(read_274x(f, head + "X0Y0D03*\nM02*\n", "sr1"), 0);
  ASSERT_EQ(read_274x(f, head + "%SRX2Y1I5J0*%\nX10000Y0D03*\n%SR*%\nM02*\n", "sr2"), 0);
  int count = 0;
  ASSERT_EQ(dml__f_count(f.lyr, &count), 0);
  ASSERT_EQ(count, 3);
  int xs[3];
  for (int k = 0; k < 3; k++) {
    dml_feat_struc ft{};
    ASSERT_EQ(dml__f_get_fn(f.lyr, k, &ft, __FILE__, __LINE__), 0);
    xs[k] = ft.x;
    dml__f_free(&ft, 1);
  }
  EXPECT_EQ(xs[0], 0);
  EXPECT_EQ(xs[1], 10160000);
  EXPECT_EQ(xs[2], 6 * 10160000);
}

// Numbers too large for their field are syntax errors of the file, never an
// overflowing conversion.
TEST(ReadersRobust, OversizedNumbersInApertures) {
  job_fixture f("robust_big_job");
  quiet q;
  struct { const char *def; int status; } cases[] = {
      {"%ADD99999999999999C,0.1*%\n", 72003},
      {"%AMBIG*99999999999,1,0.1,0,0*%\n%ADD10BIG*%\n", 0},   // an unknown primitive: D10 stays undefined
      {"%AMBIG*4,1,99999999999,0,0,1,1,0,0,0*%\n%ADD10BIG*%\n", 72003},
      {"%AMBIG*5,1,99999999999,0,0,1,0*%\n%ADD10BIG*%\n", 72003},
      {"%ADD10P,0.1X6Xnan*%\n", 72003},
      {"%ADD10P,0.1X6X1e300*%\n", 0},   // many whole turns: read as the rest
  };
  for (const auto &c : cases) {
    dml__f_lyr_trunc(f.lyr);
    std::string text = std::string("%FSLAX24Y24*%\n%MOIN*%\n") + c.def + "D10*\nX0Y0D03*\nM02*\n";
    EXPECT_EQ(read_274x(f, text, "big"), c.status) << c.def;
  }
}
