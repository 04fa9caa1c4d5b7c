// Names and units: entity names made valid, part names made legal, the
// temporary and user directories, and the unit kinds with their conversions
// (10,160,000 database units per inch, rounding half away from zero).
#include "gen/gen.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {
// Unit kinds in tav_units order: name, database units per unit, decimals.
const struct {
  int kind;
  const char *name;
  // Factors follow from the inch: a mil is 10,160,000 / 1000 = 10,160 and a millimetre 10,160,000
  // / 25.4 = 400,000.
  double db_per_unit;
  // One step of the last decimal is 10.16 database units for the inch-based kinds and 40 for the
  // metric ones, except TNM, whose step is 4.
  int decimals;
} k_units[] = {
    {GEN_UNITS_DB, "DB", 1.0, 0},
    {GEN_UNITS_INCH, "INCH", 10160000.0, 6},
    {GEN_UNITS_THOU, "MIL", 10160.0, 3},
    {GEN_UNITS_MIL10, "MIL10", 1016.0, 2},
    {GEN_UNITS_MIL100, "MIL100", 101.6, 1},
    {GEN_UNITS_CM, "CM", 4000000.0, 5},
    {GEN_UNITS_MM, "MM", 400000.0, 4},
    {GEN_UNITS_MM10, "MM10", 40000.0, 3},
    {GEN_UNITS_MM100, "MM100", 4000.0, 2},
    {GEN_UNITS_MICRO, "MICRON", 400.0, 1},
    {GEN_UNITS_TNM, "TNM", 4.0, 0},
};

// Words naming a unit (compared ignoring case).
const struct {
  const char *word;
  int kind;
} k_unit_words[] = {
    {"inch", GEN_UNITS_INCH},   {"inches", GEN_UNITS_INCH}, {"in", GEN_UNITS_INCH},
    {"mil", GEN_UNITS_THOU},    {"mils", GEN_UNITS_THOU},   {"thou", GEN_UNITS_THOU},
    {"mil10", GEN_UNITS_MIL10}, {"mil100", GEN_UNITS_MIL100}, {"cm", GEN_UNITS_CM},
    {"mm", GEN_UNITS_MM},       {"mm10", GEN_UNITS_MM10},   {"mm100", GEN_UNITS_MM100},
    {"micron", GEN_UNITS_MICRO}, {"microns", GEN_UNITS_MICRO}, {"micro", GEN_UNITS_MICRO},
    {"um", GEN_UNITS_MICRO},    {"tnm", GEN_UNITS_TNM},
};

// Callers must test for -1 before they index k_units.
int unit_index(int kind) {
  for (size_t i = 0; i < sizeof k_units / sizeof k_units[0]; i++)
    if (k_units[i].kind == kind) return static_cast<int>(i);
  return -1;
}
} // namespace

extern "C" {

// Works in place, byte by byte, so a UTF-8 letter of two bytes becomes two repl characters. With
// repl '_', "a b/c" becomes "a_b_c".
int gen__tamix_make_name_valid(char *name, int repl) {
  if (!name) return GEN_ERR_INTERNAL;
  for (char *p = name; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (!(std::isalnum(c) || c == '_' || c == '.' || c == '+' || c == '-') || c >= 128)
      *p = static_cast<char>(repl);
  }
  return 0;
}

// Looser than gen__tamix_make_name_valid: blanks and most punctuation stay, while control bytes,
// quotes and bytes outside ASCII become '_'.
int gen__tamix_legalize_name(char *name) {
  if (!name) return GEN_ERR_INTERNAL;
  for (char *p = name; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 32 || c >= 127 || c == '"' || c == '\'' || c == '`') *p = '_';
  }
  return 0;
}

// A configured tmp_dir wins, then a non-empty TMPDIR, then /tmp. The text sits in one static
// buffer that the next call fills again.
const char *gen__tamix_get_tmp(void) {
  static char dir[GEN_PATH_MAX];
  int found = 0;
  gen__cfg_get("tmp_dir", dir, sizeof dir, &found);
  if (found && dir[0]) return dir;
  const char *env = std::getenv("TMPDIR");
  gen__str_ncpy(dir, env && *env ? env : "/tmp", GEN_PATH_MAX - 1);
  return dir;
}

const char *gen__tamix_get_user_dir(void) {
  const char *home = std::getenv("HOME");
  return home && *home ? home : ".";
}

// An unknown kind gives 0.0, which gen__tamix_from_db tests before it divides.
double gen__tamix_units_per(int kind) {
  int i = unit_index(kind);
  return i < 0 ? 0.0 : k_units[i].db_per_unit;
}

int gen__tamix_units_convert_d(double *value, int *kind, int units) {
  if (!value || !kind) return GEN_ERR_INTERNAL;
  // Both kinds are looked up before anything is stored, so a refused call leaves value and kind as
  // they were. One inch to millimetres is 1 * 10,160,000 / 400,000 = 25.4.
  int from = unit_index(*kind), to = unit_index(units);
  if (from < 0 || to < 0) return GEN_ERR_INTERNAL;
  *value = *value * k_units[from].db_per_unit / k_units[to].db_per_unit;
  *kind = units;
  return 0;
}

int64_t gen__tamix_to_db(double value, int kind) {
  // 0.625 TNM is 2.5 database units and gives 3, while -0.625 TNM gives -3.
  double db = value * gen__tamix_units_per(kind);
  return static_cast<int64_t>(std::round(db));  // std::round: half away from zero
}

double gen__tamix_from_db(int64_t db, int kind) {
  double per = gen__tamix_units_per(kind);
  return per > 0 ? static_cast<double>(db) / per : 0.0;
}

int gen__tamix_get_num_digits(int, int units) {
  int i = unit_index(units);
  return i < 0 ? 0 : k_units[i].decimals;
}

const char *gen__tamix_get_Units_str(int kind) {
  int i = unit_index(kind);
  return i < 0 ? "" : k_units[i].name;
}

int gen__tamix_get_str_units_def(const char *word, int def) {
  if (!word) return def;
  // The table has no word for database units, so the name "DB" gives def here.
  for (const auto &w : k_unit_words)
    if (strcasecmp(word, w.word) == 0) return w.kind;
  return def;
}

int gen__tamix_get_str_units(const char *word) { return gen__tamix_get_str_units_def(word, -1); }

} // extern "C"
