// RPD features file, what follows its header line: the tool section (the
// library symbols a layer uses: simple ones as "#L"/"#P" records, others as
// the features text of a contourized pad) and the feature section (a copy of
// the layer with diagonal lines broken, as the info utility's FEATURES text).
// The export, translator and job file are in tav_rpd.cpp.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dml/dml.h"
#include "gen/gen.h"
#include "info/tav_info.h"
#include "mat/mat.h"
#include "photoplot/tav_rpd_int.h"
#include "tav_out.h"
#include "tav_out_api.h"
#include "tav_writer.h"

namespace {

// Turns one layer entry into the two sections that follow a features file's header.
// rpd_write_feature_section travels the source layer into a temporary copy, with rpd_break_diag_cb
// adding or breaking each feature it is handed, and then writes both sections from that copy. The
// copy must therefore be filled before rpd_write_tool_section collects its symbols. Each library
// symbol is tested by rpd_tool_is_simple, which decides between short records and contourized
// features text. Apart from rpd_state.break_surface, everything is passed as arguments, and all
// text goes to one open FILE in call order.
constexpr double kDbPerMil = 10160.0;
constexpr int kNoLimit = 0x7fffffff;

// A temporary layer, closed when the object ends.
struct temp_layer {
  // Negative until a layer is opened, so an unused object closes nothing. The object owns the id
  // and must not be copied, or the same layer would be closed twice.
  int id = -1;
  ~temp_layer() {
    // A destructor cannot return a status, so a failed close is only logged.
    if (id > 0 && dml__data_close(id) != 0) gen__log_internal("status == 0", __FILE__, __LINE__, RPD_ERR_INTERNAL);
  }
};

// Text must not be empty: zero bytes written counts as a failure, just like a short write.
int put(FILE *fp, const std::string &text) {
  size_t n = std::fwrite(text.data(), 1, text.size(), fp);
  GEN_CHECK(n > 0 && n == text.size() && !std::ferror(fp), RPD_ERR_OPEN);
  return 0;
}

bool is_square_line_straight(const dml_feat_struc *f) { return f->xs == f->xe || f->ys == f->ye; }

// ---- the layer copy ------------------------------------------------------------------
int rpd_break_diag_cb(dml_feat_struc *f, const mat_trans_struc *trans, int, void *user_data) {
  GEN_CHECK(GEN_PTR_OK(f) && GEN_PTR_OK(user_data), RPD_ERR_INTERNAL);
  // The feature is added exactly as received, so a transformation still waiting to be applied
  // would be lost.
  GEN_CHECK(trans == nullptr, RPD_ERR_INTERNAL);
  int temp = *static_cast<int *>(user_data);
  GEN_CHECK(temp != -1, RPD_ERR_INTERNAL);
  // A square line is broken only when diagonal, a library-symbol line at every angle. For example,
  // a square line from (0, 0) to (10, 0) is copied whole, while one to (10, 5) is broken.
  bool breaks = f->flags.type == DML_F_TYPE_LINE &&
                ((f->flags.sym_type == DML_F_SYM_SQUARE && !is_square_line_straight(f)) ||
                 f->flags.sym_type == DML_F_SYM_LIB);
  if (!breaks) {
    GEN_TRY(dml__f_add(temp, f, nullptr, 0));
    return 0;
  }
  dml_feat_struc *pieces = nullptr;
  int count = 0;
  GEN_TRY(dml__f_break_diag_line(temp, f, &pieces, &count));
  int status = 0;
  for (int i = 0; i < count && !status; i++) status = dml__f_add(temp, &pieces[i], nullptr, 0);
  // The pieces are released before the status is examined, so a failed add does not leave them
  // allocated.
  dml__f_free(pieces, count);
  gen__mem_free(pieces, 1, __FILE__, __LINE__);
  GEN_TRY(status);
  return 0;
}

// ---- the symbols -------------------------------------------------------------------------
// The traversal of a symbol's own features (pads of library symbols and
// texts broken, no step-and-repeat).
dml_ftravel_struc symbol_travel(dml_ftravel_cb cb, void *udata) {
  dml_ftravel_struc prm{};
  prm.break_feat = 1;
  prm.break_text = 1;
  prm.callback = cb;
  prm.udata = udata;
  return prm;
}

int simple_cb(dml_feat_struc *f, const mat_trans_struc *, int, void *udata) {
  int *ok = static_cast<int *>(udata);
  // One unsuitable feature settles the answer. The callback still returns 0, because a symbol that
  // is not simple is a result and not an error.
  if (*ok != 1) return 0;
  unsigned st = f->flags.sym_type, type = f->flags.type;
  if ((st != DML_F_SYM_ROUND && st != DML_F_SYM_SQUARE) || (type != DML_F_TYPE_LINE && type != DML_F_TYPE_PAD) ||
      f->flags.polarity)
    *ok = 0;
  else if (type == DML_F_TYPE_LINE && st == DML_F_SYM_SQUARE && f->xs != f->xe && f->ys != f->ye)
    *ok = 0;
  // A "#P" record carries no turn: a square pad at a free angle is no square of the record.
  else if (type == DML_F_TYPE_PAD && st == DML_F_SYM_SQUARE && f->flags.orient == DML_F_ORIENT_FREE &&
           std::fmod(std::fabs(f->rotation), 90.0) != 0.0)
    *ok = 0;
  return 0;
}

// Converts database units to mils, padded to at least eight characters: 25400 / 10160 gives 2.5,
// written as three spaces and "2.500". Longer numbers widen the field and are not cut.
std::string mils(int v) {
  char t[48];
  std::snprintf(t, sizeof t, "%8.3f", v / kDbPerMil);
  return t;
}

// Each record starts with its own newline and leaves its line open, as do the section marks, so
// whatever is written next must begin with a newline too.
int rpd_write_feature_record(const dml_feat_struc *f, FILE *fp) {
  GEN_CHECK(((f)->flags.sym_type) == 0 || ((f)->flags.sym_type) == 1, RPD_ERR_INTERNAL);
  char size[48] = "";
  GEN_TRY(dml__data_pixels2str(f->sym, 0, 1, 1, size));
  std::string tool = std::string(f->flags.sym_type == DML_F_SYM_ROUND ? "r" : "s") + size;
  char pol = f->flags.polarity ? 'N' : 'P';
  std::string rec;
  if (f->flags.type == DML_F_TYPE_LINE)
    rec = "\n#L " + mils(f->xs) + " " + mils(f->ys) + " " + mils(f->xe) + " " + mils(f->ye) + " " + tool + " " + pol +
          "  0";
  else if (f->flags.type == DML_F_TYPE_PAD)
    rec = "\n#P " + mils(f->x) + " " + mils(f->y) + " " + tool + " " + pol + " 0 0 N";
  // A feature that is neither line nor pad leaves the record empty and is refused here instead of
  // being dropped silently.
  GEN_CHECK(!rec.empty(), RPD_ERR_INTERNAL);
  return put(fp, rec);
}

int rpd_tool_feature_cb(dml_feat_struc *f, const mat_trans_struc *, int, void *udata) {
  return rpd_write_feature_record(f, static_cast<FILE *>(udata));
}

// Call this only for a symbol that rpd_tool_is_simple accepted: the records cannot carry other
// shapes, and "#EOS" closes the list that the "s" header opened.
int rpd_write_tool_features(int symbol, FILE *fp) {
  GEN_CHECK(GEN_PTR_OK(fp), RPD_ERR_INTERNAL);
  GEN_CHECK(symbol != -1, RPD_ERR_INTERNAL);
  dml_ftravel_struc prm = symbol_travel(rpd_tool_feature_cb, fp);
  GEN_TRY(dml__ftravel(symbol, &prm, nullptr));
  return put(fp, "\n#EOS");
}

// A positive pad of the symbol at (0, 0).
int rpd_add_symbol_pad(int symbol, int lyr) {
  // Zeroing supplies the rest of the pad: position (0, 0), no rotation and positive polarity.
  dml_feat_struc f{};
  f.flags.type = DML_F_TYPE_PAD;
  f.flags.sym_type = DML_F_SYM_LIB;
  f.sym = symbol;
  GEN_TRY(dml__f_add(lyr, &f, nullptr, 0));
  return 0;
}

// "#DS <name> s|c " for a symbol (symbol -1: none); then, unless tool_mode,
// the FEATURES text of the layer.
int rpd_write_info_features(int layer, int symbol, bool tool_mode, FILE *fp) {
  char lyr_name[DML_NAME_LEN + 1] = "", step_name[DML_NAME_LEN + 1] = "", job_name[DML_NAME_LEN + 1] = "";
  int step = -1, jobid = -1;
  GEN_TRY(dml__data_id2name(layer, lyr_name));
  GEN_TRY(dml__data_id2parent(layer, &step, step_name));
  dml_prop_struc sp[] = {{"jobid", &jobid}};
  GEN_TRY(dml__data_getv(step, sp, 1));
  GEN_TRY(dml__data_id2name(jobid, job_name));
  if (symbol >= 0) {
    char sym_name[DML_NAME_LEN + 1] = "";
    GEN_TRY(dml__fsym_fsym2name(sym_name, 0, DML_F_SYM_LIB, symbol));
    GEN_TRY(put(fp, std::string("\n#DS ") + sym_name + (tool_mode ? " s " : " c ")));
  }
  // In tool mode the caller adds the records itself, right after the header.
  if (tool_mode) return 0;
  // The entity path runs job, step, layer; layer "top" of step "pcb" in job "a" gives "-e
  // a/pcb/top".
  std::string args = std::string("-t layer -e ") + job_name + "/" + step_name + "/" + lyr_name +
                     " -o break_sr -d FEATURES";
  GEN_TRY(tav__info(args.c_str(), 0, fp, nullptr, nullptr));
  return 0;
}

} // namespace

void rpd_sort_tools(std::vector<dml_fsym_hist_struc> &list) {
  if (list.size() < 2) return;
  auto key = [](const dml_fsym_hist_struc &e) { return std::pair<int, int>(e.sym_type, e.sym); };
  // Sorting must come first, since unique drops only neighbouring equals. The pairs (1,5), (0,7),
  // (1,5) become (1,5), (1,5), (0,7) and then (1,5), (0,7).
  std::sort(list.begin(), list.end(), [&](const auto &a, const auto &b) { return key(a) > key(b); });
  list.erase(std::unique(list.begin(), list.end(), [&](const auto &a, const auto &b) { return key(a) == key(b); }),
             list.end());
}

// The answer starts at 1 and the callback can only clear it, so a symbol without features counts
// as simple.
int rpd_tool_is_simple(int symbol, int *ok) {
  GEN_CHECK(GEN_PTR_OK(ok), RPD_ERR_INTERNAL);
  *ok = 1;
  GEN_CHECK(symbol != -1, RPD_ERR_INTERNAL);
  dml_ftravel_struc prm = symbol_travel(simple_cb, ok);
  GEN_TRY(dml__ftravel(symbol, &prm, nullptr));
  return 0;
}

int rpd_write_tool_section(int layer, FILE *fp) {
  int step = -1;
  GEN_TRY(dml__data_id2parent(layer, &step, nullptr));
  GEN_TRY(put(fp, "\n#START_TOOL_SECTION"));
  dml_fsym_hist_struc *raw = nullptr;
  int num = 0;
  GEN_TRY(dml__ftravel_fsym_hist(layer, 1, nullptr, &raw, &num, 0, nullptr, 1, 0));
  // Copied into a vector so that the library's array can be freed before the loop, where several
  // steps may fail.
  std::vector<dml_fsym_hist_struc> list(raw, raw + num);
  gen__mem_free(raw, 1, __FILE__, __LINE__);
  rpd_sort_tools(list);
  temp_layer pads;
  for (const auto &e : list) {
    if (e.sym_type != DML_F_SYM_LIB) continue;
    int simple = 0;
    GEN_TRY(rpd_tool_is_simple(e.sym, &simple));
    if (simple) {
      GEN_TRY(rpd_write_info_features(layer, e.sym, true, fp));
      GEN_TRY(rpd_write_tool_features(e.sym, fp));
      continue;
    }
    // The scratch layer is opened at the first symbol that needs it and then reused; a layer with
    // simple symbols only never opens one.
    if (pads.id < 0) {
      GEN_TRY(dml__data_open_temp_layer(step, &pads.id));
      GEN_CHECK(dml_id_ok(pads.id, DML_ENT_TYPE_LYR), RPD_ERR_INTERNAL);
    }
    GEN_TRY(rpd_add_symbol_pad(e.sym, pads.id));
    int surfaces = 0;
    GEN_TRY(dml__fglobal_contourize(pads.id, 0, 0, 0, 0, &surfaces, 0));
    GEN_TRY(rpd_write_info_features(pads.id, e.sym, false, fp));
    // Emptied after each symbol, otherwise the next one would be contourized and written together
    // with this one's surfaces.
    GEN_TRY(dml__f_lyr_trunc(pads.id));
  }
  return put(fp, "\n#END_TOOL_SECTION");
}

int rpd_set_travel_params(const tav_out_params_struc *out, int layer, int *udata, int lyr_num,
                          dml_ftravel_struc *prm) {
  GEN_CHECK(GEN_PTR_OK(out) && GEN_PTR_OK(prm) && GEN_PTR_OK(udata), RPD_ERR_INTERNAL);
  GEN_CHECK(lyr_num >= 0 && lyr_num < out->num_lyrs && GEN_PTR_OK(out->lyrs), RPD_ERR_INTERNAL);
  const tav_out_lyr_struc &l = out->lyrs[lyr_num];
  *prm = dml_ftravel_struc{};
  prm->break_sr = 1;
  // break_feat and surface_fill switch together: both are 0 while break_surface is on, and both
  // are 1 when it is off.
  prm->break_feat = rpd_state.break_surface ? 0 : 1;
  prm->break_text = 1;
  prm->surface_fill = rpd_state.break_surface ? 0 : 1;
  prm->fill_value = out->fill_value;
  prm->square_fill_value = out->fill_value;
  prm->square_limit = kNoLimit;
  prm->round_fill_value = out->fill_value;
  prm->round_limit = kNoLimit;
  // Without the flag the scale fields stay at zero from the reset above.
  if (l.f_trans.flags & TAV_OUT_FTRANS_SCALE) {
    prm->scale_mode = out->scale_mode;
    prm->xscale = l.f_trans.x_scale;
    prm->yscale = l.f_trans.y_scale;
  }
  if (l.comp_mode) {
    prm->comp_mode = l.comp_mode;
    for (int k = 0; k < TAV_OUT_NUM_COMP; k++) prm->comp[k] = l.comp[k];
  }
  // This stays the original layer even when the caller travels the polarity-arranged one.
  prm->lyrid = layer;
  prm->udata = udata;
  prm->callback = rpd_break_diag_cb;
  return 0;
}

int rpd_write_feature_section(int layer, int sorted, const tav_out_params_struc *out, int lyr_num, FILE *fp,
                              int x_off, int y_off) {
  GEN_CHECK(GEN_PTR_OK(out) && GEN_PTR_OK(fp), RPD_ERR_INTERNAL);
  GEN_CHECK(sorted == -1 || dml_id_ok(sorted, DML_ENT_TYPE_LYR), RPD_ERR_INTERNAL);
  GEN_CHECK(layer != -1 && dml_id_ok(layer, DML_ENT_TYPE_LYR), RPD_ERR_INTERNAL);
  tav_out_place_struc place{};
  mat_trans_struc t{};
  GEN_TRY(tav_writer_lyr_trans(out, lyr_num, &place, &t));
  // The shifted target goes into both records, because the scale anchor below is read from place
  // while the traversal uses t. With target 100 and offset -100 both become 0.
  place.target_x = t.target_x += x_off;   // the layer's corner to the origin
  place.target_y = t.target_y += y_off;

  int step = -1;
  GEN_TRY(dml__data_id2parent(layer, &step, nullptr));
  temp_layer copy;
  GEN_TRY(dml__data_open_temp_layer(step, &copy.id));
  dml_ftravel_struc prm;
  GEN_TRY(rpd_set_travel_params(out, layer, &copy.id, lyr_num, &prm));
  // Must follow rpd_set_travel_params, which resets the whole structure and would wipe the anchor.
  if (place.scale) {
    prm.xanchor = place.target_x;
    prm.yanchor = place.target_y;
  }
  GEN_TRY(dml__ftravel(sorted != -1 ? sorted : layer, &prm, &t));
  // Takes the symbols from the copy, so the tools match the features as they stand after breaking.
  GEN_TRY(rpd_write_tool_section(copy.id, fp));
  GEN_TRY(put(fp, "\n#START_FEATURE_SECTION  "));
  // Symbol -1 leaves out the "#DS" header, so only the FEATURES text of the copy is written.
  GEN_TRY(rpd_write_info_features(copy.id, -1, false, fp));
  GEN_TRY(put(fp, "\n#END_FEATURE_SECTION  "));
  return 0;
}
