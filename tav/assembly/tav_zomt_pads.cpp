// Zomt writer, padstack sections: PAD_SYMBOLS (the pad symbols tree and the
// triple table of non-symmetric padstacks), PAD_STACKS with their rotated
// copies, PADS and TEST_POINTS. Geometry comes from tav_zomt_geom.cpp.
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "assembly/tav_zomt_int.h"
#include "dml/dml_fsym.h"
#include "dml/dml_padstack.h"
#include "mat/mat.h"

namespace zomt {

// Writes the pad sections, which hand data on through state and so must run in this order. The
// symbol pass numbers symbols, notes which symbol each padstack uses and adds a triple for every
// padstack holding a pad that looks different after a quarter turn. The padstack pass then writes
// one record per padstack, appends a rotated copy per triple, stores the copy's number in the
// triple and sets the record total. The PADS pass sizes its point lists from that total and picks
// plain or rotated record through zomt_map_pad_stack, which leaves the number alone when no triple
// applies. Test points use none of this pad data.
void zomt_map_pad_stack(int axis_class, int rotation, int *pad_stack) {
  for (const auto &t : state.triples) {
    // The early exit relies on the triples standing in ascending pad_stack order, the order in
    // which zomt_write_pad_symbols appends them.
    if (t.pad_stack > *pad_stack) return;
    // Only the parity of the quarter turns matters. With orient 0 and axis class 0, a rotation of
    // 1 gives an odd sum and selects the rotated record, while a rotation of 2 keeps the plain
    // one.
    if (t.pad_stack == *pad_stack && (t.orient + rotation + axis_class) % 2 != 0) {
      *pad_stack = t.rotated;
      return;
    }
  }
}

// ---- PAD_SYMBOLS --------------------------------------------------------------------------------
// What one symbol gives in both turns, worked out once per symbol.
struct zomt_symbol_entry {
  // Record numbers start at 1, so a known value is never 0. When turned is set and the symbol is
  // supported, the quarter turn has the record value + 1.
  int value = -1;        // plain record, -1 unsupported
  bool turned = false;   // the quarter turn differs from the plain shape
};

// The generic name of an unsupported symbol: the text before the first '_',
// with each run of digits as one '_' for a standard symbol.
static std::string zomt_generic_name(const std::string &key, bool standard) {
  // The key carries "_@" and the turn at its end, so a '_' is found even when the symbol name has
  // none.
  std::string head = key.substr(0, key.find('_'));
  if (!standard) return head;
  std::string out;
  // A name such as "ab20x40" comes out as "ab_x_", so symbols that differ only in size share one
  // generic name. Output stops at 64 characters.
  for (size_t i = 0; i < head.size() && out.size() < 64; i++) {
    if (head[i] >= '0' && head[i] <= '9') {
      while (i + 1 < head.size() && head[i + 1] >= '0' && head[i + 1] <= '9') i++;
      out += '_';
    } else {
      out += head[i];
    }
  }
  return out;
}

static void zomt_print_pad_symbol(int number, const zomt_primitive_struc &p) {
  // A round is written by its diameter but a track by half its width. The default branch reads two
  // points, so callers must pass only what zomt_writable_symbol accepts.
  switch (p.type) {
  case ZOMT_PRIM_ROUND: std::fprintf(state.fp, "%d,P_ROUND (%d);\n", number, zomt_len(2 * p.r)); break;
  case ZOMT_PRIM_BLOCK:
    // The primitive holds a corner with width and height, the record two opposite corners: x 10
    // with w 30 gives 10 and 40 before scaling.
    std::fprintf(state.fp, "%d,P_BLOCK (%d,%d,%d,%d);\n", number, zomt_len(p.x), zomt_len(p.y), zomt_len(p.x + p.w),
                 zomt_len(p.y + p.h));
    break;
  default:   // TRACK, an oblong
    std::fprintf(state.fp, "%d,TRACK (%d,(%d,%d),(%d,%d));\n", number, zomt_len(p.width / 2), zomt_len(p.pts[0].x),
                 zomt_len(p.pts[0].y), zomt_len(p.pts[1].x), zomt_len(p.pts[1].y));
  }
}

// The point count is tested because the printing of a track reads pts[0] and pts[1] without
// looking; tracks with more points count as unsupported.
static bool zomt_writable_symbol(const zomt_primitive_struc &p) {
  return p.type == ZOMT_PRIM_ROUND || p.type == ZOMT_PRIM_BLOCK || (p.type == ZOMT_PRIM_TRACK && p.pts.size() == 2);
}

// Enters a symbol in both turns, writing the records of keys not yet known.
static int zomt_enter_symbol(int sym_type, int sym, int *records, zomt_symbol_entry *entry) {
  char name[DML_NAME_LEN + 1] = "";
  GEN_TRY(dml__fsym_fsym2name(name, 0, sym_type, sym));
  bool standard = sym_type != DML_F_SYM_LIB;
  // A library symbol still counts as standard when it can be resolved to a parametric description.
  // This only affects how its generic name is built for the warning.
  if (!standard) {
    int found = 0;
    dml_fsymlib_struc d{};
    GEN_TRY(dml__fsymlib_sym2struc(sym, &found, &d));
    standard = found != 0;
  }
  // Pass 0 takes the plain shape and pass 1 the quarter turn. Both set the entry, so what the
  // caller gets comes from pass 1.
  for (int k = 0; k < 2; k++) {
    zomt_primitive_struc p;
    GEN_TRY(zomt_symbol_to_contour(sym_type, sym, k, 0, 0, &p));
    // A circle or a square block looks the same after a quarter turn. Both passes then use the key
    // of turn 0, and the second finds the record of the first instead of writing another.
    const bool symmetric = p.type == ZOMT_PRIM_ROUND || (p.type == ZOMT_PRIM_BLOCK && p.w == p.h);
    const int counted = symmetric ? 0 : k;
    const std::string key = std::string(name) + "_@" + std::to_string(counted);
    auto it = state.pad_symbols.find(key);
    int value;
    if (it != state.pad_symbols.end()) {
      value = it->second;
    } else if (zomt_writable_symbol(p)) {
      zomt_print_pad_symbol(++*records, p);
      // The value names the plain record in both passes. With 4 records so far, an oblong prints 5
      // and gets 5 - 0 = 5, then prints its turn as 6 and gets 6 - 1 = 5.
      value = *records - counted;
      state.pad_symbols.emplace(key, value);
    } else {
      const std::string generic = zomt_generic_name(key, standard);
      // The generic name goes into the same map as the exact keys, so one kind of unsupported
      // symbol is warned about once, however many sizes occur.
      if (state.pad_symbols.emplace(generic, -1).second)
        gen__log_write_severity("WARNING",
                                GEN_MSG("tav_zomt", 1126, "WARNING - pad symbol of type %s is not supported by ZOMT"),
                                zomt_quote(generic.c_str()));
      value = -1;
      state.pad_symbols.emplace(key, value);
    }
    entry->value = value;
    entry->turned = counted == 1;
  }
  return 0;
}

// Rank of a pad's layer for the representative symbol below fine accuracy.
static int zomt_layer_rank(int index) {
  if (index < 0) return 1;
  const int type = state.lyrs[(size_t)index].data.u.lyr.type;
  // Rank 0 still beats the starting best of -1, so a padstack whose supported pads all lie on
  // drill layers gets a representative too.
  if (type & DML_LYR_DRILL) return 0;
  if (!zomt_electrical(type)) return 1;
  if (index == state.top_lyr) return 4;
  if (index == state.bot_lyr) return 3;
  return 2;
}

int zomt_write_pad_symbols() {
  GEN_TRY(zomt_section_frame("PAD_SYMBOLS"));
  // Keeps the result per symbol, so zomt_enter_symbol and its contour work run once for a symbol
  // shared by many pads.
  std::unordered_map<long long, zomt_symbol_entry> by_symbol;
  int records = 0, padstack = 0, pad = -1, current = -1, best = -1;
  for (;;) {
    int f = -1, lyrid = -1;
    // padstack and pad are the cursor of the iteration and carry over from one call to the next; a
    // negative value ends it.
    GEN_TRY(dml__padstack_next_pad(state.edaid, &padstack, &pad, &f, &lyrid, nullptr));
    if (pad < 0 || padstack < 0) break;
    // The best rank belongs to one padstack, which works because the pads of a padstack come one
    // after the other.
    if (padstack != current) {
      current = padstack;
      best = -1;
    }
    if (f < 0) continue;
    dml_feat_struc feat{};
    GEN_TRY(dml__f_get_fn(lyrid, f, &feat, __FILE__, __LINE__));
    // The needed fields are copied out before the feature is freed, so no later step depends on
    // it.
    const int type = feat.flags.type, sym_type = feat.flags.sym_type, sym = feat.sym, orient = feat.flags.orient;
    dml__f_free(&feat, 1);
    if (type != DML_F_TYPE_PAD || orient == 7) continue;
    // The type fills the upper 32 bits and the symbol the lower. The unsigned cast stops a
    // negative sym from spreading its sign over the type.
    const long long sym_key = ((long long)sym_type << 32) | (unsigned)sym;
    auto it = by_symbol.find(sym_key);
    if (it == by_symbol.end()) {
      zomt_symbol_entry e;
      GEN_TRY(zomt_enter_symbol(sym_type, sym, &records, &e));
      it = by_symbol.emplace(sym_key, e).first;
    }
    const int value = it->second.value;
    // One triple per padstack is enough, and comparing with the last one suffices as the pads come
    // grouped. Its orient is that of the first turned pad, pad_stack counts from 1, and rotated
    // stays 0 until zomt_write_pad_stacks numbers the copy.
    if (it->second.turned && value >= 0 && (state.triples.empty() || state.triples.back().pad_stack != padstack + 1)) {
      if (state.triples.size() >= 1000000)
        return gen__log_internal("((ullong)(_new_buf) > 1000)", __FILE__, __LINE__, ZOMT_ERR_GROW);
      state.triples.push_back({orient, padstack + 1, 0});
    }
    // At fine accuracy an unsupported symbol is stored as -1 as well; below it only real record
    // numbers are kept.
    if (fine_accuracy() || value > 0) state.stack_pads[zomt_pad_key(padstack, pad)] = value;
    if (fine_accuracy() || value < 0) continue;
    int index = -1;
    zomt_find_layer(lyrid, &index);
    const int rank = zomt_layer_rank(index);
    // The strict comparison keeps the earliest pad among those of equal rank.
    if (rank > best) {
      best = rank;
      state.stack_symbols[padstack] = value;
    }
  }
  GEN_TRY(zomt_section_frame(nullptr));
  zomt_check_count(records, 1, 255, "#pad_symbols");
  return 0;
}

// ---- PAD_STACKS ---------------------------------------------------------------------------------
struct zomt_pad_pair {
  // One "(layer_set,symbol)" item in the list of a PAD_STACKS record.
  int layer_set, symbol;
};

// Span class of a padstack's hole (1 buried, 2 from the top, 3 from the
// bottom, 4 through; 4 without hole) and its plating (1 without hole).
static int zomt_span_class(const dml_padstack_struc &ps, int *span, int *plating, int *drill_index) {
  *span = 4;
  *plating = 1;
  *drill_index = -1;
  if (ps.drill_lyrid < 0 || ps.drill_f < 0) return 0;
  GEN_TRY(dml__fatr_f_drill_val(ps.drill_lyrid, ps.drill_f, plating));
  int k = -1;
  GEN_CHECK(zomt_find_layer(ps.drill_lyrid, &k) == 0, ZOMT_ERR_INTERNAL);
  // With top layer 0 and bottom layer 3, a hole from 0 to 3 gives 1 + 1 + 2 = 4, from 0 to 1 gives
  // 2, from 1 to 3 gives 3, and from 1 to 2 gives 1.
  const zomt_lyr_struc &l = state.lyrs[(size_t)k];
  GEN_CHECK(state.lyrs[(size_t)k].start >= 0, ZOMT_ERR_INTERNAL);
  *span = 1 + (l.start <= state.top_lyr ? 1 : 0) + (l.end >= state.bot_lyr ? 2 : 0);
  *drill_index = k;
  return 0;
}

// Pads mirrored: the sample use is a toeprint of the bottom whose every
// feature layer has a partner.
static int zomt_mirrored_sample(const dml_padstack_struc &ps, bool *mirrored) {
  *mirrored = false;
  dml_eda_subnet_struc *sub = nullptr;
  GEN_TRY(dml__eda_get_subnet(state.edaid, ps.net, ps.subnet, &sub));
  if (!sub || sub->type != EDA_SUBNET_TOEPRINT || sub->side != 1) return 0;
  // One feature without a partner layer is enough to leave the result false, since its pad would
  // have nowhere to go.
  for (int i = 0; i < sub->num_fids; i++) {
    const int k = zomt_eda_layer(sub->fids[i].lyr);
    if (k < 0 || state.lyrs[(size_t)k].paired < 0) return 0;
  }
  *mirrored = true;
  return 0;
}

static int zomt_pad_pairs(int index, const dml_padstack_struc &ps, std::vector<zomt_pad_pair> &pairs) {
  pairs.clear();
  if (!fine_accuracy()) {
    // A padstack whose pads are all unsupported symbols has no representative:
    // its record lists no pads (as at fine accuracy), the symbols were warned
    // about in PAD_SYMBOLS and LAYERS writes its pads as duplicated artwork.
    auto it = state.stack_symbols.find(index);
    if (it == state.stack_symbols.end()) return 0;
    // zomt_write_pad_symbols stores a representative only for supported symbols, so anything below
    // 1 here is an internal error.
    GEN_CHECK(it->second > 0, ZOMT_ERR_INTERNAL);
    pairs.push_back({ps.layer_set + 1, it->second});
    return 0;
  }
  bool mirrored = false;
  GEN_TRY(zomt_mirrored_sample(ps, &mirrored));
  int last = -1;
  for (int j = 0; j < ps.num_pads; j++) {
    int k = -1;
    zomt_find_layer(ps.pads[j].lyrid, &k);
    if (k >= 0 && (state.lyrs[(size_t)k].data.u.lyr.type & DML_LYR_DRILL)) continue;
    int value = -1;
    if (!zomt_stack_pad_symbol(index, j, &value) || value < 0) continue;
    // Remembered before the layer set is checked, so the fallback after the loop can still name a
    // symbol when no pad has a usable layer.
    last = value;
    // The partner may be -1 for a layer the sample use did not touch; the pad then gets layer set
    // 0 and is left out.
    if (k >= 0 && mirrored) k = state.lyrs[(size_t)k].paired;
    const int layer_set = k >= 0 ? state.lyrs[(size_t)k].layer_set : 0;
    if (layer_set == 0) continue;
    const int pad_num = (int)pairs.size();
    GEN_CHECK(pad_num < 100, ZOMT_ERR_INTERNAL);
    pairs.push_back({layer_set, value});
  }
  // Without any usable layer, the last supported symbol stands for the whole padstack under the
  // padstack's own layer set.
  if (pairs.empty() && last >= 0) pairs.push_back({ps.layer_set + 1, last});
  return 0;
}

// One PAD_STACKS record; a rotated copy (turn 1) names the turned symbols.
static int zomt_write_pad_stack(int number, int index, int turn) {
  const dml_padstack_struc &ps = state.eda->padstacks[index];
  int size = 0;
  // An xmin of 2147483647 leaves the size at 0. Otherwise the smaller of width and height counts,
  // so 40 by 60 gives the scaled 40; the differences are taken in 64 bits so that far apart limits
  // can't overflow.
  if (ps.limits.xmin != 2147483647)
    size = zomt_len(
        (int)std::min((long long)ps.limits.xmax - ps.limits.xmin, (long long)ps.limits.ymax - ps.limits.ymin));
  int span = 4, plating = 1, drill = -1;
  GEN_TRY(zomt_span_class(ps, &span, &plating, &drill));
  char letter;
  if (plating == 0 || plating == 2) {
    letter = span == 4 ? 'P' : 'B';
  } else if (plating == 1) {
    letter = 'N';
    // A span below 4 implies a hole, because zomt_span_class returns 4 without one; drill is
    // therefore a valid layer index in the message.
    if (span < 4) {
      static const char *const sides[] = {"none", "TOP", "BOTTOM"};
      gen__log_write_severity("WARNING",
                              GEN_MSG("tav_zomt", 1556, "WARNING - hole #%d in layer %s is non-plated %s VIA"),
                              ps.drill_f + 1, state.lyrs[(size_t)drill].data.u.lyr.name, sides[span - 1]);
    }
  } else {
    return gen__log_internal("plating & 0", __FILE__, __LINE__, ZOMT_ERR_INTERNAL);
  }
  std::vector<zomt_pad_pair> pairs;
  // Gathered before the record is started, so a failure here leaves no half-written record.
  GEN_TRY(zomt_pad_pairs(index, ps, pairs));
  std::fprintf(state.fp, "%d,%s,%d,%c,(", number, zomt_quote(ps.name), size, letter);
  // An estimate, not a true column: 12 characters beside the name and 8 per pair. With a
  // 10-character name six pairs reach 70, the seventh would make 78 and opens a new line.
  int line = (int)std::strlen(ps.name) + 12;
  for (size_t i = 0; i < pairs.size(); i++) {
    const char *sep = i == 0 ? "" : ",";
    line += 8;
    if (i > 0 && line > 70) {
      sep = ",\n    ";
      line = 4 + 8;
    }
    std::fprintf(state.fp, "%s(%d,%d)", sep, pairs[i].layer_set, pairs[i].symbol + turn);
  }
  std::fputs(");\n", state.fp);
  return 0;
}

int zomt_write_pad_stacks() {
  GEN_TRY(zomt_section_frame("PAD_STACKS"));
  int padstack = -1, written = 0;
  for (;;) {
    int layer_set = -1, drill_lyrid = -1, drill_f = -1;
    GEN_TRY(dml__padstack_next_padstack(state.edaid, &padstack, &layer_set, &drill_lyrid, &drill_f, nullptr));
    if (padstack < 0) break;
    const int pad_stack_ind = padstack, pad_stack_id = written;
    // Padstacks must come as 0, 1, 2 and so on, because triples and PADS take index + 1 as the
    // record number.
    GEN_CHECK(pad_stack_ind == pad_stack_id, ZOMT_ERR_INTERNAL);
    GEN_TRY(zomt_write_pad_stack(++written, padstack, 0));
  }
  // The copies follow after all plain records. With 10 padstacks and triples for 3 and 7, the
  // copies become 11 and 12.
  for (auto &t : state.triples) {
    t.rotated = ++written;
    GEN_TRY(zomt_write_pad_stack(t.rotated, t.pad_stack - 1, 1));
  }
  state.num_pad_stacks = written;
  GEN_TRY(zomt_section_frame(nullptr));
  zomt_check_count(written, 1, 512, "#pad_stacks");
  return 0;
}

// ---- PADS ---------------------------------------------------------------------------------------
static bool zomt_has_hole(const dml_eda_subnet_struc &sub) {
  for (int k = 0; k < sub.num_fids; k++)
    if (sub.fids[k].type == DML_EDA_FID_DRILL) return true;
  return false;
}

// The anchor point of the subnet's first existing feature; false when none exists.
static int zomt_subnet_position(const dml_eda_subnet_struc &sub, bool *found, zomt_point_struc *p) {
  *found = false;
  for (int k = 0; k < sub.num_fids && !*found; k++) {
    dml_feat_struc f{};
    GEN_TRY(zomt_read_fid(sub.fids[k], &f, found));
    if (!*found) continue;
    mat_point_struc a{};
    // The status is held back until the feature is freed, so a failure doesn't leak it.
    const int status = dml__f_anchor_point(&f, &a);
    dml__f_free(&f, 1);
    GEN_TRY(status);
    *p = {a.x, a.y};
  }
  return 0;
}

static int zomt_net_pads(int index, std::vector<std::vector<zomt_point_struc>> &lists, int *records) {
  const dml_eda_net_struc *net = &state.eda->nets[index];
  int highest = 0;
  for (int s = 0; s < net->num_subnets; s++) {
    const dml_eda_subnet_struc &sub = net->subnets[s];
    if (sub.type != EDA_SUBNET_VIA || sub.num_fids == 0) continue;
    int padstack = -1;
    GEN_TRY(dml__padstack_get_num(&sub, &padstack, 0));
    if (padstack < 0) {
      // A via without a padstack gets no PADS record in either case; the log entry is for those
      // without a hole.
      if (!zomt_has_hole(sub)) {
        const char *name = dml__eda_pool_name(state.eda->names, state.eda->names_size, net->name);
        gen__log_write_c(zomt_log_context(), GEN_MSG("tav_zomt", 1660, "Non-drilled via at net %s, subnet #%d"),
                         name ? name : "", s);
      }
      continue;
    }
    int number = padstack + 1;
    // Vias pass axis class 0, so their own rotation and the triple's orient decide alone.
    zomt_map_pad_stack(0, sub.rotation, &number);
    GEN_CHECK(number >= 1 && number <= (int)lists.size(), ZOMT_ERR_INTERNAL);
    bool found = false;
    zomt_point_struc p{};
    GEN_TRY(zomt_subnet_position(sub, &found, &p));
    if (!found) continue;
    lists[(size_t)number - 1].push_back(p);
    // Bounds the output loop below, so a net using only low record numbers doesn't scan the whole
    // list table.
    highest = std::max(highest, number);
  }
  const int net_number = zomt_net_number(index);
  for (int k = 0; k < highest; k++) {
    auto &pts = lists[(size_t)k];
    if (pts.empty()) continue;
    zomt_text out;
    out.num(net_number).ch(',').num(k + 1).str(", (");
    zomt_append_points(out, pts, state.shift[0], state.shift[1], "", nullptr);
    out.write();
    // The lists are shared by all nets; without clearing, the next net would repeat these points.
    pts.clear();
    ++*records;
  }
  return 0;
}

int zomt_write_pads() {
  GEN_TRY(zomt_section_frame("PADS"));
  // One point list per PAD_STACKS record, rotated copies included.
  std::vector<std::vector<zomt_point_struc>> lists((size_t)state.num_pad_stacks);
  int records = 0;
  for (int i = 0; i < state.eda->num_nets; i++) GEN_TRY(zomt_net_pads(i, lists, &records));
  GEN_TRY(zomt_section_frame(nullptr));
  zomt_check_count(records, 1, 2147483647, "#pads");
  return 0;
}

// ---- TEST_POINTS --------------------------------------------------------------------------------
static int zomt_subnet_test_point(int index, int s, const dml_eda_subnet_struc &sub,
                                  std::unordered_set<std::string> &keys, int *records) {
  for (int k = 0; k < sub.num_fids; k++) {
    const dml_eda_fid_struc &fid = sub.fids[k];
    bool is_test = false;
    GEN_TRY(zomt_fid_is_test(fid, &is_test));
    if (!is_test) continue;
    const int lyrid = state.eda->lyrs[fid.lyr].lyrid;
    // The subnet's first test feature is its test point; its later ones are not tried.
    dml_feat_struc f{};
    GEN_TRY(dml__f_get_fn(lyrid, fid.f, &f, __FILE__, __LINE__));
    mat_point_struc a{};
    const int status = dml__f_anchor_point(&f, &a);
    dml__f_free(&f, 1);
    GEN_TRY(status);
    const int i = zomt_eda_layer(fid.lyr);
    char letter = ' ';
    // Layers up to the top one give T and those from the bottom one on give B, so B wins if both
    // are the same layer. A hole overrides either with D, and a blank means a buried or unknown
    // layer.
    if (i >= 0 && i <= state.top_lyr) letter = 'T';
    if (i >= 0 && state.bot_lyr >= 0 && i >= state.bot_lyr) letter = 'B';
    if (zomt_has_hole(sub)) letter = 'D';
    int part = -1, pin = -1;
    if (sub.type == EDA_SUBNET_TOEPRINT) {
      GEN_TRY(zomt_get_part_id(sub.comp_num, sub.side, &part));
      GEN_TRY(zomt_pin_number(sub.comp_num, sub.side, sub.toeprint_num, &pin));
    }
    if (letter == ' ') {
      gen__log_write_severity(
          "WARNING",
          GEN_MSG("tav_zomt", 2370, "WARNING - test point buried in layer %s (net #%d, subnet #%d, fid #%d)"),
          i >= 0 ? state.lyrs[(size_t)i].data.u.lyr.name : "", index, s, k);
      return 0;
    }
    // The key holds position and letter but no net, so of several test points at one place and
    // side only the first is written, whichever net the others belong to.
    char key[64];
    std::snprintf(key, sizeof key, "(%d,%d) %c", zomt_x(a.x), zomt_y(a.y), letter);
    if (!keys.insert(key).second) return 0;
    std::fprintf(state.fp, "%d %s", zomt_net_number(index), key);
    // Part and pin are added for toeprints with a positive part number; other test points end
    // after the letter.
    if (part > 0) std::fprintf(state.fp, ",%d,%d", part, pin);
    std::fputs(";\n", state.fp);
    ++*records;
    return 0;
  }
  return 0;
}

int zomt_write_test_points() {
  GEN_TRY(zomt_section_frame("TEST_POINTS"));
  // Lives across all nets, so duplicates are caught between nets as well as within one.
  std::unordered_set<std::string> keys;
  int records = 0;
  for (int i = 0; i < state.eda->num_nets; i++) {
    const dml_eda_net_struc &net = state.eda->nets[i];
    for (int s = 0; s < net.num_subnets; s++) GEN_TRY(zomt_subnet_test_point(i, s, net.subnets[s], keys, &records));
  }
  GEN_TRY(zomt_section_frame(nullptr));
  zomt_check_count(records, 1, 512, "#test_points");
  return 0;
}

} // namespace zomt
