// "tav import ipc2581 FILE --job JOB": reads an IPC-2581 document into a job of the
// database (created when missing) with a progress bar on a terminal, saves the job and
// prints the reader's status and a line per step. Other design formats are not imported here.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "cmd_job.h"
#include "commands.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "dml/dml_eda.h"
#include "ipc2581/tav_i2581.h"

namespace {

struct import_args {
  std::string file;
  std::string job;
};
import_args args;

// Empty when the file can be opened and read, else the system's error text.
std::string read_error(const std::string &path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  char byte;
  ssize_t n = ::read(fd, &byte, 1);
  int err = errno;
  ::close(fd);
  return n < 0 ? std::strerror(err) : std::string();
}

// "step NAME: L layers, F features, C components, N nets" for every step of the job;
// layers count when they hold features (the step's profile is none of them).
void print_steps(int job) {
  int *ids = nullptr, n = 0;
  dml__stp_job2stpids(job, &ids, &n);
  for (int i = 0; i < n; i++) {
    int stp = ids[i];
    int prf = -1;
    dml_prop_struc pp[] = {{"prfid", &prf}};
    dml__data_getv(stp, pp, 1);
    long long features = 0;
    int layers = 0;
    for (int l : dml__ent_children(stp)) {
      if (!dml_id_ok(l, DML_ENT_TYPE_LYR) || l == prf) continue;
      int count = 0;
      dml__f_read(l, 1);
      if (dml__f_count(l, &count) == 0 && count > 0) {
        layers++;
        features += count;
      }
    }
    int eda = -1, top = 0, bottom = 0, nets = 0;
    if (dml__eda_get_edaid(stp, &eda) == 0 && eda > 0) {
      dml__eda_get_num_comps(eda, 0, 1, &top);
      dml__eda_get_num_comps(eda, 1, 1, &bottom);
      dml__eda_get_num_nets(eda, &nets);
    }
    char name[DML_NAME_LEN + 1] = "";
    dml__data_id2name(stp, name);
    std::cout << "step " << name << ": " << layers << " layers, " << features << " features, " << top + bottom
              << " components, " << nets << " nets\n";
  }
  gen__mem_free(ids, 1, __FILE__, __LINE__);
}

void run_ipc2581() {
  dml__db_set_writer(1);
  std::string err = read_error(args.file);
  if (!err.empty()) throw tavtool::failure{1, "cannot read " + args.file + ": " + err};
  unsigned char is_xml = 0;
  int status = tav__i2581_is_ipc2581_file(args.file.c_str(), &is_xml);
  if (status != 0)
    throw tavtool::failure{1, "cannot read " + args.file + " (status " + std::to_string(status) + ")"};
  if (!is_xml) throw tavtool::failure{1, args.file + " is not an IPC-2581 document"};

  int job = 0;
  args.job = tavtool::fold_job_name(args.job);   // as "job create" names it
  status = dml__data_open(DML_ENT_TYPE_JOB, args.job.c_str(), -1, 0, &job);
  if (status == DML_ERR_LOCKED) throw tavtool::failure{tavtool::kBusy, dml_last_error()};   // "job J is in use by another process"
  if (status != 0)
    throw tavtool::failure{1, "cannot open job " + args.job + ": " + dml_last_error() + " (status " +
                                  std::to_string(status) + ")"};

  // The reader's bar runs inside this frame's step; the next step tells of a stop.
  int stop = 0;
  gen__com_progress_frame_open("Importing IPC-2581", 1, __FILE__, __LINE__, &stop);
  gen__com_progress_step_open(args.file.c_str(), 1, 0, __FILE__, __LINE__, &stop);
  status = tav__i2581_translate(args.file.c_str(), job);
  gen__com_progress_step_close();
  gen__com_progress_step_open(args.file.c_str(), 1, 0, __FILE__, __LINE__, &stop);
  gen__com_progress_step_close();
  gen__com_progress_frame_close();
  if (stop) {
    // A stopped import leaves a job in part: it is not saved.
    dml__data_close_no_delete(job);
    throw tavtool::failure{1, "IPC-2581 import of " + args.file + " stopped by the user; job " + args.job +
                                  " not saved"};
  }
  if (!tavtool::g().quiet) std::cout << "status " << status << "\n";
  // A complete revision "B" document reports I2581_REV_B; it is a success. A failed
  // translation is not saved, so the saved job stays as it was.
  bool ok = status == 0 || status == I2581_REV_B;
  if (ok) print_steps(job);
  int saved = ok ? dml__data_save(job) : 0;
  dml__data_close_no_delete(job);
  if (!ok)
    throw tavtool::failure{1, "IPC-2581 import of " + args.file + " failed (status " +
                                  std::to_string(status) + ")"};
  if (saved != 0)
    throw tavtool::failure{1, "cannot save job " + args.job + ": " + dml_last_error()};
}

tavtool::registrar reg([](CLI::App &app) {
  CLI::App *import = nullptr;
  try {
    import = app.get_subcommand("import");
  } catch (const CLI::OptionNotFound &) {
    import = app.add_subcommand("import", "read a design file into a job");
    import->require_subcommand(1);
  }
  auto *ipc = import->add_subcommand("ipc2581", "read an IPC-2581 XML document into a job");
  ipc->add_option("FILE", args.file, "IPC-2581 document")->required();
  ipc->add_option("--job", args.job, "job to read into (created when missing)")->required();
  ipc->callback(run_ipc2581);
});

} // namespace
