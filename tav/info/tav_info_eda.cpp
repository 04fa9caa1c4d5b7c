// The eda entity of the info utility, its component and package data types:
// component counts (NCOMPS), counts per component type (TH, whose parameter
// list is the job's component-type options), packages with their figures
// (PKG) and one element per component with the component fields (COMP).
// The net data types of the same table are in tav_info_eda_nets.cpp.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "dml/dml.h"
#include "dml/dml_eda.h"
#include "gen/gen.h"
#include "info/tav_info_int.h"
#include "mat/mat.h"

namespace {

#define COMP_CLASS 0x20000000
// An index into the table, so it must follow the row if the table is reordered;
// info_th_params_build checks the name found there.
#define TH_ROW 1     // row of TH in the eda table

// ---- TH parameter list ----------------------------------------------------------------
// The option names of the component-type attribute of the job whose eda or
// comp path was resolved last; rebuilt when another job (or changed options)
// comes along.
param_def *th_params = nullptr;
// Number of names in the list, without its terminator; needed to free them.
int th_num_params = 0;
// Job the list was built for, -1 before the first build.
int th_job = -1;

// count is the number of names to free, which lets a half-built list be released too.
void th_free(param_def *params, int count) {
  if (!params) return;
  for (int i = 0; i < count; i++)
    if (params[i].str) gen__mem_free(const_cast<char *>(params[i].str), 1, __FILE__, __LINE__);
  gen__mem_free(params, 1, __FILE__, __LINE__);
}

// Compares in order and by exact case, since the names are also what gets printed. A null option
// counts as empty text, just as it is stored by the build.
bool th_same_options(const atr_elem *elem) {
  if (!th_params || th_num_params != elem->num_options) return false;
  for (int i = 0; i < th_num_params; i++) {
    const char *o = elem->options && elem->options[i] ? elem->options[i] : "";
    if (std::strcmp(th_params[i].str, o) != 0) return false;
  }
  return true;
}

// Returns null when the entity cannot be looked up or has no table. The index is not checked
// against the table's length.
data_def *eda_row(int index) {
  ent_def ent;
  if (info_get_ent_def(19, &ent) != 0 || !ent.defs) return nullptr;
  return &ent.defs[index];
}

// ---- component selection of TH, PKG and COMP --------------------------------------------
struct comp_selection {
  // The defaults stand for no options at all: every component, both sides, default mode.
  bool select = false;
  int sides[2] = {0, 1};
  int num_sides = 2;
  int mode = DML_EDA_MODE_DEFAULT;
};

// Turns the option codes into a selection: 1 selected components only, 2 top, 3 bottom, 4 CAD
// mode, 5 parts-library mode. The order of the options does not matter.
int read_selection(const info_options_struc *options, comp_selection *sel) {
  GEN_CHECK(GEN_PTR_OK(options), INFO_ERR_INTERNAL);
  bool top = false, bottom = false, mode_set = false;
  for (int no = 0; no < options->num; no++) {
    switch (options->udata[no]) {
    case 1: sel->select = true; break;
    case 2: top = true; break;
    case 3: bottom = true; break;
    case 4:
    case 5:
      // A second mode option is refused even when it repeats the first.
      if (mode_set) return INFO_ERR_MODE;
      mode_set = true;
      sel->mode = options->udata[no] == 4 ? DML_EDA_MODE_CAD : DML_EDA_MODE_RDK;
      break;
    default: return gen__log_internal("options->udata[no] & 0", __FILE__, __LINE__, INFO_ERR_INTERNAL);
    }
  }
  // Naming both sides means the same as naming neither, so the list is narrowed only when exactly
  // one was given.
  if (top != bottom) {
    sel->sides[0] = top ? 0 : 1;
    sel->num_sides = 1;
  }
  return 0;
}

// Whether component i of the side passes the select option. The host's
// selection call answers for the design components; a parts-library
// component (numbered on its own) answers by its own flag.
int passes(int eda, const comp_selection &sel, int side, int i, const dml_eda_comp_struc *comp, bool *pass) {
  *pass = true;
  if (!sel.select) return 0;
  if (sel.mode == DML_EDA_MODE_RDK) {
    *pass = (comp->flags & DML_COMP_SELECTED) != 0;
    return 0;
  }
  int selected = 0;
  GEN_TRY(dml__eda_is_selected(eda, side, i, &selected));
  *pass = selected != 0;
  return 0;
}

// Axis 2 keeps the step origin out of the text. A failed conversion gives empty text instead of an
// error.
std::string size_text(int value) {
  char text[INFO_COORD_TEXT] = "";
  if (info_coord_to_str(value, 1, text, 2) != 0) return "";
  return text;
}

// Box of a package pin: its shape's box, else the box the pin carries, else its centre.
int pin_box(const dml_eda_pin_struc &pin, mat_limits_struc *box) {
  *box = {pin.xmin, pin.ymin, pin.xmax, pin.ymax};
  // The shape's box overwrites the pin's own box, which is therefore set first as the fallback.
  if (pin.shape) GEN_TRY(mat__trans_shape_limits(pin.shape, box));
  // A minimum above its maximum marks a box that was never filled; it shrinks to a point at the
  // pin's centre.
  if (box->xmin > box->xmax || box->ymin > box->ymax) *box = {pin.x, pin.y, pin.x, pin.y};
  return 0;
}

std::string lower(const std::string &s) {
  std::string t = s;
  // tolower needs a value in the unsigned char range; a plain negative char would be undefined
  // behaviour.
  for (char &c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t;
}

// ---- PKG ---------------------------------------------------------------------------------
struct package_hist {
  // An empty list means that no component of the package was counted, and first then has no
  // meaning.
  std::vector<int> names;   // reference-designator offsets of the counted components
  int height = 0;           // largest component height
  int mode_pkg[3] = {0, 0, 0};     // [1] CAD, [2] parts-library package number + 1
  int mismatches[3] = {0, 0, 0};
  int first = 0;            // number on top, -(number + 1) on the bottom
};

const char *const side_names[] = {"top", "bottom"};

} // namespace

// ---- element blocks ------------------------------------------------------------------------

int info_grow_elements(param_str **block, int *capacity, int count, int min_step, int fail_status) {
  GEN_CHECK(GEN_PTR_OK(block) && GEN_PTR_OK(capacity), INFO_ERR_INTERNAL);
  // count is the index about to be written, so the block grows only when that index has no room
  // yet.
  if (count < *capacity) return 0;
  // Grows by twice the present capacity, at least min_step and, unless min_step is larger, at most
  // 1000000. With min_step 100 the capacities run 0, 100, 300, 900.
  long long step = std::max<long long>(min_step, std::min<long long>(2LL * *capacity, 1000000));
  long long room = static_cast<long long>(*capacity) + step;
  // Keeps the size in bytes within an int. On this or a failed reallocation the old block and
  // capacity stay as they were, and the caller still owns them.
  if (room > INT_MAX / static_cast<long long>(sizeof(param_str)))
    return gen__log_internal("((ullong)(_new_buf) > 1000)", __FILE__, __LINE__, fail_status);
  void *grown = gen__mem_realloc(*block, static_cast<size_t>(room) * sizeof(param_str), 1, __FILE__, __LINE__);
  if (!GEN_PTR_OK(grown)) return gen__log_internal("((ullong)(_new_buf) > 1000)", __FILE__, __LINE__, fail_status);
  *block = static_cast<param_str *>(grown);
  // Reallocated memory is not cleared. The new tail must be zero so that slots a handler does not
  // fill point at the empty text.
  std::memset(*block + *capacity, 0, static_cast<size_t>(room - *capacity) * sizeof(param_str));
  *capacity = static_cast<int>(room);
  return 0;
}

// ---- TH parameter list ------------------------------------------------------------------------

int info_th_params_build(int stpid) {
  data_def *row = eda_row(TH_ROW);
  GEN_CHECK(row != nullptr && row->str && info_str_eq_nc(row->str, "TH"), INFO_ERR_INTERNAL);
  // Only a list made here may be replaced. One from elsewhere would be lost, since the free below
  // covers th_params alone.
  GEN_CHECK(row->params == nullptr || row->params == th_params, INFO_ERR_INTERNAL);
  int job = dml_ent_job(stpid);
  int number = -1;
  GEN_TRY(dml__atr_comp_type_num(stpid, COMP_CLASS, &number));
  const atr_elem *elem = nullptr;
  GEN_TRY(dml__atr_num2attr(stpid, number, &elem));
  if (!GEN_PTR_OK(elem)) return gen__log_internal("((ullong)(elem) > 1000)", __FILE__, __LINE__, INFO_ERR_INTERNAL);
  if (elem->type != DML_ATR_OPTION) return gen__log_internal("elem->type == 2", __FILE__, __LINE__, INFO_ERR_INTERNAL);
  // The options are compared as well as the job, because they can change within the same job. A
  // match keeps the list and every pointer into it valid.
  if (row->params && job == th_job && th_same_options(elem)) return 0;
  if (elem->num_options + 1 <= 0)
    return gen__log_internal("elem->u.o.num_opts+1 > 0", __FILE__, __LINE__, INFO_ERR_MEMORY);
  // One entry more than there are options: its zeroed name ends the list for loops that run until
  // str is null.
  auto *list = static_cast<param_def *>(
      gen__mem_calloc(static_cast<size_t>(elem->num_options) + 1, sizeof(param_def), 1, __FILE__, __LINE__));
  if (!GEN_PTR_OK(list)) return gen__log_internal("(param_def) != ((void *)0)", __FILE__, __LINE__, INFO_ERR_MEMORY);
  for (int i = 0; i < elem->num_options; i++) {
    const char *o = elem->options && elem->options[i] ? elem->options[i] : "";
    char *copy = gen__str_dup_fn(o, __FILE__, __LINE__);
    if (!copy) {
      // Only the first i names have been copied when this one fails. The old list is still in
      // place and usable.
      th_free(list, i);
      return gen__log_internal("copy", __FILE__, __LINE__, 2);
    }
    list[i] = {copy, 0, false};
  }
  // The old list goes only once the new one is complete. From here until row->params is set the
  // table points at freed memory, so nothing that can return may come between.
  th_free(th_params, th_num_params);
  th_params = list;
  th_num_params = elem->num_options;
  th_job = job;
  row->params = list;
  return 0;
}

// Compares addresses, not names, so a row called TH in another entity's table does not match.
bool info_th_row(const data_def *row) {
  return row != nullptr && row == eda_row(TH_ROW);
}

// ---- NCOMPS ------------------------------------------------------------------------------------

int info_eda_ncomps_act(int eda, int, int, param_def *, const info_options_struc *options, const char *,
                        param_str *element) {
  GEN_CHECK(GEN_PTR_OK(options) && GEN_PTR_OK(element), INFO_ERR_INTERNAL);
  int opt_num = options->num;
  // At most two options fit here: one side alone, or both.
  if (!(opt_num >= 0 && opt_num < 3))
    return gen__log_internal("((opt_num) >= 0 && (opt_num) < (3))", __FILE__, __LINE__, INFO_ERR_INTERNAL);
  int counts[2] = {0, 0};
  for (int side = 0; side < 2; side++) GEN_TRY(dml__eda_get_num_comps(eda, side, 1, &counts[side]));
  // With no option or with two, the total of both sides stands.
  int result = counts[0] + counts[1];
  if (opt_num == 1) {
    // The codes here are 1 for top and 2 for bottom, unlike those read_selection takes for the
    // other data types.
    if (options->udata[0] == 1) result = counts[0];
    else if (options->udata[0] == 2) result = counts[1];
    else return gen__log_internal("options->udata[0] & 0", __FILE__, __LINE__, INFO_ERR_INTERNAL);
  }
  GEN_TRY(info_pool_add_str(&element->slot[0], std::to_string(result).c_str()));
  return 0;
}

// ---- TH ------------------------------------------------------------------------------------------

int info_eda_th_act(int eda, int, int, param_def *params, const info_options_struc *options, const char *,
                    param_str *element) {
  // Counts the components by type text first, then answers each selected parameter from those
  // counts, so the components are read once however many types are asked for.
  GEN_CHECK(GEN_PTR_OK(options) && GEN_PTR_OK(element), INFO_ERR_INTERNAL);
  comp_selection sel;
  GEN_TRY(read_selection(options, &sel));
  // The histogram: type texts (any case) and their counts.
  std::unordered_map<std::string, int> hist;
  for (int k = 0; k < sel.num_sides; k++) {
    int side = sel.sides[k];
    int count = 0;
    GEN_TRY(dml__eda_get_num_comps_by_mode(eda, side, sel.mode, 1, &count));
    // A side without components is left before its type attribute is looked up.
    if (count < 1) continue;
    int attr = -1;
    GEN_TRY(info_comp_type_attr(eda, side, sel.mode, &attr));
    std::string text;
    for (int i = 0; i < count; i++) {
      dml_eda_comp_struc *comp = nullptr;
      GEN_TRY(dml__eda_get_comp_by_mode(eda, side, sel.mode, i, &comp));
      bool pass = true;
      GEN_TRY(passes(eda, sel, side, i, comp, &pass));
      if (!pass) continue;
      GEN_TRY(info_comp_option_attr_str(eda, sel.mode, attr, comp, &text));
      // Keys are lower case, so "Resistor" and "RESISTOR" are one type. A missing key starts at 0
      // and becomes 1.
      hist[lower(text)]++;
    }
  }
  for (int ind = -1; info_next_param(params, &ind);) {
    auto it = hist.find(lower(params[ind].str));
    // A type that no component has is printed as 0, not left empty. Counted types that are not in
    // the list are not printed.
    GEN_TRY(info_pool_add_str(&element->slot[ind], std::to_string(it == hist.end() ? 0 : it->second).c_str()));
  }
  return 0;
}

// ---- package figures -----------------------------------------------------------------------------

int info_pkg_pitch_row(const dml_eda_pkg_struc *pkg, int *pitch) {
  GEN_CHECK(GEN_PTR_OK(pitch), INFO_ERR_INTERNAL);
  *pitch = 0;
  if (!GEN_PTR_OK(pkg)) return gen__log_internal("pkg != ((void *)0)", __FILE__, __LINE__, INFO_ERR_INTERNAL);
  // Finds the smallest distance between two parallel rows of pins. With fewer than three pins the
  // result stays 0.
  if (pkg->num_pins < 3) return 0;
  std::vector<dml_smd_rect_struc> rects(static_cast<size_t>(pkg->num_pins));
  for (int i = 0; i < pkg->num_pins; i++) {
    mat_limits_struc box;
    GEN_TRY(pin_box(pkg->pins[i], &box));
    mat_shape_struc rect{};
    // The row finder takes plain rectangles, so each pin is reduced to the one around its box.
    GEN_TRY(mat__trans_limits2rect(&box, &rect));
    rects[static_cast<size_t>(i)] = {rect.rect.x, rect.rect.y, rect.rect.w, rect.rect.h};
  }
  dml_smd_row_struc *rows = nullptr;
  int num_rows = 0;
  GEN_TRY(dml__smd_pads_to_rows(rects.data(), pkg->num_pins, 2147483647, &rows, &num_rows, 1));
  // The rows are allocated by the call above; the holder frees them on every way out, including
  // the early return of a failed distance.
  struct rows_holder {
    dml_smd_row_struc *p;
    ~rows_holder() {
      if (p) gen__mem_free(p, 1, __FILE__, __LINE__);
    }
  } holder{rows};
  double result = 0;
  for (int a = 0; a < num_rows; a++)
    for (int b = a + 1; b < num_rows; b++) {
      const dml_smd_row_struc &ra = rows[a], &rb = rows[b];
      // Only rows of the same direction are compared, as a crossing pair has no pitch.
      if (ra.direction != rb.direction) continue;
      // Two horizontal rows with the same y are pieces of one line, and the gap between them is
      // not a row pitch. Vertical rows are treated the same way by x.
      if (ra.direction == DML_SMD_ROW_HORIZONTAL && ra.y1 == rb.y1) continue;
      if (ra.direction == DML_SMD_ROW_VERTICAL && ra.x1 == rb.x1) continue;
      mat_shape_struc sa{}, sb{};
      sa.type = sb.type = MAT_SHAPE_SEG;
      sa.seg = {ra.x1, ra.y1, ra.x2, ra.y2, 0, 0, 0, 0};
      sb.seg = {rb.x1, rb.y1, rb.x2, rb.y2, 0, 0, 0, 0};
      double d = 0;
      GEN_TRY(mat__dist(&sa, &sb, &d, nullptr));
      // Zero doubles as "none found yet", so touching rows must not be stored. Overlapping
      // horizontal rows at y 0, 500 and 1300 give 500, 1300 and 800, and the result is 500.
      if (d > 0 && (result == 0 || result > d)) result = d;
    }
  *pitch = gen__round_int_near(result);
  return 0;
}

// Counts the pins that are not mechanical and finds the smallest distance between two of their
// centres. With fewer than two such pins the pitch stays 0.
int info_pkg_epins(const dml_eda_pkg_struc *pkg, int *count, int *pitch) {
  GEN_CHECK(GEN_PTR_OK(count) && GEN_PTR_OK(pitch), INFO_ERR_INTERNAL);
  *count = 0;
  *pitch = 0;
  if (!GEN_PTR_OK(pkg)) return gen__log_internal("pkg != ((void *)0)", __FILE__, __LINE__, INFO_ERR_INTERNAL);
  std::vector<std::pair<double, double>> centres;
  for (int i = 0; i < pkg->num_pins; i++)
    if (pkg->pins[i].etype != DML_PIN_ETYPE_MECHANICAL) centres.emplace_back(pkg->pins[i].x, pkg->pins[i].y);
  *count = static_cast<int>(centres.size());
  if (centres.size() < 2) return 0;
  // Nearest pair by a sweep in x: pairs farther apart in x than the best so far are not measured.
  std::sort(centres.begin(), centres.end());
  // Negative means that no pair was measured yet. Zero cannot serve for that, because two centres
  // may coincide.
  double best = -1;
  for (size_t i = 0; i < centres.size(); i++)
    for (size_t j = i + 1; j < centres.size(); j++) {
      double dx = centres[j].first - centres[i].first;
      // The sort makes dx grow with j, so no later partner can be nearer either. For centres
      // (0,0), (3,4) and (10,0) the first pair gives 5, and the third is dropped at dx 10 and
      // again at dx 7.
      if (best >= 0 && dx >= best) break;
      double d = std::hypot(dx, centres[j].second - centres[i].second);
      if (best < 0 || d < best) best = d;
    }
  *pitch = gen__round_int_near(best);
  return 0;
}

// Names the shape by its geometry as well as its type: a closed curve is a circle, and a rectangle
// with equal sides is a square. The names are literals and must not be freed.
int info_shape_type_name(const mat_shape_struc *shape, const char **name) {
  GEN_CHECK(GEN_PTR_OK(shape) && GEN_PTR_OK(name), INFO_ERR_INTERNAL);
  *name = "";
  switch (shape->type) {
  case MAT_SHAPE_POINT: *name = "Point"; return 0;
  case MAT_SHAPE_SEG: *name = "Segment"; return 0;
  case MAT_SHAPE_CURVE:
    *name = shape->seg.xs == shape->seg.xe && shape->seg.ys == shape->seg.ye ? "Circle" : "Curve";
    return 0;
  case MAT_SHAPE_LINE: *name = "Line"; return 0;
  case MAT_SHAPE_CIRCLE: *name = "Circle"; return 0;
  case MAT_SHAPE_SQUARE: *name = "Square"; return 0;
  case MAT_SHAPE_RECT: *name = shape->rect.w == shape->rect.h ? "Square" : "Rectangle"; return 0;
  case MAT_SHAPE_ARC: *name = "Arc"; return 0;
  case MAT_SHAPE_PLINE: *name = "Polygon"; return 0;
  // A contour can hold any of several figures, so it is examined below.
  case MAT_SHAPE_CONT: break;
  default: return gen__log_internal("shape->type & 0", __FILE__, __LINE__, INFO_ERR_INTERNAL);
  }
  const mat_cont_struc *cont = shape->cont.cont;
  GEN_CHECK(GEN_PTR_OK(cont), INFO_ERR_INTERNAL);
  int nrec = 0;
  GEN_TRY(mat__cont_get_nrec(cont, &nrec));
  // A contour of three records is taken as a single curve, and its edge must be one. Ending where
  // it starts makes it a circle.
  if (nrec == 3) {
    mat_cont_struc edge{};
    GEN_TRY(mat__poly_get_edge(cont, 0, &edge));
    if (edge.flags.type != MAT_REC_CURVE)
      return gen__log_internal("(((mat_cont_struc *) (edge))->flags.type) == 4", __FILE__, __LINE__,
                               INFO_ERR_INTERNAL);
    *name = edge.xs == edge.xe && edge.ys == edge.ye ? "Circle" : "Curve";
    return 0;
  }
  // Both start at 1, so the test below passes only if the call has set them to 0.
  double angle = 1;
  int status = 1;
  mat_shape_struc rect{};
  GEN_TRY(mat__cont_is_rect(cont, &angle, &status, &rect));
  // Only a rectangle at angle 0 is named as one; a turned one is reported as "Contour".
  if (angle == 0.0 && status == 0 && rect.type == MAT_SHAPE_RECT)
    *name = rect.rect.w == rect.rect.h ? "Square" : "Rectangle";
  else
    *name = "Contour";
  return 0;
}

// ---- PKG -----------------------------------------------------------------------------------------

namespace {

// The package name of a package number + 1 (empty for 0).
std::string pkg_name_of(int eda, const dml_eda_struc *e, int number_plus_1) {
  // Numbers are stored one higher so that 0 can mean none: 3 names pkgs[2]. A number past the end
  // of the table also gives empty text.
  if (number_plus_1 <= 0 || number_plus_1 > e->num_pkgs) return "";
  const char *n = dml__eda_name(eda, e->pkgs[number_plus_1 - 1].name);
  return n ? n : "";
}

// One package with its counted components, its outline and the outline's box.
struct pkg_elem {
  // The getters of eda_pkg_params read from this. It owns nothing, and outline may point at a
  // local of pkg_element, so it must not outlive that call.
  int eda;
  const dml_eda_struc *e;
  int p;
  const package_hist &h;
  const dml_eda_pkg_struc *pkg;
  const mat_shape_struc *outline;
  mat_limits_struc box;
  const char *name;
  // The electrical pins, counted once for both of their parameters.
  mutable bool epins_done = false;
  // Mutable because the getters receive the element as const and still have to store these on
  // first use.
  mutable int epins_count = 0, epins_pitch = 0;
};

int shape_text(const pkg_elem &e, std::string *text) {
  const char *shape_name = "";
  GEN_TRY(info_shape_type_name(e.outline, &shape_name));
  *text = shape_name;
  return 0;
}

int pitch_row_text(const pkg_elem &e, std::string *text) {
  int pitch = 0;
  GEN_TRY(info_pkg_pitch_row(e.pkg, &pitch));
  *text = size_text(pitch);
  return 0;
}

// The x (or y) of the package's pin 1; nothing when it has none.
int pin1_text(const pkg_elem &e, bool x, std::string *text) {
  // Stays -1 if the package has no pin 1, and the range test below then leaves the text empty.
  int pin = -1;
  GEN_TRY(dml__eda_get_pkg_pin1(e.eda, e.p, &pin));
  // A position inside the package, so it is formatted like a size, without the step origin.
  if (pin >= 0 && pin < e.pkg->num_pins) *text = size_text(x ? e.pkg->pins[pin].x : e.pkg->pins[pin].y);
  return 0;
}

// The sweep over the pins runs for whichever of the two parameters is asked for first; the other
// takes the stored figures. A failed sweep is not marked as done.
int epins_text(const pkg_elem &e, bool count, std::string *text) {
  if (!e.epins_done) {
    GEN_TRY(info_pkg_epins(e.pkg, &e.epins_count, &e.epins_pitch));
    e.epins_done = true;
  }
  *text = count ? std::to_string(e.epins_count) : size_text(e.epins_pitch);
  return 0;
}

std::string first_comp_text(const pkg_elem &e) {
  if (e.h.names.empty()) return "";
  char buf[64];
  // Undoes the coding of first and counts from 1: 4 prints as "5/top", while -5 turns back into
  // index 4 and prints as "5/bottom".
  std::snprintf(buf, sizeof buf, "%d/%s", (e.h.first >= 0 ? e.h.first : -e.h.first - 1) + 1,
                side_names[e.h.first >= 0 ? 0 : 1]);
  return buf;
}

int comps_text(const pkg_elem &e, std::string *text) {
  // The buffer is shared through state and must be reset, or the names of the previous package
  // would still be in it.
  GEN_TRY(info_str_buf_reset(&state.list_text));
  for (int off : e.h.names) {
    const char *refdes = dml__eda_name(e.eda, off);
    GEN_TRY(gen__str_add_sprintf(&state.list_text, "%s ", refdes ? refdes : ""));
  }
  // Each name was added with a space behind it, and the last one is cut off: "R1 R2 " becomes "R1
  // R2". The length test protects a package without components.
  if (state.list_text.len > 0) state.list_text.buf[--state.list_text.len] = '\0';
  *text = state.list_text.buf ? state.list_text.buf : "";
  return 0;
}

// The CAD (j 1) or parts-library (j 2) package of the package's components,
// with a warning when they do not agree on one.
std::string mode_pkg_text(const pkg_elem &e, int j) {
  // The warning is written when the parameter is read, so it appears only if that column was
  // selected.
  if (e.h.mismatches[j] > 0)
    gen__log_write_severity("WARNING", GEN_MSG("tav_info", 8847, "%d %s packages per %s package %s"),
                            e.h.mismatches[j] + 1, j == 1 ? "CAD" : "RDK", j == 1 ? "RDK" : "CAD",
                            e.name ? e.name : "");
  // When the components disagree, the package of the first one counted is printed.
  return pkg_name_of(e.eda, e.e, e.h.mode_pkg[j]);
}

int rdk_type_text(const pkg_elem &e, std::string *text) {
  switch (e.pkg->rdk_type) {
  case 0: *text = "CAD"; return 0;
  case 1: *text = "Tamix"; return 0;
  case 2: *text = "User"; return 0;
  default: return gen__log_internal("pkg->rdk_type & 0", __FILE__, __LINE__, INFO_ERR_INTERNAL);
  }
}

int pkg_props_text(const pkg_elem &e, std::string *text) {
  const char *props = nullptr;
  GEN_TRY(info_props_to_str(e.eda, &e.pkg->props, &props));
  *text = props ? props : "";
  return 0;
}

// Gathers what the getters need for package p and fills its element. Everything is set up before
// info_put_params, as any getter may be selected.
int pkg_element(int eda, const dml_eda_struc *e, int p, const package_hist &h, param_def *params,
                param_str *element) {
  dml_eda_pkg_struc *pkg = nullptr;
  GEN_TRY(dml__eda_get_pkg_by_num(eda, p, &pkg));
  GEN_CHECK(GEN_PTR_OK(pkg), INFO_ERR_INTERNAL);
  // The outline: the package's own, else the default one around its pins.
  mat_shape_struc own{};
  // The package's own outline is only borrowed. A default one is built in own and has to be freed
  // here.
  const mat_shape_struc *outline = pkg->outline;
  if (!outline) {
    GEN_TRY(dml__eda_get_tamix_default_package_outline(pkg, &own));
    outline = &own;
  }
  struct shape_holder {
    // Frees own after the getters have run, since they read the outline through elem. Without a
    // default outline, own is still all zero at that point.
    mat_shape_struc *s;
    ~shape_holder() { mat__shape_free(s); }
  } own_holder{&own};
  mat_limits_struc box{0, 0, 0, 0};
  GEN_TRY(mat__trans_shape_limits(outline, &box));
  // An outline without extent would give negative body sizes, so its box becomes zero.
  if (box.xmin > box.xmax || box.ymin > box.ymax) box = {0, 0, 0, 0};
  const pkg_elem elem{eda, e, p, h, pkg, outline, box, dml__eda_name(eda, pkg->name)};
  return info_put_params(params, &elem, element);
}

} // namespace

// A parameter's place in this table is its slot number in the element. Here dx and dy come from
// the package's box, body_x and body_y from its outline, and dz from the tallest counted
// component.
param_def eda_pkg_params[] = {
    INFO_PARAM("name", pkg_elem, e.name ? e.name : ""),
    INFO_PARAM_ST("shape", pkg_elem, shape_text(e, text)),
    INFO_PARAM("dx", pkg_elem, size_text(e.pkg->xmax - e.pkg->xmin)),
    INFO_PARAM("dy", pkg_elem, size_text(e.pkg->ymax - e.pkg->ymin)),
    INFO_PARAM("dz", pkg_elem, size_text(e.h.height)),
    INFO_PARAM("body_x", pkg_elem, size_text(e.box.xmax - e.box.xmin)),
    INFO_PARAM("body_y", pkg_elem, size_text(e.box.ymax - e.box.ymin)),
    INFO_PARAM("pitch", pkg_elem, size_text(e.pkg->pitch)),
    INFO_PARAM_ST("pitch_row", pkg_elem, pitch_row_text(e, text)),
    INFO_PARAM("npins", pkg_elem, std::to_string(e.pkg->num_pins)),
    INFO_PARAM_ST("pin0x", pkg_elem, pin1_text(e, true, text)),
    INFO_PARAM_ST("pin0y", pkg_elem, pin1_text(e, false, text)),
    INFO_PARAM_ST("epins_count", pkg_elem, epins_text(e, true, text)),
    INFO_PARAM_ST("epins_pitch", pkg_elem, epins_text(e, false, text)),
    INFO_PARAM("comp", pkg_elem, first_comp_text(e)),
    INFO_PARAM("ncomps", pkg_elem, std::to_string(e.h.names.size())),
    INFO_PARAM_ST("comps", pkg_elem, comps_text(e, text)),
    INFO_PARAM("cadpkg", pkg_elem, mode_pkg_text(e, 1)),
    INFO_PARAM("rdkpkg", pkg_elem, mode_pkg_text(e, 2)),
    INFO_PARAM_ST("rdktype", pkg_elem, rdk_type_text(e, text)),
    INFO_PARAM_ST("properties", pkg_elem, pkg_props_text(e, text)),
    INFO_PARAM_END};

// Works in two passes: the components are gathered per package in hist, then each package becomes
// an element. Figures such as height and ncomps need all components first.
int info_eda_pkg_list(int eda, int, param_def *params, const info_options_struc *options, const char *,
                      param_str **elements, int *count, const char *) {
  GEN_CHECK(GEN_PTR_OK(elements) && GEN_PTR_OK(count) && GEN_PTR_OK(options), INFO_ERR_INTERNAL);
  *elements = nullptr;
  *count = 0;
  comp_selection sel;
  GEN_TRY(read_selection(options, &sel));
  // The height attribute of this job (-1 when the job has none).
  int height_attr = -1;
  // A failed lookup is not an error here: the heights then stay 0.
  if (dml__atr_num(eda, ".comp_height", COMP_CLASS, &height_attr) != 0) height_attr = -1;
  dml_eda_struc *e = nullptr;
  GEN_TRY(dml__eda_get(eda, &e));
  GEN_CHECK(GEN_PTR_OK(e), INFO_ERR_INTERNAL);
  // EDA data without packages list none.
  if (e->num_pkgs <= 0) return 0;
  std::vector<package_hist> hist(static_cast<size_t>(e->num_pkgs));

  // One pass over the components.
  for (int k = 0; k < sel.num_sides; k++) {
    int side = sel.sides[k];
    int n = 0;
    GEN_TRY(dml__eda_get_num_comps_by_mode(eda, side, sel.mode, 1, &n));
    if (n == 0) continue;
    // Indexed by mode number, 1 and 2; entry 0 is not used.
    int mode_layer[3] = {-1, 0, 0}, mode_count[3] = {0, 0, 0};
    for (int j = 1; j <= 2; j++) {
      GEN_TRY(info_comp_layer_read(eda, side, j, &mode_layer[j]));
      GEN_TRY(dml__eda_get_num_comps_by_mode(eda, side, j, 1, &mode_count[j]));
    }
    for (int i = 0; i < n; i++) {
      dml_eda_comp_struc *comp = nullptr;
      // A null component is one to leave out, such as an unplaced one when placed_only is set. The
      // index i still counts it, so it stays in step with the other calls that take i.
      GEN_TRY(dml__eda_get_placed_comp_by_mode(eda, side, sel.mode, i, state.placed_only ? 1 : 0, &comp));
      if (!comp) continue;
      bool pass = true;
      GEN_TRY(passes(eda, sel, side, i, comp, &pass));
      if (!pass) continue;
      int np = comp->pkg_num;
      // The package number comes from the data and indexes hist, so it is checked first.
      if (!(np >= 0 && np < e->num_pkgs))
        return gen__log_internal("((np) >= 0 && (np) < (eda->num_pkgs))", __FILE__, __LINE__, INFO_ERR_INTERNAL);
      package_hist &h = hist[static_cast<size_t>(np)];
      // Must come before the name is added, as the empty list is what identifies the first
      // component. The bottom side is stored as -(i + 1) to keep its index 0 apart from the top's.
      if (h.names.empty()) h.first = side == 0 ? i : -(i + 1);
      h.names.push_back(comp->name);
      if (height_attr >= 0) {
        dml_eda_attr_block_struc block;
        // Addressed by the component's own side and number, not by the loop's.
        GEN_TRY(dml__eda_get_attr_by_mode(eda, comp->side, sel.mode, comp->num, height_attr, &block));
        if (block.num > 0) {
          // Scales the attribute value to the integer units of the other sizes: 0.05 becomes 50,
          // then 508000. A component without the attribute does not affect the height.
          int height = gen__round_int_near(static_cast<double>(block.list[0].fval) * 1000.0 * 10160.0);
          if (height > h.height) h.height = height;
        }
      }
      for (int j = 1; j <= 2; j++) {
        // A mode whose side has no such component has no package for it.
        if (mode_layer[j] == -1 || i >= mode_count[j]) continue;
        dml_eda_comp_struc *twin = nullptr;
        // The same index in the other mode is taken as the same component, which is why i was
        // first checked against that mode's count.
        GEN_TRY(dml__eda_get_comp_by_mode(eda, side, j, i, &twin));
        int value = twin->pkg_num + 1;
        // The first component sets the package and later ones are compared with it. Package
        // numbers 4, 4 and 6 leave 5 stored and one mismatch, which the warning reports as 2
        // packages.
        if (h.mode_pkg[j] == 0) h.mode_pkg[j] = value;
        else if (h.mode_pkg[j] != value) h.mismatches[j]++;
      }
    }
  }

  // One pass over the packages.
  param_str *block = nullptr;
  int capacity = 0, used = 0;
  // Takes the address of the pointer, not its value, because growing may move the block.
  info_block_holder holder{&block};
  for (int p = 0; p < e->num_pkgs; p++) {
    const package_hist &h = hist[static_cast<size_t>(p)];
    // With any option given, packages without a counted component are dropped. Without options
    // they are listed too, with ncomps 0 and no first component.
    if (h.names.empty() && options->num > 0) continue;
    GEN_TRY(info_grow_elements(&block, &capacity, used, 100, INFO_ERR_MEMORY));
    GEN_TRY(pkg_element(eda, e, p, h, params, &block[used]));
    // Raised only after the element is filled, so used is always the number of complete elements.
    used++;
  }
  *elements = block;
  *count = used;
  // Hands the block to the caller, who has to free it. Until here a failure leaves it with the
  // holder and the caller sees null and 0.
  holder.keep = true;
  return 0;
}

// ---- COMP ----------------------------------------------------------------------------------------

int info_eda_comp_list(int eda, int, param_def *params, const info_options_struc *options, const char *,
                       param_str **elements, int *count, const char *) {
  GEN_CHECK(GEN_PTR_OK(elements) && GEN_PTR_OK(count) && GEN_PTR_OK(options), INFO_ERR_INTERNAL);
  *elements = nullptr;
  *count = 0;
  comp_selection sel;
  // The same options as for TH and PKG, so one selection picks the same components in all three.
  GEN_TRY(read_selection(options, &sel));
  param_str *block = nullptr;
  int capacity = 0, used = 0;
  info_block_holder holder{&block};
  // Elements come out side by side, top before bottom, and by index within a side. Left-out
  // components leave no gaps, so an element's position is not its component number.
  for (int k = 0; k < sel.num_sides; k++) {
    int side = sel.sides[k];
    int n = 0;
    GEN_TRY(dml__eda_get_num_comps_by_mode(eda, side, sel.mode, 1, &n));
    for (int i = 0; i < n; i++) {
      dml_eda_comp_struc *comp = nullptr;
      // Placement is tested before the select option because passes needs an actual component.
      GEN_TRY(dml__eda_get_placed_comp_by_mode(eda, side, sel.mode, i, state.placed_only ? 1 : 0, &comp));
      if (!comp) continue;
      bool pass = true;
      GEN_TRY(passes(eda, sel, side, i, comp, &pass));
      if (!pass) continue;
      // Room is made before the element is written and may move the block, so &block[used] must be
      // taken afresh each time.
      GEN_TRY(info_grow_elements(&block, &capacity, used, 100, INFO_ERR_INTERNAL));
      GEN_TRY(info_comp_field_str(eda, params, sel.mode, comp, &block[used]));
      used++;
    }
  }
  *elements = block;
  *count = used;
  // Has to follow the last step that can fail; set earlier, a failure would leave the block
  // without an owner.
  holder.keep = true;
  return 0;
}
