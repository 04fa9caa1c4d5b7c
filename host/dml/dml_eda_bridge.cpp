// Bridges from the EDA data to the layers and features of the job database:
// the few facts the EDA, netlist and padstack code ask about a layer or a
// feature, in one place.
#include "dml/dml_eda_model.h"

namespace dml_eda_model {

int feature_exists(int lyrid, int f, int *exists) {
  *exists = 0;
  if (!dml_id_ok(lyrid, DML_ENT_TYPE_LYR)) return DML_ERR_ID;
  return dml__f_exists(lyrid, f, exists);
}

int lyr_type(int lyrid, int *type) {
  *type = 0;
  if (!dml_id_ok(lyrid, DML_ENT_TYPE_LYR)) return DML_ERR_ID;
  if (int s = dml__lst_lyr_get_type(lyrid, type)) return s;
  return *type ? 0 : DML_ERR_NOT_FOUND;
}

} // namespace dml_eda_model
