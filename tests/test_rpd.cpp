// RPD plotter jobs: polarity settings and film size checked before any file,
// the environment switches, the job file records, the translator run through
// a stand-in script in the site folder, the tool and feature sections of the
// features file, refused input, and the host program's "write rpd".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "builder.h"
#include "builder_feat.h"
#include "files.h"
#include "input_files.h"
#include "site_log.h"
#include "tool.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "photoplot/tav_rpd.h"
#include "photoplot/tav_rpd_int.h"
#include "tav_formats.h"
#include "tav_out.h"

namespace fs = std::filesystem;
using tavtest::log_capture;
using tavtest::MIL;
using tavtest::site_dir;

namespace {

// The stand-in translator: four arguments (resolution, features file, image,
// result file), the features file must exist; it copies the features file to
// the image and answers the word of "answer_<features base name>" in its
// folder, else "OK". Every call is appended to "calls" in its folder.
const char k_translator[] = R"SH(#!/bin/sh
here=$(dirname "$0")
echo "$#|$1|$2|$3|$4" >> "$here/calls"
[ $# -eq 4 ] || exit 2
case "$1" in ''|*[!0-9]*) exit 3 ;; esac
[ -f "$2" ] || exit 4
cp "$2" "$3"
answer=OK
[ -f "$here/answer_$(basename "$2")" ] && answer=$(cat "$here/answer_$(basename "$2")")
echo "$answer" > "$4"
)SH";

// Restores an environment variable when it ends.
struct env_guard {
  // The name is kept as an own copy because the destructor needs it again after the constructor's
  // argument may be gone.
  std::string name, old;
  // Tells a variable that was unset from one that was set to an empty text; both leave old empty,
  // yet they must be restored differently.
  bool had;
  env_guard(const char *n, const char *value) : name(n), had(std::getenv(n) != nullptr) {
    // Copied before setenv runs, since a later change to the environment may overwrite the storage
    // getenv points to.
    if (had) old = std::getenv(n);
    if (value) setenv(n, value, 1);
    else unsetenv(n);
  }
  // Guards on the same variable may be nested: they end in reverse order, so the inner one puts
  // back the outer one's value and the outer one the value from before the test.
  ~env_guard() {
    if (had) setenv(name.c_str(), old.c_str(), 1);
    else unsetenv(name.c_str());
  }
};

// Splits at newlines without keeping them. A final newline adds no empty last line, but a text
// that begins with a newline yields an empty first one, which the line counts below must allow
// for.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

// rfind with position 0 can only match at the start of a line, so this is a starts-with test; each
// match adds 1 to the count.
int count_prefix(const std::vector<std::string> &lines, const std::string &prefix) {
  int n = 0;
  for (const auto &l : lines) n += l.rfind(prefix, 0) == 0;
  return n;
}

// The text between two markers of a features file.
std::string between(const std::string &text, const std::string &from, const std::string &to) {
  // Both searches take the first occurrence from the start of the text. A missing or reversed
  // marker gives a readable placeholder instead of an exception from substr, so the calling test
  // fails with a visible reason.
  size_t a = text.find(from), b = text.find(to);
  if (a == std::string::npos || b == std::string::npos || b < a) return "<markers missing>";
  return text.substr(a + from.size(), b - a - from.size());
}

// The scene for one export: a scratch database, a job with the step "pcb", a site folder and
// export parameters that are valid as built, so that a test spoils only what it is about. Members
// are built in the order declared and destroyed in reverse, so the job goes before its database.
struct rpd_case {
  tavtest::scratch_db db;
  tavtest::test_job job;
  // Must stay below job, because its initialiser makes the step inside that job.
  int step;
  std::string dir;
  site_dir site{"rpd_site"};
  tav_out_params_struc out{};
  // Owns the layer entries that out.lyrs points to; write_entries sets that pointer again before
  // each export.
  std::vector<tav_out_lyr_struc> entries;
  explicit rpd_case(const std::string &name, bool with_translator = true)
      : job(name), step(tavtest::make_step(job, "pcb")) {
    dir = tavtest::writer_out_dir(db, out);
    out.format = TAV_FORMAT_RPD;
    out.stpid = step;
    // Parsed as mils by the writer; this size and the resolution below are the usual values, which
    // single tests overwrite.
    std::snprintf(out.film_size, sizeof out.film_size, "24000x28000");
    out.resolution = 2000;
    // The export needs this line: without a valid one it ends with RPD_ERR_POLARITY before it
    // writes anything. The comment line above it in the file must be skipped by the reader.
    site.file("hooks/out_const", "# polarity\nRPD polarity_level 2 1 1\n");
    if (with_translator) site.script("rpd/rpd.exe", k_translator);
  }
  // The row is added to the job first, then the step's layer of that name is looked up; the id
  // returned is what the add_ helpers draw on.
  int layer(const std::string &name) {
    tavtest::add_row(job, name, DML_CTX_BOARD, DML_LYR_SIGNAL);
    return tavtest::layer_of(step, name);
  }
  // Starts from zeroed entries holding only a name, so flags, turns or shifts set earlier are
  // lost. A test that needs those fills entries itself and calls write_entries.
  int write(const std::vector<std::string> &layers) {
    entries.assign(layers.size(), tav_out_lyr_struc{});
    for (size_t i = 0; i < layers.size(); i++)
      std::snprintf(entries[i].name, sizeof entries[i].name, "%s", layers[i].c_str());
    return write_entries();
  }
  // Pointer and count are taken afresh each time, because a new assign may have moved the vector's
  // storage. An empty list is passed as a null pointer with count 0.
  int write_entries() {
    out.lyrs = entries.empty() ? nullptr : entries.data();
    out.num_lyrs = static_cast<int>(entries.size());
    return tav__rpd_write(&out);
  }
  // Reads the name back from the database, as the job file is named after it. The buffer starts
  // empty, so a lookup that fills nothing gives an empty name.
  std::string job_name() const {
    char n[DML_NAME_LEN + 1] = "";
    dml__data_id2name(job, n);
    return n;
  }
  std::string prm() const { return dir + "/" + job_name() + ".prm"; }
  std::string features(const std::string &layer) const { return tavtest::read_file(dir + "/" + layer); }
  std::vector<std::string> calls() const {
    std::string p = site / "rpd/calls";
    return fs::exists(p) ? lines_of(tavtest::read_file(p)) : std::vector<std::string>{};
  }
  // Counts entries of the top folder only, and a subfolder counts as one; RefusedInput relies on
  // that. The folder must exist, or the iterator throws.
  size_t files_out() const {
    size_t n = 0;
    for (auto it = fs::directory_iterator(dir); it != fs::directory_iterator(); ++it) n++;
    return n;
  }
  // Layers of the step: temporary ones must not outlive the export.
  int num_layers() const {
    // Walks the whole entity table from id 1 and counts the layers whose parent is this step, so a
    // temporary layer shows up whatever its name.
    int n = 0;
    for (int id = 1; id < num_dml_table; id++)
      if (dml_id_ok(id, DML_ENT_TYPE_LYR) && dml_table[id].parent == step) n++;
    return n;
  }
};

// ---- polarity settings and the film size, before any file --------------------------------------
TEST(RpdWrite, PolaritySettingsMissingStopBeforeAnyFile) {
  struct row {
    const char *what;
    const char *out_const;   // nullptr: no file
  } rows[] = {
      {"no hooks/out_const", nullptr},
      {"no RPD line", "EXCIMG polarity_level 2 1 1\n"},
      {"RPD line without a start", "RPD polarity_level 2 1\n"},
      {"RPD line of another keyword", "RPD level 2 1 1\n"},
      {"start 0", "RPD polarity_level 2 1 0\n"},
  };
  // A fresh case for each row, so no file or call of an earlier row can be counted.
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    rpd_case c("rpd_pol");
    tavtest::add_pad(c.layer("top"), 0, 0, 10 * MIL);
    std::string oc = c.site / "hooks/out_const";
    // The constructor has already written a valid file: a row either replaces it or, with nullptr,
    // removes it.
    if (r.out_const) c.site.file("hooks/out_const", r.out_const);
    else fs::remove(oc);
    log_capture log;
    // The layer and the translator are in order here, so the status can only come from the
    // polarity settings.
    EXPECT_EQ(c.write({"top"}), RPD_ERR_POLARITY);
    EXPECT_EQ(c.files_out(), 0u);
    EXPECT_TRUE(c.calls().empty());
  }
}

TEST(RpdWrite, FilmSizeParse) {
  struct row {
    const char *text;
    int status;
    // Whole mils only. A 0 beside status 0 means the loop skips the comparison, as for "1.5x2",
    // which is checked after it.
    int x, y;   // mils
  } rows[] = {
      {"24000x28000", 0, 24000, 28000}, {"24000X28000", 0, 24000, 28000}, {"1.5x2", 0, 0, 0},
      {"24000", RPD_ERR_INTERNAL, 0, 0}, {"24000x", RPD_ERR_INTERNAL, 0, 0}, {"x28000", RPD_ERR_INTERNAL, 0, 0},
      {"24000xx28000", RPD_ERR_INTERNAL, 0, 0}, {"24000x28000x", RPD_ERR_INTERNAL, 0, 0},
      {"0x28000", RPD_ERR_INTERNAL, 0, 0}, {"-5x28000", RPD_ERR_INTERNAL, 0, 0},
      {"infxnan", RPD_ERR_INTERNAL, 0, 0}, {"999999999x1", RPD_ERR_INTERNAL, 0, 0}, {"", RPD_ERR_INTERNAL, 0, 0},
  };
  log_capture log;
  // The refused rows cover a missing number, a doubled or trailing separator, zero, a negative,
  // non-finite words and overflow: 999999999 mils at 10160 units each is about 1.0e13, far above
  // what a 32-bit int holds.
  for (const auto &r : rows) {
    SCOPED_TRACE(r.text);
    int x = 0, y = 0;
    size_t sep = 0;
    EXPECT_EQ(rpd_parse_film_size(r.text, &x, &y, &sep), r.status);
    if (r.status == 0 && r.x) {
      EXPECT_EQ(x, r.x * MIL);
      EXPECT_EQ(y, r.y * MIL);
      // The position of the separator in the text: five digits stand before it in "24000x28000".
      EXPECT_EQ(sep, 5u);
    }
  }
  int x = 0, y = 0;
  // The separator position is optional; a null pointer is accepted.
  ASSERT_EQ(rpd_parse_film_size("1.5x2", &x, &y, nullptr), 0);
  // A mil is 10160 units, so 1.5 * 10160 = 15240: the fraction is kept, not cut to whole mils.
  EXPECT_EQ(x, 15240);   // 1.5 mil
  EXPECT_EQ(y, 2 * MIL);
}

TEST(RpdWrite, FilmSizeWithoutTwoNumbersWritesNothing) {
  rpd_case c("rpd_film");
  tavtest::add_pad(c.layer("top"), 0, 0, 10 * MIL);
  // One number without a separator, refused by rpd_parse_film_size; here the same status must come
  // out of the whole export, with not even a features file made.
  std::snprintf(c.out.film_size, sizeof c.out.film_size, "24000");
  log_capture log;
  EXPECT_EQ(c.write({"top"}), RPD_ERR_INTERNAL);
  EXPECT_EQ(c.files_out(), 0u);
}

// ---- environment and the job file ------------------------------------------------------------------
TEST(RpdWrite, BreakSurfaceFlagSetsTheCopyTraversal) {
  struct row {
    // Unset and empty differ: unset leaves the flag on, while a variable set to an empty text
    // turns it off.
    const char *value;   // nullptr: unset
    bool on;
  } rows[] = {{nullptr, true}, {"Y", true}, {"y", true}, {"yes", true}, {"N", false}, {"no", false}, {"", false}};
  tav_out_lyr_struc entry{};
  tav_out_params_struc out{};
  out.lyrs = &entry;
  out.num_lyrs = 1;
  out.fill_value = 3 * MIL;
  for (const auto &r : rows) {
    SCOPED_TRACE(r.value ? r.value : "(unset)");
    env_guard env("HALVERN_RPD_BREAK_SURFACE", r.value);
    // Must come before rpd_set_travel_params, which takes the flag from the shared rpd_state and
    // not from the environment.
    ASSERT_EQ(rpd_read_env(), 0);
    EXPECT_EQ(rpd_state.break_surface, r.on);
    int udata = 7;
    dml_ftravel_struc prm;
    ASSERT_EQ(rpd_set_travel_params(&out, 5, &udata, 0, &prm), 0);
    // With the flag on, surfaces travel whole; with it off, both fields are 1 and surfaces arrive
    // as strokes of fill_value. Text and step-and-repeat are broken up either way.
    EXPECT_EQ(prm.surface_fill, r.on ? 0 : 1);
    EXPECT_EQ(prm.break_feat, r.on ? 0 : 1);
    EXPECT_EQ(prm.break_text, 1);
    EXPECT_EQ(prm.break_sr, 1);
    EXPECT_EQ(prm.fill_value, 3 * MIL);
    EXPECT_EQ(prm.lyrid, 5);
    // Compares the address: the caller's pointer must be handed through, not a copy of the value.
    EXPECT_EQ(prm.udata, &udata);
  }
  // rpd_state is global, so the flag of the last row would otherwise stay behind for later tests.
  rpd_state = rpd_state_struc{};
}

TEST(RpdWrite, JobFileRecords) {
  // Unset for the first export, where the server field must then read "/". The second guard below
  // ends first and returns to unset, then this one restores the original value.
  env_guard server("GERBER_PLOT_SERVER", nullptr);
  rpd_case c("rpd_prm");
  tavtest::add_pad(c.layer("top"), 0, 0, 10 * MIL);
  tavtest::add_pad(c.layer("bot"), 0, 0, 10 * MIL);
  std::snprintf(c.out.rpd_film_info1, sizeof c.out.rpd_film_info1, "F1");
  std::snprintf(c.out.rpd_film_info2, sizeof c.out.rpd_film_info2, "F2");
  // The two numbers after the image name: 4 is written as it is, while a count of 0 in the next
  // field comes out as 1.
  c.out.rpd_image_info2 = 4;
  c.out.rpd_image_info3 = 0;
  c.entries.assign(2, tav_out_lyr_struc{});
  std::snprintf(c.entries[0].name, sizeof c.entries[0].name, "top");
  std::snprintf(c.entries[1].name, sizeof c.entries[1].name, "bot");
  // Different flags on the two entries show that each HW_PARAMS record takes its first number from
  // its own layer.
  c.entries[0].hw_flag = 1;
  c.entries[1].hw_flag = 0;
  ASSERT_EQ(c.write_entries(), 0);
  std::string d = c.dir + "/";
  // One count line and three records for each image, in list order. FILM_INFO has the second info
  // text before the first, and the folder ends in a slash.
  EXPECT_EQ(tavtest::read_file(c.prm()), "NUM_OF_IMAGES 2"
                                         "\nIMAGE_INFO top.rpd 4 1 / " + d +
                                         "\nFILM_INFO F2 F1 24000 28000 "
                                         "\nHW_PARAMS 1 1 0 "
                                         "\nIMAGE_INFO bot.rpd 4 1 / " + d +
                                         "\nFILM_INFO F2 F1 24000 28000 "
                                         "\nHW_PARAMS 0 1 0 \n");
  EXPECT_TRUE(fs::exists(d + "top.rpd"));
  EXPECT_TRUE(fs::exists(d + "bot.rpd"));

  // A plot server and an image count of 3, a film size of another separator.
  env_guard server2("GERBER_PLOT_SERVER", "plotsrv");
  // A count other than 0 is written unchanged, so the record below reads 4 3.
  c.out.rpd_image_info3 = 3;
  std::snprintf(c.out.film_size, sizeof c.out.film_size, "100X200");
  ASSERT_EQ(c.write_entries(), 0);
  std::vector<std::string> l = lines_of(tavtest::read_file(c.prm()));
  // 1 + 2 * 3 lines again: the second export replaces the job file rather than adding to it.
  ASSERT_EQ(l.size(), 7u);
  EXPECT_EQ(l[1], "IMAGE_INFO top.rpd 4 3 plotsrv " + d);
  EXPECT_EQ(l[2], "FILM_INFO F2 F1 100 200 ");
}

// ---- the translator ----------------------------------------------------------------------------------
TEST(RpdWrite, TranslatorGetsItsFourArgumentsAndTheResultGoes) {
  rpd_case c("rpd_args");
  tavtest::add_pad(c.layer("top"), 0, 0, 10 * MIL);
  // Differs from the constructor's 2000, so the check shows that the value really comes from the
  // parameters.
  c.out.resolution = 4064;
  ASSERT_EQ(c.write({"top"}), 0);
  std::vector<std::string> calls = c.calls();
  ASSERT_EQ(calls.size(), 1u);
  std::string f = c.dir + "/top";
  std::string expect = "4|4064|" + f + "|" + f + ".rpd|";
  // Asserted first because the text after this prefix, the result file's path, is chosen by the
  // writer and can only be cut out once the rest matches.
  ASSERT_EQ(calls[0].substr(0, expect.size()), expect);
  std::string result = calls[0].substr(expect.size());
  EXPECT_FALSE(result.empty());
  EXPECT_FALSE(fs::exists(result)) << "result file left behind: " << result;
  EXPECT_EQ(tavtest::read_file(f + ".rpd"), tavtest::read_file(f));
}

TEST(RpdWrite, TranslatorFailuresEndTheExport) {
  struct row {
    const char *what;
    const char *answer;        // answer of the second layer's run (nullptr: none set)
    const char *script;        // replaces the translator (nullptr: the stand-in; "" removes it)
    bool other_status;         // a status of the run itself rather than RPD_ERR_TRANSLATOR
  } rows[] = {
      {"answer FAIL", "FAIL", nullptr, false},
      {"answer ok in small letters", "ok", nullptr, false},
      {"empty answer", "", nullptr, false},
      {"no result file", nullptr, "#!/bin/sh\ncp \"$2\" \"$3\"\nif [ \"$(basename \"$2\")\" = top ]; then echo OK > \"$4\"; else rm -f \"$4\"; fi\n", false},
      {"translator missing", nullptr, "", false},
      {"translator exits 1", nullptr, "#!/bin/sh\nexit 1\n", true},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    rpd_case c("rpd_fail");
    tavtest::add_pad(c.layer("top"), 0, 0, 10 * MIL);
    tavtest::add_pad(c.layer("bot"), 0, 0, 10 * MIL);
    if (r.answer) c.site.file("rpd/answer_bot", std::string(r.answer) + "\n");
    // The empty script must be tested first: it means the translator is removed, not replaced by
    // an empty file.
    if (r.script && !*r.script) fs::remove(c.site / "rpd/rpd.exe");
    else if (r.script) c.site.script("rpd/rpd.exe", r.script);
    log_capture log;
    int status = c.write({"top", "bot"});
    // When the translator itself exits with an error, only a status other than 0 is required, not
    // a particular one.
    if (r.other_status) EXPECT_NE(status, 0);
    else EXPECT_EQ(status, RPD_ERR_TRANSLATOR);
    // The layer that failed is named; no job file.
    std::string failed = r.script && (!*r.script || r.other_status) ? "top" : "bot";
    EXPECT_NE(log.text().find("RPD-Translator Error for layer: " + failed), std::string::npos) << log.text();
    EXPECT_FALSE(fs::exists(c.prm()));
    // The features file is written before the translator runs and stays after a failure, even when
    // "top" is the layer that failed.
    EXPECT_TRUE(fs::exists(c.dir + "/top"));
    if (failed == "bot") {
      // An image finished before the failure is not taken back.
      EXPECT_TRUE(fs::exists(c.dir + "/top.rpd"));
    }
  }
}

// ---- tool section ---------------------------------------------------------------------------------------
TEST(RpdWrite, ToolSectionDescribesEachLibrarySymbolOnce) {
  rpd_case c("rpd_tools");
  int top = c.layer("top");
  tavtest::add_pad(top, 0, 0, 10 * MIL);
  // A plain pad and line belong on the layer beside the symbols; having no library symbol, they
  // need no tool description.
  tavtest::add_line(top, 0, 0, 100 * MIL, 0, 5 * MIL);

  // Two round pads: the simple form.
  int two = tavtest::make_symbol(c.job, "two_pads");
  tavtest::add_pad(two, 0, 0, 10 * MIL);
  tavtest::add_pad(two, 20 * MIL, 0, 10 * MIL);
  // Contour forms: a diagonal square line, a surface, a negative pad.
  int diag = tavtest::make_symbol(c.job, "diag_sq");
  tavtest::add_line(diag, 0, 0, 10 * MIL, 10 * MIL, 4 * MIL, DML_F_SYM_SQUARE);
  int surf = tavtest::make_symbol(c.job, "surf");
  tavtest::add_rect_surface(surf, 0, 0, 10 * MIL, 10 * MIL);
  int neg = tavtest::make_symbol(c.job, "neg");
  tavtest::add_pad(neg, 0, 0, 20 * MIL);
  tavtest::add_pad(neg, 0, 0, 5 * MIL, 0, 0, 0, 1);
  // A square line along x stays simple.
  int flat = tavtest::make_symbol(c.job, "flat_sq");
  tavtest::add_line(flat, 0, 0, 10 * MIL, 0, 4 * MIL, DML_F_SYM_SQUARE);

  // Every symbol is used at least once, since the tool section is built from the symbols the layer
  // uses. The two placements after this, turned and mirrored, must not add a second description.
  for (int s : {two, diag, surf, neg, flat}) tavtest::add_pad(top, 500 * MIL, 500 * MIL, s, DML_F_SYM_LIB);
  tavtest::add_pad(top, 700 * MIL, 500 * MIL, two, DML_F_SYM_LIB, 1);      // used again, turned
  tavtest::add_pad(top, 900 * MIL, 500 * MIL, two, DML_F_SYM_LIB, 0, 1);   // and mirrored

  ASSERT_EQ(c.write({"top"}), 0);
  std::string tools = between(c.features("top"), "#START_TOOL_SECTION", "\n#END_TOOL_SECTION");
  // The first simple description and the last one of either form must be at the same place, which
  // rules out a repeat. Two failed searches would also be equal, so the assertion below checks
  // that one was found.
  EXPECT_EQ(tools.find("\n#DS two_pads s "), tools.rfind("\n#DS two_pads "));
  size_t at = tools.find("\n#DS two_pads s ");
  ASSERT_NE(at, std::string::npos) << tools;
  std::string two_text = tools.substr(at, tools.find("\n#EOS", at) - at);
  // Coordinates in the tool section are mils with three decimals, so the second pad stands at
  // 20.000; the feature section uses inches instead.
  EXPECT_EQ(two_text, "\n#DS two_pads s "
                      "\n#P    0.000    0.000 r10 P 0 0 N"
                      "\n#P   20.000    0.000 r10 P 0 0 N");
  EXPECT_NE(tools.find("\n#DS flat_sq s \n#L    0.000    0.000   10.000    0.000 s4 P  0\n#EOS"),
            std::string::npos) << tools;
  for (const char *name : {"diag_sq", "surf", "neg"}) {
    // The "c" form carries a layer header inside the description. The text stops before the
    // layer's name, which the test leaves open.
    std::string ds = std::string("\n#DS ") + name + " c ### Layer - ";
    EXPECT_NE(tools.find(ds), std::string::npos) << name << "\n" << tools;
    EXPECT_EQ(tools.find(ds), tools.rfind(std::string("\n#DS ") + name + " ")) << name;
  }
  // The contour form is a contourized pad: a surface record.
  size_t neg_at = tools.find("\n#DS neg c ");
  EXPECT_NE(tools.find("\n#S ", neg_at), std::string::npos);
  // Only "top" may remain: the layers made for the contour forms have to be removed again.
  EXPECT_EQ(c.num_layers(), 1) << "temporary layers left in the step";
}

// A standard symbol other than a round or square (a symbol entity without
// features of its own) is described by its outline.
TEST(RpdWrite, StandardSymbolIsWrittenInContourForm) {
  rpd_case c("rpd_std");
  int top = c.layer("top");
  dml_fsymlib_struc d{};
  // The name is first parsed into a description, from which a symbol entity is then made in the
  // job; the pad below refers to that entity by its id.
  ASSERT_EQ(dml__fsymlib_name2struc("rect20x10", 0, &d), 0);
  int sym_type = -1, sym = -1;
  ASSERT_EQ(dml__fsymlib_create(c.job, &d, &sym_type, &sym), 0);
  // The type must be the library one, otherwise the pad would not go through the tool section at
  // all.
  ASSERT_EQ(sym_type, DML_F_SYM_LIB);
  tavtest::add_pad(top, 100 * MIL, 100 * MIL, sym, DML_F_SYM_LIB);
  ASSERT_EQ(c.write({"top"}), 0);
  std::string tools = between(c.features("top"), "#START_TOOL_SECTION", "\n#END_TOOL_SECTION");
  size_t at = tools.find("\n#DS rect20x10 c ### Layer - ");
  ASSERT_NE(at, std::string::npos) << tools;
  EXPECT_NE(tools.find("\n#S ", at), std::string::npos) << tools;
}

TEST(RpdWrite, LayerWithoutLibrarySymbolsHasAnEmptyToolSection) {
  rpd_case c("rpd_notools");
  int top = c.layer("top");
  tavtest::add_pad(top, 100 * MIL, 200 * MIL, 10 * MIL);
  ASSERT_EQ(c.write({"top"}), 0);
  std::string text = c.features("top");
  // Everything before the feature section is compared exactly: with no library symbol the two tool
  // markers follow each other directly.
  EXPECT_EQ(text.substr(0, text.find("#START_FEATURE_SECTION")),
            "### Layer - top -  features data ###\n\n#START_TOOL_SECTION\n#END_TOOL_SECTION\n");
  // The layer's corner (pad edge) is moved to the origin: the pad centre at 5 mils.
  std::string feats = between(text, "#START_FEATURE_SECTION  ", "\n#END_FEATURE_SECTION  ");
  // In inches: the pad's edge lies 5 mils from its centre, so (100, 200) less the corner (95, 195)
  // leaves 5 mils, or 0.005.
  EXPECT_NE(feats.find("#P 0.005 0.005 r10 "), std::string::npos) << feats;
  // The end marker is 23 characters with its leading newline and two trailing blanks, so the file
  // must end there without another newline.
  EXPECT_EQ(text.substr(text.size() - 23), "\n#END_FEATURE_SECTION  ");
}

// ---- feature section -------------------------------------------------------------------------------------
TEST(RpdWrite, DiagonalSquareLinesReachTheFeatureSectionAsPieces) {
  struct row {
    const char *what;
    int xe, ye, sym_type;
    // Only a square line that is neither horizontal nor vertical is split; a round one looks the
    // same at any angle and stays whole.
    bool pieces;
  } rows[] = {
      {"diagonal square", 100 * MIL, 100 * MIL, DML_F_SYM_SQUARE, true},
      {"horizontal square", 100 * MIL, 0, DML_F_SYM_SQUARE, false},
      {"vertical square", 0, 100 * MIL, DML_F_SYM_SQUARE, false},
      {"diagonal round", 100 * MIL, 100 * MIL, DML_F_SYM_ROUND, false},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    rpd_case c("rpd_diag");
    tavtest::add_line(c.layer("top"), 0, 0, r.xe, r.ye, 10 * MIL, r.sym_type);
    ASSERT_EQ(c.write({"top"}), 0);
    std::vector<std::string> l =
        lines_of(between(c.features("top"), "#START_FEATURE_SECTION  ", "\n#END_FEATURE_SECTION  "));
    int n = count_prefix(l, "#L ");
    if (r.pieces) {
      EXPECT_GT(n, 1);
      // The rest of the start marker's own line counts as one line, hence the 1; all others must
      // be line or arc records.
      EXPECT_EQ(count_prefix(l, "#L ") + count_prefix(l, "#A "), static_cast<int>(l.size()) - 1);
    } else {
      EXPECT_EQ(n, 1);
      // The rest of the marker's line and the single record.
      EXPECT_EQ(l.size(), 2u);
    }
  }
}

TEST(RpdWrite, FeatureSectionHoldsARecordPerFeatureAndAnImagePerLayer) {
  rpd_case c("rpd_count");
  int top = c.layer("top"), bot = c.layer("bot");
  int n = 0;
  // Each pass adds a round pad, a square pad, a line and an arc, so n reaches 80, and the surface
  // below makes it 81. None of them is split: the lines are horizontal and the surface stays
  // whole.
  for (int i = 0; i < 20; i++, n += 4) {
    tavtest::add_pad(top, i * 50 * MIL, 0, 10 * MIL);
    tavtest::add_pad(top, i * 50 * MIL, 100 * MIL, 12 * MIL, DML_F_SYM_SQUARE);
    tavtest::add_line(top, i * 50 * MIL, 200 * MIL, i * 50 * MIL + 30 * MIL, 200 * MIL, 5 * MIL);
    tavtest::add_arc(top, i * 50 * MIL, 300 * MIL, i * 50 * MIL + 20 * MIL, 300 * MIL, i * 50 * MIL + 10 * MIL,
                     300 * MIL, 5 * MIL, 0);
  }
  tavtest::add_rect_surface(top, 0, 400 * MIL, 100 * MIL, 500 * MIL);
  n++;
  tavtest::add_pad(bot, 0, 0, 10 * MIL);
  ASSERT_EQ(c.write({"top", "bot"}), 0);
  std::vector<std::string> l =
      lines_of(between(c.features("top"), "#START_FEATURE_SECTION  ", "\n#END_FEATURE_SECTION  "));
  int records = count_prefix(l, "#P ") + count_prefix(l, "#L ") + count_prefix(l, "#A ") + count_prefix(l, "#S ");
  EXPECT_EQ(records, n);
  EXPECT_EQ(count_prefix(l, "#S "), 1);
  std::vector<std::string> prm = lines_of(tavtest::read_file(c.prm()));
  // Two layers give two images, however many features each has.
  EXPECT_EQ(prm[0], "NUM_OF_IMAGES 2");
  EXPECT_EQ(count_prefix(prm, "IMAGE_INFO "), 2);
  EXPECT_EQ(c.num_layers(), 2) << "temporary layers left in the step";
}

// The layer's corner, after the entry's turn and mirror, lands on the
// origin; the entry's shift then moves it away by the shift.
TEST(RpdWrite, LayerCornerMovedToTheOrigin) {
  struct row {
    const char *what;
    int flags;
    double angle;
    int x_shift, y_shift;
  } rows[] = {
      {"as placed", 0, 0, 0, 0},
      {"turned 90", TAV_OUT_FTRANS_ROTATE, 90, 0, 0},
      {"mirrored", TAV_OUT_FTRANS_MIRROR, 0, 0, 0},
      {"turned 270 and mirrored", TAV_OUT_FTRANS_ROTATE | TAV_OUT_FTRANS_MIRROR, 270, 0, 0},
      {"shifted", 0, 0, 50 * MIL, 20 * MIL},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    rpd_case c("rpd_corner");
    int top = c.layer("top");
    tavtest::add_pad(top, 100 * MIL, 200 * MIL, 10 * MIL);
    // The second pad is offset unevenly, so each turn or mirror brings a different point into the
    // lower left corner.
    tavtest::add_pad(top, 300 * MIL, 250 * MIL, 10 * MIL);
    c.entries.assign(1, tav_out_lyr_struc{});
    std::strcpy(c.entries[0].name, "top");
    c.entries[0].f_trans.flags = r.flags;
    c.entries[0].f_trans.angle = r.angle;
    // The transform's own x and y are set in every row, yet must not show in the result, because
    // the corner is moved to the origin afterwards.
    c.entries[0].f_trans.x = 40 * MIL;
    c.entries[0].f_trans.y = 70 * MIL;
    c.entries[0].x_shift = r.x_shift;
    c.entries[0].y_shift = r.y_shift;
    ASSERT_EQ(c.write_entries(), 0);
    double xmin = 1e9, ymin = 1e9;
    int pads = 0;
    for (const auto &l : lines_of(between(c.features("top"), "#START_FEATURE_SECTION  ", "\n#END_FEATURE_SECTION"))) {
      double x = 0, y = 0;
      // Only pad records give two numbers here; the marker's line is passed over.
      if (std::sscanf(l.c_str(), "#P %lf %lf", &x, &y) != 2) continue;
      pads++;
      // Takes off the pad's radius, 5 mils in inches, to get from centre to edge.
      xmin = std::min(xmin, x - 0.005);
      ymin = std::min(ymin, y - 0.005);
    }
    // Without this check an empty section would leave both minimums at their starting value and
    // hide the real cause.
    EXPECT_EQ(pads, 2);
    // There are 1000 * 10160 units in an inch, so a shift of 50 mils must put the edge at 0.05 and
    // one of 20 mils at 0.02.
    EXPECT_NEAR(xmin, r.x_shift / 10160000.0, 1e-6);
    EXPECT_NEAR(ymin, r.y_shift / 10160000.0, 1e-6);
  }
}

// With the break-surface flag off a surface reaches the feature section as
// the strokes of fill_value; on, as one surface record.
TEST(RpdWrite, BreakSurfaceOffFillsSurfaces) {
  for (const char *flag : {"N", "Y"}) {
    SCOPED_TRACE(flag);
    // Set before the export, since the writer reads the variable when it runs.
    env_guard env("HALVERN_RPD_BREAK_SURFACE", flag);
    rpd_case c("rpd_fill");
    tavtest::add_rect_surface(c.layer("top"), 0, 0, 50 * MIL, 30 * MIL);
    c.out.fill_value = 5 * MIL;
    ASSERT_EQ(c.write({"top"}), 0);
    std::vector<std::string> l =
        lines_of(between(c.features("top"), "#START_FEATURE_SECTION  ", "\n#END_FEATURE_SECTION"));
    bool off = flag[0] == 'N';
    EXPECT_EQ(count_prefix(l, "#S "), off ? 0 : 1);
    if (off) {
      // The 50 by 30 mil area is far wider than one 5 mil stroke, so more than one record is
      // needed to fill it.
      EXPECT_GT(count_prefix(l, "#L ") + count_prefix(l, "#A "), 1);
    }
  }
}

// ---- refused input -------------------------------------------------------------------------------------------
TEST(RpdWrite, RefusedInput) {
  struct row {
    const char *what;
    std::function<void(rpd_case &)> spoil;
    int status;
    // A missing second layer leaves the first one's features file and image. A bad resolution is
    // refused only after the first features file, so 1. The blocked job file leaves two files for
    // each layer plus the folder put in its place, 5. For the long path only the new subfolder is
    // counted.
    size_t files;   // files left in the output folder
  } rows[] = {
      {"layer missing in the step", [](rpd_case &c) { c.entries[1] = tav_out_lyr_struc{}; std::strcpy(c.entries[1].name, "nope"); },
       RPD_ERR_INTERNAL, 2},
      {"resolution 0", [](rpd_case &c) { c.out.resolution = 0; }, RPD_ERR_INTERNAL, 1},
      {"resolution -5", [](rpd_case &c) { c.out.resolution = -5; }, RPD_ERR_INTERNAL, 1},
      {"features file cannot be written", [](rpd_case &c) { fs::remove_all(c.dir); }, RPD_ERR_OPEN, 0},
      {"job file cannot be written", [](rpd_case &c) { fs::create_directories(c.prm()); }, RPD_ERR_OPEN, 5},
      {"features path over 512 characters",
       [](rpd_case &c) { std::string p(200, 'p'); std::snprintf(c.out.prefix, sizeof c.out.prefix, "%s", p.substr(0, 99).c_str());
                         // The prefix and the two folder names alone make 99 + 200 + 200 = 499
                         // characters; the base folder, separators and layer name take the path
                         // over 512, while each single name stays within common file system
                         // limits.
                         std::string d = c.dir + "/" + std::string(200, 'd') + "/" + std::string(200, 'e');
                         fs::create_directories(d); std::snprintf(c.out.dir_path, sizeof c.out.dir_path, "%s", d.c_str()); },
       RPD_ERR_OPEN, 1},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    rpd_case c("rpd_bad");
    tavtest::add_pad(c.layer("top"), 0, 0, 10 * MIL);
    tavtest::add_pad(c.layer("bot"), 0, 0, 10 * MIL);
    c.entries.assign(2, tav_out_lyr_struc{});
    std::strcpy(c.entries[0].name, "top");
    std::strcpy(c.entries[1].name, "bot");
    // Runs last, on a case that is otherwise complete, so each row breaks just one thing.
    r.spoil(c);
    log_capture log;
    EXPECT_EQ(c.write_entries(), r.status);
    // Not fs::exists, because one row puts a folder at this path on purpose.
    EXPECT_FALSE(fs::is_regular_file(c.prm()));
    // One row removes the output folder, and files_out cannot list a folder that is gone.
    if (fs::exists(c.dir)) {
      EXPECT_EQ(c.files_out(), r.files);
    }
    EXPECT_EQ(c.num_layers(), 2) << "temporary layers left in the step";
  }
}

// A stop at a layer's first step writes nothing, at its second removes the
// half-written features file, at its third keeps the file but runs no
// translator; never a job file.
TEST(RpdWrite, StopRequests) {
  for (int at = 1; at <= 3; at++) {
    SCOPED_TRACE("stop at step " + std::to_string(at));
    rpd_case c("rpd_stop");
    tavtest::add_pad(c.layer("top"), 0, 0, 10 * MIL);
    // The stop point is a setting of the whole process, so it is cleared right after the export,
    // before any check, and cannot reach later exports.
    gen__com_progress_stop_at(at);
    int status = c.write({"top"});
    gen__com_progress_stop_at(0);
    EXPECT_EQ(status, RPD_ERR_STOP);
    EXPECT_EQ(fs::exists(c.dir + "/top"), at == 3);
    EXPECT_TRUE(c.calls().empty());
    EXPECT_FALSE(fs::exists(c.prm()));
    EXPECT_EQ(c.num_layers(), 1) << "temporary layers left in the step";
  }
}

TEST(RpdWrite, EmptyLayerListLogsAndSucceeds) {
  rpd_case c("rpd_empty");
  log_capture log;
  // Passes a null list with count 0: this counts as success, and not even a job file is made.
  EXPECT_EQ(c.write({}), 0);
  EXPECT_NE(log.text().find("Empty layer list in step: pcb"), std::string::npos) << log.text();
  EXPECT_EQ(c.files_out(), 0u);
}

// ---- the host program -------------------------------------------------------------------------------------------
TEST(RpdWriteTool, WritesFeaturesImagesAndTheJobFile) {
  tavtest::scratch_db db;
  std::string dbq = tavtest::shell_quote(db.path());
  {
    // The job is made by hand, saved and closed before the tool runs, because the tool opens the
    // database by its path and sees only what has been stored.
    int job = tavtest::make_job("rpd_tool");
    int step = tavtest::make_step(job, "pcb");
    tavtest::add_row(job, "top", DML_CTX_BOARD, DML_LYR_SIGNAL);
    tavtest::add_pad(tavtest::layer_of(step, "top"), 0, 0, 12 * MIL);
    ASSERT_EQ(dml__data_save(job), 0);
    ASSERT_EQ(dml__data_close_no_delete(job), 0);
  }
  site_dir s("rpd_tool_site");
  s.script("rpd/rpd.exe", k_translator);
  s.file("hooks/out_const", "RPD polarity_level 2 1 1\n");
  std::string out = db.path() + "/out";
  fs::create_directories(out);
  // The option with the "layer." prefix is meant for the layer's entry and shows up as the first
  // HW_PARAMS number; the others set export parameters.
  std::string cmd = "--db " + dbq + " --site " + tavtest::shell_quote(s.dir.str()) +
                    " write rpd --job rpd_tool --step pcb --layer top --dir " + tavtest::shell_quote(out) +
                    " --opt film_size=24000x28000 --opt resolution=2000 --opt rpd_image_info3=0 --opt layer.hw_flag=1";
  tavtest::tool_result r = tavtest::run_tav(cmd);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(out + "/top\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(out + "/rpd_tool.prm"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(out + "/top.rpd"));
  std::vector<std::string> prm = lines_of(tavtest::read_file(out + "/rpd_tool.prm"));
  // One count line and the three records of the single image.
  ASSERT_EQ(prm.size(), 4u);
  // rpd_image_info2 was not given and reads 0, while the given image count of 0 is written as 1.
  EXPECT_EQ(prm[1], "IMAGE_INFO top.rpd 0 1 / " + out + "/");
  EXPECT_EQ(prm[3], "HW_PARAMS 1 1 0 ");

  r = tavtest::run_tav("--db " + dbq + " --site " + tavtest::shell_quote(s.dir.str()) +
                       " write rpd --job rpd_tool --step pcb --layer top --dir " + tavtest::shell_quote(out) +
                       " --opt film_size=24000 --opt resolution=2000");
  // The first run's files are still in the folder, so this run is judged by its exit code and
  // message alone, and the message may be on either stream.
  EXPECT_NE(r.code, 0);
  EXPECT_NE((r.out + r.err).find("film size"), std::string::npos) << r.out << r.err;
}

} // namespace
