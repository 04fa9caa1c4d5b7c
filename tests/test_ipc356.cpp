// IPC-D-356 netlist writer: the number format in its fields, widths past the
// columns, out-of-range coordinates, short and long net names, access codes,
// tooling records, millimetres, the header and include file, the TTI and NTD
// exports, failures, and the real peer pcb-rnd.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "builder.h"
#include "files.h"
#include "tool.h"
#include "builder_eda.h"
#include "small_board.h"
#include "ipc356_check.h"
#include "gen/gen.h"
#include "assembly/tav_net.h"
#include "tav_formats.h"
#include "tav_out.h"

namespace fs = std::filesystem;
using tavtest::inch;

namespace {

using tavtest::crlf_lines;
using tavtest::read_file;

// An 80-column record from fields at 1-based columns; the test records of a file.
std::string rec(std::initializer_list<std::pair<int, std::string>> fields) { return tavtest::ipc356_rec(fields); }
// Records come back in file order, without the header, name table or end record, so tests index
// them by the order in which the points were added.
std::vector<std::string> records(const std::vector<std::string> &lines) { return tavtest::ipc356_records(lines); }

// Each test gets its own scratch database with a four-layer job, one step and one empty netlist of
// key REF. The out block already points at that step and at an empty output directory, so a test
// adds nets and points, changes the parameters it is about and calls an exporter.
struct Ipc356Test : ::testing::Test {
  tavtest::scratch_db db;
  fs::path outdir;
  tav_out_params_struc out{};
  int job = 0, step = 0, netid = 0;

  void SetUp() override {
    outdir = fs::path(db.path()) / "out";
    fs::create_directories(outdir);
    std::strcpy(out.dir_path, outdir.c_str());
    out.format = TAV_FORMAT_IPC356;
    // net_types is a bit mask with one bit per netlist key. A file is named after its key, so this
    // bit gives ref.ipc, the default of file().
    out.net_types = 1 << DML_NET_KEY_REF;
    job = tavtest::make_job("nets");
    tavtest::add_board_stack(job, 4);
    step = tavtest::make_step(job, "pcb");
    out.stpid = step;
    netid = tavtest::make_netlist(step, DML_NET_KEY_REF);
    // A null value unsets the option. The setting is not part of the fixture, so a mode left by
    // another test in the same process would otherwise carry over.
    gen__cfg_set("out_356_tooling_mode", nullptr);
  }
  fs::path file(const char *name = "ref.ipc") { return outdir / name; }
  // A netlist of one net with one point; returns the status of the export.
  int one_point(const net_point &p, const char *net = "N1") {
    // Adds to the current netid. A caller that wants the point to be the first record must start
    // from a fresh netlist.
    int n = tavtest::add_netlist_net(netid, net);
    tavtest::add_netlist_point(netid, n, p);
    return tav__net_write_ipc(&out);
  }
  std::string first_record() {
    auto r = records(crlf_lines(file()));
    // An empty file yields an empty string instead of an index past the end, so a caller can
    // assert on the length.
    return r.empty() ? std::string() : r[0];
  }
};

} // namespace

// Lengths are integers of 400000 per millimetre, so 10160 is 0.001 inch. The point takes a hole
// radius while the record holds the diameter: inch(0.016) becomes 0.032 inch, printed as 0320 in
// steps of 0.0001 inch. With net_units 1 the step is 0.001 mm, so a radius of 400000 * 6 is 12 mm
// or 12000, too wide for four digits and held at 9999. Coordinates have a sign and six digits.
TEST_F(Ipc356Test, HoleSizesCoordinatesAndWidthsInTheirColumns) {
  struct {
    const char *what;
    int units;          // net_units
    net_point p;
    std::map<int, std::string> fields;   // column -> text
  } cases[] = {
      {"0.032 inch hole", 0, tavtest::make_point(inch(0.5), inch(0.25), DML_NET_BOTH, inch(0.016)),
       {{2, "1"}, {33, "D0320P"}, {42, "X+005000Y+002500"}, {58, std::string(10, ' ')}}},
      // A hole of 1 inch or more does not fit the field: its largest value.
      {"1.2 inch hole", 0, tavtest::make_point(0, 0, DML_NET_BOTH, inch(0.6)), {{33, "D9999P"}}},
      {"1 inch hole", 0, tavtest::make_point(0, 0, DML_NET_BOTH, inch(0.5)), {{33, "D9999P"}}},
      {"0.9999 inch hole", 0, tavtest::make_point(0, 0, DML_NET_BOTH, inch(0.49995)), {{33, "D9999P"}}},
      {"mm hole of 12 mm", 1, tavtest::make_point(0, 0, DML_NET_BOTH, 400000 * 6), {{33, "D9999P"}}},
      {"hole with a pad height", 0, tavtest::make_point(0, 0, DML_NET_BOTH, inch(0.01), 0, inch(0.05)),
       {{2, "2"}, {33, "D0200P"}}},
      {"surface pad over 1 inch", 0, tavtest::make_point(inch(1), inch(2), DML_NET_TOP, 0, inch(1.5), inch(0.05)),
       {{2, "2"}, {33, "  "}, {39, "A01"}, {58, "X9999Y0500"}}},
      {"negative coordinates", 0, tavtest::make_point(-inch(12.3456), -inch(0.0001), DML_NET_TOP, 0, 10160, 10160),
       {{42, "X-123456Y-000001"}, {58, "X0010Y0010"}}},
      {"largest coordinate", 0, tavtest::make_point(inch(99.9999), 0, DML_NET_TOP), {{42, "X+999999"}}},
      {"millimetres", 1, tavtest::make_point(inch(1), inch(0.5), DML_NET_BOTH, inch(0.5 / 25.4)),
       {{33, "D1000P"}, {42, "X+025400Y+012700"}}},
      {"mm pad over 10 mm", 1, tavtest::make_point(0, 0, DML_NET_TOP, 0, 400000 * 12, 400000 * 5),
       {{58, "X9999Y5000"}}},
      {"mm hole 0.8", 1, tavtest::make_point(0, 0, DML_NET_BOTH, 400000 * 4 / 10), {{34, "0800"}}},
  };
  for (const auto &c : cases) {
    // The old netlist is closed so that the point of this case is the only one, and with it the
    // first record. The output file has the same name each time and is overwritten.
    dml__net_close(netid);
    netid = tavtest::make_netlist(step, DML_NET_KEY_REF);
    out.net_units = c.units;
    ASSERT_EQ(one_point(c.p), 0) << c.what;
    std::string r = first_record();
    // Must be fatal: substr below throws if the start lies past the end of a short record.
    ASSERT_EQ(r.size(), 80u) << c.what;
    // Columns count from 1 and string positions from 0, so column 33 is read at index 32. Only as
    // many characters as the expected text are compared.
    for (const auto &f : c.fields) EXPECT_EQ(r.substr((size_t)f.first - 1, f.second.size()), f.second) << c.what;
    EXPECT_EQ(crlf_lines(file())[0], c.units ? "P  UNITS CUST 1" : "P  UNITS CUST 0");
  }
}

// Compares whole records, so a stray character in a column that should be blank fails too. The low
// bits of the flags come out as the digit after S in column 74: the points with 2 and 3 added give
// S2 and S3, the others S0.
TEST_F(Ipc356Test, WholeRecordsOfTestPointsAndFlags) {
  int n = tavtest::add_netlist_net(netid, "GND");
  // Drilled through, so the access code is A00, and the radius of 0.0075 inch gives D0150. The via
  // flag puts VIA in columns 21 to 23 and the plated flag the P after the diameter.
  tavtest::add_netlist_point(netid, n, tavtest::make_point(inch(0.5), inch(0.15), DML_NET_BOTH, inch(0.0075), 0, 0,
                                                          DML_NET_F_VIA | DML_NET_F_PLATED));
  // The bottom side of the four-layer stack gives A04. The test flag writes TEST at column 21 and
  // the mid flag M in column 32.
  tavtest::add_netlist_point(netid, n, tavtest::make_point(inch(0.3), inch(0.4), DML_NET_BOTTOM, 0, inch(0.05),
                                                          inch(0.06), DML_NET_F_TEST | DML_NET_F_MID | 2));
  // The comment flag replaces the leading 3 of the operation code with C, giving C27. The fiducial
  // flag writes FIDIC at column 21.
  tavtest::add_netlist_point(netid, n, tavtest::make_point(inch(0.1), inch(0.1), DML_NET_TOP, 0, inch(0.04),
                                                          inch(0.04), DML_NET_F_FIDUCIAL | DML_NET_F_COMMENT | 3));
  net_point off = tavtest::make_point(inch(0.2), inch(0.2), DML_NET_TOP, 0, inch(0.01), inch(0.01));
  // The first export must ignore these offsets and print the plain 0.2, 0.2 inch position. The
  // second must add them: 0.2 + 0.05 gives X+002500 and 0.2 - 0.3 gives Y-001000.
  off.dx = inch(0.05);
  off.dy = -inch(0.3);
  tavtest::add_netlist_point(netid, n, off);
  ASSERT_EQ(tav__net_write_ipc(&out), 0);
  EXPECT_EQ(records(crlf_lines(file())),
            (std::vector<std::string>{
                rec({{1, "317GND"}, {21, "VIA"}, {33, "D0150PA00X+005000Y+001500"}, {73, "S0"}}),
                rec({{1, "327GND"}, {21, "TEST"}, {32, "M"}, {39, "A04X+003000Y+004000X0500Y0600"}, {73, "S2"}}),
                rec({{1, "C27GND"}, {21, "FIDIC"}, {39, "A01X+001000Y+001000X0400Y0400"}, {73, "S3"}}),
                rec({{1, "327GND"}, {39, "A01X+002000Y+002000X0100Y0100"}, {73, "S0"}}),
            }));
  // With the offsets applied (net_options bit 1) the last point moves.
  out.net_options = TAV_OUT_NET_OFFSETS;
  ASSERT_EQ(tav__net_write_ipc(&out), 0);
  // Index 41 with length 16 is columns 42 to 57, the X and Y coordinates of the fourth point.
  EXPECT_EQ(records(crlf_lines(file()))[3].substr(41, 16), "X+002500Y-001000");
}

TEST_F(Ipc356Test, BottomAccessIsTheCopperLayerCount) {
  struct {
    int copper;
    const char *access;
  } cases[] = {{4, "A04"}, {12, "A12"}, {2, "A02"}};
  for (const auto &c : cases) {
    // Each case needs a job with its own name and layer stack, since the access code of a bottom
    // pad follows from the copper count of the job that holds the step.
    int j = tavtest::make_job("stack" + std::to_string(c.copper));
    tavtest::add_board_stack(j, c.copper);
    int s = tavtest::make_step(j, "pcb");
    int nl = tavtest::make_netlist(s, DML_NET_KEY_REF);
    int n = tavtest::add_netlist_net(nl, "N");
    tavtest::add_netlist_point(nl, n, tavtest::make_point(0, 0, DML_NET_BOTTOM, 0, 10160, 10160));
    // Moves the export from the fixture's step to this one. The netlist has the same key, so the
    // result is again ref.ipc and replaces that of the case before.
    out.stpid = s;
    ASSERT_EQ(tav__net_write_ipc(&out), 0);
    EXPECT_EQ(first_record().substr(38, 3), c.access) << c.copper;
  }
}

// A name of up to 14 characters fits columns 4 to 17 of a record. A longer one is replaced there
// by NNAME and a running number, and a P line in the header maps that alias to the name. S1 sits
// between two long names to show that a short name uses up no number: n70 still gets NNAME2.
TEST_F(Ipc356Test, ShortAndLongNetNamesAndTheNameTable) {
  std::string n14 = "ABCDEFGHIJKLMN", n15 = "ABCDEFGHIJKLMNO", n70(70, 'Z');
  // Two more long names that agree in their first 61 characters.
  std::string twin1 = std::string(61, 'Z') + "_ONE", twin2 = std::string(61, 'Z') + "_TWO";
  for (const std::string &name : {n14, n15, std::string("S1"), n70, twin1, twin2}) {
    int n = tavtest::add_netlist_net(netid, name);
    tavtest::add_netlist_point(netid, n, tavtest::make_point(0, 0, DML_NET_TOP, 0, 10160, 10160));
  }
  ASSERT_EQ(tav__net_write_ipc(&out), 0);
  auto lines = crlf_lines(file());
  std::vector<std::string> p;
  // The three blanks after P tell a name line from the units line, which has U in its fourth
  // column.
  for (const auto &l : lines)
    if (l.rfind("P   ", 0) == 0) p.push_back(l);
  ASSERT_EQ(p.size(), 4u);
  // The name starts after 19 characters, which leaves 61 up to column 80. A shorter name is padded
  // to 57.
  EXPECT_EQ(p[0], "P       NNAME1     " + n15 + std::string(57 - 15, ' '));
  EXPECT_EQ(p[1], "P       NNAME2     " + std::string(61, 'Z'));   // cut at column 80
  // Cut names stay unique, so that a reader does not merge the nets.
  EXPECT_EQ(p[2], "P       NNAME3     " + std::string(59, 'Z') + "~1");
  // Both twins would be cut to the same 61 letters as n70. The two characters of the suffix take
  // the place of the last two letters, 59 + 2 = 61, so the line still ends at column 80.
  EXPECT_EQ(p[3], "P       NNAME4     " + std::string(59, 'Z') + "~2");
  auto r = records(lines);
  ASSERT_EQ(r.size(), 6u);
  // Index 3 with length 14 is the net name field, columns 4 to 17.
  EXPECT_EQ(r[0].substr(3, 14), n14);
  EXPECT_EQ(r[1].substr(3, 14), "NNAME1        ");
  EXPECT_EQ(r[2].substr(3, 14), "S1            ");
  EXPECT_EQ(r[3].substr(3, 14), "NNAME2        ");
  // The limit holds for header lines as well as for records.
  for (const auto &l : lines) EXPECT_LE(l.size(), 80u) << l;
}

// The net has no points, so nothing stands between the header and the end record and the whole
// file can be compared.
TEST_F(Ipc356Test, HeaderIncludeFileAndEndRecord) {
  tavtest::add_netlist_net(netid, "EMPTY");
  std::string inc = db.path() + "/inc.txt";
  // Mixes a bare line feed, a CRLF and a last line without an ending; all three must come out as
  // separate CRLF lines. Binary mode keeps the bytes as written. The file lies outside outdir, so
  // it does not disturb the check for an empty directory below.
  std::ofstream(inc, std::ios::binary) << "C  SHOP HEADER\nC  second\r\nC  last";
  std::strcpy(out.include_file, inc.c_str());
  out.use_include_file = 1;
  ASSERT_EQ(tav__net_write_ipc(&out), 0);
  EXPECT_EQ(crlf_lines(file()), (std::vector<std::string>{"C  SHOP HEADER", "C  second", "C  last", "P  UNITS CUST 0",
                                                       "C   ", "C   IPC 356 OUTPUT. " TAV_VERSION " ", "C", "999"}));
  out.use_include_file = 0;
  ASSERT_EQ(tav__net_write_ipc(&out), 0);
  EXPECT_EQ(crlf_lines(file())[0], "P  UNITS CUST 0");
  // A named include file that is missing is an error, not a silent omission;
  // the file of the earlier output stays as it was, and no other is left.
  std::string before = tavtest::read_file(file());
  out.use_include_file = 1;
  std::strcpy(out.include_file, (db.path() + "/missing.txt").c_str());
  EXPECT_EQ(tav__net_write_ipc(&out), 265002);
  EXPECT_EQ(tavtest::read_file(file()), before);
  // Repeats the failure with no earlier output present, so that a partial file left under any name
  // would show.
  fs::remove(file());
  EXPECT_EQ(tav__net_write_ipc(&out), 265002);
  EXPECT_TRUE(fs::is_empty(outdir));
}

// A netlist without net points gives a file of header and end only, and a
// warning naming the netlist and the step; one point silences it.
TEST_F(Ipc356Test, NetlistWithoutPointsIsSaid) {
  std::string log = db.path() + "/log.txt";
  // Runs one export and returns what it logged. The old log is removed first, so text from the
  // previous run cannot match. The logger's settings are put back before the status is checked.
  // That check is an EXPECT because a fatal ASSERT returns void and cannot stand in a lambda that
  // returns a string.
  auto logged = [&] {
    fs::remove(log);
    gen__log_set_quiet(1);
    gen__log_set_file(log.c_str());
    int status = tav__net_write_ipc(&out);
    gen__log_set_file(nullptr);
    gen__log_set_quiet(0);
    EXPECT_EQ(status, 0);
    // No log file counts as no message, which is a valid result here.
    return fs::exists(log) ? read_file(log) : std::string();
  };
  int n = tavtest::add_netlist_net(netid, "EMPTY");
  std::string text = logged();
  EXPECT_NE(text.find("WARNING: No net point in netlist ref of step pcb - " + file().string() + " holds no net records"),
            std::string::npos)
      << text;
  EXPECT_TRUE(records(crlf_lines(file())).empty());
  tavtest::add_netlist_point(netid, n, tavtest::make_point(inch(1), inch(1), DML_NET_BOTH, inch(0.05)));
  text = logged();
  EXPECT_EQ(text.find("No net point"), std::string::npos) << text;
  EXPECT_EQ(records(crlf_lines(file())).size(), 1u);
}

TEST_F(Ipc356Test, ToolingRecords) {
  tavtest::add_netlist_net(netid, "N");
  // The tooling points differ in the plated flag, which decides between P and U after the
  // diameter. They belong to the netlist and not to a net, so their records carry N/C as the net
  // name.
  net_point t1 = tavtest::make_point(inch(0.125), inch(0.125), DML_NET_BOTH, inch(0.0625), 0, 0, DML_NET_F_PLATED);
  net_point t2 = tavtest::make_point(inch(9.5), inch(0.125), DML_NET_BOTH, inch(0.0625));
  ASSERT_EQ(dml__net_add_tooling_point(netid, &t1), 0);
  ASSERT_EQ(dml__net_add_tooling_point(netid, &t2), 0);
  const std::vector<std::string> want = {
      rec({{1, "367N/C"}, {33, "D1250PA00X+001250Y+001250"}, {73, "S0"}}),
      rec({{1, "367N/C"}, {33, "D1250UA00X+095000Y+001250"}, {73, "S0"}}),
  };
  // The cast is needed because the list must have one element type, and a bare nullptr would not
  // deduce to the same type as the strings. Unset, 1 and 2 must all give the same two records.
  for (const char *mode : {static_cast<const char *>(nullptr), "1", "2"}) {
    gen__cfg_set("out_356_tooling_mode", mode);
    ASSERT_EQ(tav__net_write_ipc(&out), 0);
    auto lines = crlf_lines(file());
    EXPECT_EQ(records(lines), want) << (mode ? mode : "unset");
    EXPECT_EQ(lines.back(), "999");
  }
  // Mode 2 without tooling points writes no tooling record.
  dml__net_close(netid);
  netid = tavtest::make_netlist(step, DML_NET_KEY_REF);
  tavtest::add_netlist_net(netid, "N");
  gen__cfg_set("out_356_tooling_mode", "2");
  ASSERT_EQ(tav__net_write_ipc(&out), 0);
  gen__cfg_set("out_356_tooling_mode", nullptr);
  EXPECT_TRUE(records(crlf_lines(file())).empty());
}

// Six digits end at 999999, so 100 inch, or 1000000 steps of 0.0001 inch, is one too many, and so
// is 1000 mm in steps of 0.001 mm. Coordinates are refused and not clamped. Holes are clamped at a
// radius of 0.6 inch, as tested above, but refused at 1 inch.
TEST_F(Ipc356Test, OutOfRangeValuesFailAndLeaveNoFile) {
  struct {
    const char *what;
    int units;
    net_point p;
  } cases[] = {
      {"100 inch", 0, tavtest::make_point(inch(100), 0, DML_NET_TOP)},
      {"-100 inch", 0, tavtest::make_point(0, -inch(100.5), DML_NET_TOP)},
      {"1000 mm", 1, tavtest::make_point(400000 * 1000, 0, DML_NET_TOP)},
      {"hole radius of 1 inch", 0, tavtest::make_point(0, 0, DML_NET_BOTH, inch(1))},
      {"inner side", 0, tavtest::make_point(0, 0, DML_NET_INNER)},
  };
  for (const auto &c : cases) {
    dml__net_close(netid);
    netid = tavtest::make_netlist(step, DML_NET_KEY_REF);
    out.net_units = c.units;
    EXPECT_EQ(one_point(c.p), 265001) << c.what;
    EXPECT_FALSE(fs::exists(file())) << c.what;
  }
  // A finished file of an earlier net type stays when a later one fails.
  out.net_units = 0;
  // The REF netlist of the last case, with its point on the inner side, is still open and makes
  // the second half of this export fail. The CUR netlist is valid and is written before it.
  int cur = tavtest::make_netlist(step, DML_NET_KEY_CUR);
  tavtest::add_netlist_net(cur, "OK");
  out.net_types = (1 << DML_NET_KEY_CUR) | (1 << DML_NET_KEY_REF);
  EXPECT_EQ(tav__net_write_ipc(&out), 265001);
  EXPECT_TRUE(fs::exists(file("cur.ipc")));
  EXPECT_FALSE(fs::exists(file("ref.ipc")));
}

TEST_F(Ipc356Test, NetTypesFormatsAndExports) {
  tavtest::add_netlist_net(netid, "N");
  // No net type selected: nothing written.
  out.net_types = 0;
  // An empty mask is a success with no output. The directory is checked here while nothing has
  // been written yet, which also proves that ref.ipc below comes from the next call.
  EXPECT_EQ(tav__net_write_ipc(&out), 0);
  EXPECT_TRUE(fs::is_empty(outdir));
  // A missing netlist is only a warning; the others are written.
  out.net_types = (1 << DML_NET_KEY_TST) | (1 << DML_NET_KEY_REF);
  EXPECT_EQ(tav__net_write_ipc(&out), 0);
  EXPECT_TRUE(fs::exists(file()));
  EXPECT_FALSE(fs::exists(file("tst.ipc")));
  out.net_types = 1 << DML_NET_KEY_REF;
  // Each exporter checks the format itself, so the same format can pass in one and be refused in
  // another: NTD is accepted by tav__net_write_ntd_ipc only, while IPC356 passes in both
  // tav__net_write_ipc and tav__net_write_tti_ipc_format_4.
  struct {
    int format;
    int (*write)(const tav_out_params_struc *);
    int status;
  } formats[] = {
      {TAV_FORMAT_IPC356, tav__net_write_ipc, 0},           {TAV_FORMAT_TTI, tav__net_write_ipc, 0},
      {TAV_FORMAT_NTD, tav__net_write_ipc, 265001},         {TAV_FORMAT_NTDIPC356, tav__net_write_ipc, 265001},
      {TAV_FORMAT_GENCAD, tav__net_write_ipc, 265001},      {TAV_FORMAT_NTD, tav__net_write_ntd_ipc, 0},
      {TAV_FORMAT_NTDIPC356, tav__net_write_ntd_ipc, 0},    {TAV_FORMAT_IPC356A, tav__net_write_ntd_ipc, 265001},
      {TAV_FORMAT_NTD, tav__net_write_tti_ipc_format_4, 265001},
      {TAV_FORMAT_IPC356, tav__net_write_tti_ipc_format_4, 0},
  };
  for (const auto &f : formats) {
    out.format = f.format;
    EXPECT_EQ(f.write(&out), f.status) << "format " << f.format;
  }
  // Prefix and suffix around the netlist name; the TTI file.
  out.format = TAV_FORMAT_TTI;
  std::strcpy(out.prefix, "p_");
  std::strcpy(out.suffix, ".v2");
  ASSERT_EQ(tav__net_write_tti_ipc_format_4(&out), 0);
  // The name is built as prefix, netlist name, extension, suffix: p_ + ref + .f04 + .v2. This file
  // starts with C$4 and has no 999 end record, unlike the .ipc files.
  auto tti = crlf_lines(file("p_ref.f04.v2"));
  EXPECT_EQ(tti, (std::vector<std::string>{"C$4", "P  UNITS CUST 0", "C   ", "C   TTI OUTPUT. " TAV_VERSION " ", "C"}));
  ASSERT_EQ(tav__net_write_ntd_ipc(&out), 0);
  EXPECT_EQ(crlf_lines(file("p_ref.ipc.v2")).back(), "999");
  EXPECT_EQ(tav__net_write_ipc(nullptr), 265001);
  // Only 0 and 1 are accepted as units. The format is still TTI, which passed in the table above,
  // so the failure comes from the units.
  out.net_units = 2;
  EXPECT_EQ(tav__net_write_ipc(&out), 265001);
}

// A stop is an error with its own status, 265004, and must not leave a half-written file that
// looks like a short netlist.
TEST_F(Ipc356Test, StopRequestRemovesTheFile) {
  for (int i = 0; i < 5; i++) {
    int n = tavtest::add_netlist_net(netid, "N" + std::to_string(i));
    tavtest::add_netlist_point(netid, n, tavtest::make_point(0, 0, DML_NET_TOP, 0, 10160, 10160));
  }
  gen__com_progress_stop_at(3);
  int status = tav__net_write_ipc(&out);
  // Cleared before the checks, as the stop request lives outside the fixture and would reach later
  // tests.
  gen__com_progress_stop_at(0);
  EXPECT_EQ(status, 265004);
  EXPECT_FALSE(fs::exists(file()));
  // The progress level opened by the export must be closed on the stop path too, or later progress
  // would be nested one level too deep.
  EXPECT_EQ(gen__com_progress_depth(), 0);
}

TEST_F(Ipc356Test, SharedSmallBoardAndHostProgram) {
  tavtest::small_board b = tavtest::make_small_board("sb");
  // The program runs as a separate process and sees only what has been saved to the database, not
  // the data held in memory here.
  ASSERT_EQ(dml__data_save(b.job), 0);
  tavtest::tool_result run = tavtest::run_tav("--db " + db.path() + " --quiet write ipc356 --job sb --step pcb --dir " +
                                              outdir.string() + " --opt net_types=1 --opt net_units=1");
  ASSERT_EQ(run.code, 0) << run.err;
  // Standard output carries just the path of the written file, so a script can use it directly.
  // Bit 0 of net_types selects the current netlist, hence cur.ipc.
  EXPECT_EQ(run.out, outdir.string() + "/cur.ipc\n");
  auto lines = crlf_lines(file("cur.ipc"));
  EXPECT_EQ(lines[0], "P  UNITS CUST 1");
  // One record per net point: the pins R1.1 (top pad), J1.1 (0.035 inch hole,
  // through), the via V1 (0.015 inch) of VCC; J1.3 and V2 of GND; R1.2, J1.2 of SIG.
  auto r = records(lines);
  // Values are in steps of 0.001 mm: the 0.035 inch hole is 0.889 mm, printed as D0889, and the
  // 0.015 inch via is 0.381 mm, D0381. The comparison depends on order: records are grouped by
  // net, VCC, GND, then SIG.
  std::vector<std::string> want = {
      rec({{1, "327VCC"}, {39, "A01X+006604Y+010160X1270Y1524"}, {73, "S0"}}),
      rec({{1, "317VCC"}, {33, "D0889PA00X+017780Y+007620"}, {73, "S0"}}),
      rec({{1, "317VCC"}, {21, "VIA"}, {33, "D0381PA00X+007620Y+015240"}, {73, "S0"}}),
      rec({{1, "317GND"}, {33, "D0889PA00X+017780Y+012700"}, {73, "S0"}}),
      rec({{1, "317GND"}, {21, "VIA"}, {33, "D0381PA00X+012700Y+003810"}, {73, "S0"}}),
      rec({{1, "327SIG"}, {39, "A01X+008636Y+010160X1270Y1524"}, {73, "S0"}}),
      rec({{1, "317SIG"}, {33, "D0889PA00X+017780Y+010160"}, {73, "S0"}}),
  };
  EXPECT_EQ(r, want);
  EXPECT_EQ(lines.back(), "999");
}

// pcb-rnd reads IPC-D-356A component netlists: every test record must carry a
// reference designator and pin (columns 21-31) and a rotation (columns
// 68-71), and it stops at the first record without them. The bare-board
// records of this writer carry neither, so pcb-rnd takes the file's frame but
// no net from it; the test pins that down and that no record is refused for
// an earlier reason (operation code, columns 1-3).
TEST_F(Ipc356Test, RealPeerPcbRnd) {
  // The shell lookup returns nonzero when the program is not on the path, and the test is then
  // skipped and does not fail.
  if (std::system("command -v pcb-rnd >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "pcb-rnd is not installed (scripts/setup.sh installs it)";
  tavtest::small_board b = tavtest::make_small_board("peer");
  out.stpid = b.step;
  // Selects the current netlist, so the file is the cur.ipc that the script below loads. No save
  // is needed, since this export runs in the same process.
  out.net_types = 1;
  ASSERT_EQ(tav__net_write_ipc(&out), 0);
  std::string dir = outdir.string();
  // The commands are piped into the batch interface and end with Quit. The time limit turns a hang
  // into a nonzero exit status. A pipeline returns the status of its last command, so the result
  // is that of pcb-rnd and not of printf.
  std::string cmd = "cd " + dir + " && printf 'LoadIpc356From(cur.ipc)\\nSaveTo(LayoutAs, peer.lht)\\nQuit()\\n' | "
                    "timeout 120 pcb-rnd --gui batch >pcbrnd.out 2>&1";
  int st = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << read_file(outdir / "pcbrnd.out");
  std::string log = read_file(outdir / "pcbrnd.out");
  EXPECT_NE(log.find("cur.ipc:5' - missing dash between refdes and pin number"), std::string::npos) << log;
  // These two messages would mean that the operation code was refused, before the reader came to
  // the reference designator.
  EXPECT_EQ(log.find("does not end in 7"), std::string::npos) << log;
  EXPECT_EQ(log.find("unknown second digit"), std::string::npos) << log;
  ASSERT_TRUE(fs::exists(outdir / "peer.lht")) << log;
}
