// The DPF reader's features and symbols: the point transform, flashes (with
// the copy of nested symbols), lines with the rectangle and diagonal-square
// rules, arcs, texts, and the symbols of aperture records (library, user,
// turned, pattern-filled, reused). Outlines and patterns are in
// tav_idpf_outline.cpp, the shape handlers in tav_idpf_shapes.cpp.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "dml/dml.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"
#include "mat/mat.h"
#include "photoplot/tav_idpf.h"

namespace {

int internal(const char *expr, int line, int status = IDPF_ERR_INTERNAL) {
  return gen__log_internal(expr, __FILE__, line, status);
}

// Halves move away from zero on both sides: 2.5 gives 3 and -2.5 gives -3, so mirrored points
// round to mirrored results. The cast needs a value that fits an int; idpf_transform_point checks
// that before it calls.
int half_away(double v) { return static_cast<int>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

// The empty record of lines and arcs collected in an outline.
idpf_dcode_struc *outline_record() {
  static idpf_dcode_struc empty;
  // Emptied on each call because idpf_aperture_symbol writes the library symbol it finds into the
  // record. Without this, a symbol cached for one job would be returned for the next.
  empty = idpf_dcode_struc{};
  return &empty;
}

int add_with_line(int layer, const dml_feat_struc &f, int line) {
  int ind = -1;
  GEN_TRY(dml__f_add(layer, &f, &ind, 0));
  return dml__f_set_text_ind(layer, ind, line);
}

// The symbol library record of a standard aperture record.
int library_record(const idpf_dcode_struc &r, dml_fsymlib_struc *d) {
  *d = dml_fsymlib_struc{};
  d->type = r.sym_type;
  const int *p = r.sym_params;
  switch (r.sym_type) {
    case 0: case 1: d->p[0] = p[0]; break;
    case 2: case 5: case 6: case 8: case 9: case 28: d->p[0] = p[0]; d->p[1] = p[1]; break;
    case 3: case 4: case 7: d->p[0] = p[0]; d->p[1] = p[1]; d->p[2] = p[2]; break;
    // The third parameter is derived, not read: half of the first, rounded, so 25 gives 13.
    case 15: case 16: d->p[0] = p[0]; d->p[1] = p[1]; d->p[2] = half_away(p[0] * 0.5); break;
    case 21: case 22: case 23:
      d->p[0] = p[0];
      d->p[1] = p[1];
      // The order differs from the record's: its third parameter goes to the fifth place, and its
      // fourth and fifth move up by one. Type 23 has no sixth parameter and gets 0 there.
      d->p[2] = p[3];
      d->p[3] = p[4];
      d->p[4] = p[2];
      d->p[5] = r.sym_type == 23 ? 0 : p[5];
      break;
    default: return internal("fsym.type & 0", __LINE__);
  }
  return 0;
}

constexpr int kHugeRect = 508000000;   // 50 inches: a rectangle this large becomes a user symbol

// Travel callback for nested symbols. It adds to the state's cur_layer, not to a layer passed in,
// and sets no line number. The exclusive-or turns a negative feature inside a reversed symbol
// positive again.
int copy_feature(dml_feat_struc *f, const mat_trans_struc *, int, void *udata) {
  const int reverse = *static_cast<const int *>(udata);
  f->flags.polarity = static_cast<unsigned>(f->flags.polarity ^ reverse);
  return dml__f_add(idpf_state->cur_layer, f, nullptr, 0);
}

// The angle is compared as it stands, without reducing it to one turn first; 90.0000001 counts as
// a quarter, 45 does not.
bool near_quarter(double a) {
  for (double q : {0.0, 90.0, 180.0, 270.0, -90.0, -180.0, -270.0, 360.0})
    if (std::fabs(a - q) < 1e-6) return true;
  return false;
}

} // namespace

int idpf_grow(void **list, int *cap, size_t elem, int needed, int min_step) {
  if (needed <= *cap) return 0;
  // The capacity doubles, by at most 1,000,000 entries and at least
  // min_step at a time, and by as many as are asked for at once.
  long long step = *cap < min_step ? min_step : *cap;
  if (step > 1000000) step = 1000000;
  // A request beyond the doubled size is met exactly: with a capacity of 0, a min_step of 10 and
  // 25 needed, the step becomes 25. A full list of 3,000,000 grows to 4,000,000.
  if (step < static_cast<long long>(needed) - *cap) step = static_cast<long long>(needed) - *cap;
  long long room = *cap + step;
  // The size is checked before the multiplication can overflow. When this fails, *list and *cap
  // are unchanged, so the caller still owns the old block and must free it.
  void *grown = room <= INT32_MAX && static_cast<unsigned long long>(room) <= SIZE_MAX / elem
                    ? std::realloc(*list, static_cast<size_t>(room) * elem)
                    : nullptr;
  if (!grown) return internal("((ullong)(_new_buf) > 1000)", __LINE__, IDPF_ERR_MEMORY);
  // New entries are zeroed, so a list of pointers such as the D-code table reads as null where
  // nothing has been stored. Entries must be plain data that realloc may move.
  std::memset(static_cast<char *>(grown) + static_cast<size_t>(*cap) * elem, 0, static_cast<size_t>(room - *cap) * elem);
  *list = grown;
  *cap = static_cast<int>(room);
  return 0;
}

// The order is fixed: turn counterclockwise about the origin, mirror x, scale, then round. With
// angle 90 and mirror set, (100, 0) becomes (0, 100), and (0, 100) becomes (100, 0). Swapping the
// turn and the mirror would give other points.
int idpf_transform_point(const double pt[2], int out[2]) {
  const idpf_trans_struc &t = idpf_state->trans;
  double x = pt[0], y = pt[1];
  // Without a turn the trigonometry is skipped, so whole coordinates stay exact.
  if (t.angle != 0.0) {
    double r = std::sqrt(x * x + y * y);
    double a = x == 0.0 && y == 0.0 ? M_PI / 4 : std::atan2(y, x);
    a += t.angle * M_PI / 180.0;
    x = r * std::cos(a);
    y = r * std::sin(a);
  }
  if (t.mirror) x = -x;
  x *= t.scale;
  y *= t.scale;
  // Written as a negated test so that a NaN fails too. A value just under the limit still rounds
  // to at most 2147483647, which fits; on failure out is left untouched.
  if (!(std::fabs(x) < 2147483647.0 && std::fabs(y) < 2147483647.0)) return IDPF_ERR_TEXT;
  out[0] = half_away(x);
  out[1] = half_away(y);
  return 0;
}

unsigned idpf_feature_dcode(bool arc) {
  const idpf_state_struc *st = idpf_state;
  // Inside a BLOCK, pads and lines lose their number while arcs keep it.
  if (st->in_contour || (!arc && st->in_block) || st->dcode < 0) return 0;
  // Only the low 12 bits are carried: D-code 5000 is stored as 904.
  return static_cast<unsigned>(st->dcode) & 0xfffu;
}

int idpf_flash(const double pt[2], int dcode) {
  int p[2];
  GEN_TRY(idpf_transform_point(pt, p));
  idpf_dcode_struc *rec = idpf_get_dcode(dcode);
  // The state's transform moves only the point; the pad itself goes in unturned and unmirrored. A
  // D-code without a record arrives as null and is refused there.
  return idpf_add_symbol_pad(idpf_state->cur_layer, p[0], p[1], 0, rec, idpf_state->line_no - 1, 0, 0);
}

int idpf_draw(const double start[2], const double end[2], int dcode) {
  int s[2], e[2];
  GEN_TRY(idpf_transform_point(start, s));
  GEN_TRY(idpf_transform_point(end, e));
  // Contour mode looks up no aperture. The null is accepted only while an outline is open, when
  // idpf_add_square_line puts the empty record in its place.
  idpf_dcode_struc *rec = idpf_state->in_contour ? nullptr : idpf_get_dcode(dcode);
  return idpf_add_square_line(idpf_state->cur_layer, s[0], s[1], e[0], e[1], 0, rec, idpf_state->line_no - 1);
}

int idpf_add_symbol_pad(int layer, int x, int y, int polarity, idpf_dcode_struc *rec, int line, int mirror, int rot) {
  if (!(mirror == 0 || mirror == 1)) return internal("mir == 0 || mir == 1", __LINE__);
  if (!(rot >= 0 && rot <= 3)) return internal("rot >= 0 && rot <= 3", __LINE__);
  if (!GEN_PTR_OK(rec)) return internal("((ullong)(aper) > 1000)", __LINE__);
  int kind = 0, sym = 0, reverse = 0;
  GEN_TRY(idpf_aperture_symbol(rec, &kind, &sym, &reverse));
  int nested = 0;
  // Only pads on the file's target layer are expanded; within a symbol being built, the nested
  // symbol stays a pad.
  if (layer == idpf_target_layer && kind == DML_F_SYM_LIB) GEN_TRY(dml__fsym_get_sym_nest(sym, &nested));
  if (nested) {   // the symbol's own features go onto the layer, placed
    // The callback receives only the aperture's own reverse, so a pad requested as negative cannot
    // be expanded and is refused.
    if (polarity != 0) return internal("polarity == 0", __LINE__);
    dml_ftravel_struc prm{};
    prm.callback = copy_feature;
    prm.udata = &reverse;
    mat_trans_struc t{};
    t.target_x = x;
    t.target_y = y;
    t.rot = rot;
    t.mirror = mirror;
    return dml__ftravel(sym, &prm, &t);
  }
  dml_feat_struc f{};
  f.flags.type = DML_F_TYPE_PAD;
  f.flags.sym_type = static_cast<unsigned>(kind);
  // Two negatives cancel: a reversed aperture placed as negative gives a positive pad.
  f.flags.polarity = static_cast<unsigned>((reverse ^ polarity) & 1);
  f.flags.orient = static_cast<unsigned>(rot);
  f.flags.mirror = static_cast<unsigned>(mirror);
  f.flags.dcode = idpf_feature_dcode(false);
  f.sym = sym;
  f.x = x;
  f.y = y;
  return add_with_line(layer, f, line);
}

int idpf_add_square_line(int layer, int xs, int ys, int xe, int ye, int polarity, idpf_dcode_struc *rec, int line) {
  idpf_state_struc *st = idpf_state;
  if (st->contour_open) rec = outline_record();
  else if (!GEN_PTR_OK(rec)) return internal("((ullong)(aper) > 1000)", __LINE__);
  int kind = 0, sym = 0, reverse = 0;
  GEN_TRY(idpf_aperture_symbol(rec, &kind, &sym, &reverse));
  // A rectangle drawn along an axis equals a square of the side across the line, once the ends are
  // shifted by half the difference of the sides.
  if (kind == DML_F_SYM_LIB && (xs == xe || ys == ye)) {   // a rectangle swept along the line
    int found = 0;
    dml_fsymlib_struc d{};
    GEN_TRY(dml__fsymlib_sym2struc(sym, &found, &d));
    if (found && d.type == DML_FSYMLIB_TYPE_RECT) {
      int w = d.p[0], h = d.p[1];
      kind = DML_F_SYM_SQUARE;
      if (xs == xe) {
        int s = ys < ye ? 1 : -1;
        // For a 100 by 40 rectangle drawn up from y 0 to 1000, delta is 30: a square of 100 runs
        // from 30 to 970 and covers -20 to 1020, just as the rectangle would.
        int delta = s * (w - h) / 2;
        sym = w;
        ys += delta;
        ye -= delta;
      } else {
        int s = xs < xe ? 1 : -1;
        // The same rectangle drawn from x 0 to 1000 gives delta -30: a square of 40 runs from -30
        // to 1030 and covers -50 to 1050. For a square kind, sym holds the side, not a symbol id.
        int delta = s * (h - w) / 2;
        sym = h;
        xs += delta;
        xe -= delta;
      }
    }
  }
  dml_feat_struc f{};
  f.flags.type = DML_F_TYPE_LINE;
  f.flags.sym_type = static_cast<unsigned>(kind);
  f.flags.polarity = static_cast<unsigned>((reverse ^ polarity) & 1);
  f.flags.dcode = idpf_feature_dcode(false);
  f.sym = sym;
  f.xs = xs;
  f.ys = ys;
  f.xe = xe;
  f.ye = ye;
  // While an outline is collected the line becomes one of its shapes and never reaches the layer,
  // so this comes before the diagonal rule.
  if (st->contour_open) return idpf_add_poly_shape(f);
  if (kind == DML_F_SYM_SQUARE && st->brk_diag_sqrs && xs != xe && ys != ye) {
    mat_point_struc a{xs, ys}, b{xe, ye};
    mat_shape_struc shape{};
    // An even side is raised by one for this call: 100 is passed as 101, 101 stays.
    GEN_TRY(mat__trans_sqr_line_pointed_shape(&a, &b, sym % 2 == 0 ? sym + 1 : sym, &shape));
    if (shape.type != MAT_SHAPE_CONT) {
      mat__shape_free(&shape);
      return internal("shape.type == MAT_SHAPE_CONT", __LINE__);
    }
    // The line is turned into a surface in place; the polarity and D-code set above carry over.
    f.flags.type = DML_F_TYPE_SURFACE;
    f.flags.sym_type = 0;
    f.sym = 0;
    f.xs = f.ys = f.xe = f.ye = 0;
    // The contour is borrowed from shape, so shape may be freed only after the add, and f must not
    // be freed as well.
    f.cont = shape.cont.cont;
    int s = add_with_line(layer, f, line);
    mat__shape_free(&shape);
    return s;
  }
  return add_with_line(layer, f, line);
}

int idpf_arc(const double start[2], const double end[2], const double centre[2], int clockwise,
             const idpf_dcode_struc *aper, int) {
  idpf_state_struc *st = idpf_state;
  // The const is cast away because idpf_aperture_symbol keeps the symbol it finds in the record.
  // The D-code argument is not used; the feature takes its number from the state.
  idpf_dcode_struc *rec = st->contour_open ? outline_record() : const_cast<idpf_dcode_struc *>(aper);
  if (!GEN_PTR_OK(rec)) return internal("((ullong)(aper) > 1000)", __LINE__);
  int kind = 0, sym = 0, reverse = 0;
  GEN_TRY(idpf_aperture_symbol(rec, &kind, &sym, &reverse));
  int s[2], e[2], c[2];
  GEN_TRY(idpf_transform_point(start, s));
  GEN_TRY(idpf_transform_point(end, e));
  GEN_TRY(idpf_transform_point(centre, c));
  dml_feat_struc f{};
  f.flags.type = DML_F_TYPE_ARC;
  f.flags.sym_type = static_cast<unsigned>(kind);
  // Mirroring x reverses the sense of an arc, so a clockwise arc under a mirror is stored as
  // counterclockwise. A turn leaves the sense alone.
  f.flags.cw = static_cast<unsigned>((clockwise ? 1 : 0) ^ (st->trans.mirror ? 1 : 0));
  f.flags.polarity = static_cast<unsigned>(reverse & 1);
  f.flags.dcode = idpf_feature_dcode(true);
  f.sym = sym;
  f.xs = s[0];
  f.ys = s[1];
  f.xe = e[0];
  f.ye = e[1];
  f.xc = c[0];
  f.yc = c[1];
  if (st->contour_open) {   // a closing full circle after other shapes is dropped
    // The ends count as equal when their x and y distances add up to less than 20 units: (10, 9)
    // apart is dropped, (10, 10) is kept. The sum is formed in long long so that far ends cannot
    // overflow. As the first shape, a full circle is kept.
    if (st->num_shapes > 0 && std::abs(static_cast<long long>(e[0]) - s[0]) + std::abs(static_cast<long long>(e[1]) - s[1]) < 20)
      return 0;
    return idpf_add_poly_shape(f);
  }
  return add_with_line(st->cur_layer, f, st->line_no - 1);
}

int idpf_vtext_symbol(const char *name, int *sym_layer) { return idpf_new_symbol(name, sym_layer); }

int idpf_place_vtext(const double pt[2], int sym_layer, int negative) {
  int p[2];
  GEN_TRY(idpf_transform_point(pt, p));
  // A temporary record is enough: with is_user_sym set, idpf_aperture_symbol returns symid at once
  // and does not read sym_type. The sign travels through the polarity argument, as reverse stays
  // 0.
  idpf_dcode_struc rec{};
  rec.is_user_sym = 1;
  rec.sym_type = DML_FSYMLIB_TYPE_RECT;
  rec.symid = sym_layer;
  return idpf_add_symbol_pad(idpf_state->cur_layer, p[0], p[1], negative ? 1 : 0, &rec, idpf_state->line_no - 1, 0, 0);
}

int idpf_add_text(int layer, const char *text, size_t length, const idpf_text_block &block) {
  std::string t;
  t.reserve(length);
  bool keep = true;
  for (size_t i = 0; i < length && text[i]; i++) {
    // Every second quote is dropped, so a doubled quote leaves one: a""b becomes a"b. Other
    // characters do not reset the toggle.
    if (text[i] == '"') {
      if (keep) t += '"';
      keep = !keep;
      continue;
    }
    t += text[i];
  }
  bool replaced = false;
  // The test works on bytes, read as unsigned, so a character of two UTF-8 bytes becomes two
  // question marks. Control characters below 32 pass unchanged.
  for (char &c : t)
    if (static_cast<unsigned char>(c) > 126) {
      c = '?';
      replaced = true;
    }
  if (replaced) {
    // idpf_translate copies this flag into the entry's udcode_flag, which makes the input report
    // print its line.
    idpf_text_replaced = 1;
    gen__log_write_severity("ERROR", GEN_MSG("tav_idpf", 4679, "Illegal text characters replace by '?'."));
  }
  // The origin shifts along the writing direction, so a mirrored text moves to the left. The casts
  // below cut the fractions off rather than round them.
  double x = block.x + (block.mirror ? -71120.0 : 71120.0);
  dml_feat_struc f{};
  GEN_TRY(dml__f_create_text(idpf_state->job, &f, layer, "standard", static_cast<int>(x), static_cast<int>(block.y),
                             static_cast<int>(block.size1), static_cast<int>(block.size2), 101600, t.c_str(), 0, 0.0,
                             block.mirror, 0, 0));
  // The status is held back so that f is freed whether or not the add worked.
  int s = dml__f_add_nodup(layer, &f, nullptr);
  dml__f_free(&f, 1);
  return s;
}

int idpf_aperture_symbol(idpf_dcode_struc *rec, int *kind, int *sym, int *reverse) {
  if (!GEN_PTR_OK(rec)) return internal("((ullong)(aper) > 1000)", __LINE__);
  if (reverse) *reverse = rec->reverse;
  // This test must come before lib_known: idpf_make_aperture_symbol first caches the standard
  // symbol and then may switch the record to a user symbol, leaving both flags set.
  if (rec->is_user_sym) {
    *kind = DML_F_SYM_LIB;
    *sym = rec->symid;
    return 0;
  }
  if (rec->lib_known) {
    *kind = rec->lib_kind;
    *sym = rec->lib_sym;
    return 0;
  }
  // A CONTOUR aperture has no standard symbol; it can be used only once its outline has become a
  // user symbol.
  if (rec->sym_type == IDPF_SYM_CONTOUR) return internal("fsym.type & 0", __LINE__);
  if (rec->sym_type == DML_FSYMLIB_TYPE_RECT && (rec->sym_params[0] >= kHugeRect || rec->sym_params[1] >= kHugeRect)) {
    // The library names no rectangle this large: a user symbol holding it.
    mat_shape_struc r{};
    r.type = MAT_SHAPE_RECT;
    r.rect.w = rec->sym_params[0];
    r.rect.h = rec->sym_params[1];
    r.rect.x = -(r.rect.w / 2);
    r.rect.y = -(r.rect.h / 2);
    GEN_TRY(idpf_user_symbol(&r, 0, sym, kind));
    // The record now names the user symbol, so later calls return early instead of creating
    // another one.
    rec->is_user_sym = 1;
    rec->symid = *sym;
    return 0;
  }
  dml_fsymlib_struc d;
  GEN_TRY(library_record(*rec, &d));
  GEN_TRY(dml__fsymlib_create(idpf_state->job, &d, kind, sym));
  // From here on sym_type and sym_params are no longer read; code that changes them must also
  // clear lib_known.
  rec->lib_known = 1;
  rec->lib_kind = *kind;
  rec->lib_sym = *sym;
  return 0;
}

int idpf_new_symbol(const char *name, int *sym_layer) {
  if (!GEN_PTR_OK(name)) return internal("((ullong)(name) > 1000)", __LINE__);
  char valid[DML_NAME_LEN + 1], unique[DML_NAME_LEN + 1];
  // Validity comes first because it may change the name into one already taken, which the
  // duplicate step then resolves.
  GEN_TRY(dml__data_get_valid_name(name, valid));
  GEN_TRY(dml__data_duplicate_name(idpf_state->job, DML_ENT_TYPE_SYM, valid, unique));
  return dml__fsym_open(idpf_state->job, unique, sym_layer, 1);
}

int idpf_open_symbol(const char *name) {
  int lyr = -1;
  GEN_TRY(idpf_new_symbol(name, &lyr));
  // Features added through cur_layer now go into the symbol until the caller sets it back. On
  // failure it is unchanged.
  idpf_state->cur_layer = lyr;
  return 0;
}

int idpf_user_symbol(const mat_shape_struc *shape, int negative, int *sym, int *kind) {
  char name[64];
  // The counter is raised before use, and idpf_translate_text resets it, so the first symbol made
  // here for a file is numbered 1.
  std::snprintf(name, sizeof name, "dpf.%d_%d", ++idpf_sym_counter, idpf_state->dcode);
  mat_cont_struc *cont = nullptr;
  GEN_TRY(mat__cont_shape(shape, &cont));
  int lyr = -1;
  // The status is kept instead of returned at once, because cont has to be freed on both paths.
  int s = idpf_new_symbol(name, &lyr);
  if (s == 0) {
    dml_feat_struc f{};
    f.flags.type = DML_F_TYPE_SURFACE;
    f.flags.polarity = negative ? 1 : 0;
    f.cont = cont;
    s = dml__f_add_nodup(lyr, &f, nullptr);
  }
  mat__cont_free(cont);
  if (s) return gen__log_status_check(s, __FILE__, __LINE__);
  *kind = DML_F_SYM_LIB;
  // The result may be an older symbol, with the new one closed; callers must use *sym, not the
  // layer just made.
  return idpf_reuse_aperture_symbol(lyr, sym);
}

int idpf_reuse_symbol(int sym_layer, int *exists, int *existing) {
  *exists = 0;
  *existing = sym_layer;
  int parent = -1, job = -1;
  char name[DML_NAME_LEN + 1] = "", basic[DML_NAME_LEN + 1] = "";
  dml_prop_struc p1[] = {{"parent", &parent}};
  GEN_TRY(dml__data_getv(sym_layer, p1, 1));
  dml_prop_struc p2[] = {{"name", name}, {"jobid", &job}};
  GEN_TRY(dml__data_getv(parent, p2, 2));
  GEN_TRY(dml__data_dup2basic(name, basic));
  // A name equal to its basic form was not altered to make it unique, so there is no earlier
  // namesake to compare with.
  if (std::strcmp(name, basic) == 0) return 0;
  int found = 0, id = -1;
  GEN_TRY(dml__data_exists(DML_ENT_TYPE_SYM, basic, job, 0, &found, &id));
  if (!found || id < 0) return 0;
  int lyr = -1, equal = 0;
  GEN_TRY(dml__fsym_stpid2lyrid(id, &lyr));
  // Only the symbol with the basic name is compared, not other duplicates. The new symbol must be
  // complete by now, or it could match wrongly.
  GEN_TRY(dml__fsym_compare(lyr, sym_layer, &equal));
  if (!equal) return 0;
  // Closes the symbol that owns sym_layer, so the caller must go on with *existing and drop the
  // old id.
  GEN_TRY(dml__data_close(parent));
  *exists = 1;
  *existing = lyr;
  return 0;
}

int idpf_reuse_aperture_symbol(int sym_layer, int *sym) {
  int exists = 0;
  return idpf_reuse_symbol(sym_layer, &exists, sym);
}

int idpf_turned_symbol(int sym, double angle, int mirror, int *out) {
  int kind = DML_F_SYM_LIB;
  GEN_TRY(dml__fsym_trans(DML_F_SYM_LIB, sym, angle, mirror, idpf_state->job, &kind, out));
  // Nothing new was made, so the reuse step is skipped; it could otherwise close the caller's own
  // symbol in favour of its namesake.
  if (*out == sym) return 0;
  return idpf_reuse_aperture_symbol(*out, out);
}

int idpf_make_aperture_symbol(idpf_dcode_struc *rec, const idpf_trans_struc &mods) {
  idpf_state_struc *st = idpf_state;
  rec->reverse = mods.reverse;
  rec->pattern = mods.pattern;
  rec->pattern_pitch = mods.pattern_pitch;
  rec->pattern_width = mods.pattern_width;
  int kind = 0, sym = 0;
  GEN_TRY(idpf_aperture_symbol(rec, &kind, &sym, nullptr));
  // Type 0 and near-quarter angles get no turned copy here.
  if (rec->sym_type != 0 && !near_quarter(mods.angle)) {
    int type = kind, turned = sym;
    GEN_TRY(dml__fsym_trans_no_90(kind, sym, mods.angle, mods.mirror, st->job, &type, &turned));
    if (type == DML_F_SYM_LIB) {
      if (turned != sym) GEN_TRY(idpf_reuse_aperture_symbol(turned, &turned));   // one turned copy per job
      rec->is_user_sym = 1;
      rec->symid = turned;
      kind = type;
      sym = turned;
    }
  }
  // Stored before the fill because idpf_pattern_contour is given only the D-code and takes its
  // pattern from there.
  GEN_TRY(idpf_set_dcode(st->dcode, rec));
  if (rec->pattern == DPF_PAT_NONE) return 0;
  // The symbol's outline filled with the pattern, as a symbol of its own.
  mat_shape_struc *shapes = nullptr;
  int count = 0;
  GEN_TRY(dml__fsym_2mat(kind, sym, &shapes, &count));
  mat_cont_struc *cont = nullptr;
  // Only the first shape of the symbol is filled, but all of them are freed.
  int s = count > 0 ? mat__cont_shape(&shapes[0], &cont) : internal("count > 0", __LINE__);
  for (int i = 0; i < count; i++) mat__shape_free(&shapes[i]);
  GEN_FREE(shapes);
  if (s) return gen__log_status_check(s, __FILE__, __LINE__);
  char name[64];
  // The counter is not raised here, so the number may repeat an earlier one; idpf_new_symbol makes
  // the name unique.
  std::snprintf(name, sizeof name, "dpf.%d_%d", idpf_sym_counter, st->dcode);
  int lyr = -1;
  s = idpf_new_symbol(name, &lyr);
  // This step may replace cont or leave it null, hence the check that follows. Each step runs only
  // if the one before succeeded, so cont is freed in one place.
  if (s == 0) s = mat__cont_make_inh(&cont);
  if (s == 0 && !cont) s = internal("cont != NULL", __LINE__);
  if (s == 0) s = idpf_pattern_contour(cont, lyr, st->dcode, 0);
  mat__cont_free(cont);
  if (s) return gen__log_status_check(s, __FILE__, __LINE__);
  int reused = lyr;
  GEN_TRY(idpf_reuse_aperture_symbol(lyr, &reused));
  // These fields change in rec alone; the copy stored earlier under the D-code does not follow by
  // itself.
  rec->is_user_sym = 1;
  rec->symid = reused;
  return 0;
}
