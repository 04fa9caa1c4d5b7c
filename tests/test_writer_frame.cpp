// The writer frame under every writer that runs in it: an output folder that
// cannot be written, a symbolic link at a file's name (replaced, its target
// untouched, also when the disk fills up), a stop at each progress step, a
// folder name too long for the file system, and a failure after the
// temporary name was taken (the file of the earlier output stays); then the
// frame's own helpers (paths, records, spool, failed files) and the host
// program's messages.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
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
#include "builder_feat.h"
#include "params.h"
#include "tool.h"
#include "files.h"
#include "small_board.h"
#include "gen/gen.h"
#include "halvern/halvern.h"
#include "assembly/tav_gencad.h"
#include "assembly/tav_idf.h"
#include "assembly/tav_net.h"
#include "assembly/tav_netlist.h"
#include "assembly/tav_vrml.h"
#include "ipc2581/tav_2581.h"
#include "nc/tav_out_rout.h"
#include "nc/tav_rout_wr.h"
#include "tav_formats.h"
#include "tav_out.h"
#include "tav_writer.h"
#include "test_rout_out_fixture.h"
#include "vek/vek.h"

namespace fs = std::filesystem;

namespace {

// The rout writers: layer "rout" (a rout row added to the board on first
// use, a hole and a chain of two lines) written in a dialect.
int write_rout(tav_out_params_struc &o, const tavtest::small_board &b, int format) {
  if (!tavtest::layer_of(b.step, "rout")) {
    tavtest::add_row(b.job, "rout", DML_CTX_BOARD, DML_LYR_ROUT);
    int lyr = tavtest::layer_of(b.step, "rout");
    tavtest::add_pad(lyr, tavtest::inch(0.1), tavtest::inch(0.1), tavtest::inch(0.04));
    tavtest::add_line(lyr, 0, 0, tavtest::inch(0.5), 0, tavtest::inch(0.08));
    tavtest::add_line(lyr, tavtest::inch(0.5), 0, tavtest::inch(0.5), tavtest::inch(0.5), tavtest::inch(0.08));
  }
  static tav_out_lyr_struc lyr{};
  std::snprintf(lyr.name, sizeof lyr.name, "rout");
  o.format = format;
  o.lyrs = &lyr;
  o.num_lyrs = 1;
  return tav__out_write(&o);
}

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
  std::sort(v.begin(), v.end());
  return v;
}

// Every entry of a folder by name (links as links, not what they lead to).
std::vector<std::string> names_in(const fs::path &dir) {
  std::vector<std::string> v;
  for (const auto &e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

struct writer_row {
  const char *name;
  std::function<int(tav_out_params_struc &, const tavtest::small_board &)> write;
  const char *file;   // the first file it writes
  int stop_status;    // status of a stop request
};
std::string name_of(const writer_row &r) { return r.name; }
void PrintTo(const writer_row &r, std::ostream *os) { *os << r.name; }

const writer_row writers[] = {
    {"wessel", [](tav_out_params_struc &o, const tavtest::small_board &b) { return write_rout(o, b, TAV_FORMAT_WESSEL); },
     "rout", WR_ROUT_ERR_STOP},
    {"posalux", [](tav_out_params_struc &o, const tavtest::small_board &b) { return write_rout(o, b, TAV_FORMAT_POSALUX); },
     "rout", WR_ROUT_ERR_STOP},
    {"trudrill", [](tav_out_params_struc &o, const tavtest::small_board &b) { return write_rout(o, b, TAV_FORMAT_TRUDRL); },
     "rout", WR_ROUT_ERR_STOP},
    {"ict",
     [](tav_out_params_struc &o, const tavtest::small_board &) {
       o.ict_order = TAV_OUT_ICT_BY_NET;
       std::strcpy(o.ict_formats, "C");
       return tav__netlist_write(&o);
     },
     "ict_net_frame_pcb.csv", 655503},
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
     "frame.xml", 657504},
    // The scene takes plain arguments and a site folder with its two files;
    // a stop completes the scene with status 0 (a stop before anything was
    // written leaves no file).
    {"vrml",
     [](tav_out_params_struc &o, const tavtest::small_board &b) {
       static const std::string site = [] {
         std::string dir = tavtest::temp_path("vrml_site");
         tavtest::write_file(dir + "/all/eda/all/vrml_inc.wrl", "# include\n");
         tavtest::write_file(dir + "/all/eda/all/vrml_attrs", "* PINS_CUSTOM 0 PINTYPE_PIH 1 20 2 MATERIAL_NONE\n");
         return dir;
       }();
       std::string old = vek__get_site_dir();
       vek__set_site_dir(site.c_str());
       int status = tav__vrml_output(b.step, 0, 1, (std::string(o.dir_path) + "/frame-pcb.wrl").c_str(), 0, 0);
       vek__set_site_dir(old.c_str());
       return status;
     },
     "frame-pcb.wrl", 0},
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

// A link at the name of the file is replaced by the file; where it leads
// (a file elsewhere, a device, nowhere) is not written.
TEST_P(WriterFrame, LinkAtTheNameIsReplacedAndItsTargetKept) {
  fs::path elsewhere = base / "elsewhere";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "target") << "the target's own text";
  const fs::path targets[] = {elsewhere / "target", "/dev/full", base / "no" / "such" / "file"};
  fs::path file = outdir / GetParam().file;
  for (const fs::path &target : targets) {
    if (target == "/dev/full" && !fs::exists(target)) continue;
    fs::remove(file);
    fs::create_symlink(target, file);
    ASSERT_EQ(write(), 0) << target << ": " << gen__err_ext_get(0);
    EXPECT_FALSE(fs::is_symlink(file)) << target;
    EXPECT_TRUE(fs::is_regular_file(file)) << target;
    EXPECT_GT(fs::file_size(file), 0u) << target;
    EXPECT_EQ(slurp(elsewhere / "target"), "the target's own text") << target;
    EXPECT_FALSE(fs::exists(base / "no")) << target;
    EXPECT_EQ(std::string(tav__serv_written_file(0)), file.string()) << target;
  }
}

// The disk fills up while the file is written through a link at its name
// (files may not grow past a few bytes: the write past them fails as on a
// full disk): the writer fails, the link and its target stay as they were
// and no part of the new file is left.
TEST_P(WriterFrame, FullDiskLeavesTheLinkAndItsTarget) {
  fs::path elsewhere = base / "elsewhere";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "target") << "the target's own text";
  fs::path file = outdir / GetParam().file;
  fs::create_symlink(elsewhere / "target", file);
  std::fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit size = {64, 64};
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &size);
    int status = write();
    bool named = std::string(gen__err_ext_get(0)).find(file.string()) != std::string::npos;
    _exit(status == 0 ? 0 : named ? 1 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the writer did not return";
  EXPECT_EQ(WEXITSTATUS(status), 1) << "0: written in full, 2: the error does not name the file";
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_EQ(fs::read_symlink(file), elsewhere / "target");
  EXPECT_EQ(slurp(elsewhere / "target"), "the target's own text");
  EXPECT_EQ(names_in(outdir), (std::vector<std::string>{GetParam().file}));
}

TEST_P(WriterFrame, StopAtEveryStepLeavesNoFile) {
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
    std::sort(done.begin(), done.end());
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
  fs::path file = outdir / GetParam().file;
  ASSERT_TRUE(fs::exists(file));
  // Stopped at the last step that fails the output before any file is complete.
  int steps = gen__com_progress_steps_opened();
  int status = 0;
  for (int n = steps; n > 0 && (status == 0 || tav__serv_written_file(0)); n--) {
    // Only that file stays of an earlier output (the NTD export also writes its .ntd file).
    for (const auto &e : fs::directory_iterator(outdir))
      if (e.path() != file) fs::remove(e.path());
    std::ofstream(file, std::ios::binary) << "old output";
    gen__com_progress_stop_at(n);
    status = write();
    gen__com_progress_stop_at(0);
  }
  EXPECT_EQ(status, GetParam().stop_status);
  EXPECT_EQ(slurp(file), "old output");
  EXPECT_EQ(files_under(outdir), (std::vector<std::string>{GetParam().file}));
  if (std::string(GetParam().name) == "ict") {
    // The job's folder is gone: the header cannot be written after the file was opened.
    fs::remove_all(fs::path(db.path()) / "frame");
    EXPECT_NE(write(), 0);
    EXPECT_EQ(slurp(file), "old output");
    EXPECT_EQ(files_under(outdir), (std::vector<std::string>{GetParam().file}));
  }
}

// A folder where the file goes is not a name the file can take.
TEST_P(WriterFrame, FolderAtTheNameStays) {
  fs::path file = outdir / GetParam().file;
  fs::create_directory(file);
  EXPECT_NE(write(), 0);
  EXPECT_TRUE(fs::is_directory(file));
  EXPECT_NE(std::string(gen__err_ext_get(0)).find(file.string()), std::string::npos) << gen__err_ext_get(0);
  EXPECT_TRUE(files_under(outdir).empty());
  EXPECT_EQ(names_in(outdir), (std::vector<std::string>{GetParam().file}));
}

INSTANTIATE_TEST_SUITE_P(Writers, WriterFrame, ::testing::ValuesIn(writers), tavtest::NameOf());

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

// The frame alone removes the files of a failed run: what a writer leaves
// open when it fails is gone after tav_writer_end, whether written through a
// temporary file or in place; a file closed complete before stays, and the
// files of a run that ends well are closed complete.
TEST(WriterFrameHelpers, EndRemovesTheFilesOfAFailedRun) {
  tavtest::temp_dir dir("wr_end");
  for (int status : {999001, 0}) {
    for (const auto &e : fs::directory_iterator(dir.path)) fs::remove(e.path());
    tav_writer_struc w = {"tav_test", 999001, 999004, nullptr, 0, 0, {}};
    ASSERT_EQ(tav_writer_begin(w), 0);
    FILE *done = nullptr, *temp = nullptr, *plain = nullptr, *doc = nullptr;
    ASSERT_EQ(tav_writer_open_path(w, (dir.path / "done.txt").string(), true, &done), 0);
    std::fputs("done\n", done);
    ASSERT_EQ(tav_writer_close(w, &done, true), 0);
    ASSERT_EQ(tav_writer_open_path(w, (dir.path / "temp.txt").string(), true, &temp), 0);
    ASSERT_EQ(tav_writer_open_path(w, (dir.path / "plain.txt").string(), false, &plain), 0);
    ASSERT_EQ(tav_writer_open_document(w, (dir.path / "doc.xml").string(), &doc), 0);
    std::fputs("temp\n", temp);
    std::fputs("plain\n", plain);
    std::fputs("<a>\n<b/>\r\n", doc);   // a document's bytes as written
    EXPECT_EQ(tav_writer_end(w, status), status);
    EXPECT_TRUE(w.files.empty());
    EXPECT_EQ(slurp(dir.path / "done.txt"), "done\r\n");
    if (status) {
      EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"done.txt"}));
    } else {
      EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"doc.xml", "done.txt", "plain.txt", "temp.txt"}));
      EXPECT_EQ(slurp(dir.path / "temp.txt"), "temp\r\n");
      EXPECT_EQ(slurp(dir.path / "doc.xml"), "<a>\n<b/>\r\n");
    }
  }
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
  // A file that cannot be written to the end (files may not grow past 512
  // bytes, as on a full disk) lists no file, and the link at its name and the
  // link's target stay as they were.
  {
    std::string so = db.path() + "/stdout", se = db.path() + "/stderr";
    fs::path target = fs::path(db.path()) / "target";
    std::ofstream(target) << "the target's own text";
    fs::create_symlink(target, out / "fullcur.ipc");
    std::string cmd = "trap '' XFSZ; ulimit -f 1; " + tavtest::tool_path() + " --db " + db.path() +
                      " --quiet write ipc356 --opt net_types=1 --dir " + out.string() +
                      " --prefix full --suffix '' --job cli --step pcb >" + so + " 2>" + se;
    int st = std::system(cmd.c_str());
    EXPECT_EQ(WEXITSTATUS(st), 1) << slurp(se);
    EXPECT_EQ(slurp(so), "");
    EXPECT_NE(slurp(se).find("unable to write file - " + (out / "fullcur.ipc").string() + " (File too large)"),
              std::string::npos)
        << slurp(se);
    EXPECT_TRUE(fs::is_symlink(out / "fullcur.ipc"));
    EXPECT_EQ(slurp(target), "the target's own text");
  }
  dml__data_close(b.job);
}

// Every format of "tav write" and "tav export ipc2581" on a job of the
// database: the small board's job "cli" for the netlist and assembly
// writers, the rout job "rj" for the rout writers.
struct HostFormats : ::testing::Test {
  tavtest::scratch_db db;
  tavtest::small_board b;
  struct format_case {
    std::string args;   // the command line without --dir
    std::string file;   // the first file it writes
  };
  std::vector<format_case> cases;

  void SetUp() override {
    fs::create_directories(fs::path(db.path()) / "cli");
    fs::create_directories(fs::path(db.path()) / "rj");
    b = tavtest::make_small_board("cli");
    ASSERT_EQ(dml__data_save(b.job), 0);
    int rout_step = routfix::make_job();
    int rout_job = -1;
    ASSERT_EQ(dml__data_id2parent(rout_step, &rout_job, nullptr), 0);
    ASSERT_EQ(dml__data_save(rout_job), 0);
    const std::string board = " --job cli --step pcb";
    const std::string rout = " --job rj --step pcb --layer rout1";
    cases = {
        {"write ict --opt ict_order=5 --opt ict_formats=CTX" + board, "ict_net_cli_pcb.csv"},
        {"write gencad" + board, "cli-pcb.cad"},
        {"write ipc356 --opt net_types=1" + board, "cur.ipc"},
        {"write ntd --opt net_types=1" + board, "cur.ipc"},
        {"write tti --opt net_types=1" + board, "cur.f04"},
        {"write wessel" + rout, "rout1"},
        {"write posalux" + rout, "rout1"},
        {"write trudrill" + rout, "rout1"},
        {"export ipc2581 --job cli", "cli.xml"},
    };
  }
  void TearDown() override { dml__data_close(b.job); }
  tavtest::tool_result run(const format_case &c, const std::string &dir, bool quiet = true) {
    return tavtest::run_tav("--db " + db.path() + (quiet ? " --quiet " : " ") + c.args + " --dir " +
                            tavtest::shell_quote(dir));
  }
};

// A missing output folder is one user error naming the folder.
TEST_F(HostFormats, MissingFolderIsOneLineNamingIt) {
  const std::string missing = (fs::path(db.path()) / "no" / "such").string();
  for (const format_case &c : cases) {
    tavtest::tool_result r = run(c, missing);
    EXPECT_EQ(r.code, 1) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find("output folder does not exist - " + missing), std::string::npos) << c.args << "\n" << r.err;
    // Nor does the log say more than that one error: no internal check.
    tavtest::tool_result loud = run(c, missing, false);
    EXPECT_EQ(loud.err.find("INTERNAL"), std::string::npos) << c.args << "\n" << loud.err;
  }
  EXPECT_FALSE(fs::exists(fs::path(db.path()) / "no"));
}

// A link at the name of a file is replaced by the file, its target left as
// it was.
TEST_F(HostFormats, LinkAtTheNameIsReplacedAndItsTargetKept) {
  fs::path out = fs::path(db.path()) / "out", target = fs::path(db.path()) / "target";
  for (const format_case &c : cases) {
    fs::remove_all(out);
    fs::create_directories(out);
    std::ofstream(target) << "the target's own text";
    fs::create_symlink(target, out / c.file);
    tavtest::tool_result r = run(c, out.string());
    EXPECT_EQ(r.code, 0) << c.args << "\n" << r.err;
    EXPECT_NE(r.out.find((out / c.file).string() + "\n"), std::string::npos) << c.args << "\n" << r.out;
    EXPECT_FALSE(fs::is_symlink(out / c.file)) << c.args;
    EXPECT_GT(fs::file_size(out / c.file), 0u) << c.args;
    EXPECT_EQ(slurp(target), "the target's own text") << c.args;
  }
}
