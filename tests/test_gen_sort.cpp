// Sorting trees, hashes and growable index lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gen/gen.h"

// Tests three containers: a tree from text keys to integers, a hash of integer keys, and a
// growable list of integers. Each is created, filled, queried and destroyed within its test, so no
// state passes between tests. A look-up that misses still returns 0 and reports through found.
TEST(GenSort, TreeFindAddDeleteAndWalkInKeyOrder) {
  gen_tree_struc *t = nullptr;
  ASSERT_EQ(gen__sort_tcreate(&t, "hist", 512, 0), 0);
  for (const char *k : {".comp=2", ".comp=1", "b", "a", ".comp=1"}) {
    int v = 0, found = 0;
    ASSERT_EQ(gen__sort_tfind(t, k, &v, &found), 0);
    // Adding a key that is present replaces its value, so this counts: ".comp=1" comes twice and
    // ends at 2, and five adds leave four keys.
    ASSERT_EQ(gen__sort_tadd(t, k, found ? v + 1 : 1), 0);
  }
  EXPECT_EQ(gen__sort_tcount(t), 4);
  int v = 0, found = 0;
  ASSERT_EQ(gen__sort_tfind(t, ".comp=1", &v, &found), 0);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(v, 2);
  ASSERT_EQ(gen__sort_tfind(t, "missing", &v, &found), 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(gen__sort_tdelete(t, "b"), 0);
  EXPECT_EQ(gen__sort_tdelete(t, "b"), GEN_ERR_NOT_FOUND);
  std::vector<std::string> keys;
  int cursor = 0;
  for (;;) {
    const char *key = nullptr;
    int value = 0;
    ASSERT_EQ(gen__sort_tnext(t, &cursor, &key, &value), 0);
    // The call that runs past the last key sets cursor to -1 and delivers no key, so the test must
    // come before the push.
    if (cursor == -1) break;
    keys.push_back(key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{".comp=1", ".comp=2", "a"}));
  EXPECT_EQ(gen__sort_tnext(t, &cursor, nullptr, nullptr), 0);  // stays at the end
  EXPECT_EQ(cursor, -1);
  EXPECT_EQ(gen__sort_tdestroy2(t), 0);
}

TEST(GenSort, Hash) {
  gen_hash_struc *h = nullptr;
  ASSERT_EQ(gen__sort_hcreate(10, 10, &h), 0);
  int found = -1;
  // The fourth argument chooses between inserting (1) and only looking up (0). found tells whether
  // the key was there before the call.
  ASSERT_EQ(gen__sort_hadd(h, 42, 0, 1, &found), 0);
  EXPECT_EQ(found, 0);
  ASSERT_EQ(gen__sort_hadd(h, 42, 0, 1, &found), 0);
  EXPECT_EQ(found, 1);
  ASSERT_EQ(gen__sort_hadd(h, 7, 0, 0, &found), 0);  // look-up only
  EXPECT_EQ(found, 0);
  int v = 0;
  // Confirms that the look-up above did not insert 7.
  ASSERT_EQ(gen__sort_hfind(h, 7, &v, &found), 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(gen__sort_hdestroy(h), 0);
}

TEST(GenSort, IndexListGrowsClearsAndKeepsOrder) {
  gen_ind_list_struc l;
  ASSERT_EQ(gen__sort_ind_list_construct(&l, 10, 100), 0);
  // More entries than either number given to the constructor, so the list has to grow; the last
  // value is 1004 * 3 = 3012.
  for (int i = 0; i < 1005; i++) ASSERT_EQ(gen__sort_ind_list_add(&l, i * 3), 0);
  ASSERT_EQ(l.num, 1005);
  EXPECT_GE(l.size, 1005);
  EXPECT_EQ(l.items[0], 0);
  EXPECT_EQ(l.items[1004], 3012);
  ASSERT_EQ(gen__sort_ind_list_clear(&l), 0);
  EXPECT_EQ(l.num, 0);
  ASSERT_EQ(gen__sort_ind_list_add(&l, 9), 0);
  EXPECT_EQ(l.items[0], 9);
  l.num = 0;  // callers may empty it themselves
  ASSERT_EQ(gen__sort_ind_list_add(&l, 5), 0);
  EXPECT_EQ(l.num, 1);
  ASSERT_EQ(gen__sort_ind_list_destruct(&l), 0);
  EXPECT_EQ(l.items, nullptr);
  gen_ind_list_struc empty;
  // A list built with two zeros must still take an entry.
  ASSERT_EQ(gen__sort_ind_list_construct(&empty, 0, 0), 0);
  ASSERT_EQ(gen__sort_ind_list_add(&empty, 1), 0);
  gen__sort_ind_list_destruct(&empty);
}
