// Persistence of jobs under the database root: one folder per job with
// "user/", "misc/" and the SQLite file "job.db", written in one transaction
// to a new file that replaces the old one only when complete. The lock file
// "job.lock" carries two locks: the writer lock (one process that will save
// the job holds it from load to close) and the save lock (exclusive while the
// file is replaced, shared while it is read). A save also refuses a job whose
// file changed on disk since it was loaded. Sections of other modules plug in
// through dml_persist_register; every SQLite call goes through dml_sql.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <unordered_map>

#include "dml/dml_int.h"
#include "dml/dml_sql.h"
#include "vek/vek.h"

namespace fs = std::filesystem;

namespace {
constexpr const char *DB_FILE = "job.db";
constexpr const char *TMP_FILE = "job.db.tmp";
constexpr const char *LOCK_FILE = "job.lock";
constexpr int FORMAT_VERSION = 1;
// Bytes of the lock file that carry the two locks (open-file-description
// locks: they belong to the open file, not to the process).
constexpr off_t WRITER_BYTE = 0, SAVE_BYTE = 1;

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
bool writer_mode = false;
std::unordered_map<int, long long> save_keys;   // id -> key while saving
std::unordered_map<long long, int> load_ids;    // key -> id while loading
std::shared_ptr<sqlite3> load_db;               // the file being loaded

std::string job_dir(const std::string &root, const char *name) { return root + "/" + name; }

// What identifies one saved version of job.db: a save replaces the file, so
// a new inode, size or time means another process saved since.
struct file_stamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long long mtime_ns = 0;
  bool operator==(const file_stamp &o) const {
    return exists == o.exists && (!exists || (dev == o.dev && ino == o.ino && size == o.size && mtime_ns == o.mtime_ns));
  }
};
file_stamp stamp_of(const std::string &path) {
  file_stamp f;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return f;
  f.exists = true;
  f.dev = st.st_dev;
  f.ino = st.st_ino;
  f.size = st.st_size;
  f.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return f;
}

// A job of this process: the lock file it holds the writer lock on (-1 when
// it does not hold it) and the stamp of job.db as it was loaded or last saved.
struct job_state {
  int fd = -1;
  file_stamp stamp;
};
std::unordered_map<int, job_state> &jobs() {
  static std::unordered_map<int, job_state> j;
  return j;
}

bool read_only_errno(int e) { return e == EACCES || e == EROFS || e == EPERM; }

int read_only_fail(const char *name, const std::string &dir) {
  return dml_fail(DML_ERR_IO, "job %s cannot be saved: the database folder %s is read-only", name, dir.c_str());
}

int range_lock(int fd, off_t byte, short type, bool wait) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// Opens the lock file of a job folder (creating it when create); -1 with errno.
int open_lock_file(const std::string &dir, bool create) {
  std::string path = dir + "/" + LOCK_FILE;
  return ::open(path.c_str(), (create ? O_CREAT : 0) | O_RDWR | O_CLOEXEC, 0644);
}

// The writer lock of a job folder on a new open of its lock file (*fd), or
// the error: in use by another process, read-only folder ...
int take_writer(const std::string &dir, const char *name, int *fd) {
  *fd = open_lock_file(dir, true);
  if (*fd < 0) {
    if (read_only_errno(errno)) return read_only_fail(name, dir);
    return dml_fail(DML_ERR_IO, "cannot open the lock file of job %s: %s", name, std::strerror(errno));
  }
  if (int e = range_lock(*fd, WRITER_BYTE, F_WRLCK, false)) {
    ::close(*fd);
    *fd = -1;
    if (e == EAGAIN || e == EACCES) return dml_fail(DML_ERR_LOCKED, "job %s is in use by another process", name);
    return dml_fail(DML_ERR_IO, "cannot lock job %s: %s", name, std::strerror(e));
  }
  return 0;
}

void drop_writer(int job) {
  auto it = jobs().find(job);
  if (it == jobs().end()) return;
  if (it->second.fd >= 0) ::close(it->second.fd);   // closing the description drops its locks
  it->second.fd = -1;
}

// The save lock on fd for the span of one read or one replace of job.db.
struct save_lock {
  int fd = -1;
  bool own = false;   // the fd was opened for this lock only
  ~save_lock() {
    if (fd < 0) return;
    range_lock(fd, SAVE_BYTE, F_UNLCK, false);
    if (own) ::close(fd);
  }
};

// 0, or the errno of a failed open or sync.
int fsync_path(const std::string &path, bool dir) {
  int fd = ::open(path.c_str(), (dir ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return errno;
  int e = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return e;
}

// Keys in pre-order; temporary layers and what is under them are not saved.
void assign_keys(int id, long long &next) {
  if (dml_scalar_get(id, "temporary", 0) && dml_table[id].type == DML_ENT_TYPE_LYR) return;
  save_keys[id] = next++;
  for (int c : dml_table[id].children) assign_keys(c, next);
}

int write_core(sqlite3 *db, int job) {
  if (int s = dml_sql::exec(db, "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT);"
                                "CREATE TABLE ent(key INTEGER PRIMARY KEY, type INTEGER, name TEXT, parent INTEGER, hidden INTEGER);"
                                "CREATE TABLE scalar(ent INTEGER, name TEXT, value INTEGER);"))
    return s;
  char sql[256];
  std::snprintf(sql, sizeof sql, "INSERT INTO meta VALUES('version','%d')", FORMAT_VERSION);
  if (int s = dml_sql::exec(db, sql)) return s;
  dml_sql::stmt e(db, "INSERT INTO ent VALUES(?,?,?,?,?)");
  dml_sql::stmt sc(db, "INSERT INTO scalar VALUES(?,?,?)");
  int status = e.status() ? e.status() : sc.status();
  std::function<void(int)> walk = [&](int id) {
    if (status) return;
    auto k = save_keys.find(id);
    if (k == save_keys.end()) return;
    e.bind(1, k->second).bind(2, dml_table[id].type).bind_text(3, dml_table[id].name);
    status = e.bind(4, id == job ? 0LL : dml_persist_key(dml_table[id].parent)).bind(5, dml_table[id].hidden).done();
    if (const auto *scalars = dml_scalars(id))
      for (const auto &p : *scalars) {
        if (status) return;
        if (p.first == "changed") continue;
        status = sc.bind(1, k->second).bind_text(2, p.first.c_str()).bind(3, p.second).done();
      }
    for (int c : dml_table[id].children) walk(c);
  };
  walk(job);
  return status;
}

// Writes the whole job into path (a new file).
int write_file(const std::string &path, int job) {
  const char *name = dml_table[job].name;
  sqlite3 *db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    int s = dml_sql::fail(db, ("cannot create " + path).c_str());
    sqlite3_close(db);
    return s;
  }
  // Large pages for large jobs, whose feature blobs fill long overflow
  // chains; small jobs keep small pages and small files.
  const char *pages = dml_f_job_bytes(job) > (16u << 20) ? "PRAGMA page_size=65536;" : "";
  // The file is new and replaces the saved one only once complete and synced
  // (dml__data_save), so SQLite's own journal and syncs would guard nothing.
  int status = dml_sql::exec(
      db, (std::string(pages) + "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN IMMEDIATE;").c_str());
  if (!status) status = write_core(db, job);
  for (const auto &sec : sections()) {
    if (status) break;
    if (sec.save) status = sec.save(db, job);
    if (status) {
      std::string why = dml_last_error();
      dml_fail(status, "saving %s data of job %s failed%s%s", sec.name.c_str(), name, why.empty() ? "" : ": ",
               why.c_str());
    }
  }
  if (!status && fail_next) {
    fail_next = false;
    status = dml_fail(DML_ERR_IO, "save of job %s interrupted (test)", name);
  }
  if (!status) status = dml_sql::exec(db, "COMMIT;");
  else sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
  if (sqlite3_close(db) != SQLITE_OK && !status) status = dml_fail(DML_ERR_IO, "cannot close %s", path.c_str());
  return status;
}

int read_file(sqlite3 *db, const char *name, int *job_out) {
  *job_out = 0;
  int version = 0;
  {
    dml_sql::stmt v(db, "SELECT value FROM meta WHERE key='version'");
    if (!v.ok()) return dml_fail(DML_ERR_IO, "job %s: not a job database file", name);
    if (int s = v.each([&] {
          version = std::atoi(v.text(0).c_str());
          return 0;
        }))
      return dml_fail(s, "job %s: %s", name, std::string(dml_last_error()).c_str());
  }
  if (version != FORMAT_VERSION) return dml_fail(DML_ERR_IO, "job %s: unknown database format %d", name, version);
  int job = 0;
  dml_sql::stmt st(db, "SELECT key, type, name, parent, hidden FROM ent ORDER BY key");
  int status = st.each([&] {
    long long key = st.i64(0);
    int type = st.i32(1);
    std::string n = st.text(2);
    long long pkey = st.i64(3);
    int hidden = st.i32(4);
    if (type < 0 || type >= DML_NUM_ENT_TYPES || n.empty() || n.size() > DML_NAME_LEN)
      return dml_fail(DML_ERR_IO, "job %s: bad entity row %lld", name, key);
    if (!job) {
      if (type != DML_ENT_TYPE_JOB || pkey != 0) return dml_fail(DML_ERR_IO, "job %s: no job row", name);
      job = dml_ent_new(DML_ENT_TYPE_JOB, name, -1);
      *job_out = job;
      load_ids[key] = job;
      return 0;
    }
    auto p = load_ids.find(pkey);
    if (p == load_ids.end() || type == DML_ENT_TYPE_JOB)
      return dml_fail(DML_ERR_IO, "job %s: entity row %lld has no parent", name, key);
    if (!hidden && dml_ent_find(type, n.c_str(), p->second))
      return dml_fail(DML_ERR_IO, "job %s: duplicate entity %s", name, n.c_str());
    load_ids[key] = dml_ent_new(type, n.c_str(), p->second, hidden);
    return 0;
  });
  if (status) return status;
  if (!job) return dml_fail(DML_ERR_IO, "job %s: empty database file", name);
  dml_sql::stmt sc(db, "SELECT ent, name, value FROM scalar");
  dml_sql::row_ids scalar_rows("scalar", DML_ENT_TYPE_NONE);
  status = sc.each([&] {
    int id = 0;
    std::string what = sc.text(1);
    if (int s = scalar_rows.take(sc.i64(0), what, &id)) return s;
    dml_scalar_set(id, what.c_str(), sc.i32(2));
    return 0;
  });
  if (status) return status;
  dml_job_find_fixed(job);
  for (const auto &sec : sections()) {
    if (!sec.load) continue;
    if (int s = sec.load(db, job)) {
      std::string why = dml_last_error();
      return dml_fail(s, "loading %s data of job %s failed%s%s", sec.name.c_str(), name, why.empty() ? "" : ": ",
                      why.c_str());
    }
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

std::shared_ptr<sqlite3> dml_sql::load_connection() { return load_db; }

int dml_persist_id(long long key) {
  auto it = load_ids.find(key);
  return it == load_ids.end() ? 0 : it->second;
}

void dml_persist_fail_next_save(int on) { fail_next = on != 0; }

void dml__db_set_writer(int on) { writer_mode = on != 0; }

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

void dml_job_on_close(int job) {
  drop_writer(job);
  jobs().erase(job);
}

int dml_job_remove_saved(const char *name) {
  std::string dir = job_dir(dml_db_root(), name);
  if (!dml_job_saved(name)) return 0;
  save_lock lock;
  int job = dml_ent_find(DML_ENT_TYPE_JOB, name, -1);
  auto held = jobs().find(job);
  if (job && held != jobs().end() && held->second.fd >= 0) {
    lock.fd = held->second.fd;
  } else {
    if (int s = take_writer(dir, name, &lock.fd)) return s;
    lock.own = true;
  }
  if (int e = range_lock(lock.fd, SAVE_BYTE, F_WRLCK, true)) return dml_fail(DML_ERR_IO, "cannot lock job %s: %s", name, std::strerror(e));
  std::error_code ec;
  fs::remove_all(dir, ec);   // removes links, never follows them
  if (ec) return dml_fail(DML_ERR_IO, "cannot remove %s: %s", dir.c_str(), ec.message().c_str());
  return 0;
}

int dml_job_load(const char *name, int *id) {
  *id = 0;
  std::string dir = job_dir(dml_db_root(), name);
  struct fd_guard {
    int fd = -1;
    ~fd_guard() {
      if (fd >= 0) ::close(fd);
    }
  } writer;   // closed (dropping the writer lock) unless the job loads
  // The library job is shared by every writer of other jobs: it is never held.
  const bool hold = writer_mode && std::strcmp(name, DML_LIB_JOB_NAME) != 0;
  if (hold) {
    if (int s = take_writer(dir, name, &writer.fd)) return s;
  }
  save_lock lock;   // released before writer is closed
  lock.fd = writer.fd >= 0 ? writer.fd : open_lock_file(dir, false);
  lock.own = writer.fd < 0;
  // no lock file: nobody has saved through one, so nobody is saving
  if (lock.fd >= 0 && range_lock(lock.fd, SAVE_BYTE, F_RDLCK, false) != 0) {
    if (lock.own) ::close(lock.fd);
    lock.fd = -1;
    return dml_fail(DML_ERR_LOCKED, "job %s is being saved by another process", name);
  }
  std::string path = dir + "/" + DB_FILE;
  file_stamp stamp = stamp_of(path);
  sqlite3 *db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return dml_fail(DML_ERR_IO, "cannot open %s", path.c_str());
  }
  load_ids.clear();
  load_db.reset(db, [](sqlite3 *d) { sqlite3_close_v2(d); });
  dml_set_loading(true);
  int job = 0;
  int status = read_file(db, name, &job);
  dml_set_loading(false);
  load_ids.clear();
  load_db.reset();   // closes the file unless layers still read from it
  if (status) {
    if (job) dml__data_close_no_delete(job);
    return status;
  }
  dml_job_rec *j = dml_job(job);
  j->root = dml_db_root();
  j->is_lib = std::strcmp(name, DML_LIB_JOB_NAME) == 0;
  dml_scalar_set(job, "changed", 0);
  jobs()[job] = job_state{writer.fd, stamp};
  writer.fd = -1;   // held until the job is closed
  *id = job;
  return 0;
}

extern "C" int dml__data_save(int job) {
  if (!dml_id_ok(job, DML_ENT_TYPE_JOB)) return DML_ERR_ID;
  dml_job_rec *j = dml_job(job);
  const char *name = dml_table[job].name;
  std::string dir = job_dir(j->root, name);
  std::error_code ec;
  fs::create_directories(dir + "/user", ec);
  if (!ec) fs::create_directories(dir + "/misc", ec);
  if (ec) {
    if (read_only_errno(ec.value())) return read_only_fail(name, fs::exists(dir) ? dir : j->root);
    return dml_fail(DML_ERR_IO, "cannot create %s: %s", dir.c_str(), ec.message().c_str());
  }
  if (::access(dir.c_str(), W_OK) != 0 && read_only_errno(errno)) return read_only_fail(name, dir);
  job_state &js = jobs()[job];
  save_lock lock;
  if (js.fd >= 0) {
    lock.fd = js.fd;
  } else {
    int fd = -1;
    if (int s = take_writer(dir, name, &fd)) return s;
    const bool hold = writer_mode && !j->is_lib;
    if (hold) js.fd = fd;   // kept until the job is closed
    lock.fd = fd;
    lock.own = !hold;
  }
  if (int e = range_lock(lock.fd, SAVE_BYTE, F_WRLCK, true))
    return dml_fail(DML_ERR_IO, "cannot lock job %s: %s", name, std::strerror(e));
  std::string tmp = dir + "/" + TMP_FILE, path = dir + "/" + DB_FILE;
  if (!(stamp_of(path) == js.stamp))
    return dml_fail(DML_ERR_LOCKED, "job %s was changed by another process since it was opened", name);
  ::unlink(tmp.c_str());
  save_keys.clear();
  long long next = 1;
  assign_keys(job, next);
  int status = write_file(tmp, job);
  save_keys.clear();
  if (!status) {
    if (int e = fsync_path(tmp, false))
      status = dml_fail(DML_ERR_IO, "cannot write %s: %s", tmp.c_str(), std::strerror(e));
    else if (::rename(tmp.c_str(), path.c_str()) != 0)
      status = dml_fail(DML_ERR_IO, "cannot replace %s: %s", path.c_str(), std::strerror(errno));
    else
      fsync_path(dir, true);
  }
  if (status) {
    ::unlink(tmp.c_str());
    ::unlink((tmp + "-journal").c_str());
  } else {
    js.stamp = stamp_of(path);
    dml_scalar_set(job, "changed", 0);
  }
  return status;
}
