// Checker of IPC-D-356, TTI and NTD files (see ipc356_check.h): written from
// the column layout of the formats, independent of the writer's codec, so
// that a fault of the codec shows here.
#include "ipc356_check.h"

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "files.h"

namespace tavtest {
namespace {

// Splits a file into lines, walks them with a few state flags and gathers the faults as text, so
// that the walk goes on past a bad line. ipc356_check first looks for the TTI mark, then hands
// each full record to the column checks, which return their first fault or an empty text; names
// met on the way are compared with the name table at the end. ntd_check has its own walk over the
// header, Layer and Signal lines.
struct faults {
  std::ostringstream out;
  void add(size_t line, const std::string &what, const std::string &text) {
    out << "line " << line << ": " << what << ": " << text << "\n";
  }
};

// Lines without their CR LF; a line without it is a fault.
std::vector<std::string> lines_of(const std::string &text, faults &f) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    bool cr = nl > start && text[nl - 1] == '\r';
    std::string l = text.substr(start, nl - start - (cr ? 1 : 0));
    // A last line without a line feed is a fault even when it ends in CR. Text ending in CR LF
    // gives no extra empty line.
    if (!cr || nl == text.size()) f.add(lines.size() + 1, "no CR LF line end", l);
    lines.push_back(l);
    start = nl + 1;
  }
  return lines;
}

bool digits(const std::string &s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}
// Also true for an empty text.
bool blank(const std::string &s) { return s.find_first_not_of(' ') == std::string::npos; }
// Both columns are 1-based and inclusive: col(r, 4, 17) is 14 characters from index 3. A start
// beyond the end of the text throws, so callers make sure of the length first.
std::string col(const std::string &r, int from, int to) { return r.substr((size_t)from - 1, (size_t)(to - from + 1)); }

// Only the first three characters count, so a cut-off record is still taken for one and reported
// as too short.
bool is_record(const std::string &l) {
  return l.size() >= 3 && (l[0] == '3' || l[0] == 'C') &&
         (l.compare(1, 2, "17") == 0 || l.compare(1, 2, "27") == 0 || l.compare(1, 2, "67") == 0);
}

// The signed coordinates of columns 42-57.
std::string check_xy(const std::string &r) {
  // Index 41 is column 42. X+012500Y-003000 fills columns 42-57: a letter, a sign and six digits,
  // twice.
  if (r[41] != 'X' || r[49] != 'Y') return "coordinate letters";
  if ((r[42] != '+' && r[42] != '-') || (r[50] != '+' && r[50] != '-')) return "coordinate signs";
  if (!digits(col(r, 44, 49)) || !digits(col(r, 52, 57))) return "coordinate digits";
  return "";
}

std::string check_test_record(const std::string &r) {
  // The name must start in column 4; a leading blank is a fault even when the rest is filled.
  if (blank(col(r, 4, 17)) || r[3] == ' ') return "net name in columns 4-17";
  if (!blank(col(r, 18, 20))) return "columns 18-20 not blank";
  std::string type = col(r, 21, 26);
  if (type != "      " && type != "VIA   " && type != "FIDIC " && type != "TEST  ") return "type in columns 21-26";
  if (!blank(col(r, 27, 31))) return "columns 27-31 not blank";
  if (r[31] != ' ' && r[31] != 'M') return "mid-point mark in column 32";
  // D in column 33 calls for four digits and P or U behind it, as in D0350P; without it all of
  // columns 33-38 must be blank.
  bool drilled = r[32] == 'D';
  if (drilled) {
    if (!digits(col(r, 34, 37)) || (r[37] != 'P' && r[37] != 'U')) return "hole in columns 34-38";
  } else if (!blank(col(r, 33, 38))) {
    return "columns 33-38 of an undrilled record";
  }
  // The second character is enough to tell 17 from 27 here, because 67 records go to the tooling
  // check.
  if (r[1] == '1' && !drilled) return "operation 17 without a hole";
  if (r[38] != 'A' || !digits(col(r, 40, 41))) return "access in columns 39-41";
  std::string xy = check_xy(r);
  if (!xy.empty()) return xy;
  std::string size = col(r, 58, 67);
  // The sizes may be left out as a whole, but not in part: X0600Y0000 fills the ten columns.
  if (!blank(size) && !(size[0] == 'X' && digits(size.substr(1, 4)) && size[5] == 'Y' && digits(size.substr(6, 4))))
    return "sizes in columns 58-67";
  if (!blank(col(r, 68, 72))) return "columns 68-72 not blank";
  if (r[72] != 'S' || r[73] < '0' || r[73] > '3') return "soldermask in columns 73-74";
  if (!blank(col(r, 75, 80))) return "columns 75-80 not blank";
  return "";
}

std::string check_tooling_record(const std::string &r) {
  // Unlike a test record, a tooling record must have a hole, and its access and soldermask fields
  // have one permitted value each.
  if (col(r, 4, 6) != "N/C" || !blank(col(r, 7, 32))) return "tooling name";
  if (r[32] != 'D' || !digits(col(r, 34, 37)) || (r[37] != 'P' && r[37] != 'U')) return "tooling hole";
  if (col(r, 39, 41) != "A00") return "tooling access";
  std::string xy = check_xy(r);
  if (!xy.empty()) return xy;
  if (!blank(col(r, 58, 72)) || col(r, 73, 74) != "S0" || !blank(col(r, 75, 80))) return "tooling columns 58-80";
  return "";
}

// Matches what follows column 80. For :D12:C:1:5:1 the groups are D, 1 and 1; the caller wants the
// two numbers equal.
const std::regex tti_tail(R"(:([DT])\d+:[CR]:(\d+):\d+:(\d+))");
// Matches a whole shape line; its two groups are layer indexes, which must also be equal.
const std::regex tti_shape(R"(C\$T\d+:(\d+):\d+:[CR]:X-?\d+Y-?\d+:X-?\d+Y-?\d+:\d+:\d+:\d+:(\d+))");

bool layer_ok(const std::string &index, int layers) {
  int i = std::stoi(index);
  // With layers 0 only the lower bound applies; with 4, the indexes 1 to 4 pass.
  return i >= 1 && (layers <= 0 || i <= layers);
}

} // namespace

std::string ipc356_rec(std::initializer_list<std::pair<int, std::string>> fields) {
  std::string r(80, ' ');
  // Fields are laid over the blanks, later ones over earlier ones. The length stays 80 as long as
  // no field runs past column 80.
  for (const auto &f : fields) r.replace((size_t)f.first - 1, f.second.size(), f.second);
  return r;
}

std::vector<std::string> ipc356_records(const std::vector<std::string> &lines, bool with_tail) {
  std::vector<std::string> r;
  // The size is tested before the characters are indexed. Without with_tail a longer line is left
  // out, not cut.
  for (const auto &l : lines)
    if ((l.size() == 80 || (with_tail && l.size() > 80)) && (l[0] == '3' || l[0] == 'C') &&
        (l[1] == '1' || l[1] == '2' || l[1] == '6'))
      r.push_back(with_tail ? l.substr(0, 80) : l);
  return r;
}

std::string ipc356_check(const std::string &path, int layers) {
  faults f;
  std::string text = read_file(path);
  if (text.empty()) return "empty or missing file " + path + "\n";
  std::vector<std::string> lines = lines_of(text, f);
  // The kind must be known before the walk, since it decides which records, tails and end lines
  // are faults.
  bool tti = false;
  for (const auto &l : lines)
    if (l == "C$4") tti = true;
  std::set<std::string> table_short, table_long, used;
  bool units = false, end = false, shapes = false;
  for (size_t i = 0; i < lines.size(); i++) {
    const std::string &l = lines[i];
    size_t n = i + 1;
    if (end) f.add(n, "line after the end record", l);
    // This test has to come early: further down, a line starting with C passes as a comment.
    if (l.rfind("C$T", 0) == 0) {
      std::smatch m;
      if (!tti) f.add(n, "shape record in a plain IPC-D-356 file", l);
      else if (!std::regex_match(l, m, tti_shape)) f.add(n, "shape record layout", l);
      else if (m[1] != m[2] || !layer_ok(m[1], layers)) f.add(n, "shape record layer", l);
      shapes = true;
      continue;
    }
    // Shape lines have left the loop body by now, so whatever arrives here after one is out of
    // place.
    if (shapes) f.add(n, "line after the shape records", l);
    if (l == "999") {
      if (tti) f.add(n, "end record in a TTI file", l);
      // The check at the top of the loop then reports any later line, a second 999 included.
      end = true;
      continue;
    }
    if (is_record(l)) {
      if (!units) f.add(n, "record before the units line", l);
      std::string rec = l.substr(0, 80), tail = l.size() > 80 ? l.substr(80) : "";
      if (rec.size() != 80) {
        f.add(n, "record shorter than 80 columns", l);
        // The column checks index up to column 80, so a short record must not reach them.
        continue;
      }
      bool tooling = l.compare(1, 2, "67") == 0;
      std::string why = tooling ? check_tooling_record(rec) : check_test_record(rec);
      if (!why.empty()) f.add(n, why, l);
      if (tti) {
        std::smatch m;
        // T has to go with a tooling record and D with a test record.
        if (!std::regex_match(tail, m, tti_tail)) f.add(n, "TTI tail", l);
        else if ((m[1] == "T") != tooling || m[2] != m[3] || !layer_ok(m[2], layers)) f.add(n, "TTI tail fields", l);
      } else if (!tail.empty()) {
        f.add(n, "record longer than 80 columns", l);
      }
      if (!tooling) {
        std::string name = col(rec, 4, 17);
        // Padding is removed so that the name compares equal to a table entry. For a blank name
        // npos + 1 is 0, which clears it.
        name.erase(name.find_last_not_of(' ') + 1);
        used.insert(name);
      }
      continue;
    }
    if (l.size() > 80) f.add(n, "line longer than 80 columns", l);
    if (l.rfind("P  UNITS CUST ", 0) == 0) {
      if (l != "P  UNITS CUST 0" && l != "P  UNITS CUST 1") f.add(n, "units line", l);
      units = true;
    } else if (l.rfind("P   ", 0) == 0) {
      // A name line: short name right-aligned in columns 5-14, long name from column 20.
      std::string shrt = l.size() >= 19 ? col(l, 5, 14) : "", lng = l.size() > 19 ? l.substr(19) : "";
      // The short name is padded on the left and the long one on the right, hence the two
      // different trims.
      shrt.erase(0, shrt.find_first_not_of(' '));
      lng.erase(lng.find_last_not_of(' ') + 1);
      // The empty tests come first: they stop a line under 19 columns before col reads it.
      if (shrt.empty() || lng.empty() || !blank(col(l, 15, 19))) f.add(n, "name line layout", l);
      if (!table_short.insert(shrt).second) f.add(n, "short name twice in the name table", l);
      if (!table_long.insert(lng).second) f.add(n, "long name twice in the name table", l);
    } else if (l == "C$4") {
      // the TTI mark
    } else if (l.empty() || l[0] != 'C') {
      // Such lines, empty ones included, are accepted only ahead of the units line.
      if (units) f.add(n, "line of no known kind", l);
    }
  }
  if (!units) f.add(0, "no units line", "");
  if (!tti && !end) f.add(lines.size(), "no end record 999 last", "");
  // Shortened names stand in the records for the names of the table.
  for (const auto &u : used)
    if (u.rfind("NNAME", 0) == 0 && !table_short.count(u)) f.add(0, "short name of no name line", u);
  return f.out.str();
}

std::string ntd_check(const std::string &path) {
  faults f;
  std::string text = read_file(path);
  if (text.empty()) return "empty or missing file " + path + "\n";
  std::vector<std::string> lines = lines_of(text, f);
  // The four header lines are indexed directly below.
  if (lines.size() < 4) return "fewer than four header lines\n";
  if (lines[0].rfind("Comment, ", 0) != 0) f.add(1, "first comment line", lines[0]);
  static const std::regex job_line(R"(Comment, Job : \S.* Step : \S.*)");
  if (!std::regex_match(lines[1], job_line)) f.add(2, "job and step line", lines[1]);
  if (lines[2] != "Units,English") f.add(3, "units line", lines[2]);
  if (lines[3] != "Sorted,No") f.add(4, "sort line", lines[3]);
  static const std::regex layer_line(R"(Layer,(\d+),(Component|Signal|Plane|Solder|Other))");
  static const std::regex number(R"(-?\d+)");
  int layers = 0;
  bool signals = false;
  for (size_t i = 4; i < lines.size(); i++) {
    const std::string &l = lines[i];
    std::smatch m;
    if (std::regex_match(l, m, layer_line)) {
      if (signals) f.add(i + 1, "layer line after the signals", l);
      // The increment counts the line whether or not its number fits. The count is later the upper
      // limit for the layer of a Signal line, so Layer lines must come first.
      if (std::stoi(m[1]) != ++layers) f.add(i + 1, "layer numbers not 1, 2, ...", l);
      continue;
    }
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(l);
    while (std::getline(in, field, ',')) fields.push_back(field);
    // getline gives no field after a final comma, so it is added here: "Signal,a," has three
    // fields, not two.
    if (!l.empty() && l.back() == ',') fields.push_back("");
    if (fields.size() != 8 || fields[0] != "Signal") {
      f.add(i + 1, "not a Layer line or a Signal line of eight fields", l);
      continue;
    }
    signals = true;
    if (fields[1].size() > 64) f.add(i + 1, "net name over 64 characters", l);
    bool nums = true;
    for (int k = 2; k <= 7; k++) nums = nums && std::regex_match(fields[(size_t)k], number);
    // The branches below convert fields 6 and 7, which is possible only once all six have matched
    // as numbers.
    if (!nums) f.add(i + 1, "numbers of the Signal line", l);
    else if (std::stoi(fields[6]) < 1 || std::stoi(fields[6]) > layers) f.add(i + 1, "layer number of no Layer line", l);
    else if (std::stoi(fields[7]) < 0) f.add(i + 1, "negative size", l);
  }
  return f.out.str();
}

} // namespace tavtest
