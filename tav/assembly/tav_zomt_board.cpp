// Zomt writer, board sections: BOARD_DATA, PARTS (which also collects the
// package variants), NETS, LAYER_NAMES, LAYER_SETS, FONTS and SHAPES. The
// frame and the number helpers are in tav_zomt.cpp, geometry in tav_zomt_geom.cpp.
#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "assembly/tav_zomt_int.h"
#include "dml/dml_padstack.h"
#include "mat/mat.h"
#include "tav_units.h"

namespace zomt {

// ---- BOARD_DATA --------------------------------------------------------------------------------
static std::string zomt_date(int64_t t) {
  // The calendar day is taken in the local time zone, so one timestamp can give different dates on
  // two machines. The text has the form 31-12-2024, ten characters, well inside the buffer.
  time_t tt = (time_t)t;
  struct tm tmv{};
  localtime_r(&tt, &tmv);
  char text[32];
  std::strftime(text, sizeof text, "%d-%m-%Y", &tmv);
  return text;
}

static int zomt_write_job_record() {
  char dir[DML_PATH_LEN + 1] = "";
  dml_prop_struc props[] = {{"dir_path", dir}};
  GEN_TRY(dml__data_getv(state.jobid, props, 1));
  int64_t t1 = 0, t2 = 0;
  // A directory time that can't be read is no failure: both dates of the JOB record then fall back
  // to the current time, and the section goes on.
  if (gen__fs_dir_time(dir, 1, &t1, &t2) != 0) t1 = t2 = (int64_t)std::time(nullptr);
  std::fprintf(state.fp, "%d,JOB (%s,%s,%s,%s);\n", 1, zomt_quote(state.job_name), "", zomt_date(t1).c_str(),
               zomt_date(t2).c_str());
  return 0;
}

// The step profile's outline, its arcs broken, three points to a line.
static int zomt_write_contour(int *number) {
  mat_cont_struc *cont = nullptr;
  GEN_TRY(dml__stp_prf_get_poly(state.stpid, &cont, nullptr));
  // Without an outline the record is left out and *number keeps the caller's value, so the records
  // that follow close up and leave no gap in the numbering.
  if (!cont) return 0;
  // The lambda gives every failure inside it a single way out, so the contour is freed below
  // whether the steps succeed or not. A GEN_TRY placed directly in the outer function after the
  // fetch would leak it.
  int status = [&]() -> int {
    int kind = 0, npoly = 0;
    GEN_TRY(mat__cont_get_type(cont, &kind));
    GEN_TRY(mat__cont_get_npoly(cont, &npoly));
    const mat_cont_struc *poly = nullptr;
    if (npoly > 0) GEN_TRY(mat__cont_get_poly(cont, 0, &poly));
    mat_limits_struc box{};
    if (poly) GEN_TRY(mat__poly_get_limits(poly, &box));
    // Only polygon 0 is used, and it must be an island (dir set) with a real extent in both x and
    // y. A contour with no polygons leaves poly null and fails here too, before the record has
    // been started.
    if (kind != MAT_CONT_INH || !poly || !poly->flags.dir || box.xmax <= box.xmin || box.ymax <= box.ymin)
      return gen__log_internal("profile: one verified polygon with an area", __FILE__, __LINE__, ZOMT_ERR_INTERNAL);
    std::vector<zomt_point_struc> pts;
    GEN_TRY(zomt_poly_to_points(poly, pts));
    *number = 2;
    std::fprintf(state.fp, "\n%d,CONTOUR (", *number);
    const int n = (int)pts.size();
    for (int i = 0; i < n; i++)
      std::fprintf(state.fp, "(%d,%d,%d)%s", zomt_x(pts[i].x), zomt_y(pts[i].y), 0,
                   zomt_list_separator(i, n, 3, nullptr, nullptr));
    return 0;
  }();
  mat__cont_free(cont);
  return status;
}

static int zomt_collect_fiducials(int index, std::vector<zomt_point_struc> &pts) {
  // A negative index means the board has no such outer layer, which simply contributes no points.
  if (index < 0) return 0;
  const int lyrid = state.lyrs[(size_t)index].lyrid;
  // The features with a pad usage first: only the few fiducials are read.
  std::vector<int> inds;
  GEN_TRY(zomt_attr_features(lyrid, ".pad_usage", &inds));
  for (const int ind : inds) {
    int usage = -1;
    GEN_TRY(dml__fatr_pad_usage(lyrid, ind, &usage));
    if (usage != 2 && usage != 3) continue;
    dml_feat_struc f{};
    GEN_TRY(dml__f_get_fn(lyrid, ind, &f, __FILE__, __LINE__));
    const bool pad = f.flags.type == DML_F_TYPE_PAD;
    // Type and position are copied out before the feature is freed; f must not be read after that
    // call.
    const zomt_point_struc p{f.x, f.y};
    dml__f_free(&f, 1);
    if (!pad) continue;
    // The caller passes one vector for both sides, so this limit applies to the top and bottom
    // points together.
    if (pts.size() >= 1000000)
      return gen__log_internal("((ullong)(_new_buf) > 1000)", __FILE__, __LINE__, ZOMT_ERR_GROW);
    pts.push_back(p);
  }
  return 0;
}

static int zomt_write_thickness(int number) {
  dml_atr_val_struc value{};
  GEN_TRY(dml__etr_name2val(state.jobid, ".board_thickness", &value));
  // A negative num means that the job has no thickness value; no record is written and the status
  // stays good.
  if (value.num < 0) return 0;
  // The factor 1000 turns the value into mils and the next one into database units; the print
  // divides back to mils. A value of 0.062 thus comes out as THICKNESS, 62.
  double t = tav_units_round((double)value.val.f * 1000 * TAV_DB_PER_MIL);
  if (value.text) dml__atr_val_free(state.jobid, &value);
  if (t > 0) std::fprintf(state.fp, "%d,THICKNESS, %d;\n", number, (int)tav_units_round(t / TAV_DB_PER_MIL));
  return 0;
}

int zomt_write_board_data() {
  GEN_TRY(zomt_section_frame("BOARD_DATA"));
  GEN_TRY(zomt_write_job_record());
  // Records are numbered as they are written: with everything present JOB is 1, CONTOUR 2,
  // FIDUCIALS 3, WORK_SPACE 4 and THICKNESS 5. Without fiducials the last two become 3 and 4. A
  // new optional record must raise the number only when it is really written.
  int number = 1;
  GEN_TRY(zomt_write_contour(&number));
  std::vector<zomt_point_struc> fid;
  GEN_TRY(zomt_collect_fiducials(state.top_lyr, fid));
  GEN_TRY(zomt_collect_fiducials(state.bot_lyr, fid));
  if (!fid.empty()) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%d,FIDUCIALS (", ++number);
    zomt_print_point(fid, state.shift[0], state.shift[1], prefix, nullptr);
  }
  // The limits keep x values at 0 and 2 and y values at 1 and 3, whereas the record wants both x
  // values first and then both y values, hence the crossed indices.
  std::fprintf(state.fp, "%d,WORK_SPACE (%d,%d,%d,%d);\n", ++number, zomt_x(state.limits[0]), zomt_x(state.limits[2]),
               zomt_y(state.limits[1]), zomt_y(state.limits[3]));
  GEN_TRY(zomt_write_thickness(++number));
  return zomt_section_frame(nullptr);
}

// ---- PARTS -------------------------------------------------------------------------------------
static int zomt_get_part_number(int side, int index, const dml_eda_comp_struc *comp, const char **text) {
  *text = nullptr;
  GEN_TRY(dml__eda_get_comp_cpn(state.edaid, side, index, text));
  // The second lookup runs only when the first leaves a null pointer. An empty string from the
  // first counts as found and is kept.
  if (!*text) GEN_TRY(dml__eda_get_comp_part_number(state.edaid, side, index, comp, text));
  return 0;
}

// The PARTS record of a component: *part_id other than -1 enters it, -1
// looks it up (-1 stays when the component has none).
int zomt_get_part_id(int comp, int side, int *part_id) {
  GEN_CHECK(side == 0 || side == 1, ZOMT_ERR_EDA);
  // One table per side, indexed by component number. PARTS fills it while writing its records and
  // NETS reads it, so PARTS has to be written before NETS.
  std::vector<int> &ids = state.part_ids[side];
  if (*part_id != -1) {
    GEN_CHECK(comp >= 0, ZOMT_ERR_INTERNAL);
    // The gap up to comp is filled with 0. Record numbers begin at 1, so 0 can mark components
    // that were passed over, and the lookup below leaves -1 for them.
    if ((size_t)comp >= ids.size()) ids.resize((size_t)comp + 1, 0);
    ids[(size_t)comp] = *part_id;
    return 0;
  }
  if (comp >= 0 && (size_t)comp < ids.size() && ids[(size_t)comp] > 0) *part_id = ids[(size_t)comp];
  return 0;
}

// The pin number of a toeprint: its package pin number plus 1, -1 when the
// component has no such toeprint.
int zomt_pin_number(int comp, int side, int toeprint, int *pin) {
  *pin = -1;
  dml_eda_comp_struc *c = nullptr;
  GEN_TRY(dml__eda_get_comp(state.edaid, side, comp, &c));
  if (c && toeprint >= 0 && toeprint < c->num_toeprints) *pin = c->toeprints[toeprint].pin_num + 1;
  return 0;
}

// The package name of a component: its name cut to 1,400 characters, "_*M"
// for a mirrored one; the variant key and number of its padstack pattern.
// The package name of a component: its package's name cut to 1,400
// characters, and "_*M" for a mirrored one.
static std::string zomt_package_name(const dml_eda_comp_struc *comp) {
  const char *pool = nullptr;
  // A package number outside the table gives an empty name instead of reading past the array.
  if (comp->pkg_num >= 0 && comp->pkg_num < state.eda->num_pkgs)
    pool = dml__eda_pool_name(state.eda->names, state.eda->names_size, state.eda->pkgs[comp->pkg_num].name);
  std::string name = pool ? pool : "";
  // An overlong name is logged and cut, but the export goes on. The mirror mark is added after the
  // cut, so a mirrored name can reach 1,403 characters.
  if (name.size() > 1400) {
    gen__log_internal("((pkg_name)?(int)strlen(pkg_name):0) <= (sizeof(pkg_name2)-1)", __FILE__, __LINE__,
                      ZOMT_ERR_INTERNAL);
    name.resize(1400);
  }
  if (comp->flags & DML_COMP_MIRROR) name += "_*M";
  return name;
}

// The key of a package variant: at accuracy 2 the package number and the
// padstack of each pin (and the mirror, so that a mirrored copy is a variant
// of its own name), else the package name.
static std::string zomt_variant_key(const dml_eda_comp_struc *comp, const std::string &name) {
  // Below accuracy 2 the name alone is the key, so components whose packages share a name share
  // one kept copy, whatever padstacks their pins use.
  if (params_state.accuracy < 2) return name;
  // Package 3 with pins on padstacks 5, 5 and none gives "3: 5,5,-1,". The comma after each number
  // keeps pin lists such as 1,12 and 11,2 apart.
  std::string key = std::to_string(comp->pkg_num) + ": ";
  for (int i = 0; i < comp->num_toeprints; i++) {
    const dml_eda_toeprint_struc &tp = comp->toeprints[i];
    // The value -1 stays for a pin whose net or subnet number is out of range, so unconnected pins
    // also take part in the comparison.
    int padstack = -1;
    if (tp.net_num >= 0 && tp.net_num < state.eda->num_nets) {
      const dml_eda_net_struc &net = state.eda->nets[tp.net_num];
      if (tp.subnet_num >= 0 && tp.subnet_num < net.num_subnets) padstack = net.subnets[tp.subnet_num].padstack;
    }
    key += std::to_string(padstack);
    key += ',';
  }
  if (comp->flags & DML_COMP_MIRROR) key += "_*M";
  return key;
}

// A new variant: the neutral component and the package copy (mirrored for a
// mirrored component), kept in comps.
static int zomt_keep_variant(const dml_eda_comp_struc *placed, int side, int index, int variant) {
  if (state.comps.size() >= 1000000)
    return gen__log_internal("((ullong)(_new_buf) > 1000)", __FILE__, __LINE__, ZOMT_ERR_GROW);
  dml_eda_comp_struc *comp = nullptr;
  dml_eda_pkg_struc *pkg = nullptr;
  GEN_TRY(dml__eda_get_neutralized_comp(state.edaid, placed, params_state.comp_origin_mode, &comp, &pkg));
  zomt_comp_struc kept;
  kept.pkg = pkg;
  kept.comp = comp;
  kept.axis = mat__trans_angle_axis(placed->rotation, 0.0);
  kept.variant = variant;
  kept.side = side;
  kept.index = index;
  // The entry is stored before the mirroring, so the two new objects are already recorded in state
  // if the transform fails. The local pkg still points to the same package, and so the change
  // below reaches the kept copy. The name is still empty here; the caller fills it in through
  // back().
  state.comps.push_back(std::move(kept));
  if (placed->flags & DML_COMP_MIRROR) {
    mat_trans_struc t{};
    t.mirror = 1;
    GEN_TRY(dml__eda_transform_pkg(pkg, &t));
    pkg->mirrored = 1;
  }
  return 0;
}

static int zomt_write_part(int side, int index, int *number) {
  dml_eda_comp_struc *placed = nullptr;
  GEN_TRY(dml__eda_get_placed_comp(state.edaid, side, index, params_state.comp_mode, &placed));
  // A component that is not placed in this mode gets no record and uses up no number; its entry in
  // the part table stays unset.
  if (!placed) return 0;
  const char *refdes = nullptr, *part = nullptr;
  GEN_TRY(dml__eda_get_comp_refdes(state.edaid, placed, &refdes));
  GEN_TRY(zomt_get_part_number(side, index, placed, &part));
  double angle = 0;
  char letter = 'T';
  if (placed->side == 0) {
    angle = placed->rotation;
  } else if (placed->side == 1) {
    // Bottom parts have their angle turned round as 180 minus the rotation and brought back into
    // range: a rotation of 30 becomes 150 and is printed as 1500. The mirror flag reverses the
    // angle once more, after the side has been dealt with.
    angle = mat__trans_mod_rot(180 - placed->rotation);
    letter = 'B';
  } else {
    return gen__log_internal("side & 0", __FILE__, __LINE__, ZOMT_ERR_EDA);
  }
  if (placed->flags & DML_COMP_MIRROR) angle = mat__trans_rev_rot(angle);
  std::string name = zomt_package_name(placed);
  const std::string key = zomt_variant_key(placed, name);
  // Each new pin pattern of a package name gets the next variant number. The first SO8 pattern is
  // variant 0 and stays "SO8", a second one becomes "SO8+1", and a later component with the first
  // pattern finds 0 again and prints "SO8".
  auto it = state.packages.find(key);
  int variant = 0;
  if (it == state.packages.end()) {
    // The counter is looked up by the name without a suffix, and a name not seen before starts at
    // 0. Appending the suffix before this line would give each variant a counter of its own.
    variant = params_state.accuracy >= 2 ? state.pkg_variants[name]++ : 0;
    state.packages.emplace(key, variant);
    GEN_TRY(zomt_keep_variant(placed, side, index, variant));
    if (variant > 0) name += "+" + std::to_string(variant);
    // This relies on zomt_keep_variant having just appended the entry, so nothing may be added to
    // comps between the two calls.
    state.comps.back().name = name;
  } else {
    variant = it->second;
    if (variant > 0) name += "+" + std::to_string(variant);
  }
  ++*number;
  zomt_text out;
  out.num(*number).ch(',').str(zomt_quote(refdes)).ch(',').str(zomt_quote(part)).ch(',');
  out.str(zomt_quote(name.c_str())).ch(',').num(zomt_x(placed->x)).ch(',').num(zomt_y(placed->y)).ch(',');
  // The angle is written in tenths of a degree, with any finer part cut off and not rounded.
  out.num((int)(angle * 10)).ch(',').ch(letter).str(";\n").write();
  // The number of the record just written becomes the component's part id. It is at least 1, never
  // -1, so the call enters it and does not look it up.
  int id = *number;
  return zomt_get_part_id(index, side, &id);
}

int zomt_write_parts() {
  GEN_TRY(zomt_section_frame("PARTS"));
  // The count runs on from side 0 to side 1, so a part number is unique over the whole board and
  // NETS can refer to it without naming the side.
  int number = 0;
  for (int side = 0; side < 2; side++) {
    int count = 0;
    GEN_TRY(dml__eda_get_num_comps(state.edaid, side, 1, &count));
    for (int i = 0; i < count; i++) GEN_TRY(zomt_write_part(side, i, &number));
  }
  GEN_TRY(zomt_section_frame(nullptr));
  zomt_check_count(number, 0, 32767, "#parts");
  return 0;
}

// ---- NETS --------------------------------------------------------------------------------------
int zomt_net_number(int net) {
  // With none_eq_0 off, a net's number is its index plus 1. Otherwise the unconnected net takes 0
  // and the nets after it move down one: with none_net at 2, indices 0, 1, 2, 3 become 1, 2, 0, 3.
  // Until none_net is known it holds the largest int, which gives index plus 1 as well.
  if (params_state.none_eq_0 == 0) return net + 1;
  if (net == state.none_net) return 0;
  return net < state.none_net ? net + 1 : net;
}

// Whether the upper-case word w occurs in s, in any case.
static bool zomt_contains_nc(const char *s, const char *w) {
  const size_t n = std::strlen(w);
  // The cast keeps characters above 127 from reaching tolower as negative values, for which its
  // behaviour is undefined.
  const int first = std::tolower((unsigned char)w[0]);
  for (; *s; s++)
    if (std::tolower((unsigned char)*s) == first && strncasecmp(s, w, n) == 0) return true;
  return false;
}

char zomt_net_class(const char *name) {
  if (zomt_contains_nc(name, "GND") || zomt_contains_nc(name, "VCC")) return 'P';
  // Only the first v of the name is examined, and a digit must stand right before it: "3V3" and
  // "+5V" are P, "V5" is S. The test v > name prevents a read before the start of the string.
  const char *v = std::strpbrk(name, "vV");
  if (v && v > name && v[-1] >= '0' && v[-1] <= '9') return 'P';
  return 'S';
}

// Whether any feature of the net is a test point.
static int zomt_net_has_test_point(const dml_eda_net_struc &net, bool *found) {
  *found = false;
  for (int s = 0; s < net.num_subnets && !*found; s++) {
    const dml_eda_subnet_struc &sub = net.subnets[s];
    for (int k = 0; k < sub.num_fids && !*found; k++) {
      GEN_TRY(zomt_fid_is_test(sub.fids[k], found));
    }
  }
  return 0;
}

static int zomt_write_net(int index, int *last) {
  const dml_eda_net_struc *net = &state.eda->nets[index];
  const char *pool = dml__eda_pool_name(state.eda->names, state.eda->names_size, net->name);
  const char *name = pool ? pool : "";
  if (std::strcmp(name, "$NONE$") == 0) {
    // The index has to be stored before any number is worked out for this net or a later one,
    // because zomt_net_number compares against it.
    state.none_net = index;
    // The value 2 leaves the choice open until this net is reached: a test point on it makes the
    // setting 0, so the net is written, otherwise 1, so it is left out. The result stays in
    // params_state for the later nets. Nets already written keep valid numbers, since both
    // settings give index plus 1 before this net.
    if (params_state.none_eq_0 == 2) {
      bool test = false;
      GEN_TRY(zomt_net_has_test_point(*net, &test));
      params_state.none_eq_0 = test ? 0 : 1;
    }
    if (params_state.none_eq_0) return 0;
  }
  const int number = zomt_net_number(index);
  *last = number;
  zomt_text out;
  out.num(number).ch(',').str(zomt_quote(name)).ch(',').ch(zomt_net_class(name)).str(", (");
  int nodes = 0;
  // When the unconnected net is written at all, it appears with an empty node list; its pins are
  // not listed.
  if (index != state.none_net) {
    for (int s = 0; s < net->num_subnets; s++) {
      const dml_eda_subnet_struc &sub = net->subnets[s];
      if (sub.type != EDA_SUBNET_TOEPRINT) continue;
      dml_eda_comp_struc *placed = nullptr;
      // The lookup uses the same comp_mode as PARTS, so a component that got no record there is
      // skipped here too. That is why a missing part number just below is an internal error and
      // not a normal case.
      GEN_TRY(dml__eda_get_placed_comp(state.edaid, sub.side, sub.comp_num, params_state.comp_mode, &placed));
      if (!placed) continue;
      int part = -1, pin = -1;
      GEN_TRY(zomt_get_part_id(sub.comp_num, sub.side, &part));
      GEN_CHECK(part > 0, ZOMT_ERR_INTERNAL);
      GEN_TRY(zomt_pin_number(sub.comp_num, sub.side, sub.toeprint_num, &pin));
      // The total is passed as 0 because the number of placed nodes is known only after the loop,
      // so the closing bracket is written separately.
      out.str(zomt_list_separator(nodes, 0, 6, nullptr, nullptr)).point(part, pin);
      nodes++;
    }
  }
  out.str(");\n").write();
  zomt_check_count(nodes, 1, 32767, "#nodes in net %s (#%d)", name, index);
  return 0;
}

int zomt_write_nets() {
  GEN_TRY(zomt_section_frame("NETS"));
  // The largest int means that no unconnected net has been met yet. It must be set before the
  // first net, or an index from an earlier run would shift the numbers.
  state.none_net = 2147483647;
  int count = 0, last = 0;
  GEN_TRY(dml__eda_get_num_nets(state.edaid, &count));
  for (int i = 0; i < count; i++) GEN_TRY(zomt_write_net(i, &last));
  GEN_TRY(zomt_section_frame(nullptr));
  // Numbers rise with the index, so the last one written is also the number of the nets counted
  // from 1.
  zomt_check_count(last, 1, 32767, "#nets");
  return 0;
}

// ---- LAYER_NAMES -------------------------------------------------------------------------------
enum { ZOMT_SENSE_ELECTRICAL, ZOMT_SENSE_POSITION, ZOMT_SENSE_COMMON };
enum { ZOMT_PAIR_MIRROR, ZOMT_PAIR_SEARCH, ZOMT_PAIR_NONE };
// The table is searched from the top and the first row sharing a bit with the layer's type is
// taken, so the order of rows decides for a type with several bits. A type that matches no row
// ends the export with an internal error.
struct zomt_layer_kind_row {
  int types;            // layer type bits
  const char *keyword;
  // The first value selects how the side word is found, the second how the partner layer on the
  // other side is found.
  int sense, pair;
};
static const zomt_layer_kind_row zomt_layer_kinds[] = {
    {DML_LYR_COPPER, "ELECTRICAL", ZOMT_SENSE_ELECTRICAL, ZOMT_PAIR_MIRROR},
    {DML_LYR_SOLDER_MASK, "MASKING", ZOMT_SENSE_POSITION, ZOMT_PAIR_SEARCH},
    {DML_LYR_SILK_SCREEN, "SILKSCREEN", ZOMT_SENSE_POSITION, ZOMT_PAIR_SEARCH},
    {DML_LYR_SOLDER_PASTE | DML_LYR_CONDUCTIVE_PASTE, "PASTE", ZOMT_SENSE_POSITION, ZOMT_PAIR_SEARCH},
    {DML_LYR_COMPONENTS, "ASSEMBLY", ZOMT_SENSE_POSITION, ZOMT_PAIR_SEARCH},
    {DML_LYR_DRILL, "ELECTRICAL", ZOMT_SENSE_COMMON, ZOMT_PAIR_NONE},
    {DML_LYR_ROUT, "BOARD_CUTOUT", ZOMT_SENSE_POSITION, ZOMT_PAIR_NONE},
    {DML_LYR_DOCUMENT | DML_LYR_MASK | DML_LYR_DIELECTRIC, "DOCUMENTATION", ZOMT_SENSE_POSITION, ZOMT_PAIR_NONE},
};

static const char *zomt_position_sense(int i) {
  // The order of layers in state.lyrs is the stacking order here: indices past the bottom copper
  // are BOTTOM, those before the top copper TOP. The two copper layers themselves and what lies
  // between them are TRANSPARENT.
  if (i > state.bot_lyr) return "BOTTOM";
  if (i < state.top_lyr) return "TOP";
  return "TRANSPARENT";
}

// Index of the last layer named name (any case), or fallback.
static int zomt_layer_by_name(const char *name, int fallback) {
  int found = fallback;
  for (size_t k = 0; k < state.lyrs.size(); k++)
    if (strcasecmp(state.lyrs[k].data.u.lyr.name, name) == 0) found = (int)k;
  return found;
}

int zomt_write_layer_names() {
  GEN_TRY(zomt_section_frame("LAYER_NAMES"));
  const int n = (int)state.lyrs.size();
  // Subtracting an index from this sum reflects it through the middle of the stack. With top at 2
  // and bottom at 7 the sum is 9, so layer 1 faces layer 8.
  const int mirror = state.top_lyr + state.bot_lyr;
  for (int i = 0; i < n; i++) {
    zomt_lyr_struc &l = state.lyrs[(size_t)i];
    const char *name = l.data.u.lyr.name;
    if (std::strlen(name) > 12)
      gen__log_write_severity("WARNING",
                              GEN_MSG("tav_zomt", 1230, "WARNING - layer name %s will be truncated to 12 characters"),
                              name);
    const int type = l.data.u.lyr.type;
    const zomt_layer_kind_row *row = nullptr;
    for (const auto &r : zomt_layer_kinds)
      if (type & r.types) {
        row = &r;
        break;
      }
    if (!row) return gen__log_internal("state.lyrs[layer_id].data.type & 0", __FILE__, __LINE__, ZOMT_ERR_INTERNAL);
    const char *sense = "COMMON";
    if (row->sense == ZOMT_SENSE_ELECTRICAL)
      sense = i == state.top_lyr ? "TOP" : i == state.bot_lyr ? "BOTTOM" : "TRANSPARENT";
    else if (row->sense == ZOMT_SENSE_POSITION)
      sense = zomt_position_sense(i);
    // The span of a drill layer is looked up by name. An unknown start falls back to the first
    // layer and an unknown end to the largest int, so an unresolved span reaches through the whole
    // stack.
    if (type == DML_LYR_DRILL) {
      l.start = zomt_layer_by_name(l.data.u.lyr.start_name, 0);
      l.end = zomt_layer_by_name(l.data.u.lyr.end_name, 2147483647);
    }
    l.paired = -1;
    // Only the two outer copper layers point at each other; inner copper keeps -1.
    if (row->pair == ZOMT_PAIR_MIRROR && (i == state.top_lyr || i == state.bot_lyr)) {
      l.paired = mirror - i;
    } else if (row->pair == ZOMT_PAIR_SEARCH) {
      const int m = mirror - i;
      const int step = i < m ? 1 : -1;
      // The search starts next to the middle on the opposite half and moves outwards to the first
      // layer of exactly the same type. With a sum of 9, layer 1 starts at 5 and goes up, while
      // layer 8 starts at 4 and goes down. Running off either end means no partner.
      int k = (mirror + step) / 2;
      while (k >= 0 && k < n && state.lyrs[(size_t)k].data.u.lyr.type != type) k += step;
      l.paired = k >= 0 && k < n ? k : -1;
    }
    // Layers are numbered from 1 in the file, so an unpaired layer's -1 is printed as 0.
    std::fprintf(state.fp, "%d,%s,%s,%d,%s;\n", i + 1, zomt_quote(name), sense, l.paired + 1, row->keyword);
  }
  GEN_TRY(zomt_section_frame(nullptr));
  zomt_check_count(n, 1, 255, "#layer_names");
  return 0;
}

// ---- LAYER_SETS --------------------------------------------------------------------------------
static void zomt_write_layer_set(int padstack, const std::vector<int> &set) {
  // An index at or beyond the padstack table gets an empty name, not an entry outside the array.
  const char *name = padstack < state.eda->num_padstacks ? state.eda->padstacks[padstack].name : "";
  std::fprintf(state.fp, "%d,%s,(", padstack + 1, zomt_quote(name));
  const int n = (int)set.size();
  // The separator after the last number closes a filled list. An empty set never enters the loop
  // and has to be closed here.
  if (n == 0) std::fputs(");\n", state.fp);
  for (int i = 0; i < n; i++) std::fprintf(state.fp, "%d%s", set[i], zomt_list_separator(i, n, 24, nullptr, nullptr));
}

// A padstack that the walk passes over (no layers): every board layer that
// is neither drill nor rout, its name unquoted.
static void zomt_write_skipped_set(int padstack) {
  std::fprintf(state.fp, "%d,%s,(", padstack + 1, state.eda->padstacks[padstack].name);
  bool first = true;
  for (size_t k = 0; k < state.lyrs.size(); k++) {
    const lst_elem &d = state.lyrs[k].data;
    if (d.u.lyr.context != DML_CTX_BOARD || (d.u.lyr.type & (DML_LYR_DRILL | DML_LYR_ROUT))) continue;
    std::fprintf(state.fp, "%s%d", first ? "" : ",", (int)k + 1);
    first = false;
  }
  std::fputs(");\n", state.fp);
}

int zomt_write_layer_sets() {
  GEN_TRY(zomt_section_frame("LAYER_SETS"));
  // Padstacks below written are already in the file. When the walk jumps from padstack 0 to 3, set
  // 0 is written, written becomes 1, and padstacks 1 and 2 are filled in before 3 begins. Record
  // numbers thus stay without gaps, which depends on the walk returning padstacks in rising order.
  int padstack = 0, lyr = -1, lyrid = -1, current = -1, written = 0;
  std::vector<int> set;
  for (;;) {
    GEN_TRY(dml__padstack_next_lyr(state.edaid, &padstack, &lyr, &lyrid));
    // A new padstack or the end of the walk completes the current set, so the last one must be
    // written before the loop is left.
    if (lyr < 0 || padstack != current) {
      if (current >= 0) zomt_write_layer_set(current, set);
      if (current >= 0) written = current + 1;
      set.clear();
      if (lyr < 0) break;
      for (int skipped = written; skipped < padstack; skipped++) zomt_write_skipped_set(skipped);
      current = padstack;
    }
    int index = -1;
    // A layer that is not among the exported ones is passed over without an error, so a padstack
    // can end up with an empty set.
    if (zomt_find_layer(lyrid, &index) != 0) continue;
    const int number = index + 1;
    bool seen = false;
    // A layer that the walk reports twice is entered once, at the place where it first appeared.
    for (int v : set) seen = seen || v == number;
    if (!seen) set.push_back(number);
  }
  // Padstacks after the last one the walk returned still need their records; if it returned none,
  // this starts at 0.
  for (int skipped = written; skipped < state.eda->num_padstacks; skipped++) zomt_write_skipped_set(skipped);
  int number = state.eda->num_padstacks;
  if (fine_accuracy()) {
    for (size_t k = 0; k < state.lyrs.size(); k++) {
      zomt_lyr_struc &l = state.lyrs[k];
      if (!(l.data.u.lyr.type & (DML_LYR_COPPER | 2104))) continue;
      // The single-layer sets are numbered after the padstacks: with 40 padstacks the first is 41.
      // The number is kept on the layer, so it must match the record printed below.
      l.layer_set = ++number;
      std::fprintf(state.fp, "%d,%s,(%d);\n", number, zomt_quote(l.data.u.lyr.name), (int)k + 1);
    }
  }
  GEN_TRY(zomt_section_frame(nullptr));
  zomt_check_count(number, 1, 2147483647, "#layer_sets");
  return 0;
}

// ---- FONTS and SHAPES -----------------------------------------------------------------------------
static void zomt_write_font(const char *name, int xsize, int ysize, int offset, bool first, int *number) {
  // Neither size may fall below one mil. The offset is added to the width, so o is the distance
  // from one character to the next.
  long long w = std::max(xsize, TAV_DB_PER_MIL), h = std::max(ysize, TAV_DB_PER_MIL), o = (long long)offset + w;
  // The first font is scaled so that its larger size is 10 mils.
  if (first && std::max(w, h) > 10) {
    // The larger size is saved before w changes, so all three values are scaled by the same ratio
    // and the proportions hold: sizes of 50800 and 76200 become 67733 and 101600. The products
    // exceed 32 bits, hence long long.
    const long long m = std::max(w, h);
    w = w * 101600 / m;
    h = h * 101600 / m;
    o = o * 101600 / m;
  }
  double factor = 1.1;
  // The first font is written as a ladder of up to 50 sizes, other fonts once. Steps grow by 1.1
  // up to 100 mils of width and by 1.2 beyond, and the ladder ends once the next width would pass
  // 10,000 mils.
  for (int k = 0; k < (first ? 50 : 1); k++) {
    const long long s = std::min(w, h) / 16;
    std::fprintf(state.fp, "%d,%s,%d,%d,%d,%d;\n", ++*number, name, zomt_len((int)h), zomt_len((int)w),
                 zomt_len((int)o), zomt_len((int)s));
    // Entry i belongs to font record i + 1, a match on which the text conversion relies. It holds
    // because the first font is written while the number is still 0 and later fonts add nothing to
    // the list.
    if (first) state.font_sizes.push_back((int)w);
    if (w > 1016000) factor = 1.2;
    w = (long long)(w * factor);
    h = (long long)(h * factor);
    o = (long long)(o * factor);
    if (first && w > 101600000) break;
  }
}

int zomt_write_fonts() {
  GEN_TRY(zomt_section_frame("FONTS"));
  dml_id_list children{};
  dml_prop_struc props[] = {{"children", &children}};
  GEN_TRY(dml__data_getv(state.jobid, props, 1));
  int number = 0;
  // Failures inside the loop are collected here and not returned at once, because the list of
  // children has to be freed first.
  int status = 0;
  for (int i = 0; status == 0 && i < children.num; i++) {
    const int id = children.ids[i];
    if (!dml__data_valid_id(id)) continue;
    int type = 0;
    dml_prop_struc tp[] = {{"type", &type}};
    status = dml__data_getv(id, tp, 1);
    if (status || type != DML_ENT_TYPE_FONT) continue;
    char name[DML_PATH_LEN + 1] = "";
    int xs = 0, ys = 0, off = 0;
    dml_prop_struc fp[] = {{"fnt_xsize", &xs}, {"fnt_ysize", &ys}, {"fnt_offset", &off}};
    status = dml__data_getv(id, fp, 3);
    // The font's file name; the job database gives fonts without one their entity name.
    dml_prop_struc db_name[] = {{"db_name", name}};
    if (status == 0 && dml__data_getv(id, db_name, 1) != 0) status = dml__data_id2name(id, name);
    // The ladder goes to the first font actually written, not to the first child of the job.
    if (status == 0) zomt_write_font(name, xs, ys, off, number == 0, &number);
  }
  gen__mem_free(children.ids, 1, __FILE__, __LINE__);
  GEN_TRY(status);
  GEN_TRY(zomt_section_frame(nullptr));
  zomt_check_count(number, 1, 2147483647, "#fonts");
  return 0;
}

int zomt_write_shapes() {
  // The section is written empty, with just its opening and closing.
  GEN_TRY(zomt_section_frame("SHAPES"));
  return zomt_section_frame(nullptr);
}

} // namespace zomt
