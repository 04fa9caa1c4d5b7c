// The one units table of the library: database units per inch, mil,
// millimetre and micron, the database units of each `tav_units` choice, and
// the two roundings (half away from zero; toward zero). Readers and writers
// take their factors from here; no module writes the numbers out itself.
#pragma once
#include <cmath>

// Database length unit: 10,160,000 per inch.
constexpr int TAV_DB_PER_INCH = 10160000;
constexpr int TAV_DB_PER_MIL = 10160;
constexpr int TAV_DB_PER_MM = 400000;
constexpr int TAV_DB_PER_MICRON = 400;
constexpr double TAV_MM_PER_INCH = (double)TAV_DB_PER_INCH / TAV_DB_PER_MM;   // 25.4

// One row per `tav_units` choice (the record's `units`), indexed by it.
struct tav_units_row_struc {
  const char *word;       // the unit word of "get_def_units" ("" for 0)
  double db_per_unit;     // database units per unit of that choice (0 for 0)
  int metric;             // 1 for the metric units
};
constexpr tav_units_row_struc tav_units_table[] = {
    {"", 0, 0},
    {"INCH", TAV_DB_PER_INCH, 0},
    {"THOU", TAV_DB_PER_MIL, 0},
    {"MIL10", TAV_DB_PER_MIL / 10.0, 0},
    {"MIL100", TAV_DB_PER_MIL / 100.0, 0},
    {"CM", TAV_DB_PER_MM * 10.0, 1},
    {"MM", TAV_DB_PER_MM, 1},
    {"MM10", TAV_DB_PER_MM / 10.0, 1},
    {"MM100", TAV_DB_PER_MM / 100.0, 1},
    {"MICRO", TAV_DB_PER_MICRON, 1},
    {"TNM", TAV_DB_PER_MICRON / 100.0, 1},   // ten nanometres
};
constexpr int tav_units_table_rows = (int)(sizeof tav_units_table / sizeof tav_units_table[0]);

// Rounds half away from zero (lengths read from documents and files).
inline double tav_units_round(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }
// Truncates toward zero (writers, unless a format rounds).
inline double tav_units_trunc(double v) { return std::trunc(v); }
