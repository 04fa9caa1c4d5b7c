// Bills of materials: the payload of "bom" entities (header, customer parts,
// reference designators, one text pool) and their queries. The step's current
// BOM ("effect_bomid") is a step property of the entity core.
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dml/dml_bom_model.h"
#include "gen/gen.h"

namespace dml_bom_model {

// Appends t and its terminator to the pool and returns where it starts. The pool begins as a
// single NUL, so on a new BOM "R1" gets offset 1 and the next text offset 4. Texts aren't shared:
// adding an equal one stores a second copy under another offset.
int bom::add_text(const char *t) {
  if (!t || !*t) return -1;
  int off = static_cast<int>(pool.size());
  pool.append(t);
  pool.push_back('\0');
  return off;
}

const char *bom::text(int off) const {
  if (off == -1) return "";
  if (off < 0 || off >= static_cast<int>(pool.size())) return nullptr;
  return pool.data() + off;
}

// Rebuilds the pointers and counts in pub from the owning containers. Growth of the pool or a
// vector can move its storage, so each add function ends with this call. The name and id aren't
// set here: dml__bom_add_header and get write them.
void bom::publish() {
  for (size_t i = 0; i < cps.size(); i++) {
    cps[i].num_descs = static_cast<int>(cp_descs[i].size());
    cps[i].descs = cp_descs[i].empty() ? nullptr : cp_descs[i].data();
  }
  pub.revision = revision;
  pub.pool = pool.data();
  pub.pool_size = static_cast<int>(pool.size());
  pub.num_cps = static_cast<int>(cps.size());
  pub.cps = cps.empty() ? nullptr : cps.data();
  pub.num_rds = static_cast<int>(rds.size());
  pub.rds = rds.empty() ? nullptr : rds.data();
}

static dml_payload<bom> &slot() {
  static dml_payload<bom> s("bom");
  return s;
}
// Calls slot() during static initialization, so the payload object is constructed without waiting
// for a first query.
static const int slot_made = (slot(), 0);

bom *find(int bomid) { return dml_id_ok(bomid, DML_ENT_TYPE_BOM) ? slot().find(bomid) : nullptr; }

bom *get(int bomid, int *status) {
  if (!dml_id_ok(bomid, DML_ENT_TYPE_BOM)) {
    *status = DML_ERR_ID;
    return nullptr;
  }
  bom *b = slot().get(bomid);
  b->pub.id = bomid;
  // Republishing on access also makes the pointers address this object's own storage, where a
  // member-wise copy would still carry those of its source.
  b->publish();
  *status = 0;
  return b;
}

} // namespace dml_bom_model

using namespace dml_bom_model;

// Declares st_ and b in the caller's scope and returns from the calling function on a bad id, so
// it fits once per scope and can't be the body of an unbraced if.
#define BOM_OR_RETURN(b, bomid)                                                 \
  int st_ = 0;                                                                  \
  bom *b = get(bomid, &st_);                                                    \
  if (!b) return st_

namespace {
// Compares contents, not offsets. A null t equals an entry with no text, since both read as "",
// while an offset outside the pool matches nothing.
bool same(const bom *b, int off, const char *t) {
  const char *s = b->text(off);
  return s && std::strcmp(s, t ? t : "") == 0;
}
} // namespace

extern "C" {

int dml__bom_get(int bomid, dml_bom_struc **out) {
  if (!out) return DML_ERR_ARG;
  *out = nullptr;
  BOM_OR_RETURN(b, bomid);
  b->publish();
  *out = &b->pub;
  return 0;
}

// The result points into the pool, so a later add to this BOM may invalidate it. A bad id and an
// offset outside the pool both give null.
const char *dml__bom_text(int bomid, int offset) {
  int st = 0;
  bom *b = get(bomid, &st);
  return b ? b->text(offset) : nullptr;
}

int dml__bom_add_header(int bomid, const char *name, int, int, const char *revision, int, int) {
  BOM_OR_RETURN(b, bomid);
  // Names longer than 64 characters are cut to fit the field and stay terminated.
  std::snprintf(b->pub.name, sizeof b->pub.name, "%s", name ? name : "");
  b->revision = b->add_text(revision);
  b->publish();
  return 0;
}

// Duplicates are accepted: a designator added twice gets two entries, and dml__bom_find_rd reports
// the first.
int dml__bom_add_rd_cpn(int bomid, const char *rd, const char *, int, const char *cpn, const char *, int,
                        int no_pop) {
  if (!rd || !*rd) return DML_ERR_ARG;
  BOM_OR_RETURN(b, bomid);
  dml_bom_rd_struc r{};
  r.name = b->add_text(rd);
  r.cpn = b->add_text(cpn);
  r.no_pop = no_pop ? 1 : 0;
  b->rds.push_back(r);
  b->publish();
  return 0;
}

int dml__bom_add_cp(int bomid, const char *cpn, const char *, int, const char *pkg, const char *, int,
                    const char *ipn, const char *, int, const char *const *descs, int, int, int num_descs,
                    double quantity, int, int, int) {
  if (num_descs < 0 || (num_descs > 0 && !descs)) return DML_ERR_ARG;
  BOM_OR_RETURN(b, bomid);
  dml_bom_cp_struc c{};
  c.cpn = b->add_text(cpn);
  c.pkg = b->add_text(pkg);
  c.ipn = b->add_text(ipn);
  c.quantity = quantity;
  std::vector<int> d;
  // An empty or null description still takes a place as -1, so num_descs stays as the caller gave
  // it.
  for (int i = 0; i < num_descs; i++) d.push_back(b->add_text(descs[i] ? descs[i] : ""));
  b->cps.push_back(c);
  // cp_descs must grow together with cps before publishing, because publish reads both with the
  // same index.
  b->cp_descs.push_back(std::move(d));
  b->publish();
  return 0;
}

int dml__bom_count_rd_cpn(int bomid, const char *cpn, int *count) {
  if (!count) return DML_ERR_ARG;
  *count = 0;
  BOM_OR_RETURN(b, bomid);
  for (const auto &r : b->rds)
    if (same(b, r.cpn, cpn)) (*count)++;
  return 0;
}

int dml__bom_query_rd_cpn(int bomid, const char *cpn, int **indexes, int *count, int /*flag*/) {
  if (!indexes || !count) return DML_ERR_ARG;
  *indexes = nullptr;
  *count = 0;
  BOM_OR_RETURN(b, bomid);
  std::vector<int> v;
  for (size_t i = 0; i < b->rds.size(); i++)
    if (same(b, b->rds[i].cpn, cpn)) v.push_back(static_cast<int>(i));
  // No match is a success with a null array and a count of 0.
  if (v.empty()) return 0;
  auto *out = static_cast<int *>(gen__mem_malloc(v.size() * sizeof(int), 1, __FILE__, __LINE__));
  std::memcpy(out, v.data(), v.size() * sizeof(int));
  *indexes = out;
  *count = static_cast<int>(v.size());
  return 0;
}

int dml__bom_find_rd(int bomid, const char *rd, int *entry, int *part) {
  if (!rd || !entry) return DML_ERR_ARG;
  *entry = -1;
  if (part) *part = -1;
  BOM_OR_RETURN(b, bomid);
  for (size_t i = 0; i < b->rds.size(); i++)
    if (same(b, b->rds[i].name, rd)) {
      *entry = static_cast<int>(i);
      break;
    }
  // An absent designator returns 0 with both outputs at -1; the part lookup runs only for a found
  // entry.
  if (*entry >= 0 && part) return dml__bom_find_cp(bomid, *entry, part);
  return 0;
}

int dml__bom_find_cp(int bomid, int entry, int *part) {
  if (!part) return DML_ERR_ARG;
  *part = -1;
  BOM_OR_RETURN(b, bomid);
  if (entry < 0 || entry >= static_cast<int>(b->rds.size())) return DML_ERR_EDA_NUM;
  // The number is resolved to text because the designator and the item each hold their own pool
  // copy, so equal numbers have different offsets.
  const char *cpn = b->text(b->rds[static_cast<size_t>(entry)].cpn);
  for (size_t i = 0; i < b->cps.size(); i++)
    if (same(b, b->cps[i].cpn, cpn)) {
      *part = static_cast<int>(i);
      break;
    }
  return 0;
}

} // extern "C"
