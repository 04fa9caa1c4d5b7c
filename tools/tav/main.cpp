// Entry of the host program: global options (database root, site folder and
// its config file, overrides, log), command registration, the stop request
// on Ctrl-C, and the mapping of failures to one line on stderr and an exit code.
#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "commands.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "vek/vek.h"

namespace tavtool {
globals &g() { static globals v; return v; }
std::vector<registrar_fn> &registrars() { static std::vector<registrar_fn> r; return r; }
registrar::registrar(registrar_fn fn) { registrars().push_back(std::move(fn)); }

// Applies the global options before the command runs.
void setup() {
  gen__log_set_quiet(g().quiet ? 1 : 0);
  if (!g().log.empty() && gen__log_set_file(g().log.c_str()) != 0)
    throw failure{2, "cannot open the log file " + g().log};
  if (vek__set_db_root(g().db.c_str()) != 0) throw failure{2, "bad database root: " + g().db};
  if (vek__set_site_dir(g().site.c_str()) != 0) throw failure{2, "bad site folder: " + g().site};
  std::string conf = g().site + "/" + TAV_CONFIG_FILE;
  if (gen__fs_file_type(conf.c_str()) == 1 && gen__cfg_load_file(conf.c_str()) != 0)
    throw failure{2, "cannot read " + conf};
  for (const auto &kv : g().sets) {
    auto eq = kv.find('=');
    if (eq == std::string::npos || eq == 0) throw failure{2, "--set expects KEY=VALUE: " + kv};
    gen__cfg_set(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str());
  }
}
} // namespace tavtool

namespace {
// The first Ctrl-C asks the running operation to stop at its next progress
// step; a second one ends the program as usual.
void on_interrupt(int) {
  gen__com_progress_request_stop();
  std::signal(SIGINT, SIG_DFL);
}

std::string env_or(const char *name, const char *def) {
  const char *v = std::getenv(name);
  return v && *v ? v : def;
}
} // namespace

int main(int argc, char **argv) {
  using namespace tavtool;
  CLI::App app{"tav - translation of PCB CAM data into and out of a job database"};
  app.require_subcommand(0, 1);
  app.set_version_flag("--version", std::string("tav ") + TAV_VERSION);
  g().db = env_or("TAV_DB", "./tavdb");
  g().site = env_or("TAV_SITE", ".");
  app.add_option("--db", g().db, "database root (default ./tavdb or $TAV_DB)");
  app.add_option("--site", g().site,
                 std::string("site folder: hooks/, data, config file ") + TAV_CONFIG_FILE +
                     " (default . or $TAV_SITE)");
  app.add_option("--set", g().sets, "configuration override KEY=VALUE (repeatable)");
  app.add_option("--log", g().log, "also write log messages to this file");
  app.add_flag("--quiet", g().quiet, "no log messages on stderr");
  for (auto &r : registrars()) r(app);
  app.parse_complete_callback([] { setup(); });
  std::signal(SIGINT, on_interrupt);
  // "info -- REQUEST": the request's words follow "--" as they may follow
  // the command itself (its words are the command's extra arguments).
  std::vector<char *> args(argv, argv + argc);
  for (size_t i = 1; i < args.size(); i++) {
    if (std::strcmp(args[i], "info") != 0) continue;
    for (size_t j = i + 1; j < args.size(); j++)
      if (std::strcmp(args[j], "--") == 0) {
        args.erase(args.begin() + static_cast<long>(j));
        break;
      }
    break;
  }
  try {
    app.parse(static_cast<int>(args.size()), args.data());
  } catch (const CLI::ParseError &e) {
    return app.exit(e) == 0 ? 0 : 1;   // --help and --version: 0; usage errors: 1
  } catch (const failure &f) {
    std::cerr << "tav: " << f.message << "\n";
    // a job held by another process ends every command the same way
    const std::string held = dml_last_error();
    if (f.code && dml_last_status() == DML_ERR_LOCKED && !held.empty() && f.message.find(held) != std::string::npos)
      return kBusy;
    return f.code ? f.code : 1;
  }
  if (argc == 1) std::cout << app.help();
  return 0;
}
