// Entries and statuses of the CXF component file, ATF and BSL test file
// writers (tav_cxf.cpp, tav_atf.cpp, tav_bsl.cpp), which no exported function
// calls: declared here for the host program and the tests. No format rules.
#pragma once
#include "tav_out.h"

// Statuses of the writers.
constexpr int CXF_ERR_INTERNAL = 654000;   // failed check, file cannot be opened
constexpr int ATF_ERR_INTERNAL = 602001;   // failed check, file cannot be opened
constexpr int ATF_ERR_MEM = 602002;        // a tool or size table cannot grow
constexpr int BSL_ERR_INTERNAL = 601001;   // failed check, unit, side, file cannot be opened

extern "C" {
// The step's components as "<prefix><job>.cxf<suffix>" (units from `units`).
int cxf_write(const tav_out_params_struc *out);
// One ATF file per netlist selected in `net_types` (named after the netlist).
int atf_write(const tav_out_params_struc *out);
// One BSL ".ris" file per netlist selected in `net_types`.
int bsl_write(const tav_out_params_struc *out);
}
