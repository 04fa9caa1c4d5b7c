// "tav config get KEY": prints a configuration key's value.
#include <iostream>

#include "commands.h"
#include "gen/gen.h"

namespace {
// Looks up one configuration key and writes its value as a line on standard output; a key that is
// not found ends the command with failure code 1 and a message naming it.
std::string key;
tavtool::registrar reg([](CLI::App &app) {
  auto *cfg = app.add_subcommand("config", "configuration keys");
  cfg->require_subcommand(1);
  auto *get = cfg->add_subcommand("get", "print the value of a configuration key");
  get->add_option("KEY", key, "key name")->required();
  get->callback([] {
    char value[4096];
    int found = 0;
    gen__cfg_get(key.c_str(), value, sizeof value, &found);
    if (!found) throw tavtool::failure{1, "configuration key not set: " + key};
    std::cout << value << "\n";
  });
});
} // namespace
