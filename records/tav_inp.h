// The input entry tav_inp_struc (one candidate input file or directory) and
// the reader parameter blocks it carries. Format ids, table rows and the
// reader contract are in tav_formats.h; the input manager's functions are in
// tav/tav_inp_api.h.
#pragma once
#include <cstdint>

#include "tav_axy.h"
#include "tav_formats.h"

#define TAV_INP_PATH_LEN 512     // lib.path holds at most this many characters
#define TAV_INP_NAME_LEN 64      // layer.name, wheel names and filters

// Parameter block of the Korvel board-file reader, kept in every input
// entry; its contents are the Korvel reader's own.
struct tav_korvel_params_struc {
  unsigned char data[336];
};

// NC tool slot: one per NC format family (slot 0 Excellon1/2, ATI, Wessel,
// TruDrill; 1 SM (experim.), SM1000, SM3000; 2 PDA; 3 Posalux; 4 unused;
// 5 Hitachi).
struct tav_nc_slot_struc {
  int32_t whlid = -1;          // tools wheel id
  int32_t units = 0;           // tool units: 0 inch, 1 mm
  unsigned char drill = 1;     // 1 drill, 0 rout
  unsigned char opt1 = 0;      // option bytes owned by the format's reader
  unsigned char opt2 = 0;
};

// NC tool slot of a format's family (as above); -1 for other formats.
inline int tav_inp_nc_slot(int format) {
  switch (format) {
    case TAV_FORMAT_EXC1: case TAV_FORMAT_EXC2: case TAV_FORMAT_ATI: case TAV_FORMAT_WESSEL: case TAV_FORMAT_TRUDRL:
      return 0;
    case TAV_FORMAT_SM_EXP: case TAV_FORMAT_SM1000: case TAV_FORMAT_SM3000: return 1;
    case TAV_FORMAT_PDA: return 2;
    case TAV_FORMAT_POSALUX: return 3;
    case TAV_FORMAT_HITACHI: return 5;
    default: return -1;
  }
}

// One input entry. Fields, names, types and reset values are those the
// host, the readers and the input manager rely on; tav__inp_reset gives them.
struct tav_inp_struc {
  unsigned char selected = 1;  // the host's selection: only selected entries are translated
  int32_t stpid = 0;           // step of the last translation
  struct {
    char path[TAV_INP_PATH_LEN + 1] = "";  // full path of the file or directory
    unsigned char is_dir = 0;
    int32_t char_fmt = ASCII_CHAR;          // tav_char_fmt, set by identification
    tav_axy_struc axy;                      // number format of the file
    int64_t file_size = 0;                  // bytes (files)
  } lib;
  unsigned char translated = 0;   // a translation was attempted (wheel files: loaded)
  int32_t status = 0;             // status of the last translation
  int64_t start_time = 0;         // seconds since 1970
  int64_t end_time = 0;
  unsigned char udcode_flag = 0;  // undefined D-codes (Gerber 274X: also illegal polygons);
                                  // DPF: illegal characters replaced
  int32_t altered = 0;            // bit 0: number format altered by unification
  char *err_text = nullptr;       // detail text of the last translation error, owned
  unsigned char excluded = 0;     // matched an exclusion pattern
  unsigned char unreadable = 0;   // could not be read during identification (never translated)
  unsigned char map_fixed = 0;    // fixed by the directory's "caminput.map"
  struct {
    unsigned char identify = 0;   // a format was recognised
    int32_t format = 0;           // tav_format (meaningful when identify is set)
    unsigned char visible = 1;    // shown and translated
  } user;
  unsigned char single_layer = 0; // copied from the identifying row
  struct {
    char name[TAV_INP_NAME_LEN + 1] = "";  // target layer name
    int32_t target = -1;          // layer being translated into
    int32_t result = -1;          // layer holding the entry's translation
    int32_t source = -1;          // set by the host: existing layer, or layer of an identical file
  } layer;
  struct {                        // owned by the NC and AutoPlot readers
    unsigned char flag = 0;       // set: store the translated file's path below
    char path[TAV_INP_PATH_LEN + 1] = "";
  } reader;
  int32_t whlid = -1;             // aperture wheel of a Gerber, Pentax or Mutoh entry
  struct {
    struct {
      double multiplier = 1.0;    // DXF scale, above 0
    } dxf;
    unsigned char wes_option = 0; // option byte of the Wessel reader
    struct {
      tav_nc_slot_struc slot[6];
    } nc;
    struct {
      char name[TAV_INP_NAME_LEN + 4] = "";      // name to load the wheel file under
      int32_t whlid = -1;                        // wheel loaded from this file
      unsigned char use_template = 0;            // use template_ as both filters
      char template_[TAV_INP_NAME_LEN + 1] = "*";  // wheel-template name or pattern
      unsigned char candidate = 0;               // try this entry as a wheel file
      char wtp_filter[TAV_INP_NAME_LEN + 1] = "";
      unsigned char wtp_flag = 0;                // 1 when set, 2 when clear, for the import
      char tools_wtp_filter[TAV_INP_NAME_LEN + 1] = "";
      unsigned char tools_wtp_flag = 0;
    } wheel;
  } u;
  tav_korvel_params_struc korvel; // Korvel reader parameters (tav__korvel_get_params)
  unsigned char host_opt1 = 0;    // set only by the host between identification and translation
  unsigned char host_opt2 = 0;
};
