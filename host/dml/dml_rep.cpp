// Result reports of the job database: entities of type 26 ("report") under a
// step, each a name, a severity and categories of items (severity, text, user
// data, layer, box), reached through dml__rep_get, with their persistence.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dml/dml_int.h"
#include "dml/dml_sql.h"
#include "gen/gen.h"

namespace {
// The defaults describe an item without a place: layer -1 stands for no layer, and the box is all
// zeros when the caller passes none.
struct item {
  int severity = DML_REP_INFO;
  std::string text, udata;
  int layer = -1;
  int box[4] = {0, 0, 0, 0};
};
// pub holds the C view of items. It is rebuilt by publish and is out of date after any change to
// items until the next publish.
struct category {
  std::string name;
  std::vector<item> items;
  std::vector<dml_rep_item_struc> pub;
};
// The strings and vectors own the data; pub, pub_cats and the pub of each category only point into
// them.
struct rep_rec {
  std::string name;
  int severity = DML_REP_INFO;
  std::vector<category> cats;
  std::vector<dml_rep_cat_struc> pub_cats;
  dml_rep_struc pub{};
  // Rebuilds the C view from nothing on each call. The pointers it hands out lead into the strings
  // and vectors of this record, so adding items or categories, changing the header or publishing
  // again can leave them dangling.
  void publish() {
    pub_cats.clear();
    for (auto &c : cats) {
      c.pub.clear();
      for (const auto &i : c.items) {
        dml_rep_item_struc p{};
        p.severity = i.severity;
        p.text = i.text.c_str();
        p.udata = i.udata.c_str();
        // A layer may have been deleted since the item was added; readers then see -1 and not a
        // stale id.
        p.layer = dml_id_ok(i.layer, DML_ENT_TYPE_LYR) ? i.layer : -1;
        std::memcpy(p.box, i.box, sizeof p.box);
        c.pub.push_back(p);
      }
      // The address of the item array is taken after its last push_back, since growing the vector
      // would move it. The same holds for pub_cats, whose address is taken after the loop.
      pub_cats.push_back({c.name.c_str(), static_cast<int>(c.pub.size()), c.pub.empty() ? nullptr : c.pub.data()});
    }
    pub.name = name.c_str();
    pub.severity = severity;
    pub.num_cats = static_cast<int>(pub_cats.size());
    pub.cats = pub_cats.empty() ? nullptr : pub_cats.data();
  }
};
dml_payload<rep_rec> rep_slot("rep");

// Checks the entity type before touching the payload, so the id of a step or layer gives
// DML_ERR_ID and no record.
rep_rec *get(int report, int *status) {
  if (!dml_id_ok(report, DML_ENT_TYPE_REPORT)) {
    *status = DML_ERR_ID;
    return nullptr;
  }
  *status = 0;
  return rep_slot.get(report);
}

void changed(int report) { dml_scalar_set(dml_ent_job(report), "changed", 1); }
} // namespace

extern "C" {

// The structure returned belongs to the report and must not be freed. Callers should fetch it
// again after any call that changes the report.
int dml__rep_get(int report, dml_rep_struc **out) {
  if (!out) return DML_ERR_ARG;
  *out = nullptr;
  int st = 0;
  rep_rec *r = get(report, &st);
  if (!r) return st;
  r->publish();
  *out = &r->pub;
  return 0;
}

int dml__rep_set_header(int report, const char *name, int severity) {
  int st = 0;
  rep_rec *r = get(report, &st);
  if (!r) return st;
  r->name = name ? name : "";
  r->severity = severity;
  changed(report);
  return 0;
}

// The index handed back is the zero-based position in cats, the same number dml__rep_add_item
// expects as cat. Names are not compared, so two categories may share one.
int dml__rep_add_category(int report, const char *name, int *index) {
  int st = 0;
  rep_rec *r = get(report, &st);
  if (!r) return st;
  r->cats.push_back({name ? name : "", {}, {}});
  if (index) *index = static_cast<int>(r->cats.size()) - 1;
  changed(report);
  return 0;
}

int dml__rep_add_item(int report, int cat, int severity, const char *text, const char *udata, int layer,
                      const int box[4]) {
  int st = 0;
  rep_rec *r = get(report, &st);
  if (!r) return st;
  // The message counts from one: with three categories, cat 3 is out of range and reported as "no
  // category 4".
  if (cat < 0 || cat >= static_cast<int>(r->cats.size())) return dml_fail(DML_ERR_ARG, "no category %d", cat + 1);
  // Tested before the item is built, so a bad layer leaves the category and the changed flag
  // untouched.
  if (layer != -1 && !dml_id_ok(layer, DML_ENT_TYPE_LYR)) return DML_ERR_ID;
  item i;
  i.severity = severity;
  i.text = text ? text : "";
  i.udata = udata ? udata : "";
  i.layer = layer;
  if (box) std::memcpy(i.box, box, sizeof i.box);
  r->cats[static_cast<size_t>(cat)].items.push_back(std::move(i));
  changed(report);
  return 0;
}

} // extern "C"

// ---- persistence: the header, the categories and the items ---------------------------------
namespace {
// Expects a database without these two tables, since CREATE TABLE fails on an existing one. They
// must be created before the statements below are prepared, because SQLite resolves table names at
// that point.
int rep_save(sqlite3 *db, int job) {
  if (int s = dml_sql::exec(db, "CREATE TABLE rep_head(ent INTEGER, name TEXT, severity INTEGER);"
                                "CREATE TABLE rep_item(ent INTEGER, cat INTEGER, cat_name TEXT, seq INTEGER, "
                                "severity INTEGER, text TEXT, udata TEXT, layer INTEGER, xmin INTEGER, "
                                "ymin INTEGER, xmax INTEGER, ymax INTEGER);"))
    return s;
  dml_sql::stmt head(db, "INSERT INTO rep_head VALUES(?,?,?)");
  dml_sql::stmt it(db, "INSERT INTO rep_item VALUES(?,?,?,?,?,?,?,?,?,?,?,?)");
  int status = head.status() ? head.status() : it.status();
  // A std::function, because the lambda has to call itself by name to descend the entity tree.
  std::function<void(int)> walk = [&](int id) {
    // An entity with persist key 0 is skipped together with everything below it. After the first
    // error the remaining calls return at once, so status keeps that error.
    if (status || !dml_persist_key(id)) return;
    if (rep_rec *r = rep_slot.find(id)) {
      long long key = dml_persist_key(id);
      status = head.bind(1, key).bind_text(2, r->name.c_str()).bind(3, r->severity).done();
      for (size_t c = 0; c < r->cats.size() && !status; c++) {
        const category &cat = r->cats[c];
        // A category without items is kept as a row of sequence -1.
        if (cat.items.empty())
          status = it.bind(1, key).bind(2, static_cast<int>(c)).bind_text(3, cat.name.c_str()).bind(4, -1)
                       .bind(5, 0).bind_text(6, "").bind_text(7, "").bind(8, 0LL).bind(9, 0).bind(10, 0)
                       .bind(11, 0).bind(12, 0).done();
        for (size_t i = 0; i < cat.items.size() && !status; i++) {
          const item &m = cat.items[i];
          // Layers are stored by persist key, with 0 for no layer or one that no longer exists;
          // rep_load turns 0 back into -1.
          long long lkey = dml_id_ok(m.layer, DML_ENT_TYPE_LYR) ? dml_persist_key(m.layer) : 0;
          status = it.bind(1, key).bind(2, static_cast<int>(c)).bind_text(3, cat.name.c_str())
                       .bind(4, static_cast<int>(i)).bind(5, m.severity).bind_text(6, m.text.c_str())
                       .bind_text(7, m.udata.c_str()).bind(8, lkey).bind(9, m.box[0]).bind(10, m.box[1])
                       .bind(11, m.box[2]).bind(12, m.box[3]).done();
        }
      }
    }
    for (int c : dml_table[id].children) walk(c);
  };
  walk(job);
  return status;
}

int rep_load(sqlite3 *db, int) {
  bool present = false;
  // A database without the table is accepted as a job without reports.
  if (int s = dml_sql::has_table(db, "rep_head", &present)) return s;
  if (!present) return 0;
  dml_sql::stmt head(db, "SELECT ent, name, severity FROM rep_head");
  // Two separate checkers, since a report appears once in rep_head and again for each of its rows
  // in rep_item.
  dml_sql::row_ids heads("rep_head", DML_ENT_TYPE_REPORT), items("rep_item", DML_ENT_TYPE_REPORT);
  if (int s = head.each([&] {
        int id = 0;
        if (int s2 = heads.take(head.i64(0), &id)) return s2;
        rep_rec *r = rep_slot.get(id);
        r->name = head.text(1);
        r->severity = head.i32(2);
        return 0;
      }))
    return s;
  // The sort order is needed by the category check below, and it puts a category's -1 row ahead of
  // any items.
  dml_sql::stmt it(db, "SELECT ent, cat, cat_name, seq, severity, text, udata, layer, xmin, ymin, xmax, ymax "
                       "FROM rep_item ORDER BY ent, cat, seq");
  return it.each([&] {
    int id = 0;
    // Category and sequence are packed into one number so that a repeated pair is caught: category
    // 1, sequence 2 becomes 4294967298.
    if (int s = items.take(it.i64(0), it.i64(1) * (1LL << 32) + it.i64(3), &id)) return s;
    rep_rec *r = rep_slot.get(id);
    int c = it.i32(1);
    if (c < 0) return 0;
    // Every category has a row, so in category order each row names the
    // current category or the next one.
    if (c > static_cast<int>(r->cats.size()))
      return dml_fail(DML_ERR_IO, "damaged job database: report category %d", c + 1);
    // With two categories loaded, c = 1 continues the second, c = 2 opens a third and c = 3 has
    // already been refused as a gap.
    if (c == static_cast<int>(r->cats.size())) r->cats.push_back({});
    category &cat = r->cats[static_cast<size_t>(c)];
    cat.name = it.text(2);
    // The placeholder row of an empty category has now created and named it; there is no item to
    // read.
    if (it.i32(3) < 0) return 0;
    item m;
    m.severity = it.i32(4);
    m.text = it.text(5);
    m.udata = it.text(6);
    long long lkey = it.i64(7);
    // The stored key is translated to the id the layer has in this session. A key that yields 0 is
    // treated like no layer, so the item itself is kept.
    m.layer = lkey ? dml_persist_id(lkey) : -1;
    if (!m.layer) m.layer = -1;
    for (int k = 0; k < 4; k++) m.box[k] = it.i32(8 + k);
    cat.items.push_back(std::move(m));
    return 0;
  });
}
// The initialiser runs before main and enters both functions under "rep"; the constant exists for
// that side effect.
const int rep_persist_reg = dml_persist_register("rep", rep_save, rep_load);
} // namespace
