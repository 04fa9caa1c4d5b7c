// Requests to the info entry from tests: the text answer of a request with
// its status, the same expecting success, the XML answer and the quoted values
// of an answer. Jobs named in a request are opened from the database root as
// the program opens them.
#pragma once
#include <string>
#include <vector>

namespace tavtest {

// Opens a job by name (the info entry's open callback).
int open_job_cb(const char *name);
// The text answer of a request; *status gets the entry's status.
std::string ask(const std::string &args, int *status, int units = 0);
// The text answer of a request that must succeed.
std::string ask_ok(const std::string &args, int units = 0);
// The text answer of a request, or "status N" when it fails.
std::string answer_or_status(const std::string &args, int units = 0);
// The XML answer of a request, as text; *status gets the entry's status.
std::string ask_xml(const std::string &args, int *status);
// Every quoted value text of an answer, in order (for answers of one parameter).
std::vector<std::string> quoted_values(const std::string &answer);

} // namespace tavtest
