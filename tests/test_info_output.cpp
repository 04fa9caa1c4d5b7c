// Info answers in the plain output methods: csh lines with their alignment,
// arrays and escaping, display, tab-delimited and web-report text, the
// EXISTS answers, and the HTML page made from web-report text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "gen/gen.h"
#include "html/html.h"
#include "info/tav_info_int.h"

namespace {

// Builds the parameter table the writers take: all names selected, numbered from 0, closed by an
// entry with a null name. Only the pointers are kept, so the names must outlive the table, as
// string literals do.
std::vector<param_def> params(std::initializer_list<const char *> names) {
  std::vector<param_def> p;
  int u = 0;
  for (const char *n : names) p.push_back(param_def{n, u++, true});
  p.push_back(param_def{nullptr, 0, false});
  return p;
}

// Puts the values into the slots in order, so value k belongs to parameter k of the table. The
// strings go through the pool, which the fixture resets around each test. EXPECT is used because
// ASSERT cannot stand in a function that returns a value.
param_str element(std::initializer_list<const char *> values) {
  param_str e{};
  int k = 0;
  for (const char *v : values) EXPECT_EQ(info_pool_add_str(&e.slot[k++], v), 0);
  return e;
}

// Runs a writer on a stream in memory and returns its text. The buffer and its length are only
// settled once the stream is closed, so fclose comes before the copy, and the buffer is the
// caller's to free.
template <class F> std::string capture(F &&write) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *fp = open_memstream(&buf, &len);
  EXPECT_EQ(write(fp), 0);
  std::fclose(fp);
  std::string out(buf, len);
  std::free(buf);
  return out;
}

// The writers read the global state, so each test starts with an emptied pool and known settings.
// The entity j/s becomes the first title of web reports. TearDown also frees the value and unit
// strings that the ATTR test allocates.
struct InfoOutput : ::testing::Test {
  void SetUp() override {
    info_pool_reset();
    state.list_sep = ',';
    std::snprintf(state.report_entity, sizeof state.report_entity, "j/s");
  }
  void TearDown() override {
    info_pool_reset();
    info_free_param_strings();
  }
};

TEST_F(InfoOutput, ScriptAlignsNamesAndValues) {
  auto p = params({"xmin", "ymin", "xmax", "ymax"});
  param_str e = element({"0.5", "-1.25", "10", "2"});
  // The arguments after the table are the array flag, the serial (-1 for none), the elements and
  // their count. Padding goes behind the closing quote up to the longest value: '-1.25' has five
  // characters, so '2' gets four blanks.
  EXPECT_EQ(capture([&](FILE *fp) { return info_write_script("LIMITS", p.data(), 0, -1, &e, 1, fp); }),
            "set gLIMITSxmin = '0.5'  \n"
            "set gLIMITSymin = '-1.25'\n"
            "set gLIMITSxmax = '10'   \n"
            "set gLIMITSymax = '2'    \n");
  // Only the selected parameters, and nothing when none is.
  p[1].selected = p[2].selected = false;
  EXPECT_EQ(capture([&](FILE *fp) { return info_write_script("LIMITS", p.data(), 0, -1, &e, 1, fp); }),
            "set gLIMITSxmin = '0.5'\n"
            "set gLIMITSymax = '2'  \n");
  p[0].selected = p[3].selected = false;
  EXPECT_EQ(capture([&](FILE *fp) { return info_write_script("LIMITS", p.data(), 0, -1, &e, 1, fp); }), "");
}

TEST_F(InfoOutput, ScriptArrays) {
  auto p = params({"step", "nx"});
  // An array is written as one variable per parameter, with element k in position k of each. Every
  // position is as wide as its longest value, so '22' is padded to the width of 'bbb', and an
  // empty value keeps its place as ''.
  param_str es[] = {element({"a", "1"}), element({"bbb", "22"}), element({"c", ""})};
  EXPECT_EQ(capture([&](FILE *fp) { return info_write_script("SR", p.data(), 1, -1, es, 3, fp); }),
            "set gSRstep = ('a' 'bbb' 'c')\n"
            "set gSRnx   = ('1' '22'  '' )\n");
  // No elements is a valid answer, and the pointer may then be null. The variables are still set,
  // to empty lists, so a script can use them.
  EXPECT_EQ(capture([&](FILE *fp) { return info_write_script("SR", p.data(), 1, -1, nullptr, 0, fp); }),
            "set gSRstep = ()\n"
            "set gSRnx   = ()\n");
  // Columns whose widths add up to 40000 or more are not filled.
  std::string a(20000, 'a'), b(20000, 'b');
  param_str wide[] = {element({a.c_str(), "x"}), element({b.c_str(), "yy"})};
  std::string out = capture([&](FILE *fp) { return info_write_script("SR", p.data(), 1, -1, wide, 2, fp); });
  EXPECT_NE(out.find("\nset gSRnx   = ('x' 'yy')\n"), std::string::npos);
  // Rows without parameters: one variable, values not filled.
  param_str names[] = {element({"job1"}), element({"j2"})};
  EXPECT_EQ(capture([&](FILE *fp) { return info_write_script("JOBS_LIST", nullptr, 1, -1, names, 2, fp); }),
            "set gJOBS_LIST = ('job1' 'j2')\n");
  EXPECT_EQ(capture([&](FILE *fp) { return info_write_script("JOBS_LIST", nullptr, 1, -1, nullptr, 0, fp); }),
            "set gJOBS_LIST = ()\n");
  EXPECT_EQ(capture([&](FILE *fp) { return info_write_script("NUM_SR", nullptr, 0, -1, names, 1, fp); }),
            "set gNUM_SR = 'job1'\n");
}

TEST_F(InfoOutput, ScriptEscapesWhatWouldLeaveTheQuotes) {
  param_str e = element({"it's `date`\nend"});
  // A quote or backtick closes the quoted text, stands there behind a backslash, and the quotes
  // open again. A line break stays inside the quotes with a backslash before it, as csh needs to
  // carry a string over the line end.
  EXPECT_EQ(capture([&](FILE *fp) { return info_write_script("TITLE", nullptr, 0, -1, &e, 1, fp); }),
            "set gTITLE = 'it'\\''s '\\`'date'\\`'\\\nend'\n");
  // The escaped form counts for the column width.
  auto p = params({"name", "val"});
  // The name o'k takes six characters once escaped, so '1' in the same position gets five blanks
  // of padding before the separator.
  param_str es[] = {element({"o'k", "1"}), element({"b", "2"})};
  EXPECT_EQ(capture([&](FILE *fp) { return info_write_script("X", p.data(), 1, -1, es, 2, fp); }),
            "set gXname = ('o'\\''k' 'b')\n"
            "set gXval  = ('1'      '2')\n");
}

TEST_F(InfoOutput, ScriptAttrAddsValueAndUnitLines) {
  auto p = params({"name", "val"});
  param_str es[] = {element({".comment", "hello"}), element({".x", "12.5 mil"})};
  // These two arrays run parallel to the elements: entry i holds the value and the unit of element
  // i, in the slot of the parameter they belong to. They come from GEN_CALLOC because
  // info_free_param_strings releases them in TearDown.
  state.param_val_strings = static_cast<param_str *>(GEN_CALLOC(2, sizeof(param_str)));
  state.param_units_strings = static_cast<param_str *>(GEN_CALLOC(2, sizeof(param_str)));
  state.num_param_strings = 2;
  for (int i = 0; i < 2; i++) {
    info_pool_add_str(&state.param_val_strings[i].slot[0], "");
    info_pool_add_str(&state.param_units_strings[i].slot[0], "");
  }
  // Slot 1 is val, the second parameter. "12.5 mil" is split into 12.5 and mil, while a value
  // without a unit gets an empty unit, so the extra lines have as many entries as the others.
  info_pool_add_str(&state.param_val_strings[0].slot[1], "hello");
  info_pool_add_str(&state.param_units_strings[0].slot[1], "");
  info_pool_add_str(&state.param_val_strings[1].slot[1], "12.5");
  info_pool_add_str(&state.param_units_strings[1].slot[1], "mil");
  EXPECT_EQ(capture([&](FILE *fp) { return info_write_script("ATTR", p.data(), 1, -1, es, 2, fp); }),
            "set gATTRname   = ('.comment' '.x'      )\n"
            "set gATTRval    = ('hello'    '12.5 mil')\n"
            "set gATTRvalue2 = ('hello'    '12.5'    )\n"
            "set gATTRunit2  = (''         'mil'     )\n");
  // Without val: no extra lines, and the widths of the name values only.
  p[1].selected = false;
  EXPECT_EQ(capture([&](FILE *fp) { return info_write_script("ATTR", p.data(), 1, -1, es, 2, fp); }),
            "set gATTRname   = ('.comment' '.x')\n");
}

TEST_F(InfoOutput, DisplayTabDelimAndWebReport) {
  auto p = params({"step", "nx"});
  param_str es[] = {element({"a", ""}), element({"b", "2"})};
  param_str names[] = {element({"j1"}), element({""})};
  // Serials passed to the writers count from 0, so 3 prints as SR[4]. An empty value is shown as
  // two quotes, but as two blanks in a web report with parameters. Without elements the tab form
  // prints nothing, not even its heading.
  struct {
    const char *what;
    std::string got, want;
  } cases[] = {
      {"display array",
       capture([&](FILE *fp) { return info_write_display("SR", p.data(), 1, -1, es, 2, fp); }),
       "SR[1]:step=a,nx=\"\"\nSR[2]:step=b,nx=2\n"},
      {"display serial 4",
       capture([&](FILE *fp) { return info_write_display("SR", p.data(), 1, 3, es, 1, fp); }),
       "SR[4]:step=a,nx=\"\"\n"},
      {"display no params",
       capture([&](FILE *fp) { return info_write_display("JOBS_LIST", nullptr, 1, -1, names, 2, fp); }),
       "JOBS_LIST[1]=j1\nJOBS_LIST[2]=\"\"\n"},
      {"display scalar",
       capture([&](FILE *fp) { return info_write_display("NUM_SR", nullptr, 0, -1, names, 1, fp); }),
       "NUM_SR=j1\n"},
      {"tab array",
       capture([&](FILE *fp) { return info_write_tab_delim("SR", p.data(), 1, -1, es, 2, fp); }),
       "SR:\n \tstep\tnx\t\nSR[1]:\ta\t\"\"\nSR[2]:\tb\t2\n"},
      {"tab no params",
       capture([&](FILE *fp) { return info_write_tab_delim("JOBS_LIST", nullptr, 1, -1, names, 2, fp); }),
       " \tJOBS_LIST:\nJOBS_LIST[1]\tj1\nJOBS_LIST[2]\t\"\"\n"},
      {"tab empty",
       capture([&](FILE *fp) { return info_write_tab_delim("SR", p.data(), 1, -1, nullptr, 0, fp); }), ""},
      {"web array",
       capture([&](FILE *fp) { return info_write_web_report("SR", p.data(), 1, -1, es, 2, fp); }),
       "<title>j/s\n<title>SR:\n<tab_title> \tstep\tnx\n<tab_line>1\ta\t  \n<tab_line>2\tb\t2\n"},
      {"web no params",
       capture([&](FILE *fp) { return info_write_web_report("JOBS_LIST", nullptr, 1, -1, names, 2, fp); }),
       "<title>j/s\n<title> \tJOBS_LIST:\n<tab_title>\n<tab_line>1\tj1\n<tab_line>2\t\"\"\n"},
  };
  for (auto &c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST_F(InfoOutput, ExistsAnswers) {
  // The yes or no is written without quotes in a script, unlike other values.
  EXPECT_EQ(capture([](FILE *fp) { return info_write_exists(false, INFO_SCRIPT, fp, nullptr, 0, nullptr); }),
            "set gEXISTS = no\n");
  EXPECT_EQ(capture([](FILE *fp) { return info_write_exists(true, INFO_DISPLAY, fp, nullptr, 0, nullptr); }),
            "EXISTS = yes\n");
  EXPECT_EQ(capture([](FILE *fp) { return info_write_exists(true, INFO_TAB_DELIM, fp, nullptr, 0, nullptr); }),
            "EXISTS = yes\n");
}

TEST_F(InfoOutput, WriterRefusesBadArguments) {
  // Each refused call is an internal error, and the log would otherwise be filled with reports of
  // failures that are wanted here.
  gen__log_set_quiet(1);
  param_str e{};
  EXPECT_EQ(info_write_display(nullptr, nullptr, 0, -1, &e, 1, stdout), INFO_ERR_INTERNAL);
  // A null element pointer is refused because the count is 1; with a count of 0 it is accepted, as
  // the array test shows.
  EXPECT_EQ(info_write_display("X", nullptr, 0, -1, nullptr, 1, stdout), INFO_ERR_INTERNAL);
  EXPECT_EQ(info_write_script("X", nullptr, 0, -1, &e, -1, stdout), INFO_ERR_INTERNAL);
  gen__log_set_quiet(0);
}

// A row run through the dispatch: -s picks one element of an act array,
// parameters not asked for are neither filled nor printed.
int fake_count(int, int, const info_options_struc *, const char *, int *count) {
  *count = 3;
  return 0;
}
int fake_act(int, int index, int, param_def *p, const info_options_struc *, const char *, param_str *e) {
  // info_next_param moves ind to the next selected parameter and ends the loop after the last,
  // which is why ind starts at -1. Each value is the name followed by the element's index, so b of
  // the second element is b1.
  for (int ind = -1; info_next_param(p, &ind);) {
    std::string v = std::string(p[ind].str) + std::to_string(index);
    if (int s = info_pool_add_str(&e->slot[ind], v.c_str())) return s;
  }
  return 0;
}

TEST_F(InfoOutput, DispatchSerialsAndSelection) {
  auto p = params({"a", "b"});
  // The row points into p rather than holding a copy, so the dispatch changes the selection of
  // this very table. That is what the check on p[0] looks at.
  data_def row{"FAKE", 1, 0, p.data(), nullptr, fake_count, fake_act, nullptr, nullptr};
  state.output_method = INFO_DISPLAY;
  auto *req = new data_req();
  // -1 asks for all elements. It has to be set by hand, since 0 would mean the first element.
  req->serial = -1;
  auto run = [&](data_req *r) {
    return capture([&](FILE *fp) { return info_run_data_type(1, &row, "j", r, INFO_DISPLAY, fp, 0, nullptr, nullptr); });
  };
  EXPECT_EQ(run(req), "FAKE[1]:a=a0,b=b0\nFAKE[2]:a=a1,b=b1\nFAKE[3]:a=a2,b=b2\n");
  req->serial = 1;
  // The request names B in capitals and the table has b, so parameter names are matched without
  // regard to case.
  std::snprintf(req->list[0], sizeof req->list[0], "B");
  req->num_list = 1;
  EXPECT_EQ(run(req), "FAKE[2]:b=b1\n");
  EXPECT_FALSE(p[0].selected);
  // The fixture does not restore the output method, so the test does, or later tests would start
  // with display.
  state.output_method = INFO_SCRIPT;
  delete req;
}

TEST(InfoHtml, PageEscapesEveryValue) {
  char dir[GEN_PATH_MAX];
  ASSERT_EQ(gen__fs_tempname(nullptr, "html_test", dir), 0);
  ASSERT_EQ(gen__fs_create_dir(dir, 0700, 0, nullptr), 0);
  std::string text = std::string(dir) + "/report.txt";
  {
    // The block closes the stream, so the whole text is on disk before the page is made from it.
    std::ofstream f(text);
    f << "<title>j/<b>s</b>\n<title>SR:\n<tab_title> \tstep\tnx\n<tab_line>1\ta&b\t  \n"
         "<title>### Layer - top features data ###\n<text>#P 1 2 r<10> P\n</text><title>after\n";
  }
  ASSERT_EQ(tav__html_create_report(text.c_str(), 1, "../../evil name", ""), 0);
  // Slashes and blanks in the given name become underscores, which keeps the page in the folder of
  // its text. Searching backwards from position 0 tests whether the path starts this way.
  std::string page = tav__html_last_report();
  // Beside the text, under a name of its own.
  EXPECT_EQ(page.rfind(std::string(dir) + "/.._.._evil_name_", 0), 0u);
  // The six X stand for characters that differ from run to run, so only the length is compared.
  EXPECT_EQ(page.size(), std::string(dir).size() + std::strlen("/.._.._evil_name_XXXXXX.html"));
  std::ifstream in(page);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string html = ss.str();
  // The first title becomes the title of the page; a later one, such as "after", becomes a heading
  // in it.
  EXPECT_NE(html.find("<title>j/&lt;b&gt;s&lt;/b&gt;</title>"), std::string::npos);
  EXPECT_NE(html.find("<tr><th> </th><th>step</th><th>nx</th></tr>"), std::string::npos);
  EXPECT_NE(html.find("<tr><td>1</td><td>a&amp;b</td><td>  </td></tr>"), std::string::npos);
  // Text blocks keep their line breaks in a pre element, and their angle brackets are escaped like
  // those of titles and cells.
  EXPECT_NE(html.find("<pre>#P 1 2 r&lt;10&gt; P\n</pre>"), std::string::npos);
  EXPECT_NE(html.find("<h2>after</h2>"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  // The method is 2 where the good call had 1, and it is refused as an internal error although the
  // text exists. A missing text gives the read error instead.
  EXPECT_EQ(tav__html_create_report(text.c_str(), 2, "x", ""), TAV_HTML_ERR_INTERNAL);
  EXPECT_EQ(tav__html_create_report((std::string(dir) + "/none").c_str(), 1, "x", ""), TAV_HTML_ERR_READ);
  gen__fs_deldir(dir, 0);
}

} // namespace
