// IPC-2581 writer, EDA sections: packages with outline and pins, components
// (mount type, height, side layer, rotation), logical nets as pin references,
// the physical net group, names outside the schema's patterns, the document
// of jobs that lack parts, failures on symbols and toeprints, and documents
// in the form written before, read back. Schema checks by xmllint.
#include <expat.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "builder.h"
#include "builder_eda.h"
#include "builder_feat.h"
#include "data.h"
#include "dml/dml_net.h"
#include "files.h"
#include "gen/gen.h"
#include "ipc2581/tav_2581.h"
#include "ipc2581/tav_2581_int.h"
#include "ipc2581/tav_i2581.h"
#include "roundtrip.h"
#include "small_board.h"

namespace {
using tavtest::inch;

struct element_struc {
  std::string name;
  std::map<std::string, std::string> attrs;
  int depth;
  const std::string &at(const std::string &k) const {
    static const std::string none = "<absent>";
    auto it = attrs.find(k);
    return it == attrs.end() ? none : it->second;
  }
  bool has(const std::string &k) const { return attrs.count(k) != 0; }
};
struct doc_struc {
  std::vector<element_struc> elements;
  std::string error, text;
  int depth = 0;
  std::vector<const element_struc *> all(const std::string &name) const {
    std::vector<const element_struc *> out;
    for (const auto &e : elements)
      if (e.name == name) out.push_back(&e);
    return out;
  }
  // The first element named name with attribute key = value.
  const element_struc *find(const std::string &name, const std::string &key, const std::string &value) const {
    for (const auto &e : elements)
      if (e.name == name && e.at(key) == value) return &e;
    return nullptr;
  }
  // Children of element e (by position in elements), one level down.
  std::vector<const element_struc *> children(const element_struc *e) const {
    std::vector<const element_struc *> out;
    size_t i = static_cast<size_t>(e - elements.data()) + 1;
    for (; i < elements.size() && elements[i].depth > e->depth; i++)
      if (elements[i].depth == e->depth + 1) out.push_back(&elements[i]);
    return out;
  }
};

doc_struc parse(const std::string &path) {
  doc_struc p;
  p.text = tavtest::read_file(path);
  XML_Parser x = XML_ParserCreate(nullptr);
  XML_SetUserData(x, &p);
  XML_SetElementHandler(
      x,
      [](void *ud, const XML_Char *name, const XML_Char **atts) {
        auto *p = static_cast<doc_struc *>(ud);
        element_struc e{name, {}, p->depth++};
        for (int i = 0; atts[i]; i += 2) e.attrs[atts[i]] = atts[i + 1];
        p->elements.push_back(e);
      },
      [](void *ud, const XML_Char *) { static_cast<doc_struc *>(ud)->depth--; });
  if (XML_Parse(x, p.text.data(), static_cast<int>(p.text.size()), 1) == XML_STATUS_ERROR)
    p.error = std::string(XML_ErrorString(XML_GetErrorCode(x))) + " at line " +
              std::to_string(XML_GetCurrentLineNumber(x));
  XML_ParserFree(x);
  return p;
}

// Exports job into dir and parses <dir>/<name>.xml.
doc_struc export_doc(int job, const tavtest::temp_dir &dir, const std::string &name) {
  EXPECT_EQ(tav__2581_export(job, dir.path.c_str()), 0) << gen__err_ext_get(0);
  doc_struc d = parse((dir.path / (name + ".xml")).string());
  EXPECT_EQ(d.error, "");
  EXPECT_EQ(tavtest::schema_errors_2581((dir.path / (name + ".xml")).string()), "");
  return d;
}

std::string in(double db_units) {
  char b[64];
  std::snprintf(b, sizeof b, "%.12lf", db_units / 10160000.0);
  return b;
}

void set_comp_attr(int eda, int job, int side, int index, const char *name, int ival, float fval) {
  dml_eda_attr_struc v{};
  ASSERT_EQ(dml__atr_num(job, name, DML_ATR_CLASS_COMP, &v.num), 0) << name;
  if (fval != 0) v.fval = fval;
  else v.ival = ival;
  ASSERT_EQ(dml__eda_set_attr_by_mode(eda, side, DML_EDA_MODE_CAD, index, &v), 0);
}

void set_option(int lyr, int ind, const char *attr, int value) { tavtest::set_feature_attr(lyr, ind, attr, value); }

std::string symbol_name(int sym, int sym_type) {
  char name[DML_NAME_LEN + 1] = "";
  EXPECT_EQ(dml__fsym_fsym2name(name, 0, sym_type, sym), 0);
  return name;
}
} // namespace

TEST(Ipc2581Eda, SmallBoardPackagesComponentsAndNets) {
  tavtest::scratch_db db;
  tavtest::small_board b = tavtest::make_small_board("eda1");
  // R1: mount type and height given; J1: neither.
  set_comp_attr(b.eda, b.job, 0, b.r1, ".comp_mount_type", 1, 0);
  set_comp_attr(b.eda, b.job, 0, b.r1, ".comp_height", 0, 0.05f);
  set_option(b.bottom, 2, ".pad_usage", 0);   // the pad of J1.3, a toeprint
  tavtest::temp_dir out("eda");
  doc_struc d = export_doc(b.job, out, "eda1");
  // Packages: pinOneOrientation, one Polygon and then the LineDesc, a Pin
  // per package pin named by its name, each with Xform, Location and symbol.
  auto pkgs = d.all("Package");
  ASSERT_EQ(pkgs.size(), 2u);
  for (auto *p : pkgs) {
    EXPECT_EQ(p->at("type"), "OTHER");
    EXPECT_EQ(p->at("pinOneOrientation"), "OTHER");
    auto kids = d.children(p);
    ASSERT_FALSE(kids.empty());
    EXPECT_EQ(kids[0]->name, "Outline");
    auto outline = d.children(kids[0]);
    ASSERT_EQ(outline.size(), 2u);
    EXPECT_EQ(outline[0]->name, "Polygon");
    EXPECT_EQ(outline[1]->name, "LineDesc");
    for (size_t i = 1; i < kids.size(); i++) {
      EXPECT_EQ(kids[i]->name, "Pin");
      EXPECT_EQ(kids[i]->at("number"), kids[i]->at("name"));
      auto pin = d.children(kids[i]);
      ASSERT_EQ(pin.size(), 3u);
      EXPECT_EQ(pin[0]->name, "Xform");
      EXPECT_EQ(pin[1]->name, "Location");
      EXPECT_EQ(pin[2]->name, "StandardPrimitiveRef");
    }
  }
  EXPECT_EQ(d.children(pkgs[1]).size(), 4u);   // CON3: outline and pins 1 to 3
  const element_struc *con3_pin3 = d.children(pkgs[1])[3];
  EXPECT_EQ(con3_pin3->at("name"), "3");
  EXPECT_EQ(con3_pin3->at("type"), "THRU");
  EXPECT_EQ(d.children(con3_pin3)[1]->at("x"), in(inch(0.1)));
  // Components.
  const element_struc *r1 = d.find("Component", "refDes", "R1"), *j1 = d.find("Component", "refDes", "J1");
  ASSERT_TRUE(r1 && j1);
  EXPECT_EQ(r1->at("layerRef"), "top");
  EXPECT_EQ(j1->at("layerRef"), "bottom");
  EXPECT_EQ(r1->at("mountType"), "SMT");
  EXPECT_EQ(r1->at("height"), "0.050000000745");
  EXPECT_EQ(j1->at("mountType"), "OTHER");
  EXPECT_FALSE(j1->has("height"));
  EXPECT_EQ(r1->at("part"), "RES-10K");
  auto r1k = d.children(r1), j1k = d.children(j1);
  ASSERT_EQ(r1k.size(), 1u);   // rotation 0: Location only
  EXPECT_EQ(r1k[0]->name, "Location");
  EXPECT_EQ(r1k[0]->at("x"), in(inch(0.3)));
  ASSERT_EQ(j1k.size(), 2u);
  EXPECT_EQ(j1k[0]->name, "Xform");
  // Mirrored, the job's angle is the document's (it turns before it mirrors).
  EXPECT_EQ(j1k[0]->at("rotation"), "90.000000000000");
  EXPECT_EQ(j1k[0]->at("mirror"), "true");
  // Logical nets name pins by name; the physical nets are one group.
  const element_struc *vcc = d.find("LogicalNet", "name", "VCC");
  ASSERT_TRUE(vcc);
  auto refs = d.children(vcc);
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0]->name, "PinRef");
  EXPECT_EQ(refs[0]->at("componentRef"), "R1");
  EXPECT_EQ(refs[0]->at("pin"), "1");
  EXPECT_EQ(d.all("LogicalNetPin").size(), 0u);
  auto groups = d.all("PhyNetGroup");
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]->at("name"), "AllPhyNets");
  EXPECT_EQ(d.all("PhyNet").size(), 3u);
  // Pads name their pin by the pin's name as well.
  bool pad_pin = false;
  for (auto *p : d.all("PinRef")) pad_pin = pad_pin || (p->depth == 7 && p->at("componentRef") == "J1" && p->at("pin") == "3");
  EXPECT_TRUE(pad_pin);
}

// Pins whose shape is a circle, a rectangle or none, each centred on its
// pin: the symbol and the Location at the centre of the shape written (a pad
// off its pin is written as a Contour around the pin, see the round trip).
TEST(Ipc2581Eda, PinShapesSymbolsAndLocations) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("pins");
  tavtest::add_row(job, "comp_+_top", DML_CTX_BOARD, DML_LYR_COMPONENTS);
  tavtest::add_row(job, "top", DML_CTX_BOARD, 1);
  int step = tavtest::make_step(job, "pcb");
  int eda = tavtest::eda_of(step);
  ASSERT_EQ(dml__eda_set_lyr_by_mode(eda, 0, 0, tavtest::layer_of(step, "comp_+_top")), 0);
  int pkg = tavtest::add_package(eda, "P", {{"A", 10160, -20320}, {"B", 115000, 205000}, {"C", 40000, 20000, DML_PIN_THRU, 8000, 4000}});
  dml_eda_pkg_struc *p = nullptr;
  ASSERT_EQ(dml__eda_get_pkg_by_num(eda, pkg, &p), 0);
  auto shape = [](mat_shape_struc s) {
    auto *m = static_cast<mat_shape_struc *>(gen__mem_calloc(1, sizeof s, 1, __FILE__, __LINE__));
    *m = s;
    return m;
  };
  mat_shape_struc circle{}, rect{};
  circle.type = MAT_SHAPE_CIRCLE;
  circle.circle = {10160, -20320, 50800};   // radius 0.005 inch
  rect.type = MAT_SHAPE_RECT;
  rect.rect = {100000, 200000, 30000, 10000};   // lower-left corner, width, height
  p->pins[0].shape = shape(circle);
  p->pins[1].shape = shape(rect);
  tavtest::add_component(eda, 0, "U1", pkg, 0, 0);
  tavtest::temp_dir out("eda");
  doc_struc d = export_doc(job, out, "pins");
  auto pins = d.all("Pin");
  ASSERT_EQ(pins.size(), 3u);
  struct row {
    const char *name;
    double x, y;        // the Location, database units
    std::string ref;    // the primitive's id
  } rows[] = {
      {"A", 10160, -20320, symbol_name(101600, DML_F_SYM_ROUND)},
      {"B", 115000, 205000, ""},
      {"C", 40000, 20000, ""},   // no shape: the pin's box
  };
  for (const row &r : rows) {
    const element_struc *pin = d.find("Pin", "name", r.name);
    ASSERT_TRUE(pin) << r.name;
    auto k = d.children(pin);
    ASSERT_EQ(k.size(), 3u) << r.name;
    EXPECT_EQ(k[1]->at("x"), in(r.x)) << r.name;
    EXPECT_EQ(k[1]->at("y"), in(r.y)) << r.name;
    if (!r.ref.empty()) {
      EXPECT_EQ(k[2]->at("id"), r.ref) << r.name;
    }
    EXPECT_TRUE(d.find("EntryStandard", "id", k[2]->at("id"))) << r.name;
  }
}

// What the document holds of a job that lacks layers, steps, EDA data or a
// BOM, and of a side without a component layer: each document validates.
TEST(Ipc2581Eda, JobsWithoutPartsGiveValidDocuments) {
  tavtest::scratch_db db;
  tavtest::temp_dir out("eda");
  {   // steps, a BOM and EDA data, but no layer: no CadData, no step references;
      // the BOM is kept, for the step named as its assembly, its designators as
      // characteristics (no Component for a RefDes to name)
    int job = tavtest::make_job("nolayers");
    int step = tavtest::make_step(job, "pcb");
    int eda = tavtest::eda_of(step);
    tavtest::add_component(eda, 0, "R1", tavtest::add_package(eda, "P", {{"1", 0, 0}}), 0, 0);
    tavtest::add_bom_item(tavtest::make_bom(step, "bom"), "CP", "", "P", {}, {"R1"});
    doc_struc d = export_doc(job, out, "nolayers");
    for (const char *absent : {"CadData", "StepRef", "LayerRef", "RefDes", "Package"})
      EXPECT_TRUE(d.all(absent).empty()) << absent;
    EXPECT_EQ(d.all("Ecad").size(), 1u);
    ASSERT_EQ(d.all("BomHeader").size(), 1u);
    EXPECT_EQ(d.all("BomHeader")[0]->at("assembly"), "pcb");
    ASSERT_EQ(d.all("Textual").size(), 1u);
    EXPECT_EQ(d.all("Textual")[0]->at("textualCharacteristicValue"), "R1");
    EXPECT_EQ(d.all("BomRef").size(), 1u);
  }
  {   // layers but no step
    int job = tavtest::make_job("nosteps");
    tavtest::add_row(job, "top", DML_CTX_BOARD, 1);
    doc_struc d = export_doc(job, out, "nosteps");
    EXPECT_TRUE(d.all("CadData").empty());
  }
  {   // a step without EDA data keeps its netlist: PhyNetGroup, no LogicalNet;
      // a via point on 'd' without a layer goes to the bottom copper layer
    int job = tavtest::make_job("noeda");
    tavtest::add_row(job, "top", DML_CTX_BOARD, 1);
    tavtest::add_row(job, "bottom", DML_CTX_BOARD, 1);
    int step = tavtest::make_step(job, "pcb");
    int netlist = tavtest::make_netlist(step, DML_NET_KEY_CUR);
    int net = tavtest::add_netlist_net(netlist, "N1");
    tavtest::add_netlist_point(netlist, net,
                               tavtest::make_point(inch(0.5), inch(0.25), 'd', 5080, 0, 0,
                                                   1 | DML_NET_F_MID | DML_NET_F_VIA));
    tavtest::add_netlist_point(netlist, net, tavtest::make_point(inch(0.1), inch(0.2), 'u', 5080));
    tavtest::add_netlist_net(netlist, "EMPTY");   // no point: no PhyNet
    doc_struc d = export_doc(job, out, "noeda");
    EXPECT_TRUE(d.all("LogicalNet").empty());
    EXPECT_TRUE(d.all("Package").empty());
    ASSERT_EQ(d.all("PhyNetGroup").size(), 1u);
    ASSERT_EQ(d.all("PhyNet").size(), 1u);
    auto points = d.all("PhyNetPoint");
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0]->at("layerRef"), "bottom");
    EXPECT_EQ(points[0]->at("netNode"), "MIDDLE");
    EXPECT_EQ(points[0]->at("exposure"), "COVERED_PRIMARY");
    EXPECT_EQ(points[0]->at("via"), "true");
    EXPECT_EQ(points[0]->at("x"), in(inch(0.5)));
    EXPECT_EQ(points[1]->at("layerRef"), "top");
    EXPECT_EQ(points[1]->at("netNode"), "END");
    EXPECT_EQ(points[1]->at("exposure"), "EXPOSED");
    EXPECT_FALSE(points[1]->has("via"));
  }
  {   // components on a side without a component layer are not written
    int job = tavtest::make_job("oneside");
    tavtest::add_row(job, "comp_+_top", DML_CTX_BOARD, DML_LYR_COMPONENTS);
    tavtest::add_row(job, "top", DML_CTX_BOARD, 1);
    tavtest::add_row(job, "bottom", DML_CTX_BOARD, 1);
    int step = tavtest::make_step(job, "pcb");
    int eda = tavtest::eda_of(step);
    ASSERT_EQ(dml__eda_set_lyr_by_mode(eda, 0, 0, tavtest::layer_of(step, "comp_+_top")), 0);
    int pkg = tavtest::add_package(eda, "P", {{"1", 0, 0}});
    tavtest::add_component(eda, 0, "T1", pkg, 0, 0);
    tavtest::add_component(eda, 1, "B1", pkg, 0, 0);
    doc_struc d = export_doc(job, out, "oneside");
    ASSERT_EQ(d.all("Component").size(), 1u);
    EXPECT_EQ(d.all("Component")[0]->at("refDes"), "T1");
  }
}

// Names outside the schema's patterns are written with '_' and kept apart
// by "+n"; the no-net name is written as no net; part numbers with blanks.
TEST(Ipc2581Eda, NamesOutsideThePatterns) {
  tavtest::scratch_db db;
  tavtest::small_board b = tavtest::make_small_board("names", "-CPU_W/R", "J 1");
  int pkg = tavtest::add_package(b.eda, "PKG 2", {{"1 a", 0, 0}, {"1/a", 0, 0}});
  int c = tavtest::add_component(b.eda, 0, "J/1", pkg, inch(0.5), inch(0.5));
  int none = tavtest::add_net(b.eda, "$none$");
  tavtest::connect_pin(b.eda, none, 0, c, 0);
  int n2 = tavtest::add_net(b.eda, "-CPU_W_R");   // what the first becomes
  tavtest::connect_pin(b.eda, n2, 0, c, 1);
  tavtest::add_bom_item(b.bom, "CP 1,2", "", "PKG 2", {}, {"J/1"});
  tavtest::temp_dir out("eda");
  doc_struc d = export_doc(b.job, out, "names");
  EXPECT_TRUE(d.find("Component", "refDes", "J_1"));     // "J 1", the first taken
  EXPECT_TRUE(d.find("Component", "refDes", "J_1+1"));   // "J/1"
  EXPECT_TRUE(d.find("Package", "name", "PKG_2"));
  EXPECT_TRUE(d.find("Pin", "name", "1_a"));
  EXPECT_TRUE(d.find("Pin", "name", "1_a+1"));
  EXPECT_TRUE(d.find("LogicalNet", "name", "-CPU_W_R"));
  EXPECT_TRUE(d.find("LogicalNet", "name", "-CPU_W_R+1"));
  EXPECT_FALSE(d.find("LogicalNet", "name", "$none$"));
  EXPECT_EQ(d.text.find("$none$"), std::string::npos);
  EXPECT_TRUE(d.find("BomItem", "OEMDesignNumberRef", "CP_1_2"));
  EXPECT_TRUE(d.find("AvlItem", "OEMDesignNumber", "CP_1_2"));
  EXPECT_TRUE(d.find("RefDes", "name", "J_1+1"));
  // The pins of J/1 on net "-CPU_W_R" name the second pin of its package.
  const element_struc *n = d.find("LogicalNet", "name", "-CPU_W_R+1");
  ASSERT_TRUE(n);
  ASSERT_EQ(d.children(n).size(), 1u);
  EXPECT_EQ(d.children(n)[0]->at("pin"), "1_a+1");
}

// A pin or net point whose symbol is in no dictionary, and a toeprint
// outside its component, end the export with the internal-check status;
// the folder is left as it was.
TEST(Ipc2581Eda, SymbolsOutsideTheDictionariesAndBadToeprints) {
  tavtest::scratch_db db;
  tavtest::small_board b = tavtest::make_small_board("bad");
  dml_eda_comp_struc *r1 = nullptr;
  ASSERT_EQ(dml__eda_get_comp(b.eda, 0, b.r1, &r1), 0);
  dml_eda_net_struc *vcc = nullptr;
  ASSERT_EQ(dml__eda_get_net(b.eda, b.vcc, &vcc), 0);
  vcc->subnets[0].toeprint_num = r1->num_toeprints;   // one past the last
  tavtest::temp_dir out("eda");
  EXPECT_EQ(tav__2581_export(b.job, out.path.c_str()), 657501);
  EXPECT_TRUE(std::filesystem::is_empty(out.path));
  vcc->subnets[0].toeprint_num = 0;
  // Sections written with dictionaries that hold nothing: the first pin and
  // the first net point find no symbol.
  out_state_struc st{};
  ipc2581w_dict_struc cache{}, std_d{}, user_d{};
  gen_tree_struc *t[3] = {};
  gen__sort_tcreate(&t[0], "pkg_pin_2_symbol_dictionary", 512, 0);
  gen__sort_tcreate(&t[1], "std_dictionary", 512, 0);
  gen__sort_tcreate(&t[2], "user_dictionary", 512, 0);
  cache.tree = t[0];
  std_d.tree = t[1];
  user_d.tree = t[2];
  st.jobid = b.job;
  st.units_factor = 10160000;
  st.pkg_pin_2_symbol_dictionary = &cache;
  st.std_dictionary = &std_d;
  st.user_dictionary = &user_d;
  st.file = std::tmpfile();
  i2581w::out_state = &st;
  gen__err_ext_clear();
  EXPECT_EQ(ipc2581w_write_packages(b.step), 657501);
  EXPECT_NE(std::string(gen__err_ext_get(0)).find("symbol_id"), std::string::npos);
  gen__err_ext_clear();
  EXPECT_EQ(ipc2581w_write_phy_nets(b.step), 657501);
  EXPECT_NE(std::string(gen__err_ext_get(0)).find("net point symbol_id"), std::string::npos);
  i2581w::out_state = nullptr;
  std::fclose(st.file);
  for (gen_tree_struc *tree : t) gen__sort_tdestroy2(tree);
}

// A document as this writer wrote it before the schema's form (text step,
// layer and BOM references, the BOM's step as an attribute, LogicalNetPin,
// ids with '#', a thermal's gap) reads back as the small board does.
TEST(Ipc2581Eda, OldFormDocumentReadsBack) {
  tavtest::scratch_db db;
  int old_job = tavtest::make_job("old");
  ASSERT_EQ(tav__i2581_translate(tavtest::fixture("ipc2581/old_form.xml").c_str(), old_job), 656509)
      << gen__err_ext_get(0);
  auto old_rows = tavtest::summarise(old_job);
  tavtest::small_board b = tavtest::make_small_board("sb");
  tavtest::temp_dir out("eda");
  ASSERT_EQ(tav__2581_export(b.job, out.path.c_str()), 0);
  int new_job = tavtest::make_job("new");
  ASSERT_EQ(tav__i2581_translate((out.path / "sb.xml").c_str(), new_job), 656509);
  auto new_rows = tavtest::summarise(new_job);
  for (const char *s : {"bom", "steps", "layers", "packages", "nets"})
    EXPECT_EQ(old_rows[s], new_rows[s]) << s;
  // The old form lost the mirror flag of bottom components; all else agrees.
  auto unmirrored = [](std::vector<std::string> rows) {
    for (auto &r : rows)
      if (size_t at = r.find(" mirrored"); at != std::string::npos) r.erase(at, 9);
    return rows;
  };
  EXPECT_EQ(unmirrored(old_rows["components"]), unmirrored(new_rows["components"]));
  EXPECT_NE(old_rows["components"], new_rows["components"]);
  EXPECT_FALSE(old_rows["nets"].empty());
  // The thermal pad is the one feature the old document has beyond the board.
  auto of = old_rows["features"], nf = new_rows["features"];
  ASSERT_EQ(of.size(), nf.size());
  for (size_t i = 0; i < of.size(); i++)
    if (of[i].rfind("pcb/top ", 0) != 0) {
      EXPECT_EQ(of[i], nf[i]);
    } else {
      EXPECT_NE(of[i], nf[i]) << "the thermal pad is missing";
    }
  auto syms = old_rows["symbols"];
  EXPECT_EQ(syms.size(), new_rows["symbols"].size() + 1) << "the thermal read by its gap";
}
