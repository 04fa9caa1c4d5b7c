// "tav job show NAME --step STEP --eda" lists the packages, components and nets
// of the small board; without --step or with a missing step it fails.
#include <gtest/gtest.h>

#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "files.h"
#include "i2581_pads.h"
#include "small_board.h"
#include "tool.h"

namespace {
using run_result = tavtest::tool_result;

// Checks the EDA section that the host program prints, first for a board built in the test process
// and then for a document the program imports itself. Both tests go through run, which hands an
// argument string to the program and returns its exit code, output and error text. The database
// folder is the only link between test and program, so a job has to be stored there before a
// command can show it.
run_result run(const std::string &args) { return tavtest::run_tav(args); }

TEST(EdaShow, ListsPackagesComponentsAndNets) {
  tavtest::scratch_db db;
  tavtest::small_board b = tavtest::make_small_board("show_board");
  // The program reads the board from the database, so the job built in this process must be saved
  // before the first run.
  ASSERT_EQ(dml__data_save(b.job), 0) << dml_last_error();
  std::string base = "--quiet --db " + db.path() + " job show show_board";

  // Entries are numbered from 0: with "packages 2", the second package CON3 is printed as 1.
  run_result r = run(base + " --step pcb --eda");
  ASSERT_EQ(r.code, 0) << r.err;
  for (const char *want : {"eda of step pcb\n", "packages 2\n", "  1 CON3 pins 3 pitch 0.1\n",
                           "    pin 0 1 thru at -0.1 0\n", "components top 1\n",
                           "  0 R1 part RES-10K package R0805 at 0.3 0.4 rotation 0 toeprints 2\n",
                           "components bottom 1\n", "rotation 90 mirrored toeprints 3\n",
                           "    toeprint 0 1 at 0.7 0.3 net VCC\n", "nets 3\n", "  1 GND subnets 3\n",
                           "    toeprint J1.3 features 3\n", "    via features 3\n", "    trace features 3\n"})
    EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n---\n" << r.out;

  r = run(base);   // no flag: no EDA section
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.find("eda of step"), std::string::npos);

  r = run(base + " --eda");
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("--eda needs --step STEP"), std::string::npos) << r.err;
  r = run(base + " --step nostep --eda");
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("step does not exist - nostep"), std::string::npos) << r.err;
}
TEST(EdaShow, TextAttributesShowTheirValues) {
  tavtest::scratch_db db;
  tavtest::temp_dir dir("show");
  std::string doc = dir.str() + "/va.xml";
  std::ofstream(doc) << tavtest::i2581_document(
      "<Ecad name=\"e\"><CadHeader units=\"INCH\"/><CadData>"
      "<Layer name=\"TOP\" layerFunction=\"CONDUCTOR\" side=\"TOP\" polarity=\"POSITIVE\"/>"
      "<Step name=\"s\"><Package name=\"P\"><Outline><Polygon><PolyBegin x=\"-1\" y=\"-1\"/>"
      "<PolyStepSegment x=\"1\" y=\"-1\"/><PolyStepSegment x=\"1\" y=\"1\"/><PolyStepSegment x=\"-1\" y=\"-1\"/>"
      "</Polygon></Outline><Pin name=\"1\"><Location x=\"0\" y=\"0\"/></Pin></Package>"
      "<Component refDes=\"L42\" packageRef=\"P\" layerRef=\"TOP\">"
      "<NonstandardAttribute name=\"VALUE\" value=\"43OHMS\" type=\"STRING\"/><Location x=\"1\" y=\"1\"/>"
      "</Component></Step></CadData></Ecad>");
  std::string base = "--quiet --db " + db.path() + " ";
  ASSERT_EQ(run(base + "job create va").code, 0);
  // The attribute is defined for components before the import, so that VALUE on L42 has a
  // definition to attach to.
  ASSERT_EQ(run(base + "attr define va VALUE --type text --class component").code, 0);
  run_result r = run(base + "import ipc2581 " + doc + " --job va");
  ASSERT_EQ(r.code, 0) << r.err;
  r = run(base + "job show va --step s --eda");
  ASSERT_EQ(r.code, 0) << r.err;
  // The leading blank and the line end in the searched text make the attribute list the last thing
  // on its line.
  EXPECT_NE(r.out.find(" attributes VALUE=43OHMS\n"), std::string::npos) << r.out;
}
} // namespace
