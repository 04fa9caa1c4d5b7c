// Golden files of the assembly, test and netlist writers: the small board
// (with a net and a component named with a blank, a double quote and a
// non-ASCII byte) written as ICT netlists, GenCAD board and panel files,
// IPC-D-356, NTD and TTI netlists of keys 0 and 1 and IDF 2.0 board and 3.0
// panel files with their library files, compared byte for byte
// with tests/data/writers (dates and times masked). TAV_UPDATE_GOLDEN=1
// writes the files anew instead of comparing.
//
// Where the expected bytes come from: the files of tests/data/writers are a
// record of this code's output, not a check of it. They were written by this
// test (TAV_UPDATE_GOLDEN=1) at commit 52b61ed, the ICT files again at
// cc50cde (XML encoding declaration), the GenCAD files at a48df9c ($HEADER
// section) and the TTI and NTD files when their tails, shape records and
// .ntd files were added, and are kept so that any change of a writer's bytes shows. The
// content is checked elsewhere: test_ipc356 (fields and columns, and the peer
// pcb-rnd reading a file), test_net_complex and test_tti_ntd (complex
// points, tails, shape records, NTD lines, and the checker), test_ipc356_read (files read back and written
// again), test_netlist (layouts, wrapping, escaping) and test_gencad.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "builder.h"
#include "data.h"
#include "gencad_check.h"
#include "builder_eda.h"
#include "small_board.h"
#include "gen/gen.h"
#include "assembly/tav_gencad.h"
#include "assembly/tav_idf.h"
#include "assembly/tav_net.h"
#include "assembly/tav_netlist.h"
#include "tav_formats.h"
#include "tav_out.h"

namespace fs = std::filesystem;
using tavtest::inch;

namespace {

const char *const kSigName = "SIG \"A\" \xC3\xA9";   // blank, double quote, UTF-8 e acute
const char *const kJ1Name = "J 1\"\xC3\xA9";

std::string slurp(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Dates and times of the ICT headers, the GenCAD revision line and the IDF headers.
std::string masked(std::string s) {
  static const std::regex ict_text("Date:[^\r\n]*    Time:[^\r\n]*");
  static const std::regex ict_xml("Date =\"[^\"]*\" Time =\"[^\"]*\"");
  static const std::regex gencad(" -- generated at [^\"\r\n]*");
  static const std::regex idf("_FILE ([0-9.]+ \"[^\"]*\") \\d{4}/\\d\\d/\\d\\d\\.\\d\\d:\\d\\d:\\d\\d ");
  s = std::regex_replace(s, ict_text, "Date:<date>    Time:<time>");
  s = std::regex_replace(s, ict_xml, "Date =\"<date>\" Time =\"<time>\"");
  s = std::regex_replace(s, gencad, " -- generated at <date>");
  s = std::regex_replace(s, idf, "_FILE $1 <date> ");
  return s;
}

struct WriterGolden : ::testing::Test {
  tavtest::scratch_db db;
  fs::path outdir;
  tav_out_params_struc out{};
  tavtest::small_board b;

  void SetUp() override {
    outdir = fs::path(db.path()) / "out";
    fs::create_directories(outdir);
    std::strcpy(out.dir_path, outdir.c_str());
    gen__cfg_set("get_def_units", nullptr);
    gen__cfg_set("out_356_tooling_mode", nullptr);
    fs::create_directories(fs::path(db.path()) / "golden");   // the job's folder
    b = tavtest::make_small_board("golden", kSigName, kJ1Name);
    out.stpid = b.step;
    // Netlist key 1 with points set directly: a long name (a "P" line), a
    // name with a blank and a double quote, a drilled point and a tooling hole.
    int ref = tavtest::make_netlist(b.step, DML_NET_KEY_REF);
    int n1 = tavtest::add_netlist_net(ref, "A_LONG_NET_NAME_OF_THE_REFERENCE");
    tavtest::add_netlist_point(ref, n1, tavtest::make_point(inch(0.25), inch(0.5), DML_NET_TOP, 0, inch(0.04),
                                                           inch(0.02), DML_NET_F_TEST | 1));
    tavtest::add_netlist_point(ref, n1, tavtest::make_point(inch(0.75), inch(0.1), DML_NET_BOTH, inch(0.02), 0, 0,
                                                           DML_NET_F_VIA | DML_NET_F_PLATED));
    int n2 = tavtest::add_netlist_net(ref, "R \"2\"\xC3\xA9");
    tavtest::add_netlist_point(ref, n2, tavtest::make_point(inch(0.5), inch(0.7), DML_NET_BOTTOM, 0, inch(0.03),
                                                           inch(0.03), DML_NET_F_MID));
    net_point tool = tavtest::make_point(inch(0.05), inch(0.05), DML_NET_BOTH, inch(0.0625), 0, 0, DML_NET_F_PLATED);
    EXPECT_EQ(dml__net_add_tooling_point(ref, &tool), 0);
  }
  void TearDown() override {
    gen__cfg_set("get_def_units", nullptr);
    dml__data_close(b.job);
  }

  // Compares (or, with TAV_UPDATE_GOLDEN, writes) every file of the output
  // folder with the golden folder `name`; then empties the output folder.
  void check(const std::string &name) {
    fs::path golden = tavtest::fixture("writers/" + name);
    std::vector<std::string> got, want;
    for (const auto &e : fs::directory_iterator(outdir)) got.push_back(e.path().filename());
    std::sort(got.begin(), got.end());
    const char *update = std::getenv("TAV_UPDATE_GOLDEN");
    if (update && *update == '1') {
      fs::remove_all(golden);
      fs::create_directories(golden);
      for (const auto &f : got) std::ofstream(golden / f, std::ios::binary) << masked(slurp(outdir / f));
    }
    ASSERT_TRUE(fs::is_directory(golden)) << golden;
    for (const auto &e : fs::directory_iterator(golden)) want.push_back(e.path().filename());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << name;
    for (const auto &f : got) {
      if (!fs::exists(golden / f)) continue;
      EXPECT_EQ(masked(slurp(outdir / f)), slurp(golden / f)) << name << "/" << f;
    }
    fs::remove_all(outdir);
    fs::create_directories(outdir);
  }
};

} // namespace

TEST_F(WriterGolden, IctNetlists) {
  out.ict_order = TAV_OUT_ICT_BOTH;
  std::strcpy(out.ict_formats, "CTX");
  ASSERT_EQ(tav__netlist_write(&out), 0);
  check("ict");
}

TEST_F(WriterGolden, GencadBoardAndPanel) {
  // The files also pass the GenCAD checker (FILE lines name the files written).
  auto passes = [&]() {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(outdir)) names.push_back(e.path().filename());
    for (const auto &f : names) {
      auto faults = tavtest::gencad_check_file((outdir / f).string(), names);
      EXPECT_TRUE(faults.empty()) << f << "\n" << tavtest::gencad_faults_text(faults);
    }
  };
  out.units = TAV_OUT_UNITS_INCH;
  out.user_attributes = 1;
  ASSERT_EQ(tav__gencad_write(&out), 0);
  passes();
  check("gencad_board");
  int panel = tavtest::make_step(b.job, "panel");
  tavtest::add_sr(panel, b.step, inch(0.5), inch(0.5), inch(1.5), 0, 2, 1);
  out.stpid = panel;
  ASSERT_EQ(tav__gencad_write(&out), 0);
  passes();
  check("gencad_panel");
}

TEST_F(WriterGolden, IdfBoardPanelAndLibrary) {
  out.units = TAV_OUT_UNITS_THOU;
  ASSERT_EQ(tav__idf_write(&out), 0);
  check("idf_2.0");
  int panel = tavtest::make_step(b.job, "panel");
  tavtest::add_sr(panel, b.step, inch(0.5), inch(0.5), inch(1.5), 0, 2, 1);
  ASSERT_EQ(dml__eda_complete(tavtest::eda_of(panel)), 0);
  out.stpid = panel;
  out.units = TAV_OUT_UNITS_MM;
  std::strcpy(out.version, "3.0");
  ASSERT_EQ(tav__idf_write(&out), 0);
  check("idf_3.0_panel");
}

TEST_F(WriterGolden, Ipc356NtdAndTtiNetlists) {
  out.net_types = (1 << DML_NET_KEY_CUR) | (1 << DML_NET_KEY_REF);
  out.format = TAV_FORMAT_IPC356;
  ASSERT_EQ(tav__net_write_ipc(&out), 0);
  check("ipc356");
  out.net_units = TAV_UNITS_MM;
  ASSERT_EQ(tav__net_write_ipc(&out), 0);
  check("ipc356_mm");
  out.net_units = TAV_UNITS_INCH;
  out.format = TAV_FORMAT_NTDIPC356;
  ASSERT_EQ(tav__net_write_ntd_ipc(&out), 0);
  check("ntd");
  out.format = TAV_FORMAT_TTI;
  ASSERT_EQ(tav__net_write_tti_ipc_format_4(&out), 0);
  check("tti");
}
