// Handlers of the data types whose answers are not built yet: each one fails
// the request cleanly with "data type is not supported" and the data type's
// name. Rows move to their own handlers as those are written.
#include "gen/gen.h"
#include "info/tav_info_int.h"

extern const char *info_running_data;

namespace {
int not_supported() {
  gen__err_ext(INFO_ERR_NOT_SUPPORTED, "data type is not supported - %s",
               info_running_data ? info_running_data : "");
  return INFO_ERR_NOT_SUPPORTED;
}
} // namespace

int info_pending_text_act(int, int, const info_options_struc *, const char *, FILE *, const char *) {
  return not_supported();
}

int info_pending_list_act(int, int, param_def *, const info_options_struc *, const char *,
                          param_str **elements, int *count, const char *) {
  if (elements) *elements = nullptr;
  if (count) *count = 0;
  return not_supported();
}

int info_pending_act(int, int, int, param_def *, const info_options_struc *, const char *, param_str *) {
  return not_supported();
}

int info_pending_array_num(int, int, const info_options_struc *, const char *, int *count) {
  if (count) *count = 0;
  return not_supported();
}

bool info_row_pending(const data_def *row) {
  return row && (row->text_act == info_pending_text_act || row->list_act == info_pending_list_act ||
                 row->act == info_pending_act || row->array_num_act == info_pending_array_num);
}
