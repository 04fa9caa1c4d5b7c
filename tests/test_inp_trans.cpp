// The translation loop: entries into layers of a step, per-entry status and
// error text, the wheel and step checks, layers kept or restored when a
// reader fails or the user stops, copies of identical files, the NC flag,
// the callback and the end of the loop.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "builder.h"
#include "data.h"
#include "files.h"
#include "input_files.h"
#include "tool.h"
#include "dml/dml.h"
#include "dml/dml_eda.h"
#include "gen/gen.h"
#include "readers/readers.h"
#include "tav_inp_api.h"

namespace fs = std::filesystem;

namespace {

using tavtest::temp_dir;
using tavtest::entry_list;
using tavtest::test_job;




// Drives the input road in two ways. The InpTranslate tests write small plot and drill files to a
// temporary folder, let identify() build the entry list from them, run the translation on that
// list and read back entry fields, layers and feature counts. The InpHostProgram tests run the
// tool instead and compare exit codes and printed text, with the --db folder carrying state from
// one command to the next. Quiet mode, the progress stop, the configuration values, the log file
// and g_cb_seen outlive a single call, so a test that sets one puts it back or clears it before
// use.
struct quiet {
  quiet() { gen__log_set_quiet(1); }
  ~quiet() { gen__log_set_quiet(0); }
};

// The ASSERT macros return from the function they stand in, so this helper has to be void. A
// failure here ends the helper but not the calling test, which goes on with whatever the list
// holds.
void identify(const std::string &path, entry_list &l) {
  ASSERT_EQ(tav__inp_create(path.c_str(), 0, &l.inp, &l.num), 0);
  int brk = 0;
  ASSERT_EQ(tav__inp_identify(1, &l.inp, &l.num, 0, 0, nullptr, "", 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, &brk), 0);
}

// The status of the count call is dropped. If the call fails without writing n, the -1 comes back
// and can't be mistaken for an empty layer.
int count_features(int lyr) {
  int n = -1;
  dml__f_count(lyr, &n);
  return n;
}

// Gives -1 for a name the step doesn't have, so callers can test for absence before they use the
// id.
int layer_of(int step, const char *name) {
  int exists = 0, id = -1;
  dml__data_exists(DML_ENT_TYPE_LYR, name, step, 0, &exists, &id);
  return exists ? id : -1;
}

// Adds n round pads to lyr.
void add_pads(int lyr, int n) {
  // Each pad sits 1000000 units further along x than the one before, starting at 0, so no two
  // share a position. The tests only compare how many there are.
  for (int i = 0; i < n; i++) {
    dml_feat_struc f{};
    f.flags.type = DML_F_TYPE_PAD;
    f.sym = 100000;
    f.x = i * 1000000;
    ASSERT_EQ(dml__f_add(lyr, &f, nullptr, 0), 0);
  }
}

// Format 2.4 in inches makes X10000 one inch. D03 flashes the 10 mil aperture at (1,1) and D01
// draws on to (2,1), so a complete read gives two features.
const char kGerber[] = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\nX10000Y10000D03*\nX20000Y10000D01*\nM02*\n";
// The word Q1 stands on the fifth line, after three parameter lines and the aperture selection.
// The expected error text quotes both the word and that line number.
const char kBadGerber[] = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\nX10000Q1D03*\nM02*\n";
// One tool and two hole positions, so this too gives two features.
const char kExcellon[] = "M48\nINCH,TZ\nT1C0.035\n%\nT1\nX10000Y20000\nX15000Y20000\nM30\n";
// Plain RS-274D carries neither a coordinate format nor aperture definitions, so D10 has to come
// from a wheel. The D02 is a move and the D01 a draw, which leaves one feature.
const char kRs274d[] = "G54D10*\nX1000Y25400D02*\nX12345Y2540D01*\nM02*\n";

// The text has to be long enough for the reader to open several progress steps, because the stop
// tests interrupt it in the middle. The header takes 43 bytes and each flash 17, so 36139 flashes
// are needed to reach 614400 bytes.
std::string big_gerber() {
  std::string g = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\n";
  while (g.size() < 600 * 1024) g += "X10000Y10000D03*\n";
  // No M02 is appended, so the program simply ends after the last flash.
  return g;
}

// Holds the entry statuses in the order of the callback calls. The callback's user pointer is
// already taken by its return value, which is why the record is a global and has to be cleared
// before a test uses it.
std::vector<int> g_cb_seen;
// The user pointer must point to a live int. Its value is what the callback returns, so a test
// picks success or failure through it.
int recording_cb(tav_inp_struc *e, void *user) {
  g_cb_seen.push_back(e->status);
  return *static_cast<int *>(user);
}

} // namespace

// Covers the plain road with two files that are identified and one that isn't. Each identified
// file must end up as a layer named after the file.
TEST(InpTranslate, FilesBecomeLayersOfTheStep) {
  temp_dir d("road");
  d.file("top.gbr", kGerber);
  d.file("drill.xln", kExcellon);
  d.file("notes.txt", "words\n");
  entry_list l;
  identify(d.str(), l);
  test_job job("trans_road_job");
  int step = tavtest::make_step(job, "pcb");
  // brk starts at 7 so that the later check for 0 proves the call wrote it.
  int brk = 7, cb_result = 1;   // a failing callback is logged and ignored
  g_cb_seen.clear();
  quiet q;
  ASSERT_EQ(tav__inp_translate(job, step, 0, l.inp, l.num, recording_cb, &cb_result, &brk), 0);
  EXPECT_EQ(brk, 0);
  // There are two calls for three entries, since notes.txt was not identified and never reaches
  // the callback.
  EXPECT_EQ(g_cb_seen, (std::vector<int>{0, 0}));   // drill.xln, top.gbr
  for (const char *name : {"top.gbr", "drill.xln"}) {
    tav_inp_struc *e = l.find(name);
    EXPECT_EQ(e->translated, 1) << name;
    EXPECT_EQ(e->status, 0) << name;
    EXPECT_EQ(e->stpid, step) << name;
    EXPECT_GT(e->start_time, 0) << name;
    EXPECT_GE(e->end_time, e->start_time) << name;
    EXPECT_EQ(e->err_text, nullptr) << name;
    int lyr = layer_of(step, name);
    ASSERT_NE(lyr, -1) << name;
    // For a new layer, target and result name the same layer. Both must hold the id that a lookup
    // by name finds.
    EXPECT_EQ(e->layer.target, lyr) << name;
    EXPECT_EQ(e->layer.result, lyr) << name;
    // Both samples give two features: a flash and a line in one, two holes in the other.
    EXPECT_EQ(count_features(lyr), 2) << name;
    int num = -1;
    char text[DML_ATR_STR_LEN + 1] = "";
    // The attribute's number on this layer comes first, then its text is fetched by that number.
    // The text must be the name of the file the layer was read from.
    ASSERT_EQ(dml__atr_num(lyr, ".inp_file", 8, &num), 0);
    ASSERT_EQ(dml__etr_get_val_str(lyr, num, text), 0);
    EXPECT_STREQ(text, name);
  }
  EXPECT_EQ(l.find("notes.txt")->translated, 0);
}

TEST(InpTranslate, NothingToTranslateTouchesNothing) {
  temp_dir d("nothing");
  d.file("notes.txt", "words\n");
  entry_list l;
  identify(d.str(), l);
  gen__com_progress_stop_at(0);   // counts opened steps from here
  int brk = 0;
  // No job or step was made here, and the step is -1. The call must still return 0, because no
  // entry gets far enough to need either.
  EXPECT_EQ(tav__inp_translate(1, -1, 0, l.inp, l.num, nullptr, nullptr, &brk), 0);
  EXPECT_EQ(gen__com_progress_steps_opened(), 0);
  // Depth counts progress steps still open, so 0 means nothing was left unclosed.
  EXPECT_EQ(gen__com_progress_depth(), 0);
}

// Runs one list three times: without a step, with a step but no wheel, and into an existing layer.
// The same entries are reused, so each run also has to overwrite the status left by the run
// before.
TEST(InpTranslate, StepAndWheelChecks) {
  temp_dir d("checks");
  d.file("old.pho", kRs274d);
  std::string via(80, ' ');
  // IPC-D-356 records are read by column. Each replace puts in as many characters as it takes out
  // (6, 3, 25 and 2), so the line stays 80 columns wide and later fields don't shift.
  via.replace(0, 6, "317GND").replace(20, 3, "VIA").replace(32, 25, "D0300PA00X+012000Y+034000").replace(72, 2, "S3");
  d.file("net.ipc", "P  JOB   demo\n" + via + "\n999\n");
  entry_list l;
  identify(d.str(), l);
  test_job job("trans_checks_job");
  int step = tavtest::make_step(job, "pcb");
  tav_inp_struc *gbr = l.find("old.pho");
  tav_inp_struc *net = l.find("net.ipc");
  // The statuses expected below depend on the formats, so a wrong identification has to end the
  // test here.
  ASSERT_EQ(gbr->user.format, TAV_FORMAT_GERBER);
  ASSERT_EQ(net->user.format, TAV_FORMAT_IPC356);
  quiet q;
  int brk = 0;
  struct { int stpid; int into_existing; int gbr_status; } cases[] = {
      {-1, 0, INP_ERR_NO_STEP},   // single-layer entry without a step
      {0, 0, INP_ERR_NO_WHEEL},   // Gerber without a wheel into new layers
  };
  for (auto &c : cases) {
    // A 0 in the table stands for the step made above, while -1 is passed on as no step at all.
    int stpid = c.stpid == 0 ? step : -1;
    ASSERT_EQ(tav__inp_translate(job, stpid, 0, l.inp, l.num, nullptr, nullptr, &brk), 0);
    EXPECT_EQ(gbr->status, c.gbr_status);
    EXPECT_NE(gbr->err_text, nullptr);
    // The reader never ran: the layer, if its matrix row made it, is empty.
    int old = layer_of(step, "old.pho");
    if (old != -1) {
      EXPECT_EQ(count_features(old), 0);
    }
    // The netlist is no single-layer entry: its reader runs without a
    // prepared layer, and fills the step's reference netlist.
    EXPECT_EQ(net->status, stpid == -1 ? RD_ERR_NO_STEP : 0);
  }
  int ref = -1, nets = 0;
  ASSERT_EQ(dml__net_key2netid(step, DML_NET_KEY_REF, &ref), 0);
  // The file holds a single via record, on net GND, so the reference netlist has one net. It comes
  // from the second case, since the first had no step to fill.
  ASSERT_EQ(dml__net_count_nets(ref, &nets), 0);
  EXPECT_EQ(nets, 1);
  // Into an existing layer the same entry is read; without a wheel its
  // D-codes are undefined and the entry says so.
  int lyr = tavtest::make_layer(step, "old_layer");
  // With into_existing set, layer.source names the layer to read into. The file's own name plays
  // no part, as old_layer shows.
  gbr->layer.source = lyr;
  // Deselecting the netlist leaves the Gerber entry as the one this run is about.
  net->selected = 0;
  ASSERT_EQ(tav__inp_translate(job, step, 1, l.inp, l.num, nullptr, nullptr, &brk), 0);
  // The status was INP_ERR_NO_WHEEL after the previous run, so 0 shows that it was set anew.
  EXPECT_EQ(gbr->status, 0);
  EXPECT_EQ(gbr->layer.target, lyr);
  EXPECT_EQ(gbr->udcode_flag, 1);
  // The draw is kept as a feature even though its D-code has no definition.
  EXPECT_EQ(count_features(lyr), 1);
}

TEST(InpTranslate, ExistingLayerKeepsItsContentsWhenTheReaderFails) {
  temp_dir d("keep");
  d.file("bad.gbr", kBadGerber);
  entry_list l;
  identify(d.str(), l);
  test_job job("trans_keep_job");
  int step = tavtest::make_step(job, "pcb");
  // The layer bears the file's name, so a run into new layers lands on it by name, and a run into
  // existing layers reaches it through layer.source.
  int lyr = tavtest::make_layer(step, "bad.gbr");
  add_pads(lyr, 3);
  quiet q;
  for (int into_existing : {0, 1}) {
    tav_inp_struc *e = l.find("bad.gbr");
    // Outside into_existing mode, a source layer means that its contents are copied and the reader
    // is left out. It must be -1 here, or the bad file would never be read.
    e->layer.source = into_existing ? lyr : -1;
    int brk = 0;
    ASSERT_EQ(tav__inp_translate(job, step, into_existing, l.inp, l.num, nullptr, nullptr, &brk), 0);
    EXPECT_EQ(e->status, RD_ERR_SYNTAX) << into_existing;
    ASSERT_NE(e->err_text, nullptr);
    EXPECT_NE(std::string(e->err_text).find("unknown word Q1 (line 5)"), std::string::npos) << e->err_text;
    EXPECT_EQ(count_features(lyr), 3) << into_existing;
    // The same id shows that the old layer itself survived, rather than being deleted and made
    // again with equal contents.
    EXPECT_EQ(layer_of(step, "bad.gbr"), lyr);
  }
}

// The big file is named to come first, so the stop falls inside it while b.gbr is still waiting.
// Its target layer already holds two pads, which the interrupted read must not change.
TEST(InpTranslate, StopEndsTheLoopAndRestoresTheLayer) {
  temp_dir d("stop");
  d.file("a_big.gbr", big_gerber());
  d.file("b.gbr", kGerber);
  entry_list l;
  identify(d.str(), l);
  test_job job("trans_stop_job");
  int step = tavtest::make_step(job, "pcb");
  int lyr = tavtest::make_layer(step, "a_big.gbr");
  add_pads(lyr, 2);
  g_cb_seen.clear();
  int cb_result = 0, brk = 0;
  // Steps: the loop's step for a_big.gbr, then the reader's steps; the
  // second reader step raises the stop.
  gen__com_progress_stop_at(3);
  quiet q;
  // A stop is not an error of the call: it returns 0 and reports the stop through brk and the
  // entry's status.
  EXPECT_EQ(tav__inp_translate(job, step, 0, l.inp, l.num, recording_cb, &cb_result, &brk), 0);
  // The stop is switched off before any check, so it can't fire in later progress steps.
  gen__com_progress_stop_at(0);
  EXPECT_EQ(brk, 1);
  EXPECT_EQ(l.find("a_big.gbr")->status, INP_ERR_STOPPED);
  EXPECT_EQ(count_features(lyr), 2);
  EXPECT_EQ(l.find("b.gbr")->translated, 0);
  // The stopped entry still gets its callback, with the stop as status. b.gbr gets none.
  EXPECT_EQ(g_cb_seen, (std::vector<int>{INP_ERR_STOPPED}));
  EXPECT_EQ(gen__com_progress_depth(), 0);
}

TEST(InpTranslate, IdenticalFileIsCopiedWithoutItsReader) {
  temp_dir d("copy");
  d.file("copy.gbr", kBadGerber);   // the reader would fail on it
  entry_list l;
  identify(d.str(), l);
  test_job job("trans_copy_job");
  int step = tavtest::make_step(job, "pcb");
  int src = tavtest::make_layer(step, "first");
  add_pads(src, 4);
  tav_inp_struc *e = l.find("copy.gbr");
  // A source layer without into_existing marks the file as identical to one already read, so the
  // layer's features are taken instead of running the reader.
  e->layer.source = src;
  int brk = 0;
  ASSERT_EQ(tav__inp_translate(job, step, 0, l.inp, l.num, nullptr, nullptr, &brk), 0);
  // A status of 0 is the proof that the reader was bypassed, since this file's fifth line is a
  // syntax error.
  EXPECT_EQ(e->status, 0);
  int lyr = layer_of(step, "copy.gbr");
  ASSERT_NE(lyr, -1);
  EXPECT_EQ(e->layer.target, lyr);
  EXPECT_EQ(count_features(lyr), 4);
  // The source keeps its four pads, so they were copied and not moved.
  EXPECT_EQ(count_features(src), 4);
}

// An argument of -1 reads the flag without changing it, while 0 and 1 set it and return the new
// value. The flag outlives the call, so one left set would still be set for the next translation.
// The three ways out are therefore checked one after another.
TEST(InpTranslate, NcFlagIsClearAfterEveryReturn) {
  temp_dir d("nc");
  d.file("drill.xln", kExcellon);
  d.file("z_big.gbr", big_gerber());
  entry_list l;
  identify(d.str(), l);
  test_job job("trans_nc_job");
  int step = tavtest::make_step(job, "pcb");
  int brk = 0;
  quiet q;
  // Normal end.
  ASSERT_EQ(tav__inp_translate_nc(job, step, l.inp, l.num, &brk), 0);
  EXPECT_EQ(l.find("drill.xln")->status, 0);
  EXPECT_EQ(inp_nc_flag(-1), 0);
  // A stop.
  gen__com_progress_stop_at(4);
  ASSERT_EQ(tav__inp_translate_nc(job, step, l.inp, l.num, &brk), 0);
  // The stop is cleared at once, because the failing run below must end through its own check and
  // not through a leftover stop.
  gen__com_progress_stop_at(0);
  EXPECT_EQ(brk, 1);
  EXPECT_EQ(inp_nc_flag(-1), 0);
  // A failure of the road itself (an entry that fails its check).
  l.find("drill.xln")->lib.axy.nf[0] = 0;
  // Unlike a stop or a reader's failure, a broken entry is returned as the result of the call
  // itself.
  EXPECT_EQ(tav__inp_translate_nc(job, step, l.inp, l.num, &brk), INP_ERR_INTERNAL);
  EXPECT_EQ(inp_nc_flag(-1), 0);
  // The flag's own interface.
  EXPECT_EQ(inp_nc_flag(1), 1);
  // The flag is still 1 after being read, so asking for it has no side effect.
  EXPECT_EQ(inp_nc_flag(-1), 1);
  // This also leaves the flag clear for the tests that follow in the same process.
  EXPECT_EQ(inp_nc_flag(0), 0);
}

TEST(InpTranslate, EbcdicFileIsTranslatedThroughACopy) {
  temp_dir d("ebcdic");
  temp_dir tmp("ebcdic_tmp");
  std::string ebc;
  for (char c : std::string("%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\nX10000Y10000D03*\nM02*\n")) {
    // EBCDIC letters lie in three separate runs, A to I, J to R and S to Z, so each needs its own
    // base. X, for example, is 0xE2 + 5 = 0xE7, and the digit 4 is 0xF4. Whatever matches no
    // branch becomes the newline 0x15, and in this text that is only the line break.
    unsigned char e = c >= '0' && c <= '9' ? 0xF0 + (c - '0')
                      : c >= 'A' && c <= 'I' ? 0xC1 + (c - 'A')
                      : c >= 'J' && c <= 'R' ? 0xD1 + (c - 'J')
                      : c >= 'S' && c <= 'Z' ? 0xE2 + (c - 'S')
                      : c == '*' ? 0x5C : c == '%' ? 0x6C : c == ',' ? 0x6B : c == '.' ? 0x4B : 0x15;
    ebc += static_cast<char>(e);
  }
  std::string path = d.file("top.ebc", ebc);
  // A separate folder for temporary files lets the test look for leftovers without meeting its own
  // input.
  gen__cfg_set("tmp_dir", tmp.str().c_str());
  entry_list l;
  identify(path, l);
  test_job job("trans_ebcdic_job");
  int step = tavtest::make_step(job, "pcb");
  int brk = 0;
  ASSERT_EQ(tav__inp_translate(job, step, 0, l.inp, l.num, nullptr, nullptr, &brk), 0);
  gen__cfg_set("tmp_dir", nullptr);
  EXPECT_EQ(l.inp[0].status, 0);
  // The entry must keep the path of the user's file and not that of the converted copy.
  EXPECT_EQ(std::string(l.inp[0].lib.path), path);
  EXPECT_EQ(l.inp[0].lib.char_fmt, EBCDIC_CHAR);
  EXPECT_EQ(count_features(layer_of(step, "top.ebc")), 1);
  // The copy has to be deleted once the entry is done.
  EXPECT_TRUE(fs::is_empty(tmp.path));
}

TEST(InpTranslate, SkippedRegistrationIsLogged) {
  temp_dir d("reg");
  d.file("top.gbr", kGerber);
  entry_list l;
  identify(d.str(), l);
  test_job job("trans_reg_job");
  int step = tavtest::make_step(job, "pcb");
  std::string log = (d.path / "log.txt").string();
  gen__log_set_file(log.c_str());
  gen__cfg_set("tav_inp_skip_auto_reg", "yes");
  int brk = 0;
  quiet q;
  ASSERT_EQ(tav__inp_translate(job, step, 0, l.inp, l.num, nullptr, nullptr, &brk), 0);
  // The second run reads into the layer the first one made, so the same entry is seen in both
  // modes under one log.
  l.find("top.gbr")->layer.source = layer_of(step, "top.gbr");
  ASSERT_EQ(tav__inp_translate(job, step, 1, l.inp, l.num, nullptr, nullptr, &brk), 0);
  gen__cfg_set("tav_inp_skip_auto_reg", nullptr);
  // The log file is detached before it is read back below.
  gen__log_set_file(nullptr);
  std::ifstream in(log);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  size_t first = text.find("Auto registration process for drill/rout layers disabled.");
  EXPECT_NE(first, std::string::npos) << text;
  // Finding the text once and not again shows that just the first run logged it. If it was missing
  // altogether, first + 1 wraps round to 0 and this search finds nothing either, so the check
  // before it is the one that fails.
  EXPECT_EQ(text.find("Auto registration process", first + 1), std::string::npos) << "into_existing logs nothing";
}

namespace {
// Runs the host program; returns its exit code and output.
int run_tool(const std::string &args, std::string *out) {
  tavtest::tool_result r = tavtest::run_tav(args, true);
  *out = r.out;
  // The output is handed over whatever the code, so that a failed check can print it. The out
  // pointer must not be null.
  return r.code;
}
} // namespace

TEST(InpHostProgram, TranslatesTheExampleDirectoryAndSavesTheJob) {
  temp_dir d("tool");
  std::string db = "--quiet --db " + (d.path / "db").string();
  std::string out;
  ASSERT_EQ(run_tool(db + " job create example", &out), 0) << out;
  std::string example = tavtest::fixture("input/example");
  ASSERT_EQ(run_tool(db + " input " + example + " --job example --step pcb", &out), 0) << out;
  // The listing shows format, status, and layer name. An unidentified file has a dash where the
  // layer name would be.
  EXPECT_NE(out.find("Gerber274x          0  top.gbr"), std::string::npos) << out;
  EXPECT_NE(out.find("Excellon1           0  drill.xln"), std::string::npos) << out;
  EXPECT_NE(out.find("unidentified        0  -"), std::string::npos) << out;
  // A separate command finds the layers, so the input command must have saved the job.
  ASSERT_EQ(run_tool(db + " job show example", &out), 0) << out;
  EXPECT_NE(out.find("layer top.gbr"), std::string::npos) << out;
  EXPECT_NE(out.find("layer drill.xln"), std::string::npos) << out;

  // Identification alone saves nothing; bad paths and jobs end the road.
  ASSERT_EQ(run_tool(db + " input " + example + " --job example --identify-only", &out), 0) << out;
  EXPECT_NE(out.find("Gerber274x"), std::string::npos);
  EXPECT_NE(run_tool(db + " input " + (d.path / "absent").string() + " --job example --step pcb", &out), 0);
  EXPECT_NE(out.find("cannot list"), std::string::npos) << out;
  EXPECT_NE(run_tool(db + " input " + example + " --job nosuchjob --step pcb", &out), 0);
  // The step can be left out together with --identify-only, as above, but a translation has to
  // have one.
  EXPECT_NE(run_tool(db + " input " + example + " --job example", &out), 0);   // no step
  EXPECT_NE(out.find("--step is needed"), std::string::npos) << out;

  // Into the existing layers: each file goes into the layer of its name.
  ASSERT_EQ(run_tool(db + " input " + example + " --job example --step pcb --into-existing", &out), 0) << out;
  EXPECT_NE(out.find("Gerber274x          0  top.gbr"), std::string::npos) << out;
}

// The codes told apart here are 0 for success, 1 for a usage error, 2 for a path that can't be
// listed, and 3 when the run went through but an entry or a file failed.
TEST(InpHostProgram, ExitCodesExclusionsPresetsAndUnreadableFiles) {
  temp_dir d("tool_codes");
  std::string db = "--db " + (d.path / "db").string();
  std::string out;
  // Job names follow the rule of "job create" everywhere.
  ASSERT_EQ(run_tool(db + " job create Codes", &out), 0) << out;
  // The name is folded to lower case when the job is made, so Codes and CODES in the commands
  // below must reach the same job.
  EXPECT_EQ(out, "codes\n");
  ASSERT_EQ(run_tool(db + " job show CODES", &out), 0) << out;
  ASSERT_EQ(run_tool(db + " step create Codes pcb0", &out), 0) << out;
  EXPECT_EQ(run_tool(db + " info -t step -e Codes/pcb0 -d EXISTS", &out), 0) << out;
  EXPECT_NE(out.find("yes"), std::string::npos) << out;
  EXPECT_EQ(run_tool(db + " attr set -t job -e CODES .comment=folded", &out), 0) << out;
  EXPECT_EQ(run_tool(db + " import ipc2581 " + tavtest::fixture("ipc2581/old_form.xml") + " --job Imported", &out), 0)
      << out;
  ASSERT_EQ(run_tool(db + " job show imported", &out), 0) << out;

  std::string in = (d.path / "in").string();
  d.file("in/ok.xln", kExcellon);
  // It matches the good program up to the second hole, whose X is far too long a number. The file
  // is therefore identified normally and fails only when it is translated.
  d.file("in/bad.xln", "M48\nINCH,TZ\nT1C0.035\n%\nT1\nX10000Y20000\nX99999999999999999Y1\nM30\n");
  d.file("in/notes.txt", "words\n");
  d.file("in/skip/a.xln", kExcellon);
  // A link to a missing target can't be opened by any user. Taking away read permission would not
  // stop root.
  ASSERT_EQ(symlink((d.path / "nowhere").c_str(), (d.path / "in/dangling.gbr").c_str()), 0);
  // The args are appended straight after the folder, so each starts with a space. Texts in seen
  // must appear in the output and texts in unseen must not.
  struct {
    const char *what;
    std::string args;
    int code;
    std::vector<std::string> seen, unseen;
  } cases[] = {
      {"a failed entry and an unreadable file: 3, after the whole listing",
       " --job Codes --step pcb", 3,
       {"bad.xln", "ok.xln", "unreadable          0  -                        " + in + "/dangling.gbr",
        "cannot read the file - " + in + "/dangling.gbr: No such file or directory",
        "1 entry failed, 1 file could not be read"},
       {}},
      {"identification alone: the unreadable file still counts", " --job codes --identify-only", 3,
       {"1 file could not be read"}, {"entry failed"}},
      {"excluded entries are listed and left alone", " --job codes --step pcb --exclude '*/bad.xln' --exclude "
       "'*/dangling.gbr' --exclude '*/skip/*'", 0,
       {"excluded            0  -                        " + in + "/bad.xln", "excluded            0  -                        " + in + "/skip/a.xln",
        "Excellon1           0  ok.xln"},
       {"cannot read"}},
      {"a units preset that is no unit is a usage error", " --job codes --units-preset cm", 1, {"cm not in"}, {}},
      {"an unknown job is a usage error", " --job nosuch --step pcb", 1, {"job does not exist - nosuch"}, {}},
  };
  for (const auto &c : cases) {
    // One folder serves all the cases. A translation meets one bad entry and one unreadable file,
    // while identification alone never reads the bad coordinate and counts just the unreadable
    // file.
    EXPECT_EQ(run_tool(db + " input " + in + c.args, &out), c.code) << c.what << "\n" << out;
    for (const auto &s : c.seen) EXPECT_NE(out.find(s), std::string::npos) << c.what << ": " << s << "\n" << out;
    for (const auto &s : c.unseen) EXPECT_EQ(out.find(s), std::string::npos) << c.what << ": " << s << "\n" << out;
  }
  EXPECT_EQ(run_tool(db + " input " + (d.path / "absent").string() + " --job codes --step pcb", &out), 2) << out;
  // The report block of the unreadable file says why it was not read.
  std::string report = (d.path / "report.txt").string();
  EXPECT_EQ(run_tool(db + " input " + in + " --job codes --identify-only --report " + report, &out), 3) << out;
  std::string text = tavtest::read_file(report);
  size_t block = text.find(in + "/dangling.gbr");
  ASSERT_NE(block, std::string::npos) << text;
  // The search starts at the file's path, so the message has to come after it and can't be matched
  // in an earlier block.
  EXPECT_NE(text.find("*** File could not be read: No such file or directory ***", block), std::string::npos) << text;
  // A pipe or a device as PATH: the folder's line, exit 3, no internal check.
  ASSERT_EQ(mkfifo((d.path / "pipe.gbr").c_str(), 0600), 0);
  // Opening a pipe without a writer blocks, and /dev/zero never ends. Both have to be turned away
  // by file type before anything is read.
  for (std::string path : {(d.path / "pipe.gbr").string(), std::string("/dev/zero")}) {
    EXPECT_EQ(run_tool(db + " input " + path + " --job codes --step pcb", &out), 3) << out;
    EXPECT_EQ(out, "tav: not a regular file, skipped - " + path + "\n") << out;
  }

  // The NC units preset: a program without unit statements read as mm.
  d.file("nc/h.drl", "M48\nT1C0.8\n%\nT1\nX12000Y15000\nX22000Y35000\nM30\n");
  std::string nc = (d.path / "nc").string(), inch, mm;
  // The same file goes into two steps, here without a preset and next with mm, so any difference
  // between the layers comes from the preset.
  ASSERT_EQ(run_tool(db + " input " + nc + " --job codes --step inch", &out), 0) << out;
  ASSERT_EQ(run_tool(db + " input " + nc + " --job codes --step mm --nc-units-preset mm", &out), 0) << out;
  ASSERT_EQ(run_tool(db + " job show codes --features --step inch", &inch), 0) << inch;
  ASSERT_EQ(run_tool(db + " job show codes --features --step mm", &mm), 0) << mm;
  // Cuts out the rest of the layer's line from the listing, or gives "none" if the layer is
  // missing or hasn't two features.
  auto limits = [](const std::string &show) {
    size_t p = show.find("layer h.drl: 2 features limits ");
    return p == std::string::npos ? std::string("none") : show.substr(p, show.find('\n', p) - p);
  };
  // Both layers must be found first, because "none" against a real line would also count as
  // different.
  EXPECT_NE(limits(inch), "none") << inch;
  EXPECT_NE(limits(mm), "none") << mm;
  EXPECT_NE(limits(inch), limits(mm));
}

TEST(InpHostProgram, TheFoldersParameterFileFixesAndNamesTheLayer) {
  temp_dir d("tool_map");
  std::string db = "--db " + (d.path / "db").string();
  std::string out;
  ASSERT_EQ(run_tool(db + " job create mapped", &out), 0) << out;
  // The program states no units, so its numbers can't be scaled without the parameter file beside
  // it.
  d.file("in/holes.drl", "M48\nT1C1.0\n%\nT1\nX010000Y020000\nX015500Y020000\nM30\n");
  // With 3.3 digits and leading zeros kept, X015500 reads as 15.5 mm. The layer name Drill Top is
  // stored as drill_top.
  d.file("in/caminput.map", "file=holes.drl;layer=Drill Top;format=excellon;coord=abs;units=mm;number_fmt=3.3;"
                            "zero_omission=lead;tool_units=mm\n");
  ASSERT_EQ(run_tool(db + " input " + (d.path / "in").string() + " --job mapped --step pcb", &out), 0) << out;
  EXPECT_NE(out.find("Excellon2           0  drill_top                " + (d.path / "in/holes.drl").string() +
                     "  (caminput.map)"),
            std::string::npos)
      << out;
  // Limits are printed in inches and include the tool's radius. The left edge is 10 - 0.5 = 9.5
  // mm, or 0.374016, and the right edge is 15.5 + 0.5 = 16 mm, or 0.629921.
  ASSERT_EQ(run_tool(db + " job show mapped --features --step pcb", &out), 0) << out;
  // Holes at 10 and 15.5 mm by 20 mm with a 1 mm tool.
  EXPECT_NE(out.find("layer drill_top: 2 features limits 0.374016,0.767717 0.629921,0.807087"), std::string::npos)
      << out;
  // The 1 mm tool appears as its diameter in mils, 1 / 0.0254 = 39.37008, used by two pads.
  EXPECT_NE(out.find("pad 2 r39.37008"), std::string::npos) << out;
}
