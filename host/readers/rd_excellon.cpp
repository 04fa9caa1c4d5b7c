// Excellon drill programs: recognition (header "M48", or tool selections with
// hole coordinates and a program end) and the reader of the common subset
// into holes of the target layer.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dml/dml.h"

#include "gen/gen.h"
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
    if (l.compare(0, 6, "METRIC") == 0 || l == "M71") *units_p = 1;
    else if (l.compare(0, 4, "INCH") == 0 || l == "M72") *units_p = 0;
    if (is_tool_select(l)) tool = true;
    else if (is_hole(l)) hole = true;
    else if (l == "M30" || l == "M00") end = true;
  }
  return m48 || (tool && hole && end);
}


// ---- the reader -----------------------------------------------------------------

struct tool_def {
  int size = 0;       // database units
  bool defined = false;
};

struct exc_reader {
  int lyr = -1;
  const char *path = "";
  tav_axy_struc axy;     // coordinate format
  int units = 0;         // coordinate units
  int tool_units = 0;    // units of tool sizes
  bool header = false;   // between M48 and '%' / M95
  int x = 0, y = 0;      // current position
  int tool = 0;          // selected tool, 0 none
  bool rout = false;     // G00 / G01 rout mode
  bool plunged = false;  // M15 .. M16/M17
  long line = 0;
  std::map<int, tool_def> tools;
  std::set<std::string> warned;
  std::string error;
  int holes = 0;
};

void warn_once(exc_reader &r, const std::string &what) {
  if (r.warned.insert(what).second) gen__log_write_severity("WARNING", "%s - %s\n", what.c_str(), r.path);
}

bool syntax(exc_reader &r, const std::string &what) {
  if (r.error.empty()) r.error = what + " (line " + std::to_string(r.line) + ")";
  return false;
}

int tool_size(exc_reader &r) {
  auto it = r.tools.find(r.tool);
  if (it == r.tools.end() || !it->second.defined) {
    warn_once(r, "tool T" + std::to_string(r.tool) + " has no size: its holes carry size 0");
    return 0;
  }
  return it->second.size;
}

int add(exc_reader &r, dml_feat_struc &f) {
  f.flags.sym_type = DML_F_SYM_ROUND;
  f.sym = tool_size(r);
  f.flags.dcode = r.tool >= 0 && r.tool <= 4095 ? r.tool : 0;
  int ind = -1;
  GEN_TRY(dml__f_add(r.lyr, &f, &ind, 0));
  GEN_TRY(dml__f_set_text_ind(r.lyr, ind, static_cast<int>(r.line)));
  r.holes++;
  return 0;
}

int hole(exc_reader &r, int x, int y) {
  if (r.tool == 0) {
    syntax(r, "hole without a tool");
    return 0;
  }
  dml_feat_struc f{};
  f.flags.type = DML_F_TYPE_PAD;
  f.x = x;
  f.y = y;
  return add(r, f);
}

int slot(exc_reader &r, int xs, int ys, int xe, int ye) {
  if (r.tool == 0) {
    syntax(r, "slot without a tool");
    return 0;
  }
  dml_feat_struc f{};
  f.flags.type = DML_F_TYPE_LINE;
  f.xs = xs;
  f.ys = ys;
  f.xe = xe;
  f.ye = ye;
  return add(r, f);
}

struct words {
  std::map<char, std::string> w;   // last value of each letter
  std::vector<char> order;
  bool has(char c) const { return w.count(c) != 0; }
};

// Splits "X100Y-200G85X300" at G85 into the two halves' words.
bool split_words(exc_reader &r, const std::string &l, words *a) {
  for (size_t k = 0; k < l.size();) {
    char c = l[k++];
    if (!std::isupper(static_cast<unsigned char>(c))) return syntax(r, "unreadable line " + l);
    size_t e = k;
    while (e < l.size() && (std::isdigit(static_cast<unsigned char>(l[e])) || l[e] == '.' || l[e] == '-' || l[e] == '+')) e++;
    a->w[c] = l.substr(k, e - k);
    a->order.push_back(c);
    k = e;
  }
  return true;
}

// *v + d, false when the sum leaves the 32-bit range.
bool moved(int *v, int d) {
  long long m = static_cast<long long>(*v) + d;
  if (m > INT32_MAX || m < INT32_MIN) return false;
  *v = static_cast<int>(m);
  return true;
}

bool position(exc_reader &r, const words &w, int *x, int *y) {
  *x = r.x;
  *y = r.y;
  for (char c : {'X', 'Y'}) {
    if (!w.has(c)) continue;
    const std::string &v = w.w.at(c);
    int d = 0;
    if (!rd::coord_to_db(v.c_str(), v.size(), r.axy, r.units, &d)) return syntax(r, "bad coordinate " + v);
    if (r.axy.coord == 1 && !moved(&d, c == 'X' ? r.x : r.y)) return syntax(r, "coordinate out of range");
    (c == 'X' ? *x : *y) = d;
  }
  return true;
}

// Header and body statements of one line.
int statement(exc_reader &r, std::string l) {
  if (l.empty() || l[0] == ';' || l[0] == '(') return 0;
  if (l == "M48") { r.header = true; return 0; }
  if (l == "%" || l == "M95") { r.header = false; return 0; }
  if (l.compare(0, 6, "METRIC") == 0 || l.compare(0, 4, "INCH") == 0) {
    int u = l[0] == 'M' ? 1 : 0;
    r.units = r.tool_units = u;
    if (l.find(",TZ") != std::string::npos) r.axy.zeroes = 1;
    else if (l.find(",LZ") != std::string::npos) r.axy.zeroes = 2;
    return 0;
  }
  if (l == "M71") { r.units = r.tool_units = 1; return 0; }
  if (l == "M72") { r.units = r.tool_units = 0; return 0; }
  if (l.compare(0, 3, "ICI") == 0) { r.axy.coord = l.find("OFF") == std::string::npos ? 1 : 0; return 0; }
  static const char *const ignored[] = {"FMAT", "VER", "DETECT", "ATC", "BLKD", "SBK", "SG", "TCST", "RSB", "AFS", "OM48", "CCW", "CP", "M47"};
  for (const char *p : ignored)
    if (l.compare(0, std::strlen(p), p) == 0) return 0;
  if (l == "M30" || l == "M00" || l == "M02") return 0;
  if (l == "M15") { r.plunged = true; return 0; }
  if (l == "M16" || l == "M17") { r.plunged = false; return 0; }
  if (l == "G90") { r.axy.coord = 0; return 0; }
  if (l == "G91") { r.axy.coord = 1; return 0; }
  if (l == "G05" || l == "G81") { r.rout = false; return 0; }

  // Tool definition or selection: T<n>[C<size>][F..][S..]...
  if (l[0] == 'T' && l.size() > 1 && std::isdigit(static_cast<unsigned char>(l[1]))) {
    words w;
    if (!split_words(r, l, &w)) return 0;
    int t = std::atoi(w.w['T'].c_str());
    if (w.has('C')) {
      const std::string &c = w.w['C'];
      int size = 0;
      if (!rd::decimal_to_db(c.c_str(), c.size(), r.tool_units, &size) || size < 0) {
        syntax(r, "bad tool size " + c);
        return 0;
      }
      r.tools[t] = tool_def{size, true};
    }
    if (!r.header) r.tool = t;
    return 0;
  }

  size_t g85 = l.find("G85");
  if (g85 != std::string::npos) {
    words a, b;
    if (!split_words(r, l.substr(0, g85), &a) || !split_words(r, l.substr(g85 + 3), &b)) return 0;
    int xs, ys, xe, ye;
    if (!position(r, a, &xs, &ys)) return 0;
    r.x = xs;
    r.y = ys;
    if (!position(r, b, &xe, &ye)) return 0;
    r.x = xe;
    r.y = ye;
    return slot(r, xs, ys, xe, ye);
  }

  words w;
  if (!split_words(r, l, &w)) return 0;
  if (w.has('G')) {
    int g = std::atoi(w.w['G'].c_str());
    if (g == 0) { r.rout = true; r.plunged = false; }
    else if (g == 1) r.rout = true;
    else if (g == 2 || g == 3) { warn_once(r, "rout arcs are not read"); r.rout = true; }
    else if (g == 90) r.axy.coord = 0;
    else if (g == 91) r.axy.coord = 1;
    else if (g != 5 && g != 81) warn_once(r, "code G" + w.w['G'] + " is not read");
  }
  if (w.has('M')) {
    int m = std::atoi(w.w['M'].c_str());
    if (m == 15) r.plunged = true;
    else if (m == 16 || m == 17) r.plunged = false;
  }
  if (w.has('T')) r.tool = std::atoi(w.w['T'].c_str());
  if (!w.has('X') && !w.has('Y')) return 0;
  if (w.has('R')) {
    // R<n>X<dx>Y<dy>: n more holes, each moved by the offsets from the last.
    int n = std::atoi(w.w['R'].c_str());
    int d[2] = {0, 0};
    for (int k = 0; k < 2; k++) {
      char c = k ? 'Y' : 'X';
      if (!w.has(c)) continue;
      const std::string &v = w.w[c];
      if (!rd::coord_to_db(v.c_str(), v.size(), r.axy, r.units, &d[k])) {
        syntax(r, "bad coordinate " + v);
        return 0;
      }
    }
    if (n < 0 || n > 100000) {
      syntax(r, "bad repeat count R" + w.w['R']);
      return 0;
    }
    for (int k = 0; k < n; k++) {
      if (!moved(&r.x, d[0]) || !moved(&r.y, d[1])) {
        syntax(r, "coordinate out of range");
        return 0;
      }
      GEN_TRY(hole(r, r.x, r.y));
    }
    return 0;
  }
  int x, y;
  if (!position(r, w, &x, &y)) return 0;
  int xs = r.x, ys = r.y;
  r.x = x;
  r.y = y;
  if (r.rout) {
    if (r.plunged) return slot(r, xs, ys, x, y);   // G01 with the tool down
    return 0;
  }
  return hole(r, x, y);
}

} // namespace

extern "C" {
int tav__iexc_identify(int, tav_inp_struc *inp, int num_inp, int entry_num) {
  RD_CHECK_ARGS(inp, num_inp, entry_num);
  tav_inp_struc *e = &inp[entry_num];
  e->user.identify = 0;
  if (e->lib.is_dir || e->lib.axy.sep == '*') return 0;
  std::string head;
  GEN_TRY(rd::read_head(e->lib.path, kHead, &head));
  int units = -1;
  if (!looks_like_excellon(head, &units)) return 0;
  rd::identified(e, TAV_FORMAT_EXC1);
  e->u.nc.slot[0].drill = 1;
  if (units >= 0) e->u.nc.slot[0].units = units;
  return 0;
}

int tav__iexc_translate(int, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p) {
  RD_CHECK_ARGS(inp, num_inp, entry_num);
  GEN_CHECK(GEN_PTR_OK(break_p), RD_ERR_INTERNAL);
  *break_p = 0;
  tav_inp_struc *e = &inp[entry_num];
  GEN_CHECK(e->user.identify && e->user.visible &&
                (e->user.format == TAV_FORMAT_EXC1 || e->user.format == TAV_FORMAT_EXC2 || e->user.format == TAV_FORMAT_ATI),
            RD_ERR_INTERNAL);
  GEN_CHECK(dml_id_ok(e->layer.target, DML_ENT_TYPE_LYR), RD_ERR_INTERNAL);
  std::string text;
  if (rd::read_all(e->lib.path, &text) != 0) {
    gen__err_ext(RD_ERR_OPEN, "Cannot read the file - %s", e->lib.path);
    return RD_ERR_OPEN;
  }
  exc_reader r;
  r.lyr = e->layer.target;
  r.path = e->lib.path;
  r.axy = e->lib.axy;
  r.units = e->lib.axy.units;
  r.tool_units = e->u.nc.slot[0].units;

  int stop = 0;
  int num_steps = static_cast<int>(text.size() / kProgressChunk) + 1;
  gen__com_progress_frame_open("Excellon", num_steps, __FILE__, __LINE__, &stop);
  struct frame_guard {
    ~frame_guard() { gen__com_progress_frame_close(); }
  } frame;
  size_t pos = 0, next_step = 0;
  while (pos < text.size() && r.error.empty()) {
    if (pos >= next_step) {
      gen__com_progress_step_open(e->lib.path, 1, 0, __FILE__, __LINE__, &stop);
      gen__com_progress_step_close();
      if (stop) {
        *break_p = 1;
        return 0;
      }
      next_step += kProgressChunk;
    }
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string l = text.substr(pos, end - pos);
    pos = end + 1;
    r.line++;
    l.erase(std::remove_if(l.begin(), l.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; }), l.end());
    for (char &c : l)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (l.empty() || l[0] == ';') continue;
    GEN_TRY(statement(r, l));
  }
  if (!r.error.empty()) {
    gen__err_ext(RD_ERR_SYNTAX, "%s - %s", r.error.c_str(), e->lib.path);
    return RD_ERR_SYNTAX;
  }
  // The layer's tool table: one tool per defined tool with its size.
  if (!r.tools.empty()) {
    drl_tools set{};
    set.num_tools = static_cast<int>(r.tools.size());
    set.tools = static_cast<drl_tool *>(gen__mem_calloc(set.num_tools, sizeof(drl_tool), 1, __FILE__, __LINE__));
    GEN_CHECK(GEN_PTR_OK(set.tools), RD_ERR_INTERNAL);
    int k = 0;
    for (auto &t : r.tools) {
      set.tools[k].num = t.first;
      set.tools[k].finish_size = set.tools[k].drill_size = t.second.size;
      k++;
    }
    int s = dml__drl_tools_exec(r.lyr, -1, &set);
    dml__drl_tools_free_struc(&set);
    GEN_TRY(s);
  }
  return 0;
}

} // extern "C"
