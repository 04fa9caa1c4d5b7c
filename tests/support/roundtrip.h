// Round trip through IPC-2581: a job is exported (tav__2581_export), the
// document is read back into a fresh job (tav__i2581_translate), and both jobs
// are compared by an entity summary, one row per section of the job. Each
// section adds its row to the table in roundtrip.cpp as the reader learns it.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace tavtest {

// One row of the summary: a section of the job, the lines that list it (one
// per entity, in a stable order), and whether the IPC-2581 reader reads that
// section back yet. A section the reader does not read yet must read back
// empty, so that its row is flipped (read_back = true) when the reader learns
// it: the harness then compares the two jobs on it.
struct summary_row {
  const char *section;
  std::vector<std::string> (*lines)(int job);
  bool read_back;
};

// The rows of the summary, in the order they are compared.
const std::vector<summary_row> &summary_rows();

// Summary of a job: the lines of every row, by section.
std::map<std::string, std::vector<std::string>> summarise(int job);

// What one round trip gave.
struct roundtrip_result {
  int export_status = -1;   // of tav__2581_export
  int read_status = -1;     // of tav__i2581_translate (656509: read completely, revision "B")
  std::string document;     // the exported document
  std::map<std::string, std::vector<std::string>> written, read;   // summaries of both jobs
};

// Exports job into dir, reads the document back into a fresh job named
// "<job name>_rt" (closed again before returning), and checks every row
// against the table: the running test fails on an export or read failure and
// on every row that differs from what the reader reads back today.
// compare false: the rows are only summarised, for a caller that compares
// them by its own rules (real documents).
roundtrip_result roundtrip_2581(int job, const std::string &dir, bool compare = true);

// xmllint's refusals of an IPC-2581 document against the revision B1 schema
// of the shared data ("" when it validates). When there is nothing to ask
// (no shared data, no xmllint) it says so on stdout and gives "".
std::string schema_errors_2581(const std::string &doc);

} // namespace tavtest
