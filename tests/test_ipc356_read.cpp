// IPC-D-356 netlist reader: files of the netlist writer read back into the
// reference netlist and written again byte for byte (inches and millimetres,
// long names, tooling holes, commented points), the small board written by
// the host program read back with the same nets and points, the records
// real writers write (blank-padded numbers, tooling holes without a net, an
// empty Y size), and damaged records skipped with their line.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "builder.h"
#include "builder_eda.h"
#include "data.h"
#include "files.h"
#include "small_board.h"
#include "tool.h"
#include "assembly/tav_net.h"
#include "dml/dml.h"
#include "dml/dml_eda.h"
#include "gen/gen.h"
#include "readers/readers.h"
#include "tav_formats.h"
#include "tav_inp.h"
#include "tav_out.h"

namespace fs = std::filesystem;
using tavtest::inch;

namespace {

// An 80-column record from fields at 1-based columns.
std::string rec(std::initializer_list<std::pair<int, std::string>> fields) {
  std::string r(80, ' ');
  for (const auto &f : fields) r.replace((size_t)f.first - 1, f.second.size(), f.second);
  return r;
}

struct quiet {
  quiet() { gen__log_set_quiet(1); }
  ~quiet() { gen__log_set_quiet(0); }
};

// Identifies path as IPC-D-356 (or, for a damaged file, takes it as one)
// and reads it into the reference netlist of step.
int read_netlist(const std::string &path, int job, int step, bool identify = true) {
  tav_inp_struc e;
  std::strncpy(e.lib.path, path.c_str(), TAV_INP_PATH_LEN);
  if (identify) {
    EXPECT_EQ(tav__inet_identify(job, &e, 1, 0), 0);
    EXPECT_EQ(e.user.identify, 1) << path;
    EXPECT_EQ(e.user.format, TAV_FORMAT_IPC356) << path;
  } else {
    e.user.identify = 1;
    e.user.format = TAV_FORMAT_IPC356;
  }
  e.stpid = step;
  int brk = 0;
  return tav__inet_translate(job, &e, 1, 0, &brk);
}

// Nets of a netlist with their points, for comparison.
struct net_rows {
  std::string name;
  std::vector<net_point> points;
};
std::vector<net_rows> nets_of(int netid) {
  std::vector<net_rows> out;
  int count = 0;
  EXPECT_EQ(dml__net_count_nets(netid, &count), 0);
  for (int i = 0; i < count; i++) {
    const char *name = nullptr;
    EXPECT_EQ(dml__net_get_name(netid, i, &name), 0);
    net_rows r{name ? name : "", {}};
    int cursor = 0, more = 1;
    while (more) {
      net_point p{};
      EXPECT_EQ(dml__net_get_next(netid, i, &cursor, &p, &more), 0);
      if (more) r.points.push_back(p);
    }
    out.push_back(r);
  }
  return out;
}

struct Ipc356Read : ::testing::Test {
  tavtest::scratch_db db;
  fs::path outdir;
  tav_out_params_struc out{};
  int job = 0, step = 0;

  void SetUp() override {
    outdir = fs::path(db.path()) / "out";
    fs::create_directories(outdir);
    std::strcpy(out.dir_path, outdir.c_str());
    out.format = TAV_FORMAT_IPC356;
    out.net_types = 1 << DML_NET_KEY_REF;
    gen__cfg_set("out_356_tooling_mode", nullptr);
    job = tavtest::make_job("reader");
    tavtest::add_board_stack(job, 2);   // the small board's two copper layers
    step = tavtest::make_step(job, "pcb");
    out.stpid = step;
  }
  int ref() {
    int id = -1;
    EXPECT_EQ(dml__net_key2netid(step, DML_NET_KEY_REF, &id), 0);
    return id;
  }
};

} // namespace

// Every file of the writer's golden sets reads back into a netlist that the
// writer turns into the same bytes.
TEST_F(Ipc356Read, WriterFilesReadBackAndWriteTheSameBytes) {
  for (const char *set : {"ipc356", "ipc356_mm"}) {
    for (const char *name : {"cur.ipc", "ref.ipc"}) {
      fs::path golden = tavtest::fixture(std::string("writers/") + set + "/" + name);
      ASSERT_TRUE(fs::exists(golden)) << golden;
      ASSERT_EQ(read_netlist(golden.string(), job, step), 0) << golden;
      int active = 0;
      ASSERT_EQ(dml__net_is_active(ref(), &active), 0);
      EXPECT_EQ(active, 1);
      out.net_units = std::string(set) == "ipc356_mm" ? TAV_UNITS_MM : TAV_UNITS_INCH;
      ASSERT_EQ(tav__net_write_ipc(&out), 0) << golden;
      EXPECT_EQ(tavtest::read_file(outdir / "ref.ipc"), tavtest::read_file(golden)) << golden;
    }
  }
  // The long name of the "P" table names the net; the tooling hole stays one.
  auto nets = nets_of(ref());
  ASSERT_EQ(nets.size(), 2u);
  EXPECT_EQ(nets[0].name, "A_LONG_NET_NAME_OF_THE_REFERENCE");
  EXPECT_EQ(nets[1].name, "R \"2\"\xC3\xA9");
  ASSERT_EQ(nets[0].points.size(), 2u);
  const net_point &via = nets[0].points[1];
  EXPECT_EQ(via.side, DML_NET_BOTH);
  EXPECT_EQ(via.radius, inch(0.02));
  EXPECT_EQ(via.flags, DML_NET_F_VIA | DML_NET_F_PLATED);
  EXPECT_EQ(nets[1].points[0].side, DML_NET_BOTTOM);
  net_point *tooling = nullptr;
  int count = 0;
  ASSERT_EQ(dml__net_create_array_of_tooling(ref(), &tooling, &count), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(tooling[0].radius, inch(0.0625));
  gen__mem_free(tooling, 1, __FILE__, __LINE__);
}

// Flags, offsets applied, inner layers and commented points through a
// written file: the points read are the points written.
TEST_F(Ipc356Read, PointsOfEveryKindReadBackAsWritten) {
  job = tavtest::make_job("reader4");
  tavtest::add_board_stack(job, 4);
  step = tavtest::make_step(job, "pcb");
  out.stpid = step;
  int nl = tavtest::make_netlist(step, DML_NET_KEY_REF);
  int n = tavtest::add_netlist_net(nl, "GND");
  std::vector<net_point> pts = {
      tavtest::make_point(inch(0.5), inch(0.15), DML_NET_BOTH, inch(0.0075), 0, 0, DML_NET_F_VIA | DML_NET_F_PLATED),
      tavtest::make_point(inch(0.3), inch(0.4), DML_NET_BOTTOM, 0, inch(0.05), inch(0.06),
                          DML_NET_F_TEST | DML_NET_F_MID | 2),
      tavtest::make_point(-inch(12.3456), inch(0.1), DML_NET_TOP, 0, inch(0.04), inch(0.04),
                          DML_NET_F_FIDUCIAL | DML_NET_F_COMMENT | 3),
      tavtest::make_point(inch(39.3), -inch(0.0001), DML_NET_TOP, 0, inch(0.01), inch(0.01)),
  };
  for (const auto &p : pts) tavtest::add_netlist_point(nl, n, p);
  for (int units : {TAV_UNITS_INCH, TAV_UNITS_MM}) {
    out.net_units = units;
    ASSERT_EQ(tav__net_write_ipc(&out), 0);
    std::string written = tavtest::read_file(outdir / "ref.ipc");
    std::string copy = (outdir / "copy.txt").string();
    tavtest::write_file(copy, written);
    ASSERT_EQ(read_netlist(copy, job, step), 0) << units;
    auto nets = nets_of(nl);
    ASSERT_EQ(nets.size(), 1u);
    ASSERT_EQ(nets[0].points.size(), pts.size());
    for (size_t i = 0; i < pts.size(); i++) {
      const net_point &a = pts[i], &b = nets[0].points[i];
      // Millimetres hold a micron: 0.0001 inch is 2.54 of them.
      int tol = units == TAV_UNITS_MM ? 200 : 0;
      EXPECT_NEAR(b.x, a.x, tol) << i;
      EXPECT_NEAR(b.y, a.y, tol) << i;
      EXPECT_EQ(b.side, a.side) << i;
      EXPECT_NEAR(b.radius, a.radius, tol) << i;
      EXPECT_NEAR(b.width, a.width, tol) << i;
      EXPECT_NEAR(b.height, a.height, tol) << i;
      EXPECT_EQ(b.flags, a.flags) << i;
    }
    // Written again, the file is the same.
    fs::remove(copy);
    ASSERT_EQ(tav__net_write_ipc(&out), 0);
    EXPECT_EQ(tavtest::read_file(outdir / "ref.ipc"), written) << units;
  }
}

// The small board written by the host program reads back with the nets and
// points of the board's netlist.
TEST_F(Ipc356Read, SmallBoardWrittenByTheHostProgramReadsBack) {
  tavtest::small_board b = tavtest::make_small_board("sb");
  ASSERT_EQ(dml__data_save(b.job), 0);
  for (const char *units : {"0", "1"}) {
    tavtest::tool_result run = tavtest::run_tav("--db " + db.path() + " --quiet write ipc356 --job sb --step pcb --dir " +
                                                outdir.string() + " --opt net_types=1 --opt net_units=" + units);
    ASSERT_EQ(run.code, 0) << run.err;
    ASSERT_EQ(read_netlist((outdir / "cur.ipc").string(), b.job, b.step), 0);
    int cur = -1, refid = -1;
    ASSERT_EQ(dml__net_key2netid(b.step, DML_NET_KEY_CUR, &cur), 0);
    ASSERT_EQ(dml__net_key2netid(b.step, DML_NET_KEY_REF, &refid), 0);
    auto want = nets_of(cur), got = nets_of(refid);
    ASSERT_EQ(got.size(), want.size());
    ASSERT_EQ(got.size(), 3u);
    for (size_t i = 0; i < want.size(); i++) {
      EXPECT_EQ(got[i].name, want[i].name);
      ASSERT_EQ(got[i].points.size(), want[i].points.size()) << want[i].name;
      for (size_t k = 0; k < want[i].points.size(); k++) {
        const net_point &a = want[i].points[k], &p = got[i].points[k];
        EXPECT_EQ(p.x, a.x) << want[i].name << " " << k;
        EXPECT_EQ(p.y, a.y) << want[i].name << " " << k;
        EXPECT_EQ(p.side, a.side) << want[i].name << " " << k;
        EXPECT_EQ(p.radius, a.radius) << want[i].name << " " << k;
        EXPECT_EQ(p.flags & DML_NET_F_VIA, a.flags & DML_NET_F_VIA) << want[i].name << " " << k;
      }
    }
    // Both netlists write the same records.
    out.stpid = b.step;
    out.net_types = (1 << DML_NET_KEY_CUR) | (1 << DML_NET_KEY_REF);
    out.net_units = units[0] - '0';
    ASSERT_EQ(tav__net_write_ipc(&out), 0);
    EXPECT_EQ(tavtest::read_file(outdir / "ref.ipc"), tavtest::read_file(outdir / "cur.ipc"));
  }
}

// A damaged record is skipped with a warning naming its line and the rest
// of the file is read; a file of which no record reads fails with the first
// record's error and leaves the netlist as it was.
TEST_F(Ipc356Read, DamagedRecordsAreSkippedWithTheirLine) {
  quiet q;
  const std::string head = "P  UNITS CUST 0\nC  note\n";
  const std::string good = rec({{1, "327N1"}, {21, "TEST"}, {39, "A01X+002500Y+005000X0400Y0200"}, {73, "S1"}}) + "\n";
  tavtest::temp_dir dir("ipc356_bad");
  ASSERT_EQ(read_netlist(dir.file("good.ipc", head + good + "999\n"), job, step), 0);
  ASSERT_EQ(nets_of(ref()).size(), 1u);
  const std::string xy = "A01X+002500Y+005000";
  struct {
    const char *what;
    std::string record;
    const char *error;
  } cases[] = {
      {"short line", rec({{1, "327N2"}, {39, xy}}).substr(0, 52), "record shorter than its coordinates (line 4)"},
      {"bad number", rec({{1, "327N2"}, {39, "A01X+00a500Y+005000"}}), "bad coordinates (line 4)"},
      {"huge number", rec({{1, "327N2"}, {39, "A01X+99999999999999999999Y+005000"}}), "bad coordinates (line 4)"},
      {"bad sign", rec({{1, "327N2"}, {39, "A01X*002500Y+005000"}}), "bad coordinates (line 4)"},
      {"bad hole", rec({{1, "317N2"}, {33, "D03x0P"}, {39, xy}}), "bad hole size (line 4)"},
      {"blank hole", rec({{1, "317N2"}, {33, "D    P"}, {39, xy}}), "bad hole size (line 4)"},
      {"bad plating", rec({{1, "317N2"}, {33, "D0300Q"}, {39, xy}}), "bad plating code (line 4)"},
      {"bad size", rec({{1, "327N2"}, {39, xy + "X04-0Y0200"}}), "bad feature size (line 4)"},
      {"bad access", rec({{1, "327N2"}, {39, "B01X+002500Y+005000"}}), "bad access code (line 4)"},
      {"bad mask", rec({{1, "327N2"}, {39, xy}, {73, "S7"}}), "bad soldermask code (line 4)"},
      {"name past its columns", rec({{1, "327ABCDEFGHIJKLMNOP"}, {39, xy}}), "net name longer than its columns (line 4)"},
      {"binary", std::string("327N2\0\xff", 7), "record shorter than its coordinates (line 4)"},
  };
  std::string log_path = (dir.path / "log.txt").string();
  for (const auto &c : cases) {
    std::string path = dir.file("bad.ipc", head + good + c.record + "\n" + good + "999\n");
    std::remove(log_path.c_str());
    gen__log_set_file(log_path.c_str());
    EXPECT_EQ(read_netlist(path, job, step, false), 0) << c.what;
    gen__log_set_file(nullptr);
    std::string log = tavtest::read_file(log_path);
    EXPECT_NE(log.find(std::string("WARNING: ") + c.error + ", record skipped - " + path), std::string::npos)
        << c.what << ": " << log;
    auto nets = nets_of(ref());
    ASSERT_EQ(nets.size(), 1u) << c.what;
    EXPECT_EQ(nets[0].name, "N1") << c.what;
    EXPECT_EQ(nets[0].points.size(), 2u) << c.what;
    // The same record alone: nothing reads, the file fails and the netlist
    // stays.
    path = dir.file("bad_only.ipc", head + c.record + "\n999\n");
    EXPECT_EQ(read_netlist(path, job, step, false), RD_ERR_SYNTAX) << c.what;
    std::string err = gen__err_ext_get(RD_ERR_SYNTAX);
    std::string first = c.error;
    first.replace(first.find("(line 4)"), 8, "(line 3)");
    EXPECT_NE(err.find(first + "; no record reads"), std::string::npos) << c.what << ": " << err;
    EXPECT_EQ(nets_of(ref())[0].points.size(), 2u) << c.what;
  }
  // A line that is no record at all still ends the reading.
  EXPECT_EQ(read_netlist(dir.file("garbage.ipc", head + good + "hello\n999\n"), job, step, false), RD_ERR_SYNTAX);
  EXPECT_NE(std::string(gen__err_ext_get(RD_ERR_SYNTAX)).find("line that is no IPC-D-356 record (line 4)"),
            std::string::npos);
  // Units this reader does not know are refused, not guessed.
  std::string path = dir.file("units.ipc", "P  UNITS SI\n" + good + "999\n");
  EXPECT_EQ(read_netlist(path, job, step), RD_ERR_SYNTAX);
  EXPECT_NE(std::string(gen__err_ext_get(RD_ERR_SYNTAX)).find("units that are not read: UNITS SI (line 1)"),
            std::string::npos);
  // Lines after the end record are not read; a record without its trailing
  // blanks is whole.
  path = dir.file("end.ipc", head + good.substr(0, 76) + "\n999\nanything\n");
  ASSERT_EQ(read_netlist(path, job, step, false), 0);
  EXPECT_EQ(nets_of(ref())[0].points.size(), 1u);
  // Without a step there is no netlist to fill.
  EXPECT_EQ(read_netlist(path, job, -1, false), RD_ERR_NO_STEP);
}

// What real writers write: numbers padded with blanks, a tooling hole with
// no net name, a round pad with an empty Y size.
TEST_F(Ipc356Read, RecordsAsRealWritersWriteThem) {
  quiet q;
  tavtest::temp_dir dir("ipc356_real_forms");
  std::string text = "P  UNITS CUST 0\n" + rec({{1, "317GND"}, {21, "VIA"}, {33, "D  24PA00X  14900Y   1450X 396Y 396"}}) +
                     "\n" + rec({{1, "367"}, {27, "-"}, {33, "D0800UA00X+029100Y+012400X3400Y1000R090 S3"}}) + "\n" +
                     rec({{1, "327GND"}, {21, "U1"}, {27, "-1"}, {39, "A01X+010000Y+020000X0600Y    S0"}}) + "\n" +
                     rec({{1, "327GND"}, {21, "U1"}, {27, "-2"}, {39, "A01X+011000Y+020000X0600     S0"}}) + "\n" +
                     rec({{1, "317"}, {21, "J1"}, {27, "-6"}, {33, "D  35PA00X  17900Y   8900X 554Y 554R 90"}}) +
                     "\n999\n";
  std::string log_path = (dir.path / "log.txt").string();
  gen__log_set_file(log_path.c_str());
  int s = read_netlist(dir.file("forms.ipc", text), job, step);
  gen__log_set_file(nullptr);
  ASSERT_EQ(s, 0) << gen__err_ext_get(RD_ERR_SYNTAX);
  // The pad on no net is no point; one line says so.
  EXPECT_NE(tavtest::read_file(log_path).find("1 test records without a net name (the first at line 6) are skipped"),
            std::string::npos)
      << tavtest::read_file(log_path);
  auto nets = nets_of(ref());
  ASSERT_EQ(nets.size(), 1u);
  EXPECT_EQ(nets[0].name, "GND");
  ASSERT_EQ(nets[0].points.size(), 3u);
  const net_point &via = nets[0].points[0];
  EXPECT_EQ(via.x, inch(1.49));
  EXPECT_EQ(via.y, inch(0.145));
  EXPECT_EQ(via.radius, inch(0.0012));
  EXPECT_EQ(via.width, inch(0.0396));
  EXPECT_EQ(via.height, inch(0.0396));
  for (int k = 1; k < 3; k++) {
    EXPECT_EQ(nets[0].points[k].width, inch(0.06)) << k;
    EXPECT_EQ(nets[0].points[k].height, inch(0.06)) << k;
  }
  net_point *tooling = nullptr;
  int count = 0;
  ASSERT_EQ(dml__net_create_array_of_tooling(ref(), &tooling, &count), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(tooling[0].x, inch(2.91));
  EXPECT_EQ(tooling[0].radius, inch(0.04));
  gen__mem_free(tooling, 1, __FILE__, __LINE__);
}

// The real netlists load, and each net holds as many points as the file has
// test records of its name (counted from the columns here).
TEST_F(Ipc356Read, RealNetlistsLoadWithTheirRecords) {
  TAVTEST_NEED_SHARED_DATA();
  quiet q;
  for (const char *rel : {"real/ipc-d-356/eagle-sample.ipc", "real/ipc-d-356/allegro-08_057494d.ipc"}) {
    std::string path = tavtest::shared_data(rel);
    ASSERT_EQ(read_netlist(path, job, step), 0) << rel << ": " << gen__err_ext_get(RD_ERR_SYNTAX);
    std::map<std::string, size_t> want;
    size_t tooling_want = 0;
    std::istringstream in(tavtest::read_file(path));
    for (std::string line; std::getline(in, line);) {
      if (line.size() < 20) continue;
      std::string op = line.substr(0, 3);
      if (op == "367") tooling_want++;
      if (op != "317" && op != "327") continue;
      std::string name = line.substr(3, 14);
      name.erase(name.find_last_not_of(' ') + 1);
      if (!name.empty()) want[name]++;   // a pad on no net is no point
    }
    std::map<std::string, size_t> got;
    for (const auto &n : nets_of(ref())) got[n.name] = n.points.size();
    EXPECT_EQ(got, want) << rel;
    EXPECT_GT(want.size(), 2u) << rel;
    net_point *tooling = nullptr;
    int count = 0;
    ASSERT_EQ(dml__net_create_array_of_tooling(ref(), &tooling, &count), 0);
    EXPECT_EQ(static_cast<size_t>(count), tooling_want) << rel;
    gen__mem_free(tooling, 1, __FILE__, __LINE__);
  }
}
