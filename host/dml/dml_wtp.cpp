// Wheel templates: reading a wheel file into an aperture or tools wheel of a
// job through the two built-in templates ("tav_apertures", "tav_tools"), and
// the headlines the templates remember between imports. Wheels themselves
// (D-codes, types, persistence) are in dml_whl.cpp.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dml/dml_fsym.h"
#include "dml/dml_int.h"
#include "gen/gen.h"

namespace {

constexpr int kMaxDcode = 4095;              // the feature record keeps 12 bits
constexpr double kMaxSize = 1.0e9;           // database units (about 98 inches)

// One D-code a template read: a shape and one or two sizes in database units.
struct wtp_dcode {
  int dcode;
  int shape;   // DML_FSYMLIB_TYPE_ROUND, _SQUARE, _RECT, _OVAL
  int w, h;
};

// What a template made of a file: the D-codes and the headlines it passed by.
struct wtp_result {
  std::vector<wtp_dcode> dcodes;
  std::vector<std::string> headlines;
};

using wtp_reader = void (*)(const std::vector<std::string> &lines, const char *path, wtp_result *out);

struct wtp_template {
  const char *name;
  int whl_type;         // 0 aperture wheel, 1 tools wheel
  wtp_reader read;
};

// Shape words of "tav_apertures" (any case).
struct shape_word {
  const char *word;
  int shape;
};
const shape_word k_shapes[] = {
    {"round", DML_FSYMLIB_TYPE_ROUND},  {"circle", DML_FSYMLIB_TYPE_ROUND}, {"c", DML_FSYMLIB_TYPE_ROUND},
    {"square", DML_FSYMLIB_TYPE_SQUARE}, {"s", DML_FSYMLIB_TYPE_SQUARE},
    {"rect", DML_FSYMLIB_TYPE_RECT},    {"rectangle", DML_FSYMLIB_TYPE_RECT}, {"r", DML_FSYMLIB_TYPE_RECT},
    {"oval", DML_FSYMLIB_TYPE_OVAL},    {"oblong", DML_FSYMLIB_TYPE_OVAL},    {"o", DML_FSYMLIB_TYPE_OVAL},
};

// Units words of the "UNITS" line: database units per unit.
struct units_word {
  const char *word;
  double per_unit;
};
const units_word k_units[] = {{"inch", 10160000.0}, {"mil", 10160.0}, {"mm", 400000.0}};

std::vector<std::string> words_of(const std::string &line) {
  std::vector<std::string> w;
  size_t p = 0;
  while (p < line.size()) {
    size_t b = line.find_first_not_of(" \t\r,", p);
    if (b == std::string::npos) break;
    size_t e = line.find_first_of(" \t\r,", b);
    if (e == std::string::npos) e = line.size();
    w.push_back(line.substr(b, e - b));
    p = e;
  }
  return w;
}

// "UNITS INCH|MIL|MM": sets *per_unit and returns true.
bool units_line(const std::vector<std::string> &w, double *per_unit) {
  if (w.size() != 2 || gen__str_cmp_nc(w[0].c_str(), "units") != 0) return false;
  for (const units_word &u : k_units)
    if (gen__str_cmp_nc(w[1].c_str(), u.word) == 0) {
      *per_unit = u.per_unit;
      return true;
    }
  return false;
}

// Letter followed by digits only ("D10", "T3"): *number the number, -1 when
// it does not fit.
bool code_word(const std::string &w, char letter, long *number) {
  if (w.size() < 2 || std::toupper(static_cast<unsigned char>(w[0])) != letter) return false;
  for (size_t i = 1; i < w.size(); i++)
    if (!std::isdigit(static_cast<unsigned char>(w[i]))) return false;
  *number = w.size() > 10 ? -1 : std::strtol(w.c_str() + 1, nullptr, 10);
  return true;
}

// A size in database units; false for a number that is not positive, not
// finite or too large.
bool size_of(const std::string &w, double per_unit, int *out) {
  char *end = nullptr;
  double v = std::strtod(w.c_str(), &end);
  if (end == w.c_str() || *end || !std::isfinite(v) || v <= 0) return false;
  double db = std::round(v * per_unit);
  if (!(db >= 1 && db <= kMaxSize)) return false;
  *out = static_cast<int>(db);
  return true;
}

bool dcode_ok(long d) { return d >= 1 && d <= kMaxDcode; }

void skipped(const char *path, const std::string &line, const char *why) {
  gen__log_write_severity("WARNING", "wheel line skipped (%s) - %s: %s", why, path, line.c_str());
}

// "tav_apertures": D<n> <shape> <size> [<size2>].
void read_apertures(const std::vector<std::string> &lines, const char *path, wtp_result *out) {
  double per_unit = 10160.0;   // mil until a UNITS line
  for (const std::string &line : lines) {
    std::vector<std::string> w = words_of(line);
    if (w.empty() || units_line(w, &per_unit)) continue;
    long d = 0;
    if (!code_word(w[0], 'D', &d)) {
      out->headlines.push_back(line);
      continue;
    }
    if (!dcode_ok(d)) { skipped(path, line, "D-code out of range"); continue; }
    if (w.size() < 3 || w.size() > 4) { skipped(path, line, "D<n> <shape> <size> [<size2>] expected"); continue; }
    int shape = -1;
    for (const shape_word &s : k_shapes)
      if (gen__str_cmp_nc(w[1].c_str(), s.word) == 0) shape = s.shape;
    if (shape < 0) { skipped(path, line, "unknown shape"); continue; }
    wtp_dcode dc{static_cast<int>(d), shape, 0, 0};
    if (!size_of(w[2], per_unit, &dc.w) || (w.size() == 4 && !size_of(w[3], per_unit, &dc.h))) {
      skipped(path, line, "bad size");
      continue;
    }
    if (w.size() == 3 || shape == DML_FSYMLIB_TYPE_ROUND || shape == DML_FSYMLIB_TYPE_SQUARE) dc.h = dc.w;
    if (dc.w == dc.h && shape == DML_FSYMLIB_TYPE_RECT) dc.shape = DML_FSYMLIB_TYPE_SQUARE;
    if (dc.w == dc.h && shape == DML_FSYMLIB_TYPE_OVAL) dc.shape = DML_FSYMLIB_TYPE_ROUND;
    out->dcodes.push_back(dc);
  }
}

// "tav_tools": T<n> <diameter>.
void read_tools(const std::vector<std::string> &lines, const char *path, wtp_result *out) {
  double per_unit = 10160.0;
  for (const std::string &line : lines) {
    std::vector<std::string> w = words_of(line);
    if (w.empty() || units_line(w, &per_unit)) continue;
    long t = 0;
    if (!code_word(w[0], 'T', &t)) {
      out->headlines.push_back(line);
      continue;
    }
    if (!dcode_ok(t)) { skipped(path, line, "tool number out of range"); continue; }
    wtp_dcode dc{static_cast<int>(t), DML_FSYMLIB_TYPE_ROUND, 0, 0};
    if (w.size() != 2 || !size_of(w[1], per_unit, &dc.w)) { skipped(path, line, "T<n> <diameter> expected"); continue; }
    dc.h = dc.w;
    out->dcodes.push_back(dc);
  }
}

const wtp_template k_templates[] = {
    {"tav_apertures", 0, read_apertures},
    {"tav_tools", 1, read_tools},
};
constexpr int kNumTemplates = sizeof k_templates / sizeof k_templates[0];

// Headlines remembered between imports: the template that last read a file
// whose first headline it was is tried first for the next file starting so.
std::map<std::string, int> g_headlines;

// The flags that go with the filters do not change which templates are
// tried here: every template of a kind is one of this database.
bool admitted(const wtp_template &t, const char *filter1, const char *filter2) {
  const char *filter = t.whl_type == 0 ? filter1 : filter2;
  if (!filter || !*filter) return true;
  return gen__str_cmp_w(t.name, filter) != 0;
}

bool any_admitted(const char *filter1, const char *filter2) {
  for (int i = 0; i < kNumTemplates; i++)
    if (admitted(k_templates[i], filter1, filter2)) return true;
  return false;
}

std::vector<std::string> lines_of(const char *text, int64_t length) {
  std::vector<std::string> lines;
  std::string cur;
  for (int64_t i = 0; i < length; i++) {
    char c = text[i];
    if (c == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else if (c != '\r') {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

// Stores the D-codes in the wheel name of job: a wheel of that name is
// emptied and reused, else a new one is made.
int make_wheel(int job, const char *name, const wtp_template &t, const wtp_result &r, int *whlid) {
  char valid[DML_NAME_LEN + 1];
  if (int s = dml__data_get_valid_name(name, valid)) return s;
  int exists = 0, whl = -1;
  if (int s = dml__data_exists(DML_ENT_TYPE_WHL, valid, job, 0, &exists, &whl)) return s;
  if (!exists) {
    if (int s = dml__data_open(DML_ENT_TYPE_WHL, valid, job, 0, &whl)) return s;
  } else {
    int d = 0;
    std::vector<int> old;
    while (dml__whl_next_dcode(whl, &d, nullptr)) old.push_back(d);
    for (int o : old)
      if (int s = dml__whl_del_dcode(whl, o)) return s;
  }
  if (int s = dml__whl_set_type(whl, t.whl_type)) return s;
  for (const wtp_dcode &dc : r.dcodes) {
    dml_fsymlib_struc desc{dc.shape, {dc.w, dc.h, 0, 0, 0, 0, 0}};
    if (dc.shape == DML_FSYMLIB_TYPE_ROUND || dc.shape == DML_FSYMLIB_TYPE_SQUARE) desc.p[1] = 0;
    int sym_type = 0, sym = 0;
    if (int s = dml__fsymlib_create(job, &desc, &sym_type, &sym)) return s;
    if (int s = dml__whl_add_dcode(whl, dc.dcode, sym_type, sym, 0, 0)) return s;
  }
  *whlid = whl;
  return 0;
}

} // namespace

extern "C" {

int dml__wtp_import_whl(const char *path, int job, const char *whl_name, const char *filter1, const char *filter2,
                        int, int, int, int *whlid, char *template_name, int, int, int) try {
  if (!whlid || !path || !whl_name) return dml_fail(DML_ERR_ARG, "wheel import without path, name or id");
  *whlid = -1;
  if (template_name) template_name[0] = 0;
  if (!dml_id_ok(job, DML_ENT_TYPE_JOB)) return DML_ERR_ID;
  if (!any_admitted(filter1, filter2))
    return dml_fail(DML_ERR_NOT_FOUND, "no wheel template matches %s", filter1 && *filter1 ? filter1 : filter2);
  char *text = nullptr;
  int64_t length = 0;
  if (gen__fs_file_read(path, &text, &length) != 0) return dml_fail(DML_ERR_IO, "cannot read the wheel file %s", path);
  int s = dml__wtp_import_whl_text(text, static_cast<size_t>(length), path, job, whl_name, filter1, filter2, whlid,
                                   template_name);
  gen__mem_free(text, 1, __FILE__, __LINE__);
  return s;
} catch (...) {
  return DML_ERR_INTERNAL;
}

int dml__wtp_import_whl_text(const char *text, size_t length, const char *path, int job, const char *whl_name,
                             const char *filter1, const char *filter2, int *whlid, char *template_name) try {
  if (!whlid || !text || !path || !whl_name) return dml_fail(DML_ERR_ARG, "wheel import without text, name or id");
  *whlid = -1;
  if (template_name) template_name[0] = 0;
  if (!dml_id_ok(job, DML_ENT_TYPE_JOB)) return DML_ERR_ID;
  std::vector<int> order;
  for (int i = 0; i < kNumTemplates; i++)
    if (admitted(k_templates[i], filter1, filter2)) order.push_back(i);
  if (order.empty())
    return dml_fail(DML_ERR_NOT_FOUND, "no wheel template matches %s", filter1 && *filter1 ? filter1 : filter2);
  std::vector<std::string> lines = lines_of(text, static_cast<int64_t>(length));

  // The template that remembered the file's first headline goes first.
  std::string first;
  for (const std::string &l : lines)
    if (l.find_first_not_of(" \t") != std::string::npos) { first = l; break; }
  auto known = g_headlines.find(first);
  if (known != g_headlines.end())
    for (size_t i = 0; i < order.size(); i++)
      if (order[i] == known->second) { order.erase(order.begin() + i); order.insert(order.begin(), known->second); break; }

  for (int i : order) {
    const wtp_template &t = k_templates[i];
    wtp_result r;
    t.read(lines, path, &r);
    if (r.dcodes.empty()) continue;
    if (int s = make_wheel(job, whl_name, t, r, whlid)) return s;
    if (template_name) gen__str_ncpy(template_name, t.name, DML_NAME_LEN);
    for (const std::string &h : r.headlines) g_headlines[h] = i;
    return 0;
  }
  return 0;
} catch (...) {
  return DML_ERR_INTERNAL;
}

int dml__wtp_forget_headlines(void) {
  g_headlines.clear();
  return 0;
}

int dml__wtp_num_headlines(int *count) {
  if (!count) return DML_ERR_ARG;
  *count = static_cast<int>(g_headlines.size());
  return 0;
}

} // extern "C"
