// IDF writer, sections built from the step's EDA data: DRILLED_HOLES and
// PLACEMENT of the board or panel file, the ELECTRICAL and MECHANICAL
// records of the library file, part numbers and sides. The file frame,
// names and loops are in tav_idf.cpp.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "assembly/tav_idf_int.h"
#include "halvern/halvern.h"
#include "mat/mat.h"
#include "tav_writer.h"

namespace idf {

constexpr double IDF_PI = 3.141592653589793;

// ---- DRILLED_HOLES ----------------------------------------------------------------------
struct idf_hole_owner {
  const char *reference;   // a reference designator, or "BOARD" or "PANEL"
  // True when reference holds a component's designator, which the writer must quote; the fixed
  // words go out unquoted.
  bool refdes;
  const char *type;
  const char *owner;
};

// Turns the EDA subnet that owns drill feature f into the owner words of a hole record. The
// strings in o are borrowed, not copied, so the caller writes them out before it moves on to the
// next feature.
static int idf_hole_owner_of(int file_type, int lyr, int f, idf_hole_owner &o) {
  int net = -1, subnet_num = -1;
  GEN_TRY(dml__eda_find_fid_info(state.edaid, lyr, f, &net, &subnet_num, nullptr, nullptr));
  // These defaults stand for a drill that belongs to no net. Once a net is found, the reference
  // becomes "BOARD" even in a panel file, and a toeprint then replaces it with its component's
  // designator.
  o = idf_hole_owner{idf_keyword(file_type), false, "TOOL", "MCAD"};
  if (net < 0) return 0;
  dml_eda_subnet_struc *subnet = nullptr;
  GEN_TRY(dml__eda_get_subnet(state.edaid, net, subnet_num, &subnet));
  o.reference = "BOARD";
  o.owner = "ECAD";
  switch (subnet->type) {
  case EDA_SUBNET_TOEPRINT: {
    dml_eda_comp_struc *comp = nullptr;
    GEN_TRY(dml__eda_get_comp(state.edaid, subnet->side, subnet->comp_num, &comp));
    const char *refdes = "";
    GEN_TRY(dml__eda_get_comp_refdes(state.edaid, comp, &refdes));
    o.reference = refdes ? refdes : "";
    o.refdes = true;
    o.type = "PIN";
    return 0;
  }
  case EDA_SUBNET_VIA: o.type = "VIA"; return 0;
  // A drill on a trace or plane does not stop the output: it is logged and written as MTG.
  case EDA_SUBNET_TRACE:
  case EDA_SUBNET_PLANE:
    tav_writer_log("WARNING", GEN_MSG("tav_idf", 1133, "found a drill as part of trace or plane"));
    o.type = "MTG";
    return 0;
  default: return gen__log_internal("subnet->type & 0", __FILE__, __LINE__, IDF_ERR_INTERNAL);
  }
}

int idf_write_drilled_holes(int file_type) {
  // Without EDA data the section is left out altogether, header included, and that counts as
  // success.
  if (state.edaid < 0) return 0;
  GEN_TRY(idf_section_frame(idf_version_at_least("2.0") ? "DRILLED_HOLES" : "DRILLED_HOLE", IDF_NO_OWNER));
  bool v3 = idf_version_at_least("3.0");
  for (int i = 0; i < state.num_lyrs; i++) {
    int lyr = state.lyrs[i].lyrid;
    if (state.lyrs[i].data.u.lyr.type != DML_LYR_DRILL) continue;
    int drill_type = -1;
    GEN_TRY(dml__lst_lyr_drill_type(lyr, &drill_type));
    if (drill_type != 0) continue;
    int cursor = 0, f = -1;
    while (dml__f_find_next_ind(lyr, 0, &cursor, 0, &f) == 1) {
      dml_feat_struc pad{};
      GEN_TRY(dml__f_get_fn(lyr, f, &pad, __FILE__, __LINE__));
      bool hole = pad.flags.type == DML_F_TYPE_PAD && pad.flags.sym_type == DML_F_SYM_ROUND;
      mat_point_struc at{};
      // The status is kept rather than returned here, so that the feature is freed on failure too.
      // The diameter is copied out for the same reason: pad must not be read after dml__f_free.
      int status = hole ? dml__f_anchor_point(&pad, &at) : 0;
      int diameter = pad.sym;
      dml__f_free(&pad, 1);
      GEN_TRY(status);
      if (!hole) continue;
      int plating = 0;
      GEN_TRY(dml__fatr_f_drill_val(lyr, f, &plating));
      // Accepted values are 0 to 2: 1 is written as NPTH, 0 and 2 as PTH. Anything else ends the
      // export with an internal error.
      if (plating < 0 || plating > 2) return gen__log_internal("plating & 0", __FILE__, __LINE__, IDF_ERR_INTERNAL);
      idf_hole_owner owner{};
      GEN_TRY(idf_hole_owner_of(file_type, lyr, f, owner));
      std::string quoted;
      const char *reference = owner.reference;   // "BOARD" and "PANEL" stay as they are
      // quoted owns the characters that reference points to, so it is declared outside this branch
      // and has to live until the fields are written.
      if (owner.refdes) reference = (quoted = idf_quote_name(owner.reference, "")).c_str();
      const char *plated = plating == 1 ? "NPTH" : "PTH";
      // Three of the eight rotating idf_g buffers are in use until the record is put; more than
      // eight numbers in one record would overwrite the first. Lengths are divided by the file's
      // scale: at 10160, a symbol size of 101600 is written as 10.
      const char *d = idf_g(idf_len(diameter), 6), *x = idf_g(idf_len(at.x), 10), *y = idf_g(idf_len(at.y), 10);
      if (v3)
        idf_put_fields({{d, -6}, {x, 16}, {y, 16}, {plated, 8}, {reference, 8}, {owner.type, 10}, {owner.owner, 8}});
      else
        idf_put_fields({{d, -6}, {x, 16}, {y, 16}, {plated, 8}, {reference, 8}, {"", 0}});
    }
  }
  return idf_section_frame(nullptr, IDF_NO_OWNER);
}

// ---- components ----------------------------------------------------------------------------
int idf_get_part_number(int side, int index, const dml_eda_comp_struc *comp, std::string &part) {
  // The second lookup runs only when the first gives null; an empty text does not trigger it. Null
  // or empty at the end becomes "?", so the part field of a record is never blank.
  const char *text = nullptr;
  GEN_TRY(dml__eda_get_comp_cpn(state.edaid, side, index, &text));
  if (!text) GEN_TRY(dml__eda_get_comp_part_number(state.edaid, side, index, comp, &text));
  part = text && *text ? text : "?";
  return 0;
}

int idf_side_keyword(int side, const char **keyword) {
  static const char *const sides[] = {"TOP", "BOTTOM", "BOTH"};
  if (side < 0 || side > 2) return gen__log_internal("side & 0", __FILE__, __LINE__, IDF_ERR_INTERNAL);
  *keyword = sides[side];
  return 0;
}

// Returns the cached entry of a package, filling it on first use. Components keep the returned
// pointer, which is why the table is a deque that grows at its end: existing entries do not move.
// Package 7 met first makes eight entries, and 0 to 6 keep a null pkg until they are asked for.
static int idf_pkg_of(int num, const idf_pkg_struc **out) {
  if (num >= 0 && (size_t)num < state.pkgs.size() && state.pkgs[(size_t)num].pkg) {
    *out = &state.pkgs[(size_t)num];
    return 0;
  }
  // Filled as a local and moved into the table only after the calls have succeeded, so a failure
  // leaves no half-filled entry that looks cached.
  idf_pkg_struc p;
  GEN_TRY(dml__eda_get_pkg_by_num(state.edaid, num, &p.pkg));
  GEN_TRY(dml__eda_get_orig_name(state.edaid, p.pkg->name, &p.name));
  const char *table_name = dml__eda_name(state.edaid, p.pkg->name);
  p.table_name = table_name ? table_name : "";
  if (params_state.comp_origin_mode) GEN_TRY(dml__eda_calc_pkg_centroid(p.pkg, &p.centroid, -1));
  p.quoted[0] = idf_quote_name(p.name, "");
  p.quoted[1] = idf_quote_name(p.name, idf_mirror_suffix);
  if ((size_t)num >= state.pkgs.size()) state.pkgs.resize((size_t)num + 1);
  state.pkgs[(size_t)num] = std::move(p);
  *out = &state.pkgs[(size_t)num];
  return 0;
}

// Calls fn(side, index, component) for every placed component, top side first.
template <typename Fn> static int idf_each_component(Fn fn) {
  for (int side = 0; side <= 1; side++) {
    int count = 0;
    GEN_TRY(dml__eda_get_num_comps(state.edaid, side, 1, &count));
    std::vector<idf_comp_struc> &comps = state.comps[side];
    // Slots survive from one section to the next, so the library passes reuse what the placement
    // looked up. They are reset only when the component count differs.
    if (comps.size() != (size_t)count) comps.assign((size_t)count, idf_comp_struc{});
    for (int i = 0; i < count; i++) {
      idf_comp_struc &c = comps[(size_t)i];
      if (!c.known) {
        GEN_TRY(dml__eda_get_placed_comp(state.edaid, side, i, params_state.comp_mode, &c.comp));
        if (c.comp) {
          GEN_TRY(idf_pkg_of(c.comp->pkg_num, &c.pkg));
          c.mirrored = (c.comp->flags & DML_COMP_MIRROR) != 0;
          GEN_TRY(dml__eda_is_comp_mechanical(state.edaid, side, i, 0, &c.mechanical));
          GEN_TRY(idf_get_part_number(side, i, c.comp, c.part));
        }
        // Set last, so a failed lookup is not taken for a finished one. It is also set when no
        // component is placed in the slot, which saves asking again; such a slot is skipped below.
        c.known = true;
      }
      if (c.comp) GEN_TRY(fn(side, i, c));
    }
  }
  return 0;
}

// ---- PLACEMENT -------------------------------------------------------------------------------
static const char *idf_height_text() { return idf_version_at_least("3.0") ? "     0" : ""; }

// Picks the status word by activity, fixed flag and version. An inactive component is UNPLACED
// whatever its flag. A fixed one is FIXED before 3.0 and ECAD from 3.0; an unfixed one is FIXED
// before 2.0 and PLACED from then on.
static int idf_placement_state(int side, int index, const dml_eda_comp_struc *comp, const char **keyword) {
  int active = 0;
  GEN_TRY(dml__eda_is_comp_active(state.edaid, side, index, &active));
  int code = !active ? IDF_KW_UNPLACED : (comp->flags & DML_COMP_FIXED) ? IDF_KW_FIXED : IDF_KW_PLACED;
  if (!idf_version_at_least("2.0") && code == IDF_KW_PLACED) code = IDF_KW_FIXED;
  if (idf_version_at_least("3.0") && code == IDF_KW_FIXED) code = IDF_KW_ECAD;
  const char *placement_status = idf_keyword(code);
  if (!placement_status || !*placement_status)
    return gen__log_internal("!((placement_status) ? (placement_status)[0]=='\\0' : 1)", __FILE__, __LINE__,
                             IDF_ERR_INTERNAL);
  *keyword = placement_status;
  return 0;
}

static int idf_place_component(int side, int index, const idf_comp_struc &c) {
  const dml_eda_comp_struc *comp = c.comp;
  mat_trans_struc trans{};
  GEN_TRY(dml__eda_comp_to_trans(comp, &trans));
  double rotation = c.mirrored ? comp->rotation : mat__trans_rev_rot(comp->rotation);
  const char *refdes = "";
  GEN_TRY(dml__eda_get_orig_name(state.edaid, comp->name, &refdes));
  if (c.mechanical && params_state.comp_mode) refdes = "NOREFDES";
  // Named strings, not temporaries in the call, because the fields carry bare pointers into them.
  const std::string part = idf_quote_name(c.part.c_str(), ""), name = idf_quote_name(refdes, "");
  idf_put_fields({{c.quoted_pkg().c_str(), -30}, {part.c_str(), 20}, {name.c_str(), 16}});
  // Copies, since the transform works in place and the package is shared by its components. The
  // library outline is shifted by the same centroid; changing one without the other would displace
  // the part.
  int x = c.pkg->centroid.x, y = c.pkg->centroid.y;
  GEN_TRY(mat__trans_local2world(&x, &y, &trans));
  const char *side_kw = nullptr, *state_kw = nullptr;
  GEN_TRY(idf_side_keyword(side, &side_kw));
  GEN_TRY(idf_placement_state(side, index, comp, &state_kw));
  idf_put_fields({{idf_g(idf_len(x), 6), -12},
                  {idf_g(idf_len(y), 6), 12},
                  {idf_height_text(), 0},
                  {idf_g(rotation, 6), 4},
                  {side_kw, 12},
                  {state_kw, 12}});
  return 0;
}

// The boards of a panel: every repetition of every step-and-repeat entry.
static int idf_place_boards() {
  for (const step_sr_row &row : state.sr) {
    // The file name is built from the step id in the shared record, so the child's id is swapped
    // in for one call. It is put back before anything can return early, or the rest of the panel
    // would be written under the child's id.
    int kept = state.rec.stpid;
    state.rec.stpid = row.stpid;
    const char *file = tav__serv_file_name(&state.rec, nullptr);
    std::string board = file ? file : "";
    state.rec.stpid = kept;
    char child[DML_NAME_LEN + 1] = "";
    GEN_TRY(dml__data_id2name(row.stpid, child));
    if (board.empty()) board = child;
    // A rot of -1 means that angle holds the rotation in radians; other values count quarter
    // turns, so 3 gives 270 degrees.
    double rotation = row.rot == -1 ? row.angle * 180.0 / IDF_PI : row.rot * 90.0;
    const char *side = row.mirror ? "BOTTOM" : "TOP";
    // One record per repetition, y running fastest: with nx 2 and ny 3 the entry gives six, the
    // last at xa + dx, ya + 2 * dy. A count of zero gives none.
    for (int ix = 0; ix < row.nx; ix++)
      for (int iy = 0; iy < row.ny; iy++) {
        idf_put("%32s %32s %s\n", board.c_str(), child, "BOARD");
        idf_put("%-12g %12g %s %4g %12s %12s\n", idf_len(row.xa + (double)ix * row.dx),
                     idf_len(row.ya + (double)iy * row.dy), idf_height_text(), rotation, side, "MCAD");
      }
  }
  return 0;
}

int idf_write_placement(int file_type) {
  if (state.edaid < 0) return 0;
  GEN_TRY(idf_section_frame("PLACEMENT", IDF_NO_OWNER));
  GEN_TRY(idf_each_component(idf_place_component));
  if (file_type == IDF_KW_PANEL) GEN_TRY(idf_place_boards());
  return idf_section_frame(nullptr, IDF_NO_OWNER);
}

// ---- ELECTRICAL and MECHANICAL -----------------------------------------------------------
struct idf_library_pass {
  const char *keyword;
  bool electrical;
  // Negative when there is no such attribute index; heights are then written as 0.
  int height_attr;
};

// Needs state.eda, which idf_write_components sets before its walk. A property without text is
// skipped; one whose name index is out of range is still written, with an empty name.
static int idf_write_properties(const dml_eda_comp_struc *comp) {
  const dml_eda_struc *eda = state.eda;
  for (int i = 0; i < comp->props.num_props; i++) {
    const dml_eda_prop_struc &p = comp->props.props[i];
    if (!p.text) continue;
    const char *name = nullptr;
    if (p.name >= 0 && p.name < eda->num_prop_names) name = dml__eda_name(state.edaid, eda->prop_names[p.name]);
    idf_put("PROP %s %s\n", idf_quote_name(name ? name : "", "").c_str(),
                 idf_quote_name(p.text, nullptr).c_str());
  }
  return 0;
}

static int idf_write_library_record(const idf_library_pass &pass, int side, int index, const idf_comp_struc &c) {
  // Skips the other pass's components: a mechanical one compares true == true in the electrical
  // pass, a plain one false == false in the mechanical pass.
  if ((c.mechanical != 0) == pass.electrical) return 0;
  // One record per package, mirror state and part number: two part numbers on one package give two
  // records. Height and properties come from the first component met with the key.
  std::string key = std::string(c.pkg->table_name) + c.suffix() + " " + c.part;
  int value = 0, found = 0;
  GEN_TRY(gen__sort_tfind(state.components, key.c_str(), &value, &found));
  if (found) return 0;
  GEN_TRY(gen__sort_tadd(state.components, key.c_str(), 1));

  // The outline in the component's frame: mirrored for a mirrored component,
  // moved so that the origin lies on the (mirrored) centroid.
  mat_trans_struc trans{};
  trans.mirror = c.mirrored ? 1 : 0;
  int cx = c.pkg->centroid.x, cy = c.pkg->centroid.y;
  // trans holds only the mirror at this point, so the centroid is mirrored but not moved. Its
  // negative then becomes the shift: an unmirrored centroid (300, 100) gives (-300, -100), which
  // brings that point to (0, 0).
  if (c.mirrored) GEN_TRY(mat__trans_local2world(&cx, &cy, &trans));
  trans.target_x = -cx;
  trans.target_y = -cy;

  GEN_TRY(idf_section_frame(pass.keyword, IDF_NO_OWNER));
  double height = 0;
  if (pass.height_attr >= 0) {
    dml_eda_attr_block_struc block{};
    GEN_TRY(dml__eda_get_attr(state.edaid, side, index, pass.height_attr, &block));
    if (block.num > 0) height = idf_len(idf_inch_to_db(block.list[0].fval));
  }
  idf_put("%-30s %20s %6s %6g\n", c.quoted_pkg().c_str(), idf_quote_name(c.part.c_str(), "").c_str(),
          state.units_keyword, height);
  const mat_shape_struc *outline = c.pkg->pkg->outline;
  if (idf_version_at_least("3.0") && c.pkg->pkg->alt_outline) outline = c.pkg->pkg->alt_outline;
  if (outline) {
    struct owned {
      mat_cont_struc *cont = nullptr;
      ~owned() { mat__cont_free(cont); }
    } copy;
    // The outline belongs to the shared package and the transform changes its argument, so a copy
    // is transformed. The local struct frees it on early returns as well.
    GEN_TRY(mat__cont_shape(outline, &copy.cont));
    if (copy.cont) {
      GEN_TRY(mat__cont_trans(copy.cont, &trans));
      GEN_TRY(idf_write_contour(copy.cont, true));
    }
  }
  if (pass.electrical && idf_version_at_least("3.0")) GEN_TRY(idf_write_properties(c.comp));
  return idf_section_frame(nullptr, IDF_NO_OWNER);
}

int idf_write_components(const char *keyword) {
  if (state.edaid < 0) return 0;
  // Any keyword other than "electrical", compared without regard to case, selects the mechanical
  // components.
  idf_library_pass pass{keyword, gen__str_cmp_nc(keyword, "electrical") == 0, -1};
  GEN_TRY(dml__atr_num(state.jobid, ".comp_height", 0x20000000, &pass.height_attr));
  if (state.components) gen__sort_tdestroy2(state.components);
  // Cleared before the new tree is created, so that a failure there leaves no pointer to the
  // destroyed one. Each pass starts with no keys.
  state.components = nullptr;
  GEN_TRY(gen__sort_tcreate(&state.components, "COMPONENTS", 2048, 0));
  GEN_TRY(dml__eda_get(state.edaid, &state.eda));
  return idf_each_component([&pass](int side, int index, const idf_comp_struc &c) {
    return idf_write_library_record(pass, side, index, c);
  });
}

} // namespace idf
