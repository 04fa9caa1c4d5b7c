// Checklists of the job database: check entities under a step, the loaded
// results of their actions (attributes, ERF models, categories, layers,
// measurements) and the dml__act_* calls over them. The results themselves
// are a file in the job folder; the database keeps them in memory once read.
#include <cmath>
#include <cstring>
#include <string>

#include "dml/dml_chk_model.h"
#include "dml/dml_int.h"
#include "gen/gen.h"

namespace dml_chk_model {

// Rebuilds the public records from the owning containers, innermost first: a record is copied by
// value into its parent's array, so its own pointers and counts must be final before the copy.
// Call it again after any change to the containers, since the arrays handed out are refilled here
// and may move.
void action::publish() {
  for (auto &e : erfs) {
    e.pub_ranges.clear();
    for (auto &r : e.ranges) {
      r.pub.num_values = static_cast<int>(r.values.size());
      r.pub.values = r.values.empty() ? nullptr : r.values.data();
      e.pub_ranges.push_back(r.pub);
    }
    e.pub.num_ranges = static_cast<int>(e.pub_ranges.size());
    e.pub.ranges = e.pub_ranges.empty() ? nullptr : e.pub_ranges.data();
  }
  // Starts only once each ERF's ranges are set, as the copies taken here keep the range pointers
  // they have at this moment.
  pub_erfs.clear();
  for (auto &e : erfs) pub_erfs.push_back(e.pub);
  pub_cats.clear();
  for (auto &c : cats) {
    c.pub.num_fields = static_cast<int>(c.fields.size());
    c.pub.fields = c.fields.empty() ? nullptr : c.fields.data();
    pub_cats.push_back(c.pub);
  }
  pub_layers.clear();
  for (auto &l : layers) {
    l.pub_meas.clear();
    l.pub_meas.reserve(l.meas_list.size());
    for (auto &m : l.meas_list) {
      m.descs.clear();
      // There is one descriptor per name; a name without a matching entry in comps gets 0. With
      // three names and two comps the third descriptor has comp 0. The name pointers borrow from
      // m.names, which must outlive them.
      for (size_t k = 0; k < m.names.size(); k++)
        m.descs.push_back({k < m.comps.size() ? m.comps[k] : 0, m.names[k].c_str()});
      m.pub.num_descs = static_cast<int>(m.descs.size());
      m.pub.descs = m.descs.empty() ? nullptr : m.descs.data();
      m.pub.text = m.text.c_str();
      l.pub_meas.push_back(m.pub);
    }
    l.pub.num_meas = static_cast<int>(l.pub_meas.size());
    l.pub.meas = l.pub_meas.empty() ? nullptr : l.pub_meas.data();
    l.pub.num_disp_ids = static_cast<int>(l.disp_ids.size());
    l.pub.disp_ids = l.disp_ids.empty() ? nullptr : l.disp_ids.data();
    pub_layers.push_back(l.pub);
  }
  pub.report = report.c_str();
  pub.num_attrs = static_cast<int>(attrs.size());
  pub.attrs = attrs.empty() ? nullptr : attrs.data();
  pub.num_erfs = static_cast<int>(pub_erfs.size());
  pub.erfs = pub_erfs.empty() ? nullptr : pub_erfs.data();
  pub.num_cats = static_cast<int>(pub_cats.size());
  pub.cats = pub_cats.empty() ? nullptr : pub_cats.data();
  pub.num_layers = static_cast<int>(pub_layers.size());
  pub.layers = pub_layers.empty() ? nullptr : pub_layers.data();
}

namespace {
// Payload of one check entity. While read is false, data holds no loaded results.
struct chk_rec {
  bool read = false;
  checklist data;
  chk_rec() = default;
  // A copy (dml__data_copy) points its public records at its own storage.
  chk_rec(const chk_rec &o) : read(o.read), data(o.data) {
    for (auto &a : data.actions) a.publish();
  }
  chk_rec &operator=(const chk_rec &) = delete;
};
dml_payload<chk_rec> &slot() {
  static dml_payload<chk_rec> s("chk");
  return s;
}
const int slot_made = (slot(), 0);
} // namespace

// Takes over the loaded results and replaces earlier ones, which invalidates records obtained from
// dml__act_get_one before the call.
int set(int check, checklist &&c) {
  if (!dml_id_ok(check, DML_ENT_TYPE_CHK)) return DML_ERR_ID;
  chk_rec *r = slot().get(check);
  r->data = std::move(c);
  // Publishing has to follow the move: short strings may be stored inside their objects, so
  // pointers taken earlier could refer to the source.
  for (auto &a : r->data.actions) a.publish();
  r->read = true;
  return 0;
}

chk_rec *find(int check, int *status) {
  if (!dml_id_ok(check, DML_ENT_TYPE_CHK)) {
    *status = DML_ERR_ID;
    return nullptr;
  }
  *status = 0;
  return slot().get(check);
}

} // namespace dml_chk_model

using namespace dml_chk_model;

namespace {
// Shared entry check of the per-action calls: it validates the id first, then the 0-based index.
// The message counts from 1, so index 3 is reported as action 4. On null, *status holds the error
// to return.
action *action_of(int check, int index, int *status) {
  chk_rec *r = find(check, status);
  if (!r) return nullptr;
  if (index < 0 || index >= static_cast<int>(r->data.actions.size())) {
    *status = dml_fail(DML_ERR_ARG, "no action %d in the checklist", index + 1);
    return nullptr;
  }
  return &r->data.actions[static_cast<size_t>(index)];
}

// Widens before adding, so large coordinates can't overflow int and halves survive: 3 and 4 give
// 3.5.
double mid(int a, int b) { return (static_cast<double>(a) + static_cast<double>(b)) / 2.0; }
double dist(const int *p, const int *q) {
  return std::hypot(static_cast<double>(q[0]) - p[0], static_cast<double>(q[1]) - p[1]);
}
} // namespace

extern "C" {

int dml__act_get_info(int check, int *count, int) {
  if (!count) return DML_ERR_ARG;
  *count = 0;
  int st = 0;
  chk_rec *r = find(check, &st);
  if (!r) return st;
  *count = static_cast<int>(r->data.actions.size());
  return 0;
}

// Hands out the stored record itself, not a copy. dml_chk_model::set and dml__act_chklist_unload
// both end its validity.
int dml__act_get_one(int check, int index, dml_act_struc **act) {
  if (!act) return DML_ERR_ARG;
  *act = nullptr;
  int st = 0;
  action *a = action_of(check, index, &st);
  if (!a) return st;
  *act = &a->pub;
  return 0;
}

int dml__act_chklist_get_read(int check, int *flags) {
  if (!flags) return DML_ERR_ARG;
  *flags = 0;
  int st = 0;
  chk_rec *r = find(check, &st);
  if (!r) return st;
  if (r->read) *flags |= 2;
  return 0;
}

// Nothing is loaded here: set has already published categories, layers and measurements, so only
// the id and index are checked.
int dml__act_get_action_info(int check, int index, int, int) {
  int st = 0;
  return action_of(check, index, &st) ? 0 : st;
}

// The synced flag is optional and becomes 1 only after the action has been found.
int dml__act_sync_report(int check, int index, int *synced) {
  if (synced) *synced = 0;
  int st = 0;
  if (!action_of(check, index, &st)) return st;
  if (synced) *synced = 1;
  return 0;
}

// The name match is exact and case-sensitive, and the first hit wins. A missing attribute returns
// 0 with a null value, so callers must test *value as well as the status. The value points into
// the action's record.
int dml__act_get_attr(int check, int index, int, const char *name, const char **value) {
  if (!name || !value) return DML_ERR_ARG;
  *value = nullptr;
  int st = 0;
  action *a = action_of(check, index, &st);
  if (!a) return st;
  for (const auto &at : a->attrs)
    if (std::strcmp(at.name, name) == 0) {
      *value = at.value;
      break;
    }
  return 0;
}

int dml__act_correct_ranges(dml_act_struc *act, dml_act_struc *, int erf) {
  if (!act) return DML_ERR_ARG;
  return erf >= 0 && erf < act->num_erfs ? 0 : DML_ERR_ARG;
}

int dml__act_severity_of_meas(const dml_act_meas_struc *meas, const dml_act_cat_struc *, const dml_act_range_struc *,
                              const dml_act_struc *, int *severity, int) {
  if (!meas || !severity) return DML_ERR_ARG;
  *severity = meas->severity;
  return 0;
}

int dml__act_get_meas_text(int check, int index, int, int layer, int meas, int, int, int, char **text) {
  if (!text) return DML_ERR_ARG;
  *text = nullptr;
  int st = 0;
  action *a = action_of(check, index, &st);
  if (!a) return st;
  // The layer has to be checked before the measurement, whose range depends on the chosen layer.
  if (layer < 0 || layer >= static_cast<int>(a->layers.size())) return DML_ERR_ARG;
  const auto &l = a->layers[static_cast<size_t>(layer)];
  if (meas < 0 || meas >= static_cast<int>(l.meas_list.size())) return DML_ERR_ARG;
  *text = gen__str_dup_fn(l.meas_list[static_cast<size_t>(meas)].text.c_str(), __FILE__, __LINE__);
  return *text ? 0 : GEN_ERR_NOMEM;
}

int dml__act_meas_f_name(const dml_act_meas_struc *meas, int shape, int, int, char **text, int) {
  if (!meas || !text) return DML_ERR_ARG;
  // A shape index outside the descriptors, or a descriptor without a name, yields an owned copy of
  // "" and not an error.
  const char *n = shape >= 0 && shape < meas->num_descs && meas->descs[shape].name ? meas->descs[shape].name : "";
  *text = gen__str_dup_fn(n, __FILE__, __LINE__);
  return *text ? 0 : GEN_ERR_NOMEM;
}

// Segments and lines use the midpoint of start and end: (0,0) to (10,4) gives (5,2). Arcs take
// their stored third point, and the remaining types their first. An unknown type fails and leaves
// point untouched.
int dml__act_meas_shape_center(const dml_act_meas_struc *meas, double point[2]) {
  if (!meas || !point) return DML_ERR_ARG;
  const dml_act_shape_struc &s = meas->shape;
  const int *p = s.pts;
  switch (s.type) {
  case DML_ACT_SHAPE_SG:
  case DML_ACT_SHAPE_LN:
    point[0] = mid(p[0], p[2]);
    point[1] = mid(p[1], p[3]);
    return 0;
  case DML_ACT_SHAPE_CU:
  case DML_ACT_SHAPE_AR:
    point[0] = p[4];
    point[1] = p[5];
    return 0;
  case DML_ACT_SHAPE_PT:
  case DML_ACT_SHAPE_S:
  case DML_ACT_SHAPE_SQ:
  case DML_ACT_SHAPE_RC:
    point[0] = p[0];
    point[1] = p[1];
    return 0;
  default:
    return DML_ERR_ARG;
  }
}

int dml__act_meas_shape_size(const dml_act_meas_struc *meas, double *first, double *second, int) {
  if (!meas || !first || !second) return DML_ERR_ARG;
  const dml_act_shape_struc &s = meas->shape;
  *first = *second = 0;
  switch (s.type) {
  case DML_ACT_SHAPE_PT:
    return 0;
  case DML_ACT_SHAPE_SG:
    *first = dist(s.pts, s.pts + 2);
    return 0;
  case DML_ACT_SHAPE_LN:
    *first = dist(s.pts, s.pts + 2);
    *second = static_cast<double>(s.width >> 1);
    return 0;
  case DML_ACT_SHAPE_CU:
    *first = 2 * dist(s.pts + 4, s.pts);
    return 0;
  case DML_ACT_SHAPE_AR:
    *first = 2 * dist(s.pts + 4, s.pts);
    *second = static_cast<double>(s.width >> 1);
    return 0;
  case DML_ACT_SHAPE_S:
  case DML_ACT_SHAPE_SQ:
    *first = *second = s.size;
    return 0;
  case DML_ACT_SHAPE_RC:
    *first = static_cast<double>(s.width);
    *second = s.size;
    return 0;
  default:
    return DML_ERR_ARG;
  }
}

int dml__act_chklist_add(int step, const char *name, int *check) {
  if (check) *check = 0;
  if (!dml_id_ok(step, DML_ENT_TYPE_STP)) return DML_ERR_ID;
  char valid[DML_NAME_LEN + 1];
  // The name must equal its own validated form; one that validation would alter is rejected, not
  // silently changed.
  if (!name || dml__data_get_valid_name(name, valid) || std::strcmp(valid, name) != 0)
    return dml_fail(DML_ERR_NAME, "illegal entity name - %s", name ? name : "<null>");
  // Testing for the name first makes a duplicate under the same step an error instead of passing
  // it on to the open call.
  if (dml_ent_find(DML_ENT_TYPE_CHK, name, step)) return dml_fail(DML_ERR_EXISTS, "check %s exists already", name);
  int id = 0;
  if (int s = dml__data_open(DML_ENT_TYPE_CHK, name, step, 0, &id)) return s;
  if (check) *check = id;
  return 0;
}

// Builds the path from the job's dir_path: directory /j, step s1 and check c1 give
// /j/misc/chk/s1/c1. The id is checked before it indexes dml_table, and path is left empty on
// failure.
int dml__act_chklist_path(int check, char *path) {
  if (!path) return DML_ERR_ARG;
  *path = '\0';
  if (!dml_id_ok(check, DML_ENT_TYPE_CHK)) return DML_ERR_ID;
  int step = dml_table[check].parent;
  int job = dml_ent_job(check);
  char dir[DML_PATH_LEN + 1];
  dml_prop_struc p[] = {{"dir_path", dir}};
  if (int s = dml__data_getv(job, p, 1)) return s;
  int n = std::snprintf(path, DML_PATH_LEN + 1, "%s/misc/chk/%s/%s", dir, dml_table[step].name, dml_table[check].name);
  // snprintf returns the length the full text needs, so a value above DML_PATH_LEN means it was
  // cut; the partial path is cleared so that it can't be used.
  if (n < 0 || n > DML_PATH_LEN) {
    *path = '\0';
    return dml_fail(DML_ERR_NAME, "the results path of check %s is too long", dml_table[check].name);
  }
  return 0;
}

int dml__act_chklist_unload(int check) {
  int st = 0;
  chk_rec *r = find(check, &st);
  if (!r) return st;
  // Replacing the data frees the storage behind the action records handed out earlier, so callers
  // must fetch them again after a reload.
  r->data = checklist{};
  r->read = false;
  return 0;
}

} // extern "C"
