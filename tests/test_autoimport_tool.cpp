// The host program's automatic import: its checkers of first-line signatures, the
// dialogs it prints, the line commands it runs and what "tav autoimport" reports.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "files.h"
#include "tool.h"

namespace {

class AutoimportTool : public ::testing::Test {
protected:
  std::string dir;
  void SetUp() override {
    std::string tmpl = tavtest::temp_root() + "/tav_aitool_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    mkdir((dir + "/drop").c_str(), 0755);
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string write(const std::string &name, const std::string &text) {
    std::string p = dir + "/drop/" + name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  // Runs "tav autoimport path" with the options; returns the exit code, fills out and err.
  int tav(const std::string &options, const std::string &path, std::string &out, std::string &err) {
    tavtest::tool_result r = tavtest::run_tav("--db '" + dir + "/db' " + options + " autoimport '" + path + "'");
    out = r.out;
    err = r.err;
    return r.code;
  }
};

TEST_F(AutoimportTool, SignaturesAndDialogs) {
  struct {
    const char *file, *text, *format, *dialog;
  } cases[] = {
      {"a.cad", "$HEADER\nGENCAD 1.4\n", "format: GENCAD (15)", "assembly import dialog"},
      {"b.emn", ".HEADER\nBOARD_FILE 3.0\n", "format: IDF (17)", "assembly import dialog"},
      {"c.asc", "; made by someone\n\n:KESTRAVIN ZOMT REV 11.0;\n", "format: Zomt (16)",
       "assembly import dialog"},
      {"d.net", "\n*QUIB2000* netlist\n*NET 1\n", "format: Quib (6)", "design import dialog"},
  };
  for (auto &c : cases) {
    std::string out, err;
    EXPECT_EQ(tav("--set direct_access=0", write(c.file, c.text), out, err), 0) << c.file << err;
    EXPECT_NE(out.find(c.format), std::string::npos) << out;
    EXPECT_NE(out.find(c.dialog), std::string::npos) << out;
    EXPECT_NE(out.find("job: (none)"), std::string::npos) << out;
  }
  std::string out, err;
  EXPECT_EQ(tav("", write("e.txt", "plain text\n"), out, err), 1);
  EXPECT_NE(out.find("format: not recognised (20)"), std::string::npos) << out;
  EXPECT_NE(err.find("format not recognised"), std::string::npos) << err;
}

TEST_F(AutoimportTool, DesignFileWithoutTranslatorCreatesTheJobAndSaysSo) {
  std::string path = write("Board.cad", "$HEADER\n");
  std::string out, err;
  std::string off = "--set direct_access=0 --set drag_n_drop_show_import_dialog=0";
  EXPECT_EQ(tav(off, path, out, err), 1);
  EXPECT_NE(out.find("job: board.cad\nran: create_entity, aif_translate\n"), std::string::npos) << out;
  EXPECT_NE(err.find("no translator for this design format on this host"), std::string::npos) << err;
  struct stat st;
  EXPECT_EQ(stat((dir + "/db/board.cad/job.db").c_str(), &st), 0);
  // Direct access, when asked for: the job goes beside the file, "_pm" appended.
  EXPECT_EQ(tav("--set direct_access=1 --set drag_n_drop_show_import_dialog=0", path, out, err), 1);
  EXPECT_NE(out.find("job: board.cad_pm"), std::string::npos) << out;
  EXPECT_EQ(stat((dir + "/drop/board.cad_pm/job.db").c_str(), &st), 0);
}

TEST_F(AutoimportTool, IpcFileAndJobFolderRunImportJob) {
  std::string ipc = write("Panel.xml", "<?xml version=\"1.0\"?>\n<IPC-2581 revision=\"B\">\n<!--" +
                                           std::string(200, ' ') + "-->\n<Content/></IPC-2581>\n");
  std::string out, err;
  EXPECT_EQ(tav("--set direct_access=0", ipc, out, err), 0) << err;
  EXPECT_NE(out.find("format: job folder or IPC-2581 (0)\njob: panel_odb\nran: import_job\n"
                     "status 656509\n"),
            std::string::npos)
      << out;
  struct stat st;
  ASSERT_EQ(stat((dir + "/db/panel_odb/job.db").c_str(), &st), 0);
  // The saved job folder dropped on another database is copied in under its name.
  tavtest::tool_result r =
      tavtest::run_tav("--db '" + dir + "/db2' --set direct_access=0 autoimport '" + dir + "/db/panel_odb'", true);
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(stat((dir + "/db2/panel_odb/job.db").c_str(), &st), 0);
}

// Without any setting the database named by --db receives the new job, wherever
// the dropped file lies; a job folder of that database is opened where it is.
TEST_F(AutoimportTool, NewJobsGoToTheNamedDatabase) {
  std::string ipc = write("Panel.xml", "<?xml version=\"1.0\"?>\n<IPC-2581 revision=\"B\">\n<!--" +
                                           std::string(200, ' ') + "-->\n<Content/></IPC-2581>\n");
  ASSERT_EQ(ipc[0], '/');
  std::string out, err;
  EXPECT_EQ(tav("", ipc, out, err), 0) << err;
  EXPECT_NE(out.find("job: panel_odb\n"), std::string::npos) << out;
  struct stat st;
  EXPECT_EQ(stat((dir + "/db/panel_odb/job.db").c_str(), &st), 0);
  EXPECT_NE(stat((dir + "/drop/panel_odb").c_str(), &st), 0);

  std::string design = write("Board.cad", "$HEADER\n");
  EXPECT_EQ(tav("--set drag_n_drop_show_import_dialog=0", design, out, err), 1);
  EXPECT_NE(out.find("job: board.cad\n"), std::string::npos) << out;
  EXPECT_EQ(stat((dir + "/db/board.cad/job.db").c_str(), &st), 0);
  EXPECT_NE(stat((dir + "/drop/board.cad_pm").c_str(), &st), 0);

  // The job folder dropped again on its own database: opened in place, not copied.
  EXPECT_EQ(tav("", dir + "/db/panel_odb", out, err), 0) << err;
  EXPECT_NE(out.find("job: panel_odb\nran: import_job\n"), std::string::npos) << out;
  int jobs = 0;
  for (const auto &e : std::filesystem::directory_iterator(dir + "/db"))
    if (e.is_directory()) jobs++;
  EXPECT_EQ(jobs, 2);
}

} // namespace
