// "tav autoimport PATH": the automatic import of a dropped file or folder. Prints the
// format recognised, the job name and what was run (line commands or a dialog).
// The line commands, checkers and dialogs themselves are in autoimport_host.cpp.
#include <iostream>
#include <string>

#include "autoimport_host.h"
#include "commands.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "input/tav_autoimport.h"
#include "vek/vek.h"

namespace {

std::string arg_path;

// The host's database name handed to the import (its first database).
std::string database_name() {
  char **names = nullptr;
  int count = 0;
  std::string db;
  if (vek__fwutil_db_list(0, &names, &count) == 0 && count > 0) db = names[0];
  gen__str_list_text_free(names, count);
  return db;
}

void close_job(const std::string &name) {
  int exists = 0, id = -1;
  if (!name.empty() && dml__data_exists(DML_ENT_TYPE_JOB, name.c_str(), -1, 0, &exists, &id) == 0 &&
      exists && id > 0)
    dml__data_close_no_delete(id);
}

void run_autoimport() {
  dml__db_set_writer(1);   // the jobs it opens are saved
  // New jobs go to the database this program names (--db, TAV_DB or ./tavdb); the
  // direct-access road, which makes the dropped file's folder the database, runs
  // only when the configuration asks for it.
  char direct[64];
  int found = 0;
  if (gen__cfg_get("direct_access", direct, sizeof direct, &found) != 0 || !found)
    gen__cfg_set("direct_access", "0");
  tavtool::autoimport_host_setup();
  tavtool::autoimport_record &rec = tavtool::autoimport_last();
  rec = tavtool::autoimport_record{};

  int format = TAV_AUTOIMPORT_UNKNOWN;
  int status = tav__autoimport_get_format(arg_path.c_str(), &format);
  if (status != 0)
    throw tavtool::failure{1, "cannot examine " + arg_path + " (status " + std::to_string(status) + ")"};
  std::cout << "format: " << tavtool::autoimport_format_name(format) << " (" << format << ")\n";
  if (format == TAV_AUTOIMPORT_UNKNOWN) throw tavtool::failure{1, arg_path + ": format not recognised"};

  unsigned char not_recognised = 0;
  std::string db = database_name();
  status = tav__autoimport_run(arg_path.c_str(), db.c_str(), format, &not_recognised);
  std::cout << "job: " << (rec.job.empty() ? "(none)" : rec.job) << "\n";
  std::string ran;
  for (const auto &r : rec.ran) ran += (ran.empty() ? "" : ", ") + r;
  std::cout << "ran: " << (ran.empty() ? "nothing" : ran) << "\n";
  if (rec.translate_status) std::cout << "status " << rec.translate_status << "\n";
  close_job(rec.job);

  if (not_recognised) throw tavtool::failure{1, arg_path + ": format not recognised"};
  if (status == DML_ERR_LOCKED) throw tavtool::failure{tavtool::kBusy, dml_last_error()};   // "job J is in use by another process"
  if (status != 0)
    throw tavtool::failure{1, (rec.message.empty() ? "automatic import failed" : rec.message) +
                                  " (status " + std::to_string(status) + ")"};
}

tavtool::registrar reg([](CLI::App &app) {
  auto *cmd = app.add_subcommand("autoimport", "import a dropped design file or job folder");
  cmd->add_option("PATH", arg_path, "file or folder to import")->required();
  cmd->callback(run_autoimport);
});

} // namespace
