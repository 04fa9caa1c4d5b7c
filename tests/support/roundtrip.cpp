// Round trip through IPC-2581 (see roundtrip.h): the summary rows of each
// section of a job and the harness that exports, reads back and compares.
#include "roundtrip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

#include "data.h"
#include "dml/dml.h"
#include "dml/dml_bom.h"
#include "dml/dml_eda.h"
#include "dml/dml_fsym.h"
#include "files.h"
#include "gen/gen.h"
#include "ipc2581/tav_2581.h"
#include "ipc2581/tav_i2581.h"

namespace tavtest {
namespace {

// Ids of the children of type of an entity, in list order.
std::vector<std::pair<std::string, int>> children(int parent, int type) {
  std::vector<std::pair<std::string, int>> out;
  char **names = nullptr;
  int count = 0;
  EXPECT_EQ(dml__data_list(parent, type, 0, 0, 0, &names, &count), 0);
  for (int i = 0; i < count; i++) {
    int exists = 0, id = 0;
    EXPECT_EQ(dml__data_exists(type, names[i], parent, 0, &exists, &id), 0) << names[i];
    if (exists) out.emplace_back(names[i], id);
  }
  gen__str_list_text_free(names, count);
  return out;
}

std::string text(int bomid, int offset) {
  const char *t = dml__bom_text(bomid, offset);
  return t ? t : "<outside the pool>";
}

std::string number(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// Every BOM of every step: a header line, one line per item and one per
// reference designator, each naming its step and BOM.
std::vector<std::string> bom_lines(int job) {
  std::vector<std::string> lines;
  for (const auto &[step_name, step] : children(job, DML_ENT_TYPE_STP)) {
    int effect = 0;
    dml_prop_struc props[] = {{"effect_bomid", &effect}};
    EXPECT_EQ(dml__data_getv(step, props, 1), 0);
    // A step without an effective BOM takes its first one as effective when
    // a document is read, so both sides count that one as effective.
    bool first = true;
    for (const auto &[bom_name, bomid] : children(step, DML_ENT_TYPE_BOM)) {
      bool effective = effect == bomid || (first && effect <= 0);
      first = false;
      dml_bom_struc *b = nullptr;
      EXPECT_EQ(dml__bom_get(bomid, &b), 0) << bom_name;
      if (!b) continue;
      std::string where = step_name + "/" + bom_name;
      lines.push_back(where + " revision=" + text(bomid, b->revision) +
                      (effective ? " affecting" : ""));
      for (int i = 0; i < b->num_cps; i++) {
        const dml_bom_cp_struc &cp = b->cps[i];
        std::string l = where + " item cpn=" + text(bomid, cp.cpn) + " ipn=" + text(bomid, cp.ipn) +
                        " pkg=" + text(bomid, cp.pkg) + " quantity=" + number(cp.quantity) + " desc=";
        // A document carries the descriptions as one text, each followed by a blank.
        std::string desc;
        for (int d = 0; d < cp.num_descs; d++) desc += text(bomid, cp.descs[d]) + " ";
        while (!desc.empty() && desc.back() == ' ') desc.pop_back();
        l += desc;
        lines.push_back(l);
      }
      // Every designator, placed or not.
      for (int i = 0; i < b->num_rds; i++) {
        lines.push_back(where + " refdes " + text(bomid, b->rds[i].name) + " cpn=" + text(bomid, b->rds[i].cpn) +
                        (b->rds[i].no_pop ? " not populated" : ""));
      }
    }
  }
  return lines;
}

// Every step: its datum, its profile's box and its step-repeat rows.
std::vector<std::string> step_lines(int job) {
  std::vector<std::string> lines;
  for (const auto &[step_name, step] : children(job, DML_ENT_TYPE_STP)) {
    int xd = 0, yd = 0;
    dml_prop_struc props[] = {{"x_datum", &xd}, {"y_datum", &yd}};
    EXPECT_EQ(dml__data_getv(step, props, 2), 0);
    mat_limits_struc box{};
    EXPECT_EQ(dml__stp_prf_limits(step, &box), 0);
    std::string l = step_name + " datum=" + std::to_string(xd) + "," + std::to_string(yd) + " profile=";
    if (box.xmin == MAT_LIMITS_EMPTY) l += "none";
    else l += std::to_string(box.xmin) + "," + std::to_string(box.ymin) + "," + std::to_string(box.xmax) + "," +
              std::to_string(box.ymax);
    lines.push_back(l);
    dml_sr_list sr{};
    dml_prop_struc srp[] = {{"sr", &sr}};
    EXPECT_EQ(dml__data_getv(step, srp, 1), 0);
    for (int i = 0; i < sr.num; i++) {
      const step_sr_row &r = sr.rows[i];
      char child[DML_NAME_LEN + 1] = "";
      dml__data_id2name(r.stpid, child);
      lines.push_back(step_name + " repeat " + child + " at " + std::to_string(r.xa) + "," + std::to_string(r.ya) +
                      " " + std::to_string(r.nx) + "x" + std::to_string(r.ny) + " by " + std::to_string(r.dx) + "," +
                      std::to_string(r.dy) + " rot=" + std::to_string(r.rot) + (r.mirror ? " mirrored" : ""));
    }
    gen__mem_free(sr.rows, 1, __FILE__, __LINE__);
  }
  return lines;
}

// The matrix rows a document carries (component rows are not written):
// name, type bit, polarity and drill span.
std::vector<std::string> layer_lines(int job) {
  std::vector<std::string> lines;
  int lst = 0, cursor = 0;
  EXPECT_EQ(dml__lst_get_lstid(job, &lst), 0);
  for (;;) {
    lst_elem e{};
    int found = 0;
    EXPECT_EQ(dml__lst_lyr_next(lst, nullptr, 0xFFFFFFF & ~4096, -1, -1, &cursor, &e, &found), 0);
    if (!found || cursor < 0) break;
    if (e.u.lyr.type == 0) continue;
    std::string l = std::string(e.u.lyr.name) + " type=" + std::to_string(e.u.lyr.type) +
                    (e.u.lyr.polarity ? " negative" : " positive");
    if (e.u.lyr.type == 64 || e.u.lyr.type == 128) {
      // The span in effect (a row without one spans the board's copper).
      int from = 0, to = 0, kind = 0;
      char start[DML_NAME_LEN + 1] = "", end[DML_NAME_LEN + 1] = "";
      EXPECT_EQ(dml__lst_lyr_drill_params(lst, e.u.lyr.name, &from, &to, start, end, &kind), 0);
      l += std::string(" span=") + start + "-" + end;
    }
    lines.push_back(l);
  }
  return lines;
}

// Calls fn(step name, layer name, feature) for every feature of every layer
// of every step of the job, in the database's order.
template <class Fn> void each_feature(int job, Fn fn) {
  for (const auto &[step_name, step] : children(job, DML_ENT_TYPE_STP))
    for (const auto &[lyr_name, lyr] : children(step, DML_ENT_TYPE_LYR)) {
      int cursor = 0;
      dml_feat_struc f{};
      dml__f_read(lyr, 1);
      while (dml__f_find_next_fn(lyr, 0, &cursor, 0, &f, __FILE__, __LINE__)) {
        fn(step_name, lyr_name, f);
        dml__f_free(&f, 1);
      }
    }
}

// Per step and layer, the number of features of each kind.
std::vector<std::string> feature_lines(int job) {
  static const char *const kinds[] = {"lines", "pads", "surfaces", "arcs", "texts"};
  std::vector<std::pair<std::string, std::array<int, 5>>> layers;   // in walk order
  each_feature(job, [&](const std::string &step_name, const std::string &lyr_name, const dml_feat_struc &f) {
    std::string key = step_name + "/" + lyr_name;
    if (layers.empty() || layers.back().first != key) layers.push_back({key, {0, 0, 0, 0, 0}});
    if (f.flags.type < 5) layers.back().second[f.flags.type]++;
  });
  std::vector<std::string> lines;
  for (const auto &[key, counts] : layers) {
    std::string l = key;
    for (int k = 0; k < 5; k++)
      if (counts[k]) l += " " + std::string(kinds[k]) + "=" + std::to_string(counts[k]);
    lines.push_back(l);
  }
  return lines;
}

// Every feature of every layer: kind, symbol, position and, for pads, the
// orientation (degrees to a thousandth, and mirror).
std::vector<std::string> placement_lines(int job) {
  std::vector<std::string> lines;
  static const char *const kinds[] = {"line", "pad", "surface", "arc", "text"};
  each_feature(job, [&](const std::string &step_name, const std::string &lyr_name, const dml_feat_struc &f) {
    char name[DML_NAME_LEN + 1] = "";
    if (f.flags.type == DML_F_TYPE_PAD || f.flags.type == DML_F_TYPE_LINE || f.flags.type == DML_F_TYPE_ARC)
      dml__fsym_fsym2name(name, 0, f.flags.sym_type, f.sym);
    std::string l = step_name + "/" + lyr_name + " " + (f.flags.type < 5 ? kinds[f.flags.type] : "?") + " " +
                    name + " " + std::to_string(f.x) + "," + std::to_string(f.y);
    if (f.flags.type == DML_F_TYPE_LINE || f.flags.type == DML_F_TYPE_ARC)
      l += " " + std::to_string(f.xs) + "," + std::to_string(f.ys) + " " + std::to_string(f.xe) + "," +
           std::to_string(f.ye);
    if (f.flags.type == DML_F_TYPE_PAD) {
      double deg = 0;
      dml__f_get_rotation_degrees(&f, &deg);
      char rot[40];
      std::snprintf(rot, sizeof rot, " rot=%.3f%s", std::fmod(deg + 360.0, 360.0) >= 359.9995 ? 0.0 : deg,
                    f.flags.mirror ? " mirrored" : "");
      l += rot;
    }
    lines.push_back(l);
  });
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The names of the symbols that the pads of every layer use.
std::vector<std::string> symbol_lines(int job) {
  std::set<std::string> names;
  each_feature(job, [&](const std::string &, const std::string &, const dml_feat_struc &f) {
    char name[DML_NAME_LEN + 1] = "";
    if (f.flags.type == DML_F_TYPE_PAD && dml__fsym_fsym2name(name, 0, f.flags.sym_type, f.sym) == 0)
      names.insert(name);
  });
  return std::vector<std::string>(names.begin(), names.end());
}

std::string pool(const dml_eda_struc *eda, int offset) {
  return offset >= 0 && offset < eda->names_size ? eda->names + offset : "";
}

// The EDA data of each step that has them.
std::vector<std::pair<std::string, dml_eda_struc *>> eda_of_steps(int job) {
  std::vector<std::pair<std::string, dml_eda_struc *>> out;
  for (const auto &[step_name, step] : children(job, DML_ENT_TYPE_STP)) {
    int edaid = -1;
    EXPECT_EQ(dml__eda_get_edaid(step, &edaid), 0);
    dml_eda_struc *eda = nullptr;
    if (edaid > 0 && dml__eda_get(edaid, &eda) == 0 && eda) out.emplace_back(step_name, eda);
  }
  return out;
}

// Every package with its pin names (in name order).
std::vector<std::string> package_lines(int job) {
  std::vector<std::string> lines;
  for (const auto &[step_name, eda] : eda_of_steps(job))
    for (int p = 0; p < eda->num_pkgs; p++) {
      const dml_eda_pkg_struc &pkg = eda->pkgs[p];
      std::set<std::string> pins;
      for (int i = 0; i < pkg.num_pins; i++)
        pins.insert(pool(eda, pkg.pins[i].name) + "@" + std::to_string(pkg.pins[i].x) + ":" + std::to_string(pkg.pins[i].y));
      std::string l = step_name + " package " + pool(eda, pkg.name) + " pins=";
      for (const auto &n : pins) l += n + ",";
      lines.push_back(l);
    }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Calls fn(step name, EDA data, side, component) for every placed component.
template <class F>
void for_each_placed(int job, F fn) {
  for (const auto &[step_name, eda] : eda_of_steps(job))
    for (int side = 0; side <= 1; side++) {
      int count = 0;
      dml__eda_get_num_comps_by_mode(eda->id, side, DML_EDA_MODE_CAD, 1, &count);
      for (int i = 0; i < count; i++) {
        dml_eda_comp_struc *c = nullptr;
        if (dml__eda_get_comp_by_mode(eda->id, side, DML_EDA_MODE_CAD, i, &c) != 0 || !c) continue;
        fn(step_name, eda, side, *c);
      }
    }
}

// Every placed component: side, name, package, position, rotation, mirror, part.
std::vector<std::string> component_lines(int job) {
  std::vector<std::string> lines;
  for_each_placed(job, [&](const std::string &step_name, const dml_eda_struc *eda, int side, const dml_eda_comp_struc &c) {
    char rot[32];
    std::snprintf(rot, sizeof rot, "%.2f", std::fmod(c.rotation + 360.0, 360.0));
    std::string pkg = c.pkg_num >= 0 && c.pkg_num < eda->num_pkgs ? pool(eda, eda->pkgs[c.pkg_num].name) : "?";
    lines.push_back(step_name + (side ? " bottom " : " top ") + pool(eda, c.name) + " pkg=" + pkg + " at " +
                    std::to_string(c.x) + "," + std::to_string(c.y) + " rot=" + rot +
                    ((c.flags & DML_COMP_MIRROR) ? " mirrored" : "") + " part=" + pool(eda, c.part_name));
  });
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Every toeprint of every placed component at its board position (the nets
// of the pins are compared by the net lines).
std::vector<std::string> pin_lines(int job) {
  std::vector<std::string> lines;
  for_each_placed(job, [&](const std::string &step_name, const dml_eda_struc *eda, int, const dml_eda_comp_struc &c) {
    for (int k = 0; k < c.num_toeprints; k++)
      lines.push_back(step_name + " " + pool(eda, c.name) + "." + pool(eda, c.toeprints[k].name) + " at " +
                      std::to_string(c.toeprints[k].x) + "," + std::to_string(c.toeprints[k].y));
  });
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Every net with component pins: its pins as component.pin (in name order).
std::vector<std::string> net_lines(int job) {
  std::vector<std::string> lines;
  for (const auto &[step_name, eda] : eda_of_steps(job))
    for (int n = 0; n < eda->num_nets; n++) {
      const dml_eda_net_struc &net = eda->nets[n];
      std::set<std::string> pins;
      for (int i = 0; i < net.num_subnets; i++) {
        const dml_eda_subnet_struc &sn = net.subnets[i];
        if (sn.type != EDA_SUBNET_TOEPRINT) continue;
        dml_eda_comp_struc *c = nullptr;
        if (dml__eda_get_comp(eda->id, sn.side, sn.comp_num, &c) != 0 || !c) continue;
        std::string pin = sn.toeprint_num >= 0 && sn.toeprint_num < c->num_toeprints
                              ? pool(eda, c->toeprints[sn.toeprint_num].name)
                              : "?";
        pins.insert(pool(eda, c->name) + "." + pin);
      }
      if (pins.empty()) continue;
      std::string l = step_name + " net " + pool(eda, net.name) + " pins=";
      for (const auto &p : pins) l += p + ",";
      lines.push_back(l);
    }
  std::sort(lines.begin(), lines.end());
  return lines;
}

} // namespace

const std::vector<summary_row> &summary_rows() {
  static const std::vector<summary_row> rows = {
      {"bom", bom_lines, true},
      {"steps", step_lines, true},
      {"layers", layer_lines, true},
      {"features", feature_lines, true},
      {"symbols", symbol_lines, true},
      {"packages", package_lines, true},
      {"components", component_lines, true},
      {"nets", net_lines, true},
      {"pins", pin_lines, true},
      {"placements", placement_lines, true},
      // Later sections add their rows here, each with read_back false until the
      // reader reads the section (steps, layers and their features, symbols,
      // packages, components, nets, the stackup ...).
  };
  return rows;
}

std::map<std::string, std::vector<std::string>> summarise(int job) {
  std::map<std::string, std::vector<std::string>> s;
  for (const summary_row &r : summary_rows()) s[r.section] = r.lines(job);
  return s;
}

roundtrip_result roundtrip_2581(int job, const std::string &dir, bool compare) {
  roundtrip_result r;
  char name[DML_NAME_LEN + 1] = "";
  EXPECT_EQ(dml__data_id2name(job, name), 0);
  r.written = summarise(job);
  r.export_status = tav__2581_export(job, dir.c_str());
  EXPECT_EQ(r.export_status, 0) << "export of " << name;
  r.document = dir + "/" + name + ".xml";
  std::string back = std::string(name) + "_rt";
  int read_job = 0;
  EXPECT_EQ(dml__data_open(DML_ENT_TYPE_JOB, back.c_str(), -1, 0, &read_job), 0) << back;
  r.read_status = tav__i2581_translate(r.document.c_str(), read_job);
  EXPECT_EQ(r.read_status, 656509) << "reading " << r.document << " back: " << gen__err_ext_get(0);
  r.read = summarise(read_job);
  dml__data_close(read_job);
  if (!compare) return r;
  for (const summary_row &row : summary_rows()) {
    const auto &w = r.written[row.section], &got = r.read[row.section];
    if (row.read_back)
      EXPECT_EQ(got, w) << "section " << row.section << " differs after the round trip";
    else
      EXPECT_TRUE(got.empty()) << "section " << row.section
                               << " now reads back: set its row's read_back in tests/support/roundtrip.cpp";
  }
  return r;
}

std::string schema_errors_2581(const std::string &doc) {
  if (!have_shared_data()) {
    std::printf("real files not found: %s: the schema check is skipped\n", shared_data_dir().c_str());
    return "";
  }
  if (std::system("xmllint --version > /dev/null 2>&1") != 0) {
    std::printf("xmllint is not installed: the schema check is skipped\n");
    return "";
  }
  std::string log = doc + ".lint";
  std::string cmd = "xmllint --noout --stream --schema '" + shared_data("ipc2581/IPC-2581B1.xsd") + "' '" + doc +
                    "' > '" + log + "' 2>&1";
  int rc = std::system(cmd.c_str());
  std::string out = read_file(log);
  std::remove(log.c_str());
  return rc == 0 ? "" : out.substr(0, 3000);
}

} // namespace tavtest
