// Decompression of Unix "compress" files (".Z": magic 1F 9D, LZW with 9 to
// 16 bit codes, optional block mode). Corrupt input gives GEN_ERR_SYNTAX,
// never a crash. Other file services are in gen_fs.cpp.
#include "gen/gen.h"

#include <cstring>
#include <string>
#include <vector>

namespace {
// Decodes in[0..n) (after the three header bytes) into out.
int unlzw(const unsigned char *in, size_t n, std::string &out) {
  // The length test comes first, so the three header bytes are read only when they exist.
  if (n < 3 || in[0] != 0x1f || in[1] != 0x9d) return GEN_ERR_SYNTAX;
  unsigned flags = in[2];
  if (flags & 0x60) return GEN_ERR_SYNTAX;  // reserved bits
  unsigned max = flags & 0x1f;
  bool block = (flags & 0x80) != 0;
  if (max == 9) max = 10;  // 9 is the same as 10 in compress
  if (max < 9 || max > 16) return GEN_ERR_SYNTAX;
  size_t pos = 3;
  auto next = [&](unsigned &last) -> bool {
    if (pos >= n) return false;
    last = in[pos++];
    return true;
  };
  std::vector<unsigned short> prefix(65536);
  std::vector<unsigned char> suffix(65536), match(65280 + 2);
  unsigned last = 0;
  // A file of just the header decodes to empty output and counts as success.
  if (!next(last)) return 0;  // no data is fine
  unsigned final = last, prev = last;
  if (!next(last)) return GEN_ERR_SYNTAX;
  if (last & 1) return GEN_ERR_SYNTAX;
  // The first code is 9 bits: all of the first data byte and the low bit of the second. That bit
  // must be 0, as the first code can only be a literal. Seven bits are left over, and 7 of the
  // group's 9 bytes are still unread.
  unsigned rem = last >> 1, left = 7, bits = 9, chunk = bits - 2, mask = 0x1ff;
  // Highest table code in use. In block mode 256 is the clear code, so the first new entry is 257,
  // otherwise 256.
  unsigned end = block ? 256 : 255;
  out.push_back(static_cast<char>(final));
  // Codes are stored in groups of eight, which take as many bytes as a code has bits. A change of
  // width skips the rest of the group, at most to the end of the input.
  auto flush_code = [&]() {
    left = 0;
    rem = 0;
    size_t avail = n - pos;
    pos += chunk > avail ? avail : chunk;
    chunk = 0;
  };
  for (;;) {
    // With end at 511 the next code may be 512, which needs 10 bits, so the width grows before
    // that code is read.
    if (end >= mask && bits < max) {
      flush_code();
      bits++;
      mask = (mask << 1) | 1;
    }
    if (chunk == 0) chunk = bits;
    unsigned code = rem;
    // Input that ends between codes is a normal end; ending inside a code, below, is an error.
    if (!next(last)) return 0;  // end of data
    code += last << left;
    left += 8;
    chunk--;
    if (bits > left) {
      if (!next(last)) return GEN_ERR_SYNTAX;
      code += last << left;
      left += 8;
      chunk--;
    }
    code &= mask;
    left -= bits;
    rem = left ? (last >> (8 - left)) : 0;
    if (code == 256 && block) {
      flush_code();
      bits = 9;
      mask = 0x1ff;
      // The next code adds entry 256, which no code can refer to in block mode, so its outdated
      // prefix does no harm.
      end = 255;
      continue;
    }
    unsigned temp = code;
    size_t stack = 0;
    // A code one past the table means the previous string plus its own first byte. In block mode,
    // 97 followed by 257 pushes 'a', then follows 97, which adds "aa" to the output.
    if (code > end) {
      if (code != end + 1 || prev > end) return GEN_ERR_SYNTAX;
      match[stack++] = static_cast<unsigned char>(final);
      code = prev;
    }
    // The chain gives the string last byte first, so it is stacked and written out backwards. Each
    // prefix is a lower code than its entry, which ends the walk.
    while (code >= 256) {
      if (stack >= match.size()) return GEN_ERR_SYNTAX;
      match[stack++] = suffix[code];
      code = prefix[code];
    }
    if (stack >= match.size()) return GEN_ERR_SYNTAX;
    match[stack++] = static_cast<unsigned char>(code);
    final = code;
    // Once the table is full at the greatest width, no entries are added until a clear code.
    if (end < mask) {
      end++;
      prefix[end] = static_cast<unsigned short>(prev);
      suffix[end] = static_cast<unsigned char>(final);
    }
    prev = temp;
    while (stack > 0) out.push_back(static_cast<char>(match[--stack]));
  }
}
} // namespace

// The output file is opened only after the whole input has been decoded, so corrupt input leaves
// an existing file at out_path as it was.
extern "C" int gen__fs_uncompress_file(const char *in_path, const char *out_path) {
  if (!in_path || !out_path) return GEN_ERR_INTERNAL;
  char *data = nullptr;
  int64_t len = 0;
  GEN_TRY(gen__fs_file_read(in_path, &data, &len));
  std::string out;
  int s = unlzw(reinterpret_cast<unsigned char *>(data), static_cast<size_t>(len), out);
  GEN_FREE(data);
  if (s) return s;
  FILE *fp = gen__fs_fopen(out_path, "wb", __FILE__, __LINE__);
  if (!fp) return GEN_ERR_SYSTEM;
  bool ok = std::fwrite(out.data(), 1, out.size(), fp) == out.size();
  // Buffered bytes may reach the disk only at the close, so a failed close counts as a failed
  // write and the partial file is removed.
  if (gen__fs_fclose(fp, __FILE__, __LINE__) != 0) ok = false;
  if (!ok) {
    gen__unix_unlink(out_path);
    return GEN_ERR_SYSTEM;
  }
  return 0;
}
