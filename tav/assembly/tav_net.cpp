// IPC-D-356 netlist writer (module tav_net): the three exports and their
// common body, one file per selected netlist with the include-file copy, the
// header, the long-name table, the test and tooling records (laid out by the
// record codec readers/ipc356.h, which the netlist reader shares) and the end
// record, inside the writer frame; the board-layer walk and pad sizes that
// the TTI and NTD parts share. Complex test points, the TTI pieces and the
// NTD file are tav_net_complex.cpp, tav_tti.cpp and tav_ntd.cpp.
#include "assembly/tav_net.h"
#include "assembly/tav_net_int.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "dml/dml.h"
#include "dml/dml_eda.h"
#include "dml/dml_feat.h"
#include "dml/dml_fsym.h"
#include "gen/gen.h"
#include "halvern/halvern.h"
#include "readers/ipc356.h"
#include "tav_formats.h"
#include "tav_out.h"
#include "tav_writer.h"
#include "vek/vek.h"

namespace {

#define NET_CHECK(expr) GEN_CHECK(expr, NET_ERR_INTERNAL)

constexpr int NET_SHORT_NAME_LEN = ipc356::kShortNameLen;
constexpr int NET_RECORD_LEN = ipc356::kRecordLen;
constexpr int NET_RADIUS_LIMIT = 1000 * TAV_DB_PER_MIL;   // radii are below an inch

// The frame of the running export.
tav_writer_struc net_frame = {"tav_net", NET_ERR_INTERNAL, NET_ERR_STOP, nullptr, 0, 0, {}};

// Output selector of net_write.
enum { NET_OUT_IPC = 0, NET_OUT_NTD = 1, NET_OUT_TTI = 2 };

// Writer state of one file.
struct ipc_out_struc {
  net_params_struc params;
  net_params_struc dim_params;   // sizes: 0.4 in inches, 1.3 in millimetres
  tav_out_params_struc out;
};

// ---- number format ----------------------------------------------------------------------
ipc356::numbering net_numbering(const net_params_struc &p) {
  ipc356::numbering n;
  n.units = p.units == TAV_UNITS_INCH ? 0 : 1;
  n.nf[0] = p.nf[0];
  n.nf[1] = p.nf[1];
  return n;
}

// Logs a number the record codec could not write; the writer's status.
int net_number_failed(int result, double f) {
  if (result == ipc356::NUM_OVER_FIELD) {
    gen__log_internal("f < pow10[nf[0]]", __FILE__, __LINE__, NET_ERR_INTERNAL);
    gen__log_write_severity("ERROR", GEN_MSG("tav_net", 1366, "coordinate - %f, out of range for numbering format"), f);
  } else if (result == ipc356::NUM_OVER_INT) {
    gen__log_internal("f * pow10[nf[1]] < 2147483647.0", __FILE__, __LINE__, NET_ERR_INTERNAL);
    gen__log_write_severity("ERROR", GEN_MSG("tav_net", 1372, "coordinate - %f, out of range for numbering format"), f);
  } else {
    gen__log_internal("record field", __FILE__, __LINE__, NET_ERR_INTERNAL);
  }
  return NET_ERR_INTERNAL;
}

// ---- records --------------------------------------------------------------------------------
const std::string net_no_tail;   // the tail of a record of a plain IPC-D-356 file
// Formats r with the record codec and writes it with its tail. A hole whose
// leading digits are not zero does not fit its field: it is written as the
// largest value the field holds, with a warning.
// Inline: it is the body of the loop over a netlist's points.
[[gnu::always_inline]] inline int net_write_record(net_sink &out, const ipc356::record &r, const ipc_out_struc &ipc,
                                                   const std::string &tail) {
  // Formatted where it is gathered; kept only when complete. The line ends
  // in CR LF as the output stream ends it.
  char *line = out.room(NET_RECORD_LEN + tail.size() + 2);
  std::string cut;
  double f = 0;
  int s = ipc356::format_record(r, net_numbering(ipc.params), line, &cut, &f);
  if (!cut.empty())
    tav_writer_log("WARNING", GEN_MSG("tav_net", 1380, "hole diameter %s too large for its field, written as %s"),
                   cut.c_str(), "9999");
  if (s) return net_number_failed(s, f);
  size_t k = NET_RECORD_LEN;
  if (!tail.empty()) {
    std::memcpy(line + k, tail.data(), tail.size());
    k += tail.size();
  }
  if (line[k - 1] != '\r') line[k++] = '\r';
  line[k++] = '\n';
  out.done(k);
  return out.failed ? NET_ERR_INTERNAL : 0;
}

// r holds the net's name (the record of the net's points, reused point by point).
[[gnu::always_inline]] inline int net_write_point_record(ipc356::record &r, net_sink &out, const ipc_out_struc &ipc,
                                                         const net_point &pt, int copper_layers, int size_flag,
                                                         int drill_index_test, int offset_flag, int out_type) {
  NET_CHECK(r.name.size() <= NET_SHORT_NAME_LEN);
  NET_CHECK(pt.radius >= 0 && pt.radius < NET_RADIUS_LIMIT);
  bool drilled = pt.radius != 0;
  if (drill_index_test && (pt.flags & DML_NET_F_DRILL_LYR) == 0) drilled = false;
  r.comment = (pt.flags & DML_NET_F_COMMENT) != 0;
  r.kind = drilled && pt.height == 0 ? '1' : '2';
  const char *type = "";
  if ((pt.flags & DML_NET_F_VIA) && pt.height == 0) type = "VIA";
  else if (pt.flags & DML_NET_F_FIDUCIAL) type = "FIDIC";
  else if (pt.flags & DML_NET_F_TEST) type = "TEST";
  if (r.type != type) r.type = type;
  r.mid = (pt.flags & DML_NET_F_MID) != 0;
  r.drilled = drilled;
  r.hole = 2 * pt.radius;
  r.plated = true;
  switch (pt.side) {
  case DML_NET_BOTH: r.access = 0; break;
  case DML_NET_TOP: r.access = 1; break;
  case DML_NET_BOTTOM:
    NET_CHECK(copper_layers >= 0 && copper_layers <= 99);
    r.access = copper_layers;
    break;
  default: return NET_ERR_INTERNAL;
  }
  r.x = pt.x;
  r.y = pt.y;
  if (offset_flag) {
    r.x += pt.dx;
    r.y += pt.dy;
  }
  r.has_size = pt.radius == 0 || size_flag;
  r.width = r.height = 0;
  if (r.has_size) {
    r.width = pt.radius && !pt.width ? 2 * pt.radius : pt.width;
    r.height = pt.height;
  }
  r.mask = pt.flags & DML_NET_F_MASK;
  if (out_type != NET_OUT_TTI) return net_write_record(out, r, ipc, net_no_tail);
  std::string tail;
  GEN_TRY(tti_format_point(pt, 0, tail));
  return net_write_record(out, r, ipc, tail);
}

int net_write_other_record(net_sink &out, const ipc_out_struc &ipc, const net_point &pt, int out_type) {
  NET_CHECK(pt.radius != 0);
  NET_CHECK(pt.radius > 0 && pt.radius < NET_RADIUS_LIMIT);
  ipc356::record r;
  r.comment = (pt.flags & DML_NET_F_COMMENT) != 0;
  r.tooling = true;
  r.name = "N/C";
  r.drilled = true;
  r.hole = 2 * pt.radius;
  r.plated = (pt.flags & DML_NET_F_PLATED) != 0;
  r.access = 0;
  r.x = pt.x;
  r.y = pt.y;
  std::string tail;
  if (out_type == NET_OUT_TTI) GEN_TRY(tti_format_point(pt, 1, tail));
  return net_write_record(out, r, ipc, tail);
}

// ---- header and name table ------------------------------------------------------------------
int net_copy_include(net_sink &fp, const tav_out_params_struc &out) {
  const char *path = out.include_file;
  if (!out.use_include_file || !path[0]) return 0;
  int64_t size = gen__fs_file_size(path);
  FILE *in = size >= 0 ? gen__fs_fopen(path, "r", __FILE__, __LINE__) : nullptr;
  if (!in) {
    gen__log_write_severity("ERROR", GEN_MSG("tav_net", 908, "Unable to open include file - %s"), path);
    return NET_ERR_INCLUDE;
  }
  if (size == 0) {
    gen__fs_fclose(in, __FILE__, __LINE__);
    return 0;
  }
  std::string bytes((size_t)size, '\0');
  size_t got = std::fread(bytes.data(), 1, bytes.size(), in);
  gen__fs_fclose(in, __FILE__, __LINE__);
  if (got != bytes.size()) {
    gen__log_write_severity("ERROR", GEN_MSG("tav_net", 918, "unable to read file - %s"), path);
    return NET_ERR_INTERNAL;
  }
  fp.put(bytes);
  fp.put("\n", 1);
  if (!fp.flush()) {
    gen__log_write_severity("ERROR", GEN_MSG("tav_net", 926, "Error while writing to output file"));
    return NET_ERR_INTERNAL;
  }
  return 0;
}

// Its lines end in CR LF as the output stream ends them (the include file is
// copied as it is and the stream ends its lines).
int net_write_header(net_sink &fp, const ipc_out_struc &ipc, int out_type) {
  GEN_TRY(net_copy_include(fp, ipc.out));
  if (out_type == NET_OUT_TTI) fp.put("C$4\r\n");
  if (ipc.params.units != TAV_UNITS_INCH && ipc.params.units != TAV_UNITS_MM)
    return gen__log_internal("params.units & 0", __FILE__, __LINE__, NET_ERR_INTERNAL);
  fp.put(ipc356::units_line(ipc.params.units == TAV_UNITS_INCH ? 0 : 1));
  fp.put("\r\n", 2);
  const char *title = vek__ver_get_win_title(out_type == NET_OUT_TTI ? "TTI OUTPUT. " : "IPC 356 OUTPUT. ");
  fp.put("C   \r\nC   ");
  fp.put(title);
  fp.put(" \r\nC\r\n");
  return 0;
}

int net_write_name_table(net_sink &fp, const dml_net_name_tab_struc *tab, int count) {
  // The long name starts at column 20; a longer one than the record holds is
  // cut at column 80, and a cut name that another net already has ends in
  // "~<n>" instead, so that every net keeps a name of its own.
  const size_t room = NET_RECORD_LEN - 19;
  std::set<std::string> written;
  for (int i = 0; i < count; i++) {
    NET_CHECK(tab[i].long_name && tab[i].short_name);
    if (tab[i].short_name == tab[i].long_name) continue;   // the name itself: not shortened
    size_t lng = std::strlen(tab[i].long_name), shrt = std::strlen(tab[i].short_name);
    if (shrt >= lng) continue;
    written.insert(tab[i].long_name);
  }
  for (int i = 0; i < count; i++) {
    if (tab[i].short_name == tab[i].long_name) continue;
    size_t lng = std::strlen(tab[i].long_name), shrt = std::strlen(tab[i].short_name);
    if (shrt >= lng) continue;
    std::string name(tab[i].long_name);
    if (name.size() > room) {
      std::string cut = name.substr(0, room);
      for (int n = 1; written.count(cut); n++) {
        std::string tag = "~" + std::to_string(n);
        cut = name.substr(0, room - tag.size()) + tag;
      }
      written.insert(cut);
      tav_writer_log("WARNING", GEN_MSG("tav_net", 1390, "net name cut to %d characters - %s"), (int)room, tab[i].long_name);
      name = cut;
    }
    fp.put(ipc356::format_name_line(tab[i].short_name, name));
    fp.put("\n", 1);
  }
  return 0;
}

// ---- one file -------------------------------------------------------------------------------
// What net_write_file holds and releases on every return.
struct net_file_state {
  FILE *fp = nullptr;
  net_sink out;
  int netid = -1;
  dml_net_name_tab_struc *tab = nullptr;
  dml_net_tools_struc *tools = nullptr;
  net_point *tooling = nullptr;
  long points = 0;   // net points written
  int depth = gen__com_progress_depth();
  int finish(int status) {
    net_complex_file_end();   // the drill layers of the analysis and the layers of the complex queries
    if (tooling) gen__mem_free(tooling, 1, __FILE__, __LINE__);
    tooling = nullptr;
    // A complete file takes its name; a failed one is the frame's to remove.
    if (!status && tav_writer_close(net_frame, &fp, true) != 0) status = NET_ERR_INTERNAL;
    fp = nullptr;
    if (tab) dml__net_free_short_names(tab);
    tab = nullptr;
    if (tools) dml__net_free_tools(tools);
    tools = nullptr;
    while (gen__com_progress_depth() > depth) tav_writer_frame_close();
    return status;
  }
};

// The records of one point through its complex (the records themselves as any other).
int net_write_complex(ipc356::record &r, net_file_state &fs, const ipc_out_struc &ipc, int net,
                      const net_point &first, const net_point &pt, int copper_layers, int first_lyr, int second_lyr,
                      bool route_a, int offset, int out_type) {
  net_complex_out_struc res;
  GEN_TRY(net_complex_resolve(fs.netid, net, first, pt, first_lyr, second_lyr, route_a, &res));
  for (int j = 0; j < res.count; j++)
    GEN_TRY(net_write_point_record(r, fs.out, ipc, res.points[j], copper_layers, res.size_flag[j],
                                   res.drill_index_test, offset, out_type));
  return 0;
}

// The points of net `net`; view holds them when they were viewed for all nets at once.
int net_write_points(net_file_state &fs, const ipc_out_struc &ipc, int net, const char *short_name, int len,
                     int copper_layers, int first, int second, int out_type, const dml_net_view_struc *view) {
  const tav_out_params_struc &out = ipc.out;
  bool analysis = (out.net_options & TAV_OUT_NET_DRILL_LYRS) != 0;
  bool complex = (out.net_options & TAV_OUT_NET_COMPLEX) != 0;
  int offset = (out.net_options & TAV_OUT_NET_OFFSETS) ? 1 : 0;
  // The points are viewed, not copied one by one; writing them changes no netlist.
  const net_point *points = view ? view->points : nullptr;
  int count = view ? view->count : 0;
  if (!view) GEN_TRY(dml__net_view_points(fs.netid, net, &points, &count));
  // The annular-ring lookup and the complexes read the netlist again: keep a copy of the points then.
  std::vector<net_point> copy;
  if (out.net_ar_drill_limit > 0 || analysis || complex) {
    copy.assign(points, points + count);
    points = copy.data();
  }
  ipc356::record r;
  r.name.assign(short_name, (size_t)len);
  for (int i = 0; i < count; i++) {
    const net_point &first_copy = points[i];
    net_point pt = first_copy;
    fs.points++;
    if (complex) {
      GEN_TRY(net_write_complex(r, fs, ipc, net, first_copy, pt, copper_layers, first, second, true, offset, out_type));
      continue;
    }
    if (out.net_ar_drill_limit > 0 && pt.side == DML_NET_BOTH && 2 * pt.radius > out.net_ar_drill_limit)
      GEN_TRY(dml__net_get_ar_pt(fs.netid, net, &pt, first, second));
    if (out.net_options & TAV_OUT_NET_FINISHED) GEN_TRY(dml__net_drilled_to_finished(fs.tools, &pt));
    if (analysis) {
      GEN_TRY(net_write_complex(r, fs, ipc, net, first_copy, pt, copper_layers, first, second, false, offset, out_type));
      continue;
    }
    GEN_TRY(net_write_point_record(r, fs.out, ipc, pt, copper_layers, 0, 0, offset, out_type));
  }
  return 0;
}

int net_write_tooling(net_file_state &fs, const ipc_out_struc &ipc, int out_type) {
  char mode[32] = "1";
  int found = 0;
  gen__cfg_get("out_356_tooling_mode", mode, sizeof mode, &found);
  if (found && std::atoi(mode) == 2) {
    int count = 0;
    GEN_TRY(dml__net_create_array_of_tooling(fs.netid, &fs.tooling, &count));
    for (int i = 0; i < count; i++) GEN_TRY(net_write_other_record(fs.out, ipc, fs.tooling[i], out_type));
    return 0;
  }
  int cursor = 0;
  for (;;) {
    net_point pt{};
    int more = 0;
    GEN_TRY(dml__net_get_next_tool(fs.netid, &cursor, &pt, &more));
    if (!more) return 0;
    GEN_TRY(net_write_other_record(fs.out, ipc, pt, out_type));
  }
}

int net_write_file_body(net_file_state &fs, const tav_out_params_struc *out, const net_params_struc &params,
                        const char *dir_path, const char *prefix, const char *suffix, int copper_layers,
                        int out_type) {
  int type = -1;
  char name[DML_NAME_LEN + 1] = "";
  dml_prop_struc props[] = {{"type", &type}, {"name", name}};
  GEN_TRY(dml__data_getv(fs.netid, props, 2));
  NET_CHECK(type == DML_ENT_TYPE_NET);
  int num_nets = 0;
  GEN_TRY(dml__net_count_nets(fs.netid, &num_nets));

  (void)dir_path, (void)prefix, (void)suffix;   // the frame takes them from the record
  std::string path;
  GEN_TRY(tav_writer_path(net_frame, out, name, out_type == NET_OUT_TTI ? ".f04" : ".ipc", path));
  // A file that cannot be opened is the frame's user error (naming a missing folder).
  GEN_TRY(tav_writer_open_path(net_frame, path, true, &fs.fp));
  fs.out.fp = fs.fp;
  if (out_type == NET_OUT_TTI) GEN_TRY(tti_write_layers(out->stpid));
  if (out->net_options & TAV_OUT_NET_FINISHED) GEN_TRY(dml__net_get_tools(fs.netid, &fs.tools));

  ipc_out_struc ipc;
  ipc.params = params;
  ipc.dim_params = params;
  ipc.dim_params.nf[0] = params.units != TAV_UNITS_INCH ? 1 : 0;
  ipc.dim_params.nf[1] = params.units != TAV_UNITS_INCH ? 3 : 4;
  ipc.out = *out;
  bool analysis = (out->net_options & TAV_OUT_NET_DRILL_LYRS) != 0;

  int first = -1, second = -1;
  if ((out->net_options & TAV_OUT_NET_COMPLEX) || out->net_ar_drill_limit > 0 || analysis) {
    GEN_TRY(dml__net_get_external_ids(fs.netid, &first, &second));
    if (first != -1) GEN_TRY(dml__f_read(first, 0));
    if (second != -1) GEN_TRY(dml__f_read(second, 0));
  }

  GEN_TRY(net_write_header(fs.out, ipc, out_type));
  GEN_TRY(dml__net_get_short_names(fs.netid, "NNAME", NET_SHORT_NAME_LEN, &fs.tab));
  GEN_TRY(net_write_name_table(fs.out, fs.tab, num_nets));

  if (analysis) GEN_TRY(net_complex_file_begin(fs.netid));

  // Without the annular-ring lookup and the complexes nothing reads the
  // netlist while its points are written: they are viewed for all nets at once.
  std::vector<dml_net_view_struc> views;
  bool reads_again = out->net_ar_drill_limit > 0 || analysis || (out->net_options & TAV_OUT_NET_COMPLEX);
  if (!reads_again && num_nets > 0) {
    views.resize((size_t)num_nets);
    GEN_TRY(dml__net_view_nets(fs.netid, 0, num_nets, views.data()));
  }

  GEN_TRY(tav_writer_frame(net_frame, "IPC ...", num_nets > 0 ? num_nets : 1));
  for (int i = 0; i < num_nets; i++) {
    const char *short_name = fs.tab[i].short_name;
    NET_CHECK(short_name && fs.tab[i].short_len >= 0);
    size_t len = (size_t)fs.tab[i].short_len;
    NET_CHECK(len <= NET_SHORT_NAME_LEN);
    if (analysis) GEN_TRY(net_complex_net_begin(fs.netid, i));
    if (i + 8 < num_nets) {   // each net's name and points lie apart: fetched ahead
      __builtin_prefetch(fs.tab[i + 8].short_name);
      if (!views.empty()) {
        const dml_net_view_struc &v = views[(size_t)i + 8];
        tav_writer_read_ahead(v.points, v.count, sizeof(net_point));
      }
    }
    GEN_TRY(net_write_points(fs, ipc, i, short_name, (int)len, copper_layers, first, second, out_type,
                             views.empty() ? nullptr : &views[(size_t)i]));
    GEN_TRY(tav_writer_step_done(net_frame, "IPC ...", 1));
  }
  if (fs.points == 0) {
    char step_name[DML_NAME_LEN + 1] = "";
    GEN_TRY(dml__data_id2name(out->stpid, step_name));
    tav_writer_log("WARNING", "No net point in netlist %s of step %s - %s holds no net records", name, step_name,
                   path.c_str());
  }
  GEN_TRY(net_write_tooling(fs, ipc, out_type));
  if (out_type == NET_OUT_TTI) {
    GEN_TRY(tti_write_nets(fs.out, out->stpid, fs.netid, ipc.params));
  } else {
    fs.out.put("999\r\n");
  }
  NET_CHECK(fs.out.flush());
  return 0;
}

int net_write_file(int netid, const tav_out_params_struc *out, const net_params_struc &params,
                   const char *dir_path, const char *prefix, const char *suffix, int copper_layers, int out_type) {
  net_file_state fs;
  fs.netid = netid;
  int status = net_write_file_body(fs, out, params, dir_path, prefix, suffix, copper_layers, out_type);
  return fs.finish(status);
}

// ---- driver ------------------------------------------------------------------------------------
bool net_format_ok(int format, int out_type) {
  if (format == TAV_FORMAT_IPC356 || format == TAV_FORMAT_TTI) return true;
  return out_type == NET_OUT_NTD && (format == TAV_FORMAT_NTD || format == TAV_FORMAT_NTDIPC356);
}

int net_write_keys(const tav_out_params_struc *out, int out_type, const net_params_struc &params, const char *prefix,
                   const char *suffix) {
  int lst = -1;
  dml_prop_struc props[] = {{"job_lstid", &lst}};
  GEN_TRY(dml__data_getv(out->stpid, props, 1));
  int copper = 0;
  GEN_TRY(dml__lst_lyr_num(lst, nullptr, DML_LYR_COPPER, DML_CTX_BOARD, 7, &copper));
  for (int k = 0; k < DML_NET_NUM_KEYS; k++) {
    if (!(out->net_types & (1 << k))) continue;
    const char *type_name = dml__net_type2name(k);
    int netid = -1, active = 0;
    GEN_TRY(dml__net_key2netid(out->stpid, k, &netid));
    GEN_TRY(dml__net_is_active(netid, &active));
    if (!active) {
      tav_writer_log("WARNING", GEN_MSG("tav_net", 273, "Netlist does not exist - %s"), type_name);
      continue;
    }
    std::string title = std::string(gen__nls_nlst(GEN_MSG("tav_net", 198, "Translating - "))) + type_name;
    if (title.size() > 199) title.resize(199);
    gen__com_progress_title(title.c_str());
    int type = -1;
    dml_prop_struc tp[] = {{"type", &type}};
    GEN_TRY(dml__data_getv(netid, tp, 1));
    NET_CHECK(type == DML_ENT_TYPE_NET);
    // A stop at either step ends the export once the step's file is done.
    int stop = 0;
    GEN_TRY(gen__com_progress_step_open("IPC ...", 1, 0, __FILE__, __LINE__, &stop));
    int status = net_write_file(netid, out, params, out->dir_path, prefix, suffix, copper, out_type);
    tav_writer_step_close();
    GEN_TRY(status);
    if (out_type == NET_OUT_NTD) {
      int stop2 = 0;
      GEN_TRY(gen__com_progress_step_open("IPC ...", 4, 0, __FILE__, __LINE__, &stop2));
      status = ntd_write(net_frame, netid, out, params);
      tav_writer_step_close();
      GEN_TRY(status);
      stop = stop || stop2;
    }
    if (stop) return NET_ERR_STOP;
  }
  return 0;
}

int net_write_body(const tav_out_params_struc *out, int out_type) {
  NET_CHECK(net_format_ok(out->format, out_type));
  char step_name[DML_NAME_LEN + 1];
  GEN_TRY(dml__data_id2name(out->stpid, step_name));
  net_params_struc params{};
  params.zeroes = 0;
  params.units = out->net_units;
  params.nf[0] = out->net_units == TAV_UNITS_MM ? 3 : 2;
  params.nf[1] = out->net_units == TAV_UNITS_MM ? 3 : 4;
  const char *prefix = out->prefix[0] ? out->prefix : nullptr;
  const char *suffix = out->suffix[0] ? out->suffix : nullptr;
  int steps = __builtin_popcount((unsigned)out->net_types & 0xF);
  if (steps < 1) steps = 1;
  if (out_type == NET_OUT_NTD) steps *= 5;
  GEN_TRY(tav_writer_frame(net_frame, "IPC ...", steps));
  return net_write_keys(out, out_type, params, prefix, suffix);
}

int net_write(const tav_out_params_struc *out, int out_type) {
  GEN_TRY(tav_writer_begin(net_frame, out, false));
  return tav_writer_end(net_frame, net_write_body(out, out_type));
}

int net_export(const tav_out_params_struc *out, int out_type) {
  int status = net_write(out, out_type);
  return status ? gen__log_status_check(status, __FILE__, __LINE__) : 0;
}

} // namespace

// ---- shared by the TTI and NTD parts -----------------------------------------------------------
// value / 1000 / 10160 * 10000 is value / 1016, rounded here in whole numbers.
int net_tenth_mils(int value) {
  long long v = value;
  return (int)(v >= 0 ? (v + 508) / 1016 : -((-v + 508) / 1016));
}

int net_pad_size(const dml_feat_struc &f, int *size) {
  *size = f.sym;
  if (f.flags.sym_type != DML_F_SYM_LIB) return 0;
  // A library symbol's size word names the symbol: its box gives the size.
  mat_limits_struc box{};
  GEN_TRY(dml__fsym_limits(DML_F_SYM_LIB, f.sym, &box));
  *size = std::max(box.xmax - box.xmin, box.ymax - box.ymin);
  return 0;
}

int net_board_layers(int stpid, std::vector<net_board_layer_struc> &layers, int too_many, int internal) {
  layers.clear();
  int lst = -1;
  dml_prop_struc props[] = {{"job_lstid", &lst}};
  GEN_TRY(dml__data_getv(stpid, props, 1));
  int cursor = 0;
  for (;;) {
    lst_elem e{};
    int found = 0;
    GEN_TRY(dml__lst_lyr_next(lst, nullptr, DML_LYR_COPPER, DML_CTX_BOARD, -1, &cursor, &e, &found));
    if (!found) return 0;
    if (layers.size() + 1 > (size_t)NET_MAX_LAYERS)
      return gen__log_internal("layer_ind <= 100", __FILE__, __LINE__, too_many);
    net_board_layer_struc l{-1, 0, e.u.lyr.type};
    GEN_TRY(dml__lst_lyr_get_side(lst, e.u.lyr.name, &l.side));
    int exists = 0;
    GEN_TRY(dml__data_exists(DML_ENT_TYPE_LYR, e.u.lyr.name, stpid, 0, &exists, &l.lyr_id));
    if (!exists) return gen__log_internal("exists", __FILE__, __LINE__, internal);
    layers.push_back(l);
  }
}

extern "C" {
int tav__net_write_ipc(const tav_out_params_struc *out) try { return net_export(out, NET_OUT_IPC); } GEN_CATCH(NET_ERR_INTERNAL, NET_ERR_INTERNAL)
int tav__net_write_ntd_ipc(const tav_out_params_struc *out) try { return net_export(out, NET_OUT_NTD); } GEN_CATCH(NET_ERR_INTERNAL, NET_ERR_INTERNAL)
int tav__net_write_tti_ipc_format_4(const tav_out_params_struc *out) try { return net_export(out, NET_OUT_TTI); } GEN_CATCH(NET_ERR_INTERNAL, NET_ERR_INTERNAL)
}
