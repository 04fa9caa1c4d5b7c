// Net adjacency in the electrical-test writer's call order on generated steps
// of 5k and 50k nets: every net two pads and a trace on a grid, each near its
// neighbours, and two power/ground nets with planes. Time should grow in line
// with the nets (10x the nets within 12x the time). Then "tav netadj" as
// whole commands on the real IPC-2581 test boards testcase3 (262 nets) and
// testcase1 (2,437 nets) of the shared data: goals 1 s and 5 s.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "bench_files.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "info/tav_lib.h"

namespace {
constexpr int MIL = 10160;

struct board {
  int step = 0, nets = 0;
};

int add_feature(int lyr, int type, int x, int y, int xe, int ye, int sym) {
  dml_feat_struc f{};
  f.flags.type = static_cast<unsigned>(type);
  f.sym = sym;
  f.xs = x;
  f.ys = y;
  f.xe = xe;
  f.ye = ye;
  int ind = -1;
  dml__f_add(lyr, &f, &ind, 0);
  return ind;
}

void link(int eda, int net, int type, int lyr, const std::initializer_list<int> &fs) {
  dml_eda_subnet_struc *s = nullptr;
  int si = -1, ln = -1;
  dml__eda_add_subnet(eda, net, &s, &si);
  s->type = type;
  dml__eda_get_lyr_num(eda, lyr, &ln);
  for (int f : fs) dml__eda_add_subnet_fid(eda, net, si, ln, f, DML_EDA_FID_COPPER);
}

board make_board(int n) {
  static std::map<int, board> made;
  if (made.count(n)) return made[n];
  static bool rooted = false;
  if (!rooted) {
    auto dir = std::filesystem::temp_directory_path() / ("bench_netadj_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    dml_db_set_root(dir.c_str());
    rooted = true;
  }
  board b;
  int job = -1;
  std::string name = "netadj" + std::to_string(n);
  dml__data_open(DML_ENT_TYPE_JOB, name.c_str(), -1, 0, &job);
  tavbench::matrix_row(job, "top", DML_LYR_SIGNAL);
  tavbench::matrix_row(job, "gnd", DML_LYR_POWER_GROUND);
  tavbench::matrix_row(job, "bottom", DML_LYR_SIGNAL);
  dml__data_open(DML_ENT_TYPE_STP, "pcb", job, 0, &b.step);
  int top = -1, gnd = -1, ex = 0;
  dml__data_exists(DML_ENT_TYPE_LYR, "top", b.step, 0, &ex, &top);
  dml__data_exists(DML_ENT_TYPE_LYR, "gnd", b.step, 0, &ex, &gnd);
  for (const char *l : {"top", "gnd", "bottom"}) {
    int id = -1, num = -1;
    dml__data_exists(DML_ENT_TYPE_LYR, l, b.step, 0, &ex, &id);
    dml__atr_num(id, ".et_adjacency", 8, &num);
    dml__etr_set_val_str(id, num, "25");
  }
  int eda = -1;
  dml__data_open(DML_ENT_TYPE_EDA, "eda", b.step, 0, &eda);
  // Two power/ground nets first: a plane each on "gnd" and three points on "top".
  for (int p = 0; p < 2; p++) {
    int net = -1;
    std::string nn = "PG" + std::to_string(p);
    dml__eda_add_net_and_name(eda, &net, -1, nn.c_str(), nullptr);
    dml_feat_struc f{};
    f.flags.type = DML_F_TYPE_PAD;
    f.flags.sym_type = 1;   // square
    f.sym = 400 * MIL;
    f.x = (-1000 - 1000 * p) * MIL;
    f.y = -1000 * MIL;
    int plane = -1;
    dml__f_add(gnd, &f, &plane, 0);
    link(eda, net, EDA_SUBNET_PLANE, gnd, {plane});
    for (int k = 0; k < 3; k++) {
      int pad = add_feature(top, DML_F_TYPE_PAD, (-1000 - 1000 * p) * MIL, (-1000 + 300 + 40 * k) * MIL, 0, 0, 20 * MIL);
      link(eda, net, EDA_SUBNET_VIA, top, {pad});
    }
  }
  // Signal nets on a 40 mil grid of 200 columns.
  for (int i = 0; i < n; i++) {
    int net = -1;
    std::string nn = "N" + std::to_string(i);
    dml__eda_add_net_and_name(eda, &net, -1, nn.c_str(), nullptr);
    int x = (i % 200) * 80 * MIL, y = (i / 200) * 40 * MIL;
    int a = add_feature(top, DML_F_TYPE_PAD, x, y, 0, 0, 20 * MIL);
    int t = add_feature(top, DML_F_TYPE_LINE, x, y, x + 40 * MIL, y, 6 * MIL);
    int c = add_feature(top, DML_F_TYPE_PAD, x + 40 * MIL, y, 0, 0, 20 * MIL);
    link(eda, net, EDA_SUBNET_VIA, top, {a, t, c});
  }
  dml__net_key2netid(b.step, DML_NET_KEY_CUR, &b.nets);
  made[n] = b;
  return b;
}

int last_pg = 0;

// One pass of the writer: lists, distances, buried map, power/ground nets,
// then every net's close nets and adjacency list.
long long pass(const board &b) {
  gen_ind_list_struc pg{}, close{}, adj{};
  for (auto *l : {&pg, &close, &adj}) gen__sort_ind_list_construct(l, 10, 100);
  int netnum = 0;
  dml__net_count_nets(b.nets, &netnum);
  tav_layer_adj_struc *layers = nullptr;
  int num = 0;
  tav__lib_get_layers_adj_val(b.step, &layers, &num);
  dml_net_buried_map_struc map{};
  dml__net_buried_map(b.step, &map);
  tav__lib_get_pg_nets(b.nets, b.step, &map, &pg);
  last_pg = pg.num;
  long long pairs = 0;
  for (int n = 0; n < netnum; n++) {
    tav__lib_get_close_nets(layers, num, b.step, b.nets, n, &map, &close);
    unsigned char more = 0;
    do {
      tav__lib_produce_adj_nets(n, netnum, &more, &pg, &close, &adj);
      pairs += adj.num;
    } while (more);
  }
  dml__net_free_buried_map(&map);
  gen__mem_free(layers, 1, __FILE__, __LINE__);
  for (auto *l : {&pg, &close, &adj}) gen__sort_ind_list_destruct(l);
  return pairs;
}

void BM_NetAdjacency(benchmark::State &state) {
  board b = make_board(static_cast<int>(state.range(0)));
  long long pairs = pass(b);   // warm: graphs and groups built, buffers grown
  for (auto _ : state) benchmark::DoNotOptimize(pairs = pass(b));
  state.counters["nets"] = static_cast<double>(state.range(0));
  state.counters["pairs"] = static_cast<double>(pairs);
  state.counters["pg"] = last_pg;
}
BENCHMARK(BM_NetAdjacency)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Seconds of one whole command, best of runs (the shared machine's load
// falls on every run alike).
double best_seconds(const std::string &cmd, int runs) {
  double best = 1e30;
  for (int i = 0; i < runs; i++) {
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) return -1;
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

// The real boards: imported once into a scratch database, then timed.
void real_boards() {
  const std::string data = std::string(TAV_SHARED_DATA) + "/ipc2581";
  if (!std::filesystem::exists(data + "/testcase3-revc-full.xml.zst")) {
    std::printf("\nreal boards skipped: no %s\n", data.c_str());
    return;
  }
  char dir[] = "/tmp/bench_netadj_real_XXXXXX";
  if (!mkdtemp(dir)) return;
  const std::string root = std::string(dir) + "/db", tool = std::string("'") + TAV_TOOL + "' --quiet --db '" + root + "'";
  struct real {
    const char *name, *step;
    int nets;
    double goal;
  } const boards[] = {{"testcase3", "test-3_r2.-17_4", 262, 1.0}, {"testcase1", "testcase1-v174-revc", 2437, 5.0}};
  double secs[2] = {-1, -1};
  for (int i = 0; i < 2; i++) {
    const real &b = boards[i];
    std::string xml = std::string(dir) + "/" + b.name + ".xml";
    std::string prep = "zstd -q -dc '" + data + "/" + b.name + "-revc-full.xml.zst' > '" + xml + "' && " + tool +
                       " import ipc2581 --job " + b.name + " '" + xml + "' > /dev/null";
    if (std::system(prep.c_str()) != 0) {
      std::printf("cannot import %s\n", b.name);
      continue;
    }
    secs[i] = best_seconds(tool + " netadj " + b.name + " " + b.step + " > /dev/null", 3);
    std::printf("tav netadj %s (%d nets): %.3f s (goal under %.0f s)\n", b.name, b.nets, secs[i], b.goal);
  }
  if (secs[0] > 0 && secs[1] > 0)
    std::printf("testcase1 / testcase3: %.1fx the time for %.1fx the nets\n", secs[1] / secs[0],
                static_cast<double>(boards[1].nets) / boards[0].nets);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  real_boards();
  return 0;
}
