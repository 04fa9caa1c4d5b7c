// File helpers of the tests (see files.h): whole-file reads and writes, CR LF
// line checks, and the temporary folders that are removed at the end.
#include "files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace tavtest {

// Moves whole files in binary mode, so the tests see bytes and line ends exactly as stored.
// Temporary folders all come from make_unique_dir: one is shared by the process, made on the first
// call of session_dir and removed at normal exit, and one belongs to each temp_dir object and goes
// with it. temp_path only forms a name in the shared folder, so the same name gives the same path
// throughout a run.
std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  // A file that cannot be opened gives an empty string, the same as an empty file.
  ss << in.rdbuf();
  return ss.str();
}

std::string write_file(const std::string &path, const std::string &bytes) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // file can be read at once.
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  return path;
}

std::vector<std::string> crlf_lines_of(const std::string &text, const std::string &where) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      ADD_FAILURE() << "last line without line end in " << where << ": " << text.substr(start);
      break;
    }
    // nl > start keeps an empty line from looking at the character before it. The text "a\r\nb\n"
    // gives "a" and "b", with a failure recorded for the second.
    bool cr = nl > start && text[nl - 1] == '\r';
    EXPECT_TRUE(cr) << "line without CR LF in " << where << ": " << text.substr(start, nl - start);
    lines.push_back(text.substr(start, nl - start - (cr ? 1 : 0)));
    start = nl + 1;
  }
  return lines;
}

std::vector<std::string> crlf_lines(const std::string &path) { return crlf_lines_of(read_file(path), path); }

std::vector<std::string> dir_names(const std::string &dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // With ec a missing folder gives an empty list instead of an exception. Directory order is
  // unspecified, hence the sort.
  for (const auto &e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string temp_root() {
  std::string t = ::testing::TempDir();
  while (t.size() > 1 && t.back() == '/') t.pop_back();
  return t;
}

namespace {
// A unique new folder under temp_root() whose name starts with prefix.
std::string make_unique_dir(const std::string &prefix) {
  std::string tmpl = temp_root() + "/" + prefix + "_XXXXXX";
  // mkdtemp overwrites the six X characters in place, so it needs a writable, null-terminated
  // copy.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    ADD_FAILURE() << "cannot make a folder like " << tmpl;
    return tmpl;
  }
  return buf.data();
}

struct session_folder {
  std::string path = make_unique_dir("tavtest");
  ~session_folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};
} // namespace

const std::string &session_dir() {
  static session_folder s;
  return s.path;
}

std::string temp_path(const std::string &name) { return session_dir() + "/" + name; }

temp_dir::temp_dir(const std::string &name) : path(make_unique_dir("tav_" + name)) {}

temp_dir::~temp_dir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path, ec);
}

std::string temp_dir::file(const std::string &rel, const std::string &bytes) const {
  return write_file((path / rel).string(), bytes);
}

int open_fd_count() {
  int n = 0;
  // The iterator holds a descriptor of its own while it counts, so compare two results rather than
  // rely on one.
  for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd")) (void)e, n++;
  return n;
}

} // namespace tavtest
