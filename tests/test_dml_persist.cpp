// Persistence: a job saved and reopened (also in another process) equals
// the job that was saved, entity by entity; a failed or interrupted save
// leaves the saved job as it was; a job being saved is not read; bad files
// give errors. Also wheels, drill tools and plot definitions.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "builder.h"
#include "builder_eda.h"
#include "builder_feat.h"
#include "gen/gen.h"

namespace {
// Coordinates are ints, so lengths in this unit fit up to about 211 inches; the largest used here
// is 20.
constexpr int INCH = 10160000;

// The name is copied into the returned string, so the local buffer may go out of scope. The extra
// byte is for the terminating zero.
std::string name_of(int id) {
  char n[DML_NAME_LEN + 1];
  dml__data_id2name(id, n);
  return n;
}

// Everything the core models about an entity and what is under it, as text.
void dump_ent(std::ostream &o, int id, int depth) {
  // Other entities are written by name, as with child entities and repeated steps, because a
  // reopened job gets new ids and raw ones would make equal jobs differ. Failures are reported
  // with EXPECT so that the dump goes on.
  int type = 0, is_read = 0, units = 0, etrid = -1;
  dml_prop_struc p[] = {{"type", &type}, {"is_read", &is_read}, {"units", &units}, {"etrid", &etrid}};
  EXPECT_EQ(dml__data_getv(id, p, 4), 0);
  o << std::string(depth * 2, ' ') << ent_types[type] << " " << name_of(id) << " read=" << is_read << " units=" << units;
  // Attributes are walked only when the entity has an attribute record. The walk ends when num
  // comes back negative, and the order in which it yields them is part of the compared text.
  if (etrid > 0) {
    int cursor = 0, num = -1;
    for (;;) {
      dml__etr_next(id, &cursor, &num);
      if (num < 0) break;
      const atr_elem *d = nullptr;
      char text[DML_ATR_STR_LEN + 1];
      dml__atr_num2attr(id, num, &d);
      dml__etr_get_val_str(id, num, text);
      o << " " << d->name << "=" << text;
    }
  }
  o << "\n";
  if (type == DML_ENT_TYPE_STP) {
    int xd = 0, yd = 0, xo = 0, yo = 0, bom = 0;
    dml_prop_struc s[] = {{"x_datum", &xd}, {"y_datum", &yd}, {"x_origin", &xo}, {"y_origin", &yo}, {"effect_bomid", &bom}};
    dml__data_getv(id, s, 5);
    o << "   datum " << xd << "," << yd << " origin " << xo << "," << yo << " bom " << bom << "\n";
    // The repeat rows come back in an array that belongs to the caller, hence the free after the
    // loop.
    dml_sr_list sr{};
    dml_prop_struc q[] = {{"sr", &sr}};
    dml__data_getv(id, q, 1);
    for (int k = 0; k < sr.num; k++) {
      const step_sr_row &r = sr.rows[k];
      o << "   sr " << name_of(r.stpid) << " " << r.xa << " " << r.ya << " " << r.dx << " " << r.dy << " " << r.nx
        << " " << r.ny << " " << r.rot << " " << r.angle << " " << r.mirror << "\n";
    }
    gen__mem_free(sr.rows, 1, __FILE__, __LINE__);
    // A step without a profile gives null and writes no line, so a profile lost or gained in a
    // save still shows as a difference.
    if (const auto *prf = dml_stp_profile(id))
      for (const auto &poly : *prf) {
        o << "   prf " << poly.xs << "," << poly.ys << " hole " << poly.hole;
        for (const auto &e : poly.edges) o << " " << e.arc << ":" << e.x << "," << e.y << "," << e.xc << "," << e.yc << "," << e.cw;
        o << "\n";
      }
    // a has no starting value, so it may be read only when present says that it was filled in.
    mat_limits_struc a;
    int present = 0;
    dml__stp_sr_margins2active(id, &a, &present, nullptr);
    if (present) o << "   active " << a.xmin << " " << a.ymin << " " << a.xmax << " " << a.ymax << "\n";
  }
  if (type == DML_ENT_TYPE_LYR) {
    int temp = 0;
    dml_prop_struc t[] = {{"temporary", &temp}};
    dml__data_getv(id, t, 1);
    // The 0 asks for the tools without fresh hole counts, so the counts written are those stored
    // with the table. The call allocates the tools, which are released after the loop.
    drl_tools tools{};
    dml__drl_tools_get(id, 0, &tools);
    o << "   temp " << temp << " tools " << tools.thickness << " '" << tools.user << "'";
    for (int k = 0; k < tools.num_tools; k++) {
      const drl_tool &tl = tools.tools[k];
      o << " " << tl.num << "/" << tl.type << "/" << tl.type2 << "/" << tl.min_tol << "/" << tl.max_tol << "/"
        << tl.bit << "/" << tl.finish_size << "/" << tl.drill_size << "/" << tl.count;
    }
    dml__drl_tools_free_struc(&tools);
    lpd l{};
    dml__lpd_get(id, &l);
    o << " lpd " << int(l.was_input) << int(l.is_defined) << " " << l.polarity << " " << l.xstretch << " " << l.xshift
      << " " << l.copper_area << " " << l.conductors5 << " " << l.swap_axes << "\n";
  }
  if (type == DML_ENT_TYPE_WHL) {
    int wt = 0, d = 0;
    dml__whl_get_type(id, &wt);
    o << "   wheel type " << wt;
    // d is the cursor as well as the result: it starts at 0, below any valid D-code, and the loop
    // ends when the call returns 0.
    dcode_struc rec{};
    while (dml__whl_next_dcode(id, &d, &rec)) o << " D" << d << "=" << rec.sym_type << ":" << rec.sym << ":" << rec.angle << ":" << rec.mirror;
    o << "\n";
  }
  if (type == DML_ENT_TYPE_MATRIX) {
    int rows = 0, cols = 0;
    dml__lst_get_rows_cols(id, &rows, &cols);
    // Row and column counts are both one more than the cells, so both loops start at 1. Empty rows
    // are written too, which keeps gaps in the matrix part of the comparison.
    for (int r = 1; r < rows; r++) {
      lst_elem e{};
      dml__lst_get_struc(id, r, 0, &e);
      o << "   row " << e.row << " " << e.type << " " << e.u.lyr.name << " " << e.u.lyr.context << " " << e.u.lyr.type
        << " " << e.u.lyr.polarity << " " << e.u.lyr.side << " " << e.u.lyr.start_name << "-" << e.u.lyr.end_name
        << " " << e.u.lyr.sub_type << " " << e.u.lyr.diel_type << " " << e.u.lyr.color << "\n";
    }
    // Column cells use the step part of the union, so they are written separately from the rows.
    for (int c = 1; c < cols; c++) {
      lst_elem e{};
      dml__lst_get_struc(id, 0, c, &e);
      o << "   col " << e.col << " " << e.type << " " << e.u.stp.name << "\n";
    }
  }
  if (type == DML_ENT_TYPE_ATTRIBUTES) {
    // Deleted attributes are counted on their own: the attribute "gone" of the test job must still
    // be known as deleted after a reopen.
    int n = 0, nd = 0, force = 0;
    dml__atr_get_num(id, 1, -1, &n);
    dml__atr_get_num_del(id, -1, &nd);
    dml__atr_get_force_lib(id, &force);
    o << "   atr " << n << " deleted " << nd << " force " << force;
    for (int k = 0; k < n; k++) {
      const atr_elem *d = nullptr;
      dml__atr_num2attr(id, k, &d);
      o << " " << d->name << ":" << d->type << ":" << d->ent_mask << ":" << d->num_options << ":" << d->units;
    }
    o << "\n";
  }
  if (type == DML_ENT_TYPE_PANEL_CLASSES) {
    int n = 0;
    dml__stp_pcl_num(id, &n);
    for (int k = 0; k < n; k++) {
      stp_pcl_elem e{};
      dml__stp_pcl_num2elem(id, k, &e);
      o << "   pcl " << e.name << " " << e.width << " " << e.height << " " << e.t_active << " " << e.sr_margin << " " << e.sr.orient << "\n";
    }
  }
  // The id list is a copy owned by the caller, freed after the recursion. Children are written in
  // list order, so a save that reorders them is noticed as well.
  dml_id_list kids{};
  dml_prop_struc c[] = {{"children", &kids}};
  dml__data_getv(id, c, 1);
  for (int k = 0; k < kids.num; k++) dump_ent(o, kids.ids[k], depth + 1);
  gen__mem_free(kids.ids, 1, __FILE__, __LINE__);
}

std::string dump(int job) {
  std::ostringstream o;
  dump_ent(o, job, 0);
  return o.str();
}

// Reports the library's error text when the open fails and then returns id, which starts at 0.
int open_job(const char *name) {
  int id = 0;
  EXPECT_EQ(dml__data_open(DML_ENT_TYPE_JOB, name, -1, 0, &id), 0) << dml_last_error();
  return id;
}

// A job with a bit of everything the core keeps.
int build_rich_job(const char *name) {
  int job = tavtest::make_job(name);
  int pcb = tavtest::make_step(job, "pcb");
  int panel = tavtest::make_step(job, "panel");
  // The steps exist before the rows, so the layers asked for by name further down are made by the
  // matrix as each row is added.
  tavtest::add_board_stack(job, 4);
  tavtest::add_row(job, "blind", DML_CTX_BOARD, DML_LYR_DRILL, 0, -1, "top", "inner2");
  tavtest::add_row(job, "neg", DML_CTX_MISC, DML_LYR_DOCUMENT, 1);
  int x = INCH, y = 2 * INCH;
  // y is used twice, so the x origin is 2 inches while the x datum is 1 inch; a save that swapped
  // the two would show in the dump.
  dml_prop_struc dp[] = {{"x_datum", &x}, {"y_datum", &y}, {"x_origin", &y}};
  dml__data_setv(pcb, dp, 3);
  tavtest::set_profile_rect(pcb, 0, 0, 4 * INCH, 3 * INCH);
  tavtest::set_profile_rect(panel, -INCH, -INCH, 20 * INCH, 16 * INCH);
  dml__stp_set_active_margins(panel, INCH, INCH, INCH / 2, INCH / 2);
  tavtest::add_sr(panel, pcb, INCH, INCH, 5 * INCH, 4 * INCH, 3, 2, 1, 1);
  // A second repeat row with a single copy. The angle must be put into r before dml__stp_tab_add
  // takes the finished row.
  step_sr_row r{pcb, 0, 12 * INCH, 0, 0, 1, 1, 0, 0, 0};
  dml__stp_set_sr_rotation(&r, 30);
  dml__stp_tab_add(panel, &r, -1);
  int drill = tavtest::layer_of(pcb, "drill");
  // t.tools points to an array on the stack, so t must not be passed to dml__drl_tools_free_struc.
  // The array ends with this function while the job is dumped later, so the layer has to hold its
  // own copy.
  drl_tools t{};
  drl_tool tl[2] = {{1, 0, 0, 10, 20, "bit a", 4000, 4100, 12}, {2, 2, 1, 0, 0, "", 8000, 8100, 3}};
  t.thickness = 16000;
  std::strcpy(t.user, "user text");
  t.tools = tl;
  t.num_tools = 2;
  // Index -1 stores the whole table; an index from 0 up replaces a single tool.
  EXPECT_EQ(dml__drl_tools_exec(drill, -1, &t), 0);
  // The values differ from one another so that mixed-up fields show. The fractions 1.5 and 12.25
  // are exact in binary, so rounding cannot disturb the text comparison.
  lpd l{};
  l.was_input = 1;
  l.polarity = 1;
  l.xstretch = 1.5;
  l.ystretch = 1;
  l.xshift = 777;
  l.copper_area = 12.25;
  l.conductors5 = 9;
  l.swap_axes = 1;
  EXPECT_EQ(dml__lpd_set(tavtest::layer_of(pcb, "top"), &l), 0);
  int whl = tavtest::make_wheel(job, "w1");
  // The D-codes leave a gap at 12 and 13, and the last one has symbol type -1, so neither the gap
  // nor the missing type may be lost in a save.
  tavtest::add_dcode(whl, 10, 0, 10160, 0, 0);
  tavtest::add_dcode(whl, 11, 1, 20320, 2, 1);
  tavtest::add_dcode(whl, 14, -1, 0);
  tavtest::make_wheel(job, "tools", 1);
  // Defined before tavtest::set_attr gives it a value below; "enig" is one of the two options
  // separated by the semicolon.
  tavtest::define_attr(job, "finish", DML_ATR_OPTION, 1 << DML_ENT_TYPE_JOB, "hasl;enig");
  tavtest::define_attr(job, "gone", DML_ATR_INT, 1);
  int gone = -1;
  // Deleting takes the attribute's number, so the name is looked up first.
  dml__atr_num(job, "gone", -1, &gone);
  dml__atr_delete(job, gone);
  tavtest::set_attr(job, "finish", "enig");
  tavtest::set_attr(job, ".board_thickness", "0.062");
  // Quotes and a semicolon would spoil the text if it were pasted into an SQL statement or split
  // at separators.
  tavtest::set_attr(pcb, ".comment", "a 'quoted' ; text");
  tavtest::set_attr(tavtest::layer_of(pcb, "top"), ".inp_file", "top.gbr");
  stp_pcl_elem pc{};
  std::strcpy(pc.name, "std");
  pc.width = 18 * INCH;
  pc.sr_margin = INCH / 4;
  pc.sr.orient = 2;
  dml__stp_pcl_add(job, &pc);
  dml__atr_set_force_lib(job, 1);
  // One value feeds both properties, so the drill layer is marked as read and has its units set to
  // 1.
  int one = 1;
  dml_prop_struc rd[] = {{"is_read", &one}, {"units", &one}};
  dml__data_setv(drill, rd, 2);
  int tmp = 0;
  dml__data_open_temp_layer(pcb, &tmp);   // not saved
  return job;
}
} // namespace

// The job is dumped, saved, stripped of its temporary layer and dumped again. That second dump is
// the reference for a load in a child process, a load here, and a load after saving the loaded job
// once more.
TEST(DmlPersist, RoundTripInThisAndAnotherProcess) {
  tavtest::scratch_db db;
  int job = build_rich_job("rich");
  std::string before = dump(job);
  ASSERT_EQ(dml__data_save(job), 0) << dml_last_error();
  // the temporary layer is not part of what was saved
  int pcb = 0, exists = 0;
  dml__data_exists(DML_ENT_TYPE_STP, "pcb", job, 0, &exists, &pcb);
  char **names = nullptr;
  int count = 0;
  // names is a list of its own, not the live child list, so layers can be closed while looping
  // over it. The caller frees it together with its count.
  dml__data_list(pcb, DML_ENT_TYPE_LYR, 0, 0, 0, &names, &count);
  for (int i = 0; i < count; i++)
    if (std::strncmp(names[i], "tmp_lyr_", 8) == 0) dml__data_close(tavtest::layer_of(pcb, names[i]));
  gen__str_list_text_free(names, count);
  std::string saved = dump(job);
  // Closes the job in memory and leaves its file. It must come before the fork, since the child
  // inherits the parent's memory and would otherwise find the job already open instead of reading
  // it from disk.
  ASSERT_EQ(dml__data_close_no_delete(job), 0);
  // The temporary layer is the difference. This also shows that the dump notices a lost layer,
  // without which the equalities below would prove little.
  EXPECT_NE(before, saved);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child keeps just the write end. It sends its dump to the parent instead of checking it,
    // because a failed expectation in the child would not reach the parent's test result.
    close(fds[0]);
    int j = 0;
    std::string text = dml__data_open(DML_ENT_TYPE_JOB, "rich", -1, 0, &j) == 0 ? dump(j) : "open failed";
    (void)!write(fds[1], text.data(), text.size());
    close(fds[1]);
    // _exit runs no destructors and no exit handlers, so the child does not tear down the scratch
    // database the parent still uses, nor flush output buffered before the fork a second time.
    _exit(0);
  }
  // The parent has to close its own write end, or the read loop below would never see the end of
  // the data.
  close(fds[1]);
  std::string other;
  char buf[4096];
  // The pipe is drained before waitpid. A dump larger than the pipe's buffer blocks the child in
  // write, so waiting first would leave both processes stuck.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) other.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_EQ(other, saved);

  int again = open_job("rich");
  EXPECT_EQ(dump(again), saved);
  // saved again unchanged, the file reads the same
  ASSERT_EQ(dml__data_save(again), 0);
  ASSERT_EQ(dml__data_close_no_delete(again), 0);
  EXPECT_EQ(dump(open_job("rich")), saved);
  EXPECT_TRUE(std::filesystem::is_directory(db.path() + "/rich/user"));
  EXPECT_TRUE(std::filesystem::is_directory(db.path() + "/rich/misc"));
}

TEST(DmlPersist, FailedOrInterruptedSaveKeepsThePreviousJob) {
  tavtest::scratch_db db;
  ASSERT_EQ(dml__data_save(build_rich_job("j")), 0);
  int job = 0;
  // The helper's return value went straight into the save, so the id is found again by name; -1 is
  // the parent given for a job.
  dml__data_exists(DML_ENT_TYPE_JOB, "j", -1, 0, nullptr, &job);
  ASSERT_EQ(dml__data_close_no_delete(job), 0);
  job = open_job("j");
  std::string v1 = dump(job);   // as saved: without the temporary layer
  // Two changes of different kinds, a new step and an attribute going from "enig" to "hasl", so a
  // partly replaced file would differ from v1.
  int extra = tavtest::make_step(job, "extra");
  tavtest::set_attr(job, "finish", "hasl");
  (void)extra;
  // fails after the core tables are written, before the file is replaced
  dml_persist_fail_next_save(1);
  // The error has to reach the caller, and the half-written temporary file must be gone
  // afterwards.
  EXPECT_EQ(dml__data_save(job), DML_ERR_IO);
  EXPECT_FALSE(std::filesystem::exists(db.path() + "/j/job.db.tmp"));
  // The changed job is dropped from memory so that the next open reads the file and not the edited
  // copy.
  ASSERT_EQ(dml__data_close_no_delete(job), 0);
  EXPECT_EQ(dump(open_job("j")), v1);

  // a process that dies in the middle of its save
  static bool die = false;
  // A registered hook stays for the whole process, so it is registered once even if the test is
  // repeated. die is static because a lambda passed as a plain function pointer cannot capture a
  // local.
  static bool registered = false;
  if (!registered) {
    // The hook runs inside the save. With die false it returns 0 and the save goes on; with die
    // true the process ends there with status 3.
    dml_persist_register("test_die", [](sqlite3 *, int) { if (die) _exit(3); return 0; }, nullptr);
    registered = true;
  }
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int j = 0;
    // The job was open at the fork, so the child finds it in its inherited memory by name and has
    // nothing to load.
    dml__data_exists(DML_ENT_TYPE_JOB, "j", -1, 0, nullptr, &j);
    tavtest::make_step(j, "from_child");
    // Set after the fork, so it changes the child's copy alone and later saves in the parent run
    // normally.
    die = true;
    dml__data_save(j);
    _exit(0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  // Status 3 proves that the child died in the hook; had the save returned, the status would be 0.
  EXPECT_EQ(WEXITSTATUS(st), 3);
  int j = 0;
  dml__data_exists(DML_ENT_TYPE_JOB, "j", -1, 0, nullptr, &j);
  // The parent's copy, open since before the fork, is closed so that the job compared below comes
  // from disk.
  ASSERT_EQ(dml__data_close_no_delete(j), 0);
  int back = open_job("j");
  EXPECT_EQ(dump(back), v1);
  int exists = 1;
  dml__data_exists(DML_ENT_TYPE_STP, "from_child", back, 0, &exists, nullptr);
  EXPECT_EQ(exists, 0);
  // the next save after the crash works
  EXPECT_EQ(dml__data_save(back), 0);
}

// A load while another process is inside its save reads the job as it was
// last saved; once that save is done, a load reads the new one.
TEST(DmlPersist, LoadDuringAnotherProcessSaveReadsTheLastSavedJob) {
  // The child is stopped inside its save by a hook and two pipes: it writes to "started", then
  // waits on "go". In between, the parent loads the job and must see the old steps.
  tavtest::scratch_db db;
  int job = tavtest::make_job("busy");
  tavtest::make_step(job, "pcb");
  ASSERT_EQ(dml__data_save(job), 0);
  ASSERT_EQ(dml__data_close_no_delete(job), 0);
  // -1 keeps the hook idle. Other saves in this process, and the one that prepares the job, pass
  // through it without waiting.
  static int hold_fd = -1;
  static bool registered = false;
  if (!registered) {
    // The hook has a single static to work with, so it reads from hold_fd and writes to the
    // descriptor right after it.
    dml_persist_register("test_hold", [](sqlite3 *, int) {
      if (hold_fd >= 0) { char c; (void)!write(hold_fd + 1, "s", 1); (void)!read(hold_fd, &c, 1); }
      return 0;
    }, nullptr);
    registered = true;
  }
  int go[2], started[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(started), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // hold_fd reads "go"; hold_fd + 1 must write "started": arrange the fds so
    int r = dup2(go[0], 100), w = dup2(started[1], 101);
    (void)r; (void)w;
    // Set once both descriptors are in place, and in the child alone, so the parent's hook stays
    // idle.
    hold_fd = 100;
    int j = 0;
    // Exit status 2 means that the open failed, 1 that the save failed and 0 that it went through,
    // so the parent's check of the status covers both calls.
    if (dml__data_open(DML_ENT_TYPE_JOB, "busy", -1, 0, &j) != 0) _exit(2);
    tavtest::make_step(j, "panel");
    _exit(dml__data_save(j) == 0 ? 0 : 1);
  }
  char c;
  // Blocks until the hook has written its byte; without it the parent might load before the
  // child's save has begun.
  ASSERT_EQ(read(started[0], &c, 1), 1);   // the child is inside its save
  // Step names in child order, each followed by a space, hence the trailing blank in the expected
  // text.
  auto steps = [](int id) {
    std::string names;
    for (int s : dml__ent_children(id))
      if (dml_table[s].type == DML_ENT_TYPE_STP) names += std::string(dml_table[s].name) + " ";
    return names;
  };
  int id = 0;
  ASSERT_EQ(dml__data_open(DML_ENT_TYPE_JOB, "busy", -1, 0, &id), 0) << dml_last_error();
  EXPECT_EQ(steps(id), "pcb ");
  // Closed so that the second open reads the file again and does not meet the job still in memory.
  ASSERT_EQ(dml__data_close_no_delete(id), 0);
  ASSERT_EQ(write(go[1], "g", 1), 1);
  int st = 0;
  // The wait comes before the reopen: letting the child go does not mean that its save is
  // finished, its exit does.
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  ASSERT_EQ(dml__data_open(DML_ENT_TYPE_JOB, "busy", -1, 0, &id), 0);
  EXPECT_EQ(steps(id), "pcb panel ");
  for (int fd : {go[0], go[1], started[0], started[1]}) close(fd);
}

TEST(DmlPersist, BadFilesGiveErrorsNotJobs) {
  tavtest::scratch_db db;
  namespace fs = std::filesystem;
  // The two cases fail at different points. SQLite rejects the text because it has no database
  // header, but takes a zero-length file for an empty database, so there the missing tables must
  // cause the error.
  struct { const char *name; const char *content; } cases[] = {
      {"garbage", "this is not a database file at all, just text"}, {"empty", ""}};
  for (const auto &c : cases) {
    fs::create_directories(db.path() + "/" + c.name);
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before
    // the open reads the file.
    std::ofstream(db.path() + "/" + c.name + "/job.db") << c.content;
    int id = 0;
    EXPECT_EQ(dml__data_open(DML_ENT_TYPE_JOB, c.name, -1, 0, &id), DML_ERR_IO) << c.name;
    EXPECT_EQ(id, 0);
  }
  // a database file whose entity rows are damaged
  int job = tavtest::make_job("damaged");
  tavtest::make_step(job, "pcb");
  ASSERT_EQ(dml__data_save(job), 0);
  ASSERT_EQ(dml__data_close_no_delete(job), 0);
  sqlite3 *sq = nullptr;
  ASSERT_EQ(sqlite3_open((db.path() + "/damaged/job.db").c_str(), &sq), SQLITE_OK);
  // The file remains a valid SQLite database with its tables; just the parent of some rows points
  // at nothing. The error must therefore come from checking the rows.
  sqlite3_exec(sq, "UPDATE ent SET parent = 999 WHERE type = 1", nullptr, nullptr, nullptr);
  sqlite3_close(sq);
  int id = 0;
  EXPECT_EQ(dml__data_open(DML_ENT_TYPE_JOB, "damaged", -1, 0, &id), DML_ERR_IO);
  // Starts at 1 so that the 0 expected below has to be written by the call.
  int exists = 1;
  dml__data_exists(DML_ENT_TYPE_JOB, "damaged", -1, 0, &exists, nullptr);
  EXPECT_EQ(exists, 0);   // nothing half-loaded stays open
}

TEST(DmlPersist, DamagedProfileRowsGiveErrorsNotCrashes) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("prf");
  int pcb = tavtest::make_step(job, "pcb");
  tavtest::set_profile_rect(pcb, 0, 0, 4 * INCH, 3 * INCH);
  ASSERT_EQ(dml__data_save(job), 0);
  ASSERT_EQ(dml__data_close_no_delete(job), 0);
  namespace fs = std::filesystem;
  // The good copy lies beside the job's folder, and every round begins by restoring it, so the
  // damage of one round does not add to the next.
  const std::string good = db.path() + "/prf/job.db", keep = db.path() + "/prf.keep";
  fs::copy_file(good, keep);
  // polygon numbers that no save writes: negative, huge, and one past a gap
  for (const char *poly : {"-1", "2000000000", "5"}) {
    fs::copy_file(keep, good, fs::copy_options::overwrite_existing);
    sqlite3 *sq = nullptr;
    ASSERT_EQ(sqlite3_open(good.c_str(), &sq), SQLITE_OK);
    // Just the rows with index 0 get the new polygon number. 2000000000 still fits an int, so
    // reading it succeeds and its size has to be caught by a check before it is used.
    std::string sql = std::string("UPDATE stp_prf SET poly = ") + poly + " WHERE idx = 0";
    ASSERT_EQ(sqlite3_exec(sq, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(sq);
    int id = 0;
    EXPECT_EQ(dml__data_open(DML_ENT_TYPE_JOB, "prf", -1, 0, &id), DML_ERR_IO) << poly;
    EXPECT_EQ(id, 0) << poly;
  }
  // the untouched file still opens with its profile
  fs::copy_file(keep, good, fs::copy_options::overwrite_existing);
  int id = 0;
  ASSERT_EQ(dml__data_open(DML_ENT_TYPE_JOB, "prf", -1, 0, &id), 0);
  int step = 0, found = 0;
  dml__data_exists(DML_ENT_TYPE_STP, "pcb", id, 0, &found, &step);
  ASSERT_TRUE(found);
  ASSERT_NE(dml_stp_profile(step), nullptr);
}

// Every reference from one part of a job to another entity (a wheel's
// D-code to its symbol, a feature to its symbol, the EDA data to a layer and
// its features, a matrix row to its layers) still resolves after a save and
// a reopen, where every entity has a new id.
TEST(DmlPersist, ReferencesResolveAfterReopen) {
  tavtest::scratch_db db;
  // A thousandth of the INCH used above.
  constexpr int MIL = 10160;
  int job = tavtest::make_job("refs");
  // The row comes first here, so the step receives the layer "top" when it is made.
  tavtest::add_row(job, "top", DML_CTX_BOARD, DML_LYR_SIGNAL);
  int step = tavtest::make_step(job, "pcb");
  int top = tavtest::layer_of(step, "top");
  int whl = tavtest::make_wheel(job, "art.whl");
  struct aperture {
    int dcode;
    dml_fsymlib_struc desc;
  } const apertures[] = {{12, {DML_FSYMLIB_TYPE_RECT, {80 * MIL, 40 * MIL, 0, 0, 0, 0, 0}}},
                         {13, {DML_FSYMLIB_TYPE_OVAL, {50 * MIL, 25 * MIL, 0, 0, 0, 0, 0}}},
                         {14, {DML_FSYMLIB_TYPE_ROUND, {20 * MIL, 0, 0, 0, 0, 0, 0}}}};
  // Each symbol is used twice, by a D-code and by a pad, so both kinds of reference can be checked
  // against one description. Pads are added in the order of apertures, which makes pad i belong to
  // aperture i.
  for (const aperture &a : apertures) {
    int sym_type = -1, sym = -1;
    ASSERT_EQ(dml__fsymlib_create(job, &a.desc, &sym_type, &sym), 0);
    tavtest::add_dcode(whl, a.dcode, sym_type, sym);
    tavtest::add_pad(top, a.dcode * MIL, 0, sym, sym_type);
  }
  int eda = tavtest::eda_of(step);
  int net = tavtest::add_net(eda, "N1");
  // The via refers to features 0 and 1 of the layer, the rectangle and the oval; the round pad
  // stays outside it.
  tavtest::add_via(eda, net, {{top, 0}, {top, 1}});
  ASSERT_EQ(dml__data_save(job), 0) << dml_last_error();
  ASSERT_EQ(dml__data_close_no_delete(job), 0);

  job = open_job("refs");
  ASSERT_GT(job, 0);
  int found = 0;
  // The step, layer, wheel and EDA ids are all looked up anew, since the old ones died with the
  // closed job. The net number is kept and compared as it was.
  ASSERT_EQ(dml__data_exists(DML_ENT_TYPE_STP, "pcb", job, 0, &found, &step), 0);
  ASSERT_TRUE(found);
  top = tavtest::layer_of(step, "top");
  ASSERT_EQ(dml__data_exists(DML_ENT_TYPE_WHL, "art.whl", job, 0, &found, &whl), 0);
  ASSERT_TRUE(found);
  std::vector<dml_feat_struc> pads = tavtest::layer_features(top);
  ASSERT_EQ(pads.size(), 3u);
  for (size_t i = 0; i < 3; i++) {
    const aperture &a = apertures[i];
    dcode_struc rec{};
    ASSERT_EQ(dml__whl_get_dcode(whl, a.dcode, &rec, &found), 0);
    ASSERT_TRUE(found) << a.dcode;
    // Both the D-code and the pad name the symbol they were made with.
    for (dml_fsym_ref_struc ref : {dml_fsym_ref_struc{rec.sym_type, rec.sym},
                                   dml_fsym_ref_struc{static_cast<int>(pads[i].flags.sym_type), pads[i].sym}}) {
      // A round symbol is no library entry: its size stands in the reference itself, here 20 *
      // 10160 = 203200, so there is nothing to look up.
      if (a.desc.type == DML_FSYMLIB_TYPE_ROUND) {
        EXPECT_EQ(ref.sym_type, DML_F_SYM_ROUND);
        EXPECT_EQ(ref.sym, a.desc.p[0]);
        continue;
      }
      // The id of a library symbol may differ after the reopen, so the check follows it and
      // compares the shape and its first two sizes.
      ASSERT_EQ(ref.sym_type, DML_F_SYM_LIB) << a.dcode;
      dml_fsymlib_struc got{};
      ASSERT_EQ(dml__fsymlib_sym2struc(ref.sym, &found, &got), 0) << "D" << a.dcode << " symbol " << ref.sym;
      ASSERT_TRUE(found);
      EXPECT_EQ(got.type, a.desc.type);
      EXPECT_EQ(got.p[0], a.desc.p[0]);
      EXPECT_EQ(got.p[1], a.desc.p[1]);
    }
  }
  dml__f_free(pads.data(), static_cast<int>(pads.size()));
  // The EDA data finds the net of the layer's features under the layer's new id.
  eda = tavtest::eda_of(step);
  for (int f : {0, 1}) {
    int got_net = -1, subnet = -1;
    ASSERT_EQ(dml__eda_find_fid(eda, top, f, &got_net, &subnet), 0);
    EXPECT_EQ(got_net, net) << "feature " << f;
  }
  // The matrix row still names the step's layer.
  int cursor = 0, more = 0, job_lstid = -1;
  // The matrix is reached through the step's property, so the link from step to matrix is tested
  // along with the row.
  dml_prop_struc prop{"job_lstid", &job_lstid};
  ASSERT_EQ(dml__data_getv(step, &prop, 1), 0);
  lst_elem elem{};
  ASSERT_EQ(dml__lst_lyr_next(job_lstid, "**", DML_LYR_SIGNAL, DML_CTX_BOARD, -1, &cursor, &elem, &more), 0);
  ASSERT_TRUE(more);
  EXPECT_STREQ(elem.u.lyr.name, "top");
}

// A closed job frees what its entities held: payloads, child lists and their
// room. Its ids stay dead (they are never given out again).
TEST(DmlPersist, ClosedJobKeepsNoRoomInItsEntitySlots) {
  tavtest::scratch_db db;
  int job = build_rich_job("closing");
  ASSERT_EQ(dml__data_save(job), 0) << dml_last_error();
  ASSERT_EQ(dml__data_close_no_delete(job), 0);
  // Ids are not reused, so the reopened job takes the table slots from first up to, but not
  // including, last.
  int first = num_dml_table;
  job = open_job("closing");
  ASSERT_GT(job, 0);
  int last = num_dml_table;
  // Counted while the job is open: if no slot held a payload, the checks after the close would
  // pass without testing anything.
  int with_payload = 0;
  for (int id = first; id < last; id++) with_payload += !dml_table[id].payload.empty();
  EXPECT_GT(with_payload, 0);
  ASSERT_EQ(dml__data_close_no_delete(job), 0);
  for (int id = first; id < last; id++) {
    EXPECT_FALSE(dml_id_ok(id)) << id;
    // Capacity is checked instead of size, because clearing a vector leaves its memory in place.
    EXPECT_EQ(dml_table[id].payload.capacity(), 0u) << id;
    EXPECT_EQ(dml_table[id].children.capacity(), 0u) << id;
  }
}

TEST(DmlWheel, DcodesTypesAndToolsTables) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("j");
  int w = tavtest::make_wheel(job, "w");
  // Added in the order 12, 10, 11, while the walk below must give 10, 11, 12.
  tavtest::add_dcode(w, 12, -1, 0);
  tavtest::add_dcode(w, 10, 0, 10160);
  tavtest::add_dcode(w, 11, 2, 55, 6, 1);   // angle reduced to quarter turns 0..3
  // D-code 0 is refused, which leaves 0 free as the starting value of the cursor.
  EXPECT_EQ(dml__whl_add_dcode(w, 0, 0, 1, 0, 0), DML_ERR_ARG);
  int n = 0, flag = 0, type = -1;
  dml__whl_num_dcodes(w, &n);
  EXPECT_EQ(n, 3);
  dml__whl_specials_exist(w, &flag);
  EXPECT_EQ(flag, 1);
  dml__whl_get_type(w, &type);
  EXPECT_EQ(type, 0);
  int d = 0;
  dcode_struc rec{};
  std::vector<int> seen;
  while (dml__whl_next_dcode(w, &d, &rec)) seen.push_back(d);
  EXPECT_EQ(seen, (std::vector<int>{10, 11, 12}));
  ASSERT_EQ(dml__whl_get_dcode(w, 11, &rec, &flag), 0);
  EXPECT_EQ(rec.angle, 2);
  EXPECT_EQ(rec.mirror, 1);
  // An unknown wheel ends the walk at once. The result serves as a loop condition, so an error
  // code here would keep such a loop running.
  EXPECT_EQ(dml__whl_next_dcode(9999999, &d, &rec), 0);
  EXPECT_EQ(dml__whl_set_type(w, 5), DML_ERR_ARG);

  int tw = tavtest::make_wheel(job, "t", 1);
  tavtest::add_dcode(tw, 1, 0, 4064);
  tavtest::add_dcode(tw, 2, 0, 8128);
  drl_tools table{};
  ASSERT_EQ(dml__whl_whl2tools_table(tw, &table), 0);
  ASSERT_EQ(table.num_tools, 2);
  EXPECT_EQ(table.tools[1].num, 2);
  EXPECT_EQ(table.tools[1].drill_size, 8128);
  int step = tavtest::make_step(job, "pcb");
  int layer = tavtest::make_layer(step, "drill");
  ASSERT_EQ(dml__drl_tools_exec(layer, -1, &table), 0);
  table.tools[0].finish_size = 1;
  // Index 0 takes the changed first tool and leaves the other; index 7 lies past the two tools and
  // is refused.
  ASSERT_EQ(dml__drl_tools_exec(layer, 0, &table), 0);   // one tool replaced by number
  EXPECT_EQ(dml__drl_tools_exec(layer, 7, &table), DML_ERR_ARG);
  // The table is freed before the layer is read back, so what comes back below is the layer's own
  // copy.
  dml__drl_tools_free_struc(&table);
  // hole counts come from the feature module's counter when asked for
  dml_drl_set_counter([](int, int tool, int *holes) { *holes = tool * 100; return 0; });
  drl_tools got{};
  ASSERT_EQ(dml__drl_tools_get(layer, 1, &got), 0);
  ASSERT_EQ(got.num_tools, 2);
  EXPECT_EQ(got.tools[0].finish_size, 1);
  // The counter is given the tool's number, not its index: the tool at index 1 has number 2, so 2
  // * 100 = 200.
  EXPECT_EQ(got.tools[1].count, 200);
  dml__drl_tools_free_struc(&got);
  // The counter is shared by the whole process and must be taken out again, or later tests would
  // get these made-up counts.
  dml_drl_set_counter(nullptr);
  EXPECT_EQ(got.tools, nullptr);

  lpd l{};
  // Nothing was set on this layer, so the defaults come back: not defined, with a stretch of 1.
  // Changing just the resolution then makes that field the reason for the refusal.
  ASSERT_EQ(dml__lpd_get(layer, &l), 0);
  EXPECT_EQ(l.is_defined, 0);
  EXPECT_EQ(l.xstretch, 1.0);
  l.resolution = 3;
  EXPECT_EQ(dml__lpd_set(layer, &l), DML_ERR_ARG);
}
