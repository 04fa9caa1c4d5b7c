// Notes and report data types of the info utility: the notes of a layer
// (NOTE) and a step's result report with its categories and items.
#include <cstring>
#include <string>

#include "dml/dml.h"
#include "gen/gen.h"
#include "info/tav_info_int.h"

namespace {

// Counts bytes without a terminator.
constexpr size_t TEXT_MAX = 3999;

// A value text, cut (and logged) past 3999 bytes.
std::string text_of(const char *text) {
  // A null text becomes an empty one, so optional fields can be passed straight in.
  std::string t = text ? text : "";
  if (t.size() > TEXT_MAX) {
    // Only logged: the shortened text is still answered and the command goes on.
    gen__log_internal("strlen(text) <= 3999", __FILE__, __LINE__, INFO_ERR_INTERNAL);
    t.resize(TEXT_MAX);
  }
  return t;
}

std::string int_text(long long v) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld", v);
  return text;
}

// Frees the note when the scope ends, also when fetching it fails. The note starts zeroed so that
// the free call does not meet uninitialised fields.
struct note_holder {
  dml_note_struc n{};
  ~note_holder() { dml__notes_free_note(&n); }
};

// Turns an id of -1 or an unusable pointer into an error, so callers can read the report without
// checks of their own. They only read it and do not free it.
int report_of(int id, dml_rep_struc **rep) {
  if (id == -1) return gen__log_internal("repid != -1", __FILE__, __LINE__, INFO_ERR_INTERNAL);
  GEN_TRY(dml__rep_get(id, rep));
  if (!GEN_PTR_OK(*rep)) return gen__log_internal("((ullong)(rep) > 1000)", __FILE__, __LINE__, INFO_ERR_INTERNAL);
  return 0;
}

// This total is also the number of indexes that info_report_item_act accepts.
int total_items(const dml_rep_struc *r) {
  int n = 0;
  for (int c = 0; c < r->num_cats; c++) n += r->cats[c].num_items;
  return n;
}

// An item without a layer (-1) gives an empty text. The name lookup can fail, so a status is
// returned and the text comes back through the pointer.
int layer_name_text(int layer, std::string *text) {
  char name[DML_NAME_LEN + 1] = "";
  if (layer != -1) GEN_TRY(dml__data_id2name(layer, name));
  *text = text_of(name);
  return 0;
}

// One category of a report with the least severity of its items.
struct category_elem {
  const dml_rep_cat_struc *cat;
  int severity;
};

// One item of a report, in its category.
struct item_elem {
  const dml_rep_cat_struc *cat;
  const dml_rep_item_struc *item;
};

// The larger of the box's width and height, from b[0], b[1] to b[2], b[3]. The differences are
// taken in 64 bits: from -2000000000 to 2000000000 is 4000000000, which is cut to 2147483647 so
// that the caller's cast to int holds.
long long item_size(const int *b) {
  long long w = static_cast<long long>(b[2]) - b[0], h = static_cast<long long>(b[3]) - b[1];
  long long size = w > h ? w : h;
  return size > 2147483647LL ? 2147483647LL : size;
}

// Adds in 64 bits, as two coordinates of 2000000000 would overflow an int. Halving rounds toward
// zero, so -3 and 0 give -1.
int mid(int a, int b) { return static_cast<int>((static_cast<long long>(a) + b) / 2); }

} // namespace

param_def notes_note_params[] = {
    INFO_PARAM("date", dml_note_struc, text_of(gen__str_conv_date(e.cre_time, 1, state.info_y2k))),
    INFO_PARAM("time", dml_note_struc, text_of(gen__str_conv_time(e.cre_time, 4))),
    INFO_PARAM("user", dml_note_struc, text_of(e.user)),
    INFO_PARAM_ST("x", dml_note_struc, info_coord_text(e.x, 0, text)),
    INFO_PARAM_ST("y", dml_note_struc, info_coord_text(e.y, 1, text)),
    INFO_PARAM("text", dml_note_struc, text_of(e.text)),
    INFO_PARAM_END};

param_def report_report_params[] = {
    INFO_PARAM("name", dml_rep_struc, text_of(e.name)),
    INFO_PARAM("severity", dml_rep_struc, text_of(info_severity_name(e.severity))),
    INFO_PARAM("ncategories", dml_rep_struc, int_text(e.num_cats)),
    INFO_PARAM("nitems", dml_rep_struc, int_text(total_items(&e))),
    INFO_PARAM_END};

param_def report_categories_params[] = {
    INFO_PARAM("name", category_elem, text_of(e.cat->name)),
    INFO_PARAM("severity", category_elem, text_of(info_severity_name(e.severity))),
    INFO_PARAM("nitems", category_elem, int_text(e.cat->num_items)),
    INFO_PARAM_END};

param_def report_items_params[] = {
    INFO_PARAM("category", item_elem, text_of(e.cat->name)),
    INFO_PARAM("text", item_elem, text_of(e.item->text)),
    INFO_PARAM("severity", item_elem, text_of(info_severity_name(e.item->severity))),
    INFO_PARAM_ST("layer", item_elem, layer_name_text(e.item->layer, text)),
    INFO_PARAM_ST("item_x", item_elem, info_coord_text(mid(e.item->box[0], e.item->box[2]), 0, text)),
    INFO_PARAM_ST("item_y", item_elem, info_coord_text(mid(e.item->box[1], e.item->box[3]), 1, text)),
    INFO_PARAM_ST("item_size", item_elem, info_coord_text(static_cast<int>(item_size(e.item->box)), 2, text)),
    INFO_PARAM("udata", item_elem, text_of(e.item->udata)),
    INFO_PARAM_END};

// Lower numbers are more severe, which the minimum in info_report_category_act relies on. Unknown
// values give an empty name.
const char *info_severity_name(int severity) {
  switch (severity) {
  case 0: return "Error";
  case 1: return "Warning";
  case 2: return "Info";
  default: return "";
  }
}

// The count sets the range for info_note_act, whose index runs from 0 to count - 1.
INFO_NUM_FN(info_note_num_act) {
  (void)udata;
  (void)options;
  (void)path;
  GEN_CHECK(GEN_PTR_OK(count), INFO_ERR_INTERNAL);
  GEN_TRY(dml__notes_get_num_notes(ent_id, count));
  return 0;
}

INFO_ACT_FN(info_note_act) {
  (void)udata;
  (void)options;
  (void)path;
  GEN_CHECK(GEN_PTR_OK(element) && GEN_PTR_OK(params), INFO_ERR_INTERNAL);
  int num = 0;
  GEN_TRY(dml__notes_get_num_notes(ent_id, &num));
  // The count is asked for again on each call, so an index that is past the present notes ends in
  // an error before any note is fetched.
  if (index < 0 || index >= num) return gen__log_status_check(INFO_ERR_SERIAL, __FILE__, __LINE__);
  note_holder h;
  GEN_TRY(dml__notes_get_note(ent_id, index, &h.n));
  // The params read the note while h still holds it; it is freed on return.
  return info_put_params(params, &h.n, element);
}

INFO_ACT_FN(info_report_act) {
  (void)index;
  (void)udata;
  (void)options;
  (void)path;
  GEN_CHECK(GEN_PTR_OK(element) && GEN_PTR_OK(params), INFO_ERR_INTERNAL);
  dml_rep_struc *r = nullptr;
  GEN_TRY(report_of(ent_id, &r));
  return info_put_params(params, r, element);
}

// With udata 1 it counts categories, to match the index of info_report_category_act; other values
// count the items of all categories, to match info_report_item_act.
INFO_NUM_FN(info_report_num_act) {
  (void)options;
  (void)path;
  GEN_CHECK(GEN_PTR_OK(count), INFO_ERR_INTERNAL);
  dml_rep_struc *r = nullptr;
  GEN_TRY(report_of(ent_id, &r));
  *count = udata == 1 ? r->num_cats : total_items(r);
  return 0;
}

INFO_ACT_FN(info_report_category_act) {
  (void)udata;
  (void)options;
  (void)path;
  GEN_CHECK(GEN_PTR_OK(element) && GEN_PTR_OK(params), INFO_ERR_INTERNAL);
  dml_rep_struc *r = nullptr;
  GEN_TRY(report_of(ent_id, &r));
  if (index < 0 || index >= r->num_cats) return gen__log_status_check(INFO_ERR_SERIAL, __FILE__, __LINE__);
  const dml_rep_cat_struc &c = r->cats[index];
  // Starts at Info and drops to the lowest number found: items 2, 1, 2 give 1, a Warning. A
  // category without items stays at Info.
  int severity = 2;
  for (int i = 0; i < c.num_items; i++)
    if (c.items[i].severity < severity) severity = c.items[i].severity;
  const category_elem elem{&c, severity};
  return info_put_params(params, &elem, element);
}

// The index runs through the items of all categories in a row, and the category found is passed
// along with the item.
INFO_ACT_FN(info_report_item_act) {
  (void)udata;
  (void)options;
  (void)path;
  GEN_CHECK(GEN_PTR_OK(element) && GEN_PTR_OK(params), INFO_ERR_INTERNAL);
  dml_rep_struc *r = nullptr;
  GEN_TRY(report_of(ent_id, &r));
  if (index < 0) return gen__log_status_check(INFO_ERR_SERIAL, __FILE__, __LINE__);
  // Each category passed takes its item count off i. With 2, 0 and 3 items, index 3 becomes 1,
  // skips the empty category and ends at the second item of the third.
  int c = 0, i = index;
  while (c < r->num_cats && i >= r->cats[c].num_items) i -= r->cats[c++].num_items;
  // Running out of categories means the index is past the last item; a report without categories
  // ends here too.
  if (c >= r->num_cats) return gen__log_status_check(INFO_ERR_SERIAL, __FILE__, __LINE__);
  const dml_rep_cat_struc &cat = r->cats[c];
  const dml_rep_item_struc &it = cat.items[i];
  const item_elem elem{&cat, &it};
  return info_put_params(params, &elem, element);
}
