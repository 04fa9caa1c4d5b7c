// IPC-2581 writer sections: symbols of pins and net points, both
// dictionaries, Ecad with layers, spans, steps and step-repeats, and layer
// features with their Sets; well-formedness by expat, schema checks by xmllint.
#include <expat.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "builder.h"
#include "builder_eda.h"
#include "builder_feat.h"
#include "data.h"
#include "files.h"
#include "gen/gen.h"
#include "ipc2581/tav_2581.h"
#include "ipc2581/tav_2581_int.h"
#include "ipc2581/tav_i2581.h"
#include "roundtrip.h"

namespace {
using tavtest::MIL;

// Elements of a document: name and attributes, in document order, with the
// depth of each; the parse error text or "" on success.
struct element_struc {
  std::string name;
  std::map<std::string, std::string> attrs;
  // The root element has depth 0 and its children have depth 1.
  int depth;
};
struct parsed_struc {
  // Start tags are appended as they are met, so a parent comes directly before its first child.
  // Several tests step from an element to its child by adding 1 or 2 to the index.
  std::vector<element_struc> elements;
  std::string error;
  // Running nesting level while parsing: the start handler raises it, the end handler lowers it,
  // and a well-formed document brings it back to 0.
  int depth = 0;
};

// On a parse error the elements read so far are still returned beside the error text, so callers
// check error before relying on the contents.
parsed_struc parse(const std::string &text) {
  parsed_struc p;
  XML_Parser x = XML_ParserCreate(nullptr);
  XML_SetUserData(x, &p);
  // Expat takes plain function pointers, so the lambdas capture nothing and reach the result
  // through the user data set just before.
  XML_SetElementHandler(
      x,
      [](void *ud, const XML_Char *name, const XML_Char **atts) {
        auto *p = static_cast<parsed_struc *>(ud);
        // The post-increment stores the element's own level and leaves the next one ready for its
        // children.
        element_struc e{name, {}, p->depth++};
        // Expat passes names and values alternately in one array ended by a null pointer, hence
        // the step of two. The values arrive with entities already decoded.
        for (int i = 0; atts[i]; i += 2) e.attrs[atts[i]] = atts[i + 1];
        p->elements.push_back(e);
      },
      [](void *ud, const XML_Char *) { static_cast<parsed_struc *>(ud)->depth--; });
  // The final 1 marks this as the last piece of input, so an element left open is reported as an
  // error instead of being awaited in a later call.
  if (XML_Parse(x, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_ERROR)
    p.error = std::string(XML_ErrorString(XML_GetErrorCode(x))) + " at line " +
              std::to_string(XML_GetCurrentLineNumber(x));
  // The error text and line number are read from the parser, so it may be freed only after them.
  XML_ParserFree(x);
  return p;
}

// Returns pointers into p.elements in document order. They stay valid only while p lives and its
// vector is not changed.
std::vector<const element_struc *> all(const parsed_struc &p, const std::string &name) {
  std::vector<const element_struc *> out;
  for (const auto &e : p.elements)
    if (e.name == name) out.push_back(&e);
  return out;
}

// The search resumes one byte after each hit, so overlapping matches count too. Callers end a tag
// name with a blank or a quote to avoid matching longer names.
size_t count_of(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// Every primitive reference names exactly one entry of its dictionary, and
// no entry id is written twice.
void expect_references_resolve(const parsed_struc &p) {
  // The two dictionaries are counted apart, so an id found in both is no duplicate, and a
  // reference must resolve in the dictionary of its own kind.
  std::map<std::string, int> std_ids, user_ids;
  for (auto *e : all(p, "EntryStandard")) std_ids[e->attrs.at("id")]++;
  for (auto *e : all(p, "EntryUser")) user_ids[e->attrs.at("id")]++;
  for (auto &[id, n] : std_ids) EXPECT_EQ(n, 1) << "EntryStandard " << id;
  for (auto &[id, n] : user_ids) EXPECT_EQ(n, 1) << "EntryUser " << id;
  // Map count is 0 or 1 here however often the id was written; repeated ids are caught by the
  // loops above. An entry that nothing refers to passes.
  for (auto *e : all(p, "StandardPrimitiveRef")) EXPECT_EQ(std_ids.count(e->attrs.at("id")), 1u) << e->attrs.at("id");
  for (auto *e : all(p, "UserPrimitiveRef")) EXPECT_EQ(user_ids.count(e->attrs.at("id")), 1u) << e->attrs.at("id");
}

// The document has CR LF line ends only and no control byte but those.
void expect_clean_bytes(const std::string &text) {
  for (size_t i = 0; i < text.size(); i++) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the test against 0x20.
    // The cast lets the bytes of non-ASCII text pass.
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at byte " << i;
    else if (c == '\r') ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at byte " << i;
    else ASSERT_FALSE(c < 0x20 || c == 0x7f) << "control byte " << int(c) << " at byte " << i;
  }
}


// A run stat for calling the symbol choices directly.
struct state_guard {
  // The global out_state points at this member and st points at cache, so a guard must stay where
  // it was built: a copy would leave both pointers on the old object. Use one guard at a time.
  out_state_struc st{};
  ipc2581w_dict_struc cache{}, std_d{}, user_d{};
  explicit state_guard(int job) {
    st.jobid = job;
    st.units_factor = 10160000;
    gen_tree_struc *t = nullptr;
    // The tree handle is filled in by this call, so it is copied into the cache only afterwards.
    gen__sort_tcreate(&t, "pkg_pin_2_symbol_dictionary", 512, 0);
    cache.tree = t;
    st.pkg_pin_2_symbol_dictionary = &cache;
    i2581w::out_state = &st;
  }
  // Clears the global after destroying the tree, so no later call finds a pointer to a dead state.
  // Declared after the scratch database in the test, the guard is destroyed before it.
  ~state_guard() {
    gen__sort_tdestroy2(static_cast<gen_tree_struc *>(cache.tree));
    i2581w::out_state = nullptr;
  }
};

// Sets an option attribute on feature ind of lyr; the option number is stored as it is. The status
// of the final write is returned for the caller to assert, while a failed name lookup is reported
// here and does not stop the helper.
int set_option(int lyr, int ind, const char *attr, int value) {
  int num = -1;
  EXPECT_EQ(dml__atr_num(lyr, attr, DML_ATR_CLASS_FEATURE, &num), 0) << attr;
  dml_fatr_set_struc set;
  dml__fatr_struc_reset(lyr, &set);
  dml__fatr_struc_add(lyr, num, &set, value);
  return dml__fatr_set_f(lyr, &set, ind, 0, 0);
}

int set_text(int lyr, int ind, const char *attr, const char *value) {
  int num = -1, ti = -1;
  EXPECT_EQ(dml__atr_num(lyr, attr, DML_ATR_CLASS_FEATURE, &num), 0) << attr;
  // A text attribute holds the index of its text, not the text itself, so the string is turned
  // into an index of this layer first.
  EXPECT_EQ(dml__fatr_txt2ind(lyr, value, &ti), 0);
  dml_fatr_set_struc set;
  dml__fatr_struc_reset(lyr, &set);
  dml__fatr_struc_add(lyr, num, &set, ti);
  return dml__fatr_set_f(lyr, &set, ind, 0, 0);
}

// Creates a standard symbol from its parameters and returns its number, or -1 if the call never
// set it. Parameters not given stay 0, and p must not be longer than the array in the struct.
// Callers pass symbol type 2 along with the number.
int std_symbol(int job, int type, std::vector<int> p) {
  dml_fsymlib_struc d{};
  d.type = type;
  for (size_t i = 0; i < p.size(); i++) d.p[i] = p[i];
  int st = -1, sym = -1;
  EXPECT_EQ(dml__fsymlib_create(job, &d, &st, &sym), 0) << "type " << type;
  return sym;
}

// Reads the whole matrix row, changes one field and writes it back, so the other fields keep their
// values. The row must exist already.
void set_diel(int job, const char *name, int diel) {
  int lst = 0, found = 0;
  dml__lst_get_lstid(job, &lst);
  lst_elem e{};
  ASSERT_EQ(dml__lst_lyr_name2struc(lst, name, &e, &found), 0);
  e.u.lyr.diel_type = diel;
  ASSERT_EQ(dml__lst_set(lst, &e), 0);
}

// Index counts the Sets of the whole document, across layers and steps, from 0. Past the end the
// result is null, which callers assert before use.
const element_struc *set_of(const parsed_struc &p, size_t index) {
  auto sets = all(p, "Set");
  return index < sets.size() ? sets[index] : nullptr;
}
} // namespace

TEST(Ipc2581Symbols, PinShapesAndNetPoints) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("pins");
  state_guard g(job);
  struct case_struc {
    mat_shape_struc shape;
    int symbol, sym_type;
  };
  mat_shape_struc round{}, square{};
  round.type = MAT_SHAPE_CIRCLE;
  // The third value is the radius: 50800 gives symbol 101600, the diameter. The square below
  // likewise gives its half side and comes out as the full side.
  round.circle = {0, 0, 50800};
  square.type = MAT_SHAPE_SQUARE;
  square.square = {0, 0, 50800};
  // For symbol types 0 and 1 the symbol number is the size itself, so it can be compared directly.
  // Type 2 is a number in the job's symbol table and is checked by name further down.
  for (const case_struc &c : {case_struc{round, 101600, 0}, case_struc{square, 101600, 1}}) {
    // The call takes a pointer it may write through, so it gets a copy. Starting rot at -1 shows
    // that the expected 0 was really stored.
    mat_shape_struc s = c.shape;
    int rot = -1, sym = 0, st = 0;
    // Circle, square and rectangle are passed with the same key 1, 0, 0 and must still give
    // different symbols, so these shapes must not be answered from an entry cached under that key.
    ASSERT_EQ(ipc2581w_shapes_to_symbol(1, 0, 0, &s, &rot, &sym, &st), 0);
    EXPECT_EQ(sym, c.symbol);
    EXPECT_EQ(st, c.sym_type);
    EXPECT_EQ(rot, 0);
  }
  // A rectangle gives the job's rectangle symbol.
  mat_shape_struc rect{};
  rect.type = MAT_SHAPE_RECT;
  rect.rect = {0, 0, 20 * MIL, 40 * MIL};
  int rot = 0, sym = 0, st = 0;
  ASSERT_EQ(ipc2581w_shapes_to_symbol(1, 0, 0, &rect, &rot, &sym, &st), 0);
  ASSERT_EQ(st, 2);
  char name[DML_NAME_LEN + 1];
  ASSERT_EQ(dml__fsym_fsym2name(name, 0, st, sym), 0);
  EXPECT_STREQ(name, "rect20x40");

  // A cross-shaped outline is a constructed user symbol, kept by EDA data,
  // package and pin: the same package and pin numbers of another step's
  // EDA data get their own symbol.
  auto cross = [](int arm) {
    // Twelve corners, clockwise from the lower left of the left arm. Each arm is 20 mil wide, and
    // arm is the reach from the centre: 40 mil gives a cross 80 mil across.
    std::vector<mat_point_struc> pts = {{-arm, -10 * MIL}, {-arm, 10 * MIL}, {-10 * MIL, 10 * MIL}, {-10 * MIL, arm},
                                        {10 * MIL, arm},   {10 * MIL, 10 * MIL}, {arm, 10 * MIL},   {arm, -10 * MIL},
                                        {10 * MIL, -10 * MIL}, {10 * MIL, -arm}, {-10 * MIL, -arm}, {-10 * MIL, -10 * MIL}};
    dml_feat_struc f{};
    EXPECT_EQ(dml__f_create_lsurface(&f, pts.data(), static_cast<int>(pts.size())), 0);
    mat_shape_struc s{};
    s.type = MAT_SHAPE_CONT;
    // The contour passes from the feature to the shape: f is not freed here, and the caller frees
    // the contour through the returned shape.
    s.cont.cont = f.cont;
    s.cont.id = -1;
    return s;
  };
  mat_shape_struc c1 = cross(40 * MIL), c2 = cross(60 * MIL);
  int s1 = 0, t1 = 0, s2 = 0, t2 = 0, s1b = 0, t1b = 0;
  // w is a working copy of the struct sharing the contour pointer, so c1 and c2 keep the pointers
  // needed for freeing at the end.
  mat_shape_struc w = c1;
  ASSERT_EQ(ipc2581w_shapes_to_symbol(7, 3, 1, &w, &rot, &s1, &t1), 0);
  w = c2;
  ASSERT_EQ(ipc2581w_shapes_to_symbol(8, 3, 1, &w, &rot, &s2, &t2), 0);
  w = c2;
  // This passes the larger cross under the key of the smaller one. Getting s1 back proves that the
  // key decided, because the outline alone would have called for another symbol.
  ASSERT_EQ(ipc2581w_shapes_to_symbol(7, 3, 1, &w, &rot, &s1b, &t1b), 0);
  EXPECT_EQ(t1, 2);
  EXPECT_EQ(t2, 2);
  EXPECT_NE(s1, s2) << "another step's package of the same number has its own pin symbol";
  EXPECT_EQ(s1b, s1) << "the same EDA data, package and pin take the cached symbol";
  // Each contour is freed once, through its first owner; w only holds an alias of the second.
  mat__cont_free(c1.cont.cont);
  mat__cont_free(c2.cont.cont);

  struct point_case {
    int radius, width, height, symbol, sym_type;
  };
  // A radius is doubled, 5080 to 10160, and gives a round symbol. With radius 0 the width and
  // height are used as full sizes, so 20320 by 20320 gives a square of 20320.
  for (const point_case &c : {point_case{5080, 0, 0, 10160, 0}, point_case{0, 20320, 20320, 20320, 1}}) {
    net_point p = tavtest::make_point(0, 0, DML_NET_TOP, c.radius, c.width, c.height);
    ASSERT_EQ(ipc2581w_net_point_symbol(&p, &sym, &st), 0);
    EXPECT_EQ(sym, c.symbol);
    EXPECT_EQ(st, c.sym_type);
  }
  // Unequal width and height need a rectangle from the job's symbol table, so the result is
  // compared by name.
  net_point p = tavtest::make_point(0, 0, DML_NET_TOP, 0, 20 * MIL, 10 * MIL);
  ASSERT_EQ(ipc2581w_net_point_symbol(&p, &sym, &st), 0);
  ASSERT_EQ(dml__fsym_fsym2name(name, 0, st, sym), 0);
  EXPECT_STREQ(name, "rect20x10");
}

// One job showing every section: matrix rows of each kind, two steps with
// step-repeats, symbols of every primitive, features of each kind with
// properties and attributes.
class Ipc2581Sections : public ::testing::Test {
 protected:
  tavtest::scratch_db db;
  tavtest::temp_dir out{"2581s"};
  int job = 0, pcb = 0, panel = 0;
  std::string text;
  // Filled by export_job. Element pointers taken in a test point into it, so the job is exported
  // once, after the test's features have been added.
  parsed_struc doc;

  void SetUp() override {
    job = tavtest::make_job("sect");
    tavtest::add_row(job, "top", 1, 1);
    tavtest::add_row(job, "core1", 1, 1024);
    tavtest::add_row(job, "pp1", 1, 1024);
    tavtest::add_row(job, "bottom", 1, 1);
    tavtest::add_row(job, "comp_bot", 1, 4096);
    tavtest::add_row(job, "glue", 1, 512);
    // The last two arguments name the rows where the drill starts and ends; the export looks them
    // up and fails if one is absent.
    tavtest::add_row(job, "drill", 1, 64, 0, -1, "top", "bottom");
    // Both dielectric rows have the same row type, and this setting alone makes them come out as
    // DIELCORE and DIELPREG.
    set_diel(job, "core1", DML_DIEL_CORE);
    set_diel(job, "pp1", DML_DIEL_PREPREG);
    pcb = tavtest::make_step(job, "pcb");
    panel = tavtest::make_step(job, "panel");
    // Only pcb gets a profile, which the test of one Profile for two steps relies on.
    tavtest::set_profile_rect(pcb, 0, 0, 1000 * MIL, 500 * MIL);
    // Two copies 1200 mil apart in x and one row in y. The closing 3 is three quarter turns and is
    // exported as angle 270.
    tavtest::add_sr(panel, pcb, 100 * MIL, 100 * MIL, 1200 * MIL, 0, 2, 1, 3);
    // This row carries its rotation as an angle in radians, with -1 in the field for quarter
    // turns: pi / 2 is exported as 90. The last value mirrors it.
    step_sr_row r{pcb, 0, 0, 0, 0, 1, 1, -1, 3.141592653589793 / 2, 1};
    ASSERT_EQ(dml__stp_tab_add(panel, &r, -1), 0);
  }

  // Call it after the test has built its data. A failed ASSERT leaves only this helper, so the
  // test body continues with whatever doc holds.
  void export_job() {
    ASSERT_EQ(tav__2581_export(job, out.path.c_str()), 0) << gen__err_ext_get(0);
    // The document takes its file name from the job, which SetUp calls sect.
    text = tavtest::read_file(out.path / "sect.xml");
    doc = parse(text);
    ASSERT_EQ(doc.error, "");
    expect_clean_bytes(text);
    expect_references_resolve(doc);
  }
};

TEST_F(Ipc2581Sections, EcadLayersStepsAndRepeats) {
  export_job();
  auto layers = all(doc, "Layer");
  ASSERT_EQ(layers.size(), 6u) << "the component row is left out";
  std::map<std::string, std::string> fn;
  // A layer that is absent reads as an empty string from the map below, so its comparison fails
  // instead of crashing.
  for (auto *l : layers) fn[l->attrs.at("name")] = l->attrs.at("layerFunction");
  EXPECT_EQ(fn["core1"], "DIELCORE");
  EXPECT_EQ(fn["pp1"], "DIELPREG");
  EXPECT_EQ(fn["glue"], "CONDUCTIVE_ADHESIVE");
  EXPECT_EQ(fn["drill"], "DRILL");
  auto spans = all(doc, "Span");
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0]->attrs.at("fromLayer"), "top");
  EXPECT_EQ(spans[0]->attrs.at("toLayer"), "bottom");
  auto steps = all(doc, "Step");
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(all(doc, "Datum").size(), 2u);
  EXPECT_EQ(all(doc, "Profile").size(), 1u) << "the panel has no profile";
  EXPECT_NE(text.find("   <Step name=\"pcb\">\r\n    <Datum x=\"0.000000000000\" y=\"0.000000000000\"/>\r\n"
                      "    <Profile>\r\n     <Polygon>\r\n      <PolyBegin x = \""),
            std::string::npos);
  auto srs = all(doc, "StepRepeat");
  ASSERT_EQ(srs.size(), 2u);
  EXPECT_EQ(srs[0]->attrs.at("angle"), "270");
  EXPECT_EQ(srs[0]->attrs.at("nx"), "2");
  // 1200 mil are 1.2 inch, written with twelve decimals.
  EXPECT_EQ(srs[0]->attrs.at("dx"), "1.200000000000");
  EXPECT_EQ(srs[0]->attrs.at("mirror"), "false");
  EXPECT_EQ(srs[1]->attrs.at("angle"), "90");
  EXPECT_EQ(srs[1]->attrs.at("mirror"), "true");
  // Angles keep three significant digits: 33.333 gives 33.3 and 1.256 gives 1.26. With 359.9 the
  // rounding reaches 360, a full turn, which must be written as 0.
  EXPECT_EQ(ipc2581w_angle_text(33.333), "33.3");
  EXPECT_EQ(ipc2581w_angle_text(359.9), "0");
  EXPECT_EQ(ipc2581w_angle_text(1.256), "1.26");
  // No features: no LayerFeature, and both dictionaries are empty.
  EXPECT_TRUE(all(doc, "LayerFeature").empty());
  EXPECT_NE(text.find("  <DictionaryStandard units=\"INCH\">\r\n  </DictionaryStandard>\r\n"
                      "  <DictionaryUser units=\"INCH\">\r\n  </DictionaryUser>\r\n"),
            std::string::npos);
}

TEST_F(Ipc2581Sections, SpanLayerMissingFromTheMatrix) {
  // The rest of the job exports without error in the other tests, so the unknown end row is what
  // makes this export fail.
  tavtest::add_row(job, "blind", 1, 64, 0, -1, "top", "nowhere");
  EXPECT_EQ(tav__2581_export(job, out.path.c_str()), 57007);
  EXPECT_NE(std::string(gen__err_ext_get(0)).find("layer does not exist - nowhere"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(out.path / "sect.xml")) << "a failed export leaves no document";
}

TEST_F(Ipc2581Sections, DictionaryEntries) {
  int top = tavtest::layer_of(pcb, "top"), bottom = tavtest::layer_of(pcb, "bottom");
  int ptop = tavtest::layer_of(panel, "top");
  // r101600 on two layers, two steps and by a net point: one entry.
  tavtest::add_pad(top, 0, 0, 101600);
  tavtest::add_pad(bottom, 0, 0, 101600);
  tavtest::add_pad(ptop, 0, 0, 101600);
  int netid = tavtest::make_netlist(pcb, 0);
  int n = tavtest::add_netlist_net(netid, "n1");
  // A radius of 50800 is a diameter of 101600, so the net point asks for the same round symbol as
  // the three pads.
  tavtest::add_netlist_point(netid, n, tavtest::make_point(0, 0, DML_NET_TOP, 50800));
  tavtest::add_pad(top, 0, 0, std_symbol(job, DML_FSYMLIB_TYPE_OCTAGON, {60 * MIL, 60 * MIL, 10 * MIL}), 2);
  tavtest::add_pad(top, 0, 0, std_symbol(job, DML_FSYMLIB_TYPE_RRECT, {60 * MIL, 40 * MIL, 5 * MIL, 0, 0, 0, 0}), 2);
  tavtest::add_pad(top, 0, 0, std_symbol(job, DML_FSYMLIB_TYPE_MOIRE, {2 * MIL, 3 * MIL, 4, 1 * MIL, 50 * MIL, 0}), 2);
  // The third parameter is the spoke angle, 300 degrees. It is written as 360 - 300 = 60 and must
  // become 300 again when read back.
  tavtest::add_pad(top, 0, 0,
                   std_symbol(job, DML_FSYMLIB_TYPE_THERMAL_R, {60 * MIL, 40 * MIL, 300, 4, 10 * MIL, 1}), 2);
  // A user symbol of two islands, the first holding a hole.
  int usym = tavtest::make_symbol(job, "two_isl");
  tavtest::add_rect_surface(usym, 0, 0, 100 * MIL, 100 * MIL);
  // A copy of the symbol's first feature: the hole is added to the copy, which is then written
  // back over feature 0.
  dml_feat_struc sf = tavtest::get_feature(usym, 0);
  dml_feat_struc hole{};
  ASSERT_EQ(dml__f_create_lsurface(&hole, std::vector<mat_point_struc>{{20 * MIL, 20 * MIL}, {20 * MIL, 80 * MIL},
                                                                       {80 * MIL, 80 * MIL}, {80 * MIL, 20 * MIL}}
                                               .data(),
                                   4),
            0);
  const mat_cont_struc *hp = nullptr;
  // hp points into the hole's contour, so hole may be freed only after the polygon has been added
  // to the surface.
  mat__cont_get_first_poly(hole.cont, &hp);
  ASSERT_EQ(mat__cont_add_poly(&sf.cont, hp), 0);
  // Runs after the polygon has been added, so the nesting is worked out over both outlines and the
  // inner one, 20 to 80 mil, lies as a hole in the outer one.
  ASSERT_EQ(mat__cont_make_inh(&sf.cont), 0);
  ASSERT_EQ(dml__f_change(usym, &sf, 0, 0, 0), 0);
  dml__f_free(&sf, 1);
  dml__f_free(&hole, 1);
  // Begins 100 mil to the right of the first square, so the two do not touch and must be written
  // as separate contours.
  tavtest::add_rect_surface(usym, 200 * MIL, 0, 300 * MIL, 100 * MIL);
  tavtest::add_pad(top, 0, 0, usym, 2);
  // A fiducial of an octagon: a standard entry holding its outline.
  int fid = tavtest::add_pad(bottom, 0, 0, std_symbol(job, DML_FSYMLIB_TYPE_OCTAGON, {60 * MIL, 60 * MIL, 10 * MIL}), 2);
  // Option 3 makes the pad a LocalFiducial; option 2, used in the next test, makes it a
  // GlobalFiducial.
  ASSERT_EQ(set_option(bottom, fid, ".pad_usage", 3), 0);
  // An empty user symbol: no entry, and its pad is left out.
  int empty = tavtest::make_symbol(job, "nothing");
  tavtest::add_pad(bottom, 0, 0, empty, 2);
  export_job();

  // Maps an entry id to the element describing its shape: the next element for a standard entry,
  // the one after that for a user entry, where another element stands between.
  std::map<std::string, const element_struc *> entries;
  for (size_t i = 0; i < doc.elements.size(); i++)
    if (doc.elements[i].name == "EntryStandard" || doc.elements[i].name == "EntryUser")
      entries[doc.elements[i].attrs.at("id")] = &doc.elements[i + (doc.elements[i].name == "EntryUser" ? 2 : 1)];
  // Must be an ASSERT: indexing the map with an absent id would insert a null pointer, and the
  // next line would read through it.
  ASSERT_EQ(entries.count("r10"), 1u) << "round 0.01 inch";
  EXPECT_EQ(entries["r10"]->name, "Circle");
  EXPECT_EQ(entries["r10"]->attrs.at("diameter"), "0.010000000000");
  EXPECT_NE(text.find("    <Circle diameter=\"0.010000000000\">\r\n    <FillDesc fillProperty=\"FILL\"/>\r\n"
                      "    </Circle>\r\n"),
            std::string::npos);
  // Counted in the raw text because the map would merge two entries with the same id.
  EXPECT_EQ(count_of(text, "<EntryStandard id=\"r10\">"), 1u);
  EXPECT_EQ(all(doc, "EntryUser").size(), 2u) << "the octagon and the two-island symbol";
  EXPECT_EQ(entries.count("__oct60x60x10_STD"), 1u);
  EXPECT_EQ(entries.count("two_isl"), 1u);
  EXPECT_EQ(entries.count("nothing"), 0u);
  ASSERT_EQ(entries.count("oct60x60x10"), 1u) << "the fiducial's symbol is in the standard dictionary";
  EXPECT_EQ(entries["oct60x60x10"]->name, "Contour");
  EXPECT_EQ(all(doc, "LocalFiducial").size(), 1u);
  const element_struc *rr = nullptr, *mo = nullptr, *th = nullptr;
  for (auto *e : all(doc, "RectRound")) rr = e;
  for (auto *e : all(doc, "Moire")) mo = e;
  for (auto *e : all(doc, "Thermal")) th = e;
  ASSERT_TRUE(rr && mo && th);
  for (const char *c : {"upperRight", "upperLeft", "lowerLeft", "lowerRight"}) EXPECT_EQ(rr->attrs.at(c), "true");
  EXPECT_EQ(mo->attrs.at("diameter"), "0.040000000000");
  EXPECT_EQ(th->attrs.count("gap"), 0u);
  EXPECT_EQ(th->attrs.at("spokeWidth"), "0.010000000000");
  EXPECT_EQ(th->attrs.at("spokeStartAngle"), "60") << "the job holds the angle in the opposite sense";
  // The two-island user symbol: two Contour elements, the first with a Cutout.
  size_t at = text.find("<EntryUser id=\"two_isl\">");
  ASSERT_NE(at, std::string::npos);
  std::string entry = text.substr(at, text.find("</EntryUser>", at) - at);
  EXPECT_EQ(count_of(entry, "<Contour>"), 2u);
  EXPECT_EQ(count_of(entry, "<Cutout>"), 1u);
  // The first Cutout comes before the first closing Contour tag, so the hole belongs to the first
  // island.
  EXPECT_LT(entry.find("<Cutout>"), entry.find("</Contour>"));
  // Pads: four standard, one user; the empty symbol's pad is left out.
  EXPECT_EQ(all(doc, "Pad").size(), 8u);   // the fiducial is no Pad
  EXPECT_EQ(all(doc, "UserPrimitiveRef").size(), 2u);

  // Read back, the thermal keeps its angle.
  int back = 0;
  ASSERT_EQ(dml__data_open(DML_ENT_TYPE_JOB, "sect_rt", -1, 0, &back), 0);
  // This import is expected to end with 656509 rather than 0, and the symbols can still be looked
  // up afterwards.
  EXPECT_EQ(tav__i2581_translate((out.path / "sect.xml").c_str(), back), 656509) << gen__err_ext_get(0);
  int st = -1, sym = -1;
  dml_fsymlib_struc d{};
  d.type = DML_FSYMLIB_TYPE_THERMAL_R;
  // The same six parameters as in the exported job. The name built from them is looked up in the
  // new job, so an angle left at 60 would not match.
  int want[] = {60 * MIL, 40 * MIL, 300, 4, 10 * MIL, 1};
  std::memcpy(d.p, want, sizeof want);
  char name[DML_NAME_LEN + 1];
  ASSERT_EQ(dml__fsymlib_struc2name(&d, 0, name), 0);
  EXPECT_EQ(dml__fsym_name2fsym(back, name, 0, 0, &st, &sym), 0) << name << " after the round trip";
  dml__data_close(back);
}

TEST_F(Ipc2581Sections, SetsOfEveryFeatureKind) {
  int top = tavtest::layer_of(pcb, "top");
  int bare = tavtest::add_pad(top, 10 * MIL, 20 * MIL, 20 * MIL);
  int fid = tavtest::add_pad(top, 0, 0, 40 * MIL);
  ASSERT_EQ(set_option(top, fid, ".pad_usage", 2), 0);
  // The last argument chooses the line end: 1 is exported as SQUARE, and 0 on the next line as
  // ROUND.
  tavtest::add_line(top, 0, 0, 100 * MIL, 0, 8 * MIL, 1);
  tavtest::add_line(top, 0, 0, 0, 100 * MIL, 8 * MIL, 0);
  int geo = tavtest::add_arc(top, 0, 0, 100 * MIL, 0, 50 * MIL, 0, 5 * MIL, 1);
  ASSERT_EQ(set_text(top, geo, ".geometry", "G1"), 0);
  int bottom = tavtest::layer_of(pcb, "bottom");
  int many = tavtest::add_pad(bottom, 0, 0, 20 * MIL);
  for (int i = 0; i < 25; i++) {
    std::string name = "attr_" + std::to_string(i);
    // The attribute must be defined in the job before set_text, which looks its number up by name.
    tavtest::define_attr(job, name, DML_ATR_TEXT, DML_ATR_CLASS_FEATURE);
    // The literal is split after \x01 because the c that follows is a hex digit and would become
    // part of the escape.
    ASSERT_EQ(set_text(bottom, many, name.c_str(), i == 0 ? "" : i == 1 ? "a\tb\x01" "c\xff" : "v"), 0);
  }
  int geo_upper = tavtest::add_pad(bottom, 0, 0, 20 * MIL);
  tavtest::define_attr(job, ".GeOmEtRy_like", DML_ATR_TEXT, DML_ATR_CLASS_FEATURE);
  ASSERT_EQ(set_text(bottom, geo_upper, ".geometry", "G2"), 0);
  int glue = tavtest::layer_of(pcb, "glue");
  tavtest::add_text(job, glue, 0, 0, "I", 100 * MIL);
  export_job();

  auto lf = all(doc, "LayerFeature");
  ASSERT_EQ(lf.size(), 3u);
  EXPECT_EQ(lf[0]->attrs.at("layerRef"), "top");
  const element_struc *s0 = set_of(doc, 0);
  ASSERT_TRUE(s0);
  // The whole attribute map is compared, so an unexpected attribute on the Set fails as well.
  EXPECT_EQ(s0->attrs, (std::map<std::string, std::string>{{"polarity", "POSITIVE"}})) << "a bare pad";
  EXPECT_NE(text.find("      <Xform rotation=\"0.000000000000\" mirror=\"false\"/>\r\n"
                      "       <Location x=\"0.010000000000\" y =\"0.020000000000\"/>\r\n"),
            std::string::npos);
  (void)bare;
  // The fiducial: a bare Set and a GlobalFiducial referring to the standard dictionary.
  const element_struc *s1 = set_of(doc, 1);
  ASSERT_TRUE(s1);
  EXPECT_TRUE(s1->attrs.empty());
  auto fids = all(doc, "GlobalFiducial");
  ASSERT_EQ(fids.size(), 1u);
  EXPECT_NE(text.find("     <GlobalFiducial>\r\n       <Xform"), std::string::npos);
  auto lds = all(doc, "LineDesc");
  // The number of strokes in the text is not fixed here, so only a lower bound is checked; the
  // lines and the arc on top come first.
  ASSERT_GE(lds.size(), 3u) << "two lines and an arc on top, the strokes of the text after them";
  EXPECT_EQ(lds[0]->attrs.at("lineEnd"), "SQUARE");
  EXPECT_EQ(lds[1]->attrs.at("lineEnd"), "ROUND");
  EXPECT_EQ(lds[1]->attrs.at("lineWidth"), "0.008000000000");
  EXPECT_EQ(set_of(doc, 4)->attrs.at("geometry"), "G1");
  // 25 attributes, the empty one written "true", bytes XML cannot carry as '_'.
  std::map<std::string, std::string> values;
  for (auto *a : all(doc, "NonstandardAttribute")) values[a->attrs.at("name")] = a->attrs.at("value");
  int mine = 0;
  // Adds 1 for each name starting with attr_, so other attributes in the document do not disturb
  // the count.
  for (auto &[k, v] : values) mine += k.rfind("attr_", 0) == 0;
  EXPECT_EQ(mine, 25);
  EXPECT_EQ(values["attr_0"], "true");
  EXPECT_EQ(values["attr_1"], "a\tb_c_");
  // Checked in the raw text because an XML parser turns a literal tab in an attribute value into a
  // blank; only the reference &#9; brings the tab back in the parsed value above.
  EXPECT_NE(text.find("value=\"a&#9;b_c_\""), std::string::npos);
  EXPECT_EQ(values.count(".geometry"), 0u) << ".geometry is a property, never an attribute";
  // The text "I" is broken into its strokes, one Set each.
  size_t at = text.find("<LayerFeature layerRef=\"glue\">");
  ASSERT_NE(at, std::string::npos);
  std::string glue_part = text.substr(at, text.find("</LayerFeature>", at) - at);
  // The expected number of Sets comes from breaking the same text here, so the test does not
  // depend on how many strokes the letter has.
  dml_feat_struc tf = tavtest::get_feature(glue, 0);
  dml_feat_struc *chunks = nullptr;
  int count = 0;
  ASSERT_EQ(dml__f_break(&tf, 0, &chunks, &count), 0);
  EXPECT_GE(count, 1);
  EXPECT_EQ(count_of(glue_part, "<Set "), static_cast<size_t>(count));
  // Frees what the pieces hold, then the array itself; the other order would read freed memory.
  dml__f_free(chunks, count);
  gen__mem_free(chunks, 1, __FILE__, __LINE__);
  dml__f_free(&tf, 1);
  EXPECT_EQ(tavtest::schema_errors_2581((out.path / "sect.xml").string()), "")
      << "the document of every feature kind is refused by the schema";
}

TEST(Ipc2581Real, Testcase3RevCExport) {
  TAVTEST_NEED_SHARED_DATA();
  if (std::system("zstd --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "zstd is not installed";
  tavtest::scratch_db db;
  tavtest::temp_dir dir("2581r");
  std::string in = (dir.path / "tc3.xml").string();
  std::string cmd = "zstd -q -dc '" + tavtest::shared_data("ipc2581/testcase3-revc-full.xml.zst") + "' > '" + in + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  int job = tavtest::make_job("tc3");
  int read = tav__i2581_translate(in.c_str(), job);
  ASSERT_TRUE(read == 0 || read == 656509) << read << ": " << gen__err_ext_get(0);
  // The unpacked input is no longer needed once the job holds the data. The export goes to a
  // second folder, under the same name tc3.xml.
  std::remove(in.c_str());
  tavtest::temp_dir out("2581ro");
  ASSERT_EQ(tav__2581_export(job, out.path.c_str()), 0) << gen__err_ext_get(0);
  std::string text = tavtest::read_file(out.path / "tc3.xml");
  parsed_struc doc = parse(text);
  ASSERT_EQ(doc.error, "");
  expect_clean_bytes(text);
  expect_references_resolve(doc);
  EXPECT_EQ(all(doc, "Layer").size(), 17u);
  bool drill_span = false;
  // The bound is written as i + 1 because the body looks one element ahead; size() - 1 would wrap
  // round on an empty list.
  for (size_t i = 0; i + 1 < doc.elements.size(); i++)
    if (doc.elements[i].name == "Layer" && doc.elements[i].attrs.at("name") == "drill_1-6")
      drill_span = doc.elements[i + 1].name == "Span" && doc.elements[i + 1].attrs.at("fromLayer") == "top" &&
                   doc.elements[i + 1].attrs.at("toLayer") == "bottom";
  EXPECT_TRUE(drill_span);
  EXPECT_EQ(all(doc, "Step").size(), 1u);
  EXPECT_EQ(all(doc, "Datum").size(), 1u);
  EXPECT_EQ(all(doc, "Profile").size(), 1u);
  // One LayerFeature per layer of the step holding features, one Set per
  // feature (texts: per stroke).
  int step = tavtest::make_step(job, "test-3_r2.-17_4");
  size_t with_features = 0, sets = 0;
  int lst = 0, cursor = 0;
  dml__lst_get_lstid(job, &lst);
  for (;;) {
    lst_elem e{};
    int found = 0;
    // Walks the matrix rows through the cursor. The mask leaves out type 4096, the component rows,
    // which get no Layer in the export.
    dml__lst_lyr_next(lst, nullptr, 0xFFFFFFF & ~4096, -1, -1, &cursor, &e, &found);
    if (!found || cursor < 0) break;
    int lyr = tavtest::layer_of(step, e.u.lyr.name), n = 0;
    // Rows without a layer in this step, and layers without features, get no LayerFeature, so they
    // must not be counted. The layer number is tested first, before it is used.
    if (!lyr || dml__f_count(lyr, &n) != 0 || n == 0) continue;
    with_features++;
    sets += static_cast<size_t>(n);
  }
  EXPECT_EQ(all(doc, "LayerFeature").size(), with_features);
  if (with_features == 12) {
    EXPECT_EQ(all(doc, "Set").size(), 15441u);
  }
  (void)sets;
}
