// VRML scene writer, components block: the site attributes file and its
// parser, every component of the chosen sides as a body with its pins and a
// label of stroke glyphs. The scene frame, materials and solids are in
// tav_vrml.cpp.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assembly/tav_vrml_int.h"
#include "dml/dml.h"
#include "dml/dml_eda.h"
#include "gen/gen.h"
#include "mat/mat.h"
#include "tav_writer.h"
#include "vek/vek.h"

namespace vrml {

namespace {

constexpr int VRML_COMP_HEIGHT = 101600;     // 0.01 inch without ".comp_height"
constexpr int VRML_PIN_LIFT = 5080;          // pins 0.0005 inch above the board
constexpr int VRML_LABEL_LIFT = 10160;       // labels 0.001 inch above the body
// The limit is compared with a circle's r, a square's hs and the smaller of a rectangle's w and h.
constexpr int VRML_MIN_BODY = 10160;         // smaller bodies are not drawn
constexpr int VRML_NAME_LEN = 64;
constexpr double VRML_MAX_HEIGHT = 1e9;      // database units (about 98 inches)

// ---- the attributes file ------------------------------------------------------------
enum { COL_OPTION = 0, COL_INTEGER = 1 };
// The rules for one value column of the attributes file. Only the fields of its kind are read: min
// and max (both inclusive) by parse_integer, the options by parse_option.
struct column_def {
  int kind;
  int min, max;                  // integer columns
  const char *const *options;    // option columns
  int num_options;
};
// In the three option lists the position of a text is the value stored in the record, so
// reordering a list changes the meaning of the stored numbers. PINS_NONE below has to stay the
// index of the first text here.
const char *const pins_options[] = {"PINS_NONE", "PINS_CUSTOM"};
const char *const str_pin_type_enum[] = {"PINTYPE_PIH", "PINTYPE_GULLWING", "PINTYPE_J"};
const char *const material_options[] = {"MATERIAL_NONE", "MATERIAL_PLASTIC", "MATERIAL_SILVER", "MATERIAL_GOLD",
                                        "MATERIAL_METAL"};
// Row i describes the i-th token after the type name, and its value goes to col[i] of the record.
// The order of the rows is therefore the column order of the file.
const column_def columns[VRML_NUM_COLS] = {
    {COL_OPTION, 0, 0, pins_options, 2},
    {COL_INTEGER, 0, 100, nullptr, 0},
    {COL_OPTION, 0, 0, str_pin_type_enum, 3},
    {COL_INTEGER, 0, 999999, nullptr, 0},
    {COL_INTEGER, 0, 99, nullptr, 0},
    {COL_INTEGER, 0, 999999, nullptr, 0},
    {COL_OPTION, 0, 0, material_options, VRML_NUM_MATS},
};
enum { PINS_NONE = 0 };

// A line of the attributes file is split at blanks, tabs and line ends (a
// carriage return included, so that a file with CR LF lines reads alike).
const char *const token_separators = " \t\r\n";

// Logs and records one message about a token and hands the code back, so that a parser can return
// the call directly. The format must take the token first and the column second; columns count
// from 0, the type name not included.
int column_error(int code, const char *fmt, const char *token, int col) {
  gen__log_write_severity("INTERNAL", fmt, token, col);
  gen__err_ext(code, fmt, token, col);
  return code;
}

// An integer column's token: a whole number and nothing else, within limits.
int parse_integer(const char *token, int col, int *value) {
  const column_def &c = columns[col];
  const char *p = token;
  if (*p == '+' || *p == '-') p++;
  // A sign alone has no digits and is refused. The scan is needed because strtoll would take the
  // 12 of "12abc" and ignore the rest.
  bool digits = *p != '\0';
  for (const char *q = p; *q; q++)
    if (*q < '0' || *q > '9') digits = false;
  if (!digits) {
    const char *fmt = GEN_MSG("tav_vrml", 899, "%s is not a valid integer value");
    gen__log_write_severity("INTERNAL", fmt, token);
    gen__err_ext(VRML_ERR_INTEGER, fmt, token);
    return VRML_ERR_INTEGER;
  }
  // strtoll reports an overflow only through errno, which it does not clear on success, so errno
  // is reset first. An overflow then counts as out of limits, like 101 in a column of 0 to 100.
  errno = 0;
  long long v = std::strtoll(token, nullptr, 10);
  if (errno == ERANGE || v < c.min || v > c.max)
    return column_error(VRML_ERR_LIMITS, GEN_MSG("tav_vrml", 906, "%s is outside limits for column #%d"), token, col);
  *value = static_cast<int>(v);
  return 0;
}

// An option column's token, upper-cased: the index of the option.
int parse_option(const char *token, int col, int *value) {
  const column_def &c = columns[col];
  // Only the token is upper-cased, so the texts of the option lists must be in capitals to match.
  std::string up = token;
  for (char &ch : up)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  for (int i = 0; i < c.num_options; i++)
    if (up == c.options[i]) {
      *value = i;
      return 0;
    }
  return column_error(VRML_ERR_OPTION, GEN_MSG("tav_vrml", 927, "%s is not a recognized option for column #%d"),
                      token, col);
}

// The attributes file: the user's folder, then the site's "sys" folder, else
// the installation's "all" folder (used without a test).
std::string vrml_attrs_path(void) {
  const std::string rel = "eda/all/vrml_attrs";
  std::string user = std::string(gen__tamix_get_user_dir()) + "/" + rel;
  // The test only chooses the file. If the chosen one then cannot be opened, vrml_read_attrs fails
  // and the next folder is not tried.
  if (gen__unix_access(user.c_str(), 0) == 0) return user;
  std::string sys = std::string(vek__ver_get_root("/sys")) + "/" + rel;
  if (gen__unix_access(sys.c_str(), 0) == 0) return sys;
  return std::string(vek__ver_get_epath("all")) + "/all/" + rel;
}

// ---- components ------------------------------------------------------------------------
// Width and height of a package's box, formed for its first component.
struct package_box {
  // Tells a box not yet formed from one that was formed and came out as 0 by 0.
  bool known = false;
  long long w = 0, h = 0;
};

// What every component of a scene reads: the attribute numbers of height
// and type (-1 when not defined) and the EDA data; the boxes of the packages
// met so far.
struct comp_context {
  int edaid = -1;
  dml_eda_struc *eda = nullptr;
  int height_attr = -1;
  int type_attr = -1;
  int pins = 0;
  int label_mode = 0;
  // Sized once in vrml_write_components and indexed by pkg_num, so a component's pkg_num has to be
  // checked before it is used here.
  std::vector<package_box> packages;   // one per package of the EDA data
};

// The value of attribute num of a component (null when it has none).
const dml_eda_attr_struc *comp_attr(const dml_eda_comp_struc *comp, int num) {
  // A number of -1 means the job does not define the attribute; the caller then sees null, just as
  // for a component without it, and keeps its default.
  if (num < 0 || !comp->attrs) return nullptr;
  for (int i = 0; i < comp->attrs->num; i++)
    if (comp->attrs->list[i].num == num) return &comp->attrs->list[i];
  return nullptr;
}

// The first polygon of a shape's outline and its box; *cont is the caller's.
int shape_first_poly(const mat_shape_struc *shape, mat_cont_struc **cont, const mat_cont_struc **poly) {
  // The contour is stored through the caller's pointer before any check, so the caller's
  // cont_owner releases it on a failure too. The polygon is not released separately; use it only
  // while the contour lives.
  GEN_TRY(mat__cont_shape(shape, cont));
  VRML_CHECK(GEN_PTR_OK(*cont));
  GEN_TRY(mat__cont_get_first_poly(*cont, poly));
  VRML_CHECK(GEN_PTR_OK(*poly));
  return 0;
}

// Releases the contour on every way out, including the early returns of GEN_TRY. A copy would
// release it twice, so pass the object by reference or hand out only the pointer.
struct cont_owner {
  mat_cont_struc *cont = nullptr;
  ~cont_owner() {
    if (cont) mat__cont_free(cont);
  }
};
// The shape starts zeroed and is released even when the call that should fill it fails. Whatever
// is put into it must be its own, not borrowed.
struct shape_owner {
  mat_shape_struc shape{};
  ~shape_owner() { mat__shape_free(&shape); }
};

// Chooses the solid by shape type. A polyline has no body and is skipped with success, while any
// type not listed is an internal error. That includes a point, which vrml_write_component filters
// out beforehand.
int vrml_write_comp_shape(const mat_shape_struc *shape, int z, int height) {
  switch (shape->type) {
  case MAT_SHAPE_CIRCLE:
    return vrml_write_cylinder(shape->circle.xc, shape->circle.yc, z, shape->circle.r, height);
  case MAT_SHAPE_SQUARE:
  case MAT_SHAPE_RECT: {
    cont_owner c;
    const mat_cont_struc *poly = nullptr;
    GEN_TRY(shape_first_poly(shape, &c.cont, &poly));
    return vrml_write_extrusion(poly, z, height);
  }
  case MAT_SHAPE_CONT: {
    const mat_cont_struc *poly = nullptr;
    VRML_CHECK(GEN_PTR_OK(shape->cont.cont));
    GEN_TRY(mat__cont_get_first_poly(shape->cont.cont, &poly));
    return vrml_write_extrusion(poly, z, height);
  }
  case MAT_SHAPE_PLINE:
    return 0;
  default:
    return VRML_FAIL("shape->type & 0");
  }
}

// Writes the pins as flat faces at height z. They sit in a Separator of their own, so the pin
// material does not carry over to the body that follows.
int vrml_write_pins(const comp_context &cx, const dml_eda_comp_struc *comp, int comp_type, int z) {
  const dml_eda_struc *eda = cx.eda;
  VRML_CHECK(comp_type >= 0);
  VRML_CHECK((comp->pkg_num) >= 0 && (comp->pkg_num) < (eda->num_pkgs));
  const vrml_attr_rec &rec = state.attrs[comp_type];
  VRML_CHECK(rec.col[VRML_COL_PIN_TYPE] >= 0 && rec.col[VRML_COL_PIN_TYPE] < 3);
  state.out.out("Separator {\n"_crlf);
  GEN_TRY(vrml_write_material(rec.col[VRML_COL_PIN_COLOR], VRML_MAT_SILVER));
  mat_trans_struc trans{};
  // One transformation serves all pins: it moves outlines from package coordinates to the
  // component's place on the board.
  GEN_TRY(dml__eda_comp_to_trans(comp, &trans));
  const dml_eda_pkg_struc *pkg = &eda->pkgs[comp->pkg_num];
  for (int t = 0; t < comp->num_toeprints; t++) {
    int pin_num = comp->toeprints[t].pin_num;
    VRML_CHECK(pin_num >= 0 && pin_num < pkg->num_pins);
    const dml_eda_pin_struc *pin = &pkg->pins[pin_num];
    // The owner releases its shape at the end of each round, so the package's own pin shape is
    // duplicated instead of being referred to. A pin without a shape gets the default outline.
    shape_owner outline;
    if (pin->shape) GEN_TRY(mat__shape_dup(pin->shape, &outline.shape));
    else GEN_TRY(dml__eda_get_tamix_default_pin_outline(pin, &outline.shape));
    cont_owner c;
    const mat_cont_struc *poly = nullptr;
    GEN_TRY(shape_first_poly(&outline.shape, &c.cont, &poly));
    GEN_TRY(mat__cont_trans(c.cont, &trans));
    // Fetched again after the transformation, so that the faces do not depend on a pointer taken
    // before the contour changed.
    GEN_TRY(mat__cont_get_first_poly(c.cont, &poly));
    GEN_TRY(vrml_write_faces(poly, z));
  }
  state.out.out("}\n"_crlf);
  return 0;
}

// Width and height of the box of the package outline's first polygon (the
// package's limits when it has no outline).
int package_size(const dml_eda_pkg_struc *pkg, long long *w, long long *h) {
  // The package limits are the starting value and are replaced when there is an outline.
  mat_limits_struc box{pkg->xmin, pkg->ymin, pkg->xmax, pkg->ymax};
  cont_owner c;
  if (pkg->outline) {
    const mat_cont_struc *poly = nullptr;
    GEN_TRY(shape_first_poly(pkg->outline, &c.cont, &poly));
    GEN_TRY(mat__poly_get_limits(poly, &box));
  }
  // Inverted limits mean an empty box, which counts as 0 by 0 instead of giving negative sizes.
  // The differences are formed in long long because two int limits can lie further apart than an
  // int holds.
  bool empty = box.xmin > box.xmax || box.ymin > box.ymax;
  *w = empty ? 0 : (long long)box.xmax - box.xmin;
  *h = empty ? 0 : (long long)box.ymax - box.ymin;
  return 0;
}

// Writes one component as a Separator: the pins first, then material, body and label. Every
// successful return must have closed that Separator, or the following components would nest inside
// it.
int vrml_write_component(comp_context &cx, int side, const dml_eda_comp_struc *comp) {
  const dml_eda_struc *eda = cx.eda;
  // Height and type from the component's attributes.
  long long height = VRML_COMP_HEIGHT;
  if (const dml_eda_attr_struc *a = comp_attr(comp, cx.height_attr)) {
    // The attribute is in inches, and 10160 units are 0.001 inch: 0.05 gives 508000. Zero and
    // negative values keep the default height. The upper limit also keeps the height within an int
    // for the casts below.
    double db = std::round(static_cast<double>(a->fval) * 1000.0 * 10160.0);
    VRML_CHECK(db <= VRML_MAX_HEIGHT);
    if (db > 0) height = static_cast<long long>(db);
  }
  // The default record lies behind the records of the types, at index num_types. It serves
  // components without a type attribute and those whose value is -1.
  int type = state.num_types;   // the default record
  if (const dml_eda_attr_struc *a = comp_attr(comp, cx.type_attr))
    if (a->ival != -1) {
      VRML_CHECK(a->ival >= 0 && a->ival < state.num_types);
      type = a->ival;
    }
  const vrml_attr_rec &rec = state.attrs[type];
  // The board lies around z = 0, and body_z is the middle of the body. With a thickness of 1600000
  // and a height of 101600, half is 800000, the body's middle 850800, the pins 805080 and the
  // label 911760. The bottom side mirrors all three by their sign.
  long long half = state.thickness / 2;
  long long body_z = height / 2 + half, pins_z = half + VRML_PIN_LIFT;
  long long label_z = half + (height + VRML_LABEL_LIFT);
  if (side == DML_EDA_SIDE_BOTTOM) body_z = -body_z, pins_z = -pins_z, label_z = -label_z;

  char label[1024] = "";
  GEN_TRY(dml__eda_get_comp_disp_name(cx.label_mode, cx.edaid, comp, label, sizeof label));
  const char *name = dml__eda_pool_name(eda->names, eda->names_size, comp->name);
  // A name that is too long is only logged; vrml_def_name then cuts it to the limit.
  if (name && std::strlen(name) > VRML_NAME_LEN) gen__log_internal("comp_atr->name_ix", __FILE__, __LINE__, 0);
  std::string def = vrml_def_name(name ? name : "");
  if (def.empty()) state.out.out("Separator {\n"_crlf);
  else state.out.out("DEF ", def, " Separator {\n"_crlf);

  // Pins come before the size test below, so a component whose body is too small to draw still
  // shows its pins.
  if (cx.pins && rec.col[VRML_COL_PINS] != PINS_NONE) GEN_TRY(vrml_write_pins(cx, comp, type, (int)pins_z));
  GEN_TRY(vrml_write_material(rec.col[VRML_COL_COLOR], rec.col[VRML_COL_MATERIAL]));

  shape_owner body;
  GEN_TRY(dml__eda_comp_to_shape(cx.edaid, comp, &body.shape));
  const mat_shape_struc &s = body.shape;
  bool too_small = s.type == MAT_SHAPE_POINT || (s.type == MAT_SHAPE_CIRCLE && s.circle.r < VRML_MIN_BODY) ||
                   (s.type == MAT_SHAPE_SQUARE && s.square.hs < VRML_MIN_BODY) ||
                   (s.type == MAT_SHAPE_RECT && std::min(s.rect.w, s.rect.h) < VRML_MIN_BODY);
  // Neither body nor label is written, but the Separator opened above still has to be closed.
  if (too_small) {
    state.out.out("}\n"_crlf);
    return 0;
  }
  // The centre of the body's outline; with pins, the body shrinks about it.
  cont_owner outline;
  const mat_cont_struc *poly = nullptr;
  GEN_TRY(shape_first_poly(&s, &outline.cont, &poly));
  mat_limits_struc box{};
  GEN_TRY(mat__cont_get_cont_limits(outline.cont, &box));
  // The sum is formed in long long, since two int coordinates can overflow an int. The label is
  // centred on the same point.
  int cx0 = (int)(((long long)box.xmin + box.xmax) / 2), cy0 = (int)(((long long)box.ymin + box.ymax) / 2);
  // Squares and rectangles are written as the contour just made; a scaled
  // outline too (a circle then becomes a prism).
  mat_shape_struc as_cont{};
  as_cont.type = MAT_SHAPE_CONT;
  // Borrowed: the contour still belongs to outline, so as_cont must not be released.
  as_cont.cont.cont = outline.cont;
  const mat_shape_struc *shape = s.type == MAT_SHAPE_SQUARE || s.type == MAT_SHAPE_RECT ? &as_cont : &s;
  if (cx.pins && rec.col[VRML_COL_SHRINK] > 0) {
    // A shrink value of 20 gives the factor 0.8. The contour is scaled in place, and as_cont,
    // which points to it, shows the smaller outline without being set again.
    double f = (100 - rec.col[VRML_COL_SHRINK]) / 100.0;
    GEN_TRY(mat__cont_scale(outline.cont, cx0, cy0, f, f));
    shape = &as_cont;
  }
  GEN_TRY(vrml_write_comp_shape(shape, (int)body_z, (int)height));

  // An empty label is skipped, which also keeps n, the divisor below, above zero.
  if (label[0]) {
    if (!((comp->pkg_num) >= 0 && (comp->pkg_num) < (eda->num_pkgs)))
      return VRML_FAIL("((comp_shp->pkg_num) >= 0 && (comp_shp->pkg_num) < (eda->num_pkgs))");
    package_box &pkg = cx.packages[(size_t)comp->pkg_num];
    if (!pkg.known) {
      GEN_TRY(package_size(&eda->pkgs[comp->pkg_num], &pkg.w, &pkg.h));
      pkg.known = true;
    }
    long long w = pkg.w, h = pkg.h;
    long long n = (long long)std::strlen(label);
    // Each character takes one size in width, so the label fills at most 80 percent of the box
    // both ways. Four characters on a box of 1000000 by 300000 give the smaller of 200000 and
    // 240000, that is 200000.
    long long size = std::min((long long)(w * 0.8 / n), (long long)(h * 0.8));
    int color = rec.col[VRML_COL_COLOR];
    // The colour is three two-digit decimal parts. 500000 splits into 50, 0 and 0, all below 75,
    // and gets the label colour 999900; 800000 has a part of 80 and gets 0.
    bool dark = color / 10000 < 75 && color % 10000 / 100 < 75 && color % 100 < 75;
    GEN_TRY(vrml_write_text(label, dark ? 999900 : 0, (int)size, cx0, cy0, (int)label_z, comp->rotation * M_PI / 180));
  }
  state.out.out("}\n"_crlf);
  return 0;
}

// Writes the components of one side within its own progress step and frame. The stop flag is
// looked at between components only, so a stop leaves complete Separators behind and still returns
// 0.
int vrml_write_side(comp_context &cx, int side, int active_only) {
  GEN_TRY(tav_writer_step(vrml_frame, "", 4));
  if (vrml_frame.stop) {
    tav_writer_step_close();
    return 0;
  }
  int count = 0;
  GEN_TRY(dml__eda_get_num_comps(cx.edaid, side, 1, &count));
  char title[256];
  std::snprintf(title, sizeof title, gen__nls_nlst(GEN_MSG("tav_vrml", 632, "Writing %s Side Components...")),
                gen__nls_nlst(side == DML_EDA_SIDE_TOP ? GEN_MSG("tav_vrml", 633, "Top")
                                                       : GEN_MSG("tav_vrml", 633, "Bottom")));
  GEN_TRY(tav_writer_frame(vrml_frame, title, count));
  for (int i = 0; i < count && !vrml_frame.stop; i++) {
    if (active_only) {
      int active = 1;
      GEN_TRY(dml__eda_is_comp_active(cx.edaid, side, i, &active));
      if (!active) continue;
    }
    dml_eda_comp_struc *comp = nullptr;
    GEN_TRY(dml__eda_get_comp(cx.edaid, side, i, &comp));
    GEN_TRY(vrml_write_component(cx, side, comp));
    GEN_TRY(tav_writer_step_done(vrml_frame, "", 1));
  }
  // The frame was opened inside the step, so it is closed first.
  tav_writer_frame_close();
  tav_writer_step_close();
  return 0;
}

} // namespace

// Makes a node name from at most 64 bytes of the component name: "U1-A.2" becomes "U1_A_2". Names
// are not kept distinct, as "R-1" and "R.1" both give "R_1". An empty name stays empty, and the
// caller then writes a Separator without DEF.
std::string vrml_def_name(const char *name) {
  std::string s(name, strnlen(name, VRML_NAME_LEN));
  for (char &c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) c = '_';
  return s;
}

// May be called repeatedly, since the pointer and the count are reset together. With no table
// there are no valid indices, so components can be written only after vrml_read_attrs.
void vrml_free_attrs(void) {
  if (state.attrs) gen__mem_free(state.attrs, 1, __FILE__, __LINE__);
  state.attrs = nullptr;
  state.num_types = 0;
}

// Reads one line, a type name and its values, into the record of that type; strtok_r cuts the
// caller's buffer apart. A "#" starts a comment only as the very first character, and blank lines
// are ignored. Columns missing at the end keep their values, and tokens beyond the last column are
// not read.
int vrml_parse_attrs_line(char *line, const atr_elem *type_def) {
  if (line[0] == '#') return 0;
  char *save = nullptr;
  char *token = strtok_r(line, token_separators, &save);
  if (!token) return 0;
  int index = -1;
  if (std::strcmp(token, "*") == 0) {
    // A "*" as the type name addresses the default record.
    index = state.num_types;
  } else {
    for (int i = 0; type_def && i < state.num_types && index < 0; i++)
      if (type_def->options[i] && gen__str_cmp_nc(token, type_def->options[i]) == 0) index = i;
    if (index < 0) {
      // An unknown type only warns and its line is dropped, whereas a bad value in a known type's
      // line ends the reading.
      gen__log_write_severity("WARNING", GEN_MSG("tav_vrml", 845, "Component type %s unknown"), token);
      return 0;
    }
  }
  // On a default line rec and def are the same record, so a "*" there leaves the value as it is.
  // Once complete, that line is copied over all types, so lines for single types take effect only
  // when they come after it.
  vrml_attr_rec &rec = state.attrs[index];
  const vrml_attr_rec &def = state.attrs[state.num_types];
  for (int col = 0; col < VRML_NUM_COLS; col++) {
    token = strtok_r(nullptr, token_separators, &save);
    if (!token) break;
    if (std::strcmp(token, "*") == 0) {
      rec.col[col] = def.col[col];
      continue;
    }
    int value = 0;
    GEN_TRY(columns[col].kind == COL_INTEGER ? parse_integer(token, col, &value) : parse_option(token, col, &value));
    rec.col[col] = value;
  }
  // A default line resets every type to it.
  if (index == state.num_types)
    for (int i = 0; i < state.num_types; i++) state.attrs[i] = def;
  return 0;
}

int vrml_read_attrs(const char *path, const atr_elem *type_def) {
  FILE *fp = gen__fs_fopen(path, "r", __FILE__, __LINE__);
  if (!fp) {
    vrml_log_quiet("System %s call error : %s at %s %d", "fopen", gen__err_unix(), __FILE__, __LINE__);
    vrml_log_quiet(GEN_MSG("tav_vrml", 718, "Cannot locate file %s"), path);
    gen__err_ext(VRML_ERR_FILE, "Cannot locate file %s", path);
    return VRML_ERR_FILE;
  }
  // The old table is given up only once the new file is open; a file that cannot be opened leaves
  // it in place.
  vrml_free_attrs();
  // One record more than there are types, for the default. Without a type attribute it is the only
  // one. The memory starts zeroed, so a column no line sets holds 0, which is the first text of an
  // option column.
  int types = type_def ? type_def->num_options : 0;
  auto *comp_vrml_attrs =
      static_cast<vrml_attr_rec *>(gen__mem_calloc((size_t)types + 1, sizeof(vrml_attr_rec), 1, __FILE__, __LINE__));
  if (!GEN_PTR_OK(comp_vrml_attrs)) {
    gen__fs_fclose(fp, __FILE__, __LINE__);
    return gen__log_internal("((ullong)(comp_vrml_attrs) > 1000)", __FILE__, __LINE__, VRML_ERR_MEMORY);
  }
  state.attrs = comp_vrml_attrs;
  state.num_types = types;
  char line[VRML_LINE_MAX];
  int status = 0;
  while (!status && std::fgets(line, sizeof line, fp)) status = vrml_parse_attrs_line(line, type_def);
  gen__fs_fclose(fp, __FILE__, __LINE__);
  return status;
}

// Writes the text as references to the font's glyph nodes, which must already be defined in the
// scene. NEXTCH moves on by one character.
int vrml_write_glyphs(const char *text, int size) {
  sink &o = state.out;
  o.out("\tTransform { scaleFactor ", len{(double)size}, " ", len{(double)size}, " 1 }\n"_crlf);
  // The line of each character, made once: "\tUSE ASC%d USE NEXTCH\r\n", or
  // only the advance for a character without glyph.
  static const std::vector<std::string> uses = [] {
    // One entry for each value of an unsigned char, so any byte of the text is a valid index.
    // Codes 33 to 126 have glyphs; a blank or any other byte only advances.
    std::vector<std::string> v(256, "\tUSE NEXTCH\r\n");
    for (int c = 33; c <= 126; c++) v[(size_t)c] = "\tUSE ASC" + std::to_string(c) + " USE NEXTCH\r\n";
    return v;
  }();
  // Read as unsigned char because a plain char may be negative and would index before the table.
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) o.put(uses[*p]);
  return 0;
}

int vrml_write_text(const char *text, int color, int size, int x, int y, int z, double angle) {
  // h is half a character and n * h half the text length. The start point is the centre minus the
  // vector (n * h, h) turned by the angle. Four characters of size 200 at (1000, 1000) without
  // rotation start at (600, 900). On the bottom the x part changes sign, giving 1400, because the
  // text is turned over.
  double n = (double)std::strlen(text), h = size / 2;
  double ca = std::cos(angle), sa = std::sin(angle);
  long long ty = (long long)(y - h * ca - n * h * sa);
  long long tx = z > 0 ? (long long)(x - n * h * ca + h * sa) : (long long)(x + n * h * ca - h * sa);
  sink &o = state.out;
  o.out("Separator {\n"_crlf, "\tTransform {\n"_crlf, "\t\ttranslation ", len{(double)tx}, " ", len{(double)ty}, " ",
        len{(double)z}, "\n"_crlf);
  // Text on the bottom is turned half round the y axis so that it reads from below. A Transform
  // holds a single rotation, so a rotated label needs a second one, opened here and filled by the
  // next step.
  if (z < 0) {
    static const std::string half_turn = sink::text_of(fix{M_PI, 6});
    o.out("\t\trotation 0 1 0 ", half_turn, "\n"_crlf);
    if (angle != 0) o.out("\t}\n\tTransform {\n"_crlf);
  }
  if (angle != 0) o.out("\t\trotation 0 0 1 ", fix{angle, 4}, "\n"_crlf);
  o.out("\t}\n"_crlf);
  GEN_TRY(vrml_write_material(color, VRML_MAT_NONE));
  // Within 60 times the character size the viewer shows the glyphs, further away the empty
  // Separator. The last braces written close both the LOD and the label's outer Separator.
  o.out("\tLOD {\n\trange [ "_crlf, len{60.0 * size}, " ]\n"_crlf, "\tSeparator {\n"_crlf);
  GEN_TRY(vrml_write_glyphs(text, size));
  o.out("\t}\n\tSeparator { }\n\t}}\n"_crlf);
  return 0;
}

// Prepares what all components share, then writes the chosen sides. The attributes file must be
// read before the first component, because the type records and their count come from it.
int vrml_write_components(int side, int pins, int label_mode, int active_only) {
  GEN_TRY(tav_writer_step(vrml_frame, "", 1));
  if (vrml_frame.stop) {
    tav_writer_step_close();
    return 0;
  }
  comp_context cx;
  cx.pins = pins;
  cx.label_mode = label_mode;
  GEN_TRY(dml__eda_get_edaid(state.stpid, &cx.edaid));
  // A step without EDA data has no components; this is a success, and the attributes file is not
  // even looked for.
  if (cx.edaid < 0) {
    tav_writer_step_close();
    return 0;
  }
  GEN_TRY(dml__eda_get(cx.edaid, &cx.eda));
  VRML_CHECK(GEN_PTR_OK(cx.eda));
  cx.packages.resize((size_t)std::max(cx.eda->num_pkgs, 0));
  // The attribute numbers: a job without them uses the defaults.
  if (dml__atr_num(state.stpid, ".comp_height", DML_ATR_CLASS_COMP, &cx.height_attr) != 0) cx.height_attr = -1;
  int job_atrid = state.stpid;
  const atr_elem *type_def = nullptr;
  if (dml__atr_comp_type_num(job_atrid, DML_ATR_CLASS_COMP, &cx.type_attr) != 0) cx.type_attr = -1;
  if (cx.type_attr >= 0) {
    GEN_TRY(dml__atr_num2attr(job_atrid, cx.type_attr, &type_def));
    VRML_CHECK(GEN_PTR_OK(type_def));
    // The component's value is used as an index into the options of this attribute, so no other
    // attribute type will do.
    if (type_def->type != DML_ATR_OPTION) return VRML_FAIL("atr_data.comp_type.elem->type == 2");
  }
  GEN_TRY(vrml_read_attrs(vrml_attrs_path().c_str(), type_def));
  // Closed before the sides start, as vrml_write_side opens a step of its own for each.
  tav_writer_step_close();
  for (int s = DML_EDA_SIDE_TOP; s <= DML_EDA_SIDE_BOTTOM && !vrml_frame.stop; s++) {
    if ((side == 1 && s != DML_EDA_SIDE_TOP) || (side == 2 && s != DML_EDA_SIDE_BOTTOM)) continue;
    int lyr = -1;
    GEN_TRY(dml__eda_get_lyr(cx.edaid, s, &lyr));
    if (lyr == -1) continue;
    GEN_TRY(vrml_write_side(cx, s, active_only));
  }
  return 0;
}

} // namespace vrml
