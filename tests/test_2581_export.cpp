// "tav export ipc2581" as a user runs it, and how the export leaves its
// folder when it fails or is killed: the document appears whole or not at
// all, and no temporary file stays behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "builder.h"
#include "files.h"
#include "ipc2581/tav_2581.h"
#include "small_board.h"
#include "tool.h"

namespace fs = std::filesystem;

namespace {
size_t entries(const fs::path &dir) {
  size_t n = 0;
  for (const auto &e : fs::directory_iterator(dir)) (void)e, n++;
  return n;
}
} // namespace

TEST(Ipc2581Export, HostProgramWritesReportsAndRefuses) {
  tavtest::scratch_db db;
  tavtest::small_board b = tavtest::make_small_board("cmd");
  ASSERT_EQ(dml__data_save(b.job), 0);
  tavtest::temp_dir out("exp");
  std::string base = "--db " + tavtest::shell_quote(db.path()) + " --quiet export ipc2581 --job cmd --dir ";
  tavtest::tool_result r = tavtest::run_tav(base + tavtest::shell_quote(out.str()));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, out.str() + "/cmd.xml\n");
  EXPECT_NE(tavtest::read_file(out.path / "cmd.xml").find("<Component refDes=\"R1\""), std::string::npos);
  EXPECT_EQ(entries(out.path), 1u);
  // An empty folder is refused (it would name the file-system root).
  r = tavtest::run_tav(base + "''");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("--dir"), std::string::npos) << r.err;
  // A failure names the path, and the folder when it is missing.
  std::string missing = out.str() + "/no/such";
  r = tavtest::run_tav(base + tavtest::shell_quote(missing));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find(missing + "/cmd.xml"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("output folder does not exist - " + missing), std::string::npos) << r.err;
  if (geteuid() != 0) {   // root writes anywhere
    fs::path ro = out.path / "ro";
    fs::create_directory(ro);
    chmod(ro.c_str(), 0500);
    r = tavtest::run_tav(base + tavtest::shell_quote(ro.string()));
    chmod(ro.c_str(), 0700);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(ro));
  }
}

// The export is killed while it writes (the file-size limit stops the
// process with SIGXFSZ at its first write past 1,000 bytes): neither the
// document nor a temporary file is left, and a document written earlier
// stays as it was.
TEST(Ipc2581Export, KilledExportLeavesTheFolderUnchanged) {
  tavtest::scratch_db db;
  tavtest::small_board b = tavtest::make_small_board("killed");
  tavtest::temp_dir out("exp");
  for (bool earlier : {false, true}) {
    if (earlier) tavtest::write_file(out.path / "killed.xml", "earlier document");
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      struct rlimit core = {0, 0}, size = {1000, 1000};
      setrlimit(RLIMIT_CORE, &core);
      setrlimit(RLIMIT_FSIZE, &size);
      signal(SIGXFSZ, SIG_DFL);
      tav__2581_export(b.job, out.path.c_str());
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the export was not stopped";
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    if (earlier) {
      EXPECT_EQ(entries(out.path), 1u);
      EXPECT_EQ(tavtest::read_file(out.path / "killed.xml"), "earlier document");
    } else {
      EXPECT_TRUE(fs::is_empty(out.path));
    }
  }
  // Unkilled, it replaces the earlier document whole.
  ASSERT_EQ(tav__2581_export(b.job, out.path.c_str()), 0);
  EXPECT_EQ(entries(out.path), 1u);
  EXPECT_NE(tavtest::read_file(out.path / "killed.xml").find("</IPC-2581>\r\n"), std::string::npos);
}
