// Info FEATURES text: the records of pads, lines, arcs, texts, barcodes and
// surfaces with serial, EDA and attribute fields, resized symbols, the
// options break_sr, select and fN, tab-delimited separators, the XML
// read-back of the records, and the records of real Gerber files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>

#include "info_ask.h"
#include "tool.h"
#include "builder.h"
#include "builder_eda.h"
#include "builder_feat.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "info/tav_info.h"
#include "qtxmlif/qtxmlif.h"

using namespace tavtest;

namespace {

// Equals 1000 mil in database units. As 25.4 mm it gives 400000 units per millimetre, so INCH / 2,
// INCH / 4 and INCH / 10 are whole numbers and the expected records print as exact decimals.
constexpr int INCH = 10160000;

// The database member is constructed before SetUp runs, so the job, step and layer are made inside
// the scratch database. Tests refer to them both by the ids kept here and by the path j/pcb/top in
// the request text.
struct InfoFeatures : ::testing::Test {
  scratch_db db;
  int job = 0, step = 0, lyr = 0;
  void SetUp() override {
    job = make_job("j");
    step = make_step(job, "pcb");
    lyr = make_layer(step, "top");
  }
};

// The last field of a record is the feature's number, counted from 1 in the order of adding; the
// number after the polarity (for a line, after the N) is the D-code given to the builder. Pad 1
// therefore ends "P 10 0 N 1": positive, D-code 10, angle 0, not mirrored, feature 1.
TEST_F(InfoFeatures, PadLineArcRecords) {
  add_pad(lyr, INCH, 2 * INCH, 10 * MIL, 0, 0, 0, 0, 10);
  // The size 5 * MIL with kind 1 prints as the square s5, the next 1 makes the line negative (N),
  // and 11 is its D-code. The arc below ends in 1 for clockwise, which prints as Y.
  add_line(lyr, 0, 0, INCH / 2, INCH / 4, 5 * MIL, 1, 1, 11);
  add_arc(lyr, INCH, 0, 0, INCH, 0, 0, 8 * MIL, 1);
  add_pad(lyr, 0, 0, 20 * MIL, 1, 1, 1);   // a quarter turn, mirrored
  // Coordinates are in inches and symbol sizes in mil. In the millimetre request below, 1 inch
  // becomes 25.4 and r10 becomes r254, because symbol sizes are then in microns: 10 mil is 0.254
  // mm.
  EXPECT_EQ(ask_ok("-t layer -e j/pcb/top -d FEATURES"),
            "### Layer - top features data ###\n"
            "#P 1 2 r10 P 10 0 N 1;\n"
            "#L 0 0 0.5 0.25 s5 N 11 2;\n"
            "#A 1 0 0 1 0 0 r8 P 0 Y 3;\n"
            "#P 0 0 s20 P 0 90 Y 4;\n");
  // Millimetres, and tabs for every separator of a tab-delimited request.
  EXPECT_EQ(ask_ok("-t layer -e j/pcb/top -d FEATURES -o f1", 1),
            "### Layer - top features data ###\n#P 25.4 50.8 r254 P 10 0 N 1;\n");
  // The tabs replace the blanks between the fields of the record, including the one after #L. The
  // title line keeps its blanks, and the closing semicolon stays attached to the feature number.
  EXPECT_EQ(ask_ok("-t layer -e j/pcb/top -d FEATURES -m tab_delim -o f2"),
            "### Layer - top features data ###\n#L\t0\t0\t0.5\t0.25\ts5\tN\t11\t2;\n");
}

// A pad of a resized symbol is reported by its base symbol. With no size change the record looks
// like a plain pad of the base; otherwise -1 stands where the name would be, followed by the base
// name and the size change in mil.
TEST_F(InfoFeatures, ResizedSymbolGivesBaseAndSize) {
  int base = make_symbol(job, "cross");
  add_line(base, -INCH / 10, 0, INCH / 10, 0, 5 * MIL);
  int same = make_symbol(job, "cross_same");
  int big = make_symbol(job, "cross_big");
  // The last two arguments are the size change and the angle. The symbol linked with 0 and 0 must
  // come out as plain "cross", while the one linked with 2 mil and 90 degrees needs the longer
  // form.
  ASSERT_EQ(dml__fsym_set_dependent(same, base, 0, 0), 0);
  ASSERT_EQ(dml__fsym_set_dependent(big, base, 2 * MIL, 90), 0);
  // Kind 2 makes the builder take the fourth argument as a symbol id instead of a size.
  add_pad(lyr, 0, 0, base, 2);
  add_pad(lyr, 0, 0, same, 2);
  // The pad's own quarter turn adds to the 90 degrees of the link, so the record shows 180, not
  // 90.
  add_pad(lyr, 0, 0, big, 2, 1);
  EXPECT_EQ(ask_ok("-t layer -e j/pcb/top -d FEATURES"),
            "### Layer - top features data ###\n"
            "#P 0 0 cross P 0 0 N 1;\n"
            "#P 0 0 cross P 0 0 N 2;\n"
            "#P 0 0 -1 cross 2 P 0 180 N 3;\n");
  // The link is saved with the job.
  ASSERT_EQ(dml__data_save(job), 0);
  // Closing the job makes the next request read the link from disk. Without it the request could
  // be answered from memory and would prove nothing about saving.
  ASSERT_EQ(dml__data_close_no_delete(job), 0);
  EXPECT_NE(ask_ok("-t layer -e j/pcb/top -d FEATURES").find("#P 0 0 -1 cross 2 P 0 180 N 3;\n"),
            std::string::npos);
  // A resized symbol is never the base of another.
  int exists = 0, jid = -1;
  // The job was closed and opened again by the request, so its id is looked up by name here
  // instead of reusing the fixture's value.
  dml__data_exists(0, "j", -1, 0, &exists, &jid);
  int other = make_symbol(jid, "other");
  int big2 = 0;
  ASSERT_EQ(dml__fsym_open(jid, "cross_big", &big2, 0), 0);
  // The symbol cross_big already depends on cross, so a nonzero status is required. Accepting it
  // would make a chain of links, while a record has room for one base and one size change.
  EXPECT_NE(dml__fsym_set_dependent(other, big2, 1, 0), 0);
}

TEST_F(InfoFeatures, SurfaceWithIslandAndHole) {
  dml_feat_struc f{}, h{};
  mat_point_struc outer[] = {{0, 0}, {0, 2 * INCH}, {3 * INCH / 2, 2 * INCH}, {3 * INCH / 2, 0}};
  mat_point_struc inner[] = {{INCH / 2, INCH / 2}, {INCH / 2, INCH}, {INCH, INCH}, {INCH, INCH / 2}};
  ASSERT_EQ(dml__f_create_lsurface(&f, outer, 4), 0);
  ASSERT_EQ(dml__f_create_lsurface(&h, inner, 4), 0);
  const mat_cont_struc *poly = nullptr;
  // The polygon is reached through a const pointer into the contour of h, so h has to stay alive
  // until the polygon has been added to f. That is why both features are freed together further
  // down.
  ASSERT_EQ(mat__cont_get_poly(h.cont, 0, &poly), 0);
  ASSERT_EQ(mat__cont_add_poly(&f.cont, poly), 0);
  ASSERT_EQ(mat__cont_make_inh(&f.cont), 0);
  // Appears as the 12 in "#S P 12 1", between the polarity and the feature number.
  f.flags.dcode = 12;
  ASSERT_EQ(dml__f_add(lyr, &f, nullptr, 0), 0);
  dml__f_free(&f, 1);
  dml__f_free(&h, 1);
  add_pad(lyr, 0, 0, 10 * MIL);
  std::string out = ask_ok("-t layer -e j/pcb/top -d FEATURES");
  // Each square has one #OB start point and four #OS points, enough to go round its four corners
  // and back. The pattern leaves the coordinates open, so the test does not depend on the corner
  // at which a contour starts or on its direction. An empty line closes the surface before the
  // next record.
  std::regex shape(
      "### Layer - top features data ###\n"
      "#S P 12 1;\n"
      "#OB ([0-9.]+) ([0-9.]+) I\n(#OS ([0-9.]+) ([0-9.]+)\n){4}#OE\n"
      "#OB ([0-9.]+) ([0-9.]+) H\n(#OS ([0-9.]+) ([0-9.]+)\n){4}#OE\n"
      "\n"
      "#P 0 0 r10 P 0 0 N 2;\n");
  // The match must cover the whole answer, so extra lines before, between or after the records
  // fail the test too.
  EXPECT_TRUE(std::regex_match(out, shape)) << out;
  // Contour numbers: inches without trailing zeros.
  for (const char *number : {" 1.5 ", " 2\n", " 0 ", " 0.5 ", " 1\n"})
    EXPECT_NE(out.find(number), std::string::npos) << number;
  // Millimetres.
  std::string mm = ask_ok("-t layer -e j/pcb/top -d FEATURES -o f1", 1);
  // The surface is 1.5 by 2 inches, which is 38.1 by 50.8 mm. The second search has no blank at
  // its end because a y value may be followed by a line end.
  EXPECT_NE(mm.find(" 38.1 "), std::string::npos) << mm;
  EXPECT_NE(mm.find(" 50.8"), std::string::npos) << mm;
}

// Covers the fields that follow the plain geometry. The quote inside A'B is printed as it is,
// without an escape, and an empty text still gives a record with ''.
TEST_F(InfoFeatures, TextsBarcodesAttributesAndEda) {
  add_text(job, lyr, INCH, 0, "A'B");
  add_text(job, lyr, 0, 0, "");
  dml_feat_struc b{};
  ASSERT_EQ(dml__f_create_text(job, &b, lyr, "standard", 0, INCH, 50 * MIL, 200 * MIL, 121920, "123", 0, 0.0, 0,
                               0, 0), 0);
  // The bar flag turns the record from #T into #B. It and the bar_flags bits are set before
  // dml__f_add, because the feature is handed to the layer at that call.
  b.flags.bar = 1;
  b.text->bar_flags = (1 << 3) | (1 << 5) | (1 << 7);
  ASSERT_EQ(dml__f_add(lyr, &b, nullptr, 0), 0);
  dml__f_free(&b, 1);
  int pad = add_pad(lyr, 0, 0, 10 * MIL);
  // The options are numbered from 0 in the order of the list, so the value 1 stored for the pad
  // below prints as kind=b. The attribute .smd is printed by its name alone.
  define_attr(job, "kind", DML_ATR_OPTION, DML_ATR_CLASS_FEATURE, "a;b");
  int smd = -1, kind = -1;
  // Feature attributes are stored by number, so both names are first turned into numbers for this
  // layer and the feature class.
  ASSERT_EQ(dml__atr_num(lyr, ".smd", DML_ATR_CLASS_FEATURE, &smd), 0);
  ASSERT_EQ(dml__atr_num(lyr, "kind", DML_ATR_CLASS_FEATURE, &kind), 0);
  dml_fatr_set_struc set{};
  dml__fatr_struc_add(lyr, smd, &set, 1);
  dml__fatr_struc_add(lyr, kind, &set, 1);
  ASSERT_EQ(dml__fatr_set_f(lyr, &set, pad, 0, 0), 0);
  // The pad is a toeprint of R1's pin 1 on net GND.
  int eda = eda_of(step);
  // The EDA data is built from the bottom up, since later calls take the indices returned by
  // earlier ones: the package with its pin, the component using it, the net, the connection of pin
  // 0 to the net, and last the link from that connection to the pad.
  int pkg = add_package(eda, "p", {{"1", 0, 0}});
  int comp = add_component(eda, 0, "R1", pkg, 0, 0);
  int net = add_net(eda, "GND");
  int sub = connect_pin(eda, net, 0, comp, 0);
  link_features(eda, net, sub, {{lyr, pad}});
  EXPECT_EQ(ask_ok("-t layer -e j/pcb/top -d FEATURES"),
            "### Layer - top features data ###\n"
            "#T 1 0 standard P 0 N 0.1 0.1 1.00000 'A'B' 0 1;\n"
            "#T 0 0 standard P 0 N 0.1 0.1 1.00000 '' 0 2;\n"
            "#B 0 1 UPC39 standard P 0 N E 0.05 0.2 Y N Y N B '123' 3;\n"
            "#P 0 0 r10 P 0 0 N 4;net=GND;comp=R1;pin=1;.smd,kind=b\n");
  // In tab-delimited form the tabs also replace the semicolons between the EDA fields and the
  // comma between the attributes. The semicolons that open the EDA part and the attribute part
  // remain, so a reader can still split the record into its three parts.
  EXPECT_NE(ask_ok("-t layer -e j/pcb/top -d FEATURES -m tab_delim -o f4")
                .find("\t4;net=GND\tcomp=R1\tpin=1;.smd\tkind=b\n"),
            std::string::npos);
}

// The option fN picks one feature by its number from 1, in either letter case. Zero, a missing
// number, trailing letters and unknown words are ignored and give the whole layer; a well-formed
// number past the five pads gives status 264017, even when it is too long for an integer.
TEST_F(InfoFeatures, OptionsAndBadInput) {
  for (int i = 0; i < 5; i++) add_pad(lyr, i * INCH, 0, 10 * MIL);
  std::string all = ask_ok("-t layer -e j/pcb/top -d FEATURES");
  struct {
    const char *options;
    int status;
    const char *answer;   // nullptr: the whole layer
  } cases[] = {
      {"f3", 0, "### Layer - top features data ###\n#P 2 0 r10 P 0 0 N 3;\n"},
      {"F5", 0, "### Layer - top features data ###\n#P 4 0 r10 P 0 0 N 5;\n"},
      {"f0", 0, nullptr},
      {"f", 0, nullptr},
      {"f2x", 0, nullptr},
      {"nosuch", 0, nullptr},
      {"f7", 264017, ""},
      {"f99999999999999999999", 264017, ""},
  };
  for (const auto &c : cases) {
    int status = -1;
    // Drops the message text of the case before, so that no case starts with an error left by
    // another.
    gen__err_ext_clear();
    std::string out = ask(std::string("-t layer -e j/pcb/top -d FEATURES -o ") + c.options, &status);
    EXPECT_EQ(status, c.status) << c.options;
    if (c.status == 0) {
      EXPECT_EQ(out, c.answer ? c.answer : all) << c.options;
    }
  }
  int status = -1;
  // Asked once more because the last case of the loop was the overlong number, and the message is
  // expected to name index 7.
  ask("-t layer -e j/pcb/top -d FEATURES -o f7", &status);
  EXPECT_STREQ(gen__err_ext_get(264017), "Feature does not exist (index = 7)");
  // select: the selected features of a loaded layer; nothing at all for a
  // layer that is not loaded.
  ASSERT_EQ(dml__f_select(lyr, 1, 1), 0);
  // The selection call counts from 0 and the record from 1: index 1 is the pad at x = 1 inch,
  // reported as feature 2.
  EXPECT_EQ(ask_ok("-t layer -e j/pcb/top -d FEATURES -o select"),
            "### Layer - top features data ###\n#P 1 0 r10 P 0 0 N 2;\n");
  // Clearing is_read makes the layer count as not loaded while the job stays open. The answer then
  // lacks even the title line, unlike that of a loaded layer.
  int no = 0;
  dml_prop_struc prop = {"is_read", &no};
  ASSERT_EQ(dml__data_setv(lyr, &prop, 1), 0);
  EXPECT_EQ(ask_ok("-t layer -e j/pcb/top -d FEATURES -o select"), "");
}

// The step has a pad of its own and holds a second step twice. Without break_sr the request lists
// the step's own features; with it the features of the placed copies follow.
TEST_F(InfoFeatures, BreakStepAndRepeat) {
  int child = make_step(job, "unit");
  int clyr = make_layer(child, "top");
  add_pad(clyr, 0, 0, 10 * MIL);
  add_pad(lyr, INCH, INCH, 20 * MIL);
  // The first copy is at x = 2 inches and the next is 1 inch further, 2 across and 1 up, so the
  // child's pad at its origin appears at x = 2 and x = 3. Both keep number 1, their number in the
  // child's layer.
  add_sr(step, child, 2 * INCH, 0, INCH, 0, 2, 1);
  EXPECT_EQ(ask_ok("-t layer -e j/pcb/top -d FEATURES"), "### Layer - top features data ###\n#P 1 1 r20 P 0 0 N 1;\n");
  EXPECT_EQ(ask_ok("-t layer -e j/pcb/top -o break_sr -d FEATURES"),
            "### Layer - top features data ###\n"
            "#P 1 1 r20 P 0 0 N 1;\n#P 2 0 r10 P 0 0 N 1;\n#P 3 0 r10 P 0 0 N 1;\n");
}

TEST_F(InfoFeatures, WebReportWrapsTheRecords) {
  add_pad(lyr, 0, 0, 10 * MIL);
  ASSERT_EQ(dml__data_save(job), 0);   // the page goes to the job's folder
  char text_path[GEN_PATH_MAX];
  // Yields a name, not an open file. The test opens the file itself because the request needs both
  // the stream and the path of the same text.
  ASSERT_EQ(gen__fs_tempname(nullptr, "info_feat_web", text_path), 0);
  FILE *fp = std::fopen(text_path, "w");
  ASSERT_NE(fp, nullptr);
  // The request closes the stream and makes the page from the text.
  ASSERT_EQ(tav__info("-t layer -e j/pcb/top -d FEATURES -m web_report -r f", 0, fp, open_job_cb, text_path), 0);
  // The file can be read back at once because the request has closed the stream, which also wrote
  // out what was buffered.
  std::ifstream in(text_path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "<title>j/pcb/top\n<title>### Layer - top features data ###\n<text>#P\t0\t0\tr10\tP\t0\t0\tN\t1;\n"
                  "</text>\n");
  gen__unix_unlink(text_path);
}

// The XML answer is made by reading the text answer back line by line, where a '#' opens a record.
// The two texts strain this with a very long line and with line ends followed by '#'.
TEST_F(InfoFeatures, XmlReadBackTakesRecordLinesWhole) {
  add_text(job, lyr, 0, 0, std::string(1500, 'x'));
  // After the first line end come a lone '#' and a '#' with a tab, neither of which has a record
  // letter. Taken for records they would raise the count below from 2 to 4.
  add_text(job, lyr, 0, 0, "a\n#\n#\tb");
  make_layer(step, "bot");
  add_pad(layer_of(step, "bot"), 0, 0, 10 * MIL);
  int status = -1;
  std::string xml = ask_xml("-t layer -e j/pcb/top -d FEATURES", &status);
  ASSERT_EQ(status, 0);
  // The record letter goes with the '#'; a line longer than any buffer stays whole.
  EXPECT_NE(xml.find("<val> 0 0 standard P 0 N 0.1 0.1 1.00000 '" + std::string(1500, 'x') + "' 0 1;\n</val>"),
            std::string::npos);
  // Of the text holding line ends only its record line is an item.
  EXPECT_NE(xml.find("<val> 0 0 standard P 0 N 0.1 0.1 1.00000 'a\n</val>\n  </data>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<data name=\"FEATURES\" data_count=\"2\"/>"), std::string::npos) << xml;
  // Several layers of the step into one text.
  xml = ask_xml("-t layer -e j/pcb/none -d FEATURES -x layers=top;bot;nosuch|", &status);
  ASSERT_EQ(status, 0);
  // Numbering starts again in each layer, so the pad of bot is number 1. The list replaces the
  // layer named in the path, and nosuch adds nothing: two texts from top and one pad from bot give
  // the count of 3.
  EXPECT_NE(xml.find("<val> 0 0 r10 P 0 0 N 1;\n</val>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<data name=\"FEATURES\" data_count=\"3\"/>"), std::string::npos) << xml;
}

// Every flash, draw and region of a real Gerber file gives one record.
TEST(InfoFeaturesReal, OneRecordPerFlashDrawAndRegion) {
  std::string dir = shared_data("gerber/eagle-newer");
  if (gen__fs_file_type(dir.c_str()) != 2) GTEST_SKIP() << "no shared data folder " << dir;
  scratch_db db;
  int job = make_job("eagle");
  (void)job;
  // The tool runs as a separate process, so the job has to be on disk before it starts.
  ASSERT_EQ(dml__data_save(job), 0);
  ASSERT_EQ(run_tav("--quiet --db " + shell_quote(db.path()) + " input --job eagle --step pcb " + shell_quote(dir)).code,
            0);
  // Drops this process's copy, which predates the input, so that the requests below read the
  // layers the tool has written.
  ASSERT_EQ(dml__data_close_no_delete(job), 0);
  const char *files[] = {"copper_bottom.gbr", "copper_top.gbr", "profile.gbr", "silkscreen_bottom.gbr",
                         "silkscreen_top.gbr", "soldermask_top.gbr", "solderpaste_top.gbr"};
  for (const char *name : files) {
    std::ifstream in(dir + "/" + name);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int draws = 0, flashes = 0, regions = 0;
    bool region = false;
    size_t start = 0;
    // A Gerber block ends at '*', so the text is cut there and not at line ends. What follows the
    // last '*' is ignored. The step expression also runs after each continue, so a skipped block
    // still moves the start forward.
    for (size_t star; (star = text.find('*', start)) != std::string::npos; start = star + 1) {
      std::string block = text.substr(start, star - start);
      while (!block.empty() && std::isspace(static_cast<unsigned char>(block[0]))) block.erase(0, 1);
      // A region command may follow the '%' that closes a parameter block.
      if (block.find("G36") != std::string::npos) { region = true; regions++; continue; }
      if (block.find("G37") != std::string::npos) { region = false; continue; }
      if (block.empty() || block[0] == '%') continue;
      // The operation code is looked for at the end of the block, as in X100Y200D01. The length
      // test comes first because size() - 3 is unsigned and would wrap round for a shorter block.
      bool d01 = block.size() >= 3 && block.compare(block.size() - 3, 3, "D01") == 0;
      bool d03 = block.size() >= 3 && block.compare(block.size() - 3, 3, "D03") == 0;
      // Draws between G36 and G37 are the outline of a region. They are left out here because the
      // whole region is counted once, at its G36.
      if (d01 && !region) draws++;
      if (d03) flashes++;
    }
    std::string out = ask_ok(std::string("-t layer -e eagle/pcb/") + name + " -d FEATURES");
    // Counts a tag where it opens a line, so the same characters inside a record are not taken for
    // another one.
    auto count = [&](const char *tag) {
      int n = 0;
      for (size_t p = 0; (p = out.find(tag, p)) != std::string::npos; p++)
        if (p == 0 || out[p - 1] == '\n') n++;
      return n;
    };
    // A D01 draw may become a line or an arc depending on the interpolation mode, which the small
    // reader above does not follow. That is why the sum of both is compared.
    EXPECT_EQ(count("#L ") + count("#A "), draws) << name;
    EXPECT_EQ(count("#P "), flashes) << name;
    EXPECT_EQ(count("#S "), regions) << name;
    EXPECT_EQ(out.rfind(std::string("### Layer - ") + name + " features data ###\n", 0), 0u) << name;
    // The feature histogram counts the same.
    EXPECT_EQ(ask_ok(std::string("-t layer -e eagle/pcb/") + name + " -d FEAT_HIST -p line+pad+surf+arc -m display"),
              "FEAT_HIST:line=" + std::to_string(count("#L ")) + ",pad=" + std::to_string(flashes) +
                  ",surf=" + std::to_string(regions) + ",arc=" + std::to_string(count("#A ")) + "\n")
        << name;
  }
}

} // namespace
