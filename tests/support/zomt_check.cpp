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
const char *const numbered[] = {"BOARD_DATA", "PARTS", "LAYER_NAMES", "LAYER_SETS", "FONTS"};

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

bool quotes_balanced(const std::string &rec) {
  bool quoted = false;
  for (size_t i = 0; i < rec.size(); i++)
    if (rec[i] == '"' && quote_toggles(rec, i, quoted)) quoted = !quoted;
  return !quoted;
}

// Fields split at commas outside quotes and outside parentheses.
std::vector<std::string> fields(const std::string &rec) {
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

struct checker {
  std::vector<std::string> faults;
  void fault(int line, const std::string &what) { faults.push_back("line " + std::to_string(line) + ": " + what); }
};

}   // namespace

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
  bool eof = false;
  while (at < lines.size()) {
    const std::string &l = lines[at];
    if (l == ":EOF") {
      eof = true;
      if (at + 1 != lines.size()) c.fault((int)at + 2, "text after :EOF");
      break;
    }
    if (l.size() < 2 || l[0] != ':') {
      c.fault((int)at + 1, "section line expected: " + l);
      at++;
      continue;
    }
    const std::string name = l.substr(1);
    const int order = order_of(name);
    if (order < 0) c.fault((int)at + 1, "unknown section " + name);
    if (order >= 0 && order <= last_order) c.fault((int)at + 1, "section out of order: " + name);
    last_order = std::max(last_order, order);
    at++;
    int expect = 1;
    std::string rec;
    int rec_line = 0;
    while (at < lines.size() && lines[at] != ":EOD") {
      const std::string &r = lines[at];
      if (rec.empty()) rec_line = (int)at + 1;
      rec += r;
      at++;
      if (rec.empty()) continue;
      if (rec.back() != ';') continue;   // a record may run over several lines
      if (!quotes_balanced(rec)) c.fault(rec_line, "unbalanced quotes");
      auto f = fields(rec);
      if (is_numbered(name)) {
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
      } else if (name == "NETS") {
        size_t open = rec.find(" (");
        if (open == std::string::npos) c.fault(rec_line, "NETS: node list expected");
        else {
          std::string list = rec.substr(open + 2);
          for (size_t p = list.find('('); p != std::string::npos; p = list.find('(', p + 1)) {
            int part = std::atoi(list.c_str() + p + 1);
            size_t comma = list.find(',', p);
            int pin = comma == std::string::npos ? 0 : std::atoi(list.c_str() + comma + 1);
            nodes.push_back({rec_line, part});
            if (pin < 1) c.fault(rec_line, "NETS: pin number below 1");
          }
        }
      }
      rec.clear();
    }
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
  for (const auto &p : partners)
    if (p.second < 0 || p.second > num_layers) c.fault(p.first, "LAYER_NAMES: partner outside the table");
  return c.faults;
}

std::vector<std::string> zomt_check_file(const std::string &path) { return zomt_check(read_file(path)); }

std::string zomt_faults_text(const std::vector<std::string> &faults) {
  std::string s;
  for (const auto &f : faults) s += f + "\n";
  return s;
}

}   // namespace tavtest
