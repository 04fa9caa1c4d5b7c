// The DPF writer: each output layer of a step as one DPF command file, with
// its header, the nested steps as block apertures and their placements, and
// the layer's features (apertures, flashes, draws, arcs, surfaces as complex
// apertures). The text forms are in tav_dpf_codec.cpp; no reading here.
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "dml/dml.h"
#include "dml/dml_feat.h"
#include "dml/dml_fsym.h"
#include "gen/gen.h"
#include "mat/mat.h"
#include "photoplot/tav_dpf.h"
#include "tav_formats.h"
#include "tav_out_api.h"
#include "tav_writer.h"

namespace {

constexpr size_t kFlushBytes = 1 << 16;   // buffered output written in pieces of this size
constexpr int kNoPoint = -2147483647;      // no point written yet
constexpr double kMoveDistance = 5.0;      // a start this close to the last point needs no move
const char *const kProgress = "Dpf ...";

int dpf_internal(const char *expr, int line) { return gen__log_internal(expr, __FILE__, line, DPF_ERR_INTERNAL); }
#define DPF_CHECK(expr)                                   \
  do {                                                    \
    if (!(expr)) return dpf_internal(#expr, __LINE__);    \
  } while (0)

// The nested steps written as blocks of the current layer: block i is row
// i - 1. Valid while one layer is written.
std::vector<int> sr_vals;
int sr_val_num = 0;

void dpf_reset() {
  sr_vals.clear();
  sr_val_num = 0;
}

// One output file: its stream and the text not written to it yet. Lines
// end in CR LF, as every text file of the frame, put in here so that the
// frame passes the bytes on as they are.
struct dpf_file_struc {
  FILE *fp = nullptr;
  std::string buf, crlf;
  int unit = DPF_OUT_INCH;
  int flush() {
    crlf.clear();
    const char *p = buf.data(), *end = p + buf.size();
    while (p < end) {
      const char *lf = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      if (!lf) {
        crlf.append(p, end);
        break;
      }
      crlf.append(p, lf);
      crlf += "\r\n";
      p = lf + 1;
    }
    buf.clear();
    if (!crlf.empty()) std::fwrite(crlf.data(), 1, crlf.size(), fp);
    return std::ferror(fp) ? DPF_ERR_INTERNAL : 0;
  }
};

// One aperture of a file or body. Two features share it exactly when the
// symbol, kind, mirror, rotation and polarity are equal.
using dpf_aper_key = std::tuple<int, int, int, double, int>;

// The state of one layer block or symbol body.
struct dpf_out_struc {
  dpf_file_struc *file = nullptr;
  const tav_out_params_struc *out = nullptr;
  int lyr = 0;                   // the output layer
  bool in_sym_body = false;      // apertures are written inline as aperture 0
  bool in_complex = false;       // a surface outline is written
  bool new_poly = false;         // the next line or arc starts an outline polygon
  int last_x = kNoPoint, last_y = kNoPoint;
  int cur_aper = -1;
  int cmd_count = 0;             // moves and draws since the last line end (arcs count two)
  std::map<dpf_aper_key, int> apers;   // aperture numbers, from 1
};

struct dpf_sr_struc {
  int step;
  int x, y;          // placement point
  int rot;           // quarter turns clockwise, -1: angle holds
  double angle;      // radians clockwise when rot is -1
  int mirror;
};

// ---- lines, arcs and flashes ----------------------------------------------------------------
void dpf_line_end_rule(dpf_out_struc &st) {
  if (st.cmd_count > 5) {
    st.file->buf += '\n';
    st.cmd_count = 0;
  }
}

void dpf_write_move(int xs, int ys, dpf_out_struc &st) {
  double dx = static_cast<double>(xs) - st.last_x, dy = static_cast<double>(ys) - st.last_y;
  if (st.new_poly || dx * dx + dy * dy > kMoveDistance * kMoveDistance) {
    dpf_put_point(st.file->buf, 'M', xs, ys, st.file->unit);
    st.cmd_count++;
  }
}

int dpf_write_move_draw(int xs, int ys, int xe, int ye, dpf_out_struc &st) {
  dpf_write_move(xs, ys, st);
  dpf_put_point(st.file->buf, 'D', xe, ye, st.file->unit);
  st.cmd_count++;
  dpf_line_end_rule(st);
  st.last_x = xe;
  st.last_y = ye;
  return 0;
}

int dpf_write_arc(int xs, int ys, int xe, int ye, int xc, int yc, int cw, dpf_out_struc &st) {
  dpf_write_move(xs, ys, st);
  dpf_put_arc(st.file->buf, xe, ye, xc, yc, cw, st.file->unit);
  st.cmd_count += 2;
  dpf_line_end_rule(st);
  st.last_x = xe;
  st.last_y = ye;
  return 0;
}

int dpf_write_flash(int x, int y, dpf_out_struc &st) {
  dpf_put_point(st.file->buf, 'F', x, y, st.file->unit);
  st.last_x = x;
  st.last_y = y;
  return 0;
}

int dpf_write_feature_cb(dml_feat_struc *f, const mat_trans_struc *, int lyr, void *udata);

// A traversal block with the record's options; the caller sets what differs.
dml_ftravel_struc dpf_trav_params(const tav_out_params_struc *out, dpf_out_struc *st) {
  dml_ftravel_struc prm{};
  prm.break_sr = out->flatten ? 1 : 0;
  prm.break_text = 1;   // texts are written as their strokes
  prm.aper_mode = out->aper_mode ? 1 : 0;
  prm.trav_flag = out->trav_flag;
  prm.surface_fill = out->surface_fill;
  prm.fill_value = out->fill_value;
  prm.callback = dpf_write_feature_cb;
  prm.udata = st;
  return prm;
}

// ---- apertures -------------------------------------------------------------------------
// The ",R=" value of a turn of deg degrees clockwise after a mirror (the
// job's order): DPF turns counter-clockwise first and mirrors after, so an
// unmirrored turn is written reversed and a mirrored one as it is.
int dpf_rotation_value(double deg, int mirror) {
  if (deg == 0.0) return 0;
  int angle = static_cast<int>(mirror ? mat__trans_mod_rot(deg) : mat__trans_rev_rot(deg + 0.0));
  return angle == 360 ? 0 : angle;
}

// Pad turn in degrees clockwise: quarter turns, or the free angle.
double dpf_pad_degrees(const dml_feat_struc *f) {
  if (f->flags.type != DML_F_TYPE_PAD && f->flags.type != DML_F_TYPE_TEXT) return 0.0;
  return f->flags.orient == DML_F_ORIENT_FREE ? f->rotation : f->flags.orient * 90.0;
}

int dpf_write_symbol_def(const dml_feat_struc *f, int number, dpf_out_struc &st) {
  if (st.out->aper_mode != 0) {
    gen__err_ext(DPF_ERR_INTERNAL, "symbol apertures cannot be written with aper_mode set (it is %d)",
                 st.out->aper_mode);
    DPF_CHECK(0);
  }
  int negative = f->flags.polarity, mirror = f->flags.mirror;
  int angle = dpf_rotation_value(dpf_pad_degrees(f), mirror);
  int unit = st.file->unit;
  std::string &buf = st.file->buf;
  int found = 0;
  dml_fsymlib_struc d{};
  DPF_CHECK(dml__fsymlib_sym2struc(f->sym, &found, &d) == 0);
  if (found && d.type == DML_FSYMLIB_TYPE_RECT) {
    dpf_put_rectangle(buf, number, d.p[0], d.p[1], negative, mirror, angle, unit);
    return 0;
  }
  if (found && d.type == DML_FSYMLIB_TYPE_RRECT && !d.p[3] && !d.p[4] && !d.p[5] && !d.p[6]) {
    dpf_put_rounded_box(buf, number, d.p[0], d.p[1], d.p[2], negative, mirror, angle, unit);
    return 0;
  }
  if (found && d.type == DML_FSYMLIB_TYPE_DONUT_R) {
    dpf_put_donut(buf, number, d.p[0], d.p[1], negative, mirror, angle, unit);
    return 0;
  }
  // Any other symbol: a block body of its features in the symbol's own
  // coordinates; symbols nested in it are drawn by their features.
  dpf_put_body_open(buf, number, false);
  dpf_out_struc body;
  body.file = st.file;
  body.out = st.out;
  body.lyr = st.lyr;
  body.in_sym_body = true;
  dml_ftravel_struc prm = dpf_trav_params(st.out, &body);
  prm.break_sr = 1;
  prm.break_feat = 1;
  prm.aper_mode = 0;
  prm.surface_fill = 0;
  prm.lyrid = st.lyr;
  GEN_TRY(dml__ftravel(f->sym, &prm, nullptr));
  buf += ')';
  dpf_put_modifiers(buf, negative, mirror, angle);
  buf += '\n';
  return 0;
}

int dpf_define_aperture(const dml_feat_struc *f, dpf_out_struc &st) {
  if (f->flags.type == DML_F_TYPE_SURFACE) return 0;
  int kind = f->flags.sym_type;
  DPF_CHECK(kind <= DML_F_SYM_LIB);
  int number = 0;
  if (st.in_sym_body) {
    DPF_CHECK(((f)->flags.sym_type) != 2);
  } else {
    dpf_aper_key key{f->sym, kind, f->flags.mirror, dpf_pad_degrees(f), f->flags.polarity};
    auto it = st.apers.find(key);
    if (it != st.apers.end()) {
      if (it->second != st.cur_aper) {
        dpf_put_select(st.file->buf, it->second);
        st.cur_aper = it->second;
      }
      return 0;
    }
    number = static_cast<int>(st.apers.size()) + 1;
    st.apers.emplace(key, number);
  }
  if (kind == DML_F_SYM_LIB) {
    GEN_TRY(dpf_write_symbol_def(f, number, st));
  } else {
    dpf_put_round_square(st.file->buf, st.in_sym_body ? " " : "\n", number, kind, f->sym, f->flags.polarity,
                         st.file->unit);
  }
  st.cur_aper = number;
  return 0;
}

// ---- surfaces --------------------------------------------------------------------------
int dpf_write_outline(const mat_cont_struc *c, dpf_out_struc &st) {
  int *order = nullptr, count = 0;
  GEN_TRY(mat__cont_get_sorted_poly(c, &order, &count));
  int status = 0;
  for (int k = 0; k < count && !status; k++) {
    const mat_cont_struc *poly = nullptr;
    int edges = 0;
    status = mat__cont_get_poly(c, order[k], &poly);
    if (!status) status = mat__poly_get_nedges(poly, &edges);
    st.new_poly = true;
    for (int i = 0; i < edges && !status; i++) {
      mat_cont_struc e{};
      status = mat__poly_get_edge(poly, i, &e);
      if (status) break;
      if (e.flags.type == MAT_REC_CURVE) status = dpf_write_arc(e.xs, e.ys, e.xe, e.ye, e.xc, e.yc, e.flags.dir, st);
      else status = dpf_write_move_draw(e.xs, e.ys, e.xe, e.ye, st);
      st.new_poly = false;
    }
    if (edges > 0) st.file->buf += '\n';
  }
  gen__mem_free(order, 1, __FILE__, __LINE__);
  return status;
}

int dpf_write_surface(const dml_feat_struc *f, int lyr, dpf_out_struc &st) {
  st.in_complex = true;
  dpf_put_body_open(st.file->buf, 0, true);
  mat_cont_struc *c = nullptr;
  GEN_TRY(dml__fglobal_contourize_one(lyr, f, &c));
  int status = c ? mat__cont_make_inh(&c) : 0;
  if (!status && c) status = dpf_write_outline(c, st);
  if (c) mat__cont_free(c);
  if (status) return status;
  st.file->buf += f->flags.polarity ? "),RE " : ") ";
  dpf_write_flash(0, 0, st);
  st.in_complex = false;
  st.cur_aper = -1;   // the next feature selects its aperture again
  return 0;
}

int dpf_write_feature_cb(dml_feat_struc *f, const mat_trans_struc *, int lyr, void *udata) {
  auto *st = static_cast<dpf_out_struc *>(udata);
  DPF_CHECK(f != nullptr && st != nullptr && st->file != nullptr && st->file->fp != nullptr);
  GEN_TRY(dpf_define_aperture(f, *st));
  switch (f->flags.type) {
    case DML_F_TYPE_LINE: GEN_TRY(dpf_write_move_draw(f->xs, f->ys, f->xe, f->ye, *st)); break;
    case DML_F_TYPE_PAD: GEN_TRY(dpf_write_flash(f->x, f->y, *st)); break;
    case DML_F_TYPE_SURFACE: GEN_TRY(dpf_write_surface(f, lyr, *st)); break;
    case DML_F_TYPE_ARC: GEN_TRY(dpf_write_arc(f->xs, f->ys, f->xe, f->ye, f->xc, f->yc, f->flags.cw, *st)); break;
    default: DPF_CHECK(((f)->flags.type) <= 3);
  }
  st->file->buf += ' ';
  if (st->file->buf.size() >= kFlushBytes) GEN_TRY(st->file->flush());
  return 0;
}

// ---- layers ----------------------------------------------------------------------------
mat_trans_struc dpf_placement(const tav_out_params_struc *out, int index, tav_out_place_struc &place) {
  mat_trans_struc t{};
  tav_writer_lyr_trans(out, index, &place, &t);   // a refused entry keeps the identity
  return t;
}

int dpf_write_header(int lyr, int index, dpf_file_struc &file, const tav_out_params_struc *out) {
  DPF_CHECK(file.unit == DPF_OUT_INCH || file.unit == DPF_OUT_MM);
  GEN_TRY(dml__f_read(lyr, 1));
  mat_limits_struc box;
  dml__data_init_limits(&box);
  GEN_TRY(dml__f_lyr_limits(lyr, &box));
  if (box.xmin > box.xmax || box.ymin > box.ymax) {
    // Nothing of its own (a panel that only places steps).
    dpf_put_header(file.buf, file.unit, 0, 0, 0, 0);
    return 0;
  }
  tav_out_place_struc place{};
  mat_trans_struc t = dpf_placement(out, index, place);
  GEN_TRY(mat__trans_limits_local2world(&box, &t));
  if (place.scale && out->scale_mode != 3) {
    box.xmin = static_cast<int>(place.x_scale * (box.xmin - place.datum_x) + place.datum_x);
    box.xmax = static_cast<int>(place.x_scale * (box.xmax - place.datum_x) + place.datum_x);
    box.ymin = static_cast<int>(place.y_scale * (box.ymin - place.datum_y) + place.datum_y);
    box.ymax = static_cast<int>(place.y_scale * (box.ymax - place.datum_y) + place.datum_y);
    if (box.xmin > box.xmax) std::swap(box.xmin, box.xmax);
    if (box.ymin > box.ymax) std::swap(box.ymin, box.ymax);
  }
  const tav_out_lyr_struc &l = out->lyrs[index];
  if (l.comp_mode) {
    int grow = 0;
    for (int c : l.comp) grow = std::max(grow, c);
    GEN_TRY(mat__trans_expand_limits_d(&box, grow));
  }
  dpf_put_header(file.buf, file.unit, box.xmin, box.xmax, box.ymin, box.ymax);
  return 0;
}

// The features of a layer: its own (block 0) or, as block `number`, those
// of the nested step in row sr_val_num, shifted by that step's datum.
int dpf_write_layer_block(int lyr, const tav_out_params_struc *out, int index, dpf_file_struc &file, bool block,
                          int number) {
  DPF_CHECK(((uintptr_t)(out) > 1000) && index >= 0);
  DPF_CHECK(dml_id_ok(lyr, DML_ENT_TYPE_LYR));
  mat_trans_struc t{};
  tav_out_place_struc place{};
  if (block) {
    DPF_CHECK(sr_val_num < static_cast<int>(sr_vals.size()));
    int xd = 0, yd = 0;
    dml_prop_struc p[] = {{"x_datum", &xd}, {"y_datum", &yd}};
    GEN_TRY(dml__data_getv(sr_vals[sr_val_num], p, 2));
    t.datum_x = xd;
    t.datum_y = yd;
  } else {
    t = dpf_placement(out, index, place);
  }
  dpf_out_struc st;
  st.file = &file;
  st.out = out;
  st.lyr = lyr;
  dml_ftravel_struc prm = dpf_trav_params(out, &st);
  if (place.scale) {
    prm.scale_mode = place.scale_mode;
    prm.xscale = place.x_scale;
    prm.yscale = place.y_scale;
    prm.xanchor = place.target_x;
    prm.yanchor = place.target_y;
  }
  const tav_out_lyr_struc &l = out->lyrs[index];
  if (l.comp_mode) {
    prm.comp_mode = l.comp_mode;
    for (int k = 0; k < TAV_OUT_NUM_COMP; k++) prm.comp[k] = l.comp[k];
  }
  if (block) dpf_put_body_open(file.buf, number, false);
  GEN_TRY(dml__ftravel(lyr, &prm, &t));
  if (block) file.buf += ")\n";
  return file.flush();
}

// ---- nested steps ----------------------------------------------------------------------
int dpf_add_sr_record(int stpid, const mat_trans_struc *trans, void *data, int *) {
  auto *list = static_cast<std::vector<dpf_sr_struc> *>(data);
  list->push_back({stpid, trans->target_x, trans->target_y, trans->rot, trans->angle, trans->mirror ? 1 : 0});
  return 0;
}

// Every placed copy of a nested step (copies nested in copies too), the step
// itself not among them.
int dpf_get_sr_list(int step, std::vector<dpf_sr_struc> &list) {
  list.clear();
  return dml__stp_travel(step, 1, 0, dpf_add_sr_record, &list);
}

int dpf_write_sr_blocks(tav_writer_struc &w, int lyr, const std::string &name, int index, dpf_file_struc &file,
                        const tav_out_params_struc *out, const int *ids, int count,
                        const std::vector<dpf_sr_struc> &list) {
  DPF_CHECK(ids != nullptr && count >= 1);
  GEN_TRY(tav_writer_frame(w, kProgress, count + 1));
  for (int k = 1; k <= count; k++) {
    int exists = 0, child_lyr = 0;
    GEN_TRY(dml__data_exists(DML_ENT_TYPE_LYR, name.c_str(), ids[k - 1], 0, &exists, &child_lyr));
    if (!exists || !dml_id_ok(child_lyr, DML_ENT_TYPE_LYR)) {
      char step_name[DML_NAME_LEN + 1] = "";
      dml__data_id2name(ids[k - 1], step_name);
      gen__err_ext(DPF_ERR_INTERNAL, "layer %s does not exist in nested step %s", name.c_str(), step_name);
      DPF_CHECK(exists);
      DPF_CHECK(dml_id_ok(child_lyr, DML_ENT_TYPE_LYR));
    }
    sr_vals.resize(static_cast<size_t>(sr_val_num) + 1);
    sr_vals[sr_val_num] = ids[k - 1];
    GEN_TRY(dpf_write_layer_block(child_lyr, out, index, file, true, k));
    sr_val_num++;
    GEN_TRY(tav_writer_step_done(w, kProgress, 1));
  }
  tav_out_place_struc place{};
  mat_trans_struc layer_t = dpf_placement(out, index, place);
  dpf_out_struc st;
  st.file = &file;
  st.out = out;
  st.lyr = lyr;
  int last_block = -1, last_angle = 0, last_mirror = 0;
  for (const dpf_sr_struc &r : list) {
    int j = 0;
    while (j < sr_val_num && sr_vals[j] != r.step) j++;
    DPF_CHECK(j < sr_val_num);
    mat_trans_struc inner{};
    inner.target_x = r.x;
    inner.target_y = r.y;
    inner.rot = r.rot;
    inner.angle = r.angle;
    inner.mirror = r.mirror;
    mat_trans_struc placed{};
    GEN_TRY(mat__trans_add(&inner, &layer_t, &placed));
    int x = r.x, y = r.y;
    GEN_TRY(mat__trans_local2world(&x, &y, &layer_t));
    double deg = mat__trans_get_angle(&placed);
    int mirror = placed.mirror ? 1 : 0;
    int angle = dpf_rotation_value(deg, mirror);
    if (j + 1 != last_block || angle != last_angle || mirror != last_mirror) {
      dpf_put_block_ref(file.buf, sr_val_num + 1 + j, j + 1, mirror, angle);
      last_block = j + 1;
      last_angle = angle;
      last_mirror = mirror;
    }
    dpf_write_flash(x, y, st);
    file.buf += '\n';
    if (file.buf.size() >= kFlushBytes) GEN_TRY(file.flush());
  }
  GEN_TRY(file.flush());
  tav_writer_frame_close();
  return 0;
}

// ---- the export ------------------------------------------------------------------------
int dpf_write_one(tav_writer_struc &w, tav_out_params_struc *out, int index) {
  const tav_out_lyr_struc &entry = out->lyrs[index];
  std::string name(entry.name, strnlen(entry.name, sizeof entry.name));
  std::string title = std::string(gen__nls_nlst(GEN_MSG("tav_dpf", 129, "Translating - "))) + name;
  if (title.size() > 199) title.resize(199);
  GEN_TRY(gen__com_progress_title(title.c_str()));

  int exists = 0, lyr = 0;
  GEN_TRY(dml__data_exists(DML_ENT_TYPE_LYR, name.c_str(), out->stpid, 0, &exists, &lyr));
  if (!exists || !dml_id_ok(lyr, DML_ENT_TYPE_LYR)) {
    gen__err_ext(DPF_ERR_INTERNAL, "layer %s does not exist in the step", name.c_str());
    DPF_CHECK(exists);
    DPF_CHECK(dml_id_ok(lyr, DML_ENT_TYPE_LYR));
  }
  std::string path;
  GEN_TRY(tav_writer_path(w, out, name.c_str(), "", path));
  dpf_file_struc file;
  if (tav_writer_open_path(w, path, true, &file.fp) != 0) {
    gen__err_ext(DPF_ERR_INTERNAL, GEN_MSG("tav_dpf", 189, "unable to open file - %s"), path.c_str());
    DPF_CHECK(file.fp != nullptr);
  }
  if ((entry.f_trans.flags & TAV_OUT_FTRANS_SCALE) || entry.f_trans.x || entry.f_trans.y) out->flatten = 1;
  file.unit = DPF_OUT_INCH;
  file.buf.reserve(kFlushBytes + 4096);
  GEN_TRY(dpf_write_header(lyr, index, file, out));

  if (!out->flatten) {
    int *ids = nullptr, count = 0;
    GEN_TRY(dml__stp_get_sr_ids(out->stpid, -1, &ids, &count));
    int status = 0;
    if (count > 0) {
      std::vector<dpf_sr_struc> list;
      status = dpf_get_sr_list(out->stpid, list);
      sr_val_num = 0;
      sr_vals.clear();
      if (!status) status = dpf_write_sr_blocks(w, lyr, name, index, file, out, ids, count, list);
    }
    gen__mem_free(ids, 1, __FILE__, __LINE__);
    if (status) return status;   // the frame removes the unfinished file
  }
  GEN_TRY(dpf_write_layer_block(lyr, out, index, file, false, 1));
  GEN_TRY(tav_writer_close(w, &file.fp, true));
  return tav_writer_step_done(w, kProgress, 1);
}

int dpf_write(tav_writer_struc &w, tav_out_params_struc *out) {
  DPF_CHECK(((uintptr_t)(out) > 1000) && out->format == TAV_FORMAT_DPF);
  DPF_CHECK(dml_id_ok(out->stpid, DML_ENT_TYPE_STP));
  if (out->num_lyrs < 1) {
    char step[DML_NAME_LEN + 1] = "";
    dml__data_id2name(out->stpid, step);
    gen__err_ext(DPF_ERR_EMPTY, GEN_MSG("tav_dpf", 147, "Empty layer list in step: %s"), step);
    return DPF_ERR_EMPTY;
  }
  DPF_CHECK(GEN_PTR_OK(out->lyrs));
  GEN_TRY(tav_writer_frame(w, kProgress, out->num_lyrs));
  for (int i = 0; i < out->num_lyrs; i++) GEN_TRY(dpf_write_one(w, out, i));
  tav_writer_frame_close();
  return 0;
}

} // namespace

extern "C" int tav__dpf_write(tav_out_params_struc *out) try {
  tav_writer_struc w{"tav_dpf", DPF_ERR_INTERNAL, DPF_ERR_STOP, dpf_reset, 0, 0, {}};
  GEN_TRY(tav_writer_begin(w, out, false));
  int status = dpf_write(w, out);
  dpf_reset();
  return tav_writer_end(w, status);
} GEN_CATCH(DPF_ERR_INTERNAL, DPF_ERR_INTERNAL)
