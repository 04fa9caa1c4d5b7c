// The format index docs/FORMATS.md against the code: every row of the input
// format tables and every "tav write" format has a row, the format ids, write
// names and files the index gives exist, and every row with a reader or a
// writer names the frame it runs in. The index's table parser lives here only.
#include <gtest/gtest.h>

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "data.h"
#include "files.h"
#include "tool.h"
#include "tav_formats.h"
#include "tav_inp_api.h"

namespace fs = std::filesystem;

namespace {

// One row of the index: its cells by column title, and its line in the file.
struct index_row {
  std::map<std::string, std::string> cells;
  int line = 0;
  const std::string &cell(const std::string &column) const {
    static const std::string none;
    auto it = cells.find(column);
    return it == cells.end() ? none : it->second;
  }
};

struct format_index {
  std::vector<std::string> columns;
  std::vector<index_row> rows;
  std::vector<std::string> problems;   // rows that do not fit the header
};

// The columns whose cells hold files of the tree.
const char *const kFileColumns[] = {"reader", "writer", "codec", "tests", "fuzz", "benchmark", "frame"};

std::string trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

std::vector<std::string> split_cells(const std::string &line) {
  std::vector<std::string> cells;
  std::string inner = trim(line);
  if (inner.size() < 2 || inner.front() != '|' || inner.back() != '|') return cells;
  inner = inner.substr(1, inner.size() - 2);
  std::string cell;
  for (char c : inner) {
    if (c == '|') {
      cells.push_back(trim(cell));
      cell.clear();
    } else {
      cell += c;
    }
  }
  cells.push_back(trim(cell));
  return cells;
}

// The first table whose header names the columns "format" and "frame".
format_index parse_index(const std::string &text) {
  format_index index;
  std::istringstream in(text);
  std::string line;
  int num = 0;
  bool in_table = false;
  while (std::getline(in, line)) {
    num++;
    std::vector<std::string> cells = split_cells(line);
    if (!in_table) {
      std::set<std::string> titles(cells.begin(), cells.end());
      if (titles.count("format") && titles.count("frame")) {
        index.columns = cells;
        in_table = true;
        std::getline(in, line);   // the |---| line
        num++;
      }
      continue;
    }
    if (cells.empty()) break;   // the table ends at the first line that is not a row
    if (cells.size() != index.columns.size()) {
      index.problems.push_back("line " + std::to_string(num) + ": " + std::to_string(cells.size()) + " cells, the header has " +
                               std::to_string(index.columns.size()));
      continue;
    }
    index_row row;
    row.line = num;
    for (size_t i = 0; i < cells.size(); i++) row.cells[index.columns[i]] = cells[i];
    index.rows.push_back(row);
  }
  return index;
}

// The texts in backticks of a cell.
std::vector<std::string> backticked(const std::string &cell) {
  std::vector<std::string> out;
  for (size_t at = cell.find('`'); at != std::string::npos;) {
    size_t end = cell.find('`', at + 1);
    if (end == std::string::npos) break;
    out.push_back(cell.substr(at + 1, end - at - 1));
    at = cell.find('`', end + 1);
  }
  return out;
}

bool is_path(const std::string &token) { return token.find('/') != std::string::npos && token.find(' ') == std::string::npos; }

std::vector<std::string> paths_of(const std::string &cell) {
  std::vector<std::string> out;
  for (const std::string &t : backticked(cell))
    if (is_path(t)) out.push_back(t);
  return out;
}

std::string where(const index_row &row) { return "line " + std::to_string(row.line) + " (" + row.cell("format") + ")"; }

// Input-table format names that no row lists among its format ids.
std::vector<std::string> missing_input_rows(const format_index &index, const std::vector<std::string> &names) {
  std::set<std::string> listed;
  for (const index_row &row : index.rows)
    for (const std::string &id : backticked(row.cell("format ids"))) listed.insert(id);
  std::vector<std::string> out;
  for (const std::string &n : names)
    if (!listed.count(n)) out.push_back(n);
  return out;
}

// "tav write" formats that no row's command names.
std::vector<std::string> missing_write_formats(const format_index &index, const std::vector<std::string> &names) {
  std::set<std::string> listed;
  for (const index_row &row : index.rows)
    for (const std::string &c : backticked(row.cell("`tav` command")))
      if (c.rfind("tav write ", 0) == 0) listed.insert(c.substr(10));
  std::vector<std::string> out;
  for (const std::string &n : names)
    if (!listed.count(n)) out.push_back(n);
  return out;
}

// Format ids and "tav write" names of the index that the code does not know.
std::vector<std::string> unknown_names(const format_index &index, const std::set<std::string> &format_names,
                                       const std::set<std::string> &write_names) {
  std::vector<std::string> out;
  for (const index_row &row : index.rows) {
    for (const std::string &id : backticked(row.cell("format ids")))
      if (!format_names.count(id)) out.push_back(where(row) + ": format id " + id);
    for (const std::string &c : backticked(row.cell("`tav` command")))
      if (c.rfind("tav write ", 0) == 0 && !write_names.count(c.substr(10)))
        out.push_back(where(row) + ": " + c);
  }
  return out;
}

// A path of the tree exists; a '*' in its last part matches any characters
// and at least one file must match.
bool path_exists(const fs::path &root, const std::string &rel) {
  fs::path p = root / rel;
  std::string name = p.filename().string();
  if (name.find('*') == std::string::npos) return fs::exists(p);
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(p.parent_path(), ec))
    if (fnmatch(name.c_str(), e.path().filename().string().c_str(), 0) == 0) return true;
  return false;
}

std::vector<std::string> missing_files(const format_index &index, const fs::path &root) {
  std::vector<std::string> out;
  for (const index_row &row : index.rows)
    for (const char *column : kFileColumns)
      for (const std::string &p : paths_of(row.cell(column)))
        if (!path_exists(root, p)) out.push_back(where(row) + ": " + column + " " + p);
  return out;
}

// A row with reader files names the reader's frame ("reader: ..." with a
// file), and one with writer files the writer's.
std::vector<std::string> rows_without_frame(const format_index &index) {
  std::vector<std::string> out;
  for (const index_row &row : index.rows) {
    const std::string &frame = row.cell("frame");
    for (const char *side : {"reader", "writer"}) {
      if (paths_of(row.cell(side)).empty()) continue;
      size_t at = frame.find(std::string(side) + ":");
      std::string part = at == std::string::npos ? "" : frame.substr(at, frame.find(';', at) - at);
      if (paths_of(part).empty()) out.push_back(where(row) + ": no " + side + " frame");
    }
  }
  return out;
}

std::string joined(const std::vector<std::string> &v) {
  std::string s;
  for (const std::string &x : v) s += "\n  " + x;
  return s;
}

// The format names of every row of the three input format tables.
std::vector<std::string> input_table_names() {
  std::vector<std::string> names;
  for (const tav_fmt_act_struc *table : tav_inp_fmt_tables)
    for (const tav_fmt_act_struc *row = table; row->format != -1; row++) names.push_back(tav_format_names[row->format]);
  return names;
}

// The formats "tav write --help" lists: the indented lines after "FORMAT is one of:".
std::vector<std::string> write_format_names() {
  tavtest::tool_result r = tavtest::run_tav("write --help");
  EXPECT_EQ(r.code, 0) << r.err;
  std::vector<std::string> names;
  std::istringstream in(r.out);
  std::string line;
  bool listing = false;
  while (std::getline(in, line)) {
    if (line.find("FORMAT is one of:") != std::string::npos) {
      listing = true;
      continue;
    }
    if (!listing) continue;
    if (line.rfind("  ", 0) != 0 || line.size() < 3 || line[2] == ' ') break;
    names.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  return names;
}

struct FormatIndex : ::testing::Test {
  static void SetUpTestSuite() {
    std::string text = tavtest::read_file(tavtest::source_file("docs/FORMATS.md"));
    ASSERT_FALSE(text.empty()) << "docs/FORMATS.md cannot be read";
    index = parse_index(text);
  }
  static format_index index;
};
format_index FormatIndex::index;

TEST_F(FormatIndex, TableHasItsColumnsAndEveryRowFits) {
  for (const char *column : {"format", "direction", "format ids", "reader", "writer", "codec", "`tav` command", "tests",
                             "fuzz", "benchmark", "frame"})
    EXPECT_NE(std::find(index.columns.begin(), index.columns.end(), column), index.columns.end())
        << "no column " << column;
  EXPECT_TRUE(index.problems.empty()) << joined(index.problems);
  EXPECT_FALSE(index.rows.empty());
}

TEST_F(FormatIndex, EveryInputTableRowAndWriteFormatHasARow) {
  std::vector<std::string> input = input_table_names(), write = write_format_names();
  ASSERT_FALSE(input.empty());
  ASSERT_FALSE(write.empty()) << "tav write --help lists no format";
  EXPECT_TRUE(missing_input_rows(index, input).empty())
      << "input formats without a row in docs/FORMATS.md:" << joined(missing_input_rows(index, input));
  EXPECT_TRUE(missing_write_formats(index, write).empty())
      << "tav write formats without a row in docs/FORMATS.md:" << joined(missing_write_formats(index, write));
}

TEST_F(FormatIndex, NamesAndFilesItGivesExist) {
  std::set<std::string> formats(tav_format_names, tav_format_names + TAV_NUM_FORMATS);
  std::vector<std::string> w = write_format_names();
  std::set<std::string> write(w.begin(), w.end());
  EXPECT_TRUE(unknown_names(index, formats, write).empty()) << joined(unknown_names(index, formats, write));
  EXPECT_TRUE(missing_files(index, tavtest::source_file("")).empty())
      << "files named in docs/FORMATS.md that do not exist:" << joined(missing_files(index, tavtest::source_file("")));
}

TEST_F(FormatIndex, EveryReaderAndWriterNamesItsFrame) {
  EXPECT_TRUE(rows_without_frame(index).empty()) << joined(rows_without_frame(index));
}

// The checks on a small index with one fault of each kind, so that a check
// that passes everything shows.
TEST(FormatIndexChecks, FindEachFaultOfASmallIndex) {
  tavtest::temp_dir tree("formats_index");
  tree.file("r/a.cpp", "");
  tree.file("r/b_one.cpp", "");
  const std::string text =
      "intro\n\n"
      "| format | format ids | reader | writer | `tav` command | frame |\n"
      "|---|---|---|---|---|---|\n"
      "| A | `A1` | `r/a.cpp` | `r/b_*.cpp` | `tav write a` | reader: `r/a.cpp`; writer: `r/a.cpp` |\n"
      "| B | `B1`, `Nope` | — | `r/gone.cpp`, `r/c_*.cpp` | `tav write zz` | reader: `r/a.cpp` |\n"
      "| C | `C1` | `r/a.cpp` | — | `tav input` | writer: `r/a.cpp` |\n"
      "| D | too few |\n"
      "\nafter the table | not a row |\n";
  format_index idx = parse_index(text);
  ASSERT_EQ(idx.rows.size(), 3u);
  EXPECT_EQ(idx.problems.size(), 1u);   // row D
  EXPECT_EQ(missing_input_rows(idx, {"A1", "C1", "D1"}), std::vector<std::string>{"D1"});
  EXPECT_EQ(missing_write_formats(idx, {"a", "b"}), std::vector<std::string>{"b"});
  EXPECT_EQ(unknown_names(idx, {"A1", "B1", "C1"}, {"a"}),
            (std::vector<std::string>{"line 6 (B): format id Nope", "line 6 (B): tav write zz"}));
  EXPECT_EQ(missing_files(idx, tree.path),
            (std::vector<std::string>{"line 6 (B): writer r/gone.cpp", "line 6 (B): writer r/c_*.cpp"}));
  EXPECT_EQ(rows_without_frame(idx),
            (std::vector<std::string>{"line 6 (B): no writer frame", "line 7 (C): no reader frame"}));
}

} // namespace
