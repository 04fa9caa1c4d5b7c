// Result report files: the structured-text form of a report (a header,
// categories and their items, docs/checklist_results.md), read strictly into
// a new report entity of a step.
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "dml/dml.h"
#include "gen/gen.h"
#include "halvern/halvern.h"

namespace {

// Reads a result report file into a new report of a step. The templates let gen__txt_read fill an
// image of records; check then tests all items and converts them, and only after that does
// tav__halvern_read_report open the report and add header, categories and items in that order. The
// converted items still point at texts in the image, so the image is freed last.
struct head_rec {
  int line;
  char name[65];
  int severity;
};
struct cat_rec {
  int line;
  char name[65];
};
struct item_rec {
  int line;
  // Number of a CATEGORY record, counted from 1 in file order.
  int category;
  int severity;
  char *text;
  char layer[65];
  // In inches, in the order XMIN, YMIN, XMAX, YMAX.
  double box[4];
  char *udata;
};

const char *const severity_names[] = {"ERROR", "WARNING", "INFO"};

#define LINE(T) {"#line", GEN_TXT_LINE, 0, offsetof(T, line), nullptr, nullptr, nullptr, 0}
// The 3 is the length of severity_names and has to follow any change to that table.
#define SEV(T) {"SEVERITY", GEN_TXT_ENUM, 0, offsetof(T, severity), "INFO", severity_names, nullptr, 3}
#define TEXT(T, n, f) {n, GEN_TXT_TEXT, sizeof(T::f) - 1, offsetof(T, f), nullptr, nullptr, nullptr, 0}
#define LONG(T, n, f) {n, GEN_TXT_LONG, 0, offsetof(T, f), nullptr, nullptr, nullptr, 0}
// Addresses one element of the box array as a field of its own: k = 2 lies two doubles past the
// start of box.
#define BOX(n, k) {n, GEN_TXT_REAL, 0, offsetof(item_rec, box) + (k) * sizeof(double), "0", nullptr, nullptr, 0}

const gen_txt_field_struc head_fields[] = {LINE(head_rec), TEXT(head_rec, "NAME", name), SEV(head_rec)};
const gen_txt_field_struc cat_fields[] = {LINE(cat_rec), TEXT(cat_rec, "NAME", name)};
const gen_txt_field_struc item_fields[] = {
    LINE(item_rec),
    {"CATEGORY", GEN_TXT_INT, 0, offsetof(item_rec, category), "0", nullptr, nullptr, 0},
    SEV(item_rec),
    LONG(item_rec, "TEXT", text),
    TEXT(item_rec, "LAYER", layer),
    BOX("XMIN", 0),
    BOX("YMIN", 1),
    BOX("XMAX", 2),
    BOX("YMAX", 3),
    LONG(item_rec, "UDATA", udata),
};
#define REC(name, T, f) {name, sizeof(T), f, static_cast<int>(sizeof(f) / sizeof(f[0]))}
// Same order as rep_tmpl, because these values index the image.
enum { T_HEAD, T_CAT, T_ITEM, NUM_TYPES };
const gen_txt_rec_struc rep_tmpl[NUM_TYPES] = {
    REC("REPORT", head_rec, head_fields), REC("CATEGORY", cat_rec, cat_fields), REC("ITEM", item_rec, item_fields)};

int fail(const char *path, int line, const std::string &what) {
  gen__err_ext(GEN_ERR_SYNTAX, "%s line %d: %s", path, line, what.c_str());
  return GEN_ERR_SYNTAX;
}

// Half an inch gives 5080000. INT_MIN is refused as well, so a converted value can be negated
// without overflow. On failure *out is left alone.
bool to_db(double inches, int *out) {
  if (!std::isfinite(inches)) return false;
  int v = 0;
  if (gen__round_int(inches * 10160000.0, &v) != 0 || v == INT_MIN) return false;
  *out = v;
  return true;
}

// An item ready for dml__rep_add_item: category counts from 0, layer is an id or -1 for none, and
// box is in database units. It owns neither text, so it must not outlive the image.
struct item_val {
  int category, severity, layer;
  int box[4];
  const char *text, *udata;
};

// Checks the records against the step; the items come out ready to add.
int check(const char *path, int step, const gen_txt_image_struc *img, std::vector<item_val> *items) {
  // At most one REPORT is allowed, and the message names the line of the second. A file without
  // one is accepted and gets a default header.
  if (img[T_HEAD].count > 1) return fail(path, static_cast<const head_rec *>(img[T_HEAD].records)[1].line, "a second REPORT");
  const auto *it = static_cast<const item_rec *>(img[T_ITEM].records);
  for (int i = 0; i < img[T_ITEM].count; i++) {
    const item_rec &r = it[i];
    item_val v{};
    // With two categories, 1 and 2 are valid and become 0 and 1. The default 0 is refused, so an
    // item must name its category.
    if (r.category < 1 || r.category > img[T_CAT].count) return fail(path, r.line, "no CATEGORY " + std::to_string(r.category));
    v.category = r.category - 1;
    v.severity = r.severity;
    v.layer = -1;
    if (*r.layer) {
      int found = 0;
      // A layer name has to exist in the step that receives the report; the lookup puts its id
      // into v.layer.
      if (int s = dml__data_exists(DML_ENT_TYPE_LYR, r.layer, step, 0, &found, &v.layer)) return s;
      if (!found) return fail(path, r.line, std::string("no layer ") + r.layer + " in the step");
    }
    for (int k = 0; k < 4; k++)
      if (!to_db(r.box[k], &v.box[k])) return fail(path, r.line, "bad number in the box");
    v.text = r.text ? r.text : "";
    v.udata = r.udata ? r.udata : "";
    items->push_back(v);
  }
  return 0;
}

} // namespace

extern "C" {

int tav__halvern_read_report(int step, const char *name, const char *file, int *report) {
  if (report) *report = 0;
  if (!name || !file) return HALVERN_ERR_INTERNAL;
  // The step and the report name are tested before the file is read, and *report stays 0 unless
  // everything succeeds.
  if (!dml_id_ok(step, DML_ENT_TYPE_STP)) return DML_ERR_ID;
  int found = 0;
  if (int s = dml__data_exists(DML_ENT_TYPE_REPORT, name, step, 0, &found, nullptr)) return s;
  if (found) {
    gen__err_ext(DML_ERR_EXISTS, "report exists already - %s", name);
    return DML_ERR_EXISTS;
  }
  gen_txt_image_struc img[NUM_TYPES];
  int s = gen__txt_read(file, rep_tmpl, NUM_TYPES, img, GEN_TXT_STRICT, nullptr);
  if (s == GEN_ERR_NOT_FOUND) gen__err_ext(s, "report file not found - %s", file);
  else if (s == GEN_ERR_SYSTEM) gen__err_ext(s, "cannot read report file - %s: %s", file, gen__err_unix());
  if (s) return s;
  std::vector<item_val> items;
  // Runs before the report is opened, so a file with bad items does not create one.
  s = check(file, step, img, &items);
  int id = 0;
  if (!s) s = dml__data_open(DML_ENT_TYPE_REPORT, name, step, 0, &id);
  if (!s) {
    const auto *h = static_cast<const head_rec *>(img[T_HEAD].records);
    // Without a REPORT record h must not be read, so the header takes the name argument and the
    // INFO severity.
    s = dml__rep_set_header(id, img[T_HEAD].count ? h->name : name, img[T_HEAD].count ? h->severity : DML_REP_INFO);
    const auto *c = static_cast<const cat_rec *>(img[T_CAT].records);
    // Categories are added in file order and before the items, whose category values are positions
    // in that order. The !s test in both loops stops at the first failure.
    for (int i = 0; !s && i < img[T_CAT].count; i++) s = dml__rep_add_category(id, c[i].name, nullptr);
    for (size_t i = 0; !s && i < items.size(); i++) {
      const item_val &v = items[i];
      s = dml__rep_add_item(id, v.category, v.severity, v.text, v.udata, v.layer, v.box);
    }
    // A report that could not be filled completely is closed, and the caller gets the status
    // without an id.
    if (s) dml__data_close(id);
  }
  gen__txt_free(img, rep_tmpl, NUM_TYPES);
  if (!s && report) *report = id;
  return s;
}

} // extern "C"
