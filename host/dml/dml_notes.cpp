// Notes of the job database: free-text annotations of a layer, held by an
// entity of type 20 ("notes") under the layer, with their persistence.
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "dml/dml_int.h"
#include "dml/dml_sql.h"
#include "gen/gen.h"

namespace {
struct note {
  long long cre_time = 0;
  std::string user;
  int x = 0, y = 0;
  std::string text;
};
struct notes_rec {
  std::vector<note> notes;
};
dml_payload<notes_rec> notes_slot("notes");

// Checks the entity type before touching the slot, so an id of another type gives null with
// DML_ERR_ID in *status and no payload is looked up.
notes_rec *get(int notes, int *status) {
  if (!dml_id_ok(notes, DML_ENT_TYPE_NOTES)) {
    *status = DML_ERR_ID;
    return nullptr;
  }
  *status = 0;
  return notes_slot.get(notes);
}
} // namespace

extern "C" {

int dml__notes_get_num_notes(int notes, int *num) {
  if (!num) return DML_ERR_ARG;
  *num = 0;
  int st = 0;
  notes_rec *r = get(notes, &st);
  if (!r) return st;
  *num = static_cast<int>(r->notes.size());
  return 0;
}

int dml__notes_get_note(int notes, int serial, dml_note_struc *out) {
  if (!out) return DML_ERR_ARG;
  // Cleared before the id and serial are checked, so a failed call leaves null strings and zeros
  // rather than old data.
  std::memset(out, 0, sizeof *out);
  int st = 0;
  notes_rec *r = get(notes, &st);
  if (!r) return st;
  // Serials count from 0 but the message counts from 1: with 3 notes, serial 3 is refused and
  // reported as note 4.
  if (serial < 0 || serial >= static_cast<int>(r->notes.size()))
    return dml_fail(DML_ERR_ARG, "no note %d in the notes", serial + 1);
  const note &n = r->notes[static_cast<size_t>(serial)];
  out->cre_time = static_cast<time_t>(n.cre_time);
  out->x = n.x;
  out->y = n.y;
  // Both strings are copies that the caller releases with dml__notes_free_note, so they stay valid
  // when the stored notes change.
  out->user = gen__str_dup_fn(n.user.c_str(), __FILE__, __LINE__);
  out->text = gen__str_dup_fn(n.text.c_str(), __FILE__, __LINE__);
  // One copy may have succeeded, so both fields go through the free call before the error is
  // returned.
  if (!out->user || !out->text) {
    dml__notes_free_note(out);
    return GEN_ERR_NOMEM;
  }
  return 0;
}

// Releases the two strings only; the struct itself stays with the caller.
int dml__notes_free_note(dml_note_struc *n) {
  if (!n) return DML_ERR_ARG;
  GEN_FREE(n->user);
  GEN_FREE(n->text);
  n->user = n->text = nullptr;
  return 0;
}

int dml__notes_add_note(int notes, time_t cre_time, const char *user, int x, int y, const char *text) {
  int st = 0;
  notes_rec *r = get(notes, &st);
  if (!r) return st;
  note n;
  // A time of 0 means now, so a note cannot be stored with time 0 itself.
  n.cre_time = cre_time ? static_cast<long long>(cre_time) : static_cast<long long>(std::time(nullptr));
  n.user = user ? user : "";
  n.x = x;
  n.y = y;
  n.text = text ? text : "";
  r->notes.push_back(std::move(n));
  // Loading appends to the vector directly and so does not set this flag.
  dml_scalar_set(dml_ent_job(notes), "changed", 1);
  return 0;
}

} // extern "C"

// ---- persistence: one row per note ------------------------------------------------------------
namespace {
int notes_save(sqlite3 *db, int job) {
  if (int s = dml_sql::exec(db, "CREATE TABLE notes_note(ent INTEGER, seq INTEGER, cre_time INTEGER, user TEXT, "
                                "x INTEGER, y INTEGER, text TEXT);"))
    return s;
  dml_sql::stmt st(db, "INSERT INTO notes_note VALUES(?,?,?,?,?,?,?)");
  int status = st.status();
  // A std::function because the lambda calls itself. The shared status stops the whole walk at the
  // first error, and an entity without a persist key is skipped together with its children.
  std::function<void(int)> walk = [&](int id) {
    if (status || !dml_persist_key(id)) return;
    // The walk meets entities of other types too, hence find and the null test.
    if (notes_rec *r = notes_slot.find(id))
      for (size_t i = 0; i < r->notes.size() && !status; i++) {
        const note &n = r->notes[i];
        status = st.bind(1, dml_persist_key(id))
                     .bind(2, static_cast<int>(i))
                     .bind(3, n.cre_time)
                     .bind_text(4, n.user.c_str())
                     .bind(5, n.x)
                     .bind(6, n.y)
                     .bind_text(7, n.text.c_str())
                     .done();
      }
    for (int c : dml_table[id].children) walk(c);
  };
  walk(job);
  return status;
}

int notes_load(sqlite3 *db, int) {
  bool present = false;
  if (int s = dml_sql::has_table(db, "notes_note", &present)) return s;
  // A database without the table loads as one without notes, not as an error.
  if (!present) return 0;
  // Notes are appended as rows arrive, so ordering by seq restores their serials.
  dml_sql::stmt st(db, "SELECT ent, cre_time, user, x, y, text, seq FROM notes_note ORDER BY ent, seq");
  dml_sql::row_ids rows("notes_note", DML_ENT_TYPE_NOTES);
  return st.each([&] {
    int id = 0;
    if (int s = rows.take(st.i64(0), st.i64(6), &id)) return s;
    note n;
    n.cre_time = st.i64(1);
    n.user = st.text(2);
    n.x = st.i32(3);
    n.y = st.i32(4);
    n.text = st.text(5);
    notes_slot.get(id)->notes.push_back(std::move(n));
    return 0;
  });
}
// Initialising this constant registers the save and load pair at program start.
const int notes_persist_reg = dml_persist_register("notes", notes_save, notes_load);
} // namespace
