// The Sieb & Meyer block reader: the translate function of format table B's
// SM1000 and SM3000 rows, the reader state, the command table, the line by
// line statement builder, blocks recorded on their first pass and replayed
// once per repeat transform, the repeat transforms and the position rules.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "dml/dml.h"
#include "gen/gen.h"
#include "nc/tav_ism.h"
#include "readers/rd_frame.h"
#include "tav_inp_api.h"

// The one reader state, shared by the statement builder, the actions and the tool table scan. It
// holds a single program at a time, and ism_init_state must run before each reading.
ism_state_struc ism_state;

// From here on the bare name S stands for the state in every scope, so no variable, type or
// parameter below can be called S.
#define S ism_state

// Searched in this order; every row whose letter and number match is taken.
//  letter number action                 ends_rec while_skip immediate
const ism_cmd_struc ism_cmd_table[35] = {
    {'g', 90, ism_act_absolute, 0, 0, 0},
    {'g', 91, ism_act_incremental, 0, 0, 0},
    {'m', 47, nullptr, 0, 0, 0},
    {'$', -1, ism_act_skip_toggle, 0, 1, 0},
    {'t', 0, ism_act_tool_zero, 0, 0, 1},
    {'t', -1, ism_act_tool_select, 0, 1, 1},
    {'d', -1, nullptr, 0, 0, 1},
    {'%', -1, ism_act_skip_end, 0, 1, 0},
    {')', -1, ism_act_skip_end, 0, 1, 0},
    {'v', 1, ism_act_v1, 0, 0, 0},
    {'v', 2, ism_act_v2, 0, 0, 1},
    {'w', -1, ism_act_w, 0, 0, 0},
    {'m', 97, ism_act_m97, 0, 0, 0},
    {'m', 98, ism_act_m98, 0, 0, 0},
    {'m', 31, ism_block_open, 0, 0, 1},
    {'m', 30, ism_block_close, 0, 0, 0},
    {'g', 1, ism_act_linear, 0, 0, 0},
    {'g', 2, ism_act_cw, 0, 0, 0},
    {'g', 3, ism_act_ccw, 0, 0, 0},
    {'g', 40, ism_act_comp_off, 0, 0, 1},
    {'g', 41, ism_act_comp_left, 0, 0, 1},
    {'g', 42, ism_act_comp_right, 0, 0, 1},
    {'g', 45, ism_act_g45, 0, 0, 0},
    {'g', 46, ism_act_g46, 0, 0, 0},
    {'g', 47, ism_act_g47, 0, 0, 0},
    {'g', 48, ism_act_g48, 0, 0, 0},
    {'g', 49, ism_act_g49, 0, 0, 0},
    {'g', 50, ism_act_g50, 0, 0, 0},
    {'g', 84, ism_act_circle, 0, 0, 0},
    {'g', 85, ism_act_g85, 0, 0, 0},
    {'m', 50, ism_act_m50, 1, 0, 0},
    {'m', 60, ism_act_m60, 1, 0, 0},
    {'m', 70, ism_act_m70, 1, 0, 0},
    {'m', 80, ism_act_m80, 1, 0, 0},
    {'m', 90, ism_act_m90, 1, 0, 0},
};

namespace {

// Statements run and features written by one program, replays included.
long long g_work = 0;
// The top block was opened by its first statement, not by an M31 line.
bool g_implicit_top = false;
// The line count just before the block's first line, per nesting depth, so that replayed lines get
// their true numbers in error messages.
int g_block_start_line[ISM_MAX_NEST + 1];
rd::frame g_frame;         // the program being read: its text and first error
rd::progress *g_progress = nullptr;   // progress of the program's top block, by bytes
// A stopped reading leaves ism_parse_block with status 0, so ism_read_program needs this flag to
// tell it from a finished one.
int g_stop = 0;            // the user stopped the reading
constexpr size_t kProgressChunk = 256 * 1024;   // bytes of program per progress step

// All members zero: no mirror, rotation, swap or shift, so ism_xform_pos leaves a point as it is.
const ism_eform_struc kIdentity{0.0, 0.0, 0, 0, 0, 0, 0};

// Just these four words count as false, in either case of letters: "Off" does, "n" does not.
bool cfg_false(const char *v) {
  return std::strcmp(v, "0") == 0 || strcasecmp(v, "false") == 0 || strcasecmp(v, "no") == 0 ||
         strcasecmp(v, "off") == 0;
}

// The modal settings a block starts with. The list follows the member order of
// ism_block_snap_struc, and a setting added here must be added to restore as well. The position is
// left out because ism_parse_block clears it at the start of each pass.
ism_block_snap_struc snapshot() {
  return {S.tool, S.drill, S.linear, S.cw, S.ccw, S.axy.coord, S.comp};
}

void restore(const ism_block_snap_struc &b) {
  S.tool = b.tool;
  S.drill = b.drill;
  S.linear = b.linear;
  S.cw = b.cw;
  S.ccw = b.ccw;
  S.axy.coord = b.coord;
  S.comp = b.comp;
}

} // namespace

int ism_count_work() {
  if (rd::over_work_limit(++g_work))
    return g_frame.raise(ISM_ERR_STATEMENT, nullptr, "The program runs more than %lld statements and features",
                         rd::work_limit());
  return 0;
}

// ---- repeat transforms and positions ---------------------------------------------
int ism_eform_add(const ism_eform_struc *form) {
  GEN_CHECK(form != nullptr, ISM_ERR_INTERNAL);
  // Room is added 20 forms at a time. The reserve can move the list, so form must not point into
  // S.eforms itself.
  if (S.eforms.size() == S.eforms.capacity()) S.eforms.reserve(S.eforms.size() + 20);
  S.eforms.push_back(*form);
  return 0;
}

// The result replaces ef1, with ef2 as the outer step. The shift of ef1 goes through the mirrors
// and swap of ef2 before the shift of ef2 is added: dx 10 under a mirror_x with dx 100 becomes -10
// + 100 = 90.
int ism_eform_compose(ism_eform_struc *ef1, const ism_eform_struc *ef2) {
  GEN_CHECK(ef1 != nullptr && ef2 != nullptr, ISM_ERR_INTERNAL);
  ef1->mirror_x ^= ef2->mirror_x;
  ef1->mirror_y ^= ef2->mirror_y;
  ef1->swap ^= ef2->swap;
  if (ef2->mirror_x) ef1->dx = -ef1->dx;
  if (ef2->mirror_y) ef1->dy = -ef1->dy;
  if (ef2->swap) std::swap(ef1->dx, ef1->dy);
  ef1->dx += ef2->dx;
  ef1->dy += ef2->dy;
  return 0;
}

void ism_swap_xy(ism_pos_struc *p) { std::swap(p->x, p->y); }

int ism_xform_pos(const ism_eform_struc *f, ism_pos_struc *p) {
  GEN_CHECK(f != nullptr && GEN_PTR_OK(p), ISM_ERR_INTERNAL);
  // The order is fixed: mirrors, rotation, late y mirror, swap, shift. Point (3, 1) with rotation
  // 1 and mirror_y ends at (1, 3), but with late_mirror_y set as well it ends at (-1, -3).
  double x = p->x, y = p->y;
  if (f->mirror_x) x = -x;
  if (f->mirror_y && !f->late_mirror_y) y = -y;
  if (f->rotation == 1) {
    double t = x;
    x = -y;
    y = t;
  } else if (f->rotation == -1) {
    double t = x;
    x = y;
    y = -t;
  }
  if (f->mirror_y && f->late_mirror_y) y = -y;
  p->x = x;
  p->y = y;
  if (f->swap) ism_swap_xy(p);
  p->x += f->dx;
  p->y += f->dy;
  return 0;
}

namespace {
// Each mirror and the swap turns a path's sense around, so two of them cancel and an odd number
// reverses it. A rotation keeps the sense and is not asked about.
bool reverses(const ism_eform_struc *f) { return ((f->swap != 0) != (f->mirror_y != 0)) != (f->mirror_x != 0); }
} // namespace

int ism_xform_comp(const ism_eform_struc *f, int *comp) {
  GEN_CHECK(f != nullptr && comp != nullptr, ISM_ERR_INTERNAL);
  // Sides 1 and 2 change places; another value, such as no compensation, stays.
  if (reverses(f)) *comp = *comp == 1 ? 2 : *comp == 2 ? 1 : *comp;
  return 0;
}

int ism_xform_dir(const ism_eform_struc *f, int *dir) {
  GEN_CHECK(f != nullptr && dir != nullptr, ISM_ERR_INTERNAL);
  if (reverses(f)) *dir = *dir == 1 ? 0 : 1;
  return 0;
}

// Turns the coordinates of a statement into a full position and makes it the current one. In
// incremental mode a second call with the same point would add the current position again, so call
// it once per point.
int ism_update_pos(ism_pos_struc *p) {
  GEN_CHECK(GEN_PTR_OK(p), ISM_ERR_INTERNAL);
  if (S.axy.coord == 1) {
    // An increment from a position not known yet counts from the origin.
    auto inc = [](double cur, double v) {
      // A missing increment keeps the current value, even an unknown one. From position (5,
      // unknown), the increment (2, 3) gives (7, 3).
      if (ism_undef(v)) return cur;
      return (ism_undef(cur) ? 0.0 : cur) + v;
    };
    p->x = inc(S.pos.x, p->x);
    p->y = inc(S.pos.y, p->y);
  } else {
    if (ism_undef(p->x)) p->x = S.pos.x;
    if (ism_undef(p->y)) p->y = S.pos.y;
  }
  S.pos = *p;
  return 0;
}

int ism_get_radius(double *r) {
  GEN_CHECK(r != nullptr, ISM_ERR_INTERNAL);
  // A missing radius repeats the last one given. Before the first, last_radius is ISM_UNDEF, so
  // the caller can still get an undefined value.
  if (ism_undef(*r)) *r = S.last_radius;
  else S.last_radius = *r;
  return 0;
}

int ism_get_ij(double *i, double *j) {
  GEN_CHECK(i != nullptr && j != nullptr, ISM_ERR_INTERNAL);
  if (ism_undef(*i)) *i = S.last_i;
  else S.last_i = *i;
  if (ism_undef(*j)) *j = S.last_j;
  else S.last_j = *j;
  return 0;
}

// ---- blocks ---------------------------------------------------------------------
int ism_block_open(ism_statement_struc *) {
  // ism_parse_block sets skip_count to 1 when the replayed text begins with the block's own M31.
  // That M31 uses the count up, and later ones open nested blocks as usual.
  int was = S.skip_count--;
  if (was > 0) return 0;   // the opening of the block being replayed
  S.level++;
  if (S.level > ISM_MAX_LEVEL) {
    gen__log_internal("state.level_num <= 5", __FILE__, __LINE__, ISM_ERR_INTERNAL);
    gen__err_ext(ISM_ERR_INTERNAL, GEN_MSG("tav_ism", 1980, "Number of block nesting is bigger than 5"));
    return ISM_ERR_INTERNAL;
  }
  // Only the outermost open block is recorded. Deeper ones just raise the level: their lines lie
  // inside the recorded text, and they are opened properly when it is replayed.
  if (S.level == 1) {
    S.recording = 1;
    S.eforms.clear();
    S.saved_eforms.clear();
    // ism_parse_block sets the start once the opening statement has run, so the recorded text
    // includes the opening line.
    S.block_start[S.nest_num] = nullptr;
    S.block_len[S.nest_num] = 0;
    g_block_start_line[S.nest_num] = S.line_num - 1;
    S.block_snap[S.nest_num] = snapshot();
    // ism_exec_statement sets this to true after its own call has returned, so an M31 line leaves
    // it false.
    if (S.nest_num == 0) g_implicit_top = false;
  }
  return 0;
}

// Replays the recorded text once per transform, one nesting depth further down; ism_parse_block
// and this function call each other for nested blocks. In a statement's action list it serves as a
// mark and is not called from there.
int ism_block_close(ism_statement_struc *) {
  int line = S.line_num;
  S.level--;
  if (S.level < 0) return gen__log_internal("state.level_num >= 0", __FILE__, __LINE__, ISM_ERR_INTERNAL);
  if (S.level > 0) return 0;
  S.recording = 0;
  // A block without repeats still gets one replay, under the identity.
  if (S.eforms.empty()) GEN_TRY(ism_eform_add(&kIdentity));
  std::vector<ism_eform_struc> forms;
  // The forms are moved out of the state because blocks opened during the replay clear S.eforms
  // and fill it anew.
  forms.swap(S.eforms);
  // Each replay overwrites block_xform, so the outer transform is kept here and put back for the
  // lines that follow the block.
  const ism_eform_struc outer = S.block_xform;
  int d = S.nest_num;
  int st = 0;
  if (S.block_start[d] && S.block_len[d] > 0) {
    // The per-depth arrays end at index ISM_MAX_NEST, so the depth is checked before it goes up.
    if (S.nest_num + 1 > ISM_MAX_NEST) {
      gen__log_internal("nest_num <= 5 + 1", __FILE__, __LINE__, ISM_ERR_INTERNAL);
      gen__err_ext(ISM_ERR_INTERNAL, GEN_MSG("tav_ism", 2038, "Number of block nesting is bigger than 5"));
      return ISM_ERR_INTERNAL;
    }
    S.nest_num++;
    // The block's own transform works first and the enclosing one after it, so the form given to a
    // replay already includes the outer blocks.
    for (ism_eform_struc &f : forms) GEN_TRY(ism_eform_compose(&f, &outer));
    const char *start = S.block_start[d];
    size_t len = S.block_len[d];
    const ism_block_snap_struc snap = S.block_snap[d];
    const int start_line = g_block_start_line[d];
    for (const ism_eform_struc &f : forms) {
      S.line_num = start_line;
      S.saved_eforms.clear();
      // Each repeat starts from the settings at the block's opening, not from those the repeat
      // before it left behind.
      restore(snap);
      st = ism_parse_block(start, len, &f);
      // The loop is left instead of returning, so that depth, transform and line number are put
      // back before the error is passed up.
      if (st) break;
    }
    S.nest_num--;
    S.skip_count = 0;
  }
  S.block_xform = outer;
  S.line_num = line;
  S.eforms.clear();
  S.saved_eforms.clear();
  if (st) return gen__log_status_check(st, __FILE__, __LINE__);
  return 0;
}

// ---- statements -------------------------------------------------------------------
int ism_build_statement(ism_statement_struc *st, unsigned char *sr_store) {
  GEN_CHECK(st != nullptr && st->s != nullptr && sr_store != nullptr, ISM_ERR_INTERNAL);
  *sr_store = 1;
  // The statement arrives uninitialised from ism_exec_statement, so the counts and values used
  // below are set here.
  st->num_actions = st->num_letters = st->num_numbers = st->num_coords = 0;
  st->m60_seen = 0;
  st->r = st->i = st->j = ISM_UNDEF;
  bool after_word = false;   // the element before was a word: a number belongs to its letter
  for (int k = 0; k < st->num_elems; k++) {
    const tav_axy_elem_struc &e = st->s[k];
    bool word = false;
    switch (e.kind) {
      case AXY_ELEM_COORD:
        if (st->num_coords >= ISM_MAX_ST) return ISM_ERR_STATEMENT;
        st->coords[st->num_coords++] = {e.has_x ? e.x : ISM_UNDEF, e.has_y ? e.y : ISM_UNDEF};
        break;
      case AXY_ELEM_LETTER:
        if (e.p[0] >= 'a' && e.p[0] <= 'z') {
          (e.letter == 'r' ? st->r : e.letter == 'i' ? st->i : st->j) = e.value;
          break;
        }
        // An upper-case R, I or J is a word with its number.
        if (st->num_letters >= ISM_MAX_ST || st->num_numbers >= ISM_MAX_ST) return ISM_ERR_STATEMENT;
        // Written as a negated "less than", so that a NaN is refused too; converting such a value
        // or one out of range to int would be undefined.
        if (!(std::fabs(e.number) < 2147483647.0)) return ISM_ERR_STATEMENT;
        st->letters[st->num_letters] = e.letter;
        st->numbers[st->num_letters++] = static_cast<int>(e.number);
        st->num_numbers++;
        break;
      case AXY_ELEM_NUMBER:
        if (st->num_numbers >= ISM_MAX_ST) return ISM_ERR_STATEMENT;
        if (!(std::fabs(e.value) < 2147483647.0)) return ISM_ERR_STATEMENT;
        st->num_numbers++;
        // -1 marks a word that has no number yet. Only a number directly behind the word is taken,
        // so later numbers on the line do not replace it.
        if (after_word && st->numbers[st->num_letters - 1] == -1)
          st->numbers[st->num_letters - 1] = static_cast<int>(e.value);
        break;
      case AXY_ELEM_CODE:
        // An opening bracket ends the reading of the line, but the words before it are still
        // carried out.
        if (e.length >= 1 && e.p[0] == '(') goto letters;
        // A line that starts with "$" yields no action, so it opens no top block; inside a
        // recorded block it is kept with the text.
        if (k == 0 && e.p[0] == '$') return 0;
        if (e.length >= 1) {
          if (st->num_letters >= ISM_MAX_ST) return ISM_ERR_STATEMENT;
          char c = e.p[0];
          // The command table is in lower case, and only the first character of a word is looked
          // up in it.
          st->letters[st->num_letters] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
          st->numbers[st->num_letters++] = -1;
          word = true;
        }
        break;
      default: return gen__log_internal("0", __FILE__, __LINE__, ISM_ERR_INTERNAL);
    }
    after_word = word;
  }
letters:
  for (int l = 0; l < st->num_letters; l++) {
    for (const ism_cmd_struc &row : ism_cmd_table) {
      // The search does not stop at the first hit: T0 matches the row for 0 and the row for any
      // number, so ism_act_tool_zero runs and then ism_act_tool_select.
      if (row.letter != st->letters[l] || (row.number != -1 && row.number != st->numbers[l])) continue;
      // While skipping, the first word whose row is not allowed there ends the statement, and the
      // words after it are not looked up.
      if (S.skipping && !row.while_skipping) return 0;
      // Immediate rows run while the line is still being built, before its queued actions and at
      // every level. That is how an M31 inside a recorded block still raises the level.
      if (row.immediate) {
        st->cur = l;
        if (row.action) {
          if (row.action(st)) return ISM_ERR_STATEMENT;
        }
        // V2 runs twice, here at once and again in its turn among the queued actions.
        if (row.action == ism_act_v2) {
          if (st->num_actions >= ISM_MAX_ST) return ISM_ERR_STATEMENT;
          st->actions[st->num_actions++] = ism_act_v2;
        }
      } else {
        if (st->num_actions >= ISM_MAX_ST) return ISM_ERR_STATEMENT;
        // The null action of M47 is queued as well. It does nothing when run, but it counts as an
        // action, so coordinates on that line get no ism_act_pos.
        st->actions[st->num_actions++] = row.action;
      }
      // At level 2 and deeper the word belongs to an inner block, so the outer recording goes on
      // through it.
      if (row.ends_recording && S.level < 2) *sr_store = 0;
    }
  }
  if (st->num_coords > 0 && !S.skipping) {
    bool only_close = true;
    for (int a = 0; a < st->num_actions; a++)
      if (st->actions[a] != ism_block_close) only_close = false;
    // Coordinates with no action, or with M30 alone, are a plain position. In "X10Y10M30" the
    // position still runs inside the block, because the close is merely counted until the
    // statement is done.
    if (only_close) {
      if (st->num_actions >= ISM_MAX_ST) return ISM_ERR_STATEMENT;
      st->actions[st->num_actions++] = ism_act_pos;
    }
  }
  return 0;
}

int ism_exec_statement(const tav_axy_elem_struc *s, int num, unsigned char *sr_store, const ism_eform_struc *eform,
                       int *close_count) {
  GEN_CHECK(s != nullptr && sr_store != nullptr && eform != nullptr && close_count != nullptr, ISM_ERR_INTERNAL);
  GEN_TRY(ism_count_work());
  ism_statement_struc st;
  st.s = s;
  st.num_elems = num;
  st.eform = eform;
  st.cut = 1;
  st.cur = 0;
  *close_count = 0;
  ism_statement_struc *prev = S.st;
  // Actions find the current statement through S.st. The guard below puts the previous one back on
  // every way out, so the state does not keep a pointer to this local.
  S.st = &st;
  struct back {
    ism_statement_struc *p;
    ~back() { ism_state.st = p; }
  } restore_st{prev};
  if (ism_build_statement(&st, sr_store)) return ISM_ERR_STATEMENT;
  // The first statement with a queued action opens the top block if no M31 did. An M31 on the line
  // has already raised the level during the build, so the block is not opened twice; a line whose
  // first action is ism_act_skip_end does not open it.
  if (S.level == 0 && S.nest_num == 0 && st.num_actions > 0 && st.actions[0] != ism_act_skip_end) {
    if (ism_block_open(&st)) return ISM_ERR_STATEMENT;
    g_implicit_top = true;
    *sr_store = 1;
  }
  for (int a = 0; a < st.num_actions; a++) {
    // Closing here would replay the block before its last line is recorded, so the closes are
    // counted and ism_parse_block carries them out.
    if (st.actions[a] == ism_block_close) {
      (*close_count)++;
      continue;
    }
    // From level 2 on the text is merely being recorded for the outer block, and its queued
    // actions run when that block is replayed.
    if (S.level >= 2 || !st.actions[a]) continue;
    st.cur = a;
    if (st.actions[a](&st)) return ISM_ERR_STATEMENT;
  }
  return 0;
}

// Reads one stretch of program text: the whole program at depth 0, a recorded block at greater
// depths. For each line it runs the statement, then extends the recording, then closes blocks, and
// this order must stay.
int ism_parse_block(const char *buf, size_t length, const ism_eform_struc *eform) {
  GEN_CHECK(buf != nullptr && eform != nullptr, ISM_ERR_INTERNAL);
  // A replay passes over the block's own opening, and only that one: the
  // blocks nested in it open and replay in their turn. The top block of a
  // program opened by its first statement has no opening line.
  S.skip_count = S.nest_num == 0 || (S.nest_num == 1 && g_implicit_top) ? 0 : 1;
  S.block_xform = *eform;
  S.pos = ism_undef_pos();
  // Each depth has its own element buffer, allocated on first use and kept for later replays until
  // ism_free_state.
  tav_axy_elem_struc *&elems = S.elems[S.nest_num];
  if (!elems) {
    elems = static_cast<tav_axy_elem_struc *>(GEN_CALLOC(ISM_MAX_ELEMS, sizeof(tav_axy_elem_struc)));
    if (!elems) return gen__log_internal("(s) != ((void *)0)", __FILE__, __LINE__, ISM_ERR_NOMEM);
  }
  const char *p = buf, *end = buf + length;
  rd::progress *bar = S.nest_num == 0 ? g_progress : nullptr;   // replays are inside a step of their own
  while (p < end) {
    if (bar && bar->at(static_cast<size_t>(p - buf), "")) return 0;
    const char *nl = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char *le = nl ? nl : end;   // the last line may lack its line feed
    const char *next = nl ? nl + 1 : end;
    // Blank lines are counted as well, so that the number in an error message is the line's place
    // in the file.
    S.line_num++;
    if (le == p) {
      p = next;
      continue;
    }
    int num = 0;
    GEN_TRY(tav__axy_break_string(p, static_cast<size_t>(le - p), &S.axy, "rij", elems, ISM_MAX_ELEMS, &num, AXY_SPLIT_DB));
    unsigned char sr_store = 1;
    int closes = 0;
    if (ism_exec_statement(elems, num, &sr_store, &S.block_xform, &closes)) {
      g_frame.raise(ISM_ERR_STATEMENT, nullptr, "Error in line %d - %s", S.line_num, g_frame.path);
      return gen__log_status_check(ISM_ERR_STATEMENT, __FILE__, __LINE__);
    }
    if (S.recording) {
      if (!sr_store) {
        S.recording = 0;
      } else {
        int d = S.nest_num;
        // Recording may have been switched on by this very line, which then becomes the first of
        // the block.
        if (!S.block_start[d]) S.block_start[d] = p;
        // The recording is a span of the program text, not a copy, so blank lines in between are
        // included and the text must outlive the replays. A start at byte 100 and a line ending
        // before byte 160 give a length of 60.
        S.block_len[d] = static_cast<size_t>(next - S.block_start[d]);
      }
    }
    for (int k = 0; k < closes; k++) {
      if (S.level < 2) S.recording = 0;
      // A replayed block ends with its own M30, but its M31 was passed over and the level is 0, so
      // that M30 closes nothing.
      if (S.level > 0) GEN_TRY(ism_block_close(nullptr));
    }
    p = next;
  }
  S.skipping = S.pattern_open = S.linear = S.cw = S.ccw = S.recording = S.slot_pending = 0;
  S.drill = 1;
  // The end of the text stands in for a missing M30 when one block is still open, as with a top
  // block opened by its first statement.
  if (S.level > 0) return ism_block_close(nullptr);
  return 0;
}

// ---- state and program --------------------------------------------------------------
int ism_init_state(int layer) {
  // Buffers and lists left from an earlier reading are released before the state is filled anew.
  ism_free_state();
  S.layer = layer;
  S.debug = gen__log_print_debug("tav_ism");
  S.skipping = S.pattern_open = S.linear = S.cw = S.ccw = S.recording = S.slot_pending = 0;
  S.drill = 1;
  S.axy = tav_axy_struc();
  S.tool_units = 0;
  // A tool that the program's table does not list keeps this default size.
  for (int &t : S.tool_size) t = ISM_DEF_SIZE;
  S.tool = ISM_NO_TOOL;
  S.pattern_mode = ISM_PATT_NONE;
  S.pattern_start = S.pattern_end = S.pos = ism_undef_pos();
  S.pattern_count = 0;
  S.last_radius = ISM_UNDEF;
  S.last_i = S.last_j = 0.0;
  S.pending = kIdentity;
  S.level = 0;
  S.comp = S.last_rout_comp = ISM_COMP_NONE;
  for (int d = 0; d <= ISM_MAX_NEST; d++) {
    S.block_start[d] = nullptr;
    S.block_len[d] = 0;
    // The snapshots copy tool, drill, coordinate mode and compensation, so this loop has to come
    // after those are set.
    S.block_snap[d] = snapshot();
    g_block_start_line[d] = 0;
  }
  S.block_xform = kIdentity;
  S.skip_count = 0;
  S.line_num = 0;
  S.block_start_line = 0;
  S.chain = -1;
  S.nest_num = 0;
  S.st = nullptr;
  g_work = 0;
  g_implicit_top = false;
  // The attribute numbers are looked up first because the ready-made lists below are filled with
  // them.
  GEN_TRY(dml__atr_num(layer, ".comp", DML_ATR_CLASS_FEATURE, &S.comp_atr_num));
  GEN_TRY(dml__atr_num(layer, ".rout_chain", DML_ATR_CLASS_FEATURE, &S.chain_atr_num));
  // One prepared attribute list for each compensation value from 0 to 2, indexed by that value.
  for (int v = 0; v < 3; v++) {
    std::memset(&S.comp_atr[v], 0, sizeof S.comp_atr[v]);
    S.comp_atr[v].num = 1;
    S.comp_atr[v].list[0].num = S.comp_atr_num;
    S.comp_atr[v].list[0].ival = v;
  }
  std::memset(&S.chain_atr, 0, sizeof S.chain_atr);
  S.chain_atr.num = 1;
  S.chain_atr.list[0].num = S.chain_atr_num;
  S.chain_on = 1;
  char value[64] = "";
  int found = 0;
  GEN_TRY(gen__cfg_get("tav_read_rout_chain", value, sizeof value, &found));
  // Chains are on unless the configuration holds one of the false words; another value leaves them
  // on.
  if (found && cfg_false(value)) S.chain_on = 0;
  if (inp_nc_flag(-1)) S.chain_on = 0;
  return 0;
}

void ism_free_state() {
  for (tav_axy_elem_struc *&e : S.elems) {
    if (e) gen__mem_free(e, 1, __FILE__, __LINE__);
    e = nullptr;
  }
  // Swapping with an empty vector gives the memory back, which clear() would not do. With the
  // pointers above set to null, a second call has nothing left to free.
  std::vector<ism_eform_struc>().swap(S.eforms);
  std::vector<ism_eform_struc>().swap(S.saved_eforms);
}

int ism_read_program(int layer, const char *path, const tav_axy_struc *fmt, int tool_units, int format,
                     int *break_p) {
  GEN_CHECK(GEN_PTR_OK(path) && GEN_PTR_OK(fmt), ISM_ERR_INTERNAL);
  GEN_TRY(ism_init_state(layer));
  struct freer {
    ~freer() { ism_free_state(); }
  } free_at_end;
  if (format != TAV_FORMAT_SM1000 && format != TAV_FORMAT_SM3000) {
    if (S.debug) gen__log_write_severity(5, "   received unknown format name");
    return ISM_ERR_STATEMENT;
  }
  S.axy = *fmt;
  // This follows ism_init_state, which resets the units to 0, and comes before the tool table is
  // stored, whose sizes are converted by them.
  S.tool_units = tool_units;
  static const rd::module codes{ISM_ERR_INTERNAL, ISM_ERR_OPEN, GEN_MSG("tav_ism", 789, "unable to open file - %s"),
                                nullptr};
  // The frame owns the text that the recorded blocks point into, so it is emptied on leaving the
  // function, after the parse. The progress pointer refers to a local and is cleared with it.
  struct frame_reset {
    ~frame_reset() {
      g_frame = rd::frame{};
      g_progress = nullptr;
    }
  } reset_at_end;
  g_frame = rd::frame{};
  GEN_TRY(g_frame.read(path, codes));
  const std::string &text = g_frame.text;
  // The whole text is searched here, from its first "$", and the sizes are stored before the first
  // statement can select a tool.
  if (!text.empty()) GEN_TRY(ism_read_tool_table(text.data(), text.size(), 0, nullptr, nullptr, nullptr));
  S.nest_num = 0;
  g_stop = 0;
  rd::progress bar("Reading NC program ...", text.size(), kProgressChunk, &g_stop);
  g_progress = &bar;
  int st = ism_parse_block(text.data(), text.size(), &kIdentity);
  // An error wins over a stop: the stop is reported only when the parse itself returned 0.
  if (!st && g_stop) return rd::stopped(break_p);
  return st;
}

extern "C" int tav__ism_translate(int, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p) try {
  auto is_sm = [](int format) { return format == TAV_FORMAT_SM1000 || format == TAV_FORMAT_SM3000; };
  if (int s = rd::check_entry(inp, num_inp, entry_num, break_p, is_sm, ISM_ERR_INTERNAL, __FILE__, __LINE__))
    return s;
  tav_inp_struc *inp2 = &inp[entry_num];
  GEN_TRY(rd::check_target(*inp2, ISM_ERR_INTERNAL));
  tav_axy_struc axy = inp2->lib.axy;
  // The units are those that tav__ism_identify left in slot 1, and the format is the one it chose
  // or another that passed is_sm.
  GEN_TRY(ism_read_program(inp2->layer.target, inp2->lib.path, &axy, inp2->u.nc.slot[1].units, inp2->user.format,
                           break_p));
  if (inp2->reader.flag) gen__str_ncpy(inp2->reader.path, inp2->lib.path, TAV_INP_PATH_LEN);
  return 0;
} GEN_CATCH(ISM_ERR_NOMEM, ISM_ERR_INTERNAL)
