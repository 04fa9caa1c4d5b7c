// Shared services of the output parameter record: resolution of the units
// choice through "get_def_units", the placement of an output layer entry and
// the tables of named fields. No writer lives here.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gen/gen.h"
#include "tav_out_api.h"

// ---- units ------------------------------------------------------------------------------
extern "C" const tav_out_unit_word_struc tav_out_unit_words[] = {
    {"INCH", TAV_OUT_UNITS_INCH},   {"THOU", TAV_OUT_UNITS_THOU},
    {"MIL", TAV_OUT_UNITS_THOU},    {"MIL10", TAV_OUT_UNITS_MIL10},
    {"MIL100", TAV_OUT_UNITS_MIL100}, {"CM", TAV_OUT_UNITS_CM},
    {"MM", TAV_OUT_UNITS_MM},       {"MM10", TAV_OUT_UNITS_MM10},
    {"MM100", TAV_OUT_UNITS_MM100}, {"MICRO", TAV_OUT_UNITS_MICRO},
    {"TNM", TAV_OUT_UNITS_TNM},
};
// The count comes from the array itself, so a row added above is searched without another edit.
extern "C" const int tav_out_num_unit_words =
    (int)(sizeof tav_out_unit_words / sizeof tav_out_unit_words[0]);

// Turns a units choice into a concrete one. The return value does not tell whether a word matched:
// with no setting and no unset_word, or with a word the table lacks, the result is 0 and *choice
// stays TAV_OUT_UNITS_DEFAULT, which the caller must be ready for. With units at the default and
// the setting "MM", *choice becomes TAV_OUT_UNITS_MM.
extern "C" int tav__out_units_resolve(int units, const tav_out_unit_word_struc *words,
                                      int num_words, const char *unset_word, int *choice) try {
  GEN_CHECK(GEN_PTR_OK(choice), TAV_OUT_ERR_INTERNAL);
  *choice = units;
  // An explicit choice passes through as given; it is not checked against the words.
  if (units != TAV_OUT_UNITS_DEFAULT) return 0;
  // A null table selects the built-in one together with its count, so num_words is ignored in that
  // case.
  if (!words) {
    words = tav_out_unit_words;
    num_words = tav_out_num_unit_words;
  }
  char text[256];
  int found = 0;
  text[0] = '\0';
  gen__cfg_get("get_def_units", text, sizeof text, &found);
  // unset_word stands in for a missing setting and goes through the same search, so it has an
  // effect only if the table holds it.
  if (!found) {
    if (!unset_word) return 0;
    gen__str_ncpy(text, unset_word, sizeof text - 1);
  }
  // The first match wins, and several words may lead to one choice, as THOU and MIL do.
  for (int i = 0; i < num_words; i++) {
    if (gen__str_cmp_nc(text, words[i].word) == 0) {
      *choice = words[i].choice;
      return 0;
    }
  }
  return 0;
} GEN_CATCH(TAV_OUT_ERR_INTERNAL, TAV_OUT_ERR_INTERNAL)

// ---- placement --------------------------------------------------------------------------
extern "C" int tav__out_lyr_placement(const tav_out_params_struc *out, int index, int offset_x,
                                      int offset_y, int keep_sign, tav_out_place_struc *place) try {
  GEN_CHECK(GEN_PTR_OK(out), TAV_OUT_ERR_INTERNAL);
  GEN_CHECK(GEN_PTR_OK(place), TAV_OUT_ERR_INTERNAL);
  // num_lyrs bounds the index before the entry is referenced; an empty layer list refuses index 0
  // too.
  GEN_CHECK(index >= 0 && index < out->num_lyrs && GEN_PTR_OK(out->lyrs), TAV_OUT_ERR_INTERNAL);
  const tav_out_lyr_struc &l = out->lyrs[index];
  // Clearing everything first gives the fields behind the flag tests below their meaning when a
  // flag is off: no turn and no scale.
  std::memset(place, 0, sizeof *place);
  place->datum_x = l.f_trans.x;
  place->datum_y = l.f_trans.y;
  // The datum is the bare transform origin, while the target adds the entry's shift and the
  // caller's offset. With x 100, x_shift 20 and offset_x 5, the datum is 100 and the target 125.
  place->target_x = l.f_trans.x + l.x_shift + offset_x;
  place->target_y = l.f_trans.y + l.y_shift + offset_y;
  place->mirror = (l.f_trans.flags & TAV_OUT_FTRANS_MIRROR) ? 1 : 0;
  if (l.f_trans.flags & TAV_OUT_FTRANS_ROTATE) {
    double q = l.f_trans.angle / 90.0;
    // Tested before rounding, so the rounded value fits an int; a NaN or infinite angle is refused
    // here as well.
    GEN_CHECK(std::isfinite(q) && std::fabs(q) < 1e9, TAV_OUT_ERR_INTERNAL);
    // Whole turns drop out in the remainder: 450 degrees gives 5, then 1. The remainder keeps the
    // sign of its left side, so -90 degrees gives -1.
    int turns = gen__round_int_near(q) % 4;
    // Without keep_sign the result lies in 0 to 3, so -1 becomes 3; with it, the range is -3 to 3.
    if (!keep_sign && turns < 0) turns += 4;
    place->quarter_turns = turns;
  }
  // The factors belong to the layer entry, but the mode is taken from the whole output record.
  if (l.f_trans.flags & TAV_OUT_FTRANS_SCALE) {
    place->scale = 1;
    place->x_scale = l.f_trans.x_scale;
    place->y_scale = l.f_trans.y_scale;
    place->scale_mode = out->scale_mode;
  }
  return 0;
} GEN_CATCH(TAV_OUT_ERR_INTERNAL, TAV_OUT_ERR_INTERNAL)

// ---- named fields ----------------------------------------------------------------------------
#define P_INT(f) {#f, TAV_OUT_FIELD_INT, offsetof(tav_out_params_struc, f), sizeof(int)}
#define P_BYTE(f) {#f, TAV_OUT_FIELD_BYTE, offsetof(tav_out_params_struc, f), 1}
#define P_DBL(f) {#f, TAV_OUT_FIELD_DOUBLE, offsetof(tav_out_params_struc, f), sizeof(double)}
#define P_TEXT(f) \
  {#f, TAV_OUT_FIELD_TEXT, offsetof(tav_out_params_struc, f), sizeof(((tav_out_params_struc *)0)->f)}

extern "C" const tav_out_field_struc tav_out_param_fields[] = {
    P_INT(format), P_INT(stpid), P_TEXT(dir_path), P_TEXT(prefix), P_TEXT(suffix),
    P_TEXT(include_file), P_BYTE(use_include_file),
    P_INT(net_types), P_INT(surface_holes), P_INT(net_units), P_INT(net_decimals),
    P_INT(net_options), P_INT(net_ar_drill_limit),
    P_INT(units), P_BYTE(comp_mode), P_INT(comp_origin_mode), P_INT(ict_order),
    P_BYTE(inner_layers), P_BYTE(skip_none_net), P_BYTE(board_artwork), P_BYTE(user_attributes),
    P_BYTE(mech_mode), P_BYTE(bottom_rot_reverse), P_BYTE(bottom_mirror_invert),
    P_TEXT(version), P_TEXT(ict_formats),
    P_INT(aper_mode), P_INT(flatten), P_BYTE(trav_flag), P_INT(scale_mode), P_INT(surface_fill),
    P_INT(fill_value), P_TEXT(rpd_film_info1), P_TEXT(rpd_film_info2), P_TEXT(film_size),
    P_INT(resolution), P_INT(rpd_image_info2), P_INT(rpd_image_info3),
    P_INT(plot_orient), P_TEXT(plot_title), P_INT(size_mode), P_DBL(plot_width),
    P_DBL(plot_height), P_INT(plot_title_mode), P_INT(plot_params), P_DBL(plot_factor),
    P_INT(rout_opt1), P_INT(rout_opt2), P_INT(rout_opt3), P_INT(rout_opt4), P_INT(rout_opt5),
    P_INT(rout_keep1), P_INT(rout_keep2), P_BYTE(rout_flag), P_INT(rout_last),
    {nullptr, 0, 0, 0},
};

// The name is passed apart from the member because the two differ for array elements: "comp0"
// stands for comp[0].
#define L_INT(n, f) {n, TAV_OUT_FIELD_INT, offsetof(tav_out_lyr_struc, f), sizeof(int)}
#define L_DBL(n, f) {n, TAV_OUT_FIELD_DOUBLE, offsetof(tav_out_lyr_struc, f), sizeof(double)}

// The row with the null name ends the search in out_set, so it must stay last.
extern "C" const tav_out_field_struc tav_out_lyr_fields[] = {
    {"name", TAV_OUT_FIELD_TEXT, offsetof(tav_out_lyr_struc, name), TAV_OUT_LYR_NAME_LEN + 1},
    L_INT("f_trans.flags", f_trans.flags), L_INT("f_trans.x", f_trans.x),
    L_INT("f_trans.y", f_trans.y), L_DBL("f_trans.angle", f_trans.angle),
    L_DBL("f_trans.x_scale", f_trans.x_scale), L_DBL("f_trans.y_scale", f_trans.y_scale),
    L_INT("x_shift", x_shift), L_INT("y_shift", y_shift),
    {"comp_mode", TAV_OUT_FIELD_BYTE, offsetof(tav_out_lyr_struc, comp_mode), 1},
    L_INT("comp0", comp[0]), L_INT("comp1", comp[1]), L_INT("comp2", comp[2]),
    L_INT("comp3", comp[3]), L_INT("comp4", comp[4]), L_INT("hw_flag", hw_flag),
    {nullptr, 0, 0, 0},
};

// Common body of both setters: finds the row by exact name, converts the text by the row's kind
// and stores it at the row's offset. base must be the structure the table's offsets were taken
// from, since nothing here can check that. A refused value leaves the field as it was, because
// each test comes before its store.
static int out_set(void *base, const tav_out_field_struc *table, const char *name,
                   const char *value) {
  GEN_CHECK(GEN_PTR_OK(base) && GEN_PTR_OK(name) && GEN_PTR_OK(value), TAV_OUT_ERR_INTERNAL);
  const tav_out_field_struc *f = table;
  while (f->name && std::strcmp(f->name, name) != 0) f++;
  // The loop stops on the end row for an unknown name, so a null name here means not found.
  if (!f->name) return TAV_OUT_ERR_FIELD;
  char *at = static_cast<char *>(base) + f->offset;
  char *end = nullptr;
  // strtoll and strtod set errno on a range error but do not clear it on success, so a stale value
  // would refuse good input.
  errno = 0;
  switch (f->kind) {
  case TAV_OUT_FIELD_INT:
  case TAV_OUT_FIELD_BYTE: {
    // Base 0 takes the base from the prefix: "0x10" is 16, "010" is 8 and "10" is 10.
    long long v = std::strtoll(value, &end, 0);
    // Refuses text without digits, text with anything after the number ("12 " or "12mm") and
    // values beyond long long.
    if (end == value || *end || errno) return TAV_OUT_ERR_VALUE;
    if (f->kind == TAV_OUT_FIELD_BYTE) {
      // Checked before the cast, which would otherwise turn 256 into 0.
      if (v < 0 || v > 255) return TAV_OUT_ERR_VALUE;
      *reinterpret_cast<unsigned char *>(at) = (unsigned char)v;
    } else {
      if (v < INT32_MIN || v > INT32_MAX) return TAV_OUT_ERR_VALUE;
      int iv = (int)v;
      std::memcpy(at, &iv, sizeof iv);
    }
    return 0;
  }
  case TAV_OUT_FIELD_DOUBLE: {
    double v = std::strtod(value, &end);
    // strtod accepts "inf" and "nan" as complete numbers, so finiteness needs its own test.
    if (end == value || *end || errno || !std::isfinite(v)) return TAV_OUT_ERR_VALUE;
    std::memcpy(at, &v, sizeof v);
    return 0;
  }
  case TAV_OUT_FIELD_TEXT: {
    size_t n = std::strlen(value);
    // The terminator counts: a field of 4 bytes takes at most 3 characters. Longer text is refused
    // whole, not cut.
    if (n + 1 > f->size) return TAV_OUT_ERR_VALUE;
    std::memcpy(at, value, n + 1);
    return 0;
  }
  }
  return TAV_OUT_ERR_INTERNAL;
}

extern "C" int tav__out_set_field(tav_out_params_struc *out, const char *name, const char *value) try {
  return out_set(out, tav_out_param_fields, name, value);
} GEN_CATCH(TAV_OUT_ERR_INTERNAL, TAV_OUT_ERR_INTERNAL)

extern "C" int tav__out_set_lyr_field(tav_out_lyr_struc *lyr, const char *name,
                                      const char *value) try {
  // lyr is a single entry, as the field names carry no layer index; the caller picks the entry
  // first.
  return out_set(lyr, tav_out_lyr_fields, name, value);
} GEN_CATCH(TAV_OUT_ERR_INTERNAL, TAV_OUT_ERR_INTERNAL)
