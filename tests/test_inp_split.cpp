// Multi-part files: the Gerber and Excellon splitters of the reader library,
// the split folder "halvern.ext" of identification and tav__inp_extract, and
// "tav input --split" on generated and real files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "builder.h"
#include "data.h"
#include "files.h"
#include "input_files.h"
#include "tool.h"
#include "gen/gen.h"
#include "readers/readers.h"

namespace fs = std::filesystem;

namespace {

using tavtest::entry_list;
using tavtest::read_file;
using tavtest::temp_dir;
using tavtest::test_job;

// Turns the log's quiet mode on for a scope in which errors are expected. The destructor sets 0
// and not the earlier value, so an inner object ends the quiet of an outer one.
struct quiet {
  quiet() { gen__log_set_quiet(1); }
  ~quiet() { gen__log_set_quiet(0); }
};

// Two programs, each closed by M02*, with a different aperture in each. The apertures are not
// defined in the text, so the tests supply them in a wheel file.
const char kTwoGerber[] = "G54D10*\nX1000Y1000D03*\nM02*\nG54D11*\nX2000Y1000D03*\nM02*\n";
const char kOneGerber[] = "G54D10*\nX1000Y1000D03*\nM02*\n";
// Three complete programs with one, two and three holes, so that the number of features tells
// which part became which layer.
const char kThreeExcellon[] =
    "M48\nINCH,TZ\nT1C0.035\n%\nT1\nX10000Y20000\nM30\n"
    "M48\nINCH,TZ\nT1C0.040\n%\nT1\nX10000Y20000\nX12000Y20000\nM30\n"
    "M48\nINCH,TZ\nT2C0.050\n%\nT2\nX10000Y20000\nX12000Y20000\nX13000Y20000\nM30\n";

// Runs one of the two splitters and returns the contents of the part files in order. An empty
// result means that the file was not split.
std::vector<std::string> split_parts(const std::string &path, bool gerber, const std::string &part_path, int *split) {
  char **names = nullptr;
  int n = 0;
  tav_inp_struc e;
  std::strcpy(e.lib.path, path.c_str());
  // The Gerber splitter takes the path and the character that ends a block, while the Excellon one
  // takes a list entry, of which the path is filled in here.
  int s = gerber ? tav__igbr_split(path.c_str(), '*', part_path.c_str(), split, &names, &n)
                 : tav__iexc_split(&e, part_path.c_str(), split, &names, &n);
  EXPECT_EQ(s, 0) << path;
  std::vector<std::string> v;
  for (int i = 0; i < n; i++) v.push_back(read_file(names[i]));
  // The list of names belongs to the caller. It is freed only after the files have been read,
  // since the loop still needs the names.
  gen__str_list_text_free(names, n);
  return v;
}

// Identifies the list with "*.whl" as the wheel pattern. Only the two split switches differ
// between the tests, and the status is returned for the caller to check.
int identify(int job, entry_list &l, unsigned char split_gbr, unsigned char split_exc) {
  int brk = 0;
  return tav__inp_identify(job, &l.inp, &l.num, 1, 0, nullptr, "*.whl", 0, nullptr, nullptr, 0, 0, 0, split_gbr,
                           split_exc, 0, &brk);
}

// Returns the paths that start with dir, with dir cut off. The folder itself gives "", and as no
// slash is asked for, "halvern.ext2/keep.gbr" below "halvern.ext" gives "2/keep.gbr". A set hides
// repeated entries, so tests compare the length of the list as well.
std::set<std::string> paths_below(const entry_list &l, const std::string &dir) {
  std::set<std::string> s;
  for (int i = 0; i < l.num; i++) {
    std::string p = l.inp[i].lib.path;
    if (p.compare(0, dir.size(), dir) == 0) s.insert(p.substr(dir.size()));
  }
  return s;
}

} // namespace

TEST(Splitters, PartsEndAtProgramEndsThatDataFollows) {
  temp_dir d("split_fn");
  struct {
    const char *name;
    bool gerber;
    std::string text;
    std::vector<std::string> parts;   // empty: not split
  } cases[] = {
      {"gerber two parts", true, kTwoGerber, {"G54D10*\nX1000Y1000D03*\nM02*\n", "G54D11*\nX2000Y1000D03*\nM02*\n"}},
      {"gerber M00 ends a part", true, "D10*X1D03*M00*D11*X2D03*M02*", {"D10*X1D03*M00*", "D11*X2D03*M02*"}},
      {"gerber end followed by blanks only", true, "D10*\nX1D03*\nM02*\n\n  \n", {}},
      {"gerber two ends in a row", true, "D10*X1D03*M02*M02*\n", {}},
      {"gerber without an end", true, "D10*X1D03*", {}},
      {"excellon three programs", false, kThreeExcellon, {}},
      {"excellon end followed by a rewind only", false, "M48\nT1C0.1\n%\nT1\nX1Y1\nM30\n%\n", {}},
      {"excellon holes after the end", false, "M48\nT1C0.1\n%\nT1\nX1Y1\nM30\nT1\nX2Y2\nM30\n",
       {"M48\nT1C0.1\n%\nT1\nX1Y1\nM30\n", "T1\nX2Y2\nM30\n"}},
  };
  for (auto &c : cases) {
    std::string in = d.file(std::string(c.name) + ".in", c.text);
    // Neither 0 nor 1, so a splitter that leaves the flag alone fails the check below.
    int split = -1;
    std::vector<std::string> got = split_parts(in, c.gerber, d / (std::string(c.name) + ".part"), &split);
    // This case has an empty parts list in the table although it is split, so it is checked by
    // itself and leaves the loop early.
    if (std::string(c.name) == "excellon three programs") {
      ASSERT_EQ(got.size(), 3u);
      // Joined in order the parts must give the input again, so no character is lost or written
      // twice at a cut.
      EXPECT_EQ(got[0] + got[1] + got[2], c.text);
      EXPECT_EQ(got[2].rfind("M48", 0), 0u) << got[2];
      continue;
    }
    EXPECT_EQ(split, c.parts.empty() ? 0 : 1) << c.name;
    EXPECT_EQ(got, c.parts) << c.name;
    // A file that is not split must leave no part file behind, not even a copy of itself.
    if (c.parts.empty()) { EXPECT_FALSE(fs::exists(d / (std::string(c.name) + ".part"))) << c.name; }
  }
  // A file of 10,000 parts: one file each; a taken name gets a further suffix.
  std::string many;
  for (int i = 0; i < 10000; i++) many += "D10*X" + std::to_string(i) + "D03*M02*\n";
  std::string in = d.file("many.gbr", many);
  // The second part would be called many_2. As that name is taken it must become many_2_1, and the
  // existing file must keep its text.
  d.file("out/many_2", "taken");
  char **names = nullptr;
  int n = 0, split = 0;
  ASSERT_EQ(tav__igbr_split(in.c_str(), '*', (d / "out/many").c_str(), &split, &names, &n), 0);
  EXPECT_EQ(n, 10000);
  EXPECT_EQ(std::string(names[1]), d / "out/many_2_1");
  EXPECT_EQ(read_file(d / "out/many_2"), "taken");
  // Parts count from 0 in the array, so names[9999] is the last one. The line end after M02* stays
  // with the part it closes.
  EXPECT_EQ(read_file(names[9999]), "D10*X9999D03*M02*\n");
  gen__str_list_text_free(names, n);

  quiet q;
  // A missing input gives the open error, and a null part path below gives the internal error.
  EXPECT_EQ(tav__igbr_split((d / "absent").c_str(), '*', (d / "p").c_str(), &split, &names, &n), RD_ERR_OPEN);
  EXPECT_EQ(tav__igbr_split(in.c_str(), '*', nullptr, &split, &names, &n), RD_ERR_INTERNAL);
}

TEST(SplitIdentify, PartsJoinTheListInTheSplitFolder) {
  test_job job("split_ident");
  temp_dir d("split_ident");
  // Two files of the same name in different folders meet in the one split folder. The second gets
  // a 1 after its name, so its parts are top.gbr1 and top.gbr1_2.
  d.file("a/top.gbr", kTwoGerber);
  d.file("b/top.gbr", kTwoGerber);
  d.file("one.gbr", kOneGerber);
  d.file("drill.xln", kThreeExcellon);
  d.file("top.whl", "D10 round 10\nD11 square 20\n");
  std::string ext = d.str() + "/halvern.ext";
  struct {
    const char *name;
    unsigned char gbr, exc;
    std::set<std::string> parts;
  } cases[] = {
      {"gerber only", 1, 0, {"", "/top.gbr", "/top.gbr_2", "/top.gbr1", "/top.gbr1_2"}},
      {"excellon only", 0, 1, {"", "/drill.xln", "/drill.xln_2", "/drill.xln_3"}},
      {"both", 1, 1, {"", "/top.gbr", "/top.gbr_2", "/top.gbr1", "/top.gbr1_2", "/drill.xln", "/drill.xln_2",
                      "/drill.xln_3"}},
  };
  for (auto &c : cases) {
    entry_list l;
    ASSERT_EQ(tav__inp_create(d.str().c_str(), 0, &l.inp, &l.num), 0);
    // The split folder of the previous case is still on disk and enters the new list. Its entries
    // are taken off here because identification replaces them: after "gerber only" there are 5 of
    // them.
    int before = l.num - static_cast<int>(paths_below(l, ext).size());
    ASSERT_EQ(identify(job, l, c.gbr, c.exc), 0) << c.name;
    // In the Excellon case this also proves that the Gerber parts of the case before are gone.
    EXPECT_EQ(paths_below(l, ext), c.parts) << c.name;
    EXPECT_EQ(l.num, before + static_cast<int>(c.parts.size())) << c.name;
    // The split files are shown by their parts; parts carry the wheel.
    EXPECT_EQ(l.find("one.gbr")->user.visible, 1) << c.name;
    for (int i = 0; i < l.num; i++) {
      std::string p = l.inp[i].lib.path;
      // The source file is hidden only if its own kind was split; with Excellon splitting alone it
      // stays visible.
      if (p == d / "a/top.gbr") { EXPECT_EQ(l.inp[i].user.visible, c.gbr ? 0 : 1) << c.name; }
    }
  }
  // Identifying the whole list again (without splitting) hands the parts to
  // their readers.
  entry_list l;
  // The folder now holds the parts of the last case, "both", and they are read from disk like
  // ordinary input files.
  ASSERT_EQ(tav__inp_create(d.str().c_str(), 0, &l.inp, &l.num), 0);
  ASSERT_EQ(identify(job, l, 0, 0), 0);
  ASSERT_NE(l.find("drill.xln_3"), nullptr);
  ASSERT_NE(l.find("top.gbr_2"), nullptr);
  EXPECT_EQ(l.find("drill.xln_3")->user.format, TAV_FORMAT_EXC1);
  EXPECT_EQ(l.find("top.gbr_2")->user.format, TAV_FORMAT_GERBER);
  // The wheel file lies one folder above the parts, and a part must find it all the same.
  EXPECT_NE(l.find("top.gbr_2")->whlid, -1);
}

TEST(SplitIdentify, ASecondSplitReplacesTheOldFolderOnly) {
  test_job job("split_again");
  temp_dir d("split_again");
  d.file("top.gbr", kTwoGerber);
  // A neighbour whose name merely begins with the name of the split folder. A removal by plain
  // path prefix would wrongly take it along.
  d.file("halvern.ext2/keep.gbr", kTwoGerber);
  d.file("halvern.ext/stale.gbr", kOneGerber);
  entry_list l;
  ASSERT_EQ(tav__inp_create(d.str().c_str(), 0, &l.inp, &l.num), 0);
  // The old part has to be in the list first, otherwise its absence after the split would prove
  // nothing.
  ASSERT_NE(l.find("stale.gbr"), nullptr);
  ASSERT_EQ(identify(job, l, 1, 0), 0);
  EXPECT_EQ(l.find("stale.gbr"), nullptr);
  EXPECT_FALSE(fs::exists(d / "halvern.ext/stale.gbr"));
  EXPECT_NE(l.find("keep.gbr"), nullptr);
  EXPECT_TRUE(fs::exists(d / "halvern.ext2/keep.gbr"));
  std::string ext = d.str() + "/halvern.ext";
  // The entries starting with "2" are the neighbour folder, seen through the plain prefix of
  // paths_below(). Its keep.gbr is an ordinary input and is split too, which adds the last two
  // names.
  EXPECT_EQ(paths_below(l, ext), (std::set<std::string>{"", "/top.gbr", "/top.gbr_2", "2", "2/keep.gbr",
                                                         "/keep.gbr", "/keep.gbr_2"}));
  // Splitting the list again removes the entries of the first split.
  int num = l.num;
  ASSERT_EQ(identify(job, l, 1, 0), 0);
  // The old parts leave the list and equally many come in, so the length must not grow from one
  // run to the next.
  EXPECT_EQ(l.num, num);
}

TEST(SplitIdentify, OnePartFilesFixedEntriesLinksAndFiles) {
  test_job job("split_edges");
  {
    // A one-part file adds only the split folder's entry.
    temp_dir d("split_one");
    d.file("one.gbr", kOneGerber);
    entry_list l;
    ASSERT_EQ(tav__inp_create(d.str().c_str(), 0, &l.inp, &l.num), 0);
    ASSERT_EQ(identify(job, l, 1, 1), 0);
    ASSERT_EQ(l.num, 3);
    // The folder's entry is appended, so it comes last, at index 2 of 3.
    EXPECT_EQ(std::string(l.inp[2].lib.path), d / "halvern.ext");
    EXPECT_TRUE(l.inp[2].lib.is_dir);
  }
  {
    // An entry fixed by the parameter file is never split.
    temp_dir d("split_map");
    // The content has three programs and would be split without the parameter file, so only the
    // fixed entry can prevent it.
    d.file("holes.drl", kThreeExcellon);
    d.file("caminput.map", "file=holes.drl;layer=d;format=excellon;coord=abs;units=inch;number_fmt=2.4;"
                           "zero_omission=trail\n");
    entry_list l;
    ASSERT_EQ(tav__inp_create(d.str().c_str(), 0, &l.inp, &l.num), 0);
    quiet q;
    ASSERT_EQ(identify(job, l, 1, 1), 0);
    ASSERT_TRUE(l.find("holes.drl")->map_fixed);
    // The split folder is still made and listed, but no part is in it.
    EXPECT_EQ(paths_below(l, d.str() + "/halvern.ext"), std::set<std::string>{""});
  }
  {
    // A link named "halvern.ext" is removed as a link; its target stays.
    temp_dir d("split_link"), target("split_target");
    d.file("top.gbr", kTwoGerber);
    target.file("precious.txt", "keep me");
    // The link leads to a folder with a file that must survive. Deleting through the link would
    // empty the target, and keeping the link would write the parts there.
    fs::create_directory_symlink(target.path, d.path / "halvern.ext");
    entry_list l;
    ASSERT_EQ(tav__inp_create(d.str().c_str(), 0, &l.inp, &l.num), 0);
    ASSERT_EQ(identify(job, l, 1, 0), 0);
    EXPECT_FALSE(fs::is_symlink(d.path / "halvern.ext"));
    // A real folder has taken the place of the link, and top.gbr was not written into the target.
    EXPECT_TRUE(fs::is_directory(d.path / "halvern.ext"));
    EXPECT_EQ(read_file(target / "precious.txt"), "keep me");
    EXPECT_FALSE(fs::exists(target / "top.gbr"));
  }
  {
    // Extraction: a list made from one file has no split folder; a list
    // without Gerber or Excellon entries has nothing to extract.
    temp_dir d("split_extract");
    std::string one = d.file("in/two.gbr", kTwoGerber);
    d.file("text/readme.txt", "hello\n");
    entry_list f;
    ASSERT_EQ(tav__inp_create(one.c_str(), 0, &f.inp, &f.num), 0);
    // Each list is identified first, without splitting, since extraction looks for the Gerber and
    // Excellon entries in it.
    ASSERT_EQ(identify(job, f, 0, 0), 0);
    int brk = 0;
    EXPECT_EQ(tav__inp_extract(job, &f.inp, &f.num, 1, 0, nullptr, "*.whl", 0, nullptr, nullptr, 0, 0, 0, &brk),
              INP_ERR_NO_EXT_DIR);
    entry_list t;
    ASSERT_EQ(tav__inp_create((d / "text").c_str(), 0, &t.inp, &t.num), 0);
    ASSERT_EQ(identify(job, t, 0, 0), 0);
    EXPECT_EQ(tav__inp_extract(job, &t.inp, &t.num, 1, 0, nullptr, "*.whl", 0, nullptr, nullptr, 0, 0, 0, &brk),
              INP_ERR_NOTHING_TO_EXTRACT);
    entry_list e;
    ASSERT_EQ(tav__inp_create((d / "in").c_str(), 0, &e.inp, &e.num), 0);
    ASSERT_EQ(identify(job, e, 0, 0), 0);
    ASSERT_EQ(tav__inp_extract(job, &e.inp, &e.num, 1, 0, nullptr, "*.whl", 0, nullptr, nullptr, 0, 0, 0, &brk), 0);
    // Extraction gives the same part names as splitting during identification.
    EXPECT_EQ(paths_below(e, d / "in/halvern.ext"), (std::set<std::string>{"", "/two.gbr", "/two.gbr_2"}));
  }
}

TEST(SplitTool, OneLayerPerPartAndRealSetsUnchanged) {
  temp_dir d("split_tool");
  std::string db = d / "db";
  d.file("in/two.gbr", kTwoGerber);
  d.file("in/two.whl", "D10 round 10\nD11 square 20\n");
  d.file("in/three.drl", kThreeExcellon);
  auto q = tavtest::shell_quote;
  ASSERT_EQ(tavtest::run_tav("--db " + q(db) + " job create j").code, 0);
  auto r = tavtest::run_tav("--db " + q(db) + " --quiet input " + q(d / "in") + " --job j --step s --split both");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  auto show = tavtest::run_tav("--db " + q(db) + " --quiet job show j --step s --features");
  // Each part becomes a layer of its own. "pad 1 s20" comes from D11, square 20 in the wheel file,
  // and shows that the second Gerber part was read with its wheel; the drill parts have 1, 2 and 3
  // features.
  for (const char *want : {"layer two.gbr: 1 features", "layer two.gbr_2: 1 features", "pad 1 s20",
                           "layer three.drl: 1 features", "layer three.drl_2: 2 features",
                           "layer three.drl_3: 3 features"})
    EXPECT_NE(show.out.find(want), std::string::npos) << want << "\n" << show.out;
  EXPECT_NE(r.out.find("excluded"), std::string::npos) << r.out;

  // A folder where "halvern.ext" cannot be made: exit 2, the job as it was.
  if (geteuid() != 0) {
    d.file("ro/two.gbr", kTwoGerber);
    // Mode 0555 still lets the input be listed and read but no folder be created in it.
    chmod((d / "ro").c_str(), 0555);
    auto before = tavtest::run_tav("--db " + q(db) + " --quiet job show j");
    auto ro = tavtest::run_tav("--db " + q(db) + " --quiet input " + q(d / "ro") + " --job j --step s --split both");
    EXPECT_EQ(ro.code, 2) << ro.out << ro.err;
    // The job is compared by its whole printed description, so a layer or step left over from the
    // failed run would show up.
    EXPECT_EQ(tavtest::run_tav("--db " + q(db) + " --quiet job show j").out, before.out);
    // Write permission is given back so that the files in the folder can be removed with the
    // temporary folder.
    chmod((d / "ro").c_str(), 0755);
  }
  // Given a single file there is no split folder to extract into, as in the list made from one
  // file above. The tool must end with 2 and print the error number.
  auto ex = tavtest::run_tav("--db " + q(db) + " --quiet input " + q(d / "in/two.gbr") + " --job j --step s --extract");
  EXPECT_EQ(ex.code, 2) << ex.out << ex.err;
  EXPECT_NE(ex.err.find("64015"), std::string::npos) << ex.err;
}

TEST(SplitTool, RealSetsGiveTheSameLayersWithSplitting) {
  TAVTEST_NEED_SHARED_DATA();
  for (const char *set : {"gerber/eagle-newer", "gerber/pcb-rnd-power-art"}) {
    temp_dir d("split_real");
    // Splitting creates its folder inside the input folder, so it works on a copy and the shared
    // data stays as it is.
    fs::copy(tavtest::shared_data(set), d.path / "in", fs::copy_options::recursive);
    auto q = tavtest::shell_quote;
    std::string db = d / "db";
    ASSERT_EQ(tavtest::run_tav("--db " + q(db) + " job create plain").code, 0);
    ASSERT_EQ(tavtest::run_tav("--db " + q(db) + " job create split").code, 0);
    // The plain run comes first, while the copy has no split folder yet whose entries could join
    // its list.
    auto a = tavtest::run_tav("--db " + q(db) + " --quiet input " + q(d / "in") + " --job plain --step s");
    auto b = tavtest::run_tav("--db " + q(db) + " --quiet input " + q(d / "in") + " --job split --step s --split both");
    // The two runs need the same exit code, which need not be 0.
    ASSERT_EQ(a.code, b.code) << a.out << b.out;
    auto sa = tavtest::run_tav("--db " + q(db) + " --quiet job show plain --step s --features");
    auto sb = tavtest::run_tav("--db " + q(db) + " --quiet job show split --step s --features");
    // The first line names the job and would differ between the two. The text must contain a line
    // end, since substr throws when find returns npos.
    auto body = [](const std::string &s) { return s.substr(s.find('\n')); };   // after "job NAME"
    EXPECT_EQ(body(sa.out), body(sb.out)) << set;
  }
}
