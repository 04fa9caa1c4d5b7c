// Base services of the platform layer: logging, errors, message catalogue,
// memory, configuration, files and folders, strings, wildcards and regular
// expressions, dates, sorting trees/hashes/index lists, names and units, the
// progress display and command execution. Line commands are in line/line.h.
// Each function exists once, here; every function that can fail returns a
// status (0 success, else GEN_ERR_* or the status of what failed).
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <new>

// ---- status codes of the base services (module 2) -------------------------
#define GEN_ERR_INTERNAL 2001  // failed internal check / bad argument
#define GEN_ERR_NOMEM 2002     // allocation failed
#define GEN_ERR_SYSTEM 2003    // a system call failed (errno kept, gen__err_unix)
#define GEN_ERR_NOT_FOUND 2004 // path, key or command does not exist
#define GEN_ERR_EXISTS 2005    // path exists already
#define GEN_ERR_SYNTAX 2006    // text is not a number / pattern does not compile
#define GEN_ERR_EXEC 2007      // a program could not run or exited non-zero
#define GEN_ERR_LOCKED 2008    // lock held by somebody else
#define GEN_ERR_RANGE 2009     // a number outside the range of the type it goes into

// Longest path the services build (buffers handed in hold GEN_PATH_MAX bytes).
#define GEN_PATH_MAX 1024

extern "C" {

// ===========================================================================
// Logging
// ===========================================================================
// Severities are the texts "ERROR", "WARNING", "NONE", "INTERNAL" (and
// "DEBUG" for debug lines). A line goes to stderr (prefixed "SEVERITY: ",
// except NONE and DEBUG which are written as they are) unless the host
// program silenced it (gen__log_set_quiet, gen__log_disable_prints), and
// to the log file when one was named. The format passes through
// gen__nls_nlst first, so catalogue keys never reach the output. Every line
// written ends with '\n', added when the text has none.
void gen__log_write_severity(const char *severity, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));
void gen__log_write_severity_v(const char *severity, const char *fmt, va_list ap);
// Numeric severities as some callers give them: 0..3 "NONE" (0 is used for
// debug lines), 4 "WARNING", 5 and above "ERROR".
const char *gen__log_severity_name(int level);
void gen__log_write_buffer(const char *text);       // raw text, severity NONE
int gen__log_set_file(const char *path);            // appends; nullptr closes
void gen__log_set_quiet(int quiet);                 // 1: nothing to stderr
int gen__log_is_quiet(void);
// Nesting switches: while disabled (count > 0) nothing is printed to stderr;
// the log file still receives every line.
void gen__log_disable_prints(void);
void gen__log_enable_prints(void);
void gen__log_disable_stdout(void);
void gen__log_enable_stdout(void);
// Per-module debug switch (module name as category, e.g. "tav_inp").
// Set by gen__log_set_debug or the configuration key "debug" (a list of
// module names separated by blanks or commas; "all" switches every module).
int gen__log_print_debug(const char *module);
void gen__log_set_debug(const char *module, int on);
// Logs "status %d at file line" when status is non-zero (to the log file;
// to stderr too when the debug category "status" is on); returns status.
int gen__log_status_check(int status, const char *file, int line);
// Logs the internal-check line "(%s) at %s %d\n" under "INTERNAL" and sounds
// the bell; returns status (the caller's detail-1 code).
int gen__log_internal(const char *expr, const char *file, int line, int status);
// Logs "(exception: what) at file line" under "INTERNAL" without allocating
// and returns status; used by GEN_CATCH, never throws.
int gen__log_exception(const char *what, const char *file, int line, int status);

// Message context: one writer's repeated messages, each distinct format
// written at most max_repeat times (counted in tree when given, else in an
// internal table), under the numeric severity.
struct gen_tree_struc;
struct gen_log_ctx_struc {
  int severity;                 // numeric severity (gen__log_severity_name)
  int max_repeat;               // a format is written at most this many times
  struct gen_tree_struc *tree;  // counts per format (caller creates/destroys)
  int flags;                    // reserved, 0
};
int gen__log_write_c(struct gen_log_ctx_struc *ctx, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));
// Progress of a long list: when i is a multiple of every (or the last item),
// logs "title: i of total" followed by the formatted text (severity NONE).
void gen__log_show_progress(int i, int every, const char *title, int total, const char *fmt, ...)
    __attribute__((format(printf, 5, 6)));

// ===========================================================================
// Errors
// ===========================================================================
// Raises a user error: keeps code and formatted text (catalogue key
// stripped) as the last error of that code and logs it under "ERROR".
void gen__err_ext(int code, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Text of the last error raised with status code (0: the last error of any
// code); "" when none. Valid until the next gen__err_ext.
const char *gen__err_ext_get(int code);
int gen__err_ext_last_code(void);     // code of the last error raised, 0 none
void gen__err_ext_clear(void);
// Message text of a status code: texts added at run time first
// (gen__err_mess_add), then the status registry, else "Error <code>" (a code
// no module defines).
const char *gen__err_mess(int status);
void gen__err_mess_add(int status, const char *text);   // text copied
const char *gen__err_unix(void);      // text of the last system error (errno)
void gen__err_sound(void);            // the error bell: counted, never rung
int gen__err_sound_count(void);

// Status registry (gen_status.cpp): every module number with its name and
// the texts of its codes; a status code is module * 1000 + detail. One
// static table, walked by gen__err_mess and by the registry test.
struct gen_status_text_struc {
  int code;
  const char *text;
};
struct gen_status_module_struc {
  int number;                          // module number
  const char *name;                    // module name, as in catalogue keys
  const struct gen_status_text_struc *texts;
  int num_texts;
};
const struct gen_status_module_struc *gen__status_modules(int *count);
// Registry text of a status code; nullptr when no module lists it.
const char *gen__status_text(int status);

// ===========================================================================
// Message catalogue
// ===========================================================================
// A catalogue text with its key: GEN_MSG("tav_net", 908, "Unable to open
// include file - %s") gives "@$@#tav_net@$@#GENERAL@$@#908@$@#Unable to ...".
// The one way every module writes a keyed message.
#define GEN_MSG(module, line, text) "@$@#" module "@$@#GENERAL@$@#" #line "@$@#" text
// Strips a leading "@$@#module@$@#GENERAL@$@#line@$@#" key and returns the
// text (a pointer into the argument). Texts without a whole key are returned
// unchanged; nullptr gives nullptr.
const char *gen__nls_nlst(const char *keyed_text);
// Encoding name for XML declarations ("UTF-8"); name_out holds 64 bytes.
int gen__nls_encoding_xml(char *name_out);

// ===========================================================================
// Memory (flag is always 1; file and line are for diagnostics)
// ===========================================================================
void *gen__mem_malloc(size_t size, int flag, const char *file, int line);
void *gen__mem_calloc(size_t count, size_t size, int flag, const char *file, int line);
void *gen__mem_realloc(void *ptr, size_t size, int flag, const char *file, int line);
void gen__mem_free(void *ptr, int flag, const char *file, int line);
// Growable array: makes room for at least `needed` elements of elem_size in
// *array (capacity in *capacity). A growth step adds twice the old capacity,
// at least min_step and at most max_step (0: 1,000,000) elements; new room
// is zeroed. GEN_ERR_NOMEM leaves array and capacity unchanged.
int gen__mem_grow(void **array, int *capacity, size_t elem_size, int needed, int min_step,
                  int max_step);

// ===========================================================================
// Configuration
// ===========================================================================
// The site folder's config file is "tav.conf" (key=value lines, '#' starts a
// comment line). Lookup order: host-program overrides (gen__cfg_set, i.e.
// --set KEY=VALUE), then the loaded file. found is 1 and value (at most size
// bytes, cut) filled only when the key exists; status is 0 either way.
int gen__cfg_get(const char *key, char *value, size_t size, int *found);
// A configuration switch: on for "1", "yes", "on" or "true" (case ignored),
// off for any other value, dflt when the key is absent.
int gen__cfg_get_switch(const char *key, int dflt, int *on);
void gen__cfg_set(const char *key, const char *value);    // nullptr removes
int gen__cfg_load_file(const char *path);                 // GEN_ERR_NOT_FOUND
void gen__cfg_clear(void);
// Environment variable through the runtime (nullptr when unset).
const char *gen__cfg_getenv(const char *name);

// ===========================================================================
// Files and folders
// ===========================================================================
// Type of a path (following links): 0 nothing there, 1 regular file,
// 2 directory, 3 anything else, GEN_ERR_SYSTEM when it cannot be examined.
int gen__fs_file_type(const char *path);
int gen__unix_file_type(const char *path);                 // same answer
int64_t gen__fs_file_size(const char *path);               // -1 when absent
FILE *gen__fs_fopen(const char *path, const char *mode, const char *file, int line);
int gen__fs_fclose(FILE *fp, const char *file, int line);
// Next line of fp into *line (grown with gen__mem_realloc, *cap its size;
// the caller frees it with gen__mem_free); the line end ("\n" or "\r\n") is
// removed. *got is 0 at the end of the file.
int gen__fs_read_line(FILE *fp, char **line, size_t *cap, int *got);
// Whole file into a new buffer (NUL added after the bytes, not counted).
int gen__fs_file_read(const char *path, char **buffer, int64_t *length);
// Names in dir matching the wildcard pattern (gen__str_cmp_w), sorted by
// name, without "." and "..". mode 0 every entry, 1 regular files only,
// 2 directories only. Free with gen__str_list_text_free. A missing dir is
// GEN_ERR_NOT_FOUND.
int gen__fs_dir(const char *dir, const char *pattern, char ***list, int *count, int mode);
// Listing of an input item: the item itself and, when it is a directory,
// what is under it, relative to the item's parent (the path cut after its
// last '/'), sorted by relative path so the item comes first. list_option 0
// lists the whole tree, 1 only the directory's direct contents. Symbolic
// links are reported as what they point to but never descended into.
// Free the records with gen__mem_free.
struct gen_dir_rec_struc {
  char path[GEN_PATH_MAX];  // relative path
  int is_dir;               // 1 directory
  int64_t size;             // bytes (0 for a directory)
  int64_t mtime;            // modification time
};
int gen__fs_parse_dir_ml(const char *path, int list_option, struct gen_dir_rec_struc **records,
                         int *count);
int gen__fs_parse_dir_get_path(const struct gen_dir_rec_struc *records, int count, int index,
                               const char **path);
// Two times of a directory: time1 its modification, time2 its status change.
int gen__fs_dir_time(const char *path, int flag, int64_t *time1, int64_t *time2);
// A fresh name "<dir>/<prefix>_<pid>_<n>" that did not exist, created
// exclusively as an empty file so no other process can take it. dir nullptr
// or "" is gen__tamix_get_tmp(). name_out holds GEN_PATH_MAX bytes. The name
// may be used as a file (fopen "w"), removed, or turned into a directory with
// gen__fs_create_dir or gen__unix_mkdir (which replace the reserved empty
// file).
int gen__fs_tempname(const char *dir, const char *prefix, char *name_out);
// Creates a directory and its missing parents with mode. flag 1: path names
// a file, create the directory it lies in. *created (may be nullptr) is 1
// when a directory was made. An existing directory is success.
int gen__fs_create_dir(const char *path, int mode, int flag, int *created);
// Deletes a directory with everything below it. A symbolic link inside is
// removed as a link: what it points to is never touched. flag 1 keeps the
// directory itself (empties it). A path that is a symbolic link is unlinked.
int gen__fs_deldir(const char *path, int flag);
// Uncompresses a Unix "compress" (.Z, LZW) file into out_path.
int gen__fs_uncompress_file(const char *in_path, const char *out_path);

// Thin system services (status, never a crash on a bad path).
int gen__unix_access(const char *path, int mode);          // 0 when accessible
int gen__unix_unlink(const char *path);
int gen__unix_mkdir(const char *path, int mode);
int gen__unix_open(const char *path, int flags, int mode, int *fd);
int gen__unix_read(int fd, void *buf, size_t size, int64_t *got);
int gen__unix_close(int fd);
struct gen_file_info_struc {
  int type;         // as gen__fs_file_type
  int mode;         // permission bits
  int64_t size;
  int64_t mtime;    // seconds
  int64_t mtime_ns; // nanoseconds part
};
int gen__unix_file_info(const char *path, struct gen_file_info_struc *info);
// state: 1 a directory, -2 exists and is no directory, -1 nothing there.
int gen__unix_path_is_dir(const char *path, int *state);
// Pointer to the last '/' of text (nullptr when none).
int gen__unix_find_last_slash_pointer(const char *text, const char **slash);
// Path into the platform's form: backslashes to '/', repeated '/' folded.
int gen__unix_adjust_path(const char *path, char *path_out, int flag);
// Directory reading; readdir gives the next name (nullptr at the end), "."
// and ".." included as the system gives them, in system order.
void *gen__unix_opendir(const char *path);
const char *gen__unix_readdir(void *dir);
int gen__unix_closedir(void *dir);

// ===========================================================================
// Strings
// ===========================================================================
// Null-safe comparisons (nullptr sorts before every text).
int gen__str_strcmp(const char *a, const char *b);
int gen__str_strncmp(const char *a, const char *b, size_t n);
int gen__str_strncasecmp(const char *a, const char *b, size_t n);
int gen__str_cmp_nc(const char *a, const char *b);            // ignoring case
int gen__str_cmp_not_multibyte(const char *a, const char *b);  // byte order
// Wildcards: '*' any run, '?' one character, [set] and [!set]; the whole text
// must match. Returns 1 on a match, 0 otherwise.
int gen__str_cmp_w(const char *text, const char *pattern);
// Matches one pattern of a list separated by blanks, commas or ';' (1/0).
int gen__str_cmp_wl(const char *text, const char *pattern_list);
// POSIX extended regular expression search: 1 when pattern matches inside
// text; a nullptr or empty pattern accepts every text; a pattern that does
// not compile accepts nothing.
int gen__str_cmp_reg(const char *text, const char *pattern);
char *gen__str_strchr(const char *text, int c);
char *gen__str_strrchr(const char *text, int c);
char *gen__str_strstr(const char *text, const char *sub);
char *gen__str_strpbrk(const char *text, const char *set);
char *gen__str_strtok(char *text, const char *delim, char **save);
// Copies at most n characters and terminates (dst holds n + 1 bytes).
char *gen__str_ncpy(char *dst, const char *src, size_t n);
// Appends so that dst's length stays at most n (dst holds n + 1 bytes).
char *gen__str_ncat(char *dst, const char *src, size_t n);
// strncpy that always terminates: dst holds n bytes, at most n - 1 copied.
char *gen__str_strncpy(char *dst, const char *src, size_t n);
size_t gen__str_nchr(const char *text, int c);  // occurrences of c in text
int gen__str_isdigit(int c);
int gen__str_isspace(int c);
int gen__str_isprint(int c);
int gen__str_isalnum(int c);
// Length of the well-formed UTF-8 sequence at p (n bytes there): 1 for an
// ASCII byte, 2 to 4 for a multi-byte sequence, 0 for anything else (a stray
// continuation byte, C0, C1 or F5..FF, a bad continuation byte, an overlong
// form, a surrogate, a code point past U+10FFFF). With cut_ok a sequence that
// is right as far as the n bytes go counts as those n bytes (a sample cut at
// any byte).
size_t gen__str_utf8_len(const unsigned char *p, size_t n, int cut_ok);
// In place, returning text.
char *gen__str_lwr(char *text);
char *gen__str_upr(char *text);
char *gen__str_tolower2(char *text);
char *gen__str_toupper2(char *text);
char *gen__str_trim(char *text);          // white space off both ends
char *gen__str_trim_white(char *text);    // white space off both ends
char *gen__str_strip_white(char *text);   // every white-space character out
// Replaces every character from by to.
char *gen__str_subst(char *text, int from, int to);
// New text (gen__mem_malloc) with every occurrence of from replaced by to.
int gen__str_replace_subst(const char *text, const char *from, const char *to, char **result);
char *gen__str_dup_fn(const char *text, const char *file, int line);  // nullptr on failure
// Text in double quotes, inner '"' and '\\' escaped with '\\'; out holds
// size bytes (cut).
int gen__str_add_quotes(const char *text, char *out, size_t size);
// Removes one pair of surrounding braces "{...}" into a new text *out
// (gen__mem_malloc). flag 0: a text without braces is copied as it is;
// flag 1: a text without braces is GEN_ERR_SYNTAX.
int gen__str_remove_braces(const char *text, char **out, int flag);
// First blank-separated word of text into word (at most size - 1 chars);
// *next (may be nullptr) gets the text after it. GEN_ERR_NOT_FOUND: no word.
int gen__str_get_string(const char *text, char *word, size_t size, const char **next);
// Numbers: the whole text, white space around allowed. With valid given,
// status is 0 and *valid tells; with valid nullptr an invalid text gives
// GEN_ERR_SYNTAX. *value is set only for a valid text. get_double_adv also
// takes "INF", "-INF" and "NaN".
int gen__str_get_int(const char *text, int *value, int *valid);
int gen__str_get_double(const char *text, double *value, int *valid);
int gen__str_get_double_adv(const char *text, double *value, int *valid);
// Rounds v half away from zero (2.5 -> 3, -2.5 -> -3) into *out. NaN, an
// infinity or a result outside int's range is GEN_ERR_RANGE, and *out then
// holds the nearest end of the range (0 for NaN), never an undefined value.
int gen__round_int(double v, int *out);
// The same rounding for callers without a status road: the value *out gets.
int gen__round_int_near(double v);
// Shortest text that reads back as value ("%.*g"); flag reserved (0); out
// holds 32 bytes.
int gen__str_put_double(double value, int flag, char *out);
// value as printf's "%.<digits>g" byte for byte (digits 1 to 17) into out,
// which holds 32 bytes; the length of the text.
int gen__str_put_g(double value, int digits, char *out);
// value as printf's "%.<decimals>f" byte for byte (decimals 0 to 17) into
// out, which holds 64 bytes (longer texts are cut as snprintf cuts them); the
// length of the text.
int gen__str_put_f(double value, int decimals, char *out);
// The text of units / 10^decimals with exactly decimals decimals (0 to 17)
// and at least one digit before the point, "12345" at 3 giving "12.345" and
// 5 at 3 "0.005"; no sign (the caller writes one) and no NUL. out holds 40
// bytes; the end of the text.
char *gen__str_put_fixed(char *out, unsigned long long units, int decimals);
// printf's text of fmt into buf (size bytes, ended by a NUL) for the
// conversions %%, %s, %c, %d, %ld, %f and %g with a precision, and the '-'
// flag and a width: byte for byte what vsnprintf writes. -1 for any other
// conversion or a text that does not fit; the caller then takes vsnprintf
// with a copy of ap it made before.
int gen__str_vformat(char *buf, size_t size, const char *fmt, va_list ap);
// Word lists. list_text splits at any character of sep, skipping empty
// words, into a new list (free with gen__str_list_text_free).
int gen__str_list_text(const char *text, const char *sep, char ***list, int *count);
void gen__str_list_text_free(char **list, int count);
// Splits text in place at sep into at most max words (empty words kept); the
// words point into text. GEN_ERR_INTERNAL when there are more than max.
int gen__str_list_complete_text_noalloc(char *text, int sep, char **words, int max, int *count);
// Splits text at sep (empty words skipped, each trimmed) into a new list.
int gen__str_str2list(const char *text, int sep, char ***list, int *count);

// Growing text: buf is NUL-terminated, len its length, size its capacity.
struct gen_str_buf_struc {
  char *buf;
  size_t len;
  size_t size;
};
int gen__str_init_sprintf(struct gen_str_buf_struc *b);   // start or empty
int gen__str_add_sprintf(struct gen_str_buf_struc *b, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));
void gen__str_free_sprintf(struct gen_str_buf_struc *b);
// Pool of texts: appends text and its NUL, *offset the start of the copy.
int gen__str_add_str(struct gen_str_buf_struc *pool, const char *text, size_t *offset);

// Dates and times of a time value (local time), into a static text.
// Date styles: 1 "%m/%d/%y", 2 "%d/%m/%y", 3 "%d-%b-%y", 4 "%d.%m.%y"; y2k 1
// writes the year with four digits. Time styles: 1 "%H:%M", others
// "%H:%M:%S". cur_date(style) is conv_date(now, style, 1).
const char *gen__str_conv_date(time_t t, int style, int y2k);
const char *gen__str_conv_time(time_t t, int style);
const char *gen__str_cur_date(int style);
// Image text size: whether a text of width x height inches with line width
// (mils) fits one of the four Image text sizes, with its size (1..4) and zoom
// (0..6).
int gen__str_img_text(double width, double height, double line_width, int flag, int *zoom,
                      int *size, int *fits);

// POSIX regular expressions (<regex.h>, extended syntax).
struct gen_regexp_struc;
int gen__regexp_comp(const char *pattern, struct gen_regexp_struc **re);  // GEN_ERR_SYNTAX
// *match 1 when re matches inside text.
int gen__regexp_exec(struct gen_regexp_struc *re, const char *text, int *match);
void gen__regexp_free(struct gen_regexp_struc *re);

// ===========================================================================
// Structured text files (simple record files)
// ===========================================================================
// A file holds records, each "TYPE {" on its own line, then "FIELD=value"
// lines, then "}"; blank lines and lines starting with '#' are ignored.
// A template names the record types and, per type, the fields with their
// kind and where they live in the caller's record struct. Reading fills one
// array of records per type (each record first set to the defaults);
// fields missing from the file keep their default; unknown record types and
// fields are skipped. Writing writes every record of every type in template
// order, every field in field order.
#define GEN_TXT_TEXT 0  // char[size + 1] at offset, cut to size characters
#define GEN_TXT_INT 1   // int at offset
#define GEN_TXT_REAL 2  // double at offset
#define GEN_TXT_ENUM 3  // int at offset: enum_values[i] for enum_names[i]
#define GEN_TXT_LONG 4  // char * at offset: an owned text of any length (gen__txt_free)
#define GEN_TXT_LINE 5  // int at offset: line of the record's "TYPE {" (never read or written)
struct gen_txt_field_struc {
  const char *name;
  int kind;
  int size;
  size_t offset;
  const char *def;                // default as it would be written
  const char *const *enum_names;  // GEN_TXT_ENUM: names (compared ignoring case)
  const int *enum_values;         // their values (nullptr: 0, 1, 2, ...)
  int num_enum;
};
struct gen_txt_rec_struc {
  const char *name;
  size_t rec_size;
  const struct gen_txt_field_struc *fields;
  int num_fields;
};
// One array of records per record type of the template.
struct gen_txt_image_struc {
  void *records;  // gen__mem_* block of count * rec_size bytes
  int count;
};
// A missing file is GEN_ERR_NOT_FOUND; a malformed line (no "TYPE {" where a
// record must start, a value that does not read as its kind, an unknown enum
// name, an unterminated record) is GEN_ERR_SYNTAX, logged with its line.
int gen__txt_read_simple(const char *path, const struct gen_txt_rec_struc *tmpl, int num_types,
                         struct gen_txt_image_struc *image);
int gen__txt_write_simple(const char *path, const struct gen_txt_rec_struc *tmpl, int num_types,
                          const struct gen_txt_image_struc *image);
void gen__txt_free_simple(struct gen_txt_image_struc *image, int num_types);
// Strict reading (flags GEN_TXT_STRICT): an unknown record type or field, and
// a GEN_TXT_TEXT value longer than its field, are malformed lines too. *bad_line (may be null) gets the line of the first
// malformed line (0 when none); the failure is also raised as a user error
// "<path> line <n>: <reason>" (gen__err_ext with GEN_ERR_SYNTAX).
#define GEN_TXT_STRICT 1
int gen__txt_read(const char *path, const struct gen_txt_rec_struc *tmpl, int num_types,
                  struct gen_txt_image_struc *image, int flags, int *bad_line);
// Frees the records and their GEN_TXT_LONG texts.
void gen__txt_free(struct gen_txt_image_struc *image, const struct gen_txt_rec_struc *tmpl, int num_types);

// ===========================================================================
// Sorting trees, hashes, index lists
// ===========================================================================
// Tree of text keys (byte order) with an int value each; name and size are
// for diagnostics, flag reserved. tadd replaces the value of an existing key.
int gen__sort_tcreate(struct gen_tree_struc **tree, const char *name, int size, int flag);
int gen__sort_tadd(struct gen_tree_struc *tree, const char *key, int value);
int gen__sort_tfind(struct gen_tree_struc *tree, const char *key, int *value, int *found);
int gen__sort_tdelete(struct gen_tree_struc *tree, const char *key);
// Walks in key order: *cursor starts at 0 and is -1 after the last key
// (then key and value are not set). *key points into the tree.
int gen__sort_tnext(struct gen_tree_struc *tree, int *cursor, const char **key, int *value);
int gen__sort_tcount(struct gen_tree_struc *tree);
int gen__sort_tdestroy(struct gen_tree_struc *tree);
int gen__sort_tdestroy2(struct gen_tree_struc *tree);

// Hash of 64-bit integer keys with an int value each (sizes are hints).
struct gen_hash_struc;
int gen__sort_hcreate(int size, int grow, struct gen_hash_struc **hash);
// Adds key with value when add is 1 and the key is new; *found (may be
// nullptr) says whether it was there before.
int gen__sort_hadd(struct gen_hash_struc *hash, int64_t key, int value, int add, int *found);
int gen__sort_hfind(struct gen_hash_struc *hash, int64_t key, int *value, int *found);
int gen__sort_hdestroy(struct gen_hash_struc *hash);

// Growable list of 32-bit integers in the caller's storage. Callers read
// items[0 .. num-1] and may empty the list by setting num to 0.
struct gen_ind_list_struc {
  int *items;
  int num;
  int size;   // capacity
  int step;   // growth step
};
int gen__sort_ind_list_construct(struct gen_ind_list_struc *list, int initial, int step);
int gen__sort_ind_list_add(struct gen_ind_list_struc *list, int value);
int gen__sort_ind_list_clear(struct gen_ind_list_struc *list);
int gen__sort_ind_list_destruct(struct gen_ind_list_struc *list);

// ===========================================================================
// Names and units
// ===========================================================================
// Entity names: every character other than a letter, digit, '_', '.', '+'
// or '-' becomes repl, in place.
int gen__tamix_make_name_valid(char *name, int repl);
// Part and package names: control characters, non-ASCII bytes and the
// characters '"' '\'' '`' become '_', in place; blanks are kept.
int gen__tamix_legalize_name(char *name);
// Temporary directory: configuration key "tmp_dir", else $TMPDIR, else
// "/tmp".
const char *gen__tamix_get_tmp(void);
// The user's own directory: $HOME (or "." when unset).
const char *gen__tamix_get_user_dir(void);
// Unit kinds: the tav_units numbers 1 INCH, 2 THOU (mil), 3 MIL10,
// 4 MIL100, 5 CM, 6 MM, 7 MM10, 8 MM100, 9 MICRO, 10 TNM; 0 is the database
// unit (1/10,160,000 inch).
#define GEN_UNITS_DB 0
#define GEN_UNITS_INCH 1
#define GEN_UNITS_THOU 2
#define GEN_UNITS_MIL10 3
#define GEN_UNITS_MIL100 4
#define GEN_UNITS_CM 5
#define GEN_UNITS_MM 6
#define GEN_UNITS_MM10 7
#define GEN_UNITS_MM100 8
#define GEN_UNITS_MICRO 9
#define GEN_UNITS_TNM 10
#define GEN_DB_PER_INCH 10160000
// Database units in one unit of kind (10,160,000 for INCH, 400,000 for MM).
double gen__tamix_units_per(int kind);
// Converts *value from *kind to units; *kind becomes units.
int gen__tamix_units_convert_d(double *value, int *kind, int units);
// Length in database units of a value in kind, rounded half away from zero.
int64_t gen__tamix_to_db(double value, int kind);
double gen__tamix_from_db(int64_t db, int kind);
// Decimals to show a value of kind in units.
int gen__tamix_get_num_digits(int kind, int units);
// Upper-case unit name ("INCH", "MIL", "MIL10", "MIL100", "CM", "MM",
// "MM10", "MM100", "MICRON", "TNM"; "DB" for 0, "" for an unknown kind).
const char *gen__tamix_get_Units_str(int kind);
// Unit kind of a word (any case; "inch", "in", "mil", "thou", "mm", ...),
// def when the word names no unit. get_str_units gives -1 then.
int gen__tamix_get_str_units_def(const char *word, int def);
int gen__tamix_get_str_units(const char *word);

// ===========================================================================
// Progress display
// ===========================================================================
// Frames nest; each has a title and a step count. Steps open with their stop
// flag (nullptr: none): when a stop was requested, the step sets *stop to 1.
// On a terminal stderr (and not quiet) a one-line bar is drawn; elsewhere the
// display is silent. file and line are for diagnostics.
int gen__com_progress_display_enable(int on);
int gen__com_progress_title(const char *title);
int gen__com_progress_frame_open(const char *title, int num_steps, const char *file, int line,
                                 int *stop);
int gen__com_progress_frame_close(void);
int gen__com_progress_step_open(const char *title, int size, int flag, const char *file, int line,
                                int *stop);
int gen__com_progress_step_close(void);
// A step opened and closed at once, as the two calls above make it: for
// loops whose every item is a step.
int gen__com_progress_step(const char *title, int size, int *stop);
int gen__com_progress_force_show(void);
// Asks the running operation to stop (safe from a signal handler): the next
// step sets its stop flag.
void gen__com_progress_request_stop(void);
// Test hook: the n-th step opened from now on (1 = the next) raises the stop
// flag; 0 switches the hook off.
void gen__com_progress_stop_at(int n);
int gen__com_progress_steps_opened(void);    // steps opened since the hook was set
int gen__com_progress_depth(void);           // frames open now

// ===========================================================================
// Command execution
// ===========================================================================
// Runs program (looked up in PATH when it has no '/') with argv (argv[0]
// included, nullptr-terminated) without a shell. in_fd/out_fd: descriptors
// for its stdin/stdout, -1 to inherit. wait 1: waits; status 0 when it
// exited 0, else GEN_ERR_EXEC (its exit code, or -1 when it did not start or
// died of a signal, from gen__unix_last_exit_code). wait 0: returns once it
// started (the child is reaped when it ends).
int gen__unix_execute(const char *program, int in_fd, int out_fd, char *const argv[], int wait);
int gen__unix_last_exit_code(void);
// Runs a shell command line with /bin/sh -c (the one service that uses a
// shell: callers quote what they put in with gen__com_shell_quote). Waits
// unless the line ends in '&'. Status 0 when it ran and exited 0.
int gen__com_system(const char *command_line);
// Text quoted as one word for /bin/sh ('...'), into out of size bytes.
int gen__com_shell_quote(const char *text, char *out, size_t size);

} // extern "C"

// C++ form with a numeric severity (see gen__log_severity_name).
void gen__log_write_severity(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// The n bytes at src to dst; the end of what was put. Up to 16 bytes go by
// at most two overlapping moves of a fixed size, which read and write only
// those bytes: the names and fields of records are short, and a call to
// memcpy costs more than such a copy.
[[gnu::always_inline]] inline char *gen__str_put(char *dst, const char *src, size_t n) {
  if (n > 16) {
    std::memcpy(dst, src, n);
  } else if (n >= 8) {
    std::memcpy(dst, src, 8);
    std::memcpy(dst + n - 8, src + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(dst, src, 4);
    std::memcpy(dst + n - 4, src + n - 4, 4);
  } else if (n >= 2) {
    std::memcpy(dst, src, 2);
    std::memcpy(dst + n - 2, src + n - 2, 2);
  } else if (n == 1) {
    *dst = *src;
  }
  return dst + n;
}

// Internal consistency check shared by every module: logs
// "(%s) at %s %d\n" under "INTERNAL", sounds the bell, returns the module's
// detail-1 status from the calling function.
#define GEN_CHECK(expr, status)                                                  \
  do {                                                                           \
    if (!(expr)) return gen__log_internal(#expr, __FILE__, __LINE__, (status));  \
  } while (0)

// Ends the function-try-block of an entry that C code calls (an exported C
// entry, a callback handed to expat): no C++ exception leaves it. An
// allocation failure gives mem_status, any other exception internal_status,
// each logged under "INTERNAL" with where it was caught.
//   int tav__x_write(...) try { ... } GEN_CATCH(X_ERR_MEM, X_ERR_INTERNAL)
#define GEN_CATCH(mem_status, internal_status)                                   \
  catch (const std::bad_alloc &) {                                               \
    return gen__log_exception("out of memory", __FILE__, __LINE__, (mem_status)); \
  } catch (const std::exception &gen_catch_e_) {                                 \
    return gen__log_exception(gen_catch_e_.what(), __FILE__, __LINE__, (internal_status)); \
  } catch (...) {                                                                \
    return gen__log_exception("unknown exception", __FILE__, __LINE__, (internal_status)); \
  }

// Propagates a non-zero status, logging where it passed.
#define GEN_TRY(call)                                                            \
  do {                                                                           \
    int gen_try_status_ = (call);                                                \
    if (gen_try_status_ != 0)                                                    \
      return gen__log_status_check(gen_try_status_, __FILE__, __LINE__);         \
  } while (0)

// A pointer argument counts as valid when its value is above 1000.
#define GEN_PTR_OK(p) (reinterpret_cast<uintptr_t>(p) > 1000)

// Allocation with the fixed flag and the caller's place.
#define GEN_MALLOC(size) gen__mem_malloc((size), 1, __FILE__, __LINE__)
#define GEN_CALLOC(n, size) gen__mem_calloc((n), (size), 1, __FILE__, __LINE__)
#define GEN_REALLOC(p, size) gen__mem_realloc((p), (size), 1, __FILE__, __LINE__)
#define GEN_FREE(p) gen__mem_free((p), 1, __FILE__, __LINE__)
