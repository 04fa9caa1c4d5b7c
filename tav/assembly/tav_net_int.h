// Internals shared by the IPC-D-356 writer (tav_net.cpp) and its parts: the
// numbering record, the chunked output sink, and the entries of the complex
// test points (tav_net_complex.cpp), the TTI pieces (tav_tti.cpp) and the
// NTD file (tav_ntd.cpp). Not an interface of the library.
#pragma once
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dml/dml.h"
#include "dml/dml_eda.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"
#include "tav_out.h"
#include "tav_writer.h"

// Statuses of the writer and its parts.
constexpr int NET_ERR_INTERNAL = 265001;    // failed check, write failure
constexpr int NET_ERR_INCLUDE = 265002;     // include file cannot be opened
constexpr int NET_ERR_STOP = 265004;        // the user stopped the output
constexpr int NET_ERR_POINTER = 212000;     // bad pointer to the point marking helpers
constexpr int TTI_ERR_INTERNAL = 610000;    // TTI: failed check, layer or side the table cannot give
constexpr int TTI_ERR_LAYERS = 610002;      // TTI: more than 100 board layers
constexpr int NTD_ERR_INTERNAL = 309001;    // NTD: failed check, file cannot be opened
constexpr int NTD_ERR_LAYERS = 309003;      // NTD: more than 100 board layers
constexpr int NTD_ERR_UNITS = 309004;       // NTD: numbering other than inch

constexpr int NET_MAX_LAYERS = 100;          // board layers of the TTI and NTD layer tables

// Numbering: fixed width with leading zeros, nf[0] integer and nf[1] decimal digits.
struct net_params_struc {
  int zeroes;
  int units;       // TAV_UNITS_INCH or TAV_UNITS_MM
  int nf[2];
  int reserved[4];
};

// The bytes of one file, gathered and written to it in large chunks.
struct net_sink {
  FILE *fp = nullptr;
  std::vector<char> buf;
  size_t n = 0;
  bool failed = false;
  static constexpr size_t kChunk = 1 << 20;
  // Room for k bytes at the end of what is gathered; done() keeps them.
  char *room(size_t k) {
    if (n + k > buf.size()) buf.resize(std::max(n + k, kChunk + 4096));
    return buf.data() + n;
  }
  void done(size_t k) {
    n += k;
    if (n >= kChunk) flush();
  }
  void put(const char *p, size_t k) {
    std::memcpy(room(k), p, k);
    done(k);
  }
  void put(const std::string &t) { put(t.data(), t.size()); }
  void put(const char *t) { put(t, std::strlen(t)); }
  // Writes what is gathered; false once a write failed.
  bool flush() {
    if (n && !failed && std::fwrite(buf.data(), 1, n, fp) != n) failed = true;
    if (std::ferror(fp)) failed = true;
    n = 0;
    return !failed;
  }
};

// A length in database units as a count of 0.0001 inch, rounded half away from zero.
int net_tenth_mils(int value);
// Appends the decimal digits of v (with '-' when negative) at p, then c
// unless it is 0; returns the end. Room for 12 bytes is the caller's.
inline char *net_put_int(char *p, int v, char c = 0) {
  p = std::to_chars(p, p + 11, v).ptr;
  if (c) *p++ = c;
  return p;
}
// The size of a pad for the TTI and NTD shape lines: the symbol's size word
// for a round or square symbol, the larger side of its box for a library symbol.
int net_pad_size(const dml_feat_struc &f, int *size);

// ---- complex test points (tav_net_complex.cpp) ------------------------------------------------
// One point of the netlist resolved into the records to write: points[j]
// with size flag size_flag[j]; every record takes drill_index_test.
struct net_complex_out_struc {
  const net_point *points = nullptr;
  const unsigned char *size_flag = nullptr;
  int count = 0;
  int drill_index_test = 0;
};
// Per file, with the drill-layer analysis: the drill layers of the netlist
// and their pierced map; per net, the drilled points of the net marked.
int net_complex_file_begin(int netid);
int net_complex_net_begin(int netid, int net);
void net_complex_file_end(void);
// Resolves the point pt (first: the point as the netlist gave it) through
// its complex: route A when route_a, else the concentric test chooses route
// B or A. Outer layers first, second. The records are in *res until the
// next call.
int net_complex_resolve(int netid, int net, const net_point &first, const net_point &pt, int first_lyr,
                        int second_lyr, bool route_a, net_complex_out_struc *res);
// The route A reduction of a complex in place, the end point of a list and
// the marking of one member (bad pointers: NET_ERR_INTERNAL, NET_ERR_POINTER).
int net_complex_pad_type(net_point *complex, int count, int first_lyr, int second_lyr, int *new_count);
int net_mark_point_output(int netid, const net_point *first, net_point *point, int smd_index, int index,
                          int *write);
int net_find_smd_point(int netid, const net_point *list, int count, const net_point *first, int *smd_index);

// ---- TTI pieces (tav_tti.cpp) -----------------------------------------------------------------
// Builds the layer table of the step's board layers.
int tti_write_layers(int stpid);
// The tail of a test record (tooling 0) or tooling record (tooling 1), put at column 81.
int tti_format_point(const net_point &point, int tooling, std::string &tail);
// The shape records that end the .f04 file in place of "999".
int tti_write_nets(net_sink &out, int stpid, int netid, const net_params_struc &params);

// ---- NTD file (tav_ntd.cpp) -------------------------------------------------------------------
// The .ntd file of the netlist, through the writer's frame w.
int ntd_write(tav_writer_struc &w, int netid, const tav_out_params_struc *out, const net_params_struc &params);

// ---- shared by TTI and NTD ---------------------------------------------------------------------
// One board layer of the step's layer list (types signal, power_ground and
// mixed, in list order): its layer id, side (DML_SIDE_*) and type.
struct net_board_layer_struc {
  int lyr_id;
  int side;
  int type;
};
// The board layers in order; stops with too_many once more than
// NET_MAX_LAYERS are met, and with internal when a layer of the list has no
// layer in the step.
int net_board_layers(int stpid, std::vector<net_board_layer_struc> &layers, int too_many, int internal);
// Calls fn(layer id, feature) for every pad among the shapes of net `net`
// of the netlist shapes_netid (the step's netlist of the file's key), in the
// order of the shapes, viewed in place; the first non-zero status stops the
// walk and is returned.
template <class F>
int net_for_each_pad(int shapes_netid, int net, F &&fn) {
  const dml_net_shape_f_struc *features = nullptr;
  int count = 0;
  int status = dml__net_view_shapes(shapes_netid, net, &features, &count);
  for (int i = 0; status == 0 && i < count; i++) {
    const dml_net_shape_f_struc &e = features[i];
    dml_feat_struc f{};
    status = dml__fcg_get_f_by_fc(e.lyr_id, e.fc, &f);
    if (status == 0 && f.flags.type == DML_F_TYPE_PAD) status = fn(e.lyr_id, f);
    dml__f_free(&f, 1);
  }
  return status;
}
