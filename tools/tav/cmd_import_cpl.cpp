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

// A step that had no component layers gets the two of the matrix (rows
// first and last, layers in every step), as an imported design has them:
// the side's component layer is where comp questions find the components.
int add_comp_layers(int job, int step) {
  static const char *const names[2] = {"comp_+_top", "comp_+_bot"};
  int lyr[2] = {-1, -1};
  for (int side = 0; side < 2; side++) {
    int exists = 0;
    GEN_TRY(dml__data_exists(DML_ENT_TYPE_LYR, names[side], step, 0, &exists, &lyr[side]));
    if (exists) return 0;
  }
  int lst = -1, eda = -1;
  dml_prop_struc p[] = {{"job_lstid", &lst}};
  GEN_TRY(dml__data_getv(job, p, 1));
  GEN_TRY(dml__lst_set_comp_lyrs(job, lst));
  GEN_TRY(dml__eda_get_edaid(step, &eda));
  if (eda < 1) return 0;
  for (int side = 0; side < 2; side++) {
    int exists = 0;
    GEN_TRY(dml__data_exists(DML_ENT_TYPE_LYR, names[side], step, 0, &exists, &lyr[side]));
    if (exists) GEN_TRY(dml__eda_set_lyr_by_mode(eda, side, DML_EDA_MODE_CAD, lyr[side]));
  }
  return 0;
}

void run_cpl() {
  dml__db_set_writer(1);   // held from load to save
  int job = 0;
  args.job = tavtool::fold_job_name(args.job);   // as "job create" names it
  int status = dml__data_open(DML_ENT_TYPE_JOB, args.job.c_str(), -1, 0, &job);
  if (status == DML_ERR_LOCKED) throw tavtool::failure{tavtool::kBusy, dml_last_error()};
  if (status != 0)
    throw tavtool::failure{1, "cannot open job " + args.job + ": " + dml_last_error() + " (status " +
                                  std::to_string(status) + ")"};
  int step = tavtool::open_or_create_step(job, args.step);
  status = tav__cpl_translate(step, args.file.c_str(), args.update ? 1 : 0);
  if (status == 0) status = add_comp_layers(job, step);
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
