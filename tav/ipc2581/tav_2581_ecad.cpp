// "Ecad" of the IPC-2581 writer: the CadHeader, one Layer per matrix layer
// (a Span for drill and rout layers) and one Step per step with its Datum,
// Profile and StepRepeat list. Packages, components and nets are in
// tav_2581_eda.cpp, layer features in tav_2581_feat.cpp.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dml/dml.h"
#include "gen/gen.h"
#include "ipc2581/tav_2581_int.h"

namespace {
// Indexed by the number of the highest bit set in a layer's type, so the order is tied to those
// bits and to the ROW_ constants below. Type 4096 is bit 12 and gives COMPONENT.
const char *const layer_function_dictionary[] = {
    "SIGNAL", "PLANE", "MIXED", "SOLDERMASK", "SILKSCREEN", "SOLDERPASTE", "DRILL", "ROUT",
    "DOCUMENT", "CONDUCTIVE_ADHESIVE", "DIELCORE", "CONDUCTOR", "COMPONENT"};
// Indexed by the highest bit of the side mask; write_layers sends a row outside 0 to 3 to NONE.
const char *const side_dictionary[] = {"TOP", "BOTTOM", "INTERNAL", "NONE"};
const char *const polarity_dictionary[] = {"POSITIVE", "NEGATIVE"};

// Rows of layer_function_dictionary that write_layers treats apart. They must move with the table.
enum { ROW_DRILL = 6, ROW_ROUT = 7, ROW_DIEL = 10 };

// Returns the number of the highest bit set among bits 0 to 30, because a later hit overwrites an
// earlier one: 64 gives 6 and 5 gives 2. Zero gives -1, which callers must handle before using it
// as an index.
int high_bit(int v) {
  int row = -1;
  for (int i = 0; i < 31; i++)
    if (v & (1 << i)) row = i;
  return row;
}

// Divides in double so that the fraction of a unit survives. It reads out_state, which must be set
// up before any section is written.
double len(long long v) { return static_cast<double>(v) / out_state->units_factor; }

// An angle in the schema's angleType: at most three digits, two of them
// decimals, below 360.
std::string angle_text(double deg) {
  // fmod keeps the sign of its argument, so -450 becomes -90 here and 270 after the next line.
  deg = std::fmod(deg, 360.0);
  if (deg < 0) deg += 360.0;
  // The limits sit below 100 and 10 because rounding can add a digit: 9.996 with two decimals
  // would print as 10.00, four digits, but with one it prints as 10.0.
  int decimals = deg >= 99.5 ? 0 : deg >= 9.95 ? 1 : 2;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, deg);
  // Rounding can climb back to the full turn: 359.7 prints as "360", which is outside the range,
  // so it is written as 0.
  if (std::atof(buf) >= 360.0) std::snprintf(buf, sizeof buf, "0");
  std::string s = buf;
  // Zeros are cut only behind a decimal point; without this test "270" would shrink to "27".
  // "90.0" loses its zero here and its point below.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

// The flag picks the message number only; the text and the returned status are the same for both
// ends. Returning the status lets write_span log and fail in one statement.
int missing_layer(const char *name, bool start) {
  if (start)
    gen__log_write_severity("ERROR", GEN_MSG("tav_2581", 3981, "layer does not exist - %s"), name);
  else
    gen__log_write_severity("ERROR", GEN_MSG("tav_2581", 3990, "layer does not exist - %s"), name);
  gen__err_ext(I2581W_ERR_NO_LAYER, "layer does not exist - %s", name);
  return I2581W_ERR_NO_LAYER;
}

// The element at row, moved one row by step when it is a component row.
int span_end(int lstid, int row, int step, std::string &name) {
  lst_elem e{};
  GEN_TRY(dml__lst_get_struc(lstid, row, 0, &e));
  // 4096 is the COMPONENT bit. write_span passes 1 for the start and -1 for the end, so both move
  // inwards: a start on component row 1 takes the name of row 2.
  if (e.u.lyr.type == 4096) GEN_TRY(dml__lst_get_struc(lstid, row + step, 0, &e));
  name = e.u.lyr.name;
  return 0;
}

// Finds the two end rows in two ways, by the names stored in the layer and then by the copper
// rows, which win when both are known. The Span is written only after both ends have names, so a
// failed lookup leaves no half-written element.
int write_span(int lstid, const lst_elem &elem) {
  lst_elem found_elem{};
  int found = 0, from = 0, to = 0;
  // Named ends must be rows of the matrix.
  if (elem.u.lyr.start_name[0]) {
    GEN_TRY(dml__lst_lyr_name2struc(lstid, elem.u.lyr.start_name, &found_elem, &found));
    if (!found) return missing_layer(elem.u.lyr.start_name, true);
    from = found_elem.row;
  }
  if (elem.u.lyr.end_name[0]) {
    GEN_TRY(dml__lst_lyr_name2struc(lstid, elem.u.lyr.end_name, &found_elem, &found));
    if (!found) return missing_layer(elem.u.lyr.end_name, false);
    to = found_elem.row;
  }
  int copper = 0;
  GEN_TRY(dml__lst_lyr_num(lstid, nullptr, 7, 1, -1, &copper));
  if (copper != 0) {
    int f = 0, t = 0;
    GEN_TRY(dml__lst_lyr_get_start_end_copper_rows(lstid, &elem, &f, &t));
    // The pair is replaced as a whole or not at all, so a span does not mix a named row with a
    // computed one.
    if (f > 0 && t > 0) {
      from = f;
      to = t;
    }
  }
  // Zero still means that neither way gave a row. The start is reported first when both are
  // lacking.
  if (from <= 0 || to <= 0) return missing_layer(from <= 0 ? elem.u.lyr.start_name : elem.u.lyr.end_name, from <= 0);
  std::string from_name, to_name;
  GEN_TRY(span_end(lstid, from, 1, from_name));
  GEN_TRY(span_end(lstid, to, -1, to_name));
  GEN_TRY(ipc2581w_start_elem("Span", 4));
  return ipc2581w_printf(" %s=\"%s\" %s=\"%s\"/%c\r\n", "fromLayer", ipc2581w_esc(from_name.c_str()).c_str(),
                         "toLayer", ipc2581w_esc(to_name.c_str()).c_str(), '>');
}

int write_layers() {
  if (out_state->lyr_num < 1) return 0;
  int lstid = 0;
  GEN_TRY(dml__lst_get_lstid(out_state->jobid, &lstid));
  for (int i = 0; i < out_state->lyr_num; i++) {
    const ipc2581w_lyr_struc &l = out_state->lyr_info[i];
    int side = 0;
    GEN_TRY(dml__lst_lyr_get_side(lstid, l.lyr_name, &side));
    // A mask with several bits takes the highest one, and a mask of zero gives -1, which ends up
    // as NONE.
    int srow = high_bit(side);
    if (srow < 0 || srow > 3) srow = 3;
    int frow = high_bit(l.elem.u.lyr.type);
    // Keeps the index inside the 13 entries of the table. A type of zero gives -1 and fails here.
    GEN_CHECK(frow >= 0 && frow <= 12, I2581W_ERR_CHECK);
    const char *function = layer_function_dictionary[frow];
    // The type bit does not tell core from prepreg, so the table's DIELCORE is replaced according
    // to diel_type.
    if (frow == ROW_DIEL && l.elem.u.lyr.diel_type == DML_DIEL_PREPREG) function = "DIELPREG";
    int pol = l.elem.u.lyr.polarity ? 1 : 0;
    GEN_TRY(ipc2581w_start_elem("Layer", 3));
    GEN_TRY(ipc2581w_printf(" name=\"%s\" side=\"%s\" polarity=\"%s\" layerFunction=\"%s\"",
                            ipc2581w_esc(l.lyr_name).c_str(), side_dictionary[srow], polarity_dictionary[pol],
                            function));
    // Other layers have no child, so their tag closes itself. Drill and rout layers leave it open
    // for the Span and need the closing tag below.
    if (frow != ROW_DRILL && frow != ROW_ROUT) {
      GEN_TRY(ipc2581w_printf("/%c\r\n", '>'));
      continue;
    }
    GEN_TRY(ipc2581w_printf("%c\r\n", '>'));
    GEN_TRY(write_span(lstid, l.elem));
    GEN_TRY(ipc2581w_close_tag("Layer", 3));
  }
  return 0;
}

int write_datum(int stpid) {
  int x = 0, y = 0;
  // The table holds the addresses of x and y, so one call fills both.
  dml_prop_struc props[] = {{"x_datum", &x}, {"y_datum", &y}};
  GEN_TRY(dml__data_getv(stpid, props, 2));
  GEN_TRY(ipc2581w_start_elem("Datum", 4));
  return ipc2581w_printf(" x=\"%.12lf\" y=\"%.12lf\"/%c\r\n", len(x), len(y), '>');
}

int write_profile(int stpid) {
  GEN_CHECK(dml_id_ok(stpid, DML_ENT_TYPE_STP), I2581W_ERR_CHECK);
  mat_cont_struc *cont = nullptr;
  dml_feat_struc feature{};
  GEN_TRY(dml__stp_prf_get_poly(stpid, &cont, &feature));
  // A step without a profile is no error, but the feature must still be released.
  if (!cont) {
    dml__f_free(&feature, 1);
    return 0;
  }
  // The profile's first island is its outline; cutouts are not written.
  const mat_cont_struc *poly = nullptr;
  int cursor = 0;
  int s = mat__cont_get_next_poly(cont, &cursor, &poly);
  if (!s && poly) {
    // The status is passed along instead of returning early, so that the feature is freed
    // whichever call fails.
    s = ipc2581w_open_tag("Profile", 4);
    if (!s) s = ipc2581w_open_tag("Polygon", 5);
    if (!s) s = ipc2581w_write_poly_steps(poly);
    if (!s) s = ipc2581w_close_tag("Polygon", 5);
    if (!s) s = ipc2581w_close_tag("Profile", 4);
  }
  dml__f_free(&feature, 1);
  return gen__log_status_check(s, __FILE__, __LINE__);
}

int write_step_repeats(int stpid) {
  dml_sr_list sr{};
  dml_prop_struc props[] = {{"sr", &sr}};
  GEN_TRY(dml__data_getv(stpid, props, 1));
  int s = 0;
  for (int i = 0; i < sr.num && !s; i++) {
    const step_sr_row &r = sr.rows[i];
    char child[DML_NAME_LEN + 1] = "";
    s = dml__data_id2name(r.stpid, child);
    // Leaves the loop rather than the function, so that the rows are still freed below.
    if (s) break;
    double angle = 0;
    // A rot of zero or more counts quarter turns, so 3 gives 270 degrees. With -1 the angle is in
    // radians and is converted; other negative values leave 0.
    if (r.rot >= 0) angle = r.rot * 90.0;
    else if (r.rot == -1) angle = r.angle * 180.0 / 3.141592653589793;
    s = ipc2581w_start_elem("StepRepeat", 4);
    if (!s)
      s = ipc2581w_printf(" %s=\"%s\" %s=\"%.12lf\" %s=\"%.12lf\" %s=\"%d\" %s=\"%d\" %s=\"%.12lf\" %s=\"%.12lf\""
                          " %s=\"%s\" %s=\"%s\"/%c\r\n",
                          "stepRef", ipc2581w_esc(child).c_str(), "x", len(r.xa), "y", len(r.ya), "nx", r.nx, "ny",
                          r.ny, "dx", len(r.dx), "dy", len(r.dy), "angle", angle_text(angle).c_str(), "mirror",
                          r.mirror == 1 ? "true" : "false", '>');
  }
  gen__mem_free(sr.rows, 1, __FILE__, __LINE__);
  return gen__log_status_check(s, __FILE__, __LINE__);
}

int write_steps() {
  for (int i = 0; i < out_state->stp_num; i++) {
    GEN_TRY(ipc2581w_progress_step());
    const ipc2581w_step_struc &st = out_state->steps_info[i];
    GEN_TRY(ipc2581w_start_elem("Step", 3));
    GEN_TRY(ipc2581w_printf(" name=\"%s\"%c\r\n", ipc2581w_esc(st.stp_name).c_str(), '>'));
    // A failing section returns at once and leaves the Step open, so the output is complete only
    // when the whole call returns 0.
    GEN_TRY(write_datum(st.stpid));
    GEN_TRY(write_profile(st.stpid));
    GEN_TRY(write_step_repeats(st.stpid));
    // Packages come before the components that refer to them. Both get their text from
    // ipc2581w_pkg_name, which returns the same written name for the same step and raw name.
    GEN_TRY(ipc2581w_write_packages(st.stpid));
    GEN_TRY(ipc2581w_write_components(st.stpid));
    GEN_TRY(ipc2581w_write_logical_nets(st.stpid));
    GEN_TRY(ipc2581w_write_phy_nets(st.stpid));
    GEN_TRY(ipc2581w_write_layer_features(st.stpid));
    GEN_TRY(ipc2581w_close_tag("Step", 3));
  }
  return 0;
}
} // namespace

// Opens the file-local helper to the rest of the writer, so that angles elsewhere follow the same
// digit rule.
std::string ipc2581w_angle_text(double degrees) { return angle_text(degrees); }

int ipc2581w_write_ecad(void) {
  GEN_TRY(ipc2581w_start_elem("Ecad", 1));
  // The job name is first reduced to permitted characters and then escaped, since '<' and '>' pass
  // the first stage.
  GEN_TRY(ipc2581w_printf(" name=\"%s\"%c\r\n",
                          ipc2581w_esc(ipc2581w_legal_name(out_state->job_name, I2581W_QNAME).c_str()).c_str(), '>'));
  GEN_TRY(ipc2581w_start_elem("CadHeader", 2));
  // The unit is fixed, so units_factor must be the number of database units in an inch for the
  // lengths from len() to agree with it.
  GEN_TRY(ipc2581w_printf(" units=\"%s\"%c\r\n", "INCH", '>'));
  GEN_TRY(ipc2581w_close_tag("CadHeader", 2));
  // CadData holds at least one layer and one step, or is not written.
  if (!out_state->has_cad_data) return ipc2581w_close_tag("Ecad", 1);
  GEN_TRY(ipc2581w_open_tag("CadData", 2));
  GEN_TRY(write_layers());
  GEN_TRY(write_steps());
  GEN_TRY(ipc2581w_close_tag("CadData", 2));
  return ipc2581w_close_tag("Ecad", 1);
}
