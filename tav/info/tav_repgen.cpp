// Report-generator request reader: one statement per line, blanks outside
// double quotes removed and the line upper-cased, keywords tried in table
// order. The subjects and the report itself belong to the job database.
#include "info/tav_repgen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gen/gen.h"

namespace {

// Only text for the log: the real test in grow is GEN_PTR_OK, and this string is never evaluated.
#define REPGEN_NEW_BUF_CHECK "((ullong)(_new_buf) > 1000)"
#define REPGEN_MSG(line, text) GEN_MSG("tav_repgen", line, text)

// The line buffer, kept from call to call.
char *line_buf = nullptr;
// Passed by address together with line_buf to each line read. Both live outside the call, so two
// reads must not overlap.
size_t line_cap = 0;

// Reading state of one call.
struct reader {
  FILE *fp = nullptr;
  rep_req *req = nullptr;
  // Null until a SUBJECT statement has matched. It is not stored in the request; PATTERN
  // statements use it to turn element names into positions.
  const dml_repgen_subject_def_struc *subject = nullptr;
  bool at_end = false;
  // Closes the request file on each return of the read, including the early ones taken by GEN_TRY.
  ~reader() {
    if (fp) gen__fs_fclose(fp, __FILE__, __LINE__);
  }
};

// Trailing white space off, white space outside double quotes out, upper case.
void squeeze(char *s) {
  // Works in place, as the write position never passes the read position. The line title : "a b"
  // becomes TITLE:"A B": the quotes and the blank between them stay, but quoted text is
  // upper-cased too. An unclosed quote keeps the blanks up to the end of the line.
  size_t n = std::strlen(s);
  while (n > 0 && gen__str_isspace(static_cast<unsigned char>(s[n - 1]))) s[--n] = '\0';
  bool quoted = false;
  size_t w = 0;
  for (size_t r = 0; r < n; r++) {
    char c = s[r];
    if (c == '"') quoted = !quoted;
    if (!quoted && c != '"' && gen__str_isspace(static_cast<unsigned char>(c))) continue;
    s[w++] = c;
  }
  s[w] = '\0';
  gen__str_upr(s);
}

// Next statement line into line_buf: 0 and *got 1, or *got 0 at the end of
// the file. at_end tells whether the file is used up after the line.
int next_statement(reader &r, int *got) {
  *got = 0;
  // Lines that are empty after squeezing are skipped here, so a caller that gets a statement can
  // rely on at least one character.
  for (;;) {
    int have = 0;
    GEN_TRY(gen__fs_read_line(r.fp, &line_buf, &line_cap, &have));
    if (!have) {
      r.at_end = true;
      return 0;
    }
    squeeze(line_buf);
    if (!line_buf[0]) continue;
    // Looks one character ahead so that at_end is already known when the last line is handed out.
    // The character goes back, or the next line would lose its first one.
    int c = std::fgetc(r.fp);
    if (c == EOF) r.at_end = true;
    else std::ungetc(c, r.fp);
    *got = 1;
    return 0;
  }
}

template <typename T>
int grow(T **array, int count, int *cap, int minimum) {
  // Makes room for one more item. With a minimum of 15 the capacity goes 0, 15, 45, 135: it
  // triples until the step reaches 1000000. On failure the old array and capacity stay in the
  // record, which still owns them.
  if (count < *cap) return 0;
  int ncap = *cap + std::max(minimum, std::min(2 * *cap, 1000000));
  void *nb = gen__mem_realloc(*array, static_cast<size_t>(ncap) * sizeof(T), 1, __FILE__, __LINE__);
  if (!GEN_PTR_OK(nb)) return gen__log_internal(REPGEN_NEW_BUF_CHECK, __FILE__, __LINE__, REPGEN_ERR_GROW);
  *array = static_cast<T *>(nb);
  *cap = ncap;
  return 0;
}

int do_subject(reader &r, const char *arg) {
  const dml_repgen_subject_def_struc *list = nullptr;
  if (dml__repgen_get_subject_def(&list) != 0 || !list) {
    gen__log_write_severity("ERROR", REPGEN_MSG(141, "internal error "));
    return REPGEN_ERR_INTERNAL;
  }
  // The first name in list order that the argument begins with wins, and text after it is ignored.
  // A name that begins another one must therefore come later in the list.
  for (const dml_repgen_subject_def_struc *s = list; s->name; s++)
    if (std::strncmp(arg, s->name, std::strlen(s->name)) == 0) {
      r.subject = s;
      return 0;
    }
  gen__log_write_severity("ERROR", REPGEN_MSG(151, "illegal subject "));
  return REPGEN_ERR_INTERNAL;
}

int do_nothing(reader &, const char *) { return 0; }

int do_title_format(reader &r, const char *arg) {
  // A repeated statement replaces the earlier text. If the copy fails the field is left null, so
  // no freed pointer stays in the record.
  gen__mem_free(r.req->title_format, 1, __FILE__, __LINE__);
  r.req->title_format = gen__str_dup_fn(arg, __FILE__, __LINE__);
  GEN_CHECK((r.req->title_format) != ((void *)0), 2);
  return 0;
}

int do_line_format(reader &r, const char *arg) {
  // Filled by the PATTERN_FORMAT keyword, with the same replacement rule as the title format.
  gen__mem_free(r.req->line_format, 1, __FILE__, __LINE__);
  r.req->line_format = gen__str_dup_fn(arg, __FILE__, __LINE__);
  GEN_CHECK((r.req->line_format) != ((void *)0), 2);
  return 0;
}

int do_pattern(reader &r, const char *arg) {
  const char *p = arg;
  rep_req *req = r.req;
  // Takes one element per turn. If A and B are the first two elements of the subject, <A:S><B:P>
  // stores the elements 0 and 1 and sets s_index to 0 and p_index to 1. Elements stored before an
  // error remain in the list.
  while (*p) {
    if (*p != '<') {
      gen__log_write_severity("ERROR", REPGEN_MSG(190, "illegal pattern line - ignored "));
      return REPGEN_ERR_PATTERN;
    }
    if (!r.subject) {
      gen__log_write_severity("ERROR", REPGEN_MSG(195, "no subject "));
      return REPGEN_ERR_NO_SUBJECT;
    }
    p++;
    int index = -1;
    for (int i = 0; r.subject->elements[i].name; i++) {
      size_t len = std::strlen(r.subject->elements[i].name);
      // Compares by prefix, since the name is followed by a colon or a bracket and not by a null.
      // The first match in table order is taken.
      if (std::strncmp(p, r.subject->elements[i].name, len) == 0) {
        index = i;
        p += len;
        break;
      }
    }
    if (index < 0) {
      gen__log_write_severity("ERROR", REPGEN_MSG(210, "illegal columnelement line - ignored "));
      return REPGEN_ERR_ELEMENT;
    }
    if (*p == ':') {
      // The index stored is the position in the subject's element table, not the position in the
      // pattern list. A later mark of the same kind overwrites it.
      if (p[1] == 'S') req->s_index = index;
      else if (p[1] == 'P') req->p_index = index;
      else {
        gen__log_write_severity("ERROR", REPGEN_MSG(218, "illegal pattern line - ignored "));
        return REPGEN_ERR_PATTERN;
      }
      p += 2;
    }
    if (*p == '>') p++;
    GEN_TRY(grow(&req->patterns, req->num_patterns, &req->patterns_cap, 15));
    req->patterns[req->num_patterns++].element = index;
  }
  return 0;
}

int do_condition(reader &r, const char *arg) {
  // The number stands before the first colon, and the condition text keeps that colon:
  // CONDITION:3:X>5 gives number 3 and the text :X>5.
  const char *colon = std::strchr(arg, ':');
  int number = 0, valid = 0;
  if (colon) {
    char head[101];
    // At most 100 characters are taken as the number, which leaves room for the null in head.
    size_t n = std::min<size_t>(static_cast<size_t>(colon - arg), sizeof head - 1);
    std::memcpy(head, arg, n);
    head[n] = '\0';
    GEN_TRY(gen__str_get_int(head, &number, &valid));
  }
  if (!colon || !valid) {
    gen__log_write_severity("ERROR", REPGEN_MSG(246, "illegal condition line - ignored "));
    // Status 0 lets the read go on with the next line, whereas a bad pattern ends it.
    return 0;
  }
  rep_req *rep_req_p = r.req;
  GEN_TRY(grow(&rep_req_p->conditions, rep_req_p->conditions_num, &rep_req_p->conditions_cap, 10));
  rep_req_p->conditions[rep_req_p->conditions_num].number = number;
  rep_req_p->conditions[rep_req_p->conditions_num].cond = gen__str_dup_fn(colon, __FILE__, __LINE__);
  GEN_CHECK((rep_req_p->conditions[rep_req_p->conditions_num].cond) != ((void *)0), 2);
  // Counted only once the text is copied, so no counted condition lacks its text.
  rep_req_p->conditions_num++;
  return 0;
}

// Matched by prefix. The colon is part of the keyword, which keeps TITLE: from catching a
// TITLE_FORMAT: line.
const struct {
  const char *keyword;
  int (*handler)(reader &, const char *);
} keywords[] = {
    {"SUBJECT:", do_subject},         {"TITLE:", do_nothing},     {"TITLE_FORMAT:", do_title_format},
    {"PATTERN:", do_pattern},         {"ELEMENT:", do_nothing},   {"PATTERN_FORMAT:", do_line_format},
    {"CONDITION:", do_condition},     {"#", do_nothing},
};

} // namespace

extern "C" {

int tav__repgen_read(const char *pathname, rep_req *rep_req) try {
  if (!GEN_PTR_OK(pathname) || !GEN_PTR_OK(rep_req))
    return gen__log_internal("((ullong)(pathname) > 1000) && ((ullong)(rep_req) > 1000)", __FILE__, __LINE__,
                             REPGEN_ERR_INTERNAL);
  // Must come before the first statement, because the handlers free and grow what the record
  // already holds.
  GEN_TRY(dml__repgen_init_template(rep_req));
  reader r;
  r.req = rep_req;
  FILE *fp = gen__fs_fopen(pathname, "r", __FILE__, __LINE__);
  GEN_CHECK(fp != ((void *)0), REPGEN_ERR_OPEN);
  r.fp = fp;
  for (;;) {
    int got = 0;
    GEN_TRY(next_statement(r, &got));
    if (!got) return 0;   // the end of the file met while looking for a statement
    // The first keyword that matches handles the line; a line that matches none is passed over
    // without a message.
    for (const auto &k : keywords) {
      size_t len = std::strlen(k.keyword);
      if (std::strncmp(line_buf, k.keyword, len) != 0) continue;
      int s = k.handler(r, line_buf + len);
      if (s) return s;
      break;
    }
    if (r.at_end) return 0;
  }
} GEN_CATCH(REPGEN_ERR_GROW, REPGEN_ERR_INTERNAL)

} // extern "C"
