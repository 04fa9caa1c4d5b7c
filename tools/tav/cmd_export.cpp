// "tav export ipc2581 --job JOB --dir OUT": writes a job of the database as
// one IPC-2581 revision "B" document and prints the file written.
#include <iostream>
#include <string>

#include "cmd_job.h"
#include "commands.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "ipc2581/tav_2581.h"

namespace {
std::string job_name, out_dir;

tavtool::registrar reg([](CLI::App &app) {
  auto *exp = app.add_subcommand("export", "export a whole job");
  exp->require_subcommand(1);
  auto *ipc = exp->add_subcommand("ipc2581", "write the job as an IPC-2581 revision B document <dir>/<job>.xml");
  ipc->add_option("--job", job_name, "job of the database")->required();
  ipc->add_option("--dir", out_dir, "output folder")->required();
  ipc->callback([] {
    // An empty folder would put the document into the file-system root.
    if (out_dir.empty()) throw tavtool::failure{1, "IPC-2581 export refused: --dir names no folder"};
    int job = tavtool::open_job_or_fail(job_name);
    char name[DML_NAME_LEN + 1] = "";
    dml__data_id2name(job, name);
    std::string path = out_dir + "/" + name + ".xml";
    gen__err_ext_clear();
    int status = tav__2581_export(job, out_dir.c_str());
    if (status != 0) {
      // What failed, on which path, and the system's reason when there is one.
      std::string msg = "IPC-2581 export to " + path + " failed, status " + std::to_string(status);
      if (gen__err_ext_last_code() != 0) msg += ": " + std::string(gen__err_ext_get(0));
      throw tavtool::failure{1, msg};
    }
    std::cout << path << "\n";
  });
});
} // namespace
