// The rout-chain service of the feature store: a feature's chain,
// compensation, feed and speed, and its serial among the elements of its
// chain as the layer changes.
#include <gtest/gtest.h>

#include "builder.h"
#include "builder_feat.h"
#include "dml/dml_feat.h"

using namespace tavtest;

namespace {

struct rout_answer {
  int chain, comp, feed, speed, serial;
};

rout_answer ask(int lyr, int ind) {
  dml_rout_chain_struc c{-9, -9, -9, -9};
  int serial = -9;
  EXPECT_EQ(dml__rout_get_serial(lyr, ind, &c, &serial), 0) << ind;
  return {c.chain, c.comp, c.feed, c.speed, serial};
}

// A rout line at x with the attributes given (-1: not set).
int rout_line(int lyr, int x, int chain, int comp = -1, int feed = -1, int speed = -1) {
  int f = add_line(lyr, x, 0, x + 100 * MIL, 0, 10 * MIL);
  if (chain >= 0) set_feature_attr(lyr, f, ".rout_chain", chain);
  if (comp >= 0) set_feature_attr(lyr, f, ".comp", comp);
  if (feed >= 0) set_feature_attr(lyr, f, ".feed", feed);
  if (speed >= 0) set_feature_attr(lyr, f, ".speed", speed);
  return f;
}

} // namespace

TEST(DmlRoutSerial, ChainDataAndSerialsOfInterleavedChains) {
  scratch_db db;
  int lyr = make_layer(make_step(make_job("routserial"), "pcb"), "rout");
  int a0 = rout_line(lyr, 0, 4, 1, 0, 30);
  int plain = rout_line(lyr, 1, -1);
  int b0 = rout_line(lyr, 2, 2, 2, 12, 0);
  int a1 = rout_line(lyr, 3, 4);
  int comp_only = rout_line(lyr, 4, -1, 1);
  int a2 = rout_line(lyr, 5, 4);
  int b1 = rout_line(lyr, 6, 2);
  struct row {
    int ind;
    rout_answer want;
  } rows[] = {
      {a0, {4, 1, 0, 30, 0}},  {plain, {0, 0, 0, 0, 0}}, {b0, {2, 2, 12, 0, 0}}, {a1, {4, 0, 0, 0, 1}},
      {comp_only, {0, 1, 0, 0, 0}}, {a2, {4, 0, 0, 0, 2}}, {b1, {2, 0, 0, 0, 1}},
  };
  for (const row &r : rows) {
    rout_answer got = ask(lyr, r.ind);
    EXPECT_EQ(got.chain, r.want.chain) << r.ind;
    EXPECT_EQ(got.comp, r.want.comp) << r.ind;
    EXPECT_EQ(got.feed, r.want.feed) << r.ind;
    EXPECT_EQ(got.speed, r.want.speed) << r.ind;
    EXPECT_EQ(got.serial, r.want.serial) << r.ind;
  }
}

TEST(DmlRoutSerial, SerialsFollowChangesOfTheLayer) {
  scratch_db db;
  int lyr = make_layer(make_step(make_job("routchange"), "pcb"), "rout");
  int a0 = rout_line(lyr, 0, 4);
  int a1 = rout_line(lyr, 1, 4);
  int a2 = rout_line(lyr, 2, 4);
  EXPECT_EQ(ask(lyr, a2).serial, 2);
  // a deleted element no longer counts; a deleted feature is not found
  ASSERT_EQ(dml__f_del(lyr, a1, 0, 0, 0), 0);
  EXPECT_EQ(ask(lyr, a2).serial, 1);
  dml_rout_chain_struc c{};
  int serial = 0;
  EXPECT_EQ(dml__rout_get_serial(lyr, a1, &c, &serial), DML_ERR_NOT_FOUND);
  // a feature moved to another chain leaves its old one
  set_feature_attr(lyr, a0, ".rout_chain", 5);
  EXPECT_EQ(ask(lyr, a2).serial, 0);
  EXPECT_EQ(ask(lyr, a0).chain, 5);
  // a new element of the chain comes last
  int a3 = rout_line(lyr, 3, 4);
  EXPECT_EQ(ask(lyr, a3).serial, 1);
}

TEST(DmlRoutSerial, RefusesBadArguments) {
  scratch_db db;
  int lyr = make_layer(make_step(make_job("routbad"), "pcb"), "rout");
  rout_line(lyr, 0, 1);
  dml_rout_chain_struc c{};
  int serial = 0;
  EXPECT_EQ(dml__rout_get_serial(lyr, -1, &c, &serial), DML_ERR_NOT_FOUND);
  EXPECT_EQ(dml__rout_get_serial(lyr, 99, &c, &serial), DML_ERR_NOT_FOUND);
  EXPECT_EQ(dml__rout_get_serial(lyr, 0, nullptr, &serial), DML_ERR_ARG);
  EXPECT_EQ(dml__rout_get_serial(lyr, 0, &c, nullptr), DML_ERR_ARG);
  EXPECT_NE(dml__rout_get_serial(-5, 0, &c, &serial), 0);
}
