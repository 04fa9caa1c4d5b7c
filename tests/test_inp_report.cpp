// The input report (blocks by format, D-codes, tool histograms, grand total,
// failures that delete the file) and the identify and translate summaries
// (variables, quoting read back by a real tcsh, names that would run
// commands), also through "tav input --report/--*-summary".
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "builder.h"
#include "builder_feat.h"
#include "data.h"
#include "input_files.h"
#include "tool.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "input/tav_inp_int.h"
#include "tav_inp_api.h"

namespace fs = std::filesystem;
using tavtest::temp_dir;
using tavtest::test_job;

namespace {

// Silences the log for a test that provokes errors and turns it back on in the destructor, so an
// ASSERT that leaves early cannot keep later tests quiet. It sets the log to 0 and not to its
// former state, so an inner object would end the silence of an outer one.
struct quiet {
  quiet() { gen__log_set_quiet(1); }
  ~quiet() { gen__log_set_quiet(0); }
};

// A list of entries made by hand, freed at the end.
struct entries {
  std::vector<tav_inp_struc> v;
  entries() { v.reserve(6000); }   // the references add() hands out stay valid
  ~entries() {
    // The list owns the error texts: a test assigns a string from gen__str_dup_fn and must not
    // free it itself.
    for (auto &e : v) gen__mem_free(e.err_text, 1, __FILE__, __LINE__);
  }
  // Appends an entry in the state tav__inp_reset leaves it in, then fills in what was asked for. A
  // format of -1 leaves it unidentified; 0 or more also sets the identify flag. So
  // add("/in/a.txt") is an unidentified file of 10 bytes, and add("/in", -1, true) a folder, whose
  // size is 0 whatever was passed. A path longer than the field is cut by snprintf.
  tav_inp_struc &add(const std::string &path, int format = -1, bool dir = false, int64_t size = 10) {
    v.emplace_back();
    tav_inp_struc &e = v.back();
    tav__inp_reset(&e, nullptr);
    std::snprintf(e.lib.path, sizeof e.lib.path, "%s", path.c_str());
    e.lib.is_dir = dir;
    e.lib.file_size = dir ? 0 : size;
    if (format >= 0) {
      e.user.identify = 1;
      e.user.format = format;
      tav_fmt_act_struc row{};
      if (inp_get_fmt_act(format, &row) == 0) e.single_layer = row.single_layer;
    }
    return e;
  }
  // A successful translation into lyr.
  static void translated(tav_inp_struc &e, int lyr, const char *name) {
    e.translated = 1;
    e.status = 0;
    // Fixed times three seconds apart, which the translate summary test reads back as a TTIME of
    // 3. Failed entries go through this function too, and the test overwrites their status
    // afterwards.
    e.start_time = 1700000000;
    e.end_time = 1700000003;
    e.layer.target = e.layer.result = lyr;
    std::snprintf(e.layer.name, sizeof e.layer.name, "%s", name);
  }
  tav_inp_struc *data() { return v.data(); }
  int num() const { return static_cast<int>(v.size()); }
};

// Writes the report to a temporary file and returns its text. Without status the call has to
// succeed; with it the return value is handed to the caller, for a test that expects a failure.
// The file is removed first so that an old report cannot pass for the new one.
std::string report_of(entries &l, bool grand_total = false, int *status = nullptr) {
  std::string path = tavtest::temp_path("report.txt");
  fs::remove(path);
  int s = tav__inp_report(path.c_str(), grand_total ? 1 : 0, l.data(), l.num());
  if (status) *status = s;
  else EXPECT_EQ(s, 0);
  return tavtest::read_file(path);
}

size_t count_of(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
  return n;
}

// The parentheses matter: with braces the string would be two characters, the one with code 70 and
// a dash, instead of 70 dashes.
const std::string kRule(70, '-');

// ---- reading summaries back with tcsh --------------------------------------

bool have_tcsh() { return std::system("command -v tcsh >/dev/null 2>&1") == 0; }
// A macro and not a function, because GTEST_SKIP returns from the function it stands in. Where a
// test has checks that need no tcsh, they come before it and still run on a machine without tcsh.
#define NEED_TCSH() \
  do { if (!have_tcsh()) GTEST_SKIP() << "tcsh not found (Debian package tcsh, see scripts/setup.sh)"; } while (0)

// The values of each variable after tcsh sources the files, run in dir (so
// that a command a value ran would leave its files there). A variable the
// files do not set is absent from the answer.
std::map<std::string, std::vector<std::string>> csh_values(const std::vector<std::string> &files,
                                                           const std::vector<std::string> &vars,
                                                           const std::string &dir) {
  std::string script;
  for (const auto &f : files) script += "source " + tavtest::shell_quote(f) + "\n";
  for (const auto &v : vars) {
    // For each variable the script prints the name, \001, every value followed by \0, and then
    // \002. A TLAYER of ("" "top") gives TLAYER \001 \0 top \0 \002, so an empty value still
    // counts as one, and blanks or line ends inside a value do not split it. The :q keeps a value
    // a single word and stops tcsh from expanding it.
    script += "if ($?gi" + v + ") then\n  printf '%s\\001' " + v + "\n  set n = 1\n";
    script += "  while ($n <= $#gi" + v + ")\n    printf '%s\\0' $gi" + v + "[$n]:q\n    @ n++\n  end\n";
    script += "  printf '\\002'\nendif\n";
  }
  std::string sp = dir + "/read.csh", out = dir + "/read.out";
  tavtest::write_file(sp, script);
  // -f keeps the user's startup files out. Error text goes into the same file as the values, so a
  // complaint from tcsh shows up in the failure message.
  std::string cmd = "cd " + tavtest::shell_quote(dir) + " && tcsh -f " + tavtest::shell_quote(sp) + " > " +
                    tavtest::shell_quote(out) + " 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << tavtest::read_file(out);
  std::string text = tavtest::read_file(out);
  // Only the script and its output are cleared away. Anything a value created in dir stays there
  // for the caller to find.
  fs::remove(sp);
  fs::remove(out);
  std::map<std::string, std::vector<std::string>> m;
  size_t p = 0;
  while (p < text.size()) {
    size_t a = text.find('\001', p), b = text.find('\002', a);
    // Without both markers the rest is not an answer but, as a rule, an error message. The loop
    // has to stop here: with b at npos, b + 1 would wrap to 0 and the parsing would start over.
    if (a == std::string::npos || b == std::string::npos) {
      ADD_FAILURE() << "tcsh said: " << text.substr(p);
      break;
    }
    // Indexing creates the map entry at once, so a variable set to () is present with no values.
    auto &vals = m[text.substr(p, a - p)];
    for (size_t q = a + 1; q < b;) {
      size_t z = text.find('\0', q);
      vals.push_back(text.substr(q, z - q));
      q = z + 1;
    }
    p = b + 1;
  }
  return m;
}

std::string slurp_summary(const std::function<int(const char *)> &write, int *status = nullptr) {
  std::string path = tavtest::temp_path("summary.csh");
  fs::remove(path);
  int s = write(path.c_str());
  if (status) *status = s;
  else EXPECT_EQ(s, 0);
  return tavtest::read_file(path);
}

// The line "set giNAME ... = (...)" of a summary (without the line end).
std::string var_line(const std::string &text, const std::string &name) {
  // The blank after the name keeps WHEEL from finding the line of WHEELTMP.
  size_t p = text.find("set gi" + name + " ");
  if (p == std::string::npos) return "";
  return text.substr(p, text.find(")\n", p) + 1 - p);
}

} // namespace

// ---- the report ---------------------------------------------------------------

TEST(InpReport, OneUnidentifiedFileGivesHeaderBlockAndTrailer) {
  temp_dir d("rep1");
  std::string f = d.file("notes.txt", "just words\n");
  tavtest::entry_list l;
  ASSERT_EQ(tav__inp_create(f.c_str(), 0, &l.inp, &l.num), 0);
  ASSERT_EQ(l.num, 1);
  std::string path = d / "r.txt";
  ASSERT_EQ(tav__inp_report(path.c_str(), 1, l.inp, l.num), 0);
  std::string r = tavtest::read_file(path);
  EXPECT_EQ(r.rfind("Date : ", 0), 0u) << r;
  EXPECT_NE(r.find("\nTime : "), std::string::npos);
  std::string block = "\n" + kRule + "\n     1. Path : (File) " + f + "\n" + kRule + "\n" +
                      "        File size         : 11 Bytes\n" + "        *** File was not identified ***\n" + kRule +
                      "\n\n";
  EXPECT_NE(r.find(block), std::string::npos) << r;
  EXPECT_EQ(r.substr(r.size() - block.size()), block);   // no grand total without Gerber layers
  EXPECT_EQ(r.find("Grand Total"), std::string::npos);
}

TEST(InpReport, BlocksByOutcome) {
  test_job job("rep_blocks");
  int step = tavtest::make_step(job, "pcb");
  int lyr = tavtest::make_layer(step, "top");
  // The last argument is the D-code, and the size of 10 mil becomes the symbol r10. Two such pads
  // under D10 give a count of 2, while the pad of size 0 puts D11 in the un-assigned list.
  tavtest::add_pad(lyr, 0, 0, 10 * tavtest::MIL, 0, 0, 0, 0, 10);
  tavtest::add_pad(lyr, 100, 0, 10 * tavtest::MIL, 0, 0, 0, 0, 10);
  tavtest::add_pad(lyr, 200, 0, 0, 0, 0, 0, 0, 11);   // no symbol: an undefined D-code
  int tools = tavtest::make_wheel(job, "tw", 1);
  entries l;
  tav_inp_struc &ok = l.add("/in/top.gbr", TAV_FORMAT_GERBER_274X);
  entries::translated(ok, lyr, "top");
  tav_inp_struc &bad = l.add("/in/bad.gbr", TAV_FORMAT_GERBER_274X);
  // Layer -1 and then a status other than 0 make this a failed translation. Its error text of
  // 10000 characters has to appear in full, so the report may not pass it through a shorter
  // buffer.
  entries::translated(bad, -1, "bad");
  bad.status = 72003;
  bad.err_text = gen__str_dup_fn(std::string(10000, 'e').c_str(), __FILE__, __LINE__);
  tav_inp_struc &whl = l.add("/in/tools.whl", TAV_FORMAT_WHEEL);
  whl.u.wheel.whlid = tools;
  std::snprintf(whl.u.wheel.name, sizeof whl.u.wheel.name, "tw");
  tav_inp_struc &hidden = l.add("/in/part2.gbr", TAV_FORMAT_GERBER_274X);
  hidden.user.visible = 0;
  l.add("/in/dir", -1, true);
  std::string r = report_of(l);
  // (*) stands before an entry that was translated without error. The numbers follow the list and
  // count the hidden entry too, which makes the folder number 5.
  struct { std::string what; bool present; } cases[] = {
      {"(*)  1. Path : (File) /in/top.gbr\n", true},
      {"     2. Path : (File) /in/bad.gbr\n", true},
      {"        Step  name        : pcb\n        Layer name        : top\n\n", true},
      {"        Start translation : ", true},
      {"        *** Error during translation ***\n        Error message     : ", true},
      {"                  : " + std::string(10000, 'e') + "\n", true},
      {"        Format            : Tools Wheel\n", true},
      {"        Wheel name        : tw\n        Wheel template    : *\n", true},
      {"        Format            : Gerber274x (inactive)\n        *** File was not translated ***\n", true},
      {"     5. Path : (Dir ) /in/dir\n", true},
      {"        Assigned Dcodes\n        ===============\n         1.D010, Symbol = r10, Count = 2\n\n", true},
      {"        Un-assigned Dcodes\n        ==================\n         1.D011, Count = 1\n", true},
      {"Grand Total", false},
  };
  for (const auto &c : cases) EXPECT_EQ(r.find(c.what) != std::string::npos, c.present) << c.what << "\n" << r;
  // The hidden entry's format part is left out: one set of number-format lines per visible Gerber entry.
  EXPECT_EQ(count_of(r, "Separator char    : *"), 2u) << r;
  // With a single good Gerber layer the grand total equals that layer's own block, so the line for
  // D10 is expected twice.
  std::string g = report_of(l, true);
  EXPECT_NE(g.find("****************************\n*Grand Total Dcodes Summary*\n****************************\n"),
            std::string::npos);
  EXPECT_EQ(count_of(g, " 1.D010, Symbol = r10, Count = 2\n"), 2u);   // layer block and grand total
}

TEST(InpReport, NcEntriesShowReaderPartAndToolHistogram) {
  test_job job("rep_nc");
  int step = tavtest::make_step(job, "pcb");
  int lyr = tavtest::make_layer(step, "drill");
  tavtest::add_pad(lyr, 0, 0, 35 * tavtest::MIL, 0, 0, 0, 0, 1);
  tavtest::add_pad(lyr, 5, 0, 35 * tavtest::MIL, 0, 0, 0, 0, 1);
  tavtest::add_pad(lyr, 9, 0, 20 * tavtest::MIL, 0, 0, 0, 0, 2);
  // The first two formats have the part that starts with "Drill program", the other two do not.
  // All four show the same histogram, with sizes in mil even where the units are mm.
  struct { int format; bool reader_part; const char *units; } cases[] = {
      {TAV_FORMAT_POSALUX, true, "mm"}, {TAV_FORMAT_EXC1, true, "inch"}, {TAV_FORMAT_PDA, false, "mm"},
      {TAV_FORMAT_WESSEL, false, "inch"}};
  for (const auto &c : cases) {
    entries l;
    tav_inp_struc &e = l.add("/in/prog.drl", c.format);
    // Units 1 is written as mm and 0 as inch. Slots 0 and 3 get the same value, since the test
    // expects the same word in the lines "Tool units" and "Tool size units".
    e.u.nc.slot[0].units = e.u.nc.slot[3].units = std::string(c.units) == "mm";
    entries::translated(e, lyr, "drill");
    std::string r = report_of(l);
    std::string hist = "             Tools  Histogram    \n        =========================\n"
                       "         1.T01, Count = 2, Size = 35\n         2.T02, Count = 1, Size = 20\n";
    size_t h = r.find(hist), reader = r.find("        Drill program     : ");
    ASSERT_NE(h, std::string::npos) << tav_format_names[c.format] << "\n" << r;
    EXPECT_NE(r.find(std::string("        Tool units        : ") + c.units + "\n"), std::string::npos) << r;
    EXPECT_EQ(reader != std::string::npos, c.reader_part) << r;
    if (c.reader_part) {
      EXPECT_LT(reader, h);
      EXPECT_NE(r.find(std::string("        Tool size units   : ") + c.units + "\n"), std::string::npos) << r;
      EXPECT_NE(r.find("        Holes             : 3\n"), std::string::npos) << r;
    }
  }
}

TEST(InpReport, FailuresLeaveNoFile) {
  quiet q;
  entries l;
  l.add("/in/a.drl", TAV_FORMAT_PDA).lib.axy.char_fmt = 7;   // passes the entry check, not the report
  int s = 0;
  // The same name as in report_of, so the exists check below is about the report of that call,
  // which must be gone once an entry has failed.
  std::string path = tavtest::temp_path("report.txt");
  report_of(l, false, &s);
  EXPECT_EQ(s, INP_ERR_INTERNAL);
  EXPECT_FALSE(fs::exists(path));
  entries ok;
  ok.add("/in/a.txt");
  temp_dir d("rep_fail");
  // The folder does not exist, so all three writers fail at opening. The extended error text has
  // to name the path.
  std::string missing = d / "no/such/dir/r.txt";
  EXPECT_EQ(tav__inp_report(missing.c_str(), 0, ok.data(), ok.num()), INP_ERR_OPEN_WRITE);
  EXPECT_EQ(tav__inp_identify_summary(missing.c_str(), ok.data(), ok.num()), INP_ERR_OPEN_WRITE);
  EXPECT_NE(std::string(gen__err_ext_get(INP_ERR_OPEN_WRITE)).find(missing), std::string::npos);
  EXPECT_EQ(tav__inp_translate_summary(missing.c_str(), ok.data(), ok.num()), INP_ERR_OPEN_WRITE);
  EXPECT_EQ(tav__inp_report(nullptr, 0, ok.data(), ok.num()), INP_ERR_INTERNAL);
  EXPECT_EQ(tav__inp_identify_summary(path.c_str(), nullptr, 2), INP_ERR_INTERNAL);
  // The first fault is taken back, so the empty path is the one thing wrong with the list when it
  // is checked again.
  l.v[0].lib.axy.char_fmt = 0;
  l.v[0].lib.path[0] = 0;   // the list check runs before the file is opened
  EXPECT_EQ(tav__inp_report(path.c_str(), 0, l.data(), l.num()), INP_ERR_INTERNAL);
  EXPECT_FALSE(fs::exists(path));
}

// ---- the summaries ------------------------------------------------------------

TEST(InpSummary, QuotingOfValues) {
  // Values of plain characters are written as they are, others in single quotes, where a quote, an
  // exclamation mark and a line end each need an escape. A value is cut at 999 bytes, counted
  // before quoting. 998 letters and a two-byte character would make 1000, so that character is
  // dropped whole; after 997 letters it just fits. Of a thousand quotes 999 are kept, each written
  // as four characters.
  struct { std::string value, written; } cases[] = {
      {"", "\"\""},
      {"plain/path_1.gbr", "plain/path_1.gbr"},
      {"a-b+c=d@e%f:g,h", "a-b+c=d@e%f:g,h"},
      {"*", "'*'"},
      {"a b", "'a b'"},
      {"it's", "'it'\\''s'"},
      {"!1", "'\\!1'"},
      {"l1\nl2", "'l1\\\nl2'"},
      {"$(x) `y` ;&|", "'$(x) `y` ;&|'"},
      {std::string(1200, 'a'), std::string(999, 'a')},
      {std::string(998, 'a') + "\xc3\xa9", std::string(998, 'a')},   // no cut inside a character
      {std::string(997, 'a') + "\xc3\xa9", "'" + std::string(997, 'a') + "\xc3\xa9'"},
      {std::string(1000, '\''), "'" + [] { std::string s; for (int i = 0; i < 999; i++) s += "'\\''"; return s; }() + "'"},
  };
  for (const auto &c : cases) EXPECT_EQ(inp_summary_quote(c.value), c.written) << c.value;
}

TEST(InpSummary, IdentifySummaryVariables) {
  test_job job("sum_ident");
  int whl = tavtest::make_wheel(job, "apert", 0);
  entries l;
  l.add("/in", -1, true);
  // The backslashes become / in giPATH, as the cases below expect; giTPATH of the translate
  // summary keeps them.
  l.add("C:\\in\\notes.txt", -1, false, 77);
  tav_inp_struc &dxf1 = l.add("/in/a.dxf", TAV_FORMAT_DXF);
  // giMULTIPLIER has values for the DXF entries alone, so it is shorter than the other lists and
  // does not share their index: 2.5 comes from here and 1 from f.dxf, which sets no multiplier.
  dxf1.u.dxf.multiplier = 2.5;
  tav_inp_struc &pda = l.add("/in/b.pda", TAV_FORMAT_PDA);
  pda.u.nc.slot[0].units = 1;
  tav_inp_struc &gbr = l.add("/in/c.gbr", TAV_FORMAT_GERBER);
  gbr.whlid = whl;
  std::snprintf(gbr.layer.name, sizeof gbr.layer.name, "c_layer");
  l.add("/in/d.gbr", TAV_FORMAT_GERBER);   // no wheel: WHEEL ""
  l.add("/in/e.whl", TAV_FORMAT_WHEEL);    // template "*", no wheel loaded
  l.add("/in/f.dxf", TAV_FORMAT_DXF);
  std::string s = slurp_summary([&](const char *p) { return tav__inp_identify_summary(p, l.data(), l.num()); });
  struct { const char *var; std::vector<std::string> values; } cases[] = {
      {"PATH", {"/in", "C:/in/notes.txt", "/in/a.dxf", "/in/b.pda", "/in/c.gbr", "/in/d.gbr", "/in/e.whl", "/in/f.dxf"}},
      {"TYPE", {"dir", "file", "file", "file", "file", "file", "file", "file"}},
      {"SIZE", {"0", "77", "10", "10", "10", "10", "10", "10"}},
      {"IDENTIFY", {"no", "no", "yes", "yes", "yes", "yes", "yes", "yes"}},
      {"FORMAT", {"", "", "DXF", "PDA", "Gerber", "Gerber", "Wheel", "DXF"}},
      {"DATA_TYPE", {"", "Ascii", "Ascii", "Ascii", "Ascii", "Ascii", "Ascii", "Ascii"}},
      {"SEP", {"", "*", "*", "*", "*", "*", "*", "*"}},
      {"LAYER", {"", "", "", "", "c_layer", "", "", ""}},
      {"WHEEL", {"", "", "", "", "apert", "", "", ""}},
      {"TOOL_UNITS", {"", "", "", "mm", "", "", "", ""}},
      {"WHEELTMP", {"", "", "", "", "", "", "*", ""}},
      {"MULTIPLIER", {"2.5", "1"}},
  };
  // The file as written: padded columns, "" and '*'.
  EXPECT_EQ(var_line(s, "FORMAT").find("set giFORMAT     = (\"\""), 0u) << s;
  EXPECT_NE(var_line(s, "WHEELTMP").find("'*'"), std::string::npos);
  EXPECT_EQ(var_line(s, "MULTIPLIER").find("set giMULTIPLIER = (2.5 "), 0u) << s;
  NEED_TCSH();
  temp_dir d("sum_read");
  std::string f = d.file("id.csh", s);
  std::vector<std::string> vars;
  for (const auto &c : cases) vars.push_back(c.var);
  auto got = csh_values({f}, vars, d.str());
  for (const auto &c : cases) EXPECT_EQ(got[c.var], c.values) << c.var;
}

TEST(InpSummary, TranslateSummaryAndUdcodes) {
  test_job job("sum_trans");
  int step = tavtest::make_step(job, "pcb");
  int lyr = tavtest::make_layer(step, "top");
  // Size 0 leaves a D-code without a symbol, and such codes are what giUDCODES lists. D10 has a
  // size of 5 mil and stays out.
  tavtest::add_pad(lyr, 0, 0, 0, 0, 0, 0, 0, 12);
  tavtest::add_pad(lyr, 0, 0, 0, 0, 0, 0, 0, 15);
  tavtest::add_pad(lyr, 0, 0, 5 * tavtest::MIL, 0, 0, 0, 0, 10);
  entries l;
  l.add("C:\\in\\x.txt");
  tav_inp_struc &ok = l.add("/in/top.gbr", TAV_FORMAT_GERBER_274X);
  entries::translated(ok, lyr, "top");
  tav_inp_struc &bad = l.add("/in/bad.gbr", TAV_FORMAT_GERBER_274X);
  entries::translated(bad, -1, "bad");
  // The status set here outweighs the name and times that translated() filled in: a failed entry
  // has an empty TLAYER and TTIME. A file that was not translated at all gets no_trans.
  bad.status = 72003;
  l.add("/in/later.gbr", TAV_FORMAT_GERBER_274X);
  std::string s = slurp_summary([&](const char *p) { return tav__inp_translate_summary(p, l.data(), l.num()); });
  EXPECT_NE(s.find("set giTPATH   = ('C:\\in\\x.txt' "), std::string::npos) << s;   // '\' kept in TPATH
  // substr without a length runs to the end of the text, so this also checks that nothing follows
  // giUDCODES.
  EXPECT_EQ(s.substr(s.find("set giUDCODES")), "set giUDCODES = (12 15 )\n");
  entries none;
  none.add("/in/x.txt");
  std::string n = slurp_summary([&](const char *p) { return tav__inp_translate_summary(p, none.data(), none.num()); });
  EXPECT_EQ(n.substr(n.find("set giUDCODES")), "set giUDCODES = ()\n");
  NEED_TCSH();
  temp_dir d("sum_trans_read");
  auto got = csh_values({d.file("tr.csh", s)}, {"TPATH", "TSTATUS", "TLAYER", "TTIME", "UDCODES"}, d.str());
  EXPECT_EQ(got["TPATH"], (std::vector<std::string>{"C:\\in\\x.txt", "/in/top.gbr", "/in/bad.gbr", "/in/later.gbr"}));
  EXPECT_EQ(got["TSTATUS"], (std::vector<std::string>{"no_trans", "ok", "fail", "no_trans"}));
  EXPECT_EQ(got["TLAYER"], (std::vector<std::string>{"", "top", "", ""}));
  EXPECT_EQ(got["TTIME"], (std::vector<std::string>{"", "3", "", ""}));
  EXPECT_EQ(got["UDCODES"], (std::vector<std::string>{"12", "15"}));
}

// Names that run commands or split words in a careless script come back
// whole, and sourcing runs nothing; 5,000 entries and long paths are no
// trouble either.
TEST(InpSummary, HostileNamesAndLargeListsReadBackWhole) {
  NEED_TCSH();
  temp_dir d("sum_hostile");
  // If tcsh ran a value, touch would leave x or y in the test folder, because csh_values works
  // there. The other names hold what a shell splits, expands or replaces: blanks, quotes, !,
  // wildcards, ~ and line ends, besides bytes that are not valid UTF-8.
  const std::vector<std::string> names = {
      "it's `touch x` $(touch y) & !1.gbr", "a\"b\"c", "semi;colon", "two  blanks ", "caf\xc3\xa9 \xff\xfe.txt",
      "new\nline", "!!", "tab\there", "back\\slash", "~home{a,b}[c]?*", std::string(200, 'L') + " " + std::string(200, 'M')};
  entries l;
  for (const auto &n : names) l.add(d.str() + "/" + n);
  std::string id = d / "id.csh", tr = d / "tr.csh";
  ASSERT_EQ(tav__inp_identify_summary(id.c_str(), l.data(), l.num()), 0);
  ASSERT_EQ(tav__inp_translate_summary(tr.c_str(), l.data(), l.num()), 0);
  auto got = csh_values({id, tr}, {"PATH", "TPATH", "UDCODES"}, d.str());
  ASSERT_EQ(got["PATH"].size(), l.v.size());
  ASSERT_EQ(got["TPATH"].size(), l.v.size());
  for (size_t i = 0; i < l.v.size(); i++) {
    std::string want = l.v[i].lib.path;
    EXPECT_EQ(got["TPATH"][i], want);
    for (char &c : want)
      if (c == '\\') c = '/';
    EXPECT_EQ(got["PATH"][i], want);
  }
  EXPECT_TRUE(got["UDCODES"].empty());
  // A large list: the count and the last value (a path of 512 characters).
  entries big;
  for (int i = 0; i < 5000; i++) big.add(d.str() + "/many/f" + std::to_string(i) + ".gbr", TAV_FORMAT_GERBER_274X);
  // The slash is 1 character, the letters TAV_INP_PATH_LEN - 9 and the tail 8, together exactly
  // TAV_INP_PATH_LEN. With the blank, $ and ! at the very end, a cut or a missing quote would
  // show.
  std::string longest = "/" + std::string(TAV_INP_PATH_LEN - 9, 'p') + " $x!.gbr";
  big.add(longest, TAV_FORMAT_GERBER_274X);
  ASSERT_EQ(tav__inp_identify_summary(id.c_str(), big.data(), big.num()), 0);
  tavtest::write_file(d / "last.csh", "source " + tavtest::shell_quote(id) +
                                          "\nprintf '%s\\0' $#giPATH\nprintf '%s\\0' $giPATH[$#giPATH]:q\n");
  std::string out = d / "last.out";
  std::string cmd = "cd " + tavtest::shell_quote(d.str()) + " && tcsh -f last.csh > " + tavtest::shell_quote(out);
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(tavtest::read_file(out), std::string("5001") + '\0' + longest + '\0');
  EXPECT_FALSE(fs::exists(d / "x"));
  EXPECT_FALSE(fs::exists(d / "y"));
}

// ---- the host program -----------------------------------------------------------

TEST(InpReportTool, FolderOfMixedFiles) {
  temp_dir d("rep_tool");
  std::string in = (d.path / "in").string();
  const std::string hostile = "it's `touch x` $(touch y) & !1.gbr";
  // One flash and one line with D10 give its count of 2 in the grand total. The second file adds
  // D11, a rectangle of 20 by 10 mil, once.
  d.file("in/top.gbr", "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\nX10000Y10000D03*\nX20000Y10000D01*\nM02*\n");
  d.file("in/" + hostile, "%FSLAX24Y24*%\n%MOIN*%\n%ADD11R,0.020X0.010*%\nD11*\nX10000Y10000D03*\nM02*\n");
  d.file("in/plain.gbr", "G54D10*\nX1000Y25400D02*\nX12345Y2540D01*\nM02*\n");   // RS-274D: no wheel
  d.file("in/drill.xln", "M48\nINCH,TZ\nT1C0.035\n%\nT1\nX10000Y20000\nX15000Y20000\nM30\n");
  d.file("in/notes.txt", "words and more words\n");
  std::string db = tavtest::shell_quote((d.path / "db").string());
  auto run = [&](const std::string &args) { return tavtest::run_tav("--db " + db + " --quiet " + args); };
  ASSERT_EQ(run("job create j").code, 0);
  std::string rep = d / "report.txt", id = d / "id.csh", tr = d / "tr.csh";
  auto r = run("input " + tavtest::shell_quote(in) + " --job j --step pcb --report " + tavtest::shell_quote(rep) +
               " --grand-total --identify-summary " + tavtest::shell_quote(id) + " --translate-summary " +
               tavtest::shell_quote(tr));
  EXPECT_EQ(r.code, 3) << r.out << r.err;   // the RS-274D file has no wheel
  std::string text = tavtest::read_file(rep);
  // The folder itself is number 1 and its files follow in order of name: drill.xln, the odd name,
  // notes.txt, plain.gbr and top.gbr as 6. The six TSTATUS values further down are in the same
  // order.
  struct { std::string what; } cases[] = {
      {"(*)  2. Path : (File) " + in + "/drill.xln\n"},
      {"(*)  3. Path : (File) " + in + "/" + hostile + "\n"},
      {"     4. Path : (File) " + in + "/notes.txt\n" + kRule + "\n        File size         : 21 Bytes\n"
       "        *** File was not identified ***\n"},
      {"     5. Path : (File) " + in + "/plain.gbr\n"},
      {"        Wheel name        : <none>\n"},
      {"        Tools  Histogram"},
      {"         1.T01, Count = 2, Size = 35\n"},
      {"*Grand Total Dcodes Summary*\n"},
      {"         1.D010, Symbol = r10, Count = 2\n         2.D011, Symbol = rect20x10, Count = 1\n"},
  };
  for (const auto &c : cases) EXPECT_NE(text.find(c.what), std::string::npos) << c.what << "\n" << text;
  // An if and not NEED_TCSH, because the checks after this block do not depend on tcsh and have to
  // run without it as well.
  if (have_tcsh()) {
    auto got = csh_values({id, tr}, {"PATH", "TSTATUS"}, d.str());
    ASSERT_EQ(got["PATH"].size(), 6u);
    EXPECT_EQ(got["PATH"][2], in + "/" + hostile);
    EXPECT_EQ(got["TSTATUS"], (std::vector<std::string>{"no_trans", "ok", "ok", "no_trans", "fail", "ok"}));
    EXPECT_FALSE(fs::exists(d / "x"));
    EXPECT_FALSE(fs::exists(d / "y"));
  }
  // Identification only: report and identify summary, no translate summary.
  fs::remove(rep);
  // The earlier report was removed, so the text read next has to come from this run.
  EXPECT_EQ(run("input " + tavtest::shell_quote(in) + " --job j --identify-only --report " +
                tavtest::shell_quote(rep)).code, 0);
  EXPECT_NE(tavtest::read_file(rep).find("*** File was not translated ***"), std::string::npos);
  // A translate summary has nothing to tell without a translation, so the two options together end
  // with exit code 1.
  EXPECT_EQ(run("input " + tavtest::shell_quote(in) + " --job j --identify-only --translate-summary " +
                tavtest::shell_quote(tr)).code, 1);
  // A report that cannot be written: exit 2 after the listing.
  auto w = tavtest::run_tav("--db " + db + " input " + tavtest::shell_quote(in) +
                            " --job j --identify-only --report " + tavtest::shell_quote(d / "no/dir/r.txt"), true);
  EXPECT_EQ(w.code, 2);
  // --quiet is left out of this call because the listing of the files is checked as well.
  EXPECT_NE(w.out.find("notes.txt"), std::string::npos) << w.out;
  EXPECT_NE(w.out.find("Cannot write the report or summary file"), std::string::npos) << w.out;
}

TEST(InpReportTool, RealBoardFolder) {
  TAVTEST_NEED_SHARED_DATA();
  std::string in = tavtest::shared_data("gerber/eagle-newer");
  temp_dir d("rep_real");
  std::string db = tavtest::shell_quote((d.path / "db").string());
  ASSERT_EQ(tavtest::run_tav("--db " + db + " job create j").code, 0);
  std::string rep = d / "report.txt", id = d / "id.csh";
  auto r = tavtest::run_tav("--db " + db + " --quiet input " + tavtest::shell_quote(in) +
                            " --job j --step pcb --grand-total --report " + tavtest::shell_quote(rep) +
                            " --identify-summary " + tavtest::shell_quote(id));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  std::string text = tavtest::read_file(rep);
  for (const char *f : {"LICENSE", "README"})
    EXPECT_NE(text.find(std::string("(File) ") + in + "/" + f + "\n" + kRule +
                        "\n        File size         : "),
              std::string::npos) << f;
  // The folder, README, LICENSE and the job description gerber_job.gbrjob.
  EXPECT_EQ(count_of(text, "*** File was not identified ***"), 4u);
  EXPECT_NE(text.find("(*)  5. Path : (File) " + in + "/copper_top.gbr"), std::string::npos);
  EXPECT_NE(text.find("        Drill program     : Excellon1\n"), std::string::npos);
  EXPECT_NE(text.find("        Assigned Dcodes\n"), std::string::npos);
  EXPECT_NE(text.find("*Grand Total Dcodes Summary*"), std::string::npos);
  EXPECT_GE(count_of(text, "Step  name        : pcb\n"), 10u);
  // The skip comes this late so that the report checks above have run; the variables below are
  // what needs tcsh.
  if (!have_tcsh()) GTEST_SKIP() << "tcsh not found (Debian package tcsh, see scripts/setup.sh)";
  auto got = csh_values({id}, {"PATH", "FORMAT", "LAYER", "SEP"}, d.str());
  // Each list has one value for each of the 14 entries, the folder and the unidentified files
  // included, so the same index means the same entry in all four.
  for (const char *v : {"PATH", "FORMAT", "LAYER", "SEP"}) EXPECT_EQ(got[v].size(), 14u) << v;
}
