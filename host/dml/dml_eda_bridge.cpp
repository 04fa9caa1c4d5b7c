// Bridges from the EDA data to the layers and features of the job database:
// the few facts the EDA, netlist and padstack code ask about a layer or a
// feature. Everything here answers "nothing known" until those exist.
#include "dml/dml_eda_model.h"

namespace dml_eda_model {

int feature_count(int lyrid, int *count) {
  *count = 0;
  if (!dml_id_ok(lyrid, DML_ENT_TYPE_LYR)) return DML_ERR_ID;
  return 0;
}

int lyr_type(int lyrid, int *type) {
  *type = 0;
  if (!dml_id_ok(lyrid, DML_ENT_TYPE_LYR)) return DML_ERR_ID;
  return DML_ERR_NOT_FOUND;
}

} // namespace dml_eda_model
