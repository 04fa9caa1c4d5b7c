// The host program's job and step commands on a scratch database root:
// create, list, show, delete, step create, and one-line failures.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "builder.h"
#include "builder_feat.h"
#include "tool.h"

namespace {
// Runs the host program with args (already quoted), stdout and stderr together.
tavtest::tool_result tav(const tavtest::scratch_db &db, const std::string &args) {
  // --db comes before the command, so each call works on the scratch root. The single quotes keep
  // the path one word for the shell; args must bring its own quotes where a name has a space.
  return tavtest::run_tav("--db '" + db.path() + "' " + args, true);
}
} // namespace

// The cases run in order on one database and depend on what earlier ones left: second has to be
// created before it can be listed and deleted, so moving a row changes the expected texts.
TEST(DmlCli, JobAndStepCommands) {
  tavtest::scratch_db db;
  // Names are converted before they are looked up, which is why board_a clashes with Board_A and
  // HALVERNLIB is refused like halvernlib.
  struct { const char *args; int code; const char *out; } cases[] = {
      {"job create Board_A", 0, "board_a\n"},   // made valid as the database does
      {"job create board_a", 1, "tav: job exists already - board_a\n"},
      {"job create ..", 1, "tav: illegal job name - ..\n"},
      {"job create ''", 1, "tav: illegal job name - \n"},
      {"step create board_a pcb", 0, "pcb\n"},
      {"step create board_a 'Panel 1'", 0, "panel_1\n"},
      {"step create board_a pcb", 1, "tav: step exists already - pcb\n"},
      {"step create nojob pcb", 1, "tav: job does not exist - nojob\n"},
      {"job create second", 0, "second\n"},
      {"job list", 0, "board_a\nsecond\n"},
      {"job delete second", 0, ""},
      {"job delete second", 1, "tav: job does not exist - second\n"},
      {"job show nojob", 1, "tav: job does not exist - nojob\n"},
      {"job list", 0, "board_a\n"},
      // The library job is the database's own.
      {"job create halvernlib", 1, "tav: the library job halvernlib is made by the database, not by job create\n"},
      {"job create HalvernLib", 1, "tav: the library job halvernlib is made by the database, not by job create\n"},
      {"job delete halvernlib", 1, "tav: the library job halvernlib is not deleted: every job of the database uses it\n"},
      {"job delete HALVERNLIB", 1, "tav: the library job halvernlib is not deleted: every job of the database uses it\n"},
  };
  for (const auto &c : cases) {
    tavtest::tool_result r = tav(db, c.args);
    EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.out;
    EXPECT_EQ(r.out, c.out) << c.args;
  }
}

TEST(DmlCli, ShowListsStepsLayersMatrixWheelsAndAttributes) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("shown");
  int pcb = tavtest::make_step(job, "pcb");
  int panel = tavtest::make_step(job, "panel");
  tavtest::add_row(job, "top", DML_CTX_BOARD, DML_LYR_SIGNAL);
  tavtest::add_row(job, "drill", DML_CTX_BOARD, DML_LYR_DRILL);
  // 10160000 units are one inch, so this offset is shown as 1,0, and the counts 2 and 1 as repeat
  // 2x1.
  tavtest::add_sr(panel, pcb, 10160000, 0, 0, 0, 2, 1);
  int w = tavtest::make_wheel(job, "apertures");
  tavtest::add_dcode(w, 10, 0, 10160);
  // 10160 units are a thousandth of an inch; 80 and 40 of them give the shape its name, rect80x40.
  dml_fsymlib_struc rect{DML_FSYMLIB_TYPE_RECT, {80 * 10160, 40 * 10160, 0, 0, 0, 0, 0}};
  int sym_type = -1, sym = -1;
  ASSERT_EQ(dml__fsymlib_create(job, &rect, &sym_type, &sym), 0);
  // D11 refers to the shape by the type and number just returned, while D10 above passes its size,
  // 10160, as the symbol number.
  tavtest::add_dcode(w, 11, sym_type, sym);
  tavtest::set_attr(job, ".board_thickness", "0.062");
  tavtest::set_attr(tavtest::layer_of(pcb, "top"), ".inp_file", "top.gbr");
  // The host program reads the job from disk, so without this save it would not find it.
  ASSERT_EQ(dml__data_save(job), 0);
  tavtest::tool_result r = tav(db, "job show shown");
  ASSERT_EQ(r.code, 0) << r.out;
  // Only these fragments are searched for; their order and any other output are left open.
  for (const char *want : {"job shown\n", "step pcb datum 0,0", "layer top signal attributes .inp_file=top.gbr",
                           "layer drill drill", "sr pcb at 1,0 pitch 0,0 repeat 2x1", "row 1 top board signal positive top",
                           "col 2 panel", "wheel apertures gerber 2 dcodes", "D10 symbol 0:10160", "D11 symbol 2:rect80x40 angle 0",
                           "attributes: .board_thickness=0.062"})
    EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
}
