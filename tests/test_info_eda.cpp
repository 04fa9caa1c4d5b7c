// Info answers of the eda entity: component counts, counts per component
// type (also for two jobs with different type options in one process),
// packages with their figures, warnings and selections, the component list,
// nets with nodes and subnet counts, net-type clearances with the code table,
// properties, and the same requests through the host program on an imported
// IPC-2581 document checked against the document itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "builder.h"
#include "builder_eda.h"
#include "builder_feat.h"
#include "data.h"
#include "dml/dml.h"
#include "files.h"
#include "gen/gen.h"
#include "info/tav_info.h"
#include "info/tav_info_int.h"
#include "info_ask.h"
#include "mat/mat.h"
#include "small_board.h"
#include "tool.h"

using namespace tavtest;

namespace {


// The quoted values of the SCRIPT line "set gNAME = (...)" of an answer.
std::vector<std::string> values(const std::string &out, const std::string &name) {
  std::vector<std::string> v;
  // The space after the name keeps a short name from matching a longer one, so asking for PKGcomp
  // does not stop at the line of PKGcomps. Shorter names are padded before the equals sign, so at
  // least one space follows the name.
  size_t at = out.find("set g" + name + " ");
  // A missing line gives a one-element marker instead of an empty list, because an empty list is
  // what a printed "()" gives. The marker carries the name, so a failed comparison shows which
  // line was absent.
  if (at == std::string::npos) return {"<missing " + name + ">"};
  size_t end = out.find('\n', at);
  std::string line = out.substr(at, end - at);
  size_t open = line.find('(');
  if (open == std::string::npos) {   // a scalar: set gX = 'v'
    size_t q = line.find('\'');
    v.push_back(line.substr(q + 1, line.rfind('\'') - q - 1));
    return v;
  }
  // Here i stands on an opening quote and j on the closing one. Moving i to j makes the next
  // search start behind the closing quote, so the padding between values is skipped. An empty
  // value '' still adds an empty string, which keeps the values aligned with their packages, nets
  // or components.
  for (size_t i = line.find('\'', open); i != std::string::npos; i = line.find('\'', i + 1)) {
    size_t j = line.find('\'', i + 1);
    v.push_back(line.substr(i + 1, j - i - 1));
    i = j;
  }
  return v;
}

using texts = std::vector<std::string>;

// The attribute number is looked up in the given job, so the caller must pass the job that owns
// the EDA data. The option counts from zero: option 1 of {alpha, beta} is beta. A failed ASSERT
// leaves only this helper, and the calling test goes on.
void set_option(int eda, int side, int comp, int job, const char *name, int option) {
  dml_eda_attr_struc v;
  ASSERT_EQ(dml__atr_num(job, name, DML_ATR_CLASS_COMP, &v.num), 0);
  v.ival = option;
  ASSERT_EQ(dml__eda_set_attr(eda, side, comp, &v), 0);
}

// Adds a parts-library component on side 0 and fills the record through the returned pointer. The
// checks are EXPECT because ASSERT needs a function that returns void.
int add_rdk_comp(int eda, const char *name, int pkg) {
  dml_eda_comp_struc *c = nullptr;
  int idx = -1;
  EXPECT_EQ(dml__eda_add_comp_by_mode(eda, 0, DML_EDA_MODE_RDK, &c, &idx), 0);
  EXPECT_EQ(dml__eda_add_orig_name(eda, name, nullptr, &c->name), 0);
  c->pkg_num = pkg;
  return idx;
}

// Sends the log to a file of its own for as long as the object lives. The directory is declared
// before the path because the path is built from it, and the destructor body detaches the log
// before the directory member is destroyed.
struct log_capture {
  temp_dir dir{"eda_log"};
  std::string path = dir / "log.txt";
  log_capture() { gen__log_set_file(path.c_str()); }
  // Detaches the log before reading, so messages written after this call are no longer captured.
  // Ask for the text once the answer under test has been made.
  std::string text() {
    gen__log_set_file(nullptr);
    return read_file(path);
  }
  ~log_capture() { gen__log_set_file(nullptr); }
};

// Steps on by one character after a match, so overlapping matches count as well: "aa" is found
// twice in "aaa".
size_t occurrences(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// The small board with more components and packages.
//   top:    R1 (R0805), C1 (R0805), U1 (SOIC14), T1 (ONE)
//   bottom: J1, J2, J3 (CON3), B4 (BOT)
//   parts-library top: "5" (R0805), "6" (SOIC14)
//   packages: R0805 0, CON3 1, SOIC14 2, ONE 3, UNUSED 4, BOT 5
struct InfoEda : ::testing::Test {
  scratch_db db;
  small_board b;
  int pkg_soic14 = -1, pkg_one = -1, pkg_unused = -1, pkg_bot = -1;
  // GoogleTest builds a new fixture for each test, so tests may change flags, types and records
  // without putting them back. The order of the calls below fixes the package numbers and the
  // component indexes that the tests use, such as C1 as top 1, T1 as top 3 and J3 as bottom 2; add
  // new entries behind the present ones.
  void SetUp() override {
    // Quiet mode does not keep messages out of a log file set with gen__log_set_file; the tests
    // using log_capture depend on that.
    gen__log_set_quiet(1);
    b = make_small_board("j");
    std::vector<pin_spec> soic;
    // Two columns of seven pins: pins 1 to 7 at x = 0 and pins 8 to 14 at x = 0.175, both running
    // down from y = 0 in steps of 0.05. PackageFigures expects exactly these distances as the row
    // pitch and the pin pitch.
    for (int i = 0; i < 14; i++)
      soic.push_back({std::to_string(i + 1), inch(i < 7 ? 0 : 0.175), inch(-0.05 * (i % 7)), DML_PIN_SURFACE,
                      inch(0.02), inch(0.07)});
    pkg_soic14 = add_package(b.eda, "SOIC14", soic);
    pkg_one = add_package(b.eda, "ONE", {{"1", 0, 0, DML_PIN_THRU, inch(0.06), inch(0.06)}});
    // No component uses this package, so it shows what the answers print for a package without
    // components. It has the same pins as BOT, which makes the two comparable in PackageFigures.
    pkg_unused = add_package(b.eda, "UNUSED", {{"1", 0, 0}, {"2", inch(0.1), 0}});
    pkg_bot = add_package(b.eda, "BOT", {{"1", 0, 0}, {"2", inch(0.1), 0}});
    add_component(b.eda, 0, "C1", b.pkg_r0805, inch(0.5), inch(0.5), 0, false, "CAP");
    add_component(b.eda, 0, "U1", pkg_soic14, inch(0.1), inch(0.7));
    add_component(b.eda, 0, "T1", pkg_one, inch(0.9), inch(0.1));
    add_component(b.eda, 1, "J2", b.pkg_con3, inch(0.2), inch(0.2));
    add_component(b.eda, 1, "J3", b.pkg_con3, inch(0.2), inch(0.6));
    add_component(b.eda, 1, "B4", pkg_bot, inch(0.5), inch(0.6));
    // The two library components land at top indexes 0 and 1 of their own list, the indexes of R1
    // and C1 in the CAD list. The second one has another package than C1, and the package warning
    // test builds on that.
    add_rdk_comp(b.eda, "5", b.pkg_r0805);
    add_rdk_comp(b.eda, "6", pkg_soic14);
    // Gives the top side its layer for the parts-library mode. The bottom side gets neither such a
    // layer nor such components.
    ASSERT_EQ(dml__eda_set_lyr_by_mode(b.eda, 0, DML_EDA_MODE_RDK, b.comp_top), 0);
  }
  void TearDown() override { gen__log_set_quiet(0); }
  // Asks about the EDA data of job j and returns the printed script text, or "status N" when the
  // request is refused. Units 0 gives inches and 1 millimetres.
  std::string eda(const std::string &rest, int units = 0) { return answer_or_status("-t eda -e j/pcb " + rest, units); }
  void select_comp(int side, int index) {
    dml_eda_comp_struc *c = nullptr;
    ASSERT_EQ(dml__eda_get_comp(b.eda, side, index, &c), 0);
    // The flag is set directly in the stored record, so the next request already sees the
    // component as selected.
    c->flags |= DML_COMP_SELECTED;
  }
};

// Without options both sides are added, 4 + 4 = 8; the two parts-library components are left out.
// Naming a side twice is refused, and so is a selection, which other requests of this entity do
// accept.
TEST_F(InfoEda, ComponentCounts) {
  struct {
    const char *opts, *want;
  } cases[] = {
      {"", "set gNCOMPS = '8'\n"},
      {"-o top", "set gNCOMPS = '4'\n"},
      {"-o bottom", "set gNCOMPS = '4'\n"},
      {"-o top+bottom", "set gNCOMPS = '8'\n"},
      {"-o top+bottom+top", "status 264001"},
      {"-o select", "status 264001"},
  };
  for (const auto &c : cases) EXPECT_EQ(eda(std::string("-d NCOMPS ") + c.opts), c.want) << c.opts;
}

TEST_F(InfoEda, ComponentTypeHistogram) {
  set_option(b.eda, 0, 0, b.job, ".comp_type", 1);   // R1 resistor
  set_option(b.eda, 0, 1, b.job, ".comp_type", 2);   // C1 capacitor
  set_option(b.eda, 0, 2, b.job, ".comp_type", 6);   // U1 ic
  set_option(b.eda, 1, 0, b.job, ".comp_type", 7);   // J1 connector; T1, J2, J3, B4 have none
  select_comp(0, 0);
  // Inductor is asked for although no component has that type, to check that a type without
  // components is printed as 0 and not dropped.
  const std::string p = "-d TH -p resistor+capacitor+ic+connector+inductor ";
  struct {
    const char *opts;
    texts want;   // resistor, capacitor, ic, connector, inductor
  } cases[] = {
      {"", {"1", "1", "1", "1", "0"}},
      {"-o top", {"1", "1", "1", "0", "0"}},
      {"-o bottom", {"0", "0", "0", "1", "0"}},
      {"-o top+bottom", {"1", "1", "1", "1", "0"}},
      {"-o select", {"1", "0", "0", "0", "0"}},
      {"-o cad+top", {"1", "1", "1", "0", "0"}},
      {"-o rdk", {"0", "0", "0", "0", "0"}},
  };
  // Each count is read by its own name, so these comparisons do not depend on the order in which
  // the types are printed.
  for (const auto &c : cases) {
    std::string out = eda(p + c.opts);
    texts got;
    for (const char *n : {"resistor", "capacitor", "ic", "connector", "inductor"})
      got.push_back(values(out, std::string("TH") + n).at(0));
    EXPECT_EQ(got, c.want) << c.opts << "\n" << out;
  }
  // Every option of the type attribute is a parameter; the components
  // without a type are counted apart and never printed.
  std::string all = eda("-d TH");
  // Fourteen lines are expected, one per printed type. Four of the eight components have a type,
  // and the other four must not turn up under "other", whose count stays 0.
  EXPECT_EQ(occurrences(all, "set gTH"), 14u) << all;
  EXPECT_EQ(values(all, "THother"), texts{"0"});
  EXPECT_EQ(all.find("none"), std::string::npos) << all;
  // Three kinds of refusal are told apart: an unknown type name gives 264007, cad with rdk or a
  // repeated rdk gives 264020, and an option word that does not exist gives 264001.
  struct {
    const char *args, *want;
  } errors[] = {{"-d TH -p nosuchtype", "status 264007"},
                {"-d TH -o cad+rdk", "status 264020"},
                {"-d TH -o rdk+rdk", "status 264020"},
                {"-d TH -o other", "status 264001"}};
  for (const auto &e : errors) EXPECT_EQ(eda(e.args), e.want) << e.args;
}

TEST_F(InfoEda, ComponentTypeNamesBelongToTheJobOfThePath) {
  // Job k names its component types otherwise.
  small_board k = make_small_board("k");
  int number = -1;
  ASSERT_EQ(dml__atr_comp_type_num(k.job, DML_ATR_CLASS_COMP, &number), 0);
  const atr_elem *def = nullptr;
  ASSERT_EQ(dml__atr_num2attr(k.job, number, &def), 0);
  // The definition is copied first, so that everything but the option list keeps its value. The
  // option names, their number and options_del have to agree: two names, two entries.
  atr_elem changed = *def;
  char alpha[] = "alpha", beta[] = "beta";
  char *names[] = {alpha, beta};
  int del[] = {0, 0};
  changed.options = names;
  changed.num_options = 2;
  changed.options_del = del;
  ASSERT_EQ(dml__atr_change(k.job, number, &changed), 0);
  // Both jobs store the same option number 1 on R1, so only the name table tells the answers
  // apart. The requests below switch from j to k and back within one process, so a table kept from
  // the previous job would give a wrong name or a wrong status.
  set_option(k.eda, 0, 0, k.job, ".comp_type", 1);   // R1 of k: beta
  set_option(b.eda, 0, 0, b.job, ".comp_type", 1);   // R1 of j: resistor

  EXPECT_EQ(eda("-d TH -p resistor"), "set gTHresistor = '1'\n");
  EXPECT_EQ(answer_or_status("-t eda -e k/pcb -d TH"), "set gTHalpha = '0'\nset gTHbeta  = '1'\n");
  EXPECT_EQ(answer_or_status("-t eda -e k/pcb -d TH -p beta"), "set gTHbeta = '1'\n");
  EXPECT_EQ(answer_or_status("-t eda -e k/pcb -d TH -p resistor"), "status 264007");
  // A comp path of j brings j's names back.
  EXPECT_EQ(answer_or_status("-t comp -e j/pcb/top/1 -d REFDES"), "set gREFDES = 'R1'\n");
  // One unknown name refuses the whole list, even though resistor alone is valid in this job.
  EXPECT_EQ(eda("-d TH -p resistor+beta"), "status 264007");
  // Type names are matched without regard to case, and the answer prints the spelling of the
  // definition, not that of the request.
  EXPECT_EQ(eda("-d TH -p RESISTOR"), "set gTHresistor = '1'\n");
}

TEST_F(InfoEda, PackagesWithoutOptionsListEveryPackage) {
  std::string out = eda("-d PKG -p name+ncomps+comp+comps+cadpkg+rdkpkg+npins+rdktype");
  // Packages come in the order of their numbers, and the lists below follow the same order. UNUSED
  // therefore keeps its place with a count of 0 and empty strings.
  EXPECT_EQ(values(out, "PKGname"), (texts{"R0805", "CON3", "SOIC14", "ONE", "UNUSED", "BOT"}));
  EXPECT_EQ(values(out, "PKGncomps"), (texts{"2", "3", "1", "1", "0", "1"}));
  // This is the first component of the package as a number from 1 and its side: U1 has index 2 on
  // top and is printed as 3/top. An empty string stands for a package without components.
  EXPECT_EQ(values(out, "PKGcomp"), (texts{"1/top", "1/bottom", "3/top", "4/top", "", "4/bottom"}));
  EXPECT_EQ(values(out, "PKGcomps"), (texts{"R1 C1", "J1 J2 J3", "U1", "T1", "", "B4"}));
  EXPECT_EQ(values(out, "PKGcadpkg"), (texts{"R0805", "CON3", "SOIC14", "ONE", "", "BOT"}));
  // Only the top side has parts-library components (and their layer).
  EXPECT_EQ(values(out, "PKGrdkpkg"), (texts{"R0805", "", "", "", "", ""}));
  EXPECT_EQ(values(out, "PKGnpins"), (texts{"2", "3", "14", "1", "2", "2"}));
  EXPECT_EQ(values(out, "PKGrdktype"), (texts{"CAD", "CAD", "CAD", "CAD", "CAD", "CAD"}));
}

TEST_F(InfoEda, PackageSelections) {
  select_comp(1, 1);   // J2
  struct {
    const char *opts;
    texts names, comps;
  } cases[] = {
      {"-o cad", {"R0805", "CON3", "SOIC14", "ONE", "BOT"}, {"R1 C1", "J1 J2 J3", "U1", "T1", "B4"}},
      {"-o bottom", {"CON3", "BOT"}, {"J1 J2 J3", "B4"}},
      {"-o top", {"R0805", "SOIC14", "ONE"}, {"R1 C1", "U1", "T1"}},
      {"-o rdk", {"R0805", "SOIC14"}, {"5", "6"}},
      {"-o select", {"CON3"}, {"J2"}},
  };
  // As soon as an option is given, packages without a matching component drop out of the list,
  // while the request without options lists UNUSED too. The component names are narrowed the same
  // way: with a selection CON3 shows J2 alone, and with rdk the library names 5 and 6 take the
  // place of the CAD names.
  for (const auto &c : cases) {
    std::string out = eda(std::string("-d PKG -p name+comps ") + c.opts);
    EXPECT_EQ(values(out, "PKGname"), c.names) << c.opts;
    EXPECT_EQ(values(out, "PKGcomps"), c.comps) << c.opts;
  }
  // Placed components only.
  dml_eda_comp_struc *c1 = nullptr;
  ASSERT_EQ(dml__eda_get_comp(b.eda, 0, 1, &c1), 0);
  c1->flags |= DML_COMP_UNPLACED;
  std::string out = answer_or_status("-t eda -e j/pcb -d PKG -p comps -o top -u yes");
  // R0805 stays in the list because R1 is still placed; only C1 disappears from its names. The
  // next check asks without "-u yes" and gets C1 back, so unplaced components are listed by
  // default.
  EXPECT_EQ(values(out, "PKGcomps"), (texts{"R1", "U1", "T1"}));
  EXPECT_EQ(values(eda("-d PKG -p comps -o top"), "PKGcomps"), (texts{"R1 C1", "U1", "T1"}));
  struct {
    const char *opts, *want;
  } errors[] = {{"-o cad+rdk", "status 264020"}, {"-o rdk+cad+top", "status 264020"},
                {"-o select+bottom_cad", "status 264001"}};
  for (const auto &e : errors) EXPECT_EQ(eda(std::string("-d PKG ") + e.opts), e.want) << e.opts;
}

TEST_F(InfoEda, PackageFigures) {
  // A height on C1 and a package property.
  dml_eda_attr_struc v;
  ASSERT_EQ(dml__atr_num(b.job, ".comp_height", DML_ATR_CLASS_COMP, &v.num), 0);
  // The height is set on the component C1, yet it is expected as dz of the package R0805. R1 has
  // no height, so one component of the package is enough to supply it.
  v.fval = 0.05f;
  ASSERT_EQ(dml__eda_set_attr(b.eda, 0, 1, &v), 0);
  ASSERT_EQ(dml__eda_add_prop(b.eda, DML_EDA_KIND_PKG, 0, pkg_soic14, "kind", "ic", 0, nullptr), 0);
  dml_eda_pkg_struc *one = nullptr;
  ASSERT_EQ(dml__eda_get_pkg_by_num(b.eda, pkg_one, &one), 0);
  // The type codes seen in these tests are 0 for CAD, 1 for Tamix and 2 for User.
  // PackageBadRecords uses 3, which has no name.
  one->rdk_type = 1;
  dml_eda_pkg_struc *unused = nullptr;
  ASSERT_EQ(dml__eda_get_pkg_by_num(b.eda, pkg_unused, &unused), 0);
  unused->rdk_type = 2;
  // Takes one of the two pins out of the electrical ones. UNUSED is then expected with epins_count
  // 1 and epins_pitch 0, while BOT with the same pin positions has 2 and 0.1.
  unused->pins[1].etype = DML_PIN_ETYPE_MECHANICAL;

  std::string out = eda("-d PKG");
  // The figures follow from the pins made in SetUp. For SOIC14, dy is six steps of 0.05 plus the
  // pad height 0.07, which is 0.37. The pads span 0.175 + 0.02 = 0.195 in x, and body_x is 0.02
  // more, 0.215. ONE shows the same margin: its pad of 0.06 gives a body_x of 0.08. In millimetres
  // the row pitch 0.175 becomes 0.175 * 25.4 = 4.445.
  struct {
    const char *param;
    texts want;   // R0805, CON3, SOIC14, ONE, UNUSED, BOT
  } cases[] = {
      {"shape", {"Rectangle", "Rectangle", "Rectangle", "Square", "Rectangle", "Rectangle"}},
      {"dz", {"0.05", "0", "0", "0", "0", "0"}},
      {"pitch_row", {"0", "0", "0.175", "0", "0", "0"}},
      {"epins_count", {"2", "3", "14", "1", "1", "2"}},
      {"epins_pitch", {"0.08", "0.1", "0.05", "0", "0", "0.1"}},
      {"pin0x", {"-0.04", "-0.1", "0", "0", "0", "0"}},
      {"pin0y", {"0", "0", "0", "0", "0", "0"}},
      {"body_x", {"0.15", "0.28", "0.215", "0.08", "0.12", "0.12"}},   // default outlines
      {"dy", {"0.06", "0.06", "0.37", "0.06", "0", "0"}},
      {"rdktype", {"CAD", "CAD", "CAD", "Tamix", "User", "CAD"}},
      {"properties", {"", "", "kind=ic", "", "", ""}},
  };
  for (const auto &c : cases) EXPECT_EQ(values(out, std::string("PKG") + c.param), c.want) << c.param << "\n" << out;
  // Sizes in millimetres.
  EXPECT_EQ(values(eda("-d PKG -p pitch_row -o top", 1), "PKGpitch_row"), (texts{"0", "4.445", "0"}));
}

TEST_F(InfoEda, PackageWarningOncePerElementThatPrintsIt) {
  // R1 and C1 (both R0805) have parts-library twins of two packages.
  log_capture log;
  // R1 pairs with library component 5 and C1 with 6, whose packages are R0805 and SOIC14, so one
  // CAD package meets two library packages. The answer still succeeds and prints the first of
  // them. U1 has no partner at its index, which is why SOIC14 has an empty rdkpkg in the full list
  // although component 6 uses that package.
  std::string out = eda("-d PKG -p name+rdkpkg");
  std::string text = log.text();
  EXPECT_EQ(values(out, "PKGrdkpkg").at(0), "R0805");
  EXPECT_EQ(occurrences(text, "2 RDK packages per CAD package R0805"), 1u) << text;
  EXPECT_EQ(occurrences(text, "WARNING"), 1u) << text;
  // The second capture takes the log over to a new file. Without rdkpkg among the parameters the
  // pairs are not reported, so the warning belongs to the printed element and not to the package
  // list as such.
  log_capture again;
  eda("-d PKG -p name");
  EXPECT_EQ(occurrences(again.text(), "packages per"), 0u);
}

TEST_F(InfoEda, PackageBadRecords) {
  dml_eda_pkg_struc *one = nullptr;
  ASSERT_EQ(dml__eda_get_pkg_by_num(b.eda, pkg_one, &one), 0);
  // A type code without a name refuses the request that prints it. A request for other parameters
  // on the other side still succeeds, as the next check shows.
  one->rdk_type = 3;
  EXPECT_EQ(eda("-d PKG -p rdktype"), "status 264001");
  EXPECT_EQ(values(eda("-d PKG -p name -o bottom"), "PKGname"), (texts{"CON3", "BOT"}));
  // The type is put back first, so that the refusal below can come only from the package number.
  one->rdk_type = 0;
  dml_eda_comp_struc *t1 = nullptr;
  ASSERT_EQ(dml__eda_get_comp(b.eda, 0, 3, &t1), 0);
  // There are six packages, so 99 refers to nothing. Even a request for names alone is refused,
  // because the components are assigned to their packages in any case.
  t1->pkg_num = 99;
  EXPECT_EQ(eda("-d PKG -p name"), "status 264001");
  // EDA data without packages list none.
  int job2 = make_job("k");
  int step2 = make_step(job2, "pcb");
  // Called for its effect on the step; the returned id is not needed. The request below must find
  // EDA data that has no packages and answer with empty lists, not with a status.
  eda_of(step2);
  EXPECT_EQ(answer_or_status("-t eda -e k/pcb -d PKG -p name+ncomps"), "set gPKGname   = ()\nset gPKGncomps = ()\n");
}

TEST(InfoEdaShapes, ShapeTypeNames) {
  gen__log_set_quiet(1);
  auto shape = [](int type) {
    mat_shape_struc s{};
    s.type = type;
    return s;
  };
  mat_shape_struc full_curve = shape(MAT_SHAPE_CURVE), part_curve = shape(MAT_SHAPE_CURVE);
  // The records hold the start point, the end point and the centre. The first curve starts and
  // ends at (10, 0) around (0, 0) and counts as a full circle; the second ends at (0, 10) and
  // stays a curve.
  full_curve.seg = {10, 0, 10, 0, 0, 0, 0, 1};
  part_curve.seg = {10, 0, 0, 10, 0, 0, 0, 1};
  mat_shape_struc square_rect = shape(MAT_SHAPE_RECT), long_rect = shape(MAT_SHAPE_RECT);
  // A rectangle with equal sides is to be named Square, so 5 x 5 and 5 x 7 check both sides of
  // that decision.
  square_rect.rect = {0, 0, 5, 5};
  long_rect.rect = {0, 0, 5, 7};
  // Contours: a full circle of one edge (three records), an axis-parallel
  // rectangle and square, a triangle.
  auto contour = [](const std::vector<mat_shape_struc> &edges) {
    // Builds a closed polygon from the edges and adds it to a new contour. The polygon is freed
    // before the contour is used, so the contour must not depend on it. The returned shape owns
    // the contour, and the test frees it with mat__shape_free at the end.
    mat_cont_struc *poly = nullptr;
    EXPECT_EQ(mat__poly_create_fn(8, &poly, __FILE__, __LINE__), 0);
    EXPECT_EQ(mat__poly_add_mat_shapes(&poly, edges.data(), static_cast<int>(edges.size())), 0);
    EXPECT_EQ(mat__poly_close(&poly), 0);
    mat_cont_struc *cont = nullptr;
    EXPECT_EQ(mat__cont_create_fn(8, &cont, __FILE__, __LINE__), 0);
    EXPECT_EQ(mat__cont_add_phys_poly(&cont, poly), 0);
    mat__poly_free(poly);
    mat_shape_struc s{};
    s.type = MAT_SHAPE_CONT;
    s.cont.cont = cont;
    return s;
  };
  auto seg = [](int xs, int ys, int xe, int ye) {
    mat_shape_struc s{};
    s.type = MAT_SHAPE_SEG;
    s.seg = {xs, ys, xe, ye, 0, 0, 0, 0};
    return s;
  };
  // The edges go round the box from (0, 0) up, right, down and back, each starting where the one
  // before ended. A new contour built here needs the same closed chain.
  auto box = [&](int w, int h) { return contour({seg(0, 0, 0, h), seg(0, h, w, h), seg(w, h, w, 0), seg(w, 0, 0, 0)}); };
  mat_shape_struc circle_cont = contour({full_curve});
  mat_shape_struc arc_cont = contour({part_curve});
  mat_shape_struc rect_cont = box(100, 40), square_cont = box(50, 50);
  mat_shape_struc tri_cont = contour({seg(0, 0, 0, 100), seg(0, 100, 100, 0), seg(100, 0, 0, 0)});
  // Makes sure that the circle contour really is the shortest case, one edge in three records,
  // before its name is checked.
  int nrec = 0;
  ASSERT_EQ(mat__cont_get_nrec(circle_cont.cont.cont, &nrec), 0);
  ASSERT_EQ(nrec, 3);
  struct {
    const char *what;
    mat_shape_struc s;
    const char *want;
  } cases[] = {
      {"point", shape(MAT_SHAPE_POINT), "Point"},   {"segment", shape(MAT_SHAPE_SEG), "Segment"},
      {"full curve", full_curve, "Circle"},          {"curve", part_curve, "Curve"},
      {"line", shape(MAT_SHAPE_LINE), "Line"},       {"circle", shape(MAT_SHAPE_CIRCLE), "Circle"},
      {"square", shape(MAT_SHAPE_SQUARE), "Square"}, {"rect 5x5", square_rect, "Square"},
      {"rect 5x7", long_rect, "Rectangle"},          {"arc", shape(MAT_SHAPE_ARC), "Arc"},
      {"pline", shape(MAT_SHAPE_PLINE), "Polygon"},  {"circle contour", circle_cont, "Circle"},
      {"rect contour", rect_cont, "Rectangle"},      {"square contour", square_cont, "Square"},
      {"triangle contour", tri_cont, "Contour"},
  };
  for (const auto &c : cases) {
    const char *name = nullptr;
    EXPECT_EQ(info_shape_type_name(&c.s, &name), 0) << c.what;
    EXPECT_STREQ(name, c.want) << c.what;
  }
  // An open arc is closed by a chord: two edges, no rectangle.
  const char *name = nullptr;
  EXPECT_EQ(info_shape_type_name(&arc_cont, &name), 0);
  EXPECT_STREQ(name, "Contour");
  // A type number that is no shape type must give an internal error and not some default name.
  mat_shape_struc odd = shape(1024);
  EXPECT_EQ(info_shape_type_name(&odd, &name), INFO_ERR_INTERNAL);
  // Only the contour shapes hold allocated memory; the plain shapes in the table are values and
  // need no freeing.
  for (mat_shape_struc *s : {&circle_cont, &arc_cont, &rect_cont, &square_cont, &tri_cont}) mat__shape_free(s);
  gen__log_set_quiet(0);
}

TEST(InfoEdaShapes, PadRows) {
  gen__log_set_quiet(1);
  // Pads of 10 x 10 at centres: two columns of an SOIC-like package, a
  // grid of 3 x 3, and three pads of a transistor.
  auto rects = [](const std::vector<std::pair<int, int>> &centres) {
    std::vector<dml_smd_rect_struc> r;
    // A pad record holds a corner and the sizes, so half of the size 10 is taken off the centre.
    // The expected rows below are given by pad centres again.
    for (const auto &c : centres) r.push_back({c.first - 5, c.second - 5, 10, 10});
    return r;
  };
  struct {
    const char *what;
    std::vector<std::pair<int, int>> centres;
    int flag;
    std::vector<std::vector<int>> want;   // x1, y1, x2, y2, direction, pads
  } cases[] = {
      {"two columns", {{0, 0}, {0, 50}, {0, 100}, {175, 0}, {175, 50}, {175, 100}}, 1,
       {{0, 0, 0, 100, 1, 3}, {175, 0, 175, 100, 1, 3}}},
      {"grid", {{0, 0}, {50, 0}, {100, 0}, {0, 50}, {50, 50}, {100, 50}}, 1,
       {{0, 0, 100, 0, 0, 3}, {0, 50, 100, 50, 0, 3}}},
      {"transistor", {{-95, -100}, {95, -100}, {0, 100}}, 1, {{-95, -100, 95, -100, 0, 2}}},
      {"transistor with singles", {{-95, -100}, {95, -100}, {0, 100}}, 0,
       {{-95, -100, 95, -100, 0, 2}, {0, 100, 0, 100, 2, 1}}},
  };
  // In the wanted rows, direction 0 is horizontal, 1 vertical and 2 a single pad. The longer rows
  // win: the two columns give 3 pads each and not three rows of 2, and the six grid pads give
  // horizontal rows of 3. With flag 1 the transistor's lone pad at (0, 100) is left out, and with
  // flag 0 it becomes a row of its own.
  for (const auto &c : cases) {
    std::vector<dml_smd_rect_struc> r = rects(c.centres);
    dml_smd_row_struc *rows = nullptr;
    int n = 0;
    // The largest int as the gap limit means that no distance cuts a row here; the cut is checked
    // separately below.
    ASSERT_EQ(dml__smd_pads_to_rows(r.data(), static_cast<int>(r.size()), 2147483647, &rows, &n, c.flag), 0);
    std::vector<std::vector<int>> got;
    for (int i = 0; i < n; i++)
      got.push_back({rows[i].x1, rows[i].y1, rows[i].x2, rows[i].y2, rows[i].direction, rows[i].num_pads});
    // The rows are allocated by the call and belong to the caller. The pointer stays null when
    // nothing was allocated, hence the check.
    if (rows) gen__mem_free(rows, 1, __FILE__, __LINE__);
    EXPECT_EQ(got, c.want) << c.what;
  }
  // A gap wider than allowed cuts a row.
  std::vector<dml_smd_rect_struc> r = rects({{0, 0}, {50, 0}, {300, 0}, {350, 0}});
  dml_smd_row_struc *rows = nullptr;
  int n = 0;
  // The pads stand at x = 0, 50, 300 and 350. The step of 250 in the middle exceeds the limit of
  // 100, and the steps of 50 do not, so two rows of two pads remain.
  ASSERT_EQ(dml__smd_pads_to_rows(r.data(), 4, 100, &rows, &n, 1), 0);
  EXPECT_EQ(n, 2);
  gen__mem_free(rows, 1, __FILE__, __LINE__);
  EXPECT_EQ(dml__smd_pads_to_rows(nullptr, 3, 0, &rows, &n, 1), DML_ERR_ARG);
  gen__log_set_quiet(0);
}

TEST_F(InfoEda, ComponentList) {
  dml_eda_comp_struc *c1 = nullptr;
  ASSERT_EQ(dml__eda_get_comp(b.eda, 0, 1, &c1), 0);
  c1->flags |= DML_COMP_UNPLACED;
  select_comp(1, 2);
  struct {
    const char *args;
    texts refdes;
  } cases[] = {
      {"", {"R1", "C1", "U1", "T1", "J1", "J2", "J3", "B4"}},
      {"-u yes", {"R1", "U1", "T1", "J1", "J2", "J3", "B4"}},
      {"-o bottom", {"J1", "J2", "J3", "B4"}},
      {"-o top+cad", {"R1", "C1", "U1", "T1"}},
      {"-o rdk", {"5", "6"}},
      {"-o select", {"J3"}},
  };
  // Top components come before bottom ones, each side in index order. C1 is marked unplaced but
  // stays in the list until "-u yes" is given, and the library components appear for rdk alone.
  for (const auto &c : cases)
    EXPECT_EQ(values(eda(std::string("-d COMP -p refdes ") + c.args), "COMPrefdes"), c.refdes) << c.args;
  std::string out = eda("-d COMP -p refdes+side+rotation+package+serial -o bottom");
  EXPECT_EQ(values(out, "COMPside"), (texts{"bottom", "bottom", "bottom", "bottom"}));
  // Rotations are printed with two decimals in a width of six, so the leading blanks are part of
  // the value and must be compared with it.
  EXPECT_EQ(values(out, "COMProtation"), (texts{" 90.00", "  0.00", "  0.00", "  0.00"}));
  EXPECT_EQ(values(out, "COMPpackage"), (texts{"CON3", "CON3", "CON3", "BOT"}));
  // The serial is the index on the component's own side, counted from 0, unlike the number in
  // PKGcomp, which counts from 1.
  EXPECT_EQ(values(out, "COMPserial"), (texts{"0", "1", "2", "3"}));
  // Every field, in the table's order.
  std::string all = eda("-d COMP");
  // All 52 parameters get a line, including those that have no value on this board. The check on
  // part_desc10 shows that such a line still holds one value for each of the eight components.
  EXPECT_EQ(occurrences(all, "set gCOMP"), 52u);
  EXPECT_EQ(all.rfind("set gCOMPpart ", 0), 0u) << all.substr(0, 200);
  EXPECT_EQ(values(all, "COMPpart_desc10").size(), 8u);
  struct {
    const char *opts, *want;
  } errors[] = {{"-o select+bottom_cad", "status 264001"}, {"-o cad+rdk", "status 264020"},
                {"-o cad+cad", "status 264020"}};
  for (const auto &e : errors) EXPECT_EQ(eda(std::string("-d COMP -p refdes ") + e.opts), e.want) << e.opts;
}

// ---- nets ---------------------------------------------------------------------------------------

TEST_F(InfoEda, Nets) {
  // A net of a via and a trace only, and a net referring to toeprints its
  // components do not have: one with features, one without.
  int vt = add_net(b.eda, "VT");
  // The via brings two features and the trace below one more, which gives the 3 expected as
  // nfeatures of this net. Neither subnet is a toeprint, so the net has two subnets but no nodes.
  add_via(b.eda, vt, {{b.top, 5}, {b.drill, 3, DML_EDA_FID_DRILL}});
  dml_eda_subnet_struc *s = nullptr;
  int si = -1;
  ASSERT_EQ(dml__eda_add_subnet(b.eda, vt, &s, &si), 0);
  s->type = EDA_SUBNET_TRACE;
  link_features(b.eda, vt, si, {{b.top, 7}});
  int bad = add_net(b.eda, "BAD");
  connect_pin(b.eda, bad, 0, 0, 1);
  // The toeprint numbers become 18 and 21, while U1 has 14, numbered 0 to 13. The first of the two
  // gets a feature and the second does not, because the answer treats them differently.
  for (int tp : {5, 8}) {
    ASSERT_EQ(dml__eda_add_subnet(b.eda, bad, &s, &si), 0);
    s->type = EDA_SUBNET_TOEPRINT;
    s->side = 0;
    s->comp_num = 2;   // U1: 14 toeprints
    s->toeprint_num = 13 + tp;
    if (tp == 5) link_features(b.eda, bad, si, {{b.top, 0}});
  }
  ASSERT_EQ(dml__eda_add_subnet(b.eda, bad, &s, &si), 0);
  s->type = EDA_SUBNET_TOEPRINT;
  s->side = 1;
  // A component index beyond the side's list adds to the counts but must neither appear among the
  // nodes nor fail the request.
  s->comp_num = 40;   // no such component
  s->toeprint_num = 0;

  log_capture log;
  std::string out = eda("-d NET");
  std::string text = log.text();
  EXPECT_EQ(values(out, "NETname"), (texts{"VCC", "GND", "SIG", "VT", "BAD"}));
  // BAD counts 4 nodes: the pin of R1, the two bad toeprints of U1 and the missing component. The
  // list of nodes shows just two of them, so the count comes from the toeprint subnets and not
  // from the printed list.
  EXPECT_EQ(values(out, "NETnnodes"), (texts{"2", "1", "2", "0", "4"}));
  EXPECT_EQ(values(out, "NETnodes"), (texts{"(R1,1)(J1,1)", "(J1,3)", "(R1,2)(J1,2)", "", "(R1,2)(U1,#19)"}));
  EXPECT_EQ(values(out, "NETnftypes"),
            (texts{"Vias=1;Traces=1;Planes=0", "Vias=1;Traces=1;Planes=0", "Vias=0;Traces=1;Planes=0",
                   "Vias=1;Traces=1;Planes=0", "Vias=0;Traces=0;Planes=0"}));
  EXPECT_EQ(values(out, "NETnsubnets"), (texts{"4", "3", "3", "2", "4"}));
  EXPECT_EQ(values(out, "NETnfeatures").at(3), "3");
  // Toeprint 18 is reported and printed as #19, counted from 1. The toeprint without features and
  // the missing component pass without a message, so one error is all the log may hold.
  EXPECT_EQ(occurrences(text, "Illegal net BAD reference to component U1 toeprint #19 of 14"), 1u) << text;
  EXPECT_EQ(occurrences(text, "ERROR"), 1u) << text;
  EXPECT_EQ(eda("-d NUM_NETS"), "set gNUM_NETS = '5'\n");
}

TEST_F(InfoEda, NetsBySelection) {
  // The attribute layer: feature n stands for net n.
  int attr = make_layer(b.step, "eda_attr");
  // The board has three nets, so three pads are made in net order: feature 0 for VCC, 1 for GND
  // and 2 for SIG. Selecting feature 1 below therefore selects GND.
  for (int i = 0; i < 3; i++) add_pad(attr, i * MIL, 0, 10 * MIL);
  const std::string p = "-d NET -p name ";
  // Without an attribute layer nothing can be selected, and the answer is an empty list and not an
  // error.
  EXPECT_EQ(eda(p + "-o select"), "set gNETname = ()\n");   // no attribute layer yet
  ASSERT_EQ(dml__eda_set_attr_lyrid(b.eda, attr), 0);
  ASSERT_EQ(dml__f_select(attr, 1, 1), 0);
  struct {
    const char *opts, *want;
  } cases[] = {
      {"", "set gNETname = ('VCC' 'GND' 'SIG')\n"},
      {"-o select", "set gNETname = ('GND')\n"},
      {"-o anything", "set gNETname = ('GND')\n"},
      {"-o select+select", "status 264001"},
  };
  // A single option word of whatever spelling acts as a selection here, as "anything" shows, but
  // two words are refused.
  for (const auto &c : cases) EXPECT_EQ(eda(p + c.opts), c.want) << c.opts;
}

TEST_F(InfoEda, NetAttributesAndProperties) {
  dml_eda_attr_struc v;
  // Attribute number 3 is set without a name, so the answer prints it by number as #3=7. Nets
  // without attributes keep an empty string in their place.
  v.num = 3;
  v.ival = 7;
  ASSERT_EQ(dml__edanets_set_attr(b.eda, DML_EDANETS_NET, b.gnd, &v), 0);
  ASSERT_EQ(dml__eda_add_prop(b.eda, DML_EDA_KIND_NET, 0, b.sig, "class", "fast", 0, nullptr), 0);
  std::string out = eda("-d NET -p attributes+properties");
  EXPECT_EQ(values(out, "NETattributes"), (texts{"", "#3=7", ""}));
  EXPECT_EQ(values(out, "NETproperties"), (texts{"", "", "class=fast"}));
  // The EDA data's own properties.
  EXPECT_EQ(eda("-d PROPERTIES"), "set gPROPERTIESname = ()\nset gPROPERTIESval  = ()\n");
  const double vals[] = {2.5};
  // Kind 0 addresses the EDA data itself instead of a package or a net. The numeric value is
  // expected in parentheses behind the text, as B ( 2.5 ); a property without numbers shows its
  // text alone.
  ASSERT_EQ(dml__eda_add_prop(b.eda, 0, 0, 0, "rev", "B", 1, vals), 0);
  ASSERT_EQ(dml__eda_add_prop(b.eda, 0, 0, 0, "maker", "x", 0, nullptr), 0);
  // The columns are padded to the widest entry, so this comparison checks the blanks too.
  EXPECT_EQ(eda("-d PROPERTIES"), "set gPROPERTIESname = ('rev'       'maker')\n"
                                  "set gPROPERTIESval  = ('B ( 2.5 )' 'x'    )\n");
}

// ---- net-type clearances ---------------------------------------------------------------------------

// Clearance codes by parameter, written out apart from the code's table.
std::vector<std::pair<std::string, int>> clearance_codes() {
  const char *names[] = {
      "via2via", "via2trace", "via2pin", "via2plane", "trace2trace", "trace2pin", "trace2plane", "pin2pin",
      "pin2plane", "plane2plane", "bb_via2bb_via", "bb_via2line", "bb_via2smd_pin", "bb_via2shape",
      "bb_via2tst_pin", "bb_via2tst_via", "bb_via2thru_pin", "bb_via2thru_via", "dwire2dwire", "dwire2hole",
      "dwire2owire", "hole2hole", "hole2owire", "line2line", "line2smd_pin", "line2shape", "line2tst_pin",
      "line2tst_via", "line2thru_pin", "line2thru_via", "owire2owire", "shape2smd_pin", "shape2shape",
      "shape2tst_pin", "shape2tst_via", "shape2thru_pin", "shape2thru_via", "smd_pin2smd_pin",
      "smd_pin2tst_pin", "smd_pin2tst_via", "smd_pin2thru_pin", "smd_pin2thru_via", "tst_pin2tst_pin",
      "tst_pin2tst_via", "tst_pin2thru_pin", "tst_pin2thru_via", "tst_via2tst_via", "tst_via2thru_pin",
      "tst_via2thru_via", "thru_pin2thru_pin", "thru_pin2thru_via", "thru_via2thru_via", "thru_pin2bond_pad",
      "smd_pin2bond_pad", "thru_via2bond_pad", "bond_pad2bond_pad", "bond_pad2line", "bond_pad2shape",
      "bb_via2bond_pad", "tst_pin2bond_pad", "tst_via2bond_pad", "dpair_sep_prim", "dpair_sep_scnd"};
  // The codes are listed in the order of the names above and not by value: the dwire and hole
  // pairs use 149 to 151, 146 and 147 in between, and owire2owire uses 148. The groups add up to
  // 18 + 5 + 7 + 1 + 21 + 11 = 63 and cover 100 to 162 once each. A new name needs its code at the
  // same position, since the two lists are joined by index.
  std::vector<int> codes;
  for (int c = 100; c <= 117; c++) codes.push_back(c);
  for (int c : {149, 150, 151, 146, 147}) codes.push_back(c);
  for (int c = 118; c <= 124; c++) codes.push_back(c);
  codes.push_back(148);
  for (int c = 125; c <= 145; c++) codes.push_back(c);
  for (int c = 152; c <= 162; c++) codes.push_back(c);
  std::vector<std::pair<std::string, int>> out;
  for (size_t i = 0; i < codes.size(); i++) out.emplace_back(names[i], codes[i]);
  return out;
}

dml_edanets_clearance_struc rule(const char *area, const char *t1, const char *t2, const char *layers) {
  // The braces set all clearance values and the flag to zero. A value left at zero is printed as
  // an empty string, as via2trace shows in NetTypeClearances.
  dml_edanets_clearance_struc r{};
  std::snprintf(r.constr_area, sizeof r.constr_area, "%s", area);
  std::snprintf(r.net_type1, sizeof r.net_type1, "%s", t1);
  std::snprintf(r.net_type2, sizeof r.net_type2, "%s", t2);
  r.layers = layers;
  return r;
}

TEST_F(InfoEda, NetTypeClearances) {
  dml_edanets_clearance_struc ab = rule("AREA1", "A", "B", "top;bottom");
  int id = -1;
  // The values array is indexed by id and not by code, so the code has to be translated before the
  // value is stored.
  ASSERT_EQ(dml__edanets_net_clearance_type2id(100, &id), 0);
  ab.values[id] = inch(0.008);   // via2via
  ASSERT_EQ(dml__edanets_add_net_type_clearance(b.eda, &ab), 0);
  dml_edanets_clearance_struc hidden = rule("AREA2", "X", "Y", "");
  // A rule with this flag is still counted, which makes 3 in the number below, but the list leaves
  // it out and shows AREA1 and AREA3.
  hidden.flag = 1;
  ASSERT_EQ(dml__edanets_add_net_type_clearance(b.eda, &hidden), 0);
  ASSERT_EQ(dml__edanets_add_net_type_clearance(b.eda, &(ab = rule("AREA3", "C", "*", "all"))), 0);
  EXPECT_EQ(eda("-d NUM_NET_TYPE_CLEARANCES"), "set gNUM_NET_TYPE_CLEARANCES = '3'\n");
  const std::string p = "-d NET_TYPE_CLEARANCES -p constr_area+net_type1+net_type2+layers+via2via+via2trace";
  struct {
    int dependent;
    texts type1, type2;
  } cases[] = {{1, {"A", "C"}, {"B", "*"}}, {0, {"B", "C"}, {"A", "*"}}};
  // With the setting at 1 the two net types are printed as stored, A and B. With 0 they change
  // places, B and A. Area, layers and values stay the same in both cases.
  for (const auto &c : cases) {
    ASSERT_EQ(dml__edanets_set_net_clearances_cnsa_dependent(b.eda, c.dependent), 0);
    std::string out = eda(p);
    EXPECT_EQ(values(out, "NET_TYPE_CLEARANCESconstr_area"), (texts{"AREA1", "AREA3"}));
    EXPECT_EQ(values(out, "NET_TYPE_CLEARANCESnet_type1"), c.type1) << c.dependent;
    EXPECT_EQ(values(out, "NET_TYPE_CLEARANCESnet_type2"), c.type2) << c.dependent;
    EXPECT_EQ(values(out, "NET_TYPE_CLEARANCESlayers"), (texts{"top;bottom", "all"}));
    EXPECT_EQ(values(out, "NET_TYPE_CLEARANCESvia2via"), (texts{"0.008", ""}));
    EXPECT_EQ(values(out, "NET_TYPE_CLEARANCESvia2trace"), (texts{"", ""}));
  }
}

TEST_F(InfoEda, ClearanceParametersTakeTheirCodes) {
  // Each parameter k gets k + 1 mils at the id of its own code.
  auto codes = clearance_codes();
  ASSERT_EQ(codes.size(), 63u);
  dml_edanets_clearance_struc r = rule("", "A", "*", "");
  for (size_t k = 0; k < codes.size(); k++) {
    int id = -1;
    ASSERT_EQ(dml__edanets_net_clearance_type2id(codes[k].second, &id), 0);
    ASSERT_GE(id, 0);
    // Every id gets a different value, so two parameters with exchanged codes would show up as two
    // wrong numbers.
    r.values[id] = static_cast<int>(k + 1) * MIL;
  }
  ASSERT_EQ(dml__edanets_add_net_type_clearance(b.eda, &r), 0);
  std::string out = eda("-d NET_TYPE_CLEARANCES");
  for (size_t k = 0; k < codes.size(); k++) {
    char want[32];
    // The values are stored in mils and printed in inches without trailing zeros: k = 0 gives
    // 0.001, k = 9 gives 0.01 and k = 62 gives 0.063.
    std::snprintf(want, sizeof want, "%g", (k + 1) / 1000.0);
    EXPECT_EQ(values(out, "NET_TYPE_CLEARANCES" + codes[k].first), texts{want}) << codes[k].first;
  }
  // A parameter whose number lies outside the clearances is refused.
  param_def odd[] = {{"odd", 68, true}, {nullptr, 0, false}};
  info_options_struc none{};
  param_str *block = nullptr;
  int count = 0;
  // The refused call must also leave the block pointer null, so the caller has nothing to free.
  EXPECT_EQ(info_eda_clearances_list(b.eda, 0, odd, &none, "j/pcb", &block, &count, nullptr), INFO_ERR_INTERNAL);
  EXPECT_EQ(block, nullptr);
  // Without EDA data every list is empty.
  EXPECT_EQ(info_eda_clearances_list(-1, 0, odd, &none, "", &block, &count, nullptr), 0);
  // With the id -1 the same odd parameter table is accepted, since there is no record for which
  // its number would be looked up.
  EXPECT_EQ(info_eda_net_list(-1, 0, odd, &none, "", &block, &count, nullptr), 0);
  EXPECT_EQ(count, 0);
}

// ---- the host program on an imported document ---------------------------------------------------------

struct doc_component {
  std::string refdes, pkg, side;
  double rotation = 0;
  bool mirror = false;
};

// Components, packages with their pin counts and nets with their pins, read
// from the document's text.
struct doc_facts {
  std::vector<doc_component> comps;
  std::vector<std::pair<std::string, int>> pkgs;
  // Pins are kept as "(component,pin)", the spelling of the NETnodes answer, so both sides can be
  // compared as sets of strings.
  std::map<std::string, std::set<std::string>> nets;
};

// Reads the document line by line with a few state variables instead of parsing the XML. This
// needs the opening tags on one line each, with the attributes in the order of the patterns. The
// state tells apart elements that occur in several places: pins count inside a package, a rotation
// inside a component and pin references inside a net.
doc_facts read_doc(const std::string &path) {
  doc_facts d;
  std::ifstream in(path);
  std::string line;
  std::regex comp_re("<Component refDes=\"([^\"]*)\" packageRef=\"([^\"]*)\" layerRef=\"([^\"]*)\"");
  std::regex rot_re("<Xform[^>]*rotation=\"([^\"]*)\"");
  std::regex pkg_re("<Package name=\"([^\"]*)\"");
  std::regex net_re("<LogicalNet name=\"([^\"]*)\"");
  std::regex pin_re("<PinRef pin=\"([^\"]*)\" componentRef=\"([^\"]*)\"");
  std::smatch m;
  bool in_pkg = false, in_comp = false;
  std::string net;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, pkg_re)) {
      d.pkgs.emplace_back(m[1], 0);
      in_pkg = true;
    } else if (line.find("</Package>") != std::string::npos) {
      in_pkg = false;
    } else if (in_pkg && line.find("<Pin number=") != std::string::npos) {
      d.pkgs.back().second++;
    } else if (std::regex_search(line, m, comp_re)) {
      // The rotation starts at 0 and the mirror flag at false, so a component without an Xform
      // line keeps these values.
      d.comps.push_back({m[1], m[2], m[3] == "BOTTOM" ? "bottom" : "top", 0});
      in_comp = true;
    } else if (in_comp && std::regex_search(line, m, rot_re)) {
      d.comps.back().rotation = std::stod(m[1]);
      d.comps.back().mirror = line.find("mirror=\"true\"") != std::string::npos;
    } else if (line.find("</Component>") != std::string::npos) {
      in_comp = false;
    } else if (std::regex_search(line, m, net_re)) {
      net = m[1];
    } else if (line.find("</LogicalNet>") != std::string::npos) {
      // An empty name means that no net is open, so pin references in other elements are passed
      // over.
      net.clear();
    } else if (!net.empty() && std::regex_search(line, m, pin_re)) {
      // The entry of a net is made with its first pin, so nets without pins do not get into the
      // map.
      d.nets[net].insert("(" + m[2].str() + "," + m[1].str() + ")");
    }
  }
  return d;
}

TEST(InfoEdaTool, ImportedDocument) {
  std::string src = shared_data("ipc2581/testcase3-revc-full.xml.zst");
  struct stat st;
  if (stat(src.c_str(), &st) != 0) GTEST_SKIP() << "no real IPC-2581 documents in " << shared_data("ipc2581");
  if (std::system("zstd --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "zstd is not installed";
  temp_dir dir("eda_tool");
  std::string xml = dir / "tc3.xml";
  ASSERT_EQ(std::system(("zstd -q -dc '" + src + "' > '" + xml + "'").c_str()), 0);
  doc_facts doc = read_doc(xml);
  // Fixed counts make sure that the reader has understood the document before it serves as the
  // measure for the program's answers.
  ASSERT_EQ(doc.comps.size(), 42u);
  ASSERT_EQ(doc.pkgs.size(), 8u);
  std::string db = "--quiet --db " + shell_quote(dir / "db") + " ";
  ASSERT_EQ(run_tav(db + "import ipc2581 --job tc3 " + shell_quote(xml)).code, 0);
  // Runs the program once per request, so each answer comes from the stored database and not from
  // anything kept in memory by the import.
  auto info = [&](const std::string &rest) {
    tool_result r = run_tav(db + "info -t eda -e tc3/test-3_r2.-17_4 " + rest);
    EXPECT_EQ(r.code, 0) << rest << r.err;
    return r.out;
  };
  size_t bottom = static_cast<size_t>(std::count_if(doc.comps.begin(), doc.comps.end(),
                                                    [](const doc_component &c) { return c.side == "bottom"; }));
  EXPECT_EQ(info("-d NCOMPS"), "set gNCOMPS = '42'\n");
  EXPECT_EQ(info("-d NCOMPS -o top"), "set gNCOMPS = '" + std::to_string(42 - bottom) + "'\n");
  EXPECT_EQ(info("-d NCOMPS -o bottom"), "set gNCOMPS = '" + std::to_string(bottom) + "'\n");

  // Packages: names and pin counts in document order; the components per package.
  std::string pkg = info("-d PKG -p name+npins+ncomps");
  texts names, pins, ncomps;
  for (const auto &p : doc.pkgs) {
    names.push_back(p.first);
    pins.push_back(std::to_string(p.second));
    ncomps.push_back(std::to_string(std::count_if(doc.comps.begin(), doc.comps.end(),
                                                  [&](const doc_component &c) { return c.pkg == p.first; })));
  }
  EXPECT_EQ(values(pkg, "PKGname"), names);
  EXPECT_EQ(values(pkg, "PKGnpins"), pins);
  EXPECT_EQ(values(pkg, "PKGncomps"), ncomps);

  // Components: every one, with its side, package and rotation. The job
  // turns clockwise where the document turns counter-clockwise; mirrored, the
  // job mirrors before it turns and the document after, so the angle is the document's.
  std::string comp = info("-d COMP -p refdes+side+package+rotation");
  texts refdes = values(comp, "COMPrefdes"), sides = values(comp, "COMPside"), packages = values(comp, "COMPpackage"),
        rotations = values(comp, "COMProtation");
  ASSERT_EQ(refdes.size(), 42u);
  std::map<std::string, size_t> at;
  // Maps the reference names to their positions, because the answer lists the top side before the
  // bottom side while the document may mix them.
  for (size_t i = 0; i < refdes.size(); i++) at[refdes[i]] = i;
  for (const auto &c : doc.comps) {
    // This check has to come before the lookup with [], which would insert a missing name with
    // position 0 and compare the wrong component.
    ASSERT_TRUE(at.count(c.refdes)) << c.refdes;
    size_t i = at[c.refdes];
    EXPECT_EQ(sides[i], c.side) << c.refdes;
    EXPECT_EQ(packages[i], c.pkg) << c.refdes;
    char want[16];
    // An unmirrored 90 becomes 270 and a mirrored 90 stays 90. The outer fmod turns the 360 that
    // comes from a rotation of 0 back into 0.
    double turn = c.mirror ? std::fmod(c.rotation, 360.0) : std::fmod(360.0 - c.rotation, 360.0);
    std::snprintf(want, sizeof want, "%6.2f", turn);
    EXPECT_EQ(rotations[i], want) << c.refdes;
  }

  // Nets: the pins of every net of the document.
  std::string net = info("-d NET -p name+nodes+nnodes");
  texts net_names = values(net, "NETname"), nodes = values(net, "NETnodes"), nnodes = values(net, "NETnnodes");
  size_t checked = 0;
  for (size_t i = 0; i < net_names.size(); i++) {
    auto it = doc.nets.find(net_names[i]);
    // A net that has no pins in the document is skipped here. The count after the loop makes sure
    // that no net with pins was missed.
    if (it == doc.nets.end()) continue;
    std::set<std::string> got;
    std::regex node_re("\\([^)]*\\)");
    for (auto m = std::sregex_iterator(nodes[i].begin(), nodes[i].end(), node_re); m != std::sregex_iterator(); ++m)
      got.insert(m->str());
    // The order of the nodes may differ, so they are compared as sets. The separate check of the
    // count then catches a pin that was stored twice.
    EXPECT_EQ(got, it->second) << net_names[i];
    EXPECT_EQ(nnodes[i], std::to_string(it->second.size())) << net_names[i];
    checked++;
  }
  EXPECT_EQ(checked, doc.nets.size());
}

} // namespace
