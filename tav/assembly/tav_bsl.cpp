// BSL bare-board test file writer (module tav_bsl): one ".ris" file per
// netlist selected in `net_types`: its name and unit, every test point of
// every net with the surface it is reached from, then the adjacent net pairs
// of the isolation test from the net adjacency services (tav_lib.h), spooled
// and kept only when a pair exists. The module entry bsl_write is declared
// in tav_testfiles_int.h.
#include "assembly/tav_testfiles_int.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "dml/dml.h"
#include "dml/dml_net.h"
#include "gen/gen.h"
#include "info/tav_lib.h"
#include "tav_units.h"
#include "tav_writer.h"

namespace {

#define BSL_CHECK(expr) GEN_CHECK(expr, BSL_ERR_INTERNAL)

constexpr size_t BSL_NAME_COLUMN = 21;   // net names are cut to this in the first column
// Picked by number in bsl_write_connections: a top point gives 0, a bottom point 1 and a through
// point with no exposure bits 2. A mid point adds 3, so a mid point on the bottom is 1 + 3 = 4,
// "LM". The order of the entries must match that sum.
const char *const bsl_surfaces[] = {"U", "L", "B", "UM", "LM", "BM"};

// Module state (cleared at the start of every bsl_write).
struct bsl_state_struc {
  int stpid = -1;
  std::string netname;
  int netid = -1;
  FILE *fp = nullptr;
  int units = 0;               // 0 thousandths of an inch, 1 millimetres
  // Hole diameter limit in database units; zero or less turns off the move onto the annular ring.
  int test_ar_diam = 0;
  // Owned here: filled for each netlist by bsl_write_adjacency and freed by bsl_write_net once the
  // adjacency block is formed.
  tav_layer_adj_struc *layers_adj = nullptr;
  int layers_adj_num = 0;
  gen_ind_list_struc pg{}, close{}, adj{};
  bool lists = false;          // the three lists are constructed
};
bsl_state_struc state;

// May run twice in a row, because each pointer, count and flag is put back after its memory is
// released.
void bsl_free_state() {
  if (state.layers_adj) gen__mem_free(state.layers_adj, 1, __FILE__, __LINE__);
  state.layers_adj = nullptr;
  state.layers_adj_num = 0;
  if (state.lists) {
    gen__sort_ind_list_destruct(&state.pg);
    gen__sort_ind_list_destruct(&state.close);
    gen__sort_ind_list_destruct(&state.adj);
  }
  state.lists = false;
}

// The release comes first, since the assignment overwrites the only pointers to the layer table
// and the lists.
void bsl_reset_state() {
  bsl_free_state();
  state = bsl_state_struc{};
}

tav_writer_struc bsl_frame = {"tav_bsl", BSL_ERR_INTERNAL, 0, bsl_reset_state, 0, 0, {}};

int bsl_line(FILE *fp, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Adds the CR LF itself, so formats passed in carry no line end. A failed write of either part is
// a failed check.
int bsl_line(FILE *fp, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = std::vfprintf(fp, fmt, ap);
  va_end(ap);
  BSL_CHECK(n >= 0 && std::fputs("\r\n", fp) >= 0);
  return 0;
}

// A coordinate in the file's unit: whole thousandths of an inch, or
// millimetres with three decimals; both rounded half away from zero.
std::string bsl_distance(int v) {
  char buf[32];
  if (state.units == 0) {
    std::snprintf(buf, sizeof buf, "%d", (int)tav_units_round((double)v / TAV_DB_PER_MIL));
    return buf;
  }
  // Rounds to whole microns first and then splits with integers. The sign is put apart because the
  // division would lose it: -500 microns gives a = 500 and prints "-0.500", while -500 / 1000
  // alone is 0.
  long long um = (long long)tav_units_round((double)v / TAV_DB_PER_MICRON);
  long long a = um < 0 ? -um : um;
  std::snprintf(buf, sizeof buf, "%s%lld.%03lld", um < 0 ? "-" : "", a / 1000, a % 1000);
  return buf;
}

int bsl_write_header() {
  GEN_TRY(bsl_line(state.fp, "%s %s", "!NAME", state.netname.c_str()));
  if (state.units != 0 && state.units != 1)
    return gen__log_internal("state.units == 0 || state.units == 1", __FILE__, __LINE__, BSL_ERR_INTERNAL);
  GEN_TRY(bsl_line(state.fp, "%s %s", "!DISTANCE", state.units == 0 ? "THOU" : "MM"));
  return bsl_line(state.fp, "%s produced by HALVERN v3.0", "!COMMENT");
}

// A through-hole point with a hole larger than the limit moves onto its annular ring.
int bsl_get_test_point(int net, int first, int second, net_point *point) {
  BSL_CHECK(state.test_ar_diam > 0);
  // The diameter is compared in 64 bits so that doubling a large radius can't overflow. With a
  // limit of 1000, radius 500 stays in place and radius 501 (1002) moves.
  if (2LL * point->radius > state.test_ar_diam) GEN_TRY(dml__net_get_ar_pt(state.netid, net, point, first, second));
  return 0;
}

int bsl_write_connections(bool clear_through_mid) {
  int type = -1;
  dml_prop_struc props[] = {{"type", &type}};
  GEN_TRY(dml__data_getv(state.netid, props, 1));
  BSL_CHECK(type == DML_ENT_TYPE_NET && dml_id_ok(state.stpid, DML_ENT_TYPE_STP));
  int mid_points = 1;
  GEN_TRY(gen__cfg_get_switch("out_bsl_mid", 1, &mid_points));
  int nets = 0, first = -1, second = -1;
  GEN_TRY(dml__net_count_nets(state.netid, &nets));
  // Only the annular ring lookup uses these ids, so they stay -1 when no limit is set.
  if (state.test_ar_diam > 0) GEN_TRY(dml__net_get_external_ids(state.netid, &first, &second));
  GEN_TRY(bsl_line(state.fp, "!CONNECTIONS"));
  GEN_TRY(bsl_line(state.fp, "     NET                       X       Y    SURFACE"));
  for (int net = 0; net < nets; net++) {
    const char *name = nullptr;
    // A missing name isn't an error yet: it fails only at the check in the point loop, so an
    // unnamed net without points passes.
    int named = dml__net_get_name(state.netid, net, &name);
    std::string shown = named == 0 && name ? std::string(name).substr(0, BSL_NAME_COLUMN) : std::string();
    int cursor = 0;
    for (;;) {
      net_point p{};
      int more = 0;
      GEN_TRY(dml__net_get_next(state.netid, net, &cursor, &p, &more));
      if (!more) break;
      BSL_CHECK(named == 0 && name);
      // On request, a through point that isn't a via loses its mid flag, in the local copy p. This
      // has to come before the flag is tested below, where it would drop the point or turn "B"
      // into "BM".
      if (clear_through_mid && (p.flags & DML_NET_F_MID) && p.side == DML_NET_BOTH && !(p.flags & DML_NET_F_VIA))
        p.flags &= ~DML_NET_F_MID;
      int exposure = p.flags & DML_NET_F_MASK;
      if (exposure == 3) continue;
      // Done after unexposed points are dropped and before the coordinates are printed, so the row
      // shows the moved place.
      if (state.test_ar_diam > 0 && p.side == DML_NET_BOTH) GEN_TRY(bsl_get_test_point(net, first, second, &p));
      int surface = 0;
      switch (p.side) {
      case DML_NET_BOTH: surface = exposure == 0 ? 2 : exposure == 1 ? 1 : 0; break;
      case DML_NET_BOTTOM: surface = 1; break;
      case DML_NET_TOP: surface = 0; break;
      default:
        return gen__log_internal("net_point.side == 'b' || 'd' || 'u'", __FILE__, __LINE__, BSL_ERR_INTERNAL);
      }
      if (p.flags & DML_NET_F_MID) {
        if (!mid_points) continue;
        surface += 3;
      }
      GEN_TRY(bsl_line(state.fp, "     %-21s %5s  %6s    %s", shown.c_str(), bsl_distance(p.x).c_str(),
                       bsl_distance(p.y).c_str(), bsl_surfaces[surface]));
    }
  }
  return bsl_line(state.fp, "!END CONNECTIONS");
}

// An empty list writes nothing. Only the first name is cut to its column; the second ends the line
// and is written whole.
int bsl_write_adjacency_row(int net, const gen_ind_list_struc &adjacent, FILE *stream) {
  if (adjacent.num == 0) return 0;
  const char *name = nullptr;
  GEN_TRY(dml__net_get_name(state.netid, net, &name));
  BSL_CHECK(name != nullptr);
  std::string shown = std::string(name).substr(0, BSL_NAME_COLUMN);
  for (int i = 0; i < adjacent.num; i++) {
    const char *other = nullptr;
    GEN_TRY(dml__net_get_name(state.netid, adjacent.items[i], &other));
    BSL_CHECK(other != nullptr);
    GEN_TRY(bsl_line(stream, "     %-21s %s", shown.c_str(), other));
  }
  return 0;
}

// The adjacency block into stream; *rows tells whether a pair was written.
int bsl_write_adjacency(FILE *stream, bool *rows) {
  *rows = false;
  // The lists are built for the first netlist of a run and emptied for each later one, so net
  // numbers of one netlist don't reach the next.
  if (!state.lists) {
    GEN_TRY(gen__sort_ind_list_construct(&state.pg, 10, 100));
    GEN_TRY(gen__sort_ind_list_construct(&state.close, 10, 100));
    GEN_TRY(gen__sort_ind_list_construct(&state.adj, 10, 100));
    state.lists = true;
  } else {
    GEN_TRY(gen__sort_ind_list_clear(&state.pg));
    GEN_TRY(gen__sort_ind_list_clear(&state.close));
    GEN_TRY(gen__sort_ind_list_clear(&state.adj));
  }
  int nets = 0;
  GEN_TRY(dml__net_count_nets(state.netid, &nets));
  GEN_TRY(tav__lib_get_layers_adj_val(state.stpid, &state.layers_adj, &state.layers_adj_num));
  // These distances are in whole mils, even when the file's coordinates are in millimetres.
  for (int i = 0; i < state.layers_adj_num; i++)
    GEN_TRY(bsl_line(stream, "%s layer name: %s adjacency distance: %d mils", "!COMMENT", state.layers_adj[i].name,
                     state.layers_adj[i].adjacency / TAV_DB_PER_MIL));
  GEN_TRY(bsl_line(stream, "!ADJACENCY"));
  dml_net_buried_map_struc map{};
  GEN_TRY(dml__net_buried_map(state.stpid, &map));
  // From here errors travel in status instead of returning at once, because the buried map must be
  // freed at the end.
  int status = tav__lib_get_pg_nets(state.netid, state.stpid, &map, &state.pg);
  if (!status) status = bsl_line(stream, "     NET                   NET");
  for (int net = 0; status == 0 && net < nets; net++) {
    status = tav__lib_get_close_nets(state.layers_adj, state.layers_adj_num, state.stpid, state.netid, net, &map,
                                     &state.close);
    unsigned char more = 1;
    // One net can take several calls, each giving one list to write, until more comes back 0.
    while (status == 0 && more) {
      status = tav__lib_produce_adj_nets(net, nets, &more, &state.pg, &state.close, &state.adj);
      if (status == 0 && state.adj.num > 0) *rows = true;
      // While more is still set, the row's first net is counted back from the last one: with 10
      // nets and 3 entries it is 10 - 1 - 3 = 6. The final list belongs to net itself.
      if (status == 0) status = bsl_write_adjacency_row(more ? nets - 1 - state.adj.num : net, state.adj, stream);
    }
  }
  if (!status) status = bsl_line(stream, "!END ADJACENCY");
  dml__net_free_buried_map(&map);
  return status;
}

int bsl_write_net(const tav_out_params_struc *out) {
  std::string path;
  GEN_TRY(tav_writer_path(bsl_frame, out, state.netname.c_str(), ".ris", path));
  GEN_TRY(tav_writer_open_path(bsl_frame, path, true, &state.fp));
  GEN_TRY(bsl_write_header());
  GEN_TRY(bsl_write_connections((out->net_options & 4) != 0));
  tav_writer_spool_struc spool;
  bool rows = false;
  int status = tav_writer_spool_begin(bsl_frame, spool);
  // Whether a pair exists is known only after the whole block is formed. Without one the spool is
  // dropped, along with its "!ADJACENCY" heading and layer comments.
  if (!status) status = bsl_write_adjacency(spool.body, &rows);
  if (state.layers_adj) gen__mem_free(state.layers_adj, 1, __FILE__, __LINE__);
  state.layers_adj = nullptr;
  state.layers_adj_num = 0;
  if (!status && rows) status = tav_writer_spool_end(bsl_frame, spool, state.fp);
  tav_writer_spool_free(spool);
  // Checked only now, so that the layer table and the spool are released on failure too.
  GEN_TRY(status);
  GEN_TRY(bsl_line(state.fp, "!END FILE"));
  return tav_writer_close(bsl_frame, &state.fp, true);
}

int bsl_write_all(const tav_out_params_struc *out) {
  state.stpid = out->stpid;
  state.units = out->net_units;
  state.test_ar_diam = out->net_ar_drill_limit;
  return testfiles_for_each_netlist(out, [&](int netid, const char *name) {
    state.netname = name;
    state.netid = netid;
    return bsl_write_net(out);
  });
}

} // namespace

extern "C" int bsl_write(const tav_out_params_struc *out) try {
  if (!GEN_PTR_OK(out)) return gen__log_internal("((ullong)(out) > 1000)", __FILE__, __LINE__, BSL_ERR_INTERNAL);
  GEN_TRY(tav_writer_begin(bsl_frame, out, true));
  int status = bsl_write_all(out);
  // The status is held in a variable so that the lists are freed after a failed run as well,
  // before the frame ends the call.
  bsl_free_state();
  return tav_writer_end(bsl_frame, status);
}
GEN_CATCH(BSL_ERR_INTERNAL, BSL_ERR_INTERNAL)
