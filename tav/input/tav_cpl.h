// Component placement lists (CPL): the exported reader that fills a step's
// EDA data from one, and the status codes of module tav_cpl. The line
// parser and the package derivation are private to tav_cpl.cpp.
#pragma once

enum {
  CPL_ERR_INTERNAL = 613001,     // failed check (also a line of more than 10 fields)
  CPL_ERR_FILE = 613002,         // the file does not exist or cannot be read
  CPL_ERR_LINE = 613003,         // illegal line or field
  CPL_ERR_SIDE = 613004,         // illegal side word
  CPL_ERR_NO_LOCATION = 613006,  // a new component without location and pin 1
  CPL_ERR_MEMORY = 613007,       // the no-populate list cannot grow
  CPL_ERR_TOEPRINTS = 613008     // update over a component with several toeprints
};

extern "C" {
// Reads the placement list at path into the EDA data of step stpid. update 0:
// the step's EDA data are replaced; 1: components named on the lines are updated
// and new ones added. A stop at a progress step gives INP_ERR_STOPPED: the
// EDA data are then half read and the caller keeps none of them.
int tav__cpl_translate(int stpid, const char *path, int update);
}
