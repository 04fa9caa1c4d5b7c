// The checkers of testfiles_check.h: each splits the text into CR LF lines
// and walks them with a small table of the records it accepts.
#include "testfiles_check.h"

#include <cstring>
#include <map>
#include <set>
#include <sstream>

namespace tavtest {
namespace {

// Cuts the text at LF and drops the CR before it, so the checkers compare bare lines. Bad line
// ends are added to faults but the line is kept, which holds line numbers true for later messages.
// A text that ends in CR LF gives no extra empty line; an empty text gives no lines.
std::vector<std::string> split_lines(const std::string &text, std::vector<std::string> &faults) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) {
      faults.push_back("line " + std::to_string(lines.size() + 1) + ": no line end at the end of the file");
      lines.push_back(text.substr(at));
      break;
    }
    // The nl == at test comes first so that text[nl - 1] is not read before the start of the text,
    // or taken from the line before.
    if (nl == at || text[nl - 1] != '\r')
      faults.push_back("line " + std::to_string(lines.size() + 1) + ": line end without CR");
    size_t end = nl > at && text[nl - 1] == '\r' ? nl - 1 : nl;
    std::string l = text.substr(at, end - at);
    if (l.find('\r') != std::string::npos) faults.push_back("line " + std::to_string(lines.size() + 1) + ": CR inside");
    lines.push_back(l);
    at = nl + 1;
  }
  return lines;
}

// Keeps empty fields, so n separators give n + 1 fields: "a||" gives "a", "" and "". An empty
// string gives one empty field, which is why callers may read f[0] unchecked.
std::vector<std::string> split(const std::string &s, char sep) {
  std::vector<std::string> f;
  size_t at = 0;
  for (;;) {
    size_t p = s.find(sep, at);
    f.push_back(s.substr(at, p == std::string::npos ? std::string::npos : p - at));
    if (p == std::string::npos) return f;
    at = p + 1;
  }
}

// Splits at runs of white space, so column padding does not matter and no word is empty; a name
// with a blank in it counts as two words.
std::vector<std::string> words(const std::string &s) {
  std::istringstream in(s);
  std::vector<std::string> w;
  for (std::string t; in >> t;) w.push_back(t);
  return w;
}

// Accepts digits with an optional minus. A lone "-" is refused because the sign is skipped only
// when more characters follow; "+5" and "" are refused too. The range is not looked at.
bool is_int(const std::string &s) {
  size_t i = s.size() > 1 && s[0] == '-' ? 1 : 0;
  if (i >= s.size()) return false;
  for (; i < s.size(); i++)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// strtod must use up the whole string: "1.5" passes, "1.5x" stops at the x and fails.
bool is_number(const std::string &s) {
  char *end = nullptr;
  std::strtod(s.c_str(), &end);
  return !s.empty() && end && *end == '\0';
}

// i is the index of the line from 0; the message counts from 1.
void fault(std::vector<std::string> &faults, size_t i, const std::string &what) {
  faults.push_back("line " + std::to_string(i + 1) + ": " + what);
}

}   // namespace

// ---- SMD optimiser ---------------------------------------------------------------------
std::vector<std::string> smdopt_check(const std::string &text) {
  std::vector<std::string> faults;
  auto lines = split_lines(text, faults);
  // Record kinds, their field counts, the fields that are integers (by
  // index) and where they may stand: 0 anywhere outside a component, 1 in a
  // component before its shape, 2 inside a shape.
  struct kind {
    // The leading blanks are part of the name: "  shape" is a record and "shape" is unknown.
    const char *name;
    // Counts the name itself, as do the indexes in ints: in "step", field 0 is the name and fields
    // 2 and 3 must be integers.
    size_t fields;
    std::vector<int> ints;
    int where;
  };
  static const kind kinds[] = {
      {"version", 2, {}, 0},        {"dimensions", 4, {1, 2, 3}, 0},
      {"orientation", 2, {}, 0},    {"step", 6, {2, 3}, 0},
      {"board_fiducial", 5, {1, 2}, 0}, {"step_fiducial", 6, {2, 3}, 0},
      {"component_fiducial", 7, {2, 3}, 0}, {"component", 8, {4, 5}, 0},
      {"  rdk", 3, {}, 1},          {"  shape", 1, {}, 1},
      {"  I", 3, {1, 2}, 2},        {"  H", 3, {1, 2}, 2},
      {"  S", 3, {1, 2}, 2},        {"  A", 5, {1, 2, 3, 4}, 2},
      {"  C", 5, {1, 2, 3, 4}, 2},  {"  end_shape", 1, {}, 2},
      {"end_component", 1, {}, 3},
  };
  int where = 0;   // 0 outside, 1 in a component, 2 in its shape, 3 shape closed
  for (size_t i = 0; i < lines.size(); i++) {
    auto f = split(lines[i], '|');
    const kind *k = nullptr;
    // The whole first field must match, so "component" does not take "component_fiducial" lines.
    for (const auto &c : kinds)
      if (f[0] == c.name) k = &c;
    // An unknown record is reported once and leaves the block state as it was.
    if (!k) {
      fault(faults, i, "unknown record " + f[0]);
      continue;
    }
    if (i == 0 && f[0] != "version") fault(faults, i, "the file does not start with version");
    // The reference designator ends the component record: it may hold the separator.
    if (f[0] == "component" && f.size() > k->fields) f.resize(k->fields);
    if (f.size() != k->fields)
      fault(faults, i, f[0] + " has " + std::to_string(f.size()) + " fields, not " + std::to_string(k->fields));
    // A record that is too short has been reported by the count above, so missing fields are
    // passed over here.
    for (int n : k->ints)
      if ((size_t)n < f.size() && !is_int(f[(size_t)n])) fault(faults, i, f[0] + " field " + std::to_string(n) + " is no integer");
    if (f[0] == "step" && f.size() > 4 && !is_number(f[4])) fault(faults, i, "step angle is no number");
    if (f[0] == "component" && f.size() > 6 && !is_number(f[6])) fault(faults, i, "component rotation is no number");
    // A record is in place when its where equals the current state. A component block thus runs 0,
    // 1 at component, 2 at shape, 3 at end_shape and back to 0 at end_component; rdk must come
    // before the shape.
    bool ok = k->where == where || (k->where == 0 && where == 0);
    if (f[0] == "  shape") ok = where == 1;
    if (f[0] == "  rdk") ok = where == 1;
    if (f[0] == "end_component") ok = where == 3;
    if (!ok) fault(faults, i, f[0] + " out of place");
    // The state moves even when the record was out of place, so that one misplaced record does not
    // make the rest of the file fail.
    if (f[0] == "component") where = 1;
    else if (f[0] == "  shape") where = 2;
    else if (f[0] == "  end_shape") where = 3;
    else if (f[0] == "end_component") where = 0;
  }
  if (where != 0) faults.push_back("end of file inside a component block");
  return faults;
}

// ---- CXF --------------------------------------------------------------------------------
std::vector<std::string> cxf_check(const std::string &text) {
  std::vector<std::string> faults;
  auto lines = split_lines(text, faults);
  // An entry that ends in a blank is a prefix whose value is free, such as the board name; the
  // others must match the whole line.
  const char *const header[] = {".6500_CAD_EXCHANGE", "Version 5", "BoardName ", "Scale ",
                                "InvertXPos    0", "InvertYPos    0", "BoardRtn   0", "RotnOffset", ".DATA_START"};
  const size_t n = sizeof header / sizeof header[0];
  // A missing header line ends the check, as there can be no rows to look at; a wrong one is
  // reported and the walk goes on.
  for (size_t i = 0; i < n; i++) {
    if (i >= lines.size()) {
      fault(faults, i, "header ends early");
      return faults;
    }
    bool prefix = header[i][std::strlen(header[i]) - 1] == ' ';
    if (prefix ? lines[i].rfind(header[i], 0) != 0 : lines[i] != header[i]) fault(faults, i, "header line is not " + std::string(header[i]));
  }
  if (lines.size() < n + 1 || lines.back() != ".DATA_END") faults.push_back("the last line is not .DATA_END");
  // Rows lie between the nine header lines and the last line, which was tested above. Of the seven
  // words the first two are free, x and y may have decimals, and the rotation must be an integer.
  for (size_t i = n; i + 1 < lines.size(); i++) {
    auto w = words(lines[i]);
    if (w.size() != 7) {
      fault(faults, i, "row of " + std::to_string(w.size()) + " fields");
      continue;
    }
    if (!is_number(w[2]) || !is_number(w[3]) || !is_int(w[4]) || w[5] != "0" || w[6] != "----")
      fault(faults, i, "row fields are not x, y, rotation, 0, ----");
  }
  return faults;
}

// ---- ATF --------------------------------------------------------------------------------
std::vector<std::string> atf_check(const std::string &text) {
  std::vector<std::string> faults;
  auto lines = split_lines(text, faults);
  size_t i = 0;
  // Moves to the next line whether or not the test held, so each call must stand for exactly one
  // line, in file order.
  auto need = [&](bool ok, const std::string &what) {
    if (!ok) fault(faults, i, what);
    i++;
  };
  // The fixed lines below are indexed directly, so a short text has to leave here.
  if (lines.size() < 6) return {"fewer than six lines"};
  need(lines[0].rfind("#ATFH:", 0) == 0 && lines[0].back() == ':', "no #ATFH tag line");
  // The length of at least 4 keeps the opening "/ " and the closing " /" from sharing the blank,
  // as they would in "/ /".
  need(lines[1].rfind("/ ", 0) == 0 && lines[1].size() >= 4 && lines[1].substr(lines[1].size() - 2) == " /", "no title line");
  need(lines[2].rfind("/  Job : ", 0) == 0, "no job line");
  need(lines[3].rfind("UNIT:INCH:", 0) == 0 || lines[3].rfind("UNIT:MM:", 0) == 0, "no unit line");
  need(lines[4].size() > 1 && lines[4][0] == 'L' && is_int(lines[4].substr(1)), "no layer count line");
  std::set<int> tools, sizes;
  // Header groups in order: fixture tools, drill tools, pad sizes, then "%".
  int group = 0;
  // An empty line falls to group -1, since l[0] of an empty string is a null character. Groups may
  // be absent, but their number must not fall: a T line after an O line is out of order.
  for (; i < lines.size() && lines[i] != "%"; i++) {
    const std::string &l = lines[i];
    int g = l.rfind("F,X", 0) == 0 ? 0 : l[0] == 'T' ? 1 : l[0] == 'O' ? 2 : -1;
    if (g < 0) {
      fault(faults, i, "unknown header line " + l);
      continue;
    }
    if (g < group) fault(faults, i, "header line out of order");
    group = g;
    auto f = split(l.substr(1), ':');
    // The letter is already cut off, so "T1:35" gives the fields "1" and "35". With two tools
    // known the next must be number 3. A refused number is not stored, so points that use it are
    // reported as well.
    if (g == 1) {
      if (f.size() != 2 || !is_int(f[0]) || !is_int(f[1])) fault(faults, i, "bad tool line");
      else if (std::stoi(f[0]) != (int)tools.size() + 1) fault(faults, i, "tools not numbered from 1");
      else tools.insert(std::stoi(f[0]));
    }
    // Same scheme with three fields and numbers from 50: the first size is 50, the next 51.
    if (g == 2) {
      if (f.size() != 3 || !is_int(f[0]) || !is_int(f[1]) || !is_int(f[2])) fault(faults, i, "bad size line");
      else if (std::stoi(f[0]) != (int)sizes.size() + 50) fault(faults, i, "sizes not numbered from 50");
      else sizes.insert(std::stoi(f[0]));
    }
  }
  if (i >= lines.size()) return faults.push_back("no % line"), faults;
  i++;
  int net = 0;
  bool end = false;
  for (; i < lines.size(); i++) {
    const std::string &l = lines[i];
    if (end) fault(faults, i, "line after @!");
    if (l == "@!") {
      end = true;
      continue;
    }
    if (l[0] == '@') {
      // Nets must count up from @1 without gaps. The counter goes up on a mismatch too, so one
      // skipped number makes the following nets differ as well.
      if (l != "@" + std::to_string(net + 1)) fault(faults, i, "net not numbered " + std::to_string(net + 1));
      net++;
      continue;
    }
    if (net == 0) fault(faults, i, "point before the first net");
    // The last T is taken, since the tool number is what stands behind it at the end of the line.
    size_t aso = l.find("ASO"), t = l.rfind('T');
    if (l[0] != 'X' || l.find('Y') == std::string::npos) fault(faults, i, "point without X and Y");
    if (aso != std::string::npos) {
      // The size code lies between ASO and V: in "X1Y2ASO50V3" aso is 4 and v is 9, so two
      // characters from position 7 give 50, which must be a size of the header.
      size_t v = l.find('V', aso);
      if (v == std::string::npos || !is_int(l.substr(aso + 3, v - aso - 3)) || !is_int(l.substr(v + 1)))
        fault(faults, i, "bad surface point");
      else if (!sizes.count(std::stoi(l.substr(aso + 3, v - aso - 3)))) fault(faults, i, "size code not in the header");
    } else if (t != std::string::npos && is_int(l.substr(t + 1))) {
      if (l.find("AD") == std::string::npos && l.find("APV") == std::string::npos) fault(faults, i, "drilled point without access");
      if (!tools.count(std::stoi(l.substr(t + 1)))) fault(faults, i, "tool not in the header");
    } else {
      fault(faults, i, "point neither surface nor drilled");
    }
  }
  if (!end) faults.push_back("@! is not the last line");
  return faults;
}

// ---- BSL --------------------------------------------------------------------------------
std::vector<std::string> bsl_check(const std::string &text, const std::vector<std::string> &nets) {
  std::vector<std::string> faults;
  auto lines = split_lines(text, faults);
  std::map<std::string, int> index;
  // emplace keeps the first index when a name occurs twice in nets.
  for (size_t n = 0; n < nets.size(); n++) index.emplace(nets[n], (int)n);
  size_t i = 0;
  // Steps one line for each call, like need in atf_check.
  auto expect = [&](bool ok, const std::string &what) {
    if (!ok) fault(faults, i, what);
    i++;
  };
  if (lines.size() < 7) return {"fewer than seven lines"};
  expect(lines[0].rfind("!NAME ", 0) == 0, "no !NAME line");
  expect(lines[1] == "!DISTANCE THOU" || lines[1] == "!DISTANCE MM", "no !DISTANCE line");
  expect(lines[2] == "!COMMENT produced by HALVERN v3.0", "no !COMMENT line");
  expect(lines[3] == "!CONNECTIONS", "no !CONNECTIONS line");
  expect(lines[4] == "     NET                       X       Y    SURFACE", "no connections column line");
  static const std::set<std::string> surfaces = {"U", "L", "B", "UM", "LM", "BM"};
  // Names are split at blanks here, so a net name must be a single word for its line to have four.
  for (; i < lines.size() && lines[i] != "!END CONNECTIONS"; i++) {
    auto w = words(lines[i]);
    if (w.size() != 4 || !is_number(w[1]) || !is_number(w[2]) || !surfaces.count(w[3]))
      fault(faults, i, "point line is not name, x, y, surface");
  }
  if (i >= lines.size()) return faults.push_back("no !END CONNECTIONS"), faults;
  i++;
  // The adjacency block is optional: when !END FILE follows at once, it is skipped. Otherwise any
  // comment lines come first, then the two heading lines and the pairs.
  if (i < lines.size() && lines[i] != "!END FILE") {
    for (; i < lines.size() && lines[i].rfind("!COMMENT ", 0) == 0; i++)
      if (lines[i].find(" layer name: ") == std::string::npos || lines[i].find(" adjacency distance: ") == std::string::npos)
        fault(faults, i, "bad adjacency comment");
    expect(i < lines.size() && lines[i] == "!ADJACENCY", "no !ADJACENCY line");
    expect(i < lines.size() && lines[i] == "     NET                   NET", "no adjacency column line");
    std::set<std::pair<int, int>> pairs;
    size_t rows = 0;
    for (; i < lines.size() && lines[i] != "!END ADJACENCY"; i++, rows++) {
      auto w = words(lines[i]);
      if (w.size() != 2) {
        fault(faults, i, "pair line is not two names");
        continue;
      }
      // Without a net list only the form of the pairs can be checked.
      if (index.empty()) continue;
      // The first name may be cut: the first net whose name starts with it.
      int a = -1, b = index.count(w[1]) ? index[w[1]] : -1;
      // Compares the first 21 characters of each net with the word, so a shorter name must be
      // equal in full. The second name is not cut and was looked up whole.
      for (size_t n = 0; n < nets.size() && a < 0; n++)
        if (nets[n].substr(0, 21) == w[0]) a = (int)n;
      // Pairs go by index in nets, so a net paired with itself fails the order test as well. The
      // set then finds a pair that was already listed.
      if (a < 0 || b < 0) fault(faults, i, "pair of unknown nets");
      else if (a >= b) fault(faults, i, "pair not lower net first");
      else if (!pairs.insert({a, b}).second) fault(faults, i, "pair listed twice");
    }
    // Malformed pair lines count as rows too, so this reports just a block with nothing between
    // its headings and its end.
    if (rows == 0) fault(faults, i, "adjacency block without pairs");
    // Also steps over the !END ADJACENCY line, so that !END FILE is next.
    expect(i < lines.size(), "no !END ADJACENCY");
  }
  if (i >= lines.size() || lines[i] != "!END FILE") faults.push_back("no !END FILE after the blocks");
  else if (i + 1 != lines.size()) faults.push_back("lines after !END FILE");
  return faults;
}

// One fault per line, and an empty string when there are none, so a test can compare it with ""
// and show the faults when it fails.
std::string check_faults_text(const std::vector<std::string> &faults) {
  std::string t;
  for (const auto &f : faults) t += f + "\n";
  return t;
}

}   // namespace tavtest
