// GenCAD writer, library sections: $PADS, $PADSTACKS, $ARTWORKS and $SHAPES,
// the names of pads and padstacks and their references, and the geometry
// records (LINE, ARC, CIRCLE, RECTANGLE, surfaces, TRACK selections, TEXT)
// that every section writes. Components, nets and routes are in
// tav_gencad_comps.cpp, the board and its mechanicals in tav_gencad_board.cpp.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "assembly/tav_gencad_int.h"
#include "tav_writer.h"

namespace gencad {

const char *const gencad_clearance_track = "Tclrance";

// Brush of the strokes that fill a surface with holes (surface_holes 1): 5 mil.
static const int gencad_fill_brush = TAV_DB_PER_MIL * 5;

// ---- geometry records ------------------------------------------------------------------
static const char *u(double v) { return gencad_num(v / state.units_per); }

// The coordinates are widened to double before the offset comes off, so the difference cannot
// overflow an int. The u() texts lie in the ten rotating buffers of gencad_num, so a single record
// can hold at most ten of them at once.
void gencad_write_line(int x1, int y1, int x2, int y2, int ox, int oy) {
  gencad_put({"LINE", u((double)x1 - ox), u((double)y1 - oy), u((double)x2 - ox), u((double)y2 - oy)});
}

// GenCAD arcs run counter-clockwise from the first point to the second.
void gencad_write_arc(int x1, int y1, int x2, int y2, int xc, int yc, int flags, int ox, int oy) {
  // Bit 0 marks a clockwise arc. Swapping its ends gives the same curve counter-clockwise:
  // clockwise from (0, 0) to (10, 0) is written from (10, 0) to (0, 0), with the centre unchanged.
  if (flags & 1) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  gencad_printf("ARC %s %s %s %s %s %s\n", u((double)x1 - ox), u((double)y1 - oy),
               u((double)x2 - ox), u((double)y2 - oy), u((double)xc - ox), u((double)yc - oy));
}

// The record carries the radius. Dividing by 2.0 keeps the half unit of an odd diameter: 5 becomes
// 2.5 database units before the conversion.
void gencad_write_circle(int diameter, int x, int y, int ox, int oy) {
  gencad_printf("CIRCLE %s %s %s\n", u((double)x - ox), u((double)y - oy), u(diameter / 2.0));
}

// (x, y) is the corner with the smallest coordinates, not the centre. The offset applies to that
// corner alone, since width and height are lengths.
void gencad_write_rectangle(int width, int height, int x, int y, int ox, int oy) {
  gencad_printf("RECTANGLE %s %s %s %s\n", u((double)x - ox), u((double)y - oy), u(width),
               u(height));
}

// The halves are integer divisions, so an odd size sits half a unit off centre: width 5 around xc
// 0 starts at -2 and ends at 3.
void gencad_write_centered_rect(int width, int height, int xc, int yc, int ox, int oy) {
  gencad_write_rectangle(width, height, xc - width / 2, yc - height / 2, ox, oy);
}

void gencad_write_limits_rect(const mat_limits_struc &box, int ox, int oy) {
  gencad_write_rectangle(box.xmax - box.xmin, box.ymax - box.ymin, box.xmin, box.ymin, ox, oy);
}

// A full ellipse is an ARC whose start and end are the same point, the top of the curve, followed
// by the centre and the two half axes. The x and y texts are used twice, which works because the
// record takes six of gencad_num's ten rotating buffers.
static void gencad_write_ellipse(int width, int height, int xc, int yc, int ox, int oy) {
  const char *x = u((double)xc - ox), *y = u((double)yc + height / 2 - oy);
  gencad_printf("ARC %s %s %s %s %s %s %s %s\n", x, y, x, y, u((double)xc - ox), u((double)yc - oy),
               u(width / 2), u(height / 2));
}

// Writes the edges in polygon order, one LINE or ARC each. An edge of another type ends the call
// with GENCAD_ERR_EDA, and the edges before it are already in the output.
int gencad_write_poly_edges(const mat_cont_struc *poly, int ox, int oy) {
  int n = 0;
  GEN_TRY(mat__poly_get_nedges(poly, &n));
  for (int i = 0; i < n; i++) {
    mat_cont_struc edge{};
    GEN_TRY(mat__poly_get_edge(poly, i, &edge));
    if (edge.flags.type == MAT_REC_SEG)
      gencad_write_line(edge.xs, edge.ys, edge.xe, edge.ye, ox, oy);
    else if (edge.flags.type == MAT_REC_CURVE)
      gencad_write_arc(edge.xs, edge.ys, edge.xe, edge.ye, edge.xc, edge.yc, edge.flags.dir, ox, oy);
    else
      return gen__log_internal("(((mat_cont_struc *) (edge))->flags.type) & 0", __FILE__, __LINE__,
                               GENCAD_ERR_EDA);
  }
  return 0;
}

static void gencad_write_heading(const char *heading, int index) {
  if (!heading) return;
  // The first piece takes the bare heading and later ones a number, so three pieces under "X" are
  // headed X, X_1 and X_2.
  if (index > 0)
    gencad_printf("%s_%d\n", heading, index);
  else
    gencad_printf("%s\n", heading);
}

// Mode 1: the fill's strokes as tracks.
static int gencad_write_filled_surface(const mat_cont_struc *cont, std::string *key) {
  mat_fill_struc fill{};
  // Once the fill is constructed, errors travel in status instead of returning through GEN_TRY, so
  // that mat__fill_destruct is reached on every path.
  GEN_TRY(mat__fill_construct(&fill, 64));
  mat_fill_params_struc prm{};
  prm.kind = 1;
  prm.overlap = 10;
  // Smallest brush, largest brush and border are all the same 5 mil, so the fill has a single
  // stroke width to work with.
  prm.min_brush = prm.max_brush = prm.max_border = gencad_fill_brush;
  prm.tolerance = params_state.padstack_tolerance;
  prm.polarity = -1;
  int status = mat__fill_contour(cont, &fill, &prm);
  // Stands in for the current track when the caller keeps none. It starts empty, so the first
  // stroke selects its TRACK and later strokes of the same name do not repeat it.
  std::string own;
  for (int i = 0; status == 0 && i < fill.num_traces; i++) {
    dml_feat_struc f{};
    status = dml__f_from_trace(&fill.traces[i], 0, &f);
    // No offset is passed on: gencad_write_track subtracts the step origin itself.
    if (status == 0) status = gencad_write_track(&f, key ? key : &own);
  }
  mat__fill_destruct(&fill);
  return status;
}

// Writes a contour in one of three ways: 0 as the outlines of all its polygons, 1 as fill strokes,
// 2 as decomposed pieces. The heading is used by modes 0 and 2, the key by mode 1.
int gencad_write_surface(const mat_cont_struc *cont, int mode, const char *heading, int ox, int oy,
                         std::string *key) {
  if (mode == -1) mode = params_state.surface_holes;
  int holes = 0, islands = 0;
  GEN_TRY(mat__cont_holes_isls(cont, &holes, &islands));
  // Without holes the plain outline describes the surface completely, so the mode asked for no
  // longer matters.
  if (holes == 0) mode = 0;
  if (mode == 0) {
    int *order = nullptr, count = 0;
    // The order array belongs to this function from here on. The loop therefore leaves by break or
    // by its condition, never by return, and the array is freed once below.
    GEN_TRY(mat__cont_get_sorted_poly(cont, &order, &count));
    int status = 0;
    for (int i = 0; status == 0 && i < count; i++) {
      const mat_cont_struc *poly = nullptr;
      status = mat__cont_get_poly(cont, order[i], &poly);
      if (status) break;
      // The number in the heading is the position in the sorted order, not the polygon's own index
      // in the contour.
      gencad_write_heading(heading, i);
      status = gencad_write_poly_edges(poly, ox, oy);
    }
    gen__mem_free(order, 1, __FILE__, __LINE__);
    return status;
  }
  if (mode == 1) return gencad_write_filled_surface(cont, key);
  if (mode == 2) {
    mat_poly_list_struc pieces{};
    GEN_TRY(mat__fill_decompose_controlled(cont, 0, 0, 1, &pieces));
    int status = 0;
    for (int i = 0; status == 0 && i < pieces.num; i++) {
      gencad_write_heading(heading, i);
      const mat_cont_struc *poly = nullptr;
      // Each piece contributes its first polygon alone. The piece list is freed after the loop, so
      // errors are kept in status here too.
      status = mat__cont_get_first_poly(pieces.polys[i], &poly);
      if (status == 0 && poly) status = gencad_write_poly_edges(poly, ox, oy);
    }
    mat__fill_free_poly_list(&pieces);
    return status;
  }
  // Reached by a contour with holes when the mode is none of 0, 1 and 2. The same mode passes
  // unnoticed for a contour without holes, which was set to 0 above.
  return gen__log_internal("surface_holes & 0", __FILE__, __LINE__, GENCAD_ERR_INTERNAL);
}

// Turns a geometry shape into records. The mode matters just for the cases that end in a surface:
// contours, and lines or arcs that have a width. The other cases write fixed records and ignore
// it.
int gencad_write_shape(const mat_shape_struc *shape, int mode, int ox, int oy) {
  const auto &g = shape->seg;
  switch (shape->type) {
    // GenCAD output has no point here; a point becomes a circle of radius 0 at its place.
    case MAT_SHAPE_POINT: gencad_write_circle(0, shape->pnt.x, shape->pnt.y, ox, oy); return 0;
    case MAT_SHAPE_SEG: gencad_write_line(g.xs, g.ys, g.xe, g.ye, ox, oy); return 0;
    case MAT_SHAPE_CURVE: gencad_write_arc(g.xs, g.ys, g.xe, g.ye, g.xc, g.yc, g.cw, ox, oy); return 0;
    case MAT_SHAPE_LINE:
    case MAT_SHAPE_ARC: {
      if (MAT_WIDTH(g.wsq) <= 0) {   // no width: its centre line, which has no outline
        if (shape->type == MAT_SHAPE_LINE)
          gencad_write_line(g.xs, g.ys, g.xe, g.ye, ox, oy);
        else
          gencad_write_arc(g.xs, g.ys, g.xe, g.ye, g.xc, g.yc, g.cw, ox, oy);
        return 0;
      }
      mat_cont_struc *cont = nullptr;
      // A stroke with a width is first turned into its outline contour. That contour is owned here
      // and freed below whether or not writing it succeeds; a null one writes nothing and counts
      // as success.
      GEN_TRY(shape->type == MAT_SHAPE_LINE ? mat__cont_line(shape, &cont) : mat__cont_arc(shape, &cont));
      int status = cont ? gencad_write_surface(cont, mode, nullptr, ox, oy) : 0;
      mat__cont_free(cont);
      return status;
    }
    case MAT_SHAPE_CIRCLE:
      // The shape holds a radius while gencad_write_circle takes a diameter, hence the factor 2.
      // The square below holds half its side and is doubled for the same reason.
      gencad_write_circle(2 * shape->circle.r, shape->circle.xc, shape->circle.yc, ox, oy);
      return 0;
    case MAT_SHAPE_SQUARE:
      gencad_write_centered_rect(2 * shape->square.hs, 2 * shape->square.hs, shape->square.xc,
                                 shape->square.yc, ox, oy);
      return 0;
    case MAT_SHAPE_RECT:
      gencad_write_rectangle(shape->rect.w, shape->rect.h, shape->rect.x, shape->rect.y, ox, oy);
      return 0;
    case MAT_SHAPE_PLINE:
      // n points give n - 1 lines, and the chain is not closed. The test on i + 1 makes a polyline
      // of 0 or 1 points write nothing.
      for (int i = 0; i + 1 < shape->pline.n; i++)
        gencad_write_line(shape->pline.pts[i].x, shape->pline.pts[i].y, shape->pline.pts[i + 1].x,
                          shape->pline.pts[i + 1].y, ox, oy);
      return 0;
    case MAT_SHAPE_CONT:
      return shape->cont.cont ? gencad_write_surface(shape->cont.cont, mode, nullptr, ox, oy) : 0;
    default: return gen__log_internal("shape->type & 0", __FILE__, __LINE__, GENCAD_ERR_EDA);
  }
}

// ---- tracks ------------------------------------------------------------------------------
int gencad_sym_name(int sym_type, int sym, const std::string **name) {
  // The type fills the upper 32 bits and the symbol the lower ones. Without the unsigned cast a
  // negative symbol would be sign-extended over the type, and different types would share a key.
  long long key = ((long long)sym_type << 32) | (unsigned)sym;
  auto it = state.sym_names.find(key);
  if (it == state.sym_names.end()) {
    char text[DML_NAME_LEN + 1] = "";
    GEN_TRY(dml__fsym_fsym2name(text, state.metric, sym_type, sym));
    // The key does not include state.metric, so that setting has to stay the same while a file is
    // written. Callers may keep the pointer they get: growth of an unordered_map does not move its
    // elements.
    it = state.sym_names.emplace(key, text).first;
  }
  *name = &it->second;
  return 0;
}

int gencad_track_name(const dml_feat_struc *f, std::string &name, int *width, bool *t_form) {
  const std::string *sym_name = nullptr;
  GEN_TRY(gencad_sym_name(f->flags.sym_type, f->sym, &sym_name));
  // The symbol's name and number are the answer for symbols that are not from the library; their
  // number is taken directly as the width. Everything below concerns library symbols, whose width
  // depends on the direction of the stroke.
  name = *sym_name;
  *width = f->sym;
  *t_form = false;
  if (f->flags.sym_type != DML_F_SYM_LIB) return 0;
  mat_limits_struc box{};
  GEN_TRY(dml__fsym_limits(f->flags.sym_type, f->sym, &box));
  long long w = (long long)box.xmax - box.xmin, h = (long long)box.ymax - box.ymin;
  // An arc changes direction along its way, so no single cross width fits it. The larger side of
  // the symbol's box is used, and the name stays plain.
  if (f->flags.type == DML_F_TYPE_ARC) {
    *width = (int)std::max(w, h);
    return 0;
  }
  double dx = std::fabs((double)f->xe - f->xs), dy = std::fabs((double)f->ye - f->ys);
  double len = f->flags.type == DML_F_TYPE_PAD ? 0 : std::sqrt(dx * dx + dy * dy);
  // Width of the box across the stroke: a horizontal line gives h, a vertical one w. With w 40, h
  // 20 and a line of dx 3, dy 4 (len 5) it is (3 x 20 + 4 x 40) / 5 = 44. A pad or a line of no
  // length has no direction and takes w, which also avoids a division by zero.
  long long across = len > 0 ? (long long)((dx * (double)h + dy * (double)w) / len) : w;
  *width = (int)across;
  const long long tol = 10LL * params_state.padstack_tolerance;
  // The width is compared with w first, so a symbol with equal sides keeps its plain name in both
  // directions. A stroke that matches h instead gets "+1", and a width near neither gets a name of
  // its own.
  if (std::llabs(across - w) <= tol) return 0;
  if (std::llabs(across - h) <= tol) {
    name += "+1";
    return 0;
  }
  *t_form = true;
  // The name is built from the width in output units, so strokes of different symbols with the
  // same width share it: 44 with units_per 1 gives "T44".
  name = std::string("T") + u(across);
  return 0;
}

// The caller owns *key and hands the same string to successive calls, so a TRACK line appears just
// where the selection changes. The pointer must not be null.
int gencad_write_track(const dml_feat_struc *f, std::string *key) {
  int type = f->flags.type;
  if (type != DML_F_TYPE_LINE && type != DML_F_TYPE_PAD && type != DML_F_TYPE_ARC)
    return gen__log_internal("((f)->flags.type) & 0", __FILE__, __LINE__, GENCAD_ERR_EDA);
  std::string name;
  int width = 0;
  bool t_form = false;
  GEN_TRY(gencad_track_name(f, name, &width, &t_form));
  // This is a warning and no more: the arc is still written below, under the plain name of its
  // symbol.
  if (type == DML_F_TYPE_ARC && f->flags.sym_type == DML_F_SYM_LIB)
    tav_writer_log("WARNING",
                   GEN_MSG("tav_gencad", 4349, "Arc made of special symbol %s at %s,%s - undefined TRACK"),
                   name.c_str(), u((double)f->xc - state.origin[0]), u((double)f->yc - state.origin[1]));
  if (name != *key) {
    gencad_put({"TRACK", name.c_str()});
    *key = name;
  }
  const int ox = state.origin[0], oy = state.origin[1];
  // A pad becomes a LINE whose two ends are the same point, so the selected track alone gives its
  // extent.
  if (type == DML_F_TYPE_PAD)
    gencad_write_line(f->x, f->y, f->x, f->y, ox, oy);
  else if (type == DML_F_TYPE_LINE)
    gencad_write_line(f->xs, f->ys, f->xe, f->ye, ox, oy);
  else
    gencad_write_arc(f->xs, f->ys, f->xe, f->ye, f->xc, f->yc, f->flags.cw, ox, oy);
  return 0;
}

// ---- text ----------------------------------------------------------------------------------
int gencad_write_text(const dml_feat_struc *f, int layer_index) {
  if (!(f->flags.type == DML_F_TYPE_TEXT))
    return gen__log_internal("((f)->flags.type) == 4", __FILE__, __LINE__, GENCAD_ERR_INTERNAL);
  double angle = 0;
  const char *mirror = "0";
  GEN_TRY(gencad_feature_rotation(f, nullptr, &angle, &mirror));
  int index = -1;
  // layer_index comes into play when the lookup of the text's own layer fails. Its default of -1
  // then fails the range check below, so a text without a usable layer is an internal error.
  if (f->text && gencad_find_layer(f->text->lyr, &index) != 0) index = layer_index;   // the layer it lies on
  if (!f->text || index < 0 || index >= state.num_lyrs)
    return gen__log_internal("text layer in the layer table", __FILE__, __LINE__, GENCAD_ERR_INTERNAL);
  const char *string = "";
  GEN_TRY(dml__f_text_string(f, &string));
  mat_limits_struc box{};
  GEN_TRY(dml__f_limits(f, &box));
  const int ox = state.origin[0], oy = state.origin[1];
  // Copied at once because gencad_quote returns its one static buffer, which a later call would
  // overwrite.
  std::string text = gencad_quote(string ? string : "");
  // The larger of the two character sizes serves as the text height. There is no line end yet: the
  // box of the text follows in the next call and completes the record.
  gencad_printf("TEXT %s %s %s %s %s %s %s", u((double)f->x - ox), u((double)f->y - oy),
               u(std::max(f->text->xsize, f->text->ysize)), gencad_num(angle), mirror, state.lyrs[index].name,
               text.c_str());
  gencad_printf(" %s %s %s %s\n", u((double)box.xmin - ox), u((double)box.ymin - oy),
               u((double)box.xmax - ox), u((double)box.ymax - oy));
  return 0;
}

// ---- pad and padstack names ---------------------------------------------------------------
int gencad_pad_name(const dml_feat_struc *f, int drill, std::string &name) {
  const std::string *sym_name = nullptr;
  GEN_TRY(gencad_sym_name(f->flags.sym_type, f->sym, &sym_name));
  name = *sym_name;
  // The drill is part of the name, so one symbol with two drills makes two PADs: "s" with drill 20
  // becomes "s_d20" when units_per is 1. Definitions and references have to pass the same drill to
  // arrive at the same name.
  if (drill > 0) name += std::string("_d") + u(drill);
  return 0;
}

// Names count from 1 while indexes count from 0: index 0 is "padstack1", and its flipped twin
// "padstack1f".
std::string gencad_padstack_index_name(int index, int flipped) {
  return "padstack" + std::to_string(index + 1) + (flipped ? "f" : "");
}

static const dml_padstack_struc *gencad_padstack(int index) {
  // Toeprints without a padstack come here with index -1, so null is an ordinary answer that
  // callers have to handle.
  if (index < 0 || index >= state.eda->num_padstacks || !state.eda->padstacks) return nullptr;
  return &state.eda->padstacks[index];
}

static int gencad_find_padstack_ref(int index, int flipped, std::string &name, int *layer);

// Through the references found before: one lookup per padstack and side.
int gencad_padstack_ref(int index, int flipped, std::string &name, int *layer) {
  // An index outside the table has no slot to remember, so it goes straight to the search, which
  // answers "pad0".
  if (index < 0 || index >= state.eda->num_padstacks)
    return gencad_find_padstack_ref(index, flipped, name, layer);
  // Two slots per padstack, the plain one at 2 x index and the flipped one after it: index 3 uses
  // slots 6 and 7. The table is sized on the first reference of a file.
  if (state.stack_refs.size() != 2 * (size_t)state.eda->num_padstacks)
    state.stack_refs.assign(2 * (size_t)state.eda->num_padstacks, gencad_ref_struc{});
  gencad_ref_struc &r = state.stack_refs[2 * (size_t)index + (flipped ? 1 : 0)];
  if (!r.known) {
    GEN_TRY(gencad_find_padstack_ref(index, flipped, r.name, &r.layer));
    // Set after the search succeeded, so a failed one is tried again. A "pad0" answer is
    // remembered as well, which is why no reference may be asked for before gencad_write_padstacks
    // has filled state.padstack_names.
    r.known = true;
  }
  name = r.name;
  *layer = r.layer;
  return 0;
}

static int gencad_find_padstack_ref(int index, int flipped, std::string &name, int *layer) {
  const dml_padstack_struc *ps = gencad_padstack(index);
  // A padstack that looks the same from both sides is written without an "f" twin, so a flipped
  // reference has to use the plain name.
  if (ps && ps->flip_sym) flipped = 0;
  auto it =
      ps ? state.padstack_names.find(gencad_padstack_index_name(index, flipped)) : state.padstack_names.end();
  // A padstack that was not written, for instance one without pads, has no entry. The reference
  // then names the placeholder that gencad_write_pads puts at the end of $PADS.
  if (it == state.padstack_names.end()) {
    name = "pad0";
    *layer = GENCAD_CLASS_NONE;
    return 0;
  }
  // A negative entry is a layer class, and the reference names the padstack itself. An entry of 0
  // or above is the index of the one pad it holds, and the reference goes to that PAD directly.
  if (it->second < 0 || it->second >= ps->num_pads) {
    name = it->first;
    *layer = it->second < 0 ? it->second : GENCAD_CLASS_OTHER;
    return 0;
  }
  const dml_padstack_pad_struc &pad = ps->pads[it->second];
  dml_feat_struc f{};
  GEN_TRY(dml__f_get_ign_del_fn(pad.lyrid, pad.f, &f, __FILE__, __LINE__));
  int status = gencad_pad_name(&f, ps->drill, name);
  dml__f_free(&f, 1);
  GEN_TRY(status);
  int i = -1;
  // For a flipped reference the layer is mirrored about the middle of the copper layers: with top
  // 2 and bottom 5, layer 2 becomes 5 and layer 1 becomes 6.
  GEN_TRY(gencad_find_layer(pad.lyrid, &i));
  *layer = flipped ? state.top_lyr + state.bot_lyr - i : i;
  return 0;
}

int gencad_feature_padstack(int net, int subnet, int *x, int *y) {
  int padstack = -1;
  dml_padstack_pos_struc pos{};
  GEN_TRY(dml__padstack_get_stack(state.edaid, net, subnet, &padstack, &pos));
  *x = pos.x;
  *y = pos.y;
  return 0;
}

// A layer whose pads a PADSTACK can hold: one that $LAYERS DEFINEs.
static bool gencad_defined_layer(int index) {
  const int defined = DML_LYR_COPPER | DML_LYR_SOLDER_MASK | DML_LYR_SILK_SCREEN | DML_LYR_SOLDER_PASTE |
                      DML_LYR_CONDUCTIVE_PASTE;
  // The layer's name is filled by gencad_write_layers, so that has to run earlier; a layer with an
  // empty name is not accepted. The range test comes first because callers pass mirrored indexes
  // that may lie outside the table.
  return index >= 0 && index < state.num_lyrs && (state.lyrs[index].data.u.lyr.type & defined) &&
         state.lyrs[index].name[0];
}

// ---- $PADS ---------------------------------------------------------------------------------
enum {
  GEOM_CIRCLE,
  GEOM_SQUARE,
  GEOM_RECT,
  GEOM_DONUT_R,
  GEOM_DONUT_S,
  GEOM_ELLIPSE,
  GEOM_OUTLINE,
  // A symbol type that must not appear as a pad: it is logged as an error and gets no PAD record.
  GEOM_NONE
};

// How a library symbol is written: the keyword of its PAD line and the kind of geometry records
// that follow it.
struct gencad_pad_row {
  int type;              // standard symbol type
  const char *keyword;   // of the PAD line
  int geometry;
};
// The first two rows are also taken by position for plain round and square symbols, so they must
// stay first and in this order. The other rows are found by type.
static const gencad_pad_row gencad_pad_rows[] = {
    {DML_FSYMLIB_TYPE_ROUND, "ROUND", GEOM_CIRCLE},
    {DML_FSYMLIB_TYPE_SQUARE, "RECTANGULAR", GEOM_SQUARE},
    {DML_FSYMLIB_TYPE_RECT, "RECTANGULAR", GEOM_RECT},
    {DML_FSYMLIB_TYPE_OVAL, "FINGER", GEOM_OUTLINE},
    {DML_FSYMLIB_TYPE_OCTAGON, "OCTAGON", GEOM_OUTLINE},
    {DML_FSYMLIB_TYPE_DONUT_R, "ANNULAR", GEOM_DONUT_R},
    {DML_FSYMLIB_TYPE_DONUT_S, "ANNULAR", GEOM_DONUT_S},
    {DML_FSYMLIB_TYPE_HEX_L, "HEXAGON", GEOM_OUTLINE},
    {DML_FSYMLIB_TYPE_HEX_S, "HEXAGON", GEOM_OUTLINE},
    {20, "BULLET", GEOM_OUTLINE},
    {DML_FSYMLIB_TYPE_ELLIPSE, "POLYGON", GEOM_ELLIPSE},
    {DML_FSYMLIB_TYPE_HOLE, nullptr, GEOM_NONE},
    {DML_FSYMLIB_TYPE_NULL, nullptr, GEOM_NONE},
};
// Used for library symbols whose type has no row above and for those without a standard
// description.
static const gencad_pad_row gencad_polygon_row = {-1, "POLYGON", GEOM_OUTLINE};

// The pad read again, brought back to the offset and to its symbol's own
// turn and mirror, as geometry.
static int gencad_write_pad_outline(const dml_feat_struc *pad, int ox, int oy) {
  dml_feat_struc g{};
  // Works on a copy because the caller's feature is const and is still needed after the call.
  GEN_TRY(dml__f_dup_fn(pad, &g, __FILE__, __LINE__));
  g.x -= ox;
  g.y -= oy;
  mat_trans_struc t{}, back{};
  int status = dml__f_get_angle_trans(&g, &t);
  t.mirror = g.flags.mirror;
  // Applying the inverse of the pad's own turn and mirror leaves the symbol in its neutral
  // position. A PADSTACK line gives rotation and mirror separately, so an outline that kept them
  // would be turned twice.
  if (status == 0) status = mat__trans_reverse(&t, &back);
  if (status == 0) status = dml__f_trans(&g, &back);
  mat_shape_struc shape{};
  if (status == 0) status = dml__f_2mat_special(&g, &shape);
  // The offset was already taken off the copy, so 0, 0 is passed. Mode 0 writes holes as outlines
  // whatever surface_holes says.
  if (status == 0) status = gencad_write_shape(&shape, 0, 0, 0);
  mat__shape_free(&shape);
  dml__f_free(&g, 1);
  return status;
}

// One PAD record, unless its name was written already.
static int gencad_write_pad(const dml_feat_struc *f, int drill, int ox, int oy, int *count) {
  std::string name;
  GEN_TRY(gencad_pad_name(f, drill, name));
  // The first pad with a name defines it, and later ones write nothing. The name is entered before
  // the symbol is checked, so an unexpected symbol is logged once per name.
  if (!state.pad_names.insert(name).second) return 0;
  const gencad_pad_row *row = &gencad_polygon_row;
  dml_fsymlib_struc d{};
  // No row has type -1, so a symbol that is not found keeps the polygon row.
  d.type = -1;
  switch (f->flags.sym_type) {
    case DML_F_SYM_ROUND:
      row = &gencad_pad_rows[0];
      d.p[0] = d.p[1] = f->sym;
      break;
    case DML_F_SYM_SQUARE:
      row = &gencad_pad_rows[1];
      d.p[0] = d.p[1] = f->sym;
      break;
    case DML_F_SYM_LIB: {
      int found = 0;
      GEN_TRY(dml__fsymlib_sym2struc(f->sym, &found, &d));
      if (found)
        for (const auto &r : gencad_pad_rows)
          if (r.type == d.type) row = &r;
      break;
    }
    default: return gen__log_internal("f_sym_type & 0", __FILE__, __LINE__, GENCAD_ERR_EDA);
  }
  if (row->geometry == GEOM_NONE) {
    tav_writer_log("ERROR", GEN_MSG("tav_gencad", 1184, "Unexpected pad id=%d type=%d"), f->sym, d.type);
    return 0;
  }
  (*count)++;
  gencad_printf("PAD %s %s %s\n", name.c_str(), row->keyword, u(drill));
  // w and h are the first two sizes of the symbol. For the two donut kinds they are the outer and
  // inner size, each written as its own circle or square.
  const int x = f->x, y = f->y, w = d.p[0], h = d.p[1];
  switch (row->geometry) {
    case GEOM_CIRCLE: gencad_write_circle(w, x, y, ox, oy); break;
    case GEOM_SQUARE: gencad_write_centered_rect(w, w, x, y, ox, oy); break;
    case GEOM_RECT: gencad_write_centered_rect(w, h, x, y, ox, oy); break;
    case GEOM_DONUT_R:
      gencad_write_circle(w, x, y, ox, oy);
      gencad_write_circle(h, x, y, ox, oy);
      break;
    case GEOM_DONUT_S:
      gencad_write_centered_rect(w, w, x, y, ox, oy);
      gencad_write_centered_rect(h, h, x, y, ox, oy);
      break;
    case GEOM_ELLIPSE: gencad_write_ellipse(w, h, x, y, ox, oy); break;
    default: GEN_TRY(gencad_write_pad_outline(f, ox, oy)); break;
  }
  return 0;
}

static const int gencad_loose_pad_types = 0x83f;   // copper, masks, silk screens, pastes

int gencad_write_pads(int *count) {
  *count = 0;
  // Without EDA data the section is left out altogether, frame included.
  if (state.edaid < 0) return 0;
  GEN_TRY(gencad_section_frame("PADS"));
  // Pass 1: the pads of the padstacks, each with its stack's drill.
  for (int ps = 0; ps < state.eda->num_padstacks; ps++) {
    const dml_padstack_struc &stack = state.eda->padstacks[ps];
    for (int i = 0; i < stack.num_pads; i++) {
      const dml_padstack_pad_struc &pad = stack.pads[i];
      if (pad.f < 0) continue;
      dml_feat_struc f{};
      GEN_TRY(dml__f_get_ign_del_fn(pad.lyrid, pad.f, &f, __FILE__, __LINE__));
      int status = 0;
      // The read also returns deleted features, so they are sorted out here. The offset is the
      // place the stack expects the pad at: with stack.x 100 and pad.x 5, a feature at 105 is
      // written around 0, and one at 107 keeps its shift of 2.
      if (!f.flags.deleted && f.flags.type == DML_F_TYPE_PAD)
        status = gencad_write_pad(&f, stack.drill, stack.x + pad.x, stack.y + pad.y, count);
      // Freed before the status is tested, since GEN_TRY would return past it.
      dml__f_free(&f, 1);
      GEN_TRY(status);
    }
  }
  // Pass 2: the pads on the outer layers, each symbol once (no drill).
  std::unordered_map<long long, char> seen;
  for (int l = 0; l < state.num_lyrs; l++) {
    if (gencad_is_inner_layer(l) || !(state.lyrs[l].data.u.lyr.type & gencad_loose_pad_types)) continue;
    int cursor = 0;
    dml_feat_struc f{};
    while (dml__f_find_next_fn(state.lyrs[l].lyrid, 0, &cursor, 0, &f, __FILE__, __LINE__)) {
      int status = 0;
      long long sym = ((long long)f.flags.sym_type << 32) | (unsigned)f.sym;
      // The type is tested first, so a line drawn with a symbol does not mark that symbol as seen.
      // Using the pad's own position as offset puts the geometry around 0, 0.
      if (f.flags.type == DML_F_TYPE_PAD && seen.try_emplace(sym, 1).second)
        status = gencad_write_pad(&f, 0, f.x, f.y, count);
      dml__f_free(&f, 1);
      GEN_TRY(status);
    }
  }
  // Target of the references that find no written padstack. It is written in every $PADS section
  // and is not part of the count.
  gencad_printf("PAD %s UNKNOWN -1\n", "pad0");
  GEN_TRY(gencad_check_count(*count, 0, 65535, "#PAD"));
  return gencad_section_frame(nullptr);
}

// ---- $PADSTACKS ---------------------------------------------------------------------------
// The class of a padstack from the layer indexes of the pads it wrote.
static int gencad_padstack_class(const std::vector<int> &pads, const std::vector<int> &layers) {
  if (pads.empty()) return GENCAD_CLASS_NONE;
  // This is an index into the stack's pads, not a layer; gencad_find_padstack_ref uses it to read
  // that pad again.
  if (pads.size() == 1) return pads[0];
  int lo = INT_MAX, hi = INT_MIN;
  // Mask, paste and silk pads do not influence the class. With top 2 and bottom 5, pads on layers
  // 1 and 2 give lo = hi = 2, which is GENCAD_CLASS_TOP.
  for (int l : layers)
    if (state.lyrs[l].copper) {
      lo = std::min(lo, l);
      hi = std::max(hi, l);
    }
  // No copper pad was found, so lo and hi still have their starting values.
  if (lo > hi) return GENCAD_CLASS_OTHER;
  bool from_top = lo == state.top_lyr, to_bottom = hi == state.bot_lyr;
  if (from_top && to_bottom) return GENCAD_CLASS_ALL;
  if (from_top) return GENCAD_CLASS_TOP;
  if (to_bottom) return GENCAD_CLASS_BOTTOM;
  if (lo > state.top_lyr && hi < state.bot_lyr) return GENCAD_CLASS_INNER;
  return GENCAD_CLASS_OTHER;
}

static int gencad_write_padstack(int index, int flipped, int *written) {
  const dml_padstack_struc &ps = state.eda->padstacks[index];
  std::string name = gencad_padstack_index_name(index, flipped);
  gencad_printf("PADSTACK %s %s\n", name.c_str(), u(ps.drill));
  if (gen__log_print_debug("tav_gencad")) {
    char text[128];
    std::snprintf(text, sizeof text, "net # = %d, subnet # = %d", ps.net + 1, ps.subnet + 1);
    GEN_TRY(gencad_write_user_attribute("PADSTACK", "NNET", text));
    // The net and subnet numbers are checked before they are used as indexes, because a stack may
    // carry numbers outside the tables.
    if (ps.net >= 0 && ps.net < state.eda->num_nets && ps.subnet >= 0 &&
        ps.subnet < state.eda->nets[ps.net].num_subnets) {
      const dml_eda_subnet_struc &s = state.eda->nets[ps.net].subnets[ps.subnet];
      if (s.type == EDA_SUBNET_TOEPRINT) {
        std::snprintf(text, sizeof text, "comp # = %s %d, toep # = %d", s.side ? "bot" : "top",
                      s.comp_num + 1, s.toeprint_num + 1);
        GEN_TRY(gencad_write_user_attribute("PADSTACK", "COMP", text));
      }
    }
  }
  std::vector<int> pads, layers;
  for (int i = 0; i < ps.num_pads; i++) {
    const dml_padstack_pad_struc &pad = ps.pads[i];
    if (pad.f < 0) continue;
    int l = -1;
    if (gencad_find_layer(pad.lyrid, &l) != 0) continue;   // a layer the file does not name
    if (flipped) l = state.top_lyr + state.bot_lyr - l;
    // Tested after the mirroring, which can push the index of an outer layer past either end of
    // the table. The range comes first because the other tests read the layer's entry.
    if (l < 0 || l >= state.num_lyrs || gencad_is_inner_layer(l) || !gencad_defined_layer(l)) continue;
    dml_feat_struc f{};
    GEN_TRY(dml__f_get_ign_del_fn(pad.lyrid, pad.f, &f, __FILE__, __LINE__));
    std::string pad_name;
    double angle = 0;
    const char *mirror = "0";
    // Built with the same drill as in gencad_write_pads, so the name matches a PAD already
    // defined.
    int status = gencad_pad_name(&f, ps.drill, pad_name);
    if (status == 0) status = dml__f_get_rotation_degrees(&f, &angle);
    if (status == 0) status = gencad_mirror_text(&angle, f.flags.mirror, &mirror);
    dml__f_free(&f, 1);
    GEN_TRY(status);
    gencad_printf("PAD %s %s %s %s\n", pad_name.c_str(), state.lyrs[l].name, gencad_num(angle),
                 mirror);
    // The two lists run in parallel: the pad's index in the stack, and the layer it was written on
    // after any mirroring.
    pads.push_back(i);
    layers.push_back(l);
  }
  gencad_check_count((int)pads.size(), 1, 8 * state.num_lyrs, "#PADSTACK #%d PADs per layer", index);
  // Entered even when every pad was passed over. Such a padstack is found by its own name with
  // GENCAD_CLASS_NONE, unlike one that was never written, which gives "pad0".
  state.padstack_names[name] = gencad_padstack_class(pads, layers);
  (*written)++;
  return 0;
}

// Runs after $PADS, whose names its records use, and before any section that refers to padstacks,
// since it fills the table those references are looked up in.
int gencad_write_padstacks() {
  if (state.edaid < 0) return 0;
  GEN_TRY(gencad_section_frame("PADSTACKS"));
  int written = 0;
  for (int i = 0; i < state.eda->num_padstacks; i++) {
    const dml_padstack_struc &ps = state.eda->padstacks[i];
    if (ps.num_pads == 0) continue;
    GEN_TRY(gencad_write_padstack(i, 0, &written));
    // The twin is written for the sake of references from the other side. The test on flip_sym
    // must agree with the one in gencad_find_padstack_ref, or references would name a twin that
    // does not exist.
    if (!ps.flip_sym) GEN_TRY(gencad_write_padstack(i, 1, &written));
  }
  GEN_TRY(gencad_check_count(written, 0, 65535, "#PADSTACK"));
  return gencad_section_frame(nullptr);
}

// ---- $ARTWORKS --------------------------------------------------------------------------------
int gencad_write_artworks() { return gencad_write_empty_section("ARTWORKS"); }

// ---- $SHAPES ----------------------------------------------------------------------------------
// The subnet of a toeprint, null when it has none.
static const dml_eda_subnet_struc *gencad_toeprint_subnet(const dml_eda_toeprint_struc &tp) {
  if (tp.net_num < 0 || tp.net_num >= state.eda->num_nets) return nullptr;
  const dml_eda_net_struc &net = state.eda->nets[tp.net_num];
  if (tp.subnet_num < 0 || tp.subnet_num >= net.num_subnets) return nullptr;
  return &net.subnets[tp.subnet_num];
}

// Padstack and flip of a toeprint as its SHAPE sees them.
static void gencad_toeprint_stack(const dml_eda_comp_struc *comp, const dml_eda_toeprint_struc &tp,
                                  int *padstack, int *flip) {
  // The flip is relative to the component: the subnet's flip and the bottom side cancel each
  // other. A flipped stack under a bottom component therefore counts as unflipped, and the
  // component can share its SHAPE with one on top.
  const dml_eda_subnet_struc *s = gencad_toeprint_subnet(tp);
  *padstack = -1;
  *flip = 0;
  if (!s) return;
  *padstack = s->padstack;
  *flip = (s->flip ? 1 : 0) ^ (comp->side == 1 ? 1 : 0);
  // For a symmetric or unknown padstack the flip means nothing. Clearing it keeps equal components
  // from getting different shape keys.
  const dml_padstack_struc *ps = gencad_padstack(s->padstack);
  if (!ps || ps->flip_sym) *flip = 0;
}

int gencad_pin_key(const dml_eda_comp_struc *comp, int *variant, int add) {
  std::vector<int> &v = state.comp_shapes[comp->side == 1 ? 1 : 0];
  if (add) {
    // The table grows to the component's number, and the gap is filled with -1, which the lookup
    // below treats as no shape.
    if ((size_t)comp->num >= v.size()) v.resize((size_t)comp->num + 1, -1);
    v[(size_t)comp->num] = *variant;
    return 0;
  }
  if (comp->num < 0 || (size_t)comp->num >= v.size() || v[(size_t)comp->num] < 0)
    return gen__log_internal("found", __FILE__, __LINE__, GENCAD_ERR_INTERNAL);
  *variant = v[(size_t)comp->num];
  return 0;
}

// Attributes left out of the general attribute output of a SHAPE. The list ends with a null
// pointer.
static const char *const gencad_pkg_skip[] = {
    ".comp_height",       ".comp_mount_type",   ".device_type", ".device_style", ".device_value",
    ".device_value_ptol", ".device_value_ntol", ".mechanical",  "jedec_code",    nullptr};

static const char *const gencad_pin_funcs[] = {nullptr, "electrical", "mechanical", "electro-mechanical"};
static const char *const gencad_pin_mounts[] = {nullptr, "smt",       "smt",  "th",
                                                "th",    "press fit", "hole", "non board"};

// The PIN record of toeprint t of a component.
static int gencad_write_pin(const dml_eda_comp_struc *comp, const dml_eda_comp_struc *neutral,
                            const dml_eda_pkg_struc *pkg, int t, gencad_shape_struc &shape,
                            std::unordered_map<std::string, int> &pin_counts) {
  const dml_eda_toeprint_struc &tp = comp->toeprints[t];
  const dml_eda_subnet_struc *s = gencad_toeprint_subnet(tp);
  int padstack = -1, flip = 0, mirror = 0;
  double pad_angle = 0;
  if (s) {
    gencad_toeprint_stack(comp, tp, &padstack, &flip);
    // The subnet stores its rotation in quarter turns: 3 is 270 degrees.
    pad_angle = s->rotation * 90.0;
    mirror = s->mirror ? 1 : 0;
  }
  std::string ref;
  int layer = GENCAD_CLASS_NONE;
  GEN_TRY(gencad_padstack_ref(padstack, flip, ref, &layer));
  // A PIN line needs a real layer. Classes are below 0, so a pin on a whole padstack or on "pad0"
  // is put on the top copper layer.
  if (layer < 0) layer = state.top_lyr;
  // Orientation relative to the component.
  mat_trans_struc pad_t{}, comp_t{}, comp_back{}, rel{};
  GEN_TRY(gencad_angle_trans(pad_angle, mirror, &pad_t));
  GEN_TRY(gencad_angle_trans(comp->rotation, (comp->flags & DML_COMP_MIRROR) ? 1 : 0, &comp_t));
  GEN_TRY(mat__trans_reverse(&comp_t, &comp_back));
  // The component's own turn and mirror are taken out of the pad's: a pad at 90 degrees on an
  // unmirrored component at 90 degrees gives 0. This is what lets components at different angles
  // use one SHAPE.
  GEN_TRY(mat__trans_add(&pad_t, &comp_back, &rel));
  // rot holds quarter turns when it is not negative; otherwise the angle is given in radians.
  double angle = rel.rot >= 0 ? rel.rot * 90.0 : rel.angle * 180.0 / M_PI;
  int rel_mirror = rel.mirror ? 1 : 0;
  GEN_TRY(gencad_get_padstack(padstack, &angle, &rel_mirror, nullptr));
  const char *mirror_text = "0";
  GEN_TRY(gencad_mirror_text(&angle, rel_mirror, &mirror_text));
  // Position relative to the component, in the package's frame.
  int px = 0, py = 0;
  const dml_eda_pin_struc &pin = pkg->pins[tp.pin_num];
  // Without a padstack there is no placed position to measure, so the pin's position in the
  // package is used.
  if (padstack < 0) {
    px = pin.x;
    py = pin.y;
  } else {
    int x = 0, y = 0;
    GEN_TRY(gencad_feature_padstack(tp.net_num, tp.subnet_num, &x, &y));
    mat_trans_struc place{}, back{};
    GEN_TRY(dml__eda_comp_to_trans(comp, &place));
    GEN_TRY(mat__trans_reverse(&place, &back));
    // The pad and the neutral component's origin both go back through the placement, and their
    // difference is the pin's position. If the placement is a shift by (100, 100), a pad at (110,
    // 100) and an origin at (102, 100) become (10, 0) and (2, 0), giving (8, 0).
    mat_point_struc p{x, y}, o{neutral->x, neutral->y};
    GEN_TRY(mat__trans_local2world_p(&p, &back));
    GEN_TRY(mat__trans_local2world_p(&o, &back));
    px = p.x - o.x;
    py = p.y - o.y;
  }
  // The pin's name, made unique in the shape.
  const char *pin_name = dml__eda_pool_name(state.eda->names, state.eda->names_size, pin.name);
  std::string name = pin_name ? pin_name : "";
  // The first pin of a name keeps it and later ones are numbered: three pins "A" become A, A_1 and
  // A_2.
  auto [it, added] = pin_counts.emplace(name, 0);
  if (!added) it->second++;
  if (it->second > 0) name += "_" + std::to_string(it->second);
  shape.pins[(size_t)t] = name;
  gencad_printf("PIN %s %s %s %s %s %s %s\n", gencad_name(name), ref.c_str(), u(px), u(py),
               gencad_side_layer(layer, comp->side), gencad_num(angle), mirror_text);
  // These checks also guard the lookups below: the tables have 4 and 8 entries, for etype 0 to 3
  // and mtype 0 to 7.
  if (pin.etype < 0 || pin.etype > 3)
    return gen__log_internal("pin->etype & 0", __FILE__, __LINE__, GENCAD_ERR_EDA);
  if (pin.mtype < 0 || pin.mtype > 7)
    return gen__log_internal("pin->mtype & 0", __FILE__, __LINE__, GENCAD_ERR_EDA);
  GEN_TRY(gencad_write_user_attribute("COMP", "PIN_FUNC", gencad_pin_funcs[pin.etype]));
  return gencad_write_user_attribute("COMP", "PIN_MOUNT", gencad_pin_mounts[pin.mtype]);
}

static int gencad_write_shape_record(const dml_eda_comp_struc *comp, const std::string &key, int pin_type,
                                     int *shape_index) {
  dml_eda_comp_struc *neutral = nullptr;
  dml_eda_pkg_struc *pkg = nullptr;
  // Hands over a neutral copy of the component and of its package; both belong to this function
  // and are freed at its end.
  GEN_TRY(dml__eda_get_neutralized_comp(state.edaid, comp, params_state.comp_origin_mode, &neutral, &pkg));
  // The work sits in a lambda so that each GEN_TRY inside returns from the lambda alone, and the
  // two frees after it run on errors too.
  int status = [&]() -> int {
    state.attr_mode = 1;
    // Names remembered for the previous SHAPE would otherwise suppress attributes of this one.
    state.attr_names.clear();
    const char *pkg_name = "";
    GEN_TRY(dml__eda_get_orig_name(state.edaid, pkg->name, &pkg_name));
    // One package can need several SHAPEs when its padstacks differ. The first keeps the package's
    // name and the next ones become name_1, name_2.
    auto [it, first] = state.package_names.emplace(pkg_name, 0);
    if (!first) it->second++;
    gencad_shape_struc shape;
    shape.name = pkg_name;
    if (it->second > 0) shape.name += "_" + std::to_string(it->second);
    shape.pins.resize((size_t)comp->num_toeprints);
    gencad_printf("SHAPE %s\n", gencad_name(shape.name));
    // A missing outline, or one that cannot be written, does not stop the export: the package's
    // limits rectangle takes its place.
    if (!pkg->outline || gencad_write_shape(pkg->outline, 0, 0, 0) != 0) {
      tav_writer_log("WARNING", GEN_MSG("tav_gencad", 1745, "using limits outline for package %s"),
                     shape.name.c_str());
      mat_limits_struc box{pkg->xmin, pkg->ymin, pkg->xmax, pkg->ymax};
      gencad_write_limits_rect(box, 0, 0);
    }
    std::string text;
    GEN_TRY(gencad_comp_attr_text(comp, ".comp_mount_type", text));
    static const char *const inserts[] = {nullptr, "TH", "BLIND", "SMD"};
    // The attribute has priority. The pin type helps out when all pins agree; -1 (no toeprints)
    // and 0 (mixed types) fall outside the range, and INSERT is then left out.
    if (text.empty() && pin_type >= DML_PIN_THRU && pin_type <= DML_PIN_SURFACE) text = inserts[pin_type];
    if (!text.empty()) gencad_printf("INSERT %s\n", gencad_name(text));
    GEN_TRY(gencad_pkg_attr_text(DML_EDANETS_PKG, comp->pkg_num, ".comp_height", text));
    // The package's height goes first, and the component's own is asked for when the package has
    // none.
    if (text.empty()) GEN_TRY(gencad_comp_attr_text(comp, ".comp_height", text));
    float height = 0;
    // The parsed number serves as a test alone; the record repeats the attribute's text unchanged.
    // Text that is not a number, zero and negative heights write no record.
    if (std::sscanf(text.c_str(), "%f", &height) == 1 && height > 0)
      gencad_printf("HEIGHT %s\n", text.c_str());
    state.attr_mode = 2;
    GEN_TRY(gencad_write_feature_attributes(-2, comp->pkg_num, gencad_pkg_skip));
    // Properties are taken from the package in the EDA data, not from the neutral copy.
    const dml_eda_pkg_struc &orig = state.eda->pkgs[comp->pkg_num];
    GEN_TRY(gencad_write_properties(&orig.props, 16, shape.name.c_str()));
    std::unordered_map<std::string, int> pin_counts;
    for (int t = 0; t < comp->num_toeprints; t++)
      GEN_TRY(gencad_write_pin(comp, neutral, pkg, t, shape, pin_counts));
    GEN_TRY(gencad_check_count(comp->num_toeprints, 0, 65535, "#SHAPE #%d PIN (comp %s)",
                               (int)state.shapes.size(), shape.name.c_str()));
    *shape_index = (int)state.shapes.size();
    state.shapes.push_back(std::move(shape));
    // Entered as the last step, after all pins were written, so a SHAPE that failed half way is
    // never found for reuse.
    state.shape_keys.emplace(key, *shape_index);
    return 0;
  }();
  dml__eda_free_comp(neutral);
  dml__eda_free_pkg(pkg, 1);
  return status;
}

// The key of a component's SHAPE: its package, and each toeprint's padstack
// ("f" when seen flipped; the largest int for a toeprint of no net).
static int gencad_shape_key(const dml_eda_comp_struc *comp, std::string &key, int *pin_type) {
  if (comp->pkg_num < 0 || comp->pkg_num >= state.eda->num_pkgs)
    return gen__log_internal("((comp->pkg_num) >= 0 && (comp->pkg_num) < (eda->pkgs.num))", __FILE__,
                             __LINE__, GENCAD_ERR_INTERNAL);
  const dml_eda_pkg_struc &pkg = state.eda->pkgs[comp->pkg_num];
  // Example: package 12 with one toeprint on padstack 3 and one on its flipped side gives "12:
  // 3,3f,".
  key = std::to_string(comp->pkg_num);
  key += ": ";
  *pin_type = -1;
  for (int t = 0; t < comp->num_toeprints; t++) {
    const dml_eda_toeprint_struc &tp = comp->toeprints[t];
    // Checked here for the whole section: gencad_write_pin later uses the same pin numbers as
    // indexes without testing them again.
    if (!(tp.pin_num >= 0 && tp.pin_num < pkg.num_pins))
      return gen__log_internal("((toeprint->pin_num) >= 0 && (toeprint->pin_num) < (pkg->num_pins))",
                               __FILE__, __LINE__, GENCAD_ERR_INTERNAL);
    int padstack = -1, flip = 0;
    gencad_toeprint_stack(comp, tp, &padstack, &flip);
    // Keeps a toeprint of no net apart from one whose net gives it no padstack, which stays at -1.
    if (tp.net_num < 0) padstack = INT_MAX;
    key += std::to_string(padstack);
    key += flip ? "f," : ",";
    // Types 1, 1, 1 give 1. Types 1, 3, 3 give 0 at the second pin, and it stays 0 from there on.
    int type = pkg.pins[tp.pin_num].type;
    *pin_type = t == 0 ? type : (*pin_type == type ? *pin_type : 0);   // 0: the pins differ
  }
  return 0;
}

int gencad_write_shapes() {
  if (state.edaid < 0) return 0;
  GEN_TRY(gencad_section_frame("SHAPES"));
  std::string key;
  GEN_TRY(gencad_each_placed_comp([&](const dml_eda_comp_struc *comp) -> int {
    int pin_type = -1, shape = -1;
    GEN_TRY(gencad_shape_key(comp, key, &pin_type));
    // Position and rotation are not in the key, so components that share one take the SHAPE of the
    // first of them, including its pin offsets, attributes and height.
    auto it = state.shape_keys.find(key);
    if (it != state.shape_keys.end())
      shape = it->second;
    else
      GEN_TRY(gencad_write_shape_record(comp, key, pin_type, &shape));
    // Recorded for every placed component, also when the SHAPE was reused, because a later lookup
    // through gencad_pin_key fails for a component without an entry.
    return gencad_pin_key(comp, &shape, 1);
  }));
  GEN_TRY(gencad_check_count((int)state.shapes.size(), 0, 65535, "#SHAPE"));
  return gencad_section_frame(nullptr);
}

}   // namespace gencad
