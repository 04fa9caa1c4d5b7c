// Rout writer of the photoplot writer library: one layer's lines and arcs as
// a Wessel, Posalux or TruDrill rout program. The dialects are rows of one
// static table; the walk over the features (tools, chains, moves) is shared.
#include "readers/wr_rout.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "axy/axy.h"
#include "dml/dml.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"
#include "halvern/halvern.h"
#include "tav_formats.h"
#include "tav_out.h"

namespace {

constexpr int64_t kDbPerInch = 10160000;
constexpr int64_t kDbPerHundredthMm = 4000;   // Wessel positions
constexpr int kMaxTool = 4095;

// One rout element of the layer: a line, an arc or a full circle.
enum { EL_LINE = 0, EL_ARC = 1, EL_CIRCLE = 2 };
struct rout_el {
  int kind;
  int tool;                 // index into the writer's tool list
  int xs, ys, xe, ye, xc, yc;
  bool cw;
};

struct rout_tool {
  int number;               // tool number written
  int dcode;                // tool number of the features (0: none)
  int size;                 // diameter, database units
};

// The writer's run: the file, the position the reader of the dialect will
// hold (in the dialect's position units), the modal motion and chain state.
struct rout_ctx {
  FILE *fp = nullptr;
  const char *layer = "";
  std::vector<rout_tool> tools;
  int64_t px = 0, py = 0;   // reader's current position
  bool pos_known = false;
  bool in_chain = false;    // tool down on a chain of connected elements
  int motion = 0;           // 0 none, 1 linear, 2 clockwise, 3 counter-clockwise
  char buf[256];
};

// One line and its end in one write.
int put(rout_ctx &c, const char *line) {
  char out[300];
  size_t n = std::strlen(line);
  if (n + 1 > sizeof out) return HALVERN_ERR_WRITE;
  std::memcpy(out, line, n);
  out[n++] = '\n';
  if (std::fwrite(out, 1, n, c.fp) != n) return HALVERN_ERR_WRITE;
  return 0;
}

// Appends texts to a line buffer of size bytes (cut, never overrun).
void cat(char *dst, size_t size, std::initializer_list<const char *> parts) {
  size_t n = std::strlen(dst);
  for (const char *p : parts)
    for (; *p && n + 1 < size; p++) dst[n++] = *p;
  dst[n] = '\0';
}

int range_error(rout_ctx &c, const char *what, int64_t value) {
  gen__err_ext(WR_ROUT_ERR_RANGE, "rout layer %s: %s %lld cannot be written in this format", c.layer, what,
               static_cast<long long>(value));
  return WR_ROUT_ERR_RANGE;
}

// ---- numbers through the codec ----------------------------------------------------
// Inches with a decimal point, eight decimals (exact for database units),
// trailing zeroes dropped down to one decimal.
int inch_text(rout_ctx &c, int64_t db, char *out, size_t size) {
  static const tav_axy_struc fmt = [] {
    tav_axy_struc a;
    a.units = 0;
    a.nf[0] = 4;
    a.nf[1] = 8;
    a.zeroes = 0;
    a.decimal = 1;
    return a;
  }();
  if (db > INT32_MAX || db < INT32_MIN) return range_error(c, "position", db);
  if (tav__axy_db2num(static_cast<int>(db), &fmt, out, size)) return range_error(c, "position", db);
  size_t n = std::strlen(out);
  while (n >= 2 && out[n - 1] == '0' && out[n - 2] != '.') out[--n] = '\0';
  return 0;
}

// Hundredths of a millimetre, five digits with every zero written, so the
// number reads alike whichever zeroes the reader's format omits.
int wessel_text(rout_ctx &c, int64_t hundredths, char *out, size_t size) {
  static const tav_axy_struc fmt = [] {
    tav_axy_struc a;
    a.units = 1;
    a.nf[0] = 3;
    a.nf[1] = 2;
    a.zeroes = 0;
    a.decimal = 0;
    return a;
  }();
  int64_t db = hundredths * kDbPerHundredthMm;
  if (db > INT32_MAX || db < INT32_MIN || tav__axy_db2num(static_cast<int>(db), &fmt, out, size))
    return range_error(c, "position (hundredths of a millimetre)", hundredths);
  return 0;
}

int64_t round_div(int64_t v, int64_t d) { return v < 0 ? -((-v + d / 2) / d) : (v + d / 2) / d; }

// Side of (e - c) from (s - c): > 0 counter-clockwise turn, < 0 clockwise.
double cross(double sx, double sy, double ex, double ey, double cx, double cy) {
  return (sx - cx) * (ey - cy) - (sy - cy) * (ex - cx);
}

// An arc of more than half a turn (start != end).
bool major_arc(const rout_el &a) {
  double k = cross(a.xs, a.ys, a.xe, a.ye, a.xc, a.yc);
  return a.cw ? k > 0 : k < 0;
}

// The point halfway along an arc.
void arc_mid(const rout_el &a, int64_t *mx, int64_t *my) {
  double a0 = std::atan2(a.ys - a.yc, a.xs - a.xc), a1 = std::atan2(a.ye - a.yc, a.xe - a.xc);
  double sweep = a.cw ? a0 - a1 : a1 - a0;
  while (sweep <= 0) sweep += 2 * M_PI;
  double am = a.cw ? a0 - sweep / 2 : a0 + sweep / 2;
  double r = std::hypot(a.xs - a.xc, a.ys - a.yc);
  *mx = std::llround(a.xc + r * std::cos(am));
  *my = std::llround(a.yc + r * std::sin(am));
}

// ---- Wessel ------------------------------------------------------------------------
int64_t wes_unit(int64_t db) { return round_div(db, kDbPerHundredthMm); }

int wes_header(rout_ctx &c) {
  for (const rout_tool &t : c.tools) {
    int64_t tenths = round_div(t.size, 40000);   // 0.1 mm
    if (tenths > 99999) return range_error(c, "tool diameter (tenths of a millimetre)", tenths);
    std::snprintf(c.buf, sizeof c.buf, "M39X%dY%lld", t.number, static_cast<long long>(tenths));
    GEN_TRY(put(c, c.buf));
  }
  return 0;
}

int wes_select(rout_ctx &c, const rout_tool &t) {
  std::snprintf(c.buf, sizeof c.buf, "T%d", t.number);
  c.in_chain = false;
  return put(c, c.buf);
}

int wes_move(rout_ctx &c, int64_t x, int64_t y) {
  char tx[32], ty[32];
  GEN_TRY(wessel_text(c, x, tx, sizeof tx));
  GEN_TRY(wessel_text(c, y, ty, sizeof ty));
  std::snprintf(c.buf, sizeof c.buf, "M00X%sY%s", tx, ty);
  c.px = x;
  c.py = y;
  c.pos_known = true;
  return put(c, c.buf);
}

int wes_chain_start(rout_ctx &c, int64_t x, int64_t y) {
  GEN_TRY(wes_move(c, wes_unit(x), wes_unit(y)));
  c.in_chain = true;
  return put(c, "M15");
}

int wes_chain_end(rout_ctx &c) {
  c.in_chain = false;
  return 0;
}

// An increment from the reader's position to (x, y), which becomes the position.
int wes_step(rout_ctx &c, int64_t x, int64_t y) {
  char tx[32], ty[32];
  GEN_TRY(wessel_text(c, x - c.px, tx, sizeof tx));
  GEN_TRY(wessel_text(c, y - c.py, ty, sizeof ty));
  c.buf[0] = '\0';
  cat(c.buf, sizeof c.buf, {"X", tx, "Y", ty});
  c.px = x;
  c.py = y;
  return put(c, c.buf);
}

int wes_line(rout_ctx &c, const rout_el &e) { return wes_step(c, wes_unit(e.xe), wes_unit(e.ye)); }

// A radius word: |X| the radius, X < 0 clockwise; Y 0 the smaller arc, -1 the
// larger, -2 a full circle around the current position.
int wes_radius(rout_ctx &c, int64_t r, bool cw, int k) {
  char tr[32];
  GEN_TRY(wessel_text(c, cw ? -r : r, tr, sizeof tr));
  std::snprintf(c.buf, sizeof c.buf, "M16X%sY%d", tr, k);
  return put(c, c.buf);
}

int wes_arc(rout_ctx &c, const rout_el &e) {
  int64_t sx = c.px, sy = c.py, ex = wes_unit(e.xe), ey = wes_unit(e.ye), cx = wes_unit(e.xc), cy = wes_unit(e.yc);
  // The centre form gives the direction by the side of the centre, so it
  // serves the arcs of less than half a turn whose centre lies off the chord.
  double k = cross((double)sx, (double)sy, (double)ex, (double)ey, (double)cx, (double)cy);
  if (e.cw ? k < 0 : k > 0) {
    char tx[32], ty[32];
    GEN_TRY(wessel_text(c, cx - sx, tx, sizeof tx));
    GEN_TRY(wessel_text(c, cy - sy, ty, sizeof ty));
    std::snprintf(c.buf, sizeof c.buf, "M17X%sY%s", tx, ty);
    GEN_TRY(put(c, c.buf));
  } else {
    int64_t r = std::llround(std::hypot((double)(sx - cx), (double)(sy - cy)));
    GEN_TRY(wes_radius(c, r, e.cw, major_arc(e) ? -1 : 0));
  }
  return wes_step(c, ex, ey);
}

int wes_circle(rout_ctx &c, const rout_el &e) {
  int64_t cx = wes_unit(e.xc), cy = wes_unit(e.yc);
  GEN_TRY(wes_move(c, cx, cy));
  int64_t r = std::llround(std::hypot((double)(wes_unit(e.xs) - cx), (double)(wes_unit(e.ys) - cy)));
  GEN_TRY(wes_radius(c, r, e.cw, -2));
  GEN_TRY(put(c, "X00000Y00000"));   // the circle does not move the position
  c.in_chain = false;
  return 0;
}

int wes_end(rout_ctx &) { return 0; }

// ---- Posalux and TruDrill ------------------------------------------------------------------
int64_t inch_unit(int64_t db) { return db; }

// "X<x>Y<y>" in inches after the text already in out (size bytes).
int xy_text(rout_ctx &c, int64_t x, int64_t y, char *out, size_t size) {
  char tx[40], ty[40];
  GEN_TRY(inch_text(c, x, tx, sizeof tx));
  GEN_TRY(inch_text(c, y, ty, sizeof ty));
  cat(out, size, {"X", tx, "Y", ty});
  return 0;
}

int tool_table(rout_ctx &c, char letter, int64_t max_db) {
  GEN_TRY(put(c, "M48"));
  GEN_TRY(put(c, "M72"));   // inch, for the number-format analysis
  for (const rout_tool &t : c.tools) {
    if (t.size > max_db) return range_error(c, "tool diameter", t.size);
    char d[40];
    GEN_TRY(inch_text(c, t.size, d, sizeof d));
    std::snprintf(c.buf, sizeof c.buf, "T%02d%c%s", t.number, letter, d);
    GEN_TRY(put(c, c.buf));
  }
  return 0;
}

int pos_header(rout_ctx &c) {
  GEN_TRY(put(c, "M48"));
  GEN_TRY(put(c, "M72"));   // inch, for the number-format analysis (no Posalux command)
  GEN_TRY(put(c, "M28"));   // inch mode before the tool sizes
  GEN_TRY(put(c, "G90"));
  for (const rout_tool &t : c.tools) {
    char d[40];
    GEN_TRY(inch_text(c, t.size, d, sizeof d));
    std::snprintf(c.buf, sizeof c.buf, "T%02dD%s", t.number, d);
    GEN_TRY(put(c, c.buf));
  }
  return put(c, "%");
}

// TruDrill sizes above 2 inches read as hundredths, so they cannot be written.
int tru_header(rout_ctx &c) {
  GEN_TRY(tool_table(c, 'C', 2 * kDbPerInch));
  return put(c, "G90");
}

int nc_select(rout_ctx &c, const rout_tool &t) {
  if (c.in_chain) GEN_TRY(put(c, "M16"));
  c.in_chain = false;
  std::snprintf(c.buf, sizeof c.buf, "T%02d", t.number);
  return put(c, c.buf);
}

int nc_chain_start(rout_ctx &c, int64_t x, int64_t y) {
  if (c.in_chain) GEN_TRY(put(c, "M16"));
  std::strcpy(c.buf, "G00");
  GEN_TRY(xy_text(c, x, y, c.buf, sizeof c.buf));
  GEN_TRY(put(c, c.buf));
  GEN_TRY(put(c, "M15"));
  c.px = x;
  c.py = y;
  c.pos_known = true;
  c.in_chain = true;
  return 0;
}

int nc_chain_end(rout_ctx &c) {
  if (c.in_chain) GEN_TRY(put(c, "M16"));
  c.in_chain = false;
  return 0;
}

int pos_line(rout_ctx &c, const rout_el &e) {
  if (c.motion != 1) GEN_TRY(put(c, "G01"));
  c.motion = 1;
  c.buf[0] = '\0';
  GEN_TRY(xy_text(c, e.xe, e.ye, c.buf, sizeof c.buf));
  c.px = e.xe;
  c.py = e.ye;
  return put(c, c.buf);
}

int tru_line(rout_ctx &c, const rout_el &e) {
  std::strcpy(c.buf, c.motion != 1 ? "G01" : "");
  GEN_TRY(xy_text(c, e.xe, e.ye, c.buf, sizeof c.buf));
  c.px = e.xe;
  c.py = e.ye;
  c.motion = 1;
  return put(c, c.buf);
}

// One arc of at most half a turn: G02/G03, the end, and the centre as I/J
// from the start (the readers take the radius from them).
int nc_half_arc(rout_ctx &c, int64_t xe, int64_t ye, int64_t xc, int64_t yc, bool cw) {
  char ti[40], tj[40];
  GEN_TRY(inch_text(c, xc - c.px, ti, sizeof ti));
  GEN_TRY(inch_text(c, yc - c.py, tj, sizeof tj));
  std::strcpy(c.buf, cw ? "G02" : "G03");
  GEN_TRY(xy_text(c, xe, ye, c.buf, sizeof c.buf));
  cat(c.buf, sizeof c.buf, {"I", ti, "J", tj});
  c.motion = cw ? 2 : 3;
  c.px = xe;
  c.py = ye;
  return put(c, c.buf);
}

int nc_arc(rout_ctx &c, const rout_el &e) {
  if (major_arc(e)) {
    int64_t mx, my;
    arc_mid(e, &mx, &my);
    GEN_TRY(nc_half_arc(c, mx, my, e.xc, e.yc, e.cw));
  }
  return nc_half_arc(c, e.xe, e.ye, e.xc, e.yc, e.cw);
}

// Posalux: G32 (clockwise) or G33 around the centre with the A radius; the
// reader's position becomes the centre.
int pos_circle(rout_ctx &c, const rout_el &e) {
  GEN_TRY(nc_chain_end(c));
  char ta[40];
  int64_t r = std::llround(std::hypot((double)e.xs - e.xc, (double)e.ys - e.yc));
  GEN_TRY(inch_text(c, r, ta, sizeof ta));
  std::strcpy(c.buf, e.cw ? "G32" : "G33");
  GEN_TRY(xy_text(c, e.xc, e.yc, c.buf, sizeof c.buf));
  cat(c.buf, sizeof c.buf, {"A", ta});
  c.px = e.xc;
  c.py = e.yc;
  c.motion = e.cw ? 2 : 3;
  return put(c, c.buf);
}

// TruDrill: two half circles from the start through the opposite point.
int tru_circle(rout_ctx &c, const rout_el &e) {
  if (!c.in_chain || c.px != e.xs || c.py != e.ys) GEN_TRY(nc_chain_start(c, e.xs, e.ys));
  int64_t ox = 2 * (int64_t)e.xc - e.xs, oy = 2 * (int64_t)e.yc - e.ys;
  GEN_TRY(nc_half_arc(c, ox, oy, e.xc, e.yc, e.cw));
  return nc_half_arc(c, e.xs, e.ys, e.xc, e.yc, e.cw);
}

int nc_end(rout_ctx &c) {
  GEN_TRY(nc_chain_end(c));
  return put(c, "M30");
}

// ---- the dialects ------------------------------------------------------------------------------
struct rout_dialect {
  int format;
  int max_tools;                               // tools the reader's tool table takes
  int64_t (*unit)(int64_t db);                 // database units to position units
  int (*header)(rout_ctx &);
  int (*select)(rout_ctx &, const rout_tool &);
  int (*chain_start)(rout_ctx &, int64_t x, int64_t y);
  int (*chain_end)(rout_ctx &);
  int (*line)(rout_ctx &, const rout_el &);
  int (*arc)(rout_ctx &, const rout_el &);
  int (*circle)(rout_ctx &, const rout_el &);
  int (*end)(rout_ctx &);
};

// TruDrill reads its tool table from the first 50 commands: M48, M72 and
// two commands per tool.
const rout_dialect dialects[] = {
    {TAV_FORMAT_WESSEL, kMaxTool, wes_unit, wes_header, wes_select, wes_chain_start, wes_chain_end, wes_line,
     wes_arc, wes_circle, wes_end},
    {TAV_FORMAT_POSALUX, kMaxTool, inch_unit, pos_header, nc_select, nc_chain_start, nc_chain_end, pos_line,
     nc_arc, pos_circle, nc_end},
    {TAV_FORMAT_TRUDRL, 24, inch_unit, tru_header, nc_select, nc_chain_start, nc_chain_end, tru_line, nc_arc,
     tru_circle, nc_end},
};

const rout_dialect *dialect_of(int format) {
  for (const rout_dialect &d : dialects)
    if (d.format == format) return &d;
  return nullptr;
}

// The tool of a feature: its tool number and size; the number is kept when
// free, else the lowest free number is taken.
int tool_of(rout_ctx &c, std::vector<char> &taken, int dcode, int size, int max_tools, int *index) {
  if (*index >= 0 && *index < (int)c.tools.size() && c.tools[*index].dcode == dcode && c.tools[*index].size == size)
    return 0;   // the tool of the feature before
  for (size_t i = 0; i < c.tools.size(); i++)
    if (c.tools[i].dcode == dcode && c.tools[i].size == size) {
      *index = static_cast<int>(i);
      return 0;
    }
  if (static_cast<int>(c.tools.size()) >= max_tools)
    return range_error(c, "tool count", static_cast<int64_t>(c.tools.size()) + 1);
  int number = dcode >= 1 && dcode <= kMaxTool && !taken[dcode] ? dcode : 0;
  for (int n = 1; !number && n <= kMaxTool; n++)
    if (!taken[n]) number = n;
  taken[number] = 1;
  c.tools.push_back({number, dcode, size});
  *index = static_cast<int>(c.tools.size()) - 1;
  return 0;
}

// The rout elements of the layer in feature order.
int collect(rout_ctx &c, int lyr, int max_tools, std::vector<rout_el> &els) {
  std::vector<char> taken(kMaxTool + 1, 0);
  taken[0] = 1;
  int count = 0;
  if (dml__f_count(lyr, &count) == 0 && count > 0) els.reserve(static_cast<size_t>(count));
  dml_feat_struc f{};
  int cursor = 0;
  int status = 0, last = -1;
  while (dml__f_find_next_fn(lyr, 0, &cursor, 0, &f, __FILE__, __LINE__) == 1) {
    int type = static_cast<int>(f.flags.type);
    if (type == DML_F_TYPE_LINE || type == DML_F_TYPE_ARC) {
      rout_el e{};
      e.xs = f.xs;
      e.ys = f.ys;
      e.xe = f.xe;
      e.ye = f.ye;
      e.xc = f.xc;
      e.yc = f.yc;
      e.cw = f.flags.cw != 0;
      e.kind = EL_LINE;
      if (type == DML_F_TYPE_ARC) {
        bool point = f.xs == f.xc && f.ys == f.yc;   // no radius: a line to the end
        if (!point) e.kind = f.xs == f.xe && f.ys == f.ye ? EL_CIRCLE : EL_ARC;
      }
      int size = f.flags.sym_type == DML_F_SYM_LIB ? 0 : f.sym;
      status = tool_of(c, taken, static_cast<int>(f.flags.dcode), size, max_tools, &last);
      e.tool = last;
      if (!status) els.push_back(e);
    }
    dml__f_free(&f, 1);
    if (status) return status;
  }
  return 0;
}

int write_program(rout_ctx &c, const rout_dialect &d, const std::vector<rout_el> &els) {
  GEN_TRY(d.header(c));
  int tool = -1;
  for (const rout_el &e : els) {
    if (e.tool != tool) {
      GEN_TRY(d.select(c, c.tools[e.tool]));
      tool = e.tool;
    }
    if (e.kind == EL_CIRCLE) {
      GEN_TRY(d.circle(c, e));
      continue;
    }
    if (!c.in_chain || !c.pos_known || c.px != d.unit(e.xs) || c.py != d.unit(e.ys)) {
      if (c.in_chain) GEN_TRY(d.chain_end(c));
      GEN_TRY(d.chain_start(c, e.xs, e.ys));
    }
    GEN_TRY(e.kind == EL_ARC ? d.arc(c, e) : d.line(c, e));
  }
  return d.end(c);
}

// A plain name inside the folder.
bool name_stays_inside(const char *name) {
  return name[0] && !std::strchr(name, '/') && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

} // namespace

extern "C" {

int tav__rout_output(const tav_out_params_struc *out, int layer_index, const char *file_name) try {
  GEN_CHECK(GEN_PTR_OK(out) && GEN_PTR_OK(file_name), WR_ROUT_ERR_INTERNAL);
  GEN_CHECK(GEN_PTR_OK(out->lyrs) && layer_index >= 0 && layer_index < out->num_lyrs, WR_ROUT_ERR_INTERNAL);
  const rout_dialect *d = dialect_of(out->format);
  GEN_CHECK(d != nullptr, WR_ROUT_ERR_INTERNAL);
  std::string dir(out->dir_path, strnlen(out->dir_path, sizeof out->dir_path));
  if (dir.empty() || !name_stays_inside(file_name)) {
    gen__err_ext(WR_ROUT_ERR_NAME, "rout output refused - %s/%s (the name must stay inside the output folder)",
                 dir.c_str(), file_name);
    return WR_ROUT_ERR_NAME;
  }
  std::string path = dir + "/" + file_name;
  if (path.size() >= GEN_PATH_MAX) {
    gen__err_ext(WR_ROUT_ERR_NAME, "rout output refused - %s (longer than %d characters)", path.c_str(),
                 GEN_PATH_MAX - 1);
    return WR_ROUT_ERR_NAME;
  }
  const tav_out_lyr_struc &entry = out->lyrs[layer_index];
  std::string name(entry.name, strnlen(entry.name, sizeof entry.name));
  int exists = 0, lyr = -1;
  int s = dml__data_exists(DML_ENT_TYPE_LYR, name.c_str(), out->stpid, 0, &exists, &lyr);
  GEN_CHECK(s == 0 && exists && lyr > 0, WR_ROUT_ERR_INTERNAL);

  rout_ctx c;
  c.layer = name.c_str();
  std::vector<rout_el> els;
  GEN_TRY(collect(c, lyr, d->max_tools, els));
  // Pads are not rout: a layer without lines or arcs gives a program of its
  // frame only, and the log says so.
  if (els.empty())
    gen__log_write_severity("WARNING", "Layer %s has no rout lines or arcs - %s holds no rout\n", name.c_str(),
                            path.c_str());
  GEN_TRY(tav__serv_open_temp(path.c_str(), &c.fp));
  int status = write_program(c, *d, els);
  int closed = tav__serv_close_file(c.fp, status ? 1 : 0);
  if (status) return gen__log_status_check(status, __FILE__, __LINE__);
  return closed ? gen__log_status_check(closed, __FILE__, __LINE__) : 0;
} GEN_CATCH(WR_ROUT_ERR_INTERNAL, WR_ROUT_ERR_INTERNAL)

} // extern "C"
