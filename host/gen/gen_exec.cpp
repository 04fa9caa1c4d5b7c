// Command execution: programs with argument vectors and no shell, the one
// shell service for command lines, and quoting for it. The script runner
// (scr/) builds on gen__unix_execute.
#include "gen/gen.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

extern char **environ;

namespace {
int g_last_exit = 0;

int spawn(const char *program, int in_fd, int out_fd, char *const argv[], pid_t *pid) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (in_fd >= 0) posix_spawn_file_actions_adddup2(&fa, in_fd, STDIN_FILENO);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&fa, out_fd, STDOUT_FILENO);
  int rc = posix_spawnp(pid, program, &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  return rc;
}

int wait_for(pid_t pid) {
  int st = 0;
  while (waitpid(pid, &st, 0) < 0) {
    if (errno != EINTR) {
      g_last_exit = -1;
      return GEN_ERR_SYSTEM;
    }
  }
  if (WIFEXITED(st)) {
    g_last_exit = WEXITSTATUS(st);
    return g_last_exit == 0 ? 0 : GEN_ERR_EXEC;
  }
  g_last_exit = -1;
  return GEN_ERR_EXEC;
}
} // namespace

extern "C" {

int gen__unix_execute(const char *program, int in_fd, int out_fd, char *const argv[], int wait) {
  if (!program || !*program || !argv || !argv[0]) return GEN_ERR_INTERNAL;
  g_last_exit = -1;
  std::fflush(nullptr);
  if (wait) {
    pid_t pid;
    if (spawn(program, in_fd, out_fd, argv, &pid) != 0) return GEN_ERR_EXEC;
    return wait_for(pid);
  }
  // Not waiting: an intermediate child starts the program and ends at once,
  // so the program is never left as a zombie of this process.
  pid_t mid = fork();
  if (mid < 0) return GEN_ERR_SYSTEM;
  if (mid == 0) {
    pid_t pid;
    _exit(spawn(program, in_fd, out_fd, argv, &pid) == 0 ? 0 : 127);
  }
  int rc = wait_for(mid);
  g_last_exit = 0;
  return rc == 0 ? 0 : GEN_ERR_EXEC;
}

int gen__unix_last_exit_code(void) { return g_last_exit; }

int gen__com_system(const char *command_line) {
  if (!command_line) return GEN_ERR_INTERNAL;
  char sh[] = "/bin/sh", c[] = "-c";
  std::string line = command_line;
  char *argv[] = {sh, c, line.data(), nullptr};
  return gen__unix_execute("/bin/sh", -1, -1, argv, 1);
}

int gen__com_shell_quote(const char *text, char *out, size_t size) {
  if (!text || !out || size == 0) return GEN_ERR_INTERNAL;
  std::string q = "'";
  for (const char *p = text; *p; p++) {
    if (*p == '\'') q += "'\\''";
    else q += *p;
  }
  q += "'";
  if (q.size() >= size) return GEN_ERR_INTERNAL;
  std::memcpy(out, q.c_str(), q.size() + 1);
  return 0;
}

} // extern "C"
