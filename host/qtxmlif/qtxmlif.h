// XML writer of query answers: documents are small trees of elements (name,
// attributes in the order they were added, text, children) built at a current
// position of the current document, and serialised on demand, well formed
// for any bytes. Reading XML is the walker's (host/xml), not this library's.
#pragma once
#include <cstddef>
#include <cstdio>

// Status codes of the XML writer (module 932).
enum {
  GEN_QTXMLIF_ERR_INTERNAL = 932001,  // bad argument
  GEN_QTXMLIF_ERR_NO_DOC = 932002,    // no current document, or an unknown id
  GEN_QTXMLIF_ERR_NAME = 932003,      // not a well-formed element or attribute name
  GEN_QTXMLIF_ERR_CLOSE = 932004,     // close with nothing open above the root
  GEN_QTXMLIF_ERR_WRITE = 932005      // the stream refused the output
};

extern "C" {

// Makes a new document whose root element is root_name; it becomes the
// current document, with the position at its root. Ids count from 0.
int gen__qtxmlif_create(const char *root_name, int *doc_id);
// Makes an existing document current (its position is kept).
int gen__qtxmlif_set_current(int doc_id);
// Id of the current document, -1 when there is none.
int gen__qtxmlif_get_current(int *doc_id);
// Frees a document; when it was current there is no current document after.
int gen__qtxmlif_destroy(int doc_id);

// Building at the current position of the current document:
// open_node adds a child element to the element at the position and moves
// the position into it; add_attr sets an attribute of the element at the
// position (a second value for the same name replaces the first); add_text
// appends character data to it; open_level opens a level on the element at
// the position, so that attributes added until the matching close land on
// that element; close_node closes the innermost open element or level.
int gen__qtxmlif_open_node(const char *name);
int gen__qtxmlif_add_attr(const char *name, const char *value);
int gen__qtxmlif_add_text(const char *text);
int gen__qtxmlif_open_level(void);
int gen__qtxmlif_close_node(void);
// Number of elements and levels open above the root of the current document.
int gen__qtxmlif_depth(int *depth);

// Serialises a document: an XML declaration, then the tree indented by two
// blanks per level; every text and attribute value is escaped, and control
// characters that XML 1.0 cannot carry, and bytes that are no well-formed
// UTF-8, are written as '?'. Names must be well-formed UTF-8.
int gen__qtxmlif_write(int doc_id, FILE *fp);
// The same serialisation into a text allocated with gen__mem_malloc; the
// caller frees it with gen__mem_free.
int gen__qtxmlif_to_text(int doc_id, char **text);

} // extern "C"
