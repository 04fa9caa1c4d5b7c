// Notes and report data types of the info utility: the notes of a layer
// (NOTE) and a step's result report with its categories and items.
#include <cstring>
#include <string>

#include "dml/dml.h"
#include "gen/gen.h"
#include "info/tav_info_int.h"

namespace {

constexpr size_t TEXT_MAX = 3999;

int put(param_str *e, int slot, const char *text) {
  std::string t = text ? text : "";
  if (t.size() > TEXT_MAX) {
    gen__log_internal("strlen(text) <= 3999", __FILE__, __LINE__, INFO_ERR_INTERNAL);
    t.resize(TEXT_MAX);
  }
  return info_pool_add_str(&e->slot[slot], t.c_str());
}

int put_int(param_str *e, int slot, int v) {
  char text[32];
  std::snprintf(text, sizeof text, "%d", v);
  return info_pool_add_str(&e->slot[slot], text);
}

int put_coord(param_str *e, int slot, int v, int axis) {
  char text[INFO_COORD_TEXT];
  GEN_TRY(info_coord_to_str(v, 1, text, axis));
  return info_pool_add_str(&e->slot[slot], text);
}

int bad_udata() { return gen__log_internal("params[k].udata & 0", __FILE__, __LINE__, INFO_ERR_INTERNAL); }

struct note_holder {
  dml_note_struc n{};
  ~note_holder() { dml__notes_free_note(&n); }
};

int report_of(int id, dml_rep_struc **rep) {
  if (id == -1) return gen__log_internal("repid != -1", __FILE__, __LINE__, INFO_ERR_INTERNAL);
  GEN_TRY(dml__rep_get(id, rep));
  if (!GEN_PTR_OK(*rep)) return gen__log_internal("((ullong)(rep) > 1000)", __FILE__, __LINE__, INFO_ERR_INTERNAL);
  return 0;
}

int total_items(const dml_rep_struc *r) {
  int n = 0;
  for (int c = 0; c < r->num_cats; c++) n += r->cats[c].num_items;
  return n;
}

} // namespace

const char *info_severity_name(int severity) {
  switch (severity) {
  case 0: return "Error";
  case 1: return "Warning";
  case 2: return "Info";
  default: return "";
  }
}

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
  if (index < 0 || index >= num) return gen__log_status_check(INFO_ERR_SERIAL, __FILE__, __LINE__);
  for (int k = -1; info_next_param(params, &k);) {
    note_holder h;
    GEN_TRY(dml__notes_get_note(ent_id, index, &h.n));
    const char *t = nullptr;
    switch (params[k].udata) {
    case 0:
      t = gen__str_conv_date(h.n.cre_time, 1, state.info_y2k);
      GEN_TRY(put(element, k, t ? t : ""));
      break;
    case 1:
      t = gen__str_conv_time(h.n.cre_time, 4);
      GEN_TRY(put(element, k, t ? t : ""));
      break;
    case 2: GEN_TRY(put(element, k, h.n.user)); break;
    case 3: GEN_TRY(put_coord(element, k, h.n.x, 0)); break;
    case 4: GEN_TRY(put_coord(element, k, h.n.y, 1)); break;
    case 5: GEN_TRY(put(element, k, h.n.text)); break;
    default: return bad_udata();
    }
  }
  return 0;
}

INFO_ACT_FN(info_report_act) {
  (void)index;
  (void)udata;
  (void)options;
  (void)path;
  GEN_CHECK(GEN_PTR_OK(element) && GEN_PTR_OK(params), INFO_ERR_INTERNAL);
  dml_rep_struc *r = nullptr;
  GEN_TRY(report_of(ent_id, &r));
  for (int k = -1; info_next_param(params, &k);) {
    switch (params[k].udata) {
    case 0: GEN_TRY(put(element, k, r->name)); break;
    case 1: GEN_TRY(put(element, k, info_severity_name(r->severity))); break;
    case 2: GEN_TRY(put_int(element, k, r->num_cats)); break;
    case 3: GEN_TRY(put_int(element, k, total_items(r))); break;
    default: return bad_udata();
    }
  }
  return 0;
}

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
  int severity = 2;
  for (int i = 0; i < c.num_items; i++)
    if (c.items[i].severity < severity) severity = c.items[i].severity;
  for (int k = -1; info_next_param(params, &k);) {
    switch (params[k].udata) {
    case 0: GEN_TRY(put(element, k, c.name)); break;
    case 1: GEN_TRY(put(element, k, info_severity_name(severity))); break;
    case 2: GEN_TRY(put_int(element, k, c.num_items)); break;
    default: return bad_udata();
    }
  }
  return 0;
}

INFO_ACT_FN(info_report_item_act) {
  (void)udata;
  (void)options;
  (void)path;
  GEN_CHECK(GEN_PTR_OK(element) && GEN_PTR_OK(params), INFO_ERR_INTERNAL);
  dml_rep_struc *r = nullptr;
  GEN_TRY(report_of(ent_id, &r));
  if (index < 0) return gen__log_status_check(INFO_ERR_SERIAL, __FILE__, __LINE__);
  int c = 0, i = index;
  while (c < r->num_cats && i >= r->cats[c].num_items) i -= r->cats[c++].num_items;
  if (c >= r->num_cats) return gen__log_status_check(INFO_ERR_SERIAL, __FILE__, __LINE__);
  const dml_rep_cat_struc &cat = r->cats[c];
  const dml_rep_item_struc &it = cat.items[i];
  const int *b = it.box;
  long long w = static_cast<long long>(b[2]) - b[0], h = static_cast<long long>(b[3]) - b[1];
  for (int k = -1; info_next_param(params, &k);) {
    switch (params[k].udata) {
    case 0: GEN_TRY(put(element, k, cat.name)); break;
    case 1: GEN_TRY(put(element, k, it.text)); break;
    case 2: GEN_TRY(put(element, k, info_severity_name(it.severity))); break;
    case 3: {
      char name[DML_NAME_LEN + 1] = "";
      if (it.layer != -1) GEN_TRY(dml__data_id2name(it.layer, name));
      GEN_TRY(put(element, k, name));
      break;
    }
    case 4: GEN_TRY(put_coord(element, k, static_cast<int>((static_cast<long long>(b[0]) + b[2]) / 2), 0)); break;
    case 5: GEN_TRY(put_coord(element, k, static_cast<int>((static_cast<long long>(b[1]) + b[3]) / 2), 1)); break;
    case 6: {
      long long size = w > h ? w : h;
      GEN_TRY(put_coord(element, k, static_cast<int>(size > 2147483647LL ? 2147483647LL : size), 2));
      break;
    }
    case 7: GEN_TRY(put(element, k, it.udata)); break;
    default: return bad_udata();
    }
  }
  return 0;
}
