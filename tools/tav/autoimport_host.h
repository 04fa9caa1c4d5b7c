// Host side of the automatic import in the host program: the line commands it runs,
// the design-format checkers and the two dialogs, and the record of what they did.
#pragma once
#include <string>
#include <vector>

namespace tavtool {

// What the line commands and dialogs of the last automatic import did.
struct autoimport_record {
  std::vector<std::string> ran;   // "create_entity", "import_job", "design dialog" ...
  std::string job;                // job name they were given ("" none)
  std::string message;            // one-line note of a command that could not translate
  int translate_status = 0;       // status of the IPC-2581 translation of import_job
};
autoimport_record &autoimport_last();

// Registers the line commands "create_entity", "import_job", "eda_translate" and
// "aif_translate", and hands the checkers and dialogs to the library.
void autoimport_host_setup();

// Display name of an automatic-import format id.
const char *autoimport_format_name(int format);

} // namespace tavtool
