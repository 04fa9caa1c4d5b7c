// Round trip through IPC-2581 (see roundtrip.h): the summary rows of each
// section of a job and the harness that exports, reads back and compares.
#include "roundtrip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "dml/dml.h"
#include "dml/dml_bom.h"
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
      for (int i = 0; i < b->num_rds; i++)
        lines.push_back(where + " refdes " + text(bomid, b->rds[i].name) + " cpn=" + text(bomid, b->rds[i].cpn) +
                        (b->rds[i].no_pop ? " not populated" : ""));
    }
  }
  return lines;
}

} // namespace

const std::vector<summary_row> &summary_rows() {
  static const std::vector<summary_row> rows = {
      {"bom", bom_lines, true},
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

roundtrip_result roundtrip_2581(int job, const std::string &dir) {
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

} // namespace tavtest
