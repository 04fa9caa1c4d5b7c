// The small services every writer shares: units resolution through
// "get_def_units", the placement of an output layer and the table of named
// fields that lets the host program set any field of the record by name.
// The record itself is the neutral tav_out.h.
#pragma once
#include <cstddef>

#include "tav_out.h"

// ---- named fields -----------------------------------------------------------------------------
// One row per settable field of the record (or of a layer entry): its name as
// written above, its kind and where it lies. The host program walks these
// tables to set fields by name.
enum {
  TAV_OUT_FIELD_INT = 0,
  TAV_OUT_FIELD_BYTE = 1,
  TAV_OUT_FIELD_DOUBLE = 2,
  TAV_OUT_FIELD_TEXT = 3     // size is the array size, zero included
};
struct tav_out_field_struc {
  const char *name;
  int kind;
  size_t offset;
  size_t size;
};

// Status codes of the shared output services (module tav_out, 606).
enum {
  TAV_OUT_ERR_INTERNAL = 606001,   // bad record, index or argument
  TAV_OUT_ERR_FIELD = 606004,      // unknown field name
  TAV_OUT_ERR_VALUE = 606005       // value does not suit the field
};

// Unit words compared, ignoring case, with "get_def_units".
struct tav_out_unit_word_struc {
  const char *word;
  int choice;                      // tav_units value the word stands for
};

extern "C" {
// The words every writer knows unless its own list says otherwise: "INCH" 1,
// "THOU" 2, "MIL" 2, "MIL10" 3, "MIL100" 4, "CM" 5, "MM" 6, "MM10" 7,
// "MM100" 8, "MICRO" 9, "TNM" 10.
extern const tav_out_unit_word_struc tav_out_unit_words[];
extern const int tav_out_num_unit_words;

// Resolves a units choice: a value other than 0 is given back unchanged
// (range checks are the writer's). 0 reads "get_def_units" (when the key is
// unset, unset_word stands for its text; null: none); a text that matches a
// word of `words` (null: tav_out_unit_words), ignoring case, gives that word's
// choice; no text or an unknown word gives 0, meaning "keep the writer's
// default". Always returns 0 unless `choice` is invalid.
int tav__out_units_resolve(int units, const tav_out_unit_word_struc *words, int num_words,
                           const char *unset_word, int *choice);

// Placement of layer entry `index` of the record, with the writer's own
// offset added to the target. keep_sign: the quarter turns keep the sign of
// the remainder (-3..3) instead of being reduced into 0..3.
int tav__out_lyr_placement(const tav_out_params_struc *out, int index, int offset_x, int offset_y,
                           int keep_sign, tav_out_place_struc *place);
// Named fields of the record and of a layer entry (null-name ended tables).
extern const tav_out_field_struc tav_out_param_fields[];
extern const tav_out_field_struc tav_out_lyr_fields[];
// Sets a field from its text: integers and bytes in C notation (decimal, 0x
// hexadecimal), doubles, texts copied whole (too long: TAV_OUT_ERR_VALUE, the
// field unchanged). Unknown name: TAV_OUT_ERR_FIELD.
int tav__out_set_field(tav_out_params_struc *out, const char *name, const char *value);
int tav__out_set_lyr_field(tav_out_lyr_struc *lyr, const char *name, const char *value);
}
