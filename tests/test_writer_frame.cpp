// The writer frame under every writer that runs in it: an output folder that
// cannot be written, a file that links to /dev/full, a stop at each progress
// step, a folder name too long for the file system, and a failure after the
// temporary name was taken (the file of the earlier output stays); then the
// frame's own helpers (paths, records, spool).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "builder.h"
#include "tool.h"
#include "small_board.h"
#include "gen/gen.h"
#include "halvern/halvern.h"
#include "assembly/tav_gencad.h"
#include "assembly/tav_idf.h"
#include "assembly/tav_net.h"
#include "assembly/tav_netlist.h"
#include "ipc2581/tav_2581.h"
#include "tav_formats.h"
#include "tav_out.h"
#include "tav_writer.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every regular file under a folder, relative names.
std::vector<std::string> files_under(const fs::path &dir) {
  std::vector<std::string> v;
  if (!fs::exists(dir)) return v;
  for (const auto &e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) v.push_back(fs::relative(e.path(), dir).string());
  return v;
}

struct writer_row {
  const char *name;
  std::function<int(tav_out_params_struc &, const tavtest::small_board &)> write;
  const char *file;   // the first file it writes
  int stop_status;    // status of a stop request; -1: the writer shows no progress
};

const writer_row writers[] = {
    {"ict",
     [](tav_out_params_struc &o, const tavtest::small_board &) {
       o.ict_order = TAV_OUT_ICT_BY_NET;
       std::strcpy(o.ict_formats, "C");
       return tav__netlist_write(&o);
     },
     "ict_net_frame_pcb.csv", -1},
    {"gencad",
     [](tav_out_params_struc &o, const tavtest::small_board &) {
       o.units = TAV_OUT_UNITS_INCH;
       return tav__gencad_write(&o);
     },
     "frame-pcb.cad", 645004},
    {"idf",
     [](tav_out_params_struc &o, const tavtest::small_board &) {
       std::strcpy(o.version, "3.0");
       return tav__idf_write(&o);
     },
     "frame-pcb.emn", 646004},
    {"ipc356",
     [](tav_out_params_struc &o, const tavtest::small_board &) {
       o.format = TAV_FORMAT_IPC356;
       o.net_types = 1;
       return tav__net_write_ipc(&o);
     },
     "cur.ipc", 265004},
    {"ntd",
     [](tav_out_params_struc &o, const tavtest::small_board &) {
       o.format = TAV_FORMAT_NTDIPC356;
       o.net_types = 1;
       return tav__net_write_ntd_ipc(&o);
     },
     "cur.ipc", 265004},
    {"tti",
     [](tav_out_params_struc &o, const tavtest::small_board &) {
       o.format = TAV_FORMAT_TTI;
       o.net_types = 1;
       return tav__net_write_tti_ipc_format_4(&o);
     },
     "cur.f04", 265004},
    {"ipc2581",
     [](tav_out_params_struc &o, const tavtest::small_board &b) { return tav__2581_export(b.job, o.dir_path); },
     "frame.xml", -1},
};

struct WriterFrame : ::testing::TestWithParam<writer_row> {
  tavtest::scratch_db db;
  fs::path base, outdir;
  tav_out_params_struc out{};
  tavtest::small_board b;

  void SetUp() override {
    base = fs::path(db.path()) / "base";
    outdir = base / "out";
    fs::create_directories(outdir);
    fs::create_directories(fs::path(db.path()) / "frame");   // the job's folder
    b = tavtest::make_small_board("frame");
    gen__cfg_set("get_def_units", nullptr);
    set_dir(outdir.string());
  }
  void TearDown() override {
    gen__com_progress_stop_at(0);
    dml__data_close(b.job);
  }
  void set_dir(const std::string &dir) {
    out = tav_out_params_struc{};
    out.stpid = b.step;
    ASSERT_LT(dir.size(), sizeof out.dir_path);
    std::strcpy(out.dir_path, dir.c_str());
  }
  int write() {
    tav__serv_clear_written();
    gen__err_ext_clear();
    return GetParam().write(out, b);
  }
};

} // namespace

TEST_P(WriterFrame, FolderThatCannotBeWritten) {
  std::ofstream(base / "plain") << "a regular file";
  set_dir((base / "plain" / "sub").string());
  EXPECT_NE(write(), 0);
  EXPECT_EQ(tav__serv_written_file(0), nullptr);
  // The failure names the path.
  EXPECT_NE(std::string(gen__err_ext_get(0)).find((base / "plain" / "sub").string()), std::string::npos)
      << gen__err_ext_get(0);
  EXPECT_EQ(files_under(base), (std::vector<std::string>{"plain"}));
}

TEST_P(WriterFrame, FileThatLinksToAFullDevice) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  fs::create_symlink("/dev/full", outdir / GetParam().file);
  EXPECT_NE(write(), 0);
  EXPECT_EQ(tav__serv_written_file(0), nullptr);   // nothing reported as written
  EXPECT_TRUE(fs::is_symlink(outdir / GetParam().file));
  EXPECT_NE(std::string(gen__err_ext_get(0)).find(GetParam().file), std::string::npos) << gen__err_ext_get(0);
  EXPECT_TRUE(files_under(outdir).empty());
}

TEST_P(WriterFrame, StopAtEveryStepLeavesNoFile) {
  if (GetParam().stop_status < 0) GTEST_SKIP() << GetParam().name << " shows no progress";
  ASSERT_EQ(write(), 0);
  fs::remove_all(outdir);
  fs::create_directories(outdir);
  int steps = 0;
  gen__com_progress_stop_at(0);
  ASSERT_EQ(write(), 0);
  steps = gen__com_progress_steps_opened();
  ASSERT_GT(steps, 0);
  fs::remove_all(outdir);
  fs::create_directories(outdir);
  for (int n = 1; n <= steps; n++) {
    gen__com_progress_stop_at(n);
    int status = write();
    gen__com_progress_stop_at(0);
    EXPECT_EQ(gen__com_progress_depth(), 0) << "stop at " << n;
    if (status == 0) continue;   // a stop after the last file: the output is complete
    EXPECT_EQ(status, GetParam().stop_status) << "stop at " << n;
    // What stays are the files completed before the stop (the IPC-D-356 file
    // before its NTD file), never an unfinished one.
    std::vector<std::string> done;
    for (int i = 0; const char *p = tav__serv_written_file(i); i++) done.push_back(fs::path(p).filename());
    EXPECT_EQ(files_under(outdir), done) << "stop at " << n;
    fs::remove_all(outdir);
    fs::create_directories(outdir);
  }
}

TEST_P(WriterFrame, FolderNameTooLongForTheFileSystem) {
  std::string dir = outdir.string() + "/";
  dir += std::string(TAV_OUT_PATH_LEN - dir.size(), 'd');   // one component of some 470 characters
  set_dir(dir);
  EXPECT_NE(write(), 0);
  EXPECT_NE(std::string(gen__err_ext_get(0)).find(dir), std::string::npos) << gen__err_ext_get(0);
  EXPECT_TRUE(files_under(base).empty());
}

TEST_P(WriterFrame, FailureAfterTheTemporaryNameKeepsTheOldFile) {
  ASSERT_EQ(write(), 0);
  auto written = files_under(outdir);   // the files of a complete output stay
  std::sort(written.begin(), written.end());
  fs::path file = outdir / GetParam().file;
  ASSERT_TRUE(fs::exists(file));
  std::ofstream(file, std::ios::binary) << "old output";
  int status;
  if (GetParam().stop_status >= 0) {
    // Stopped at the last step that fails the output before any file is complete.
    int steps = gen__com_progress_steps_opened();
    status = 0;
    for (int n = steps; n > 0 && (status == 0 || tav__serv_written_file(0)); n--) {
      std::ofstream(file, std::ios::binary) << "old output";
      gen__com_progress_stop_at(n);
      status = write();
      gen__com_progress_stop_at(0);
    }
  } else if (std::string(GetParam().name) == "ict") {
    // The job's folder is gone: the header cannot be written after the file was opened.
    fs::remove_all(fs::path(db.path()) / "frame");
    status = write();
  } else {
    // A folder where the document goes: it cannot take its name when complete.
    fs::remove(file);
    fs::create_directory(file);
    status = write();
    EXPECT_NE(status, 0);
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_TRUE(files_under(outdir).empty());
    return;
  }
  EXPECT_NE(status, 0);
  EXPECT_EQ(slurp(file), "old output");
  auto left = files_under(outdir);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, written);
}

INSTANTIATE_TEST_SUITE_P(Writers, WriterFrame, ::testing::ValuesIn(writers),
                         [](const ::testing::TestParamInfo<writer_row> &i) { return std::string(i.param.name); });

// ---- the frame's helpers --------------------------------------------------------------------
TEST(WriterFrameHelpers, PathsAreFormedWholeOrRefused) {
  tav_writer_struc w = {"tav_test", 999001, 999004, nullptr, 0, 0, {}};
  tav_out_params_struc out{};
  std::strcpy(out.dir_path, "/tmp/o");
  std::string path;
  ASSERT_EQ(tav_writer_path(w, &out, "cur", ".ipc", path), 0);
  EXPECT_EQ(path, "/tmp/o/cur.ipc");
  std::strcpy(out.prefix, "p_");
  std::strcpy(out.suffix, ".v2");
  ASSERT_EQ(tav_writer_path(w, &out, "cur", ".ipc", path), 0);
  EXPECT_EQ(path, "/tmp/o/p_cur.ipc.v2");
  struct {
    const char *dir, *prefix, *base, *suffix;
  } refused[] = {
      {"", "", "cur", ""},             // no folder: never the file-system root
      {"/tmp/o", "../", "cur", ""},    // outside the folder
      {"/tmp/o", "", "cur", "/../x"},
      {"/tmp/o", "", "a/b", ""},
      {"/tmp/o", "", "", ""},
  };
  for (const auto &r : refused) {
    tav_out_params_struc o{};
    std::strcpy(o.dir_path, r.dir);
    std::strcpy(o.prefix, r.prefix);
    std::strcpy(o.suffix, r.suffix);
    gen__err_ext_clear();
    EXPECT_EQ(tav_writer_path(w, &o, r.base, ".ipc", path), 999001) << r.dir << "|" << r.prefix << "|" << r.base;
    EXPECT_NE(std::string(gen__err_ext_get(999001)).find("output path refused - "), std::string::npos);
  }
  // Longer than the frame takes: refused, never cut.
  tav_out_params_struc o{};
  std::memset(o.dir_path, 'd', TAV_OUT_PATH_LEN);
  std::memset(o.prefix, 'p', TAV_OUT_AFFIX_LEN);
  std::memset(o.suffix, 's', TAV_OUT_AFFIX_LEN);
  std::string name(400, 'n');
  EXPECT_EQ(tav_writer_path(w, &o, name.c_str(), ".ipc", path), 999001);
  name.resize(300);
  EXPECT_EQ(tav_writer_path(w, &o, name.c_str(), ".ipc", path), 0);
  EXPECT_EQ(path.size(), 512u + 1 + 99 + 300 + 4 + 99);
}

TEST(WriterFrameHelpers, FixedColumnRecordsAndSpool) {
  tav_writer_record_struc r(10);
  EXPECT_TRUE(r.put(1, "AB"));
  EXPECT_TRUE(r.put(9, "XY"));
  EXPECT_FALSE(r.put(10, "XY"));   // no room past column 10: nothing written
  EXPECT_FALSE(r.put(0, 'Z'));
  r.tail = "+tail";
  EXPECT_EQ(r.line(), "AB      XY+tail");

  tav_writer_struc w = {"tav_test", 999001, 999004, nullptr, 0, 0, {}};
  char *bytes = nullptr;
  size_t size = 0;
  FILE *fp = open_memstream(&bytes, &size);
  ASSERT_NE(fp, nullptr);
  tav_writer_spool_struc spool;
  ASSERT_EQ(tav_writer_spool_begin(w, spool), 0);
  std::fputs("body\n", spool.body);
  std::fputs("header\n", fp);
  ASSERT_EQ(tav_writer_spool_end(w, spool, fp), 0);
  ASSERT_EQ(tav_writer_put_record(w, fp, r), 0);
  std::fclose(fp);
  EXPECT_EQ(std::string(bytes, size), "header\nbody\nAB      XY+tail\n");
  std::free(bytes);
}

// ---- the host program -------------------------------------------------------------------------
TEST(WriterFrameHostProgram, FailuresNameTheFileAndNothingSelectedIsRefused) {
  tavtest::scratch_db db;
  fs::create_directories(fs::path(db.path()) / "cli");
  tavtest::small_board b = tavtest::make_small_board("cli");
  ASSERT_EQ(dml__data_save(b.job), 0);
  fs::path out = fs::path(db.path()) / "out";
  fs::create_directories(out);
  std::ofstream(fs::path(db.path()) / "plain") << "x";
  std::string plain = (fs::path(db.path()) / "plain" / "sub").string();
  struct {
    std::string args;
    int exit;
    std::string out;    // stdout
    std::string err;    // found on stderr
  } cases[] = {
      {"write ipc356 --dir " + out.string(), 1, "", "--opt net_types=BITS selects the netlists"},
      {"write ict --dir " + out.string(), 1, "", "--opt ict_order=3|4|5 selects the order"},
      {"write ict --dir " + out.string() + " --opt ict_order=3", 1, "", "--opt ict_formats=CTX"},
      {"write gencad --dir " + plain, 1, "", "gencad output failed with status 930003: unable to open file - " + plain},
      {"write ipc356 --opt net_types=1 --dir " + plain, 1, "", "unable to open file - " + plain + "/cur.ipc (Not a directory)"},
      {"write gencad --dir ''", 1, "", "no output folder given"},
      {"write gencad --dir " + out.string() + " --prefix ../", 1, "", "output file name refused - ../cli-pcb.cad"},
      {"write ipc356 --opt net_types=1 --dir " + out.string() + " --suffix /../x", 1, "", "output path refused"},
      {"write ipc356 --opt net_types=1 --dir " + out.string() + " --units thou", 1, "", "inch or mm"},
      {"write ipc356 --opt net_types=1 --dir " + out.string() + " --units mm", 0, out.string() + "/cur.ipc\n", ""},
  };
  for (const auto &c : cases) {
    std::string so = db.path() + "/stdout", se = db.path() + "/stderr";
    std::string cmd = tavtest::tool_path() + " --db " + db.path() + " --quiet " + c.args +
                      " --job cli --step pcb >" + so + " 2>" + se;
    int st = std::system(cmd.c_str());
    EXPECT_EQ(WEXITSTATUS(st), c.exit) << c.args << "\n" << slurp(se);
    EXPECT_EQ(slurp(so), c.out) << c.args;
    std::string err = slurp(se);
    EXPECT_NE(err.find(c.err), std::string::npos) << c.args << "\n" << err;
    if (c.exit) {
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.args << "\n" << err;   // one line
    }
  }
  // The millimetre netlist.
  std::ifstream in(out / "cur.ipc");
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "P  UNITS CUST 1\r");
  // A file that cannot be written to the end lists no file.
  if (fs::exists("/dev/full")) {
    std::string so = db.path() + "/stdout", se = db.path() + "/stderr";
    std::string cmd = tavtest::tool_path() + " --db " + db.path() + " --quiet write ipc356 --opt net_types=1 --dir " +
                      out.string() + " --prefix full --suffix '' --job cli --step pcb >" + so + " 2>" + se;
    fs::create_symlink("/dev/full", out / "fullcur.ipc");
    int st = std::system(cmd.c_str());
    EXPECT_EQ(WEXITSTATUS(st), 1);
    EXPECT_EQ(slurp(so), "");
    EXPECT_NE(slurp(se).find("unable to write file - " + (out / "fullcur.ipc").string() + " (No space left on device)"),
              std::string::npos)
        << slurp(se);
  }
  dml__data_close(b.job);
}
