// "tav layer type JOB LAYER TYPE": gives a layer's matrix row a layer type
// ("rout", "drill", "signal" ...), adding the row when the layer has none,
// and saves the job; so that a translated NC layer can be marked rout.
#include <cstring>
#include <iostream>
#include <string>

#include "cmd_job.h"
#include "commands.h"
#include "dml/dml.h"
#include "gen/gen.h"

namespace {

// Sets the layer type in the matrix row of one layer and saves the job. The type name is first
// turned into a bit, then the job is opened as writer and the row is looked up by layer name. If
// there is no row, one is added, provided that some step really has such a layer. The three
// arguments reach the callback through file-level variables, and errors are thrown as failures
// with exit code 1.
std::string job_name, layer_name, type_name;

[[noreturn]] void fail(const std::string &msg) { throw tavtool::failure{1, msg}; }

int type_bit(const std::string &name) {
  std::string known;
  for (int i = 0; i < 13; i++) {
    // The position in the name table gives the bit: the third name, i = 2, returns 4. The names
    // passed on the way are collected for the error text, which is complete once the loop has run
    // out.
    if (gen__str_cmp_nc(name.c_str(), dml_lyr_type_names[i]) == 0) return 1 << i;
    known += std::string(i ? ", " : "") + dml_lyr_type_names[i];
  }
  fail("unknown layer type " + name + " (known: " + known + ")");
}

// Whether some step of the job has a layer of that name.
bool layer_in_job(int job, const char *name) {
  dml_id_list kids{};
  dml_prop_struc c[] = {{"children", &kids}};
  dml__data_getv(job, c, 1);
  bool found = false;
  for (int k = 0; k < kids.num && !found; k++) {
    int exists = 0, id = 0;
    // The existence flag is needed besides the status, since a call that returns 0 may still
    // report no such layer.
    if (dml_id_ok(kids.ids[k], DML_ENT_TYPE_STP) &&
        dml__data_exists(DML_ENT_TYPE_LYR, name, kids.ids[k], 0, &exists, &id) == 0 && exists)
      found = true;
  }
  gen__mem_free(kids.ids, 1, __FILE__, __LINE__);
  return found;
}

void run_type() {
  // Checked before the writer role is taken and the job opened, so a mistyped type touches nothing
  // in the database.
  int type = type_bit(type_name);
  dml__db_set_writer(1);
  int job = tavtool::open_job_or_fail(job_name);
  // This limit also protects the copy of the name into the new row further down.
  if (layer_name.size() > DML_NAME_LEN) fail("no layer " + layer_name + " in job " + job_name);
  int lst = -1, found = 0;
  lst_elem e{};
  if (dml__lst_get_lstid(job, &lst) || dml__lst_lyr_name2struc(lst, layer_name.c_str(), &e, &found))
    fail(std::string("cannot read the matrix of job ") + job_name + ": " + dml_last_error());
  if (!found) {
    if (!layer_in_job(job, layer_name.c_str())) fail("no layer " + layer_name + " in job " + job_name);
    int row = -1;
    if (dml__lst_add_row2(lst, &row)) fail(std::string("cannot add a matrix row: ") + dml_last_error());
    // The failed lookup may have left something in e, so it is cleared before the new row is
    // described.
    e = lst_elem{};
    e.type = DML_LST_ROW;
    e.row = row;
    e.u.lyr.context = DML_CTX_BOARD;
    std::memcpy(e.u.lyr.name, layer_name.c_str(), layer_name.size() + 1);
  }
  // For an existing row the other fields go back just as they were read; only the type changes.
  e.u.lyr.type = type;
  // The save runs only if the row was set, so a refused row is not written out.
  if (dml__lst_set(lst, &e) || dml__data_save(job))
    fail("cannot set the type of layer " + layer_name + ": " + dml_last_error());
  if (!tavtool::g().quiet) std::cout << layer_name << " " << type_name << "\n";
}

tavtool::registrar reg([](CLI::App &app) {
  auto *layer = app.add_subcommand("layer", "layers of a job");
  layer->require_subcommand(1);
  auto *type = layer->add_subcommand("type", "give a layer's matrix row a layer type (the row is added when missing)");
  type->add_option("JOB", job_name, "job name")->required();
  type->add_option("LAYER", layer_name, "layer name")->required();
  type->add_option("TYPE", type_name, "layer type: signal, power_ground, mixed, solder_mask, silk_screen, "
                                      "solder_paste, drill, rout, document, mask, dielectric, "
                                      "conductive_paste, components")
      ->required();
  type->callback(run_type);
});

} // namespace
