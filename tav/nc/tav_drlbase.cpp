// Interpreter core of the dictionary-driven NC engine: reset, load, run and
// the execution loop, the tool table read from the program, positions and
// transforms, and the writers of holes, rout lines and arcs, slots, circles
// and package patterns. Words and their actions are tav_drlbase_words.cpp,
// step and repeat tav_drlbase_sr.cpp.
#include "nc/tav_drlbase.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

#include "dml/dml.h"
#include "gen/gen.h"
#include "mat/mat.h"
#include "readers/rd_frame.h"

// Runs the command records of one NC program and writes the features they call for into layers.
// The order is drlbase_reset, drlbase_load, drlbase_run, drlbase_cleanup, with the dictionary in
// place beforehand. drlbase_exec steps prg_obj.pc through the records and calls the action bound
// to each word; position, tool and transform are shared through S. Coordinates stay in inches
// until a writer turns them into database units, and put sends the finished feature to the layer
// of the current block level.
drl_prg_obj_struc prg_obj{};
drlbase_state_struc drlbase_state{};

namespace {

constexpr double kDbPerInch = 10160000.0;
rd::frame g_run;   // the run's first failure, logged with its line

drlbase_state_struc &S = drlbase_state;

int ichk(const char *expr, int line) { return gen__log_internal(expr, __FILE__, line, DRLBASE_ERR_INTERNAL); }
#define DB_CHECK(expr) \
  do { if (!(expr)) return ichk(#expr, __LINE__); } while (0)

int cur_line() { return prg_obj.pc >= 0 && prg_obj.pc < prg_obj.num_cmds ? prg_obj.cmd[prg_obj.pc].line : -1; }

int to_db(double inches, int *db) {
  // An int holds about 211 inches at this scale. Beyond that the current command is reported, so a
  // coordinate still at DRL_UNDEF fails here and does not become a feature.
  if (!rd::round32(inches * kDbPerInch, db)) {
    const char *w = prg_obj.pc >= 0 && prg_obj.pc < prg_obj.num_cmds ? prg_obj.cmd[prg_obj.pc].word : "";
    return drlbase_fail(DRLBASE_ERR_CMD, GEN_MSG("tav_drlbase", 9004, "Value out of range: %s (line %d)"), w,
                        cur_line());
  }
  return 0;
}

int count_work(long long n = 1) {
  // Commands, features and copied features share one total, so a short program with nested repeats
  // cannot run on without limit.
  S.work += n;
  if (rd::over_work_limit(S.work))
    return drlbase_fail(DRLBASE_ERR_CMD,
                        GEN_MSG("tav_drlbase", 9001, "Program repeats too much: more than %lld commands and features."),
                        rd::work_limit());
  return 0;
}

dml_feat_struc tool_feature(int type) {
  dml_feat_struc f{};
  f.flags.type = static_cast<unsigned>(type) & 0xf;
  f.flags.sym_type = DML_F_SYM_ROUND;
  f.flags.dcode = static_cast<unsigned>(S.tool) & 0xfff;
  f.sym = S.tool_size[S.tool & (DRLBASE_NUM_TOOLS - 1)];
  f.ind = -1;
  return f;
}

int put(const dml_feat_struc &f, bool comp) {
  GEN_TRY(count_work());
  int ind = -1;
  GEN_TRY(rd::emit(S.block_lyr[S.block_level], f, cur_line(), &ind));
  if (comp) {
    // The compensation side follows the transform before it picks one of the three attributes
    // drlbase_load prepared; a value outside 0 to 2 becomes 0.
    int c = S.comp;
    GEN_TRY(drlbase_xform_comp(&S.trans, &c));
    if (c < 0 || c > 2) c = 0;
    GEN_TRY(dml__fatr_set_f(S.block_lyr[S.block_level], &S.comp_atr[c], ind, 0, 0));
  }
  return 0;
}

int point_db(drlbase_point_struc p, int *x, int *y) {
  GEN_TRY(to_db(p.x, x));
  GEN_TRY(to_db(p.y, y));
  return 0;
}

// The word text after its first character as a whole number.
bool reads_number(const char *text, double *v) {
  int valid = 0;
  return text[0] && gen__str_get_double(text, v, &valid) == 0 && valid;
}

// The tool diameter d written by command i into a size; a failure names the
// line of that command.
int tool_size_db(int i, double d, double threshold, int *size) {
  // A diameter above the threshold is read as hundredths: in millimetres, with the limit 26, 80
  // becomes 0.8 mm or 320000 units, while 0.8 stays as it is.
  if (d > threshold) d /= 100.0;
  double inches = S.tool_units == 1 ? d / 25.4 : d;
  // to_db takes the word and line for its message from pc, so pc points to command i during the
  // call and is put back whatever the outcome.
  int save = prg_obj.pc;
  prg_obj.pc = i;
  int st = to_db(inches, size);
  prg_obj.pc = save;
  return st;
}

} // namespace

int drlbase_fail(int status, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char text[1024];
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  // The text is passed as an argument and not as the format, since a program word in it may hold a
  // percent sign.
  gen__err_ext(status, "%s", gen__nls_nlst(text));
  return status;
}

int drlbase_copy_layer(int from, int to, const dml_fcopy_struc *rec) {
  int n = 0, first = 0, end = 0;
  GEN_TRY(dml__f_count(from, &n));
  // Counted before the copy, so that a copy over the limit is refused before anything is written.
  GEN_TRY(count_work(n));
  GEN_TRY(dml__f_phys_count(to, &first));
  GEN_TRY(dml__fglobal_copy(from, to, 0, 0, rec, nullptr, 0));
  if (!rec || (rec->rot == 0 && !rec->mirror)) return 0;
  // A turned or mirrored copy of a hole is the same hole: round pads keep
  // no orientation, as when the program writes them itself.
  GEN_TRY(dml__f_phys_count(to, &end));
  for (int ind = first; ind < end; ind++) {
    dml_feat_struc f{};
    GEN_TRY(dml__f_get_ign_del_fn(to, ind, &f, __FILE__, __LINE__));
    int st = 0;
    if (f.flags.type == DML_F_TYPE_PAD && f.flags.sym_type == DML_F_SYM_ROUND && !f.flags.deleted &&
        (f.flags.orient != 0 || f.flags.mirror)) {
      f.flags.orient = 0;
      f.flags.mirror = 0;
      f.rotation = 0.0;
      f.ind = ind;
      st = dml__f_change(to, &f, 0, 0, 0);
    }
    dml__f_free(&f, 1);
    GEN_TRY(st);
  }
  return 0;
}

int drlbase_token(int i) {
  // An index outside the program is allowed, so callers may ask for pc + 1 at the last command and
  // get -1.
  if (i < 0 || i >= prg_obj.num_cmds) return -1;
  int id = prg_obj.cmd[i].id;
  if (id < 0 || id >= S.dictionary.num) return -1;
  return S.dictionary.drl_cmd[id].cmd_name;
}

int drlbase_line_last(int i) {
  if (i < 0 || i >= prg_obj.num_cmds) return i;
  int ln = prg_obj.cmd[i].line;
  while (i + 1 < prg_obj.num_cmds && prg_obj.cmd[i + 1].line == ln) i++;
  return i;
}

bool drlbase_same_line(int i) {
  return i >= 0 && i < prg_obj.num_cmds && prg_obj.pc >= 0 && prg_obj.pc < prg_obj.num_cmds &&
         prg_obj.cmd[i].line == prg_obj.cmd[prg_obj.pc].line;
}

int drlbase_check_count(double number, int *count) {
  double r = std::round(number);
  // Written so that NaN fails too. 2.6 gives 3, and a negative number gives 0.
  if (!(r <= DRLBASE_MAX_COUNT))
    return drlbase_fail(DRLBASE_ERR_CMD, GEN_MSG("tav_drlbase", 9002, "Illegal repeat count: %s (line %d)"),
                        drlbase_cur().word, drlbase_cur().line);
  *count = r < 0 ? 0 : static_cast<int>(r);
  return 0;
}

// ---- reset, load, run -----------------------------------------------------------------

int drlbase_reset(int opt1, int opt2, int opt3, int opt4, int opt5) {
  S = drlbase_state_struc{};
  S.opt[0] = opt1;
  S.opt[1] = opt2;
  S.opt[2] = opt3;
  S.opt[3] = opt4;
  S.opt[4] = opt5;
  drl_set_pos_merge(opt1);
  for (int i = 0; i < DRLBASE_LEVELS; i++) S.block_lyr[i] = -1;
  S.layer = -1;
  S.patt_start = 0;
  S.dummy_offset = -1;
  S.last_cycle = -1;
  S.last_tool_off = -1;
  S.motion = -1;
  // Only the count and pointer are copied, so the dictionary must be attached before this call. A
  // missing repeat word is logged but does not fail the reset; drlbase_range_end then cannot
  // recognise a repeat.
  S.dictionary = drl_obj.dictionary;
  g_run = rd::frame{};
  drlbase_clear_patterns();
  drl_dict_get_action(DRL_TOK_REPEAT, &S.repeat_action);
  if (!S.repeat_action)
    gen__log_write_severity("ERROR", GEN_MSG("tav_drlbase", 190, "Repeat command not found."));
  return 0;
}

int drlbase_load(int, tav_inp_struc *inp, int tool_units) {
  DB_CHECK(((uintptr_t)(inp) > 1000));
  S.stpid = inp->stpid;
  S.layer = inp->layer.target;
  S.block_lyr[0] = S.layer;
  S.tool_units = tool_units;
  S.dictionary = drl_obj.dictionary;
  GEN_TRY(dml__atr_num(S.layer, ".comp", DML_ATR_CLASS_FEATURE, &S.comp_atr_num));
  for (int v = 0; v < 3; v++) {
    std::memset(&S.comp_atr[v], 0, sizeof S.comp_atr[v]);
    S.comp_atr[v].num = 1;
    S.comp_atr[v].list[0].num = S.comp_atr_num;
    S.comp_atr[v].list[0].ival = v;
  }
  GEN_TRY(drl_read_file(inp->lib.path, &inp->lib.axy));
  drl_prg_cmd_struc *cmds = nullptr;
  int num = 0;
  int st = drl_tokenize(&cmds, &num);
  // After a stop the commands are freed but the status stays 0, so the caller has to look at
  // drl_obj.stop.
  if (st || drl_obj.stop) drl_free_cmds(&cmds, &num);
  if (st) return gen__log_status_check(st, __FILE__, __LINE__);
  if (num > 0) {
    // prg_obj owns the array from here until drlbase_cleanup frees it.
    prg_obj.cmd = cmds;
    prg_obj.num_cmds = num;
    prg_obj.pc = 0;
  } else {
    drl_free_cmds(&cmds, &num);
  }
  return 0;
}

int drlbase_run(int from_end) {
  if (S.dictionary.num <= 0 || prg_obj.num_cmds <= 0)
    return drlbase_fail(DRLBASE_ERR_NOT_READY, GEN_MSG("tav_drlbase", 471, "DrillBase Object not initialized."));
  prg_obj.pc = 0;
  S.rout_mode = 0;
  S.motion = -1;
  GEN_TRY(drlbase_read_tool_table(from_end));
  GEN_TRY(drlbase_exec(-1));
  // Level 1 at the end is accepted, and the features of that block are copied to the output layer
  // unchanged. A deeper level is an error.
  if (S.block_level > 1)
    return drlbase_fail(DRLBASE_ERR_NESTING, GEN_MSG("tav_drlbase", 488, "Unbalanced S&R Start/End."));
  if (S.block_level == 1) GEN_TRY(drlbase_copy_layer(S.block_lyr[1], S.layer, nullptr));
  return 0;
}

int drlbase_cleanup() {
  drl_free_cmds(&prg_obj.cmd, &prg_obj.num_cmds);
  prg_obj = drl_prg_obj_struc{};
  return drlbase_close_level_layers();
}

int drlbase_exec(int end) {
  // Nested calls share pc. The limit of 64 turns a pattern that keeps repeating itself into an
  // error before the stack runs out.
  if (S.depth >= 64)
    return drlbase_fail(DRLBASE_ERR_NESTING,
                        GEN_MSG("tav_drlbase", 9003, "Pattern repeats nested too deeply: %s (line %d)"),
                        drlbase_cur().word, drlbase_cur().line);
  if (end < 0) end = prg_obj.num_cmds;
  S.depth++;
  int last_line = INT32_MIN;
  int st = 0;
  while (prg_obj.pc < end && prg_obj.pc < prg_obj.num_cmds) {
    int pc = prg_obj.pc;
    const drl_prg_cmd_struc &c = prg_obj.cmd[pc];
    // A higher line number starts a new line. If it opens with a coordinate followed by more
    // records, drlbase_range_end decides whether that coordinate belongs to a later word.
    if (c.line > last_line) {
      last_line = c.line;
      S.line_start = S.line_end = pc;
      S.line_has_repeat = 0;
      if (drlbase_token(pc) == DRL_TOK_POS && pc + 1 < prg_obj.num_cmds && prg_obj.cmd[pc + 1].line == c.line)
        st = drlbase_range_end(&S.line_has_repeat);
    }
    if (!st) st = drlbase_exec_cmd();
    if (st) {
      int at = prg_obj.pc < prg_obj.num_cmds ? prg_obj.pc : pc;
      g_run.raise(st, "ERROR", GEN_MSG("tav_drlbase", 604, "Error in: %s (line %d)"), prg_obj.cmd[at].word,
                  prg_obj.cmd[at].line);
      break;
    }
    // Steps on from wherever the action left pc, so records it consumed itself are not run again.
    prg_obj.pc++;
  }
  S.depth--;
  return st;
}

int drlbase_exec_cmd() {
  DB_CHECK(prg_obj.pc < prg_obj.num_cmds);
  int id = prg_obj.cmd[prg_obj.pc].id;
  DB_CHECK(id >= 0 && id < S.dictionary.num);
  DB_CHECK(((uintptr_t)(S.dictionary.drl_cmd[id].action) > 1000));
  GEN_TRY(count_work());
  return S.dictionary.drl_cmd[id].action();
}

int drlbase_call_token_action(int token) {
  DB_CHECK(token != DRL_TOK_POS);
  drl_action_fn p_act = nullptr;
  for (int i = 0; i < S.dictionary.num && !p_act; i++)
    if (S.dictionary.drl_cmd[i].cmd_name == token) p_act = S.dictionary.drl_cmd[i].action;
  DB_CHECK(((uintptr_t)(p_act) > 1000));
  return p_act();
}

int drlbase_range_end(int *flag) {
  DB_CHECK(GEN_PTR_OK(flag));
  *flag = 0;
  int start = S.line_start;
  S.line_end = drlbase_line_last(start);
  if (start + 1 <= S.line_end) {
    int id = prg_obj.cmd[start + 1].id;
    if (S.repeat_action && id >= 0 && id < S.dictionary.num && S.dictionary.drl_cmd[id].action == S.repeat_action) {
      *flag = 1;
      return 0;
    }
  }
  // X1Y1G85 starts with a POS record and has a slot word after it, so the flag becomes 1 and
  // drlbase_get_rout_target may use the leading coordinate.
  for (int k = start + 1; k <= S.line_end; k++) {
    switch (drlbase_token(k)) {
    case DRL_TOK_CIRCLE: case DRL_TOK_CCW: case DRL_TOK_CW: case DRL_TOK_DIP: case DRL_TOK_LINEAR:
    case DRL_TOK_CYCLE1: case DRL_TOK_CYCLE2: case DRL_TOK_SLOT: case DRL_TOK_T:
      *flag = 1;
      return 0;
    default:
      break;
    }
  }
  return 0;
}

int drlbase_read_tool_table(int from_end) {
  const double threshold = S.tool_units == 1 ? 26.0 : 2.0;
  // 50800 units are 0.005 inch, the size kept by a tool the program does not define.
  for (int i = 0; i < 20; i++) S.tool_size[i] = 50800;
  const int n = prg_obj.num_cmds;
  // At most 50 commands are searched: of 120, those from 0 to 49, or from 70 to 119 when reading
  // from the end.
  const int start = from_end && n > 50 ? n - 50 : 0;
  const int end = start + (n - start < 50 ? n - start : 50);
  int stored = 0;
  for (int i = start; i < end; i++) {
    if (drlbase_token(i) != DRL_TOK_T) continue;
    double r = std::round(prg_obj.cmd[i].number);
    if (r == -1.0) continue;   // no index: the tool selection itself warns and ignores it
    if (!(r >= 0 && r <= DRLBASE_NUM_TOOLS - 1))
      return drlbase_fail(DRLBASE_ERR_CMD, GEN_MSG("tav_drlbase", 841, "Illegal Tool index: %d"),
                          r >= -2e9 && r <= 2e9 ? static_cast<int>(r) : -1);
    int t = static_cast<int>(r);
    // The search for C stays on the line of the T but may pass the end of the window. The first
    // readable C wins.
    for (int j = i + 1; j < n && prg_obj.cmd[j].line == prg_obj.cmd[i].line; j++) {
      double d = 0;
      if (drlbase_token(j) != DRL_TOK_C || !reads_number(prg_obj.cmd[j].word + 1, &d)) continue;
      GEN_TRY(tool_size_db(j, d, threshold, &S.tool_size[t]));
      stored++;
      break;
    }
  }
  // Only if no T with a C was found are lines that begin with C taken as the table. They are
  // numbered from 1 in order, and one whose diameter cannot be read still uses up its number.
  if (stored == 0) {
    int tool = 0;
    for (int i = start; i < end; i++) {
      if (drlbase_token(i) != DRL_TOK_C) continue;
      if (!(i == start || prg_obj.cmd[i - 1].line != prg_obj.cmd[i].line)) continue;
      if (++tool > DRLBASE_NUM_TOOLS - 1)
        return drlbase_fail(DRLBASE_ERR_CMD, GEN_MSG("tav_drlbase", 883, "Illegal Tool index: %d"), tool);
      const char *w = prg_obj.cmd[i].word + 1;
      double d = 0;
      if (!(w[0] >= '0' && w[0] <= '9') || !reads_number(w, &d)) continue;
      GEN_TRY(tool_size_db(i, d, threshold, &S.tool_size[tool]));
      stored++;
    }
  }
  if (stored == 0) gen__log_write_severity(gen__log_severity_name(2), "No tool table read.\n");
  return 0;
}

// ---- transforms and positions ------------------------------------------------------

namespace {
void apply(const drlbase_xform_struc &t, drlbase_point_struc *p) {
  // The order matters: mirror, swap, shift. With mirror_x, swap and dx 10, (1, 2) becomes (-1, 2),
  // then (2, -1), then (12, -1).
  if (t.mirror_x) p->x = -p->x;
  if (t.mirror_y) p->y = -p->y;
  if (t.swap) {
    double x = p->x;
    p->x = p->y;
    p->y = x;
  }
  p->x += t.dx;
  p->y += t.dy;
}
// A swap and each mirror reverse the turning sense, so an odd number of them flips it; mirroring
// both axes is a half turn and does not.
bool flips(const drlbase_xform_struc &t) { return ((t.swap ^ t.mirror_y) & 1) != (t.mirror_x & 1); }
} // namespace

int drlbase_xform_pos(const drlbase_xform_struc *t, drlbase_point_struc *p) {
  DB_CHECK(GEN_PTR_OK(t) && GEN_PTR_OK(p));
  if (S.opt[3]) return 0;
  apply(*t, p);
  return 0;
}

int drlbase_xform_compose(const drlbase_xform_struc *t1, const drlbase_xform_struc *t2, drlbase_xform_struc *r) {
  DB_CHECK(GEN_PTR_OK(t1) && GEN_PTR_OK(t2) && GEN_PTR_OK(r));
  // The shift of t2 is carried through t1: with mirror_x and dx 10 in t1, (3, 1) becomes (7, 1).
  // The result is built apart, so r may be t1 or t2 itself.
  drlbase_point_struc o{t2->dx, t2->dy};
  apply(*t1, &o);
  drlbase_xform_struc out{};
  out.mirror_x = (t1->mirror_x ^ t2->mirror_x) & 1;
  out.mirror_y = (t1->mirror_y ^ t2->mirror_y) & 1;
  out.swap = (t1->swap ^ t2->swap) & 1;
  out.dx = o.x;
  out.dy = o.y;
  *r = out;
  return 0;
}

int drlbase_xform_dir(const drlbase_xform_struc *t, int *dir) {
  DB_CHECK(GEN_PTR_OK(t) && GEN_PTR_OK(dir));
  // 1 means clockwise, as drlbase_rout_arc passes it on; a mirrored arc runs the other way.
  if (flips(*t)) *dir = *dir == 1 ? 0 : 1;
  return 0;
}

int drlbase_xform_comp(const drlbase_xform_struc *t, int *comp) {
  DB_CHECK(GEN_PTR_OK(t) && GEN_PTR_OK(comp));
  if (flips(*t)) *comp = *comp == 1 ? 2 : *comp == 2 ? 1 : *comp;
  return 0;
}

int drlbase_update_pos(drlbase_point_struc p) {
  // An axis the record does not give keeps its place. From (1, 2), X3 leads to (3, 2) in absolute
  // and (4, 2) in incremental mode.
  if (S.incremental) {
    if (!drl_undef(p.x)) S.x += p.x;
    if (!drl_undef(p.y)) S.y += p.y;
  } else {
    if (!drl_undef(p.x)) S.x = p.x;
    if (!drl_undef(p.y)) S.y = p.y;
  }
  return 0;
}

int drlbase_resolve_pos(drlbase_point_struc *p) {
  DB_CHECK(GEN_PTR_OK(p));
  // Finds the target as drlbase_update_pos would but leaves the position alone, so the start of
  // the move is still known.
  if (S.incremental) {
    p->x = S.x + (drl_undef(p->x) ? 0.0 : p->x);
    p->y = S.y + (drl_undef(p->y) ? 0.0 : p->y);
  } else {
    if (drl_undef(p->x)) p->x = S.x;
    if (drl_undef(p->y)) p->y = S.y;
  }
  return 0;
}

int drlbase_get_rout_target(drlbase_point_struc *p) {
  DB_CHECK(GEN_PTR_OK(p));
  // Without merging, the coordinates stand in the POS record that follows. Moving pc onto it uses
  // it up, so drlbase_exec does not run it as a position of its own.
  if (!S.opt[0] && drlbase_token(prg_obj.pc + 1) == DRL_TOK_POS) prg_obj.pc++;
  const drl_prg_cmd_struc &c = drlbase_cur();
  drlbase_point_struc t{c.x, c.y};
  // Coordinates written before the word are in the first record of the line; they serve only if
  // none came with or after the word.
  if (drl_undef(t.x) && drl_undef(t.y) && S.line_has_repeat)
    t = {prg_obj.cmd[S.line_start].x, prg_obj.cmd[S.line_start].y};
  if (drl_undef(t.x) && drl_undef(t.y))
    return drlbase_fail(DRLBASE_ERR_CMD, GEN_MSG("tav_drlbase", 2261, "Missing Coordinates"));
  GEN_TRY(drlbase_resolve_pos(&t));
  *p = t;
  return 0;
}

int drlbase_get_radius(double *r, int *found) {
  DB_CHECK(GEN_PTR_OK(r) && GEN_PTR_OK(found));
  *found = 0;
  // The search covers the whole line, also before pc, and the last radius wins. r stays untouched
  // when there is none.
  int first = prg_obj.pc;
  while (first > 0 && drlbase_same_line(first - 1)) first--;
  int last = drlbase_line_last(prg_obj.pc);
  for (int k = first; k <= last; k++) {
    int t = drlbase_token(k);
    if (t == DRL_TOK_RADIUS1 || t == DRL_TOK_RADIUS2) {
      *r = prg_obj.cmd[k].value;
      *found = 1;
    }
  }
  return 0;
}

int drlbase_get_ij(double *i, double *j, int *found) {
  DB_CHECK(GEN_PTR_OK(i) && GEN_PTR_OK(j) && GEN_PTR_OK(found));
  *i = *j = 0.0;
  *found = 0;
  int last = drlbase_line_last(prg_obj.pc);
  // Only words from pc on count. If just one of the two is given, the other stays 0.
  for (int k = prg_obj.pc; k <= last; k++) {
    int t = drlbase_token(k);
    if (t == DRL_TOK_I) *i = prg_obj.cmd[k].value, *found = 1;
    if (t == DRL_TOK_J) *j = prg_obj.cmd[k].value, *found = 1;
  }
  return 0;
}

int drlbase_get_pos(drlbase_point_struc *p) {
  DB_CHECK(GEN_PTR_OK(p));
  *p = {S.x, S.y};
  return 0;
}

int drlbase_get_cmd(drl_prg_cmd_struc *c) {
  DB_CHECK(GEN_PTR_OK(c) && prg_obj.pc >= 0 && prg_obj.pc < prg_obj.num_cmds);
  *c = drlbase_cur();
  return 0;
}

// ---- writers ------------------------------------------------------------------------

int drlbase_add_hole(drlbase_point_struc p, int size) {
  dml_feat_struc f = tool_feature(DML_F_TYPE_PAD);
  // A negative size keeps that of the current tool. The point is written as given, so a transform
  // must be applied before the call.
  if (size >= 0) f.sym = size;
  GEN_TRY(point_db(p, &f.x, &f.y));
  return put(f, false);
}

int drlbase_drill_hit(drlbase_point_struc p) {
  GEN_TRY(drlbase_xform_pos(&S.trans, &p));
  return drlbase_add_hole(p, -1);
}

int drlbase_drill_hit_plain(drlbase_point_struc p) { return drlbase_add_hole(p, -1); }

int drlbase_add_circle_hole(drlbase_point_struc p, double r) {
  GEN_TRY(drlbase_xform_pos(&S.trans, &p));
  int size = 0;
  GEN_TRY(to_db(r, &size));
  return drlbase_add_hole(p, size);
}

int drlbase_add_line(drlbase_point_struc a, drlbase_point_struc b) {
  dml_feat_struc f = tool_feature(DML_F_TYPE_LINE);
  GEN_TRY(point_db(a, &f.xs, &f.ys));
  GEN_TRY(point_db(b, &f.xe, &f.ye));
  return put(f, S.rout_mode != 0);
}

int drlbase_rout_line(drlbase_point_struc target) {
  // The start is the current position, which this call does not move; the caller has to update it
  // afterwards.
  drlbase_point_struc a{S.x, S.y};
  GEN_TRY(drlbase_xform_pos(&S.trans, &a));
  GEN_TRY(drlbase_xform_pos(&S.trans, &target));
  return drlbase_add_line(a, target);
}

int drlbase_add_slot(drlbase_point_struc p) { return drlbase_rout_line(p); }

int drlbase_add_arc(drlbase_point_struc s, drlbase_point_struc e, drlbase_point_struc c, int cw) {
  dml_feat_struc f = tool_feature(DML_F_TYPE_ARC);
  f.flags.cw = cw ? 1 : 0;
  GEN_TRY(point_db(s, &f.xs, &f.ys));
  GEN_TRY(point_db(e, &f.xe, &f.ye));
  GEN_TRY(point_db(c, &f.xc, &f.yc));
  return put(f, true);
}

int drlbase_point_line_dist(drlbase_point_struc s, drlbase_point_struc e, drlbase_point_struc p, double *d) {
  // This is the cross product, not divided by the length, so its sign tells the side. For (0, 0)
  // to (2, 0), the point (1, 1) gives 2: left.
  DB_CHECK(GEN_PTR_OK(d));
  *d = (p.y - s.y) * (e.x - s.x) - (e.y - s.y) * (p.x - s.x);
  return 0;
}

int drlbase_rout_arc(drlbase_point_struc target, double r, int dir) {
  if (r == 0.0 || !std::isfinite(r))
    return drlbase_fail(DRLBASE_ERR_CMD, GEN_MSG("tav_drlbase", 2804, "Bad arc radius"));
  S.last_radius = r;
  drlbase_point_struc start{S.x, S.y};
  // The midpoint stays the centre if the two circles do not meet, as when r is less than half the
  // distance.
  drlbase_point_struc c{(start.x + target.x) / 2.0, (start.y + target.y) / 2.0};
  mat_int_struc ir{};
  GEN_TRY(mat__int_construct(&ir, 2));
  int st = mat__int_dcircle2dcircle_tol(start.x, start.y, r, target.x, target.y, r, 0.000001, &ir);
  if (!st) {
    if (ir.num == 1) {
      c = {ir.pts[0].x, ir.pts[0].y};
    } else if (ir.num == 2) {
      double d = 0;
      drlbase_point_line_dist(start, target, {ir.pts[0].x, ir.pts[0].y}, &d);
      // Clockwise takes the centre right of the path, counterclockwise the left one. From (0, 0)
      // to (2, 0) with centres (1, 1) and (1, -1) in that order, dir 1 gives d = 2 and k = 1, thus
      // (1, -1).
      int k = (d >= 0.0) == (dir == 1) ? 1 : 0;
      c = {ir.pts[k].x, ir.pts[k].y};
    } else if (ir.num != 0) {
      st = ichk("0", __LINE__);
    }
  }
  mat__int_destruct(&ir);
  GEN_TRY(st);
  // The centre was chosen in program coordinates; points and sense are now transformed together,
  // so a mirrored arc keeps its shape.
  GEN_TRY(drlbase_xform_pos(&S.trans, &start));
  GEN_TRY(drlbase_xform_pos(&S.trans, &target));
  GEN_TRY(drlbase_xform_pos(&S.trans, &c));
  GEN_TRY(drlbase_xform_dir(&S.trans, &dir));
  return drlbase_add_arc(start, target, c, dir == 1);
}

int drlbase_rout_circle(drlbase_point_struc c, double r, int dir) {
  // A full circle starts and ends at its topmost point. No transform is applied here, so c and dir
  // must already include it.
  drlbase_point_struc s{c.x, c.y + r};
  return drlbase_add_arc(s, s, c, dir == 1);
}

int drlbase_add_dip_holes(drlbase_point_struc a, drlbase_point_struc b, double pitch) {
  drlbase_point_struc d{b.x - a.x, b.y - a.y};
  if (!(d.x != 0.0 && d.y != 0.0)) return gen__log_internal("d.x != 0.0 && d.y != 0.0", __FILE__, __LINE__, DRLBASE_ERR_CMD);
  bool long_x = std::fabs(d.y) <= std::fabs(d.x);
  double len = long_x ? d.x : d.y;
  // A length of 0.3 at a pitch of 0.1 gives 3 + 1 = 4 holes per row. A pitch of 0 makes n
  // infinite, which the next test refuses.
  double n = std::round(std::fabs(len) / pitch) + 1.0;
  if (!(n <= DRLBASE_MAX_COUNT))
    return drlbase_fail(DRLBASE_ERR_CMD, GEN_MSG("tav_drlbase", 9002, "Illegal repeat count: %s (line %d)"),
                        drlbase_cur().word, drlbase_cur().line);
  // Rows run from a toward b, and each place is computed from a, so rounding errors do not add up.
  double step = len < 0 ? -pitch : pitch;
  int count = static_cast<int>(n);
  auto hole = [&](double x, double y) { return drlbase_drill_hit({x, y}); };
  if (long_x) {
    for (int k = 0; k < count; k++) {
      GEN_TRY(hole(a.x + k * step, a.y));
      GEN_TRY(hole(a.x + k * step, b.y));
    }
  } else {
    for (int k = 0; k < count; k++) GEN_TRY(hole(a.x, a.y + k * step));
    for (int k = 0; k < count; k++) GEN_TRY(hole(b.x, a.y + k * step));
  }
  return 0;
}

int drlbase_add_lpack_holes(drlbase_point_struc a, drlbase_point_struc b) {
  // The corners are transformed first and the pins go straight to drlbase_add_hole; a second
  // transform would misplace them.
  GEN_TRY(drlbase_xform_pos(&S.trans, &a));
  GEN_TRY(drlbase_xform_pos(&S.trans, &b));
  double cx = (a.x + b.x) / 2.0, cy = (a.y + b.y) / 2.0;
  // Eight pins stand 45 degrees apart on a circle whose radius h is half the longer side. Corners
  // (0, 0) and (2, 1) give centre (1, 0.5) and h = 1; e is h times the cosine of 45 degrees.
  double h = std::fmax(std::fabs(b.x - a.x), std::fabs(b.y - a.y)) / 2.0;
  double e = h * 0.7071067811865476;
  const drlbase_point_struc pins[8] = {{cx - h, cy}, {cx - e, cy + e}, {cx, cy + h}, {cx + e, cy + e},
                                       {cx + h, cy}, {cx + e, cy - e}, {cx, cy - h}, {cx - e, cy - e}};
  for (const drlbase_point_struc &p : pins) GEN_TRY(drlbase_add_hole(p, -1));
  return 0;
}
