// Export of the Zomt test and assembly writer (tav_zomt*.cpp). The sections
// and their helpers are private to the module (tav_zomt_int.h).
#pragma once

struct tav_out_params_struc;

extern "C" {
// Writes out->stpid as "<prefix><job>-<step>_zomt.asc<suffix>". Status codes
// 644001 (failed check), 644002 (a table cannot grow), 644003 (EDA data that
// contradict themselves), 644004 (stopped); host statuses pass through. A
// failure or a stop leaves no file.
int tav__zomt_write(const tav_out_params_struc *out);
}
