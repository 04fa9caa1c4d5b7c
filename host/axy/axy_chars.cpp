// Character formats of input files: detection of text, EBCDIC, EIA tape code
// and binary, and conversion of EBCDIC and EIA files into ASCII copies.
// Number-format analysis is in axy_params.cpp.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "axy/axy.h"
#include "gen/gen.h"

namespace {

// EBCDIC code page 037 to ASCII; 0: no ASCII form (not text).
static const char ebcdic2ascii[256] = {
    0, 0, 0, 0, 0, '\t', 0, 0, 0, 0, 0, 0, '\f', '\r', 0, 0,  // 0x00
    0, 0, 0, 0, 0, '\n', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x10
    0, 0, 0, 0, 0, '\n', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x20
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x30
    ' ', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '.', '<', '(', '+', '|',  // 0x40
    '&', 0, 0, 0, 0, 0, 0, 0, 0, 0, '!', '$', '*', ')', ';', 0,  // 0x50
    '-', '/', 0, 0, 0, 0, 0, 0, 0, 0, 0, ',', '%', '_', '>', '?',  // 0x60
    0, 0, 0, 0, 0, 0, 0, 0, 0, '`', ':', '#', '@', '\'', '=', '"',  // 0x70
    0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0, 0, 0, 0, 0, 0,  // 0x80
    0, 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 0, 0, 0, 0, 0, 0,  // 0x90
    0, '~', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', 0, 0, 0, 0, 0, 0,  // 0xA0
    '^', 0, 0, 0, 0, 0, 0, 0, 0, 0, '[', ']', 0, 0, 0, 0,  // 0xB0
    '{', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 0, 0, 0, 0, 0, 0,  // 0xC0
    '}', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 0, 0, 0, 0, 0, 0,  // 0xD0
    '\\', 0, 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', 0, 0, 0, 0, 0, 0,  // 0xE0
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0, 0, 0, 0, 0, 0,  // 0xF0
};

// EIA RS-244 tape code (odd parity in channel 5, end of block in channel 8)
// to ASCII; 0: not a code of the tape. Blank tape (0x00), backspace (0x2A)
// and delete (0x7F) are skipped (eia_skip) and are not in the table.
static const char eia2ascii[256] = {
    0, '1', '2', 0, '4', 0, 0, '7', '8', 0, 0, '%', 0, 0, 0, 0,  // 0x00
    ' ', 0, 0, '3', 0, '5', '6', 0, 0, '9', '(', 0, 0, 0, 0, 0,  // 0x10
    '0', 0, 0, 'T', 0, 'V', 'W', 0, 0, 'Z', 0, 0, 0, 0, 0, 0,  // 0x20
    0, '/', 'S', 0, 'U', 0, 0, 'X', 'Y', 0, 0, ',', 0, 0, '\t', 0,  // 0x30
    '-', 0, 0, 'L', 0, 'N', 'O', 0, 0, 'R', ')', 0, 0, 0, 0, 0,  // 0x40
    0, 'J', 'K', 0, 'M', 0, 0, 'P', 'Q', 0, 0, 0, 0, 0, 0, 0,  // 0x50
    0, 'A', 'B', 0, 'D', 0, 0, 'G', 'H', 0, 0, '.', 0, 0, 0, 0,  // 0x60
    '+', 0, 0, 'C', 0, 'E', 'F', 0, 0, 'I', 0, 0, 0, 0, 0, 0,  // 0x70
    '\n', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x80
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x90
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xA0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xB0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xC0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xD0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xE0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xF0
};

bool eia_skip(unsigned char c) { return c == 0x00 || c == 0x7F || c == 0x2A; }

constexpr size_t kSample = 64 * 1024;

// Byte classes of a sample, counted once and judged by char_fmt_of.
struct byte_counts {
  size_t total = 0;
  size_t control = 0;      // control bytes that text never holds
  size_t high = 0;         // bytes with the high bit set
  size_t ebcdic_bad = 0;   // bytes without an EBCDIC text meaning
  size_t eia_bad = 0;      // bytes that are not EIA codes
  bool utf8 = true;        // the high bytes form UTF-8 sequences
};

// Whether the bytes are well-formed UTF-8 (a sequence cut by the end of the
// sample counts as whole).
bool is_utf8(const unsigned char *buf, size_t n) {
  for (size_t i = 0; i < n;) {
    size_t len = gen__str_utf8_len(buf + i, n - i, 1);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

byte_counts count_bytes(const unsigned char *buf, size_t n) {
  byte_counts c;
  c.total = n;
  c.utf8 = is_utf8(buf, n);
  for (size_t i = 0; i < n; i++) {
    unsigned char b = buf[i];
    bool text_ctl = b == '\t' || b == '\n' || b == '\r' || b == '\f' || b == 0x1A || b == 0x1B;
    if ((b < 0x20 && !text_ctl) || b == 0x7F) c.control++;
    if (b & 0x80) c.high++;
    if (!ebcdic2ascii[b]) c.ebcdic_bad++;
    if (!eia2ascii[b] && !eia_skip(b)) c.eia_bad++;
  }
  return c;
}

// Text: no control bytes, and UTF-8 or at most one byte in eight with the
// high bit (comments of real files carry accented names). EBCDIC and EIA:
// every byte has a meaning in the code. Anything else is binary.
int char_fmt_of(const byte_counts &c) {
  if (c.control == 0 && (c.utf8 || c.high * 8 <= c.total)) return ASCII_CHAR;
  if (c.ebcdic_bad == 0) return EBCDIC_CHAR;
  if (c.eia_bad == 0) return EIA_CHAR;
  return OTHER_CHAR;
}

// Copies src into dst through table; skip() bytes are dropped. Bytes
// without an ASCII form become '?' and are counted into *replaced.
int convert_file(const char *src, const char *dst, const char *table, bool (*skip)(unsigned char),
                 long *replaced) {
  *replaced = 0;
  FILE *in = std::fopen(src, "rb");
  if (!in) return AXY_ERR_OPEN;
  FILE *out = std::fopen(dst, "wb");
  if (!out) {
    std::fclose(in);
    return AXY_ERR_OPEN;
  }
  unsigned char ibuf[8192];
  char obuf[8192];
  size_t got;
  bool ok = true;
  // No more than the file's size is converted: a device never ends.
  int64_t left = gen__fs_file_size(src);
  while (ok && left > 0 && (got = std::fread(ibuf, 1, std::min<int64_t>(sizeof ibuf, left), in)) > 0) {
    left -= static_cast<int64_t>(got);
    size_t o = 0;
    for (size_t i = 0; i < got; i++) {
      if (skip && skip(ibuf[i])) continue;
      char c = table[ibuf[i]];
      if (!c) {
        c = '?';
        (*replaced)++;
      }
      obuf[o++] = c;
    }
    ok = std::fwrite(obuf, 1, o, out) == o;
  }
  if (std::ferror(in)) ok = false;
  std::fclose(in);
  if (std::fclose(out) != 0) ok = false;
  if (!ok) {
    std::remove(dst);
    return AXY_ERR_OPEN;
  }
  return 0;
}

int convert_checked(const char *src, const char *dst, const char *table, bool (*skip)(unsigned char),
                    const char *code) {
  GEN_CHECK(src && dst && *src && *dst, AXY_ERR_INTERNAL);
  long replaced = 0;
  int s = convert_file(src, dst, table, skip, &replaced);
  if (s) return s;
  if (replaced > 0)
    gen__log_write_severity("WARNING", "%ld %s bytes without ASCII form were replaced by '?' - %s\n",
                            replaced, code, src);
  return 0;
}

} // namespace

extern "C" {

int tav__axy_find_char_fmt(const char *path, int *char_fmt) try {
  GEN_CHECK(path && char_fmt, AXY_ERR_INTERNAL);
  FILE *fp = std::fopen(path, "rb");
  if (!fp) return AXY_ERR_NO_CANDIDATE;
  std::vector<unsigned char> buf(kSample);
  size_t n = std::fread(buf.data(), 1, buf.size(), fp);
  bool err = std::ferror(fp) != 0;
  std::fclose(fp);
  if (err || n == 0) return AXY_ERR_NO_CANDIDATE;
  *char_fmt = char_fmt_of(count_bytes(buf.data(), n));
  return 0;
} GEN_CATCH(AXY_ERR_INTERNAL, AXY_ERR_INTERNAL)

int tav__axy_ebcdic_file2ascii(const char *src, const char *dst) try {
  return convert_checked(src, dst, ebcdic2ascii, nullptr, "EBCDIC");
} GEN_CATCH(AXY_ERR_INTERNAL, AXY_ERR_INTERNAL)

int tav__axy_eia_file2ascii(const char *src, const char *dst) try {
  return convert_checked(src, dst, eia2ascii, eia_skip, "EIA");
} GEN_CATCH(AXY_ERR_INTERNAL, AXY_ERR_INTERNAL)

int tav__axy_block_num(int64_t file_size, int absolute, int mode, int64_t *num_blocks) try {
  GEN_CHECK(num_blocks && file_size >= 0 && mode == 0, AXY_ERR_INTERNAL);
  // An absolute block carries both coordinates in full; incremental blocks
  // are shorter on average.
  int64_t per_block = absolute ? 16 : 10;
  *num_blocks = (file_size + per_block - 1) / per_block;
  return 0;
} GEN_CATCH(AXY_ERR_INTERNAL, AXY_ERR_INTERNAL)

} // extern "C"
