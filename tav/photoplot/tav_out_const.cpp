// The one reader of "hooks/out_const" for the photoplot writers: a table of
// rule rows ("EXCIMG", "RPD") and the reading that follows a row. What the
// numbers do to a layer is the writers' business.
#include "photoplot/tav_out_const.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "gen/gen.h"
#include "photoplot/tav_exci.h"
#include "tav_formats.h"
#include "vek/vek.h"

namespace {

const char k_rel_path[] = "hooks/out_const";
const char k_keyword[] = "polarity_level";

const tav_out_const_rule_struc k_rules[] = {
    {"EXCIMG", "tav_exci", EXCI_ERR_INTERNAL, 512, 198, true, true, 0,
     GEN_MSG("tav_exci", 4117, "Illegal file type - %s"), GEN_MSG("tav_exci", 4124, "unable to open file - %s"),
     nullptr, nullptr},
    {"RPD", "tav_rpd", RPD_ERR_INTERNAL, 1023, 1022, false, false, 10000,
     GEN_MSG("tav_rpd", 650, "Illegal file type - %s"), GEN_MSG("tav_rpd", 669, "unable to open file - %s"),
     GEN_MSG("tav_rpd", 659, "Output definition file is too large - %s"),
     GEN_MSG("tav_rpd", 661, "file size - %d, limit is - %d")},
};

// The messages come from the rows: formats that are not literals.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void log_path(const char *fmt, const char *path) { gen__log_write_severity("ERROR", fmt, path); }
void log_size(const char *fmt, long size, long limit) {
  gen__log_write_severity("ERROR", fmt, static_cast<int>(size), static_cast<int>(limit));
}
#pragma GCC diagnostic pop

// The next decimal integer of text as "%d" reads it (white space, a sign,
// digits); false when there is none or it does not fit an int.
bool next_int(const char *&text, int *value) {
  char *end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  text = end;
  *value = static_cast<int>(v);
  return true;
}

// The next white-space separated word of text.
bool next_word(const char *&text, std::string &word) {
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n' || *text == '\v' || *text == '\f') text++;
  const char *start = text;
  while (*text && !(*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n' || *text == '\v' || *text == '\f'))
    text++;
  word.assign(start, static_cast<size_t>(text - start));
  return !word.empty();
}

// One line: true when it is a polarity-level line of the format, with
// numbers[] filled and *given the count of numbers it carries (2 or 3).
bool scan_line(char *line, const char *format_name, int numbers[3], int *given) {
  if (char *hash = std::strchr(line, '#')) *hash = '\0';
  const char *p = gen__str_trim(line);
  if (!*p) return false;
  std::string first, second;
  if (!next_word(p, first) || !next_word(p, second)) return false;
  int n = 0;
  while (n < 3 && next_int(p, &numbers[n])) n++;
  if (n < 2) return false;
  *given = n;
  return strcasecmp(first.c_str(), format_name) == 0 && strcasecmp(second.c_str(), k_keyword) == 0;
}

} // namespace

const tav_out_const_rule_struc *tav_out_const_rule(const char *writer) {
  if (!writer) return nullptr;
  for (const auto &r : k_rules)
    if (std::strcmp(r.writer, writer) == 0) return &r;
  return nullptr;
}

int tav_out_const_read(const tav_out_const_rule_struc &rule, int format, tav_out_const_struc *values) {
  GEN_CHECK(GEN_PTR_OK(values), rule.err_internal);
  *values = tav_out_const_struc{};
  std::vector<char> path(static_cast<size_t>(rule.path_max) + 1);
  GEN_TRY(vek__fwutil_get_dir(0, k_rel_path, path.data(), path.size()));
  GEN_CHECK(format >= 0 && format < TAV_NUM_FORMATS, rule.err_internal);

  int type = gen__fs_file_type(path.data());
  if (type == 0) return 0;
  if (type != 1) {
    log_path(rule.msg_type, path.data());
    return rule.err_internal;
  }
  if (rule.size_max > 0) {
    int64_t size = gen__fs_file_size(path.data());
    if (size > rule.size_max) {
      log_path(rule.msg_large, path.data());
      log_size(rule.msg_size, static_cast<long>(size), rule.size_max);
      return rule.err_internal;
    }
  }
  FILE *fp = std::fopen(path.data(), "r");
  if (!fp) {
    log_path(rule.msg_open, path.data());
    return rule.err_internal;
  }
  const char *name = tav_format_names[format];
  char *line = nullptr;
  size_t cap = 0;
  int got = 0, status = 0;
  while ((status = gen__fs_read_line(fp, &line, &cap, &got)) == 0 && got) {
    if (std::strlen(line) > static_cast<size_t>(rule.line_max)) line[rule.line_max] = '\0';
    int numbers[3] = {-1, -1, -1}, given = 0;
    if (!scan_line(line, name, numbers, &given)) continue;
    if (numbers[0] > 0) values->level = numbers[0];
    if (rule.takes_middle && numbers[1] > 0) values->middle = numbers[1];
    if (given == 3 && numbers[2] > 0) values->start = numbers[2];
    if (!rule.last_per_number) break;
  }
  if (line) gen__mem_free(line, 1, __FILE__, __LINE__);
  std::fclose(fp);
  if (status) {
    log_path(rule.msg_open, path.data());
    return rule.err_internal;
  }
  return 0;
}

int exci_read_out_const(tav_out_const_struc *values) {
  return tav_out_const_read(*tav_out_const_rule("EXCIMG"), TAV_FORMAT_EXCI, values);
}

void exci_out_const_pol_sort(const tav_out_const_struc &values, int *level, int *start) {
  *level = values.level > 0 ? values.level : 20;
  *start = values.start >= 1 && values.start <= *level ? values.start : *level;
}

int rpd_read_out_const(int format, int *lyr_pol_level, int *start_pol_sort) {
  const tav_out_const_rule_struc &rule = *tav_out_const_rule("RPD");
  GEN_CHECK(GEN_PTR_OK(lyr_pol_level) && GEN_PTR_OK(start_pol_sort), rule.err_internal);
  *lyr_pol_level = *start_pol_sort = -1;
  tav_out_const_struc v;
  int status = tav_out_const_read(rule, format, &v);
  *lyr_pol_level = v.level;
  *start_pol_sort = v.start;
  return status;
}
