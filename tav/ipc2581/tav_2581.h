// Exported entry of the IPC-2581 revision "B" writer.
#pragma once

extern "C" {
// Writes the whole job as <dir_path>/<job name>.xml. The document is written
// to a temporary name in dir_path and renamed on success, so a failed export
// leaves neither a partial document nor the temporary file.
int tav__2581_export(int jobid, const char *dir_path);
}
