// NC reader test support: the scratch job, the layer's features with their
// attributes, and the quiet log scope.
#include "nc_layer.h"

#include "dml/dml.h"
#include "gen/gen.h"

namespace tavtest {

// Gives NC reader tests numbered layers and program files within one job, and reads a layer's
// features back as plain values in the wanted unit. The log scope does not remember an earlier
// setting: its end sets quiet to 0, even inside another such scope.
quiet_log::quiet_log() { gen__log_set_quiet(1); }
quiet_log::~quiet_log() { gen__log_set_quiet(0); }

namespace {
int attr(int lyr, const char *name, int ind) {
  dml_fatr_list_struc l{};
  // A failed lookup and an empty list both end in -1.
  if (dml__fatr_get_f_by_name(lyr, name, ind, &l) == 0 && l.num > 0) return l.list[0].ival;
  return -1;
}
} // namespace

std::vector<nc_feat> nc_features(int lyr, double per_unit) {
  std::vector<nc_feat> out;
  int cursor = 0;
  dml_feat_struc f{};
  while (dml__f_find_next_fn(lyr, 0, &cursor, 0, &f, __FILE__, __LINE__)) {
    out.push_back({static_cast<int>(f.flags.type), static_cast<int>(f.flags.dcode), f.sym, f.text_ind,
                   attr(lyr, ".comp", f.ind), attr(lyr, ".rout_chain", f.ind), f.xs / per_unit, f.ys / per_unit,
                   f.xe / per_unit, f.ye / per_unit, f.xc / per_unit, f.yc / per_unit, f.flags.cw != 0});
    // The feature is freed once its values are copied, before the next is fetched.
    dml__f_free(&f, 1);
  }
  return out;
}

// Members are initialised in declaration order, so the job exists before its step is made.
nc_scratch::nc_scratch(const std::string &name) : dir(name), job(name + "_job"), step(make_step(job, "pcb")) {}

std::string nc_scratch::next(const std::string &ext, const std::string &program, int *lyr) {
  // runs is read before fresh_layer raises it, so p0 goes with l0.
  std::string path = dir.file("p" + std::to_string(runs) + ext, program);
  *lyr = fresh_layer();
  return path;
}

int nc_scratch::fresh_layer() { return make_layer(step, "l" + std::to_string(runs++)); }

} // namespace tavtest
