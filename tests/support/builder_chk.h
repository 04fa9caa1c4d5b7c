// Fixture builders for checklists, notes and result reports: a results text
// in the form of docs/checklist_results.md made record by record, a check
// entity storing it, notes of a layer and reports of a step in a few lines.
#pragma once
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace tavtest {

// A checklist results text, one record per call: chk_text t; t.rec("ACTION",
// {{"TITLE", "spacing"}, {"STATUS", "DONE"}}); fields are written as given.
struct chk_text {
  std::string text;
  chk_text &rec(const std::string &type, const std::vector<std::pair<std::string, std::string>> &fields);
};
// Adds the checklist name to step with results as its stored file; the
// checklist starts unread, so the first request loads it. Returns its id.
int make_check(int step, const std::string &name, const std::string &results);
// The notes entity "notes" of a layer (created when missing) and a note in it.
int make_notes(int layer);
void add_note(int notes, std::time_t cre_time, const std::string &user, int x, int y, const std::string &text);
// A report of a step with its header; categories and items are appended.
int make_report(int step, const std::string &name, const std::string &title, int severity);
int add_rep_category(int report, const std::string &name);
void add_rep_item(int report, int category, int severity, const std::string &text, int layer, int xmin, int ymin,
                  int xmax, int ymax, const std::string &udata = "");

} // namespace tavtest
