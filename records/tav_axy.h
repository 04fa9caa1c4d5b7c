// The records of an ASCII XY file that the input entry carries: its character
// format and its number-format block. The functions that detect and analyse
// them, and the number codec, are the parsing library's (host/axy/axy.h).
#pragma once

// Character format of a file (tav_char_fmt).
enum tav_char_fmt {
  ASCII_CHAR = 0,
  EBCDIC_CHAR = 1,
  EIA_CHAR = 2,
  OTHER_CHAR = 3   // binary, not text
};

// Bits of tav_axy_struc.stated: the file (or its writer's parameter file)
// states its units, its digits, its zero omission.
enum { TAV_AXY_STATED_UNITS = 1, TAV_AXY_STATED_DIGITS = 2, TAV_AXY_STATED_ZEROES = 4 };

// Number format of an ASCII XY file, filled by tav__axy_get_params.
struct tav_axy_struc {
  int zeroes = 0;           // omitted zeroes: 0 none, 1 leading, 2 trailing
  int units = 0;            // 0 inch, 1 mm
  int nf[2] = {2, 4};       // digits before and after the decimal point, 1 to 10
  int coord = 0;            // 0 absolute, 1 incremental
  char sep = '*';           // record separator
  int char_fmt = ASCII_CHAR;  // tav_char_fmt of the data
  unsigned char decimal = 0;  // coordinates carry an explicit decimal point
  unsigned char analysed = 0; // set by a successful tav__axy_get_params
  unsigned char split_open = 0;  // the file's statements leave the digit split open: nf is a guess
  unsigned char stated = 0;      // what the file's own statements fix: TAV_AXY_STATED_* bits
};
