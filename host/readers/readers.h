// Reader libraries of the host: identify/translate pairs of Gerber (RS-274D),
// Gerber 274X, Excellon, DXF, HP-GL, IPC-D-356, Hitachi, PostScript and the
// Korvel board format, each keeping the reader contract of records/tav_formats.h.
// The Gerber 274X and Excellon readers translate the common subset into
// features of the target layer, the IPC-D-356 reader test records into the
// step's reference netlist; the others recognise their files only.
#pragma once
#include <cstdint>
#include <cstdio>

#include "tav_inp.h"   // tav_inp_struc, tav_korvel_params_struc

// Status codes of the reader libraries (module 72).
enum {
  RD_ERR_INTERNAL = 72001,   // failed internal check: bad arguments, wrong entry
  RD_ERR_OPEN = 72002,       // the file cannot be opened or read
  RD_ERR_SYNTAX = 72003,     // a statement the reader cannot read
  RD_ERR_DB = 72004,         // the job database refused a feature or symbol
  RD_ERR_NO_STEP = 72006        // a netlist entry translated without a step
};
// A format recognised but not translated here answers INP_ERR_NOT_AVAILABLE
// (tav_formats.h), as the input manager's rows without a reader do.

extern "C" {
// Gerber RS-274D (no parameter blocks; D-codes need a wheel): format 0.
int tav__igbr_identify(int jobid, tav_inp_struc *inp, int num_inp, int entry_num);
int tav__igbr_translate(int jobid, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p);
// Gerber 274X (format, unit and aperture parameter blocks): format 2.
int tav__i274x_identify(int jobid, tav_inp_struc *inp, int num_inp, int entry_num);
int tav__i274x_translate(int jobid, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p);
// Excellon drill programs: format 20 (Excellon1; Excellon2 and ATI share
// the translate function).
int tav__iexc_identify(int jobid, tav_inp_struc *inp, int num_inp, int entry_num);
int tav__iexc_translate(int jobid, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p);
// DXF drawings: format 16.
int tav__idxf_identify(int jobid, tav_inp_struc *inp, int num_inp, int entry_num);
int tav__idxf_translate(int jobid, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p);
// HP-GL plots: format 14, or 15 for HP-GL/2.
int tav__ihpgl_identify(int jobid, tav_inp_struc *inp, int num_inp, int entry_num);
int tav__ihpgl_translate(int jobid, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p);
// IPC-D-356 netlists: format 30, or 31 for IPC-D-356A, read into netlist key 1
// of the entry's step (stpid).
int tav__inet_identify(int jobid, tav_inp_struc *inp, int num_inp, int entry_num);
int tav__inet_translate(int jobid, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p);
// Hitachi drill programs: format 25.
int tav__ihit_identify(int jobid, tav_inp_struc *inp, int num_inp, int entry_num);
int tav__ihit_translate(int jobid, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p);
// PostScript pages: format 17.
int tav__ps_identify(int jobid, tav_inp_struc *inp, int num_inp, int entry_num);
int tav__ps_translate(int jobid, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p);
// Korvel board files: format 6; get_params gives the default parameter block.
int tav__korvel_identify(int jobid, tav_inp_struc *inp, int num_inp, int entry_num);
int tav__korvel_translate(int jobid, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p);
int tav__korvel_get_params(tav_korvel_params_struc *params);
// Report parts of the input report (rd_report.cpp): a few indented lines of
// what the reader found in an identified entry (units, zeroes, number
// format, tools, counts). 72001 for a null stream or entry.
int tav__iexc_report(FILE *fp, const tav_inp_struc *inp);
int tav__ihpgl_report(FILE *fp, const tav_inp_struc *inp);
int tav__idxf_report(FILE *fp, const tav_inp_struc *inp);
int tav__inet_report(FILE *fp, const tav_inp_struc *inp);
// Splitters of multi-part files (rd_split.cpp). A Gerber part ends at an
// M02 or M00 block that more data blocks follow (blocks end at sep), an
// Excellon program at an M30 that a header or holes follow. A file of two or
// more parts is written as part files, the first at part_path, the others at
// part_path_2, part_path_3 ... (a taken name gets a further "_n"); *split 1
// and *parts the names written (free with gen__str_list_text_free). A
// one-part file writes nothing: *split 0.
int tav__igbr_split(const char *path, char sep, const char *part_path, int *split, char ***parts, int *num_parts);
int tav__iexc_split(const tav_inp_struc *entry, const char *part_path, int *split, char ***parts, int *num_parts);
}
