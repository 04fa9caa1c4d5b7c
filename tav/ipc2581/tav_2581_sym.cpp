// Symbols of the IPC-2581 writer for what carries no symbol in the job:
// package pin shapes and net points. The dictionaries' collection and the
// pin and point writers both call these, so both reach the same symbol.
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#include "dml/dml_eda.h"
#include "dml/dml_fsym.h"
#include "gen/gen.h"
#include "ipc2581/tav_2581_int.h"

namespace {
// Cache key of a constructed pin symbol: the EDA data, the package and the
// pin, so that a package number of one step never serves another step.
void pin_key(char *key, size_t size, int edaid, int pkg, int pin) {
  std::snprintf(key, size, "%d_%d_%d", edaid, pkg, pin);
}

// Results of one export, by key: the rectangle symbols made (by width and
// height), and the pins whose symbol is standard or fitted (the pin symbols
// made are kept in pkg_pin_2_symbol_dictionary), so that the collection and
// the writers, who ask alike, make each only once.
struct pin_result_struc {
  int symbol, sym_type, rotation;
  mat_shape_struc shape;   // as the first call left it
};
struct sym_memo_struc {
  unsigned serial = 0;
  std::unordered_map<uint64_t, std::pair<int, int>> rects;
  std::unordered_map<std::string, pin_result_struc> pins;
};
sym_memo_struc memo;

sym_memo_struc &memo_of_export() {
  if (memo.serial != out_state->serial || memo.serial == 0) {
    memo.rects.clear();
    memo.pins.clear();
    memo.serial = out_state->serial;
  }
  return memo;
}

int rect_symbol(int width, int height, int *sym_type, int *symbol) {
  sym_memo_struc &m = memo_of_export();
  uint64_t key = static_cast<uint64_t>(static_cast<uint32_t>(width)) << 32 | static_cast<uint32_t>(height);
  auto it = m.rects.find(key);
  if (it != m.rects.end()) {
    *sym_type = it->second.first;
    *symbol = it->second.second;
    return 0;
  }
  dml_fsymlib_struc d{};
  d.type = DML_FSYMLIB_TYPE_RECT;
  d.p[0] = width;
  d.p[1] = height;
  GEN_TRY(dml__fsymlib_create(out_state->jobid, &d, sym_type, symbol));
  m.rects.emplace(key, std::make_pair(*sym_type, *symbol));
  return 0;
}

// A standard symbol equal to the contour (created in the job when missing).
int match_standard(const mat_cont_struc *cont, int *symbol, int *sym_type, int *found) {
  dml_fsym_ref_struc match{};
  *found = 0;
  GEN_TRY(dml__fsymlib_match_standard(out_state->jobid, cont, 1, 1, &match, found));
  if (*found) {
    *symbol = match.sym;
    *sym_type = match.sym_type;
  }
  return 0;
}

// Steps d to f of the outline road: the best rectangle or oval of the
// contour, then its box, then a round of 50 units.
int fit_outline(const mat_cont_struc *cont, mat_shape_struc *shape, int *symbol, int *sym_type) {
  double dev_rect = 0, dev_oval = 0;
  int st_rect = 0, st_oval = 0, half_width = 0;
  mat_shape_struc rect{}, oval{};
  int s1 = mat__cont_is_rect(cont, &dev_rect, &st_rect, &rect);
  int s2 = mat__cont_is_oval(cont, &dev_oval, &st_oval, &half_width, &oval);
  int found = 0;
  if (s1 == 0 || s2 == 0) {
    if (s1 == 0 && (s2 != 0 || std::fabs(dev_rect) <= std::fabs(dev_oval))) *shape = rect;
    else *shape = oval;
    mat_cont_struc *fitted = nullptr;
    if (mat__cont_shape(shape, &fitted) == 0 && fitted) {
      int s = match_standard(fitted, symbol, sym_type, &found);
      mat__cont_free(fitted);
      GEN_TRY(s);
    }
    if (found) return 0;
  }
  mat_limits_struc box{};
  GEN_TRY(mat__cont_get_cont_limits(cont, &box));
  mat_cont_struc *boxc = nullptr;
  GEN_TRY(mat__cont_limits2poly(&box, &boxc));
  int s = match_standard(boxc, symbol, sym_type, &found);
  mat__cont_free(boxc);
  GEN_TRY(s);
  if (found) return 0;
  *symbol = 50;
  *sym_type = DML_F_SYM_ROUND;
  return 0;
}
} // namespace

int ipc2581w_shapes_to_symbol(int edaid, int pkg, int pin, mat_shape_struc *shape, int *rotation, int *symbol,
                              int *sym_type) {
  GEN_CHECK(GEN_PTR_OK(shape) && GEN_PTR_OK(rotation) && GEN_PTR_OK(symbol) && GEN_PTR_OK(sym_type),
            I2581W_ERR_CHECK);
  *symbol = -1;
  *sym_type = -1;
  *rotation = 0;
  switch (shape->type) {
  case MAT_SHAPE_CIRCLE:
    *symbol = 2 * shape->circle.r;
    *sym_type = DML_F_SYM_ROUND;
    return 0;
  case MAT_SHAPE_SQUARE:
    *symbol = 2 * shape->square.hs;
    *sym_type = DML_F_SYM_SQUARE;
    return 0;
  case MAT_SHAPE_RECT: return rect_symbol(shape->rect.w, shape->rect.h, sym_type, symbol);
  default: break;
  }
  char key[64];
  pin_key(key, sizeof key, edaid, pkg, pin);
  gen_tree_struc *cache = static_cast<gen_tree_struc *>(out_state->pkg_pin_2_symbol_dictionary->tree);
  int value = 0, found = 0;
  GEN_TRY(gen__sort_tfind(cache, key, &value, &found));
  if (found) {
    *symbol = value;
    *sym_type = DML_F_SYM_LIB;
    return 0;
  }
  sym_memo_struc &m = memo_of_export();
  auto known = m.pins.find(key);
  if (known != m.pins.end()) {
    *symbol = known->second.symbol;
    *sym_type = known->second.sym_type;
    *rotation = known->second.rotation;
    *shape = known->second.shape;
    return 0;
  }
  mat_cont_struc *cont = nullptr;
  if (mat__cont_shape(shape, &cont) != 0 || !cont) return 0;   // no outline: the pin is left out
  mat_shape_struc list{};
  list.type = MAT_SHAPE_CONT;
  list.cont.cont = cont;
  list.cont.id = -1;
  int zero = 0, st = -1, sym = -1, x = 0, y = 0;
  if (dml__fsymlib_create_from_shapes(out_state->jobid, "construct", &list, 1, 10160, &zero, 0, &st, &sym,
                                      rotation, &x, &y) != 0) {
    mat__cont_free(cont);
    return 0;
  }
  int status = 0;
  if (st == DML_F_SYM_LIB) {
    *symbol = sym;
    *sym_type = DML_F_SYM_LIB;
    int standard = 0;
    status = dml__fsym_is_standard(st, sym, &standard);
    if (status == 0 && !standard) status = gen__sort_tadd(cache, key, sym);
    if (status == 0 && standard) m.pins.emplace(key, pin_result_struc{*symbol, *sym_type, *rotation, *shape});
  } else {
    status = fit_outline(cont, shape, symbol, sym_type);
    if (status == 0) m.pins.emplace(key, pin_result_struc{*symbol, *sym_type, *rotation, *shape});
  }
  mat__cont_free(cont);
  return gen__log_status_check(status, __FILE__, __LINE__);
}

int ipc2581w_pin_shape(const dml_eda_pin_struc *pin, mat_shape_struc *shape) {
  GEN_CHECK(GEN_PTR_OK(pin) && GEN_PTR_OK(shape), I2581W_ERR_CHECK);
  if (pin->shape) {
    *shape = *pin->shape;
    return 0;
  }
  return dml__eda_get_tamix_default_pin_outline(pin, shape);
}

int ipc2581w_net_point_symbol(const net_point *point, int *symbol, int *sym_type) {
  GEN_CHECK(GEN_PTR_OK(point) && GEN_PTR_OK(symbol) && GEN_PTR_OK(sym_type), I2581W_ERR_CHECK);
  if (point->radius != 0) {
    *symbol = 2 * point->radius;
    *sym_type = DML_F_SYM_ROUND;
    return 0;
  }
  if (point->width == point->height) {
    *symbol = point->height;
    *sym_type = DML_F_SYM_SQUARE;
    return 0;
  }
  return rect_symbol(point->width, point->height, sym_type, symbol);
}
