// Logging, message contexts, user errors, the error catalogue, the message
// catalogue and the error bell. Configuration and memory live in their own files.
#include "gen/gen.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {
// Null while no log file is set; gen__log_set_file opens and closes it.
FILE *g_log_file = nullptr;
int g_quiet = 0;
// This and the next are counters, not flags, so that disable and enable calls can nest. Text
// reaches stderr only while both are 0.
int g_prints_off = 0;
int g_stdout_off = 0;
int g_bell = 0;
int g_last_code = 0;
std::string g_last_text;
// The containers are built on first use, so a call made during static initialization of another
// file finds them ready.
std::map<int, std::string> &err_texts() { static std::map<int, std::string> m; return m; }
std::map<int, std::string> &err_catalogue() { static std::map<int, std::string> m; return m; }
std::set<std::string> &debug_modules() { static std::set<std::string> s; return s; }
bool g_debug_all = false;

bool severity_plain(const char *severity) {
  return std::strcmp(severity, "NONE") == 0 || std::strcmp(severity, "DEBUG") == 0;
}

// Every line written ends with a line end, whether or not the catalogue text
// has one, so that consecutive messages never run together.
void put_line(FILE *to, const char *severity, const char *text) {
  if (!severity_plain(severity)) std::fprintf(to, "%s: ", severity);
  std::fputs(text, to);
  size_t n = std::strlen(text);
  if (n == 0 || text[n - 1] != '\n') std::fputc('\n', to);
}

// The quiet flag and the two counters silence stderr only; the log file still gets the text. Each
// message is flushed so that it survives a later crash.
void emit(const char *severity, const char *text) {
  if (!g_quiet && g_prints_off == 0 && g_stdout_off == 0) {
    put_line(stderr, severity, text);
    std::fflush(stderr);
  }
  if (g_log_file) {
    put_line(g_log_file, severity, text);
    std::fflush(g_log_file);
  }
}

// Formats in two passes: the first only measures, the second writes into a string of that size.
// The first pass uses up its argument list, hence the copy. A null format or a formatting error
// gives an empty string.
std::string vformat(const char *fmt, va_list ap) {
  if (!fmt) return std::string();
  va_list ap2;
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, ap2);
  va_end(ap2);
  if (n < 0) return std::string();
  std::string s(static_cast<size_t>(n), '\0');
  std::vsnprintf(s.data(), s.size() + 1, fmt, ap);
  return s;
}

// Reads the "debug" setting once per process, as words parted by blanks, commas or tabs. A later
// change of the setting has no effect here; gen__log_set_debug is the way to change modules at run
// time.
void load_debug_config() {
  static bool loaded = false;
  if (loaded) return;
  loaded = true;
  char value[1024];
  int found = 0;
  gen__cfg_get("debug", value, sizeof value, &found);
  if (!found) return;
  char *save = nullptr;
  for (char *w = strtok_r(value, " ,\t", &save); w; w = strtok_r(nullptr, " ,\t", &save)) {
    if (std::strcmp(w, "all") == 0) g_debug_all = true;
    else debug_modules().insert(w);
  }
}
} // namespace

extern "C" {

// Returns a pointer into the given text, not a copy, so it lives only as long as that text.
// "@$@#m@$@#GENERAL@$@#12@$@#Read %d" gives "Read %d"; a text with fewer than four markers comes
// back whole.
const char *gen__nls_nlst(const char *keyed) {
  static const char marker[] = "@$@#";
  if (!keyed || std::strncmp(keyed, marker, 4) != 0) return keyed;
  // @$@#module@$@#GENERAL@$@#line@$@#text: skip four markers.
  const char *p = keyed;
  for (int i = 0; i < 4; i++) {
    const char *q = std::strstr(p, marker);
    if (!q) return keyed;
    p = q + 4;
  }
  return p;
}

// The caller's buffer needs room for at least 6 bytes, the final zero included.
int gen__nls_encoding_xml(char *name_out) {
  if (!name_out) return GEN_ERR_INTERNAL;
  std::strcpy(name_out, "UTF-8");
  return 0;
}

// Level 4 is a warning, 5 and above an error; 3 and below give "NONE", which is written without a
// prefix.
const char *gen__log_severity_name(int level) {
  if (level >= 5) return "ERROR";
  if (level == 4) return "WARNING";
  return "NONE";
}

// The key is stripped before formatting, so the arguments must fit the conversions in the text
// after the fourth marker.
void gen__log_write_severity_v(const char *severity, const char *fmt, va_list ap) {
  std::string s = vformat(gen__nls_nlst(fmt), ap);
  emit(severity ? severity : "NONE", s.c_str());
}

void gen__log_write_severity(const char *severity, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  gen__log_write_severity_v(severity, fmt, ap);
  va_end(ap);
}

void gen__log_write_buffer(const char *text) { emit("NONE", text ? text : ""); }

// The old file is closed before the new one is opened, so after a failure no log file is set. Null
// just ends logging to a file. Append mode keeps earlier lines when the same path is set again.
int gen__log_set_file(const char *path) {
  if (g_log_file) std::fclose(g_log_file);
  g_log_file = nullptr;
  if (!path) return 0;
  g_log_file = std::fopen(path, "a");
  return g_log_file ? 0 : GEN_ERR_SYSTEM;
}

void gen__log_set_quiet(int quiet) { g_quiet = quiet; }
int gen__log_is_quiet(void) { return g_quiet; }
void gen__log_disable_prints(void) { g_prints_off++; }
// Stops at 0, so a surplus enable does not cancel a later disable.
void gen__log_enable_prints(void) { if (g_prints_off > 0) g_prints_off--; }
void gen__log_disable_stdout(void) { g_stdout_off++; }
void gen__log_enable_stdout(void) { if (g_stdout_off > 0) g_stdout_off--; }

int gen__log_print_debug(const char *module) {
  load_debug_config();
  if (g_debug_all) return 1;
  return module && debug_modules().count(module) ? 1 : 0;
}

// The setting is loaded first; otherwise a later first load could add back a module switched off
// here. "all" changes only its own flag and leaves the module list alone, and while it is on,
// switching off a single module has no visible effect.
void gen__log_set_debug(const char *module, int on) {
  load_debug_config();
  if (!module) return;
  if (std::strcmp(module, "all") == 0) { g_debug_all = on != 0; return; }
  if (on) debug_modules().insert(module);
  else debug_modules().erase(module);
}

// Hands the status back unchanged, so a call can wrap an expression whose status is passed on.
// Status 0 writes nothing.
int gen__log_status_check(int status, const char *file, int line) {
  if (status != 0) {
    char text[1200];
    std::snprintf(text, sizeof text, "status %d at %s %d\n", status, file ? file : "?", line);
    // The trace of a propagated status goes to the log file; on stderr only
    // with the debug category "status", so a failure stays one line there.
    if (gen__log_print_debug("status")) emit("NONE", text);
    else if (g_log_file) {
      std::fputs(text, g_log_file);
      std::fflush(g_log_file);
    }
  }
  return status;
}

int gen__log_internal(const char *expr, const char *file, int line, int status) {
  gen__log_write_severity("INTERNAL", "(%s) at %s %d\n", expr ? expr : "?", file ? file : "?",
                          line);
  gen__err_sound();
  return status;
}

// Writes directly instead of through vformat, which allocates a string. A long exception text is
// cut to fit the buffer.
int gen__log_exception(const char *what, const char *file, int line, int status) {
  // Fixed buffers only: the exception may be an allocation failure.
  char text[512];
  std::snprintf(text, sizeof text, "(exception: %s) at %s %d\n", what ? what : "?", file ? file : "?", line);
  if (!g_quiet && g_prints_off == 0 && g_stdout_off == 0) {
    std::fputs("INTERNAL: ", stderr);
    std::fputs(text, stderr);
    std::fflush(stderr);
  }
  if (g_log_file) {
    std::fputs("INTERNAL: ", g_log_file);
    std::fputs(text, g_log_file);
    std::fflush(g_log_file);
  }
  g_bell++;
  return status;
}

// Limits how often one message is written. The count belongs to the format text after its key, so
// messages that differ only in their arguments share it. With max_repeat 2 the first two calls
// write and the third returns 0 in silence; 0 or less means no limit.
int gen__log_write_c(struct gen_log_ctx_struc *ctx, const char *fmt, ...) {
  if (!ctx || !fmt) return GEN_ERR_INTERNAL;
  const char *key = gen__nls_nlst(fmt);
  int count = 0, found = 0;
  // Contexts without a tree share these counts for the life of the process.
  static std::map<std::string, int> own;
  if (ctx->tree) {
    // count stays at its initial 0 when the key is not in the tree yet.
    GEN_TRY(gen__sort_tfind(ctx->tree, key, &count, &found));
  } else {
    count = own[key];
  }
  if (ctx->max_repeat > 0 && count >= ctx->max_repeat) return 0;
  if (ctx->tree) GEN_TRY(gen__sort_tadd(ctx->tree, key, count + 1));
  else own[key] = count + 1;
  va_list ap;
  va_start(ap, fmt);
  gen__log_write_severity_v(gen__log_severity_name(ctx->severity), key, ap);
  va_end(ap);
  return 0;
}

// Writes every every-th step and also the last one: with every 10 and total 25 it reports 0, 10,
// 20 and 25.
void gen__log_show_progress(int i, int every, const char *title, int total, const char *fmt, ...) {
  if (every <= 0) every = 1;
  if (i % every != 0 && i != total) return;
  va_list ap;
  va_start(ap, fmt);
  std::string rest = vformat(gen__nls_nlst(fmt), ap);
  va_end(ap);
  char head[600];
  std::snprintf(head, sizeof head, "%s: %d of %d ", title ? gen__nls_nlst(title) : "", i, total);
  std::string line = head + rest;
  if (line.empty() || line.back() != '\n') line += '\n';
  emit("NONE", line.c_str());
}

void gen__err_ext(int code, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = vformat(gen__nls_nlst(fmt), ap);
  va_end(ap);
  g_last_code = code;
  g_last_text = text;
  err_texts()[code] = text;
  emit("ERROR", text.c_str());
}

// Code 0 asks for the latest text whatever its code; an unknown code gives an empty string. The
// pointer refers to stored text, which a later gen__err_ext or gen__err_ext_clear may change or
// release.
const char *gen__err_ext_get(int code) {
  if (code == 0) return g_last_text.c_str();
  auto it = err_texts().find(code);
  return it == err_texts().end() ? "" : it->second.c_str();
}

int gen__err_ext_last_code(void) { return g_last_code; }

void gen__err_ext_clear(void) {
  g_last_code = 0;
  g_last_text.clear();
  err_texts().clear();
}

void gen__err_mess_add(int status, const char *text) {
  if (text) err_catalogue()[status] = text;
  else err_catalogue().erase(status);
}

// Texts added by gen__err_mess_add come before the built-in table, so they can replace a standard
// text. A status known to neither gets "Error" and its number, in a buffer that the next unknown
// status on the same thread overwrites.
const char *gen__err_mess(int status) {
  auto it = err_catalogue().find(status);
  if (it != err_catalogue().end()) return it->second.c_str();
  if (const char *text = gen__status_text(status)) return text;
  static thread_local char buf[32];
  std::snprintf(buf, sizeof buf, "Error %d", status);
  return buf;
}

// Call this right after the failure, before another library call can change errno.
const char *gen__err_unix(void) { return std::strerror(errno); }

void gen__err_sound(void) { g_bell++; }
int gen__err_sound_count(void) { return g_bell; }

} // extern "C"

// This overload with a numeric level stands outside the extern "C" block because two functions of
// one name cannot both have C linkage.
void gen__log_write_severity(int level, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  gen__log_write_severity_v(gen__log_severity_name(level), fmt, ap);
  va_end(ap);
}
