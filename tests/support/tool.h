// Running the host program from tests: build/tools/tav/tav with a command
// line, its exit code and what it printed. Output is caught in a temporary
// folder that is removed again.
#pragma once
#include <string>

namespace tavtest {

// What one run gave: the exit code (-1 when the program did not exit on its
// own), standard output, and standard error (empty when merged into out).
struct tool_result {
  int code = -1;
  std::string out, err;
};

// Runs the host program with args, a shell word list that the caller quotes.
// With merge, standard error goes into out as it comes (as "2>&1" does).
tool_result run_tav(const std::string &args, bool merge = false);

// The path of the built host program, for tests that form a command line of
// their own (pipes, environment words).
std::string tool_path();

// Quotes text as one shell word.
std::string shell_quote(const std::string &text);

// Imports an IPC-2581 document of the shared data folder (compressed, as
// "ipc2581/testcase3-revc-full.xml.zst") into job of the database at db_path
// with the host program; the document is unpacked beside the database.
tool_result import_shared_ipc2581(const std::string &db_path, const std::string &rel, const std::string &job);

} // namespace tavtest
