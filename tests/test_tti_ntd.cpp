// TTI and NTD netlists of the IPC-D-356 writer: the TTI tails and shape
// records, the layer tables and their limit of 100 layers, millimetres,
// the NTD layer words, lines and net names, the host program, and the
// checker passing on every file (the small board and a real board).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "assembly/tav_net.h"
#include "assembly/tav_net_int.h"
#include "builder.h"
#include "builder_eda.h"
#include "builder_feat.h"
#include "data.h"
#include "files.h"
#include "ipc356_check.h"
#include "small_board.h"
#include "tav_formats.h"
#include "tav_out.h"
#include "tool.h"

namespace fs = std::filesystem;
using tavtest::crlf_lines;
using tavtest::inch;

namespace {

struct TtiNtdTest : ::testing::Test {
  tavtest::scratch_db db;
  fs::path outdir;
  tav_out_params_struc out{};

  void SetUp() override {
    outdir = fs::path(db.path()) / "out";
    fs::create_directories(outdir);
    std::strcpy(out.dir_path, outdir.c_str());
    out.net_types = 1 << DML_NET_KEY_REF;
    gen__cfg_set("out_356_tooling_mode", nullptr);
  }
  std::string file(const char *name) { return (outdir / name).string(); }
  int tti(int step) {
    out.stpid = step;
    out.format = TAV_FORMAT_TTI;
    return tav__net_write_tti_ipc_format_4(&out);
  }
  int ntd(int step) {
    out.stpid = step;
    out.format = TAV_FORMAT_NTDIPC356;
    return tav__net_write_ntd_ipc(&out);
  }
  // The lines of the NTD file that start with word.
  std::vector<std::string> ntd_lines(const char *name, const std::string &word) {
    std::vector<std::string> r;
    for (const auto &l : crlf_lines(file(name)))
      if (l.rfind(word, 0) == 0) r.push_back(l);
    return r;
  }
};

// A job of that name whose board layers are the given rows (name, type).
int stack_step(const std::string &job_name, const std::vector<std::pair<std::string, int>> &rows) {
  int job = tavtest::make_job(job_name);
  for (const auto &r : rows) tavtest::add_row(job, r.first, DML_CTX_BOARD, r.second);
  tavtest::add_row(job, "drill", DML_CTX_BOARD, DML_LYR_DRILL);
  return tavtest::make_step(job, "pcb");
}

} // namespace

// Tails of a two-layer board: top points and through holes on layer 1 (code
// 1), bottom points on layer 2 (code 0); a feature gives its letter and
// D-code, no feature "R" and 0; tooling records begin with ":T".
TEST_F(TtiNtdTest, TailsOfTestAndToolingRecords) {
  int job = tavtest::make_job("tails");
  tavtest::add_board_stack(job, 2);
  int step = tavtest::make_step(job, "pcb");
  int top = tavtest::layer_of(step, "top"), bottom = tavtest::layer_of(step, "bottom");
  int round = tavtest::add_pad(top, inch(1), inch(1), inch(0.05), 0, 0, 0, 0, 12);
  int square = tavtest::add_pad(bottom, inch(2), inch(1), inch(0.05), 1, 0, 0, 0, 7);
  int netid = tavtest::make_netlist(step, DML_NET_KEY_REF);
  int n = tavtest::add_netlist_net(netid, "N");
  struct {
    net_point p;
    int lyr, feat;
    const char *tail;
  } cases[] = {
      {tavtest::make_point(inch(1), inch(1), DML_NET_TOP, 0, inch(0.05), inch(0.05)), top, round, ":D12:C:1:1:1"},
      {tavtest::make_point(inch(2), inch(1), DML_NET_BOTTOM, 0, inch(0.05), inch(0.05)), bottom, square,
       ":D7:R:2:0:2"},
      {tavtest::make_point(inch(3), inch(1), DML_NET_BOTH, inch(0.01)), -1, -1, ":D0:R:1:1:1"},
      {tavtest::make_point(inch(4), inch(1), DML_NET_BOTTOM, 0, inch(0.02), inch(0.02)), -1, -1, ":D0:R:2:0:2"},
  };
  for (auto &c : cases) {
    c.p.lyr_id = c.lyr;
    c.p.feat_num = c.feat;
    tavtest::add_netlist_point(netid, n, c.p);
  }
  net_point tool = tavtest::make_point(inch(0.1), inch(0.1), DML_NET_BOTH, inch(0.06), 0, 0, DML_NET_F_PLATED);
  ASSERT_EQ(dml__net_add_tooling_point(netid, &tool), 0);
  ASSERT_EQ(tti(step), 0);
  EXPECT_EQ(tavtest::ipc356_check(file("ref.f04"), 2), "");
  std::vector<std::string> tails;
  for (const auto &l : crlf_lines(file("ref.f04")))
    if (l.size() > 80) tails.push_back(l.substr(80));
  EXPECT_EQ(tails, (std::vector<std::string>{cases[0].tail, cases[1].tail, cases[2].tail, cases[3].tail,
                                             ":T0:R:1:1:1"}));
  // A tooling point of a side the tail cannot give fails the file, which is not left.
  net_point inner = tool;
  inner.side = DML_NET_INNER;
  ASSERT_EQ(dml__net_add_tooling_point(netid, &inner), 0);
  fs::remove(file("ref.f04"));
  EXPECT_EQ(tti(step), TTI_ERR_INTERNAL);
  EXPECT_FALSE(fs::exists(file("ref.f04")));
}

// Shape records: one per pad of each net's shapes, none for its traces,
// the pad's layer index and code; the checker passes on every file of the
// small board, with and without complex points.
TEST_F(TtiNtdTest, ShapeRecordsAndSignalLinesOfTheSmallBoard) {
  tavtest::small_board b = tavtest::make_small_board("sb");
  out.net_types = 1 << DML_NET_KEY_CUR;
  for (int options : {0, (int)TAV_OUT_NET_COMPLEX}) {
    SCOPED_TRACE(options);
    out.net_options = options;
    ASSERT_EQ(tti(b.step), 0);
    ASSERT_EQ(ntd(b.step), 0);
    EXPECT_EQ(tavtest::ipc356_check(file("cur.f04"), 2), "");
    EXPECT_EQ(tavtest::ipc356_check(file("cur.ipc"), 2), "");
    EXPECT_EQ(tavtest::ntd_check(file("cur.ntd")), "");
  }
  std::vector<std::string> shapes;
  for (const auto &l : crlf_lines(file("cur.f04")))
    if (l.rfind("C$T", 0) == 0) shapes.push_back(l);
  // 7 pads on top, 5 on the bottom; the 4 traces of the nets give none.
  ASSERT_EQ(shapes.size(), 12u);
  // R1.1 (standard rectangle 0.05 x 0.06 at 0.26, 0.4) of net 0 on layer 1;
  // J1.1 (round 0.06 at 0.7, 0.3) on both layers.
  EXPECT_EQ(shapes[0], "C$T0:1:0:R:X2600Y4000:X2600Y4000:600:600:1:1");
  EXPECT_EQ(shapes[1], "C$T0:1:0:C:X7000Y3000:X7000Y3000:600:600:1:1");
  EXPECT_EQ(shapes[2], "C$T0:2:0:C:X7000Y3000:X7000Y3000:600:600:0:2");
  auto signals = ntd_lines("cur.ntd", "Signal,");
  ASSERT_EQ(signals.size(), 12u);
  EXPECT_EQ(signals[0], "Signal,VCC,2600,4000,2600,4000,1,600");
  EXPECT_EQ(signals[2], "Signal,VCC,7000,3000,7000,3000,2,600");
  EXPECT_EQ(ntd_lines("cur.ntd", "Layer,"), (std::vector<std::string>{"Layer,1,Component", "Layer,2,Solder"}));
  auto head = crlf_lines(file("cur.ntd"));
  ASSERT_GE(head.size(), 4u);
  EXPECT_EQ(head[1], "Comment, Job : sb Step : pcb");
  EXPECT_EQ(head[2], "Units,English");
  EXPECT_EQ(head[3], "Sorted,No");
}

TEST_F(TtiNtdTest, LengthsInTenthsOfAMil) {
  struct {
    int db, want;
  } cases[] = {{inch(1), 10000}, {inch(0.26), 2600}, {1016, 1}, {508, 1}, {507, 0}, {-508, -1}, {-inch(2.5), -25000}};
  for (const auto &c : cases) EXPECT_EQ(net_tenth_mils(c.db), c.want) << c.db;
}

// NTD layer words in list order; more than 100 board layers fail both
// layer tables, a failure taking only the file it had opened.
TEST_F(TtiNtdTest, LayerTablesAndTheirLimit) {
  int step = stack_step("words", {{"top", DML_LYR_SIGNAL},
                                  {"in1", DML_LYR_SIGNAL},
                                  {"in2", DML_LYR_MIXED},
                                  {"in3", DML_LYR_POWER_GROUND},
                                  {"bottom", DML_LYR_SIGNAL}});
  tavtest::add_netlist_net(tavtest::make_netlist(step, DML_NET_KEY_REF), "N");
  ASSERT_EQ(ntd(step), 0);
  EXPECT_EQ(ntd_lines("ref.ntd", "Layer,"), (std::vector<std::string>{"Layer,1,Component", "Layer,2,Signal",
                                                                      "Layer,3,Signal", "Layer,4,Plane",
                                                                      "Layer,5,Solder"}));
  EXPECT_EQ(tavtest::ntd_check(file("ref.ntd")), "");
  for (int layers : {100, 101}) {
    SCOPED_TRACE(layers);
    fs::remove_all(outdir);
    fs::create_directories(outdir);
    int job = tavtest::make_job("many" + std::to_string(layers));
    tavtest::add_board_stack(job, layers);
    int s = tavtest::make_step(job, "pcb");
    tavtest::add_netlist_net(tavtest::make_netlist(s, DML_NET_KEY_REF), "N");
    bool fits = layers <= NET_MAX_LAYERS;
    EXPECT_EQ(tti(s), fits ? 0 : TTI_ERR_LAYERS);
    EXPECT_EQ(fs::exists(file("ref.f04")), fits);
    EXPECT_EQ(ntd(s), fits ? 0 : NTD_ERR_LAYERS);
    EXPECT_TRUE(fs::exists(file("ref.ipc")));   // finished before the NTD file
    EXPECT_EQ(fs::exists(file("ref.ntd")), fits);
    if (fits) {
      EXPECT_EQ(ntd_lines("ref.ntd", "Layer,").size(), 100u);
    }
  }
}

// Millimetres: TTI writes its records and then fails at the shape records,
// leaving no file; NTD fails before its file opens, after the first .ipc.
TEST_F(TtiNtdTest, MillimetresFailTtiAndNtd) {
  tavtest::small_board b = tavtest::make_small_board("mm");
  int ref = tavtest::make_netlist(b.step, DML_NET_KEY_REF);
  tavtest::add_netlist_net(ref, "R");
  out.net_types = (1 << DML_NET_KEY_CUR) | (1 << DML_NET_KEY_REF);
  out.net_units = TAV_UNITS_MM;
  std::string log = db.path() + "/log.txt";
  gen__log_set_quiet(1);
  gen__log_set_file(log.c_str());
  int tti_status = tti(b.step);
  gen__log_set_file(nullptr);
  gen__log_set_quiet(0);
  EXPECT_EQ(tti_status, TTI_ERR_INTERNAL);
  EXPECT_NE(tavtest::read_file(log).find("params.units == TAV_UNITS_INCH"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(outdir));
  EXPECT_EQ(ntd(b.step), NTD_ERR_UNITS);
  EXPECT_TRUE(fs::exists(file("cur.ipc")));
  EXPECT_EQ(crlf_lines(file("cur.ipc"))[0], "P  UNITS CUST 1");
  EXPECT_FALSE(fs::exists(file("cur.ntd")));
  EXPECT_FALSE(fs::exists(file("ref.ipc")));   // the export stopped at the first netlist
}

// Net names of many lengths, with blanks and non-ASCII bytes: the records
// carry the short name, the name table the long one (cut at column 80), the
// NTD lines the first 64 bytes; a comma would end the NTD field and is
// written as '_'.
TEST_F(TtiNtdTest, NetNamesInTheNameTableAndNtdLines) {
  const std::string umlaut = "\xc3\xa4";
  struct {
    std::string name, ntd;
  } cases[] = {
      {std::string(14, 'A'), std::string(14, 'A')},
      {std::string(15, 'B'), std::string(15, 'B')},
      {std::string(64, 'C'), std::string(64, 'C')},
      {std::string(70, 'D'), std::string(64, 'D')},
      {"NET " + umlaut + std::string(296, 'E'), "NET " + umlaut + std::string(58, 'E')},
      {"A,B", "A_B"},
  };
  out.net_types = 1 << DML_NET_KEY_CUR;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name.size());
    tavtest::small_board b = tavtest::make_small_board("names" + std::to_string(&c - cases), c.name);
    fs::remove_all(outdir);
    fs::create_directories(outdir);
    ASSERT_EQ(ntd(b.step), 0);
    EXPECT_EQ(tavtest::ipc356_check(file("cur.ipc"), 2), "");
    EXPECT_EQ(tavtest::ntd_check(file("cur.ntd")), "");
    auto sig = ntd_lines("cur.ntd", "Signal," + c.ntd + ",");
    EXPECT_EQ(sig.size(), 3u);   // R1.2, J1.2 on both layers
    ASSERT_EQ(tti(b.step), 0);
    EXPECT_EQ(tavtest::ipc356_check(file("cur.f04"), 2), "");
  }
}

// The host program prints every file it wrote; an unwritable folder is a
// one-line error and leaves no file.
TEST_F(TtiNtdTest, HostProgram) {
  tavtest::small_board b = tavtest::make_small_board("host");
  ASSERT_EQ(dml__data_save(b.job), 0);
  std::string base = "--db " + db.path() + " --quiet write ";
  std::string args = " --job host --step pcb --opt net_types=1 --dir ";
  struct {
    const char *format, *options;
    std::vector<std::string> files;
  } cases[] = {
      {"ntd", "", {"cur.ipc", "cur.ntd"}},
      {"tti", "", {"cur.f04"}},
      {"ipc356", " --opt net_options=17 --opt net_ar_drill_limit=100000", {"cur.ipc"}},
      {"ipc356", " --opt net_options=16", {"cur.ipc"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.format) + c.options);
    fs::remove_all(outdir);
    fs::create_directories(outdir);
    tavtest::tool_result run = tavtest::run_tav(base + c.format + args + outdir.string() + c.options);
    ASSERT_EQ(run.code, 0) << run.err;
    std::string printed;
    for (const auto &f : c.files) {
      printed += file(f.c_str()) + "\n";
      std::string p = file(f.c_str());
      EXPECT_EQ(f.size() > 4 && f.substr(f.size() - 4) == ".ntd" ? tavtest::ntd_check(p) : tavtest::ipc356_check(p, 2),
                "");
    }
    EXPECT_EQ(run.out, printed);
    tavtest::tool_result bad = tavtest::run_tav(base + c.format + args + db.path() + "/missing/folder" + c.options);
    EXPECT_NE(bad.code, 0);
    EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
    EXPECT_NE(bad.err.find("missing/folder"), std::string::npos) << bad.err;
    EXPECT_FALSE(fs::exists(db.path() + "/missing"));
  }
}

// A real board: the IPC-2581 test case read with the host program, written
// as IPC-D-356 (plain and with complex points), TTI and NTD; every file
// passes the checker.
TEST_F(TtiNtdTest, RealBoardFilesPassTheChecker) {
  TAVTEST_NEED_SHARED_DATA();
  if (std::system("zstd --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "zstd is not installed";
  std::string xml = db.path() + "/tc3.xml";
  std::string unpack = "zstd -q -dc '" + tavtest::shared_data("ipc2581/testcase3-revc-full.xml.zst") + "' > '" + xml + "'";
  ASSERT_EQ(std::system(unpack.c_str()), 0);
  std::string base = "--db " + db.path() + " --quiet ";
  tavtest::tool_result imp = tavtest::run_tav(base + "import ipc2581 --job tc3 " + xml);
  ASSERT_EQ(imp.code, 0) << imp.err;
  std::string args = " --job tc3 --step test-3_r2.-17_4 --opt net_types=1 --dir " + outdir.string();
  for (const char *w : {"ipc356", "ipc356 --opt net_options=1", "ipc356 --opt net_options=16", "tti", "ntd"}) {
    SCOPED_TRACE(w);
    tavtest::tool_result run = tavtest::run_tav(base + "write " + w + args);
    ASSERT_EQ(run.code, 0) << run.err;
    for (const char *f : {"cur.ipc", "cur.f04"}) {
      if (fs::exists(file(f))) {
        EXPECT_EQ(tavtest::ipc356_check(file(f), 6), "");
      }
    }
    if (fs::exists(file("cur.ntd"))) {
      EXPECT_EQ(tavtest::ntd_check(file("cur.ntd")), "");
    }
    EXPECT_GT(tavtest::ipc356_records(crlf_lines(file(std::string(w) == "tti" ? "cur.f04" : "cur.ipc")), true).size(),
              600u);
  }
  EXPECT_GT(ntd_lines("cur.ntd", "Signal,").size(), 1000u);
  EXPECT_EQ(ntd_lines("cur.ntd", "Layer,").size(), 6u);
}
