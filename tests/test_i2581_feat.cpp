// IPC-2581 reader layer features: pads and their transforms, lines, arcs and their trace
// subnets, holes and slots, pad stacks, marks and fixed attributes, nets of pin pads,
// bad input, the debug drawing, and the complete import of the real sample documents.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "builder.h"
#include "data.h"
#include "files.h"
#include "i2581_case.h"
#include "dml/dml.h"
#include "dml/dml_eda.h"
#include "gen/gen.h"
#include "ipc2581/tav_i2581.h"
#include "ipc2581/tav_i2581_int.h"
#include "tool.h"

namespace {

// Ends with the root element still open; doc() closes it after the step, so any other document
// built on this text must add its own </IPC-2581>.
const char kHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<IPC-2581 revision=\"C\" xmlns=\"http://webstds.ipc.org/2581\">\n"
                     "<!--                                                                  "
                     "                                                                     -->\n";

// A MILLIMETER document with layers top, bot and a drill layer drl from top to bot; the
// standard entry c1 (a circle of 1 mm), the line description w1 (0.1 mm) and the user
// entry u1 (one line); step s holding the given content.
std::string doc(const std::string &step, const std::string &extra_layers = "") {
  // Both arguments go in as raw XML, so they must be well formed by themselves. Extra layers
  // follow TOP, BOT and DRL, and the step text may use the ids c1, w1 and u1. The document spells
  // layer names in upper case, while the tests look them up in lower case.
  return std::string(kHead) +
         "<Content><DictionaryStandard units=\"MILLIMETER\"><EntryStandard id=\"c1\"><Circle diameter=\"1\"/>"
         "</EntryStandard></DictionaryStandard>"
         "<DictionaryUser units=\"MILLIMETER\"><EntryUser id=\"u1\"><UserSpecial><Line startX=\"0\" startY=\"0\" "
         "endX=\"1\" endY=\"0\"><LineDesc lineEnd=\"ROUND\" lineWidth=\"0.1\"/></Line></UserSpecial></EntryUser>"
         "</DictionaryUser>"
         "<DictionaryLineDesc units=\"MILLIMETER\"><EntryLineDesc id=\"w1\"><LineDesc lineEnd=\"ROUND\" "
         "lineWidth=\"0.1\"/></EntryLineDesc></DictionaryLineDesc></Content>"
         "<Ecad name=\"e\"><CadHeader units=\"MILLIMETER\"/><CadData>"
         "<Layer name=\"TOP\" layerFunction=\"CONDUCTOR\" side=\"TOP\" polarity=\"POSITIVE\"/>"
         "<Layer name=\"BOT\" layerFunction=\"CONDUCTOR\" side=\"BOTTOM\" polarity=\"POSITIVE\"/>"
         "<Layer name=\"DRL\" layerFunction=\"DRILL\" side=\"ALL\" polarity=\"POSITIVE\">"
         "<Span fromLayer=\"TOP\" toLayer=\"BOT\"/></Layer>" +
         extra_layers + "<Step name=\"s\">" + step + "</Step></CadData></Ecad>\n</IPC-2581>\n";
}

// A LayerFeature of one Set.
std::string layer_set(const char *layer, const std::string &set_attrs, const std::string &body) {
  // The attributes are pasted in as written, and an empty string leaves a Set without any. Each
  // call opens a LayerFeature of its own; two calls for one layer go on numbering its features, so
  // the second Set's first pad follows the first Set's last.
  return std::string("<LayerFeature layerRef=\"") + layer + "\"><Set " + set_attrs + ">" + body +
         "</Set></LayerFeature>";
}

// Coordinates are in millimetres. What is passed as inner replaces the default c1 reference, so a
// caller that adds an Xform has to name the primitive again as well.
std::string pad(double x, double y, const std::string &inner = "<StandardPrimitiveRef id=\"c1\"/>") {
  return "<Pad><Location x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"/>" + inner + "</Pad>";
}

// An arc in millimetres from (xs, ys) to (xe, ye) around (xc, yc), width w1.
std::string arc(double xs, double ys, double xe, double ye, double xc, double yc) {
  // std::to_string writes six decimals, a grid of 0.000001 mm or 0.4 database units at 400000
  // units per mm. Offsets of a single unit therefore survive the text once rounded to whole units,
  // which the 100 and 101 unit gaps below depend on.
  auto n = [](double v) { return std::to_string(v); };
  return "<Arc startX=\"" + n(xs) + "\" startY=\"" + n(ys) + "\" endX=\"" + n(xe) + "\" endY=\"" + n(ye) +
         "\" centerX=\"" + n(xc) + "\" centerY=\"" + n(yc) + "\" clockwise=\"false\"><LineDescRef id=\"w1\"/></Arc>";
}

// A package p with pin 1 and a component R1 of it on the top.
const char kPackage[] =
    "<Package name=\"p\"><Outline><Polygon><PolyBegin x=\"-1\" y=\"-1\"/><PolyStepSegment x=\"1\" y=\"-1\"/>"
    "<PolyStepSegment x=\"1\" y=\"1\"/><PolyStepSegment x=\"-1\" y=\"1\"/><PolyStepSegment x=\"-1\" y=\"-1\"/>"
    "</Polygon></Outline><Pin name=\"1\" number=\"1\"><Location x=\"0\" y=\"0\"/></Pin></Package>"
    "<Component refDes=\"R1\" packageRef=\"p\" layerRef=\"TOP\"><Location x=\"0\" y=\"0\"/></Component>";

// The helpers keep nothing between calls: each one asks the database again, so it shows the state
// after the latest translate(). Ids fetched before a new translation should be looked up again, as
// the tests that loop over cases do.
class I2581Feat : public tavtest::i2581_case {
protected:
  I2581Feat() : i2581_case("i2581f_") {}
  // Returns the feature by value, but a surface brings a contour with it that the caller has to
  // release with dml__f_free, as the surface checks below do. A failed read is reported without
  // ending the test, because gtest's ASSERT macros cannot be used in a function that returns a
  // value.
  dml_feat_struc feature(int lyr, int ind) const {
    dml_feat_struc f;
    // Zeroed first, so that after a failed read the checks compare against zeros and not against
    // random stack content.
    std::memset(&f, 0, sizeof f);
    EXPECT_EQ(dml__f_get_fn(lyr, ind, &f, __FILE__, __LINE__), 0);
    return f;
  }
  int eda(const char *stp = "s") const {
    int id = -1;
    dml__eda_get_edaid(step(stp), &id);
    return id;
  }
  // Name of the net of feature ind of a layer ("" none) and its subnet's kind (-1 none).
  std::string net_of(int lyr, int ind, int *kind = nullptr, int *subnet = nullptr) const {
    // Both start at -1, which stands for "not found" in the tests below.
    int net = -1, sub = -1;
    dml__eda_find_fid(eda(), lyr, ind, &net, &sub);
    // The outputs are written before the early return, so a caller gets -1 for the kind even when
    // the feature has no net and does not read a value left from an earlier call.
    if (kind) *kind = -1;
    if (subnet) *subnet = sub;
    if (net < 0) return "";
    dml_eda_net_struc *n = nullptr;
    dml__eda_get_net(eda(), net, &n);
    // The subnet number is an index into this net's own array, so it is used only after the net is
    // known and when it is not negative.
    if (kind && sub >= 0) *kind = n->subnets[sub].type;
    const char *name = dml__eda_name(eda(), n->name);
    // A net whose name cannot be resolved gives "?", which keeps it apart from "", the answer for
    // a feature without a net.
    return name ? name : "?";
  }
  std::string text_attr(int lyr, int ind, const char *name) const {
    // Starts as an empty string, so a feature that lacks the attribute compares equal to "", as
    // the checks for unmarked pads expect.
    char text[1000] = "";
    dml__fatr_get_txt_value(lyr, ind, name, text, sizeof text);
    return text;
  }
};

// ---- pads ---------------------------------------------------------------------------------------

TEST_F(I2581Feat, PadsTakeTheirPlaceTurnAndSymbol) {
  // Three ways to give a pad its shape: a dictionary reference, a primitive written in place and a
  // user entry. The first pad has both an xOffset of 5 and a Location of 1, so the resulting x
  // shows which of them counts.
  std::string body = "<Pad><Xform rotation=\"45\" xOffset=\"5\"/><Location x=\"1\" y=\"2\"/>"
                     "<StandardPrimitiveRef id=\"c1\"/></Pad>"
                     "<Pad><Location x=\"3\" y=\"0\"/><RectCenter width=\"1\" height=\"0.5\"/></Pad>"
                     "<Pad><Xform rotation=\"90\"/><Location x=\"4\" y=\"0\"/><UserPrimitiveRef id=\"u1\"/></Pad>";
  // ASSERT and not EXPECT: after a failed translation the lookups below would have no layer to
  // read. The log is streamed so that a failure shows the reader's own message.
  ASSERT_EQ(translate(doc(layer_set("TOP", "", body))), 0) << log();
  int top = layer("top");
  ASSERT_EQ(count(top), 3);
  dml_feat_struc f = feature(top, 0);
  EXPECT_EQ(f.flags.type, DML_F_TYPE_PAD);
  // 1 mm is 400000 units, so x = 1 gives 400000 and y = 2 gives 800000. Had the offset of 5 been
  // used instead, x would be 2000000.
  EXPECT_EQ(f.x, 400000) << "the Location replaces the xOffset";
  EXPECT_EQ(f.y, 800000);
  EXPECT_EQ(f.flags.orient, unsigned(DML_F_ORIENT_FREE)) << "45 degrees is a free angle";
  // The document turns the other way from the database: 360 - 45 = 315.
  EXPECT_NEAR(f.rotation, 315.0, 1e-9);
  EXPECT_EQ(f.flags.sym_type, unsigned(DML_F_SYM_ROUND));
  EXPECT_EQ(f.sym, 400000);
  f = feature(top, 1);
  EXPECT_EQ(f.flags.sym_type, unsigned(DML_F_SYM_LIB)) << "a primitive written inside the Pad";
  char name[DML_NAME_LEN + 1] = "";
  dml__fsym_fsym2name(name, 0, f.flags.sym_type, f.sym);
  EXPECT_STRNE(name, "") << "the rectangle is a library symbol";
  f = feature(top, 2);
  EXPECT_EQ(f.flags.sym_type, unsigned(DML_F_SYM_LIB));
  // 360 - 90 = 270, and 270 / 90 = 3. A multiple of 90 is held in orient as a count of quarter
  // turns, unlike the free angle of the first pad.
  EXPECT_EQ(f.flags.orient, 3u) << "270 degrees in the job's sense: three quarter turns";
  EXPECT_EQ(f.x, 1600000);
}

TEST_F(I2581Feat, MarksFiducialsHolesAndFixedAttributes) {
  // The order inside this single Set matters: one plain pad before the BadBoardMark and one after
  // it show that the mark does not reach back but does carry forward, even onto the fiducial.
  std::string body = pad(0, 0) + "<BadBoardMark><Location x=\"1\" y=\"0\"/><StandardPrimitiveRef id=\"c1\"/>"
                     "</BadBoardMark>" + pad(2, 0) +
                     "<GlobalFiducial><Location x=\"3\" y=\"0\"/><StandardPrimitiveRef id=\"c1\"/></GlobalFiducial>";
  // One status is in lower case and the other in upper case, so the two drill values below also
  // check that case is ignored.
  std::string holes = "<Hole name=\"h1\" diameter=\"0.3\" platingStatus=\"via\" plusTol=\"0\" minusTol=\"0\" "
                      "x=\"1\" y=\"1\"/><Hole name=\"h2\" diameter=\"0.5\" platingStatus=\"NONPLATED\" plusTol=\"0\" "
                      "minusTol=\"0\" x=\"2\" y=\"1\"/>";
  std::string step = layer_set("TOP", "geometry=\"G1\"", body) + layer_set("DRL", "", holes);
  ASSERT_EQ(translate(doc(step)), 0) << log();
  int top = layer("top"), drl = layer("drl");
  ASSERT_EQ(count(top), 4);
  // Columns are the feature index, the expected .board_mark option and the expected pad usage,
  // with -1 for an attribute that is not set. Only the last row, the global fiducial, has a usage.
  struct { int ind, mark, usage; } marks[] = {{0, -1, -1}, {1, 0, -1}, {2, 0, -1}, {3, 0, 2}};
  for (auto &m : marks) {
    // 9 is a value no row expects, so a getter that left its output untouched would fail the
    // comparison instead of passing by chance.
    int mark = 9, usage = 9;
    dml__fatr_pad_mark(top, m.ind, &mark);
    dml__fatr_pad_usage(top, m.ind, &usage);
    EXPECT_EQ(mark, m.mark) << "pad " << m.ind << ": the mark stays for the later pads of its Set";
    // Reads the same attribute as text: option 0 is spelled "bbm", and an unset mark gives the
    // empty string.
    EXPECT_EQ(text_attr(top, m.ind, ".board_mark"), m.mark == 0 ? "bbm" : "") << "pad " << m.ind;
    EXPECT_EQ(usage, m.usage) << "pad " << m.ind;
  }
  EXPECT_EQ(text_attr(top, 0, ".geometry"), "G1") << "the Set's geometry goes to its first feature";
  EXPECT_EQ(text_attr(top, 1, ".geometry"), "");
  ASSERT_EQ(count(drl), 2);
  int drill = -1;
  dml__fatr_f_drill_val(drl, 0, &drill);
  EXPECT_EQ(drill, 2) << "platingStatus via, any case";
  dml__fatr_f_drill_val(drl, 1, &drill);
  EXPECT_EQ(drill, 1);
  dml_feat_struc h = feature(drl, 1);
  // The symbol number of a round hole is its diameter in units: 0.5 mm x 400000 = 200000.
  EXPECT_EQ(h.sym, 200000);
  EXPECT_EQ(h.x, 800000);
}

// ---- lines, arcs, outlines and contours ------------------------------------------------------------------

TEST_F(I2581Feat, LinesArcsPolylinesContoursAndText) {
  // The Location at the head of the Features shifts what follows by (1, 1) mm, and the checks
  // below pin down where it applies: to the line and the arc, but not to the polyline. The
  // polyline brings its own square line description, the others refer to w1.
  std::string body =
      "<Features><Location x=\"1\" y=\"1\"/><Text textString=\"T\"><Xform rotation=\"90\"/></Text>"
      "<Line startX=\"0\" startY=\"0\" endX=\"2\" endY=\"0\"><LineDescRef id=\"w1\"/></Line>" +
      arc(2, 0, 0, 2, 0, 0) +
      "<Polyline><PolyBegin x=\"0\" y=\"0\"/><PolyStepSegment x=\"1\" y=\"0\"/><PolyStepSegment x=\"1\" y=\"1\"/>"
      "<LineDesc lineEnd=\"SQUARE\" lineWidth=\"0.2\"/></Polyline>"
      "<Contour><Polygon><PolyBegin x=\"0\" y=\"0\"/><PolyStepSegment x=\"4\" y=\"0\"/>"
      "<PolyStepSegment x=\"4\" y=\"4\"/><PolyStepSegment x=\"0\" y=\"4\"/><PolyStepSegment x=\"0\" y=\"0\"/>"
      "</Polygon><Cutout><PolyBegin x=\"1\" y=\"1\"/><PolyStepSegment x=\"2\" y=\"1\"/>"
      "<PolyStepSegment x=\"2\" y=\"2\"/><PolyStepSegment x=\"1\" y=\"2\"/><PolyStepSegment x=\"1\" y=\"1\"/>"
      "</Cutout></Contour></Features>";
  ASSERT_EQ(translate(doc(layer_set("TOP", "polarity=\"NEGATIVE\"", body))), 0) << log();
  int top = layer("top");
  // The later indices rest on this order: 0 is the line, 1 the arc, 2 and 3 the polyline steps, 4
  // the surface.
  ASSERT_EQ(count(top), 5) << "a line, an arc, two polyline steps and a surface; no feature of the Text";
  dml_feat_struc l = feature(top, 0);
  EXPECT_EQ(l.flags.type, DML_F_TYPE_LINE);
  // The line runs from x = 0 to 2 mm; with the offset of 1 that is 1 to 3 mm, or 400000 to 1200000
  // units. Its symbol is the width of w1, 0.1 mm = 40000.
  EXPECT_EQ(l.xs, 400000) << "the Location's offset";
  EXPECT_EQ(l.xe, 1200000);
  EXPECT_EQ(l.sym, 40000);
  EXPECT_EQ(l.flags.polarity, 1u);
  dml_feat_struc a = feature(top, 1);
  EXPECT_EQ(a.flags.type, DML_F_TYPE_ARC);
  EXPECT_EQ(a.xc, 400000);
  EXPECT_EQ(a.flags.cw, 0u);
  // Index 3 is the second polyline step, from (1, 0) to (1, 1) mm. With the offset applied, both
  // its xs and its ye would be 800000 instead of 400000.
  dml_feat_struc p = feature(top, 3);
  EXPECT_EQ(p.flags.type, DML_F_TYPE_LINE);
  EXPECT_EQ(p.flags.sym_type, unsigned(DML_F_SYM_SQUARE));
  EXPECT_EQ(p.xs, 400000) << "a polyline takes no offset";
  EXPECT_EQ(p.ye, 400000);
  dml_feat_struc s = feature(top, 4);
  ASSERT_EQ(s.flags.type, DML_F_TYPE_SURFACE);
  double area = 0;
  mat__cont_area(s.cont, &area);
  // The 4 x 4 mm square less the 1 x 1 mm cutout leaves 15 square mm, 2.4e12 square units. An
  // ignored cutout would give 16 square mm, far outside the tolerance of 1e6.
  EXPECT_NEAR(area, 15.0 * 400000.0 * 400000.0, 1e6) << "the cutout is a hole";
  // Releases the contour that feature() returned with the surface.
  dml__f_free(&s, 1);
}

TEST_F(I2581Feat, SlotsAreLinesWhenOval) {
  // An oval slot 2 mm long and 0.5 mm wide, and a square one.
  std::string oval = "<Outline><Polygon><PolyBegin x=\"0\" y=\"0\"/><PolyStepSegment x=\"2\" y=\"0\"/>"
                     "<PolyStepCurve x=\"2\" y=\"0.5\" centerX=\"2\" centerY=\"0.25\" clockwise=\"false\"/>"
                     "<PolyStepSegment x=\"0\" y=\"0.5\"/>"
                     "<PolyStepCurve x=\"0\" y=\"0\" centerX=\"0\" centerY=\"0.25\" clockwise=\"false\"/>"
                     "</Polygon><LineDescRef id=\"w1\"/></Outline>";
  // A closed outline without round ends, so it cannot be reduced to a line with a round symbol and
  // has to stay a surface.
  std::string square = "<Outline><Polygon><PolyBegin x=\"5\" y=\"0\"/><PolyStepSegment x=\"6\" y=\"0\"/>"
                       "<PolyStepSegment x=\"6\" y=\"1\"/><PolyStepSegment x=\"5\" y=\"1\"/>"
                       "<PolyStepSegment x=\"5\" y=\"0\"/></Polygon></Outline>";
  // The pad comes last so that it can show whether the plating of the slots before it leaks onto
  // later features.
  std::string body = "<SlotCavity name=\"s1\" platingStatus=\"PLATED\" plusTol=\"0\" minusTol=\"0\">" + oval +
                     "</SlotCavity><Slot name=\"s2\" platingStatus=\"PLATED\" plusTol=\"0\" minusTol=\"0\">" + square +
                     "</Slot>" + pad(9, 9);
  ASSERT_EQ(translate(doc(layer_set("DRL", "", body))), 0) << log();
  int drl = layer("drl");
  ASSERT_EQ(count(drl), 3);
  dml_feat_struc l = feature(drl, 0);
  ASSERT_EQ(l.flags.type, DML_F_TYPE_LINE);
  EXPECT_EQ(l.flags.sym_type, unsigned(DML_F_SYM_ROUND));
  // The end arcs are centred at (0, 0.25) and (2, 0.25) with a radius of 0.25 mm. The line joins
  // the two centres, 0 to 800000 at y = 100000, and its width is 2 x 0.25 mm = 200000 units. The
  // 0.1 mm of w1 plays no part; it would give 40000.
  EXPECT_EQ(l.sym, 200000) << "twice the half width";
  EXPECT_EQ(l.xs, 0);
  EXPECT_EQ(l.xe, 800000);
  EXPECT_EQ(l.ys, 100000);
  int drill = -1;
  dml__fatr_f_drill_val(drl, 0, &drill);
  dml_fatr_list_struc attrs{};
  dml__fatr_get_f(drl, -1, 0, &attrs);
  // A count of zero is stricter than a check for .drill: no attribute of any name may be on the
  // feature.
  EXPECT_EQ(attrs.num, 0) << "a slot's features carry no .drill";
  dml_feat_struc s = feature(drl, 1);
  EXPECT_EQ(s.flags.type, DML_F_TYPE_SURFACE);
  dml__f_free(&s, 1);
  dml__fatr_get_f(drl, -1, 2, &attrs);
  EXPECT_EQ(attrs.num, 0) << "the slot's plating ends with it";
}

// ---- nets and subnets -------------------------------------------------------------------------------------

TEST_F(I2581Feat, ArcsShareATraceWithin100Units) {
  // 1 mm is 400000 units; the second arc starts 100 or 101 units from the first's end.
  struct { int gap; int traces; } cases[] = {{100, 1}, {101, 2}};
  for (auto &c : cases) {
    // The gap is added to both x and y of the second arc's start, so the limit is tested per axis:
    // at 100 units each way the straight distance is about 141, and the arcs must still share a
    // trace.
    double g = c.gap / 400000.0;
    // The closing line starts at (5, 5), millimetres from where the second arc ends at (-1, 0).
    // That it still gets that arc's subnet shows the distance test is not applied to it.
    std::string body = "<Features>" + arc(1, 0, 0, 1, 0, 0) + arc(g, 1 + g, -1, 0, 0, 0) +
                       "<Line startX=\"5\" startY=\"5\" endX=\"6\" endY=\"5\"><LineDescRef id=\"w1\"/></Line>"
                       "</Features>";
    ASSERT_EQ(translate(doc(layer_set("TOP", "net=\"N\"", body))), 0) << log();
    int top = layer("top");
    ASSERT_EQ(count(top), 3);
    int k0 = -1, k1 = -1, k2 = -1, s0 = -1, s1 = -1, s2 = -1;
    EXPECT_EQ(net_of(top, 0, &k0, &s0), "N");
    EXPECT_EQ(net_of(top, 1, &k1, &s1), "N");
    EXPECT_EQ(net_of(top, 2, &k2, &s2), "N");
    EXPECT_EQ(k0, EDA_SUBNET_TRACE);
    // Subnet numbers are compared with each other and not with fixed values, so the test does not
    // depend on how subnets are numbered.
    EXPECT_EQ(s0 == s1, c.traces == 1) << "gap " << c.gap;
    EXPECT_EQ(s2, s1) << "a line keeps the trace of the arc before it";
  }
}

TEST_F(I2581Feat, NetsOfSetsPadsAndPins) {
  // The PhyNet is the last net named before the Sets. If its name lingered as the current net, the
  // first pad, whose Set names no net, would come out on P.
  std::string nets = "<LogicalNet name=\"A\"><PinRef componentRef=\"R1\" pin=\"1\" Pin=\"1\"/></LogicalNet>"
                     "<PhyNetGroup><PhyNet name=\"P\"/></PhyNetGroup>";
  // The first pad names a pin that exists, the second a component R9 that does not. The second is
  // not fatal: it is logged, the translation still returns 0, and the pad keeps its Set's net.
  std::string body = "<Pad><Location x=\"0\" y=\"0\"/><StandardPrimitiveRef id=\"c1\"/>"
                     "<PinRef componentRef=\"R1\" pin=\"1\" Pin=\"1\"/></Pad>"
                     "<Pad><Location x=\"1\" y=\"0\"/><StandardPrimitiveRef id=\"c1\"/>"
                     "<PinRef componentRef=\"R9\" Pin=\"7\"/></Pad>";
  // Gives top three features: 0 is the pad at (5, 5) without a net, 1 and 2 are the two pads of
  // net A. The bot pad lies at (1, 0), the same point as top's feature 2, which is what lets the
  // two share a via.
  std::string step = std::string(kPackage) + nets + layer_set("TOP", "", pad(5, 5)) +
                     layer_set("TOP", "net=\"A\"", body) + layer_set("BOT", "net=\"A\"", pad(1, 0));
  ASSERT_EQ(translate(doc(step)), 0) << log();
  int top = layer("top"), bot = layer("bot");
  ASSERT_EQ(count(top), 3);
  EXPECT_EQ(net_of(top, 0), "") << "the first Set after the PhyNets has no net";
  int kind = -1, via_top = -1, via_bot = -1;
  EXPECT_EQ(net_of(top, 1, &kind), "A");
  EXPECT_EQ(kind, EDA_SUBNET_TOEPRINT) << "a pad of a component pin joins its toeprint";
  EXPECT_EQ(net_of(top, 2, &kind, &via_top), "A");
  EXPECT_EQ(kind, EDA_SUBNET_VIA) << "a pin without a toeprint: a via of the Set's net";
  EXPECT_NE(log().find("Error: PIN - no component pin R9.7"), std::string::npos);
  EXPECT_EQ(net_of(bot, 0, &kind, &via_bot), "A");
  EXPECT_EQ(via_bot, via_top) << "one via at one point on two layers";
}

TEST_F(I2581Feat, PinPadsOfDocumentsWithoutLogicalNets) {
  // No LogicalNet names R1.1: the Set around its pad gives the pin its net.
  std::string body = "<Pad><Location x=\"0\" y=\"0\"/><StandardPrimitiveRef id=\"c1\"/>"
                     "<PinRef componentRef=\"R1\" Pin=\"1\"/></Pad>";
  // GND is declared nowhere else in this document; the net attribute of the Set is its only
  // source.
  ASSERT_EQ(translate(doc(std::string(kPackage) + layer_set("TOP", "net=\"GND\"", body))), 0) << log();
  int kind = -1;
  EXPECT_EQ(net_of(layer("top"), 0, &kind), "GND");
  EXPECT_EQ(kind, EDA_SUBNET_TOEPRINT) << "the pad joins its pin's toeprint";
  EXPECT_EQ(log().find("no component pin"), std::string::npos);
}

TEST_F(I2581Feat, HolesOfASetNamingAComponentArePinHoles) {
  // R1's pin 1 lies at (0, 0): the hole there is the pin's, the one beside it a via.
  auto hole = [](const char *x) {
    return std::string("<Hole name=\"h\" diameter=\"0.8\" platingStatus=\"PLATED\" plusTol=\"0\" minusTol=\"0\" x=\"") +
           x + "\" y=\"0\"/>";
  };
  // Both Sets name R1, so the hole's position alone decides. A mil is 0.0254 mm or 10160 units:
  // the hole at 0.01 mm is 4000 units from the pin and belongs to it, the one at 3 mm is 1200000
  // units away and becomes a via.
  std::string step = std::string(kPackage) + "<LogicalNet name=\"N\"><PinRef componentRef=\"R1\" pin=\"1\"/></LogicalNet>" +
                     "<LayerFeature layerRef=\"DRL\"><Set net=\"N\" componentRef=\"R1\">" + hole("0.01") +
                     "</Set><Set net=\"N\" componentRef=\"R1\">" + hole("3") + "</Set></LayerFeature>";
  ASSERT_EQ(translate(doc(step)), 0) << log();
  int drl = layer("drl"), kind = -1;
  ASSERT_EQ(count(drl), 2);
  EXPECT_EQ(net_of(drl, 0, &kind), "N");
  EXPECT_EQ(kind, EDA_SUBNET_TOEPRINT) << "a plated hole at the pin (within a mil)";
  EXPECT_EQ(net_of(drl, 1, &kind), "N");
  EXPECT_EQ(kind, EDA_SUBNET_VIA) << "no pin of R1 there";
}

// ---- pad stacks -----------------------------------------------------------------------------------------

TEST_F(I2581Feat, PadStacksAndPadStackDefinitions) {
  // The definition holds both a hole and a top pad, so if it were drawn by mistake, top would no
  // longer be empty and drl would hold more than one hole.
  std::string defs = "<PadStackDef name=\"ps\"><PadstackHoleDef name=\"h\" diameter=\"0.3\" platingStatus=\"PLATED\" "
                     "plusTol=\"0\" minusTol=\"0\" x=\"0\" y=\"0\"/><PadstackPadDef layerRef=\"TOP\" padUse=\"REGULAR\">"
                     "<Location x=\"0\" y=\"0\"/><StandardPrimitiveRef id=\"c1\"/></PadstackPadDef></PadStackDef>";
  // Both holes give their span from the bottom up. For the first, DRL matches once the ends are
  // swapped to TOP-BOT; for the second, BOT to IN, no drill layer is declared.
  std::string stack = "<PadStack net=\"N\"><LayerHole name=\"v\" diameter=\"0.3\" platingStatus=\"VIA\" plusTol=\"0\" "
                      "minusTol=\"0\" x=\"1\" y=\"1\"><Span fromLayer=\"BOT\" toLayer=\"TOP\"/></LayerHole>"
                      "<LayerHole name=\"v2\" diameter=\"0.3\" platingStatus=\"VIA\" plusTol=\"0\" minusTol=\"0\" "
                      "x=\"2\" y=\"1\"><Span fromLayer=\"BOT\" toLayer=\"IN\"/></LayerHole>"
                      "<LayerPad layerRef=\"BOT\"><Location x=\"1\" y=\"1\"/><StandardPrimitiveRef id=\"c1\"/>"
                      "</LayerPad></PadStack>";
  std::string in = "<Layer name=\"IN\" layerFunction=\"CONDUCTOR\" side=\"INTERNAL\" polarity=\"POSITIVE\"/>";
  ASSERT_EQ(translate(doc(defs + stack, in)), 0) << log();
  EXPECT_EQ(count(layer("top")), 0) << "a PadStackDef adds nothing";
  EXPECT_EQ(count(layer("drl")), 1) << "the swapped span top-bot finds the drill layer";
  int created = layer("drill_cre4");
  ASSERT_GT(created, 0) << "a span without a drill layer creates one";
  EXPECT_EQ(count(created), 1);
  // The Span reads BOT to IN, yet the message reads in to bot: the ends are put into layer order
  // before the drill layer is looked for and created.
  EXPECT_NE(log().find("Warning: Drill layer was not found for hole span from: in to: bot, create layer: drill_cre4"),
            std::string::npos)
      << log();
  EXPECT_EQ(count(layer("bot")), 1);
  // Checks the new layer's entry in the job's layer list too, since a layer that holds features
  // but lacks the drill type and board context there would not be treated as a drill layer.
  lst_elem e{};
  int found = 0, lst = -1;
  dml__lst_get_lstid(job, &lst);
  dml__lst_lyr_name2struc(lst, "drill_cre4", &e, &found);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(e.u.lyr.type, DML_LYR_DRILL);
  EXPECT_EQ(e.u.lyr.context, DML_CTX_BOARD);
}

// ---- bad input --------------------------------------------------------------------------------------------

TEST_F(I2581Feat, BadInputFailsWithItsMessage) {
  const std::string line = "<Features><Line startX=\"0\" startY=\"0\" endX=\"1\" endY=\"1\"><LineDescRef id=\"w1\"/></Line></Features>";
  // Each row breaks one thing and names a piece of the message it must log. Two kinds of bad
  // number appear: text that is no number, such as "abc", and numbers that are too large, such as
  // 1e999, beyond a double. A scale of 10000 is a fine double, but the 1 mm pad becomes 400000 x
  // 10000 = 4000000000 units, above the signed 32-bit limit of 2147483647.
  struct { const char *what; std::string step; const char *message; } cases[] = {
      {"line endY", layer_set("TOP", "", "<Features><Line startX=\"0\" startY=\"0\" endX=\"1\" endY=\"abc\"/></Features>"),
       "Illegal line y end"},
      {"arc centre", layer_set("TOP", "", "<Features><Arc startX=\"0\" startY=\"0\" endX=\"1\" endY=\"1\" centerX=\"x\" "
                                          "centerY=\"0\"/></Features>"),
       "Illegal arc x center"},
      {"hole diameter", layer_set("DRL", "", "<Hole name=\"h\" diameter=\"d\" plusTol=\"0\" minusTol=\"0\" x=\"0\" y=\"0\"/>"),
       "Illegal hole diameter"},
      {"hole y", layer_set("DRL", "", "<Hole name=\"h\" diameter=\"1\" plusTol=\"0\" minusTol=\"0\" x=\"0\" y=\"1e999\"/>"),
       "Illegal hole y point"},
      {"slot tolerance", layer_set("DRL", "", "<Slot name=\"s\" plusTol=\"?\" minusTol=\"0\"/>"), "Illegal slot plusTol"},
      {"span", "<PadStack><LayerHole name=\"v\" diameter=\"1\" plusTol=\"0\" minusTol=\"0\" x=\"0\" y=\"0\">"
               "<Span fromLayer=\"TOP\" toLayer=\"L9\"/></LayerHole></PadStack>",
       "Error: layer l9 does not exist"},
      {"standard reference", layer_set("TOP", "", pad(0, 0, "<StandardPrimitiveRef id=\"nope\"/>")),
       "Error: StandardPrimitiveRef, nope, was not found in DictionaryStandard"},
      {"user reference", layer_set("TOP", "", "<Features><UserPrimitiveRef id=\"nope\"/></Features>"),
       "Error: UserPrimitiveRef, nope, was not found in DictionaryUser"},
      {"set polarity", layer_set("TOP", "polarity=\"BOTH\"", line), "polarity with invalid option value was found"},
      // A scale whose pad size passes the database's 32 bits.
      {"pad scale", layer_set("TOP", "", pad(0, 0, "<Xform scale=\"1e300\"/><StandardPrimitiveRef id=\"c1\"/>")),
       "scale with invalid double value was found"},
      {"pad scale past 32 bits", layer_set("TOP", "", pad(0, 0, "<Xform scale=\"10000\"/><StandardPrimitiveRef id=\"c1\"/>")),
       "scale with invalid double value was found"},
  };
  for (auto &c : cases) {
    // Without this the text of an earlier case could satisfy a later search; the two scale rows
    // expect the very same message.
    clear_log();
    EXPECT_EQ(translate(doc(c.step)), 656503) << c.what;
    EXPECT_NE(log().find(c.message), std::string::npos) << c.what << "\n" << log();
  }
}

TEST_F(I2581Feat, FeatureWithoutLayerAndTruncatedDocuments) {
  // Goes around translate() and calls the reader's steps by hand, because a document cannot easily
  // reach a feature without a current layer. i2581_init has to succeed before local_state is used,
  // and i2581_cleanup has to close what it opened.
  new_job();
  ASSERT_EQ(i2581_init(job), 0);
  global_state.local_state->lyrid = -1;
  dml_feat_struc f{};
  f.flags.type = DML_F_TYPE_PAD;
  f.sym = 100;
  EXPECT_EQ(i2581_add_layer_feature(&f), 656503);
  i2581_cleanup();
  EXPECT_NE(log().find("Error: Layer is not defined for feature"), std::string::npos);

  std::string full = doc(layer_set("TOP", "net=\"N\"", pad(0, 0) + pad(1, 1)));
  // The cut 30 characters from the end falls just after </Step>, so all features are complete and
  // only outer end tags are gone. The cut at 5 falls inside the tag </IPC-2581> itself.
  for (size_t cut : {full.size() / 2, full.size() - 30, full.size() - 5}) {
    int s = translate(full.substr(0, cut));
    EXPECT_NE(s, 0) << "cut at " << cut;
    // 656509 is the status that the import of the real documents accepts beside 0, so a cut
    // document must not be reported with it.
    EXPECT_NE(s, 656509);
  }
}

// ---- progress and stop --------------------------------------------------------------------------------

TEST_F(I2581Feat, StopEndsTheWalkAndTellsTheCaller) {
  // A document of a few hundred kilobytes: its walk takes several progress steps.
  std::string pads;
  // Each pad is about 80 characters long, so 10000 of them come to roughly 800000, above the size
  // asserted below.
  for (int i = 0; i < 10000; i++) pads += pad(i * 0.01, 0);
  std::string d = doc(layer_set("TOP", "", pads));
  ASSERT_GT(d.size(), 600000u);
  // A first run without any outer progress frame proves that the document yields all 10000 pads,
  // so a lower count later can only come from the stop.
  ASSERT_EQ(translate(d), 0);
  EXPECT_EQ(count(layer("top")), 10000);
  // The caller's step around the translation, then one more that tells of the stop.
  struct { int stop_at; bool stopped; } cases[] = {{2, true}, {0, false}};
  for (auto &c : cases) {
    int stop = 0;
    gen__com_progress_frame_open("import", 1, __FILE__, __LINE__, &stop);
    gen__com_progress_step_open("doc", 1, 0, __FILE__, __LINE__, &stop);
    // Set after the outer frame and step are open, so those two calls run with no stop pending and
    // it can take effect only within the translation.
    gen__com_progress_stop_at(c.stop_at);
    int s = translate(d);
    gen__com_progress_step_close();
    // A stop does not show in the status, so the caller learns of it through its own stop
    // variable, which this further step hands to the progress code again.
    gen__com_progress_step_open("doc", 1, 0, __FILE__, __LINE__, &stop);
    gen__com_progress_step_close();
    gen__com_progress_frame_close();
    // The setting outlives the frame, so it is reset before the checks and does not reach the next
    // case or another test.
    gen__com_progress_stop_at(0);
    EXPECT_EQ(s, 0) << "a stop is no failure";
    EXPECT_EQ(stop != 0, c.stopped);
    int n = count(layer("top"));
    if (c.stopped) {
      // The pads added before the stop stay in the job, and their number is left open because it
      // depends on where the progress steps fall.
      EXPECT_LT(n, 10000) << "the walk ended early";
    } else {
      EXPECT_EQ(n, 10000);
    }
  }
  // Both the stopped and the full run must have closed the frames they opened; one left open would
  // shift the depth for whatever runs next.
  EXPECT_EQ(gen__com_progress_depth(), 0);
}

// ---- debug drawing ------------------------------------------------------------------------------------------

TEST_F(I2581Feat, DebugDrawsCutoutsPerTranslation) {
  // The cutout has two steps, a segment from (1, 1) to (2, 1) and a half circle back around (1.5,
  // 1), so the drawing should hold at least two shapes, one for each step.
  std::string body = "<Features><Contour><Polygon><PolyBegin x=\"0\" y=\"0\"/><PolyStepSegment x=\"4\" y=\"0\"/>"
                     "<PolyStepSegment x=\"4\" y=\"4\"/><PolyStepSegment x=\"0\" y=\"4\"/><PolyStepSegment x=\"0\" y=\"0\"/>"
                     "</Polygon><Cutout><PolyBegin x=\"1\" y=\"1\"/><PolyStepSegment x=\"2\" y=\"1\"/>"
                     "<PolyStepCurve x=\"1\" y=\"1\" centerX=\"1.5\" centerY=\"1\"/></Cutout></Contour></Features>";
  std::string d = doc(layer_set("TOP", "", body));
  // The variable belongs to the whole process. It is removed before the first ASSERT, which could
  // otherwise leave the test early and keep debug on for the tests after it.
  setenv("I2581_DEBUG", "1", 1);
  int s = translate(d);
  unsetenv("I2581_DEBUG");
  ASSERT_EQ(s, 0) << log();
  int shapes = layer("shapes_layer");
  ASSERT_GT(shapes, 0);
  ASSERT_GE(count(shapes), 2);
  EXPECT_EQ(feature(shapes, 0).flags.dcode, 0u) << "numbered from 0 within the cutout";
  EXPECT_EQ(feature(shapes, 1).flags.dcode, 1u);
  EXPECT_NE(log().find("Starting layerfeature TOP"), std::string::npos);
  // The same document once more, now without the variable: a debug flag kept from the first run
  // would create the shapes layer again.
  ASSERT_EQ(translate(d), 0);
  EXPECT_EQ(layer("shapes_layer"), -1) << "debug is read again by every translation";
}

// ---- the real documents -----------------------------------------------------------------------------------

// The counts of this table are a record: taken from this code at commits
// b10c9fb and 2150bdf, not counted in the documents by another program.
TEST_F(I2581Feat, RealDocumentsImportCompletely) {
  TAVTEST_NEED_SHARED_DATA();
  // The samples are stored compressed and unpacked with the command line tool, so a machine
  // without it skips the test and does not fail it.
  if (std::system("zstd --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "zstd is not installed";
  struct {
    const char *file, *step;
    int features, layers, nets, bare_nets;
    std::map<std::string, int> per_layer;
  } cases[] = {
      {"testcase3-revc-full.xml.zst", "test-3_r2.-17_4", 15441, 12, 262, 0,
       {{"top", 1690}, {"gnd", 348}, {"is1", 349}, {"is2", 416}, {"vcc", 343}, {"bottom", 1032}, {"fab", 6070},
        {"drill_1-6", 174}, {"asm_top", 2394}, {"ss_top", 1689}, {"ss_bot", 468}, {"asm_bot", 468}}},
      {"testcase3-reva-full.xml.zst", "test-3_r2", 17847, 16, 263, 1, {}},
      {"testcase1-revc-full.xml.zst", "testcase1-v174-revc", 160542, 19, 2437, 0, {}},
      {"DM0002-IPC-2518.xml.zst", "layout", 5324, 18, 65, 0, {}},
  };
  for (auto &c : cases) {
    // One output file is used for all documents; the redirection overwrites it in each round.
    std::string out = dir + "/real.xml";
    std::string cmd = "zstd -q -dc '" + tavtest::shared_data(std::string("ipc2581/") + c.file) + "' > '" + out + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    int s = translate_file(out);
    // Two statuses count as a completed import here; the counts below then show whether the
    // content is all there.
    EXPECT_TRUE(s == 0 || s == 656509) << c.file << " status " << s;
    int stp = step(c.step);
    ASSERT_GT(stp, 0) << c.file;
    int total = 0, with_features = 0;
    std::map<std::string, int> seen;
    for (int l : dml__ent_children(stp)) {
      if (!dml_id_ok(l, DML_ENT_TYPE_LYR)) continue;
      int n = count(l);
      char name[DML_NAME_LEN + 1];
      dml__data_id2name(l, name);
      // Layers without features are skipped as well, so the layers column counts layers with
      // content and not all layers of the step.
      if (n <= 0 || std::strcmp(name, "profile") == 0) continue;   // the step's profile is no document layer
      seen[name] = n;
      total += n;
      with_features++;
    }
    EXPECT_EQ(total, c.features) << c.file;
    EXPECT_EQ(with_features, c.layers) << c.file;
    // Only the first row lists its layers one by one; its 12 entries add up to the 15441 features
    // of that row. An empty map means this comparison is left out.
    if (!c.per_layer.empty()) {
      EXPECT_EQ(seen, c.per_layer) << c.file;
    }
    int nets = -1;
    dml__eda_get_num_nets(eda(c.step), &nets);
    EXPECT_EQ(nets, c.nets) << c.file;
    // Every named net of the design keeps features (pin pads of documents without
    // LogicalNet join their Set's net).
    int bare = 0;
    for (int n = 0; n < nets; n++) {
      dml_eda_net_struc *net = nullptr;
      dml__eda_get_net(eda(c.step), n, &net);
      int fids = 0;
      // Features are summed over all subnets, because a net can own subnets and still have no
      // feature in any of them.
      for (int k = 0; k < net->num_subnets; k++) fids += net->subnets[k].num_fids;
      const char *name = dml__eda_name(eda(c.step), net->name);
      // $none$ collects what belongs to no net and may rightly be empty, so it is not counted,
      // though it is part of the net total above.
      if (fids == 0 && name && std::strcmp(name, "$none$") != 0) bare++;
    }
    EXPECT_EQ(bare, c.bare_nets) << c.file << ": nets without features";
    if (std::string(c.file) == "testcase3-revc-full.xml.zst") {
      struct { const char *name; int n; } syms[] = {
          {"figure_circle_50_+", 4},  {"figure_diamond_50x65", 4}, {"figure_triangle_50x50", 3},
          {"figure_circle_625_a", 5}, {"figure_diamond_30x30", 4}, {"figure_triangle_75x75", 3}};
      for (auto &y : syms) {
        int lyr = -1;
        // The symbol is opened as a layer of its own, so count() works on it just as on a step's
        // layer.
        ASSERT_EQ(dml__fsym_open(job, y.name, &lyr, 0), 0) << y.name;
        EXPECT_EQ(count(lyr), y.n) << y.name;
      }
    }
  }
}

// The summary's counts are a record of this code at commit 2262ff0; they
// agree with RealDocumentsImportCompletely above.
TEST_F(I2581Feat, ImportCommandSummarisesEveryStep) {
  TAVTEST_NEED_SHARED_DATA();
  if (std::system("zstd --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "zstd is not installed";
  std::string out = dir + "/dm.xml";
  std::string cmd = "zstd -q -dc '" + tavtest::shared_data("ipc2581/DM0002-IPC-2518.xml.zst") + "' > '" + out + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // Both commands get the same database directory inside the test's own one; the second reads back
  // the job that the first has stored.
  std::string db = " --quiet --db '" + dir + "/db' ";
  tavtest::tool_result r = tavtest::run_tav(db + "import ipc2581 '" + out + "' --job dm");
  EXPECT_EQ(r.code, 0) << r.err;
  // Compares the whole output, so a further line, such as a second step or a progress message,
  // fails the test too.
  EXPECT_EQ(r.out, "step layout: 18 layers, 5324 features, 59 components, 65 nets\n");
  r = tavtest::run_tav(db + "job show dm --features --step layout");
  EXPECT_EQ(r.code, 0) << r.err;
  // Only the start of each line is matched, so the limits that follow can change without breaking
  // the test.
  EXPECT_NE(r.out.find("  layer f.cu: 643 features limits"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  layer f.fab: 3166 features"), std::string::npos);
}

} // namespace
