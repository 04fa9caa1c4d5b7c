// IPC-2581 round trip: jobs written by the IPC-2581 writer are read back by
// the IPC-2581 reader and compared section by section (tests/support/roundtrip.h).
#include <gtest/gtest.h>

#include "builder.h"
#include "builder_eda.h"
#include "files.h"
#include "roundtrip.h"
#include "small_board.h"

namespace {

TEST(Ipc2581RoundTrip, SmallBoard) {
  tavtest::scratch_db db;
  tavtest::small_board b = tavtest::make_small_board("rt_board");
  tavtest::temp_dir out("rt");
  auto r = tavtest::roundtrip_2581(b.job, out.str());
  // The summary sees what the board holds, so an empty section cannot pass for a read one.
  EXPECT_EQ(r.written["bom"].size(), 5u);   // header, two items, two reference designators
}

TEST(Ipc2581RoundTrip, BomsOfSeveralStepsWithTextsToEscape) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("rt_boms");
  int first = tavtest::make_step(job, "first");
  int second = tavtest::make_step(job, "second");
  tavtest::add_row(job, "comp_+_top", DML_CTX_BOARD, DML_LYR_COMPONENTS);
  tavtest::add_row(job, "top", DML_CTX_BOARD, 1);   // BOMs are written with the steps' CadData
  int e1 = tavtest::eda_of(first), e2 = tavtest::eda_of(second);
  ASSERT_EQ(dml__eda_set_lyr_by_mode(e1, 0, 0, tavtest::layer_of(first, "comp_+_top")), 0);
  ASSERT_EQ(dml__eda_set_lyr_by_mode(e2, 0, 0, tavtest::layer_of(second, "comp_+_top")), 0);
  int p1 = tavtest::add_package(e1, "PKG<1>", {{"1", 0, 0}}), p2 = tavtest::add_package(e2, "P2", {{"1", 0, 0}});
  tavtest::add_component(e1, 0, "R1", p1, 0, 0);
  tavtest::add_component(e1, 0, "R2", p1, 0, 0);
  tavtest::add_component(e2, 0, "C1", p2, 0, 0);
  int a = tavtest::make_bom(first, "a", "r<1>");
  // R3 has no component: the document leaves it out.
  tavtest::add_bom_item(a, "CP+1", "ipn \"q\" & <", "PKG<1>", {"one", "two"}, {"R1", "R2", "R3"}, {0, 1, 0});
  int b = tavtest::make_bom(second, "b");
  tavtest::add_bom_item(b, "CP-2", "", "P2", {}, {"C1"});
  tavtest::temp_dir out("rt");
  auto r = tavtest::roundtrip_2581(job, out.str());
  EXPECT_EQ(r.written["bom"].size(), 7u);
}

TEST(Ipc2581RoundTrip, LayersStepsAndRepeats) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("rt_layers");
  tavtest::add_row(job, "top", DML_CTX_BOARD, 1);
  tavtest::add_row(job, "diel", DML_CTX_BOARD, 1024);
  tavtest::add_row(job, "gnd", DML_CTX_BOARD, 2, 1);
  tavtest::add_row(job, "bottom", DML_CTX_BOARD, 1);
  tavtest::add_row(job, "drill", DML_CTX_BOARD, 64, 0, -1, "top", "gnd");
  tavtest::add_row(job, "rout", DML_CTX_BOARD, 128);
  int pcb = tavtest::make_step(job, "pcb");
  int panel = tavtest::make_step(job, "panel");
  tavtest::set_profile_rect(pcb, 0, 0, 4064000, 2032000);
  tavtest::set_profile_rect(panel, -1016000, -1016000, 12192000, 6096000);
  tavtest::add_sr(panel, pcb, 0, 0, 5080000, 2540000, 2, 2, 1);
  tavtest::add_sr(panel, pcb, 1016000, 0, 0, 0, 1, 1, 2, 1);
  tavtest::temp_dir out("rt");
  auto r = tavtest::roundtrip_2581(job, out.str());
  EXPECT_EQ(r.written["layers"].size(), 6u);
  EXPECT_EQ(r.written["steps"].size(), 4u);   // two steps, two repeats
}

TEST(Ipc2581RoundTrip, EmptyJob) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("rt_empty");
  tavtest::temp_dir out("rt");
  auto r = tavtest::roundtrip_2581(job, out.str());
  EXPECT_TRUE(r.written["bom"].empty());
}

} // namespace
