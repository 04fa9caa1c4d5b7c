// Saving and loading EDA data, netlists and BOMs with the job: one table per
// payload kind ("eda_data", "eda_netlist", "eda_bom"), one encoded record per
// entity. EDA data is read on first use (a load leaves a stand-in that names
// its row), and a save that updates the file leaves the rows of EDA data not
// read since. The EDA record codec is in dml_eda_codec.cpp.
#include <cstring>

#include "dml/dml_sql.h"
#include "gen/gen.h"

#include "dml/dml_bom_model.h"
#include "dml/dml_int.h"
#include "dml/dml_eda_codec.h"
#include "dml/dml_eda_model.h"
#include "dml/dml_net_model.h"

using dml_eda_codec::reader;
using dml_eda_codec::writer;

namespace dml_eda_model {
// Where the record of EDA data still in the job file lies, and the entities
// its keys name (the keys of that file).
struct saved_record {
  std::shared_ptr<sqlite3> db;
  // The rowid is how read_saved finds the blob again; the key is the entity's key in that file,
  // which row_current compares before it leaves a row in place.
  long long rowid = 0, key = 0;
  size_t bytes = 0;
  std::shared_ptr<const std::unordered_map<long long, int>> ids;
  // Mutable because read_saved holds the record as const. Once set, it makes later reads fail with
  // the same text without going to the file again.
  mutable std::string damage;   // why it cannot be read, once it was tried
};
} // namespace dml_eda_model

namespace {
// Each record begins with its version, and the decoders refuse a value other than this one, so a
// change to the layout of a record needs a new number here.
const int32_t net_codec_version = 1;
const int32_t bom_codec_version = 1;

// Ids are written as persistent keys because a later load may number the entities differently. An
// id of 0 or below becomes key 0, which id_of turns back into -1.
long long key_of(int id) { return id > 0 ? dml_persist_key(id) : 0; }
int id_of(long long key) {
  if (key == 0) return -1;
  int id = dml_persist_id(key);
  return id > 0 ? id : -1;
}

// The order of the fields is the format: get_point lists the same eleven in the same order, and
// the layer follows as a 64-bit key. Change both together, and point_bytes with them.
void put_point(writer &w, const net_point &p) {
  for (int v : {p.x, p.y, p.feat_num, p.side, p.radius, p.width, p.height, p.flags, p.dx, p.dy, p.reserved})
    w.i32(v);
  w.i64(key_of(p.lyr_id));
}
net_point get_point(reader &r) {
  net_point p{};
  int *f[] = {&p.x, &p.y, &p.feat_num, &p.side, &p.radius, &p.width, &p.height, &p.flags, &p.dx, &p.dy, &p.reserved};
  for (int *v : f) *v = r.i32();
  p.lyr_id = id_of(r.i64());
  return p;
}
// Size of one encoded point: eleven 4-byte integers and an 8-byte key, 52 bytes. The decoder hands
// it to r.count for both point lists.
constexpr size_t point_bytes = 11 * 4 + 8;

void encode_net(const dml_net_model::netlist &n, writer &w) {
  w.i32(net_codec_version);
  w.i32(n.active);
  w.i32(n.set);
  // A netlist that is not set is written with a count of 0 and no nets, whatever n.nets holds, so
  // the decoder can read a count in either case.
  w.i32(n.set ? static_cast<int32_t>(n.nets.size()) : 0);
  if (n.set)
    for (const auto &net : n.nets) {
      w.str(net.name);
      w.i32(static_cast<int32_t>(net.points.size()));
      for (const auto &p : net.points) put_point(w, p);
    }
  w.i32(static_cast<int32_t>(n.tools.size()));
  for (const auto &t : n.tools) {
    w.i32(t.drill);
    w.i32(t.finish);
    w.i32(t.plated);
  }
  w.i32(static_cast<int32_t>(n.tooling.size()));
  for (const auto &p : n.tooling) put_point(w, p);
  w.i32(n.ext_set);
  w.i64(key_of(n.ext[0]));
  w.i64(key_of(n.ext[1]));
}

// Reads the fields in the order encode_net wrote them and appends to the vectors of n, so n must
// come in empty. The loops stop as soon as the reader goes bad.
int decode_net(reader &r, dml_net_model::netlist &n) {
  if (r.i32() != net_codec_version) return DML_ERR_IO;
  n.active = r.i32();
  n.set = r.i32();
  int nn = r.count(8);
  for (int i = 0; i < nn && !r.bad; i++) {
    dml_net_model::netlist_net net;
    net.name = r.str();
    int np = r.count(point_bytes);
    for (int k = 0; k < np && !r.bad; k++) net.points.push_back(get_point(r));
    n.nets.push_back(std::move(net));
  }
  // 12 bytes are one tool: three 4-byte integers.
  int nt = r.count(12);
  for (int i = 0; i < nt && !r.bad; i++) {
    dml_net_tool_struc t{};
    t.drill = r.i32();
    t.finish = r.i32();
    t.plated = r.i32();
    n.tools.push_back(t);
  }
  int ntl = r.count(point_bytes);
  for (int i = 0; i < ntl && !r.bad; i++) n.tooling.push_back(get_point(r));
  n.ext_set = r.i32();
  n.ext[0] = id_of(r.i64());
  n.ext[1] = id_of(r.i64());
  // Bytes left over are damage just as a short record is: the reader must end exactly at the end
  // of the blob.
  return r.bad || r.at != r.n ? DML_ERR_IO : 0;
}

void encode_bom(const dml_bom_model::bom &b, writer &w) {
  w.i32(bom_codec_version);
  w.str(b.pub.name);
  w.str(b.pool);
  w.i32(b.revision);
  w.i32(static_cast<int32_t>(b.cps.size()));
  // cps and cp_descs run in parallel: the descriptions at index i belong to the part at index i,
  // and are written right behind it with their own count.
  for (size_t i = 0; i < b.cps.size(); i++) {
    const auto &c = b.cps[i];
    w.i32(c.cpn);
    w.i32(c.pkg);
    w.i32(c.ipn);
    w.f64(c.quantity);
    w.i32(static_cast<int32_t>(b.cp_descs[i].size()));
    for (int d : b.cp_descs[i]) w.i32(d);
  }
  w.i32(static_cast<int32_t>(b.rds.size()));
  for (const auto &rd : b.rds) {
    w.i32(rd.name);
    w.i32(rd.cpn);
    w.u8(rd.no_pop);
  }
}

int decode_bom(reader &r, dml_bom_model::bom &b) {
  if (r.i32() != bom_codec_version) return DML_ERR_IO;
  std::string name = r.str();
  // The name goes into a fixed array; a longer one is cut to fit and still terminated.
  std::snprintf(b.pub.name, sizeof b.pub.name, "%s", name.c_str());
  b.pool = r.str();
  // The pool has to end in a zero byte, so that a C string begun anywhere inside it also ends
  // inside it.
  if (b.pool.empty() || b.pool.back() != '\0') return DML_ERR_IO;
  b.revision = r.i32();
  // 24 bytes are the least a part can take: three integers (12), the quantity (8) and the count of
  // its descriptions (4). An rd below takes 9: two integers and a byte.
  int nc = r.count(24);
  for (int i = 0; i < nc && !r.bad; i++) {
    dml_bom_cp_struc c{};
    c.cpn = r.i32();
    c.pkg = r.i32();
    c.ipn = r.i32();
    c.quantity = r.f64();
    std::vector<int> d;
    int nd = r.count(4);
    for (int k = 0; k < nd; k++) d.push_back(r.i32());
    b.cps.push_back(c);
    b.cp_descs.push_back(std::move(d));
  }
  int nr = r.count(9);
  for (int i = 0; i < nr && !r.bad; i++) {
    dml_bom_rd_struc rd{};
    rd.name = r.i32();
    rd.cpn = r.i32();
    rd.no_pop = static_cast<unsigned char>(r.u8());
    b.rds.push_back(rd);
  }
  if (r.bad || r.at != r.n) return DML_ERR_IO;
  // Published only after the whole record has been read and its length checked.
  b.publish();
  return 0;
}

// Every entity of type under the steps of job.
template <class F> void each_in_job(int job, int type, F fn) {
  // Both loops walk the live child lists, so fn must not add or remove children of the job or its
  // steps.
  for (int s : dml_table[job].children) {
    if (!dml_id_ok(s, DML_ENT_TYPE_STP)) continue;
    for (int c : dml_table[s].children)
      if (dml_id_ok(c, type)) fn(c);
  }
}

// Adds rows and removes none. For eda_data the caller must first delete the rows being replaced,
// as a second row for one entity makes the next load fail.
int write_rows(sqlite3 *db, const char *table, const std::vector<std::pair<long long, std::string>> &rows) {
  std::string sql = std::string("CREATE TABLE IF NOT EXISTS ") + table + "(ent INTEGER, data BLOB)";
  if (int s = dml_sql::exec(db, sql.c_str())) return s;
  sql = std::string("INSERT INTO ") + table + " VALUES(?,?)";
  dml_sql::stmt st(db, sql.c_str());
  int status = st.status();
  for (const auto &row : rows) {
    if (status) break;
    status = st.bind(1, row.first).bind_blob(2, row.second.data(), row.second.size(), true).done();
  }
  return status;
}

// Calls fn(id, reader) for each row of table whose entity exists; a missing
// table (a job saved before it was kept) is no error, a second row for one
// entity is a damaged file.
template <class F> int read_rows(sqlite3 *db, const char *table, int type, F fn) {
  bool present = false;
  if (int s = dml_sql::has_table(db, table, &present)) return s;
  if (!present) return 0;
  std::string sql = std::string("SELECT ent, data FROM ") + table;
  dml_sql::stmt st(db, sql.c_str());
  dml_sql::row_ids rows(table, type);
  return st.each([&] {
    int id = 0;
    if (int s = rows.take(st.i64(0), &id)) return s;
    int size = 0;
    const void *data = st.blob(1, &size);
    reader r(data, static_cast<size_t>(size > 0 ? size : 0));
    return fn(id, r);
  });
}

// Whether the row of EDA data in the file being updated (db) is still what
// the entity holds: a stand-in of this file under this entity's key.
bool row_current(sqlite3 *db, int id, const dml_eda_model::eda_data *e) {
  if (!dml_persist_updating() || !e || !e->saved || !e->saved->db || e->saved->key != dml_persist_key(id)) return false;
  const char *mine = sqlite3_db_filename(e->saved->db.get(), "main"), *target = sqlite3_db_filename(db, "main");
  return mine && target && std::strcmp(mine, target) == 0;
}

// eda_save depends on this: when a file is updated it does not write the rows it lists in keep, so
// they must still be in the table.
const int eda_kept = dml_persist_keep_table("eda_data");

// Encodes everything in memory before it touches the database, so EDA data that cannot be read
// fails the save while the three tables are still as they were.
int eda_save(sqlite3 *db, int job) {
  std::vector<std::pair<long long, std::string>> eda_rows, net_rows, bom_rows;
  std::string keep;
  int failed = 0;
  each_in_job(job, DML_ENT_TYPE_EDA, [&](int id) {
    // each_in_job cannot be stopped halfway, so after a failure the remaining entities are passed
    // over here.
    if (failed) return;
    if (row_current(db, id, dml_eda_model::peek(id))) {
      // Builds the list for the DELETE below: keys 12 and 15 give "12,15".
      keep += (keep.empty() ? "" : ",") + std::to_string(dml_persist_key(id));
      return;
    }
    if (dml_eda_model::peek(id) && !dml_eda_model::find(id)) {   // its saved record cannot be read
      failed = DML_ERR_IO;
      return;
    }
    if (auto *e = dml_eda_model::find(id)) {
      writer w;
      dml_eda_model::encode(*e, w, key_of);
      eda_rows.emplace_back(dml_persist_key(id), std::move(w.out));
    }
  });
  if (failed) return failed;
  each_in_job(job, DML_ENT_TYPE_NET, [&](int id) {
    if (auto *n = dml_net_model::find(id)) {
      writer w;
      encode_net(*n, w);
      net_rows.emplace_back(dml_persist_key(id), std::move(w.out));
    }
  });
  each_in_job(job, DML_ENT_TYPE_BOM, [&](int id) {
    if (auto *b = dml_bom_model::find(id)) {
      writer w;
      encode_bom(*b, w);
      bom_rows.emplace_back(dml_persist_key(id), std::move(w.out));
    }
  });
  // Made even when there is nothing to insert, since the DELETE below would fail on a missing
  // table.
  if (int s = dml_sql::exec(db, "CREATE TABLE IF NOT EXISTS eda_data(ent INTEGER, data BLOB);")) return s;
  // Drops the rows of entities that are gone and of those about to be written again. With nothing
  // to keep the list is empty, which SQLite accepts, and every row goes.
  if (dml_persist_updating())
    if (int s = dml_sql::exec(db, ("DELETE FROM eda_data WHERE ent NOT IN (" + keep + ");").c_str())) return s;
  if (int s = write_rows(db, "eda_data", eda_rows)) return s;
  if (int s = write_rows(db, "eda_netlist", net_rows)) return s;
  return write_rows(db, "eda_bom", bom_rows);
}

int eda_load(sqlite3 *db, int /*job*/) {
  // EDA data: a stand-in per row, read on first use
  bool present = false;
  if (int s = dml_sql::has_table(db, "eda_data", &present)) return s;
  if (present) {
    std::shared_ptr<sqlite3> file = dml_sql::load_connection();
    auto ids = dml_persist_id_map();
    if (!file || !ids) return dml_fail(DML_ERR_INTERNAL, "EDA data loaded outside a job load");
    // Asks for the length of each blob and not for the blob, so the load does not bring the EDA
    // records themselves into memory.
    dml_sql::stmt st(db, "SELECT rowid, ent, length(data) FROM eda_data");
    dml_sql::row_ids rows("eda_data", DML_ENT_TYPE_EDA);   // a dangling or doubled row is a damaged job
    if (int s = st.each([&] {
          int id = 0;
          if (int r = rows.take(st.i64(1), &id)) return r;
          if (st.i64(2) < 0 || st.i64(2) > INT32_MAX) return dml_fail(DML_ERR_IO, "damaged job database: EDA data");
          auto rec = std::make_shared<dml_eda_model::saved_record>();
          rec->db = file;
          rec->rowid = st.i64(0);
          rec->key = st.i64(1);
          rec->bytes = static_cast<size_t>(st.i64(2));
          rec->ids = ids;
          auto *e = new dml_eda_model::eda_data();
          e->saved = std::move(rec);
          dml_eda_model::attach(id, e);
          return 0;
        }))
      return s;
  }
  int s = 0;
  s = read_rows(db, "eda_netlist", DML_ENT_TYPE_NET, [](int id, reader &r) {
    int st = 0;
    dml_net_model::netlist *n = dml_net_model::get(id, &st);
    if (!n) return st;
    // The key is not part of the record, so it is carried over the reset. The reset itself is
    // needed because decode_net appends to what is there.
    int key = n->key;
    *n = dml_net_model::netlist{};
    n->key = key;
    return decode_net(r, *n);
  });
  if (s) return s;
  return read_rows(db, "eda_bom", DML_ENT_TYPE_BOM, [](int id, reader &r) {
    int st = 0;
    dml_bom_model::bom *b = dml_bom_model::get(id, &st);
    if (!b) return st;
    *b = dml_bom_model::bom{};
    // The id is not in the record either and has to be put back after the reset.
    b->pub.id = id;
    return decode_bom(r, *b);
  });
}

const int eda_persist_reg = dml_persist_register("eda", eda_save, eda_load);

// The keys of the record being read, and their entities.
const std::unordered_map<long long, int> *reading_ids = nullptr;
// Unlike id_of, looks the key up in the map of the record's own file. A key that is not in the
// map, or whose entity has been deleted since the load, gives -1.
int id_of_saved(long long key) {
  if (key == 0 || !reading_ids) return -1;
  auto it = reading_ids->find(key);
  return it != reading_ids->end() && dml_id_ok(it->second) ? it->second : -1;
}
} // namespace

namespace dml_eda_model {
eda_data *read_saved(int edaid) {
  eda_data *stand_in = peek(edaid);
  if (!stand_in || !stand_in->saved) return stand_in;
  const saved_record &rec = *stand_in->saved;
  if (!rec.damage.empty()) {
    dml_fail(DML_ERR_IO, "%s", rec.damage.c_str());
    return nullptr;
  }
  std::string bytes(rec.bytes, '\0');
  int status = dml_sql::read_blob(rec.db.get(), "eda_data", "data", rec.rowid, bytes.data(), bytes.size());
  auto *e = new eda_data();
  if (!status) {
    reader r(bytes.data(), bytes.size());
    // id_of_saved receives nothing but a key, so the map reaches it through this variable. It is
    // set for the one decode and cleared right after, so two reads must not overlap.
    reading_ids = rec.ids.get();
    status = decode(r, *e, id_of_saved);
    reading_ids = nullptr;
    if (status) dml_fail(status, "damaged job database: EDA data");
  }
  if (status) {
    delete e;
    int job = dml_ent_job(edaid);
    rec.damage = std::string(dml_last_error()) + " (EDA data of step " + dml_table[dml_table[edaid].parent].name +
                 " of job " + (job > 0 ? dml_table[job].name : "?") + ")";
    gen__log_write_severity("ERROR", "%s\n", rec.damage.c_str());
    dml_fail(DML_ERR_IO, "%s", rec.damage.c_str());
    return nullptr;
  }
  // stand_in and rec are dangling after this call, so whatever is needed from them must be taken
  // before it.
  attach(edaid, e);   // frees the stand-in
  mark_loaded(edaid);
  return e;
}
} // namespace dml_eda_model
