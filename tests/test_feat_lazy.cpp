// Saved layers read their feature records on first use: a job opens without
// them, a layer whose records cannot be read fails every use with an I/O
// status while the rest of the job works, and saves, copies and closes of
// unread layers keep the job whole and leave no file open.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "builder.h"
#include "builder_feat.h"
#include "files.h"
#include "dml/dml_feat_int.h"
#include "gen/gen.h"
#include "tool.h"

namespace fs = std::filesystem;
using namespace tavtest;

namespace {
int open_job(const char *name) {
  int id = 0;
  EXPECT_EQ(dml__data_open(DML_ENT_TYPE_JOB, name, -1, 0, &id), 0) << dml_last_error();
  return id;
}

int child(int parent, int type, const char *name) {
  int id = child_of(parent, type, name);
  EXPECT_TRUE(id != 0) << name;
  return id;
}

struct saved_job {
  std::string top, bottom;   // dumps before the save
  int top_count = 0;
  int lib_pad = -1, surface = -1;   // indices in top
};

// Job "lz": step pcb with "top" (pads of a user symbol, lines, a surface, a
// text, a free-angle pad, attributes, a deleted record), "bottom" (lines and
// a surface) and an empty "inner".
saved_job save_job() {
  saved_job s;
  int job = make_job("lz");
  int step = make_step(job, "pcb");
  int top = make_layer(step, "top"), bottom = make_layer(step, "bottom");
  make_layer(step, "inner");
  int logo = make_symbol(job, "logo");
  add_line(logo, 0, 0, 1000, 0, 100);
  s.lib_pad = add_pad(top, 5, 5, logo, DML_F_SYM_LIB);
  for (int i = 0; i < 40; i++) add_pad(top, i * 1000, 0, logo, DML_F_SYM_LIB, 0, i & 1);
  add_line(top, 0, 0, 5000, 0, 8 * MIL);
  s.surface = add_surface(top, {{0, 0}, {0, 500}, {500, 500}, {500, 0}});
  add_text(job, top, 7, 8, "REV A");
  int freepad = add_pad(top, 9, 9, 20 * MIL);
  dml_feat_struc fp = get_feature(top, freepad);
  dml__f_rotate_any(&fp, 12.5, -1);
  EXPECT_EQ(dml__f_change(top, &fp, 0, 0, 0), 0);
  dml__f_free(&fp, 1);
  EXPECT_EQ(dml__f_del(top, 3, 0, 0, 0), 0);
  int tp = -1;
  EXPECT_EQ(dml__atr_num(top, ".test_point", DML_ATR_CLASS_FEATURE, &tp), 0);
  dml_fatr_set_struc set;
  dml__fatr_struc_reset(top, &set);
  dml__fatr_struc_add(top, tp, &set, 1);
  EXPECT_EQ(dml__fatr_set_f(top, &set, 2, 0, 0), 0);
  EXPECT_EQ(dml__fatr_set_f(top, &set, s.surface, 0, 0), 0);
  for (int i = 0; i < 30; i++) add_line(bottom, i, 0, i + 10, 0, 20);
  add_rect_surface(bottom, 0, 0, 900, 900);
  s.top = layer_dump(top);
  s.bottom = layer_dump(bottom);
  s.top_count = count_features(top);
  EXPECT_EQ(dml__data_save(job), 0) << dml_last_error();
  EXPECT_EQ(dml__data_close_no_delete(job), 0);
  return s;
}

long long row_of(sqlite3 *sq, const char *layer) {
  sqlite3_stmt *st = nullptr;
  sqlite3_prepare_v2(sq, "SELECT key FROM ent WHERE name = ? AND type = ?", -1, &st, nullptr);
  sqlite3_bind_text(st, 1, layer, -1, SQLITE_TRANSIENT);
  sqlite3_bind_int(st, 2, DML_ENT_TYPE_LYR);
  long long key = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
  sqlite3_finalize(st);
  return key;
}

// Changes one record of a layer's saved blob in the file.
void change_record(const std::string &file, const char *layer, int ind, void (*change)(dmlf::frec &)) {
  sqlite3 *sq = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &sq), SQLITE_OK);
  long long key = row_of(sq, layer);
  sqlite3_stmt *st = nullptr;
  sqlite3_prepare_v2(sq, "SELECT recs FROM feat_lyr WHERE lyr = ?", -1, &st, nullptr);
  sqlite3_bind_int64(st, 1, key);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  std::vector<dmlf::frec> recs(sqlite3_column_bytes(st, 0) / sizeof(dmlf::frec));
  ASSERT_GT(recs.size(), static_cast<size_t>(ind));
  std::memcpy(recs.data(), sqlite3_column_blob(st, 0), recs.size() * sizeof(dmlf::frec));
  sqlite3_finalize(st);
  change(recs[ind]);
  sqlite3_prepare_v2(sq, "UPDATE feat_lyr SET recs = ? WHERE lyr = ?", -1, &st, nullptr);
  sqlite3_bind_blob(st, 1, recs.data(), static_cast<int>(recs.size() * sizeof(dmlf::frec)), SQLITE_TRANSIENT);
  sqlite3_bind_int64(st, 2, key);
  ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
  sqlite3_finalize(st);
  sqlite3_close(sq);
}

// Runs a statement on a layer's row of feat_lyr (?1 is its key).
void change_row(const std::string &file, const char *layer, const char *sql) {
  sqlite3 *sq = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &sq), SQLITE_OK);
  long long key = row_of(sq, layer);
  sqlite3_stmt *st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(sq, sql, -1, &st, nullptr), SQLITE_OK) << sql;
  sqlite3_bind_int64(st, 1, key);
  EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sql;
  sqlite3_finalize(st);
  sqlite3_close(sq);
}

std::string read_text(const std::string &path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t count_of(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}
} // namespace

// Records damaged in the file before the open (the open never reads them:
// it succeeds), and records that go missing or change size in the file
// after the open. Either way only the first use of that layer finds out.
TEST(FeatLazy, UnreadableRecordsFailEveryUseOfTheirLayerOnly) {
  scratch_db db;
  saved_job want = save_job();
  const std::string file = db.path() + "/lz/job.db", keep = db.path() + "/lz.keep", log = db.path() + "/lz.log";
  fs::copy_file(file, keep);
  struct damage {
    const char *what;
    bool after_open;
    int ind;                      // record changed before the open (-1: none)
    void (*change)(dmlf::frec &);
    const char *sql;              // statement on the row after the open
    int save;                     // status of a save of the job then
  } cases[] = {
      {"symbol index out of range", false, want.lib_pad, [](dmlf::frec &r) { r.sym = 1000; }, nullptr, DML_ERR_IO},
      {"side slot out of range", false, want.surface, [](dmlf::frec &r) { r.xe = 1000; }, nullptr, DML_ERR_IO},
  };
  for (const damage &d : cases) {
    SCOPED_TRACE(d.what);
    fs::copy_file(keep, file, fs::copy_options::overwrite_existing);
    if (d.ind >= 0) change_record(file, "top", d.ind, d.change);
    ASSERT_EQ(gen__log_set_file(log.c_str()), 0);
    gen__log_set_quiet(1);
    const int fds = open_fd_count();
    int job = open_job("lz");
    ASSERT_NE(job, 0);
    if (d.after_open) change_row(file, "top", d.sql);
    int step = child(job, DML_ENT_TYPE_STP, "pcb");
    int top = child(step, DML_ENT_TYPE_LYR, "top"), bottom = child(step, DML_ENT_TYPE_LYR, "bottom");
    int inner = child(step, DML_ENT_TYPE_LYR, "inner");
    // what needs no record answers before and after the failed read
    EXPECT_EQ(count_features(top), want.top_count);
    EXPECT_EQ(dml__f_read(top, 1), DML_ERR_IO);
    const std::string why = dml_last_error();
    EXPECT_EQ(why.rfind("damaged job database: ", 0), 0u) << why;
    EXPECT_NE(why.find("layer top of job lz"), std::string::npos) << why;
    EXPECT_EQ(count_features(top), want.top_count);
    // every later use fails the same way, and a copy is as damaged
    dml_feat_struc f{};
    mat_limits_struc box{};
    int exists = 1, cursor = 0, copy = 0;
    EXPECT_EQ(dml__f_get_fn(top, 0, &f, __FILE__, __LINE__), DML_ERR_IO);
    EXPECT_EQ(dml__f_lyr_limits(top, &box), DML_ERR_IO);
    EXPECT_EQ(dml__f_exists(top, 0, &exists), DML_ERR_IO);
    EXPECT_EQ(exists, 0);
    EXPECT_EQ(dml__f_find_next_ind(top, 0, &cursor, 0, nullptr), 0);
    EXPECT_EQ(dml__f_read(top, 1), DML_ERR_IO);
    EXPECT_EQ(dml_last_error(), why);
    ASSERT_EQ(dml__data_copy(top, step, "top_copy", &copy), 0);
    EXPECT_EQ(dml__f_read(copy, 1), DML_ERR_IO);
    // emptying drops the records unread: the layer is usable again
    EXPECT_EQ(dml__f_lyr_trunc(copy), 0);
    EXPECT_EQ(dml__f_read(copy, 1), 0);
    EXPECT_EQ(count_features(copy), 0);
    EXPECT_EQ(add_line(copy, 0, 0, 10, 0, 5), 0);
    // the rest of the job reads whole
    EXPECT_EQ(layer_dump(bottom), want.bottom);
    EXPECT_EQ(layer_dump(inner), "");
    // a save cannot write the layer whole: it fails and keeps the file
    const auto size = fs::file_size(file);
    EXPECT_EQ(dml__data_save(job), d.save) << dml_last_error();
    if (d.save == DML_ERR_IO) {
      EXPECT_NE(std::string(dml_last_error()).find(why), std::string::npos) << dml_last_error();
    }
    EXPECT_EQ(fs::file_size(file), size);
    EXPECT_EQ(dml__data_close_no_delete(job), 0);
    EXPECT_EQ(open_fd_count(), fds);
    gen__log_set_quiet(0);
    gen__log_set_file(nullptr);
    // logged once, not once per use or copy
    EXPECT_EQ(count_of(read_text(log), why), 1u) << read_text(log);
    fs::remove(log);
  }
}

// A loaded job reads the file as it was at the open: rows another
// connection changes or deletes afterwards do not reach its unread layers.
TEST(FeatLazy, RowsChangedAfterTheOpenDoNotReachTheLoadedJob) {
  scratch_db db;
  saved_job want = save_job();
  const std::string file = db.path() + "/lz/job.db", keep = db.path() + "/lz.keep";
  fs::copy_file(file, keep);
  for (const char *sql : {"UPDATE feat_lyr SET recs = substr(recs, 1, 36) WHERE lyr = ?1",
                          "DELETE FROM feat_lyr WHERE lyr = ?1", "DELETE FROM feat_atp WHERE lyr = ?1"}) {
    SCOPED_TRACE(sql);
    for (const char *log : {"-wal", "-shm"}) fs::remove(file + log);   // the last change, not checkpointed
    fs::copy_file(keep, file, fs::copy_options::overwrite_existing);
    int job = open_job("lz");
    ASSERT_NE(job, 0);
    change_row(file, "top", sql);
    int step = child(job, DML_ENT_TYPE_STP, "pcb");
    EXPECT_EQ(layer_dump(child(step, DML_ENT_TYPE_LYR, "top")), want.top);
    EXPECT_EQ(layer_dump(child(step, DML_ENT_TYPE_LYR, "bottom")), want.bottom);
    EXPECT_EQ(dml__data_close_no_delete(job), 0);
  }
}

// The host program shows a job without reading its records; the features
// listing names the layer it cannot read and fails.
TEST(FeatLazy, ShowReadsRecordsOnlyForTheFeatures) {
  scratch_db db;
  saved_job want = save_job();
  change_record(db.path() + "/lz/job.db", "top", want.surface, [](dmlf::frec &r) { r.xe = 1000; });
  const std::string tav = "--db " + shell_quote(db.path()) + " job show lz";
  tool_result plain = run_tav(tav, true);
  EXPECT_EQ(plain.code, 0) << plain.out;
  EXPECT_NE(plain.out.find("layer top"), std::string::npos) << plain.out;
  EXPECT_EQ(plain.out.find("damaged"), std::string::npos) << plain.out;
  tool_result feats = run_tav(tav + " --features", false);
  EXPECT_EQ(feats.code, 1) << feats.out;
  EXPECT_NE(feats.err.find("tav: cannot read layer top: damaged job database: side data of a feature"),
            std::string::npos)
      << feats.err;
}

// A save writes the layers nobody read from the old file; the copy of an
// unread layer reads it later, even into another job after the first closed.
TEST(FeatLazy, SavesAndCopiesOfUnreadLayersKeepThemWhole) {
  scratch_db db;
  saved_job want = save_job();
  const int fds = open_fd_count();
  {
    int job = open_job("lz");
    int step = child(job, DML_ENT_TYPE_STP, "pcb");
    int top = child(step, DML_ENT_TYPE_LYR, "top");
    int copy = 0;
    ASSERT_EQ(dml__data_copy(top, step, "top_copy", &copy), 0);   // neither read yet
    EXPECT_EQ(layer_dump(copy), want.top);
    int line = add_line(top, 1, 2, 3, 4, 50);   // reads top, then changes it
    ASSERT_EQ(dml__data_save(job), 0) << dml_last_error();
    EXPECT_EQ(dml__data_close_no_delete(job), 0);
    job = open_job("lz");
    step = child(job, DML_ENT_TYPE_STP, "pcb");
    std::string top_now = layer_dump(child(step, DML_ENT_TYPE_LYR, "top"));
    EXPECT_EQ(top_now.rfind(want.top, 0), 0u);
    EXPECT_NE(top_now.find(std::to_string(line) + " type " + std::to_string(DML_F_TYPE_LINE) + " sym "),
              std::string::npos);
    EXPECT_EQ(layer_dump(child(step, DML_ENT_TYPE_LYR, "top_copy")), want.top);
    EXPECT_EQ(layer_dump(child(step, DML_ENT_TYPE_LYR, "bottom")), want.bottom);
    EXPECT_EQ(dml__data_close_no_delete(job), 0);
  }
  {
    int job = open_job("lz");
    int other = make_job("other");
    int step = child(job, DML_ENT_TYPE_STP, "pcb");
    int into = make_step(other, "pcb");
    int copy = 0;
    ASSERT_EQ(dml__data_copy(child(step, DML_ENT_TYPE_LYR, "bottom"), into, "bottom", &copy), 0);
    EXPECT_EQ(dml__data_close_no_delete(job), 0);
    EXPECT_EQ(layer_dump(copy), want.bottom);   // read from the file the closed job was opened from
    EXPECT_EQ(dml__data_close_no_delete(other), 0);
  }
  EXPECT_EQ(open_fd_count(), fds);
}

// Reads every layer under id (steps' layers, symbols' layers ...).
void read_all(int id) {
  if (dml_id_ok(id, DML_ENT_TYPE_LYR)) {
    EXPECT_EQ(dml__f_read(id, 1), 0) << dml_last_error();
  }
  for (int c : dml__ent_children(id)) read_all(c);
}

// The file stays open while some layer of the job has not read it, and no
// longer.
TEST(FeatLazy, OpenAndCloseInALoopLeaveNoFileOpen) {
  scratch_db db;
  saved_job want = save_job();
  const int fds = open_fd_count();
  for (int i = 0; i < 12; i++) {
    SCOPED_TRACE(i);
    int job = open_job("lz");
    int step = child(job, DML_ENT_TYPE_STP, "pcb");
    EXPECT_GT(open_fd_count(), fds);
    if (i % 3 == 1) {
      EXPECT_EQ(layer_dump(child(step, DML_ENT_TYPE_LYR, "bottom")), want.bottom);
    }
    if (i % 3 == 2) {
      read_all(job);
      EXPECT_EQ(open_fd_count(), fds);
    }
    EXPECT_EQ(dml__data_close_no_delete(job), 0);
    EXPECT_EQ(open_fd_count(), fds);
  }
}

// The pad count of a saved layer (pads of no library symbol, live ones) comes
// with the job: it needs no records. A file saved without the counts reads a
// layer for its count, and the next save keeps it; a count that cannot be
// the layer's is a load error.
TEST(FeatLazy, PadCountsNeedNoRecords) {
  scratch_db db;
  {
    int job = make_job("pc");
    int step = make_step(job, "pcb");
    int pads = make_layer(step, "pads"), lines = make_layer(step, "lines");
    make_layer(step, "empty");
    int logo = make_symbol(job, "logo");
    add_line(logo, 0, 0, 1000, 0, 100);
    for (int i = 0; i < 5; i++) add_pad(pads, i * 1000, 0, 20 * MIL);
    for (int i = 0; i < 2; i++) add_pad(pads, i * 1000, 5000, 20 * MIL, DML_F_SYM_SQUARE);
    for (int i = 0; i < 3; i++) add_pad(pads, i * 1000, 9000, logo, DML_F_SYM_LIB);
    ASSERT_EQ(dml__f_del(pads, add_pad(pads, 0, 20000, 20 * MIL), 0, 0, 0), 0);
    add_line(pads, 0, 0, 5000, 0, 8 * MIL);
    for (int i = 0; i < 20; i++) add_line(lines, i, 0, i + 10, 0, 20);
    ASSERT_EQ(dml__data_save(job), 0) << dml_last_error();
    ASSERT_EQ(dml__data_close_no_delete(job), 0);
  }
  const struct {
    const char *layer;
    int pads;
  } want[] = {{"pads", 7}, {"lines", 0}, {"empty", 0}};
  // every count, and whether answering it read the layer ("is_read")
  auto counts = [&](int job, int expect_read) {
    int step = child(job, DML_ENT_TYPE_STP, "pcb");
    for (const auto &w : want) {
      int lyr = child(step, DML_ENT_TYPE_LYR, w.layer), n = -1, flag = -1, is_read = -1;
      EXPECT_EQ(dml__f_pad_count(lyr, &n), 0) << w.layer;
      EXPECT_EQ(n, w.pads) << w.layer;
      EXPECT_EQ(dml__f_read_flag(lyr, &flag), 0);
      EXPECT_EQ(flag, 1) << w.layer;
      dml_prop_struc p = {"is_read", &is_read};
      EXPECT_EQ(dml__data_getv(lyr, &p, 1), 0);
      if (std::string(w.layer) != "empty") {   // an empty layer has nothing to wait for
        EXPECT_EQ(is_read, expect_read) << w.layer;
      }
    }
  };
  int job = open_job("pc");
  counts(job, 0);
  ASSERT_EQ(dml__data_close_no_delete(job), 0);
  const std::string file = db.path() + "/pc/job.db", keep = db.path() + "/pc.keep";
  fs::copy_file(file, keep);

  job = reopen_job_with_sql(db, "pc", "DROP TABLE feat_cnt");
  counts(job, 1);
  ASSERT_EQ(dml__data_save(job), 0) << dml_last_error();
  ASSERT_EQ(dml__data_close_no_delete(job), 0);
  job = open_job("pc");
  counts(job, 0);
  ASSERT_EQ(dml__data_close_no_delete(job), 0);

  for (const char *sql : {"UPDATE feat_cnt SET pads = -1", "UPDATE feat_cnt SET pads = NULL",
                          "UPDATE feat_cnt SET pads = (SELECT live FROM feat_lyr WHERE feat_lyr.lyr = feat_cnt.lyr) + 1",
                          "DELETE FROM feat_lyr WHERE lyr = (SELECT max(lyr) FROM feat_cnt)"}) {
    for (const char *log : {"-wal", "-shm"}) fs::remove(file + log);
    fs::copy_file(keep, file, fs::copy_options::overwrite_existing);
    sqlite3 *sq = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &sq), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(sq, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(sq);
    int id = 0;
    EXPECT_EQ(dml__data_open(DML_ENT_TYPE_JOB, "pc", -1, 0, &id), DML_ERR_IO) << sql;
    if (id) dml__data_close_no_delete(id);
  }
}
