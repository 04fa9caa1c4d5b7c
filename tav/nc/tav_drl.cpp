// Tokenizer of the dictionary-driven NC engine: the dictionary (entries of
// word, token and action, kept by the caller across files), the program
// file read whole, and the lines turned into command records by matching
// their words against the dictionary. It knows no meaning of a token except
// POS, which takes coordinates that follow no word.
#include "nc/tav_drl.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "gen/gen.h"

// Keeps one shared object that the steps work through in order: settings, dictionary, file,
// commands. drl_set_format comes first, since a new format wipes the rest. drl_read_file loads the
// text, and drl_tokenize takes it line by line through drl_tokenize_line, which splits a line into
// elements, looks its words up with drl_match_word and stores records with drl_cmd_append. The
// text is dropped after one pass, and the record array passes to the caller, who ends it with
// drl_free_cmds.
drl_obj_struc drl_obj{};

namespace {

// Room for the elements of one line; kept for the process.
std::vector<tav_axy_elem_struc> &elems() {
  static std::vector<tav_axy_elem_struc> e(DRL_MAX_ELEMS);
  return e;
}

int ichk(const char *expr, int line) { return gen__log_internal(expr, __FILE__, line, DRL_ERR_INTERNAL); }
#define DRL_CHECK(expr) \
  do { if (!(expr)) return ichk(#expr, __LINE__); } while (0)

// Half away from zero; outside int's range (and NaN) an end of the range.
int round_num(double v) {
  int r = 0;
  // A failure that leaves 0 becomes INT32_MAX, so that drl_match_word does not take it for the 0
  // of a word such as G00.
  if (gen__round_int(v, &r) != 0 && r == 0) return INT32_MAX;   // NaN
  return r;
}

constexpr size_t kProgressChunk = 256 * 1024;   // bytes of program per progress step

void free_file() { drl_obj.file = drl_file_struc{}; }

// The decimal number from the word's first digit, -1 without a digit.
int word_value(const char *w) {
  // G01 gives 1, G81 gives 81 and _POS gives -1. The callers pass stored words of at most 4
  // characters, so the sum cannot overflow.
  for (const char *p = w; *p; p++)
    if (*p >= '0' && *p <= '9') {
      int v = 0;
      for (; *p >= '0' && *p <= '9'; p++) v = v * 10 + (*p - '0');
      return v;
    }
  return -1;
}

bool white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// White space off both ends, in place.
void trim_white(char *line) {
  size_t n = std::strlen(line);
  while (n > 0 && white(line[n - 1])) line[--n] = '\0';
  size_t b = 0;
  while (b < n && white(line[b])) b++;
  if (b > 0) std::memmove(line, line + b, n - b + 1);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The source text of a command: from start, at most DRL_WORD_LEN characters, not past end.
void set_word(drl_prg_cmd_struc *c, const char *start, const char *end) {
  size_t n = static_cast<size_t>(end - start);
  if (n > DRL_WORD_LEN) n = DRL_WORD_LEN;
  std::memcpy(c->word, start, n);
  c->word[n] = '\0';
}

} // namespace

int drl_set_format(int format) {
  // The flag is needed because format 0 equals the zeroed object before the first call. The same
  // format again keeps everything; another one also loses the field and remark characters, the
  // merge flag and the dictionary, which must then be set again.
  if (!drl_obj.initialised || drl_obj.format != format) {
    // The dictionary entries and the handed-out commands are not the
    // object's: clearing only forgets them.
    drl_obj = drl_obj_struc{};
    drl_obj.format = format;
    drl_obj.pos_index = -1;
    drl_obj.initialised = 1;
  }
  return 0;
}

int drl_set_pos_merge(int flag) {
  drl_obj.pos_merge = flag ? 1 : 0;
  return 0;
}

int drl_set_field_chars(const char *fchars) {
  DRL_CHECK(GEN_PTR_OK(fchars));
  if (!(std::strlen(fchars) <= sizeof(drl_obj.fc) - 1))
    ichk("((fchars)?(int)strlen(fchars):0) <= (sizeof(drl_obj.fc)-1)", __LINE__);
  gen__str_ncpy(drl_obj.fc, fchars, sizeof(drl_obj.fc) - 1);
  return 0;
}

int drl_set_remark_chars(const char *fchars) {
  DRL_CHECK(GEN_PTR_OK(fchars));
  if (!(std::strlen(fchars) <= sizeof(drl_obj.rc) - 1))
    ichk("((fchars)?(int)strlen(fchars):0) <= (sizeof(drl_obj.rc)-1)", __LINE__);
  gen__str_ncpy(drl_obj.rc, fchars, sizeof(drl_obj.rc) - 1);
  return 0;
}

// ---- dictionary ---------------------------------------------------------------------

namespace {
int act_nothing() { return 0; }
}

int drl_dict_attach(drl_dict_struc *storage) {
  DRL_CHECK(GEN_PTR_OK(storage));
  // A record with entries shares its array with drl_obj. Appending may move that array, so the
  // caller must fetch the new state with drl_dict_save before using the record again.
  if (storage->num > 0 && storage->drl_cmd) {
    drl_obj.dictionary = *storage;
    return 0;
  }
  *storage = drl_dict_struc{};
  drl_obj.dictionary = drl_dict_struc{};
  static const struct {
    int token;
    const char *word;
  } k_defaults[] = {{DRL_TOK_T, "T"}, {DRL_TOK_C, "C"}, {DRL_TOK_POS, "_POS"}, {DRL_TOK_G81, "G81"},
                    {DRL_TOK_G80, "G80"}};
  // An empty record leads to five entries that do nothing, at indices 0 to 4. They go into drl_obj
  // only; the caller's record stays empty until drl_dict_save.
  for (const auto &d : k_defaults) GEN_TRY(drl_dict_append(d.token, d.word, act_nothing));
  return 0;
}

int drl_dict_save(drl_dict_struc *storage) {
  DRL_CHECK(GEN_PTR_OK(storage));
  *storage = drl_obj.dictionary;
  return 0;
}

int drl_dict_append(int token, const char *name, drl_action_fn cb) {
  DRL_CHECK(GEN_PTR_OK(name) && GEN_PTR_OK(cb));
  drl_dict_struc &d = drl_obj.dictionary;
  // The capacity grows by twice itself, at least by 10: 10, 30, 90. Pointer and capacity change
  // only after the check, so a failed allocation leaves the old entries usable.
  if (d.num >= d.capacity) {
    long long grow = 2LL * d.capacity;
    if (grow < 10) grow = 10;
    if (grow > 1000000) grow = 1000000;
    void *_new_buf = GEN_REALLOC(d.drl_cmd, static_cast<size_t>(d.capacity + grow) * sizeof(drl_cmd_struc));
    DRL_CHECK(((uintptr_t)(_new_buf) > 1000));
    d.drl_cmd = static_cast<drl_cmd_struc *>(_new_buf);
    d.capacity += static_cast<int>(grow);
  }
  drl_cmd_struc &e = d.drl_cmd[d.num];
  e = drl_cmd_struc{};
  if (!(std::strlen(name) <= sizeof(e.cmd_str) - 1))
    ichk("((name)?(int)strlen(name):0) <= (sizeof(entry.cmd_str)-1)", __LINE__);
  gen__str_ncpy(e.cmd_str, name, sizeof(e.cmd_str) - 1);
  e.cmd_name = token;
  e.action = cb;
  e.value = word_value(e.cmd_str);
  d.num++;
  return 0;
}

int drl_dict_set(int token, const char *name, drl_action_fn cb) {
  int st = GEN_PTR_OK(name) && GEN_PTR_OK(cb)
               ? drl_dict_append(token, name, cb)
               : ichk("((ullong)(name) > 1000) && ((ullong)(cb) > 1000)", __LINE__);
  if (st)
    gen__log_write_severity("WARNING", GEN_MSG("tav_drl", 263, "Dictionary entry not set for '%s'"),
                            GEN_PTR_OK(name) ? name : "");
  return st;
}

int drl_dict_replace_entry(int token, const char *name, drl_action_fn cb) {
  // Either argument may be missing and then keeps its old value, but not both. The entry keeps its
  // index, so records already made still point to it.
  DRL_CHECK(GEN_PTR_OK(name) || GEN_PTR_OK(cb));
  int index = -1;
  GEN_TRY(drl_dict_find(token, &index));
  if (index < 0) return DRL_ERR_NO_MATCH;
  drl_cmd_struc &e = drl_obj.dictionary.drl_cmd[index];
  if (GEN_PTR_OK(cb)) e.action = cb;
  if (GEN_PTR_OK(name)) {
    if (!(std::strlen(name) <= sizeof(e.cmd_str) - 1))
      ichk("((name)?(int)strlen(name):0) <= (sizeof(entry.cmd_str)-1)", __LINE__);
    gen__str_ncpy(e.cmd_str, name, sizeof(e.cmd_str) - 1);
    e.value = word_value(e.cmd_str);
  }
  return 0;
}

int drl_dict_replace(int token, const char *name, drl_action_fn cb) {
  int st = GEN_PTR_OK(name) || GEN_PTR_OK(cb)
               ? drl_dict_replace_entry(token, name, cb)
               : ichk("((ullong)(name) > 1000) || ((ullong)(cb) > 1000)", __LINE__);
  if (st)
    gen__log_write_severity("WARNING", GEN_MSG("tav_drl", 337, "Warning: Dictionary entry not set for '%s'"),
                            GEN_PTR_OK(name) ? name : "");
  return st;
}

int drl_dict_find(int token, int *index) {
  DRL_CHECK(((uintptr_t)(index) > 1000));
  *index = -1;
  // Several entries may share a token; the lowest index wins. An unknown token is no failure: the
  // status is 0 and callers must test for index -1.
  for (int i = 0; i < drl_obj.dictionary.num; i++)
    if (drl_obj.dictionary.drl_cmd[i].cmd_name == token) {
      *index = i;
      break;
    }
  if (*index >= 0) DRL_CHECK(drl_obj.dictionary.drl_cmd[*index].cmd_name == token);
  return 0;
}

int drl_dict_get_action(int token, drl_action_fn *action) {
  DRL_CHECK(GEN_PTR_OK(action));
  *action = nullptr;
  int index = -1;
  GEN_TRY(drl_dict_find(token, &index));
  if (index >= 0) *action = drl_obj.dictionary.drl_cmd[index].action;
  return 0;
}

// ---- the file -----------------------------------------------------------------------

int drl_read_file(const char *path, const tav_axy_struc *tav_axy) {
  DRL_CHECK(((uintptr_t)(path) > 1000) && ((uintptr_t)(tav_axy) > 1000));
  static const rd::module codes{DRL_ERR_INTERNAL, DRL_ERR_OPEN, GEN_MSG("tav_drl", 811, "unable to open file - %s"),
                                 nullptr};
  // The old program is dropped first, and a failed read clears the object again, so loaded is true
  // only after a successful read.
  free_file();
  drl_obj.file.axy = *tav_axy;
  if (int st = drl_obj.file.frame.read(path, codes)) {
    free_file();
    return st;
  }
  drl_obj.file.loaded = true;
  return 0;
}

int drl_read_line(char *line, size_t size) {
  DRL_CHECK(((uintptr_t)(line) > 1000) && size > 0);
  drl_file_struc &f = drl_obj.file;
  const std::string &text = f.frame.text;
  if (!f.loaded || f.pos >= text.size()) {
    line[0] = '\0';
    return DRL_ERR_EOF;
  }
  const char *start = text.data() + f.pos;
  size_t rest = text.size() - f.pos;
  const void *sep = std::memchr(start, f.axy.sep, rest);
  size_t len = sep ? static_cast<size_t>(static_cast<const char *>(sep) - start) : rest;
  // A longer line is cut to size - 1 characters, but the position below moves by its full length,
  // so the rest is dropped and not read as another line.
  size_t n = len < size - 1 ? len : size - 1;
  std::memcpy(line, start, n);
  line[n] = '\0';
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r' || line[n - 1] == 26)) line[--n] = '\0';
  // With a newline as separator, the text T1, CR, LF, T2 yields T1 and position 4, then T2 and
  // position 6, the end.
  f.pos += sep ? len + 1 : len;
  return 0;
}

// ---- tokenizing ---------------------------------------------------------------------

int drl_cmd_append(const drl_prg_cmd_struc *cmd) {
  DRL_CHECK(GEN_PTR_OK(cmd));
  // The capacity goes 20, 60, 180. On failure the old array stays in drl_obj, so drl_tokenize can
  // still hand out the records stored so far.
  if (drl_obj.num_cmds >= drl_obj.cmd_capacity) {
    long long grow = 2LL * drl_obj.cmd_capacity;
    if (grow < 20) grow = 20;
    if (grow > 1000000) grow = 1000000;
    long long cap = drl_obj.cmd_capacity + grow;
    void *_new_buf = cap < INT32_MAX / 2 ? GEN_REALLOC(drl_obj.cmds, static_cast<size_t>(cap) * sizeof *cmd) : nullptr;
    if (!((uintptr_t)(_new_buf) > 1000)) {
      gen__log_internal("((ullong)(_new_buf) > 1000)", __FILE__, __LINE__, DRL_ERR_MEMORY);
      return DRL_ERR_MEMORY;
    }
    drl_obj.cmds = static_cast<drl_prg_cmd_struc *>(_new_buf);
    drl_obj.cmd_capacity = static_cast<int>(cap);
  }
  drl_obj.cmds[drl_obj.num_cmds++] = *cmd;
  return 0;
}

int drl_free_cmds(drl_prg_cmd_struc **cmd_array, int *num_cmds) {
  if (GEN_PTR_OK(cmd_array)) {
    GEN_FREE(*cmd_array);
    *cmd_array = nullptr;
  }
  if (GEN_PTR_OK(num_cmds)) *num_cmds = 0;
  return 0;
}

int drl_match_word(const char *word, int len, double number, int *index) {
  DRL_CHECK(GEN_PTR_OK(word) && GEN_PTR_OK(index) && len > 0 && len <= 63);
  *index = -1;
  int n = round_num(number);
  char text[64];
  int tl = len;
  // A one-letter word needs only the entry's first letter, in either case. A longer word is cut
  // before its first digit, and the entry must begin with that part exactly.
  if (len > 1) {
    tl = 0;
    while (tl < len && !(word[tl] >= '0' && word[tl] <= '9')) tl++;
  }
  std::memcpy(text, word, static_cast<size_t>(tl));
  text[tl] = '\0';
  const drl_dict_struc &d = drl_obj.dictionary;
  // The first fit wins. With the default entries, G followed by 80 passes T, C and _POS, meets G81
  // whose 81 differs, and ends at G80, index 4. An entry without a number accepts any, so it must
  // stand after numbered entries with the same letter.
  for (int i = 0; i < d.num; i++) {
    const drl_cmd_struc &e = d.drl_cmd[i];
    bool ok;
    if (len == 1) ok = lower(e.cmd_str[0]) == lower(word[0]) && e.cmd_str[0] != '\0';
    else ok = tl > 0 && std::strncmp(e.cmd_str, text, static_cast<size_t>(tl)) == 0;
    if (ok && (e.value == -1 || e.value == n)) {
      *index = i;
      return 0;
    }
  }
  return DRL_ERR_NO_MATCH;
}

int drl_add_pos_cmd(const tav_axy_elem_struc *elem) {
  DRL_CHECK(GEN_PTR_OK(elem) && elem->kind == AXY_ELEM_COORD);
  const char *buf_line = drl_obj.line;
  // The text starts at the first x or y of the whole line, so drl_obj.line must still hold the
  // line being split.
  int total = static_cast<int>(std::strlen(buf_line));
  int len = 0;
  if (!(buf_line[0] == 'X' || buf_line[0] == 'Y'))
    while (len < total && !std::strchr("xXyY", buf_line[len])) len++;
  DRL_CHECK(len < ((buf_line) ? (int)strlen(buf_line) : 0));
  // The entry is found by its word, not its token, and its index is kept for later calls.
  if (drl_obj.pos_index < 0) {
    for (int i = 0; i < drl_obj.dictionary.num; i++) {
      const char *w = drl_obj.dictionary.drl_cmd[i].cmd_str;
      if (w[0] == '_' && gen__str_strncasecmp(w, "_pos", 4) == 0) {
        drl_obj.pos_index = i;
        break;
      }
    }
    if (drl_obj.pos_index < 0) {
      gen__log_write_severity("NONE", GEN_MSG("tav_drl", 902, "No entry set for POS (X..Y.."));
      return ichk("0", __LINE__);
    }
  }
  drl_prg_cmd_struc c{};
  c.id = drl_obj.pos_index;
  c.x = elem->has_x ? elem->x : DRL_UNDEF;
  c.y = elem->has_y ? elem->y : DRL_UNDEF;
  c.line = drl_obj.line_num;
  set_word(&c, buf_line + len, buf_line + total);
  return drl_cmd_append(&c);
}

int drl_tokenize_line() {
  char *line = drl_obj.line;
  GEN_TRY(drl_read_line(line, DRL_LINE_SIZE));
  trim_white(line);
  drl_obj.line_num++;
  // The empty test must come first: strchr finds the terminator when asked for a null character.
  if (line[0] == '\0' || (drl_obj.rc[0] && std::strchr(drl_obj.rc, line[0]))) return 0;
  const size_t length = std::strlen(line);
  const char *line_end = line + length;
  std::vector<tav_axy_elem_struc> &el = elems();
  int num = 0;
  GEN_TRY(tav__axy_break_string(line, length, &drl_obj.file.axy, drl_obj.fc, el.data(), DRL_MAX_ELEMS, &num, AXY_SPLIT_DB));
  // At most one command is pending. It waits for its number or coordinates and is stored when a
  // coordinate, the next word or the end of the line closes it.
  bool pending = false;
  drl_prg_cmd_struc cur{};
  const char *cur_start = line;   // where the pending command's text begins
  auto append_pending = [&](const char *text_end) {
    set_word(&cur, cur_start, text_end);
    pending = false;
    return drl_cmd_append(&cur);
  };
  auto too_many = [&]() {
    gen__log_write_severity("NONE", GEN_MSG("tav_drl", 664, "Too many errors- aborting.."));
    gen__err_ext(DRL_ERR_TOO_MANY, GEN_MSG("tav_drl", 664, "Too many errors- aborting.."));
    return DRL_ERR_TOO_MANY;
  };
  for (int k = 0; k < num; k++) {
    if (drl_obj.num_errors > DRL_MAX_ERRORS) return too_many();
    const tav_axy_elem_struc &e = el[k];
    switch (e.kind) {
    case AXY_ELEM_COORD:
      // With merging, G85X1Y2 becomes one record holding the coordinates; without it, a separate
      // POS record follows the G85 record. A coordinate with no pending command becomes POS either
      // way.
      if (pending && drl_obj.pos_merge) {
        cur.x = e.has_x ? e.x : DRL_UNDEF;
        cur.y = e.has_y ? e.y : DRL_UNDEF;
        GEN_TRY(append_pending(line_end));
        break;
      }
      if (pending) GEN_TRY(append_pending(line_end));
      GEN_TRY(drl_add_pos_cmd(&e));
      break;
    case AXY_ELEM_LETTER:
      if (pending) cur.number = cur.value = e.value;
      break;
    case AXY_ELEM_NUMBER:
      // A number without a pending command, such as one after a skipped word, is passed over
      // silently.
      if (pending) {
        DRL_CHECK(((uintptr_t)(e.p) > 1000));
        cur.number = e.number;
        GEN_TRY(tav__axy_str2num(e.p, static_cast<size_t>(e.length), &drl_obj.file.axy, &cur.value, nullptr));
      }
      break;
    default: {   // a word
      if (pending) GEN_TRY(append_pending(e.p));
      bool has_number = k + 1 < num && el[k + 1].kind == AXY_ELEM_NUMBER;
      int index = -1;
      // A word too long to be any dictionary word is skipped like one that matches nothing.
      int st = e.length <= 63 ? drl_match_word(e.p, e.length, has_number ? el[k + 1].number : -1.0, &index)
                              : DRL_ERR_NO_MATCH;
      if (st == DRL_ERR_NO_MATCH) {
        gen__log_write_severity("NONE", GEN_MSG("tav_drl", 703, "Skipped text in : %s (Line %d)"), line,
                                drl_obj.line_num);
        // Ten unmatched words in the whole program are let through; the eleventh ends the
        // tokenizing.
        if (++drl_obj.num_errors > DRL_MAX_ERRORS) return too_many();
        break;
      }
      GEN_TRY(st);
      cur = drl_prg_cmd_struc{};
      cur.id = index;
      cur.line = drl_obj.line_num;
      cur.x = cur.y = DRL_UNDEF;
      cur_start = e.p;
      pending = true;
      // A number that is part of the word is used up here, so a G81 record keeps number 0. After a
      // word such as T it stays, and the next turn stores it.
      if (drl_obj.dictionary.drl_cmd[index].value >= 0 && has_number) k++;
      break;
    }
    }
  }
  if (pending) GEN_TRY(append_pending(line_end));
  return 0;
}

int drl_tokenize(drl_prg_cmd_struc **cmd_array, int *num_cmds) {
  DRL_CHECK(((uintptr_t)(cmd_array) > 1000) & ((uintptr_t)(num_cmds) > 1000));
  if (!drl_obj.file.loaded) {
    gen__err_ext(DRL_ERR_NOT_READY, GEN_MSG("tav_drl", 942, "Tokenize: File not read. "));
    return DRL_ERR_NOT_READY;
  }
  if (drl_obj.dictionary.num <= 0) {
    free_file();
    gen__err_ext(DRL_ERR_NOT_READY, GEN_MSG("tav_drl", 948, "Dictionary not initialized. "));
    return DRL_ERR_NOT_READY;
  }
  drl_obj.line_num = 0;
  drl_obj.num_errors = 0;
  drl_obj.num_cmds = 0;
  drl_obj.cmd_capacity = 0;
  // The old pointer is dropped without freeing, since an earlier array belongs to the caller who
  // got it.
  drl_obj.cmds = nullptr;
  drl_obj.stop = 0;
  int st = 0;
  {
    const size_t size = drl_obj.file.frame.text.size();
    rd::progress bar("Reading NC program ...", size, kProgressChunk, &drl_obj.stop);
    while (drl_obj.file.pos < size) {
      // A stop leaves st at 0, so the caller has to look at drl_obj.stop to tell a part from the
      // whole program.
      if (bar.at(drl_obj.file.pos, "")) break;
      st = drl_tokenize_line();
      if (st) {
        gen__log_status_check(st, __FILE__, __LINE__);
        break;
      }
    }
  }
  // One read serves one pass: drl_read_file must run again before the next tokenizing.
  free_file();
  // The commands so far are handed out also after a failure: the caller frees them.
  *cmd_array = drl_obj.cmds;
  *num_cmds = drl_obj.num_cmds;
  drl_obj.cmds = nullptr;
  drl_obj.num_cmds = drl_obj.cmd_capacity = 0;
  return st;
}
