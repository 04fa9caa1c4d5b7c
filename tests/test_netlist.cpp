// ICT netlist writer: the six files of order 5, the text and XML layouts,
// wrapping at 80 columns, escaping in XML, stable order, empty steps and
// failures.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "builder.h"
#include "builder_eda.h"
#include "files.h"
#include "tool.h"
#include "small_board.h"
#include "dml/dml_eda.h"
#include "gen/gen.h"
#include "assembly/tav_netlist.h"
#include "tav_out.h"
#include "vek/vek.h"

namespace fs = std::filesystem;

namespace {

using tavtest::crlf_lines;
using tavtest::read_file;

// Text file lines after the four header lines, which are checked here.
std::vector<std::string> body(const fs::path &path, const std::string &job, const std::string &step) {
  // Reads the file as a list of lines and checks the four header lines, so callers compare only
  // what the form and order decide. It expects an unset product title and version and therefore
  // does not fit a test that sets them.
  auto lines = crlf_lines(path);
  EXPECT_GE(lines.size(), 4u);
  // EXPECT_GE records a failure but does not stop, so this return keeps the indexing below in
  // range. The empty result then also fails the caller's comparison.
  if (lines.size() < 4) return {};
  EXPECT_EQ(lines[0], "# Produced by:\tCAM ICT OUTPUT.");
  EXPECT_EQ(lines[1], "#                 Software version: unknown");
  // Date and time come from the clock, so only their shape is matched, while the tabs and blanks
  // around them are exact.
  EXPECT_TRUE(std::regex_match(lines[2], std::regex("#\t\t      Date:\\d\\d\\.\\d\\d\\.\\d{4}    Time:\\d\\d:\\d\\d:\\d\\d")))
      << lines[2];
  EXPECT_EQ(lines[3], "# Job: " + job + "  Step: " + step);
  return std::vector<std::string>(lines.begin() + 4, lines.end());
}

// A job with a folder under a temporary database root, one step with EDA
// data, and an output directory.
struct IctTest : ::testing::Test {
  // outdir lies inside root, so removing root clears the written files as well.
  fs::path root, outdir;
  std::string job_name;
  // Handles of the current job, its step and that step's EDA data. SetUp replaces all three, so a
  // value kept from before a new SetUp belongs to a closed job.
  int job = 0, step = 0, eda = 0;
  // Value-initialised, so parameters a test does not set are zero. SetUp fills in the step and
  // directory, and write() the order and forms.
  tav_out_params_struc out{};

  // Builds a fresh job for each call. The process id keeps parallel runs apart in the temporary
  // directory and the counter keeps calls within one process apart, which matters because one test
  // calls SetUp again for every board it makes.
  void SetUp() override {
    static int n = 0;
    job_name = "ictjob" + std::to_string(++n);
    root = fs::temp_directory_path() / ("tav_ict_" + std::to_string(::getpid()) + "_" + std::to_string(n));
    outdir = root / "out";
    // The job's folder has to exist, as the writer looks the job up before it writes the text
    // forms; the failure test removes this folder to show that.
    fs::create_directories(root / job_name);
    fs::create_directories(outdir);
    // The database root is set before the job is made, so that the job name and the folder created
    // above belong to the same root.
    ASSERT_EQ(vek__set_db_root(root.c_str()), 0);
    job = tavtest::make_job(job_name);
    step = tavtest::make_step(job, "pcb");
    eda = tavtest::eda_of(step);
    out.stpid = step;
    // An unbounded copy: the temporary path must fit dir_path with its terminator.
    std::strcpy(out.dir_path, outdir.c_str());
  }
  // Closes the job before its folder is deleted. Each call pairs with one SetUp, which lets a test
  // run the pair by hand and leave the last TearDown to the framework.
  void TearDown() override {
    dml__data_close(job);
    fs::remove_all(root);
  }
  // Packages, components, nets and pins of the EDA builder, at the origin.
  int add_pkg(const char *name, std::vector<const char *> pins) {
    // Pins keep the order of the list, so the index of a name here is the toeprint number add_pin
    // takes later. Positions are all zero because the netlist shows none.
    std::vector<tavtest::pin_spec> specs;
    for (const char *pn : pins) specs.push_back({pn, 0, 0});
    return tavtest::add_package(eda, name, specs);
  }
  // Side 0 is written as T and side 1 as B. The returned number has to be passed to add_pin
  // together with the same side.
  int add_comp(int side, const char *ref, int pkg) { return tavtest::add_component(eda, side, ref, pkg, 0, 0); }
  int add_net(const char *name) { return tavtest::add_net(eda, name); }
  // The toeprint counts from 0 while the files show the pin's name: toeprint 1 of a package with
  // pins "1" and "2" is printed as pin 2.
  void add_pin(int net, int side, int comp, int toeprint) { tavtest::connect_pin(eda, net, side, comp, toeprint); }
  fs::path file(const std::string &kind, const std::string &ext) {
    // The step name is fixed to pcb, so tests that write another step or job build their paths
    // themselves.
    return outdir / ("ict_" + kind + "_" + job_name + "_pcb." + ext);
  }
  // Sets only the order and the form letters, then returns the writer's status, 0 for success.
  // Step and directory stay as they are in out, so a test may change those first and still use
  // this helper.
  int write(int order, const char *forms) {
    out.ict_order = order;
    std::strcpy(out.ict_formats, forms);
    return tav__netlist_write(&out);
  }
  // R1, R2 (top, pins "1" "2") and U1 (bottom, pins "A" "B" "C"); nets listed
  // in a job order that differs from the sorted one.
  void small_board() {
    // Every net is connected out of order on purpose. VCC gets R2 pin 2, U1 pin C and R1 pin 1,
    // and must come out as R1, R2, U1; the nets are added as VCC, GND, SIG and must come out as
    // GND, SIG, VCC.
    int r = add_pkg("R0603", {"1", "2"});
    int u = add_pkg("SOT23", {"A", "B", "C"});
    int r1 = add_comp(0, "R1", r), r2 = add_comp(0, "R2", r), u1 = add_comp(1, "U1", u);
    int vcc = add_net("VCC"), gnd = add_net("GND"), sig = add_net("SIG");
    add_pin(vcc, 0, r2, 1);
    add_pin(vcc, 1, u1, 2);
    add_pin(vcc, 0, r1, 0);
    add_pin(gnd, 1, u1, 0);
    add_pin(gnd, 0, r2, 0);
    add_pin(sig, 0, r1, 1);
    add_pin(sig, 1, u1, 1);
  }
};

} // namespace

TEST_F(IctTest, Order5AllFormsWritesSixFiles) {
  // One board is written in every form and both orders, and the full text is compared, so a change
  // of a single blank in a layout shows here.
  small_board();
  ASSERT_EQ(write(5, "CTX"), 0);
  std::vector<std::string> names;
  // Directory iteration has no defined order, hence the sort before the names are compared.
  for (const auto &e : fs::directory_iterator(outdir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  std::string j = job_name;
  EXPECT_EQ(names, (std::vector<std::string>{"ict_net_" + j + "_pcb.csv", "ict_net_" + j + "_pcb.tab",
                                             "ict_net_" + j + "_pcb.xml", "ict_rd_" + j + "_pcb.csv",
                                             "ict_rd_" + j + "_pcb.tab", "ict_rd_" + j + "_pcb.xml"}));

  // By net, one line holds the net and its pins, each as designator, pin and side. The empty line
  // after the column heading exists in this order only.
  EXPECT_EQ(body(file("net", "csv"), j, "pcb"),
            (std::vector<std::string>{"# File format:     CSV", "", "# Net Name, RefDes(pin side),", "",
                                      "GND, R2(1 T), U1(A B)", "SIG, R1(2 T), U1(B B)",
                                      "VCC, R1(1 T), R2(2 T), U1(C B)"}));
  // By designator, each pin has its own line and the designator stands on the first one only;
  // later lines start with the comma, as in ",(2 T),SIG".
  EXPECT_EQ(body(file("rd", "csv"), j, "pcb"),
            (std::vector<std::string>{"# File format:     CSV", "", "# RefDes,(pin side),Net Name",
                                      "R1,(1 T),VCC", ",(2 T),SIG", "R2,(1 T),GND", ",(2 T),VCC",
                                      "U1,(A B),GND", ",(B B),SIG", ",(C B),VCC"}));
  // The net name fills 20 columns and one blank follows, so the first item starts at column 22.
  // Items are joined by "; " where the CSV form uses ", ".
  EXPECT_EQ(body(file("net", "tab"), j, "pcb"),
            (std::vector<std::string>{"# File format:     ASCII - Tabulated", "",
                                      "# Net Name              RefDes(pin,side);", "",
                                      "GND                  R2(1,T); U1(A,B)",
                                      "SIG                  R1(2,T); U1(B,B)",
                                      "VCC                  R1(1,T); R2(2,T); U1(C,B)"}));
  // The designator takes 11 columns and so does the pin group, which puts the net at column 23.
  // Continuation lines fill the designator's columns with blanks.
  EXPECT_EQ(body(file("rd", "tab"), j, "pcb"),
            (std::vector<std::string>{"# File format:     ASCII - Tabulated", "",
                                      "# RefDes(pin,side)  Net Name",
                                      "R1         (1,T)      VCC", "           (2,T)      SIG",
                                      "R2         (1,T)      GND", "           (2,T)      VCC",
                                      "U1         (A,B)      GND", "           (B,B)      SIG",
                                      "           (C,B)      VCC"}));

  auto xml = crlf_lines(file("net", "xml"));
  // Three lines of declaration, root and header, two for the list tags, one closing the root, and
  // 4 + 4 + 5 for GND, SIG and VCC make 19. An ASSERT is needed because the lines are indexed
  // below.
  ASSERT_EQ(xml.size(), 19u);
  EXPECT_EQ(xml[0], "<?xml version =\"1.0\" encoding = \"UTF-8\"?>");
  EXPECT_EQ(xml[1], "<TAMIX_ICT_OUTPUT>");
  // The job name goes into the pattern unescaped, which works because it consists of letters and
  // digits.
  EXPECT_TRUE(std::regex_match(
      xml[2], std::regex(" <ICT_HEADER   JOB =\"" + j + "\" STEP =\"pcb\" SOURCE =\"TAMIX CAM\" "
                         "Date =\"\\d\\d\\.\\d\\d\\.\\d{4}\" Time =\"\\d\\d:\\d\\d:\\d\\d\" ORDER=\"NET\"/>")))
      << xml[2];
  EXPECT_EQ(std::vector<std::string>(xml.begin() + 3, xml.end()),
            (std::vector<std::string>{" <NET_LIST>", "  <NET NAME= \"GND\">",
                                      "   <RD NAME=\"R2\" PIN=\"1\" SIDE=\"T\"/>",
                                      "   <RD NAME=\"U1\" PIN=\"A\" SIDE=\"B\"/>", "  </NET>",
                                      "  <NET NAME= \"SIG\">", "   <RD NAME=\"R1\" PIN=\"2\" SIDE=\"T\"/>",
                                      "   <RD NAME=\"U1\" PIN=\"B\" SIDE=\"B\"/>", "  </NET>",
                                      "  <NET NAME= \"VCC\">", "   <RD NAME=\"R1\" PIN=\"1\" SIDE=\"T\"/>",
                                      "   <RD NAME=\"R2\" PIN=\"2\" SIDE=\"T\"/>",
                                      "   <RD NAME=\"U1\" PIN=\"C\" SIDE=\"B\"/>", "  </NET>",
                                      " </NET_LIST>", "</TAMIX_ICT_OUTPUT>"}));
  auto rd = crlf_lines(file("rd", "xml"));
  // Again 19 lines: R1 and R2 take 4 each and U1 takes 5, in place of the three nets.
  ASSERT_EQ(rd.size(), 19u);
  // This header differs from the by-net one in the blanks before ORDER as well as in its value, so
  // the end of the line is matched exactly.
  EXPECT_TRUE(rd[2].ends_with("\"               ORDER=\"REFDES\"/>")) << rd[2];
  // The first group is enough to fix the element layout. The row order is already covered by the
  // text forms above.
  EXPECT_EQ(std::vector<std::string>(rd.begin() + 3, rd.begin() + 8),
            (std::vector<std::string>{" <RD_LIST>", "  <RD NAME=\"R1\">",
                                      "   <PIN NAME=\"1\" SIDE=\"T\" NET_NAME=\"VCC\"/>",
                                      "   <PIN NAME=\"2\" SIDE=\"T\" NET_NAME=\"SIG\"/>", "  </RD>"}));
  EXPECT_EQ(rd[17], " </RD_LIST>");
}

TEST_F(IctTest, OrdersAndFormLetters) {
  // Order 3 gives the by-net files, 4 the by-designator files and 5 both. Any other order in the
  // table, or letters that name no form, writes nothing and still returns 0.
  small_board();
  struct {
    int order;
    const char *forms;
    std::vector<std::string> files;
  } cases[] = {
      {0, "CTX", {}},
      {7, "CTX", {}},
      {3, "", {}},
      {3, "x c", {}},                        // letters are upper case
      {3, "xXC", {"net.csv", "net.xml"}},
      {4, "T", {"rd.tab"}},
      {5, "X", {"net.xml", "rd.xml"}},
  };
  for (const auto &c : cases) {
    // Files of the previous case are removed first, since the check takes whatever lies in the
    // directory as this case's output.
    for (const auto &e : fs::directory_iterator(outdir)) fs::remove(e.path());
    EXPECT_EQ(write(c.order, c.forms), 0) << c.order << c.forms;
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(outdir)) {
      std::string n = e.path().filename();
      // Reduces a name to kind and extension: in "ict_net_ictjob2_pcb.csv" the first underscore
      // from position 4 on is at 7, giving "net", and the last dot gives ".csv".
      std::string kind = n.substr(4, n.find('_', 4) - 4);
      names.push_back(kind + n.substr(n.rfind('.')));
    }
    // The table lists its files in sorted order to match this.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.files) << c.order << " " << c.forms;
  }
}

TEST_F(IctTest, StepWithoutPins) {
  // Once with EDA data without nets, once with a step that has no EDA data.
  for (int pass = 0; pass < 2; pass++) {
    // The first pass uses the step SetUp made, to which no net was added. From the second pass on,
    // out points to a new step that never had its EDA data requested.
    if (pass == 1) out.stpid = tavtest::make_step(job, "bare");
    std::string step_name = pass == 0 ? "pcb" : "bare";
    // Header-only files are written, and said so in the log with the step.
    std::string log = (root / "log.txt").string();
    // Drops the log of the first pass, so the warning found below must come from this one.
    fs::remove(log);
    gen__log_set_quiet(1);
    gen__log_set_file(log.c_str());
    int status = write(5, "CTX");
    // Logging is put back before any assertion, because a failed ASSERT leaves the test at once
    // and later tests would go on writing to this file.
    gen__log_set_file(nullptr);
    gen__log_set_quiet(0);
    ASSERT_EQ(status, 0);
    EXPECT_NE(read_file(log).find("WARNING: No connected component pin in step " + step_name +
                                  " - the ICT files hold their headers only"),
              std::string::npos)
        << read_file(log);
    // Does the work of file() with the step name as a variable, since the second pass writes the
    // step "bare".
    auto f = [&](const char *kind, const char *ext) {
      return outdir / (std::string("ict_") + kind + "_" + job_name + "_" + step_name + "." + ext);
    };
    EXPECT_EQ(body(f("net", "csv"), job_name, step_name),
              (std::vector<std::string>{"# File format:     CSV", "", "# Net Name, RefDes(pin side),", ""}));
    EXPECT_EQ(body(f("rd", "csv"), job_name, step_name),
              (std::vector<std::string>{"# File format:     CSV", "", "# RefDes,(pin side),Net Name"}));
    EXPECT_EQ(body(f("net", "tab"), job_name, step_name).size(), 4u);
    // One line fewer than by net, because this order has no empty line after its column heading.
    EXPECT_EQ(body(f("rd", "tab"), job_name, step_name).size(), 3u);
    auto xml = crlf_lines(f("net", "xml"));
    // Declaration, root, header and closing root only: with no rows the list element itself is
    // left out, not written empty.
    ASSERT_EQ(xml.size(), 4u);
    EXPECT_EQ(xml[3], "</TAMIX_ICT_OUTPUT>");
  }
}

TEST_F(IctTest, LongNetsWrapBefore80Columns) {
  int r = add_pkg("R", {"1"});
  int net = add_net("N");
  // Twelve designators of equal length, R100 to R111, make every item 9 characters long, so the
  // wrap points can be computed by hand.
  for (int i = 0; i < 12; i++) {
    std::string ref = "R" + std::to_string(100 + i);
    add_pin(net, 0, add_comp(0, ref.c_str(), r), 0);
  }
  // A second net after the wrapped one shows that the column count starts afresh with each net.
  int other = add_net("P");
  add_pin(other, 0, add_comp(0, "Q1", r), 0);
  ASSERT_EQ(write(3, "CT"), 0);
  // Joins the items from one index up to, but not including, another in the given item format, so
  // the expected lines follow from where the wraps fall.
  auto items = [](int from, int to, const char *sep, const char *form) {
    std::string s;
    for (int i = from; i < to; i++) {
      char b[32];
      std::snprintf(b, sizeof b, form, 100 + i);
      s += (i > from ? sep : "") + std::string(b);
    }
    return s;
  };
  // "N, " + 7 items is 78 columns; an eighth would pass 80.
  std::string first = "N, " + items(0, 7, ", ", "R%d(1 T)");
  // 3 columns for "N, ", 7 x 9 for the items and 6 x 2 for the separators make 78; one more
  // separator and item would reach 89. The wrapped line begins with ", ", that is, with an empty
  // net name.
  EXPECT_EQ(first.size(), 78u);
  EXPECT_EQ(body(file("net", "csv"), job_name, "pcb"),
            (std::vector<std::string>{"# File format:     CSV", "", "# Net Name, RefDes(pin side),", "",
                                      first, ", " + items(7, 12, ", ", "R%d(1 T)"), "P, Q1(1 T)"}));
  // Tabulated: 20 columns of net, a blank, items joined by "; ": five items
  // make 74 columns, a sixth would pass 80; continuations start with 20 blanks.
  std::string tfirst = std::string("N") + std::string(19, ' ') + " " + items(0, 5, "; ", "R%d(1,T)");
  // 21 columns before the items, 5 x 9 for items and 4 x 2 for separators make 74, and a sixth
  // item would give 85. Twelve items therefore split into 5, 5 and 2.
  EXPECT_EQ(tfirst.size(), 74u);
  EXPECT_EQ(body(file("net", "tab"), job_name, "pcb"),
            (std::vector<std::string>{"# File format:     ASCII - Tabulated", "",
                                      "# Net Name              RefDes(pin,side);", "", tfirst,
                                      std::string(20, ' ') + " " + items(5, 10, "; ", "R%d(1,T)"),
                                      std::string(20, ' ') + " " + items(10, 12, "; ", "R%d(1,T)"),
                                      "P                    Q1(1,T)"}));
}

TEST_F(IctTest, XmlEscapesSpecialCharactersTextFormsDoNot) {
  // Net, designator and pin names between them hold all five characters XML has predefined
  // entities for, so each attribute position is tried.
  int r = add_pkg("R", {"<1>"});
  int net = add_net("A&B");
  add_pin(net, 0, add_comp(0, "R\"1'", r), 0);
  ASSERT_EQ(write(5, "CX"), 0);
  auto xml = crlf_lines(file("net", "xml"));
  ASSERT_EQ(xml.size(), 9u);
  EXPECT_EQ(xml[4], "  <NET NAME= \"A&amp;B\">");
  EXPECT_EQ(xml[5], "   <RD NAME=\"R&quot;1&apos;\" PIN=\"&lt;1&gt;\" SIDE=\"T\"/>");
  auto rd = crlf_lines(file("rd", "xml"));
  EXPECT_EQ(rd[5], "   <PIN NAME=\"&lt;1&gt;\" SIDE=\"T\" NET_NAME=\"A&amp;B\"/>");
  // The text forms have no quoting, so the same names appear byte for byte.
  EXPECT_EQ(body(file("net", "csv"), job_name, "pcb").back(), "A&B, R\"1'(<1> T)");
}

// The declaration names the encoding the bytes are in: UTF-8 names give
// UTF-8, a byte that is not UTF-8 (an ISO-8859-1 name) gives ISO-8859-1.
TEST_F(IctTest, XmlDeclaresTheEncodingOfItsBytes) {
  int r = add_pkg("R", {"1"});
  // The hex escape ends at the T, which is no hex digit, so the name is N, the two bytes of a
  // UTF-8 letter, and T.
  int utf8 = add_net("N\xC3\xA9T");
  add_pin(utf8, 0, add_comp(0, "R1", r), 0);
  ASSERT_EQ(write(3, "X"), 0);
  EXPECT_EQ(crlf_lines(file("net", "xml"))[0], "<?xml version =\"1.0\" encoding = \"UTF-8\"?>");
  // The first net stays in the job, so this file mixes a UTF-8 name with one that is not. A single
  // such name changes the declaration of the whole file.
  int latin1 = add_net("N\xE9T2");
  add_pin(latin1, 0, add_comp(0, "R2", r), 0);
  ASSERT_EQ(write(3, "X"), 0);
  auto xml = crlf_lines(file("net", "xml"));
  EXPECT_EQ(xml[0], "<?xml version =\"1.0\" encoding = \"ISO-8859-1\"?>");
  EXPECT_NE(std::find(xml.begin(), xml.end(), "  <NET NAME= \"N\xE9T2\">"), xml.end());   // bytes unchanged
}

TEST_F(IctTest, EqualKeysKeepTheJobOrder) {
  // Two components named R1 (top and bottom), pin 1 of each on net N: the
  // sort keys are equal, so the rows stay in the net's order.
  int r = add_pkg("R", {"1"});
  int top = add_comp(0, "R1", r), bot = add_comp(1, "R1", r);
  int n1 = add_net("N");
  // The bottom component is connected first. An order that fell back to side or component number
  // would put the top one ahead and fail the check.
  add_pin(n1, 1, bot, 0);
  add_pin(n1, 0, top, 0);
  // Thirty more nets share the names X0, X1 and X2, ten each, all on the same pin. They add many
  // rows with equal keys and sort after N, so the lines checked below keep their places.
  for (int i = 0; i < 30; i++) {
    std::string name = "X" + std::to_string(i % 3);
    add_pin(add_net(name.c_str()), 0, top, 0);
  }
  ASSERT_EQ(write(5, "C"), 0);
  auto lines = body(file("net", "csv"), job_name, "pcb");
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[4], "N, R1(1 B), R1(1 T)");
  auto rd = body(file("rd", "csv"), job_name, "pcb");
  ASSERT_GE(rd.size(), 4u);
  EXPECT_EQ(rd[3], "R1,(1 B),N");
  // The designator is blank though this is another component: rows are grouped by the designator's
  // text, so both R1 form one group.
  EXPECT_EQ(rd[4], ",(1 T),N");
}

// Names alike in their first eight bytes and more, of every length around
// eight, sort as strcmp sorts them, in both orders.
TEST_F(IctTest, LongNamesSortByAllTheirBytes) {
  // Lengths 7, 8 and 9 lie on both sides of the eight-byte mark, and the longer names differ only
  // after it. Designators are paired with nets by index, in an unrelated order.
  const std::vector<std::string> nets = {"NET_LONG_NAME_B", "NET_LONG", "NET_LONG_NAME_A", "NET_LON",
                                         "NET_LONG_NAME_AB", "NET_LONGER", "NET_LONG_NAME_A2", "NET_LONG_"};
  const std::vector<std::string> refs = {"CONNECTOR_J10", "CONNECTO", "CONNECTOR_J2", "CONNECT",
                                         "CONNECTOR_J1", "CONNECTOR_J10A", "CONNECTORS", "CONNECTOR"};
  int r = add_pkg("P", {"1"});
  for (size_t i = 0; i < nets.size(); i++)
    add_pin(add_net(nets[i].c_str()), 0, add_comp(0, refs[i].c_str(), r), 0);
  ASSERT_EQ(write(5, "C"), 0);
  std::vector<std::pair<std::string, std::string>> by_net, by_ref;
  for (size_t i = 0; i < nets.size(); i++) {
    by_net.push_back({nets[i], refs[i]});
    by_ref.push_back({refs[i], nets[i]});
  }
  // std::string compares bytes as unsigned values, as strcmp does, and a shorter name goes before
  // a longer one it begins. Digits are not read as numbers: CONNECTOR_J10 comes before
  // CONNECTOR_J2.
  std::sort(by_net.begin(), by_net.end());
  std::sort(by_ref.begin(), by_ref.end());
  std::vector<std::string> want_net = {"# File format:     CSV", "", "# Net Name, RefDes(pin side),", ""};
  for (const auto &p : by_net) want_net.push_back(p.first + ", " + p.second + "(1 T)");
  EXPECT_EQ(body(file("net", "csv"), job_name, "pcb"), want_net);
  std::vector<std::string> want_ref = {"# File format:     CSV", "", "# RefDes,(pin side),Net Name"};
  for (const auto &p : by_ref) want_ref.push_back(p.first + ",(1 T)," + p.second);
  EXPECT_EQ(body(file("rd", "csv"), job_name, "pcb"), want_ref);
}

// Enough nets that their names are sorted by 16-bit digits: generated names
// of 1 to 12 bytes (high bytes too, prefixes shared) come out in strcmp order.
TEST_F(IctTest, ManyNetNamesSortAsStrcmp) {
  // More names than the 65536 values a 16-bit digit can take.
  const int n = 70000;
  std::vector<std::string> pin_names, nets;
  const char alphabet[] = "AB09_\xC3z";
  // A fixed seed gives the same names on every run. The unsigned arithmetic wraps at 32 bits,
  // which is well defined.
  uint32_t seed = 12345;
  std::set<std::string> unique;
  // Runs until n different names exist, since duplicates are dropped below; n must stay well under
  // the number of names the alphabet and lengths allow.
  while ((int)nets.size() < n) {
    seed = seed * 1103515245u + 12345u;
    // The top four bits are below 4 in a quarter of the draws. Such a name gets 8 bytes in front
    // of its 1 to 12 generated ones, so it can be 20 bytes long.
    std::string name = (seed >> 28) < 4 ? "NET_LONG" : "";   // some share their first eight bytes
    size_t len = 1 + (seed >> 8) % 12;
    for (size_t i = 0; i < len; i++) {
      seed = seed * 1103515245u + 12345u;
      // The minus one leaves out the terminating zero, which would cut the name short as a C
      // string. Higher bits of the seed are used because the lowest bits of such a generator
      // repeat quickly.
      name += alphabet[(seed >> 16) % (sizeof alphabet - 1)];
    }
    // Names must be unique so that the expected order depends on the name alone.
    if (unique.insert(name).second) nets.push_back(name);
  }
  for (int i = 0; i < n; i++) pin_names.push_back(std::to_string(i + 1));
  std::vector<const char *> pins;
  // Pointers are taken only once pin_names is complete; growing that vector afterwards could move
  // the strings and leave them dangling.
  for (const auto &p : pin_names) pins.push_back(p.c_str());
  int u1 = add_comp(0, "U1", add_pkg("BGA", pins));
  // Net i goes to toeprint i, whose pin is named i + 1, so each output line shows whether a name
  // kept its own pin through the sort.
  for (int i = 0; i < n; i++) add_pin(add_net(nets[(size_t)i].c_str()), 0, u1, i);
  ASSERT_EQ(write(3, "C"), 0);
  std::vector<std::pair<std::string, int>> sorted;
  for (int i = 0; i < n; i++) sorted.push_back({nets[(size_t)i], i + 1});
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> want = {"# File format:     CSV", "", "# Net Name, RefDes(pin side),", ""};
  for (const auto &p : sorted) want.push_back(p.first + ", U1(" + std::to_string(p.second) + " T)");
  EXPECT_EQ(body(file("net", "csv"), job_name, "pcb"), want);
}

// Random boards (designators and net names repeated, names alike in their
// first eight bytes, both sides, pins in no net or, on some boards, in two)
// give the rows of both XML files in the order of a plain stable sort of the
// job's rows: by net, designator and pin, and by designator, pin and net.
TEST_F(IctTest, RandomBoardsSortAsAStableSortOfTheJobsRows) {
  const std::vector<std::string> refs = {"R1", "R2", "U1", "U10", "C1", "CONNECTOR_J1", "CONNECTOR_J2", "Q7"};
  const std::vector<std::string> nets = {"GND", "VCC", "N1", "N10", "N2", "NET_LONG_NAME_A", "NET_LONG_NAME_B",
                                         "NET_LONG", "SIG_A"};
  // One connected pin. toeprint is its position in the component and decides the order, while pin
  // is the name the files show.
  struct row {
    std::string net, ref;
    int toeprint;
    std::string pin;
    char side;
  };
  // Leaves the toeprint out, because the files do not contain it and parsed rows carry 0 there.
  auto key = [](const row &r) { return std::make_tuple(r.net, r.ref, r.pin, r.side); };
  for (int board = 0; board < 24; board++) {
    // Each board has its own fixed seed, so the board number in a failure message is enough to
    // reproduce it.
    uint32_t seed = 977u * (uint32_t)board + 1;
    auto next = [&](uint32_t below) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) % below;
    };
    // Ends the fixture's current job and starts an empty one, so no net or component of the
    // previous board remains. All handles are taken after this.
    TearDown();
    SetUp();
    std::vector<int> pkgs;
    std::vector<std::vector<const char *>> pkg_pins = {{"1"}, {"1", "2"}, {"A", "B", "C"}, {"1", "2", "3", "4"}};
    for (size_t p = 0; p < pkg_pins.size(); p++) pkgs.push_back(add_pkg(("P" + std::to_string(p)).c_str(), pkg_pins[p]));
    // Unique designators and nets on some boards, repeated ones on others.
    const bool repeats = board % 2 == 1, two_nets = board % 3 == 2;
    const int ncomps = 5 + (int)next(30), nnets = 3 + (int)next(20);
    std::vector<int> net_ids;
    std::vector<std::string> net_names;
    for (int n = 0; n < nnets; n++) {
      // Without repeats the index is appended to make the name unique: net 10 takes nets[1] and
      // becomes VCC_10.
      std::string name = repeats ? nets[next((uint32_t)nets.size())] : nets[(size_t)n % nets.size()] + "_" + std::to_string(n);
      net_names.push_back(name);
      net_ids.push_back(add_net(name.c_str()));
    }
    // Rows are kept by net number, not by name, so two nets with the same name stay separate until
    // the sort.
    std::vector<std::vector<row>> by_net((size_t)nnets);
    for (int c = 0; c < ncomps; c++) {
      int side = (int)next(2), pk = (int)next((uint32_t)pkgs.size());
      std::string ref = repeats ? refs[next((uint32_t)refs.size())] : refs[(size_t)c % refs.size()] + "_" + std::to_string(c);
      int ci = add_comp(side, ref.c_str(), pkgs[(size_t)pk]);
      for (int t = 0; t < (int)pkg_pins[(size_t)pk].size(); t++) {
        // One pin in eight is left unconnected. Of the others, one in four gets two nets on the
        // boards that allow it; both draws may hit the same net, which gives two identical rows.
        int ways = next(8) == 0 ? 0 : (two_nets && next(4) == 0 ? 2 : 1);
        for (int w = 0; w < ways; w++) {
          int n = (int)next((uint32_t)nnets);
          add_pin(net_ids[(size_t)n], side, ci, t);
          by_net[(size_t)n].push_back({net_names[(size_t)n], ref, t, pkg_pins[(size_t)pk][(size_t)t], side ? 'B' : 'T'});
        }
      }
    }
    std::vector<row> job;
    // The job's own order is net by net, and within a net in the order the pins were connected.
    // This is the order equal keys must keep.
    for (const auto &v : by_net) job.insert(job.end(), v.begin(), v.end());
    std::vector<row> want_net = job, want_ref = job;
    // Pins compare by toeprint, not by name, and the side is no key, so rows of components that
    // share a designator may tie and then rely on stability.
    std::stable_sort(want_net.begin(), want_net.end(), [](const row &a, const row &b) {
      return std::tie(a.net, a.ref, a.toeprint) < std::tie(b.net, b.ref, b.toeprint);
    });
    std::stable_sort(want_ref.begin(), want_ref.end(), [](const row &a, const row &b) {
      return std::tie(a.ref, a.toeprint, a.net) < std::tie(b.ref, b.toeprint, b.net);
    });
    ASSERT_EQ(write(5, "X"), 0);
    // The rows the files give, their group's name carried to each.
    std::vector<row> got_net, got_ref;
    std::smatch m;
    std::string group;
    for (const auto &line : crlf_lines(file("net", "xml"))) {
      // regex_match needs the whole line, so headers and closing tags fall through. The names used
      // here contain nothing XML escapes, so the captured text can be compared directly.
      if (std::regex_match(line, m, std::regex("  <NET NAME= \"(.*)\">"))) group = m[1];
      else if (std::regex_match(line, m, std::regex("   <RD NAME=\"(.*)\" PIN=\"(.*)\" SIDE=\"(.)\"/>")))
        got_net.push_back({group, m[1], 0, m[2], m[3].str()[0]});
    }
    for (const auto &line : crlf_lines(file("rd", "xml"))) {
      if (std::regex_match(line, m, std::regex("  <RD NAME=\"(.*)\">"))) group = m[1];
      else if (std::regex_match(line, m, std::regex("   <PIN NAME=\"(.*)\" SIDE=\"(.)\" NET_NAME=\"(.*)\"/>")))
        got_ref.push_back({m[3], group, 0, m[1], m[2].str()[0]});
    }
    // The sizes must agree before the loop below indexes all the lists with one counter.
    ASSERT_EQ(got_net.size(), job.size()) << "board " << board;
    ASSERT_EQ(got_ref.size(), job.size()) << "board " << board;
    for (size_t i = 0; i < job.size(); i++) {
      EXPECT_EQ(key(got_net[i]), key(want_net[i])) << "board " << board << " by-net row " << i;
      EXPECT_EQ(key(got_ref[i]), key(want_ref[i])) << "board " << board << " by-designator row " << i;
    }
  }
}

TEST_F(IctTest, FailuresReturnStatusAndLeaveNoHalfFile) {
  small_board();
  // A null parameter block is answered with a status, not a crash.
  EXPECT_EQ(tav__netlist_write(nullptr), 655501);
  // The job must be found through the product services before the text
  // forms are written: without its folder the CSV file fails and is removed.
  fs::remove_all(root / job_name);
  // X stands first in the letters, yet no XML file is left after the CSV failure: the forms are
  // written in a fixed order, whatever the order of the letters.
  EXPECT_EQ(write(3, "XC"), GEN_ERR_NOT_FOUND);
  EXPECT_FALSE(fs::exists(file("net", "csv")));
  EXPECT_FALSE(fs::exists(file("net", "xml")));   // the forms after it are not written
  // A missing output directory is the opener's status.
  fs::create_directories(root / job_name);
  // The job's folder was restored just before, so the missing directory is the only possible cause
  // of this failure.
  fs::remove_all(outdir);
  EXPECT_NE(write(3, "C"), 0);
  // Bad cross references in the EDA data are refused, never read past.
  fs::create_directories(outdir);
  int net = add_net("BAD");
  dml_eda_subnet_struc *bad = nullptr;
  int bad_idx = -1;
  ASSERT_EQ(dml__eda_add_subnet(eda, net, &bad, &bad_idx), 0);   // a toeprint the component does not have
  // bad points at the subnet record inside the job, so these assignments change what the next
  // write reads. Component 0 on side 0 is R1, which has two toeprints, so 99 is out of range.
  bad->type = EDA_SUBNET_TOEPRINT;
  bad->side = 0;
  bad->comp_num = 0;
  bad->toeprint_num = 99;
  EXPECT_EQ(write(3, "C"), 655501);
  EXPECT_FALSE(fs::exists(file("net", "csv")));
  dml_eda_subnet_struc *s = nullptr;
  // Fetches the same record again, as it is the net's first subnet. The toeprint is made valid
  // before the component number is broken, so each status belongs to one fault.
  ASSERT_EQ(dml__eda_get_subnet(eda, net, 0, &s), 0);
  s->toeprint_num = 0;
  s->comp_num = 42;
  EXPECT_EQ(write(3, "C"), DML_ERR_EDA_NUM);
}

// Pins named through the package records themselves: a toeprint without a
// pin is written with an empty pin name; a pin the package does not have,
// or a package that is not there, is a fault and leaves no file.
TEST_F(IctTest, ToeprintPinsThePackageDoesNotName) {
  small_board();
  dml_eda_comp_struc *r1 = nullptr;
  // Component 0 on side 0 is R1, the first one small_board adds to the top. The pointer is to the
  // live record and is used for all three changes below.
  ASSERT_EQ(dml__eda_get_comp(eda, 0, 0, &r1), 0);
  r1->toeprints[1].pin_num = -1;   // R1's second toeprint, on SIG
  ASSERT_EQ(write(3, "C"), 0);
  auto lines = body(file("net", "csv"), job_name, "pcb");
  ASSERT_EQ(lines.size(), 7u);
  // The pin without a name keeps its place and its side, giving "R1( T)"; the other rows are not
  // affected.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.end()),
            (std::vector<std::string>{"GND, R2(1 T), U1(A B)", "SIG, R1( T), U1(B B)",
                                      "VCC, R1(1 T), R2(2 T), U1(C B)"}));
  // Removes the good file, so that the check after the failing write really shows that none was
  // left.
  fs::remove(file("net", "csv"));
  r1->toeprints[1].pin_num = 7;   // R0603 has two pins
  EXPECT_EQ(write(3, "C"), 655501);
  EXPECT_FALSE(fs::exists(file("net", "csv")));
  // The pin number is made valid again, so the bad package number is the only fault in the last
  // write.
  r1->toeprints[1].pin_num = 1;
  r1->pkg_num = 99;
  EXPECT_EQ(write(3, "C"), DML_ERR_EDA_NUM);
  EXPECT_FALSE(fs::exists(file("net", "csv")));
}

TEST_F(IctTest, ProductVersionInHeaders) {
  small_board();
  gen__cfg_set("product_version", "2.3.1");
  gen__cfg_set("product_title", "Shop&Co");
  int status = write(3, "CX");
  // The settings outlive this test, so both are given a null value before the status is asserted;
  // a failing ASSERT would otherwise skip these lines.
  gen__cfg_set("product_version", nullptr);
  gen__cfg_set("product_title", nullptr);
  ASSERT_EQ(status, 0);
  // Read directly instead of through body(), which expects the default title and version.
  auto lines = crlf_lines(file("net", "csv"));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "# Produced by:\tShop&Co ICT OUTPUT.");
  // Only the first two parts of 2.3.1 appear, and no blank follows the colon, unlike in the
  // "unknown" line.
  EXPECT_EQ(lines[1], "#                 Software version:2.3");
  auto xml = crlf_lines(file("net", "xml"));
  ASSERT_GE(xml.size(), 3u);
  // The title is escaped in the XML header like any other name, while the CSV header above shows
  // the plain ampersand.
  EXPECT_NE(xml[2].find(" SOURCE =\"TAMIX Shop&amp;Co 2.3\""), std::string::npos) << xml[2];
}

TEST_F(IctTest, SharedSmallBoard) {
  // A second job beside the fixture's own, with its own name and folder under the same root. out
  // is pointed at its step, so the job from SetUp is not written.
  tavtest::small_board b = tavtest::make_small_board(job_name + "sb");
  fs::create_directories(root / (job_name + "sb"));
  out.stpid = b.step;
  out.ict_order = 5;
  std::strcpy(out.ict_formats, "CTX");
  ASSERT_EQ(tav__netlist_write(&out), 0);
  std::string j = job_name + "sb";
  auto f = [&](const char *kind, const char *ext) {
    return outdir / (std::string("ict_") + kind + "_" + j + "_pcb." + ext);
  };
  EXPECT_EQ(body(f("net", "csv"), j, "pcb"),
            (std::vector<std::string>{"# File format:     CSV", "", "# Net Name, RefDes(pin side),", "",
                                      "GND, J1(3 B)", "SIG, J1(2 B), R1(2 T)", "VCC, J1(1 B), R1(1 T)"}));
  EXPECT_EQ(body(f("rd", "tab"), j, "pcb"),
            (std::vector<std::string>{"# File format:     ASCII - Tabulated", "", "# RefDes(pin,side)  Net Name",
                                      "J1         (1,B)      VCC", "           (2,B)      SIG",
                                      "           (3,B)      GND", "R1         (1,T)      VCC",
                                      "           (2,T)      SIG"}));
  auto xml = crlf_lines(f("rd", "xml"));
  // 3 leading lines, 2 list tags, 5 for J1 with three pins, 4 for R1 with two, and the closing
  // root make 15.
  ASSERT_EQ(xml.size(), 15u);
  EXPECT_EQ(xml[4], "  <RD NAME=\"J1\">");
  EXPECT_EQ(xml[5], "   <PIN NAME=\"1\" SIDE=\"B\" NET_NAME=\"VCC\"/>");
  int count = 0;
  // Adds one for each file name that contains this job's name, so both orders in all three forms
  // give 6.
  for (const auto &e : fs::directory_iterator(outdir)) count += e.path().filename().string().find(j) != std::string::npos;
  EXPECT_EQ(count, 6);
  // TearDown closes only the fixture's job, so this one is closed here.
  dml__data_close(b.job);
}

TEST_F(IctTest, HostProgramWritesAndListsFiles) {
  // The tool is given the database by its path, so the job is saved under root before it is run.
  ASSERT_EQ(dml__data_save(job), 0);
  // Runs the tool on this test's database, hands its standard output back through the reference
  // and returns the exit code.
  auto run = [&](const std::string &args, std::string &stdout_text) {
    tavtest::tool_result r = tavtest::run_tav("--db " + root.string() + " --quiet " + args);
    stdout_text = r.out;
    return r.code;
  };
  std::string text;
  EXPECT_EQ(run("write ict --job " + job_name + " --step pcb --dir " + outdir.string() +
                    " --prefix p_ --opt ict_order=5 --opt ict_formats=CX",
                text),
            0);
  std::string base = outdir.string() + "/p_ict_";
  // The whole output is compared: one full path per line, all by-net files before the
  // by-designator ones, and nothing else. The prefix goes in front of the usual file name.
  EXPECT_EQ(text, base + "net_" + job_name + "_pcb.csv\n" + base + "net_" + job_name + "_pcb.xml\n" + base +
                      "rd_" + job_name + "_pcb.csv\n" + base + "rd_" + job_name + "_pcb.xml\n");
  EXPECT_TRUE(fs::exists(outdir / ("p_ict_rd_" + job_name + "_pcb.xml")));
  // Refusals: unknown format, field, value, step.
  EXPECT_NE(run("write nosuch --job " + job_name + " --step pcb --dir " + outdir.string(), text), 0);
  // Only a nonzero exit code is required of the refusals, not a particular value or message.
  EXPECT_NE(run("write ict --job " + job_name + " --step pcb --dir " + outdir.string() + " --opt nosuch=1", text), 0);
  EXPECT_NE(run("write ict --job " + job_name + " --step pcb --dir " + outdir.string() + " --opt ict_order=x", text),
            0);
  EXPECT_NE(run("write ict --job " + job_name + " --step nostep --dir " + outdir.string(), text), 0);
}
