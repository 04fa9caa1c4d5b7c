// Reader frame of the input road, for the readers of host/readers and of
// tav/ alike: entry checks and the file's text, byte-chunked progress with
// the stop flag, the first syntax error with its line, warn-once, feature
// emission with the source line, and checked 32-bit arithmetic and integer
// parsing. Statement tables and format rules stay in each reader.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

struct tav_inp_struc;
struct dml_feat_struc;

namespace rd {

// ---- checked arithmetic and numbers ---------------------------------------------
// a + b, a * b, or a double rounded half away from zero, into *out; false
// (and *out untouched) when the result leaves the 32-bit range.
bool add32(int a, int b, int *out);
bool mul32(int64_t a, int64_t b, int *out);
bool round32(double v, int *out);
// A decimal integer of exactly length bytes ([+-]digits, no blanks) that an
// int holds; false for anything else.
bool parse_int(const char *text, size_t length, int *value);
inline bool parse_int(const std::string &w, int *value) { return parse_int(w.data(), w.size(), value); }

// ---- a reader's own codes -----------------------------------------------------------
// The statuses and messages a reader reports through the frame. The readers
// of host/readers share rd::readers; a reader of its own module gives its own.
struct module {
  int internal;               // a failed check
  int open;                   // the file cannot be read
  const char *open_msg;       // its message, "%s" the path; null: none, the reader reports it
  const char *open_severity;  // null: the message is the error text of open; else a log line of this severity
};
extern const module readers;

// ---- entry ------------------------------------------------------------------------
// The argument check of an identify function: a valid array and index; the
// module's internal status logged otherwise.
int check_args(const tav_inp_struc *inp, int num_inp, int entry_num, int internal_status, const char *file,
               int line);
// The reader contract's argument check: a valid array, index and break
// flag, and an entry identified as one of the reader's formats (own) and
// visible. Logs the failed check and gives the module's internal status.
int check_entry(tav_inp_struc *inp, int num_inp, int entry_num, int *break_p, bool (*own)(int format),
                int internal_status, const char *file, int line);

// The entry's target layer is a layer: the module's internal status otherwise.
int check_target(const tav_inp_struc &e, int internal_status);

// An identify function of the reader contract: checks the arguments, marks
// the entry unidentified and, for a file that wants accepts (null: every
// file), reads up to max bytes of its head (a UTF-8 byte-order mark left
// out); recognise gives the format of the head (it may set more of the
// entry) or -1, and a format found marks the entry identified with it.
int identify(tav_inp_struc *inp, int num_inp, int entry_num, size_t max, bool (*wants)(const tav_inp_struc &),
             int (*recognise)(const std::string &head, tav_inp_struc &e));

// The next run of text from *pos as a line buffer of size bytes (size > 1)
// reads a file: up to and with a line feed, at most size - 1 bytes, into a C
// string (a NUL byte ends it, as it ends the buffer's text); false at the end.
bool next_run(const std::string &text, size_t *pos, size_t size, char *run);

// ---- progress -----------------------------------------------------------------------
// A progress frame of a byte count, one step per chunk of bytes; the frame
// closes when the object goes. With on false it shows nothing and never
// stops. stop may be null (no stop asked for).
class progress {
 public:
  progress(const char *title, size_t bytes, size_t chunk, int *stop, bool on = true);
  ~progress();
  progress(const progress &) = delete;
  progress &operator=(const progress &) = delete;
  // Opens and closes a step (titled step_title) when pos has reached the
  // next chunk; true when a stop has been asked for.
  bool at(size_t pos, const char *step_title);

 private:
  size_t chunk_, next_ = 0;
  int *stop_;
  bool on_;
};

// What a reader gives back when the user stopped it: the break flag (may
// be null) set and 0; the input road reports the stop. A reader called
// without the input road gives its caller's stop status itself.
int stopped(int *break_p);

// ---- work of one program ------------------------------------------------------------
// The most work (commands executed plus features made, replays included)
// one NC program may do: far above any real program, low enough that a
// runaway repeat ends before memory does. set_work_limit gives the previous.
long long work_limit();
long long set_work_limit(long long limit);
inline bool over_work_limit(long long work) { return work > work_limit(); }
// A debug line (severity 0) when on, the reader's debug switch.
void debug(bool on, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Adds f to layer lyr and, with line >= 0, records its source line; *ind
// (may be null) gets its index.
int emit(int lyr, const dml_feat_struc &f, int line, int *ind = nullptr);

// ---- one translation ------------------------------------------------------------------
// The state every reader of one file keeps: the entry, the text of its
// file, the source line, the first syntax error and the warnings given.
struct frame {
  tav_inp_struc *entry = nullptr;
  const char *path = "";
  int job = -1;
  int lyr = -1;          // the target layer
  std::string text;      // the whole file
  long line = 1;         // source line of the statement being read
  int features = 0;      // features in the target layer, those of earlier inputs included
  std::string error;     // the first syntax error, with its line
  std::set<std::string> warned;
  const module *codes = &readers;

  // After check_entry: the target layer, the job and the file's text.
  // The module's open status with its message when the file cannot be read.
  int open(int jobid, tav_inp_struc *e);
  int open(int jobid, tav_inp_struc *e, const module &m);
  // The text of the file at p alone (no entry, no layer), reported as open.
  int read(const char *p, const module &m);
  // The first error of the read in the reader's own words (the message
  // names its line): the error text of status, or with a severity a log line
  // of it. Later errors give nothing, so the innermost failure names the
  // line. Returns status.
  int raise(int status, const char *severity, const char *fmt, ...) __attribute__((format(printf, 4, 5)));
  int raise_v(int status, const char *severity, const char *fmt, va_list ap);
  // True the first time key is seen in this read.
  bool once(const std::string &key) { return warned.insert(key).second; }
  // Records the first syntax error as "what (line N)"; false, so that a
  // check can return it.
  bool syntax(const std::string &what);
  // As syntax, for a handler that goes on to the end of its statement: 0.
  int fail(const std::string &what);
  bool failed() const { return !error.empty(); }
  // One WARNING line "what - path" for each distinct what.
  void warn_once(const std::string &what);
  // Adds f to the target layer with the current source line.
  int add(const dml_feat_struc &f);
  // The status of the read: RD_ERR_SYNTAX with its message after a syntax
  // error, else 0. A reader of its own codes has given raise's status instead.
  int finish() const;
};

} // namespace rd
