// Component paths of the info utility: the side name of a comp path (side and
// component mode) and the component named by serial number or reference
// designator. The comp data types that print component fields are elsewhere.
#include <cstring>

#include "dml/dml.h"
#include "dml/dml_eda.h"
#include "gen/gen.h"
#include "info/tav_info_int.h"

void info_parse_comp_side(const char *name, int *side, int *mode) {
  int s = 2;
  const char *rest = name ? name : "";
  if (gen__str_strncasecmp(rest, "top", 3) == 0) {
    s = 0;
    rest += 3;
  }
  if (gen__str_strncasecmp(rest, "bottom", 6) == 0) {
    s = 1;
    rest += 6;
  }
  int m = 0;
  if (info_str_eq_nc(rest, "_cad")) m = 1;
  else if (info_str_eq_nc(rest, "_rdk")) m = 2;
  if (side) *side = s;
  if (mode) *mode = m;
}

int info_parse_comp_id(int eda, int side, int mode, char *text, int *serial) {
  GEN_CHECK(GEN_PTR_OK(text) && GEN_PTR_OK(serial), INFO_ERR_INTERNAL);
  *serial = -1;
  int number = 0, valid = 0;
  gen__str_get_int(text, &number, &valid);
  if (valid) {
    if (side == 2) return INFO_ERR_PATH;
    int count = 0;
    GEN_TRY(dml__eda_get_num_comps_by_mode(eda, side, mode, 1, &count));
    number -= 1;
    if (number < 0 || number >= count) return INFO_ERR_SERIAL;
    *serial = number;
    return 0;
  }
  char *copy = nullptr;
  GEN_TRY(gen__str_remove_braces(text, &copy, 0));
  std::strcpy(text, copy);   // never longer than the text it came from
  gen__mem_free(copy, 1, __FILE__, __LINE__);
  for (int s = (side == 2 ? 0 : side); s <= (side == 2 ? 1 : side); s++) {
    int index = -1;
    GEN_TRY(dml__eda_find_comp_by_mode(eda, s, mode, text, &index));
    if (index >= 0) {
      *serial = index;
      break;
    }
  }
  return 0;
}
