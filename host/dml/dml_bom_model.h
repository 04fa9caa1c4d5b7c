// Private model behind dml_bom.h: the storage of one BOM entity. Shared by the
// dml_bom*.cpp files; not a public header.
#pragma once
#include <string>
#include <vector>

#include "dml/dml_eda.h"

namespace dml_bom_model {

struct bom {
  dml_bom_struc pub{};
  std::string pool = std::string(1, '\0');
  int revision = -1;
  std::vector<dml_bom_cp_struc> cps;
  std::vector<std::vector<int>> cp_descs;   // parallel to cps
  std::vector<dml_bom_rd_struc> rds;
  int add_text(const char *t);              // -1 for a null or empty text
  const char *text(int off) const;          // "" for -1, null outside the pool
  void publish();
};

bom *get(int bomid, int *status);
bom *find(int bomid);   // no creation

} // namespace dml_bom_model
