// `tav info-lists` and `tav info-resolve`: the dialog lists and the entity
// path resolution of the info utility, driven through the host program.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "builder.h"
#include "tool.h"

namespace {
std::string run(const std::string &args, int *rc) {
  // With true as the second argument the error text arrives in r.out as well, which is why the
  // failing cases below can compare their "tav: ..." message with the returned string.
  tavtest::tool_result r = tavtest::run_tav("--quiet " + args, true);
  *rc = r.code;
  return r.out;
}
} // namespace

TEST(InfoToolLists, ListsAndResolve) {
  struct {
    const char *args;
    const char *starts;
    bool ok;
  } cases[] = {
      {"info-lists entities", "root\t-1\njob\t0\nstep\t1\n", true},
      {"info-lists data-types layer", "", true},
      {"info-lists options layer FEATURES", "", true},
      {"info-lists data-types", "tav: data-types needs ENTITY", false},
      {"info-lists colours", "tav: unknown list - colours", false},
  };
  for (const auto &c : cases) {
    int rc = -1;
    std::string out = run(c.args, &rc);
    // rfind with position 0 matches at the start of the text and nowhere else, so this is a prefix
    // test. An empty starts fits any output and leaves the exit code as the real check.
    EXPECT_EQ(out.rfind(c.starts, 0), 0u) << c.args << ": " << out;
    EXPECT_EQ(rc == 0, c.ok) << c.args;
  }
  tavtest::scratch_db db;
  int rc = -1;
  std::string base = "--db '" + db.path() + "' ";
  run(base + "job create j", &rc);
  ASSERT_EQ(rc, 0);
  run(base + "step create j pcb", &rc);
  ASSERT_EQ(rc, 0);
  // The id after the tab depends on the database, so just the prefix is compared; a missing entity
  // has the fixed id -1 and is compared whole.
  EXPECT_EQ(run(base + "info-resolve 1 j/pcb", &rc).rfind("exists\t", 0), 0u);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(run(base + "info-resolve 1 j/none", &rc), "missing\t-1\n");
}
