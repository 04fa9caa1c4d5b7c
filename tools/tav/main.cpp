// Entry of the host program: global options, command registration, and the
// mapping of failures to one line on stderr and a non-zero exit code.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "commands.h"
#include "gen/gen.h"

namespace tavtool {
globals &g() { static globals v; return v; }
std::vector<registrar_fn> &registrars() { static std::vector<registrar_fn> r; return r; }
registrar::registrar(registrar_fn fn) { registrars().push_back(std::move(fn)); }
} // namespace tavtool

#ifndef TAV_VERSION
#define TAV_VERSION "0.1.0"
#endif

int main(int argc, char **argv) {
  using namespace tavtool;
  CLI::App app{"tav - translation of PCB CAM data into and out of a job database"};
  app.require_subcommand(0, 1);
  app.set_version_flag("--version", std::string("tav ") + TAV_VERSION);
  const char *env_db = std::getenv("TAV_DB");
  g().db = env_db && *env_db ? env_db : "./tavdb";
  app.add_option("--db", g().db, "database root (default ./tavdb or $TAV_DB)");
  app.add_option("--site", g().site, "site folder (hooks, fonts, config)");
  app.add_option("--set", g().sets, "configuration override KEY=VALUE");
  app.add_flag("--quiet", g().quiet, "no log messages on stderr");
  for (auto &r : registrars()) r(app);
  app.parse_complete_callback([&] {
    gen__log_set_quiet(g().quiet ? 1 : 0);
    for (const auto &kv : g().sets) {
      auto eq = kv.find('=');
      if (eq == std::string::npos) throw CLI::ValidationError("--set", "expected KEY=VALUE: " + kv);
      gen__cfg_set(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str());
    }
  });
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError &e) {
    return app.exit(e);
  } catch (const failure &f) {
    std::cerr << "tav: " << f.message << "\n";
    return f.code ? f.code : 1;
  }
  if (argc == 1) {
    std::cout << app.help();
  }
  return 0;
}
