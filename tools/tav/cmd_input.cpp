// "tav input PATH --job JOB --step STEP": the input road from the command
// line: lists the entries of PATH, identifies them, checks them, translates
// the selected ones into the step and saves the job, printing one line per
// entry. Exit codes: 0 all went through, 1 usage, 2 the road failed, 3 some
// entry failed or could not be read. The road itself is the library's.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cmd_job.h"
#include "commands.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "tav_inp_api.h"

namespace {

struct options {
  std::string path, job, step;
  bool identify_only = false, nc = false, into_existing = false;
  std::vector<std::string> exclude;
  std::string units_preset, nc_units_preset;   // "", "inch" or "mm"
} opt;

// Exit code of a run whose road went through but some entry failed.
constexpr int kEntriesFailed = 3;

// Units preset of table B: 0 none, 1 inch, 2 mm.
int preset(const std::string &units) { return units == "inch" ? 1 : units == "mm" ? 2 : 0; }

struct entry_list {
  tav_inp_struc *inp = nullptr;
  int num = 0;
  ~entry_list() { tav__inp_free(inp, num); }
};

std::string road_failure(const char *what, int status) {
  const char *detail = gen__err_ext_get(status);
  std::string m = std::string(what) + ": " + gen__err_mess(status) + " (" + std::to_string(status) + ")";
  if (detail && *detail) m += " - " + std::string(detail);
  return m;
}

const char *format_name(const tav_inp_struc &e) {
  if (e.user.identify && e.user.format >= 0 && e.user.format < TAV_NUM_FORMATS) return tav_format_names[e.user.format];
  return "unidentified";
}

void print_entries(const entry_list &l) {
  for (int i = 0; i < l.num; i++) {
    const tav_inp_struc &e = l.inp[i];
    const char *format = format_name(e);
    if (e.unreadable) format = "unreadable";
    if (e.excluded) format = "excluded";
    std::string layer = e.layer.name[0] ? e.layer.name : "-";
    std::printf("%-14s %6d  %-24s %s%s%s%s\n", format, e.status, layer.c_str(), e.lib.path,
                e.map_fixed ? "  (caminput.map)" : "", e.err_text ? "  " : "", e.err_text ? e.err_text : "");
  }
}

// Entries translated into a step: single-layer files become its layers, a
// Quib netlist is read into its netlist.
bool translates_into_step(const tav_inp_struc &e) { return e.single_layer || e.user.format == TAV_FORMAT_QUIB; }

// For --into-existing: each single-layer entry goes into the layer of its
// name in the step; an entry without such a layer is not translated.
void point_at_existing_layers(entry_list &l, int step) {
  for (int i = 0; i < l.num; i++) {
    tav_inp_struc &e = l.inp[i];
    if (!e.user.identify || !e.single_layer) continue;
    char name[DML_NAME_LEN + 1] = "";
    if (e.layer.name[0]) gen__str_ncpy(name, e.layer.name, DML_NAME_LEN);
    else {
      const char *slash = std::strrchr(e.lib.path, '/');
      if (dml__data_get_valid_name(slash ? slash + 1 : e.lib.path, name) != 0) name[0] = 0;
    }
    int exists = 0, id = -1;
    if (name[0]) dml__data_exists(DML_ENT_TYPE_LYR, name, step, 0, &exists, &id);
    if (exists) {
      e.layer.source = id;
      gen__str_ncpy(e.layer.name, name, TAV_INP_NAME_LEN);
    } else {
      e.selected = 0;
      std::cerr << "tav: no layer " << name << " in step " << opt.step << " - " << e.lib.path << " is not translated\n";
    }
  }
}

// Ends the run with exit code 3 when an entry could not be read or (after a
// translation) a selected, identified, visible entry failed.
void fail_on_bad_entries(const entry_list &l, bool translated) {
  int unreadable = 0, failed = 0;
  for (int i = 0; i < l.num; i++) {
    const tav_inp_struc &e = l.inp[i];
    if (e.unreadable && !e.excluded) unreadable++;
    if (translated && e.selected && e.user.identify && e.user.visible && (e.status != 0 || !e.translated)) failed++;
  }
  if (!unreadable && !failed) return;
  std::string m;
  if (failed) m = std::to_string(failed) + (failed == 1 ? " entry" : " entries") + " failed";
  if (unreadable)
    m += (m.empty() ? "" : ", ") + std::to_string(unreadable) + (unreadable == 1 ? " file" : " files") +
         " could not be read";
  throw tavtool::failure{kEntriesFailed, m};
}

int open_or_create_step(int job, const std::string &name) {
  char valid[DML_NAME_LEN + 1];
  if (name.size() > 4 * DML_NAME_LEN || dml__data_get_valid_name(name.c_str(), valid) != 0 || name != valid)
    throw tavtool::failure{1, "illegal step name - " + name};
  int exists = 0, id = -1;
  dml__data_exists(DML_ENT_TYPE_STP, valid, job, 0, &exists, &id);
  if (exists) return id;
  if (dml__stp_create(job, valid, -1, &id) != 0)
    throw tavtool::failure{1, std::string("cannot create step ") + valid + ": " + dml_last_error()};
  return id;
}

void run() {
  if (!opt.identify_only) dml__db_set_writer(1);   // held from load to save
  int job = tavtool::open_job_or_fail(opt.job);
  int s = tav__inp_init();
  if (s) throw tavtool::failure{2, road_failure("input start-up failed", s)};
  entry_list l;
  s = tav__inp_create(opt.path.c_str(), 0, &l.inp, &l.num);
  if (s) throw tavtool::failure{2, road_failure(("cannot list " + opt.path).c_str(), s)};
  int brk = 0;
  std::vector<const char *> exclude;
  for (const auto &p : opt.exclude) exclude.push_back(p.c_str());
  s = tav__inp_identify(job, &l.inp, &l.num, 0, 0, nullptr, "", 0, nullptr, exclude.data(),
                        static_cast<int>(exclude.size()), preset(opt.units_preset), preset(opt.nc_units_preset), 0, 0,
                        0, &brk);
  if (s) throw tavtool::failure{2, road_failure("identification failed", s)};
  if (brk) {
    print_entries(l);
    std::cerr << "tav: stopped by the user during identification\n";
    return;
  }
  s = tav__inp_verify(l.inp, l.num);
  if (s) throw tavtool::failure{2, road_failure("entry check failed", s)};
  if (opt.identify_only) {
    print_entries(l);
    fail_on_bad_entries(l, false);
    return;
  }
  // A step is made only when some entry translates into layers or the
  // netlist of one; without --step the first such entry is named.
  const tav_inp_struc *into_step = nullptr;
  for (int i = 0; i < l.num && !into_step; i++)
    if (l.inp[i].selected && l.inp[i].user.identify && l.inp[i].user.visible && translates_into_step(l.inp[i]))
      into_step = &l.inp[i];
  if (into_step && opt.step.empty())
    throw tavtool::failure{1, "--step is needed to translate " + opt.path + " - " + into_step->lib.path + " (" +
                                  format_name(*into_step) +
                                  (into_step->single_layer ? ") becomes a layer of a step"
                                                           : ") is read into the netlist of a step")};
  int step = into_step || !opt.step.empty() ? open_or_create_step(job, opt.step) : -1;
  if (opt.into_existing) point_at_existing_layers(l, step);
  s = opt.nc ? tav__inp_translate_nc(job, step, l.inp, l.num, &brk)
             : tav__inp_translate(job, step, opt.into_existing ? 1 : 0, l.inp, l.num, nullptr, nullptr, &brk);
  // What was translated is saved also when the road failed midway or was
  // stopped: every entry's layer is either translated or as it was.
  int saved = dml__data_save(job);
  print_entries(l);
  if (s) throw tavtool::failure{2, road_failure("translation failed", s)};
  if (saved) throw tavtool::failure{2, std::string("cannot save job ") + opt.job + ": " + dml_last_error()};
  if (brk) {
    std::cerr << "tav: stopped by the user during translation\n";
    return;
  }
  fail_on_bad_entries(l, true);
}

tavtool::registrar reg([](CLI::App &app) {
  auto *cmd = app.add_subcommand("input", "identify the files of PATH and translate them into a step of a job");
  cmd->add_option("PATH", opt.path, "input file or directory")->required();
  cmd->add_option("--job", opt.job, "job name (the job must exist)")->required();
  cmd->add_option("--step", opt.step, "step to translate single-layer files into (created when missing)");
  cmd->add_flag("--identify-only", opt.identify_only, "identify and list the entries, translate nothing");
  cmd->add_flag("--nc", opt.nc, "translate as NC programs (no rout-chain attributes)");
  cmd->add_flag("--into-existing", opt.into_existing,
                "translate each file into the existing layer of its name instead of a layer of its own");
  cmd->add_option("--exclude", opt.exclude,
                  "leave alone the entries whose whole path matches this wildcard pattern (repeatable)")
      ->allow_extra_args(false);
  cmd->add_option("--units-preset", opt.units_preset, "units of Gerber files whose analysis finds other units")
      ->check(CLI::IsMember({"inch", "mm"}));
  cmd->add_option("--nc-units-preset", opt.nc_units_preset, "units of NC programs whose analysis finds other units")
      ->check(CLI::IsMember({"inch", "mm"}));
  cmd->callback(run);
});

} // namespace
