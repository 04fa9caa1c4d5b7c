// The "symbols" section of "tav job show": the job's symbol entities (user
// symbols and the standard symbols made for them) with their feature counts.
#include <ostream>

#include "cmd_job.h"
#include "dml/dml.h"
#include "dml/dml_fsym.h"
#include "gen/gen.h"

namespace tavtool {
namespace {

void show_symbols(std::ostream &out, int job) {
  char **names = nullptr;
  int n = 0;
  dml__data_list(job, DML_ENT_TYPE_SYM, 0, 0, 0, &names, &n);
  out << "symbols: " << n << "\n";
  for (int i = 0; i < n; i++) {
    int sym = -1, lyr = -1, count = 0;
    dml__data_exists(DML_ENT_TYPE_SYM, names[i], job, 0, nullptr, &sym);
    dml__fsym_stpid2lyrid(sym, &lyr);
    dml__f_count(lyr, &count);
    out << "  symbol " << names[i] << " features " << count << "\n";
  }
  gen__str_list_text_free(names, n);
}

job_show_section symbols_section("symbols", 35, show_symbols);

} // namespace
} // namespace tavtool
