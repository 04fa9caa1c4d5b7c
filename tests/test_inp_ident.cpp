// Input entries and identification: creating, checking, moving and freeing
// entry lists; the format tables' masks; the table-try loop; presets,
// EBCDIC copies, exclusions and stop requests of tav__inp_identify.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>
#include <unistd.h>

#include "builder.h"
#include "input_files.h"
#include "gen/gen.h"
#include "readers/readers.h"
#include "tav_inp_api.h"

namespace fs = std::filesystem;

namespace {

using tavtest::temp_dir;
using tavtest::entry_list;
using tavtest::to_ebcdic;



// The defaults mean no units preset and nothing excluded. The list is passed by address, and a
// caller who does not care about stop requests gets a local break flag in place of its own.
int identify(entry_list &l, int gbr_preset = 0, int nc_preset = 0, const std::vector<const char *> &exclude = {},
             int *brk = nullptr) {
  int b = 0;
  int s = tav__inp_identify(1, &l.inp, &l.num, 0, 0, nullptr, "", 0, nullptr, exclude.data(),
                            static_cast<int>(exclude.size()), gbr_preset, nc_preset, 0, 0, 0, brk ? brk : &b);
  return s;
}

// This text states its own format: %FSLAX24Y24 gives 2.4 digits and %MOIN gives inches, so a units
// preset has nothing to decide.
const char kGerber274x[] = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\nX10000Y10000D03*\nM02*\n";
// RS-274-D data carries neither units nor a digit format. Both have to be worked out from the
// coordinates, which makes this the sample that reacts to the Gerber preset.
const char kRs274d[] = "G54D10*\nX1000Y25400D02*\nX12345Y2540D01*\nM02*\n";
const char kExcellon[] = "M48\nINCH,TZ\nT1C0.035\n%\nT1\nX10000Y20000\nX15000Y20000\nM30\n";


// The destructor turns logging on again even when an ASSERT leaves the test early. It sets 0 and
// not the previous value, so of two nested objects the inner one already ends the silence.
struct quiet {
  quiet() { gen__log_set_quiet(1); }
  ~quiet() { gen__log_set_quiet(0); }
};

} // namespace

// ---- format tables -----------------------------------------------------------

TEST(InpFormats, NamesAndRowLookup) {
  EXPECT_STREQ(tav_format_names[TAV_FORMAT_EXCI], "EXCIMG");
  EXPECT_STREQ(tav_format_names[TAV_FORMAT_RPD], "RPD");
  EXPECT_STREQ(tav_format_names[TAV_FORMAT_CXF], "PhotonDynamics CXF");
  EXPECT_STREQ(tav_format_names[TAV_FORMAT_IPC2581], "IPC2581");
  int rows = 0;
  // The tables carry no length: a row with format -1 ends each of them.
  for (auto *t : tav_inp_fmt_tables)
    for (const tav_fmt_act_struc *r = t; r->format != -1; r++) rows++;
  EXPECT_EQ(rows, 11 + 16 + 1);

  tav_fmt_act_struc row;
  // A row may have a translator without an identify function. Such a format is found by number
  // here, but the table-try loop has nothing to call for it.
  ASSERT_EQ(inp_get_fmt_act(TAV_FORMAT_PENTAX, &row), 0);
  EXPECT_EQ(row.translate, &tav__igbr_translate);
  EXPECT_EQ(row.identify, nullptr);
  EXPECT_STREQ(row.name, "Pentax");
  // The first row of a format wins: IPC356A comes after IPC356 in table A.
  ASSERT_EQ(inp_get_fmt_act(TAV_FORMAT_IPC356A, &row), 0);
  EXPECT_EQ(row.format, TAV_FORMAT_IPC356A);
  // Format numbers without a row are refused with an error, so a caller has to check the status
  // before using the row.
  for (int absent : {4, 13, 18, 19, 32, 61}) EXPECT_EQ(inp_get_fmt_act(absent, &row), INP_ERR_INTERNAL) << absent;
}

TEST(InpFormats, OnlyExciTakesDirectoriesAndSixRowsTakeBinaries) {
  // Names are collected in sets, so the order of the tables does not matter and rows that share a
  // name count once.
  std::set<std::string> dirs, binaries;
  for (auto *t : tav_inp_fmt_tables)
    for (const tav_fmt_act_struc *r = t; r->format != -1; r++) {
      if (inp_kind_mask_match(1, r->kind_mask)) dirs.insert(r->name);
      if (inp_char_mask_match(OTHER_CHAR, r->char_mask)) binaries.insert(r->name);
    }
  EXPECT_EQ(dirs, (std::set<std::string>{"EXCI"}));
  EXPECT_EQ(binaries, (std::set<std::string>{"EXCI", "Image", "HPGL1", "HPGL2", "PostScript", "Wheel"}));
}

// ---- the table-try loop --------------------------------------------------------

namespace {
// These are globals because the table holds plain function pointers, which cannot carry data of
// their own. They keep their values between tests, so a test sets the claiming row and clears the
// list before reading it.
std::vector<int> g_offered;   // rows whose identify function was called
int g_claim_row = -1;         // row that recognises the entry
int g_claim_format = TAV_FORMAT_GERBER;

// The row number is a template argument, so each table row gets a function of its own that knows
// its place and can report it.
template <int Row>
int recording_identify(int, tav_inp_struc *inp, int, int i) {
  g_offered.push_back(Row);
  if (Row == g_claim_row) {
    inp[i].user.identify = 1;
    inp[i].user.format = g_claim_format;
  }
  return 0;
}

// Rows 0..5: kinds file/dir/all crossed with ascii/binary; row 6 has axy set.
const tav_fmt_act_struc kTestTable[] = {
    {TAV_FORMAT_GERBER, recording_identify<0>, nullptr, 0, 1, 1, 1, 0, 0, 0, "file-ascii"},
    {TAV_FORMAT_GERBER, recording_identify<1>, nullptr, 0, 1, 2, 0, 0, 0, 0, "file-binary"},
    {TAV_FORMAT_GERBER, recording_identify<2>, nullptr, 0, 2, -1, 0, 0, 0, 0, "dir-any"},
    {TAV_FORMAT_GERBER, recording_identify<3>, nullptr, 0, -1, -1, 0, 0, 0, 0, "any-any"},
    {TAV_FORMAT_GERBER, recording_identify<4>, nullptr, 0, -1, 1, 0, 0, 0, 0, "any-ascii"},
    {TAV_FORMAT_GERBER, recording_identify<5>, nullptr, 0, 1, -1, 0, 0, 0, 0, "file-any"},
    {TAV_FORMAT_GERBER, recording_identify<6>, nullptr, 1, 1, 1, 1, 0, 0, 0, "file-ascii-axy"},
    {-1, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr}};
} // namespace

TEST(InpTryTable, EntriesAreOfferedOnlyToRowsTheirMasksAllow) {
  // In the table, kind 1 is a file, 2 a directory, and character mask 1 is ascii, 2 binary; -1
  // accepts any. A row needs both to match: the directory, marked ascii, gets row 2 (dir-any), row
  // 3 (any-any) and row 4 (any-ascii), but not row 5, which wants a file.
  struct { const char *what; int is_dir, char_fmt; std::vector<int> offered; } cases[] = {
      {"directory", 1, ASCII_CHAR, {2, 3, 4}},
      {"ascii file", 0, ASCII_CHAR, {0, 3, 4, 5, 6}},
      {"binary file", 0, OTHER_CHAR, {1, 3, 5}},
      {"ebcdic file without copy", 0, EBCDIC_CHAR, {}},
  };
  quiet q;
  for (auto &c : cases) {
    tav_inp_struc e;
    e.lib.is_dir = c.is_dir;
    e.lib.char_fmt = c.char_fmt;
    g_offered.clear();
    g_claim_row = -1;
    // It starts at 1 so that the 0 expected below must have been stored by the call.
    int identified = 1;
    int bells = gen__err_sound_count();
    ASSERT_EQ(inp_try_format_table(1, &e, 1, 0, kTestTable, 0, 0, &identified), 0) << c.what;
    // Comparing vectors checks the order too: rows are tried from the top of the table down.
    EXPECT_EQ(g_offered, c.offered) << c.what;
    EXPECT_EQ(identified, 0) << c.what;
    // An EBCDIC entry is expected to arrive with a readable copy. Without one not even the any-any
    // row is offered; the call still returns 0 and reports through the error bell, which is why
    // the bell count is compared.
    if (c.char_fmt == EBCDIC_CHAR) {
      EXPECT_GT(gen__err_sound_count(), bells) << "internal (0) line";
    }
  }
}

TEST(InpTryTable, FirstClaimingRowWinsAndSetsSingleLayer) {
  tav_inp_struc e;
  g_offered.clear();
  // A new entry counts as an ascii file, so row 0 is asked and declines, rows 1 and 2 are passed
  // over by their masks, and row 3 claims it. Rows 4 to 6 are then not asked.
  g_claim_row = 3;
  g_claim_format = TAV_FORMAT_GERBER_274X;
  int identified = 0;
  ASSERT_EQ(inp_try_format_table(1, &e, 1, 0, kTestTable, 0, 0, &identified), 0);
  EXPECT_EQ(identified, 1);
  EXPECT_EQ(g_offered, (std::vector<int>{0, 3}));
  EXPECT_EQ(e.single_layer, 0);   // row 3's flag
  // An entry that is already identified wins the first row it is offered to.
  g_offered.clear();
  // The loop looks at the entry's identify flag after the call and not at who set it. Row 0 claims
  // nothing here, yet it wins because the flag is still 1 from the first run, and its single-layer
  // flag of 1 replaces the 0. The flag has to be cleared before an entry is tried afresh.
  ASSERT_EQ(inp_try_format_table(1, &e, 1, 0, kTestTable, 0, 0, &identified), 0);
  EXPECT_EQ(g_offered, (std::vector<int>{0}));
  EXPECT_EQ(e.single_layer, 1);
}

TEST(InpTryTable, WheelEntriesAreMarkedTranslatedAndBadArgumentsRefused) {
  tav_inp_struc e;
  g_claim_row = 0;
  // A wheel is finished once it is recognised: it is marked as translated with status 0, and start
  // and end get the same time.
  g_claim_format = TAV_FORMAT_WHEEL;
  int identified = 0;
  ASSERT_EQ(inp_try_format_table(1, &e, 1, 0, kTestTable, 0, 0, &identified), 0);
  EXPECT_EQ(e.translated, 1);
  EXPECT_EQ(e.status, 0);
  EXPECT_GT(e.start_time, 0);
  EXPECT_EQ(e.start_time, e.end_time);
  quiet q;
  // Index 1 is just past a list of one entry; this and a null list are refused.
  EXPECT_EQ(inp_try_format_table(1, &e, 1, 1, kTestTable, 0, 0, &identified), INP_ERR_INTERNAL);
  EXPECT_EQ(inp_try_format_table(1, nullptr, 1, 0, kTestTable, 0, 0, &identified), INP_ERR_INTERNAL);
}

// ---- entry lists -----------------------------------------------------------------

TEST(InpEntries, CreateListsTheDirectoryFirstAndSortsByPath) {
  temp_dir d("create");
  d.file("b.gbr", "x");
  d.file("a.gbr", "xy");
  d.file("sub/c.drl", "xyz");
  entry_list l;
  ASSERT_EQ(tav__inp_create(d.str().c_str(), 0, &l.inp, &l.num), 0);
  // The five entries are the directory itself, its two files, the subdirectory and the file inside
  // it. The files are created out of order to show the sorting.
  ASSERT_EQ(l.num, 5);
  std::vector<std::string> paths;
  for (int i = 0; i < l.num; i++) paths.push_back(l.inp[i].lib.path);
  EXPECT_EQ(paths, (std::vector<std::string>{d.str(), d.str() + "/a.gbr", d.str() + "/b.gbr", d.str() + "/sub",
                                             d.str() + "/sub/c.drl"}));
  EXPECT_EQ(l.inp[0].lib.is_dir, 1);
  EXPECT_EQ(l.inp[1].lib.file_size, 2);
  // From here on the values are the defaults of a new entry, set before anything has looked into
  // the file.
  EXPECT_EQ(l.inp[1].selected, 1);
  EXPECT_EQ(l.inp[1].layer.target, -1);
  EXPECT_EQ(l.inp[1].lib.axy.sep, '*');
  EXPECT_EQ(l.inp[1].u.nc.slot[3].drill, 1);
  EXPECT_STREQ(l.inp[1].u.wheel.template_, "*");

  // A trailing slash names the same directory.
  entry_list l2;
  // The slash is dropped from the stored path, which matters because the other paths are built on
  // it and moving the list cuts them by its length.
  ASSERT_EQ(tav__inp_create((d.str() + "/").c_str(), 0, &l2.inp, &l2.num), 0);
  EXPECT_EQ(l2.num, 5);
  EXPECT_EQ(std::string(l2.inp[0].lib.path), d.str());
}

TEST(InpEntries, SingleFileEmptyDirectoryAndMissingPath) {
  temp_dir d("single");
  std::string f = d.file("one.gbr", "x");
  entry_list l;
  ASSERT_EQ(tav__inp_create(f.c_str(), 0, &l.inp, &l.num), 0);
  ASSERT_EQ(l.num, 1);
  EXPECT_EQ(std::string(l.inp[0].lib.path), f);
  EXPECT_EQ(l.inp[0].lib.is_dir, 0);

  fs::create_directories(d.path / "empty");
  entry_list e;
  ASSERT_EQ(tav__inp_create((d.path / "empty").c_str(), 0, &e.inp, &e.num), 0);
  // A list made from a directory is therefore never empty: entry 0 is there to serve as the
  // prefix.
  EXPECT_EQ(e.num, 1);   // the directory itself

  quiet q;
  entry_list m;
  // On failure the list stays null with a count of 0, so there is nothing to use or release.
  EXPECT_EQ(tav__inp_create((d.path / "absent").c_str(), 0, &m.inp, &m.num), INP_ERR_NOT_FOUND);
  EXPECT_EQ(m.inp, nullptr);
  EXPECT_EQ(m.num, 0);
}

TEST(InpEntries, TooLongPathsAreSkippedNotCut) {
  temp_dir d("long");
  // The three names with their slashes make 200 + 1 + 200 + 1 + 120 = 522 characters below the
  // temporary folder, while no single name passes the usual limit of 255 for a file name.
  std::string deep = std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(120, 'c');
  d.file(deep + "/x.gbr", "x");
  d.file("short.gbr", "x");
  quiet q;
  entry_list l;
  ASSERT_EQ(tav__inp_create(d.str().c_str(), 0, &l.inp, &l.num), 0);
  // The folder, short.gbr and the folders a..., a.../b... whose paths fit;
  // the c... folder and x.gbr below it are left out.
  std::vector<std::string> paths;
  for (int i = 0; i < l.num; i++) paths.push_back(l.inp[i].lib.path);
  std::string a = d.str() + "/" + std::string(200, 'a');
  std::vector<std::string> expected{d.str(), a, a + "/" + std::string(200, 'b'), d.str() + "/short.gbr"};
  // erase returns the next iterator, so the loop steps forward only when it keeps an entry. A path
  // of exactly TAV_INP_PATH_LEN characters still fits.
  for (auto it = expected.begin(); it != expected.end();)   // a temp folder may leave no room for b...
    it = it->size() > TAV_INP_PATH_LEN ? expected.erase(it) : it + 1;
  EXPECT_EQ(paths, expected);

  tav_inp_struc e[2];
  std::strcpy(e[0].lib.path, "/a");
  std::strcpy(e[1].lib.path, "/a/x.gbr");
  // The new prefix has 511 characters, and with "/x.gbr" the second path would need 517. The
  // lengths have to be checked for the whole list before the first path changes, or a refusal
  // would leave the list half moved.
  std::string far = "/" + std::string(510, 'z');
  EXPECT_EQ(tav__inp_move_path(e, 2, far.c_str()), INP_ERR_INTERNAL);
  EXPECT_STREQ(e[0].lib.path, "/a");   // nothing moved
  EXPECT_STREQ(e[1].lib.path, "/a/x.gbr");
}

TEST(InpEntries, MovePathReplacesTheFirstEntrysPrefix) {
  tav_inp_struc e[3];
  std::strcpy(e[0].lib.path, "/a/in");
  std::strcpy(e[1].lib.path, "/a/in/x.gbr");
  std::strcpy(e[2].lib.path, "/a/in/sub/y.drl");
  // The prefix is the path of entry 0, "/a/in", so its 5 characters are cut from each path and the
  // rest is appended to the new one: "/x.gbr" gives "/b/out/x.gbr". This relies on the directory
  // being the first entry.
  ASSERT_EQ(tav__inp_move_path(e, 3, "/b/out"), 0);
  EXPECT_STREQ(e[0].lib.path, "/b/out");
  EXPECT_STREQ(e[1].lib.path, "/b/out/x.gbr");
  EXPECT_STREQ(e[2].lib.path, "/b/out/sub/y.drl");
  quiet q;
  // "/b" has 2 characters and the prefix "/b/out" has 6, so there is no rest to keep.
  std::strcpy(e[1].lib.path, "/b");
  EXPECT_EQ(tav__inp_move_path(e, 3, "/c"), INP_ERR_INTERNAL);   // shorter than the prefix
}

TEST(InpEntries, VerifyChecksEachFormatsFields) {
  int job = tavtest::make_job("inp_verify_job");
  // A local object closes the job on every way out of the test.
  struct closer {
    int id;
    ~closer() { dml__data_close(id); }
  } close_job{job};
  int step = tavtest::make_step(job, "pcb");
  int lyr = tavtest::make_layer(step, "top");
  // This builds an entry with the path and format filled in and the other fields at their
  // defaults. A case then changes the field it is about, so a refusal can be traced to that field.
  auto entry = [](int format) {
    tav_inp_struc e;
    std::strcpy(e.lib.path, "/in/file");
    e.user.identify = 1;
    e.user.format = format;
    return e;
  };
  struct { const char *what; tav_inp_struc e; int status; } cases[] = {
      {"unidentified", tav_inp_struc{}, INP_ERR_INTERNAL},   // empty path
      {"postscript", entry(TAV_FORMAT_POSTSCRIPT), 0},
      {"dxf multiplier 0", entry(TAV_FORMAT_DXF), INP_ERR_INTERNAL},
      {"gerber whlid of a layer", entry(TAV_FORMAT_GERBER), INP_ERR_INTERNAL},
      {"gerber decimal with nf 0", entry(TAV_FORMAT_GERBER), 0},
      {"gerber nf 11", entry(TAV_FORMAT_GERBER_274X), INP_ERR_INTERNAL},
      {"excellon tool units 2", entry(TAV_FORMAT_EXC1), INP_ERR_INTERNAL},
      {"binary gerber", entry(TAV_FORMAT_GERBER), INP_ERR_INTERNAL},
      {"output-only format", entry(TAV_FORMAT_GENCAD), INP_ERR_INTERNAL},
      {"file size below 0", entry(TAV_FORMAT_IMAGE), INP_ERR_INTERNAL},
  };
  // The changes address the cases by position, so a case inserted above them shifts the indexes
  // that follow.
  cases[2].e.u.dxf.multiplier = 0;
  // A valid id is not enough: whlid has to name a wheel, and this one names a layer.
  cases[3].e.whlid = lyr;
  // With decimal points in the coordinates the digit counts are not needed, so 0 and 0 are
  // accepted.
  cases[4].e.lib.axy.decimal = 1;
  cases[4].e.lib.axy.nf[0] = cases[4].e.lib.axy.nf[1] = 0;
  cases[5].e.lib.axy.nf[1] = 11;
  cases[6].e.u.nc.slot[0].units = 2;
  cases[7].e.lib.char_fmt = OTHER_CHAR;
  cases[9].e.lib.file_size = -1;
  quiet q;
  for (auto &c : cases) EXPECT_EQ(tav__inp_verify(&c.e, 1), c.status) << c.what;
  // A null list is accepted with a count of 0, while a negative count is refused.
  EXPECT_EQ(tav__inp_verify(nullptr, 0), 0);
  EXPECT_EQ(tav__inp_verify(nullptr, -1), INP_ERR_INTERNAL);
}

TEST(InpEntries, FreeReleasesErrorTexts) {
  // The list and the error texts come from the gen allocator because tav__inp_free releases both.
  // The memory starts as zeros, so each entry is reset to its defaults before use.
  auto *inp = static_cast<tav_inp_struc *>(gen__mem_calloc(2, sizeof(tav_inp_struc), 1, __FILE__, __LINE__));
  for (int i = 0; i < 2; i++) {
    ASSERT_EQ(tav__inp_reset(&inp[i], nullptr), 0);
    inp[i].err_text = gen__str_dup_fn("some error", __FILE__, __LINE__);
  }
  EXPECT_EQ(tav__inp_free(inp, 2), 0);   // the leak checker of the sanitizer build sees the rest
  // A null list is accepted even with a count above 0.
  EXPECT_EQ(tav__inp_free(nullptr, 3), 0);
}

// ---- identification ----------------------------------------------------------

TEST(InpIdentify, RecognisesGerberExcellonAndLeavesOthers) {
  temp_dir d("ident");
  d.file("top.gbr", kGerber274x);
  d.file("old.pho", kRs274d);
  d.file("drill.xln", kExcellon);
  d.file("notes.txt", "nothing to see here\n");
  d.file("page.ps", "%!PS-Adobe-3.0\n%%EndComments\n");
  d.file("empty.dat", "");
  // The contents decide the format, not the names: neither the plain text nor the empty file is
  // claimed, and this is no error for the call as a whole.
  entry_list l;
  ASSERT_EQ(tav__inp_create(d.str().c_str(), 0, &l.inp, &l.num), 0);
  ASSERT_EQ(identify(l), 0);
  struct { const char *name; int identify, format, single_layer; } cases[] = {
      {"top.gbr", 1, TAV_FORMAT_GERBER_274X, 1}, {"old.pho", 1, TAV_FORMAT_GERBER, 1},
      {"drill.xln", 1, TAV_FORMAT_EXC1, 1},      {"notes.txt", 0, 0, 0},
      {"page.ps", 1, TAV_FORMAT_POSTSCRIPT, 1},  {"empty.dat", 0, 0, 0},
  };
  for (auto &c : cases) {
    tav_inp_struc *e = l.find(c.name);
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(e->user.identify, c.identify) << c.name;
    if (c.identify) {
      EXPECT_EQ(e->user.format, c.format) << c.name;
      EXPECT_EQ(e->user.visible, 1) << c.name;
      EXPECT_EQ(e->single_layer, c.single_layer) << c.name;
    }
  }
  EXPECT_EQ(l.inp[0].user.identify, 0);   // the directory: no image set
  // Unidentified entries pass the check too, as long as they have a path, so the list can go on as
  // it is.
  EXPECT_EQ(tav__inp_verify(l.inp, l.num), 0);
}

TEST(InpIdentify, UnitsPresetReanalysesOnlyRowsThatAskForIt) {
  temp_dir d("preset");
  d.file("old.pho", kRs274d);
  d.file("top.gbr", kGerber274x);
  // Units 0 are inches and 1 millimetres. Preset 1 names what the analysis finds anyway; preset 2
  // changes the digits along with the units, from 2.4 to 3.3, so the file is analysed again and
  // not just relabelled.
  struct { int preset; int units, nf0, nf1; } cases[] = {{0, 0, 2, 4}, {1, 0, 2, 4}, {2, 1, 3, 3}};
  for (auto &c : cases) {
    // Results stay in the entries, so each preset starts from a new list.
    entry_list l;
    ASSERT_EQ(tav__inp_create(d.str().c_str(), 0, &l.inp, &l.num), 0);
    ASSERT_EQ(identify(l, c.preset, 0), 0);
    tav_inp_struc *g = l.find("old.pho");
    EXPECT_EQ(g->lib.axy.units, c.units) << c.preset;
    EXPECT_EQ(g->lib.axy.nf[0], c.nf0) << c.preset;
    EXPECT_EQ(g->lib.axy.nf[1], c.nf1) << c.preset;
    // Gerber 274X (row axy 0) keeps what its statements say.
    EXPECT_EQ(l.find("top.gbr")->lib.axy.units, 0) << c.preset;
  }
  // The NC preset reaches NC rows only.
  d.file("drill.xln", kExcellon);
  entry_list l;
  ASSERT_EQ(tav__inp_create(d.str().c_str(), 0, &l.inp, &l.num), 0);
  ASSERT_EQ(identify(l, 0, 2), 0);
  // The preset wins over the INCH in the drill file's header, whereas the Gerber file in the same
  // call stays in inches.
  EXPECT_EQ(l.find("drill.xln")->lib.axy.units, 1);
  EXPECT_EQ(l.find("old.pho")->lib.axy.units, 0);
}

TEST(InpIdentify, EbcdicFileIsReadThroughACopyThatIsRemoved) {
  temp_dir d("ebcdic");
  temp_dir tmp("ebcdic_tmp");
  // A directory used by this test alone lets the emptiness check below prove that the copy is
  // gone.
  gen__cfg_set("tmp_dir", tmp.str().c_str());
  std::string path = d.file("top.ebc", to_ebcdic(kGerber274x));
  entry_list l;
  ASSERT_EQ(tav__inp_create(path.c_str(), 0, &l.inp, &l.num), 0);
  ASSERT_EQ(identify(l), 0);
  gen__cfg_set("tmp_dir", nullptr);
  EXPECT_EQ(l.inp[0].user.identify, 1);
  EXPECT_EQ(l.inp[0].user.format, TAV_FORMAT_GERBER_274X);
  // The entry points at the copy while it is identified, so the path has to be put back. The
  // character format stays EBCDIC, in both places, because the file on disk still is.
  EXPECT_EQ(std::string(l.inp[0].lib.path), path);
  EXPECT_EQ(l.inp[0].lib.char_fmt, EBCDIC_CHAR);
  EXPECT_EQ(l.inp[0].lib.axy.char_fmt, EBCDIC_CHAR);
  EXPECT_TRUE(fs::is_empty(tmp.path)) << "temporary copy left behind";
  EXPECT_EQ(tav__inp_verify(l.inp, l.num), 0);
}

TEST(InpIdentify, ExcludedEntriesStayExcluded) {
  temp_dir d("exclude");
  d.file("top.gbr", kGerber274x);
  d.file("bot.gbr", kGerber274x);
  entry_list l;
  ASSERT_EQ(tav__inp_create(d.str().c_str(), 0, &l.inp, &l.num), 0);
  ASSERT_EQ(identify(l, 0, 0, {"*/top.*"}), 0);
  EXPECT_EQ(l.find("top.gbr")->excluded, 1);
  EXPECT_EQ(l.find("top.gbr")->user.identify, 0);
  EXPECT_EQ(l.find("bot.gbr")->user.identify, 1);
  // The new pattern matches neither file. The entry is now identified, but its excluded mark from
  // the first call stays: a call sets the mark and does not clear it.
  ASSERT_EQ(identify(l, 0, 0, {"*/other"}), 0);
  EXPECT_EQ(l.find("top.gbr")->excluded, 1);
  EXPECT_EQ(l.find("top.gbr")->user.identify, 1);
}

TEST(InpIdentify, StopEndsWithSuccessAndTheBreakFlag) {
  temp_dir d("stop");
  temp_dir tmp("stop_tmp");
  gen__cfg_set("tmp_dir", tmp.str().c_str());
  d.file("a.ebc", to_ebcdic(kGerber274x));
  d.file("b.gbr", kGerber274x);
  d.file("c.gbr", kGerber274x);
  // Steps open per entry: the directory, a.ebc, b.gbr, c.gbr.
  struct { int stop_at; int identified; } cases[] = {{1, 0}, {3, 1}, {4, 2}, {5, 3}, {0, 3}};
  for (auto &c : cases) {
    entry_list l;
    ASSERT_EQ(tav__inp_create(d.str().c_str(), 0, &l.inp, &l.num), 0);
    gen__com_progress_stop_at(c.stop_at);
    int brk = 0;
    EXPECT_EQ(identify(l, 0, 0, {}, &brk), 0) << c.stop_at;
    // The stop is a global setting and is switched off at once, so that it cannot reach other
    // progress steps.
    gen__com_progress_stop_at(0);
    EXPECT_EQ(brk, c.stop_at ? 1 : 0) << c.stop_at;
    int n = 0;
    for (int i = 0; i < l.num; i++) n += l.inp[i].user.identify;
    EXPECT_EQ(n, c.identified) << c.stop_at;
    EXPECT_EQ(std::string(l.find("a.ebc")->lib.path), d.str() + "/a.ebc");
    // A stop at the first step comes before a.ebc is looked at, so it still has the default
    // character format. In the other cases its format is known, and its path is back on the
    // original file.
    EXPECT_EQ(l.find("a.ebc")->lib.char_fmt, c.stop_at == 1 ? ASCII_CHAR : EBCDIC_CHAR);
    EXPECT_TRUE(fs::is_empty(tmp.path)) << c.stop_at;
  }
  gen__cfg_set("tmp_dir", nullptr);
}

TEST(InpEntries, DiagnosticListingNamesEachEntrysFacts) {
  tav_inp_struc e[2];
  std::strcpy(e[0].lib.path, "/in");
  e[0].lib.is_dir = 1;
  std::strcpy(e[1].lib.path, "/in/top.gbr");
  e[1].user.identify = 1;
  e[1].user.format = TAV_FORMAT_GERBER_274X;
  e[1].user.visible = 0;
  e[1].lib.axy.zeroes = 1;
  e[1].lib.axy.units = 1;
  // Just the digits before the point are set; the 4 in the expected 3.4 and the separator * are
  // the defaults of a new entry.
  e[1].lib.axy.nf[0] = 3;
  temp_dir d("listing");
  std::string log = (d.path / "log.txt").string();
  gen__log_set_file(log.c_str());
  {
    // Quiet does not keep the lines out of the log file, so the listing can still be read from
    // there.
    quiet q;
    ASSERT_EQ(inp_log_entries(e, 2), 0);
  }
  // The log file is detached before it is read, so that the listing is completely written out.
  gen__log_set_file(nullptr);
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char *want : {"Path = /in, (dir,)", "Path = /in/top.gbr, (file,ascii)", "    Format = Gerber274x, invisible",
                           "    axy parameters : leading, mm, absolute, 3.4, *, non-decimal"})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
}
