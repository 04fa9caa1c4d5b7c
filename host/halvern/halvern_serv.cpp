// Output files of the job-file library: the naming rule of writers' files and
// output streams that end lines with CR LF (a stdio cookie stream over the
// real file). Job paths, names and checklists are in the other halvern files.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dml/dml.h"
#include "gen/gen.h"
#include "halvern/halvern.h"
#include "tav_out.h"

namespace {

constexpr size_t SERV_PATH_MAX = 1024;
constexpr size_t SERV_BUFFER = 1 << 18;   // bytes of a stream's buffer

// One open output stream: the real file and what the CR LF filter needs.
struct serv_stream {
  FILE *self = nullptr;   // the cookie stream handed to the writer
  FILE *file = nullptr;
  std::string path;       // the file written
  std::string final_path; // a temporary file: the name it takes when closed complete
  bool unnamed = false;   // the temporary file has no name of its own (path is final_path)
  bool raw = false;       // bytes reach the file as they are written (no CR LF pass)
  bool sync = false;      // on disk before it takes its name
  bool last_cr = false;   // last byte written was '\r'
  bool failed = false;    // a write to the real file failed
  int error = 0;          // errno of the failed write
  bool closing = false;   // tav__serv_close_file closes it and frees the record
  std::unique_ptr<char[]> buffer;   // the cookie stream's buffer: stdio takes no size without one
};

std::map<FILE *, serv_stream *> &serv_streams() {
  static std::map<FILE *, serv_stream *> m;
  return m;
}

std::vector<std::string> &serv_written() {
  static std::vector<std::string> v;
  return v;
}

void serv_forget_written(const std::string &path) {
  auto &v = serv_written();
  for (size_t i = v.size(); i-- > 0;)
    if (v[i] == path) {
      v.erase(v.begin() + (long)i);
      return;
    }
}

// Room for the converted bytes of one write: at most twice the bytes, and
// the slack of one whole short copy.
char *serv_room(size_t size) {
  thread_local std::unique_ptr<char[]> buf;
  thread_local size_t cap = 0;
  if (cap < 2 * size + 64) {
    cap = std::max<size_t>(2 * size + 64, 1u << 16);
    buf.reset(new char[cap]);
  }
  return buf.get();
}

// The next '\n' from p, or end.
inline const char *serv_next_lf(const char *p, const char *end) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  for (; p + 16 <= end; p += 16) {
    unsigned m = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), lf));
    if (m) return p + __builtin_ctz(m);
  }
#endif
  const void *q = std::memchr(p, '\n', (size_t)(end - p));
  return q ? static_cast<const char *>(q) : end;
}

// True when every '\n' of [p, end) follows a '\r' (before p: last_cr).
// Writers that end their lines with CR LF themselves pass through unchanged.
bool serv_all_crlf(const char *p, const char *end, bool last_cr) {
  if (p == end) return true;
  if (*p == '\n' && !last_cr) return false;
  const char *q = p + 1;   // from here on the byte before is in the buffer
#if defined(__SSE2__)
  // Each byte beside the one before it: 64 bytes a turn, a '\n' whose
  // neighbour is not a '\r' marks the block.
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  auto bad = [&](const char *at) {
    __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
    __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at - 1));
    return _mm_andnot_si128(_mm_cmpeq_epi8(before, cr), _mm_cmpeq_epi8(here, lf));
  };
  for (; q + 64 <= end; q += 64) {
    __m128i any = _mm_or_si128(_mm_or_si128(bad(q), bad(q + 16)), _mm_or_si128(bad(q + 32), bad(q + 48)));
    if (_mm_movemask_epi8(any)) return false;
  }
#endif
  for (; q < end; q++)
    if (*q == '\n' && q[-1] != '\r') return false;
  return true;
}

// The bytes to the real file, a '\r' put before each '\n' that lacks one;
// crlf: the caller knows there is none such. False when the write failed.
bool serv_put(serv_stream *s, const char *buf, size_t size, bool crlf) {
  if (s->failed) return false;
  crlf = crlf || s->raw;
  const char *out = buf;
  size_t n = size;
  if (!crlf && !serv_all_crlf(buf, buf + size, s->last_cr)) {
    // The bytes with '\r' put before every '\n' that lacks one, written at once.
    char *room = serv_room(size), *o = room;
    const char *start = buf, *end = buf + size;
    // Lines are short: a run is copied as 32 bytes at once where the input holds them.
    auto copy = [&](const char *from, const char *to) {
      size_t k = (size_t)(to - from);
      if (k <= 32 && from + 32 <= end) std::memcpy(o, from, 32);
      else std::memcpy(o, from, k);
      o += k;
    };
    for (const char *p = serv_next_lf(buf, end); p < end; p = serv_next_lf(p + 1, end)) {
      bool has_cr = p > buf ? p[-1] == '\r' : s->last_cr;
      if (!has_cr) {
        copy(start, p);
        *o++ = '\r';
        start = p;
      }
    }
    copy(start, end);
    out = room;
    n = (size_t)(o - room);
  }
  if (std::fwrite(out, 1, n, s->file) != n) {
    s->failed = true;
    s->error = errno;
    return false;
  }
  if (size) s->last_cr = buf[size - 1] == '\r';
  return true;
}

ssize_t serv_write(void *cookie, const char *buf, size_t size) {
  return serv_put(static_cast<serv_stream *>(cookie), buf, size, false) ? (ssize_t)size : 0;
}

// Closing the cookie stream closes the real file; a temporary file is renamed
// to its name by tav__serv_close_file (a plain fclose leaves it in place).
int serv_close(void *cookie) {
  auto *s = static_cast<serv_stream *>(cookie);
  if (std::fclose(s->file) != 0 && !s->failed) {
    s->failed = true;
    s->error = errno;
  }
  int rc = s->failed ? EOF : 0;
  serv_streams().erase(s->self);   // also when the writer closed it with fclose
  if (rc == 0 && s->final_path.empty()) serv_written().push_back(s->path);
  // Never given its name: not complete (an unnamed file is gone with its descriptor).
  if (!s->closing && !s->final_path.empty() && !s->unnamed) std::remove(s->path.c_str());
  if (!s->closing) delete s;   // a plain fclose of the writer; else tav__serv_close_file finishes it
  return rc;
}

bool serv_has_slash(const char *text) { return text && std::strchr(text, '/'); }

// "<job>-<step>" of a step; false when the id is not a step of a job.
bool serv_job_step(int stpid, std::string &base) {
  if (!dml_id_ok(stpid, DML_ENT_TYPE_STP)) return false;
  int jobid = -1;
  if (dml__data_id2parent(stpid, &jobid, nullptr) != 0 || !dml_id_ok(jobid, DML_ENT_TYPE_JOB)) return false;
  char job[DML_NAME_LEN + 1], step[DML_NAME_LEN + 1];
  if (dml__data_id2name(jobid, job) != 0 || dml__data_id2name(stpid, step) != 0) return false;
  base = std::string(job) + "-" + step;
  return true;
}

// <prefix><base>[.<ext>]<suffix>, or a status.
int serv_file_name(const tav_out_params_struc *out, const char *name, const char *extension,
                   std::string &file) {
  std::string base;
  if (name && *name) base = name;
  else if (!serv_job_step(out->stpid, base)) return HALVERN_ERR_INTERNAL;
  // Prefix and suffix stay inside the output folder, like the base name.
  if (serv_has_slash(base.c_str()) || serv_has_slash(extension) || serv_has_slash(out->prefix) ||
      serv_has_slash(out->suffix))
    return HALVERN_ERR_NAME;
  file.assign(out->prefix, strnlen(out->prefix, sizeof out->prefix));
  file += base;
  if (extension && *extension) {
    file += '.';
    file += extension;
  }
  file.append(out->suffix, strnlen(out->suffix, sizeof out->suffix));
  if (file.size() >= SERV_PATH_MAX) return HALVERN_ERR_NAME;
  return 0;
}

// The folder of a path ("." for a bare name).
std::string serv_folder(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A file that could not be created: the user error names the folder when
// it is the folder that is missing, else the file and the system's reason.
int serv_open_failed(const std::string &path, int error) {
  struct stat st;
  std::string dir = serv_folder(path);
  if (error == ENOENT && ::stat(dir.c_str(), &st) != 0 && errno == ENOENT)
    gen__err_ext(HALVERN_ERR_OPEN, "output folder does not exist - %s", dir.c_str());
  else
    gen__err_ext(HALVERN_ERR_OPEN, "unable to open file - %s (%s)", path.c_str(), std::strerror(error));
  return HALVERN_ERR_OPEN;
}

// Gives a complete temporary file the name it was opened for: a named one by
// a rename, an unnamed one by a link (beside the name first when the name is
// taken, then renamed onto it). A link at the name is replaced, never
// followed. Returns 0 or the errno of the failed call.
int serv_take_name(serv_stream *s) {
  if (!s->unnamed) return std::rename(s->path.c_str(), s->final_path.c_str()) == 0 ? 0 : errno;
  std::string proc = "/proc/self/fd/" + std::to_string(::fileno(s->file));
  if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, s->final_path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != EEXIST) return errno;
  for (int attempt = 0; attempt < 100; attempt++) {
    std::string temp = s->final_path + "." + std::to_string(::getpid()) + "." + std::to_string(attempt);
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    if (std::rename(temp.c_str(), s->final_path.c_str()) == 0) return 0;
    int e = errno;
    ::unlink(temp.c_str());
    return e;
  }
  return EEXIST;
}

// The folder's entry of a file that took its name, on disk.
int serv_sync_folder(const std::string &path) {
  int dfd = ::open(serv_folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return 0;
  int e = ::fsync(dfd) != 0 && errno != EINVAL ? errno : 0;
  ::close(dfd);
  return e;
}

} // namespace

extern "C" {

// How a temporary file is written: its bytes as they are (raw), on disk
// before it takes its name (sync).
struct serv_form {
  bool raw = false, sync = false;
};

static int serv_open(const char *path, const char *final_path, FILE *real, FILE **stream, bool unnamed = false,
                     serv_form form = serv_form{}) {
  auto *s = new serv_stream;
  s->file = real;
  s->path = path;
  if (final_path) s->final_path = final_path;
  s->unnamed = unnamed;
  s->raw = form.raw;
  s->sync = form.sync;
  cookie_io_functions_t io{};
  io.write = serv_write;
  io.close = serv_close;
  FILE *fp = fopencookie(s, "w", io);
  if (!fp) {
    std::fclose(real);
    if (!unnamed) std::remove(path);
    delete s;
    gen__err_ext(HALVERN_ERR_OPEN, "unable to open file - %s (%s)", final_path ? final_path : path,
                 std::strerror(ENOMEM));
    return HALVERN_ERR_OPEN;
  }
  // A large buffer on the writer's stream: writers put out many short
  // records, and each filled buffer is one pass of the line-end conversion
  // and one write. The real file needs none of its own: each pass is
  // written to it at once.
  std::setvbuf(real, nullptr, _IONBF, 0);
  s->buffer.reset(new char[SERV_BUFFER]);
  std::setvbuf(fp, s->buffer.get(), _IOFBF, SERV_BUFFER);
  s->self = fp;
  serv_streams()[fp] = s;
  *stream = fp;
  return 0;
}

int tav__serv_open_path(const char *path, FILE **stream) try {
  GEN_CHECK(GEN_PTR_OK(stream), HALVERN_ERR_INTERNAL);
  *stream = nullptr;
  GEN_CHECK(GEN_PTR_OK(path) && *path, HALVERN_ERR_INTERNAL);
  FILE *real = std::fopen(path, "wb");
  if (!real) return serv_open_failed(path, errno);
  return serv_open(path, nullptr, real, stream);
} GEN_CATCH(HALVERN_ERR_INTERNAL, HALVERN_ERR_INTERNAL)

// The temporary road of tav__serv_open_temp and tav__serv_open_document.
static int serv_open_temp(const char *path, FILE **stream, serv_form form) {
  GEN_CHECK(GEN_PTR_OK(stream), HALVERN_ERR_INTERNAL);
  *stream = nullptr;
  GEN_CHECK(GEN_PTR_OK(path) && *path, HALVERN_ERR_INTERNAL);
  // A device, a pipe or a folder at the name is opened as it is (a folder
  // then fails at once). A link is not followed: the complete file replaces it.
  struct stat st;
  if (::lstat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    GEN_TRY(tav__serv_open_path(path, stream));
    if (form.raw) serv_streams()[*stream]->raw = true;
    return 0;
  }
  // An unnamed file of the folder where the file system has them (it can be
  // given its name only through /proc): a writer that is killed leaves
  // nothing. Else a temporary name beside the file.
  std::string temp;
  int fd = -1;
  bool unnamed = false;
  if (::access("/proc/self/fd", X_OK) == 0) {
    fd = ::open(serv_folder(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return serv_open_failed(path, errno);
    unnamed = fd >= 0;
  }
  if (fd < 0) {
    temp = std::string(path) + ".XXXXXX";
    fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return serv_open_failed(path, errno);
    // The file gets the permissions of any file opened for writing, not the
    // owner-only ones of a temporary file.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }
  FILE *real = fdopen(fd, "wb");
  if (!real) {
    int e = errno;
    ::close(fd);
    if (!temp.empty()) std::remove(temp.c_str());
    return serv_open_failed(path, e);
  }
  return serv_open(unnamed ? path : temp.c_str(), path, real, stream, unnamed, form);
}

int tav__serv_open_temp(const char *path, FILE **stream) try {
  return serv_open_temp(path, stream, serv_form{});
} GEN_CATCH(HALVERN_ERR_INTERNAL, HALVERN_ERR_INTERNAL)

int tav__serv_open_document(const char *path, FILE **stream) try {
  return serv_open_temp(path, stream, serv_form{true, true});
} GEN_CATCH(HALVERN_ERR_INTERNAL, HALVERN_ERR_INTERNAL)

static int serv_open_named(const tav_out_params_struc *out, const char *name, const char *extension,
                           FILE **stream, bool temp) {
  GEN_CHECK(GEN_PTR_OK(stream), HALVERN_ERR_INTERNAL);
  *stream = nullptr;
  GEN_CHECK(GEN_PTR_OK(out), HALVERN_ERR_INTERNAL);
  std::string file;
  int status = serv_file_name(out, name, extension, file);
  if (status == HALVERN_ERR_NAME)
    gen__err_ext(status, "output file name refused - %s%s%s%s%s (no '/' in the parts, below %d characters)",
                 out->prefix, name ? name : "", extension && *extension ? "." : "", extension ? extension : "",
                 out->suffix, (int)SERV_PATH_MAX);
  if (status) return gen__log_status_check(status, __FILE__, __LINE__);
  std::string path(out->dir_path, strnlen(out->dir_path, sizeof out->dir_path));
  if (path.empty()) {
    gen__err_ext(HALVERN_ERR_NAME, "no output folder given for %s", file.c_str());
    return HALVERN_ERR_NAME;
  }
  path += '/';
  path += file;
  if (path.size() >= SERV_PATH_MAX) {
    gen__err_ext(HALVERN_ERR_NAME, "output path too long - %s", path.c_str());
    return HALVERN_ERR_NAME;
  }
  return temp ? tav__serv_open_temp(path.c_str(), stream) : tav__serv_open_path(path.c_str(), stream);
}

int tav__serv_open_file(const tav_out_params_struc *out, const char *name, const char *extension,
                        FILE **stream) try {
  return serv_open_named(out, name, extension, stream, false);
} GEN_CATCH(HALVERN_ERR_INTERNAL, HALVERN_ERR_INTERNAL)

int tav__serv_open_file_temp(const tav_out_params_struc *out, const char *name, const char *extension,
                             FILE **stream) try {
  return serv_open_named(out, name, extension, stream, true);
} GEN_CATCH(HALVERN_ERR_INTERNAL, HALVERN_ERR_INTERNAL)

const char *tav__serv_file_name(const tav_out_params_struc *out, const char *extension) {
  static std::string name;
  if (!GEN_PTR_OK(out)) return nullptr;
  std::string file;
  if (serv_file_name(out, nullptr, extension, file) != 0) return nullptr;
  name = file;
  return name.c_str();
}

const char *tav__serv_stream_path(FILE *stream) {
  auto it = serv_streams().find(stream);
  return it == serv_streams().end() ? nullptr : it->second->path.c_str();
}

int tav__serv_write_block(FILE *stream, const char *bytes, size_t n, int lines_crlf) try {
  GEN_CHECK(GEN_PTR_OK(stream) && (n == 0 || GEN_PTR_OK(bytes)), HALVERN_ERR_INTERNAL);
  auto it = serv_streams().find(stream);
  if (it == serv_streams().end()) return std::fwrite(bytes, 1, n, stream) == n ? 0 : HALVERN_ERR_WRITE;
  serv_stream *s = it->second;
  // What the stream's buffer holds goes first, through the same pass.
  if (std::fflush(stream) != 0) return HALVERN_ERR_WRITE;
  if (n == 0) return 0;
  // A first '\n' is only safe when the byte before it, already written, was a '\r'.
  bool crlf = lines_crlf && (bytes[0] != '\n' || s->last_cr);
  return serv_put(s, bytes, n, crlf) ? 0 : HALVERN_ERR_WRITE;
} GEN_CATCH(HALVERN_ERR_INTERNAL, HALVERN_ERR_INTERNAL)

int tav__serv_close_file(FILE *stream, int discard) try {
  if (!stream) return 0;
  auto it = serv_streams().find(stream);
  serv_stream *s = it != serv_streams().end() ? it->second : nullptr;
  std::string path = s ? s->path : "", final_path = s ? s->final_path : "";
  bool unnamed = s && s->unnamed, sync = s && s->sync;
  bool failed = std::ferror(stream) != 0;
  int error = 0;
  // A complete temporary file takes its name before it is closed (an unnamed
  // one has no other until then): all its bytes written, on disk when asked.
  bool named = false;
  if (s && !failed && !discard && !final_path.empty()) {
    if (std::fflush(stream) != 0 || s->failed) failed = true;
    else if (sync && ::fsync(::fileno(s->file)) != 0 && errno != EINVAL) failed = true, error = errno;
    else if ((error = serv_take_name(s)) != 0) failed = true;
    else named = true;
  }
  if (s) s->closing = true;
  if (std::fclose(stream) != 0) failed = true;   // the record outlives the close
  if (s) {
    if (!error) error = s->error;
    failed = failed || s->failed;
    delete s;
  }
  if (named && !failed && sync) error = serv_sync_folder(final_path), failed = error != 0;
  if (named && !failed) serv_written().push_back(final_path);
  // Only a regular file is ever removed (a stream may be on a device); a
  // file that took its name and then failed is removed under that name.
  std::string gone = named ? final_path : unnamed ? "" : path;
  struct stat st;
  if ((discard || failed) && !gone.empty() && ::lstat(gone.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    std::remove(gone.c_str());
  if (discard || failed) serv_forget_written(path);
  if (failed) {
    gen__err_ext(HALVERN_ERR_WRITE, "unable to write file - %s (%s)", final_path.empty() ? path.c_str() : final_path.c_str(),
                 std::strerror(error ? error : EIO));
    return HALVERN_ERR_WRITE;
  }
  return 0;
} GEN_CATCH(HALVERN_ERR_INTERNAL, HALVERN_ERR_INTERNAL)

const char *tav__serv_written_file(int index) {
  const auto &v = serv_written();
  return index >= 0 && (size_t)index < v.size() ? v[(size_t)index].c_str() : nullptr;
}

void tav__serv_clear_written(void) { serv_written().clear(); }

} // extern "C"
