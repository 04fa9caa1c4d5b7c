// Step and repeat of the dictionary-driven NC engine: patterns replayed at
// offsets with mirror and swap, hole repeats (R) and repeats of the last
// cycle (P), and the Sieb & Meyer blocks, which collect features on
// temporary layers and copy them down a level with a transform.
#include <cmath>

#include "dml/dml.h"
#include "gen/gen.h"
#include "nc/tav_drlbase.h"
#include "readers/rd_frame.h"

namespace {

// Repeats programmed output in three ways. A pattern or cycle repeat moves the shared program
// counter back and executes commands again under a changed S.trans, a hole repeat steps the
// current position and drills at each stop, and a block repeat copies the features of one level's
// layer to the level below. Patterns depend on order: a begin word sets the start, an end word
// pushes its index on the level stack, and a repeat word replays what lies between. Pattern and
// block repeats read their modifiers from the whole line, not just from the words after them.
drlbase_state_struc &S = drlbase_state;

int ichk(const char *expr, int line) { return gen__log_internal(expr, __FILE__, line, DRLBASE_ERR_INTERNAL); }

// An absent coordinate counts as no movement on that axis, so a repeat given only X keeps its Y.
double or0(double v) { return drl_undef(v) ? 0.0 : v; }

// Leaves the counter on the last command of the line, so that words a repeat has already read as
// modifiers are not executed as commands of their own.
int skip_line() {
  prg_obj.pc = drlbase_line_last(prg_obj.pc);
  return 0;
}

int out_of_range() {
  return drlbase_fail(DRLBASE_ERR_CMD, GEN_MSG("tav_drlbase", 9004, "Value out of range: %s (line %d)"),
                      drlbase_cur().word, drlbase_cur().line);
}

// An offset read by the scan: inches, or database units with layer-copy transforms.
int scan_offset(double v, double *out) {
  if (!S.opt[3]) {
    *out = v;
    return 0;
  }
  // One inch is 10160000 units, so an offset of 0.5 becomes 5080000. An int ends at about 211
  // inches, and a larger offset is refused instead of wrapping.
  int db = 0;
  if (!rd::round32(v * 10160000.0, &db)) return out_of_range();
  *out = db;
  return 0;
}

} // namespace

// Collects the modifiers of the line between S.line_start and S.line_end, which must still
// describe the line of the repeat. Word order does not matter for mirrors and turns: mirrors are
// flags, while quarter and half turns add up, so one of each gives rot 3. Without a count word the
// count stays 1.
int drlbase_scan_repeat(drlbase_repeat_struc *desc, int *count) {
  if (!(GEN_PTR_OK(desc) && GEN_PTR_OK(count))) return ichk("((ullong)(desc) > 1000) && ((ullong)(count) > 1000)", __LINE__);
  *desc = drlbase_repeat_struc{};
  *count = 1;
  for (int k = S.line_start; k <= S.line_end && k < prg_obj.num_cmds; k++) {
    const drl_prg_cmd_struc &c = prg_obj.cmd[k];
    switch (drlbase_token(k)) {
    case DRL_TOK_MIRROR_X: desc->mirror_x = 1; break;
    case DRL_TOK_MIRROR_Y: desc->mirror_y = 1; break;
    case 38: desc->swap = 1; break;
    case DRL_TOK_QUARTER: desc->rot += 1; break;
    case DRL_TOK_HALF: desc->rot += 2; break;
    case DRL_TOK_COUNT: {
      // The check runs with the counter on the count word, and the counter is put back before the
      // status is tested, so it is right on failure too.
      int save = prg_obj.pc;
      prg_obj.pc = k;
      int st = drlbase_check_count(c.number, count);
      prg_obj.pc = save;
      GEN_TRY(st);
      break;
    }
    case DRL_TOK_REPEAT:
      // With merge the offset sits on the current command itself; a separate POS on the line is
      // handled by its own case below.
      if (S.opt[0] && !S.opt[3]) {
        const drl_prg_cmd_struc &cur = drlbase_cur();
        if (!drl_undef(cur.x)) desc->dx = cur.x;
        if (!drl_undef(cur.y)) desc->dy = cur.y;
      }
      break;
    case DRL_TOK_POS:
      if (!drl_undef(c.x)) GEN_TRY(scan_offset(c.x, &desc->dx));
      if (!drl_undef(c.y)) GEN_TRY(scan_offset(c.y, &desc->dy));
      break;
    default:
      break;
    }
  }
  return 0;
}

// The loop does not stop at the first repeat: the last one before the next end word wins. If there
// is none, the index stays -1, which matches no command, so no repeat is taken for the dummy.
int drlbase_find_repeat_cmd(int from, int *index) {
  if (!GEN_PTR_OK(index)) return ichk("((ullong)(index) > 1000)", __LINE__);
  *index = -1;
  for (int k = from; k < prg_obj.num_cmds; k++) {
    int t = drlbase_token(k);
    if (t == DRL_TOK_END_PATTERN || t == DRL_TOK_END_SR) break;
    if (t == DRL_TOK_REPEAT) *index = k;
  }
  if (*index < 0) gen__log_write_severity("WARNING", GEN_MSG("tav_drlbase", 960, "Dummy offset expected."));
  return 0;
}

int drlbase_clear_patterns() {
  S.num_levels = 0;
  return 0;
}

int drlbase_push_pattern() {
  if (S.num_levels >= DRLBASE_LEVELS) return DRLBASE_ERR_NESTING;
  S.level[S.num_levels] = {prg_obj.pc, 0.0, 0.0};
  S.num_levels++;
  if (S.num_levels < 1) return DRLBASE_ERR_LEVEL;
  return 0;
}

int drlbase_pop_pattern() {
  if (S.num_levels < 1) return DRLBASE_ERR_LEVEL;
  S.num_levels--;
  return 0;
}

// ---- patterns ----------------------------------------------------------------------

int drlbase_act_begin_pattern() {
  // Dropping the levels makes a repeat word do nothing until the next end of pattern. The start is
  // the command after this one, so a replay does not run the begin word and reset the levels.
  GEN_TRY(drlbase_clear_patterns());
  S.patt_start = prg_obj.pc + 1;
  return 0;
}

int drlbase_act_end_step_repeat() { return drlbase_act_begin_pattern(); }

int drlbase_act_end_pattern() {
  if (S.opt[2]) GEN_TRY(drlbase_find_repeat_cmd(prg_obj.pc + 1, &S.dummy_offset));
  // A replay can meet end words again, so an index is not pushed twice. Say level 10 is being
  // replayed and the end at 5 is met: 10 is not below 5, so 5 goes on top. When 10 is met, 5 is
  // popped and 10 is found already there.
  if (S.num_levels > 0) {
    if (S.level[S.num_levels - 1].end < prg_obj.pc) GEN_TRY(drlbase_pop_pattern());
    if (S.num_levels > 0 && S.level[S.num_levels - 1].end == prg_obj.pc) return 0;
  }
  GEN_TRY(drlbase_push_pattern());
  return 0;
}

int drlbase_act_repeat_pattern() {
  const int pc = prg_obj.pc;
  if (S.opt[2] && pc == S.dummy_offset) return skip_line();
  if (S.num_levels < 1) return skip_line();
  const int top = S.num_levels - 1;
  const int end = S.level[top].end;
  // A repeat inside the pattern it would replay would replay itself without end.
  if (pc <= end) return skip_line();
  drlbase_repeat_struc desc{};
  int count = 1;
  if (S.opt[1]) GEN_TRY(drlbase_scan_repeat(&desc, &count));
  // The replay runs other lines through drlbase_exec, so the transform and the line data of this
  // command are kept here and put back afterwards.
  const drlbase_xform_struc kept = S.trans;
  const int line_start = S.line_start, line_end = S.line_end, has_repeat = S.line_has_repeat;
  const double ldx = S.level[top].dx, ldy = S.level[top].dy;
  double last_dx = desc.dx, last_dy = desc.dy;
  int st = 0;
  for (int k = 1; k <= count && !st; k++) {
    // Offsets continue from the last repeat of the level. With dx 0.5 and a count of 3 the copies
    // lie at 0.5, 1.0 and 1.5, and a following repeat with dx 2 lands at 3.5.
    last_dx = k * desc.dx + ldx;
    last_dy = k * desc.dy + ldy;
    drlbase_xform_struc d{desc.mirror_x, desc.mirror_y, desc.swap, desc.rot, last_dx, last_dy};
    st = drlbase_xform_compose(&kept, &d, &S.trans);
    if (st) break;
    prg_obj.pc = S.patt_start;
    st = drlbase_exec(end);
  }
  // Restored before the status is looked at, so a failed replay does not leave its offset in
  // force.
  S.trans = kept;
  if (st) return st;
  // The replayed commands may have popped or cleared levels, so the offset is stored only if this
  // level is still on the stack.
  if (top < S.num_levels) {
    S.level[top].dx = last_dx;
    S.level[top].dy = last_dy;
  }
  S.line_start = line_start;
  S.line_end = line_end;
  S.line_has_repeat = has_repeat;
  prg_obj.pc = pc;
  return skip_line();
}

// ---- hole and cycle repeats ---------------------------------------------------------

int drlbase_act_repeat_hole() {
  int count = 0;
  // The count is checked before the choice below, so a bad one fails whether the word repeats a
  // pattern or a hole.
  GEN_TRY(drlbase_check_count(drlbase_cur().number, &count));
  if (S.num_levels > 0 && S.opt[1]) return drlbase_act_repeat_pattern();
  if (S.rout_mode) return 0;
  // Without merge the offset is a command of its own; stepping onto it uses it up, so it is not
  // drilled again as a position.
  if (!S.opt[0] && drlbase_same_line(prg_obj.pc + 1)) prg_obj.pc++;
  const drl_prg_cmd_struc &c = drlbase_cur();
  const double ox = or0(c.x), oy = or0(c.y);
  // The offset is added to the position directly, whatever the coordinate mode. From X1.0 a count
  // of 3 with X0.5 drills at 1.5, 2.0 and 2.5, and 2.5 remains the current position.
  for (int k = 0; k < count; k++) {
    S.x += ox;
    S.y += oy;
    GEN_TRY(drlbase_drill_hit({S.x, S.y}));
  }
  return 0;
}

// Executes the command at S.last_cycle again, shifting the transform by one more offset each time,
// so repeat k lies k offsets away.
int drlbase_act_repeat_last() {
  int count = 0;
  GEN_TRY(drlbase_check_count(drlbase_cur().number, &count));
  int off = prg_obj.pc;
  if (!S.opt[0] && drlbase_same_line(off + 1)) {
    if (drlbase_token(off + 1) != DRL_TOK_POS)
      return drlbase_fail(DRLBASE_ERR_CMD, GEN_MSG("tav_drlbase", 9005, "Missing offset for a repeat: %s (line %d)"),
                          drlbase_cur().word, drlbase_cur().line);
    off++;
  }
  const double ox = or0(prg_obj.cmd[off].x), oy = or0(prg_obj.cmd[off].y);
  // A cycle that is itself a repeat of the last cycle is not run again from inside one.
  if (S.last_cycle < 0 || S.last_cycle >= prg_obj.num_cmds || S.in_repeat_last) {
    prg_obj.pc = off;
    return 0;
  }
  const double sdx = S.trans.dx, sdy = S.trans.dy;
  S.in_repeat_last = 1;
  int st = 0;
  for (int k = 0; k < count && !st; k++) {
    S.trans.dx += ox;
    S.trans.dy += oy;
    prg_obj.pc = S.last_cycle;
    st = drlbase_exec_cmd();
  }
  // The flag and the shift are cleared on failure as well; the counter is set only on success, to
  // the offset command, so that it is not executed as a position.
  S.in_repeat_last = 0;
  S.trans.dx = sdx;
  S.trans.dy = sdy;
  if (st) return st;
  prg_obj.pc = off;
  return 0;
}

// ---- Sieb & Meyer blocks ------------------------------------------------------------

int drlbase_open_level_layer(int level) {
  int new_level = level;
  if (!(new_level < 5)) return ichk("new_level < 5", __LINE__);
  if (!(new_level > 0)) return ichk("new_level > 0", __LINE__);
  // A layer is opened once per level and then reused. Emptying it keeps the features of an earlier
  // block at this level out of the new one.
  if (S.block_lyr[new_level] == -1) GEN_TRY(dml__data_open_temp_layer(S.stpid, &S.block_lyr[new_level]));
  GEN_TRY(dml__f_lyr_trunc(S.block_lyr[new_level]));
  S.block_level = new_level;
  S.block_implicit[new_level] = 0;
  S.block_repeated[new_level] = 0;
  return 0;
}

// Goes on after a failed close and returns the first error. Each slot is set to -1, which makes
// the next open create a new layer.
int drlbase_close_level_layers() {
  int st = 0;
  for (int i = 1; i < DRLBASE_LEVELS; i++) {
    if (S.block_lyr[i] > 0) {
      int s = dml__data_close(S.block_lyr[i]);
      if (s && !st) st = s;
    }
    S.block_lyr[i] = -1;
  }
  return st;
}

int drlbase_act_sm_block_start() {
  int new_level = S.block_level + 1;
  if (new_level > DRLBASE_LEVELS)
    return drlbase_fail(DRLBASE_ERR_NESTING, GEN_MSG("tav_drlbase", 488, "Unbalanced S&R Start/End."));
  return drlbase_open_level_layer(new_level);
}

// A block opened by a start word only loses its level here; copying is left to the repeat words,
// which must come while the block is still open.
int drlbase_act_sm_block_end() {
  if (S.block_level <= 0)
    return drlbase_fail(DRLBASE_ERR_NESTING, GEN_MSG("tav_drlbase", 488, "Unbalanced S&R Start/End."));
  // The level a position opened (no block start) holds the program's own
  // features: closing it puts them on the target once, as the end of the
  // run would, unless a repeat has put its copies there already (a block
  // is written where its repeats put it, not at its own place).
  if (S.block_level == 1 && S.block_implicit[1]) {
    if (!S.block_repeated[1]) GEN_TRY(drlbase_copy_layer(S.block_lyr[1], S.layer, nullptr));
    GEN_TRY(dml__f_lyr_trunc(S.block_lyr[1]));
    S.block_implicit[1] = 0;
  }
  S.block_level--;
  return 0;
}

int drlbase_act_sm_repeat_block() {
  const int level = S.block_level;
  if (!(level > 0)) return ichk("level > 0", __LINE__);
  drlbase_repeat_struc desc{};
  int count = 1;
  GEN_TRY(drlbase_scan_repeat(&desc, &count));
  // A Y mirror is written as an X mirror plus a half turn. With both mirrors the flags cancel and
  // only the half turn remains.
  if (desc.mirror_y) desc.rot += 2;
  dml_fcopy_struc rec{};
  if (!rd::round32(desc.dx, &rec.x) || !rd::round32(desc.dy, &rec.y)) return out_of_range();
  // The copy record turns the other way round, hence 4 minus rot: one quarter becomes 3. The
  // second modulo keeps the result in 0 to 3 when the turns add up to more than 4, as 5 also gives
  // 3.
  rec.rot = ((4 - desc.rot) % 4 + 4) % 4;
  rec.mirror = (desc.mirror_x ^ desc.mirror_y) & 1;
  for (int k = 0; k < count; k++)
    GEN_TRY(drlbase_copy_layer(S.block_lyr[level], S.block_lyr[level - 1], &rec));
  S.block_repeated[level] = 1;
  // The scan has read the whole line, so a repeat word directly after this one would copy the
  // block again with the same modifiers; it is stepped over.
  const int next = prg_obj.pc + 1;
  if (next <= S.line_end && next < prg_obj.num_cmds && S.repeat_action) {
    int id = prg_obj.cmd[next].id;
    if (id >= 0 && id < S.dictionary.num && S.dictionary.drl_cmd[id].action == S.repeat_action) prg_obj.pc = next;
  }
  return 0;
}
