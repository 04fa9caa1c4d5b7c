// Export of the ICT netlist writer (tav_netlist.cpp).
#pragma once

struct tav_out_params_struc;

extern "C" {
// Writes the component-pin netlist of out->stpid as the files that
// out->ict_order (3 by net, 4 by reference designator, 5 both) and
// out->ict_formats (letters C, T, X) ask for: "ict_net_<job>_<step>" and
// "ict_rd_<job>_<step>" with the extensions "csv", "tab" and "xml".
// Status 655501 for a bad record, 655502 when memory runs out, 655503 for a
// stop request (one progress step per file); host statuses pass through. A
// file that fails half-way is removed; finished files stay.
int tav__netlist_write(const tav_out_params_struc *out);
}
