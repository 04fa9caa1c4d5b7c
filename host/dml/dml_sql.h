// The one SQLite helper of the job database's persistence sections: an owned
// statement with binds, a step that must end in SQLITE_DONE, and a row loop
// that fails unless SQLite says the table ended. Every failure is DML_ERR_IO
// with SQLite's reason in dml_last_error(). No section calls sqlite3_step itself.
#ifndef TAV_HOST_DML_SQL_H
#define TAV_HOST_DML_SQL_H

#include <sqlite3.h>

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace dml_sql {

// Runs statements without results (CREATE TABLE ...); 0 or DML_ERR_IO.
int exec(sqlite3 *db, const char *sql);
// DML_ERR_IO with "<what>: <SQLite's message>" (and the system error when
// SQLite had one) as the last error of the database.
int fail(sqlite3 *db, const char *what);
// The same where call_errno is errno right after the failed SQLite call.
int fail(sqlite3 *db, const char *what, int call_errno);

// Reads the whole blob of column in the row rowid straight from the pages
// into a buffer of its size (no copy in between). 0 or DML_ERR_IO.
int read_blob(sqlite3 *db, const char *table, const char *column, long long rowid, void *into, size_t bytes);

// While a job loads: its read-only connection (the one the sections get), as
// a handle a section may keep to read more of the file later; the file is
// closed when the load and every kept handle are done with it. Null otherwise.
std::shared_ptr<sqlite3> load_connection();

// Whether db holds a table of that name (for sections newer than some files).
int has_table(sqlite3 *db, const char *name, bool *present);

// A prepared statement, finalized when it goes out of scope. A statement
// that did not prepare makes every later call fail with the reason.
class stmt {
 public:
  stmt(sqlite3 *db, const char *sql);
  ~stmt();
  stmt(const stmt &) = delete;
  stmt &operator=(const stmt &) = delete;

  bool ok() const { return st_ != nullptr; }
  int status() const { return status_; }   // 0, or the prepare failure
  operator sqlite3_stmt *() const { return st_; }

  // Binds (columns from 1). Text and blobs are copied unless stat is true,
  // in which case the memory must stay as it is until the next done(). A
  // bind that fails makes the next done() fail with its reason.
  stmt &bind(int col, int v);
  stmt &bind(int col, long long v);
  stmt &bind(int col, double v);
  stmt &bind_text(int col, const char *text);
  stmt &bind_blob(int col, const void *data, size_t bytes, bool stat = false);
  stmt &bind_null(int col);

  // Steps a statement without rows: 0 when it ran to SQLITE_DONE, else
  // DML_ERR_IO. The statement is reset for the next binds either way.
  int done();

  // Steps a query and calls fn() for every row; fn returns 0 to go on or a
  // status that ends the loop and is returned. The loop succeeds only when
  // SQLite ended it with SQLITE_DONE: a damaged page is an error, never a
  // shorter table.
  template <class F> int each(F fn) {
    if (!st_) return status_;
    int rc;
    while ((rc = sqlite3_step(st_)) == SQLITE_ROW)
      if (int s = fn()) {
        sqlite3_reset(st_);
        return s;
      }
    return finish(rc);
  }

  // Columns of the current row (from 0).
  long long i64(int col) const { return sqlite3_column_int64(st_, col); }
  int i32(int col) const { return sqlite3_column_int(st_, col); }
  double dbl(int col) const { return sqlite3_column_double(st_, col); }
  bool null(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }
  std::string text(int col) const;
  // The blob of col and its size in bytes (nullptr for an empty one).
  const void *blob(int col, int *bytes) const;

 private:
  int finish(int rc);
  void bound(int rc, int col);   // keeps the first failed bind for done()
  sqlite3 *db_;
  int bind_rc_ = 0, bind_col_ = 0;
  sqlite3_stmt *st_ = nullptr;
  int status_ = 0;
  std::string sql_;
};

// The entities named by the rows of one saved table while a job loads: a row
// must name a saved entity of the table's type (any type for
// DML_ENT_TYPE_NONE) and no two rows may name the same entity and index
// (sections with one row per entity pass no index). Anything else is a
// damaged job: DML_ERR_IO naming the table, never a skipped or doubled row.
class row_ids {
 public:
  row_ids(const char *table, int type) : table_(table), type_(type) {}
  int take(long long key, int *id) { return take(key, 0, id); }
  int take(long long key, long long index, int *id);
  int take(long long key, const std::string &name, int *id);   // rows (entity, name)

 private:
  int entity(long long key, int *id) const;
  const char *table_;
  int type_;
  std::set<std::pair<long long, long long>> seen_;
  std::set<std::pair<long long, std::string>> named_;
};

} // namespace dml_sql

#endif
