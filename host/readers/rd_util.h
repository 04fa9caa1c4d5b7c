// Helpers shared by the reader libraries' files (rd_*.cpp): argument checks of
// the reader contract, the texts of their statuses, and reading the head of
// a file. Not part of the public readers.h; the reader frame is rd_frame.h.
#pragma once
#include <cstdint>
#include <string>

#include "axy/axy.h"

struct tav_inp_struc;

namespace rd {

// The reader contract's argument check: a valid array and index (72001).
int check_args(const tav_inp_struc *inp, int num_inp, int entry_num, const char *file, int line);
#define RD_CHECK_ARGS(inp, num, i) \
  do { if (int rd_s_ = rd::check_args((inp), (num), (i), __FILE__, __LINE__)) return rd_s_; } while (0)

// Up to max bytes from the start of path into *out; RD_ERR_OPEN on failure.
int read_head(const char *path, size_t max, std::string *out);
// Up to max bytes from the end of path into *out; RD_ERR_OPEN on failure.
int read_tail(const char *path, size_t max, std::string *out);
// The whole file (readers work on files of a few hundred MB at most).
int read_all(const char *path, std::string *out);

// The first non-blank lines of text (at most n), trimmed.
int first_lines(const std::string &text, int n, std::string *lines, int max_lines);

// Marks the entry as recognised with format.
void identified(tav_inp_struc *e, int format);

} // namespace rd
