// Checkers of the SMD optimiser, CXF, ATF and BSL files for the writer tests,
// in place of reader programs: record kinds with their field counts, blocks
// and their order, header references and numbering. Grammar and references
// only, not geometry.
#pragma once
#include <string>
#include <vector>

namespace tavtest {

// The faults of a file's text, one line each ("line N: ..."); empty when it passes.
std::vector<std::string> smdopt_check(const std::string &text);
std::vector<std::string> cxf_check(const std::string &text);
std::vector<std::string> atf_check(const std::string &text);
// nets: the netlist's net names in net order, to check that each adjacent
// pair is listed once with the lower net first (empty: not checked).
std::vector<std::string> bsl_check(const std::string &text, const std::vector<std::string> &nets = {});
// The faults as one text for a failure message.
std::string check_faults_text(const std::vector<std::string> &faults);

}   // namespace tavtest
