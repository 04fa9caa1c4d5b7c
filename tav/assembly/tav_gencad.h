// Export of the GenCAD writer (tav_gencad*.cpp).
#pragma once

struct tav_out_params_struc;

extern "C" {
// Writes out->stpid as GenCAD 1.4: a board file "<job>-<step>.cad", or, for a
// step with step-and-repeat children, a panel file followed by one board (or
// panel) file per distinct child step. Status codes 645001 (failed check,
// record count out of range, a step that contains itself), 645002 (memory),
// 645003 (unexpected EDA or feature data), 645004 (stopped); host statuses
// pass through. The file being written when a failure happens is removed.
int tav__gencad_write(const tav_out_params_struc *out);
}
