// The writer frame shared by the output writers: entry checks, the progress
// guard, output files with their naming, temporary names, removal and spool,
// the log helper and fixed-column records. No format is written here.
#include "tav_writer.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "dml/dml.h"
#include "gen/gen.h"
#include "halvern/halvern.h"
#include "mat/mat.h"
#include "tav_out_api.h"

namespace {
// What the frame keeps of a run, from its entry. Files that a run left open
// without reaching tav_writer_end (it threw) are not complete: removed.
void writer_enter(tav_writer_struc &w) {
  // Noted before the run opens any frame of its own, so tav_writer_end stops at this depth and
  // leaves the caller's frames open.
  w.depth = gen__com_progress_depth();
  w.stop = 0;
  for (FILE *fp : w.files) tav__serv_close_file(fp, 1);
  w.files.clear();
}
} // namespace

// Leftover files are dealt with and the depth is noted before the record is checked; the module's
// reset runs only once the checks have passed.
int tav_writer_begin(tav_writer_struc &w, const tav_out_params_struc *out, bool check_step) {
  writer_enter(w);
  GEN_CHECK(((uintptr_t)(out) > 1000), w.err_internal);
  if (check_step) GEN_CHECK(dml_id_ok(out->stpid, DML_ENT_TYPE_STP), w.err_internal);
  if (w.reset) w.reset();
  return 0;
}

int tav_writer_begin(tav_writer_struc &w) {
  writer_enter(w);
  if (w.reset) w.reset();
  return 0;
}

// The status can change during the loop. If three files are open with status 0 and the second
// fails to close, the first stays, the status becomes err_internal and the third is removed.
int tav_writer_end(tav_writer_struc &w, int status) {
  for (FILE *fp : w.files) {
    int closed = tav__serv_close_file(fp, status ? 1 : 0);
    if (!status) status = closed ? w.err_internal : 0;
  }
  // Emptied so that the next entry does not close these streams a second time.
  w.files.clear();
  while (gen__com_progress_depth() > w.depth) gen__com_progress_frame_close();
  return status;
}

// The flag is read after the call that may set it. With err_stop 0 a stop looks like success to
// the caller, and only w.stop still shows it.
int tav_writer_frame(tav_writer_struc &w, const char *title, int steps) {
  GEN_TRY(gen__com_progress_frame_open(title, steps, __FILE__, __LINE__, &w.stop));
  return w.stop ? w.err_stop : 0;
}

int tav_writer_step(tav_writer_struc &w, const char *title, int size) {
  GEN_TRY(gen__com_progress_step_open(title, size, 0, __FILE__, __LINE__, &w.stop));
  return w.stop ? w.err_stop : 0;
}

void tav_writer_step_close(void) { gen__com_progress_step_close(); }
void tav_writer_frame_close(void) { gen__com_progress_frame_close(); }

// ---- files ---------------------------------------------------------------
int tav_writer_open(tav_writer_struc &w, const tav_out_params_struc *out, const char *name, const char *extension,
                    FILE **fp) {
  // Through a temporary name: an earlier file of that name stays until this one is complete.
  GEN_TRY(tav__serv_open_file_temp(out, name, extension, fp));
  // Registered only after a successful open, so the list holds nothing but streams that
  // tav_writer_end may close.
  w.files.push_back(*fp);
  return 0;
}

// Joins the record's name parts: folder "out", prefix "a_", base "top", extension ".txt" and an
// empty suffix give "out/a_top.txt". A null base counts as an empty name and is refused, while a
// null extension just adds nothing.
int tav_writer_path(tav_writer_struc &w, const tav_out_params_struc *out, const char *base, const char *extension,
                    std::string &path) {
  // strnlen keeps the read inside the array even when a field is filled to its last byte without a
  // terminator.
  std::string dir(out->dir_path, strnlen(out->dir_path, sizeof out->dir_path));
  std::string prefix(out->prefix, strnlen(out->prefix, sizeof out->prefix));
  std::string suffix(out->suffix, strnlen(out->suffix, sizeof out->suffix));
  std::string name = base ? base : "";
  std::string ext = extension ? extension : "";
  // Formed before the tests so that the message can show it. After a refusal path still holds the
  // refused text, so the caller must go by the status.
  path = dir + "/" + prefix + name + ext + suffix;
  const char *why = nullptr;
  // The first reason that applies is reported. The folder is left out of the '/' test, since it
  // may be nested.
  if (dir.empty()) why = "no output folder";
  else if ((prefix + name + ext + suffix).find('/') != std::string::npos) why = "a name part holds '/'";
  else if (name.empty()) why = "no file name";
  else if (path.size() > TAV_WRITER_PATH_MAX) why = "longer than 1023 characters";
  if (!why) return 0;
  gen__err_ext(w.err_internal, "output path refused - %s (%s)", path.c_str(), why);
  return w.err_internal;
}

int tav_writer_open_path(tav_writer_struc &w, const std::string &path, bool temp, FILE **fp) {
  int status = temp ? tav__serv_open_temp(path.c_str(), fp) : tav__serv_open_path(path.c_str(), fp);
  if (status) return status;
  // The stream joins the list whether temporary or direct, so tav_writer_end covers both.
  w.files.push_back(*fp);
  return 0;
}

int tav_writer_open_document(tav_writer_struc &w, const std::string &path, FILE **fp) {
  GEN_TRY(tav__serv_open_document(path.c_str(), fp));
  w.files.push_back(*fp);
  return 0;
}

// A null stream is accepted, and *fp is cleared after closing, so a repeated call does nothing.
int tav_writer_close(tav_writer_struc &w, FILE **fp, bool ok) {
  if (!*fp) return 0;
  for (size_t i = 0; i < w.files.size(); i++)
    if (w.files[i] == *fp) {
      // Taken off the list before closing; otherwise tav_writer_end would close the same stream
      // again.
      w.files.erase(w.files.begin() + (long)i);
      break;
    }
  // The argument is the reverse of ok: 0 completes the file, 1 removes it.
  int status = tav__serv_close_file(*fp, ok ? 0 : 1);
  *fp = nullptr;
  return status;
}

int tav_writer_spool_begin(tav_writer_struc &w, tav_writer_spool_struc &spool) {
  // Releases what an earlier use left, so one spool can serve several bodies.
  tav_writer_spool_free(spool);
  spool.body = open_memstream(&spool.bytes, &spool.size);
  GEN_CHECK(spool.body != nullptr, w.err_internal);
  return 0;
}

int tav_writer_spool_end(tav_writer_struc &w, tav_writer_spool_struc &spool, FILE *fp) {
  GEN_CHECK(spool.body != nullptr && fp != nullptr, w.err_internal);
  // The memory stream brings bytes and size up to date only on a flush or close, so it is closed
  // before they are read.
  bool ok = std::fclose(spool.body) == 0;
  spool.body = nullptr;
  // An empty body skips the write and still counts as success.
  if (ok && spool.size) ok = std::fwrite(spool.bytes, 1, spool.size, fp) == spool.size;
  // Freed before the check, so a failed copy does not leak the buffer.
  tav_writer_spool_free(spool);
  GEN_CHECK(ok, w.err_internal);
  return 0;
}

// The stream is closed before its buffer is freed, because closing still writes to it. Clearing
// the fields makes a second call harmless.
void tav_writer_spool_free(tav_writer_spool_struc &spool) {
  if (spool.body) std::fclose(spool.body);
  spool.body = nullptr;
  std::free(spool.bytes);
  spool.bytes = nullptr;
  spool.size = 0;
}

// ---- messages --------------------------------------------------------------
void tav_writer_log(const char *severity, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  gen__log_write_severity_v(severity, fmt, ap);
  va_end(ap);
}

// ---- fixed-column records ----------------------------------------------------
bool tav_writer_record_struc::put(int col, const char *text, size_t len) {
  // In 80 columns, 3 characters fit from column 78 (77 + 3 = 80) but not from 79. The test for col
  // below 1 comes first, as the cast would turn a negative value into a huge one.
  if (col < 1 || (size_t)col - 1 + len > cols.size()) return false;
  std::memcpy(&cols[(size_t)col - 1], text, len);
  return true;
}

int tav_writer_put_record(tav_writer_struc &w, FILE *fp, const tav_writer_record_struc &r) {
  std::fwrite(r.cols.data(), 1, r.cols.size(), fp);
  if (!r.tail.empty()) std::fwrite(r.tail.data(), 1, r.tail.size(), fp);
  std::fputc('\n', fp);
  // The error flag of a stream stays set, so one test covers all the writes above, and an earlier
  // failure on fp too. Buffered bytes may still fail later, at the close.
  return std::ferror(fp) ? w.err_internal : 0;
}

// The transform gets position, turns (0 to 3) and mirror, but not the scale; a writer that scales
// must take that from place.
int tav_writer_lyr_trans(const tav_out_params_struc *out, int index, tav_out_place_struc *place,
                         mat_trans_struc *t) {
  *t = mat_trans_struc{};
  GEN_TRY(tav__out_lyr_placement(out, index, 0, 0, 0, place));
  t->datum_x = place->datum_x;
  t->datum_y = place->datum_y;
  t->target_x = place->target_x;
  t->target_y = place->target_y;
  t->rot = place->quarter_turns;
  t->mirror = place->mirror;
  return 0;
}
