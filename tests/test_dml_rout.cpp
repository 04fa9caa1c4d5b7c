// The rout-chain services of the feature store: a feature's chain,
// compensation, feed and speed, its serial among the elements of its chain
// as the layer changes, and chains put in a source's order (with the record
// reordering beneath it) in memory and through a save and reopen.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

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

namespace {

// The layer as rows "x chain feed serial" by index ("deleted" for a deleted
// record): where each feature went with its attributes, and the serials the
// writers will see.
std::vector<std::string> chain_rows(int lyr) {
  std::vector<std::string> rows;
  int n = -1;
  EXPECT_EQ(dml__f_phys_count(lyr, &n), 0);
  for (int i = 0; i < n; i++) {
    int exists = 0;
    dml__f_exists(lyr, i, &exists);
    if (!exists) {
      rows.push_back("deleted");
      continue;
    }
    dml_feat_struc f = get_feature(lyr, i);
    rout_answer a = ask(lyr, i);
    rows.push_back(std::to_string(f.xs / MIL) + " " + std::to_string(a.chain) + " " + std::to_string(a.feed) + " " +
                   std::to_string(a.serial));
  }
  return rows;
}

// Chains 5 and 3 interleaved with a feature of no chain and a deleted one,
// each element at x = its index, with feed = 10 * (index + 1); the list gives
// them as a reader met them, with their image order indices.
struct out_of_order {
  int lyr = 0;
  std::vector<dml_rout_elem_struc> elems;
  explicit out_of_order(int layer) : lyr(layer) {
    const int chain[] = {5, -1, 3, 5, 5, 5, 3};
    for (int i = 0; i < 7; i++) rout_line(lyr, i * 100 * MIL, chain[i], -1, 10 * (i + 1));
    EXPECT_EQ(dml__f_del(lyr, 4, 0, 0, 0), 0);
    elems = {{0, 5, 3}, {2, 3, 2}, {3, 5, 1}, {5, 5, 2}, {6, 3, 1}};
  }
  dml_rout_chain_list_struc list() const { return {static_cast<int>(elems.size()), elems.data()}; }
};

// Chain 5's places 0, 3, 5 take its elements by order index (3, 5, 0), chain
// 3's places 2, 6 take 6, 2; the others stay.
const std::vector<std::string> in_image_order = {
    "300 5 40 0", "100 0 20 0", "600 3 70 0", "500 5 60 1", "deleted", "0 5 10 2", "200 3 30 1",
};

} // namespace

TEST(DmlRoutImageOrder, ChainsTakeTheOrderOfTheirIndices) {
  scratch_db db;
  int lyr = make_layer(make_step(make_job("routorder"), "pcb"), "rout");
  out_of_order o(lyr);
  dml_rout_chain_list_struc list = o.list();
  ASSERT_EQ(dml__rout_rearange_image_ind(lyr, &list), 0) << dml_last_error();
  EXPECT_EQ(chain_rows(lyr), in_image_order);
  int live = -1;
  ASSERT_EQ(dml__f_count(lyr, &live), 0);
  EXPECT_EQ(live, 6);
  // a list naming the features where they now are, in order: nothing moves
  std::vector<dml_rout_elem_struc> now = {{0, 5, 1}, {3, 5, 2}, {5, 5, 3}, {2, 3, 1}, {6, 3, 2}};
  dml_rout_chain_list_struc again{static_cast<int>(now.size()), now.data()};
  ASSERT_EQ(dml__rout_rearange_image_ind(lyr, &again), 0);
  EXPECT_EQ(chain_rows(lyr), in_image_order);
  // equal order indices keep the list's order
  std::vector<dml_rout_elem_struc> ties = {{5, 5, 0}, {0, 5, 0}, {3, 5, 0}};
  dml_rout_chain_list_struc tied{3, ties.data()};
  ASSERT_EQ(dml__rout_rearange_image_ind(lyr, &tied), 0);
  std::vector<std::string> rows = chain_rows(lyr);
  EXPECT_EQ(rows[0], "0 5 10 0");
  EXPECT_EQ(rows[3], "300 5 40 1");
  EXPECT_EQ(rows[5], "500 5 60 2");
}

// The order is what a save writes: on a new file, and on a job reopened from
// its file whose layer is reordered and saved in place.
TEST(DmlRoutImageOrder, SaveAndReopenKeepTheOrder) {
  scratch_db db;
  {
    int job = make_job("routsave");
    out_of_order o(make_layer(make_step(job, "pcb"), "rout"));
    dml_rout_chain_list_struc list = o.list();
    ASSERT_EQ(dml__rout_rearange_image_ind(o.lyr, &list), 0);
    ASSERT_EQ(dml__data_save(job), 0) << dml_last_error();
    ASSERT_EQ(dml__data_close_no_delete(job), 0);
    int back = make_job("routsave");
    EXPECT_EQ(chain_rows(layer_of(child_of(back, DML_ENT_TYPE_STP, "pcb"), "rout")), in_image_order);
    ASSERT_EQ(dml__data_close_no_delete(back), 0);
  }
  int job = make_job("routinplace");
  out_of_order o(make_layer(make_step(job, "pcb"), "rout"));
  ASSERT_EQ(dml__data_save(job), 0) << dml_last_error();
  ASSERT_EQ(dml__data_close_no_delete(job), 0);
  job = make_job("routinplace");
  int lyr = layer_of(child_of(job, DML_ENT_TYPE_STP, "pcb"), "rout");
  dml_rout_chain_list_struc list = o.list();
  ASSERT_EQ(dml__rout_rearange_image_ind(lyr, &list), 0) << dml_last_error();
  ASSERT_EQ(dml__data_save(job), 0) << dml_last_error();
  ASSERT_EQ(dml__data_close_no_delete(job), 0);
  int back = make_job("routinplace");
  EXPECT_EQ(chain_rows(layer_of(child_of(back, DML_ENT_TYPE_STP, "pcb"), "rout")), in_image_order);
}

// Every refusal leaves the layer as it was.
TEST(DmlRoutImageOrder, BadListsAndOrdersChangeNothing) {
  scratch_db db;
  int lyr = make_layer(make_step(make_job("routbadlist"), "pcb"), "rout");
  out_of_order o(lyr);
  const std::string before = layer_dump(lyr);
  auto rearange = [lyr](std::vector<dml_rout_elem_struc> e) {
    dml_rout_chain_list_struc l{static_cast<int>(e.size()), e.data()};
    return dml__rout_rearange_image_ind(lyr, &l);
  };
  auto reorder = [lyr](std::vector<int> order) { return dml__f_reorder(lyr, order.data(), static_cast<int>(order.size())); };
  dml_rout_chain_list_struc no_elems{2, nullptr}, negative{-1, o.elems.data()}, good = o.list();
  struct row {
    const char *what;
    std::function<int()> call;
    int want;
  } rows[] = {
      {"no list", [&] { return dml__rout_rearange_image_ind(lyr, nullptr); }, DML_ERR_ARG},
      {"a count without elements", [&] { return dml__rout_rearange_image_ind(lyr, &no_elems); }, DML_ERR_ARG},
      {"a negative count", [&] { return dml__rout_rearange_image_ind(lyr, &negative); }, DML_ERR_ARG},
      {"a feature twice", [&] { return rearange({{0, 5, 2}, {3, 5, 1}, {0, 5, 3}}); }, DML_ERR_ARG},
      {"a deleted feature", [&] { return rearange({{0, 5, 2}, {4, 5, 1}}); }, DML_ERR_NOT_FOUND},
      {"an index past the layer", [&] { return rearange({{0, 5, 2}, {7, 5, 1}}); }, DML_ERR_NOT_FOUND},
      {"a negative index", [&] { return rearange({{3, 5, 2}, {-1, 5, 1}}); }, DML_ERR_NOT_FOUND},
      {"no layer", [&] { return dml__rout_rearange_image_ind(-5, &good); }, DML_ERR_ID},
      {"an order short of the layer", [&] { return reorder({6, 5, 4, 3, 2, 1}); }, DML_ERR_ARG},
      {"an order past the layer", [&] { return reorder({7, 5, 4, 3, 2, 1, 0}); }, DML_ERR_ARG},
      {"an index twice in an order", [&] { return reorder({0, 0, 1, 2, 3, 4, 5}); }, DML_ERR_ARG},
      {"an order of no layer", [&] { return dml__f_reorder(-5, nullptr, 0); }, DML_ERR_ID},
  };
  for (const row &r : rows) {
    EXPECT_EQ(r.call(), r.want) << r.what;
    EXPECT_EQ(layer_dump(lyr), before) << r.what;
  }
  EXPECT_EQ(rearange({}), 0) << "an empty list";
  EXPECT_EQ(layer_dump(lyr), before);
}

// Records of every kind move whole: side data (contours, texts, free
// angles), attributes, the deleted mark.
TEST(DmlRoutImageOrder, ReorderMovesWholeRecords) {
  scratch_db db;
  int job = make_job("reorder");
  int lyr = make_layer(make_step(job, "pcb"), "l");
  add_rect_surface(lyr, 0, 0, 100 * MIL, 50 * MIL);
  add_text(job, lyr, 10 * MIL, 10 * MIL, "R7");
  int pad = add_pad(lyr, 5 * MIL, 5 * MIL, 20 * MIL);
  dml_feat_struc f = get_feature(lyr, pad);
  f.flags.orient = DML_F_ORIENT_FREE;
  f.rotation = 33.5;
  ASSERT_EQ(dml__f_change(lyr, &f, 0, 0, 0), 0);
  set_feature_attr(lyr, pad, ".feed", 77);
  rout_line(lyr, 0, 2, 1, 5, 9);
  add_line(lyr, 0, 0, MIL, MIL, MIL);
  ASSERT_EQ(dml__f_del(lyr, 4, 0, 0, 0), 0);
  // each dumped record without its index
  auto records = [lyr] {
    std::vector<std::string> out;
    std::istringstream in(layer_dump(lyr));
    for (std::string line; std::getline(in, line);) out.push_back(line.substr(line.find(' ') + 1));
    return out;
  };
  std::vector<std::string> before = records();
  ASSERT_EQ(before.size(), 5u);
  ASSERT_EQ(dml__f_reorder(lyr, std::vector<int>{4, 3, 2, 1, 0}.data(), 5), 0);
  std::vector<std::string> after = records();
  EXPECT_EQ(after, std::vector<std::string>(before.rbegin(), before.rend()));
  EXPECT_EQ(ask(lyr, 1).chain, 2);
  EXPECT_EQ(ask(lyr, 1).speed, 9);
  EXPECT_EQ(ask(lyr, 2).feed, 77);
  EXPECT_EQ(ask(lyr, 3).chain, 0);
}
