// Parsing library of ASCII XY files (photoplot and NC programs):
// character-format detection, EBCDIC and EIA conversion, the block estimate,
// number-format analysis, the number codec and the NC line splitter. The
// records they fill (the character formats and the number-format block) are
// in records/tav_axy.h. No reader lives here.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tav_axy.h"   // the records: tav_char_fmt, tav_axy_struc

// Status codes of the parsing library (module 62).
enum {
  AXY_ERR_INTERNAL = 62001,   // failed internal check (bad argument)
  AXY_ERR_NO_CANDIDATE = 62002,  // empty or unreadable file: no input candidate
  AXY_ERR_OPEN = 62003,       // a file cannot be opened, read or written
  AXY_ERR_NO_XY = 62004,      // no number format found: not an XY file
  AXY_ERR_NUMBER = 62005,     // a number that the number format cannot hold or read
  AXY_ERR_FULL = 62006        // a line holds more elements than the caller has room for
};

// One element of an NC line split by tav__axy_break_string.
enum tav_axy_elem_kind {
  AXY_ELEM_COORD = 0,    // X and/or Y with their values
  AXY_ELEM_LETTER = 1,   // a field letter with its value
  AXY_ELEM_NUMBER = 2,   // a number after a code word (or on its own)
  AXY_ELEM_CODE = 3      // a code word: a run of letters, or of one punctuation character
};
struct tav_axy_elem_struc {
  int kind;                 // tav_axy_elem_kind
  unsigned char has_x;      // coordinate: the X part is present
  unsigned char has_y;      // coordinate: the Y part is present
  char letter;              // field letter, lower case
  double x, y;              // coordinate, inches
  double value;             // field letter: by the number format, inches; number: as written
  double number;            // field letter and number: the value as written
  const char *p;            // the element's first character in the line
  int length;               // its characters in the line (code word: the word's length)
};

// Database units of one file unit (units 0 inch: 10,160,000; 1 mm: 400,000).
inline int64_t tav_axy_db_per_unit(int units) { return units == 1 ? 400000 : 10160000; }

// The number format of numbers written as they are ("1.016", "2"): sizes of
// apertures and tools, in units.
inline tav_axy_struc tav_axy_plain(int units) {
  tav_axy_struc a;
  a.zeroes = 0;
  a.units = units;
  a.nf[0] = 10;
  a.nf[1] = 0;
  return a;
}

extern "C" {
// Character format of the file at path into *char_fmt, from its first 64 KiB:
// text (a few bytes with the high bit allowed), EBCDIC text, EIA RS-244 tape
// code (odd parity), or binary. AXY_ERR_NO_CANDIDATE for an empty or
// unreadable file.
int tav__axy_find_char_fmt(const char *path, int *char_fmt);

// Converts an EBCDIC (code page 037) or EIA RS-244 file at src into an ASCII
// file at dst. EBCDIC NL and LF, and EIA end-of-block, become '\n'; EIA
// letters become upper case; EIA blank tape and delete are dropped. A byte
// without an ASCII form becomes '?' and is reported in one WARNING line.
// A failure to read or write is AXY_ERR_OPEN and removes dst.
int tav__axy_ebcdic_file2ascii(const char *src, const char *dst);
int tav__axy_eia_file2ascii(const char *src, const char *dst);

// Estimated number of data blocks of a file of file_size bytes; absolute is
// 1 for absolute coordinates (longer blocks). mode 0. Equal inputs give equal
// counts; the count grows with the size.
int tav__axy_block_num(int64_t file_size, int absolute, int mode, int64_t *num_blocks);

// Number-format analysis of the ASCII XY file at path into *axy. The file's
// own statements win (Gerber FS, MO, G70/G71, G90/G91; Excellon METRIC/INCH
// with TZ/LZ and a digit pattern, M71/M72, ICI); what they leave open comes
// from the coordinates' digits. units: 0 analyse, 1 inch, 2 mm (the units are
// then taken as given and the digit split follows them). Success (0) sets
// axy->analysed; AXY_ERR_NO_XY when the file holds no coordinates and no
// format statement; AXY_ERR_OPEN when it cannot be read. *axy is written
// only on success.
int tav__axy_get_params(const char *path, int units, tav_axy_struc *axy);

// Number codec, one pair for readers and writers. num2db: the number of a
// coordinate word as written ([+-]digits[.digits], length bytes, no blanks)
// by the format axy into database units of axy->units, exactly, rounded half
// away from zero. A number with a point is read as written; without one the
// format places the point: nf[1] digits from the right (no zeroes or leading
// zeroes omitted) or nf[0] digits from the left (trailing zeroes omitted).
// AXY_ERR_NUMBER for no digit, another character or a value outside 32 bits.
int tav__axy_num2db(const char *text, size_t length, const tav_axy_struc *axy, int *db);
// str2num: the same number text by the same format as a double, in inches
// (a millimetre format's value divided by 25.4); not held to the 32-bit
// database range. With end null the whole text is the number; with end set
// the number is the longest [+-]digits[.digits] at the start of the text (a
// point that no digit follows ends it: "1000." is 1000 and a point) and
// *end gets the first character after it. AXY_ERR_NUMBER for no digit,
// another character (end null) or more than 30 digits.
int tav__axy_str2num(const char *text, size_t length, const tav_axy_struc *axy, double *value, const char **end);
// db2num: database units as the format writes them, '-' before a negative
// value: with a point and nf[1] decimals when axy->decimal, else nf[0] +
// nf[1] digits with the zeroes the format omits left out ("0" at least).
// AXY_ERR_NUMBER when the value needs more digits than the format has or
// out (size bytes) cannot hold the text.
int tav__axy_db2num(int db, const tav_axy_struc *axy, char *out, size_t size);

// Values of the line splitter: AXY_SPLIT_DB holds coordinates and field
// values to the 32-bit database range (NC programs, photoplot statements);
// AXY_SPLIT_WIDE gives them as doubles of any size (aperture definitions
// whose values are units of a divisor, read with a plain format).
enum { AXY_SPLIT_DB = 0, AXY_SPLIT_WIDE = 1 };

// Line splitter of NC programs and photoplot statements: the length bytes
// of line into at most capacity elements (*num gets the count). Blanks,
// tabs, CR and Ctrl-Z separate. X or Y (either case) with a signed number
// is a coordinate part; X and Y parts in a row make one coordinate. A field
// character (field_chars, lower case; the line's letter in either case)
// followed by a number is a field letter. Any other run of letters is one
// code word ("G", "M", "INCH") and a number after it a number element; a
// run of one punctuation character is one code word ("%", "%%", "/", "??",
// the one separator between two parameters); any other byte is a code word
// of its own. Coordinates and field values go through the number codec
// (axy's format and units) into inches, by mode (AXY_SPLIT_*); numbers stay
// as written. AXY_ERR_FULL when the line has more elements than capacity,
// AXY_ERR_NUMBER for a number the codec (or, for plain numbers, the checked
// parse) refuses.
int tav__axy_break_string(const char *line, size_t length, const tav_axy_struc *axy, const char *field_chars,
                          tav_axy_elem_struc *elems, int capacity, int *num, int mode);
}
