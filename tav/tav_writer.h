// The writer frame that every output writer runs in: entry checks of the
// output record, the progress guard, output files (by the naming rule or by a
// path the writer forms, through a temporary file, removed on failure or
// stop, with a body-first spool), one log helper, the fixed-column
// record and the units table (tav_units.h). Internal to the library; a writer
// adds only its own records.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "tav_out.h"
#include "tav_units.h"
#include "gen/gen.h"

struct mat_trans_struc;
struct tav_out_place_struc;

// One writer run: what the frame checks and closes on every return.
struct tav_writer_struc {
  const char *module;       // catalogue module of the writer ("tav_net")
  int err_internal;         // detail-1 code: record check, refused path, failed file
  int err_stop;             // detail-4 code of a stop request (0: a stop gives 0)
  void (*reset)(void);      // clears the module state at entry (may be null)
  // -- kept by the frame
  int depth = 0;            // progress frames open at entry
  int stop = 0;             // stop flag handed to the progress calls
  std::vector<FILE *> files;   // streams opened through the frame and not closed yet
};

// Entry: the record's address (above 1000) and, with check_step, its step id
// are checked (a failure is the internal check with err_internal); the module
// state is cleared and the progress depth noted.
int tav_writer_begin(tav_writer_struc &w, const tav_out_params_struc *out, bool check_step);
// Entry of a writer called with plain arguments instead of an output record
// (it checks them itself): the module state is cleared and the progress
// depth noted.
int tav_writer_begin(tav_writer_struc &w);
// Every return after tav_writer_begin: files still open are closed and
// removed when status is not 0 (files completed earlier stay), progress
// frames opened since the entry are closed. Returns status, or the close
// failure of a file when status was 0. The frame alone removes a failed
// file: a writer that fails returns with its file open.
int tav_writer_end(tav_writer_struc &w, int status);

// Reads ahead the first `count` records of `size` bytes at p, at most 256
// bytes: writers walk records that lie apart and fetch the next ones early.
inline void tav_writer_read_ahead(const void *p, long count, size_t size) {
  const char *b = static_cast<const char *>(p);
  size_t bytes = count > 0 ? static_cast<size_t>(count) * size : 0;
  if (bytes > 256) bytes = 256;
  for (size_t at = 0; at < bytes; at += 64) __builtin_prefetch(b + at);
  if (bytes) __builtin_prefetch(b + bytes - 1);
}

// Progress: a frame of steps and a step of a size; a stop request (now or
// at a later step) gives err_stop.
int tav_writer_frame(tav_writer_struc &w, const char *title, int steps);
int tav_writer_step(tav_writer_struc &w, const char *title, int size);
void tav_writer_step_close(void);
// A step opened and closed at once: one call for each item of a long loop.
inline int tav_writer_step_done(tav_writer_struc &w, const char *title, int size) {
  GEN_TRY(gen__com_progress_step(title, size, &w.stop));
  return w.stop ? w.err_stop : 0;
}
void tav_writer_frame_close(void);

// ---- files ---------------------------------------------------------------
// Opening by the naming rule of the job-file library (name null:
// "<job>-<step>"), through a temporary name like tav_writer_open_path.
int tav_writer_open(tav_writer_struc &w, const tav_out_params_struc *out, const char *name, const char *extension,
                    FILE **fp);
// The path of a writer that forms it itself: dir_path, "/", prefix, base,
// extension (with its dot, or empty) and suffix. Formed whole or refused with
// a message naming it (err_internal): an empty folder, a '/' in prefix, base,
// extension or suffix, or more than TAV_WRITER_PATH_MAX characters.
constexpr size_t TAV_WRITER_PATH_MAX = 1023;
int tav_writer_path(tav_writer_struc &w, const tav_out_params_struc *out, const char *base, const char *extension,
                    std::string &path);
// Opening a formed path; temp: write through a temporary file in the same
// folder that takes the path's name only when the file is closed complete
// (a symbolic link of that name is then replaced, its target untouched).
// Every file of the frame opens so but for a writer that asks otherwise. A
// missing output folder is a user error that names it.
int tav_writer_open_path(tav_writer_struc &w, const std::string &path, bool temp, FILE **fp);
// A document opened on a formed path: through the temporary file (unnamed
// where the file system has them, so a killed writer leaves nothing), its
// bytes as written (no CR LF pass), on disk before it takes the name.
int tav_writer_open_document(tav_writer_struc &w, const std::string &path, FILE **fp);
// Closes a file opened through the frame: complete (ok), or removed.
int tav_writer_close(tav_writer_struc &w, FILE **fp, bool ok);

// Body-first spool for writers whose header follows their body: the body is
// written to *body; tav_writer_spool_end copies it behind what fp holds.
struct tav_writer_spool_struc {
  FILE *body = nullptr;
  char *bytes = nullptr;
  size_t size = 0;
};
int tav_writer_spool_begin(tav_writer_struc &w, tav_writer_spool_struc &spool);
int tav_writer_spool_end(tav_writer_struc &w, tav_writer_spool_struc &spool, FILE *fp);
void tav_writer_spool_free(tav_writer_spool_struc &spool);

// ---- messages --------------------------------------------------------------
// Logs a message (catalogue key and all) under a severity; every message is
// one whole line.
void tav_writer_log(const char *severity, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// ---- fixed-column records ----------------------------------------------------
// A record of `width` blank columns with texts put at 1-based columns, and
// what follows the last column.
struct tav_writer_record_struc {
  std::string cols;
  std::string tail;
  explicit tav_writer_record_struc(int width = 80) : cols((size_t)width, ' ') {}
  // False, and nothing written, when the text does not fit from that column.
  bool put(int col, const char *text, size_t len);
  bool put(int col, const std::string &text) { return put(col, text.data(), text.size()); }
  bool put(int col, char c) { return put(col, &c, 1); }
  // The record and its tail as one line, without the line end.
  std::string line() const { return cols + tail; }
};
// Writes the record and a line end; a write failure gives err_internal.
int tav_writer_put_record(tav_writer_struc &w, FILE *fp, const tav_writer_record_struc &r);

// The placement of layer entry `index` (tav__out_lyr_placement without an
// offset) and the same as a transform of the geometry library, for the
// writers that move a layer's features by it.
int tav_writer_lyr_trans(const tav_out_params_struc *out, int index, tav_out_place_struc *place,
                         mat_trans_struc *t);
