// IPC-2581 round trip: jobs written by the IPC-2581 writer are read back by
// the IPC-2581 reader and compared section by section (tests/support/roundtrip.h).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "builder.h"
#include "data.h"
#include "i2581_pads.h"
#include "gen/gen.h"
#include "ipc2581/tav_i2581.h"
#include "builder_eda.h"
#include "files.h"
#include "roundtrip.h"
#include "small_board.h"

namespace {

int count_of(const std::string &doc, const std::string &what) {
  std::ifstream in(doc);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

TEST(Ipc2581RoundTrip, SmallBoard) {
  tavtest::scratch_db db;
  tavtest::small_board b = tavtest::make_small_board("rt_board");
  tavtest::temp_dir out("rt");
  auto r = tavtest::roundtrip_2581(b.job, out.str());
  // The summary sees what the board holds, so an empty section cannot pass for a read one.
  EXPECT_EQ(r.written["bom"].size(), 5u);   // header, two items, two reference designators
}

TEST(Ipc2581RoundTrip, BomsOfSeveralStepsWithTextsToEscape) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("rt_boms");
  int first = tavtest::make_step(job, "first");
  int second = tavtest::make_step(job, "second");
  tavtest::add_row(job, "comp_+_top", DML_CTX_BOARD, DML_LYR_COMPONENTS);
  tavtest::add_row(job, "top", DML_CTX_BOARD, 1);   // BOMs are written with the steps' CadData
  int e1 = tavtest::eda_of(first), e2 = tavtest::eda_of(second);
  ASSERT_EQ(dml__eda_set_lyr_by_mode(e1, 0, 0, tavtest::layer_of(first, "comp_+_top")), 0);
  ASSERT_EQ(dml__eda_set_lyr_by_mode(e2, 0, 0, tavtest::layer_of(second, "comp_+_top")), 0);
  int p1 = tavtest::add_package(e1, "PKG<1>", {{"1", 0, 0}}), p2 = tavtest::add_package(e2, "P2", {{"1", 0, 0}});
  tavtest::add_component(e1, 0, "R1", p1, 0, 0);
  tavtest::add_component(e1, 0, "R2", p1, 0, 0);
  tavtest::add_component(e2, 0, "C1", p2, 0, 0);
  int a = tavtest::make_bom(first, "a", "r<1>");
  // R3 has no component: it travels as a textual characteristic of its item.
  tavtest::add_bom_item(a, "CP+1", "ipn \"q\" & <", "PKG<1>", {"one", "two"}, {"R1", "R2", "R3"}, {0, 1, 0});
  int b = tavtest::make_bom(second, "b");
  tavtest::add_bom_item(b, "CP-2", "", "P2", {}, {"C1"});
  tavtest::temp_dir out("rt");
  auto r = tavtest::roundtrip_2581(job, out.str());
  EXPECT_EQ(r.written["bom"].size(), 8u);   // R3 among them
}

TEST(Ipc2581RoundTrip, LayersStepsAndRepeats) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("rt_layers");
  tavtest::add_row(job, "top", DML_CTX_BOARD, 1);
  tavtest::add_row(job, "diel", DML_CTX_BOARD, 1024);
  tavtest::add_row(job, "gnd", DML_CTX_BOARD, 2, 1);
  tavtest::add_row(job, "bottom", DML_CTX_BOARD, 1);
  tavtest::add_row(job, "drill", DML_CTX_BOARD, 64, 0, -1, "top", "gnd");
  tavtest::add_row(job, "rout", DML_CTX_BOARD, 128);
  int pcb = tavtest::make_step(job, "pcb");
  int panel = tavtest::make_step(job, "panel");
  tavtest::set_profile_rect(pcb, 0, 0, 4064000, 2032000);
  tavtest::set_profile_rect(panel, -1016000, -1016000, 12192000, 6096000);
  tavtest::add_sr(panel, pcb, 0, 0, 5080000, 2540000, 2, 2, 1);
  tavtest::add_sr(panel, pcb, 1016000, 0, 0, 0, 1, 1, 2, 1);
  tavtest::temp_dir out("rt");
  auto r = tavtest::roundtrip_2581(job, out.str());
  EXPECT_EQ(r.written["layers"].size(), 6u);
  EXPECT_EQ(r.written["steps"].size(), 4u);   // two steps, two repeats
}

TEST(Ipc2581RoundTrip, BomOnlyDocumentKeepsItsBom) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("rt_bom_only");
  ASSERT_EQ(tav__i2581_translate(tavtest::fixture("ipc2581/bom_only.xml").c_str(), job), 0) << gen__err_ext_get(0);
  tavtest::temp_dir out("rt");
  auto r = tavtest::roundtrip_2581(job, out.str(), false);
  ASSERT_EQ(r.export_status, 0);
  // header, two items, three designators (one not populated), none of them placed;
  // an item whose designators name no component loses its package (RefDes carries it).
  auto no_pkg = [](std::vector<std::string> lines) {
    for (auto &l : lines)
      if (l.find(" pkg=") != std::string::npos) l.erase(l.find(" pkg="), l.find(" quantity=") - l.find(" pkg="));
    return lines;
  };
  EXPECT_EQ(r.written["bom"].size(), 6u);
  EXPECT_EQ(no_pkg(r.read["bom"]), no_pkg(r.written["bom"]));
  EXPECT_EQ(count_of(r.document, "<BomItem "), 2);
  EXPECT_EQ(count_of(r.document, "UNPLACED_REFDES_NOT_POPULATED\" textualCharacteristicValue=\"C2\""), 1);
}

// Pads of a package that lie off their pins (a jumper: pin 1 at the origin,
// its pad to the left): pins and pads stay put on import, export and import,
// on both sides at 0 and 90 degrees.
TEST(Ipc2581RoundTrip, PadsOffTheirPinsStayPut) {
  tavtest::scratch_db db;
  const std::string src = tavtest::fixture("ipc2581/offset_pads.xml");
  int job = tavtest::make_job("rt_offset_pads");
  ASSERT_EQ(tav__i2581_translate(src.c_str(), job), 0) << gen__err_ext_get(0);
  const double tol = 1e-5 * GEN_DB_PER_INCH;
  // Each pin on the document's pad of that pin (its Location is the pin).
  auto pads = tavtest::pin_pads_of_2581(src);
  auto pins = tavtest::job_pins(job);
  ASSERT_EQ(pins.size(), 8u);
  for (const auto &p : pins) {
    ASSERT_EQ(pads[p.key].size(), 1u) << p.key;
    EXPECT_NEAR(p.x, pads[p.key][0].x, tol) << p.key;
    EXPECT_NEAR(p.y, pads[p.key][0].y, tol) << p.key;
  }
  tavtest::temp_dir out("rt");
  auto r = tavtest::roundtrip_2581(job, out.str(), false);
  ASSERT_EQ(r.export_status, 0);
  ASSERT_EQ(r.read_status, 656509);
  EXPECT_EQ(tavtest::schema_errors_2581(r.document), "");
  for (const char *exact : {"packages", "components", "pins", "features"})
    EXPECT_EQ(r.read[exact], r.written[exact]) << exact;
  auto written_pads = tavtest::pin_pads_of_2581(r.document);
  ASSERT_EQ(written_pads.size(), pads.size());
  for (const auto &[key, at] : pads) {
    ASSERT_EQ(written_pads[key].size(), at.size()) << key;
    EXPECT_NEAR(written_pads[key][0].x, at[0].x, tol) << key;
    EXPECT_NEAR(written_pads[key][0].y, at[0].y, tol) << key;
  }
}

TEST(Ipc2581RoundTrip, DrillSpanToALayerTheDocumentLacksStillExports) {
  // The span of drl names int_1, which no Layer defines: the span keeps top,
  // and the imported job exports.
  tavtest::scratch_db db;
  tavtest::temp_dir dir("rt");
  std::string doc = dir.str() + "/span.xml";
  std::ofstream(doc) << tavtest::i2581_document(
      "<Ecad name=\"e\"><CadHeader units=\"INCH\"/><CadData>"
      "<Layer name=\"top\" layerFunction=\"CONDUCTOR\" side=\"TOP\" polarity=\"POSITIVE\"/>"
      "<Layer name=\"bottom\" layerFunction=\"CONDUCTOR\" side=\"BOTTOM\" polarity=\"POSITIVE\"/>"
      "<Layer name=\"drl\" layerFunction=\"DRILL\" side=\"ALL\" polarity=\"POSITIVE\">"
      "<Span fromLayer=\"top\" toLayer=\"int_1\"/></Layer>"
      "<Step name=\"pcb\"><Datum x=\"0\" y=\"0\"/></Step></CadData></Ecad>");
  int job = tavtest::make_job("rt_span");
  ASSERT_EQ(tav__i2581_translate(doc.c_str(), job), 0) << gen__err_ext_get(0);
  auto r = tavtest::roundtrip_2581(job, dir.str());
  EXPECT_EQ(r.export_status, 0);
  EXPECT_EQ(count_of(r.document, "<Span fromLayer=\"top\" toLayer=\"top\"/>"), 1);
}

TEST(Ipc2581RoundTrip, EmptyJob) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("rt_empty");
  tavtest::temp_dir out("rt");
  auto r = tavtest::roundtrip_2581(job, out.str());
  EXPECT_TRUE(r.written["bom"].empty());
}

} // namespace

// ---- real documents ----------------------------------------------------------------------
// Each shared document is imported, exported, validated against the B1 schema
// and read back into a new job; both jobs must agree section by section, with
// the differences the document form allows: net names outside the schema's
// pattern are written with '_' (so nets are compared by their pins), a BOM
// item whose designators have no component loses its package, a surface of n
// islands may read back as n surfaces (pads whose symbol is drawn with lines
// of no width come back: their symbol is written as those strokes).
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "data.h"
#include "params.h"
#include "gen/gen.h"
#include "ipc2581/tav_i2581.h"

namespace {

// "step/layer lines=1 pads=2" as counts by kind.
std::map<std::string, int> kinds_of(const std::string &line) {
  std::map<std::string, int> k;
  std::istringstream in(line.substr(line.find(' ') + 1));
  std::string word;
  while (in >> word) k[word.substr(0, word.find('='))] = std::atoi(word.c_str() + word.find('=') + 1);
  return k;
}

// The pins of each net line, without the net's name.
std::vector<std::string> net_pins(const std::vector<std::string> &lines) {
  std::vector<std::string> out;
  for (const auto &l : lines) out.push_back(l.substr(l.find(" pins=")));
  std::sort(out.begin(), out.end());
  return out;
}

// A BOM line with its part number as a short name of the schema holds it:
// each character outside [a-zA-Z0-9_-#+/.<>] is '_'.
std::string short_cpn(std::string line) {
  size_t at = line.find("cpn=");
  if (at == std::string::npos) return line;
  at += 4;
  size_t end = line.find(" ipn=", at);
  if (end == std::string::npos) end = line.find(" not populated", at);
  if (end == std::string::npos) end = line.size();
  for (size_t i = at; i < end; i++) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (!std::isalnum(c) && !std::strchr("_-#+/.<>", c)) line[i] = '_';
  }
  return line;
}

size_t count_with(const std::vector<std::string> &lines, const std::string &what) {
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                           [&](const std::string &l) { return l.find(what) != std::string::npos; }));
}

struct real_doc {
  const char *file;
};
// The test's name is the file's stem; listings and failures print the file.
std::string name_of(const real_doc &d) { return std::string(d.file).substr(0, std::string(d.file).find('.')); }
void PrintTo(const real_doc &d, std::ostream *os) { *os << d.file; }

class Ipc2581RealRoundTrip : public ::testing::TestWithParam<real_doc> {};

TEST_P(Ipc2581RealRoundTrip, ImportExportValidateReadBack) {
  TAVTEST_NEED_SHARED_DATA();
  if (std::system("zstd --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "zstd is not installed";
  const real_doc &d = GetParam();
  tavtest::scratch_db db;
  tavtest::temp_dir dir("rtr");
  std::string in = tavtest::shared_2581_copy(d.file, dir.str());
  ASSERT_NE(in, "");
  int job = tavtest::make_job("real");
  int read = tav__i2581_translate(in.c_str(), job);
  ASSERT_TRUE(read == 0 || read == 656509) << read << ": " << gen__err_ext_get(0);
  std::remove(in.c_str());
  auto r = tavtest::roundtrip_2581(job, dir.str(), false);
  ASSERT_EQ(r.export_status, 0);
  ASSERT_EQ(r.read_status, 656509);
  EXPECT_EQ(tavtest::schema_errors_2581(r.document), "");
  for (const char *exact : {"steps", "layers", "packages", "components", "pins"})
    EXPECT_EQ(r.read[exact], r.written[exact]) << exact;
  EXPECT_EQ(net_pins(r.read["nets"]), net_pins(r.written["nets"]));
  // BOM: every line, a lost package of an item aside.
  const auto &wb = r.written["bom"], &rb = r.read["bom"];
  ASSERT_EQ(rb.size(), wb.size());
  for (size_t i = 0; i < wb.size(); i++) {
    std::string w = short_cpn(wb[i]);
    if (rb[i] != w) {
      EXPECT_NE(rb[i].find(" pkg= "), std::string::npos) << w << "\n" << rb[i];
      EXPECT_EQ(rb[i].substr(0, rb[i].find(" pkg=")), w.substr(0, w.find(" pkg=")));
    }
  }
  const auto &wf = r.written["features"], &rf = r.read["features"];
  ASSERT_EQ(rf.size(), wf.size());
  for (size_t i = 0; i < wf.size(); i++) {
    auto w = kinds_of(wf[i]), g = kinds_of(rf[i]);
    EXPECT_EQ(rf[i].substr(0, rf[i].find(' ')), wf[i].substr(0, wf[i].find(' ')));
    EXPECT_GE(g["surfaces"], w["surfaces"]) << wf[i];
    EXPECT_EQ(g["pads"], w["pads"]) << wf[i];
    for (const char *k : {"lines", "arcs", "texts"}) EXPECT_EQ(g[k], w[k]) << k << " of " << wf[i];
  }
  // Every line, arc and pad where it was, with its symbol and orientation
  // (surfaces aside: one of n islands may come back as n surfaces).
  auto no_surfaces = [](const std::vector<std::string> &lines) {
    std::vector<std::string> out;
    for (const auto &l : lines)
      if (l.find(" surface ") == std::string::npos) out.push_back(l);
    return out;
  };
  auto wp = no_surfaces(r.written["placements"]), rp = no_surfaces(r.read["placements"]);
  ASSERT_EQ(rp.size(), wp.size());
  size_t differ = 0;
  for (size_t i = 0; i < wp.size(); i++)
    if (rp[i] != wp[i] && differ++ < 5) ADD_FAILURE() << "written " << wp[i] << "\nread    " << rp[i];
  EXPECT_EQ(differ, 0u);
  if (std::string(d.file) == "testcase3-revc-full.xml.zst") {
    // The board as it reads back: counts recorded from this code at commit
    // 1669dcd (the features match RealDocumentsImportCompletely of
    // test_i2581_feat, the document read directly).
    EXPECT_EQ(r.read["packages"].size(), 8u);
    size_t pins = 0;
    for (const auto &l : r.read["packages"]) pins += static_cast<size_t>(std::count(l.begin(), l.end(), ','));
    EXPECT_EQ(pins, 95u);
    EXPECT_EQ(count_with(r.read["components"], " top "), 39u);
    EXPECT_EQ(count_with(r.read["components"], " bottom "), 3u);
    EXPECT_EQ(r.read["nets"].size(), 262u);
    int features = 0;
    for (const auto &l : rf)
      for (auto &[k, n] : kinds_of(l)) features += n;
    EXPECT_EQ(features, 15441);
    EXPECT_EQ(rf.size(), 12u);
    EXPECT_EQ(count_with(rb, " item "), 25u);
    EXPECT_EQ(count_with(rb, " refdes "), 41u);
  }
}

INSTANTIATE_TEST_SUITE_P(SharedDocuments, Ipc2581RealRoundTrip,
                         ::testing::Values(real_doc{"testcase1-revc-full.xml.zst"},
                                           real_doc{"testcase3-revc-full.xml.zst"},
                                           real_doc{"testcase3-reva-full.xml.zst"},
                                           real_doc{"DM0002-IPC-2518.xml.zst"}),
                         tavtest::NameOf());

} // namespace
