// The escaper of every XML and HTML text the system writes (ICT XML, the
// IPC-2581 document, the query answers' serialiser, the web reports): one
// table of replacements chosen by the form's bits. It writes no files.
#include <cstring>
#include <string>

#include "gen/gen.h"
#include "xml/xml.h"

namespace {

// The replacement of one ASCII byte under a form, or null to keep it.
const char *replacement(unsigned char c, int form) {
  switch (c) {
  case '&': return "&amp;";
  case '<': return "&lt;";
  case '>': return "&gt;";
  case '"': return (form & TAV_XML_ESC_QUOT) ? "&quot;" : nullptr;
  case '\'':
    if (form & TAV_XML_ESC_APOS) return "&apos;";
    return (form & TAV_XML_ESC_APOS_NUM) ? "&#39;" : nullptr;
  case '\t': return (form & TAV_XML_ESC_WS_REFS) ? "&#9;" : nullptr;
  case '\n': return (form & TAV_XML_ESC_WS_REFS) ? "&#10;" : nullptr;
  case '\r':
    if (form & TAV_XML_ESC_CR_REF) return "&#13;";
    return (form & TAV_XML_ESC_CR_DROP) ? "" : nullptr;
  default:
    if ((c < 0x20 || c == 0x7f) && (form & TAV_XML_ESC_CTRL)) return (form & TAV_XML_ESC_UNDERSCORE) ? "_" : "?";
    return nullptr;
  }
}

// Walks the text, handing each run to keep(p, n) and each replacement to put(s).
template <class Keep, class Put> void walk(const char *text, size_t len, int form, Keep keep, Put put) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  size_t start = 0, i = 0;
  while (i < len) {
    unsigned char c = p[i];
    if (c < 0x80) {
      const char *r = replacement(c, form);
      if (r) {
        keep(text + start, i - start);
        put(r);
        start = i + 1;
      }
      i++;
      continue;
    }
    if (!(form & (TAV_XML_ESC_UTF8 | TAV_XML_ESC_UTF8_QMARK))) {
      i++;
      continue;
    }
    size_t n = tav__xml_char_len(p + i, len - i);
    if (n) {
      i += n;
      continue;
    }
    keep(text + start, i - start);
    char two[3] = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)), 0};
    put((form & TAV_XML_ESC_UTF8_QMARK) ? ((form & TAV_XML_ESC_UNDERSCORE) ? "_" : "?") : two);
    start = ++i;
  }
  keep(text + start, len - start);
}

} // namespace

extern "C" size_t tav__xml_char_len(const unsigned char *p, size_t n) {
  size_t len = gen__str_utf8_len(p, n, 0);
  if (len == 3 && p[0] == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)) return 0;   // U+FFFE, U+FFFF
  return len;
}

extern "C" size_t tav__xml_escape_needed(const char *text, size_t len, int form) {
  if (!text) return 0;
  size_t changed = 0;
  walk(text, len, form, [](const char *, size_t) {}, [&](const char *) { changed++; });
  return changed;
}

void tav__xml_escape(std::string &out, const char *text, size_t len, int form) {
  if (!text) return;
  walk(text, len, form, [&](const char *s, size_t n) { out.append(s, n); }, [&](const char *r) { out += r; });
}

std::string tav__xml_escaped(const char *text, int form) {
  std::string out;
  if (text) tav__xml_escape(out, text, std::strlen(text), form);
  return out;
}
