// The IPC-2581 reader test fixture: log folder, jobs per document, walks
// with the reader's state kept, and the closing of the fixture's jobs.
#include "i2581_case.h"

#include <cstring>

#include "builder.h"
#include "dml/dml.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"
#include "ipc2581/tav_i2581.h"
#include "ipc2581/tav_i2581_int.h"

namespace tavtest {

// dir can take its value from tmp because tmp is declared first in the class, and members are
// initialized in that order.
i2581_case::i2581_case(const std::string &prefix) : tmp("tav_" + prefix), dir(tmp.str()), prefix_(prefix) {}

void i2581_case::SetUp() {
  gen__log_set_quiet(1);
  ASSERT_EQ(gen__log_set_file((dir + "/log.txt").c_str()), 0);
}

void i2581_case::TearDown() {
  // The reader's state is released first, while the job it was opened on still exists.
  end_walk();
  for (int i = 1; i < num_dml_table; i++)
    if (dml_id_ok(i, DML_ENT_TYPE_JOB)) {
      char name[DML_NAME_LEN + 1];
      dml__data_id2name(i, name);
      // Jobs are found by name and not from a list, so a job that a test made itself under the
      // same prefix is closed as well.
      if (std::strncmp(name, prefix_.c_str(), prefix_.size()) == 0) dml__data_close_no_delete(i);
    }
  gen__log_set_file(nullptr);
  gen__log_set_quiet(0);
}

std::string i2581_case::log() const { return read_file(dir + "/log.txt"); }
void i2581_case::clear_log() const { write_file(dir + "/log.txt", ""); }

std::string i2581_case::write(const std::string &name, const std::string &text) const {
  return write_file(dir + "/" + name, text);
}

int i2581_case::new_job() {
  // The serial is raised first, so the names run prefix1, prefix2 and so on, and job refers to the
  // newest.
  job = make_job(prefix_ + std::to_string(++serial_));
  return job;
}

int i2581_case::translate_file(const std::string &path) {
  new_job();
  return tav__i2581_translate(path.c_str(), job);
}

int i2581_case::walk(const std::string &text, const xml_tag_entry *root) {
  end_walk();
  new_job();
  std::string p = write("walk.xml", text);
  EXPECT_EQ(i2581_init(job), 0);
  // Set even if the init above failed, so that end_walk() still calls the cleanup.
  walking = true;
  return tav__xml_translate(p.c_str(), root ? root : i2581_root_table, i2581_xml_event_cb, i2581_xml_skip_cb);
}

void i2581_case::end_walk() {
  // The flag makes repeated calls harmless: walk(), a test and TearDown() may each end the same
  // walk.
  if (walking) i2581_cleanup();
  walking = false;
}

int i2581_case::step(const char *name) const {
  int exists = 0, id = -1;
  dml__data_exists(DML_ENT_TYPE_STP, name, job, 0, &exists, &id);
  return exists ? id : -1;
}

int i2581_case::layer(const char *name, const char *stp) const {
  int exists = 0, id = -1;
  dml__data_exists(DML_ENT_TYPE_LYR, name, step(stp), 0, &exists, &id);
  return exists ? id : -1;
}

int i2581_case::count(int lyr) const {
  // Remains -1 if dml__f_count stores no count.
  int n = -1;
  dml__f_count(lyr, &n);
  return n;
}

} // namespace tavtest
