// Helpers shared by the reader libraries' files (rd_*.cpp): argument checks of
// the reader contract, reading the head of a file, and number conversion
// by an entry's number format. Not part of the public readers.h.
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
// The whole file (readers work on files of a few hundred MB at most).
int read_all(const char *path, std::string *out);

// The first non-blank lines of text (at most n), trimmed.
int first_lines(const std::string &text, int n, std::string *lines, int max_lines);

// Database units of one file unit (inch 10,160,000, mm 400,000).
inline int64_t db_per_unit(int units) { return units == 1 ? 400000 : 10160000; }

// A number of digits and an optional decimal point and sign, converted by
// the number format axy into database units, rounded half away from zero.
// false when the text holds no digit or the value leaves the 32-bit range.
bool coord_to_db(const char *text, size_t len, const tav_axy_struc &axy, int units, int *value);
// A decimal number as written (aperture and tool sizes, "1.016", "2") in
// units, exactly, rounded half away from zero.
bool decimal_to_db(const char *text, size_t len, int units, int *value);
// A computed value in units to database units.
bool size_to_db(double value, int units, int *db);

// Marks the entry as recognised with format.
void identified(tav_inp_struc *e, int format);

} // namespace rd
