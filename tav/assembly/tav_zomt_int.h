// Shared state and helpers of the Zomt writer (module tav_zomt): parameter and
// run records, the layer table, the section frame, number conversion and
// quoting, and the geometry primitives. Private to tav_zomt*.cpp.
#pragma once
#include <charconv>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "dml/dml.h"
#include "dml/dml_eda.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"

struct tav_out_params_struc;

namespace zomt {

enum {
  ZOMT_ERR_INTERNAL = 644001,   // failed internal check
  ZOMT_ERR_GROW = 644002,       // a list or table cannot grow
  ZOMT_ERR_EDA = 644003,        // the EDA data contradict themselves
  ZOMT_ERR_STOP = 644004        // the user stopped the output
};

enum { MIN_ACCURACY = 0, MAX_ACCURACY = 2 };

// Kept from one output to the next; the fields of the output record are set
// at every entry.
struct params_state_struc {
  const char *version = "11.0";
  int accuracy = 0;
  unsigned char comp_mode = 0;
  int comp_origin_mode = 0;
  int surface_holes = 0;
  int inner_layers = 0;
  int none_eq_0 = 0;
};
extern params_state_struc params_state;
inline bool fine_accuracy() { return params_state.accuracy >= 1; }
// For tests: the kept accuracy back to its value at load.
void zomt_reset_kept_params_for_tests();

struct zomt_lyr_struc {
  int lyrid = 0;
  int layer_set = 0;
  lst_elem data{};          // a misc layer is stored as a document layer
  int start = -1, end = -1; // drill span (LAYER_NAMES)
  int paired = -1;
};

// A package variant made by PARTS: the neutral component and package copies.
struct zomt_comp_struc {
  dml_eda_pkg_struc *pkg = nullptr;
  dml_eda_comp_struc *comp = nullptr;
  int axis = -1;
  int variant = 0;
  std::string name;   // as PARTS writes it: the package name, "_*M", "+n"
  int side = 0, index = -1;   // the placed component the variant was made from
};

// A padstack holding a non-symmetric pad: the pad's orientation code, its
// PAD_STACKS record and that of its rotated copy.
struct zomt_triple_struc {
  int orient = 0;
  int pad_stack = 0;
  int rotated = 0;
};

struct state_struc {
  FILE *fp = nullptr;
  int jobid = 0, stpid = 0, edaid = -1;
  char job_name[DML_NAME_LEN + 1] = "";
  char step_name[DML_NAME_LEN + 1] = "";
  dml_eda_struc *eda = nullptr;
  int limits[4] = {0, 0, 0, 0};
  int shift[2] = {0, 0};
  double scale = 1;
  int db_per_unit = 101;
  std::vector<zomt_lyr_struc> lyrs;
  int top_lyr = -1, bot_lyr = -1;
  int none_net = 2147483647;
  std::string title;
  std::string section;
  bool padstacks = false;
  std::vector<zomt_comp_struc> comps;
  std::vector<int> part_ids[2];                      // PARTS record number by side and component index, 0 none
  std::unordered_map<std::string, int> packages;     // variant key or name -> variant
  std::unordered_map<std::string, int> pkg_variants; // package name -> variants made
  std::vector<int> font_sizes;                       // widths of the first font's records
  std::vector<int> eda_lyr_index;                    // layer table index of each EDA layer, -1 none
  std::vector<std::vector<int>> test_feats;          // test-point features of each EDA layer, made on first use
  // Pad symbols: "<symbol>_@k" to PAD_SYMBOLS record numbers (-1 an
  // unsupported symbol), and the generic names of unsupported symbols; the
  // symbol of each padstack's pad (by zomt_pad_key) and each padstack's
  // representative symbol.
  std::unordered_map<std::string, int> pad_symbols;
  std::unordered_map<long long, int> stack_pads;
  std::unordered_map<int, int> stack_symbols;
  std::vector<zomt_triple_struc> triples;
  int num_pad_stacks = 0;                            // PAD_STACKS records, rotated copies included
  // Buffers of finished zomt_text records, kept with their room for the next ones.
  std::string spare_texts[8];
  int num_spare_texts = 0;
};
extern state_struc state;

// ---- frame and helpers (tav_zomt.cpp) ----------------------------------------------------------
int zomt_section_frame(const char *name);   // null: close the current section
int zomt_check_count(int value, int min, int max, const char *name, ...) __attribute__((format(printf, 4, 5)));
// The text in double quotes in the next of five buffers; a missing or empty
// text comes back unchanged. Valid until five more texts are quoted.
const char *zomt_quote(const char *text);
// Separator after item i of n (n >= 1) or before item i (n < 1); null
// line / last take the defaults ",\n    " and ");\n".
const char *zomt_list_separator(int i, int n, int per_line, const char *line, const char *last);
struct zomt_point_struc {
  int x, y;
};
void zomt_print_point(const std::vector<zomt_point_struc> &pts, int x0, int y0, const char *prefix, const char *last);

// A record built in memory and written at once: the long lists (points,
// nodes, primitives) are formatted without a printf call per number.
struct zomt_text {
  std::string s;
  // The buffer of an earlier record: records of one kind need no new room.
  zomt_text() {
    if (state.num_spare_texts > 0) s = std::move(state.spare_texts[--state.num_spare_texts]);
  }
  ~zomt_text() {
    if (state.num_spare_texts >= 8) return;
    s.clear();
    state.spare_texts[state.num_spare_texts++] = std::move(s);
  }
  zomt_text(const zomt_text &) = delete;
  zomt_text &operator=(const zomt_text &) = delete;
  zomt_text &str(const char *t) {
    if (t) s += t;
    return *this;
  }
  zomt_text &str(const std::string &t) {
    s += t;
    return *this;
  }
  zomt_text &ch(char c) {
    s += c;
    return *this;
  }
  zomt_text &num(int v) {
    char b[16];
    auto r = std::to_chars(b, b + sizeof b, v);
    s.append(b, (size_t)(r.ptr - b));
    return *this;
  }
  // "(x,y)"
  zomt_text &point(int x, int y) { return ch('(').num(x).ch(',').num(y).ch(')'); }
  void write() {
    std::fwrite(s.data(), 1, s.size(), state.fp);
    s.clear();
  }
};
// The points of zomt_print_point appended to a record.
void zomt_append_points(zomt_text &out, const std::vector<zomt_point_struc> &pts, int x0, int y0, const char *prefix,
                        const char *last);
int zomt_find_layer(int lyrid, int *index);
// Reads the EDA feature fid into f (free it with dml__f_free): *found false,
// and f untouched, when the feature, its layer or the layer's entity no
// longer exists. One look-up of the layer's features instead of a check and
// a read.
int zomt_read_fid(const dml_eda_fid_struc &fid, dml_feat_struc *f, bool *found);
// Whether the EDA feature fid exists and carries the test-point attribute.
int zomt_fid_is_test(const dml_eda_fid_struc &fid, bool *is_test);
// The live features of a layer carrying the attribute called name, in the
// layer's order; none for a layer that is gone.
int zomt_attr_features(int lyrid, const char *name, std::vector<int> *inds);
// Layer table index of an EDA layer index, -1 none.
inline int zomt_eda_layer(int lyr) {
  return lyr >= 0 && (size_t)lyr < state.eda_lyr_index.size() ? state.eda_lyr_index[(size_t)lyr] : -1;
}
// The run's message context: each format written at most 100 times.
gen_log_ctx_struc *zomt_log_context();
int zomt_ipow(int base, int exponent);
int zomt_units_accuracy(int units);
// Number conversion: a coordinate is shifted, then scaled; a length scaled;
// both truncated toward zero.
inline int zomt_x(int v) { return (int)((double)(v - state.shift[0]) * state.scale); }
inline int zomt_y(int v) { return (int)((double)(v - state.shift[1]) * state.scale); }
inline int zomt_len(int v) { return (int)((double)v * state.scale); }
inline bool zomt_electrical(int type) { return (type & DML_LYR_COPPER) != 0; }

// ---- sections (tav_zomt_board.cpp) ---------------------------------------------------------------
int zomt_write_board_data();
int zomt_write_parts();
int zomt_write_nets();
int zomt_write_layer_names();
int zomt_write_layer_sets();
int zomt_write_fonts();
int zomt_write_shapes();
int zomt_get_part_id(int comp, int side, int *part_id);
int zomt_pin_number(int comp, int side, int toeprint, int *pin);
int zomt_net_number(int net);
// Net class letter: 'P' for power nets, else 'S'.
char zomt_net_class(const char *name);

// ---- pad symbols, pad stacks, pads, test points (tav_zomt_pads.cpp) ----------------------------
int zomt_write_pad_symbols();
int zomt_write_pad_stacks();
int zomt_write_pads();
int zomt_write_test_points();
// The PAD_STACKS record of a padstack number (index + 1) under a turn: the
// rotated copy when the pad's orientation, the rotation word and the class
// add up to an odd number.
void zomt_map_pad_stack(int axis_class, int rotation, int *pad_stack);
// The key of a padstack's pad in stack_pads.
inline long long zomt_pad_key(int padstack, int pad) { return ((long long)padstack << 32) | (unsigned)pad; }
// The symbol of a padstack's pad; false when it has none entered.
inline bool zomt_stack_pad_symbol(int padstack, int pad, int *value) {
  auto it = state.stack_pads.find(zomt_pad_key(padstack, pad));
  if (it == state.stack_pads.end()) return false;
  *value = it->second;
  return true;
}

// ---- LAYERS and the LAYER record printer (tav_zomt_layers.cpp) --------------------------------
int zomt_write_layers();
// Whether inner_layers lets LAYER records of layer number l (index + 1) be
// printed; 644001 for an inner_layers value that has no meaning.
int zomt_layer_printable(int l, bool *printable);
const char *zomt_text_alignment(int code);
const char *zomt_mirror_keyword(int code);

// ---- PACKAGES (tav_zomt_pkgs.cpp) ---------------------------------------------------------------
int zomt_write_packages();

// ---- geometry (tav_zomt_geom.cpp) -----------------------------------------------------------------
enum {
  ZOMT_PRIM_ROUND = 0, ZOMT_PRIM_CIRCLE = 1, ZOMT_PRIM_BLOCK = 2, ZOMT_PRIM_TRACK = 3,
  ZOMT_PRIM_LINE = 4, ZOMT_PRIM_POLYGON = 5, ZOMT_PRIM_TEXT = 6, ZOMT_PRIM_UNSUPPORTED = 7
};
struct zomt_primitive_struc {
  int type = ZOMT_PRIM_UNSUPPORTED;
  int x = 0, y = 0;               // ROUND, CIRCLE: centre; BLOCK: lower-left corner; TEXT: position
  int r = 0, r2 = 0;              // ROUND radius; CIRCLE outer and inner radii
  int w = 0, h = 0;               // BLOCK
  int width = 0;                  // TRACK, LINE, POLYGON: width x 2 plus a flag bit
  std::vector<zomt_point_struc> pts;
  int font = 0, align = 0, mirror = 0;   // TEXT
  double angle = 0;
  std::string text;               // TEXT; unsupported: "O" or "S"
};
using zomt_primitive_list = std::vector<zomt_primitive_struc>;
int zomt_symbol_to_contour(int sym_type, int sym, int orient, int x, int y, zomt_primitive_struc *prim);
int zomt_shape_to_primitives(const mat_shape_struc *shape, zomt_primitive_list &list, bool outline);
int zomt_feature_to_primitives(const dml_feat_struc *f, zomt_primitive_list &list);
int zomt_surface_to_primitives(const mat_cont_struc *cont, zomt_primitive_list &list, int w);
int zomt_poly_to_points(const mat_cont_struc *poly, std::vector<zomt_point_struc> &pts);
int zomt_arc_to_points(int xs, int ys, int xe, int ye, int xc, int yc, int cw, std::vector<zomt_point_struc> &pts);
int zomt_text_to_primitives(const dml_feat_struc *f, zomt_primitive_list &list);
int zomt_shape_width(const mat_shape_struc *shape);
// The box as one closed POLYGON.
int zomt_limits_to_primitives(int xmin, int ymin, int xmax, int ymax, zomt_primitive_list &list);
// Prints one LAYER record: nothing for an empty list or a layer that
// inner_layers leaves out; coordinates (x - x0, y - y0) scaled.
int zomt_print_layer_record(int n, int l, zomt_primitive_list &list, int x0, int y0, const char *terminator,
                            bool *printed = nullptr);

} // namespace zomt
