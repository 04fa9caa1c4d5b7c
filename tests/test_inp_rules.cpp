// The layer rules file of the site folder (loading, errors, reloading per
// job), target layer names by the rules, distinct within a list, and the
// job matrix rows: tav__inp_files2lst's stack order and the rows added
// before a translation.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data.h"
#include "builder.h"
#include "input_files.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "tav_inp_api.h"
#include "vek/vek.h"

namespace fs = std::filesystem;

// These declarations are repeated by hand, so a change of a parameter type at the definition must
// be made here too, or the tests no longer link.
int inp_read_layer_rules(int jobid);
int inp_name_layers_by_rules(int jobid, tav_inp_struc *inp, int num_inp);
int inp_parse_rule_format(const char *format_str, int *format_p);

namespace {

using tavtest::entry_list;
using tavtest::temp_dir;
using tavtest::test_job;

// A site folder with hooks/lyr_rule, the site folder while it lives.
struct site {
  temp_dir dir;
  // Site folder that was set before this object. Sites that overlap must end in reverse order, or
  // the wrong folder is put back.
  std::string old;
  // Members are initialised in the order they are declared, so old is read before the body sets
  // the new site folder.
  explicit site(const std::string &name) : dir(name), old(vek__get_site_dir()) {
    fs::create_directories(dir.path / "hooks");
    vek__set_site_dir(dir.str().c_str());
  }
  // The destructor body runs before the members are destroyed, so the site folder is switched back
  // while dir still exists.
  ~site() { vek__set_site_dir(old.c_str()); }
  // Writes the rules file; its time moves on so that a reload sees it.
  void rules(const std::string &text) {
    fs::path p = dir.path / "hooks/lyr_rule";
    // Without a file the comparison starts from the epoch of the file clock. In both cases the
    // time after the write ends up later than this value.
    auto before = fs::exists(p) ? fs::last_write_time(p) : fs::file_time_type{};
    // The unnamed stream is closed at the end of this statement. A named one would flush later and
    // could change the file time after the next line has set it.
    std::ofstream(p) << text;
    // Two writes can fall within one tick of the file clock and leave equal times. The loader
    // would then take the new text for the old one, so the time is moved to one second after the
    // previous one.
    if (fs::last_write_time(p) <= before) fs::last_write_time(p, before + std::chrono::seconds(1));
  }
};

// Log lines written while the object lives.
struct captured_log {
  std::string path;
  // The process id keeps test processes that run side by side apart. Within a process the path is
  // the same for each object, so only one may live at a time.
  captured_log() : path((fs::path(::testing::TempDir()) / ("rules_log_" + std::to_string(getpid()))).string()) {
    gen__log_set_file(path.c_str());
    gen__log_set_quiet(1);
  }
  // The log is taken off the file before reading and is not put back, so call this once, after the
  // last line that the test wants to see.
  std::string text() {
    gen__log_set_file(nullptr);
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The log file is unset here as well, because a test may end without calling text(). Quiet mode
  // is set to 0, not to what it was before.
  ~captured_log() {
    gen__log_set_file(nullptr);
    gen__log_set_quiet(0);
    fs::remove(path);
  }
};

int rules_num(int job) {
  // Starting at -1 keeps a call that sets nothing apart from a job with 0 rules.
  int n = -1;
  dml__lst_layer_rules_num(job, &n);
  return n;
}

// What the job's rules make of a file name: "name context type side rank".
std::string match(int job, int format, const std::string &file) {
  // This buffer goes both ways: the file name goes in and the target layer name comes out, which
  // is why it is a writable array and not the string itself.
  char name[200];
  gen__str_ncpy(name, file.c_str(), 199);
  int context = 0, type = 0, polarity = 0, side = 0, rank = 0;
  // Only a nonzero status gives "error". A name that no rule matches is a normal result with rank
  // -1.
  if (dml__lst_layer_rules_match(job, 1, format, name, &context, &type, &polarity, &side, &rank) != 0) return "error";
  // With the rule for \.gts$ the file "a.gts" gives "mask 1 8 1 0": layer mask, context 1, type 8,
  // side 1, rank 0. The polarity is fetched but not part of the text.
  return std::string(name) + " " + std::to_string(context) + " " + std::to_string(type) + " " +
         std::to_string(side) + " " + std::to_string(rank);
}

// A rule takes two lines: the first ends with the expression for the file name, the second starts
// with "->" and gives layer, context, type, polarity, side and a number. The doubled backslash
// puts a single one into the file, so the expression sees an escaped dot. Several tests share
// these six rules, and their expected counts, names and orders depend on them.
const char kUsualRules[] =
    "# the usual names\n"
    ".atr .layer_class\n"
    "-1 * * * * * silk_top|\\.gto$\n"
    "-> top_silk board silk_screen positive top 1\n"
    "-1 * * * * * mask_top|\\.gts$\n"
    "-> top_mask board SOLDER_MASK positive top 2\n"
    "-1 * * * * * copper_top|\\.gtl$\n"
    "-> top board signal positive top 3\n"
    "-1 * * * * * copper_bottom|\\.gbl$\n"
    "-> bottom board signal positive bottom 4\n"
    "Excellon1 * * * * * ^ncdrill\n"
    "-> holes board drill positive none 5\n"
    "-1 * * * * * place\n"
    "-> place board components positive none 6\n";

} // namespace

TEST(InpRules, LoadsCommentsAttributesAndRules) {
  site s("rules_load");
  test_job job("rules_load_job");
  // The comment, the attribute line and the blank line must be passed over without being counted,
  // so one rule remains.
  s.rules("# comment\n.atr .layer_class\n\n-1 * * * * * \\.gts$\n-> mask board SOLDER_MASK positive top 1\n");
  ASSERT_EQ(inp_read_layer_rules(job), 0);
  EXPECT_EQ(rules_num(job), 1);
  // The rank is the position of the rule counted from 0, not the number at the end of its line,
  // which is 1 here.
  EXPECT_EQ(match(job, TAV_FORMAT_GERBER_274X, "a.gts"), "mask 1 8 1 0");
  // Without a matching rule the file name itself becomes the layer name, with context 2, type 256,
  // side 8 and rank -1.
  EXPECT_EQ(match(job, TAV_FORMAT_GERBER_274X, "a.gtl"), "a.gtl 2 256 8 -1");
  int fmt = 0;
  // The case of the word does not matter: "EXCELLON1" is read like the "Excellon1" of the rules
  // above. An unknown word is no error either; it returns status 0 and the format -1.
  struct { const char *word; int format; } words[] = {
      {"Gerber274x", TAV_FORMAT_GERBER_274X}, {"EXCELLON1", TAV_FORMAT_EXC1}, {"halvern", -2}, {"other", -1}};
  for (auto &w : words) {
    ASSERT_EQ(inp_parse_rule_format(w.word, &fmt), 0);
    EXPECT_EQ(fmt, w.format) << w.word;
  }
}

TEST(InpRules, BrokenFilesStopTheLoadWithTheirLine) {
  site s("rules_bad");
  test_job job("rules_bad_job");
  const std::string ok = "-1 * * * * * a\n-> a board signal positive top 1\n";
  struct {
    const char *what;
    std::string text;
    int status;
    int line;
  } cases[] = {
      {"\"=>\" for \"->\"", ok + "-1 * * * * * b\n=> b board signal positive top 2\n", 64013, 4},
      {"a rule without its second line", ok + "-1 * * * * * b\n", 64013, 3},
      {"an illegal context", ok + "-1 * * * * * b\n-> b boardx signal positive top 2\n", 64007, 4},
      {"an illegal type", ok + "-1 * * * * * b\n-> b board copper positive top 2\n", 64008, 4},
      {"an illegal polarity", "-1 * * * * * b\n-> b board signal pos top 2\n", 64009, 2},
      {"an illegal side", "-1 * * * * * b\n-> b board signal positive up 2\n", 64010, 2},
      {"an empty attribute name", ".atr\t\n", 64011, 1},
      {"a name of 300 characters", "-1 * * * * * b\n-> " + std::string(300, 'n') + " board signal positive top 2\n",
       64012, 2},
      {"a serial of 30 characters", "-1 * * * * * b\n-> b board signal positive top " + std::string(30, '9') + "\n",
       64012, 2},
      {"an expression that does not compile", ok + "-1 * * * * * a(\n-> b board signal positive top 2\n",
       GEN_ERR_SYNTAX, 4},
  };
  for (const auto &c : cases) {
    // Each case needs a later file time than the one before, otherwise the loader would skip the
    // file and return 0.
    s.rules(c.text);
    captured_log log;
    EXPECT_EQ(inp_read_layer_rules(job), c.status) << c.what;
    // The good rule in front must not survive the error, so the count is 0 and not 1.
    EXPECT_EQ(rules_num(job), 0) << c.what << ": no half-loaded rules";
    std::string t = log.text();
    EXPECT_NE(t.find("Error in the layer rules file - " + s.dir.str() + "/hooks/lyr_rule\nLine number = " +
                     std::to_string(c.line) + " ;"),
              std::string::npos)
        << c.what << "\n" << t;
    // Not read again until it changes.
    EXPECT_EQ(inp_read_layer_rules(job), 0) << c.what;
  }
  // Lines of 400 characters and words too short are no error.
  s.rules(std::string(400, '#') + "\n-1 * * * * * " + std::string(390, 'x') + "\n-> x board signal positive top 1\n"
          "-1 * a\n-> y board signal positive top 2\n");
  captured_log log;
  EXPECT_EQ(inp_read_layer_rules(job), 0);
  EXPECT_EQ(rules_num(job), 1);   // the long rule line is cut and loads; the short rule has too few words
}

TEST(InpRules, ReloadsPerJobWhenTheFileChanged) {
  site s("rules_reload");
  // Two jobs read the same file, because what has been loaded must be remembered for each job and
  // not once for the process.
  test_job job("rules_reload_job"), other("rules_reload_other");
  s.rules(kUsualRules);
  ASSERT_EQ(inp_read_layer_rules(job), 0);
  EXPECT_EQ(rules_num(job), 6);
  // An unchanged file is not read again.
  fs::path p = s.dir.path / "hooks/lyr_rule";
  // The text is replaced by a single rule but the old time is put back. The count staying at 6
  // proves that the time decides, not the content. The file is written directly since rules()
  // would move the time on.
  auto t = fs::last_write_time(p);
  std::ofstream(p) << "-1 * * * * * x\n-> x board signal positive top 1\n";
  fs::last_write_time(p, t);
  ASSERT_EQ(inp_read_layer_rules(job), 0);
  EXPECT_EQ(rules_num(job), 6);
  // A job whose rules are gone (closed and opened again) loads them again.
  s.rules(kUsualRules);
  ASSERT_EQ(inp_read_layer_rules(job), 0);
  // The file stays as it is, so only the missing rules can cause the next load. The rule count
  // alone cannot be the test for that: a failed load also leaves 0 rules and is not repeated.
  dml__lst_layer_rules_free(job);
  ASSERT_EQ(inp_read_layer_rules(job), 0);
  EXPECT_EQ(rules_num(job), 6);
  // A second job gets the rules of the unchanged file.
  ASSERT_EQ(inp_read_layer_rules(other), 0);
  EXPECT_EQ(rules_num(other), 6);
  // A touched file is read again; a missing one keeps the rules.
  s.rules("-1 * * * * * x\n-> x board signal positive top 1\n");
  ASSERT_EQ(inp_read_layer_rules(job), 0);
  EXPECT_EQ(rules_num(job), 1);
  // A missing file is no error: the read returns 0 and the single rule from the last load stays in
  // use.
  fs::remove(s.dir.path / "hooks/lyr_rule");
  captured_log log;
  ASSERT_EQ(inp_read_layer_rules(job), 0);
  EXPECT_EQ(rules_num(job), 1);
}

TEST(InpRules, TargetLayersAreNamedByTheRulesAndDistinct) {
  site s("rules_names");
  s.rules(kUsualRules);
  temp_dir d("rules_names_in");
  // A small Gerber file with one flash. With the 2.4 inch format X10000Y10000 is the point 1.0,
  // 1.0, and the aperture is a circle of 0.010 inch.
  const char gbr[] = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\nX10000Y10000D03*\nM02*\n";
  // These names are chosen to collide. board.gtl and x/copper_top.gbr both match the rule for
  // layer top, while the three top.gbr files match no rule and differ only in case or folder.
  d.file("board.gtl", gbr);
  d.file("TOP.GBR", gbr);
  d.file("top.gbr", gbr);
  d.file("a/top.gbr", gbr);
  d.file("x/copper_top.gbr", gbr);
  d.file("fixed.gbr", gbr);
  // The parameter file gives fixed.gbr the layer top, the same name that the copper_top rule hands
  // out.
  d.file("caminput.map", "file=fixed.gbr;layer=top;format=274x;coord=abs;units=inch;number_fmt=2.4;zero_omission=lead\n");
  test_job job("rules_names_job");
  entry_list l;
  ASSERT_EQ(tav__inp_create(d.str().c_str(), 0, &l.inp, &l.num), 0);
  int brk = 0;
  captured_log log;
  ASSERT_EQ(tav__inp_identify(job, &l.inp, &l.num, 0, 0, nullptr, "", 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, &brk), 0);
  std::vector<std::string> names;
  // Only entries marked for identification are compared. Skipping the folder and one slash leaves
  // the relative path, such as "a/top.gbr".
  for (int i = 0; i < l.num; i++)
    if (l.inp[i].user.identify) names.push_back(std::string(l.inp[i].lib.path + d.str().size() + 1) + "=" +
                                                l.inp[i].layer.name);
  // The map's top is taken first, so the rule's top goes to nobody else;
  // TOP.GBR takes top.gbr, and the two other top.gbr files generated names.
  EXPECT_EQ(names, (std::vector<std::string>{"TOP.GBR=top.gbr", "a/top.gbr=geninp_1", "board.gtl=board.gtl",
                                             "fixed.gbr=top", "top.gbr=geninp_2", "x/copper_top.gbr=copper_top.gbr"}));
  std::string t = log.text();
  // A file that loses the name its rule gave must be reported, with both paths and the name used
  // in its place.
  EXPECT_NE(t.find("layer name top of " + d.str() + "/x/copper_top.gbr is given to " + d.str() +
                   "/fixed.gbr already: the layer is named copper_top.gbr"),
            std::string::npos)
      << t;
}

TEST(InpMatrix, FilesToRowsInStackOrder) {
  site s("matrix_order");
  s.rules(kUsualRules);
  test_job job("matrix_order_job");
  struct {
    const char *what;
    std::vector<const char *> names;
    std::vector<int> formats;
    // With 0 the names come out as the rules give them, duplicates included. Otherwise they are
    // made distinct: of three files for top one keeps it, the next takes its file name b.gtl, and
    // the last, whose file name is gone too, becomes geninp_1.
    int mode;
    std::vector<std::string> rows;   // "row name context type side"
  } cases[] = {
      {"top silk, top mask, top signal, bottom, then drill and misc",
       {"notes.txt", "x.gbl", "ncdrill.xln", "x.gtl", "x.gts", "x.gto"},
       {TAV_FORMAT_GERBER_274X, TAV_FORMAT_GERBER_274X, TAV_FORMAT_EXC1, TAV_FORMAT_GERBER_274X,
        TAV_FORMAT_GERBER_274X, TAV_FORMAT_GERBER_274X},
       0,
       {"1 top_silk 1 16 1", "2 top_mask 1 8 1", "3 top 1 1 1", "4 bottom 1 1 2", "5 holes 1 64 8",
        "6 notes.txt 2 256 8"}},
      {"an Excellon file without a drill rule is typed drill", {"other.xln"}, {TAV_FORMAT_EXC1}, 0,
       {"1 other.xln 2 64 8"}},
      {"duplicates handed out unchanged with mode 0", {"a.gtl", "b.gtl"},
       {TAV_FORMAT_GERBER_274X, TAV_FORMAT_GERBER_274X}, 0, {"1 top 1 1 1", "2 top 1 1 1"}},
      {"duplicates with mode set: the file name, then geninp_1", {"a.gtl", "b.gtl", "b.gtl"},
       {TAV_FORMAT_GERBER_274X, TAV_FORMAT_GERBER_274X, TAV_FORMAT_GERBER_274X}, 1,
       {"1 b.gtl 1 1 1", "2 geninp_1 1 1 1", "3 top 1 1 1"}},
  };
  for (const auto &c : cases) {
    lst_elem *rows = nullptr;
    // The rows are allocated by the call and belong to the caller, who frees them below.
    ASSERT_EQ(tav__inp_files2lst(job, c.names.data(), static_cast<int>(c.names.size()), c.formats.data(),
                                 static_cast<unsigned char>(c.mode), &rows),
              0)
        << c.what;
    std::vector<std::string> got;
    // There is one row per name, but rows[i] does not belong to names[i]: notes.txt goes in first
    // and comes out as row 6.
    for (size_t i = 0; i < c.names.size(); i++)
      got.push_back(std::to_string(rows[i].row) + " " + rows[i].u.lyr.name + " " + std::to_string(rows[i].u.lyr.context) +
                    " " + std::to_string(rows[i].u.lyr.type) + " " + std::to_string(rows[i].u.lyr.side));
    gen__mem_free(rows, 1, __FILE__, __LINE__);
    EXPECT_EQ(got, c.rows) << c.what;
  }
  lst_elem *rows = nullptr;
  captured_log log;
  // A null list and a count of 0 are both refused with the internal error, not answered with an
  // empty result.
  EXPECT_EQ(tav__inp_files2lst(job, nullptr, 1, nullptr, 0, &rows), INP_ERR_INTERNAL);
  const char *one[] = {"a"};
  int fmt[] = {0};
  EXPECT_EQ(tav__inp_files2lst(job, one, 0, fmt, 0, &rows), INP_ERR_INTERNAL);
}

TEST(InpMatrix, TranslationAddsRowsForNewLayersOnly) {
  site s("matrix_rows");
  s.rules(kUsualRules);
  temp_dir d("matrix_rows_in");
  const char gbr[] = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\nX10000Y10000D03*\nM02*\n";
  d.file("x.gtl", gbr);
  d.file("x.gto", gbr);
  d.file("place.gbr", gbr);
  d.file("known.gbr", gbr);
  test_job job("matrix_rows_job");
  int step = tavtest::make_step(job, "pcb");
  // known.gbr matches no rule and so keeps its file name, which already has this row. Translation
  // must use the row and not add another.
  tavtest::add_row(job, "known.gbr", DML_CTX_BOARD, DML_LYR_SIGNAL);
  entry_list l;
  ASSERT_EQ(tav__inp_create(d.str().c_str(), 0, &l.inp, &l.num), 0);
  int brk = 0;
  captured_log log;
  ASSERT_EQ(tav__inp_identify(job, &l.inp, &l.num, 0, 0, nullptr, "", 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, &brk), 0);
  ASSERT_EQ(tav__inp_translate(job, step, 0, l.inp, l.num, nullptr, nullptr, &brk), 0);
  int lst = -1, rows = 0, cols = 0;
  ASSERT_EQ(dml__lst_get_lstid(job, &lst), 0);
  ASSERT_EQ(dml__lst_get_rows_cols(lst, &rows, &cols), 0);
  std::vector<std::string> got;
  // Layer rows count from 1, as in the rows of tav__inp_files2lst, so row 0 is left out.
  for (int r = 1; r < rows; r++) {
    lst_elem e{};
    ASSERT_EQ(dml__lst_get_struc(lst, r, 0, &e), 0);
    got.push_back(std::string(e.u.lyr.name) + " " + std::to_string(e.u.lyr.context) + " " +
                  std::to_string(e.u.lyr.type));
  }
  // New rows go in at their places in the stack order (the existing row
  // gets no second one); the components layer becomes a misc document row.
  EXPECT_EQ(got, (std::vector<std::string>{"top_silk 1 16", "top 1 1", "place 2 256", "known.gbr 1 1"})) << log.text();
  // A matrix row alone is not enough: each layer must also exist as data in the step. A lookup
  // that sets nothing leaves exists at 0 and fails the check.
  for (const char *name : {"top_silk", "top", "known.gbr", "place"}) {
    int exists = 0, id = -1;
    dml__data_exists(DML_ENT_TYPE_LYR, name, step, 0, &exists, &id);
    EXPECT_TRUE(exists) << name;
  }
}

TEST(InpMatrix, RealSetsBecomeNamedLayersInStackOrder) {
  struct {
    const char *set;
    std::vector<std::string> rows;
  } cases[] = {
      {"gerber/eagle-newer",
       {"top_paste", "top_silk", "top_mask", "top", "bottom", "bottom_mask", "bottom_silk", "bottom_paste", "drill",
        "outline"}},   // gerber_job.gbrjob describes the job: no layer
      {"gerber/pcb-rnd-power-art",
       {"top_paste", "top_silk", "top_mask", "top", "bottom", "bottom_mask", "bottom_silk", "bottom_paste", "drill",
        "outline", "power-art.asb", "power-art.ast", "power-art.fab"}},
  };
  std::string old = vek__get_site_dir();
  // This test uses the rules of the real site folder and not a temporary one, so the old folder is
  // saved and put back by hand.
  vek__set_site_dir((tavtest::fixture("") + "/../../site").c_str());
  for (const auto &c : cases) {
    std::string in = tavtest::shared_data(c.set);
    if (!fs::exists(in)) {
      // GTEST_SKIP returns from the test, so the site folder has to be restored before it.
      vek__set_site_dir(old.c_str());
      GTEST_SKIP() << "shared data folder absent: " << in;
    }
    // "gerber/" has 7 characters, so set[7] is the first letter of the set's own name: 'e' for
    // eagle-newer, 'p' for the other. A new set needs a first letter of its own.
    test_job job(std::string("real_rows_") + (c.set[7] == 'e' ? "eagle" : "pcbrnd"));
    int step = tavtest::make_step(job, "pcb");
    entry_list l;
    ASSERT_EQ(tav__inp_create(in.c_str(), 0, &l.inp, &l.num), 0);
    int brk = 0;
    captured_log log;
    ASSERT_EQ(tav__inp_identify(job, &l.inp, &l.num, 0, 0, nullptr, "", 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, &brk),
              0);
    ASSERT_EQ(tav__inp_translate(job, step, 0, l.inp, l.num, nullptr, nullptr, &brk), 0);
    int lst = -1, rows = 0, cols = 0;
    ASSERT_EQ(dml__lst_get_lstid(job, &lst), 0);
    ASSERT_EQ(dml__lst_get_rows_cols(lst, &rows, &cols), 0);
    std::vector<std::string> got;
    for (int r = 1; r < rows; r++) {
      lst_elem e{};
      ASSERT_EQ(dml__lst_get_struc(lst, r, 0, &e), 0);
      got.push_back(e.u.lyr.name);
    }
    EXPECT_EQ(got, c.rows) << c.set;
  }
  vek__set_site_dir(old.c_str());
}

TEST(InpRules, AHundredThousandRulesLoad) {
  site s("rules_many");
  test_job job("rules_many_job");
  std::string text;
  // The anchors and the escaped dot let each file name match one rule only: ^f9\.gbr$ does not
  // match f99999.gbr.
  for (int i = 0; i < 100000; i++)
    text += "-1 * * * * * ^f" + std::to_string(i) + "\\.gbr$\n-> l" + std::to_string(i) + " board signal positive top " +
            std::to_string(i) + "\n";
  s.rules(text);
  ASSERT_EQ(inp_read_layer_rules(job), 0);
  EXPECT_EQ(rules_num(job), 100000);
  // The last rule is looked up, so the rank must reach 99999, its position counted from 0.
  EXPECT_EQ(match(job, TAV_FORMAT_GERBER_274X, "f99999.gbr"), "l99999 1 1 1 99999");
}
