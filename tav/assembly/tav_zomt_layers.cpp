// Zomt writer, LAYERS: per layer one LAYER record for each net (traces of one
// width joined into TRACK polylines, pads no padstack describes, surfaces)
// and one for the artwork without net; the LAYER record printer and the text
// keywords. Padstack pads are described by tav_zomt_pads.cpp instead.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "assembly/tav_zomt_int.h"
#include "mat/mat.h"
#include "tav_writer.h"

namespace zomt {

// Codes 1 and 7, like a code outside 0 to 8, give an empty string, which leaves the alignment
// field of a TEXT record blank between its commas.
const char *zomt_text_alignment(int code) {
  static const char *const keywords[] = {"TOP_LEFT", "",           "TOP_RIGHT",   "CENTER_LEFT", "CENTER",
                                         "CENTER_RIGHT", "BOTTOM_LEFT", "",       "BOTTOM_RIGHT"};
  return code >= 0 && code < (int)(sizeof keywords / sizeof *keywords) ? keywords[code] : "";
}

// The keyword for a code other than 1 is a single space, so the mirror field of a TEXT record is
// not empty.
const char *zomt_mirror_keyword(int code) { return code == 1 ? "M" : " "; }

// ---- the LAYER record printer -------------------------------------------------------------------
int zomt_layer_printable(int l, bool *printable) {
  const int index = l - 1;
  const bool known = index >= 0 && (size_t)index < state.lyrs.size();
  switch (params_state.inner_layers) {
  // Mode 0 hides the layers strictly between top and bottom: with top_lyr 0 and bot_lyr 3, numbers
  // 2 and 3 are left out while 1 and 4 are printed. Without a top layer (-1) nothing is hidden.
  case 0: *printable = !(state.top_lyr >= 0 && index > state.top_lyr && index < state.bot_lyr); return 0;
  case 1: *printable = true; return 0;
  // Mode 2 leaves out power and ground layers; a number outside the layer table counts as
  // printable.
  case 2: *printable = !(known && (state.lyrs[(size_t)index].data.u.lyr.type & DML_LYR_POWER_GROUND)); return 0;
  default:
    *printable = false;
    return gen__log_internal("params_state.inner_layers & 0", __FILE__, __LINE__, ZOMT_ERR_INTERNAL);
  }
}

// Appends one primitive to the record. *printed tells whether a separator must come first, and it
// is set only once something has been appended, so a skipped primitive leaves no stray comma
// behind.
static int zomt_print_primitive(zomt_text &out, const zomt_primitive_struc &p, int x0, int y0, bool *printed) {
  const char *sep = *printed ? ",\n    " : "";
  switch (p.type) {
  case ZOMT_PRIM_ROUND:
    if (p.r < 2) return 0;
    // ROUND is printed with its diameter, whereas CIRCLE below takes its outer and inner radii.
    // Subtracting x0 before zomt_len gives the same result as zomt_x when x0 is the shift.
    out.str(sep).str("ROUND (").num(zomt_len(2 * p.r)).ch(',').num(zomt_len(p.x - x0)).ch(',').num(zomt_len(p.y - y0));
    out.ch(')');
    break;
  case ZOMT_PRIM_CIRCLE:
    if (p.r < 2) return 0;
    out.str(sep).str("CIRCLE (").num(zomt_len(p.r)).ch(',').num(zomt_len(p.r2)).ch(',').num(zomt_len(p.x - x0));
    out.ch(',').num(zomt_len(p.y - y0)).ch(')');
    break;
  case ZOMT_PRIM_BLOCK:
    // Both corners are moved and then scaled on their own, so truncation applies to each corner
    // and not to the size: at scale 0.1 an offset of 15 with a width of 10 prints 1 and 2.
    out.str(sep).str("BLOCK (").num(zomt_len(p.x - x0)).ch(',').num(zomt_len(p.y - y0)).ch(',');
    out.num(zomt_len(p.x + p.w - x0)).ch(',').num(zomt_len(p.y + p.h - y0)).ch(')');
    break;
  case ZOMT_PRIM_TRACK:
  case ZOMT_PRIM_LINE: {
    if (p.pts.empty()) return 0;
    // The stored width is doubled with a flag in its lowest bit; halving drops the flag, so 20 and
    // 21 both give 10 before scaling.
    out.str(sep).str(p.type == ZOMT_PRIM_TRACK ? "TRACK (" : "LINE (").num(zomt_len(p.width / 2)).ch(',');
    zomt_append_points(out, p.pts, x0, y0, "", ")");
    break;
  }
  case ZOMT_PRIM_POLYGON:
    if (p.pts.empty()) return 0;
    out.str(sep).str("POLYGON (");
    zomt_append_points(out, p.pts, x0, y0, "", ")");
    break;
  case ZOMT_PRIM_TEXT: {
    char head[160];
    std::snprintf(head, sizeof head, "%sTEXT (%d,%d,%d,%s,%g,%s,", sep, p.font, zomt_len(p.x - x0), zomt_len(p.y - y0),
                  zomt_text_alignment(p.align), p.angle, zomt_mirror_keyword(p.mirror));
    out.str(head);
    std::string text = p.text;
    // A text of more than 75 bytes starts on a line of its own, and one of more than 130 is cut to
    // 130. Both lengths are measured before quoting.
    if (text.size() > 75) {
      if (text.size() > 130) text.resize(130);
      out.str("\n      ");
    }
    // The quoted text lies in one of a few shared buffers, so it is copied into the record at
    // once.
    out.str(zomt_quote(text.c_str())).ch(')');
    break;
  }
  default: return gen__log_internal("primitive->type & 0", __FILE__, __LINE__, ZOMT_ERR_INTERNAL);
  }
  *printed = true;
  return 0;
}

// The record is built in memory and written only after the last primitive has succeeded, so an
// error leaves no half-written record in the file. *printed is cleared first and therefore valid
// on the early returns too.
int zomt_print_layer_record(int n, int l, zomt_primitive_list &list, int x0, int y0, const char *terminator,
                            bool *printed) {
  if (printed) *printed = false;
  if (list.empty()) return 0;
  bool printable = false;
  GEN_TRY(zomt_layer_printable(l, &printable));
  if (!printable) return 0;
  zomt_text out;
  out.num(n).str(",LAYER (").num(l).str(" (");
  bool any = false;
  for (const auto &p : list) GEN_TRY(zomt_print_primitive(out, p, x0, y0, &any));
  out.str("))").str(terminator).write();
  if (printed) *printed = true;
  return 0;
}

// ---- work of one layer ------------------------------------------------------------------------
struct zomt_width_group {
  // Groups are keyed by the scaled, truncated width: lines whose database widths differ slightly
  // but print the same number share a group.
  int width = 0;                 // printed width
  std::vector<mat_shape_struc> shapes;
  double length = 0;
};

// Collects what one record will hold: finished primitives in art, and traces waiting in groups to
// be joined. It owns the shapes in the groups, whose contents a vector would not release by
// itself; clear() frees them, and the destructor covers returns on error.
struct zomt_layer_work {
  zomt_primitive_list art;
  std::vector<zomt_width_group> groups;
  void clear() {
    art.clear();
    for (auto &g : groups)
      for (auto &s : g.shapes) mat__shape_free(&s);
    groups.clear();
  }
  ~zomt_layer_work() { clear(); }
};

// Files a line or arc under its printed width, making the group on first use. The joining waits
// for zomt_flush_group, because it needs the net's traces together.
static int zomt_group_line(zomt_layer_work &work, const dml_feat_struc &f) {
  const int width = zomt_len(f.sym);
  zomt_width_group *group = nullptr;
  for (auto &g : work.groups)
    if (g.width == width) group = &g;
  if (!group) {
    if (work.groups.size() >= 1000000)
      return gen__log_internal("((ullong)(_new_buf) > 1000)", __FILE__, __LINE__, ZOMT_ERR_GROW);
    work.groups.emplace_back();
    group = &work.groups.back();
    group->width = width;
  }
  if (group->shapes.size() >= 1000000)
    return gen__log_internal("((ullong)(_new_buf) > 1000)", __FILE__, __LINE__, ZOMT_ERR_GROW);
  mat_shape_struc shape{};
  GEN_TRY(dml__f_2mat(&f, 0, &shape));
  double len = 0;
  mat__query_shape_len(&shape, &len);
  // The group takes over the shape's contents here; zomt_layer_work::clear frees them later.
  group->shapes.push_back(shape);
  // The summed length is what zomt_flush_group compares the joined polylines with.
  group->length += len;
  return 0;
}

// For such a line or arc f.sym is used directly as the width, which is why features drawn with a
// library symbol are kept out.
static bool zomt_plain_line(const dml_feat_struc &f) {
  return (f.flags.type == DML_F_TYPE_LINE || f.flags.type == DML_F_TYPE_ARC) && f.flags.sym_type != DML_F_SYM_LIB;
}

static int zomt_add_artwork(zomt_layer_work &work, const dml_feat_struc &f) {
  if (zomt_plain_line(f)) return zomt_group_line(work, f);
  return zomt_feature_to_primitives(&f, work.art);
}

// A polyline of a width group as one TRACK.
static int zomt_pline_track(const mat_pline_struc &pl, int width, zomt_primitive_list &art) {
  zomt_primitive_struc p;
  p.type = ZOMT_PRIM_TRACK;
  // Doubled to match the stored form of a width, with the flag bit left at 0.
  p.width = 2 * width;
  const int d = state.db_per_unit;
  for (int i = 0; i < pl.num; i++) {
    const mat_shape_struc &e = pl.edges[i];
    if (e.type == MAT_SHAPE_SEG || e.type == MAT_SHAPE_LINE) {
      // Only the first straight edge adds its start point; a later one is taken to begin where the
      // previous ended. A gap larger than db_per_unit in x or y is reported but still bridged:
      // with the default of 101, a gap of 100 passes silently and one of 102 gives the warning.
      if (p.pts.empty()) {
        p.pts.push_back({e.seg.xs, e.seg.ys});
      } else if (std::abs(p.pts.back().x - e.seg.xs) > d || std::abs(p.pts.back().y - e.seg.ys) > d) {
        gen__log_write_severity("WARNING", GEN_MSG("tav_zomt", 2723, "distant TRACK points (#%d, r=%g)"),
                                (int)p.pts.size(), d / 10160.0);
      }
      p.pts.push_back({e.seg.xe, e.seg.ye});
    } else if (e.type == MAT_SHAPE_CURVE || e.type == MAT_SHAPE_ARC) {
      GEN_TRY(zomt_arc_to_points(e.seg.xs, e.seg.ys, e.seg.xe, e.seg.ye, e.seg.xc, e.seg.yc, e.seg.cw, p.pts));
    } else {
      return gen__log_internal("edge->flags.type & 0", __FILE__, __LINE__, ZOMT_ERR_INTERNAL);
    }
  }
  // The points stay in memory until the layer record is printed, so spare room is given back.
  p.pts.shrink_to_fit();
  if (art.size() >= 1000000) return gen__log_internal("((ullong)(_new_buf) > 1000)", __FILE__, __LINE__, ZOMT_ERR_GROW);
  art.push_back(std::move(p));
  return 0;
}

// Turns a width group into primitives: joined TRACKs where possible, otherwise one primitive per
// shape. Joining is tried for 2 to 1000 shapes and not at accuracy 2.
static int zomt_flush_group(zomt_width_group &g, zomt_primitive_list &art) {
  const int n = (int)g.shapes.size();
  mat_pline_set_struc set{};
  if (params_state.accuracy <= 1 && n >= 2 && n <= 1000) {
    // A failed join is not an error: the empty set leads to the shape-by-shape output below.
    if (mat__pline_edges2plines(g.shapes.data(), 0, n, state.db_per_unit, &set, 0) != 0) set = mat_pline_set_struc{};
    double total = 0;
    for (int i = 0; i < set.num; i++)
      for (int k = 0; k < set.plines[i].num; k++) {
        double len = 0;
        mat__query_shape_len(&set.plines[i].edges[k], &len);
        total += len;
      }
    // Joining must not lose or add copper. With the default db_per_unit of 101, traces totalling
    // 8000 may come back as 7950, but at 7800 the polylines are dropped and the shapes are written
    // singly.
    if (set.num > 0 && std::fabs(total - g.length) > state.db_per_unit) {
      mat__pline_free_set(&set);
      set = mat_pline_set_struc{};
    }
  }
  int status = 0;
  // The first shape's width stands for the whole group, since its members print the same width.
  const int width = n > 0 ? zomt_shape_width(&g.shapes[0]) : 0;
  // An error is held in status rather than returned from the loop, so that the polyline set is
  // freed first.
  for (int i = 0; status == 0 && i < set.num; i++) status = zomt_pline_track(set.plines[i], width, art);
  const bool joined = set.num > 0;
  if (set.num > 0) mat__pline_free_set(&set);
  GEN_TRY(status);
  if (joined) return 0;
  for (const auto &s : g.shapes) {
    const size_t before = art.size();
    GEN_TRY(zomt_shape_to_primitives(&s, art, false));
    // Each shape has to yield exactly one primitive; anything else is an internal error.
    GEN_CHECK(art.size() == before + 1, ZOMT_ERR_INTERNAL);
  }
  return 0;
}

// ---- features of the nets -----------------------------------------------------------------------
static const char *zomt_eda_layer_name(int lyr) {
  // lyr must be a valid EDA layer index, as it is not checked here. The features in zomt_net_index
  // meet this, since build() keeps only those whose layer has a table entry.
  const char *name = dml__eda_pool_name(state.eda->names, state.eda->names_size, state.eda->lyrs[lyr].name);
  return name ? name : "";
}

// The pad of a padstack that stands for the subnet's feature k: the pad on
// the same layer met as often before it.
static int zomt_padstack_pad(int padstack, const dml_eda_subnet_struc &sub, int k) {
  if (padstack < 0 || padstack >= state.eda->num_padstacks) return -1;
  const int lyr = sub.fids[k].lyr;
  int before = 0;
  // Example: with features on layers 2, 5, 2 and k = 2, before is 1. With pads on layers 2, 2, 5,
  // pad 0 uses up that count and pad 1 is returned. If the padstack has too few pads on the layer,
  // the result is -1.
  for (int i = 0; i < k; i++) before += sub.fids[i].lyr == lyr;
  const dml_padstack_struc &ps = state.eda->padstacks[padstack];
  for (int j = 0; j < ps.num_pads; j++)
    if (ps.pads[j].lyr == lyr && before-- == 0) return j;
  return -1;
}

// Where the nets touch each layer: for every layer table index the
// (net, subnet, feature) triples on it in net order, and which of the
// layer's features belong to a net. Built once, so that each layer visits
// only the nets it has features of.
struct zomt_fid_ref {
  int net, subnet, k;
};
// The references of one net on a layer lie next to each other, because build() walks the nets in
// order; zomt_net_artwork relies on this to find where a net ends.
struct zomt_net_index {
  std::vector<std::vector<zomt_fid_ref>> refs;
  std::vector<std::vector<char>> in_net;
  int num_nets = 0;
  void build() {
    refs.assign(state.lyrs.size(), {});
    in_net.assign(state.lyrs.size(), {});
    // Without EDA data the lists stay empty, and each layer's features are treated as artwork
    // without net.
    if (!state.eda) return;
    num_nets = state.eda->num_nets;
    for (int n = 0; n < state.eda->num_nets; n++) {
      const dml_eda_net_struc &net = state.eda->nets[n];
      for (int s = 0; s < net.num_subnets; s++) {
        const dml_eda_subnet_struc &sub = net.subnets[s];
        for (int k = 0; k < sub.num_fids; k++) {
          const int L = zomt_eda_layer(sub.fids[k].lyr);
          if (L < 0) continue;
          refs[(size_t)L].push_back({n, s, k});
          const int f = sub.fids[k].f;
          if (f < 0) continue;
          std::vector<char> &marks = in_net[(size_t)L];
          // Doubling keeps repeated growth cheap: with 10 marks, feature 10 enlarges the list to
          // 20. The list can still be shorter than the layer's feature count, so readers must
          // check the size first.
          if ((size_t)f >= marks.size()) marks.resize(std::max((size_t)f + 1, 2 * marks.size()), 0);
          marks[(size_t)f] = 1;
        }
      }
    }
  }
};

// State for one layer's pass over its nets: the remembered placement answers by side and the
// number of pads drawn because no pad symbol covers them.
struct zomt_net_walk {
  int L = 0;
  int lyrid = 0;
  int duplicated = 0;
  std::vector<signed char> placed[2];   // toeprints: whether the component is placed, -1 not asked
};

// Answers from the table if the component was asked about before, else looks it up and notes 1 or
// 0. A negative component number is looked up each time and not stored.
static int zomt_comp_placed(zomt_net_walk &w, const dml_eda_subnet_struc &sub, bool *placed) {
  *placed = false;
  if (sub.side != 0 && sub.side != 1) return gen__log_internal("side & 0", __FILE__, __LINE__, ZOMT_ERR_EDA);
  std::vector<signed char> &known = w.placed[sub.side];
  if (sub.comp_num >= 0 && (size_t)sub.comp_num < known.size() && known[(size_t)sub.comp_num] >= 0) {
    *placed = known[(size_t)sub.comp_num] == 1;
    return 0;
  }
  dml_eda_comp_struc *c = nullptr;
  GEN_TRY(dml__eda_get_placed_comp(state.edaid, sub.side, sub.comp_num, params_state.comp_mode, &c));
  *placed = c != nullptr;
  if (sub.comp_num >= 0) {
    if ((size_t)sub.comp_num >= known.size()) known.resize((size_t)sub.comp_num + 1, -1);
    known[(size_t)sub.comp_num] = *placed ? 1 : 0;
  }
  return 0;
}

// Feature k of a subnet, on the walk's layer, into the layer's work.
static int zomt_fid_artwork(zomt_net_walk &w, const dml_eda_net_struc &net, const dml_eda_subnet_struc &sub, int k,
                            zomt_layer_work &work) {
  const dml_eda_fid_struc &fid = sub.fids[k];
  if (sub.type > EDA_SUBNET_PLANE || sub.type < 0)
    return gen__log_internal("subnet->type & 0", __FILE__, __LINE__, ZOMT_ERR_EDA);
  // The pads of placed components on the outer layers are PACKAGES' (asked
  // before the feature is read: they are most of a board's features).
  bool placed = false;
  if (sub.type == EDA_SUBNET_TOEPRINT) {
    GEN_TRY(zomt_comp_placed(w, sub, &placed));
    // With top_lyr 0 and bot_lyr 3, a placed component's pad on layer index 0 or 3 ends here,
    // while one on index 1 or 2 goes on.
    if (placed && !(w.L > state.top_lyr && w.L < state.bot_lyr)) return 0;
  }
  dml_feat_struc f{};
  bool found = false;
  GEN_TRY(zomt_read_fid(fid, &f, &found));
  if (!found) return 0;
  // Frees the feature on each return below, including those made by GEN_TRY.
  struct freer {
    dml_feat_struc *f;
    ~freer() { dml__f_free(f, 1); }
  } release{&f};
  if (f.flags.type > DML_F_TYPE_TEXT) return gen__log_internal("feature kind & 0", __FILE__, __LINE__, ZOMT_ERR_EDA);
  // The text is left out of the net's record, and since it is marked in in_net, zomt_free_artwork
  // passes over it as well.
  if (f.flags.type == DML_F_TYPE_TEXT) {
    const char *net_name = dml__eda_pool_name(state.eda->names, state.eda->names_size, net.name);
    gen__log_write_severity("ERROR", GEN_MSG("tav_zomt", 2526, "ERROR - text feature #%d '%s' used in net %s"),
                            fid.f + 1, f.text && f.text->string ? f.text->string : "", net_name ? net_name : "");
    return 0;
  }
  if (sub.type == EDA_SUBNET_TOEPRINT || sub.type == EDA_SUBNET_VIA) {
    if (f.flags.type == DML_F_TYPE_PAD) {
      // A via, or a toeprint of a placed component, counts as described by its padstack. If the
      // pad has a supported symbol (value 0 or more) nothing is drawn here; otherwise it is
      // counted and drawn as ordinary artwork.
      const bool described = sub.padstack >= 0 && (sub.type == EDA_SUBNET_VIA || placed);
      if (described) {
        const int pad = zomt_padstack_pad(sub.padstack, sub, k);
        int value = -1;
        if (pad >= 0 && zomt_stack_pad_symbol(sub.padstack, pad, &value) && value >= 0) return 0;
        w.duplicated++;
      }
    } else {
      // The mismatch is only reported; the feature still goes into the artwork.
      gen__log_write_c(zomt_log_context(), GEN_MSG("tav_zomt", 2570, "WARNING - feature #%d on layer %s is non-%s %s"),
                       fid.f + 1, zomt_eda_layer_name(fid.lyr), "pad",
                       sub.type == EDA_SUBNET_TOEPRINT ? "TOEPRINT" : "VIA");
    }
  } else if (sub.type == EDA_SUBNET_TRACE && !zomt_plain_line(f)) {
    gen__log_write_c(zomt_log_context(), GEN_MSG("tav_zomt", 2570, "WARNING - feature #%d on layer %s is non-%s %s"),
                     fid.f + 1, zomt_eda_layer_name(fid.lyr), "line", "TRACE");
  }
  return zomt_add_artwork(work, f);
}

// The net's features on the layer (refs[*at] onwards, all of one net) and its record.
static int zomt_net_artwork(zomt_net_walk &w, const std::vector<zomt_fid_ref> &refs, size_t *at,
                            zomt_layer_work &work) {
  // On return *at stands at the first reference of the next net, which is what moves the caller's
  // loop forward.
  const int index = refs[*at].net;
  const dml_eda_net_struc &net = state.eda->nets[index];
  for (; *at < refs.size() && refs[*at].net == index; ++*at)
    GEN_TRY(zomt_fid_artwork(w, net, net.subnets[refs[*at].subnet], refs[*at].k, work));
  // The groups are flushed only after the net's last feature on this layer, so TRACKs follow the
  // net's other primitives in the record.
  for (auto &g : work.groups) GEN_TRY(zomt_flush_group(g, work.art));
  GEN_TRY(zomt_print_layer_record(zomt_net_number(index), w.L + 1, work.art, state.shift[0], state.shift[1], ";\n"));
  work.clear();
  return 0;
}

// ---- artwork without net ------------------------------------------------------------------------
static bool zomt_rebuilds_texts(int type) {
  // Lines and arcs are turned back into texts on every layer at accuracy 0, on document layers
  // only at accuracy 1, and not at all at accuracy 2.
  if (params_state.accuracy == 0) return true;
  return params_state.accuracy == 1 && (type & DML_LYR_DOCUMENT);
}

static int zomt_free_artwork(int L, const std::vector<char> &in_net, zomt_primitive_list &art) {
  const zomt_lyr_struc &l = state.lyrs[(size_t)L];
  const bool rebuild = zomt_rebuilds_texts(l.data.u.lyr.type);
  int cursor = 0, ind = -1;
  zomt_primitive_list text;
  while (dml__f_find_next_ind(l.lyrid, 0, &cursor, 0, &ind)) {
    if (ind >= 0 && (size_t)ind < in_net.size() && in_net[(size_t)ind]) continue;   // a feature of a net
    dml_feat_struc f{};
    GEN_TRY(dml__f_get_fn(l.lyrid, ind, &f, __FILE__, __LINE__));
    if (rebuild && (f.flags.type == DML_F_TYPE_LINE || f.flags.type == DML_F_TYPE_ARC)) {
      // The stroke just read is released first, because dml__f_text_construct fills the same f
      // again.
      dml__f_free(&f, 1);
      int at = ind;
      GEN_TRY(dml__f_text_construct(l.lyrid, &at, 64, &f));
      // The search position may only move forward; going back would visit features twice.
      if (at > cursor) cursor = at;
    }
    const size_t before = art.size();
    int status;
    if (f.flags.type == DML_F_TYPE_TEXT) {
      status = zomt_text_to_primitives(&f, text);
      for (auto &p : text) art.push_back(std::move(p));
    } else {
      status = zomt_feature_to_primitives(&f, art);
    }
    // Freed before the status is looked at, so that a failed conversion does not leak the feature.
    dml__f_free(&f, 1);
    GEN_TRY(status);
    // Artwork without net uses LINE where nets use TRACK. Starting at before limits the change to
    // what this feature added.
    for (size_t i = before; i < art.size(); i++)
      if (art[i].type == ZOMT_PRIM_TRACK) art[i].type = ZOMT_PRIM_LINE;
  }
  return 0;
}

static int zomt_write_layer_artwork(int L, const zomt_net_index &index, std::vector<zomt_layer_work> &works,
                                    int *counter) {
  zomt_layer_work &work = works[(size_t)L];
  const zomt_lyr_struc &l = state.lyrs[(size_t)L];
  zomt_net_walk w;
  w.L = L;
  w.lyrid = l.lyrid;
  const std::vector<zomt_fid_ref> &refs = index.refs[(size_t)L];
  // There is no step in the loop header: zomt_net_artwork advances at past one net per call.
  for (size_t at = 0; at < refs.size();) GEN_TRY(zomt_net_artwork(w, refs, &at, work));
  *counter += index.num_nets;   // every net is looked at, with a record or not
  if (w.duplicated > 0) {
    char layer[128];
    std::snprintf(layer, sizeof layer, "for layer %8s ", l.data.u.lyr.name);
    tav_writer_log("NONE", GEN_MSG("tav_zomt", 2784, "Created %6d duplicated pads %sinstead of accurate padstacks"),
                   w.duplicated, layer);
  }
  const int type = l.data.u.lyr.type;
  // Drill and component layers can have net records, but no record for artwork without net, and
  // they add nothing further to the counter.
  if (type & (DML_LYR_DRILL | DML_LYR_COMPONENTS)) return 0;
  GEN_TRY(zomt_free_artwork(L, index.in_net[(size_t)L], work.art));
  // Number 0 at the start of the record stands for no net.
  GEN_TRY(zomt_print_layer_record(0, L + 1, work.art, state.shift[0], state.shift[1], ";\n"));
  if (!work.art.empty())
    tav_writer_log("NONE", GEN_MSG("tav_zomt", 2863, "Created %6d artwork features on layer %8s (#%d)"),
                   (int)work.art.size(), l.data.u.lyr.name, L + 1);
  ++*counter;
  work.clear();
  return 0;
}

int zomt_write_layers() {
  GEN_TRY(zomt_section_frame("LAYERS"));
  // One work slot per entry of the layer table.
  std::vector<zomt_layer_work> works(state.lyrs.size());
  zomt_net_index index;
  // Built before the loop because each layer needs both its references and its marks.
  index.build();
  int counter = 0;
  for (size_t L = 0; L < state.lyrs.size(); L++) GEN_TRY(zomt_write_layer_artwork((int)L, index, works, &counter));
  GEN_TRY(zomt_section_frame(nullptr));
  // The counter holds looks, not records written: 3 nets over two copper layers and one drill
  // layer give 3 x 3 + 2 = 11. The result of the check does not change what is returned.
  zomt_check_count(counter, 1, 2147483647, "#layers");
  return 0;
}

} // namespace zomt
