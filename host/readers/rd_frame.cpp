// Reader frame of the input road: entry checks, the file's text, progress
// by chunks of bytes, first syntax error, warn-once, feature emission and
// checked 32-bit arithmetic (see rd_frame.h). No format rule lives here.
#include "readers/rd_frame.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "dml/dml.h"
#include "gen/gen.h"
#include "readers/rd_util.h"
#include "readers/readers.h"
#include "tav_inp.h"

namespace rd {

// open_severity stays null here, so frame::read reports an unreadable file through gen__err_ext
// rather than as a log line.
const module readers = {RD_ERR_INTERNAL, RD_ERR_OPEN, "Cannot read the file - %s", nullptr};

namespace {
long long g_work_limit = 50000000LL;   // a few GB of features at most
} // namespace

long long work_limit() { return g_work_limit; }

long long set_work_limit(long long limit) {
  long long old = g_work_limit;
  g_work_limit = limit;
  return old;
}

void debug(bool on, const char *fmt, ...) {
  if (!on) return;
  va_list ap;
  va_start(ap, fmt);
  char buf[512];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  // The text goes out through "%s" because it is already formatted: a percent sign in it must not
  // be read as a directive. Text past 511 bytes has been cut.
  gen__log_write_severity(0, "%s", buf);
}

int stopped(int *break_p) {
  if (break_p) *break_p = 1;
  return 0;
}

bool add32(int a, int b, int *out) {
  // Widening one operand first makes the sum 64-bit, where two ints cannot overflow: 2147483647 +
  // 1 gives 2147483648, which the range test then refuses.
  int64_t v = static_cast<int64_t>(a) + b;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  *out = static_cast<int>(v);
  return true;
}

bool mul32(int64_t a, int64_t b, int *out) {
  int64_t v = 0;
  // The operands are 64-bit already, so the product itself can overflow and is tested before its
  // range. 65536 * 32768 = 2147483648 passes the first test and fails the second.
  if (__builtin_mul_overflow(a, b, &v) || v > INT32_MAX || v < INT32_MIN) return false;
  *out = static_cast<int>(v);
  return true;
}

bool round32(double v, int *out) {
  int r = 0;
  if (gen__round_int(v, &r) != 0) return false;
  *out = r;
  return true;
}

bool parse_int(const char *text, size_t length, int *value) {
  size_t i = 0;
  bool neg = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
  // Empty text and a lone sign both end here.
  if (i == length) return false;
  int64_t v = 0;
  for (; i < length; i++) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    // The bound is one above INT32_MAX so that "-2147483648" gets through to be negated; the same
    // digits without the minus fail the range test after the loop. Leaving at once also keeps v
    // from overflowing on a long run of digits.
    if (v > static_cast<int64_t>(INT32_MAX) + 1) return false;
  }
  if (neg) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  *value = static_cast<int>(v);
  return true;
}

int check_args(const tav_inp_struc *inp, int num_inp, int entry_num, int internal_status, const char *file,
               int line) {
  if (GEN_PTR_OK(inp) && num_inp > 0 && entry_num >= 0 && entry_num < num_inp) return 0;
  return gen__log_internal("((ullong)(inp) > 1000) && num_inp > 0 && entry_num >= 0 && entry_num < num_inp", file,
                           line, internal_status);
}

int check_entry(tav_inp_struc *inp, int num_inp, int entry_num, int *break_p, bool (*own)(int format),
                int internal_status, const char *file, int line) {
  // The index must be proved good before inp[entry_num] is touched below.
  if (int s = check_args(inp, num_inp, entry_num, internal_status, file, line)) return s;
  if (!GEN_PTR_OK(break_p)) return gen__log_internal("((ullong)(break_p) > 1000)", file, line, internal_status);
  *break_p = 0;
  const tav_inp_struc &e = inp[entry_num];
  // own is asked about the format only once the entry is known to be identified.
  if (!(e.user.identify && own(e.user.format) && e.user.visible))
    return gen__log_internal("inp[entry_num].user.identify && own(inp[entry_num].user.format) && inp[entry_num].user.visible",
                             file, line, internal_status);
  return 0;
}

int check_target(const tav_inp_struc &e, int internal_status) {
  GEN_CHECK(dml_id_ok(e.layer.target, DML_ENT_TYPE_LYR), internal_status);
  return 0;
}

int identify(tav_inp_struc *inp, int num_inp, int entry_num, size_t max, bool (*wants)(const tav_inp_struc &),
             int (*recognise)(const std::string &head, tav_inp_struc &e)) {
  RD_CHECK_ARGS(inp, num_inp, entry_num);
  tav_inp_struc *e = &inp[entry_num];
  // Cleared ahead of every later return, so a directory, an unwanted file or a failed read does
  // not keep the mark of an earlier call.
  e->user.identify = 0;
  if (e->lib.is_dir || (wants && !wants(*e))) return 0;
  std::string head;
  GEN_TRY(read_head(e->lib.path, max, &head));
  if (head.compare(0, 3, "\xEF\xBB\xBF") == 0) head.erase(0, 3);   // a UTF-8 byte-order mark is no text
  int format = recognise(head, *e);
  // Format 0 counts as found; only a negative result means none.
  if (format >= 0) identified(e, format);
  return 0;
}

bool next_run(const std::string &text, size_t *pos, size_t size, char *run) {
  // A size below 2 has no room for a byte and the NUL: size 1 would give empty runs without end,
  // and size 0 would wrap in size - 1.
  if (*pos >= text.size() || size < 2) return false;
  size_t start = *pos, end = start;
  // With size 3, "ab\ncd" comes out as "ab", "\n", "cd"; with size 4 as "ab\n", "cd".
  while (end < text.size() && end - start < size - 1)
    if (text[end++] == '\n') break;
  std::memcpy(run, text.data() + start, end - start);
  run[end - start] = '\0';
  *pos = end;
  return true;
}

progress::progress(const char *title, size_t bytes, size_t chunk, int *stop, bool on)
    : chunk_(chunk > 0 ? chunk : 1), stop_(stop), on_(on) {
  // 1000 bytes in chunks of 300 give 3 + 1 = 4 steps, at 0, 300, 600 and 900.
  if (on_) gen__com_progress_frame_open(title, static_cast<int>(bytes / chunk_) + 1, __FILE__, __LINE__, stop_);
}

progress::~progress() {
  if (on_) gen__com_progress_frame_close();
}

bool progress::at(size_t pos, const char *step_title) {
  // The stop flag is looked at only on calls that take a step, so a stop is noticed at the next
  // chunk.
  if (!on_ || pos < next_) return false;
  gen__com_progress_step_open(step_title, 1, 0, __FILE__, __LINE__, stop_);
  gen__com_progress_step_close();
  // Moves by one chunk, not to pos: after a long jump the following calls each take a step until
  // next_ passes pos.
  next_ += chunk_;
  return stop_ && *stop_;
}

int emit(int lyr, const dml_feat_struc &f, int line, int *ind) {
  int at = -1;
  GEN_TRY(dml__f_add(lyr, &f, &at, 0));
  // The line is attached by index, so the feature must be added first.
  if (line >= 0) GEN_TRY(dml__f_set_text_ind(lyr, at, line));
  if (ind) *ind = at;
  return 0;
}

int frame::open(int jobid, tav_inp_struc *e) { return open(jobid, e, *codes); }

int frame::open(int jobid, tav_inp_struc *e, const module &m) {
  entry = e;
  codes = &m;
  GEN_TRY(check_target(*e, m.internal));
  lyr = e->layer.target;
  // Needs lyr set; a jobid below 1 means the job that owns the layer.
  job = jobid >= 1 ? jobid : dml_ent_job(lyr);
  GEN_TRY(read(e->lib.path, m));
  // Starting from the layer's own count lets add keep the total with a plain increment.
  GEN_TRY(dml__f_count(lyr, &features));
  return 0;
}

int frame::read(const char *p, const module &m) {
  // Only the pointer is kept, so the string must outlive the frame: warn_once and finish still
  // print it.
  path = p;
  codes = &m;
  if (read_all(path, &text) == 0) return 0;
  if (!m.open_msg) return m.open;
  if (m.open_severity) gen__log_write_severity(m.open_severity, m.open_msg, path);
  else gen__err_ext(m.open, m.open_msg, path);
  return m.open;
}

int frame::raise(int status, const char *severity, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int s = raise_v(status, severity, fmt, ap);
  va_end(ap);
  return s;
}

int frame::raise_v(int status, const char *severity, const char *fmt, va_list ap) {
  if (!error.empty()) return status;
  char buf[1024];
  std::vsnprintf(buf, sizeof buf, gen__nls_nlst(fmt), ap);
  // A non-empty error is what marks the read as failed, so an empty message is stored as a blank.
  error = buf[0] ? buf : " ";
  if (severity) gen__log_write_severity(severity, "%s", buf);
  else gen__err_ext(status, "%s", buf);
  return status;
}

bool frame::syntax(const std::string &what) {
  // Shares error with raise_v, so whichever comes first wins. Nothing is logged here; finish
  // reports it.
  if (error.empty()) {
    char buf[64];
    std::snprintf(buf, sizeof buf, " (line %ld)", line);
    error = what + buf;
  }
  return false;
}

int frame::fail(const std::string &what) {
  syntax(what);
  return 0;
}

void frame::warn_once(const std::string &what) {
  // once fills the same set, so a key given there silences a warning of the same text.
  if (warned.insert(what).second) gen__log_write_severity("WARNING", "%s - %s\n", what.c_str(), path);
}

int frame::add(const dml_feat_struc &f) {
  GEN_TRY(emit(lyr, f, static_cast<int>(line)));
  // Reached only when emit succeeded.
  features++;
  return 0;
}

int frame::finish() const {
  // raise has already reported its error, so calling this after it would report the text again, as
  // RD_ERR_SYNTAX.
  if (error.empty()) return 0;
  gen__err_ext(RD_ERR_SYNTAX, "%s - %s", error.c_str(), path);
  return RD_ERR_SYNTAX;
}

} // namespace rd
