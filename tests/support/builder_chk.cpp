// Fixture builders for checklists, notes and result reports (builder_chk.h).
#include "builder_chk.h"

#include <gtest/gtest.h>

#include "dml/dml.h"
#include "files.h"
#include "gen/gen.h"

namespace tavtest {

// Test data goes in through the dml calls, and a nonzero status is recorded as a non-fatal
// failure, so a builder still runs to its end and returns the id it holds. Ids chain the calls:
// the entity id from a make_ function goes to the matching add_ functions, and the index from
// add_rep_category to add_rep_item. A results text is put together first, by chained rec calls,
// and then handed to make_check.
chk_text &chk_text::rec(const std::string &type, const std::vector<std::pair<std::string, std::string>> &fields) {
  text += type + " {\n";
  // Values are not escaped, so a line break inside one would start a new line of the record.
  for (const auto &f : fields) text += "    " + f.first + "=" + f.second + "\n";
  text += "}\n";
  return *this;
}

int make_check(int step, const std::string &name, const std::string &results) {
  int id = 0;
  EXPECT_EQ(dml__act_chklist_add(step, name.c_str(), &id), 0) << name;
  char path[DML_PATH_LEN + 1];
  EXPECT_EQ(dml__act_chklist_path(id, path), 0);
  EXPECT_EQ(gen__fs_create_dir(path, 0777, 1, nullptr), 0) << path;
  write_file(path, results);
  return id;
}

int make_notes(int layer) {
  int id = 0;
  EXPECT_EQ(dml__data_open(DML_ENT_TYPE_NOTES, "notes", layer, 0, &id), 0);
  return id;
}

void add_note(int notes, std::time_t cre_time, const std::string &user, int x, int y, const std::string &text) {
  EXPECT_EQ(dml__notes_add_note(notes, cre_time, user.c_str(), x, y, text.c_str()), 0);
}

int make_report(int step, const std::string &name, const std::string &title, int severity) {
  int id = 0;
  EXPECT_EQ(dml__data_open(DML_ENT_TYPE_REPORT, name.c_str(), step, 0, &id), 0);
  EXPECT_EQ(dml__rep_set_header(id, title.c_str(), severity), 0);
  return id;
}

int add_rep_category(int report, const std::string &name) {
  // Not 0, which could pass for a real category if the call fails without setting it.
  int c = -1;
  EXPECT_EQ(dml__rep_add_category(report, name.c_str(), &c), 0);
  return c;
}

void add_rep_item(int report, int category, int severity, const std::string &text, int layer, int xmin, int ymin,
                  int xmax, int ymax, const std::string &udata) {
  int box[4] = {xmin, ymin, xmax, ymax};
  EXPECT_EQ(dml__rep_add_item(report, category, severity, text.c_str(), udata.c_str(), layer, box), 0);
}

} // namespace tavtest
