// Wheel files and multi-part splitting of "tav input": options, the
// identification with wheel files, --split and --extract, and the wheel
// column of the entry listing. The rest of the command is cmd_input.cpp.
#include "cmd_input_whl.h"

#include <cstring>
#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

#include "commands.h"
#include "dml/dml.h"
#include "gen/gen.h"

namespace tavtool::input_whl {

namespace {

struct options {
  std::string wheel_names = "*.whl *.apt *.apr *.wheel";
  bool no_wheels = false;
  std::vector<std::string> wheels;
  std::string wheel_template;
  std::string split;   // "", "gerber", "excellon", "both"
  bool extract = false;
} opt;

std::string failure_text(const char *what, int status) {
  const char *detail = gen__err_ext_get(status);
  std::string m = std::string(what) + ": " + gen__err_mess(status) + " (" + std::to_string(status) + ")";
  if (detail && *detail) m += " - " + std::string(detail);
  return m;
}

// Appends an entry for each --wheel file.
void add_wheel_files(tav_inp_struc **inp_p, int *num_p) {
  for (const std::string &file : opt.wheels) {
    if (gen__fs_file_type(file.c_str()) != 1) throw failure{1, "no such wheel file - " + file};
    if (file.size() + 2 > TAV_INP_PATH_LEN) throw failure{1, "wheel file path too long - " + file};
    // A wheel file of PATH itself is offered by its name already.
    bool listed = false;
    for (int i = 0; i < *num_p && !listed; i++) {
      std::error_code ec;
      listed = !(*inp_p)[i].lib.is_dir && std::filesystem::equivalent((*inp_p)[i].lib.path, file, ec);
    }
    if (listed) continue;
    size_t n = static_cast<size_t>(*num_p) + 1;
    void *grown = gen__mem_realloc(*inp_p, n * sizeof(tav_inp_struc), 1, __FILE__, __LINE__);
    if (!grown) throw failure{2, "out of memory"};
    *inp_p = static_cast<tav_inp_struc *>(grown);
    tav_inp_struc *e = &(*inp_p)[n - 1];
    std::memset(static_cast<void *>(e), 0, sizeof *e);
    tav__inp_reset(e, nullptr);
    // A wheel file's name is the text after its last '/'.
    std::string path = file.find('/') == std::string::npos ? "./" + file : file;
    gen__str_ncpy(e->lib.path, path.c_str(), TAV_INP_PATH_LEN);
    e->lib.file_size = gen__fs_file_size(file.c_str());
    *num_p = static_cast<int>(n);
  }
}

// A wildcard pattern that matches text (the separators of a pattern list,
// which no pattern can hold, match as any one character).
std::string literal_pattern(const std::string &text) {
  std::string p;
  for (char c : text) {
    if (std::strchr("*?[]", c)) p += std::string("[") + c + "]";
    else if (std::strchr(" \t,;", c)) p += '?';
    else p += c;
  }
  return p;
}

// The wheel-name list: --wheel-names (unless --no-wheels) and the names of
// the --wheel files.
std::string wheel_names() {
  std::string names = opt.no_wheels ? std::string() : opt.wheel_names;
  for (const std::string &file : opt.wheels) {
    size_t slash = file.rfind('/');
    names += " " + literal_pattern(slash == std::string::npos ? file : file.substr(slash + 1));
  }
  return names;
}

bool splittable(int format) {
  return tav_format_needs_wheel(format) || format == TAV_FORMAT_EXC1 || format == TAV_FORMAT_EXC2;
}

} // namespace

void add_options(CLI::App *cmd) {
  cmd->add_option("--wheel-names", opt.wheel_names, "file names loaded as wheel files (wildcards)")
      ->capture_default_str();
  cmd->add_flag("--no-wheels", opt.no_wheels, "load no wheel files of PATH");
  cmd->add_option("--wheel", opt.wheels, "load FILE as a wheel file of PATH, whatever its name (repeatable)")
      ->allow_extra_args(false);
  cmd->add_option("--wheel-template", opt.wheel_template, "wheel template to read the wheel files with");
  cmd->add_option("--split", opt.split, "split multi-part files into PATH/halvern.ext")
      ->check(CLI::IsMember({"gerber", "excellon", "both"}));
  cmd->add_flag("--extract", opt.extract, "split the identified Gerber and Excellon files into PATH/halvern.ext");
}

int identify(int job, tav_inp_struc **inp_p, int *num_p, const char *const *exclude, int num_exclude, int gbr_preset,
             int nc_preset, int *break_p) {
  add_wheel_files(inp_p, num_p);
  std::string names = wheel_names();
  unsigned char try_wheels = !opt.no_wheels || !opt.wheels.empty();
  unsigned char forced = !opt.wheel_template.empty();
  const char *filter = forced ? opt.wheel_template.c_str() : nullptr;
  unsigned char split_gbr = opt.split == "gerber" || opt.split == "both";
  unsigned char split_exc = opt.split == "excellon" || opt.split == "both";
  auto run = [&](unsigned char gbr, unsigned char exc) {
    return tav__inp_identify(job, inp_p, num_p, try_wheels, forced, filter, names.c_str(), forced, filter, exclude,
                             num_exclude, gbr_preset, nc_preset, gbr, exc, 0, break_p);
  };
  int s = run(split_gbr, split_exc);
  if (s || *break_p) return s;
  if (opt.extract) {
    s = tav__inp_extract(job, inp_p, num_p, try_wheels, forced, filter, names.c_str(), forced, filter, exclude,
                         num_exclude, gbr_preset, nc_preset, break_p);
    if (s == INP_ERR_NO_EXT_DIR || s == INP_ERR_NOTHING_TO_EXTRACT) throw failure{2, failure_text("extraction failed", s)};
    if (s || *break_p) return s;
  }
  if (!split_gbr && !split_exc && !opt.extract) return 0;
  // The files that were split are shown by their parts: the parts are
  // identified by their readers now, without splitting again, and the split
  // files are left alone (listed as excluded, not translated).
  std::vector<std::string> patterns;
  for (int i = 0; i < num_exclude; i++) patterns.push_back(exclude[i]);
  for (int i = 0; i < *num_p; i++) {
    const tav_inp_struc &e = (*inp_p)[i];
    if (e.user.identify && !e.user.visible && splittable(e.user.format)) patterns.push_back(literal_pattern(e.lib.path));
  }
  std::vector<const char *> all;
  for (const std::string &p : patterns) all.push_back(p.c_str());
  s = tav__inp_identify(job, inp_p, num_p, try_wheels, forced, filter, names.c_str(), forced, filter, all.data(),
                        static_cast<int>(all.size()), gbr_preset, nc_preset, 0, 0, 0, break_p);
  if (s || *break_p) return s;
  for (int i = 0; i < *num_p; i++)
    if ((*inp_p)[i].excluded) (*inp_p)[i].selected = 0;
  return 0;
}

std::string wheel_column(const tav_inp_struc &e) {
  if (!e.user.identify) return "";
  int whl = -1;
  if (tav_format_needs_wheel(e.user.format)) whl = e.whlid;
  else if (tav_format_is_nc(e.user.format))
    for (const tav_nc_slot_struc &slot : e.u.nc.slot)
      if (slot.whlid > 0) whl = slot.whlid;
  char name[DML_NAME_LEN + 1] = "";
  if (whl == -1 || dml__data_id2name(whl, name) != 0) return "";
  return std::string("  wheel ") + name;
}

} // namespace tavtool::input_whl
