// Info answers of the comp entity: component paths (sides, modes, serials,
// reference designators), the component fields, PIN, ATTRIBUTE with its
// number and unit lines, PROPERTIES with its options, and the same requests
// through the host program on an imported IPC-2581 document.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "builder.h"
#include "builder_eda.h"
#include "data.h"
#include "dml/dml.h"
#include "files.h"
#include "gen/gen.h"
#include "info/tav_info.h"
#include "info/tav_info_int.h"
#include "small_board.h"
#include "info_ask.h"
#include "tool.h"

using namespace tavtest;

namespace {

// The eda COMP parameter of that name, selected, for info_comp_field_str.
param_def comp_param(const char *name) {
  // The walk stops at the entry whose str is null, so the table must keep that terminator.
  for (const param_def *p = eda_comp_params; p->str; p++)
    if (std::string(p->str) == name) {
      // The flag is set on a copy, which leaves the shared table untouched for later requests in
      // the same process.
      param_def r = *p;
      r.selected = true;
      return r;
    }
  ADD_FAILURE() << "no parameter " << name;
  // After a failed lookup the caller gets the terminator, so a list built from this result is
  // empty and still properly ended.
  return INFO_PARAM_END;
}


// Numbers belong to one job, so job must be the one that owns the eda data the value is written
// to. EXPECT is used because ASSERT cannot return from a function with a result; an unknown name
// therefore fails the test and normally yields -1.
int attr_num(int job, const char *name) {
  int n = -1;
  EXPECT_EQ(dml__atr_num(job, name, DML_ATR_CLASS_COMP, &n), 0) << name;
  return n;
}

// comp is the serial counted from 0, while the paths in the requests count from 1: serial 0 on
// side 0 is "top/1". A failed ASSERT leaves only this helper, and the calling test runs on.
void set_option(int eda, int side, int comp, int job, const char *name, int option, int mode = 0) {
  dml_eda_attr_struc v;
  v.num = attr_num(job, name);
  v.ival = option;
  ASSERT_EQ(dml__eda_set_attr_by_mode(eda, side, mode, comp, &v), 0);
}

// Lengths are given in inches: 0.05 is answered as 0.05 in inch units and as 1.27 in millimetres.
void set_float(int eda, int side, int comp, int job, const char *name, float value) {
  dml_eda_attr_struc v;
  v.num = attr_num(job, name);
  v.fval = value;
  ASSERT_EQ(dml__eda_set_attr(eda, side, comp, &v), 0);
}

// A text value kept in the component layer's text pool.
void set_text(int eda, int side, int comp, int job, int comp_layer, const char *name, const char *text) {
  // The attribute stores only an index, so the text must enter the pool first. comp_layer has to
  // be the layer of the side being changed, because the answer looks the index up there.
  dml_eda_attr_struc v;
  v.num = attr_num(job, name);
  ASSERT_EQ(dml__fatr_txt2ind(comp_layer, text, &v.ival), 0);
  ASSERT_EQ(dml__eda_set_attr(eda, side, comp, &v), 0);
}

// The small board with more components. Top: R1 (0), C1 (1), U1 (2, 14
// pins), Q1 (3, 4 pins), T1 (4, 1 pin); bottom: J1 (0), U7 (1, CON3); the
// parts-library top side holds "5" and "6".
struct InfoComp : ::testing::Test {
  // As a member it is constructed before SetUp builds the board and destroyed only after TearDown
  // has run.
  scratch_db db;
  small_board b;
  int pkg_soic14 = -1, pkg_quad = -1, pkg_one = -1;
  void SetUp() override {
    gen__log_set_quiet(1);
    // The job name "j" is also written into every path that comp() builds; the two must change
    // together.
    b = make_small_board("j");
    std::vector<pin_spec> soic;
    // Two columns of seven pins: i = 0 to 6 stand at x = 0 and i = 7 to 13 at x = 0.175, both
    // running from y = 0 down to -0.30. Pin "8" (i = 7) is thus level with pin "1".
    for (int i = 0; i < 14; i++)
      soic.push_back({std::to_string(i + 1), inch(i < 7 ? 0 : 0.175), inch(-0.05 * (i % 7)), DML_PIN_SURFACE,
                      inch(0.02), inch(0.07)});
    pkg_soic14 = add_package(b.eda, "SOIC14", soic);
    pkg_quad = add_package(b.eda, "QUAD", {{"1", 0, 0, DML_PIN_THRU, inch(0.06), inch(0.06)},
                                           {"2", inch(0.1), 0, DML_PIN_THRU, inch(0.06), inch(0.06)},
                                           {"3", inch(0.2), 0, DML_PIN_THRU, inch(0.06), inch(0.06)},
                                           {"4", inch(0.3), 0, DML_PIN_THRU, inch(0.06), inch(0.06)}});
    pkg_one = add_package(b.eda, "ONE", {{"1", 0, 0, DML_PIN_THRU, inch(0.06), inch(0.06)}});
    // Serials follow the order of these calls. R1 already holds top serial 0, so C1 becomes 1 and
    // is reached as "top/2", U1 as "top/3". Inserting a component earlier would shift the numbered
    // paths in the tests.
    add_component(b.eda, 0, "C1", b.pkg_r0805, inch(0.5), inch(0.5), 0, false, "CAP");
    add_component(b.eda, 0, "U1", pkg_soic14, inch(0.1), inch(0.7));
    add_component(b.eda, 0, "Q1", pkg_quad, inch(0.1), inch(0.1));
    add_component(b.eda, 0, "T1", pkg_one, inch(0.9), inch(0.1));
    add_component(b.eda, 1, "U7", b.pkg_con3, inch(0.2), inch(0.2));
    // The names are digits on purpose: a path can then mean either the component called 5 or the
    // fifth component, and the tests tell the two apart.
    for (const char *name : {"5", "6"}) {
      dml_eda_comp_struc *c = nullptr;
      int idx = -1;
      ASSERT_EQ(dml__eda_add_comp_by_mode(b.eda, 0, DML_EDA_MODE_RDK, &c, &idx), 0);
      ASSERT_EQ(dml__eda_add_orig_name(b.eda, name, nullptr, &c->name), 0);
      c->pkg_num = b.pkg_r0805;
      c->x = inch(0.05);
    }
  }
  void TearDown() override {
    // Configuration and log quietness outlive the fixture object, so both are put back here;
    // otherwise the last offset tried by one test would still be set in the next.
    gen__cfg_set("info_comp_serial_offset", nullptr);
    gen__log_set_quiet(0);
  }
  // The result is either the printed answer or "status N" for a refused request, so one string
  // comparison covers both. units is 0 for inches and 1 for millimetres.
  std::string comp(const std::string &path, const std::string &rest, int units = 0) {
    return answer_or_status("-t comp -e j/pcb/" + path + " " + rest, units);
  }
};

TEST_F(InfoComp, PathsNameSideModeAndComponent) {
  struct {
    // Numbers count from 1: top holds five components, so 0, 6 and -1 are out of range (264006),
    // while an unmatched name gives 264005. Braces force a name: "{5}" finds the library component
    // called 5 although that side holds only two, and plain "2" is the second one, called 6. Under
    // "both" a bare number is not accepted as a position.
    const char *path, *want;
  } cases[] = {
      {"top/3", "set gREFDES = 'U1'\n"},
      {"top/1", "set gREFDES = 'R1'\n"},
      {"bottom_cad/U7", "set gREFDES = 'U7'\n"},
      {"BOTTOM/2", "set gREFDES = 'U7'\n"},
      {"TOP_RDK/{5}", "set gREFDES = '5'\n"},
      {"top_rdk/2", "set gREFDES = '6'\n"},
      {"both/R1", "set gREFDES = 'R1'\n"},
      {"both/5", "status 264005"},
      {"top/0", "status 264006"},
      {"top/6", "status 264006"},
      {"top/-1", "status 264006"},
      {"top/U7", "status 264005"},
      {"top/NOPE", "status 264005"},
      {"top/R1/x", "status 264005"},
  };
  for (const auto &c : cases) EXPECT_EQ(comp(c.path, "-d REFDES"), c.want) << c.path;
}

TEST_F(InfoComp, DesignatorUnderBothSidesKeepsTheSideItWasFoundOn) {
  // J1 is the only bottom component: under "both" it is found on the bottom
  // and answered as the bottom component, not as a component of side 2.
  EXPECT_EQ(comp("both/J1", "-d SIDE"), "set gSIDE = 'bottom'\n");
  // Rotation is printed six characters wide with two decimals, hence the leading blank before
  // 90.00.
  EXPECT_EQ(comp("both/J1", "-d ROTATION"), "set gROTATION = ' 90.00'\n");
  EXPECT_EQ(comp("both/U7", "-d SERIAL"), "set gSERIAL = '1'\n");
}

TEST_F(InfoComp, UnknownDesignatorLogsTheInternalCheck) {
  temp_dir dir("comp_log");
  std::string log = dir / "log.txt";
  // Quiet mode, set by SetUp, does not keep messages out of this file. The file is detached again
  // before it is read.
  gen__log_set_file(log.c_str());
  EXPECT_EQ(comp("top/NOPE", "-d REFDES"), "status 264005");
  gen__log_set_file(nullptr);
  EXPECT_NE(read_file(log).find("INTERNAL"), std::string::npos) << read_file(log);
  EXPECT_NE(read_file(log).find("*serial_p >= 0"), std::string::npos);
}

TEST_F(InfoComp, OverlongNameIsRefusedNotCut) {
  // A 200-character name whose first 199 characters name a component.
  std::string name(199, 'A');
  dml_eda_comp_struc *c = nullptr;
  ASSERT_EQ(dml__eda_get_comp(b.eda, 0, 1, &c), 0);
  ASSERT_EQ(dml__eda_add_orig_name(b.eda, name.c_str(), nullptr, &c->name), 0);
  EXPECT_EQ(comp("top/" + name, "-d SERIAL"), "set gSERIAL = '1'\n");
  // The request's path check refuses it first; the component lookup on its
  // own refuses it too, rather than look the first 199 characters up.
  EXPECT_EQ(comp("top/" + name + "B", "-d SERIAL"), "status 264004");
  // serial starts at -1, a value no component has, so the later check for 1 proves that the call
  // wrote it.
  int side = 0, mode = 0, serial = -1;
  EXPECT_EQ(info_comp_resolve(b.eda, ("j/pcb/top/" + name + "B").c_str(), &side, &mode, &serial), INFO_ERR_PATH);
  EXPECT_EQ(info_comp_resolve(b.eda, ("j/pcb/top/" + name).c_str(), &side, &mode, &serial), 0);
  EXPECT_EQ(serial, 1);
  // The resolver wants exactly job, step, side and component: one part too few and one part too
  // many are both path errors.
  EXPECT_EQ(info_comp_resolve(b.eda, "j/pcb/top", &side, &mode, &serial), INFO_ERR_PATH);
  EXPECT_EQ(info_comp_resolve(b.eda, "j/pcb/top/1/x", &side, &mode, &serial), INFO_ERR_PATH);
}

TEST_F(InfoComp, SerialWithTheOffsetKey) {
  struct {
    // Only the value "1" shifts the answer. R1 has serial 0, so "1" gives 1, while 2, -1, 0, a
    // non-number and an unset key all leave 0.
    const char *offset, *want;
  } cases[] = {{nullptr, "0"}, {"1", "1"}, {"2", "0"}, {"-1", "0"}, {"0", "0"}, {"x", "0"}};
  for (const auto &c : cases) {
    gen__cfg_set("info_comp_serial_offset", c.offset);
    EXPECT_EQ(comp("top/1", "-d SERIAL"), std::string("set gSERIAL = '") + c.want + "'\n")
        << (c.offset ? c.offset : "unset");
  }
}

TEST_F(InfoComp, ScalarFields) {
  struct {
    const char *path, *data, *value;
  } cases[] = {
      {"top/1", "PART", "RES-10K"},
      {"top/1", "PACKAGE", "R0805"},
      {"top/1", "X", "0.3"},
      {"top/1", "Y", "0.4"},
      {"top/1", "CENTROIDX", "0.3"},
      {"top/1", "CENTROIDY", "0.4"},
      {"top/1", "SIDE", "top"},
      {"top/1", "ROTATION", "  0.00"},
      {"top/1", "MIRROR", "0"},
      {"top/1", "NPINS", "2"},
      {"top/1", "PIN0X", "0.26"},
      {"top/1", "PIN0Y", "0.4"},
      {"top/1", "PITCH", "0.08"},
      {"top/1", "PinMaxDiameter", "60"},   // the fine unit: mil
      {"bottom/1", "ROTATION", " 90.00"},
      {"bottom/1", "MIRROR", "1"},
      {"bottom/1", "NPINS", "3"},
      {"bottom/1", "PIN0X", "0.7"},
      {"bottom/1", "PIN0Y", "0.3"},
      {"top/3", "NPINS", "14"},
      {"top/1", "TYPE", "<none>"},
      {"top/1", "HEIGHT", ""},
      {"top/1", "COLOR", ""},
      {"top/3", "RDKPACKAGE", ""},
      {"top/1", "RDKPACKAGE", "R0805"},   // the parts-library component 1 of the side
      {"top/1", "CPN", " "},
      {"top/1", "IPN", " "},
      {"top/1", "MPN", " "},
      {"top/1", "VENDOR", " "},
      {"top/1", "BOMPACKAGE", " "},
      {"top/1", "DESC1", " "},
      {"top/1", "DESC10", " "},
      {"top/1", "PART_DESC1", " "},
      {"top/1", "PART_DESC10", " "},
  };
  for (const auto &c : cases)
    EXPECT_EQ(comp(c.path, std::string("-d ") + c.data), std::string("set g") + c.data + " = '" + c.value + "'\n")
        << c.path << " " << c.data;
  // PinMaxDiameter in millimetres is in microns, PITCH in millimetres.
  EXPECT_EQ(comp("top/1", "-d PinMaxDiameter", 1), "set gPinMaxDiameter = '1524'\n");
  // 0.08 inch times 25.4 is 2.032 mm.
  EXPECT_EQ(comp("top/1", "-d PITCH", 1), "set gPITCH = '2.032'\n");
}

// The eda entity's COMP rows and the comp entity's data types answer the same
// fields: each pair agrees for every component of both sides.
TEST_F(InfoComp, EdaComponentRowsAnswerAsTheComponentFields) {
  // The first name of each pair is the parameter of the eda request, the second the data type of
  // the comp request.
  const char *const pairs[][2] = {
      {"serial", "SERIAL"},       {"refdes", "REFDES"},       {"part", "PART"},           {"package", "PACKAGE"},
      {"originx", "X"},           {"originy", "Y"},           {"centroidx", "CENTROIDX"}, {"centroidy", "CENTROIDY"},
      {"limitminx", "LIMITMINX"}, {"limitmaxx", "LIMITMAXX"}, {"limitminy", "LIMITMINY"}, {"limitmaxy", "LIMITMAXY"},
      {"side", "SIDE"},           {"rotation", "ROTATION"},   {"mirror", "MIRROR"},       {"npins", "NPINS"},
      {"pin0x", "PIN0X"},         {"pin0y", "PIN0Y"},         {"pinMaxDiam", "PinMaxDiameter"},
      {"pitch", "PITCH"},         {"height", "HEIGHT"},       {"type", "TYPE"},           {"color", "COLOR"},
      {"cpn", "CPN"},             {"rdkpackage", "RDKPACKAGE"}, {"desc1", "DESC1"},     {"part_desc10", "PART_DESC10"},
  };
  for (const char *side : {"top", "bottom"}) {
    std::vector<std::string> refdes = quoted_values(answer_or_status(std::string("-t eda -e j/pcb -d COMP -p refdes -o ") + side));
    // Without this minimum, an empty listing would let the loops below pass having compared
    // nothing.
    ASSERT_GE(refdes.size(), 2u) << side;
    for (const auto &p : pairs) {
      std::vector<std::string> rows =
          quoted_values(answer_or_status(std::string("-t eda -e j/pcb -d COMP -p ") + p[0] + " -o " + side));
      // The sizes must match before rows are compared by index, since row i is taken to be serial
      // i, asked for as path number i + 1.
      ASSERT_EQ(rows.size(), refdes.size()) << side << " " << p[0];
      for (size_t i = 0; i < rows.size(); i++)
        EXPECT_EQ(comp(std::string(side) + "/" + std::to_string(i + 1), std::string("-d ") + p[1]),
                  std::string("set g") + p[1] + " = '" + rows[i] + "'\n")
            << side << " " << refdes[i] << " " << p[0];
    }
  }
}

TEST_F(InfoComp, PlacedOutlineLimits) {
  // J1: CON3 turned 90 degrees and mirrored; its default outline is the box
  // of its pins grown by 0.01 inch.
  EXPECT_EQ(comp("bottom/1", "-d LIMITMINX"), "set gLIMITMINX = '0.66'\n");
  EXPECT_EQ(comp("bottom/1", "-d LIMITMAXX"), "set gLIMITMAXX = '0.74'\n");
  EXPECT_EQ(comp("bottom/1", "-d LIMITMINY"), "set gLIMITMINY = '0.26'\n");
  EXPECT_EQ(comp("bottom/1", "-d LIMITMAXY"), "set gLIMITMAXY = '0.54'\n");
}

TEST_F(InfoComp, FirstPinWithoutToeprintGivesEmptyPin0) {
  dml_eda_comp_struc *c = nullptr;
  // The pointer reaches the component's own record, so the edit is seen by the next request. SetUp
  // builds a fresh board for each test, so nothing has to be undone.
  ASSERT_EQ(dml__eda_get_comp(b.eda, 0, 0, &c), 0);
  c->pin1 = 7;   // no toeprint has that pin
  // A pin that cannot be found is answered as empty, not as 0, which would read as a real
  // coordinate.
  EXPECT_EQ(comp("top/1", "-d PIN0X"), "set gPIN0X = ''\n");
  EXPECT_EQ(comp("top/1", "-d PIN0Y"), "set gPIN0Y = ''\n");
}

TEST_F(InfoComp, BomTextsAndDescriptions) {
  // Mind the argument order: the BOM package text comes third, before the manufacturer part number
  // and the vendor.
  ASSERT_EQ(dml__eda_set_comp_ext_info(b.eda, 0, 0, "CPN-1", "IPN-1", "BP", "MPN-1", "ACME", nullptr, nullptr), 0);
  // Each call appends one line, and the call order gives the number: DESC1 is "resistor", DESC2 is
  // "1%". PART_DESC answers from the same lines, and a number past the last one gives a blank.
  ASSERT_EQ(dml__eda_add_comp_description(b.eda, 0, 0, "resistor"), 0);
  ASSERT_EQ(dml__eda_add_comp_description(b.eda, 0, 0, "1%"), 0);
  struct {
    const char *data, *value;
  } cases[] = {{"CPN", "CPN-1"},     {"IPN", "IPN-1"},   {"MPN", "MPN-1"},          {"VENDOR", "ACME"},
               {"BOMPACKAGE", "BP"}, {"DESC1", "resistor"}, {"DESC2", "1%"},       {"DESC3", " "},
               {"PART_DESC1", "resistor"}, {"PART_DESC2", "1%"}, {"PART_DESC3", " "}};
  for (const auto &c : cases)
    EXPECT_EQ(comp("top/1", std::string("-d ") + c.data), std::string("set g") + c.data + " = '" + c.value + "'\n");
}

TEST_F(InfoComp, TypeHeightColorFromAttributes) {
  set_option(b.eda, 0, 0, b.job, ".comp_type", 1);
  set_float(b.eda, 0, 0, b.job, ".comp_height", 0.05f);
  set_text(b.eda, 0, 0, b.job, b.comp_top, ".color", "blue");
  EXPECT_EQ(comp("top/1", "-d TYPE"), "set gTYPE = 'resistor'\n");
  EXPECT_EQ(comp("top/1", "-d HEIGHT"), "set gHEIGHT = '0.05'\n");
  // The stored 0.05 inch is converted on output: 0.05 times 25.4 is 1.27.
  EXPECT_EQ(comp("top/1", "-d HEIGHT", 1), "set gHEIGHT = '1.27'\n");
  EXPECT_EQ(comp("top/1", "-d COLOR"), "set gCOLOR = 'blue'\n");
  // A side whose components carry ".comp_type2" answers by that attribute.
  set_option(b.eda, 0, 1, b.job, ".comp_type2", 2);
  // R1 still carries ".comp_type", but the attribute is chosen for the whole side: C1's
  // ".comp_type2" switches R1 over too, and R1 has no value for that one.
  EXPECT_EQ(comp("top/1", "-d TYPE"), "set gTYPE = '<none>'\n");
  EXPECT_EQ(comp("top/2", "-d TYPE"), "set gTYPE = 'capacitor'\n");
}

TEST_F(InfoComp, TypeNoneInAWebReport) {
  dml_eda_comp_struc *c = nullptr;
  ASSERT_EQ(dml__eda_get_comp(b.eda, 0, 0, &c), 0);
  int attr = -1;
  // The attribute is looked up first because the text function takes its number; R1 has no type
  // value, which is the case under test.
  ASSERT_EQ(info_comp_type_attr(b.eda, 0, 0, &attr), 0);
  std::string text;
  // The output method is shared state. The checks up to the restore are EXPECTs, which do not
  // leave the test, so the old value is put back even when one fails.
  int method = state.output_method;
  state.output_method = INFO_WEB_REPORT;
  EXPECT_EQ(info_comp_option_attr_str(b.eda, 0, attr, c, &text), 0);
  EXPECT_EQ(text, "none");
  state.output_method = INFO_SCRIPT;
  EXPECT_EQ(info_comp_option_attr_str(b.eda, 0, attr, c, &text), 0);
  EXPECT_EQ(text, "<none>");
  state.output_method = method;
}

TEST_F(InfoComp, PitchDrill) {
  const int thmt = 2, smt = 1;   // options of ".comp_mount_type"
  set_option(b.eda, 1, 0, b.job, ".comp_mount_type", thmt);   // J1: 3 pins, drilled
  set_option(b.eda, 0, 3, b.job, ".comp_mount_type", thmt);   // Q1: 4 pins
  set_option(b.eda, 0, 4, b.job, ".comp_mount_type", thmt);   // T1: 1 pin
  set_option(b.eda, 1, 1, b.job, ".comp_mount_type", thmt);   // U7: 3 pins, no holes
  set_option(b.eda, 0, 0, b.job, ".comp_mount_type", smt);    // R1: 2 pins, smt
  struct {
    // Only J1 meets all the conditions and answers its pin distance of 0.1. The others each miss
    // one: Q1 has four pins, T1 a single pin, U7 no holes, R1 is surface mounted, and C1 ("top/2")
    // has no mount type at all.
    const char *path, *want;
  } cases[] = {{"bottom/1", "0.1"}, {"top/4", "N/A"}, {"top/5", "N/A"}, {"bottom/2", "N/A"},
               {"top/1", "N/A"},    {"top/2", "N/A"}};
  for (const auto &c : cases)
    EXPECT_EQ(comp(c.path, "-d PITCH_DRILL"), std::string("set gPITCH_DRILL = '") + c.want + "'\n") << c.path;
  // One hole of J1 away: that pin has no drill within half its pad.
  ASSERT_EQ(dml__f_read(b.drill, 0), 0);
  ASSERT_EQ(dml__f_del(b.drill, 2, 0, 0, 0), 0);
  // One pin without a hole withdraws the whole answer, although the other two pins keep theirs.
  EXPECT_EQ(comp("bottom/1", "-d PITCH_DRILL"), "set gPITCH_DRILL = 'N/A'\n");
}

TEST_F(InfoComp, PinListsToeprintsInOrder) {
  // The order is that of the toeprints, not of the text: sorted as strings, '10' would come
  // straight after '1'.
  std::string out = comp("top/3", "-d PIN -p name");
  EXPECT_EQ(out, "set gPINname = ('1' '2' '3' '4' '5' '6' '7' '8' '9' '10' '11' '12' '13' '14')\n");
  // num counts from 0 while name is the package's own pin name. The 90 degree turn puts the row of
  // pins along y, and values are padded so that the columns line up.
  EXPECT_EQ(comp("bottom/1", "-d PIN"),
            "set gPINnum  = ('0'    '1'    '2'   )\n"
            "set gPINname = ('1'    '2'    '3'   )\n"
            "set gPINx    = ('0.7'  '0.7'  '0.7' )\n"
            "set gPINy    = ('0.3'  '0.4'  '0.5' )\n"
            "set gPINdx   = ('0.06' '0.06' '0.06')\n"
            "set gPINdy   = ('0.06' '0.06' '0.06')\n"
            "set gPINnet  = ('VCC'  'SIG'  'GND' )\n");
}

TEST_F(InfoComp, PinOutsideItsPackageAndUnknownNet) {
  dml_eda_comp_struc *c = nullptr;
  ASSERT_EQ(dml__eda_get_comp(b.eda, 0, 0, &c), 0);
  // R0805 has only pins 0 and 1. The stray number is still printed, with size 0, and the net of
  // that toeprint stays readable.
  c->toeprints[0].pin_num = 9;
  // A net number that matches no net gives an empty name and leaves the rest of the row intact.
  c->toeprints[1].net_num = 99;
  EXPECT_EQ(comp("top/1", "-d PIN -p num+dx+dy+net"),
            "set gPINnum = ('9'   '1'   )\n"
            "set gPINdx  = ('0'   '0.05')\n"
            "set gPINdy  = ('0'   '0.06')\n"
            "set gPINnet = ('VCC' ''    )\n");
}

TEST_F(InfoComp, AttributeListWithSideLists) {
  // "note" has to be defined in the job before set_text can find its number.
  int note = define_attr(b.job, "note", DML_ATR_TEXT, DML_ATR_CLASS_COMP);
  (void)note;
  set_text(b.eda, 0, 0, b.job, b.comp_top, "note", "abc");
  set_text(b.eda, 0, 0, b.job, b.comp_top, ".device_value", "12.5 mil");
  set_float(b.eda, 0, 0, b.job, ".comp_height", 0.05f);
  set_option(b.eda, 0, 0, b.job, ".comp_mount_type", 1);
  // Attributes come in the order they were set. value2 and unit2 split a text holding a number
  // with a unit: "12.5 mil" becomes 0.0125 inch. A text without one, such as "abc", is repeated
  // with an empty unit.
  EXPECT_EQ(comp("top/1", "-d ATTRIBUTE"),
            "set gATTRIBUTEname   = ('note' '.device_value' '.comp_height' '.comp_mount_type')\n"
            "set gATTRIBUTEval    = ('abc'  '12.5 mil'      '0.05'         'smt'             )\n"
            "set gATTRIBUTEvalue2 = ('abc'  '0.0125'        '0.05'         'smt'             )\n"
            "set gATTRIBUTEunit2  = (''     'inch'          'inch'         ''                )\n");
  // Asking for val alone brings the value2 and unit2 lines as well. In millimetres 12.5 mil is
  // 0.0125 times 25.4 = 0.3175.
  std::string mm = comp("top/1", "-d ATTRIBUTE -p val", 1);
  EXPECT_NE(mm.find("set gATTRIBUTEvalue2 = ('abc' '0.3175'   '1.27' 'smt')"), std::string::npos) << mm;
  EXPECT_NE(mm.find("set gATTRIBUTEunit2  = (''    'mm'       'mm'   ''   )"), std::string::npos) << mm;
  // The field "attributes" joins the same pairs.
  state.units = 0;
  dml_eda_comp_struc *c = nullptr;
  ASSERT_EQ(dml__eda_get_comp(b.eda, 0, 0, &c), 0);
  // The list must end with the terminator. With a single selected parameter, its text lands in
  // slot 0.
  param_def one[] = {comp_param("attributes"), INFO_PARAM_END};
  param_str e{};
  ASSERT_EQ(info_comp_field_str(b.eda, one, 0, c, &e), 0);
  EXPECT_STREQ(info_pool_str(e.slot[0]), "note=abc,.device_value=12.5 mil,.comp_height=0.05,.comp_mount_type=smt");
  EXPECT_EQ(comp("top/2", "-d ATTRIBUTE"), "set gATTRIBUTEname   = ()\nset gATTRIBUTEval    = ()\n"
                                          "set gATTRIBUTEvalue2 = ()\nset gATTRIBUTEunit2  = ()\n");
}

TEST_F(InfoComp, AttributesFieldKeepsTheComponentMode) {
  // The parts-library component 1 and the default component 1 carry
  // different mount types; each listing answers its own.
  ASSERT_EQ(dml__eda_set_lyr_by_mode(b.eda, 0, DML_EDA_MODE_RDK, b.comp_top), 0);
  set_option(b.eda, 0, 0, b.job, ".comp_mount_type", 1);
  set_option(b.eda, 0, 0, b.job, ".comp_mount_type", 2, DML_EDA_MODE_RDK);
  param_def one[] = {comp_param("attributes"), INFO_PARAM_END};
  // The 2 has to select the same mode as DML_EDA_MODE_RDK, since the thmt value was stored under
  // that name.
  for (int mode : {0, 2}) {
    dml_eda_comp_struc *c = nullptr;
    ASSERT_EQ(dml__eda_get_comp_by_mode(b.eda, 0, mode, 0, &c), 0);
    param_str e{};
    ASSERT_EQ(info_comp_field_str(b.eda, one, mode, c, &e), 0);
    EXPECT_STREQ(info_pool_str(e.slot[0]), mode ? ".comp_mount_type=thmt" : ".comp_mount_type=smt");
  }
}

TEST_F(InfoComp, AttributeNeedsAComponentLayer) {
  // This job is put together by hand, with no component layer, unlike the small board.
  int job2 = make_job("k");
  int step2 = make_step(job2, "pcb");
  int eda2 = eda_of(step2);
  int pkg = add_package(eda2, "P", {{"1", 0, 0}});
  add_component(eda2, 0, "X1", pkg, 0, 0);
  add_component(eda2, 0, "X2", pkg, 0, 0);
  set_option(eda2, 0, 0, job2, ".comp_mount_type", 1);
  // X1 has a value to print, so the lack of a layer is an error.
  EXPECT_EQ(answer_or_status("-t comp -e k/pcb/top/1 -d ATTRIBUTE"), "status 264021");
  // Without values no layer is needed.
  EXPECT_EQ(answer_or_status("-t comp -e k/pcb/top/2 -d ATTRIBUTE -p name"), "set gATTRIBUTEname   = ()\n");
  // A colour value needs it too.
  dml_eda_attr_struc v;
  // The value is an index into a layer's text pool; with no layer, even index 0 cannot be turned
  // into text.
  v.num = attr_num(job2, ".color");
  v.ival = 0;
  ASSERT_EQ(dml__eda_set_attr(eda2, 0, 1, &v), 0);
  EXPECT_EQ(answer_or_status("-t comp -e k/pcb/top/2 -d COLOR"), "status 264021");
}

TEST_F(InfoComp, AttributeNumbersPerJob) {
  // Two jobs in one process: each answers by its own attribute numbers.
  set_float(b.eda, 0, 0, b.job, ".comp_height", 0.05f);
  set_text(b.eda, 0, 0, b.job, b.comp_top, ".color", "red");
  EXPECT_EQ(comp("top/1", "-d COLOR"), "set gCOLOR = 'red'\n");
  // The second board is made after the first job has been queried, so anything remembered from "j"
  // would show in the answers for "k".
  small_board other = make_small_board("k");
  set_float(other.eda, 0, 0, other.job, ".comp_height", 0.25f);
  set_text(other.eda, 0, 0, other.job, other.comp_top, ".color", "green");
  EXPECT_EQ(answer_or_status("-t comp -e k/pcb/top/1 -d COLOR"), "set gCOLOR = 'green'\n");
  EXPECT_EQ(answer_or_status("-t comp -e k/pcb/top/1 -d HEIGHT"), "set gHEIGHT = '0.25'\n");
  // Going back to "j" checks the other direction: the requests on "k" must not have replaced its
  // numbers.
  EXPECT_EQ(comp("top/1", "-d HEIGHT"), "set gHEIGHT = '0.05'\n");
}

TEST_F(InfoComp, Properties) {
  // This property belongs to the package and has no numbers; the next one belongs to R1 itself and
  // has two.
  ASSERT_EQ(dml__eda_add_prop(b.eda, DML_EDA_KIND_PKG, 0, b.pkg_r0805, "kind", "chip", 0, nullptr), 0);
  const double vals[] = {1, 2};
  ASSERT_EQ(dml__eda_add_prop(b.eda, DML_EDA_KIND_COMP, 0, b.r1, "value", "b", 2, vals), 0);
  struct {
    // With no option both sources are listed, the package's properties before the component's. An
    // option naming neither gives empty lists, not an error.
    const char *opt, *names, *vals;
  } cases[] = {
      {"", "('kind' 'value'     )", "('chip' 'b ( 1  2 )')"},
      {"-o pkg", "('kind')", "('chip')"},
      {"-o comp", "('value'     )", "('b ( 1  2 )')"},
      {"-o pkg+comp", "('kind' 'value'     )", "('chip' 'b ( 1  2 )')"},
      {"-o other", "()", "()"},
  };
  for (const auto &c : cases) {
    std::string out = comp("top/1", std::string("-d PROPERTIES ") + c.opt);
    EXPECT_NE(out.find(std::string("set gPROPERTIESname = ") + c.names), std::string::npos) << c.opt << "\n" << out;
    EXPECT_NE(out.find(std::string("set gPROPERTIESval  = ") + c.vals), std::string::npos) << c.opt << "\n" << out;
  }
  // Tabs stand for the blanks around the numbers in tab-delimited text.
  std::string tab = comp("top/1", "-d PROPERTIES -o comp -m TAB_DELIM");
  // Each number has its own pair of tabs, so two tabs stand between 1 and 2.
  EXPECT_NE(tab.find("b (\t1\t\t2\t)"), std::string::npos) << tab;
  // The field "properties" joins name=value pairs.
  state.item_sep = ' ';
  dml_eda_comp_struc *c = nullptr;
  ASSERT_EQ(dml__eda_get_comp(b.eda, 0, 0, &c), 0);
  param_def one[] = {comp_param("properties"), INFO_PARAM_END};
  param_str e{};
  ASSERT_EQ(info_comp_field_str(b.eda, one, 0, c, &e), 0);
  // The field covers only the component's own properties; the package's "kind" is left out.
  EXPECT_STREQ(info_pool_str(e.slot[0]), "value=b ( 1  2 )");
  const char *text = nullptr;
  dml_eda_prop_list_struc empty{};
  // An empty list must give an empty string, so text starts as null to show that it was set.
  ASSERT_EQ(info_props_to_str(b.eda, &empty, &text), 0);
  EXPECT_STREQ(text, "");
}

TEST_F(InfoComp, ComponentLayerRead) {
  int layer = -1;
  EXPECT_EQ(info_comp_layer_read(b.eda, 0, 0, &layer), 0);
  EXPECT_EQ(layer, b.comp_top);
  layer = -1;
  // The value passed in matters: with -1 a layer is required and its absence is an error.
  EXPECT_EQ(info_comp_layer_read(b.eda, 0, DML_EDA_MODE_RDK, &layer), INFO_ERR_NO_COMP_LAYER);
  layer = 0;
  // With 0 passed in, a missing layer is accepted and reported as -1.
  EXPECT_EQ(info_comp_layer_read(b.eda, 0, DML_EDA_MODE_RDK, &layer), 0);
  EXPECT_EQ(layer, -1);
}

// The same requests as a new user makes them, on an imported real document.
TEST(InfoCompTool, ImportedDocument) {
  std::string src = shared_data("ipc2581/testcase3-revc-full.xml.zst");
  struct stat st;
  // The document and the zstd program are optional on a test machine, so their absence skips the
  // test.
  if (stat(src.c_str(), &st) != 0) GTEST_SKIP() << "no real IPC-2581 documents in " << shared_data("ipc2581");
  if (std::system("zstd --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "zstd is not installed";
  temp_dir dir("comp_tool");
  std::string xml = dir / "tc3.xml";
  ASSERT_EQ(std::system(("zstd -q -dc '" + src + "' > '" + xml + "'").c_str()), 0);
  // Each command runs the program anew; the shared database directory is what carries the imported
  // job from one run to the next.
  std::string db = "--quiet --db " + shell_quote(dir / "db") + " ";
  ASSERT_EQ(run_tav(db + "import ipc2581 --job tc3 " + shell_quote(xml)).code, 0);
  const std::string path = "tc3/test-3_r2.-17_4/top/C7";
  struct {
    // The text is appended to the command line after -d, so an entry may bring further options,
    // such as "-p name".
    const char *data, *want;
  } cases[] = {
      {"REFDES", "set gREFDES = 'C7'\n"},
      {"SERIAL", "set gSERIAL = '2'\n"},
      {"PACKAGE", "set gPACKAGE = '1206T'\n"},
      {"ROTATION", "set gROTATION = '270.00'\n"},
      {"HEIGHT", "set gHEIGHT = '0.02'\n"},
      {"PITCH", "set gPITCH = '0.124'\n"},
      {"PITCH_DRILL", "set gPITCH_DRILL = 'N/A'\n"},
      {"ATTRIBUTE -p name", "set gATTRIBUTEname   = ('.comp_mount_type' '.comp_height')\n"},
      {"PIN -p name", "set gPINname = ('1' '2')\n"},
  };
  for (const auto &c : cases) {
    tool_result r = run_tav(db + "info -t comp -e " + path + " -d " + c.data);
    EXPECT_EQ(r.code, 0) << c.data << r.err;
    EXPECT_EQ(r.out, c.want) << c.data;
  }
  tool_result r = run_tav(db + "info -t comp -e tc3/test-3_r2.-17_4/bottom/99 -d REFDES");
  // A refused request must show in the exit code as well as in the error text.
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("264006"), std::string::npos) << r.err;
  // --set applies to this run: the serial 2 is answered as 2 + 1 = 3.
  r = run_tav(db + "--set info_comp_serial_offset=1 info -t comp -e " + path + " -d SERIAL");
  EXPECT_EQ(r.out, "set gSERIAL = '3'\n");
  r = run_tav(db + "info-resolve 5555 " + path);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "exists\t2\n");   // the component's serial
}

} // namespace
