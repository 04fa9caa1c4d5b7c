// Fixture builder: thin wrappers over dml__data_open that fail the test on error.
#include "builder.h"

#include <gtest/gtest.h>

namespace tavtest {
static int open_or_fail(int type, const std::string &name, int parent) {
  int id = 0;
  int s = dml__data_open(type, name.c_str(), parent, 0, &id);
  EXPECT_EQ(s, 0) << "open " << name;
  return id;
}
int make_job(const std::string &name) { return open_or_fail(DML_ENT_TYPE_JOB, name, -1); }
int make_step(int job, const std::string &name) { return open_or_fail(DML_ENT_TYPE_STP, name, job); }
int make_layer(int step, const std::string &name) { return open_or_fail(DML_ENT_TYPE_LYR, name, step); }
std::string shared_data(const std::string &rel) { return std::string(TAV_SHARED_DATA) + "/" + rel; }
} // namespace tavtest
