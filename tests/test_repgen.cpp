// Report-generator requests: statement lines (blanks, quotes, case), the
// pattern marks and errors, conditions, the end of the file, and "tav repgen".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files.h"
#include "gen/gen.h"
#include "info/tav_repgen.h"
#include "tool.h"

namespace {

// Feeds request texts to tav__repgen_read and checks the template it fills, then runs the same
// statements through the command line. A request writes its text to a file, reads it in the
// constructor and keeps both status and template for the test to compare. The destructor releases
// the template after failed reads too, since patterns stored before an error stay in it.
struct request {
  rep_req req{};
  int status = -1;
  request(const tavtest::temp_dir &dir, const std::string &text) {
    status = tav__repgen_read(dir.file("req", text).c_str(), &req);
  }
  ~request() { dml__repgen_free_template(&req); }
  std::vector<int> patterns() const {
    std::vector<int> v;
    for (int i = 0; i < req.num_patterns; i++) v.push_back(req.patterns[i].element);
    return v;
  }
};

TEST(Repgen, StatementsAreSqueezedAndUpperCased) {
  tavtest::temp_dir dir("repgen");
  // COMPONENT elements: REF 0, PART 1, PACKAGE 2, SIDE 3, X 4, Y 5 ...
  request r(dir,
            "subject: component\n"
            "\n"
            "   \t\n"
            "# pattern: <x>\n"
            "report everything\n"
            "title: ignored\n"
            "title_format: \"Parts  of\" this board\n"
            "pattern: <ref:s> <part>\n"
            "pattern: <x:p><y>\n"
            "element: ignored\n"
            "pattern_format: \"%s  %s\"\n"
            "condition: 12: side = top\n"
            "condition: none\n"
            "condition: x: y\n"
            "condition: 3:\n"
            "pattern:\n"
            "pattern: <pins>");   // a last line without a line end
  ASSERT_EQ(r.status, 0);
  // Blanks are dropped outside quotes but kept inside them, while letters are upper-cased in both:
  // the two blanks in "Parts  of" survive, and this board becomes THISBOARD.
  EXPECT_STREQ(r.req.title_format, "\"PARTS  OF\"THISBOARD");
  EXPECT_STREQ(r.req.line_format, "\"%S  %S\"");
  // The empty pattern statement adds nothing, and the last statement counts without its line end,
  // giving PINS as 8.
  EXPECT_EQ(r.patterns(), (std::vector<int>{0, 1, 4, 5, 8}));
  EXPECT_EQ(r.req.s_index, 0);
  // The index is an element number, not a place in the pattern list: X stands third there but
  // gives 4.
  EXPECT_EQ(r.req.p_index, 4);
  // Of the four condition statements only the two that start with a number are stored. The text
  // keeps the colon after the number, so "3:" leaves just a colon.
  ASSERT_EQ(r.req.conditions_num, 2);
  EXPECT_EQ(r.req.conditions[0].number, 12);
  EXPECT_STREQ(r.req.conditions[0].cond, ":SIDE=TOP");
  EXPECT_EQ(r.req.conditions[1].number, 3);
  EXPECT_STREQ(r.req.conditions[1].cond, ":");
}

TEST(Repgen, EndOfFileAndErrors) {
  tavtest::temp_dir dir("repgen");
  const struct {
    const char *text;
    int status;
    std::vector<int> patterns;   // what stays stored
  } cases[] = {
      {"", 0, {}},
      {"subject: net\npattern: <name>\n", 0, {0}},        // ends with a line end
      {"subject: net\npattern: <name>\n\n  \n", 0, {0}},  // and blank lines
      {"pattern: <name>\nsubject: net\n", REPGEN_ERR_NO_SUBJECT, {}},
      {"subject: nothing\n", REPGEN_ERR_INTERNAL, {}},
      {"subject: net\npattern: <name> vias\npattern: <type>\n", REPGEN_ERR_PATTERN, {0}},
      {"subject: net\npattern: <name:q>\n", REPGEN_ERR_PATTERN, {}},
      {"subject: net\npattern: <pins><ref>\n", REPGEN_ERR_ELEMENT, {1}},
      {"subject: layer\npattern: <row>\nsubject: net\npattern: <vias:s>\n", 0, {5, 2}},
  };
  // Reading stops at the first error: after the bare vias, NAME stays stored and the later TYPE is
  // not added. Numbers count within the current subject, so the last case keeps 5 from layer and
  // adds 2 from net.
  for (const auto &c : cases) {
    request r(dir, c.text);
    EXPECT_EQ(r.status, c.status) << c.text;
    EXPECT_EQ(r.patterns(), c.patterns) << c.text;
  }
  rep_req req{};
  EXPECT_EQ(tav__repgen_read((dir.str() + "/missing").c_str(), &req), REPGEN_ERR_OPEN);
  EXPECT_EQ(tav__repgen_read(nullptr, &req), REPGEN_ERR_INTERNAL);
  dml__repgen_free_template(&req);
}

TEST(Repgen, Command) {
  tavtest::temp_dir dir("repgen_cmd");
  std::string path = dir.file("req", "subject: component\ntitle_format: \"A b\"\npattern: <ref:s><x:p>\n"
                                     "pattern_format: %s\ncondition: 7: part\n");
  tavtest::tool_result r = tavtest::run_tav("repgen " + tavtest::shell_quote(path));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "TITLE_FORMAT \"A B\"\nPATTERN 0\nPATTERN 4\nPATTERN_FORMAT %S\nCONDITION 7 :PART\nP 4\nS 0\n");
  r = tavtest::run_tav("repgen --subjects");
  ASSERT_EQ(r.code, 0) << r.err;
  // An element's place in this line is its pattern number, from REF as 0 to PINS as 8.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "COMPONENT: REF PART PACKAGE SIDE X Y ROTATION MIRROR PINS");
  EXPECT_NE(r.out.find("\nNET: NAME"), std::string::npos);
  EXPECT_NE(r.out.find("\nLAYER: NAME"), std::string::npos);
  r = tavtest::run_tav("repgen " + tavtest::shell_quote(dir.file("bad", "pattern: <ref>\n")));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("619007"), std::string::npos) << r.err;
  r = tavtest::run_tav("repgen " + tavtest::shell_quote(dir.str() + "/missing"));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("619002"), std::string::npos) << r.err;
}

} // namespace
