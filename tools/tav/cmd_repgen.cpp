// "tav repgen FILE": reads a report-generator request and prints the record
// it gives; "tav repgen --subjects" lists the subjects and their elements.
#include <iostream>
#include <string>

#include "commands.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "info/tav_repgen.h"

namespace {

std::string path;
bool list_subjects = false;

void print_subjects() {
  const dml_repgen_subject_def_struc *s = nullptr;
  if (dml__repgen_get_subject_def(&s) || !s) throw tavtool::failure{1, "no subjects"};
  for (; s->name; s++) {
    std::cout << s->name << ":";
    for (const dml_repgen_elem_def_struc *e = s->elements; e && e->name; e++) std::cout << " " << e->name;
    std::cout << "\n";
  }
}

void run() {
  if (list_subjects) {
    if (!path.empty()) throw tavtool::failure{1, "--subjects takes no file"};
    print_subjects();
    return;
  }
  if (path.empty()) throw tavtool::failure{1, "a request file is needed (or --subjects)"};
  rep_req req{};
  // The reader's messages go to the log file only: a refused request is
  // told once, by the failure line below.
  gen__log_disable_prints();
  int s = tav__repgen_read(path.c_str(), &req);
  gen__log_enable_prints();
  struct freer {
    rep_req *r;
    ~freer() { dml__repgen_free_template(r); }
  } release{&req};
  if (s) throw tavtool::failure{1, "request " + path + ": " + std::to_string(s) + " " + gen__err_mess(s)};
  if (req.title_format) std::cout << "TITLE_FORMAT " << req.title_format << "\n";
  for (int i = 0; i < req.num_patterns; i++) std::cout << "PATTERN " << req.patterns[i].element << "\n";
  if (req.line_format) std::cout << "PATTERN_FORMAT " << req.line_format << "\n";
  for (int i = 0; i < req.conditions_num; i++)
    std::cout << "CONDITION " << req.conditions[i].number << " " << req.conditions[i].cond << "\n";
  if (req.p_index >= 0) std::cout << "P " << req.p_index << "\n";
  if (req.s_index >= 0) std::cout << "S " << req.s_index << "\n";
}

tavtool::registrar reg([](CLI::App &app) {
  auto *cmd = app.add_subcommand("repgen", "read a report-generator request file and print its record");
  cmd->add_option("FILE", path, "request file");
  cmd->add_flag("--subjects", list_subjects, "list the subjects and their elements");
  cmd->callback(run);
});

} // namespace
