// IDF writer: version rules, units, loops and their turning sense, names,
// DRC sections, cut-outs, drilled holes, placement and library records,
// panels with their child files, bad input, the host program and the real
// peer idf2vrml.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "builder.h"
#include "builder_eda.h"
#include "builder_feat.h"
#include "data.h"
#include "files.h"
#include "small_board.h"
#include "tool.h"
#include "assembly/tav_idf.h"
#include "assembly/tav_idf_int.h"
#include "gen/gen.h"
#include "mat/mat.h"
#include "tav_out.h"

namespace fs = std::filesystem;

namespace {

using tavtest::crlf_lines;
using tavtest::inch;

// Compares whole lines, so the padding blanks of a printf-style record count as well: an expected
// text with one blank too few is not found.
bool has_line(const std::vector<std::string> &lines, const std::string &line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// rfind with start 0 can match at the first character at most, which makes it a prefix test. An
// empty result means no such line, and callers compare it with an empty list.
std::vector<std::string> starting(const std::vector<std::string> &lines, const std::string &prefix) {
  std::vector<std::string> s;
  for (const auto &l : lines)
    if (l.rfind(prefix, 0) == 0) s.push_back(l);
  return s;
}

// The lines of a section from its opening line (".KEYWORD ...") to its end, both included.
std::vector<std::string> section(const std::vector<std::string> &lines, const std::string &open, int which = 0) {
  // The counter is lowered on matching opening lines alone, because the first half of the
  // condition skips the others before it is read. With which = 1 the first match is passed over
  // and the second section of that name is returned.
  for (size_t i = 0; i < lines.size(); i++) {
    if (lines[i] != open || which-- > 0) continue;
    // The end line carries the bare keyword without the owner. For ".ROUTE_OUTLINE UNOWNED" the
    // blank is at index 14, so 13 characters from index 1 give "ROUTE_OUTLINE" and the loop looks
    // for ".END_ROUTE_OUTLINE".
    std::string keyword = open.substr(1, open.find(' ') == std::string::npos ? std::string::npos : open.find(' ') - 1);
    std::vector<std::string> s;
    for (size_t j = i; j < lines.size(); j++) {
      s.push_back(lines[j]);
      if (lines[j] == ".END_" + keyword) return s;
    }
    // A section without its end line is returned up to the end of the file, so it is not empty; a
    // test that cares about the end must compare the last line too.
    return s;
  }
  // An empty vector means the section is absent. A present section has at least its opening line,
  // so empty() is enough to tell the two apart.
  return {};
}

// Section keywords in file order (lines starting with '.' that are no end).
std::vector<std::string> sections(const std::vector<std::string> &lines) {
  // The leading dot is dropped but the owner stays, so a 3.0 outline is listed as "BOARD_OUTLINE
  // UNOWNED".
  std::vector<std::string> s;
  for (const auto &l : lines)
    if (l.size() > 1 && l[0] == '.' && l.rfind(".END_", 0) != 0) s.push_back(l.substr(1));
  return s;
}

// A DRILLED_HOLES line; type and owner only in IDF 3.0.
std::string hole_line(double d, double x, double y, const char *plating, const char *ref, const char *type = nullptr,
                      const char *owner = nullptr) {
  // Without a type the tail stays empty, yet the format still puts its blank after the reference.
  // Records of versions other than 3.0 therefore end in a blank, and the comparison of whole lines
  // depends on it.
  char tail[64] = "", text[200];
  if (type) std::snprintf(tail, sizeof tail, "%10s %8s", type, owner);
  std::snprintf(text, sizeof text, "%-6g %16.10g %16.10g %8s %8s %s", d, x, y, plating, ref, tail);
  return text;
}

// Finds the attribute's number by name on the layer, builds a set with this one attribute and
// assigns it to feature f. The ASSERT macros return from this helper and not from the calling
// test, so a failure here is reported while the test runs on.
void set_fattr(int lyr, int f, const char *name, int value) {
  int num = -1;
  ASSERT_EQ(dml__atr_num(lyr, name, 0x40000000, &num), 0) << name;
  dml_fatr_set_struc set{};
  ASSERT_EQ(dml__fatr_struc_reset(lyr, &set), 0);
  ASSERT_EQ(dml__fatr_struc_add(lyr, num, &set, value), 0);
  ASSERT_EQ(dml__fatr_set_f(lyr, &set, f, 0, 0), 0);
}
void set_fattr_f(int lyr, int f, const char *name, float value) {
  // A float attribute is stored through the same int parameter as the others. memcpy carries the
  // bit pattern over; a plain conversion would turn 0.1 into 0.
  int bits = 0;   // the value word of a float attribute
  std::memcpy(&bits, &value, sizeof bits);
  set_fattr(lyr, f, name, bits);
}
// A text attribute holds an index into the layer's texts, so the text is turned into its index
// first and that index is stored as the value.
void set_fattr_text(int lyr, int f, const char *name, const char *text) {
  int index = -1;
  ASSERT_EQ(dml__fatr_txt2ind(lyr, text, &index), 0);
  set_fattr(lyr, f, name, index);
}

// Gives each test its own database, output folder and log, and one parameter record that write()
// sends to the writer. Settings that live outside the fixture object are made in SetUp and undone
// in TearDown.
struct IdfTest : ::testing::Test {
  tavtest::scratch_db db;
  fs::path outdir;
  std::string log;
  tav_out_params_struc out{};

  void SetUp() override {
    outdir = tavtest::writer_out_dir(db, out);
    // THOU is the starting unit, which is why most expected coordinates are inches times 1000. A
    // test that needs another unit overwrites the field before it calls write().
    out.units = TAV_OUT_UNITS_THOU;
    // The writer carries settings from one call to the next, as the "mm10" row of the units test
    // shows. Without this reset a result could depend on the tests that ran before in the same
    // process.
    idf::idf_reset_kept_params_for_tests();
    log = db.path() + "/log.txt";
    gen__log_set_quiet(1);
    // Warnings go to a file of the scratch folder, where log_text() reads them back. The log grows
    // over all writes of a test, so a message found there may come from an earlier write of the
    // same test.
    gen__log_set_file(log.c_str());
  }
  void TearDown() override {
    // The log target, the quiet switch and the configuration are global to the process. gtest runs
    // TearDown after a failed ASSERT too, so the next test starts without the settings undone
    // here.
    gen__log_set_file(nullptr);
    gen__log_set_quiet(0);
    gen__cfg_set("get_def_units", nullptr);
  }
  // Changes just the step and the version of the record. Units, prefix, component modes and folder
  // keep what the test put there, so a setting made once holds for all later calls. The default
  // empty version produces a 2.0 file.
  int write(int step, const char *version = "") {
    out.stpid = step;
    std::snprintf(out.version, sizeof out.version, "%s", version);
    return tav__idf_write(&out);
  }
  // Takes the file name without its extension, which is prefix, job and step, such as "ver-pcb"
  // for step pcb of job ver.
  std::vector<std::string> emn(const std::string &name) { return crlf_lines(outdir / (name + ".emn")); }
  std::vector<std::string> emp(const std::string &name) { return crlf_lines(outdir / (name + ".emp")); }
  std::string log_text() { return tavtest::read_file(log); }
  std::vector<std::string> files() { return tavtest::dir_names(outdir); }
};

// Asks the shell whether the program is on the search path; the tests that use the peer as an
// extra check go on without it.
bool have_peer() { return std::system("command -v idf2vrml >/dev/null 2>&1") == 0; }
// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper
// function the test body would run on. The do-while form makes it one statement that takes a
// semicolon.
#define IDF_NEED_PEER()                                                                           \
  do {                                                                                            \
    if (!have_peer())                                                                             \
      GTEST_SKIP() << "idf2vrml is not installed (scripts/setup.sh unpacks it from the kicad package)"; \
  } while (0)

// Runs idf2vrml on a board file: it must exit 0, write the .wrl and say
// nothing but its reading and writing lines.
void expect_peer_reads(const fs::path &emn) {
  std::string wrl = emn.parent_path() / (emn.stem().string() + ".wrl");
  // An output left by an earlier run would satisfy the existence check below, so it is removed
  // first; what is found afterwards was written by this run.
  fs::remove(wrl);
  std::string errors = emn.parent_path() / "idf2vrml.err";
  // The program runs inside the folder and gets the bare file name. Input from /dev/null keeps it
  // from waiting for a user, and the time limit turns a hang into a non-zero status.
  std::string cmd = "cd " + tavtest::shell_quote(emn.parent_path().string()) + " && timeout 120 idf2vrml -f " +
                    tavtest::shell_quote(emn.filename().string()) + " </dev/null >/dev/null 2>" +
                    tavtest::shell_quote(errors);
  int rc = std::system(cmd.c_str());
  EXPECT_EQ(rc, 0) << cmd;
  EXPECT_TRUE(fs::exists(wrl) && fs::file_size(wrl) > 0) << wrl;
  // An exit status of 0 is not enough: a reader may complain about a record and still finish. Each
  // line of its error output is checked, and whatever is not a reading or writing notice is
  // collected and must be empty.
  auto text = tavtest::read_file(errors);
  std::string others;
  size_t at = 0;
  while (at < text.size()) {
    // The last line may lack a newline. Then end is npos, the rest of the text is taken as the
    // line and at is set to the end, which stops the loop.
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    if (line.find(": Reading file: ") == std::string::npos && line.find(": Writing file: ") == std::string::npos)
      others += line + "\n";
  }
  EXPECT_EQ(others, "") << emn;
}

// A DRC layer "drc" of the job named by its job attribute, with one
// rectangle surface per given feature attribute.
int add_drc_layer(int job, int step, const std::vector<std::string> &kinds) {
  // The surfaces are added in the order of kinds on a fresh layer, so kinds[i] becomes feature i
  // and callers address it by that index. Each is 0.1 inch square and starts 0.2 inch after the
  // one before, so they do not touch.
  tavtest::add_row(job, "drc", DML_CTX_MISC, DML_LYR_DOCUMENT);
  int lyr = tavtest::layer_of(step, "drc");
  int x = 0;
  for (const auto &k : kinds) {
    int f = tavtest::add_rect_surface(lyr, x, 0, x + inch(0.1), inch(0.1));
    // Two attributes work together for a section: the job attribute names the layer to search, and
    // the feature attribute marks the surfaces on it that belong to this kind.
    set_fattr(lyr, f, (".drc_" + k).c_str(), 1);
    tavtest::set_attr(job, ".drc_" + k + "_lyr", "drc");
    x += inch(0.2);
  }
  return lyr;
}

} // namespace

// ---- version rules ------------------------------------------------------------------------------
TEST_F(IdfTest, VersionRules) {
  tavtest::small_board b = tavtest::make_small_board("ver");
  tavtest::set_attr(b.job, ".board_thickness", "0.062");
  add_drc_layer(b.job, b.step, {"route_keepin", "comp_keepin", "route_keepout"});
  // The property is there to be seen in the 3.0 library file as a PROP record, and to be absent
  // from the files of the other two versions.
  ASSERT_EQ(dml__eda_add_prop(b.eda, DML_EDA_KIND_COMP, 0, b.r1, "VALUE", "10k", 0, nullptr), 0);
  // One board is written once per row, so a difference between the files comes from the version
  // alone. In the 10.0 row route_outline is empty because that version has no DRC sections, and
  // the field is not read there.
  struct {
    const char *version;   // in the record
    const char *file;      // the header's first record
    const char *outline;   // opening line of the outline
    bool notes, drc, prop;
    const char *route_outline;   // line after ".ROUTE_OUTLINE..." ("" none)
    std::string via_hole;        // the V1 hole line
    const char *r1_state;        // the end of R1's second placement line
  } cases[] = {
      {"", "BOARD_FILE 2.0 ", ".BOARD_OUTLINE", false, true, false, "0                0                0      0",
       hole_line(15, 300, 600, "PTH", "BOARD"), "TOP       PLACED"},
      {"3.0", "BOARD_FILE 3.0 ", ".BOARD_OUTLINE UNOWNED", true, true, true, "ALL",
       hole_line(15, 300, 600, "PTH", "BOARD", "VIA", "ECAD"), "TOP       PLACED"},
      {"10.0", "BOARD_FILE 10.0 ", ".BOARD_OUTLINE", false, false, false, "", hole_line(15, 300, 600, "PTH", "BOARD"),
       "TOP        FIXED"},
  };
  out.units = TAV_OUT_UNITS_MIL10;   // THOU with a scale of 10160
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("version '") + c.version + "'");
    ASSERT_EQ(write(b.step, c.version), 0);
    auto lines = emn("ver-pcb");
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[1].rfind(c.file, 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "ver-pcb            THOU");
    EXPECT_TRUE(has_line(lines, c.outline));
    EXPECT_EQ(has_line(lines, ".NOTES"), c.notes);
    // The first character '1' singles out version 10.0, which spells the section in the singular
    // while the other two use the plural.
    EXPECT_EQ(has_line(lines, c.version[0] == '1' ? ".DRILLED_HOLE" : ".DRILLED_HOLES"), true);
    // Among the rows just 3.0 has notes, so this flag doubles as the test for 3.0 here and below:
    // it decides whether the opening line carries an owner.
    auto keepin = section(lines, c.notes ? ".ROUTE_OUTLINE UNOWNED" : ".ROUTE_OUTLINE");
    EXPECT_EQ(!keepin.empty(), c.drc);
    if (c.drc) {
      // An ASSERT guards the size before elements 1 and 2 are used; with EXPECT the test would go
      // on and read beyond the end of a short section.
      ASSERT_GE(keepin.size(), 3u);
      EXPECT_EQ(keepin[1], c.route_outline) << "first record, or the first loop point in 2.0";
      auto place = section(lines, c.notes ? ".PLACE_OUTLINE UNOWNED" : ".PLACE_OUTLINE");
      ASSERT_GE(place.size(), 3u);
      // In 3.0 the outline starts with a record of side and height. In 2.0 the loop follows at
      // once, so the line begins with loop label 0.
      EXPECT_EQ(place[1].rfind(c.notes ? "BOTH 0" : "0 ", 0), 0u) << place[1];
      auto keepout = section(lines, c.notes ? ".ROUTE_KEEPOUT UNOWNED" : ".ROUTE_KEEPOUT");
      ASSERT_GE(keepout.size(), 3u);
      EXPECT_EQ(keepout[1], c.notes ? "ALL" : "BOTH") << "IDF 2.0 has no ALL";
    }
    EXPECT_TRUE(has_line(lines, c.via_hole)) << "drilled hole of V1";
    auto r1 = section(lines, ".PLACEMENT");
    ASSERT_GE(r1.size(), 3u);
    // Element 0 is the opening line and each component takes two lines, so r1[2] is the second
    // line of the first component. Its tail is compared by length, since the columns before it
    // differ between versions.
    EXPECT_EQ(r1[2].substr(r1[2].size() - std::strlen(c.r1_state)), c.r1_state) << r1[2];
    auto lib = emp("ver-pcb");
    EXPECT_EQ(!starting(lib, "PROP ").empty(), c.prop);
    if (c.drc && have_peer()) expect_peer_reads(outdir / "ver-pcb.emn");
  }
  // The loop ended with the 10.0 row and each write replaces the same file names, so this reads
  // the 10.0 library.
  auto lib = emp("ver-pcb");
  EXPECT_EQ(starting(lib, "PROP "), std::vector<std::string>{}) << "10.0 has no properties";
  ASSERT_EQ(write(b.step, "3.0"), 0);
  EXPECT_EQ(starting(emp("ver-pcb"), "PROP "), std::vector<std::string>{"PROP VALUE \"10k\""});
}

TEST_F(IdfTest, UnitsByChoiceKeyAndVersion) {
  int job = tavtest::make_job("u");
  int step = tavtest::make_step(job, "pcb");
  tavtest::set_profile_rect(step, 0, 0, inch(1), inch(0.5));
  // The row order matters. A key is used when units is 0, and the unknown word "mm10" gives TNM
  // because the row before it chose "tnm". Moving or inserting rows there changes the expected
  // result.
  struct {
    const char *key;       // "get_def_units" (nullptr unset)
    int units;
    const char *version;
    const char *keyword;
    // One inch is 1000 thou, 25.4 mm or 2540000 units of 10 nm. Version 3.0 has no TNM unit, so a
    // request for it is written in MM with 25.4.
    const char *corner;    // the outline's point (1 inch, 0)
  } cases[] = {
      {nullptr, TAV_OUT_UNITS_INCH, "", "THOU", "0             1000                0      0"},
      {nullptr, TAV_OUT_UNITS_MM100, "", "MM", "0             25.4                0      0"},
      {nullptr, TAV_OUT_UNITS_MICRO, "", "TNM", "0          2540000                0      0"},
      {nullptr, TAV_OUT_UNITS_TNM, "3.0", "MM", "0             25.4                0      0"},
      {nullptr, TAV_OUT_UNITS_MICRO, "3.0", "MM", "0             25.4                0      0"},
      {"mm", 0, "", "MM", "0             25.4                0      0"},
      {"Mil", 0, "", "THOU", "0             1000                0      0"},
      {"tnm", 0, "", "TNM", "0          2540000                0      0"},
      {"mm10", 0, "", "TNM", "0          2540000                0      0"},   // a word not listed keeps the last
      {nullptr, 0, "", "THOU", "0             1000                0      0"},  // unset: THOU
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.key ? c.key : "(unset)") + " " + std::to_string(c.units) + " " + c.version);
    gen__cfg_set("get_def_units", c.key);
    out.units = c.units;
    ASSERT_EQ(write(step, c.version), 0);
    auto lines = emn("u-pcb");
    ASSERT_GE(lines.size(), 8u);
    // The unit keyword is right-aligned in six columns: "THOU" is compared as two blanks and the
    // word, "MM" as four blanks and the word. This catches a shifted column as well as a wrong
    // unit.
    EXPECT_EQ(lines[2].substr(lines[2].size() - 6), std::string(6 - std::strlen(c.keyword), ' ') + c.keyword);
    EXPECT_TRUE(has_line(lines, c.corner)) << lines[7];
  }
  for (int bad : {-1, 11}) {
    out.units = bad;
    EXPECT_EQ(write(step), idf::IDF_ERR_INTERNAL);
  }
}

// ---- names ----------------------------------------------------------------------------------------
TEST_F(IdfTest, QuotedNames) {
  // A name of 2000 characters checks that there is no cut at a fixed buffer size. The blank in the
  // middle forces quotes and is replaced.
  std::string long_name(2000, 'a');
  long_name[1000] = ' ';
  std::string long_quoted = "\"" + long_name + "\"";
  // The opening quote moves each character by one, so the blank at index 1000 of the name is the
  // underscore at index 1001 of the quoted text.
  long_quoted[1001] = '_';
  // The suffix selects the mode. With a suffix, even an empty one, characters not allowed in a
  // name become "_" byte by byte, so a two-byte UTF-8 letter gives two, and quotes are added when
  // there was a blank. With nullptr the text is kept, its double quotes are escaped with a
  // backslash and it is put in quotes.
  struct {
    const char *text, *suffix, *want;
  } cases[] = {
      {"R0805", "", "R0805"},
      {"SOT 23", "_*M", "\"SOT_23__M\""},
      {"A-B.C/D", "", "A-B_C_D"},
      {"say \"hi\"", "", "\"say__hi_\""},   // a quote of the name would end it for a reader
      {"J1\"", "", "J1_"},
      {"caf\xc3\xa9", "", "caf__"},
      {"", "", ""},
      {"Tamix \"CAM\" 1.0", nullptr, "\"Tamix \\\"CAM\\\" 1.0\""},
  };
  for (const auto &c : cases) EXPECT_EQ(idf::idf_quote_name(c.text, c.suffix), c.want) << c.text;
  EXPECT_EQ(idf::idf_quote_name(long_name.c_str(), ""), long_quoted);
  // Free text is quoted even without a blank: 2000 times 'x' comes back with both quotes and no
  // loss.
  std::string long_bare(2000, 'x');
  EXPECT_EQ(idf::idf_quote_name(long_bare.c_str(), nullptr), "\"" + long_bare + "\"");
}

// ---- loops ----------------------------------------------------------------------------------------
namespace {
// What the module writes, caught on a memory stream, in database units (scale 1).
struct loop_capture {
  // open_memstream allocates this buffer and keeps both members up to date, but they are valid
  // only after a flush or close of the stream. The buffer belongs to this struct and is released
  // with free.
  char *bytes = nullptr;
  size_t size = 0;
  loop_capture(const char *version) {
    // The module's state is one global object. Replacing it whole also clears the island counters,
    // and it means that two captures must not be alive at the same time.
    idf::state = idf::state_struc{};
    idf::state.fp = open_memstream(&bytes, &size);
    idf::state.scale = 1;
    idf::params_state.version = version;
  }
  std::vector<std::string> lines() {
    // Two flushes in this order are needed: the first moves the module's own buffer into the
    // stream, the second brings the stream's bytes into the memory buffer. The text is read from
    // the start each time, so a second call returns the earlier lines again plus the new ones.
    EXPECT_EQ(idf::idf_flush(), 0);
    std::fflush(idf::state.fp);
    return tavtest::crlf_lines_of(std::string(bytes, size), "loop");
  }
  ~loop_capture() {
    // The stream has to be closed before the buffer is freed, because closing may still write to
    // it. Clearing the pointer keeps the module from holding a closed stream.
    std::fclose(idf::state.fp);
    idf::state.fp = nullptr;
    std::free(bytes);
  }
};

// Builds a closed polygon from edges that must follow each other end to start. The caller owns the
// result and releases it with mat__poly_free or hands over a structure that holds it.
mat_cont_struc *poly_of(const std::vector<mat_shape_struc> &edges) {
  mat_cont_struc *poly = nullptr;
  EXPECT_EQ(mat__poly_create_fn(8, &poly, __FILE__, __LINE__), 0);
  EXPECT_EQ(mat__poly_add_mat_shapes(&poly, edges.data(), (int)edges.size()), 0);
  EXPECT_EQ(mat__poly_close(&poly), 0);
  return poly;
}
using tavtest::seg;
using tavtest::arc;
// One loop point as the writer prints it: loop label, x, y and the angle of the arc that ends at
// this point, 0 for a straight edge.
std::string pt(int label, double x, double y, double a) {
  char text[128];
  std::snprintf(text, sizeof text, "%d %16.10g %16.10g %6g", label, x, y, a);
  return text;
}
} // namespace

TEST_F(IdfTest, LinesAreFormattedAsPrintfFormatsThem) {
  // These are values where a formatter of its own can differ from printf: -0.0 prints as "-0",
  // 999999.5 rounds up to "1e+06" with %g, and 3250.000000001 loses its tail at ten digits and
  // prints as "3250".
  const double values[] = {0, -0.0, 1, -1, 12.5, 0.1, 1.0 / 3, 123456, 1234567, 999999.5, -2540000, 1e15, 1e-5,
                           3250.000000001, 2147483647.0, 1e300};
  const char *formats[] = {"%g", "%6g", "%-6g", "%16.10g", "%-12g", "%12g", "%4g", "%.1g", "%.0g"};
  for (const char *fmt : formats)
    for (double v : values) {
      // A new capture per value keeps the comparison to one line. The newline is in the format
      // given to idf_put and not in the one for snprintf, because lines() strips the line ends.
      loop_capture cap("3.0");
      std::string line = std::string(fmt) + "|\n";
      idf::idf_put(line.c_str(), v);
      char want[512];
      std::snprintf(want, sizeof want, (std::string(fmt) + "|").c_str(), v);
      EXPECT_EQ(cap.lines(), std::vector<std::string>{want}) << fmt << " " << v;
    }
  // Lengths as the writer makes them (database units over a scale) and plain doubles.
  std::mt19937_64 rng(64);
  const double scales[] = {400000, 4, 10160, 1};
  for (const char *fmt : {"%g", "%16.10g", "%.1g", "%.15g"})
    for (int i = 0; i < 20000; i++) {
      // Odd rounds take an integer from -2000000000 to 2000000000: the subtraction wraps in
      // unsigned arithmetic and the cast to int64_t brings the negative values back. Even rounds
      // scale a random 64-bit integer by a power of two from -150 to 49, which reaches exponents
      // that lengths do not.
      double v = i % 2 ? (double)(int64_t)(rng() % 4000000001ull - 2000000000ll) / scales[i % 4]
                       : std::ldexp((double)(int64_t)rng(), (int)(rng() % 200) - 150);
      loop_capture cap("3.0");
      idf::idf_put((std::string(fmt) + "\n").c_str(), v);
      char want[512];
      std::snprintf(want, sizeof want, fmt, v);
      // ASSERT ends the test at the first difference; with EXPECT one formatting error could print
      // thousands of reports. The hexfloat output names the exact double, which a decimal print
      // might not.
      ASSERT_EQ(cap.lines(), std::vector<std::string>{want}) << fmt << " " << std::hexfloat << v;
    }
  loop_capture cap("3.0");
  std::string big(3000, 'n');
  // The newline inside the last argument ends a line just as one in the format does, so this one
  // call yields two lines, the second being "lines".
  idf::idf_put("%-30s|%20s|%d|%8s|%s\n", "PKG", "part", -42, "", "two\nlines");
  idf::idf_put("%s %s\n", big.c_str(), "end");   // longer than a line buffer
  // %x is not among the conversions the writer's records use; it checks that other conversions are
  // still formatted as printf does.
  idf::idf_put("%x %s\n", 255u, "other conversions");
  char first[200];
  std::snprintf(first, sizeof first, "%-30s|%20s|%d|%8s|%s", "PKG", "part", -42, "", "two");
  EXPECT_EQ(cap.lines(), (std::vector<std::string>{first, "lines", big + " end", "ff other conversions"}));
}

// The field records must give what the printf formats they stand for give.
TEST_F(IdfTest, FieldRecordsArePaddedAsPrintfPadsThem) {
  const std::string big(3000, 'n');
  struct field_case {
    // The width of a field follows printf: negative pads on the right, positive pads on the left
    // and 0 adds nothing. A text longer than its width is written in full, as the cases with long
    // texts require.
    std::vector<idf::idf_field> fields;
    const char *fmt;   // the same record as a printf format of the texts
  };
  const field_case cases[] = {
      {{{"0.05", -6}, {"1.2", 16}, {"-3.25", 16}, {"PTH", 8}, {"U1", 8}, {"PIN", 10}, {"ECAD", 8}},
       "%-6s %16s %16s %8s %8s %10s %8s"},
      {{{"0.05", -6}, {"1.2", 16}, {"-3.25", 16}, {"NPTH", 8}, {"BOARD", 8}, {"", 0}}, "%-6s %16s %16s %8s %8s %s"},
      {{{"1", -12}, {"2", 12}, {"", 0}, {"90", 4}, {"TOP", 12}, {"PLACED", 12}}, "%-12s %12s %s %4s %12s %12s"},
      {{{"LONGER_THAN_ITS_WIDTH", -6}, {"also_longer", 4}, {"", -3}, {"", 3}}, "%-6s %4s %-3s %3s"},
      {{{"", 0}, {"", 0}, {"x", 0}}, "%s %s %s"},
      {{{big.c_str(), -30}, {"part", 20}, {big.c_str(), 16}}, "%-30s %20s %16s"},
  };
  for (const field_case &c : cases) {
    loop_capture cap("3.0");
    idf::idf_put_fields(c.fields.data(), c.fields.data() + c.fields.size());
    std::vector<const char *> t;
    for (const idf::idf_field &f : c.fields) t.push_back(f.text);
    // The snprintf call below always passes seven texts. Shorter records are filled up with empty
    // ones, and printf ignores arguments that its format does not use.
    t.resize(7, "");
    // The longest case has 3000 + 1 + 20 + 1 + 3000 = 6022 characters, so this buffer holds it
    // without a cut.
    std::vector<char> want(8000);
    std::snprintf(want.data(), want.size(), c.fmt, t[0], t[1], t[2], t[3], t[4], t[5], t[6]);
    EXPECT_EQ(cap.lines(), std::vector<std::string>{want.data()}) << c.fmt;
  }
}

TEST_F(IdfTest, LoopsTurnCounterClockwiseForTheOutlineAndClockwiseForCutouts) {
  // A square with a rounded corner: counter-clockwise (0,0) (10,0) (10,5) arc to (5,10) (0,10).
  std::vector<mat_shape_struc> ccw = {seg(0, 0, 10, 0), seg(10, 0, 10, 5), arc(10, 5, 5, 10, 5, 5, 0),
                                      seg(5, 10, 0, 10), seg(0, 10, 0, 0)};
  // The same outline walked the other way: the edges come in reverse, each with its ends swapped,
  // and the arc's last argument changes from 0 to 1 for clockwise.
  std::vector<mat_shape_struc> cw = {seg(0, 0, 0, 10), seg(0, 10, 5, 10), arc(5, 10, 10, 5, 5, 5, 1),
                                     seg(10, 5, 10, 0), seg(10, 0, 0, 0)};
  // Five edges give six records, as the start point is repeated to close the loop. The corner arc
  // about (5,5) runs from (10,5) to (5,10), a quarter turn, so its end point carries 90.
  const std::vector<std::string> as_ccw = {pt(0, 0, 0, 0),  pt(0, 10, 0, 0), pt(0, 10, 5, 0),
                                           pt(0, 5, 10, 90), pt(0, 0, 10, 0), pt(0, 0, 0, 0)};
  // For label 1 the order is reversed but still starts at (0,0). The arc now ends at (10,5) and
  // its angle is -90, the sign standing for clockwise.
  const std::vector<std::string> as_cw = {pt(1, 0, 0, 0),   pt(1, 0, 10, 0), pt(1, 5, 10, 0),
                                          pt(1, 10, 5, -90), pt(1, 10, 0, 0), pt(1, 0, 0, 0)};
  // Both input directions must give the same text, so the turning sense in the file is set by the
  // label and not by how the polygon was stored.
  for (const auto *edges : {&ccw, &cw}) {
    mat_cont_struc *poly = poly_of(*edges);
    {
      // Each capture has its own block: its destructor closes the stream before the next
      // constructor overwrites the shared state.
      loop_capture cap("3.0");
      ASSERT_EQ(idf::idf_write_loop(poly, 0), 0);
      EXPECT_EQ(cap.lines(), as_ccw);
    }
    {
      loop_capture cap("3.0");
      ASSERT_EQ(idf::idf_write_loop(poly, 1), 0);
      EXPECT_EQ(cap.lines(), as_cw);
    }
    mat__poly_free(poly);
  }
}

TEST_F(IdfTest, FullCircles) {
  // Version 3.0 writes a circle as its centre (5,5) and a point on it with 360, whatever the
  // label. Version 2.0 writes two half turns, from (10,5) to (0,5) and back, with +180 for label 0
  // and -180 for label 1.
  struct {
    const char *version;
    int label;
    std::vector<std::string> want;
  } cases[] = {
      {"3.0", 0, {pt(0, 5, 5, 0), pt(0, 10, 5, 360)}},
      {"3.0", 2, {pt(2, 5, 5, 0), pt(2, 10, 5, 360)}},
      {"2.0", 0, {pt(0, 10, 5, 0), pt(0, 0, 5, 180), pt(0, 10, 5, 180)}},
      {"2.0", 1, {pt(1, 10, 5, 0), pt(1, 0, 5, -180), pt(1, 10, 5, -180)}},
  };
  for (int cw : {0, 1}) {
    // An arc whose start and end are the same point is a full circle. Both stored directions are
    // tried and must give the same records.
    mat_cont_struc *circle = poly_of({arc(10, 5, 10, 5, 5, 5, cw)});
    for (const auto &c : cases) {
      loop_capture cap(c.version);
      ASSERT_EQ(idf::idf_write_loop(circle, c.label), 0);
      EXPECT_EQ(cap.lines(), c.want) << c.version << " label " << c.label << " cw " << cw;
    }
    mat__poly_free(circle);
  }
}

TEST_F(IdfTest, IslandCountersOfFirstOnlyContours) {
  mat_cont_struc *cont = nullptr;
  ASSERT_EQ(mat__cont_create_fn(32, &cont, __FILE__, __LINE__), 0);
  // Squares of side 10 that start at x = 0, 20 and 40 leave gaps of 10, so they stay three
  // separate islands.
  for (int i = 0; i < 3; i++) {
    mat_cont_struc *sq = poly_of({seg(i * 20, 0, i * 20 + 10, 0), seg(i * 20 + 10, 0, i * 20 + 10, 10),
                                  seg(i * 20 + 10, 10, i * 20, 10), seg(i * 20, 10, i * 20, 0)});
    ASSERT_EQ(mat__cont_add_poly(&cont, sq), 0);
    mat__poly_free(sq);
    // The single-polygon case is checked while the contour holds just the first square: there is
    // nothing to leave out, so the counter must stay 0.
    if (i == 0) {
      loop_capture cap("3.0");
      ASSERT_EQ(idf::idf_write_contour(cont, true), 0);
      EXPECT_EQ(idf::state.island_outlines, 0) << "one polygon";
    }
  }
  ASSERT_EQ(mat__cont_make_inh(&cont), 0);
  {
    loop_capture cap("3.0");
    ASSERT_EQ(idf::idf_write_contour(cont, true), 0);
    EXPECT_EQ(cap.lines().size(), 5u) << "the first polygon only";
    // One contour had more than one polygon, and two of its three loops were left out. The
    // writer's warning about multiple islands reports these two counts.
    EXPECT_EQ(idf::state.island_outlines, 1);
    EXPECT_EQ(idf::state.island_loops, 2);
    ASSERT_EQ(idf::idf_write_contour(cont, false), 0);
    // The capture still holds the five lines of the first call. Three squares of five points each
    // add 15, which makes 20.
    EXPECT_EQ(cap.lines().size(), 20u) << "labels 0, 1, 2";
    EXPECT_EQ(cap.lines().back().rfind("2 ", 0), 0u);
    // Writing all polygons leaves nothing out, so the second call must not raise the counter.
    EXPECT_EQ(idf::state.island_outlines, 1);
  }
  mat__cont_free(cont);
}

// ---- outline, cut-outs, DRC sections ------------------------------------------------------------
TEST_F(IdfTest, OutlineFromProfileBoardLimitsOrNothing) {
  int job = tavtest::make_job("ol");
  tavtest::add_row(job, "top", DML_CTX_BOARD, DML_LYR_SIGNAL);
  tavtest::add_row(job, "doc", DML_CTX_MISC, DML_LYR_DOCUMENT);
  int step = tavtest::make_step(job, "pcb");
  tavtest::set_attr(job, ".board_thickness", "0.062");
  // The step has no profile and no features yet, so this write must come before the pads and lines
  // are added below.
  ASSERT_EQ(write(step, "3.0"), 0);
  auto lines = emn("ol-pcb");
  EXPECT_EQ(section(lines, ".BOARD_OUTLINE UNOWNED"),
            (std::vector<std::string>{".BOARD_OUTLINE UNOWNED", "62", ".END_BOARD_OUTLINE"}))
      << "no profile and empty limits: thickness only";
  EXPECT_EQ(sections(lines), (std::vector<std::string>{"HEADER", "BOARD_OUTLINE UNOWNED", "NOTES"}))
      << "no EDA data: no holes, no placement";
  EXPECT_EQ(emp("ol-pcb").size(), 3u) << "the library file holds its header only";

  // Board limits win over the limits of misc layers.
  tavtest::add_pad(tavtest::layer_of(step, "doc"), inch(-1), inch(-1), inch(0.01));
  // The doc pad at (-1,-1) inch would pull the outline far to the lower left if it counted. The
  // line runs from x 0.1 to 0.5 at y 0.2 with width 0.02, so half a width on each side gives 90 to
  // 510 and 190 to 210 thou.
  tavtest::add_line(tavtest::layer_of(step, "top"), inch(0.1), inch(0.2), inch(0.5), inch(0.2), inch(0.02));
  ASSERT_EQ(write(step, "3.0"), 0);
  auto outline = section(emn("ol-pcb"), ".BOARD_OUTLINE UNOWNED");
  EXPECT_EQ(outline, (std::vector<std::string>{".BOARD_OUTLINE UNOWNED", "62", pt(0, 90, 190, 0), pt(0, 510, 190, 0),
                                               pt(0, 510, 210, 0), pt(0, 90, 210, 0), pt(0, 90, 190, 0),
                                               ".END_BOARD_OUTLINE"}));
  // Only misc features: the step's limits.
  tavtest::add_row(job, "top2", DML_CTX_BOARD, DML_LYR_SIGNAL);
  int step2 = tavtest::make_step(job, "misc");
  tavtest::add_pad(tavtest::layer_of(step2, "doc"), inch(1), inch(1), inch(0.2));
  ASSERT_EQ(write(step2, "3.0"), 0);
  outline = section(emn("ol-misc"), ".BOARD_OUTLINE UNOWNED");
  // Eight lines are the opening line, the thickness, five points of a closed rectangle and the end
  // line.
  ASSERT_EQ(outline.size(), 8u);
  // A pad of 0.2 inch at (1,1) reaches 0.1 inch to each side, so the lower left corner is
  // (900,900).
  EXPECT_EQ(outline[2], pt(0, 900, 900, 0));
}

TEST_F(IdfTest, SlotsOfThroughDrillLayersAreCutouts) {
  int job = tavtest::make_job("cut");
  tavtest::add_board_stack(job, 4);
  // This drill layer runs from inner2 to inner3 and so does not go through the board; a slot on it
  // must not cut the outline.
  tavtest::add_row(job, "buried", DML_CTX_BOARD, DML_LYR_DRILL, 0, -1, "inner2", "inner3");
  int step = tavtest::make_step(job, "pcb");
  tavtest::set_profile_rect(step, 0, 0, inch(1), inch(1));
  int drill = tavtest::layer_of(step, "drill"), buried = tavtest::layer_of(step, "buried");
  // Four drill features tell the cases apart: a round pad is a drilled hole and no cut-out, a line
  // is a slot, the same kind of line on the buried layer is ignored, and a square pad is cut out
  // by its shape.
  tavtest::add_pad(drill, inch(0.5), inch(0.5), inch(0.04));
  tavtest::add_line(drill, inch(0.2), inch(0.2), inch(0.4), inch(0.2), inch(0.05));
  tavtest::add_line(buried, inch(0.2), inch(0.6), inch(0.4), inch(0.6), inch(0.05));
  tavtest::add_pad(drill, inch(0.8), inch(0.8), inch(0.1), DML_F_SYM_SQUARE);
  int type = -1;
  ASSERT_EQ(dml__lst_lyr_drill_type(buried, &type), 0);
  // Guards the setup: if the buried layer had drill type 0, the count of label 3 below would no
  // longer test what it is meant to.
  ASSERT_NE(type, 0);
  ASSERT_EQ(write(step), 0);
  auto outline = section(emn("cut-pcb"), ".BOARD_OUTLINE");
  std::vector<int> labels;
  // Starts at 2 to pass the opening line and the first record, and stops before the end line. atoi
  // reads the leading number of a record, which is its loop label.
  for (size_t i = 2; i + 1 < outline.size(); i++) labels.push_back(std::atoi(outline[i].c_str()));
  ASSERT_FALSE(labels.empty());
  // The profile rectangle has four corners and the repeated start point, hence five records with
  // label 0. The square pad gives five in the same way.
  EXPECT_EQ(std::count(labels.begin(), labels.end(), 0), 5);
  EXPECT_GT(std::count(labels.begin(), labels.end(), 1), 2) << "the slot";
  EXPECT_EQ(std::count(labels.begin(), labels.end(), 2), 5) << "the square pad";
  EXPECT_EQ(std::count(labels.begin(), labels.end(), 3), 0) << "nothing of the buried layer, no round hole";
  // The slot's loop turns clockwise: the area of its points, walked as written, is negative.
  double area = 0;
  std::vector<std::pair<double, double>> p;
  for (size_t i = 2; i + 1 < outline.size(); i++)
    if (labels[i - 2] == 1) {
      double x = 0, y = 0;
      std::sscanf(outline[i].c_str(), "%*d %lf %lf", &x, &y);
      p.push_back({x, y});
    }
  // The sum is twice the signed area of the polygon through the points, with arcs taken as chords,
  // which is enough for its sign. The last point repeats the first, so no closing term is needed.
  for (size_t i = 0; i + 1 < p.size(); i++) area += p[i].first * p[i + 1].second - p[i + 1].first * p[i].second;
  EXPECT_LT(area, 0);
}

TEST_F(IdfTest, DrcSectionsAndTheirFirstRecords) {
  int job = tavtest::make_job("drc");
  int step = tavtest::make_step(job, "pcb");
  tavtest::set_profile_rect(step, 0, 0, inch(1), inch(1));
  tavtest::set_attr(job, ".board_thickness", "0.062");
  // The order gives the feature numbers used below: 0 route_keepout, 1 comp_keepout, 2
  // comp_height, 3 via_keepout. The file does not keep this order; the via section comes before
  // both place sections.
  int lyr = add_drc_layer(job, step, {"route_keepout", "comp_keepout", "comp_height", "via_keepout"});
  // The value 1 puts the component keep-out on the BOTTOM side; the height area has no such
  // attribute and gets BOTH.
  set_fattr(lyr, 1, ".drc_assembly_lyrs", 1);
  // Heights are given in inches and written in the file's unit: 0.1 becomes 100 and 0.02 becomes
  // 20. The 2.0 record holds both, the 3.0 record holds the maximum alone and the minimum leads to
  // the warning checked below.
  set_fattr_f(lyr, 2, ".drc_max_height", 0.1f);
  set_fattr_f(lyr, 2, ".drc_min_height", 0.02f);
  // The bits mean top and inner layers. Version 3.0 has the word "Top" for that, while 2.0 gives
  // "TOP".
  set_fattr_text(lyr, 0, ".drc_etch_lyrs_bit", "110");
  int other = tavtest::add_rect_surface(lyr, inch(0.8), 0, inch(0.9), inch(0.1));
  (void)other;   // a surface without a row's attribute: no section
  struct {
    const char *version;
    std::vector<std::string> want;
  } cases[] = {
      {"2.0",
       {"ROUTE_KEEPOUT", "TOP", "VIA_KEEPOUT", "PLACE_KEEPOUT", "BOTTOM 0 0", "PLACE_KEEPOUT", "BOTH 100 20"}},
      {"3.0",
       {"ROUTE_KEEPOUT UNOWNED", "Top", "VIA_KEEPOUT UNOWNED", "PLACE_KEEPOUT UNOWNED", "BOTTOM 0",
        "PLACE_KEEPOUT UNOWNED", "BOTH 100"}},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(write(step, c.version), 0);
    auto lines = emn("drc-pcb");
    std::vector<std::string> got;
    // The last condition is true for a line that does not begin with ".END": rfind returns 0,
    // which is false, for an end line and a non-zero npos for the others.
    for (size_t i = 0; i < lines.size(); i++)
      if (lines[i][0] == '.' && lines[i].find("KEEPOUT") != std::string::npos && lines[i].rfind(".END", 0)) {
        got.push_back(lines[i].substr(1));
        // A via keep-out has no record of its own before the loop, so its next line must already
        // be a point with label 0. For the other kinds the next line is collected and compared.
        if (lines[i].find("VIA") == std::string::npos) got.push_back(lines[i + 1]);
        else EXPECT_EQ(lines[i + 1].rfind("0 ", 0), 0u) << "no first record";
      }
    EXPECT_EQ(got, c.want) << c.version;
    if (have_peer()) expect_peer_reads(outdir / "drc-pcb.emn");
  }
  EXPECT_NE(log_text().find("IDF 3.0 does not support MIN_HEIGHT for PLACE_KEEPOUT section (#2)"), std::string::npos);

  // A layer named by the configuration key but absent: warning and no section.
  tavtest::set_attr(job, ".drc_route_keepout_lyr", "");
  // With the job attribute emptied, the layer name comes from this configuration key. It names a
  // layer that the job does not have, so the write must succeed with a warning.
  gen__cfg_set("drc_route_keepout", "nowhere");
  ASSERT_EQ(write(step, "3.0"), 0);
  // Unset right here, since TearDown clears no configuration key but get_def_units.
  gen__cfg_set("drc_route_keepout", nullptr);
  EXPECT_TRUE(section(emn("drc-pcb"), ".ROUTE_KEEPOUT UNOWNED").empty());
  EXPECT_NE(log_text().find("WARNING: DRC layer nowhere for ROUTE_KEEPOUT section does not exists"),
            std::string::npos)
      << log_text();
}

TEST_F(IdfTest, EtchLayerBits) {
  // The three characters stand for top, inner and bottom layers in this order: "100" is TOP, "010"
  // INNER and "001" BOTTOM. Mixed-case words mean an outer side together with the inner layers.
  // "000" is accepted and gives an empty word, while an empty text is an error.
  struct {
    const char *text, *keyword;
  } cases[] = {{"1", "BOTH"},   {"100", "TOP"},    {"001", "BOTTOM"}, {"010", "INNER"},
               {"110", "Top"},  {"011", "Bottom"}, {"111", "ALL"},    {"000", ""}};
  for (const auto &c : cases) {
    const char *kw = nullptr;
    ASSERT_EQ(idf::idf_drc_etch_bits(c.text, &kw), 0) << c.text;
    EXPECT_STREQ(kw, c.keyword) << c.text;
  }
  const char *kw = nullptr;
  EXPECT_EQ(idf::idf_drc_etch_bits("", &kw), idf::IDF_ERR_INTERNAL);
}

// ---- drilled holes, placement and library -------------------------------------------------------
TEST_F(IdfTest, DrilledHolesByOwner) {
  tavtest::small_board b = tavtest::make_small_board("holes");
  int tool = tavtest::add_pad(b.drill, inch(0.05), inch(0.05), inch(0.125));
  // The .drill attribute makes this hole a tool hole: it is expected as NPTH, TOOL and MCAD,
  // although it lies on the same drill layer as the plated holes.
  set_fattr(b.drill, tool, ".drill", 1);
  int trace_hole = tavtest::add_pad(b.drill, inch(0.85), inch(0.3), inch(0.02));
  dml_eda_subnet_struc *sub = nullptr;
  ASSERT_EQ(dml__eda_get_subnet(b.eda, b.gnd, 2, &sub), 0);
  // Subnet 2 of the net must be a trace, otherwise the hole linked to it would be listed as a pin
  // or via and the warning would not be tested.
  ASSERT_EQ(sub->type, EDA_SUBNET_TRACE);
  tavtest::link_features(b.eda, b.gnd, 2, {{b.drill, trace_hole, DML_EDA_FID_DRILL}});
  // Changing EDA data makes it incomplete, and the writer warns about that. Completing it after
  // the last change keeps such a warning out of this test.
  ASSERT_EQ(dml__eda_complete(b.eda), 0);
  ASSERT_EQ(write(b.step, "3.0"), 0);
  auto holes = section(emn("holes-pcb"), ".DRILLED_HOLES");
  EXPECT_EQ(holes, (std::vector<std::string>{
                       ".DRILLED_HOLES", hole_line(35, 700, 300, "PTH", "J1", "PIN", "ECAD"),
                       hole_line(35, 700, 400, "PTH", "J1", "PIN", "ECAD"),
                       hole_line(35, 700, 500, "PTH", "J1", "PIN", "ECAD"),
                       hole_line(15, 300, 600, "PTH", "BOARD", "VIA", "ECAD"),
                       hole_line(15, 500, 150, "PTH", "BOARD", "VIA", "ECAD"),
                       hole_line(125, 50, 50, "NPTH", "BOARD", "TOOL", "MCAD"),
                       hole_line(20, 850, 300, "PTH", "BOARD", "MTG", "ECAD"), ".END_DRILLED_HOLES"}));
  EXPECT_NE(log_text().find("WARNING: found a drill as part of trace or plane"), std::string::npos);
}

TEST_F(IdfTest, PlacementAndLibraryRecords) {
  tavtest::small_board b = tavtest::make_small_board("pl");
  int pkg = tavtest::add_package(b.eda, "SOT 23", {{"1", 0, 0}, {"2", inch(0.1), 0}});
  // The component turns 45 degrees here and the file shows 315, which is 360 - 45: for an
  // unmirrored part the file's angle runs the other way round.
  int u1 = tavtest::add_component(b.eda, 0, "U1", pkg, inch(0.5), inch(0.5), 45, false, "BC847");
  int u2 = tavtest::add_component(b.eda, 1, "U2", pkg, inch(0.6), inch(0.5), 0, true, "BC847");
  int u3 = tavtest::add_component(b.eda, 1, "U3", pkg, inch(0.7), inch(0.5), 0, true, "BC847");
  int u4 = tavtest::add_component(b.eda, 0, "U4", pkg, inch(0.8), inch(0.5), 0, false, "BC847");
  int u5 = tavtest::add_component(b.eda, 0, "U5", pkg, inch(0.9), inch(0.5), 0, false, "OTHER");
  // The empty text gives U5 a customer part number that is present but empty. It is used in place
  // of "OTHER" and leads to "?", which the file shows as "_".
  ASSERT_EQ(dml__eda_set_comp_ext_info(b.eda, 0, u5, "", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  dml_eda_comp_struc *c = nullptr;
  ASSERT_EQ(dml__eda_get_comp(b.eda, 0, u4, &c), 0);
  // The flags are set on the components in place: U4 is fixed, U3 is not placed and U1 is
  // mechanical. They decide the state words, the NOREFDES rule and the library class checked
  // below.
  c->flags |= DML_COMP_FIXED;
  ASSERT_EQ(dml__eda_get_comp(b.eda, 1, u3, &c), 0);
  c->flags |= DML_COMP_INACTIVE;
  ASSERT_EQ(dml__eda_get_comp(b.eda, 0, u1, &c), 0);
  c->flags |= DML_COMP_MECHANICAL;
  (void)u2;
  ASSERT_EQ(dml__eda_complete(b.eda), 0);

  struct {
    const char *version;
    const char *placed, *fixed;   // states of a placed and of a fixed component
  } cases[] = {{"2.0", "PLACED", "FIXED"}, {"3.0", "PLACED", "ECAD"}, {"10.0", "FIXED", "FIXED"}};
  for (const auto &cs : cases) {
    SCOPED_TRACE(cs.version);
    ASSERT_EQ(write(b.step, cs.version), 0);
    auto place = section(emn("pl-pcb"), ".PLACEMENT");
    // Version 3.0 has one more column between y and the rotation, here 0. In the other versions
    // that field is empty and leaves two blanks next to each other.
    std::string h = cs.version[0] == '3' ? "      0 " : "  ";
    auto line2 = [&](const char *x, const char *y, const char *rot, const char *side, const char *st) {
      char text[160];
      std::snprintf(text, sizeof text, "%-12s %12s%s%4s %12s %12s", x, y, h.c_str(), rot, side, st);
      return std::string(text);
    };
    auto line1 = [](const char *pkg_name, const char *part, const char *ref) {
      char text[160];
      std::snprintf(text, sizeof text, "%-30s %20s %16s", pkg_name, part, ref);
      return std::string(text);
    };
    // A package name with a blank is quoted; the "?" of a component
    // without part number is no letter or digit and is written "_".
    const char *sot = "\"SOT_23\"", *sot_m = "\"SOT_23__M\"";
    // The top side comes first, then the bottom side, each in the order the components were added.
    // With comp_mode 0 the inactive U3 is still listed, as UNPLACED, with its position.
    EXPECT_EQ(place, (std::vector<std::string>{
                         ".PLACEMENT", line1("R0805", "RES-10K", "R1"), line2("300", "400", "0", "TOP", cs.placed),
                         line1(sot, "BC847", "U1"), line2("500", "500", "315", "TOP", cs.placed),
                         line1(sot, "BC847", "U4"), line2("800", "500", "0", "TOP", cs.fixed),
                         line1(sot, "_", "U5"), line2("900", "500", "0", "TOP", cs.placed),
                         line1("CON3__M", "HDR-1X3", "J1"), line2("700", "400", "90", "BOTTOM", cs.placed),
                         line1(sot_m, "BC847", "U2"), line2("600", "500", "0", "BOTTOM", cs.placed),
                         line1(sot_m, "BC847", "U3"), line2("700", "500", "0", "BOTTOM", "UNPLACED"),
                         ".END_PLACEMENT"}));
    auto lib = emp("pl-pcb");
    std::vector<std::string> heads;
    // The record that follows a section's opening line is joined to it, so kind and content are
    // compared as one text. The bound i + 1 keeps the look-ahead inside the file.
    for (size_t i = 0; i + 1 < lib.size(); i++)
      if (lib[i] == ".ELECTRICAL" || lib[i] == ".MECHANICAL") heads.push_back(lib[i] + " " + lib[i + 1]);
    auto head = [](const char *kind, const char *pkg_name, const char *part) {
      char text[160];
      std::snprintf(text, sizeof text, ".%s %-30s %20s %6s %6g", kind, pkg_name, part, "THOU", 0.0);
      return std::string(text);
    };
    // U1 and U4 share package and part number, but U1 is mechanical and so gets a record of its
    // own at the end. U2 and U3 are alike and mirrored, so they share one record.
    EXPECT_EQ(heads, (std::vector<std::string>{head("ELECTRICAL", "R0805", "RES-10K"),
                                               head("ELECTRICAL", sot, "BC847"), head("ELECTRICAL", sot, "_"),
                                               head("ELECTRICAL", "CON3__M", "HDR-1X3"),
                                               head("ELECTRICAL", sot_m, "BC847"),
                                               head("MECHANICAL", sot, "BC847")}))
        << "one record per package, mirror and part number and class";
  }
  // With comp_mode a mechanical component has no reference designator and
  // components that are not placed are left out.
  out.comp_mode = 1;
  ASSERT_EQ(write(b.step, "3.0"), 0);
  auto place = section(emn("pl-pcb"), ".PLACEMENT");
  // The reference column starts at 30 + 1 + 20 + 1 = 52 and is 16 wide, so eight blanks come
  // before NOREFDES. The first line with this package belongs to U1.
  EXPECT_EQ(starting(place, "\"SOT_23\"").front().substr(52), "        NOREFDES");
  // The part number itself: the customer part number, "?" when it is empty,
  // the part number when there is none.
  std::string part;
  // The function is called here without the writer around it, so the EDA data it reads through the
  // shared state must be set by hand.
  idf::state.edaid = b.eda;
  ASSERT_EQ(dml__eda_get_comp(b.eda, 0, u5, &c), 0);
  ASSERT_EQ(idf::idf_get_part_number(0, u5, c, part), 0);
  EXPECT_EQ(part, "?");
  ASSERT_EQ(dml__eda_get_comp(b.eda, 0, u4, &c), 0);
  ASSERT_EQ(idf::idf_get_part_number(0, u4, c, part), 0);
  EXPECT_EQ(part, "BC847");
  for (const auto &l : place) EXPECT_EQ(l.find("U3"), std::string::npos);
}

TEST_F(IdfTest, OriginAtThePackageCentroidAndOutlinesOfMirroredUse) {
  tavtest::small_board b = tavtest::make_small_board("org");
  dml_eda_pkg_struc *pkg = nullptr;
  ASSERT_EQ(dml__eda_get_pkg_by_num(b.eda, b.pkg_con3, &pkg), 0);
  // The shape comes from the library's own allocator because the package keeps it from here on;
  // the test does not free it.
  auto *outline = static_cast<mat_shape_struc *>(gen__mem_malloc(sizeof(mat_shape_struc), 1, __FILE__, __LINE__));
  *outline = mat_shape_struc{};
  outline->type = MAT_SHAPE_RECT;
  // The rectangle is x, y, width and height: it spans x from -0.2 to 0.3 and y from -0.05 to 0.05
  // inch.
  outline->rect = {inch(-0.2), inch(-0.05), inch(0.5), inch(0.1)};   // around the pins, centre (0.05, 0)
  pkg->outline = outline;
  // The package limits must follow the new outline before the write, since the centroid used as
  // origin depends on them.
  ASSERT_EQ(dml__eda_calc_pkgs_limits(b.eda), 0);
  ASSERT_EQ(dml__eda_complete(b.eda), 0);
  out.comp_origin_mode = 1;
  ASSERT_EQ(write(b.step, "3.0"), 0);
  auto lines = emn("org-pcb");
  // The index 1 skips the record of R0805 and takes that of the connector. Its eight lines are the
  // opening, the head, five outline points and the end.
  auto lib = section(emp("org-pcb"), ".ELECTRICAL", 1);
  ASSERT_EQ(lib.size(), 8u);
  EXPECT_EQ(lib[1].substr(0, 7), "CON3__M");
  // Mirrored (x -0.3 .. 0.2), then moved by minus the mirrored centroid (-0.05, 0).
  std::vector<double> xs;
  for (size_t i = 2; i < 7; i++) {
    double x = 0;
    std::sscanf(lib[i].c_str(), "%*d %lf", &x);
    xs.push_back(x);
  }
  // Mirroring turns -0.2 .. 0.3 into -0.3 .. 0.2 with centre -0.05. Taking that centre away adds
  // 0.05, so the outline runs from -250 to 250 thou, evenly about the origin.
  EXPECT_EQ(*std::min_element(xs.begin(), xs.end()), -250);
  EXPECT_EQ(*std::max_element(xs.begin(), xs.end()), 250);
  // J1 turned 90 degrees and mirrored: its centroid (0.05, 0) lies at (0.7, 0.45).
  auto place = section(lines, ".PLACEMENT");
  ASSERT_GE(place.size(), 5u);
  EXPECT_EQ(place[4].substr(0, 25), "700                   450");
}

TEST_F(IdfTest, OutlinesOfSeveralIslandsAreCounted) {
  tavtest::small_board b = tavtest::make_small_board("isl");
  dml_eda_pkg_struc *pkg = nullptr;
  ASSERT_EQ(dml__eda_get_pkg_by_num(b.eda, b.pkg_r0805, &pkg), 0);
  mat_cont_struc *cont = nullptr;
  ASSERT_EQ(mat__cont_create_fn(32, &cont, __FILE__, __LINE__), 0);
  // Each square is 100 database units wide and the starts lie 0.1 inch apart, so the three stay
  // separate islands.
  for (int x : {0, inch(0.1), inch(0.2)}) {
    mat_cont_struc *sq = poly_of({seg(x, 0, x + 100, 0), seg(x + 100, 0, x + 100, 100), seg(x + 100, 100, x, 100),
                                  seg(x, 100, x, 0)});
    ASSERT_EQ(mat__cont_add_poly(&cont, sq), 0);
    mat__poly_free(sq);
  }
  ASSERT_EQ(mat__cont_make_inh(&cont), 0);
  auto *outline = static_cast<mat_shape_struc *>(gen__mem_malloc(sizeof(mat_shape_struc), 1, __FILE__, __LINE__));
  *outline = mat_shape_struc{};
  outline->type = MAT_SHAPE_CONT;
  // The contour now belongs to the shape and the shape to the package, so neither is freed in this
  // test.
  outline->cont.cont = cont;
  pkg->outline = outline;
  ASSERT_EQ(write(b.step, "3.0"), 0);
  // Three islands make one outline with multiple islands and two loops left out, which are the two
  // numbers of the message.
  EXPECT_NE(log_text().find("WARNING: 1 multiple islands (total of 2) component outlines encountered"),
            std::string::npos)
      << log_text();
  auto lib = section(emp("isl-pcb"), ".ELECTRICAL");
  EXPECT_EQ(lib.size(), 8u) << "the first island only";
}

// ---- panels --------------------------------------------------------------------------------------
TEST_F(IdfTest, PanelWithChildFiles) {
  tavtest::small_board b = tavtest::make_small_board("pan");
  int panel = tavtest::make_step(b.job, "panel");
  tavtest::set_profile_rect(panel, 0, 0, inch(5), inch(5));
  // Four boards, two by two, at 1.5 inch in x and 1.0 inch in y from (0.5,0.5), each a quarter
  // turn. They are listed with y running first: (500,500), (500,1500), (2000,500), (2000,1500).
  tavtest::add_sr(panel, b.step, inch(0.5), inch(0.5), inch(1.5), inch(1.0), 2, 2, 1, 0);
  // A single mirrored board without rotation; the mirror makes its side BOTTOM.
  tavtest::add_sr(panel, b.step, inch(4), inch(4), 0, 0, 1, 1, 0, 1);
  ASSERT_EQ(dml__eda_complete(tavtest::eda_of(panel)), 0);
  // The prefix goes into the panel's file names, the child's file names and the board name within
  // the panel's placement. The last must agree with the child file, or a reader could not find it.
  std::strcpy(out.prefix, "x_");
  ASSERT_EQ(write(panel, "3.0"), 0);
  EXPECT_EQ(files(),
            (std::vector<std::string>{"x_pan-panel.emn", "x_pan-panel.emp", "x_pan-pcb.emn", "x_pan-pcb.emp"}));
  auto lines = emn("x_pan-panel");
  EXPECT_EQ(lines[1].rfind("PANEL_FILE 3.0 ", 0), 0u);
  EXPECT_TRUE(has_line(lines, ".PANEL_OUTLINE UNOWNED"));
  auto place = section(lines, ".PLACEMENT");
  char board[80];
  std::snprintf(board, sizeof board, "%32s %32s BOARD", "x_pan-pcb", "pcb");
  auto at = [](const char *x, const char *y, const char *rot, const char *side) {
    char text[160];
    std::snprintf(text, sizeof text, "%-12s %12s      0 %4s %12s %12s", x, y, rot, side, "MCAD");
    return std::string(text);
  };
  EXPECT_EQ(place, (std::vector<std::string>{".PLACEMENT", board, at("500", "500", "90", "TOP"), board,
                                             at("500", "1500", "90", "TOP"), board, at("2000", "500", "90", "TOP"),
                                             board, at("2000", "1500", "90", "TOP"), board,
                                             at("4000", "4000", "0", "BOTTOM"), ".END_PLACEMENT"}));
  auto child = emn("x_pan-pcb");
  EXPECT_EQ(child[1].rfind("BOARD_FILE 3.0 ", 0), 0u);

  // IDF 2.0: the same step is a board without child files.
  for (const auto &f : fs::directory_iterator(outdir)) fs::remove(f.path());
  std::strcpy(out.prefix, "");
  ASSERT_EQ(write(panel, "2.0"), 0);
  EXPECT_EQ(files(), (std::vector<std::string>{"pan-panel.emn", "pan-panel.emp"}));
  EXPECT_EQ(emn("pan-panel")[1].rfind("BOARD_FILE 2.0 ", 0), 0u);
  EXPECT_TRUE(starting(emn("pan-panel"), "                       pan-pcb").empty());
}

TEST_F(IdfTest, APanelThatContainsItselfFails) {
  // The database refuses cyclic step-and-repeat tables, so the cycle is put
  // into the saved job file and the job is loaded again.
  int job = tavtest::make_job("cyc");
  int pcb = tavtest::make_step(job, "pcb");
  int panel = tavtest::make_step(job, "panel");
  tavtest::add_sr(panel, pcb, 0, 0);
  // The job has to be on disk before its rows can be changed with SQL. The panel holds pcb; the
  // statement adds the same row with step and child swapped, so pcb holds the panel too.
  ASSERT_EQ(dml__data_save(job), 0);
  int id = tavtest::reopen_job_with_sql(
      db, "cyc", "INSERT INTO stp_sr SELECT child, 1, step, 0, 0, 0, 0, 1, 1, 0, 0, 0 FROM stp_sr");
  ASSERT_GT(id, 0);
  int exists = 0, top = -1;
  // After the reload the step is looked up by name, since the numbers from before belong to the
  // job as it was first loaded.
  ASSERT_EQ(dml__data_exists(DML_ENT_TYPE_STP, "panel", id, 0, &exists, &top), 0);
  ASSERT_TRUE(exists);
  // Clears earlier error texts, so that entry 0 read below comes from this write.
  gen__err_ext_clear();
  EXPECT_EQ(write(top, "3.0"), idf::IDF_ERR_INTERNAL);
  // The writer works through child steps while it writes a panel. This checks that the caller's
  // record still names the panel even when the run fails.
  EXPECT_EQ(out.stpid, top) << "the record is not changed";
  EXPECT_NE(std::string(gen__err_ext_get(0)).find("step panel contains itself"), std::string::npos)
      << gen__err_ext_get(0);
  EXPECT_EQ(files(), (std::vector<std::string>{"cyc-panel.emn", "cyc-panel.emp", "cyc-pcb.emn", "cyc-pcb.emp"}))
      << "files completed before stay";
  // IDF 2.0 writes no child files and so meets no cycle.
  EXPECT_EQ(write(top, "2.0"), 0);
}

// ---- bad input -------------------------------------------------------------------------------------
TEST_F(IdfTest, IncompleteEdaDataIsAWarning) {
  tavtest::small_board b = tavtest::make_small_board("inc");
  tavtest::add_component(b.eda, 0, "R9", b.pkg_r0805, inch(0.1), inch(0.1));   // a change: no longer complete
  ASSERT_EQ(write(b.step, "3.0"), 0);
  EXPECT_NE(log_text().find("WARNING: EDA data of step pcb are not valid"), std::string::npos) << log_text();
  // The placement is still written with the data at hand; the state of the EDA data leads to a
  // warning and not to an empty section.
  EXPECT_FALSE(starting(section(emn("inc-pcb"), ".PLACEMENT"), "R0805").empty());
}

TEST_F(IdfTest, AnUnwritableFolderLeavesNoFile) {
  tavtest::small_board b = tavtest::make_small_board("ro");
  // Two missing levels show that the writer does not create its output folder but fails and names
  // it in the log.
  std::strcpy(out.dir_path, (outdir / "missing" / "deeper").c_str());
  EXPECT_NE(write(b.step), 0);
  EXPECT_TRUE(files().empty());
  EXPECT_NE(log_text().find("output folder does not exist - " + (outdir / "missing" / "deeper").string()),
            std::string::npos) << log_text();
}

TEST_F(IdfTest, StopRequestGivesItsStatusAndNoHalfFile) {
  tavtest::small_board b = tavtest::make_small_board("stop");
  // Steps: the frame's layers (comp_+_top, drill, comp_+_bot), the board file, the library file.
  struct {
    int step;
    std::vector<std::string> left;
  } cases[] = {{1, {}}, {3, {}}, {4, {}}, {5, {"stop-pcb.emn"}}};
  for (const auto &c : cases) {
    for (const auto &f : fs::directory_iterator(outdir)) fs::remove(f.path());
    gen__com_progress_stop_at(c.step);
    int status = write(b.step, "3.0");
    // The stop request is global, so it is withdrawn at once; otherwise it could also end the next
    // write.
    gen__com_progress_stop_at(0);
    EXPECT_EQ(status, idf::IDF_ERR_STOP) << "stop at step " << c.step;
    EXPECT_EQ(files(), c.left) << c.step;
    // Progress levels are nested. Depth 0 shows that each level opened by the writer was closed
    // again on the way out, also when it stopped early.
    EXPECT_EQ(gen__com_progress_depth(), 0);
  }
  EXPECT_EQ(tav__idf_write(nullptr), idf::IDF_ERR_INTERNAL);
}

// ---- the host program and the peer -------------------------------------------------------------
TEST_F(IdfTest, HostProgramPrintsTheFiles) {
  tavtest::small_board b = tavtest::make_small_board("cli");
  // The host program is a separate process that opens the database by its path, so the job must be
  // saved before it runs.
  ASSERT_EQ(dml__data_save(b.job), 0);
  auto r = tavtest::run_tav("--db " + db.path() + " --quiet write idf --job cli --step pcb --dir " + outdir.string() +
                            " --units mm --opt version=3.0");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // With --quiet the output is the two paths, one per line and the board file first, so a script
  // can read it as a list.
  EXPECT_EQ(r.out, (outdir / "cli-pcb.emn").string() + "\n" + (outdir / "cli-pcb.emp").string() + "\n");
  EXPECT_EQ(emn("cli-pcb")[2], "cli-pcb              MM");
  r = tavtest::run_tav("--db " + db.path() + " --quiet write idf --job cli --step pcb --dir " +
                       (outdir / "no" / "such").string());
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("idf output failed with status"), std::string::npos) << r.err;
  // A failure is reported in exactly one line, with status 1 as the exit code.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}


TEST_F(IdfTest, PeerReadsTheFiles) {
  IDF_NEED_PEER();
  // J1 named with a blank, a double quote and a non-ASCII byte.
  tavtest::small_board b = tavtest::make_small_board("peer", "SIG", "J 1\"\xC3\xA9");
  tavtest::set_attr(b.job, ".board_thickness", "0.062");
  // A slot in the drill layer adds a cut-out loop to the board outline, so the peer has to read a
  // second loop label with arcs as well.
  int cut = tavtest::add_line(b.drill, inch(0.1), inch(0.7), inch(0.4), inch(0.7), inch(0.05));
  (void)cut;
  for (const char *version : {"2.0", "3.0"}) {
    SCOPED_TRACE(version);
    for (int units : {TAV_OUT_UNITS_THOU, TAV_OUT_UNITS_MM}) {
      out.units = units;
      ASSERT_EQ(write(b.step, version), 0);
      expect_peer_reads(outdir / "peer-pcb.emn");
    }
  }
}

TEST_F(IdfTest, PeerReadsARealBoard) {
  TAVTEST_NEED_SHARED_DATA();
  IDF_NEED_PEER();
  auto r = tavtest::import_shared_ipc2581(db.path(), "ipc2581/testcase3-revc-full.xml.zst", "tc3");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  std::string tav = "--db " + db.path() + " --quiet ";
  // The thickness is set through the host program too, because the job lives in the database that
  // the separate processes share.
  r = tavtest::run_tav(tav + "attr set -t job -e tc3 .board_thickness=0.062");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  for (const char *version : {"2.0", "3.0"}) {
    SCOPED_TRACE(version);
    // One folder per version keeps the files apart, since both runs produce the same names.
    fs::path dir = outdir / version;
    fs::create_directories(dir);
    r = tavtest::run_tav(tav + "write idf --job tc3 --step test-3_r2.-17_4 --dir " + dir.string() +
                         " --opt version=" + version);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    auto lines = crlf_lines(dir / "tc3-test-3_r2.-17_4.emn");
    // Two lines for each of 42 components plus the opening and end lines make 86, so the bound of
    // 80 fails if more than a few are lost.
    EXPECT_GT(section(lines, ".PLACEMENT").size(), 80u) << "42 components";
    expect_peer_reads(dir / "tc3-test-3_r2.-17_4.emn");
  }
}
