// The report generator's side of report requests: the table of subjects with
// their elements, and the request record's set-up and release. Reading the
// request files is the request reader's (tav_repgen).
#include "dml/dml.h"
#include "gen/gen.h"

namespace {

// Here and in the tables below, the row of null pointers marks the end. The lists are handed out
// without a count, so a new element must go before that row.
const dml_repgen_elem_def_struc component_elems[] = {
    {"REF", "reference designator"},
    {"PART", "part name"},
    {"PACKAGE", "package name"},
    {"SIDE", "board side"},
    {"X", "x position"},
    {"Y", "y position"},
    {"ROTATION", "rotation angle"},
    {"MIRROR", "mirrored or not"},
    {"PINS", "number of pins"},
    {nullptr, nullptr},
};
const dml_repgen_elem_def_struc net_elems[] = {
    {"NAME", "net name"},
    {"PINS", "number of component pins"},
    {"VIAS", "number of vias"},
    {"TYPE", "net type"},
    {nullptr, nullptr},
};
const dml_repgen_elem_def_struc layer_elems[] = {
    {"NAME", "layer name"},
    {"TYPE", "layer type"},
    {"CONTEXT", "layer context"},
    {"POLARITY", "layer polarity"},
    {"SIDE", "layer side"},
    {"ROW", "matrix row"},
    {nullptr, nullptr},
};
// Each subject points to its own element list, and both levels are walked to their null row.
const dml_repgen_subject_def_struc subjects[] = {
    {"COMPONENT", component_elems},
    {"NET", net_elems},
    {"LAYER", layer_elems},
    {nullptr, nullptr},
};

} // namespace

extern "C" {

// Whatever the record held is overwritten, not released, so a filled record must go through
// dml__repgen_free_template instead. The indices start at -1, since 0 is a valid position.
int dml__repgen_init_template(rep_req *req) {
  if (!req) return DML_ERR_ARG;
  *req = rep_req{};
  req->subject = -1;
  req->p_index = -1;
  req->s_index = -1;
  return 0;
}

// Expects a record that was set up by dml__repgen_init_template, so that unset pointers are null.
int dml__repgen_free_template(rep_req *req) {
  if (!req) return DML_ERR_ARG;
  gen__mem_free(req->title_format, 1, __FILE__, __LINE__);
  gen__mem_free(req->line_format, 1, __FILE__, __LINE__);
  gen__mem_free(req->patterns, 1, __FILE__, __LINE__);
  // The condition texts go first, because they are reached through the array freed after the loop.
  for (int i = 0; req->conditions && i < req->conditions_num; i++)
    gen__mem_free(req->conditions[i].cond, 1, __FILE__, __LINE__);
  gen__mem_free(req->conditions, 1, __FILE__, __LINE__);
  // Resetting the record clears the freed pointers and leaves it ready for reuse.
  return dml__repgen_init_template(req);
}

int dml__repgen_get_subject_def(const dml_repgen_subject_def_struc **list) {
  if (!list) return DML_ERR_ARG;
  *list = subjects;
  return 0;
}

} // extern "C"
