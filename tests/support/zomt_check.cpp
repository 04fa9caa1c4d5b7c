// Checker of Zomt files (see zomt_check.h): a line walk over the header and
// the sections; records are split at the top-level commas outside quotes.
#include "zomt_check.h"

#include <cstdlib>
#include <map>
#include <sstream>

#include "files.h"

namespace tavtest {

namespace {

// The sections in the order the writer puts them.
const char *const section_order[] = {"BOARD_DATA", "PARTS",    "NETS",   "PAD_SYMBOLS", "LAYER_NAMES",
                                     "LAYER_SETS", "PAD_STACKS", "PADS", "FONTS",       "SHAPES",
                                     "PACKAGES",   "TEST_POINTS", "LAYERS"};
// Sections whose records are numbered from 1 in order.
const char *const numbered[] = {"BOARD_DATA", "PARTS",      "PAD_SYMBOLS", "LAYER_NAMES",
                                "LAYER_SETS", "PAD_STACKS", "FONTS",       "PACKAGES"};

// The index serves as the section's rank when zomt_check compares neighbours; -1 marks an unknown
// name.
int order_of(const std::string &name) {
  for (int i = 0; i < (int)(sizeof section_order / sizeof *section_order); i++)
    if (name == section_order[i]) return i;
  return -1;
}

bool is_numbered(const std::string &name) {
  for (const char *n : numbered)
    if (name == n) return true;
  return false;
}

// Names are quoted as they are, inner double quotes and all: a quote opens a
// text at the start of a field and closes it before a comma, ")" or ";".
bool quote_toggles(const std::string &rec, size_t i, bool quoted) {
  if (!quoted) return i == 0 || rec[i - 1] == ',' || rec[i - 1] == '(' || rec[i - 1] == ' ';
  return i + 1 == rec.size() || rec[i + 1] == ',' || rec[i + 1] == ')' || rec[i + 1] == ';';
}

// Counting quotes would not do, as a name may hold one itself. In 1,"A"B",2; the second quote is
// followed by B and stays text, the third stands before a comma and closes, so the record is
// balanced with three quotes.
bool quotes_balanced(const std::string &rec) {
  bool quoted = false;
  for (size_t i = 0; i < rec.size(); i++)
    if (rec[i] == '"' && quote_toggles(rec, i, quoted)) quoted = !quoted;
  return !quoted;
}

// Fields split at commas outside quotes and outside parentheses.
std::vector<std::string> fields(const std::string &rec) {
  // Starting with one empty field means that even an empty text gives one field, so callers may
  // read the first without a size check. Quotes, parentheses and the final ';' stay in the fields:
  // 1,"A,B",(2,3); gives 1 then "A,B" then (2,3); as three fields.
  std::vector<std::string> out(1);
  bool quoted = false;
  int depth = 0;
  for (size_t i = 0; i < rec.size(); i++) {
    const char c = rec[i];
    if (c == '"' && quote_toggles(rec, i, quoted)) quoted = !quoted;
    if (!quoted && c == '(') depth++;
    if (!quoted && c == ')') depth--;
    if (!quoted && depth == 0 && c == ',') {
      out.emplace_back();
      continue;
    }
    out.back() += c;
  }
  return out;
}

// Faults are collected rather than thrown, so that one run can report several of them.
struct checker {
  std::vector<std::string> faults;
  void fault(int line, const std::string &what) { faults.push_back("line " + std::to_string(line) + ": " + what); }
};

std::string trim(const std::string &s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Takes an optional minus and then digits only, blanks around them aside. An empty text, a lone
// "-", "+5" and "5;" all fail.
bool is_int(const std::string &s) {
  const std::string t = trim(s);
  size_t i = t.size() > 0 && t[0] == '-' ? 1 : 0;
  if (i >= t.size()) return false;
  for (; i < t.size(); i++)
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

// The characters of a record that lie inside quotes.
std::vector<bool> quoted_mask(const std::string &rec) {
  std::vector<bool> mask(rec.size(), false);
  bool quoted = false;
  for (size_t i = 0; i < rec.size(); i++) {
    const bool toggles = rec[i] == '"' && quote_toggles(rec, i, quoted);
    if (toggles) quoted = !quoted;
    // The closing quote has already cleared quoted at this point, so toggles is needed to count it
    // as part of the quoted text, like the opening one.
    mask[i] = quoted || toggles;
  }
  return mask;
}

// Index of the ')' that closes the '(' at open, npos when none.
size_t closing(const std::string &rec, const std::vector<bool> &mask, size_t open) {
  // open must be the index of the '(' itself, which brings depth to 1; the match is the ')' that
  // brings it back to 0. Parentheses within quoted names are passed over.
  int depth = 0;
  for (size_t i = open; i < rec.size(); i++) {
    if (mask[i]) continue;
    if (rec[i] == '(') depth++;
    if (rec[i] == ')' && --depth == 0) return i;
  }
  return std::string::npos;
}

// Positions of a word outside quotes.
std::vector<size_t> find_all(const std::string &rec, const std::vector<bool> &mask, const std::string &word) {
  std::vector<size_t> out;
  // Only the first character of a hit is looked up in the mask, which is enough to drop words that
  // begin inside a quoted name.
  for (size_t p = rec.find(word); p != std::string::npos; p = rec.find(word, p + 1))
    if (!mask[p]) out.push_back(p);
  return out;
}

bool is_point(const std::string &s) {
  const std::string t = trim(s);
  // The shortest point, such as (1,2), has five characters.
  if (t.size() < 5 || t.front() != '(' || t.back() != ')') return false;
  auto f = fields(t.substr(1, t.size() - 2));
  return f.size() == 2 && is_int(f[0]) && is_int(f[1]);
}

// One primitive of a LAYER record: a known name and its arguments.
std::string primitive_fault(const std::string &prim) {
  const std::string p = trim(prim);
  const size_t open = p.find(" (");
  if (open == std::string::npos || p.back() != ')') return "primitive expected: " + p.substr(0, 40);
  const std::string name = p.substr(0, open);
  // For "ROUND (1,2,3)" open is 5, so the arguments start at 7 and are 13 - 5 - 3 = 5 characters
  // long: 1,2,3. The three taken off are the blank and the two parentheses.
  auto args = fields(p.substr(open + 2, p.size() - open - 3));
  auto all_ints = [&](size_t n) {
    if (args.size() != n) return false;
    for (const auto &a : args)
      if (!is_int(a)) return false;
    return true;
  };
  // At least one point has to follow the first arguments, so a TRACK with its leading integer
  // alone fails, as does a POLYGON with no point.
  auto points_from = [&](size_t first) {
    if (args.size() <= first) return false;
    for (size_t i = first; i < args.size(); i++)
      if (!is_point(args[i])) return false;
    return true;
  };
  bool ok = false;
  if (name == "ROUND") ok = all_ints(3);
  else if (name == "CIRCLE" || name == "BLOCK") ok = all_ints(4);
  else if (name == "TRACK" || name == "LINE") ok = !args.empty() && is_int(args[0]) && points_from(1);
  else if (name == "POLYGON") ok = points_from(0);
  else if (name == "TEXT")
    ok = args.size() == 7 && is_int(args[0]) && is_int(args[1]) && is_int(args[2]);
  else
    return "unknown primitive " + name;
  return ok ? std::string() : "bad arguments of " + name + ": " + p.substr(0, 60);
}

// A layer number to check once LAYER_NAMES is known; extra allows the
// number after the last (PACKAGES on a step without a components layer).
struct layer_ref {
  int line, layer;
  bool extra;
};

// The LAYER records of a record: their layer numbers and primitives.
void check_layer_records(checker &c, int line, const std::string &rec, bool extra, std::vector<layer_ref> &refs) {
  const auto mask = quoted_mask(rec);
  for (size_t at : find_all(rec, mask, "LAYER (")) {
    // 7 is the length of "LAYER (", which puts p on the layer number. In LAYER (3 (ROUND
    // (0,0,10))) p is 7, the next " (" is at 8 and the primitive list opens at 9.
    size_t p = at + 7;
    const size_t blank = rec.find(" (", p);
    if (blank == std::string::npos || !is_int(rec.substr(p, blank - p))) {
      c.fault(line, "LAYER: layer number expected");
      continue;
    }
    // Noted before the primitive list is looked at, so the layer number is still checked at the
    // end when the list turns out to be broken.
    refs.push_back({line, std::atoi(rec.c_str() + p), extra});
    const size_t open = blank + 1, close = closing(rec, mask, open);
    if (close == std::string::npos) {
      c.fault(line, "LAYER: primitive list not closed");
      continue;
    }
    const std::string body = rec.substr(open + 1, close - open - 1);
    // An empty list is allowed. Without this test fields() would return one empty field and
    // primitive_fault would report it.
    if (trim(body).empty()) continue;
    for (const auto &prim : fields(body)) {
      const std::string fault = primitive_fault(prim);
      if (!fault.empty()) c.fault(line, "LAYER: " + fault);
    }
  }
}

// PACKAGES: the pins numbered from 1 and the PAD records' padstacks.
void check_package(checker &c, int line, const std::string &rec, std::vector<std::pair<int, int>> &stacks) {
  const auto mask = quoted_mask(rec);
  auto pins = find_all(rec, mask, "(PINS");
  if (pins.size() != 1) {
    c.fault(line, "PACKAGES: one pin list expected");
  } else {
    const size_t close = closing(rec, mask, pins[0]);
    // 5 is the length of "(PINS", so list holds what stands between that word and its closing
    // parenthesis.
    const std::string list = close == std::string::npos ? "" : rec.substr(pins[0] + 5, close - pins[0] - 5);
    int expect = 1;
    if (!trim(list).empty())
      for (const auto &pin : fields(list)) {
        const std::string t = trim(pin);
        if (t.empty() || t[0] != '(' || std::atoi(t.c_str() + 1) != expect)
          c.fault(line, "PACKAGES: pin " + std::to_string(expect) + " expected");
        // expect advances after a mismatch too, so one wrong number does not make the later pins
        // fail: pins 1, 3, 3 give a single fault, for pin 2.
        expect++;
      }
  }
  // 6 is the length of ",PAD (", after which the padstack number stands. It is only noted here,
  // together with the line, and compared with the PAD_STACKS count at the end of zomt_check.
  for (size_t at : find_all(rec, mask, ",PAD (")) stacks.push_back({line, std::atoi(rec.c_str() + at + 6)});
}

// PAD_STACKS: the pairs (layer set, pad symbol) of a record.
std::vector<std::pair<int, int>> pad_pairs(const std::string &list) {
  std::vector<std::pair<int, int>> out;
  const std::string t = trim(list);
  // A malformed list, or one malformed pair in it, gives the single pair (-1, -1). No record has
  // such a number, so the reference checks in zomt_check report it. An empty list "()" is valid
  // and gives no pairs.
  if (t.size() < 2 || t.front() != '(' || t.back() != ')') return {{-1, -1}};
  const std::string inner = t.substr(1, t.size() - 2);
  if (trim(inner).empty()) return out;
  for (const auto &pair : fields(inner)) {
    if (!is_point(pair)) return {{-1, -1}};
    const std::string p = trim(pair);
    auto f = fields(p.substr(1, p.size() - 2));
    out.push_back({std::atoi(f[0].c_str()), std::atoi(f[1].c_str())});
  }
  return out;
}

}   // namespace

// Works in two passes: the walk over the lines checks the grammar, counts records and notes each
// reference with its line, and the loops after it compare the references with the final counts.
// That way a reference can be resolved even when sections stand out of order.
std::vector<std::string> zomt_check(const std::string &text) {
  checker c;
  std::vector<std::string> lines;
  {
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) {
      if (!l.empty() && l.back() == '\r') l.pop_back();   // CR LF line ends
      lines.push_back(l);
    }
  }
  // Each entry is a prefix that its line must start with, which leaves the text after "REV " free.
  // An empty entry would match any line as a prefix, so the loop below asks for an empty line
  // there.
  static const char *const header[] = {";", "", ":KESTRAVIN ZOMT REV ", "", ":UNITS = 1/100000 INCH;", "",
                                       ":NOTRACE", ":NOAUTOCOG", ":NO_PAD_STACK_GROUP", ""};
  size_t at = 0;
  for (const char *h : header) {
    const std::string want = h;
    if (at >= lines.size() || lines[at].compare(0, want.size(), want) != 0 || (want.empty() && !lines[at].empty()))
      c.fault((int)at + 1, "header line \"" + want + "\" expected");
    at++;
  }
  int last_order = -1;
  int num_parts = 0, num_layers = 0;
  std::vector<std::pair<int, int>> nodes;   // (line, part) to resolve
  std::vector<std::pair<int, int>> partners;
  int num_pad_symbols = 0, num_layer_sets = 0;
  struct stack_rec {
    std::string name;
    std::vector<std::pair<int, int>> pairs;
  };
  std::vector<stack_rec> pad_stacks;
  // Holds an index into pad_stacks rather than a pointer, since the vector may move its elements
  // as it grows.
  std::map<std::string, size_t> first_stack;        // name -> its first record
  std::vector<std::pair<int, int>> stack_refs;      // (line, PAD_STACKS record) of PADS and PACKAGES
  std::vector<std::pair<int, std::pair<int, int>>> pair_refs;   // (line, pair)
  std::vector<layer_ref> layer_refs;
  bool eof = false;
  while (at < lines.size()) {
    const std::string &l = lines[at];
    if (l == ":EOF") {
      eof = true;
      // getline gives no extra line for a line break at the end of the text, so :EOF followed by
      // one break is still the last line.
      if (at + 1 != lines.size()) c.fault((int)at + 2, "text after :EOF");
      break;
    }
    if (l.size() < 2 || l[0] != ':') {
      // Only this line is skipped, and the walk looks for a section again at the next one.
      c.fault((int)at + 1, "section line expected: " + l);
      at++;
      continue;
    }
    const std::string name = l.substr(1);
    const int order = order_of(name);
    if (order < 0) c.fault((int)at + 1, "unknown section " + name);
    // An equal rank means the section came twice. Sections left out are no fault, since ranks only
    // have to rise.
    if (order >= 0 && order <= last_order) c.fault((int)at + 1, "section out of order: " + name);
    // Keeps the highest rank so far: a section out of place does not lower the mark, and an
    // unknown one, with rank -1, leaves it alone.
    last_order = std::max(last_order, order);
    at++;
    int expect = 1;
    std::string rec;
    int rec_line = 0;
    while (at < lines.size() && lines[at] != ":EOD") {
      const std::string &r = lines[at];
      // Faults of a record that runs over several lines are reported at its first line.
      if (rec.empty()) rec_line = (int)at + 1;
      rec += r;
      at++;
      // Blank lines before a record add nothing and are passed over.
      if (rec.empty()) continue;
      if (rec.back() != ';') continue;   // a record may run over several lines
      if (!quotes_balanced(rec)) c.fault(rec_line, "unbalanced quotes");
      auto f = fields(rec);
      if (is_numbered(name)) {
        // The expected number follows the record's position, not the number read, so a single
        // wrong number gives a single fault.
        if (std::atoi(f[0].c_str()) != expect) c.fault(rec_line, name + ": record " + std::to_string(expect) + " expected");
        expect++;
      }
      if (name == "PARTS") {
        num_parts++;
        if (f.size() != 8) c.fault(rec_line, "PARTS: 8 fields expected");
      } else if (name == "LAYER_NAMES") {
        num_layers++;
        if (f.size() != 5) c.fault(rec_line, "LAYER_NAMES: 5 fields expected");
        else partners.push_back({rec_line, std::atoi(f[3].c_str())});
      } else if (name == "PAD_SYMBOLS") {
        num_pad_symbols++;
      } else if (name == "LAYER_SETS") {
        num_layer_sets++;
      } else if (name == "PAD_STACKS") {
        if (f.size() != 5 || f[3].size() != 1) {
          c.fault(rec_line, "PAD_STACKS: 5 fields expected");
        } else {
          // The last field of a complete record still ends in ';', which is cut off because
          // pad_pairs wants the closing parenthesis at the end.
          stack_rec s{f[1], pad_pairs(f[4].substr(0, f[4].size() - 1))};
          for (const auto &p : s.pairs) pair_refs.push_back({rec_line, p});
          auto first = first_stack.find(s.name);
          if (first == first_stack.end()) {
            first_stack.emplace(s.name, pad_stacks.size());
          } else {   // a rotated copy: the turned symbol of each pair
            // A later record of the same name must have the same layer sets in the same order,
            // each with the symbol numbered one higher: (1,4),(2,6) asks for (1,5),(2,7). The
            // comparison is with the first record of the name, not the one before. The reference
            // must not outlive this block, as the push_back below may move the elements.
            const auto &plain = pad_stacks[first->second].pairs;
            bool turned = plain.size() == s.pairs.size();
            for (size_t k = 0; turned && k < plain.size(); k++)
              turned = plain[k].first == s.pairs[k].first && plain[k].second + 1 == s.pairs[k].second;
            if (!turned) c.fault(rec_line, "PAD_STACKS: rotated copy of " + s.name + " without the turned symbols");
          }
          pad_stacks.push_back(s);
        }
      } else if (name == "PADS") {
        if (f.size() != 3) c.fault(rec_line, "PADS: 3 fields expected");
        else stack_refs.push_back({rec_line, std::atoi(f[1].c_str())});
      } else if (name == "PACKAGES") {
        // Adds to the same stack_refs as PADS, so both kinds of reference go through one check at
        // the end.
        check_package(c, rec_line, rec, stack_refs);
        check_layer_records(c, rec_line, rec, true, layer_refs);
      } else if (name == "LAYERS") {
        check_layer_records(c, rec_line, rec, false, layer_refs);
      } else if (name == "NETS") {
        size_t open = rec.find(" (");
        if (open == std::string::npos) c.fault(rec_line, "NETS: node list expected");
        else {
          // Drops the blank and the outer parenthesis, so that each '(' left opens a node: from
          // ((2,1),(3,4)); the loop reads part 2 pin 1 and part 3 pin 4.
          std::string list = rec.substr(open + 2);
          for (size_t p = list.find('('); p != std::string::npos; p = list.find('(', p + 1)) {
            int part = std::atoi(list.c_str() + p + 1);
            size_t comma = list.find(',', p);
            // A node without a comma gets pin 0 and is reported by the test for pins below 1.
            int pin = comma == std::string::npos ? 0 : std::atoi(list.c_str() + comma + 1);
            nodes.push_back({rec_line, part});
            if (pin < 1) c.fault(rec_line, "NETS: pin number below 1");
          }
        }
      }
      rec.clear();
    }
    // Text left here was never closed by a ';' before :EOD or the end of the file, so none of the
    // record checks have seen it.
    if (!rec.empty()) c.fault(rec_line, name + ": record not ended by ';'");
    if (at >= lines.size()) {
      c.fault((int)at, name + ": no :EOD");
      break;
    }
    at++;
    if (at >= lines.size() || !lines[at].empty()) c.fault((int)at + 1, "empty line after :EOD expected");
    at++;
  }
  if (!eof) c.fault((int)lines.size(), ":EOF missing");
  for (const auto &n : nodes)
    if (n.second < 1 || n.second > num_parts) c.fault(n.first, "NETS: node names no PARTS record");
  // 0 passes here, unlike in the other reference checks, where numbers start at 1.
  for (const auto &p : partners)
    if (p.second < 0 || p.second > num_layers) c.fault(p.first, "LAYER_NAMES: partner outside the table");
  for (const auto &p : pair_refs) {
    if (p.second.first < 1 || p.second.first > num_layer_sets)
      c.fault(p.first, "PAD_STACKS: pair names no LAYER_SETS record");
    if (p.second.second < 1 || p.second.second > num_pad_symbols)
      c.fault(p.first, "PAD_STACKS: pair names no PAD_SYMBOLS record");
  }
  // A field that holds no number was read as 0 by atoi and fails here as well.
  for (const auto &r : stack_refs)
    if (r.second < 1 || r.second > (int)pad_stacks.size()) c.fault(r.first, "PAD names no PAD_STACKS record");
  // With four LAYER_NAMES records a LAYER in PACKAGES may name 1 to 5, one in LAYERS only 1 to 4.
  for (const auto &r : layer_refs)
    if (r.layer < 1 || r.layer > num_layers + (r.extra ? 1 : 0)) c.fault(r.line, "LAYER names no LAYER_NAMES record");
  // The reference faults come after those of the walk, so the list is not sorted by line number.
  return c.faults;
}

std::vector<std::string> zomt_check_file(const std::string &path) { return zomt_check(read_file(path)); }

std::string zomt_faults_text(const std::vector<std::string> &faults) {
  std::string s;
  for (const auto &f : faults) s += f + "\n";
  return s;
}

}   // namespace tavtest
