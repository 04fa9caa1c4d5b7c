// GenCAD writer frame: units, header, files of panels and their children,
// order of sections, layer names, illegal name characters, steps that contain
// themselves, stops, and the shared helpers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "builder.h"
#include "files.h"
#include "tool.h"
#include "builder_eda.h"
#include "small_board.h"
#include "gen/gen.h"
#include "halvern/halvern.h"
#include "assembly/tav_gencad.h"
#include "assembly/tav_gencad_int.h"
#include "tav_out.h"

namespace fs = std::filesystem;

namespace {

using tavtest::crlf_lines;
using tavtest::read_file;

// Lines starting with '$' that open a section.
std::vector<std::string> sections(const std::vector<std::string> &lines) {
  // Only lines that begin with a dollar sign and hold something after it count. rfind with
  // position 0 is a prefix test, so closing lines such as $ENDLAYERS are dropped, and the sign is
  // cut from what is kept. The result is the section names in file order, which lets tests compare
  // order and content at once.
  std::vector<std::string> s;
  for (const auto &l : lines)
    if (l.size() > 1 && l[0] == '$' && l.rfind("$END", 0) != 0) s.push_back(l.substr(1));
  return s;
}

// The prefix is literal and anchored at the line start. File order is kept, so callers may compare
// the whole list or take its last entry.
std::vector<std::string> starting(const std::vector<std::string> &lines, const std::string &prefix) {
  std::vector<std::string> s;
  for (const auto &l : lines)
    if (l.rfind(prefix, 0) == 0) s.push_back(l);
  return s;
}

// One parameter block, out, serves all writes of a test. A field set for one write, such as
// user_attributes, stays in force for the later ones until the test changes it.
struct GencadTest : ::testing::Test {
  tavtest::scratch_db db;
  fs::path outdir;
  tav_out_params_struc out{};

  void SetUp() override {
    outdir = tavtest::writer_out_dir(db, out);
    out.units = TAV_OUT_UNITS_INCH;
  }
  // The key is set through a global call and outlives the fixture. Clearing it here also covers a
  // test that a failing ASSERT leaves early, before its own reset is reached.
  void TearDown() override { gen__cfg_set("get_def_units", nullptr); }
  std::vector<std::string> files() { return tavtest::dir_names(outdir); }
  int write(int step) {
    out.stpid = step;
    return tav__gencad_write(&out);
  }
};

} // namespace

TEST_F(GencadTest, UnitsFromChoiceAndDefaultUnitsKey) {
  int job = tavtest::make_job("units");
  int step = tavtest::make_step(job, "pcb");
  // The two coordinates differ, so swapped axes would show as well as a wrong scale. One inch is
  // 1000 in THOU, and 25.4 mm in tenths of a millimetre is 254.
  int xo = tavtest::inch(1), yo = tavtest::inch(0.5);
  dml_prop_struc props[] = {{"x_origin", &xo}, {"y_origin", &yo}};
  ASSERT_EQ(dml__data_setv(step, props, 2), 0);
  struct {
    const char *key;   // "get_def_units", nullptr unset
    // 0 leaves the choice to the key above; the other numbers in the table pick the units
    // directly.
    int units;
    const char *line, *origin;
  } cases[] = {
      {"MIL", 0, "UNITS THOU", "ORIGIN 1000 500"},
      {"mm10", 0, "UNITS USERMM 10", "ORIGIN 254 127"},
      {nullptr, 0, "UNITS INCH", "ORIGIN 1 0.5"},
      {"bogus", 0, "UNITS INCH", "ORIGIN 1 0.5"},      // unknown word: the last units stay
      {"MM", 0, "UNITS MM", "ORIGIN 25.4 12.7"},
      {"bogus", 0, "UNITS MM", "ORIGIN 25.4 12.7"},
      {"mm", 2, "UNITS THOU", "ORIGIN 1000 500"},      // a choice ignores the key
      {nullptr, 3, "UNITS USER 10", "ORIGIN 10 5"},
      {nullptr, 4, "UNITS USER 100", "ORIGIN 100 50"},
      {nullptr, 5, "UNITS USERM 1", "ORIGIN 2.54 1.27"},
      {nullptr, 8, "UNITS USERMM 100", "ORIGIN 2540 1270"},
      {nullptr, 9, "UNITS USERMM 1000", "ORIGIN 25400 12700"},
      {nullptr, 10, "UNITS USERMM 100000", "ORIGIN 2540000 1270000"},
  };
  // The rows depend on their order, because an unknown word keeps the units of the write before
  // it: "bogus" gives INCH after the unset key, but MM after the "MM" row. Moving a row changes
  // what the next one must expect.
  for (const auto &c : cases) {
    gen__cfg_set("get_def_units", c.key);
    out.units = c.units;
    ASSERT_EQ(write(step), 0) << c.line;
    auto lines = crlf_lines(outdir / "units-pcb.cad");
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[5], c.line) << (c.key ? c.key : "(unset)") << " " << c.units;
    EXPECT_EQ(lines[6], c.origin) << c.line;
  }
  // The table above uses 0 to 10, so these are the first values outside it on either side. Both
  // are refused with a status.
  out.units = 11;
  EXPECT_EQ(write(step), 645001);
  out.units = -1;
  EXPECT_EQ(write(step), 645001);
  // A key that names no unit keeps the units of the last output; after the
  // test-only reset, those of a first output (THOU).
  gen__cfg_set("get_def_units", "furlong");
  out.units = 0;
  ASSERT_EQ(write(step), 0);
  // The last output that succeeded had units 10. The refused values 11 and -1 came after it and
  // must not have replaced the kept units.
  EXPECT_EQ(crlf_lines(outdir / "units-pcb.cad")[5], "UNITS USERMM 100000");
  gencad::gencad_reset_kept_params_for_tests();
  ASSERT_EQ(write(step), 0);
  EXPECT_EQ(crlf_lines(outdir / "units-pcb.cad")[5], "UNITS THOU");
  gen__cfg_set("get_def_units", nullptr);
}

TEST_F(GencadTest, HeaderLinesAndRevision) {
  int job = tavtest::make_job("hdr");
  int step = tavtest::make_step(job, "pcb");
  ASSERT_EQ(write(step), 0);
  auto lines = crlf_lines(outdir / "hdr-pcb.cad");
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[0], "$HEADER");   // GenCAD 1.4 opens the file with its header section
  EXPECT_EQ(lines[1], "GENCAD 1.4");
  // With no organisation set, its place before " on Tamix CAM" is empty, which leaves the blank
  // right after the opening quote.
  EXPECT_EQ(lines[2], "USER \" on Tamix CAM " TAV_VERSION "\"");
  EXPECT_EQ(lines[3], "DRAWING hdr-pcb");
  // The date changes from day to day, so only its shape is checked. With no last-save note the
  // text before the dashes is empty.
  EXPECT_TRUE(std::regex_match(lines[4], std::regex("REVISION \" -- generated at \\d\\d/\\d\\d/\\d{4}\"")))
      << lines[4];
  EXPECT_EQ(lines[7], "INTERTRACK 0");
  EXPECT_EQ(lines[8], "$ENDHEADER");

  // With a last-save note and an organisation.
  char dir[1025];
  ASSERT_EQ(tav__halvern_id2path(job, dir), 0);
  fs::create_directories(fs::path(dir) / "misc");
  // The note has blanks at both ends, inner quotes and a second line. The header must take the
  // first line only, trimmed, with each quote escaped by a backslash.
  std::ofstream(fs::path(dir) / "misc" / "last_save") << "  saved by \"ann\"  \nsecond line\n";
  gen__cfg_set("organization", "Board Shop");
  ASSERT_EQ(write(step), 0);
  // TearDown resets only get_def_units, so this test has to clear the organisation itself.
  gen__cfg_set("organization", nullptr);
  lines = crlf_lines(outdir / "hdr-pcb.cad");
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[2], "USER \"Board Shop on Tamix CAM " TAV_VERSION "\"");
  EXPECT_TRUE(std::regex_match(
      lines[4], std::regex("REVISION \"saved by \\\\\"ann\\\\\" -- generated at \\d\\d/\\d\\d/\\d{4}\"")))
      << lines[4];
}

TEST_F(GencadTest, SectionsOfBoardFilesWithAndWithoutEdaData) {
  int job = tavtest::make_job("plain");
  tavtest::add_board_stack(job, 2);
  int step = tavtest::make_step(job, "pcb");
  ASSERT_EQ(write(step), 0);
  auto lines = crlf_lines(outdir / "plain-pcb.cad");
  EXPECT_EQ(sections(lines),
            (std::vector<std::string>{"HEADER", "LAYERS", "BOARD", "ARTWORKS", "TRACKS", "POWERPINS"}));
  // The text ends with a line break, so the split leaves an empty last entry. The last real line
  // is therefore at size() - 2.
  EXPECT_EQ(lines.back(), "");
  EXPECT_EQ(lines[lines.size() - 2], "$ENDPOWERPINS");
  EXPECT_TRUE(starting(lines, "ATTRIBUTE").empty());

  tavtest::small_board b = tavtest::make_small_board("sb");
  // The setting applies to the second write only, on a board that has EDA data. The first board,
  // written without it, gave no ATTRIBUTE lines.
  out.user_attributes = 1;
  ASSERT_EQ(write(b.step), 0);
  lines = crlf_lines(outdir / "sb-pcb.cad");
  EXPECT_EQ(sections(lines),
            (std::vector<std::string>{"HEADER", "LAYERS", "BOARD", "PADS", "PADSTACKS", "ARTWORKS", "SHAPES", "DEVICES",
                                      "COMPONENTS", "SIGNALS", "TRACKS", "ROUTES", "MECH", "TESTPINS",
                                      "POWERPINS"}));
  auto attrs = starting(lines, "ATTRIBUTE USER_SOURCE INPUT ");
  EXPECT_EQ(attrs.size(), 1u);
}

// Rows are added from the top of the stack down, and the names come from position. The first
// copper row is TOP, the last is BOTTOM, and those between are numbered INNER1 and INNER2.
// Power-ground and mixed rows count as copper. Mask, silk and paste rows take the side of the
// copper they lie beyond, so "smt" is top and "smb" is bottom. The rows added with a final 1, "l3"
// and "smb", get a minus before their name.
TEST_F(GencadTest, LayerNamesOfAFourLayerStack) {
  int job = tavtest::make_job("stack");
  tavtest::add_row(job, "smt", DML_CTX_BOARD, DML_LYR_SOLDER_MASK);
  tavtest::add_row(job, "top", DML_CTX_BOARD, DML_LYR_SIGNAL);
  tavtest::add_row(job, "l3", DML_CTX_BOARD, DML_LYR_SIGNAL, 1);
  tavtest::add_row(job, "gnd", DML_CTX_BOARD, DML_LYR_POWER_GROUND);
  tavtest::add_row(job, "bot", DML_CTX_BOARD, DML_LYR_MIXED);
  tavtest::add_row(job, "smb", DML_CTX_BOARD, DML_LYR_SOLDER_MASK, 1);
  tavtest::add_row(job, "ssb", DML_CTX_BOARD, DML_LYR_SILK_SCREEN);
  tavtest::add_row(job, "spb", DML_CTX_BOARD, DML_LYR_SOLDER_PASTE);
  // The dielectric row must give no DEFINE line, while the drill row below is listed under its own
  // name.
  tavtest::add_row(job, "core", DML_CTX_BOARD, DML_LYR_DIELECTRIC);
  tavtest::add_row(job, "drill", DML_CTX_BOARD, DML_LYR_DRILL);
  tavtest::add_row(job, "notes", DML_CTX_MISC, DML_LYR_SIGNAL);
  int step = tavtest::make_step(job, "pcb");
  ASSERT_EQ(write(step), 0);
  auto lines = crlf_lines(outdir / "stack-pcb.cad");
  EXPECT_EQ(starting(lines, "DEFINE"),
            (std::vector<std::string>{"DEFINE SOLDERMASK_TOP smt", "DEFINE TOP top", "DEFINE INNER1 -l3",
                                      "DEFINE INNER2 gnd", "DEFINE BOTTOM bot", "DEFINE SOLDERMASK_BOTTOM -smb",
                                      "DEFINE SILKSCREEN_BOTTOM ssb", "DEFINE SOLDERPASTE_BOTTOM spb",
                                      "DEFINE drill drill"}));
  auto at = std::find(lines.begin(), lines.end(), "$LAYERS");
  ASSERT_NE(at, lines.end());
  // Nine DEFINE lines follow $LAYERS, so the tenth line after it has to close the section. This
  // shows that the section holds nothing else.
  EXPECT_EQ(*(at + 10), "$ENDLAYERS");

  // Misc layers join the table (as documents) with board_artwork bit 2, under
  // their own names, which their artwork names.
  out.board_artwork = 2;
  ASSERT_EQ(write(step), 0);
  EXPECT_EQ(starting(crlf_lines(outdir / "stack-pcb.cad"), "DEFINE").back(), "DEFINE notes notes");

  // A single copper layer is BOTTOM.
  int one = tavtest::make_job("one");
  tavtest::add_row(one, "only", DML_CTX_BOARD, DML_LYR_SIGNAL);
  ASSERT_EQ(write(tavtest::make_step(one, "pcb")), 0);
  EXPECT_EQ(starting(crlf_lines(outdir / "one-pcb.cad"), "DEFINE"),
            (std::vector<std::string>{"DEFINE BOTTOM only"}));
}

TEST_F(GencadTest, PanelsWriteEachChildBoardOnce) {
  int job = tavtest::make_job("pan");
  int pcb = tavtest::make_step(job, "pcb");
  int other = tavtest::make_step(job, "other");
  int sub = tavtest::make_step(job, "sub");
  int panel = tavtest::make_step(job, "panel");
  // The board is reached by several ways: repeated twice inside "sub", which the panel places
  // twice, and once directly from the panel. It must still give a single file.
  tavtest::add_sr(sub, pcb, 0, 0, tavtest::inch(1), 0, 2, 1);
  tavtest::add_sr(sub, other, 0, tavtest::inch(2));
  tavtest::add_sr(panel, sub, 0, 0);
  tavtest::add_sr(panel, pcb, tavtest::inch(5), 0);
  tavtest::add_sr(panel, sub, tavtest::inch(10), 0);
  ASSERT_EQ(write(panel), 0);
  // The whole directory is compared, so a surplus file fails the test just as a lacking one does.
  EXPECT_EQ(files(), (std::vector<std::string>{"pan-other.cad", "pan-panel.cad", "pan-pcb.cad", "pan-sub.cad"}));
  auto p = crlf_lines(outdir / "pan-panel.cad");
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p[1], "GENPANEL 1.4");
  EXPECT_EQ(sections(p), (std::vector<std::string>{"HEADER", "PANEL", "ARTWORKS", "BOARDS"}));
  // A nested step with children of its own is written as a panel too; only steps without children
  // get the GENCAD line.
  EXPECT_EQ(crlf_lines(outdir / "pan-sub.cad")[1], "GENPANEL 1.4");
  EXPECT_EQ(crlf_lines(outdir / "pan-pcb.cad")[1], "GENCAD 1.4");

  // The same child placed twice by the top step.
  fs::remove_all(outdir);
  fs::create_directories(outdir);
  int twice = tavtest::make_step(job, "twice");
  tavtest::add_sr(twice, pcb, 0, 0);
  tavtest::add_sr(twice, pcb, tavtest::inch(3), 0);
  ASSERT_EQ(write(twice), 0);
  EXPECT_EQ(files(), (std::vector<std::string>{"pan-pcb.cad", "pan-twice.cad"}));
}

TEST_F(GencadTest, IllegalCharacterInAnEdaNameIsReportedAndTheFileCompletes) {
  tavtest::small_board b = tavtest::make_small_board("tabs");
  int off = -1;
  // The tab is character 9 and follows the three letters of "BAD", so the message must report #9
  // at offset 3, counted from zero.
  ASSERT_EQ(dml__eda_add_name(b.eda, "BAD\tNAME", &off), 0);
  std::string log = db.path() + "/log.txt";
  ASSERT_EQ(gen__log_set_file(log.c_str()), 0);
  int status = write(b.step);
  // The log is detached before the status is checked, so a failing write cannot leave it pointing
  // at a file in the scratch database.
  gen__log_set_file(nullptr);
  ASSERT_EQ(status, 0);
  std::string text = read_file(log);
  const std::string msg = "EDA NAME BAD\tNAME contains illegal GenCAD character #9 at 3";
  size_t at = text.find(msg);
  ASSERT_NE(at, std::string::npos) << text;
  // The second search starts just behind the first message, so a repeated report of the same or
  // another name would be found.
  EXPECT_EQ(text.find("illegal GenCAD character", at + msg.size()), std::string::npos) << text;
  auto lines = crlf_lines(outdir / "tabs-pcb.cad");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "$ENDPOWERPINS");
}

TEST_F(GencadTest, AStepThatContainsItselfFails) {
  // The database refuses cyclic step-and-repeat tables, so the cycle is put
  // into a saved job file and the job is loaded again.
  int job = tavtest::make_job("cyc");
  int pcb = tavtest::make_step(job, "pcb");
  int panel = tavtest::make_step(job, "panel");
  tavtest::add_sr(panel, pcb, 0, 0);
  ASSERT_EQ(dml__data_save(job), 0);
  // The first statement adds each placement in reverse, so "pcb" contains "panel" and the cycle
  // runs through two steps. The second makes a step contain itself directly; its WHERE keeps it
  // from copying rows with idx 1, such as those the first statement adds.
  for (const char *sql : {"INSERT INTO stp_sr SELECT child, 1, step, 0, 0, 0, 0, 1, 1, 0, 0, 0 FROM stp_sr",
                          "INSERT INTO stp_sr SELECT step, 5, step, 0, 0, 0, 0, 1, 1, 0, 0, 0 FROM stp_sr "
                          "WHERE idx = 0"}) {
    int id = tavtest::reopen_job_with_sql(db, "cyc", sql);
    ASSERT_GT(id, 0);
    int exists = 0, top = -1;
    // The job comes back under the id that the reload returned, so the step is looked up by name
    // instead of using the earlier "panel" id.
    ASSERT_EQ(dml__data_exists(DML_ENT_TYPE_STP, "panel", id, 0, &exists, &top), 0);
    ASSERT_TRUE(exists);
    EXPECT_EQ(write(top), 645001) << sql;
    // A second output runs normally on a step without the cycle.
    tav_out_params_struc again = out;
    int plain = tavtest::make_step(id, "plain");
    again.stpid = plain;
    EXPECT_EQ(tav__gencad_write(&again), 0);
    ASSERT_EQ(dml__data_close_no_delete(id), 0);
  }
}

TEST_F(GencadTest, StopRequestGives645004AndRemovesTheFile) {
  tavtest::small_board b = tavtest::make_small_board("stop");
  // The stops fall at different depths of the output, from its very start to well inside it, and
  // each must end with the same status and no file.
  for (int n : {1, 3, 8, 20}) {
    gen__com_progress_stop_at(n);
    int status = write(b.step);
    // The stop is switched off before the checks, so it cannot reach a later output.
    gen__com_progress_stop_at(0);
    EXPECT_EQ(status, 645004) << "stop at step " << n;
    EXPECT_FALSE(fs::exists(outdir / "stop-pcb.cad")) << n;
    // Depth 0 means that each progress level opened by the output was closed again, even though it
    // was broken off.
    EXPECT_EQ(gen__com_progress_depth(), 0);
  }
  // The same board must then be written normally, which shows that a stop leaves nothing behind
  // that blocks the next output.
  EXPECT_EQ(write(b.step), 0);
  EXPECT_TRUE(fs::exists(outdir / "stop-pcb.cad"));
  EXPECT_EQ(tav__gencad_write(nullptr), 645001);
}

TEST(GencadHelpers, NumbersQuotesCountsAndMirrorTexts) {
  using namespace gencad;
  // Numbers carry seven significant digits, so -1234567890 is rounded to -1.234568e+09. The
  // pointers a and b are kept on purpose: these two calls and the eight in the loop use ten
  // buffers, and one more call would overwrite the text of a.
  const char *a = gencad_num(1.0 / 3);
  const char *b = gencad_num(-1234567890.0);
  EXPECT_STREQ(a, "0.3333333");
  EXPECT_STREQ(b, "-1.234568e+09");
  for (int i = 0; i < 8; i++) gencad_num(i);
  EXPECT_STREQ(a, "0.3333333");   // ten rotating buffers
  struct {
    const char *in, *out;
  } quotes[] = {{"a b", "\"a b\""}, {"ab", "ab"}, {"\"a b\"", "\"a b\""}, {"", ""}, {"a\"b c", "\"a\\\"b c\""}};
  // A blank is what calls for quotes: "ab" stays bare, text already in quotes is not quoted twice,
  // and an inner quote gets a backslash.
  for (const auto &q : quotes) EXPECT_STREQ(gencad_quote(q.in), q.out) << q.in;
  EXPECT_EQ(gencad_quote(nullptr), nullptr);
  std::string long_text(1000, 'x');
  long_text[5] = ' ';
  // This compares pointers, not texts: the caller gets its own string back. The blank at index 5
  // makes sure that the length alone prevents the quoting.
  EXPECT_EQ(gencad_quote(long_text.c_str()), long_text.c_str());   // past 999: unchanged
  // 3 lies above the upper bound of 1 and still passes, while 0 under a lower bound of 1 fails in
  // the next check.
  EXPECT_EQ(gencad_check_count(3, 0, 1, "#PAD"), 0);                // only the lower bound acts
  EXPECT_EQ(gencad_check_count(0, 1, 4096, "#BOARDS"), 645001);
  EXPECT_EQ(gencad_check_count(0, 1, 10, "#SIGNAL %s (#%d) #NODE", "GND", 3), 645001);
  EXPECT_TRUE(gencad_version_at_least("1.2"));
  EXPECT_TRUE(gencad_version_at_least("1.4"));
  EXPECT_FALSE(gencad_version_at_least("1.5"));
  const char *text = nullptr;
  double angle = 90;
  EXPECT_EQ(gencad_mirror_text(&angle, 1, &text), 0);
  EXPECT_STREQ(text, "MIRRORY");
  // The angle is both input and output: mirroring replaces the caller's 90 by the reversed
  // rotation.
  EXPECT_DOUBLE_EQ(angle, mat__trans_rev_rot(90));
  EXPECT_EQ(gencad_mirror_text(&angle, 2, &text), 645003);
  EXPECT_STREQ(gencad_flip_text(1), "FLIP");
  EXPECT_STREQ(gencad_flip_text(0), "0");
}

TEST_F(GencadTest, HostProgramWritesPanelAndBoards) {
  int job = tavtest::make_job("cli");
  int pcb = tavtest::make_step(job, "pcb");
  int panel = tavtest::make_step(job, "panel");
  tavtest::add_sr(panel, pcb, 0, 0, tavtest::inch(1), 0, 3, 1);
  // The host program opens the database by its path, so the job has to be saved before it can be
  // found there.
  ASSERT_EQ(dml__data_save(job), 0);
  tavtest::tool_result r = tavtest::run_tav("--db " + db.path() + " --quiet write gencad --job cli --step panel --dir " +
                                            outdir.string() + " --units mm --suffix .txt");
  ASSERT_EQ(r.code, 0) << r.err;
  // The program prints one path a line, the panel before its board, with the suffix added after
  // ".cad". The board is repeated three times in the panel but listed once.
  EXPECT_EQ(r.out, outdir.string() + "/cli-panel.cad.txt\n" + outdir.string() + "/cli-pcb.cad.txt\n");
  auto lines = crlf_lines(outdir / "cli-pcb.cad.txt");
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[5], "UNITS MM");
}
