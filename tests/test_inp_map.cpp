// The parameter file "caminput.map" (one line against one entry, and the
// file through identification) and the per-folder number-format
// unification, with the real Eagle drill program and a headerless copy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "builder.h"
#include "input_files.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "tav_inp_api.h"

namespace fs = std::filesystem;

// Internals of the input manager under test.
int inp_apply_map_line(tav_inp_struc *entry, char **words, int num_words);
// A path that can't be opened counts as success: the call returns 0 and only logs a message, so
// callers can't tell from the result whether a map was applied.
int inp_read_param_map(tav_inp_struc **inp_p, int num_inp, const char *path);
int inp_unify_params(tav_inp_struc *inp, int num_inp);
int inp_unify_dir_params(tav_inp_struc *inp, int num_inp, int format, const char *dir, int nc);
// The list comes back through list_p with its length in num_list_p; the caller owns it and
// releases it with gen__str_list_text_free, passing that same count.
int inp_list_entry_dirs(const tav_inp_struc *inp, int num_inp, char ***list_p, int *num_list_p);

namespace {

using tavtest::entry_list;
using tavtest::temp_dir;

// Silences the log for the enclosing scope. The destructor sets quiet to 0 instead of restoring
// the earlier value, so when two of these overlap, the first to end turns output back on for the
// other.
struct quiet {
  quiet() { gen__log_set_quiet(1); }
  ~quiet() { gen__log_set_quiet(0); }
};

// Log lines written while the object lives.
struct captured_log {
  std::string path;
  captured_log() : path(tavtest::temp_path("map_log")) {
    gen__log_set_file(path.c_str());
    gen__log_set_quiet(1);
  }
  // Detaches the log from the file before reading it, which also ends the capture: lines logged
  // after the first call are not in the text of a later one. Call it once the code being observed
  // has run.
  std::string text() {
    gen__log_set_file(nullptr);
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Detaches again because text() may never have been called, and the log must let go of the file
  // before it is removed.
  ~captured_log() {
    gen__log_set_file(nullptr);
    gen__log_set_quiet(0);
    fs::remove(path);
  }
};

// Applies one map line to a fresh entry for the file at path.
tav_inp_struc map_one_line(const std::string &path, const std::string &line) {
  // The caller's checks on untouched fields, such as an empty layer name after a refused line,
  // rely on this entry starting out with its default values.
  tav_inp_struc e;
  std::strcpy(e.lib.path, path.c_str());
  // A marker no map line here asks for. If it is still '*' afterwards, the line left the separator
  // alone, which is what the 274x cases expect; Excellon lines must replace it.
  e.lib.axy.sep = '*';
  // The splitter works on a writable, null-terminated buffer, so the constant line is copied
  // first. The buffer has to outlive the words array that is filled from it.
  std::vector<char> text(line.begin(), line.end());
  text.push_back(0);
  // A line of n characters holds at most n separators and so at most n + 1 words; ";;" gives three
  // at the most. This size therefore fits even the line that ends in 5000 semicolons.
  std::vector<char *> words(line.size() + 1);
  int n = 0;
  EXPECT_EQ(gen__str_list_complete_text_noalloc(text.data(), ';', words.data(), static_cast<int>(words.size()), &n),
            0);
  // A refused line also returns 0. Whether the line took effect shows only in the entry, through
  // map_fixed and user.identify.
  EXPECT_EQ(inp_apply_map_line(&e, words.data(), n), 0) << line;
  return e;
}

// Holds each word a 274x line needs to be accepted. Cases below drop or spoil one of them and
// expect the entire line to be refused; sep and tool_units are optional extras.
const char kComplete[] = "file=a.gbr;layer=top;format=274x;coord=abs;units=inch;number_fmt=2.4;zero_omission=lead";

} // namespace

TEST(InpMap, OneLineAgainstOneEntry) {
  temp_dir d("mapline");
  // The second file is called "top" so that layer=top can name it, even though the file word of
  // that line says x.gbr.
  std::string a = d.file("a.gbr", "x"), top = d.file("top", "x");
  d.file("sub/keep", "x");
  // One map line with the entry it should produce. Expected codes: units 0 inch, 1 mm; coord 0
  // abs, 1 inc; zeroes 0 none, 1 lead, 2 trail. number_fmt=3.3 splits into nf0 = 3 and nf1 = 3.
  // For sep the line holds a backslash and an r as two characters, bare or in braces, and the
  // entry gets a single carriage return. Rows with fixed false leave the rest at the defaults,
  // which are then not compared.
  struct {
    const char *what;
    std::string path, line;
    bool fixed;
    int format = 0, units = 0, coord = 0, zeroes = 0, nf0 = 0, nf1 = 0;
    char sep = '*';
    int tool_units = 0;
    const char *layer = "";
  } cases[] = {
      {"complete 274x line", a, kComplete, true, TAV_FORMAT_GERBER_274X, 0, 0, 1, 2, 4, '*', 0, "top"},
      {"without zero_omission", a, "file=a.gbr;layer=top;format=274x;coord=abs;units=inch;number_fmt=2.4", false},
      {"excellon, sep and tool units", a,
       "file=a.gbr;layer=drill;format=excellon;coord=inc;units=mm;number_fmt=3.3;zero_omission=trail;sep=\\r;"
       "tool_units=mm",
       true, TAV_FORMAT_EXC2, 1, 1, 2, 3, 3, '\r', 1, "drill"},
      {"excellon without sep", a,
       "file=a.gbr;layer=drill;format=excellon;coord=abs;units=mm;number_fmt=3.3;zero_omission=none", true,
       TAV_FORMAT_EXC2, 1, 0, 0, 3, 3, '\n', 0, "drill"},
      {"sep in braces", a,
       "file=a.gbr;layer=d;format=excellon;coord=abs;units=mm;number_fmt=3.3;zero_omission=none;sep={\\r}", true,
       TAV_FORMAT_EXC2, 1, 0, 0, 3, 3, '\r', 0, "d"},
      {"keys and values in any case", a,
       "FILE=a.gbr;Layer=t;FORMAT=Excellon2;COORD=ABS;UNITS=MM;NUMBER_FMT=2.4;ZERO_OMISSION=Leading", true,
       TAV_FORMAT_EXC2, 1, 0, 1, 2, 4, '\n', 0, "t"},
      {"blank as separator, blanks around words", a,
       " file a.gbr ; layer top; format 274x;coord abs;units inch;number_fmt 2.4;zero_omission lead", true,
       TAV_FORMAT_GERBER_274X, 0, 0, 1, 2, 4, '*', 0, "top"},
      {"the name is a prefix of the value", a,
       "file=A.GBR.old;layer=top;format=274x;coord=abs;units=inch;number_fmt=2.4;zero_omission=lead", true,
       TAV_FORMAT_GERBER_274X, 0, 0, 1, 2, 4, '*', 0, "top"},
      {"another word names the entry", top,
       "file=x.gbr;layer=top;format=274x;coord=abs;units=inch;number_fmt=2.4;zero_omission=lead", true,
       TAV_FORMAT_GERBER_274X, 0, 0, 1, 2, 4, '*', 0, "top"},
      {"not about this file", a,
       "file=b.gbr;layer=top;format=274x;coord=abs;units=inch;number_fmt=2.4;zero_omission=lead", false},
      {"layer made valid and lower case", a,
       "file=a.gbr;layer=Top Copper;format=274x;coord=abs;units=inch;number_fmt=2.4;zero_omission=lead", true,
       TAV_FORMAT_GERBER_274X, 0, 0, 1, 2, 4, '*', 0, "top_copper"},
      {"unknown key ignored", a, std::string(kComplete) + ";colour=red", true, TAV_FORMAT_GERBER_274X, 0, 0, 1, 2, 4,
       '*', 0, "top"},
      {"number_fmt of one number", a,
       "file=a.gbr;layer=top;format=274x;coord=abs;units=inch;number_fmt=2;zero_omission=lead", false},
      {"number_fmt out of range", a,
       "file=a.gbr;layer=top;format=274x;coord=abs;units=inch;number_fmt=22.4;zero_omission=lead", false},
      {"word without separator", a,
       "file=a.gbr;layer=top;format=274x;coord=abs;units=inch;number_fmt=2.4;zero_omission", false},
      {"unknown format", a,
       "file=a.gbr;layer=top;format=dxf;coord=abs;units=inch;number_fmt=2.4;zero_omission=lead", false},
      {"a directory is never changed", d.str() + "/sub", "file=sub;layer=top;format=274x;coord=abs;units=inch;"
       "number_fmt=2.4;zero_omission=lead", false},
  };
  quiet q;
  for (const auto &c : cases) {
    tav_inp_struc e = map_one_line(c.path, c.line);
    // map_fixed and user.identify have to change together: an accepted line both settles the
    // parameters and marks the entry as identified.
    EXPECT_EQ(e.map_fixed != 0, c.fixed) << c.what;
    EXPECT_EQ(e.user.identify != 0, c.fixed) << c.what;
    // A refused line must not be applied halfway. The layer word is valid in these cases, so a
    // name found here would mean that values were stored before the line was known to be complete.
    if (!c.fixed) {
      EXPECT_STREQ(e.layer.name, "") << c.what;
      continue;
    }
    EXPECT_EQ(e.user.format, c.format) << c.what;
    EXPECT_EQ(e.user.visible, 1) << c.what;
    EXPECT_EQ(e.single_layer, 1) << c.what;
    EXPECT_STREQ(e.layer.name, c.layer) << c.what;
    EXPECT_EQ(e.lib.axy.units, c.units) << c.what;
    EXPECT_EQ(e.lib.axy.coord, c.coord) << c.what;
    EXPECT_EQ(e.lib.axy.zeroes, c.zeroes) << c.what;
    EXPECT_EQ(e.lib.axy.nf[0], c.nf0) << c.what;
    EXPECT_EQ(e.lib.axy.nf[1], c.nf1) << c.what;
    // Excellon without a sep word ends up with '\n', while 274x keeps the '*' that map_one_line
    // put there.
    EXPECT_EQ(e.lib.axy.sep, c.sep) << c.what;
    // Tool units do not follow units: a line with units=mm but no tool_units word still expects 0
    // here.
    EXPECT_EQ(e.u.nc.slot[0].units, c.tool_units) << c.what;
  }
}

TEST(InpMap, OverlongValuesAreCut) {
  temp_dir d("maplong");
  std::string a = d.file("a.gbr", "x");
  quiet q;
  // The name is both lowered and cut: 10000 'L' become exactly 64 'l', and the line still counts
  // as complete.
  tav_inp_struc e = map_one_line(a, "file=a.gbr;layer=" + std::string(10000, 'L') +
                                 ";format=274x;coord=abs;units=inch;number_fmt=2.4;zero_omission=lead");
  EXPECT_EQ(e.map_fixed, 1);
  EXPECT_EQ(std::string(e.layer.name), std::string(64, 'l'));
  // The first file word, 10000 'a', does not match a.gbr; the file=a.gbr inside kComplete does.
  // The 5000 trailing semicolons add only empty words, which must not spoil the line.
  e = map_one_line(a, "file=" + std::string(10000, 'a') + ";" + kComplete + std::string(5000, ';'));
  EXPECT_EQ(e.map_fixed, 1);
}

TEST(InpMap, IdentificationAppliesTheFolderFileLastCompleteLineWinning) {
  temp_dir d("mapfile");
  // A drill program without unit or zero statements, in mm 3.3.
  d.file("holes.drl", "M48\nT1C1.0\n%\nT1\nX010000Y020000\nX015500Y020000\nM30\n");
  d.file("a.gbr", "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\nX10000Y10000D03*\nM02*\n");
  // The header states inch 2.4 while the map line for this file states mm 3.3, so the file would
  // be identified without the map too; map_fixed is what shows that the map reached it.
  d.file("sub/b.gbr", "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\nX10000Y10000D03*\nM02*\n");
  // Three lines name holes.drl. The inch 2.4 line is complete but is overridden by the later mm
  // 3.3 line, and the last one lacks coord, units, number_fmt and zero_omission, so it must not
  // undo the second. The blank and garbage lines have to be passed over without ending the read.
  d.file("caminput.map",
         "file=holes.drl;layer=first;format=excellon;coord=abs;units=inch;number_fmt=2.4;zero_omission=lead\n"
         "\n"
         "garbage without separators\n"
         "file=holes.drl;layer=Drill Top;format=excellon;coord=abs;units=mm;number_fmt=3.3;zero_omission=lead;"
         "tool_units=mm\n"
         "file=holes.drl;layer=incomplete;format=excellon\n"
         "file=b.gbr;layer=b;format=274x;coord=abs;units=mm;number_fmt=3.3;zero_omission=lead\n");
  entry_list l;
  ASSERT_EQ(tav__inp_create(d.str().c_str(), 0, &l.inp, &l.num), 0);
  int brk = 0;
  quiet q;
  // Identification finds caminput.map in the input folder by itself. It receives the address of
  // the list and of its length, so entry pointers are looked up only after it returns.
  ASSERT_EQ(tav__inp_identify(1, &l.inp, &l.num, 0, 0, nullptr, "", 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, &brk), 0);
  tav_inp_struc *h = l.find("holes.drl");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->map_fixed, 1);
  EXPECT_EQ(h->user.format, TAV_FORMAT_EXC2);
  // The name comes from the second holes.drl line, lowered and with the blank turned into an
  // underscore; "first" or "incomplete" would mean that the wrong line won.
  EXPECT_STREQ(h->layer.name, "drill_top");
  EXPECT_EQ(h->lib.axy.units, 1);
  EXPECT_EQ(h->lib.axy.nf[0], 3);
  EXPECT_EQ(h->u.nc.slot[0].units, 1);
  EXPECT_EQ(h->lib.axy.sep, '\n');
  // The map of the input folder applies to files in its sub-folders too.
  EXPECT_EQ(l.find("b.gbr")->map_fixed, 1);
  // No map line names a.gbr, so its format has to come from its own content.
  EXPECT_EQ(l.find("a.gbr")->map_fixed, 0);
  EXPECT_EQ(l.find("a.gbr")->user.format, TAV_FORMAT_GERBER_274X);
  EXPECT_EQ(tav__inp_verify(l.inp, l.num), 0);

  // Translated with the map's parameters: holes at 10 and 15.5 mm, 1 mm tool.
  tavtest::test_job job("map_job");
  int step = tavtest::make_step(job, "pcb");
  ASSERT_EQ(tav__inp_translate(job, step, 0, l.inp, l.num, nullptr, nullptr, &brk), 0);
  EXPECT_EQ(h->status, 0);
  int exists = 0, lyr = -1;
  // The layer is looked up by the name from the map, not by the file name holes.drl.
  dml__data_exists(DML_ENT_TYPE_LYR, "drill_top", step, 0, &exists, &lyr);
  ASSERT_TRUE(exists);
  mat_limits_struc box{};
  dml_prop_struc p[] = {{"limits", &box}};
  ASSERT_EQ(dml__data_getv(lyr, p, 1), 0);
  // Limits count 400000 to the millimetre. X010000 read as 3.3 is 10 mm, or 4000000, and the 1 mm
  // tool reaches 200000 to each side, giving 3800000. Had the inch 2.4 line won, the same digits
  // would mean 1 inch, or 25.4 mm, and the hole would land at 10160000.
  EXPECT_EQ(box.xmin, 10 * 400000 - 200000);
  EXPECT_EQ(box.xmax, 15500 * 400 + 200000);
  EXPECT_EQ(box.ymin, 20 * 400000 - 200000);
}

TEST(InpMap, BadFilesChangeNothingAndNeverFail) {
  temp_dir d("mapbad");
  d.file("a.gbr", "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\nX10000Y10000D03*\nM02*\n");
  entry_list l;
  ASSERT_EQ(tav__inp_create(d.str().c_str(), 0, &l.inp, &l.num), 0);
  captured_log log;
  EXPECT_EQ(inp_read_param_map(&l.inp, l.num, (d.path / "absent.map").c_str()), 0);
  EXPECT_NE(log.text().find("unable to open file for read - "), std::string::npos);

  // 100,000 lines about other files, then one about a.gbr.
  {
    // The inner scope closes the stream, so the whole map is on disk before identification reads
    // it.
    std::ofstream m(d.path / "caminput.map");
    for (int i = 0; i < 100000; i++)
      m << "file=f" << i << ".gbr;layer=l" << i << ";format=274x;coord=abs;units=inch;number_fmt=2.4;zero_omission=lead\n";
    // The line does name a.gbr, but it carries only a layer, so the entry must stay unfixed and be
    // identified from its content.
    m << "file=a.gbr;layer=" << std::string(10000, 'x') << "\n";   // incomplete
  }
  // The first list was made before the map existed. It is freed and built anew so that
  // identification starts from fresh entries, and the pointer is cleared so that it does not refer
  // to freed memory in between.
  tav__inp_free(l.inp, l.num);
  l.inp = nullptr;
  ASSERT_EQ(tav__inp_create(d.str().c_str(), 0, &l.inp, &l.num), 0);
  int brk = 0;
  ASSERT_EQ(tav__inp_identify(1, &l.inp, &l.num, 0, 0, nullptr, "", 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, &brk), 0);
  EXPECT_EQ(l.find("a.gbr")->map_fixed, 0);
  EXPECT_EQ(l.find("a.gbr")->user.format, TAV_FORMAT_GERBER_274X);
}

// ---- unification -----------------------------------------------------------------

namespace {

// An entry of the list used by the unification cases: identified as format
// in folder dir, parameters zeroes nf0.nf1, weight w blocks (absolute).
struct unify_case_entry {
  const char *path;
  int format;
  int zeroes, nf0, nf1;
  int weight;
  int decimal = 0;
  int tool_units = 0;
  int map_fixed = 0;
};

// Two folder entries, /j and /j/s, come first, so case entry i sits at index i + 2. params_of
// skips the same two; changing their number means changing both functions.
std::vector<tav_inp_struc> make_list(const std::vector<unify_case_entry> &v) {
  std::vector<tav_inp_struc> inp(v.size() + 2);
  std::strcpy(inp[0].lib.path, "/j");
  inp[0].lib.is_dir = 1;
  std::strcpy(inp[1].lib.path, "/j/s");
  inp[1].lib.is_dir = 1;
  for (size_t i = 0; i < v.size(); i++) {
    tav_inp_struc &e = inp[i + 2];
    std::strcpy(e.lib.path, v[i].path);
    e.user.identify = 1;
    e.user.format = v[i].format;
    e.lib.axy.zeroes = v[i].zeroes;
    e.lib.axy.nf[0] = v[i].nf0;
    e.lib.axy.nf[1] = v[i].nf1;
    e.lib.axy.decimal = static_cast<unsigned char>(v[i].decimal);
    e.lib.axy.sep = '\n';
    e.lib.file_size = 16 * v[i].weight;   // absolute blocks of 16 bytes
    e.u.nc.slot[0].units = v[i].tool_units;
    e.map_fixed = static_cast<unsigned char>(v[i].map_fixed);
  }
  return inp;
}

// "z n.n" of each file entry, '*' marking altered ones.
std::vector<std::string> params_of(const std::vector<tav_inp_struc> &inp) {
  std::vector<std::string> out;
  for (size_t i = 2; i < inp.size(); i++) {
    const tav_axy_struc &a = inp[i].lib.axy;
    // Builds strings such as "1 2.4 t0 *": zero omission 1, format 2.4, tool units 0, altered.
    // Only bit 0 of altered produces the star.
    out.push_back(std::to_string(a.zeroes) + " " + std::to_string(a.nf[0]) + "." + std::to_string(a.nf[1]) +
                  (a.decimal ? " dec" : "") + " t" + std::to_string(inp[i].u.nc.slot[0].units) +
                  (inp[i].altered & 1 ? " *" : ""));
  }
  return out;
}

// Short names for the case tables. X is the EXC1 format, whereas an excellon word in a map line
// yields EXC2.
const int G = TAV_FORMAT_GERBER_274X, X = TAV_FORMAT_EXC1, ATI = TAV_FORMAT_ATI;

} // namespace

TEST(InpUnify, FilesOfOneFormatInOneFolderTakeTheLeadersParameters) {
  // Weights decide which parameters lead. In the first case 2.4 holds 70 of 90 blocks, about 78
  // percent, so the 3.3 file is rewritten. Gerber at 50 of 100 misses the 60 percent mark and
  // nothing changes, while Excellon at the same split follows the first set and takes its tool
  // units along. List order matters as well: with differing zero omission, the file before the
  // leader keeps 2 3.3, and the equal one after it becomes 1 2.4. In the map case the 900 blocks
  // of the fixed entry are not counted, so 20 beats 10.
  struct {
    const char *what;
    std::vector<unify_case_entry> entries;
    std::vector<std::string> expected;
  } cases[] = {
      {"30 and 40 against 20: the third rewritten",
       {{"/j/a", G, 1, 2, 4, 30}, {"/j/b", G, 1, 2, 4, 40}, {"/j/c", G, 1, 3, 3, 20}},
       {"1 2.4 t0", "1 2.4 t0", "1 2.4 t0 *"}},
      {"50/50 Gerber: below 60 percent, unchanged",
       {{"/j/a", G, 1, 2, 4, 50}, {"/j/b", G, 1, 3, 3, 50}},
       {"1 2.4 t0", "1 3.3 t0"}},
      {"50/50 Excellon: the first set leads, the second rewritten with its tool units",
       {{"/j/a", X, 1, 3, 3, 50, 0, 1}, {"/j/b", X, 1, 2, 4, 50, 0, 0}},
       {"1 3.3 t1", "1 3.3 t1 *"}},
      {"a single large file leads",
       {{"/j/a", X, 1, 2, 4, 10}, {"/j/b", X, 1, 2, 4, 10}, {"/j/c", X, 1, 3, 3, 30}},
       {"1 3.3 t0 *", "1 3.3 t0 *", "1 3.3 t0"}},
      {"a decimal leader leaves non-decimal files alone",
       {{"/j/a", X, 1, 2, 4, 90, 1}, {"/j/b", X, 1, 3, 3, 10}},
       {"1 2.4 dec t0", "1 3.3 t0"}},
      {"a non-decimal leader leaves decimal files alone",
       {{"/j/a", X, 1, 2, 4, 90}, {"/j/b", X, 1, 3, 3, 10, 1}},
       {"1 2.4 t0", "1 3.3 dec t0"}},
      {"the other omission is checked only after an accepted file",
       {{"/j/a", X, 2, 3, 3, 5}, {"/j/b", X, 1, 2, 4, 90}, {"/j/c", X, 2, 3, 3, 5}},
       {"2 3.3 t0", "1 2.4 t0", "1 2.4 t0 *"}},
      {"sub-folders are apart, formats are apart",
       {{"/j/a", X, 1, 2, 4, 90}, {"/j/s/b", X, 1, 3, 3, 10}, {"/j/c", G, 1, 3, 3, 10}},
       {"1 2.4 t0", "1 3.3 t0", "1 3.3 t0"}},
      {"ATI keeps its tool units",
       {{"/j/a", ATI, 1, 2, 4, 90, 0, 1}, {"/j/b", ATI, 1, 3, 3, 10, 0, 0}},
       {"1 2.4 t1", "1 2.4 t0 *"}},
      {"entries fixed by the map take no part",
       {{"/j/a", X, 1, 3, 3, 900, 0, 1, 1}, {"/j/b", X, 1, 2, 4, 20}, {"/j/c", X, 1, 3, 3, 10}},
       {"1 3.3 t1", "1 2.4 t0", "1 2.4 t0 *"}},
  };
  quiet q;
  for (auto &c : cases) {
    // Unification rewrites entries in place, so each case needs a list of its own.
    std::vector<tav_inp_struc> inp = make_list(c.entries);
    ASSERT_EQ(inp_unify_params(inp.data(), static_cast<int>(inp.size())), 0) << c.what;
    EXPECT_EQ(params_of(inp), c.expected) << c.what;
  }
}

TEST(InpUnify, WarnsNamingTheFileAndHonoursTheDebugSwitch) {
  std::vector<unify_case_entry> v = {{"/j/a", G, 1, 2, 4, 30}, {"/j/b", G, 1, 2, 4, 40}, {"/j/c", G, 1, 3, 3, 20}};
  {
    captured_log log;
    // The value 1 switches unification off: the third file keeps 3.3 and nothing is logged.
    setenv("AXY_UNIFY_DEBUG", "1", 1);
    std::vector<tav_inp_struc> inp = make_list(v);
    ASSERT_EQ(inp_unify_params(inp.data(), static_cast<int>(inp.size())), 0);
    EXPECT_EQ(params_of(inp)[2], "1 3.3 t0");
    EXPECT_EQ(log.text(), "");
  }
  {
    captured_log log;
    // Merely being set is not enough to switch unification off; with "0" it runs as usual. The
    // second call has to see the new value, so the variable can't be read once and remembered.
    setenv("AXY_UNIFY_DEBUG", "0", 1);
    std::vector<tav_inp_struc> inp = make_list(v);
    ASSERT_EQ(inp_unify_params(inp.data(), static_cast<int>(inp.size())), 0);
    // Removed before the checks, because the environment is shared by the whole process and the
    // calls further down expect unification to be on.
    unsetenv("AXY_UNIFY_DEBUG");
    EXPECT_EQ(params_of(inp)[2], "1 2.4 t0 *");
    std::string t = log.text();
    EXPECT_NE(t.find("WARNING"), std::string::npos) << t;
    EXPECT_NE(t.find("Parameters of this file /j/c were altered to match the same formats files. "), std::string::npos)
        << t;
    // Only rewritten files are named; /j/a already had the leading parameters.
    EXPECT_EQ(t.find("/j/a"), std::string::npos) << t;
  }
  // One folder and format by itself gives the same as the whole list.
  quiet q;
  std::vector<tav_inp_struc> inp = make_list(v);
  ASSERT_EQ(inp_unify_dir_params(inp.data(), static_cast<int>(inp.size()), G, "/j", 0), 0);
  EXPECT_EQ(params_of(inp)[2], "1 2.4 t0 *");
  char **dirs = nullptr;
  int n = 0;
  ASSERT_EQ(inp_list_entry_dirs(inp.data(), static_cast<int>(inp.size()), &dirs, &n), 0);
  // /j is both a folder entry and the parent of three files, yet it is listed once. /j/s is listed
  // although no file of this list lies in it.
  ASSERT_EQ(n, 2);
  EXPECT_STREQ(dirs[0], "/j");
  EXPECT_STREQ(dirs[1], "/j/s");
  gen__str_list_text_free(dirs, n);
}

TEST(InpUnify, HeaderlessCopyOfARealDrillProgramTakesTheOriginalsFormat) {
  TAVTEST_NEED_SHARED_DATA();
  std::string orig = tavtest::shared_data("gerber/eagle-newer/drills.xln");
  temp_dir d("unify_real");
  std::ifstream in(orig);
  std::string line, full, copy;
  while (std::getline(in, line)) {
    full += line + "\n";
    // Leaves out the two lines that declare metric units and the 3.3 format, so the copy can't
    // state its own parameters. The comparison is on the whole line.
    if (line != "METRIC,TZ,000.000" && line != "M71") copy += line + "\n";
  }
  d.file("drills.xln", full);
  d.file("drills_copy.xln", copy);
  entry_list l;
  ASSERT_EQ(tav__inp_create(d.str().c_str(), 0, &l.inp, &l.num), 0);
  int brk = 0;
  // Starts before identification, which is where unification runs, and is read only after
  // translation, so the text covers both.
  captured_log log;
  ASSERT_EQ(tav__inp_identify(1, &l.inp, &l.num, 0, 0, nullptr, "", 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, &brk), 0);
  tav_inp_struc *o = l.find("drills.xln"), *c = l.find("drills_copy.xln");
  ASSERT_TRUE(o && c);
  EXPECT_EQ(o->altered, 0);
  // The copy alone is rewritten, to the original's units and number format; the original, which
  // has its header, must stay unaltered.
  EXPECT_EQ(c->altered & 1, 1);
  EXPECT_EQ(c->lib.axy.units, 1);
  EXPECT_EQ(c->lib.axy.nf[0], o->lib.axy.nf[0]);
  EXPECT_EQ(c->lib.axy.nf[1], o->lib.axy.nf[1]);
  EXPECT_EQ(c->u.nc.slot[0].units, 1);

  tavtest::test_job job("unify_real_job");
  int step = tavtest::make_step(job, "pcb");
  ASSERT_EQ(tav__inp_translate(job, step, 0, l.inp, l.num, nullptr, nullptr, &brk), 0);
  std::string t = log.text();
  EXPECT_NE(t.find("drills_copy.xln were altered"), std::string::npos) << t;
  // This search can't hit the copy's warning by accident, since "drills_copy.xln were altered"
  // does not contain "drills.xln were altered".
  EXPECT_EQ(t.find("drills.xln were altered"), std::string::npos) << t;
  mat_limits_struc box[2]{};
  // Without a map file the layers carry the file names, so these serve as the lookup keys.
  const char *names[] = {"drills.xln", "drills_copy.xln"};
  for (int k = 0; k < 2; k++) {
    int exists = 0, lyr = -1;
    dml__data_exists(DML_ENT_TYPE_LYR, names[k], step, 0, &exists, &lyr);
    ASSERT_TRUE(exists) << names[k];
    dml_prop_struc p[] = {{"limits", &box[k]}};
    ASSERT_EQ(dml__data_getv(lyr, p, 1), 0);
  }
  // Equal limits on all four sides show that the adopted parameters also reach the translated
  // data: a different unit, digit split or tool size would shift or resize the copy's box.
  EXPECT_EQ(box[1].xmin, box[0].xmin);
  EXPECT_EQ(box[1].ymin, box[0].ymin);
  EXPECT_EQ(box[1].xmax, box[0].xmax);
  EXPECT_EQ(box[1].ymax, box[0].ymax);
}
