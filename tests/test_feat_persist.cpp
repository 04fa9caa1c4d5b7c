// Features, symbols, texts and feature attributes saved with the job and
// read back; feature attributes and their named queries.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sqlite3.h>
#include <vector>

#include "builder.h"
#include "builder_feat.h"
#include "gen/gen.h"

using namespace tavtest;

namespace {
// Looks an attribute name up in the feature class of the entity and returns its number. A failed
// lookup is recorded as a non-fatal failure, so the caller goes on with whatever n holds, -1 if
// the call left it alone. In the get and delete calls below, -1 stands for all attributes of the
// feature.
int num_of(int ent, const char *name) {
  int n = -1;
  EXPECT_EQ(dml__atr_num(ent, name, DML_ATR_CLASS_FEATURE, &n), 0) << name;
  return n;
}
} // namespace

// Pad a gets five attributes and pad b none, so b shows what the named queries answer for an
// absent attribute: 0 for is_smd, -1 for pad_usage.
TEST(FeatAttr, SetGetDeleteAndNamedQueries) {
  int job = make_job("atrjob");
  int lyr = make_layer(make_step(job, "pcb"), "top");
  int a = add_pad(lyr, 0, 0, 100);
  int b = add_pad(lyr, 10, 0, 100);
  dml_fatr_set_struc set;
  dml__fatr_struc_reset(lyr, &set);
  dml__fatr_struc_add(lyr, num_of(lyr, ".smd"), &set, 1);
  dml__fatr_struc_add(lyr, num_of(lyr, ".pad_usage"), &set, 1);   // via
  dml__fatr_struc_add(lyr, num_of(lyr, ".rout_chain"), &set, 7);
  dml__fatr_struc_add_f(lyr, num_of(lyr, ".comp_height"), &set, 0.25f);
  // An attribute with a text value is stored as an index, so "12" is first turned into one by
  // dml__fatr_txt2ind. The color query further down gives the number 12 back, not that index.
  int ti = -1;
  ASSERT_EQ(dml__fatr_txt2ind(lyr, "12", &ti), 0);
  dml__fatr_struc_add(lyr, num_of(lyr, ".color"), &set, ti);
  ASSERT_EQ(dml__fatr_set_f(lyr, &set, a, 0, 0), 0);
  // Starts at a value no query here is expected to give. After that, each expected result differs
  // from the one before it, so a query that leaves v untouched fails its check.
  int v = -2;
  dml__fatr_f_is_smd(lyr, a, &v);
  EXPECT_EQ(v, 1);
  dml__fatr_f_is_smd(lyr, b, &v);
  EXPECT_EQ(v, 0);
  dml__fatr_pad_usage(lyr, a, &v);
  EXPECT_EQ(v, 1);
  dml__fatr_pad_usage(lyr, b, &v);
  EXPECT_EQ(v, -1);
  dml__fatr_get_color(lyr, a, &v);
  EXPECT_EQ(v, 12);
  dml__fatr_f_out_flag_val(lyr, a, &v);
  EXPECT_EQ(v, -1);
  dml_fatr_list_struc list;
  // Number -1 lists all attributes of the pad: the five added to the set above.
  ASSERT_EQ(dml__fatr_get_f(lyr, -1, a, &list), 0);
  EXPECT_EQ(list.num, 5);
  char name[DML_NAME_LEN + 1], value[DML_ATR_STR_LEN + 1];
  for (int i = 0; i < list.num; i++) {
    // The entries are matched by name, so the test doesn't depend on the order of the list.
    ASSERT_EQ(dml__fatr_get_strs_by_units(lyr, &list.list[i], 1, name, 0, value), 0);
    if (!std::strcmp(name, ".pad_usage")) { EXPECT_STREQ(value, "via"); }
    if (!std::strcmp(name, ".comp_height")) { EXPECT_STREQ(value, "6.35"); }   // 0.25 inch in mm
    if (!std::strcmp(name, ".rout_chain")) { EXPECT_STREQ(value, "7"); }
    if (!std::strcmp(name, ".smd")) { EXPECT_STREQ(value, ""); }
  }
  // the same number again replaces the value
  dml__fatr_struc_reset(lyr, &set);
  // The set was reset first, so it carries rout_chain alone. One entry with value 8 must come
  // back, not a 7 beside an 8.
  dml__fatr_struc_add(lyr, num_of(lyr, ".rout_chain"), &set, 8);
  ASSERT_EQ(dml__fatr_set_f(lyr, &set, a, 0, 0), 0);
  dml__fatr_get_f(lyr, num_of(lyr, ".rout_chain"), a, &list);
  ASSERT_EQ(list.num, 1);
  EXPECT_EQ(list.list[0].ival, 8);
  ASSERT_EQ(dml__fatr_del_f(lyr, num_of(lyr, ".smd"), a), 0);
  dml__fatr_f_is_smd(lyr, a, &v);
  EXPECT_EQ(v, 0);
  ASSERT_EQ(dml__fatr_del_f(lyr, -1, a), 0);
  dml__fatr_get_f(lyr, -1, a, &list);
  EXPECT_EQ(list.num, 0);
  // bad input
  set.list[0].num = 99999;
  // The set is now one entry with a number that no attribute has.
  set.num = 1;
  EXPECT_EQ(dml__fatr_set_f(lyr, &set, a, 0, 0), DML_ATR_ERR_NOT_DEFINED);
  // Both the feature index and the attribute number are wrong here, and the missing feature is the
  // error that gets reported.
  EXPECT_EQ(dml__fatr_set_f(lyr, &set, 55, 0, 0), DML_ERR_NOT_FOUND);
  dml__data_close(job);
}

// Builds six features at indices 0 to 5 (two symbol pads, line, arc, surface, text), edits some of
// them, then saves, closes and reopens the job. The checks afterwards address features by these
// same indices, so the order of the add calls matters.
TEST(FeatPersist, JobRoundTrip) {
  scratch_db db;
  int job = make_job("persist");
  int step = make_step(job, "pcb");
  int lyr = make_layer(step, "top");
  int sym = make_symbol(job, "my_sym");
  add_pad(sym, 0, 0, 20 * MIL);
  add_rect_surface(sym, -5, -5, 5, 5, 1);
  dml__fsym_set_sym_nest(sym);
  // Describes a rounded rectangle of 40 by 20 mils with 5 mil corners. After loading, the symbol
  // must answer to the name rect40x20xr5.
  dml_fsymlib_struc rr{};
  rr.type = DML_FSYMLIB_TYPE_RRECT;
  rr.p[0] = 40 * MIL;
  rr.p[1] = 20 * MIL;
  rr.p[2] = 5 * MIL;
  int st = -1, sv = -1;
  ASSERT_EQ(dml__fsymlib_create(job, &rr, &st, &sv), 0);
  add_pad(lyr, 100, 200, sym, DML_F_SYM_LIB, 3, 1, 0, 12);
  add_pad(lyr, 300, 200, sv, DML_F_SYM_LIB);
  add_line(lyr, 0, 0, 1000, 0, 8 * MIL, 1);
  add_arc(lyr, 1000, 0, 0, 1000, 0, 0, 5 * MIL, 1, 1);
  add_surface(lyr, {{0, 0}, {0, 500}, {500, 500}, {500, 0}});
  add_text(job, lyr, 7, 8, "Hello");
  // The rotation is applied to a fetched copy and reaches the layer only through dml__f_change.
  // The pad was added with orient 3, so the angle becomes 3 * 90 + 12.5 = 282.5, which is no
  // quarter turn and makes the orient free.
  dml_feat_struc fp = get_feature(lyr, 0);
  dml__f_rotate_any(&fp, 12.5, -1);
  dml__f_change(lyr, &fp, 0, 0, 0);
  dml__f_free(&fp, 1);
  dml__f_set_text_ind(lyr, 2, 42);
  // Deleting the arc keeps its record: the physical count stays 6 while 5 features remain, and the
  // surface and text keep indices 4 and 5.
  dml__f_del(lyr, 3, 0, 0, 0);
  dml_fatr_set_struc set;
  dml__fatr_struc_reset(lyr, &set);
  int ti = -1;
  dml__fatr_txt2ind(lyr, "U7-1", &ti);
  dml__fatr_struc_add(lyr, num_of(lyr, ".geometry"), &set, ti);
  dml__fatr_struc_add(lyr, num_of(lyr, ".test_point"), &set, 1);
  ASSERT_EQ(dml__fatr_set_f(lyr, &set, 1, 0, 0), 0);
  mat_limits_struc before;
  // Taken after the edits and the deletion, so it describes exactly the state that is saved.
  dml__f_lyr_limits(lyr, &before);

  ASSERT_EQ(dml__data_save(job), 0);
  // The saved job has to outlive this close, because it is opened again by name. Job, step and
  // layer ids are all fetched anew afterwards.
  ASSERT_EQ(dml__data_close_no_delete(job), 0);
  ASSERT_EQ(dml__data_open(DML_ENT_TYPE_JOB, "persist", -1, 0, &job), 0);
  int exists = 0;
  dml__data_exists(DML_ENT_TYPE_STP, "pcb", job, 0, &exists, &step);
  dml__data_exists(DML_ENT_TYPE_LYR, "top", step, 0, &exists, &lyr);
  ASSERT_TRUE(exists);
  ASSERT_EQ(dml__f_read(lyr, 1), 0);
  int n = 0;
  dml__f_phys_count(lyr, &n);
  EXPECT_EQ(n, 6);
  EXPECT_EQ(count_features(lyr), 5);
  dml_feat_struc f = get_feature(lyr, 0);
  EXPECT_EQ(f.flags.orient, unsigned(DML_F_ORIENT_FREE));
  EXPECT_DOUBLE_EQ(f.rotation, 282.5);
  EXPECT_EQ(f.flags.mirror, 1u);
  EXPECT_EQ(f.flags.dcode, 12u);
  char name[DML_NAME_LEN + 1];
  // Symbols are compared by name, since the id in f.sym belongs to the reopened job.
  dml__fsym_fsym2name(name, 0, f.flags.sym_type, f.sym);
  EXPECT_STREQ(name, "my_sym");
  int nested = 0;
  dml__fsym_get_sym_nest(f.sym, &nested);
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(count_features(f.sym), 2);
  dml__f_free(&f, 1);
  f = get_feature(lyr, 1);
  dml__fsym_fsym2name(name, 0, f.flags.sym_type, f.sym);
  EXPECT_STREQ(name, "rect40x20xr5");
  int std = 0;
  dml__fsym_is_standard(f.flags.sym_type, f.sym, &std);
  EXPECT_EQ(std, 1);
  int tp = 0;
  dml__fatr_f_is_test(lyr, 1, &tp);
  EXPECT_EQ(tp, 1);
  char *geo = nullptr;
  dml__fatr_get_geometry_pnt(lyr, 1, &geo);
  ASSERT_NE(geo, nullptr);
  EXPECT_STREQ(geo, "U7-1");
  // The geometry query hands over an allocated string that the caller must free.
  gen__mem_free(geo, 1, __FILE__, __LINE__);
  dml__f_free(&f, 1);
  f = get_feature(lyr, 2);
  EXPECT_EQ(f.text_ind, 42);
  EXPECT_EQ(f.flags.sym_type, 1u);
  dml__f_free(&f, 1);
  f = get_feature(lyr, 4);
  double area = 0;
  mat__cont_area(f.cont, &area);
  // The square has sides of 500, so its area is 500 * 500 = 250000.
  EXPECT_DOUBLE_EQ(area, 250000.0);
  dml__f_free(&f, 1);
  f = get_feature(lyr, 5);
  ASSERT_NE(f.text, nullptr);
  EXPECT_STREQ(f.text->string, "Hello");
  dml__data_id2name(f.text->font, name);
  EXPECT_STREQ(name, "standard");
  dml__f_free(&f, 1);
  mat_limits_struc after;
  dml__f_lyr_limits(lyr, &after);
  // A byte comparison: the limits must be identical, not just close.
  EXPECT_EQ(std::memcmp(&before, &after, sizeof after), 0);
}

// A surface record whose polygon claims more edges than its contour holds
// is refused at load; read as it is, the edge walk ran past the record.
TEST(FeatPersist, DamagedSurfaceContourIsRefused) {
  scratch_db db;
  int job = make_job("badcont");
  int step = make_step(job, "pcb");
  int lyr = make_layer(step, "top");
  add_surface(lyr, {{0, 0}, {0, 500}, {500, 500}, {500, 0}});
  ASSERT_EQ(dml__data_save(job), 0);
  ASSERT_EQ(dml__data_close_no_delete(job), 0);
  // Each case changes one record of the saved contour. An nrec of -2 or a type of -1 means that
  // field is left as it was.
  struct damage { const char *what; int rec; int nrec; int type; } cases[] = {
      {"polygon longer than its contour", 1, 1000, -1},
      {"polygon of no records", 1, 0, -1},
      {"edge record that is no edge", 2, -2, MAT_REC_CONT},
  };
  std::string file = db.path() + "/badcont/job.db";
  // The undamaged file is kept aside and copied back before each case, so damage doesn't add up.
  std::string keep = db.path() + "/badcont.keep";
  std::filesystem::copy_file(file, keep);
  for (const damage &d : cases) {
    std::filesystem::copy_file(keep, file, std::filesystem::copy_options::overwrite_existing);
    sqlite3 *sq = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &sq), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(sq, "SELECT rowid, cont FROM feat_ext WHERE cont IS NOT NULL", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    long long row = sqlite3_column_int64(st, 0);
    // The blob is an array of contour records. It is copied out because SQLite's pointer is no
    // longer valid once the statement is finalized.
    std::vector<mat_cont_struc> recs(sqlite3_column_bytes(st, 1) / sizeof(mat_cont_struc));
    // The cases write to records 1 and 2, so at least three must exist.
    ASSERT_GT(recs.size(), 2u);
    std::memcpy(recs.data(), sqlite3_column_blob(st, 1), recs.size() * sizeof(mat_cont_struc));
    sqlite3_finalize(st);
    if (d.nrec != -2) recs[d.rec].nrec = d.nrec;
    if (d.type != -1) recs[d.rec].flags.type = d.type;
    ASSERT_EQ(sqlite3_prepare_v2(sq, "UPDATE feat_ext SET cont = ? WHERE rowid = ?", -1, &st, nullptr), SQLITE_OK);
    sqlite3_bind_blob(st, 1, recs.data(), static_cast<int>(recs.size() * sizeof(mat_cont_struc)), SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 2, row);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    sqlite3_close(sq);
    int id = 0;
    EXPECT_EQ(dml__data_open(DML_ENT_TYPE_JOB, "badcont", -1, 0, &id), DML_ERR_IO) << d.what;
    int exists = 1;
    dml__data_exists(DML_ENT_TYPE_JOB, "badcont", -1, 0, &exists, nullptr);
    // A job still present after the refusal is closed, so the next case starts without it.
    if (exists) dml__data_close_no_delete(id);
  }
}

TEST(FeatPersist, LargeLayerIsSavedInPartsAndReadBackWhole) {
  scratch_db db;
  int job = make_job("big");
  int lyr = make_layer(make_step(job, "pcb"), "top");
  int logo = make_symbol(job, "logo");
  add_line(logo, 0, 0, 1000, 0, 100);
  const int n = 1100000;   // more than two parts of records
  for (int i = 0; i < n; i++) {
    // Every feature has its own index as its x, so a part read back in the wrong place shows up as
    // a wrong coordinate. One in a thousand is a symbol pad, at 7, 1007 and so on.
    if (i % 1000 == 7) add_pad(lyr, i, 1, logo, DML_F_SYM_LIB);
    else add_line(lyr, i, 0, i + 10, 0, 20);
  }
  ASSERT_EQ(dml__data_save(job), 0) << dml_last_error();
  ASSERT_EQ(dml__data_close_no_delete(job), 0);
  const std::string file = db.path() + "/big/job.db", keep = db.path() + "/big.keep";
  std::filesystem::copy_file(file, keep);
  // Runs a query on its own connection and returns the first column, or -1 without a row. It uses
  // EXPECT because a fatal ASSERT can't be used in a function that returns a value.
  auto count_parts = [&](const char *sql) {
    sqlite3 *sq = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &sq), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(sq, sql, -1, &st, nullptr);
    long long v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(sq);
    return v;
  };
  EXPECT_EQ(count_parts("SELECT count(*) FROM feat_part"), 3);
  int id = 0, step = 0, top = 0, count = 0;
  ASSERT_EQ(dml__data_open(DML_ENT_TYPE_JOB, "big", -1, 0, &id), 0) << dml_last_error();
  dml__data_open(DML_ENT_TYPE_STP, "pcb", id, 0, &step);
  dml__data_open(DML_ENT_TYPE_LYR, "top", step, 0, &top);
  ASSERT_EQ(dml__f_count(top, &count), 0);
  EXPECT_EQ(count, n);
  int sym = 0, exists = 0, sym_lyr = -1;
  dml__data_exists(DML_ENT_TYPE_SYM, "logo", id, 0, &exists, &sym);
  // Pads refer to a symbol by its layer id, so the symbol found by name is converted before the
  // comparison.
  ASSERT_EQ(dml__fsym_stpid2lyrid(sym, &sym_lyr), 0);
  // Of these indices only 7 is a pad; the others leave remainders 0, 33, 40 and 999 and are lines.
  for (int ind : {0, 7, 465033, 466040, n - 1}) {
    dml_feat_struc f = get_feature(top, ind);
    EXPECT_EQ(f.flags.type, unsigned(ind % 1000 == 7 ? DML_F_TYPE_PAD : DML_F_TYPE_LINE)) << ind;
    EXPECT_EQ(ind % 1000 == 7 ? f.x : f.xs, ind) << ind;
    if (ind % 1000 == 7) {
      EXPECT_EQ(f.sym, sym_lyr) << ind;   // the symbol key resolved again
    }
    dml__f_free(&f, 1);
  }
  ASSERT_EQ(dml__data_close_no_delete(id), 0);
  // a part missing, out of order, or next to records in the layer row: a damaged file
  for (const char *damage : {"DELETE FROM feat_part WHERE part = 1", "UPDATE feat_part SET part = 5 WHERE part = 2",
                             "UPDATE feat_lyr SET recs = x'000000000000000000000000000000000000000000000000000000000000000000000000'"}) {
    std::filesystem::copy_file(keep, file, std::filesystem::copy_options::overwrite_existing);
    sqlite3 *sq = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &sq), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(sq, damage, nullptr, nullptr, nullptr), SQLITE_OK) << damage;
    sqlite3_close(sq);
    EXPECT_EQ(dml__data_open(DML_ENT_TYPE_JOB, "big", -1, 0, &id), DML_ERR_IO) << damage;
    // On the first pass id still holds the job opened above, so the failing open itself has to set
    // it to 0.
    EXPECT_EQ(id, 0) << damage;
  }
}
