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

// Its 24 characters are enough for any long long, sign and terminator included.
std::string fmt_d(long long v) {
  char text[24];
  std::snprintf(text, sizeof text, "%lld", v);
  return text;
}

// One D-code of a wheel.
struct dcode_elem {
  int dcode;
  dcode_struc rec;
};

// Turns the symbol's type and number into its name. The name depends on state.units, so the same
// D-code may read differently under other units.
int symbol_text(const dcode_struc &rec, std::string *text) {
  char name[DML_NAME_LEN + 1] = "";
  GEN_TRY(dml__fsym_fsym2name(name, state.units, rec.sym_type, rec.sym));
  *text = name;
  return 0;
}

// Any value but 0 or 1 is an internal error, which keeps the table index in range.
int mirror_text(int mirror, std::string *text) {
  GEN_CHECK(mirror == 0 || mirror == 1, INFO_ERR_INTERNAL);
  *text = no_yes_opts[mirror];
  return 0;
}

// One cell of the matrix: a row (or a column) with the matrix it is in.
struct cell_elem {
  int matrix;
  lst_elem cell;
};

// Keeps texts within 99 characters, the same limit the tool answers use.
std::string cut(const std::string &text) { return text.substr(0, 99); }

// Only the two row types are accepted. A column cell here means the wrong cell was fetched and is
// logged as an internal error.
int row_type_text(const cell_elem &e, std::string *text) {
  if (e.cell.type == DML_LST_ROW) *text = "layer";
  else if (e.cell.type == DML_LST_EMPTY_ROW) *text = "empty";
  else return gen__log_internal("lst_elem.type & 0", __FILE__, __LINE__, INFO_ERR_INTERNAL);
  return 0;
}

// Counterpart for columns, where a used one is called "step". Row types are refused here.
int col_type_text(const cell_elem &e, std::string *text) {
  if (e.cell.type == DML_LST_COL) *text = "step";
  else if (e.cell.type == DML_LST_EMPTY_COL) *text = "empty";
  else return gen__log_internal("lst_elem.type & 0", __FILE__, __LINE__, INFO_ERR_INTERNAL);
  return 0;
}

// The fields of a layer row; an empty row has none of them.
int layer_field(const cell_elem &e, std::string *text, int (*field)(const cell_elem &, std::string *)) {
  // Skipping is not a failure: an empty row still answers "row" and "type", while the layer fields
  // give no value. The check must come before the getter, which reads u.lyr, the part that holds
  // layer data.
  if (e.cell.type != DML_LST_ROW) return INFO_PARAM_SKIP;
  GEN_TRY(field(e, text));
  *text = cut(*text);
  return 0;
}

// The range is checked before the value indexes the two polarity names.
int polarity_text(const cell_elem &e, std::string *text) {
  GEN_CHECK(e.cell.u.lyr.polarity == 0 || e.cell.u.lyr.polarity == 1, INFO_ERR_INTERNAL);
  *text = info_polarity_opts[e.cell.u.lyr.polarity];
  return 0;
}

// The side is looked up by layer name in the matrix, which is why cell_elem carries the matrix id
// along with the cell.
int side_text(const cell_elem &e, std::string *text) {
  int side = 0;
  GEN_TRY(dml__lst_lyr_get_side(e.matrix, e.cell.u.lyr.name, &side));
  return info_bit_name(side, info_side_opts, 4, text);
}

// The first (start) or last layer a drill or rout layer spans.
int span_text(const cell_elem &e, bool start, std::string *text) {
  // For other layer types the text stays empty and the status is 0, so the parameter is answered
  // as empty rather than skipped.
  if (e.cell.u.lyr.type == DML_LYR_DRILL || e.cell.u.lyr.type == DML_LYR_ROUT) {
    char span[100] = "";
    info_drill_span_layer(e.matrix, e.cell.u.lyr.name, &e.cell, start, span, sizeof span);   // status not consulted
    *text = span;
  }
  return 0;
}

// The copper side of the foil (which 0) or of the sheet (which 2).
int cpr_side_text(const cell_elem &e, int which, std::string *text) {
  // foil_side and sheet_side differ only in the which value passed on. A failed lookup ends the
  // request.
  int side = 0;
  GEN_TRY(dml__lst_lyr_get_cpr_side(e.matrix, e.cell.u.lyr.name, which, &side));
  return info_bit_name(side, info_side_opts, 4, text);
}

// A field of a layer row: its getter in the row below, answered only by a layer row.
#define ROW_FIELD(name, ...)                                                                   \
  INFO_PARAM_ST(name, cell_elem, layer_field(e, text, [](const cell_elem &e, std::string *text) -> int { \
                  (void)e;                                                                     \
                  return (__VA_ARGS__);                                                        \
                }))
// The comma expression stores the text and then yields 0, the success status that ROW_FIELD
// returns.
#define ROW_TEXT(name, ...) ROW_FIELD(name, (*text = (__VA_ARGS__), 0))

} // namespace

// The stored angle counts quarter turns, so 3 is shown as 270. It is widened before the
// multiplication so that the product can't overflow an int.
param_def wheel_dcode_params[] = {
    INFO_PARAM("num", dcode_elem, fmt_d(e.dcode)),
    INFO_PARAM_ST("symbol", dcode_elem, symbol_text(e.rec, text)),
    INFO_PARAM("angle", dcode_elem, fmt_d(static_cast<long long>(e.rec.angle) * 90)),
    INFO_PARAM_ST("mirror", dcode_elem, mirror_text(e.rec.mirror, text)),
    INFO_PARAM_END};

// "row" and "type" are answered for every row; the others go through layer_field and are skipped
// for an empty one. A new layer field should use ROW_FIELD or ROW_TEXT to keep that rule.
param_def matrix_row_params[] = {
    INFO_PARAM("row", cell_elem, cut(fmt_d(e.cell.row))),
    INFO_PARAM_ST("type", cell_elem, row_type_text(e, text)),
    ROW_TEXT("name", e.cell.u.lyr.name),
    ROW_FIELD("context", info_bit_name(e.cell.u.lyr.context, info_context_opts, 2, text)),
    ROW_FIELD("layer_type", info_bit_name(e.cell.u.lyr.type, info_type_opts, 13, text)),
    ROW_TEXT("layer_subtype", e.cell.u.lyr.sub_type),
    ROW_FIELD("polarity", polarity_text(e, text)),
    ROW_FIELD("side", side_text(e, text)),
    ROW_FIELD("drl_start", span_text(e, true, text)),
    ROW_FIELD("drl_end", span_text(e, false, text)),
    ROW_TEXT("color", fmt_d(e.cell.u.lyr.color)),
    ROW_FIELD("foil_side", cpr_side_text(e, 0, text)),
    ROW_FIELD("sheet_side", cpr_side_text(e, 2, text)),
    INFO_PARAM_END};

// step_name reads u.stp only when the column holds a step, and an empty column skips it.
param_def matrix_col_params[] = {
    INFO_PARAM("col", cell_elem, cut(fmt_d(e.cell.col))),
    INFO_PARAM_ST("type", cell_elem, col_type_text(e, text)),
    INFO_PARAM_ST("step_name", cell_elem,
                  e.cell.type == DML_LST_COL ? (*text = cut(e.cell.u.stp.name), 0) : INFO_PARAM_SKIP),
    INFO_PARAM_END};

// Builds one element per D-code that has a symbol, in the order dml__whl_next_dcode gives them.
// The outputs are cleared first, so after an error the caller sees a null block and a zero count.
int info_wheel_dcode_list(int ent_id, int, param_def *params, const info_options_struc *, const char *,
                          param_str **elements_out, int *count_out, const char *) {
  GEN_CHECK(GEN_PTR_OK(elements_out) && GEN_PTR_OK(count_out) && GEN_PTR_OK(params), INFO_ERR_INTERNAL);
  *elements_out = nullptr;
  *count_out = 0;
  param_str *block = nullptr;
  int count = 0, cap = 0;
  // Holds the address of the pointer, not its value, so it still refers to the current block after
  // a reallocation moves it. It covers every early return below.
  info_block_holder h{&block};
  int dcode = 0;
  dcode_struc rec;
  while (dml__whl_next_dcode(ent_id, &dcode, &rec)) {
    // Skipped before space is reserved, so such a D-code leaves no gap in the block.
    if (rec.sym_type == -1) continue;   // a D-code without a symbol
    if (count == cap) {
      // grow is the number of elements added, not the new total: the capacity goes 100, 300, 900,
      // and a single step never adds more than 1000000.
      int grow = cap == 0 ? 100 : std::min(cap * 2, 1000000);
      void *p = gen__mem_realloc(block, sizeof(param_str) * static_cast<size_t>(cap + grow), 1, __FILE__, __LINE__);
      // The result is tested in p before block changes, so on failure the holder still has the old
      // pointer.
      if (!p) return gen__log_internal("((ullong)(_new_buf) > 1000)", __FILE__, __LINE__, INFO_ERR_INTERNAL);
      block = static_cast<param_str *>(p);
      // Only the added part is cleared; the elements in front of cap are already filled. Each new
      // element thus starts with empty slots.
      std::memset(block + cap, 0, sizeof(param_str) * static_cast<size_t>(grow));
      cap += grow;
    }
    const dcode_elem elem{dcode, rec};
    // On failure count is not raised and the holder, whose keep flag is still unset, deals with
    // the block.
    GEN_TRY(info_put_params(params, &elem, &block[count]));
    count++;
  }
  // From here the block belongs to the caller. With no D-codes the caller gets null and 0.
  h.keep = true;
  *elements_out = count ? block : nullptr;
  if (!count) info_free_elements(block);
  *count_out = count;
  return 0;
}

// One count for four questions. With rows_cols true it gives matrix rows, or columns for udata 1,
// empty ones included; with false it gives layers, or steps for udata 1.
int info_matrix_count(int matrix, int udata, bool rows_cols, int *count) {
  GEN_CHECK(GEN_PTR_OK(count), INFO_ERR_INTERNAL);
  *count = 0;
  if (rows_cols) {
    int rows = 0, cols = 0;
    GEN_TRY(dml__lst_get_rows_cols(matrix, &rows, &cols));
    *count = (udata == 1 ? cols : rows) - 1;
    // One is taken off the database's figure, so 9 gives serials 1 to 8. A figure of 0 would give
    // -1 and is raised to 0.
    if (*count < 0) *count = 0;
  } else if (udata == 1) {
    GEN_TRY(dml__lst_stp_num(matrix, count));
  } else {
    GEN_TRY(dml__lst_lyr_num(matrix, nullptr, -1, -1, -1, count));
  }
  return 0;
}

// NUM_ROWS arrives with udata 0 and NUM_COLS with 1, as set in matrix_defs.
int info_matrix_num_rows_act(int ent_id, int, int udata, param_def *, const info_options_struc *, const char *,
                             param_str *element) {
  GEN_CHECK(GEN_PTR_OK(element), INFO_ERR_INTERNAL);
  int count = 0;
  GEN_TRY(info_matrix_count(ent_id, udata, true, &count));
  GEN_TRY(info_pool_add_str(&element->slot[0], fmt_d(count).c_str()));
  return 0;
}

// Differs from the rows answer only in passing false, so that layers or steps are counted instead
// of matrix positions.
int info_matrix_num_layers_act(int ent_id, int, int udata, param_def *, const info_options_struc *, const char *,
                               param_str *element) {
  GEN_CHECK(GEN_PTR_OK(element), INFO_ERR_INTERNAL);
  int count = 0;
  GEN_TRY(info_matrix_count(ent_id, udata, false, &count));
  GEN_TRY(info_pool_add_str(&element->slot[0], fmt_d(count).c_str()));
  return 0;
}

// Bounds the ROW and COL items with the same count that NUM_ROWS and NUM_COLS report.
int info_matrix_num_elements(int ent_id, int udata, const info_options_struc *, const char *, int *count) {
  return info_matrix_count(ent_id, udata, true, count);
}

namespace {

// A matrix cell of a serial: the database bounds-checks it; a serial past
// the matrix is an illegal serial for the request.
int cell(int matrix, int row, int col, lst_elem *elem) {
  int count = 0;
  // A nonzero row asks for a row, otherwise col is used, so the caller passes 0 for the other one.
  // The count is taken along the same axis.
  GEN_TRY(info_matrix_count(matrix, row ? 0 : 1, true, &count));
  // With 8 rows, serial 9 is refused. An index of -1 makes row 0, which falls through to the
  // column test with col 0 and is refused there.
  if ((row ? row : col) > count || (row ? row : col) < 1) return INFO_ERR_SERIAL;
  std::memset(elem, 0, sizeof *elem);
  int s = dml__lst_get_struc(matrix, row, col, elem);
  // An argument the database itself rejects is also reported as an illegal serial; other failures
  // keep their own status.
  if (s == DML_ERR_ARG) return INFO_ERR_SERIAL;
  GEN_TRY(s);
  return 0;
}

} // namespace

int info_matrix_row_act(int ent_id, int index, int, param_def *params, const info_options_struc *, const char *,
                        param_str *element) {
  GEN_CHECK(GEN_PTR_OK(element) && GEN_PTR_OK(params), INFO_ERR_INTERNAL);
  lst_elem elem;
  // The request's index starts at 0 and matrix rows at 1, so index 0 reads row 1.
  GEN_TRY(cell(ent_id, index + 1, 0, &elem));
  const cell_elem e{ent_id, elem};
  return info_put_params(params, &e, element);
}

int info_matrix_col_act(int ent_id, int index, int, param_def *params, const info_options_struc *, const char *,
                        param_str *element) {
  GEN_CHECK(GEN_PTR_OK(element) && GEN_PTR_OK(params), INFO_ERR_INTERNAL);
  lst_elem elem;
  // Row 0 selects the column side of cell. The element is then read by the getters of
  // matrix_col_params, which accept column types only.
  GEN_TRY(cell(ent_id, 0, index + 1, &elem));
  const cell_elem e{ent_id, elem};
  return info_put_params(params, &e, element);
}
