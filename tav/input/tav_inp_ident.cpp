// Identification of an input list (tav__inp_identify): parameter file,
// exclusions, temporary ASCII copies of EBCDIC and EIA files, the three
// format tables, and the list-wide steps that follow. Tables and the
// table-try loop are in tav_inp_fmt.cpp.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <cstring>
#include <string>

#include "axy/axy.h"
#include "gen/gen.h"
#include "input/tav_inp_int.h"

namespace {

// Callers pass their own __LINE__, because the macro used in here would log this line instead of
// the failing one.
int inp_internal(const char *expr, int line) { return gen__log_internal(expr, __FILE__, line, INP_ERR_INTERNAL); }

// Restores a converted entry when a scope is left early; the normal path
// restores explicitly and passes the status on.
struct ascii_guard {
  tav_inp_struc *inp;
  int i;
  inp_ascii_save_struc save;
  // inp_restore_path clears save.converted, so after an explicit restore this does nothing and the
  // copy is not unlinked twice. On an early exit the status of the restore is dropped, as a
  // destructor cannot return it.
  ~ascii_guard() {
    if (save.converted) inp_restore_path(inp, i, &save);
  }
};

// A null filter becomes the empty string. One that is too long is logged, but the status is
// dropped and the copy goes ahead, limited to TAV_INP_NAME_LEN.
void copy_filter(char *dst, const char *src) {
  if (!src) src = "";
  if (std::strlen(src) > TAV_INP_NAME_LEN) inp_internal("strlen(filter) <= 64", __LINE__);
  gen__str_ncpy(dst, src, TAV_INP_NAME_LEN);
}

// Path of "caminput.map" in the input directory: inp[0]'s path, or the
// directory of a file entry.
std::string param_map_path(const tav_inp_struc &first) {
  std::string dir = first.lib.path;
  // Type 1 is a regular file; any other path is taken as the directory itself. "/jobs/a/top.gbr"
  // gives "/jobs/a/caminput.map", a bare "top.gbr" gives "./caminput.map", and "/top.gbr" gives
  // "/caminput.map".
  if (gen__fs_file_type(dir.c_str()) == 1) {
    size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
  }
  return dir + "/caminput.map";
}

bool excluded_by(const char *path, const char *const *exclude, int num_exclude) {
  for (int k = 0; k < num_exclude; k++)
    if (exclude && exclude[k] && gen__str_cmp_w(path, exclude[k])) return true;
  return false;
}

// A file that cannot be opened or read is marked unreadable with one
// message naming it and the reason. The open does not wait for a writer.
bool readable(tav_inp_struc *e) {
  int fd = -1;
  const char *why = nullptr;
  // Cleared so that a stale errno is not reported as the reason; if the call leaves it 0, EACCES
  // stands in.
  errno = 0;
  if (gen__unix_open(e->lib.path, O_RDONLY | O_NONBLOCK, 0, &fd) != 0) {
    why = std::strerror(errno ? errno : EACCES);
  } else {
    char byte;
    int64_t got = 0;
    errno = 0;
    // One byte is enough to show that reading works. An empty file passes, since reading 0 bytes
    // is no error, and so does a pipe that has no data yet (EAGAIN).
    if (gen__unix_read(fd, &byte, 1, &got) != 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      why = std::strerror(errno ? errno : EIO);
    gen__unix_close(fd);
  }
  if (!why) return true;
  e->unreadable = 1;
  gen__log_write_severity("ERROR", "cannot read the file - %s: %s", e->lib.path, why);
  // The reason stays with the entry for its report block.
  gen__mem_free(e->err_text, 1, __FILE__, __LINE__);
  e->err_text = gen__str_dup_fn(why, __FILE__, __LINE__);
  return false;
}

// Examines entry i: character format, temporary copy, tables A and B, then
// the wheel table. Every return leaves the entry with its own path.
int identify_entry(int jobid, tav_inp_struc *inp, int num_inp, int i, unsigned char try_wheels, bool candidates_only,
                   const char *whl_names, int gbr_preset, int nc_preset, unsigned char skip_tables) {
  tav_inp_struc *e = &inp[i];
  ascii_guard guard{inp, i, {}};
  if (!e->lib.is_dir) {
    if (!readable(e)) return 0;
    int s = tav__axy_find_char_fmt(e->lib.path, &e->lib.char_fmt);
    // No character format fits: the entry stays unidentified and the pass goes on with the next
    // one.
    if (s == AXY_ERR_NO_CANDIDATE) return 0;
    GEN_TRY(s);
    // From here on lib.path may name the temporary copy, so the table functions read ASCII
    // whatever the source was.
    GEN_TRY(inp_to_ascii_temp(inp, i, &guard.save));
  }
  int identified = 0;
  if (!skip_tables) {
    GEN_TRY(inp_try_format_table(jobid, inp, num_inp, i, tav_inp_fmt_acts, 0, 0, &identified));
    if (identified) return inp_restore_path(inp, i, &guard.save);
  }
  bool analysed = false;
  // A failed analysis is no error; it only keeps table B from being tried. It runs even with
  // skip_tables, as it also fills lib.axy.
  if (!e->lib.is_dir && e->lib.char_fmt != OTHER_CHAR)
    analysed = tav__axy_get_params(e->lib.path, 0, &e->lib.axy) == 0;
  if (!skip_tables && analysed) {
    GEN_TRY(inp_try_format_table(jobid, inp, num_inp, i, tav_inp_axy_fmt_acts, gbr_preset, nc_preset, &identified));
    if (identified) return inp_restore_path(inp, i, &guard.save);
  }
  // With candidates_only set, the wheel table is tried only for entries marked as candidates.
  if (try_wheels && (!candidates_only || e->u.wheel.candidate)) {
    const char *name = inp_file_name(e->lib.path);
    if (whl_names && gen__str_cmp_wl(name, whl_names))
      GEN_TRY(inp_try_format_table(jobid, inp, num_inp, i, tav_inp_whl_fmt_acts, 0, 0, &identified));
  }
  return inp_restore_path(inp, i, &guard.save);
}

} // namespace

// The list may move, so callers must reload their copies of the pointer. Both outputs change only
// after the reallocation succeeded; on failure the old list and count stay valid.
int inp_append_entries(tav_inp_struc **inp_p, int *num_inp_p, const tav_inp_struc *ext, int count) {
  size_t n = static_cast<size_t>(*num_inp_p) + count;
  void *grown = gen__mem_realloc(*inp_p, n * sizeof(tav_inp_struc), 1, __FILE__, __LINE__);
  if (!GEN_PTR_OK(grown)) return inp_internal("((ullong)(_new_buf) > 1000)", __LINE__);
  *inp_p = static_cast<tav_inp_struc *>(grown);
  // A bytewise copy: pointers inside the entries, such as err_text, are now held by both arrays.
  // After success the caller frees only the array ext, not what its entries point to.
  std::memcpy(static_cast<void *>(*inp_p + *num_inp_p), ext, count * sizeof(tav_inp_struc));
  *num_inp_p = static_cast<int>(n);
  return 0;
}

// The entry is changed only after the conversion succeeded, and converted is set last, so a
// failure leaves path and format as they were and nothing to undo.
int inp_to_ascii_temp(tav_inp_struc *inp, int i, inp_ascii_save_struc *save) {
  GEN_CHECK(GEN_PTR_OK(inp) && GEN_PTR_OK(save) && i >= 0, INP_ERR_INTERNAL);
  tav_inp_struc *e = &inp[i];
  save->converted = 0;
  int fmt = e->lib.char_fmt;
  if (fmt != EBCDIC_CHAR && fmt != EIA_CHAR) return 0;
  GEN_CHECK(std::strlen(e->lib.path) <= TAV_INP_PATH_LEN, INP_ERR_INTERNAL);
  char temp[GEN_PATH_MAX];
  GEN_TRY(gen__fs_tempname(gen__tamix_get_tmp(), "tav_inp", temp));
  // The temporary name has to fit lib.path, into which it is copied without a bound below.
  if (std::strlen(temp) > TAV_INP_PATH_LEN) {
    gen__unix_unlink(temp);
    return inp_internal("strlen(temp) <= sizeof(inp->lib.path) - 1", __LINE__);
  }
  int s = fmt == EBCDIC_CHAR ? tav__axy_ebcdic_file2ascii(e->lib.path, temp) : tav__axy_eia_file2ascii(e->lib.path, temp);
  if (s) {
    gen__unix_unlink(temp);
    return gen__log_status_check(s, __FILE__, __LINE__);
  }
  save->char_fmt = fmt;
  std::strcpy(save->path, e->lib.path);
  std::strcpy(e->lib.path, temp);
  e->lib.char_fmt = ASCII_CHAR;
  e->lib.axy.char_fmt = ASCII_CHAR;
  save->converted = 1;
  return 0;
}

int inp_restore_path(tav_inp_struc *inp, int i, inp_ascii_save_struc *save) {
  GEN_CHECK(GEN_PTR_OK(save), INP_ERR_INTERNAL);
  if (i < 0 || !save->converted) {
    save->converted = 0;
    return 0;
  }
  GEN_CHECK(GEN_PTR_OK(inp), INP_ERR_INTERNAL);
  tav_inp_struc *e = &inp[i];
  // Cleared before the unlink, so a failed delete is not tried again by ascii_guard. The entry
  // gets its path back even then, and the unlink status is returned afterwards.
  save->converted = 0;
  // Must come before the path is restored: lib.path still names the copy here, and afterwards the
  // same call would delete the user's file.
  int s = gen__unix_unlink(e->lib.path);
  std::strcpy(e->lib.path, save->path);
  e->lib.char_fmt = save->char_fmt;
  e->lib.axy.char_fmt = save->char_fmt;
  return gen__log_status_check(s, __FILE__, __LINE__);
}

extern "C" int tav__inp_identify(int jobid, tav_inp_struc **inp_p, int *num_inp_p, unsigned char try_wheels,
                                 unsigned char wtp_flag, const char *wtp_filter, const char *whl_names,
                                 unsigned char tools_wtp_flag, const char *tools_wtp_filter,
                                 const char *const *exclude, int num_exclude, int gbr_preset, int nc_preset,
                                 unsigned char split_gbr, unsigned char split_exc, unsigned char skip_tables,
                                 int *break_p) try {
  GEN_CHECK(GEN_PTR_OK(inp_p) && GEN_PTR_OK(num_inp_p) && GEN_PTR_OK(break_p), INP_ERR_INTERNAL);
  *break_p = 0;
  if (!*inp_p || *num_inp_p < 1) return 0;
  if (!gen__cfg_getenv("HALVERN_REMEMBER_WHLTEMPS")) GEN_TRY(inp_forget_wheel_templates());
  // The nested call for split parts sets skip_tables and so stays within the pass of the outer
  // call.
  if (!skip_tables) iwhl_begin_pass();

  int ext_ok = 0;
  // A failure here ends the call before any entry is reset.
  if (split_gbr || split_exc) GEN_TRY(inp_prepare_ext_dir(inp_p, num_inp_p, &ext_ok));
  // Read only now, since the preparation may replace the list or shorten it, even to nothing.
  tav_inp_struc *inp = *inp_p;
  int num_inp = *num_inp_p;
  if (!inp || num_inp < 1) return 0;

  // Has to run before the reset below, which clears user.identify. One unidentified candidate is
  // enough to limit the wheel table to candidates for the whole list.
  bool candidates_only = false;
  for (int i = 0; i < num_inp; i++)
    if (!inp[i].user.identify && inp[i].u.wheel.candidate) candidates_only = true;

  for (int i = 0; i < num_inp; i++) {
    tav_inp_struc &e = inp[i];
    e.user.identify = 0;
    e.translated = 0;
    e.map_fixed = 0;
    e.unreadable = 0;
    e.lib.axy.sep = '*';
    e.lib.axy.decimal = 0;
    e.u.wheel.wtp_flag = wtp_flag;
    e.u.wheel.tools_wtp_flag = tools_wtp_flag;
    copy_filter(e.u.wheel.wtp_filter, wtp_filter);
    copy_filter(e.u.wheel.tools_wtp_filter, tools_wtp_filter);
  }

  int stop = 0;
  gen__com_progress_frame_open("@$@#tav_inp@$@#GENERAL@$@#481@$@#Identify format ...", num_inp, __FILE__, __LINE__,
                               &stop);
  // Closes the progress frame on every way out, including the early returns and exceptions.
  struct frame_guard {
    ~frame_guard() { gen__com_progress_frame_close(); }
  } frame;

  std::string map_path = param_map_path(inp[0]);
  int map_type = gen__fs_file_type(map_path.c_str());
  // Only a system error stops the call; a missing map file just means that no entry is fixed by
  // it.
  if (map_type == GEN_ERR_SYSTEM) return gen__log_status_check(map_type, __FILE__, __LINE__);
  if (map_type == 1) inp_read_param_map(inp_p, num_inp, map_path.c_str());
  inp = *inp_p;

  for (int i = 0; i < num_inp; i++) {
    tav_inp_struc &e = inp[i];
    // Entries settled by the map file keep its values and open no progress step.
    if (e.user.identify && e.map_fixed) continue;
    gen__com_progress_step_open(e.lib.path, 1, 0, __FILE__, __LINE__, &stop);
    // A stop is reported through *break_p with status 0, so callers must test both. Entries done
    // so far keep their results, but the list-wide steps are not run.
    if (stop) {
      gen__com_progress_step_close();
      *break_p = 1;
      return 0;
    }
    // The patterns are matched against the whole path, not just the file name. An excluded entry
    // keeps user.identify 0, so the single_layer loop below passes it over.
    if (excluded_by(e.lib.path, exclude, num_exclude)) {
      e.excluded = 1;
      gen__com_progress_step_close();
      continue;
    }
    int s = identify_entry(jobid, inp, num_inp, i, try_wheels, candidates_only, whl_names, gbr_preset, nc_preset,
                           skip_tables);
    gen__com_progress_step_close();
    // Checked after the step is closed, so that a failure does not leave it open.
    GEN_TRY(s);
  }
  // The step calls hand out a stop request when the next step opens; one
  // raised during the last entry is seen here.
  gen__com_progress_step_open("", 0, 0, __FILE__, __LINE__, &stop);
  gen__com_progress_step_close();
  if (stop) {
    *break_p = 1;
    return 0;
  }

  for (int i = 0; i < num_inp; i++) {
    tav_inp_struc &e = inp[i];
    // Map-fixed entries already had single_layer set when their line was applied.
    if (!e.user.identify || e.map_fixed) continue;
    tav_fmt_act_struc row;
    if (inp_get_fmt_act(e.user.format, &row) != 0) return inp_internal("status == 0", __LINE__);
    e.single_layer = row.single_layer;
  }

  if (ext_ok) {
    tav_inp_struc *ext = nullptr;
    int num_ext = 0;
    GEN_TRY(inp_split_entries(inp, num_inp, split_gbr, split_exc, &ext, &num_ext));
    if (num_ext > 0) {
      int ext_break = 0;
      // Both split flags are 0, so parts are not split again and the recursion ends after one
      // level.
      int s = tav__inp_identify(jobid, &ext, &num_ext, try_wheels, wtp_flag, wtp_filter, whl_names, tools_wtp_flag,
                                tools_wtp_filter, exclude, num_exclude, gbr_preset, nc_preset, 0, 0, 1, &ext_break);
      if (s == 0) s = inp_append_entries(inp_p, num_inp_p, ext, num_ext);
      if (s == 0) {
        gen__mem_free(ext, 1, __FILE__, __LINE__);   // the entries' texts moved into the list
      } else {
        // Nothing was appended in this case, so the parts are freed together with what they own.
        tav__inp_free(ext, num_ext);
        return gen__log_status_check(s, __FILE__, __LINE__);
      }
      // Appending may have moved the list; the steps below must also cover the new entries.
      inp = *inp_p;
      num_inp = *num_inp_p;
    }
  }

  // These steps run in this order over the complete list, split parts included, and the first
  // failure ends the call.
  GEN_TRY(inp_assign_wheels(jobid, inp, num_inp));
  GEN_TRY(inp_apply_nc_param_files(inp, num_inp));
  GEN_TRY(inp_unify_params(inp, num_inp));
  GEN_TRY(inp_fit_digit_splits(inp, num_inp));
  GEN_TRY(inp_name_layers_by_rules(jobid, inp, num_inp));
  return 0;
} GEN_CATCH(INP_ERR_INTERNAL, INP_ERR_INTERNAL)
