// "tav import ipc2581 FILE --job JOB": reads an IPC-2581 document into a job of the
// database (created when missing), saves the job and prints the reader's status.
// Other design formats are not imported here.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "commands.h"
#include "dml/dml.h"
#include "gen/gen.h"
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
  status = dml__data_open(DML_ENT_TYPE_JOB, args.job.c_str(), -1, 0, &job);
  if (status == DML_ERR_LOCKED) throw tavtool::failure{1, dml_last_error()};   // "job J is in use by another process"
  if (status != 0)
    throw tavtool::failure{1, "cannot open job " + args.job + " (status " + std::to_string(status) + ")"};

  status = tav__i2581_translate(args.file.c_str(), job);
  std::cout << "status " << status << "\n";
  // A complete revision "B" document reports 656509; it is a success. A failed
  // translation is not saved, so the saved job stays as it was.
  bool ok = status == 0 || status == 656509;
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
