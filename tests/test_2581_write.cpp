// IPC-2581 writer frame: document frame, references, BOM sections, escaping,
// failures that leave nothing behind, and well-formedness checked by expat.
#include <expat.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "builder.h"
#include "builder_eda.h"
#include "files.h"
#include "ipc2581/tav_2581.h"
#include "small_board.h"

namespace fs = std::filesystem;

namespace {
using tavtest::read_file;

// Lines of a document whose every line ends in CR LF.
std::vector<std::string> lines_of(const std::string &text) { return tavtest::crlf_lines_of(text, "the document"); }

// Parses the whole document with expat; returns the error text or "".
std::string xml_error(const std::string &text) {
  XML_Parser p = XML_ParserCreate(nullptr);
  std::string err;
  if (XML_Parse(p, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_ERROR)
    err = std::string(XML_ErrorString(XML_GetErrorCode(p))) + " at line " +
          std::to_string(XML_GetCurrentLineNumber(p));
  XML_ParserFree(p);
  return err;
}

size_t count_of(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
  return n;
}
} // namespace

TEST(Ipc2581Write, SmallBoardFrameAndBom) {
  tavtest::scratch_db db;
  tavtest::small_board b = tavtest::make_small_board("board1");
  tavtest::temp_dir out("2581");
  ASSERT_EQ(tav__2581_export(b.job, out.path.c_str()), 0);
  std::string text = read_file(out.path / "board1.xml");
  EXPECT_EQ(xml_error(text), "");
  auto lines = lines_of(text);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("<?xml version=\"1.0\" encoding=\"", 0), 0u) << lines[0];
  EXPECT_EQ(lines[0].substr(lines[0].size() - 3), " ?>");
  EXPECT_EQ(lines[1], "<IPC-2581 revision=\"B\" xmlns=\"http://webstds.ipc.org/2581\">");
  EXPECT_EQ(lines.back(), "</IPC-2581>");
  EXPECT_EQ(lines[2], " <Content roleRef=\"Owner\">");
  EXPECT_EQ(lines[3], "  <FunctionMode mode=\"USERDEF\" level=\"1\"/>");
  EXPECT_EQ(lines[4], "  <StepRef name=\"pcb\"/>");
  EXPECT_NE(text.find("  <LayerRef name=\"top\"/>\r\n"), std::string::npos);
  EXPECT_NE(text.find("  <BomRef name=\"bom\"/>\r\n"), std::string::npos);
  EXPECT_NE(text.find(" <LogisticHeader>\r\n  <Role id=\"Owner\" roleFunction=\"SENDER\"/>\r\n"), std::string::npos);
  EXPECT_NE(text.find(" </HistoryRecord>\r\n <Bom name=\"bom\">\r\n  <BomHeader assembly=\"board1\""),
            std::string::npos);
  EXPECT_NE(text.find("\">\r\n   <StepRef name=\"pcb\"/>\r\n  </BomHeader>\r\n"), std::string::npos);
  EXPECT_EQ(text.find("stepRef="), std::string::npos);
  EXPECT_EQ(count_of(text, "<RefDes "), 2u);
  EXPECT_NE(text.find(" <Avl name=\"board1\">\r\n  <AvlHeader "), std::string::npos);
  EXPECT_NE(text.find("  <AvlItem OEMDesignNumber=\"RES-10K\"/>\r\n"), std::string::npos);
  EXPECT_NE(text.find(" </Avl>\r\n</IPC-2581>\r\n"), std::string::npos);
  // No temporary file is left beside the document.
  EXPECT_EQ(std::distance(fs::directory_iterator(out.path), fs::directory_iterator{}), 1);
}

TEST(Ipc2581Write, BomItemsRefDesAndEscaping) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("esc");
  tavtest::make_step(job, "first");
  int second = tavtest::make_step(job, "second");
  tavtest::add_row(job, "top", DML_CTX_BOARD, 1);
  // R1 to R3 are components of the step; C1 is not: it goes as a characteristic of its item.
  int eda = tavtest::eda_of(second);
  int pkg = tavtest::add_package(eda, "P1", {{"1", 0, 0}});
  for (const char *rd : {"R1", "R2", "R3"}) tavtest::add_component(eda, 0, rd, pkg, 0, 0);
  int bom = tavtest::make_bom(second, "b2", "r<1>");
  tavtest::add_bom_item(bom, "CP-1", "a<b&c", "PKG&1", {"one", "two"}, {"R1", "R2", "R3"}, {0, 1, 0});
  tavtest::add_bom_item(bom, "CP-2", "ipn2", "P2", {}, {"C1"});
  int effect = bom;
  dml_prop_struc props[] = {{"effect_bomid", &effect}};
  ASSERT_EQ(dml__data_setv(second, props, 1), 0);
  tavtest::temp_dir out("2581");
  ASSERT_EQ(tav__2581_export(job, out.path.c_str()), 0);
  std::string text = read_file(out.path / "esc.xml");
  EXPECT_EQ(xml_error(text), "");
  // BOM only in the second step: no BomRef, one Bom naming that step.
  EXPECT_EQ(text.find("<BomRef"), std::string::npos);
  EXPECT_EQ(count_of(text, "<Bom "), 1u);
  EXPECT_NE(text.find("<BomHeader assembly=\"esc\" revision=\"r&lt;1&gt;\" affecting=\"true\">\r\n"
                      "   <StepRef name=\"second\"/>\r\n"),
            std::string::npos);
  // Escaped once, never twice; descriptions joined with a final blank.
  EXPECT_NE(text.find("  <BomItem OEMDesignNumberRef=\"CP-1\" quantity=\"3\" category=\"ELECTRICAL\" "
                      "internalPartNumber=\"a&lt;b&amp;c\" description=\"one two \">\r\n"),
            std::string::npos);
  EXPECT_EQ(text.find("&amp;lt;"), std::string::npos);
  EXPECT_NE(text.find("  <BomItem OEMDesignNumberRef=\"CP-2\" quantity=\"1\" category=\"ELECTRICAL\" "
                      "internalPartNumber=\"ipn2\">\r\n   <Characteristics category=\"ELECTRICAL\">\r\n"
                      "    <Textual textualCharacteristicName=\"UNPLACED_REFDES\" textualCharacteristicValue=\"C1\"/>\r\n"),
            std::string::npos);
  // A package name outside the schema's pattern is written with '_'.
  EXPECT_NE(text.find("   <RefDes name=\"R2\" packageRef=\"PKG_1\" populate=\"false\"/>\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("   <RefDes name=\"R3\" packageRef=\"PKG_1\" populate=\"true\"/>\r\n"),
            std::string::npos);
  EXPECT_EQ(text.find("<RefDes name=\"C1\""), std::string::npos);
  EXPECT_EQ(count_of(text, "<AvlItem "), 2u);
}

TEST(Ipc2581Write, EmptyJob) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("empty");
  tavtest::temp_dir out("2581");
  ASSERT_EQ(tav__2581_export(job, out.path.c_str()), 0);
  std::string text = read_file(out.path / "empty.xml");
  EXPECT_EQ(xml_error(text), "");
  for (const char *absent : {"<StepRef", "<LayerRef", "<BomRef", "<Bom ", "<CadData", "<Avl"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
}

TEST(Ipc2581Write, FailuresLeaveNothingBehind) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("fails");
  tavtest::temp_dir out("2581");
  fs::path ro = out.path / "ro";
  fs::create_directory(ro);
  chmod(ro.c_str(), 0500);
  if (geteuid() != 0) {   // root writes anywhere; the missing folder below covers it
    EXPECT_EQ(tav__2581_export(job, ro.c_str()), 657503);
    EXPECT_TRUE(fs::is_empty(ro));
  }
  chmod(ro.c_str(), 0700);
  EXPECT_EQ(tav__2581_export(job, (out.path / "missing").c_str()), 657503);
  EXPECT_FALSE(fs::exists(out.path / "missing"));
  // A folder path that does not fit is refused, never cut.
  std::string long_dir = out.path.string() + "/" + std::string(600, 'd');
  EXPECT_EQ(tav__2581_export(job, long_dir.c_str()), 657501);
  EXPECT_EQ(tav__2581_export(job, nullptr), 657501);
  EXPECT_EQ(tav__2581_export(999999, out.path.c_str()), 657501);
  EXPECT_TRUE(fs::is_empty(out.path / "ro"));
}

TEST(Ipc2581Write, DocumentThatCannotTakeItsNameFailsAndOrdinaryPermissions) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("placed");
  tavtest::temp_dir out("2581");
  // a folder stands where the document goes: the finished document cannot take its name
  fs::create_directory(out.path / "placed.xml");
  EXPECT_EQ(tav__2581_export(job, out.path.c_str()), 657503);
  EXPECT_TRUE(fs::is_directory(out.path / "placed.xml"));
  size_t entries = 0;
  for (const auto &e : fs::directory_iterator(out.path)) (void)e, entries++;
  EXPECT_EQ(entries, 1u);   // no temporary file left behind
  fs::remove(out.path / "placed.xml");
  // a written document is readable as any file the process writes, not owner-only
  mode_t mask = umask(022);
  ASSERT_EQ(tav__2581_export(job, out.path.c_str()), 0);
  umask(mask);
  struct stat st {};
  ASSERT_EQ(stat((out.path / "placed.xml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}
