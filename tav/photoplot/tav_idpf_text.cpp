// The DPF reader's text: preparation of the file's text in place, tokens,
// coordinates, modifier lists, the V command's quoted text and body, and the
// position report. Commands and the parser state are in tav_idpf_parse.cpp.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gen/gen.h"
#include "mat/mat.h"
#include "photoplot/tav_idpf.h"
#include "tav_inp_api.h"

namespace {

// Turns DPF text held in memory into tokens, coordinates and modifier settings, with an end
// pointer in place of a terminating null. idpf_prepare_text edits the buffer in place first; the
// readers then take a position and, where reading goes on, hand back the next one.
// idpf_parse_modifiers gathers a whole list in one idpf_trans_struc and leaves single values to
// pattern, modifier_number and past_pair. Failed internal checks are logged through one helper,
// while an unclosed body or a coordinate that does not convert gives IDPF_ERR_TEXT.
int internal(const char *expr, int line) { return gen__log_internal(expr, __FILE__, line, IDPF_ERR_INTERNAL); }

bool white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The text at p begins with word (case-insensitive over n characters).
bool begins(const char *p, const char *end, const char *word, size_t n) {
  if (static_cast<size_t>(end - p) < n) return false;
  for (size_t i = 0; i < n; i++)
    if (upper(p[i]) != upper(word[i])) return false;
  return true;
}

} // namespace

// Reads at r and writes at w in the same buffer; w never passes r, so no unread byte is
// overwritten. Outside quotes and comments, line breaks and tabs go and blanks stay. "a", a line
// break and ";b" become "A", as the closing comment is cut off again.
size_t idpf_prepare_text(char *buf, size_t len) {
  size_t r = 0, w = 0;
  while (r < len && (buf[r] == '\r' || buf[r] == '\n' || buf[r] == '\t')) r++;
  const size_t none = static_cast<size_t>(-1);
  size_t trail = none;   // where the run of comments that may end the text began
  while (r < len) {
    char c = buf[r];
    if (c == '"') {
      trail = none;
      buf[w++] = upper(buf[r++]);
      while (r < len && buf[r] != '"') buf[w++] = upper(buf[r++]);
      if (r < len) buf[w++] = buf[r++];
    } else if (c == ';') {
      // Only the first comment of a run sets the mark. Dropped line breaks leave it alone, while a
      // blank, a quote or other text clears it, so comments with text after them are kept.
      if (trail == none) trail = w;
      while (r < len && buf[r] != '\r' && buf[r] != '\n') buf[w++] = upper(buf[r++]);
      // One line-end character is kept, since without it the next command would become part of the
      // comment; the LF of a CR LF pair is dropped on the next pass.
      if (r < len) buf[w++] = buf[r++];
    } else if (c == '\r' || c == '\n' || c == '\t') {
      r++;
    } else {
      trail = none;
      buf[w++] = upper(buf[r++]);
    }
  }
  if (trail != none) w = trail;
  // With nothing removed there is no room for the null, so callers must go by the returned length.
  if (w < len) buf[w] = '\0';
  return w;
}

// Copies the trimmed text up to the first delimiter. A comma is stepped over and reported; another
// delimiter stays for the caller. With a comma in the set, " 12 ,34" gives "12", comma 1 and a
// next position at the 3. An empty token is success with length 0.
int idpf_next_token(const char *ptr, const char *end, char *buf, size_t size, const idpf_delim_set &delims,
                    const char **next, int *comma, size_t *len) {
  if (comma) *comma = 0;
  if (len) *len = 0;
  if (size > 0) buf[0] = '\0';
  if (!ptr || !end || ptr > end) {
    if (next) *next = ptr && end ? end : ptr;
    return 0;
  }
  const char *d = ptr;
  while (d < end && !delims.in[static_cast<unsigned char>(*d)]) d++;
  const char *a = ptr, *b = d;
  while (a < b && white(*a)) a++;
  while (b > a && white(b[-1])) b--;
  size_t n = static_cast<size_t>(b - a);
  if (n >= size) return internal("strlen(token) < size", __LINE__);
  std::memcpy(buf, a, n);
  buf[n] = '\0';
  if (len) *len = n;
  if (d < end && *d == ',') {
    if (comma) *comma = 1;
    d++;
  }
  if (next) *next = d;
  return 0;
}

int idpf_read_coord(const char **pos, const char *end, double *coord, int *comma) {
  char token[IDPF_TOKEN];
  size_t n = 0;
  GEN_TRY(idpf_next_token(*pos, end, token, sizeof token, idpf_delims, pos, comma, &n));
  // An empty field succeeds and leaves *coord as it was, so the value set before stays in force.
  if (n == 0) return 0;
  double v = 0.0;
  int s = idpf_parse_number(token, n, &v, nullptr);
  if (s) return s;
  int db = 0;
  if (idpf_to_db_units(v, &db)) return IDPF_ERR_TEXT;
  *coord = db;
  return 0;
}

int idpf_read_xy(const char **pos, const char *end, double pt[2], int *comma) {
  int s = idpf_read_coord(pos, end, &pt[0], nullptr);
  if (s) return s;
  return idpf_read_coord(pos, end, &pt[1], comma);
}

// Adds one change to those gathered so far. The angle is rounded to a whole number at each call,
// even with rotation 0; mirrors combine by exclusive or, so two of them cancel; scales multiply,
// so 2 and then 3 give 6.
int idpf_apply_rot_mirror(double rotation, int mirror, double scale, idpf_trans_struc *trans) {
  if (!(mirror >= 0 && mirror <= 1)) return internal("mirror >= 0 && mirror <= 1", __LINE__);
  trans->angle = std::round(trans->angle + rotation);   // half away from zero
  trans->mirror = static_cast<unsigned char>(trans->mirror ^ mirror);
  trans->scale *= scale;
  return 0;
}

namespace {

// A number as SCALE, ROTATION and STROKE read it: up to the first character
// that is no part of a number; *p moves there.
double modifier_number(const char **p, const char *end) {
  double v = 0.0;
  const char *stop = nullptr;
  idpf_parse_number(*p, static_cast<size_t>(end - *p), &v, &stop);
  *p = stop ? stop : end;
  return v;
}

// ":pitch[:width]" of PATTERN into the block.
int pattern_values(const char *token, idpf_trans_struc *trans) {
  if (token[0] != ':') return internal("*token == ':'", __LINE__);
  char *e = nullptr;
  // strtod relies on the null that idpf_next_token put after the token. ":10:2" gives pitch 10 and
  // width 2; ":10" leaves the block's width as it was.
  double pitch = std::strtod(token + 1, &e);
  if (e == token + 1) return internal("sscanf(token, \":%lf\", &pitch) == 1", __LINE__);
  double width = 0.0;
  bool two = false;
  if (*e == ':') {
    const char *w = e + 1;
    width = std::strtod(w, &e);
    if (e == w) return internal("sscanf(token, \":%lf:%lf\", &pitch, &width) == 2", __LINE__);
    two = true;
  }
  if (*e != '\0') return internal("*end == '\\0'", __LINE__);
  int db = 0;
  if (idpf_to_db_units(pitch, &db)) return internal("pitch fits", __LINE__);
  trans->pattern_pitch = db;
  if (two) {
    if (idpf_to_db_units(width, &db)) return internal("width fits", __LINE__);
    trans->pattern_width = db;
  }
  return 0;
}

int pattern(const char **pos, const char *end, int *comma, idpf_trans_struc *trans) {
  const char *p = idpf_skip_blanks(*pos, end);
  const idpf_pattern_struc *found = nullptr;
  // The first matching row wins, so a name that begins with another row's name has to come earlier
  // in idpf_patterns. The comparison is case-sensitive.
  for (const idpf_pattern_struc &row : idpf_patterns) {
    size_t n = std::strlen(row.name);
    if (static_cast<size_t>(end - p) >= n && std::memcmp(p, row.name, n) == 0) {
      found = &row;
      break;
    }
  }
  if (!found) {
    int n = static_cast<int>(end - p < 3 ? end - p : 3);
    gen__log_write_severity("ERROR", "DPF: Illegal pattern - %.*s", n, p);
    return IDPF_ERR_INTERNAL;
  }
  trans->pattern = found->id;
  p += std::strlen(found->name);
  char token[IDPF_TOKEN];
  size_t n = 0;
  GEN_TRY(idpf_next_token(p, end, token, sizeof token, idpf_delims, pos, comma, &n));
  if (n == 0) return internal("strlen(token) > 0", __LINE__);
  return pattern_values(token, trans);
}

// One past the character that closes the pair opened by the first open at
// or after p (nesting counted when open and close differ); end when none.
const char *past_pair(const char *p, const char *end, char open, char close) {
  while (p < end && *p != open) p++;
  if (p == end) return end;
  p++;
  int depth = 1;
  for (; p < end; p++) {
    // Closing is tested before opening, so for quotes, where both characters are equal, the next
    // one ends the pair. In "(A(B)C)" the depth goes 1, 2, 1, 0 and the last parenthesis ends it.
    if (*p == close && --depth == 0) return p + 1;
    if (*p == open && open != close) depth++;
  }
  return end;
}

} // namespace

// Each pass reads one modifier, adds it to trans and goes on only after a comma. The angle, mirror
// and scale found in trans on entry are built upon, and a failure leaves the modifiers before it
// applied.
int idpf_parse_modifiers(const char *ptr, const char *end, const char **next, idpf_trans_struc *trans) {
  GEN_CHECK(GEN_PTR_OK(trans), IDPF_ERR_INTERNAL);
  const char *p = ptr;
  int status = 0;
  for (;;) {
    p = idpf_skip_blanks(p, end);
    const idpf_modifier_struc *m = nullptr;
    for (int id : idpf_modifier_order) {
      const idpf_modifier_struc &row = idpf_modifiers[id];
      if (begins(p, end, row.abbr, std::strlen(row.abbr))) {
        m = &row;
        break;
      }
    }
    if (!m) {
      status = internal("modifier", __LINE__);
      break;
    }
    for (const char *c = m->name; *c && p < end && upper(*p) == *c; c++) p++;
    if (m->id != DPF_MOD_REVERSE) {
      const char *eq = static_cast<const char *>(std::memchr(p, '=', static_cast<size_t>(end - p)));
      if (!eq) {   // the modifier runs into the end of the text
        p = end;
        status = IDPF_ERR_TEXT;
        break;
      }
      if (eq - p >= IDPF_TOKEN) {
        status = internal("strlen(token) < size", __LINE__);
        break;
      }
      p = eq + 1;
    }
    int comma = 0;
    switch (m->id) {
      case DPF_MOD_PATTERN:
        status = pattern(&p, end, &comma, trans);
        break;
      case DPF_MOD_REVERSE: {
        trans->reverse = !trans->reverse;
        char token[IDPF_TOKEN];
        status = idpf_next_token(p, end, token, sizeof token, idpf_delims, &p, &comma);
        break;
      }
      case DPF_MOD_SCALE:
        status = idpf_apply_rot_mirror(0.0, 0, modifier_number(&p, end), trans);
        break;
      case DPF_MOD_ROTATION: {
        double a = modifier_number(&p, end);
        // Brings the angle into -180 to 180: 450 becomes 90 and 270 becomes -90.
        a -= 360.0 * std::round(a / 360.0);
        status = idpf_apply_rot_mirror(mat__trans_mod_rot(a), 0, 1.0, trans);
        break;
      }
      case DPF_MOD_MIRROR:
        // XY is tested before X, which would match it too. Mirroring both axes equals a half turn,
        // and Y equals X plus a half turn, so one mirror flag is enough.
        p = idpf_skip_blanks(p, end);
        if (begins(p, end, "XY", 2)) {
          p += 2;
          status = idpf_apply_rot_mirror(180.0, 0, 1.0, trans);
        } else if (p < end && upper(*p) == 'X') {
          p++;
          status = idpf_apply_rot_mirror(0.0, 1, 1.0, trans);
        } else if (p < end && upper(*p) == 'Y') {
          p++;
          status = idpf_apply_rot_mirror(180.0, 1, 1.0, trans);
        }
        break;
      case DPF_MOD_STROKE:
        trans->stroke = modifier_number(&p, end);
        break;
      case DPF_MOD_NAME:
        p = past_pair(p, end, '"', '"');
        break;
      case DPF_MOD_ATTR:
        p = past_pair(p, end, '(', ')');
        break;
      default:
        status = internal("modifier id", __LINE__);
        break;
    }
    if (status) break;
    p = idpf_skip_blanks(p, end);
    // PATTERN and REVERSE have consumed their comma through idpf_next_token; after the others it
    // is still in the text. A comma with no modifier behind it fails on the next pass.
    if (comma) continue;
    if (p < end && *p == ',') {
      p++;
      continue;
    }
    break;
  }
  if (next) *next = p;
  if (status) return status;
  // Done once after the whole list, since the modifiers add to the angle; inside the loop each
  // further one would flip it again.
  if (trans->mirror) trans->angle = -trans->angle;
  trans->angle = mat__trans_rev_rot(trans->angle);
  return 0;
}

int idpf_parse_quoted_text(const char *ptr, const char *end, const char **next, const char **text_start,
                           const char **text_end) {
  if (!(ptr && ptr < end && *ptr == '(')) return internal("*ptr == '('", __LINE__);
  const char *q = static_cast<const char *>(std::memchr(ptr, '"', static_cast<size_t>(end - ptr)));
  if (!q) return internal("(ptr = strchr(ptr, '\"')) != NULL", __LINE__);
  const char *start = q + 1;
  for (const char *p = start; p < end; p++) {
    if (*p != '"') continue;
    // Two quotes in a row do not end the text. They stay doubled in the range handed back:
    // ("A""B") gives A""B.
    if (p + 1 < end && p[1] == '"') {
      p++;
      continue;
    }
    if (text_start) *text_start = start;
    if (text_end) *text_end = p;
    if (next) *next = p + 1;
    return 0;
  }
  return internal("ptr < end", __LINE__);
}

// Finds the parenthesis that matches the one at ptr: "(A(B)C)" gives the body "A(B)C". An unclosed
// body leaves both results untouched.
int idpf_scan_paren_body(const char *ptr, const char *end, const char **body_start, const char **body_end) {
  if (!(ptr && ptr < end && *ptr == '(')) return internal("*ptr == '('", __LINE__);
  int depth = 0;
  for (const char *p = ptr; p < end; p++) {
    if (*p == '(') depth++;
    else if (*p == ')' && --depth == 0) {
      *body_start = ptr + 1;
      *body_end = p;
      return 0;
    }
  }
  return IDPF_ERR_TEXT;
}

void idpf_report_position(const char *start, size_t length) {
  char record[IDPF_RECORD_MAX + 1];
  size_t n = 0;
  const char *limit = idpf_buf_end && start + length > idpf_buf_end ? idpf_buf_end : start + length;
  for (const char *p = start; p < limit && n < IDPF_RECORD_MAX; p++)
    if (!white(*p)) record[n++] = *p;
  record[n] = '\0';
  // Counted from the start of idpf_buf, 0 without a buffer; white space counts here although the
  // record drops it.
  long offset = idpf_buf ? static_cast<long>(start - idpf_buf) : 0;
  gen__log_write_severity("ERROR", GEN_MSG("tav_idpf", 404, "Error on position = %ld; Last record = %s"), offset,
                          record);
}

int idpf_not_available(const char *what) {
  gen__err_ext(INP_ERR_NOT_AVAILABLE, "DPF %s: not available in this build - %s", what, idpf_path ? idpf_path : "");
  return INP_ERR_NOT_AVAILABLE;
}
