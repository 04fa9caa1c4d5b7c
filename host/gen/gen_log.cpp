// Logging, user errors, the message catalogue and the error bell.
// Configuration and memory live in their own files.
#include "gen/gen.h"

#include <cstdarg>
#include <cstring>
#include <string>

namespace {
FILE *g_log_file = nullptr;
int g_quiet = 0;
int g_err_code = 0;
std::string g_err_text;
int g_bell = 0;

void emit(const char *severity, const char *text) {
  if (!g_quiet) {
    std::fprintf(stderr, "%s: %s", severity, text);
    size_t n = std::strlen(text);
    if (n == 0 || text[n - 1] != '\n') std::fputc('\n', stderr);
  }
  if (g_log_file) {
    std::fprintf(g_log_file, "%s: %s", severity, text);
    size_t n = std::strlen(text);
    if (n == 0 || text[n - 1] != '\n') std::fputc('\n', g_log_file);
    std::fflush(g_log_file);
  }
}

std::string vformat(const char *fmt, va_list ap) {
  va_list ap2;
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, ap2);
  va_end(ap2);
  if (n < 0) return std::string();
  std::string s(static_cast<size_t>(n), '\0');
  std::vsnprintf(s.data(), s.size() + 1, fmt, ap);
  return s;
}
} // namespace

extern "C" {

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

void gen__log_write_severity(const char *severity, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vformat(gen__nls_nlst(fmt), ap);
  va_end(ap);
  emit(severity ? severity : "NONE", s.c_str());
}

void gen__log_write_buffer(const char *text) { emit("NONE", text ? text : ""); }

int gen__log_set_file(const char *path) {
  if (g_log_file) std::fclose(g_log_file);
  g_log_file = nullptr;
  if (!path) return 0;
  g_log_file = std::fopen(path, "a");
  return g_log_file ? 0 : -1;
}

void gen__log_set_quiet(int quiet) { g_quiet = quiet; }

int gen__log_status_check(int status, const char *file, int line) {
  if (status != 0 && !g_quiet)
    std::fprintf(stderr, "status %d at %s %d\n", status, file ? file : "?", line);
  return status;
}

void gen__err_ext(int code, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  g_err_text = vformat(gen__nls_nlst(fmt), ap);
  va_end(ap);
  g_err_code = code;
  emit("ERROR", g_err_text.c_str());
}

int gen__err_ext_get(char *text, size_t size) {
  if (text && size) {
    std::strncpy(text, g_err_text.c_str(), size - 1);
    text[size - 1] = '\0';
  }
  return g_err_code;
}

void gen__err_ext_clear(void) {
  g_err_code = 0;
  g_err_text.clear();
}

void gen__err_sound(void) { g_bell++; }
int gen__err_sound_count(void) { return g_bell; }

} // extern "C"
