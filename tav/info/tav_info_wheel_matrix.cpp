// Wheel and matrix answers of the info utility: the D-codes of a wheel, the
// numbers of rows, columns, layers and steps of the job matrix, and its rows
// and columns one by one (the row fields as the layer entity reads them).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "dml/dml.h"
#include "dml/dml_fsym.h"
#include "gen/gen.h"
#include "info/tav_info_int.h"


namespace {

const char *const no_yes_opts[] = {"no", "yes"};

std::string fmt_d(long long v) {
  char text[24];
  std::snprintf(text, sizeof text, "%lld", v);
  return text;
}

} // namespace

int info_wheel_dcode_list(int ent_id, int, param_def *params, const info_options_struc *, const char *,
                          param_str **elements_out, int *count_out, const char *) {
  GEN_CHECK(GEN_PTR_OK(elements_out) && GEN_PTR_OK(count_out) && GEN_PTR_OK(params), INFO_ERR_INTERNAL);
  *elements_out = nullptr;
  *count_out = 0;
  param_str *block = nullptr;
  int count = 0, cap = 0;
  info_block_holder h{&block};
  int dcode = 0;
  dcode_struc rec;
  while (dml__whl_next_dcode(ent_id, &dcode, &rec)) {
    if (rec.sym_type == -1) continue;   // a D-code without a symbol
    if (count == cap) {
      int grow = cap == 0 ? 100 : std::min(cap * 2, 1000000);
      void *p = gen__mem_realloc(block, sizeof(param_str) * static_cast<size_t>(cap + grow), 1, __FILE__, __LINE__);
      if (!p) return gen__log_internal("((ullong)(_new_buf) > 1000)", __FILE__, __LINE__, INFO_ERR_INTERNAL);
      block = static_cast<param_str *>(p);
      std::memset(block + cap, 0, sizeof(param_str) * static_cast<size_t>(grow));
      cap += grow;
    }
    for (int ind = -1; info_next_param(params, &ind);) {
      std::string text;
      switch (params[ind].udata) {
      case 0: text = fmt_d(dcode); break;
      case 1: {
        char name[DML_NAME_LEN + 1] = "";
        GEN_TRY(dml__fsym_fsym2name(name, state.units, rec.sym_type, rec.sym));
        text = name;
        break;
      }
      case 2: text = fmt_d(static_cast<long long>(rec.angle) * 90); break;
      case 3:
        GEN_CHECK(rec.mirror == 0 || rec.mirror == 1, INFO_ERR_INTERNAL);
        text = no_yes_opts[rec.mirror];
        break;
      default: return gen__log_internal("params[ind].udata & 0", __FILE__, __LINE__, INFO_ERR_INTERNAL);
      }
      GEN_TRY(info_pool_add_str(&block[count].slot[ind], text.c_str()));
    }
    count++;
  }
  h.keep = true;
  *elements_out = count ? block : nullptr;
  if (!count) info_free_elements(block);
  *count_out = count;
  return 0;
}

int info_matrix_count(int matrix, int udata, bool rows_cols, int *count) {
  GEN_CHECK(GEN_PTR_OK(count), INFO_ERR_INTERNAL);
  *count = 0;
  if (rows_cols) {
    int rows = 0, cols = 0;
    GEN_TRY(dml__lst_get_rows_cols(matrix, &rows, &cols));
    *count = (udata == 1 ? cols : rows) - 1;
    if (*count < 0) *count = 0;
  } else if (udata == 1) {
    GEN_TRY(dml__lst_stp_num(matrix, count));
  } else {
    GEN_TRY(dml__lst_lyr_num(matrix, nullptr, -1, -1, -1, count));
  }
  return 0;
}

int info_matrix_num_rows_act(int ent_id, int, int udata, param_def *, const info_options_struc *, const char *,
                             param_str *element) {
  GEN_CHECK(GEN_PTR_OK(element), INFO_ERR_INTERNAL);
  int count = 0;
  GEN_TRY(info_matrix_count(ent_id, udata, true, &count));
  GEN_TRY(info_pool_add_str(&element->slot[0], fmt_d(count).c_str()));
  return 0;
}

int info_matrix_num_layers_act(int ent_id, int, int udata, param_def *, const info_options_struc *, const char *,
                               param_str *element) {
  GEN_CHECK(GEN_PTR_OK(element), INFO_ERR_INTERNAL);
  int count = 0;
  GEN_TRY(info_matrix_count(ent_id, udata, false, &count));
  GEN_TRY(info_pool_add_str(&element->slot[0], fmt_d(count).c_str()));
  return 0;
}

int info_matrix_num_elements(int ent_id, int udata, const info_options_struc *, const char *, int *count) {
  return info_matrix_count(ent_id, udata, true, count);
}

namespace {

// A matrix cell of a serial: the database bounds-checks it; a serial past
// the matrix is an illegal serial for the request.
int cell(int matrix, int row, int col, lst_elem *elem) {
  int count = 0;
  GEN_TRY(info_matrix_count(matrix, row ? 0 : 1, true, &count));
  if ((row ? row : col) > count || (row ? row : col) < 1) return INFO_ERR_SERIAL;
  std::memset(elem, 0, sizeof *elem);
  int s = dml__lst_get_struc(matrix, row, col, elem);
  if (s == DML_ERR_ARG) return INFO_ERR_SERIAL;
  GEN_TRY(s);
  return 0;
}

} // namespace

int info_matrix_row_act(int ent_id, int index, int, param_def *params, const info_options_struc *, const char *,
                        param_str *element) {
  GEN_CHECK(GEN_PTR_OK(element) && GEN_PTR_OK(params), INFO_ERR_INTERNAL);
  lst_elem elem;
  GEN_TRY(cell(ent_id, index + 1, 0, &elem));
  bool layer = elem.type == DML_LST_ROW;
  const char *name = elem.u.lyr.name;
  for (int ind = -1; info_next_param(params, &ind);) {
    int u = params[ind].udata;
    if (!layer && u > 1) continue;
    std::string text;
    switch (u) {
    case 0: text = fmt_d(elem.row); break;
    case 1:
      if (elem.type == DML_LST_ROW) text = "layer";
      else if (elem.type == DML_LST_EMPTY_ROW) text = "empty";
      else return gen__log_internal("lst_elem.type & 0", __FILE__, __LINE__, INFO_ERR_INTERNAL);
      break;
    case 2: text = name; break;
    case 3: GEN_TRY(info_bit_name(elem.u.lyr.context, info_context_opts, 2, &text)); break;
    case 4: GEN_TRY(info_bit_name(elem.u.lyr.type, info_type_opts, 13, &text)); break;
    case 5: text = elem.u.lyr.sub_type; break;
    case 6:
      GEN_CHECK(elem.u.lyr.polarity == 0 || elem.u.lyr.polarity == 1, INFO_ERR_INTERNAL);
      text = info_polarity_opts[elem.u.lyr.polarity];
      break;
    case 7: {
      int side = 0;
      GEN_TRY(dml__lst_lyr_get_side(ent_id, name, &side));
      GEN_TRY(info_bit_name(side, info_side_opts, 4, &text));
      break;
    }
    case 8:
    case 9:
      if (elem.u.lyr.type == DML_LYR_DRILL || elem.u.lyr.type == DML_LYR_ROUT) {
        char span[100] = "";
        info_drill_span_layer(ent_id, name, &elem, u == 8, span, sizeof span);   // status not consulted
        text = span;
      }
      break;
    case 10: text = fmt_d(elem.u.lyr.color); break;
    case 11:
    case 12: {
      int side = 0;
      GEN_TRY(dml__lst_lyr_get_cpr_side(ent_id, name, u == 11 ? 0 : 2, &side));
      GEN_TRY(info_bit_name(side, info_side_opts, 4, &text));
      break;
    }
    default: return gen__log_internal("params[ind].udata & 0", __FILE__, __LINE__, INFO_ERR_INTERNAL);
    }
    GEN_TRY(info_pool_add_str(&element->slot[ind], text.substr(0, 99).c_str()));
  }
  return 0;
}

int info_matrix_col_act(int ent_id, int index, int, param_def *params, const info_options_struc *, const char *,
                        param_str *element) {
  GEN_CHECK(GEN_PTR_OK(element) && GEN_PTR_OK(params), INFO_ERR_INTERNAL);
  lst_elem elem;
  GEN_TRY(cell(ent_id, 0, index + 1, &elem));
  bool step = elem.type == DML_LST_COL;
  for (int ind = -1; info_next_param(params, &ind);) {
    int u = params[ind].udata;
    if (!step && u > 1) continue;
    std::string text;
    switch (u) {
    case 0: text = fmt_d(elem.col); break;
    case 1:
      if (elem.type == DML_LST_COL) text = "step";
      else if (elem.type == DML_LST_EMPTY_COL) text = "empty";
      else return gen__log_internal("lst_elem.type & 0", __FILE__, __LINE__, INFO_ERR_INTERNAL);
      break;
    case 2: text = elem.u.stp.name; break;
    default: return gen__log_internal("params[ind].udata & 0", __FILE__, __LINE__, INFO_ERR_INTERNAL);
    }
    GEN_TRY(info_pool_add_str(&element->slot[ind], text.substr(0, 99).c_str()));
  }
  return 0;
}
