// Excellon drill programs: recognition (header "M48", or tool selections with
// hole coordinates and a program end) and the reader of the common subset
// into holes of the target layer.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dml/dml.h"

#include "gen/gen.h"
#include "readers/rd_frame.h"
#include "readers/rd_util.h"
#include "readers/readers.h"
#include "tav_inp.h"

namespace {

constexpr size_t kHead = 64 * 1024;
constexpr size_t kProgressChunk = 256 * 1024;   // bytes of file per progress step

bool is_tool_select(const std::string &l) {
  if (l.size() < 2 || l[0] != 'T' || !std::isdigit(static_cast<unsigned char>(l[1]))) return false;
  size_t i = 1;
  while (i < l.size() && std::isdigit(static_cast<unsigned char>(l[i]))) i++;
  return i == l.size() || l[i] == 'C' || l[i] == 'F' || l[i] == 'S';
}

bool is_hole(const std::string &l) {
  return l.size() >= 2 && (l[0] == 'X' || l[0] == 'Y') &&
         (std::isdigit(static_cast<unsigned char>(l[1])) || l[1] == '-' || l[1] == '+' || l[1] == '.');
}

// A rout move of a program without header: "G00X..Y..", "G01X..".
bool is_rout_move(const std::string &l) {
  return l.size() >= 4 && l[0] == 'G' && l[1] == '0' && l[2] >= '0' && l[2] <= '3' && is_hole(l.substr(3));
}

// Looks at the lines of the head; *units_p gets the units the header states
// (-1 none).
bool looks_like_excellon(const std::string &head, int *units_p) {
  *units_p = -1;
  bool m48 = false, tool = false, hole = false, end = false;
  size_t pos = 0;
  int lines = 0;
  while (pos < head.size()) {
    size_t e = head.find_first_of("\r\n", pos);
    if (e == std::string::npos) e = head.size();
    std::string l = head.substr(pos, e - pos);
    pos = e + 1;
    size_t a = l.find_first_not_of(" \t");
    if (a == std::string::npos) continue;
    l = l.substr(a);
    while (!l.empty() && std::isspace(static_cast<unsigned char>(l.back()))) l.pop_back();
    if (++lines <= 20 && l == "M48") m48 = true;
    if (l.compare(0, 6, "METRIC") == 0 || l == "M71" || l.compare(0, 4, "M71,") == 0) *units_p = 1;
    else if (l.compare(0, 4, "INCH") == 0 || l == "M72" || l.compare(0, 4, "M72,") == 0) *units_p = 0;
    if (is_tool_select(l)) tool = true;
    else if (is_hole(l) || is_rout_move(l)) hole = true;
    else if (l == "M30" || l == "M00") end = true;
  }
  return m48 || (tool && hole && end);
}


// ---- the reader -----------------------------------------------------------------

struct tool_def {
  int size = 0;       // database units
  bool defined = false;
  int comment_size = -1;   // a size that only a comment gives, -1 none
};

// One program being read: the frame (entry, text, line, first error,
// warnings) and the state of the drill program.
struct exc_reader : rd::frame {
  tav_axy_struc axy;     // coordinate format and units
  int tool_units = 0;    // units of tool sizes
  bool header = false;   // between M48 and '%' / M95
  int x = 0, y = 0;      // current position
  int tool = 0;          // selected tool, 0 none
  bool rout = false;     // G00 / G01 rout mode
  bool plunged = false;  // M15 .. M16/M17
  int circular = 0;      // rout arcs: 2 G02 clockwise, 3 G03; 0 straight
  bool ended = false;    // after M30: nothing more is read
  int zero_x = 0, zero_y = 0;   // G93 zero set: where absolute coordinates start
  std::map<int, tool_def> tools;
};

int tool_size(exc_reader &r) {
  auto it = r.tools.find(r.tool);
  if (it != r.tools.end() && !it->second.defined && it->second.comment_size >= 0) return it->second.comment_size;
  if (it == r.tools.end() || !it->second.defined) {
    r.warn_once("tool T" + std::to_string(r.tool) + " has no size: its holes carry size 0");
    return 0;
  }
  return it->second.size;
}

// A hole (pad) or slot (line) of the selected tool.
int drill(exc_reader &r, dml_feat_struc &f, const char *without_tool) {
  if (r.tool == 0) return r.fail(without_tool);
  f.flags.sym_type = DML_F_SYM_ROUND;
  f.sym = tool_size(r);
  f.flags.dcode = r.tool >= 0 && r.tool <= 4095 ? r.tool : 0;
  return r.add(f);
}

int hole(exc_reader &r, int x, int y) {
  dml_feat_struc f{};
  f.flags.type = DML_F_TYPE_PAD;
  f.x = x;
  f.y = y;
  return drill(r, f, "hole without a tool");
}

int slot(exc_reader &r, int xs, int ys, int xe, int ye) {
  dml_feat_struc f{};
  f.flags.type = DML_F_TYPE_LINE;
  f.xs = xs;
  f.ys = ys;
  f.xe = xe;
  f.ye = ye;
  return drill(r, f, "slot without a tool");
}

// The words of a line: the last value of each letter, as a view into the
// line (which outlives the words).
struct words {
  std::string_view w[26];
  uint32_t present = 0;   // bit c - 'A' for each letter the line has
  bool has(char c) const { return (present >> (c - 'A')) & 1u; }
  std::string_view at(char c) const { return w[c - 'A']; }
  // The integer of letter c; false when it is not one.
  bool num(char c, int *v) const { return rd::parse_int(at(c).data(), at(c).size(), v); }
};

// Letters, each with the number that follows it ("X100Y-200").
bool split_words(exc_reader &r, std::string_view l, words *a) {
  for (size_t k = 0; k < l.size();) {
    char c = l[k++];
    if (c < 'A' || c > 'Z') return r.syntax("unreadable line " + std::string(l));
    size_t e = k;
    while (e < l.size() && (std::isdigit(static_cast<unsigned char>(l[e])) || l[e] == '.' || l[e] == '-' || l[e] == '+')) e++;
    a->w[c - 'A'] = l.substr(k, e - k);
    a->present |= 1u << (c - 'A');
    k = e;
  }
  return true;
}

bool position(exc_reader &r, const words &w, int *x, int *y) {
  *x = r.x;
  *y = r.y;
  for (char c : {'X', 'Y'}) {
    if (!w.has(c)) continue;
    std::string_view v = w.at(c);
    int d = 0;
    if (tav__axy_num2db(v.data(), v.size(), &r.axy, &d) != 0) return r.syntax("bad coordinate " + std::string(v));
    int base = r.axy.coord == 1 ? (c == 'X' ? r.x : r.y) : (c == 'X' ? r.zero_x : r.zero_y);
    if (!rd::add32(d, base, &d)) return r.syntax("coordinate out of range");
    (c == 'X' ? *x : *y) = d;
  }
  return true;
}

// The values of letters a and b (0 where absent) by the coordinate format,
// not moved by the current point; false after a syntax error.
bool pair(exc_reader &r, const words &w, char a, char b, int d[2]) {
  d[0] = d[1] = 0;
  for (int k = 0; k < 2; k++) {
    char c = k ? b : a;
    if (!w.has(c)) continue;
    std::string_view v = w.at(c);
    if (tav__axy_num2db(v.data(), v.size(), &r.axy, &d[k]) != 0) return r.syntax("bad coordinate " + std::string(v));
  }
  return true;
}

int s_header(exc_reader &r, const std::string &) { r.header = true; return 0; }
int s_header_end(exc_reader &r, const std::string &) { r.header = false; return 0; }
int s_nothing(exc_reader &, const std::string &) { return 0; }
int s_metric(exc_reader &r, const std::string &) { r.axy.units = r.tool_units = 1; return 0; }
int s_inch(exc_reader &r, const std::string &) { r.axy.units = r.tool_units = 0; return 0; }
int s_plunge(exc_reader &r, const std::string &) { r.plunged = true; return 0; }
int s_end(exc_reader &r, const std::string &) { r.ended = true; return 0; }

// ";T01 Holesize 1. = 12.000000 Tolerance = ... PLATED MILS Quantity = 1":
// the size of a tool that a design system gives only in a comment (blanks
// are gone and letters upper case here), used when the header gives none.
int s_comment(exc_reader &r, const std::string &l) {
  size_t i = 1;
  if (l.size() < 3 || l[i] != 'T' || !std::isdigit(static_cast<unsigned char>(l[i + 1]))) return 0;
  size_t j = i + 1;
  while (j < l.size() && std::isdigit(static_cast<unsigned char>(l[j]))) j++;
  int t = 0;
  if (l.compare(j, 8, "HOLESIZE") != 0 || !rd::parse_int(l.data() + i + 1, j - i - 1, &t)) return 0;
  size_t eq = l.find('=', j);
  if (eq == std::string::npos) return 0;
  size_t k = eq + 1;
  while (k < l.size() && (std::isdigit(static_cast<unsigned char>(l[k])) || l[k] == '.')) k++;
  // The unit word: mils, millimetres or inches.
  struct { const char *word; int units; int per_mil; } units[] = {{"MILS", 0, 1000}, {"MM", 1, 1}, {"INCH", 0, 1}};
  for (const auto &u : units) {
    if (l.find(u.word, k) == std::string::npos) continue;
    tav_axy_struc plain = tav_axy_plain(u.units);
    int size = 0;
    if (tav__axy_num2db(l.data() + eq + 1, k - eq - 1, &plain, &size) != 0 || size < 0) return 0;
    r.tools[t].comment_size = size / u.per_mil;
    return 0;
  }
  return 0;
}

// G93X..Y..: the zero set, where absolute coordinates count from.
int s_zero_set(exc_reader &r, const std::string &l) {
  words w;
  if (!split_words(r, std::string_view(l).substr(3), &w)) return 0;
  int z[2];
  if (!pair(r, w, 'X', 'Y', z)) return 0;
  r.zero_x = z[0];
  r.zero_y = z[1];
  return 0;
}
int s_retract(exc_reader &r, const std::string &) { r.plunged = false; return 0; }
int s_absolute(exc_reader &r, const std::string &) { r.axy.coord = 0; return 0; }
int s_incremental(exc_reader &r, const std::string &) { r.axy.coord = 1; return 0; }
int s_drill_mode(exc_reader &r, const std::string &) { r.rout = false; return 0; }

// METRIC / INCH (and M71 / M72) with ",TZ" (leading zeroes omitted) or
// ",LZ" (trailing ones).
int s_units(exc_reader &r, const std::string &l) {
  r.axy.units = r.tool_units = l.compare(0, 3, "M72") == 0 || l[0] == 'I' ? 0 : 1;
  if (l.find(",TZ") != std::string::npos) r.axy.zeroes = 1;
  else if (l.find(",LZ") != std::string::npos) r.axy.zeroes = 2;
  return 0;
}

int s_ici(exc_reader &r, const std::string &l) {
  r.axy.coord = l.find("OFF") == std::string::npos ? 1 : 0;
  return 0;
}

// Tool definition or selection: T<n>[C<size>][F..][S..]...
int s_tool(exc_reader &r, const std::string &l) {
  words w;
  if (!split_words(r, l, &w)) return 0;
  int t = 0;
  if (!w.num('T', &t)) return r.fail("unreadable line " + l);
  if (w.has('C')) {
    std::string_view c = w.at('C');
    int size = 0;
    tav_axy_struc plain = tav_axy_plain(r.tool_units);
    if (tav__axy_num2db(c.data(), c.size(), &plain, &size) != 0 || size < 0)
      return r.fail("bad tool size " + std::string(c));
    r.tools[t] = tool_def{size, true};
  }
  if (!r.header) r.tool = t;
  return 0;
}

// X..Y..G85X..Y..: a slot between the two positions.
int s_slot(exc_reader &r, const std::string &l) {
  size_t g85 = l.find("G85");
  words a, b;
  std::string_view v(l);
  if (!split_words(r, v.substr(0, g85), &a) || !split_words(r, v.substr(g85 + 3), &b)) return 0;
  int xs, ys, xe, ye;
  if (!position(r, a, &xs, &ys)) return 0;
  r.x = xs;
  r.y = ys;
  if (!position(r, b, &xe, &ye)) return 0;
  r.x = xe;
  r.y = ye;
  return slot(r, xs, ys, xe, ye);
}

// R<n>X<dx>Y<dy>: n more holes, each moved by the offsets from the last.
int repeat(exc_reader &r, const words &w) {
  int d[2];
  if (!pair(r, w, 'X', 'Y', d)) return 0;
  int n = 0;
  if (!w.num('R', &n) || n < 0 || n > 100000) return r.fail("bad repeat count R" + std::string(w.at('R')));
  for (int k = 0; k < n; k++) {
    if (!rd::add32(r.x, d[0], &r.x) || !rd::add32(r.y, d[1], &r.y)) return r.fail("coordinate out of range");
    GEN_TRY(hole(r, r.x, r.y));
  }
  return 0;
}

// G02 / G03 with the tool down, from (xs, ys) to (xe, ye): the centre is
// given by I, J (from the start) or by the radius A (the arc of less than a
// half turn). Without either, or with a radius shorter than half the chord,
// the move is a straight slot.
int rout_arc(exc_reader &r, const words &w, int xs, int ys, int xe, int ye) {
  bool cw = r.circular == 2;
  int xc = 0, yc = 0;
  bool centre = false;
  if (w.has('I') || w.has('J')) {
    int d[2];
    if (!pair(r, w, 'I', 'J', d)) return 0;
    if (!rd::add32(xs, d[0], &xc) || !rd::add32(ys, d[1], &yc)) return r.fail("coordinate out of range");
    centre = true;
  } else if (w.has('A')) {
    std::string_view v = w.at('A');
    int radius = 0;
    if (tav__axy_num2db(v.data(), v.size(), &r.axy, &radius) != 0 || radius <= 0)
      return r.fail("bad arc radius " + std::string(v));
    double dx = static_cast<double>(xe) - xs, dy = static_cast<double>(ye) - ys, chord = std::hypot(dx, dy);
    if (chord > 0 && chord <= 2.0 * radius) {
      double h = std::sqrt(static_cast<double>(radius) * radius - chord * chord / 4) / chord;
      // The centre lies right of the chord for a clockwise arc, left for the other.
      double side = cw ? 1 : -1;
      centre = rd::round32((xs + xe) / 2.0 + side * dy * h, &xc) && rd::round32((ys + ye) / 2.0 - side * dx * h, &yc);
    }
  }
  if (!centre) {
    r.warn_once("rout arcs without a centre or radius that fits are read as straight slots");
    return slot(r, xs, ys, xe, ye);
  }
  dml_feat_struc f{};
  f.flags.type = DML_F_TYPE_ARC;
  f.flags.cw = cw ? 1 : 0;
  f.xs = xs;
  f.ys = ys;
  f.xe = xe;
  f.ye = ye;
  f.xc = xc;
  f.yc = yc;
  return drill(r, f, "slot without a tool");
}

// A line of words: G and M codes, a tool, a hole or rout move.
int s_words(exc_reader &r, const std::string &l) {
  words w;
  if (!split_words(r, l, &w)) return 0;
  int code = 0;
  if (w.has('G')) {
    bool read = w.num('G', &code);
    if (read && code == 0) {
      r.rout = true;
      r.plunged = false;
      r.circular = 0;
    } else if (read && code == 1) {
      r.rout = true;
      r.circular = 0;
    } else if (read && (code == 2 || code == 3)) {
      r.rout = true;
      r.circular = code;
    } else if (read && code == 90) {
      r.axy.coord = 0;
    } else if (read && code == 91) {
      r.axy.coord = 1;
    } else if (!read || (code != 5 && code != 81)) {
      r.warn_once("code G" + std::string(w.at('G')) + " is not read");
    }
  }
  if (w.has('M') && w.num('M', &code)) {
    if (code == 15) r.plunged = true;
    else if (code == 16 || code == 17) r.plunged = false;
  }
  if (w.has('T') && !w.num('T', &r.tool)) return r.fail("unreadable line " + l);
  if (!w.has('X') && !w.has('Y')) return 0;
  if (w.has('R')) return repeat(r, w);
  int x, y;
  if (!position(r, w, &x, &y)) return 0;
  int xs = r.x, ys = r.y;
  r.x = x;
  r.y = y;
  if (r.rout) {
    if (!r.plunged) return 0;
    if (r.circular) return rout_arc(r, w, xs, ys, x, y);
    return slot(r, xs, ys, x, y);   // G01 with the tool down
  }
  return hole(r, x, y);
}

// Statements of one line (blanks removed, upper case): the first row whose
// form matches handles it.
enum line_match {
  WHOLE,      // the whole line
  START,      // the start of the line
  TOOL,       // 'T' and a digit
  CONTAINS,   // anywhere in the line
  ANY         // every line
};
const struct {
  const char *form;
  line_match match;
  int (*handler)(exc_reader &, const std::string &);
} kStatements[] = {
    {";", START, s_comment},          {"(", START, s_nothing},
    {"M48", WHOLE, s_header},         {"%", WHOLE, s_header_end},      {"M95", WHOLE, s_header_end},
    {"METRIC", START, s_units},       {"INCH", START, s_units},
    {"M71", WHOLE, s_metric},         {"M72", WHOLE, s_inch},          {"M71,", START, s_units},
    {"M72,", START, s_units},         {"ICI", START, s_ici},           {"G93", START, s_zero_set},
    // Header statements that change nothing read here.
    {"FMAT", START, s_nothing},       {"VER", START, s_nothing},       {"DETECT", START, s_nothing},
    {"ATC", START, s_nothing},        {"BLKD", START, s_nothing},      {"SBK", START, s_nothing},
    {"SG", START, s_nothing},         {"TCST", START, s_nothing},      {"RSB", START, s_nothing},
    {"AFS", START, s_nothing},        {"OM48", START, s_nothing},      {"CCW", START, s_nothing},
    {"CP", START, s_nothing},         {"M47", START, s_nothing},
    {"M30", WHOLE, s_end},            {"M00", WHOLE, s_nothing},       {"M02", WHOLE, s_nothing},
    {"M15", WHOLE, s_plunge},         {"M16", WHOLE, s_retract},       {"M17", WHOLE, s_retract},
    {"G90", WHOLE, s_absolute},       {"G91", WHOLE, s_incremental},
    {"G05", WHOLE, s_drill_mode},     {"G81", WHOLE, s_drill_mode},
    {"T", TOOL, s_tool},              {"G85", CONTAINS, s_slot},       {"", ANY, s_words},
};

// l is not empty; a form of WHOLE or START is not either, so its first
// character settles most rows.
bool matches(const std::string &l, const char *form, line_match m) {
  switch (m) {
    case WHOLE: return l[0] == form[0] && l == form;
    case START: return l[0] == form[0] && l.compare(0, std::strlen(form), form) == 0;
    case TOOL: return l.size() > 1 && l[0] == 'T' && std::isdigit(static_cast<unsigned char>(l[1]));
    case CONTAINS: return l.find(form) != std::string::npos;
    default: return true;
  }
}

int statement(exc_reader &r, const std::string &l) {
  if (l.empty()) return 0;
  for (const auto &row : kStatements)
    if (matches(l, row.form, row.match)) return row.handler(r, l);
  return 0;
}

bool wants_program(const tav_inp_struc &e) { return e.lib.axy.sep != '*'; }

// A drill program: the entry's first NC slot drills, in the units the
// header states.
int recognise(const std::string &head, tav_inp_struc &e) {
  int units = -1;
  if (!looks_like_excellon(head, &units)) return -1;
  e.u.nc.slot[0].drill = 1;
  if (units >= 0) e.u.nc.slot[0].units = units;
  return TAV_FORMAT_EXC1;
}

bool is_excellon(int f) { return f == TAV_FORMAT_EXC1 || f == TAV_FORMAT_EXC2 || f == TAV_FORMAT_ATI; }

} // namespace

extern "C" {
int tav__iexc_identify(int, tav_inp_struc *inp, int num_inp, int entry_num) try {
  return rd::identify(inp, num_inp, entry_num, kHead, wants_program, recognise);
} GEN_CATCH(RD_ERR_INTERNAL, RD_ERR_INTERNAL)

int tav__iexc_translate(int jobid, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p) try {
  if (int s = rd::check_entry(inp, num_inp, entry_num, break_p, is_excellon, RD_ERR_INTERNAL, __FILE__, __LINE__))
    return s;
  tav_inp_struc *e = &inp[entry_num];
  exc_reader r;
  if (int s = r.open(jobid, e)) return s;
  r.axy = e->lib.axy;
  r.tool_units = e->u.nc.slot[0].units;
  r.line = 0;

  const std::string &text = r.text;
  int stop = 0;
  rd::progress bar("Excellon", text.size(), kProgressChunk, &stop);
  size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;   // a UTF-8 byte-order mark is no statement
  std::string l;
  while (pos < text.size() && !r.failed() && !r.ended) {
    if (bar.at(pos, e->lib.path)) {
      *break_p = 1;
      return 0;
    }
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    // The line without blanks, upper case, in one buffer for every line.
    l.clear();
    for (size_t k = pos; k < end; k++) {
      char c = text[k];
      if (c == ' ' || c == '\t' || c == '\r') continue;
      l += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    pos = end + 1;
    r.line++;
    GEN_TRY(statement(r, l));
  }
  if (int s = r.finish()) return s;
  // The layer's tool table: one tool per tool with a size, from the header
  // or else from a comment.
  for (auto it = r.tools.begin(); it != r.tools.end();)
    it = it->second.defined || it->second.comment_size >= 0 ? std::next(it) : r.tools.erase(it);
  if (!r.tools.empty()) {
    drl_tools set{};
    set.num_tools = static_cast<int>(r.tools.size());
    set.tools = static_cast<drl_tool *>(gen__mem_calloc(set.num_tools, sizeof(drl_tool), 1, __FILE__, __LINE__));
    GEN_CHECK(GEN_PTR_OK(set.tools), RD_ERR_INTERNAL);
    int k = 0;
    for (auto &t : r.tools) {
      set.tools[k].num = t.first;
      set.tools[k].finish_size = set.tools[k].drill_size = t.second.defined ? t.second.size : t.second.comment_size;
      k++;
    }
    int s = dml__drl_tools_exec(r.lyr, -1, &set);
    dml__drl_tools_free_struc(&set);
    GEN_TRY(s);
  }
  return 0;
} GEN_CATCH(RD_ERR_INTERNAL, RD_ERR_INTERNAL)

} // extern "C"
