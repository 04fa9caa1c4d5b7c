// Output files of the job-file library: the naming rule of writers' files and
// output streams that end lines with CR LF (a stdio cookie stream over the
// real file). Job paths, names and checklists are in the other halvern files.
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "dml/dml.h"
#include "gen/gen.h"
#include "halvern/halvern.h"
#include "tav_out.h"

namespace {

constexpr size_t SERV_PATH_MAX = 1024;

// One open output stream: the real file and what the CR LF filter needs.
struct serv_stream {
  FILE *self = nullptr;   // the cookie stream handed to the writer
  FILE *file = nullptr;
  std::string path;
  bool last_cr = false;   // last byte written was '\r'
  bool failed = false;    // a write to the real file failed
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

ssize_t serv_write(void *cookie, const char *buf, size_t size) {
  auto *s = static_cast<serv_stream *>(cookie);
  if (s->failed) return 0;
  // Copy in runs, putting '\r' before every '\n' that lacks one.
  size_t start = 0;
  for (size_t i = 0; i < size; i++) {
    if (buf[i] == '\n' && !(i > 0 ? buf[i - 1] == '\r' : s->last_cr)) {
      if (i > start && std::fwrite(buf + start, 1, i - start, s->file) != i - start) goto fail;
      if (std::fputc('\r', s->file) == EOF) goto fail;
      start = i;
    }
  }
  if (size > start && std::fwrite(buf + start, 1, size - start, s->file) != size - start) goto fail;
  if (size) s->last_cr = buf[size - 1] == '\r';
  return (ssize_t)size;
fail:
  s->failed = true;
  return 0;
}

int serv_close(void *cookie) {
  auto *s = static_cast<serv_stream *>(cookie);
  int rc = std::fclose(s->file) == 0 && !s->failed ? 0 : EOF;
  serv_streams().erase(s->self);   // also when the writer closed it with fclose
  if (rc == 0) serv_written().push_back(s->path);
  delete s;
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
  if (serv_has_slash(base.c_str()) || serv_has_slash(extension)) return HALVERN_ERR_NAME;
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

} // namespace

extern "C" {

int tav__serv_open_path(const char *path, FILE **stream) try {
  GEN_CHECK(GEN_PTR_OK(stream), HALVERN_ERR_INTERNAL);
  *stream = nullptr;
  GEN_CHECK(GEN_PTR_OK(path) && *path, HALVERN_ERR_INTERNAL);
  FILE *real = std::fopen(path, "wb");
  if (!real) {
    gen__log_write_severity("ERROR", "unable to open file - %s (%s)\n", path, std::strerror(errno));
    return HALVERN_ERR_OPEN;
  }
  auto *s = new serv_stream;
  s->file = real;
  s->path = path;
  cookie_io_functions_t io{};
  io.write = serv_write;
  io.close = serv_close;
  FILE *fp = fopencookie(s, "w", io);
  if (!fp) {
    std::fclose(real);
    std::remove(path);
    delete s;
    return HALVERN_ERR_OPEN;
  }
  s->self = fp;
  serv_streams()[fp] = s;
  *stream = fp;
  return 0;
} GEN_CATCH(HALVERN_ERR_INTERNAL, HALVERN_ERR_INTERNAL)

int tav__serv_open_file(const tav_out_params_struc *out, const char *name, const char *extension,
                        FILE **stream) try {
  GEN_CHECK(GEN_PTR_OK(stream), HALVERN_ERR_INTERNAL);
  *stream = nullptr;
  GEN_CHECK(GEN_PTR_OK(out), HALVERN_ERR_INTERNAL);
  std::string file;
  int status = serv_file_name(out, name, extension, file);
  if (status) return gen__log_status_check(status, __FILE__, __LINE__);
  std::string path(out->dir_path, strnlen(out->dir_path, sizeof out->dir_path));
  if (path.empty()) path = ".";
  path += '/';
  path += file;
  if (path.size() >= SERV_PATH_MAX) return HALVERN_ERR_NAME;
  return tav__serv_open_path(path.c_str(), stream);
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

int tav__serv_close_file(FILE *stream, int discard) try {
  if (!stream) return 0;
  auto it = serv_streams().find(stream);
  std::string path;
  if (it != serv_streams().end()) path = it->second->path;
  bool failed = std::ferror(stream) != 0;
  if (std::fclose(stream) != 0) failed = true;
  // Only a regular file is ever removed (a stream may be on a device).
  struct stat st;
  if ((discard || failed) && !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    std::remove(path.c_str());
  if (discard || failed) serv_forget_written(path);
  if (failed) {
    gen__log_write_severity("ERROR", "unable to write file - %s\n", path.c_str());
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
