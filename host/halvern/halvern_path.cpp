// Job paths of the job-file library: the folder of a job under the database
// root. Other job functions are in halvern_job.cpp, output files in halvern_serv.cpp.
#include "dml/dml.h"
#include "gen/gen.h"
#include "halvern/halvern.h"

extern "C" int tav__halvern_id2path(int id, char *path) try {
  GEN_CHECK(GEN_PTR_OK(path), HALVERN_ERR_INTERNAL);
  path[0] = '\0';
  int job = dml_ent_job(id);
  if (job < 1) return DML_ERR_ID;
  dml_prop_struc props[] = {{"dir_path", path}};
  return dml__data_getv(job, props, 1);
} GEN_CATCH(HALVERN_ERR_INTERNAL, HALVERN_ERR_INTERNAL)
