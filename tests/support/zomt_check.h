// A checker of Zomt files for the writer tests, in place of a reader program:
// the header lines, the sections in the writer's order with their end lines,
// ":EOF", record numbering and ends, quotes, the references of NETS,
// LAYER_NAMES, PAD_STACKS (rotated copies too), PADS and PACKAGES, and the
// primitives of LAYER records. It checks grammar and references, not geometry.
#pragma once
#include <string>
#include <vector>

namespace tavtest {

// The faults of a file's text, one line each ("line N: ..."); empty when it passes.
std::vector<std::string> zomt_check(const std::string &text);
std::vector<std::string> zomt_check_file(const std::string &path);
std::string zomt_faults_text(const std::vector<std::string> &faults);

}   // namespace tavtest
