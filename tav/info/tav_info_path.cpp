// Entity path resolution of the info utility (tav__info_ent_str2id): cutting
// a path such as job/step/layer into names, opening the job when it is not
// open, and finding each level in the job database or, for in_db exists
// requests, on disk. Component sides and ids are read in tav_info_comp.cpp.
#include <cstring>
#include <string>
#include <vector>

#include "dml/dml.h"
#include "dml/dml_fsym.h"
#include "gen/gen.h"
#include "info/tav_info_int.h"
#include "line/line.h"
#include "vek/vek.h"

// Walks an entity path down the job database one level at a time, the id found at one level being
// the parent for the next lookup. tav__info_ent_str2id cuts the path, settles the job and then
// branches by entity type; an exists request with in_db leaves early for the stored job or the
// disk. A job that had to be opened is guarded by opened_job, which closes it again when the
// lookup fails before keep is set. On the way state.report_entity, state.job_name and the origin
// globals are filled, and the output methods use the first two.
tav_info_open_job_cb info_open_job_cb = nullptr;
// Origin of the step or symbol resolved last; load_origin writes both, and only after its lookup
// has succeeded.
int info_origin_x = 0, info_origin_y = 0;

namespace {

#define INFO_MAX_NAMES 5
#define INFO_NAME_MAX 199        // longest name of a path
#define INFO_PATH_CUT_MAX 299    // longest path that is cut into names

std::string trimmed(const std::string &s) {
  size_t b = s.find_first_not_of(" \t\r\n\v\f");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r\n\v\f");
  return s.substr(b, e - b + 1);
}

// Blank and empty names are dropped, so job//step/ gives the two names job and step. Blanks around
// a name do not count for its own length but do count for the whole path, where 299 characters
// pass and 300 do not.
int cut_path(const char *path, std::vector<std::string> &names) {
  names.clear();
  std::string p(path);
  if (p.size() > INFO_PATH_CUT_MAX) return INFO_ERR_NAME_LEN;
  size_t start = 0;
  // A path ending in a slash leaves start equal to the size; substr accepts that and gives an
  // empty name, after which the loop ends.
  while (start <= p.size()) {
    size_t slash = p.find('/', start);
    std::string item = trimmed(p.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (!item.empty()) {
      if (names.size() == INFO_MAX_NAMES) return INFO_ERR_PATH;
      if (item.size() > INFO_NAME_MAX) return INFO_ERR_NAME_LEN;
      names.push_back(item);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return 0;
}

// Cuts text that is too long without an error: with size 8 at most 7 characters are copied. size
// must be at least 1, as size - 1 would wrap for 0.
void copy_field(char *field, size_t size, const std::string &text) {
  size_t n = std::min(text.size(), size - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

int load_origin(int id) {
  mat_point_struc origin{0, 0};
  GEN_TRY(dml__stp_get_origin_by_cfg(id, &origin, 0));
  info_origin_x = origin.x;
  info_origin_y = origin.y;
  return 0;
}

// Neither way hands back the id of the job, so the caller has to look the job up again afterwards.
int open_job(const char *name) {
  if (info_open_job_cb) {
    GEN_TRY(info_open_job_cb(name));
    return 0;
  }
  int cnum = -1;
  GEN_TRY(gen__line_name2cnum("open_job", -1, &cnum));
  gen_line_val_struc val;
  std::memset(&val, 0, sizeof val);
  val.name = "job";
  val.val.text = name;
  GEN_TRY(gen__line_set_vals(cnum, &val, 1, -1));
  GEN_TRY(gen__line_exec_comm(cnum, -1, 0, 0));
  return 0;
}

// Exists with the in_db option for a symbol: symbols are kept in the job's
// database file, so the stored job answers. A job that is not open is opened
// for the question and closed again (nothing stays open).
int symbol_in_db(const std::string &job_name, const std::vector<std::string> &rest, int *exists) {
  // A refused name or a missing job leaves exists at the 0 that tav__info_ent_str2id stored
  // beforehand.
  if (rest.size() != 1 || rest[0] == "." || rest[0] == ".." || rest[0].find('/') != std::string::npos) return 0;
  int job_exists = 0, job = -1;
  GEN_TRY(dml__data_exists(0, job_name.c_str(), -1, 4, &job_exists, &job));
  if (!job_exists) return 0;
  bool opened = false;
  if (job < 1) {
    GEN_TRY(dml__data_open(0, job_name.c_str(), -1, 0, &job));
    opened = true;
  }
  int found = 0, id = -1;
  int s = dml__data_exists(2, rest[0].c_str(), job, 0, &found, &id);
  // The job is closed before the lookup status is tested, so a failed lookup cannot leave it open.
  // A failed close is only logged and does not change the answer.
  if (opened && dml__data_close_no_delete(job) != 0)
    gen__log_internal("_s == 0", __FILE__, __LINE__, INFO_ERR_INTERNAL);
  GEN_TRY(s);
  *exists = found != 0;
  return 0;
}

// Exists with the in_db option for a footprint: its folder on disk.
int exists_on_disk(int ent_type, const std::string &job_name, const std::vector<std::string> &rest,
                   int *exists) {
  if (ent_type == 2) return symbol_in_db(job_name, rest, exists);
  vek_job_struc job;
  int s = vek__fwutil_find_job(job_name.c_str(), &job);
  // An unknown job means the answer is no; other failures are passed on as errors.
  if (s == GEN_ERR_NOT_FOUND) return 0;
  GEN_TRY(s);
  std::string path(job.path);
  if (path.size() > 512) path.resize(512);
  path += ent_type == 2 ? "/symbols" : "/footprints";
  for (const std::string &n : rest) {
    // A name never steps out of the job's folder.
    if (n == "." || n == ".." || n.find('/') != std::string::npos) return 0;
    path += "/" + n;
  }
  // Any kind of file counts as existing, but GEN_ERR_SYSTEM comes back through the same value and
  // must not be taken for a file type.
  int type = gen__fs_file_type(path.c_str());
  *exists = type > 0 && type != GEN_ERR_SYSTEM;
  return 0;
}

// The library job of a symbol given by its name alone: the name must be a
// standard symbol name that the library job knows.
int lib_symbol_job(const std::string &name, int *lib_job) {
  *lib_job = -1;
  int matched = 0;
  GEN_TRY(dml__fsymlib_match(name.c_str(), &matched));
  if (!matched) return INFO_ERR_PATH;
  GEN_TRY(dml__data_lib_get_id(lib_job));
  int sym_type = 0, sym = 0;
  // Only the status matters: a name the library job cannot turn into a symbol fails the call, and
  // the type and id found are dropped.
  GEN_TRY(dml__fsym_name2fsym(*lib_job, name.c_str(), state.units, 0, &sym_type, &sym));
  return 0;
}

// What a failed lookup leaves: a job this call opened is closed again.
struct opened_job {
  // Below 1 there is nothing to close, as when the job was open before the call.
  int id = -1;
  bool keep = false;
  ~opened_job() {
    if (id < 1 || keep) return;
    int _s = dml__data_close_no_delete(id);
    if (_s != 0) gen__log_internal("_s == 0", __FILE__, __LINE__, INFO_ERR_INTERNAL);
  }
};

} // namespace

// Once the pointers are accepted, ent_id and exists start at -1 and 0, so an early return reads as
// not found. exists_flag turns a missing entity from an error into a plain no. Exceptions become
// return codes in the catch at the end, which runs after the locals, the job guard among them,
// have been destroyed.
extern "C" int tav__info_ent_str2id(int ent_type, const char *path, int exists_flag, int in_db_flag,
                                    int xml_flag, int *ent_id, int *exists_out) try {
  GEN_CHECK(GEN_PTR_OK(path) && GEN_PTR_OK(ent_id), INFO_ERR_INTERNAL);
  int exists_local = 0;
  int *exists = GEN_PTR_OK(exists_out) ? exists_out : &exists_local;
  *ent_id = -1;
  *exists = 0;

  ent_def row;
  GEN_CHECK(info_get_ent_def(ent_type, &row) == 0, INFO_ERR_INTERNAL);
  // Stored before the path is checked, so it is also set for a path that fails later.
  copy_field(state.report_entity, sizeof state.report_entity, path);

  std::vector<std::string> names;
  if (int s = cut_path(path, names)) return s;

  bool lib_symbol = false;
  int lib_job = -1;
  // A path with fewer names than its type needs is accepted only for a symbol given by one name,
  // which is then sought in the library job. The reads of names by position further down rely on
  // this test.
  if (static_cast<int>(names.size()) < row.num_names) {
    if (!(ent_type == 2 && names.size() == 1)) return INFO_ERR_PATH;
    GEN_TRY(lib_symbol_job(names[0], &lib_job));
    char lib_name[DML_NAME_LEN + 1] = "";
    GEN_TRY(dml__data_id2name(lib_job, lib_name));
    copy_field(state.job_name, sizeof state.job_name, lib_name);
    lib_symbol = true;
  } else if (ent_type == INFO_ENT_ROOT) {
    if (!names.empty()) copy_field(state.job_name, sizeof state.job_name, names[0]);
    *exists = 1;
    return 0;
  } else {
    copy_field(state.job_name, sizeof state.job_name, names[0]);
  }
  // The lookups use the whole names[0], as state.job_name may have been cut to its field.
  const std::string job_name = lib_symbol ? std::string(state.job_name) : names[0];

  // The job.
  if (exists_flag && in_db_flag && (ent_type == 2 || ent_type == 28)) {
    // A library symbol has no job in its path, so its single name is kept; otherwise names[0] is
    // the job and is left out.
    std::vector<std::string> rest(names.begin() + (lib_symbol ? 0 : 1), names.end());
    return exists_on_disk(ent_type, job_name, rest, exists);
  }
  int job_exists = 0, job = -1;
  GEN_TRY(dml__data_exists(0, job_name.c_str(), -1, 4, &job_exists, &job));
  if (!job_exists) {
    if (exists_flag) return 0;
    gen__err_ext(INFO_ERR_NO_JOB, GEN_MSG("tav_info", 2564, "job does not exist - %s"), job_name.c_str());
    return INFO_ERR_NO_JOB;
  }
  // Existence alone answers here, so the job is not opened, and ent_id is below 1 if it is not
  // open.
  if (ent_type == 0 && exists_flag) {
    *ent_id = job;
    *exists = 1;
    return 0;
  }
  opened_job opened;
  // An existing job with an id below 1 is not open yet. Only a job opened here is handed to the
  // guard, so one that was open before the call is never closed by it.
  if (job < 1) {
    GEN_TRY(open_job(job_name.c_str()));
    job_exists = 0;
    GEN_TRY(dml__data_exists(0, job_name.c_str(), -1, 0, &job_exists, &job));
    GEN_CHECK(job_exists, INFO_ERR_INTERNAL);
    opened.id = job;
  }

  // Second level.
  if (ent_type == 9 || ent_type == 10) {
    int id = -1;
    // These two types are read from a property of the job. The value -1 means the job has none,
    // which is returned as not found without an error even when exists_flag is not set.
    dml_prop_struc prop = {ent_type == 9 ? "job_atrid" : "job_pclid", &id};
    GEN_TRY(dml__data_getv(job, &prop, 1));
    *ent_id = id;
    *exists = id != -1;
    opened.keep = true;
    return 0;
  }
  if (ent_type == 0) {
    *ent_id = job;
    *exists = 1;
    opened.keep = true;
    return 0;
  }
  bool under_step = ent_type == 3 || ent_type == 8 || ent_type == 19 || ent_type == 20 ||
                    ent_type == 25 || ent_type == 26 || ent_type == INFO_ENT_COMP;
  int second_type = under_step ? 1 : ent_type;
  const std::string &second = lib_symbol ? names[0] : names[1];
  // Mode 4 is passed only when an exists request ends at this level; a step that further names
  // hang on is looked up with 2 on every request.
  int second_mode = (exists_flag && !under_step) ? 4 : 2;
  int found = 0, id = -1;
  GEN_TRY(dml__data_exists(second_type, second.c_str(), job, second_mode, &found, &id));
  if (!found) {
    if (exists_flag) {
      // A no is a valid answer, so the job stays open; the error return below leaves keep false
      // and gets it closed.
      opened.keep = true;
      return 0;
    }
    gen__err_ext(INFO_ERR_NO_ENTITY, GEN_MSG("tav_info", 2681, "the entity does not exist - %s"), second.c_str());
    return INFO_ERR_NO_ENTITY;
  }
  if (second_type == 1 || second_type == 2) GEN_TRY(load_origin(id));
  if (!under_step) {
    *ent_id = id;
    *exists = 1;
    opened.keep = true;
    return 0;
  }

  // Third level, under the step.
  int step = id;
  int mode = exists_flag ? 4 : 2;
  int third = -1;
  found = 0;
  switch (ent_type) {
  case 3:
  case 8:
  case 25:
  case 26:
    GEN_TRY(dml__data_exists(ent_type, names[2].c_str(), step, mode, &found, &third));
    break;
  case 20: {
    if (names.size() < 4) return INFO_ERR_PATH;
    int layer = -1;
    // Type 20 hangs on a layer and takes two lookups. A missing layer leaves the switch with found
    // at 0 and is handled below under names[2]; a missing fourth name is handled here under
    // names[3].
    GEN_TRY(dml__data_exists(3, names[2].c_str(), step, mode, &found, &layer));
    if (found) {
      found = 0;
      GEN_TRY(dml__data_exists(20, names[3].c_str(), layer, mode, &found, &third));
      if (!found) {
        if (exists_flag) {
          opened.keep = true;
          return 0;
        }
        gen__err_ext(INFO_ERR_NO_ENTITY, GEN_MSG("tav_info", 2743, "the entity does not exist - %s"), names[3].c_str());
        return INFO_ERR_NO_ENTITY;
      }
    }
    break;
  }
  case 19:
    GEN_TRY(info_th_params_build(step));
    GEN_TRY(dml__data_exists(19, ent_types[19], step, mode, &found, &third));
    break;
  case INFO_ENT_COMP: {
    int side = 0, comp_mode = 0;
    info_parse_comp_side(names[2].c_str(), &side, &comp_mode);
    GEN_TRY(info_th_params_build(step));
    GEN_TRY(dml__data_exists(19, ent_types[19], step, mode, &found, &third));
    // Only an exists request reads the component itself, and ent_id then gets its serial.
    // Otherwise ent_id ends up as the id of the type 19 entity found under the step.
    if (found && exists_flag) {
      // Names have at most 199 characters, so this copy of 200 bytes never cuts one.
      char comp_text[INFO_NAME_MAX + 1];
      copy_field(comp_text, sizeof comp_text, names[3]);
      int serial = -1;
      int s = info_parse_comp_id(third, side, comp_mode, comp_text, &serial);
      opened.keep = true;
      if (s == INFO_ERR_SERIAL || (s == 0 && serial < 0)) return 0;
      GEN_TRY(s);
      *ent_id = serial;
      *exists = 1;
      return 0;
    }
    break;
  }
  default:
    break;
  }
  if (!found) {
    // With xml_flag a missing third level is a success too, with ent_id at -1 and exists at 0.
    if (exists_flag || xml_flag) {
      opened.keep = true;
      return 0;
    }
    // The eda entity has no third name of its own: it is the fixed name looked up.
    const char *missing = names.size() > 2 ? names[2].c_str() : ent_types[19];
    gen__err_ext(INFO_ERR_NO_ENTITY, GEN_MSG("tav_info", 2727, "the entity does not exist - %s"), missing);
    return INFO_ERR_NO_ENTITY;
  }
  *ent_id = third;
  *exists = 1;
  opened.keep = true;
  return 0;
} GEN_CATCH(INFO_ERR_MEMORY, INFO_ERR_INTERNAL)
