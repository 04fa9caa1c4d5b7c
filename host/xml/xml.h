// The XML walker of the parsing library: streams a document with expat against a
// static tree of element tables and calls the handlers the rows name. It builds no
// document tree and knows nothing of any format; the tables belong to the readers.
#pragma once
#include <cstddef>

extern "C" {

// ---- element tables ----------------------------------------------------------
// An attribute row: the attribute name and the handler that receives its handle.
// A table is a run of rows closed by a row of zeros.
struct xml_attr_entry {
  const char *name;
  int (*handler)(int handle);
};

// An element row: name, accepted attributes (or none), child table (or none),
// start handler (after the attribute handlers, before the children), end handler
// (after the children), and a reserved word (0). A table is a run of rows closed by
// a row of zeros. Absent handlers do nothing.
struct xml_tag_entry {
  const char *name;
  const xml_attr_entry *attributes;
  const xml_tag_entry *children;
  int (*start)(void);
  int (*end)(void);
  int reserved;
};

// ---- event protocol ------------------------------------------------------------
// The event callback receives:
enum {
  TAV_XML_EVENT_WALK = 0,    // once before the document is read, once after the walk ends
                             // (also after a failed walk)
  TAV_XML_EVENT_ENTER = 1,   // a matched element, before its attribute handlers
  TAV_XML_EVENT_LEAVE = 2    // a matched element, after its end handler
};
// The skip callback is asked once for every matched element, before the ENTER event,
// with a flag word telling what the row holds; a non-zero answer skips the element
// with its whole subtree (no events, no handlers). The answer is not a status.
enum {
  TAV_XML_SKIP_HAS_ATTRS = 1,
  TAV_XML_SKIP_HAS_CHILDREN = 2,
  TAV_XML_SKIP_HAS_START = 4,
  TAV_XML_SKIP_HAS_END = 8
};

// ---- status codes (module 920) --------------------------------------------------
enum {
  TAV_XML_ERR_INTERNAL = 920001,  // bad argument, walk already running, bad handle
  TAV_XML_ERR_ALLOC = 920002,     // memory exhausted
  TAV_XML_ERR_OPEN = 920003,      // the file cannot be opened or read
  TAV_XML_ERR_SYNTAX = 920004,    // not well-formed XML (also a truncated document)
  TAV_XML_ERR_DTD = 920005,       // a document type declaration (not accepted)
  TAV_XML_ERR_ROOT = 920006,      // the document element has no row in the root table
  TAV_XML_ERR_LIMIT = 920007      // the attribute texts of one walk passed 2 GB
};

// Walks the document at path. The document element is matched against root, each
// child element against the child table of its parent's row; names are compared
// without regard to ASCII case. For a matched element: skip callback, ENTER event,
// the handlers of the attribute rows whose attribute is present (in the table's
// order), start handler, children in document order, end handler, LEAVE event.
// Elements without a row are skipped with their subtree; attributes without a row
// are not read; character data is not read. The first non-zero status of a handler
// or of the event callback ends the walk and is returned unchanged. Either callback
// may be null. No DTD, no external entities, no network access. One walk at a time.
int tav__xml_translate(const char *path, const xml_tag_entry *root,
                       int (*event_cb)(int code), int (*skip_cb)(int flags));

// Turns an attribute handle of the running walk into its text: a writable,
// NUL-ended copy of the attribute's value that stays valid until the walk ends.
// Handles are positive and unique per walk; any other value gives
// TAV_XML_ERR_INTERNAL and a null text.
int tav__xml_get_str(int handle, char **text);

// Bytes of the document that the running walk has parsed so far (the offset of the
// event being handled); -1 outside a walk. For progress displays.
long long tav__xml_byte_index(void);

// Line of the document (from 1) of the event being handled: in a start handler
// the line of the element's start tag, in an end handler that of its end tag; -1
// outside a walk. For messages that name where the document is wrong.
long long tav__xml_line(void);

// After a walk that a handler or the event callback ended with a status: the
// line of the document where it ended; -1 after a walk that ended otherwise,
// and during a walk.
long long tav__xml_failed_line(void);

// The row of the innermost open matched element of the running walk: during an
// ENTER event the element being entered; null outside a walk.
const xml_tag_entry *tav__xml_current_row(void);

// ---- escaping ------------------------------------------------------------------
// The one escaper of every XML and HTML text that the system writes. '&', '<'
// and '>' always become "&amp;", "&lt;" and "&gt;"; the form's bits add the
// rest. Bytes of 0x80 and above pass unchanged unless TAV_XML_ESC_UTF8 or
// TAV_XML_ESC_UTF8_QMARK is set; valid UTF-8 excludes overlong forms,
// surrogates, U+FFFE and U+FFFF, which XML cannot carry.
enum {
  TAV_XML_ESC_QUOT = 1,        // '"' -> "&quot;"
  TAV_XML_ESC_APOS = 2,        // '\'' -> "&apos;"
  TAV_XML_ESC_APOS_NUM = 4,    // '\'' -> "&#39;" (HTML)
  TAV_XML_ESC_WS_REFS = 8,     // tab and line feed -> "&#9;", "&#10;" (attribute values)
  TAV_XML_ESC_CR_REF = 16,     // carriage return -> "&#13;"
  TAV_XML_ESC_CR_DROP = 32,    // carriage return left out
  TAV_XML_ESC_CTRL = 64,       // other bytes below 0x20, and 0x7f, -> '?' (XML 1.0 cannot carry them)
  TAV_XML_ESC_UTF8 = 128,      // a byte that is not part of a valid UTF-8 sequence is read as
                               // ISO-8859-1 and written as the UTF-8 of that character
  TAV_XML_ESC_UTF8_QMARK = 256,  // such a byte is written as '?' instead
  TAV_XML_ESC_UNDERSCORE = 512,  // CTRL and UTF8_QMARK write '_' in place of '?'
  // Forms of the writers:
  TAV_XML_ESC_MARKUP = TAV_XML_ESC_QUOT | TAV_XML_ESC_APOS,   // the five entities (ICT)
  // IPC-2581: the five entities, tab, line feed and carriage return as
  // references, other control bytes and bytes that are no UTF-8 as '_'.
  TAV_XML_ESC_IPC2581 = TAV_XML_ESC_MARKUP | TAV_XML_ESC_WS_REFS | TAV_XML_ESC_CR_REF | TAV_XML_ESC_CTRL |
                        TAV_XML_ESC_UTF8_QMARK | TAV_XML_ESC_UNDERSCORE,
  TAV_XML_ESC_TREE_TEXT = TAV_XML_ESC_CR_REF | TAV_XML_ESC_CTRL | TAV_XML_ESC_UTF8_QMARK,   // query answers: text
  TAV_XML_ESC_TREE_ATTR = TAV_XML_ESC_TREE_TEXT | TAV_XML_ESC_QUOT | TAV_XML_ESC_WS_REFS,  // attributes
  TAV_XML_ESC_HTML = TAV_XML_ESC_QUOT | TAV_XML_ESC_APOS_NUM | TAV_XML_ESC_CR_DROP        // web reports
};
// Number of bytes of text (len bytes; a null text is empty) that the form
// changes; 0 means the text can be written as it is.
size_t tav__xml_escape_needed(const char *text, size_t len, int form);
// Length of the UTF-8 sequence of one XML 1.0 character at p (n bytes
// there): gen__str_utf8_len without U+FFFE and U+FFFF; 0 when none.
size_t tav__xml_char_len(const unsigned char *p, size_t n);
} // extern "C"

#include <string>
// Appends the escaped form of text (len bytes) to out.
void tav__xml_escape(std::string &out, const char *text, size_t len, int form);
// The escaped form of a zero-ended text (null: empty).
std::string tav__xml_escaped(const char *text, int form);
