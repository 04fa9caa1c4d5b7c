// Rout output dispatcher (module tav_out, 606): checks the output record and
// every layer of it, gives a Wessel output its rout options, and hands each
// rout layer with its file name to the rout writer; and the parts-library
// output-data pair of the EDA outputs.
#include <cstring>
#include <map>

#include "dml/dml.h"
#include "dml/dml_eda.h"
#include "gen/gen.h"
#include "nc/tav_out_rout.h"
#include "nc/tav_rout_wr.h"
#include "tav_formats.h"

namespace {

// Internal check with the expression text as the module logs it.
#define OUT_CHECK(cond, text) \
  do { if (!(cond)) return gen__log_internal((text), __FILE__, __LINE__, TAV_OUT_ERR_INTERNAL); } while (0)

constexpr size_t kPathMax = 512;   // the file name: prefix, layer and suffix

// Ids handed back by the create call and not yet released, with a count
// each (one EDA entity may be the source of several outputs at once).
std::map<int, int> handed_out;

// Wessel rout options, in the order of the record.
void set_wessel_options(tav_out_params_struc *out) {
  out->rout_opt1 = 1;
  out->rout_opt2 = 1;
  out->rout_opt3 = 3;
  out->rout_opt4 = 2;
  out->rout_opt5 = 0;
  out->rout_flag = 0;
  out->rout_last = 1;
}

// prefix + layer + suffix, at most kPathMax characters.
void file_name(const tav_out_params_struc *out, const char *layer, char *f_path) {
  f_path[0] = '\0';
  size_t plen = strnlen(out->prefix, sizeof out->prefix);
  if (plen) {
    if (plen > kPathMax)
      gen__log_internal("((prefix)?(int)strlen(prefix):0) <= (sizeof(f_path)-1)", __FILE__, __LINE__,
                        TAV_OUT_ERR_INTERNAL);
    gen__str_ncpy(f_path, out->prefix, plen < kPathMax ? plen : kPathMax);
  }
  gen__str_ncat(f_path, layer, kPathMax);
  size_t slen = strnlen(out->suffix, sizeof out->suffix);
  if (slen) {
    char suffix[sizeof out->suffix + 1];
    std::memcpy(suffix, out->suffix, slen);
    suffix[slen] = '\0';
    gen__str_ncat(f_path, suffix, kPathMax);
  }
}

} // namespace

int tav_out_check_lyr_type(int lyr_type) {
  if (lyr_type == DML_LYR_DRILL) {
    gen__err_ext(TAV_OUT_ERR_DRILL,
                 GEN_MSG("tav_out", 85, "Drill output is supported only\n\nfrom Pelorin Manager."));
    return TAV_OUT_ERR_DRILL;
  }
  if (lyr_type != DML_LYR_ROUT) {
    gen__err_ext(TAV_OUT_ERR_NOT_ROUT, GEN_MSG("tav_out", 92, "Wrong layer type: supports rout only"));
    return TAV_OUT_ERR_NOT_ROUT;
  }
  return 0;
}

extern "C" {

int tav__out_write(tav_out_params_struc *out) try {
  OUT_CHECK(GEN_PTR_OK(out), "((ullong)(out) > 1000)");
  if (out->format == TAV_FORMAT_WESSEL) set_wessel_options(out);
  else if (out->format != TAV_FORMAT_POSALUX && out->format != TAV_FORMAT_TRUDRL)
    OUT_CHECK(0, "out->format & 0");
  OUT_CHECK(out->num_lyrs >= 0 && (out->num_lyrs == 0 || GEN_PTR_OK(out->lyrs)),
            "(out->num_lyrs >= 0) && (!out->num_lyrs || ((ullong)(out->lyrs) > 1000))");
  for (int i = 0; i < out->num_lyrs; i++) {
    char name[sizeof out->lyrs[i].name + 1];
    size_t n = strnlen(out->lyrs[i].name, sizeof out->lyrs[i].name);
    std::memcpy(name, out->lyrs[i].name, n);
    name[n] = '\0';
    int exists = 0, lyrid = -1;
    if (dml__data_exists(DML_ENT_TYPE_LYR, name, out->stpid, 0, &exists, &lyrid) != 0) exists = 0;
    OUT_CHECK(exists, "exists");
    int type = -1, lyr_type = 0;
    dml_prop_struc props[] = {{"type", &type}, {"lyr_type", &lyr_type}};
    GEN_TRY(dml__data_getv(lyrid, props, 2));
    OUT_CHECK(type == DML_ENT_TYPE_LYR, "type == DML_ENT_TYPE_LYR");
    GEN_TRY(tav_out_check_lyr_type(lyr_type));
    char f_path[kPathMax + 1];
    file_name(out, name, f_path);
    GEN_TRY(tav__rout_output(out, i, f_path));
  }
  return 0;
} GEN_CATCH(TAV_OUT_ERR_INTERNAL, TAV_OUT_ERR_INTERNAL)

int tav__out_create_rdk2cad_out_data(int edaid, int *edaid2) try {
  OUT_CHECK(GEN_PTR_OK(edaid2), "((ullong)(edaid2) > 1000)");
  *edaid2 = edaid;
  handed_out[edaid]++;
  return 0;
} GEN_CATCH(TAV_OUT_ERR_INTERNAL, TAV_OUT_ERR_INTERNAL)

int tav__out_destroy_rdk2cad_out_data(int edaid2) try {
  auto it = handed_out.find(edaid2);
  if (it != handed_out.end()) {
    // The EDA entity itself: nothing was derived from it to release.
    if (--it->second == 0) handed_out.erase(it);
    return 0;
  }
  return dml__eda_destroy_rdk2cad_out_data2(edaid2);
} GEN_CATCH(TAV_OUT_ERR_INTERNAL, TAV_OUT_ERR_INTERNAL)

} // extern "C"
