// Layer plot definitions: the photoplotter settings kept per layer, stored
// and returned as whole records. Nothing here reads features.
#include <cstring>
#include <functional>

#include "dml/dml_int.h"

namespace {
struct lpd_rec {
  lpd rec;
};
dml_payload<lpd_rec> lpd_slot("lpd");

// Both ends are allowed: with max 2 the values 0, 1 and 2 pass, while -1 and 3 fail.
bool index_ok(int v, int max) { return v >= 0 && v <= max; }
} // namespace

extern "C" {

// The defaults (zeros, both stretches 1.0) are written before the layer id is checked, so the
// caller's record is filled even on DML_ERR_ID. A layer without a stored record gives these
// defaults and status 0.
int dml__lpd_get(int layer, lpd *rec) {
  if (!rec) return DML_ERR_ARG;
  std::memset(rec, 0, sizeof *rec);
  rec->xstretch = rec->ystretch = 1.0;
  if (!dml_id_ok(layer, DML_ENT_TYPE_LYR)) return DML_ERR_ID;
  if (lpd_rec *r = lpd_slot.find(layer)) *rec = r->rec;
  return 0;
}

// The checks come before the store, so a refused record leaves the layer's previous one in place.
// Fields outside the five tested indexes are stored as given.
int dml__lpd_set(int layer, const lpd *rec) {
  if (!rec) return DML_ERR_ARG;
  if (!dml_id_ok(layer, DML_ENT_TYPE_LYR)) return DML_ERR_ID;
  if (!index_ok(rec->polarity, 1) || !index_ok(rec->media, 2) || !index_ok(rec->resolution, 2) ||
      !index_ok(rec->smoothing, 1) || !index_ok(rec->swap_axes, 1))
    return dml_fail(DML_ERR_ARG, "illegal plot definition");
  lpd_slot.get(layer)->rec = *rec;
  dml_scalar_set(dml_ent_job(layer), "changed", 1);
  return 0;
}

int dml__lpd_free_struc(lpd *rec) { return rec ? 0 : DML_ERR_ARG; }

} // extern "C"

// ---- persistence: one row per defined record ------------------------------------------
#include "dml/dml_sql.h"

namespace {
// These lists generate the columns, the placeholders, the binds and the reads, so the four agree
// in order. A field added to a list enters all of them at once.
#define LPD_INTS(X) X(polarity) X(speed) X(xshift) X(yshift) X(xmirror) X(ymirror) X(xcenter) X(ycenter) \
  X(plot_kind1) X(plot_kind2) X(minvec) X(advec) X(minflash) X(adflash) X(conductors1) X(conductors2)    \
  X(conductors3) X(conductors4) X(conductors5) X(media) X(resolution) X(smoothing) X(swap_axes)
#define LPD_DOUBLES(X) X(xstretch) X(ystretch) X(copper_area)

int lpd_save(sqlite3 *db, int job) {
  std::string cols = "lyr INTEGER, was_input INTEGER, is_defined INTEGER";
#define COL(n) cols += ", " #n;
  LPD_INTS(COL) LPD_DOUBLES(COL)
#undef COL
  if (int s = dml_sql::exec(db, ("CREATE TABLE lpd(" + cols + ");").c_str())) return s;
  // Three fixed placeholders, 23 integers and 3 doubles make 29, which must equal the column count
  // of the table.
  std::string q = "INSERT INTO lpd VALUES(?,?,?";
#define Q(n) q += ",?";
  LPD_INTS(Q) LPD_DOUBLES(Q)
#undef Q
  q += ")";
  dml_sql::stmt st(db, q.c_str());
  int status = st.status();
  // The walk goes depth first from the job. An entity without a persist key ends its branch,
  // children included, and the first failed insert stops further writes.
  std::function<void(int)> walk = [&](int id) {
    if (status || !dml_persist_key(id)) return;
    if (lpd_rec *r = lpd_slot.find(id)) {
      int k = 1;
      st.bind(k++, dml_persist_key(id));
      st.bind(k++, static_cast<int>(r->rec.was_input));
      st.bind(k++, static_cast<int>(r->rec.is_defined));
#define B(n) st.bind(k++, static_cast<int>(r->rec.n));
      LPD_INTS(B)
#undef B
#define D(n) st.bind(k++, static_cast<double>(r->rec.n));
      LPD_DOUBLES(D)
#undef D
      status = st.done();
    }
    for (int c : dml_table[id].children) walk(c);
  };
  walk(job);
  return status;
}

int lpd_load(sqlite3 *db, int) {
  std::string q = "SELECT lyr, was_input, is_defined";
#define C(n) q += ", " #n;
  LPD_INTS(C) LPD_DOUBLES(C)
#undef C
  q += " FROM lpd";
  dml_sql::stmt st(db, q.c_str());
  dml_sql::row_ids rows("lpd", DML_ENT_TYPE_LYR);
  return st.each([&] {
    int l = 0;
    if (int s = rows.take(st.i64(0), &l)) return s;
    lpd &r = lpd_slot.get(l)->rec;
    // Result columns count from 0 and column 0 is the layer key, so the fields start at 1; the
    // binds in lpd_save count from 1.
    int k = 1;
    r.was_input = static_cast<unsigned char>(sqlite3_column_int(st, k++));
    r.is_defined = static_cast<unsigned char>(sqlite3_column_int(st, k++));
#define R(n) r.n = sqlite3_column_int(st, k++);
    LPD_INTS(R)
#undef R
#define RD(n) r.n = sqlite3_column_double(st, k++);
    LPD_DOUBLES(RD)
#undef RD
    return 0;
  });
}
int lpd_persist_reg = dml_persist_register("lpd", lpd_save, lpd_load);
} // namespace
