// GenCAD writer, board sections: the layer names and $LAYERS, $BOARD (and
// $PANEL) with thickness, outline, properties and board artwork, $MECH,
// $TESTPINS, $POWERPINS and, in a panel file, $BOARDS. Pads, shapes and the
// geometry records are in tav_gencad_pads.cpp, components in tav_gencad_comps.cpp.
#include <cmath>
#include <cstring>
#include <string>

#include "assembly/tav_gencad_int.h"
#include "halvern/halvern.h"
#include "tav_out.h"
#include "tav_writer.h"

namespace gencad {

// Writes the sections that describe the bare board: layer names, outline and cutouts, artwork
// outside the nets, holes, fiducials, test pins and the placements of a panel. The writers share
// state, and loop over state.lyrs, whose names gencad_write_layers assigns and the others print.
// Coordinates are taken relative to state.origin and divided by state.units_per, so the header
// must have been written first. Features copied out of a layer are freed before a failed status is
// returned, which is why many loops carry a status instead of leaving at once.
static const char *u(double v) { return gencad_num(v / state.units_per); }

// ---- layers ---------------------------------------------------------------------------------
int gencad_write_layers(int names_only) {
  // With names_only set, the names are assigned and nothing is printed, so no section is opened or
  // closed.
  if (!names_only) GEN_TRY(gencad_section_frame("LAYERS"));
  int inner = 0;
  const char *half = nullptr;
  for (int i = 0; i < state.num_lyrs; i++) {
    gencad_lyr_struc &l = state.lyrs[i];
    // Decides the side of mask, silkscreen and paste layers by their place around the middle of
    // the copper stack: with top 2 and bottom 7 the limit is 4, so indexes 0 to 3 are TOP and 4
    // onwards BOTTOM.
    half = i < (state.top_lyr + state.bot_lyr) / 2 ? "TOP" : "BOTTOM";
    bool define = true;
    switch (l.data.u.lyr.type) {
      case DML_LYR_SIGNAL:
      case DML_LYR_POWER_GROUND:
      case DML_LYR_MIXED:
        // Tested before the top, so a board with a single copper layer calls it BOTTOM. Four
        // copper layers become TOP, INNER1, INNER2 and BOTTOM, in table order.
        if (i == state.bot_lyr)
          std::strcpy(l.name, "BOTTOM");
        else if (i == state.top_lyr)
          std::strcpy(l.name, "TOP");
        else
          std::snprintf(l.name, sizeof l.name, "INNER%d", ++inner);
        break;
      case DML_LYR_SOLDER_MASK: std::snprintf(l.name, sizeof l.name, "SOLDERMASK_%s", half); break;
      case DML_LYR_SILK_SCREEN: std::snprintf(l.name, sizeof l.name, "SILKSCREEN_%s", half); break;
      case DML_LYR_SOLDER_PASTE:
      case DML_LYR_CONDUCTIVE_PASTE: std::snprintf(l.name, sizeof l.name, "SOLDERPASTE_%s", half); break;
      case DML_LYR_DRILL:
      case DML_LYR_ROUT:
      case DML_LYR_DOCUMENT:
      case DML_LYR_MASK:
        // Their own names; DEFINEd too, since board artwork and holes name them.
        std::snprintf(l.name, sizeof l.name, "%s", l.data.u.lyr.name);
        break;
      case DML_LYR_DIELECTRIC:
      case DML_LYR_COMPONENTS:
        // The empty name marks a layer that other sections can't refer to;
        // gencad_write_board_artwork skips it for that reason.
        l.name[0] = '\0';
        define = false;
        break;
      default:
        // An unknown type ends the export, as the layer would have no name for later records.
        return gen__log_internal("state.lyrs[lyr_num].data.type & 0", __FILE__, __LINE__, GENCAD_ERR_EDA);
    }
    // A minus sign goes before the layer's own name when its polarity is 1.
    if (define && !names_only)
      gencad_printf("DEFINE %s %s%s\n", l.name, l.data.u.lyr.polarity == 1 ? "-" : "",
                   l.data.u.lyr.name);
  }
  if (names_only) return 0;
  GEN_TRY(gencad_check_count(state.num_lyrs, 0, 1000, "#DEFINE"));
  gencad_check_count(0, 0, 0, "#LAYERSET");
  return gencad_section_frame(nullptr);
}

// ---- $BOARD / $PANEL ----------------------------------------------------------------------------
static int gencad_write_thickness() {
  dml_atr_val_struc value{};
  GEN_TRY(dml__etr_name2val(state.jobid, ".board_thickness", &value));
  // A job without the attribute gets no THICKNESS line, and neither does one whose value isn't
  // above 0.
  if (value.num < 0) return 0;
  // The attribute is taken in inches: 0.062 becomes 62 mils and then database units, which u turns
  // into the output unit.
  double db = tav_units_round((double)value.val.f * 1000 * TAV_DB_PER_MIL);
  if (value.text) dml__atr_val_free(state.jobid, &value);
  if (db > 0) gencad_printf("THICKNESS %s\n", u(db));
  return 0;
}

// The step profile's islands as the outline, its holes as cutouts; without a
// profile the board limits as a RECTANGLE (nothing for an empty board).
static int gencad_write_outline() {
  const int ox = state.origin[0], oy = state.origin[1];
  mat_cont_struc *cont = nullptr;
  GEN_TRY(dml__stp_prf_get_poly(state.stpid, &cont, nullptr));
  if (!cont) {
    mat_limits_struc box{};
    GEN_TRY(dml__stp_board_limits(state.stpid, &box));
    if (box.xmin != MAT_LIMITS_EMPTY && box.xmin <= box.xmax && box.ymin <= box.ymax)
      gencad_write_limits_rect(box, ox, oy);
    return 0;
  }
  // The steps run inside a lambda so that an early return leaves only the lambda, and the contour
  // is still freed below.
  int status = [&]() -> int {
    mat_limits_struc box{};
    int kind = 0, npoly = 0;
    GEN_TRY(mat__cont_get_type(cont, &kind));
    GEN_TRY(mat__cont_get_npoly(cont, &npoly));
    GEN_TRY(mat__cont_get_cont_limits(cont, &box));
    const mat_cont_struc *first = nullptr;
    if (npoly > 0) GEN_TRY(mat__cont_get_poly(cont, 0, &first));
    // The first polygon must be an island and the limits must have width and height; otherwise the
    // profile is refused before a line of it is written.
    if (kind != MAT_CONT_INH || !first || !first->flags.dir || box.xmax - box.xmin <= 0 ||
        box.ymax - box.ymin <= 0)
      return gen__log_internal("mat_cont_struc", __FILE__, __LINE__, GENCAD_ERR_EDA);
    int cutouts = 0;
    for (int i = 0; i < npoly; i++) {
      const mat_cont_struc *poly = nullptr;
      GEN_TRY(mat__cont_get_poly(cont, i, &poly));
      // A cleared direction flag marks a hole. Holes are numbered from 1 in the order found, while
      // islands get no heading of their own.
      if (!poly->flags.dir) gencad_printf("CUTOUT cutout%d\n", ++cutouts);
      GEN_TRY(gencad_write_poly_edges(poly, ox, oy));
    }
    return 0;
  }();
  mat__cont_free(cont);
  return status;
}

// A feature of the board artwork: of no net (on a drill layer always, else
// with board_artwork), or of an inactive component's pad (ign_comp_pad 4).
static int gencad_artwork_feature(int lyrid, int f, bool drill, bool *taken) {
  *taken = false;
  // Without EDA data net stays at -1, so features count as belonging to no net.
  int net = -1, subnet = -1;
  if (state.edaid >= 0)
    GEN_TRY(dml__eda_find_fid_info(state.edaid, lyrid, f, &net, &subnet, nullptr, nullptr));
  if (net < 0) {
    *taken = drill || params_state.board_artwork;
    return 0;
  }
  // An index outside the net or subnet table leaves the feature out, and keeps the lookup below
  // within bounds.
  if (net >= state.eda->num_nets || subnet < 0 || subnet >= state.eda->nets[net].num_subnets) return 0;
  const dml_eda_subnet_struc &s = state.eda->nets[net].subnets[subnet];
  // A subnet that lists no features has nothing to test for an active component, so the feature is
  // taken before that question arises.
  if (s.num_fids == 0) {
    *taken = true;
    return 0;
  }
  // With the value 4, pads of inactive components become artwork; with other values a feature on a
  // net that has listed features stays out.
  if (params_state.ign_comp_pad == 4) {
    int active = 1;
    GEN_TRY(gencad_is_comp_active(&s, &active));
    *taken = !active;
  }
  return 0;
}

// The shapes of a pad's symbol, placed as the pad places them.
static int gencad_write_symbol_shapes(const dml_feat_struc &f, int ox, int oy) {
  mat_shape_struc *shapes = nullptr;
  int count = 0;
  GEN_TRY(dml__fsym_2mat(f.flags.sym_type, f.sym, &shapes, &count));
  mat_trans_struc t{};
  int status = dml__f_get_angle_trans(&f, &t);
  // Set after the angle has been filled in, so the pad's own mirroring and position are what the
  // transformation uses.
  t.mirror = f.flags.mirror;
  t.target_x = f.x;
  t.target_y = f.y;
  // Runs to the end even after a failure, because each shape has to be freed before the array that
  // holds them.
  for (int i = 0; i < count; i++) {
    if (status == 0) status = mat__trans_shape(&shapes[i], &t);
    if (status == 0) status = gencad_write_shape(&shapes[i], 0, ox, oy);
    mat__shape_free(&shapes[i]);
  }
  gen__mem_free(shapes, 1, __FILE__, __LINE__);
  return status;
}

// Lines and arcs share one ARTWORK heading as long as key isn't empty. A run of line, line, pad,
// line gives three headings: for the first line, the pad and the last line.
static int gencad_write_artwork_feature(int index, dml_feat_struc &f, std::string &key) {
  const gencad_lyr_struc &l = state.lyrs[index];
  const int type = f.flags.type;
  const bool stroke = type == DML_F_TYPE_LINE || type == DML_F_TYPE_ARC;
  if (!stroke || key.empty()) gencad_printf("ARTWORK artwork%d_%d %s\n", index, f.ind, l.name);
  if (stroke) return gencad_write_track(&f, &key);
  key.clear();   // a pad, surface or text ends the run of tracks
  const int ox = state.origin[0], oy = state.origin[1];
  if (type == DML_F_TYPE_PAD || type == DML_F_TYPE_SURFACE) {
    gencad_printf("FILLED %s\n", "YES");
    mat_shape_struc shape{};
    int status = dml__f_2mat_special(&f, &shape);
    // The area conversion fails for a library symbol without an enclosed area; its shapes are then
    // written one by one. Other failures are returned as they are.
    if (status == MAT_ERR_GEOM && type == DML_F_TYPE_PAD && f.flags.sym_type == DML_F_SYM_LIB)
      status = gencad_write_symbol_shapes(f, ox, oy);   // a symbol that encloses no area
    else if (status == 0)
      status = gencad_write_shape(&shape, 0, ox, oy);
    mat__shape_free(&shape);
    return status;
  }
  if (type != DML_F_TYPE_TEXT)
    return gen__log_internal("((&f)->flags.type) & 0", __FILE__, __LINE__, GENCAD_ERR_INTERNAL);
  // Ordinary text stays a text record. Text with the bar flag is turned into contour operations
  // and written as a surface.
  if (!f.flags.bar) return gencad_write_text(&f, index);
  mat_cop_struc *ops = nullptr;
  int n = 0;
  GEN_TRY(dml__fglobal_f_to_contop(l.lyrid, &f, &ops, &n));
  mat_shape_struc result{};
  int status = mat__cop_do(ops, n, &result, 0);
  // A result without a contour writes nothing and isn't an error.
  if (status == 0 && result.type == MAT_SHAPE_CONT && result.cont.cont)
    status = gencad_write_surface(result.cont.cont, 0, nullptr, ox, oy);
  mat__shape_free(&result);
  mat__cop_free(ops, n);
  gen__mem_free(ops, 1, __FILE__, __LINE__);
  return status;
}

// Visits the named layers outside the inner copper, takes the features that gencad_artwork_feature
// picks and writes their attributes straight after each record.
static int gencad_write_board_artwork() {
  for (int i = 0; i < state.num_lyrs; i++) {
    const gencad_lyr_struc &l = state.lyrs[i];
    if (!l.name[0] || gencad_is_inner_layer(i)) continue;
    const bool drill = l.data.u.lyr.type == DML_LYR_DRILL;
    if (!drill && !params_state.board_artwork && params_state.ign_comp_pad != 4)
      continue;   // nothing to take
    // One key per layer, so a run of tracks can't continue from one layer to the next under the
    // wrong heading.
    std::string key;
    int cursor = 0, f = -1;
    while (dml__f_find_next_ind(l.lyrid, 0, &cursor, 0, &f)) {
      bool taken = false;
      GEN_TRY(gencad_artwork_feature(l.lyrid, f, drill, &taken));
      if (!taken) continue;
      int usage = -1;
      GEN_TRY(gencad_pad_usage(l.lyrid, f, &usage));
      if (usage == 2 || usage == 3) continue;   // fiducials are written in $MECH
      dml_feat_struc feat{};
      GEN_TRY(dml__f_get_fn(l.lyrid, f, &feat, __FILE__, __LINE__));
      int status = gencad_write_artwork_feature(i, feat, key);
      if (status == 0) status = gencad_write_feature_attributes(l.lyrid, f, nullptr);
      // The copy is freed before the status is checked, so a failed record doesn't leak it.
      dml__f_free(&feat, 1);
      GEN_TRY(status);
    }
  }
  return 0;
}

// Serves both $BOARD and $PANEL, with name as the section's title. Thickness and outline come
// before the properties and the artwork.
int gencad_write_board(const char *name) {
  GEN_TRY(gencad_section_frame(name));
  GEN_TRY(gencad_write_thickness());
  GEN_TRY(gencad_write_outline());
  GEN_TRY(gencad_write_properties(&state.eda->props, 1024, state.step_name));
  GEN_TRY(gencad_write_board_artwork());
  return gencad_section_frame(nullptr);
}

// ---- $MECH ------------------------------------------------------------------------------------
static bool gencad_outer_layer(int i) { return !(state.top_lyr < i && i < state.bot_lyr); }

int gencad_write_fiducial(const dml_feat_struc &f, int number, int usage, int index, int ox, int oy) {
  const int lyrid = state.lyrs[index].lyrid;
  char attr[1024] = "";
  GEN_TRY(dml__fatr_get_txt_value(lyrid, f.ind, ".fiducial_name", attr, sizeof attr));
  // A name that is too long is logged and cut to DML_NAME_LEN characters, and the export
  // continues.
  if (!((int)std::strlen(attr) <= DML_NAME_LEN)) {
    gen__log_internal("((fid_attr)?(int)strlen(fid_attr):0) <= (sizeof(fiducial_name)-1)", __FILE__, __LINE__,
                      GENCAD_ERR_INTERNAL);
    attr[DML_NAME_LEN] = '\0';
  }
  std::string name = attr;
  // Unnamed fiducials get a name from their usage and number: usage 2 with number 3 gives "Fid3",
  // usage 3 gives "fid3".
  if (name.empty()) name = std::string(usage == 2 ? "F" : "f") + "id" + std::to_string(number);
  std::string pad;
  GEN_TRY(gencad_pad_name(&f, 0, pad));
  mat_point_struc at{};
  GEN_TRY(dml__f_anchor_point(&f, &at));
  double angle = 0;
  GEN_TRY(dml__f_get_rotation_degrees(&f, &angle));
  const char *mirror = "0";
  // May change the angle through the pointer, so it has to run before the angle is printed.
  GEN_TRY(gencad_mirror_text(&angle, f.flags.mirror, &mirror));
  // Several number texts are in use at once in this call, so each must stay valid until the line
  // is formed.
  gencad_printf("FID %s %s %s %s %s %s %s %s\n", gencad_name(name), pad.c_str(),
               u((double)at.x - ox), u((double)at.y - oy), state.lyrs[index].name, gencad_num(angle), mirror,
               gencad_flip_text(0));
  char rdlist[1024] = "";
  GEN_TRY(dml__fatr_get_txt_value(lyrid, f.ind, ".fiducial_rdlist", rdlist, sizeof rdlist));
  return gencad_write_user_attribute("FID", "RD_LIST", rdlist);
}

// Writes the holes on drill layers that belong to no net, using the symbol number as the diameter
// in database units.
static int gencad_write_holes(bool panel) {
  const int ox = state.origin[0], oy = state.origin[1];
  int holes = 0;
  for (int i = 0; i < state.num_lyrs; i++) {
    const gencad_lyr_struc &l = state.lyrs[i];
    if (l.data.u.lyr.type != DML_LYR_DRILL) continue;
    int drill_type = -1;
    GEN_TRY(dml__lst_lyr_drill_type(l.lyrid, &drill_type));
    // Drill layers of a type other than 0 are passed over as a whole.
    if (drill_type != 0) continue;
    int cursor = 0, f = -1;
    while (dml__f_find_next_ind(l.lyrid, 0, &cursor, 0, &f)) {
      int net = -1, subnet = -1;
      GEN_TRY(dml__eda_find_fid_info(state.edaid, l.lyrid, f, &net, &subnet, nullptr, nullptr));
      if (net >= 0) continue;
      dml_feat_struc feat{};
      GEN_TRY(dml__f_get_fn(l.lyrid, f, &feat, __FILE__, __LINE__));
      mat_point_struc at{};
      int usage = -1;
      int status = dml__f_anchor_point(&feat, &at);
      if (status == 0) status = gencad_pad_usage(l.lyrid, f, &usage);
      if (status == 0) {
        // In a panel each hole is an FHOLE; on a board that takes a pad usage of 4, and the others
        // are HOLE.
        gencad_printf("%s %s %s %s\n", usage == 4 || panel ? "FHOLE" : "HOLE", u((double)at.x - ox),
                     u((double)at.y - oy), u(feat.sym));
        holes++;
      }
      dml__f_free(&feat, 1);
      GEN_TRY(status);
    }
  }
  return gencad_check_count(holes, 0, 0, "#MHOLE");
}

static int gencad_write_fiducials() {
  const int ox = state.origin[0], oy = state.origin[1];
  int count = 0;
  // The attribute lookup is part of the loop condition: if ".pad_usage" isn't defined, no layer is
  // searched and the count stays 0.
  for (int i = 0; gencad_atr_num(".pad_usage", DML_ATR_CLASS_FEATURE) >= 0 && i < state.num_lyrs; i++) {
    const gencad_lyr_struc &l = state.lyrs[i];
    if (!gencad_outer_layer(i) || l.data.u.lyr.context == DML_CTX_MISC) continue;
    int cursor = 0;
    dml_feat_struc f{};
    while (dml__f_find_next_fn(l.lyrid, 0, &cursor, 0, &f, __FILE__, __LINE__)) {
      int status = 0, usage = -1;
      // The usage is looked up just for pads that carry attributes; for the rest it stays -1 and
      // fails the test below.
      if (f.flags.type == DML_F_TYPE_PAD && f.flags.has_attr)
        status = gencad_pad_usage(l.lyrid, f.ind, &usage);
      // The same usages are left out of the board artwork, so a fiducial isn't written in both
      // sections.
      if (status == 0 && (usage == 2 || usage == 3))
        status = gencad_write_fiducial(f, ++count, usage, i, ox, oy);
      dml__f_free(&f, 1);
      GEN_TRY(status);
    }
  }
  return gencad_check_count(count, 0, 0, "#FIDUCIAL");
}

int gencad_write_mech(const char *kind) {
  // The section is left out entirely without EDA data, since gencad_write_holes looks up nets
  // through state.edaid without checking it.
  if (state.edaid < 0) return 0;
  GEN_TRY(gencad_section_frame("MECH"));
  const bool panel = std::strcmp(kind, "PANEL") == 0;
  GEN_TRY(gencad_write_holes(panel));
  // Mechanical components are written for boards only; a panel goes from its holes straight to the
  // fiducials.
  if (!panel) {
    int count = 0;
    GEN_TRY(gencad_write_component_records(0, &count));
    if (count > 0)
      tav_writer_log("NONE", GEN_MSG("tav_gencad", 3285, "%s step %s contains %d mechanical parts"), kind,
                     state.step_name, count);
  }
  GEN_TRY(gencad_write_fiducials());
  return gencad_section_frame(nullptr);
}

// ---- $TESTPINS ----------------------------------------------------------------------------------
// Which layer a test pin goes on, when a subnet has test points on several.
static int gencad_test_rank(int index) {
  // The bottom is tested first, so a single copper layer, which is both, ranks 6.
  if (index == state.bot_lyr) return 6;
  if (index == state.top_lyr) return 5;
  switch (state.lyrs[index].data.u.lyr.type) {
    case DML_LYR_SIGNAL:
    case DML_LYR_POWER_GROUND:
    case DML_LYR_MIXED: return 4;
    case DML_LYR_SOLDER_MASK: return 3;
    case DML_LYR_SOLDER_PASTE: return 2;
    case DML_LYR_DRILL: return 1;
    default: return 0;
  }
}

// Writes at most one test pin per subnet, on the best ranked layer that has a test point. Without
// the ".test_point" attribute the section is still written, with no pins.
int gencad_write_testpins() {
  if (state.edaid < 0) return 0;
  GEN_TRY(gencad_section_frame("TESTPINS"));
  int pins = 0;
  const bool test_points = gencad_atr_num(".test_point", DML_ATR_CLASS_FEATURE) >= 0;
  for (int n = 0; test_points && n < state.eda->num_nets; n++) {
    const dml_eda_net_struc &net = state.eda->nets[n];
    for (int s = 0; s < net.num_subnets; s++) {
      const dml_eda_subnet_struc &sub = net.subnets[s];
      // Starting the rank at -1 lets a layer of rank 0 win when there is no better one.
      int best = -1, rank = -1;
      for (int k = 0; k < sub.num_fids; k++) {
        const dml_eda_fid_struc &fid = sub.fids[k];
        // EDA data numbers layers in its own way; a negative index means the layer has no entry in
        // state.lyrs, so the feature is skipped.
        const int index = gencad_eda_layer(fid.lyr);
        if (index < 0) continue;
        int is_test = 0, exists = 0;
        GEN_TRY(gencad_is_test(state.lyrs[index].lyrid, fid.f, &is_test));
        if (!is_test) continue;
        GEN_TRY(dml__eda_check_fid(state.edaid, &fid, &exists));
        if (exists != 1) continue;
        // A test pad on an inner layer is reported, with its number counted from 1, but it stays a
        // candidate.
        if (state.top_lyr < index && index < state.bot_lyr)
          tav_writer_log("WARNING", GEN_MSG("tav_gencad", 3419, "Test pad #%d defined on layer %s"),
                         fid.f + 1, state.lyrs[index].name);
        int r = gencad_test_rank(index);
        // The strict comparison keeps the first of equals: ranks 3, 5 and 5 pick the second entry.
        if (r > rank) {
          rank = r;
          best = index;
        }
      }
      if (best < 0) continue;
      int x = 0, y = 0;
      // The position comes from the subnet's padstack, not from the test feature that decided the
      // layer.
      GEN_TRY(gencad_feature_padstack(n, s, &x, &y));
      const char *name = dml__eda_pool_name(state.eda->names, state.eda->names_size, net.name);
      gencad_printf("TESTPIN tp_%d %s %s %s %d %d %s %s\n", ++pins, u((double)x - state.origin[0]),
                   u((double)y - state.origin[1]), gencad_name(name ? name : ""), -1, -1, "-1",
                   state.lyrs[best].name);
    }
  }
  // More than 65535 test pins fall outside the accepted range.
  GEN_TRY(gencad_check_count(pins, 0, 65535, "#TESTPIN"));
  return gencad_section_frame(nullptr);
}

// ---- $POWERPINS, the last call ----------------------------------------------------------------------
int gencad_write_powerpins() { return gencad_write_empty_section("POWERPINS"); }

// Writes nothing and succeeds; the board and panel sequences both call it last.
int gencad_no_section() { return 0; }

// ---- $BOARDS ----------------------------------------------------------------------------------------
// The name of a child step's file: the naming rule's, as the file is written.
static std::string gencad_child_file(int child, const char *child_name) {
  if (state.out) {
    // Works on a copy with the child's id, so the naming rule sees the child while the caller's
    // parameters stay unchanged. If it gives no name, job and step name form the file name.
    tav_out_params_struc rec = *state.out;
    rec.stpid = child;
    if (const char *name = tav__serv_file_name(&rec, "cad")) return name;
  }
  return gencad_job_step_name(child_name) + ".cad";
}

// Expands each step-and-repeat row into single placements: nx = 2 and ny = 3 give six BOARD
// records, with y running fastest and the SIGMOD number counting on across rows.
int gencad_write_boards(const dml_sr_list *sr) {
  GEN_TRY(gencad_section_frame("BOARDS"));
  int placements = 0;
  for (int e = 0; e < sr->num; e++) {
    const step_sr_row &row = sr->rows[e];
    char child[DML_NAME_LEN + 1] = "";
    GEN_TRY(dml__data_id2name(row.stpid, child));
    std::string file = gencad_child_file(row.stpid, child);
    // A rot of -1 means that the row has a free angle in radians; otherwise rot counts quarter
    // turns, so 3 gives 270 degrees.
    double angle = row.rot == -1 ? row.angle * 180 / 3.141592653589793 : row.rot * 90.0;
    const char *mirror = "0";
    GEN_TRY(gencad_mirror_text(&angle, 0, &mirror));
    for (int i = 0; i < row.nx; i++)
      for (int j = 0; j < row.ny; j++) {
        gencad_printf("BOARD %s\nFILE %s\nROTATION %s\nSIGMOD +%d\n", child, gencad_name(file),
                     gencad_num(angle), ++placements);
        // The repeat distance is multiplied as double, so a large array can't overflow an int.
        gencad_printf("PLACE %s %s\n", u((double)row.xa + (double)i * row.dx - state.origin[0]),
                     u((double)row.ya + (double)j * row.dy - state.origin[1]));
        // Mirroring isn't part of the placement, since gencad_mirror_text received 0 above; it is
        // passed on as an attribute of the placement just written.
        if (row.mirror) GEN_TRY(gencad_write_user_attribute("PANEL", "BOARD_FLIP", "FLIP"));
      }
  }
  // A panel has to place at least one board and at most 4096, summed over its rows.
  GEN_TRY(gencad_check_count(placements, 1, 4096, "#BOARDS"));
  return gencad_section_frame(nullptr);
}

}   // namespace gencad
