// Job-file library: output files of the writers (their names and CR LF
// streams) and the job functions (paths, names, validity, checklists, image
// counts) that are added beside them. Each function exists once, here.
#pragma once
#include <cstdio>

struct tav_out_params_struc;   // tav/tav_out.h

// ---- status codes (module 930) ---------------------------------------------------------
enum {
  HALVERN_ERR_INTERNAL = 930001,   // bad argument
  HALVERN_ERR_NAME = 930002,       // a file name that is too long or holds '/'
  HALVERN_ERR_OPEN = 930003,       // the file cannot be created
  HALVERN_ERR_WRITE = 930004,      // writing or closing the file failed
  HALVERN_ERR_CHK = 930005         // no checklist of that name
};

extern "C" {
// ---- output files -----------------------------------------------------------------------
// Naming rule of every writer's output file:
//     <dir_path>/<prefix><base>[.<extension>]<suffix>
// dir_path, prefix and suffix come from the output record (an empty dir_path
// is refused); base is the writer's name, or, when that is null or empty,
// "<job>-<step>" of the record's step. The extension is left out (with its
// dot) when null or empty. base, extension, prefix and suffix must not hold
// '/', and the whole path must stay below 1024 characters (HALVERN_ERR_NAME):
// a path is formed whole or refused, never cut.
//
// Output streams end every line with CR LF: a "\n" written to them reaches
// the file as "\r\n" (a "\r\n" already written stays as it is).

// Opens the output file of name and extension for writing (created or
// emptied). A failure logs "unable to open file - <path>" and gives
// HALVERN_ERR_OPEN; *stream is then null ("output folder does not exist -
// <folder>" when the folder is missing). An empty output folder, and a
// prefix or suffix holding '/', give HALVERN_ERR_NAME. Failures of opening,
// writing and closing are raised as user errors (gen__err_ext) that name the
// file and the reason.
int tav__serv_open_file(const tav_out_params_struc *out, const char *name, const char *extension,
                        FILE **stream);
// The same through a temporary name (see tav__serv_open_temp).
int tav__serv_open_file_temp(const tav_out_params_struc *out, const char *name, const char *extension,
                             FILE **stream);
// Opens an output stream on a path that the writer formed itself.
int tav__serv_open_path(const char *path, FILE **stream);
// The same through a temporary file in the path's folder (unnamed where the
// file system has them, else an exclusive temporary name): the file takes its
// name only when tav__serv_close_file closes it complete, so an earlier file
// of that name stays until then, and a symbolic link of that name is
// replaced, never written through (its target stays as it is). A device, a
// pipe or a folder at the name is opened as it is. A missing folder is the
// user error "output folder does not exist - <folder>" (HALVERN_ERR_OPEN).
int tav__serv_open_temp(const char *path, FILE **stream);
// A document through the same temporary road, its bytes written as they are
// (no CR LF pass) and on disk (file and folder entry) before it takes its
// name.
int tav__serv_open_document(const char *path, FILE **stream);
// The file name (no directory) that the naming rule gives for the record's
// step without a base name of the writer: <prefix><job>-<step>[.<ext>]<suffix>.
// A static text, valid until the next call; null when the step is not valid
// or the name breaks the rule.
const char *tav__serv_file_name(const tav_out_params_struc *out, const char *extension);
// Path of an open output stream (null for a stream not opened here).
const char *tav__serv_stream_path(FILE *stream);
// Writes n bytes to an output stream past the stream's own buffer (what
// that holds goes first), for writers that format large blocks themselves.
// lines_crlf 1: the caller knows that every '\n' of the bytes follows a '\r'
// of them, so they reach the file as they are without a look for a lone
// '\n'. A stream not opened here is written with fwrite. A failed write gives
// HALVERN_ERR_WRITE; closing the stream then fails and names the file.
int tav__serv_write_block(FILE *stream, const char *bytes, size_t n, int lines_crlf);
// Closes an output stream. discard 1 removes the file (a writer that failed).
// A write that failed on the way, or a failed close, gives HALVERN_ERR_WRITE
// (the file is then removed too). A null stream is success.
int tav__serv_close_file(FILE *stream, int discard);
// Output files closed complete (not discarded) since the last clear, in the
// order they were closed: entry index, null past the end. For the host
// program, which prints what a writer wrote.
const char *tav__serv_written_file(int index);
void tav__serv_clear_written(void);

// ---- jobs ---------------------------------------------------------------------------------
// *flag is 1 when path is a folder holding a job of the host's database (its
// entity file "job.db"), else 0.
int tav__halvern_is_odb(const char *path, int *flag);
// Default job name of a dropped path: its last component (backslashes count as
// separators, trailing ones ignored) without the extension of a file, made a
// valid entity name with '_', cut to size - 1 characters. HALVERN_ERR_NAME when
// nothing is left.
int tav__halvern_get_default_job_name(const char *path, char *name, int size);
// Folder of an open job (or of the job of any of its entities) under the
// database root; path has room for DML_PATH_LEN + 1 (1024) bytes.
int tav__halvern_id2path(int id, char *path);
// Image count of a job (of any of its entities): the number of Image
// archives written from it, kept in the file "img_count" of the job folder.
// A missing file reads 0; a file that holds no number is GEN_ERR_SYNTAX.
int tav__halvern_read_img_count(int id, int *count);
// Stores the count (replacing the file whole: a failed write keeps the old one).
int tav__halvern_write_img_count(int id, int count);

// ---- checklists and result reports (docs/checklist_results.md) ----------------------------
// Checks a checklist results file (records, fields, numbers and what they
// refer to). A malformed file is GEN_ERR_SYNTAX with *bad_line its line and
// the reason raised as a user error; a missing one GEN_ERR_NOT_FOUND.
int tav__halvern_check_chk_file(const char *path, int *bad_line);
// Loads the stored results of the checklist name under parent (a step) into
// the database; *check the checklist's id. flags is not used (1).
int tav__halvern_read_chk(int parent, const char *name, int flags, int *check);
// Checks file, adds the checklist name to step unread and stores the file as
// its results in the job folder. Nothing is added when any of it fails.
int tav__halvern_store_chk(int step, const char *name, const char *file, int *check);
// Reads a result report file into a new report entity name of step (nothing
// is added when the file is refused, as for checklists).
int tav__halvern_read_report(int step, const char *name, const char *file, int *report);
}
