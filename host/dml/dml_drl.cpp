// Drill tool sets of drill and rout layers: the tools with their sizes,
// tolerances and hole counts, the board thickness and the user text.
// Tools wheels are in dml_whl.cpp.
#include <cstring>
#include <functional>

#include "dml/dml_int.h"
#include "gen/gen.h"

namespace {
// One record per layer, kept in drl_slot; a layer that has none counts as a layer without tools,
// not as an error.
struct drl_rec {
  int thickness = 0;
  std::string user;
  std::vector<drl_tool> tools;
};
dml_payload<drl_rec> drl_slot("drl");
// Null until dml_drl_set_counter has been called; until then the stored hole counts are returned
// as they are.
int (*hole_counter)(int layer, int tool_num, int *holes) = nullptr;
} // namespace

void dml_drl_set_counter(int (*count)(int layer, int tool_num, int *holes)) { hole_counter = count; }

extern "C" {

// Returns a copy: the tool array is allocated here and the caller releases it with
// dml__drl_tools_free_struc. The struct is cleared first, so an early return leaves no stray
// pointer, and a layer without a record gives zeros with status 0.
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
  // Mode 1 replaces the stored counts in the copy with freshly counted ones; the record keeps its
  // own.
  if (mode == 1 && hole_counter)
    for (int i = 0; i < tools->num_tools; i++) {
      int holes = 0;
      if (int s = hole_counter(layer, tools->tools[i].num, &holes)) {
        // The array is released before the error return, so a failed call leaves the caller
        // nothing to free.
        dml__drl_tools_free_struc(tools);
        return s;
      }
      tools->tools[i].count = holes;
    }
  return 0;
}

// A negative index replaces the whole record; otherwise tools->tools[index] alone is stored, and
// thickness and user text stay. The arguments are checked before the record is fetched, so a bad
// call changes nothing.
int dml__drl_tools_exec(int layer, int index, const drl_tools *tools) {
  if (!tools) return DML_ERR_ARG;
  if (!dml_id_ok(layer, DML_ENT_TYPE_LYR)) return DML_ERR_ID;
  if (tools->num_tools < 0 || (tools->num_tools > 0 && !tools->tools)) return DML_ERR_ARG;
  if (index >= tools->num_tools) return DML_ERR_ARG;
  drl_rec *r = drl_slot.get(layer);
  if (index < 0) {
    r->thickness = tools->thickness;
    // strnlen bounds the copy in case the field is full and has no terminator.
    r->user.assign(tools->user, strnlen(tools->user, sizeof tools->user));
    r->tools.assign(tools->tools, tools->tools + tools->num_tools);
  } else {
    drl_tool t = tools->tools[index];
    bool replaced = false;
    // Tools are matched by number, not by position: a known number is overwritten in place, a new
    // one goes to the end.
    for (auto &o : r->tools)
      if (o.num == t.num) { o = t; replaced = true; }
    if (!replaced) r->tools.push_back(t);
  }
  // bit comes from the caller and is later bound as a C string by drl_save, so it is terminated
  // here.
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
#include "dml/dml_sql.h"

namespace {
int drl_save(sqlite3 *db, int job) {
  if (int s = dml_sql::exec(db,
                            "CREATE TABLE drl_set(lyr INTEGER, thickness INTEGER, user TEXT);"
                            "CREATE TABLE drl_tool(lyr INTEGER, idx INTEGER, num INTEGER, type INTEGER, type2 INTEGER,"
                            " min_tol INTEGER, max_tol INTEGER, bit TEXT, finish_size INTEGER, drill_size INTEGER,"
                            " count INTEGER);"))
    return s;
  dml_sql::stmt s1(db, "INSERT INTO drl_set VALUES(?,?,?)");
  dml_sql::stmt s2(db, "INSERT INTO drl_tool VALUES(?,?,?,?,?,?,?,?,?,?,?)");
  int status = s1.status() ? s1.status() : s2.status();
  std::function<void(int)> walk = [&](int id) {
    // An entity without a key is skipped together with its children; the status test ends the walk
    // after the first failure.
    if (status || !dml_persist_key(id)) return;
    if (drl_rec *r = drl_slot.find(id)) {
      long long key = dml_persist_key(id);
      status = s1.bind(1, key).bind(2, r->thickness).bind_text(3, r->user.c_str()).done();
      for (size_t i = 0; i < r->tools.size() && !status; i++) {
        const drl_tool &t = r->tools[i];
        // idx is the position in the vector, which drl_load needs to restore the order.
        s2.bind(1, key).bind(2, static_cast<int>(i));
        const int a[] = {t.num, t.type, t.type2, t.min_tol, t.max_tol};
        for (int k = 0; k < 5; k++) s2.bind(3 + k, a[k]);
        status = s2.bind_text(8, t.bit).bind(9, t.finish_size).bind(10, t.drill_size).bind(11, t.count).done();
      }
    }
    for (int c : dml_table[id].children) walk(c);
  };
  walk(job);
  return status;
}

int drl_load(sqlite3 *db, int) {
  dml_sql::stmt st(db, "SELECT lyr, thickness, user FROM drl_set");
  dml_sql::row_ids sets("drl_set", DML_ENT_TYPE_LYR), tools("drl_tool", DML_ENT_TYPE_LYR);
  if (int s = st.each([&] {
        int l = 0;
        if (int s2 = sets.take(st.i64(0), &l)) return s2;
        drl_rec *r = drl_slot.get(l);
        r->thickness = st.i32(1);
        r->user = st.text(2);
        return 0;
      }))
    return s;
  // The first query has filled thickness and user text; this one appends the tools, so the rows
  // must arrive in idx order.
  dml_sql::stmt tl(db, "SELECT lyr, num, type, type2, min_tol, max_tol, bit, finish_size, drill_size, count"
                       ", idx FROM drl_tool ORDER BY lyr, idx");
  return tl.each([&] {
    int l = 0;
    if (int s2 = tools.take(tl.i64(0), tl.i64(10), &l)) return s2;
    drl_tool t{};
    t.num = tl.i32(1);
    t.type = tl.i32(2);
    t.type2 = tl.i32(3);
    t.min_tol = tl.i32(4);
    t.max_tol = tl.i32(5);
    std::snprintf(t.bit, sizeof t.bit, "%s", tl.text(6).c_str());
    t.finish_size = tl.i32(7);
    t.drill_size = tl.i32(8);
    t.count = tl.i32(9);
    drl_slot.get(l)->tools.push_back(t);
    return 0;
  });
}
int drl_persist_reg = dml_persist_register("drl", drl_save, drl_load);
} // namespace
