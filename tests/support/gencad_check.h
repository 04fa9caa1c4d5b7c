// A checker of GenCAD 1.4 files for the writer tests, in place of a reader
// program: the header line, the sections and their end lines, the keywords
// and fields of each line, quoting, numbers and the references between
// records. It checks the grammar and references only, not the geometry.
#pragma once
#include <string>
#include <vector>

namespace tavtest {

// The faults of a file's text, one line each ("line N: ..."); empty when the
// text passes. files: the names of the files written beside it, which the
// FILE lines of $BOARDS may name.
std::vector<std::string> gencad_check(const std::string &text, const std::vector<std::string> &files = {});
// The same for a file (CR LF line ends are required there).
std::vector<std::string> gencad_check_file(const std::string &path,
                                           const std::vector<std::string> &files = {});
// The faults joined into one text for a test message.
std::string gencad_faults_text(const std::vector<std::string> &faults);

}   // namespace tavtest
