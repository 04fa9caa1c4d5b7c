// RPD plotter jobs: the exported writer and the status codes of module
// tav_rpd. The features-file sections and the translator run behind it are
// declared in tav_rpd_int.h.
#pragma once

#include "photoplot/tav_out_const.h"   // RPD_ERR_INTERNAL (306001)

struct tav_out_params_struc;

// Status codes of module tav_rpd besides RPD_ERR_INTERNAL.
enum {
  RPD_ERR_STOP = 306003,         // the user stopped the export
  RPD_ERR_OPEN = 306004,         // a features file or the job file cannot be opened or written
  RPD_ERR_TRANSLATOR = 306005,   // translator missing, or its result file not "OK"
  RPD_ERR_POLARITY = 306006      // no RPD polarity_level line in hooks/out_const
};

extern "C" {
// Writes one features file per layer entry (<dir_path>/<prefix><layer><suffix>),
// runs the translator <epath>/rpd/rpd.exe on each (image <features file>.rpd)
// and writes the job file <dir_path>/<job>.prm. An empty layer list is
// logged and succeeds.
int tav__rpd_write(const tav_out_params_struc *out);
}
