// Format ids shared by input and output, their display names (data in
// tav_formats.cpp), the input format-table row and the reader contract. The
// input entry is in tav_inp.h; the tables themselves belong to the input
// manager (tav/tav_inp_api.h, tav/input/tav_inp_fmt.cpp).
#pragma once
#include <cstdint>

#include "tav_axy.h"   // tav_char_fmt (ASCII_CHAR .. OTHER_CHAR), tav_axy_struc

// ---- format ids --------------------------------------------------------------
enum tav_format {
  TAV_FORMAT_GERBER = 0,
  TAV_FORMAT_PENTAX = 1,
  TAV_FORMAT_GERBER_274X = 2,
  TAV_FORMAT_AUTO_PLOT = 3,
  TAV_FORMAT_DAI_NIPPON = 4,
  TAV_FORMAT_WHEEL = 5,
  TAV_FORMAT_KORVEL = 6,
  TAV_FORMAT_QUIB = 7,
  TAV_FORMAT_MUTOH = 8,
  TAV_FORMAT_SM_EXP = 9,
  TAV_FORMAT_IMAGE = 10,
  TAV_FORMAT_DPF = 11,
  TAV_FORMAT_EXCI = 12,
  TAV_FORMAT_OPF = 13,
  TAV_FORMAT_HPGL1 = 14,
  TAV_FORMAT_HPGL2 = 15,
  TAV_FORMAT_DXF = 16,
  TAV_FORMAT_POSTSCRIPT = 17,
  TAV_FORMAT_RPD = 18,
  TAV_FORMAT_ETEC = 19,
  TAV_FORMAT_EXC1 = 20,
  TAV_FORMAT_EXC2 = 21,
  TAV_FORMAT_PDA = 22,
  TAV_FORMAT_SM1000 = 23,
  TAV_FORMAT_SM3000 = 24,
  TAV_FORMAT_HITACHI = 25,
  TAV_FORMAT_ATI = 26,
  TAV_FORMAT_WESSEL = 27,
  TAV_FORMAT_POSALUX = 28,
  TAV_FORMAT_TRUDRL = 29,
  TAV_FORMAT_IPC356 = 30,
  TAV_FORMAT_IPC356A = 31,
  TAV_FORMAT_NTD = 32,
  TAV_FORMAT_NTDIPC356 = 33,
  TAV_FORMAT_TTI = 34,
  TAV_FORMAT_ATF = 35,
  TAV_FORMAT_EPC = 36,
  TAV_FORMAT_TIF = 37,
  TAV_FORMAT_LLOYD_DOYLE = 38,
  TAV_FORMAT_PROBOT = 39,
  TAV_FORMAT_BSL = 40,
  TAV_FORMAT_INTEGRITEST = 41,
  TAV_FORMAT_HP3070 = 42,
  TAV_FORMAT_MARCONI = 43,
  TAV_FORMAT_GENCAD = 44,
  TAV_FORMAT_ZOMT = 45,
  TAV_FORMAT_IDF = 46,
  TAV_FORMAT_FTIP = 47,
  TAV_FORMAT_MYDATA = 48,
  TAV_FORMAT_LUMONICS = 49,
  TAV_FORMAT_VI_TECHNOLOGY = 50,
  TAV_FORMAT_AGILENT_5DX = 51,
  TAV_FORMAT_ORBOTECH_TRION = 52,
  TAV_FORMAT_CXF = 53,
  TAV_FORMAT_OMRON_VT_WIN = 54,
  TAV_FORMAT_TAMIX_ICT = 55,
  TAV_FORMAT_MPM = 56,
  TAV_FORMAT_ODB_V6 = 57,
  TAV_FORMAT_ODB_V7 = 58,
  TAV_FORMAT_ODB_V8 = 59,
  TAV_FORMAT_CCE = 60,
  TAV_FORMAT_IPC2581 = 61,
  TAV_NUM_FORMATS = 62
};

extern "C" const char *const tav_format_names[TAV_NUM_FORMATS];

// Format families that several operations test.
inline bool tav_format_is_nc(int f) { return f == TAV_FORMAT_SM_EXP || (f >= TAV_FORMAT_EXC1 && f <= TAV_FORMAT_TRUDRL); }
inline bool tav_format_is_gerber(int f) {
  return f == TAV_FORMAT_GERBER || f == TAV_FORMAT_PENTAX || f == TAV_FORMAT_GERBER_274X || f == TAV_FORMAT_MUTOH;
}
// Gerber dialects whose D-codes need an aperture wheel.
inline bool tav_format_needs_wheel(int f) {
  return f == TAV_FORMAT_GERBER || f == TAV_FORMAT_PENTAX || f == TAV_FORMAT_MUTOH;
}

// ---- the reader contract -----------------------------------------------------
struct tav_inp_struc;

// identify(jobid, inp, num_inp, entry_num): when the reader recognises the
// file of inp[entry_num] it sets user.identify 1, user.format (its own id or
// another one) and normally user.visible 1; it may fill lib.axy and change
// other entries of the array. Unrecognised: user.identify is 0 on return.
// Non-zero status is an error that ends identification of the whole list.
typedef int (*tav_identify_fn)(int jobid, tav_inp_struc *inp, int num_inp, int entry_num);
// translate(jobid, inp, num_inp, entry_num, break_p): called only for an
// identified, visible entry of the row's format. Sets *break_p 0 first; a
// single-layer reader writes into layer.target. On a stop request it sets
// *break_p non-zero and returns. Non-zero status fails this entry only.
typedef int (*tav_translate_fn)(int jobid, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p);
// The one status of a translate function whose format is recognised but not
// translated in this build, with a user error naming the format (module 64,
// the input manager's; the host's readers answer it too).
enum { INP_ERR_NOT_AVAILABLE = 64999 };

// One row of an input format table; format -1 ends a table.
struct tav_fmt_act_struc {
  int32_t format;              // tav_format of the row
  tav_identify_fn identify;    // null: the id is only set by another row or the host
  tav_translate_fn translate;  // null: nothing to translate (wheel files)
  int32_t axy;                 // 1: the caller's units preset applies after identification
  int32_t kind_mask;           // 1 file, 2 directory, -1 all
  int32_t char_mask;           // 1 ascii, 2 binary, -1 all
  unsigned char single_layer;  // translates into exactly one layer of a step
  unsigned char unify;         // takes part in per-directory number-format unification
  unsigned char needs_layer;   // needs a step and a prepared target layer
  unsigned char nc;            // NC drill or rout format
  const char *name;            // the row's name, for the debug line only
};
