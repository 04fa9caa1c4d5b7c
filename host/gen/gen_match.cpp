// Pattern matching: wildcards ('*', '?', [set], [!set]) over whole texts,
// wildcard lists, and POSIX extended regular expressions from <regex.h>.
// Plain string services are in gen_str.cpp.
#include "gen/gen.h"

#include <regex.h>

#include <cstring>
#include <new>
#include <string>

// Wraps the compiled expression so that callers hold only a pointer. It owns memory inside re,
// which gen__regexp_free must release.
struct gen_regexp_struc {
  regex_t re;
};

namespace {
// Matches one bracket expression at *pp against c; advances *pp past it.
// A bracket without its closing ']' is taken as the character '['.
bool match_set(const char **pp, char c, bool *ok) {
  const char *p = *pp + 1;  // after '['
  bool negate = false;
  if (*p == '!' || *p == '^') {
    negate = true;
    p++;
  }
  // A ']' in first place is a member, not the end: "[]a]" matches ']' or 'a'.
  const char *start = p;
  bool hit = false;
  while (*p && (*p != ']' || p == start)) {
    // A '-' is a range only between two members, so in "[a-]" it stands for itself. The bounds
    // compare as unsigned bytes, which keeps characters above 127 in order.
    if (p[1] == '-' && p[2] && p[2] != ']') {
      if (static_cast<unsigned char>(c) >= static_cast<unsigned char>(p[0]) &&
          static_cast<unsigned char>(c) <= static_cast<unsigned char>(p[2]))
        hit = true;
      p += 3;
    } else {
      if (*p == c) hit = true;
      p++;
    }
  }
  if (*p != ']') {  // unterminated: a literal '['
    *ok = false;
    return c == '[';
  }
  *ok = true;
  *pp = p + 1;
  return hit != negate;
}

// Iterative matcher with one backtrack point per '*' (linear in practice,
// never exponential).
bool wild(const char *t, const char *p) {
  // Where matching resumes after a mismatch: the pattern after the last '*' and the text position
  // tried for it. For "aab" and "*ab" the first try fails at the second 'a'; the text restarts one
  // further on and matches.
  const char *star_p = nullptr, *star_t = nullptr;
  while (*t) {
    if (*p == '*') {
      while (*p == '*') p++;
      if (!*p) return true;
      star_p = p;
      star_t = t;
      continue;
    }
    bool step = false;
    const char *np = p;
    if (*p == '?') {
      step = true;
      np = p + 1;
    } else if (*p == '[') {
      bool ok = false;
      const char *q = p;
      bool hit = match_set(&q, *t, &ok);
      step = hit;
      // For an unclosed bracket only the '[' itself is passed, and the rest of the pattern is
      // plain text.
      np = ok ? q : p + 1;
    } else if (*p && *p == *t) {
      step = true;
      np = p + 1;
    }
    if (step) {
      p = np;
      t++;
    } else if (star_p) {
      p = star_p;
      t = ++star_t;
    } else {
      return false;
    }
  }
  while (*p == '*') p++;
  return *p == '\0';
}
} // namespace

extern "C" {

int gen__str_cmp_w(const char *text, const char *pattern) {
  if (!text || !pattern) return 0;
  return wild(text, pattern) ? 1 : 0;
}

// One matching pattern is enough, and empty items are skipped, so an empty list matches nothing.
// The separators split inside brackets too: "[a,b]" is read as "[a" and "b]".
int gen__str_cmp_wl(const char *text, const char *pattern_list) {
  if (!text || !pattern_list) return 0;
  std::string cur;
  for (const char *p = pattern_list;; p++) {
    if (*p == '\0' || *p == ' ' || *p == ',' || *p == ';' || *p == '\t') {
      if (!cur.empty() && wild(text, cur.c_str())) return 1;
      cur.clear();
      if (*p == '\0') break;
    } else {
      cur += *p;
    }
  }
  return 0;
}

int gen__regexp_comp(const char *pattern, struct gen_regexp_struc **re) {
  if (!pattern || !re) return GEN_ERR_INTERNAL;
  *re = nullptr;
  auto *r = new (std::nothrow) gen_regexp_struc;
  if (!r) return GEN_ERR_NOMEM;
  if (regcomp(&r->re, pattern, REG_EXTENDED | REG_NOSUB) != 0) {
    // After a failed regcomp there is nothing for regfree to release, so only the wrapper is
    // deleted.
    delete r;
    return GEN_ERR_SYNTAX;
  }
  *re = r;
  return 0;
}

// The expression may match anywhere in the text: "b" matches "abc" unless it is anchored with ^
// and $.
int gen__regexp_exec(struct gen_regexp_struc *re, const char *text, int *match) {
  if (!re || !text || !match) return GEN_ERR_INTERNAL;
  *match = regexec(&re->re, text, 0, nullptr, 0) == 0 ? 1 : 0;
  return 0;
}

void gen__regexp_free(struct gen_regexp_struc *re) {
  if (!re) return;
  regfree(&re->re);
  delete re;
}

// An empty or null pattern accepts everything, even a null text, while one that does not compile
// matches nothing. The pattern is compiled on each call, so for many texts compile once and use
// gen__regexp_exec.
int gen__str_cmp_reg(const char *text, const char *pattern) {
  if (!pattern || !*pattern) return 1;
  if (!text) return 0;
  gen_regexp_struc *re = nullptr;
  if (gen__regexp_comp(pattern, &re) != 0) return 0;
  int match = 0;
  gen__regexp_exec(re, text, &match);
  gen__regexp_free(re);
  return match;
}

} // extern "C"
