// IPC-2581 reader step content: packages and pins, components with their attributes,
// step-and-repeat rows, nets and pin keys, bills of materials, bad input, and the EDA
// data and BOMs of the real sample documents; the BOM section of "tav job show".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tool.h"
#include "builder.h"
#include "i2581_case.h"
#include "gen/gen.h"
#include "ipc2581/tav_i2581.h"
#include "ipc2581/tav_i2581_int.h"

namespace {

// Builds small IPC-2581 texts as strings, imports them into a job, and reads the result back
// through the database calls. The string helpers nest: square draws an outline, package wraps it
// with pins, and step_doc sets that into a whole document with a step named s. The fixture then
// imports the text, and its eda and name members lead from the step to the stored packages,
// components and nets. Lengths are written in millimetres and come back as integers at 400000 to
// the millimetre, so 0.5 is expected as 200000. Refused or doubtful input is judged by the return
// code and the log text. The last tests import real documents unpacked with zstd, and skip when
// the sample data is absent.
const char kHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<IPC-2581 revision=\"C\" xmlns=\"http://webstds.ipc.org/2581\">\n"
                     "<!--                                                                  "
                     "                                                                     -->\n";

// The corner (x0, y0) is the lower left one for a positive side. The fourth segment returns to the
// start point, so the polygon is closed. Numbers are written with the six decimals of
// std::to_string, so a coordinate finer than that would be rounded in the document.
std::string square(double x0, double y0, double side) {
  auto n = [](double v) { return std::to_string(v); };
  return "<Polygon><PolyBegin x=\"" + n(x0) + "\" y=\"" + n(y0) + "\"/><PolyStepSegment x=\"" + n(x0 + side) +
         "\" y=\"" + n(y0) + "\"/><PolyStepSegment x=\"" + n(x0 + side) + "\" y=\"" + n(y0 + side) +
         "\"/><PolyStepSegment x=\"" + n(x0) + "\" y=\"" + n(y0 + side) + "\"/><PolyStepSegment x=\"" + n(x0) +
         "\" y=\"" + n(y0) + "\"/></Polygon>";
}

// A MILLIMETER document with layers TOP, IN and BOT, the bom and the step content.
std::string step_doc(const std::string &step, const std::string &bom = "") {
  // The bom text stands between Content and Ecad, outside the step, and names its step by
  // reference. The circle c1 is the primitive that pins and pads of the tests refer to by id. Both
  // arguments go in unescaped, so a caller has to pass well-formed XML.
  return std::string(kHead) +
         "<Content><DictionaryStandard units=\"MILLIMETER\"><EntryStandard id=\"c1\"><Circle diameter=\"1\"/>"
         "</EntryStandard></DictionaryStandard></Content>" +
         bom +
         "<Ecad name=\"e\"><CadHeader units=\"MILLIMETER\"/><CadData>"
         "<Layer name=\"TOP\" layerFunction=\"CONDUCTOR\" side=\"TOP\" polarity=\"POSITIVE\"/>"
         "<Layer name=\"IN\" layerFunction=\"CONDUCTOR\" side=\"INTERNAL\" polarity=\"POSITIVE\"/>"
         "<Layer name=\"BOT\" layerFunction=\"CONDUCTOR\" side=\"BOTTOM\" polarity=\"POSITIVE\"/>"
         "<Step name=\"s\">" +
         step + "</Step></CadData></Ecad>\n</IPC-2581>\n";
}

// The outline is a 2 mm square around the package origin, from -1 to 1 on both axes. It is needed
// even where a test looks at pins alone, because a package without an outline is refused. Tests of
// that refusal write their Package by hand.
std::string package(const char *name, const std::string &pins) {
  return std::string("<Package name=\"") + name + "\"><Outline>" + square(-1, -1, 2) + "</Outline>" + pins +
         "</Package>";
}

class I2581Step : public tavtest::i2581_case {
protected:
  I2581Step() : i2581_case("i2581s_") {}
  // The id is looked up at every call and not kept, so a test that imports a second document asks
  // about the current one. The lookup's return code is dropped; id starts at -1 so that it has a
  // value in any case.
  int eda(const char *name = "s") const {
    int id = -1;
    dml__eda_get_edaid(step(name), &id);
    return id;
  }
  // Stored names are offsets into the name store of the EDA data, here that of step s, so this
  // does not serve a step with another name. The null check matters because a std::string must not
  // be made from a null pointer.
  std::string name(int offset) const {
    const char *s = dml__eda_name(eda(), offset);
    return s ? s : "<none>";
  }
};

// ---- packages and pins --------------------------------------------------------------------

TEST_F(I2581Step, PinsOfAPackage) {
  // The pins are written in the order A1, 2, 10, 1, B and are expected back sorted as 1, 10, 2,
  // A1, B. The indexes below follow the sorted order: pins[3] is the first pin written here and
  // pins[0] the fourth.
  std::string pins = "<Pin number=\"A1\" type=\"thru\"><Location x=\"0.5\" y=\"0\"/></Pin>"
                     "<Pin name=\"2\" number=\"2\" type=\"VIA\"/><Pin name=\"10\" number=\"10\" type=\"SURFACE\" "
                     "mountType=\"SURFACE_MOUNT_PAD\" electricalType=\"MECHANICAL\"/>"
                     "<Pin name=\"1\" number=\"1\"><Xform xOffset=\"1\" rotation=\"90\"/>"
                     "<StandardPrimitiveRef id=\"c1\"/></Pin>"
                     "<Pin name=\"B\"><Circle diameter=\"0.5\"/></Pin>";
  // A circle written straight into a PhyNetPoint has to be accepted. The zero return of the import
  // is the whole check, as nothing below reads this net.
  std::string point = "<PhyNetGroup><PhyNet name=\"N\"><PhyNetPoint x=\"0\" y=\"0\"><Circle diameter=\"1\"/>"
                      "</PhyNetPoint></PhyNet></PhyNetGroup>";
  ASSERT_EQ(translate(step_doc(package("P1", pins) + point)), 0);
  dml_eda_pkg_struc *pkg = nullptr;
  ASSERT_EQ(dml__eda_get_pkg_by_num(eda(), 0, &pkg), 0);
  EXPECT_EQ(name(pkg->name), "P1");
  // Fatal on purpose: the checks below index up to pins[4], which would be read past the end if a
  // pin were lost.
  ASSERT_EQ(pkg->num_pins, 5);
  // A primitive written in place of its reference gives the pin's shape.
  ASSERT_NE(pkg->pins[4].shape, nullptr);
  EXPECT_EQ(name(pkg->pins[4].name), "B");
  EXPECT_EQ(pkg->pins[4].shape->type, MAT_SHAPE_CIRCLE);
  // The 0.5 mm diameter is stored as a radius: 0.25 mm times 400000 is 100000.
  EXPECT_EQ(pkg->pins[4].shape->circle.r, 100000);
  // Names compare byte by byte.
  EXPECT_EQ(name(pkg->pins[0].name), "1");
  EXPECT_EQ(name(pkg->pins[1].name), "10");
  EXPECT_EQ(name(pkg->pins[2].name), "2");
  EXPECT_EQ(name(pkg->pins[3].name), "A1") << "a pin without a name takes its number's text";
  EXPECT_EQ(pkg->pins[3].type, DML_PIN_THRU) << "type in lower case";
  EXPECT_EQ(pkg->pins[3].x, 200000);
  // An unknown type such as VIA does not fail the import. The pin is kept with the unknown type
  // and a log line tells of it, which the last check of this test looks for.
  EXPECT_EQ(pkg->pins[2].type, DML_PIN_UNKNOWN);
  EXPECT_EQ(pkg->pins[1].mtype, DML_PIN_MTYPE_SMT_PAD);
  EXPECT_EQ(pkg->pins[1].etype, DML_PIN_ETYPE_MECHANICAL);
  // This pin has no Location, so its place comes from the Xform alone: 1 mm is 400000 on x.
  EXPECT_EQ(pkg->pins[0].x, 400000) << "the Xform's offset moves the pin";
  ASSERT_NE(pkg->pins[0].shape, nullptr) << "the primitive gives the pin's shape";
  EXPECT_NE(pkg->outline, nullptr);
  EXPECT_NE(log().find("Unrecognized pin type : VIA will be set to unkown"), std::string::npos);
}

// A pad drawn as a Contour around its pin, off the pin and with a hole: the
// pin stays where its Location and Xform offset put it, the pad keeps its
// offset and its hole.
TEST_F(I2581Step, PinWithAContourPadOffThePin) {
  // Offset and Location add up: 1 + 0.5 puts the pin at 1.5 mm. The contour is a 1 mm square from
  // x 1 to 2 and y -0.5 to 0.5, counted from the pin, and the cutout is a 0.5 mm square in its
  // middle.
  std::string pins = "<Pin name=\"1\" number=\"1\"><Xform xOffset=\"1\"/><Location x=\"0.5\" y=\"0\"/>"
                     "<Contour>" + square(1, -0.5, 1) +
                     "<Cutout><PolyBegin x=\"1.25\" y=\"-0.25\"/><PolyStepSegment x=\"1.75\" y=\"-0.25\"/>"
                     "<PolyStepSegment x=\"1.75\" y=\"0.25\"/><PolyStepSegment x=\"1.25\" y=\"0.25\"/>"
                     "<PolyStepSegment x=\"1.25\" y=\"-0.25\"/></Cutout></Contour></Pin>";
  ASSERT_EQ(translate(step_doc(package("P1", pins))), 0) << log();
  dml_eda_pkg_struc *pkg = nullptr;
  ASSERT_EQ(dml__eda_get_pkg_by_num(eda(), 0, &pkg), 0);
  ASSERT_EQ(pkg->num_pins, 1);
  const dml_eda_pin_struc &pin = pkg->pins[0];
  EXPECT_EQ(pin.x, 600000);   // 1.5 mm
  EXPECT_EQ(pin.y, 0);
  ASSERT_NE(pin.shape, nullptr);
  ASSERT_EQ(pin.shape->type, MAT_SHAPE_CONT);
  // The pad spans 1..2 mm right of the pin.
  EXPECT_EQ(pin.xmin, 600000 + 400000);
  // The pin's limits are in package coordinates, not relative to the pin: 1.5 mm for the pin plus
  // 2 mm for the far edge of the pad gives 3.5 mm, or 1400000.
  EXPECT_EQ(pin.xmax, 600000 + 800000);
  EXPECT_EQ(pin.ymin, -200000);
  EXPECT_EQ(pin.ymax, 200000);
  // The cursor has to start at 0 and is moved on by each call. The walk ends on a nonzero return
  // or on a null polygon, and the hole counts as a polygon of its own beside the outline.
  int polys = 0, cursor = 0;
  const mat_cont_struc *poly = nullptr;
  while (mat__cont_get_next_poly(pin.shape->cont.cont, &cursor, &poly) == 0 && poly) polys++;
  EXPECT_EQ(polys, 2) << "the outline and its hole";
}

// ---- components ------------------------------------------------------------------------------

TEST_F(I2581Step, ComponentsSidesPlacementAndAttributes) {
  // Five components cover the side rules: U1 names its layer in lower case, U3 an inner layer, and
  // U4 a layer that does not exist, and all three end on top. U5 is written before U2 so that it
  // is component 0 of the bottom, which the last attribute check relies on.
  std::string comps =
      package("P1", "<Pin name=\"1\"><Location x=\"0.5\" y=\"0\"/></Pin><Pin name=\"2\"><Location x=\"-0.5\" "
                    "y=\"0\"/></Pin>") +
      "<Component refDes=\"U1\" packageRef=\"P1\" part=\"PN 1\" layerRef=\"top\" height=\"2\" weight=\"28.35\">"
      "<Xform rotation=\"90\" mirror=\"TRUE\"/><Location x=\"10\" y=\"5\"/>"
      "<NonstandardAttribute name=\".comp_mount_type\" value=\"weird\" type=\"STRING\"/></Component>"
      "<Component refDes=\"U5\" packageRef=\"P1\" layerRef=\"BOT\">"
      "<NonstandardAttribute name=\".comp_mount_type\" value=\"smt\" type=\"STRING\"/></Component>"
      "<Component refDes=\"U2\" packageRef=\"P1\" layerRef=\"BOT\"/>"
      "<Component refDes=\"U3\" packageRef=\"P1\" layerRef=\"IN\"/>"
      "<Component refDes=\"U4\" packageRef=\"P1\" layerRef=\"NOWHERE\"/>";
  ASSERT_EQ(translate(step_doc(comps)), 0);
  int top = 0, bot = 0;
  ASSERT_EQ(dml__eda_get_num_comps(eda(), 0, 1, &top), 0);
  ASSERT_EQ(dml__eda_get_num_comps(eda(), 1, 1, &bot), 0);
  EXPECT_EQ(top, 3) << "top, inner (with a warning) and unknown layers";
  EXPECT_EQ(bot, 2);
  EXPECT_NE(log().find("Component U3 on layer IN of neither side is placed on the top side"), std::string::npos);
  dml_eda_comp_struc *c = nullptr;
  ASSERT_EQ(dml__eda_get_comp(eda(), 0, 0, &c), 0);
  EXPECT_EQ(name(c->name), "U1");
  EXPECT_EQ(name(c->part_name), "PN_1") << "blanks of part names become '_'";
  EXPECT_EQ(c->x, 4000000);
  EXPECT_EQ(c->y, 2000000);
  // Turning by an angle and then mirroring gives the same picture as mirroring first and then
  // turning by the opposite angle. The stored 90 therefore stands for a turn in the opposite sense
  // to the document's counter-clockwise one.
  EXPECT_DOUBLE_EQ(c->rotation, 90) << "mirrored: the job turns after the mirror, the document before it";
  EXPECT_TRUE(c->flags & DML_COMP_MIRROR);
  // One toeprint is made for each pin of the package, and P1 has two.
  EXPECT_EQ(c->num_toeprints, 2);
  int height = -1, weight = -1;
  // Attribute values are fetched by number, so the number of each name is looked up first, within
  // this job and for the component class.
  ASSERT_EQ(dml__atr_num(job, ".comp_height", DML_ATR_CLASS_COMP, &height), 0);
  ASSERT_EQ(dml__atr_num(job, ".comp_weight", DML_ATR_CLASS_COMP, &weight), 0);
  dml_eda_attr_block_struc block{};
  ASSERT_EQ(dml__eda_get_attr(eda(), 0, 0, height, &block), 0);
  ASSERT_EQ(block.num, 1);
  // 2 mm divided by 25.4 is 0.0787402 inch.
  EXPECT_NEAR(block.list[0].fval, 0.078740, 1e-6) << "2 mm in inches";
  ASSERT_EQ(dml__eda_get_attr(eda(), 0, 0, weight, &block), 0);
  ASSERT_EQ(block.num, 1);
  // The tolerance pins down the factor as 28.35 g to the ounce. Dividing by the finer 28.3495
  // would give about 1.000017 and fail here.
  EXPECT_NEAR(block.list[0].fval, 1.0, 1e-6) << "28.35 g in ounces";
  // A value the attribute cannot take is left out; a good one is kept.
  int mount = -1;
  ASSERT_EQ(dml__atr_num(job, ".comp_mount_type", DML_ATR_CLASS_COMP, &mount), 0);
  // The block still holds the single entry of the weight query, so the 0 expected below also shows
  // that the call resets num when a component lacks the attribute.
  ASSERT_EQ(dml__eda_get_attr(eda(), 0, 0, mount, &block), 0);
  EXPECT_EQ(block.num, 0);
  EXPECT_NE(log().find("Warning: value 'weird' for attribute '.comp_mount_type' is illegal"), std::string::npos);
  ASSERT_EQ(dml__eda_get_attr(eda(), 1, 0, mount, &block), 0);   // U5, the first on the bottom
  EXPECT_EQ(block.num, 1);
}

TEST_F(I2581Step, PinsOfTurnedAndMirroredComponentsLieWhereTheDocumentPutsThem) {
  // The document turns a package counter-clockwise and then mirrors it (x to -x),
  // on either side; pin (2, 1) of a component at (10, 5) lands at the place computed so.
  struct row {
    // The angle is in degrees as the document writes it. The mirror flag also picks the layer
    // further down, mirrored parts on BOT and the others on TOP, which gives five components on
    // each side.
    double angle;
    bool mirror;
  } rows[] = {{0, false}, {90, false}, {270, false}, {45, false}, {82.6, false},
              {0, true},  {90, true},  {270, true},  {45, true},  {82.6, true}};
  std::string comps = package("P1", "<Pin name=\"1\"><Location x=\"2\" y=\"1\"/></Pin>");
  // The row number becomes part of the refDes, so that a component read back later can be matched
  // to its row whatever its index on its side.
  for (size_t i = 0; i < std::size(rows); i++) {
    char xf[128];
    // The %g format writes 82.6 as it stands, without padding zeros, and the longest text made
    // here is far shorter than the buffer.
    std::snprintf(xf, sizeof xf, "<Xform rotation=\"%g\" mirror=\"%s\"/>", rows[i].angle, rows[i].mirror ? "true" : "false");
    comps += "<Component refDes=\"U" + std::to_string(i) + "\" packageRef=\"P1\" layerRef=\"" +
             (rows[i].mirror ? "BOT" : "TOP") + "\">" + xf + "<Location x=\"10\" y=\"5\"/></Component>";
  }
  ASSERT_EQ(translate(step_doc(comps)), 0) << log();
  // Database units to the millimetre, used to turn the expected places into stored coordinates.
  const double mm = GEN_DB_PER_INCH / 25.4;
  for (int side = 0; side <= 1; side++) {
    int n = 0;
    ASSERT_EQ(dml__eda_get_num_comps(eda(), side, 1, &n), 0);
    EXPECT_EQ(n, 5);
    for (int k = 0; k < n; k++) {
      dml_eda_comp_struc *c = nullptr;
      ASSERT_EQ(dml__eda_get_comp(eda(), side, k, &c), 0);
      // U7 leads back to rows[7]: the letter is cut off and the rest read as the index.
      const row &r = rows[std::stoi(name(c->name).substr(1))];
      // The expected place is worked out here from the document's rule, without the reader's own
      // conversion. For 90 degrees, pin (2, 1) turns to (-1, 2) and lands at (9, 7); mirrored, it
      // becomes (1, 2) and lands at (11, 7).
      double a = r.angle * M_PI / 180, x = 2 * std::cos(a) - 1 * std::sin(a), y = 2 * std::sin(a) + 1 * std::cos(a);
      if (r.mirror) x = -x;
      ASSERT_EQ(c->num_toeprints, 1);
      // The 2 units allowed for rounding are 5 nanometres, so a swapped order of turn and mirror
      // or a wrong sense of rotation cannot hide in them.
      EXPECT_NEAR(c->toeprints[0].x, (10 + x) * mm, 2) << r.angle << (r.mirror ? " mirrored" : "");
      EXPECT_NEAR(c->toeprints[0].y, (5 + y) * mm, 2) << r.angle << (r.mirror ? " mirrored" : "");
      EXPECT_EQ((c->flags & DML_COMP_MIRROR) != 0, r.mirror);
    }
  }
}

TEST_F(I2581Step, LayerReferencesWithAPrefixFindTheirLayer) {
  // References "LAYER:name" (and names with a prefix) mean the layer of that name.
  std::string comps = package("P1", "<Pin name=\"1\"><Location x=\"0\" y=\"0\"/></Pin>") +
                      "<Component refDes=\"U1\" packageRef=\"P1\" layerRef=\"LAYER:BOT\"><Location x=\"1\" y=\"1\"/></Component>"
                      "<Component refDes=\"U2\" packageRef=\"P1\" layerRef=\"layer:top\"><Location x=\"1\" y=\"1\"/></Component>"
                      "<Component refDes=\"U3\" packageRef=\"P1\" layerRef=\"LAYER:NOWHERE\"><Location x=\"1\" y=\"1\"/></Component>"
                      "<LayerFeature layerRef=\"LAYER:BOT\"><Set><Pad><Location x=\"0\" y=\"0\"/>"
                      "<StandardPrimitiveRef id=\"c1\"/></Pad></Set></LayerFeature>"
                      "<LayerFeature layerRef=\"ghost\"><Set><Pad><Location x=\"0\" y=\"0\"/>"
                      "<StandardPrimitiveRef id=\"c1\"/></Pad></Set></LayerFeature>"
                      "<LayerFeature layerRef=\"ghost\"><Set><Pad><Location x=\"1\" y=\"0\"/>"
                      "<StandardPrimitiveRef id=\"c1\"/></Pad></Set></LayerFeature>";
  ASSERT_EQ(translate(step_doc(comps)), 0) << log();
  int top = 0, bot = 0;
  ASSERT_EQ(dml__eda_get_num_comps(eda(), 0, 1, &top), 0);
  ASSERT_EQ(dml__eda_get_num_comps(eda(), 1, 1, &bot), 0);
  EXPECT_EQ(bot, 1) << "U1 on LAYER:BOT";
  EXPECT_EQ(top, 2) << "U2, and U3 of a layer that no Layer defines";
  EXPECT_EQ(count(layer("bot")), 1) << "the features of LAYER:BOT go to bot";
  // A LayerFeature of a layer that no Layer defines: one WARNING naming it.
  const std::string warning = "Layer ghost is not defined by a Layer of the document";
  // The position is kept so that the second search can start just behind the first hit. If there
  // were no hit, at + 1 would wrap to 0 and the second check would pass, so the first check is the
  // one that reports a missing warning.
  size_t at = log().find(warning);
  EXPECT_NE(at, std::string::npos) << log();
  EXPECT_EQ(log().find(warning, at + 1), std::string::npos) << "once";
  // Names and references both with the prefix: the names are made valid when a
  // step creates its layers, the references still find them.
  std::string prefixed = step_doc(comps);
  for (const char *n : {"TOP", "BOT"}) {
    // The pattern takes in the start of the Layer element and the closing quote of the name, so
    // the definition is changed and the references in the step content are left alone. IN keeps
    // its plain name.
    std::string from = std::string("<Layer name=\"") + n + "\"", to = std::string("<Layer name=\"LAYER:") + n + "\"";
    prefixed.replace(prefixed.find(from), from.size(), to);
  }
  ASSERT_EQ(translate(prefixed), 0) << log();
  ASSERT_EQ(dml__eda_get_num_comps(eda(), 1, 1, &bot), 0);
  EXPECT_EQ(bot, 1);
  // LAYER:BOT as a layer name is stored as layer_bot, in lower case and with the colon replaced,
  // yet the reference LAYER:BOT still brings its one pad there.
  EXPECT_EQ(count(layer("layer_bot")), 1);
}

TEST_F(I2581Step, ASecondImportIntoTheSameStepsIsRefusedNotDoubled) {
  std::string comps = package("P1", "<Pin name=\"1\"><Location x=\"0\" y=\"0\"/></Pin>") +
                      "<Component refDes=\"U1\" packageRef=\"P1\" layerRef=\"TOP\"><Location x=\"1\" y=\"1\"/></Component>";
  std::string path = write(step_doc(comps));
  ASSERT_EQ(translate_file(path), 0) << log();
  // Calls the reader directly with the same job number, so that the second import meets the step
  // filled by the first.
  EXPECT_EQ(tav__i2581_translate(path.c_str(), job), 656503);
  EXPECT_NE(log().find("Step s of the job already holds data"), std::string::npos) << log();
  // The count shows that the refusal comes before anything is added: U1 is there once, not twice.
  int top = 0;
  ASSERT_EQ(dml__eda_get_num_comps(eda(), 0, 1, &top), 0);
  EXPECT_EQ(top, 1);
  // A panel of another document may repeat the step that holds data.
  std::string panel = write("panel.xml", step_doc("").replace(step_doc("").find("<Step name=\"s\">"), 15,
                                                                "<Step name=\"panel\"><StepRepeat StepRef=\"s\" x=\"0\" "
                                                                "y=\"0\" nx=\"2\" ny=\"1\" dx=\"30\" dy=\"0\" "
                                                                "angle=\"0\" mirror=\"false\"/>"));
  // The 15 characters replaced above are exactly the opening Step tag of s. The panel brings its
  // own step and merely points to s, so the data already in s is no obstacle.
  EXPECT_EQ(tav__i2581_translate(panel.c_str(), job), 0) << log();
  EXPECT_GT(step("panel"), 0);
  // A step that exists but is empty (made beforehand) takes the document.
  int fresh = new_job(), stpid = -1;
  ASSERT_EQ(dml__stp_create(fresh, "s", -1, &stpid), 0);
  EXPECT_EQ(tav__i2581_translate(path.c_str(), fresh), 0);
}

TEST_F(I2581Step, StepRepeatRows) {
  // The reference is written PCB and the child is looked up as pcb. The zero in nx tests the lower
  // bound of the counts, and ny and dy give a real column of three, 10 mm apart.
  std::string sr = "<StepRepeat StepRef=\"PCB\" x=\"1\" y=\"2\" nx=\"0\" ny=\"3\" dx=\"0\" dy=\"10\" angle=\"90\" "
                   "mirror=\"false\"/>";
  ASSERT_EQ(translate(step_doc(sr)), 0);
  int child = step("pcb");
  ASSERT_GT(child, 0) << "a missing child step is created";
  dml_sr_list rows{};
  // Each entry pairs a property name with the address that receives its value, so rows has to
  // outlive the call.
  dml_prop_struc p[] = {{"sr", &rows}};
  ASSERT_EQ(dml__data_getv(step(), p, 1), 0);
  ASSERT_EQ(rows.num, 1);
  EXPECT_EQ(rows.rows[0].stpid, child);
  EXPECT_EQ(rows.rows[0].nx, 1) << "nx 0 places one column";
  EXPECT_EQ(rows.rows[0].ny, 3);
  EXPECT_EQ(rows.rows[0].xa, 400000);
  EXPECT_EQ(rows.rows[0].dy, 4000000);
  // The row array was allocated for the caller by the property read and has to be released here.
  gen__mem_free(rows.rows, 1, __FILE__, __LINE__);
}

TEST_F(I2581Step, FeatureAttributesGoInBatches) {
  // The empty step is imported for its side effects: it makes the job, the step and the layer top,
  // to which one pad is added by hand.
  ASSERT_EQ(translate(step_doc("")), 0);
  int lyr = tavtest::layer_of(step(), "top");
  ASSERT_GT(lyr, 0);
  dml_feat_struc f{};
  f.flags.type = DML_F_TYPE_PAD;
  f.sym = 1000;
  int ind = -1;
  ASSERT_EQ(dml__f_add(lyr, &f, &ind, 0), 0);
  // The attribute functions are called here without a running import, so the reader's global state
  // has to be set up by hand. The init must come first, because the next line writes through
  // local_state; the cleanup at the end ends that state.
  ASSERT_EQ(i2581_init(job), 0);
  global_state.local_state->stpid = step();
  i2581_attr_list_struc list{};
  // 250 pairs: the value that stands last is in the third batch.
  for (int i = 0; i < 249; i++) ASSERT_EQ(i2581_attr_list_add(&list, ".comp_height", "1"), 0);
  ASSERT_EQ(i2581_attr_list_add(&list, ".comp_height", "2.5"), 0);
  // An attribute name that the job does not know must not make the whole call fail: the return
  // value below is still expected to be 0.
  ASSERT_EQ(i2581_attr_list_add(&list, ".no_such_attribute", "1"), 0);
  ASSERT_EQ(i2581_set_attrs(lyr, ind, &list, DML_ATR_CLASS_FEATURE, "feature"), 0);
  i2581_attr_list_free(&list, 1);
  i2581_cleanup();
  int height = -1;
  ASSERT_EQ(dml__atr_num(job, ".comp_height", DML_ATR_CLASS_FEATURE, &height), 0);
  dml_fatr_list_struc got{};
  ASSERT_EQ(dml__fatr_get_f(lyr, height, ind, &got), 0);
  // The same attribute was given 250 times but is stored once, and its value is the last one
  // given.
  ASSERT_EQ(got.num, 1);
  EXPECT_FLOAT_EQ(got.list[0].fval, 2.5f);
}

// ---- nets ---------------------------------------------------------------------------------------

TEST_F(I2581Step, NetsAndPinKeys) {
  // GND names the same pin twice, which is accepted within one net. VCC has a pin reference
  // without a component, which is logged as an error although the import succeeds and the net is
  // kept, so GND, VCC and SIG make three.
  std::string content = package("P1", "<Pin name=\"1\"/><Pin name=\"2\"/>") +
                        "<Component refDes=\"U1\" packageRef=\"P1\" layerRef=\"TOP\"/>"
                        "<LogicalNet name=\"GND\"><PinRef componentRef=\"U1\" pin=\"1\"/>"
                        "<PinRef componentRef=\"U1\" pin=\"1\"/></LogicalNet>"
                        "<LogicalNet name=\"VCC\"><PinRef pin=\"2\"/></LogicalNet>"
                        "<PhyNetGroup><PhyNet name=\"SIG\"><PhyNetPoint x=\"1\" y=\"2\"/></PhyNet></PhyNetGroup>";
  ASSERT_EQ(translate(step_doc(content)), 0);
  int nets = 0;
  ASSERT_EQ(dml__eda_get_num_nets(eda(), &nets), 0);
  EXPECT_EQ(nets, 3);
  EXPECT_NE(log().find("Error: No component name for LogicalNet VCC "), std::string::npos);

  // No component U1 is defined here. The clash is found from the key U1.1 alone, made of the
  // component and pin names, and unlike the missing component name above it fails the import.
  std::string two = package("P1", "<Pin name=\"1\"/>") +
                    "<LogicalNet name=\"A\"><PinRef componentRef=\"U1\" pin=\"1\"/></LogicalNet>"
                    "<LogicalNet name=\"B\"><PinRef componentRef=\"U1\" pin=\"1\"/></LogicalNet>";
  EXPECT_EQ(translate(step_doc(two)), I2581_ERR_INPUT);
  EXPECT_NE(log().find("Error: Pin U1.1 appears in two nets"), std::string::npos);
}

// Pins on no net go to the net "$none$", which the first of them makes: the
// growing name store must not take the pin's name away (any store size).
TEST_F(I2581Step, PinsOnNoNetWhileTheNameStoreGrows) {
  for (int pins = 1; pins <= 24; pins++) {
    std::string list;
    // Name p carries p letters x, as in p3xxx, so the total length of the names differs from round
    // to round and the store has to grow at different moments.
    for (int p = 1; p <= pins; p++) list += "<Pin name=\"p" + std::to_string(p) + std::string(p, 'x') + "\"/>";
    std::string content = package("P1", list) + "<Component refDes=\"U1\" packageRef=\"P1\" layerRef=\"TOP\"/>"
                          "<LayerFeature layerRef=\"TOP\"/>";
    ASSERT_EQ(translate(step_doc(content)), 0) << pins;
    int nets = 0;
    ASSERT_EQ(dml__eda_get_num_nets(eda(), &nets), 0);
    ASSERT_EQ(nets, 1) << pins;
    dml_eda_net_struc *net = nullptr;
    ASSERT_EQ(dml__eda_get_net(eda(), 0, &net), 0);
    EXPECT_EQ(name(net->name), "$none$");
    // Every pin of the component has its own subnet in the net, so a pin lost while the store grew
    // would lower the count.
    EXPECT_EQ(net->num_subnets, pins);
  }
}

// ---- bills of materials ---------------------------------------------------------------------------

TEST_F(I2581Step, BillsOfMaterials) {
  // The first item has no quantity and one designator marked as not populated. The second has a
  // quantity but its package on the designator, and the third lacks the OEM number. Each of them
  // makes the reader fall back on another source.
  std::string bom =
      "<Bom name=\"b1\"><BomHeader revision=\"3\"><StepRef name=\"s\"/></BomHeader>"
      "<BomItem OEMDesignNumberRef=\"CPN1\" internalPartNumber=\"IPN1\" description=\"cap\" packageRef=\"0402\">"
      "<RefDes name=\"C1\"/><RefDes name=\"C2\"/><RefDes name=\"C3\" populate=\"false\"/></BomItem>"
      "<BomItem OEMDesignNumberRef=\"CPN2\" quantity=\"2.5\"><RefDes name=\"R1\" packageRef=\"0603\"/></BomItem>"
      "<BomItem internalPartNumber=\"IPN3\"><RefDes name=\"L1\"/></BomItem></Bom>"
      "<Bom name=\"b2\"><BomHeader StepRef=\"s\" affecting=\"true\"/></Bom>"
      "<Bom name=\"b3\"><BomHeader StepRef=\"s\"/></Bom>";
  ASSERT_EQ(translate(step_doc("", bom)), 0);
  int b1 = -1, b2 = -1, exists = 0;
  ASSERT_EQ(dml__data_exists(DML_ENT_TYPE_BOM, "b1", step(), 0, &exists, &b1), 0);
  ASSERT_EQ(dml__data_exists(DML_ENT_TYPE_BOM, "b2", step(), 0, &exists, &b2), 0);
  dml_bom_struc *b = nullptr;
  ASSERT_EQ(dml__bom_get(b1, &b), 0);
  EXPECT_STREQ(dml__bom_text(b1, b->revision), "3");
  ASSERT_EQ(b->num_cps, 3);
  ASSERT_EQ(b->num_rds, 5);
  // C3 is counted although it is not populated.
  EXPECT_DOUBLE_EQ(b->cps[0].quantity, 3) << "three designators";
  EXPECT_STREQ(dml__bom_text(b1, b->cps[0].pkg), "0402");
  // The value 2.5 tells the two common rules apart, since rounding half to even would give 2.
  EXPECT_DOUBLE_EQ(b->cps[1].quantity, 3) << "2.5 rounded half away from zero";
  EXPECT_STREQ(dml__bom_text(b1, b->cps[1].pkg), "0603") << "the package of the first RefDes";
  EXPECT_STREQ(dml__bom_text(b1, b->cps[2].cpn), "IPN3") << "no OEMDesignNumberRef: the internal part number";
  // The designators of all items lie in one list in document order, so index 2 is C3 and the total
  // is 3 + 1 + 1.
  EXPECT_EQ(b->rds[2].no_pop, 1);
  EXPECT_EQ(b->rds[0].no_pop, 0);
  int effect = -1;
  dml_prop_struc p[] = {{"effect_bomid", &effect}};
  ASSERT_EQ(dml__data_getv(step(), p, 1), 0);
  EXPECT_EQ(effect, b2) << "affecting true makes the second BOM effective; the third stays aside";
}

// ---- bad input -------------------------------------------------------------------------------------

TEST_F(I2581Step, BadStepContentFailsWithItsMessage) {
  // The repeat cases need arithmetic. Copy 300 at 100 mm steps lies at 29901 mm, and the third one
  // down at -6200 mm, which is -2480000000 units; both are outside a signed 32-bit number. In the
  // case with zero distances no coordinate moves, so the product of the counts, 4294967294, is
  // what is refused, and ny is blamed because nx passes on its own.
  std::string p1 = package("P1", "<Pin name=\"1\"/>");
  struct {
    const char *what;
    std::string step;
    const char *message;
  } cases[] = {
      {"component without its package", "<Component refDes=\"U1\" packageRef=\"NOPE\"/>",
       "Error: package NOPE is missing for component U1"},
      {"package without outline", "<Package name=\"P\"><Pin name=\"1\"/></Package>",
       "Error: Package outline is missing "},
      {"pin location", "<Package name=\"P\"><Outline>" + square(0, 0, 1) +
                           "</Outline><Pin name=\"1\"><Location x=\"a\" y=\"0\"/></Pin></Package>",
       "Illegal location for pin in package: P"},
      {"component location", p1 + "<Component refDes=\"U1\" packageRef=\"P1\"><Location x=\"0\" y=\"b\"/></Component>",
       "Illegal location for component: U1"},
      {"step repeat", "<StepRepeat StepRef=\"pcb\" x=\"0\" y=\"0\" nx=\"two\" ny=\"1\" dx=\"0\" dy=\"0\" angle=\"0\" "
                      "mirror=\"false\"/>",
       "Illegal StepRepeat nx parameter"},
      {"repeat past the coordinates", "<StepRepeat StepRef=\"b\" x=\"1\" y=\"0\" nx=\"300\" ny=\"1\" dx=\"100\" "
                                      "dy=\"0\" angle=\"0\" mirror=\"false\"/>",
       "Illegal StepRepeat nx parameter"},
      {"repeat below the coordinates", "<StepRepeat StepRef=\"b\" x=\"0\" y=\"-200\" nx=\"1\" ny=\"3\" dx=\"0\" "
                                       "dy=\"-3000\" angle=\"0\" mirror=\"false\"/>",
       "Illegal StepRepeat ny parameter"},
      {"countless copies", "<StepRepeat StepRef=\"b\" x=\"0\" y=\"0\" nx=\"2147483647\" ny=\"2\" dx=\"0\" dy=\"0\" "
                           "angle=\"0\" mirror=\"false\"/>",
       "Illegal StepRepeat ny parameter"},
      {"net point", "<PhyNetGroup><PhyNet name=\"n\"><PhyNetPoint x=\"1\"/></PhyNet></PhyNetGroup>",
       "Illegal PhyNetPoint y coord"},
      {"empty refDes", p1 + "<Component refDes=\"\" packageRef=\"P1\"/>", "Illegal empty name"},
      {"blank in a package name", "<Package name=\"P 1\"/>", "Illegal name: P 1"},
  };
  for (auto &c : cases) {
    // These checks are not fatal, so one failing case does not hide the rest, and its label tells
    // which one it was.
    EXPECT_EQ(translate(step_doc(c.step)), I2581_ERR_INPUT) << c.what;
    EXPECT_NE(log().find(c.message), std::string::npos) << c.what;
  }
}

// ---- real documents ---------------------------------------------------------------------------------

TEST_F(I2581Step, RealDocumentsGiveTheirEdaDataAndBoms) {
  std::string folder = tavtest::shared_data("ipc2581");
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) GTEST_SKIP() << "no real IPC-2581 documents in " << folder;
  if (std::system("zstd --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "zstd is not installed";
  // Expected totals for each document; the step name is the one the import gives, in lower case. A
  // negative nets value would switch off the net check for that row.
  struct {
    const char *file, *step;
    int packages, pins, top, bottom, toeprints, nets, items, designators;
  } cases[] = {
      {"testcase3-revc-full.xml.zst", "test-3_r2.-17_4", 8, 95, 39, 3, 495, 262, 25, 41},
      {"testcase3-reva-full.xml.zst", "test-3_r2", 8, 95, 39, 3, 495, 263, 25, 41},
      {"testcase1-revc-full.xml.zst", "testcase1-v174-revc", 105, 3233, 769, 887, 8210, 2437, 173, 1657},
      {"DM0002-IPC-2518.xml.zst", "layout", 24, 154, 56, 3, 221, 65, 31, 59},
  };
  for (auto &c : cases) {
    // Each document is unpacked to the same path, which the unlink after the import frees again
    // before the next round.
    std::string out = dir + "/real.xml";
    std::string cmd = "zstd -q -dc '" + folder + "/" + c.file + "' > '" + out + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << c.file;
    // Each document gets a fresh job, so the counts cannot mix.
    new_job();
    ASSERT_EQ(tav__i2581_translate(out.c_str(), job), 0) << c.file;
    unlink(out.c_str());
    int e = eda(c.step);
    ASSERT_GT(e, 0) << c.file;
    int packages = 0, pins = 0, top = 0, bottom = 0, toeprints = 0, nets = 0;
    // Return codes of the counting calls are not checked, but the totals start at 0, so a failed
    // call shows up as a wrong count below.
    dml__eda_get_num_pkgs(e, &packages);
    for (int i = 0; i < packages; i++) {
      dml_eda_pkg_struc *p = nullptr;
      dml__eda_get_pkg_by_num(e, i, &p);
      pins += p->num_pins;
    }
    dml__eda_get_num_comps(e, 0, 1, &top);
    dml__eda_get_num_comps(e, 1, 1, &bottom);
    for (int side = 0; side < 2; side++)
      for (int i = 0; i < (side ? bottom : top); i++) {
        dml_eda_comp_struc *comp = nullptr;
        dml__eda_get_comp(e, side, i, &comp);
        toeprints += comp->num_toeprints;
      }
    dml__eda_get_num_nets(e, &nets);
    EXPECT_EQ(packages, c.packages) << c.file;
    EXPECT_EQ(pins, c.pins) << c.file;
    EXPECT_EQ(top, c.top) << c.file;
    EXPECT_EQ(bottom, c.bottom) << c.file;
    EXPECT_EQ(toeprints, c.toeprints) << c.file;
    if (c.nets >= 0) {
      EXPECT_EQ(nets, c.nets) << c.file;
    }
    // The BOM is found through the step's property for the effective one and not by name, so this
    // also checks that the import chose one.
    int effect = -1;
    dml_prop_struc p[] = {{"effect_bomid", &effect}};
    dml__data_getv(step(c.step), p, 1);
    dml_bom_struc *b = nullptr;
    ASSERT_EQ(dml__bom_get(effect, &b), 0) << c.file;
    EXPECT_EQ(b->num_cps, c.items) << c.file;
    EXPECT_EQ(b->num_rds, c.designators) << c.file;
  }
}

TEST_F(I2581Step, ShowBomOnARealDocument) {
  std::string src = tavtest::shared_data("ipc2581/testcase3-revc-full.xml.zst");
  struct stat st;
  if (stat(src.c_str(), &st) != 0) GTEST_SKIP() << "no real IPC-2581 documents in " << src;
  std::string out = dir + "/tc3.xml";
  ASSERT_EQ(std::system(("zstd -q -dc '" + src + "' > '" + out + "'").c_str()), 0);
  // The tool gets its own database inside the test's folder, and both runs have to name the same
  // one for the second to find the job tc3.
  std::string tool = tavtest::tool_path() + " --quiet --db '" + dir + "/db' ";
  ASSERT_EQ(std::system((tool + "import ipc2581 '" + out + "' --job tc3 > /dev/null").c_str()), 0);
  std::string cmd = tool + "job show tc3 --step test-3_r2.-17_4 --bom > '" + dir + "/show.txt'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream f(dir + "/show.txt");
  std::stringstream s;
  s << f.rdbuf();
  std::string text = s.str();
  // The match includes the indentation and line ends, so a change in the layout of the output
  // fails this test as well as a change in the data.
  EXPECT_NE(text.find("boms of step test-3_r2.-17_4: 1\n"
                      "  bom bom_test-3_r2.-17_4 revision 1.0 items 25 designators 41 effective\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("    item RESISTOR-10K ipn - package 1206T quantity 4 designators R3 R7 R10 R11\n"),
            std::string::npos);
  int rc = std::system((tool + "job show tc3 --bom > /dev/null 2>&1").c_str());
  // std::system returns a wait status, not the exit code, so the code is taken out of it; -1
  // stands for a process that did not exit by itself.
  EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 1) << "--bom needs --step";
}

} // namespace
