// "tav job show NAME --features [--step STEP]": the features of every layer
// of a step (or of every step) by kind and symbol, printed through the show
// sections of cmd_job.h (the symbols section is cmd_job_symbols.cpp).
#include <ostream>
#include <string>

#include "cmd_job.h"
#include "commands.h"
#include "dml/dml.h"
#include "gen/gen.h"

namespace tavtool {
namespace {

const char *const kind_names[5] = {"line", "pad", "surface", "arc", "text"};

// One line per kind and symbol of a layer's features.
void show_layer(std::ostream &out, int lyr, const char *indent) {
  if (dml__f_read(lyr, 1)) throw failure{1, "cannot read layer " + name_of(lyr) + ": " + dml_last_error()};
  int n = 0;
  dml__f_count(lyr, &n);
  out << indent << "layer " << name_of(lyr) << ": " << n << " features";
  mat_limits_struc b;
  if (n > 0 && dml__f_lyr_limits(lyr, &b) == 0 && b.xmin <= b.xmax)
    out << " limits " << len(b.xmin) << "," << len(b.ymin) << " " << len(b.xmax) << "," << len(b.ymax);
  out << "\n";
  dml_fhist_struc *h = nullptr;
  int num = 0, alloc = 0;
  if (n == 0 || dml__f_hist(&lyr, 1, 0, 0, 0, &h, &num, &alloc)) {
    gen__mem_free(h, 1, __FILE__, __LINE__);
    return;
  }
  for (int i = 0; i < num; i++) {
    out << indent << "  " << (h[i].type >= 0 && h[i].type < 5 ? kind_names[h[i].type] : "?") << " " << h[i].count;
    if (h[i].sym_type >= 0) {
      char sym[DML_NAME_LEN + 1] = "";
      dml__fsym_fsym2name(sym, 0, h[i].sym_type, h[i].sym);
      out << " " << sym;
    }
    out << "\n";
  }
  gen__mem_free(h, 1, __FILE__, __LINE__);
}

void show_features(std::ostream &out, int job) {
  const std::string &step_name = job_show_step();
  int *ids = nullptr, n = 0;
  dml__stp_job2stpids(job, &ids, &n);
  // A layer that cannot be read ends the show by an exception: the list is
  // freed on that way out too.
  struct freer {
    int *p;
    ~freer() { gen__mem_free(p, 1, __FILE__, __LINE__); }
  } free_ids{ids};
  for (int i = 0; i < n; i++) {
    int s = ids[i];
    if (!step_name.empty() && name_of(s) != step_name) continue;
    out << "features of step " << name_of(s) << ":\n";
    // Reading a layer may open symbols. The step's profile is a hidden layer
    // of the step, not one of its layers.
    for (int l : dml__ent_children(s))
      if (dml_id_ok(l, DML_ENT_TYPE_LYR) && !dml_table[l].hidden) show_layer(out, l, "  ");
  }
}

job_show_section feat_features("features", 60, show_features, "--features", "features of the layers by kind and symbol");
} // namespace
} // namespace tavtool
