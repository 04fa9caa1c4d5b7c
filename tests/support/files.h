// File helpers of the tests: reading and writing whole files, the lines of a
// file whose every line must end in CR LF, and temporary folders that are
// removed again, so that a test run leaves nothing in the temporary folder.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace tavtest {

// The bytes of the file ("" when it cannot be read).
std::string read_file(const std::string &path);
// Writes bytes to path (its folders made as needed); returns the path.
std::string write_file(const std::string &path, const std::string &bytes);

// The lines of text without their line ends; every line must end in CR LF,
// the last one included, or the running test fails naming where.
std::vector<std::string> crlf_lines_of(const std::string &text, const std::string &where = "text");
// The same for the lines of a file.
std::vector<std::string> crlf_lines(const std::string &path);
// The names of the entries of a folder, sorted (none when it cannot be read).
std::vector<std::string> dir_names(const std::string &dir);

// The temporary folder of the tests: $TMPDIR, else /tmp (no trailing slash).
std::string temp_root();
// A folder of this test program, made on first use under temp_root() and
// removed with all it holds when the program ends.
const std::string &session_dir();
// The path of name in session_dir().
std::string temp_path(const std::string &name);

// A fresh folder of its own under temp_root() (named after name and made
// unique), removed with all it holds at the end.
struct temp_dir {
  std::filesystem::path path;
  explicit temp_dir(const std::string &name = "dir");
  ~temp_dir();
  temp_dir(const temp_dir &) = delete;
  temp_dir &operator=(const temp_dir &) = delete;
  // Writes bytes to rel (its folders made as needed); returns the path.
  std::string file(const std::string &rel, const std::string &bytes) const;
  std::string str() const { return path.string(); }
  std::string operator/(const std::string &rel) const { return (path / rel).string(); }
};

// File descriptors this process holds open now (/proc/self/fd).
int open_fd_count();

} // namespace tavtest
