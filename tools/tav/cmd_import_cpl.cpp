// "tav import cpl FILE --job JOB --step STEP [--update]": reads a component
// placement list into the EDA data of a step (job and step made when missing),
// prints the reader's status and saves the job when the reading succeeded.
#include <iostream>
#include <string>

#include "input/tav_cpl.h"
#include "cmd_job.h"
#include "commands.h"
#include "dml/dml.h"
#include "gen/gen.h"

namespace {

struct cpl_args {
  std::string file, job, step;
  bool update = false;
};
cpl_args args;

void run_cpl() {
  dml__db_set_writer(1);   // held from load to save
  int job = 0;
  args.job = tavtool::fold_job_name(args.job);   // as "job create" names it
  int status = dml__data_open(DML_ENT_TYPE_JOB, args.job.c_str(), -1, 0, &job);
  if (status == DML_ERR_LOCKED) throw tavtool::failure{1, dml_last_error()};
  if (status != 0)
    throw tavtool::failure{1, "cannot open job " + args.job + ": " + dml_last_error() + " (status " +
                                  std::to_string(status) + ")"};
  int step = tavtool::open_or_create_step(job, args.step);
  status = tav__cpl_translate(step, args.file.c_str(), args.update ? 1 : 0);
  std::cout << "status " << status << "\n";
  // A failed reading is not saved: the saved job stays as it was.
  int saved = status == 0 ? dml__data_save(job) : 0;
  dml__data_close_no_delete(job);
  if (status != 0)
    throw tavtool::failure{1, "placement list " + args.file + " not read: " + gen__err_mess(status) + " (status " +
                                  std::to_string(status) + ")"};
  if (saved != 0) throw tavtool::failure{1, "cannot save job " + args.job + ": " + dml_last_error()};
}

tavtool::registrar reg([](CLI::App &app) {
  CLI::App *import = nullptr;
  try {
    import = app.get_subcommand("import");
  } catch (const CLI::OptionNotFound &) {
    import = app.add_subcommand("import", "read a design file into a job");
    import->require_subcommand(1);
  }
  auto *cpl = import->add_subcommand("cpl", "read a component placement list into the EDA data of a step");
  cpl->add_option("FILE", args.file, "placement list")->required();
  cpl->add_option("--job", args.job, "job to read into (created when missing)")->required();
  cpl->add_option("--step", args.step, "step to read into (created when missing)")->required();
  cpl->add_flag("--update", args.update, "update the components named on the lines, keep the others");
  cpl->callback(run_cpl);
});

} // namespace
