// "tav write FORMAT": fills the output parameter record from the command line
// and calls the writer of FORMAT, then prints the files it wrote. The table of
// formats below is the one place where writers are added.
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cmd_job.h"
#include "commands.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "halvern/halvern.h"
#include "assembly/tav_gencad.h"
#include "assembly/tav_idf.h"
#include "assembly/tav_zomt.h"
#include "assembly/tav_net.h"
#include "assembly/tav_netlist.h"
#include "assembly/tav_smdopt.h"
#include "assembly/tav_testfiles_int.h"
#include "assembly/tav_vrml.h"
#include "nc/tav_out_rout.h"
#include "photoplot/tav_dpf.h"
#include "photoplot/tav_exci.h"
#include "photoplot/tav_hpgl.h"
#include "photoplot/tav_rpd.h"
#include "image/tav_img.h"
#include "tav_formats.h"
#include "tav_out_api.h"

namespace {

// Which field of the record --units sets: the units choice of the assembly
// writers, or the netlist units (inch or mm) of the test and netlist writers;
// none for the rout programs, whose units the format fixes.
enum { WRITE_UNITS_ASSEMBLY = 0, WRITE_UNITS_NET = 1, WRITE_UNITS_NONE = 2 };

// One output format: its name on the command line, the format id put into
// the record (-1: the writer does not read it), the writer, the adapter of a
// writer with plain arguments (called with the filled record and the job id
// in place of the writer; null for writers of the record), the field that
// --units sets, the check that the options select something to write
// (null: nothing to check), the help text, and for writers of the --layer
// layers what those layers are (null: the writer takes no --layer).
struct write_format_struc {
  const char *name;
  int format;
  // Each row sets either write or adapter and leaves the other null. run_write calls the adapter
  // when there is one.
  int (*write)(const tav_out_params_struc *out);
  int (*adapter)(const tav_out_params_struc *out, int jobid);
  int units_field;
  const char *(*nothing_selected)(const tav_out_params_struc &out);
  const char *help;
  // The default lets rows whose writers need no layers leave out the last initialiser.
  const char *layers_needed = nullptr;
};

// Both an order and at least one form are needed. An order of 4 with the forms "CX" passes; the
// zeroed record that run_write starts from has neither and is refused. The letters must be
// capitals.
const char *ict_nothing_selected(const tav_out_params_struc &out) {
  bool order = out.ict_order >= TAV_OUT_ICT_BY_NET && out.ict_order <= TAV_OUT_ICT_BOTH;
  bool forms = std::strpbrk(out.ict_formats, "CTX") != nullptr;
  if (order && forms) return nullptr;
  return "nothing selected: --opt ict_order=3|4|5 selects the order (3 by net, 4 by reference designator, "
         "5 both) and --opt ict_formats=CTX the forms (C CSV, T tabulated, X XML)";
}

const char *net_nothing_selected(const tav_out_params_struc &out) {
  // Only the four low bits name netlists. A value of 3 passes, but 16 has none of these bits set
  // and counts as nothing selected, as does the initial 0.
  if (out.net_types & 0xF) return nullptr;
  return "nothing selected: --opt net_types=BITS selects the netlists (1 current, 2 reference, 4 CAD, "
         "8 test; 3 = current and reference)";
}

// The rout dispatcher sets its rout options in the record it is handed.
int rout_write(const tav_out_params_struc *out, int) {
  // A layer missing from the step is the user's mistake, not the dispatcher's internal check.
  for (int i = 0; i < out->num_lyrs; i++) {
    // strnlen stops at the size of the field, so a name that fills it without a terminator is not
    // read past its end.
    std::string name(out->lyrs[i].name, strnlen(out->lyrs[i].name, sizeof out->lyrs[i].name));
    int exists = 0;
    if (dml__data_exists(DML_ENT_TYPE_LYR, name.c_str(), out->stpid, 0, &exists, nullptr) != 0 || !exists)
      throw tavtool::failure{1, "layer does not exist - " + name};
  }
  // The record arrives const, so the dispatcher gets a copy and its changes do not reach the
  // caller. The copy is shallow: rec.lyrs still points to the caller's layer array.
  tav_out_params_struc rec = *out;
  return tav__out_write(&rec);
}

// Options of the VRML scene writer, which takes plain arguments.
struct vrml_args_struc {
  // given records that one of these options was on the command line, whatever its value, so that
  // run_write can refuse them for other formats. The initial values draw both sides, without pins,
  // with inactive components and with reference designators as labels.
  int side = 0;
  bool pins = false, active_only = false, given = false;
  int label_mode = 0;
} vrml_args;

// The scene "<prefix><job>-<step>.wrl<suffix>" in the output folder.
int vrml_write(const tav_out_params_struc *out, int) {
  const char *name = tav__serv_file_name(out, "wrl");
  // A null name has to stop here, because the path is built by appending it to a string.
  if (!name) throw tavtool::failure{1, "vrml: no file name can be formed for the step (prefix or suffix)"};
  std::string path = std::string(out->dir_path) + "/" + name;
  return tav__vrml_output(out->stpid, vrml_args.side, vrml_args.pins, path.c_str(), vrml_args.label_mode,
                          vrml_args.active_only);
}

// The SMD optimiser takes the job, the --step text as a pattern of step
// names and the folder with its separator; every matching step gives
// OUT/<job>-<step>.top and .bottom.
std::string smdopt_pattern;
// The steps are matched here before the writer is called, so a pattern that fits no step gives an
// error that names the job and the pattern. The pattern comes through smdopt_pattern, which
// run_write must set first, because the record holds a step id and not the text.
int smdopt_write(const tav_out_params_struc *out, int jobid) {
  char **names = nullptr;
  int count = 0, matches = 0;
  if (dml__data_list(jobid, DML_ENT_TYPE_STP, 0, 0, 0, &names, &count) == 0)
    for (int i = 0; i < count; i++) matches += gen__str_cmp_w(names[i], smdopt_pattern.c_str());
  // The list is released before the throw below, which would otherwise leak it.
  gen__str_list_text_free(names, count);
  char job_name[DML_NAME_LEN + 1] = "";
  dml__data_id2name(jobid, job_name);
  // Only zero or non-zero matters in matches. With '*' every step adds to it, and one match is
  // enough to go on.
  if (!matches) throw tavtool::failure{1, "smdopt: no step of job " + std::string(job_name) + " matches " + smdopt_pattern};
  // The writer takes the folder with its separator, so the slash is added here and not left to the
  // record.
  std::string dir = std::string(out->dir_path) + "/";
  return tav__smdopt_write(job_name, smdopt_pattern.c_str(), dir.c_str(), out->comp_mode);
}

// The DPF writer sets `flatten` in the record it is handed.
int dpf_write(const tav_out_params_struc *out, int) {
  // As in rout_write, the writer changes a copy and the caller's record stays as it was filled.
  tav_out_params_struc rec = *out;
  return tav__dpf_write(&rec);
}

// The order of the rows is the order in the help text and in the list of known formats. Names must
// be unique, since find_format returns the first match. A new row needs a writer or an adapter,
// and its units field decides whether --units is accepted and where it goes.
const write_format_struc write_formats[] = {
    {"ict", -1, tav__netlist_write, nullptr, WRITE_UNITS_ASSEMBLY, ict_nothing_selected,
     "ICT netlists (CSV, tabulated, XML): --opt ict_order=3|4|5 --opt ict_formats=CTX"},
    {"gencad", TAV_FORMAT_GENCAD, tav__gencad_write, nullptr, WRITE_UNITS_ASSEMBLY, nullptr,
     "GenCAD 1.4 board or panel and board files: --opt surface_holes=0|1|2 (GenCAD's meaning, not Zomt's: "
     "surfaces with holes as 0 polygons, 1 filled, 2 hole-free pieces), inner_layers=1, skip_none_net=1, "
     "board_artwork=1|3, user_attributes=1, mech_mode=N, bottom_rot_reverse=1, bottom_mirror_invert=1, comp_mode=N, "
     "comp_origin_mode=N; --set tav_gencad_ign_comp_pad=1..4"},
    {"idf", TAV_FORMAT_IDF, tav__idf_write, nullptr, WRITE_UNITS_ASSEMBLY, nullptr,
     "IDF board or panel (.emn) and library (.emp) files: --opt version=2.0|3.0 (empty: 2.0), "
     "--opt comp_mode=N, --opt comp_origin_mode=1 (package centroid as origin)"},
    {"zomt", TAV_FORMAT_ZOMT, tav__zomt_write, nullptr, WRITE_UNITS_ASSEMBLY, nullptr,
     "Zomt test and assembly file <job>-<step>_zomt.asc: --opt surface_holes=0|1 (Zomt's meaning: 0 hole-free "
     "pieces, 1 polygons), inner_layers=0|1|2 (LAYER records: 0 outer layers only, 1 every layer, 2 no power and "
     "ground layers), comp_mode=N, comp_origin_mode=N; ZOMT_NONE_EQ_0=0|1|2 in the "
     "environment numbers the $NONE$ net"},
    {"ipc356", TAV_FORMAT_IPC356, tav__net_write_ipc, nullptr, WRITE_UNITS_NET, net_nothing_selected,
     "IPC-D-356 netlists: --opt net_types=1..15 (--units inch|mm); --opt net_options=1 complex test points, "
     "16 drill-layer analysis, 17 both; --opt net_ar_drill_limit=N annular-ring points of larger holes"},
    {"ntd", TAV_FORMAT_NTDIPC356, tav__net_write_ntd_ipc, nullptr, WRITE_UNITS_NET, net_nothing_selected,
     "IPC-D-356 and NTD netlists (.ipc, then .ntd, per netlist): --opt net_types=1..15 (NTD files: inch only); "
     "--opt net_options as for ipc356"},
    {"tti", TAV_FORMAT_TTI, tav__net_write_tti_ipc_format_4, nullptr, WRITE_UNITS_NET, net_nothing_selected,
     "TTI format 4 netlists (.f04: records with TTI tails, then C$T shape records; inch only): "
     "--opt net_types=1..15, --opt net_options as for ipc356"},
    {"wessel", TAV_FORMAT_WESSEL, nullptr, rout_write, WRITE_UNITS_NONE, nullptr,
     "Wessel rout programs, one per --layer (rout layers only), named PREFIX LAYER SUFFIX",
     "rout layers to write"},
    {"posalux", TAV_FORMAT_POSALUX, nullptr, rout_write, WRITE_UNITS_NONE, nullptr,
     "Posalux rout programs, one per --layer (rout layers only), named PREFIX LAYER SUFFIX",
     "rout layers to write"},
    {"trudrill", TAV_FORMAT_TRUDRL, nullptr, rout_write, WRITE_UNITS_NONE, nullptr,
     "TruDrill rout programs, one per --layer (rout layers only), named PREFIX LAYER SUFFIX",
     "rout layers to write"},
    {"dpf", TAV_FORMAT_DPF, nullptr, dpf_write, WRITE_UNITS_NONE, nullptr,
     "DPF command files in inches, one per --layer, named PREFIX LAYER SUFFIX (nested steps as blocks "
     "unless --opt flatten=1, or a layer has a datum layer.f_trans.x/y or a scale); --opt layer.x_shift=N, "
     "layer.y_shift=N move the layers"},
    {"excimg", TAV_FORMAT_EXCI, tav__exci_write, nullptr, WRITE_UNITS_NONE, nullptr,
     "\"Excellon .Img\" image set DIR/PREFIX JOB SUFFIX/ holding JOB.apt, STEP.img (the --layer layers in order, "
     "one layer number per polarity run) and a file per sub-image aperture; --opt surface_fill=1 --opt fill_value=N "
     "fill surfaces; rounds and squares above 1000 mils are written as their fill (with --opt aper_mode=1 the "
     "traversal's fill of fill_value); --site SITE gives hooks/out_const "
     "and hooks/excimg/get_layers, hooks/excimg/get_apers",
     "layers of the step image"},
    {"image", TAV_FORMAT_IMAGE, tav__img_write, nullptr, WRITE_UNITS_NONE, nullptr,
     "\"Image\" archive DIR/PREFIX JOB SUFFIX of the step as one pcb with the --layer layers (flashes, vectors, "
     "texts as records with --set out_img_text_control=1, else strokes); rounds up to 199 mils and squares up to "
     "2000 mils are standard apertures, --opt aper_mode=1 fills larger ones; other rounds and squares and every "
     "symbol become APERTURE objects numbered from 419; surfaces, also those of symbols, need --opt surface_fill=1 "
     "--opt fill_value=N; rout layers are edit files of rout holes, lines and arcs with their chains (round tools "
     "only, surfaces of one island as their edges); the job's image count names generated symbols; a step with "
     "step-and-repeat is a panel of its placed steps' pcbs (--set tav_img_pnl_no_off=1 keeps negative "
     "coordinates unshifted, --set tav_img_use_plotprms=1 adds the panel layers' plot parameters)",
     "layers of the pcb"},
    {"hpgl1", TAV_FORMAT_HPGL1, tav__hpgl_write, nullptr, WRITE_UNITS_NONE, nullptr,
     "HP-GL plot files, one per --layer, named PREFIX LAYER SUFFIX: --opt plot_params=1 with size_mode=0..11, "
     "plot_orient=0|1|2, plot_title_mode=0..3, plot_title=TEXT, plot_width/plot_height=INCH, plot_factor=N; "
     "--opt use_include_file=1 --opt include_file=PATH; --set out_hpgl_add_frame=0, --set out_hpgl_eof=1"},
    {"hpgl2", TAV_FORMAT_HPGL2, tav__hpgl_write, nullptr, WRITE_UNITS_NONE, nullptr,
     "HP-GL/2 plot files with 256 pens by colour; the options of hpgl1"},
    {"rpd", TAV_FORMAT_RPD, tav__rpd_write, nullptr, WRITE_UNITS_NONE, nullptr,
     "RPD plotter job: a features file PREFIX LAYER SUFFIX per --layer, run through the translator "
     "<epath>/rpd/rpd.exe (--set epath=DIR, else the site folder) into LAYER.rpd, and the job file JOB.prm: "
     "--opt film_size=24000x28000 (mils) --opt resolution=N, rpd_film_info1/2=TEXT, rpd_image_info2/3=N, "
     "layer.hw_flag=1, fill_value=N; --site SITE gives hooks/out_const (a line \"RPD polarity_level 2 1 1\"); "
     "HALVERN_RPD_BREAK_SURFACE=N and GERBER_PLOT_SERVER in the environment",
     "layers of the plotter job"},
    {"vrml", -1, nullptr, vrml_write, WRITE_UNITS_NONE, nullptr,
     "VRML 1.0 scene <job>-<step>.wrl: --side 1 (top), 2 (bottom) or 0 (both), --pins, --label-mode 0..3 "
     "(0 reference designator, 1 part number, 2 package, 3 both), --active-only"},
    {"smdopt", -1, nullptr, smdopt_write, WRITE_UNITS_NONE, nullptr,
     "SMD placement-optimiser files <job>-<step>.top and .bottom for every step matching --step (a pattern, "
     "'*' every step): --opt comp_mode=N (0 every component, else placed ones only)"},
    {"cxf", TAV_FORMAT_CXF, cxf_write, nullptr, WRITE_UNITS_ASSEMBLY, nullptr,
     "CXF component file <prefix><job>.cxf<suffix> of the step (--units as the scale; none: microns)"},
    {"atf", TAV_FORMAT_ATF, atf_write, nullptr, WRITE_UNITS_NET, net_nothing_selected,
     "ATF test files, one per netlist: --opt net_types=1..15 (--units inch|mm), --opt net_decimals=N "
     "(file units of 10^-N inch or mm; negative: 3)"},
    {"bsl", TAV_FORMAT_BSL, bsl_write, nullptr, WRITE_UNITS_NET, net_nothing_selected,
     "BSL test files <netlist>.ris with net adjacency: --opt net_types=1..15 (--units inch|mm), --opt "
     "net_options=4 (through-hole middle points as plain points), --opt net_ar_drill_limit=N; --set out_bsl_mid=0 "
     "leaves out middle points"},
};

// The command-line parser fills this before run_write starts. Repeated --layer and --opt options
// collect in the vectors in the order given, and that order is kept when they go into the record.
struct write_args {
  std::string format, job, step, dir, prefix, suffix, units;
  std::vector<std::string> layers, opts;
} args;

[[noreturn]] void fail(const std::string &msg) { throw tavtool::failure{1, msg}; }

// The reference returned points into the constant table, so it stays valid for the whole run. An
// unknown name does not return: fail throws with the list of known formats.
const write_format_struc &find_format(const std::string &name) {
  for (const auto &f : write_formats)
    if (name == f.name) return f;
  std::string known;
  for (const auto &f : write_formats) known += std::string(known.empty() ? "" : ", ") + f.name;
  fail("unknown output format " + name + " (known: " + known + ")");
}

// The job opened by the command, closed (not deleted) when the command ends.
struct open_job_guard {
  // A value of -1 means that nothing is open. The destructor then does nothing, so the guard can
  // be declared before the job is opened and still closes it on every way out, including a throw.
  int id = -1;
  ~open_job_guard() {
    if (id > 0) dml__data_close_no_delete(id);
  }
};

int open_step(open_job_guard &job, const std::string &job_name, const std::string &step_name) {
  // The id goes into the guard before the step is looked up, so the job is closed even when the
  // step turns out to be missing.
  int jobid = job.id = tavtool::open_job_or_fail(job_name);
  int stpid = -1, exists = 0;
  if (dml__data_exists(DML_ENT_TYPE_STP, step_name.c_str(), jobid, 0, &exists, &stpid) != 0 || !exists)
    fail("no step " + step_name + " in job " + job_name);
  return stpid;
}

// The size counts the terminating zero: a field of 64 bytes takes 63 characters. A longer text is
// refused and never cut, because a shortened folder or layer name would mean something else.
void set_text(char *field, size_t size, const std::string &value, const char *what) {
  if (value.size() + 1 > size) fail(std::string(what) + " is longer than " + std::to_string(size - 1));
  std::memcpy(field, value.c_str(), value.size() + 1);
}

// --units of a test or netlist writer: inch (0) or millimetres (1).
int net_units(const std::string &text) {
  // The shared word table also holds units that these writers cannot use. Its choice is therefore
  // translated to inch or millimetres, and any other known word fails in the same way as an
  // unknown one. The digits 0 and 1 are taken as they are.
  int choice = -1;
  for (int i = 0; i < tav_out_num_unit_words; i++)
    if (gen__str_cmp_nc(text.c_str(), tav_out_unit_words[i].word) == 0) choice = tav_out_unit_words[i].choice;
  if (choice == TAV_OUT_UNITS_INCH || text == "0") return TAV_UNITS_INCH;
  if (choice == TAV_OUT_UNITS_MM || text == "1") return TAV_UNITS_MM;
  fail("bad units for " + args.format + ": " + text + " (inch or mm)");
}

// A word from the table wins; only then is the text tried as the number of a choice.
int units_choice(const std::string &text) {
  for (int i = 0; i < tav_out_num_unit_words; i++)
    if (gen__str_cmp_nc(text.c_str(), tav_out_unit_words[i].word) == 0) return tav_out_unit_words[i].choice;
  char *end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  // The whole text must be a number: "5x" stops at the x and is refused, and empty text has no
  // digits at all. The range is checked while the value is still a long, so a huge number cannot
  // wrap into a valid choice when it is cast.
  if (end == text.c_str() || *end || v < 0 || v >= TAV_OUT_NUM_UNITS) fail("bad units: " + text);
  return (int)v;
}

// Runs the command in a fixed order: find the format, open the job, fill the record from the plain
// options, apply --opt, check that something is selected, then write and report. Every refusal
// before the writer call leaves by a throw, and the job guard closes the job in each case.
void run_write() {
  const write_format_struc &fmt = find_format(args.format);
  // Tested before the job is opened, so a stray option costs no job access.
  if (vrml_args.given && args.format != "vrml")
    fail(args.format + ": --side, --pins, --label-mode and --active-only are taken by vrml only");
  // Value initialisation zeroes the record. A field that no option sets reaches the writer as 0 or
  // as empty text.
  tav_out_params_struc out{};
  out.format = fmt.format;
  open_job_guard job;
  // No step is looked up on this branch, so out.stpid stays 0 and the text of --step travels in
  // smdopt_pattern.
  if (fmt.adapter == smdopt_write) {   // --step is a pattern of the writer's own
    job.id = tavtool::open_job_or_fail(args.job);
    smdopt_pattern = args.step;
  } else {
    out.stpid = open_step(job, args.job, args.step);
  }
  set_text(out.dir_path, sizeof out.dir_path, args.dir, "--dir");
  set_text(out.prefix, sizeof out.prefix, args.prefix, "--prefix");
  set_text(out.suffix, sizeof out.suffix, args.suffix, "--suffix");
  if (!args.units.empty()) {
    if (fmt.units_field == WRITE_UNITS_NONE)
      fail(args.format + ": --units is not taken (the program is written in the units of its format)");
    // The same word goes to different fields: "mm" sets net_units for atf but units for gencad.
    if (fmt.units_field == WRITE_UNITS_NET) out.net_units = net_units(args.units);
    else out.units = units_choice(args.units);
  }
  // This vector owns the layers that out.lyrs points to. It has its final size from the start and
  // must not grow after the pointer is taken, and it has to outlive the writer call.
  std::vector<tav_out_lyr_struc> lyrs(args.layers.size());
  for (size_t i = 0; i < args.layers.size(); i++)
    set_text(lyrs[i].name, sizeof lyrs[i].name, args.layers[i], "--layer");
  out.lyrs = lyrs.empty() ? nullptr : lyrs.data();
  out.num_lyrs = (int)lyrs.size();
  // These are applied after the options above and in the order given. The checks that something is
  // selected must follow this loop, since they read fields that are set here.
  for (const auto &opt : args.opts) {
    // The split is at the first '=', so a value may contain more of them: "plot_title=A=B" sets
    // plot_title to "A=B".
    size_t eq = opt.find('=');
    if (eq == std::string::npos) fail("expected FIELD=VALUE: " + opt);
    std::string field = opt.substr(0, eq), value = opt.substr(eq + 1);
    int status;
    // rfind with position 0 tests only the start of the text. The 6 below is the length of
    // "layer.", so "layer.x_shift" passes "x_shift" on.
    if (field.rfind("layer.", 0) == 0) {
      // With no --layer there is nothing to set the field on, so the option is refused instead of
      // being silently dropped. Otherwise the value goes to every layer, and the first failing
      // status is kept and stops further calls.
      status = lyrs.empty() ? TAV_OUT_ERR_FIELD : 0;
      for (auto &l : lyrs)
        if (!status) status = tav__out_set_lyr_field(&l, field.c_str() + 6, value.c_str());
    } else {
      status = tav__out_set_field(&out, field.c_str(), value.c_str());
    }
    // The status for an unknown field is told apart first; every other non-zero status is reported
    // as a bad value.
    if (status == TAV_OUT_ERR_FIELD) fail("unknown field " + field);
    if (status) fail("bad value for " + field + ": " + value);
  }
  if (fmt.nothing_selected)
    if (const char *why = fmt.nothing_selected(out)) fail(args.format + ": " + why);
  if (fmt.layers_needed && out.num_lyrs == 0)
    fail(args.format + ": nothing selected: give the " + fmt.layers_needed + " with --layer");
  // The list of written files and the last user error are state kept by the library. Clearing both
  // just before the call makes sure that what is reported below comes from this writer.
  tav__serv_clear_written();
  gen__err_ext_clear();
  // The adapters take the job id as well, though only smdopt_write uses it; the others find what
  // they need in the record.
  int status = fmt.adapter ? fmt.adapter(&out, job.id) : fmt.write(&out);
  // The list ends at the first null. It is printed before the status is looked at, so files
  // written by a run that later failed are still named.
  for (int i = 0; const char *path = tav__serv_written_file(i); i++) std::cout << path << "\n";
  if (status) {
    // The failure line names the file and the reason (the last user error
    // raised on the way), whether or not the log reaches stderr.
    std::string msg = args.format + " output failed with status " + std::to_string(status);
    // A code of 0 means that no user error was raised, and then the general text for the status is
    // used.
    if (gen__err_ext_last_code() != 0) msg += ": " + std::string(gen__err_ext_get(0));
    else msg += std::string(": ") + gen__err_mess(status);
    throw tavtool::failure{1, msg};
  }
}

tavtool::registrar reg([](CLI::App &app) {
  std::string help = "write a step in an output format; FORMAT is one of:";
  // The help is built from the table, so a new row appears here without further work.
  for (const auto &f : write_formats) help += std::string("\n  ") + f.name + "  " + f.help;
  auto *cmd = app.add_subcommand("write", help);
  cmd->add_option("FORMAT", args.format, "output format")->required();
  cmd->add_option("--job", args.job, "job name")->required();
  cmd->add_option("--step", args.step, "step name")->required();
  cmd->add_option("--dir", args.dir, "output directory")->required();
  cmd->add_option("--layer", args.layers, "output layer (repeatable)");
  cmd->add_option("--prefix", args.prefix, "text before each file name");
  cmd->add_option("--suffix", args.suffix, "text after each file's extension");
  cmd->add_option("--units", args.units,
                  "units: INCH, THOU, MIL10, MIL100, CM, MM, MM10, MM100, MICRO, TNM or 0..10 (ict, gencad, idf, zomt); "
                  "inch or mm (ipc356, ntd, tti, atf, bsl)");
  cmd->add_option("--opt", args.opts, "record field FIELD=VALUE (layer.FIELD for every layer)");
  // CLI11 calls this for each value it receives, so "--side 0" counts as given although it equals
  // the default. Comparing the fields with their defaults could not tell the two apart.
  auto given = [](auto) { vrml_args.given = true; };
  cmd->add_option("--side", vrml_args.side, "vrml: components of side 1 (top), 2 (bottom), else both")->each(given);
  cmd->add_flag("--pins", vrml_args.pins, "vrml: draw the pins and shrink the bodies")->each(given);
  cmd->add_option("--label-mode", vrml_args.label_mode,
                  "vrml: labels 0 reference designator, 1 part number, 2 package, 3 both")->each(given);
  cmd->add_flag("--active-only", vrml_args.active_only, "vrml: leave out inactive components")->each(given);
  cmd->callback(run_write);
});

} // namespace
