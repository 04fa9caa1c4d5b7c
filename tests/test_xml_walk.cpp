// The XML walker: call order, matching, skipping, status propagation, text handles,
// and refusal of malformed documents and document type declarations.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "files.h"
#include "gen/gen.h"
#include "xml/xml.h"

namespace {

// The walker's handlers take no context argument, so they report through these file-level
// variables. SetUp clears them before each test; a test that walks more than once clears trace and
// events itself. kept, handles and values grow together in note_attr, so one index names the same
// attribute in all three.
std::vector<std::string> trace;
std::vector<char *> kept;          // texts kept until the walk ends
std::vector<int> handles;
std::vector<std::string> values;   // copies, for checks after the walk
int fail_at_start_of = 0;          // which element start returns a status
int events[3];
int skip_answer = 0;

// Reads the text of an attribute through its handle and records it. The function is void because
// ASSERT_EQ can only leave a void function; after a failed read the calling handler still returns
// 0 and the walk goes on. values takes a copy, since the pointer in kept is used only while the
// walk runs.
void note_attr(const char *what, int handle) {
  char *t = nullptr;
  ASSERT_EQ(tav__xml_get_str(handle, &t), 0);
  trace.push_back(std::string(what) + "=" + t);
  kept.push_back(t);
  handles.push_back(handle);
  values.push_back(t);
}
int attr_x(int h) { note_attr("x", h); return 0; }
int attr_y(int h) { note_attr("y", h); return 0; }
int attr_name(int h) { note_attr("name", h); return 0; }
// The two odd statuses, 4242 here and 77 in start_b, let a test see that a handler's value comes
// back from the walk as it was and is not replaced by a code of the walker.
int start_a() { trace.push_back("<a"); return fail_at_start_of == 1 ? 4242 : 0; }
int end_a() { trace.push_back("a>"); return 0; }
int start_b() { trace.push_back("<b"); return fail_at_start_of == 2 ? 77 : 0; }
int end_b() { trace.push_back("b>"); return 0; }
int start_doc() { trace.push_back("<doc"); return 0; }
int end_doc() {
  trace.push_back("doc>");
  // Every text handed out so far is still there and writable.
  for (size_t i = 0; i < kept.size(); i++) {
    char *t = nullptr;
    // Asking again must give the very same pointer, not an equal copy.
    EXPECT_EQ(tav__xml_get_str(handles[i], &t), 0);
    EXPECT_EQ(t, kept[i]);
    // Writing the byte back to itself changes nothing, but would crash if the text lay in
    // read-only memory. An empty text has no byte to write before its terminator.
    if (*t) t[0] = t[0];
  }
  return 0;
}
// Counts calls by event code. As the tests show, code 0 comes once at the beginning and once at
// the end of a walk, code 1 at the start of a matched element that is not skipped, and code 2 at
// its end.
int on_event(int code) {
  if (code >= 0 && code <= 2) events[code]++;
  return 0;
}
int on_skip(int) { return skip_answer; }

const xml_attr_entry a_attrs[] = {{"x", attr_x}, {"y", attr_y}, {nullptr, nullptr}};
const xml_attr_entry b_attrs[] = {{"name", attr_name}, {nullptr, nullptr}};
// Declared ahead so that the B entry can name its own table as its children; B elements nested to
// any depth then reach the same handlers.
extern const xml_tag_entry b_children[];
const xml_tag_entry b_children[] = {
    {"B", b_attrs, b_children, start_b, end_b, 0},   // cyclic, as a table may be
    {"A", a_attrs, nullptr, start_a, end_a, 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0}};
const xml_tag_entry doc_children[] = {
    {"A", a_attrs, nullptr, start_a, end_a, 0},
    {"B", b_attrs, b_children, start_b, end_b, 0},
    {"Plain", nullptr, nullptr, nullptr, nullptr, 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0}};
const xml_tag_entry root[] = {{"Doc", nullptr, doc_children, start_doc, end_doc, 0},
                              {nullptr, nullptr, nullptr, nullptr, nullptr, 0}};

class XmlWalk : public ::testing::Test {
protected:
  std::string dir;
  void SetUp() override {
    std::string tmpl = tavtest::temp_root() + "/tav_xml_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    trace.clear();
    kept.clear();
    handles.clear();
    values.clear();
    fail_at_start_of = 0;
    skip_answer = 0;
    std::memset(events, 0, sizeof events);
    gen__log_set_quiet(1);
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    gen__log_set_quiet(0);
  }
  std::string write(const std::string &text) {
    std::string p = dir + "/doc.xml";
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  int walk(const std::string &text) {
    return tav__xml_translate(write(text).c_str(), root, on_event, on_skip);
  }
  // Each entry is followed by a blank, the last one too, so the expected strings end in a blank.
  std::string joined() const {
    std::string s;
    for (auto &t : trace) s += t + " ";
    return s;
  }
};

TEST_F(XmlWalk, CallsHandlersInTableOrderThenStartChildrenEnd) {
  // Attributes written y-before-x still reach the x handler first; unknown attributes
  // are not read; names match without regard to ASCII case.
  EXPECT_EQ(walk("<?xml version=\"1.0\"?>\n<doc><a Y=\"2\" other=\"o\" x=\"1\"/>"
                 "<B name=\"n1\"><b name=\"n2\"><A y=\"3\"/></b></B></doc>"),
            0);
  EXPECT_EQ(joined(), "<doc x=1 y=2 <a a> name=n1 <b name=n2 <b y=3 <a a> b> b> doc> ");
  // Two calls of code 0 frame the walk. Five elements match (doc, a, B, b and A), which gives five
  // calls each of codes 1 and 2.
  EXPECT_EQ(events[0], 2);
  EXPECT_EQ(events[1], 5);
  EXPECT_EQ(events[2], 5);
}

TEST_F(XmlWalk, SkipsUnknownElementsWithTheirSubtree) {
  EXPECT_EQ(walk("<Doc><Unknown><A x=\"9\"/></Unknown><Plain><A x=\"8\"/></Plain>"
                 "<A x=\"1\"/></Doc>"),
            0);
  // A inside Unknown is not reached; Plain has no child table, so its A is skipped too.
  EXPECT_EQ(joined(), "<doc x=1 <a a> doc> ");
}

TEST_F(XmlWalk, SkipCallbackAnswerSkipsMatchedElements) {
  skip_answer = 1;
  EXPECT_EQ(walk("<Doc><A x=\"1\"/></Doc>"), 0);
  EXPECT_EQ(joined(), "");   // the root itself was skipped
  EXPECT_EQ(events[0], 2);
  EXPECT_EQ(events[1], 0);
}

// The start of A fails in the first case, so neither a> nor doc> follows. In the second case A is
// finished before B fails, and the A inside B is not entered.
TEST_F(XmlWalk, FirstStatusStopsTheWalkUnchanged) {
  struct { int fail_at; int status; const char *trace; } cases[] = {
      {1, 4242, "<doc x=1 <a "},
      {2, 77, "<doc x=1 <a a> name=n <b "},
  };
  for (auto &c : cases) {
    trace.clear();
    std::memset(events, 0, sizeof events);
    fail_at_start_of = c.fail_at;
    EXPECT_EQ(walk("<Doc><A x=\"1\"/><B name=\"n\"><A x=\"2\"/></B><A x=\"3\"/></Doc>"),
              c.fail_at == 1 ? 4242 : 77);
    EXPECT_EQ(joined(), c.trace);
    EXPECT_EQ(events[0], 2) << "the closing event comes after a failed walk too";
  }
}

TEST_F(XmlWalk, HandlesArePositiveUniqueAndTextsOutliveTheirElement) {
  std::string doc = "<Doc>";
  // 3000 A elements, one B and a last A give 3002 texts: index 3000 is the 3 MiB name and 3001 the
  // empty y. After sorting, a positive first handle proves that none is zero or negative, and
  // equal neighbours would show a handle given twice.
  for (int i = 0; i < 3000; i++)
    doc += "<A x=\"" + std::to_string(i) + std::string(400, 'v') + "\"/>";
  doc += "<B name=\"" + std::string(3 << 20, 'L') + "\"/>";   // longer than a chunk
  doc += "<A y=\"\"/></Doc>";
  EXPECT_EQ(walk(doc), 0);
  ASSERT_EQ(handles.size(), 3002u);
  std::vector<int> sorted = handles;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_GT(sorted.front(), 0);
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  EXPECT_EQ(values[3000], std::string(3 << 20, 'L'));
  EXPECT_EQ(values[3001], "");
  EXPECT_EQ(values[2999], "2999" + std::string(400, 'v'));
  // After the walk the handles are gone.
  char *t = reinterpret_cast<char *>(1);
  // The pointer starts as non-null, so the next check proves that a refused call sets it to null.
  EXPECT_EQ(tav__xml_get_str(handles[0], &t), TAV_XML_ERR_INTERNAL);
  EXPECT_EQ(t, nullptr);
}

TEST_F(XmlWalk, BadHandlesAreRefused) {
  char *t = nullptr;
  for (int h : {0, -1, 1, 1 << 30}) EXPECT_EQ(tav__xml_get_str(h, &t), TAV_XML_ERR_INTERNAL) << h;
  EXPECT_EQ(tav__xml_get_str(1, nullptr), TAV_XML_ERR_INTERNAL);
}

TEST_F(XmlWalk, BadDocumentsGiveTheirStatus) {
  struct { const char *doc; int status; } cases[] = {
      {"<Doc><A x=\"1\"/>", TAV_XML_ERR_SYNTAX},                 // truncated
      {"<Doc><A x=\"1\"></Doc>", TAV_XML_ERR_SYNTAX},            // mismatched tag
      {"<Doc><A x=\"1\" x=\"2\"/></Doc>", TAV_XML_ERR_SYNTAX},   // duplicate attribute
      {"", TAV_XML_ERR_SYNTAX},
      {"<Doc>&undefined;</Doc>", TAV_XML_ERR_SYNTAX},
      {"<Other/>", TAV_XML_ERR_ROOT},
      {"<!DOCTYPE Doc [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;\">]>"
       "<Doc><A x=\"&b;&b;&b;&b;\"/></Doc>",
       TAV_XML_ERR_DTD},
      {"<!DOCTYPE Doc SYSTEM \"http://127.0.0.1:9/x.dtd\"><Doc/>", TAV_XML_ERR_DTD},
  };
  for (auto &c : cases) {
    trace.clear();
    std::memset(events, 0, sizeof events);
    EXPECT_EQ(walk(c.doc), c.status) << c.doc;
    EXPECT_EQ(events[0], 2) << c.doc;
    // Entity a stands for ten letters a, so a trace entry with "aaaa" would mean that the
    // declaration had been expanded before the document was refused.
    for (auto &t : trace) EXPECT_EQ(t.find("aaaa"), std::string::npos);
  }
  EXPECT_EQ(tav__xml_translate((dir + "/missing.xml").c_str(), root, on_event, on_skip),
            TAV_XML_ERR_OPEN);
  EXPECT_EQ(tav__xml_translate(dir.c_str(), root, on_event, on_skip), TAV_XML_ERR_OPEN);
  EXPECT_EQ(tav__xml_translate(nullptr, root, on_event, on_skip), TAV_XML_ERR_INTERNAL);
}

TEST_F(XmlWalk, ReadsPredefinedEntitiesAndByteOrderMark) {
  EXPECT_EQ(walk("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                 "<Doc><A x=\"a&amp;b&lt;&#65;\"/></Doc>"),
            0);
  EXPECT_EQ(joined(), "<doc x=a&b<A <a a> doc> ");
}

int nested_walk_status = 0;
// Starts a second walk from inside a handler of the first. An empty document gives
// TAV_XML_ERR_SYNTAX, so TAV_XML_ERR_INTERNAL shows that the nested call was refused for running
// inside a walk and not for the content of /dev/null.
int start_nested() {
  nested_walk_status = tav__xml_translate("/dev/null", root, nullptr, nullptr);
  return 0;
}
const xml_tag_entry nested_root[] = {{"Doc", nullptr, nullptr, start_nested, nullptr, 0},
                                     {nullptr, nullptr, nullptr, nullptr, nullptr, 0}};

TEST_F(XmlWalk, OneWalkAtATime) {
  EXPECT_EQ(tav__xml_translate(write("<Doc/>").c_str(), nested_root, nullptr, nullptr), 0);
  EXPECT_EQ(nested_walk_status, TAV_XML_ERR_INTERNAL);
}

} // namespace
