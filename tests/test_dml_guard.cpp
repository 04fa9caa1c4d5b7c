// Guards of the saved job: one writer per job across processes (library and
// host program), saves that refuse a job changed on disk, a read-only folder
// and a full disk named in the error, and damaged job.db files (overwritten
// pages, duplicated rows) that are load errors leaving nothing open.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "builder.h"
#include "dml/dml_sql.h"
#include "gen/gen.h"
#include "builder_feat.h"
#include "small_board.h"
#include "tool.h"

namespace fs = std::filesystem;

namespace {
using result = tavtest::tool_result;
// Runs the host program on the scratch database, stdout and stderr together.
result tav(const tavtest::scratch_db &db, const std::string &args) {
  return tavtest::run_tav("--db '" + db.path() + "' " + args, true);
}

int open_job(const char *name) {
  int id = 0;
  EXPECT_EQ(dml__data_open(DML_ENT_TYPE_JOB, name, -1, 0, &id), 0) << dml_last_error();
  return id;
}

bool job_in_memory(const char *name) {
  int exists = 1, id = 0;
  dml__data_exists(DML_ENT_TYPE_JOB, name, -1, 0, &exists, &id);
  return exists != 0;
}

bool has_step(int job, const char *name) {
  int exists = 0, id = 0;
  dml__data_exists(DML_ENT_TYPE_STP, name, job, 0, &exists, &id);
  return exists != 0;
}

int open_fds() {
  int n = 0;
  for (const auto &e : fs::directory_iterator("/proc/self/fd")) (void)e, n++;
  return n;
}

// Entities and feature counts of a job, as text.
void summary(std::ostream &o, int id) {
  char name[DML_NAME_LEN + 1];
  dml__data_id2name(id, name);
  o << dml_table[id].type << " " << name;
  if (dml_table[id].type == DML_ENT_TYPE_LYR) o << " features " << tavtest::count_features(id);
  o << "\n";
  for (int c : dml__ent_children(id)) summary(o, c);
}
std::string summary(int job) {
  std::ostringstream o;
  summary(o, job);
  return o.str();
}

// A job with features of every kind (pads, lines, surfaces, texts,
// attributes), EDA data, a netlist and a BOM, and many steps, so that its
// file has many pages.
void save_rich_job(const char *name, int steps) {
  tavtest::small_board b = tavtest::make_small_board(name);
  int logo = tavtest::make_symbol(b.job, "logo");
  tavtest::add_line(logo, 0, 0, 100000, 0, 20000);
  for (int i = 0; i < 200; i++) tavtest::add_pad(b.top, i * 1000, 0, logo, DML_F_SYM_LIB);
  tavtest::add_rect_surface(b.bottom, 0, 0, 500000, 500000);
  tavtest::add_text(b.job, b.top, 1000, 1000, "REV A");
  tavtest::set_attr(b.step, ".comment", "rich");
  int whl = tavtest::make_wheel(b.job, "art.whl");
  tavtest::add_dcode(whl, 10, DML_F_SYM_ROUND, 20000);
  tavtest::add_dcode(whl, 11, DML_F_SYM_LIB, logo);
  for (int i = 0; i < steps; i++) tavtest::make_step(b.job, "s" + std::to_string(i));
  ASSERT_EQ(dml__data_save(b.job), 0) << dml_last_error();
  ASSERT_EQ(dml__data_close_no_delete(b.job), 0);
}

struct pipe_pair {
  int fd[2] = {-1, -1};
  pipe_pair() { EXPECT_EQ(pipe(fd), 0); }
  ~pipe_pair() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
  void put(char c) { EXPECT_EQ(write(fd[1], &c, 1), 1); }
  char get() {
    char c = 0;
    return read(fd[0], &c, 1) == 1 ? c : 0;
  }
};
} // namespace

TEST(DmlGuard, OneWriterPerJobAcrossProcesses) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("j"), lib = 0;
  ASSERT_EQ(dml__data_save(job), 0);
  ASSERT_EQ(dml__data_close_no_delete(job), 0);
  ASSERT_EQ(dml__data_lib_get_id(&lib), 0);   // saved at once
  ASSERT_EQ(dml__data_close_no_delete(lib), 0);
  pipe_pair loaded, go;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {   // the first command: loads to save, works a while, saves
    dml__db_set_writer(1);
    int j = 0;
    int l = 0;
    if (dml__data_open(DML_ENT_TYPE_JOB, "j", -1, 0, &j) != 0 || dml__data_lib_get_id(&l) != 0) _exit(2);
    loaded.put('l');
    if (go.get() != 'g') _exit(3);
    tavtest::make_step(j, "from_first");
    _exit(dml__data_save(j) == 0 ? 0 : 1);
  }
  ASSERT_EQ(loaded.get(), 'l');
  // a second writer that may not wait is refused at once, naming the holder
  gen__cfg_set("job_lock_wait", "0");
  const std::string in_use = "job j is in use by another process (pid " + std::to_string(pid) + ": ";
  dml__db_set_writer(1);
  int id = 0;
  EXPECT_EQ(dml__data_open(DML_ENT_TYPE_JOB, "j", -1, 0, &id), DML_ERR_LOCKED);
  EXPECT_EQ(std::string(dml_last_error()).rfind(in_use, 0), 0u) << dml_last_error();
  EXPECT_EQ(id, 0);
  EXPECT_FALSE(job_in_memory("j"));
  // the library job serves every writer at once
  EXPECT_EQ(dml__data_open(DML_ENT_TYPE_JOB, DML_LIB_JOB_NAME, -1, 0, &lib), 0) << dml_last_error();
  // a reader loads the saved version; what it would save is refused
  dml__db_set_writer(0);
  int reader = open_job("j");
  tavtest::make_step(reader, "from_reader");
  EXPECT_EQ(dml__data_save(reader), DML_ERR_LOCKED);
  EXPECT_EQ(std::string(dml_last_error()).rfind(in_use, 0), 0u) << dml_last_error();
  EXPECT_EQ(dml__data_close(reader), DML_ERR_LOCKED);   // nor deleted
  gen__cfg_set("job_lock_wait", nullptr);
  EXPECT_TRUE(fs::exists(db.path() + "/j/job.db"));
  go.put('g');
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  // the writer is gone, but the reader's copy is older than the saved job
  EXPECT_EQ(dml__data_save(reader), DML_ERR_LOCKED);
  EXPECT_STREQ(dml_last_error(), "job j was changed by another process since it was opened");
  ASSERT_EQ(dml__data_close_no_delete(reader), 0);
  int back = open_job("j");
  EXPECT_TRUE(has_step(back, "from_first"));
  EXPECT_FALSE(has_step(back, "from_reader"));
  // a job created here while another process saved one of that name is refused too
  ASSERT_EQ(dml__data_close_no_delete(back), 0);
  int fresh = 0;
  ASSERT_EQ(dml__data_open(DML_ENT_TYPE_JOB, "k", -1, 0, &fresh), 0);
  pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(dml__data_save(fresh) == 0 ? 0 : 1);
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  EXPECT_EQ(dml__data_save(fresh), DML_ERR_LOCKED);
}

TEST(DmlGuard, HostCommandsRefuseAJobHeldByAnotherProcess) {
  tavtest::scratch_db db;
  ASSERT_EQ(tav(db, "job create j").code, 0);
  ASSERT_EQ(tav(db, "step create j pcb").code, 0);
  std::string in = db.path() + "/top.gbr";
  std::ofstream(in) << "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\nX0Y0D03*\nM02*\n";
  // this process holds the job as a command that will save it
  dml__db_set_writer(1);
  int job = open_job("j");
  std::string doc = db.path() + "/j.xml";
  std::ofstream(doc) << "<?xml version=\"1.0\"?>\n<IPC-2581 revision=\"B\" xmlns=\"http://webstds.ipc.org/2581\">\n<!-- "
                     << std::string(200, '-') << " -->\n</IPC-2581>\n";
  std::vector<std::string> args = {"step create j panel", "input '" + in + "' --job j --step pcb", "job delete j",
                                   "import ipc2581 '" + doc + "' --job j"};
  const std::string in_use = "tav: job j is in use by another process (pid " + std::to_string(getpid()) + ": ";
  for (const auto &a : args) {
    result r = tav(db, "--set job_lock_wait=0 " + a);
    EXPECT_EQ(r.code, 75) << a;   // busy
    EXPECT_EQ(r.out.rfind(in_use, 0), 0u) << a << ": " << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  }
  // a writer that may wait a little gives up after that time
  result waited = tav(db, "--set job_lock_wait=0.3 step create j panel");
  EXPECT_EQ(waited.code, 75);
  EXPECT_NE(waited.out.find("after waiting 0.3 s"), std::string::npos) << waited.out;
  // readers are not held up
  result show = tav(db, "job show j");
  EXPECT_EQ(show.code, 0) << show.out;
  ASSERT_EQ(dml__data_close_no_delete(job), 0);
  dml__db_set_writer(0);
  // once it is closed, the others go through and nothing was lost
  EXPECT_EQ(tav(db, "step create j panel").code, 0);
  result r = tav(db, "input '" + in + "' --job j --step pcb");
  EXPECT_EQ(r.code, 0) << r.out;
  int back = open_job("j");
  EXPECT_TRUE(has_step(back, "panel"));
  EXPECT_TRUE(has_step(back, "pcb"));
  ASSERT_EQ(dml__data_close_no_delete(back), 0);
}

TEST(DmlGuard, ReadOnlyFolderIsNamed) {
  tavtest::scratch_db db;
  // Folder rights do not hold for root: as root, the checks run in a child
  // process that has become the unprivileged user "nobody".
  auto checks = [&]() -> std::string {
    std::string bad;
    auto expect_read_only = [&](int job, const char *what) {
      int s = dml__data_save(job);
      std::string e = dml_last_error();
      if (s != DML_ERR_IO || e.find("is read-only") == std::string::npos) bad += std::string(what) + ": " + e + "\n";
    };
    int job = tavtest::make_job("ro");
    chmod(db.path().c_str(), 0500);   // a new job in a read-only database folder
    expect_read_only(job, "new job");
    chmod(db.path().c_str(), 0700);
    if (dml__data_save(job) != 0) return std::string("save: ") + dml_last_error();
    chmod((db.path() + "/ro").c_str(), 0500);   // a saved job whose folder is read-only
    tavtest::make_step(job, "pcb");
    expect_read_only(job, "saved job");
    chmod((db.path() + "/ro").c_str(), 0700);
    return bad;
  };
  if (geteuid() != 0) {
    EXPECT_EQ(checks(), "");
    return;
  }
  ASSERT_EQ(chown(db.path().c_str(), 65534, 65534), 0);
  pipe_pair msg;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    std::string bad = checks();
    (void)!write(msg.fd[1], bad.data(), bad.size());
    _exit(bad.empty() ? 0 : 1);
  }
  close(msg.fd[1]);
  msg.fd[1] = -1;
  std::string bad;
  char buf[512];
  for (ssize_t n; (n = read(msg.fd[0], buf, sizeof buf)) > 0;) bad.append(buf, static_cast<size_t>(n));
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << bad;
  ASSERT_EQ(chown(db.path().c_str(), 0, 0), 0);
}

TEST(DmlGuard, FullDiskIsNamed) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("ro");
  ASSERT_EQ(dml__data_save(job), 0);
  const std::string saved = db.path() + "/ro/job.db";
  auto size_before = fs::file_size(saved);

  // a full disk, as a file-size limit in a child process: the save fails with
  // the reason and leaves the saved job and no temporary file
  pipe_pair msg;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    int lyr = tavtest::make_layer(tavtest::make_step(job, "big"), "top");
    for (int i = 0; i < 20000; i++) tavtest::add_line(lyr, i, 0, i, 1000, 100);
    rlimit lim{64 * 1024 + 100, 64 * 1024 + 100};
    setrlimit(RLIMIT_FSIZE, &lim);
    int s = dml__data_save(job);
    std::string e = dml_last_error();
    (void)!write(msg.fd[1], e.data(), e.size());
    _exit(s == DML_ERR_IO ? 0 : 1);
  }
  close(msg.fd[1]);
  msg.fd[1] = -1;
  std::string why;
  char buf[512];
  for (ssize_t n; (n = read(msg.fd[0], buf, sizeof buf)) > 0;) why.append(buf, static_cast<size_t>(n));
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << why;
  EXPECT_TRUE(why.find("disk is full") != std::string::npos || why.find("File too large") != std::string::npos) << why;
  EXPECT_FALSE(fs::exists(saved + ".tmp"));
  EXPECT_EQ(fs::file_size(saved), size_before);
}

TEST(DmlGuard, OverwrittenPagesAreLoadErrorsNeverPartJobs) {
  tavtest::scratch_db db;
  save_rich_job("dmg", 300);
  const std::string file = db.path() + "/dmg/job.db", keep = db.path() + "/dmg.keep";
  fs::copy_file(file, keep);
  std::string good;
  {
    int j = open_job("dmg");
    good = summary(j);
    ASSERT_EQ(dml__data_close_no_delete(j), 0);
  }
  std::string bytes;
  {
    std::ifstream in(keep, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  size_t page = (static_cast<unsigned char>(bytes[16]) << 8) | static_cast<unsigned char>(bytes[17]);
  if (page == 1) page = 65536;
  size_t pages = bytes.size() / page;
  ASSERT_GT(pages, 10u);
  int fds = open_fds(), entities = num_dml_table, failed = 0;
  for (size_t p = 1; p < pages; p++) {   // every page but the header page
    std::string damaged = bytes;
    std::fill(damaged.begin() + static_cast<long>(p * page), damaged.begin() + static_cast<long>((p + 1) * page), '\xa5');
    std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
    int id = 0;
    int s = dml__data_open(DML_ENT_TYPE_JOB, "dmg", -1, 0, &id);
    if (s) {
      failed++;
      EXPECT_EQ(s, DML_ERR_IO) << "page " << p;
      EXPECT_EQ(id, 0);
      EXPECT_FALSE(job_in_memory("dmg")) << "page " << p;
    } else {
      // a page no load reads (free, or the unused part of a blob): all of the job or nothing
      EXPECT_EQ(summary(id), good) << "page " << p;
      ASSERT_EQ(dml__data_close_no_delete(id), 0);
    }
    EXPECT_EQ(open_fds(), fds) << "page " << p;
  }
  EXPECT_GT(failed, static_cast<int>(pages) / 2);
  // entity slots are used up by loads, never left live
  int live = 0;
  for (int i = entities; i < num_dml_table; i++) live += dml_table[i].type != DML_ENT_TYPE_NONE;
  EXPECT_EQ(live, 0);
}

TEST(DmlGuard, DuplicatedRowsAreRefusedOrHarmless) {
  // Run under the sanitizer preset, a leak on any of these loads fails the test binary.
  tavtest::scratch_db db;
  save_rich_job("dup", 2);
  const std::string file = db.path() + "/dup/job.db", keep = db.path() + "/dup.keep";
  fs::copy_file(file, keep);
  std::vector<std::string> tables;
  {
    sqlite3 *sq = nullptr;
    ASSERT_EQ(sqlite3_open_v2(keep.c_str(), &sq, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(sq, "SELECT name FROM sqlite_master WHERE type='table'", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(sq);
  }
  ASSERT_GT(tables.size(), 15u);
  std::string good;
  {
    int j = open_job("dup");
    good = summary(j);
    ASSERT_EQ(dml__data_close_no_delete(j), 0);
  }
  int refused = 0;
  for (const auto &t : tables) {
    fs::copy_file(keep, file, fs::copy_options::overwrite_existing);
    sqlite3 *sq = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &sq), SQLITE_OK);
    std::string sql = "INSERT INTO " + t + " SELECT * FROM " + t;
    bool duplicated = sqlite3_exec(sq, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK && sqlite3_changes(sq) > 0;
    sqlite3_close(sq);
    if (!duplicated) continue;   // a keyed or empty table
    int id = 0;
    int s = dml__data_open(DML_ENT_TYPE_JOB, "dup", -1, 0, &id);
    if (s) {
      refused++;
      EXPECT_EQ(id, 0) << t;
      EXPECT_FALSE(job_in_memory("dup")) << t;
    } else {
      // A table whose doubled rows load must give the job as saved.
      EXPECT_EQ(summary(id), good) << t;
      ASSERT_EQ(dml__data_close_no_delete(id), 0);
    }
  }
  EXPECT_GT(refused, 0);
}

TEST(DmlGuard, ValueThatDoesNotBindFailsTheRowNotTheNextOne) {
  sqlite3 *sq = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &sq), SQLITE_OK);
  ASSERT_EQ(dml_sql::exec(sq, "CREATE TABLE t(a INTEGER, b TEXT)"), 0);
  {
    dml_sql::stmt ins(sq, "INSERT INTO t VALUES(?,?)");
    ASSERT_EQ(ins.bind(1, 1).bind_text(2, "one").done(), 0);
    // A column past the statement's: the row is refused with the reason and
    // not written with the last row's values left in the other columns.
    EXPECT_EQ(ins.bind(1, 2).bind_text(3, "two").done(), DML_ERR_IO);
    EXPECT_NE(std::string(dml_last_error()).find("did not bind"), std::string::npos) << dml_last_error();
    // The failure is that row's only.
    EXPECT_EQ(ins.bind(1, 3).bind_text(2, "three").done(), 0);
  }
  std::vector<std::string> rows;
  {
    dml_sql::stmt q(sq, "SELECT a, b FROM t ORDER BY a");
    EXPECT_EQ(q.each([&] {
      rows.push_back(std::to_string(q.i32(0)) + ":" + q.text(1));
      return 0;
    }),
              0);
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"1:one", "3:three"}));
  EXPECT_EQ(sqlite3_close(sq), SQLITE_OK);
}

TEST(DmlGuard, RowsOfEntitiesTheJobDoesNotHoldAreRefused) {
  tavtest::scratch_db db;
  save_rich_job("dangle", 2);
  const std::string file = db.path() + "/dangle/job.db", keep = db.path() + "/dangle.keep";
  fs::copy_file(file, keep);
  // Each table's entity column pointed at an entity row that does not exist,
  // or (where the rows are of one type of entity) at the job's own row.
  const struct {
    const char *table, *column;
  } refs[] = {{"drl_set", "lyr"},   {"drl_tool", "lyr"},  {"etr_val", "ent"},    {"lpd", "lyr"},
              {"notes_note", "ent"}, {"rep_head", "ent"}, {"rep_item", "ent"},  {"stp_sr", "step"},
              {"stp_sr", "child"},  {"stp_prf", "step"},  {"stp_active", "step"}, {"stp_pcl", "ent"},
              {"atr_def", "ent"},   {"atr_job", "ent"},   {"whl_type", "whl"},   {"whl_dcode", "whl"},
              {"whl_dcode", "sym"}, {"eda_data", "ent"}, {"feat_cnt", "lyr"}};
  int tried = 0;
  for (const auto &r : refs)
    for (const char *to : {"999999", "(SELECT key FROM ent WHERE type = 0)"}) {
      bool any_type = std::string(r.table) == "etr_val" || std::string(r.table) == "stp_pcl";
      if (any_type && to[0] == '(') continue;
      fs::copy_file(keep, file, fs::copy_options::overwrite_existing);
      sqlite3 *sq = nullptr;
      ASSERT_EQ(sqlite3_open(file.c_str(), &sq), SQLITE_OK);
      std::string sql = std::string("UPDATE ") + r.table + " SET " + r.column + " = " + to;
      if (std::string(r.table) == "whl_dcode" && std::string(r.column) == "sym") sql += " WHERE sym_type = 2";
      bool changed = sqlite3_exec(sq, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK && sqlite3_changes(sq) > 0;
      sqlite3_close(sq);
      if (!changed) continue;   // the job has no such rows
      tried++;
      int id = 0;
      EXPECT_EQ(dml__data_open(DML_ENT_TYPE_JOB, "dangle", -1, 0, &id), DML_ERR_IO) << sql;
      EXPECT_FALSE(job_in_memory("dangle")) << sql;
      if (id) dml__data_close_no_delete(id);
    }
  EXPECT_GE(tried, 8);
}

TEST(DmlGuard, FeaturesReachingBeyondTheCoordinatesHaveNoBox) {
  tavtest::scratch_db db;
  save_rich_job("edge", 1);
  int job = open_job("edge"), pcb = 0, found = 0;
  ASSERT_EQ(dml__data_exists(DML_ENT_TYPE_STP, "pcb", job, 0, &found, &pcb), 0);
  int lyr = tavtest::make_layer(pcb, "edge");
  // Coordinates a record can hold, with a symbol that takes the feature past them.
  const int far = INT_MAX - 100, near_min = INT_MIN + 100;
  int fits = tavtest::add_line(lyr, 0, 0, 1000, 0, 10000);
  const int outside[] = {tavtest::add_line(lyr, 0, 0, far, 0, 10000),
                         tavtest::add_line(lyr, near_min, 0, 0, 0, 10000),
                         tavtest::add_pad(lyr, far, 0, 10000),
                         tavtest::add_pad(lyr, 0, near_min, 10000, DML_F_SYM_SQUARE),
                         tavtest::add_arc(lyr, far - 1000, 0, far, 1000, far, 0, 10000, 0)};
  ASSERT_EQ(dml__data_save(job), 0) << dml_last_error();
  ASSERT_EQ(dml__data_close_no_delete(job), 0);
  job = open_job("edge");
  ASSERT_EQ(dml__data_exists(DML_ENT_TYPE_STP, "pcb", job, 0, &found, &pcb), 0);
  lyr = tavtest::layer_of(pcb, "edge");
  mat_limits_struc box{};
  dml_feat_struc f = tavtest::get_feature(lyr, fits);
  EXPECT_EQ(dml__f_limits(&f, &box), 0);
  EXPECT_EQ(box.xmax, 1000 + 5000);
  dml__f_free(&f, 1);
  for (int ind : outside) {
    f = tavtest::get_feature(lyr, ind);
    EXPECT_EQ(dml__f_limits(&f, &box), DML_ERR_ARG) << "feature " << ind << " box " << box.xmin << ".." << box.xmax;
    dml__f_free(&f, 1);
  }
  ASSERT_EQ(dml__data_close_no_delete(job), 0);
}

TEST(DmlGuard, ShowOfALayerThatCannotBeReadFailsWithItsName) {
  // Run under the sanitizer preset, the program's exit code also says that
  // nothing leaked on the way out.
  tavtest::scratch_db db;
  save_rich_job("unread", 1);
  const std::string file = db.path() + "/unread/job.db";
  {
    sqlite3 *sq = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &sq), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(sq,
                                 "SELECT f.lyr, length(f.recs) FROM feat_lyr f JOIN ent e ON e.key = f.lyr "
                                 "WHERE e.name = 'top' AND length(f.recs) > 0",
                                 -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    long long key = sqlite3_column_int64(st, 0);
    std::string junk(static_cast<size_t>(sqlite3_column_int(st, 1)), '\xa5');
    sqlite3_finalize(st);
    ASSERT_EQ(sqlite3_prepare_v2(sq, "UPDATE feat_lyr SET recs = ? WHERE lyr = ?", -1, &st, nullptr), SQLITE_OK);
    sqlite3_bind_blob(st, 1, junk.data(), static_cast<int>(junk.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 2, key);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    sqlite3_close(sq);
  }
  result r = tav(db, "job show unread --features");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("tav: cannot read layer top: "), std::string::npos) << r.out;
}

TEST(DmlGuard, ShowOfADamagedJobIsOneLineAndAFailure) {
  tavtest::scratch_db db;
  save_rich_job("bad", 300);
  const std::string file = db.path() + "/bad/job.db";
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  size_t mid = bytes.size() / 2;
  std::fill(bytes.begin() + static_cast<long>(mid), bytes.begin() + static_cast<long>(mid + 8192), '\xff');
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  for (const char *args : {"job show bad", "job show bad --features", "step create bad extra"}) {
    result r = tav(db, args);
    EXPECT_NE(r.code, 0) << args;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << args << ": " << r.out;
    EXPECT_EQ(r.out.rfind("tav: cannot open job bad: ", 0), 0u) << r.out;
  }
}
