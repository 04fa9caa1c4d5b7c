// Persistence of features: each layer's packed records as one blob, its
// side data (contours, texts, free angles), feature attributes and their
// text pool, and the symbol flags, in the job's SQLite file through the
// entity core's persistence sections. The records themselves are in dml_f_store.cpp.
#include <sqlite3.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dml/dml_feat_int.h"
#include "gen/gen.h"

using namespace dmlf;

namespace {
// Symbol references of kind 2 are entity ids, which change between sessions:
// in the saved blob they are replaced by an index into the layer's table of
// symbol keys.
int exec(sqlite3 *db, const char *sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : DML_ERR_IO; }

struct stmts {
  sqlite3_stmt *lyr = nullptr, *ext = nullptr, *atr = nullptr, *txt = nullptr, *sym = nullptr;
  ~stmts() {
    sqlite3_finalize(lyr);
    sqlite3_finalize(ext);
    sqlite3_finalize(atr);
    sqlite3_finalize(txt);
    sqlite3_finalize(sym);
  }
};

int save_layer(stmts &st, int id, const lstore &s) {
  long long key = dml_persist_key(id);
  std::vector<frec> recs = s.recs;
  std::vector<long long> symkeys;
  for (auto &r : recs) {
    if (((r.flags >> 4) & 3u) != DML_F_SYM_LIB || rec_type(r) == DML_F_TYPE_SURFACE || rec_type(r) == DML_F_TYPE_TEXT) continue;
    long long k = dml_persist_key(r.sym);
    if (!k) {   // the symbol was deleted (or is not saved): the job cannot be written whole
      gen__log_write_severity("ERROR", "A feature of layer %s uses a symbol that is not saved with the job\n",
                              dml_table[id].name);
      return DML_ERR_INTERNAL;
    }
    symkeys.push_back(k);
    r.sym = static_cast<int>(symkeys.size()) - 1;
  }
  sqlite3_bind_int64(st.lyr, 1, key);
  sqlite3_bind_blob(st.lyr, 2, recs.data(), static_cast<int>(recs.size() * sizeof(frec)), SQLITE_TRANSIENT);
  sqlite3_bind_blob(st.lyr, 3, symkeys.data(), static_cast<int>(symkeys.size() * sizeof(long long)), SQLITE_TRANSIENT);
  sqlite3_bind_int(st.lyr, 4, s.live);
  int rc = sqlite3_step(st.lyr);
  sqlite3_reset(st.lyr);
  if (rc != SQLITE_DONE) return DML_ERR_IO;
  for (size_t i = 0; i < s.ext.size(); i++) {
    const fext &e = s.ext[i];
    sqlite3_bind_int64(st.ext, 1, key);
    sqlite3_bind_int(st.ext, 2, static_cast<int>(i));
    sqlite3_bind_double(st.ext, 3, e.rotation);
    if (e.cont) sqlite3_bind_blob(st.ext, 4, e.cont, e.cont->nrec * static_cast<int>(sizeof(mat_cont_struc)), SQLITE_TRANSIENT);
    else sqlite3_bind_null(st.ext, 4);
    if (e.text) {
      const dml_f_text_struc &t = *e.text;
      sqlite3_bind_int64(st.ext, 5, dml_persist_key(t.font));
      sqlite3_bind_int64(st.ext, 6, t.lyr > 0 ? dml_persist_key(t.lyr) : 0);
      sqlite3_bind_int(st.ext, 7, t.xsize);
      sqlite3_bind_int(st.ext, 8, t.ysize);
      sqlite3_bind_double(st.ext, 9, t.width_factor);
      sqlite3_bind_int(st.ext, 10, t.bar_type);
      sqlite3_bind_int(st.ext, 11, t.bar_flags);
      sqlite3_bind_text(st.ext, 12, t.string ? t.string : "", -1, SQLITE_TRANSIENT);
    } else {
      for (int k = 5; k <= 12; k++) sqlite3_bind_null(st.ext, k);
    }
    rc = sqlite3_step(st.ext);
    sqlite3_reset(st.ext);
    if (rc != SQLITE_DONE) return DML_ERR_IO;
  }
  for (const auto &[ind, list] : s.attrs) {
    for (size_t k = 0; k < list.size(); k++) {
      sqlite3_bind_int64(st.atr, 1, key);
      sqlite3_bind_int(st.atr, 2, ind);
      sqlite3_bind_int(st.atr, 3, static_cast<int>(k));
      sqlite3_bind_int(st.atr, 4, list[k].num);
      sqlite3_bind_int(st.atr, 5, list[k].ival);
      rc = sqlite3_step(st.atr);
      sqlite3_reset(st.atr);
      if (rc != SQLITE_DONE) return DML_ERR_IO;
    }
  }
  for (size_t k = 0; k < s.texts.size(); k++) {
    sqlite3_bind_int64(st.txt, 1, key);
    sqlite3_bind_int(st.txt, 2, static_cast<int>(k));
    sqlite3_bind_text(st.txt, 3, s.texts[k].c_str(), -1, SQLITE_TRANSIENT);
    rc = sqlite3_step(st.txt);
    sqlite3_reset(st.txt);
    if (rc != SQLITE_DONE) return DML_ERR_IO;
  }
  if (const sympay *p = sym_payload(id, false)) {
    sqlite3_bind_int64(st.sym, 1, key);
    sqlite3_bind_int(st.sym, 2, p->nest);
    rc = sqlite3_step(st.sym);
    sqlite3_reset(st.sym);
    if (rc != SQLITE_DONE) return DML_ERR_IO;
  }
  return 0;
}

int feat_save(sqlite3 *db, int job) {
  if (int s = exec(db,
                   "CREATE TABLE feat_lyr(lyr INTEGER PRIMARY KEY, recs BLOB, syms BLOB, live INTEGER);"
                   "CREATE TABLE feat_ext(lyr INTEGER, slot INTEGER, rotation REAL, cont BLOB, font INTEGER,"
                   " tlyr INTEGER, xsize INTEGER, ysize INTEGER, wfactor REAL, bar_type INTEGER, bar_flags INTEGER,"
                   " string TEXT);"
                   "CREATE TABLE feat_atr(lyr INTEGER, ind INTEGER, k INTEGER, num INTEGER, val INTEGER);"
                   "CREATE TABLE feat_txt(lyr INTEGER, k INTEGER, text TEXT);"
                   "CREATE TABLE feat_sym(lyr INTEGER PRIMARY KEY, nest INTEGER);"))
    return s;
  stmts st;
  sqlite3_prepare_v2(db, "INSERT INTO feat_lyr VALUES(?,?,?,?)", -1, &st.lyr, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO feat_ext VALUES(?,?,?,?,?,?,?,?,?,?,?,?)", -1, &st.ext, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO feat_atr VALUES(?,?,?,?,?)", -1, &st.atr, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO feat_txt VALUES(?,?,?)", -1, &st.txt, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO feat_sym VALUES(?,?)", -1, &st.sym, nullptr);
  if (!st.lyr || !st.ext || !st.atr || !st.txt || !st.sym) return DML_ERR_IO;
  int status = 0;
  std::function<void(int)> walk = [&](int id) {
    if (status || !dml_persist_key(id)) return;
    if (dml_table[id].type == DML_ENT_TYPE_LYR) {
      if (lstore *s = store(id, false)) status = save_layer(st, id, *s);
    }
    for (int c : dml_table[id].children) walk(c);
  };
  walk(job);
  return status;
}

const void *blob(sqlite3_stmt *st, int col, int *bytes) {
  *bytes = sqlite3_column_bytes(st, col);
  return sqlite3_column_blob(st, col);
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

int feat_load(sqlite3 *db, int) {
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT lyr, recs, syms, live FROM feat_lyr", -1, &st, nullptr) != SQLITE_OK) return 0;
  int status = 0;
  while (!status && sqlite3_step(st) == SQLITE_ROW) {
    int id = dml_persist_id(sqlite3_column_int64(st, 0));
    lstore *s = store(id, true);
    if (!s) continue;
    int nb = 0, ns = 0;
    const void *rb = blob(st, 1, &nb);
    const void *sb = blob(st, 2, &ns);
    if (nb % static_cast<int>(sizeof(frec)) || ns % static_cast<int>(sizeof(long long))) { status = DML_ERR_IO; break; }
    s->recs.resize(nb / sizeof(frec));
    if (nb) std::memcpy(s->recs.data(), rb, nb);
    std::vector<long long> keys(ns / sizeof(long long));
    if (ns) std::memcpy(keys.data(), sb, ns);
    for (auto &r : s->recs) {
      if (((r.flags >> 4) & 3u) != DML_F_SYM_LIB || rec_type(r) == DML_F_TYPE_SURFACE || rec_type(r) == DML_F_TYPE_TEXT) continue;
      if (r.sym < 0 || static_cast<size_t>(r.sym) >= keys.size()) { status = DML_ERR_IO; break; }
      r.sym = dml_persist_id(keys[r.sym]);
    }
    s->live = sqlite3_column_int(st, 3);
  }
  sqlite3_finalize(st);
  if (status) return status;
  if (sqlite3_prepare_v2(db, "SELECT lyr, slot, rotation, cont, font, tlyr, xsize, ysize, wfactor, bar_type, bar_flags,"
                             " string FROM feat_ext ORDER BY lyr, slot", -1, &st, nullptr) != SQLITE_OK)
    return DML_ERR_IO;
  while (!status && sqlite3_step(st) == SQLITE_ROW) {
    lstore *s = store(dml_persist_id(sqlite3_column_int64(st, 0)), true);
    if (!s) continue;
    int slot = sqlite3_column_int(st, 1);
    if (slot < 0 || slot > 100000000) { status = DML_ERR_IO; break; }
    if (static_cast<size_t>(slot) >= s->ext.size()) s->ext.resize(slot + 1);
    fext &e = s->ext[slot];
    e.rotation = sqlite3_column_double(st, 2);
    int nb = 0;
    const void *cb = blob(st, 3, &nb);
    if (cb && nb >= static_cast<int>(sizeof(mat_cont_struc)) && nb % static_cast<int>(sizeof(mat_cont_struc)) == 0) {
      auto *c = static_cast<const mat_cont_struc *>(cb);
      if (c->flags.type == MAT_REC_CONT && c->nrec * static_cast<int>(sizeof(mat_cont_struc)) == nb &&
          cont_blob_ok(c, c->nrec)) {
        mat__cont_dup_fn(c, &e.cont, __FILE__, __LINE__);
      } else {
        status = DML_ERR_IO;
      }
    }
    if (sqlite3_column_type(st, 11) != SQLITE_NULL) {
      dml_f_text_struc t{};
      t.font = dml_persist_id(sqlite3_column_int64(st, 4));
      long long lk = sqlite3_column_int64(st, 5);
      t.lyr = lk ? dml_persist_id(lk) : -1;
      t.xsize = sqlite3_column_int(st, 6);
      t.ysize = sqlite3_column_int(st, 7);
      t.width_factor = sqlite3_column_double(st, 8);
      t.bar_type = sqlite3_column_int(st, 9);
      t.bar_flags = sqlite3_column_int(st, 10);
      const unsigned char *txt = sqlite3_column_text(st, 11);
      std::string str = txt ? reinterpret_cast<const char *>(txt) : "";
      t.string = str.data();
      e.text = text_dup(&t);
    }
  }
  sqlite3_finalize(st);
  if (status) return status;
  // free slots: those no record points at
  if (sqlite3_prepare_v2(db, "SELECT lyr FROM feat_lyr", -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      lstore *s = store(dml_persist_id(sqlite3_column_int64(st, 0)), true);
      if (!s) continue;
      std::vector<char> used(s->ext.size(), 0);
      for (auto &r : s->recs)
        if (!rec_deleted(r) && rec_has_ext(r)) {
          if (r.xe < 0 || static_cast<size_t>(r.xe) >= s->ext.size()) { status = DML_ERR_IO; break; }
          used[r.xe] = 1;
        }
      s->free_ext.clear();
      for (size_t i = 0; i < used.size(); i++)
        if (!used[i]) s->free_ext.push_back(static_cast<int>(i));
    }
    sqlite3_finalize(st);
  }
  if (status) return status;
  if (sqlite3_prepare_v2(db, "SELECT lyr, ind, num, val FROM feat_atr ORDER BY lyr, ind, k", -1, &st, nullptr) != SQLITE_OK)
    return DML_ERR_IO;
  while (sqlite3_step(st) == SQLITE_ROW) {
    lstore *s = store(dml_persist_id(sqlite3_column_int64(st, 0)), true);
    if (!s) continue;
    int ind = sqlite3_column_int(st, 1);
    if (ind < 0 || static_cast<size_t>(ind) >= s->recs.size()) continue;
    dml_fatr_struc a{};
    a.num = sqlite3_column_int(st, 2);
    a.ival = sqlite3_column_int(st, 3);
    s->attrs[ind].push_back(a);
    s->recs[ind].flags |= F_HAS_ATTR;
  }
  sqlite3_finalize(st);
  if (sqlite3_prepare_v2(db, "SELECT lyr, text FROM feat_txt ORDER BY lyr, k", -1, &st, nullptr) != SQLITE_OK)
    return DML_ERR_IO;
  while (sqlite3_step(st) == SQLITE_ROW) {
    lstore *s = store(dml_persist_id(sqlite3_column_int64(st, 0)), true);
    if (!s) continue;
    const unsigned char *t = sqlite3_column_text(st, 1);
    std::string text = t ? reinterpret_cast<const char *>(t) : "";
    s->text_ids[text] = static_cast<int>(s->texts.size());
    s->texts.push_back(text);
  }
  sqlite3_finalize(st);
  if (sqlite3_prepare_v2(db, "SELECT lyr, nest FROM feat_sym", -1, &st, nullptr) != SQLITE_OK) return DML_ERR_IO;
  while (sqlite3_step(st) == SQLITE_ROW) {
    if (sympay *p = sym_payload(dml_persist_id(sqlite3_column_int64(st, 0)), true)) p->nest = sqlite3_column_int(st, 1);
  }
  sqlite3_finalize(st);
  g_change++;
  return 0;
}

int registered = dml_persist_register("feat", feat_save, feat_load);
} // namespace
