// The NTD file of one netlist, written by the IPC-D-356 writer after the
// netlist's .ipc file: comment, units and sort lines, the table of the
// step's board layers, and one "Signal" line per pad of every net, lengths
// in 0.0001 inch. The .ipc file and the export's driver are tav_net.cpp's.
#include <cstdio>

#include "assembly/tav_net_int.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"
#include "vek/vek.h"

namespace {

#define NTD_CHECK(expr) GEN_CHECK(expr, NTD_ERR_INTERNAL)

constexpr size_t NTD_NAME_LEN = 64;   // net names are cut to this

// Layer words by side and type. A board layer whose side is none (neither
// an outer nor an inner layer) is written as "Other".
struct ntd_word_row {
  int side, type_mask;
  const char *word;
};
const ntd_word_row ntd_words[] = {
    {DML_SIDE_TOP, -1, "Component"},
    {DML_SIDE_BOTTOM, -1, "Solder"},
    {DML_SIDE_INNER, DML_LYR_SIGNAL | DML_LYR_MIXED, "Signal"},
    {DML_SIDE_INNER, DML_LYR_POWER_GROUND, "Plane"},
    {DML_SIDE_NONE, -1, "Other"},
};

// The layers of the file: entry k - 1 holds the layer id of NTD layer k.
std::vector<int> ntd_layer_table;

int ntd_find_layer(int lyr_id, int *number) {
  for (size_t k = 0; k < ntd_layer_table.size(); k++)
    if (ntd_layer_table[k] == lyr_id) {
      *number = (int)k + 1;
      return 0;
    }
  return NTD_ERR_INTERNAL;
}

int ntd_write_header(net_sink &out, int stpid) {
  int jobid = -1;
  dml_prop_struc props[] = {{"jobid", &jobid}};
  GEN_TRY(dml__data_getv(stpid, props, 1));
  char job[DML_NAME_LEN + 1] = "", step[DML_NAME_LEN + 1] = "";
  GEN_TRY(dml__data_id2name(jobid, job));
  GEN_TRY(dml__data_id2name(stpid, step));
  out.put("Comment, ");
  out.put(vek__ver_get_win_title("IPC 356 OUTPUT. "));
  out.put("\r\nComment, Job : ");
  out.put(job);
  out.put(" Step : ");
  out.put(step);
  out.put("\r\nUnits,English\r\nSorted,No\r\n");
  return 0;
}

int ntd_write_layers(net_sink &out, int stpid) {
  ntd_layer_table.clear();
  std::vector<net_board_layer_struc> layers;
  GEN_TRY(net_board_layers(stpid, layers, NTD_ERR_LAYERS, NTD_ERR_INTERNAL));
  for (const net_board_layer_struc &l : layers) {
    const char *word = nullptr;
    for (const ntd_word_row &r : ntd_words)
      if (!word && r.side == l.side && (r.type_mask == -1 || (r.type_mask & l.type))) word = r.word;
    if (!word) return gen__log_internal("layer side & 0", __FILE__, __LINE__, NTD_ERR_INTERNAL);
    ntd_layer_table.push_back(l.lyr_id);
    char line[64];
    int n = std::snprintf(line, sizeof line, "Layer,%d,%s\r\n", (int)ntd_layer_table.size(), word);
    out.put(line, (size_t)n);
  }
  return 0;
}

// The net's name as a field: cut to 64 characters (a logged check) and
// without the comma that would end the field.
std::string ntd_net_name(const char *name) {
  std::string s = name ? name : "";
  if (s.size() > NTD_NAME_LEN) {
    gen__log_internal("strlen(net_name) <= 64", __FILE__, __LINE__, NTD_ERR_INTERNAL);
    s.resize(NTD_NAME_LEN);
  }
  if (s.find(',') != std::string::npos) {
    tav_writer_log("WARNING", GEN_MSG("tav_ntd", 200, "comma in net name written as '_' - %s"), s.c_str());
    for (char &c : s)
      if (c == ',') c = '_';
  }
  return s;
}

int ntd_write_signals(net_sink &out, int stpid, int netid, const net_params_struc &params) {
  if (params.units != TAV_UNITS_INCH)
    return gen__log_internal("out.units == TAV_UNITS_INCH", __FILE__, __LINE__, NTD_ERR_UNITS);
  int num_nets = 0, key = 0, resolution = 0;
  GEN_TRY(dml__net_count_nets(netid, &num_nets));
  GEN_TRY(dml__net_get_type(netid, &key));
  int shapes_netid = -1;   // the step's netlist of the key, whose shapes are walked
  GEN_TRY(dml__net_key2netid(stpid, key, &shapes_netid));
  GEN_TRY(dml__net_raster_resolution_for_step(stpid, &resolution));
  for (int i = 0; i < num_nets; i++) {
    const char *raw = nullptr;
    GEN_TRY(dml__net_get_name(netid, i, &raw));
    std::string name = ntd_net_name(raw);
    GEN_TRY(net_for_each_pad(shapes_netid, i, [&](int lyr_id, const dml_feat_struc &f) {
      int number = 0, size = 0;
      int status = ntd_find_layer(lyr_id, &number);
      if (status) return status;
      GEN_TRY(net_pad_size(f, &size));
      // "Signal,<name>,x1,y1,x2,y2,<layer>,<size>": a pad's centre is both ends.
      int x = net_tenth_mils(f.x), y = net_tenth_mils(f.y);
      char *line = out.room(name.size() + 96), *p = line;
      std::memcpy(p, "Signal,", 7);
      p += 7;
      std::memcpy(p, name.data(), name.size());
      p += name.size();
      *p++ = ',';
      for (int v : {x, y, x, y, number}) p = net_put_int(p, v, ',');
      p = net_put_int(p, net_tenth_mils(size));
      *p++ = '\r';
      *p++ = '\n';
      out.done((size_t)(p - line));
      return out.failed ? NTD_ERR_INTERNAL : 0;
    }));
  }
  return 0;
}

} // namespace

int ntd_write(tav_writer_struc &w, int netid, const tav_out_params_struc *out, const net_params_struc &params) {
  NTD_CHECK(out);
  if (params.units != TAV_UNITS_INCH)
    return gen__log_internal("ntd_out.units == TAV_UNITS_INCH", __FILE__, __LINE__, NTD_ERR_UNITS);
  char name[DML_NAME_LEN + 1] = "";
  dml_prop_struc props[] = {{"name", name}};
  GEN_TRY(dml__data_getv(netid, props, 1));
  std::string path;
  FILE *fp = nullptr;
  if (tav_writer_path(w, out, name, ".ntd", path) != 0 || tav_writer_open_path(w, path, true, &fp) != 0) {
    tav_writer_log("ERROR", GEN_MSG("tav_ntd", 127, "unable to open file - %s"), path.c_str());
    return NTD_ERR_INTERNAL;
  }
  // A failure from here on leaves the file open: the frame removes it.
  net_sink sink;
  sink.fp = fp;
  GEN_TRY(ntd_write_header(sink, out->stpid));
  GEN_TRY(ntd_write_layers(sink, out->stpid));
  GEN_TRY(ntd_write_signals(sink, out->stpid, netid, params));
  NTD_CHECK(sink.flush());
  if (tav_writer_close(w, &fp, true) != 0) return NTD_ERR_INTERNAL;
  return 0;
}
