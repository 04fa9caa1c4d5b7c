// IPC-2581 import: every component pin of a real document lies on the pads
// that name it (the LayerFeature Pads with its PinRef), on both sides and at
// every angle, and in the net of the Set around those pads. The pads are read from the document text itself, not through the reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "builder.h"
#include "data.h"
#include "dml/dml.h"
#include "dml/dml_eda.h"
#include "files.h"
#include "gen/gen.h"
#include "i2581_pads.h"
#include "ipc2581/tav_i2581.h"
#include "params.h"
#include "tool.h"

namespace {

struct placement_doc {
  const char *file;
  int bottom_min;   // at least this many bottom components, so both sides are seen
};
std::string name_of(const placement_doc &d) { return std::string(d.file).substr(0, std::string(d.file).find('.')); }
void PrintTo(const placement_doc &d, std::ostream *os) { *os << d.file; }

class Ipc2581Placement : public ::testing::TestWithParam<placement_doc> {};

TEST_P(Ipc2581Placement, EveryPinOnItsPads) {
  TAVTEST_NEED_SHARED_DATA();
  if (std::system("zstd --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "zstd is not installed";
  const placement_doc &d = GetParam();
  tavtest::scratch_db db;
  tavtest::temp_dir dir("place");
  std::string in = tavtest::shared_2581_copy(d.file, dir.str());
  ASSERT_NE(in, "");
  auto pads = tavtest::pin_pads_of_2581(in);
  ASSERT_FALSE(pads.empty());
  int job = tavtest::make_job("place");
  int st = tav__i2581_translate(in.c_str(), job);
  ASSERT_TRUE(st == 0 || st == 656509) << st << ": " << gen__err_ext_get(0);

  const double mil = GEN_DB_PER_INCH / 1000.0;
  int checked = 0, off = 0, without_pad = 0, bottom = 0;
  int wrong_net = 0;
  std::string first_off, first_wrong_net;
  for (const auto &pin : tavtest::job_pins(job)) {
    if (pin.side == 1) bottom++;
    auto it = pads.find(pin.key);
    if (it == pads.end()) {
      without_pad++;
      continue;
    }
    checked++;
    // The nearest copper pad of that name: pins of one name each have their own.
    const tavtest::pad_at *near = nullptr;
    double best = 0;
    for (const auto &p : it->second) {
      double dist = std::hypot(p.x - pin.x, p.y - pin.y);
      if (!near || dist < best) near = &p, best = dist;
    }
    // The net of the Set around the pad is the pin's, LogicalNet or not.
    if (!near->net.empty() && near->net != pin.net && wrong_net++ == 0)
      first_wrong_net = pin.key + " in " + pin.net + ", its pad in " + near->net;
    if (best > mil && off++ == 0)
      first_off = pin.key + " at " + std::to_string(pin.x) + "," + std::to_string(pin.y) + ", its pad at " +
                  std::to_string(near->x) + "," + std::to_string(near->y);
  }
  EXPECT_EQ(off, 0) << "first: " << first_off;
  EXPECT_EQ(wrong_net, 0) << "first: " << first_wrong_net;
  EXPECT_GT(checked, 0);
  EXPECT_GE(bottom, d.bottom_min) << "pins of bottom components";
  (void)without_pad;   // package pins that the document draws no pad for
}

INSTANTIATE_TEST_SUITE_P(SharedDocuments, Ipc2581Placement,
                         ::testing::Values(placement_doc{"testcase1-revc-full.xml.zst", 800},
                                           placement_doc{"testcase3-revc-full.xml.zst", 80},
                                           placement_doc{"DM0002-IPC-2518.xml.zst", 0}),
                         tavtest::NameOf());

// The IPC-D-356 netlist of a KiCad document (nets given by the Sets around
// the pads, no LogicalNet): no position under two nets, which a tester reads as a short.
TEST(Ipc2581Placement, NetlistOfSetNetsHasNoPositionInTwoNets) {
  TAVTEST_NEED_SHARED_DATA();
  if (std::system("zstd --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "zstd is not installed";
  tavtest::scratch_db db;
  tavtest::temp_dir dir("place");
  std::string in = tavtest::shared_2581_copy("DM0002-IPC-2518.xml.zst", dir.str());
  ASSERT_NE(in, "");
  std::string base = "--quiet --db " + db.path() + " ";
  auto r = tavtest::run_tav(base + "import ipc2581 " + in + " --job dm");
  ASSERT_EQ(r.code, 0) << r.err;
  r = tavtest::run_tav(base + "write ipc356 --job dm --step layout --dir " + dir.str() + " --opt net_types=1");
  ASSERT_EQ(r.code, 0) << r.err;
  std::ifstream net(dir.str() + "/cur.ipc");
  std::map<std::string, std::set<std::string>> nets_at;
  int records = 0;
  for (std::string line; std::getline(net, line);) {
    bool point = line.size() >= 60 && (line[0] == '3' || line[0] == '0') &&
                 (line.compare(1, 2, "17") == 0 || line.compare(1, 2, "27") == 0);
    if (!point) continue;
    size_t x = line.find('X', 20);
    if (x == std::string::npos) continue;
    records++;
    nets_at[line.substr(x, 16)].insert(line.substr(3, 14));
  }
  EXPECT_GT(records, 200);
  for (const auto &[at, nets] : nets_at) EXPECT_EQ(nets.size(), 1u) << at << ": " << *nets.begin() << " and more";
}

} // namespace
