// "Excellon .Img" image sets: the exported reader and writer functions, the
// 6-bit digit codec of image records and the aperture-name and record forms
// shared by reader and writer. The reader's working state is in
// tav_exci_int.h, the writer's in tav_exci_out.h.
#pragma once
#include <cstdint>
#include <string>

#include "tav_units.h"

struct tav_inp_struc;
struct tav_out_params_struc;

// Status codes of module tav_exci.
enum {
  EXCI_ERR_INTERNAL = 307001,   // failed check: bad arguments, bad aperture line or record, cycles
  EXCI_ERR_ACCESS = 307002,     // aperture or image file that cannot be accessed
  EXCI_ERR_OPEN = 307003,       // aperture or image file that does not open
  EXCI_ERR_DCODE = 307004,      // record with an undefined D-code outside 600 to 699
  EXCI_ERR_NO_APT = 307005,     // no aperture file in the set
  EXCI_ERR_TWO_APT = 307006,    // more than one aperture file
  EXCI_ERR_NO_IMG = 307007,     // no top-level image file
  EXCI_ERR_IMAGE_NAME = 307008, // R record naming no top-level image
  EXCI_ERR_HOOK_LAYER = 307009,  // get_layers hook gave a negative layer number
  EXCI_ERR_HOOK_COUNT = 307010,  // get_layers hook gave another count of layer numbers
  EXCI_ERR_HOOK_APERS = 307011,  // get_apers hook gave another count of names
  EXCI_ERR_OUT_FLAG = 307013,    // output flag naming a D-code of another symbol
  EXCI_ERR_STOP = 307014         // the user stopped the output
};

// Aperture kinds of an aperture line (exci_apt_kind).
enum exci_apt_kind { EXCI_APT_RECT = 0, EXCI_APT_ROUND = 1, EXCI_APT_IMAGE = 2 };

// Record ids of image files (exci_record_id).
enum exci_record_id {
  EXCI_REC_COMMENT = 0,
  EXCI_REC_FLASH = 1,
  EXCI_REC_LINE = 2,
  EXCI_REC_ARC = 3,
  EXCI_REC_IMAGE = 4
};

#define EXCI_NUM_LAYERS 250       // layer numbers 0 to 249
#define EXCI_COORD_DB (TAV_DB_PER_MIL / 10)   // database units per 0.1 mil of image records

extern "C" {
// Reader contract of the input format tables (row "EXCI").
int tav__exci_identify(int jobid, tav_inp_struc *inp, int num_inp, int entry_num);
int tav__exci_translate(int jobid, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p);
// Writer: one step of the record as the set <dir_path>/<prefix><job><suffix>
// (<job>.apt, <step>.img and one file per sub-image aperture).
int tav__exci_write(const tav_out_params_struc *out);
}

// ---- 6-bit digit code ---------------------------------------------------------
// The 64 digit characters; a character's position is its value.
extern const char exci_b64_digits[65];
// Digits of a positive value, least significant first, in a module-level
// buffer overwritten by each call; 0 or less gives "".
const char *exci_encode_b64_number(int value);
// Zero ".", positive values their digits, negative ones '-' and the digits
// of the magnitude; out holds at least 8 bytes. 307001 for a null out.
int exci_format_b64_signed(int value, char *out);
// At most 6 digits, stopping at the first character that is no digit; the
// value is unsigned (the sixth digit keeps its two lowest bits). No sign is
// read. A null text gives 0 after the internal-check line.
uint32_t exci_decode_b64_number(const char *text);

// ---- aperture names -------------------------------------------------------------
// Kind of an aperture name: "RC" or "CIR" (any case) followed by a digit,
// else a sub-image. *rest (may be null) gets the text after the prefix.
int exci_apt_name_kind(const char *name, const char **rest);
// Size text of an aperture name ("20", "15.5") in mils times unit_factor
// (1 mils, 1000 inches) into database units, rounded half away from zero;
// false for no number or a size outside 0 .. 2^31 - 1.
bool exci_apt_size_to_db(const char *text, double unit_factor, int *db);

// ---- writing records and aperture lines ---------------------------------------------------
// Appends the record "<letter> f0 f1 ...\n", every field in the signed
// 6-bit digit code, to buf.
void exci_put_record(std::string &buf, char letter, const int *fields, int count);
// Header lines the writer puts at the top of its aperture file.
extern const char exci_apt_header[];
// Aperture names of the writer, sizes as texts of mils: "cir<d>", "rc<w>x<h>".
std::string exci_apt_round_name(const char *d);
std::string exci_apt_rect_name(const char *w, const char *h);
// One aperture line "<dcode>=<name>" (sub-image: followed by " POS 1.0000"), with its LF.
std::string exci_apt_line(int dcode, const std::string &name, bool sub_image);
