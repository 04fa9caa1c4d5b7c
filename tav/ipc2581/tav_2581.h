// Exported entry of the IPC-2581 revision "B" writer.
#pragma once

extern "C" {
// Writes the whole job as <dir_path>/<job name>.xml. The document is written
// to a temporary file in dir_path that takes the name only when complete (a
// symbolic link of that name is replaced, its target untouched), so a failed,
// stopped or killed export leaves neither a partial document nor the
// temporary file.
int tav__2581_export(int jobid, const char *dir_path);
}
