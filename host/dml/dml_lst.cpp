// The job matrix: layer rows and step columns, the stack-derived sides and
// drill spans, the layer iteration with name patterns and masks, opening
// layers by row, and the layer rules list. Steps' own data is in dml_stp.cpp.
#include <algorithm>
#include <cstring>

#include "dml/dml_int.h"
#include "gen/gen.h"

extern "C" {
// The table sizes agree with the values check_row lets through: two context bits, thirteen type
// bits, polarity 0 or 1, and four side bits.
const char *const dml_context_names[2] = {"board", "misc"};
const char *const dml_lyr_type_names[13] = {"signal",   "power_ground", "mixed",      "solder_mask", "silk_screen",
                                            "solder_paste", "drill",    "rout",       "document",    "mask",
                                            "dielectric", "conductive_paste", "components"};
const char *const dml_polarity_names[2] = {"positive", "negative"};
const char *const dml_side_names[4] = {"top", "bottom", "inner", "none"};
}

namespace {
// Each element also carries its own row or col number, which side_of and copper_range read instead
// of the vector index. After an insert or erase the numbers are stale until renumber has run.
struct lst_rec {
  std::vector<lst_elem> rows;   // row r is rows[r - 1]
  std::vector<lst_elem> cols;   // column c is cols[c - 1]
};
dml_payload<lst_rec> lst_slot("lst");

// Owns the rule objects with their expressions and attribute values. The copy constructor takes
// the attribute names alone, because copied rule pointers would be deleted by both destructors.
struct rules_rec {
  std::vector<layer_rule *> rules;
  std::vector<std::string> atrs;   // declared layer attributes, in order
  rules_rec() = default;
  rules_rec(const rules_rec &o) : atrs(o.atrs) {}   // rules are not copied with the job
  ~rules_rec() { clear(); }
  void clear() {
    // The expression and the attribute values hang on the rule, so they are released before the
    // rule itself is deleted.
    for (layer_rule *r : rules) {
      if (r->exp) gen__regexp_free(r->exp);
      for (auto &a : r->atr) dml__atr_val_free(-1, &a.value);
      delete r;
    }
    rules.clear();
  }
};
dml_payload<rules_rec> rules_slot("lst_rules");

lst_rec *rec(int lst) { return dml_id_ok(lst, DML_ENT_TYPE_MATRIX) ? lst_slot.get(lst) : nullptr; }
// Gives -1 for a bad job and for a job whose matrix has not been created or found yet.
int lst_of_job(int job) {
  dml_job_rec *j = dml_job(job);
  return j ? j->lstid : -1;
}
int job_of(int lst) { return dml_ent_job(lst); }

// Restores element number = index + 1 and zeroes the number of the other axis. After row 2 of four
// is erased, the former rows 3 and 4 become 2 and 3.
void renumber(lst_rec &r) {
  for (size_t i = 0; i < r.rows.size(); i++) { r.rows[i].row = static_cast<int>(i) + 1; r.rows[i].col = 0; }
  for (size_t i = 0; i < r.cols.size(); i++) { r.cols[i].col = static_cast<int>(i) + 1; r.cols[i].row = 0; }
}

lst_elem empty_row() {
  lst_elem e{};
  e.type = DML_LST_EMPTY_ROW;
  return e;
}

// Returns a 1-based row number, so 0 can mean not found. The comparison is case-sensitive, unlike
// the wildcard match in row_matches, and empty rows are skipped.
int find_row(const lst_rec &r, const char *name) {
  for (size_t i = 0; i < r.rows.size(); i++)
    if (r.rows[i].type == DML_LST_ROW && std::strcmp(r.rows[i].u.lyr.name, name) == 0) return static_cast<int>(i) + 1;
  return 0;
}
int find_col(const lst_rec &r, const char *name) {
  for (size_t i = 0; i < r.cols.size(); i++)
    if (r.cols[i].type == DML_LST_COL && std::strcmp(r.cols[i].u.stp.name, name) == 0) return static_cast<int>(i) + 1;
  return 0;
}

bool is_board_copper(const lst_elem &e) {
  return e.type == DML_LST_ROW && e.u.lyr.context == DML_CTX_BOARD && (e.u.lyr.type & DML_LYR_COPPER);
}
// Gives the outermost board copper rows and the number of copper rows, all 0 when there is none.
// With copper in rows 2 and 4 and a dielectric in row 3 the result is first 2, last 4, count 2, so
// the count is not the width of the span.
void copper_range(const lst_rec &r, int *first, int *last, int *n) {
  *first = *last = *n = 0;
  for (const auto &e : r.rows)
    if (is_board_copper(e)) {
      if (!*first) *first = e.row;
      *last = e.row;
      (*n)++;
    }
}

// An explicitly stored side wins over the derived one. Otherwise the position relative to the
// board copper decides: with copper from row 3 to row 6, rows 1 to 3 are top, 4 and 5 inner, 6 and
// below bottom. Drill and rout rows have no derived side, nor has a board without copper.
int side_of(const lst_rec &r, const lst_elem &e) {
  if (e.u.lyr.side) return e.u.lyr.side;
  if (e.type != DML_LST_ROW || e.u.lyr.context != DML_CTX_BOARD) return DML_SIDE_NONE;
  if (e.u.lyr.type & (DML_LYR_DRILL | DML_LYR_ROUT)) return DML_SIDE_NONE;
  int first, last, n;
  copper_range(r, &first, &last, &n);
  if (!n) return DML_SIDE_NONE;
  // This test comes first, so the single copper row of a one-layer board is top and not bottom.
  if (e.row <= first) return DML_SIDE_TOP;
  if (e.row >= last) return DML_SIDE_BOTTOM;
  return DML_SIDE_INNER;
}

// Fills the side in a copy. The stored row keeps 0, so its side is derived afresh after rows are
// inserted, moved or deleted.
lst_elem with_side(const lst_rec &r, const lst_elem &e) {
  lst_elem o = e;
  if (o.type == DML_LST_ROW) o.u.lyr.side = side_of(r, e);
  return o;
}

// A mask of -1 switches its test off, while a mask of 0 lets no row through. A null or empty
// pattern accepts any name. The side tested is the one side_of gives, so rows without a stored
// side can be selected by side too.
bool row_matches(const lst_rec &r, const lst_elem &e, const char *pattern, int type_mask, int ctx_mask,
                 int side_mask) {
  if (e.type != DML_LST_ROW) return false;
  if (pattern && *pattern && !dml_wild_match(pattern, e.u.lyr.name)) return false;
  if (type_mask != -1 && !(e.u.lyr.type & type_mask)) return false;
  if (ctx_mask != -1 && !(e.u.lyr.context & ctx_mask)) return false;
  if (side_mask != -1 && !(side_of(r, e) & side_mask)) return false;
  return true;
}

// v & (v - 1) clears the lowest set bit, so a remainder means several bits: 6 & 5 is 4 and is
// refused, 4 & 3 is 0 and passes. With max_bit 1 the accepted values are 1 and 2.
int one_bit_ok(int v, int max_bit) {
  if (v <= 0) return 0;
  if (v & (v - 1)) return 0;
  return v <= (1 << max_bit);
}

int check_row(const lst_elem &e) {
  if (e.type == DML_LST_EMPTY_ROW) return 0;
  char valid[DML_NAME_LEN + 1];
  // A name has to come back unchanged from the name filter. One that the filter would alter is
  // refused rather than corrected silently.
  if (dml__data_get_valid_name(e.u.lyr.name, valid) || std::strcmp(valid, e.u.lyr.name) != 0)
    return dml_fail(DML_ERR_NAME, "illegal layer name - %s", e.u.lyr.name);
  if (!one_bit_ok(e.u.lyr.context, 1)) return dml_fail(DML_ERR_ARG, "illegal layer context %d", e.u.lyr.context);
  if (!one_bit_ok(e.u.lyr.type, 12)) return dml_fail(DML_ERR_ARG, "illegal layer type %d", e.u.lyr.type);
  if (e.u.lyr.polarity != 0 && e.u.lyr.polarity != 1) return dml_fail(DML_ERR_ARG, "illegal layer polarity");
  // Side 0 is legal and means that side_of derives it from the stack.
  if (e.u.lyr.side && !one_bit_ok(e.u.lyr.side, 3)) return dml_fail(DML_ERR_ARG, "illegal layer side");
  return 0;
}

// Creates the layer of a row in every step of the job that lacks it.
void layers_for_row(int job, const char *name) {
  if (!dml_id_ok(job)) return;
  // The loop walks a copy of the child list, because dml_ent_new changes the entity table while it
  // runs.
  std::vector<int> kids = dml_table[job].children;
  for (int s : kids)
    if (dml_table[s].type == DML_ENT_TYPE_STP && !dml_ent_find(DML_ENT_TYPE_LYR, name, s))
      dml_ent_new(DML_ENT_TYPE_LYR, name, s);
}

// Closes the layer of this name in each step of the job. dml_lst_on_close ignores layers, so the
// matrix row itself is left for the caller to clear or erase.
void close_row_layers(int job, const char *name) {
  std::vector<int> kids = dml_table[job].children;
  for (int s : kids)
    if (dml_table[s].type == DML_ENT_TYPE_STP)
      if (int l = dml_ent_find(DML_ENT_TYPE_LYR, name, s)) dml__data_close_no_delete(l);
}

void changed(int lst) { dml_scalar_set(job_of(lst), "changed", 1); }

// Writes at most DML_NAME_LEN + 1 bytes with the terminator, so the destination must be that
// large, including buffers handed in by callers of dml__lst_lyr_drill_params. Longer names are
// cut; a null source gives an empty name.
int copy_name(char *dst, const char *src) {
  if (!src) { dst[0] = '\0'; return 0; }
  std::snprintf(dst, DML_NAME_LEN + 1, "%s", src);
  return 0;
}
} // namespace

// The element is written only when the row exists, and its side is already derived. The callers in
// this file therefore read it only after a result of 1.
int dml_lst_find_row(int lst, const char *name, lst_elem *elem) {
  lst_rec *r = rec(lst);
  if (!r || !name) return 0;
  int row = find_row(*r, name);
  if (!row) return 0;
  if (elem) *elem = with_side(*r, r->rows[row - 1]);
  return 1;
}

int dml_lst_side_of(int lst, const lst_elem &elem) {
  lst_rec *r = rec(lst);
  return r ? side_of(*r, elem) : DML_SIDE_NONE;
}

// Does not touch the step itself, only the order of the columns.
int dml_lst_place_col(int lst, const char *name, int col) {
  lst_rec *r = rec(lst);
  if (!r) return DML_ERR_ID;
  int c = find_col(*r, name);
  if (!c) return DML_ERR_NOT_FOUND;
  lst_elem e = r->cols[c - 1];
  r->cols.erase(r->cols.begin() + (c - 1));
  // The column is already taken out here, so col counts positions in the shortened list. Moving A
  // of A B C to 3 leaves B C, and 3 is still allowed as size + 1, giving B C A. A position out of
  // range means the end.
  if (col < 1 || col > static_cast<int>(r->cols.size()) + 1) col = static_cast<int>(r->cols.size()) + 1;
  r->cols.insert(r->cols.begin() + (col - 1), e);
  renumber(*r);
  return 0;
}

void dml_atr_on_new_job(int job, int atrid);   // dml_atr.cpp

// The matrix id must be in the job record before the first step is created, since dml_stp_on_new
// reaches the matrix through it. The job id has to be valid: the record is used without a test.
void dml_job_on_new(int job) {
  dml_job_rec *j = dml_job(job);
  j->lstid = dml_ent_new(DML_ENT_TYPE_MATRIX, "matrix", job);
  lst_slot.get(j->lstid);
  j->atrid = dml_ent_new(DML_ENT_TYPE_ATTRIBUTES, "attributes", job);
  j->pclid = dml_ent_new(DML_ENT_TYPE_PANEL_CLASSES, "panel_classes", job);
  dml_atr_on_new_job(job, j->atrid);
}

// After loading: the job's fixed children by their types.
void dml_job_find_fixed(int job) {
  dml_job_rec *j = dml_job(job);
  if (!j) return;
  // A type with no child leaves its id in the job record as it was.
  for (int c : dml_table[job].children) {
    if (dml_table[c].type == DML_ENT_TYPE_MATRIX) j->lstid = c;
    if (dml_table[c].type == DML_ENT_TYPE_ATTRIBUTES) j->atrid = c;
    if (dml_table[c].type == DML_ENT_TYPE_PANEL_CLASSES) j->pclid = c;
  }
}

// Together with layers_for_row this gives a step a layer for each named matrix row: here a new
// step receives the layers of the existing rows, there a new row receives a layer in the existing
// steps.
void dml_stp_on_new(int step) {
  int job = dml_ent_job(step);
  lst_rec *r = rec(lst_of_job(job));
  if (!r) return;
  // The column may be there already, because dml__lst_set stores the column before it opens the
  // step. Without this test the step would get a second one.
  if (!find_col(*r, dml_table[step].name)) {
    lst_elem e{};
    e.type = DML_LST_COL;
    copy_name(e.u.stp.name, dml_table[step].name);
    r->cols.push_back(e);
    renumber(*r);
  }
  // dml_ent_new has no side effects on the matrix, so the rows cannot change under this loop.
  for (const auto &row : r->rows)
    if (row.type == DML_LST_ROW && !dml_ent_find(DML_ENT_TYPE_LYR, row.u.lyr.name, step))
      dml_ent_new(DML_ENT_TYPE_LYR, row.u.lyr.name, step);
}

// Removes the column of a step that is about to close, while its name can still be read from the
// entity table. Closing a single layer leaves its row, as other steps may hold the same layer.
void dml_lst_on_close(int id) {
  if (!dml_id_ok(id, DML_ENT_TYPE_STP)) return;
  int job = dml_ent_job(id);
  if (!dml_id_ok(job)) return;
  lst_rec *r = rec(lst_of_job(job));
  if (!r) return;
  if (int c = find_col(*r, dml_table[id].name)) {
    r->cols.erase(r->cols.begin() + (c - 1));
    renumber(*r);
  }
}

// Runs after the entity has its new name, so the matrix is searched by the old one. A step renames
// its column. A layer renames its row and then its namesakes in the other steps, as a row stands
// for one name across the whole job. Temporary layers leave the matrix alone.
void dml_lst_on_rename(int id, const char *old_name) {
  int job = dml_ent_job(id);
  lst_rec *r = rec(lst_of_job(job));
  if (!r) return;
  if (dml_id_ok(id, DML_ENT_TYPE_STP)) {
    if (int c = find_col(*r, old_name)) copy_name(r->cols[c - 1].u.stp.name, dml_table[id].name);
  } else if (dml_id_ok(id, DML_ENT_TYPE_LYR) && !dml_scalar_get(id, "temporary", 0)) {
    if (int row = find_row(*r, old_name)) {
      if (find_row(*r, dml_table[id].name)) return;   // the new name has a row of its own
      copy_name(r->rows[row - 1].u.lyr.name, dml_table[id].name);
      std::vector<int> kids = dml_table[job].children;
      // The layer's own step is skipped because its layer is renamed already. A step that holds a
      // layer of the new name keeps both layers as they are.
      for (int s : kids)
        if (dml_table[s].type == DML_ENT_TYPE_STP && s != dml_table[id].parent)
          if (int l = dml_ent_find(DML_ENT_TYPE_LYR, old_name, s))
            if (!dml_ent_find(DML_ENT_TYPE_LYR, dml_table[id].name, s)) dml_ent_rename(l, dml_table[id].name);
    }
  }
}

// These pointers lead to the live vectors. Edits made through them bypass check_row and renumber,
// so the caller has to keep names and numbers right.
std::vector<lst_elem> *dml_lst_rows(int lst) { lst_rec *r = rec(lst); return r ? &r->rows : nullptr; }
std::vector<lst_elem> *dml_lst_cols(int lst) { lst_rec *r = rec(lst); return r ? &r->cols : nullptr; }
std::vector<std::string> *dml_lst_rule_atrs(int job) {
  return dml_id_ok(job, DML_ENT_TYPE_JOB) ? &rules_slot.get(job)->atrs : nullptr;
}

extern "C" {

// Works from the matrix to the layer: a permanent layer with an element given first gets its row,
// and setting that row creates the layer in each step. The later search then finds it, and
// dml__data_open is needed only when no row created it, as for a temporary layer.
int dml__data_open_layer(int step, const char *name, const lst_elem *elem, int temporary, int *existed,
                         int *id) {
  if (existed) *existed = 0;
  if (id) *id = 0;
  if (!dml_id_ok(step, DML_ENT_TYPE_STP)) return DML_ERR_ID;
  if (!name) return DML_ERR_ARG;
  // Taken before the matrix is touched, since the row set below may create the layer and existed
  // must report the state at entry.
  int had = dml_ent_find(DML_ENT_TYPE_LYR, name, step);
  if (elem && !temporary) {
    int lst = lst_of_job(dml_ent_job(step));
    lst_rec *r = rec(lst);
    if (r && !find_row(*r, name)) {
      lst_elem e = *elem;
      e.type = DML_LST_ROW;
      copy_name(e.u.lyr.name, name);
      int row = e.row;
      // A row out of range means the end: with 5 rows, 0 or 9 becomes 6.
      if (row < 1 || row > static_cast<int>(r->rows.size()) + 1) row = static_cast<int>(r->rows.size()) + 1;
      if (int s = dml__lst_insert_row(lst, row)) return s;
      e.row = row;
      if (int s = dml__lst_set(lst, &e)) {
        // A refused element leaves the inserted row empty, so removing it closes no layers and
        // restores the former matrix.
        dml__lst_delete_row(lst, row);
        return s;
      }
    }
  }
  int lyr = dml_ent_find(DML_ENT_TYPE_LYR, name, step);
  if (!lyr) {
    if (int s = dml__data_open(DML_ENT_TYPE_LYR, name, step, 0, &lyr)) return s;
    // The mark is set only on a layer created here; an existing layer opened as temporary keeps
    // its status.
    if (temporary) dml_scalar_set(lyr, "temporary", 1);
  }
  if (existed) *existed = had ? 1 : 0;
  if (id) *id = lyr;
  return 0;
}

int dml__lst_get_lstid(int job, int *lstid) {
  if (!lstid) return DML_ERR_ARG;
  *lstid = -1;
  // The id is passed through dml_ent_job, so an entity inside a job leads to that job's matrix as
  // well.
  if (!dml_id_ok(job)) return DML_ERR_ID;
  *lstid = lst_of_job(dml_ent_job(job));
  return 0;
}

// Both numbers are one more than the last valid position, because rows and columns count from 1.
// Five rows give 6, so callers loop from 1 while below the result.
int dml__lst_get_rows_cols(int lst, int *rows, int *cols) {
  lst_rec *r = rec(lst);
  if (!r) return DML_ERR_ID;
  if (rows) *rows = static_cast<int>(r->rows.size()) + 1;
  if (cols) *cols = static_cast<int>(r->cols.size()) + 1;
  return 0;
}

// A positive row selects a row and col is ignored. For a column row must be exactly 0; 0, 0 is an
// error.
int dml__lst_get_struc(int lst, int row, int col, lst_elem *elem) {
  lst_rec *r = rec(lst);
  if (!r) return DML_ERR_ID;
  if (!elem) return DML_ERR_ARG;
  if (row > 0) {
    if (row > static_cast<int>(r->rows.size())) return DML_ERR_ARG;
    *elem = with_side(*r, r->rows[row - 1]);
    return 0;
  }
  if (row == 0 && col > 0 && col <= static_cast<int>(r->cols.size())) {
    *elem = r->cols[col - 1];
    return 0;
  }
  return DML_ERR_ARG;
}

// Replaces one existing row or column and brings the entities in line with it: a new row name
// creates layers, a changed one renames them, an emptied row closes them, and a new column name
// opens a step. The position must exist already, so new rows are inserted first.
int dml__lst_set(int lst, const lst_elem *elem) {
  lst_rec *r = rec(lst);
  if (!r) return DML_ERR_ID;
  if (!elem) return DML_ERR_ARG;
  int job = job_of(lst);
  if (elem->type == DML_LST_ROW || elem->type == DML_LST_EMPTY_ROW) {
    if (elem->row < 1 || elem->row > static_cast<int>(r->rows.size())) return DML_ERR_ARG;
    if (int s = check_row(*elem)) return s;
    lst_elem e = *elem;
    e.u.lyr.name[DML_NAME_LEN] = e.u.lyr.start_name[DML_NAME_LEN] = e.u.lyr.end_name[DML_NAME_LEN] = '\0';
    e.u.lyr.sub_type[DML_NAME_LEN] = '\0';
    // A reference into the matrix: it shows the former row until it is overwritten below, so
    // renaming and closing must come before that.
    lst_elem &old = r->rows[e.row - 1];
    if (e.type == DML_LST_ROW) {
      int other = find_row(*r, e.u.lyr.name);
      if (other && other != e.row) return dml_fail(DML_ERR_EXISTS, "the matrix has a row %s already", e.u.lyr.name);
      if (old.type == DML_LST_ROW && std::strcmp(old.u.lyr.name, e.u.lyr.name) != 0) {
        // The steps are all checked for a layer of the new name before the first rename, so a
        // clash leaves every layer and the row under the old name.
        std::vector<int> kids = dml_table[job].children;
        for (int s : kids)
          if (dml_table[s].type == DML_ENT_TYPE_STP && dml_ent_find(DML_ENT_TYPE_LYR, e.u.lyr.name, s))
            return dml_fail(DML_ERR_EXISTS, "layer %s exists already", e.u.lyr.name);
        for (int s : kids)
          if (dml_table[s].type == DML_ENT_TYPE_STP)
            if (int l = dml_ent_find(DML_ENT_TYPE_LYR, old.u.lyr.name, s)) dml_ent_rename(l, e.u.lyr.name);
      }
    } else if (old.type == DML_LST_ROW) {
      close_row_layers(job, old.u.lyr.name);
      // The emptied row is rebuilt from scratch so that no name or type from the caller's element
      // stays in it.
      e = empty_row();
    }
    e.col = 0;
    old = e;
    renumber(*r);
    // Runs once the row is stored. Steps that already have the layer, for instance after a rename,
    // are passed over.
    if (e.type == DML_LST_ROW) layers_for_row(job, e.u.lyr.name);
    changed(lst);
    return 0;
  }
  if (elem->type == DML_LST_COL || elem->type == DML_LST_EMPTY_COL) {
    if (elem->col < 1 || elem->col > static_cast<int>(r->cols.size())) return DML_ERR_ARG;
    lst_elem e = *elem;
    e.u.stp.name[DML_NAME_LEN] = '\0';
    if (e.type == DML_LST_COL) {
      char valid[DML_NAME_LEN + 1];
      if (dml__data_get_valid_name(e.u.stp.name, valid) || std::strcmp(valid, e.u.stp.name) != 0)
        return dml_fail(DML_ERR_NAME, "illegal step name - %s", e.u.stp.name);
      int other = find_col(*r, e.u.stp.name);
      if (other && other != e.col) return DML_ERR_EXISTS;
    }
    // The column has to be stored before the step is opened, so that the creation hook finds it
    // and the step keeps this position instead of being appended.
    r->cols[e.col - 1] = e;
    renumber(*r);
    if (e.type == DML_LST_COL && !dml_ent_find(DML_ENT_TYPE_STP, e.u.stp.name, job)) {
      int step = 0;
      if (int s = dml__data_open(DML_ENT_TYPE_STP, e.u.stp.name, job, 0, &step)) return s;
    }
    changed(lst);
    return 0;
  }
  return DML_ERR_ARG;
}

// Row size + 1 is allowed and appends. The new row is empty and has no layers until dml__lst_set
// gives it a name.
int dml__lst_insert_row(int lst, int row) {
  lst_rec *r = rec(lst);
  if (!r) return DML_ERR_ID;
  if (row < 1 || row > static_cast<int>(r->rows.size()) + 1) return DML_ERR_ARG;
  r->rows.insert(r->rows.begin() + (row - 1), empty_row());
  renumber(*r);
  changed(lst);
  return 0;
}

int dml__lst_add_row2(int lst, int *row) {
  lst_rec *r = rec(lst);
  if (!r) return DML_ERR_ID;
  r->rows.push_back(empty_row());
  renumber(*r);
  if (row) *row = static_cast<int>(r->rows.size());
  changed(lst);
  return 0;
}

int dml__lst_insert_col(int lst, int col) {
  lst_rec *r = rec(lst);
  if (!r) return DML_ERR_ID;
  if (col < 1 || col > static_cast<int>(r->cols.size()) + 1) return DML_ERR_ARG;
  lst_elem e{};
  e.type = DML_LST_EMPTY_COL;
  r->cols.insert(r->cols.begin() + (col - 1), e);
  renumber(*r);
  changed(lst);
  return 0;
}

// The element is copied before the erase because its name is still needed to close the layers
// afterwards.
int dml__lst_delete_row(int lst, int row) {
  lst_rec *r = rec(lst);
  if (!r) return DML_ERR_ID;
  if (row < 1 || row > static_cast<int>(r->rows.size())) return DML_ERR_ARG;
  lst_elem e = r->rows[row - 1];
  r->rows.erase(r->rows.begin() + (row - 1));
  renumber(*r);
  if (e.type == DML_LST_ROW) close_row_layers(job_of(lst), e.u.lyr.name);
  changed(lst);
  return 0;
}

int dml__lst_delete_rows(int lst, const int *rows, int n) {
  lst_rec *r = rec(lst);
  if (!r) return DML_ERR_ID;
  if (n < 0 || (n > 0 && !rows)) return DML_ERR_ARG;
  // One pass over the matrix for any number of rows: marked, then removed.
  std::vector<char> gone(r->rows.size(), 0);
  // The whole list is checked before a row is removed, so one bad number leaves the matrix
  // untouched. A repeated number sets the same mark twice and counts once.
  for (int i = 0; i < n; i++) {
    if (rows[i] < 1 || rows[i] > static_cast<int>(r->rows.size())) return DML_ERR_ARG;
    gone[static_cast<size_t>(rows[i] - 1)] = 1;
  }
  std::vector<std::string> closed;
  size_t keep = 0;
  // Kept rows slide forward in place. keep never passes i, so no unread row is overwritten:
  // removing row 2 of A B C D moves C and D to indexes 1 and 2, and the resize to 3 drops the old
  // tail.
  for (size_t i = 0; i < r->rows.size(); i++) {
    if (!gone[i]) {
      r->rows[keep++] = r->rows[i];
      continue;
    }
    if (r->rows[i].type == DML_LST_ROW) closed.emplace_back(r->rows[i].u.lyr.name);
  }
  r->rows.resize(keep);
  renumber(*r);
  // Closing waits until the matrix is compact and renumbered, and uses the saved names because the
  // rows themselves are gone.
  for (const std::string &name : closed) close_row_layers(job_of(lst), name.c_str());
  changed(lst);
  return 0;
}

int dml__lst_delete_col(int lst, int col) {
  lst_rec *r = rec(lst);
  if (!r) return DML_ERR_ID;
  if (col < 1 || col > static_cast<int>(r->cols.size())) return DML_ERR_ARG;
  lst_elem e = r->cols[col - 1];
  // With a step behind the column the function must stop after the close; going on to the erase
  // below would take out the column that moved into this position. An empty column, or one without
  // a step, is erased directly.
  if (e.type == DML_LST_COL)
    if (int s = dml_ent_find(DML_ENT_TYPE_STP, e.u.stp.name, job_of(lst)))
      return dml__data_close_no_delete(s);   // closing the step removes its column
  r->cols.erase(r->cols.begin() + (col - 1));
  renumber(*r);
  changed(lst);
  return 0;
}

// Adds a row with the defaults misc and document; dml__lst_set then creates its layers. The name
// is checked before the insert, so an illegal one leaves the matrix unchanged.
int dml__lst_lyr_add(int lst, const char *name, int row) {
  lst_rec *r = rec(lst);
  if (!r) return DML_ERR_ID;
  if (!name) return DML_ERR_ARG;
  if (find_row(*r, name)) return DML_ERR_EXISTS;
  lst_elem e{};
  e.type = DML_LST_ROW;
  e.u.lyr.context = DML_CTX_MISC;
  e.u.lyr.type = DML_LYR_DOCUMENT;
  copy_name(e.u.lyr.name, name);
  if (int s = check_row(e)) return s;
  if (row < 1 || row > static_cast<int>(r->rows.size()) + 1) row = static_cast<int>(r->rows.size()) + 1;
  if (int s = dml__lst_insert_row(lst, row)) return s;
  e.row = row;
  if (int s = dml__lst_set(lst, &e)) {
    dml__lst_delete_row(lst, row);
    return s;
  }
  return 0;
}

int dml__lst_stp_add(int lst, const char *name, int col) {
  if (!rec(lst)) return DML_ERR_ID;
  int step = 0;
  return dml__stp_create(job_of(lst), name, col, &step);
}

// An unknown name is no error: the status is 0 and only found tells the difference. The same holds
// for the layer lookups by name and by id below.
int dml__lst_stp_name2struc(int lst, const char *name, lst_elem *elem, int *found) {
  if (found) *found = 0;
  lst_rec *r = rec(lst);
  if (!r) return DML_ERR_ID;
  if (!name) return DML_ERR_ARG;
  int c = find_col(*r, name);
  if (!c) return 0;
  if (elem) *elem = r->cols[c - 1];
  if (found) *found = 1;
  return 0;
}

int dml__lst_stp_num(int lst, int *count) {
  if (!count) return DML_ERR_ARG;
  *count = 0;
  lst_rec *r = rec(lst);
  if (!r) return DML_ERR_ID;
  for (const auto &e : r->cols) *count += e.type == DML_LST_COL;
  return 0;
}

int dml__lst_lyr_name2struc(int lst, const char *name, lst_elem *elem, int *found) {
  if (found) *found = 0;
  if (!rec(lst)) return DML_ERR_ID;
  if (!name) return DML_ERR_ARG;
  if (dml_lst_find_row(lst, name, elem) && found) *found = 1;
  return 0;
}

// The link from layer to row is the name alone, so a layer whose name has no row, such as a
// temporary one, gives found 0.
int dml__lst_lyrid2struc(int lyrid, lst_elem *elem, int *found) {
  if (found) *found = 0;
  if (!dml_id_ok(lyrid, DML_ENT_TYPE_LYR)) return DML_ERR_ID;
  if (dml_lst_find_row(lst_of_job(dml_ent_job(lyrid)), dml_table[lyrid].name, elem) && found) *found = 1;
  return 0;
}

int dml__lst_lyr_num(int lst, const char *pattern, int type_mask, int context_mask, int side_mask, int *count) {
  if (!count) return DML_ERR_ARG;
  *count = 0;
  lst_rec *r = rec(lst);
  if (!r) return DML_ERR_ID;
  for (const auto &e : r->rows) *count += row_matches(*r, e, pattern, type_mask, context_mask, side_mask);
  return 0;
}

// The cursor is the 0-based index where the search goes on, and after a hit also the 1-based
// number of the row found. Start it at 0. With matches in rows 2 and 4 of 5 it runs 0, 2, 4, then
// 5 with found 0. Inserting or deleting rows between calls shifts what it points to.
int dml__lst_lyr_next(int lst, const char *pattern, int type_mask, int context_mask, int side_mask, int *cursor,
                      lst_elem *elem, int *found) {
  if (found) *found = 0;
  lst_rec *r = rec(lst);
  if (!r) return DML_ERR_ID;
  if (!cursor) return DML_ERR_ARG;
  for (int i = std::max(*cursor, 0); i < static_cast<int>(r->rows.size()); i++)
    if (row_matches(*r, r->rows[i], pattern, type_mask, context_mask, side_mask)) {
      *cursor = i + 1;
      if (elem) *elem = with_side(*r, r->rows[i]);
      if (found) *found = 1;
      return 0;
    }
  *cursor = static_cast<int>(r->rows.size());
  return 0;
}

// Passes over matching rows for which this step has no layer. The end is reported as status 0 with
// lyrid -1, so a caller that loops needs to pass lyrid; elem is not written then.
int dml__lst_lyr_next_id(int step, const char *pattern, int type_mask, int context_mask, int side_mask,
                         int *cursor, lst_elem *elem, int *lyrid) {
  if (lyrid) *lyrid = -1;
  if (!dml_id_ok(step, DML_ENT_TYPE_STP)) return DML_ERR_ID;
  if (!cursor) return DML_ERR_ARG;
  int lst = lst_of_job(dml_ent_job(step));
  for (;;) {
    lst_elem e;
    int found = 0;
    if (int s = dml__lst_lyr_next(lst, pattern, type_mask, context_mask, side_mask, cursor, &e, &found)) return s;
    if (!found) return 0;
    if (int l = dml_ent_find(DML_ENT_TYPE_LYR, e.u.lyr.name, step)) {
      if (elem) *elem = e;
      if (lyrid) *lyrid = l;
      return 0;
    }
  }
}

// The array is allocated with gen__mem_malloc and belongs to the caller. No match gives a null
// array, count 0 and status 0.
int dml__lst_lyr_stp_ids(int step, const char *pattern, int type_mask, int context_mask, int side_mask, int **ids,
                         int *count) {
  if (!ids || !count) return DML_ERR_ARG;
  *ids = nullptr;
  *count = 0;
  std::vector<int> v;
  int cursor = 0, l = -1;
  do {
    if (int s = dml__lst_lyr_next_id(step, pattern, type_mask, context_mask, side_mask, &cursor, nullptr, &l)) return s;
    if (l > 0) v.push_back(l);
  } while (l > 0);
  if (v.empty()) return 0;
  *ids = static_cast<int *>(gen__mem_malloc(v.size() * sizeof(int), 1, __FILE__, __LINE__));
  if (!*ids) return DML_ERR_INTERNAL;
  std::memcpy(*ids, v.data(), v.size() * sizeof(int));
  *count = static_cast<int>(v.size());
  return 0;
}

// Status 0 does not prove that the row exists: an unknown name also gives DML_SIDE_NONE.
int dml__lst_lyr_get_side(int lst, const char *name, int *side) {
  if (!side) return DML_ERR_ARG;
  *side = DML_SIDE_NONE;
  if (!rec(lst)) return DML_ERR_ID;
  lst_elem e;
  if (name && dml_lst_find_row(lst, name, &e)) *side = e.u.lyr.side;
  return 0;
}

int dml__lst_lyr_get_cpr_side(int lst, const char *name, int which, int *side) {
  if (!side) return DML_ERR_ARG;
  *side = DML_SIDE_NONE;
  lst_rec *r = rec(lst);
  if (!r) return DML_ERR_ID;
  if (!name) return DML_ERR_ARG;
  int row = find_row(*r, name);
  if (!row || !is_board_copper(r->rows[row - 1])) return 0;
  // k is the number of copper rows above this one, n the number in the stack; dielectrics and
  // other rows in between do not count.
  int k = 0, n = 0;
  for (const auto &e : r->rows)
    if (is_board_copper(e)) {
      if (e.row < row) k++;
      n++;
    }
  // The upper half of the stack faces the top, the lower half the bottom;
  // the sheet of an inner layer lies on the other side of its foil.
  int foil = (2 * k < n) ? DML_SIDE_TOP : DML_SIDE_BOTTOM;
  if (n == 1) foil = DML_SIDE_TOP;
  bool outer = (k == 0 || k == n - 1);
  if (which == 0) *side = foil;
  else *side = outer ? foil : (foil == DML_SIDE_TOP ? DML_SIDE_BOTTOM : DML_SIDE_TOP);
  return 0;
}

int dml__lst_lyr_get_context(int lst, const char *name, int *context) {
  if (!context) return DML_ERR_ARG;
  *context = 0;
  if (!rec(lst)) return DML_ERR_ID;
  lst_elem e;
  if (name && dml_lst_find_row(lst, name, &e)) *context = e.u.lyr.context;
  return 0;
}

int dml__lst_lyr_get_type(int lyrid, int *type) {
  if (!type) return DML_ERR_ARG;
  *type = 0;
  if (!dml_id_ok(lyrid, DML_ENT_TYPE_LYR)) return DML_ERR_ID;
  lst_elem e;
  if (dml_lst_find_row(lst_of_job(dml_ent_job(lyrid)), dml_table[lyrid].name, &e)) *type = e.u.lyr.type;
  return 0;
}

// Resolves the span of a drill or rout row to matrix rows, the upper one first. Other layer types
// return status 0 with the outputs cleared, so the type has to be known to read zeros rightly.
int dml__lst_lyr_drill_params(int lst, const char *name, int *start_row, int *end_row, char *start_name,
                              char *end_name, int *drill_type) {
  if (start_row) *start_row = 0;
  if (end_row) *end_row = 0;
  if (start_name) start_name[0] = '\0';
  if (end_name) end_name[0] = '\0';
  if (drill_type) *drill_type = 0;
  lst_rec *r = rec(lst);
  if (!r) return DML_ERR_ID;
  if (!name) return DML_ERR_ARG;
  int row = find_row(*r, name);
  if (!row) return DML_ERR_NOT_FOUND;
  const lst_elem &e = r->rows[row - 1];
  if (!(e.u.lyr.type & (DML_LYR_DRILL | DML_LYR_ROUT))) return 0;
  int first, last, n;
  copper_range(*r, &first, &last, &n);
  // An empty name means the outermost copper row, while a name that matches no row gives 0.
  int s = e.u.lyr.start_name[0] ? find_row(*r, e.u.lyr.start_name) : first;
  int t = e.u.lyr.end_name[0] ? find_row(*r, e.u.lyr.end_name) : last;
  if (s && t && s > t) std::swap(s, t);
  if (start_row) *start_row = s;
  if (end_row) *end_row = t;
  if (start_name && s) copy_name(start_name, r->rows[s - 1].u.lyr.name);
  if (end_name && t) copy_name(end_name, r->rows[t - 1].u.lyr.name);
  if (drill_type && n) {
    // 0 reaches both outer copper rows, 1 just one of them, 2 neither. With copper from row 2 to
    // row 7, span 2-7 gives 0, 2-4 gives 1 and 3-5 gives 2.
    bool top = s <= first, bot = t >= last;
    *drill_type = (top && bot) ? 0 : (top || bot) ? 1 : 2;
  }
  return 0;
}

// A layer without a matrix row is not treated as an error: it reports type 0 with status 0, the
// same as a through drill.
int dml__lst_lyr_drill_type(int lyrid, int *type) {
  if (!type) return DML_ERR_ARG;
  *type = 0;
  if (!dml_id_ok(lyrid, DML_ENT_TYPE_LYR)) return DML_ERR_ID;
  int s = dml__lst_lyr_drill_params(lst_of_job(dml_ent_job(lyrid)), dml_table[lyrid].name, nullptr, nullptr,
                                    nullptr, nullptr, type);
  return s == DML_ERR_NOT_FOUND ? 0 : s;
}

// Unlike dml__lst_lyr_drill_params, a name that matches no row falls back to the outermost copper
// row, and the result is narrowed to copper. A span from row 1 to row 5 with copper in rows 2 and
// 4 gives 2 and 4; a span without copper gives 0 and 0.
int dml__lst_lyr_get_start_end_copper_rows(int lst, const lst_elem *elem, int *from_row, int *to_row) {
  if (from_row) *from_row = 0;
  if (to_row) *to_row = 0;
  lst_rec *r = rec(lst);
  if (!r) return DML_ERR_ID;
  if (!elem) return DML_ERR_ARG;
  int first, last, n;
  copper_range(*r, &first, &last, &n);
  int s = elem->u.lyr.start_name[0] ? find_row(*r, elem->u.lyr.start_name) : first;
  int t = elem->u.lyr.end_name[0] ? find_row(*r, elem->u.lyr.end_name) : last;
  if (!s) s = first;
  if (!t) t = last;
  if (s > t) std::swap(s, t);
  // narrow to copper rows inside the span
  int fs = 0, ft = 0;
  for (const auto &e : r->rows)
    if (is_board_copper(e) && e.row >= s && e.row <= t) {
      if (!fs) fs = e.row;
      ft = e.row;
    }
  if (from_row) *from_row = fs;
  if (to_row) *to_row = ft;
  return 0;
}

// Reports the rows in the order they are stored and leaves the exchange to the caller: start in
// row 6 and end in row 2 gives 6, 2 and swap 1. Empty or unknown names give 0, with no fallback to
// the copper rows.
int dml__lst_lyr_get_start_end_rows_swap(int lst, const lst_elem *elem, int *start_row, int *end_row, int *swap) {
  if (start_row) *start_row = 0;
  if (end_row) *end_row = 0;
  if (swap) *swap = 0;
  lst_rec *r = rec(lst);
  if (!r) return DML_ERR_ID;
  if (!elem) return DML_ERR_ARG;
  int s = elem->u.lyr.start_name[0] ? find_row(*r, elem->u.lyr.start_name) : 0;
  int t = elem->u.lyr.end_name[0] ? find_row(*r, elem->u.lyr.end_name) : 0;
  if (start_row) *start_row = s;
  if (end_row) *end_row = t;
  if (swap) *swap = (s && t && s > t) ? 1 : 0;
  return 0;
}

// Only dielectric rows have sub types here: core is 1 and prepreg 2, compared without regard to
// case. Other types give found 0 and status 0.
int dml__lst_get_sub_type_by_name(int lst, int type, const char *name, int *id, int *found) {
  if (id) *id = 0;
  if (found) *found = 0;
  if (!rec(lst)) return DML_ERR_ID;
  if (!name) return DML_ERR_ARG;
  static const char *const diel[] = {"core", "prepreg"};
  if (type != DML_LYR_DIELECTRIC) return 0;
  for (int i = 0; i < 2; i++)
    if (strcasecmp(name, diel[i]) == 0) {
      if (id) *id = i + 1;
      if (found) *found = 1;
    }
  return 0;
}

// Walks the step's board drill layers and keeps those of drill type 0. Without board copper the
// type stays 0, so each of these drills then counts as through. The caller owns the array.
int dml__lst_get_thru_drills(int step, int **layers, int *count) {
  if (!layers || !count) return DML_ERR_ARG;
  *layers = nullptr;
  *count = 0;
  if (!dml_id_ok(step, DML_ENT_TYPE_STP)) return DML_ERR_ID;
  std::vector<int> v;
  int cursor = 0, l = -1;
  do {
    if (int s = dml__lst_lyr_next_id(step, nullptr, DML_LYR_DRILL, DML_CTX_BOARD, -1, &cursor, nullptr, &l)) return s;
    int t = 0;
    // The last pass of the loop arrives with l = -1, so the id is tested before it is used.
    if (l > 0 && dml__lst_lyr_drill_type(l, &t) == 0 && t == 0) v.push_back(l);
  } while (l > 0);
  if (v.empty()) return 0;
  *layers = static_cast<int *>(gen__mem_malloc(v.size() * sizeof(int), 1, __FILE__, __LINE__));
  if (!*layers) return DML_ERR_INTERNAL;
  std::memcpy(*layers, v.data(), v.size() * sizeof(int));
  *count = static_cast<int>(v.size());
  return 0;
}

// Goes by row order, not by the side of the row: DML_SIDE_BOTTOM searches from the last row
// upwards, any other side from the first row down. Rows for which the step has no layer are passed
// over. No hit leaves -1 with status 0.
int dml__lst_get_outer_lyr(int step, int side, int type_mask, int *lyrid) {
  if (!lyrid) return DML_ERR_ARG;
  *lyrid = -1;
  if (!dml_id_ok(step, DML_ENT_TYPE_STP)) return DML_ERR_ID;
  lst_rec *r = rec(lst_of_job(dml_ent_job(step)));
  if (!r) return 0;
  auto try_row = [&](const lst_elem &e) {
    if (e.type != DML_LST_ROW || e.u.lyr.context != DML_CTX_BOARD || !(e.u.lyr.type & type_mask)) return false;
    int l = dml_ent_find(DML_ENT_TYPE_LYR, e.u.lyr.name, step);
    if (l) *lyrid = l;
    return l != 0;
  };
  if (side == DML_SIDE_BOTTOM) {
    for (auto it = r->rows.rbegin(); it != r->rows.rend(); ++it)
      if (try_row(*it)) return 0;
  } else {
    for (const auto &e : r->rows)
      if (try_row(e)) return 0;
  }
  return 0;
}

// Makes the two component rows the first and the last of the matrix. Repeated calls do not add
// rows, since an existing one is taken out and put back with its other fields kept.
int dml__lst_set_comp_lyrs(int job, int lst) {
  lst_rec *r = rec(lst);
  if (!r || job_of(lst) != job) return DML_ERR_ID;
  static const char *const names[2] = {"comp_+_top", "comp_+_bot"};
  for (int k = 0; k < 2; k++) {
    int row = find_row(*r, names[k]);
    lst_elem e{};
    if (row) {
      e = r->rows[row - 1];
      r->rows.erase(r->rows.begin() + (row - 1));
    } else {
      e.type = DML_LST_ROW;
      e.u.lyr.context = DML_CTX_BOARD;
      e.u.lyr.type = DML_LYR_COMPONENTS;
      copy_name(e.u.lyr.name, names[k]);
    }
    // The side is stored explicitly, because on a board without copper side_of would derive none.
    e.u.lyr.side = k == 0 ? DML_SIDE_TOP : DML_SIDE_BOTTOM;
    if (k == 0) r->rows.insert(r->rows.begin(), e);
    else r->rows.push_back(e);
    renumber(*r);
    layers_for_row(job, names[k]);
  }
  changed(lst);
  return 0;
}

// The order of declaration matters, as the position of a name becomes its attribute slot in the
// rules added later. A repeated name keeps its first position.
int dml__lst_job_atr_set(int job, const char *name) {
  if (!dml_id_ok(job, DML_ENT_TYPE_JOB)) return DML_ERR_ID;
  if (!name || !*name) return DML_ERR_ARG;
  auto &a = rules_slot.get(job)->atrs;
  if (std::find(a.begin(), a.end(), name) == a.end()) a.push_back(name);
  return 0;
}

// The rule is returned for the caller to fill in but stays owned by the job, and the pointer is
// valid until the rules are freed. Left as it is, it accepts any format and any name.
int dml__lst_layer_rules_add(int job, layer_rule **rule) {
  if (!rule) return DML_ERR_ARG;
  *rule = nullptr;
  if (!dml_id_ok(job, DML_ENT_TYPE_JOB)) return DML_ERR_ID;
  rules_rec *rr = rules_slot.get(job);
  auto *r = new layer_rule{};
  r->format = -1;
  // A rule has five slots, filled from the first five declared names; further names get none. A
  // slot without a declared name, or whose name dml__atr_num does not resolve for layers, keeps id
  // -1.
  for (int i = 0; i < 5; i++) {
    r->atr[i].id = -1;
    r->atr[i].value.num = -1;
    if (i < static_cast<int>(rr->atrs.size())) {
      int num = -1;
      if (dml__atr_num(job, rr->atrs[i].c_str(), 1 << DML_ENT_TYPE_LYR, &num) == 0) r->atr[i].id = num;
    }
  }
  rr->rules.push_back(r);
  *rule = r;
  return 0;
}

// Drops the declared attribute names as well, so they must be declared again before new rules are
// added.
int dml__lst_layer_rules_free(int job) {
  if (!dml_id_ok(job, DML_ENT_TYPE_JOB)) return DML_ERR_ID;
  if (rules_rec *rr = rules_slot.find(job)) {
    rr->clear();
    rr->atrs.clear();
  }
  return 0;
}

int dml__lst_layer_rules_num(int job, int *count) {
  if (!count) return DML_ERR_ARG;
  *count = 0;
  if (!dml_id_ok(job, DML_ENT_TYPE_JOB)) return DML_ERR_ID;
  if (rules_rec *rr = rules_slot.find(job)) *count = static_cast<int>(rr->rules.size());
  return 0;
}

// The first rule that fits wins, so the order of adding is the priority, and rank is its index
// from 0. Without a fit the outputs keep the defaults set here, rank -1, and status 0 is returned.
int dml__lst_layer_rules_match(int job, int /*mode*/, int format, char *name, int *context, int *type,
                               int *polarity, int *side, int *rank) {
  if (!name) return DML_ERR_ARG;
  if (context) *context = DML_CTX_MISC;
  if (type) *type = DML_LYR_DOCUMENT;
  if (polarity) *polarity = 0;
  if (side) *side = DML_SIDE_NONE;
  if (rank) *rank = -1;
  if (!dml_id_ok(job, DML_ENT_TYPE_JOB)) return DML_ERR_ID;
  rules_rec *rr = rules_slot.find(job);
  if (!rr) return 0;
  for (size_t i = 0; i < rr->rules.size(); i++) {
    const layer_rule *r = rr->rules[i];
    // Format -1 or -2 in a rule accepts any requested format.
    if (r->format != format && r->format != -1 && r->format != -2) continue;
    int match = 0;
    if (r->exp) {
      if (int s = gen__regexp_exec(r->exp, name, &match)) return s;
    } else {
      match = 1;
    }
    if (!match) continue;
    // The new name replaces the caller's text in place, so the buffer must hold 200 bytes. An
    // empty rule name or a plain * keeps the name.
    if (r->name[0] && std::strcmp(r->name, "*") != 0) std::snprintf(name, 200, "%s", r->name);
    if (context) *context = r->context;
    if (type) *type = r->type;
    if (polarity) *polarity = r->polarity;
    if (side) *side = r->side;
    if (rank) *rank = static_cast<int>(i);
    return 0;
  }
  return 0;
}

} // extern "C"

// ---- persistence of the matrix ----------------------------------------------------
#include "dml/dml_sql.h"

// Rows are stored as kind 0 and columns as kind 1, with pos as the index from 0. Of the layer
// rules only the declared attribute names are written.
static int lst_save(sqlite3 *db, int job) {
  if (int s = dml_sql::exec(db,
                   "CREATE TABLE lst_elem(lst INTEGER, kind INTEGER, pos INTEGER, type INTEGER, context INTEGER,"
                   " ltype INTEGER, side INTEGER, polarity INTEGER, name TEXT, start_name TEXT, end_name TEXT,"
                   " sub_type TEXT, diel_type INTEGER, sub_type_id INTEGER, color INTEGER);"
                   "CREATE TABLE lst_atr(job INTEGER, idx INTEGER, name TEXT);"))
    return s;
  dml_sql::stmt st(db, "INSERT INTO lst_elem VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  int status = st.status();
  int lst = lst_of_job(job);
  if (lst_rec *r = lst_slot.find(lst)) {
    for (int kind = 0; kind < 2 && !status; kind++) {
      const auto &v = kind == 0 ? r->rows : r->cols;
      for (size_t i = 0; i < v.size() && !status; i++) {
        const lst_elem &e = v[i];
        st.bind(1, dml_persist_key(lst));
        st.bind(2, kind);
        st.bind(3, static_cast<int>(i));
        st.bind(4, static_cast<int>(e.type));
        st.bind(5, static_cast<int>(e.u.lyr.context));
        st.bind(6, static_cast<int>(e.u.lyr.type));
        st.bind(7, static_cast<int>(e.u.lyr.side));
        st.bind(8, static_cast<int>(e.u.lyr.polarity));
        st.bind_text(9, kind == 0 ? e.u.lyr.name : e.u.stp.name);
        st.bind_text(10, e.u.lyr.start_name);
        st.bind_text(11, e.u.lyr.end_name);
        st.bind_text(12, e.u.lyr.sub_type);
        st.bind(13, static_cast<int>(e.u.lyr.diel_type));
        st.bind(14, static_cast<int>(e.u.lyr.sub_type_id));
        st.bind(15, static_cast<int>(e.u.lyr.color));
        status = st.done();
      }
    }
  }
  if (status) return status;
  dml_sql::stmt at(db, "INSERT INTO lst_atr VALUES(?,?,?)");
  status = at.status();
  if (rules_rec *rr = rules_slot.find(job))
    for (size_t i = 0; i < rr->atrs.size() && !status; i++)
      status = at.bind(1, dml_persist_key(job)).bind(2, static_cast<int>(i)).bind_text(3, rr->atrs[i].c_str()).done();
  return status;
}

static std::string col_text(const dml_sql::stmt &st, int i) { return st.text(i); }

static int lst_load(sqlite3 *db, int job) {
  dml_sql::stmt st(db,
                       "SELECT lst, kind, type, context, ltype, side, polarity, name, start_name, end_name,"
                       " sub_type, diel_type, sub_type_id, color, pos FROM lst_elem ORDER BY lst, kind, pos");
  dml_sql::row_ids rows("lst_elem", DML_ENT_TYPE_MATRIX);
  if (int s = st.each([&] {
    int lst = 0;
    // Kind and position are joined into one number, so a row and a column at the same position
    // stay distinct: position 4 gives 4 for a row and 4294967300 for a column.
    if (int s2 = rows.take(st.i64(0), st.i64(1) * (1LL << 32) + st.i64(14), &lst)) return s2;
    lst_rec *r = rec(lst);
    int kind = sqlite3_column_int(st, 1);
    lst_elem e{};
    e.type = sqlite3_column_int(st, 2);
    if (kind == 0) {
      e.u.lyr.context = sqlite3_column_int(st, 3);
      e.u.lyr.type = sqlite3_column_int(st, 4);
      e.u.lyr.side = sqlite3_column_int(st, 5);
      e.u.lyr.polarity = sqlite3_column_int(st, 6);
      copy_name(e.u.lyr.name, col_text(st, 7).c_str());
      copy_name(e.u.lyr.start_name, col_text(st, 8).c_str());
      copy_name(e.u.lyr.end_name, col_text(st, 9).c_str());
      copy_name(e.u.lyr.sub_type, col_text(st, 10).c_str());
      e.u.lyr.diel_type = sqlite3_column_int(st, 11);
      e.u.lyr.sub_type_id = sqlite3_column_int(st, 12);
      e.u.lyr.color = sqlite3_column_int(st, 13);
      // The elements are simply appended, which gives the saved order back because the query sorts
      // by kind and pos; renumber then sets the row and column numbers.
      r->rows.push_back(e);
    } else {
      copy_name(e.u.stp.name, col_text(st, 7).c_str());
      r->cols.push_back(e);
    }
    renumber(*r);
    return 0;
  }))
    return s;
  // The order by idx has to be kept, because the position of a name selects its slot in a rule.
  dml_sql::stmt at(db, "SELECT name FROM lst_atr ORDER BY idx");
  return at.each([&] {
    rules_slot.get(job)->atrs.push_back(at.text(0));
    return 0;
  });
}

static int lst_persist_reg = dml_persist_register("lst", lst_save, lst_load);
