// IPC-2581 reader: the standard, user and line-description dictionaries. Standard
// primitives become standard symbols of the job database, or user symbols drawn here
// (contours, hexagonal and octagonal rings and thermals, off-centre rectangles);
// references to entries are resolved into symbol references. Features are elsewhere.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dml/dml.h"
#include "dml/dml_fsym.h"
#include "gen/gen.h"
#include "ipc2581/tav_i2581_int.h"

namespace {

// Names of generated user symbols count on from 1 while the library is loaded.
int sym_counter = 1;

constexpr double kPi = 3.14159265358979323846;
double rad(double deg) { return deg * kPi / 180.0; }

// One entry of "dictline".
struct line_entry {
  // Part of what the resolver hands back besides the symbol; entries made in
  // i2581_end_entry_line_desc hold 0 here.
  unsigned char end_move;
  // In database units. It serves directly as the symbol number of a round or square symbol, so no
  // symbol has to be created for a line description.
  int width;
  int sym_type;
};

// A length in document units into database units; false when it leaves the
// int range (INT_MIN is left out, as its negation is no int).
bool length_to_db(double v, int *db) {
  // On failure *db keeps its old value. Some callers ignore the result, which holds only for
  // values that read_number has already tested with this same conversion.
  int r = 0;
  if (gen__round_int(v * global_state.units_factor, &r) != 0 || r == INT_MIN) return false;
  *db = r;
  return true;
}

// Returns the input error code so that a caller can log and leave in one statement. The text goes
// through the message lookup first, so pass a GEN_MSG message without format arguments.
int fail(const char *message) {
  gen__log_write_severity("ERROR", "%s", gen__nls_nlst(message));
  return I2581_ERR_INPUT;
}

// A required number (a non-negative length when nonneg) in document units; message when
// it is missing, no number, or too large for database units.
int read_number(int handle, bool nonneg, const char *message, double *value) {
  int valid = 0;
  if (nonneg)
    GEN_TRY(i2581_read_attr_nonneg_double(handle, value, &valid));
  else
    GEN_TRY(i2581_read_attr_double(handle, value, &valid));
  // The converted value is thrown away; only the test counts. It is what lets callers convert the
  // same number again later without looking at the result.
  int db = 0;
  if (!valid || !std::isfinite(*value) || !length_to_db(*value, &db)) return fail(message);
  return 0;
}

int read_length(int handle, const char *message, int *db) {
  double v = 0;
  GEN_TRY(read_number(handle, true, message, &v));
  // Cannot fail here, as read_number has just converted the same value.
  length_to_db(v, db);
  return 0;
}

// An optional number: *given 0 when the attribute is absent.
int read_opt_number(int handle, bool nonneg, const char *message, double *value, int *given) {
  *given = handle > 0;
  // *value is left untouched when the attribute is absent, so whatever the caller put there
  // beforehand acts as the default: 0 for the lines of a moire, outer minus inner for the gap of a
  // thermal.
  if (!*given) return 0;
  return read_number(handle, nonneg, message, value);
}

int read_count(int handle, const char *message, int *value) {
  int valid = 0;
  GEN_TRY(i2581_read_attr_nonneg_int(handle, value, &valid));
  if (!valid) return fail(message);
  return 0;
}

// A corner flag of RectRound and RectCham: 1 (left square) for false, 0 or absent; 0 for true or 1.
int read_corner(int handle, const char *message, int *field) {
  *field = 1;
  // An absent attribute leaves the 1 set above and is no error, while one that is present but
  // unreadable is.
  if (handle <= 0) return 0;
  unsigned char v = 0;
  int valid = 0;
  GEN_TRY(i2581_read_attr_bool(handle, &v, &valid));
  if (!valid) return fail(message);
  *field = v ? 0 : 1;
  return 0;
}

// 360 minus the file's angle in whole degrees; an angle of 0 stays 0.
int angle_field(double angle) {
  // Without this case an angle of 0 would come out as 360. Others are subtracted: 45 gives 315 and
  // 90 gives 270. Callers limit the angle to 1e9 either way, which keeps the result within int.
  if (std::fabs(angle) < 1e-6) return gen__round_int_near(angle);
  return gen__round_int_near(360.0 - angle);
}

// The descriptor of the current primitive. Its type doubles as a state: -2 means nothing read yet,
// -1 means the result is in built_sym, and other values are a library type still to be turned into
// a symbol.
dml_fsymlib_struc &std_sym() { return global_state.std_sym; }

void set_std(int type, int p0 = 0, int p1 = 0, int p2 = 0, int p3 = 0, int p4 = 0, int p5 = 0, int p6 = 0) {
  dml_fsymlib_struc &d = std_sym();
  d.type = type;
  // All seven parameters are written each time, the unused ones as 0, so nothing of an earlier
  // primitive can linger in the descriptor.
  int p[7] = {p0, p1, p2, p3, p4, p5, p6};
  std::memcpy(d.p, p, sizeof p);
}

// The primitive has become built_sym, a symbol reference made here.
void set_built(int sym_type, int sym) {
  // Code that finishes a primitive must test for type -1 before it uses the descriptor, since the
  // parameters then say nothing about the shape.
  global_state.built_sym.sym_type = sym_type;
  global_state.built_sym.sym = sym;
  std_sym().type = -1;
}

// Appends an entry to a dictionary and adds its id to the tree.
template <class T> int dict_add(i2581_dict_struc *dict, const char *id, const T &entry) {
  // The room grows by twice its present size, by at least 100 and at most 1000000 entries: 0
  // becomes 100, then 300, then 900. T must be the same type for every call on one dictionary, and
  // plain data, because realloc moves the entries as bytes.
  if (dict->num >= dict->max) {
    int grow = dict->max * 2;
    if (grow < 100) grow = 100;
    if (grow > 1000000) grow = 1000000;
    // Kept in a local pointer so that dict->entries and dict->max still describe the old block if
    // the allocation fails.
    void *_new_buf = gen__mem_realloc(dict->entries, sizeof(T) * static_cast<size_t>(dict->max + grow), 1,
                                      __FILE__, __LINE__);
    GEN_CHECK(((uintptr_t)(_new_buf) > 1000), I2581_ERR_ALLOC);
    dict->entries = _new_buf;
    dict->max += grow;
  }
  // The entry is stored first and the count raised last, so if the tree refuses the id the slot
  // stays outside the count and is overwritten next time. The tree holds the index, not a pointer,
  // which stays right when the array moves.
  static_cast<T *>(dict->entries)[dict->num] = entry;
  GEN_TRY(gen__sort_tadd(dict->tree, id, dict->num));
  dict->num++;
  return 0;
}

int dict_find(i2581_dict_struc *dict, const char *id, int *index, int *found) {
  *found = 0;
  *index = -1;
  // A null id counts as not found rather than as an error, so the caller reports it with its own
  // message.
  if (!id) return 0;
  return gen__sort_tfind(dict->tree, id, index, found);
}

// The entry id of the current entry or reference (the text, null when absent).
int ref_text(char **text) { return i2581_get_attr_str(global_state.ref_id, text); }

// The contour of a standard descriptor (hexagon or octagon of a ring).
int ring_contour(int type, double length, mat_shape_struc *shape) {
  // Builds a temporary descriptor of its own, so the shared one in global_state is not disturbed.
  // The contour returned in shape belongs to the caller, who must free it.
  dml_fsymlib_struc d;
  std::memset(&d, 0, sizeof d);
  d.type = type;
  if (type == DML_FSYMLIB_TYPE_HEX_S)
    GEN_TRY(i2581_hexagon_dims(length, &d.p[0], &d.p[1], &d.p[2]));
  else
    GEN_TRY(i2581_octagon_dims(length, &d.p[0], &d.p[1], &d.p[2]));
  // The shape is cleared only after the dimensions are known, and gets its type only once the
  // contour exists. A caller that zeroed it beforehand can therefore free it after any failure.
  std::memset(shape, 0, sizeof *shape);
  mat_cont_struc *c = nullptr;
  GEN_TRY(dml__fsymlib_create_symbol_contour(&d, &c));
  shape->type = MAT_SHAPE_CONT;
  shape->cont.cont = c;
  shape->cont.id = -1;
  return 0;
}

// A hexagonal or octagonal ring of the two diameters (document units), less the spokes;
// the result becomes a surface in a new user symbol, which becomes built_sym.
int make_ring(bool hexagon, double outer, double inner, const mat_shape_struc *spokes, int num_spokes) {
  // Errors are carried along in s instead of returning at once, because the contours made so far
  // must be freed on every path.
  int type = hexagon ? DML_FSYMLIB_TYPE_HEX_S : DML_FSYMLIB_TYPE_OCTAGON;
  mat_cop_struc ring_ops[2];
  // Zeroed before use so that i2581_free_cont_ops can run on both operands even when the first
  // contour failed.
  std::memset(ring_ops, 0, sizeof ring_ops);
  int s = ring_contour(type, outer, &ring_ops[0].shape);
  ring_ops[0].op = MAT_COP_ADD;
  if (!s) s = ring_contour(type, inner, &ring_ops[1].shape);
  ring_ops[1].op = MAT_COP_SUB;
  mat_shape_struc ring;
  std::memset(&ring, 0, sizeof ring);
  if (!s) s = i2581_apply_contour_op(ring_ops, 2, &ring);
  i2581_free_cont_ops(ring_ops, 2);
  // An octagon is turned by half of its 45 degree corner step, as in i2581_start_octagon. This has
  // to come before the spokes are cut: they are already at their final angles and must not turn
  // with the ring.
  if (!s && !hexagon && ring.type == MAT_SHAPE_CONT) s = mat__cont_rotate_fi(ring.cont.cont, 22.5);
  if (!s && num_spokes > 0 && ring.type == MAT_SHAPE_CONT) {
    // One operand more than there are spokes: the ring is added first, then each spoke is
    // subtracted from it.
    std::vector<mat_cop_struc> ops(static_cast<size_t>(num_spokes) + 1);
    std::memset(ops.data(), 0, sizeof(mat_cop_struc) * ops.size());
    // The contour now belongs to ops[0]. Clearing ring below makes room for the result and
    // prevents the old contour from being freed twice.
    ops[0].shape = ring;
    ops[0].op = MAT_COP_ADD;
    std::memset(&ring, 0, sizeof ring);
    for (int i = 0; i < num_spokes; i++) {
      ops[i + 1].shape = spokes[i];
      ops[i + 1].op = MAT_COP_SUB;
    }
    s = i2581_apply_contour_op(ops.data(), num_spokes + 1, &ring);
    mat__shape_free(&ops[0].shape);   // the spokes stay the caller's
  }
  int lyr = -1;
  // The symbol is opened even when the subtraction leaves no contour; it then has no feature, but
  // the primitive still resolves to a valid reference.
  if (!s) s = i2581_open_user_symbol(nullptr, &lyr);
  if (!s && ring.type == MAT_SHAPE_CONT) {
    dml_feat_struc f;
    std::memset(&f, 0, sizeof f);
    s = dml__f_from_mat(&ring, 0, &f);
    f.flags.polarity = 0;
    if (!s) s = i2581_add_feature(lyr, &f);
  }
  // Reached on success and failure alike, and before the status is tested, so the contour does not
  // leak.
  mat__shape_free(&ring);
  if (s) return gen__log_status_check(s, __FILE__, __LINE__);
  set_built(DML_F_SYM_LIB, lyr);
  return 0;
}

} // namespace

// ============================================================================================
// Derived dimensions, donuts and user symbols
// ============================================================================================

int i2581_hexagon_dims(double length, int *d1, int *d2, int *d3) {
  // The length is measured between opposite corners. A length of 10 gives 8.66 across the flats,
  // 10 across the corners and 2.5 for the part by which a corner stands out, (10 - 5) / 2, each
  // then scaled to database units.
  GEN_CHECK(GEN_PTR_OK(d1) && GEN_PTR_OK(d2) && GEN_PTR_OK(d3), I2581_ERR_INTERNAL);
  bool ok = length_to_db(length * std::sin(rad(60)), d1) && length_to_db(length, d2) &&
            length_to_db((length - length * std::cos(rad(60))) / 2, d3);
  // An internal error rather than an input one: no result is larger than the length, which the
  // callers have already found to fit.
  GEN_CHECK(ok, I2581_ERR_INTERNAL);
  return 0;
}

int i2581_octagon_dims(double length, int *d1, int *d2, int *d3) {
  GEN_CHECK(GEN_PTR_OK(d1) && GEN_PTR_OK(d2) && GEN_PTR_OK(d3), I2581_ERR_INTERNAL);
  bool ok = length_to_db(length * std::cos(rad(22.5)), d1) && length_to_db(length * std::cos(rad(22.5)), d2) &&
            length_to_db(length * std::sin(rad(22.5)) / (2 * std::sin(rad(45))), d3);
  GEN_CHECK(ok, I2581_ERR_INTERNAL);
  return 0;
}

// With a null name the symbol is called i2581_sym1, i2581_sym2 and so on. The id returned is what
// i2581_add_feature takes to draw into the symbol.
int i2581_open_user_symbol(const char *name, int *id) {
  GEN_CHECK(GEN_PTR_OK(id), I2581_ERR_INTERNAL);
  char text[I2581_NAME_LEN + 1];
  if (name) {
    gen__str_ncpy(text, name, I2581_NAME_LEN);
    // Set by hand so that the text ends within the buffer even when the name is longer than
    // I2581_NAME_LEN.
    text[I2581_NAME_LEN] = '\0';
  } else {
    std::snprintf(text, sizeof text, "i2581_sym%d", sym_counter++);
  }
  char valid[DML_NAME_LEN + 1], unique[DML_NAME_LEN + 1];
  GEN_TRY(dml__data_get_valid_name(text, valid));
  // Needed for generated names too: the counter restarts when the library is loaded, while the job
  // may already hold symbols from an earlier run.
  GEN_TRY(dml__data_duplicate_name(global_state.jobid, DML_ENT_TYPE_SYM, valid, unique));
  return dml__fsym_open(global_state.jobid, unique, id, 1);
}

// Round and square donuts become library descriptors in database units; the other two are drawn by
// make_ring, which takes the diameters in document units. An absent or unknown shape is an input
// error. Thermals with no spokes come here as well.
int i2581_make_donut(const char *shape, double outer, double inner) {
  int od = 0, id = 0;
  if (!length_to_db(outer, &od) || !length_to_db(inner, &id)) return fail(GEN_MSG("tav_i2581", 6577, "Illegal donut shape"));
  if (shape && gen__str_cmp_nc(shape, "ROUND") == 0) {
    set_std(DML_FSYMLIB_TYPE_DONUT_R, od, id);
    return 0;
  }
  if (shape && gen__str_cmp_nc(shape, "SQUARE") == 0) {
    set_std(DML_FSYMLIB_TYPE_DONUT_S, od, id);
    return 0;
  }
  if (shape && gen__str_cmp_nc(shape, "HEXAGON") == 0) return make_ring(true, outer, inner, nullptr, 0);
  if (shape && gen__str_cmp_nc(shape, "OCTAGON") == 0) return make_ring(false, outer, inner, nullptr, 0);
  return fail(GEN_MSG("tav_i2581", 6577, "Illegal donut shape"));
}

// ============================================================================================
// Standard primitives
// ============================================================================================

int i2581_start_circle(void) {
  int d = 0;
  GEN_TRY(read_length(global_state.attr_buf.slot2, GEN_MSG("tav_i2581", 6476, "Illegal circle diameter"), &d));
  set_std(DML_FSYMLIB_TYPE_ROUND, d);
  return 0;
}

namespace {
// Both lengths are read before the descriptor is touched, so a bad height does not leave a
// half-filled one.
int width_height(int type, const char *wmsg, const char *hmsg) {
  int w = 0, h = 0;
  GEN_TRY(read_length(global_state.attr_buf.slot2, wmsg, &w));
  GEN_TRY(read_length(global_state.attr_buf.slot3, hmsg, &h));
  set_std(type, w, h);
  return 0;
}
} // namespace

int i2581_start_diamond(void) {
  return width_height(DML_FSYMLIB_TYPE_DIAMOND, GEN_MSG("tav_i2581", 6498, "Illegal diamond width"),
                      GEN_MSG("tav_i2581", 6505, "Illegal diamond height"));
}
int i2581_start_ellipse(void) {
  return width_height(DML_FSYMLIB_TYPE_ELLIPSE, GEN_MSG("tav_i2581", 6675, "Illegal ellipse width"),
                      GEN_MSG("tav_i2581", 6682, "Illegal ellipse height"));
}
int i2581_start_oval(void) {
  return width_height(DML_FSYMLIB_TYPE_OVAL, GEN_MSG("tav_i2581", 6964, "Illegal oval width"),
                      GEN_MSG("tav_i2581", 6971, "Illegal oval height"));
}
int i2581_start_rect_center(void) {
  return width_height(DML_FSYMLIB_TYPE_RECT, GEN_MSG("tav_i2581", 6994, "Illegal rectcenter width"),
                      GEN_MSG("tav_i2581", 7001, "Illegal rectcenter height"));
}
int i2581_start_triangle(void) {
  return width_height(DML_FSYMLIB_TYPE_TRIANGLE, GEN_MSG("tav_i2581", 7509, "Illegal triangle base"),
                      GEN_MSG("tav_i2581", 7516, "Illegal triangle height"));
}

// Only ROUND takes its size from slot3. Any other shape, an absent one included, is treated as
// square and must give its side in slot4.
int i2581_start_butterfly(void) {
  const i2581_attr_buf_struc &b = global_state.attr_buf;
  char *shape = nullptr;
  GEN_TRY(i2581_get_attr_str(b.slot2, &shape));
  int d = 0;
  if (shape && gen__str_cmp_nc(shape, "ROUND") == 0) {
    GEN_TRY(read_length(b.slot3, GEN_MSG("tav_i2581", 6444, "Illegal butterfly diameter"), &d));
    set_std(DML_FSYMLIB_TYPE_BFR, d);
  } else {
    GEN_TRY(read_length(b.slot4, GEN_MSG("tav_i2581", 6454, "Illegal butterfly side"), &d));
    set_std(DML_FSYMLIB_TYPE_BFS, d);
  }
  return 0;
}

int i2581_start_hexagon(void) {
  double l = 0;
  GEN_TRY(read_number(global_state.attr_buf.slot2, true, GEN_MSG("tav_i2581", 6724, "Illegal hexagon length"), &l));
  int d1 = 0, d2 = 0, d3 = 0;
  GEN_TRY(i2581_hexagon_dims(l, &d1, &d2, &d3));
  set_std(DML_FSYMLIB_TYPE_HEX_S, d1, d2, d3);
  return 0;
}

// The octagon cannot stay a descriptor like the hexagon, because it needs a turn that the
// descriptor does not carry. It is created in the job at once, turned, and passed on as a built
// symbol.
int i2581_start_octagon(void) {
  double l = 0;
  GEN_TRY(read_number(global_state.attr_buf.slot2, true, GEN_MSG("tav_i2581", 6924, "Illegal octagon length"), &l));
  dml_fsymlib_struc d;
  std::memset(&d, 0, sizeof d);
  d.type = DML_FSYMLIB_TYPE_OCTAGON;
  GEN_TRY(i2581_octagon_dims(l, &d.p[0], &d.p[1], &d.p[2]));
  int st = 0, sym = 0, out_type = 0, out_sym = 0;
  GEN_TRY(dml__fsymlib_create(global_state.jobid, &d, &st, &sym));
  // The dimensions describe an octagon by its flats; a turn of 22.5 degrees, half the step between
  // corners, moves the corners to where the flats were. The 0 means no mirroring.
  GEN_TRY(dml__fsym_trans(st, sym, 22.5, 0, global_state.jobid, &out_type, &out_sym));
  set_built(out_type, out_sym);
  return 0;
}

namespace {
// The callers fill this by position, so the order of the members must match their lists.
struct rect_corner_msgs {
  const char *w, *h, *r, *ur, *ul, *ll, *lr;
};
// Shared by rounded and chamfered rectangles, whose attributes sit in the same slots; r is the
// radius for one and the chamfer for the other.
int rect_corners(int type, const rect_corner_msgs &m) {
  const i2581_attr_buf_struc &b = global_state.attr_buf;
  int w = 0, h = 0, r = 0, c[4] = {1, 1, 1, 1};
  GEN_TRY(read_length(b.slot2, m.w, &w));
  GEN_TRY(read_length(b.slot3, m.h, &h));
  GEN_TRY(read_length(b.slot4, m.r, &r));
  GEN_TRY(read_corner(b.slot5, m.ur, &c[0]));
  GEN_TRY(read_corner(b.slot6, m.ul, &c[1]));
  GEN_TRY(read_corner(b.slot7, m.ll, &c[2]));
  GEN_TRY(read_corner(b.slot8, m.lr, &c[3]));
  // The corners go in counterclockwise from the upper right, and 1 stands for a corner left
  // square.
  set_std(type, w, h, r, c[0], c[1], c[2], c[3]);
  return 0;
}
} // namespace

int i2581_start_rect_round(void) {
  return rect_corners(DML_FSYMLIB_TYPE_RRECT,
                      {GEN_MSG("tav_i2581", 7193, "Illegal rectround width"), GEN_MSG("tav_i2581", 7200, "Illegal rectround height"),
                       GEN_MSG("tav_i2581", 7207, "Illegal rectround radius"), GEN_MSG("tav_i2581", 7217, "Illegal rectround upperRight"),
                       GEN_MSG("tav_i2581", 7227, "Illegal rectround upperLeft"), GEN_MSG("tav_i2581", 7237, "Illegal rectround lowerLeft"),
                       GEN_MSG("tav_i2581", 7247, "Illegal rectround lowerRight")});
}

int i2581_start_rect_cham(void) {
  return rect_corners(DML_FSYMLIB_TYPE_CRECT,
                      {GEN_MSG("tav_i2581", 7024, "Illegal rectcham width"), GEN_MSG("tav_i2581", 7031, "Illegal rectcham height"),
                       GEN_MSG("tav_i2581", 7038, "Illegal rectcham chamfer"), GEN_MSG("tav_i2581", 7048, "Illegal rectcham upperRight"),
                       GEN_MSG("tav_i2581", 7058, "Illegal rectcham upperLeft"), GEN_MSG("tav_i2581", 7068, "Illegal rectcham lowerLeft"),
                       GEN_MSG("tav_i2581", 7078, "Illegal rectcham lowerRight")});
}

// The corners are coordinates and may be negative, so they are read without the non-negative rule
// used for lengths.
int i2581_start_rect_corner(void) {
  const i2581_attr_buf_struc &b = global_state.attr_buf;
  double llx = 0, lly = 0, urx = 0, ury = 0;
  GEN_TRY(read_number(b.slot2, false, GEN_MSG("tav_i2581", 7110, "Illegal rectCorner lowerLeftX value"), &llx));
  GEN_TRY(read_number(b.slot3, false, GEN_MSG("tav_i2581", 7117, "Illegal rectCorner lowerLeftY value"), &lly));
  GEN_TRY(read_number(b.slot4, false, GEN_MSG("tav_i2581", 7124, "Illegal rectCorner upperRightX value"), &urx));
  GEN_TRY(read_number(b.slot5, false, GEN_MSG("tav_i2581", 7131, "Illegal rectCorner upperRightY value"), &ury));
  int w = 0, h = 0;
  // Each coordinate fits on its own, but the difference need not: -2000000000 and 2000000000 in
  // database units are 4000000000 apart, beyond int.
  if (!length_to_db(urx - llx, &w) || !length_to_db(ury - lly, &h))
    return fail(GEN_MSG("tav_i2581", 7124, "Illegal rectCorner upperRightX value"));
  // Opposite corners that cancel out mean a rectangle centred on the origin, which a library
  // symbol can express: (-2,-1) to (2,1) becomes a 4 by 2 rectangle. Anything else needs a user
  // symbol to keep its offset.
  if (std::fabs(llx + urx) < 1e-6 && std::fabs(lly + ury) < 1e-6) {
    set_std(DML_FSYMLIB_TYPE_RECT, w, h);
    return 0;
  }
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  length_to_db(llx, &x1);
  length_to_db(lly, &y1);
  length_to_db(urx, &x2);
  length_to_db(ury, &y2);
  // Added in 64 bits because the sum of two int coordinates can overflow; the halved result fits
  // int again.
  long long cx = (static_cast<long long>(x1) + x2) / 2, cy = (static_cast<long long>(y1) + y2) / 2;
  dml_feat_struc f;
  std::memset(&f, 0, sizeof f);
  // The rectangle is drawn as one line with a square symbol as wide as the shorter side, pulled in
  // at both ends by half that width. In database units, (0,0) to (10,4) becomes a line of width 4
  // from (2,2) to (8,2), which covers exactly 0 to 10 by 0 to 4.
  f.flags.type = DML_F_TYPE_LINE;
  f.flags.sym_type = DML_F_SYM_SQUARE;
  f.flags.polarity = global_state.set_polarity == 1 ? 1 : 0;
  f.ind = -1;
  if (h > w) {
    int half = w / 2;
    f.sym = w;
    f.xs = f.xe = static_cast<int>(cx);
    f.ys = y1 + half;
    f.ye = y2 - half;
  } else {
    // Equal sides come here too and give a line of no length: (0,0) to (4,4) starts and ends at
    // (2,2), leaving a single square.
    int half = h / 2;
    f.sym = h;
    f.ys = f.ye = static_cast<int>(cy);
    f.xs = x1 + half;
    f.xe = x2 - half;
  }
  int lyr = -1;
  GEN_TRY(i2581_open_user_symbol(nullptr, &lyr));
  GEN_TRY(i2581_add_feature(lyr, &f));
  set_built(DML_F_SYM_LIB, lyr);
  return 0;
}

int i2581_start_donut(void) {
  const i2581_attr_buf_struc &b = global_state.attr_buf;
  char *shape = nullptr;
  GEN_TRY(i2581_get_attr_str(b.slot2, &shape));
  double outer = 0, inner = 0;
  GEN_TRY(read_number(b.slot3, true, GEN_MSG("tav_i2581", 6646, "Illegal donut outer diameter"), &outer));
  GEN_TRY(read_number(b.slot4, true, GEN_MSG("tav_i2581", 6653, "Illegal donut inner diameter"), &inner));
  return i2581_make_donut(shape, outer, inner);
}

int i2581_start_moire(void) {
  const i2581_attr_buf_struc &b = global_state.attr_buf;
  double diameter = 0;
  int rw = 0, rg = 0, rn = 0;
  GEN_TRY(read_number(b.slot2, true, GEN_MSG("tav_i2581", 6753, "Illegal moire diameter"), &diameter));
  GEN_TRY(read_length(b.slot3, GEN_MSG("tav_i2581", 6760, "Illegal moire ringWidth"), &rw));
  GEN_TRY(read_length(b.slot4, GEN_MSG("tav_i2581", 6767, "Illegal moire ringGap"), &rg));
  GEN_TRY(read_count(b.slot5, GEN_MSG("tav_i2581", 6774, "Illegal moire ringNumber"), &rn));
  // The cross lines are optional; when their attributes are absent, these zeros go into the
  // descriptor.
  double lw = 0, ll = 0, la = 0;
  int given = 0;
  GEN_TRY(read_opt_number(b.slot6, true, GEN_MSG("tav_i2581", 6784, "Illegal moire lineWidth"), &lw, &given));
  GEN_TRY(read_opt_number(b.slot7, true, GEN_MSG("tav_i2581", 6794, "Illegal moire lineLength"), &ll, &given));
  GEN_TRY(read_opt_number(b.slot8, false, GEN_MSG("tav_i2581", 6804, "Illegal moire lineAngle"), &la, &given));
  // Keeps angle_field within the range of int.
  if (std::fabs(la) > 1e9) return fail(GEN_MSG("tav_i2581", 6804, "Illegal moire lineAngle"));
  int lwd = 0, lld = 0;
  // Both are either 0 or already tested by read_opt_number, so the results need no check.
  length_to_db(lw, &lwd);
  length_to_db(ll, &lld);
  set_std(DML_FSYMLIB_TYPE_MOIRE, rw, rg, rn, lwd, lld, angle_field(la));
  return 0;
}

// Round and square thermals become library descriptors. Hexagonal and octagonal ones are built
// here: one contour is made per spoke and make_ring subtracts them from the ring.
int i2581_start_thermal(void) {
  const i2581_attr_buf_struc &b = global_state.attr_buf;
  char *shape = nullptr;
  GEN_TRY(i2581_get_attr_str(b.slot2, &shape));
  double outer = 0, inner = 0;
  GEN_TRY(read_number(b.slot3, true, GEN_MSG("tav_i2581", 7285, "Illegal thermal outer diameter"), &outer));
  GEN_TRY(read_number(b.slot4, true, GEN_MSG("tav_i2581", 7292, "Illegal thermal inner diameter"), &inner));
  bool hexagon = shape && gen__str_cmp_nc(shape, "HEXAGON") == 0;
  // The default when the file gives no spoke count, which spaces the cuts 120 degrees apart on a
  // hexagon and 90 degrees on the other shapes.
  int spokes = hexagon ? 3 : 4;
  if (b.slot5 > 0) GEN_TRY(read_count(b.slot5, GEN_MSG("tav_i2581", 7302, "Illegal thermal spoke count"), &spokes));
  // Nothing to cut means a plain donut. Leaving here also keeps the division by the spoke count
  // further down from meeting a zero.
  if (spokes == 0) return i2581_make_donut(shape, outer, inner);
  // spokeWidth is the later schemas' name of gap; gap holds when both are given.
  double gap = outer - inner, start = 45;
  int given = 0;
  int gap_handle = b.slot6 > 0 ? b.slot6 : b.slot8;
  // When neither attribute is given the gap stays outer minus inner: diameters of 10 and 6 give a
  // gap of 4.
  GEN_TRY(read_opt_number(gap_handle, true, GEN_MSG("tav_i2581", 7321, "Illegal thermal gap"), &gap, &given));
  // The spoke angle is in degrees, not a length: it is not held to the
  // coordinate range of the job database.
  if (b.slot7 > 0) {
    int valid = 0;
    GEN_TRY(i2581_read_attr_double(b.slot7, &start, &valid));
    if (!valid || !std::isfinite(start) || std::fabs(start) > 1e9)
      return fail(GEN_MSG("tav_i2581", 7334, "Illegal thermal spoke angle"));
  }
  int od = 0, id = 0, gd = 0;
  length_to_db(outer, &od);
  length_to_db(inner, &id);
  // Unlike the diameters this needs a test, because the default gap is a difference that no read
  // function has seen.
  if (!length_to_db(gap, &gd)) return fail(GEN_MSG("tav_i2581", 7321, "Illegal thermal gap"));
  if (shape && gen__str_cmp_nc(shape, "ROUND") == 0) {
    set_std(DML_FSYMLIB_TYPE_THERMAL_R, od, id, angle_field(start), spokes, gd, 1);
    return 0;
  }
  if (shape && gen__str_cmp_nc(shape, "SQUARE") == 0) {
    set_std(DML_FSYMLIB_TYPE_THERMAL_S, od, id, angle_field(start), spokes, gd, 1);
    return 0;
  }
  // Also catches an absent shape, so beyond this point only the two drawn shapes are left.
  if (!hexagon && !(shape && gen__str_cmp_nc(shape, "OCTAGON") == 0))
    return fail(GEN_MSG("tav_i2581", 7403, "Illegal thermal shape"));
  // The limit applies only to drawn thermals, where each spoke costs a contour and a subtraction.
  if (spokes > 360) return fail(GEN_MSG("tav_i2581", 7302, "Illegal thermal spoke count"));
  // The vector starts out with zeroed shapes, so the loop that frees them can run over all of them
  // even if building stopped early.
  std::vector<mat_shape_struc> cuts(static_cast<size_t>(spokes));
  int s = 0;
  for (int i = 0; i < spokes && !s; i++) {
    // Spokes are spread evenly from the start angle: four from 45 degrees lie at 45, 135, 225 and
    // 315. The angle is used as it stands, whereas the library descriptors take it through
    // angle_field.
    double a = rad(start + i * 360.0 / spokes);
    dml_feat_struc f;
    std::memset(&f, 0, sizeof f);
    f.flags.type = DML_F_TYPE_LINE;
    f.flags.sym_type = DML_F_SYM_SQUARE;
    f.sym = gd;
    f.ind = -1;
    // The line starts at the origin, left at 0 by the memset, and runs for the whole outer
    // diameter. That is twice the distance to the corners, so it cuts right through the ring, and
    // on one side only: one gap per spoke.
    f.xe = gen__round_int_near(od * std::cos(a));
    f.ye = gen__round_int_near(od * std::sin(a));
    mat_shape_struc line;
    std::memset(&line, 0, sizeof line);
    std::memset(&cuts[i], 0, sizeof cuts[i]);
    // The subtraction works on contours, so the line is first turned into a shape and then into a
    // contour. The intermediate shape is freed whether or not that worked.
    s = dml__f_2mat(&f, 0, &line);
    mat_cont_struc *c = nullptr;
    if (!s) s = mat__cont_shape(&line, &c);
    mat__shape_free(&line);
    if (!s) {
      cuts[i].type = MAT_SHAPE_CONT;
      cuts[i].cont.cont = c;
      cuts[i].cont.id = -1;
    }
  }
  if (!s) s = make_ring(hexagon, outer, inner, cuts.data(), spokes);
  // make_ring borrows the spokes without freeing them, so they are released here on every path.
  for (auto &c : cuts) mat__shape_free(&c);
  if (s) return gen__log_status_check(s, __FILE__, __LINE__);
  return 0;
}

// ============================================================================================
// Dictionary entries
// ============================================================================================

int i2581_start_entry_standard(void) {
  // The handle of the id must be saved before the attribute buffer is cleared, as
  // i2581_end_entry_standard needs it after the primitive inside has filled the buffer with its
  // own attributes.
  global_state.ref_id = global_state.attr_buf.slot1;
  // Freed before the memset, which would otherwise lose the only pointer to the text held in the
  // buffer.
  gen__mem_free(global_state.attr_buf.text, 1, __FILE__, __LINE__);
  std::memset(&global_state.attr_buf, 0, sizeof global_state.attr_buf);
  std::memset(&global_state.std_sym, 0, sizeof global_state.std_sym);
  std_sym().type = -2;   // no primitive read yet
  std::memset(&global_state.built_sym, 0, sizeof global_state.built_sym);
  // Cleared so that an entry without an Xform is neither turned nor mirrored by one left from
  // before.
  std::memset(&global_state.shape_xform, 0, sizeof global_state.shape_xform);
  return 0;
}

// Turns the primitive read since i2581_start_entry_standard into a symbol, applies the entry's
// transformation, names the symbol after the id if it was drawn here, and files the reference.
int i2581_end_entry_standard(void) {
  char *id = nullptr;
  GEN_TRY(ref_text(&id));
  if (!id) return i2581_missing_attrs("EntryStandard");
  // Changes the id in place. References go through the same replacement in
  // i2581_resolve_primitive_ref, so both sides must keep using the same one or the lookups would
  // miss.
  GEN_TRY(gen__tamix_make_name_valid(id, '_'));
  int index = -1, found = 0;
  GEN_TRY(dict_find(&global_state.dictstan, id, &index, &found));
  if (found) {
    gen__log_write_severity("ERROR", GEN_MSG("tav_i2581", 6383, "Error: duplicate qualifiedName, %s, in DictionaryStandard"),
                            id);
    return I2581_ERR_INPUT;
  }
  // The start of the entry set -2, and any primitive read since then has replaced it.
  if (std_sym().type == -2) return i2581_missing_attrs("EntryStandard");
  dml_fsym_ref_struc entry = global_state.built_sym;
  bool built = std_sym().type == -1;
  if (!built) GEN_TRY(dml__fsymlib_create(global_state.jobid, &global_state.std_sym, &entry.sym_type, &entry.sym));
  // The entry's own Xform turns and mirrors its shape.
  const i2581_xform_struc &x = global_state.shape_xform;
  bool turn = (x.flags & I2581_XF_ROT) && std::fabs(x.rotation) > 1e-9;
  bool mirror = (x.flags & I2581_XF_MIRROR) != 0;
  if (turn || mirror) {
    dml_fsym_ref_struc turned = entry;
    GEN_TRY(dml__fsym_trans(entry.sym_type, entry.sym, turn ? x.rotation : 0.0, mirror ? 1 : 0,
                            global_state.jobid, &turned.sym_type, &turned.sym));
    // A library symbol can turn into another symbol when transformed; it then counts as built and
    // may be renamed like one drawn here.
    built = built || turned.sym_type != entry.sym_type || turned.sym != entry.sym;
    entry = turned;
  }
  std::memset(&global_state.shape_xform, 0, sizeof global_state.shape_xform);
  if (built && entry.sym_type == DML_F_SYM_LIB) {
    int parent = -1, standard = 0;
    // The reference points at an entity inside the symbol, while the name belongs to its parent,
    // so the parent is looked up first.
    dml_prop_struc pp[] = {{"parent", &parent}};
    GEN_TRY(dml__data_getv(entry.sym, pp, 1));
    dml_prop_struc sp[] = {{"standard_fsym", &standard}};
    GEN_TRY(dml__data_getv(parent, sp, 1));
    // A symbol flagged as standard keeps its name, since that name is not this entry's to choose.
    if (!standard) {
      char name[I2581_NAME_LEN + 1], valid[DML_NAME_LEN + 1], unique[DML_NAME_LEN + 1], old[DML_NAME_LEN + 1];
      gen__str_ncpy(name, id, I2581_NAME_LEN);
      name[I2581_NAME_LEN] = '\0';
      gen__str_lwr(name);
      GEN_TRY(dml__data_get_valid_name(name, valid));
      GEN_TRY(dml__data_id2name(parent, old));
      // A symbol that already has the wanted name is left alone, so no second unique name is made
      // for it. Otherwise the generated name, such as i2581_sym1, gives way to one based on the
      // lower-cased id.
      if (std::strcmp(old, valid) != 0) {
        GEN_TRY(dml__data_duplicate_name(global_state.jobid, DML_ENT_TYPE_SYM, valid, unique));
        dml_prop_struc np[] = {{"name", unique}};
        GEN_TRY(dml__data_setv(parent, np, 1));
      }
    }
  }
  // Filed last, so an entry that failed on the way cannot be found by a reference. The key is the
  // id with its case kept; only the symbol name was lower-cased.
  return dict_add(&global_state.dictstan, id, entry);
}

int i2581_end_entry_contour(void) {
  i2581_poly_struc *p = &global_state.poly;
  // The contour must be settled before poly_cont is looked at below.
  GEN_TRY(i2581_settle_contour());
  int lyr = -1;
  GEN_TRY(i2581_open_user_symbol(nullptr, &lyr));
  // An empty contour is no error: the symbol is made without a feature, so the entry still has
  // something to refer to.
  if (p->poly_cont.type == MAT_SHAPE_CONT && p->poly_cont.cont.cont) {
    dml_feat_struc f;
    std::memset(&f, 0, sizeof f);
    GEN_TRY(dml__f_from_mat(&p->poly_cont, 0, &f));
    f.flags.polarity = 0;
    GEN_TRY(i2581_add_feature(lyr, &f));
  }
  // Hands the symbol to i2581_end_entry_standard, which then treats it like any built one and
  // replaces its generated name.
  set_built(DML_F_SYM_LIB, lyr);
  return 0;
}

// The symbol is opened and filed at the start of the entry, before its content is read. The
// duplicate test comes first so that a repeated id leaves no stray symbol in the job. Unlike
// standard ids, the key is used as written.
int i2581_start_entry_user(void) {
  char *id = nullptr;
  GEN_TRY(i2581_get_attr_str(global_state.attr_buf.slot1, &id));
  if (!id) return i2581_missing_attrs("EntryUser");
  int index = -1, found = 0;
  GEN_TRY(dict_find(&global_state.dictuser, id, &index, &found));
  if (found) {
    gen__log_write_severity("ERROR", GEN_MSG("tav_i2581", 7587, "Error: duplicate qualifiedName, %s, in DictionaryUser"), id);
    return I2581_ERR_INPUT;
  }
  int lyr = -1;
  GEN_TRY(i2581_open_user_symbol(id, &lyr));
  dml_fsym_ref_struc entry{DML_F_SYM_LIB, lyr};
  GEN_TRY(dict_add(&global_state.dictuser, id, entry));
  // Makes the new symbol the current layer of the reader's local state, so it has to be set before
  // the content of the entry is handled.
  global_state.local_state->lyrid = lyr;
  return 0;
}

int i2581_start_entry_line_desc(void) {
  // Only the handle is kept; the id is read and filed at the end of the entry, when line_desc
  // holds the width and shape.
  global_state.ref_id = global_state.attr_buf.slot1;
  return 0;
}

int i2581_end_entry_line_desc(void) {
  char *id = nullptr;
  GEN_TRY(ref_text(&id));
  if (!id) return i2581_missing_attrs("EntryLineDesc");
  int index = -1, found = 0;
  GEN_TRY(dict_find(&global_state.dictline, id, &index, &found));
  if (found) {
    gen__log_write_severity("ERROR", GEN_MSG("tav_i2581", 7641, "Error: duplicate qualifiedName, %s, in DictionaryLineDesc"),
                            id);
    return I2581_ERR_INPUT;
  }
  // Width and symbol type are copied out of the shared line description, so the next one read
  // cannot alter this entry.
  line_entry e{0, global_state.line_desc.width, global_state.line_desc.square ? DML_F_SYM_SQUARE : DML_F_SYM_ROUND};
  return dict_add(&global_state.dictline, id, e);
}

// ============================================================================================
// References
// ============================================================================================

int i2581_start_std_ref(void) {
  // cur_ref_dict tells i2581_resolve_primitive_ref where to look: 0 is the line description just
  // read, 1 to 3 the line, standard and user dictionaries, and 4 a primitive given in place.
  global_state.ref_id = global_state.attr_buf.slot1;
  global_state.cur_ref_dict = 2;
  return 0;
}

int i2581_start_user_ref(void) {
  global_state.ref_id = global_state.attr_buf.slot1;
  global_state.cur_ref_dict = 3;
  return 0;
}

int i2581_start_line_desc_ref(void) {
  global_state.ref_id = global_state.attr_buf.slot1;
  global_state.cur_ref_dict = 1;
  return 0;
}

int i2581_end_primitive_ref(void) {
  // From here the resolver uses std_sym or built_sym and no longer the saved id.
  global_state.cur_ref_dict = 4;
  return 0;
}

// Turns whatever was last read, a reference or a primitive in place, into a symbol type and
// number. It depends on the start and end handlers having set cur_ref_dict and the matching shared
// state beforehand.
int i2581_resolve_primitive_ref(dml_fsym_ref_struc *ref, unsigned char *end_move) {
  GEN_CHECK(GEN_PTR_OK(ref), I2581_ERR_INTERNAL);
  // end_move may be null. It is cleared up front because only line dictionary entries can supply a
  // value.
  if (end_move) *end_move = 0;
  char *id = nullptr;
  int index = -1, found = 0;
  switch (global_state.cur_ref_dict) {
  case 0:
    ref->sym = global_state.line_desc.width;
    ref->sym_type = global_state.line_desc.square ? DML_F_SYM_SQUARE : DML_F_SYM_ROUND;
    return 0;
  case 1: {
    GEN_TRY(ref_text(&id));
    GEN_TRY(dict_find(&global_state.dictline, id, &index, &found));
    if (!found) {
      gen__log_write_severity("ERROR",
                              GEN_MSG("tav_i2581", 9078, "Error: LineDescRef, %s, was not found in DictionaryLineDesc"),
                              id ? id : "");
      // A missing line description is logged but not fatal: reading goes on with a round symbol of
      // width 0. Missing standard and user entries, by contrast, end in an input error.
      ref->sym = 0;
      ref->sym_type = DML_F_SYM_ROUND;
      return 0;
    }
    const line_entry &e = static_cast<const line_entry *>(global_state.dictline.entries)[index];
    ref->sym = e.width;
    ref->sym_type = e.sym_type;
    if (end_move) *end_move = e.end_move;
    return 0;
  }
  case 2:
    GEN_TRY(ref_text(&id));
    // The same replacement as when the entry was filed; an id changed there would not be found
    // without it. The null test is needed because the id may be absent.
    if (id) GEN_TRY(gen__tamix_make_name_valid(id, '_'));
    GEN_TRY(dict_find(&global_state.dictstan, id, &index, &found));
    if (!found) {
      gen__log_write_severity("ERROR",
                              GEN_MSG("tav_i2581", 9060, "Error: StandardPrimitiveRef, %s, was not found in DictionaryStandard"),
                              id ? id : "");
      return I2581_ERR_INPUT;
    }
    *ref = static_cast<const dml_fsym_ref_struc *>(global_state.dictstan.entries)[index];
    return 0;
  case 3:
    GEN_TRY(ref_text(&id));
    GEN_TRY(dict_find(&global_state.dictuser, id, &index, &found));
    if (!found) {
      gen__log_write_severity("ERROR", GEN_MSG("tav_i2581", 9103, "Error: UserPrimitiveRef, %s, was not found in DictionaryUser"),
                              id ? id : "");
      return I2581_ERR_INPUT;
    }
    *ref = static_cast<const dml_fsym_ref_struc *>(global_state.dictuser.entries)[index];
    return 0;
  case 4:
    // A shape that was drawn or turned already exists in the job and is used directly; any other
    // is created from its descriptor below.
    if (std_sym().type == -1) {
      *ref = global_state.built_sym;
      return 0;
    }
    return dml__fsymlib_create(global_state.jobid, &global_state.std_sym, &ref->sym_type, &ref->sym);
  default:
    return gen__log_internal("global_state.cur_ref_dict >= 0 && global_state.cur_ref_dict <= 4", __FILE__, __LINE__,
                             I2581_ERR_INTERNAL);
  }
}
