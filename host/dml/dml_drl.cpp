// Drill tool sets of drill and rout layers: the tools with their sizes,
// tolerances and hole counts, the board thickness and the user text.
// Tools wheels are in dml_whl.cpp.
#include <cstring>
#include <functional>

#include "dml/dml_int.h"
#include "gen/gen.h"

namespace {
struct drl_rec {
  int thickness = 0;
  std::string user;
  std::vector<drl_tool> tools;
};
dml_payload<drl_rec> drl_slot("drl");
int (*hole_counter)(int layer, int tool_num, int *holes) = nullptr;
} // namespace

void dml_drl_set_counter(int (*count)(int layer, int tool_num, int *holes)) { hole_counter = count; }

extern "C" {

int dml__drl_tools_get(int layer, int mode, drl_tools *tools) {
  if (!tools) return DML_ERR_ARG;
  std::memset(tools, 0, sizeof *tools);
  if (!dml_id_ok(layer, DML_ENT_TYPE_LYR)) return DML_ERR_ID;
  drl_rec *r = drl_slot.find(layer);
  if (!r) return 0;
  tools->thickness = r->thickness;
  std::snprintf(tools->user, sizeof tools->user, "%s", r->user.c_str());
  if (r->tools.empty()) return 0;
  tools->tools = static_cast<drl_tool *>(gen__mem_calloc(r->tools.size(), sizeof(drl_tool), 1, __FILE__, __LINE__));
  if (!tools->tools) return DML_ERR_INTERNAL;
  std::memcpy(tools->tools, r->tools.data(), r->tools.size() * sizeof(drl_tool));
  tools->num_tools = static_cast<int>(r->tools.size());
  if (mode == 1 && hole_counter)
    for (int i = 0; i < tools->num_tools; i++) {
      int holes = 0;
      if (int s = hole_counter(layer, tools->tools[i].num, &holes)) {
        dml__drl_tools_free_struc(tools);
        return s;
      }
      tools->tools[i].count = holes;
    }
  return 0;
}

int dml__drl_tools_exec(int layer, int index, const drl_tools *tools) {
  if (!tools) return DML_ERR_ARG;
  if (!dml_id_ok(layer, DML_ENT_TYPE_LYR)) return DML_ERR_ID;
  if (tools->num_tools < 0 || (tools->num_tools > 0 && !tools->tools)) return DML_ERR_ARG;
  if (index >= tools->num_tools) return DML_ERR_ARG;
  drl_rec *r = drl_slot.get(layer);
  if (index < 0) {
    r->thickness = tools->thickness;
    r->user.assign(tools->user, strnlen(tools->user, sizeof tools->user));
    r->tools.assign(tools->tools, tools->tools + tools->num_tools);
  } else {
    drl_tool t = tools->tools[index];
    bool replaced = false;
    for (auto &o : r->tools)
      if (o.num == t.num) { o = t; replaced = true; }
    if (!replaced) r->tools.push_back(t);
  }
  for (auto &t : r->tools) t.bit[sizeof t.bit - 1] = '\0';
  dml_scalar_set(dml_ent_job(layer), "changed", 1);
  return 0;
}

int dml__drl_tools_free_struc(drl_tools *tools) {
  if (!tools) return DML_ERR_ARG;
  if (tools->tools) gen__mem_free(tools->tools, 1, __FILE__, __LINE__);
  tools->tools = nullptr;
  tools->num_tools = 0;
  return 0;
}

} // extern "C"

// ---- persistence -------------------------------------------------------------------
#include <sqlite3.h>

namespace {
int drl_save(sqlite3 *db, int job) {
  if (sqlite3_exec(db,
                   "CREATE TABLE drl_set(lyr INTEGER, thickness INTEGER, user TEXT);"
                   "CREATE TABLE drl_tool(lyr INTEGER, idx INTEGER, num INTEGER, type INTEGER, type2 INTEGER,"
                   " min_tol INTEGER, max_tol INTEGER, bit TEXT, finish_size INTEGER, drill_size INTEGER,"
                   " count INTEGER);",
                   nullptr, nullptr, nullptr) != SQLITE_OK)
    return DML_ERR_IO;
  sqlite3_stmt *s1 = nullptr, *s2 = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO drl_set VALUES(?,?,?)", -1, &s1, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO drl_tool VALUES(?,?,?,?,?,?,?,?,?,?,?)", -1, &s2, nullptr);
  int status = s1 && s2 ? 0 : DML_ERR_IO;
  std::function<void(int)> walk = [&](int id) {
    if (status || !dml_persist_key(id)) return;
    if (drl_rec *r = drl_slot.find(id)) {
      long long key = dml_persist_key(id);
      sqlite3_bind_int64(s1, 1, key);
      sqlite3_bind_int(s1, 2, r->thickness);
      sqlite3_bind_text(s1, 3, r->user.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(s1) != SQLITE_DONE) status = DML_ERR_IO;
      sqlite3_reset(s1);
      for (size_t i = 0; i < r->tools.size(); i++) {
        const drl_tool &t = r->tools[i];
        sqlite3_bind_int64(s2, 1, key);
        sqlite3_bind_int(s2, 2, static_cast<int>(i));
        const int a[] = {t.num, t.type, t.type2, t.min_tol, t.max_tol};
        for (int k = 0; k < 5; k++) sqlite3_bind_int(s2, 3 + k, a[k]);
        sqlite3_bind_text(s2, 8, t.bit, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(s2, 9, t.finish_size);
        sqlite3_bind_int(s2, 10, t.drill_size);
        sqlite3_bind_int(s2, 11, t.count);
        if (sqlite3_step(s2) != SQLITE_DONE) status = DML_ERR_IO;
        sqlite3_reset(s2);
      }
    }
    for (int c : dml_table[id].children) walk(c);
  };
  walk(job);
  sqlite3_finalize(s1);
  sqlite3_finalize(s2);
  return status;
}

int drl_load(sqlite3 *db, int) {
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT lyr, thickness, user FROM drl_set", -1, &st, nullptr) != SQLITE_OK) return DML_ERR_IO;
  while (sqlite3_step(st) == SQLITE_ROW) {
    int l = dml_persist_id(sqlite3_column_int64(st, 0));
    if (!dml_id_ok(l, DML_ENT_TYPE_LYR)) continue;
    drl_rec *r = drl_slot.get(l);
    r->thickness = sqlite3_column_int(st, 1);
    const unsigned char *u = sqlite3_column_text(st, 2);
    r->user = u ? reinterpret_cast<const char *>(u) : "";
  }
  sqlite3_finalize(st);
  if (sqlite3_prepare_v2(db, "SELECT lyr, num, type, type2, min_tol, max_tol, bit, finish_size, drill_size, count"
                             " FROM drl_tool ORDER BY lyr, idx", -1, &st, nullptr) != SQLITE_OK)
    return DML_ERR_IO;
  while (sqlite3_step(st) == SQLITE_ROW) {
    int l = dml_persist_id(sqlite3_column_int64(st, 0));
    if (!dml_id_ok(l, DML_ENT_TYPE_LYR)) continue;
    drl_tool t{};
    t.num = sqlite3_column_int(st, 1);
    t.type = sqlite3_column_int(st, 2);
    t.type2 = sqlite3_column_int(st, 3);
    t.min_tol = sqlite3_column_int(st, 4);
    t.max_tol = sqlite3_column_int(st, 5);
    const unsigned char *b = sqlite3_column_text(st, 6);
    std::snprintf(t.bit, sizeof t.bit, "%s", b ? reinterpret_cast<const char *>(b) : "");
    t.finish_size = sqlite3_column_int(st, 7);
    t.drill_size = sqlite3_column_int(st, 8);
    t.count = sqlite3_column_int(st, 9);
    drl_slot.get(l)->tools.push_back(t);
  }
  sqlite3_finalize(st);
  return 0;
}
int drl_persist_reg = dml_persist_register("drl", drl_save, drl_load);
} // namespace
