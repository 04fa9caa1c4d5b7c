// Persistence of features: each layer's packed records as one blob, its
// side data (contours, texts, free angles: a row per slot, or packed for a
// layer of many), feature attributes and their text pool (packed, one row per
// layer), the layer's pad count (read at the load, so that the count needs
// no records), and the symbol flags, in the job's SQLite file through the entity
// core's persistence sections. A load checks everything but the record bytes
// and the attributes, which a layer reads from the file on first use
// (read_saved); a save that updates the file leaves the rows of every layer
// not read since the load. The records themselves are in dml_f_store.cpp.
#include <cstdint>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dml/dml_feat_int.h"
#include "dml/dml_int.h"
#include "dml/dml_sql.h"
#include "gen/gen.h"

using namespace dmlf;

namespace {
// Symbol references of kind 2 are entity ids, which change between sessions:
// in the saved blob they are replaced by an index into the layer's table of
// symbol keys (one key per symbol used).
bool refers_lib_symbol(const frec &r) {
  return ((r.flags >> 4) & 3u) == DML_F_SYM_LIB && rec_type(r) != DML_F_TYPE_SURFACE && rec_type(r) != DML_F_TYPE_TEXT;
}

struct stmts {
  explicit stmts(sqlite3 *db)
      : lyr(db, "INSERT INTO feat_lyr(lyr, recs, syms, live) VALUES(?,?,?,?)"),
        ext(db, "INSERT INTO feat_ext VALUES(?,?,?,?,?,?,?,?,?,?,?,?)"),
        atp(db, "INSERT INTO feat_atp(lyr, atr, txt) VALUES(?,?,?)"), sym(db, "INSERT INTO feat_sym VALUES(?,?)"),
        part(db, "INSERT INTO feat_part VALUES(?,?,?)"), pack(db, "INSERT INTO feat_ext_pack VALUES(?,?,?)"),
        cnt(db, "INSERT OR REPLACE INTO feat_cnt(lyr, pads) VALUES(?,?)") {}
  int status() const {
    for (const dml_sql::stmt *s : {&lyr, &ext, &atp, &sym, &part, &pack, &cnt})
      if (s->status()) return s->status();
    return 0;
  }
  dml_sql::stmt lyr, ext, atp, sym, part, pack, cnt;
};

// Records of a large layer are saved in parts of this many, so that SQLite's
// copy of a row never holds more than one part of the store.
constexpr size_t PART_RECS = (16u << 20) / sizeof(frec);

// The records are written from the store's own memory: their symbol ids are
// turned into key indices for the insert and turned back before returning.
int save_records(stmts &st, int id, long long key, lstore &s) {
  std::vector<long long> symkeys;
  std::vector<int> symids;
  std::unordered_map<int, int> index_of;
  size_t done = 0;
  auto restore = [&] {
    for (size_t i = 0; i < done; i++)
      if (refers_lib_symbol(s.recs[i])) s.recs[i].sym = symids[static_cast<size_t>(s.recs[i].sym)];
  };
  for (; done < s.recs.size(); done++) {
    frec &r = s.recs[done];
    if (!refers_lib_symbol(r)) continue;
    auto [it, fresh] = index_of.try_emplace(r.sym, static_cast<int>(symids.size()));
    if (fresh) {
      long long k = dml_persist_key(r.sym);
      if (!k) {   // the symbol was deleted (or is not saved): the job cannot be written whole
        index_of.erase(it);
        restore();
        gen__log_write_severity("ERROR", "A feature of layer %s uses a symbol that is not saved with the job\n",
                                dml_table[id].name);
        return DML_ERR_INTERNAL;
      }
      symkeys.push_back(k);
      symids.push_back(r.sym);
    }
    r.sym = it->second;
  }
  // Bound in place; a large layer leaves recs NULL and has rows in feat_part.
  const size_t n = s.recs.size();
  const bool parts = n > PART_RECS;
  int status = st.lyr.bind(1, key)
                   .bind_blob(2, parts ? nullptr : s.recs.data(), parts ? 0 : n * sizeof(frec), true)
                   .bind_blob(3, symkeys.data(), symkeys.size() * sizeof(long long), true)
                   .bind(4, s.live)
                   .done();
  for (size_t i = 0, p = 0; parts && !status && i < n; i += PART_RECS, p++) {
    size_t m = std::min(PART_RECS, n - i);
    status = st.part.bind(1, key).bind(2, static_cast<int>(p)).bind_blob(3, s.recs.data() + i, m * sizeof(frec), true).done();
  }
  restore();
  return status;
}

// Side data of a layer of few slots: a row of feat_ext per slot.
int save_ext_rows(stmts &st, long long key, const lstore &s) {
  for (size_t i = 0; i < s.ext.size(); i++) {
    const fext &e = s.ext[i];
    st.ext.bind(1, key).bind(2, static_cast<int>(i)).bind(3, e.rotation);
    if (e.cont) st.ext.bind_blob(4, e.cont, static_cast<size_t>(e.cont->nrec) * sizeof(mat_cont_struc), true);
    else st.ext.bind_null(4);
    if (e.text) {
      const dml_f_text_struc &t = *e.text;
      st.ext.bind(5, dml_persist_key(t.font)).bind(6, t.lyr > 0 ? dml_persist_key(t.lyr) : 0LL);
      st.ext.bind(7, t.xsize).bind(8, t.ysize).bind(9, t.width_factor).bind(10, t.bar_type).bind(11, t.bar_flags);
      st.ext.bind_text(12, t.string ? t.string : "");
    } else {
      for (int k = 5; k <= 12; k++) st.ext.bind_null(k);
    }
    if (int rc = st.ext.done()) return rc;
  }
  return 0;
}

// Side data of a layer of many slots, packed into rows of
// feat_ext_pack(lyr, part, data), parts numbered from 0 per layer. A part
// holds whole slot records, in the machine's byte order (as the feature
// records are):
//   u32 count, then count times:
//     i32 slot, u32 what (1: a contour follows, 2: a text follows, or both),
//     f64 rotation,
//     contour: i32 n, then the contour's n mat_cont_struc records as held,
//     text: i64 font key, i64 layer key (0: none), i32 xsize, i32 ysize,
//           f64 width factor, i32 bar type, i32 bar flags, u32 length,
//           the characters (no NUL).
// A part is closed once it passes PACK_PART_BYTES, so SQLite's copy of a row
// stays near that size whatever the layer holds.
constexpr size_t PACK_PART_BYTES = 16u << 20;
constexpr uint32_t PACK_CONT = 1, PACK_TEXT = 2;
constexpr size_t PACK_SLOT_BYTES = 16;   // the fixed head of a slot record

class pack_out {
 public:
  template <class T> void put(const T &v) { put_bytes(&v, sizeof v); }
  void put_bytes(const void *p, size_t n) {
    size_t at = buf_.size();
    buf_.resize(at + n);
    std::memcpy(buf_.data() + at, p, n);
  }
  void start() {
    buf_.assign(sizeof(uint32_t), 0);
    count_ = 0;
  }
  void counted() { count_++; }
  uint32_t count() const { return count_; }
  size_t size() const { return buf_.size(); }
  const char *finish() {
    std::memcpy(buf_.data(), &count_, sizeof count_);
    return buf_.data();
  }
  void reserve(size_t n) { buf_.reserve(n); }

 private:
  std::vector<char> buf_;
  uint32_t count_ = 0;
};

int save_ext_pack(stmts &st, long long key, const lstore &s) {
  pack_out out;
  out.reserve(std::min(PACK_PART_BYTES + (1u << 16), s.ext.size() * 64 + 64));
  out.start();
  int part = 0;
  auto flush = [&] {
    const char *data = out.finish();
    return st.pack.bind(1, key).bind(2, part++).bind_blob(3, data, out.size(), true).done();
  };
  for (size_t i = 0; i < s.ext.size(); i++) {
    const fext &e = s.ext[i];
    uint32_t what = (e.cont ? PACK_CONT : 0) | (e.text ? PACK_TEXT : 0);
    out.put(static_cast<int32_t>(i));
    out.put(what);
    out.put(e.rotation);
    if (e.cont) {
      out.put(static_cast<int32_t>(e.cont->nrec));
      out.put_bytes(e.cont, static_cast<size_t>(e.cont->nrec) * sizeof(mat_cont_struc));
    }
    if (e.text) {
      const dml_f_text_struc &t = *e.text;
      const char *str = t.string ? t.string : "";
      uint32_t len = static_cast<uint32_t>(std::strlen(str));
      out.put(dml_persist_key(t.font));
      out.put(t.lyr > 0 ? dml_persist_key(t.lyr) : 0LL);
      out.put(static_cast<int32_t>(t.xsize));
      out.put(static_cast<int32_t>(t.ysize));
      out.put(t.width_factor);
      out.put(static_cast<int32_t>(t.bar_type));
      out.put(static_cast<int32_t>(t.bar_flags));
      out.put(len);
      out.put_bytes(str, len);
    }
    out.counted();
    if (out.size() >= PACK_PART_BYTES) {
      if (int rc = flush()) return rc;
      out.start();
    }
  }
  return out.count() ? flush() : 0;
}

// Attributes and attribute texts of a layer, packed into one row of
// feat_atp(lyr, atr, txt), in the machine's byte order:
//   atr: u32 count, then count times: i32 feature index, u32 n, then n times
//        i32 attribute number, i32 value (features in index order);
//   txt: u32 count, then count times: u32 length, the characters (no NUL).
int save_attrs(stmts &st, long long key, const lstore &s) {
  if (s.attrs.empty() && s.texts.empty()) return 0;
  std::vector<int> order;
  order.reserve(s.attrs.size());
  for (const auto &a : s.attrs) order.push_back(a.first);
  std::sort(order.begin(), order.end());
  pack_out atr, txt;
  atr.start();
  for (int ind : order) {
    const auto &list = s.attrs.at(ind);
    atr.put(static_cast<int32_t>(ind));
    atr.put(static_cast<uint32_t>(list.size()));
    for (const dml_fatr_struc &a : list) {
      atr.put(static_cast<int32_t>(a.num));
      atr.put(static_cast<int32_t>(a.ival));
    }
    atr.counted();
  }
  txt.start();
  for (const std::string &t : s.texts) {
    txt.put(static_cast<uint32_t>(t.size()));
    txt.put_bytes(t.data(), t.size());
    txt.counted();
  }
  const char *a = atr.finish(), *t = txt.finish();
  return st.atp.bind(1, key).bind_blob(2, a, atr.size(), true).bind_blob(3, t, txt.size(), true).done();
}

int save_pad_count(stmts &st, long long key, const lstore &s) {
  return st.cnt.bind(1, key).bind(2, pad_count(s)).done();
}

int save_layer(stmts &st, int id, lstore &s) {
  long long key = dml_persist_key(id);
  if (int rc = save_records(st, id, key, s)) return rc;
  if (int rc = save_pad_count(st, key, s)) return rc;
  int rc = s.ext.size() >= ext_pack_min_slots ? save_ext_pack(st, key, s) : save_ext_rows(st, key, s);
  if (rc) return rc;
  return save_attrs(st, key, s);
}

int save_sym(stmts &st, int id) {
  if (const sympay *p = sym_payload(id, false)) return st.sym.bind(1, dml_persist_key(id)).bind(2, p->nest).done();
  return 0;
}

// Whether the rows of a layer in the file being updated (db) are still what
// the layer holds, from this file under this layer's key with every symbol
// and font they name still saved: records never read since the load, or
// the same as a layer read from the file (its content hash unchanged).
bool rows_current(sqlite3 *db, long long key, const lstore &s) {
  const char *target = sqlite3_db_filename(db, "main");
  if (!target) return false;
  if (s.loaded) {
    if (!s.origin || s.origin->key != key || s.origin->file != target) return false;
    for (const frec &r : s.recs)
      if (refers_lib_symbol(r) && !rec_deleted(r) && !dml_persist_key(r.sym)) return false;
    if (content_hash(s) != s.origin->hash) return false;
  } else {
    if (!s.saved || s.saved->key != key || !s.saved->db) return false;
    const char *mine = sqlite3_db_filename(s.saved->db.get(), "main");
    if (!mine || std::strcmp(mine, target) != 0) return false;
    for (int sym : s.saved->syms)
      if (!dml_persist_key(sym)) return false;
  }
  for (const fext &e : s.ext)
    if (e.text && ((e.text->font > 0 && !dml_persist_key(e.text->font)) || (e.text->lyr > 0 && !dml_persist_key(e.text->lyr))))
      return false;
  return true;
}

// The records come last in their row: what a load reads of it (the live
// count, the symbol keys, the length of the records) stays on the row's own
// page, never behind the records' overflow pages. Files of the older column
// order read the same (every query names its columns).
const char *const layer_tables[] = {"feat_lyr", "feat_ext", "feat_atp", "feat_part", "feat_ext_pack", "feat_cnt"};
const int kept = [] {
  for (const char *t : layer_tables) dml_persist_keep_table(t);
  return 0;
}();

int feat_save(sqlite3 *db, int job) {
  if (int s = dml_sql::exec(db,
                   "CREATE TABLE IF NOT EXISTS feat_lyr(lyr INTEGER PRIMARY KEY, live INTEGER, syms BLOB, recs BLOB);"
                   "CREATE TABLE IF NOT EXISTS feat_ext(lyr INTEGER, slot INTEGER, rotation REAL, cont BLOB,"
                   " font INTEGER, tlyr INTEGER, xsize INTEGER, ysize INTEGER, wfactor REAL, bar_type INTEGER,"
                   " bar_flags INTEGER, string TEXT);"
                   "CREATE TABLE IF NOT EXISTS feat_atp(lyr INTEGER PRIMARY KEY, atr BLOB, txt BLOB);"
                   "CREATE TABLE feat_sym(lyr INTEGER PRIMARY KEY, nest INTEGER);"
                   "CREATE TABLE IF NOT EXISTS feat_part(lyr INTEGER, part INTEGER, recs BLOB);"
                   "CREATE TABLE IF NOT EXISTS feat_ext_pack(lyr INTEGER, part INTEGER, data BLOB);"
                   "CREATE TABLE IF NOT EXISTS feat_cnt(lyr INTEGER PRIMARY KEY, pads INTEGER);"))
    return s;
  // Layers whose rows stay, and layers to write; kept layers of a file saved
  // without their pad count get it when they have been read.
  std::vector<int> write, all, count;
  std::string keep;
  std::function<void(int)> walk = [&](int id) {
    if (!dml_persist_key(id)) return;
    if (dml_table[id].type == DML_ENT_TYPE_LYR) {
      all.push_back(id);
      if (lstore *s = store_unread(id, false)) {
        if (dml_persist_updating() && rows_current(db, dml_persist_key(id), *s)) {
          keep += (keep.empty() ? "" : ",") + std::to_string(dml_persist_key(id));
          if (s->loaded && s->origin && !s->origin->pads) count.push_back(id);
        } else
          write.push_back(id);
      }
    }
    for (int c : dml_table[id].children) walk(c);
  };
  walk(job);
  if (dml_persist_updating())
    for (const char *t : layer_tables)
      if (int s = dml_sql::exec(db, (std::string("DELETE FROM ") + t + " WHERE lyr NOT IN (" + keep + ");").c_str()))
        return s;
  stmts st(db);
  int status = st.status();
  for (int id : write) {
    if (status) break;
    lstore *s = store_unread(id, false);
    status = read_saved(id, *s);   // records still in the file are read first
    if (!status) status = save_layer(st, id, *s);
  }
  for (int id : count) {
    if (status) break;
    status = save_pad_count(st, dml_persist_key(id), *store_unread(id, false));
  }
  for (int id : all) {
    if (status) break;
    status = save_sym(st, id);
  }
  return status;
}

// A contour blob as saved: polygon headers, each followed by its edges, the
// polygons filling the contour exactly. A damaged count would send the edge
// walks past the record.
bool cont_blob_ok(const mat_cont_struc *c, int n) {
  for (int i = 1; i < n;) {
    const mat_cont_struc &p = c[i];
    if (p.flags.type != MAT_REC_POLY || p.nrec < 1 || p.nrec > n - i) return false;
    for (int k = 1; k < p.nrec; k++)
      if (c[i + k].flags.type != MAT_REC_SEG && c[i + k].flags.type != MAT_REC_CURVE) return false;
    i += p.nrec;
  }
  return true;
}

// Takes side slot `slot` of a layer for a load: in range and seen once
// across both saved forms. 0, or DML_ERR_IO.
int claim_slot(lstore &s, int slot, std::vector<char> &seen) {
  if (slot < 0 || slot > 100000000)
    return dml_fail(DML_ERR_IO, "damaged job database: feature slot %d", slot);
  if (static_cast<size_t>(slot) >= seen.size()) seen.resize(slot + 1, 0);
  if (seen[slot]) return dml_fail(DML_ERR_IO, "damaged job database: feature slot %d twice", slot);
  seen[slot] = 1;
  if (static_cast<size_t>(slot) >= s.ext.size()) s.ext.resize(slot + 1);
  return 0;
}

// Reads a part of packed side data (laid out as save_ext_pack writes it)
// into the layer's slots. Every count is held against the bytes left, so a
// damaged part is refused before anything is read past its end.
class pack_in {
 public:
  pack_in(const char *p, size_t n) : p_(p), end_(p + n) {}
  size_t left() const { return static_cast<size_t>(end_ - p_); }
  template <class T> bool get(T &v) { return take(&v, sizeof v); }
  bool take(void *into, size_t n) {
    if (left() < n) return false;
    std::memcpy(into, p_, n);
    p_ += n;
    return true;
  }

 private:
  const char *p_, *end_;
};

// Slots are written from 0 up, at least PACK_SLOT_BYTES each: none lies at
// or past max_slots (the layer's packed bytes over that), so a damaged slot
// number cannot grow the layer's slots past what its parts could hold.
int load_ext_pack(const char *data, size_t bytes, size_t max_slots, lstore &s, std::vector<char> &seen,
                  std::vector<mat_cont_struc> &scratch) {
  auto damaged = [] { return dml_fail(DML_ERR_IO, "damaged job database: side data of a layer"); };
  pack_in in(data, bytes);
  uint32_t count = 0;
  if (!in.get(count) || count > in.left() / PACK_SLOT_BYTES) return damaged();
  for (uint32_t k = 0; k < count; k++) {
    int32_t slot = 0;
    uint32_t what = 0;
    double rotation = 0;
    if (!in.get(slot) || !in.get(what) || !in.get(rotation)) return damaged();
    if ((what & ~(PACK_CONT | PACK_TEXT)) || !std::isfinite(rotation)) return damaged();
    if (slot >= 0 && static_cast<size_t>(slot) >= max_slots)
      return dml_fail(DML_ERR_IO, "damaged job database: feature slot %d", slot);
    if (int rc = claim_slot(s, slot, seen)) return rc;
    fext &e = s.ext[static_cast<size_t>(slot)];
    e.rotation = rotation;
    if (what & PACK_CONT) {
      int32_t n = 0;
      if (!in.get(n) || n < 1 || static_cast<size_t>(n) > in.left() / sizeof(mat_cont_struc))
        return damaged();
      scratch.resize(static_cast<size_t>(n));   // aligned for the structure walk
      in.take(scratch.data(), static_cast<size_t>(n) * sizeof(mat_cont_struc));
      const mat_cont_struc *c = scratch.data();
      if (c->flags.type != MAT_REC_CONT || c->nrec != n || !cont_blob_ok(c, n))
        return dml_fail(DML_ERR_IO, "damaged job database: contour of a surface");
      mat__cont_dup_fn(c, &e.cont, __FILE__, __LINE__);
    }
    if (what & PACK_TEXT) {
      long long font = 0, tlyr = 0;
      int32_t xsize = 0, ysize = 0, bar_type = 0, bar_flags = 0;
      double wfactor = 0;
      uint32_t len = 0;
      if (!in.get(font) || !in.get(tlyr) || !in.get(xsize) || !in.get(ysize) || !in.get(wfactor) ||
          !in.get(bar_type) || !in.get(bar_flags) || !in.get(len) || len > in.left() ||
          !std::isfinite(wfactor))
        return damaged();
      std::string str(len, '\0');
      in.take(str.data(), len);
      if (str.find('\0') != std::string::npos) return damaged();
      dml_f_text_struc t{};
      t.font = dml_persist_id(font);
      t.lyr = tlyr ? dml_persist_id(tlyr) : -1;
      t.xsize = xsize;
      t.ysize = ysize;
      t.width_factor = wfactor;
      t.bar_type = bar_type;
      t.bar_flags = bar_flags;
      t.string = str.data();
      e.text = text_dup(&t);
    }
  }
  return in.left() ? damaged() : 0;
}

int feat_load(sqlite3 *db, int) {
  // Layers keep the file open until they have read their records.
  std::shared_ptr<sqlite3> file = dml_sql::load_connection();
  if (!file) return dml_fail(DML_ERR_INTERNAL, "features loaded outside a job load");
  struct pending {
    int lyr;
    std::shared_ptr<saved_recs> recs;
  };
  std::unordered_map<lstore *, pending> saved;   // layers with a records row
  auto records_of = [&](lstore *s) -> saved_recs * {
    auto it = saved.find(s);
    return it == saved.end() ? nullptr : it->second.recs.get();
  };
  dml_sql::stmt ly(db, "SELECT lyr, length(recs), syms, live FROM feat_lyr");
  dml_sql::row_ids layer_rows("feat_lyr", DML_ENT_TYPE_LYR), sym_rows("feat_sym", DML_ENT_TYPE_LYR);
  if (int failed = ly.each([&] {
        long long key = ly.i64(0);
        int lyr = 0;
        if (int bad = layer_rows.take(key, &lyr)) return bad;
        lstore *s = store_unread(lyr, true);
        if (!s) return dml_fail(DML_ERR_IO, "damaged job database: feature records of a layer that holds none");
        long long nb = ly.i64(1);
        int ns = 0;
        const void *sb = ly.blob(2, &ns);
        if (nb < 0 || nb % static_cast<long long>(sizeof(frec)) || ns % static_cast<int>(sizeof(long long)))
          return dml_fail(DML_ERR_IO, "damaged job database: feature records of a layer");
        auto z = std::make_shared<saved_recs>();
        z->db = file;
        z->key = key;
        z->bytes = static_cast<size_t>(nb);
        if (nb) z->rows.push_back({key, z->bytes});
        std::vector<long long> keys(ns / sizeof(long long));
        if (ns) std::memcpy(keys.data(), sb, ns);
        z->syms.reserve(keys.size());
        for (long long k : keys) z->syms.push_back(dml_persist_id(k));   // keys mean nothing after the load
        saved[s] = {lyr, std::move(z)};
        s->live = ly.i32(3);
        return 0;
      }))
    return failed;
  // the parts of large layers, in order, after an empty recs
  bool has_parts = false;
  if (int failed = dml_sql::has_table(db, "feat_part", &has_parts)) return failed;
  if (has_parts) {
    std::unordered_map<saved_recs *, bool> in_parts;
    dml_sql::stmt pt(db, "SELECT rowid, lyr, part, length(recs) FROM feat_part ORDER BY lyr, part");
    if (int failed = pt.each([&] {
          lstore *s = store_unread(dml_persist_id(pt.i64(1)), true);
          if (!s) return 0;
          saved_recs *z = records_of(s);
          long long nb = pt.i64(3);
          if (!z || (z->bytes && !in_parts[z]) || pt.i64(2) != static_cast<long long>(z->rows.size()) || nb <= 0 ||
              nb % static_cast<long long>(sizeof(frec)))
            return dml_fail(DML_ERR_IO, "damaged job database: feature records of a layer");
          in_parts[z] = true;
          z->table = "feat_part";
          z->rows.push_back({pt.i64(0), static_cast<size_t>(nb)});
          z->bytes += static_cast<size_t>(nb);
          return 0;
        }))
      return failed;
  }
  // A layer's slots are numbered from 0 as they were saved: a slot at or past
  // what its rows and packed parts could hold is damage, not room to make.
  bool has_pack = false;
  if (int failed = dml_sql::has_table(db, "feat_ext_pack", &has_pack)) return failed;
  std::unordered_map<long long, long long> slot_room;
  dml_sql::stmt cnt(db, "SELECT lyr, count(*) FROM feat_ext GROUP BY lyr");
  if (int failed = cnt.each([&] {
        slot_room[cnt.i64(0)] += cnt.i64(1);
        return 0;
      }))
    return failed;
  if (has_pack) {
    dml_sql::stmt pr(db, "SELECT lyr, sum(length(data)) FROM feat_ext_pack GROUP BY lyr");
    if (int failed = pr.each([&] {
          slot_room[pr.i64(0)] += std::max(pr.i64(1), 0LL) / static_cast<long long>(PACK_SLOT_BYTES);
          return 0;
        }))
      return failed;
  }
  dml_sql::stmt ex(db, "SELECT lyr, slot, rotation, cont, font, tlyr, xsize, ysize, wfactor, bar_type, bar_flags,"
                       " string FROM feat_ext ORDER BY lyr, slot");
  std::unordered_map<const lstore *, std::vector<char>> filled;
  if (int failed = ex.each([&] {
        lstore *s = store_unread(dml_persist_id(ex.i64(0)), true);
        if (!s) return 0;
        int slot = ex.i32(1);
        if (slot >= 0 && slot >= slot_room[ex.i64(0)])
          return dml_fail(DML_ERR_IO, "damaged job database: feature slot %d", slot);
        if (int rc = claim_slot(*s, slot, filled[s])) return rc;
        fext &e = s->ext[slot];
        e.rotation = ex.dbl(2);
        int nb = 0;
        const void *cb = ex.blob(3, &nb);
        if (cb && nb >= static_cast<int>(sizeof(mat_cont_struc)) && nb % static_cast<int>(sizeof(mat_cont_struc)) == 0) {
          auto *c = static_cast<const mat_cont_struc *>(cb);
          if (c->flags.type != MAT_REC_CONT || c->nrec * static_cast<int>(sizeof(mat_cont_struc)) != nb ||
              !cont_blob_ok(c, c->nrec))
            return dml_fail(DML_ERR_IO, "damaged job database: contour of a surface");
          mat__cont_dup_fn(c, &e.cont, __FILE__, __LINE__);
        }
        if (!ex.null(11)) {
          dml_f_text_struc t{};
          t.font = dml_persist_id(ex.i64(4));
          long long lk = ex.i64(5);
          t.lyr = lk ? dml_persist_id(lk) : -1;
          t.xsize = ex.i32(6);
          t.ysize = ex.i32(7);
          t.width_factor = ex.dbl(8);
          t.bar_type = ex.i32(9);
          t.bar_flags = ex.i32(10);
          std::string str = ex.text(11);
          t.string = str.data();
          e.text = text_dup(&t);
        }
        return 0;
      }))
    return failed;
  // the packed side data of layers of many slots, part by part in order
  if (has_pack) {
    struct pack_row {
      long long rowid, lyr, part, bytes;
    };
    std::vector<pack_row> rows;
    std::unordered_map<long long, size_t> layer_bytes;
    dml_sql::stmt pk(db, "SELECT rowid, lyr, part, length(data) FROM feat_ext_pack ORDER BY lyr, part");
    if (int failed = pk.each([&] {
          rows.push_back({pk.i64(0), pk.i64(1), pk.i64(2), pk.i64(3)});
          if (pk.i64(3) > 0) layer_bytes[pk.i64(1)] += static_cast<size_t>(pk.i64(3));
          return 0;
        }))
      return failed;
    std::unordered_map<const lstore *, long long> next_part;
    std::vector<char> buf;
    std::vector<mat_cont_struc> scratch;
    for (const pack_row &r : rows) {
      lstore *s = store_unread(dml_persist_id(r.lyr), true);
      if (!s) continue;
      long long &next = next_part[s];
      if (r.part != next++ || r.bytes < static_cast<long long>(sizeof(uint32_t)) || r.bytes > INT32_MAX)
        return dml_fail(DML_ERR_IO, "damaged job database: side data of a layer");
      buf.resize(static_cast<size_t>(r.bytes));
      size_t max_slots = layer_bytes[r.lyr] / PACK_SLOT_BYTES;
      int failed = dml_sql::read_blob(db, "feat_ext_pack", "data", r.rowid, buf.data(), buf.size());
      if (!failed) failed = load_ext_pack(buf.data(), buf.size(), max_slots, *s, filled[s], scratch);
      if (failed) return failed;
    }
  }
  // Packed attributes are read with the records; only their sizes now.
  bool has_atp = false;
  if (int failed = dml_sql::has_table(db, "feat_atp", &has_atp)) return failed;
  if (has_atp) {
    dml_sql::stmt ap(db, "SELECT lyr, length(atr), length(txt) FROM feat_atp");
    if (int failed = ap.each([&] {
          saved_recs *z = records_of(store_unread(dml_persist_id(ap.i64(0)), true));
          if (!z) return 0;
          if (ap.i64(1) < 0 || ap.i64(2) < 0 || ap.i64(1) > INT32_MAX || ap.i64(2) > INT32_MAX)
            return dml_fail(DML_ERR_IO, "damaged job database: attributes of a layer");
          z->atp = true;
          z->atr_bytes = static_cast<size_t>(ap.i64(1));
          z->txt_bytes = static_cast<size_t>(ap.i64(2));
          return 0;
        }))
      return failed;
  }
  // Files of the older form keep attributes in rows, read now. Attribute
  // rows of records the layer does not hold are dropped; the records get
  // their attribute flags when they are read.
  bool has_atr = false, has_txt = false;
  if (int failed = dml_sql::has_table(db, "feat_atr", &has_atr)) return failed;
  if (int failed = dml_sql::has_table(db, "feat_txt", &has_txt)) return failed;
  if (has_atr) {
  dml_sql::stmt at(db, "SELECT lyr, ind, num, val FROM feat_atr ORDER BY lyr, ind, k");
  if (int failed = at.each([&] {
        lstore *s = store_unread(dml_persist_id(at.i64(0)), true);
        if (!s) return 0;
        const saved_recs *z = records_of(s);
        int ind = at.i32(1);
        if (!z || ind < 0 || static_cast<size_t>(ind) >= z->bytes / sizeof(frec)) return 0;
        dml_fatr_struc a{};
        a.num = at.i32(2);
        a.ival = at.i32(3);
        s->attrs[ind].push_back(a);
        return 0;
      }))
    return failed;
  }
  if (has_txt) {
  dml_sql::stmt tx(db, "SELECT lyr, text FROM feat_txt ORDER BY lyr, k");
  if (int failed = tx.each([&] {
        lstore *s = store_unread(dml_persist_id(tx.i64(0)), true);
        if (!s) return 0;
        std::string text = tx.text(1);
        s->text_ids[text] = static_cast<int>(s->texts.size());
        s->texts.push_back(text);
        return 0;
      }))
    return failed;
  }
  dml_sql::stmt sy(db, "SELECT lyr, nest FROM feat_sym");
  if (int failed = sy.each([&] {
        int lyr = 0;
        if (int bad = sym_rows.take(sy.i64(0), &lyr)) return bad;
        sympay *p = is_sym_layer(lyr) ? sym_payload(lyr, true) : nullptr;
        if (!p) return dml_fail(DML_ERR_IO, "damaged job database: feat_sym row of a layer that is not a symbol");
        p->nest = sy.i32(1);
        return 0;
      }))
    return failed;
  // Pad counts of the layers (files of older builds have none: a layer
  // without one is read for its count).
  bool has_cnt = false;
  if (int failed = dml_sql::has_table(db, "feat_cnt", &has_cnt)) return failed;
  if (has_cnt) {
    dml_sql::row_ids cnt_rows("feat_cnt", DML_ENT_TYPE_LYR);
    dml_sql::stmt pc(db, "SELECT lyr, pads FROM feat_cnt");
    if (int failed = pc.each([&] {
          int lyr = 0;
          if (int bad = cnt_rows.take(pc.i64(0), &lyr)) return bad;
          lstore *s = store_unread(lyr, true);
          saved_recs *z = s ? records_of(s) : nullptr;
          long long pads = pc.i64(1);
          if (!z || pc.null(1) || pads < 0 || pads > s->live)
            return dml_fail(DML_ERR_IO, "damaged job database: pad count of a layer");
          z->pads = pads;
          return 0;
        }))
      return failed;
  }
  // An empty layer has nothing to wait for.
  for (auto &[s, p] : saved) {
    s->saved = std::move(p.recs);
    s->loaded = false;
    if (!s->saved->bytes)
      if (int failed = read_saved(p.lyr, *s)) return failed;
  }
  g_change++;
  return 0;
}

int registered = dml_persist_register("feat", feat_save, feat_load);

// One pass over the records read from the file: symbol indices back to
// symbol ids, every side slot in range, the free slots (those no record
// points at) and the attribute flags. Nothing of the store changes on failure.
int finish_records(lstore &s, const saved_recs &z, std::vector<frec, fill_later_alloc<frec>> &recs) {
  std::vector<char> used(s.ext.size(), 0);
  for (auto &r : recs) {
    if (refers_lib_symbol(r)) {
      if (r.sym < 0 || static_cast<size_t>(r.sym) >= z.syms.size())
        return dml_fail(DML_ERR_IO, "damaged job database: symbol of a feature");
      r.sym = z.syms[static_cast<size_t>(r.sym)];
    }
    if (!rec_deleted(r) && rec_has_ext(r)) {
      if (r.xe < 0 || static_cast<size_t>(r.xe) >= s.ext.size())
        return dml_fail(DML_ERR_IO, "damaged job database: side data of a feature");
      used[r.xe] = 1;
    }
  }
  std::vector<int> free_ext;
  for (size_t i = 0; i < used.size(); i++)
    if (!used[i]) free_ext.push_back(static_cast<int>(i));
  for (const auto &a : s.attrs) recs[static_cast<size_t>(a.first)].flags |= F_HAS_ATTR;   // in range since the load
  s.free_ext = std::move(free_ext);
  return 0;
}
// The packed attributes and texts of a layer of nrec records (laid out as
// save_attrs writes them). Attributes of records the layer does not hold are
// dropped, as the older row form drops them.
int read_attrs(const saved_recs &z, size_t nrec, std::unordered_map<int, std::vector<dml_fatr_struc>> &attrs,
               std::vector<std::string> &texts) {
  auto damaged = [] { return dml_fail(DML_ERR_IO, "damaged job database: attributes of a layer"); };
  std::vector<char> buf(std::max(z.atr_bytes, z.txt_bytes));
  if (z.atr_bytes) {
    if (int rc = dml_sql::read_blob(z.db.get(), "feat_atp", "atr", z.key, buf.data(), z.atr_bytes)) return rc;
    pack_in in(buf.data(), z.atr_bytes);
    uint32_t count = 0;
    if (!in.get(count) || count > in.left() / 8) return damaged();
    for (uint32_t k = 0; k < count; k++) {
      int32_t ind = 0;
      uint32_t n = 0;
      if (!in.get(ind) || !in.get(n) || n > in.left() / 8) return damaged();
      std::vector<dml_fatr_struc> list(n);
      for (dml_fatr_struc &a : list) {
        int32_t num = 0, ival = 0;
        in.get(num);
        in.get(ival);
        a.num = num;
        a.ival = ival;
      }
      if (ind < 0 || static_cast<size_t>(ind) >= nrec || list.empty()) continue;
      if (!attrs.emplace(ind, std::move(list)).second) return damaged();
    }
    if (in.left()) return damaged();
  }
  if (z.txt_bytes) {
    if (int rc = dml_sql::read_blob(z.db.get(), "feat_atp", "txt", z.key, buf.data(), z.txt_bytes)) return rc;
    pack_in in(buf.data(), z.txt_bytes);
    uint32_t count = 0;
    if (!in.get(count) || count > in.left() / 4) return damaged();
    texts.reserve(count);
    for (uint32_t k = 0; k < count; k++) {
      uint32_t len = 0;
      if (!in.get(len) || len > in.left()) return damaged();
      std::string t(len, '\0');
      in.take(t.data(), len);
      if (t.find('\0') != std::string::npos) return damaged();
      texts.push_back(std::move(t));
    }
    if (in.left()) return damaged();
  }
  return 0;
}
} // namespace

namespace dmlf {
size_t ext_pack_min_slots = 64;

int read_saved(int lyr, lstore &s) {
  if (s.loaded) return 0;
  if (!s.damage.empty()) return dml_fail(DML_ERR_IO, "%s", s.damage.c_str());
  std::shared_ptr<const saved_recs> z = std::move(s.saved);   // the file is let go whatever the outcome
  std::vector<frec, fill_later_alloc<frec>> recs;
  int status = z ? 0 : dml_fail(DML_ERR_IO, "damaged job database: feature records of a layer");
  if (!status) {
    recs.resize(z->bytes / sizeof(frec));
    char *at = reinterpret_cast<char *>(recs.data());
    for (const saved_recs::row &r : z->rows) {
      if ((status = dml_sql::read_blob(z->db.get(), z->table, "recs", r.rowid, at, r.bytes))) break;
      at += r.bytes;
    }
  }
  std::unordered_map<int, std::vector<dml_fatr_struc>> attrs;
  std::vector<std::string> texts;
  if (!status && z->atp) status = read_attrs(*z, recs.size(), attrs, texts);
  if (!status && z->atp) {   // finish_records flags the records that have attributes
    s.attrs = std::move(attrs);
    s.texts = std::move(texts);
    s.text_ids.clear();
    for (size_t i = 0; i < s.texts.size(); i++) s.text_ids[s.texts[i]] = static_cast<int>(i);
  }
  if (!status) status = finish_records(s, *z, recs);
  if (status) {
    int job = dml_ent_job(lyr);
    s.damage = std::string(dml_last_error()) + " (layer " + dml_table[lyr].name + " of job " +
               (job > 0 ? dml_table[job].name : "?") + ")";
    gen__log_write_severity("ERROR", "%s\n", s.damage.c_str());
    return dml_fail(DML_ERR_IO, "%s", s.damage.c_str());
  }
  s.recs = std::move(recs);
  s.loaded = true;
  auto origin = std::make_shared<lstore::file_origin>();
  if (const char *file = sqlite3_db_filename(z->db.get(), "main")) origin->file = file;
  origin->key = z->key;
  origin->hash = content_hash(s);
  origin->pads = z->pads >= 0;
  s.origin = std::move(origin);
  return 0;
}

namespace {
// Word-at-a-time mixing; not for adversaries, for telling changed content.
struct hasher {
  uint64_t h = 0x243F6A8885A308D3ull;
  void word(uint64_t w) {
    h ^= w + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 29;
  }
  // long runs in four independent lanes, so the multiplies overlap
  void bytes(const void *p, size_t n) {
    const auto *c = static_cast<const unsigned char *>(p);
    word(n);
    if (n >= 64) {
      uint64_t lane[4] = {h, h ^ 0x9E3779B97F4A7C15ull, h + 0xC2B2AE3D27D4EB4Full, h - 0x165667B19E3779F9ull};
      for (; n >= 32; n -= 32, c += 32)
        for (int k = 0; k < 4; k++) {
          uint64_t w;
          std::memcpy(&w, c + 8 * k, 8);
          lane[k] = (lane[k] ^ w) * 0xFF51AFD7ED558CCDull;
          lane[k] ^= lane[k] >> 32;
        }
      for (uint64_t l : lane) word(l);
    }
    for (; n >= 8; n -= 8, c += 8) {
      uint64_t w;
      std::memcpy(&w, c, 8);
      word(w);
    }
    uint64_t last = 0;
    if (n) std::memcpy(&last, c, n);   // c may be null for no bytes
    word(last);
  }
  template <class T> void value(const T &v) { bytes(&v, sizeof v); }
};
} // namespace

uint64_t content_hash(const lstore &s) {
  hasher h;
  h.value(s.live);
  h.bytes(s.recs.data(), s.recs.size() * sizeof(frec));
  h.word(s.ext.size());
  for (const fext &e : s.ext) {
    h.value(e.rotation);
    if (e.cont) h.bytes(e.cont, static_cast<size_t>(e.cont->nrec) * sizeof(mat_cont_struc));
    else h.word(0);
    if (e.text) {
      const dml_f_text_struc &t = *e.text;
      for (int v : {t.font, t.lyr, t.xsize, t.ysize, t.bar_type, t.bar_flags}) h.word(static_cast<uint32_t>(v));
      h.value(t.width_factor);
      h.bytes(t.string ? t.string : "", t.string ? std::strlen(t.string) : 0);
    } else {
      h.word(1);
    }
  }
  // the attribute map in any order: a sum of the hashes of its entries
  uint64_t attrs = 0;
  for (const auto &[ind, list] : s.attrs) {
    hasher a;
    a.word(static_cast<uint32_t>(ind));
    for (const dml_fatr_struc &x : list) a.word((static_cast<uint64_t>(static_cast<uint32_t>(x.num)) << 32) | static_cast<uint32_t>(x.ival));
    attrs += a.h;
  }
  h.word(s.attrs.size());
  h.word(attrs);
  h.word(s.texts.size());
  for (const std::string &t : s.texts) h.bytes(t.data(), t.size());
  return h.h;
}
} // namespace dmlf

size_t dml_f_job_bytes(int job) {
  size_t bytes = 0;
  std::function<void(int)> walk = [&](int id) {
    if (dml_table[id].type == DML_ENT_TYPE_LYR)
      if (const lstore *s = store_unread(id, false)) bytes += rec_bytes(*s);
    for (int c : dml_table[id].children) walk(c);
  };
  if (dml_id_ok(job)) walk(job);
  return bytes;
}
