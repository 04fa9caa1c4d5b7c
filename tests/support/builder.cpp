// Fixture builder: thin wrappers over the job database that fail the test
// on error. See builder.h for what each call makes.
#include "builder.h"
#include "files.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "gen/gen.h"
#include "tav_out.h"

namespace tavtest {
// Uses EXPECT, so a failed open marks the test as failed but lets it run on with whatever id
// holds, 0 unless the call changed it.
static int open_or_fail(int type, const std::string &name, int parent) {
  int id = 0;
  int s = dml__data_open(type, name.c_str(), parent, 0, &id);
  EXPECT_EQ(s, 0) << "open " << name << ": " << dml_last_error();
  return id;
}
// A job has no parent entity, which is passed as -1.
int make_job(const std::string &name) { return open_or_fail(DML_ENT_TYPE_JOB, name, -1); }
int make_step(int job, const std::string &name) { return open_or_fail(DML_ENT_TYPE_STP, name, job); }
int make_layer(int step, const std::string &name) { return open_or_fail(DML_ENT_TYPE_LYR, name, step); }

// row is a by-value parameter: when appending, the database fills in the new number, and that is
// what the caller gets back.
int add_row(int job, const std::string &name, int context, int type, int polarity, int row,
            const std::string &start, const std::string &end) {
  int lst = -1;
  EXPECT_EQ(dml__lst_get_lstid(job, &lst), 0);
  // Any row below 1 appends, so 0 acts like the default -1.
  if (row < 1) {
    EXPECT_EQ(dml__lst_add_row2(lst, &row), 0);
  } else {
    EXPECT_EQ(dml__lst_insert_row(lst, row), 0);
  }
  // Zeroed first, so members not set below do not reach the database as stray values.
  lst_elem e{};
  e.type = DML_LST_ROW;
  e.row = row;
  e.u.lyr.context = context;
  e.u.lyr.type = type;
  e.u.lyr.polarity = polarity;
  // snprintf cuts a name that is too long for its field and still terminates it; the same holds
  // for the two span names.
  std::snprintf(e.u.lyr.name, sizeof e.u.lyr.name, "%s", name.c_str());
  std::snprintf(e.u.lyr.start_name, sizeof e.u.lyr.start_name, "%s", start.c_str());
  std::snprintf(e.u.lyr.end_name, sizeof e.u.lyr.end_name, "%s", end.c_str());
  EXPECT_EQ(dml__lst_set(lst, &e), 0) << "row " << name << ": " << dml_last_error();
  return row;
}

// A missing child is a normal answer and does not fail the test, so callers check for 0
// themselves.
int child_of(int parent, int type, const std::string &name) {
  int exists = 0, id = 0;
  dml__data_exists(type, name.c_str(), parent, 0, &exists, &id);
  return exists ? id : 0;
}

int layer_of(int step, const std::string &name) { return child_of(step, DML_ENT_TYPE_LYR, name); }

// Rows are appended in call order, so the order of these calls is the order of the stack from top
// to bottom. copper_layers includes "top" and "bottom": 4 adds inner2 as power-ground and inner3
// as signal, while 2 or less adds no inner layer.
void add_board_stack(int job, int copper_layers) {
  add_row(job, "ss_top", DML_CTX_BOARD, DML_LYR_SILK_SCREEN);
  add_row(job, "sm_top", DML_CTX_BOARD, DML_LYR_SOLDER_MASK);
  add_row(job, "top", DML_CTX_BOARD, DML_LYR_SIGNAL);
  for (int i = 2; i < copper_layers; i++)
    add_row(job, "inner" + std::to_string(i), DML_CTX_BOARD, i % 2 ? DML_LYR_SIGNAL : DML_LYR_POWER_GROUND);
  add_row(job, "bottom", DML_CTX_BOARD, DML_LYR_SIGNAL);
  add_row(job, "sm_bot", DML_CTX_BOARD, DML_LYR_SOLDER_MASK);
  add_row(job, "ss_bot", DML_CTX_BOARD, DML_LYR_SILK_SCREEN);
  add_row(job, "drill", DML_CTX_BOARD, DML_LYR_DRILL);
}

void add_sr(int step, int child, int xa, int ya, int dx, int dy, int nx, int ny, int rot, int mirror) {
  // The initialiser goes by position, so the values must follow the member order of step_sr_row.
  step_sr_row r{child, xa, ya, dx, dy, nx, ny, rot, 0.0, mirror};
  EXPECT_EQ(dml__stp_tab_add(step, &r, -1), 0) << dml_last_error();
}

void set_profile_rect(int step, int x, int y, int dx, int dy) {
  stp_prf_struc p{0, x, y, dx, dy, 0, nullptr};
  EXPECT_EQ(dml__stp_prf_set(step, &p), 0) << dml_last_error();
}

int make_wheel(int job, const std::string &name, int type) {
  int w = open_or_fail(DML_ENT_TYPE_WHL, name, job);
  EXPECT_EQ(dml__whl_set_type(w, type), 0);
  return w;
}

void add_dcode(int wheel, int dcode, int sym_type, int sym, int angle, int mirror) {
  EXPECT_EQ(dml__whl_add_dcode(wheel, dcode, sym_type, sym, angle, mirror), 0);
}

// Defines an attribute with limits wide enough for test values: the full int range, and -1e30 to
// 1e30 for floats.
int define_attr(int job, const std::string &name, int type, int class_mask, const std::string &options) {
  atr_elem d{};
  d.type = type;
  std::snprintf(d.name, sizeof d.name, "%s", name.c_str());
  d.ent_mask = class_mask;
  d.max_len = DML_ATR_STR_LEN;
  d.min_int = INT32_MIN;
  d.max_int = INT32_MAX;
  d.min_flt = -1e30;
  d.max_flt = 1e30;
  std::vector<std::string> opts;
  std::string cur;
  // The added ';' closes the last option, so "a;b" needs no special end case. Empty pieces are
  // dropped: "a;;b" gives two options and an empty string gives none.
  for (char c : options + ";") {
    if (c == ';') { if (!cur.empty()) opts.push_back(cur); cur.clear(); }
    else cur += c;
  }
  // The pointers refer into the strings of opts, so they are collected only once opts has stopped
  // growing, and opts must live until the define call returns.
  std::vector<char *> ptrs;
  for (auto &o : opts) ptrs.push_back(o.data());
  d.options = ptrs.empty() ? nullptr : ptrs.data();
  d.num_options = static_cast<int>(ptrs.size());
  int num = -1;
  EXPECT_EQ(dml__atr_define(job, &d, &num), 0) << name;
  return num;
}

void set_attr(int entity, const std::string &name, const std::string &value) {
  int num = -1;
  // ASSERT leaves this function at once, since num is of no use without a definition; the calling
  // test still goes on.
  ASSERT_EQ(dml__atr_num(entity, name.c_str(), -1, &num), 0) << name;
  EXPECT_EQ(dml__etr_set_val_str(entity, num, value.c_str()), 0) << name << "=" << value << ": " << dml_last_error();
}

std::string get_attr(int entity, const std::string &name) {
  int num = -1;
  // An undefined attribute yields a marker text instead of a failure, so a test can compare
  // against it.
  if (dml__atr_num(entity, name.c_str(), -1, &num)) return "<undefined>";
  char text[DML_ATR_STR_LEN + 1];
  EXPECT_EQ(dml__etr_get_val_str(entity, num, text), 0);
  return text;
}

// The old root is saved in the initialiser, before the body replaces it.
scratch_db::scratch_db() : old_root_(dml_db_root()) {
  // mkdtemp replaces the six X characters in place, so it needs a writable string ending in them.
  std::string tmpl = temp_root() + "/tavdb_test_XXXXXX";
  const char *d = mkdtemp(tmpl.data());
  EXPECT_NE(d, nullptr);
  path_ = d ? d : temp_root();
  dml_db_set_root(path_.c_str());
}

// The order matters: jobs are closed while this root is still set, then the old root returns, and
// only then is the folder removed.
scratch_db::~scratch_db() {
  // Walks the ids from 1 up and closes those that pass as jobs, so a test need not keep track of
  // what it opened.
  for (int i = 1; i < num_dml_table; i++)
    if (dml_id_ok(i, DML_ENT_TYPE_JOB)) dml__data_close_no_delete(i);
  dml_db_set_root(old_root_.c_str());
  // With an error code, a file system error in the removal is not thrown out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}
std::string writer_out_dir(const scratch_db &db, tav_out_params_struc &out) {
  std::filesystem::path dir = std::filesystem::path(db.path()) / "out";
  std::filesystem::create_directories(dir);
  std::snprintf(out.dir_path, sizeof out.dir_path, "%s", dir.c_str());
  // A record with default units is resolved through this setting, so a value left by an earlier
  // test would change the writer's output.
  gen__cfg_set("get_def_units", nullptr);
  return dir.string();
}

// The job is closed before its file is changed and opened again afterwards, so that the new
// contents are read from the file. The id may differ from the old one, so callers must use the
// returned one.
int reopen_job_with_sql(const scratch_db &db, const std::string &job, const std::string &sql) {
  int id = child_of(-1, DML_ENT_TYPE_JOB, job);
  if (id > 0) {
    EXPECT_EQ(dml__data_close_no_delete(id), 0);
  }
  std::string file = db.path() + "/" + job + "/job.db";
  sqlite3 *sq = nullptr;
  EXPECT_EQ(sqlite3_open(file.c_str(), &sq), SQLITE_OK) << file;
  char *err = nullptr;
  EXPECT_EQ(sqlite3_exec(sq, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "") << " " << sql;
  // The message is allocated by SQLite and must go back through its own free, which accepts null.
  sqlite3_free(err);
  // Closed before the job is opened again, so this connection holds no lock on the file.
  sqlite3_close(sq);
  // Reset so that the old id is not returned as if the open had succeeded.
  id = 0;
  EXPECT_EQ(dml__data_open(DML_ENT_TYPE_JOB, job.c_str(), -1, 0, &id), 0) << job;
  return id;
}

} // namespace tavtest
