// NC reader tests: a scratch job whose every run gets a fresh layer and
// program file, the features of a layer with their cutter compensation and
// rout chain, and a scope that silences the log.
#pragma once
#include <string>
#include <vector>

#include "builder.h"
#include "files.h"
#include "input_files.h"

namespace tavtest {

// Log output off for the scope's life.
struct quiet_log {
  quiet_log();
  ~quiet_log();
};

// A feature of an NC layer: type, tool (D code), symbol, program line (the
// text index), `.comp` and `.rout_chain` (-1 when not set), its points in
// the unit given to nc_features, and the arc direction.
struct nc_feat {
  int type, tool, size, line, comp, chain;
  double xs, ys, xe, ye, xc, yc;
  bool cw;
};

// The features of a layer in order; lengths divided by per_unit database
// units (10,160,000 an inch, the default; 400,000 a millimetre).
std::vector<nc_feat> nc_features(int lyr, double per_unit = 10160000.0);

// A job "<name>_job" with step "pcb" in a temporary folder "<name>", kept for
// the test program's life: each next() writes the program as "pN<ext>" and
// makes layer "lN".
struct nc_scratch {
  temp_dir dir;
  test_job job;
  int step;
  int runs = 0;
  explicit nc_scratch(const std::string &name);
  std::string next(const std::string &ext, const std::string &program, int *lyr);
  int fresh_layer();
};

} // namespace tavtest
