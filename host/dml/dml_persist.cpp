// Persistence of jobs under the database root: one folder per job with
// "user/", "misc/" and the SQLite file "job.db", written in one transaction
// to a new file that replaces the old one only when complete; a lock file
// keeps readers away while another process saves. Sections of other
// modules plug in through dml_persist_register.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <unordered_map>

#include "dml/dml_int.h"
#include "vek/vek.h"

namespace fs = std::filesystem;

namespace {
constexpr const char *DB_FILE = "job.db";
constexpr const char *TMP_FILE = "job.db.tmp";
constexpr const char *LOCK_FILE = "job.lock";
constexpr int FORMAT_VERSION = 1;

struct section {
  std::string name;
  dml_persist_save_fn save;
  dml_persist_load_fn load;
};
std::vector<section> &sections() {
  static std::vector<section> s;
  return s;
}

bool fail_next = false;
std::unordered_map<int, long long> save_keys;   // id -> key while saving
std::unordered_map<long long, int> load_ids;    // key -> id while loading

std::string job_dir(const std::string &root, const char *name) { return root + "/" + name; }

// Lock file of a job folder: exclusive while saving, shared while loading.
struct job_lock {
  int fd = -1;
  ~job_lock() { release(); }
  int take(const std::string &dir, bool exclusive, bool create) {
    std::string path = dir + "/" + LOCK_FILE;
    fd = ::open(path.c_str(), (create ? O_CREAT : 0) | O_RDWR | O_CLOEXEC, 0644);
    if (fd < 0) return create ? DML_ERR_IO : 0;   // no lock file: nobody is saving
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      ::close(fd);
      fd = -1;
      return DML_ERR_LOCKED;
    }
    return 0;
  }
  void release() {
    if (fd >= 0) {
      ::flock(fd, LOCK_UN);
      ::close(fd);
    }
    fd = -1;
  }
};

int exec(sqlite3 *db, const char *sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : DML_ERR_IO;
}

void fsync_path(const std::string &path, bool dir) {
  int fd = ::open(path.c_str(), (dir ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Keys in pre-order; temporary layers and what is under them are not saved.
void assign_keys(int id, long long &next) {
  if (dml_scalar_get(id, "temporary", 0) && dml_table[id].type == DML_ENT_TYPE_LYR) return;
  save_keys[id] = next++;
  for (int c : dml_table[id].children) assign_keys(c, next);
}

int write_core(sqlite3 *db, int job) {
  if (exec(db, "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT);"
               "CREATE TABLE ent(key INTEGER PRIMARY KEY, type INTEGER, name TEXT, parent INTEGER, hidden INTEGER);"
               "CREATE TABLE scalar(ent INTEGER, name TEXT, value INTEGER);"))
    return DML_ERR_IO;
  char sql[256];
  std::snprintf(sql, sizeof sql, "INSERT INTO meta VALUES('version','%d')", FORMAT_VERSION);
  if (exec(db, sql)) return DML_ERR_IO;
  sqlite3_stmt *e = nullptr, *s = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO ent VALUES(?,?,?,?,?)", -1, &e, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO scalar VALUES(?,?,?)", -1, &s, nullptr);
  int status = e && s ? 0 : DML_ERR_IO;
  std::function<void(int)> walk = [&](int id) {
    if (status) return;
    auto k = save_keys.find(id);
    if (k == save_keys.end()) return;
    sqlite3_bind_int64(e, 1, k->second);
    sqlite3_bind_int(e, 2, dml_table[id].type);
    sqlite3_bind_text(e, 3, dml_table[id].name, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(e, 4, id == job ? 0 : dml_persist_key(dml_table[id].parent));
    sqlite3_bind_int(e, 5, dml_table[id].hidden);
    if (sqlite3_step(e) != SQLITE_DONE) status = DML_ERR_IO;
    sqlite3_reset(e);
    if (const auto *sc = dml_scalars(id))
      for (const auto &p : *sc) {
        if (p.first == "changed") continue;
        sqlite3_bind_int64(s, 1, k->second);
        sqlite3_bind_text(s, 2, p.first.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(s, 3, p.second);
        if (sqlite3_step(s) != SQLITE_DONE) status = DML_ERR_IO;
        sqlite3_reset(s);
      }
    for (int c : dml_table[id].children) walk(c);
  };
  walk(job);
  sqlite3_finalize(e);
  sqlite3_finalize(s);
  return status;
}

// Writes the whole job into path (a new file).
int write_file(const std::string &path, int job) {
  sqlite3 *db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return dml_fail(DML_ERR_IO, "cannot create %s", path.c_str());
  }
  int status = exec(db, "PRAGMA synchronous=FULL; BEGIN IMMEDIATE;");
  if (!status) status = write_core(db, job);
  for (const auto &sec : sections()) {
    if (status) break;
    if (sec.save) status = sec.save(db, job);
    if (status) dml_fail(status, "saving %s data of job %s failed", sec.name.c_str(), dml_table[job].name);
  }
  if (!status && fail_next) {
    fail_next = false;
    status = dml_fail(DML_ERR_IO, "save of job %s interrupted (test)", dml_table[job].name);
  }
  if (!status) status = exec(db, "COMMIT;");
  else exec(db, "ROLLBACK;");
  if (sqlite3_close(db) != SQLITE_OK && !status) status = DML_ERR_IO;
  return status;
}

std::string text_col(sqlite3_stmt *st, int i) {
  const unsigned char *t = sqlite3_column_text(st, i);
  return t ? reinterpret_cast<const char *>(t) : "";
}

int read_file(sqlite3 *db, const char *name, int *job_out) {
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT value FROM meta WHERE key='version'", -1, &st, nullptr) != SQLITE_OK)
    return dml_fail(DML_ERR_IO, "job %s: not a job database file", name);
  int version = sqlite3_step(st) == SQLITE_ROW ? std::atoi(text_col(st, 0).c_str()) : 0;
  sqlite3_finalize(st);
  if (version != FORMAT_VERSION) return dml_fail(DML_ERR_IO, "job %s: unknown database format %d", name, version);
  if (sqlite3_prepare_v2(db, "SELECT key, type, name, parent, hidden FROM ent ORDER BY key", -1, &st, nullptr) != SQLITE_OK)
    return DML_ERR_IO;
  int job = 0, status = 0;
  while (!status && sqlite3_step(st) == SQLITE_ROW) {
    long long key = sqlite3_column_int64(st, 0);
    int type = sqlite3_column_int(st, 1);
    std::string n = text_col(st, 2);
    long long pkey = sqlite3_column_int64(st, 3);
    int hidden = sqlite3_column_int(st, 4);
    if (type < 0 || type >= DML_NUM_ENT_TYPES || n.empty() || n.size() > DML_NAME_LEN) {
      status = dml_fail(DML_ERR_IO, "job %s: bad entity row %lld", name, key);
      break;
    }
    if (!job) {
      if (type != DML_ENT_TYPE_JOB || pkey != 0) { status = dml_fail(DML_ERR_IO, "job %s: no job row", name); break; }
      job = dml_ent_new(DML_ENT_TYPE_JOB, name, -1);
      load_ids[key] = job;
      continue;
    }
    auto p = load_ids.find(pkey);
    if (p == load_ids.end() || type == DML_ENT_TYPE_JOB) {
      status = dml_fail(DML_ERR_IO, "job %s: entity row %lld has no parent", name, key);
      break;
    }
    if (!hidden && dml_ent_find(type, n.c_str(), p->second)) {
      status = dml_fail(DML_ERR_IO, "job %s: duplicate entity %s", name, n.c_str());
      break;
    }
    load_ids[key] = dml_ent_new(type, n.c_str(), p->second, hidden);
  }
  sqlite3_finalize(st);
  if (!status && !job) status = dml_fail(DML_ERR_IO, "job %s: empty database file", name);
  *job_out = job;
  if (status) return status;
  if (sqlite3_prepare_v2(db, "SELECT ent, name, value FROM scalar", -1, &st, nullptr) != SQLITE_OK) return DML_ERR_IO;
  while (sqlite3_step(st) == SQLITE_ROW) {
    int id = dml_persist_id(sqlite3_column_int64(st, 0));
    if (id) dml_scalar_set(id, text_col(st, 1).c_str(), sqlite3_column_int(st, 2));
  }
  sqlite3_finalize(st);
  dml_job_find_fixed(job);
  for (const auto &sec : sections()) {
    if (!sec.load) continue;
    if (int s = sec.load(db, job)) return dml_fail(s, "loading %s data of job %s failed", sec.name.c_str(), name);
  }
  return 0;
}
} // namespace

int dml_persist_register(const char *name, dml_persist_save_fn save, dml_persist_load_fn load) {
  if (!name || !*name) return DML_ERR_ARG;
  for (const auto &s : sections())
    if (s.name == name) return DML_ERR_EXISTS;
  sections().push_back({name, save, load});
  return 0;
}

long long dml_persist_key(int id) {
  auto it = save_keys.find(id);
  return it == save_keys.end() ? 0 : it->second;
}

int dml_persist_id(long long key) {
  auto it = load_ids.find(key);
  return it == load_ids.end() ? 0 : it->second;
}

void dml_persist_fail_next_save(int on) { fail_next = on != 0; }

int dml_db_set_root(const char *path) {
  if (!path || !*path) return DML_ERR_ARG;
  return vek__set_db_root(path) == 0 ? 0 : DML_ERR_ARG;
}

const char *dml_db_root() { return vek__get_db_root(); }

bool dml_job_saved(const char *name) {
  std::error_code ec;
  return fs::is_regular_file(job_dir(dml_db_root(), name) + "/" + DB_FILE, ec);
}

void dml_job_saved_names(std::vector<std::string> &out) {
  std::error_code ec;
  fs::directory_iterator it(dml_db_root(), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    if (!it->is_directory(e2) || it->is_symlink(e2)) continue;
    std::string n = it->path().filename().string();
    char valid[DML_NAME_LEN + 1];
    if (dml__data_get_valid_name(n.c_str(), valid) != 0 || n != valid) continue;
    if (fs::is_regular_file(it->path() / DB_FILE, e2)) out.push_back(n);
  }
}

int dml_job_remove_saved(const char *name) {
  std::string dir = job_dir(dml_db_root(), name);
  if (!dml_job_saved(name)) return 0;
  job_lock lock;
  if (int s = lock.take(dir, true, false))
    return dml_fail(s, "job %s is being saved by another process", name);
  std::error_code ec;
  fs::remove_all(dir, ec);   // removes links, never follows them
  if (ec) return dml_fail(DML_ERR_IO, "cannot remove %s: %s", dir.c_str(), ec.message().c_str());
  return 0;
}

int dml_job_load(const char *name, int *id) {
  *id = 0;
  std::string dir = job_dir(dml_db_root(), name);
  job_lock lock;
  if (int s = lock.take(dir, false, false))
    return dml_fail(s, "job %s is being saved by another process", name);
  sqlite3 *db = nullptr;
  std::string path = dir + "/" + DB_FILE;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return dml_fail(DML_ERR_IO, "cannot open %s", path.c_str());
  }
  load_ids.clear();
  dml_set_loading(true);
  int job = 0;
  int status = read_file(db, name, &job);
  dml_set_loading(false);
  load_ids.clear();
  sqlite3_close(db);
  if (status) {
    if (job) dml__data_close_no_delete(job);
    return status;
  }
  dml_job_rec *j = dml_job(job);
  j->root = dml_db_root();
  j->is_lib = std::strcmp(name, DML_LIB_JOB_NAME) == 0;
  dml_scalar_set(job, "changed", 0);
  *id = job;
  return 0;
}

extern "C" int dml__data_save(int job) {
  if (!dml_id_ok(job, DML_ENT_TYPE_JOB)) return DML_ERR_ID;
  dml_job_rec *j = dml_job(job);
  std::string dir = job_dir(j->root, dml_table[job].name);
  std::error_code ec;
  fs::create_directories(dir + "/user", ec);
  if (!ec) fs::create_directories(dir + "/misc", ec);
  if (ec) return dml_fail(DML_ERR_IO, "cannot create %s: %s", dir.c_str(), ec.message().c_str());
  job_lock lock;
  if (int s = lock.take(dir, true, true))
    return dml_fail(s, "job %s is being saved by another process", dml_table[job].name);
  std::string tmp = dir + "/" + TMP_FILE, path = dir + "/" + DB_FILE;
  ::unlink(tmp.c_str());
  save_keys.clear();
  long long next = 1;
  assign_keys(job, next);
  int status = write_file(tmp, job);
  save_keys.clear();
  if (!status) {
    fsync_path(tmp, false);
    if (::rename(tmp.c_str(), path.c_str()) != 0)
      status = dml_fail(DML_ERR_IO, "cannot replace %s: %s", path.c_str(), std::strerror(errno));
    else
      fsync_path(dir, true);
  }
  if (status) ::unlink(tmp.c_str());
  else dml_scalar_set(job, "changed", 0);
  return status;
}
