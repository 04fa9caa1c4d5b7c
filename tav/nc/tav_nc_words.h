// The command words of the three rout dialects (Posalux, TruDrill, Wessel)
// that both their readers and the rout writer use: the readers' form tables
// and word sets take these rows, the writer writes them, so that what one
// writes the other reads. Only the words a rout program needs are here; the
// rest of each reader's vocabulary stays in its own table.
#pragma once

// A word of a line-form dialect: its code letter and number ("G41").
struct tav_nc_word_struc {
  char letter;
  int number;
};

// Cutter compensation by the value of a feature's `.comp`: 0 none, 1 and 2
// the two sides; each dialect names them its own way.
enum { NC_COMP_NONE = 0, NC_COMP_RIGHT = 1, NC_COMP_LEFT = 2, NC_COMP_VALUES = 3 };

// Posalux (and the PDA words it shares): inch positions with a decimal point.
struct tav_nc_pos_words_struc {
  tav_nc_word_struc header, inch, absolute, rewind;   // M48, M28, G90, %
  tav_nc_word_struc tool, tool_size;                  // T, D (letter only)
  tav_nc_word_struc drill, move;                      // G81, G00 (G00 also clears the compensation)
  tav_nc_word_struc down, up;                         // M15, M16
  tav_nc_word_struc line, cw, ccw;                    // G01, G02, G03
  tav_nc_word_struc circle_cw, circle_ccw;            // G32, G33 around the point, with an A radius
  tav_nc_word_struc comp[NC_COMP_VALUES];             // by `.comp`: G40, G42, G41
  tav_nc_word_struc end;                              // M30
};
inline constexpr tav_nc_pos_words_struc nc_pos_words = {
    {'M', 48}, {'M', 28}, {'G', 90}, {'%', -1}, {'T', -1}, {'D', -1}, {'G', 81}, {'G', 0},
    {'M', 15}, {'M', 16}, {'G', 1},  {'G', 2},  {'G', 3},  {'G', 32}, {'G', 33},
    {{'G', 40}, {'G', 42}, {'G', 41}}, {'M', 30}};

// TruDrill: the words of the dictionary-driven engine's standard set.
struct tav_nc_tru_words_struc {
  const char *header, *inch, *absolute;   // "M48", "M72", "G90"
  const char *tool, *tool_size;           // "T", "C" (the default dictionary's)
  const char *move;                       // "G00": rout mode on, and a move
  const char *down, *up;                  // "M15", "M16"
  const char *line, *cw, *ccw;            // "G01", "G02", "G03"
  const char *comp[NC_COMP_VALUES];       // by `.comp`: "G40", "G41", "G42"
  const char *end;                        // "M30"
};
inline constexpr tav_nc_tru_words_struc nc_tru_words = {
    "M48", "M72", "G90", "T", "C", "G00", "M15", "M16", "G01", "G02", "G03", {"G40", "G41", "G42"}, "M30"};

// Wessel: M codes with a coordinate, increments in hundredths of a
// millimetre while routing.
struct tav_nc_wes_words_struc {
  int tool_size;                  // M39X<tool>Y<tenths of a millimetre>
  char tool;                      // T<tool>
  int move;                       // M00 to an absolute position
  int down;                       // M15: linear rout
  int radius;                     // M16X<radius, negative clockwise>Y<0 small, -1 large, -2 circle>
  int centre;                     // M17 with the centre as an increment
  int comp;                       // M20X<tool>Y<sign of the side>
  int comp_y[NC_COMP_VALUES];     // the Y of M20 by `.comp`: 0 none, above 0 right, below 0 left
};
inline constexpr tav_nc_wes_words_struc nc_wes_words = {39, 'T', 0, 15, 16, 17, 20, {0, 1, -1}};

// A word as the two form slots of a line-form reader's table row.
#define NC_WORD_SLOTS(w) CODE((w).letter), NUM((w).number)
