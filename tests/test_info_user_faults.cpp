// Info answers where a user meets a missing or unread entity: the eda entity
// of a step without EDA data, select on a layer whose features still wait in
// the job file, free texts without an XML form; and the host program's side:
// placed-only components of a placement list, its component layers, the step
// profile in job show, design-centre names and one-line failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "builder.h"
#include "builder_eda.h"
#include "builder_feat.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "info_ask.h"
#include "tool.h"

using namespace tavtest;

namespace {

int count_lines(const std::string &text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

void close_job(const char *name) {
  int job = -1, exists = 0;
  dml__data_exists(0, name, -1, 0, &exists, &job);
  if (job > 0) dml__data_close_no_delete(job);
}

} // namespace

// A step without EDA data answers every eda question with the missing entity
// (the path has no third name to report).
TEST(InfoUserFaults, EdaOfStepWithoutEdaData) {
  scratch_db db;
  int job = make_job("g");
  make_step(job, "pcb");
  for (const char *d : {"NCOMPS", "COMP", "PKG"}) {
    int status = 0;
    EXPECT_EQ(ask(std::string("-t eda -e g/pcb -d ") + d, &status), "") << d;
    EXPECT_EQ(status, 264013) << d;
    EXPECT_STREQ(gen__err_ext_get(264013), "the entity does not exist - eda") << d;
  }
}

// Features of a saved layer are read on first use: until then select has
// nothing to answer; once read, select answers as for any layer.
TEST(InfoUserFaults, SelectOnLayerNotReadYet) {
  scratch_db db;
  int job = make_job("lz");
  int step = make_step(job, "pcb");
  int top = make_layer(step, "top");
  add_pad(top, 1000 * MIL, 1000 * MIL, 20 * MIL);
  ASSERT_EQ(dml__data_save(job), 0);
  close_job("lz");
  EXPECT_EQ(ask_ok("-t layer -e lz/pcb/top -d FEATURES -o select"), "");
  EXPECT_EQ(ask_ok("-t layer -e lz/pcb/top -d FEAT_HIST -o select -p pad"), "set gFEAT_HISTpad = ''\n");
  EXPECT_NE(ask_ok("-t layer -e lz/pcb/top -d FEATURES").find("#P"), std::string::npos);
  EXPECT_EQ(ask_ok("-t layer -e lz/pcb/top -d FEATURES -o select"), "### Layer - top features data ###\n");
  EXPECT_EQ(ask_ok("-t layer -e lz/pcb/top -d FEAT_HIST -o select -p pad"), "set gFEAT_HISTpad = '0'\n");
}

// A net name holding a newline keeps its feature record on one line, in the
// text and in the XML items read back from it.
TEST(InfoUserFaults, NetNameWithControlBytesStaysInItsRecord) {
  scratch_db db;
  int job = make_job("n");
  int step = make_step(job, "pcb");
  int top = make_layer(step, "top");
  int pad = add_pad(top, 0, 0, 10 * MIL);
  int eda = eda_of(step);
  int comp = add_component(eda, 0, "R1", add_package(eda, "p", {{"1", 0, 0}}), 0, 0);
  int net = add_net(eda, "A\nB\x01");
  link_features(eda, net, connect_pin(eda, net, 0, comp, 0), {{top, pad}});
  EXPECT_EQ(ask_ok("-t layer -e n/pcb/top -d FEATURES"),
            "### Layer - top features data ###\n#P 0 0 r10 P 0 0 N 1;net=A\\nB\\x01;comp=R1;pin=1\n");
  int status = -1;
  std::string xml = ask_xml("-t layer -e n/pcb/top -d FEATURES", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(xml.find("net=A\\nB\\x01;comp=R1;pin=1"), std::string::npos) << xml;
}

// Free texts that are not read back into XML items are a refusal with its
// message, not a failed check.
TEST(InfoUserFaults, FreeTextWithoutXmlForm) {
  scratch_db db;
  int job = make_job("x");
  int step = make_step(job, "pcb");
  set_profile_rect(step, 0, 0, 1000 * MIL, 1000 * MIL);
  int status = 0;
  ask_xml("-t step -e x/pcb -d PROF", &status);
  EXPECT_EQ(status, 264001);
  EXPECT_STREQ(gen__err_ext_get(264001), "data type PROF has no XML answer");
}

// The host program: a placement list makes a step that answers comp
// questions, not-populated components are not placed, and job show lists
// the step's layers without its profile.
TEST(InfoUserFaults, PlacementListStepAnswersCompQuestions) {
  scratch_db db;
  std::string cpl = db.path() + "/b.cpl";
  std::ofstream(cpl) << "R1 * 1 2 * * 90 top RES R0603\nU1 TRUE 3 3 2.95 3.1 0 bot MCU QFP64\n"
                        "C1 FALSE 2 1 2.02 1 180 top CAP C0603\n";
  const std::string tav = "--quiet --db " + shell_quote(db.path()) + " ";
  ASSERT_EQ(run_tav(tav + "import cpl " + shell_quote(cpl) + " --job cj --step pcb").code, 0);
  tool_result all = run_tav(tav + "info '-t eda -e cj/pcb -d COMP -p refdes'");
  EXPECT_EQ(all.code, 0) << all.err;
  EXPECT_NE(all.out.find("'U1'"), std::string::npos) << all.out;
  tool_result placed = run_tav(tav + "info '-t eda -e cj/pcb -d COMP -p refdes -u yes'");
  EXPECT_EQ(placed.code, 0) << placed.err;
  EXPECT_NE(placed.out.find("'C1'"), std::string::npos) << placed.out;
  EXPECT_EQ(placed.out.find("'U1'"), std::string::npos) << placed.out;
  tool_result attrs = run_tav(tav + "info '-t comp -e cj/pcb/comp_+_bot/U1 -d ATTRIBUTE'");
  EXPECT_EQ(attrs.code, 0) << attrs.err;
  EXPECT_NE(attrs.out.find(".no_pop"), std::string::npos) << attrs.out;
}

TEST(InfoUserFaults, JobShowLeavesOutTheStepProfile) {
  scratch_db db;
  int job = make_job("pj");
  int step = make_step(job, "pcb");
  make_layer(step, "top");
  set_profile_rect(step, 0, 0, 1000 * MIL, 1000 * MIL);
  ASSERT_EQ(dml__data_save(job), 0);
  close_job("pj");
  tool_result shown = run_tav("--quiet --db " + shell_quote(db.path()) + " job show pj --features");
  EXPECT_EQ(shown.code, 0) << shown.err;
  EXPECT_NE(shown.out.find("layer top:"), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find("layer profile"), std::string::npos) << shown.out;
}

// Refused design-centre names and centres that are or are not there: one
// line naming the centre, no internal check.
TEST(InfoUserFaults, RotationCentreUserErrors) {
  scratch_db db;
  const std::string tav = "--db " + shell_quote(db.path()) + " rot ";
  ASSERT_EQ(run_tav(tav + "add dc1").code, 0);
  struct {
    const char *args, *message;
  } cases[] = {
      {"add dc1", "tav: design centre exists - dc1\n"},
      {"add a/b", "tav: illegal design centre name - a/b\n"},
      {"rename dcx dcy", "tav: no such design centre - dcx\n"},
      {"rename dc1 dc1", "tav: design centre dc1 already has that name\n"},
      {"delete dcx", "tav: no such design centre - dcx\n"},
  };
  for (const auto &c : cases) {
    tool_result r = run_tav(tav + c.args);
    EXPECT_NE(r.code, 0) << c.args;
    EXPECT_EQ(r.err, c.message) << c.args;
  }
}

// A failed info request and a refused report-generator request print one
// line, with the text and without catalogue keys.
TEST(InfoUserFaults, FailuresPrintOneLine) {
  scratch_db db;
  ASSERT_EQ(dml__data_save(make_job("one")), 0);
  close_job("one");
  const std::string tav = "--db " + shell_quote(db.path()) + " ";
  tool_result info = run_tav(tav + "info '-t step -e one/nostep -d LIMITS'");
  EXPECT_EQ(info.err, "tav: info request failed with status 264013: the entity does not exist - nostep\n");
  std::string req = db.path() + "/req";
  std::ofstream(req) << "PATTERN: <a>\n";
  tool_result rep = run_tav(tav + "repgen " + shell_quote(req));
  EXPECT_NE(rep.code, 0);
  EXPECT_EQ(count_lines(rep.err), 1) << rep.err;
  EXPECT_EQ(rep.err.find("@$@#"), std::string::npos) << rep.err;
}
