// EDA data: packages, components by side and mode, toeprints placed by the
// component's rotation and mirror, nets and subnets, bad numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "builder.h"
#include "dml/dml_eda.h"
#include "dml/dml_eda_pool.h"

namespace {

// These tests drive the EDA data interface through records built in memory and check both the
// results and the error codes. The fixture gives each of its tests a job of its own with one step
// and one open EDA entity; add_pkg and add_comp then fill that entity, and the tests look things
// up by number, name, side and mode. Calls hand out pointers to records, and the tests edit fields
// straight through them, so later lookups have to notice such edits. The pitch and pool tests need
// no job: they check one function against a plain search of all pairs, and the block pool against
// its own byte patterns.
struct EdaTest : ::testing::Test {
  int job = 0, step = 0, eda = 0;
  void SetUp() override {
    // The counter is static, so it outlives the fixture object that gtest makes anew for each
    // test. Jobs are named eda_job_1, eda_job_2 and so on, and no two tests of a run share one.
    static int n = 0;
    job = tavtest::make_job("eda_job_" + std::to_string(++n));
    step = tavtest::make_step(job, "pcb");
    // A fatal failure here keeps gtest from running the test body, so no test works with an eda
    // that was not opened.
    ASSERT_EQ(dml__data_open(DML_ENT_TYPE_EDA, "eda", step, 0, &eda), 0);
  }
  // A package of two pins at (-100, 0) and (100, 0) named "1" and "2".
  int add_pkg(const char *name) {
    dml_eda_pkg_struc *p = nullptr;
    int idx = -1, off = 0;
    // EXPECT and not ASSERT, because a gtest ASSERT leaves with a bare return and so cannot be
    // used in a function that returns an int.
    EXPECT_EQ(dml__eda_add_pkg(eda, &p, &idx), 0);
    EXPECT_EQ(dml__eda_add_orig_name(eda, name, nullptr, &off), 0);
    p->name = off;
    const int xs[2] = {-100, 100};
    const char *names[2] = {"1", "2"};
    // Pins are counted from 0 but named from 1: pin number 0 is "1" at x -100 and pin number 1 is
    // "2" at x 100. Tests that compare pin_num with a name rely on this shift of one.
    for (int i = 0; i < 2; i++) {
      dml_eda_pin_struc *pin = nullptr;
      EXPECT_EQ(dml__eda_add_pkg_pin(eda, idx, &pin, 0), 0);
      EXPECT_EQ(dml__eda_add_name(eda, names[i], &pin->name), 0);
      pin->x = xs[i];
      pin->y = 0;
      pin->type = DML_PIN_SURFACE;
    }
    return idx;
  }
  // Returns the component's index within the list of its side and mode, so two components on
  // different sides can both be 0. Position, rotation and mirror are only stored here; toeprints
  // are placed by dml__eda_add_comp_toeprints, which has to come after these fields are set.
  int add_comp(int side, int mode, const char *ref, int pkg, int x, int y, double rot, bool mirror) {
    dml_eda_comp_struc *c = nullptr;
    int idx = -1;
    EXPECT_EQ(dml__eda_add_comp_by_mode(eda, side, mode, &c, &idx), 0);
    EXPECT_EQ(dml__eda_add_orig_name(eda, ref, nullptr, &c->name), 0);
    c->pkg_num = pkg;
    c->x = x;
    c->y = y;
    c->rotation = rot;
    if (mirror) c->flags |= DML_COMP_MIRROR;
    return idx;
  }
};

// Three outcomes are kept apart: a step with EDA data gives its id, a step without any is a
// success with id -1, and an id that is no step is an error.
TEST_F(EdaTest, StepFindsItsEdaData) {
  int id = 0;
  EXPECT_EQ(dml__eda_get_edaid(step, &id), 0);
  EXPECT_EQ(id, eda);
  int other = tavtest::make_step(job, "empty");
  EXPECT_EQ(dml__eda_get_edaid(other, &id), 0);
  EXPECT_EQ(id, -1);
  EXPECT_EQ(dml__eda_get_edaid(0, &id), DML_ERR_ID);
}

// A name is held as an offset into a pool, and equal texts share one offset, so names can be
// compared as numbers.
TEST_F(EdaTest, NamePoolGivesOffsetsOnce) {
  int a = 0, b = 0, c = 0;
  ASSERT_EQ(dml__eda_add_name(eda, "R1", &a), 0);
  ASSERT_EQ(dml__eda_add_name(eda, "C7", &b), 0);
  ASSERT_EQ(dml__eda_add_name(eda, "R1", &c), 0);
  EXPECT_EQ(a, c);
  EXPECT_NE(a, b);
  EXPECT_STREQ(dml__eda_name(eda, b), "C7");
  EXPECT_EQ(dml__eda_name(eda, -1), nullptr);
  EXPECT_EQ(dml__eda_name(eda, 1 << 20), nullptr);
  EXPECT_EQ(dml__eda_name(eda, a + 1), nullptr);   // inside a name, not at its start
  const char *t = nullptr;
  // Unlike dml__eda_name, which gives a null pointer for a bad offset, this call succeeds and
  // gives an empty text.
  EXPECT_EQ(dml__eda_get_orig_name(eda, 99999, &t), 0);
  EXPECT_STREQ(t, "");
}

TEST_F(EdaTest, ComponentsBySideModeAndRefdes) {
  int pkg = add_pkg("R0603");
  add_comp(0, 0, "R1", pkg, 0, 0, 0, false);
  add_comp(0, 0, "R2", pkg, 1000, 0, 0, false);
  add_comp(1, 0, "R3", pkg, 0, 500, 0, false);
  add_comp(1, DML_EDA_MODE_RDK, "R3", pkg, 0, 500, 0, false);

  int n = -1;
  EXPECT_EQ(dml__eda_get_num_comps(eda, 0, 1, &n), 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(dml__eda_get_num_comps_by_mode(eda, 1, DML_EDA_MODE_CAD, 1, &n), 0);
  EXPECT_EQ(n, 1);   // the CAD components are the default ones
  EXPECT_EQ(dml__eda_get_num_comps_by_mode(eda, 0, DML_EDA_MODE_RDK, 1, &n), 0);
  EXPECT_EQ(n, 0);

  // The wanted number is the index in the component's own list, not a count over both sides: side
  // 2 looks on both sides, and R3 gives 0 there although R1 and R2 exist on the other side. Mode 1
  // finds R1, which was added with mode 0, while mode 2 finds only the R3 added separately for it.
  struct { int side, mode; const char *ref; int want; } cases[] = {
      {0, 0, "R2", 1}, {1, 0, "R2", -1}, {2, 0, "R2", 1}, {2, 0, "R3", 0},
      {1, 2, "R3", 0}, {0, 2, "R1", -1}, {0, 1, "R1", 0}, {0, 0, "nope", -1}};
  for (const auto &c : cases) {
    // No case expects 7, so a call that succeeds without writing its result fails the check. A
    // name that is not found is a success with -1.
    int idx = 7;
    EXPECT_EQ(dml__eda_find_comp_by_mode(eda, c.side, c.mode, c.ref, &idx), 0);
    EXPECT_EQ(idx, c.want) << c.ref << " side " << c.side << " mode " << c.mode;
  }
  dml_eda_comp_struc *comp = nullptr;
  ASSERT_EQ(dml__eda_get_comp(eda, 0, 1, &comp), 0);
  const char *ref = nullptr;
  EXPECT_EQ(dml__eda_get_comp_refdes(eda, comp, &ref), 0);
  EXPECT_STREQ(ref, "R2");
  EXPECT_EQ(comp->num, 1);
  int pidx = -2;
  EXPECT_EQ(dml__eda_find_by_name(eda, DML_EDA_KIND_PKG, "R0603", 0, &pidx), 0);
  EXPECT_EQ(pidx, pkg);

  // A range of records at once: the same records, a range past the side refused.
  dml_eda_comp_struc *some[2] = {nullptr, nullptr}, *one = nullptr;
  // The last three arguments are the first record, the number of records and the room for their
  // pointers. The pointers must equal those of the single lookup, so an edit through either is an
  // edit of the same record.
  ASSERT_EQ(dml__eda_get_comps_by_mode(eda, 0, 0, 0, 2, some), 0);
  for (int i = 0; i < 2; i++) {
    ASSERT_EQ(dml__eda_get_comp(eda, 0, i, &one), 0);
    EXPECT_EQ(some[i], one) << i;
  }
  ASSERT_EQ(dml__eda_get_comps_by_mode(eda, 1, DML_EDA_MODE_RDK, 0, 1, some), 0);
  ASSERT_EQ(dml__eda_get_comp_by_mode(eda, 1, DML_EDA_MODE_RDK, 0, &one), 0);
  EXPECT_EQ(some[0], one);
  EXPECT_EQ(dml__eda_get_comps_by_mode(eda, 0, 0, 0, 0, nullptr), 0);   // none asked: no room needed
  // The start is valid but the range is not: records 1 and 2 are asked of a side that holds only 0
  // and 1. The whole call is refused, not shortened.
  EXPECT_EQ(dml__eda_get_comps_by_mode(eda, 0, 0, 1, 2, some), DML_ERR_EDA_NUM);
  EXPECT_EQ(dml__eda_get_comps_by_mode(eda, 0, 0, -1, 1, some), DML_ERR_EDA_NUM);
  // A negative count, side 2 and mode 7 are wrong arguments, not wrong record numbers. Side 2
  // works for a search over both sides, but a range has to come from one list.
  EXPECT_EQ(dml__eda_get_comps_by_mode(eda, 0, 0, 0, -1, some), DML_ERR_ARG);
  EXPECT_EQ(dml__eda_get_comps_by_mode(eda, 2, 0, 0, 1, some), DML_ERR_ARG);
  EXPECT_EQ(dml__eda_get_comps_by_mode(eda, 0, 7, 0, 1, some), DML_ERR_ARG);
}

TEST_F(EdaTest, IndexedLookupsFollowChanges) {
  int pkg = add_pkg("R0603");
  add_comp(0, 0, "R1", pkg, 0, 0, 0, false);
  add_comp(0, 0, "R1", pkg, 0, 0, 0, false);   // a second R1: the first one wins
  int idx = -1;
  // This lookup comes before the rename on purpose: whatever index a lookup builds now exists and
  // holds the old names when the record is changed below.
  EXPECT_EQ(dml__eda_find_comp(eda, 0, "R1", &idx), 0);
  EXPECT_EQ(idx, 0);
  // Renamed in place after the lookup: found under its new name, and the
  // old name now names the second component.
  dml_eda_comp_struc *c = nullptr;
  ASSERT_EQ(dml__eda_get_comp(eda, 0, 0, &c), 0);
  ASSERT_EQ(dml__eda_add_orig_name(eda, "R9", nullptr, &c->name), 0);
  // After this the side holds R9, R1 and R5 at 0, 1 and 2. Adding a component between the rename
  // and the next lookup checks that an index brought up to date for the new record also picks up
  // the changed old one.
  add_comp(0, 0, "R5", pkg, 0, 0, 0, false);
  EXPECT_EQ(dml__eda_find_comp(eda, 0, "R9", &idx), 0);
  EXPECT_EQ(idx, 0);
  EXPECT_EQ(dml__eda_find_comp(eda, 0, "R1", &idx), 0);
  EXPECT_EQ(idx, 1);
  EXPECT_EQ(dml__eda_find_comp(eda, 0, "R5", &idx), 0);
  EXPECT_EQ(idx, 2);

  // Attribute users of a side, kept by set and delete.
  int found = -1;
  // found starts at -1, so the 0 has to be written by the call; the absence of the attribute is an
  // answer and not an error.
  EXPECT_EQ(dml__eda_any_comp_attr_by_mode(eda, 0, 0, 7, &found), 0);
  EXPECT_EQ(found, 0);
  dml_eda_attr_struc v{};
  v.num = 7;
  ASSERT_EQ(dml__eda_set_attr(eda, 0, 2, &v), 0);
  EXPECT_EQ(dml__eda_any_comp_attr_by_mode(eda, 0, 0, 7, &found), 0);
  EXPECT_EQ(found, 1);
  // The attribute sits on component 2 of side 0 only, so the same question for side 1 must still
  // be answered with 0.
  EXPECT_EQ(dml__eda_any_comp_attr_by_mode(eda, 1, 0, 7, &found), 0);
  EXPECT_EQ(found, 0);
  ASSERT_EQ(dml__eda_del_attr(eda, 0, 2, 7), 0);
  EXPECT_EQ(dml__eda_any_comp_attr_by_mode(eda, 0, 0, 7, &found), 0);
  EXPECT_EQ(found, 0);

  // Part descriptions by part number, kept by dml__eda_set_comp_ext_info.
  ASSERT_EQ(dml__eda_set_comp_ext_info(eda, 0, 1, nullptr, nullptr, nullptr, "M1", "V", nullptr, nullptr), 0);
  ASSERT_EQ(dml__eda_add_comp_description(eda, 0, 1, "first"), 0);
  const char *texts[2] = {};
  int n = 0;
  // The question is put for component 2, but the text was added to component 1: the vendor and
  // part number find it, not the component number. The 2 after the part number matches the room in
  // texts.
  EXPECT_EQ(dml__eda_get_comp_vmpn_description(eda, 0, 2, "V", "M1", 2, texts, &n), 0);
  ASSERT_EQ(n, 1);
  EXPECT_STREQ(texts[0], "first");
  ASSERT_EQ(dml__eda_set_comp_ext_info(eda, 0, 1, nullptr, nullptr, nullptr, "M2", "V", nullptr, nullptr), 0);
  // Component 1 now carries M2, so nothing answers to M1 any more. The call still succeeds and
  // must set n back to 0 from the 1 it held.
  EXPECT_EQ(dml__eda_get_comp_vmpn_description(eda, 0, 2, "V", "M1", 2, texts, &n), 0);
  EXPECT_EQ(n, 0);
}

// A component read once is read in place: what is added to its toeprints,
// properties, descriptions and attributes shows through the record already held, also
// when the stores behind it move as they grow.
TEST_F(EdaTest, HeldComponentRecordFollowsWhatIsAdded) {
  int pkg = add_pkg("R0603");
  int ci = add_comp(0, 0, "R1", pkg, 1000, 2000, 0, false);
  dml_eda_comp_struc *held = nullptr;
  ASSERT_EQ(dml__eda_get_comp(eda, 0, ci, &held), 0);
  // An empty list is a null pointer with a count of 0, so the count has to be looked at before the
  // array is used.
  EXPECT_EQ(held->num_toeprints, 0);
  EXPECT_EQ(held->toeprints, nullptr);

  ASSERT_EQ(dml__eda_add_comp_toeprints(eda, 0, ci), 0);   // one per package pin
  ASSERT_EQ(held->num_toeprints, 2);
  EXPECT_EQ(held->toeprints[1].x, 1100);
  // Each new toeprint is filled in at once through its own pointer, since the next add may move
  // the array. Only the component record stays in place, and its toeprints field is what follows
  // the move.
  for (int i = 0; i < 40; i++) {
    dml_eda_toeprint_struc *tp = nullptr;
    int idx = -1;
    ASSERT_EQ(dml__eda_add_comp_toeprint(eda, 0, ci, &tp, &idx), 0);
    tp->x = i;
  }
  for (int i = 0; i < 5; i++) ASSERT_EQ(dml__eda_add_prop(eda, DML_EDA_KIND_COMP, 0, ci, "p", "v", 0, nullptr), 0);
  for (int i = 0; i < 9; i++) ASSERT_EQ(dml__eda_add_comp_description(eda, 0, ci, "resistor"), 0);
  add_comp(0, 0, "R2", pkg, 0, 0, 0, false);   // more components: the held one stays where it is

  dml_eda_comp_struc *again = nullptr;
  ASSERT_EQ(dml__eda_get_comp(eda, 0, ci, &again), 0);
  EXPECT_EQ(again, held);
  // Two toeprints came from the package and 40 were added, which makes 42. The last has index 41
  // and x 39, as the loop counted from 0; its pin_num follows its place in the list, even past the
  // pins of the package.
  ASSERT_EQ(held->num_toeprints, 42);
  EXPECT_EQ(held->toeprints[41].x, 39);
  EXPECT_EQ(held->toeprints[41].pin_num, 41);
  EXPECT_EQ(held->props.num_props, 5);
  ASSERT_NE(held->props.props, nullptr);
  EXPECT_STREQ(held->props.props[4].text, "v");
  ASSERT_EQ(held->num_descs, 9);
  // Descriptions are held as name offsets, so the text is read through the name pool.
  EXPECT_STREQ(dml__eda_name(eda, held->descs[8]), "resistor");
  // Attributes: the block is made with the first one and shows through the held record.
  EXPECT_EQ(held->attrs, nullptr);
  dml_eda_attr_struc a{};
  a.num = 7;
  a.ival = 3;
  ASSERT_EQ(dml__eda_set_attr(eda, 0, ci, &a), 0);
  ASSERT_NE(held->attrs, nullptr);
  ASSERT_EQ(held->attrs->num, 1);
  EXPECT_EQ(held->attrs->list[0].ival, 3);
}

TEST(EdaPitch, DrillPitchIsTheSmallestCentreDistance) {
  // The fields of a drill are found, x and y. From (1000, 0) to (1300, 400) is 300 by 400 and
  // gives 500, less than any other pair of that set. In the third set the drill at (10, 0) is not
  // found and is left out, so the pitch is 300 and not 10. With fewer than two drills the pitch is
  // 0.
  struct {
    std::vector<dml_smd_drill_struc> drills;
    int want;
  } cases[] = {
      {{{1, 0, 0}, {1, 1000, 0}}, 1000},
      {{{1, 0, 0}, {1, 1000, 0}, {1, 1300, 400}}, 500},
      {{{1, 0, 0}, {0, 10, 0}, {1, 0, 300}}, 300},
      {{{1, 0, 0}}, 0},
      {{}, 0},
  };
  for (const auto &c : cases) {
    int pitch = -1;
    EXPECT_EQ(dml__smd_calc_pitch(c.drills.data(), static_cast<int>(c.drills.size()), 0, &pitch), 0);
    EXPECT_EQ(pitch, c.want);
  }
  EXPECT_EQ(dml__smd_calc_pitch(nullptr, 2, 0, nullptr), DML_ERR_ARG);

  // Generated sets against every pair: points in a line along either axis,
  // repeated points, a grid, wide spreads.
  uint32_t seed = 7;
  // The seed is fixed and unsigned arithmetic wraps, so every run sees the same sets and a failing
  // set number can be repeated. The low 8 bits are dropped because in a generator of this form
  // they repeat after few steps.
  auto next = [&](uint32_t range) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % range);
  };
  for (int set = 0; set < 300; set++) {
    // The first 200 sets have 2 to 41 points, the last 100 have 2 to 1201. As the kind goes round
    // in fives, each kind gets 40 small sets and 20 large ones.
    int n = 2 + next(set < 200 ? 40 : 1200);
    int kind = set % 5;
    std::vector<dml_smd_drill_struc> drills;
    for (int i = 0; i < n; i++) {
      int spread = kind == 4 ? 2000000000 : 100000;
      int x = next(spread) - spread / 2, y = next(spread) - spread / 2;
      if (kind == 0) x = 5;                        // one column
      if (kind == 1) y = -7;                       // one row
      // Every third point after the first copies the one before it, so point 3 lies on point 2. If
      // both are found the smallest distance is 0.
      if (kind == 2 && i % 3 == 0 && i) x = drills[i - 1].x, y = drills[i - 1].y;   // repeats
      if (kind == 3) x = (i % 50) * 1270, y = (i / 50) * 1270;                     // a grid
      drills.push_back({next(4) != 0, x, y});
    }
    // The reference answer: a plain search of all pairs, with -1 meaning that no pair has been
    // seen yet.
    double best = -1;
    for (int i = 0; i < n; i++)
      for (int j = i + 1; j < n; j++) {
        if (!drills[i].found || !drills[j].found) continue;
        // The coordinates become doubles before they are subtracted, so the difference of two far
        // apart values cannot overflow an int.
        double d = std::hypot(static_cast<double>(drills[i].x) - drills[j].x,
                              static_cast<double>(drills[i].y) - drills[j].y);
        if (best < 0 || d < best) best = d;
      }
    // Both "no pair" (-1) and "two drills at one spot" (0) give a pitch of 0. Otherwise the
    // distance is rounded to the nearest whole number and capped at the largest int; the cast to
    // long is there because std::min needs both arguments of one type.
    int want = best > 0 ? static_cast<int>(std::min(std::lround(best), static_cast<long>(INT32_MAX))) : 0;
    int pitch = -1;
    ASSERT_EQ(dml__smd_calc_pitch(drills.data(), n, 0, &pitch), 0);
    ASSERT_EQ(pitch, want) << "set " << set << " of " << n << " points";
  }
}

TEST_F(EdaTest, BadNumbersAreErrors) {
  int pkg = add_pkg("P");
  add_comp(0, 0, "U1", pkg, 0, 0, 0, false);
  dml_eda_comp_struc *c = nullptr;
  dml_eda_pkg_struc *p = nullptr;
  dml_eda_net_struc *net = nullptr;
  dml_eda_subnet_struc *sub = nullptr;
  // Component 0 is the only one, so 1 is the first number past the end. A number outside a list
  // gives DML_ERR_EDA_NUM, while a side or mode that does not exist gives DML_ERR_ARG.
  EXPECT_EQ(dml__eda_get_comp(eda, 0, 1, &c), DML_ERR_EDA_NUM);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(dml__eda_get_comp(eda, 0, -1, &c), DML_ERR_EDA_NUM);
  EXPECT_EQ(dml__eda_get_comp(eda, 3, 0, &c), DML_ERR_ARG);
  EXPECT_EQ(dml__eda_get_comp_by_mode(eda, 0, 7, 0, &c), DML_ERR_ARG);
  EXPECT_EQ(dml__eda_get_pkg_by_num(eda, 1, &p), DML_ERR_EDA_NUM);
  EXPECT_EQ(dml__eda_get_pkg_by_num(eda, -5, &p), DML_ERR_EDA_NUM);
  EXPECT_EQ(dml__eda_add_pkg_pin(eda, 9, nullptr, 0), DML_ERR_EDA_NUM);
  EXPECT_EQ(dml__eda_get_net(eda, 0, &net), DML_ERR_EDA_NUM);
  EXPECT_EQ(dml__eda_get_subnet(eda, 0, 0, &sub), DML_ERR_EDA_NUM);
  EXPECT_EQ(dml__eda_get_comp(step, 0, 0, &c), DML_ERR_ID);   // not an EDA entity
  c = nullptr;
  ASSERT_EQ(dml__eda_get_comp(eda, 0, 0, &c), 0);
  // The record is edited directly, so no call gets to check the number when it is written. It
  // comes to light when the package is needed: placing toeprints and dml__eda_complete both refuse
  // it.
  c->pkg_num = 4;   // a package outside the table
  EXPECT_EQ(dml__eda_add_comp_toeprints(eda, 0, 0), DML_ERR_EDA_NUM);
  EXPECT_EQ(dml__eda_complete(eda), DML_ERR_EDA_INVALID);
  dml_eda_struc *rec = nullptr;
  ASSERT_EQ(dml__eda_get(eda, &rec), 0);
  EXPECT_EQ(rec->complete, 0);
  // With the package number mended through the same record, completing succeeds, and the mark
  // shows in rec, which was read before.
  c->pkg_num = pkg;
  EXPECT_EQ(dml__eda_complete(eda), 0);
  EXPECT_EQ(rec->complete, 1);
}

TEST_F(EdaTest, ToeprintsFollowRotationAndMirror) {
  int pkg = add_pkg("P2");
  // The component sits at (1000, 2000). Mirroring comes before rotation: in the last case pin 1
  // goes from (-100, 0) to (100, 0), and 90 degrees clockwise takes that to (0, -100), so it lands
  // at (1000, 1900). The other order would give (1000, 2100).
  struct { double rot; bool mirror; int x0, y0, x1, y1; } cases[] = {
      {0, false, 900, 2000, 1100, 2000},
      {90, false, 1000, 2100, 1000, 1900},    // clockwise: pin 1 (-100, 0) goes to (0, +100)
      {180, false, 1100, 2000, 900, 2000},
      {270, false, 1000, 1900, 1000, 2100},
      {0, true, 1100, 2000, 900, 2000},       // mirrored in x
      {90, true, 1000, 1900, 1000, 2100},
  };
  // The side changes with every case, so the unmirrored 90 and 270 degree cases land on side 1.
  // They must not come out mirrored: only the flag mirrors, not the side.
  int side = 0;
  for (const auto &c : cases) {
    int idx = add_comp(side, 0, "X", pkg, 1000, 2000, c.rot, c.mirror);
    ASSERT_EQ(dml__eda_add_comp_toeprints(eda, side, idx), 0);
    dml_eda_comp_struc *comp = nullptr;
    ASSERT_EQ(dml__eda_get_comp(eda, side, idx, &comp), 0);
    ASSERT_EQ(comp->num_toeprints, 2);
    EXPECT_EQ(comp->toeprints[0].x, c.x0) << c.rot << " " << c.mirror;
    EXPECT_EQ(comp->toeprints[0].y, c.y0) << c.rot << " " << c.mirror;
    EXPECT_EQ(comp->toeprints[1].x, c.x1) << c.rot << " " << c.mirror;
    EXPECT_EQ(comp->toeprints[1].y, c.y1) << c.rot << " " << c.mirror;
    EXPECT_EQ(comp->toeprints[1].pin_num, 1);
    EXPECT_STREQ(dml__eda_name(eda, comp->toeprints[1].name), "2");
    // A toeprint has no net until one is written into it, and -1 says so, as 0 is a valid net
    // number.
    EXPECT_EQ(comp->toeprints[0].net_num, -1);
    side = 1 - side;
  }
}

TEST_F(EdaTest, NetToPinAndPinToNet) {
  int pkg = add_pkg("P3");
  int u1 = add_comp(0, 0, "U1", pkg, 0, 0, 0, false);
  int u2 = add_comp(1, 0, "U2", pkg, 5000, 0, 0, false);
  ASSERT_EQ(dml__eda_add_comp_toeprints(eda, 0, u1), 0);
  ASSERT_EQ(dml__eda_add_comp_toeprints(eda, 1, u2), 0);
  int gnd = -1;
  ASSERT_EQ(dml__eda_add_net_and_name(eda, &gnd, -1, "GND", nullptr), 0);
  // GND joins U1 pin 2 and U2 pin 1.
  struct { int side, comp, tp; } pins[] = {{0, u1, 1}, {1, u2, 0}};
  // The link is kept twice and both halves are written by hand: the subnet names side, component
  // and toeprint, and the toeprint names net and subnet. Writing only one half would leave one
  // direction of the lookup without an answer.
  for (const auto &p : pins) {
    dml_eda_subnet_struc *s = nullptr;
    int si = -1;
    ASSERT_EQ(dml__eda_add_subnet(eda, gnd, &s, &si), 0);
    s->type = EDA_SUBNET_TOEPRINT;
    s->side = p.side;
    s->comp_num = p.comp;
    s->toeprint_num = p.tp;
    dml_eda_comp_struc *c = nullptr;
    ASSERT_EQ(dml__eda_get_comp(eda, p.side, p.comp, &c), 0);
    c->toeprints[p.tp].net_num = gnd;
    c->toeprints[p.tp].subnet_num = si;
  }
  // Both start at -2 because -1 is a real answer here: a pin without a net is a success with net
  // -1, while toeprint 5 of a two-pin component is an error.
  int net = -2, sub = -2;
  EXPECT_EQ(dml__eda_pin_to_net(eda, 1, u2, 0, &net, &sub), 0);
  EXPECT_EQ(net, gnd);
  EXPECT_EQ(sub, 1);
  EXPECT_EQ(dml__eda_pin_to_net(eda, 0, u1, 0, &net, &sub), 0);
  EXPECT_EQ(net, -1);
  EXPECT_EQ(dml__eda_pin_to_net(eda, 0, u1, 5, &net, &sub), DML_ERR_EDA_NUM);
  // net to pins: the toeprint subnets name the component pins
  dml_eda_net_struc *n = nullptr;
  ASSERT_EQ(dml__eda_get_net(eda, gnd, &n), 0);
  ASSERT_EQ(n->num_subnets, 2);
  EXPECT_STREQ(dml__eda_name(eda, n->name), "GND");
  dml_eda_comp_struc *c = nullptr;
  // The way from net to pin: subnet 1 was added for U2, and its side, component and toeprint
  // numbers lead back to that component's pin 0.
  ASSERT_EQ(dml__eda_get_comp(eda, n->subnets[1].side, n->subnets[1].comp_num, &c), 0);
  const char *ref = nullptr;
  dml__eda_get_comp_refdes(eda, c, &ref);
  EXPECT_STREQ(ref, "U2");
  EXPECT_EQ(c->toeprints[n->subnets[1].toeprint_num].pin_num, 0);
  EXPECT_EQ(dml__eda_complete(eda), 0);
  int found = -1;
  EXPECT_EQ(dml__eda_find_by_name(eda, DML_EDA_KIND_NET, "GND", 0, &found), 0);
  EXPECT_EQ(found, gnd);
}

TEST_F(EdaTest, AttributesAndBomFields) {
  int pkg = add_pkg("P4");
  int u = add_comp(0, 0, "U9", pkg, 0, 0, 0, false);
  dml_eda_attr_struc a{};
  a.num = 12;
  a.ival = 1;
  // The attribute number is the key, so the same struct can be changed and set again: 12 and then
  // 13 make two attributes.
  ASSERT_EQ(dml__eda_set_attr(eda, 0, u, &a), 0);
  a.num = 13;
  a.fval = 0.5f;
  ASSERT_EQ(dml__eda_set_attr(eda, 0, u, &a), 0);
  dml_eda_attr_block_struc b;
  // An attribute number of -1 asks for all of them, any other number asks for that one alone.
  ASSERT_EQ(dml__eda_get_attr(eda, 0, u, -1, &b), 0);
  EXPECT_EQ(b.num, 2);
  ASSERT_EQ(dml__eda_get_attr(eda, 0, u, 13, &b), 0);
  ASSERT_EQ(b.num, 1);
  EXPECT_FLOAT_EQ(b.list[0].fval, 0.5f);
  ASSERT_EQ(dml__eda_del_attr(eda, 0, u, 12), 0);
  ASSERT_EQ(dml__eda_get_attr(eda, 0, u, -1, &b), 0);
  EXPECT_EQ(b.num, 1);
  // One attribute (13) is left, so adding one less than the limit fills the block exactly. The
  // numbers from 100 up are all new; a number already present would not show that the list is
  // full.
  for (int i = 0; i < DML_EDA_MAX_ATTRS - 1; i++) {
    a.num = 100 + i;
    ASSERT_EQ(dml__eda_set_attr(eda, 0, u, &a), 0);
  }
  a.num = 999;
  EXPECT_EQ(dml__eda_set_attr(eda, 0, u, &a), DML_ERR_EDA_NUM);   // at most 100

  ASSERT_EQ(dml__eda_set_comp_ext_info(eda, 0, u, "CPN-1", nullptr, nullptr, "MPN-1", "ACME", nullptr, nullptr), 0);
  ASSERT_EQ(dml__eda_add_comp_description(eda, 0, u, "resistor"), 0);
  // ipn starts as a text so that the null pointer expected below must come from the call: a field
  // set as null is read back as null. Fields that are not wanted are passed as null pointers.
  const char *cpn = nullptr, *ipn = "x", *mpn = nullptr, *vendor = nullptr;
  int has = 0;
  ASSERT_EQ(dml__eda_get_comp_ext_info(eda, 0, u, &cpn, &ipn, nullptr, &mpn, &vendor, nullptr, nullptr, &has), 0);
  EXPECT_STREQ(cpn, "CPN-1");
  EXPECT_EQ(ipn, nullptr);
  EXPECT_STREQ(vendor, "ACME");
  EXPECT_EQ(has, 1);
  const char *d[10];
  int nd = 0;
  ASSERT_EQ(dml__eda_get_comp_vmpn_description(eda, 0, u, "ACME", "MPN-1", 10, d, &nd), 0);
  ASSERT_EQ(nd, 1);
  EXPECT_STREQ(d[0], "resistor");
}

// The pool of the records' small arrays: blocks of every size, taken and
// given back in a random order across several chunks, keep their bytes and
// never overlap; once all are back, the pool cuts from its first chunk again.
TEST(EdaPool, BlocksKeepTheirBytesAndComeBackWhenAllAreFree) {
  dml_eda_model::block_pool pool;
  // The size is kept because the pool needs it again when a block is given back, and the tag is
  // the value of every byte, so a write from a neighbouring block shows.
  struct block {
    unsigned char *p;
    size_t size;
    unsigned char tag;
  };
  std::vector<block> live;
  uint32_t seed = 7;
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  auto intact = [](const block &b) {
    for (size_t i = 0; i < b.size; i++)
      if (b.p[i] != b.tag) return false;
    return true;
  };
  unsigned char *first_cut[2] = {nullptr, nullptr};   // each round's first pooled block
  for (int round = 0; round < 2; round++) {
    for (int step = 0; step < 40000; step++) {
      // Two steps in three take a block and one gives one back, so the number of live blocks grows
      // to about 13000 by the end of a round.
      if (live.empty() || next() % 3 != 0) {
        size_t size = 1 + next() % 300;   // pooled sizes and a few larger ones
        block b{static_cast<unsigned char *>(pool.take(size)), size, static_cast<unsigned char>(next())};
        std::memset(b.p, b.tag, size);
        // Larger blocks are not cut from the pool's chunks, so only the first block of a pooled
        // size tells where cutting began.
        if (!first_cut[round] && size <= dml_eda_model::block_pool::kStep * dml_eda_model::block_pool::kClasses)
          first_cut[round] = b.p;
        live.push_back(b);
      } else {
        size_t i = next() % live.size();
        ASSERT_TRUE(intact(live[i])) << "a block of " << live[i].size << " bytes was overwritten";
        pool.give(live[i].p, live[i].size);
        // The last block moves into the gap, which removes one without shifting the rest; the
        // order of live does not matter.
        live[i] = live.back();
        live.pop_back();
      }
    }
    // Every block goes back before the next round, which is the condition for the pool to start
    // from its first chunk again. The sizes differ in the second round, yet the first pooled block
    // must have the same address.
    for (const block &b : live) {
      ASSERT_TRUE(intact(b)) << "a block of " << b.size << " bytes was overwritten";
      pool.give(b.p, b.size);
    }
    live.clear();
  }
  if (dml_eda_model::block_pool::pooled()) {
    EXPECT_EQ(first_cut[1], first_cut[0]) << "the kept chunk is cut again";
  }
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with a macro, Clang through __has_feature. The feature test has an
// #if of its own, since a compiler without __has_feature could not parse the call even behind a
// defined() check on the same line.
#define TEST_EDA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEST_EDA_ASAN 1
#endif
#endif
#ifdef TEST_EDA_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {
// Under the address sanitizer the pools stay on and the sanitizer sees what
// no live block covers: a freed block, the tail past the bytes asked for,
// the rest of a chunk, and every chunk once the pool is empty again.
TEST(EdaPool, SanitizerSeesFreedAndUnusedBlocks) {
#ifndef TEST_EDA_ASAN
  GTEST_SKIP() << "needs the address sanitizer build (preset asan)";
#else
  dml_eda_model::block_pool pool;
  auto *keep = static_cast<unsigned char *>(pool.take(40));   // a block of the 48-byte class
  // The sizes 20 here and 24 further down have to fall into one size class, or the second take
  // would not get this block back.
  auto *a = static_cast<unsigned char *>(pool.take(20));
  std::memset(keep, 1, 40);
  std::memset(a, 2, 20);
  // This call gives the first poisoned address of a region, so a null pointer means that all 40
  // bytes may be used.
  EXPECT_EQ(__asan_region_is_poisoned(keep, 40), nullptr);
  EXPECT_TRUE(__asan_address_is_poisoned(keep + 40)) << "the tail of a block";
  EXPECT_TRUE(__asan_address_is_poisoned(a + 20)) << "the tail of a block";
  EXPECT_TRUE(__asan_address_is_poisoned(a + 4096)) << "the rest of the chunk";
  // keep is still live, so the pool is not empty and this block alone is poisoned and kept for the
  // next take.
  pool.give(a, 20);
  EXPECT_TRUE(__asan_address_is_poisoned(a)) << "a freed block";
  // gtest runs the statement in a child process, so the bad write and the abort do not touch the
  // pool of this test.
  EXPECT_DEATH(a[3] = 7, "use-after-poison");
  // Taken again, the block is usable for what is asked, no more.
  auto *again = static_cast<unsigned char *>(pool.take(24));
  EXPECT_EQ(again, a);
  EXPECT_EQ(__asan_region_is_poisoned(again, 24), nullptr);
  EXPECT_TRUE(__asan_address_is_poisoned(again + 24));
  // After these two the pool holds no live block, and the first chunk, though kept, must be
  // poisoned where keep was.
  pool.give(again, 24);
  pool.give(keep, 40);
  EXPECT_TRUE(__asan_address_is_poisoned(keep)) << "an empty pool's first chunk";
#endif
}
} // namespace
