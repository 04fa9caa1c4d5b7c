// Automatic import of dropped design jobs: the format ids, the host callbacks and
// the three exported functions. The importer classes behind them are private to
// tav_auto_importer.cpp; no design data is parsed here.
#pragma once

// Formats the automatic import tells apart. Values 2, 4, 5, 9 and 19 are unused.
enum tav_autoimport_format {
  TAV_AUTOIMPORT_ODB = 0,       // a job folder of the host's database, or an IPC-2581 file
  TAV_AUTOIMPORT_ODBG = 1,
  TAV_AUTOIMPORT_KORVEL = 3,
  TAV_AUTOIMPORT_QUIB = 6,
  TAV_AUTOIMPORT_CADENCE = 7,
  TAV_AUTOIMPORT_CADIF = 8,
  TAV_AUTOIMPORT_PWS = 10,
  TAV_AUTOIMPORT_BD = 11,
  TAV_AUTOIMPORT_PCAD = 12,
  TAV_AUTOIMPORT_PROTEL = 13,
  TAV_AUTOIMPORT_ORCAD = 14,
  TAV_AUTOIMPORT_GENCAD = 15,   // assembly formats from here to PDIF
  TAV_AUTOIMPORT_ZOMT = 16,
  TAV_AUTOIMPORT_IDF = 17,
  TAV_AUTOIMPORT_PDIF = 18,
  TAV_AUTOIMPORT_UNKNOWN = 20   // not recognised; as an input: detect the format
};

// Status codes (module 303).
enum {
  TAV_AUTOIMPORT_ERR_INTERNAL = 303000,   // bad path argument, path too long, job still missing
  TAV_AUTOIMPORT_ERR_NO_DB = 303002,      // no database defined
  TAV_AUTOIMPORT_ERR_NO_IMPORTER = 303003,
  TAV_AUTOIMPORT_ERR_NO_SLASH = 112001    // a path that must hold a slash holds none
};

#define TAV_AUTOIMPORT_CHECK_INFO_SIZE 728
#define TAV_AUTOIMPORT_PATH_MAX 512   // paths of 512 characters and more are refused

extern "C" {
// A format checker: 0 when path is in its format, anything else when not. info is a
// zeroed block of TAV_AUTOIMPORT_CHECK_INFO_SIZE bytes for the checker's own use.
typedef int (*tav_autoimport_check_cb)(const char *path, void *info);
// An interactive import dialog: path, the job name or null, the format.
typedef int (*tav_autoimport_dialog_cb)(const char *path, const char *job_name, int format);

// Stores the host's callbacks: checkers of ODBG, Korvel, Quib, Cadence, Cadif, PWS,
// BD, PCad, Protel, Orcad, GENCAD, Zomt, IDF and PDIF, then the design and the
// assembly dialog. A null callback stands for "not this format" / no dialog.
void tav__autoimport_set_eda_format_check_cbs(
    tav_autoimport_check_cb odbg, tav_autoimport_check_cb korvel, tav_autoimport_check_cb quib,
    tav_autoimport_check_cb cadence, tav_autoimport_check_cb cadif, tav_autoimport_check_cb pws,
    tav_autoimport_check_cb bd, tav_autoimport_check_cb pcad, tav_autoimport_check_cb protel,
    tav_autoimport_check_cb orcad, tav_autoimport_check_cb gencad, tav_autoimport_check_cb zomt,
    tav_autoimport_check_cb idf, tav_autoimport_check_cb pdif,
    tav_autoimport_dialog_cb design_dialog, tav_autoimport_dialog_cb assembly_dialog);

// Detects the format of path (TAV_AUTOIMPORT_UNKNOWN when nothing matched). A
// failing status is returned and leaves *format unchanged.
int tav__autoimport_get_format(const char *path, int *format);

// Imports path into database db (null: empty) as format (TAV_AUTOIMPORT_UNKNOWN:
// detect it). *not_recognised is set when no importer serves the path; 0 is
// returned then. Otherwise the status of the import road.
int tav__autoimport_run(const char *path, const char *db, int format, unsigned char *not_recognised);
}
