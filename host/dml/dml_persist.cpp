// Persistence of jobs under the database root: one folder per job with
// "user/", "misc/" and the SQLite file "job.db" (WAL mode, a checksum in
// every page: dml_cksum.cpp). The first save of
// a job writes a new file that replaces the old one only when complete; a job
// loaded from its file is saved into that file in one transaction that
// rewrites the small tables and leaves the rows of what did not change, so
// readers keep reading the last saved job (their snapshot) while it runs. The
// lock file "job.lock" carries two locks: the writer lock (one process that
// will save the job holds it from load to close; others wait for it a bounded
// time, and its holder is written into the file) and the delete lock
// (exclusive while the folder is removed, shared while the file is opened).
// Sections of other modules plug in through dml_persist_register; every
// SQLite call goes through dml_sql.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <unordered_map>

#include "dml/dml_int.h"
#include "dml/dml_sql.h"
#include "gen/gen.h"
#include "vek/vek.h"

namespace fs = std::filesystem;

namespace {
constexpr const char *DB_FILE = "job.db";
constexpr const char *TMP_FILE = "job.db.tmp";
constexpr const char *LOCK_FILE = "job.lock";
// 1: files written whole (keys in pre-order, every table new); 2: files in
// WAL mode, updated in place, with the save generation and the next free key.
constexpr int FORMAT_VERSION = 2;
// Bytes of the lock file that carry the two locks (open-file-description
// locks: they belong to the open file, not to the process).
constexpr off_t WRITER_BYTE = 0, SAVE_BYTE = 1;
// How long a writer waits for another's writer lock (setting "job_lock_wait",
// seconds), and for the delete lock.
constexpr int DEFAULT_LOCK_WAIT_S = 30;

struct section {
  std::string name;
  dml_persist_save_fn save;
  dml_persist_load_fn load;
};
std::vector<section> &sections() {
  static std::vector<section> s;
  return s;
}
std::vector<std::string> &kept_tables() {
  static std::vector<std::string> t;
  return t;
}

bool fail_next = false;
bool writer_mode = false;
bool updating = false;                          // the save updates the loaded file
std::unordered_map<int, long long> save_keys;   // id -> key while saving
std::unordered_map<long long, int> load_ids;    // key -> id while loading
std::shared_ptr<sqlite3> load_db;               // the file being loaded
std::shared_ptr<const std::unordered_map<long long, int>> load_map;   // load_ids, once complete

std::string job_dir(const std::string &root, const char *name) { return root + "/" + name; }

// What identifies one saved version of a file written whole: a save replaces
// the file, so a new inode, size or time means another process saved since.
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
// it does not hold it), the file it was loaded from with its save generation
// and next free key (in_place: a file of the current format, which a save
// updates), and the stamp of that file.
struct job_state {
  int fd = -1;
  file_stamp stamp;
  std::string path;
  bool in_place = false;
  long long gen = 0;
  long long next_key = 1;
};
std::unordered_map<int, job_state> &jobs() {
  static std::unordered_map<int, job_state> j;
  return j;
}

bool read_only_errno(int e) { return e == EACCES || e == EROFS || e == EPERM; }

int read_only_fail(const char *name, const std::string &dir) {
  return dml_fail(DML_ERR_IO, "job %s cannot be saved: the database folder %s is read-only", name, dir.c_str());
}

int lock_wait_ms() {
  char value[32] = "";
  int found = 0;
  if (gen__cfg_get("job_lock_wait", value, sizeof value, &found) == 0 && found) {
    char *end = nullptr;
    double s = std::strtod(value, &end);
    if (end != value && *end == '\0' && s >= 0 && s <= 86400) return static_cast<int>(s * 1000);
  }
  return DEFAULT_LOCK_WAIT_S * 1000;
}

// One try at a lock byte: 0, or the errno (EAGAIN while another holds it).
int range_lock(int fd, off_t byte, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

bool lock_busy(int e) { return e == EAGAIN || e == EACCES; }

// The lock, waiting up to wait_ms while another holds it: 0, EAGAIN when the
// time ran out, or another errno.
int range_lock_wait(int fd, off_t byte, short type, int wait_ms) {
  int waited = 0, step = 2;
  for (;;) {
    int e = range_lock(fd, byte, type);
    if (!lock_busy(e)) return e;
    if (waited >= wait_ms) return EAGAIN;
    int ms = std::min(step, wait_ms - waited);
    ::usleep(static_cast<useconds_t>(ms) * 1000);
    waited += ms;
    step = std::min(step * 2, 100);
  }
}

// Opens the lock file of a job folder (creating it when create); -1 with errno.
int open_lock_file(const std::string &dir, bool create) {
  std::string path = dir + "/" + LOCK_FILE;
  return ::open(path.c_str(), (create ? O_CREAT : 0) | O_RDWR | O_CLOEXEC, 0644);
}

// Who holds the writer lock, as its holder wrote it into the lock file.
std::string holder_of(int fd) {
  char buf[256];
  ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return "";
  std::string h(buf, static_cast<size_t>(n));
  while (!h.empty() && (h.back() == '\n' || h.back() == '\0')) h.pop_back();
  for (char &c : h)
    if (static_cast<unsigned char>(c) < ' ') c = ' ';
  return h;
}

// Writes this process into the lock file it holds the writer lock on.
void write_holder(int fd) {
  std::string cmd;
  if (FILE *f = std::fopen("/proc/self/cmdline", "rb")) {
    char buf[160];
    size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    for (size_t i = 0; i < n; i++) cmd += buf[i] ? buf[i] : ' ';
    while (!cmd.empty() && cmd.back() == ' ') cmd.pop_back();
  }
  char head[64];
  std::snprintf(head, sizeof head, "pid %ld", static_cast<long>(::getpid()));
  std::string line = std::string(head) + (cmd.empty() ? "" : ": " + cmd) + "\n";
  if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, line.data(), line.size(), 0) < 0) return;
}

// The writer lock of a job folder on a new open of its lock file (*fd),
// waiting for another holder up to the setting; or the error: in use by
// another process (naming it), read-only folder ...
int take_writer(const std::string &dir, const char *name, int *fd) {
  *fd = open_lock_file(dir, true);
  if (*fd < 0) {
    if (read_only_errno(errno)) return read_only_fail(name, dir);
    return dml_fail(DML_ERR_IO, "cannot open the lock file of job %s: %s", name, std::strerror(errno));
  }
  const int wait_ms = lock_wait_ms();
  if (int e = range_lock_wait(*fd, WRITER_BYTE, F_WRLCK, wait_ms)) {
    std::string who = lock_busy(e) ? holder_of(*fd) : "";
    ::close(*fd);
    *fd = -1;
    if (lock_busy(e)) {
      char waited[64] = "";
      if (wait_ms > 0) std::snprintf(waited, sizeof waited, " after waiting %g s", wait_ms / 1000.0);
      return dml_fail(DML_ERR_LOCKED, "job %s is in use by another process%s%s%s%s", name, who.empty() ? "" : " (",
                      who.c_str(), who.empty() ? "" : ")", waited);
    }
    return dml_fail(DML_ERR_IO, "cannot lock job %s: %s", name, std::strerror(e));
  }
  write_holder(*fd);
  return 0;
}

void drop_writer(int job) {
  auto it = jobs().find(job);
  if (it == jobs().end()) return;
  if (it->second.fd >= 0) ::close(it->second.fd);   // closing the description drops its locks
  it->second.fd = -1;
}

// The delete lock on fd for the span of one open or one removal of job.db.
struct save_lock {
  int fd = -1;
  bool own = false;   // the fd was opened for this lock only
  ~save_lock() {
    if (fd < 0) return;
    range_lock(fd, SAVE_BYTE, F_UNLCK);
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
// With stable, an entity keeps the key it has in the file and a new one
// takes the next free key.
void assign_keys(int id, long long &next, bool stable) {
  if (dml_scalar_get(id, "temporary", 0) && dml_table[id].type == DML_ENT_TYPE_LYR) return;
  long long k = stable ? dml_table[id].saved_key : 0;
  save_keys[id] = k > 0 ? k : next++;
  for (int c : dml_table[id].children) assign_keys(c, next, stable);
}

// After a save: every saved entity has its key of the file.
void keep_keys() {
  for (const auto &[id, key] : save_keys)
    if (dml_id_ok(id)) dml_table[id].saved_key = key;
}

int write_core(sqlite3 *db, int job, long long gen, long long next_key) {
  if (int s = dml_sql::exec(db, "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT);"
                                "CREATE TABLE ent(key INTEGER PRIMARY KEY, type INTEGER, name TEXT, parent INTEGER, hidden INTEGER);"
                                "CREATE TABLE scalar(ent INTEGER, name TEXT, value INTEGER);"))
    return s;
  char sql[256];
  std::snprintf(sql, sizeof sql,
                "INSERT INTO meta VALUES('version','%d'); INSERT INTO meta VALUES('gen','%lld');"
                "INSERT INTO meta VALUES('next_key','%lld');",
                FORMAT_VERSION, gen, next_key);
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

// The core tables and every section into db, inside its open transaction.
int write_all(sqlite3 *db, int job, long long gen, long long next_key) {
  const char *name = dml_table[job].name;
  int status = write_core(db, job, gen, next_key);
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
  return status;
}

// Ends the transaction of db (commit unless status) and closes it.
int finish_file(sqlite3 *db, int status, const std::string &path) {
  if (!status) status = dml_sql::exec(db, "COMMIT;");
  else sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
  if (sqlite3_close(db) != SQLITE_OK && !status) status = dml_fail(DML_ERR_IO, "cannot close %s", path.c_str());
  return status;
}

// A file name as an SQLite URI ("file:" and the path, its '%', '?' and '#'
// escaped), with the query that follows.
std::string uri_of(const std::string &path, const char *query) {
  std::string u = "file:";
  for (char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      char esc[4];
      std::snprintf(esc, sizeof esc, "%%%02X", static_cast<unsigned char>(c));
      u += esc;
    } else {
      u += c;
    }
  }
  return u + (*query ? "?" : "") + query;
}

// Writes the whole job into path (a new file, with page checksums), left in
// WAL mode.
int write_file(const std::string &path, int job, long long next_key) {
  sqlite3 *db = nullptr;
  if (sqlite3_open_v2(uri_of(path, "tav_cksum=1").c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
    int s = dml_sql::fail(db, ("cannot create " + path).c_str());
    sqlite3_close(db);
    return s;
  }
  // Large pages for large jobs, whose feature blobs fill long overflow
  // chains; small jobs keep small pages and small files.
  const char *pages = dml_f_job_bytes(job) > (16u << 20) ? "PRAGMA page_size=65536;" : "";
  // The file is new and replaces the saved one only once complete and synced
  // (dml__data_save), so SQLite's own journal and syncs would guard nothing.
  int status = dml_cksum_reserve(db);
  if (!status)
    status = dml_sql::exec(
        db, (std::string(pages) + "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN IMMEDIATE;").c_str());
  if (!status) status = write_all(db, job, 1, next_key);
  status = finish_file(db, status, path);
  if (status) return status;
  // later saves update the file in place, through its write-ahead log
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    int s = dml_sql::fail(db, ("cannot open " + path).c_str());
    sqlite3_close(db);
    return s;
  }
  status = dml_sql::exec(db, "PRAGMA journal_mode=WAL;");
  if (sqlite3_close(db) != SQLITE_OK && !status) status = dml_fail(DML_ERR_IO, "cannot close %s", path.c_str());
  return status;
}

// The value of a meta key of an open file; fallback when the key is absent.
int meta_value(sqlite3 *db, const char *key, long long fallback, long long *out) {
  *out = fallback;
  dml_sql::stmt v(db, "SELECT value FROM meta WHERE key=?");
  v.bind_text(1, key);
  return v.each([&] {
    std::string t = v.text(0);
    char *end = nullptr;
    long long n = std::strtoll(t.c_str(), &end, 10);
    if (t.empty() || *end) return dml_fail(DML_ERR_IO, "damaged job database: meta value %s", key);
    *out = n;
    return 0;
  });
}

// Saves a job into the file it was loaded from, in one transaction: the
// generation must be the loaded one (no other process saved since), entity
// keys stay, the core drops every table but the kept ones, and the sections
// write what changed.
int update_file(const std::string &path, int job, job_state &js) {
  const char *name = dml_table[job].name;
  sqlite3 *db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    int s = dml_sql::fail(db, ("cannot open " + path).c_str());
    sqlite3_close(db);
    return s;
  }
  sqlite3_busy_timeout(db, lock_wait_ms());
  // The statement journals of the table drops below stay in memory: written
  // to a temporary file they cost a page each (64 kB in a large job) for
  // every dropped table, while the save's safety is the log's alone.
  int status = dml_sql::exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA temp_store=MEMORY;"
                                 " BEGIN IMMEDIATE;");
  long long version = 0, gen = 0;
  if (!status) status = meta_value(db, "version", 0, &version);
  if (!status) status = meta_value(db, "gen", 0, &gen);
  if (!status && (version != FORMAT_VERSION || gen != js.gen))
    status = dml_fail(DML_ERR_LOCKED, "job %s was changed by another process since it was opened", name);
  std::vector<std::string> drop;
  if (!status) {
    dml_sql::stmt t(db, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'");
    status = t.each([&] {
      std::string n = t.text(0);
      const auto &keep = kept_tables();
      if (std::find(keep.begin(), keep.end(), n) == keep.end()) drop.push_back(n);
      return 0;
    });
  }
  for (const std::string &t : drop) {
    if (status) break;
    // the name comes from the file: quoted as an identifier, never as SQL
    char *sql = sqlite3_mprintf("DROP TABLE \"%w\";", t.c_str());
    status = sql ? dml_sql::exec(db, sql) : dml_fail(DML_ERR_IO, "out of memory");
    sqlite3_free(sql);
  }
  long long next = js.next_key;
  save_keys.clear();
  assign_keys(job, next, true);
  updating = true;
  if (!status) status = write_all(db, job, gen + 1, next);
  updating = false;
  if (!status) status = dml_sql::exec(db, "COMMIT;");
  // the log back into the file, as far as no reader's snapshot needs it
  if (!status) sqlite3_exec(db, "PRAGMA wal_checkpoint(PASSIVE);", nullptr, nullptr, nullptr);
  if (!status) status = dml_sql::exec(db, "BEGIN;");   // finish_file commits this empty one
  status = finish_file(db, status, path);
  if (!status) {
    js.gen = gen + 1;
    js.next_key = next;
  }
  return status;
}

int read_file(sqlite3 *db, const char *name, int *job_out, job_state &js) {
  *job_out = 0;
  long long version = 0;
  {
    dml_sql::stmt v(db, "SELECT value FROM meta WHERE key='version'");
    if (!v.ok()) return dml_fail(DML_ERR_IO, "job %s: not a job database file", name);
    if (int s = v.each([&] {
          version = std::atoi(v.text(0).c_str());
          return 0;
        }))
      return dml_fail(s, "job %s: %s", name, std::string(dml_last_error()).c_str());
  }
  if (version != 1 && version != FORMAT_VERSION)
    return dml_fail(DML_ERR_IO, "job %s: unknown database format %lld", name, version);
  js.in_place = version == FORMAT_VERSION;
  if (js.in_place && !dml_cksum_kept(db))   // every file of this format keeps page checksums
    return dml_fail(DML_ERR_IO, "job %s: damaged job database: its pages have no checksums", name);
  if (js.in_place) {
    if (int s = meta_value(db, "gen", 0, &js.gen)) return s;
    if (int s = meta_value(db, "next_key", 0, &js.next_key)) return s;
  }
  int job = 0;
  long long max_key = 0;
  dml_sql::stmt st(db, "SELECT key, type, name, parent, hidden FROM ent ORDER BY key");
  int status = st.each([&] {
    long long key = st.i64(0);
    int type = st.i32(1);
    std::string n = st.text(2);
    long long pkey = st.i64(3);
    int hidden = st.i32(4);
    if (type < 0 || type >= DML_NUM_ENT_TYPES || n.empty() || n.size() > DML_NAME_LEN || key <= 0)
      return dml_fail(DML_ERR_IO, "job %s: bad entity row %lld", name, key);
    max_key = std::max(max_key, key);
    int id = 0;
    if (!job) {
      if (type != DML_ENT_TYPE_JOB || pkey != 0) return dml_fail(DML_ERR_IO, "job %s: no job row", name);
      job = id = dml_ent_new(DML_ENT_TYPE_JOB, name, -1);
      *job_out = job;
    } else {
      auto p = load_ids.find(pkey);
      if (p == load_ids.end() || type == DML_ENT_TYPE_JOB)
        return dml_fail(DML_ERR_IO, "job %s: entity row %lld has no parent", name, key);
      if (!hidden && dml_ent_find(type, n.c_str(), p->second))
        return dml_fail(DML_ERR_IO, "job %s: duplicate entity %s", name, n.c_str());
      id = dml_ent_new(type, n.c_str(), p->second, hidden);
    }
    load_ids[key] = id;
    dml_table[id].saved_key = key;
    return 0;
  });
  if (status) return status;
  if (!job) return dml_fail(DML_ERR_IO, "job %s: empty database file", name);
  if (js.in_place && js.next_key <= max_key) return dml_fail(DML_ERR_IO, "job %s: damaged key counter", name);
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

// Opens job.db for a load, as a snapshot that later saves of other processes
// do not change (the read transaction stays open while the connection lives).
// Read-only, but for a writer: the last connection to close puts the log into
// the file, which a read-only one cannot. Where the shared index of the
// write-ahead log cannot be made (a folder this process cannot write, no room
// for a file) and the log holds nothing, the file is read as it lies.
sqlite3 *open_snapshot(const std::string &path, bool writer) {
  auto try_open = [&](bool as_is) -> sqlite3 * {
    sqlite3 *db = nullptr;
    std::string uri = uri_of(path, as_is ? "immutable=1" : "");
    const int mode = writer && !as_is ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
    if (sqlite3_open_v2(uri.c_str(), &db, mode | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      return nullptr;
    }
    sqlite3_busy_timeout(db, lock_wait_ms());
    if (sqlite3_exec(db, "BEGIN; SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      return nullptr;
    }
    return db;
  };
  if (sqlite3 *db = try_open(false)) return db;
  if (writer) {
    writer = false;
    if (sqlite3 *db = try_open(false)) return db;
  }
  struct stat st {};
  bool log_empty = ::stat((path + "-wal").c_str(), &st) != 0 || st.st_size == 0;
  return log_empty && ::access(path.c_str(), R_OK) == 0 ? try_open(true) : nullptr;
}
} // namespace

int dml_persist_register(const char *name, dml_persist_save_fn save, dml_persist_load_fn load) {
  if (!name || !*name) return DML_ERR_ARG;
  for (const auto &s : sections())
    if (s.name == name) return DML_ERR_EXISTS;
  sections().push_back({name, save, load});
  return 0;
}

int dml_persist_keep_table(const char *table) {
  if (!table || !*table) return DML_ERR_ARG;
  kept_tables().emplace_back(table);
  return 0;
}

bool dml_persist_updating() { return updating; }

long long dml_persist_key(int id) {
  auto it = save_keys.find(id);
  return it == save_keys.end() ? 0 : it->second;
}

std::shared_ptr<sqlite3> dml_sql::load_connection() { return load_db; }

std::shared_ptr<const std::unordered_map<long long, int>> dml_persist_id_map() {
  if (!load_db) return nullptr;
  if (!load_map) load_map = std::make_shared<const std::unordered_map<long long, int>>(load_ids);
  return load_map;
}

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
  if (int e = range_lock_wait(lock.fd, SAVE_BYTE, F_WRLCK, lock_wait_ms())) {
    if (lock_busy(e)) return dml_fail(DML_ERR_LOCKED, "job %s is being opened by another process", name);
    return dml_fail(DML_ERR_IO, "cannot lock job %s: %s", name, std::strerror(e));
  }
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
  // no lock file: nobody has saved through one, so nobody is removing it
  if (lock.fd >= 0) {
    if (int e = range_lock_wait(lock.fd, SAVE_BYTE, F_RDLCK, lock_wait_ms())) {
      if (lock.own) ::close(lock.fd);
      lock.fd = -1;
      if (lock_busy(e)) return dml_fail(DML_ERR_LOCKED, "job %s is being deleted by another process", name);
      return dml_fail(DML_ERR_IO, "cannot lock job %s: %s", name, std::strerror(e));
    }
  }
  std::string path = dir + "/" + DB_FILE;
  file_stamp stamp = stamp_of(path);
  sqlite3 *db = open_snapshot(path, hold);
  if (!db) return dml_fail(DML_ERR_IO, "cannot open %s", path.c_str());
  load_ids.clear();
  load_map.reset();
  load_db.reset(db, [](sqlite3 *d) { sqlite3_close_v2(d); });
  dml_set_loading(true);
  int job = 0;
  job_state js;
  int status = read_file(db, name, &job, js);
  // A writer holds the job: no other process changes the file until it is
  // closed, and its own saves leave the rows of what it has not read. It
  // needs no snapshot, which would keep its saves from being checkpointed.
  if (!status && hold) sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
  dml_set_loading(false);
  load_ids.clear();
  load_map.reset();
  load_db.reset();   // closes the file unless layers still read from it
  if (status) {
    if (job) dml__data_close_no_delete(job);
    return status;
  }
  dml_job_rec *j = dml_job(job);
  j->root = dml_db_root();
  j->is_lib = std::strcmp(name, DML_LIB_JOB_NAME) == 0;
  dml_scalar_set(job, "changed", 0);
  js.fd = writer.fd;
  js.stamp = stamp;
  js.path = path;
  jobs()[job] = js;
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
  save_lock lock;   // the writer lock only, for a job not held
  if (js.fd < 0) {
    int fd = -1;
    if (int s = take_writer(dir, name, &fd)) return s;
    const bool hold = writer_mode && !j->is_lib;
    if (hold) js.fd = fd;   // kept until the job is closed
    else lock.fd = fd, lock.own = true;
  }
  std::string tmp = dir + "/" + TMP_FILE, path = dir + "/" + DB_FILE;
  file_stamp now = stamp_of(path);
  int status = 0;
  if (js.in_place && js.path == path && now.exists) {
    status = update_file(path, job, js);
  } else {
    // a new file: a job saved the first time, moved, or loaded from a file
    // of the older format
    const bool moved = !js.path.empty() && js.path != path;
    if (moved ? now.exists : !(now == js.stamp))
      return dml_fail(DML_ERR_LOCKED, "job %s was changed by another process since it was opened", name);
    ::unlink(tmp.c_str());
    save_keys.clear();
    long long next = 1;
    assign_keys(job, next, false);
    status = write_file(tmp, job, next);
    if (!status) {
      if (int e = fsync_path(tmp, false))
        status = dml_fail(DML_ERR_IO, "cannot write %s: %s", tmp.c_str(), std::strerror(e));
      else if (::rename(tmp.c_str(), path.c_str()) != 0)
        status = dml_fail(DML_ERR_IO, "cannot replace %s: %s", path.c_str(), std::strerror(errno));
      else
        fsync_path(dir, true);
    }
    if (status) {
      for (const char *ext : {"", "-journal", "-wal", "-shm"}) ::unlink((tmp + ext).c_str());
    } else {
      js.in_place = true;
      js.path = path;
      js.gen = 1;
      js.next_key = next;
    }
  }
  if (!status) keep_keys();
  save_keys.clear();
  if (!status) {
    js.stamp = stamp_of(path);
    dml_scalar_set(job, "changed", 0);
  }
  return status;
}
