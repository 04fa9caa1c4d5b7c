// Multi-part Gerber and Excellon files: the split folder "halvern.ext" of the
// input directory, splitting identified entries into part files there, and
// the export tav__inp_extract. The splitters themselves are the reader
// library's (tav__igbr_split, tav__iexc_split).
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "gen/gen.h"
#include "input/tav_inp_int.h"

namespace {

int inp_internal(const char *expr, int line) { return gen__log_internal(expr, __FILE__, line, INP_ERR_INTERNAL); }

// Each family obeys its own switch: a format that needs a wheel looks at split_gbr alone, and
// split_exc counts only for the two Excellon formats. All other formats give false whatever the
// switches say.
bool splittable(int format, int split_gbr, int split_exc) {
  if (tav_format_needs_wheel(format)) return split_gbr != 0;
  return (format == TAV_FORMAT_EXC1 || format == TAV_FORMAT_EXC2) && split_exc != 0;
}

// Something (a file, folder or link, even a dangling one) is at path.
bool path_taken(const std::string &path) {
  // symlink_status looks at the link itself. A status call that follows links would report a
  // dangling link as absent, and its name would be taken for free.
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found && !ec;
}

// Whether path is the folder dir or lies below it.
bool in_folder(const char *path, const std::string &dir) {
  // A match on the first n characters is not enough: with dir "/in/halvern.ext", the path
  // "/in/halvern.ext2/a" matches too, and only the test of path[n] rejects it. Reading path[n]
  // stays in bounds because strncmp found n equal characters before it.
  size_t n = dir.size();
  return std::strncmp(path, dir.c_str(), n) == 0 && (path[n] == 0 || path[n] == '/');
}

// A fresh entry for a split part or the split folder.
int part_entry(const std::string &path, int is_dir, tav_inp_struc *e) {
  GEN_TRY(tav__inp_reset(e, nullptr));
  gen__str_ncpy(e->lib.path, path.c_str(), TAV_INP_PATH_LEN);
  e->lib.is_dir = static_cast<unsigned char>(is_dir);
  // A folder has size 0, and a negative size from the file call is stored as 0 too, so file_size
  // is never negative here.
  int64_t size = is_dir ? 0 : gen__fs_file_size(path.c_str());
  e->lib.file_size = size < 0 ? 0 : size;
  return 0;
}

// Splits entry i of inp into part files named after it in dir; appends one
// entry per part file to *parts.
int split_one(tav_inp_struc *inp, int i, int split_gbr, const std::string &dir, std::vector<tav_inp_struc> *parts) {
  tav_inp_struc *e = &inp[i];
  // The name is taken before the ASCII conversion below, so parts are named after the entry's own
  // file. A name of blanks only leaves the file whole without an error.
  std::string name = inp_file_name(e->lib.path);
  size_t b = name.find_first_not_of(" \t"), end = name.find_last_not_of(" \t");
  name = b == std::string::npos ? std::string() : name.substr(b, end - b + 1);
  if (name.empty()) return 0;
  std::string base = dir + "/" + name;
  std::string part_path = base;
  std::string suffix;
  // Counters pile up in the suffix instead of replacing each other: if "a.gbr" is taken the next
  // tries are "a.gbr1", "a.gbr12" and "a.gbr123". Two input files of the same name from different
  // folders therefore get different part paths.
  for (int counter = 1; path_taken(part_path); counter++) {
    suffix += std::to_string(counter);
    part_path = base + suffix;
  }
  // A path too long for lib.path would be cut by part_entry. This tests the base path before any
  // work is done; the names the splitter returns are tested again below.
  if (part_path.size() > TAV_INP_PATH_LEN) {
    gen__log_write_severity("ERROR", "path longer than %d characters, not split - %s", TAV_INP_PATH_LEN,
                            part_path.c_str());
    return 0;
  }
  bool gerber = tav_format_needs_wheel(e->user.format);
  if (gerber && !split_gbr) return 0;
  inp_ascii_save_struc save;
  GEN_TRY(inp_to_ascii_temp(inp, i, &save));
  int split = 0, num = 0;
  char **names = nullptr;
  int s = gerber ? tav__igbr_split(e->lib.path, e->lib.axy.sep, part_path.c_str(), &split, &names, &num)
                 : tav__iexc_split(e, part_path.c_str(), &split, &names, &num);
  // The path is restored even when the splitter failed, since the entry stays in the caller's
  // list. The splitter's own status takes precedence over that of the restore.
  int r = inp_restore_path(inp, i, &save);
  if (s == 0) s = r;
  for (int k = 0; s == 0 && split && k < num; k++) {
    if (std::strlen(names[k]) > TAV_INP_PATH_LEN) {
      // A cut path would name another file: the file stays whole.
      gen__log_write_severity("ERROR", "path longer than %d characters, not split - %s", TAV_INP_PATH_LEN, names[k]);
      // All num files are deleted, including those not yet reached, and the k entries already
      // added for this file are dropped. Failing at k = 2 with the folder entry and two parts in
      // the list takes it from 3 entries back to 1; parts of earlier files stay.
      for (int j = 0; j < num; j++) gen__unix_unlink(names[j]);
      parts->resize(parts->size() - k);
      split = 0;
      break;
    }
    tav_inp_struc p;
    s = part_entry(names[k], 0, &p);
    if (s == 0) parts->push_back(p);
  }
  // The names can go now because part_entry has copied each path into its entry.
  gen__str_list_text_free(names, num);
  // A failure returns before visible is cleared, so the file is hidden only once its parts are all
  // in the list.
  if (s) return gen__log_status_check(s, __FILE__, __LINE__);
  // The file is represented by its parts from here on.
  if (split) e->user.visible = 0;
  return 0;
}

int copy_out(const std::vector<tav_inp_struc> &parts, tav_inp_struc **out, int *num_out) {
  // The size is never zero, because inp_split_entries puts the folder entry in front before any
  // part. The caller owns the block and releases it with gen__mem_free.
  auto *a = static_cast<tav_inp_struc *>(gen__mem_calloc(parts.size(), sizeof(tav_inp_struc), 1, __FILE__, __LINE__));
  if (!GEN_PTR_OK(a)) return inp_internal("((ullong)(_new_buf) > 1000)", __LINE__);
  std::memcpy(static_cast<void *>(a), parts.data(), parts.size() * sizeof(tav_inp_struc));
  *out = a;
  *num_out = static_cast<int>(parts.size());
  return 0;
}

} // namespace

// Entry 0 stands for the whole list: it must be the input directory for a split folder to exist,
// so code that reorders the list has to keep it first.
int inp_get_entries_dir(const tav_inp_struc *inp, int num_inp, std::string *path_p, int *is_dir) {
  GEN_CHECK(GEN_PTR_OK(inp) && num_inp > 0 && GEN_PTR_OK(path_p) && GEN_PTR_OK(is_dir), INP_ERR_INTERNAL);
  *path_p = std::string(inp[0].lib.path, strnlen(inp[0].lib.path, TAV_INP_PATH_LEN));
  *is_dir = inp[0].lib.is_dir;
  return 0;
}

// Having no split folder is no error: an empty list, or a first entry that is a file, returns 0
// with *ok_p at 0 and an empty path. Trailing slashes are dropped first, so "/in//" gives
// "/in/halvern.ext".
int inp_get_ext_dir(const tav_inp_struc *inp, int num_inp, std::string *path_p, int *ok_p) {
  GEN_CHECK(GEN_PTR_OK(ok_p) && GEN_PTR_OK(path_p), INP_ERR_INTERNAL);
  *ok_p = 0;
  path_p->clear();
  if (!inp || num_inp < 1) return 0;
  std::string dir;
  int is_dir = 0;
  GEN_TRY(inp_get_entries_dir(inp, num_inp, &dir, &is_dir));
  if (!is_dir) return 0;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  *path_p = dir + "/halvern.ext";
  *ok_p = 1;
  return 0;
}

// Empties the split folder on disk and removes its entries from the list, so that both start
// afresh. The array may be reallocated, so callers must read *inp_p and *num_inp_p again
// afterwards.
int inp_prepare_ext_dir(tav_inp_struc **inp_p, int *num_inp_p, int *ok_p) {
  GEN_CHECK(GEN_PTR_OK(inp_p) && GEN_PTR_OK(num_inp_p) && GEN_PTR_OK(ok_p), INP_ERR_INTERNAL);
  *ok_p = 0;
  std::string dir;
  int has = 0;
  GEN_TRY(inp_get_ext_dir(*inp_p, *num_inp_p, &dir, &has));
  if (!has) return 0;
  bool existed = path_taken(dir);
  // A link in place of the folder is removed as a link; its target stays.
  if (existed) GEN_TRY(gen__fs_deldir(dir.c_str(), 0));
  int created = 0;
  int s = gen__fs_create_dir(dir.c_str(), 0777, 0, &created);
  if (s) {
    gen__err_ext(s, "cannot make the split folder %s", dir.c_str());
    gen__log_write_severity("ERROR", "cannot make the split folder %s", dir.c_str());
    return gen__log_status_check(s, __FILE__, __LINE__);
  }
  tav_inp_struc *inp = *inp_p;
  int n = 0;
  for (int i = 0; i < *num_inp_p; i++) {
    if (in_folder(inp[i].lib.path, dir)) {
      // The entry is dropped for good, so its error text is freed here; nothing would point to it
      // later.
      gen__mem_free(inp[i].err_text, 1, __FILE__, __LINE__);
      continue;
    }
    // Kept entries move down in order: if entry 2 of 0 to 3 is dropped, entry 3 goes to slot 2.
    // The move is bytewise, so pointers go along and the old slot must not be freed.
    if (n != i) std::memcpy(static_cast<void *>(&inp[n]), &inp[i], sizeof(tav_inp_struc));
    n++;
  }
  if (n != *num_inp_p) {
    if (n == 0) {
      gen__mem_free(inp, 1, __FILE__, __LINE__);
      inp = nullptr;
    } else {
      void *shrunk = gen__mem_realloc(inp, n * sizeof(tav_inp_struc), 1, __FILE__, __LINE__);
      if (!GEN_PTR_OK(shrunk)) return inp_internal("((ullong)(inp) > 1000)", __LINE__);
      inp = static_cast<tav_inp_struc *>(shrunk);
    }
    *inp_p = inp;
    *num_inp_p = n;
  }
  *ok_p = 1;
  return 0;
}

int inp_split_entries(tav_inp_struc *inp, int num_inp, int split_gbr, int split_exc, tav_inp_struc **ext_inp_p,
                      int *num_ext_inp_p) {
  GEN_CHECK(GEN_PTR_OK(ext_inp_p) && GEN_PTR_OK(num_ext_inp_p) && num_inp >= 0, INP_ERR_INTERNAL);
  *ext_inp_p = nullptr;
  *num_ext_inp_p = 0;
  if (!inp || num_inp == 0) return 0;
  std::string dir;
  int has = 0;
  GEN_TRY(inp_get_ext_dir(inp, num_inp, &dir, &has));
  if (!has) return 0;
  // Slot 0 is the split folder's own entry, so the result has at least one entry even when no file
  // was split.
  std::vector<tav_inp_struc> parts(1);
  GEN_TRY(part_entry(dir, 1, &parts[0]));
  for (int i = 0; i < num_inp; i++) {
    tav_inp_struc &e = inp[i];
    // Entries with map_fixed set stay whole whatever their format.
    if (!e.user.identify || e.map_fixed || !splittable(e.user.format, split_gbr, split_exc)) continue;
    if (in_folder(e.lib.path, dir)) continue;   // parts of this run are not split again
    GEN_TRY(split_one(inp, i, split_gbr, dir, &parts));
  }
  return copy_out(parts, ext_inp_p, num_ext_inp_p);
}

extern "C" int tav__inp_extract(int jobid, tav_inp_struc **inp_p, int *num_inp_p, unsigned char try_wheels,
                                unsigned char wtp_flag, const char *wtp_filter, const char *whl_names,
                                unsigned char tools_wtp_flag, const char *tools_wtp_filter,
                                const char *const *exclude, int num_exclude, int gbr_preset, int nc_preset,
                                int *break_p) try {
  if (!(GEN_PTR_OK(inp_p) && GEN_PTR_OK(num_inp_p) && GEN_PTR_OK(break_p)))
    return inp_internal("((ullong)(inp_p) > 1000) && ((ullong)(num_inp_p) > 1000) && ((ullong)(break_p) > 1000)",
                        __LINE__);
  *break_p = 0;
  if (!*inp_p || *num_inp_p < 1) return 0;
  bool any = false;
  // This comes before the folder is prepared, so a call with nothing to extract leaves the parts
  // of an earlier run on disk.
  for (int i = 0; i < *num_inp_p; i++)
    if ((*inp_p)[i].user.identify && splittable((*inp_p)[i].user.format, 1, 1)) any = true;
  if (!any) {
    gen__err_ext(INP_ERR_NOTHING_TO_EXTRACT, "no identified Gerber or Excellon file to extract");
    return INP_ERR_NOTHING_TO_EXTRACT;
  }
  int ok = 0;
  GEN_TRY(inp_prepare_ext_dir(inp_p, num_inp_p, &ok));
  if (!ok) {
    gen__err_ext(INP_ERR_NO_EXT_DIR, "extraction needs an input directory");
    return INP_ERR_NO_EXT_DIR;
  }
  tav_inp_struc *ext = nullptr;
  int num_ext = 0;
  // The folder must have been prepared by now: old parts would otherwise still occupy the names,
  // and new parts would get suffixes.
  GEN_TRY(inp_split_entries(*inp_p, *num_inp_p, 1, 1, &ext, &num_ext));
  if (num_ext > 0) {
    int ext_break = 0;
    int s = tav__inp_identify(jobid, &ext, &num_ext, try_wheels, wtp_flag, wtp_filter, whl_names, tools_wtp_flag,
                              tools_wtp_filter, exclude, num_exclude, gbr_preset, nc_preset, 0, 0, 1, &ext_break);
    // Parts are identified as a list of their own and join the main list only if that succeeds.
    if (s == 0) s = inp_append_entries(inp_p, num_inp_p, ext, num_ext);
    if (s) {
      tav__inp_free(ext, num_ext);
      return gen__log_status_check(s, __FILE__, __LINE__);
    }
    // After a successful append only the array is released, whereas the failure path above frees
    // the entries with tav__inp_free.
    gen__mem_free(ext, 1, __FILE__, __LINE__);
  }
  // Wheels are assigned over the whole list, after the append, so that the new parts are included.
  GEN_TRY(inp_assign_wheels_list(jobid, *inp_p, *num_inp_p, false));
  return 0;
} GEN_CATCH(INP_ERR_INTERNAL, INP_ERR_INTERNAL)
