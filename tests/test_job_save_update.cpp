// Saves of a job loaded from its file: what was not read since the load keeps
// its rows, EDA data waits in the file until its first use, and readers and
// writers of other processes running side by side neither fail nor lose an
// update. Not here: the lock messages of single refusals (test_dml_guard).
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/select.h>

#include <algorithm>
#include <string>
#include <vector>

#include "builder.h"
#include "builder_feat.h"
#include "dml/dml_eda_model.h"
#include "small_board.h"

namespace {
int open_job(const char *name) {
  int id = 0;
  EXPECT_EQ(dml__data_open(DML_ENT_TYPE_JOB, name, -1, 0, &id), 0) << dml_last_error();
  return id;
}

// One integer answer of a query on the job file (-1 when there is no row).
long long ask(const std::string &file, const std::string &sql) {
  sqlite3 *sq = nullptr;
  long long v = -1;
  if (sqlite3_open(file.c_str(), &sq) == SQLITE_OK) {
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(sq, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      v = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(sq);
  return v;
}

void run(const std::string &file, const std::string &sql) {
  sqlite3 *sq = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &sq), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(sq, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  sqlite3_close(sq);
}

std::string key_of(const std::string &file, const char *layer) {
  return std::to_string(ask(file, std::string("SELECT key FROM ent WHERE type = ") +
                                      std::to_string(DML_ENT_TYPE_LYR) + " AND name = '" + layer + "'"));
}

// Sets the rout chain number of feature ind.
void set_chain(int lyr, int ind, int chain) {
  int num = -1;
  ASSERT_EQ(dml__atr_num(lyr, ".rout_chain", DML_ATR_CLASS_FEATURE, &num), 0);
  dml_fatr_set_struc set;
  dml__fatr_struc_reset(lyr, &set);
  dml__fatr_struc_add(lyr, num, &set, chain);
  ASSERT_EQ(dml__fatr_set_f(lyr, &set, ind, 0, 0), 0);
}

std::vector<std::string> step_names(int job) {
  std::vector<std::string> n;
  for (int s : dml__ent_children(job))
    if (dml_table[s].type == DML_ENT_TYPE_STP) n.emplace_back(dml_table[s].name);
  return n;
}
} // namespace

// The rows of layers and EDA data that did not change since the load are
// left as they lie in the file (a mark put on them behind the job's back
// survives the save), whether they were read or not; a layer that changed
// is written again (its mark is gone). The reopened job holds everything.
TEST(JobSaveUpdate, UnreadLayersAndEdaDataKeepTheirRows) {
  tavtest::scratch_db db;
  tavtest::small_board b = tavtest::make_small_board("up");
  int tp = -1;
  ASSERT_EQ(dml__atr_num(b.top, ".test_point", DML_ATR_CLASS_FEATURE, &tp), 0);
  dml_fatr_set_struc set;
  dml__fatr_struc_reset(b.top, &set);
  dml__fatr_struc_add(b.top, tp, &set, 1);
  ASSERT_EQ(dml__fatr_set_f(b.top, &set, 2, 0, 0), 0);
  const std::string top = tavtest::layer_dump(b.top), bottom = tavtest::layer_dump(b.bottom);
  ASSERT_EQ(dml__data_save(b.job), 0) << dml_last_error();
  ASSERT_EQ(dml__data_close_no_delete(b.job), 0);
  const std::string file = db.path() + "/up/job.db";

  // loaded as a reader that saves: its snapshot keeps the job's view of the
  // rows the marks move
  int job = open_job("up");
  int step = tavtest::child_of(job, DML_ENT_TYPE_STP, "pcb");
  int eda = tavtest::child_of(step, DML_ENT_TYPE_EDA, "eda");
  ASSERT_TRUE(dml_eda_model::peek(eda) && dml_eda_model::peek(eda)->saved) << "EDA data read at the open";
  EXPECT_EQ(tavtest::layer_dump(tavtest::layer_of(step, "top")), top);
  // the marks: the EDA row moves to rowid 50, the layers' live counts grow
  run(file, "UPDATE eda_data SET rowid = 50");
  const long long eda_row = 50;
  auto live = [&](const char *l) { return ask(file, "SELECT live FROM feat_lyr WHERE lyr = " + key_of(file, l)); };
  const long long drill_live = live("drill");
  struct mark {
    const char *layer;
    long long live;   // after the save
  } marks[] = {{"top", live("top") + 1000}, {"bottom", live("bottom") + 1000}, {"drill", drill_live + 1}};
  for (const mark &m : marks) run(file, "UPDATE feat_lyr SET live = live + 1000 WHERE lyr = " + key_of(file, m.layer));
  int drill = tavtest::layer_of(step, "drill");
  tavtest::add_pad(drill, 0, 0, 15 * 10160);
  int added = tavtest::make_layer(step, "added");
  tavtest::add_line(added, 0, 0, 1000, 0, 10);
  ASSERT_EQ(dml__data_save(job), 0) << dml_last_error();
  for (const mark &m : marks) EXPECT_EQ(live(m.layer), m.live) << m.layer;
  EXPECT_EQ(ask(file, "SELECT rowid FROM eda_data"), eda_row);
  for (const char *l : {"top", "bottom"})
    run(file, "UPDATE feat_lyr SET live = live - 1000 WHERE lyr = " + key_of(file, l));
  // once used, the EDA data is written again
  ASSERT_NE(dml_eda_model::find(eda), nullptr);
  ASSERT_EQ(dml__data_save(job), 0) << dml_last_error();
  EXPECT_NE(ask(file, "SELECT rowid FROM eda_data"), eda_row);
  EXPECT_EQ(ask(file, "SELECT count(*) FROM eda_data"), 1);
  ASSERT_EQ(dml__data_close_no_delete(job), 0);

  int back = open_job("up");
  step = tavtest::child_of(back, DML_ENT_TYPE_STP, "pcb");
  EXPECT_EQ(tavtest::layer_dump(tavtest::layer_of(step, "top")), top);
  EXPECT_EQ(tavtest::layer_dump(tavtest::layer_of(step, "bottom")), bottom);
  EXPECT_EQ(tavtest::count_features(tavtest::layer_of(step, "added")), 1);
  EXPECT_EQ(tavtest::count_features(tavtest::layer_of(step, "drill")), drill_live + 1);
  dml_eda_model::eda_data *e = dml_eda_model::find(tavtest::child_of(step, DML_ENT_TYPE_EDA, "eda"));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->pub.num_nets, 3);
  ASSERT_EQ(dml__data_close_no_delete(back), 0);
}

// EDA data that cannot be read is found at its first use, which fails with
// the reason and the step; the rest of the job works.
TEST(JobSaveUpdate, DamagedEdaDataFailsItsFirstUse) {
  tavtest::scratch_db db;
  tavtest::small_board b = tavtest::make_small_board("bad");
  ASSERT_EQ(dml__data_save(b.job), 0) << dml_last_error();
  ASSERT_EQ(dml__data_close_no_delete(b.job), 0);
  run(db.path() + "/bad/job.db", "UPDATE eda_data SET data = substr(data, 1, 40)");
  int job = open_job("bad");
  int step = tavtest::child_of(job, DML_ENT_TYPE_STP, "pcb");
  int eda = tavtest::child_of(step, DML_ENT_TYPE_EDA, "eda");
  int status = 0;
  for (int round = 0; round < 2; round++) {
    EXPECT_EQ(dml_eda_model::get(eda, &status), nullptr);
    EXPECT_EQ(status, DML_ERR_IO);
    EXPECT_EQ(std::string(dml_last_error()).rfind("damaged job database", 0), 0u) << dml_last_error();
    EXPECT_NE(std::string(dml_last_error()).find("EDA data of step pcb of job bad"), std::string::npos);
  }
  EXPECT_EQ(tavtest::count_features(tavtest::layer_of(step, "top")), 9);
  ASSERT_EQ(dml__data_close_no_delete(job), 0);
}

// Two writer processes add steps to one job while a reader process loads it
// over and over: every load succeeds and sees no fewer steps than the one
// before, and every step of both writers is in the job at the end.
TEST(JobSaveUpdate, WritersAndAReaderSideBySide) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("loop");
  tavtest::make_step(job, "pcb");
  ASSERT_EQ(dml__data_save(job), 0) << dml_last_error();
  ASSERT_EQ(dml__data_close_no_delete(job), 0);
  constexpr int rounds = 15;
  auto writer = [](char who) {
    dml__db_set_writer(1);
    for (int i = 0; i < rounds; i++) {
      int j = 0;
      if (dml__data_open(DML_ENT_TYPE_JOB, "loop", -1, 0, &j) != 0) _exit(10);
      int s = 0;
      std::string name = std::string(1, who) + std::to_string(i);
      if (dml__data_open(DML_ENT_TYPE_STP, name.c_str(), j, 0, &s) != 0) _exit(11);
      if (dml__data_save(j) != 0) _exit(12);
      if (dml__data_close_no_delete(j) != 0) _exit(13);
    }
    _exit(0);
  };
  int stop[2], started[2];
  ASSERT_EQ(pipe(stop), 0);
  ASSERT_EQ(pipe(started), 0);
  pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    close(stop[1]);
    size_t last = 0;
    int loads = 0;
    for (;;) {
      int j = 0;
      if (dml__data_open(DML_ENT_TYPE_JOB, "loop", -1, 0, &j) != 0) _exit(20);
      size_t n = step_names(j).size();
      if (n < last) _exit(21);
      last = n;
      if (dml__data_close_no_delete(j) != 0) _exit(22);
      if (loads++ == 0 && write(started[1], "r", 1) != 1) _exit(24);   // the writers start now
      char c;
      struct timeval tv {0, 0};
      fd_set fds;
      FD_ZERO(&fds);
      FD_SET(stop[0], &fds);
      if (select(stop[0] + 1, &fds, nullptr, nullptr, &tv) > 0 && read(stop[0], &c, 1) >= 0) break;
    }
    _exit(loads > 1 ? 0 : 23);
  }
  close(stop[0]);
  char c;
  ASSERT_EQ(read(started[0], &c, 1), 1);
  std::vector<pid_t> writers;
  for (char who : {'a', 'b'}) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) writer(who);
    writers.push_back(pid);
  }
  for (pid_t w : writers) {
    int st = 0;
    waitpid(w, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "writer exit " << WEXITSTATUS(st);
  }
  ASSERT_EQ(write(stop[1], "s", 1), 1);
  for (int fd : {stop[1], started[0], started[1]}) close(fd);
  int st = 0;
  waitpid(reader, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "reader exit " << WEXITSTATUS(st);
  int back = open_job("loop");
  std::vector<std::string> names = step_names(back);
  EXPECT_EQ(names.size(), 1u + 2 * rounds);
  for (char who : {'a', 'b'})
    for (int i = 0; i < rounds; i++)
      EXPECT_NE(std::find(names.begin(), names.end(), std::string(1, who) + std::to_string(i)), names.end());
  ASSERT_EQ(dml__data_close_no_delete(back), 0);
}

// A layer read and then changed in any one part that a save writes (its
// attributes only, one record, its texts' side data) is written again: the
// change is in the reopened job.
TEST(JobSaveUpdate, EveryKindOfChangeOfAReadLayerIsSaved) {
  struct change {
    const char *what;
    void (*apply)(int lyr);
  } changes[] = {
      {"the value of an attribute", [](int lyr) { set_chain(lyr, 1, 8); }},
      {"a record moved", [](int lyr) {
         dml_feat_struc f = tavtest::get_feature(lyr, 0);
         f.xs += 10160;
         f.xe += 10160;
         EXPECT_EQ(dml__f_change(lyr, &f, 0, 0, 0), 0);
         dml__f_free(&f, 1);
       }},
      {"a text's side data", [](int lyr) {
         int t = tavtest::add_text(dml_ent_job(lyr), lyr, 7, 8, "REV B");
         dml_feat_struc f = tavtest::get_feature(lyr, t);
         dml__f_rotate_any(&f, 12.5, -1);
         EXPECT_EQ(dml__f_change(lyr, &f, 0, 0, 0), 0);
         dml__f_free(&f, 1);
       }},
      {"a feature deleted", [](int lyr) { EXPECT_EQ(dml__f_del(lyr, 2, 0, 0, 0), 0); }},
  };
  for (const change &c : changes) {
    SCOPED_TRACE(c.what);
    tavtest::scratch_db db;
    int job = tavtest::make_job("kinds");
    int step = tavtest::make_step(job, "pcb");
    int lyr = tavtest::make_layer(step, "top");
    for (int i = 0; i < 5; i++) tavtest::add_line(lyr, i * 1000, 0, i * 1000 + 500, 0, 100);
    tavtest::add_text(job, lyr, 1, 2, "REV A");
    set_chain(lyr, 1, 7);
    ASSERT_EQ(dml__data_save(job), 0) << dml_last_error();
    ASSERT_EQ(dml__data_close_no_delete(job), 0);
    dml__db_set_writer(1);
    job = open_job("kinds");
    lyr = tavtest::layer_of(tavtest::child_of(job, DML_ENT_TYPE_STP, "pcb"), "top");
    ASSERT_EQ(dml__f_read(lyr, 0), 0);
    c.apply(lyr);
    const std::string want = tavtest::layer_dump(lyr);
    ASSERT_EQ(dml__data_save(job), 0) << dml_last_error();
    ASSERT_EQ(dml__data_close_no_delete(job), 0);
    dml__db_set_writer(0);
    job = open_job("kinds");
    EXPECT_EQ(tavtest::layer_dump(tavtest::layer_of(tavtest::child_of(job, DML_ENT_TYPE_STP, "pcb"), "top")), want);
    ASSERT_EQ(dml__data_close_no_delete(job), 0);
  }
}

// A table of the file that a save drops is named as an identifier: a name
// holding quotes and statements is dropped whole and runs nothing.
TEST(JobSaveUpdate, ATableNameOfTheFileIsNeverRunAsSql) {
  tavtest::scratch_db db;
  tavtest::small_board b = tavtest::make_small_board("odd");
  ASSERT_EQ(dml__data_save(b.job), 0) << dml_last_error();
  ASSERT_EQ(dml__data_close_no_delete(b.job), 0);
  const std::string file = db.path() + "/odd/job.db";
  // dropped first, the odd name would end in a statement of its own after
  // dropping the table x
  run(file, "CREATE TABLE \"x\"\"; CREATE TABLE planted(v); --\"(v); CREATE TABLE x(v)");
  int job = open_job("odd");
  ASSERT_EQ(dml__data_save(job), 0) << dml_last_error();
  EXPECT_EQ(ask(file, "SELECT count(*) FROM sqlite_master WHERE name = 'planted'"), 0)
      << "a statement of a table name ran";
  EXPECT_EQ(ask(file, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'x%'"), 0);
  ASSERT_EQ(dml__data_close_no_delete(job), 0);
}
