// The DPF aperture shapes that hold more than a standard symbol: CONTOUR
// (outline mode), TEXT (a symbol holding one text), COMPLEX and BLOCK (a
// parsed body, or a reference to an earlier one), their scaled copies and
// the nest flag. The standard shapes and BOX are in tav_idpf_shapes.cpp.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dml/dml.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"
#include "photoplot/tav_idpf.h"

namespace {

int internal(const char *expr, int line, int status = IDPF_ERR_INTERNAL) {
  return gen__log_internal(expr, __FILE__, line, status);
}

// The record is filed under the D-code now being defined. idpf_set_dcode keeps its own copy, so
// the caller's record may live on the stack.
int store(const idpf_dcode_struc &rec) {
  if (idpf_set_dcode(idpf_state->dcode, &rec)) return internal("idpf_set_dcode", __LINE__);
  return 0;
}

// The aperture reference "A<n>" of COMPLEX and BLOCK: *dcode -1 when the
// text holds none; the modifiers behind a reference are read.
int read_dcode_ref(const char *ptr, const char *end, const char **next, int *dcode, idpf_trans_struc *mods) {
  *dcode = -1;
  char token[IDPF_TOKEN];
  int comma = 0;
  GEN_TRY(idpf_next_token(ptr, end, token, sizeof token, idpf_delims, next, &comma));
  // With a comma first, or no 'A' next, this is no reference: *dcode stays -1 and body_shape reads
  // a "(...)" body from *next.
  if (comma || *next >= end || **next != 'A') return 0;
  size_t n = 0;
  GEN_TRY(idpf_next_token(*next + 1, end, token, sizeof token, idpf_delims, next, &comma, &n));
  if (n == 0) return IDPF_ERR_TEXT;
  long v = std::strtol(token, nullptr, 10);
  // The range is tested on the long, before the cast, so that a large number can't wrap into a
  // valid D-code.
  const idpf_dcode_struc *ref = v >= 0 && v <= IDPF_MAX_DCODE ? idpf_get_dcode(static_cast<int>(v)) : nullptr;
  if (!ref) {
    gen__err_ext(IDPF_ERR_TEXT, GEN_MSG("tav_idpf", 3921, "Dcode not defined - D%02d"), static_cast<int>(v));
    return IDPF_ERR_TEXT;
  }
  // Only a COMPLEX or BLOCK aperture has a body symbol to place again.
  if (ref->sym_type != DML_FSYMLIB_TYPE_RECT || !ref->has_base) return internal("app->sym_type == 2", __LINE__);
  *dcode = static_cast<int>(v);
  if (comma) GEN_TRY(idpf_parse_modifiers(*next, end, next, mods));
  return 0;
}

// The body "(...)" at ptr and the modifiers behind it.
int parse_paren_body(const char *ptr, const char *end, const char **next, const char **body, const char **body_end,
                     idpf_trans_struc *mods) {
  GEN_TRY(idpf_scan_paren_body(ptr, end, body, body_end));
  const char *p = idpf_skip_blanks(*body_end + 1, end);
  *next = p;
  if (p < end && *p == ',') return idpf_parse_modifiers(p + 1, end, next, mods);
  return 0;
}

// COMPLEX (contour 1) and BLOCK (contour 0).
int body_shape(const char *ptr, const char *end, const char **next, int contour) {
  idpf_state_struc *st = idpf_state;
  // The modifiers start from the defaults, not from st->trans as in CONTOUR and TEXT.
  idpf_trans_struc mods = idpf_default_trans;
  const char *p = ptr;
  int ref = -1;
  int s = read_dcode_ref(ptr, end, &p, &ref, &mods);
  // *next is set before the error return, because the command loop reports a failure over the text
  // read so far.
  if (next) *next = p;
  if (s) return s;
  idpf_dcode_struc rec{};
  rec.sym_type = DML_FSYMLIB_TYPE_RECT;
  rec.is_user_sym = 1;
  rec.has_base = 1;
  rec.reverse = mods.reverse;
  if (ref >= 0) {   // the referenced body's symbol, turned and mirrored
    // read_dcode_ref has proved that the record exists. The base symbol is taken, not the placed
    // one, so turns don't add up: if D10 is a block turned by 90 and D11 refers to it with 45, D11
    // is turned by 45, not 135.
    rec.base_symid = idpf_get_dcode(ref)->base_symid;
    rec.symid = rec.base_symid;
    if (std::fabs(mods.angle) > 1e-6 || mods.mirror)
      GEN_TRY(idpf_turned_symbol(rec.base_symid, mods.angle, mods.mirror, &rec.symid));
    GEN_TRY(dml__fsym_set_sym_nest(rec.symid));
    return store(rec);
  }
  // The number is taken once, before the body is parsed, because apertures inside the body raise
  // the counter too. The symbol and its scaled copy share it in their names.
  const int number = ++idpf_sym_counter;
  const char *body = nullptr, *body_end = nullptr;
  s = parse_paren_body(p, end, &p, &body, &body_end, &mods);
  if (next) *next = p;
  if (s) return s;
  rec.reverse = mods.reverse;
  // Checked before the symbol is opened, so a refused body leaves no empty symbol behind.
  if (count_rec + 1 >= IDPF_MAX_DEPTH) {
    gen__log_internal("count_rec < 30", __FILE__, __LINE__, IDPF_ERR_INTERNAL);
    gen__err_ext(IDPF_ERR_INTERNAL, contour ? GEN_MSG("tav_idpf", 4173, "Infinite recursion suspected !!!\n")
                                            : GEN_MSG("tav_idpf", 4320, "Infinite recursion suspected !!!\n"));
    return IDPF_ERR_INTERNAL;
  }
  char name[64];
  std::snprintf(name, sizeof name, "dpf.%d_%d", number, st->dcode);
  GEN_TRY(idpf_open_symbol(name));
  const int sym_layer = st->cur_layer;
  if (!contour) st->in_block = 1;
  count_rec++;
  // The body runs in a state of its own with a copy of the D-code table, so apertures defined
  // inside it are gone afterwards. It starts with no aperture selected (-1). When the call
  // returns, idpf_state is st again, whether or not the body failed.
  s = idpf_parse(body, static_cast<long>(body_end - body), sym_layer, st->job, idpf_default_trans, contour, -1, nullptr);
  count_rec--;
  // The layer and the flag are put back before s is tested, so a failed body doesn't leave the
  // outer state drawing into the symbol.
  st->cur_layer = st->layer;
  st->in_block = 0;
  if (s) return s;
  GEN_TRY(idpf_reuse_aperture_symbol(sym_layer, &rec.base_symid));
  // The scale goes into the base symbol and the turn only into symid. With scale 2 and angle 90,
  // the base is the doubled, unturned body, and that is what a later "A<n>" reference starts from.
  GEN_TRY(idpf_scaled_layer_copy(mods.scale, number, rec.base_symid, &rec.base_symid));
  GEN_TRY(dml__fsym_set_sym_nest(rec.base_symid));
  rec.symid = rec.base_symid;
  if (mods.angle != 0.0 || mods.mirror) GEN_TRY(idpf_turned_symbol(rec.base_symid, mods.angle, mods.mirror, &rec.symid));
  GEN_TRY(dml__fsym_set_sym_nest(rec.symid));
  return store(rec);
}

} // namespace

// Shortens a printed decimal in place: "_s0.500000" becomes "_s0.5" and "_s2.000000" becomes
// "_s2". Text without a '.' is left alone, so "100" keeps its zeros.
void idpf_trim_zeros(char *text) {
  char *dot = std::strchr(text, '.');
  if (!dot) return;
  size_t n = std::strlen(text);
  while (n > static_cast<size_t>(dot - text) + 1 && text[n - 1] == '0') text[--n] = '\0';
  if (text[n - 1] == '.') text[--n] = '\0';
}

// Gives the layer of a scaled copy of the symbol, or sym_layer itself when the scale is 1 within
// 1e-6. For number 7, D-code 12 and scale 0.5 the name starts out as "dpf.7_12_s0.5" and is then
// made valid and unique.
int idpf_scaled_layer_copy(double scale, int number, int sym_layer, int *new_layer) {
  *new_layer = sym_layer;
  if (std::fabs(scale - 1.0) < 1e-6) return 0;
  char suffix[64], name[128], valid[DML_NAME_LEN + 1], unique[DML_NAME_LEN + 1];
  std::snprintf(suffix, sizeof suffix, "_s%lf", scale);
  idpf_trim_zeros(suffix);
  std::snprintf(name, sizeof name, "dpf.%d_%d%s", number, idpf_state->dcode, suffix);
  GEN_TRY(dml__data_get_valid_name(name, valid));
  // A name of its own: a copy never replaces a symbol an earlier file made.
  GEN_TRY(dml__data_duplicate_name(idpf_state->job, DML_ENT_TYPE_SYM, valid, unique));
  int parent = -1, copy = -1, lyr = -1, count = 0;
  dml_prop_struc p[] = {{"parent", &parent}};
  // sym_layer is a layer id while the copy is made of the whole symbol, so the parent is looked up
  // first and the copy's layer afterwards.
  GEN_TRY(dml__data_getv(sym_layer, p, 1));
  GEN_TRY(dml__data_copy(parent, idpf_state->job, unique, &copy));
  GEN_TRY(dml__fsym_stpid2lyrid(copy, &lyr));
  dml_f_trans_struc t{};
  t.flags = 4;
  t.xscale = t.yscale = scale;
  // Only the copy's layer is scaled; the symbol behind sym_layer keeps its size.
  GEN_TRY(dml__fglobal_f_trans(lyr, 0, 0, &t, &count, 0));
  return idpf_reuse_aperture_symbol(lyr, new_layer);
}

// Defines the aperture without any geometry. The moves, draws and arcs that follow supply the
// outlines, and the next aperture command closes them and makes the surface.
int idpf_shape_contour(const char *ptr, const char *end, const char **next) {
  idpf_state_struc *st = idpf_state;
  idpf_trans_struc mods = st->trans;
  const char *p = ptr;
  if (ptr < end) GEN_TRY(idpf_parse_modifiers(ptr, end, &p, &mods));
  if (next) *next = p;
  idpf_dcode_struc rec{};
  rec.reverse = mods.reverse;
  // cmd_aperture looks for this type to return to outline mode when the D-code is selected again.
  rec.sym_type = IDPF_SYM_CONTOUR;
  rec.sym_params[0] = static_cast<int>(mods.stroke);
  rec.pattern = mods.pattern;
  rec.pattern_pitch = mods.pattern_pitch;
  rec.pattern_width = mods.pattern_width;
  // begin_outline hands this value to each outline as its polarity.
  st->contour_reverse = mods.reverse;
  GEN_TRY(store(rec));
  // Set only after the record is stored; cmd_aperture had set the flag from whatever the D-code
  // held before this definition.
  st->contour_aper = 1;
  return 0;
}

// Builds a symbol with one text and records it as the aperture. Errors are gathered in s until
// *next is set, so the caller learns how far the reading came.
int idpf_shape_text(const char *ptr, const char *end, const char **next) {
  idpf_state_struc *st = idpf_state;
  idpf_trans_struc mods = st->trans;
  const char *p = ptr, *text = nullptr, *text_end = nullptr;
  int s = idpf_parse_quoted_text(ptr, end, &p, &text, &text_end);
  char token[IDPF_TOKEN];
  int comma = 0;
  size_t n = 0;
  if (s == 0) s = idpf_next_token(p, end, token, sizeof token, idpf_delims, &p, &comma);
  // These defaults are used without unit conversion, and they keep the same 0.8421 ratio that a
  // single given size gets.
  double u = 100.0, v = 84.21;
  if (s == 0 && comma) {
    p = idpf_skip_blanks(p, end);
    if (p >= end) s = internal("ptr < end", __LINE__);
    else if (*p >= '0' && *p <= '9') {
      s = idpf_next_token(p, end, token, sizeof token, idpf_delims, &p, &comma, &n);
      // atof stops at the colon. "50" gives 50 and 42.105, while "50:40" gives 50 and 40.
      double fu = std::atof(token), fv = fu * 0.8421;
      if (s == 0)
        if (const char *colon = std::strchr(token, ':'))
          if (idpf_parse_number(colon + 1, std::strlen(colon + 1), &fv, nullptr)) s = IDPF_ERR_TEXT;
      int du = 0, dv = 0;
      if (s == 0 && (idpf_to_db_units(fu, &du) || idpf_to_db_units(fv, &dv))) s = IDPF_ERR_TEXT;
      u = du;
      v = dv;
    }
  }
  // comma now tells what ended the size, or what ended the text when no size was given, so
  // modifiers may follow either one.
  if (s == 0 && comma) s = idpf_parse_modifiers(p, end, &p, &mods);
  if (next) *next = p;
  if (s) return s;
  // The negated comparison also refuses a NaN, which a plain "too large" test would let through.
  if (!(std::fabs(mods.scale * u * 1.2) < 2147483647.0)) return IDPF_ERR_TEXT;   // sizes the database holds
  char name[64];
  std::snprintf(name, sizeof name, "dpf.%d_%d", ++idpf_sym_counter, st->dcode);
  GEN_TRY(idpf_open_symbol(name));
  const int sym_layer = st->cur_layer;
  idpf_text_block block{};
  block.rec.sym_params[0] = 101600;
  block.rec.reverse = mods.reverse;
  block.size1 = mods.scale * v;
  block.size2 = mods.scale * u;
  block.size3 = mods.scale * v * 1.2;
  block.mirror = mods.mirror;
  s = idpf_add_text(sym_layer, text, static_cast<size_t>(text_end - text), block);
  st->cur_layer = st->layer;
  if (s) return s;
  idpf_dcode_struc rec{};
  rec.sym_type = DML_FSYMLIB_TYPE_RECT;
  rec.is_user_sym = 1;
  rec.reverse = mods.reverse;
  GEN_TRY(idpf_reuse_aperture_symbol(sym_layer, &rec.symid));
  // Turned at every angle (the mirror is in the text already).
  if (std::fabs(mods.angle) > 1e-6) GEN_TRY(idpf_turned_symbol(rec.symid, mods.angle, 0, &rec.symid));
  return store(rec);
}

int idpf_shape_complex(const char *ptr, const char *end, const char **next) {
  return body_shape(ptr, end, next, 1);
}

int idpf_shape_block(const char *ptr, const char *end, const char **next) {
  return body_shape(ptr, end, next, 0);
}
