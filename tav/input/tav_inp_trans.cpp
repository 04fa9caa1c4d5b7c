// The translation loop (tav__inp_translate, tav__inp_translate_nc): target
// layer preparation with a saved copy and its restore, copies of identical
// files, the per-entry status and error text, the tools wheel, the undefined
// D-code check and the NC flag. Matrix rows and registration are hooks.
#include <cstring>
#include <ctime>
#include <set>
#include <string>

#include "dml/dml.h"
#include "gen/gen.h"
#include "input/tav_inp_int.h"

namespace {

unsigned char g_inp_nc_flag = 0;

int inp_internal(const char *expr, int line) { return gen__log_internal(expr, __FILE__, line, INP_ERR_INTERNAL); }

int64_t now() { return static_cast<int64_t>(std::time(nullptr)); }

// Empties layer lyr (features and undo).
int empty_layer(int lyr) {
  GEN_TRY(dml__f_lyr_trunc(lyr));
  GEN_TRY(dml__data_undo_reset_ent(lyr));
  return 0;
}

// A temporary layer of the step holding a copy of lyr's features, or -1.
int save_layer_copy(int stpid, int lyr, int *temp_lyrid_p) {
  *temp_lyrid_p = -1;
  GEN_TRY(dml__f_read(lyr, 0));
  int temp = -1;
  GEN_TRY(dml__data_open_temp_layer(stpid, &temp));
  int s = dml__fglobal_copy(lyr, temp, 0, 0, nullptr, nullptr, 0);
  if (s) {
    dml__data_close(temp);
    return gen__log_status_check(s, __FILE__, __LINE__);
  }
  *temp_lyrid_p = temp;
  return 0;
}

} // namespace

unsigned char inp_nc_flag(int value) {
  if (value != -1) g_inp_nc_flag = static_cast<unsigned char>(value);
  return g_inp_nc_flag;
}

// Puts the target layer back as it was: emptied, then the saved copy's
// features copied back; the copy is closed and *temp_lyrid_p becomes -1.
int inp_restore_target_layer(int *temp_lyrid_p, tav_inp_struc *e) {
  int temp = *temp_lyrid_p;
  *temp_lyrid_p = -1;
  if (e->layer.target == -1) {
    if (temp != -1) dml__data_close(temp);
    return 0;
  }
  int s = empty_layer(e->layer.target);
  if (temp != -1) {
    if (s == 0) s = dml__fglobal_copy(temp, e->layer.target, 0, 0, nullptr, nullptr, 0);
    int c = dml__data_close(temp);
    if (s == 0) s = c;
  }
  return gen__log_status_check(s, __FILE__, __LINE__);
}

// Result 64014 when a Gerber, Pentax or Mutoh entry without wheel goes into
// new layers.
int inp_check_gerber_wheel(const tav_inp_struc *e, int into_existing, int *status_p) {
  *status_p = (!into_existing && e->whlid == -1 && tav_format_needs_wheel(e->user.format)) ? INP_ERR_NO_WHEEL : 0;
  return 0;
}

// Prepares the target layer of e in stpid: its own layer (created, or an
// existing one whose features are saved in *temp_lyrid_p first), or with
// into_existing the layer named by layer.source. *translate_p 0 when the
// layer was copied from the layer of an identical file. taken holds the
// layer names earlier entries of this translation went into: a second file
// of the same layer name (the same name in two folders, "TOP.GBR" and
// "top.gbr") gets the unique form of the name and a warning, never the
// first one's layer.
int inp_prepare_layer(int stpid, tav_inp_struc *e, int into_existing, std::set<std::string> *taken, int *translate_p,
                      int *temp_lyrid_p) {
  *translate_p = 1;
  *temp_lyrid_p = -1;
  if (into_existing) {
    if (!dml_id_ok(e->layer.source, DML_ENT_TYPE_LYR)) return inp_internal("0", __LINE__);
    int lyr = e->layer.source;
    // The layer keeps its old features in a saved copy until the reader
    // succeeded, as a layer of its own does.
    GEN_TRY(save_layer_copy(stpid, lyr, temp_lyrid_p));
    e->layer.target = e->layer.result = lyr;
    int s = empty_layer(lyr);
    if (s) {
      inp_restore_target_layer(temp_lyrid_p, e);
      return gen__log_status_check(s, __FILE__, __LINE__);
    }
    return 0;
  }
  std::string file_name = inp_file_name(e->lib.path);
  if (!e->layer.name[0]) GEN_TRY(dml__data_get_valid_name(file_name.c_str(), e->layer.name));
  if (taken->count(e->layer.name)) {
    // The database's unique form "name+N", the least N free in the step.
    char base[DML_NAME_LEN + 1];
    GEN_TRY(dml__data_dup2basic(e->layer.name, base));
    std::string unique;
    for (int n = 1, exists = 1; exists; n++) {
      std::string suffix = "+" + std::to_string(n);
      unique = std::string(base).substr(0, DML_NAME_LEN - suffix.size()) + suffix;
      int id = -1;
      GEN_TRY(dml__data_exists(DML_ENT_TYPE_LYR, unique.c_str(), stpid, 0, &exists, &id));
      exists = exists || taken->count(unique);
    }
    gen__log_write_severity("WARNING", "layer %s is taken by another file of this input, layer %s is used - %s\n",
                            e->layer.name, unique.c_str(), e->lib.path);
    std::snprintf(e->layer.name, sizeof e->layer.name, "%s", unique.c_str());
  }
  taken->insert(e->layer.name);
  int temporary = 0;
  dml_prop_struc tp[] = {{"temporary", &temporary}};
  GEN_TRY(dml__data_getv(stpid, tp, 1));
  int existed = 0, lyr = -1;
  GEN_TRY(dml__data_open_layer(stpid, e->layer.name, nullptr, temporary, &existed, &lyr));
  if (existed) GEN_TRY(save_layer_copy(stpid, lyr, temp_lyrid_p));
  // The layer's data is the translation's from here on, also in a layer
  // that its matrix row made before the loop.
  int one = 1;
  dml_prop_struc rp[] = {{"is_read", &one}};
  GEN_TRY(dml__data_setv(lyr, rp, 1));
  e->layer.target = e->layer.result = lyr;
  int s = empty_layer(lyr);
  int num = -1;
  if (s == 0) s = dml__atr_num(lyr, ".inp_file", 8, &num);
  if (s == 0) s = dml__etr_set_val_str(lyr, num, file_name.c_str());
  if (s) {
    inp_restore_target_layer(temp_lyrid_p, e);
    return gen__log_status_check(s, __FILE__, __LINE__);
  }
  if (dml_id_ok(e->layer.source, DML_ENT_TYPE_LYR) && e->layer.source != lyr) {
    int copied = -1;
    s = dml__data_copy(e->layer.source, stpid, e->layer.name, &copied);
    if (s == 0) {
      e->status = 0;
      *translate_p = 0;
      if (*temp_lyrid_p != -1) dml__data_close(*temp_lyrid_p);
      *temp_lyrid_p = -1;
      e->layer.target = e->layer.result = copied;
      return 0;
    }
    gen__log_write_severity("ERROR",
                            "@$@#tav_inp@$@#GENERAL@$@#2446@$@#%s - %s\nFile was not copied (internal error).\nTranslation was repeated",
                            gen__err_mess(s), e->lib.path);
    // The reader runs instead: the layer is prepared afresh (a failed copy
    // may have left part of the source in it) and the saved copy is kept.
    s = empty_layer(lyr);
    if (s == 0) s = dml__etr_set_val_str(lyr, num, file_name.c_str());
    if (s) {
      inp_restore_target_layer(temp_lyrid_p, e);
      return gen__log_status_check(s, __FILE__, __LINE__);
    }
  }
  return 0;
}

// Applies the tools wheel of the entry's NC slot to the target layer.
int inp_apply_tools_wheel(tav_inp_struc *e) {
  if (e->layer.target == -1) return 0;
  int slot = inp_nc_slot(e->user.format);
  if (slot < 0) return inp_internal("inp->user.format != inp->user.format", __LINE__);
  int whl = e->u.nc.slot[slot].whlid;
  if (whl == -1) return 0;
  drl_tools table{};
  GEN_TRY(dml__whl_whl2tools_table(whl, &table));
  int s = dml__drl_tools_exec(e->layer.target, -1, &table);
  dml__drl_tools_free_struc(&table);
  return gen__log_status_check(s, __FILE__, __LINE__);
}

// Sets udcode_flag from the D-codes of the translated layer.
int inp_dcode_histogram(tav_inp_struc *e) {
  unsigned char reader_flag = e->udcode_flag;
  e->udcode_flag = 0;
  if (!e->user.identify || !e->translated || e->status != 0) return 0;
  int f = e->user.format;
  if (f > TAV_FORMAT_DXF) return 0;
  if (tav_format_needs_wheel(f) && e->whlid == -1) {
    e->udcode_flag = 1;
    return 0;
  }
  if (tav_format_needs_wheel(f) || f == TAV_FORMAT_GERBER_274X || f == TAV_FORMAT_AUTO_PLOT) {
    if (e->layer.target == -1) return 0;
    dml_dcode_hist_struc *hist = nullptr;
    int num = 0;
    GEN_TRY(dml__f_udcode_hist(e->layer.target, 1, &hist, &num));
    gen__mem_free(hist, 1, __FILE__, __LINE__);
    if (num > 0) e->udcode_flag = 1;
    // Gerber readers and the AutoPlot reader (an outline kept crossing itself)
    // leave a flag of their own: it is added to the D-code test's.
    if ((f == TAV_FORMAT_GERBER || f == TAV_FORMAT_GERBER_274X || f == TAV_FORMAT_AUTO_PLOT) && reader_flag)
      e->udcode_flag = 1;
    return 0;
  }
  if (f == TAV_FORMAT_DPF || f == TAV_FORMAT_HPGL1 || f == TAV_FORMAT_HPGL2 || f == TAV_FORMAT_DXF)
    e->udcode_flag = reader_flag;
  return 0;
}

namespace {

// Runs the row's reader on entry i (step 7 of the loop): the temporary
// ASCII copy, the trace switch and the layer units around the call. *result
// gets the reader's status; a failing host call is returned.
int call_reader(int jobid, int stpid, tav_inp_struc *inp, int num_inp, int i, const tav_fmt_act_struc &row,
                int *break_p, int *result) {
  tav_inp_struc *e = &inp[i];
  gen__log_write_severity("NONE", "@$@#tav_inp@$@#GENERAL@$@#1531@$@#Translating - %s ...\n", e->lib.path);
  inp_ascii_save_struc save;
  GEN_TRY(inp_to_ascii_temp(inp, i, &save));
  struct restore_guard {
    tav_inp_struc *inp;
    int i;
    inp_ascii_save_struc *save;
    ~restore_guard() {
      if (save->converted) inp_restore_path(inp, i, save);
    }
  } guard{inp, i, &save};
  GEN_TRY(dml__f_special_trace(1));
  if (stpid != -1 && e->layer.name[0]) {
    int exists = 0, lyr = -1;
    GEN_TRY(dml__data_exists(DML_ENT_TYPE_LYR, e->layer.name, stpid, 0, &exists, &lyr));
    if (exists) GEN_TRY(dml__data_set_ent_units(lyr, e->lib.axy.units, 1));
  }
  gen__err_ext_clear();
  *result = row.translate(jobid, inp, num_inp, i, break_p);
  GEN_TRY(dml__f_special_trace(0));
  return inp_restore_path(inp, i, &save);
}

void set_err_text(tav_inp_struc *e, const char *text) {
  gen__mem_free(e->err_text, 1, __FILE__, __LINE__);
  e->err_text = text && *text ? gen__str_dup_fn(text, __FILE__, __LINE__) : nullptr;
}

} // namespace

extern "C" int tav__inp_translate(int jobid, int stpid, unsigned char into_existing, tav_inp_struc *inp, int num_inp,
                                  tav_inp_cb cb, void *user, int *break_p) try {
  // The NC flag holds for one translation only, whichever way it ends.
  struct nc_flag_guard {
    ~nc_flag_guard() { g_inp_nc_flag = 0; }
  } nc_guard;
  GEN_CHECK(GEN_PTR_OK(inp) && num_inp >= 0 && GEN_PTR_OK(break_p), INP_ERR_INTERNAL);
  *break_p = 0;
  GEN_TRY(tav__inp_verify(inp, num_inp));
  int count = 0;
  for (int i = 0; i < num_inp; i++)
    if (inp[i].selected && inp[i].user.identify && inp[i].user.visible) count++;
  if (count == 0) return 0;
  if (!into_existing) GEN_TRY(inp_add_matrix_rows(jobid, stpid, inp, num_inp));

  gen__com_progress_frame_open("@$@#tav_inp@$@#GENERAL@$@#1390@$@#Translate ...", count, __FILE__, __LINE__, nullptr);
  struct frame_guard {
    bool open = true;
    void close() {
      if (open) gen__com_progress_frame_close();
      open = false;
    }
    ~frame_guard() { close(); }
  } frame;

  std::set<std::string> taken;   // layer names of this translation's entries
  for (int i = 0; i < num_inp; i++) {
    tav_inp_struc *e = &inp[i];
    if (inp_check_entry(e) != 0) return inp_internal("status == 0", __LINE__);
    if (!(e->selected && e->user.identify && e->user.visible)) continue;
    gen__com_progress_step_open(e->lib.path, 1, 0, __FILE__, __LINE__, nullptr);
    tav_fmt_act_struc row;
    if (inp_get_fmt_act(e->user.format, &row) != 0) {
      gen__com_progress_step_close();
      return inp_internal("status == 0", __LINE__);
    }
    if (!row.translate) {
      gen__com_progress_step_close();
      continue;
    }
    e->translated = 1;
    e->stpid = stpid;
    e->status = 0;
    e->start_time = now();
    set_err_text(e, nullptr);

    bool single = e->single_layer && row.needs_layer;
    bool translate = true;
    int temp_lyr = -1;
    if (single) {
      translate = false;
      if (stpid == -1) {
        e->status = INP_ERR_NO_STEP;
      } else {
        int wheel_status = 0;
        inp_check_gerber_wheel(e, into_existing, &wheel_status);
        if (wheel_status) {
          e->status = wheel_status;
        } else {
          int do_translate = 1;
          int s = inp_prepare_layer(stpid, e, into_existing, &taken, &do_translate, &temp_lyr);
          if (s) e->status = s;
          else translate = do_translate != 0;
        }
      }
      if (e->status) set_err_text(e, gen__err_mess(e->status));
    }

    if (translate) {
      int result = 0;
      int s = call_reader(jobid, stpid, inp, num_inp, i, row, break_p, &result);
      if (s) {
        if (single) inp_restore_target_layer(&temp_lyr, e);
        gen__com_progress_step_close();
        return gen__log_status_check(s, __FILE__, __LINE__);
      }
      if (*break_p) {
        e->status = INP_ERR_STOPPED;
        if (single && inp_restore_target_layer(&temp_lyr, e) != 0) inp_internal("s == 0", __LINE__);
        e->end_time = now();
        if (cb && cb(e, user) != 0) inp_internal("status == 0", __LINE__);
        gen__com_progress_step_close();
        return 0;
      }
      if (result == 0 && row.nc) result = inp_apply_tools_wheel(e);
      e->status = result;
      if (result != 0) {
        if (single && inp_restore_target_layer(&temp_lyr, e) != 0) inp_internal("s == 0", __LINE__);
        const char *detail = gen__err_ext_get(result);
        set_err_text(e, detail && *detail ? detail : gen__err_mess(result));
        gen__log_write_severity("ERROR", "@$@#tav_inp@$@#GENERAL@$@#1600@$@#%s - %s\nFile was not translated",
                                gen__err_mess(result), e->lib.path);
      }
    }
    if (temp_lyr != -1 && dml__data_close(temp_lyr) != 0) inp_internal("s == 0", __LINE__);
    e->end_time = now();
    if (inp_dcode_histogram(e) != 0) inp_internal("s == 0", __LINE__);
    if (cb && cb(e, user) != 0) inp_internal("status == 0", __LINE__);
    gen__com_progress_step_close();
  }
  frame.close();
  g_inp_nc_flag = 0;

  char value[64];
  int found = 0;
  GEN_TRY(gen__cfg_get("tav_inp_skip_auto_reg", value, sizeof value, &found));
  if (into_existing) return 0;
  bool skip = found && (std::strcmp(value, "1") == 0 || gen__str_cmp_nc(value, "yes") == 0 ||
                        gen__str_cmp_nc(value, "on") == 0 || gen__str_cmp_nc(value, "true") == 0);
  if (skip) {
    gen__log_write_severity("NONE", "@$@#tav_inp@$@#GENERAL@$@#1652@$@#Auto registration process for drill/rout layers disabled.\n");
    return 0;
  }
  GEN_TRY(inp_auto_register(stpid, inp, num_inp));
  return 0;
} GEN_CATCH(INP_ERR_INTERNAL, INP_ERR_INTERNAL)

extern "C" int tav__inp_translate_nc(int jobid, int stpid, tav_inp_struc *inp, int num_inp, int *break_p) try {
  g_inp_nc_flag = 1;
  return tav__inp_translate(jobid, stpid, 0, inp, num_inp, nullptr, nullptr, break_p);
} GEN_CATCH(INP_ERR_INTERNAL, INP_ERR_INTERNAL)
