// Helpers of the reader libraries: contract checks, status texts and file
// heads. The reader frame is in rd_frame.cpp, the readers in the other
// rd_*.cpp files.
#include "readers/rd_util.h"

#include <cstdio>
#include <cstring>

#include "gen/gen.h"
#include "readers/rd_frame.h"
#include "readers/readers.h"
#include "tav_inp.h"

namespace rd {

// Reads whole files or just their ends into strings for the readers, splits text into trimmed
// lines and marks entries as recognised. The argument check here passes on to the longer overload
// with RD_ERR_INTERNAL as the status. The read functions clear the output first and return 0 or
// RD_ERR_OPEN, so a file shorter than the limit is a success with fewer bytes.
int check_args(const tav_inp_struc *inp, int num_inp, int entry_num, const char *file, int line) {
  return check_args(inp, num_inp, entry_num, RD_ERR_INTERNAL, file, line);
}

static int read_some(const char *path, size_t max, std::string *out) {
  out->clear();
  FILE *fp = std::fopen(path, "rb");
  if (!fp) return RD_ERR_OPEN;
  char buf[65536];
  size_t got;
  // The request shrinks to what max still allows: for max 100000 it asks for 65536 bytes, then
  // 34464.
  while (out->size() < max && (got = std::fread(buf, 1, std::min(sizeof buf, max - out->size()), fp)) > 0)
    out->append(buf, got);
  // Must be asked before fclose, since a read error and the end of the file both stop the loop.
  bool err = std::ferror(fp) != 0;
  std::fclose(fp);
  return err ? RD_ERR_OPEN : 0;
}

int read_head(const char *path, size_t max, std::string *out) { return read_some(path, max, out); }
int read_all(const char *path, std::string *out) { return read_some(path, SIZE_MAX, out); }

int read_tail(const char *path, size_t max, std::string *out) {
  out->clear();
  FILE *fp = std::fopen(path, "rb");
  if (!fp) return RD_ERR_OPEN;
  bool err = std::fseek(fp, 0, SEEK_END) != 0;
  long size = err ? -1 : std::ftell(fp);
  // A 1000-byte file with max 256 gives n 256 and a seek to 744; a file shorter than max is read
  // from its start.
  size_t n = size < 0 ? 0 : std::min(static_cast<size_t>(size), max);
  if (size < 0 || std::fseek(fp, size - static_cast<long>(n), SEEK_SET) != 0) err = true;
  if (!err) {
    out->resize(n);
    if (std::fread(out->data(), 1, n, fp) != n) err = true;
  }
  std::fclose(fp);
  return err ? RD_ERR_OPEN : 0;
}

// Returns how many entries of lines were filled; the array needs room for the smaller of n and
// max_lines.
int first_lines(const std::string &text, int n, std::string *lines, int max_lines) {
  int got = 0;
  size_t pos = 0;
  while (got < n && got < max_lines && pos < text.size()) {
    // CR and LF each end a line, so CRLF yields an extra empty one, which is skipped as blank and
    // not counted.
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string l = text.substr(pos, end - pos);
    size_t a = l.find_first_not_of(" \t");
    size_t b = l.find_last_not_of(" \t");
    if (a != std::string::npos) lines[got++] = l.substr(a, b - a + 1);
    pos = end + 1;
  }
  return got;
}

// Sets the identify flag that the report functions test before they look for a result layer.
void identified(tav_inp_struc *e, int format) {
  e->user.identify = 1;
  e->user.format = format;
  e->user.visible = 1;
}

} // namespace rd
