// Private model of the feature store shared by the dml_f*.cpp sources: the
// packed per-layer records, their side data (contours, texts, free angles),
// attributes and the symbol payloads. Not a public header: callers use
// dml_feat.h and dml_fsym.h.
#pragma once
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <unordered_map>
#include <vector>

#include "dml/dml.h"
#include "gen/gen.h"
#include "dml/dml_feat.h"
#include "dml/dml_fsym.h"

struct sqlite3;

namespace dmlf {

// One stored feature: 36 bytes. Pads, surfaces and texts keep a side slot in
// xe (their second point is unused); lines and arcs never have one.
struct frec {
  uint32_t flags;
  int sym;
  int xs, ys, xe, ye, xc, yc;
  int text_ind;
};
static_assert(sizeof(frec) == 36, "feature records stay compact");

struct fext {
  double rotation = 0;
  mat_cont_struc *cont = nullptr;
  dml_f_text_struc *text = nullptr;
};

enum : uint32_t {
  F_DELETED = 1u << 12,
  F_HAS_ATTR = 1u << 13,
  F_SELECTED = 1u << 14
};

inline unsigned rec_type(const frec &r) { return r.flags & 0xfu; }
inline unsigned rec_orient(const frec &r) { return (r.flags >> 7) & 7u; }
inline bool rec_deleted(const frec &r) { return (r.flags & F_DELETED) != 0; }
// The record keeps side data (a free angle, a contour, a text) in ext.
inline bool rec_has_ext(const frec &r) {
  unsigned t = rec_type(r);
  if (t == DML_F_TYPE_SURFACE || t == DML_F_TYPE_TEXT) return true;
  return t == DML_F_TYPE_PAD && rec_orient(r) == DML_F_ORIENT_FREE;
}

// Records grown by a load are filled from the file at once: they are not
// zeroed first (the allocator leaves new records default-initialised).
template <class T> struct fill_later_alloc : std::allocator<T> {
  template <class U> struct rebind { using other = fill_later_alloc<U>; };
  fill_later_alloc() = default;
  template <class U> fill_later_alloc(const fill_later_alloc<U> &) noexcept {}
  template <class U> void construct(U *p) noexcept { ::new (static_cast<void *>(p)) U; }
  template <class U, class... A> void construct(U *p, A &&...a) {
    ::new (static_cast<void *>(p)) U(std::forward<A>(a)...);
  }
};

// The records of a saved layer until their first use: the job file they are
// read from (one read-only connection shared by the unloaded layers of the
// job, closed with the last of them), the rows that hold them in order, and
// the symbol id of each symbol index the saved records use. Shared, never
// changed, by the copies of an unloaded layer.
struct saved_recs {
  std::shared_ptr<sqlite3> db;
  const char *table = "feat_lyr";
  struct row {
    long long rowid;
    size_t bytes;
  };
  std::vector<row> rows;
  size_t bytes = 0;
  std::vector<int> syms;
  long long key = 0;               // the layer's key in the file
  // the layer's attributes and attribute texts, packed in a feat_atp row
  // (read with the records); false for files that keep them in rows
  bool atp = false;
  size_t atr_bytes = 0, txt_bytes = 0;
  // the layer's pad count (pad_count) as saved with the records; -1 for
  // files saved without it
  long long pads = -1;
};

struct lstore {
  lstore() = default;
  lstore(const lstore &o);              // deep copy (contours and texts)
  lstore &operator=(const lstore &) = delete;
  ~lstore();
  std::vector<frec, fill_later_alloc<frec>> recs;
  std::vector<fext> ext;
  std::vector<int> free_ext;
  std::unordered_map<int, std::vector<dml_fatr_struc>> attrs;   // by feature index
  std::vector<std::string> texts;                               // attribute text pool
  std::unordered_map<std::string, int> text_ids;
  int live = 0;
  bool loaded = true;              // false while the records wait in the job file (saved)
  std::shared_ptr<const saved_recs> saved;
  std::string damage;              // why the saved records could not be read ("" when they could)
  // Where the records read from the job file came from, with the hash of
  // what they held then: a save leaves those rows when the layer still
  // holds the same (content_hash).
  struct file_origin {
    std::string file;
    long long key = 0;
    uint64_t hash = 0;
    bool pads = false;             // the file keeps the layer's pad count
  };
  std::shared_ptr<const file_origin> origin;
  uint64_t limits_version = 0;     // global change count the cached box belongs to
  mat_limits_struc limits{};
};

// The store of a layer entity (creating it) with its records read, or null
// when lyr is no layer or its saved records cannot be read; store_fail(lyr)
// is then the status to return: DML_ERR_IO for records that cannot be read
// (the reason is the last error), DML_ERR_ID otherwise.
lstore *store(int lyr, bool create = true);
int store_fail(int lyr);
// The store as it is, records possibly still in the job file: for what needs
// no record (the live count, the byte count, emptying, saving after read_saved).
lstore *store_unread(int lyr, bool create);
// False while the records of the layer wait in the job file.
bool lyr_loaded(int lyr);
// Reads the saved records of an unloaded store: 0, or DML_ERR_IO (logged
// once; the store stays unloaded and every later read fails the same way).
int read_saved(int lyr, lstore &s);
// Layers with at least this many side slots save them packed, one blob per
// part (feat_ext_pack); smaller ones keep a row per slot (feat_ext). Both
// forms load. Changed only by tests and benchmarks, to write either form.
extern size_t ext_pack_min_slots;
// A hash of everything of a read store that a save writes (records, side
// data, attributes, texts, live count), for telling a changed layer.
uint64_t content_hash(const lstore &s);
// Bytes of the records of a store, read or not.
size_t rec_bytes(const lstore &s);
// Live pads of a read store whose symbol is no library symbol.
long long pad_count(const lstore &s);
// Drops the store of an entity (closed or emptied).
void drop_store(int lyr);
// Every mutation of any store or symbol bumps this counter (limits caches).
extern uint64_t g_change;

// Symbol payload: one per symbol layer.
struct sympay {
  int standard = 0;          // a standard symbol (name by the scheme)
  int nest = 0;              // holds pads of other symbols
  int act_polarity = -1;     // -1 not computed
  int dep_base = 0;          // resized form of this base symbol layer (0: none)
  int dep_size = 0;          // its size change, database units
  int dep_rot = 0;           // its base rotation, degrees
};
sympay *sym_payload(int lyr, bool create = true);
void set_standard(int lyr, int standard);
// True when lyr is the layer of a symbol entity.
bool is_sym_layer(int lyr);
int sym_entity_of(int lyr);   // the symbol entity of a symbol layer, 0 if none

// Draws a standard symbol's outline into its layer when the layer is empty.
int std_sym_draw(int lyr);
// Makes sure a symbol layer is drawn (standard symbols on first need).
void ensure_drawn(int lyr);

// Record <-> feature. borrow: point at the store's contour/text (no copy).
void rec_to_feat(const lstore &s, const frec &r, int ind, dml_feat_struc *f, bool borrow);
int feat_to_rec(lstore &s, const dml_feat_struc *f, frec *r, int old_ext);
void free_ext_slot(lstore &s, int slot);

// Owned data of a feature record.
int copy_owned(const dml_feat_struc *src, dml_feat_struc *dst);
void free_owned(dml_feat_struc *f);
dml_f_text_struc *text_dup(const dml_f_text_struc *t);
void text_free(dml_f_text_struc *t);

// Checks a feature record before it goes into a layer.
int check_feature(const dml_feat_struc *f);

// Limits of a symbol reference around its origin (cached through the stores).
int sym_limits(int sym_type, int sym, mat_limits_struc *box);
// Limits of a feature (placed).
int feat_limits(const dml_feat_struc *f, mat_limits_struc *box, bool text_boxes);

// Placement of a pad's or text's symbol: datum (0,0) -> (x,y), orient/mirror/rotation.
void pad_trans(const dml_feat_struc *f, mat_trans_struc *t);
// Turns a pad or text to a degrees (0 <= a < 360): a quarter turn is kept
// as its orient, any other angle as a free rotation.
void set_turn(dml_feat_struc *f, double a);

// Rounding half away from zero; outside int's range the nearest end (gen__round_int).
inline int rnd(double v) { return gen__round_int_near(v); }

} // namespace dmlf
