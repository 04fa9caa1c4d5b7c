// The per-layer feature store: packed records, side data, adding, reading,
// walking, changing and deleting features. Limits are in dml_f_limits.cpp,
// transforms and copies in dml_f_trans.cpp, attributes in dml_fatr.cpp.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dml/dml_feat_int.h"
#include "dml/dml_int.h"
#include "gen/gen.h"

namespace dmlf {

// Raised when features are added, changed, deleted, truncated or reordered and when a store is
// dropped. Selecting a feature or setting its text_ind leaves it as it is, so comparing it does
// not reveal those two.
uint64_t g_change = 1;

// The member list copies ext with its raw pointers, so for a moment both stores point at the same
// contours and texts. The loop below gives the copy its own, since each destructor frees what its
// ext holds. Slot numbers stay the same, which keeps the numbers inside the copied records valid.
lstore::lstore(const lstore &o)
    : recs(o.recs), ext(o.ext), free_ext(o.free_ext), attrs(o.attrs), texts(o.texts), text_ids(o.text_ids),
      live(o.live), loaded(o.loaded), saved(o.saved), damage(o.damage), origin(o.origin) {
  for (auto &e : ext) {
    mat_cont_struc *c = nullptr;
    // A failed copy must end as null: keeping the source's pointer would have both stores free one
    // contour.
    if (e.cont && mat__cont_dup_fn(e.cont, &c, __FILE__, __LINE__) == 0) e.cont = c;
    else e.cont = nullptr;
    e.text = text_dup(e.text);
  }
}

lstore::~lstore() {
  for (auto &e : ext) {
    mat__cont_free(e.cont);
    text_free(e.text);
  }
}

namespace {
dml_payload<lstore> &slot() {
  // A function-local static is built on first use, so the order in which globals of other units
  // are set up does not matter.
  static dml_payload<lstore> s("features");
  return s;
}
} // namespace

// Gives the store as it stands, possibly with loaded still false and its records not yet read.
// Callers that look at recs need store() instead. Without create, a layer that has no store gives
// null, just as a bad id does.
lstore *store_unread(int lyr, bool create) {
  if (!dml_id_ok(lyr, DML_ENT_TYPE_LYR)) return nullptr;
  return create ? slot().get(lyr) : slot().find(lyr);
}

lstore *store(int lyr, bool create) {
  lstore *s = store_unread(lyr, create);
  // The saved records are read on first need. A failed read gives null, which callers turn into an
  // error code with store_fail.
  if (s && !s->loaded && read_saved(lyr, *s)) return nullptr;
  return s;
}

bool lyr_loaded(int lyr) {
  const lstore *s = store_unread(lyr, false);
  // A layer without a store has nothing waiting to be read, so it counts as loaded.
  return !s || s->loaded;
}

// Meant for the moment after store() gave null. It looks the store up again without creating it or
// retrying the read: a damage text means the read failed and is passed on, anything else is
// reported as a bad id.
int store_fail(int lyr) {
  const lstore *s = store_unread(lyr, false);
  if (s && !s->damage.empty()) return dml_fail(DML_ERR_IO, "%s", s->damage.c_str());
  return DML_ERR_ID;
}

long long pad_count(const lstore &s) {
  long long n = 0;
  // The symbol type is taken straight from bits 4 and 5 of the flags word, which saves unpacking
  // every record. Pads with a library symbol are left out.
  for (const frec &r : s.recs)
    if (!rec_deleted(r) && rec_type(r) == DML_F_TYPE_PAD && ((r.flags >> 4) & 3u) != DML_F_SYM_LIB) n++;
  return n;
}

size_t rec_bytes(const lstore &s) {
  // Before loading, recs does not yet hold the saved records, so their size comes from the saved
  // block.
  if (s.loaded) return s.recs.size() * sizeof(frec);
  return s.saved ? s.saved->bytes : 0;
}

void drop_store(int lyr) {
  if (!dml_id_ok(lyr, DML_ENT_TYPE_LYR)) return;
  slot().reset(lyr);
  g_change++;
}

// Null comes back both for a null source and for a failed allocation, so a caller must test the
// source first to tell them apart. A null string is copied as an empty one: a successful copy has
// a string of its own.
dml_f_text_struc *text_dup(const dml_f_text_struc *t) {
  if (!t) return nullptr;
  auto *n = static_cast<dml_f_text_struc *>(gen__mem_malloc(sizeof(dml_f_text_struc), 1, __FILE__, __LINE__));
  if (!n) return nullptr;
  *n = *t;
  // The struct assignment also copied the source's string pointer; it is dropped before the copy
  // gets its own.
  n->string = nullptr;
  const char *src = t->string ? t->string : "";
  size_t len = std::strlen(src);
  n->string = static_cast<char *>(gen__mem_malloc(len + 1, 1, __FILE__, __LINE__));
  if (!n->string) {
    gen__mem_free(n, 1, __FILE__, __LINE__);
    return nullptr;
  }
  // The length plus one takes the closing zero along: "AB" has length 2 and 3 bytes are copied.
  std::memcpy(n->string, src, len + 1);
  return n;
}

void text_free(dml_f_text_struc *t) {
  if (!t) return;
  gen__mem_free(t->string, 1, __FILE__, __LINE__);
  gen__mem_free(t, 1, __FILE__, __LINE__);
}

// dst may start as a plain copy of src, because its two pointers are overwritten without being
// freed. src and dst must be different objects: clearing dst first would otherwise lose the
// source's contents. On failure dst owns nothing.
int copy_owned(const dml_feat_struc *src, dml_feat_struc *dst) {
  dst->cont = nullptr;
  dst->text = nullptr;
  if (src->cont) {
    if (int s = mat__cont_dup_fn(src->cont, &dst->cont, __FILE__, __LINE__)) return s;
  }
  if (src->text) {
    dst->text = text_dup(src->text);
    if (!dst->text) {
      mat__cont_free(dst->cont);
      dst->cont = nullptr;
      return DML_ERR_ARG;
    }
  }
  return 0;
}

void free_owned(dml_feat_struc *f) {
  mat__cont_free(f->cont);
  f->cont = nullptr;
  text_free(f->text);
  f->text = nullptr;
}

// Adding and changing both run this before packing, so feat_to_rec can rely on a surface having a
// contour and a text having a string. Coordinates are not checked.
int check_feature(const dml_feat_struc *f) {
  if (!GEN_PTR_OK(f)) return DML_ERR_ARG;
  const dml_f_flags_struc &fl = f->flags;
  if (fl.type > DML_F_TYPE_TEXT || fl.sym_type > DML_F_SYM_LIB || fl.orient > DML_F_ORIENT_FREE) return DML_ERR_ARG;
  switch (fl.type) {
  case DML_F_TYPE_LINE:
  case DML_F_TYPE_PAD:
  case DML_F_TYPE_ARC:
    // The meaning of sym depends on sym_type: for a library symbol it must name a symbol layer,
    // otherwise it need only be non-negative.
    if (fl.sym_type == DML_F_SYM_LIB) {
      if (!is_sym_layer(f->sym)) return DML_ERR_ARG;
    } else if (f->sym < 0) {
      return DML_ERR_ARG;
    }
    // Rotation counts only with the free orientation. A NaN is unequal even to itself, so
    // dml__f_add_nodup could never find such a pad again.
    if (fl.type == DML_F_TYPE_PAD && fl.orient == DML_F_ORIENT_FREE && !std::isfinite(f->rotation)) return DML_ERR_ARG;
    break;
  case DML_F_TYPE_SURFACE: {
    int type = 0;
    if (!GEN_PTR_OK(f->cont) || f->cont->flags.type != MAT_REC_CONT) return DML_ERR_ARG;
    if (mat__cont_get_type(f->cont, &type) || type == MAT_CONT_EMPTY) return DML_ERR_ARG;
    break;
  }
  case DML_F_TYPE_TEXT:
    if (!GEN_PTR_OK(f->text) || !GEN_PTR_OK(f->text->string)) return DML_ERR_ARG;
    if (f->text->xsize < 0 || f->text->ysize < 0 || !std::isfinite(f->text->width_factor)) return DML_ERR_ARG;
    if (fl.orient == DML_F_ORIENT_FREE && !std::isfinite(f->rotation)) return DML_ERR_ARG;
    break;
  }
  return 0;
}

// The slot is emptied but stays in ext, so the slot numbers held by other records remain right.
// Its number goes to the end of free_ext, and feat_to_rec relies on finding it there.
void free_ext_slot(lstore &s, int slot) {
  if (slot < 0 || static_cast<size_t>(slot) >= s.ext.size()) return;
  fext &e = s.ext[slot];
  mat__cont_free(e.cont);
  text_free(e.text);
  e = fext{};
  s.free_ext.push_back(slot);
}

// Packs f into r. The side slot old_ext (or -1) is reused when the new record
// needs one, freed otherwise.
int feat_to_rec(lstore &s, const dml_feat_struc *f, frec *r, int old_ext) {
  dml_f_flags_struc fl = f->flags;
  // These three bits are the store's own state, not part of the feature. Clearing them keeps a
  // feature read from one layer from carrying them into another; dml__f_change puts back the two
  // it wants to keep.
  fl.deleted = 0;
  fl.has_attr = 0;
  fl.selected = 0;
  frec n{};
  n.flags = dml_f_flags_word(fl);
  n.sym = f->sym;
  n.text_ind = f->text_ind;
  switch (fl.type) {
  case DML_F_TYPE_LINE:
    n.xs = f->xs; n.ys = f->ys; n.xe = f->xe; n.ye = f->ye;
    break;
  case DML_F_TYPE_ARC:
    n.xs = f->xs; n.ys = f->ys; n.xe = f->xe; n.ye = f->ye; n.xc = f->xc; n.yc = f->yc;
    break;
  case DML_F_TYPE_PAD:
  case DML_F_TYPE_TEXT:
    n.xs = f->xs; n.ys = f->ys;
    break;
  default:
    // A surface keeps its geometry in the contour alone; its symbol and coordinates in the record
    // stay zero.
    n.sym = fl.type == DML_F_TYPE_SURFACE ? 0 : n.sym;
    break;
  }
  // The copies are made before any slot is touched. If one fails, the store and the old record are
  // unchanged.
  if (rec_has_ext(n)) {
    fext e;
    e.rotation = f->rotation;
    if (fl.type == DML_F_TYPE_SURFACE && mat__cont_dup_fn(f->cont, &e.cont, __FILE__, __LINE__)) return DML_ERR_ARG;
    if (fl.type == DML_F_TYPE_TEXT) {
      e.text = text_dup(f->text);
      if (!e.text) { mat__cont_free(e.cont); return DML_ERR_ARG; }
    }
    int slot = old_ext;
    if (slot >= 0) {
      // Freeing puts the slot at the end of free_ext and the pop takes it off again, so the record
      // keeps the same slot number.
      free_ext_slot(s, slot);
      s.free_ext.pop_back();
    } else if (!s.free_ext.empty()) {
      slot = s.free_ext.back();
      s.free_ext.pop_back();
    } else {
      slot = static_cast<int>(s.ext.size());
      s.ext.emplace_back();
    }
    s.ext[slot] = e;
    // Records with side data have no end point, so xe carries the slot number instead. With 5
    // slots in ext and none free, the new one is number 5.
    n.xe = slot;
  } else if (old_ext >= 0) {
    free_ext_slot(s, old_ext);
  }
  *r = n;
  return 0;
}

// With borrow, cont and text point into the store: they must not be freed and hold only until that
// slot is changed. Without it they are copies that the caller releases with dml__f_free.
void rec_to_feat(const lstore &s, const frec &r, int ind, dml_feat_struc *f, bool borrow) {
  std::memset(static_cast<void *>(f), 0, sizeof(*f));
  f->flags = dml_f_flags_from_word(r.flags);
  f->sym = r.sym;
  f->xs = r.xs; f->ys = r.ys;
  f->ind = ind;
  f->text_ind = r.text_ind;
  unsigned t = rec_type(r);
  // Only lines and arcs hand out xe as a coordinate, since in records with side data it is a slot
  // number.
  if (t == DML_F_TYPE_LINE || t == DML_F_TYPE_ARC) {
    f->xe = r.xe; f->ye = r.ye;
    if (t == DML_F_TYPE_ARC) { f->xc = r.xc; f->yc = r.yc; }
  }
  // A deleted record has xe set to -1, so reading one yields its flags and start point but no
  // contour, text or rotation.
  if (rec_has_ext(r) && r.xe >= 0 && static_cast<size_t>(r.xe) < s.ext.size()) {
    const fext &e = s.ext[r.xe];
    f->rotation = e.rotation;
    if (borrow) {
      f->cont = e.cont;
      f->text = e.text;
    } else {
      if (e.cont) mat__cont_dup_fn(e.cont, &f->cont, __FILE__, __LINE__);
      if (e.text) f->text = text_dup(e.text);
    }
  }
}

} // namespace dmlf

using namespace dmlf;

uint32_t dml_f_flags_word(const dml_f_flags_struc &f) {
  uint32_t w;
  // Copying the bytes avoids reading the struct through a pointer of another type. It needs the
  // flags struct to fill the same 32 bits as the word.
  std::memcpy(&w, &f, sizeof w);
  return w;
}

dml_f_flags_struc dml_f_flags_from_word(uint32_t w) {
  dml_f_flags_struc f;
  std::memcpy(&f, &w, sizeof f);
  return f;
}

namespace {
// Deleted records are accepted here; callers that want live ones test for that themselves. sp is
// set only on success.
int get_rec(int lyr, int ind, lstore **sp) {
  lstore *s = store(lyr, true);
  if (!s) return store_fail(lyr);
  if (ind < 0 || static_cast<size_t>(ind) >= s->recs.size()) return DML_ERR_NOT_FOUND;
  *sp = s;
  return 0;
}

bool same_cont(const mat_cont_struc *a, const mat_cont_struc *b) {
  if (!a || !b) return a == b;
  if (a->nrec != b->nrec) return false;
  // Record 0 is the head, whose record count has just been compared. The rest are compared in
  // order, so the same outline begun at another point counts as different.
  for (int i = 1; i < a->nrec; i++) {
    const mat_cont_struc &x = a[i], &y = b[i];
    if (x.flags.type != y.flags.type || x.flags.dir != y.flags.dir) return false;
    if (x.flags.type == MAT_REC_POLY) { if (x.nrec != y.nrec) return false; continue; }
    if (x.xs != y.xs || x.ys != y.ys || x.xe != y.xe || x.ye != y.ye) return false;
    if (x.flags.type == MAT_REC_CURVE && (x.xc != y.xc || x.yc != y.yc)) return false;
  }
  return true;
}

bool same_text(const dml_f_text_struc *a, const dml_f_text_struc *b) {
  if (!a || !b) return a == b;
  return a->font == b->font && a->xsize == b->xsize && a->ysize == b->ysize &&
         a->width_factor == b->width_factor && a->bar_type == b->bar_type && a->bar_flags == b->bar_flags &&
         std::strcmp(a->string ? a->string : "", b->string ? b->string : "") == 0;
}
} // namespace

extern "C" {

// New records go at the end and places of deleted ones are not reused, so existing indexes stay
// valid. On failure ind is left at -1.
int dml__f_add(int lyr, const dml_feat_struc *f, int *ind, int /*mode*/) {
  if (ind) *ind = -1;
  lstore *s = store(lyr, true);
  if (!s) return store_fail(lyr);
  if (int st = check_feature(f)) return st;
  frec r;
  if (int st = feat_to_rec(*s, f, &r, -1)) return st;
  s->recs.push_back(r);
  s->live++;
  g_change++;
  if (ind) *ind = static_cast<int>(s->recs.size()) - 1;
  return 0;
}

int dml__f_add_nodup(int lyr, const dml_feat_struc *f, int *ind) {
  if (ind) *ind = -1;
  lstore *s = store(lyr, true);
  if (!s) return store_fail(lyr);
  if (int st = check_feature(f)) return st;
  dml_f_flags_struc fl = f->flags;
  fl.deleted = fl.has_attr = fl.selected = 0;
  uint32_t w = dml_f_flags_word(fl);
  for (size_t i = 0; i < s->recs.size(); i++) {
    const frec &r = s->recs[i];
    // The stored attribute and selection bits are masked out because w has them cleared: a
    // selected feature still matches an unselected one. Attributes and text_ind play no part in
    // the comparison.
    if (rec_deleted(r) || (r.flags & ~(F_HAS_ATTR | F_SELECTED)) != w) continue;
    dml_feat_struc g;
    // Borrowing spares a copy of the contour or text for each record compared, so g must not be
    // freed.
    rec_to_feat(*s, r, static_cast<int>(i), &g, true);
    // Surfaces are exempt because their records hold zero for symbol and start point, whatever f
    // carries; their contours decide.
    if (fl.type != DML_F_TYPE_SURFACE && (g.sym != f->sym || g.xs != f->xs || g.ys != f->ys)) continue;
    bool eq = true;
    switch (fl.type) {
    case DML_F_TYPE_LINE: eq = g.xe == f->xe && g.ye == f->ye; break;
    case DML_F_TYPE_ARC: eq = g.xe == f->xe && g.ye == f->ye && g.xc == f->xc && g.yc == f->yc; break;
    case DML_F_TYPE_PAD: eq = fl.orient != DML_F_ORIENT_FREE || g.rotation == f->rotation; break;
    case DML_F_TYPE_SURFACE: eq = same_cont(g.cont, f->cont); break;
    case DML_F_TYPE_TEXT: eq = same_text(g.text, f->text) && (fl.orient != DML_F_ORIENT_FREE || g.rotation == f->rotation); break;
    }
    if (eq) {
      if (ind) *ind = static_cast<int>(i);
      return 0;
    }
  }
  return dml__f_add(lyr, f, ind, 0);
}

int dml__f_set_text_ind(int lyr, int ind, int line) {
  lstore *s = nullptr;
  if (int st = get_rec(lyr, ind, &s)) return st;
  s->recs[ind].text_ind = line;
  return 0;
}

// Loads the layer and reports a failure. The walk functions return 0 both at the end and on a
// failed read, so a caller that must tell these apart calls this first.
int dml__f_read(int lyr, int /*mode*/) {
  lstore *s = store(lyr, true);
  if (!s) return store_fail(lyr);
  return 0;
}

int dml__f_exists(int lyr, int ind, int *exists) {
  if (!GEN_PTR_OK(exists)) return DML_ERR_ARG;
  *exists = 0;
  lstore *s = store(lyr, true);
  // An index out of range is no error here: the status is 0 and exists is 0.
  if (!s) return store_fail(lyr);
  *exists = ind >= 0 && static_cast<size_t>(ind) < s->recs.size() && !rec_deleted(s->recs[ind]);
  return 0;
}

int dml__f_count(int lyr, int *count) {
  if (!GEN_PTR_OK(count)) return DML_ERR_ARG;
  *count = 0;
  lstore *s = store_unread(lyr, true);   // the live count is kept beside the saved records
  if (!s) return DML_ERR_ID;
  *count = s->live;
  return 0;
}

int dml__f_pad_count(int lyr, int *count) {
  if (!GEN_PTR_OK(count)) return DML_ERR_ARG;
  *count = 0;
  lstore *s = store_unread(lyr, true);
  if (!s) return DML_ERR_ID;
  // A negative saved pad count is not usable, and the records are then loaded and counted.
  if (!s->loaded && s->saved && s->saved->pads >= 0) {
    *count = static_cast<int>(s->saved->pads);
    return 0;
  }
  if (!(s = store(lyr, true))) return store_fail(lyr);
  *count = static_cast<int>(pad_count(*s));
  return 0;
}

int dml__f_read_flag(int lyr, int *is_read) {
  if (!GEN_PTR_OK(is_read)) return DML_ERR_ARG;
  *is_read = 0;
  if (!dml_id_ok(lyr, DML_ENT_TYPE_LYR)) return DML_ERR_ID;
  *is_read = dml_scalar_get(lyr, "is_read", 1) ? 1 : 0;
  return 0;
}

int dml__f_has_negative(int lyr, int *negative) {
  if (!GEN_PTR_OK(negative)) return DML_ERR_ARG;
  *negative = 0;
  lstore *s = store(lyr, true);
  if (!s) return store_fail(lyr);
  for (const frec &r : s->recs)
    if (!rec_deleted(r) && dml_f_flags_from_word(r.flags).polarity) {
      *negative = 1;
      break;
    }
  return 0;
}

int dml__f_phys_count(int lyr, int *count) {
  if (!GEN_PTR_OK(count)) return DML_ERR_ARG;
  *count = 0;
  lstore *s = store(lyr, true);
  // Deleted records are included, so this is the bound for indexes, while dml__f_count gives the
  // live ones.
  if (!s) return store_fail(lyr);
  *count = static_cast<int>(s->recs.size());
  return 0;
}

int dml__f_get_ign_del_fn(int lyr, int ind, dml_feat_struc *f, const char *, int) {
  if (!GEN_PTR_OK(f)) return DML_ERR_ARG;
  lstore *s = nullptr;
  if (int st = get_rec(lyr, ind, &s)) return st;
  rec_to_feat(*s, s->recs[ind], ind, f, false);
  return 0;
}

int dml__f_get_fn(int lyr, int ind, dml_feat_struc *f, const char *, int) {
  if (!GEN_PTR_OK(f)) return DML_ERR_ARG;
  lstore *s = nullptr;
  if (int st = get_rec(lyr, ind, &s)) return st;
  if (rec_deleted(s->recs[ind])) return DML_ERR_NOT_FOUND;
  rec_to_feat(*s, s->recs[ind], ind, f, false);
  return 0;
}

int dml__f_dup_fn(const dml_feat_struc *src, dml_feat_struc *dst, const char *, int) {
  if (!GEN_PTR_OK(src) || !GEN_PTR_OK(dst)) return DML_ERR_ARG;
  dml_feat_struc tmp = *src;
  // The copy is built in tmp so that dst is left alone on failure. Whatever dst owned before is
  // overwritten, not freed.
  if (int s = copy_owned(src, &tmp)) return s;
  *dst = tmp;
  return 0;
}

int dml__f_free(dml_feat_struc *f, int count) {
  if (!f || count <= 0) return 0;
  if (!GEN_PTR_OK(f)) return DML_ERR_ARG;
  // Only what the features own is released; the array itself stays with the caller.
  for (int i = 0; i < count; i++) free_owned(f + i);
  return 0;
}

namespace {
// The next live record of a walk (mode 4: selected ones only) from *cursor:
// its index, and the cursor past it; null at the end of the layer.
const frec *next_rec(lstore &s, int mode, int *cursor, int *ind) {
  // With records 0 and 2 live and 1 deleted, a cursor of 0 gives index 0 and cursor 1, then index
  // 2 and cursor 3, then null. The returned pointer lies inside recs and does not outlast an added
  // record.
  int i = *cursor < 0 ? 0 : *cursor;
  for (; static_cast<size_t>(i) < s.recs.size(); i++) {
    const frec &r = s.recs[i];
    if (rec_deleted(r)) continue;
    if (mode == 4 && !(r.flags & F_SELECTED)) continue;
    *cursor = i + 1;
    *ind = i;
    return &r;
  }
  *cursor = i;
  return nullptr;
}
} // namespace

int dml__f_find_next_ind(int lyr, int mode, int *cursor, int /*filter*/, int *ind) {
  if (!GEN_PTR_OK(cursor)) return 0;
  lstore *s = store(lyr, true);
  if (!s) return 0;
  int i = -1;
  if (!next_rec(*s, mode, cursor, &i)) return 0;
  if (ind) *ind = i;
  return 1;
}

// The walk and the read in one look-up of the layer's store.
int dml__f_find_next_fn(int lyr, int mode, int *cursor, int /*filter*/, dml_feat_struc *f, const char *, int) {
  if (!GEN_PTR_OK(f) || !GEN_PTR_OK(cursor)) return 0;
  lstore *s = store(lyr, true);
  if (!s) return 0;
  int ind = -1;
  const frec *r = next_rec(*s, mode, cursor, &ind);
  if (!r) return 0;
  // The contour and text are fresh copies and f is overwritten without freeing, so the caller
  // frees each feature before asking for the next.
  rec_to_feat(*s, *r, ind, f, false);
  return 1;
}

int dml__f_change(int lyr, const dml_feat_struc *f, int, int, int) {
  if (!GEN_PTR_OK(f)) return DML_ERR_ARG;
  lstore *s = nullptr;
  if (int st = get_rec(lyr, f->ind, &s)) return st;
  if (int st = check_feature(f)) return st;
  // This reference stays valid through feat_to_rec, which may grow ext but does not touch recs.
  frec &old = s->recs[f->ind];
  if (rec_deleted(old)) return DML_ERR_NOT_FOUND;
  // The new record comes back without these bits, so they are saved here to let attributes and
  // selection survive the change.
  uint32_t keep = old.flags & (F_HAS_ATTR | F_SELECTED);
  frec r;
  if (int st = feat_to_rec(*s, f, &r, rec_has_ext(old) ? old.xe : -1)) return st;
  r.flags |= keep;
  old = r;
  g_change++;
  return 0;
}

int dml__f_del(int lyr, int ind, int, int, int) {
  lstore *s = store(lyr, true);
  if (!s) return store_fail(lyr);
  // Deleting only marks the record, so the indexes of the others do not shift. A record already
  // marked is passed over, which keeps live from being lowered twice.
  auto del_one = [&](int i) {
    frec &r = s->recs[i];
    if (rec_deleted(r)) return;
    // The freed slot may soon serve another feature; with xe at -1 the deleted record cannot lead
    // to it.
    if (rec_has_ext(r)) { free_ext_slot(*s, r.xe); r.xe = -1; }
    r.flags = (r.flags | F_DELETED) & ~(F_HAS_ATTR | F_SELECTED);
    s->attrs.erase(i);
    s->live--;
  };
  // Index -1 deletes the whole layer and succeeds even if nothing is live, whereas naming a single
  // deleted record gives DML_ERR_NOT_FOUND.
  if (ind == -1) {
    for (size_t i = 0; i < s->recs.size(); i++) del_one(static_cast<int>(i));
  } else {
    if (ind < 0 || static_cast<size_t>(ind) >= s->recs.size()) return DML_ERR_NOT_FOUND;
    if (rec_deleted(s->recs[ind])) return DML_ERR_NOT_FOUND;
    del_one(ind);
  }
  g_change++;
  return 0;
}

int dml__f_lyr_trunc(int lyr) {
  lstore *s = store_unread(lyr, true);   // saved records are dropped unread
  if (!s) return DML_ERR_ID;
  s->saved.reset();
  s->damage.clear();
  // Marked as loaded so that store() does not attempt a read. With the damage text cleared as
  // well, a layer whose records could not be read becomes usable again, empty.
  s->loaded = true;
  // Clearing ext does not release what its slots point to, so that is done first.
  for (auto &e : s->ext) {
    mat__cont_free(e.cont);
    text_free(e.text);
  }
  s->recs.clear();
  s->recs.shrink_to_fit();
  s->ext.clear();
  s->free_ext.clear();
  s->attrs.clear();
  s->live = 0;
  g_change++;
  return 0;
}

int dml__f_reorder(int lyr, const int *order, int count) {
  lstore *s = store(lyr, true);
  if (!s) return store_fail(lyr);
  const size_t n = s->recs.size();
  if (count < 0 || static_cast<size_t>(count) != n || (n && !GEN_PTR_OK(order))) return DML_ERR_ARG;
  // For order {2, 0, 1} this becomes {1, 2, 0}: old record 2 moves to index 0. Deleted records
  // take part too, so count must equal the physical count.
  std::vector<int> to(n, -1);   // new index of each old one
  for (size_t k = 0; k < n; k++) {
    int from = order[k];
    // An old index met twice already has a target. As there are n entries, all distinct and in
    // range, none can be missing either. All this is settled before the store is changed.
    if (from < 0 || static_cast<size_t>(from) >= n || to[from] >= 0) return DML_ERR_ARG;
    to[from] = static_cast<int>(k);
  }
  std::vector<frec, fill_later_alloc<frec>> recs(n);
  for (size_t k = 0; k < n; k++) recs[k] = s->recs[order[k]];
  std::unordered_map<int, std::vector<dml_fatr_struc>> attrs;
  attrs.reserve(s->attrs.size());
  // Attributes are keyed by record index and must move along. Side slots need no such step,
  // because each record carries its slot number with it.
  for (auto &[ind, list] : s->attrs) attrs.emplace(to[ind], std::move(list));
  s->recs = std::move(recs);
  s->attrs = std::move(attrs);
  g_change++;
  return 0;
}

int dml__f_is_selected(int lyr, int ind, int *selected) {
  if (!GEN_PTR_OK(selected)) return DML_ERR_ARG;
  *selected = 0;
  lstore *s = nullptr;
  if (int st = get_rec(lyr, ind, &s)) return st;
  *selected = (s->recs[ind].flags & F_SELECTED) ? 1 : 0;
  return 0;
}

int dml__f_select(int lyr, int ind, int selected) {
  lstore *s = nullptr;
  if (int st = get_rec(lyr, ind, &s)) return st;
  // Deletion clears the selection bit, and this test keeps it from being set again on a deleted
  // record.
  if (rec_deleted(s->recs[ind])) return DML_ERR_NOT_FOUND;
  if (selected) s->recs[ind].flags |= F_SELECTED;
  else s->recs[ind].flags &= ~F_SELECTED;
  return 0;
}

int dml__f_special_trace(int) { return 0; }
}
