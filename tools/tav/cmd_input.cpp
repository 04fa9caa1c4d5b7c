// "tav input PATH --job JOB --step STEP": the input road from the command
// line: lists the entries of PATH, identifies them, checks them, translates
// the selected ones into the step and saves the job, printing one line per
// entry; --report and the summary options write those files after the run.
// Exit codes: 0 all went through, 1 usage, 2 the road failed, 3 some
// entry failed or could not be read. The road itself is the library's.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cmd_input_whl.h"
#include "cmd_job.h"
#include "commands.h"
#include "dml/dml.h"
#include "axy/axy.h"
#include "gen/gen.h"
#include "tav_inp_api.h"

namespace {

struct options {
  std::string path, job, step;
  bool identify_only = false, nc = false, into_existing = false;
  std::vector<std::string> exclude;
  std::string units_preset, nc_units_preset;   // "", "inch" or "mm"
  std::string report, identify_summary, translate_summary;   // files written after the run
  bool grand_total = false;
  std::vector<std::string> formats;            // --format NAME[=PATTERN]
  std::string units, tool_units;               // "", "inch" or "mm"
  bool tool_digits = false, zero_skip = false;
} opt;

// One --format: the format id and the file-name pattern ("" every file).
struct format_choice {
  int format;
  std::string pattern;
};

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
    std::printf("%-14s %6d  %-24s %s%s%s%s%s\n", format, e.status, layer.c_str(), e.lib.path,
                tavtool::input_whl::wheel_column(e).c_str(), e.map_fixed ? "  (caminput.map)" : "",
                e.err_text ? "  " : "", e.err_text ? e.err_text : "");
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

// The report and the summaries asked for, written after the listing; a
// file that cannot be written ends the run with exit code 2.
void write_results(entry_list &l, bool translated) {
  struct out {
    const std::string &path;
    int (*write)(const char *, tav_inp_struc *, int);
    const char *what;
  };
  auto report = [](const char *p, tav_inp_struc *inp, int n) {
    return tav__inp_report(p, opt.grand_total ? 1 : 0, inp, n);
  };
  const out outs[] = {{opt.report, report, "cannot write the report"},
                      {opt.identify_summary, tav__inp_identify_summary, "cannot write the identify summary"},
                      {opt.translate_summary, tav__inp_translate_summary, "cannot write the translate summary"}};
  for (const out &o : outs) {
    if (o.path.empty() || (!translated && o.write == tav__inp_translate_summary)) continue;
    if (int s = o.write(o.path.c_str(), l.inp, l.num)) throw tavtool::failure{2, road_failure(o.what, s)};
  }
}

// The row of an input format table for format (null when it has none).
const tav_fmt_act_struc *format_row(int format) {
  for (const tav_fmt_act_struc *table : tav_inp_fmt_tables)
    for (const tav_fmt_act_struc *r = table; r->format != -1; r++)
      if (r->format == format) return r;
  return nullptr;
}

bool same_name(const std::string &a, const char *b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The --format options: display names of input formats, any case.
std::vector<format_choice> format_choices() {
  std::vector<format_choice> out;
  for (const std::string &f : opt.formats) {
    size_t eq = f.find('=');
    std::string name = f.substr(0, eq), pattern = eq == std::string::npos ? "" : f.substr(eq + 1);
    int found = -1;
    for (int id = 0; id < TAV_NUM_FORMATS && found < 0; id++)
      if (format_row(id) && same_name(name, tav_format_names[id])) found = id;
    if (found < 0) {
      std::string known;
      for (int id = 0; id < TAV_NUM_FORMATS; id++)
        if (format_row(id)) known += std::string(known.empty() ? "" : ", ") + "\"" + tav_format_names[id] + "\"";
      throw tavtool::failure{1, "unknown format \"" + name + "\"; the input formats are " + known};
    }
    out.push_back({found, pattern});
  }
  return out;
}

// The host's change between identification and translation: each file
// entry that a --format names (the first whose pattern matches its file
// name) gets that format; --units (or a number format the analysis could
// not find) analyses it again with those units; the tool options go into
// the NC tool slot of every identified entry's format.
void apply_entry_options(entry_list &l, const std::vector<format_choice> &choices) {
  int units = preset(opt.units);
  for (int i = 0; i < l.num; i++) {
    tav_inp_struc &e = l.inp[i];
    if (e.lib.is_dir) continue;
    const char *slash = std::strrchr(e.lib.path, '/');
    const char *file = slash ? slash + 1 : e.lib.path;
    for (const format_choice &c : choices) {
      if (!c.pattern.empty() && !gen__str_cmp_w(file, c.pattern.c_str())) continue;
      e.user.identify = 1;
      e.user.format = c.format;
      e.user.visible = 1;
      e.single_layer = format_row(c.format)->single_layer;
      if (units || !e.lib.axy.analysed) {
        tav_axy_struc axy = e.lib.axy;
        if (tav__axy_get_params(e.lib.path, units, &axy) == 0) e.lib.axy = axy;
      }
      break;
    }
    int slot = e.user.identify ? tav_inp_nc_slot(e.user.format) : -1;
    if (slot < 0) continue;
    if (!opt.tool_units.empty()) e.u.nc.slot[slot].units = opt.tool_units == "mm" ? 1 : 0;
    if (opt.zero_skip) e.u.nc.slot[slot].opt1 = 1;
    if (opt.tool_digits) e.u.nc.slot[slot].opt2 = 1;
  }
}

void run() {
  std::vector<format_choice> choices = format_choices();
  if (!opt.identify_only) dml__db_set_writer(1);   // held from load to save
  int job = tavtool::open_job_or_fail(opt.job);
  // A pipe or device as PATH would block or never end when read: it is
  // refused as inside a folder, and the run fails as for a file not read.
  if (gen__fs_file_type(opt.path.c_str()) == 3)
    throw tavtool::failure{kEntriesFailed, "not a regular file, skipped - " + opt.path};
  int s = tav__inp_init();
  if (s) throw tavtool::failure{2, road_failure("input start-up failed", s)};
  entry_list l;
  s = tav__inp_create(opt.path.c_str(), 0, &l.inp, &l.num);
  if (s) throw tavtool::failure{2, road_failure(("cannot list " + opt.path).c_str(), s)};
  if (l.num == 0) throw tavtool::failure{kEntriesFailed, "nothing to read - " + opt.path};
  int brk = 0;
  std::vector<const char *> exclude;
  for (const auto &p : opt.exclude) exclude.push_back(p.c_str());
  s = tavtool::input_whl::identify(job, &l.inp, &l.num, exclude.data(), static_cast<int>(exclude.size()),
                                   preset(opt.units_preset), preset(opt.nc_units_preset), &brk);
  if (s) throw tavtool::failure{2, road_failure("identification failed", s)};
  if (brk) {
    print_entries(l);
    std::cerr << "tav: stopped by the user during identification\n";
    return;
  }
  apply_entry_options(l, choices);
  s = tav__inp_verify(l.inp, l.num);
  if (s) throw tavtool::failure{2, road_failure("entry check failed", s)};
  if (opt.identify_only) {
    print_entries(l);
    write_results(l, false);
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
  int step = into_step || !opt.step.empty() ? tavtool::open_or_create_step(job, opt.step) : -1;
  if (opt.into_existing) point_at_existing_layers(l, step);
  s = opt.nc ? tav__inp_translate_nc(job, step, l.inp, l.num, &brk)
             : tav__inp_translate(job, step, opt.into_existing ? 1 : 0, l.inp, l.num, nullptr, nullptr, &brk);
  // What was translated is saved also when the road failed midway or was
  // stopped: every entry's layer is either translated or as it was.
  int saved = dml__data_save(job);
  print_entries(l);
  if (s) throw tavtool::failure{2, road_failure("translation failed", s)};
  if (saved) throw tavtool::failure{2, std::string("cannot save job ") + opt.job + ": " + dml_last_error()};
  write_results(l, true);
  if (brk) {
    std::cerr << "tav: stopped by the user during translation\n";
    return;
  }
  fail_on_bad_entries(l, true);
}

tavtool::registrar reg([](CLI::App &app) {
  auto *cmd = app.add_subcommand("input", "identify the files of PATH and translate them into a step of a job");
  cmd->footer("DPF files: --set tav_gbr_brk_diag_sqrs=1 makes diagonal lines of square apertures surfaces;\n"
              "--set tav_dpf_patt_border=3 adds the inset outline to pattern-filled surfaces, 2 the outline itself.\n"
              "Image archives: extracted below the temporary folder (--set tmp_dir=DIR); a name that would leave\n"
              "that tree makes the archive damaged; CAMTEK_IMAGE=yes in the environment changes how diagonal lines are drawn;\n"
              "pcbs and panels become the steps pcb.NAME and panel.NAME; texts are drawn with the stroke font\n"
              "SITE/all/text_v (--site SITE, or --set epath=DIR); --set tav_img_use_plotprms=yes reads the plot\n"
              "parameters of panel layers.\n"
              "AutoPlot files: each NEXT= chain is translated into the layer of its head file; chain members\n"
              "and subfigure files are listed with no layer. --set tav_autoplot_ill_polygon=1 skips or keeps\n"
              "illegal outlines; --set tav_gbr_brk_diag_sqrs=1 breaks diagonal square-aperture lines, as two\n"
              "end squares and a round line, or with --set tav_gbr_diag_type=2 as surfaces.");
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
  auto *rep = cmd->add_option("--report", opt.report, "write the input report to FILE after the run");
  cmd->add_flag("--grand-total", opt.grand_total, "add the D-codes of all translated Gerber layers to the report")
      ->needs(rep);
  cmd->add_option("--identify-summary", opt.identify_summary,
                  "write the identification results to FILE as C-shell variables (set giPATH = ...)");
  auto *ts = cmd->add_option("--translate-summary", opt.translate_summary,
                             "write the translation results to FILE as C-shell variables (set giTPATH = ...)");
  ts->excludes(cmd->get_option("--identify-only"));
  tavtool::input_whl::add_options(cmd);
  cmd->add_option("--format", opt.formats,
                  "give the files (or with =PATTERN those whose name matches it) this format, by its display "
                  "name in any case (\"PDA\", \"Posalux\", ...); the first match wins (repeatable)")
      ->allow_extra_args(false);
  cmd->add_option("--units", opt.units, "analyse the number format of --format files in these units")
      ->check(CLI::IsMember({"inch", "mm"}));
  cmd->add_option("--tool-units", opt.tool_units, "units of the tool sizes of NC programs")
      ->check(CLI::IsMember({"inch", "mm"}));
  cmd->add_flag("--tool-digits", opt.tool_digits, "NC tool numbers are the first digits of the tool word");
  cmd->add_flag("--zero-skip", opt.zero_skip, "NC programs: ignore zero presets and zero sets");
  cmd->callback(run);
});

} // namespace
