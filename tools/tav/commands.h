// Command registry of the host program: each cmd_*.cpp file defines a
// registrar object that adds its subcommand to the CLI11 application.
#pragma once
#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

namespace tavtool {

// Options shared by every command, filled before the command runs.
struct globals {
  std::string db;       // database root
  std::string site;     // site folder
  std::vector<std::string> sets;  // KEY=VALUE overrides
  std::string log;      // log file ("" none)
  bool quiet = false;
};

// Name of the config file in the site folder.
#define TAV_CONFIG_FILE "tav.conf"
globals &g();

// Called once at start-up for every registered command.
using registrar_fn = std::function<void(CLI::App &app)>;
struct registrar {
  explicit registrar(registrar_fn fn);
};
std::vector<registrar_fn> &registrars();

// Thrown by a command to end with a one-line message on stderr and exit code.
struct failure {
  int code;
  std::string message;
};
// Exit code of every command whose job another process holds (or is
// deleting) past the wait: the caller may try again later.
constexpr int kBusy = 75;

} // namespace tavtool
