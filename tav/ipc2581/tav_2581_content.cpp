// The simple sections of the IPC-2581 document: the references at the head
// of "Content", the logistic header and history record, one "Bom" per bill
// of materials of every step and the "Avl" of their part numbers.
// Dictionaries and Ecad are elsewhere.
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dml/dml_eda.h"
#include "gen/gen.h"
#include "ipc2581/tav_2581_int.h"
#include "ipc2581/tav_2581_names.h"

namespace {
// Names of the BOM entities of a step that exist there, in list order.
int step_bom_ids(int stpid, std::vector<int> &ids) {
  ids.clear();
  char **names = nullptr;
  int count = 0;
  GEN_TRY(dml__data_list(stpid, DML_ENT_TYPE_BOM, 0, 0, 0, &names, &count));
  int status = 0;
  for (int i = 0; i < count && status == 0; i++) {
    int exists = 0, bomid = 0;
    status = dml__data_exists(DML_ENT_TYPE_BOM, names[i], stpid, 0, &exists, &bomid);
    if (status == 0 && exists) ids.push_back(bomid);
  }
  gen__str_list_text_free(names, count);
  return gen__log_status_check(status, __FILE__, __LINE__);
}

const char *bom_text(int bomid, int offset) {
  const char *t = dml__bom_text(bomid, offset);
  return t ? t : "";
}

// A BOM is written when it has an item.
int bom_written(int bomid, bool *written) {
  dml_bom_struc *bom = nullptr;
  GEN_TRY(dml__bom_get(bomid, &bom));
  GEN_CHECK(bom != nullptr, I2581W_ERR_CHECK);
  *written = bom->num_cps > 0;
  return 0;
}

// The name of the software that writes the document.
extern "C" const char *tav__version(void);
const char *const software_name = "tav";
} // namespace

int ipc2581w_write_function_mode(void) {
  GEN_TRY(ipc2581w_start_elem("FunctionMode", 2));
  GEN_TRY(ipc2581w_printf(" mode=\"USERDEF\" level=\"1\""));
  return ipc2581w_printf("/%c\r\n", '>');
}

namespace {
int name_ref(const char *element, int depth, const char *name) {
  GEN_TRY(ipc2581w_start_elem(element, depth));
  return ipc2581w_printf(" %s=\"%s\"/%c\r\n", "name", ipc2581w_esc(name).c_str(), '>');
}
} // namespace

// Steps and layers are referred to only where the document has them (CadData).
int ipc2581w_write_step_refs(void) {
  if (!out_state->has_cad_data) return 0;
  for (int i = 0; i < out_state->stp_num; i++) GEN_TRY(name_ref("StepRef", 2, out_state->steps_info[i].stp_name));
  return 0;
}

int ipc2581w_write_layer_refs(void) {
  if (!out_state->has_cad_data) return 0;
  for (int i = 0; i < out_state->lyr_num; i++) GEN_TRY(name_ref("LayerRef", 2, out_state->lyr_info[i].lyr_name));
  return 0;
}

// BOMs belong to steps and name them by StepRef; a job of BOMs and no layers
// (no CadData) still has them.
int ipc2581w_write_bom_refs(void) {
  if (out_state->stp_num < 1) return 0;
  std::vector<int> ids;
  GEN_TRY(step_bom_ids(out_state->steps_info[0].stpid, ids));
  for (int bomid : ids) {
    bool written = false;
    GEN_TRY(bom_written(bomid, &written));
    if (!written) continue;
    char name[DML_NAME_LEN + 1];
    GEN_TRY(dml__data_id2name(bomid, name));
    GEN_TRY(name_ref("BomRef", 2, name));
  }
  return 0;
}

// The sender of the document: this software, in the role "Owner" that
// Content refers to.
int ipc2581w_write_logistic_header(void) {
  GEN_TRY(ipc2581w_open_tag("LogisticHeader", 1));
  GEN_TRY(ipc2581w_start_elem("Role", 2));
  GEN_TRY(ipc2581w_printf(" %s=\"%s\" %s=\"%s\"/%c\r\n", "id", "Owner", "roleFunction", "SENDER", '>'));
  GEN_TRY(ipc2581w_start_elem("Enterprise", 2));
  GEN_TRY(ipc2581w_printf(" %s=\"%s\" %s=\"%s\"/%c\r\n", "id", software_name, "code", "NONE", '>'));
  GEN_TRY(ipc2581w_start_elem("Person", 2));
  GEN_TRY(ipc2581w_printf(" %s=\"%s\" %s=\"%s\" %s=\"%s\"/%c\r\n", "name", software_name, "enterpriseRef",
                          software_name, "roleRef", "Owner", '>'));
  return ipc2581w_close_tag("LogisticHeader", 1);
}

int ipc2581w_write_history_record(void) {
  const char *version = tav__version();
  std::string ver = ipc2581w_esc(version ? version : "");
  GEN_TRY(ipc2581w_start_elem("HistoryRecord", 1));
  GEN_TRY(ipc2581w_printf(" %s=\"%s\" %s=\"%s\" %s=\"%s\" %s=\"%s\"%c\r\n", "number", "1", "origination",
                          out_state->now.c_str(), "software", software_name, "lastChange", out_state->now.c_str(), '>'));
  GEN_TRY(ipc2581w_start_elem("FileRevision", 2));
  GEN_TRY(ipc2581w_printf(" %s=\"%s\" %s=\"%s\"%c\r\n", "fileRevisionId", "1", "comment", "", '>'));
  GEN_TRY(ipc2581w_start_elem("SoftwarePackage", 3));
  GEN_TRY(ipc2581w_printf(" %s=\"%s\" %s=\"%s\" %s=\"%s\"%c\r\n", "name", software_name, "vendor", software_name,
                          "revision", ver.c_str(), '>'));
  GEN_TRY(ipc2581w_start_elem("Certification", 4));
  GEN_TRY(ipc2581w_printf(" %s=\"%s\"/%c\r\n", "certificationStatus", "SELFTEST", '>'));
  GEN_TRY(ipc2581w_close_tag("SoftwarePackage", 3));
  GEN_TRY(ipc2581w_close_tag("FileRevision", 2));
  return ipc2581w_close_tag("HistoryRecord", 1);
}

// One AvlItem per customer part number of the BOMs written; no Avl without.
int ipc2581w_write_avl(void) {
  if (out_state->avl_items.empty()) return 0;
  GEN_TRY(ipc2581w_start_elem("Avl", 1));
  GEN_TRY(ipc2581w_printf(" %s=\"%s\"%c\r\n", "name",
                          ipc2581w_esc(ipc2581w_legal_name(out_state->job_name, I2581W_QNAME).c_str()).c_str(), '>'));
  GEN_TRY(ipc2581w_start_elem("AvlHeader", 2));
  GEN_TRY(ipc2581w_printf(" %s=\"%s\" %s=\"%s\" %s=\"%s\" %s=\"%s\" %s=\"%s\"/%c\r\n", "title",
                          ipc2581w_esc(out_state->job_name).c_str(), "source", software_name, "author", software_name,
                          "datetime", out_state->now.c_str(), "version", "1", '>'));
  for (const std::string &cpn : out_state->avl_items) {
    GEN_TRY(ipc2581w_start_elem("AvlItem", 2));
    GEN_TRY(ipc2581w_printf(" %s=\"%s\"/%c\r\n", "OEMDesignNumber", ipc2581w_esc(cpn.c_str()).c_str(), '>'));
  }
  return ipc2581w_close_tag("Avl", 1);
}

int ipc2581w_write_boms(void) {
  if (out_state->stp_num < 1) return 0;
  if (!out_state->has_cad_data) {
    bool any = false;
    for (int i = 0; i < out_state->stp_num && !any; i++) {
      std::vector<int> ids;
      GEN_TRY(step_bom_ids(out_state->steps_info[i].stpid, ids));
      for (int bomid : ids) {
        bool written = false;
        GEN_TRY(bom_written(bomid, &written));
        any = any || written;
      }
    }
    // CadData needs a layer: the BOM is kept, its designators name no Component.
    if (any)
      gen__log_write_severity("WARNING", GEN_MSG("tav_2581", 4111, "The job has no layers: its BOM is written "
                                                                  "without the step's components"));
  }
  for (int i = 0; i < out_state->stp_num; i++) {
    std::vector<int> ids;
    GEN_TRY(step_bom_ids(out_state->steps_info[i].stpid, ids));
    for (int bomid : ids) GEN_TRY(ipc2581w_write_bom(out_state->steps_info[i].stpid, bomid));
  }
  return 0;
}

int ipc2581w_write_bom(int stpid, int bomid) {
  dml_bom_struc *bom = nullptr;
  GEN_TRY(dml__bom_get(bomid, &bom));
  GEN_CHECK(bom != nullptr, I2581W_ERR_CHECK);
  if (bom->num_cps < 1) return 0;   // the schema wants an item in every Bom
  // Named as BomRef names it: by the BOM entity (the record's own name may be empty).
  char name[DML_NAME_LEN + 1];
  GEN_TRY(dml__data_id2name(bomid, name));
  GEN_TRY(ipc2581w_start_elem("Bom", 1));
  GEN_TRY(ipc2581w_printf(" %s=\"%s\"%c\r\n", "name", ipc2581w_esc(name).c_str(), '>'));
  GEN_TRY(ipc2581w_write_bom_header(stpid, bomid));
  GEN_TRY(ipc2581w_write_bom_item(stpid, bomid));
  return ipc2581w_close_tag("Bom", 1);
}

int ipc2581w_write_bom_header(int stpid, int bomid) {
  dml_bom_struc *bom = nullptr;
  GEN_TRY(dml__bom_get(bomid, &bom));
  GEN_CHECK(bom != nullptr, I2581W_ERR_CHECK);
  GEN_TRY(ipc2581w_start_elem("BomHeader", 2));
  char stp_name[DML_NAME_LEN + 1];
  GEN_TRY(dml__data_id2name(stpid, stp_name));
  int effect_bomid = 0;
  dml_prop_struc props[] = {{"effect_bomid", &effect_bomid}};
  GEN_TRY(dml__data_getv(stpid, props, 1));
  // Without CadData a StepRef would name no Step of the document: the header
  // names the step as its assembly instead (the reader takes it so).
  const char *assembly = out_state->has_cad_data ? out_state->job_name : stp_name;
  GEN_TRY(ipc2581w_printf(" %s=\"%s\" %s=\"%s\" %s=\"%s\"", "assembly",
                          ipc2581w_esc(ipc2581w_legal_name(assembly, I2581W_SHORT).c_str()).c_str(),
                          "revision", ipc2581w_esc(bom_text(bomid, bom->revision)).c_str(), "affecting",
                          effect_bomid == bomid ? "true" : "false"));
  if (!out_state->has_cad_data) return ipc2581w_printf("/%c\r\n", '>');
  GEN_TRY(ipc2581w_printf("%c\r\n", '>'));
  GEN_TRY(name_ref("StepRef", 3, stp_name));
  return ipc2581w_close_tag("BomHeader", 2);
}

namespace {
// Look-ups of one BOM made once for its items: the reference designators of
// each part number in BOM order, the first designator entry of each name and
// the first part of each part number (what dml__bom_query_rd_cpn,
// dml__bom_find_rd and dml__bom_find_cp answer, without a search per
// designator). Texts are the BOM's own and outlive the write.
struct bom_index {
  std::unordered_map<std::string_view, std::vector<int>> rds_of_cpn;
  std::unordered_map<std::string_view, int> first_rd, first_cp;
  bom_index(int bomid, const dml_bom_struc &bom) {
    for (int i = 0; i < bom.num_rds; i++) {
      if (const char *c = dml__bom_text(bomid, bom.rds[i].cpn)) rds_of_cpn[c].push_back(i);
      if (const char *n = dml__bom_text(bomid, bom.rds[i].name)) first_rd.try_emplace(n, i);
    }
    for (int i = 0; i < bom.num_cps; i++)
      if (const char *c = dml__bom_text(bomid, bom.cps[i].cpn)) first_cp.try_emplace(c, i);
  }
  const std::vector<int> &rds(const char *cpn) const {
    static const std::vector<int> none;
    auto it = rds_of_cpn.find(cpn);
    return it == rds_of_cpn.end() ? none : it->second;
  }
};

// The designators of an item that components of the step carry; the others
// (unplaced parts, a job of a BOM alone) go to *unplaced, for the item's
// characteristics: the schema lets a RefDes name only a Component.
int write_refdes_list(int stpid, int bomid, const dml_bom_struc &bom, const bom_index &index, const char *cpn,
                      std::vector<int> *unplaced) {
  int edaid = -1;
  GEN_TRY(dml__eda_get_edaid(stpid, &edaid));
  bool eda = dml_id_ok(edaid, DML_ENT_TYPE_EDA);
  int status = 0;
  for (int ind : index.rds(cpn)) {
    const dml_bom_rd_struc &rd = bom.rds[ind];
    const char *rd_name = bom_text(bomid, rd.name);
    int comp = -1;   // without CadData the document holds no Component
    if (eda && out_state->has_cad_data && (status = dml__eda_find_comp_by_mode(edaid, DML_EDA_SIDE_BOTH, DML_EDA_MODE_CAD, rd_name, &comp)) != 0)
      break;
    if (comp < 0) {
      unplaced->push_back(ind);
      continue;
    }
    // the part of the first designator entry of that name (there may be two)
    int part = -1;
    auto entry = index.first_rd.find(rd_name);
    if (entry != index.first_rd.end())
      if (const char *c = dml__bom_text(bomid, bom.rds[entry->second].cpn)) {
        auto p = index.first_cp.find(c);
        if (p != index.first_cp.end()) part = p->second;
      }
    if ((status = ipc2581w_start_elem("RefDes", 3)) != 0) break;
    // A reference designator without a part gets an empty packageRef.
    const char *pkg = part >= 0 ? bom_text(bomid, bom.cps[part].pkg) : "";
    status = ipc2581w_printf(" %s=\"%s\" %s=\"%s\" %s=\"%s\"", "name",
                             ipc2581w_esc(ipc2581w_comp_name(stpid, rd_name).c_str()).c_str(), "packageRef",
                             ipc2581w_esc(ipc2581w_pkg_name(stpid, pkg).c_str()).c_str(), "populate",
                             rd.no_pop == 0 ? "true" : "false");
    if (status == 0) status = ipc2581w_printf("/%c\r\n", '>');
    if (status) break;
  }
  return gen__log_status_check(status, __FILE__, __LINE__);
}
} // namespace

int ipc2581w_write_bom_item(int stpid, int bomid) {
  dml_bom_struc *bom = nullptr;
  GEN_TRY(dml__bom_get(bomid, &bom));
  GEN_CHECK(bom != nullptr, I2581W_ERR_CHECK);
  const bom_index index(bomid, *bom);
  for (int i = 0; i < bom->num_cps; i++) {
    const dml_bom_cp_struc &cp = bom->cps[i];
    const char *cpn = bom_text(bomid, cp.cpn);
    int quantity = static_cast<int>(index.rds(cpn).size());
    std::string description;
    for (int d = 0; d < cp.num_descs; d++) {
      description += bom_text(bomid, cp.descs[d]);
      description += ' ';
    }
    GEN_TRY(ipc2581w_start_elem("BomItem", 2));
    const std::string &written_cpn = ipc2581w_cpn_name(cpn);
    bool listed = false;
    for (const std::string &c : out_state->avl_items) listed = listed || c == written_cpn;
    if (!listed) out_state->avl_items.push_back(written_cpn);
    std::string ecpn = ipc2581w_esc(written_cpn.c_str()), eipn = ipc2581w_esc(bom_text(bomid, cp.ipn));
    if (cp.num_descs > 0)
      GEN_TRY(ipc2581w_printf(" %s=\"%s\" %s=\"%d\" %s=\"%s\" %s=\"%s\" %s=\"%s\"%c\r\n",
                              "OEMDesignNumberRef", ecpn.c_str(), "quantity", quantity, "category", "ELECTRICAL",
                              "internalPartNumber", eipn.c_str(), "description",
                              ipc2581w_esc(description.c_str()).c_str(), '>'));
    else
      GEN_TRY(ipc2581w_printf(" %s=\"%s\" %s=\"%d\" %s=\"%s\" %s=\"%s\"%c\r\n", "OEMDesignNumberRef",
                              ecpn.c_str(), "quantity", quantity, "category", "ELECTRICAL", "internalPartNumber",
                              eipn.c_str(), '>'));
    std::vector<int> unplaced;
    GEN_TRY(write_refdes_list(stpid, bomid, *bom, index, cpn, &unplaced));
    GEN_TRY(ipc2581w_start_elem("Characteristics", 3));
    if (unplaced.empty()) {
      GEN_TRY(ipc2581w_printf(" %s=\"%s\"/%c\r\n", "category", "ELECTRICAL", '>'));
    } else {
      GEN_TRY(ipc2581w_printf(" %s=\"%s\"%c\r\n", "category", "ELECTRICAL", '>'));
      for (int ind : unplaced) {
        GEN_TRY(ipc2581w_start_elem("Textual", 4));
        GEN_TRY(ipc2581w_printf(" %s=\"%s\" %s=\"%s\"/%c\r\n", "textualCharacteristicName",
                                bom->rds[ind].no_pop ? I2581_UNPLACED_REFDES_NO_POP : I2581_UNPLACED_REFDES,
                                "textualCharacteristicValue", ipc2581w_esc(bom_text(bomid, bom->rds[ind].name)).c_str(),
                                '>'));
      }
      GEN_TRY(ipc2581w_close_tag("Characteristics", 3));
    }
    GEN_TRY(ipc2581w_close_tag("BomItem", 2));
  }
  return 0;
}
