// Wheel files and splitting of "tav input": the options --wheel-names,
// --no-wheels, --wheel, --wheel-template, --split and --extract, the
// identification they ask for, and the wheel column of the listing.
#pragma once
#include <CLI/CLI.hpp>
#include <string>

#include "tav_inp_api.h"

namespace tavtool::input_whl {

// Adds the options to the input command.
void add_options(CLI::App *cmd);
// Identifies the list as tav__inp_identify does, with the wheel and split
// options: the --wheel files join the list first; with --split or --extract
// the parts are made and the whole list is identified once more without
// splitting, the split files left unselected. Returns the status of the
// identification; extraction's refusals end the run (exit code 2).
int identify(int job, tav_inp_struc **inp_p, int *num_p, const char *const *exclude, int num_exclude, int gbr_preset,
             int nc_preset, int *break_p);
// "  wheel NAME" for a Gerber or NC entry with a wheel, else "".
std::string wheel_column(const tav_inp_struc &e);

} // namespace tavtool::input_whl
