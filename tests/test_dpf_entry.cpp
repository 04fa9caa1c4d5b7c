// The DPF reader's input entries: recognition by chunks, identify and
// translate on input entries (warn flag, stop), the report line, and the
// input road through the host program.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "builder.h"
#include "dml/dml_feat.h"
#include "dpf_sink.h"
#include "files.h"
#include "gen/gen.h"
#include "input_files.h"
#include "photoplot/tav_idpf.h"
#include "tav_inp.h"
#include "tav_inp_api.h"
#include "tool.h"

using tavtest::temp_dir;

namespace {

// text padded with comment lines to size bytes.
std::string padded(std::string text, size_t size) {
  while (text.size() + 12 <= size) text += ";padding...\n";
  while (text.size() < size) text += ' ';
  // A comment line is 12 bytes, so a gap shorter than that is filled with blanks. An 18 byte text
  // padded to 400 gets 31 comment lines (390 bytes) and 10 blanks. A text already longer than size
  // comes back unchanged.
  return text;
}

// Builds n coordinate pairs with nothing between them, starting with a move: numbers(3) gives
// "M2,2D1,1M2,2". Each pair takes 4 bytes, and the next command letter is what ends the number
// before it.
std::string numbers(int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += i % 2 ? "D1,1" : "M2,2";
  return s;
}

// The answer starts at -1, so a call that succeeds without setting it matches neither 0 nor 1 in
// the tables. The status check is not fatal and the caller still gets a value to compare.
int recognised(const std::string &path) {
  int dpf = -1;
  EXPECT_EQ(idpf_identify_file(path.c_str(), &dpf), 0) << path;
  return dpf;
}

} // namespace

// Each row is written to disk under its own name, because the name takes part in the decision.
// Rows come in pairs on both sides of a limit: 21 pairs against 20 for a .txt name, nine digits
// against ten in a D-code.
TEST(DpfIdentify, DefinitionsUnitsAndNumbersOfTheFirstChunks) {
  temp_dir d("dpfid");
  const std::string no_definition = padded("U=INCH\n" + numbers(3000), 12000) + "A1=C,1\nA2=C,1\nA3=C,1\n";
  struct {
    const char *name;
    std::string text;
    int dpf;
  } cases[] = {
      {"board.dpf", padded("U=INCH\nA10=C,0.01\n", 400), 1},             // the unit counts: 2 of 2
      {"board.txt", padded("U=INCH\nA10=C,0.01\n", 400), 1},             // the name only sets the numbers
      {"one.dpf", padded("A10=C,0.01\n", 400), 0},                        // one of 2
      {"ten.dpf", padded("U=INCH\nA1234567890=C,0.01\n", 400), 0},        // ten digits do not count
      {"nine.dpf", padded("U=INCH\nA123456789=C,0.01\n", 400), 1},
      {"later.dpf", no_definition, 0},                                    // none in the first chunk
      {"three.txt", padded("A1=C,1\nA2=R,1,2\nA3=BO,1,1,R=1\n", 600), 1},  // 3 of 3
      {"many.txt", padded("U=MM\nA1=C,1\n" + numbers(21), 600), 1},      // unit, definition, 21 numbers
      {"few.txt", padded("U=MM\nA1=C,1\n" + numbers(20), 600), 0},
      {"few.dpf", padded("U=MM\nA1=C,1\n" + numbers(3), 600), 1},        // the name needs 2 numbers
      {"gerber.gbr", "%FSLAX24Y24*%\n%ADD10C,0.010*%\nD10*\nX0Y0D02*\nX1000Y0D01*\nM02*\n", 0},
      {"lower.dpf", padded("u=inch\na10=c,0.01\n", 400), 1},
  };
  for (const auto &c : cases) EXPECT_EQ(recognised(d.file(c.name, c.text)), c.dpf) << c.name;
}

// The last argument of idpf_identify picks the entry. A folder is no error and just stays
// unidentified, a missing file gives the file error, and a real file fills in the user fields.
TEST(DpfIdentify, EntriesOfFoldersAndPathsThatAreNoFiles) {
  temp_dir d("dpfid");
  gen__log_set_quiet(1);
  tav_inp_struc e[2];
  std::strcpy(e[0].lib.path, d.str().c_str());
  e[0].lib.is_dir = 1;
  std::strcpy(e[1].lib.path, (d / "missing.dpf").c_str());
  // Set beforehand so that the check after the failing call proves the flag is cleared, not merely
  // left alone.
  e[1].user.identify = 1;
  EXPECT_EQ(idpf_identify(1, e, 2, 0), 0);
  EXPECT_EQ(e[0].user.identify, 0);
  EXPECT_EQ(idpf_identify(1, e, 2, 1), IDPF_ERR_FILE);
  EXPECT_EQ(e[1].user.identify, 0);
  EXPECT_NE(std::string(gen__err_ext_get(IDPF_ERR_FILE)).find("Illegal file type - "), std::string::npos);
  // The whole file is 13 characters on one line without a line end, which is still enough to be
  // recognised.
  std::string dpf = d.file("a.dpf", "U=INCH A1=C,1");
  std::strcpy(e[1].lib.path, dpf.c_str());
  EXPECT_EQ(idpf_identify(1, e, 2, 1), 0);
  EXPECT_EQ(e[1].user.identify, 1);
  EXPECT_EQ(e[1].user.format, TAV_FORMAT_DPF);
  EXPECT_EQ(e[1].user.visible, 1);
  gen__log_set_quiet(0);
}

namespace {

// A flash that stands for a text whose characters were replaced.
int replacing_flash(const double *, int) {
  // This global is how the parsing side reports a replacement; idpf_translate hands it on as the
  // entry's udcode_flag.
  idpf_text_replaced = 1;
  return 0;
}

// Holds one DPF file and an entry in the state identification leaves behind, so a test can call
// idpf_translate directly. The members depend on their order: the step is made in the job and the
// layer in the step. The temporary folder lives as long as the fixture, so the file can be
// translated more than once.
struct entry_fixture {
  tavtest::test_job job{"dpfentry"};
  int step = tavtest::make_step(job, "pcb");
  int layer = tavtest::make_layer(step, "top");
  temp_dir dir{"dpfentry"};
  tav_inp_struc e;
  explicit entry_fixture(const std::string &text) {
    std::string path = dir.file("board.dpf", text);
    std::strcpy(e.lib.path, path.c_str());
    e.user.identify = 1;
    e.user.format = TAV_FORMAT_DPF;
    e.user.visible = 1;
    e.layer.target = layer;
  }
};

} // namespace

TEST(DpfTranslate, TheWarnFlagTellsOfReplacedTextsOfTheFile) {
  dpf_sink::installed sink;
  // The text has no unit command and the reader keeps the unit of the file before, so the unit is
  // set here.
  idpf_units = DPF_UNITS_MIL;
  entry_fixture f("A1=C,1 V0,0(\"T\"),1,1,(F1,1)");
  // Starts at 1 to show that a run which is not stopped resets the flag to 0.
  int brk = 1;
  idpf_hooks.flash = replacing_flash;   // inside the nested body
  ASSERT_EQ(idpf_translate(f.job, &f.e, 1, 0, &brk), 0);
  EXPECT_EQ(brk, 0);
  EXPECT_EQ(f.e.udcode_flag, 1);
  idpf_hooks.flash = dpf_sink::flash;
  ASSERT_EQ(idpf_translate(f.job, &f.e, 1, 0, &brk), 0);   // cleared when the next file starts
  EXPECT_EQ(f.e.udcode_flag, 0);
  EXPECT_TRUE(dpf_sink::log().events.size() > 2);
}

TEST(DpfTranslate, ATextCharacterAbove126BecomesAQuestionMarkAndSetsTheWarnFlag) {
  idpf_units = DPF_UNITS_MIL;
  // The literal is split after \xe9 because a hex escape takes all hex digits that follow it, and
  // B is one.
  entry_fixture f("A1=T,(\"A\xe9" "B\") A1 F0,0\r\n");
  temp_dir d("dpfwarn");
  std::string log = d / "log.txt";
  gen__log_set_quiet(1);
  gen__log_set_file(log.c_str());
  int brk = 0;
  ASSERT_EQ(idpf_translate(f.job, &f.e, 1, 0, &brk), 0);
  // The log is detached from the file before the file is read back.
  gen__log_set_file(nullptr);
  gen__log_set_quiet(0);
  EXPECT_EQ(f.e.udcode_flag, 1);
  EXPECT_NE(tavtest::read_file(log).find("Illegal text characters replace by '?'."), std::string::npos);
  int cursor = 0;
  dml_feat_struc pad;
  ASSERT_TRUE(dml__f_find_next_fn(f.layer, 0, &cursor, 0, &pad, __FILE__, __LINE__));
  dml_feat_struc text;
  cursor = 0;
  // The flash left a pad whose symbol holds the text feature, so the search goes on inside pad.sym
  // with the cursor back at 0.
  ASSERT_TRUE(dml__f_find_next_fn(pad.sym, 0, &cursor, 0, &text, __FILE__, __LINE__));
  ASSERT_NE(text.text, nullptr);
  EXPECT_STREQ(text.text->string, "A?B");
  dml__f_free(&pad, 1);
  dml__f_free(&text, 1);
  std::string report = d / "report.txt";
  FILE *fp = std::fopen(report.c_str(), "w");
  ASSERT_NE(fp, nullptr);
  // idpf_report_entry writes its line only for a translated entry, and this test sets that mark
  // itself.
  f.e.translated = 1;
  EXPECT_EQ(idpf_report_entry(fp, &f.e), 0);
  std::fclose(fp);
  EXPECT_NE(tavtest::read_file(report).find("Some illegal charaters were replaced by '?'s."), std::string::npos);
}

TEST(DpfTranslate, AStopSetsTheBreakFlagAndSucceeds) {
  dpf_sink::installed sink;
  std::string text = "A1=C,1";
  for (int i = 0; i < 200000; i++) text += " F1,1";
  entry_fixture f(text);
  int brk = 0;
  gen__com_progress_stop_at(3);
  int s = idpf_translate(f.job, &f.e, 1, 0, &brk);
  // The stop request is taken back right after the call, so it cannot end later work in the same
  // process.
  gen__com_progress_stop_at(0);
  // A stop is no failure at this level: idpf_translate_text answers INP_ERR_STOPPED, while
  // idpf_translate returns 0 and tells of the stop through brk.
  EXPECT_EQ(s, 0);
  EXPECT_EQ(brk, 1);
  // The text holds 200000 flashes and one definition, so a smaller count proves that the parse
  // ended early.
  EXPECT_LT(dpf_sink::log().calls, 200001);
  EXPECT_EQ(idpf_state, nullptr);
}

TEST(DpfTranslate, EntriesThatAreNotDpfOrHaveNoLayerAreRefused) {
  entry_fixture f("A1=C,1");
  gen__log_set_quiet(1);
  int brk = 0;
  f.e.user.format = TAV_FORMAT_GERBER;
  EXPECT_EQ(idpf_translate(f.job, &f.e, 1, 0, &brk), IDPF_ERR_INTERNAL);
  f.e.user.format = TAV_FORMAT_DPF;
  // A step id in place of a layer id: the target must be a layer, not just an existing entity.
  f.e.layer.target = f.step;
  EXPECT_EQ(idpf_translate(f.job, &f.e, 1, 0, &brk), IDPF_ERR_INTERNAL);
  EXPECT_EQ(idpf_translate(f.job, &f.e, 1, 0, nullptr), IDPF_ERR_INTERNAL);
  EXPECT_EQ(idpf_translate_file(f.layer, f.job, f.dir.str().c_str()), IDPF_ERR_FILE);
  gen__log_set_quiet(0);
}

TEST(DpfReport, TheLineOnlyForATranslatedEntryWithTheWarnFlag) {
  struct {
    unsigned char translated, flag;
    const char *text;
  } cases[] = {{1, 1, "\n        Some illegal charaters were replaced by '?'s.\n\n"}, {1, 0, ""}, {0, 1, ""}};
  for (const auto &c : cases) {
    temp_dir d("dpfrep");
    std::string path = d / "report.txt";
    FILE *fp = std::fopen(path.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    tav_inp_struc e;
    e.translated = c.translated;
    e.udcode_flag = c.flag;
    EXPECT_EQ(idpf_report_entry(fp, &e), 0);
    // Closing the file writes out what is still buffered, so it must come before the read.
    std::fclose(fp);
    EXPECT_EQ(tavtest::read_file(path), c.text);
  }
  gen__log_set_quiet(1);
  EXPECT_EQ(idpf_report_entry(nullptr, nullptr), IDPF_ERR_INTERNAL);
  gen__log_set_quiet(0);
}

namespace {

// A flash that adds a pad to the layer being read.
int pad_flash(const double *pt, int) {
  dml_feat_struc f{};
  f.flags.type = DML_F_TYPE_PAD;
  // 10160 database units are one mil. The pads put into the layer beforehand use 20320, twice that
  // size.
  f.sym = 10160;
  f.x = static_cast<int>(pt[0]);
  f.y = static_cast<int>(pt[1]);
  // idpf_state exists only while a parse is running, so this function works only as a flash hook.
  // The status of the add becomes the status of the flash.
  return dml__f_add(idpf_state->cur_layer, &f, nullptr, 0);
}

int features(int lyr) {
  int n = -1;
  dml__f_count(lyr, &n);
  return n;
}

} // namespace

TEST(DpfRoad, AFailedFileLeavesTheExistingLayerAsItWas) {
  dpf_sink::installed sink;
  // Set after the sink is installed, so that it replaces the sink's flash and is undone when the
  // sink goes out of scope.
  idpf_hooks.flash = pad_flash;
  idpf_units = DPF_UNITS_MIL;
  temp_dir d("dpfkeep");
  // Both flashes come before the illegal G, so two pads have already been added when the file
  // fails.
  d.file("board.dpf", "U=MIL\r\nA10=C,1\r\nF1,1\r\nF2,2\r\nU G\r\n");
  d.file("good.dpf", "U=MIL\r\nA10=C,1\r\nF1,1\r\nF2,2\r\n");
  tavtest::entry_list l;
  ASSERT_EQ(tav__inp_create(d.str().c_str(), 0, &l.inp, &l.num), 0);
  int brk = 0;
  gen__log_set_quiet(1);
  ASSERT_EQ(tav__inp_identify(1, &l.inp, &l.num, 0, 0, nullptr, "", 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, &brk), 0);
  tavtest::test_job job("dpfkeep");
  int step = tavtest::make_step(job, "pcb");
  // The layer carries the file's name, which makes it the layer this file is read into. There is
  // no such layer for good.dpf, and the translation makes it.
  int lyr = tavtest::make_layer(step, "board.dpf");
  for (int i = 0; i < 3; i++) {   // what the layer held before
    dml_feat_struc f{};
    f.flags.type = DML_F_TYPE_PAD;
    f.sym = 20320;
    f.x = i * 10160;
    ASSERT_EQ(dml__f_add(lyr, &f, nullptr, 0), 0);
  }
  ASSERT_NE(l.find("board.dpf"), nullptr);
  EXPECT_EQ(l.find("board.dpf")->user.format, TAV_FORMAT_DPF);
  // One bad file does not fail the whole call: the result is 0, and the failure is kept in the
  // status and err_text of its entry.
  ASSERT_EQ(tav__inp_translate(job, step, 0, l.inp, l.num, nullptr, nullptr, &brk), 0);
  gen__log_set_quiet(0);
  const tav_inp_struc *bad = l.find("board.dpf"), *good = l.find("good.dpf");
  EXPECT_EQ(bad->status, IDPF_ERR_TEXT);
  ASSERT_NE(bad->err_text, nullptr);
  EXPECT_STREQ(bad->err_text, "Illegal DPF command - G");
  EXPECT_EQ(features(lyr), 3);   // the old content, without the two pads of the failed file
  EXPECT_EQ(good->status, 0);
  EXPECT_EQ(features(tavtest::layer_of(step, "good.dpf")), 2);
}

TEST(DpfRoad, TheHostProgramListsDpfFilesAndTheirFailures) {
  temp_dir d("dpfroad");
  // G stands at 23 of the prepared text: "U=INCH" takes 6 characters, the comment with its one
  // kept line end 11, "M0,0;" 5 and the line end kept after it 1.
  d.file("in/board.dpf", "U=INCH\r\n; board 12\r\nM0,0;\r\nG A10=C,0.01\r\n");
  d.file("in/pads.dpf", "U=INCH\r\nA10=C,0.01\r\nF1,1\r\n");
  d.file("in/notes.txt", "U=INCH\r\nnothing to flash\r\n");
  std::string db = d / "db", in = d / "in", log = d / "log.txt";
  // Each call is a separate run of the program on the same database, so the job made by the first
  // run is there for the later ones.
  auto run = [&](const std::string &args, std::string *out) {
    tavtest::tool_result r = tavtest::run_tav("--quiet --db " + db + " --log " + log + " " + args, true);
    *out = r.out;
    return r.code;
  };
  std::string out;
  ASSERT_EQ(run("job create dpf", &out), 0) << out;
  ASSERT_EQ(run("input " + in + " --job dpf --step pcb --identify-only", &out), 0) << out;
  EXPECT_NE(out.find("DPF                 0  board.dpf"), std::string::npos) << out;
  EXPECT_NE(out.find("DPF                 0  pads.dpf"), std::string::npos) << out;
  EXPECT_NE(out.find("unidentified        0  -                        " + in + "/notes.txt"), std::string::npos) << out;

  // The exit code tells that some file failed, yet pads.dpf is still translated and listed with
  // status 0.
  EXPECT_NE(run("input " + in + " --job dpf --step pcb", &out), 0) << out;
  EXPECT_NE(out.find("DPF            267004  board.dpf"), std::string::npos) << out;
  EXPECT_NE(out.find("Illegal DPF command - G"), std::string::npos) << out;
  EXPECT_NE(out.find("DPF                 0  pads.dpf"), std::string::npos) << out;
  std::string text = tavtest::read_file(log);
  size_t a = text.find("ERROR: Illegal DPF command - G"), b = text.find("ERROR: Error on position = 23; Last record = G");
  EXPECT_NE(a, std::string::npos) << text;
  EXPECT_NE(b, std::string::npos) << text;
  // The cause is logged before the position that belongs to it.
  EXPECT_LT(a, b);
}
