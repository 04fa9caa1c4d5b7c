// ATF bare-board test file writer (module tav_atf): one file per netlist
// selected in `net_types`, a header of units, fixture tools, drill tools and
// pad sizes, then one block per net of its drilled and surface test points.
// The body fills the tool and size tables the header lists, so it is spooled
// first (writer frame). The module entry atf_write is declared in
// tav_testfiles_int.h.
#include "assembly/tav_testfiles_int.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dml/dml.h"
#include "dml/dml_net.h"
#include "gen/gen.h"
#include "halvern/halvern.h"
#include "tav_units.h"
#include "tav_writer.h"
#include "vek/vek.h"

namespace {

#define ATF_CHECK(expr) GEN_CHECK(expr, ATF_ERR_INTERNAL)

constexpr int ATF_FIRST_SIZE_CODE = 50;
constexpr int ATF_MIN_TOOL_RADIUS = 200;   // database units

// Module state of one call (cleared at entry).
struct atf_state_struc {
  int stpid = -1;
  int netid = -1;
  FILE *fp = nullptr;          // the stream being written (the spool while the body is formed)
  int units = 0;               // 0 inch, else millimetres
  double scale = 1.0;
  double factor = 0;           // file units per database unit: scale / 10160, times 25.4 in millimetre files
  std::string netname;
  int layers = 0;              // electrical layers of the step
  // Tables of one file: drill diameters and pad sizes in file units.
  std::vector<int> tools;
  std::vector<std::pair<int, int>> sizes;
  std::map<int, int> tool_index;
  std::map<std::pair<int, int>, int> size_index;
  std::string out;             // lines not yet written to fp
};
atf_state_struc state;

void atf_reset_state() { state = atf_state_struc{}; }

tav_writer_struc atf_frame = {"tav_atf", ATF_ERR_INTERNAL, 0, atf_reset_state, 0, 0, {}};

void atf_clear_tables() {
  state.tools.clear();
  state.sizes.clear();
  state.tool_index.clear();
  state.size_index.clear();
}

int atf_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Lines are gathered in state.out and written to state.fp in large blocks.
int atf_flush() {
  int status = state.out.empty() ? 0 : tav__serv_write_block(state.fp, state.out.data(), state.out.size(), 1);
  state.out.clear();
  return status;
}
// One line, ended by "\n" (the file's CR LF in its place).
int atf_printf(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  bool ok = testfiles_vline(state.out, fmt, ap);
  va_end(ap);
  ATF_CHECK(ok);
  return state.out.size() >= (1u << 20) ? atf_flush() : 0;
}
// A line of the body, formed in place and appended to state.out whole with
// its line end (atf_end_line). Its longest form, "X<int>Y<int>APV<int>N<int>T<int>",
// fits many times over.
struct atf_line_struc {
  char text[128];
  char *p = text;
  void put(const char *t) {
    size_t n = std::strlen(t);
    std::memcpy(p, t, n);
    p += n;
  }
  void put(int v) { p = std::to_chars(p, text + sizeof text, v).ptr; }
};
int atf_end_line(atf_line_struc &line) {
  line.put("\r\n");
  state.out.append(line.text, (size_t)(line.p - line.text));
  return state.out.size() >= (1u << 20) ? atf_flush() : 0;
}

// A length in database units in file units, rounded half away from zero; a
// value past the numbers of the file is a failed check.
int atf_to_file(long long length, int *value) {
  double v = tav_units_round((double)length * state.factor);
  ATF_CHECK(std::isfinite(v) && v >= INT_MIN && v <= INT_MAX);
  *value = (int)v;
  return 0;
}


int atf_find_or_add_size(int w, int h, int *index) {
  ATF_CHECK(w > 0 && h > 0);
  std::pair<int, int> key;
  GEN_TRY(atf_to_file(w, &key.first));
  GEN_TRY(atf_to_file(h, &key.second));
  auto it = state.size_index.find(key);
  if (it == state.size_index.end()) {
    it = state.size_index.emplace(key, (int)state.sizes.size()).first;
    state.sizes.push_back(key);
  }
  *index = it->second;
  return 0;
}

int atf_add_tool(int radius, int *index) {
  ATF_CHECK(radius > ATF_MIN_TOOL_RADIUS);
  int diameter = 0;
  GEN_TRY(atf_to_file(2LL * radius, &diameter));
  auto it = state.tool_index.find(diameter);
  if (it == state.tool_index.end()) {
    it = state.tool_index.emplace(diameter, (int)state.tools.size()).first;
    state.tools.push_back(diameter);
  }
  *index = it->second;
  return 0;
}

// The access bits of the first through hole of the netlist at each place:
// (place, bits) sorted by place, the netlist's first hole of a place first.
struct atf_holes_struc {
  std::vector<std::pair<uint64_t, int>> access;
  static uint64_t key(const net_point &p) { return ((uint64_t)(uint32_t)p.x << 32) | (uint32_t)p.y; }
};

// Yes when a through hole lies at the point's place and its access bits
// admit the point's side: 0 yes, 1 top points only, 2 bottom points only, 3 no.
bool atf_is_test_through_hole(const net_point &p, const atf_holes_struc &holes) {
  uint64_t key = atf_holes_struc::key(p);
  auto it = std::lower_bound(holes.access.begin(), holes.access.end(), key,
                             [](const std::pair<uint64_t, int> &h, uint64_t k) { return h.first < k; });
  if (it == holes.access.end() || it->first != key) return false;
  switch (it->second) {
  case 0: return true;
  case 1: return p.side == DML_NET_TOP;
  case 2: return p.side == DML_NET_BOTTOM;
  default: return false;
  }
}

// What one file needs of the drill layers: their start and end layer numbers
// (1-based among the electrical layers) by drill layer index, and the holes.
struct atf_drill_struc {
  int *drill_lyrids = nullptr, *others = nullptr;
  int count = 0;
  dml_net_pierced_map_struc map{};
  std::vector<std::pair<int, int>> pairs;
  atf_holes_struc holes;
  ~atf_drill_struc() {
    if (drill_lyrids) gen__mem_free(drill_lyrids, 1, __FILE__, __LINE__);
    if (others) gen__mem_free(others, 1, __FILE__, __LINE__);
    dml__net_free_pierced_map(&map);
  }
};

int atf_read_drills(atf_drill_struc &d) {
  GEN_TRY(dml__net_get_drill_lyrids(state.netid, &d.drill_lyrids, &d.others, &d.count));
  GEN_TRY(dml__net_make_pierced_map(d.drill_lyrids, d.count, &d.map));
  std::vector<dml_net_layer_pair_struc> pairs((size_t)std::max(d.count, 1));
  if (!GEN_PTR_OK(pairs.data())) return gen__log_internal("((ullong)(drilled_map_p) > 1000)", __FILE__, __LINE__, ATF_ERR_INTERNAL);
  GEN_TRY(dml__net_get_start_end_layers(state.netid, d.drill_lyrids, d.others, d.count, &d.map, pairs.data()));
  // Layer numbers of the electrical layers in matrix order.
  std::map<int, int> number;
  int cursor = 0;
  for (int n = 1;; n++) {
    int lyrid = -1;
    GEN_TRY(dml__lst_lyr_next_id(state.stpid, nullptr, DML_LYR_COPPER, DML_CTX_BOARD, -1, &cursor, nullptr, &lyrid));
    if (lyrid < 0) break;
    number[lyrid] = n;
  }
  auto num = [&](int lyrid) { auto it = number.find(lyrid); return it == number.end() ? 0 : it->second; };
  for (int i = 0; i < d.count; i++) d.pairs.emplace_back(num(pairs[(size_t)i].start_lyrid), num(pairs[(size_t)i].end_lyrid));
  net_point *holes = nullptr;
  int num_holes = 0;
  GEN_TRY(dml__net_create_array_of_through_holes(state.netid, &holes, &num_holes));
  d.holes.access.reserve((size_t)num_holes);
  for (int i = 0; i < num_holes; i++) d.holes.access.emplace_back(atf_holes_struc::key(holes[i]), holes[i].flags & DML_NET_F_MASK);
  if (holes) gen__mem_free(holes, 1, __FILE__, __LINE__);
  std::stable_sort(d.holes.access.begin(), d.holes.access.end(),
                   [](const std::pair<uint64_t, int> &a, const std::pair<uint64_t, int> &b) { return a.first < b.first; });
  return 0;
}

int atf_write_point(const net_point &p, const atf_drill_struc &d) {
  if (p.flags & DML_NET_F_MID) return 0;
  // "X%dY%d" in file units.
  int x = 0, y = 0;
  GEN_TRY(atf_to_file(p.x, &x));
  GEN_TRY(atf_to_file(p.y, &y));
  atf_line_struc line;
  line.put("X");
  line.put(x);
  line.put("Y");
  line.put(y);
  int drill = (p.flags & DML_NET_F_DRILL_LYR) >> DML_NET_F_DRILL_LYR_SHIFT;
  if (p.side == DML_NET_INNER) return 0;
  ATF_CHECK(p.side == DML_NET_BOTH || p.side == DML_NET_TOP || p.side == DML_NET_BOTTOM);
  int layer = p.side == DML_NET_BOTTOM ? state.layers : 1;
  if (drill == 0) {
    // A surface test point.
    int code = 0;
    if (p.radius >= 1) {
      if (p.side == DML_NET_BOTH) return 0;
      GEN_TRY(atf_find_or_add_size(2 * p.radius, 2 * p.radius, &code));
    } else {
      if (p.side == DML_NET_BOTH) {   // a through point without a hole has no size the format can hold
        gen__err_ext(ATF_ERR_INTERNAL,
                     "test point at %.4f, %.4f inch lies on both sides but has no drill or round size "
                     "(a through pin without a hole)", p.x / double(GEN_DB_PER_INCH), p.y / double(GEN_DB_PER_INCH));
        return ATF_ERR_INTERNAL;
      }
      GEN_TRY(atf_find_or_add_size(p.width, p.height, &code));
    }
    // "%sASO%dV%d"
    line.put("ASO");
    line.put(code + ATF_FIRST_SIZE_CODE);
    line.put("V");
    line.put(layer);
    return atf_end_line(line);
  }
  ATF_CHECK(drill >= 1 && drill <= d.count);
  if (!atf_is_test_through_hole(p, d.holes) || p.radius < 1) return 0;
  int tool = 0;
  GEN_TRY(atf_add_tool(p.radius, &tool));
  // "%s%sT%d": the access "AD", or "APV%dN%d" from the point's side
  const auto &pair = d.pairs[(size_t)drill - 1];
  if (p.side == DML_NET_BOTH) {
    line.put("AD");
  } else {
    line.put("APV");
    line.put(p.side == DML_NET_TOP ? pair.first : pair.second);
    line.put("N");
    line.put(p.side == DML_NET_TOP ? pair.second : pair.first);
  }
  line.put("T");
  line.put(tool + 1);
  return atf_end_line(line);
}

int atf_write_body() {
  int type = -1;
  dml_prop_struc props[] = {{"type", &type}};
  GEN_TRY(dml__data_getv(state.netid, props, 1));
  ATF_CHECK(type == DML_ENT_TYPE_NET && dml_id_ok(state.stpid, DML_ENT_TYPE_STP));
  int nets = 0;
  GEN_TRY(dml__net_count_nets(state.netid, &nets));
  atf_drill_struc d;
  GEN_TRY(atf_read_drills(d));
  // The points of every net, marked, are viewed in place: nothing changes
  // the netlist while they are written.
  GEN_TRY(dml__net_mark_drilled_points_in_nets(state.netid, 0, nets, d.drill_lyrids, d.others, d.count));
  std::vector<dml_net_view_struc> views((size_t)nets);
  if (nets > 0) GEN_TRY(dml__net_view_nets(state.netid, 0, nets, views.data()));
  for (int n = 0; n < nets; n++) {
    atf_line_struc line;
    line.put("@");
    line.put(n + 1);
    GEN_TRY(atf_end_line(line));
    for (int i = 0; i < views[(size_t)n].count; i++) GEN_TRY(atf_write_point(views[(size_t)n].points[i], d));
  }
  GEN_TRY(atf_printf("@!\n"));
  return atf_flush();
}

int atf_write_header() {
  char step_name[DML_NAME_LEN + 1] = "", job_name[DML_NAME_LEN + 1] = "";
  GEN_TRY(dml__data_id2name(state.stpid, step_name));
  GEN_TRY(dml__data_id2parent(state.stpid, nullptr, job_name));
  GEN_TRY(atf_printf("%s:%s:\n", "#ATFH", step_name));
  GEN_TRY(atf_printf("/ %s /\n", vek__ver_get_win_title("ATF OUTPUT. ")));
  GEN_TRY(atf_printf("/  Job : %s    Step : %s   /\n", job_name, step_name));
  ATF_CHECK(state.scale > 0);
  GEN_TRY(atf_printf(state.units ? "UNIT:MM:%d\n" : "UNIT:INCH:%d\n", (int)tav_units_round(state.scale * 1000)));
  GEN_TRY(atf_printf("L%d\n", state.layers));
  int cursor = 0;
  for (;;) {
    net_point tool{};
    int found = 0;
    GEN_TRY(dml__net_get_next_tool(state.netid, &cursor, &tool, &found));
    if (!found) break;
    int x = 0, y = 0;
    GEN_TRY(atf_to_file(tool.x, &x));
    GEN_TRY(atf_to_file(tool.y, &y));
    GEN_TRY(atf_printf("F,X%dY%d\n", x, y));
  }
  for (size_t i = 0; i < state.tools.size(); i++) GEN_TRY(atf_printf("T%d:%d\n", (int)i + 1, state.tools[i]));
  for (size_t i = 0; i < state.sizes.size(); i++)
    GEN_TRY(atf_printf("O%d:%d:%d\n", (int)i + ATF_FIRST_SIZE_CODE, state.sizes[i].first, state.sizes[i].second));
  GEN_TRY(atf_printf("%%\n"));
  return atf_flush();
}

int atf_write_net(const tav_out_params_struc *out) {
  std::string path;
  GEN_TRY(tav_writer_path(atf_frame, out, state.netname.c_str(), "", path));
  atf_clear_tables();
  state.out.clear();
  tav_writer_spool_struc spool;
  int status = tav_writer_spool_begin(atf_frame, spool);
  if (!status) {
    state.fp = spool.body;
    status = atf_write_body();
  }
  FILE *fp = nullptr;
  if (!status) status = tav_writer_open_path(atf_frame, path, true, &fp);
  if (!status) {
    state.fp = fp;
    status = atf_write_header();
  }
  if (!status) status = tav_writer_spool_end(atf_frame, spool, fp);
  tav_writer_spool_free(spool);
  state.fp = nullptr;
  state.out.clear();
  atf_clear_tables();
  if (!status) status = tav_writer_close(atf_frame, &fp, true);
  return status;   // a failed file is closed and removed by the frame
}

int atf_write_body_all(const tav_out_params_struc *out) {
  state.stpid = out->stpid;
  state.units = out->net_units;
  state.scale = 1.0;
  if (out->net_decimals >= 0) {
    state.scale = 0.001;
    for (int i = 0; i < out->net_decimals && state.scale < 1e12; i++) state.scale *= 10;
  }
  ATF_CHECK(state.scale < 1e12);   // more decimals than a file number holds
  state.factor = state.scale / TAV_DB_PER_MIL * (state.units ? TAV_MM_PER_INCH : 1.0);
  int lst = -1;
  dml_prop_struc props[] = {{"job_lstid", &lst}};
  GEN_TRY(dml__data_getv(state.stpid, props, 1));
  GEN_TRY(dml__lst_lyr_num(lst, nullptr, DML_LYR_COPPER, DML_CTX_BOARD, 7, &state.layers));
  return testfiles_for_each_netlist(out, [&](int netid, const char *name) {
    state.netname = name;
    state.netid = netid;
    return atf_write_net(out);
  });
}

} // namespace

extern "C" int atf_write(const tav_out_params_struc *out) try {
  if (!GEN_PTR_OK(out)) return gen__log_internal("((ullong)(out) > 1000)", __FILE__, __LINE__, ATF_ERR_INTERNAL);
  GEN_TRY(tav_writer_begin(atf_frame, out, true));
  return tav_writer_end(atf_frame, atf_write_body_all(out));
}
GEN_CATCH(ATF_ERR_MEM, ATF_ERR_INTERNAL)
