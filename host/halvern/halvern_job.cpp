// Job-file library, job functions: the test for a job folder of the host's database
// and the default job name of a dropped path. Output files are in halvern_serv.cpp.
#include <cstring>
#include <string>

#include "dml/dml.h"
#include "gen/gen.h"
#include "halvern/halvern.h"

extern "C" {

int tav__halvern_is_odb(const char *path, int *flag) try {
  if (!GEN_PTR_OK(flag)) return HALVERN_ERR_INTERNAL;
  *flag = 0;
  if (!GEN_PTR_OK(path)) return HALVERN_ERR_INTERNAL;
  if (gen__fs_file_type(path) != 2) return 0;
  std::string entity_file = std::string(path) + "/job.db";
  *flag = gen__fs_file_type(entity_file.c_str()) == 1;
  return 0;
} GEN_CATCH(HALVERN_ERR_INTERNAL, HALVERN_ERR_INTERNAL)

int tav__halvern_get_default_job_name(const char *path, char *name, int size) try {
  if (!GEN_PTR_OK(path) || !GEN_PTR_OK(name) || size < 2) return HALVERN_ERR_INTERNAL;
  name[0] = '\0';
  std::string p(path);
  for (char &c : p)
    if (c == '\\') c = '/';
  while (!p.empty() && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
  if (gen__fs_file_type(path) != 2) {
    size_t dot = last.rfind('.');
    if (dot != std::string::npos && dot > 0) last.erase(dot);
  }
  char valid[DML_NAME_LEN + 1];
  if (last.empty() || dml__data_get_valid_name2(last.c_str(), '_', valid, 0) != 0)
    return HALVERN_ERR_NAME;
  gen__str_ncpy(name, valid, static_cast<size_t>(size - 1));
  return 0;
} GEN_CATCH(HALVERN_ERR_INTERNAL, HALVERN_ERR_INTERNAL)

} // extern "C"
