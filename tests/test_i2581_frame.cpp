// IPC-2581 reader frame: the file test, translation results (revision B, units,
// bad and truncated documents), the attribute handlers and typed readers, entity
// name checks, clean state after a failed walk, and every real sample document.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "builder.h"
#include "files.h"
#include "tool.h"
#include "gen/gen.h"
#include "ipc2581/tav_i2581.h"
#include "ipc2581/tav_i2581_int.h"

namespace {

// Start of a revision C document, used by doc() unless a test passes another head. It is 99 bytes
// long: 39 for the XML declaration with its newline and 60 for the root tag. Fixed offsets in this
// file, such as 60, 120 and 420, count from here, so a change of its length moves them to other
// characters.
const char kHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<IPC-2581 revision=\"C\" xmlns=\"http://webstds.ipc.org/2581\">\n";

// A test builds text with doc(), stores it with write(), runs tav__i2581_translate on the path and
// then looks at the status, the log and global_state, the state in which the reader keeps its
// work. The log grows through a whole test, so a count of a message covers the translations made
// so far in it.
class I2581 : public ::testing::Test {
protected:
  std::string dir;
  int job = 0;
  static int serial;

  void SetUp() override {
    std::string tmpl = tavtest::temp_root() + "/tav_i2581_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    job = tavtest::make_job("i2581_test_" + std::to_string(++serial));
    gen__log_set_quiet(1);
    ASSERT_EQ(gen__log_set_file((dir + "/log.txt").c_str()), 0);
  }
  void TearDown() override {
    dml__data_close_no_delete(job);
    // The log is detached from dir/log.txt before the folder that holds it is deleted.
    gen__log_set_file(nullptr);
    gen__log_set_quiet(0);
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string write(const std::string &name, const std::string &text) {
    return tavtest::write_file(dir + "/" + name, text);
  }
  // A document padded with a comment so that it passes the 200-byte file test.
  std::string doc(const std::string &body, const char *head = kHead) {
    // With the default head the padding comment starts at byte 99 and body at byte 307: 99 for the
    // head, 4 to open the comment, 200 blanks and 4 for its end with the newline. The closing root
    // tag is fixed, so head must open an IPC-2581 element.
    return std::string(head) + "<!--" + std::string(200, ' ') + "-->\n" + body +
           "\n</IPC-2581>\n";
  }
  std::string log() const { return tavtest::read_file(dir + "/log.txt"); }
  static size_t count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
    return n;
  }
  // Nothing owned is left in the reader's state.
  static void expect_clean_state() {
    // Plain values such as units_factor and cadheader.units are not checked here: they outlive a
    // translation, and other tests read them after it returns.
    EXPECT_EQ(global_state.local_state, nullptr);
    EXPECT_EQ(global_state.keywords, nullptr);
    EXPECT_EQ(global_state.attr_buf.text, nullptr);
    EXPECT_EQ(global_state.dictstan.tree, nullptr);
    EXPECT_EQ(global_state.dictuser.tree, nullptr);
    EXPECT_EQ(global_state.dictline.tree, nullptr);
    EXPECT_EQ(global_state.cad.layers, nullptr);
  }
};
int I2581::serial = 0;

// ---- file test ------------------------------------------------------------------------------

TEST_F(I2581, FileTestTable) {
  std::string good = doc("");
  std::string bom = "\xEF\xBB\xBF" + good;
  // The XML declaration with its newline takes 22 bytes and the blank comment 258, so the root tag
  // begins at byte 280, past the 200 bytes in which the file test looks for IPC-2581.
  std::string late = "<?xml version=\"1.0\"?>\n<!--" + std::string(250, ' ') + "-->\n" +
                     "<IPC-2581 revision=\"C\"></IPC-2581>\n";
  std::string tab = good;
  // Byte 60 is the closing quote of revision and byte 57, changed further down, is its equals
  // sign, so neither copy is well-formed XML any more. Both still count as documents, because the
  // file test judges the kind of bytes and not the syntax.
  tab[60] = '\t';
  std::string nul = good;
  nul[120] = '\0';
  std::string crlf_ff = good;
  crlf_ff[57] = '\r';
  crlf_ff[100] = '\f';
  mkdir((dir + "/folder").c_str(), 0755);
  struct {
    const char *what;
    std::string path;
    int is_xml;
  } cases[] = {
      {"plain document", write("good.xml", good), 1},
      {"byte-order mark first", write("bom.xml", bom), 1},
      {"CR and form feed", write("crff.xml", crlf_ff), 1},
      {"199 bytes", write("short.xml", good.substr(0, 199)), 0},
      {"exactly 200 bytes", write("exact.xml", good.substr(0, 200)), 1},
      {"tab", write("tab.xml", tab), 1},
      {"NUL", write("nul.xml", nul), 0},
      {"IPC-2581 beyond byte 200", write("late.xml", late), 0},
      {"a folder", dir + "/folder", 0},
      {"missing", dir + "/missing.xml", 0},
  };
  for (auto &c : cases) {
    // The flag starts as 7, which is neither answer, so a call that returned 0 without setting it
    // would fail the next check. A missing file and a folder also return 0: the flag alone says
    // that they are no document.
    unsigned char is_xml = 7;
    EXPECT_EQ(tav__i2581_is_ipc2581_file(c.path.c_str(), &is_xml), 0) << c.what;
    EXPECT_EQ(is_xml, c.is_xml) << c.what;
  }
  unsigned char is_xml = 0;
  EXPECT_EQ(tav__i2581_is_ipc2581_file(nullptr, &is_xml), I2581_ERR_INTERNAL);
  EXPECT_EQ(tav__i2581_is_ipc2581_file(cases[0].path.c_str(), nullptr), I2581_ERR_INTERNAL);
}

// ---- translation results ----------------------------------------------------------------------

TEST_F(I2581, NotIpc2581GivesItsStatusAndLeavesTheJob) {
  size_t children = dml_table[job].children.size();
  std::string p = write("plain.txt", std::string(300, 'x'));
  EXPECT_EQ(tav__i2581_translate(p.c_str(), job), I2581_ERR_NOT_IPC);
  EXPECT_EQ(dml_table[job].children.size(), children);
  EXPECT_EQ(tav__i2581_translate(nullptr, job), I2581_ERR_INTERNAL);
}

TEST_F(I2581, RevisionBReadsToTheEndWithOneWarning) {
  const char head_b[] = "<?xml version=\"1.0\"?>\n<IPC-2581 revision=\"B\">\n";
  const char head_a[] = "<?xml version=\"1.0\"?>\n<IPC-2581 revision=\"A\">\n";
  const char head_none[] = "<?xml version=\"1.0\"?>\n<IPC-2581 name=\"x\">\n";
  std::string body = "<Content/><Ecad name=\"e\"><CadHeader units=\"INCH\"/></Ecad>";
  // I2581_REV_B is a result of its own although the document was read to its end, so a caller must
  // not take every nonzero status for a failure. Revision A and a root without a revision give
  // plain 0.
  EXPECT_EQ(tav__i2581_translate(write("b.xml", doc(body, head_b)).c_str(), job), I2581_REV_B);
  EXPECT_EQ(count(log(), "IPC2581 B is not fully supported"), 1u);
  EXPECT_EQ(global_state.units_factor, 10160000) << "the walk went past the root";
  EXPECT_EQ(tav__i2581_translate(write("a.xml", doc(body, head_a)).c_str(), job), 0);
  EXPECT_EQ(tav__i2581_translate(write("n.xml", doc(body, head_none)).c_str(), job), 0);
  EXPECT_EQ(count(log(), "IPC2581 B is not fully supported"), 1u);
}

TEST_F(I2581, UnitsInForceAndBadUnit) {
  // factor is the number of database units in one document unit: 400 per micron, 400000 per
  // millimetre and 25.4 times 400000 = 10160000 per inch. cad_units is 1 for inch in CadHeader and
  // 0 for metric units or no CadHeader. A refused row ends with factor 0 and I2581_UNSET, so
  // nothing of the row before it survives.
  struct {
    const char *body;
    int status, factor, cad_units;
  } cases[] = {
      {"<Ecad><CadHeader units=\"MICRON\"/></Ecad>", 0, 400, 0},
      {"<Ecad><CadHeader units=\"MILLIMETER\"/></Ecad>", 0, 400000, 0},
      {"<Ecad><CadHeader units=\"INCH\"/></Ecad>", 0, 10160000, 1},
      // The latest units attribute of a dictionary or CadHeader is the one in force.
      {"<Content><DictionaryStandard units=\"INCH\"/></Content>"
       "<Ecad><CadHeader units=\"MILLIMETER\"/></Ecad>",
       0, 400000, 0},
      {"<Content><DictionaryUser units=\"MICRON\"/><DictionaryLineDesc units=\"INCH\"/>"
       "<DictionaryFillDesc units=\"MILLIMETER\"/></Content>",
       0, 400000, 0},
      // A keyword that is no unit, and a text that is no keyword.
      {"<Ecad><CadHeader units=\"ROUND\"/></Ecad>", I2581_ERR_INPUT, 0, I2581_UNSET},
      {"<Ecad><CadHeader units=\"FEET\"/></Ecad>", I2581_ERR_INPUT, 0, I2581_UNSET},
  };
  for (auto &c : cases) {
    EXPECT_EQ(tav__i2581_translate(write("u.xml", doc(c.body)).c_str(), job), c.status) << c.body;
    EXPECT_EQ(global_state.units_factor, c.factor) << c.body;
    EXPECT_EQ(global_state.cad.cadheader.units, c.cad_units) << c.body;
  }
  EXPECT_EQ(count(log(), "units with invalid option value was found"), 2u);
}

TEST_F(I2581, FailedWalksLeaveACleanStateAndTheNextTranslationWorks) {
  // The textString reaches attr_buf.text before the first three failures below happen, so a
  // cleanup that ran only after success would leave it set.
  std::string with_text = "<Content><DictionaryUser units=\"INCH\"><EntryUser id=\"a\">"
                          "<Text textString=\"  kept text  \"/></EntryUser></DictionaryUser>";
  // The cut at 420 falls inside the end tag of DictionaryUser, 113 bytes into the body, so the
  // entry has been read by then. The last row names IPC-2581 in its DOCTYPE, within the first 200
  // bytes, so it passes the file test and is refused later, with a status of its own.
  struct {
    const char *what;
    std::string text;
    int status;
  } cases[] = {
      {"bad value", doc(with_text + "<DictionaryLineDesc units=\"FEET\"/></Content>"),
       I2581_ERR_INPUT},
      {"truncated", doc(with_text + "</Content>").substr(0, 420), TAV_XML_ERR_SYNTAX},
      {"malformed", doc(with_text + "</Contents>"), TAV_XML_ERR_SYNTAX},
      {"entity declarations",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE IPC-2581 [<!ENTITY a \"aaaaaaaaaaaaaaaa\">"
       "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>\n" +
           doc("<Ecad name=\"&b;\"/>", "<IPC-2581 revision=\"B\">"),
       TAV_XML_ERR_DTD},
  };
  for (auto &c : cases) {
    EXPECT_EQ(tav__i2581_translate(write("bad.xml", c.text).c_str(), job), c.status) << c.what;
    expect_clean_state();
    // The good document goes into the same job right after each bad one, so leftovers of the
    // failure would show in its status or in the second state check.
    EXPECT_EQ(tav__i2581_translate(write("ok.xml", doc(with_text + "</Content>")).c_str(), job), 0)
        << "after " << c.what;
    expect_clean_state();
  }
}

// A document with every section, cut at many points: each cut is a syntax
// error of the walk (never a crash or a success) and leaves a clean state.
TEST_F(I2581, EveryCutOfAFullDocumentFailsCleanly) {
  const std::string body =
      "<Content><DictionaryStandard units=\"MILLIMETER\"><EntryStandard id=\"c1\"><Circle diameter=\"1\"/>"
      "</EntryStandard></DictionaryStandard><DictionaryUser units=\"MILLIMETER\"><EntryUser id=\"u1\"><UserSpecial>"
      "<Line startX=\"0\" startY=\"0\" endX=\"1\" endY=\"0\"><LineDesc lineEnd=\"ROUND\" lineWidth=\"0.1\"/></Line>"
      "</UserSpecial></EntryUser></DictionaryUser></Content>"
      "<Bom name=\"bom\"><BomHeader assembly=\"a\" revision=\"1\" affecting=\"true\"><StepRef name=\"s\"/></BomHeader>"
      "<BomItem OEMDesignNumberRef=\"IC\" quantity=\"1\" category=\"ELECTRICAL\"><RefDes name=\"U1\" "
      "packageRef=\"P1\" populate=\"true\" layerRef=\"TOP\"/></BomItem></Bom>"
      "<Ecad name=\"e\"><CadHeader units=\"MILLIMETER\"/><CadData>"
      "<Layer name=\"TOP\" layerFunction=\"CONDUCTOR\" side=\"TOP\" polarity=\"POSITIVE\"/>"
      "<Step name=\"s\"><Datum x=\"0\" y=\"0\"/><Profile><Polygon><PolyBegin x=\"0\" y=\"0\"/>"
      "<PolyStepSegment x=\"9\" y=\"0\"/><PolyStepCurve x=\"9\" y=\"6\" centerX=\"9\" centerY=\"3\" "
      "clockwise=\"false\"/><PolyStepSegment x=\"0\" y=\"0\"/></Polygon></Profile>"
      "<Package name=\"P1\"><Outline><Polygon><PolyBegin x=\"-1\" y=\"-1\"/><PolyStepSegment x=\"1\" y=\"-1\"/>"
      "<PolyStepSegment x=\"1\" y=\"1\"/><PolyStepSegment x=\"-1\" y=\"-1\"/></Polygon></Outline>"
      "<Pin name=\"1\"><Location x=\"0\" y=\"0\"/><RectCenter width=\"0.4\" height=\"0.6\"/></Pin></Package>"
      "<Component refDes=\"U1\" packageRef=\"P1\" layerRef=\"TOP\"><Xform rotation=\"90\"/><Location x=\"3\" "
      "y=\"3\"/></Component><LogicalNet name=\"N1\"><PinRef componentRef=\"U1\" pin=\"1\"/></LogicalNet>"
      "<LayerFeature layerRef=\"TOP\"><Set net=\"N1\"><Pad><Location x=\"3\" y=\"3\"/>"
      "<StandardPrimitiveRef id=\"c1\"/><PinRef pin=\"1\" componentRef=\"U1\"/></Pad></Set>"
      "<Set><Features><Location x=\"5\" y=\"5\"/><UserPrimitiveRef id=\"u1\"/></Features></Set></LayerFeature>"
      "<StepRepeat StepRef=\"b\" x=\"20\" y=\"0\" nx=\"2\" ny=\"1\" dx=\"10\" dy=\"0\" angle=\"0\" mirror=\"false\"/>"
      "</Step></CadData></Ecad>";
  const std::string full = doc(body);
  // The whole document has to succeed first; otherwise the cuts below could fail for a reason
  // other than the cut.
  ASSERT_EQ(tav__i2581_translate(write("full.xml", full).c_str(), job), 0);
  expect_clean_state();
  const size_t end = full.rfind("</IPC-2581>");
  // Cuts fall at 220, 273, 326 and so on, all before the closing root tag, so the root stays open
  // in each. The start lies above 200 because a shorter piece would fail the file test and give
  // I2581_ERR_NOT_IPC instead. The first two cuts are inside the padding comment.
  for (size_t cut = 220; cut < end; cut += 53) {
    // A new job each time: the full document's steps would refuse a second import.
    int cut_job = tavtest::make_job("i2581_cut_" + std::to_string(cut));
    EXPECT_EQ(tav__i2581_translate(write("cut.xml", full.substr(0, cut)).c_str(), cut_job), TAV_XML_ERR_SYNTAX) << cut;
    dml__data_close_no_delete(cut_job);
    expect_clean_state();
  }
}

// ---- attribute handlers and typed readers through a small tree ---------------------------------

int (*probe_fn)() = nullptr;
// The walker's table takes a bare function pointer, so the function to run at the element comes in
// through the global probe_fn. Its result becomes the handler's result; without a function the
// element passes with 0.
int probe_start() { return probe_fn ? probe_fn() : 0; }
const xml_attr_entry probe_attrs[] = {{"padUsage", i2581_attr_pad_usage},
                                      {"units", i2581_attr_units},
                                      {"a", i2581_attr_slot1},
                                      {"b", i2581_attr_slot2},
                                      {"text", i2581_attr_text},
                                      {"pin", i2581_attr_pad_pin},
                                      {"geometry", i2581_attr_geometry},
                                      {nullptr, nullptr}};
const xml_tag_entry probe_root[] = {{"Probe", probe_attrs, nullptr, probe_start, nullptr, 0},
                                    {nullptr, nullptr, nullptr, nullptr, nullptr, 0}};

// Runs single attribute handlers and typed readers in a real walk over one small element. The
// attribute handlers come first and fn follows at the element's start, so fn sees what they stored
// in global_state.
class I2581Probe : public I2581 {
protected:
  // Walks "<Probe attrs/>" with the reader's state set up, running fn at the element.
  int probe(const std::string &attrs, int (*fn)()) {
    probe_fn = fn;
    std::string p = write("probe.xml", "<Probe " + attrs + "/>");
    // i2581_init prepares the state that the handlers write to and i2581_cleanup empties it again,
    // so fn must copy what the test wants to keep. Calling tav__xml_translate directly goes round
    // the 200-byte file test, which this tiny document would not pass.
    EXPECT_EQ(i2581_init(job), 0);
    int s = tav__xml_translate(p.c_str(), probe_root, i2581_xml_event_cb, i2581_xml_skip_cb);
    i2581_cleanup();
    probe_fn = nullptr;
    return s;
  }
};

int seen_usage;
std::string seen_padpin, seen_text, seen_geometry;
int capture() {
  seen_usage = global_state.set_pad_usage;
  seen_padpin = global_state.padpin;
  seen_text = global_state.attr_buf.text ? global_state.attr_buf.text : "<none>";
  seen_geometry = global_state.geometry;
  return 0;
}

TEST_F(I2581Probe, PadUsageKeywords) {
  // The values are 0 for TOE, TERMINATION and MASK, 1 for VIA, 2 and 3 for the global and local
  // fiducial, 4 for a tooling hole and -1 for NONE or blank text. Letter case does not matter,
  // leading blanks are skipped and the first word decides.
  struct {
    const char *value;
    int status, usage;
  } cases[] = {
      {"TOE", 0, 0},          {"termination", 0, 0},   {"Mask", 0, 0},
      {"VIA", 0, 1},          {"globalfiducial", 0, 2}, {"LocalFiducial", 0, 3},
      {"TOOLING_HOLE", 0, 4}, {"NONE", 0, -1},         {"   ", 0, -1},
      {" via  extra", 0, 1},  {"PLANE", I2581_ERR_INPUT, -9},
  };
  for (auto &c : cases) {
    // No usage has the value -9. For PLANE the attribute handler fails and capture does not run,
    // so -9 is still there afterwards, as that row expects.
    seen_usage = -9;
    EXPECT_EQ(probe(std::string("padUsage=\"") + c.value + "\"", capture), c.status) << c.value;
    EXPECT_EQ(seen_usage, c.usage) << c.value;
  }
  EXPECT_EQ(count(log(), "Error: USE - Unrecognized usage field: PLANE \n"), 1u);
}

TEST_F(I2581Probe, TextPinAndGeometryAttributes) {
  std::string long_pin(200, 'p');
  EXPECT_EQ(probe("text=\"  two words \" pin=\"" + long_pin + "\" geometry=\"" +
                      std::string(600, 'g') + "\"",
                  capture),
            0);
  EXPECT_EQ(seen_text, "two words");
  EXPECT_EQ(seen_padpin, std::string(128, 'p')) << "cut to the field";
  EXPECT_EQ(seen_usage, 0) << "a pad pin makes the pad a terminal";
  EXPECT_EQ(seen_geometry, std::string(500, 'g'));
  // Text of nothing but blanks is trimmed away and leaves a null pointer, not an empty string.
  EXPECT_EQ(probe("text=\"   \" pin=\"U1.3\"", capture), 0);
  EXPECT_EQ(seen_text, "<none>");
  EXPECT_EQ(seen_padpin, "U1.3");
  EXPECT_EQ(global_state.attr_buf.text, nullptr);
}

// Typed reads of slot1 by the type in probe_type; results into probe_result.
int probe_type;
int probe_status;
i2581_typed_attr_struc probe_result;
// Reads the handle in slot1 as probe_type and keeps the status and the descriptor for the test. It
// returns 0 even when the read fails, so that a refused value can be told apart from a failed
// walk.
int typed_read() {
  i2581_attr_init(&global_state.attr, probe_type, "a", global_state.attr_buf.slot1);
  probe_status = i2581_attr_read_typed(&global_state.attr);
  probe_result = global_state.attr;
  return 0;
}

TEST_F(I2581Probe, TypedReads) {
  // Many rows sit at the limits of a type: 0 is refused as a positive integer but taken as a
  // nonnegative one, and 255 fits an unsigned byte while 256 does not. A refused value gives
  // I2581_ERR_INPUT and leaves is_valid at 0.
  struct {
    int type;
    const char *text;
    int valid;
    double number;   // int or double value when valid
  } cases[] = {
      {I2581_VAL_OPTION, "INCH", 1, I2581_KW_INCH},
      {I2581_VAL_OPTION, "DIELCORE", 1, 311},
      {I2581_VAL_OPTION, "NoSuchWord", 0, 0},
      {I2581_VAL_DOUBLE, "-1.25", 1, -1.25},
      {I2581_VAL_DOUBLE, "1.2.3", 0, 0},
      {I2581_VAL_NONNEG_DOUBLE, "0", 1, 0},
      {I2581_VAL_NONNEG_DOUBLE, "-0.5", 0, 0},
      {I2581_VAL_DECIMAL, "2.5", 1, 2.5},
      {I2581_VAL_POSITIVE_INT, "3", 1, 3},
      {I2581_VAL_POSITIVE_INT, "0", 0, 0},
      {I2581_VAL_NONNEG_INT, "0", 1, 0},
      {I2581_VAL_NONNEG_INT, "-1", 0, 0},
      {I2581_VAL_UBYTE, "255", 1, 255},
      {I2581_VAL_UBYTE, "256", 0, 0},
      {I2581_VAL_POSITIVE_INT, "x1", 0, 0},
      {I2581_VAL_BOOL, "TRUE", 1, 1},
      {I2581_VAL_BOOL, "0", 1, 0},
      {I2581_VAL_BOOL, "yes", 0, 0},
      {I2581_VAL_ANY_SIMPLE, "x", 0, 0},
      {I2581_VAL_DATE_TIME, "2020-01-01T00:00:00", 0, 0},
  };
  for (auto &c : cases) {
    probe_type = c.type;
    ASSERT_EQ(probe(std::string("a=\"") + c.text + "\"", typed_read), 0);
    EXPECT_EQ(probe_status, c.valid ? 0 : I2581_ERR_INPUT) << c.type << " " << c.text;
    EXPECT_EQ(probe_result.is_valid, c.valid) << c.type << " " << c.text;
    if (!c.valid) continue;
    // These three types deliver their number in value.d and the others in value.i, so the member
    // to compare is chosen by type.
    bool is_double = c.type == I2581_VAL_DOUBLE || c.type == I2581_VAL_NONNEG_DOUBLE ||
                     c.type == I2581_VAL_DECIMAL;
    if (is_double) {
      EXPECT_DOUBLE_EQ(probe_result.value.d, c.number) << c.text;
    } else {
      EXPECT_EQ(probe_result.value.i, static_cast<int>(c.number)) << c.text;
    }
  }
  for (int type : {I2581_VAL_QNAME, I2581_VAL_STRING}) {
    probe_type = type;
    ASSERT_EQ(probe("a=\"Any Text\"", typed_read), 0);
    EXPECT_EQ(probe_status, 0);
    EXPECT_EQ(probe_result.is_valid, 1);
  }
  // The descriptor's handle and type are checked.
  probe_type = 13;
  // Type 13 is not one the reader knows. That is a mistake of the calling code and gives
  // I2581_ERR_INTERNAL, while a bad value in a document gives I2581_ERR_INPUT.
  EXPECT_EQ(probe("a=\"1\"", typed_read), 0);
  EXPECT_EQ(probe_status, I2581_ERR_INTERNAL);
  probe_type = I2581_VAL_STRING;
  EXPECT_EQ(probe("b=\"1\"", typed_read), 0);   // slot1 empty: handle 0
  EXPECT_EQ(probe_status, I2581_ERR_INTERNAL);
  EXPECT_NE(log().find("a with invalid option value was found"), std::string::npos);
  EXPECT_NE(log().find("a with invalid positiveInteger value was found"), std::string::npos);
}

TEST_F(I2581Probe, TrueFalseAndUnsetMark) {
  // The lambda is handed over as a plain function pointer and so cannot capture locals; static
  // variables can be used in it without a capture.
  static int status_true, status_bad;
  static unsigned char v_true, v_bad;
  auto fn = []() {
    v_true = 9;
    status_true = i2581_read_attr_truefalse(global_state.attr_buf.slot1, &v_true);
    v_bad = 9;
    status_bad = i2581_read_attr_truefalse(global_state.attr_buf.slot2, &v_bad);
    return 0;
  };
  EXPECT_EQ(probe("a=\"true\" b=\"1\"", fn), 0);
  EXPECT_EQ(status_true, 0);
  EXPECT_EQ(v_true, 1);
  // This reader refuses the digit 1, although the typed BOOL read accepts 0 for false.
  EXPECT_EQ(status_bad, I2581_ERR_INTERNAL);
  int v = 5, unset = 0;
  // The middle argument chooses the action: 1 asks whether the int carries the unset mark and
  // answers through the third argument, 0 writes the mark and takes a null there. An ordinary 5 is
  // not marked.
  EXPECT_EQ(i2581_magic_int(&v, 1, &unset), 0);
  EXPECT_EQ(unset, 0);
  EXPECT_EQ(i2581_magic_int(&v, 0, nullptr), 0);
  EXPECT_EQ(i2581_magic_int(&v, 1, &unset), 0);
  EXPECT_EQ(unset, 1);
}

// ---- entity names ------------------------------------------------------------------------------

TEST_F(I2581, EntityNameChecks) {
  // The words con, nul and prn are refused regardless of letter case, as the whole name or as the
  // part before a dot; console passes because more letters follow. A dot at the end is refused
  // too, while one inside, as in top_layer.1, is allowed.
  struct {
    const char *name;
    int status;
    const char *message;
  } cases[] = {
      {"console", 0, nullptr},
      {"top_layer.1", 0, nullptr},
      {"Con", I2581_ERR_INPUT, "Illegal name: con\n"},
      {"NUL", I2581_ERR_INPUT, "Illegal name: nul\n"},
      {"prn.x", I2581_ERR_INPUT, "Illegal name: prn.x (prefix illegal)"},
      {"Con.txt", I2581_ERR_INPUT, "(prefix illegal)"},
      {"top.", I2581_ERR_INPUT, "Illegal name: top. (cannot end with .)"},
      {"", I2581_ERR_INPUT, "Illegal name: "},
  };
  for (auto &c : cases) {
    char name[80];
    std::strcpy(name, c.name);
    EXPECT_EQ(i2581_check_entity_name(name), c.status) << c.name;
    if (c.message) {
      EXPECT_NE(log().find(c.message), std::string::npos) << c.name;
    }
  }
  EXPECT_EQ(i2581_check_entity_name(nullptr), I2581_ERR_INPUT);
  EXPECT_NE(log().find("Illegal name: <null>"), std::string::npos);
}

// ---- real documents -----------------------------------------------------------------------------

TEST_F(I2581, EveryRealDocumentIsWalkedToTheEnd) {
  TAVTEST_NEED_SHARED_DATA();
  const char *files[] = {"testcase3-revc-full.xml.zst", "testcase3-reva-full.xml.zst",
                         "DM0002-IPC-2518.xml.zst", "testcase1-revc-full.xml.zst"};
  for (const char *f : files) {
    std::string src = tavtest::shared_data(std::string("ipc2581/") + f);
    std::string out = dir + "/real.xml";
    // Each sample is unpacked to the same path and unlinked at the end of its round, while the job
    // stays the same for all of them.
    std::string cmd = "zstd -q -dc '" + src + "' > '" + out + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << f;
    unsigned char is_xml = 0;
    EXPECT_EQ(tav__i2581_is_ipc2581_file(out.c_str(), &is_xml), 0) << f;
    EXPECT_EQ(is_xml, 1) << f;
    EXPECT_EQ(tav__i2581_translate(out.c_str(), job), 0) << f;
    expect_clean_state();
    EXPECT_NE(global_state.units_factor, 0) << f << ": a units attribute was read";
    unlink(out.c_str());
  }
}

} // namespace

// ---- host program --------------------------------------------------------------------------------

namespace {
// Adds nothing to the fixture; the separate type gives these tests a suite name of their own.
class I2581Tool : public I2581 {};

TEST_F(I2581Tool, ImportCommandCreatesSavesAndReportsTheStatus) {
  std::string b = write("b.xml", doc("<Content/>", "<?xml version=\"1.0\"?>\n<IPC-2581 revision=\"B\">\n"));
  std::string bad = write("bad.xml", doc("<Ecad><CadHeader units=\"FEET\"/></Ecad>"));
  std::string plain = write("plain.txt", std::string(300, 'x'));
  // A revision B import prints its nonzero status and still exits with 0, while the bad unit exits
  // with 1. A file that is no IPC-2581 document prints no status line on standard output.
  struct {
    std::string file;
    int exit_code;
    const char *out;
  } cases[] = {
      {b, 0, "status 656509\n"},
      {bad, 1, "status 656503\n"},
      {plain, 1, ""},
  };
  for (auto &c : cases) {
    // Without --quiet: the status line is not printed under --quiet.
    tavtest::tool_result r = tavtest::run_tav("--db '" + dir + "/db' import ipc2581 '" + c.file + "' --job board");
    EXPECT_EQ(r.code, c.exit_code) << c.file;
    EXPECT_EQ(r.out, c.out) << c.file;
  }
  // The three runs share one database and one job name, so the file found here has also outlasted
  // the two failed runs.
  struct stat st;
  EXPECT_EQ(stat((dir + "/db/board/job.db").c_str(), &st), 0) << "the job was saved";
}
} // namespace
