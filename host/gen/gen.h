// Base services: logging, errors, message catalogue, memory, configuration.
// Files, strings, sorting, progress and command services are declared further
// down as they are added; each function exists once, here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" {

// ---- logging -------------------------------------------------------------
// Severities are the texts "ERROR", "WARNING", "NONE", "INTERNAL".
// Messages go to stderr unless the host program silenced it, and to the log
// file when one was named with gen__log_set_file.
void gen__log_write_severity(const char *severity, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));
void gen__log_write_buffer(const char *text);
int gen__log_set_file(const char *path);           // nullptr closes it
void gen__log_set_quiet(int quiet);                 // 1: nothing to stderr
// Logs "status %d at file line" when status is non-zero; returns status.
int gen__log_status_check(int status, const char *file, int line);

// ---- errors --------------------------------------------------------------
// Raises a user error: keeps code and formatted text (catalogue key stripped)
// as the last error and logs it under "ERROR".
void gen__err_ext(int code, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Last error raised: its code, and its text copied into text (size bytes).
int gen__err_ext_get(char *text, size_t size);
void gen__err_ext_clear(void);
void gen__err_sound(void);        // the error bell: counted, never rung
int gen__err_sound_count(void);

// ---- message catalogue ---------------------------------------------------
// Strips a leading "@$@#module@$@#GENERAL@$@#line@$@#" key and returns the text.
const char *gen__nls_nlst(const char *keyed_text);

// ---- memory --------------------------------------------------------------
void *gen__mem_malloc(size_t size, int flag, const char *file, int line);
void *gen__mem_calloc(size_t count, size_t size, int flag, const char *file, int line);
void *gen__mem_realloc(void *ptr, size_t size, int flag, const char *file, int line);
void gen__mem_free(void *ptr, int flag, const char *file, int line);

// ---- configuration -------------------------------------------------------
// Looks key up in the overrides (gen__cfg_set), then in the site config file.
// found is 1 and value (at most size bytes) filled when the key exists.
int gen__cfg_get(const char *key, char *value, size_t size, int *found);
void gen__cfg_set(const char *key, const char *value);    // host-program override
int gen__cfg_load_file(const char *path);                 // key=value lines
void gen__cfg_clear(void);

} // extern "C"

// Internal consistency check shared by every module: logs
// "(%s) at %s %d\n" under "INTERNAL", sounds the bell, returns the module's
// detail-1 status from the calling function.
#define GEN_CHECK(expr, status)                                                  \
  do {                                                                           \
    if (!(expr)) {                                                               \
      gen__log_write_severity("INTERNAL", "(%s) at %s %d\n", #expr, __FILE__,    \
                              __LINE__);                                         \
      gen__err_sound();                                                          \
      return (status);                                                           \
    }                                                                            \
  } while (0)

// Propagates a non-zero status, logging where it passed.
#define GEN_TRY(call)                                                            \
  do {                                                                           \
    int gen_try_status_ = (call);                                                \
    if (gen_try_status_ != 0)                                                    \
      return gen__log_status_check(gen_try_status_, __FILE__, __LINE__);         \
  } while (0)

// A pointer argument counts as valid when its value is above 1000.
#define GEN_PTR_OK(p) (reinterpret_cast<uintptr_t>(p) > 1000)
