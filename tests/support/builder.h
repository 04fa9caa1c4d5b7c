// Fixture builder for tests and benchmarks: jobs with steps, layers, matrix
// rows, step-and-repeat, wheels and attributes in a few lines. Every call
// fails the running test (gtest) when the database refuses it.
#pragma once
#include <string>
#include <vector>

#include "data.h"
#include "dml/dml.h"

struct tav_out_params_struc;

namespace tavtest {
// Creates (or opens) a job; returns its id.
int make_job(const std::string &name);
// Creates (or opens) a step; it gets a layer for every layer row of the matrix.
int make_step(int job, const std::string &name);
// A layer of the step without a matrix row (a plain entity).
int make_layer(int step, const std::string &name);
// Appends (row -1) or inserts a matrix row; the layer is created in every
// step. Returns the row number.
int add_row(int job, const std::string &name, int context, int type, int polarity = 0, int row = -1,
            const std::string &start = "", const std::string &end = "");
// The child entity of that type and name under parent (0 when none).
int child_of(int parent, int type, const std::string &name);
// The layer of that name in the step (0 when none).
int layer_of(int step, const std::string &name);
// A board stack in the matrix: "ss_top" silk, "sm_top" mask, "top",
// "inner2" .. "inner<n-1>", "bottom" copper, "sm_bot", "ss_bot", "drill".
void add_board_stack(int job, int copper_layers);
// Places child in step: first copy at (xa, ya), nx x ny copies at (dx, dy).
void add_sr(int step, int child, int xa, int ya, int dx = 0, int dy = 0, int nx = 1, int ny = 1, int rot = 0,
            int mirror = 0);
void set_profile_rect(int step, int x, int y, int dx, int dy);
int make_wheel(int job, const std::string &name, int type = 0);
void add_dcode(int wheel, int dcode, int sym_type, int sym, int angle = 0, int mirror = 0);
// Defines a user attribute (options separated by ';'); returns its number.
int define_attr(int job, const std::string &name, int type, int class_mask, const std::string &options = "");
// Sets the attribute name of entity from text.
void set_attr(int entity, const std::string &name, const std::string &value);
std::string get_attr(int entity, const std::string &name);

class scratch_db;
// Closes job (not deleting it), changes its saved file by an SQL statement
// and opens it again: for contents the database refuses to make, such as a
// step-and-repeat cycle. Returns the job's id (0 when that failed).
int reopen_job_with_sql(const scratch_db &db, const std::string &job, const std::string &sql);
// A writer test's output folder "out" under the database root, made the
// record's dir_path; "get_def_units" is unset. Returns the folder.
std::string writer_out_dir(const scratch_db &db, tav_out_params_struc &out);

// A fresh database root under the temporary folder, made the database root
// for its lifetime; the folder is removed at the end. Jobs opened in it are
// closed (without deleting) at the end.
class scratch_db {
 public:
  scratch_db();
  ~scratch_db();
  const std::string &path() const { return path_; }
 private:
  std::string path_;
  std::string old_root_;
};
} // namespace tavtest
