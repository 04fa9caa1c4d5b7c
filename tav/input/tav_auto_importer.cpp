// The importer classes of the automatic import: the factory with its checker table
// and detection order, the run object, the common import road of design and assembly
// formats with job creation, their line commands, and the job-folder/IPC-2581 road.
// The exported functions are in tav_autoimport.cpp.
#include "input/tav_auto_importer.h"

#include <cstdio>
#include <cstring>

#include "dml/dml.h"
#include "gen/gen.h"
#include "halvern/halvern.h"
#include "ipc2581/tav_i2581.h"
#include "line/line.h"
#include "vek/vek.h"

// A global, so its callbacks are null until the host registers them. The checkers and both dialogs
// test for null at the time of the call, so registering late still takes effect.
autoimport_host_cbs_struc autoimport_host_cbs;

namespace {

// ---- checker table -------------------------------------------------------------------------
// Entry n calls the host checker registered for format n; a checker that was not
// registered does not recognise anything.
template <int slot> int host_check(const char *path, void *info) {
  // The slot counts only formats that have a checker, so it differs from the format number: format
  // 3 uses slot 1 and format 17 uses slot 12. A result of 0 means recognised; the 1 for a missing
  // callback means not recognised.
  tav_autoimport_check_cb cb = autoimport_host_cbs.check[slot];
  return cb ? cb(path, info) : 1;
}

// The index is the format number. Which entries are null also decides the "source" numbers that
// checker_position hands to the translate commands, so filling or emptying an entry shifts the
// numbers of the formats after it.
const autoimport_checker_fn autoimport_checkers[AUTOIMPORT_NUM_CHECKERS] = {
    nullptr,          // 0 job folders and IPC-2581 files: tested by the precheck
    host_check<0>,    // 1 ODBG
    nullptr,          // 2
    host_check<1>,    // 3 Korvel
    nullptr,          // 4
    nullptr,          // 5
    host_check<2>,    // 6 Quib
    host_check<3>,    // 7 Cadence
    host_check<4>,    // 8 Cadif
    nullptr,          // 9
    host_check<5>,    // 10 PWS
    host_check<6>,    // 11 BD
    host_check<7>,    // 12 PCad
    host_check<8>,    // 13 Protel
    host_check<9>,    // 14 Orcad
    host_check<10>,   // 15 GENCAD
    host_check<11>,   // 16 Zomt
    host_check<12>,   // 17 IDF
    host_check<13>,   // 18 PDIF
    nullptr,          // 19
    nullptr,          // 20 unknown
};

// ---- importer classes by format -------------------------------------------------------------
struct importer_row {
  int format;
  JobImporter *(*make)();
};
// The new object belongs to the caller; in a run the AutoImporter destructor deletes it.
template <class T> JobImporter *make() { return new T; }
// A format without a row here gets no importer, even if a checker recognises it.
const importer_row importer_table[] = {
    {TAV_AUTOIMPORT_ODB, make<ODBJobImporter>},
    {TAV_AUTOIMPORT_ODBG, make<ODBGJobImporter>},
    {TAV_AUTOIMPORT_KORVEL, make<KorvelJobImporter>},
    {TAV_AUTOIMPORT_QUIB, make<QuibJobImporter>},
    {TAV_AUTOIMPORT_CADENCE, make<CadenceJobImporter>},
    {TAV_AUTOIMPORT_CADIF, make<CadifJobImporter>},
    {TAV_AUTOIMPORT_PWS, make<PWSJobImporter>},
    {TAV_AUTOIMPORT_BD, make<BDJobImporter>},
    {TAV_AUTOIMPORT_PCAD, make<PCadJobImporter>},
    {TAV_AUTOIMPORT_PROTEL, make<ProtelJobImporter>},
    {TAV_AUTOIMPORT_ORCAD, make<OrcadJobImporter>},
    {TAV_AUTOIMPORT_GENCAD, make<GENCADJobImporter>},
    {TAV_AUTOIMPORT_ZOMT, make<ZOMTJobImporter>},
    {TAV_AUTOIMPORT_IDF, make<IDFJobImporter>},
    {TAV_AUTOIMPORT_PDIF, make<PDIFJobImporter>},
};

// ---- command parameter block and job name buffer ---------------------------------------------
struct autoimport_cmd_params_struc {
  int count;
  // The param functions do not check the room, so a command may have at most eight parameters. The
  // largest set here, for create_entity, has six.
  gen_line_val_struc entries[8];
};
// One block shared by all commands. Each command has to go through reset, fill and run before the
// next one starts to fill it.
autoimport_cmd_params_struc autoimport_cmd_params;

// A job name has room for the job-file library's default name and a suffix.
char autoimport_job_name_buf[DML_NAME_LEN + 1];

void params_reset() { std::memset(&autoimport_cmd_params, 0, sizeof autoimport_cmd_params); }
void param_text(const char *name, const char *text) {
  gen_line_val_struc &e = autoimport_cmd_params.entries[autoimport_cmd_params.count++];
  // Only the pointer is kept, so the text must stay valid until run_command has returned.
  e.name = name;
  e.val.text = text;
}
void param_num(const char *name, int num) {
  gen_line_val_struc &e = autoimport_cmd_params.entries[autoimport_cmd_params.count++];
  e.name = name;
  e.val.num = num;
}

// Runs the line command cnum with the parameter block; flag as the command wants it.
int run_command(int cnum, int flag) {
  // The values must be set before the command is executed, and a failure to set them keeps it from
  // running.
  GEN_TRY(gen__line_set_vals(cnum, autoimport_cmd_params.entries, autoimport_cmd_params.count, flag));
  GEN_TRY(gen__line_exec_comm(cnum, 0, 0, 0));
  return 0;
}

// Position of format's checker among the non-empty checker entries from first on.
int checker_position(int first, int format) {
  // Counts the checkers before the format. Format 7 from entry 1 has checkers at 1, 3 and 6 before
  // it and gives 3; format 15 counted from 15 gives 0.
  int n = 0;
  for (int i = first; i < format && i < AUTOIMPORT_NUM_CHECKERS; i++)
    if (autoimport_checkers[i]) n++;
  return n;
}

// Paths are copied into buffers of TAV_AUTOIMPORT_PATH_MAX bytes; a longer path is
// refused, never cut.
int copy_path(char *dst, const char *src, const char *check) {
  // A null path counts as empty. The longest path accepted is one less than the buffer size, and
  // "check" is just the text logged on refusal.
  if ((src ? (int)std::strlen(src) : 0) > TAV_AUTOIMPORT_PATH_MAX - 1)
    return gen__log_internal(check, __FILE__, __LINE__, TAV_AUTOIMPORT_ERR_INTERNAL);
  gen__str_ncpy(dst, src ? src : "", TAV_AUTOIMPORT_PATH_MAX - 1);
  return 0;
}

} // namespace

// =====================================================================================================
// Factory
// =====================================================================================================

ImporterFactory::ImporterFactory() : num_checkers(AUTOIMPORT_NUM_CHECKERS), checkers(autoimport_checkers) {}

ImporterFactory &ImporterFactory::instance() {
  static ImporterFactory *factory = new ImporterFactory;   // kept for the life of the library
  return *factory;
}

int ImporterFactory::precheck(const char *path, int *format) {
  *format = TAV_AUTOIMPORT_UNKNOWN;
  int is_job = 0;
  // The status counts only when the test says yes. If it fails without a yes, the path is simply
  // tried as the next kind.
  int s = tav__halvern_is_odb(path, &is_job);
  if (is_job) {
    *format = TAV_AUTOIMPORT_ODB;
    GEN_TRY(s);
    return 0;
  }
  unsigned char is_ipc = 0;
  s = tav__i2581_is_ipc2581_file(path, &is_ipc);
  // IPC-2581 files share the format number of job folders; ODBJobImporter tells them apart again
  // by repeating this test.
  if (is_ipc) {
    *format = TAV_AUTOIMPORT_ODB;
    GEN_TRY(s);
  }
  return 0;
}

int ImporterFactory::detect_format(const char *path, int *format) {
  GEN_CHECK(((uintptr_t)(path) > 1000), TAV_AUTOIMPORT_ERR_INTERNAL);
  GEN_CHECK(((uintptr_t)(format) > 1000), TAV_AUTOIMPORT_ERR_INTERNAL);
  int state = 0;
  GEN_TRY(gen__unix_path_is_dir(path, &state));
  GEN_TRY(precheck(path, format));
  if (*format == TAV_AUTOIMPORT_ODB) return 0;
  unsigned char info[TAV_AUTOIMPORT_CHECK_INFO_SIZE];
  // Goes from the highest format number down and takes the first checker that returns 0. If the
  // checkers of formats 7 and 17 both accept a file, 17 is chosen.
  for (int i = num_checkers - 1; i >= 0; i--) {
    if (!checkers[i]) continue;
    // Cleared for each checker, so none sees what the one before it left behind.
    std::memset(info, 0, sizeof info);
    if (checkers[i](path, info) == 0) {
      *format = i;
      return 0;
    }
  }
  // Recognising nothing is not an error: the status is 0 and the format stays unknown.
  return 0;
}

JobImporter *ImporterFactory::create_importer(const char *path, int format) {
  // Only an unknown format starts the detection; a format given by the caller is taken as it is.
  if (format == TAV_AUTOIMPORT_UNKNOWN && detect_format(path, &format) != 0) return nullptr;
  // Also catches the case where detection found nothing, as the unknown number lies above the last
  // real format.
  if (format < 0 || format > TAV_AUTOIMPORT_PDIF) return nullptr;
  for (const auto &row : importer_table)
    if (row.format == format) return row.make();
  return nullptr;
}

// =====================================================================================================
// A run
// =====================================================================================================

AutoImporter::~AutoImporter() { delete importer; }

int AutoImporter::run(const char *path, const char *db, int format) {
  // Log prints are off while the importer is chosen, because trying a file against many formats is
  // expected to fail often. They are on again before the result is tested, so the early return
  // does not leave them off.
  gen__log_disable_prints();
  importer = ImporterFactory::instance().create_importer(path, format);
  gen__log_enable_prints();
  if (!importer) return TAV_AUTOIMPORT_ERR_NO_IMPORTER;
  return importer->run_import(path, db ? db : "");
}

// =====================================================================================================
// Common import road of design and assembly formats
// =====================================================================================================

int JobImporter::get_show_dialog(int *flag) {
  char value[64];
  int found = 0;
  GEN_TRY(gen__cfg_get("drag_n_drop_show_import_dialog", value, sizeof value, &found));
  // Without the setting the caller's value stays, which is 1 in run_import: the dialog is shown by
  // default. With it, the dialog is turned off by 0, off, no or false; other values, even an empty
  // one, turn it on.
  if (!found) return 0;
  gen__str_trim(value);
  *flag = !(std::strcmp(value, "0") == 0 || gen__str_cmp_nc(value, "off") == 0 ||
            gen__str_cmp_nc(value, "no") == 0 || gen__str_cmp_nc(value, "false") == 0);
  return 0;
}

// Does nothing and leaves the command number at the caller's -1. The design and assembly branches
// override it to supply a real command.
int JobImporter::setup_translate_command(const char *, const char *, int, int *) { return 0; }
int JobImporter::run_interactive_import(const char *, const char *) { return 0; }

int JobImporter::run_import(const char *path, const char *db) {
  GEN_CHECK(((uintptr_t)(path) > 1000), TAV_AUTOIMPORT_ERR_INTERNAL);
  char db_path[TAV_AUTOIMPORT_PATH_MAX];
  // In direct-access mode the database folder is derived from the imported path and db is not
  // used; otherwise db is taken as given.
  if (vek__ver_is_direct_access(23)) {
    GEN_TRY(copy_path(db_path, path, "((path)?(int)strlen(path):0) <= (sizeof(db_path)-1)"));
    int state = 0;
    GEN_TRY(gen__unix_path_is_dir(db_path, &state));
    // State -2 switches to the folder that holds the path: /a/b/c.cad becomes /a/b. Backslashes
    // are turned first so that the last separator is found, and a path without one is refused.
    if (state == -2) {
      gen__str_subst(db_path, '\\', '/');
      char *p = gen__str_strrchr(db_path, '/');
      GEN_CHECK(p != 0, TAV_AUTOIMPORT_ERR_NO_SLASH);
      *p = '\0';
      GEN_TRY(gen__unix_path_is_dir(db_path, &state));
    }
    if (state == -1) gen__unix_mkdir(db_path, 0777);
  } else {
    GEN_TRY(copy_path(db_path, db, "((db)?(int)strlen(db):0) <= (sizeof(db_path)-1)"));
  }

  int show_dialog = 1;
  GEN_TRY(get_show_dialog(&show_dialog));
  // The dialog opens before a job is looked up or created, so it gets no job name.
  if (show_dialog) return run_interactive_import(path, nullptr);

  int job_id = -1, existed = 0;
  char *job_name = nullptr;
  GEN_TRY(autoimport_ensure_job(path, db_path, &job_id, &job_name, &existed));
  // A job that already has steps goes to the dialog instead of being imported into automatically.
  // A new job, or an existing one without steps, goes straight on.
  if (existed) {
    char **steps = nullptr;
    int count = 0;
    GEN_TRY(dml__data_list(job_id, DML_ENT_TYPE_STP, 0, 0, 0, &steps, &count));
    show_dialog = count > 0;
    gen__str_list_text_free(steps, count);
  }
  if (show_dialog) return run_interactive_import(path, job_name);

  int cnum = -1;
  // Has to follow autoimport_ensure_job, which may use the same parameter block to create the job.
  GEN_TRY(setup_translate_command(path, job_name, job_id, &cnum));
  GEN_TRY(run_command(cnum, 0));
  return 0;
}

int autoimport_job_name(const char *job_path, char **job_name) {
  char path[TAV_AUTOIMPORT_PATH_MAX];
  GEN_TRY(copy_path(path, job_path, "((job_path)?(int)strlen(job_path):0) <= (sizeof(path)-1)"));
  gen__str_subst(path, '\\', '/');
  char **parts = nullptr;
  int count = 0;
  GEN_TRY(gen__str_list_text(path, "/", &parts, &count));
  // Emptied first, so a path without parts, or a name that cannot be made valid, gives an empty
  // name and not the one from the last call.
  autoimport_job_name_buf[0] = '\0';
  if (count > 0) {
    // The last component made a valid entity name, leaving room for the suffix of
    // direct-access mode.
    const bool direct = vek__ver_is_direct_access(23) != 0;
    char name[DML_NAME_LEN + 1];
    int s = dml__data_get_valid_name2(parts[count - 1], '_', name, 0);
    if (s == 0) {
      // Cut to DML_NAME_LEN - 3 characters, so that with "_pm" the name is at most DML_NAME_LEN
      // long and the buffer just holds it.
      if (direct) name[DML_NAME_LEN - 3] = '\0';
      std::snprintf(autoimport_job_name_buf, sizeof autoimport_job_name_buf, direct ? "%s_pm" : "%s",
                    name);
    }
  }
  gen__str_list_text_free(parts, count);
  *job_name = autoimport_job_name_buf;
  return 0;
}

int autoimport_ensure_job(const char *path, const char *db, int *job_id, char **job_name,
                          int *existed) {
  // The name returned points into the shared name buffer: the caller must not free it, and the
  // next import overwrites it.
  GEN_TRY(autoimport_job_name(path, job_name));
  int exists = 0, id = -1;
  *existed = 0;
  GEN_TRY(dml__data_exists(DML_ENT_TYPE_JOB, *job_name, -1, 2, &exists, &id));
  if (exists) {
    *existed = 1;
    // A job saved under the database root but not open yet is opened to list its steps.
    if (id < 1) GEN_TRY(dml__data_open(DML_ENT_TYPE_JOB, *job_name, -1, 0, &id));
    *job_id = id;
    return 0;
  }
  int cnum = -1;
  GEN_TRY(gen__line_name2cnum("create_entity", -1, &cnum));
  params_reset();
  param_text("job", "");
  param_num("is_fw", 0);
  param_num("type", 0);
  param_num("fw_type", 0);
  param_text("name", *job_name);
  param_text("db", db);
  GEN_TRY(run_command(cnum, -1));
  // The command gives back no id, so the new job is looked up by name. This also shows whether it
  // was really created.
  GEN_TRY(dml__data_exists(DML_ENT_TYPE_JOB, *job_name, -1, 0, &exists, &id));
  GEN_CHECK(exists && id >= 1, TAV_AUTOIMPORT_ERR_INTERNAL);
  *job_id = id;
  return 0;
}

// =====================================================================================================
// Design and assembly branches
// =====================================================================================================

int EDAJobImporter::setup_translate_command(const char *path, const char *job_name, int, int *cnum) {
  GEN_TRY(gen__line_name2cnum("eda_translate", -1, cnum));
  params_reset();
  param_text("path", path);
  param_text("job", job_name);
  param_text("step", "");
  // Counted from format 1, so format 3 gives 1 and format 7 gives 3.
  param_num("source", checker_position(1, get_format_id()));
  param_num("step_autodetection", 1);
  return 0;
}

int EDAJobImporter::run_interactive_import(const char *path, const char *job_name) {
  tav_autoimport_dialog_cb cb = autoimport_host_cbs.design_dialog;
  // Without a registered dialog the call returns 0 and nothing is imported; the assembly branch
  // does the same.
  return cb ? cb(path, job_name, get_format_id()) : 0;
}

int ASMJobImporter::setup_translate_command(const char *path, const char *job_name, int, int *cnum) {
  GEN_TRY(gen__line_name2cnum("aif_translate", -1, cnum));
  params_reset();
  param_text("path", path);
  param_text("job", job_name);
  param_text("step", "");
  param_num("delete", 0);
  // Assembly formats are numbered from GENCAD on: format 15 gives 0, 16 gives 1 and 18 gives 3.
  param_num("source", checker_position(TAV_AUTOIMPORT_GENCAD, get_format_id()));
  return 0;
}

int ASMJobImporter::run_interactive_import(const char *path, const char *job_name) {
  tav_autoimport_dialog_cb cb = autoimport_host_cbs.assembly_dialog;
  return cb ? cb(path, job_name, get_format_id()) : 0;
}

// =====================================================================================================
// Job folders and IPC-2581 files
// =====================================================================================================

int ODBJobImporter::run_import(const char *path, const char *db) {
  // This road replaces the common one: it shows no dialog and creates no job beforehand, but
  // leaves both the job and its data to import_job.
  GEN_CHECK(((uintptr_t)(path) > 1000), TAV_AUTOIMPORT_ERR_INTERNAL);
  int state = 0;
  GEN_TRY(gen__unix_path_is_dir(path, &state));

  // An IPC-2581 file's job is named with "_odb" appended; the default name is asked
  // for short enough to keep it.
  unsigned char is_ipc = 0;
  GEN_TRY(tav__i2581_is_ipc2581_file(path, &is_ipc));
  // The length of "_odb". The size passed below is reduced by it, so the strcat still fits into
  // the buffer with its null.
  const int suffix = is_ipc ? 4 : 0;
  GEN_TRY(tav__halvern_get_default_job_name(path, autoimport_job_name_buf,
                                            DML_NAME_LEN + 1 - suffix));
  if (is_ipc) std::strcat(autoimport_job_name_buf, "_odb");

  char db_path[TAV_AUTOIMPORT_PATH_MAX];
  char **dbs = nullptr;
  int num_dbs = 0;
  if (vek__ver_is_direct_access(23)) {
    GEN_TRY(copy_path(db_path, path, "((path)?(int)strlen(path):0) <= (sizeof(db_path)-1)"));
    size_t n = std::strlen(db_path);
    while (n > 1 && db_path[n - 1] == '/') db_path[--n] = '\0';   // a folder given as "dir/"
    // The database folder is the one that holds the job folder: /a/b/ is first trimmed to /a/b and
    // then cut to /a. Without the trimming only the last slash would go. A path with no slash
    // gives an empty folder.
    const char *slash = nullptr;
    GEN_TRY(gen__unix_find_last_slash_pointer(db_path, &slash));
    if (slash) db_path[slash - db_path] = '\0';
    else db_path[0] = '\0';
  } else {
    GEN_TRY(vek__fwutil_db_list(0, &dbs, &num_dbs));
    if (num_dbs < 1) {
      gen__str_list_text_free(dbs, num_dbs);
      return TAV_AUTOIMPORT_ERR_NO_DB;
    }
    // The caller's db counts only when there are several databases. With a single one, or with no
    // db given, the first in the list is used.
    const char *chosen = num_dbs > 1 && db && *db ? db : dbs[0];
    // Copied before the list is freed, since the chosen text may belong to it. The status is
    // checked after the release, so a path that is too long does not leak the list.
    int s = copy_path(db_path, chosen, "((db)?(int)strlen(db):0) <= (sizeof(db_path)-1)");
    gen__str_list_text_free(dbs, num_dbs);
    GEN_TRY(s);
  }

  int cnum = -1;
  GEN_TRY(gen__line_name2cnum("import_job", -1, &cnum));
  params_reset();
  // The path and both buffers must outlive run_command, because the block holds only pointers to
  // them.
  param_text("path", path);
  param_text("name", autoimport_job_name_buf);
  param_text("db", db_path);
  GEN_TRY(run_command(cnum, 0));
  return 0;
}
