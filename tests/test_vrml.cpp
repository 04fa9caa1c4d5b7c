// VRML scene writer: the scene frame (header, include file, font, board),
// materials and solids, the attributes file, components by side with pins,
// labels and names, stops and failures, the viewer, and the scenes read by
// the peer tovrmlx3d.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "assembly/tav_vrml.h"
#include "assembly/tav_vrml_int.h"
#include "builder.h"
#include "builder_eda.h"
#include "data.h"
#include "files.h"
#include "small_board.h"
#include "tool.h"
#include "dml/dml.h"
#include "dml/dml_eda.h"
#include "gen/gen.h"
#include "mat/mat.h"
#include "vek/vek.h"

namespace fs = std::filesystem;
using tavtest::inch;
using tavtest::read_file;

namespace {

const char *const kInclude = "# site include\nInfo { string \"site\" }\n";
const char *const kAttrs = "# default: pins, body shrunk by 20 percent\n"
                           "* PINS_CUSTOM 0 PINTYPE_PIH 999999 20 303030 MATERIAL_PLASTIC\n";

// "%.4f" of a length in database units, as the scene writes it.
std::string len4(double db) {
  char t[64];
  std::snprintf(t, sizeof t, "%.4f", db / 1000 / 10160);
  return t;
}

// The scene's buffer with "\n" line ends (it gathers CR LF).
std::string lf(const std::string &crlf) {
  std::string t;
  for (size_t i = 0; i < crlf.size(); i++)
    if (!(crlf[i] == '\r' && i + 1 < crlf.size() && crlf[i + 1] == '\n')) t += crlf[i];
  return t;
}

size_t count_of(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// The block of a component: from its DEF line to the next component's.
std::string comp_block(const std::string &scene, const std::string &name) {
  size_t a = scene.find("DEF " + name + " Separator {\n");
  if (a == std::string::npos) return "";
  size_t b = scene.find("\nDEF ", a + 1);
  size_t end = scene.find("\n# }\n# End of components data");
  return scene.substr(a, (b < end ? b : end) - a);
}

// The z values of the points of a text (third numbers of "x y z," lines).
std::set<std::string> point_z(const std::string &text) {
  std::set<std::string> zs;
  std::regex re("(?:^|\n)\t(-?[0-9]+\\.[0-9]{4}) (-?[0-9]+\\.[0-9]{4}) (-?[0-9]+\\.[0-9]{4}),(?=\n)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    zs.insert((*it)[3]);
  return zs;
}

struct VrmlTest : ::testing::Test {
  tavtest::scratch_db db;
  tavtest::temp_dir site{"vrml_site"}, home{"vrml_home"}, out{"vrml_out"};
  std::string old_site, old_home;
  bool had_home = false;

  void SetUp() override {
    old_site = vek__get_site_dir();
    vek__set_site_dir(site.str().c_str());
    if (const char *h = std::getenv("HOME")) old_home = h, had_home = true;
    setenv("HOME", home.str().c_str(), 1);
    site.file("all/eda/all/vrml_inc.wrl", kInclude);
    site.file("all/eda/all/vrml_attrs", kAttrs);
    gen__err_ext_clear();
  }
  void TearDown() override {
    vek__set_site_dir(old_site.c_str());
    if (had_home) setenv("HOME", old_home.c_str(), 1);
    else unsetenv("HOME");
    gen__cfg_set("eda_vrml_viewer", nullptr);
    gen__com_progress_stop_at(0);
  }
  // Writes a scene; text gets it with "\n" line ends (every line must end
  // in CR LF), or "" when no file was left.
  int scene(int step, std::string &text, int side = 0, int pins = 0, int label_mode = 0, int active_only = 0,
            const std::string &name = "scene.wrl") {
    std::string path = out / name;
    fs::remove(path);
    int status = tav__vrml_output(step, side, (unsigned char)pins, path.c_str(), label_mode, (unsigned char)active_only);
    text.clear();
    if (fs::exists(path))
      for (const auto &l : tavtest::crlf_lines(path)) text += l + "\n";
    return status;
  }
};

// A step with a rectangular profile and no EDA data.
int plain_step(const std::string &job_name, int *job_out = nullptr) {
  int job = tavtest::make_job(job_name);
  int step = tavtest::make_step(job, "pcb");
  tavtest::set_profile_rect(step, 0, 0, inch(1.0), inch(0.5));
  if (job_out) *job_out = job;
  return step;
}

void set_comp_float(const tavtest::small_board &b, int side, int comp, const char *attr, float value) {
  dml_eda_attr_struc v{};
  ASSERT_EQ(dml__atr_num(b.job, attr, DML_ATR_CLASS_COMP, &v.num), 0) << attr;
  v.fval = value;
  ASSERT_EQ(dml__eda_set_attr(b.eda, side, comp, &v), 0);
}

void set_comp_option(const tavtest::small_board &b, int side, int comp, const char *attr, int value) {
  dml_eda_attr_struc v{};
  ASSERT_EQ(dml__atr_num(b.job, attr, DML_ATR_CLASS_COMP, &v.num), 0) << attr;
  v.ival = value;
  ASSERT_EQ(dml__eda_set_attr(b.eda, side, comp, &v), 0);
}

} // namespace

// ---- scene frame ----------------------------------------------------------------------

TEST_F(VrmlTest, StepWithoutEdaGivesFrameFontBoardAndEmptyComponents) {
  int step = plain_step("frame");
  std::string s;
  ASSERT_EQ(scene(step, s), 0);
  EXPECT_EQ(s.rfind("#VRML V1.0 ascii\n\n# Generated by Tamix ", 0), 0u) << s.substr(0, 80);
  // ctime's own line end and two empty lines, then the shape hints and lights.
  EXPECT_NE(s.find("\n\n\nShapeHints {\n\tvertexOrdering COUNTERCLOCKWISE\n\tshapeType SOLID\n}\n\n"
                   "DirectionalLight {\n\tdirection  1.0 1.0 -1.0\n}\n\n"
                   "DirectionalLight {\n\tdirection  1.0 1.0  1.0\n}\n\n" +
                   std::string(kInclude) + "Switch { whichChild -1\n\tDEF NEXTCH Transform { translation "),
            std::string::npos);
  // Every printable character once, as line strokes.
  for (int c = 33; c <= 126; c++)
    EXPECT_EQ(count_of(s, "\tDEF ASC" + std::to_string(c) + " Separator {\n\tCoordinate3 {\n"), 1u) << c;
  EXPECT_EQ(count_of(s, "\tIndexedLineSet {\n\tcoordIndex [\n\t\t"), 94u);
  // The pitch is the distance of the two strokes of "..": a positive advance.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(s, m, std::regex("DEF NEXTCH Transform \\{ translation ([0-9.]+) 0 0 \\}")));
  EXPECT_GT(std::stod(m[1]), 0.0);
  // The board: colour 328068 without material, a prism of the profile 0.0625 inch thick.
  EXPECT_NE(s.find("}\nMaterial {\n\tdiffuseColor 0.32 0.80 0.68\n\tshininess 0.0\n}\nCoordinate3 {\n"), std::string::npos);
  EXPECT_EQ(point_z(s), (std::set<std::string>{len4(-317500), len4(317500)}));
  EXPECT_NE(s.find("# Beginning of components data.\n# Switch {\n#\twhichChild -3\n\n# }\n# End of components data\n"),
            std::string::npos);
  EXPECT_EQ(s.size() - s.rfind("# End of components data\n"), std::strlen("# End of components data\n"));
  // An include file of CR LF lines stays CR LF; a last line without line end stays so.
  site.file("all/eda/all/vrml_inc.wrl", "Info { string \"a\" }\r\nInfo { string \"b\" }\nInfo {}");
  std::string path = out / "raw.wrl";
  ASSERT_EQ(tav__vrml_output(step, 0, 0, path.c_str(), 0, 0), 0);
  EXPECT_NE(read_file(path).find("}\r\n\r\nInfo { string \"a\" }\r\nInfo { string \"b\" }\r\nInfo {}Switch {"),
            std::string::npos);
}

TEST_F(VrmlTest, BoardCubeOrPrismAndThickness) {
  // A board without profile is a cube of the step limits; the thickness is
  // ".board_thickness" when above 0, else 0.0625 inch.
  struct row {
    bool profile;
    float thickness;   // 0: not set
    std::string depth;
  };
  const row rows[] = {{false, 0, "0.0625"}, {false, 0.1f, "0.1000"}, {true, 0.1f, ""}, {true, -1.0f, ""}};
  int n = 0;
  for (const auto &r : rows) {
    SCOPED_TRACE(n);
    int job = tavtest::make_job("board" + std::to_string(n++));
    int step = tavtest::make_step(job, "pcb");
    int lyr = tavtest::make_layer(step, "top");
    dml_feat_struc f{};
    f.flags.type = DML_F_TYPE_LINE;
    f.sym = inch(0.01);
    f.xs = inch(0.2), f.ys = inch(0.1), f.xe = inch(1.2), f.ye = inch(0.6);
    ASSERT_EQ(dml__f_add(lyr, &f, nullptr, 0), 0);
    if (r.profile) tavtest::set_profile_rect(step, 0, 0, inch(2.0), inch(1.0));
    if (r.thickness != 0) tavtest::set_attr(job, ".board_thickness", std::to_string(r.thickness));
    std::string s;
    ASSERT_EQ(scene(step, s), 0);
    int t = r.thickness > 0 ? (int)std::lround(r.thickness * 10160000.0) : 635000;
    if (!r.profile) {
      mat_limits_struc box{};
      ASSERT_EQ(dml__stp_limits(step, &box), 0);
      EXPECT_NE(s.find("Separator {\n\tTransform {\n\t\ttranslation " + len4((box.xmin + box.xmax) / 2) + " " +
                       len4((box.ymin + box.ymax) / 2) + " 0.0000\n\t}\n\tCube { width " +
                       len4(box.xmax - box.xmin) + " height " + len4(box.ymax - box.ymin) + " depth " + r.depth +
                       " }\n}\n"),
                std::string::npos);
      EXPECT_EQ(s.find("IndexedFaceSet"), std::string::npos);
    } else {
      EXPECT_EQ(s.find("Cube {"), std::string::npos);
      EXPECT_EQ(point_z(s), (std::set<std::string>{len4(-(t / 2)), len4(t / 2)}));
    }
  }
}

TEST_F(VrmlTest, EmptyStepMissingIncludeAndBadArgumentsLeaveNoFile) {
  // No profile and no features: the empty box is refused, not a wrapped size.
  int job = tavtest::make_job("empty");
  int empty = tavtest::make_step(job, "pcb");
  std::string s;
  EXPECT_EQ(scene(empty, s), vrml::VRML_ERR_INTERNAL);
  EXPECT_EQ(s, "");
  int step = plain_step("noinc");
  fs::remove(site / "all/eda/all/vrml_inc.wrl");
  EXPECT_EQ(scene(step, s), vrml::VRML_ERR_FILE);
  EXPECT_EQ(s, "");
  EXPECT_NE(std::string(gen__err_ext_get(0)).find(site / "all/eda/all/vrml_inc.wrl"), std::string::npos);
  site.file("all/eda/all/vrml_inc.wrl", kInclude);
  EXPECT_EQ(tav__vrml_output(job, 0, 0, (out / "x.wrl").c_str(), 0, 0), vrml::VRML_ERR_INTERNAL);   // not a step
  EXPECT_EQ(tav__vrml_output(step, 0, 0, nullptr, 0, 0), vrml::VRML_ERR_INTERNAL);
  // A folder that does not exist: the frame's user error naming the folder, no file.
  std::string missing = out / "no/such/scene.wrl";
  EXPECT_EQ(tav__vrml_output(step, 0, 0, missing.c_str(), 0, 0), vrml::VRML_ERR_INTERNAL);
  EXPECT_NE(std::string(gen__err_ext_get(0)).find("output folder does not exist - " + out / "no/such"),
            std::string::npos) << gen__err_ext_get(0);
  EXPECT_TRUE(fs::is_empty(out.path));
}

// ---- materials and solids ----------------------------------------------------------------

TEST_F(VrmlTest, MaterialChannelsAndTable) {
  struct row {
    int color, material;
    const char *text;
  };
  const row rows[] = {
      {5, 0, "Material {\n\tdiffuseColor 0.00 0.00 0.05\n\tshininess 0.0\n}\n"},
      {999999, 1,
       "Material {\n\tdiffuseColor 0.99 0.99 0.99\n\tambientColor 0.1 0.1 0.1\n\tspecularColor 0.83 0.83 0.83\n"
       "\tshininess 0.22\n}\n"},
      {10203, 2,
       "Material {\n\tdiffuseColor 0.01 0.02 0.03\n\tambientColor 0.55 0.55 0.65\n\tspecularColor 0.33 0.33 0.33\n"
       "\tshininess 0.5\n}\n"},
      {0, 3, "Material {\n\tdiffuseColor 0.00 0.00 0.00\n\tshininess 0.5\n}\n"},
      {605040, 4,
       "Material {\n\tdiffuseColor 0.60 0.50 0.40\n\tambientColor 0.25 0.15 0.15\n\tspecularColor 0.60 0.60 0.60\n"
       "\tshininess 0.2\n}\n"},
  };
  for (const auto &r : rows) {
    vrml::state.out.clear();
    EXPECT_EQ(vrml::vrml_write_material(r.color, r.material), 0);
    EXPECT_EQ(lf(std::string(vrml::state.out.text())), r.text) << r.color;
  }
  vrml::state.out.clear();
  EXPECT_EQ(vrml::vrml_write_material(5, 5), vrml::VRML_ERR_INTERNAL);
  EXPECT_EQ(vrml::vrml_write_material(5, -1), vrml::VRML_ERR_INTERNAL);
  EXPECT_EQ(std::string(vrml::state.out.text()), "");
}

TEST(VrmlNumbers, LengthsAsPrintfWrites) {
  // Lengths are formed from integers: the text of "%.4f" of value / 1000 /
  // 10160 for every value, exact halves (k * 1016 + 508) and signs included.
  std::vector<double> values = {0, 1, -1, 507, 508, 509, -508, 1016, 1524, -1524, 317500, -317500, 635000,
                                10160000, -10160000, 2147483647.0, -2147483648.0, 6096000000.0, 0.5, -7.25};
  for (long long k = -3000; k <= 3000; k += 7) values.push_back((double)(k * 1016 + 508));
  // Halves whose inches are sixteenths of 1/32 (q + 0.5 a multiple of
  // 312.5): the quotient can be the half itself, which rounds to even.
  for (long long q = 312; q < 40000; q += 625)
    for (long long s : {1, -1}) values.push_back((double)(s * (q * 1016 + 508)));
  for (long long v = -5000000; v <= 5000000; v += 9973) values.push_back((double)v);
  // Fractions of a unit: near zero on both sides, beside exact halves, and
  // large ones, where the quotient decides the rounding.
  for (double f : {0.25, 0.5, 0.75, 1e-3, 1e-7, 0.3333})
    for (double base : {0.0, 3.0, 507.0, 508.0, 1015.0, 123456789.0, 2147483000.0})
      for (double sign : {1.0, -1.0}) values.push_back(sign * (base + f));
  for (long long k = -300; k <= 300; k += 7)
    for (double d : {-1e-9, 1e-9, -1e-4, 1e-4}) values.push_back((double)(k * 1016 + 508) + d);
  for (double v = -20000.5; v <= 20000.5; v += 97.37) values.push_back(v);
  for (double v : values) {
    char want[64], got[64];
    std::snprintf(want, sizeof want, "%.4f", v / 1000 / 10160);
    size_t n = vrml::format_len(got, v);
    EXPECT_EQ(std::string(got, n), want) << v;
  }
}

TEST_F(VrmlTest, PrismOfAnArcAndFlatFaces) {
  // A disc: its arcs are broken into straight edges; the sides join the
  // bottom and top rings, the caps are the pieces counting up at the bottom
  // and down at the top; flat faces count down at or above 0, up below.
  mat_shape_struc disc{};
  disc.type = MAT_SHAPE_CIRCLE;
  disc.circle = {inch(0.5), inch(0.5), inch(0.1)};
  mat_cont_struc *cont = nullptr;
  ASSERT_EQ(mat__cont_shape(&disc, &cont), 0);
  const mat_cont_struc *poly = nullptr;
  ASSERT_EQ(mat__cont_get_first_poly(cont, &poly), 0);
  vrml::state.out.clear();
  ASSERT_EQ(vrml::vrml_write_extrusion(poly, 1000, 600), 0);
  std::string s = lf(std::string(vrml::state.out.text()));
  vrml::state.out.clear();
  size_t caps = s.find("\n\nCoordinate3 {");
  ASSERT_NE(caps, std::string::npos);
  std::string sides = s.substr(0, caps), cap = s.substr(caps);
  size_t n = count_of(sides, ",\n") - count_of(sides, "-1,\n");   // points: 2n
  ASSERT_EQ(n % 2, 0u);
  n /= 2;
  EXPECT_GT(n, 8u);   // broken arcs
  EXPECT_EQ(count_of(sides, "-1,\n"), n);
  EXPECT_NE(sides.find("\t\t1, 0, " + std::to_string(n) + ", " + std::to_string(n + 1) + ", -1,\n"), std::string::npos);
  EXPECT_NE(sides.find("\t\t0, " + std::to_string(n - 1) + ", " + std::to_string(2 * n - 1) + ", " +
                       std::to_string(n) + ", -1,\n\t\t]\n}\n"),
            std::string::npos);
  EXPECT_EQ(point_z(sides), (std::set<std::string>{len4(700), len4(1300)}));
  // The caps: one piece of m edges: 0 .. m-1, then 2m-1 .. m.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(cap, m, std::regex("\t\t((?:[0-9]+, )+)-1, ((?:[0-9]+, )+)-1,\n")));
  std::vector<int> up, down;
  for (std::string t = m[1]; !t.empty(); t = t.substr(t.find(", ") + 2)) up.push_back(std::stoi(t));
  for (std::string t = m[2]; !t.empty(); t = t.substr(t.find(", ") + 2)) down.push_back(std::stoi(t));
  ASSERT_EQ(up.size(), down.size());
  for (size_t i = 0; i < up.size(); i++) {
    EXPECT_EQ(up[i], (int)i);
    EXPECT_EQ(down[i], (int)(2 * up.size() - 1 - i));
  }
  for (int z : {0, -5080}) {
    vrml::state.out.clear();
    ASSERT_EQ(vrml::vrml_write_faces(poly, z), 0);
    std::string f = lf(std::string(vrml::state.out.text()));
    ASSERT_TRUE(std::regex_search(f, m, std::regex("\t\t((?:[0-9]+, )+)-1,\n")));
    std::string first = m[1];
    int k = std::stoi(first);
    EXPECT_EQ(k == 0, z < 0) << f.substr(0, 200);
  }
  mat__cont_free(cont);
  // An L outline is cut into pieces; each cap line counts up then down from
  // its own base.
  mat_point_struc l_pts[] = {{0, 0}, {0, 2000}, {1000, 2000}, {1000, 1000}, {2000, 1000}, {2000, 0}};
  mat_cont_struc *l_poly = nullptr;
  ASSERT_EQ(mat__poly_create_fn(8, &l_poly, __FILE__, __LINE__), 0);
  std::vector<mat_shape_struc> segs(6);
  for (int i = 0; i < 6; i++) {
    segs[i].type = MAT_SHAPE_SEG;
    segs[i].seg = {l_pts[i].x, l_pts[i].y, l_pts[(i + 1) % 6].x, l_pts[(i + 1) % 6].y, 0, 0, 0, 0};
  }
  ASSERT_EQ(mat__poly_add_mat_shapes(&l_poly, segs.data(), 6), 0);
  ASSERT_EQ(mat__poly_close(&l_poly), 0);
  vrml::state.out.clear();
  ASSERT_EQ(vrml::vrml_write_extrusion(l_poly, 0, 100), 0);
  std::string l_all = lf(std::string(vrml::state.out.text())), l_cap = l_all.substr(l_all.find("\n\nCoordinate3 {"));
  std::regex cap_line("\t\t((?:[0-9]+, )+)-1, ((?:[0-9]+, )+)-1,\n");
  int base = 0, pieces = 0;
  for (auto it = std::sregex_iterator(l_cap.begin(), l_cap.end(), cap_line); it != std::sregex_iterator(); ++it, pieces++) {
    std::vector<int> up, down;
    for (std::string t = (*it)[1]; !t.empty(); t = t.substr(t.find(", ") + 2)) up.push_back(std::stoi(t));
    for (std::string t = (*it)[2]; !t.empty(); t = t.substr(t.find(", ") + 2)) down.push_back(std::stoi(t));
    ASSERT_EQ(up.size(), down.size());
    int m = (int)up.size();
    for (int i = 0; i < m; i++) {
      EXPECT_EQ(up[i], base + i);
      EXPECT_EQ(down[i], base + 2 * m - 1 - i);
    }
    base += 2 * m;
  }
  EXPECT_GE(pieces, 1);
  EXPECT_EQ(count_of(l_cap, ",\n") - count_of(l_cap, "-1,\n"), (size_t)base);   // every point indexed once
  mat__poly_free(l_poly);
  // A polygon without area: faces write nothing, a prism is refused.
  mat_shape_struc flat{};
  flat.type = MAT_SHAPE_RECT;
  flat.rect = {0, 0, inch(1), 0};
  mat_cont_struc *line = nullptr;
  if (mat__cont_shape(&flat, &line) == 0 && line) {
    ASSERT_EQ(mat__cont_get_first_poly(line, &poly), 0);
    vrml::state.out.clear();
    EXPECT_EQ(vrml::vrml_write_faces(poly, 0), 0);
    EXPECT_EQ(std::string(vrml::state.out.text()), "");
    EXPECT_EQ(vrml::vrml_write_extrusion(poly, 0, 10), vrml::VRML_ERR_INTERNAL);
    mat__cont_free(line);
  }
  vrml::state.out.clear();
}

// ---- the attributes file --------------------------------------------------------------------

TEST_F(VrmlTest, AttributesFileLines) {
  int job = tavtest::make_job("attrs");
  int num = -1;
  ASSERT_EQ(dml__atr_comp_type_num(job, DML_ATR_CLASS_COMP, &num), 0);
  const atr_elem *def = nullptr;
  ASSERT_EQ(dml__atr_num2attr(job, num, &def), 0);
  ASSERT_GT(def->num_options, 2);
  // resistor is type 1, capacitor type 2.
  ASSERT_STREQ(def->options[1], "resistor");
  using rec = std::vector<int>;
  const rec zero = {0, 0, 0, 0, 0, 0, 0};
  const rec dflt = {1, 5, 2, 111111, 10, 222222, 3};
  struct row {
    const char *name;
    std::string text;
    int status;
    const char *error;    // in the user error's text
    rec resistor, capacitor, fallback;
  };
  const std::string d = "* PINS_CUSTOM 5 PINTYPE_J 111111 10 222222 MATERIAL_GOLD\n";
  const std::string r = "resistor PINS_NONE 1 pintype_gullwing 7 8 9 material_metal\n";
  const row rows[] = {
      {"default then type", (d + r), 0, "", {0, 1, 1, 7, 8, 9, 4}, dflt, dflt},
      {"type then default", (r + d), 0, "", dflt, dflt, dflt},
      {"star copies the default", (d + "RESISTOR * 100 *\n"), 0, "", {1, 100, 2, 111111, 10, 222222, 3}, dflt, dflt},
      {"comments, blanks, unknown type, extra tokens",
       "# a comment\n\n   \t\nwidget PINS_NONE\n* PINS_CUSTOM 1 PINTYPE_PIH 2 3 4 MATERIAL_NONE 99 extra\r\n", 0, "",
       {1, 1, 0, 2, 3, 4, 0}, {1, 1, 0, 2, 3, 4, 0}, {1, 1, 0, 2, 3, 4, 0}},
      {"short line keeps columns", (d + "capacitor PINS_NONE\n"), 0, "", dflt, {0, 5, 2, 111111, 10, 222222, 3}, dflt},
      {"letters after digits", "* PINS_NONE 12a\n", vrml::VRML_ERR_INTEGER, "12a is not a valid integer value", zero, zero, zero},
      {"no digits", "* PINS_NONE 0 PINTYPE_PIH -\n", vrml::VRML_ERR_INTEGER, "- is not a valid integer value", zero, zero, zero},
      {"101 in column 1", "* PINS_NONE 101\n", vrml::VRML_ERR_LIMITS, "101 is outside limits for column #1", zero, zero, zero},
      {"huge number", "* PINS_NONE 1 PINTYPE_PIH 99999999999999999999\n", vrml::VRML_ERR_LIMITS,
       "99999999999999999999 is outside limits for column #3", zero, zero, zero},
      {"negative shrink", "* PINS_NONE 1 PINTYPE_PIH 1 -1\n", vrml::VRML_ERR_LIMITS, "-1 is outside limits for column #4", zero, zero, zero},
      {"unknown option", "* PINS_MANY\n", vrml::VRML_ERR_OPTION, "PINS_MANY is not a recognized option for column #0", zero, zero, zero},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    std::string path = home.file("attrs_case", row.text);
    gen__err_ext_clear();
    EXPECT_EQ(vrml::vrml_read_attrs(path.c_str(), def), row.status);
    ASSERT_NE(vrml::state.attrs, nullptr);
    ASSERT_EQ(vrml::state.num_types, def->num_options);
    if (row.status) {
      EXPECT_NE(std::string(gen__err_ext_get(0)).find(row.error), std::string::npos) << gen__err_ext_get(0);
      continue;
    }
    auto cols = [](const vrml::vrml_attr_rec &a) { return rec(a.col, a.col + vrml::VRML_NUM_COLS); };
    EXPECT_EQ(cols(vrml::state.attrs[1]), row.resistor);
    EXPECT_EQ(cols(vrml::state.attrs[2]), row.capacitor);
    EXPECT_EQ(cols(vrml::state.attrs[def->num_options]), row.fallback);
  }
  vrml::vrml_free_attrs();
  gen__err_ext_clear();
  EXPECT_EQ(vrml::vrml_read_attrs((home / "none").c_str(), def), vrml::VRML_ERR_FILE);
  EXPECT_NE(std::string(gen__err_ext_get(0)).find(home / "none"), std::string::npos);
}

TEST_F(VrmlTest, AttributesFileFoundInHomeThenSysThenAll) {
  // The scene takes the first file that exists; a file missing everywhere is 315003.
  tavtest::small_board b = tavtest::make_small_board("where");
  std::string s;
  site.file("sys/eda/all/vrml_attrs", "* PINS_NONE 0 PINTYPE_PIH 0 0 10203 MATERIAL_NONE\n");
  ASSERT_EQ(scene(b.step, s), 0);
  EXPECT_NE(comp_block(s, "R1").find("diffuseColor 0.01 0.02 0.03"), std::string::npos);
  home.file("eda/all/vrml_attrs", "* PINS_NONE 0 PINTYPE_PIH 0 0 40506 MATERIAL_NONE\n");
  ASSERT_EQ(scene(b.step, s), 0);
  EXPECT_NE(comp_block(s, "R1").find("diffuseColor 0.04 0.05 0.06"), std::string::npos);
  fs::remove(home / "eda/all/vrml_attrs");
  fs::remove(site / "sys/eda/all/vrml_attrs");
  fs::remove(site / "all/eda/all/vrml_attrs");
  gen__err_ext_clear();
  EXPECT_EQ(scene(b.step, s), vrml::VRML_ERR_FILE);
  EXPECT_EQ(s, "");
  EXPECT_NE(std::string(gen__err_ext_get(0)).find(site / "all/eda/all/vrml_attrs"), std::string::npos);
  site.file("all/eda/all/vrml_attrs", "* PINS_NONE 0 PINTYPE_PIH 0 0 1 MATERIAL_NONE\nic 1x\n");
  EXPECT_EQ(scene(b.step, s), vrml::VRML_ERR_OPTION);
  EXPECT_EQ(s, "");
}

// ---- components ----------------------------------------------------------------------------

TEST_F(VrmlTest, SideChoiceGivesTheComponentsOfEachSide) {
  tavtest::small_board b = tavtest::make_small_board("sides");
  struct row {
    int side;
    int units;
    bool top, bottom;
  };
  const row rows[] = {{1, 6, true, false}, {2, 6, false, true}, {0, 10, true, true}, {7, 10, true, true}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.side);
    EXPECT_EQ(vrml::vrml_progress_units(r.side), r.units);
    std::string s;
    ASSERT_EQ(scene(b.step, s, r.side), 0);
    EXPECT_EQ(count_of(s, "DEF R1 Separator {\n"), r.top ? 1u : 0u);
    EXPECT_EQ(count_of(s, "DEF J1 Separator {\n"), r.bottom ? 1u : 0u);
  }
  // A side without component layer is left out.
  ASSERT_EQ(dml__eda_set_lyr_by_mode(b.eda, 1, 0, -1), 0);
  std::string s;
  ASSERT_EQ(scene(b.step, s, 0), 0);
  EXPECT_EQ(count_of(s, "DEF J1 "), 0u);
  EXPECT_EQ(count_of(s, "DEF R1 "), 1u);
}

TEST_F(VrmlTest, TopAndBottomHeightsLabelsAndDefaults) {
  site.file("all/eda/all/vrml_attrs", "* PINS_NONE 0 PINTYPE_PIH 0 0 303030 MATERIAL_PLASTIC\n");
  tavtest::small_board b = tavtest::make_small_board("heights");
  set_comp_float(b, 1, b.j1, ".comp_height", 0.05f);
  std::string s;
  ASSERT_EQ(scene(b.step, s), 0);
  const int half = 635000 / 2;
  // R1 without height: 0.01 inch on the board; label above it, R as 82, 1 as 49.
  std::string r1 = comp_block(s, "R1");
  ASSERT_FALSE(r1.empty());
  size_t label = r1.find("Separator {\n\tTransform {\n\t\ttranslation ");
  ASSERT_NE(label, std::string::npos);
  EXPECT_EQ(point_z(r1.substr(0, label)), (std::set<std::string>{len4(half), len4(half + 101600)}));
  std::string l = r1.substr(label);
  EXPECT_NE(l.find(" " + len4(half + 101600 + 10160) + "\n\t}\n"), std::string::npos) << l.substr(0, 200);
  EXPECT_EQ(l.find("rotation"), std::string::npos);   // rotation 0, top side
  EXPECT_NE(l.find("\tUSE ASC82 USE NEXTCH\n\tUSE ASC49 USE NEXTCH\n\t}\n\tSeparator { }\n\t}}\n"), std::string::npos);
  // A dark body gets a yellow label (999900).
  EXPECT_NE(l.find("diffuseColor 0.99 0.99 0.00"), std::string::npos);
  EXPECT_NE(l.find("\tLOD {\n\trange [ "), std::string::npos);
  // J1 on the bottom, 0.05 inch high: below the board, the label turned over
  // and by its rotation of 90 degrees.
  std::string j1 = comp_block(s, "J1");
  label = j1.find("Separator {\n\tTransform {\n\t\ttranslation ");
  ASSERT_NE(label, std::string::npos);
  const int h = 508000;
  EXPECT_EQ(point_z(j1.substr(0, label)), (std::set<std::string>{len4(-(h / 2 + half) - h / 2), len4(-(h / 2 + half) + h / 2)}));
  l = j1.substr(label);
  EXPECT_NE(l.find(" " + len4(-(half + h + 10160)) + "\n\t\trotation 0 1 0 3.141593\n\t}\n\tTransform {\n"
                   "\t\trotation 0 0 1 1.5708\n\t}\n"),
            std::string::npos)
      << l.substr(0, 300);
  // A light body gets a black label.
  site.file("all/eda/all/vrml_attrs", "* PINS_NONE 0 PINTYPE_PIH 0 0 990000 MATERIAL_NONE\n");
  ASSERT_EQ(scene(b.step, s), 0);
  l = comp_block(s, "R1");
  EXPECT_NE(l.find("\tLOD {"), std::string::npos);
  EXPECT_NE(l.find("diffuseColor 0.00 0.00 0.00\n\tshininess 0.0\n}\n\tLOD {"), std::string::npos);
}

TEST_F(VrmlTest, PinsShrinkBodiesAndCircularBodies) {
  // A package with a circular outline: a Cylinder without pins; with pins
  // and column 4 = 20 a prism of the outline scaled to 80 percent.
  tavtest::small_board b = tavtest::make_small_board("pins");
  auto *circle = static_cast<mat_shape_struc *>(gen__mem_calloc(1, sizeof(mat_shape_struc), 1, __FILE__, __LINE__));
  circle->type = MAT_SHAPE_CIRCLE;
  circle->circle = {0, 0, inch(0.1)};
  dml_eda_pkg_struc *pkg = nullptr;
  ASSERT_EQ(dml__eda_get_pkg_by_num(b.eda, b.pkg_con3, &pkg), 0);
  pkg->outline = circle;
  std::string s;
  ASSERT_EQ(scene(b.step, s, 0, 0), 0);
  std::string j1 = comp_block(s, "J1");
  EXPECT_NE(j1.find("\tCylinder { radius " + len4(inch(0.1)) + " height " + len4(101600) + " }\n"), std::string::npos);
  EXPECT_NE(j1.find("\t\trotation 1 0 0 1.570796\n"), std::string::npos);
  EXPECT_EQ(count_of(s, "diffuseColor 0.99 0.99 0.99\n\tambientColor 0.55"), 0u);   // no pins
  ASSERT_EQ(scene(b.step, s, 0, 1), 0);
  j1 = comp_block(s, "J1");
  EXPECT_EQ(j1.find("Cylinder"), std::string::npos);
  // The scaled disc reaches 0.08 inch from the centre (0.7, 0.4).
  std::regex pt("\t(-?[0-9.]+) (-?[0-9.]+) " + len4(-(101600 / 2 + 317500) - 50800) + ",\n");
  double reach = 0;
  for (auto it = std::sregex_iterator(j1.begin(), j1.end(), pt); it != std::sregex_iterator(); ++it)
    reach = std::max(reach, std::hypot(std::stod((*it)[1]) - 0.7, std::stod((*it)[2]) - 0.4));
  EXPECT_NEAR(reach, 0.08, 0.0002);
  // Pins: silver of colour 999999, faces 0.0005 inch off the board, one per toeprint.
  std::string pins = "Separator {\nMaterial {\n\tdiffuseColor 0.99 0.99 0.99\n\tambientColor 0.55 0.55 0.65\n";
  EXPECT_EQ(count_of(j1, pins), 1u);
  EXPECT_EQ(count_of(comp_block(s, "R1"), pins), 1u);
  size_t at = j1.find(pins);
  std::string pin_part = j1.substr(at, j1.find("}\nMaterial {", at + pins.size()) - at);
  EXPECT_EQ(point_z(pin_part), (std::set<std::string>{len4(-(317500 + 5080))}));
  EXPECT_EQ(count_of(pin_part, "IndexedFaceSet"), 3u);
  // R1's rectangle shrinks to 80 percent of 0.13 x 0.06 about its centre.
  std::string r1 = comp_block(s, "R1");
  std::set<std::string> xs;
  std::regex px("\t(-?[0-9.]+) (-?[0-9.]+) " + len4(317500) + ",\n");
  for (auto it = std::sregex_iterator(r1.begin(), r1.end(), px); it != std::sregex_iterator(); ++it) xs.insert((*it)[1]);
  EXPECT_EQ(xs, (std::set<std::string>{len4(inch(0.3) - inch(0.052)), len4(inch(0.3) + inch(0.052))}));
}

TEST_F(VrmlTest, ActiveOnlyNamesAndSmallBodies) {
  tavtest::small_board b = tavtest::make_small_board("names", "SIG", "J 1\"Ü");
  dml_eda_comp_struc *j1 = nullptr;
  ASSERT_EQ(dml__eda_get_comp(b.eda, 1, b.j1, &j1), 0);
  j1->flags |= DML_COMP_INACTIVE;
  std::string s;
  ASSERT_EQ(scene(b.step, s, 0, 0, 0, 1), 0);
  EXPECT_EQ(count_of(s, "DEF J_1___ "), 0u);
  ASSERT_EQ(scene(b.step, s, 0, 0, 0, 0), 0);
  EXPECT_EQ(count_of(s, "DEF J_1___ Separator {\n"), 1u);   // blank, quote and two bytes of Ü
  // A name outside the name table: a Separator without DEF, still a body.
  dml_eda_comp_struc *r1 = nullptr;
  ASSERT_EQ(dml__eda_get_comp(b.eda, 0, b.r1, &r1), 0);
  r1->name = -1;
  ASSERT_EQ(scene(b.step, s, 1), 0);
  EXPECT_EQ(s.find("DEF  "), std::string::npos);
  EXPECT_NE(s.find("#\twhichChild -3\nSeparator {\nMaterial {\n"), std::string::npos);
  EXPECT_EQ(vrml::vrml_def_name(std::string(200, 'x').c_str()), std::string(64, 'x'));
  EXPECT_EQ(vrml::vrml_def_name("a-b.c/9"), "a_b_c_9");
  // Label characters outside 33 to 126 only advance.
  vrml::state.out.clear();
  ASSERT_EQ(vrml::vrml_write_glyphs("A b\xc3\xa9~", 10160), 0);
  EXPECT_EQ(lf(std::string(vrml::state.out.text())),
            "\tTransform { scaleFactor 0.0010 0.0010 1 }\n\tUSE ASC65 USE NEXTCH\n\tUSE NEXTCH\n\tUSE ASC98 USE NEXTCH\n"
            "\tUSE NEXTCH\n\tUSE NEXTCH\n\tUSE ASC126 USE NEXTCH\n");
  vrml::state.out.clear();
  // A body below 0.001 inch: its material, no body and no label.
  dml_eda_pkg_struc *pkg = nullptr;
  ASSERT_EQ(dml__eda_get_pkg_by_num(b.eda, b.pkg_r0805, &pkg), 0);
  auto *dot = static_cast<mat_shape_struc *>(gen__mem_calloc(1, sizeof(mat_shape_struc), 1, __FILE__, __LINE__));
  dot->type = MAT_SHAPE_CIRCLE;
  dot->circle = {0, 0, 10159};
  pkg->outline = dot;
  ASSERT_EQ(scene(b.step, s, 1), 0);
  EXPECT_NE(s.find("#\twhichChild -3\nSeparator {\nMaterial {\n\tdiffuseColor 0.30 0.30 0.30\n"
                   "\tambientColor 0.1 0.1 0.1\n\tspecularColor 0.83 0.83 0.83\n\tshininess 0.22\n}\n}\n\n# }\n"),
            std::string::npos);
}

TEST_F(VrmlTest, TypesFromTheComponentTypeAttribute) {
  site.file("all/eda/all/vrml_attrs", "* PINS_NONE 0 PINTYPE_PIH 0 0 10101 MATERIAL_NONE\n"
                                      "resistor PINS_NONE 0 PINTYPE_PIH 0 0 20202 MATERIAL_METAL\n");
  tavtest::small_board b = tavtest::make_small_board("types");
  set_comp_option(b, 0, b.r1, ".comp_type", 1);
  std::string s;
  ASSERT_EQ(scene(b.step, s), 0);
  EXPECT_NE(comp_block(s, "R1").find("diffuseColor 0.02 0.02 0.02\n\tambientColor 0.15 0.15 0.15"), std::string::npos);
  EXPECT_NE(comp_block(s, "J1").find("diffuseColor 0.01 0.01 0.01\n\tshininess 0.0"), std::string::npos);
  // With pins, a component of the default record gets its pins too.
  site.file("all/eda/all/vrml_attrs", "* PINS_CUSTOM 0 PINTYPE_J 1 0 10101 MATERIAL_NONE\n");
  ASSERT_EQ(scene(b.step, s, 0, 1), 0);
  EXPECT_EQ(count_of(comp_block(s, "J1"), "diffuseColor 0.00 0.00 0.01\n\tambientColor 0.55"), 1u);
  // A type attribute that is not of the option kind ends the output.
  int num = -1;
  ASSERT_EQ(dml__atr_comp_type_num(b.job, DML_ATR_CLASS_COMP, &num), 0);
  const atr_elem *def = nullptr;
  ASSERT_EQ(dml__atr_num2attr(b.job, num, &def), 0);
  atr_elem as_int = *def;
  as_int.type = DML_ATR_INT;
  as_int.num_options = 0;
  as_int.options = nullptr;
  as_int.options_del = nullptr;
  ASSERT_EQ(dml__atr_change(b.job, num, &as_int), 0);
  EXPECT_EQ(scene(b.step, s), vrml::VRML_ERR_INTERNAL);
  EXPECT_EQ(s, "");
}

TEST_F(VrmlTest, StopsCompleteTheSceneOrLeaveNoFile) {
  tavtest::small_board b = tavtest::make_small_board("stops");
  std::string s;
  gen__com_progress_stop_at(1);   // the first step: nothing written
  EXPECT_EQ(scene(b.step, s), 0);
  EXPECT_EQ(s, "");
  // Steps: frame 1, attributes 2, top side 3, R1 4, bottom side 5, J1 6.
  gen__com_progress_stop_at(4);
  EXPECT_EQ(scene(b.step, s), 0);
  EXPECT_EQ(count_of(s, "DEF R1 Separator"), 1u);
  EXPECT_EQ(count_of(s, "DEF J1 Separator"), 0u);
  EXPECT_EQ(s.size() - s.rfind("\n# }\n# End of components data\n"), std::strlen("\n# }\n# End of components data\n"));
  gen__com_progress_stop_at(0);
  EXPECT_EQ(gen__com_progress_depth(), 0);
  // A stop at any step: status 0, and no file or a whole scene.
  gen__com_progress_stop_at(1000000);
  ASSERT_EQ(scene(b.step, s), 0);
  int steps = gen__com_progress_steps_opened();
  ASSERT_GE(steps, 6);
  for (int n = 1; n <= steps; n++) {
    gen__com_progress_stop_at(n);
    EXPECT_EQ(scene(b.step, s), 0) << n;
    gen__com_progress_stop_at(0);
    EXPECT_EQ(gen__com_progress_depth(), 0) << n;
    if (n == 1) EXPECT_EQ(s, "");
    else EXPECT_EQ(s.size() - s.rfind("\n# }\n# End of components data\n"), std::strlen("\n# }\n# End of components data\n")) << n;
  }
}

// ---- viewer ----------------------------------------------------------------------------------

namespace {
// A viewer that records its argument count and arguments, one a line.
std::string recording_viewer(const tavtest::temp_dir &d, const std::string &record) {
  std::string script = d.file("viewer.sh", "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > " +
                                               tavtest::shell_quote(record) + ".part\nmv " + tavtest::shell_quote(record) +
                                               ".part " + tavtest::shell_quote(record) + "\n");
  chmod(script.c_str(), 0755);
  return script;
}

std::string wait_for(const std::string &path) {
  for (int i = 0; i < 500 && !fs::exists(path); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return read_file(path);
}
} // namespace

TEST_F(VrmlTest, ViewerGetsThePathAsOneArgument) {
  std::string record = home / "record";
  std::string viewer = recording_viewer(home, record);
  gen__cfg_set("eda_vrml_viewer", (viewer + " --remote").c_str());
  std::string odd = out.file("a b'c.wrl", "#VRML V1.0 ascii\n");
  ASSERT_EQ(tav__vrml_view_file(odd.c_str()), 0);
  EXPECT_EQ(wait_for(record), "2\n--remote\n" + odd + "\n");
  fs::remove(record);
  // ".Z": the viewer gets an uncompressed temporary copy; ".z" is a plain name.
  std::string z = out / "scene.Z";
  fs::copy_file(tavtest::fixture("gen/codes.txt.Z"), z);
  ASSERT_EQ(tav__vrml_view_file(z.c_str()), 0);
  std::string got = wait_for(record);
  fs::remove(record);
  ASSERT_EQ(got.rfind("2\n--remote\n", 0), 0u);
  std::string temp = got.substr(11, got.size() - 12);
  EXPECT_NE(temp, z);
  EXPECT_EQ(read_file(temp), read_file(tavtest::fixture("gen/codes.txt")));
  fs::remove(temp);
  std::string lower = out.file("scene.z", "not compressed");
  ASSERT_EQ(tav__vrml_view_file(lower.c_str()), 0);
  EXPECT_EQ(wait_for(record), "2\n--remote\n" + lower + "\n");
  fs::remove(record);
  // Refused, and the viewer not run: an over-long path, a command line over
  // 1023 characters, no path.
  std::string longer = "/" + std::string(600, 'p') + ".wrl";
  EXPECT_EQ(tav__vrml_view_file(longer.c_str()), vrml::VRML_ERR_INTERNAL);
  gen__cfg_set("eda_vrml_viewer", (viewer + " " + std::string(1000, 'x')).c_str());
  EXPECT_EQ(tav__vrml_view_file(odd.c_str()), vrml::VRML_ERR_INTERNAL);
  EXPECT_EQ(tav__vrml_view_file(nullptr), vrml::VRML_ERR_INTERNAL);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(record));
}

// ---- host program and peer -------------------------------------------------------------------

namespace {
// tovrmlx3d's complaints about a scene (it exits 0 even on a broken file).
std::string peer_errors(const std::string &scene, const tavtest::temp_dir &d) {
  std::string err = d / "peer.err";
  std::string cmd = "tovrmlx3d " + tavtest::shell_quote(scene) + " --encoding classic >/dev/null 2>" +
                    tavtest::shell_quote(err);
  int rc = std::system(cmd.c_str());
  return "exit " + std::to_string(rc) + "\n" + read_file(err);
}
bool have_peer() { return std::system("command -v tovrmlx3d >/dev/null 2>&1") == 0; }
} // namespace

TEST_F(VrmlTest, HostProgramWritesAndViews) {
  tavtest::small_board b = tavtest::make_small_board("tool");
  ASSERT_EQ(dml__data_save(b.job), 0);
  std::string common = "--db " + tavtest::shell_quote(db.path()) + " --site " + tavtest::shell_quote(site.str()) + " ";
  auto help = tavtest::run_tav("write vrml --help");
  EXPECT_EQ(help.code, 0);
  for (const char *opt : {"--side", "--pins", "--label-mode", "--active-only"})
    EXPECT_NE(help.out.find(opt), std::string::npos) << opt;
  auto r = tavtest::run_tav(common + "write vrml --job tool --step pcb --dir " + tavtest::shell_quote(out.str()) +
                            " --prefix p_ --suffix .v1 --side 1 --pins --label-mode 1");
  ASSERT_EQ(r.code, 0) << r.err;
  std::string path = out / "p_tool-pcb.wrl.v1";
  EXPECT_EQ(r.out, path + "\n");
  std::string s = read_file(path);
  EXPECT_NE(s.find("DEF R1 Separator"), std::string::npos);
  EXPECT_EQ(s.find("DEF J1 Separator"), std::string::npos);
  EXPECT_NE(s.find("\tUSE ASC82 USE NEXTCH\r\n"), std::string::npos);   // part number "RES-10K"
  r = tavtest::run_tav(common + "write gencad --job tool --step pcb --dir " + tavtest::shell_quote(out.str()) +
                       " --side 1");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("taken by vrml only"), std::string::npos) << r.err;
  // A missing folder: the failure names the folder; nothing is left.
  r = tavtest::run_tav(common + "write vrml --job tool --step pcb --dir " + tavtest::shell_quote(out / "none"));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("vrml output failed with status 315001: output folder does not exist - " + out / "none"),
            std::string::npos)
      << r.err;
  // tav view vrml with the recording viewer.
  std::string record = home / "record";
  std::string viewer = recording_viewer(home, record);
  r = tavtest::run_tav(common + "--set eda_vrml_viewer=" + tavtest::shell_quote(viewer) + " view vrml " +
                       tavtest::shell_quote(path));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(wait_for(record), "1\n" + path + "\n");
}

TEST_F(VrmlTest, PeerReadsTheScenes) {
  if (!have_peer()) GTEST_SKIP() << "tovrmlx3d not found (Debian package view3dscene; scripts/setup.sh installs it)";
  tavtest::small_board b = tavtest::make_small_board("peer");
  std::string s;
  ASSERT_EQ(scene(b.step, s, 0, 1, 3, 0, "small.wrl"), 0);
  EXPECT_EQ(peer_errors(out / "small.wrl", out), "exit 0\n");
  TAVTEST_NEED_SHARED_DATA();
  std::string xml = out / "tc3.xml";
  std::string unz = "zstd -dqf " + tavtest::shell_quote(tavtest::shared_data("ipc2581/testcase3-reva-full.xml.zst")) +
                    " -o " + tavtest::shell_quote(xml);
  ASSERT_EQ(std::system(unz.c_str()), 0);
  std::string common = "--db " + tavtest::shell_quote(db.path()) + " --site " + tavtest::shell_quote(site.str()) + " ";
  auto r = tavtest::run_tav(common + "import ipc2581 " + tavtest::shell_quote(xml) + " --job tc3");
  ASSERT_EQ(r.code, 0) << r.err;
  r = tavtest::run_tav(common + "write vrml --job tc3 --step test-3_r2 --pins --dir " + tavtest::shell_quote(out.str()));
  ASSERT_EQ(r.code, 0) << r.err;
  std::string scene_path = out / "tc3-test-3_r2.wrl";
  EXPECT_GT(count_of(read_file(scene_path), " Separator {\r\n"), 40u);
  EXPECT_EQ(peer_errors(scene_path, out), "exit 0\n");
}
