// Private header of the automatic import: the host callbacks, the importer factory,
// the run object and the importer class family (design, assembly and native-job
// branches). Only tav_autoimport.cpp and tav_auto_importer.cpp include it.
#pragma once
#include "input/tav_autoimport.h"

// The host's sixteen callbacks, null until registered.
struct autoimport_host_cbs_struc {
  tav_autoimport_check_cb check[14];
  tav_autoimport_dialog_cb design_dialog;
  tav_autoimport_dialog_cb assembly_dialog;
};
extern autoimport_host_cbs_struc autoimport_host_cbs;

#define AUTOIMPORT_NUM_CHECKERS 21
typedef int (*autoimport_checker_fn)(const char *path, void *info);

class JobImporter;

// The single factory: detects formats and makes the importer of a format.
class ImporterFactory {
public:
  static ImporterFactory &instance();
  int detect_format(const char *path, int *format);
  int precheck(const char *path, int *format);
  JobImporter *create_importer(const char *path, int format);

private:
  ImporterFactory();
  int num_checkers;
  const autoimport_checker_fn *checkers;
};

// One run of the automatic import; owns the importer it obtained.
class AutoImporter {
public:
  virtual ~AutoImporter();
  int run(const char *path, const char *db, int format);

private:
  JobImporter *importer = nullptr;
};

class JobImporter {
public:
  virtual ~JobImporter() = default;
  // The common import road of design and assembly formats.
  virtual int run_import(const char *path, const char *db);
  virtual int get_format_id() = 0;
  // Chooses the host line command and fills the command parameter block.
  virtual int setup_translate_command(const char *path, const char *job_name, int job_id, int *cnum);
  virtual int run_interactive_import(const char *path, const char *job_name);
  // Reads "drag_n_drop_show_import_dialog"; *flag stays as it is when unset.
  int get_show_dialog(int *flag);
};

class EDAJobImporter : public JobImporter {
public:
  int setup_translate_command(const char *path, const char *job_name, int job_id, int *cnum) override;
  int run_interactive_import(const char *path, const char *job_name) override;
};

class ASMJobImporter : public JobImporter {
public:
  int setup_translate_command(const char *path, const char *job_name, int job_id, int *cnum) override;
  int run_interactive_import(const char *path, const char *job_name) override;
};

// Job folders of the host's database and IPC-2581 files: always "import_job".
class ODBJobImporter : public JobImporter {
public:
  int run_import(const char *path, const char *db) override;
  int get_format_id() override { return TAV_AUTOIMPORT_ODB; }
};

#define AUTOIMPORT_LEAF(name, base, id)                          \
  class name final : public base {                               \
  public:                                                        \
    int get_format_id() override { return id; }                  \
  };
AUTOIMPORT_LEAF(ODBGJobImporter, EDAJobImporter, TAV_AUTOIMPORT_ODBG)
AUTOIMPORT_LEAF(KorvelJobImporter, EDAJobImporter, TAV_AUTOIMPORT_KORVEL)
AUTOIMPORT_LEAF(QuibJobImporter, EDAJobImporter, TAV_AUTOIMPORT_QUIB)
AUTOIMPORT_LEAF(CadenceJobImporter, EDAJobImporter, TAV_AUTOIMPORT_CADENCE)
AUTOIMPORT_LEAF(CadifJobImporter, EDAJobImporter, TAV_AUTOIMPORT_CADIF)
AUTOIMPORT_LEAF(PWSJobImporter, EDAJobImporter, TAV_AUTOIMPORT_PWS)
AUTOIMPORT_LEAF(BDJobImporter, EDAJobImporter, TAV_AUTOIMPORT_BD)
AUTOIMPORT_LEAF(PCadJobImporter, EDAJobImporter, TAV_AUTOIMPORT_PCAD)
AUTOIMPORT_LEAF(ProtelJobImporter, EDAJobImporter, TAV_AUTOIMPORT_PROTEL)
AUTOIMPORT_LEAF(OrcadJobImporter, EDAJobImporter, TAV_AUTOIMPORT_ORCAD)
AUTOIMPORT_LEAF(GENCADJobImporter, ASMJobImporter, TAV_AUTOIMPORT_GENCAD)
AUTOIMPORT_LEAF(ZOMTJobImporter, ASMJobImporter, TAV_AUTOIMPORT_ZOMT)
AUTOIMPORT_LEAF(IDFJobImporter, ASMJobImporter, TAV_AUTOIMPORT_IDF)
AUTOIMPORT_LEAF(PDIFJobImporter, ASMJobImporter, TAV_AUTOIMPORT_PDIF)
#undef AUTOIMPORT_LEAF

// Module functions of the common import road.
int autoimport_job_name(const char *path, char **job_name);
int autoimport_ensure_job(const char *path, const char *db, int *job_id, char **job_name,
                          int *existed);
