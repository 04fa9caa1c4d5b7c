// The XML walker: expat streaming parse of one file against a static element tree,
// calling the rows' handlers, with the attribute text store behind the handles.
// It holds no format knowledge; the tables and handlers belong to the readers.
#include "xml/xml.h"

#include <expat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gen/gen.h"

namespace {

// ---- attribute text store ------------------------------------------------------
// Texts live in chunks of 1 MiB; a handle is (chunk index << 20) | offset, so no
// table of handles is needed. Offset 0 of chunk 0 is never handed out, so every
// handle is positive. A text longer than a chunk gets a chunk of its own at offset 0.
constexpr int kChunkBits = 20;
constexpr size_t kChunkSize = size_t(1) << kChunkBits;
constexpr size_t kMaxChunks = size_t(1) << (31 - kChunkBits);   // handles stay below 2^31

struct chunk {
  char *data;
  size_t used;
};

struct text_store {
  std::vector<chunk> chunks;
  size_t cur = 0;   // chunk that takes the next short text

  void release() {
    for (auto &c : chunks) std::free(c.data);
    chunks.clear();
    cur = 0;
  }

  int add_chunk(size_t size, size_t *idx) {
    if (chunks.size() >= kMaxChunks) return TAV_XML_ERR_LIMIT;
    char *d = static_cast<char *>(std::malloc(size));
    if (!d) return TAV_XML_ERR_ALLOC;
    chunks.push_back({d, 0});
    *idx = chunks.size() - 1;
    return 0;
  }

  int start() {
    release();
    size_t idx = 0;
    int s = add_chunk(kChunkSize, &idx);
    if (s) return s;
    chunks[0].data[0] = '\0';
    chunks[0].used = 1;
    return 0;
  }

  // Copies text into the store; *handle receives its handle.
  int put(const char *text, int *handle) {
    size_t n = std::strlen(text) + 1;
    size_t idx = 0;
    if (n > kChunkSize) {
      int s = add_chunk(n, &idx);
      if (s) return s;
    } else {
      if (chunks[cur].used + n > kChunkSize) {
        int s = add_chunk(kChunkSize, &idx);
        if (s) return s;
        cur = idx;
      }
      idx = cur;
    }
    chunk &c = chunks[idx];
    std::memcpy(c.data + c.used, text, n);
    *handle = static_cast<int>((idx << kChunkBits) | c.used);
    c.used += n;
    return 0;
  }

  char *get(int handle) {
    if (handle <= 0) return nullptr;
    size_t idx = static_cast<size_t>(handle) >> kChunkBits;
    size_t off = static_cast<size_t>(handle) & (kChunkSize - 1);
    if (idx >= chunks.size() || off >= chunks[idx].used) return nullptr;
    if (idx == 0 && off == 0) return nullptr;
    return chunks[idx].data + off;
  }
};

// ---- walk state -----------------------------------------------------------------
struct walk_state {
  bool running = false;
  XML_Parser parser = nullptr;
  const xml_tag_entry *root = nullptr;
  int (*event_cb)(int) = nullptr;
  int (*skip_cb)(int) = nullptr;
  std::vector<const xml_tag_entry *> open;   // matched rows from the root down
  long skip_depth = 0;                       // > 0 inside a skipped subtree
  int status = 0;                            // first non-zero status
  int fd = -1;                               // the file of the running walk
  long long fail_line = -1;                  // line where a handler ended the last walk
  text_store texts;
};

walk_state W;

// ASCII case-insensitive equality of two NUL-ended names.
inline bool name_eq(const char *a, const char *b) {
  for (;; a++, b++) {
    unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
    if (ca != cb) {
      if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
      if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
      if (ca != cb) return false;
    }
    if (ca == 0) return true;
  }
}

const xml_tag_entry *find_row(const xml_tag_entry *table, const char *name) {
  if (!table) return nullptr;
  for (const xml_tag_entry *r = table; r->name; r++)
    if (name_eq(r->name, name)) return r;
  return nullptr;
}

void fail(int status) {
  if (W.status == 0 && W.parser) W.fail_line = static_cast<long long>(XML_GetCurrentLineNumber(W.parser));
  if (W.status == 0) W.status = status;
  XML_StopParser(W.parser, XML_FALSE);
}

int row_flags(const xml_tag_entry *row) {
  int f = 0;
  if (row->attributes && row->attributes->name) f |= TAV_XML_SKIP_HAS_ATTRS;
  if (row->children && row->children->name) f |= TAV_XML_SKIP_HAS_CHILDREN;
  if (row->start) f |= TAV_XML_SKIP_HAS_START;
  if (row->end) f |= TAV_XML_SKIP_HAS_END;
  return f;
}

// Runs the attribute handlers of row in the table's order for the attributes present.
int run_attributes(const xml_tag_entry *row, const XML_Char **atts) {
  if (!row->attributes) return 0;
  for (const xml_attr_entry *a = row->attributes; a->name; a++) {
    for (const XML_Char **p = atts; *p; p += 2) {
      if (!name_eq(a->name, p[0])) continue;
      if (a->handler) {
        int handle = 0;
        int s = W.texts.put(p[1], &handle);
        if (s) return s;
        s = a->handler(handle);
        if (s) return s;
      }
      break;   // the first attribute of that name is the one read
    }
  }
  return 0;
}

// A C++ exception of the walker or of a handler never crosses expat's C
// frames: the callback ends the walk with the memory or internal status.
template <class F> void guarded(F &&body) noexcept {
  try {
    body();
  } catch (const std::bad_alloc &) {
    fail(gen__log_exception("out of memory", __FILE__, __LINE__, TAV_XML_ERR_ALLOC));
  } catch (const std::exception &e) {
    fail(gen__log_exception(e.what(), __FILE__, __LINE__, TAV_XML_ERR_INTERNAL));
  } catch (...) {
    fail(gen__log_exception("unknown exception", __FILE__, __LINE__, TAV_XML_ERR_INTERNAL));
  }
}

void start_element(const XML_Char *name, const XML_Char **atts) {
  if (W.status) return;
  if (W.skip_depth > 0) {
    W.skip_depth++;
    return;
  }
  const xml_tag_entry *table = W.open.empty() ? W.root : W.open.back()->children;
  const xml_tag_entry *row = find_row(table, name);
  if (!row) {
    if (W.open.empty()) {
      gen__log_write_severity("ERROR", "XML document element <%s> is not of the expected kind\n",
                              name);
      fail(TAV_XML_ERR_ROOT);
      return;
    }
    W.skip_depth = 1;
    return;
  }
  if (W.skip_cb && W.skip_cb(row_flags(row)) != 0) {
    W.skip_depth = 1;
    return;
  }
  W.open.push_back(row);
  int s = W.event_cb ? W.event_cb(TAV_XML_EVENT_ENTER) : 0;
  if (!s) s = run_attributes(row, atts);
  if (!s && row->start) s = row->start();
  if (s) fail(s);
}

void end_element() {
  if (W.status) return;
  if (W.skip_depth > 0) {
    W.skip_depth--;
    return;
  }
  if (W.open.empty()) return;
  const xml_tag_entry *row = W.open.back();
  W.open.pop_back();
  int s = row->end ? row->end() : 0;
  if (!s && W.event_cb) s = W.event_cb(TAV_XML_EVENT_LEAVE);
  if (s) fail(s);
}

void XMLCALL on_start(void *, const XML_Char *name, const XML_Char **atts) {
  guarded([&] { start_element(name, atts); });
}

void XMLCALL on_end(void *, const XML_Char *) {
  guarded([] { end_element(); });
}

void XMLCALL on_doctype(void *, const XML_Char *, const XML_Char *, const XML_Char *, int) {
  guarded([] {
    if (W.status) return;
    gen__log_write_severity("ERROR", "XML document type declarations are not accepted\n");
    fail(TAV_XML_ERR_DTD);
  });
}

void XMLCALL on_entity_decl(void *, const XML_Char *, int, const XML_Char *, int,
                            const XML_Char *, const XML_Char *, const XML_Char *,
                            const XML_Char *) {
  guarded([] {
    if (W.status) return;
    gen__log_write_severity("ERROR", "XML entity declarations are not accepted\n");
    fail(TAV_XML_ERR_DTD);
  });
}

// Parses the open file descriptor to its end or to the first failure.
int parse_fd(int fd, const char *path) {
  constexpr int kBuf = 256 * 1024;
  for (;;) {
    void *buf = XML_GetBuffer(W.parser, kBuf);
    if (!buf) return TAV_XML_ERR_ALLOC;
    ssize_t n;
    do {
      n = ::read(fd, buf, kBuf);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      gen__log_write_severity("ERROR", "Cannot read %s: %s\n", path, std::strerror(errno));
      return TAV_XML_ERR_OPEN;
    }
    XML_Status st = XML_ParseBuffer(W.parser, static_cast<int>(n), n == 0);
    if (W.status) return W.status;
    if (st != XML_STATUS_OK) {
      XML_Error e = XML_GetErrorCode(W.parser);
      if (e == XML_ERROR_NO_MEMORY) return TAV_XML_ERR_ALLOC;
      gen__log_write_severity("ERROR", "XML error in %s at line %lu column %lu: %s\n", path,
                              static_cast<unsigned long>(XML_GetCurrentLineNumber(W.parser)),
                              static_cast<unsigned long>(XML_GetCurrentColumnNumber(W.parser)) + 1,
                              XML_ErrorString(e));
      return TAV_XML_ERR_SYNTAX;
    }
    if (n == 0) return 0;
  }
}

// Ends a walk: frees the parser and the texts; the walker is free again.
void end_walk() {
  if (W.parser) XML_ParserFree(W.parser);
  W.parser = nullptr;
  W.texts.release();
  W.open.clear();
  W.open.shrink_to_fit();
  W.running = false;
}

} // namespace

extern "C" {

int tav__xml_translate(const char *path, const xml_tag_entry *root, int (*event_cb)(int),
                       int (*skip_cb)(int)) try {
  GEN_CHECK(GEN_PTR_OK(path), TAV_XML_ERR_INTERNAL);
  GEN_CHECK(GEN_PTR_OK(root), TAV_XML_ERR_INTERNAL);
  GEN_CHECK(!W.running, TAV_XML_ERR_INTERNAL);

  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    gen__log_write_severity("ERROR", "Cannot open %s: %s\n", path, std::strerror(errno));
    return TAV_XML_ERR_OPEN;
  }

  W.running = true;
  W.fd = fd;
  W.root = root;
  W.event_cb = event_cb;
  W.skip_cb = skip_cb;
  W.open.clear();
  W.skip_depth = 0;
  W.status = 0;
  W.fail_line = -1;
  int status = W.texts.start();
  W.parser = status ? nullptr : XML_ParserCreate(nullptr);
  if (!status && !W.parser) status = TAV_XML_ERR_ALLOC;

  bool started = false;
  if (!status) {
    XML_SetParamEntityParsing(W.parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetElementHandler(W.parser, on_start, on_end);
    XML_SetStartDoctypeDeclHandler(W.parser, on_doctype);
    XML_SetEntityDeclHandler(W.parser, on_entity_decl);
    started = true;
    status = event_cb ? event_cb(TAV_XML_EVENT_WALK) : 0;
    if (!status) status = parse_fd(fd, path);
  }
  ::close(fd);
  W.fd = -1;

  if (started && event_cb) {
    int s = event_cb(TAV_XML_EVENT_WALK);
    if (!status) status = s;
  }
  end_walk();
  return status;
} catch (...) {
  // An event callback that threw: the walk ends cleanly, its file closed.
  if (W.fd >= 0) ::close(W.fd);
  W.fd = -1;
  end_walk();
  try {
    throw;
  } GEN_CATCH(TAV_XML_ERR_ALLOC, TAV_XML_ERR_INTERNAL)
}

int tav__xml_get_str(int handle, char **text) {
  GEN_CHECK(GEN_PTR_OK(text), TAV_XML_ERR_INTERNAL);
  *text = W.running ? W.texts.get(handle) : nullptr;
  if (!*text) {
    gen__log_write_severity("INTERNAL", "(%s) at %s %d\n", "valid attribute handle", __FILE__,
                            __LINE__);
    gen__err_sound();
    return TAV_XML_ERR_INTERNAL;
  }
  return 0;
}

long long tav__xml_byte_index(void) {
  if (!W.running || !W.parser) return -1;
  return static_cast<long long>(XML_GetCurrentByteIndex(W.parser));
}

long long tav__xml_line(void) {
  if (!W.running || !W.parser) return -1;
  return static_cast<long long>(XML_GetCurrentLineNumber(W.parser));
}

long long tav__xml_failed_line(void) { return W.running ? -1 : W.fail_line; }

const xml_tag_entry *tav__xml_current_row(void) {
  return W.running && !W.open.empty() ? W.open.back() : nullptr;
}

} // extern "C"
