// Dictionaries of the IPC-2581 writer: the collection of every symbol the job
// uses (features, net points, package pins, fiducials and marks), the
// standard test, "DictionaryStandard" and "DictionaryUser", the lookups the
// later sections use, and the contour and polygon emitter.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "dml/dml_eda.h"
#include "dml/dml_fsym.h"
#include "dml/dml_net.h"
#include "gen/gen.h"
#include "ipc2581/tav_2581_int.h"
#include "tav_units.h"

namespace {
// Keys of fiducial and mark symbols that have no standard primitive: their
// standard entry holds the outline as a contour.
std::set<std::string> contour_keys;

gen_tree_struc *tree_of(ipc2581w_dict_struc *d) { return static_cast<gen_tree_struc *>(d->tree); }

// "<sym>_<sym_type>", the key of a symbol in the dictionary trees.
void sym_key(char *key, size_t size, int sym, int sym_type) {
  // The last byte of the buffer is held back, so the terminator fits whatever the conversions do.
  // Symbol 412 of type 3 gives "412_3", which the entry writers split again with sscanf, so both
  // sides must keep the same form. A failed conversion leaves an empty key, which those writers
  // reject.
  char *end = key + size - 1;
  auto r = std::to_chars(key, end, sym);
  if (r.ec == std::errc() && r.ptr < end) {
    *r.ptr++ = '_';
    r = std::to_chars(r.ptr, end, sym_type);
  }
  *(r.ec == std::errc() ? r.ptr : key) = '\0';
}

// Turns a stored integer length into a document length through the export's own factor. The
// argument is long long so that a computed size, such as the moire diameter, arrives without being
// cut to int.
double len(long long v) { return static_cast<double>(v) / out_state->units_factor; }

// A library symbol that is its base resized by nothing stands for its base.
int base_of(int *sym, int *sym_type) {
  // Only a library symbol has a base to look up; for round and square types the number is the size
  // itself, as write_entry_standard shows.
  if (*sym_type != DML_F_SYM_LIB) return 0;
  char base_name[DML_NAME_LEN + 1];
  int dependent = 0, size = 0, base_rot = 0, base_id = -1;
  GEN_TRY(dml__fsym_get_base_from_dependent(*sym, out_state->units, base_name, &dependent, &size, &base_rot,
                                            &base_id));
  // Just the number changes, the type stays a library symbol. A dependent with a nonzero resize
  // differs from its base and keeps its own number. Everything that builds or names an entry goes
  // through this step, so a dependent and its base share one key and one name.
  if (dependent && size == 0 && base_id > 0) *sym = base_id;
  return 0;
}

// Standard types with their element; the dimensions are written by
// write_primitive below.
struct std_row_struc {
  int type;
  const char *element;
};
// Several types share an element. Where the document must still tell them apart, write_primitive
// adds a shape attribute, as for the round and square donut.
const std_row_struc std_rows[] = {
    {DML_FSYMLIB_TYPE_ROUND, "Circle"},      {DML_FSYMLIB_TYPE_HOLE, "Circle"},
    {DML_FSYMLIB_TYPE_SQUARE, "RectCenter"}, {DML_FSYMLIB_TYPE_RECT, "RectCenter"},
    {DML_FSYMLIB_TYPE_RRECT, "RectRound"},   {DML_FSYMLIB_TYPE_CRECT, "RectCham"},
    {DML_FSYMLIB_TYPE_OVAL, "Oval"},         {DML_FSYMLIB_TYPE_DIAMOND, "Diamond"},
    {DML_FSYMLIB_TYPE_DONUT_R, "Donut"},     {DML_FSYMLIB_TYPE_DONUT_S, "Donut"},
    {DML_FSYMLIB_TYPE_HEX_L, "Hexagon"},     {DML_FSYMLIB_TYPE_BFR, "Butterfly"},
    {DML_FSYMLIB_TYPE_BFS, "Butterfly"},     {DML_FSYMLIB_TYPE_TRIANGLE, "Triangle"},
    {DML_FSYMLIB_TYPE_THERMAL_R, "Thermal"}, {DML_FSYMLIB_TYPE_THERMAL_S, "Thermal"},
    {DML_FSYMLIB_TYPE_ELLIPSE, "Ellipse"},   {DML_FSYMLIB_TYPE_MOIRE, "Moire"},
};

// A type outside the table gives null, which write_primitive turns into an error.
const char *std_element(int type) {
  for (const std_row_struc &r : std_rows)
    if (r.type == type) return r.element;
  return nullptr;
}

// Angles of thermals and moires: the job holds them in the opposite sense.
int angle_out(int stored) { return ((360 - stored) % 360 + 360) % 360; }

// The stored corner flag is inverted on output: 0 writes "true", any other value writes "false".
const char *corner(int v) { return v == 0 ? "true" : "false"; }

// Logs the message that belongs to the number and returns the check error in each case, so a
// caller can return the result directly.
int illegal(int line_msg) {
  switch (line_msg) {
  case 1164: gen__log_write_severity("ERROR", "%s", GEN_MSG("tav_2581", 1164, "Error: Illegal symbol type\n")); break;
  case 1235: gen__log_write_severity("ERROR", "%s", GEN_MSG("tav_2581", 1235, "Error: Illega symbol type\n")); break;
  case 1254: gen__log_write_severity("ERROR", "%s", GEN_MSG("tav_2581", 1254, "Error: Illega symbol type\n")); break;
  default: gen__log_write_severity("ERROR", "%s", GEN_MSG("tav_2581", 1269, "Error: Illega symbol type\n")); break;
  }
  return I2581W_ERR_CHECK;
}

// The primitive of a standard descriptor at depth 4, its FillDesc and its end.
int write_primitive(const dml_fsymlib_struc &d) {
  // The tests below come before the first output of this function, so a rejected descriptor leaves
  // no half-written primitive. The meaning of p[] depends on the type.
  const int *p = d.p;
  const char *el = std_element(d.type);
  if (!el) return illegal(1269);
  // The element carries a single length, so a hexagon whose first two dimensions differ cannot be
  // expressed.
  if (d.type == DML_FSYMLIB_TYPE_HEX_L && p[0] != p[1]) return illegal(1164);
  if (d.type == DML_FSYMLIB_TYPE_THERMAL_R && p[5] != 1) return illegal(1235);
  if (d.type == DML_FSYMLIB_TYPE_THERMAL_S && p[5] != 1) return illegal(1254);
  GEN_TRY(ipc2581w_start_elem(el, 4));
  switch (d.type) {
  case DML_FSYMLIB_TYPE_ROUND:
  case DML_FSYMLIB_TYPE_HOLE: GEN_TRY(ipc2581w_printf(" diameter=\"%.12lf\"", len(p[0]))); break;
  case DML_FSYMLIB_TYPE_SQUARE:
    GEN_TRY(ipc2581w_printf(" width=\"%.12lf\" height=\"%.12lf\"", len(p[0]), len(p[0])));
    break;
  case DML_FSYMLIB_TYPE_RECT:
  case DML_FSYMLIB_TYPE_OVAL:
  case DML_FSYMLIB_TYPE_DIAMOND:
  case DML_FSYMLIB_TYPE_ELLIPSE:
    GEN_TRY(ipc2581w_printf(" width=\"%.12lf\" height=\"%.12lf\"", len(p[0]), len(p[1])));
    break;
  case DML_FSYMLIB_TYPE_RRECT:
  case DML_FSYMLIB_TYPE_CRECT:
    GEN_TRY(ipc2581w_printf(" width=\"%.12lf\" height=\"%.12lf\" %s=\"%.12lf\"", len(p[0]), len(p[1]),
                            d.type == DML_FSYMLIB_TYPE_RRECT ? "radius" : "chamfer", len(p[2])));
    GEN_TRY(ipc2581w_printf(" upperRight=\"%s\" upperLeft=\"%s\" lowerLeft=\"%s\" lowerRight=\"%s\"",
                            corner(p[3]), corner(p[4]), corner(p[5]), corner(p[6])));
    break;
  case DML_FSYMLIB_TYPE_DONUT_R:
  case DML_FSYMLIB_TYPE_DONUT_S:
    GEN_TRY(ipc2581w_printf(" shape=\"%s\" outerDiameter=\"%.12lf\" innerDiameter=\"%.12lf\"",
                            d.type == DML_FSYMLIB_TYPE_DONUT_R ? "ROUND" : "SQUARE", len(p[0]), len(p[1])));
    break;
  case DML_FSYMLIB_TYPE_HEX_L: GEN_TRY(ipc2581w_printf(" length=\"%.12lf\"", len(p[0]))); break;
  case DML_FSYMLIB_TYPE_BFR: GEN_TRY(ipc2581w_printf(" shape=\"ROUND\" diameter=\"%.12lf\"", len(p[0]))); break;
  case DML_FSYMLIB_TYPE_BFS: GEN_TRY(ipc2581w_printf(" shape=\"SQUARE\" side=\"%.12lf\"", len(p[0]))); break;
  case DML_FSYMLIB_TYPE_TRIANGLE:
    GEN_TRY(ipc2581w_printf(" base=\"%.12lf\" height=\"%.12lf\"", len(p[0]), len(p[1])));
    break;
  // The spoke count is p[3] and the start angle p[2], so the attributes do not follow the stored
  // order. The angle is turned round by angle_out: 45 is written as 315, and 0 stays 0 because of
  // the modulo.
  case DML_FSYMLIB_TYPE_THERMAL_R:
  case DML_FSYMLIB_TYPE_THERMAL_S:
    GEN_TRY(ipc2581w_printf(" shape=\"%s\" outerDiameter=\"%.12lf\" innerDiameter=\"%.12lf\" spokeCount=\"%d\""
                            " spokeWidth=\"%.12lf\" spokeStartAngle=\"%d\"",
                            d.type == DML_FSYMLIB_TYPE_THERMAL_R ? "ROUND" : "SQUARE", len(p[0]), len(p[1]), p[3],
                            len(p[4]), angle_out(p[2])));
    break;
  case DML_FSYMLIB_TYPE_MOIRE: {
    // Each ring adds its width and its gap on both sides: width 5, gap 5 and 3 rings give 2 * (5 +
    // 5) * 3 = 60. The first factor and the cast make the whole product 64 bits wide, so large
    // rings do not overflow an int.
    long long diameter = 2LL * (static_cast<long long>(p[0]) + p[1]) * p[2];
    GEN_TRY(ipc2581w_printf(" diameter=\"%.12lf\" ringWidth=\"%.12lf\" ringGap=\"%.12lf\" ringNumber=\"%d\""
                            " lineWidth=\"%.12lf\" lineLength=\"%.12lf\" lineAngle=\"%d\"",
                            len(diameter), len(p[0]), len(p[1]), p[2], len(p[3]), len(p[4]), angle_out(p[5])));
    break;
  }
  // Not reached today, since each type in std_rows has a case above. A new row needs a case too,
  // or its element would be written without dimensions.
  default: break;
  }
  // The start tag was left open for the attributes and ends here. The element itself stays open,
  // because FillDesc has to be its child.
  GEN_TRY(ipc2581w_printf("%c\r\n", '>'));
  GEN_TRY(ipc2581w_start_elem("FillDesc", 4));
  GEN_TRY(ipc2581w_printf(" %s=\"%s\"/%c\r\n", "fillProperty", "FILL", '>'));
  return ipc2581w_close_tag(el, 4);
}

// The outline of a library symbol: its descriptor's contour for a standard
// shape, else the symbol drawn as a pad at the origin. Null for an empty one.
int symbol_contour(int sym, mat_cont_struc **cont) {
  *cont = nullptr;
  // On success the caller owns *cont and must free it. A null contour with status 0 is a valid
  // answer and means there is no area to outline.
  dml_fsymlib_struc d{};
  int standard = 0;
  // A failed descriptor lookup is not an error here; the symbol is then drawn like any
  // non-standard one.
  if (dml__fsymlib_sym2struc(sym, &standard, &d) == 0 && standard)
    return dml__fsymlib_create_symbol_contour(&d, cont);
  dml_feat_struc pad{};
  pad.flags.type = DML_F_TYPE_PAD;
  pad.flags.sym_type = DML_F_SYM_LIB;
  pad.sym = sym;
  pad.ind = -1;
  mat_cont_struc *negative = nullptr;
  int s = dml__fglobal_contourize_sym(sym, &pad, cont, &negative);
  // The negative part is not passed on, so it is released here, whatever the status of the call.
  if (negative) mat__cont_free(negative);
  return s;
}

int write_entry_contour(int sym, const std::string &id) {
  GEN_CHECK(!id.empty(), I2581W_ERR_CHECK);
  mat_cont_struc *cont = nullptr;
  GEN_TRY(symbol_contour(sym, &cont));
  // From here on the status is carried in s instead of returning early, so the contour is freed on
  // each path. With a null contour the entry is still written, empty, and references to its id
  // still find an entry.
  int s = ipc2581w_start_elem("EntryStandard", 3);
  if (!s) s = ipc2581w_printf(" %s=\"%s\"%c\r\n", "id", id.c_str(), '>');
  if (!s && cont) s = ipc2581w_write_contour(cont);
  if (!s) s = ipc2581w_close_tag("EntryStandard", 3);
  if (cont) mat__cont_free(cont);
  return gen__log_status_check(s, __FILE__, __LINE__);
}

// Writes one entry, either as a contour or as a primitive. The names tree holds what this
// dictionary has already written: different keys can lead to the same name, and only the first one
// gets an entry.
int write_entry_standard(const char *key, gen_tree_struc *names) {
  GEN_CHECK(key && key[0] != '\0', I2581W_ERR_CHECK);
  int sym = 0, sym_type = 0;
  GEN_CHECK(std::sscanf(key, "%d_%d", &sym, &sym_type) == 2, I2581W_ERR_CHECK);
  char name[DML_NAME_LEN + 1] = "";
  GEN_TRY(ipc2581w_get_symbol_name(sym, sym_type, name));
  int v = 0, found = 0;
  GEN_TRY(gen__sort_tfind(names, name, &v, &found));
  if (found) return 0;
  GEN_TRY(gen__sort_tadd(names, name, 0));
  std::string id = ipc2581w_esc(name);
  int standard = 0;
  GEN_TRY(dml__fsym_is_standard(sym_type, sym, &standard));
  // The keys in contour_keys were built after base_of, as were the keys of the tree, so plain
  // string equality is enough to match them.
  if (!standard || contour_keys.count(key)) return write_entry_contour(sym, id);
  dml_fsymlib_struc d{};
  // For these two types the symbol number is the diameter or the side, not the id of a library
  // symbol. The descriptor is therefore filled by hand: round symbol 50 becomes a circle with p[0]
  // = 50.
  if (sym_type == DML_F_SYM_ROUND || sym_type == DML_F_SYM_SQUARE) {
    d.type = sym_type == DML_F_SYM_ROUND ? DML_FSYMLIB_TYPE_ROUND : DML_FSYMLIB_TYPE_SQUARE;
    d.p[0] = sym;
  } else {
    int is_std = 0;
    GEN_TRY(dml__fsymlib_sym2struc(sym, &is_std, &d));
  }
  GEN_TRY(ipc2581w_start_elem("EntryStandard", 3));
  GEN_TRY(ipc2581w_printf(" %s=\"%s\"%c\r\n", "id", id.c_str(), '>'));
  GEN_TRY(write_primitive(d));
  return ipc2581w_close_tag("EntryStandard", 3);
}

// A symbol with no outline may still be drawn: lines and arcs of no width (a
// fabrication or drill drawing mark). Its features, when all are strokes; empty
// otherwise (nothing the document could draw).
int symbol_strokes(int sym, std::vector<dml_feat_struc> *strokes) {
  // A library symbol has a feature list of its own, read with the symbol's number in the place of
  // a layer's.
  strokes->clear();
  GEN_TRY(dml__f_read(sym, 1));
  int cursor = 0;
  bool only_strokes = true;
  dml_feat_struc f{};
  while (dml__f_find_next_fn(sym, 0, &cursor, 0, &f, __FILE__, __LINE__)) {
    if (f.flags.type == DML_F_TYPE_LINE || f.flags.type == DML_F_TYPE_ARC) {
      // Only what write_strokes needs is copied, because f is freed at the end of each turn and
      // the copies outlive it.
      dml_feat_struc copy{};
      copy.flags = f.flags;
      copy.sym = f.sym;
      copy.xs = f.xs, copy.ys = f.ys, copy.xe = f.xe, copy.ye = f.ye, copy.xc = f.xc, copy.yc = f.yc;
      strokes->push_back(copy);
    } else {
      // The walk goes on after a feature that is no stroke; the list is emptied once at the end,
      // so a symbol is never drawn in part.
      only_strokes = false;
    }
    dml__f_free(&f, 1);
  }
  if (!only_strokes) strokes->clear();
  return 0;
}

// Writes each stroke as a line or an arc with its LineDesc as a child, which is why the element is
// closed only after the LineDesc.
int write_strokes(const std::vector<dml_feat_struc> &strokes) {
  for (const dml_feat_struc &f : strokes) {
    bool arc = f.flags.type == DML_F_TYPE_ARC;
    GEN_TRY(ipc2581w_start_elem(arc ? "Arc" : "Line", 5));
    if (arc)
      GEN_TRY(ipc2581w_printf(" %s=\"%.12lf\" %s=\"%.12lf\" %s=\"%.12lf\" %s=\"%.12lf\" %s=\"%.12lf\" %s=\"%.12lf\""
                              " %s=\"%s\"%c\r\n",
                              "startX", len(f.xs), "startY", len(f.ys), "endX", len(f.xe), "endY", len(f.ye),
                              "centerX", len(f.xc), "centerY", len(f.yc), "clockwise", f.flags.cw ? "true" : "false",
                              '>'));
    else
      GEN_TRY(ipc2581w_printf(" %s=\"%.12lf\" %s=\"%.12lf\" %s=\"%.12lf\" %s=\"%.12lf\"%c\r\n", "startX", len(f.xs),
                              "startY", len(f.ys), "endX", len(f.xe), "endY", len(f.ye), '>'));
    // The width they have, no width the narrowest the schema takes (0).
    GEN_TRY(ipc2581w_start_elem("LineDesc", 6));
    // The symbol number of the stroke serves as its width, scaled like any length. Any symbol type
    // other than round gives square line ends.
    GEN_TRY(ipc2581w_printf(" %s=\"%s\" %s=\"%.12lf\"/%c\r\n", "lineEnd",
                            f.flags.sym_type != DML_F_SYM_ROUND ? "SQUARE" : "ROUND", "lineWidth",
                            f.sym > 0 ? len(f.sym) : 0.0, '>'));
    GEN_TRY(ipc2581w_close_tag(arc ? "Arc" : "Line", 5));
  }
  return 0;
}

// Writes one user entry, or notes the key in emptied when there is neither a contour nor a stroke
// to write. The tree's value for the key is the index of the entry's id in the ids array.
int write_entry_user(const char *key, gen_tree_struc *names, std::vector<std::string> &emptied) {
  GEN_CHECK(key && key[0] != '\0', I2581W_ERR_CHECK);
  int index = 0, found = 0;
  GEN_TRY(gen__sort_tfind(tree_of(out_state->user_dictionary), key, &index, &found));
  int sym = 0, sym_type = 0;
  GEN_CHECK(std::sscanf(key, "%d_%d", &sym, &sym_type) == 2, I2581W_ERR_CHECK);
  if (!found) {
    gen__log_write_severity("ERROR",
                            GEN_MSG("tav_2581", 1422, "Error: the symbol_id %d was not found in the dictionary\n"),
                            sym);
    return I2581W_ERR_CHECK;
  }
  // ipc2581w_add_symbol puts nothing but library symbols into this dictionary, so another type
  // means the key is not one of its own.
  if (sym_type != DML_F_SYM_LIB) return I2581W_ERR_CHECK;
  mat_cont_struc *cont = nullptr;
  GEN_TRY(symbol_contour(sym, &cont));
  std::vector<dml_feat_struc> strokes;
  if (!cont) GEN_TRY(symbol_strokes(sym, &strokes));
  if (!cont && strokes.empty()) {
    emptied.emplace_back(key);   // removed after the walk: an empty symbol has no entry
    return 0;
  }
  GEN_CHECK(index >= 0 && index < out_state->user_dictionary->num_ids, I2581W_ERR_CHECK);
  // The ids array holds plain names; escaping for the document happens here, at the point of
  // writing.
  std::string id = ipc2581w_esc(out_state->user_dictionary->ids[index]);
  int s = gen__sort_tfind(names, id.c_str(), &found, &found);
  if (!s && !found) {
    s = gen__sort_tadd(names, id.c_str(), 0);
    if (!s) s = ipc2581w_start_elem("EntryUser", 3);
    if (!s) s = ipc2581w_printf(" %s=\"%s\"%c\r\n", "id", id.c_str(), '>');
    if (!s) s = ipc2581w_open_tag("UserSpecial", 4);
    // Strokes are collected only when there is no contour, so exactly one of the two has something
    // to write here.
    if (!s) s = cont ? ipc2581w_write_contour(cont) : write_strokes(strokes);
    if (!s) s = ipc2581w_close_tag("UserSpecial", 4);
    if (!s) s = ipc2581w_close_tag("EntryUser", 3);
  }
  if (cont) mat__cont_free(cont);
  return gen__log_status_check(s, __FILE__, __LINE__);
}

// The symbols of pads that are fiducials or marks: they refer to the
// standard dictionary, as pins do.
int collect_mark_symbols(int lyrid) {
  // The numbers of the two attributes on this layer (-1: not defined): a
  // feature that carries neither is no fiducial or mark.
  int usage_num = -1, mark_num = -1;
  if (dml__atr_num(lyrid, ".pad_usage", DML_ATR_CLASS_FEATURE, &usage_num) != 0) usage_num = -1;
  if (dml__atr_num(lyrid, ".board_mark", DML_ATR_CLASS_FEATURE, &mark_num) != 0) mark_num = -1;
  if (usage_num < 0 && mark_num < 0) return 0;
  int cursor = 0, ind = 0;
  dml_fatr_list_struc attrs;   // filled by every read
  while (dml__f_find_next_ind(lyrid, 0, &cursor, 0, &ind)) {
    int usage = -1, mark = -1;
    GEN_TRY(dml__fatr_get_f(lyrid, -1, ind, &attrs));   // a feature without attributes is neither
    if (attrs.num == 0) continue;
    bool has_usage = false, has_mark = false;
    for (int i = 0; i < attrs.num; i++) {
      // When the usage attribute occurs more than once, its first value counts.
      if (attrs.list[i].num == usage_num && !has_usage) usage = attrs.list[i].ival, has_usage = true;
      if (attrs.list[i].num == mark_num) has_mark = true;
    }
    // The mark is asked for only if the usage has not already settled the matter and the feature
    // carries the mark attribute. Otherwise mark stays -1, which the next test rejects.
    if (usage != 2 && usage != 3 && has_mark) GEN_TRY(dml__fatr_pad_mark(lyrid, ind, &mark));
    // A feature passes with usage 2 or 3, or with mark 0 or 1. Usage 1 with mark 0 passes, usage 1
    // without a mark does not.
    if (usage != 2 && usage != 3 && mark != 0 && mark != 1) continue;
    dml_feat_struc f{};
    GEN_TRY(dml__f_get_fn(lyrid, ind, &f, __FILE__, __LINE__));
    // The fields are saved first because the feature is freed before they are used.
    int type = f.flags.type, sym = f.sym, sym_type = f.flags.sym_type;
    dml__f_free(&f, 1);
    if (type != DML_F_TYPE_PAD) continue;
    GEN_TRY(ipc2581w_add_pin_symbol(sym, sym_type));
    int standard = 0;
    // ipc2581w_add_pin_symbol resolved the base on its own copies of the arguments. It has to be
    // done again here, or the key below could name the dependent symbol while the tree holds its
    // base.
    GEN_TRY(base_of(&sym, &sym_type));
    GEN_TRY(ipc2581w_symbol_is_standard(sym, sym_type, &standard));
    if (!standard) {
      char key[64];
      sym_key(key, sizeof key, sym, sym_type);
      contour_keys.insert(key);
    }
  }
  return 0;
}

// Gathers the feature layers of all steps first and asks for one symbol histogram over them, so a
// symbol used on many layers is handled through the histogram and not feature by feature.
int collect_feature_symbols() {
  if (out_state->lyr_num < 1 || out_state->stp_num < 1) return 0;
  std::vector<int> ids;
  for (int s = 0; s < out_state->stp_num; s++) {
    for (int l = 0; l < out_state->lyr_num; l++) {
      int exists = 0, lyrid = 0;
      GEN_TRY(dml__data_exists(DML_ENT_TYPE_LYR, out_state->lyr_info[l].lyr_name, out_state->steps_info[s].stpid, 0,
                               &exists, &lyrid));
      if (!exists || lyrid <= 0) continue;
      GEN_TRY(dml__f_read(lyrid, 1));
      ids.push_back(lyrid);
    }
  }
  if (ids.empty()) return 0;
  dml_fhist_struc *hist = nullptr;
  int num = 0, alloc = 0;
  int status = dml__f_hist(ids.data(), static_cast<int>(ids.size()), 0, 0, 0, &hist, &num, &alloc);
  // A negative type stands for features without a symbol. The loop stops at the first failure but
  // still reaches the free below, and only then is the status returned.
  for (int i = 0; i < num && status == 0; i++)
    if (hist[i].sym_type >= 0) status = ipc2581w_add_symbol(hist[i].sym, hist[i].sym_type);
  gen__mem_free(hist, 1, __FILE__, __LINE__);
  GEN_TRY(status);
  // Runs after the histogram. A non-standard mark symbol can thus stand in both dictionaries: in
  // the user one for its features, in the standard one as a contour.
  for (int lyrid : ids) GEN_TRY(collect_mark_symbols(lyrid));
  return 0;
}

int collect_net_point_symbols() {
  for (int s = 0; s < out_state->stp_num; s++) {
    int stpid = out_state->steps_info[s].stpid;
    int resolution = DML_NET_DEF_RESOLUTION;
    GEN_TRY(dml__net_raster_resolution_for_step(stpid, &resolution));
    for (int key = 0; key < DML_NET_NUM_KEYS; key++) {
      std::vector<std::vector<net_point>> nets;
      // The last argument keeps the points and names, so that a later call with the same step, key
      // and resolution need not derive them again.
      GEN_TRY(ipc2581w_netlist_points(stpid, key, resolution, nets, nullptr, true));
      for (const auto &points : nets)
        for (const net_point &pt : points) {
          int sym = -1, sym_type = -1;
          GEN_TRY(ipc2581w_net_point_symbol(&pt, &sym, &sym_type));
          // A point without a symbol (-1, -1) does no harm: ipc2581w_add_symbol returns 0 for it
          // without adding anything.
          GEN_TRY(ipc2581w_add_symbol(sym, sym_type));
        }
    }
  }
  return 0;
}

int collect_pin_symbols() {
  for (int s = 0; s < out_state->stp_num; s++) {
    int edaid = -1;
    GEN_TRY(dml__eda_get_edaid(out_state->steps_info[s].stpid, &edaid));
    if (!dml_id_ok(edaid, DML_ENT_TYPE_EDA)) continue;
    int num_pkgs = 0;
    GEN_TRY(dml__eda_get_num_pkgs(edaid, &num_pkgs));
    for (int p = 0; p < num_pkgs; p++) {
      dml_eda_pkg_struc *pkg = nullptr;
      GEN_TRY(dml__eda_get_pkg_by_num(edaid, p, &pkg));
      if (!pkg) continue;
      for (int i = 0; i < pkg->num_pins; i++) {
        mat_shape_struc copy{};   // may be rewritten; owns nothing
        GEN_TRY(ipc2581w_pin_shape(&pkg->pins[i], &copy));
        int rotation = 0, sym = -1, sym_type = -1;
        GEN_TRY(ipc2581w_shapes_to_symbol(edaid, p, i, &copy, &rotation, &sym, &sym_type));
        // This test is needed because ipc2581w_add_pin_symbol, unlike ipc2581w_add_symbol, takes
        // any pair and would add the key "-1_-1".
        if (sym_type == -1 && sym == -1) continue;
        GEN_TRY(ipc2581w_add_pin_symbol(sym, sym_type));
      }
    }
  }
  return 0;
}

// Walks the dictionary's tree and writes one entry per key, with a names tree that lives only for
// this call. Errors are collected in s so that the names tree is destroyed in any case.
int write_dictionary(ipc2581w_dict_struc *dict, const char *element, const char *log_line, const char *tree_name,
                     bool user) {
  gen__log_write_severity("NONE", "%s", log_line);
  gen_tree_struc *names = nullptr;
  GEN_TRY(gen__sort_tcreate(&names, tree_name, 512, 0));
  std::vector<std::string> emptied;
  int s = ipc2581w_start_elem(element, 2);
  if (!s) s = ipc2581w_printf(" units=\"%s\"%c\r\n", "INCH", '>');
  int cursor = 0;
  const char *key = nullptr;
  int value = 0;
  while (!s && cursor >= 0) {
    // A negative cursor marks the end of the walk, and no key comes with it.
    s = gen__sort_tnext(tree_of(dict), &cursor, &key, &value);
    if (s || cursor < 0) break;
    std::string k = key;   // the walk's key stays valid only until the next call
    s = user ? write_entry_user(k.c_str(), names, emptied) : write_entry_standard(k.c_str(), names);
    key = nullptr;
  }
  if (!s) s = ipc2581w_close_tag(element, 2);
  gen__sort_tdestroy2(names);
  // Deleting during the walk would change the tree under the cursor, so it waits until here. Only
  // the key goes; the ids array keeps its slot, and the indexes held by the other keys stay valid.
  for (const std::string &k : emptied) gen__sort_tdelete(tree_of(dict), k.c_str());
  if (s) {
    gen__log_status_check(s, __FILE__, __LINE__);
    return I2581W_ERR_CHECK;
  }
  return 0;
}
} // namespace

namespace {
// The netlists read by the dictionaries' collection, kept for the physical
// nets of the same export: a derived netlist read again after a symbol was
// made is derived anew, and the symbols made in between change no point.
struct kept_netlist_struc {
  // The export the entry belongs to. It must match on lookup, so points from an earlier export are
  // not reused.
  unsigned serial;
  int stpid, key, netid, resolution;
  std::vector<std::vector<net_point>> nets;
  std::vector<std::string> names;
};
std::vector<kept_netlist_struc> kept_netlists;
} // namespace

void ipc2581w_drop_kept_netlists(void) { kept_netlists.clear(); }

// Fills nets so that nets[n] holds the points of net n, with names in the same order when asked
// for. An unknown key or a netlist the step lacks is no error: the result is 0 with empty lists.
int ipc2581w_netlist_points(int stpid, int key, int resolution, std::vector<std::vector<net_point>> &nets,
                            std::vector<std::string> *names, bool keep) {
  nets.clear();
  if (names) names->clear();
  const char *kname = dml__net_type2name(key);
  if (!kname) return 0;
  int exists = 0, netid = 0;
  GEN_TRY(dml__data_exists(DML_ENT_TYPE_NET, kname, stpid, 0, &exists, &netid));
  if (!exists) return 0;   // never creates a netlist the step lacks
  GEN_CHECK(dml_id_ok(netid, DML_ENT_TYPE_NET), I2581W_ERR_CHECK);
  for (size_t i = 0; i < kept_netlists.size(); i++) {
    kept_netlist_struc &k = kept_netlists[i];
    if (k.serial != out_state->serial || k.stpid != stpid || k.key != key || k.netid != netid ||
        k.resolution != resolution)
      continue;
    // The kept data is moved out and its entry erased, so one kept netlist serves one later call;
    // a further call reads it anew. After the erase k no longer refers to this entry, hence the
    // immediate return.
    nets = std::move(k.nets);
    if (names) *names = std::move(k.names);
    kept_netlists.erase(kept_netlists.begin() + static_cast<long>(i));
    return 0;
  }
  int count = 0;
  GEN_TRY(dml__net_count_nets(netid, &count));
  nets.resize(static_cast<size_t>(count));
  std::vector<std::string> own_names;
  // When the result is kept, the names are read even if this caller does not want them, because a
  // later caller that finds the entry may ask for them.
  std::vector<std::string> *name_list = names ? names : keep ? &own_names : nullptr;
  for (int n = 0; n < count; n++) {
    net_point *points = nullptr;
    int num = 0;
    GEN_TRY(dml__net_get_points_shapes(stpid, key, n, nullptr, resolution, &points, &num));
    // The points are copied, so the buffer can be freed at once. A net without points keeps its
    // empty list, which holds the numbering together.
    if (num > 0) nets[static_cast<size_t>(n)].assign(points, points + num);
    gen__mem_free(points, 1, __FILE__, __LINE__);
    if (name_list) {
      const char *name = nullptr;
      GEN_TRY(dml__net_get_name(netid, n, &name));
      name_list->push_back(name ? name : "");
    }
  }
  if (keep) {
    // Looking at the front entry is enough: entries of another export are dropped before a new one
    // is added, so all kept entries share one serial.
    if (!kept_netlists.empty() && kept_netlists.front().serial != out_state->serial) kept_netlists.clear();
    // name_list cannot be null here, since keep alone already selects own_names. The entry gets
    // copies, as the caller goes on using nets and names.
    kept_netlists.push_back(kept_netlist_struc{out_state->serial, stpid, key, netid, resolution, nets, *name_list});
  }
  return 0;
}

// Looks up exactly the pair given and does not resolve a base. The keys were added after base_of,
// so a resized-by-nothing dependent is found only through its base's number.
int ipc2581w_dict_find(ipc2581w_dict_struc *dict, int sym, int sym_type, int *value_p, int *found_p) {
  GEN_CHECK(GEN_PTR_OK(dict) && GEN_PTR_OK(value_p) && GEN_PTR_OK(found_p), I2581W_ERR_CHECK);
  char key[64];
  sym_key(key, sizeof key, sym, sym_type);
  return gen__sort_tfind(tree_of(dict), key, value_p, found_p);
}

// The user dictionary goes first, so a symbol held in both is reported as a user one. *standard_p
// is also 1 when neither holds it and has a meaning only together with *found_p.
int ipc2581w_find_symbol(int sym, int sym_type, int *value_p, int *found_p, int *standard_p) {
  GEN_CHECK(GEN_PTR_OK(standard_p), I2581W_ERR_CHECK);
  *standard_p = 0;
  GEN_TRY(ipc2581w_dict_find(out_state->user_dictionary, sym, sym_type, value_p, found_p));
  if (*found_p) return 0;
  *standard_p = 1;
  return ipc2581w_dict_find(out_state->std_dictionary, sym, sym_type, value_p, found_p);
}

// Decides which dictionary ipc2581w_add_symbol uses. No symbol (-1) is not standard, any other
// type outside the library is, and a library symbol depends on its descriptor. A failed lookup
// counts as not standard.
int ipc2581w_symbol_is_standard(int sym, int sym_type, int *standard) {
  GEN_CHECK(GEN_PTR_OK(standard), I2581W_ERR_CHECK);
  *standard = 0;
  if (sym_type == -1) return 0;
  if (sym_type != DML_F_SYM_LIB) {
    *standard = 1;
    return 0;
  }
  dml_fsymlib_struc d{};
  int is_std = 0;
  if (dml__fsymlib_sym2struc(sym, &is_std, &d) != 0 || !is_std) return 0;
  switch (d.type) {
  case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 8: case 9:
  case 17: case 18: case 19: case 28: case 29: case 30: *standard = 1; break;
  // These types are standard only under a condition on their dimensions. With p[0] = 40 and p[1] =
  // 40 type 15 passes; with 40 and 50 it goes to the user dictionary.
  case 15: *standard = d.p[0] == d.p[1]; break;
  case 21: case 22: *standard = d.p[5] == 1; break;
  default: break;
  }
  return 0;
}

// The buffer must hold DML_NAME_LEN + 1 characters, as the callers here provide. The base is
// resolved first, so a dependent gets the name under which its base has its entry.
int ipc2581w_get_symbol_name(int sym, int sym_type, char *sym_name) {
  GEN_CHECK(GEN_PTR_OK(sym_name), I2581W_ERR_CHECK);
  sym_name[0] = '\0';
  GEN_TRY(base_of(&sym, &sym_type));
  return dml__fsym_fsym2name(sym_name, out_state->units, sym_type, sym);
}

// Adds a symbol once. Being in either dictionary is enough to leave it alone, which is why the
// order in ipc2581w_collect_symbols matters.
int ipc2581w_add_symbol(int sym, int sym_type) {
  GEN_TRY(base_of(&sym, &sym_type));
  int value = 0, found = 0, standard = 0;
  GEN_TRY(ipc2581w_find_symbol(sym, sym_type, &value, &found, &standard));
  if (found) return 0;
  char key[64];
  sym_key(key, sizeof key, sym, sym_type);
  int is_standard = 0;
  GEN_TRY(ipc2581w_symbol_is_standard(sym, sym_type, &is_standard));
  if (is_standard) return gen__sort_tadd(tree_of(out_state->std_dictionary), key, 0);
  if (sym_type != DML_F_SYM_LIB) return 0;   // no symbol (-1): nothing to describe
  ipc2581w_dict_struc *u = out_state->user_dictionary;
  if (u->num_ids >= u->ids_alloc) {
    // The step is twice the present size, within 100 and 1000000: an empty array grows to 100
    // slots, then by 200 to 300, then by 600 to 900.
    int step = u->ids_alloc * 2;
    if (step < 100) step = 100;
    if (step > 1000000) step = 1000000;
    void *_new_buf = gen__mem_realloc(u->ids, sizeof(char *) * static_cast<size_t>(u->ids_alloc + step), 1,
                                      __FILE__, __LINE__);
    GEN_CHECK(((unsigned long long)(_new_buf) > 1000), I2581W_ERR_MEM);
    u->ids = static_cast<char **>(_new_buf);
    u->ids_alloc += step;
  }
  dml_fsymlib_struc d{};
  int std_shape = 0;
  if (dml__fsymlib_sym2struc(sym, &std_shape, &d) != 0) std_shape = 0;
  char name[DML_NAME_LEN + 1] = "";
  GEN_TRY(ipc2581w_get_symbol_name(sym, sym_type, name));
  // A library standard shape that lands here failed the test above. Its id is marked, so a name
  // abc becomes "__abc_STD" and differs from the plain name that the standard dictionary would use
  // for the same symbol.
  std::string id = std_shape ? std::string("__") + name + "_STD" : std::string(name);
  char *copy = static_cast<char *>(gen__mem_malloc(id.size() + 1, 1, __FILE__, __LINE__));
  GEN_CHECK(GEN_PTR_OK(copy), I2581W_ERR_MEM);
  std::memcpy(copy, id.c_str(), id.size() + 1);
  u->ids[u->num_ids] = copy;
  // The tree stores the slot of the id, so the count may go up only after the key has been added
  // with it.
  GEN_TRY(gen__sort_tadd(tree_of(u), key, u->num_ids));
  u->num_ids++;
  return 0;
}

// Adds to the standard dictionary without testing the shape and without looking at the user
// dictionary. write_entry_standard later writes a contour for what has no primitive.
int ipc2581w_add_pin_symbol(int sym, int sym_type) {
  GEN_TRY(base_of(&sym, &sym_type));
  int value = 0, found = 0;
  GEN_TRY(ipc2581w_dict_find(out_state->std_dictionary, sym, sym_type, &value, &found));
  if (found) return 0;
  char key[64];
  sym_key(key, sizeof key, sym, sym_type);
  return gen__sort_tadd(tree_of(out_state->std_dictionary), key, 0);
}

int ipc2581w_collect_symbols(void) {
  contour_keys.clear();
  // Features must come before pins. ipc2581w_add_symbol skips a symbol found in either dictionary,
  // so a non-standard symbol already added for a pin would never reach the user dictionary for its
  // features.
  GEN_TRY(collect_feature_symbols());
  GEN_TRY(collect_net_point_symbols());
  return collect_pin_symbols();
}

int ipc2581w_write_std_dictionary(void) {
  return write_dictionary(out_state->std_dictionary, "DictionaryStandard", " Writing standard dictionary section\n",
                          "ipc2581_name_dictionary", false);
}

// This also takes keys with nothing to draw out of the dictionary, so a lookup in it can give a
// different answer before and after this call.
int ipc2581w_write_user_dictionary(void) {
  return write_dictionary(out_state->user_dictionary, "DictionaryUser", " Writing user dictionary section\n",
                          "ipc2581_name_dictionary1", true);
}

int ipc2581w_write_poly_steps(const mat_cont_struc *poly) {
  GEN_CHECK(GEN_PTR_OK(poly), I2581W_ERR_CHECK);
  // Fewer than two records make no edge, so nothing is written, not even a PolyBegin.
  if (poly->nrec < 2) return 0;
  int cursor = 0;
  mat_cont_struc edge{};
  bool first = true;
  // The cursor turns negative together with the last edge, so that edge is still written before
  // the loop ends.
  while (cursor >= 0) {
    GEN_TRY(mat__cont_get_next_edge(poly, &cursor, &edge));
    // The start of the first edge is written once; after that each edge gives only its end point.
    // A square becomes one PolyBegin and four PolyStepSegment elements.
    if (first) {
      GEN_TRY(ipc2581w_start_elem("PolyBegin", 6));
      GEN_TRY(ipc2581w_printf(" x = \"%.12lf\" y = \"%.12lf\"%c%c\r\n", len(edge.xs), len(edge.ys), '/', '>'));
      first = false;
    }
    if (edge.flags.type == MAT_REC_SEG) {
      GEN_TRY(ipc2581w_start_elem("PolyStepSegment", 6));
      GEN_TRY(ipc2581w_printf(" x = \"%.12lf\" y = \"%.12lf\"/>\r\n", len(edge.xe), len(edge.ye)));
    } else if (edge.flags.type == MAT_REC_CURVE) {
      GEN_TRY(ipc2581w_start_elem("PolyStepCurve", 6));
      GEN_TRY(ipc2581w_printf(" x = \"%.12lf\" y = \"%.12lf\" %s = \"%.12lf\" %s = \"%.12lf\" %s = \"%s\"/>\r\n",
                              len(edge.xe), len(edge.ye), "centerX", len(edge.xc), "centerY", len(edge.yc),
                              "clockwise", edge.flags.dir ? "true" : "false"));
    } else {
      // The condition is always false in this branch, so any other record type ends in the check
      // error.
      GEN_CHECK(edge.flags.type == MAT_REC_SEG || edge.flags.type == MAT_REC_CURVE, I2581W_ERR_CHECK);
    }
  }
  return 0;
}

int ipc2581w_write_contour(const mat_cont_struc *cont) {
  GEN_CHECK(((unsigned long long)(cont) > 1000), I2581W_ERR_CHECK);
  int kind = 0;
  GEN_TRY(mat__cont_get_type(cont, &kind));
  mat_cont_struc *copy = nullptr;
  // The polygon walk below relies on the MAT_CONT_INH form. The conversion works on a duplicate
  // because the contour belongs to the caller; a conversion that leaves nothing writes nothing.
  if (kind != MAT_CONT_INH) {
    GEN_TRY(mat__cont_dup_fn(cont, &copy, __FILE__, __LINE__));
    GEN_TRY(mat__cont_make_inh(&copy));
    if (!copy) return 0;
    cont = copy;
  }
  int s = 0, cursor = 0;
  bool open = false;
  while (!s) {
    const mat_cont_struc *poly = nullptr;
    s = mat__cont_get_next_poly(cont, &cursor, &poly);
    if (s || !poly) break;
    // A polygon with dir set starts a new Contour and closes the one before; the others are
    // cutouts of the Contour still open. Island, hole, island gives one Contour with Polygon and
    // Cutout, then a second with a Polygon, so a hole has to follow its island.
    if (poly->flags.dir) {
      if (open) s = ipc2581w_close_tag("Contour", 5);
      if (!s) s = ipc2581w_open_tag("Contour", 5);
      open = true;
      if (!s) s = ipc2581w_open_tag("Polygon", 6);
      if (!s) s = ipc2581w_write_poly_steps(poly);
      if (!s) s = ipc2581w_close_tag("Polygon", 6);
    } else {
      s = ipc2581w_open_tag("Cutout", 6);
      if (!s) s = ipc2581w_write_poly_steps(poly);
      if (!s) s = ipc2581w_close_tag("Cutout", 6);
    }
  }
  // The loop closes a Contour only when the next island arrives, so the last one is closed here.
  if (!s && open) s = ipc2581w_close_tag("Contour", 5);
  if (copy) mat__cont_free(copy);
  return gen__log_status_check(s, __FILE__, __LINE__);
}
