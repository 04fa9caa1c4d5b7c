// The one XML escaper: each writer's form on the same texts, the bytes that
// XML 1.0 cannot carry, and bytes that are not UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "xml/xml.h"

TEST(XmlEscape, FormsOfTheWriters) {
  const std::string all = "a&b<c>d\"e'f\tg\nh\ri\x01j\x7fk\xC3\xA9l";
  struct {
    int form;
    const char *want;
  } cases[] = {
      {0, "a&amp;b&lt;c&gt;d\"e'f\tg\nh\ri\x01j\x7fk\xC3\xA9l"},
      {TAV_XML_ESC_MARKUP, "a&amp;b&lt;c&gt;d&quot;e&apos;f\tg\nh\ri\x01j\x7fk\xC3\xA9l"},
      {TAV_XML_ESC_TREE_TEXT, "a&amp;b&lt;c&gt;d\"e'f\tg\nh&#13;i?j?k\xC3\xA9l"},
      {TAV_XML_ESC_TREE_ATTR, "a&amp;b&lt;c&gt;d&quot;e'f&#9;g&#10;h&#13;i?j?k\xC3\xA9l"},
      {TAV_XML_ESC_HTML, "a&amp;b&lt;c&gt;d&quot;e&#39;f\tg\nhi\x01j\x7fk\xC3\xA9l"},
      {TAV_XML_ESC_IPC2581, "a&amp;b&lt;c&gt;d&quot;e&apos;f&#9;g&#10;h&#13;i_j_k\xC3\xA9l"},
  };
  for (const auto &c : cases) {
    std::string out = "keep:";
    tav__xml_escape(out, all.data(), all.size(), c.form);
    EXPECT_EQ(out, std::string("keep:") + c.want) << c.form;
  }
  // Each byte is looked at once: an inserted entity is not escaped again.
  EXPECT_EQ(tav__xml_escaped("<&>&&", TAV_XML_ESC_MARKUP), "&lt;&amp;&gt;&amp;&amp;");
  EXPECT_EQ(tav__xml_escaped(nullptr, TAV_XML_ESC_MARKUP), "");
  EXPECT_EQ(tav__xml_escape_needed("plain \xC3\xA9 text", 14, TAV_XML_ESC_MARKUP), 0u);
  EXPECT_EQ(tav__xml_escape_needed("a\"b'c", 5, TAV_XML_ESC_MARKUP), 2u);
  EXPECT_EQ(tav__xml_escape_needed("a\"b'c", 5, 0), 0u);
  // A NUL byte inside a counted text is a control byte like the others.
  std::string nul("a\0b", 3), out;
  tav__xml_escape(out, nul.data(), nul.size(), TAV_XML_ESC_TREE_TEXT);
  EXPECT_EQ(out, "a?b");
}

TEST(XmlEscape, BytesThatAreNotUtf8) {
  struct {
    std::string in, want;
  } cases[] = {
      {"caf\xE9", "caf\xC3\xA9"},                       // a lone ISO-8859-1 byte
      {"\xC3\xA9", "\xC3\xA9"},                         // valid two-byte sequence kept
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},                 // valid three-byte sequence kept
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},         // valid four-byte sequence kept
      {"\xC3", "\xC3\x83"},                             // cut sequence at the end
      {"\xE2\x82x", "\xC3\xA2\xC2\x82x"},               // cut sequence before ASCII
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                 // overlong form
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},     // surrogate
      {"\xF5\x80", "\xC3\xB5\xC2\x80"},                 // beyond U+10FFFF
      {"\xE9&", "\xC3\xA9&amp;"},
      {"\xEF\xBF\xBE", "\xC3\xAF\xC2\xBF\xC2\xBE"},       // U+FFFE is no XML character
  };
  for (const auto &c : cases) {
    std::string out;
    tav__xml_escape(out, c.in.data(), c.in.size(), TAV_XML_ESC_MARKUP | TAV_XML_ESC_UTF8);
    EXPECT_EQ(out, c.want) << c.in;
    // The query answers' form writes each such byte as '?'.
    std::string q, qwant;
    tav__xml_escape(q, c.in.data(), c.in.size(), TAV_XML_ESC_TREE_TEXT);
    for (size_t i = 0; i < c.want.size();) {
      unsigned char b = (unsigned char)c.want[i];
      // a byte turned into two (0xC2/0xC3 lead) stands for one '?'
      bool converted = (b == 0xC2 || b == 0xC3) && c.in.find(c.want.substr(i, 2)) == std::string::npos;
      if (converted) {
        qwant += '?';
        i += 2;
      } else if (c.want.compare(i, 5, "&amp;") == 0) {
        qwant += "&amp;";
        i += 5;
      } else {
        qwant += c.want[i++];
      }
    }
    EXPECT_EQ(q, qwant) << c.in;
    // Without the bit the bytes pass unchanged.
    out.clear();
    tav__xml_escape(out, c.in.data(), c.in.size(), 0);
    std::string plain;
    for (char ch : c.in) plain += ch == '&' ? std::string("&amp;") : std::string(1, ch);
    EXPECT_EQ(out, plain);
  }
}
