// "Excellon .Img" writer, the set and its step image: the export, the order
// of work, the polarity runs and their layer numbers (with the site hook
// "hooks/excimg/get_layers"), the F, S and A records and the breaking of
// large apertures. D-codes, aperture names, sub-images and the aperture
// file are in tav_exci_apt_write.cpp.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dml/dml.h"
#include "gen/gen.h"
#include "photoplot/tav_exci_out.h"
#include "photoplot/tav_out_const.h"
#include "scr/scr.h"
#include "tav_out.h"
#include "vek/vek.h"

// Writes one step of a job as a folder holding a step image, sub-images and an aperture file.
// exci_write_job fixes the order: symbols are collected, the step image is written, then the
// sub-images, and the aperture file last. For the step image, a traversal of each output layer
// hands its features to write_cb, which moves to a new layer number when the polarity turns, and
// exci_write_feature appends records to a buffer flushed in blocks. The functions share the global
// exci_out, which points to the caller's parameters and to a local writer frame, so it is emptied
// before tav__exci_write returns.
exci_out_state_struc exci_out;

namespace {

constexpr int kBigSymbol = 10160000;      // 1000 mils: larger rounds and squares are filled
constexpr size_t kFlushBytes = 1 << 16;
constexpr size_t kHookLineMax = 198;

// The fill of a large aperture (fields of mat_fill_params_struc in order).
const mat_fill_params_struc k_big_fill = {1, 30, 30, 10000, 30, 0, 10160, 10160, 10160, 5079000, 20320, 5079000,
                                          10160, 0, 0, -1};

// A database length as 0.1 mil, rounded half away from zero.
int to_file_unit(int v) {
  // Worked out in long long, since the lowest int has no positive counterpart. With 10160 database
  // units to the mil, as in kBigSymbol, 0.1 mil is 1016: 507 gives 0, 508 gives 1 and -508 gives
  // -1.
  long long a = v < 0 ? -static_cast<long long>(v) : v;
  long long r = (a + EXCI_COORD_DB / 2) / EXCI_COORD_DB;
  return static_cast<int>(v < 0 ? -r : r);
}

std::string entry_name(const tav_out_lyr_struc &l) { return std::string(l.name, strnlen(l.name, sizeof l.name)); }

// ---- records -------------------------------------------------------------------------------
int write_big_symbol(int lyr, const dml_feat_struc *f, int layer_num, exci_file_struc &file) {
  // Fills the outline of the feature with traces and writes each of them as a feature of its own
  // through exci_write_feature. A piece that was itself above the limit would come back here with
  // break_mode on and fail this check, which bars endless recursion.
  GEN_CHECK(f->sym > kBigSymbol && !exci_out.break_mode, EXCI_ERR_INTERNAL);
  mat_cont_struc *cont = nullptr;
  GEN_TRY(dml__fglobal_contourize_one(lyr, f, &cont));
  mat_fill_struc fill{};
  // From here on errors are carried in status and not returned at once, so that the contour is
  // freed, the fill destructed and break_mode switched off on the way out.
  int status = mat__fill_construct(&fill, 0);
  if (!status) status = mat__fill_contour(cont, &fill, &k_big_fill);
  mat__cont_free(cont);
  exci_out.break_mode = true;
  for (int i = 0; !status && i < fill.num_traces; i++) {
    dml_feat_struc piece{};
    status = dml__f_from_trace(&fill.traces[i], 0, &piece);
    if (status) break;
    // The piece draws with the polarity of the feature it replaces. Its index of -1 keeps
    // exci_write_feature from looking up attributes for a feature that is not in the layer.
    piece.flags.polarity = f->flags.polarity;
    piece.ind = -1;
    status = exci_write_feature(lyr, &piece, layer_num, file);
    dml__f_free(&piece, 1);
  }
  exci_out.break_mode = false;
  mat__fill_destruct(&fill);
  return status;
}

// ---- polarity runs ----------------------------------------------------------------------------
struct count_struc {
  int counted = 0, pol = 0, changes = 0;
};

// Counts the polarity changes after the first positive feature; negatives before it are skipped.
// For negative, positive, positive, negative, positive the first is dropped, the second sets pol,
// and the last two are changes, so changes is 2 and the layer has three runs.
int count_cb(dml_feat_struc *f, const mat_trans_struc *, int, void *udata) {
  auto *c = static_cast<count_struc *>(udata);
  int pol = f->flags.polarity;
  if (c->counted == 0 && pol) return 0;
  if (c->counted++ && pol != c->pol) c->changes++;
  c->pol = pol;
  return 0;
}

int exci_count_pol_changes(int lyr, int index, int *count) {
  dml_ftravel_struc prm;
  mat_trans_struc t;
  GEN_TRY(exci_trav_params(index, false, &prm, &t));
  count_struc c;
  prm.callback = count_cb;
  prm.udata = &c;
  GEN_TRY(dml__ftravel(lyr, &prm, &t));
  *count = c.changes;
  return 0;
}

// Skips leading negatives by the same rule as count_cb, so the runs here match the number the hook
// was told. For positive, negative, positive starting at 1 the numbers are 1, 2, 3 without a hook;
// a hook list of 4, 9, 4 gives 4, 9, 4.
int write_cb(dml_feat_struc *f, const mat_trans_struc *, int lyr, void *) {
  exci_out_state_struc &s = exci_out;
  int pol = f->flags.polarity;
  if (s.feat_count == 0 && pol) return 0;   // negatives before the first positive draw nothing
  s.feat_count++;
  if (pol != s.run_pol) {
    s.run++;
    // Keeps the index into layer_list in bounds, as a list that is not empty has exactly num_files
    // numbers. Without a hook num_files is INT_MAX and this does not limit the runs.
    GEN_CHECK(s.run < s.num_files, EXCI_ERR_INTERNAL);
    s.run_pol = pol;
    s.cur_layer_num = s.layer_list.empty() ? s.cur_layer_num + 1 : s.layer_list[static_cast<size_t>(s.run)];
  }
  return exci_write_feature(lyr, f, s.cur_layer_num, *s.file);
}

// Bit number of a one-bit value (log2, rounded); -1 for 0 or less.
int bit_number(int v) { return v > 0 ? static_cast<int>(std::lround(std::log2(static_cast<double>(v)))) : -1; }

// A whole line that is a decimal integer as "%d" reads it (more may follow).
bool scan_int(const std::string &line, long long *v) {
  // errno is cleared first because strtoll sets it on overflow but does not reset it. "12 top"
  // gives 12; a line with no number at its start leaves end at the beginning and is refused.
  char *end = nullptr;
  errno = 0;
  *v = std::strtoll(line.c_str(), &end, 10);
  return end != line.c_str() && errno != ERANGE;
}

// Fills list with one layer number for each polarity run. If the hook leaves no answer file, the
// list stays empty with status 0, and the numbering runs on as it does without a hook.
int exci_run_get_layers_hook(const std::string &hook, int lyr, int serial, int num_files, std::vector<int> &list) {
  list.clear();
  char name[DML_NAME_LEN + 1] = "";
  int type = 0, jobid = -1, parent = -1;
  dml_prop_struc p[] = {{"name", name}, {"lyr_type", &type}, {"jobid", &jobid}, {"parent", &parent}};
  GEN_TRY(dml__data_getv(lyr, p, 4));
  int lst = -1, context = 0;
  GEN_TRY(dml__lst_get_lstid(jobid, &lst));
  GEN_TRY(dml__lst_lyr_get_context(lst, name, &context));
  // Type and context are taken as one-bit values whose bit numbers index the word tables; a type
  // of 8 gives 3. A type outside 0 to 12 or a context outside 0 to 1 is first reported with its
  // value and then fails the checks, before either table is read.
  int type_bit = bit_number(type), context_bit = bit_number(context);
  if (type_bit < 0 || type_bit > 12 || context_bit < 0 || context_bit > 1)
    gen__err_ext(EXCI_ERR_INTERNAL, "layer %s: type %d or context %d has no word for the get_layers hook", name, type,
                 context);
  GEN_CHECK(type_bit >= 0 && type_bit <= 12, EXCI_ERR_INTERNAL);
  GEN_CHECK(context_bit >= 0 && context_bit <= 1, EXCI_ERR_INTERNAL);

  exci_hook_dir dir;
  GEN_TRY(dir.make());
  std::string answer = dir.path + "/layers";
  GEN_TRY(exci_run_hook(hook, {answer, name, dml_lyr_type_names[type_bit], dml_context_names[context_bit],
                               std::to_string(serial + 1), std::to_string(num_files), exci_out.job_name,
                               exci_out.step_name}));
  if (gen__fs_file_type(answer.c_str()) == 0) return 0;
  std::vector<std::string> lines;
  int opened = 0;
  GEN_TRY(exci_hook_lines(answer, kHookLineMax, lines, &opened));
  for (const auto &l : lines) {
    long long v = 0;
    // A line that opens with no number, or with one above INT_MAX, is passed over without a
    // message. If that leaves the list short, the count test after the loop reports it.
    if (!scan_int(l, &v) || v > INT_MAX) continue;
    if (v < 0) {
      gen__err_ext(EXCI_ERR_HOOK_LAYER, GEN_MSG("tav_exci", 3973, "Layer : %d"),
                   v < INT_MIN ? INT_MIN : static_cast<int>(v));
      return EXCI_ERR_HOOK_LAYER;
    }
    list.push_back(static_cast<int>(v));
  }
  if (static_cast<int>(list.size()) != num_files) {
    gen__err_ext(EXCI_ERR_HOOK_COUNT, GEN_MSG("tav_exci", 3988, "Num files : %d, Num layers : %d"), num_files,
                 static_cast<int>(list.size()));
    list.clear();
    return EXCI_ERR_HOOK_COUNT;
  }
  return 0;
}

// One output layer: write_lyr is the polarity-sorted copy or the layer itself.
int exci_write_layer(int write_lyr, int lyr, int index, exci_file_struc &file) {
  exci_out_state_struc &s = exci_out;
  std::string hook;
  int exists = 0;
  GEN_TRY(exci_hook_path("hooks/excimg/get_layers", hook, &exists));
  s.layer_list.clear();
  s.num_files = INT_MAX;   // without the hook the runs are only numbered on
  if (exists) {
    int changes = 0;
    // Counted on the layer that will be written, since sorting can change the number of runs. The
    // hook is given lyr instead, so that it hears the name, type and context of the step's own
    // layer.
    GEN_TRY(exci_count_pol_changes(write_lyr, index, &changes));
    s.num_files = changes + 1;
    GEN_TRY(exci_run_get_layers_hook(hook, lyr, index, s.num_files, s.layer_list));
  }
  s.run = 0;
  s.run_pol = 0;
  s.feat_count = 0;
  s.file = &file;
  if (!s.layer_list.empty()) s.cur_layer_num = s.layer_list[0];
  dml_ftravel_struc prm;
  mat_trans_struc t;
  GEN_TRY(exci_trav_params(index, false, &prm, &t));
  prm.callback = write_cb;
  int status = dml__ftravel(write_lyr, &prm, &t);
  s.layer_list.clear();
  s.file = nullptr;
  return status;
}

// The polarity-sorted copy of a layer, closed when the object ends.
struct sorted_layer {
  // Stays at or below 0 when the sort makes no copy; the layer itself is written then, and nothing
  // is closed.
  int id = -1;
  ~sorted_layer() {
    if (id > 0) dml__data_close(id);
  }
};

int exci_write_step_img() {
  tav_writer_struc &w = *exci_out.w;
  const tav_out_params_struc *out = exci_out.out;
  tav_out_const_struc oc;
  GEN_TRY(exci_read_out_const(&oc));
  int level = 0, start = 0;
  exci_out_const_pol_sort(oc, &level, &start);

  exci_file_struc file;
  GEN_TRY(file.open(exci_out.step_name, ".img", GEN_MSG("tav_exci", 2269, "Path : %s")));
  file.buf.reserve(kFlushBytes + 1024);
  GEN_TRY(tav_writer_frame(w, gen__nls_nlst(GEN_MSG("tav_exci", 2251, "Translating EXC.IMG ...")), out->num_lyrs));
  exci_out.cur_layer_num = 0;
  for (int i = 0; i < out->num_lyrs; i++) {
    std::string name = entry_name(out->lyrs[i]);
    char title[200];
    std::snprintf(title, sizeof title, gen__nls_nlst(GEN_MSG("tav_exci", 2291, "Layer - %s")), name.c_str());
    GEN_TRY(tav_writer_step(w, title, 1));
    int lyr = -1;
    GEN_TRY(exci_output_layer(i, &lyr));
    exci_out.where = "layer " + name;
    // Declared inside the loop, so that each copy is closed before the next layer is sorted, and
    // also when a failure or a stop leaves the loop.
    sorted_layer sorted;
    int second = -1;
    GEN_TRY(dml__lpol_sort(lyr, level, 10000, start, 1, out->aper_mode & 0xff, 1, 1, &sorted.id, &second));
    // Goes on from the last number written, so numbers do not start again with each layer: if the
    // first layer used 1 to 3, the second starts at 4. A list from the hook replaces this number
    // in exci_write_layer.
    exci_out.cur_layer_num++;
    GEN_TRY(exci_write_layer(sorted.id > 0 ? sorted.id : lyr, lyr, i, file));
    tav_writer_step_close();
    if (w.stop) return w.err_stop;
  }
  // Cleared so that messages about what is written later do not name the last layer; exci_where
  // then goes by the layer id it is given.
  exci_out.where.clear();
  // What has gathered since the last block is still in the buffer and has to reach the stream
  // before it is closed.
  GEN_TRY(file.flush());
  GEN_TRY(tav_writer_close(w, &file.fp, true));
  tav_writer_frame_close();
  return 0;
}

int exci_write_job() {
  tav_writer_struc &w = *exci_out.w;
  const tav_out_params_struc *out = exci_out.out;
  GEN_CHECK(out->num_lyrs >= 0 && (out->num_lyrs == 0 || GEN_PTR_OK(out->lyrs)), EXCI_ERR_INTERNAL);
  char job_name[DML_NAME_LEN + 1] = "", step_name[DML_NAME_LEN + 1] = "";
  int jobid = -1;
  dml_prop_struc sp[] = {{"jobid", &jobid}, {"name", step_name}};
  GEN_TRY(dml__data_getv(out->stpid, sp, 2));
  dml_prop_struc jp[] = {{"name", job_name}};
  GEN_TRY(dml__data_getv(jobid, jp, 1));
  // Set before anything is written: the step image is named after step_name, the layer hook is
  // passed both names, and exci_set_path puts dir, filled just below, in front of the file names.
  exci_out.job = jobid;
  exci_out.job_name = job_name;
  exci_out.step_name = step_name;

  GEN_TRY(tav_writer_path(w, out, job_name, "", exci_out.dir));
  if (int s = gen__fs_create_dir(exci_out.dir.c_str(), 0775, 0, nullptr)) {
    gen__err_ext(s, GEN_MSG("tav_exci", 2193, "Unable to create dir : %s"), exci_out.dir.c_str());
    return s;
  }
  GEN_TRY(tav_writer_frame(w, gen__nls_nlst(GEN_MSG("tav_exci", 2171, "Main translation ...")), 100));
  GEN_TRY(tav_writer_step(w, "", 30));
  GEN_TRY(exci_collect_symbols(out));
  tav_writer_step_close();
  GEN_TRY(tav_writer_step(w, "", 60));
  GEN_TRY(exci_write_step_img());
  tav_writer_step_close();
  GEN_TRY(tav_writer_step(w, "", 10));
  GEN_TRY(exci_run_get_apers_hook(true));
  GEN_TRY(exci_write_symbol_imgs());
  tav_writer_step_close();
  GEN_TRY(exci_run_get_apers_hook(false));
  GEN_TRY(exci_write_apt_file());
  tav_writer_frame_close();
  return 0;
}

// The D-code table of the reader is dropped too, since the writer shares it. This function is both
// handed to the writer frame and called directly, so it has to bear running on a state already
// emptied.
void exci_reset() {
  exci_free_out_syms();
  exci_free_dcodes();
  exci_out = exci_out_state_struc{};
}

} // namespace

// ---- shared with the aperture side ------------------------------------------------------------
int exci_output_layer(int index, int *lyr) {
  std::string name = entry_name(exci_out.out->lyrs[index]);
  int exists = 0;
  *lyr = -1;
  GEN_TRY(dml__data_exists(DML_ENT_TYPE_LYR, name.c_str(), exci_out.out->stpid, 0, &exists, lyr));
  if (!exists || !dml_id_ok(*lyr, DML_ENT_TYPE_LYR)) {
    gen__err_ext(EXCI_ERR_INTERNAL, "layer %s does not exist in step %s", name.c_str(), exci_out.step_name.c_str());
    GEN_CHECK(exists && dml_id_ok(*lyr, DML_ENT_TYPE_LYR), EXCI_ERR_INTERNAL);
  }
  return 0;
}

std::string exci_where(int lyr) {
  if (!exci_out.where.empty()) return exci_out.where;
  char name[DML_NAME_LEN + 1] = "";
  dml__data_id2name(lyr, name);
  return std::string("layer ") + name;
}

int exci_set_path(const std::string &base, const char *extension, std::string &path) {
  // The set's folder may be longer than a record's dir_path: the path is
  // formed here under the frame's rules.
  std::string name = base + (extension ? extension : "");
  path = exci_out.dir + "/" + name;
  // The path is formed before the tests so that the message can show it; a caller must not use it
  // unless the status is 0. With dir "/out/job", base "top" and ".img" it is "/out/job/top.img".
  const char *why = nullptr;
  if (base.empty()) why = "no file name";
  else if (name.find('/') != std::string::npos) why = "a name part holds '/'";
  else if (path.size() > TAV_WRITER_PATH_MAX) why = "longer than 1023 characters";
  if (!why) return 0;
  gen__err_ext(EXCI_ERR_INTERNAL, "output path refused - %s (%s)", path.c_str(), why);
  return EXCI_ERR_INTERNAL;
}

int exci_pad_orient(int lyr, const dml_feat_struc *f, int *orient) {
  *orient = f->flags.sym_type == DML_F_SYM_ROUND ? 0 : f->flags.orient;
  if (f->flags.sym_type == DML_F_SYM_ROUND || f->flags.orient != DML_F_ORIENT_FREE) return 0;
  double q = f->rotation / 90.0;
  // A free angle is accepted when it is within rounding error of a quarter turn. Adding 4 before
  // the second remainder brings negative turns into 0 to 3: 450 degrees gives 5 and then 1, and
  // -90 gives -1 and then 3.
  if (std::fabs(q - std::round(q)) < 1e-9) {
    *orient = static_cast<int>(((static_cast<long long>(std::llround(q)) % 4) + 4) % 4);
    return 0;
  }
  char sym[DML_NAME_LEN + 1] = "";
  dml__fsym_fsym2name(sym, 0, f->flags.sym_type, f->sym);
  gen__err_ext(EXCI_ERR_INTERNAL, "%s: a pad of symbol %s at %g degrees cannot be written (quarter turns only)",
               exci_where(lyr).c_str(), sym, f->rotation);
  GEN_CHECK(f->flags.orient != DML_F_ORIENT_FREE, EXCI_ERR_INTERNAL);
  return 0;
}

// The messages come from the callers: formats that are not literals.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
int exci_file_struc::open(const std::string &base, const char *extension, const char *path_msg) {
  GEN_TRY(exci_set_path(base, extension, path));
  if (tav_writer_open_document(*exci_out.w, path, &fp) == 0) return 0;
  gen__err_ext(EXCI_ERR_OPEN, path_msg, path.c_str());
  return EXCI_ERR_OPEN;
}
#pragma GCC diagnostic pop

int exci_file_struc::flush() {
  if (buf.empty()) return 0;
  // The buffer is emptied even when the write falls short, so those bytes are not tried again. The
  // file is incomplete after such a status, and the output has to end.
  size_t size = buf.size(), n = std::fwrite(buf.data(), 1, size, fp);
  buf.clear();
  if (n == size && !std::ferror(fp)) return 0;
  gen__log_write_severity("ERROR", "System %s call error : %s at %s %d", "fwrite", gen__err_unix(), __FILE__,
                          __LINE__);
  gen__err_ext(EXCI_ERR_OPEN, GEN_MSG("tav_exci", 2269, "Path : %s"), path.c_str());
  return EXCI_ERR_OPEN;
}

// Overwrites *prm as a whole, so callback and udata have to be set after this call and not before.
int exci_trav_params(int index, bool first_pass, dml_ftravel_struc *prm, mat_trans_struc *t) {
  const tav_out_params_struc *out = exci_out.out;
  GEN_CHECK(index >= 0 && index < out->num_lyrs, EXCI_ERR_INTERNAL);
  tav_out_place_struc place{};
  GEN_TRY(tav_writer_lyr_trans(out, index, &place, t));
  *prm = dml_ftravel_struc{};
  prm->break_sr = 1;     // the format has no step-and-repeat records
  prm->break_text = 1;   // texts as their strokes
  prm->aper_mode = static_cast<unsigned char>(out->aper_mode & 0xff);
  prm->trav_flag = out->trav_flag;
  if (place.scale) {
    prm->scale_mode = place.scale_mode;
    prm->xscale = place.x_scale;
    prm->yscale = place.y_scale;
    prm->xanchor = place.target_x;
    prm->yanchor = place.target_y;
  }
  const tav_out_lyr_struc &l = out->lyrs[index];
  if (l.comp_mode) {
    prm->comp_mode = l.comp_mode;
    for (int k = 0; k < TAV_OUT_NUM_COMP; k++) prm->comp[k] = l.comp[k];
  }
  if (!first_pass) {
    prm->surface_fill = out->surface_fill;
    prm->fill_value = out->fill_value;
    prm->square_fill_value = prm->round_fill_value = out->fill_value;
    // The same bound at which exci_write_feature breaks up a round or a square, so both places
    // agree on what is large.
    prm->square_limit = prm->round_limit = kBigSymbol;
  }
  return 0;
}

// Adds one record to the buffer, or several through write_big_symbol, and flushes once the buffer
// holds 65536 bytes. What remains below that mark is left for the caller to flush.
int exci_write_feature(int lyr, const dml_feat_struc *f, int layer_num, exci_file_struc &file) {
  int out_flag = -1;
  if (f->flags.has_attr && f->ind >= 0) GEN_TRY(dml__fatr_f_out_flag_val(lyr, f->ind, &out_flag));
  unsigned type = f->flags.type;
  if (type != DML_F_TYPE_LINE && type != DML_F_TYPE_PAD && type != DML_F_TYPE_ARC) {
    gen__err_ext(EXCI_ERR_INTERNAL, "%s: a %s cannot be written as a record (surfaces need surface_fill=1 "
                 "and a fill_value)", exci_where(lyr).c_str(), type == DML_F_TYPE_SURFACE ? "surface" : "text");
    return EXCI_ERR_INTERNAL;   // the user's error, stated above: no internal-check report
  }
  int sym_type = f->flags.sym_type;
  // Tested before the switch on type, so lines and arcs drawn with a large round or square are
  // broken up just as pads are. A size of exactly kBigSymbol is still written as an ordinary
  // aperture.
  if ((sym_type == DML_F_SYM_ROUND || sym_type == DML_F_SYM_SQUARE) && f->sym > kBigSymbol)
    return write_big_symbol(lyr, f, layer_num, file);
  // Only pads can be turned or mirrored here. Lines and arcs keep 0 for both and so ask for the
  // aperture in its plain position.
  int orient = 0, mirror = 0;
  if (type == DML_F_TYPE_PAD) {
    GEN_TRY(exci_pad_orient(lyr, f, &orient));
    mirror = f->flags.mirror;
  }
  int dcode = -1;
  GEN_TRY(exci_get_out_sym_index(sym_type, f->sym, orient, mirror, static_cast<int>(f->flags.dcode), out_flag,
                                 &dcode));
  GEN_CHECK(dcode >= 0, EXCI_ERR_INTERNAL);
  switch (type) {
    case DML_F_TYPE_LINE: {
      const int v[] = {layer_num, dcode, to_file_unit(f->xs), to_file_unit(f->ys), to_file_unit(f->xe),
                       to_file_unit(f->ye)};
      exci_put_record(file.buf, 'S', v, 6);
      break;
    }
    case DML_F_TYPE_PAD: {
      const int v[] = {layer_num, dcode, to_file_unit(f->x), to_file_unit(f->y)};
      exci_put_record(file.buf, 'F', v, 4);
      break;
    }
    default: {
      // Every written arc runs counter-clockwise: a clockwise one from its end.
      bool cw = f->flags.cw;
      // Swapping the ends of a clockwise arc gives the same curve run the other way. About the
      // centre 0,0, a clockwise arc from 0,10 to 10,0 is written as starting at 10,0 and ending at
      // 0,10.
      const int v[] = {layer_num, dcode, 2, to_file_unit(f->xc), to_file_unit(f->yc),
                       to_file_unit(cw ? f->xe : f->xs), to_file_unit(cw ? f->ye : f->ys),
                       to_file_unit(cw ? f->xs : f->xe), to_file_unit(cw ? f->ys : f->ye)};
      exci_put_record(file.buf, 'A', v, 9);
      break;
    }
  }
  return file.buf.size() >= kFlushBytes ? file.flush() : 0;
}

// ---- hooks -------------------------------------------------------------------------------------
exci_hook_dir::~exci_hook_dir() {
  // path is set only after mkdtemp has made the folder, so an object whose make() failed or was
  // not called removes nothing.
  if (!path.empty()) gen__fs_deldir(path.c_str(), 0);
}

int exci_hook_dir::make() {
  std::string tmpl = std::string(gen__tamix_get_tmp()) + "/tav_exci_XXXXXX";
  // mkdtemp writes the final name over the X characters, so it needs a writable copy that ends in
  // a zero byte.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    gen__log_write_severity("ERROR", "System %s call error : %s at %s %d", "mkdtemp", gen__err_unix(), __FILE__,
                            __LINE__);
    gen__err_ext(EXCI_ERR_OPEN, GEN_MSG("tav_exci", 3956, "Path : %s"), tmpl.c_str());
    return EXCI_ERR_OPEN;
  }
  path = buf.data();
  return 0;
}

int exci_hook_path(const char *rel, std::string &path, int *exists) {
  char buf[GEN_PATH_MAX];
  GEN_TRY(vek__fwutil_get_dir(0, rel, buf, sizeof buf));
  path = buf;
  *exists = gen__fs_file_type(buf) != 0;
  return 0;
}

int exci_run_hook(const std::string &hook, const std::vector<std::string> &args) {
  std::string text;
  for (const auto &a : args) {
    // The runner splits its argument text at blanks: an argument holding
    // one would reach the script as two.
    if (a.empty() || a.find_first_of(" \t\n") != std::string::npos) {
      gen__err_ext(EXCI_ERR_INTERNAL, "hook %s: argument \"%s\" is empty or holds white space", hook.c_str(),
                   a.c_str());
      GEN_CHECK(!a.empty() && a.find_first_of(" \t\n") == std::string::npos, EXCI_ERR_INTERNAL);
    }
    // The arguments become one text with a single blank between them and none in front:
    // "/t/layers" and "top" give "/t/layers top".
    text += (text.empty() ? "" : " ") + a;
  }
  int exit_status = 0;
  GEN_TRY(scr__main_run(hook.c_str(), -1, text.c_str(), 0, 0, 0, 0, &exit_status));
  return 0;
}

int exci_hook_lines(const std::string &path, size_t line_max, std::vector<std::string> &lines, int *opened) {
  lines.clear();
  *opened = 0;
  FILE *fp = std::fopen(path.c_str(), "r");
  if (!fp) {
    gen__err_ext(EXCI_ERR_OPEN, GEN_MSG("tav_exci", 3956, "Path : %s"), path.c_str());
    return EXCI_ERR_OPEN;
  }
  *opened = 1;
  char *line = nullptr;
  size_t cap = 0;
  int got = 0, status = 0;
  while ((status = gen__fs_read_line(fp, &line, &cap, &got)) == 0 && got) {
    // A longer line is cut and not refused. This comes before the trimming, so leading blanks
    // count towards the limit; with 198 the characters at index 0 to 197 remain.
    if (std::strlen(line) > line_max) line[line_max] = '\0';
    std::string l = gen__str_trim(line);
    if (l.empty() || l[0] == '#') continue;
    lines.push_back(l);
  }
  gen__mem_free(line, 1, __FILE__, __LINE__);
  std::fclose(fp);
  // Done after a read error as well, so that a later run cannot take this answer for its own.
  std::remove(path.c_str());
  return status;
}

extern "C" int tav__exci_write(const tav_out_params_struc *out) try {
  tav_writer_struc w{"tav_exci", EXCI_ERR_INTERNAL, EXCI_ERR_STOP, exci_reset, 0, 0, {}};
  GEN_TRY(tav_writer_begin(w, out, true));
  exci_out.w = &w;
  exci_out.out = out;
  // The work is a call of its own, so that an early return anywhere in it still comes back to the
  // reset and to tav_writer_end, which gets the status. The reset must come before w goes out of
  // scope, as exci_out points to it.
  int status = exci_write_job();
  exci_reset();
  return tav_writer_end(w, status);
} GEN_CATCH(EXCI_ERR_INTERNAL, EXCI_ERR_INTERNAL)
