// Command execution: argument vectors without a shell, the shell service,
// and the hook-script runner.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "files.h"
#include "gen/gen.h"
#include "scr/scr.h"

namespace {
// Runs programs in three ways and checks what reached them: an argument vector passed directly, a
// command line given to the shell, and a hook script whose argument string is split by the
// library. The commands write to files in a scratch folder, which the tests then read back, so a
// changed or expanded argument shows up as different text.
struct scratch {
  std::string dir;
  scratch() {
    char name[GEN_PATH_MAX];
    EXPECT_EQ(gen__fs_tempname(nullptr, "exec_test", name), 0);
    dir = name;
    EXPECT_EQ(gen__fs_create_dir(dir.c_str(), 0700, 0, nullptr), 0);
  }
  std::string operator/(const std::string &rel) const { return dir + "/" + rel; }
  ~scratch() { gen__fs_deldir(dir.c_str(), 0); }
};
using tavtest::read_file;
} // namespace

TEST(GenExec, ArgumentsReachTheProgramUnchanged) {
  scratch s;
  std::string out = s / "out";
  // Shell characters in an argument are data, not syntax.
  std::string script = "printf '%s|' \"$@\" > " + out;
  // With sh -c, the word after the script becomes $0. The "x" fills that place, so that "$@"
  // starts at a1.
  char sh[] = "sh", c[] = "-c", zero[] = "x";
  std::string a1 = "a b", a2 = "$(touch " + (s / "pwned") + ")", a3 = ";rm -rf /;";
  char *argv[] = {sh, c, script.data(), zero, a1.data(), a2.data(), a3.data(), nullptr};
  ASSERT_EQ(gen__unix_execute("sh", -1, -1, argv, 1), 0);
  EXPECT_EQ(read_file(out), "a b|" + a2 + "|;rm -rf /;|");
  // Type 0 means nothing exists at the path, so $(touch ...) was not run.
  EXPECT_EQ(gen__fs_file_type((s / "pwned").c_str()), 0);
}

TEST(GenExec, ExitCodesAndMissingPrograms) {
  char sh[] = "sh", c[] = "-c", cmd[] = "exit 3";
  char *argv[] = {sh, c, cmd, nullptr};
  // A non-zero exit comes back as GEN_ERR_EXEC; the code itself has to be fetched separately.
  EXPECT_EQ(gen__unix_execute("sh", -1, -1, argv, 1), GEN_ERR_EXEC);
  EXPECT_EQ(gen__unix_last_exit_code(), 3);
  char prog[] = "/no/such/program";
  char *argv2[] = {prog, nullptr};
  EXPECT_EQ(gen__unix_execute(prog, -1, -1, argv2, 1), GEN_ERR_EXEC);
  EXPECT_EQ(gen__unix_execute(nullptr, -1, -1, argv2, 1), GEN_ERR_INTERNAL);
}

TEST(GenExec, ShellServiceRunsCommandLines) {
  scratch s;
  char q[GEN_PATH_MAX];
  std::string weird = s / "it's a file";
  // The name holds blanks and an apostrophe, so it must be quoted before it goes into a command
  // line.
  ASSERT_EQ(gen__com_shell_quote(weird.c_str(), q, sizeof q), 0);
  ASSERT_EQ(gen__com_system(("echo hi > " + std::string(q)).c_str()), 0);
  EXPECT_EQ(read_file(weird), "hi\n");
  EXPECT_EQ(gen__com_system("exit 1"), GEN_ERR_EXEC);
  // In the background: returns at once, the command still runs.
  ASSERT_EQ(gen__com_system(("sleep 0.2; touch " + std::string(q) + ".bg &").c_str()), 0);
}

TEST(GenExec, HookScriptGetsSplitArgumentsWithoutAShell) {
  scratch s;
  std::string hook = s / "get_layers";
  std::ofstream(hook) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$1\"\nexit 4\n";
  ASSERT_EQ(chmod(hook.c_str(), 0755), 0);
  std::string out = s / "answer";
  std::string args = out + " top signal board 1 2 $(date) job1";
  int status = -1;
  // The run itself succeeds and returns 0 although the script exits with 4, which goes to status.
  // The string is split at blanks, so the scratch path must not contain one.
  ASSERT_EQ(scr__main_run(hook.c_str(), -1, args.c_str(), 0, 0, 0, 0, &status), 0);
  EXPECT_EQ(status, 4);
  EXPECT_EQ(read_file(out), out + "\ntop\nsignal\nboard\n1\n2\n$(date)\njob1\n");
  // Not executable: run by sh, same arguments.
  std::string plain = s / "plain";
  std::ofstream(plain) << "echo \"$#\" > \"$1\"\n";
  // Two blanks separate like one: the script counts out, a and b, which makes 3.
  ASSERT_EQ(scr__main_run(plain.c_str(), -1, (out + " a  b").c_str(), 0, 0, 0, 0, &status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(out), "3\n");
  EXPECT_EQ(scr__main_run((s / "missing").c_str(), -1, "", 0, 0, 0, 0, &status), GEN_ERR_NOT_FOUND);
}
