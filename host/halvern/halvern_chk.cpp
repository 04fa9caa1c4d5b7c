// Checklist results files: the structured-text form of a checklist's actions
// (docs/checklist_results.md), read strictly into the job database's
// checklist model, and stored into the job folder for a new check entity.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "dml/dml_chk_model.h"
#include "gen/gen.h"
#include "halvern/halvern.h"

namespace {

// Tests checklist results files, loads them into the checklist model and stores them for new
// checks. Field tables describe the record structs to gen__txt_read, which fills an image of
// records; build then resolves the numbers by which records refer to each other, and parse joins
// the two steps. The three entry points share that path, so a file is stored only after it has
// passed the same checks as on loading. Record numbers count from 1 in the file and from 0 in the
// model. At 10160000 units per inch, a unit is 2.5 nanometres.
constexpr double DB_PER_INCH = 10160000.0;

// ---- file records ---------------------------------------------------------------------------
struct action_rec {
  // Where the record stands in the file, filled through the "#line" entry; build passes it to
  // reader::fail for the message.
  int line;
  char title[256];
  int status;
  int time;
  int duration;
  // Belongs to the image that gen__txt_free releases, like the other char pointers in these
  // records. It may be null, which build turns into an empty text.
  char *report;
  // Number of one of this action's own ERF records, counted from 1; 0 means none.
  int erf;
};
struct attr_rec {
  int line;
  // Number of the ACTION record this one belongs to, counted from 1 in file order. The default 0
  // matches no action, so build refuses it.
  int action;
  char name[257];
  char value[65];
};
struct erf_rec {
  int line;
  int action;
  char name[65];
  int units;
};
struct range_rec {
  int line;
  int action;
  // Counts the ERF records of the same action only: the first ERF of action 2 is 1, however many
  // action 1 has.
  int erf;
  char name[65];
  int kind;
  int flag;
  // Lengths in inches separated by ';', which lengths() converts to database units.
  char *values;
};
struct cat_rec {
  int line;
  int action;
  char name[65];
  int range;
  double offset;
  // Items separated by ';', each "1" for a text field or "2:" and a shape number for a feature
  // field.
  char *fields;
};
struct layer_rec {
  int line;
  int action;
  char name[65];
};
struct meas_rec {
  int line;
  int action;
  // LAYER and CATEGORY both count from 1 within the record's own action, not within the whole
  // file.
  int layer;
  int category;
  int flags;
  char shape[16];
  // Coordinates in inches separated by ';', two for each point.
  char *points;
  double width;
  int style;
  int dir;
  double size;
  char *text;
  char *features;
  // Either empty or one "0" or "1" for each entry of FEATURES.
  char *comps;
  int severity;
};
struct disp_rec {
  int line;
  int action;
  int layer;
  char *names;
};

// The value read for STATUS goes into the model unchanged, so the order of these names is part of
// the stored data.
const char *const status_names[] = {"UNKNOWN", "UNDONE", "OUTDATE", "DONE", "ALARM", "ERROR"};
const char *const units_names[] = {"inch", "mm"};
// The style value is packed into the lowest bit of the width word for some shapes, so this table
// has room for two entries and no more.
const char *const style_names[] = {"S", "R"};
const char *const dir_names[] = {"N", "Y"};

#define LINE(T) {"#line", GEN_TXT_LINE, 0, offsetof(T, line), nullptr, nullptr, nullptr, 0}
#define INT(T, n, f, d) {n, GEN_TXT_INT, 0, offsetof(T, f), d, nullptr, nullptr, 0}
#define REAL(T, n, f) {n, GEN_TXT_REAL, 0, offsetof(T, f), "0", nullptr, nullptr, 0}
// The size given is one less than the array, which keeps a byte for the terminator: 64 for a
// char[65]. The field must be a real array, since sizeof of a pointer would give a wrong limit.
#define TEXT(T, n, f) {n, GEN_TXT_TEXT, sizeof(T::f) - 1, offsetof(T, f), nullptr, nullptr, nullptr, 0}
#define LONG(T, n, f) {n, GEN_TXT_LONG, 0, offsetof(T, f), nullptr, nullptr, nullptr, 0}
// The entry count comes from sizeof, so names must be an array visible here and not a pointer; d
// has to be one of its texts.
#define ENUM(T, n, f, names, d) {n, GEN_TXT_ENUM, 0, offsetof(T, f), d, names, nullptr, sizeof(names) / sizeof(names[0])}

const gen_txt_field_struc action_fields[] = {
    LINE(action_rec),
    TEXT(action_rec, "TITLE", title),
    ENUM(action_rec, "STATUS", status, status_names, "UNKNOWN"),
    INT(action_rec, "TIME", time, "0"),
    INT(action_rec, "DURATION", duration, "0"),
    LONG(action_rec, "REPORT", report),
    INT(action_rec, "ERF", erf, "0"),
};
const gen_txt_field_struc attr_fields[] = {
    LINE(attr_rec), INT(attr_rec, "ACTION", action, "0"), TEXT(attr_rec, "NAME", name), TEXT(attr_rec, "VALUE", value),
};
const gen_txt_field_struc erf_fields[] = {
    LINE(erf_rec), INT(erf_rec, "ACTION", action, "0"), TEXT(erf_rec, "NAME", name),
    ENUM(erf_rec, "UNITS", units, units_names, "inch"),
};
const gen_txt_field_struc range_fields[] = {
    LINE(range_rec),         INT(range_rec, "ACTION", action, "0"), INT(range_rec, "ERF", erf, "0"),
    TEXT(range_rec, "NAME", name), INT(range_rec, "KIND", kind, "0"),   INT(range_rec, "FLAG", flag, "0"),
    LONG(range_rec, "VALUES", values),
};
const gen_txt_field_struc cat_fields[] = {
    LINE(cat_rec), INT(cat_rec, "ACTION", action, "0"), TEXT(cat_rec, "NAME", name), INT(cat_rec, "RANGE", range, "0"),
    REAL(cat_rec, "OFFSET", offset), LONG(cat_rec, "FIELDS", fields),
};
const gen_txt_field_struc layer_fields[] = {
    LINE(layer_rec), INT(layer_rec, "ACTION", action, "0"), TEXT(layer_rec, "NAME", name),
};
const gen_txt_field_struc meas_fields[] = {
    LINE(meas_rec),
    INT(meas_rec, "ACTION", action, "0"),
    INT(meas_rec, "LAYER", layer, "0"),
    INT(meas_rec, "CATEGORY", category, "0"),
    INT(meas_rec, "FLAGS", flags, "0"),
    TEXT(meas_rec, "SHAPE", shape),
    LONG(meas_rec, "POINTS", points),
    REAL(meas_rec, "WIDTH", width),
    ENUM(meas_rec, "STYLE", style, style_names, "R"),
    ENUM(meas_rec, "DIR", dir, dir_names, "N"),
    REAL(meas_rec, "SIZE", size),
    LONG(meas_rec, "TEXT", text),
    LONG(meas_rec, "FEATURES", features),
    LONG(meas_rec, "COMPS", comps),
    INT(meas_rec, "SEVERITY", severity, "-1"),
};
const gen_txt_field_struc disp_fields[] = {
    LINE(disp_rec), INT(disp_rec, "ACTION", action, "0"), INT(disp_rec, "LAYER", layer, "0"), LONG(disp_rec, "NAMES", names),
};

#define REC(name, T, f) {name, sizeof(T), f, static_cast<int>(sizeof(f) / sizeof(f[0]))}
// Indexes both chk_tmpl and the image array, so the order here and the order of the template
// entries must change together.
enum { T_ACTION, T_ATTR, T_ERF, T_RANGE, T_CAT, T_LAYER, T_MEAS, T_DISP, NUM_TYPES };
const gen_txt_rec_struc chk_tmpl[NUM_TYPES] = {
    REC("ACTION", action_rec, action_fields), REC("ATTR", attr_rec, attr_fields),
    REC("ERF", erf_rec, erf_fields),          REC("RANGE", range_rec, range_fields),
    REC("CATEGORY", cat_rec, cat_fields),     REC("LAYER", layer_rec, layer_fields),
    REC("MEAS", meas_rec, meas_fields),       REC("DISP_ID", disp_rec, disp_fields),
};

// ---- checks of what the records say ----------------------------------------------------------
struct reader {
  const char *path;
  // Line of the first failure, 0 while there is none; parse hands it to the caller.
  int bad_line = 0;
  // Returns the status it reports, so that a check can report and leave build in one return
  // statement.
  int fail(int line, const std::string &what) {
    if (!bad_line) bad_line = line;
    gen__err_ext(GEN_ERR_SYNTAX, "%s line %d: %s", path, line, what.c_str());
    return GEN_ERR_SYNTAX;
  }
};

// Cuts at each ';' and trims blanks and tabs. Empty items are kept, because callers compare item
// counts: "a;;b" gives three items and "a;" gives two, the second empty. Null or empty text gives
// no items at all, but a text of one blank gives one empty item.
std::vector<std::string> split(const char *text) {
  std::vector<std::string> out;
  if (!text || !*text) return out;
  std::string t = text;
  size_t from = 0;
  for (;;) {
    size_t semi = t.find(';', from);
    std::string item = t.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
    size_t b = item.find_first_not_of(" \t"), e = item.find_last_not_of(" \t");
    out.push_back(b == std::string::npos ? "" : item.substr(b, e - b + 1));
    if (semi == std::string::npos) break;
    from = semi + 1;
  }
  return out;
}

// A length in inches into database units; false when it is no number or
// does not fit 32 bits.
bool to_db(double inches, int *out) {
  // A failed conversion leaves *out as it was. The largest 32-bit value is reached at about 211
  // inches; 0.001 inch gives 10160.
  if (!std::isfinite(inches)) return false;
  int v = 0;
  if (gen__round_int(inches * DB_PER_INCH, &v) != 0) return false;
  *out = v;
  return true;
}

// Appends to out and stops at the first bad item, leaving the earlier values in place. The callers
// then refuse the whole file, so a partial list is not used.
bool lengths(const char *text, std::vector<int> *out) {
  for (const auto &p : split(text)) {
    double d = 0;
    int valid = 0, v = 0;
    gen__str_get_double(p.c_str(), &d, &valid);
    if (!valid || !to_db(d, &v)) return false;
    out->push_back(v);
  }
  return true;
}

// One known shape: its tag in the file, its type code, and the number of points it must have.
struct shape_kind {
  const char *tag;
  int code;
  int points;
};
const shape_kind shape_kinds[] = {{"PT", 1, 1}, {"SG", 2, 2}, {"CU", 4, 3}, {"LN", 8, 2},
                                  {"S", 16, 1}, {"SQ", 32, 1}, {"RC", 64, 1}, {"AR", 128, 3}};

// SHAPE is a tag or a type code; *points -1 for a code without a tag.
bool shape_of(const char *text, int *code, int *points) {
  for (const auto &k : shape_kinds)
    if (gen__str_cmp_nc(k.tag, text) == 0) {
      *code = k.code;
      *points = k.points;
      return true;
    }
  // No tag matched, so the text has to be a code of 0 or more. "2" gives the same result as "SG",
  // with two points; "3" is accepted too but has no table entry, so its point count stays -1 and
  // is not fixed.
  int valid = 0;
  gen__str_get_int(text, code, &valid);
  if (!valid || *code < 0) return false;
  *points = -1;
  for (const auto &k : shape_kinds)
    if (k.code == *code) *points = k.points;
  return true;
}

// Fills a local checklist and moves it to out at the very end, so a refused file leaves out
// untouched. The passes depend on their order: ERFs before the ranges and action ERF numbers that
// name them, categories and layers before measurements, layers before display ids.
int build(reader &rd, const gen_txt_image_struc *img, dml_chk_model::checklist *out) {
  using namespace dml_chk_model;
  auto recs = [&](int t) { return img[t].records; };
  const auto *acts = static_cast<const action_rec *>(recs(T_ACTION));
  int num_acts = img[T_ACTION].count;
  checklist c;
  // Sized once and not grown afterwards, so the pointers that act_of gives out stay valid through
  // all passes.
  c.actions.resize(static_cast<size_t>(num_acts));
  // Turns a record's ACTION number into a pointer to its action. With three actions, 1 to 3 are
  // accepted and map to indexes 0 to 2; otherwise the failure status comes back and *a is not set.
  auto act_of = [&](int n, int line, action **a) {
    if (n < 1 || n > num_acts) return rd.fail(line, "no ACTION " + std::to_string(n));
    *a = &c.actions[static_cast<size_t>(n - 1)];
    return 0;
  };
  for (int i = 0; i < num_acts; i++) {
    action &a = c.actions[static_cast<size_t>(i)];
    std::snprintf(a.pub.title, sizeof a.pub.title, "%s", acts[i].title);
    a.pub.res._stat32 = static_cast<unsigned short>(acts[i].status);
    a.pub.res.time = static_cast<time_t>(acts[i].time);
    a.pub.res.duration = acts[i].duration;
    a.report = acts[i].report ? acts[i].report : "";
  }
  const auto *attrs = static_cast<const attr_rec *>(recs(T_ATTR));
  for (int i = 0; i < img[T_ATTR].count; i++) {
    action *a = nullptr;
    if (int s = act_of(attrs[i].action, attrs[i].line, &a)) return s;
    if (!*attrs[i].name) return rd.fail(attrs[i].line, "ATTR without a NAME");
    dml_act_attr_struc at{};
    std::snprintf(at.name, sizeof at.name, "%s", attrs[i].name);
    std::snprintf(at.value, sizeof at.value, "%s", attrs[i].value);
    a->attrs.push_back(at);
  }
  const auto *erfs = static_cast<const erf_rec *>(recs(T_ERF));
  for (int i = 0; i < img[T_ERF].count; i++) {
    action *a = nullptr;
    if (int s = act_of(erfs[i].action, erfs[i].line, &a)) return s;
    dml_chk_model::erf e;
    std::snprintf(e.pub.name, sizeof e.pub.name, "%s", erfs[i].name);
    e.pub.units = erfs[i].units;
    a->erfs.push_back(std::move(e));
  }
  const auto *ranges = static_cast<const range_rec *>(recs(T_RANGE));
  for (int i = 0; i < img[T_RANGE].count; i++) {
    const range_rec &r = ranges[i];
    action *a = nullptr;
    if (int s = act_of(r.action, r.line, &a)) return s;
    // Tested against the ERFs gathered for this action in the pass above, in file order.
    if (r.erf < 1 || r.erf > static_cast<int>(a->erfs.size())) return rd.fail(r.line, "no ERF " + std::to_string(r.erf));
    // The model holds the flag in one unsigned byte, where 256 would turn into 0.
    if (r.flag < 0 || r.flag > 255) return rd.fail(r.line, "FLAG outside 0 to 255");
    range g;
    std::snprintf(g.pub.name, sizeof g.pub.name, "%s", r.name);
    g.pub.kind = r.kind;
    g.pub.flag = static_cast<unsigned char>(r.flag);
    if (!lengths(r.values, &g.values)) return rd.fail(r.line, "bad number in VALUES");
    a->erfs[static_cast<size_t>(r.erf - 1)].ranges.push_back(std::move(g));
  }
  // ACTION records name an ERF of their own, which can be tested only now that the ERF pass has
  // filled the lists. With two ERFs, 0 to 2 are valid and become -1 to 1, where -1 stands for
  // none.
  for (int i = 0; i < num_acts; i++) {
    action &a = c.actions[static_cast<size_t>(i)];
    if (acts[i].erf < 0 || acts[i].erf > static_cast<int>(a.erfs.size()))
      return rd.fail(acts[i].line, "no ERF " + std::to_string(acts[i].erf));
    a.pub.erf = acts[i].erf - 1;
  }
  const auto *cats = static_cast<const cat_rec *>(recs(T_CAT));
  for (int i = 0; i < img[T_CAT].count; i++) {
    const cat_rec &r = cats[i];
    action *a = nullptr;
    if (int s = act_of(r.action, r.line, &a)) return s;
    // Measurements keep their category index in an unsigned short, so the count is held to 65535
    // and the highest index to 65534.
    if (a->cats.size() >= 65535) return rd.fail(r.line, "too many categories");
    if (r.range < 0) return rd.fail(r.line, "RANGE below 0");
    cat k;
    std::snprintf(k.pub.name, sizeof k.pub.name, "%s", r.name);
    // RANGE 0, which is also the default, becomes -1; RANGE 1 becomes index 0.
    k.pub.range = r.range - 1;
    if (!to_db(r.offset, &k.pub.offset)) return rd.fail(r.line, "bad number in OFFSET");
    for (const auto &f : split(r.fields)) {
      dml_act_field_struc fd{};
      int valid = 0;
      if (f == "1") {
        fd.kind = DML_ACT_FIELD_TEXT;
      } else if (f.size() > 2 && f.compare(0, 2, "2:") == 0) {
        fd.kind = DML_ACT_FIELD_FEATURE;
        gen__str_get_int(f.c_str() + 2, &fd.shape, &valid);
        if (!valid || fd.shape < 0) return rd.fail(r.line, "bad field " + f);
      } else {
        return rd.fail(r.line, "bad field " + f);
      }
      k.fields.push_back(fd);
    }
    a->cats.push_back(std::move(k));
  }
  const auto *layers = static_cast<const layer_rec *>(recs(T_LAYER));
  for (int i = 0; i < img[T_LAYER].count; i++) {
    action *a = nullptr;
    if (int s = act_of(layers[i].action, layers[i].line, &a)) return s;
    layer l;
    std::snprintf(l.pub.name, sizeof l.pub.name, "%s", layers[i].name);
    a->layers.push_back(std::move(l));
  }
  // Same rule as act_of, but within one action. It is used only after the layer pass, when the
  // layer lists no longer grow and the pointer stays good.
  auto layer_of = [&](action *a, int n, int line, layer **l) {
    if (n < 1 || n > static_cast<int>(a->layers.size())) return rd.fail(line, "no LAYER " + std::to_string(n));
    *l = &a->layers[static_cast<size_t>(n - 1)];
    return 0;
  };
  const auto *ms = static_cast<const meas_rec *>(recs(T_MEAS));
  for (int i = 0; i < img[T_MEAS].count; i++) {
    const meas_rec &r = ms[i];
    action *a = nullptr;
    layer *l = nullptr;
    if (int s = act_of(r.action, r.line, &a)) return s;
    if (int s = layer_of(a, r.layer, r.line, &l)) return s;
    // Ensures that the subtraction further down yields an index into this action's categories.
    if (r.category < 1 || r.category > static_cast<int>(a->cats.size()))
      return rd.fail(r.line, "no CATEGORY " + std::to_string(r.category));
    if (r.flags < 0 || r.flags > 255) return rd.fail(r.line, "FLAGS outside 0 to 255");
    // -1 is the default when the record gives no SEVERITY.
    if (r.severity < -1) return rd.fail(r.line, "SEVERITY below -1");
    meas m;
    m.pub.category = static_cast<unsigned short>(r.category - 1);
    m.pub.flags = static_cast<unsigned char>(r.flags);
    m.pub.severity = r.severity;
    int code = 0, npoints = 0;
    if (!shape_of(r.shape, &code, &npoints)) return rd.fail(r.line, std::string("bad SHAPE ") + r.shape);
    dml_act_shape_struc &sh = m.pub.shape;
    sh.type = code;
    std::vector<int> pts;
    if (!lengths(r.points, &pts)) return rd.fail(r.line, "bad number in POINTS");
    // Must pass before the copy below, as it caps the coordinates at six. A shape with a known
    // count needs exactly that many pairs: "SG" takes four numbers and "AR" six. A code without a
    // table entry may have 0, 2, 4 or 6.
    if (pts.size() % 2 || pts.size() > 6 || (npoints >= 0 && static_cast<int>(pts.size()) != 2 * npoints))
      return rd.fail(r.line, "POINTS do not fit the SHAPE");
    sh.num_points = static_cast<int>(pts.size() / 2);
    for (size_t k = 0; k < pts.size(); k++) sh.pts[k] = pts[k];
    int width = 0, size = 0;
    // 1073741823 is the largest width that can be shifted left by one bit, with the style bit
    // added, and still fit a signed 32-bit number. That is about 105.7 inches. RC is exempt and
    // may use the full range.
    if (!to_db(r.width, &width) || width < 0 || (width > 1073741823 && code != DML_ACT_SHAPE_RC))
      return rd.fail(r.line, "bad number in WIDTH");
    if (!to_db(r.size, &size) || size < 0) return rd.fail(r.line, "bad number in SIZE");
    // These two shapes share one word between width and style: the width moves up one bit and the
    // style takes bit 0. A width of 0.01 inch is 101600 units, and with style 1 the word is
    // 203201.
    if (code == DML_ACT_SHAPE_LN || code == DML_ACT_SHAPE_AR)
      sh.width = (static_cast<unsigned int>(width) << 1) | static_cast<unsigned int>(r.style);
    else
      sh.width = static_cast<unsigned int>(width);
    sh.size = size;
    sh.flags = r.dir;
    m.text = r.text ? r.text : "";
    m.names = split(r.features);
    std::vector<std::string> comps = split(r.comps);
    // An empty COMPS is allowed and leaves m.comps empty. Otherwise the entries pair up by
    // position, so "a;b" in FEATURES needs two flags such as "0;1".
    if (!comps.empty() && comps.size() != m.names.size()) return rd.fail(r.line, "COMPS do not fit the FEATURES");
    for (const auto &cp : comps) {
      if (cp != "0" && cp != "1") return rd.fail(r.line, "bad COMPS entry " + cp);
      m.comps.push_back(cp == "1");
    }
    l->meas_list.push_back(std::move(m));
  }
  const auto *ds = static_cast<const disp_rec *>(recs(T_DISP));
  for (int i = 0; i < img[T_DISP].count; i++) {
    action *a = nullptr;
    layer *l = nullptr;
    if (int s = act_of(ds[i].action, ds[i].line, &a)) return s;
    if (int s = layer_of(a, ds[i].layer, ds[i].line, &l)) return s;
    std::vector<std::string> names = split(ds[i].names);
    // Bounds the loop below, which writes one slot of d.names per item. With fewer than four names
    // the remaining slots stay empty, since d starts zeroed.
    if (names.size() > 4) return rd.fail(ds[i].line, "more than four NAMES");
    dml_act_disp_id_struc d{};
    for (size_t k = 0; k < names.size(); k++) std::snprintf(d.names[k], sizeof d.names[k], "%s", names[k].c_str());
    l->disp_ids.push_back(d);
  }
  *out = std::move(c);
  return 0;
}

// Reads the file and builds the checklist. When bad_line is given it receives the line from the
// reader or, if the reader succeeded, the line of the first failed check, which is 0 on success.
int parse(const char *path, dml_chk_model::checklist *out, int *bad_line) {
  gen_txt_image_struc img[NUM_TYPES];
  int line = 0;
  int s = gen__txt_read(path, chk_tmpl, NUM_TYPES, img, GEN_TXT_STRICT, &line);
  if (s == GEN_ERR_NOT_FOUND) gen__err_ext(s, "results file not found - %s", path);
  else if (s == GEN_ERR_SYSTEM) gen__err_ext(s, "cannot read results file - %s: %s", path, gen__err_unix());
  if (s) {
    if (bad_line) *bad_line = line;
    return s;
  }
  reader rd{path};
  s = build(rd, img, out);
  // Has to follow build, which reads the long texts through pointers in the records, and runs
  // whether or not build succeeded.
  gen__txt_free(img, chk_tmpl, NUM_TYPES);
  if (bad_line) *bad_line = rd.bad_line;
  return s;
}

// Copies a file whole; false on any failure (the copy is then removed).
bool copy_file(const char *from, const char *to) {
  FILE *in = gen__fs_fopen(from, "rb", __FILE__, __LINE__);
  if (!in) return false;
  FILE *out = gen__fs_fopen(to, "wb", __FILE__, __LINE__);
  if (!out) {
    gen__fs_fclose(in, __FILE__, __LINE__);
    return false;
  }
  char buf[65536];
  bool ok = true;
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
    if (std::fwrite(buf, 1, n, out) != n) ok = false;
  // fread returns 0 at the end of the file and on an error alike; only ferror tells a whole copy
  // from a cut one.
  if (std::ferror(in)) ok = false;
  gen__fs_fclose(in, __FILE__, __LINE__);
  // Closing flushes what stdio still holds, so a full disk may show up only here.
  if (gen__fs_fclose(out, __FILE__, __LINE__) != 0) ok = false;
  if (!ok) gen__unix_unlink(to);
  return ok;
}

} // namespace

extern "C" {

// Builds the whole checklist and drops it, so passing here means passing every check that loading
// makes. On failure *bad_line stays 0 if no line is known.
int tav__halvern_check_chk_file(const char *path, int *bad_line) {
  if (bad_line) *bad_line = 0;
  if (!path) return HALVERN_ERR_INTERNAL;
  dml_chk_model::checklist c;
  return parse(path, &c, bad_line);
}

// Loads the stored file of check name under parent into the model. The flags argument is ignored,
// and *check is set only on success.
int tav__halvern_read_chk(int parent, const char *name, int /*flags*/, int *check) {
  if (!name || !check) return HALVERN_ERR_INTERNAL;
  int found = 0, id = 0;
  if (int s = dml__data_exists(DML_ENT_TYPE_CHK, name, parent, 0, &found, &id)) return s;
  if (!found) {
    gen__err_ext(HALVERN_ERR_CHK, "check does not exist - %s", name);
    return HALVERN_ERR_CHK;
  }
  char path[DML_PATH_LEN + 1];
  if (int s = dml__act_chklist_path(id, path)) return s;
  dml_chk_model::checklist c;
  // The file is parsed completely before the model is set, so a bad file does not replace what the
  // model holds.
  if (int s = parse(path, &c, nullptr)) return s;
  if (int s = dml_chk_model::set(id, std::move(c))) return s;
  *check = id;
  return 0;
}

// Adds a check to the step and stores the file for it. The model is not filled here;
// tav__halvern_read_chk does that later from the stored copy.
int tav__halvern_store_chk(int step, const char *name, const char *file, int *check) {
  if (check) *check = 0;
  if (!name || !file) return HALVERN_ERR_INTERNAL;
  int line = 0;
  // Comes before the check is added, so that a bad file does not leave a new check behind.
  if (int s = tav__halvern_check_chk_file(file, &line)) return s;
  int id = 0;
  if (int s = dml__act_chklist_add(step, name, &id)) return s;
  char path[DML_PATH_LEN + 1];
  int s = dml__act_chklist_path(id, path);
  if (!s) s = gen__fs_create_dir(path, 0777, 1, nullptr);
  if (!s && !copy_file(file, path)) {
    gen__err_ext(HALVERN_ERR_WRITE, "cannot store the results file - %s", path);
    s = HALVERN_ERR_WRITE;
  }
  // From the add onwards a failure of any step ends up here, so the new id is closed before the
  // status goes back. On success it is not closed.
  if (s) {
    dml__data_close(id);
    return s;
  }
  if (check) *check = id;
  return 0;
}

} // extern "C"
