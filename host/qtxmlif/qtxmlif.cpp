// XML writer of query answers: the document tree, the current position with
// its open elements and levels, and the serialiser with escaping. The public
// contract is in qtxmlif.h; nothing here reads XML.
#include "qtxmlif/qtxmlif.h"

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gen/gen.h"
#include "xml/xml.h"

namespace {

// Builds XML documents in memory and turns them into indented text. Each document keeps its
// elements in one vector, linked by index, and a stack of open entries whose top is the position
// where attributes, text and child elements go. The building calls act on the document chosen by
// g_current, so one must be created or selected first. Writing takes an explicit id instead, and
// both output functions share one recursive serialiser, which leaves the tree unchanged and
// ignores what is still open.
struct xml_node {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attrs;
  std::string text;
  std::vector<int> children;
};

struct open_entry {
  int node;     // element the entry stands on
  bool level;   // true: a level opened on that element, not a new element
};

struct xml_doc {
  // Children refer to elements by index, so growth of this vector does not break the links.
  std::vector<xml_node> nodes;   // node 0 is the root
  std::vector<open_entry> open;  // what is open above the root
};

// A document's id is its slot here. Slots of destroyed documents stay as null pointers, so ids are
// not reused.
std::vector<std::unique_ptr<xml_doc>> &docs() {
  static std::vector<std::unique_ptr<xml_doc>> d;
  return d;
}
int g_current = -1;

// Gives null both for an id out of range and for a destroyed document; callers report the two
// alike.
xml_doc *doc_by_id(int id) {
  if (id < 0 || id >= static_cast<int>(docs().size())) return nullptr;
  return docs()[static_cast<size_t>(id)].get();
}

xml_doc *current() { return doc_by_id(g_current); }

// With nothing open the position is the root, which is why a new document accepts attributes and
// text at once.
int position(const xml_doc *d) { return d->open.empty() ? 0 : d->open.back().node; }

// Element and attribute names: a letter, '_' or ':' (or any byte of a
// multi-byte UTF-8 sequence) first, then also digits, '-' and '.'.
bool name_ok(const char *name) {
  if (!name || !*name) return false;
  size_t n = std::strlen(name);
  for (size_t i = 0; i < n; i++)
    if (static_cast<unsigned char>(name[i]) >= 0x80) {
      size_t len = tav__xml_char_len(reinterpret_cast<const unsigned char *>(name) + i, n - i);
      if (len == 0) return false;
      // The loop's own i++ takes the last step: a three-byte character at index 2 moves i to 4,
      // then 5.
      i += len - 1;
    }
  for (const char *p = name; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
    bool more = (c >= '0' && c <= '9') || c == '-' || c == '.';
    // Digits, '-' and '.' pass anywhere but in first place: "a1" is a name, "1a" is not. Bytes
    // from 0x80 up were already checked as whole sequences above.
    if (!(alpha || (p != name && more))) return false;
  }
  return true;
}

// The value as XML character data: markup characters escaped, and every
// byte that XML 1.0 cannot carry (control characters, bytes that are no
// well-formed UTF-8) written as '?', so any bytes give a well-formed document.
void escape(std::string &out, const std::string &in, bool attribute) {
  tav__xml_escape(out, in.data(), in.size(), attribute ? TAV_XML_ESC_TREE_ATTR : TAV_XML_ESC_TREE_TEXT);
}

void serialise(const xml_doc &d, int node, int depth, std::string &out) {
  const xml_node &n = d.nodes[static_cast<size_t>(node)];
  out.append(static_cast<size_t>(depth) * 2, ' ');
  out += '<';
  out += n.name;
  for (const auto &a : n.attrs) {
    out += ' ';
    out += a.first;
    out += "=\"";
    escape(out, a.second, true);
    out += '"';
  }
  // An element with neither text nor children is closed in its own tag; attributes do not count as
  // content.
  if (n.children.empty() && n.text.empty()) {
    out += "/>\n";
    return;
  }
  out += '>';
  // Text comes before all children, whatever order they were added in. An element with text alone
  // stays on one line, as no break or indent is added.
  escape(out, n.text, false);
  if (!n.children.empty()) {
    out += '\n';
    for (int c : n.children) serialise(d, c, depth + 1, out);
    out.append(static_cast<size_t>(depth) * 2, ' ');
  }
  out += "</";
  out += n.name;
  out += ">\n";
}

int to_string(int doc_id, std::string &out) {
  const xml_doc *d = doc_by_id(doc_id);
  if (!d) return GEN_QTXMLIF_ERR_NO_DOC;
  out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  serialise(*d, 0, 0, out);
  return 0;
}

} // namespace

extern "C" {

int gen__qtxmlif_create(const char *root_name, int *doc_id) {
  if (!doc_id) return GEN_QTXMLIF_ERR_INTERNAL;
  *doc_id = -1;
  // A bad root name leaves the list and the current document as they were, with *doc_id at -1.
  if (!name_ok(root_name)) return GEN_QTXMLIF_ERR_NAME;
  auto d = std::make_unique<xml_doc>();
  d->nodes.push_back(xml_node{root_name, {}, {}, {}});
  docs().push_back(std::move(d));
  g_current = static_cast<int>(docs().size()) - 1;
  *doc_id = g_current;
  return 0;
}

int gen__qtxmlif_set_current(int doc_id) {
  if (!doc_by_id(doc_id)) return GEN_QTXMLIF_ERR_NO_DOC;
  g_current = doc_id;
  return 0;
}

int gen__qtxmlif_get_current(int *doc_id) {
  if (!doc_id) return GEN_QTXMLIF_ERR_INTERNAL;
  *doc_id = current() ? g_current : -1;
  return 0;
}

int gen__qtxmlif_destroy(int doc_id) {
  if (!doc_by_id(doc_id)) return GEN_QTXMLIF_ERR_NO_DOC;
  // Only the slot's content is freed; erasing the slot would shift the ids of later documents.
  docs()[static_cast<size_t>(doc_id)].reset();
  if (g_current == doc_id) g_current = -1;
  return 0;
}

int gen__qtxmlif_open_node(const char *name) {
  xml_doc *d = current();
  if (!d) return GEN_QTXMLIF_ERR_NO_DOC;
  if (!name_ok(name)) return GEN_QTXMLIF_ERR_NAME;
  int parent = position(d);
  d->nodes.push_back(xml_node{name, {}, {}, {}});
  int id = static_cast<int>(d->nodes.size()) - 1;
  // The parent is looked up again by index, since the push_back above may have moved the nodes.
  d->nodes[static_cast<size_t>(parent)].children.push_back(id);
  d->open.push_back(open_entry{id, false});
  return 0;
}

int gen__qtxmlif_add_attr(const char *name, const char *value) {
  xml_doc *d = current();
  if (!d) return GEN_QTXMLIF_ERR_NO_DOC;
  if (!name_ok(name)) return GEN_QTXMLIF_ERR_NAME;
  auto &attrs = d->nodes[static_cast<size_t>(position(d))].attrs;
  const char *v = value ? value : "";
  // XML allows a name once per element, so a repeated name overwrites the value and keeps its
  // first place in the order.
  for (auto &a : attrs)
    if (a.first == name) {
      a.second = v;
      return 0;
    }
  attrs.emplace_back(name, v);
  return 0;
}

int gen__qtxmlif_add_text(const char *text) {
  xml_doc *d = current();
  if (!d) return GEN_QTXMLIF_ERR_NO_DOC;
  // Null text adds nothing and still succeeds; repeated calls join their text.
  if (text) d->nodes[static_cast<size_t>(position(d))].text += text;
  return 0;
}

int gen__qtxmlif_open_level(void) {
  xml_doc *d = current();
  if (!d) return GEN_QTXMLIF_ERR_NO_DOC;
  // Repeats the current element on the stack: depth grows by one while the position stays, and one
  // close undoes it.
  d->open.push_back(open_entry{position(d), true});
  return 0;
}

int gen__qtxmlif_close_node(void) {
  xml_doc *d = current();
  if (!d) return GEN_QTXMLIF_ERR_NO_DOC;
  // The root has no entry on the stack, so it cannot be closed. A closed element stays in the
  // tree.
  if (d->open.empty()) return GEN_QTXMLIF_ERR_CLOSE;
  d->open.pop_back();
  return 0;
}

int gen__qtxmlif_depth(int *depth) {
  if (!depth) return GEN_QTXMLIF_ERR_INTERNAL;
  xml_doc *d = current();
  if (!d) return GEN_QTXMLIF_ERR_NO_DOC;
  *depth = static_cast<int>(d->open.size());
  return 0;
}

int gen__qtxmlif_write(int doc_id, FILE *fp) {
  if (!fp) return GEN_QTXMLIF_ERR_INTERNAL;
  std::string out;
  // The whole text is built before any output, so an unknown id writes nothing to the stream.
  if (int s = to_string(doc_id, out)) return s;
  if (std::fwrite(out.data(), 1, out.size(), fp) != out.size()) return GEN_QTXMLIF_ERR_WRITE;
  return 0;
}

int gen__qtxmlif_to_text(int doc_id, char **text) {
  if (!text) return GEN_QTXMLIF_ERR_INTERNAL;
  *text = nullptr;
  std::string out;
  if (int s = to_string(doc_id, out)) return s;
  // One extra byte holds the terminating zero, which the copy below takes from c_str(). On failure
  // *text stays null.
  char *p = static_cast<char *>(gen__mem_malloc(out.size() + 1, 1, __FILE__, __LINE__));
  if (!p) return GEN_QTXMLIF_ERR_INTERNAL;
  std::memcpy(p, out.c_str(), out.size() + 1);
  *text = p;
  return 0;
}

} // extern "C"
