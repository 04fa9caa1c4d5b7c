// Host side of the automatic import: the line commands "create_entity" (a job in the
// database), "import_job" (a job folder opened or copied into the database, or an
// IPC-2581 file translated), "eda_translate"/"aif_translate" (no translator on this
// host: recorded with a message), checkers of first-line signatures, printing dialogs.
#include "autoimport_host.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "dml/dml.h"
#include "gen/gen.h"
#include "halvern/halvern.h"
#include "input/tav_autoimport.h"
#include "ipc2581/tav_i2581.h"
#include "line/line.h"
#include "vek/vek.h"

namespace tavtool {

autoimport_record &autoimport_last() {
  static autoimport_record r;
  return r;
}

namespace {

namespace fs = std::filesystem;

// ---- format names ----------------------------------------------------------------------------
struct format_name_row {
  int format;
  const char *name;
};
const format_name_row format_names[] = {
    {TAV_AUTOIMPORT_ODB, "job folder or IPC-2581"},
    {TAV_AUTOIMPORT_ODBG, "ODBG"},
    {TAV_AUTOIMPORT_KORVEL, "Korvel"},
    {TAV_AUTOIMPORT_QUIB, "Quib"},
    {TAV_AUTOIMPORT_CADENCE, "Cadence"},
    {TAV_AUTOIMPORT_CADIF, "Cadif"},
    {TAV_AUTOIMPORT_PWS, "PWS"},
    {TAV_AUTOIMPORT_BD, "BD"},
    {TAV_AUTOIMPORT_PCAD, "PCad"},
    {TAV_AUTOIMPORT_PROTEL, "Protel"},
    {TAV_AUTOIMPORT_ORCAD, "Orcad"},
    {TAV_AUTOIMPORT_GENCAD, "GENCAD"},
    {TAV_AUTOIMPORT_ZOMT, "Zomt"},
    {TAV_AUTOIMPORT_IDF, "IDF"},
    {TAV_AUTOIMPORT_PDIF, "PDIF"},
    {TAV_AUTOIMPORT_UNKNOWN, "not recognised"},
};

// ---- checkers ----------------------------------------------------------------------------------
// Formats this host tells by the start of one of a file's first lines.
struct signature_row {
  int format;
  const char *prefix;
  int lines;   // how many first lines may hold it
};
const signature_row signatures[] = {
    {TAV_AUTOIMPORT_GENCAD, "$HEADER", 1},
    {TAV_AUTOIMPORT_IDF, ".HEADER", 1},
    {TAV_AUTOIMPORT_ZOMT, ":KESTRAVIN ZOMT", 10},
    {TAV_AUTOIMPORT_QUIB, "*QUIB2000*", 10},
    {TAV_AUTOIMPORT_QUIB, "*QUIB-PERFORM-", 10},
};

// 0 when one of the first lines of the regular file path starts like format's files.
int check_signature(int format, const char *path) {
  if (!path || gen__fs_file_type(path) != 1) return 1;
  FILE *fp = std::fopen(path, "rb");
  if (!fp) return 1;
  int answer = 1;
  char line[256];
  for (int n = 0; n < 10 && answer != 0 && std::fgets(line, sizeof line, fp); n++) {
    const char *p = line;
    if (n == 0 && std::strncmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
    while (*p == ' ' || *p == '\t') p++;
    for (const auto &s : signatures)
      if (s.format == format && n < s.lines && std::strncmp(p, s.prefix, std::strlen(s.prefix)) == 0)
        answer = 0;
    // A line longer than the buffer goes on in the next read; it is not a new line.
    while (!std::strchr(line, '\n') && std::fgets(line, sizeof line, fp)) {
    }
  }
  std::fclose(fp);
  return answer;
}

template <int format> int checker(const char *path, void *) { return check_signature(format, path); }

// ---- dialogs -----------------------------------------------------------------------------------
int dialog(const char *kind, const char *path, const char *job, int format) {
  autoimport_record &r = autoimport_last();
  r.ran.push_back(std::string(kind) + " import dialog");
  if (job) r.job = job;
  std::cout << kind << " import dialog: would ask how to import " << path << " ("
            << autoimport_format_name(format) << ") into "
            << (job ? "job " + std::string(job) : std::string("a job to be chosen")) << "\n";
  return 0;
}
int design_dialog(const char *path, const char *job, int format) {
  return dialog("design", path, job, format);
}
int assembly_dialog(const char *path, const char *job, int format) {
  return dialog("assembly", path, job, format);
}

// ---- line commands -----------------------------------------------------------------------------
// Makes db the database that new jobs go to: empty text or the host's database name
// keep the database root; a folder (a direct-access database) becomes the root.
int use_database(const char *db) {
  if (!db || !*db) return 0;
  char **names = nullptr;
  int count = 0;
  GEN_TRY(vek__fwutil_db_list(0, &names, &count));
  bool is_root = count > 0 && std::strcmp(names[0], db) == 0;
  gen__str_list_text_free(names, count);
  if (is_root) return 0;
  if (gen__fs_file_type(db) == 2) return vek__set_db_root(db);
  gen__log_write_severity("ERROR", "no database %s\n", db);
  return GEN_ERR_NOT_FOUND;
}

const gen_line_param_struc create_params[] = {{"job", 0},     {"is_fw", 1}, {"type", 1},
                                              {"fw_type", 1}, {"name", 0},  {"db", 0}};
int create_entity(const gen_line_val_struc *vals, int count, void *) {
  const char *name = gen__line_get_text(vals, count, "name");
  autoimport_last().ran.push_back("create_entity");
  autoimport_last().job = name ? name : "";
  GEN_TRY(use_database(gen__line_get_text(vals, count, "db")));
  // A job of that name saved in the database already is not created again.
  int exists = 0, job = -1;
  GEN_TRY(dml__data_exists(DML_ENT_TYPE_JOB, name ? name : "", -1, 2, &exists, &job));
  if (exists) {
    gen__log_write_severity("ERROR", "job %s exists already in the database\n", name);
    return DML_ERR_EXISTS;
  }
  GEN_TRY(dml__data_open(DML_ENT_TYPE_JOB, name ? name : "", -1, 0, &job));
  GEN_TRY(dml__data_save(job));
  return 0;
}

const gen_line_param_struc import_params[] = {{"path", 0}, {"name", 0}, {"db", 0}};
int import_job(const gen_line_val_struc *vals, int count, void *) {
  const char *path = gen__line_get_text(vals, count, "path");
  const char *name = gen__line_get_text(vals, count, "name");
  autoimport_record &r = autoimport_last();
  r.ran.push_back("import_job");
  r.job = name ? name : "";
  if (!path || !name || !*name) return GEN_ERR_INTERNAL;
  GEN_TRY(use_database(gen__line_get_text(vals, count, "db")));

  int is_job = 0;
  GEN_TRY(tav__halvern_is_odb(path, &is_job));
  if (is_job) {
    // A job folder: opened where it is when it is already that job of the database,
    // otherwise copied in under its name (never over an existing job).
    std::error_code ec;
    fs::path target = fs::path(vek__get_db_root()) / name;
    if (!fs::equivalent(path, target, ec)) {
      if (fs::exists(target, ec)) {
        gen__log_write_severity("ERROR", "job %s exists already in the database\n", name);
        return DML_ERR_EXISTS;
      }
      fs::create_directories(target, ec);
      for (const auto &entry : fs::directory_iterator(path, ec)) {
        if (entry.path().filename() == "job.lock") continue;
        fs::copy(entry.path(), target / entry.path().filename(),
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
        if (ec) break;
      }
      if (ec) {
        gen__log_write_severity("ERROR", "cannot copy %s into the database: %s\n", path,
                                ec.message().c_str());
        return GEN_ERR_SYSTEM;
      }
    }
    int job = -1;
    GEN_TRY(dml__data_open(DML_ENT_TYPE_JOB, name, -1, 0, &job));
    return 0;
  }

  // An IPC-2581 file: translated into the job, saved when it was read completely.
  int job = -1;
  GEN_TRY(dml__data_open(DML_ENT_TYPE_JOB, name, -1, 0, &job));
  int status = tav__i2581_translate(path, job);
  r.translate_status = status;
  if (status != 0 && status != I2581_REV_B) return status;
  GEN_TRY(dml__data_save(job));
  return 0;
}

const gen_line_param_struc eda_params[] = {
    {"path", 0}, {"job", 0}, {"step", 0}, {"source", 1}, {"step_autodetection", 1}};
const gen_line_param_struc aif_params[] = {
    {"path", 0}, {"job", 0}, {"step", 0}, {"delete", 1}, {"source", 1}};
int no_translator(const gen_line_val_struc *vals, int count, void *command) {
  autoimport_record &r = autoimport_last();
  const char *job = gen__line_get_text(vals, count, "job");
  int source = -1;
  gen__line_get_num(vals, count, "source", &source);
  r.ran.push_back(static_cast<const char *>(command));
  r.job = job ? job : "";
  r.message = std::string(static_cast<const char *>(command)) + " (source " +
              std::to_string(source) + "): no translator for this design format on this host";
  return GEN_ERR_NOT_FOUND;
}

} // namespace

const char *autoimport_format_name(int format) {
  for (const auto &row : format_names)
    if (row.format == format) return row.name;
  return "unknown";
}

void autoimport_host_setup() {
  gen__line_register("create_entity", create_params, 6, create_entity, nullptr);
  gen__line_register("import_job", import_params, 3, import_job, nullptr);
  gen__line_register("eda_translate", eda_params, 5, no_translator, (void *)"eda_translate");
  gen__line_register("aif_translate", aif_params, 5, no_translator, (void *)"aif_translate");
  tav__autoimport_set_eda_format_check_cbs(
      checker<TAV_AUTOIMPORT_ODBG>, checker<TAV_AUTOIMPORT_KORVEL>, checker<TAV_AUTOIMPORT_QUIB>,
      checker<TAV_AUTOIMPORT_CADENCE>, checker<TAV_AUTOIMPORT_CADIF>, checker<TAV_AUTOIMPORT_PWS>,
      checker<TAV_AUTOIMPORT_BD>, checker<TAV_AUTOIMPORT_PCAD>, checker<TAV_AUTOIMPORT_PROTEL>,
      checker<TAV_AUTOIMPORT_ORCAD>, checker<TAV_AUTOIMPORT_GENCAD>, checker<TAV_AUTOIMPORT_ZOMT>,
      checker<TAV_AUTOIMPORT_IDF>, checker<TAV_AUTOIMPORT_PDIF>, design_dialog, assembly_dialog);
}

} // namespace tavtool
