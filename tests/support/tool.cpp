// Running the host program from tests (see tool.h). TAV_TOOL_PATH is set by
// tests/CMakeLists.txt to the built program.
#include "tool.h"

#include <sys/wait.h>

#include <cstdlib>

#include "data.h"
#include "files.h"

namespace tavtest {

// Nothing inside single quotes is special to the shell, so an inner one has to close the text, add
// an escaped quote and open it again: a'b becomes 'a'\''b'.
std::string shell_quote(const std::string &text) {
  std::string q = "'";
  for (char c : text) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

std::string tool_path() { return TAV_TOOL_PATH; }

tool_result run_tav(const std::string &args, bool merge) {
  temp_dir d("run");
  std::string out = d / "stdout", err = d / "stderr";
  // args goes in unquoted so that the shell splits it into words; standard input from /dev/null
  // keeps a run from waiting for typed input.
  std::string cmd = shell_quote(TAV_TOOL_PATH) + " " + args + " </dev/null >" + shell_quote(out) +
                    (merge ? " 2>&1" : " 2>" + shell_quote(err));
  int st = std::system(cmd.c_str());
  tool_result r;
  // system() gives a wait status, from which the exit code must be extracted; -1 stands for a
  // child that could not be created or did not exit normally.
  r.code = st != -1 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = read_file(out);
  if (!merge) r.err = read_file(err);
  return r;
}

tool_result import_shared_ipc2581(const std::string &db_path, const std::string &rel, const std::string &job) {
  std::string xml = db_path + "/" + job + ".xml";
  std::string unzip = "zstd -dqf " + shell_quote(shared_data(rel)) + " -o " + shell_quote(xml);
  if (std::system(unzip.c_str()) != 0) return tool_result{-1, "", "zstd could not unpack " + rel};
  return run_tav("--db " + shell_quote(db_path) + " --quiet import ipc2581 --job " + shell_quote(job) + " " +
                 shell_quote(xml));
}

} // namespace tavtest
