// The input entry list: start-up, reset, creation from a path, release, the
// entry check of tav__inp_verify, moving a list to another directory and the
// diagnostic listing. Identification and translation are in their own files.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dml/dml.h"
#include "gen/gen.h"
#include "input/tav_inp_int.h"

namespace {

// The order tav__inp_create sorts by, lib.path through gen__str_strcmp. The finished list
// therefore does not depend on the order in which the directory was read.
int inp_cmp_entries(const void *a, const void *b) {
  return gen__str_strcmp(static_cast<const tav_inp_struc *>(a)->lib.path,
                         static_cast<const tav_inp_struc *>(b)->lib.path);
}

// Logs the internal-check line for expr and returns 64001.
int inp_internal(const char *expr, int line) { return gen__log_internal(expr, __FILE__, line, INP_ERR_INTERNAL); }
// Leaves the enclosing function, so it fits only functions that return int. __LINE__ expands where
// the macro is used, so the log names the failed check itself; the range checks pass just "0" as
// their text.
#define INP_FAIL(expr) return inp_internal(expr, __LINE__)

bool option_in(int v, int lo, int hi) { return v >= lo && v <= hi; }

// Number-format check of an entry's lib.axy with its lib.char_fmt.
int check_axy(const tav_inp_struc *inp) {
  const tav_axy_struc *axy = &inp->lib.axy;
  int char_fmt = inp->lib.char_fmt;
  if (char_fmt == OTHER_CHAR) INP_FAIL("char_fmt != OTHER_CHAR");
  if (!option_in(axy->coord, 0, 1)) INP_FAIL("0");
  if (!option_in(axy->units, 0, 1)) INP_FAIL("0");
  if (!option_in(char_fmt, 0, 3)) INP_FAIL("0");
  if (axy->char_fmt == OTHER_CHAR) INP_FAIL("axy->char_fmt != OTHER_CHAR");
  // Numbers written with a decimal point need no digit split or zero rule, so zeroes and nf may
  // hold anything here.
  if (axy->decimal) return 0;
  if (!option_in(axy->zeroes, 0, 2)) INP_FAIL("0");
  // nf[0] counts the digits before the point and nf[1] those after it: 2.4 passes, 0.5 is refused.
  if (!(axy->nf[0] >= 1 && axy->nf[0] <= 10 && axy->nf[1] >= 1 && axy->nf[1] <= 10))
    INP_FAIL("axy->nf[0] >= 1 && axy->nf[0] <= 10 && axy->nf[1] >= 1 && axy->nf[1] <= 10");
  return 0;
}

// The entity whlid must be a wheel.
int check_wheel(int whlid) {
  // -1 means that no wheel is attached; it passes without a look into the database.
  if (whlid == -1) return 0;
  int type = DML_ENT_TYPE_NONE;
  dml_prop_struc p[] = {{"type", &type}};
  // type starts as NONE, and a failed read and an entity of another type end in the same logged
  // check.
  if (dml__data_getv(whlid, p, 1) != 0 || type != DML_ENT_TYPE_WHL) INP_FAIL("type == DML_ENT_TYPE_WHL");
  return 0;
}

// The index is the char_fmt value, so the names must keep this order. Values outside 0 to 3 give
// an empty text, which lets the listing print an entry that was never checked.
const char *char_fmt_name(int f) {
  static const char *const names[] = {"ascii", "ebcdic", "eia", "binary"};
  return f >= 0 && f <= 3 ? gen__nls_nlst(names[f]) : "";
}

} // namespace

// Returns a pointer into path, not a copy, so it lives only as long as path does. "a/b.gbr" gives
// "b.gbr", a path without a slash comes back whole, and one ending in a slash gives an empty name.
const char *inp_file_name(const char *path) {
  const char *slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

int inp_nc_slot(int format) { return tav_inp_nc_slot(format); }

// Trims blanks around path and cuts it at the last slash: "/a/b" gives "/a". An empty path, "/"
// and a drive root such as "C:" or "C:/" have no parent. The result with its terminator never
// exceeds TAV_INP_PATH_LEN bytes, so a buffer of that size is enough.
int inp_get_parent_dir(const char *path, char *parent, int *has_parent) {
  GEN_CHECK(GEN_PTR_OK(path) && GEN_PTR_OK(parent) && GEN_PTR_OK(has_parent), INP_ERR_INTERNAL);
  std::string p(path, strnlen(path, TAV_INP_PATH_LEN));
  size_t b = p.find_first_not_of(" \t"), e = p.find_last_not_of(" \t");
  p = b == std::string::npos ? std::string() : p.substr(b, e - b + 1);
  parent[0] = 0;
  // The cast matters because isalpha is undefined for negative char values.
  bool drive_root = p.size() < 4 && p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]));
  *has_parent = !(p.empty() || p == "/" || drive_root);
  if (!*has_parent) return 0;
  // For a bare name, or an item directly under "/", parent stays empty although has_parent is 1;
  // callers must test the flag and not the text.
  size_t slash = p.rfind('/');
  if (slash != std::string::npos) std::memcpy(parent, p.c_str(), slash), parent[slash] = 0;
  return 0;
}

// Path, size and character format are checked for entries of any state, the format's own data only
// once the entry is identified. Returns 0 or the status of the first check that fails.
int inp_check_entry(const tav_inp_struc *inp) {
  size_t len = strnlen(inp->lib.path, sizeof inp->lib.path);
  // strnlen stops at the array size, so a len equal to that size means the path has no terminator.
  if (!(len > 0 && len < sizeof inp->lib.path)) INP_FAIL("len > 0 && len < sizeof (inp->lib.path)");
  if (!inp->lib.is_dir) {
    if (!(inp->lib.file_size >= 0)) INP_FAIL("inp->lib.file_size >= 0");
    if (!option_in(inp->lib.char_fmt, 0, 3)) INP_FAIL("0");
  }
  if (!inp->user.identify) return 0;
  tav_fmt_act_struc row;
  // Only the status counts: a format without a row in the three tables is refused before the
  // switch.
  if (inp_get_fmt_act(inp->user.format, &row) != 0) INP_FAIL("status == 0");
  switch (inp->user.format) {
    case TAV_FORMAT_GERBER:
    case TAV_FORMAT_PENTAX:
    case TAV_FORMAT_MUTOH:
      GEN_TRY(check_axy(inp));
      return check_wheel(inp->whlid);
    case TAV_FORMAT_GERBER_274X:
    case TAV_FORMAT_AUTO_PLOT:
      return check_axy(inp);
    case TAV_FORMAT_WHEEL:
      // A wheel file keeps its wheel in the union u, whereas Gerber entries refer to theirs
      // through whlid.
      return check_wheel(inp->u.wheel.whlid);
    case TAV_FORMAT_KORVEL: case TAV_FORMAT_QUIB: case TAV_FORMAT_IMAGE: case TAV_FORMAT_DPF:
    case TAV_FORMAT_EXCI: case TAV_FORMAT_HPGL1: case TAV_FORMAT_HPGL2: case TAV_FORMAT_POSTSCRIPT:
    case TAV_FORMAT_IPC356: case TAV_FORMAT_IPC356A:
      return 0;
    case TAV_FORMAT_DXF:
      if (!(inp->u.dxf.multiplier > 0)) INP_FAIL("inp->u.dxf.multiplier > 0");
      return 0;
    default:
      // Drill and rout formats are recognised by the helper instead of being listed. A format that
      // has a table row but is neither listed above nor NC fails below, so a new format needs a
      // place here too.
      if (tav_format_is_nc(inp->user.format)) {
        GEN_TRY(check_axy(inp));
        if (!option_in(inp->u.nc.slot[0].units, 0, 1)) INP_FAIL("0");
        return 0;
      }
      INP_FAIL("0");
  }
}

extern "C" {

// Overwrites the whole entry without freeing anything, so an entry that still owns an err_text
// must release it first. listing_record may be null; is_dir and file_size then keep their
// defaults.
int tav__inp_reset(tav_inp_struc *entry, const gen_dir_rec_struc *listing_record) try {
  GEN_CHECK(GEN_PTR_OK(entry), INP_ERR_INTERNAL);
  std::memset(static_cast<void *>(entry), 0, sizeof *entry);
  *entry = tav_inp_struc{};
  if (listing_record) {
    entry->lib.is_dir = listing_record->is_dir ? 1 : 0;
    entry->lib.file_size = listing_record->size;
  }
  GEN_TRY(tav__korvel_get_params(&entry->korvel));
  return 0;
} GEN_CATCH(INP_ERR_INTERNAL, INP_ERR_INTERNAL)

int tav__inp_create(const char *path, int list_option, tav_inp_struc **inp_p, int *num_inp_p) try {
  GEN_CHECK(GEN_PTR_OK(path) && GEN_PTR_OK(inp_p) && GEN_PTR_OK(num_inp_p), INP_ERR_INTERNAL);
  *inp_p = nullptr;
  *num_inp_p = 0;
  // "dir/" and "dir" name the same item; the listing is relative to the
  // item's parent, so the item's own name must be the last path part.
  std::string item = path;
  while (item.size() > 1 && item.back() == '/') item.pop_back();
  // Tested before the listing so that a missing item gets its own status and message.
  if (gen__unix_access(item.c_str(), 0) != 0) {
    gen__log_write_severity("ERROR", "@$@#tav_inp@$@#GENERAL@$@#359@$@#directory/file was not found - %s", path);
    return INP_ERR_NOT_FOUND;
  }
  gen_dir_rec_struc *records = nullptr;
  int count = 0;
  GEN_TRY(gen__fs_parse_dir_ml(item.c_str(), list_option, &records, &count));
  // An empty listing is no error: the caller gets 0 with a null list and a count of zero.
  if (count < 1) {
    gen__mem_free(records, 1, __FILE__, __LINE__);
    return 0;
  }
  auto *inp = static_cast<tav_inp_struc *>(gen__mem_calloc(count, sizeof(tav_inp_struc), 1, __FILE__, __LINE__));
  if (!inp) {
    gen__mem_free(records, 1, __FILE__, __LINE__);
    INP_FAIL("(inp) != ((void *)0)");
  }
  // For item "/data/job" base is "/data/", and a listed "job/a.gbr" becomes "/data/job/a.gbr". An
  // item without a slash has an empty base.
  size_t slash = item.rfind('/');
  std::string base = slash == std::string::npos ? std::string() : item.substr(0, slash + 1);
  // s holds the first failure and ends the loop, so both blocks are freed in one place below. n
  // counts the entries kept and falls behind i when items are skipped, which leaves no gaps in the
  // list.
  int s = 0, n = 0;
  for (int i = 0; i < count && s == 0; i++) {
    const char *rel = nullptr;
    s = gen__fs_parse_dir_get_path(records, count, i, &rel);
    if (s) break;
    std::string full = base + rel;
    if (full.size() > TAV_INP_PATH_LEN) {
      // A cut path would name another file: the item is left out.
      gen__log_write_severity("ERROR", "path longer than %d characters, skipped - %s", TAV_INP_PATH_LEN, full.c_str());
      continue;
    }
    if (!records[i].is_dir && gen__fs_file_type(full.c_str()) == 3) {
      // A pipe, device or socket (also through a link) would block or never
      // end when opened: only regular files are input.
      gen__log_write_severity("WARNING", "not a regular file, skipped - %s", full.c_str());
      continue;
    }
    // Must come before the path is copied, since the reset clears lib.path as well.
    s = tav__inp_reset(&inp[n], &records[i]);
    if (s) break;
    std::memcpy(inp[n].lib.path, full.c_str(), full.size() + 1);
    n++;
  }
  // The entries hold their own copies of path and size, so the records can go before s is looked
  // at.
  gen__mem_free(records, 1, __FILE__, __LINE__);
  if (s) {
    gen__mem_free(inp, 1, __FILE__, __LINE__);
    return gen__log_status_check(s, __FILE__, __LINE__);
  }
  // When every item was skipped, the result is the same as for an empty listing.
  if (n == 0) {
    gen__mem_free(inp, 1, __FILE__, __LINE__);
    return 0;
  }
  std::qsort(inp, n, sizeof *inp, inp_cmp_entries);
  *inp_p = inp;
  *num_inp_p = n;
  return 0;
} GEN_CATCH(INP_ERR_INTERNAL, INP_ERR_INTERNAL)

int tav__inp_free(tav_inp_struc *inp, int num_inp) try {
  // num_inp must be the count that came with the list: the loop frees that many err_text blocks
  // before the array itself goes. A negative count frees nothing, while zero still frees the
  // array.
  if (!inp || num_inp < 0) return 0;
  for (int i = 0; i < num_inp; i++) {
    gen__mem_free(inp[i].err_text, 1, __FILE__, __LINE__);
    inp[i].err_text = nullptr;
  }
  gen__mem_free(inp, 1, __FILE__, __LINE__);
  return 0;
} GEN_CATCH(INP_ERR_INTERNAL, INP_ERR_INTERNAL)

int tav__inp_verify(tav_inp_struc *inp, int num_inp) try {
  GEN_CHECK(num_inp >= 0 && (num_inp == 0 || GEN_PTR_OK(inp)), INP_ERR_INTERNAL);
  for (int i = 0; i < num_inp; i++) {
    // The first illegal entry ends the check and its status is returned; entries after it are not
    // looked at. The serial in the message counts from 0.
    int s = inp_check_entry(&inp[i]);
    if (s) {
      gen__log_write_severity("ERROR", "@$@#tav_inp@$@#GENERAL@$@#1756@$@#Illegal input structure (serial = %d).\nPath - %s",
                              i, inp[i].lib.path);
      return s;
    }
  }
  return 0;
} GEN_CATCH(INP_ERR_INTERNAL, INP_ERR_INTERNAL)

int tav__inp_move_path(tav_inp_struc *inp, int num_inp, const char *new_path) try {
  GEN_CHECK(GEN_PTR_OK(new_path), INP_ERR_INTERNAL);
  if (num_inp < 1) return 0;
  GEN_CHECK(GEN_PTR_OK(inp), INP_ERR_INTERNAL);
  // The path of entry 0 is the old directory. Only lengths are compared below, so the caller must
  // pass a list whose other entries lie under entry 0. With "/a/job" first and new_path "/b/j2",
  // dir_len is 6 and "/a/job/x.gbr" becomes "/b/j2/x.gbr".
  std::string prefix(inp[0].lib.path, strnlen(inp[0].lib.path, TAV_INP_PATH_LEN));
  size_t dir_len = prefix.size();
  GEN_CHECK(dir_len > 0, INP_ERR_INTERNAL);
  // Every entry is checked before any moves, so a refusal leaves the list
  // as it was.
  size_t new_len = std::strlen(new_path);
  for (int i = 0; i < num_inp; i++) {
    size_t len = std::strlen(inp[i].lib.path);
    GEN_CHECK(len >= dir_len, INP_ERR_INTERNAL);
    if (new_len + (len - dir_len) > TAV_INP_PATH_LEN) {
      gen__log_write_severity("ERROR", "path longer than %d characters - %s%s", TAV_INP_PATH_LEN, new_path,
                              inp[i].lib.path + dir_len);
      INP_FAIL("strlen(path) <= sizeof(inp->lib.path) - 1");
    }
  }
  for (int i = 0; i < num_inp; i++) {
    // The new path is built in a string first because its tail is read from the same buffer that
    // is then overwritten. Entry 0 changes in the first pass, which does no harm as dir_len was
    // taken before.
    std::string moved = std::string(new_path) + (inp[i].lib.path + dir_len);
    std::memcpy(inp[i].lib.path, moved.c_str(), moved.size() + 1);
  }
  return 0;
} GEN_CATCH(INP_ERR_INTERNAL, INP_ERR_INTERNAL)

} // extern "C"

// Writes the list to the log and changes nothing. Format lines appear only for identified entries,
// the number format for any file whose characters are not OTHER_CHAR.
int inp_log_entries(const tav_inp_struc *inp, int num_inp) {
  GEN_CHECK(num_inp >= 0 && (num_inp == 0 || GEN_PTR_OK(inp)), INP_ERR_INTERNAL);
  // Indexed by axy.zeroes, the zeroes that are omitted: 1 is leading, 2 is trailing.
  static const char *const zeroes[] = {"none", "leading", "trailing"};
  for (int i = 0; i < num_inp; i++) {
    const tav_inp_struc &e = inp[i];
    gen__log_write_severity("NONE", "@$@#tav_inp@$@#GENERAL@$@#3355@$@#Path = %s, (%s,%s)\n", e.lib.path,
                            gen__nls_nlst(e.lib.is_dir ? "dir" : "file"),
                            e.lib.is_dir ? "" : char_fmt_name(e.lib.char_fmt));
    if (e.user.identify) {
      int f = e.user.format;
      gen__log_write_severity("NONE", "@$@#tav_inp@$@#GENERAL@$@#3360@$@#    Format = %s%s\n",
                              f >= 0 && f < TAV_NUM_FORMATS ? tav_format_names[f] : "?",
                              e.user.visible ? "" : gen__nls_nlst(", invisible"));
      if (f == TAV_FORMAT_WHEEL)
        gen__log_write_severity("NONE", "@$@#tav_inp@$@#GENERAL@$@#3371@$@#Wheel template = %s\n",
                                e.u.wheel.template_);
      if (f == TAV_FORMAT_PDA)
        gen__log_write_severity("NONE", "@$@#tav_inp@$@#GENERAL@$@#3366@$@#    Tool units = %s, %s\n",
                                gen__nls_nlst(e.u.nc.slot[0].units ? "mm" : "inch"),
                                gen__nls_nlst(e.u.nc.slot[0].drill ? "Drill" : "Rout"));
    }
    if (!e.lib.is_dir && e.lib.char_fmt != OTHER_CHAR) {
      const tav_axy_struc &a = e.lib.axy;
      gen__log_write_severity("NONE", "@$@#tav_inp@$@#GENERAL@$@#3377@$@#    axy parameters : %s, %s, %s, %d.%d, %c, %s\n",
                              a.zeroes >= 0 && a.zeroes <= 2 ? gen__nls_nlst(zeroes[a.zeroes]) : "",
                              gen__nls_nlst(a.units ? "mm" : "inch"),
                              gen__nls_nlst(a.coord ? "incremental" : "absolute"), a.nf[0], a.nf[1], a.sep,
                              gen__nls_nlst(a.decimal ? "decimal" : "non-decimal"));
    }
    gen__log_write_severity("NONE", "\n");
  }
  return 0;
}
