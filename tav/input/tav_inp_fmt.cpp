// The three input format tables (A, B, C), the row lookup, the kind and
// character mask tests and the table-try loop.
#include <cstring>
#include <ctime>

#include "gen/gen.h"
#include "input/tav_iquib.h"
#include "nc/tav_ipda.h"
#include "nc/tav_ipos.h"
#include "nc/tav_ism.h"
#include "nc/tav_itru.h"
#include "nc/tav_iwes.h"
#include "photoplot/tav_exci.h"
#include "photoplot/tav_iatp.h"
#include "photoplot/tav_idpf.h"
#include "image/tav_iimg.h"
#include "input/tav_inp_int.h"

// Rows whose reader belongs to a module that is not built yet point at the
// stand-ins of tav_inp_pending.cpp; the comment names the reader that goes there.
#define PENDING_ID inp_pending_identify
#define PENDING_TR inp_pending_translate

// Table A: tried for every entry; no number-format analysis needed.
//  format               identify              translate             axy kind char  sl un nl nc  name
extern "C" const tav_fmt_act_struc tav_inp_fmt_acts[] = {
    {TAV_FORMAT_EXCI,       tav__exci_identify,   tav__exci_translate,  0, -1, -1, 0, 0, 0, 0, "EXCI"},
    {TAV_FORMAT_IMAGE,      iimg_identify,        iimg_translate,       0, 1, -1,  0, 0, 0, 0, "Image"},
    {TAV_FORMAT_IPC356,     tav__inet_identify,   tav__inet_translate,  0, 1, 1,   0, 0, 1, 0, "IPC356"},
    {TAV_FORMAT_IPC356A,    tav__inet_identify,   tav__inet_translate,  0, 1, 1,   0, 0, 1, 0, "IPC356"},
    {TAV_FORMAT_QUIB,       tav__iquib_identify,  tav__iquib_translate, 0, 1, 1,   0, 0, 1, 0, "QUIB"},
    {TAV_FORMAT_DPF,        idpf_identify,        idpf_translate,       0, 1, 1,   1, 0, 1, 0, "DPF"},
    {TAV_FORMAT_KORVEL,     tav__korvel_identify, tav__korvel_translate, 0, 1, 1,  0, 0, 1, 0, "Korvel"},
    {TAV_FORMAT_DXF,        tav__idxf_identify,   tav__idxf_translate,  0, 1, 1,   1, 0, 1, 0, "DXF"},
    {TAV_FORMAT_HPGL1,      tav__ihpgl_identify,  tav__ihpgl_translate, 0, 1, -1,  1, 0, 1, 0, "HPGL1"},
    {TAV_FORMAT_HPGL2,      tav__ihpgl_identify,  tav__ihpgl_translate, 0, 1, -1,  1, 0, 1, 0, "HPGL2"},
    {TAV_FORMAT_POSTSCRIPT, tav__ps_identify,     tav__ps_translate,    0, 1, -1,  1, 0, 1, 0, "PostScript"},
    {-1, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr}};

// Table B: tried only when the number-format analysis of the file succeeded.
extern "C" const tav_fmt_act_struc tav_inp_axy_fmt_acts[] = {
    {TAV_FORMAT_GERBER_274X, tav__i274x_identify, tav__i274x_translate, 0, 1, 1, 1, 1, 1, 0, "Gerber274x"},
    {TAV_FORMAT_AUTO_PLOT,   iatp_identify,       iatp_translate,       0, 1, 1, 1, 0, 1, 0, "Auto plot"},
    {TAV_FORMAT_GERBER,      tav__igbr_identify,  tav__igbr_translate,  1, 1, 1, 1, 1, 1, 0, "Gerber"},
    {TAV_FORMAT_PENTAX,      nullptr,             tav__igbr_translate,  1, 1, 1, 1, 1, 1, 0, "Pentax"},
    {TAV_FORMAT_MUTOH,       nullptr,             tav__igbr_translate,  1, 1, 1, 1, 1, 1, 0, "Mutoh"},
    {TAV_FORMAT_SM1000,      tav__ism_identify,   tav__ism_translate,   1, 1, 1, 1, 1, 1, 1, "SM1000"},
    {TAV_FORMAT_SM3000,      tav__ism_identify,   tav__ism_translate,   1, 1, 1, 1, 1, 1, 1, "SM3000"},
    {TAV_FORMAT_WESSEL,      iwes_identify,       iwes_translate,       0, 1, 1, 1, 1, 1, 1, "Wessel"},
    {TAV_FORMAT_POSALUX,     ipos_identify,       ipos_translate,       1, 1, 1, 1, 1, 1, 1, "Posalux"},
    {TAV_FORMAT_TRUDRL,      itru_identify,       itru_translate,       1, 1, 1, 1, 1, 1, 1, "TruDrill"},
    {TAV_FORMAT_HITACHI,     tav__ihit_identify,  tav__ihit_translate,  1, 1, 1, 1, 1, 1, 1, "Hitachi"},
    {TAV_FORMAT_PDA,         ipda_identify,       ipda_translate,       1, 1, 1, 1, 1, 1, 1, "PDA"},
    {TAV_FORMAT_EXC1,        tav__iexc_identify,  tav__iexc_translate,  1, 1, 1, 1, 1, 1, 1, "Excellon1"},
    {TAV_FORMAT_EXC2,        nullptr,             tav__iexc_translate,  1, 1, 1, 1, 1, 1, 1, "Excellon2"},
    {TAV_FORMAT_ATI,         tav__iexc_identify,  tav__iexc_translate,  1, 1, 1, 1, 1, 1, 1, "ATI"},
    {TAV_FORMAT_SM_EXP,      tav__ism_identify,   itru_translate_sm,    1, 1, 1, 1, 1, 1, 1, "SM"},
    {-1, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr}};

// Table C: wheel files, tried only on request.
extern "C" const tav_fmt_act_struc tav_inp_whl_fmt_acts[] = {
    {TAV_FORMAT_WHEEL, iwhl_identify, nullptr, 0, 1, -1, 0, 0, 0, 0, "Wheel"},
    {-1, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr}};

// inp_get_fmt_act searches the tables in this order. Each ends with a row of format -1, so no row
// counts are kept; a table without that row would be read past its end.
extern "C" const tav_fmt_act_struc *const tav_inp_fmt_tables[3] = {tav_inp_fmt_acts, tav_inp_axy_fmt_acts,
                                                                   tav_inp_whl_fmt_acts};

// Copies the first row with this format, so the caller may change its copy freely. An unknown
// format returns INP_ERR_INTERNAL without a log line and leaves *fmt_act_p as it was;
// inp_check_entry relies on that status to refuse an entry.
int inp_get_fmt_act(int format, tav_fmt_act_struc *fmt_act_p) {
  GEN_CHECK(GEN_PTR_OK(fmt_act_p), INP_ERR_INTERNAL);
  for (const tav_fmt_act_struc *table : tav_inp_fmt_tables)
    for (const tav_fmt_act_struc *row = table; row->format != -1; row++)
      if (row->format == format) {
        *fmt_act_p = *row;
        return 0;
      }
  return INP_ERR_INTERNAL;
}

// Bit 1 admits files and bit 2 directories. A mask of -1 has all bits set and admits both, as in
// the EXCI row.
bool inp_kind_mask_match(int is_dir, int kind_mask) { return (kind_mask & (is_dir ? 2 : 1)) != 0; }

// Bit 1 admits ASCII_CHAR and bit 2 OTHER_CHAR, so the DPF row with 1 sees only ASCII files and
// the HPGL rows with -1 see both. Any other character format is logged as a failed check and
// matches no row, not even one with -1.
bool inp_char_mask_match(int char_fmt, int char_mask) {
  if (char_fmt == ASCII_CHAR) return (char_mask & 1) != 0;
  if (char_fmt == OTHER_CHAR) return (char_mask & 2) != 0;
  gen__log_internal("0", __FILE__, __LINE__, INP_ERR_INTERNAL);
  return false;
}

// Offers one entry to the rows of a table from top to bottom, and the first row after which
// user.identify is set wins, so row order decides between formats that could both accept a file.
// No match is not an error: the result is 0 with *identify_p at 0.
int inp_try_format_table(int jobid, tav_inp_struc *inp, int num_inp, int entry_num, const tav_fmt_act_struc *table,
                         int gbr_preset, int nc_preset, int *identify_p) {
  GEN_CHECK(GEN_PTR_OK(inp) && GEN_PTR_OK(identify_p) && entry_num >= 0 && entry_num < num_inp, INP_ERR_INTERNAL);
  *identify_p = 0;
  if (!table) return 0;
  tav_inp_struc *e = &inp[entry_num];
  const tav_fmt_act_struc *won = nullptr;
  for (int r = 0; table[r].format != -1; r++) {
    const tav_fmt_act_struc &row = table[r];
    if (!inp_kind_mask_match(e->lib.is_dir, row.kind_mask)) continue;
    if (!inp_char_mask_match(e->lib.char_fmt, row.char_mask)) continue;
    // Rows without an identify function, such as Pentax or Excellon2, are passed over here; they
    // serve the lookup by format.
    if (row.identify) {
      if (gen__log_print_debug("tav_inp"))
        gen__log_write_severity("NONE", "identifying format #%d - %s  ", r + 1, row.name);
      // A reader that does not know the file returns 0 and leaves user.identify at 0. A nonzero
      // status ends the whole search, and later rows are not tried.
      GEN_TRY(row.identify(jobid, inp, num_inp, entry_num));
    }
    // This test also runs for rows without an identify function, so the entry must arrive with
    // user.identify at 0; otherwise the first row whose masks match would win unread.
    if (e->user.identify) {
      e->single_layer = row.single_layer;
      *identify_p = 1;
      // The reader is not told which row called it, and one function may stand in several rows, as
      // with SM1000 and SM3000. The flags used below come from this row, while user.format is
      // whatever the reader left.
      won = &row;
      break;
    }
  }
  if (!won) return 0;
  if (won->axy) {
    // The nc column picks the preset: Excellon1 takes nc_preset and Gerber gbr_preset. Rows with
    // axy 0, such as Gerber274x, keep their number format.
    int preset = won->nc ? nc_preset : gbr_preset;
    if (preset == 1 || preset == 2) {
      // Preset 1 is inch and 2 is mm, while units counts 0 and 1. With preset 2 and units 0 the
      // two differ and the file is analysed again under the preset; when they agree, the first
      // analysis stands.
      int preset_units = preset == 1 ? 0 : 1;
      if (e->lib.axy.units != preset_units) GEN_TRY(tav__axy_get_params(e->lib.path, preset, &e->lib.axy));
    }
  }
  // The wheel row has no translate function, so its entry is marked as translated with status 0
  // here, and start and end share one clock reading.
  if (e->user.format == TAV_FORMAT_WHEEL) {
    e->translated = 1;
    e->status = 0;
    e->start_time = e->end_time = static_cast<int64_t>(std::time(nullptr));
  }
  return 0;
}
