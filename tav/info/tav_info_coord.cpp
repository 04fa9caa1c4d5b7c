// Coordinate and size texts of the info utility: values in the request's
// units relative to the step origin, their snapped form, and boxes into the
// selected parameters of an element. Texts need INFO_COORD_TEXT bytes.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "tav_units.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "info/tav_info_int.h"

namespace {

// Widens to 64 bits before subtracting, so a large value and an origin of opposite sign cannot
// overflow. Axis 0 is x and 1 is y; any other axis, such as the 2 used for sizes, leaves the value
// unshifted.
int64_t adjusted(int value, int axis) {
  if (axis == 0) return static_cast<int64_t>(value) - info_origin_x;
  if (axis == 1) return static_cast<int64_t>(value) - info_origin_y;
  return value;
}

int format(int64_t value, int main_unit, char *text) {
  GEN_TRY(dml__data_gen_pixels2str(static_cast<double>(value), state.units, main_unit ? 0 : 1, 1, text));
  return 0;
}

} // namespace

// With axis -1, *value is an input that picks the step whose origin becomes the shared one for
// later texts, and it is left unchanged. With another axis, *value is shifted in place and clamped
// to the int range.
int info_origin_adjust(int *value, int axis) {
  GEN_CHECK(GEN_PTR_OK(value), INFO_ERR_INTERNAL);
  if (axis == -1) {
    mat_point_struc origin{0, 0};
    GEN_TRY(dml__stp_get_origin_by_cfg(*value, &origin, 0));
    info_origin_x = origin.x;
    info_origin_y = origin.y;
    return 0;
  }
  int64_t v = adjusted(*value, axis);
  *value = static_cast<int>(std::max<int64_t>(INT_MIN, std::min<int64_t>(INT_MAX, v)));
  return 0;
}

int info_coord_to_str(int value, int main_unit, char *text, int axis) {
  GEN_CHECK(GEN_PTR_OK(text), INFO_ERR_INTERNAL);
  return format(adjusted(value, axis), main_unit, text);
}

int info_coord_to_str_snapped(int value, int main_unit, char *text, int axis) {
  GEN_CHECK(GEN_PTR_OK(text), INFO_ERR_INTERNAL);
  int64_t v = adjusted(value, axis);
  int64_t grid = main_unit ? TAV_DB_PER_MIL / 10 : TAV_DB_PER_MICRON;   // 0.1 mil or 1 micron
  double q = static_cast<double>(v) / static_cast<double>(grid);
  // Rounds to the nearest multiple with halves away from zero: q 2.5 gives 3 and q -2.5 gives -3.
  int64_t multiple = static_cast<int64_t>(q < 0 ? std::ceil(q - 0.5) : std::floor(q + 0.5)) * grid;
  // Snaps only when the multiple is at most 2 database units away; other values keep their exact
  // text.
  if (std::llabs(multiple - v) <= 2) v = multiple;
  return format(v, main_unit, text);
}

int info_coord_text(int value, int axis, std::string *text) {
  GEN_CHECK(GEN_PTR_OK(text), INFO_ERR_INTERNAL);
  char buf[INFO_COORD_TEXT];
  GEN_TRY(info_coord_to_str(value, 1, buf, axis));
  *text = buf;
  return 0;
}

int info_limits_to_params(const int box_in[4], param_def *params, param_str *element) {
  GEN_CHECK(GEN_PTR_OK(box_in) && GEN_PTR_OK(params) && GEN_PTR_OK(element), INFO_ERR_INTERNAL);
  info_limits_elem box{box_in[0], box_in[1], box_in[2], box_in[3]};
  // An xmin of INT_MAX marks a box that nothing was added to, so it is shown as zeros.
  if (box.xmin == INT_MAX) box = info_limits_elem{0, 0, 0, 0};
  return info_put_params(params, &box, element);
}
