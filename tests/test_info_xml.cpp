// XML answers of the info utility: node shapes with and without the unique
// flag, value and count nodes by the info options, the read-back of feature
// text, the XML parameter string, and the XML writer library itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "gen/gen.h"
#include "info/tav_info.h"
#include "info/tav_info_int.h"
#include "qtxmlif/qtxmlif.h"

namespace {

// The writer receives p.data() without a length, so the list has to end with an entry whose name
// is null. The second field numbers the parameters from 0, in step with the slots that element()
// fills.
std::vector<param_def> params(std::initializer_list<const char *> names) {
  std::vector<param_def> p;
  int u = 0;
  for (const char *n : names) p.push_back(param_def{n, u++, true});
  p.push_back(param_def{nullptr, 0, false});
  return p;
}

// Slot k holds the value of parameter k. The strings go through the info pool, which the fixture
// resets before and after each test, so elements have to be built inside the test that uses them.
// EXPECT is used because the fatal ASSERT macros work only in functions that return void.
param_str element(std::initializer_list<const char *> values) {
  param_str e{};
  int k = 0;
  for (const char *v : values) EXPECT_EQ(info_pool_add_str(&e.slot[k++], v), 0);
  return e;
}

// The serialised document without its declaration and root element.
std::string body(int doc) {
  char *text = nullptr;
  EXPECT_EQ(gen__qtxmlif_to_text(doc, &text), 0);
  std::string s(text);
  GEN_FREE(text);
  size_t start = s.find("<info>\n");
  size_t end = s.rfind("</info>");
  // Without both root tags the whole text is returned, so that a failed comparison shows what was
  // written.
  if (start == std::string::npos || end == std::string::npos) return s;
  // 7 is the length of the opening tag with its newline.
  return s.substr(start + 7, end - start - 7);
}

// The XML writer takes its document and mode from the global state, so the fixture points that
// state at a fresh document and puts it back afterwards. Otherwise later tests in the same process
// would still answer in XML.
struct InfoXml : ::testing::Test {
  int doc = -1;
  void SetUp() override {
    info_pool_reset();
    ASSERT_EQ(gen__qtxmlif_create("info", &doc), 0);
    state.xml_id = doc;
    state.output_method = INFO_XML;
    info_xml_unique = 0;
  }
  void TearDown() override {
    gen__qtxmlif_destroy(doc);
    state.xml_id = -1;
    state.output_method = INFO_SCRIPT;
    info_xml_unique = 0;
    info_pool_reset();
  }
};

TEST_F(InfoXml, NodeShapesByOptionsAndUniqueFlag) {
  auto p = params({"xmin", "ymin", "xmax", "ymax"});
  // The third value is empty on purpose: it is written as two quote characters, escaped as
  // &quot;&quot;, and not as an empty attribute.
  param_str e = element({"0", "1", "", "3"});
  int count = -1;
  ASSERT_EQ(info_write_xml("LIMITS", p.data(), 0, -1, &e, 1, 3, &count), 0);
  // For a single answer the count is the number of parameters, 4 here; for a list it is the number
  // of elements.
  EXPECT_EQ(count, 4);
  EXPECT_EQ(body(doc),
            "  <data name=\"LIMITS\">\n"
            "    <param name=\"xmin\" val=\"0\"/>\n"
            "    <param name=\"ymin\" val=\"1\"/>\n"
            "    <param name=\"xmax\" val=\"&quot;&quot;\"/>\n"
            "    <param name=\"ymax\" val=\"3\"/>\n"
            "  </data>\n"
            "  <data name=\"LIMITS\" data_count=\"4\"/>\n");
  // The options are bits: 1 writes the values, 2 writes the count node, 3 writes both. With the
  // unique flag the data name becomes the node name and the parameters become its attributes.
  struct {
    int unique, opts;
    const char *want;
  } cases[] = {
      {0, 2, "  <data name=\"LIMITS\" data_count=\"4\"/>\n"},
      {0, 1, "  <data name=\"LIMITS\">\n    <param name=\"xmin\" val=\"0\"/>\n"
             "    <param name=\"ymin\" val=\"1\"/>\n    <param name=\"xmax\" val=\"&quot;&quot;\"/>\n"
             "    <param name=\"ymax\" val=\"3\"/>\n  </data>\n"},
      {1, 3, "  <LIMITS xmin=\"0\" ymin=\"1\" xmax=\"&quot;&quot;\" ymax=\"3\"/>\n"
             "  <LIMITS data_count=\"4\"/>\n"},
  };
  for (auto &c : cases) {
    // Nodes are appended to the document, so each case needs a new one, or body() would also
    // return what the earlier cases wrote.
    gen__qtxmlif_destroy(doc);
    ASSERT_EQ(gen__qtxmlif_create("info", &doc), 0);
    info_xml_unique = static_cast<unsigned char>(c.unique);
    count = -1;
    ASSERT_EQ(info_write_xml("LIMITS", p.data(), 0, -1, &e, 1, c.opts, &count), 0);
    // The count is returned whatever the options are, even when they leave out the count node.
    EXPECT_EQ(count, 4);
    EXPECT_EQ(body(doc), c.want) << c.unique << " " << c.opts;
  }
}

TEST_F(InfoXml, ListsAndEmptyAnswers) {
  param_str names[] = {element({"a"}), element({"b"})};
  int count = -1;
  // Without parameters the list argument decides the shape: 1 puts the values in val child nodes,
  // 0 puts the one value in an attribute.
  ASSERT_EQ(info_write_xml("JOBS_LIST", nullptr, 1, -1, names, 2, 3, &count), 0);
  ASSERT_EQ(info_write_xml("PATH", nullptr, 0, -1, names, 1, 3, &count), 0);
  // An empty list still writes its node, with the two quote characters as its value and a count of
  // 0.
  ASSERT_EQ(info_write_xml("STEPS_LIST", nullptr, 1, -1, nullptr, 0, 3, &count), 0);
  EXPECT_EQ(count, 0);
  auto p = params({"step", "nx"});
  param_str es[] = {element({"s1", "2"}), element({"s2", "3"})};
  // Deselecting nx drops it from the output but not from the elements: slot 1 is still filled, so
  // slots and parameters stay in step. The count remains 2, one for each row.
  p[1].selected = false;
  ASSERT_EQ(info_write_xml("SR", p.data(), 1, -1, es, 2, 3, &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(body(doc),
            "  <data name=\"JOBS_LIST\">\n    <val>a</val>\n    <val>b</val>\n  </data>\n"
            "  <data name=\"JOBS_LIST\" data_count=\"2\"/>\n"
            "  <data name=\"PATH\" val=\"a\"/>\n"
            "  <data name=\"PATH\" data_count=\"1\"/>\n"
            "  <data name=\"STEPS_LIST\" val=\"&quot;&quot;\"/>\n"
            "  <data name=\"STEPS_LIST\" data_count=\"0\"/>\n"
            "  <data name=\"SR\">\n    <param name=\"step\" val=\"s1\"/>\n  </data>\n"
            "  <data name=\"SR\">\n    <param name=\"step\" val=\"s2\"/>\n  </data>\n"
            "  <data name=\"SR\" data_count=\"2\"/>\n");
}

TEST_F(InfoXml, UniqueAttrListsByName) {
  info_xml_unique = 1;
  auto p = params({"name", "val"});
  // With the unique flag the rows of ATTR share one node and each attribute's name becomes a node
  // name. An XML name may not begin with a dot, so .comment turns into _comment, while the inner
  // dot of user.x turns into a dash.
  param_str es[] = {element({".comment", "hello"}), element({"user.x", "1"})};
  int count = -1;
  ASSERT_EQ(info_write_xml("ATTR", p.data(), 1, -1, es, 2, 3, &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(body(doc),
            "  <ATTR>\n    <_comment val=\"hello\"/>\n    <user-x val=\"1\"/>\n  </ATTR>\n"
            "  <ATTR data_count=\"2\"/>\n");
  // EXISTS is written whatever the options are.
  ASSERT_EQ(info_xml_exists("no"), 0);
  EXPECT_NE(body(doc).find("  <EXISTS val=\"no\"/>\n"), std::string::npos);
}

TEST_F(InfoXml, FeatureTextReadBack) {
  FILE *fp = std::tmpfile();
  ASSERT_NE(fp, nullptr);
  // Five records are expected: P, S, OB, OS and OE. The heading and the blank line are not
  // counted. The first two characters of a record are dropped, so "#P 1 2" becomes " 1 2" and "#OB
  // 0 0 I" becomes "B 0 0 I".
  std::fputs("### Layer - top features data ###\n#P 1 2 r10 P 10 0 N 1;\n#S P 0 2;\n"
             "#OB 0 0 I\n#OS 1 0\n#OE\n\n",
             fp);
  int count = -1;
  ASSERT_EQ(info_xml_free_text(fp, "FEATURES", 3, &count), 0);
  EXPECT_EQ(count, 5);
  // The file is left rewound so that the next text is written over this one. The read stops at the
  // position where writing ended, which keeps the remains of a longer earlier text out of the
  // count.
  EXPECT_EQ(std::ftell(fp), 0);
  std::string b = body(doc);
  EXPECT_NE(b.find("<val> 1 2 r10 P 10 0 N 1;\n</val>"), std::string::npos);
  EXPECT_NE(b.find("<val>B 0 0 I\n</val>"), std::string::npos);
  EXPECT_NE(b.find("<data name=\"FEATURES\" data_count=\"5\"/>"), std::string::npos);
  // A shorter second text reads only what it wrote.
  std::fputs("#L 0 0 1 1 r5 P 0 1;\n", fp);
  ASSERT_EQ(info_xml_free_text(fp, "FEATURES", 2, &count), 0);
  EXPECT_EQ(count, 1);
  // The refusal of PROF is expected, so its log output is silenced for that one call.
  gen__log_set_quiet(1);
  EXPECT_EQ(info_xml_free_text(fp, "PROF", 3, &count), INFO_ERR_INTERNAL);
  gen__log_set_quiet(0);
  std::fclose(fp);
}

TEST_F(InfoXml, ParameterString) {
  // A bar separates parameters and a semicolon separates values. An empty value between two
  // semicolons counts, so "a;b;;x" gives four. A parameter that is present without usable values
  // is found with a count of 0, which differs from one that is absent.
  struct {
    const char *text;
    bool found;
    std::vector<std::string> values;
  } cases[] = {
      {"layers=a;b;;x|filter=z", true, {"a", "b", "", "x"}},
      {"filter=z|layers=top", true, {"top"}},
      {"layers==a", true, {}},
      {"layers=|filter=z", true, {}},
      {"filter=z", false, {}},
  };
  for (auto &c : cases) {
    // The function takes a writable string, so each case passes its own copy and not the literal.
    std::string copy = c.text;
    char **values = nullptr;
    int n = -1;
    bool found = false;
    ASSERT_EQ(info_xml_param_values(copy.data(), "layers", &values, &n, 0, &found), 0) << c.text;
    EXPECT_EQ(found, c.found) << c.text;
    // A wrong count has to end the test here, since the loop below indexes the expected values
    // with it.
    ASSERT_EQ(n, static_cast<int>(c.values.size())) << c.text;
    for (int i = 0; i < n; i++) {
      EXPECT_EQ(values[i], c.values[static_cast<size_t>(i)]) << c.text;
      // The caller owns both the strings and the array, and frees the strings first because the
      // array is the only way to reach them.
      GEN_FREE(values[i]);
    }
    GEN_FREE(values);
  }
}

// The only test of this program that runs XML requests: the temporary file
// is made once, exclusively and private, and reused.
TEST(InfoXmlRequest, TemporaryFileIsMadeOnceAndPrivate) {
  char dir[GEN_PATH_MAX];
  ASSERT_EQ(gen__fs_tempname(nullptr, "info_tmp", dir), 0);
  ASSERT_EQ(gen__fs_create_dir(dir, 0700, 0, nullptr), 0);
  // The directory has to be configured before the first XML request, because the file made then is
  // kept for the later ones.
  gen__cfg_set("tmp_dir", dir);
  int doc = -1;
  ASSERT_EQ(gen__qtxmlif_create("info", &doc), 0);
  int count = -1;
  // The second pass is what proves the reuse: a file made per request would bring the number of
  // matches to 2.
  for (int i = 0; i < 2; i++) {
    ASSERT_EQ(tav__info_xml("-t root -d exists", 0, doc, 3, &count, nullptr), 0);
    char **names = nullptr;
    int n = 0;
    ASSERT_EQ(gen__fs_dir(dir, "info_*", &names, &n, 1), 0);
    ASSERT_EQ(n, 1);
    std::string path = std::string(dir) + "/" + names[0];
    gen__str_list_text_free(names, n);
    gen_file_info_struc fi;
    ASSERT_EQ(gen__unix_file_info(path.c_str(), &fi), 0);
    // The mask removes the file type bits; 0600 leaves reading and writing to the owner and
    // nothing to others.
    EXPECT_EQ(fi.mode & 0777, 0600);
  }
  gen__cfg_set("tmp_dir", nullptr);
  gen__qtxmlif_destroy(doc);
  gen__fs_deldir(dir, 0);
}

TEST(QtXmlIf, TreeLevelsEscapingAndErrors) {
  int doc = -1;
  ASSERT_EQ(gen__qtxmlif_create("root", &doc), 0);
  // The building calls take no document argument and work on the current document, which is why
  // they fail with the no-document error once it is destroyed.
  ASSERT_EQ(gen__qtxmlif_open_node("a"), 0);
  ASSERT_EQ(gen__qtxmlif_add_attr("q", "first"), 0);
  // The apostrophe stays as it is because attributes are written in double quotes. Tab and newline
  // become character references, since an XML parser would turn the raw characters into blanks.
  ASSERT_EQ(gen__qtxmlif_add_attr("e", "<\"&'>\t\n"), 0);
  ASSERT_EQ(gen__qtxmlif_open_level(), 0);
  ASSERT_EQ(gen__qtxmlif_add_attr("lvl", "1"), 0);   // lands on <a>
  // This closes the level and not the node, so the next attribute and the text still reach a, at
  // depth 1. The close after the depth check ends a, and the one after that finds just the root
  // and is refused.
  ASSERT_EQ(gen__qtxmlif_close_node(), 0);
  ASSERT_EQ(gen__qtxmlif_add_attr("q", "again"), 0);  // replaces
  // Byte 1 is not a legal character in XML 1.0, even as a reference, so it is written as a
  // question mark.
  ASSERT_EQ(gen__qtxmlif_add_text("x < y & \x01"), 0);
  int depth = 0;
  ASSERT_EQ(gen__qtxmlif_depth(&depth), 0);
  EXPECT_EQ(depth, 1);
  ASSERT_EQ(gen__qtxmlif_close_node(), 0);
  EXPECT_EQ(gen__qtxmlif_close_node(), GEN_QTXMLIF_ERR_CLOSE);
  // Refused names leave no trace in the document, as the full text compared below shows.
  EXPECT_EQ(gen__qtxmlif_open_node("1bad"), GEN_QTXMLIF_ERR_NAME);
  EXPECT_EQ(gen__qtxmlif_add_attr("a b", "v"), GEN_QTXMLIF_ERR_NAME);
  char *text = nullptr;
  ASSERT_EQ(gen__qtxmlif_to_text(doc, &text), 0);
  EXPECT_STREQ(text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n"
                     "  <a q=\"again\" e=\"&lt;&quot;&amp;'&gt;&#9;&#10;\" lvl=\"1\">x &lt; y &amp; ?</a>\n</root>\n");
  GEN_FREE(text);
  ASSERT_EQ(gen__qtxmlif_destroy(doc), 0);
  EXPECT_EQ(gen__qtxmlif_open_node("a"), GEN_QTXMLIF_ERR_NO_DOC);
  EXPECT_EQ(gen__qtxmlif_to_text(doc, &text), GEN_QTXMLIF_ERR_NO_DOC);
}

} // namespace
