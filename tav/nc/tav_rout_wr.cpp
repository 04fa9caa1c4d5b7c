// Rout writer: one layer's holes, lines, arcs and one-island surfaces as a
// Wessel, Posalux or TruDrill rout program on the writer frame. The dialects
// are rows of one static table over the words of tav_nc_words.h; the walk
// over the features (tools, chains, compensation, moves) is shared. The
// record and layer-type checks are the dispatcher's (tav_out.cpp).
#include "nc/tav_rout_wr.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "axy/axy.h"
#include "dml/dml.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"
#include "mat/mat.h"
#include "nc/tav_nc_words.h"
#include "tav_formats.h"
#include "tav_out.h"
#include "tav_writer.h"

namespace {

constexpr int64_t kDbPerInch = 10160000;
constexpr int64_t kDbPerHundredthMm = 4000;   // Wessel positions
constexpr int64_t kDbPerTenthMm = 40000;      // Wessel tool diameters
constexpr int kMaxTool = 4095;
constexpr int kStepElements = 4096;           // elements written per progress step

// One element of the program: a drill hit, a line, an arc or a full circle.
enum { EL_HOLE = 0, EL_LINE = 1, EL_ARC = 2, EL_CIRCLE = 3 };
struct rout_el {
  int kind;
  int tool;                 // index into the writer's tool list
  int comp;                 // NC_COMP_*
  int xs, ys, xe, ye, xc, yc;
  bool cw;
  bool outline;             // an edge of a surface's outline
};

struct rout_tool {
  int number;               // tool number written
  int dcode;                // tool number of the features (0: none)
  int size;                 // diameter, database units
};

// The writer's run: the file, the position and the compensation the reader
// of the dialect will hold (positions in the dialect's units), the modal
// motion and chain state.
struct rout_ctx {
  FILE *fp = nullptr;
  const char *layer = "";
  std::vector<rout_tool> tools;
  int64_t px = 0, py = 0;   // reader's current position
  bool pos_known = false;
  bool in_chain = false;    // tool down on a chain of connected elements
  bool posalux = false;     // Posalux words, else TruDrill's (where the two write alike)
  bool drilling = false;    // Posalux: G81 written
  int motion = 0;           // 0 none, 1 linear, 2 clockwise, 3 counter-clockwise
  int comp = NC_COMP_NONE;  // the reader's cutter compensation
  int tool = -1;            // index of the selected tool
  char buf[256];
};

// One line and its end in one write.
int put(rout_ctx &c, const char *line) {
  char out[300];
  size_t n = std::strlen(line);
  if (n + 1 > sizeof out) return WR_ROUT_ERR_INTERNAL;
  std::memcpy(out, line, n);
  out[n++] = '\n';
  if (std::fwrite(out, 1, n, c.fp) != n) return WR_ROUT_ERR_INTERNAL;
  return 0;
}

// Appends texts to a line buffer of size bytes (cut, never overrun).
void cat(char *dst, size_t size, std::initializer_list<const char *> parts) {
  size_t n = std::strlen(dst);
  for (const char *p : parts)
    for (; *p && n + 1 < size; p++) dst[n++] = *p;
  dst[n] = '\0';
}

// A word of a line-form dialect as text ("G41", "%").
const char *word(const tav_nc_word_struc &w, char *out, size_t size) {
  if (w.number < 0) std::snprintf(out, size, "%c", w.letter);
  else std::snprintf(out, size, "%c%02d", w.letter, w.number);
  return out;
}
int put_word(rout_ctx &c, const tav_nc_word_struc &w) {
  char t[16];
  return put(c, word(w, t, sizeof t));
}

int range_error(rout_ctx &c, const char *what, int64_t value) {
  gen__err_ext(WR_ROUT_ERR_RANGE, "rout layer %s: %s %lld cannot be written in this format", c.layer, what,
               static_cast<long long>(value));
  return WR_ROUT_ERR_RANGE;
}

// ---- numbers through the codec ----------------------------------------------------
// A number format of the codec: units (0 inch, 1 mm), digits before and
// after the point, every zero written, with or without a decimal point.
tav_axy_struc number_format(int units, int whole, int fraction, int decimal) {
  tav_axy_struc a;
  a.units = units;
  a.nf[0] = whole;
  a.nf[1] = fraction;
  a.zeroes = 0;
  a.decimal = decimal;
  return a;
}

// Inches with a decimal point, eight decimals (a database unit is about ten
// of the last digit, so the reader rounds back to the same unit), trailing
// zeroes dropped down to one decimal.
int inch_text(rout_ctx &c, int64_t db, char *out, size_t size) {
  static const tav_axy_struc fmt = number_format(0, 4, 8, 1);
  if (db > INT32_MAX || db < INT32_MIN) return range_error(c, "position", db);
  if (tav__axy_db2num(static_cast<int>(db), &fmt, out, size)) return range_error(c, "position", db);
  size_t n = std::strlen(out);
  while (n >= 2 && out[n - 1] == '0' && out[n - 2] != '.') out[--n] = '\0';
  return 0;
}

// Hundredths of a millimetre, five digits with every zero written, so the
// number reads alike whichever zeroes the reader's format omits.
int wessel_text(rout_ctx &c, int64_t hundredths, char *out, size_t size) {
  static const tav_axy_struc fmt = number_format(1, 3, 2, 0);
  int64_t db = hundredths * kDbPerHundredthMm;
  if (db > INT32_MAX || db < INT32_MIN || tav__axy_db2num(static_cast<int>(db), &fmt, out, size))
    return range_error(c, "position (hundredths of a millimetre)", hundredths);
  return 0;
}

// Division rounded half away from zero.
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
const tav_nc_wes_words_struc &W = nc_wes_words;

int64_t wes_unit(int64_t db) { return round_div(db, kDbPerHundredthMm); }

// Tool diameters in tenths of a millimetre: a size off that grid is written
// rounded, with one warning for the tool.
int wes_header(rout_ctx &c) {
  for (const rout_tool &t : c.tools) {
    int64_t tenths = round_div(t.size, kDbPerTenthMm);
    if (tenths > 99999 || tenths < 1) return range_error(c, "tool diameter (tenths of a millimetre)", tenths);
    if (tenths * kDbPerTenthMm != t.size)
      tav_writer_log("WARNING",
                     "rout layer %s: tool %d of %.4f mm is written as %.1f mm (Wessel tool diameters are tenths of "
                     "a millimetre)\n",
                     c.layer, t.number, t.size / 400000.0, tenths / 10.0);
    std::snprintf(c.buf, sizeof c.buf, "M%02dX%dY%lld", W.tool_size, t.number, static_cast<long long>(tenths));
    GEN_TRY(put(c, c.buf));
  }
  return 0;
}

int wes_select(rout_ctx &c, const rout_tool &t) {
  std::snprintf(c.buf, sizeof c.buf, "%c%d", W.tool, t.number);
  c.in_chain = false;
  return put(c, c.buf);
}

// A drill hit: an absolute position while the tool selection holds the
// reader in drill mode.
int wes_hole(rout_ctx &c, const rout_el &e) {
  char tx[32], ty[32];
  GEN_TRY(wessel_text(c, wes_unit(e.xs), tx, sizeof tx));
  GEN_TRY(wessel_text(c, wes_unit(e.ys), ty, sizeof ty));
  c.buf[0] = '\0';
  cat(c.buf, sizeof c.buf, {"X", tx, "Y", ty});
  return put(c, c.buf);
}

int wes_move(rout_ctx &c, int64_t x, int64_t y) {
  char tx[32], ty[32];
  GEN_TRY(wessel_text(c, x, tx, sizeof tx));
  GEN_TRY(wessel_text(c, y, ty, sizeof ty));
  std::snprintf(c.buf, sizeof c.buf, "M%02dX%sY%s", W.move, tx, ty);
  c.px = x;
  c.py = y;
  c.pos_known = true;
  return put(c, c.buf);
}

// M20 with the selected tool and the side.
int wes_comp(rout_ctx &c, int comp) {
  if (comp == c.comp) return 0;
  std::snprintf(c.buf, sizeof c.buf, "M%02dX%dY%d", W.comp, c.tools[c.tool].number, W.comp_y[comp]);
  c.comp = comp;
  return put(c, c.buf);
}

int wes_chain_start(rout_ctx &c, const rout_el &e) {
  GEN_TRY(wes_move(c, wes_unit(e.xs), wes_unit(e.ys)));
  GEN_TRY(wes_comp(c, e.comp));
  c.in_chain = true;
  std::snprintf(c.buf, sizeof c.buf, "M%02d", W.down);
  return put(c, c.buf);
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
  std::snprintf(c.buf, sizeof c.buf, "M%02dX%sY%d", W.radius, tr, k);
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
    std::snprintf(c.buf, sizeof c.buf, "M%02dX%sY%s", W.centre, tx, ty);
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
  GEN_TRY(wes_comp(c, e.comp));
  int64_t r = std::llround(std::hypot((double)(wes_unit(e.xs) - cx), (double)(wes_unit(e.ys) - cy)));
  GEN_TRY(wes_radius(c, r, e.cw, -2));
  GEN_TRY(put(c, "X00000Y00000"));   // the circle does not move the position
  c.in_chain = false;
  return 0;
}

int wes_end(rout_ctx &) { return 0; }

// ---- Posalux and TruDrill ------------------------------------------------------------------
const tav_nc_pos_words_struc &P = nc_pos_words;
const tav_nc_tru_words_struc &R = nc_tru_words;

int64_t inch_unit(int64_t db) { return db; }

// "X<x>Y<y>" in inches after the text already in out (size bytes).
int xy_text(rout_ctx &c, int64_t x, int64_t y, char *out, size_t size) {
  char tx[40], ty[40];
  GEN_TRY(inch_text(c, x, tx, sizeof tx));
  GEN_TRY(inch_text(c, y, ty, sizeof ty));
  cat(out, size, {"X", tx, "Y", ty});
  return 0;
}

// "T<nn><letter><size>" lines of the tool table.
int tool_lines(rout_ctx &c, const char *tool, const char *size_letter, int64_t max_db) {
  for (const rout_tool &t : c.tools) {
    if (t.size > max_db) return range_error(c, "tool diameter", t.size);
    char d[40];
    GEN_TRY(inch_text(c, t.size, d, sizeof d));
    std::snprintf(c.buf, sizeof c.buf, "%s%02d%s%s", tool, t.number, size_letter, d);
    GEN_TRY(put(c, c.buf));
  }
  return 0;
}

int pos_header(rout_ctx &c) {
  char w[16], tool[4] = {P.tool.letter, 0}, size[4] = {P.tool_size.letter, 0};
  GEN_TRY(put(c, word(P.header, w, sizeof w)));
  GEN_TRY(put(c, "M72"));   // inch, for the number-format analysis (no Posalux command)
  GEN_TRY(put(c, word(P.inch, w, sizeof w)));   // inch mode before the tool sizes
  GEN_TRY(put(c, word(P.absolute, w, sizeof w)));
  GEN_TRY(tool_lines(c, tool, size, INT32_MAX));
  return put_word(c, P.rewind);
}

// TruDrill sizes above 2 inches read as hundredths, so they cannot be written.
int tru_header(rout_ctx &c) {
  GEN_TRY(put(c, R.header));
  GEN_TRY(put(c, R.inch));   // inch, for the number-format analysis
  GEN_TRY(tool_lines(c, R.tool, R.tool_size, 2 * kDbPerInch));
  return put(c, R.absolute);
}

// The words Posalux and TruDrill write alike, as each dialect's texts.
struct nc_texts {
  char tool[4], move[8], down[8], up[8], cw[8], ccw[8], end[8];
};
const nc_texts &texts_of(bool posalux) {
  static const nc_texts pos = [] {
    nc_texts t{};
    word(P.tool, t.tool, sizeof t.tool);
    word(P.move, t.move, sizeof t.move);
    word(P.down, t.down, sizeof t.down);
    word(P.up, t.up, sizeof t.up);
    word(P.cw, t.cw, sizeof t.cw);
    word(P.ccw, t.ccw, sizeof t.ccw);
    word(P.end, t.end, sizeof t.end);
    return t;
  }();
  static const nc_texts tru = [] {
    nc_texts t{};
    std::snprintf(t.tool, sizeof t.tool, "%s", R.tool);
    std::snprintf(t.move, sizeof t.move, "%s", R.move);
    std::snprintf(t.down, sizeof t.down, "%s", R.down);
    std::snprintf(t.up, sizeof t.up, "%s", R.up);
    std::snprintf(t.cw, sizeof t.cw, "%s", R.cw);
    std::snprintf(t.ccw, sizeof t.ccw, "%s", R.ccw);
    std::snprintf(t.end, sizeof t.end, "%s", R.end);
    return t;
  }();
  return posalux ? pos : tru;
}

int nc_up(rout_ctx &c) {
  c.in_chain = false;
  return put(c, texts_of(c.posalux).up);
}

int nc_select(rout_ctx &c, const rout_tool &t) {
  if (c.in_chain) GEN_TRY(nc_up(c));
  std::snprintf(c.buf, sizeof c.buf, "%s%02d", texts_of(c.posalux).tool, t.number);
  return put(c, c.buf);
}

// A drill hit at an absolute position; Posalux turns drilling on first.
int nc_hole(rout_ctx &c, const rout_el &e, bool g81) {
  if (g81 && !c.drilling) GEN_TRY(put_word(c, P.drill));
  c.drilling = true;
  c.buf[0] = '\0';
  GEN_TRY(xy_text(c, e.xs, e.ys, c.buf, sizeof c.buf));
  return put(c, c.buf);
}
int pos_hole(rout_ctx &c, const rout_el &e) { return nc_hole(c, e, true); }
int tru_hole(rout_ctx &c, const rout_el &e) { return nc_hole(c, e, false); }

// The compensation word of the chain when the reader holds another one.
int pos_comp(rout_ctx &c, int comp) {
  if (comp == c.comp) return 0;
  c.comp = comp;
  return put_word(c, P.comp[comp]);
}
int tru_comp(rout_ctx &c, int comp) {
  if (comp == c.comp) return 0;
  c.comp = comp;
  return put(c, R.comp[comp]);
}

// G00 to the start (Posalux: which clears the compensation), the chain's
// compensation, the tool down.
int nc_chain_start(rout_ctx &c, const rout_el &e) {
  if (c.in_chain) GEN_TRY(nc_up(c));
  std::snprintf(c.buf, sizeof c.buf, "%s", texts_of(c.posalux).move);
  GEN_TRY(xy_text(c, e.xs, e.ys, c.buf, sizeof c.buf));
  GEN_TRY(put(c, c.buf));
  if (c.posalux) c.comp = NC_COMP_NONE;
  GEN_TRY(c.posalux ? pos_comp(c, e.comp) : tru_comp(c, e.comp));
  GEN_TRY(put(c, texts_of(c.posalux).down));
  c.px = e.xs;
  c.py = e.ys;
  c.pos_known = true;
  c.in_chain = true;
  c.drilling = false;
  return 0;
}

int nc_chain_end(rout_ctx &c) {
  if (c.in_chain) GEN_TRY(nc_up(c));
  return 0;
}

int pos_line(rout_ctx &c, const rout_el &e) {
  if (c.motion != 1) GEN_TRY(put_word(c, P.line));
  c.motion = 1;
  c.buf[0] = '\0';
  GEN_TRY(xy_text(c, e.xe, e.ye, c.buf, sizeof c.buf));
  c.px = e.xe;
  c.py = e.ye;
  return put(c, c.buf);
}

int tru_line(rout_ctx &c, const rout_el &e) {
  std::snprintf(c.buf, sizeof c.buf, "%s", c.motion != 1 ? R.line : "");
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
  std::snprintf(c.buf, sizeof c.buf, "%s", cw ? texts_of(c.posalux).cw : texts_of(c.posalux).ccw);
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
  GEN_TRY(pos_comp(c, e.comp));
  char ta[40], w[16];
  int64_t r = std::llround(std::hypot((double)e.xs - e.xc, (double)e.ys - e.yc));
  GEN_TRY(inch_text(c, r, ta, sizeof ta));
  std::snprintf(c.buf, sizeof c.buf, "%s", word(e.cw ? P.circle_cw : P.circle_ccw, w, sizeof w));
  GEN_TRY(xy_text(c, e.xc, e.yc, c.buf, sizeof c.buf));
  cat(c.buf, sizeof c.buf, {"A", ta});
  c.px = e.xc;
  c.py = e.yc;
  c.motion = e.cw ? 2 : 3;
  c.drilling = false;
  return put(c, c.buf);
}

// TruDrill: two half circles from the start through the opposite point.
int tru_circle(rout_ctx &c, const rout_el &e) {
  if (!c.in_chain || c.px != e.xs || c.py != e.ys) GEN_TRY(nc_chain_start(c, e));
  int64_t ox = 2 * (int64_t)e.xc - e.xs, oy = 2 * (int64_t)e.yc - e.ys;
  GEN_TRY(nc_half_arc(c, ox, oy, e.xc, e.yc, e.cw));
  return nc_half_arc(c, e.xs, e.ys, e.xc, e.yc, e.cw);
}

int nc_end(rout_ctx &c) {
  GEN_TRY(nc_chain_end(c));
  return put(c, texts_of(c.posalux).end);
}

// ---- the dialects ------------------------------------------------------------------------------
struct rout_dialect {
  int format;
  int max_tools;                               // tools the reader's tool table takes
  int64_t (*unit)(int64_t db);                 // database units to position units
  int (*header)(rout_ctx &);
  int (*select)(rout_ctx &, const rout_tool &);
  int (*hole)(rout_ctx &, const rout_el &);
  int (*chain_start)(rout_ctx &, const rout_el &);
  int (*chain_end)(rout_ctx &);
  int (*line)(rout_ctx &, const rout_el &);
  int (*arc)(rout_ctx &, const rout_el &);
  int (*circle)(rout_ctx &, const rout_el &);
  int (*end)(rout_ctx &);
};

// TruDrill reads its tool table from the first 50 commands: M48, M72 and
// two commands per tool.
const rout_dialect dialects[] = {
    {TAV_FORMAT_WESSEL, kMaxTool, wes_unit, wes_header, wes_select, wes_hole, wes_chain_start, wes_chain_end,
     wes_line, wes_arc, wes_circle, wes_end},
    {TAV_FORMAT_POSALUX, kMaxTool, inch_unit, pos_header, nc_select, pos_hole, nc_chain_start, nc_chain_end,
     pos_line, nc_arc, pos_circle, nc_end},
    {TAV_FORMAT_TRUDRL, 24, inch_unit, tru_header, nc_select, tru_hole, nc_chain_start, nc_chain_end, tru_line,
     nc_arc, tru_circle, nc_end},
};

const rout_dialect *dialect_of(int format) {
  for (const rout_dialect &d : dialects)
    if (d.format == format) return &d;
  return nullptr;
}

// ---- the layer's features ----------------------------------------------------------------------
// What the walk over the layer gathers: the elements in feature order with
// their tools, and what cannot be written.
struct rout_layer {
  std::vector<rout_el> holes, routs;
  std::vector<char> taken = std::vector<char>(kMaxTool + 1, 0);
  int last = -1;            // tool index of the feature before
  int comp_num = -1;        // attribute number of `.comp` on the layer (-1: none defined)
  int not_written = 0;      // texts, pads that are not round, surfaces of holes or several islands
};

// The tool of a feature: its tool number and size; the number is kept when
// free, else the lowest free number is taken. A tool of no size is refused.
int tool_of(rout_ctx &c, rout_layer &l, int dcode, int size, int max_tools) {
  if (size <= 0) {
    gen__err_ext(WR_ROUT_ERR_NO_SIZE, "rout layer %s: tool %d has no size - a rout program cannot cut or drill with it",
                 c.layer, dcode);
    return WR_ROUT_ERR_NO_SIZE;
  }
  int &index = l.last;
  if (index >= 0 && c.tools[index].dcode == dcode && c.tools[index].size == size) return 0;
  for (size_t i = 0; i < c.tools.size(); i++)
    if (c.tools[i].dcode == dcode && c.tools[i].size == size) {
      index = static_cast<int>(i);
      return 0;
    }
  if (static_cast<int>(c.tools.size()) >= max_tools)
    return range_error(c, "tool count", static_cast<int64_t>(c.tools.size()) + 1);
  l.taken[0] = 1;
  int number = dcode >= 1 && dcode <= kMaxTool && !l.taken[dcode] ? dcode : 0;
  for (int n = 1; !number && n <= kMaxTool; n++)
    if (!l.taken[n]) number = n;
  l.taken[number] = 1;
  c.tools.push_back({number, dcode, size});
  index = static_cast<int>(c.tools.size()) - 1;
  return 0;
}

// The cutter compensation of a feature (`.comp`; none when not set).
int comp_of(int lyr, const rout_layer &l, const dml_feat_struc &f) {
  if (l.comp_num < 0 || !f.flags.has_attr) return NC_COMP_NONE;
  dml_fatr_list_struc list{};
  if (dml__fatr_get_f(lyr, l.comp_num, f.ind, &list) != 0) return NC_COMP_NONE;
  for (int i = 0; i < list.num; i++)
    if (list.list[i].num == l.comp_num && list.list[i].ival > NC_COMP_NONE && list.list[i].ival < NC_COMP_VALUES)
      return list.list[i].ival;
  return NC_COMP_NONE;
}

// A line or an arc of two edge or feature end points around a centre.
rout_el path_el(int xs, int ys, int xe, int ye, int xc, int yc, bool arc, bool cw) {
  rout_el e{};
  e.xs = xs;
  e.ys = ys;
  e.xe = xe;
  e.ye = ye;
  e.xc = xc;
  e.yc = yc;
  e.cw = cw;
  e.kind = EL_LINE;
  if (arc && !(xs == xc && ys == yc))   // an arc without a radius is a line to its end
    e.kind = xs == xe && ys == ye ? EL_CIRCLE : EL_ARC;
  return e;
}

// The narrowest width of an outline (a slot's width, whatever its
// direction): the convex hull of its corners and of points along its arcs,
// then for each hull edge the farthest hull point from the edge's line
// (rotating calipers); the least of these.
struct pt64 {
  int64_t x, y;
};
int64_t turn(const pt64 &o, const pt64 &a, const pt64 &b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

int narrowest_width(std::vector<pt64> pts) {
  std::sort(pts.begin(), pts.end(), [](const pt64 &a, const pt64 &b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  pts.erase(std::unique(pts.begin(), pts.end(), [](const pt64 &a, const pt64 &b) { return a.x == b.x && a.y == b.y; }),
            pts.end());
  if (pts.size() < 3) return 0;
  std::vector<pt64> hull(2 * pts.size());
  size_t k = 0;
  for (size_t i = 0; i < pts.size(); i++) {   // lower, then upper chain, counter-clockwise
    while (k >= 2 && turn(hull[k - 2], hull[k - 1], pts[i]) <= 0) k--;
    hull[k++] = pts[i];
  }
  for (size_t i = pts.size() - 1, t = k + 1; i-- > 0;) {
    while (k >= t && turn(hull[k - 2], hull[k - 1], pts[i]) <= 0) k--;
    hull[k++] = pts[i];
  }
  hull.resize(k - 1);
  size_t h = hull.size();
  if (h < 3) return 0;
  double best = HUGE_VAL;
  for (size_t i = 0, j = 1; i < h; i++) {
    const pt64 &a = hull[i], &b = hull[(i + 1) % h];
    while (turn(a, b, hull[(j + 1) % h]) > turn(a, b, hull[j])) j = (j + 1) % h;
    double len = std::hypot(static_cast<double>(b.x - a.x), static_cast<double>(b.y - a.y));
    if (len > 0) best = std::min(best, static_cast<double>(turn(a, b, hull[j])) / len);
  }
  return best == HUGE_VAL || best > INT32_MAX ? 0 : static_cast<int>(std::llround(best));
}

// The corners of a polygon and, along its arcs, a point every degree.
// *circle gets the diameter of an outline that is one full circle.
std::vector<pt64> outline_points(const mat_cont_struc *poly, int *circle) {
  std::vector<pt64> pts;
  mat_cont_struc edge{};
  int edges = 0;
  *circle = 0;
  for (int cursor = 0; cursor >= 0;) {
    if (mat__cont_get_next_edge(poly, &cursor, &edge) != 0) break;
    if (edge.flags.type != MAT_REC_SEG && edge.flags.type != MAT_REC_CURVE) continue;
    edges++;
    pts.push_back({edge.xs, edge.ys});
    if (edge.flags.type != MAT_REC_CURVE) continue;
    double r = std::hypot(static_cast<double>(edge.xs - edge.xc), static_cast<double>(edge.ys - edge.yc));
    *circle = edges == 1 && edge.xs == edge.xe && edge.ys == edge.ye ? static_cast<int>(std::llround(2 * r)) : 0;
    double a0 = std::atan2(edge.ys - edge.yc, edge.xs - edge.xc), a1 = std::atan2(edge.ye - edge.yc, edge.xe - edge.xc);
    double sweep = edge.flags.dir ? a0 - a1 : a1 - a0;
    while (sweep <= 0) sweep += 2 * M_PI;
    for (double t = M_PI / 180; t < sweep; t += M_PI / 180) {
      double a = edge.flags.dir ? a0 - t : a0 + t;
      pts.push_back({std::llround(edge.xc + r * std::cos(a)), std::llround(edge.yc + r * std::sin(a))});
    }
  }
  if (edges != 1) *circle = 0;
  return pts;
}

// A surface of one island without holes: its outline, inside the island
// (compensation right of a clockwise outline), with a tool of the island's
// narrowest width. Anything else is counted as not written.
int add_outline(rout_ctx &c, rout_layer &l, const dml_feat_struc &f, int max_tools) {
  int holes = 0, islands = 0;
  const mat_cont_struc *poly = nullptr;
  if (!f.cont || mat__cont_holes_isls(f.cont, &holes, &islands) != 0 || islands != 1 || holes != 0 ||
      mat__cont_get_first_poly(f.cont, &poly) != 0 || !poly) {
    l.not_written++;
    return 0;
  }
  int circle = 0;
  std::vector<pt64> pts = outline_points(poly, &circle);
  int size = circle ? circle : narrowest_width(pts);
  GEN_TRY(tool_of(c, l, static_cast<int>(f.flags.dcode), size, max_tools));
  int comp = poly->flags.dir ? NC_COMP_RIGHT : NC_COMP_LEFT;
  mat_cont_struc edge{};
  for (int cursor = 0; cursor >= 0;) {
    GEN_TRY(mat__cont_get_next_edge(poly, &cursor, &edge));
    if (edge.flags.type != MAT_REC_SEG && edge.flags.type != MAT_REC_CURVE) continue;
    if (edge.flags.type == MAT_REC_SEG && edge.xs == edge.xe && edge.ys == edge.ye) continue;
    rout_el e = path_el(edge.xs, edge.ys, edge.xe, edge.ye, edge.xc, edge.yc, edge.flags.type == MAT_REC_CURVE,
                        edge.flags.dir != 0);
    e.tool = l.last;
    e.comp = comp;
    e.outline = true;
    l.routs.push_back(e);
  }
  return 0;
}

// The elements of the layer in feature order: round pads as holes, lines
// and arcs, one-island surfaces as their outlines.
int collect(rout_ctx &c, int lyr, int max_tools, rout_layer &l) {
  int count = 0;
  if (dml__f_count(lyr, &count) == 0 && count > 0) l.routs.reserve(static_cast<size_t>(count));
  if (dml__atr_num(lyr, ".comp", DML_ATR_CLASS_FEATURE, &l.comp_num) != 0) l.comp_num = -1;
  dml_feat_struc f{};
  int cursor = 0;
  int status = 0;
  while (!status && dml__f_find_next_fn(lyr, 0, &cursor, 0, &f, __FILE__, __LINE__) == 1) {
    int type = static_cast<int>(f.flags.type);
    int dcode = static_cast<int>(f.flags.dcode);
    if (type == DML_F_TYPE_LINE || type == DML_F_TYPE_ARC) {
      rout_el e = path_el(f.xs, f.ys, f.xe, f.ye, f.xc, f.yc, type == DML_F_TYPE_ARC, f.flags.cw != 0);
      status = tool_of(c, l, dcode, f.flags.sym_type == DML_F_SYM_LIB ? 0 : f.sym, max_tools);
      e.tool = l.last;
      e.comp = comp_of(lyr, l, f);
      if (!status) l.routs.push_back(e);
    } else if (type == DML_F_TYPE_PAD && f.flags.sym_type == DML_F_SYM_ROUND) {
      rout_el e{};
      e.kind = EL_HOLE;
      e.xs = f.xs;
      e.ys = f.ys;
      status = tool_of(c, l, dcode, f.sym, max_tools);
      e.tool = l.last;
      if (!status) l.holes.push_back(e);
    } else if (type == DML_F_TYPE_SURFACE) {
      status = add_outline(c, l, f, max_tools);
    } else {
      l.not_written++;
    }
    dml__f_free(&f, 1);
  }
  if (status) return status;
  if (l.not_written) {
    gen__err_ext(WR_ROUT_ERR_NOT_ROUT,
                 "rout layer %s: %d features cannot be written as a rout program (texts, pads that are not round, "
                 "surfaces with holes or of several islands)",
                 c.layer, l.not_written);
    return WR_ROUT_ERR_NOT_ROUT;
  }
  return 0;
}

// A progress step after every kStepElements elements.
int progress(tav_writer_struc &w, size_t done) {
  if (done % kStepElements) return 0;
  return tav_writer_step_done(w, "Rout program", kStepElements);
}

int select_tool(rout_ctx &c, const rout_dialect &d, int tool) {
  if (tool == c.tool) return 0;
  c.tool = tool;
  return d.select(c, c.tools[tool]);
}

int write_program(tav_writer_struc &w, rout_ctx &c, const rout_dialect &d, const rout_layer &l) {
  GEN_TRY(d.header(c));
  size_t done = 0;
  for (const rout_el &e : l.holes) {
    GEN_TRY(select_tool(c, d, e.tool));
    GEN_TRY(d.hole(c, e));
    GEN_TRY(progress(w, ++done));
  }
  for (const rout_el &e : l.routs) {
    if (e.tool != c.tool) {
      if (c.in_chain) GEN_TRY(d.chain_end(c));
      GEN_TRY(select_tool(c, d, e.tool));
    }
    if (c.in_chain && e.comp != c.comp) GEN_TRY(d.chain_end(c));
    if (e.outline && e.kind != EL_CIRCLE && c.in_chain && c.px == d.unit(e.xs) && c.py == d.unit(e.ys) &&
        c.px == d.unit(e.xe) && c.py == d.unit(e.ye)) {
      GEN_TRY(progress(w, ++done));   // an edge of the outline shorter than the dialect's unit
      continue;
    }
    if (e.kind == EL_CIRCLE) {
      GEN_TRY(d.circle(c, e));
    } else {
      if (!c.in_chain || !c.pos_known || c.px != d.unit(e.xs) || c.py != d.unit(e.ys)) {
        if (c.in_chain) GEN_TRY(d.chain_end(c));
        GEN_TRY(d.chain_start(c, e));
      }
      GEN_TRY(e.kind == EL_ARC ? d.arc(c, e) : d.line(c, e));
    }
    GEN_TRY(progress(w, ++done));
  }
  return d.end(c);
}

// A plain name inside the folder.
bool name_stays_inside(const char *name) {
  return name[0] && !std::strchr(name, '/') && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

int rout_output(tav_writer_struc &w, const tav_out_params_struc *out, int layer_index, const char *file_name) {
  GEN_CHECK(GEN_PTR_OK(file_name), WR_ROUT_ERR_INTERNAL);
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
  c.posalux = out->format == TAV_FORMAT_POSALUX;
  rout_layer l;
  GEN_TRY(collect(c, lyr, d->max_tools, l));
  size_t n = l.holes.size() + l.routs.size();
  if (n == 0)
    tav_writer_log("WARNING", "Layer %s has no holes, rout lines or arcs - %s holds no rout\n", name.c_str(),
                   path.c_str());
  // Steps: the open file, every kStepElements elements, the complete program.
  GEN_TRY(tav_writer_frame(w, "Rout output", 2 + static_cast<int>(n / kStepElements)));
  GEN_TRY(tav_writer_open_path(w, path, true, &c.fp));
  GEN_TRY(tav_writer_step_done(w, name.c_str(), 1));
  GEN_TRY(write_program(w, c, *d, l));
  GEN_TRY(tav_writer_step_done(w, name.c_str(), 1));
  return tav_writer_close(w, &c.fp, true);
}

} // namespace

extern "C" {

int tav__rout_output(const tav_out_params_struc *out, int layer_index, const char *file_name) try {
  tav_writer_struc w{"tav_rout_wr", WR_ROUT_ERR_INTERNAL, WR_ROUT_ERR_STOP, nullptr, 0, 0, {}};
  GEN_TRY(tav_writer_begin(w, out, true));
  return tav_writer_end(w, rout_output(w, out, layer_index, file_name));
} GEN_CATCH(WR_ROUT_ERR_INTERNAL, WR_ROUT_ERR_INTERNAL)

} // extern "C"
