// "tav job show NAME --step STEP --bom": the bills of materials of one step, each
// with its revision, its items (customer parts) and their reference designators,
// printed through the show sections of cmd_job.h.
#include <cstdio>
#include <ostream>
#include <string>

#include "cmd_job.h"
#include "commands.h"
#include "dml/dml.h"
#include "gen/gen.h"

namespace tavtool {
namespace {

// Prints the bills of materials of the one step named by --step, as a show section that runs only
// when --bom is given. For each bill it fetches the structure once, then prints a line per item
// with the matching designators appended. Strings are held as offsets into the bill, so they are
// read through a helper that prints "-" for a missing or empty one.
std::string text(int bom, int offset) {
  const char *s = dml__bom_text(bom, offset);
  return s && *s ? s : "-";
}

std::string number(double v) {
  char t[40];
  std::snprintf(t, sizeof t, "%g", v);
  return t;
}

void show_boms(std::ostream &out, int job) {
  const std::string &step_name = job_show_step();
  if (step_name.empty()) throw failure{1, "--bom needs --step STEP"};
  int exists = 0, step = 0;
  dml__data_exists(DML_ENT_TYPE_STP, step_name.c_str(), job, 0, &exists, &step);
  if (!exists) throw failure{1, "step does not exist - " + step_name};
  char **names = nullptr;
  int n = 0;
  dml__data_list(step, DML_ENT_TYPE_BOM, 0, 0, 0, &names, &n);
  // Stays -1 unless the step names an effective bill, which is then marked by comparing ids below.
  int effect = -1;
  dml_prop_struc p[] = {{"effect_bomid", &effect}};
  dml__data_getv(step, p, 1);
  out << "boms of step " << step_name << ": " << n << "\n";
  for (int i = 0; i < n; i++) {
    int id = -1;
    dml__data_exists(DML_ENT_TYPE_BOM, names[i], step, 0, nullptr, &id);
    dml_bom_struc *b = nullptr;
    // A bill that cannot be read is passed over, so fewer may be listed than the count printed
    // above.
    if (dml__bom_get(id, &b) != 0 || !b) continue;
    out << "  bom " << names[i] << " revision " << text(id, b->revision) << " items " << b->num_cps
        << " designators " << b->num_rds << (id == effect ? " effective" : "") << "\n";
    for (int k = 0; k < b->num_cps; k++) {
      const dml_bom_cp_struc &cp = b->cps[k];
      std::string cpn = dml__bom_text(id, cp.cpn) ? dml__bom_text(id, cp.cpn) : "";
      out << "    item " << (cpn.empty() ? "-" : cpn) << " ipn " << text(id, cp.ipn) << " package "
          << text(id, cp.pkg) << " quantity " << number(cp.quantity) << " designators";
      // Items and designators are joined by the text of the customer part number, not by its
      // offset. Two items with the same number therefore list the same designators, and an item
      // without one collects those that have none.
      for (int r = 0; r < b->num_rds; r++)
        if (text(id, b->rds[r].cpn) == (cpn.empty() ? "-" : cpn))
          out << " " << text(id, b->rds[r].name) << (b->rds[r].no_pop ? "(not populated)" : "");
      out << "\n";
    }
  }
  gen__str_list_text_free(names, n);
}

job_show_section bom_section("bom", 65, show_boms, "--bom", "list the bills of materials of --step");

} // namespace
} // namespace tavtool
