// Product services: site folder paths, product texts as settings, the
// library-job lock and job look-ups under the database root.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "csl/csl.h"
#include "gen/gen.h"
#include "vek/vek.h"

// Exercises the vek services through state shared by the whole process: the site folder, the
// gen__cfg_set settings, the table of held locks and the database root. Each case changes that
// state, checks what the look-ups return, and puts a default back or releases its locks at the
// end. New cases must do the same, because later ones in the same run start from what is left
// behind.
TEST(Vek, SiteFolderPaths) {
  ASSERT_EQ(vek__set_site_dir("/opt/site/"), 0);
  char path[300];
  ASSERT_EQ(vek__fwutil_get_dir(0, "hooks/lyr_rule", path, sizeof path), 0);
  EXPECT_STREQ(path, "/opt/site/hooks/lyr_rule");
  char small[10];
  // The joined path has 25 characters and needs 26 bytes with its terminator, so a buffer of 10
  // gives an error.
  EXPECT_EQ(vek__fwutil_get_dir(0, "hooks/out_const", small, sizeof small), GEN_ERR_INTERNAL);
  EXPECT_STREQ(vek__ver_get_root("/sys"), "/opt/site/sys");
  EXPECT_STREQ(vek__ver_get_epath("all"), "/opt/site");
  vek__set_site_dir(".");
}

TEST(Vek, ProductTextsAreSettings) {
  EXPECT_STREQ(vek__ver_get_title(2), "CAM");
  // A title already ending in a blank gets the version directly, while "CAM" below gets one blank
  // in between.
  EXPECT_STREQ(vek__ver_get_win_title("IPC 356 OUTPUT. "), "IPC 356 OUTPUT. " TAV_VERSION);
  EXPECT_STREQ(vek__ver_get_win_title("CAM"), "CAM " TAV_VERSION);
  char maj[16], min[16];
  int major = -1, minor = -1;
  ASSERT_EQ(vek__ver_get_version(maj, min, nullptr, nullptr, nullptr, &major, &minor, nullptr), 0);
  // The parts of the build's version, "major.minor.patch".
  const std::string version = TAV_VERSION;
  // For "7.2.1" the dots are at 1 and 3, so major is "7" and minor is the one character from
  // position 2, "2".
  size_t dot1 = version.find('.'), dot2 = version.find('.', dot1 + 1);
  const std::string want_major = version.substr(0, dot1), want_minor = version.substr(dot1 + 1, dot2 - dot1 - 1);
  EXPECT_EQ(maj, want_major);
  EXPECT_EQ(min, want_minor);
  EXPECT_EQ(major, std::stoi(want_major));
  EXPECT_EQ(minor, std::stoi(want_minor));
  gen__cfg_set("product_title", "Shop CAM");
  gen__cfg_set("product_version", "7.2.1");
  gen__cfg_set("my_id", "bench 4");
  EXPECT_STREQ(vek__ver_get_title(2), "Shop CAM");
  ASSERT_EQ(vek__ver_get_version(maj, min, nullptr, nullptr, nullptr, &major, &minor, nullptr), 0);
  EXPECT_EQ(major, 7);
  EXPECT_EQ(minor, 2);
  char id[256];
  ASSERT_EQ(csl__com_get_my_id(id), 0);
  EXPECT_STREQ(id, "bench 4");
  // A null value removes the override, so the built-in texts apply again.
  gen__cfg_set("product_title", nullptr);
  gen__cfg_set("product_version", nullptr);
  gen__cfg_set("my_id", nullptr);
  ASSERT_EQ(csl__com_get_my_id(id), 0);
  EXPECT_STRNE(id, "");
  EXPECT_EQ(vek__ver_is_direct_access(23), 1);
  gen__cfg_set("direct_access", "0");
  EXPECT_EQ(vek__ver_is_direct_access(23), 0);
  gen__cfg_set("direct_access", nullptr);
}

TEST(Vek, LibraryJobLock) {
  ASSERT_EQ(vek__lock_lock(114, 1, 9, "halvernlib", "ALL", 0), 0);
  EXPECT_EQ(vek__lock_lock(115, 1, 9, "halvernlib", "ALL", 0), GEN_ERR_LOCKED);
  EXPECT_EQ(vek__lock_lock(114, 1, 9, "halvernlib", "ALL", 0), 0);  // same owner again
  EXPECT_EQ(vek__lock_lock(115, 1, 9, "otherjob", "ALL", 0), 0);
  // Owner 114 locked twice, so this first unlock leaves one hold and 115 is still refused; the
  // second unlock frees the job.
  EXPECT_EQ(vek__lock_unlock(114, 9, "halvernlib", "ALL", 0), 0);
  EXPECT_EQ(vek__lock_lock(115, 1, 9, "halvernlib", "ALL", 0), GEN_ERR_LOCKED);
  EXPECT_EQ(vek__lock_unlock(114, 9, "halvernlib", "ALL", 0), 0);
  EXPECT_EQ(vek__lock_lock(115, 1, 9, "halvernlib", "ALL", 0), 0);
  // 115 holds the lock now, so the former owner's unlock finds nothing to release.
  EXPECT_EQ(vek__lock_unlock(114, 9, "halvernlib", "ALL", 0), GEN_ERR_NOT_FOUND);
  vek__lock_unlock(115, 9, "halvernlib", "ALL", 0);
  vek__lock_unlock(115, 9, "otherjob", "ALL", 0);
}

TEST(Vek, JobsUnderTheDatabaseRoot) {
  char root[GEN_PATH_MAX];
  ASSERT_EQ(gen__fs_tempname(nullptr, "db", root), 0);
  // f1 is made before a0 so that the list check below proves sorting by name, not creation order.
  ASSERT_EQ(gen__fs_create_dir((std::string(root) + "/halvernlib/forms/f1").c_str(), 0700, 0, nullptr), 0);
  ASSERT_EQ(gen__fs_create_dir((std::string(root) + "/halvernlib/forms/a0").c_str(), 0700, 0, nullptr), 0);
  ASSERT_EQ(vek__set_db_root(root), 0);
  vek_job_struc job;
  ASSERT_EQ(vek__fwutil_find_job("halvernlib", &job), 0);
  EXPECT_EQ(std::string(job.path), std::string(root) + "/halvernlib");
  EXPECT_EQ(vek__fwutil_find_job("nojob", &job), GEN_ERR_NOT_FOUND);
  // A name that climbs out of the root is reported as not found.
  EXPECT_EQ(vek__fwutil_find_job("../etc", &job), GEN_ERR_NOT_FOUND);
  vek_list_filter_struc filter{};
  std::strcpy(filter.name_parent, "halvernlib");
  filter.kind = 2;
  vek_list_entry_struc *list = nullptr;
  int count = 0;
  ASSERT_EQ(vek__fwutil_get_list(1, &filter, 1, &list, &count), 0);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(list[0].name, "a0");
  EXPECT_STREQ(list[1].name, "f1");
  // The caller owns the returned list and frees it before the pointer is reused.
  GEN_FREE(list);
  filter.kind = 3;
  ASSERT_EQ(vek__fwutil_get_list(1, &filter, 1, &list, &count), 0);
  EXPECT_EQ(count, 0);
  char **names = nullptr;
  ASSERT_EQ(vek__fwutil_db_list(0, &names, &count), 0);
  ASSERT_EQ(count, 1);
  gen__str_list_text_free(names, count);
  gen__fs_deldir(root, 0);
  vek__set_db_root("./tavdb");
}
