// EDA data, netlists and BOMs are saved with the job and come back the same
// when the job is opened again; copies of a step carry them along.
#include <gtest/gtest.h>

#include "gen/gen.h"
#include "small_board.h"

namespace {
using tavtest::inch;

// Each test builds the small sample board, changes it or saves it, and then reads it again from a
// reopened job or from a copied step. reopen saves the job, closes it without deleting it and
// opens it by name; the id it returns is the only way in, so steps, layers, EDA data, netlists and
// BOMs are all looked up again from there by name or key. Values written before the save are
// compared with those found afterwards, and references to layers must lead to layers of the new
// job or step and not to the old ids.
int reopen(int job, const char *name) {
  EXPECT_EQ(dml__data_save(job), 0) << dml_last_error();
  EXPECT_EQ(dml__data_close_no_delete(job), 0);
  int id = 0;
  EXPECT_EQ(dml__data_open(DML_ENT_TYPE_JOB, name, -1, 0, &id), 0) << dml_last_error();
  return id;
}

// A child that is not there gives -1 in place of the 0 from child_of, so it can be told apart from
// an id with a check for greater than 0.
int child(int parent, int type, const char *name) {
  int id = tavtest::child_of(parent, type, name);
  return id ? id : -1;
}

TEST(EdaPersist, RoundTrip) {
  // Declared first, so it is in place before the board is made and goes away only after everything
  // else in the test.
  tavtest::scratch_db db;
  tavtest::small_board b = tavtest::make_small_board("persist_board");
  // Things the board does not have yet: an attribute, a property, BOM fields,
  // a netlist set directly, a clearance rule.
  dml_eda_attr_struc a{};
  a.num = 3;
  a.ival = 2;
  ASSERT_EQ(dml__eda_set_attr(b.eda, 1, b.j1, &a), 0);
  ASSERT_EQ(dml__eda_add_prop(b.eda, DML_EDA_KIND_PKG, 0, b.pkg_con3, "pitch_class", "fine", 0, nullptr), 0);
  ASSERT_EQ(dml__eda_set_comp_ext_info(b.eda, 0, b.r1, "RES-10K", "I-100", nullptr, "RC0805", "YAG", nullptr,
                                       nullptr),
            0);
  // This netlist is filled by hand and not derived from the board, so its points, tools and layer
  // ids can come back only if they were saved themselves.
  int ref = tavtest::make_netlist(b.step, DML_NET_KEY_REF);
  int rn = tavtest::add_netlist_net(ref, "NET_A");
  tavtest::add_netlist_point(ref, rn, tavtest::make_point(inch(0.1), inch(0.2), DML_NET_BOTH, inch(0.01), 0, 0,
                                                          DML_NET_F_VIA | DML_NET_F_MID));
  dml_net_tool_struc tool{inch(0.02), inch(0.018), 1};
  ASSERT_EQ(dml__net_add_tool(ref, &tool), 0);
  // These are ids of the open job. After reopening, the netlist has to give the ids of the new
  // layers called top and bottom, which is checked further down.
  ASSERT_EQ(dml__net_set_external_ids(ref, b.top, b.bottom), 0);
  dml_edanets_clearance_struc cl{};
  std::snprintf(cl.constr_area, sizeof cl.constr_area, "BGA");
  cl.layers = "top";
  cl.values[0] = 1234;
  ASSERT_EQ(dml__edanets_add_net_type_clearance(b.eda, &cl), 0);

  // From here on b is used no more: its ids belong to the closed job.
  int job = reopen(b.job, "persist_board");
  int step = child(job, DML_ENT_TYPE_STP, "pcb");
  ASSERT_GT(step, 0);
  int eda = -1;
  ASSERT_EQ(dml__eda_get_edaid(step, &eda), 0);
  ASSERT_GT(eda, 0);

  int count = 0, idx = -1;
  dml__eda_get_num_comps(eda, 1, 1, &count);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(dml__eda_find_comp(eda, 1, "J1", &idx), 0);
  // A fatal check, because the calls below use 0 for J1 on side 1 without looking it up again.
  ASSERT_EQ(idx, 0);
  dml_eda_comp_struc *j1 = nullptr;
  ASSERT_EQ(dml__eda_get_comp(eda, 1, idx, &j1), 0);
  EXPECT_EQ(j1->x, inch(0.7));
  EXPECT_DOUBLE_EQ(j1->rotation, 90);
  EXPECT_TRUE(j1->flags & DML_COMP_MIRROR);
  ASSERT_EQ(j1->num_toeprints, 3);
  EXPECT_EQ(j1->toeprints[2].y, inch(0.5));
  dml_eda_attr_block_struc blk;
  ASSERT_EQ(dml__eda_get_attr(eda, 1, 0, 3, &blk), 0);
  ASSERT_EQ(blk.num, 1);
  EXPECT_EQ(blk.list[0].ival, 2);
  const char *cpn = nullptr, *mpn = nullptr;
  ASSERT_EQ(dml__eda_get_comp_ext_info(eda, 0, 0, &cpn, nullptr, nullptr, &mpn, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(cpn, "RES-10K");
  EXPECT_STREQ(mpn, "RC0805");
  int net = -1, sub = -1;
  // Toeprint 2 of J1 leads to a net number and that number to a name, so one check covers the
  // toeprint, the net table and the name pool together.
  ASSERT_EQ(dml__eda_pin_to_net(eda, 1, 0, 2, &net, &sub), 0);
  dml_eda_net_struc *gnd = nullptr;
  ASSERT_EQ(dml__eda_get_net(eda, net, &gnd), 0);
  EXPECT_STREQ(dml__eda_name(eda, gnd->name), "GND");
  // Component layers are the new job's layers.
  int lyr = -1;
  ASSERT_EQ(dml__eda_get_lyr(eda, 1, &lyr), 0);
  EXPECT_EQ(lyr, child(step, DML_ENT_TYPE_LYR, "comp_+_bot"));
  dml_eda_struc *rec = nullptr;
  ASSERT_EQ(dml__eda_get(eda, &rec), 0);
  ASSERT_EQ(rec->num_net_type_clearances, 1);
  EXPECT_STREQ(rec->net_type_clearances[0].constr_area, "BGA");
  EXPECT_EQ(rec->net_type_clearances[0].values[0], 1234);
  // The property was set on pkg_con3 and is looked for at index 1: packages have to keep their
  // order, since components refer to them by number.
  ASSERT_EQ(rec->pkgs[1].props.num_props, 1);
  EXPECT_STREQ(rec->pkgs[1].props.props[0].text, "fine");

  // The set netlist comes back; the derived one is derived again.
  int ref2 = -1, active = 0;
  ASSERT_EQ(dml__net_key2netid(step, DML_NET_KEY_REF, &ref2), 0);
  ASSERT_EQ(dml__net_is_active(ref2, &active), 0);
  EXPECT_EQ(active, 1);
  int cursor = 0, more = 0;
  net_point p{};
  ASSERT_EQ(dml__net_get_next(ref2, 0, &cursor, &p, &more), 0);
  // The point is filled in only when more is 1, so this has to hold before its fields are
  // compared.
  ASSERT_EQ(more, 1);
  EXPECT_EQ(p.radius, inch(0.01));
  EXPECT_EQ(p.flags, DML_NET_F_VIA | DML_NET_F_MID);
  int first = 0, second = 0;
  ASSERT_EQ(dml__net_get_external_ids(ref2, &first, &second), 0);
  EXPECT_EQ(first, child(step, DML_ENT_TYPE_LYR, "top"));
  EXPECT_EQ(second, child(step, DML_ENT_TYPE_LYR, "bottom"));
  int cur = -1;
  ASSERT_EQ(dml__net_key2netid(step, DML_NET_KEY_CUR, &cur), 0);
  ASSERT_EQ(dml__net_count_nets(cur, &count), 0);
  // The count shows that the derived netlist can be worked out from the data that was read back.
  EXPECT_EQ(count, 3);

  // BOM
  int bom = child(step, DML_ENT_TYPE_BOM, "bom");
  ASSERT_GT(bom, 0);
  dml_bom_struc *brec = nullptr;
  ASSERT_EQ(dml__bom_get(bom, &brec), 0);
  ASSERT_EQ(brec->num_cps, 2);
  ASSERT_EQ(brec->cps[1].num_descs, 2);
  // Part descriptions are held as references and turned into text by the BOM they belong to; the
  // second one is read to show that their order is kept.
  EXPECT_STREQ(dml__bom_text(bom, brec->cps[1].descs[1]), "3 pins");
  int entry = -1, part = -1;
  ASSERT_EQ(dml__bom_find_rd(bom, "J1", &entry, &part), 0);
  EXPECT_EQ(part, 1);
}

// The complete mark is not stored: EDA data read back counts as complete
// when its records hold together, so writers that check the mark (IDF) do
// not warn on every saved job.
TEST(EdaPersist, ReopenedEdaDataThatHoldsTogetherIsComplete) {
  tavtest::scratch_db db;
  tavtest::small_board b = tavtest::make_small_board("complete_board");
  // The board is completed before it is saved, to show that its records do hold together; the 1
  // expected after reopening comes from checking them again.
  ASSERT_EQ(dml__eda_complete(b.eda), 0);
  int job = reopen(b.job, "complete_board");
  int eda = -1;
  ASSERT_EQ(dml__eda_get_edaid(child(job, DML_ENT_TYPE_STP, "pcb"), &eda), 0);
  dml_eda_struc *e = nullptr;
  ASSERT_EQ(dml__eda_get(eda, &e), 0);
  EXPECT_EQ(e->complete, 1);
  // A change clears the mark as before.
  tavtest::add_component(eda, 0, "R9", 0, inch(0.1), inch(0.1));
  // The record is fetched again after the change, so the check does not depend on the pointer
  // taken before the component was added.
  ASSERT_EQ(dml__eda_get(eda, &e), 0);
  EXPECT_EQ(e->complete, 0);
}

// A copy has to stand on its own: it gets an EDA entity with a new id, its component layers are
// those of the copied step, and no record is shared with the source.
TEST(EdaPersist, CopiedStepCarriesItsEdaData) {
  tavtest::scratch_db db;
  tavtest::small_board b = tavtest::make_small_board("copy_board");
  int copy = 0;
  ASSERT_EQ(dml__data_copy(b.step, b.job, "pcb2", &copy), 0) << dml_last_error();
  int eda = -1;
  ASSERT_EQ(dml__eda_get_edaid(copy, &eda), 0);
  ASSERT_GT(eda, 0);
  ASSERT_NE(eda, b.eda);
  int idx = -1;
  ASSERT_EQ(dml__eda_find_comp(eda, 0, "R1", &idx), 0);
  EXPECT_EQ(idx, 0);
  int lyr = -1;
  ASSERT_EQ(dml__eda_get_lyr(eda, 0, &lyr), 0);
  // Had the layer id been copied as it was, the new step would point at the component layer of the
  // old one.
  EXPECT_EQ(lyr, child(copy, DML_ENT_TYPE_LYR, "comp_+_top"));
  // Changing the copy leaves the original as it was.
  dml_eda_comp_struc *c = nullptr;
  // c first points at R1 of the copy and then at R1 of the original. The original must still have
  // x at 0.3 inch after the copy was set to 1; a shared record would show the 1 in both.
  ASSERT_EQ(dml__eda_get_comp(eda, 0, 0, &c), 0);
  c->x = 1;
  ASSERT_EQ(dml__eda_get_comp(b.eda, 0, 0, &c), 0);
  EXPECT_EQ(c->x, inch(0.3));
}

} // namespace
