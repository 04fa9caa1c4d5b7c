// Job-file library: the image count of a job, one decimal number in the file
// "img_count" of the job folder. Nothing else of the job is read or written here.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dml/dml.h"
#include "gen/gen.h"
#include "halvern/halvern.h"

namespace {
int count_path(int id, std::string &path) {
  char dir[DML_PATH_LEN + 1] = "";
  GEN_TRY(tav__halvern_id2path(id, dir));
  GEN_CHECK(dir[0] != '\0', HALVERN_ERR_INTERNAL);
  path = std::string(dir) + "/img_count";
  return 0;
}
} // namespace

extern "C" int tav__halvern_read_img_count(int id, int *count) try {
  GEN_CHECK(GEN_PTR_OK(count), HALVERN_ERR_INTERNAL);
  *count = 0;
  std::string path;
  GEN_TRY(count_path(id, path));
  FILE *fp = std::fopen(path.c_str(), "r");
  if (!fp) {
    if (errno == ENOENT) return 0;
    gen__err_ext(HALVERN_ERR_OPEN, "unable to open file - %s: %s", path.c_str(), std::strerror(errno));
    return HALVERN_ERR_OPEN;
  }
  char text[32] = "";
  size_t n = std::fread(text, 1, sizeof text - 1, fp);
  std::fclose(fp);
  text[n] = '\0';
  char *end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  while (end && (*end == '\n' || *end == '\r' || *end == ' ')) end++;
  // a file that fills the buffer holds more than any count: not cut to a number
  if (n == sizeof text - 1 || end == text || !end || *end != '\0' || errno == ERANGE || v < -2147483647L || v > 2147483647L) {
    gen__err_ext(GEN_ERR_SYNTAX, "%s line 1: no image count", path.c_str());
    return GEN_ERR_SYNTAX;
  }
  *count = static_cast<int>(v);
  return 0;
} GEN_CATCH(HALVERN_ERR_INTERNAL, HALVERN_ERR_INTERNAL)

extern "C" int tav__halvern_write_img_count(int id, int count) try {
  std::string path;
  GEN_TRY(count_path(id, path));
  std::string tmp = path + ".new";
  FILE *fp = std::fopen(tmp.c_str(), "w");
  if (!fp) {
    gen__err_ext(HALVERN_ERR_OPEN, "unable to open file - %s: %s", tmp.c_str(), std::strerror(errno));
    return HALVERN_ERR_OPEN;
  }
  bool ok = std::fprintf(fp, "%d\n", count) > 0;
  if (std::fclose(fp) != 0) ok = false;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    gen__err_ext(HALVERN_ERR_WRITE, "Unable to write to file - %s", path.c_str());
    return HALVERN_ERR_WRITE;
  }
  return 0;
} GEN_CATCH(HALVERN_ERR_INTERNAL, HALVERN_ERR_INTERNAL)
