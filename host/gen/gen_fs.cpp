// Files and folders: types and sizes, buffered files and lines, sorted
// listings, exclusive temporary names, directory creation and a recursive
// delete that never follows a symbolic link, and the thin system wrappers.
// Decompression of ".Z" files is in gen_fs_z.cpp.
#include "gen/gen.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Names handed out by gen__fs_tempname and still reserved as empty files.
std::set<std::string> &reserved_temps() { static std::set<std::string> s; return s; }

// Both callers fill st with stat, so a symbolic link is classed by its target. The value 0 is left
// free for gen__fs_file_type to report a missing path.
int type_of(const struct stat &st) {
  if (S_ISREG(st.st_mode)) return 1;
  if (S_ISDIR(st.st_mode)) return 2;
  return 3;
}

// Copies the whole text or nothing. The terminating zero must fit as well, so five characters need
// a size of at least 6, and on false dst is unchanged.
bool copy_out(char *dst, size_t size, const std::string &src) {
  if (!dst || size == 0 || src.size() >= size) return false;
  std::memcpy(dst, src.c_str(), src.size() + 1);
  return true;
}

char **make_list(const std::vector<std::string> &names) {
  // The extra zeroed slot ends the list with a null pointer, so it can be walked without the
  // count.
  char **list = static_cast<char **>(GEN_CALLOC(names.size() + 1, sizeof(char *)));
  if (!list) return nullptr;
  for (size_t i = 0; i < names.size(); i++) {
    list[i] = gen__str_dup_fn(names[i].c_str(), __FILE__, __LINE__);
    if (!list[i]) {
      // Entries 0 to i-1 were duplicated before the failure, and i is exactly their number.
      gen__str_list_text_free(list, static_cast<int>(i));
      return nullptr;
    }
  }
  return list;
}

// Entries of dir (without "." and ".."), unsorted. Returns false when the
// directory cannot be opened.
bool read_names(const char *dir, std::vector<std::string> &out) {
  DIR *d = opendir(dir);
  // Returning straight after the failed opendir keeps its errno intact, which gen__fs_dir reads to
  // tell a missing folder from other errors.
  if (!d) return false;
  while (struct dirent *e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    out.emplace_back(e->d_name);
  }
  closedir(d);
  return true;
}

// Walks the tree below abs (relative name rel) for gen__fs_parse_dir_ml.
int list_tree(const std::string &abs, const std::string &rel, bool recurse,
              std::vector<gen_dir_rec_struc> &out) {
  std::vector<std::string> names;
  // A subfolder that cannot be opened ends the whole walk with an error, so the caller gets no
  // partial listing.
  if (!read_names(abs.c_str(), names)) return GEN_ERR_SYSTEM;
  for (const auto &n : names) {
    std::string a = abs + "/" + n, r = rel + "/" + n;
    struct stat lst, st;
    if (lstat(a.c_str(), &lst) != 0) continue;  // vanished meanwhile
    bool is_link = S_ISLNK(lst.st_mode);
    // Size, time and is_dir describe the target of a link. When the target is missing, the data of
    // the link itself is used, so the entry is still listed.
    if (is_link && stat(a.c_str(), &st) != 0) st = lst;  // dangling link
    else if (!is_link) st = lst;
    gen_dir_rec_struc rec{};
    // A path too long for the record fails the listing instead of being stored cut off.
    if (r.size() >= sizeof rec.path) return GEN_ERR_INTERNAL;
    std::memcpy(rec.path, r.c_str(), r.size() + 1);
    rec.is_dir = S_ISDIR(st.st_mode) ? 1 : 0;
    rec.size = rec.is_dir ? 0 : static_cast<int64_t>(st.st_size);
    rec.mtime = static_cast<int64_t>(st.st_mtime);
    out.push_back(rec);
    // A link to a folder is recorded with is_dir set but not entered, since a link pointing back
    // up the tree would make the recursion endless.
    if (recurse && rec.is_dir && !is_link) {
      int s = list_tree(a, r, recurse, out);
      if (s) return s;
    }
  }
  return 0;
}

// Removes everything inside the open directory dfd; never follows a link.
int delete_inside(int dfd) {
  // The stream takes over dfd, and the closedir at the end closes it. If fdopendir fails, dfd is
  // still owned here and must be closed by hand.
  DIR *d = fdopendir(dfd);
  if (!d) {
    close(dfd);
    return GEN_ERR_SYSTEM;
  }
  // Names are collected before anything is removed, because deleting entries while readdir is
  // running may change what it returns.
  std::vector<std::string> names;
  while (struct dirent *e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  int status = 0;
  // One failure does not stop the loop. As much as possible is removed, and status carries the
  // latest error to the caller.
  for (const auto &n : names) {
    struct stat st;
    if (fstatat(dirfd(d), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry that has disappeared in the meantime is already in the wanted state, so it does
      // not count as an error.
      if (errno != ENOENT) status = GEN_ERR_SYSTEM;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      // Opening relative to the directory descriptor keeps the walk in this folder even if a
      // parent is renamed. O_NOFOLLOW makes the open fail if the name has become a link since
      // fstatat.
      int sub = openat(dirfd(d), n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        status = GEN_ERR_SYSTEM;
        continue;
      }
      int s = delete_inside(sub);
      if (s) status = s;
      // The subfolder must be empty by now. If something inside could not be removed, this call
      // fails too and status becomes GEN_ERR_SYSTEM.
      if (unlinkat(dirfd(d), n.c_str(), AT_REMOVEDIR) != 0) status = GEN_ERR_SYSTEM;
    } else if (unlinkat(dirfd(d), n.c_str(), 0) != 0 && errno != ENOENT) {
      status = GEN_ERR_SYSTEM;
    }
  }
  closedir(d);
  return status;
}

} // namespace

extern "C" {

// ---- types and sizes -------------------------------------------------------

int gen__fs_file_type(const char *path) {
  if (!path || !*path) return 0;
  struct stat st;
  // ENOTDIR means that a part of the path before the end is not a folder, so the path cannot exist
  // and counts as missing, as does a link without a target.
  if (stat(path, &st) != 0) return (errno == ENOENT || errno == ENOTDIR) ? 0 : GEN_ERR_SYSTEM;
  return type_of(st);
}

int gen__unix_file_type(const char *path) { return gen__fs_file_type(path); }

int64_t gen__fs_file_size(const char *path) {
  struct stat st;
  if (!path || stat(path, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

// ---- buffered files --------------------------------------------------------

FILE *gen__fs_fopen(const char *path, const char *mode, const char *, int) {
  if (!path || !mode) return nullptr;
  FILE *fp = std::fopen(path, mode);
  // Opening for writing or appending puts the name to use, so it stops being a reservation that a
  // later directory creation could replace.
  if (fp && mode[0] != 'r') reserved_temps().erase(path);
  return fp;
}

int gen__fs_fclose(FILE *fp, const char *, int) {
  if (!fp) return GEN_ERR_INTERNAL;
  return std::fclose(fp) == 0 ? 0 : GEN_ERR_SYSTEM;
}

// Reads one line without its line end into a buffer that is reused and grown across calls. Start
// with *line null and *cap 0, or with a block from the same allocator. At the end of the file got
// stays 0 and the buffer is not touched, while an empty line gives got 1 and "".
int gen__fs_read_line(FILE *fp, char **line, size_t *cap, int *got) {
  if (!fp || !line || !cap || !got) return GEN_ERR_INTERNAL;
  *got = 0;
  size_t len = 0;
  int c;
  while ((c = std::fgetc(fp)) != EOF) {
    // Room is needed for this character and the closing zero. With a capacity of 128, the
    // character at len 127 needs 129 bytes, so the buffer doubles to 256. The check precedes the
    // newline test so that an empty first line also has a buffer for its zero.
    if (len + 2 > *cap) {
      size_t ncap = *cap < 128 ? 128 : *cap * 2;
      char *p = static_cast<char *>(GEN_REALLOC(*line, ncap));
      if (!p) return GEN_ERR_NOMEM;
      *line = p;
      *cap = ncap;
    }
    if (c == '\n') {
      *got = 1;
      break;
    }
    (*line)[len++] = static_cast<char>(c);
    *got = 1;
  }
  if (std::ferror(fp)) return GEN_ERR_SYSTEM;
  if (*got) {
    // Drops the carriage return of a CRLF line end, also on a last line that has no newline.
    if (len > 0 && (*line)[len - 1] == '\r') len--;
    (*line)[len] = '\0';
  }
  return 0;
}

int gen__fs_file_read(const char *path, char **buffer, int64_t *length) {
  if (!path || !buffer || !length) return GEN_ERR_INTERNAL;
  *buffer = nullptr;
  *length = 0;
  FILE *fp = std::fopen(path, "rb");
  if (!fp) return errno == ENOENT ? GEN_ERR_NOT_FOUND : GEN_ERR_SYSTEM;
  std::string data;
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, fp)) > 0) data.append(chunk, n);
  // fread returns 0 both at the end and on an error, so the error flag decides, and it must be
  // read before the stream is closed.
  bool bad = std::ferror(fp);
  std::fclose(fp);
  if (bad) return GEN_ERR_SYSTEM;
  // The added zero lets text callers use the buffer as a string, and an empty file still yields a
  // valid block. length leaves the zero out.
  char *b = static_cast<char *>(GEN_MALLOC(data.size() + 1));
  if (!b) return GEN_ERR_NOMEM;
  std::memcpy(b, data.data(), data.size());
  b[data.size()] = '\0';
  *buffer = b;
  *length = static_cast<int64_t>(data.size());
  return 0;
}

// ---- listings ----------------------------------------------------------------

int gen__fs_dir(const char *dir, const char *pattern, char ***list, int *count, int mode) {
  if (!dir || !list || !count) return GEN_ERR_INTERNAL;
  *list = nullptr;
  *count = 0;
  std::vector<std::string> names, keep;
  if (!read_names(dir, names)) return errno == ENOENT ? GEN_ERR_NOT_FOUND : GEN_ERR_SYSTEM;
  for (const auto &n : names) {
    if (pattern && *pattern && !gen__str_cmp_w(n.c_str(), pattern)) continue;
    if (mode == 1 || mode == 2) {
      int t = gen__fs_file_type((std::string(dir) + "/" + n).c_str());
      if ((mode == 1 && t != 1) || (mode == 2 && t != 2)) continue;
    }
    keep.push_back(n);
  }
  std::sort(keep.begin(), keep.end());
  // No match is a success with a null list and a count of 0.
  if (keep.empty()) return 0;
  *list = make_list(keep);
  if (!*list) return GEN_ERR_NOMEM;
  *count = static_cast<int>(keep.size());
  return 0;
}

// With list_option 1 the direct entries of the folder are listed, otherwise the whole tree. The
// first record describes path itself, and a path that is not a folder gives just that one.
int gen__fs_parse_dir_ml(const char *path, int list_option, struct gen_dir_rec_struc **records,
                         int *count) {
  if (!path || !*path || !records || !count) return GEN_ERR_INTERNAL;
  *records = nullptr;
  *count = 0;
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  struct stat st;
  if (stat(p.c_str(), &st) != 0) return errno == ENOENT ? GEN_ERR_NOT_FOUND : GEN_ERR_SYSTEM;
  size_t slash = p.rfind('/');
  // Record paths start at the last part of the given path: "/a/b/" becomes "b", and its entries
  // are "b/x" and so on.
  std::string rel = slash == std::string::npos ? p : p.substr(slash + 1);
  std::vector<gen_dir_rec_struc> out;
  gen_dir_rec_struc top{};
  if (rel.size() >= sizeof top.path) return GEN_ERR_INTERNAL;
  std::memcpy(top.path, rel.c_str(), rel.size() + 1);
  top.is_dir = S_ISDIR(st.st_mode) ? 1 : 0;
  top.size = top.is_dir ? 0 : static_cast<int64_t>(st.st_size);
  top.mtime = static_cast<int64_t>(st.st_mtime);
  out.push_back(top);
  if (top.is_dir) {
    int s = list_tree(p, rel, list_option != 1, out);
    if (s) return s;
  }
  // Plain byte order puts a folder before its contents, but not directly before them: "a.txt"
  // sorts between "a" and "a/x", because '.' is lower than '/'.
  std::sort(out.begin(), out.end(), [](const gen_dir_rec_struc &a, const gen_dir_rec_struc &b) {
    return std::strcmp(a.path, b.path) < 0;
  });
  auto *recs = static_cast<gen_dir_rec_struc *>(GEN_MALLOC(out.size() * sizeof(gen_dir_rec_struc)));
  if (!recs) return GEN_ERR_NOMEM;
  std::memcpy(recs, out.data(), out.size() * sizeof(gen_dir_rec_struc));
  *records = recs;
  *count = static_cast<int>(out.size());
  return 0;
}

// The returned path points into the records and is valid as long as they are.
int gen__fs_parse_dir_get_path(const struct gen_dir_rec_struc *records, int count, int index,
                               const char **path) {
  if (!records || !path || index < 0 || index >= count) return GEN_ERR_INTERNAL;
  *path = records[index].path;
  return 0;
}

int gen__fs_dir_time(const char *path, int, int64_t *time1, int64_t *time2) {
  struct stat st;
  if (!path || stat(path, &st) != 0) return GEN_ERR_NOT_FOUND;
  if (time1) *time1 = static_cast<int64_t>(st.st_mtime);
  // st_ctime is the time of the last status change, such as a new mode or owner, not the time of
  // creation.
  if (time2) *time2 = static_cast<int64_t>(st.st_ctime);
  return 0;
}

// ---- temporary names, creation and deletion ----------------------------------

int gen__fs_tempname(const char *dir, const char *prefix, char *name_out) {
  if (!name_out) return GEN_ERR_INTERNAL;
  name_out[0] = '\0';
  std::string d = (dir && *dir) ? dir : gen__tamix_get_tmp();
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  std::string pre = (prefix && *prefix) ? prefix : "tav";
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100000; attempt++) {
    char tail[64];
    // The process id separates running processes and the counter separates calls, for example
    // "tav_1234_0" and then "tav_1234_1". Each attempt uses up a number, so a name that exists is
    // not tried again.
    std::snprintf(tail, sizeof tail, "_%ld_%u", static_cast<long>(getpid()), counter++);
    std::string name = d + "/" + pre + tail;
    if (name.size() >= GEN_PATH_MAX) return GEN_ERR_INTERNAL;
    // O_EXCL makes the check and the creation one step: an existing name fails with EEXIST and the
    // loop moves on.
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      close(fd);
      reserved_temps().insert(name);
      std::memcpy(name_out, name.c_str(), name.size() + 1);
      return 0;
    }
    if (errno != EEXIST) return GEN_ERR_SYSTEM;
  }
  return GEN_ERR_EXISTS;
}

// Creates the missing folders from the top down. With flag 1 the path names a file, and its last
// part is left out: "a/b/c.txt" creates "a" and "a/b".
int gen__fs_create_dir(const char *path, int mode, int flag, int *created) {
  if (created) *created = 0;
  if (!path || !*path) return GEN_ERR_INTERNAL;
  std::string p = path;
  if (flag == 1) {
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return 0;  // the current directory
    p = p.substr(0, slash);
    // The file lies directly under the root, so there is nothing to create.
    if (p.empty()) return 0;
  }
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // Each stop at a slash or at the end yields one prefix: for "a/b", i = 1 gives "a" and i = 3
  // gives "a/b". Starting at 1 avoids an empty prefix for absolute paths.
  for (size_t i = 1; i <= p.size(); i++) {
    if (i < p.size() && p[i] != '/') continue;
    std::string part = p.substr(0, i);
    // A name reserved by gen__fs_tempname (still an empty file) becomes a
    // directory.
    if (reserved_temps().count(part)) {
      struct stat st;
      // A file that has been written to since is kept. The mkdir below then meets it and the call
      // ends with GEN_ERR_EXISTS.
      if (lstat(part.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
        unlink(part.c_str());
      reserved_temps().erase(part);
    }
    if (mkdir(part.c_str(), static_cast<mode_t>(mode)) == 0) {
      // created reports on the final folder; new parents alone do not set it.
      if (i == p.size() && created) *created = 1;
      continue;
    }
    if (errno != EEXIST) return GEN_ERR_SYSTEM;
    struct stat st;
    // stat follows links, so a link to a folder is accepted as an existing part of the path.
    if (stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return GEN_ERR_EXISTS;
  }
  return 0;
}

int gen__fs_deldir(const char *path, int flag) {
  if (!path || !*path) return GEN_ERR_INTERNAL;
  struct stat st;
  // lstat looks at the name itself, so a link to a folder takes the unlink branch and its target
  // keeps its contents.
  if (lstat(path, &st) != 0) return errno == ENOENT ? GEN_ERR_NOT_FOUND : GEN_ERR_SYSTEM;
  if (!S_ISDIR(st.st_mode)) {
    // A link (to a directory or not) or a file: only the name goes.
    reserved_temps().erase(path);
    return unlink(path) == 0 ? 0 : GEN_ERR_SYSTEM;
  }
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return GEN_ERR_SYSTEM;
  int status = delete_inside(fd);
  if (status) return status;
  // Flag 1 empties the folder but keeps it.
  if (flag == 1) return 0;
  return rmdir(path) == 0 ? 0 : GEN_ERR_SYSTEM;
}

// ---- system wrappers ---------------------------------------------------------

int gen__unix_access(const char *path, int mode) {
  if (!path) return GEN_ERR_INTERNAL;
  return access(path, mode) == 0 ? 0 : -1;
}

int gen__unix_unlink(const char *path) {
  if (!path) return GEN_ERR_INTERNAL;
  // The reservation goes first, so a file created later under this name is not taken for a
  // placeholder.
  reserved_temps().erase(path);
  return unlink(path) == 0 ? 0 : (errno == ENOENT ? GEN_ERR_NOT_FOUND : GEN_ERR_SYSTEM);
}

// Creates a single level, unlike gen__fs_create_dir, and reports an existing name as
// GEN_ERR_EXISTS even if it is a folder.
int gen__unix_mkdir(const char *path, int mode) {
  if (!path) return GEN_ERR_INTERNAL;
  if (reserved_temps().count(path)) {  // a reserved temporary name becomes the directory
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) unlink(path);
    reserved_temps().erase(path);
  }
  if (mkdir(path, static_cast<mode_t>(mode)) == 0) return 0;
  return errno == EEXIST ? GEN_ERR_EXISTS : GEN_ERR_SYSTEM;
}

// O_CLOEXEC is added to the caller's flags so that programs started by this process do not inherit
// the descriptor. mode matters when the flags ask for creation, and a failure leaves *fd at -1.
int gen__unix_open(const char *path, int flags, int mode, int *fd) {
  if (!path || !fd) return GEN_ERR_INTERNAL;
  *fd = open(path, flags | O_CLOEXEC, mode);
  return *fd >= 0 ? 0 : (errno == ENOENT ? GEN_ERR_NOT_FOUND : GEN_ERR_SYSTEM);
}

// Repeats short reads until the buffer is full, so a successful call with got below size means the
// end of the input was reached. After an error got still tells how many bytes were stored.
int gen__unix_read(int fd, void *buf, size_t size, int64_t *got) {
  if (!buf || !got) return GEN_ERR_INTERNAL;
  size_t total = 0;
  while (total < size) {
    ssize_t n = read(fd, static_cast<char *>(buf) + total, size - total);
    if (n < 0) {
      // A signal interrupted the call before any data arrived, so the same read is repeated.
      if (errno == EINTR) continue;
      *got = static_cast<int64_t>(total);
      return GEN_ERR_SYSTEM;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  *got = static_cast<int64_t>(total);
  return 0;
}

int gen__unix_close(int fd) { return close(fd) == 0 ? 0 : GEN_ERR_SYSTEM; }

int gen__unix_file_info(const char *path, struct gen_file_info_struc *info) {
  if (!path || !info) return GEN_ERR_INTERNAL;
  struct stat st;
  if (stat(path, &st) != 0) return errno == ENOENT ? GEN_ERR_NOT_FOUND : GEN_ERR_SYSTEM;
  info->type = type_of(st);
  // The mask removes the file type bits and keeps the permissions with the set-id and sticky bits.
  info->mode = static_cast<int>(st.st_mode & 07777);
  info->size = static_cast<int64_t>(st.st_size);
  info->mtime = static_cast<int64_t>(st.st_mtim.tv_sec);
  info->mtime_ns = static_cast<int64_t>(st.st_mtim.tv_nsec);
  return 0;
}

// The answer is in state: 1 for a folder, -2 for something else, -1 for a missing path. All three
// return 0, and an error means that the path could not be examined.
int gen__unix_path_is_dir(const char *path, int *state) {
  if (!path || !state) return GEN_ERR_INTERNAL;
  struct stat st;
  if (stat(path, &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return GEN_ERR_SYSTEM;
    *state = -1;
    return 0;
  }
  *state = S_ISDIR(st.st_mode) ? 1 : -2;
  return 0;
}

// slash points into text itself, or is null when there is none, which is still a success.
int gen__unix_find_last_slash_pointer(const char *text, const char **slash) {
  if (!text || !slash) return GEN_ERR_INTERNAL;
  *slash = std::strrchr(text, '/');
  return 0;
}

// Turns backslashes into slashes and joins runs of them, so "a\b//c" becomes "a/b/c". A single
// slash at the end stays. The result is built apart from the input, so both arguments may be the
// same buffer, which needs GEN_PATH_MAX bytes.
int gen__unix_adjust_path(const char *path, char *path_out, int) {
  if (!path || !path_out) return GEN_ERR_INTERNAL;
  std::string out;
  for (const char *p = path; *p; p++) {
    char c = *p == '\\' ? '/' : *p;
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  if (!copy_out(path_out, GEN_PATH_MAX, out)) return GEN_ERR_INTERNAL;
  return 0;
}

void *gen__unix_opendir(const char *path) { return path ? opendir(path) : nullptr; }

// Unlike read_names, this also returns "." and "..". The name belongs to the directory stream, so
// copy it before the next read or the close. Null stands for the end as well as for an error.
const char *gen__unix_readdir(void *dir) {
  if (!dir) return nullptr;
  struct dirent *e = readdir(static_cast<DIR *>(dir));
  return e ? e->d_name : nullptr;
}

int gen__unix_closedir(void *dir) {
  if (!dir) return GEN_ERR_INTERNAL;
  return closedir(static_cast<DIR *>(dir)) == 0 ? 0 : GEN_ERR_SYSTEM;
}

} // extern "C"
