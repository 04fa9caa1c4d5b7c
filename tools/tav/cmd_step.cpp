// "tav step create JOB STEP": adds a step (with a layer for every matrix
// row) to a saved job and saves it.
#include <iostream>

#include "cmd_job.h"
#include "commands.h"
#include "dml/dml.h"

namespace {
std::string job_name, step_name;
tavtool::registrar reg([](CLI::App &app) {
  auto *step = app.add_subcommand("step", "steps of a job");
  step->require_subcommand(1);
  auto *create = step->add_subcommand("create", "create a step in a job");
  create->add_option("JOB", job_name, "job name")->required();
  create->add_option("STEP", step_name, "step name")->required();
  create->callback([] {
    dml__db_set_writer(1);
    int job = tavtool::open_job_or_fail(job_name);
    char valid[DML_NAME_LEN + 1];
    if (step_name.size() > 4 * DML_NAME_LEN || dml__data_get_valid_name(step_name.c_str(), valid))
      throw tavtool::failure{1, "illegal step name - " + step_name};
    int id = 0;
    int s = dml__stp_create(job, valid, -1, &id);
    if (s == DML_ERR_EXISTS) throw tavtool::failure{1, std::string("step exists already - ") + valid};
    if (s || dml__data_save(job))
      throw tavtool::failure{1, std::string("cannot create step ") + valid + ": " + dml_last_error()};
    if (!tavtool::g().quiet) std::cout << valid << "\n";
  });
});
} // namespace
