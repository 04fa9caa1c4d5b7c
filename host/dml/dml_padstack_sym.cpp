// Pads of padstacks as features: the key that tells two pads apart, a pad's
// position and drill, and the rotation, mirror and flip symmetry of a stack.
// Construction and walks are in dml_padstack.cpp.
#include "dml/dml_eda_model.h"

namespace dml_eda_model {

std::string pad_key(eda_data *, const dml_eda_fid_struc &fid, int) {
  return std::to_string(fid.type);
}

int fid_position(eda_data *e, const dml_eda_fid_struc &fid, int *, int *) {
  int exists = -1;
  dml__eda_check_fid(e->pub.id, &fid, &exists);
  return exists == 1 ? static_cast<int>(DML_ERR_EDA_UNAVAILABLE) : static_cast<int>(DML_ERR_NOT_FOUND);
}

int fid_drill(eda_data *, const dml_eda_fid_struc &, int *diameter, dml_padstack_limits_struc *) {
  *diameter = 0;
  return 0;
}

// Without pad geometry nothing is known to be symmetric.
void judge_symmetry(eda_data *, dml_padstack_struc &ps, const std::vector<dml_padstack_pad_struc> &) {
  ps.rot_sym = 0;
  ps.mirror_sym = 0;
  ps.flip_sym = 0;
}

} // namespace dml_eda_model
