// Line-command registry: look-up by name, values with their kinds, runs.
#include <gtest/gtest.h>

#include <string>

#include "gen/gen.h"
#include "line/line.h"

namespace {
std::string g_seen;
// Records what the registry passed as "job/serial/user", so a run with job1, 5 and "u" leaves
// "job1/5/u". An absent job shows as "-", an absent serial as 0.
int create_entity(const gen_line_val_struc *vals, int count, void *user) {
  int n = 0;
  gen__line_get_num(vals, count, "serial", &n);
  const char *job = gen__line_get_text(vals, count, "job");
  g_seen = std::string(job ? job : "-") + "/" + std::to_string(n) + "/" + static_cast<const char *>(user);
  // A distinctive non-zero status for one serial lets the test tell the command's own result from
  // a registry error.
  return n == 13 ? 77001 : 0;
}
// The second field goes with how each value is read: 0 for text, 1 for a number.
const gen_line_param_struc k_params[] = {{"job", 0}, {"serial", 1}};
} // namespace

TEST(GenLine, RegistryRunsCommandsWithTheirValues) {
  static char tag[] = "u";
  ASSERT_EQ(gen__line_register("create_entity", k_params, 2, create_entity, tag), 0);
  int cnum = -1;
  // Registered in lower case, so this look-up passes only if case is ignored.
  ASSERT_EQ(gen__line_name2cnum("CREATE_ENTITY", -1, &cnum), 0);
  EXPECT_GT(cnum, 0);
  EXPECT_EQ(gen__line_name2cnum("open_job", -1, &cnum), GEN_ERR_NOT_FOUND);
  // Fetched again so that nothing below relies on cnum surviving the failed look-up.
  ASSERT_EQ(gen__line_name2cnum("create_entity", -1, &cnum), 0);
  std::string job = "job1";
  gen_line_val_struc vals[2] = {};
  vals[0].name = "job";
  vals[0].val.text = job.c_str();
  vals[1].name = "serial";
  vals[1].val.num = 5;
  ASSERT_EQ(gen__line_set_vals(cnum, vals, 2, -1), 0);
  job = "changed";  // the registry keeps its own copy
  EXPECT_EQ(gen__line_exec_comm(cnum, 0, 0, 0), 0);
  EXPECT_EQ(g_seen, "job1/5/u");
  vals[1].val.num = 13;
  ASSERT_EQ(gen__line_set_vals(cnum, vals + 1, 1, 0), 0);
  EXPECT_EQ(gen__line_exec_comm(cnum, 0, 0, 0), 77001);  // the command's status
  // The second set held only serial, so the "-" proves it replaced the earlier values instead of
  // merging with them.
  EXPECT_EQ(g_seen, "-/13/u");
  gen_line_val_struc bad[1] = {};
  bad[0].name = "nosuch";
  EXPECT_EQ(gen__line_set_vals(cnum, bad, 1, 0), GEN_ERR_INTERNAL);
  EXPECT_EQ(gen__line_exec_comm(999, 0, 0, 0), GEN_ERR_INTERNAL);
  ASSERT_EQ(gen__line_unregister("create_entity"), 0);
  EXPECT_EQ(gen__line_exec_comm(cnum, 0, 0, 0), GEN_ERR_INTERNAL);  // stale number
  EXPECT_EQ(gen__line_name2cnum("create_entity", -1, &cnum), GEN_ERR_NOT_FOUND);
}

TEST(GenLine, ParameterBlockLayout) {
  // name at offset 0, value at offset 8, 24 bytes an entry.
  EXPECT_EQ(sizeof(gen_line_val_struc), 24u);
  EXPECT_EQ(offsetof(gen_line_val_struc, val), 8u);
}
