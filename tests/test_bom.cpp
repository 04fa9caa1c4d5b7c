// Bills of materials: header, items, reference designators with no-populate
// flags, the counts and queries by customer part number.
#include <gtest/gtest.h>

#include "gen/gen.h"
#include "small_board.h"

namespace {

// Designators are numbered across the whole bill in the order they were added: R1 to R3 take
// entries 0 to 2, and C1 of the second item takes entry 3, which the lookups below rely on.
TEST(Bom, ItemsAndReferenceDesignators) {
  int job = tavtest::make_job("bom_job");
  int step = tavtest::make_step(job, "pcb");
  int bom = tavtest::make_bom(step, "main", "B");
  tavtest::add_bom_item(bom, "CPN-R", "IPN-R", "R0603", {"res", "1%"}, {"R1", "R2", "R3"}, {0, 1, 0});
  tavtest::add_bom_item(bom, "CPN-C", "", "C0402", {}, {"C1"});
  dml_bom_struc *rec = nullptr;
  ASSERT_EQ(dml__bom_get(bom, &rec), 0);
  EXPECT_STREQ(dml__bom_text(bom, rec->revision), "B");
  ASSERT_EQ(rec->num_cps, 2);
  ASSERT_EQ(rec->cps[0].num_descs, 2);
  EXPECT_STREQ(dml__bom_text(bom, rec->cps[0].descs[1]), "1%");
  EXPECT_STREQ(dml__bom_text(bom, rec->cps[1].ipn), "");   // an empty text is no text
  // R2 is flagged no-populate and still counts, here and in the count by part number.
  EXPECT_DOUBLE_EQ(rec->cps[0].quantity, 3);
  ASSERT_EQ(rec->num_rds, 4);
  EXPECT_EQ(rec->rds[1].no_pop, 1);

  int count = 0;
  ASSERT_EQ(dml__bom_count_rd_cpn(bom, "CPN-R", &count), 0);
  EXPECT_EQ(count, 3);
  ASSERT_EQ(dml__bom_count_rd_cpn(bom, "nothing", &count), 0);
  EXPECT_EQ(count, 0);
  // The query hands over an array of indexes into rds, which the caller frees with gen__mem_free.
  int *idx = nullptr;
  ASSERT_EQ(dml__bom_query_rd_cpn(bom, "CPN-R", &idx, &count, 1), 0);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(idx[0], 0);
  EXPECT_EQ(idx[2], 2);
  gen__mem_free(idx, 1, __FILE__, __LINE__);

  int entry = -2, part = -2;
  ASSERT_EQ(dml__bom_find_rd(bom, "C1", &entry, &part), 0);
  EXPECT_EQ(entry, 3);
  EXPECT_EQ(part, 1);
  // An unknown designator is no error: the status is 0 and both results become -1. An item number
  // out of range does give a status.
  ASSERT_EQ(dml__bom_find_rd(bom, "X9", &entry, &part), 0);
  EXPECT_EQ(entry, -1);
  EXPECT_EQ(part, -1);
  EXPECT_EQ(dml__bom_find_cp(bom, 99, &part), DML_ERR_EDA_NUM);
  EXPECT_EQ(dml__bom_get(step, &rec), DML_ERR_ID);
}

TEST(Bom, ReferenceWithoutItemHasNoPart) {
  int job = tavtest::make_job("bom_job2");
  int step = tavtest::make_step(job, "pcb");
  int bom = tavtest::make_bom(step, "b");
  ASSERT_EQ(dml__bom_add_rd_cpn(bom, "U1", "", 0, "CPN-U", "", 0, 0), 0);
  // Each start value differs from the expected one, so the lookup must have written both.
  int entry = -1, part = 0;
  ASSERT_EQ(dml__bom_find_rd(bom, "U1", &entry, &part), 0);
  EXPECT_EQ(entry, 0);
  EXPECT_EQ(part, -1);
  EXPECT_EQ(dml__bom_add_rd_cpn(bom, "", "", 0, "CPN-U", "", 0, 0), DML_ERR_ARG);
}

} // namespace
