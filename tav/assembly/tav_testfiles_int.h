// Entries and statuses of the CXF component file, ATF and BSL test file
// writers (tav_cxf.cpp, tav_atf.cpp, tav_bsl.cpp), which no exported function
// calls: declared here for the host program and the tests. No format rules.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "dml/dml.h"
#include "dml/dml_net.h"
#include "gen/gen.h"
#include "tav_out.h"

// Statuses of the writers.
constexpr int CXF_ERR_INTERNAL = 654000;   // failed check, file cannot be opened
constexpr int ATF_ERR_INTERNAL = 602001;   // failed check, file cannot be opened
constexpr int ATF_ERR_MEM = 602002;        // a tool or size table cannot grow
constexpr int BSL_ERR_INTERNAL = 601001;   // failed check, unit, side, file cannot be opened

extern "C" {
// The step's components as "<prefix><job>.cxf<suffix>" (units from `units`).
int cxf_write(const tav_out_params_struc *out);
// One ATF file per netlist selected in `net_types` (named after the netlist).
int atf_write(const tav_out_params_struc *out);
// One BSL ".ris" file per netlist selected in `net_types`.
int bsl_write(const tav_out_params_struc *out);
}

// ---- shared by the ATF and BSL writers -----------------------------------------------
// Calls fn(netid, name) for the step's netlist of each key 0..3 selected in
// `net_types`, in key order; the first failure ends the walk. A selected key
// without a netlist is the database's DML_ERR_NOT_FOUND, naming the key.
template <class F>
int testfiles_for_each_netlist(const tav_out_params_struc *out, F &&fn) {
  for (int key = 0; key < DML_NET_NUM_KEYS; key++) {
    if (!(out->net_types & (1 << key))) continue;
    int netid = -1, active = 0;
    GEN_TRY(dml__net_key2netid(out->stpid, key, &netid));
    GEN_TRY(dml__net_is_active(netid, &active));
    if (!active) {
      gen__err_ext(DML_ERR_NOT_FOUND, "netlist does not exist - %s", dml__net_type2name(key));
      return DML_ERR_NOT_FOUND;
    }
    char name[DML_NAME_LEN + 1] = "";
    dml_prop_struc np[] = {{"name", name}};
    GEN_TRY(dml__data_getv(netid, np, 1));
    GEN_TRY(fn(netid, name));
  }
  return 0;
}

// ---- shared by the CXF and ATF writers -------------------------------------------------
// Appends one printf line, given ended by "\n", to out ended by CR LF; false
// when it is not one line of at most 511 bytes.
inline bool testfiles_vline(std::string &out, const char *fmt, va_list ap) {
  char line[512];
  int n = std::vsnprintf(line, sizeof line, fmt, ap);
  if (!(n > 0 && (size_t)n < sizeof line && line[n - 1] == '\n' && !std::memchr(line, '\n', (size_t)n - 1))) return false;
  out.append(line, (size_t)n - 1);
  out += "\r\n";
  return true;
}
