// CXF component file writer (module tav_cxf): the components of one step as
// a CAD exchange file for inspection equipment, a fixed header and one row
// per component (top side first, then bottom), inside the writer frame. The
// module entry cxf_write is declared in tav_testfiles_int.h.
#include "assembly/tav_testfiles_int.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dml/dml.h"
#include "dml/dml_eda.h"
#include "gen/gen.h"
#include "halvern/halvern.h"
#include "mat/mat.h"
#include "tav_units.h"
#include "tav_writer.h"

namespace {

#define CXF_CHECK(expr) GEN_CHECK(expr, CXF_ERR_INTERNAL)

constexpr size_t CXF_NAME_LEN = 63;   // reference designators and part names are cut to this

// Module state of one run (cleared at entry).
struct cxf_state_struc {
  int stpid = -1;
  int edaid = -1;
  char step_name[DML_NAME_LEN + 1] = "";
  FILE *fp = nullptr;
  int units = 0;
  double scale = 1.0;          // microns per output unit
  int invert_x = 0, invert_y = 0;
  mat_limits_struc profile{};
  std::string out;             // lines not yet written
};
cxf_state_struc state;

void cxf_reset() { state = cxf_state_struc{}; }

tav_writer_struc cxf_frame = {"tav_cxf", CXF_ERR_INTERNAL, 0, cxf_reset, 0, 0, {}};

// One row of the file; the names are those of the EDA name pool, cut to
// CXF_NAME_LEN characters.
struct cxf_row_struc {
  const char *refdes = "";
  size_t refdes_len = 0;
  const char *part = "----";
  size_t part_len = 4;
  double x = 0, y = 0;
  int rotation = 0;
  int second = 0;
  const char *tail = "----";
};

// Microns per output unit of a units choice: its database units over those
// of a micron; 0 (no units consulted) and values outside the table are microns.
double cxf_unit_scale(int units) {
  if (units <= 0 || units >= tav_units_table_rows) return 1.0;
  return tav_units_table[units].db_per_unit / TAV_DB_PER_MICRON;
}

int cxf_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Lines are formed in state.out and written in large blocks.
int cxf_flush() {
  int status = state.out.empty() ? 0 : tav__serv_write_block(state.fp, state.out.data(), state.out.size(), 1);
  state.out.clear();
  return status;
}
int cxf_printf(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  bool ok = testfiles_vline(state.out, fmt, ap);
  va_end(ap);
  CXF_CHECK(ok);
  return state.out.size() >= (1u << 20) ? cxf_flush() : 0;
}

int cxf_write_header() {
  GEN_TRY(cxf_printf(".6500_CAD_EXCHANGE\n"));
  GEN_TRY(cxf_printf("Version 5\n"));
  GEN_TRY(cxf_printf("BoardName %s\n", state.step_name));
  GEN_TRY(cxf_printf("Scale %.1f\n", state.scale));
  GEN_TRY(cxf_printf("InvertXPos    %d\n", state.invert_x));
  GEN_TRY(cxf_printf("InvertYPos    %d\n", state.invert_y));
  GEN_TRY(cxf_printf("BoardRtn   0\n"));
  GEN_TRY(cxf_printf("RotnOffset\n"));
  return cxf_printf(".DATA_START\n");
}

// The length of a name cut to the row's field, with a warning when it was cut.
size_t cxf_name_len(const char *name) {
  size_t n = std::strlen(name);
  if (n > CXF_NAME_LEN)
    tav_writer_log("WARNING", GEN_MSG("tav_cxf", 300, "name cut to %d characters - %s"), (int)CXF_NAME_LEN, name);
  return n > CXF_NAME_LEN ? CXF_NAME_LEN : n;
}

int cxf_get_comp_row(const dml_eda_struc *eda, const dml_eda_comp_struc *comp, cxf_row_struc *row) {
  CXF_CHECK(GEN_PTR_OK(comp) && GEN_PTR_OK(row));
  *row = cxf_row_struc{};
  // The offset from the profile's lower-left corner in microns, then in output units.
  row->x = (comp->x - (double)state.profile.xmin) * 25.4 / 1000 / 10160 * 1000 / state.scale;
  row->y = (comp->y - (double)state.profile.ymin) * 25.4 / 1000 / 10160 * 1000 / state.scale;
  row->rotation = (int)mat__trans_rev_rot(comp->rotation);
  const char *comp_name = dml__eda_pool_name(eda->names, eda->names_size, comp->name);
  const char *part_name = dml__eda_pool_name(eda->names, eda->names_size, comp->part_name);
  CXF_CHECK(GEN_PTR_OK(comp_name));
  row->refdes = comp_name;
  row->refdes_len = cxf_name_len(comp_name);
  // A component without a part name (designs often give none) keeps "----".
  if (part_name) {
    row->part = part_name;
    row->part_len = cxf_name_len(part_name);
  }
  return 0;
}

// A row is formed in a line buffer and appended to state.out whole. Its
// widest form: two names of CXF_NAME_LEN, two numbers of 64 characters, two
// of 11, the tail and the separators.
constexpr size_t CXF_ROW_MAX = 2 * CXF_NAME_LEN + 2 * 64 + 2 * 11 + 20 + 16;

// Puts text right-aligned in a field of width (printf's "%<width>s": wider
// text widens it); text holds at most 64 characters.
char *cxf_put_field(char *p, const char *text, size_t len, size_t width) {
  if (len < width) {
    std::memset(p, ' ', width - len);
    p += width - len;
  }
  std::memcpy(p, text, len);
  return p + len;
}
char *cxf_put_fixed(char *p, double v, int decimals, size_t width) {
  char buf[64];
  int len = gen__str_put_f(v, decimals, buf);   // the length snprintf would give: the text may be cut
  return cxf_put_field(p, buf, std::min((size_t)len, sizeof buf - 1), width);
}
char *cxf_put_int(char *p, int v, size_t width) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return cxf_put_field(p, buf, (size_t)(r.ptr - buf), width);
}
char *cxf_put_text(char *p, const char *text, size_t len) {
  std::memcpy(p, text, len);
  return p + len;
}

// The row as "%10s  %20s  %7.2f  %7.2f  %3d  %3d %20s" and the line end,
// formed without printf: one row per component of large boards.
int cxf_put_row(const cxf_row_struc &row) {
  char line[CXF_ROW_MAX];
  char *p = cxf_put_field(line, row.refdes, row.refdes_len, 10);
  p = cxf_put_text(p, "  ", 2);
  p = cxf_put_field(p, row.part, row.part_len, 20);
  p = cxf_put_text(p, "  ", 2);
  p = cxf_put_fixed(p, row.x, 2, 7);
  p = cxf_put_text(p, "  ", 2);
  p = cxf_put_fixed(p, row.y, 2, 7);
  p = cxf_put_text(p, "  ", 2);
  p = cxf_put_int(p, row.rotation, 3);
  p = cxf_put_text(p, "  ", 2);
  p = cxf_put_int(p, row.second, 3);
  p = cxf_put_text(p, " ", 1);
  p = cxf_put_field(p, row.tail, std::strlen(row.tail), 20);
  p = cxf_put_text(p, "\r\n", 2);
  state.out.append(line, (size_t)(p - line));
  return state.out.size() >= (1u << 20) ? cxf_flush() : 0;
}

int cxf_write_comp_rows(int side) {
  int count = 0;
  GEN_TRY(dml__eda_get_num_comps(state.edaid, side, 1, &count));
  GEN_TRY(dml__stp_prf_limits(state.stpid, &state.profile));
  // An empty profile gives no corner: offsets from the origin.
  if (state.profile.xmin > state.profile.xmax || state.profile.ymin > state.profile.ymax)
    state.profile = mat_limits_struc{0, 0, 0, 0};
  // The components and the name pool are read once; nothing adds a name while the rows are written.
  dml_eda_struc *eda = nullptr;
  GEN_TRY(dml__eda_get(state.edaid, &eda));
  std::vector<dml_eda_comp_struc *> comps((size_t)count);
  GEN_TRY(dml__eda_get_comps_by_mode(state.edaid, side, DML_EDA_MODE_DEFAULT, 0, count, comps.data()));
  for (const dml_eda_comp_struc *comp : comps) {
    cxf_row_struc row;
    GEN_TRY(cxf_get_comp_row(eda, comp, &row));
    GEN_TRY(cxf_put_row(row));
  }
  return 0;
}

int cxf_write_all_comps() {
  if (state.edaid < 0) return 0;
  for (int side = 0; side < 2; side++) {
    int cursor = 0, lyrid = -1;
    GEN_TRY(dml__lst_lyr_next_id(state.stpid, nullptr, DML_LYR_COMPONENTS, DML_CTX_BOARD,
                                 side == 0 ? DML_SIDE_TOP : DML_SIDE_BOTTOM, &cursor, nullptr, &lyrid));
    if (lyrid >= 0) GEN_TRY(cxf_write_comp_rows(side));
  }
  return 0;
}

int cxf_write_body(const tav_out_params_struc *out) {
  state.stpid = out->stpid;
  char job_name[DML_NAME_LEN + 1] = "";
  GEN_TRY(dml__data_id2name(state.stpid, state.step_name));
  GEN_TRY(dml__data_id2parent(state.stpid, nullptr, job_name));
  GEN_TRY(dml__eda_get_edaid(state.stpid, &state.edaid));
  state.units = out->units;
  state.scale = cxf_unit_scale(out->units);
  std::string path;
  GEN_TRY(tav_writer_path(cxf_frame, out, job_name, ".cxf", path));
  GEN_TRY(tav_writer_open_path(cxf_frame, path, true, &state.fp));
  GEN_TRY(cxf_write_header());
  GEN_TRY(cxf_write_all_comps());
  GEN_TRY(cxf_printf(".DATA_END\n"));
  GEN_TRY(cxf_flush());
  return tav_writer_close(cxf_frame, &state.fp, true);
}

} // namespace

extern "C" int cxf_write(const tav_out_params_struc *out) try {
  if (!GEN_PTR_OK(out)) return gen__log_internal("((ullong)(out_p) > 1000)", __FILE__, __LINE__, CXF_ERR_INTERNAL);
  GEN_TRY(tav_writer_begin(cxf_frame, out, true));
  return tav_writer_end(cxf_frame, cxf_write_body(out));
}
GEN_CATCH(CXF_ERR_INTERNAL, CXF_ERR_INTERNAL)
