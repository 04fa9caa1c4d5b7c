// Wheel-file input (format-table C row "Wheel"): a wheel file is recognised
// by importing its text, read in the reader frame, through the job
// database's wheel templates; the entry then carries the new wheel. Assigning wheels to Gerber and NC entries is in
// tav_inp_whl.cpp.
#include <cstring>
#include <set>
#include <string>

#include "dml/dml.h"
#include "gen/gen.h"
#include "input/tav_inp_int.h"
#include "readers/rd_frame.h"
#include "vek/vek.h"

namespace {

int iwhl_internal(const char *expr, int line) { return gen__log_internal(expr, __FILE__, line, IWHL_ERR_INTERNAL); }

// Wheels made by the identification running now: a second wheel file of the
// same name takes the unique form of the name instead of replacing them.
std::set<int> g_pass_wheels;

} // namespace

void iwhl_begin_pass(void) { g_pass_wheels.clear(); }

int iwhl_forget_templates(void) { return gen__log_status_check(dml__wtp_forget_headlines(), __FILE__, __LINE__); }

int iwhl_identify(int jobid, tav_inp_struc *inp, int num_inp, int entry_num) {
  if (int s = rd::check_args(inp, num_inp, entry_num, IWHL_ERR_INTERNAL, __FILE__, __LINE__)) return s;
  tav_inp_struc *e = &inp[entry_num];
  if (e->lib.is_dir) return 0;

  char name[TAV_INP_NAME_LEN + 1] = "";
  if (e->u.wheel.name[0]) {
    if (std::strlen(e->u.wheel.name) > TAV_INP_NAME_LEN)
      iwhl_internal("((inp2->u.wheel.name)?(int)strlen(inp2->u.wheel.name):0) <= (sizeof(whl_name3)-1)", __LINE__);
    gen__str_ncpy(name, e->u.wheel.name, TAV_INP_NAME_LEN);
  } else {
    const char *slash = std::strrchr(e->lib.path, '/');
    if (!slash) return iwhl_internal("whl_name1 != ((void *)0)", __LINE__);
    char valid[DML_NAME_LEN + 1];
    GEN_TRY(dml__data_get_valid_name(slash + 1, valid));
    gen__str_ncpy(name, valid, TAV_INP_NAME_LEN);
  }
  // A name that a wheel of this identification has already: the unique form
  // "name+N" with the least N whose wheel (if any) is of an earlier run.
  char valid_name[DML_NAME_LEN + 1];
  if (dml__data_get_valid_name(name, valid_name) == 0) {
    std::string base = valid_name, candidate = base;
    for (int n = 1; n < 100000; n++) {
      int exists = 0, other = -1;
      if (dml__data_exists(DML_ENT_TYPE_WHL, candidate.c_str(), jobid, 0, &exists, &other) != 0 || !exists ||
          !g_pass_wheels.count(other))
        break;
      std::string suffix = "+" + std::to_string(n);
      candidate = base.substr(0, DML_NAME_LEN - suffix.size()) + suffix;
    }
    gen__str_ncpy(name, candidate.c_str(), TAV_INP_NAME_LEN);
  }

  const char *filter1 = e->u.wheel.wtp_filter, *filter2 = e->u.wheel.tools_wtp_filter;
  if (e->u.wheel.use_template && e->u.wheel.template_[0]) filter1 = filter2 = e->u.wheel.template_;

  // The file's text from the frame; an unreadable file is reported as one
  // no template reads.
  static const rd::module codes{IWHL_ERR_INTERNAL, IWHL_ERR_INTERNAL, nullptr, nullptr};
  rd::frame f;
  int whlid = -1;
  char used[DML_NAME_LEN + 1] = "";
  int imported = f.read(e->lib.path, codes);
  if (!imported) {
    GEN_TRY(vek__lock_lock(114, 1, 9, DML_LIB_JOB_NAME, "ALL", 0));
    imported = dml__wtp_import_whl_text(f.text.data(), f.text.size(), f.path, jobid, name, filter1, filter2, &whlid,
                                        used);
    GEN_TRY(vek__lock_unlock(114, 9, DML_LIB_JOB_NAME, "ALL", 0));
  }

  if (imported != 0) {
    gen__log_write_severity("ERROR", "@$@#tav_iwhl@$@#GENERAL@$@#152@$@#Error translating %s using %s", e->lib.path,
                            used[0] ? used : (filter1 && *filter1 ? filter1 : "*"));
    return 0;
  }
  if (whlid == -1) return 0;
  g_pass_wheels.insert(whlid);
  e->u.wheel.whlid = whlid;
  e->user.identify = 1;
  e->user.format = TAV_FORMAT_WHEEL;
  e->user.visible = 1;
  gen__str_ncpy(e->u.wheel.template_, used, TAV_INP_NAME_LEN);
  char final_name[DML_NAME_LEN + 1] = "";
  if (dml__data_id2name(whlid, final_name) == 0) gen__str_ncpy(e->u.wheel.name, final_name, TAV_INP_NAME_LEN);
  return 0;
}
