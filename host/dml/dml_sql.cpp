// The SQLite helper of the persistence sections (dml_sql.h): statement
// ownership, binds, checked steps and row loops, and the one error text that
// names SQLite's reason (a damaged file, a full disk, a read-only folder).
#include "dml/dml_sql.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "dml/dml_int.h"

namespace dml_sql {

// For failures where no errno was recorded; the zero means that no system reason is added from the
// call.
int fail(sqlite3 *db, const char *what) { return fail(db, what, 0); }

// SQLite forgets the system error of a failed write once it has rolled back
// (sqlite3_system_errno is 0 then); errno of the failed call, taken right
// after the SQLite call, still names it (no space, file too large ...).
int fail(sqlite3 *db, const char *what, int call_errno) {
  // Without a connection there is nothing to ask for a message, and out of memory is reported in
  // its place.
  const char *msg = db ? sqlite3_errmsg(db) : "out of memory";
  if (db && sqlite3_extended_errcode(db) == SQLITE_IOERR_DATA) msg = "a page does not match its checksum";
  int sys = db ? sqlite3_system_errno(db) : 0;
  int code = db ? sqlite3_errcode(db) : 0;
  // The caller's errno is trusted for these four codes alone, since for other errors it may be
  // left over from something unrelated. Example: SQLITE_FULL with a system error of 0 and ENOSPC
  // from the call adds the text for ENOSPC in brackets.
  if (!sys && (code == SQLITE_IOERR || code == SQLITE_FULL || code == SQLITE_CANTOPEN || code == SQLITE_READONLY))
    sys = call_errno;
  if (sys) return dml_fail(DML_ERR_IO, "%s: %s (%s)", what, msg, std::strerror(sys));
  return dml_fail(DML_ERR_IO, "%s: %s", what, msg);
}

int exec(sqlite3 *db, const char *sql) {
  // Cleared first because successful calls do not reset errno, and an old value would be reported
  // as the reason.
  errno = 0;
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return 0;
  return fail(db, "writing the job database failed", errno);
}

// A constructor has no return value, so a failure is kept in status_. The binds then do nothing
// and done returns that status, which lets callers chain without testing each step.
stmt::stmt(sqlite3 *db, const char *sql) : db_(db), sql_(sql) {
  if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK || !st_) {
    sqlite3_finalize(st_);
    st_ = nullptr;
    status_ = fail(db, "damaged or foreign job database");
  }
}

stmt::~stmt() { sqlite3_finalize(st_); }

stmt &stmt::bind(int col, int v) {
  if (st_) bound(sqlite3_bind_int(st_, col, v), col);
  return *this;
}
stmt &stmt::bind(int col, long long v) {
  if (st_) bound(sqlite3_bind_int64(st_, col, v), col);
  return *this;
}
stmt &stmt::bind(int col, double v) {
  if (st_) bound(sqlite3_bind_double(st_, col, v), col);
  return *this;
}
// A null text is stored as an empty string, not as NULL. SQLite takes its own copy, so the
// caller's buffer may go right after the call.
stmt &stmt::bind_text(int col, const char *text) {
  if (st_) bound(sqlite3_bind_text(st_, col, text ? text : "", -1, SQLITE_TRANSIENT), col);
  return *this;
}
// With stat set SQLite does not copy, so the data must stay alive and unchanged until the
// statement has run or the value is rebound.
stmt &stmt::bind_blob(int col, const void *data, size_t bytes, bool stat) {
  if (!st_) return *this;
  bound(sqlite3_bind_blob64(st_, col, data, bytes, stat ? SQLITE_STATIC : SQLITE_TRANSIENT), col);   // nullptr: NULL
  return *this;
}
stmt &stmt::bind_null(int col) {
  if (st_) bound(sqlite3_bind_null(st_, col), col);
  return *this;
}

// Keeps the first failed bind, with its column, for done to report; later failures in the same row
// do not replace it.
void stmt::bound(int rc, int col) {
  if (rc != SQLITE_OK && !bind_rc_) {
    bind_rc_ = rc;
    bind_col_ = col;
  }
}

// Runs the statement for one row and makes it ready for the next. The bindings survive a normal
// run, so a column that is not bound again keeps its value.
int stmt::done() {
  if (!st_) return status_;
  if (bind_rc_) {   // a value that did not bind is never written as NULL or as the last row's
    int rc = bind_rc_;
    bind_rc_ = 0;
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
    return dml_fail(DML_ERR_IO, "writing the job database failed: value %d of \"%s\" did not bind: %s", bind_col_,
                    sql_.c_str(), sqlite3_errstr(rc));
  }
  errno = 0;
  int rc = sqlite3_step(st_);
  int s = rc == SQLITE_DONE ? 0 : fail(db_, "writing the job database failed", errno);
  sqlite3_reset(st_);
  return s;
}

// Takes the result of the last step: SQLITE_DONE means the rows ran out normally, anything else is
// an error, read before the reset.
int stmt::finish(int rc) {
  int s = rc == SQLITE_DONE ? 0 : fail(db_, "damaged job database");
  sqlite3_reset(st_);
  return s;
}

// The blob must have exactly the size asked for; a shorter or longer one is an error, and into is
// then left unwritten. Zero bytes succeed without looking at the row.
int read_blob(sqlite3 *db, const char *table, const char *column, long long rowid, void *into, size_t bytes) {
  if (bytes == 0) return 0;
  if (bytes > static_cast<size_t>(INT32_MAX)) return dml_fail(DML_ERR_IO, "damaged job database: a %s blob", table);
  sqlite3_blob *b = nullptr;
  errno = 0;
  int rc = sqlite3_blob_open(db, "main", table, column, rowid, 0, &b);
  if (rc == SQLITE_OK) {
    if (sqlite3_blob_bytes(b) != static_cast<int>(bytes)) rc = SQLITE_CORRUPT;
    else rc = sqlite3_blob_read(b, into, static_cast<int>(bytes), 0);
  }
  // Saved before the close, which could change errno.
  int e = errno;
  sqlite3_blob_close(b);
  if (rc == SQLITE_OK) return 0;
  // A size mismatch is found here and not by SQLite, whose own error code is still SQLITE_OK; fail
  // would then have no useful message.
  if (rc == SQLITE_CORRUPT && sqlite3_errcode(db) == SQLITE_OK)
    return dml_fail(DML_ERR_IO, "damaged job database: size of a %s blob", table);
  return fail(db, "damaged job database", e);
}

int has_table(sqlite3 *db, const char *name, bool *present) {
  *present = false;
  stmt st(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  st.bind_text(1, name);
  return st.each([&] {
    *present = true;
    return 0;
  });
}

// A NULL column reads as an empty string.
std::string stmt::text(int col) const {
  const unsigned char *t = sqlite3_column_text(st_, col);
  return t ? reinterpret_cast<const char *>(t) : "";
}

// The pointer belongs to SQLite and ends with the next step or reset, so the bytes must be used or
// copied before that.
const void *stmt::blob(int col, int *bytes) const {
  const void *b = sqlite3_column_blob(st_, col);
  *bytes = sqlite3_column_bytes(st_, col);
  return b;
}

// Translates a stored key into an id of this session and insists on the expected type, so a row
// cannot attach its data to a different kind of entity.
int row_ids::entity(long long key, int *id) const {
  *id = dml_persist_id(key);
  if (!dml_id_ok(*id, type_))
    return dml_fail(DML_ERR_IO, "damaged job database: a row of %s names entity %lld, which the job does not hold",
                    table_, key);
  return 0;
}

// For rows told apart by a name. The pair is remembered for the life of this object, so one object
// should serve one pass over a table.
int row_ids::take(long long key, const std::string &name, int *id) {
  if (int s = entity(key, id)) return s;
  if (!named_.insert({key, name}).second)
    return dml_fail(DML_ERR_IO, "damaged job database: two rows of %s for entity %lld, %s", table_, key, name.c_str());
  return 0;
}

// The same check for numbered rows: key 7 with index 2 is accepted once, and a second such row is
// reported as damage.
int row_ids::take(long long key, long long index, int *id) {
  if (int s = entity(key, id)) return s;
  if (!seen_.insert({key, index}).second)
    return dml_fail(DML_ERR_IO, "damaged job database: two rows of %s for entity %lld, index %lld", table_, key, index);
  return 0;
}

} // namespace dml_sql
