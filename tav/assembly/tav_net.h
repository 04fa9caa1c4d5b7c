// Exports of the IPC-D-356 netlist writer (tav_net.cpp).
#pragma once

struct tav_out_params_struc;

extern "C" {
// Each writes one file per netlist key 0..3 set in out->net_types, named
// "<dir_path>/<prefix><netlist name><extension><suffix>": ".ipc" for the
// first two (the second also writes the NTD file of each netlist), ".f04"
// for the TTI format-4 export. out->format must be TAV_FORMAT_IPC356 or
// TAV_FORMAT_TTI (the NTD export also takes TAV_FORMAT_NTD and
// TAV_FORMAT_NTDIPC356). Status 265001 (failed check, value out of range,
// write failure), 265002 (include file), 265004 (stopped); host statuses pass
// through. A file that fails is removed; finished files stay.
int tav__net_write_ipc(const tav_out_params_struc *out);
int tav__net_write_ntd_ipc(const tav_out_params_struc *out);
int tav__net_write_tti_ipc_format_4(const tav_out_params_struc *out);
}
