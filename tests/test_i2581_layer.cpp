// IPC-2581 reader: layer records, sort keys, the stackup order and the matrix rows of a
// step; Xforms; polygons, cutouts and line descriptions; the Datum and Profile of a step;
// attribute slots cleared per element; bad input; the layers of every real sample document.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "builder.h"
#include "files.h"
#include "i2581_case.h"
#include "tool.h"
#include "gen/gen.h"
#include "ipc2581/tav_i2581.h"
#include "ipc2581/tav_i2581_int.h"

namespace {

// The blank comment pads even a very short document past the 200 bytes that the file test asks
// for. It begins at byte 99, and the tests that overwrite bytes at 110, 120, 150 and 198 rely on
// hitting its blanks and not the markup.
const char kHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<IPC-2581 revision=\"C\" xmlns=\"http://webstds.ipc.org/2581\">\n"
                     "<!--                                                                  "
                     "                                                                     -->\n";

// A document with a CadHeader in units and the given CadData content.
std::string cad_doc(const std::string &cad_data, const char *units = "INCH",
                    const std::string &content = "") {
  // content is placed before CadHeader, so a dictionary in it is read while the dictionary's own
  // units attribute is in force. units is pasted in unchecked, which lets a test pass a wrong one
  // such as FEET.
  return std::string(kHead) + "<Content>" + content + "</Content><Ecad name=\"e\"><CadHeader units=\"" +
         units + "\"/><CadData>" + cad_data + "</CadData></Ecad>\n</IPC-2581>\n";
}

// A null side leaves the attribute out altogether, which is not the same as an empty one. The
// polarity is fixed, so tests of a bad or absent polarity write their Layer element by hand.
// Without inner the element closes itself.
std::string layer_xml(const char *name, const char *function, const char *side,
                      const std::string &inner = "") {
  std::string s = std::string("<Layer name=\"") + name + "\" layerFunction=\"" + function + "\"";
  if (side) s += std::string(" side=\"") + side + "\"";
  s += " polarity=\"POSITIVE\"";
  return inner.empty() ? s + "/>" : s + ">" + inner + "</Layer>";
}

// Probe trees built from rows of the reader's own tree, with a capturing handler.
const xml_tag_entry *row_at(const std::vector<std::string> &path) {
  // Follows the names down from the root table, one level for each name. An unknown name or an
  // empty path gives null, which callers check before they borrow the row's attributes, children
  // or start handler.
  const xml_tag_entry *table = i2581_root_table, *row = nullptr;
  for (const auto &name : path) {
    // Cleared for each name, so that a miss ends in null and does not return the parent's row.
    row = nullptr;
    for (const xml_tag_entry *r = table; r && r->name; r++)
      if (name == r->name) row = r;
    if (!row) return nullptr;
    table = row->children;
  }
  return row;
}

// Gives five points: the corner (x0, y0), the three others counterclockwise, and the first one
// again. The repeated point is needed, since the reader refuses an outline that does not end where
// it began. For example, square(0.25, 0.25, 0.5) runs from 0.25 to 0.75 in both directions.
std::string square(double x0, double y0, double side) {
  auto n = [](double v) { return std::to_string(v); };
  return "<PolyBegin x=\"" + n(x0) + "\" y=\"" + n(y0) + "\"/>" + "<PolyStepSegment x=\"" + n(x0 + side) +
         "\" y=\"" + n(y0) + "\"/>" + "<PolyStepSegment x=\"" + n(x0 + side) + "\" y=\"" + n(y0 + side) +
         "\"/>" + "<PolyStepSegment x=\"" + n(x0) + "\" y=\"" + n(y0 + side) + "\"/>" +
         "<PolyStepSegment x=\"" + n(x0) + "\" y=\"" + n(y0) + "\"/>";
}

// A package "p" with a square outline, for components.
std::string package_p() {
  return "<Package name=\"p\"><Outline><Polygon>" + square(0, 0, 1) + "</Polygon></Outline></Package>";
}

// The fields of one layer row that the tests compare, copied into strings and ints so that they do
// not depend on the list element they came from.
struct row_info {
  std::string name;
  int context, type, diel_type, sub_type_id;
  std::string start, end;
};

// Tests use two ways in. walk() leaves the reader's state standing, so global_state can be
// examined until end_walk(), while translate() runs a whole import, after which the tests look at
// the job through rows(), row_names() and step_of().
class I2581Layers : public tavtest::i2581_case {
protected:
  I2581Layers() : i2581_case("i2581l_") {}
  std::vector<row_info> rows() const {
    std::vector<row_info> out;
    int lst = -1, nrows = 0, ncols = 0;
    dml__lst_get_lstid(job, &lst);
    dml__lst_get_rows_cols(lst, &nrows, &ncols);
    // Row 0 is left out, so the first layer is read from list row 1 and nrows itself is the
    // excluded end. A test's index i into rows() is therefore not the list's row number.
    for (int r = 1; r < nrows; r++) {
      lst_elem e{};
      dml__lst_get_struc(lst, r, 0, &e);
      // The component layers that a step's end adds are not rows of the document.
      if (e.type != DML_LST_ROW || e.u.lyr.type == DML_LYR_COMPONENTS) continue;
      out.push_back({e.u.lyr.name, e.u.lyr.context, e.u.lyr.type, e.u.lyr.diel_type, e.u.lyr.sub_type_id,
                     e.u.lyr.start_name, e.u.lyr.end_name});
    }
    return out;
  }
  // Joins the layer names in matrix order with single blanks, for example "top bot", so that a
  // whole order can be compared as one string.
  std::string row_names() const {
    std::string s;
    for (auto &r : rows()) s += (s.empty() ? "" : " ") + r.name;
    return s;
  }
  int step_of(const char *name) const {
    int exists = 0, id = -1;
    dml__data_exists(DML_ENT_TYPE_STP, name, job, 0, &exists, &id);
    // An absent step gives -1, whatever the lookup left in id, and callers test for a value above
    // 0.
    return exists ? id : -1;
  }
  // This name hides the count of the base class, which takes a layer. A test that wants that one
  // has to write tavtest::i2581_case::count.
  static size_t count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
    return n;
  }
};

// ---- keyword values and sort keys ---------------------------------------------------------------

TEST_F(I2581Layers, KeywordValuesTheHandlersCompareWith) {
  struct {
    const char *keyword;
    int value;
  } cases[] = {
      {"DIELCORE", I2581_KW_DIELCORE},     {"DIELPREG", I2581_KW_DIELPREG},
      {"COMPONENT", I2581_KW_COMPONENT},   {"PASTEMASK", I2581_KW_PASTEMASK},
      {"CONDUCTOR", I2581_KW_CONDUCTOR},   {"CONDUCTIVE_ADHESIVE", I2581_KW_CONDUCTIVE_ADHESIVE},
      {"PLANE", I2581_KW_PLANE},           {"SIGNAL", I2581_KW_SIGNAL},
      {"MIXED", I2581_KW_MIXED},           {"SILKSCREEN", I2581_KW_SILKSCREEN},
      {"SOLDERPASTE", I2581_KW_SOLDERPASTE}, {"SOLDERMASK", I2581_KW_SOLDERMASK},
      {"DRILL", I2581_KW_DRILL},           {"ROUT", I2581_KW_ROUT},
      {"POSITIVE", I2581_KW_POSITIVE},     {"NEGATIVE", I2581_KW_NEGATIVE},
      {"TOP", I2581_KW_TOP},               {"BOTTOM", I2581_KW_BOTTOM},
      {"INTERNAL", I2581_KW_INTERNAL},     {"INNER", I2581_KW_INNER},
      {"BOTH", I2581_KW_BOTH},
  };
  for (auto &c : cases) {
    int found = 0;
    // The loop goes through the whole table and does not stop at the first hit, so a keyword
    // listed twice with two different values would fail as well. found catches one that is not
    // listed at all.
    for (const auto &k : i2581_keyword_table)
      if (std::strcmp(k.keyword, c.keyword) == 0) {
        EXPECT_EQ(k.value, c.value) << c.keyword;
        found = 1;
      }
    EXPECT_EQ(found, 1) << c.keyword;
  }
}

TEST_F(I2581Layers, SortKeysInMixedDocumentOrder) {
  // The layers are deliberately not in stackup order. Names come back in lower case and the
  // records stay in document order during the walk, so row i of want belongs to the i-th Layer
  // element here.
  std::string cad = layer_xml("DRL", "DRILL", "ALL") + layer_xml("BOT", "CONDUCTOR", "BOTTOM") +
                    layer_xml("IN1", "SIGNAL", "INTERNAL") + layer_xml("SMT", "SOLDERMASK", "TOP") +
                    layer_xml("IN2", "PLANE", nullptr) + layer_xml("TOPL", "CONDUCTOR", "TOP") +
                    layer_xml("D", "DIELCORE", "BOTH") + layer_xml("DOC", "GRAPHIC", "TOP") +
                    layer_xml("SSB", "SILKSCREEN", "BOTTOM") + layer_xml("PMB", "PASTEMASK", "BOTTOM") +
                    layer_xml("RT", "ROUT", "ALL") + layer_xml("CMP", "COMPONENT", "TOP");
  ASSERT_EQ(walk(cad_doc(cad)), 0);
  // Inner layers are numbered from 100 in the order they appear, and dielectrics share that
  // counter: IN1 gets 100, IN2 101 and D 102. Top layers lie below them, such as 43 for the solder
  // mask and 60 for the signal layer, and the bottom signal layer has 140. Drill, rout and
  // document layers follow at 1500, 2000 and 3000.
  struct {
    const char *name;
    int key, type, context, side;
  } want[] = {
      {"drl", 1500, DML_LYR_DRILL, DML_CTX_BOARD, I2581_SIDE_OTHER},
      {"bot", 140, DML_LYR_SIGNAL, DML_CTX_BOARD, I2581_SIDE_BOTTOM},
      {"in1", 100, DML_LYR_SIGNAL, DML_CTX_BOARD, I2581_SIDE_INNER},
      {"smt", 43, DML_LYR_SOLDER_MASK, DML_CTX_BOARD, I2581_SIDE_TOP},
      {"in2", 101, DML_LYR_POWER_GROUND, DML_CTX_BOARD, 0},
      {"topl", 60, DML_LYR_SIGNAL, DML_CTX_BOARD, I2581_SIDE_TOP},
      {"d", 102, DML_LYR_DIELECTRIC, DML_CTX_BOARD, I2581_SIDE_BOTH},
      {"doc", 3000, DML_LYR_DOCUMENT, DML_CTX_MISC, I2581_SIDE_TOP},
      {"ssb", 523, DML_LYR_SILK_SCREEN, DML_CTX_BOARD, I2581_SIDE_BOTTOM},
      {"pmb", 512, DML_LYR_SOLDER_PASTE, DML_CTX_BOARD, I2581_SIDE_BOTTOM},
      {"rt", 2000, DML_LYR_ROUT, DML_CTX_BOARD, I2581_SIDE_OTHER},
      {"cmp", 3000, DML_LYR_DOCUMENT, DML_CTX_BOARD, I2581_SIDE_TOP},
  };
  ASSERT_EQ(global_state.cad.num_layers, 12);
  for (int i = 0; i < 12; i++) {
    const i2581_layer_struc &l = global_state.cad.layers[i];
    EXPECT_STREQ(l.data.name, want[i].name);
    EXPECT_EQ(l.sort_key, want[i].key) << want[i].name;
    EXPECT_EQ(l.data.type, want[i].type) << want[i].name;
    EXPECT_EQ(l.data.context, want[i].context) << want[i].name;
    EXPECT_EQ(l.side, want[i].side) << want[i].name;
  }
}

// ---- matrix rows of a step ---------------------------------------------------------------------

TEST_F(I2581Layers, RowsOfAStepInStackupOrder) {
  // In the first case the keys are 43, 60, 100, 140 and 1500, which gives the order smt, topl,
  // in1, bot, drl. In the second the document order would put l3 first, but the stackup lists l2
  // before it; the reference matches without regard to case, and NONE, which names no layer, is
  // passed over.
  struct {
    const char *what;
    std::string cad;
    const char *rows;
    std::vector<size_t> misc;   // rows (from 0) whose context is misc
  } cases[] = {
      {"sort order", layer_xml("DRL", "DRILL", "ALL") + layer_xml("BOT", "CONDUCTOR", "BOTTOM") +
           layer_xml("IN1", "SIGNAL", "INTERNAL") + layer_xml("SMT", "SOLDERMASK", "TOP") +
           layer_xml("TOPL", "CONDUCTOR", "TOP") + "<Step name=\"s\"/>",
       "smt topl in1 bot drl", {}},
      {"two inner layers reordered by the stackup",
       layer_xml("L3", "SIGNAL", "INTERNAL") + layer_xml("L2", "SIGNAL", "INTERNAL") +
           "<Stackup><StackupGroup name=\"g\"><StackupLayer layerOrGroupRef=\"l2\"/>"
           "<StackupLayer layerOrGroupRef=\"L3\"/><StackupLayer layerOrGroupRef=\"NONE\"/>"
           "</StackupGroup></Stackup><Step name=\"s\"/>",
       "l2 l3", {}},
      {"a second bottom signal layer", layer_xml("B1", "CONDUCTOR", "BOTTOM") +
           layer_xml("B2", "PLANE", "BOTTOM") + layer_xml("T", "CONDUCTOR", "TOP") + "<Step name=\"s\"/>",
       "t b1 b2|t b2 b1", {2}},
  };
  for (auto &c : cases) {
    ASSERT_EQ(translate(cad_doc(c.cad)), 0) << c.what;
    // Records of equal keys may come in either order.
    std::string names = row_names(), want = c.rows;
    // A bar in rows separates two allowed orders. The names must equal the whole text, the part
    // before the bar or the part after it; b1 and b2 share the key 140, so both orders are
    // accepted.
    EXPECT_TRUE(want == names || want.find(names + "|") == 0 ||
                (want.find('|') != std::string::npos && want.substr(want.find('|') + 1) == names))
        << c.what << ": " << names;
    auto r = rows();
    for (size_t i = 0; i < r.size(); i++) {
      // Of two bottom signal layers the later row becomes misc, whichever of the two it is, so
      // misc lists positions and not names.
      bool misc = std::find(c.misc.begin(), c.misc.end(), i) != c.misc.end();
      EXPECT_EQ(r[i].context, misc ? DML_CTX_MISC : DML_CTX_BOARD) << c.what << ": " << r[i].name;
    }
  }
}

TEST_F(I2581Layers, InnerLayerPushedPastTheBottomBecomesMisc) {
  std::string cad = layer_xml("TOP", "CONDUCTOR", "TOP") + layer_xml("BOTTOM", "CONDUCTOR", "BOTTOM");
  // The 45 dielectrics take the inner keys 100 to 144, so DEEP gets 145. D41 to D44 lie past the
  // bottom's 140 too, yet the last check wants them to stay board layers: it is the signal layer
  // out there that turns misc.
  for (int i = 0; i < 45; i++) cad += layer_xml(("D" + std::to_string(i)).c_str(), "DIELPREG", "INTERNAL");
  cad += layer_xml("DEEP", "SIGNAL", "INTERNAL") + "<Step name=\"s\"/>";
  ASSERT_EQ(translate(cad_doc(cad)), 0);
  auto r = rows();
  // 48 is the top, the bottom, the 45 dielectrics and DEEP.
  ASSERT_EQ(r.size(), 48u);
  EXPECT_EQ(r.back().name, "deep") << "key 145 sorts after the bottom (140)";
  EXPECT_EQ(r.back().context, DML_CTX_MISC);
  for (size_t i = 0; i + 1 < r.size(); i++) EXPECT_EQ(r[i].context, DML_CTX_BOARD) << r[i].name;
}

TEST_F(I2581Layers, DrillSpanDielectricSubTypeAndLaterSchemaFunctions) {
  // The drill's Span names the bottom layer first and writes Top in mixed case, while the rout's
  // Span is already in order. Both must end up as top to bot, so the ends are swapped by their
  // place in the stackup and not just copied.
  std::string cad = layer_xml("TOP", "CONDUCTOR", "TOP") + layer_xml("BOT", "CONDUCTOR", "BOTTOM") +
                    layer_xml("PP", "DIELPREG", "INTERNAL") + layer_xml("CORE", "DIELCORE", "INTERNAL") +
                    layer_xml("DRL", "DRILL", "ALL", "<Span fromLayer=\"BOT\" toLayer=\"Top\"/>") +
                    layer_xml("RT", "ROUT", "ALL", "<Span fromLayer=\"TOP\" toLayer=\"BOT\"/>") +
                    layer_xml("Cover Lay", "DIELCOVERLAY", "TOP") + layer_xml("STIFF", "STIFFENER", "BOTTOM") +
                    "<Step name=\"s\"/>";
  ASSERT_EQ(translate(cad_doc(cad)), 0);
  for (auto &r : rows()) {
    if (r.name == "drl") {
      EXPECT_EQ(r.start, "top") << "the span is stored from the upper layer";
      EXPECT_EQ(r.end, "bot");
    } else if (r.name == "rt") {
      EXPECT_EQ(r.start, "top");
      EXPECT_EQ(r.end, "bot");
    } else if (r.name == "pp") {
      EXPECT_EQ(r.type, DML_LYR_DIELECTRIC);
      EXPECT_EQ(r.diel_type, DML_DIEL_PREPREG);
      EXPECT_NE(r.sub_type_id, 0) << "the matrix knows prepreg";
    } else if (r.name == "core") {
      EXPECT_EQ(r.diel_type, DML_DIEL_CORE);
      EXPECT_NE(r.sub_type_id, 0);
    } else if (r.name == "cover_lay" || r.name == "stiff") {
      // DIELCOVERLAY and STIFFENER are accepted but get no board layer type of their own. The
      // blank in Cover Lay has become an underscore in the entity name.
      EXPECT_EQ(r.type, DML_LYR_DOCUMENT) << r.name;
      EXPECT_EQ(r.context, DML_CTX_MISC) << r.name;
    } else {
      EXPECT_TRUE(r.name == "top" || r.name == "bot") << r.name;
    }
  }
  EXPECT_EQ(rows().size(), 8u);
  int pp = -1, core = -1;
  for (auto &r : rows()) (r.name == "pp" ? pp : r.name == "core" ? core : pp) = r.sub_type_id;
  EXPECT_NE(pp, core) << "prepreg and core are different sub types";
}

TEST_F(I2581Layers, EveryStepGetsTheSameRowsNetlistAndEdaData) {
  std::string cad = layer_xml("TOP", "CONDUCTOR", "TOP") + layer_xml("BOT", "CONDUCTOR", "BOTTOM") +
                    "<Step name=\"pcb\"/><Step name=\"panel\"/>";
  ASSERT_EQ(translate(cad_doc(cad)), 0);
  // The rows belong to the job's matrix and not to a step, so two steps still give one top and one
  // bot. What each step has of its own is checked in the loop: the layer entity and the EDA data.
  EXPECT_EQ(row_names(), "top bot");
  for (const char *s : {"pcb", "panel"}) {
    int stp = step_of(s);
    ASSERT_GT(stp, 0) << s;
    EXPECT_GT(tavtest::layer_of(stp, "top"), 0) << s;
    int edaid = -1;
    ASSERT_EQ(dml__eda_get_edaid(stp, &edaid), 0);
    ASSERT_GT(edaid, 0) << s;
    dml_eda_struc *eda = nullptr;
    ASSERT_EQ(dml__eda_get(edaid, &eda), 0);
    EXPECT_EQ(eda->source, DML_EDA_SRC_IPC2581) << s;
  }
}

// ---- Xform ---------------------------------------------------------------------------------------

TEST_F(I2581Layers, XformRotationMirrorAndOffsets) {
  // The stored angle runs the other way round, so 90 becomes 360 - 90 = 270 while 0 stays 0.
  // Offsets go to global_state.location in database units, 1 mm being 400000, and set no flag.
  // mirror counts for the word true in either case, not for the digit 1. A negative rotation is
  // refused.
  struct {
    const char *xform;
    int status, flags;
    double rotation;
    int x, y;
  } cases[] = {
      {"rotation=\"90\"", 0, I2581_XF_ROT, 270, 0, 0},
      {"rotation=\"0\" mirror=\"TRUE\"", 0, I2581_XF_ROT | I2581_XF_MIRROR, 0, 0, 0},
      {"mirror=\"1\"", 0, 0, 0, 0, 0},
      {"mirror=\"true\" xOffset=\"1\" yOffset=\"-0.5\"", 0, I2581_XF_MIRROR, 0, 400000, -200000},
      {"scale=\"2\"", 0, I2581_XF_SCALE, 0, 0, 0},
      {"rotation=\"-90\"", I2581_ERR_INPUT, 0, 0, 0, 0},
      {"xOffset=\"one\"", I2581_ERR_INPUT, 0, 0, 0, 0},
  };
  for (auto &c : cases) {
    std::string cad = std::string("<Step name=\"s\"><LayerFeature layerRef=\"top\"><Set><Pad><Xform ") + c.xform +
                      "/></Pad></Set></LayerFeature></Step>";
    ASSERT_EQ(walk(cad_doc(cad, "MILLIMETER")), c.status) << c.xform;
    // After a refused Xform the state has no defined result to compare, so the status is all that
    // such a row checks.
    if (c.status) continue;
    EXPECT_EQ(global_state.xform.flags, c.flags) << c.xform;
    EXPECT_DOUBLE_EQ(global_state.xform.rotation, c.rotation) << c.xform;
    EXPECT_EQ(global_state.location.x, c.x) << c.xform;
    EXPECT_EQ(global_state.location.y, c.y) << c.xform;
  }
  // A shape's own Xform leaves the placement transform alone.
  std::string cad = "<Step name=\"s\"><LayerFeature layerRef=\"top\"><Set><Pad><Xform rotation=\"90\"/></Pad>"
                    "</Set></LayerFeature><PhyNetGroup><PhyNet name=\"n\"><PhyNetPoint x=\"0\" y=\"0\">"
                    "<Xform rotation=\"180\" xOffset=\"2\"/></PhyNetPoint></PhyNet></PhyNetGroup></Step>";
  ASSERT_EQ(walk(cad_doc(cad, "MILLIMETER")), 0);
  // The Pad's transform is still 270 after the PhyNetPoint's Xform, which went to shape_xform
  // instead, with its offset of 2 mm = 800000 in shape_xform.x and not in location.
  EXPECT_DOUBLE_EQ(global_state.xform.rotation, 270);
  EXPECT_DOUBLE_EQ(global_state.shape_xform.rotation, 180);
  EXPECT_EQ(global_state.shape_xform.x, 800000);
  EXPECT_EQ(global_state.location.x, 0);
}

// ---- polygons and contours ------------------------------------------------------------------------


TEST_F(I2581Layers, MillimetreProfileAndDatumInDatabaseUnits) {
  // In database units the datum is 1.5 times 400000 = 600000 and -2 times 400000 = -800000. The
  // profile is a 1 mm square, and its cutout would take away a quarter of the area if it were
  // applied.
  std::string cad = "<Step name=\"s\"><Datum x=\"1.5\" y=\"-2\"/><Profile><Polygon>" + square(0, 0, 1) +
                    "</Polygon><Cutout>" + square(0.25, 0.25, 0.5) + "</Cutout></Profile></Step>";
  ASSERT_EQ(translate(cad_doc(cad, "MILLIMETER")), 0);
  int stp = step_of("s");
  ASSERT_GT(stp, 0);
  int xd = 0, yd = 0;
  dml_prop_struc p[] = {{"x_datum", &xd}, {"y_datum", &yd}};
  ASSERT_EQ(dml__data_getv(stp, p, 2), 0);
  EXPECT_EQ(xd, 600000);
  EXPECT_EQ(yd, -800000);
  mat_limits_struc b;
  ASSERT_EQ(dml__stp_prf_limits(stp, &b), 0);
  EXPECT_EQ(b.xmin, 0);
  EXPECT_EQ(b.ymin, 0);
  EXPECT_EQ(b.xmax, 400000);
  EXPECT_EQ(b.ymax, 400000);
  mat_cont_struc *cont = nullptr;
  ASSERT_EQ(dml__stp_prf_get_poly(stp, &cont, nullptr), 0);
  double area = 0;
  ASSERT_EQ(mat__cont_area(cont, &area), 0);
  EXPECT_DOUBLE_EQ(area, 400000.0 * 400000.0) << "a cutout in a profile does not change it";
  // The contour from dml__stp_prf_get_poly is freed here, by the caller.
  mat__cont_free(cont);
}

// What a Contour leaves for its consuming end handler.
std::vector<int> seen_ops;
double seen_area;
int seen_islands, seen_holes;
// Takes the place of the reader's own end handler for a Contour. It notes the queued operations,
// applies them to get the final shape and measures that. The values start at -1, so a result that
// is not a contour can be told from one of zero area or without holes.
int capture_contour() {
  const i2581_poly_struc &p = global_state.poly;
  seen_ops.clear();
  for (int i = 0; i < p.num_ops; i++) seen_ops.push_back(p.cont_ops[i].op);
  seen_area = -1;
  seen_islands = seen_holes = -1;
  mat_shape_struc result{};
  const mat_shape_struc *c = &p.poly_cont;
  // With an empty queue poly_cont is already the finished shape and is measured in place. It
  // belongs to the reader; the call at the end frees the local result, which is still zeroed if
  // nothing was applied.
  if (p.num_ops) {
    if (int s = i2581_apply_contour_op(p.cont_ops, p.num_ops, &result)) return s;
    c = &result;
  }
  if (c->type == MAT_SHAPE_CONT) {
    mat__cont_area(c->cont.cont, &seen_area);
    mat__cont_holes_isls(c->cont.cont, &seen_holes, &seen_islands);
  }
  mat__shape_free(&result);
  return 0;
}

TEST_F(I2581Layers, ContourWithTwoCutoutsQueuesOneJoinAndTwoSubtractions) {
  const xml_tag_entry *dict = row_at({"IPC-2581", "Content", "DictionaryStandard"});
  const xml_tag_entry *contour = row_at({"IPC-2581", "Content", "DictionaryStandard", "EntryStandard", "Contour"});
  ASSERT_NE(dict, nullptr);
  ASSERT_NE(contour, nullptr);
  // The children and the start handler are the reader's own, so polygons and cutouts are read by
  // the real code, and just the end handler is replaced. The attributes of DictionaryStandard go
  // on the root because units must be read before any coordinate is converted.
  const xml_tag_entry children[] = {{"Contour", nullptr, contour->children, contour->start, capture_contour, 0},
                                    {nullptr, nullptr, nullptr, nullptr, nullptr, 0}};
  const xml_tag_entry root[] = {{"Probe", dict->attributes, children, nullptr, nullptr, 0},
                                {nullptr, nullptr, nullptr, nullptr, nullptr, 0}};
  std::string doc = "<Probe units=\"MILLIMETER\"><Contour><Polygon>" + square(0, 0, 4) + "</Polygon><Cutout>" +
                    square(0.5, 0.5, 1) + "</Cutout><Cutout>" + square(2, 2, 1) + "</Cutout></Contour></Probe>";
  ASSERT_EQ(walk(doc, root), 0);
  // The operation codes are 1 for joining the outline and 3 for subtracting a cutout. Of the 4 mm
  // square's 16 square millimetres two cutouts of 1 each are removed, which leaves 14, times
  // 400000 squared in database units.
  EXPECT_EQ(seen_ops, (std::vector<int>{1, 3, 3}));
  EXPECT_NEAR(seen_area, (16.0 - 2.0) * 400000.0 * 400000.0, 1e6);
  EXPECT_EQ(seen_holes, 2);

  // Two polygons of one contour are joined into one contour of two islands.
  doc = "<Probe units=\"MILLIMETER\"><Contour><Polygon>" + square(0, 0, 1) + "</Polygon><Polygon>" +
        square(3, 0, 1) + "</Polygon></Contour></Probe>";
  ASSERT_EQ(walk(doc, root), 0);
  // Polygons of one contour are joined as they are read, so no operation is queued for them and
  // poly_cont holds both islands.
  EXPECT_TRUE(seen_ops.empty());
  EXPECT_EQ(seen_islands, 2);
  EXPECT_EQ(seen_holes, 0);

  // A polygon's own Xform turns, mirrors and moves it before it is closed.
  doc = "<Probe units=\"MILLIMETER\"><Contour><Polygon><PolyBegin x=\"0\" y=\"0\"/>"
        "<PolyStepSegment x=\"2\" y=\"0\"/><PolyStepSegment x=\"2\" y=\"1\"/>"
        "<PolyStepSegment x=\"0\" y=\"1\"/><PolyStepSegment x=\"0\" y=\"0\"/>"
        "<Xform rotation=\"90\" mirror=\"true\" xOffset=\"10\"/></Polygon></Contour></Probe>";
  ASSERT_EQ(walk(doc, root), 0);
  ASSERT_EQ(global_state.poly.poly_cont.type, MAT_SHAPE_CONT);
  mat_limits_struc b;
  ASSERT_EQ(mat__cont_get_cont_limits(global_state.poly.poly_cont.cont.cont, &b), 0);
  // The 2 by 1 mm rectangle stands upright after the quarter turn. The offset puts its turning
  // point at 10 mm = 4000000, and the limit of 3600000, which is 9 mm, leaves room for the 1 mm
  // width to lie on the left of that point.
  EXPECT_EQ(b.xmax - b.xmin, 400000) << "1 mm wide after the turn";
  EXPECT_EQ(b.ymax - b.ymin, 800000);
  EXPECT_GE(b.xmin, 3600000) << "moved by the offset";
  EXPECT_NEAR(seen_area, 2.0 * 400000.0 * 400000.0, 1e3) << "still an island after the mirror";
}

TEST_F(I2581Layers, StepsArcsAndLineDescriptions) {
  // A segment after an arc that cannot be made starts where the arc would have started.
  std::string poly = "<Polyline><PolyBegin x=\"1\" y=\"1\"/><LineDesc lineEnd=\"square\" lineWidth=\"0.1\"/>"
                     "<PolyStepCurve x=\"1\" y=\"1\" centerX=\"1\" centerY=\"1\"/>"
                     "<PolyStepSegment x=\"2\" y=\"1\"/>"
                     "<PolyStepCurve x=\"3\" y=\"2\" centerX=\"2\" centerY=\"2\" clockwise=\"false\"/>"
                     "</Polyline>";
  std::string content = "<DictionaryUser units=\"MILLIMETER\"><EntryUser id=\"u\">" + poly +
                        "</EntryUser></DictionaryUser>";
  // The dictionary sits in Content, so its units apply to the polyline. The walk is left open
  // because the symbol's layer id is read from local_state, which exists until end_walk().
  ASSERT_EQ(walk(cad_doc("", "MILLIMETER", content)), 0);
  // The polyline's end draws its steps into the entry's symbol: a line and an arc.
  int sym = global_state.local_state->lyrid;
  int n = 0;
  ASSERT_EQ(dml__f_count(sym, &n), 0);
  // Of the three steps the first arc has its start, end and centre all at (1, 1), so it has no
  // radius and is dropped with a message. The segment then runs from 1 to 2 mm, that is 400000 to
  // 800000, and the last step is a quarter arc round (2, 2).
  ASSERT_EQ(n, 2);
  dml_feat_struc f[2];
  for (int i = 0; i < 2; i++) ASSERT_EQ(dml__f_get_fn(sym, i, &f[i], __FILE__, __LINE__), 0);
  EXPECT_EQ(f[0].flags.type, DML_F_TYPE_LINE);
  EXPECT_EQ(f[0].xs, 400000) << "the skipped arc kept the current point";
  EXPECT_EQ(f[0].xe, 800000);
  // The line width of 0.1 mm comes back as the symbol size 0.1 times 400000 = 40000.
  EXPECT_EQ(f[0].sym, 40000);
  EXPECT_EQ(f[0].flags.sym_type, DML_F_SYM_SQUARE) << "lineEnd square in lower case";
  EXPECT_EQ(f[1].flags.type, DML_F_TYPE_ARC);
  EXPECT_EQ(f[1].xc, 800000);
  EXPECT_EQ(f[1].flags.cw, 0u);
  // The features were fetched into local records and are released here, before the walk that owns
  // the symbol is ended.
  dml__f_free(f, 2);
  EXPECT_EQ(global_state.line_desc.square, 1);
  EXPECT_EQ(count(log(), "Illegal ARC parameters. Arc at 1.000000:1.000000 will not be added"), 1u);
  end_walk();
  // Square is the one special line end: ROUND, FULL and even NONE all leave the flag at 0, and the
  // width of 0.2 mm is read as 80000 in each case.
  for (const char *end : {"ROUND", "FULL", "NONE"}) {
    std::string c = std::string("<DictionaryUser units=\"MILLIMETER\"><EntryUser id=\"u\"><Polyline>"
                                "<LineDesc lineEnd=\"") + end + "\" lineWidth=\"0.2\"/></Polyline></EntryUser>"
                                "</DictionaryUser>";
    ASSERT_EQ(walk(cad_doc("", "MILLIMETER", c)), 0) << end;
    EXPECT_EQ(global_state.line_desc.square, 0) << end;
    EXPECT_EQ(global_state.line_desc.width, 80000) << end;
  }
}

// ---- attribute slots ---------------------------------------------------------------------------------

i2581_attr_buf_struc seen_slots;
int seen_text_null;
// The slot handles are copied as they stand during the walk. The copy holds the text pointer and
// not the text, so whether there was a text is noted separately and the copied pointer is not
// followed later.
int capture_slots() {
  seen_slots = global_state.attr_buf;
  seen_text_null = global_state.attr_buf.text == nullptr;
  return 0;
}

TEST_F(I2581Layers, AbsentAttributesReadAsAbsent) {
  // Datum without x after a component location with x, in the next step.
  std::string cad = "<Step name=\"a\">" + package_p() +
                    "<Component refDes=\"U1\" packageRef=\"p\"><Location x=\"5\" y=\"5\"/></Component></Step>"
                    "<Step name=\"b\"><Datum y=\"1\"/></Step>";
  ASSERT_EQ(translate(cad_doc(cad)), 0);
  int xd = -1, yd = -1;
  dml_prop_struc p[] = {{"x_datum", &xd}, {"y_datum", &yd}};
  ASSERT_EQ(dml__data_getv(step_of("b"), p, 2), 0);
  // A slot left over from the component's Location would give 5 inches = 50800000 here. The Datum
  // has no x, so the slot is 0 and the value falls back to 0.
  EXPECT_EQ(xd, 0);
  EXPECT_EQ(yd, 10160000);

  // An Xform without rotation after a pin type in slot1.
  cad = "<Step name=\"s\"><Package name=\"p\"><Outline><Polygon>" + square(0, 0, 1) +
        "</Polygon></Outline><Pin name=\"1\" type=\"THRU\"><Xform xOffset=\"1\"/></Pin></Package></Step>";
  ASSERT_EQ(walk(cad_doc(cad)), 0);
  // If the pin type were still in slot1, the Xform would take it for a rotation. The offset of 1
  // inch = 10160000 shows that the Xform itself was read.
  EXPECT_EQ(global_state.xform.flags & I2581_XF_ROT, 0);
  EXPECT_EQ(global_state.location.x, 10160000);
  end_walk();

  // A NonstandardAttribute without a value after one with a value; a text attribute
  // that the element lacks.
  const xml_tag_entry *nsa = row_at({"IPC-2581", "Ecad", "CadData", "Step", "Component", "NonstandardAttribute"});
  const xml_tag_entry *text = row_at({"IPC-2581", "Content", "DictionaryUser", "EntryUser", "Text"});
  ASSERT_NE(nsa, nullptr);
  ASSERT_NE(text, nullptr);
  // The attribute tables are the reader's own, while the short names NA and T and the capturing
  // start handler belong to the probe. Each element overwrites the capture, so the last one in the
  // document is what the checks see.
  const xml_tag_entry probe_children[] = {{"NA", nsa->attributes, nullptr, capture_slots, nullptr, 0},
                                          {"T", text->attributes, nullptr, capture_slots, nullptr, 0},
                                          {nullptr, nullptr, nullptr, nullptr, nullptr, 0}};
  const xml_tag_entry probe_root[] = {{"Probe", nullptr, probe_children, nullptr, nullptr, 0},
                                      {nullptr, nullptr, nullptr, nullptr, nullptr, 0}};
  ASSERT_EQ(walk("<Probe><T textString=\"hello\"/><NA name=\"a\" value=\"v\" type=\"STRING\"/>"
                 "<NA name=\"b\"/></Probe>", probe_root), 0);
  // A handle above 0 means that the attribute was present and 0 that it was absent. The second NA
  // has a name alone, so slot8 is set while slots 9 and 10 were emptied before it was read. An
  // element clears the slots its own table maps, so the text of the earlier T is still there.
  EXPECT_GT(seen_slots.slot8, 0);
  EXPECT_EQ(seen_slots.slot9, 0) << "the value of the first attribute is gone";
  EXPECT_EQ(seen_slots.slot10, 0);
  EXPECT_EQ(seen_text_null, 0) << "NonstandardAttribute does not map the text slot";
  ASSERT_EQ(walk("<Probe><T textString=\"hello\"/><T fontSize=\"1\"/></Probe>", probe_root), 0);
  EXPECT_EQ(seen_text_null, 1) << "the second Text has no textString";
  EXPECT_GT(seen_slots.slot2, 0);

  // BomHeader reads its own revision and affecting after its StepRef children.
  const xml_tag_entry *bh = row_at({"IPC-2581", "Bom", "BomHeader"});
  ASSERT_NE(bh, nullptr);
  // The capture sits at the end of the element, so it runs after both StepRef children have gone
  // through their own attributes. The header's three handles must still be there at that moment.
  const xml_tag_entry bom_root[] = {{"BomHeader", bh->attributes, bh->children, nullptr, capture_slots, 0},
                                    {nullptr, nullptr, nullptr, nullptr, nullptr, 0}};
  ASSERT_EQ(walk("<BomHeader stepListRef=\"x\" revision=\"2\" affecting=\"NEW\"><StepRef name=\"a\"/>"
                 "<StepRef name=\"b\"/></BomHeader>", bom_root), 0);
  EXPECT_GT(seen_slots.slot2, 0);
  EXPECT_GT(seen_slots.slot3, 0);
  EXPECT_GT(seen_slots.slot1, 0);
}

// ---- bad input ------------------------------------------------------------------------------------------

TEST_F(I2581Layers, BadInputFailsWithItsMessage) {
  std::string sq = square(0, 0, 1);
  // Each row is a complete document with a single mistake, and all of them must give
  // I2581_ERR_INPUT. A null message means that the status alone is checked. The open polygon stops
  // at (1, 1) without returning to (0, 0), and 1e12 is a proper number that does not fit a
  // database coordinate.
  struct {
    const char *what;
    std::string text;
    const char *message;
  } cases[] = {
      {"units FEET", cad_doc("", "FEET"), "units with invalid option value was found"},
      {"layerFunction", cad_doc(layer_xml("X", "COPPER", "TOP")), "layerFunction with invalid option value was found"},
      {"side", cad_doc(layer_xml("X", "SIGNAL", "UP")), "side with invalid option value was found"},
      {"polarity keyword", cad_doc("<Layer name=\"X\" layerFunction=\"SIGNAL\" polarity=\"TOP\"/>"),
       "polarity with invalid option value was found"},
      {"polarity text", cad_doc("<Layer name=\"X\" layerFunction=\"SIGNAL\" polarity=\"PLUS\"/>"),
       "polarity with invalid option value was found"},
      {"layer without function", cad_doc("<Layer name=\"X\"/>"),
       "Tag 'Layer' does not have all required attributes"},
      {"CadHeader without units",
       std::string(kHead) + "<Ecad><CadHeader/><CadData/></Ecad></IPC-2581>",
       "Tag 'CadHeader' does not have all required attributes"},
      {"negative rotation",
       cad_doc("<Step name=\"s\">" + package_p() +
               "<Component refDes=\"U\" packageRef=\"p\"><Xform rotation=\"-90\"/></Component></Step>"),
       nullptr},
      {"open polygon",
       cad_doc("<Step name=\"s\"><Profile><Polygon><PolyBegin x=\"0\" y=\"0\"/><PolyStepSegment x=\"1\" y=\"0\"/>"
               "<PolyStepSegment x=\"1\" y=\"1\"/></Polygon></Profile></Step>"),
       "Error: Polygon problem"},
      {"polygon without steps", cad_doc("<Step name=\"s\"><Profile><Polygon/></Profile></Step>"),
       "Error: Polygon problem"},
      {"open cutout",
       cad_doc("<Step name=\"s\"><Profile><Polygon>" + sq + "</Polygon><Cutout><PolyBegin x=\"0\" y=\"0\"/>"
               "<PolyStepSegment x=\"1\" y=\"0\"/></Cutout></Profile></Step>"),
       "Error: Cutout problem"},
      {"PolyBegin without y",
       cad_doc("<Step name=\"s\"><Profile><Polygon><PolyBegin x=\"0\"/></Polygon></Profile></Step>"),
       "Tag 'PolyBegin' does not have all required attributes"},
      {"PolyStepCurve without centre",
       cad_doc("<Step name=\"s\"><Profile><Polygon><PolyBegin x=\"0\" y=\"0\"/>"
               "<PolyStepCurve x=\"1\" y=\"1\" centerX=\"1\"/></Polygon></Profile></Step>"),
       "Tag 'PolyStepCurve' does not have all required attributes"},
      {"coordinate past the range",
       cad_doc("<Step name=\"s\"><Profile><Polygon><PolyBegin x=\"0\" y=\"0\"/>"
               "<PolyStepSegment x=\"1e12\" y=\"0\"/></Polygon></Profile></Step>"),
       "x with invalid double value was found"},
      {"coordinate no number", cad_doc("<Step name=\"s\"><Datum x=\"1,5\" y=\"0\"/></Step>"),
       "x with invalid double value was found"},
      {"negative line width",
       cad_doc("", "INCH", "<DictionaryLineDesc units=\"INCH\"><EntryLineDesc id=\"l\">"
                           "<LineDesc lineEnd=\"ROUND\" lineWidth=\"-1\"/></EntryLineDesc></DictionaryLineDesc>"),
       "lineWidth with invalid nonNegativeDouble value was found"},
  };
  for (auto &c : cases) {
    EXPECT_EQ(translate(c.text), I2581_ERR_INPUT) << c.what;
    if (c.message) {
      EXPECT_NE(log().find(c.message), std::string::npos) << c.what;
    }
    EXPECT_EQ(global_state.local_state, nullptr) << c.what;
    // Several rows fail in the middle of a polygon, when steps have already been collected; the
    // step list must be gone after those as well.
    EXPECT_EQ(global_state.poly.poly_steps, nullptr) << c.what;
  }
}

TEST_F(I2581Layers, CutoutsOfNoAreaAreSkippedWithTheirLines) {
  ASSERT_EQ(translate_file(tavtest::fixture("ipc2581/zero_area_cutout.xml")), 0) << log();
  EXPECT_NE(log().find("Cutout of no area at line 28 skipped"), std::string::npos) << log();
  EXPECT_NE(log().find("Cutout of no area at line 40 skipped"), std::string::npos) << log();
  EXPECT_EQ(log().find("line 33"), std::string::npos) << "the real cutout is cut, not skipped";
  // The skipped cutouts do not fail the import. The fixture's top layer ends up with one surface
  // feature whose contour has two polygons, so the cutouts of no area left no trace in it.
  int top = layer("top", "pcb");
  // The qualified name picks the base class's count of features on a layer; the plain name would
  // be the text search defined in this fixture.
  ASSERT_EQ(tavtest::i2581_case::count(top), 1);
  dml_feat_struc f{};
  ASSERT_EQ(dml__f_get_fn(top, 0, &f, __FILE__, __LINE__), 0);
  ASSERT_EQ(f.flags.type, DML_F_TYPE_SURFACE);
  int npoly = 0;
  ASSERT_EQ(mat__cont_get_npoly(f.cont, &npoly), 0);
  EXPECT_EQ(npoly, 2) << "the outline and the one hole of area";
  dml__f_free(&f, 1);
}

TEST_F(I2581Layers, ARefusedDocumentNamesTheLine) {
  // The last cutout of the fixture made open (it no longer ends where it begins).
  std::string text = tavtest::read_file(tavtest::fixture("ipc2581/zero_area_cutout.xml"));
  const std::string point = "<PolyStepSegment x=\"3\" y=\"7\"/>";
  // Stops the test with a clear failure if the fixture no longer has this point, since replace at
  // npos would throw. The new point has the same length and no newline, so the line numbers
  // expected below still hold.
  ASSERT_NE(text.find(point), std::string::npos);
  text.replace(text.find(point), point.size(), "<PolyStepSegment x=\"5\" y=\"7\"/>");
  EXPECT_EQ(translate(text), I2581_ERR_INPUT);
  // Two lines are reported: the place of the faulty cutout and the later line that the walk had
  // reached when the document was refused.
  EXPECT_NE(log().find("Error: Cutout problem at line 40"), std::string::npos) << log();
  EXPECT_NE(log().find("Error: the document was refused at line 43"), std::string::npos) << log();
}

// ---- file test and host program ----------------------------------------------------------------------------

TEST_F(I2581Layers, FileTestTakesTabsAndUtf8) {
  std::string base = std::string(kHead) + "<Content/>\n</IPC-2581>\n";
  ASSERT_GT(base.size(), 200u);
  // Overwrites as many bytes as it puts in, so the document keeps its length and the change stays
  // inside the blank comment as long as at and the bytes fit there.
  auto with = [&](size_t at, const std::string &bytes) {
    std::string s = base;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  // The accepted UTF-8 row has characters of two, three and four bytes. The character at 198 has
  // its third byte at 200, just outside the first 200, and a character cut off there must not
  // count as bad. The NUL is built as a string of length 1, because a literal would end at it and
  // replace nothing.
  struct {
    const char *what;
    std::string text;
    int is_xml;
  } cases[] = {
      {"tab", with(110, "\t"), 1},
      {"UTF-8 in a comment", with(120, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 1},
      {"UTF-8 cut at byte 200", with(198, "\xE2\x82\xAC"), 1},
      {"NUL", with(110, std::string(1, '\0')), 0},
      {"other control byte", with(110, "\x01"), 0},
      {"a lone 0xFF byte", with(110, "\xFF"), 0},
      {"continuation byte alone", with(110, "\x80"), 0},
      {"overlong form", with(110, "\xC0\xAF"), 0},
      {"lead byte without its continuation", with(110, "\xC3("), 0},
  };
  for (auto &c : cases) {
    unsigned char is_xml = 9;
    EXPECT_EQ(tav__i2581_is_ipc2581_file(write("f.xml", c.text).c_str(), &is_xml), 0) << c.what;
    EXPECT_EQ(is_xml, c.is_xml) << c.what;
  }
  // A document with a tab and an accented letter in its first 200 bytes imports.
  std::string doc = cad_doc(layer_xml("TOP", "CONDUCTOR", "TOP") + "<Step name=\"s\"/>");
  // Three bytes replace three blanks at byte 150, inside the comment, so the document stays
  // well-formed and the whole import can be tried, not just the file test.
  doc.replace(150, 3, "\t\xC3\xA9");
  EXPECT_EQ(translate(doc), 0);
  EXPECT_EQ(row_names(), "top");
}

TEST_F(I2581Layers, ImportCommandReportsAnUnreadableFile) {
  std::string missing = dir + "/missing.xml";
  mkdir((dir + "/folder").c_str(), 0755);
  std::string plain = write("plain.txt", std::string(300, 'x'));
  // The file test answers the same for a missing file, a folder and plain text, so the command has
  // to tell them apart itself: the first two carry the system's error text and the last is called
  // no IPC-2581 document. Errors are written to standard error even under --quiet.
  struct {
    std::string file;
    std::string err;
  } cases[] = {
      {missing, "tav: cannot read " + missing + ": No such file or directory\n"},
      {dir + "/folder", "tav: cannot read " + dir + "/folder: Is a directory\n"},
      {plain, "tav: " + plain + " is not an IPC-2581 document\n"},
  };
  for (auto &c : cases) {
    tavtest::tool_result r = tavtest::run_tav("--quiet --db '" + dir + "/db' import ipc2581 '" + c.file + "' --job board");
    EXPECT_EQ(r.code, 1) << c.file;
    EXPECT_EQ(r.err, c.err);
  }
}

// ---- real documents ---------------------------------------------------------------------------------------------

// The steps, profile limits and rows of this table are a record of this
// code at commit 7dddab7.
TEST_F(I2581Layers, RealDocumentsGiveTheirStepsAndRows) {
  TAVTEST_NEED_SHARED_DATA();
  std::string folder = tavtest::shared_data("ipc2581");
  if (std::system("zstd --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "zstd is not installed";
  // Names the rows that follow the listed head in the revision C sample of testcase3; the revision
  // A sample, which has 16 rows, gets a shorter list further down.
  const std::vector<std::string> docs3 = {"fab", "asm_top", "ss_top", "ss_bot", "asm_bot"};
  struct {
    const char *file;
    const char *step;
    int x1, y1, x2, y2;   // profile limits in 1e-4 inch, x1 > x2 when not checked
    std::vector<std::string> head;   // the first rows in order
    size_t rows;
  } cases[] = {
      {"testcase3-revc-full.xml.zst", "test-3_r2.-17_4", -2500, -2500, 36500, 41000,
       {"top", "dielectric_index_2", "gnd", "dielectric_index_4", "is1", "dielectric_index_6", "is2",
        "dielectric_index_8", "vcc", "dielectric_index_10", "bottom", "drill_1-6"},
       17},
      {"testcase3-reva-full.xml.zst", "test-3_r2", -2500, -2500, 36500, 41000,
       {"ss_top", "pm_top", "sm_top", "top", "gnd", "is1", "is2", "vcc", "bottom", "sm_bottom", "pm_bottom",
        "ss_bot", "ipc2581drill_1-6"},
       16},
      {"testcase1-revc-full.xml.zst", "testcase1-v174-revc", 1, 0, 0, 0, {"silkscreen_top.art"}, 30},
      {"DM0002-IPC-2518.xml.zst", "layout", 1, 0, 0, 0, {"f.silkscreen", "f.paste", "f.mask", "f.cu"}, 31},
  };
  for (auto &c : cases) {
    std::string out = dir + "/real.xml";
    std::string cmd = "zstd -q -dc '" + folder + "/" + c.file + "' > '" + out + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << c.file;
    // A new job for each sample, so that exactly one step and the rows of that sample are found in
    // it.
    new_job();
    ASSERT_EQ(tav__i2581_translate(out.c_str(), job), 0) << c.file;
    unlink(out.c_str());
    int *ids = nullptr, n = 0;
    ASSERT_EQ(dml__stp_job2stpids(job, &ids, &n), 0);
    ASSERT_EQ(n, 1) << c.file;
    char name[DML_NAME_LEN + 1];
    dml__data_id2name(ids[0], name);
    EXPECT_STREQ(name, c.step) << c.file;
    int xd = -1, yd = -1;
    dml_prop_struc p[] = {{"x_datum", &xd}, {"y_datum", &yd}};
    dml__data_getv(ids[0], p, 2);
    EXPECT_EQ(xd, 0) << c.file;
    EXPECT_EQ(yd, 0) << c.file;
    mat_limits_struc b;
    ASSERT_EQ(dml__stp_prf_limits(ids[0], &b), 0);
    EXPECT_LE(b.xmin, b.xmax) << c.file << ": a profile";
    // The table gives limits in 1e-4 inch, and 10160000 units per inch make that 1016 units each:
    // -2500 becomes -2540000, a quarter inch below zero. Rows with x1 = 1 and x2 = 0 skip the
    // comparison.
    if (c.x1 <= c.x2) {
      EXPECT_EQ(b.xmin, c.x1 * 1016) << c.file;
      EXPECT_EQ(b.ymin, c.y1 * 1016) << c.file;
      EXPECT_EQ(b.xmax, c.x2 * 1016) << c.file;
      EXPECT_EQ(b.ymax, c.y2 * 1016) << c.file;
    }
    gen__mem_free(ids, 1, __FILE__, __LINE__);
    auto r = rows();
    // The exact count comes first and stops the test on a mismatch, so the loops that follow can
    // index r up to the length of head.
    ASSERT_EQ(r.size(), c.rows) << c.file;
    for (size_t i = 0; i < c.head.size(); i++) EXPECT_EQ(r[i].name, c.head[i]) << c.file << " row " << i + 1;
    for (auto &row : r) {
      // In these samples the context follows from the type: document layers are misc and all the
      // others belong to the board.
      bool board = row.type != DML_LYR_DOCUMENT;
      EXPECT_EQ(row.context, board ? DML_CTX_BOARD : DML_CTX_MISC) << c.file << ": " << row.name;
    }
    if (std::string(c.file).rfind("testcase3", 0) == 0) {
      std::vector<std::string> tail;
      for (size_t i = c.head.size(); i < r.size(); i++) {
        tail.push_back(r[i].name);
        EXPECT_EQ(r[i].type, DML_LYR_DOCUMENT) << r[i].name;
      }
      std::vector<std::string> want = docs3;
      if (c.rows == 16) want = {"fab", "asm_top", "asm_bot"};
      // Both lists are sorted before they are compared, so the test fixes which document layers
      // there are but not their order among themselves.
      std::sort(tail.begin(), tail.end());
      std::sort(want.begin(), want.end());
      EXPECT_EQ(tail, want) << c.file;
    }
    if (std::string(c.file).rfind("DM0002", 0) == 0) {
      for (auto &row : r)
        if (row.name == "edge.cuts" || row.name == "f.courtyard" || row.name == "b.fab" ||
            row.name == "f.adhesive") {
          EXPECT_EQ(row.type, DML_LYR_DOCUMENT) << row.name;
          EXPECT_EQ(row.context, DML_CTX_MISC) << row.name;
        }
    }
    // The row count of 17 singles out the revision C sample of testcase3, whose drill layer must
    // span from the top to the bottom layer.
    if (c.rows == 17) {
      for (auto &row : r)
        if (row.name == "drill_1-6") {
          EXPECT_EQ(row.start, "top");
          EXPECT_EQ(row.end, "bottom");
        }
    }
  }
}

} // namespace
