// Job database core: entity table and named properties.
#include <gtest/gtest.h>

#include "builder.h"

TEST(DmlCore, OpenFindClose) {
  int job = tavtest::make_job("j1");
  int step = tavtest::make_step(job, "pcb");
  int layer = tavtest::make_layer(step, "top");
  int exists = 0, id = 0;
  ASSERT_EQ(dml__data_exists(DML_ENT_TYPE_LYR, "top", step, 0, &exists, &id), 0);
  EXPECT_EQ(exists, 1);
  EXPECT_EQ(id, layer);
  int type = -5;
  char name[DML_NAME_LEN + 1];
  dml_prop_struc props[] = {{"type", &type}, {"name", name}};
  ASSERT_EQ(dml__data_getv(layer, props, 2), 0);
  EXPECT_EQ(type, DML_ENT_TYPE_LYR);
  EXPECT_STREQ(name, "top");
  dml_prop_struc bad[] = {{"no_such_prop", &type}};
  EXPECT_EQ(dml__data_getv(layer, bad, 1), DML_ERR_PROP);
  EXPECT_EQ(dml__data_getv(9999999, props, 1), DML_ERR_ID);
  ASSERT_EQ(dml__data_close(job), 0);
  EXPECT_FALSE(dml_id_ok(layer));
}
