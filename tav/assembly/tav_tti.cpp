// TTI pieces of the IPC-D-356 writer's .f04 file: the table of the step's
// board layers with their TTI codes, the tail behind column 80 of test and
// tooling records, and the "C$T" shape records that end the file. The
// records themselves and the file are tav_net.cpp's.
#include <cstdio>

#include "assembly/tav_net_int.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"

namespace {

#define TTI_CHECK(expr) GEN_CHECK(expr, TTI_ERR_INTERNAL)

// Entry 0 stays zero and never matches a real layer; entries 1..count are
// the board layers in list order.
struct tti_layer_struc {
  int lyr_id;
  int code;   // TTI layer code
  int side;   // DML_SIDE_*
};
struct tti_layer_table_struc {
  tti_layer_struc entry[NET_MAX_LAYERS + 1];
  int count;
} tti_layers;

// Layer codes by side and type.
struct tti_code_row {
  int side, type_mask, code;
};
const tti_code_row tti_codes[] = {
    {DML_SIDE_TOP, -1, 1},
    {DML_SIDE_BOTTOM, -1, 0},
    {DML_SIDE_INNER, DML_LYR_SIGNAL | DML_LYR_MIXED, 27},
    {DML_SIDE_INNER, DML_LYR_POWER_GROUND, 3},
    {DML_SIDE_NONE, -1, 0},
};

int tti_find_layer(int lyr_id, int *index, int *code) {
  for (int i = 0; i <= tti_layers.count; i++)
    if (tti_layers.entry[i].lyr_id == lyr_id && lyr_id != 0) {
      *index = i;
      *code = tti_layers.entry[i].code;
      return 0;
    }
  return TTI_ERR_INTERNAL;
}

int tti_find_layer_by_second_id(int side, int *index, int *code) {
  for (int i = 1; i <= tti_layers.count; i++)
    if (tti_layers.entry[i].side == side) {
      *index = i;
      *code = tti_layers.entry[i].code;
      return 0;
    }
  return TTI_ERR_INTERNAL;
}

// Letter and number of a feature: "C" for a round symbol, else "R"; the D-code.
void tti_feature_letter(const dml_feat_struc &f, char *letter, int *number) {
  *letter = f.flags.sym_type == DML_F_SYM_ROUND ? 'C' : 'R';
  *number = (int)f.flags.dcode;
}

} // namespace

int tti_write_layers(int stpid) {
  tti_layers = tti_layer_table_struc{};
  std::vector<net_board_layer_struc> layers;
  GEN_TRY(net_board_layers(stpid, layers, TTI_ERR_LAYERS, TTI_ERR_INTERNAL));
  for (const net_board_layer_struc &l : layers) {
    const tti_code_row *row = nullptr;
    for (const tti_code_row &r : tti_codes)
      if (r.side == l.side && (r.type_mask == -1 || (r.type_mask & l.type))) row = row ? row : &r;
    if (!row) return gen__log_internal("layer side & 0", __FILE__, __LINE__, TTI_ERR_INTERNAL);
    tti_layer_struc &e = tti_layers.entry[++tti_layers.count];
    e.lyr_id = l.lyr_id;
    e.code = row->code;
    e.side = l.side;
  }
  return 0;
}

int tti_format_point(const net_point &point, int tooling, std::string &tail) {
  int side = 0;
  switch (point.side) {
  case DML_NET_BOTH:
  case DML_NET_TOP: side = DML_SIDE_TOP; break;
  case DML_NET_BOTTOM: side = DML_SIDE_BOTTOM; break;
  default: return gen__log_internal("point->side & 0", __FILE__, __LINE__, TTI_ERR_INTERNAL);
  }
  int index = 0, code = 0;
  int status = tti_find_layer_by_second_id(side, &index, &code);
  if (status) return status;
  char letter = 'R';
  int number = 0;
  if (point.lyr_id != -1 && point.feat_num != -1) {
    dml_feat_struc f{};
    GEN_TRY(dml__f_get_fn(point.lyr_id, point.feat_num, &f, __FILE__, __LINE__));
    tti_feature_letter(f, &letter, &number);
    dml__f_free(&f, 1);
  }
  // ":<T|D><number>:<letter>:<layer>:<code>:<layer>"
  char text[96], *p = text;
  *p++ = ':';
  *p++ = tooling ? 'T' : 'D';
  p = net_put_int(p, number, ':');
  *p++ = letter;
  *p++ = ':';
  p = net_put_int(p, index, ':');
  p = net_put_int(p, code, ':');
  p = net_put_int(p, index);
  tail.assign(text, (size_t)(p - text));
  return 0;
}

int tti_write_nets(net_sink &out, int stpid, int netid, const net_params_struc &params) {
  TTI_CHECK(params.units == TAV_UNITS_INCH);
  int resolution = 0, num_nets = 0, key = 0;
  GEN_TRY(dml__net_raster_resolution_for_step(stpid, &resolution));
  GEN_TRY(dml__net_count_nets(netid, &num_nets));
  GEN_TRY(dml__net_get_type(netid, &key));
  int shapes_netid = -1;   // the step's netlist of the key, whose shapes are walked
  GEN_TRY(dml__net_key2netid(stpid, key, &shapes_netid));
  for (int i = 0; i < num_nets; i++) {
    GEN_TRY(net_for_each_pad(shapes_netid, i, [&](int lyr_id, const dml_feat_struc &f) {
      int index = 0, code = 0;
      int status = tti_find_layer(lyr_id, &index, &code);
      if (status) return status;
      char letter = 'R';
      int number = 0, size = 0;
      tti_feature_letter(f, &letter, &number);
      GEN_TRY(net_pad_size(f, &size));
      // A pad is its centre, given as both ends of the shape.
      int x = net_tenth_mils(f.x), y = net_tenth_mils(f.y), s = net_tenth_mils(size);
      // "C$T<net>:<layer>:<number>:<letter>:X<x1>Y<y1>:X<x2>Y<y2>:<size>:<size>:<code>:<layer>"
      char *line = out.room(160), *p = line;
      std::memcpy(p, "C$T", 3);
      p += 3;
      for (int v : {i, index, number}) p = net_put_int(p, v, ':');
      *p++ = letter;
      for (int k = 0; k < 2; k++) {
        *p++ = ':';
        *p++ = 'X';
        p = net_put_int(p, x, 'Y');
        p = net_put_int(p, y);
      }
      *p++ = ':';
      for (int v : {s, s, code}) p = net_put_int(p, v, ':');
      p = net_put_int(p, index);
      *p++ = '\r';
      *p++ = '\n';
      out.done((size_t)(p - line));
      return out.failed ? TTI_ERR_INTERNAL : 0;
    }));
  }
  return 0;
}
