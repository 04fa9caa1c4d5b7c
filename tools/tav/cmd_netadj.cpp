// "tav netadj JOB STEP [--probes FILE]": the adjacency lists of a step's
// nets in the order an electrical-test writer asks for them: layer distances,
// power/ground nets, then each net's adjacent nets (probe numbers with --probes).
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "cmd_job.h"
#include "commands.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "info/tav_lib.h"

namespace {

// Prints the adjacent nets of a step, after its layer distances and its power/ground nets. All
// lookups work on the step's current netlist; the layer table and the buried map are fetched once
// and reused for every net. With --probes, a file gives one probe number per net, and the library
// variants that take this table are called, so the output speaks of probe numbers. Output is
// written as it is produced, so a failure during the net loop leaves the earlier lists printed.
std::string job_name, step_name, probes_path;

[[noreturn]] void fail_status(const std::string &what, int status) {
  throw tavtool::failure{1, what + ": " + std::to_string(status) + " " + gen__err_mess(status)};
}

// One probe number per line, in net order.
std::vector<int> read_probes(const std::string &path) {
  std::ifstream in(path);
  if (!in) throw tavtool::failure{1, "cannot open the probe file " + path};
  std::vector<int> out;
  std::string line;
  int no = 0;
  while (std::getline(in, line)) {
    no++;
    size_t a = line.find_first_not_of(" \t\r");
    // Blank lines give no probe but are still counted in no, so the line number in an error
    // matches the file.
    if (a == std::string::npos) continue;
    size_t b = line.find_last_not_of(" \t\r");
    std::string word = line.substr(a, b - a + 1);
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(word.c_str(), &end, 10);
    // The whole word must be a number: for "12x" the parse stops at x and the line is refused.
    // errno catches values too large for long, and the range test those that fit long but not int.
    if (*end || errno || v < INT32_MIN || v > INT32_MAX)
      throw tavtool::failure{1, "illegal probe number in " + path + " line " + std::to_string(no) + " - " + word};
    out.push_back(static_cast<int>(v));
  }
  return out;
}

// Ties the three index lists to one object, so they are released on every way out of run,
// including the exceptions thrown by fail_status.
struct lists {
  gen_ind_list_struc pg{}, close{}, adj{};
  lists() {
    for (auto *l : {&pg, &close, &adj}) gen__sort_ind_list_construct(l, 10, 100);
  }
  ~lists() {
    for (auto *l : {&pg, &close, &adj}) gen__sort_ind_list_destruct(l);
  }
};

void print_list(const char *head, int n, const gen_ind_list_struc &l) {
  std::cout << head << " " << n << ":";
  for (int i = 0; i < l.num; i++) std::cout << " " << l.items[i];
  std::cout << "\n";
}

void run() {
  int job = tavtool::open_job_or_fail(job_name);
  int exists = 0, step = -1;
  if (dml__data_exists(DML_ENT_TYPE_STP, step_name.c_str(), job, 0, &exists, &step) || !exists)
    throw tavtool::failure{1, "no such step - " + job_name + "/" + step_name};
  std::vector<int> probes;
  bool with_probes = !probes_path.empty();
  if (with_probes) probes = read_probes(probes_path);
  // The table points into the vector's own storage, so probes must not be resized and must stay
  // alive while n2p is in use.
  tav_net2probot_struc n2p{probes.data(), static_cast<int>(probes.size())};
  int nets = -1, netnum = 0;
  if (int s = dml__net_key2netid(step, DML_NET_KEY_CUR, &nets)) fail_status("no netlist of the step", s);
  if (int s = dml__net_count_nets(nets, &netnum)) fail_status("cannot read the nets", s);
  // Every net needs its probe, and a probe names a net: found here, before
  // any output, rather than as an internal check halfway through the lists.
  if (with_probes && probes.size() < static_cast<size_t>(netnum))
    throw tavtool::failure{1, "the probe file " + probes_path + " gives " + std::to_string(probes.size()) +
                                  " probe numbers for " + std::to_string(netnum) + " nets: " +
                                  std::to_string(static_cast<size_t>(netnum) - probes.size()) + " missing"};
  // Only the entries that belong to a net are checked; surplus numbers at the end of the file are
  // ignored. With 5 nets, the values 0 to 4 are accepted.
  for (size_t i = 0; i < probes.size() && i < static_cast<size_t>(netnum); i++)
    if (probes[i] < 0 || probes[i] >= netnum)
      throw tavtool::failure{1, "probe number " + std::to_string(probes[i]) + " of net " + std::to_string(i) +
                                    " in " + probes_path + " is not in 0.." + std::to_string(netnum - 1)};
  lists l;
  tav_layer_adj_struc *layers = nullptr;
  int num_layers = 0;
  if (int s = tav__lib_get_layers_adj_val(step, &layers, &num_layers)) fail_status("layer adjacency", s);
  // The guard is made only after the fetch has succeeded, and from then on frees the layer table
  // even when a later step throws.
  struct freer {
    tav_layer_adj_struc *p;
    ~freer() {
      if (p) gen__mem_free(p, 1, __FILE__, __LINE__);
    }
  } free_layers{layers};
  for (int i = 0; i < num_layers; i++) std::cout << "LAYER " << layers[i].name << " " << layers[i].adjacency << "\n";
  dml_net_buried_map_struc map{};
  if (int s = dml__net_buried_map(step, &map)) fail_status("buried map", s);
  // Releases the buried map at the end of run or on an exception; it holds a pointer to map, which
  // is declared earlier and so outlives it.
  struct map_freer {
    dml_net_buried_map_struc *m;
    ~map_freer() { dml__net_free_buried_map(m); }
  } free_map{&map};
  // Both variants fill the same list. The choice must agree with the one made for the close nets
  // below, because the two lists are combined and have to use one numbering.
  int s = with_probes ? tav__lib_get_pg_nets_prb(nets, step, &n2p, &map, &l.pg) : tav__lib_get_pg_nets(nets, step, &map, &l.pg);
  if (s) fail_status("power/ground nets", s);
  std::cout << "PG";
  for (int i = 0; i < l.pg.num; i++) std::cout << " " << l.pg.items[i];
  std::cout << "\n";
  for (int n = 0; n < netnum; n++) {
    s = with_probes ? tav__lib_get_close_nets_prb(layers, num_layers, step, nets, &n2p, &map, n, &l.close)
                    : tav__lib_get_close_nets(layers, num_layers, step, nets, n, &map, &l.close);
    if (s) fail_status("close nets of net " + std::to_string(n), s);
    // With probes the lists speak of probe numbers, this net's among them.
    int me = with_probes ? probes[static_cast<size_t>(n)] : n;
    unsigned char more = 0;
    // One net can yield several lists. The flag is passed by address and must keep its value
    // between calls, so it is set to 0 once per net and not inside the loop; the last list comes
    // back with it at 0.
    do {
      s = tav__lib_produce_adj_nets(me, netnum, &more, &l.pg, &l.close, &l.adj);
      if (s) fail_status("adjacent nets of net " + std::to_string(n), s);
      // A list handed back with more set belongs to the power/ground net p = N - 1 - count.
      print_list("NET", more ? netnum - 1 - l.adj.num : me, l.adj);
    } while (more);
  }
}

tavtool::registrar reg([](CLI::App &app) {
  auto *cmd = app.add_subcommand("netadj", "adjacent nets of a step for electrical test");
  cmd->add_option("JOB", job_name, "job name")->required();
  cmd->add_option("STEP", step_name, "step name")->required();
  cmd->add_option("--probes", probes_path, "file of probe numbers, one per net in net order");
  cmd->callback(run);
});

} // namespace
