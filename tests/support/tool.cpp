// Running the host program from tests (see tool.h). TAV_TOOL_PATH is set by
// tests/CMakeLists.txt to the built program.
#include "tool.h"

#include <sys/wait.h>

#include <cstdlib>

#include "files.h"

namespace tavtest {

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
  std::string cmd = shell_quote(TAV_TOOL_PATH) + " " + args + " </dev/null >" + shell_quote(out) +
                    (merge ? " 2>&1" : " 2>" + shell_quote(err));
  int st = std::system(cmd.c_str());
  tool_result r;
  r.code = st != -1 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = read_file(out);
  if (!merge) r.err = read_file(err);
  return r;
}

} // namespace tavtest
