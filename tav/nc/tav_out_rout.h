// Rout output dispatcher (module tav_out): rout layers of a step handed to
// the rout writer as Wessel, Posalux or TruDrill programs, and the two
// parts-library output-data calls around the host's EDA outputs.
#pragma once
#include "tav_out.h"
#include "tav_out_api.h"   // TAV_OUT_ERR_INTERNAL 606001

// Status codes of the dispatcher beside the module's internal code.
enum {
  TAV_OUT_ERR_NOT_ROUT = 606002,   // a layer whose type is not rout
  TAV_OUT_ERR_DRILL = 606003       // a drill layer: drill output is the drill manager's
};

// The layer check of one entry by its layer type bits: 0 for rout alone
// (128), TAV_OUT_ERR_DRILL for drill alone (64), else TAV_OUT_ERR_NOT_ROUT;
// the refusals are raised as user errors.
int tav_out_check_lyr_type(int lyr_type);

extern "C" {
// Writes every layer of out->lyrs (layers of out->stpid) as one rout program
// of out->format (27 Wessel, 28 Posalux, 29 TruDrill) named prefix + layer +
// suffix in out->dir_path. Format 27 sets the Wessel rout options of the
// record first. The first refused or failing layer ends the call; the files
// of the layers before it stay written.
int tav__out_write(tav_out_params_struc *out);
// The EDA data to write from for an output of EDA data: the EDA id itself.
int tav__out_create_rdk2cad_out_data(int edaid, int *edaid2);
// Releases the output data of edaid2: an id handed back by the create call
// is the EDA entity itself and keeps its data; any other id is the job
// database's parts-library output data and is destroyed there.
int tav__out_destroy_rdk2cad_out_data(int edaid2);
}
