// "Excellon .Img" image sets, reading: the 6-bit digit codec, aperture
// files, recognition of sets, steps and rows of a translation, records,
// sub-images and step-and-repeat, and what a failed translation leaves.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "builder.h"
#include "builder_feat.h"
#include "input_files.h"
#include "tool.h"
#include "dml/dml.h"
#include "dml/dml_fsym.h"
#include "gen/gen.h"
#include "photoplot/tav_exci_int.h"
#include "tav_inp.h"

namespace fs = std::filesystem;

namespace {

using tavtest::temp_dir;
using tavtest::test_job;



// Writes small image sets to scratch folders, reads them with the image-set reader and compares
// the resulting steps, rows, features and symbols with numbers worked out by hand. Most tests
// build their files with rec, pass the folder to translate, and look at the job through the query
// helpers. Coordinates in the files are in 0.1 mil, and 1 mil is 10160 database units, so a field
// of 100 becomes 101600. Log silence, the D-code table and the stop counter are global to the
// process, so tests put them back after use; quiet does so for the log in its destructor.
struct quiet {
  quiet() { gen__log_set_quiet(1); }
  ~quiet() { gen__log_set_quiet(0); }
};

// Digits stand with the lowest first: "Y/" is 36 + 1 * 64 = 100, and a minus sign goes in front of
// the magnitude. An int needs at most a sign, six digits and the terminator, which the 16
// characters hold.
std::string b64(int v) {
  char out[16];
  exci_format_b64_signed(v, out);
  return out;
}

// Record lines from decimal fields: "F 0 1 100 -100" -> "F . / Y/ -Y/".
std::string rec(const std::string &letter, std::vector<int> fields) {
  std::string s = letter;
  for (int f : fields) s += " " + b64(f);
  return s + "\n";
}

// An entry for a directory or a file.
tav_inp_struc entry(const std::string &path, bool is_dir) {
  tav_inp_struc e;
  std::strncpy(e.lib.path, path.c_str(), TAV_INP_PATH_LEN);
  e.lib.is_dir = is_dir ? 1 : 0;
  return e;
}

// Identifies and translates the set in dir into job.
int translate(int job, const std::string &dir, int *brk_out = nullptr) {
  // Translation takes the entry that recognition has marked, so the same entry passes through both
  // calls in this order. A failed recognition returns its status before anything is translated.
  tav_inp_struc e = entry(dir, true);
  int s = tav__exci_identify(job, &e, 1, 0);
  if (s) return s;
  // EXPECT is used because an ASSERT needs a function that returns void.
  EXPECT_EQ(e.user.identify, 1);
  int brk = 0;
  s = tav__exci_translate(job, &e, 1, 0, &brk);
  if (brk_out) *brk_out = brk;
  return s;
}

int step_of(int job, const char *name) {
  // The exists flag decides the result, so a missing step gives -1 whatever the query leaves in
  // id.
  int exists = 0, id = -1;
  dml__data_exists(DML_ENT_TYPE_STP, name, job, 0, &exists, &id);
  return exists ? id : -1;
}

int layer_of(int step, const char *name) {
  int exists = 0, id = -1;
  dml__data_exists(DML_ENT_TYPE_LYR, name, step, 0, &exists, &id);
  return exists ? id : -1;
}

int num_steps(int job) {
  int *ids = nullptr, n = 0;
  dml__stp_job2stpids(job, &ids, &n);
  // The id array is allocated by the query and belongs to the caller, who has to free it.
  gen__mem_free(ids, 1, __FILE__, __LINE__);
  return n;
}

std::set<std::string> matrix_rows(int job) {
  std::set<std::string> rows;
  int lst = -1, nr = 0, nc = 0;
  dml__lst_get_lstid(job, &lst);
  dml__lst_get_rows_cols(lst, &nr, &nc);
  // Rows start at 1. Column 0 is enough to read a row's name, and a row counts when its type is 1.
  // The set drops order, so comparisons do not depend on where a row was inserted.
  for (int r = 1; r < nr; r++) {
    lst_elem e{};
    if (dml__lst_get_struc(lst, r, 0, &e) == 0 && e.type == 1) rows.insert(e.u.lyr.name);
  }
  return rows;
}

int num_symbols(int job) {
  dml_id_list kids{};
  dml_prop_struc p[] = {{"children", &kids}};
  dml__data_getv(job, p, 1);
  int n = 0;
  // The children of a job include more than symbols; the id check adds 1 for a symbol and 0 for
  // another kind.
  for (int i = 0; i < kids.num; i++) n += dml_id_ok(kids.ids[i], DML_ENT_TYPE_SYM);
  gen__mem_free(kids.ids, 1, __FILE__, __LINE__);
  return n;
}

std::vector<dml_feat_struc> features(int lyr) { return tavtest::layer_features(lyr); }

} // namespace

// ---- codec -------------------------------------------------------------------

TEST(ExciCodec, DigitsBothWays) {
  // Worked value: "EQ0" is 16 + 28 * 64 + 2 * 4096 = 10000. Decoding ends at a character that is
  // no digit, so "Y/:" is still 100, and empty text is 0. Six digits carry 36 bits, of which the
  // 32-bit result keeps the low ones.
  struct { const char *text; uint32_t value; } decode[] = {
      {".", 0}, {"", 0}, {"Y/", 100}, {"Y/:", 100}, {"z", 63}, {"./", 64}, {"EQ0", 10000},
      {"zzzzz/", 2147483647u}, {"zzzzzzz", 0xFFFFFFFFu},   // seven digits: the first six count
  };
  for (auto &c : decode) EXPECT_EQ(exci_decode_b64_number(c.text), c.value) << c.text;
  // The plain encoder gives empty text for zero and for negative numbers. The signed form covers
  // both, writing "." for 0.
  struct { int value; const char *text; } encode[] = {{100, "Y/"}, {63, "z"}, {64, "./"}, {10000, "EQ0"},
                                                     {2147483647, "zzzzz/"}, {0, ""}, {-5, ""}};
  for (auto &c : encode) EXPECT_STREQ(exci_encode_b64_number(c.value), c.text) << c.value;
  struct { int value; const char *text; } signed_[] = {{0, "."}, {-100, "-Y/"}, {100, "Y/"}, {INT_MIN + 1, "-zzzzz/"}};
  for (auto &c : signed_) EXPECT_EQ(b64(c.value), c.text) << c.value;
  quiet q;
  EXPECT_EQ(exci_decode_b64_number(nullptr), 0u);
}

// ---- aperture files --------------------------------------------------------------

TEST(ExciApt, NamesGiveTheirApertures) {
  temp_dir d("apt");
  test_job job("exci_apt_job");
  // A unit line holds for the lines after it: D-codes 10 to 12 are read in mil and D-code 5 in
  // inch. RCA begins like a rectangle but has no sizes, so it is kept as a file name. The line
  // without an equal sign is passed over.
  std::string apt = d.file("set.apt", "#UNIT=MIL\n#GRANULARITY=0.1\n10=rc20x20\n11=RC20x30\n12=cir15.5\n13=RCA\n"
                                      "14=sub.img POS 1.0000\n15 no equal sign\n#UNIT=INCH\n5=CIR0.01\n");
  ASSERT_EQ(exci_read_apt_file(job, 1, apt.c_str()), 0);
  auto &t = exci_state.dcodes;
  EXPECT_EQ(t[10].sym_type, DML_F_SYM_SQUARE);
  // 20 mil * 10160 = 203200 units; in the same way cir15.5 gives 157480.
  EXPECT_EQ(t[10].sym, 203200);
  char name[DML_NAME_LEN + 1];
  dml__fsym_fsym2name(name, 0, t[11].sym_type, t[11].sym);
  EXPECT_STREQ(name, "rect20x30");
  EXPECT_EQ(t[12].sym_type, DML_F_SYM_ROUND);
  EXPECT_EQ(t[12].sym, 157480);
  EXPECT_EQ(t[13].sym_type, 2);
  EXPECT_EQ(t[13].fname, "RCA");
  EXPECT_EQ(t[14].fname, "sub.img");
  EXPECT_EQ(t[14].orig, "14=sub.img POS 1.0000");
  EXPECT_EQ(t[14].sym, -1);
  EXPECT_EQ(t.count(15), 0u);
  EXPECT_EQ(t[5].sym, 101600);   // inch mode: 0.01 inch
  // The table holds six D-codes, yet the counter is 15: it is one above the largest D-code, 14,
  // and not a count of entries.
  EXPECT_EQ(exci_state.num_used_dcodes, 15);
  // The table is shared state. It is emptied between reads, otherwise D-codes of one file would
  // still be there when the next is checked.
  exci_free_dcodes();

  quiet q;
  // The refused lines are an empty line, D-code 0, a D-code that is no number, an empty value,
  // rectangles lacking a second side and a size with two points.
  for (const char *bad : {"\n", "0=cir10\n", "x=cir10\n", "3=\n", "4=RC20\n", "4=RC20x\n", "6=cir1.2.3\n"}) {
    std::string p = d.file("bad.apt", bad);
    EXPECT_EQ(exci_read_apt_file(job, 1, p.c_str()), EXCI_ERR_INTERNAL) << bad;
    exci_free_dcodes();
  }
  EXPECT_EQ(exci_read_apt_file(job, 1, (d.path / "absent.apt").c_str()), EXCI_ERR_ACCESS);
}

// ---- recognition -----------------------------------------------------------------

TEST(ExciIdentify, DirectoryIsVisibleAndItsFilesAreClaimedHidden) {
  temp_dir d("ident");
  d.file("a.img", rec("F", {0, 1, 0, 0}));
  d.file("a.apt", "1=cir10\n");
  // A folder with an image but no aperture file is not recognized and stays visible as an ordinary
  // entry.
  temp_dir only("ident_only");
  only.file("a.img", "");
  // Files inside a set are identified but hidden, so that the set shows up once, as its folder. A
  // bare "a.img" has no folder part in which to look for an aperture file and is left alone.
  struct { std::string path; bool is_dir; int identify, visible; } cases[] = {
      {d.str(), true, 1, 1},
      {d.str() + "/a.img", false, 1, 0},
      {d.str() + "/a.apt", false, 1, 0},
      {only.str(), true, 0, 1},
      {"a.img", false, 0, 1},   // no directory part
  };
  for (auto &c : cases) {
    tav_inp_struc e = entry(c.path, c.is_dir);
    ASSERT_EQ(tav__exci_identify(1, &e, 1, 0), 0) << c.path;
    EXPECT_EQ(e.user.identify, c.identify) << c.path;
    EXPECT_EQ(e.user.visible, c.visible) << c.path;
    if (c.identify) { EXPECT_EQ(e.user.format, TAV_FORMAT_EXCI); }
  }
  quiet q;
  tav_inp_struc e = entry(d.str(), true);
  // A 1 as the last argument and a 0 in place of the entry count are both refused.
  EXPECT_EQ(tav__exci_identify(1, &e, 1, 1), EXCI_ERR_INTERNAL);
  EXPECT_EQ(tav__exci_identify(1, &e, 0, 0), EXCI_ERR_INTERNAL);
}

// ---- translation -----------------------------------------------------------------

TEST(ExciTranslate, StepsRowsFeaturesAndSubImages) {
  temp_dir d("set");
  d.file("set.apt", "1=cir10\n2=rc20x40\n3=pad.img POS 1.0000\n4=null.img\n5=gone.img\n");
  d.file("pad.img", rec("F", {3, 1, 0, 0}) + rec("F", {7, 1, 100, 0}));   // both on the symbol's layer
  // An F record holds layer, D-code, x and y; an S record ends with the two end points; an A
  // record has one more field after the D-code, then centre, start and end. Layer 2 receives the
  // arc, two flashes of pad.img, one of null.img and one of gone.img. The line of blanks adds
  // nothing.
  d.file("top.img", "# top side\n" + rec("F", {1, 1, 100, -100}) + rec("S", {1, 2, 0, 0, 1000, 0}) +
                        rec("A", {2, 1, 2, 0, 0, 1000, 0, 0, 1000}) + rec("F", {2, 3, 500, 500}) +
                        rec("F", {2, 3, 600, 500}) + rec("F", {2, 4, 0, 0}) + rec("F", {2, 5, 0, 0}) +
                        rec("F", {2, 650, 0, 0}) + "   \n" + rec("F", {1, 1, 1, 1}).substr(0, 12));
  test_job job("exci_set_job");
  quiet q;   // the missing sub-image gone.img is logged
  ASSERT_EQ(translate(job, d.str()), 0) << gen__err_ext_get(0);
  EXPECT_EQ(num_steps(job), 1);
  int step = step_of(job, "top.img");
  ASSERT_NE(step, -1);
  EXPECT_EQ(step_of(job, "pad.img"), -1);   // a sub-image is no step
  // The layers 3 and 7 used inside pad.img give no matrix rows, because a sub-image becomes a
  // symbol with a single layer.
  EXPECT_EQ(matrix_rows(job), (std::set<std::string>{"1", "2"}));

  auto l1 = features(layer_of(step, "1"));
  ASSERT_EQ(l1.size(), 3u);   // the last record has no LF and is read
  EXPECT_EQ(l1[0].flags.type, unsigned(DML_F_TYPE_PAD));
  EXPECT_EQ(l1[0].x, 101600);
  EXPECT_EQ(l1[0].y, -101600);
  // A round aperture keeps its diameter as the symbol number: 10 mil * 10160 = 101600. That it
  // equals x is chance, as x is 100 * 1016.
  EXPECT_EQ(l1[0].sym, 101600);   // cir10
  EXPECT_EQ(l1[0].flags.dcode, 1u);
  EXPECT_EQ(l1[1].flags.type, unsigned(DML_F_TYPE_LINE));
  EXPECT_EQ(l1[1].xe, 1016000);
  char name[DML_NAME_LEN + 1];
  dml__fsym_fsym2name(name, 0, l1[1].flags.sym_type, l1[1].sym);
  EXPECT_STREQ(name, "rect20x40");

  auto l2 = features(layer_of(step, "2"));
  ASSERT_EQ(l2.size(), 5u);   // D-code 650 is undefined and skipped
  EXPECT_EQ(l2[0].flags.type, unsigned(DML_F_TYPE_ARC));
  EXPECT_EQ(l2[0].flags.cw, 0u);
  EXPECT_EQ(l2[0].xs, 1016000);
  EXPECT_EQ(l2[0].ye, 1016000);
  // The sub-image became one symbol, used by both flashes.
  EXPECT_EQ(l2[1].flags.sym_type, unsigned(DML_F_SYM_LIB));
  EXPECT_EQ(l2[1].sym, l2[2].sym);
  dml__fsym_fsym2name(name, 0, l2[1].flags.sym_type, l2[1].sym);
  EXPECT_STREQ(name, "e.pad.img");
  EXPECT_EQ(features(l2[1].sym).size(), 2u);
  dml__fsym_fsym2name(name, 0, l2[3].flags.sym_type, l2[3].sym);
  EXPECT_STREQ(name, "null0");
  dml__fsym_fsym2name(name, 0, l2[4].flags.sym_type, l2[4].sym);
  EXPECT_STREQ(name, "e.gone.img");   // missing file: an empty symbol
  EXPECT_EQ(features(l2[4].sym).size(), 0u);
}

TEST(ExciTranslate, SubImageNamesAreCaseSensitiveAndStayInTheSet) {
  temp_dir d("case");
  d.file("set.apt", "7=sub.img POS 1.0000\n8=../outside.img\n");
  // The substr call leaves sub.img empty, while SUB.IMG holds a flash. The two names differ only
  // in case, so the test needs a file system that tells them apart.
  d.file("sub.img", rec("F", {0, 7, 0, 0}).substr(0, 0));
  d.file("SUB.IMG", rec("F", {0, 8, 0, 0}));
  d.file("main.img", rec("F", {0, 7, 0, 0}));
  std::ofstream(d.path.parent_path() / "outside.img") << rec("F", {0, 7, 0, 0});
  test_job job("exci_case_job");
  quiet q;
  ASSERT_EQ(translate(job, d.str()), 0) << gen__err_ext_get(0);
  // main.img and SUB.IMG become steps. sub.img does not, since D-code 7 names it as a sub-image.
  EXPECT_EQ(num_steps(job), 2);
  EXPECT_NE(step_of(job, "main.img"), -1);
  int upper = step_of(job, "sub.img");   // SUB.IMG's step: its name made valid
  ASSERT_NE(upper, -1);
  auto f = features(layer_of(upper, "0"));
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(features(f[0].sym).size(), 0u);   // ../outside.img is not read
  // The file lies beside the scratch folder, not in it, so it is removed by hand.
  fs::remove(d.path.parent_path() / "outside.img");
}

TEST(ExciTranslate, ImagePlacementsWithAnglesAndMirrors) {
  temp_dir d("sr");
  d.file("set.apt", "1=cir10\n");
  d.file("pcb.img", rec("F", {0, 1, 0, 0}));
  // Each whole 900000 of the angle takes one quarter off rot, modulo 4, and the remainder is
  // dropped: 1350000 holds one, giving 3, and 450000 none, giving 0. X is the job's own mirror. Y
  // is that mirror plus a half turn, hence rot 2. XY is a half turn without a mirror, so 900000
  // with XY gives 3 + 2 = 5, which is 1.
  struct { int angle; const char *mirror; int rot, mir; } cases[] = {
      {900000, "N", 3, 0}, {1800000, "N", 2, 0}, {2700000, "N", 1, 0}, {-900000, "N", 1, 0},
      {450000, "N", 0, 0}, {1350000, "N", 3, 0}, {0, "Y", 2, 1},       {900000, "XY", 1, 0},
      {0, "X", 0, 1},
  };
  std::string panel;
  for (auto &c : cases)
    panel += "R " + b64(0) + " pcb.img " + b64(1000) + " " + b64(-2000) + " " + b64(c.angle) + " . . " + c.mirror + "\n";
  d.file("panel.img", panel);
  test_job job("exci_sr_job");
  ASSERT_EQ(translate(job, d.str()), 0) << gen__err_ext_get(0);
  int pnl = step_of(job, "panel.img"), pcb = step_of(job, "pcb.img");
  dml_sr_list sr{};
  dml_prop_struc p[] = {{"sr", &sr}};
  ASSERT_EQ(dml__data_getv(pnl, p, 1), 0);
  // Every R record becomes a row of its own, in file order, which lets row i be compared with case
  // i.
  ASSERT_EQ(sr.num, static_cast<int>(std::size(cases)));
  for (int i = 0; i < sr.num; i++) {
    EXPECT_EQ(sr.rows[i].stpid, pcb);
    EXPECT_EQ(sr.rows[i].xa, 1016000);
    EXPECT_EQ(sr.rows[i].ya, -2032000);
    EXPECT_EQ(sr.rows[i].nx, 1);
    EXPECT_EQ(sr.rows[i].rot, cases[i].rot) << cases[i].angle << " " << cases[i].mirror;
    EXPECT_EQ(sr.rows[i].mirror, cases[i].mir) << cases[i].angle << " " << cases[i].mirror;
  }
  gen__mem_free(sr.rows, 1, __FILE__, __LINE__);
  // Only layer 0 was used, by pcb.img.
  EXPECT_EQ(matrix_rows(job), (std::set<std::string>{"0"}));
}

TEST(ExciTranslate, FailuresLeaveTheJobAsItWas) {
  // In undefined_dcode the first record is good and uses layer 1, so there is something to take
  // back when the second fails. In self_including, s.img flashes t.img, which flashes s.img again.
  // A name ending in ".apt.txt" does not count as an aperture file. The long line has 500
  // characters, one too many.
  struct { const char *name; std::vector<std::pair<std::string, std::string>> files; int status; } cases[] = {
      {"two_apt", {{"a.apt", "1=cir10\n"}, {"b.apt", "1=cir10\n"}, {"a.img", ""}}, EXCI_ERR_TWO_APT},
      {"undefined_dcode", {{"a.apt", "1=cir10\n"}, {"a.img", rec("F", {1, 1, 0, 0}) + rec("F", {2, 12, 0, 0})}},
       EXCI_ERR_DCODE},
      {"self_including", {{"a.apt", "1=cir10\n3=s.img\n4=t.img\n"}, {"s.img", rec("F", {0, 4, 0, 0})},
                          {"t.img", rec("F", {0, 3, 0, 0})}, {"top.img", rec("F", {0, 3, 0, 0})}},
       EXCI_ERR_INTERNAL},
      {"layer_250", {{"a.apt", "1=cir10\n"}, {"a.img", rec("F", {250, 99, 0, 0})}}, EXCI_ERR_INTERNAL},
      {"lower_case_record", {{"a.apt", "1=cir10\n"}, {"a.img", "f . / . .\n"}}, EXCI_ERR_INTERNAL},
      {"long_line", {{"a.apt", "1=cir10\n"}, {"a.img", "#" + std::string(499, 'x') + "\n"}}, EXCI_ERR_INTERNAL},
      {"missing_field", {{"a.apt", "1=cir10\n"}, {"a.img", "F . / .\n"}}, EXCI_ERR_INTERNAL},
      {"placed_sub_image", {{"a.apt", "1=cir10\n2=s.img\n"}, {"s.img", ""}, {"a.img", "R . s.img . . . . . N\n"}},
       EXCI_ERR_IMAGE_NAME},
      {"no_apt", {{"a.img", ""}, {"b.apt.txt", ""}}, EXCI_ERR_NO_APT},
  };
  quiet q;
  for (auto &c : cases) {
    temp_dir d(c.name);
    for (auto &f : c.files) d.file(f.first, f.second);
    test_job job(std::string("exci_fail_") + c.name);
    // The old step and row "2" are there before translation. They must survive the clean-up even
    // though one case also writes to layer 2.
    int pre_existing = tavtest::make_step(job, "old");
    (void)pre_existing;
    dml__lst_lyr_add([&] { int l = -1; dml__lst_get_lstid(job, &l); return l; }(), "2", -1);   // row "2" existed
    int symbols = num_symbols(job);
    tav_inp_struc e = entry(d.str(), true);
    // The entry is marked by hand instead of by recognition, which would not claim a folder like
    // no_apt, so that the translation reports the error itself.
    e.user.identify = 1;
    e.user.format = TAV_FORMAT_EXCI;
    int brk = 0;
    EXPECT_EQ(tav__exci_translate(job, &e, 1, 0, &brk), c.status) << c.name;
    EXPECT_EQ(num_steps(job), 1) << c.name;
    EXPECT_EQ(matrix_rows(job), (std::set<std::string>{"2"})) << c.name;
    EXPECT_EQ(num_symbols(job), symbols) << c.name;
  }
  // A long line of 499 characters is read.
  temp_dir ok("line_499");
  ok.file("a.apt", "1=cir10\n");
  ok.file("a.img", "#" + std::string(498, 'x') + "\n");
  test_job job("exci_line_499");
  EXPECT_EQ(translate(job, ok.str()), 0);
}

TEST(ExciTranslate, StopRemovesWhatTheTranslationAdded) {
  temp_dir d("stop");
  d.file("a.apt", "1=cir10\n");
  // One record takes 12 characters, so the loop writes 8334 of them. The file is long enough for
  // the stop to arrive during the work.
  std::string big;
  while (big.size() < 100000) big += rec("F", {1, 1, 100, 100});
  d.file("a.img", big);
  d.file("b.img", rec("F", {1, 1, 0, 0}));
  test_job job("exci_stop_job");
  int brk = 0;
  gen__com_progress_stop_at(4);
  // For the reader a stop is no error: the status stays 0 and only the break flag tells the
  // caller.
  EXPECT_EQ(translate(job, d.str(), &brk), 0);
  // The stop counter is global and is switched off at once, so that it does not stop later tests.
  gen__com_progress_stop_at(0);
  EXPECT_EQ(brk, 1);
  EXPECT_EQ(num_steps(job), 0);
  EXPECT_TRUE(matrix_rows(job).empty());
}

TEST(ExciTranslate, ThroughTheInputRoadAndTheHostProgram) {
  temp_dir d("road");
  d.file("set.apt", "1=cir10\n2=pad.img\n");
  d.file("pad.img", rec("F", {0, 1, 0, 0}));
  d.file("pcb.img", rec("F", {1, 2, 0, 0}));
  // The x field "Y/" is 100, or 10 mil, which the program lists as 0.01 inch.
  d.file("panel.img", "R . pcb.img Y/ . . . . N\n");
  std::string db = (d.path / "db").string();
  auto run = [&](const std::string &args, std::string *out) {
    tavtest::tool_result r = tavtest::run_tav("--quiet --db " + db + " " + args, true);
    *out = r.out;
    return r.code;
  };
  std::string out;
  ASSERT_EQ(run("job create imgset", &out), 0) << out;
  ASSERT_EQ(run("input " + d.str() + " --job imgset", &out), 0) << out;   // an image set needs no --step
  EXPECT_NE(out.find("EXCIMG              0  -                        " + d.str() + "\n"), std::string::npos) << out;
  ASSERT_EQ(run("job show imgset", &out), 0) << out;
  for (const char *want : {"steps: 2", "step panel.img", "step pcb.img", "sr pcb.img at 0.01,0", "row 1 1 misc",
                           "symbol e.pad.img features 1"})
    EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
}
