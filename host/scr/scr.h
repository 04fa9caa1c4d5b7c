// Script runner: runs a hook script with an argument text, without a shell.
// Command execution itself is gen__unix_execute (gen/gen.h).
#pragma once

extern "C" {
// Runs the script at path with args (split at blanks into separate
// arguments, never interpreted by a shell) and waits for it. An executable
// script runs itself (its "#!" line names the interpreter); a readable one
// that is not executable runs under /bin/sh as "sh path args...".
// *exit_status (may be nullptr) gets its exit code. Status 0 when it ran,
// whatever its exit code; GEN_ERR_NOT_FOUND when path cannot be read,
// GEN_ERR_EXEC when it could not start. mode, a4..a7 are reserved (-1, 0).
int scr__main_run(const char *path, int mode, const char *args, int a4, int a5, int a6, int a7,
                  int *exit_status);
}
