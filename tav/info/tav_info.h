// The info query utility: exported functions that answer one question about
// one job-database entity as text (csh, display, tab-delimited, web report) or
// as XML. The tables, dispatch and writers behind them are private to tav/info.
#pragma once
#include <cstdio>

// Status of a request whose text does not parse (module tav_info, 264; the
// other codes are private to tav/info).
enum { INFO_ERR_SYNTAX = 264002 };

extern "C" {

// Opens the job of that name in the database; returns a status (0 success).
typedef int (*tav_info_open_job_cb)(const char *job_name);

// List entries handed to the host's request dialog (texts owned by the list).
struct tav_info_ent_type_struc {
  char *name;
  int ent_type;
};
struct tav_info_data_type_struc {
  char *name;
  unsigned char serial;   // the data type accepts -s
};

// Runs one request (for example "-t layer -e job/pcb/top -d FEATURES") and
// writes the answer to fp. units 0: inches, any other value millimetres
// where the utility converts by itself. open_job_cb may be null: the host
// line command "open_job" opens a job then. In the WEB_REPORT method fp must
// be a file opened on report_text_path; the request closes it.
int tav__info(const char *args, int units, FILE *fp, tav_info_open_job_cb open_job_cb,
              const char *report_text_path);
// The same request answered as nodes of the host's current XML document.
// info_opts bit 0: value nodes, bit 1: count nodes; count_out (may be null)
// gets the last count.
int tav__info_xml(const char *args, int units, int xml_id, int info_opts, int *count_out,
                  tav_info_open_job_cb open_job_cb);
// Unique flag of XML answers (data nodes named after their data type);
// returns the flag.
int tav__info_xml_set_unique_flag(int flag);
// Resolves an entity path of an entity type (-1 root, 5555 comp) to an id.
int tav__info_ent_str2id(int ent_type, const char *path, int exists_flag, int in_db_flag,
                         int xml_flag, int *ent_id, int *exists);

// Lists for the request dialog; the caller frees the lists and their texts
// with gen__mem_free.
int tav__info_get_entity_types(tav_info_ent_type_struc **list, int *count);
int tav__info_get_data_types(const char *entity, tav_info_data_type_struc **list, int *count);
int tav__info_get_parameters(const char *entity, const char *data_type, char ***list, int *count);
int tav__info_get_options(const char *entity, const char *data_type, char ***list, int *count);

} // extern "C"
