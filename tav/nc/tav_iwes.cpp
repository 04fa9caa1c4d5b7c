// Wessel drill and rout programs: the content test and the entry functions
// of format table B's Wessel row, the Wessel profile of the line-form engine
// with its reading differences (comments, the coordinate fold, tool
// diameters taken while the file is read, execution from drill mode), and
// the rout-chain attributes. The command set is tav_iwes_cmd.cpp.
#include "nc/tav_iwes.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dml/dml.h"
#include "gen/gen.h"
#include "readers/rd_util.h"
#include "tav_inp_api.h"

// Recognises Wessel programs by their first lines and runs them through the shared NC engine.
// iwes_identify fills in an entry from what iwes_sniff finds; iwes_translate later takes units,
// number format and fold option from that entry and calls iwes_read_program. That function resets
// this one global state and passes it with iwes_profile to nc_read_program, whose hooks cast the
// engine state back to it. Because the command handlers and the chain functions share the same
// object, two runs must not overlap.
iwes_state_struc iwes_state{};

namespace {

constexpr double kFoldAbove = 12.90039;   // inches, about 32,767 hundredths of a millimetre
constexpr double kFoldBy = 25.80157;      // inches, about 65,536 hundredths of a millimetre
constexpr int kSniffLines = 100;

bool digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }

// M codes that only Wessel programs use.
bool wessel_evidence(long m) {
  return (m >= 3 && m <= 5) || m == 7 || (m >= 10 && m <= 14) || (m >= 18 && m <= 23) || m == 28 || m == 29 ||
         (m >= 31 && m <= 39);
}

// The number after the first character of a T or M line, clamped to int.
long code_number(const char *line) {
  errno = 0;
  long v = std::strtol(line + 1, nullptr, 10);
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  return v;
}

// One non-empty program line of the content test: *pass when it may be a
// Wessel line, *evidence when it is one only Wessel programs have.
void sniff_line(const char *l, bool *pass, bool *evidence) {
  *pass = false;
  *evidence = false;
  char c0 = l[0];
  if (c0 != 'X' && c0 != 'Y' && c0 != 'T' && c0 != 'M') return;
  // A digit must follow the letter, directly or after one sign. The tests short-circuit, so a line
  // of one letter is never read past its terminator.
  if (!(digit(l[1]) || ((l[1] == '+' || l[1] == '-') && digit(l[2])))) return;
  if (c0 == 'T' || c0 == 'M') {
    // A '#' from the third character on ends the check, so "T1#note" passes. A plus sign gets
    // through the test above but not this one: "M+5" is refused while "M-5" is accepted.
    for (size_t i = 1; l[i] && !(i > 1 && l[i] == '#'); i++) {
      char c = lower(l[i]);
      if (!(digit(c) || c == 'm' || c == '-' || c == 'x' || c == 'y')) return;
    }
  }
  if (c0 == 'M') {
    long m = code_number(l);
    if (m > 39) return;
    *evidence = wessel_evidence(m);
  }
  *pass = true;
}

// Reading: tool-diameter commands run at once and leave the program, the
// fold applies, and execution will start in drill mode.
int line_read(tav_nc_state_struc &base, int first) {
  // The downcast holds because iwes_read_program passes iwes_state itself as the engine state.
  iwes_state_struc &s = static_cast<iwes_state_struc &>(base);
  s.state[DRL_STATE_DRILL] = 1;
  s.state[DRL_STATE_ROUT] = 0;
  int w = first;
  // Compacts the new commands in place: k reads and w writes, so w never overtakes k. With first 5
  // and a tool diameter in slot 6 of 5 to 7, slot 7 moves to 6 and the count becomes 7.
  for (int k = first; k < s.cmd.num; k++) {
    tav_nc_cmd_struc c = s.cmd.cmd[k];
    if (s.wrap16) {
      for (tav_nc_pos_struc &p : c.pos) {
        // One subtraction, applied only to large positive values: 20.0 inches becomes -5.80157.
        // Undefined coordinates must be skipped because later code tests for them. Tool diameters
        // are not affected, as they are parsed from the command text.
        if (!nc_undef(p.x) && p.x > kFoldAbove) p.x -= kFoldBy;
        if (!nc_undef(p.y) && p.y > kFoldAbove) p.y -= kFoldBy;
      }
    }
    if (iwes_is_tool_diameter(c)) {
      s.tool_cmd = c;
      if (int st = iwes_run_tool_cmd(s)) {
        // On failure the count is cut to the commands already kept, which drops the failing one
        // and those after it.
        s.cmd.num = w;
        return st;
      }
      continue;
    }
    s.cmd.cmd[w++] = c;
  }
  s.cmd.num = w;
  return 0;
}

int rout_attrs(tav_nc_state_struc &, int ind) { return iwes_set_rout_attrs(ind); }

// A new pattern level takes the most recently queued pattern-start offset;
// with none queued the level stays where it is.
int patt_pushed(tav_nc_state_struc &base) {
  iwes_state_struc &s = static_cast<iwes_state_struc &>(base);
  tav_nc_patt_struc &top = s.patt.entry[s.patt.num - 1];
  if (s.num_offs > 0) {
    // num_offs counts the filled slots, so it is lowered before indexing: with two queued, slot 1
    // is taken and one remains. begin_patt fills this stack, and each offset serves one level.
    s.num_offs--;
    top.dx = s.patt_offs[s.num_offs].x;
    top.dy = s.patt_offs[s.num_offs].y;
  } else {
    top.dx = top.dy = 0.0;
  }
  return 0;
}

void repeat_debug(tav_nc_state_struc &s, bool before) {
  if (before) rd::debug(s.debug, " --[ Repeat offset %2.2f,%2.2f (d=%d)\n", s.repeat_xform.dx, s.repeat_xform.dy, s.patt.num);
  else rd::debug(s.debug, " ]-- \n");
}

// Builds a set of exactly one attribute. Its value stays zero until iwes_set_rout_attrs fills it
// in for each feature.
void prepare_attr(dml_fatr_set_struc *set, int num) {
  std::memset(set, 0, sizeof *set);
  set->num = 1;
  set->list[0].num = num;
}

} // namespace

// The initialisers are positional and must follow the member order of tav_nc_profile_struc; the
// function names among them are the hooks through which the engine calls back into this reader.
extern const tav_nc_profile_struc iwes_profile = {
    "tav_iwes", "wessel", TAV_FORMAT_WESSEL,
    IWES_ERR_INTERNAL, IWES_ERR_OPEN, IWES_ERR_FORMAT, IWES_ERR_STATE, IWES_ERR_STATE,
    99, '#', "aij", IWES_NUM_CMDS,
    NC_LETTER_NEVER, NC_CODE_EXACT, false, 20,
    NC_PARTIAL_UNKNOWN, GEN_MSG("tav_iwes", 1099, "Unknown command: %s at line %d\n"),
    5,
    GEN_MSG("tav_iwes", 730, "unable to open file - %s"),
    GEN_MSG("tav_iwes", 1360, "Error in line %d\n"),
    GEN_MSG("tav_iwes", 1494, "Error in line %d"),
    nullptr, true, 50, 51,
    false, true, false, false, false, -1, -1, repeat_debug, patt_pushed,
    true, rout_attrs,
    iwes_cmd_forms, iwes_cmd_handlers, iwes_cmd_names, line_read};

int iwes_get_int_after(const char *str, char ch, int *val_p) {
  GEN_CHECK(GEN_PTR_OK(str) && GEN_PTR_OK(val_p), IWES_ERR_INTERNAL);
  const char *at = std::strchr(str, ch);
  // strchr finds the terminator when asked for '\0', and parsing would then start beyond the
  // string, so that case is refused too.
  if (!at || ch == '\0') return gen__log_status_check(IWES_ERR_INTERNAL, __FILE__, __LINE__);
  // Parsing stops at the first character that is not part of an integer: "X12.5" gives 12, and a
  // letter with no digits after it gives 0.
  long v = std::strtol(at + 1, nullptr, 10);
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  *val_p = static_cast<int>(v);
  return 0;
}

// ---- rout chains ---------------------------------------------------------------------
int iwes_set_comp(int comp) {
  iwes_state_struc &s = iwes_state;
  GEN_CHECK(((comp >= COMP_NONE) && (comp <= COMP_LEFT)), IWES_ERR_INTERNAL);
  s.comp = comp;
  // The comparison is with the side of the last routed feature, so repeating that side keeps the
  // chain open.
  if (comp != s.last_comp) GEN_TRY(iwes_end_rout_chain());
  return 0;
}

int iwes_end_rout_chain(void) {
  iwes_state_struc &s = iwes_state;
  // In drill state the chain is left alone, so tool_select has to call this before it switches to
  // drilling.
  if (s.state[DRL_STATE_DRILL]) return 0;
  // Ending chain n stores -1 - n, and the next routed feature negates that to n + 1: chain 1
  // becomes -2, then 2. Ending twice changes nothing, so no number is used up without a feature.
  if (s.chain >= 0) s.chain = -1 - s.chain;
  return 0;
}

int iwes_set_rout_attrs(int feature) {
  iwes_state_struc &s = iwes_state;
  // Turning chains off also suppresses the feed attribute.
  if (!s.chain_on) return 0;
  if (s.chain < 0) s.chain = -s.chain;
  s.last_comp = s.comp;
  s.chain_atr.list[0].ival = s.chain;
  GEN_TRY(dml__fatr_set_f(s.layer, &s.chain_atr, feature, 0, 0));
  if (s.feed >= 1) {
    s.feed_atr.list[0].ival = s.feed;
    GEN_TRY(dml__fatr_set_f(s.layer, &s.feed_atr, feature, 0, 0));
  }
  return 0;
}

// ---- the reader -----------------------------------------------------------------------
int iwes_read_program(int layer, const char *path, const tav_axy_struc *axy, int tool_units, unsigned char wrap16,
                      int fmt, int *break_p) {
  iwes_state_struc &s = iwes_state;
  s.wmode = IWES_MODE_DRILL;
  s.armed = s.arc_cw = s.big_arc = s.arc_pend = 0;
  s.wrap16 = wrap16;
  s.centre = nc_undef_pos();
  s.prev_pos = {0.0, 0.0};   // each run starts afresh: a tangent arc never leans on the previous file
  s.last_hole = {0.0, 0.0};
  // Undefined makes drill_dual use its default pitch until an M11 sets one.
  s.dual_space = NC_UNDEF;
  s.num_offs = 0;
  // The first routed feature turns -1 into chain 1.
  s.chain = -1;
  s.last_comp = COMP_NONE;
  s.feed = 0;
  s.tool_cmd = tav_nc_cmd_struc{};
  s.chain_on = 1;
  char value[64] = "";
  int found = 0;
  GEN_TRY(gen__cfg_get("tav_read_rout_chain", value, sizeof value, &found));
  if (found && (std::strcmp(value, "0") == 0 || gen__str_cmp_nc(value, "no") == 0 ||
                gen__str_cmp_nc(value, "off") == 0 || gen__str_cmp_nc(value, "false") == 0))
    s.chain_on = 0;
  // This comes after the configuration lookup, so a nonzero flag turns chains off whatever the
  // setting says.
  if (inp_nc_flag(-1)) s.chain_on = 0;
  if (fmt == TAV_FORMAT_WESSEL) {
    int chain_num = -1, feed_num = -1;
    // Attribute numbers are looked up for the target layer on each run, and before the engine
    // starts, since the rout hook writes with them.
    GEN_TRY(dml__atr_num(layer, ".rout_chain", DML_ATR_CLASS_FEATURE, &chain_num));
    GEN_TRY(dml__atr_num(layer, ".feed", DML_ATR_CLASS_FEATURE, &feed_num));
    prepare_attr(&s.chain_atr, chain_num);
    prepare_attr(&s.feed_atr, feed_num);
  }
  return nc_read_program(s, iwes_profile, layer, path, axy, tool_units, 0, 0, fmt, break_p);
}

int iwes_sniff(const char *path, tav_axy_struc *axy_p, int *tool_units_p, unsigned char *drill_p,
               unsigned char *identified_p) {
  GEN_CHECK(GEN_PTR_OK(path) && GEN_PTR_OK(axy_p) && GEN_PTR_OK(tool_units_p) && GEN_PTR_OK(drill_p) &&
                GEN_PTR_OK(identified_p),
            IWES_ERR_INTERNAL);
  *identified_p = 0;
  std::string head;
  // Reads at most 100 * 99 = 9,900 bytes, matching the line buffer of 99 characters and a
  // terminator.
  if (rd::read_head(path, kSniffLines * 99, &head) != 0) {
    gen__log_write_severity("ERROR", GEN_MSG("tav_iwes", 589, "unable to open file - %s"), path);
    return IWES_ERR_OPEN;
  }
  size_t len = std::strlen(path);
  bool extension = len >= 4 && gen__str_strncasecmp(path + len - 4, ".wes", 4) == 0;
  int passed = 0;
  bool failed = false, evidence = false;
  char line[100];
  size_t pos = 0;
  for (int n = 0; n < kSniffLines && rd::next_run(head, &pos, sizeof line, line); n++) {
    gen__str_strip_white(line);
    // Skipped lines still count towards the limit of 100 but neither pass nor fail, so a file of
    // comments alone is not identified.
    if (!line[0] || line[0] == '#' || line[0] == '%') continue;
    bool pass = false, ev = false;
    sniff_line(line, &pass, &ev);
    if (!pass) {
      failed = true;
      break;
    }
    passed++;
    // Coordinates alone are not enough: a file holding only "X100Y200" needs the .wes extension,
    // while one with an added "M05" is accepted under any name.
    evidence = evidence || ev;
  }
  *identified_p = passed > 0 && !failed && (extension || evidence);
  // These fixed values are written even when the test fails, so callers must check *identified_p
  // first.
  axy_p->units = 1;
  axy_p->nf[0] = 3;
  axy_p->nf[1] = 2;
  axy_p->coord = 0;
  *drill_p = 1;
  *tool_units_p = 1;
  return 0;
}

int iwes_identify(int, tav_inp_struc *inp, int num_inp, int entry_num) try {
  if (int s = rd::check_args(inp, num_inp, entry_num, IWES_ERR_INTERNAL, __FILE__, __LINE__)) return s;
  tav_inp_struc &e = inp[entry_num];
  if (e.lib.is_dir || e.lib.axy.char_fmt == OTHER_CHAR) return 0;
  // Files over 100 bytes are tested only once their analysis has been done; smaller ones are
  // tested regardless.
  if (!(gen__fs_file_size(e.lib.path) <= 100 || e.lib.axy.analysed != 0)) return 0;
  // The test works on a copy, so an entry that is not identified keeps its own number format.
  tav_axy_struc axy = e.lib.axy;
  int tool_units = 0;
  unsigned char drill = 1, identified = 0;
  GEN_TRY(iwes_sniff(e.lib.path, &axy, &tool_units, &drill, &identified));
  if (!identified) return 0;
  e.lib.axy = axy;
  e.u.nc.slot[0].drill = drill;
  e.u.nc.slot[0].units = tool_units;
  // iwes_translate passes this option on as wrap16, so the coordinate fold is off unless it is set
  // afterwards.
  e.u.wes_option = 0;
  e.user.identify = 1;
  e.user.format = TAV_FORMAT_WESSEL;
  e.user.visible = 1;
  return 0;
} GEN_CATCH(IWES_ERR_INTERNAL, IWES_ERR_INTERNAL)

int iwes_translate(int, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p) try {
  auto is_wessel = [](int format) { return format == TAV_FORMAT_WESSEL; };
  if (int s = rd::check_entry(inp, num_inp, entry_num, break_p, is_wessel,
                              IWES_ERR_INTERNAL, __FILE__, __LINE__))
    return s;
  tav_inp_struc *inp2 = &inp[entry_num];
  GEN_TRY(rd::check_target(*inp2, IWES_ERR_INTERNAL));
  GEN_TRY(iwes_read_program(inp2->layer.target, inp2->lib.path, &inp2->lib.axy, inp2->u.nc.slot[0].units,
                            inp2->u.wes_option, inp2->user.format, break_p));
  // Reached only after a successful read, so a failed run leaves the recorded path unchanged.
  if (inp2->reader.flag) gen__str_ncpy(inp2->reader.path, inp2->lib.path, TAV_INP_PATH_LEN);
  return 0;
} GEN_CATCH(IWES_ERR_INTERNAL, IWES_ERR_INTERNAL)
