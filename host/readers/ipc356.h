// IPC-D-356 record codec, shared by the netlist writer and the netlist
// reader: the 80-column test and tooling records, the long-name lines, the
// units line and the fixed-width number format (leading zeros), each with
// its format and parse side by side so that every record written reads back.
#pragma once
#include <string>

namespace ipc356 {

constexpr int kRecordLen = 80;
constexpr int kShortNameLen = 14;   // columns 4-17
// parse_record's error for a test record whose net name is blank: a pad
// that is on no net, not a broken record.
constexpr const char *kNoNetName = "record without a net name";

// Fixed-width numbers: units 0 inch, 1 millimetre; nf[0] integer and nf[1]
// decimal digits, written with leading zeros and no point.
struct numbering {
  int units = 0;
  int nf[2] = {2, 4};
};
// Coordinates: 2.4 in inches, 3.3 in millimetres; sizes (widths, heights
// and the four hole digits): 0.4 and 1.3.
numbering coords(int units);
inline numbering sizes(int units) {
  numbering n;
  n.units = units;
  n.nf[0] = units == 1 ? 1 : 0;
  n.nf[1] = units == 1 ? 3 : 4;
  return n;
}

// Results of format_number.
enum { NUM_OK = 0, NUM_BAD_DIGITS = 1, NUM_OVER_FIELD = 2, NUM_OVER_INT = 3 };

// value (database units, not negative) as nf[0] + nf[1] digits. A size of
// 0.4 / 1.3 at or past its field is written as its largest value (9999).
// *units_value gets the value in inches or millimetres (for messages).
int format_number(double value, const numbering &n, std::string *text, double *units_value);
// The digits of a field (exactly nf[0] + nf[1] of them) in database units;
// blanks before the digits read as zeros. False when the field holds
// anything else, or blanks alone.
bool parse_number(const std::string &digits, const numbering &n, int *value);

// One test record (operation 317 or 327, or C17/C27 when commented out) or
// tooling record (367, "N/C"), field by field. Lengths are database units.
struct record {
  bool comment = false;   // column 1 "C" instead of "3"
  bool tooling = false;   // columns 2-3 "67"
  char kind = '1';        // test records: column 2, '1' through hole, '2' surface
  std::string name;       // columns 4-17 (tooling: "N/C")
  std::string type;       // columns 21-26: "VIA", "FIDIC", "TEST" or empty
  bool mid = false;       // column 32 "M"
  bool drilled = false;   // column 33 "D"
  int hole = 0;           // hole diameter (columns 34-37)
  bool plated = true;     // column 38 "P" / "U"
  int access = 0;         // columns 40-41
  int x = 0, y = 0;
  bool has_size = false;  // columns 58-67
  int width = 0, height = 0;
  int mask = 0;           // column 74, 0 to 3
};

// Results of format_record; *bad_value gets the offending number in inches
// or millimetres for NUM_OVER_FIELD / NUM_OVER_INT.
enum { REC_OK = 0, REC_BAD_FIELD = 10 };
// Formats r with the coordinate numbering n (sizes take sizes(n.units)).
// A hole whose six digits do not fit the four columns is written as 9999
// and *hole_cut gets its six digits (empty otherwise). Returns REC_OK, a
// NUM_* result of a number, or REC_BAD_FIELD for a field past its columns.
int format_record(const record &r, const numbering &n, std::string *line, std::string *hole_cut, double *bad_value);
// The same into line[0..kRecordLen), whose bytes are undefined on failure.
int format_record(const record &r, const numbering &n, char *line, std::string *hole_cut, double *bad_value);
// Parses an 80-column test or tooling record (trailing blanks may be
// missing, but not the coordinates); false with *error saying what is wrong.
bool parse_record(const std::string &line, const numbering &n, record *r, std::string *error);
// Whether a line is a test or tooling record, commented out or not: "3" or
// "C" in column 1, then "17", "27" or "67".
bool is_record(const std::string &line);

// "P" long-name lines: the short name right-aligned in columns 5-14, the
// long name from column 20.
std::string format_name_line(const std::string &short_name, const std::string &long_name);
bool parse_name_line(const std::string &line, std::string *short_name, std::string *long_name);

// The units line "P  UNITS CUST 0" (inch) or "... 1" (mm); null for other units.
const char *units_line(int units);
// Units of a "P  UNITS ..." line: 0, 1, or -1 for units this codec does not read.
int parse_units_line(const std::string &line);

} // namespace ipc356
