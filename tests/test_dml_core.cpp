// Job database core: entity table, typed properties, exists/open/close
// semantics, temporary layers, copies, names and number texts.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "builder.h"
#include "gen/gen.h"

// Drives the job database through its public calls: entities are opened, queried, renamed, copied,
// saved and closed, and the outcome is mostly read back by a different call. Results come through
// output pointers while the return value is the status. Tests that need a database open their own
// scratch root and build downwards from job to step to layer, since a child is made under its
// parent's id. The two ways to close differ: dml__data_close also removes the saved job from disk,
// dml__data_close_no_delete only drops it from memory, and the ids of what was closed stop being
// valid.
TEST(DmlCore, PropertiesByNameWithTypesAndErrors) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("j1");
  int step = tavtest::make_step(job, "pcb");
  int layer = tavtest::make_layer(step, "top");

  // No starting value equals its expected result, so a property that is never written fails its
  // check.
  int type = -5, parent = 0, jobid = 0, lstid = 0, atrid = 0, pclid = 0, etrid = 0;
  char name[DML_NAME_LEN + 1];
  // Each value is a plain pointer, so the compiler cannot check it: the variable must have the
  // type the property writes, and name needs room for DML_NAME_LEN characters and the final zero.
  dml_prop_struc props[] = {{"type", &type},   {"name", name},       {"parent", &parent},
                            {"jobid", &jobid}, {"job_lstid", &lstid}, {"job_atrid", &atrid},
                            {"job_pclid", &pclid}, {"etrid", &etrid}};
  ASSERT_EQ(dml__data_getv(layer, props, 8), 0);
  EXPECT_EQ(type, DML_ENT_TYPE_LYR);
  EXPECT_STREQ(name, "top");
  EXPECT_EQ(parent, step);
  EXPECT_EQ(jobid, job);
  // The job_ properties can be asked of a layer and lead to fixed entities of the job it belongs
  // to.
  EXPECT_TRUE(dml_id_ok(lstid, DML_ENT_TYPE_MATRIX));
  EXPECT_TRUE(dml_id_ok(atrid, DML_ENT_TYPE_ATTRIBUTES));
  EXPECT_TRUE(dml_id_ok(pclid, DML_ENT_TYPE_PANEL_CLASSES));
  EXPECT_EQ(etrid, layer);

  // typed set and read back
  int xd = 10160000, yd = -5;
  dml_prop_struc set[] = {{"x_datum", &xd}, {"y_datum", &yd}};
  ASSERT_EQ(dml__data_setv(step, set, 2), 0);
  int rx = 0, ry = 0;
  dml_prop_struc get[] = {{"x_datum", &rx}, {"y_datum", &ry}};
  ASSERT_EQ(dml__data_getv(step, get, 2), 0);
  EXPECT_EQ(rx, 10160000);
  EXPECT_EQ(ry, -5);

  // errors: unknown name, a name the type does not have, read-only, bad ids
  dml_prop_struc bad[] = {{"no_such_prop", &type}};
  EXPECT_EQ(dml__data_getv(layer, bad, 1), DML_ERR_PROP);
  dml_prop_struc wrong_type[] = {{"x_datum", &xd}};
  EXPECT_EQ(dml__data_getv(layer, wrong_type, 1), DML_ERR_PROP);
  dml_prop_struc ro[] = {{"type", &type}};
  EXPECT_EQ(dml__data_setv(layer, ro, 1), DML_ERR_PROP);
  for (int id : {0, -1, 9999999})
    EXPECT_EQ(dml__data_getv(id, props, 1), DML_ERR_ID) << id;
  // The property name is valid here, so the missing target is an argument error and not a property
  // error.
  dml_prop_struc null_value[] = {{"type", nullptr}};
  EXPECT_EQ(dml__data_getv(layer, null_value, 1), DML_ERR_ARG);

  // children of a job: steps and its fixed entities, as an id list
  dml_id_list kids{};
  dml_prop_struc ch[] = {{"children", &kids}};
  ASSERT_EQ(dml__data_getv(job, ch, 1), 0);
  bool has_step = false;
  for (int i = 0; i < kids.num; i++) has_step |= kids.ids[i] == step;
  EXPECT_TRUE(has_step);
  // The getter allocated the id array, and the caller has to free it.
  gen__mem_free(kids.ids, 1, __FILE__, __LINE__);

  // renaming through "name" keeps the id and checks the name
  const char *newname = "top2";
  // The same record serves reading and writing, so its pointer is not const; the cast lets a
  // constant text be passed to the setter.
  dml_prop_struc rn[] = {{"name", const_cast<char *>(newname)}};
  ASSERT_EQ(dml__data_setv(layer, rn, 1), 0);
  int exists = 0, id = 0;
  dml__data_exists(DML_ENT_TYPE_LYR, "top2", step, 0, &exists, &id);
  EXPECT_EQ(id, layer);
  const char *badname = "Bad Name";
  dml_prop_struc rn2[] = {{"name", const_cast<char *>(badname)}};
  // The setter refuses a bad name and does not convert it, as dml__data_get_valid_name would.
  EXPECT_EQ(dml__data_setv(layer, rn2, 1), DML_ERR_NAME);
}

TEST(DmlCore, RegisteredPropertyRowsTakePrecedence) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("j1");
  // The getter writes through an untyped pointer, so the "int" in the row and the caller's
  // variable have to agree. static keeps the row alive after the test, in case the registration
  // keeps the pointer.
  static const dml_prop_def rows[] = {
      {"test_answer", "int", DML_ENT_TYPE_JOB, [](int, void *out) { *static_cast<int *>(out) = 42; return 0; }, nullptr}};
  ASSERT_EQ(dml_prop_register(rows, 1), 0);
  int v = 0;
  dml_prop_struc p[] = {{"test_answer", &v}};
  ASSERT_EQ(dml__data_getv(job, p, 1), 0);
  EXPECT_EQ(v, 42);
}

// The order follows the life of one job: absent, open, saved and closed, loaded again, deleted.
// Each stage needs the one before it.
TEST(DmlCore, ExistsOpenCloseSemantics) {
  tavtest::scratch_db db;
  int exists = 1, id = 1;
  ASSERT_EQ(dml__data_exists(DML_ENT_TYPE_JOB, "nojob", -1, 0, &exists, &id), 0);
  EXPECT_EQ(exists, 0);
  // Absence is a normal answer: status 0, exists 0 and id -1. Both outputs start at 1, so the call
  // must have written them.
  EXPECT_EQ(id, -1);
  EXPECT_EQ(dml__data_exists(DML_ENT_TYPE_JOB, nullptr, -1, 0, &exists, &id), DML_ERR_ARG);

  int job = tavtest::make_job("j1");
  int step = tavtest::make_step(job, "pcb");
  int again = 0;
  ASSERT_EQ(dml__data_open(DML_ENT_TYPE_STP, "pcb", job, 0, &again), 0);
  EXPECT_EQ(again, step);   // open finds before it creates
  // Open takes names as they are and does not lower their case, so Pcb is an error even though pcb
  // exists.
  EXPECT_EQ(dml__data_open(DML_ENT_TYPE_STP, "Pcb", job, 0, &again), DML_ERR_NAME);
  EXPECT_EQ(dml__data_open(DML_ENT_TYPE_STP, "", job, 0, &again), DML_ERR_NAME);
  EXPECT_EQ(dml__data_open(DML_ENT_TYPE_STP, "x", 9999999, 0, &again), DML_ERR_ID);
  EXPECT_EQ(dml__data_exists(DML_ENT_TYPE_LYR, "top", 9999999, 0, &exists, &id), DML_ERR_ID);

  // a saved job that is not open exists with id -1 in modes 2 and 4, not 0
  ASSERT_EQ(dml__data_save(job), 0);
  ASSERT_EQ(dml__data_close_no_delete(job), 0);
  // Closing the job also ends the ids of the entities below it.
  EXPECT_FALSE(dml_id_ok(step));
  for (int mode : {2, 4}) {
    ASSERT_EQ(dml__data_exists(DML_ENT_TYPE_JOB, "j1", -1, mode, &exists, &id), 0);
    EXPECT_EQ(exists, 1);
    EXPECT_EQ(id, -1);
  }
  // Mode 0 looks only at what is open, so the job that modes 2 and 4 just found on disk does not
  // exist here.
  ASSERT_EQ(dml__data_exists(DML_ENT_TYPE_JOB, "j1", -1, 0, &exists, &id), 0);
  EXPECT_EQ(exists, 0);
  // open loads it; close deletes it on disk too
  int j2 = 0;
  ASSERT_EQ(dml__data_open(DML_ENT_TYPE_JOB, "j1", -1, 0, &j2), 0);
  ASSERT_EQ(dml__data_exists(DML_ENT_TYPE_STP, "pcb", j2, 0, &exists, &id), 0);
  EXPECT_EQ(exists, 1);
  ASSERT_EQ(dml__data_close(j2), 0);
  // Mode 2 is needed for this check: mode 0 would also say no for a job that is merely closed, and
  // would not show that its saved copy is gone.
  ASSERT_EQ(dml__data_exists(DML_ENT_TYPE_JOB, "j1", -1, 2, &exists, &id), 0);
  EXPECT_EQ(exists, 0);
  EXPECT_EQ(dml__data_close(j2), DML_ERR_ID);   // a stale id never names another entity
}

// Temporary layers are made in two ways, by the call that names them itself and by a flag on a
// named layer; the save and reload at the end show that neither kind reaches the disk.
TEST(DmlCore, TemporaryLayersAreUniqueFoundByNameAndNotSaved) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("j1");
  int step = tavtest::make_step(job, "pcb");
  int t1 = 0, t2 = 0;
  ASSERT_EQ(dml__data_open_temp_layer(step, &t1), 0);
  ASSERT_EQ(dml__data_open_temp_layer(step, &t2), 0);
  EXPECT_NE(t1, t2);
  char n1[DML_NAME_LEN + 1], n2[DML_NAME_LEN + 1];
  dml__data_id2name(t1, n1);
  dml__data_id2name(t2, n2);
  EXPECT_STRNE(n1, n2);
  int exists = 0, id = 0, temp = 0;
  ASSERT_EQ(dml__data_exists(DML_ENT_TYPE_LYR, n1, step, 0, &exists, &id), 0);
  EXPECT_EQ(id, t1);
  dml_prop_struc p[] = {{"temporary", &temp}};
  ASSERT_EQ(dml__data_getv(t1, p, 1), 0);
  EXPECT_EQ(temp, 1);

  // open_layer with the temporary flag marks a new layer temporary
  int existed = 1, l = 0;
  ASSERT_EQ(dml__data_open_layer(step, "scratch", nullptr, 1, &existed, &l), 0);
  EXPECT_EQ(existed, 0);
  ASSERT_EQ(dml__data_getv(l, p, 1), 0);
  EXPECT_EQ(temp, 1);
  // The layer exists, so it is returned as it is. The flag 0 does not make it permanent, as its
  // absence after the reload shows.
  ASSERT_EQ(dml__data_open_layer(step, "scratch", nullptr, 0, &existed, &id), 0);
  EXPECT_EQ(existed, 1);
  EXPECT_EQ(id, l);

  ASSERT_EQ(dml__data_save(job), 0);
  ASSERT_EQ(dml__data_close_no_delete(job), 0);
  int j = tavtest::make_job("j1");
  int st = 0;
  dml__data_exists(DML_ENT_TYPE_STP, "pcb", j, 0, &exists, &st);
  // The ids died with the close, so the layers are looked up by name; n1 was copied out earlier
  // for this purpose.
  EXPECT_EQ(tavtest::layer_of(st, n1), 0);
  EXPECT_EQ(tavtest::layer_of(st, "scratch"), 0);
}

TEST(DmlCore, CopyReplacesInPlaceAndListsNames) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("j1");
  int step = tavtest::make_step(job, "pcb");
  int src = tavtest::make_layer(step, "src");
  int dst = tavtest::make_layer(step, "dst");
  tavtest::set_attr(src, ".comment", "hello");
  lpd plot{};
  plot.is_defined = 1;
  // 77 is just a recognisable value, to show that the plot data travels with the copy as the
  // attributes do.
  plot.xshift = 77;
  plot.xstretch = 1;
  ASSERT_EQ(dml__lpd_set(src, &plot), 0);
  int out = 0;
  // dst exists already, so its content is replaced and ids held by callers stay good.
  ASSERT_EQ(dml__data_copy(src, step, "dst", &out), 0);
  EXPECT_EQ(out, dst);   // replaced in place, the id stays
  EXPECT_EQ(tavtest::get_attr(dst, ".comment"), "hello");
  lpd back{};
  ASSERT_EQ(dml__lpd_get(dst, &back), 0);
  EXPECT_EQ(back.xshift, 77);
  // copying a whole step with its layers under a new name
  int copy = 0;
  ASSERT_EQ(dml__data_copy(step, job, "pcb2", &copy), 0);
  EXPECT_NE(tavtest::layer_of(copy, "src"), 0);
  // Layers of a copied step are entities of their own, so the copy's src must not share the id of
  // the original.
  EXPECT_NE(tavtest::layer_of(copy, "src"), src);
  int lst = -1, ncols = 0;
  dml__lst_get_lstid(job, &lst);
  dml__lst_stp_num(lst, &ncols);
  EXPECT_EQ(ncols, 2);   // the copy has its matrix column
  EXPECT_EQ(dml__data_copy(step, step, "inside", &copy), DML_ERR_ARG);   // into itself

  char **names = nullptr;
  int count = 0;
  ASSERT_EQ(dml__data_list(job, DML_ENT_TYPE_STP, 0, 0, 0, &names, &count), 0);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(names[0], "pcb");
  EXPECT_STREQ(names[1], "pcb2");
  // The list and its texts belong to the caller; the free needs the count that came with them.
  gen__str_list_text_free(names, count);
  // Jobs have no parent, so -1 takes the place of the parent id.
  ASSERT_EQ(dml__data_list(-1, DML_ENT_TYPE_JOB, 0, 0, 0, &names, &count), 0);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(names[0], "j1");
  gen__str_list_text_free(names, count);
}

TEST(DmlCore, NamesValidUniqueAndLibraryJob) {
  tavtest::scratch_db db;
  // Letters are lowered, spaces and slashes become underscores, dots and plus signs stay. An empty
  // name and .. are refused and not repaired.
  struct { const char *in; const char *out; int status; } cases[] = {
      {"Top Layer", "top_layer", 0}, {"a/b\\c", "a_b_c", 0}, {"x+1.gbr", "x+1.gbr", 0},
      {"", "", DML_ERR_NAME},        {"..", "..", DML_ERR_NAME}};
  for (const auto &c : cases) {
    char v[DML_NAME_LEN + 1];
    EXPECT_EQ(dml__data_get_valid_name(c.in, v), c.status) << c.in;
    if (!c.status) {
      EXPECT_STREQ(v, c.out);
    }
  }
  std::string longname(100, 'a');
  char v[DML_NAME_LEN + 1];
  // A name that is too long is cut and still succeeds: 100 characters in, 64 out.
  ASSERT_EQ(dml__data_get_valid_name(longname.c_str(), v), 0);
  EXPECT_EQ(std::strlen(v), 64u);

  int job = tavtest::make_job("j1");
  tavtest::make_step(job, "pcb");
  char u[DML_NAME_LEN + 1], b[DML_NAME_LEN + 1];
  ASSERT_EQ(dml__data_duplicate_name(job, DML_ENT_TYPE_STP, "new", u), 0);
  EXPECT_STREQ(u, "new");
  ASSERT_EQ(dml__data_duplicate_name(job, DML_ENT_TYPE_STP, "pcb", u), 0);
  // A free name is returned as it is, a taken one gets the first free number: +1 here, then +2
  // once pcb+1 is taken as well.
  EXPECT_STREQ(u, "pcb+1");
  tavtest::make_step(job, "pcb+1");
  ASSERT_EQ(dml__data_duplicate_name(job, DML_ENT_TYPE_STP, "pcb", u), 0);
  EXPECT_STREQ(u, "pcb+2");
  dml__data_dup2basic(u, b);
  EXPECT_STREQ(b, "pcb");
  // Only a plus sign followed by a number counts as a suffix, so a+b is left alone.
  dml__data_dup2basic("a+b", b);
  EXPECT_STREQ(b, "a+b");

  int lib = 0, lib2 = 0, is_lib = 0;
  ASSERT_EQ(dml__data_lib_get_id(&lib), 0);
  ASSERT_EQ(dml__data_lib_get_id(&lib2), 0);
  EXPECT_EQ(lib, lib2);
  char name[DML_NAME_LEN + 1];
  dml__data_id2name(lib, name);
  EXPECT_STREQ(name, "halvernlib");
  dml_prop_struc p[] = {{"is_lib", &is_lib}};
  dml__data_getv(lib, p, 1);
  EXPECT_EQ(is_lib, 1);
  // The library job's folder is on disk without any save in this test.
  EXPECT_TRUE(std::filesystem::is_directory(db.path() + "/halvernlib/user"));
  int pid = 0;
  char pname[DML_NAME_LEN + 1];
  ASSERT_EQ(dml__data_id2parent(tavtest::make_step(job, "s"), &pid, pname), 0);
  EXPECT_EQ(pid, job);
  EXPECT_STREQ(pname, "j1");
}

TEST(DmlCore, NumberTexts) {
  // Units 0 divide by 10160000, or 10160 when fine; units 1 divide by 400000, or 400 when fine. So
  // 15240 / 10160 gives 1.500 and 200 / 400 gives 0.50. A value of 1 is below half of the sixth
  // decimal and trims to 0.
  struct { int v; int units, fine, trim; const char *out; } cases[] = {
      {10160000, 0, 0, 1, "1"},       {10160000, 0, 0, 0, "1.000000"}, {10160, 0, 1, 1, "1"},
      {15240, 0, 1, 0, "1.500"},      {400000, 1, 0, 1, "1"},           {200, 1, 1, 0, "0.50"},
      {-5080000, 0, 0, 1, "-0.5"},    {1, 0, 0, 1, "0"}};
  for (const auto &c : cases) {
    char t[40];
    ASSERT_EQ(dml__data_pixels2str(c.v, c.units, c.fine, c.trim, t), 0);
    EXPECT_STREQ(t, c.out) << c.v;
  }
  char t[40];
  dml__data_number2str(12.5, 3, 1, t);
  EXPECT_STREQ(t, "12.5");
  dml__data_number2str(12.5, 3, 0, t);
  EXPECT_STREQ(t, "12.500");
  mat_limits_struc box;
  dml__data_init_limits(&box);
  // An empty box is inverted, with its minimum above its maximum, so the first point taken in by a
  // min and max update sets both.
  EXPECT_EQ(box.xmin, 0x7fffffff);
  EXPECT_GT(box.xmin, box.xmax);
}

TEST(DmlCore, PayloadSlotsFreedOnCloseAndCopied) {
  tavtest::scratch_db db;
  // live counts the records in existence. It is static because a local struct cannot use the
  // function's automatic variables.
  static int live = 0;
  struct rec {
    int v = 0;
    rec() { live++; }
    rec(const rec &o) : v(o.v) { live++; }
    ~rec() { live--; }
  };
  static dml_payload<rec> slot("test_rec");
  int job = tavtest::make_job("j1");
  int step = tavtest::make_step(job, "pcb");
  int l = tavtest::make_layer(step, "a");
  slot.get(l)->v = 5;
  // get makes the record on first use; find only looks, so layer b has none and adds nothing to
  // the count.
  EXPECT_EQ(slot.find(tavtest::make_layer(step, "b")), nullptr);
  int c = 0;
  ASSERT_EQ(dml__data_copy(l, step, "c", &c), 0);
  ASSERT_NE(slot.find(c), nullptr);
  EXPECT_EQ(slot.find(c)->v, 5);
  // One record for the source and one for its copy, made by the copy constructor and so holding 5.
  EXPECT_EQ(live, 2);
  ASSERT_EQ(dml__data_close(job), 0);
  // Closing the job destroys the records of the layers below it; afterwards the old layer id finds
  // nothing.
  EXPECT_EQ(live, 0);
  EXPECT_EQ(slot.find(l), nullptr);
}
