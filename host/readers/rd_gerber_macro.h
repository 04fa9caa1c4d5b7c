// Aperture macros of Gerber 274X files (%AM...%): evaluation of a macro with
// the parameters of an aperture definition into a symbol of the job. Used by
// rd_gerber_read.cpp only.
#pragma once
#include <string>
#include <vector>

namespace rd {

// The symbol of macro `name` (its body: the statements after the name, each
// ended by '*') with parameters $1.. in file units (units 0 inch, 1 mm).
// Primitives 0 (comment), 1 circle, 4 outline, 5 polygon, 20 vector line,
// 21 centre line and 22 lower-left line are drawn, each as a surface of the
// symbol, clear where its exposure is off; 7 thermal is a pad of the
// library's thermal, 6 moire rings of its donut and two bars. On success
// *sym_type/*sym name the symbol. A macro that uses other primitives gives
// *supported false and no symbol; a body that cannot be read gives a text
// in *error. Other failures are statuses of the job database.
int macro_symbol(int job, const std::string &name, const std::string &body, const std::vector<double> &params,
                 int units, int *sym_type, int *sym, bool *supported, std::string *error);

} // namespace rd
