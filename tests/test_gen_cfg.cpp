// Configuration keys (file of the site folder, overrides) and the host
// program's global options, version and "config get".
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "gen/gen.h"
#include "tool.h"

namespace {
// Checks configuration keys from two sides: in this process through the gen__cfg calls, and from
// outside by running the host program and comparing its exit code, stdout and stderr. The
// in-process tests work on one store shared by the whole process, so they take their keys out
// again, by a null value or by gen__cfg_clear. Where a site folder is needed, scratch reserves a
// temporary name, turns it into a directory and deletes it at the end of the test.
struct scratch {
  std::string dir;
  scratch() {
    char name[GEN_PATH_MAX];
    EXPECT_EQ(gen__fs_tempname(nullptr, "cfg_test", name), 0);
    dir = name;
    EXPECT_EQ(gen__fs_create_dir(dir.c_str(), 0700, 0, nullptr), 0);
  }
  std::string operator/(const std::string &rel) const { return dir + "/" + rel; }
  ~scratch() { gen__fs_deldir(dir.c_str(), 0); }
};

// Runs the host program with args; stdout and stderr captured apart.
tavtest::tool_result run_tool(const std::string &args, const scratch &) { return tavtest::run_tav(args); }
} // namespace

TEST(GenCfg, FoundAndNotFound) {
  char v[32] = "untouched";
  int found = 1;
  // A missing key is no error: the call returns 0, reports through found and leaves the buffer as
  // it was.
  EXPECT_EQ(gen__cfg_get("no_such_key_here", v, sizeof v, &found), 0);
  EXPECT_EQ(found, 0);
  EXPECT_STREQ(v, "untouched");
  gen__cfg_set("get_def_units", "mm");
  gen__cfg_get("get_def_units", v, sizeof v, &found);
  EXPECT_EQ(found, 1);
  EXPECT_STREQ(v, "mm");
  gen__cfg_set("get_def_units", "");
  gen__cfg_get("get_def_units", v, sizeof v, &found);
  EXPECT_EQ(found, 1);  // set but empty is still found
  EXPECT_STREQ(v, "");
  // A null value removes the key, unlike the empty string above, which stays set.
  gen__cfg_set("get_def_units", nullptr);
  gen__cfg_get("get_def_units", v, sizeof v, &found);
  EXPECT_EQ(found, 0);
}

TEST(GenCfg, SiteFileAndOverrides) {
  scratch s;
  // The unnamed stream closes at the end of this statement, so the text is on disk before the
  // load. Blanks around "=" are dropped, and the line without "=" does not make the load fail.
  std::ofstream(s / "tav.conf") << "# site settings\n"
                                   "tav_inp_skip_auto_reg = 1\n"
                                   "organization=Board Shop Ltd\n"
                                   "\n"
                                   "not a setting line\n"
                                   "long_value=0123456789012345678901234567890123456789\n";
  ASSERT_EQ(gen__cfg_load_file((s / "tav.conf").c_str()), 0);
  // 16 bytes hold 15 characters and the terminator: "Board Shop Ltd" (14) fits, the 40 digits of
  // long_value do not.
  char v[16];
  int found = 0;
  gen__cfg_get("tav_inp_skip_auto_reg", v, sizeof v, &found);
  EXPECT_EQ(found, 1);
  EXPECT_STREQ(v, "1");
  gen__cfg_get("organization", v, sizeof v, &found);
  EXPECT_STREQ(v, "Board Shop Ltd");
  gen__cfg_get("long_value", v, sizeof v, &found);
  EXPECT_EQ(found, 1);
  EXPECT_STREQ(v, "012345678901234");  // cut to the buffer
  gen__cfg_set("organization", "Override");
  gen__cfg_get("organization", v, sizeof v, &found);
  EXPECT_STREQ(v, "Override");
  gen__cfg_clear();
  gen__cfg_get("tav_inp_skip_auto_reg", v, sizeof v, &found);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(gen__cfg_load_file((s / "none.conf").c_str()), GEN_ERR_NOT_FOUND);
}

TEST(HostProgram, VersionHelpAndConfigGet) {
  scratch s;
  auto r = run_tool("--version", s);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "tav " TAV_VERSION "\n");
  r = run_tool("--help", s);
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("--site"), std::string::npos);
  EXPECT_NE(r.out.find("config"), std::string::npos);
  r = run_tool("config get --help", s);
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("KEY"), std::string::npos);
  std::ofstream(s / "tav.conf") << "organization=Board Shop\nget_def_units=inch\n";
  r = run_tool("--site " + s.dir + " config get organization", s);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "Board Shop\n");
  // The file says inch, so mm proves that --set wins over the site folder. In x=a=b the first "="
  // ends the key and the rest, a=b, is the value.
  r = run_tool("--site " + s.dir + " --set get_def_units=mm --set x=a=b config get get_def_units", s);
  EXPECT_EQ(r.out, "mm\n");
  r = run_tool("--site " + s.dir + " --set x=a=b config get x", s);
  EXPECT_EQ(r.out, "a=b\n");
  // Failures: non-zero exit and one line on stderr.
  r = run_tool("--site " + s.dir + " config get no_such_key", s);
  EXPECT_NE(r.code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tav: configuration key not set: no_such_key\n");
  r = run_tool("--set novalue config get x", s);
  EXPECT_NE(r.code, 0);
  EXPECT_EQ(r.err, "tav: --set expects KEY=VALUE: novalue\n");
  r = run_tool("no_such_command", s);
  EXPECT_NE(r.code, 0);
}
