// The line-form engine of the NC readers: a run's state, reading a program
// line by line (split, match against the reader's forms, build and append
// commands) and executing it through the reader's handler table. Transforms
// and repeats are in tav_nc_xform.cpp, feature emitters in tav_nc_emit.cpp.
#include "nc/tav_nc_engine.h"

#include <climits>
#include <cstdarg>
#include <cstring>
#include <memory>

#include "dml/dml.h"
#include "gen/gen.h"
#include "readers/rd_frame.h"
#include "readers/rd_util.h"

namespace {

constexpr size_t kProgressChunk = 256 * 1024;   // bytes of program per progress step
constexpr long long kExecChunk = 1 << 18;       // commands per progress step while executing
constexpr int kMaxDepth = 200;                  // nesting of replays and loops
rd::progress *g_exec_progress = nullptr;        // progress of the run being executed

// Converts ASCII letters only, so matching does not depend on the locale.
char upper(char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c); }
bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The line message of a failure, once: the innermost command names the line.
void raise_line(tav_nc_state_struc &s, int status, const char *fmt, int line) { s.frame.raise(status, nullptr, fmt, line); }

// Field-letter rule of the reader.
bool letter_rule(const tav_nc_profile_struc &p, const tav_axy_elem_struc &e, unsigned char ch) {
  char l = upper(e.letter), c = upper(static_cast<char>(ch));
  switch (p.letter_rule) {
    case NC_LETTER_VALUE_EXCEPT_IJ: return l == c && (l == 'I' || l == 'J' || e.length != 0);
    case NC_LETTER_EQUAL: return l == c;
    default: return false;
  }
}

// Code-word rule of the reader (letters of either case).
bool code_rule(const tav_nc_profile_struc &p, const tav_axy_elem_struc &e, unsigned char ch) {
  char c = upper(static_cast<char>(ch));
  if (e.length < 1) return false;
  if (e.length == 1 && upper(e.p[0]) == c) return true;
  if (p.code_rule == NC_CODE_EXACT) return false;
  if (e.length == 2 && e.p[0] == '/' && upper(e.p[1]) == c) return true;
  return p.code_rule == NC_CODE_SLASH_IJ_PREFIX && (c == 'I' || c == 'J') && upper(e.p[0]) == c;
}

} // namespace

// The one counter behind both the work limit and the progress steps in nc_dispatch_cmd. Since
// commands and emitted features both add to it, small programs with large repeats are bounded too.
int nc_count_work(tav_nc_state_struc &s, long long n) {
  s.work += n;
  if (rd::over_work_limit(s.work)) return s.prof->st_state;
  return 0;
}

// Compares handlers, not command numbers, because a number has meaning only within its reader's
// table. The range test comes first, as the number indexes that table.
bool nc_is(const tav_nc_state_struc &s, const tav_nc_cmd_struc &cmd, tav_nc_handler_fn handler) {
  return cmd.name >= 0 && cmd.name < s.prof->num_cmds && s.prof->handlers[cmd.name] == handler;
}

// Lets a handler confirm that the command at pc is one it runs; a mismatch is logged with the
// caller's file and line and returned as st_internal.
int nc_check_cmd(const tav_nc_state_struc &s, tav_nc_handler_fn handler, const char *expr, const char *file,
                 int line) {
  if (s.cmd.pc >= 0 && s.cmd.pc < s.cmd.num && nc_is(s, s.cmd.cmd[s.cmd.pc], handler)) return 0;
  char text[160];
  std::snprintf(text, sizeof text, "state.cmd.cmd[state.cmd.pc] is run by %s", expr);
  return gen__log_internal(text, file, line, s.prof->st_internal);
}

// Null after the last command. The pointer refers into the command array, so it must not be kept
// across nc_add_cmd, which may move the array.
const tav_nc_cmd_struc *nc_next(const tav_nc_state_struc &s) {
  return s.cmd.pc + 1 < s.cmd.num ? &s.cmd.cmd[s.cmd.pc + 1] : nullptr;
}

// Clears each pointer after freeing it, so a second call does nothing. nc_init_state calls it at
// the start and the releaser in nc_read_program at the end.
void nc_free_state(tav_nc_state_struc &s) {
  if (s.tool_size) GEN_FREE(s.tool_size);
  s.tool_size = nullptr;
  if (s.cmd.cmd) GEN_FREE(s.cmd.cmd);
  s.cmd = {nullptr, 0, 0, 0};
  if (s.elems) GEN_FREE(s.elems);
  s.elems = nullptr;
  if (s.patt.entry) GEN_FREE(s.patt.entry);
  s.patt = {0, 0, nullptr};
}

// Frees what the state holds before resetting it, so the pointers must be null or valid on entry;
// raw memory will not do.
int nc_init_state(tav_nc_state_struc &s, const tav_nc_profile_struc &prof, int layer) {
  nc_free_state(s);
  s.frame = rd::frame{};
  s.prof = &prof;
  s.debug = gen__log_print_debug(prof.module);
  s.layer = layer;
  s.cmd_forms = prof.forms;
  s.state[DRL_STATE_DRILL] = s.state[DRL_STATE_ROUT] = 1;
  s.z_down = 0;
  s.axy = tav_axy_struc();
  s.tool_units = 0;
  s.tool_size = static_cast<int *>(GEN_MALLOC(NC_NUM_TOOLS * sizeof(int)));
  if (!s.tool_size) return gen__log_internal("state.tool_size != ((void *)0)", __FILE__, __LINE__, prof.st_internal);
  // Tools without a size in the program get 10160 units, which is 0.001 inch at the emitters'
  // scale.
  for (int i = 0; i < NC_NUM_TOOLS; i++) s.tool_size[i] = 10160;
  s.tool = prof.first_tool;
  s.next_tool = prof.first_next_tool;
  s.tool_set = s.zero_skip = s.tool_digits = 0;
  s.mode = NC_MODE_DRILL;
  s.pos = {0.0, 0.0};
  s.p1 = s.p2 = nc_undef_pos();
  s.circle_diam = s.radius = s.last_radius = NC_UNDEF;
  s.i_offset = s.j_offset = 0.0;
  s.rot_cos = 1.0;
  s.rot_sin = 0.0;
  s.comp = COMP_NONE;
  s.xform = nc_identity();
  s.bp_line = NC_NO_LINE;
  s.patt = {0, 0, nullptr};
  s.repeat_pend = 0;
  // Far below any program line, as these count from 0, so it matches no command's line.
  s.repeat_line = -100000000;
  s.repeat_xform = nc_identity();
  s.r_line = NC_NO_LINE;
  s.r_count = 0;
  s.loop_start = s.loop_count = 0;
  s.cmd = {nullptr, 0, 0, 0};
  s.pair_second = 0;
  s.depth = 0;
  s.work = 0;
  s.break_p = nullptr;
  s.stopped = 0;
  s.elems = static_cast<tav_axy_elem_struc *>(GEN_CALLOC(NC_MAX_ELEMS, sizeof(tav_axy_elem_struc)));
  if (!s.elems) return gen__log_internal("(s) != ((void *)0)", __FILE__, __LINE__, prof.st_internal);
  GEN_TRY(dml__atr_num(layer, ".comp", DML_ATR_CLASS_FEATURE, &s.comp_atr_num));
  // One prepared attribute for each compensation value, stored at the index equal to that value,
  // so add_rout can pick it directly by comp.
  for (int v = 0; v < 3; v++) {
    std::memset(&s.comp_atr[v], 0, sizeof s.comp_atr[v]);
    s.comp_atr[v].num = 1;
    s.comp_atr[v].list[0].num = s.comp_atr_num;
    s.comp_atr[v].list[0].ival = v;
  }
  return 0;
}

// Reads at most n - 1 bytes, newline included, and leaves the rest for the next call: with n = 5,
// ABCDEFG comes back as ABCD and then EFG. Such pieces count as separate lines. An empty line
// still returns true; false means the end of the text.
bool nc_get_line(const std::string &text, size_t *at, size_t n, std::string *line) {
  if (*at >= text.size()) return false;
  size_t start = *at, e = start, max = n > 1 ? n - 1 : 1;
  while (e < text.size() && e - start < max)
    if (text[e++] == '\n') break;
  *at = e;
  size_t len = e - start;
  const void *nul = std::memchr(text.data() + start, '\0', len);
  // A zero byte ends the returned line, but *at has already moved past the whole piece, so the
  // bytes after it are dropped and not read as a new line.
  if (nul) len = static_cast<size_t>(static_cast<const char *>(nul) - (text.data() + start));
  while (len > 0) {
    char c = text[start + len - 1];
    if (c != '\r' && c != '\n' && c != 26) break;
    len--;
  }
  line->assign(text, start, len);
  return true;
}

// Compares up to four slots with the elements from *index on. A mismatch returns 0 with *matched 0
// and leaves *index alone; on a match *index becomes the first element after the form. A nonzero
// return means an element of invalid kind.
int nc_match_form(const tav_nc_state_struc &s, const tav_nc_form_struc &form, const tav_axy_elem_struc *elems,
                  int num, int *index, int *matched) {
  *matched = 0;
  int start = *index, k = 0;
  while (start + k < num && k < 4) {
    const tav_nc_form_slot_struc &slot = form.slot[k];
    if (slot.kind == NC_ELEM_REST || slot.kind == NC_ELEM_END) break;
    const tav_axy_elem_struc &e = elems[start + k];
    GEN_CHECK(e.kind >= 0 && e.kind <= NC_ELEM_CODE, s.prof->st_internal);
    // An optional coordinate slot takes a coordinate when one is there; any other element in its
    // place is a mismatch.
    if (!(e.kind == slot.kind || (e.kind == NC_ELEM_COORD && slot.kind == NC_ELEM_OPT_COORD))) return 0;
    bool ok = true;
    if (slot.kind == NC_ELEM_LETTER) ok = letter_rule(*s.prof, e, slot.ch);
    else if (slot.kind == NC_ELEM_NUMBER) ok = slot.ch == NC_ANY_NUMBER || e.value == static_cast<double>(slot.ch);
    else if (slot.kind == NC_ELEM_CODE) ok = code_rule(*s.prof, e, slot.ch);
    if (!ok) return 0;
    k++;
  }
  int end;
  // The loop may stop because the slots or the elements ran out. NC_ELEM_REST then takes the
  // remaining elements, and an optional coordinate may be absent only at the end of the line. A
  // letter form with an optional coordinate thus matches a last lone letter with k = 1.
  int next = k < 4 ? form.slot[k].kind : NC_ELEM_END;
  if (k == 4 || next == NC_ELEM_END) end = start + k;
  else if (next == NC_ELEM_REST) end = num;
  else if (next == NC_ELEM_OPT_COORD && start + k == num) end = start + k;
  else return 0;
  *index = end;
  *matched = 1;
  return 0;
}

// Cuts the line into commands from left to right. At each point the first form that fits wins, so
// the order of the reader's form table decides between forms that both match.
int nc_match_line(tav_nc_state_struc &s, const tav_axy_elem_struc *elems, int num, const char *line, int line_num,
                  tav_nc_match_struc *match) {
  const tav_nc_profile_struc &p = *s.prof;
  match->num = 0;
  int index = 0;
  bool no_row = false;
  while (index < num && match->num < NC_MAX_LINE_CMDS) {
    int found = 0;
    // The table has no length; a row whose name equals num_cmds ends it.
    for (int r = 0; s.cmd_forms[r].name != p.num_cmds; r++) {
      int at = index;
      GEN_TRY(nc_match_form(s, s.cmd_forms[r], elems, num, &at, &found));
      if (found) {
        match->end[match->num] = at;
        match->form[match->num] = r;
        match->num++;
        index = at;
        break;
      }
    }
    if (!found) {
      no_row = true;
      break;
    }
  }
  // Leftover elements are reported but are no error: the commands already matched stay. A line on
  // which nothing matched passes without a message here. NC_PARTIAL_UNKNOWN stays silent when only
  // the command limit stopped the match. The printed number is one higher because lines count from
  // 0.
  if (index < num && match->num > 0) {
    if (p.partial == NC_PARTIAL_ONCE) {
      if (s.frame.once("partial line")) gen__log_write_severity("ERROR", p.partial_msg, line);
    } else if (p.partial == NC_PARTIAL_UNKNOWN && no_row) {
      gen__log_write_severity("ERROR", p.partial_msg, line, line_num + 1);
    }
  }
  return 0;
}

// Builds one command from elements start up to, but not including, end. The line field stays 0
// until nc_read_line fills it in.
int nc_make_cmd(const tav_nc_state_struc &s, const tav_axy_elem_struc *elems, int num, int start, int end, int name,
                const char *line_end, tav_nc_cmd_struc *cmd) {
  GEN_CHECK(end <= num && start >= 0 && start <= end, s.prof->st_internal);
  cmd->name = name;
  cmd->line = 0;
  cmd->num_pos = 0;
  cmd->pos[0] = cmd->pos[1] = nc_undef_pos();
  cmd->value = cmd->number = NC_UNDEF;
  cmd->text[0] = '\0';
  cmd->letter = 0;
  const char *t_at = nullptr, *word = nullptr;
  for (int i = start; i < end; i++) {
    const tav_axy_elem_struc &e = elems[i];
    switch (e.kind) {
      case NC_ELEM_COORD:
        // An axis that was not given is marked NC_UNDEF, not zero, so it can be told apart from a
        // real 0. Coordinates after the second are ignored.
        if (cmd->num_pos < 2) cmd->pos[cmd->num_pos++] = {e.has_x ? e.x : NC_UNDEF, e.has_y ? e.y : NC_UNDEF};
        break;
      case NC_ELEM_LETTER:
      case NC_ELEM_NUMBER:
        // With several letters or numbers in one command the last one counts.
        cmd->value = e.value;
        cmd->number = e.number;
        cmd->letter = e.kind == NC_ELEM_LETTER ? e.letter : 0;
        break;
      case NC_ELEM_CODE:
        // Once a T word is found it fixes the text, and later code words no longer count.
        if (t_at) break;
        if (e.length == 1 && upper(e.p[0]) == 'T') {
          t_at = e.p;
        } else {
          word = e.p;
          if (s.prof->ij_word_zero && (upper(e.p[0]) == 'I' || upper(e.p[0]) == 'J')) cmd->value = cmd->number = 0.0;
        }
        break;
      default:
        return gen__log_internal("axy_cmd->elem[i].kind <= 3", __FILE__, __LINE__, s.prof->st_internal);
    }
  }
  // The smaller of the reader's limit and the array's limit. The terminator may land at index max,
  // so text must have room for NC_TEXT_LEN + 1 characters.
  int max = s.prof->text_len < NC_TEXT_LEN ? s.prof->text_len : NC_TEXT_LEN;
  int n = 0;
  if (t_at) {
    // Reads digits from the line itself, not from the elements, and stops at the first other
    // character: T12C gives 12.
    for (const char *c = t_at + 1; c < line_end && n < max && *c >= '0' && *c <= '9'; c++) cmd->text[n++] = *c;
  } else if (word) {
    // Unlike a T number, a word takes everything up to the end of the line, including text that
    // belongs to later elements.
    for (const char *c = word; c < line_end && n < max; c++) cmd->text[n++] = *c;
    // The long (Wessel) text field notes a line cut short; the command goes on.
    if (max == NC_TEXT_LEN && word + n < line_end)
      gen__log_internal("((elem->p)?(int)strlen(elem->p):0) <= (20)", __FILE__, __LINE__, s.prof->st_internal);
  }
  cmd->text[n] = '\0';
  return 0;
}

int nc_add_cmd(tav_nc_state_struc &s, const tav_nc_cmd_struc &cmd) {
  // Growing may move the array, so pointers and references to commands are invalid after this
  // call; indexes such as pc stay good.
  if (s.cmd.num >= s.cmd.capacity) {
    void *p = s.cmd.cmd;
    if (gen__mem_grow(&p, &s.cmd.capacity, sizeof(tav_nc_cmd_struc), s.cmd.num + 1, 20, 0) != 0)
      return gen__log_internal("((ullong)(_new_buf) > 1000)", __FILE__, __LINE__, s.prof->st_internal);
    s.cmd.cmd = static_cast<tav_nc_cmd_struc *>(p);
  }
  s.cmd.cmd[s.cmd.num++] = cmd;
  return 0;
}

// Cuts off the comment, trims white space, splits the rest into elements and appends one command
// for each matched form. A line that is empty after that adds nothing but still has its number.
int nc_read_line(tav_nc_state_struc &s, const char *line, size_t length, int line_num) {
  const tav_nc_profile_struc &p = *s.prof;
  size_t a = 0, b = length;
  if (p.comment) {
    const void *c = std::memchr(line, p.comment, length);
    if (c) b = static_cast<size_t>(static_cast<const char *>(c) - line);
  }
  while (a < b && is_white(line[a])) a++;
  while (b > a && is_white(line[b - 1])) b--;
  if (a == b) return 0;
  const char *text = line + a;
  size_t len = b - a;
  int num = 0;
  if (tav__axy_break_string(text, len, &s.axy, p.field_chars, s.elems, NC_MAX_ELEMS, &num, AXY_SPLIT_DB) != 0) {
    raise_line(s, p.st_state, p.dispatch_msg, line_num);
    return p.st_state;
  }
  tav_nc_match_struc match;
  // The trimmed text is not terminated at len, and the messages print it as a C string.
  std::string copy(text, len);
  GEN_TRY(nc_match_line(s, s.elems, num, copy.c_str(), line_num, &match));
  int first = s.cmd.num;
  int start = 0;
  for (int k = 0; k < match.num; k++) {
    tav_nc_cmd_struc cmd;
    GEN_TRY(nc_make_cmd(s, s.elems, num, start, match.end[k], s.cmd_forms[match.form[k]].name, text + len, &cmd));
    cmd.line = line_num;
    GEN_TRY(nc_add_cmd(s, cmd));
    // Each command starts where the one before ended: ends 2 and 5 give elements 0 to 1 and 2 to
    // 4.
    start = match.end[k];
  }
  if (p.debug_matches) rd::debug(s.debug, "Line: %s - matches %d\n", copy.c_str(), match.num);
  // Called after all commands of the line are appended, with the index of the first, so the reader
  // can look at or change them as a group.
  if (p.line_read && match.num > 0) GEN_TRY(p.line_read(s, first));
  return 0;
}

int nc_dispatch_cmd(tav_nc_state_struc &s) {
  const tav_nc_profile_struc &p = *s.prof;
  const tav_nc_cmd_struc &cmd = s.cmd.cmd[s.cmd.pc];
  GEN_CHECK(cmd.name >= 0 && cmd.name < p.num_cmds, p.st_internal);
  // Copied before the handler runs, since the handler may change pc or the command array and the
  // message must still name this line.
  int line = cmd.line;
  int st = nc_count_work(s);
  if (!st) st = p.handlers[cmd.name](s);
  if (st) raise_line(s, st, p.dispatch_msg, line);
  // A stop is not an error: the status stays 0 and s.stopped makes every nested nc_exec_loop
  // return, until nc_read_program reports it.
  if (!st && g_exec_progress && (s.work % kExecChunk) == 0 && g_exec_progress->at(static_cast<size_t>(s.work), "")) {
    s.stopped = 1;
  }
  return st;
}

// Runs from the current pc up to and including limit. Handlers may call it again for a range of
// commands, so depth is bounded, and the guard lowers it on each return.
int nc_exec_loop(tav_nc_state_struc &s, int limit) {
  const tav_nc_profile_struc &p = *s.prof;
  if (s.depth >= kMaxDepth) return p.st_state;
  s.depth++;
  struct depth_guard {
    int &d;
    ~depth_guard() { d--; }
  } guard{s.depth};
  for (;;) {
    if (s.stopped) return 0;
    // A pending repeat waits until a command from another line comes up, so the other commands on
    // its own line run first.
    if (s.cmd.pc < s.cmd.num && s.repeat_pend && s.cmd.cmd[s.cmd.pc].line != s.repeat_line) {
      // Cleared before the flush, otherwise a loop started from within the flush would see the
      // repeat as still pending.
      s.repeat_pend = 0;
      int line = s.cmd.cmd[s.cmd.pc].line;
      int st = nc_flush_repeat(s);
      if (st) {
        raise_line(s, st, p.flush_msg, line - 1);
        return st;
      }
    }
    // Tested after the flush, so it judges the pc that the flush left behind.
    if (s.cmd.pc >= s.cmd.num || s.cmd.pc > limit) return 0;
    rd::debug(s.debug, "line: %d\n", s.cmd.cmd[s.cmd.pc].line);
    GEN_TRY(nc_dispatch_cmd(s));
    // Advances after the handler too, so a handler that jumps must set pc to one before its
    // target.
    s.cmd.pc++;
  }
}

// Reads the whole program into the command list and only then runs it, so handlers can look ahead
// and go back.
int nc_read_program(tav_nc_state_struc &s, const tav_nc_profile_struc &prof, int layer, const char *path,
                    const tav_axy_struc *axy, int tool_units, unsigned char zero_skip, unsigned char tool_digits,
                    int fmt, int *break_p) {
  GEN_CHECK(GEN_PTR_OK(path) && GEN_PTR_OK(axy), prof.st_internal);
  // Covers every return, early ones included. It also clears g_exec_progress, which points to a
  // local object of this function and would otherwise dangle.
  struct releaser {
    tav_nc_state_struc &s;
    ~releaser() {
      nc_free_state(s);
      g_exec_progress = nullptr;
    }
  } release{s};
  GEN_TRY(nc_init_state(s, prof, layer));
  if (fmt != prof.format) {
    if (s.debug) gen__log_write_severity(prof.unknown_fmt_severity, "   received unknown format name");
    return prof.st_format;
  }
  // Has to follow nc_init_state, which resets these fields.
  s.axy = *axy;
  s.tool_units = tool_units;
  s.zero_skip = zero_skip;
  s.tool_digits = tool_digits;
  s.break_p = break_p;
  if (prof.read_msg) gen__log_write_severity(2, "%s", prof.read_msg);
  const rd::module codes{prof.st_internal, prof.st_open, prof.open_msg, "ERROR"};
  GEN_TRY(s.frame.read(path, codes));
  const std::string &text = s.frame.text;
  rd::debug(s.debug, "Read file start\n");
  int stop = 0;
  {
    rd::progress progress("Reading NC program ...", text.size(), kProgressChunk, &stop);
    size_t at = 0;
    int line_num = 0;
    std::string line;
    // One more than line_len, because nc_get_line returns at most n - 1 bytes.
    while (nc_get_line(text, &at, prof.line_len + 1, &line)) {
      if (progress.at(at, "")) return rd::stopped(break_p);
      GEN_TRY(nc_read_line(s, line.data(), line.size(), line_num));
      line_num++;
    }
  }
  // Frees the program text before execution; the commands hold their own copies of what they need
  // from it.
  std::string().swap(s.frame.text);
  s.axy = *axy;   // reading may have followed the program's unit commands
  rd::debug(s.debug, "Execute %s start\n", prof.dialect);
  rd::progress exec("Executing NC program ...", static_cast<size_t>(s.cmd.num) + 1, static_cast<size_t>(kExecChunk),
                    &stop);
  g_exec_progress = &exec;
  s.cmd.pc = 0;
  // With INT_MAX as limit only the end of the command list, a stop or an error ends the run.
  int st = nc_exec_loop(s, INT_MAX);
  if (!st && !s.stopped && s.repeat_pend) {
    // A repeat on the last line is replayed as one followed by an ordinary line.
    s.repeat_pend = 0;
    s.cmd.pc = s.cmd.num;
    st = nc_flush_repeat(s);
    // Names the repeat's own line directly, as there is no following command from which to count
    // back.
    if (st) raise_line(s, st, prof.flush_msg, s.repeat_line);
  }
  // Checked before the status, so a stopped run is reported as stopped.
  if (s.stopped) return rd::stopped(break_p);
  if (st) return st;
  rd::debug(s.debug, "Execute %s end\n", prof.dialect);
  return 0;
}
