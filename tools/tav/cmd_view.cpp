// "tav view vrml FILE": shows a scene in the external viewer named by the
// configuration key "eda_vrml_viewer" (--set eda_vrml_viewer=CMD), which
// runs in the background. No other kind of file is shown here.
#include <string>

#include "assembly/tav_vrml.h"
#include "commands.h"
#include "gen/gen.h"

namespace {

std::string view_kind, view_file;

void run_view() {
  if (view_kind != "vrml") throw tavtool::failure{1, "unknown kind of file " + view_kind + " (known: vrml)"};
  gen__err_ext_clear();
  int status = tav__vrml_view_file(view_file.c_str());
  if (status) {
    std::string msg = "viewer not started, status " + std::to_string(status) + ": ";
    msg += gen__err_ext_last_code() != 0 ? gen__err_ext_get(0) : gen__err_mess(status);
    throw tavtool::failure{1, msg};
  }
}

tavtool::registrar reg([](CLI::App &app) {
  auto *cmd = app.add_subcommand("view", "show a file in its external viewer (vrml: the configuration key "
                                         "eda_vrml_viewer, default \"vrweb -remote\")");
  cmd->add_option("KIND", view_kind, "kind of file: vrml")->required();
  cmd->add_option("FILE", view_file, "the file (a name ending in .Z is uncompressed first)")->required();
  cmd->callback(run_view);
});

} // namespace
