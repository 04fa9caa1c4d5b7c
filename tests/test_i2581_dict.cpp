// IPC-2581 reader dictionaries: standard primitives into standard symbols or drawn user
// symbols, entry Xforms, user and line-description entries, duplicate ids, resolved
// references, generated symbol names, and the symbols of the real sample documents.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "builder.h"
#include "files.h"
#include "i2581_case.h"
#include "dml/dml_fsym.h"
#include "gen/gen.h"
#include "ipc2581/tav_i2581.h"
#include "ipc2581/tav_i2581_int.h"

namespace {

// Opens the root element without closing it, so whoever uses it directly has to append
// "</IPC-2581>" as doc() does.
const char kHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<IPC-2581 revision=\"C\" xmlns=\"http://webstds.ipc.org/2581\">\n"
                     "<!--                                                                  "
                     "                                                                     -->\n";

std::string doc(const std::string &content) {
  return std::string(kHead) + "<Content>" + content + "</Content>\n</IPC-2581>\n";
}
// Lengths in the entries are read in `units`. With the default of millimetres, 1 becomes 400000
// database units.
std::string standard(const std::string &entries, const char *units = "MILLIMETER") {
  return doc(std::string("<DictionaryStandard units=\"") + units + "\">" + entries + "</DictionaryStandard>");
}
std::string entry(const char *id, const std::string &primitive) {
  return std::string("<EntryStandard id=\"") + id + "\">" + primitive + "</EntryStandard>";
}

// A test passes a document to walk() and then looks at global_state, which holds the dictionaries
// read by that walk. The references found there lead on to the symbols in the database.
class I2581Dict : public tavtest::i2581_case {
protected:
  I2581Dict() : i2581_case("i2581d_") {}
  // The symbol reference of the standard entry id (made valid), after a walk.
  dml_fsym_ref_struc entry_ref(const char *id) {
    int index = -1, found = 0;
    // The tree is searched by the cleaned id, in which a space has become "_" but the case is
    // kept: "Corner 1" is found as "Corner_1". The index leads to the reference in the entries
    // array.
    gen__sort_tfind(global_state.dictstan.tree, id, &index, &found);
    EXPECT_EQ(found, 1) << id;
    if (!found) return {-1, -1};
    return static_cast<const dml_fsym_ref_struc *>(global_state.dictstan.entries)[index];
  }
  static std::string sym_name(int lyr) {
    // A reference holds the id of the symbol's layer, while the name belongs to that layer's
    // parent.
    int parent = -1;
    dml_prop_struc p[] = {{"parent", &parent}};
    dml__data_getv(lyr, p, 1);
    char name[DML_NAME_LEN + 1] = "";
    dml__data_id2name(parent, name);
    return name;
  }
  // Collects the features until the search no longer returns 1. They may own contours, so the
  // caller passes the list to free_features when done.
  static std::vector<dml_feat_struc> features(int lyr) {
    std::vector<dml_feat_struc> out;
    int cursor = 0;
    dml_feat_struc f;
    while (dml__f_find_next_fn(lyr, 0, &cursor, 0, &f, __FILE__, __LINE__) == 1) out.push_back(f);
    return out;
  }
  // Clearing the list after freeing lets a test use the same variable again without freeing a
  // feature twice.
  static void free_features(std::vector<dml_feat_struc> &v) {
    for (auto &f : v) dml__f_free(&f, 1);
    v.clear();
  }
};

// ---- standard primitives -------------------------------------------------------------------------

TEST_F(I2581Dict, PrimitivesGiveTheirStandardDescriptors) {
  // Lengths are in database units, so 0.5 mm is 200000. A corner flag of a rounded or chamfered
  // rectangle is 0 when its attribute is "true" or "1", and 1 when it is "0" or absent: upperRight
  // sets p[3] and upperLeft p[4]. Angles turn the other way round, so 30 becomes 330 and the
  // thermal's default of 45 becomes 315. The hexagon of length 1 is 400000 * sqrt(3) / 2 = 346410
  // wide. A gap wins over a spokeWidth, and a thermal without spokes becomes a donut.
  struct {
    const char *primitive;
    int type;
    std::vector<int> p;
  } cases[] = {
      {"<Circle diameter=\"0.5\"/>", 0, {200000}},
      {"<RectCenter width=\"2\" height=\"1\"/>", 2, {800000, 400000}},
      {"<RectCorner lowerLeftX=\"-1\" lowerLeftY=\"-0.5\" upperRightX=\"1\" upperRightY=\"0.5\"/>", 2,
       {800000, 400000}},
      {"<RectRound width=\"2\" height=\"1\" radius=\"0.25\" upperRight=\"true\" lowerLeft=\"0\"/>", 3,
       {800000, 400000, 100000, 0, 1, 1, 1}},
      {"<RectCham width=\"2\" height=\"1\" chamfer=\"0.25\" upperLeft=\"1\"/>", 4,
       {800000, 400000, 100000, 1, 0, 1, 1}},
      {"<Oval width=\"2\" height=\"1\"/>", 5, {800000, 400000}},
      {"<Diamond width=\"2\" height=\"1\"/>", 6, {800000, 400000}},
      {"<Ellipse width=\"2\" height=\"1\"/>", 28, {800000, 400000}},
      {"<Triangle base=\"2\" height=\"1\"/>", 19, {800000, 400000}},
      {"<Donut shape=\"ROUND\" outerDiameter=\"1\" innerDiameter=\"0.5\"/>", 8, {400000, 200000}},
      {"<Donut shape=\"square\" outerDiameter=\"1\" innerDiameter=\"0.5\"/>", 9, {400000, 200000}},
      {"<Hexagon length=\"1\"/>", 16, {346410, 400000, 100000}},
      {"<Butterfly shape=\"ROUND\" diameter=\"1\"/>", 17, {400000}},
      {"<Butterfly shape=\"SQUARE\" side=\"1\"/>", 18, {400000}},
      {"<Thermal shape=\"ROUND\" outerDiameter=\"1\" innerDiameter=\"0.5\"/>", 21,
       {400000, 200000, 315, 4, 200000, 1}},
      {"<Thermal shape=\"SQUARE\" outerDiameter=\"1\" innerDiameter=\"0.5\" spokeCount=\"2\" gap=\"0.1\" "
       "spokeStartAngle=\"0\"/>",
       22, {400000, 200000, 0, 2, 40000, 1}},
      {"<Thermal shape=\"ROUND\" outerDiameter=\"1\" innerDiameter=\"0.5\" spokeWidth=\"0.1\"/>", 21,
       {400000, 200000, 315, 4, 40000, 1}},
      // An angle is no length: 300 degrees lies past the coordinate range as inches.
      {"<Thermal shape=\"ROUND\" outerDiameter=\"1\" innerDiameter=\"0.5\" spokeStartAngle=\"300\"/>", 21,
       {400000, 200000, 60, 4, 200000, 1}},
      {"<Thermal shape=\"ROUND\" outerDiameter=\"1\" innerDiameter=\"0.5\" gap=\"0.1\" spokeWidth=\"0.2\"/>", 21,
       {400000, 200000, 315, 4, 40000, 1}},
      {"<Thermal shape=\"SQUARE\" outerDiameter=\"1\" innerDiameter=\"0.5\" spokeCount=\"0\"/>", 9,
       {400000, 200000}},
      {"<Moire diameter=\"5\" ringWidth=\"0.1\" ringGap=\"0.2\" ringNumber=\"3\" lineWidth=\"0.05\" "
       "lineLength=\"4\"/>",
       29, {40000, 80000, 3, 20000, 1600000, 0}},
      {"<Moire diameter=\"5\" ringWidth=\"0.1\" ringGap=\"0.2\" ringNumber=\"3\" lineAngle=\"30\"/>", 29,
       {40000, 80000, 3, 0, 0, 330}},
  };
  for (auto &c : cases) {
    // The id "e" can be used for each case because a walk starts with empty dictionaries; within
    // one document it would be refused as a duplicate.
    ASSERT_EQ(walk(standard(entry("e", c.primitive))), 0) << c.primitive;
    dml_fsym_ref_struc r = entry_ref("e");
    dml_fsymlib_struc d{};
    // A round is referred to by its diameter and has no library symbol to look up. It is put into
    // a descriptor of type 0 so that the checks below serve both kinds.
    if (r.sym_type == DML_F_SYM_ROUND) {
      d.type = 0;
      d.p[0] = r.sym;
    } else {
      ASSERT_EQ(r.sym_type, DML_F_SYM_LIB) << c.primitive;
      int found = 0;
      ASSERT_EQ(dml__fsymlib_sym2struc(r.sym, &found, &d), 0) << c.primitive;
      ASSERT_EQ(found, 1) << c.primitive << ": a standard symbol";
    }
    EXPECT_EQ(d.type, c.type) << c.primitive;
    // Only the parameters listed in the table are compared; the table says nothing about further
    // ones.
    for (size_t i = 0; i < c.p.size(); i++) EXPECT_EQ(d.p[i], c.p[i]) << c.primitive << " p" << i;
  }
}

TEST_F(I2581Dict, PrimitivesDrawnAsUserSymbols) {
  // An off-centre RectCorner: one square-ended line, in a symbol named after the entry.
  ASSERT_EQ(walk(standard(entry("Corner 1", "<RectCorner lowerLeftX=\"0\" lowerLeftY=\"0\" upperRightX=\"2\" "
                                            "upperRightY=\"1\"/>"))),
            0);
  dml_fsym_ref_struc r = entry_ref("Corner_1");
  ASSERT_EQ(r.sym_type, DML_F_SYM_LIB);
  // The symbol's name is the cleaned id in lower case, whereas the dictionary keeps the capital
  // letter.
  EXPECT_EQ(sym_name(r.sym), "corner_1");
  auto f = features(r.sym);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].flags.type, DML_F_TYPE_LINE);
  EXPECT_EQ(f[0].flags.sym_type, DML_F_SYM_SQUARE);
  // The line is as wide as the shorter side, 1 mm, and its ends are drawn in by half of that. It
  // runs from 200000 to 600000, and the square ends carry it back out to 0 and 800000.
  EXPECT_EQ(f[0].sym, 400000);
  EXPECT_EQ(f[0].xs, 200000);
  EXPECT_EQ(f[0].ys, 200000);
  EXPECT_EQ(f[0].xe, 600000);
  EXPECT_EQ(f[0].ye, 200000);
  free_features(f);

  // An octagon is the standard octagon turned by 22.5 degrees.
  ASSERT_EQ(walk(standard(entry("OCT", "<Octagon length=\"1\"/>"))), 0);
  r = entry_ref("OCT");
  ASSERT_EQ(r.sym_type, DML_F_SYM_LIB);
  // Starts at 1 so that the check passes only if the lookup itself clears it.
  int found = 1;
  dml_fsymlib_struc d{};
  dml__fsymlib_sym2struc(r.sym, &found, &d);
  EXPECT_EQ(found, 0) << "a turned copy, not the standard symbol";
  EXPECT_EQ(sym_name(r.sym), "oct");
  f = features(r.sym);
  EXPECT_FALSE(f.empty());
  free_features(f);

  // A hexagonal thermal: three spokes at 45, 165 and 285 degrees cut out of a ring.
  ASSERT_EQ(walk(standard(entry("TH", "<Thermal shape=\"HEXAGON\" outerDiameter=\"1\" innerDiameter=\"0.5\" "
                                      "gap=\"0.1\"/>"))),
            0);
  r = entry_ref("TH");
  f = features(r.sym);
  ASSERT_EQ(f.size(), 1u);
  ASSERT_EQ(f[0].flags.type, DML_F_TYPE_SURFACE);
  // A radius of 0.33 mm lies within the ring at every angle. Whether the diameters are taken
  // across corners or across flats, the inner hexagon reaches out to 0.289 mm at most and the
  // outer one comes in to 0.433 mm at least.
  double mid = 0.33 * 400000;
  // At this radius a gap of 0.1 mm covers about 8.7 degrees to each side of its spoke. With steps
  // of 15 degrees only the spoke angles themselves fall into a gap.
  for (int a = 0; a < 360; a += 15) {
    // A value of -1 matches neither expected answer, so a call that sets nothing fails the check.
    int inside = -1;
    double t = a * M_PI / 180;
    mat__cont_point_inside(f[0].cont, mid * std::cos(t), mid * std::sin(t), &inside);
    bool spoke = a == 45 || a == 165 || a == 285;
    EXPECT_EQ(inside, spoke ? 0 : 1) << "angle " << a;
  }
  free_features(f);

  // A hexagonal donut and a contour entry are surfaces of user symbols too.
  ASSERT_EQ(walk(standard(entry("HD", "<Donut shape=\"HEXAGON\" outerDiameter=\"1\" innerDiameter=\"0.5\"/>") +
                          entry("CT", "<Contour><Polygon><PolyBegin x=\"0\" y=\"0\"/><PolyStepSegment x=\"1\" "
                                      "y=\"0\"/><PolyStepSegment x=\"1\" y=\"1\"/><PolyStepSegment x=\"0\" y=\"0\"/>"
                                      "</Polygon></Contour>"))),
            0);
  for (const char *id : {"HD", "CT"}) {
    r = entry_ref(id);
    f = features(r.sym);
    ASSERT_EQ(f.size(), 1u) << id;
    EXPECT_EQ(f[0].flags.type, DML_F_TYPE_SURFACE) << id;
    EXPECT_EQ(f[0].flags.polarity, 0u) << id;
    free_features(f);
  }
  EXPECT_EQ(sym_name(entry_ref("CT").sym), "ct");
}

TEST_F(I2581Dict, EntryXformTurnsItsShape) {
  // The order matters: R0 has the same rectangle as R90 but no Xform and comes right after it, so
  // a rotation left over from R90 would show in its limits.
  ASSERT_EQ(walk(standard(entry("R90", "<RectCenter width=\"2\" height=\"1\"><Xform rotation=\"90\"/></RectCenter>") +
                          entry("R0", "<RectCenter width=\"2\" height=\"1\"/>") +
                          entry("C", "<Circle diameter=\"1\"><Xform rotation=\"45\" mirror=\"true\"/></Circle>"))),
            0);
  mat_limits_struc b;
  dml_fsym_ref_struc r = entry_ref("R90");
  ASSERT_EQ(dml__fsym_limits(r.sym_type, r.sym, &b), 0);
  // The turn by 90 degrees swaps the sides, so the 2 by 1 mm rectangle measures 400000 across and
  // 800000 upwards.
  EXPECT_EQ(b.xmax - b.xmin, 400000) << "1 wide";
  EXPECT_EQ(b.ymax - b.ymin, 800000) << "2 high";
  r = entry_ref("R0");
  ASSERT_EQ(dml__fsym_limits(r.sym_type, r.sym, &b), 0);
  EXPECT_EQ(b.xmax - b.xmin, 800000) << "the Xform of the entry before does not carry over";
  r = entry_ref("C");
  EXPECT_EQ(r.sym_type, DML_F_SYM_ROUND) << "a round stays itself";
  EXPECT_EQ(r.sym, 400000);
}

TEST_F(I2581Dict, BadPrimitivesFailWithTheirMessage) {
  // A missing attribute gives the same message as one that is no number, is negative, is too large
  // for a coordinate or is infinite. Flags, shape names and counts are checked too: "maybe" is no
  // truth value and 2.5 is no whole number of rings.
  struct {
    const char *primitive;
    const char *message;
  } cases[] = {
      {"<Circle/>", "Illegal circle diameter"},
      {"<Circle diameter=\"abc\"/>", "Illegal circle diameter"},
      {"<Circle diameter=\"-1\"/>", "Illegal circle diameter"},
      {"<Circle diameter=\"1e30\"/>", "Illegal circle diameter"},
      {"<Circle diameter=\"INF\"/>", "Illegal circle diameter"},
      {"<RectCenter width=\"1\"/>", "Illegal rectcenter height"},
      {"<RectRound width=\"1\" height=\"1\" radius=\"0.1\" upperLeft=\"maybe\"/>", "Illegal rectround upperLeft"},
      {"<Moire diameter=\"5\" ringWidth=\"0.1\" ringGap=\"0.2\" ringNumber=\"2.5\"/>", "Illegal moire ringNumber"},
      {"<Donut shape=\"STAR\" outerDiameter=\"1\" innerDiameter=\"0.5\"/>", "Illegal donut shape"},
      {"<Thermal shape=\"STAR\" outerDiameter=\"1\" innerDiameter=\"0.5\"/>", "Illegal thermal shape"},
      {"<Thermal shape=\"ROUND\" outerDiameter=\"1\" innerDiameter=\"0.5\" spokeCount=\"-1\"/>",
       "Illegal thermal spoke count"},
      {"<Thermal shape=\"ROUND\" outerDiameter=\"1\" innerDiameter=\"0.5\" spokeStartAngle=\"abc\"/>",
       "Illegal thermal spoke angle"},
      {"<Hexagon length=\"x\"/>", "Illegal hexagon length"},
      {"<RectCorner lowerLeftX=\"0\" lowerLeftY=\"0\" upperRightX=\"1\"/>", "Illegal rectCorner upperRightY value"},
  };
  for (auto &c : cases) {
    // The text alone is not enough: the whole walk has to end with the input error, so that a bad
    // primitive does not slip through as a mere warning.
    EXPECT_EQ(walk(standard(entry("e", c.primitive))), I2581_ERR_INPUT) << c.primitive;
    EXPECT_NE(log().find(c.message), std::string::npos) << c.primitive;
  }
}

// ---- entries and references ----------------------------------------------------------------------

TEST_F(I2581Dict, DuplicateIds) {
  // The ids "a b" and "a_b" differ in the document but are the same once the space is replaced.
  // The message names the cleaned form.
  struct {
    std::string text;
    const char *message;
  } cases[] = {
      {standard(entry("a b", "<Circle diameter=\"1\"/>") + entry("a_b", "<Circle diameter=\"2\"/>")),
       "Error: duplicate qualifiedName, a_b, in DictionaryStandard"},
      {doc("<DictionaryUser units=\"INCH\"><EntryUser id=\"u\"/><EntryUser id=\"u\"/></DictionaryUser>"),
       "Error: duplicate qualifiedName, u, in DictionaryUser"},
      {doc("<DictionaryLineDesc units=\"INCH\"><EntryLineDesc id=\"l\"><LineDesc lineEnd=\"ROUND\" lineWidth=\"1\"/>"
           "</EntryLineDesc><EntryLineDesc id=\"l\"><LineDesc lineEnd=\"ROUND\" lineWidth=\"2\"/></EntryLineDesc>"
           "</DictionaryLineDesc>"),
       "Error: duplicate qualifiedName, l, in DictionaryLineDesc"},
  };
  for (auto &c : cases) {
    EXPECT_EQ(walk(c.text), I2581_ERR_INPUT) << c.message;
    EXPECT_NE(log().find(c.message), std::string::npos) << c.message;
  }
  // User ids are kept as written: "u" and "U" are two entries.
  EXPECT_EQ(walk(doc("<DictionaryUser units=\"INCH\"><EntryUser id=\"u\"/><EntryUser id=\"U\"/></DictionaryUser>")),
            0);
  EXPECT_EQ(global_state.dictuser.num, 2);
}

// A reference element whose end resolves it into seen_ref.
dml_fsym_ref_struc seen_ref;
// These two are at file level because an end handler takes no arguments and can hand its result to
// the test only this way.
int seen_status;
// The reference is preset to -9, so a resolve that fails without touching it can be told from one
// that sets a value. The handler returns 0 in any case, which lets the walk finish and leaves the
// status for the test to judge.
int resolve_end() {
  seen_ref = {-9, -9};
  seen_status = i2581_resolve_primitive_ref(&seen_ref, nullptr);
  return 0;
}

TEST_F(I2581Dict, ReferencesResolveToTheirEntries) {
  // The tables tell the parser which slot receives each attribute: the start handlers of the
  // references expect the id in slot 1, and that of LineDesc expects the line end in slot 1 and
  // the width in slot 2. An entry of null pointers ends each table.
  const xml_attr_entry id_attrs[] = {{"id", i2581_attr_slot1}, {nullptr, nullptr}};
  const xml_attr_entry line_attrs[] = {{"lineEnd", i2581_attr_slot1}, {"lineWidth", i2581_attr_slot2}, {nullptr, nullptr}};
  const xml_tag_entry *ipc = &i2581_root_table[0];
  // The dictionaries are read with the reader's own table for Content. The reference elements are
  // then allowed directly under the root, where they can be resolved without the rest of a board.
  const xml_tag_entry children[] = {
      {"Content", nullptr, ipc->children[0].children, nullptr, nullptr, 0},
      {"LineDescRef", id_attrs, nullptr, i2581_start_line_desc_ref, resolve_end, 0},
      {"StandardPrimitiveRef", id_attrs, nullptr, i2581_start_std_ref, resolve_end, 0},
      {"UserPrimitiveRef", id_attrs, nullptr, i2581_start_user_ref, resolve_end, 0},
      {"LineDesc", line_attrs, nullptr, i2581_start_line_desc, resolve_end, 0},
      {nullptr, nullptr, nullptr, nullptr, nullptr, 0}};
  const xml_tag_entry root[] = {{"IPC-2581", nullptr, children, nullptr, nullptr, 0},
                                {nullptr, nullptr, nullptr, nullptr, nullptr, 0}};
  // Guards the use of children[0] above: if the reader's table were reordered, the dictionaries
  // would be read with the wrong children.
  ASSERT_STREQ(ipc->children[0].name, "Content");
  std::string dicts = "<Content><DictionaryStandard units=\"MILLIMETER\">" + entry("P 1", "<Circle diameter=\"1\"/>") +
                      "</DictionaryStandard><DictionaryUser units=\"MILLIMETER\"><EntryUser id=\"U1\"/>"
                      "</DictionaryUser><DictionaryLineDesc units=\"MILLIMETER\"><EntryLineDesc id=\"L1\">"
                      "<LineDesc lineEnd=\"SQUARE\" lineWidth=\"0.2\"/></EntryLineDesc></DictionaryLineDesc></Content>";
  // A missing line description is logged as an error but resolves with status 0 to a round of
  // width 0. A missing primitive fails and leaves the reference as it was. "u1" is not found
  // although "U1" exists, because user ids keep their case.
  struct {
    const char *ref;
    int status, sym_type, sym;   // sym -1: any
    const char *message;
  } cases[] = {
      {"<StandardPrimitiveRef id=\"P 1\"/>", 0, DML_F_SYM_ROUND, 400000, nullptr},
      {"<UserPrimitiveRef id=\"U1\"/>", 0, DML_F_SYM_LIB, -1, nullptr},
      {"<LineDescRef id=\"L1\"/>", 0, DML_F_SYM_SQUARE, 80000, nullptr},
      {"<LineDesc lineEnd=\"ROUND\" lineWidth=\"0.1\"/>", 0, DML_F_SYM_ROUND, 40000, nullptr},
      {"<LineDescRef id=\"L2\"/>", 0, DML_F_SYM_ROUND, 0,
       "Error: LineDescRef, L2, was not found in DictionaryLineDesc"},
      {"<StandardPrimitiveRef id=\"P2\"/>", I2581_ERR_INPUT, -9, -9,
       "Error: StandardPrimitiveRef, P2, was not found in DictionaryStandard"},
      {"<UserPrimitiveRef id=\"u1\"/>", I2581_ERR_INPUT, -9, -9,
       "Error: UserPrimitiveRef, u1, was not found in DictionaryUser"},
  };
  for (auto &c : cases) {
    // The dictionaries come before the reference in the document, since a reference is resolved at
    // its own end tag and sees only what was read up to then.
    ASSERT_EQ(walk(std::string(kHead) + dicts + c.ref + "</IPC-2581>", root), 0) << c.ref;
    EXPECT_EQ(seen_status, c.status) << c.ref;
    EXPECT_EQ(seen_ref.sym_type, c.sym_type) << c.ref;
    if (c.sym != -1) {
      EXPECT_EQ(seen_ref.sym, c.sym) << c.ref;
    }
    if (c.message) {
      EXPECT_NE(log().find(c.message), std::string::npos) << c.ref;
    }
  }
}

TEST_F(I2581Dict, GeneratedNamesCountOnAcrossTranslations) {
  // Takes the digits behind the prefix. It may be called only for a name that starts with
  // "i2581_sym", as a shorter one would be read past its end; the check before the call in the
  // loop makes sure of that.
  auto number = [](const std::string &name) { return std::atoi(name.c_str() + std::strlen("i2581_sym")); };
  std::vector<int> numbers;
  for (int round = 0; round < 2; round++) {
    ASSERT_EQ(walk(doc("")), 0);
    for (int k = 0; k < 2; k++) {
      int lyr = -1;
      // Without an entry name the symbol gets a generated one, the prefix followed by a number.
      ASSERT_EQ(i2581_open_user_symbol(nullptr, &lyr), 0);
      std::string name = sym_name(lyr);
      ASSERT_EQ(name.rfind("i2581_sym", 0), 0u) << name;
      numbers.push_back(number(name));
    }
    end_walk();
  }
  ASSERT_EQ(numbers.size(), 4u);
  // The first number is not fixed, because earlier translations in the same process may have used
  // some. Only the step of 1 between neighbours is required, also from the second name of one walk
  // to the first of the next.
  EXPECT_GE(numbers[0], 1);
  for (size_t i = 1; i < numbers.size(); i++) EXPECT_EQ(numbers[i], numbers[i - 1] + 1);
}

// ---- real documents --------------------------------------------------------------------------------

TEST_F(I2581Dict, RealDocumentsGiveTheirSymbols) {
  TAVTEST_NEED_SHARED_DATA();
  std::string folder = tavtest::shared_data("ipc2581");
  if (std::system("zstd --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "zstd is not installed";
  // Unpacks a document, translates it into a new job and returns the job's symbols with their
  // feature counts. It uses EXPECT because it returns a value, so after a failure it goes on with
  // whatever symbols there are.
  auto load = [&](const char *file) {
    std::string out = dir + "/real.xml";
    std::string cmd = "zstd -q -dc '" + folder + "/" + file + "' > '" + out + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << file;
    // A new job for each document keeps the symbols of the one before out of the counts.
    new_job();
    EXPECT_EQ(tav__i2581_translate(out.c_str(), job), 0) << file;
    std::map<std::string, int> syms;   // name -> features
    char **names = nullptr;
    int n = 0;
    dml__data_list(job, DML_ENT_TYPE_SYM, 0, 0, 0, &names, &n);
    for (int i = 0; i < n; i++) {
      int sym = -1, lyr = -1, count = 0;
      dml__data_exists(DML_ENT_TYPE_SYM, names[i], job, 0, nullptr, &sym);
      // The list gives symbols, but features are counted on a layer, so the symbol's id is first
      // turned into the id of its layer.
      dml__fsym_stpid2lyrid(sym, &lyr);
      dml__f_count(lyr, &count);
      syms[names[i]] = count;
    }
    gen__str_list_text_free(names, n);
    unlink(out.c_str());
    return syms;
  };
  auto tc3 = load("testcase3-revc-full.xml.zst");
  for (const char *u : {"figure_circle_50_+", "figure_diamond_50x65", "figure_triangle_50x50", "figure_circle_625_a",
                        "figure_diamond_30x30", "figure_triangle_75x75"})
    EXPECT_EQ(tc3.count(u), 1u) << u;
  // Rectangles that are neither turned nor mirrored become standard symbols and do not appear
  // under the name of their entry, so the prefix picks out the copies alone.
  int turned = 0;
  for (auto &s : tc3)
    if (s.first.rfind("rectcenter_", 0) == 0) turned++;
  EXPECT_EQ(turned, 24) << "the 24 turned or mirrored rectangles are copies named after their entries";

  auto tc1 = load("testcase1-revc-full.xml.zst");
  int contours = 0;
  for (auto &s : tc1)
    if (s.first.rfind("shape_", 0) == 0) {
      contours++;
      // A contour entry becomes exactly one feature, whatever the number of its edges.
      EXPECT_EQ(s.second, 1) << s.first;
    }
  EXPECT_EQ(contours, 296);

  auto dm = load("DM0002-IPC-2518.xml.zst");
  int user = 0;
  for (auto &s : dm)
    if (s.first.rfind("ucircle_", 0) == 0 || s.first.rfind("upoly_", 0) == 0 || s.first.rfind("urect_", 0) == 0)
      user++;
  EXPECT_EQ(user, 24);
}

} // namespace
