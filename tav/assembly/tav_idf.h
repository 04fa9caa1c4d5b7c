// Export of the IDF 2.0 and 3.0 writer (tav_idf*.cpp): board or panel file
// and library file of a step. The writer's internals are in tav_idf_int.h.
#pragma once

struct tav_out_params_struc;

extern "C" {
// Writes out->stpid as IDF (out->version, empty "2.0"): the board file
// "<prefix><job>-<step>.emn<suffix>" and the library file ".emp"; in IDF 3.0
// a step with a step-and-repeat table gives a panel file, followed by the
// files of every child step of every entry. Status codes 646001 (failed
// check, a panel that contains itself), 646002 (memory), 646003 (contour
// edge), 646004 (stopped); host statuses pass through. The file being
// written when a failure happens is removed; files completed before stay.
int tav__idf_write(const tav_out_params_struc *out);
}
