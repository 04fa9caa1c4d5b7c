// Wheel files and wheel assignment: the two wheel templates of the job
// database, the wheel-file row of the input tables, assigning aperture and
// tools wheels to Gerber and NC entries, and RS-274D files from the host
// program with their wheels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "builder.h"
#include "files.h"
#include "input/tav_inp_int.h"
#include "input_files.h"
#include "tool.h"
#include "dml/dml.h"
#include "dml/dml_fsym.h"
#include "gen/gen.h"

namespace {

using tavtest::entry_list;
using tavtest::temp_dir;
using tavtest::test_job;

// Follows a wheel from its text file to the layers drawn with it. The template tests load files
// through import() and read the D-codes back with dcodes(), and the input tests do the same
// through identification entries. The assignment tests call inp_assign_wheels on lists that
// make_list() builds, mostly without any files on disk. The tool tests run the whole road through
// the program. Remembered headlines, the log settings and an environment variable persist between
// calls, so tests reset them where a leftover would change the result.
struct quiet {
  quiet() { gen__log_set_quiet(1); }
  ~quiet() { gen__log_set_quiet(0); }
};

// Returns the import's status, while the wheel id and the template's name come back through the
// pointers. The name starts as "x", so a call that never writes it can't pass for one that reports
// no template.
int import(int job, const std::string &path, const char *name, int *whl, std::string *tmpl = nullptr,
           const char *f1 = "", const char *f2 = "", int flag1 = 2, int flag2 = 2) {
  char used[DML_NAME_LEN + 1] = "x";
  int s = dml__wtp_import_whl(path.c_str(), job, name, f1, f2, flag1, flag2, 0, whl, used, 0, 0, 0);
  if (tmpl) *tmpl = used;
  return s;
}

// Starts from D-code 0 and lets each call move d on to the next one, until there are no more. The
// map is keyed by number, so its size is the count of distinct D-codes.
std::map<int, dcode_struc> dcodes(int whl) {
  std::map<int, dcode_struc> m;
  int d = 0;
  dcode_struc r{};
  while (dml__whl_next_dcode(whl, &d, &r)) m[d] = r;
  return m;
}

// Turns the stored type and size into a name such as r10, so the tests can state shapes and sizes
// in mils rather than internal units.
std::string sym_name(const dcode_struc &d) {
  char name[DML_NAME_LEN + 1] = "";
  dml__fsym_fsym2name(name, 0, d.sym_type, d.sym);
  return name;
}

// Unlike import(), this takes the whole road of a user's run: files matching the name patterns are
// loaded as wheels into the job, and the plot files in the list then get theirs assigned.
int identify(int job, entry_list &l, const char *names = "*.whl *.apt *.wheel", unsigned char split_gbr = 0,
             unsigned char split_exc = 0) {
  int brk = 0;
  return tav__inp_identify(job, &l.inp, &l.num, 1, 0, nullptr, names, 0, nullptr, nullptr, 0, 0, 0, split_gbr,
                           split_exc, 0, &brk);
}

} // namespace

// ---- templates of the job database -----------------------------------------

TEST(WheelTemplates, AperturesInTheirUnitsAndToolsWheels) {
  test_job job("wtp_units");
  temp_dir d("wtp");
  // D10 stands before any UNITS line and is read in mils. After UNITS MM, 0.5 becomes 0.5 / 0.0254
  // = 19.68504 mils, and after UNITS inch, 0.01 becomes 10. The first line holds no D-code and is
  // passed over.
  std::string apt = d.file("a.whl",
                           "Aperture list of the plotter\n"
                           "D10 round 10\n"
                           "UNITS MM\n"
                           "D11 Square 0.5\n"
                           "D12 rect 1 0.5\n"
                           "D13 OBLONG 1 0.5\n"
                           "UNITS inch\n"
                           "D14 c 0.01\n"
                           "D15 r 0.02 0.02\n"
                           "D16 o 0.03\n");
  int whl = -1;
  std::string tmpl;
  ASSERT_EQ(import(job, apt, "a.whl", &whl, &tmpl), 0) << dml_last_error();
  ASSERT_NE(whl, -1);
  EXPECT_EQ(tmpl, "tav_apertures");
  int type = -1;
  ASSERT_EQ(dml__whl_get_type(whl, &type), 0);
  EXPECT_EQ(type, 0);
  auto m = dcodes(whl);
  // The count must hold before the lookups below, because operator[] would quietly add an empty
  // record for a missing D-code.
  ASSERT_EQ(m.size(), 7u);
  struct { int d; const char *sym; } want[] = {{10, "r10"},      {11, "s19.68504"}, {12, "rect39.37008x19.68504"},
                                               {13, "oval39.37008x19.68504"}, {14, "r10"}, {15, "s20"}, {16, "r30"}};
  // Equal sides turn into the simpler shape: r 0.02 0.02 is a rectangle stored as the square s20,
  // and o 0.03 is an oval stored as the round r30. The letter r means rectangle, while c is the
  // round one.
  for (auto &w : want) EXPECT_EQ(sym_name(m[w.d]), w.sym) << "D" << w.d;

  std::string tools = d.file("t.whl", "UNITS MM\nT1 0.8\nT2 1.0\n");
  int twhl = -1;
  ASSERT_EQ(import(job, tools, "t.whl", &twhl, &tmpl), 0);
  EXPECT_EQ(tmpl, "tav_tools");
  ASSERT_EQ(dml__whl_get_type(twhl, &type), 0);
  // Type 1 is a tools wheel and type 0, checked above, an aperture wheel. The assignment tests
  // rely on the same two values.
  EXPECT_EQ(type, 1);
  auto t = dcodes(twhl);
  ASSERT_EQ(t.size(), 2u);
  // Sizes are stored at 400000 units to the millimetre, so 0.8 mm gives 320000.
  EXPECT_EQ(t[1].sym, 320000);
  EXPECT_EQ(t[2].sym, 400000);

  // A second import under the name replaces the wheel's D-codes in place.
  std::string again = d.file("b.whl", "D20 round 5\n");
  int same = -1;
  ASSERT_EQ(import(job, again, "a.whl", &same), 0);
  // The id must stay the same, because entries refer to their wheel by id. The seven old D-codes
  // are gone, not merged with the new one.
  EXPECT_EQ(same, whl);
  EXPECT_EQ(dcodes(whl).size(), 1u);
}

TEST(WheelTemplates, BadLinesAreSkippedAndFilesNoTemplateReadsMakeNoWheel) {
  quiet q;
  test_job job("wtp_bad");
  temp_dir d("wtp");
  // Each line but the last breaks one rule: a D-code number out of range, a size that is zero,
  // negative or absurdly large, an unknown shape, or no size at all. Only D15 may survive.
  std::string f = d.file("bad.whl",
                         "D0 round 10\nD5000 round 10\nD99999999999 round 1\nD10 round 0\nD11 round -1\n"
                         "D12 round 1e300\nD13 star 10\nD14 round\nD15 round 10\n");
  int whl = -1;
  ASSERT_EQ(import(job, f, "bad.whl", &whl), 0);
  ASSERT_NE(whl, -1);
  auto m = dcodes(whl);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m.begin()->first, 15);

  // Empty, plain, unusable and binary contents are no error for the import. It returns 0 and
  // reports through the id that no wheel was made.
  for (const char *text : {"", "just a text file\nwith two lines\n", "D10 star 3\n", "\x01\x02\x03"}) {
    // Starting at 7 shows that the -1 was written by the call.
    int none = 7;
    std::string p = d.file("none.whl", text);
    EXPECT_EQ(import(job, p, "none.whl", &none), 0) << text;
    EXPECT_EQ(none, -1) << text;
  }
  int none = 7;
  // A file that can't be opened is a real failure with a status of its own, though the id is set
  // to -1 here as well.
  EXPECT_NE(import(job, d / "missing.whl", "missing.whl", &none), 0);
  EXPECT_EQ(none, -1);
}

TEST(WheelTemplates, FiltersChooseTheTemplatesTried) {
  quiet q;
  test_job job("wtp_filter");
  temp_dir d("wtp");
  // A file both templates read: the aperture template comes first.
  std::string both = d.file("both.whl", "D10 round 10\nT1 20\n");
  // Flag 1 applies the filter beside it, and flag 2 goes with an empty one. In the fourth case
  // "nothing" rules out the aperture template and the tools template is left, while in the last
  // both are ruled out and the import fails.
  struct { const char *f1, *f2; int flag1, flag2; const char *tmpl; bool fails; } cases[] = {
      {"", "", 2, 2, "tav_apertures", false},
      {"tav_tools", "tav_tools", 1, 1, "tav_tools", false},
      {"tav_ap*", "nothing", 1, 1, "tav_apertures", false},
      {"nothing", "", 1, 2, "tav_tools", false},
      {"nothing", "nothing", 1, 1, "", true},
  };
  for (auto &c : cases) {
    // All cases import the same file, so what an earlier import remembered about its headline must
    // not decide the next choice.
    dml__wtp_forget_headlines();
    int whl = -1;
    std::string tmpl;
    int s = import(job, both, "both.whl", &whl, &tmpl, c.f1, c.f2, c.flag1, c.flag2);
    EXPECT_EQ(s != 0, c.fails) << c.f1 << " " << c.f2;
    EXPECT_EQ(tmpl, c.tmpl) << c.f1 << " " << c.f2;
  }
}

// ---- the wheel row of the input tables --------------------------------------

TEST(WheelInput, EntryNameTemplatesAndFailedImports) {
  test_job job("iwhl_entry");
  temp_dir d("iwhl");
  tav_inp_struc e;
  std::strcpy(e.lib.path, d.file("plot.whl", "D10 round 10\nT1 20\n").c_str());
  // u.wheel.name names the wheel whatever the file is called.
  std::strcpy(e.u.wheel.name, "my_wheel");
  ASSERT_EQ(iwhl_identify(job, &e, 1, 0), 0);
  ASSERT_TRUE(e.user.identify);
  EXPECT_EQ(e.user.format, TAV_FORMAT_WHEEL);
  char name[DML_NAME_LEN + 1];
  ASSERT_EQ(dml__data_id2name(e.u.wheel.whlid, name), 0);
  EXPECT_STREQ(name, "my_wheel");
  // Both templates can read this file, and the aperture template is tried first.
  EXPECT_STREQ(e.u.wheel.template_, "tav_apertures");

  // use_template with an empty template: the filters count as if it were clear.
  tav_inp_struc t;
  std::strcpy(t.lib.path, e.lib.path);
  // With use_template set but no template named, the choice falls back to the filters. The filter
  // "nothing" drops the aperture template, so the tools template reads the file.
  t.u.wheel.use_template = 1;
  t.u.wheel.template_[0] = 0;
  std::strcpy(t.u.wheel.wtp_filter, "nothing");
  t.u.wheel.wtp_flag = 1;
  ASSERT_EQ(iwhl_identify(job, &t, 1, 0), 0);
  EXPECT_STREQ(t.u.wheel.template_, "tav_tools");
  // A forced template is tried alone.
  tav_inp_struc f;
  std::strcpy(f.lib.path, e.lib.path);
  f.u.wheel.use_template = 1;
  // The aperture template would win on this file if it were tried, so getting tav_tools proves
  // that the forced one stood alone.
  std::strcpy(f.u.wheel.template_, "tav_tools");
  ASSERT_EQ(iwhl_identify(job, &f, 1, 0), 0);
  EXPECT_STREQ(f.u.wheel.template_, "tav_tools");

  // A failed import is logged once; the entry stays unidentified, status 0.
  std::string log = d / "log.txt";
  // Quiet mode doesn't keep messages out of the log file, which is where the test looks for them.
  gen__log_set_quiet(1);
  gen__log_set_file(log.c_str());
  tav_inp_struc bad;
  std::strcpy(bad.lib.path, e.lib.path);
  bad.u.wheel.use_template = 1;
  std::strcpy(bad.u.wheel.template_, "no_such_template");
  // One wheel file that fails must not end an identification, so the call returns 0 and the
  // failure shows in the entry and the log.
  EXPECT_EQ(iwhl_identify(job, &bad, 1, 0), 0);
  gen__log_set_file(nullptr);
  gen__log_set_quiet(0);
  EXPECT_FALSE(bad.user.identify);
  EXPECT_EQ(bad.u.wheel.whlid, -1);
  std::string text = tavtest::read_file(log);
  size_t first = text.find("Error translating");
  ASSERT_NE(first, std::string::npos) << text;
  // Searching on from just past the first hit proves that the message was not logged twice.
  EXPECT_EQ(text.find("Error translating", first + 1), std::string::npos) << text;

  // A directory is no wheel file; bad arguments are the module's internal error.
  tav_inp_struc dir;
  std::strcpy(dir.lib.path, d.str().c_str());
  dir.lib.is_dir = 1;
  EXPECT_EQ(iwhl_identify(job, &dir, 1, 0), 0);
  EXPECT_FALSE(dir.user.identify);
  quiet q;
  // The same entry was accepted one call earlier, so it is the changed last argument that is
  // refused.
  EXPECT_EQ(iwhl_identify(job, &dir, 1, 1), IWHL_ERR_INTERNAL);
  EXPECT_EQ(iwhl_identify(job, nullptr, 1, 0), IWHL_ERR_INTERNAL);
}

TEST(WheelInput, RememberedHeadlinesAndIdentifyOneEntry) {
  test_job job("iwhl_remember");
  temp_dir d("iwhl");
  d.file("top.whl", "Plotter wheel 7\nD10 round 10\n");
  d.file("top.gbr", "G54D10*\nX1000Y1000D03*\nM02*\n");
  int count = -1;
  // The order matters: the variable is set in the second pass and stays set until after the loop,
  // so the pass without it has to come first.
  for (bool remember : {false, true}) {
    if (remember) setenv("HALVERN_REMEMBER_WHLTEMPS", "1", 1);
    entry_list l;
    ASSERT_EQ(tav__inp_create(d.str().c_str(), 0, &l.inp, &l.num), 0);
    ASSERT_EQ(identify(job, l), 0);
    ASSERT_EQ(dml__wtp_num_headlines(&count), 0);
    EXPECT_EQ(count, 1);
    entry_list again;
    ASSERT_EQ(tav__inp_create((d / "top.gbr").c_str(), 0, &again.inp, &again.num), 0);
    // This identification has no wheel file of its own, so the count afterwards shows whether it
    // dropped the headline of the one before. It falls from 1 to 0, or stays at 1 when remembering
    // is on.
    ASSERT_EQ(identify(job, again), 0);   // no wheel file in this list
    ASSERT_EQ(dml__wtp_num_headlines(&count), 0);
    EXPECT_EQ(count, remember ? 1 : 0) << "remember " << remember;
  }
  // Removed again so that later tests in the process start without it.
  unsetenv("HALVERN_REMEMBER_WHLTEMPS");

  tav_inp_struc e;
  std::strcpy(e.lib.path, (d / "top.whl").c_str());
  int brk = 1;
  int seen = 0;
  // Writes 1 for an identified entry and 2 for any other. As seen starts at 0, a callback that was
  // never called can be told apart too. The lambda captures nothing, which lets it convert to a
  // plain function pointer.
  auto cb = [](tav_inp_struc *entry, void *user) {
    *static_cast<int *>(user) = entry->user.identify ? 1 : 2;
    return 0;
  };
  ASSERT_EQ(tav__inp_identify_whl(job, &e, cb, &seen, &brk), 0);
  EXPECT_EQ(brk, 0);
  EXPECT_EQ(seen, 1);
  EXPECT_TRUE(e.user.identify);
  EXPECT_EQ(e.user.format, TAV_FORMAT_WHEEL);
  // A wheel is loaded while it is being identified, so the entry already counts as translated.
  EXPECT_TRUE(e.translated);
  tav_inp_struc g;
  std::strcpy(g.lib.path, (d / "top.gbr").c_str());
  // A plot file is no error here. The call returns 0, accepts null for the callback, and leaves
  // the entry unidentified.
  ASSERT_EQ(tav__inp_identify_whl(job, &g, nullptr, nullptr, &brk), 0);
  EXPECT_FALSE(g.user.identify);
  quiet q;
  EXPECT_EQ(tav__inp_identify_whl(job, nullptr, nullptr, nullptr, &brk), INP_ERR_INTERNAL);
}

// ---- assignment ---------------------------------------------------------------

namespace {

// One entry of a hand-made list: a path and a format; wheels carry the
// number of D-codes and the type of the wheel they load.
struct wanted_entry {
  const char *path;
  int format;
  int dcodes = 0;
  int type = 0;
};

struct made_list {
  std::vector<tav_inp_struc> inp;
  std::map<std::string, int> wheel_of;   // path of a wheel file -> its wheel id
};

// Builds entries as identification would leave them, so the assignment can be tested on paths that
// don't exist. Wheel entries get a real wheel in the job, because their D-codes are counted there.
made_list make_list(int job, const std::vector<wanted_entry> &entries_wanted) {
  made_list m;
  for (const wanted_entry &s : entries_wanted) {
    tav_inp_struc e;
    std::strcpy(e.lib.path, s.path);
    e.user.identify = 1;
    e.user.format = s.format;
    if (s.format == TAV_FORMAT_WHEEL) {
      // Takes the text after the last slash. Without a slash, rfind gives npos, and npos + 1 is 0,
      // which keeps the whole path.
      std::string name = std::string(s.path).substr(std::string(s.path).rfind('/') + 1);
      char unique[DML_NAME_LEN + 1];
      // Paths such as /i/top.whl and /j/top.whl share a file name, but a job's wheels need
      // different names.
      dml__data_duplicate_name(job, DML_ENT_TYPE_WHL, name.c_str(), unique);
      int w = tavtest::make_wheel(job, unique, s.type);
      // Numbers start at D11 and sizes grow by 10160 units, which is one mil at 400000 units to
      // the millimetre. A count of 3 gives D11 to D13 with 1, 2 and 3 mils.
      for (int k = 1; k <= s.dcodes; k++) tavtest::add_dcode(w, 10 + k, 0, 10160 * k, 0, 0);
      e.u.wheel.whlid = w;
      m.wheel_of[s.path] = w;
    }
    m.inp.push_back(e);
  }
  return m;
}

// The wheel file whose wheel entry i got ("-" for none).
std::string wheel_file(const made_list &m, const tav_inp_struc &e) {
  // NC entries keep their wheels in slots of u.nc and other formats in whlid, so the format
  // decides where to look.
  int slot = inp_nc_slot(e.user.format);
  int w = slot >= 0 ? e.u.nc.slot[slot].whlid : e.whlid;
  for (auto &kv : m.wheel_of)
    if (kv.second == w) return kv.first;
  // A wheel that belongs to the job but to no file of the list is named by its id, so a wrong
  // assignment is readable in the failure message.
  return w == -1 ? "-" : "job wheel " + std::to_string(w);
}

} // namespace

TEST(WheelAssignment, ByNameFolderCountAndPosition) {
  const int G = TAV_FORMAT_GERBER, W = TAV_FORMAT_WHEEL, X = TAV_FORMAT_EXC1, M = TAV_FORMAT_MUTOH;
  // The cases go through the rules in turn: same stem, same extension, then D-code counts, where
  // the file's own folder comes first, so 3 in /i beats 9 in /j. Pairing by position goes by
  // sorted path and not list order, which is why a gets x although c is listed first.
  struct {
    const char *name;
    std::vector<wanted_entry> list;
    std::map<std::string, std::string> want;   // entry path -> wheel file
  } cases[] = {
      {"stem and stem", {{"/i/top.gbr", G}, {"/i/bot.gbr", G}, {"/i/top.whl", W, 1}, {"/i/bot.whl", W, 5}},
       {{"/i/top.gbr", "/i/top.whl"}, {"/i/bot.gbr", "/i/bot.whl"}}},
      {"extension and extension", {{"/i/gbr.top", G}, {"/i/gbr.bot", G}, {"/i/whl.bot", W, 1}, {"/i/whl.top", W, 1}},
       {{"/i/gbr.top", "/i/whl.top"}, {"/i/gbr.bot", "/i/whl.bot"}}},
      {"two stem matches: most D-codes in the file's folder",
       {{"/i/top.gbr", G}, {"/i/top.apt", W, 2}, {"/i/top.whl", W, 3}, {"/j/top.whl", W, 9}},
       {{"/i/top.gbr", "/i/top.whl"}}},
      {"two stem matches: the first on equal counts",
       {{"/i/top.gbr", G}, {"/i/top.apt", W, 3}, {"/i/top.whl", W, 3}},
       {{"/i/top.gbr", "/i/top.apt"}}},
      {"no wheel in the folder: most D-codes of all",
       {{"/i/top.gbr", G}, {"/i/sub/top.apt", W, 2}, {"/i/sub/top.whl", W, 4}},
       {{"/i/top.gbr", "/i/sub/top.whl"}}},
      {"by position", {{"/i/c", G}, {"/i/a", G}, {"/i/b", G}, {"/i/z", W, 1}, {"/i/x", W, 1}, {"/i/y", W, 1}},
       {{"/i/a", "/i/x"}, {"/i/b", "/i/y"}, {"/i/c", "/i/z"}}},
      {"tools wheels to NC entries only",
       {{"/i/top.gbr", G}, {"/i/top.drl", X}, {"/i/top.whl", W, 2, 1}},
       {{"/i/top.gbr", "-"}, {"/i/top.drl", "/i/top.whl"}}},
      {"aperture wheels to Gerber entries only",
       {{"/i/top.gbr", G}, {"/i/top.drl", X}, {"/i/top.whl", W, 2, 0}},
       {{"/i/top.gbr", "/i/top.whl"}, {"/i/top.drl", "-"}}},
      {"a Mutoh entry at the pairing takes the fallback",
       {{"/j/m", M}, {"/i/a", G}, {"/i/b", G}, {"/i/x", W, 1}, {"/j/y", W, 7}},
       {{"/j/m", "/j/y"}, {"/i/a", "/i/x"}, {"/i/b", "/j/y"}}},
  };
  for (auto &c : cases) {
    // A new job for each case keeps the wheels of earlier cases out of the choice.
    test_job job(std::string("whl_assign"));
    made_list m = make_list(job, c.list);
    ASSERT_EQ(inp_assign_wheels(job, m.inp.data(), static_cast<int>(m.inp.size())), 0) << c.name;
    for (auto &e : m.inp) {
      auto it = c.want.find(e.lib.path);
      // Entries without an expectation, such as the wheel files themselves, are passed over.
      if (it != c.want.end()) {
        EXPECT_EQ(wheel_file(m, e), it->second) << c.name << ": " << e.lib.path;
      }
    }
  }
}

TEST(WheelAssignment, TheJobsOnlyWheelWhenTheListHasNone) {
  // The job's wheel is lent only if it is the single one of both types together. One of each makes
  // two, so neither entry gets any, although each type would have a clear match.
  struct { const char *name; int aperture, tools; bool gbr_gets, nc_gets; } cases[] = {
      {"one aperture wheel", 1, 0, true, false},
      {"one tools wheel", 0, 1, false, true},
      {"two wheels", 2, 0, false, false},
      {"one of each", 1, 1, false, false},
      {"none", 0, 0, false, false},
  };
  for (auto &c : cases) {
    test_job job("whl_only");
    for (int k = 0; k < c.aperture; k++) tavtest::make_wheel(job, "apt" + std::to_string(k), 0);
    for (int k = 0; k < c.tools; k++) tavtest::make_wheel(job, "tool" + std::to_string(k), 1);
    // The list has no wheel entry, so whatever is assigned must come from the job.
    made_list m = make_list(job, {{"/i/top.gbr", TAV_FORMAT_GERBER}, {"/i/b.pho", TAV_FORMAT_PENTAX},
                                  {"/i/top.drl", TAV_FORMAT_EXC1}});
    ASSERT_EQ(inp_assign_wheels(job, m.inp.data(), 3), 0);
    EXPECT_EQ(m.inp[0].whlid != -1, c.gbr_gets) << c.name;
    EXPECT_EQ(m.inp[1].whlid != -1, c.gbr_gets) << c.name;
    EXPECT_EQ(m.inp[2].u.nc.slot[0].whlid != -1, c.nc_gets) << c.name;
  }
}

TEST(WheelAssignment, FixedEntriesAndSameNamedWheelFilesOfTwoFolders) {
  test_job job("whl_fixed");
  made_list m = make_list(job, {{"/i/top.gbr", TAV_FORMAT_GERBER}, {"/i/top.whl", TAV_FORMAT_WHEEL, 1}});
  m.inp[0].map_fixed = 1;
  // No wheel has this id, and top.whl would match by stem. The value must survive untouched, since
  // a fixed entry is left out of the assignment.
  m.inp[0].whlid = 12345;
  ASSERT_EQ(inp_assign_wheels(job, m.inp.data(), 2), 0);
  EXPECT_EQ(m.inp[0].whlid, 12345);

  // Two wheel files of one name loaded by one identification keep apart;
  // the next identification replaces them rather than adding more.
  temp_dir d("whl_two");
  d.file("a/w.whl", "D10 round 10\n");
  d.file("b/w.whl", "D10 round 20\n");
  d.file("a/w.gbr", "G54D10*\nX1000Y1000D03*\nM02*\n");
  d.file("b/w.gbr", "G54D10*\nX1000Y1000D03*\nM02*\n");
  // The second pass repeats the identification on the same job, to show that it reuses the two
  // wheels instead of adding a third and fourth.
  for (int run = 0; run < 2; run++) {
    entry_list l;
    ASSERT_EQ(tav__inp_create(d.str().c_str(), 0, &l.inp, &l.num), 0);
    ASSERT_EQ(identify(job, l), 0);
    tav_inp_struc *wa = nullptr, *wb = nullptr, *ga = nullptr, *gb = nullptr;
    for (int i = 0; i < l.num; i++) {
      std::string p = l.inp[i].lib.path;
      // Entries are matched by full path, because the file names occur in both folders.
      if (p == d / "a/w.whl") wa = &l.inp[i];
      if (p == d / "b/w.whl") wb = &l.inp[i];
      if (p == d / "a/w.gbr") ga = &l.inp[i];
      if (p == d / "b/w.gbr") gb = &l.inp[i];
    }
    ASSERT_TRUE(wa && wb && ga && gb);
    EXPECT_NE(wa->u.wheel.whlid, wb->u.wheel.whlid);
    // Both wheels match by stem and have one D-code each, so only the folder can decide. If it
    // were ignored, both plots would get the first wheel.
    EXPECT_EQ(ga->whlid, wa->u.wheel.whlid) << "run " << run;
    EXPECT_EQ(gb->whlid, wb->u.wheel.whlid) << "run " << run;
    char na[DML_NAME_LEN + 1], nb[DML_NAME_LEN + 1];
    dml__data_id2name(wa->u.wheel.whlid, na);
    dml__data_id2name(wb->u.wheel.whlid, nb);
    EXPECT_STREQ(na, "w.whl");
    // The second file of a name gets a numbered suffix, so it doesn't overwrite the wheel that the
    // first has just loaded.
    EXPECT_STREQ(nb, "w.whl+1");
    char **names = nullptr;
    int n = 0;
    ASSERT_EQ(dml__data_list(job, DML_ENT_TYPE_WHL, 0, 0, 0, &names, &n), 0);
    // Freeing the list doesn't change n, which is still needed for the check below.
    gen__str_list_text_free(names, n);
    EXPECT_EQ(n, 3) << "run " << run;   // the hand-made wheel and these two
  }
}

// ---- the host program -------------------------------------------------------

namespace {
std::string q(const std::string &s) { return tavtest::shell_quote(s); }
}

TEST(WheelTool, Rs274dLayersTakeTheirWheels) {
  temp_dir d("whl_tool");
  std::string db = d / "db";
  std::string in = d.str() + "/in";
  // D10 is flashed once and D11 drawn once, so each layer made from this text has one pad and one
  // line. Their symbols show which wheel was used.
  const char *gbr = "G54D10*\nX1000Y1000D03*\nG54D11*\nX2000Y1000D02*\nX3000Y1000D01*\nM02*\n";
  d.file("in/top.gbr", gbr);
  d.file("in/bottom.gbr", gbr);
  // This plot has no wheel of its own stem and uses D12, which bottom.whl defines and top.whl
  // doesn't.
  d.file("in/silk.gbr", "G54D12*\nX1000Y1000D03*\nM02*\n");
  d.file("in/top.whl", "UNITS MIL\nD10 round 10\nD11 rect 20 10\n");
  d.file("in/bottom.whl", "UNITS MM\nD10 square 0.5\nD11 oval 1 0.5\nD12 c 0.3\n");
  ASSERT_EQ(tavtest::run_tav("--db " + q(db) + " job create j").code, 0);
  // Without wheel files every RS-274D file lacks its wheel.
  auto none = tavtest::run_tav("--db " + q(db) + " --quiet input " + q(in) + " --job j --step pcb --no-wheels");
  EXPECT_EQ(none.code, 3) << none.out << none.err;
  EXPECT_NE(none.out.find("64014"), std::string::npos) << none.out;

  auto r = tavtest::run_tav("--db " + q(db) + " --quiet input " + q(in) + " --job j --step pcb");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("in/top.gbr  wheel top.whl"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("in/bottom.gbr  wheel bottom.whl"), std::string::npos) << r.out;
  // The fallback compares three D-codes in bottom.whl with two in top.whl.
  EXPECT_NE(r.out.find("in/silk.gbr  wheel bottom.whl"), std::string::npos) << r.out;   // most D-codes
  EXPECT_NE(r.out.find("Wheel "), std::string::npos) << r.out;
  auto show = tavtest::run_tav("--db " + q(db) + " --quiet job show j --step pcb --features");
  ASSERT_EQ(show.code, 0) << show.err;
  // The symbols prove that each wheel's units were respected: 20 by 10 mils stay as they are, the
  // 0.5 mm square becomes 19.68504, and the 0.3 mm round used by silk becomes 11.81102.
  for (const char *want : {"layer top.gbr: 2 features", "pad 1 r10", "line 1 rect20x10", "pad 1 s19.68504",
                           "line 1 oval39.37008x19.68504", "layer silk.gbr: 1 features", "pad 1 r11.81102"})
    EXPECT_NE(show.out.find(want), std::string::npos) << want << "\n" << show.out;

  // A file alone with --wheel, whatever the wheel file is called.
  d.file("alone/x.pho", gbr);
  // The wheel takes the file's name with the blank turned into an underscore. The extension
  // matches none of the usual wheel patterns, which doesn't matter when the file is given by
  // --wheel.
  std::string wheel = d.file("my wheel.txt", "D10 r 15\nD11 s 5\n");
  auto a = tavtest::run_tav("--db " + q(db) + " --quiet input " + q(d / "alone/x.pho") + " --job j --step a --wheel " +
                            q(wheel));
  ASSERT_EQ(a.code, 0) << a.out << a.err;
  EXPECT_NE(a.out.find("x.pho  wheel my_wheel.txt"), std::string::npos) << a.out;
  auto bad = tavtest::run_tav("--db " + q(db) + " --quiet input " + q(in) + " --job j --step pcb --wheel " +
                              q(d / "absent.whl"));
  // A missing wheel file is a usage error, so the code is 1 and not the 3 of a run with failed
  // entries.
  EXPECT_EQ(bad.code, 1) << bad.out << bad.err;
}

// A job that holds one wheel (from an earlier --wheel run) lends it to an
// RS-274D file of a later run without wheel files, which translates.
TEST(WheelTool, TheJobsOnlyWheelTranslatesALaterFile) {
  temp_dir d("whl_tool_only");
  std::string db = d / "db";
  const char *gbr = "G54D10*\nX1000Y1000D03*\nG54D11*\nX2000Y1000D02*\nX3000Y1000D01*\nM02*\n";
  d.file("first/top.gbr", gbr);
  d.file("later/top.gbr", gbr);
  // The file lies outside the folders first and later, so the second run can't find it on its own.
  std::string wheel = d.file("apertures.txt", "D10 r 15\nD11 s 5\n");
  ASSERT_EQ(tavtest::run_tav("--db " + q(db) + " job create j").code, 0);
  auto a = tavtest::run_tav("--db " + q(db) + " --quiet input " + q(d / "first/top.gbr") + " --job j --step pcb --wheel " +
                            q(wheel));
  ASSERT_EQ(a.code, 0) << a.out << a.err;
  // Neither --wheel nor a wheel file in the folder is given. The wheel must come from the job that
  // the first run saved.
  auto r = tavtest::run_tav("--db " + q(db) + " --quiet input " + q(d / "later") + " --job j --step pcb2");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("later/top.gbr  wheel apertures.txt"), std::string::npos) << r.out;
  auto show = tavtest::run_tav("--db " + q(db) + " --quiet job show j --step pcb2 --features");
  ASSERT_EQ(show.code, 0) << show.err;
  // The letter r with one size means a square, so D10 shows as s15, and D11 draws the line with
  // s5.
  for (const char *want : {"layer top.gbr: 2 features", "pad 1 s15", "line 1 s5"})
    EXPECT_NE(show.out.find(want), std::string::npos) << want << "\n" << show.out;
}
