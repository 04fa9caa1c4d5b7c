// Vocabulary of the dictionary-driven NC engine: the standard word set, the
// TruDrill additions and the Sieb & Meyer set as tables (their order is
// part of the vocabulary: the first matching word wins), and the actions of
// modes, tools, positions, motions and cycles. Step and repeat actions are
// tav_drlbase_sr.cpp.
#include <cmath>
#include <cstring>

#include "gen/gen.h"
#include "nc/tav_drlbase.h"
#include "nc/tav_nc_words.h"

namespace {

// Binds the words of each dialect to tokens and actions, and carries the actions out. The standard
// set has to be loaded first, because the other two sets change or extend its entries. Actions
// take no arguments: they read the command at the shared program counter, and one that uses up
// following commands leaves the counter on the last of them. Mode words only store state in S, and
// later positions act on it: the rout flag decides between drilling and routing, and the stored
// motion selects line or arc. Cycles also note their index for the repeat of the last cycle.
drlbase_state_struc &S = drlbase_state;

int ichk(const char *expr, int line) { return gen__log_internal(expr, __FILE__, line, DRLBASE_ERR_INTERNAL); }

// One word of the vocabulary. A token may have several rows, as 47 does, so that different words
// lead to the same meaning.
struct word_row {
  int token;
  const char *word;
  drl_action_fn action;
};

#define NONE drlbase_act_none

// Standard word set, appended in this order.
const word_row k_std_set[] = {
    {1, "M25", drlbase_act_begin_pattern},   {11, "M01", drlbase_act_end_pattern},
    {15, "M08", drlbase_act_end_step_repeat}, {30, "M02", drlbase_act_repeat_pattern},
    {28, "R", drlbase_act_repeat_hole},      {21, "M71", NONE},
    {16, nc_tru_words.inch, NONE},                       {0, nc_tru_words.absolute, drlbase_act_absolute},
    {17, "G91", drlbase_act_incremental},    {26, "M07", NONE},
    {33, "%", drlbase_act_begin_pattern},    {13, nc_tru_words.end, NONE},
    {12, "M00", NONE},                       {14, "M31", NONE},
    {52, "/", drlbase_act_block_delete},     {27, nc_tru_words.header, NONE},
    {40, "F", NONE},                         {55, "S", NONE},
    {56, "H", NONE},                         {23, "M80", NONE},
    {24, "M90", NONE},                       {25, "??", NONE},
    {38, "M70", NONE},                       {39, "??", NONE},
    {51, "M05", drlbase_act_move},           {45, "G92", NONE},
    {44, "G93", NONE},                       {47, nc_tru_words.up, NONE},
    {47, "M17", NONE},                       {46, nc_tru_words.down, NONE},
    {20, nc_tru_words.line, drlbase_act_linear},         {35, "??", NONE},
    {34, "??", NONE},                        {4, nc_tru_words.cw, drlbase_act_cw},
    {3, nc_tru_words.ccw, drlbase_act_ccw},             {5, nc_tru_words.comp[2], drlbase_act_comp_right},
    {7, nc_tru_words.comp[1], drlbase_act_comp_left},       {6, nc_tru_words.comp[0], drlbase_act_comp_off},
    {18, "I", NONE},                         {19, "J", NONE},
    {9, "G82", drlbase_act_dual_inline},     {10, "G83", drlbase_act_lpack},
    {2, "G84", drlbase_act_circle},          {37, "G85", drlbase_act_slot},
    {41, "M47", drlbase_act_skip_line},      {29, "P", drlbase_act_repeat_last},
};

// Replacements after the standard set (a null word keeps the word).
const word_row k_std_replace[] = {
    {DRL_TOK_POS, nullptr, drlbase_act_pos},
    {DRL_TOK_T, nullptr, drlbase_act_tool_select},
    {DRL_TOK_G80, nc_tru_words.move, drlbase_act_rout_mode},
};

// TruDrill additions, after the standard set.
const word_row k_tru_set[] = {
    {11, "M24", drlbase_act_end_pattern},  {15, "M27", drlbase_act_end_step_repeat},
    {30, "M26", drlbase_act_repeat_pattern}, {21, "M29", NONE},
    {16, "M28", NONE},                     {22, "M04", NONE},
    {26, "M06", NONE},
};

// REPLACE changes the entry a token already has, ADD gives the token one more word. Token 41 uses
// both: M97 takes the place of its standard word and M98 is added beside it.
enum { REPLACE, ADD };
struct sm_row {
  int step;
  int token;
  const char *word;   // null: kept
  drl_action_fn action;
};

// Sieb & Meyer set, after the standard set.
const sm_row k_sm_set[] = {
    {REPLACE, DRL_TOK_POS, nullptr, drlbase_act_sm_pos},
    {REPLACE, 1, "M31", drlbase_act_sm_block_start},
    {REPLACE, 11, "M30", drlbase_act_sm_block_end},
    {REPLACE, 30, "M50", drlbase_act_sm_repeat_block},
    {ADD, 31, "M60", drlbase_act_sm_repeat_block},
    {REPLACE, 23, "M70", drlbase_act_sm_repeat_block},
    {REPLACE, 24, "M80", drlbase_act_sm_repeat_block},
    {ADD, 32, "M90", drlbase_act_sm_repeat_block},
    {REPLACE, 26, "M20", NONE},
    {REPLACE, 41, "M97", drlbase_act_skip_line},
    {ADD, 41, "M98", drlbase_act_skip_line},
    {ADD, 26, "M47", NONE},
    {REPLACE, 27, "%%", NONE},
    {REPLACE, DRL_TOK_T, nullptr, drlbase_act_sm_tool_select},
    {REPLACE, 42, "$", NONE},
    {ADD, 42, "$$", NONE},
    {ADD, 42, "D", NONE},
    {ADD, 42, "$$$", NONE},
    {ADD, 42, "$$$$", NONE},
    {REPLACE, 28, "??", NONE},
    {REPLACE, 15, "??", NONE},
    {REPLACE, 13, "??", NONE},
    {REPLACE, 14, "??", NONE},
    {REPLACE, 38, "??", NONE},
    {REPLACE, 9, "??", NONE},
    {REPLACE, 10, "??", NONE},
    {REPLACE, 35, "G46", drlbase_act_sm_circle_g46},
    {REPLACE, 34, "G45", drlbase_act_sm_circle_g45},
    {ADD, 50, "R", NONE},
};
#undef NONE

// Callers may ask about a command past the end of the program: the token is then -1, and the
// answer is false.
bool is_pos(int i) { return drlbase_token(i) == DRL_TOK_POS; }

// The two corners of a package cycle: the command's own point (with merge)
// or the next POS, then the POS after it. Leaves the counter on the second.
int two_corners(const char *msg1, const char *msg2, drlbase_point_struc *a, drlbase_point_struc *b) {
  int pc = prg_obj.pc;
  // The next command must be a POS in either case: it is the second corner if the cycle word has
  // its own point, and the first if not.
  if (!is_pos(pc + 1)) return drlbase_fail(DRLBASE_ERR_CMD, "%s", msg1);
  const drl_prg_cmd_struc &c = prg_obj.cmd[pc];
  drlbase_point_struc first{c.x, c.y};
  if (!S.opt[0] || !drlbase_has_point(c)) {
    if (!is_pos(pc + 2)) return drlbase_fail(DRLBASE_ERR_CMD, "%s", msg2);
    // With the cycle at 10 and no own point, the corners are 11 and 12 and the counter ends on 12.
    // With an own point the second corner is 11 and the counter ends there.
    prg_obj.pc = ++pc;
    first = {prg_obj.cmd[pc].x, prg_obj.cmd[pc].y};
  }
  // Both corners go through the current position and are read back from it, so the second update
  // starts from the first corner, and the cycle ends with the position on the second.
  GEN_TRY(drlbase_update_pos(first));
  *a = {S.x, S.y};
  prg_obj.pc = ++pc;
  GEN_TRY(drlbase_update_pos({prg_obj.cmd[pc].x, prg_obj.cmd[pc].y}));
  *b = {S.x, S.y};
  return 0;
}

// G84 and G85 remember the command before them when it is on their line.
void remember_cycle_before() {
  int pc = prg_obj.pc;
  // A cycle at 7 with command 6 on its line stores 6; if 6 belongs to the line before, it stores
  // 7. The test for 0 keeps the index from going negative.
  S.last_cycle = pc > 0 && drlbase_same_line(pc - 1) ? pc - 1 : pc;
}

int arc(int token, int dir) {
  S.rout_mode = 1;
  S.motion = token;
  drlbase_point_struc t{};
  GEN_TRY(drlbase_get_rout_target(&t));
  double i = 0, j = 0, r = 0;
  int found = 0;
  GEN_TRY(drlbase_get_ij(&i, &j, &found));
  if (found) {
    r = std::sqrt(i * i + j * j);
  } else {
    GEN_TRY(drlbase_get_radius(&r, &found));
    if (!found) r = S.last_radius;
  }
  GEN_TRY(drlbase_rout_arc(t, r, dir));
  // The arc writer receives only the end point, so the current position has to remain at the start
  // until the arc is written.
  S.x = t.x;
  S.y = t.y;
  return 0;
}

// Routs a full circle around the target point. Unlike an arc it does not fall back on the last
// radius, and it leaves the rout mode, the motion and the current position unchanged here.
int sm_circle(int dir, const char *msg) {
  drlbase_point_struc t{};
  GEN_TRY(drlbase_get_rout_target(&t));
  double r = 0;
  int found = 0;
  GEN_TRY(drlbase_get_radius(&r, &found));
  if (!found) return drlbase_fail(DRLBASE_ERR_CMD, "%s", msg);
  return drlbase_rout_circle(t, r, dir);
}

} // namespace

// ---- the word sets -------------------------------------------------------------------

int drlbase_set_std_actions() {
  for (const word_row &r : k_std_set) GEN_TRY(drl_dict_set(r.token, r.word, r.action));
  for (const word_row &r : k_std_replace) GEN_TRY(drl_dict_replace(r.token, r.word, r.action));
  return 0;
}

// Adds words beside the standard ones, so M24 ends a pattern as M01 does. G81 keeps its word and
// only gets a new action.
int drlbase_set_trudrill_actions() {
  for (const word_row &r : k_tru_set) GEN_TRY(drl_dict_set(r.token, r.word, r.action));
  GEN_TRY(drl_dict_replace(DRL_TOK_G81, nullptr, drlbase_act_tru_g81));
  return drl_dict_set(DRL_TOK_C, "A", drlbase_act_none);
}

// Rows run in table order, which matters where a token is first replaced and then given more
// words, as 42 is.
int drlbase_set_sm_actions() {
  for (const sm_row &r : k_sm_set)
    GEN_TRY(r.step == ADD ? drl_dict_set(r.token, r.word, r.action) : drl_dict_replace(r.token, r.word, r.action));
  return 0;
}

// ---- modes --------------------------------------------------------------------------

int drlbase_act_none() { return 0; }

int drlbase_act_absolute() {
  S.incremental = 0;
  return 0;
}

int drlbase_act_incremental() {
  S.incremental = 1;
  return 0;
}

// Moves the current position without making a hole or a cut; POS and the motion words are what
// produce features.
int drlbase_act_move() {
  const drl_prg_cmd_struc &c = drlbase_cur();
  return drlbase_update_pos({c.x, c.y});
}

int drlbase_act_rout_mode() {
  S.rout_mode = 1;
  return drlbase_act_move();
}

// The three compensation actions store 0 for off, 1 for left and 2 for right, the same numbers
// that index the comp words in the standard table.
int drlbase_act_comp_off() {
  S.comp = 0;
  return 0;
}

int drlbase_act_comp_left() {
  S.comp = 1;
  return 0;
}

int drlbase_act_comp_right() {
  S.comp = 2;
  return 0;
}

// Only the rest of the line is dropped: commands before this word have already been executed.
int drlbase_act_block_delete() {
  prg_obj.pc = drlbase_line_last(prg_obj.pc);
  return 0;
}

int drlbase_act_skip_line() { return drlbase_act_block_delete(); }

// ---- tools --------------------------------------------------------------------------

int drlbase_act_tool_select() {
  double r = std::round(drlbase_cur().number);
  // A number of -1 stands for a missing index. It is logged and the run goes on with the tool
  // selected before.
  if (r == -1.0) {
    gen__log_write_severity("ERROR", GEN_MSG("tav_drlbase", 1996, "Warning - Ignoring Tool Select - No index specified."));
    return 0;
  }
  // Valid tools are 0 to 4095 after rounding, so 12.4 selects 12. Written as a negated range, the
  // test also refuses NaN. The inner check keeps a number too large for an int from being cast for
  // the message; -1 is shown instead.
  if (!(r >= 0 && r <= DRLBASE_NUM_TOOLS - 1))
    return drlbase_fail(DRLBASE_ERR_CMD, GEN_MSG("tav_drlbase", 2001, "Illegal Tool index: %d"),
                        r >= -2e9 && r <= 2e9 ? static_cast<int>(r) : -1);
  S.tool = static_cast<int>(r);
  return 0;
}

// Selects a tool or, with 0, switches the tool off, which also ends routing. On a line with a
// repeat it makes the hole as well, because the position action leaves such lines alone.
int drlbase_act_sm_tool_select() {
  const int pc = prg_obj.pc;
  double r = std::round(drlbase_cur().number);
  if (!(r >= 0 && r <= DRLBASE_NUM_TOOLS - 1))
    return drlbase_fail(DRLBASE_ERR_CMD, GEN_MSG("tav_drlbase", 2025, "Illegal Tool index: %d"),
                        r >= -2e9 && r <= 2e9 ? static_cast<int>(r) : -1);
  // Past the range check, less than 1 can only mean 0. The selected tool is kept; only the rout
  // mode and the motion are dropped.
  bool off = r < 1;
  if (off) {
    S.rout_mode = 0;
    S.motion = -1;
    S.last_tool_off = pc;
  } else {
    S.tool = static_cast<int>(r);
  }
  // Of several tool words in a row on one line only the last one may drill, otherwise the line
  // would give one hole per word.
  bool last = drlbase_line_last(pc) == pc || drlbase_token(pc + 1) != DRL_TOK_T;
  if (last && S.line_has_repeat) {
    const drl_prg_cmd_struc &first = prg_obj.cmd[S.line_start];
    GEN_TRY(drlbase_update_pos({first.x, first.y}));
    // A tool-off anywhere on the line suppresses the hole. In T0 T1 the last word selects a tool,
    // but the index stored by T0 lies within the line.
    bool off_here = S.last_tool_off >= S.line_start && S.last_tool_off <= drlbase_line_last(pc);
    if (!off && !off_here) GEN_TRY(drlbase_drill_hit_plain({S.x, S.y}));
  }
  return 0;
}

// ---- positions ----------------------------------------------------------------------

int drlbase_act_pos() {
  if (!((S.dictionary.drl_cmd[(prg_obj.cmd[prg_obj.pc]).id].cmd_name) == DRL_TOK_POS))
    return ichk("(dictionary.drl_cmd[(prg_obj.cmd[prg_obj.pc]).id].cmd_name) == POS", __LINE__);
  const int pc = prg_obj.pc;
  drlbase_point_struc p{drlbase_cur().x, drlbase_cur().y};
  if (!S.rout_mode) {
    GEN_TRY(drlbase_update_pos(p));
    int next = drlbase_token(pc + 1);
    // Before a circle or slot the position only says where the cycle works; a hole here would come
    // on top of the cycle's own features.
    if (next == DRL_TOK_CIRCLE || next == DRL_TOK_SLOT) return 0;
    return drlbase_drill_hit({S.x, S.y});
  }
  // The target is worked out without moving the current position, which is still needed as the
  // start of the cut.
  GEN_TRY(drlbase_resolve_pos(&p));
  int next = drlbase_token(pc + 1);
  if (drlbase_same_line(pc + 1) && (next == DRL_TOK_I || next == DRL_TOK_J)) {
    int dir;
    if (S.motion == DRL_TOK_CW) dir = 1;
    else if (S.motion == DRL_TOK_CCW) dir = 0;
    else return drlbase_fail(DRLBASE_ERR_CMD, GEN_MSG("tav_drlbase", 1812, "Bad rout mode"));
    double i = 0, j = 0;
    int has_off = 0;
    GEN_TRY(drlbase_get_ij(&i, &j, &has_off));
    if (!has_off) return ichk("has_off", __LINE__);
    GEN_TRY(drlbase_rout_arc(p, std::sqrt(i * i + j * j), dir));
  } else {
    GEN_TRY(drlbase_rout_line(p));
  }
  S.x = p.x;
  S.y = p.y;
  return 0;
}

int drlbase_act_sm_pos() {
  if (!((S.dictionary.drl_cmd[(prg_obj.cmd[prg_obj.pc]).id].cmd_name) == DRL_TOK_POS))
    return ichk("(dictionary.drl_cmd[(prg_obj.cmd[prg_obj.pc]).id].cmd_name) == POS", __LINE__);
  // The first position outside a block opens level 1, so that features are collected on a
  // temporary layer and a later repeat has something to copy. This comes before the test for a
  // repeat on the line, since the repeat action needs a level above 0.
  if (S.block_level == 0) {
    GEN_TRY(drlbase_open_level_layer(1));
    S.block_implicit[1] = 1;
  }
  // On a line with a repeat the point serves as the offset, which the scan reads, so it must not
  // be drilled here.
  if (S.line_has_repeat) return 0;
  if (!S.rout_mode) {
    GEN_TRY(drlbase_update_pos({drlbase_cur().x, drlbase_cur().y}));
    return drlbase_drill_hit_plain({S.x, S.y});
  }
  // The action of the stored motion runs with the counter still on this POS and takes its target
  // from there.
  return drlbase_call_token_action(S.motion);
}

// ---- motions ------------------------------------------------------------------------

int drlbase_act_linear() {
  S.rout_mode = 1;
  S.motion = DRL_TOK_LINEAR;
  if (!(S.opt[4] || !S.opt[0] || drlbase_has_point(drlbase_cur()))) return 0;
  drlbase_point_struc t{};
  GEN_TRY(drlbase_get_rout_target(&t));
  GEN_TRY(drlbase_rout_line(t));
  S.x = t.x;
  S.y = t.y;
  return 0;
}

int drlbase_act_cw() { return arc(DRL_TOK_CW, 1); }
int drlbase_act_ccw() { return arc(DRL_TOK_CCW, 0); }

// Direction 1 is the value the clockwise arc uses; G45 below passes 0, that of the
// counterclockwise arc.
int drlbase_act_sm_circle_g46() {
  return sm_circle(1, GEN_MSG("tav_drlbase", 2529, "Missing radius for circle"));
}

int drlbase_act_sm_circle_g45() {
  return sm_circle(0, GEN_MSG("tav_drlbase", 2555, "Missing radius for circle"));
}

// The word has two meanings: with a POS next it is the two-corner DIP cycle, otherwise it only
// returns from routing to drilling.
int drlbase_act_tru_g81() {
  if (is_pos(prg_obj.pc + 1)) return drlbase_act_dual_inline();
  S.rout_mode = 0;
  return 0;
}

// ---- cycles -------------------------------------------------------------------------

int drlbase_act_dual_inline() {
  // Stored before the corners are read, since reading them moves the counter; a repeat must start
  // at the cycle word and not at a corner.
  S.last_cycle = prg_obj.pc;
  // The pitch is written after a comma of the word text; none, or one of 0 or below, is 0.1.
  double pitch = 0.1;
  // The pitch has to be read now, while the counter is still on the cycle word. A word ending in
  // ",0.3" gives 0.3.
  const char *comma = std::strchr(drlbase_cur().word, ',');
  double v = 0;
  int valid = 0;
  if (comma && gen__str_get_double(comma + 1, &v, &valid) == 0 && valid && v > 0.0) pitch = v;
  drlbase_point_struc a{}, b{};
  GEN_TRY(two_corners(GEN_MSG("tav_drlbase", 2087, "Missing coords for DIP."),
                      GEN_MSG("tav_drlbase", 2102, "Missing coords for DIP."), &a, &b));
  return drlbase_add_dip_holes(a, b, pitch);
}

int drlbase_act_lpack() {
  S.last_cycle = prg_obj.pc;
  drlbase_point_struc a{}, b{};
  GEN_TRY(two_corners(GEN_MSG("tav_drlbase", 2133, "Missing coords for L-Pack."),
                      GEN_MSG("tav_drlbase", 2145, "Missing coords for L-Pack."), &a, &b));
  return drlbase_add_lpack_holes(a, b);
}

// Writes a circle of holes around the current position, which stays where it is. The radius is the
// X value of the word itself with merge, or of the POS after it.
int drlbase_act_circle() {
  remember_cycle_before();
  const drl_prg_cmd_struc &c = drlbase_cur();
  double r = c.x;
  if (!S.opt[0] || !drlbase_has_point(c)) {
    if (!is_pos(prg_obj.pc + 1))
      return drlbase_fail(DRLBASE_ERR_CMD, GEN_MSG("tav_drlbase", 2179, "Missing radius for a circle."));
    // The POS holds the radius, not a position: it is used up here.
    r = prg_obj.cmd[++prg_obj.pc].x;
  }
  // A word with only a Y counts as having a point, so the radius can still be absent here. Radii
  // below 0.01, infinite ones and NaN are refused, and the message shows a fixed number where the
  // value cannot be cast to int.
  if (drl_undef(r) || !(r >= 0.01) || !std::isfinite(r))
    return drlbase_fail(DRLBASE_ERR_CMD, GEN_MSG("tav_drlbase", 2189, "Illegal Circle Radius: %d"),
                        drl_undef(r) || !(std::fabs(r) < 2e9) ? -100000000 : static_cast<int>(r));
  return drlbase_add_circle_hole({S.x, S.y}, r);
}

int drlbase_act_slot() {
  remember_cycle_before();
  const drl_prg_cmd_struc &c = drlbase_cur();
  drlbase_point_struc p{c.x, c.y};
  if (!S.opt[0] || !drlbase_has_point(c)) {
    if (!is_pos(prg_obj.pc + 1))
      return drlbase_fail(DRLBASE_ERR_CMD, GEN_MSG("tav_drlbase", 2219, "Missing point for a slot."));
    ++prg_obj.pc;
    p = {prg_obj.cmd[prg_obj.pc].x, prg_obj.cmd[prg_obj.pc].y};
  }
  // The end is resolved without moving, because the writer receives only this point and the slot
  // starts at the current position. The position moves to the end once the slot is written.
  GEN_TRY(drlbase_resolve_pos(&p));
  GEN_TRY(drlbase_add_slot(p));
  S.x = p.x;
  S.y = p.y;
  return 0;
}
