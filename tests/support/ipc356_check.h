// Checker of written IPC-D-356, TTI (.f04) and NTD files, for the tests in
// place of a peer program: the layout of every line, field by field, and
// how the parts of a file refer to each other. It reads files only; it does
// not know the job they came from beyond the number of board layers.
#pragma once
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace tavtest {

// An 80-column record from fields at 1-based columns.
std::string ipc356_rec(std::initializer_list<std::pair<int, std::string>> fields);
// The test and tooling records among lines (lines of 80 columns starting
// with "3" or "C" and a digit); with_tail: the TTI records, cut to their 80 columns.
std::vector<std::string> ipc356_records(const std::vector<std::string> &lines, bool with_tail = false);

// The faults of an IPC-D-356 (.ipc) or TTI (.f04, told by its "C$4" line)
// file, one line each; empty when the file is sound. layers: the number of
// board layers of the job (TTI layer indexes lie in 1..layers), 0 unknown.
std::string ipc356_check(const std::string &path, int layers = 0);
// The faults of an NTD file, one line each; empty when it is sound.
std::string ntd_check(const std::string &path);

} // namespace tavtest
