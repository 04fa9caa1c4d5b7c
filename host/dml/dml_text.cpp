// Text and barcode features: creating texts in a font of the job, their
// strokes (the stroke font of dml_text_font.cpp) and bars, limits, character
// boxes, and rebuilding texts from their strokes. Stored records are in dml_f_store.cpp.
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dml/dml_feat_int.h"
#include "dml/dml_text_int.h"
#include "gen/gen.h"

namespace {
using dmlf::rnd;

constexpr double STROKE_UNIT = 121920.0;   // width factor 1.0

struct seg { double x0, y0, x1, y1; };

// Reverses the division in dml__f_create_text: a stroke of 60960 is stored as factor 0.5 and comes
// back as 60960. A negative factor gives 0.
int stroke_width(const dml_f_text_struc *t) {
  int w = rnd(t->width_factor * STROKE_UNIT);
  return w < 0 ? 0 : w;
}

// Segments of a text in its own frame (origin at (0, 0), not turned).
void text_segments(const dml_f_text_struc *t, std::vector<seg> &out) {
  out.clear();
  const char *s = t->string ? t->string : "";
  // Size of one grid step: with xsize 1000, ux is 100, so grid x 8 of the second character lies at
  // 1000 + 800 = 1800.
  double ux = t->xsize / dmlt::GRID_W, uy = t->ysize / dmlt::GRID_H;
  for (int i = 0; s[i]; i++) {
    const auto *g = dmlt::glyph(static_cast<unsigned char>(s[i]));
    // A character without a glyph draws nothing but still takes its cell, because the offset comes
    // from the index i and not from a running position.
    if (!g) continue;
    double ox = static_cast<double>(i) * t->xsize;
    for (const auto &e : *g) out.push_back({ox + e.x0 * ux, e.y0 * uy, ox + e.x1 * ux, e.y1 * uy});
  }
}

// Code 39 patterns of the barcode (n narrow, w wide; bars and spaces alternate).
struct c39 { char c; const char *pat; };
const c39 code39[] = {
    {'0', "nnnwwnwnn"}, {'1', "wnnwnnnnw"}, {'2', "nnwwnnnnw"}, {'3', "wnwwnnnnn"}, {'4', "nnnwwnnnw"},
    {'5', "wnnwwnnnn"}, {'6', "nnwwwnnnn"}, {'7', "nnnwnnwnw"}, {'8', "wnnwnnwnn"}, {'9', "nnwwnnwnn"},
    {'A', "wnnnnwnnw"}, {'B', "nnwnnwnnw"}, {'C', "wnwnnwnnn"}, {'D', "nnnnwwnnw"}, {'E', "wnnnwwnnn"},
    {'F', "nnwnwwnnn"}, {'G', "nnnnnwwnw"}, {'H', "wnnnnwwnn"}, {'I', "nnwnnwwnn"}, {'J', "nnnnwwwnn"},
    {'K', "wnnnnnnww"}, {'L', "nnwnnnnww"}, {'M', "wnwnnnnwn"}, {'N', "nnnnwnnww"}, {'O', "wnnnwnnwn"},
    {'P', "nnwnwnnwn"}, {'Q', "nnnnnnwww"}, {'R', "wnnnnnwwn"}, {'S', "nnwnnnwwn"}, {'T', "nnnnwnwwn"},
    {'U', "wwnnnnnnw"}, {'V', "nwwnnnnnw"}, {'W', "wwwnnnnnn"}, {'X', "nwnnwnnnw"}, {'Y', "wwnnwnnnn"},
    {'Z', "nwwnwnnnn"}, {'-', "nwnnnnwnw"}, {'.', "wwnnnnwnn"}, {' ', "nwwnnnwnn"}, {'$', "nwnwnwnnn"},
    {'/', "nwnwnnnwn"}, {'+', "nwnnnwnwn"}, {'%', "nnnwnwnwn"}, {'*', "nwnnwnwnn"},
};
// Lower case is looked up as upper case; null means that the character cannot be encoded.
const char *c39_pattern(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const auto &e : code39)
    if (e.c == c) return e.pat;
  return nullptr;
}

// Bars of a barcode in its own frame: x from 0 to xsize (the whole code with
// its start and stop characters), y from 0 to ysize; wide elements are three narrow.
void barcode_bars(const dml_f_text_struc *t, std::vector<mat_limits_struc> &bars) {
  bars.clear();
  std::string s = "*";
  // Characters without a pattern are dropped silently, and so is '*', which is reserved for the
  // start and stop marks added around the text.
  for (const char *p = t->string ? t->string : ""; *p; p++)
    if (c39_pattern(*p) && *p != '*') s += *p;
  s += '*';
  // A character has six narrow and three wide elements, 6 + 3 * 3 = 15 units, plus a gap of one
  // unit; the last has no gap, hence the - 1. For "A1" the code is "*A1*" with 63 units, so an
  // xsize of 6300 makes a narrow element 100 wide.
  double units = 16.0 * static_cast<double>(s.size()) - 1;
  double nw = t->xsize / units;
  double x = 0;
  for (size_t i = 0; i < s.size(); i++) {
    const char *pat = c39_pattern(s[i]);
    for (int k = 0; k < 9; k++) {
      double w = (pat[k] == 'w' ? 3 : 1) * nw;
      // Elements with an even index are bars, the odd ones spaces. The position stays a double and
      // is rounded only for the output, so rounding errors do not add up along the code.
      if (k % 2 == 0) bars.push_back({rnd(x), 0, rnd(x + w), t->ysize});
      x += w;
    }
    // The narrow gap that separates this character from the next.
    x += nw;
  }
}

// Moves a point from the text's own frame to the feature's place, in x and y themselves; a caller
// that needs the local values afterwards must keep a copy.
void place(const dml_feat_struc *f, double &x, double &y) {
  mat_trans_struc t;
  dmlf::pad_trans(f, &t);
  mat__trans_local2world_d(&x, &y, &t);
}

// Asks for at least one record, so a text that draws nothing still yields an array and a null
// result can only mean a failed allocation.
int make_array(size_t n, dml_feat_struc **arr) {
  *arr = static_cast<dml_feat_struc *>(gen__mem_calloc(n ? n : 1, sizeof(dml_feat_struc), 1, __FILE__, __LINE__));
  return *arr ? 0 : DML_ERR_ARG;
}

// Makes one round-ended line per glyph segment, with the stroke width as its symbol. The pieces
// keep the ind and text_ind of the text, which lets them be traced back to it.
int break_text(const dml_feat_struc *f, dml_feat_struc **pieces, int *count) {
  std::vector<seg> segs;
  text_segments(f->text, segs);
  if (int s = make_array(segs.size(), pieces)) return s;
  int w = stroke_width(f->text);
  for (size_t i = 0; i < segs.size(); i++) {
    dml_feat_struc &p = (*pieces)[i];
    p.flags.type = DML_F_TYPE_LINE;
    p.flags.sym_type = DML_F_SYM_ROUND;
    p.flags.polarity = f->flags.polarity;
    p.flags.dcode = f->flags.dcode;
    p.sym = w;
    double x0 = segs[i].x0, y0 = segs[i].y0, x1 = segs[i].x1, y1 = segs[i].y1;
    place(f, x0, y0);
    place(f, x1, y1);
    p.xs = rnd(x0); p.ys = rnd(y0); p.xe = rnd(x1); p.ye = rnd(y1);
    p.ind = f->ind;
    p.text_ind = f->text_ind;
  }
  *count = static_cast<int>(segs.size());
  return 0;
}

// Makes a four-cornered surface for each bar. The corners are placed one by one, so the bars of a
// turned text become turned rectangles.
int break_barcode(const dml_feat_struc *f, dml_feat_struc **pieces, int *count) {
  std::vector<mat_limits_struc> bars;
  barcode_bars(f->text, bars);
  if (int s = make_array(bars.size(), pieces)) return s;
  int n = 0;
  for (const auto &b : bars) {
    // A bar narrower than the rounding can collapse to nothing. The array has room for the full
    // number of bars, while n counts the ones really made.
    if (b.xmax <= b.xmin || b.ymax <= b.ymin) continue;
    // The corners go round the rectangle: up the left side, across the top and down the right
    // side. Another order could make the outline cross itself.
    double xs[4] = {static_cast<double>(b.xmin), static_cast<double>(b.xmin), static_cast<double>(b.xmax),
                    static_cast<double>(b.xmax)};
    double ys[4] = {static_cast<double>(b.ymin), static_cast<double>(b.ymax), static_cast<double>(b.ymax),
                    static_cast<double>(b.ymin)};
    mat_point_struc pts[4];
    for (int k = 0; k < 4; k++) {
      place(f, xs[k], ys[k]);
      pts[k] = {rnd(xs[k]), rnd(ys[k])};
    }
    dml_feat_struc &p = (*pieces)[n];
    if (dml__f_create_lsurface(&p, pts, 4)) continue;
    p.flags.polarity = f->flags.polarity;
    p.ind = f->ind;
    p.text_ind = f->text_ind;
    n++;
  }
  *count = n;
  return 0;
}
} // namespace

namespace dmlf {
int text_box(const dml_feat_struc *f, mat_limits_struc *box) {
  // Minimum and maximum start at opposite extremes, so the first point added replaces them; an
  // untouched xmin later shows that nothing was added.
  mat_limits_struc b{MAT_LIMITS_EMPTY, MAT_LIMITS_EMPTY, INT_MIN, INT_MIN};
  *box = b;
  if (!f->text) return DML_ERR_ARG;
  // Grows the box by a point with radius r. The radius is added after placing, since a round
  // stroke end reaches equally far whatever the angle. Rounding goes outwards: x 10 with r 2.5
  // covers 7 to 13.
  auto add = [&](double x, double y, double r) {
    place(f, x, y);
    mat_limits_struc o{static_cast<int>(std::floor(x - r)), static_cast<int>(std::floor(y - r)),
                       static_cast<int>(std::ceil(x + r)), static_cast<int>(std::ceil(y + r))};
    mat__trans_expand_limits(box, &o);
  };
  if (f->flags.bar) {
    std::vector<mat_limits_struc> bars;
    barcode_bars(f->text, bars);
    for (const auto &q : bars) {
      // With a turned text any of the four corners can be the outermost one, so two opposite
      // corners would not do.
      add(q.xmin, q.ymin, 0); add(q.xmin, q.ymax, 0); add(q.xmax, q.ymin, 0); add(q.xmax, q.ymax, 0);
    }
  } else {
    std::vector<seg> segs;
    text_segments(f->text, segs);
    double r = stroke_width(f->text) / 2.0;
    for (const auto &s : segs) { add(s.x0, s.y0, r); add(s.x1, s.y1, r); }
  }
  if (box->xmin == MAT_LIMITS_EMPTY) add(0, 0, 0);   // nothing drawn: the origin
  return 0;
}
} // namespace dmlf

extern "C" {

// Fills f with a new text feature and opens the font in the job. The bar flag stays 0, so the text
// is drawn as strokes. Once the pointer checks pass, f is cleared, and an early error return
// leaves it without a text record.
int dml__f_create_text(int job, dml_feat_struc *f, int lyr, const char *font_name, int x, int y, int xsize,
                       int ysize, int stroke, const char *text, int polarity, double angle, int mirror,
                       int text_ind, int text_flag) {
  if (!GEN_PTR_OK(f) || !GEN_PTR_OK(text)) return DML_ERR_ARG;
  std::memset(static_cast<void *>(f), 0, sizeof *f);
  if (!dml_id_ok(job, DML_ENT_TYPE_JOB)) return DML_ERR_ID;
  if (xsize < 0 || ysize < 0 || stroke < 0 || !std::isfinite(angle)) return DML_ERR_ARG;
  const char *fname = GEN_PTR_OK(font_name) && *font_name ? font_name : "standard";
  int font = 0;
  if (int s = dml__data_open(DML_ENT_TYPE_FONT, fname, job, 0, &font)) return s;
  dml_f_text_struc t{};
  t.font = font;
  t.lyr = dml_id_ok(lyr, DML_ENT_TYPE_LYR) ? lyr : -1;
  t.xsize = xsize;
  t.ysize = ysize;
  t.width_factor = stroke / STROKE_UNIT;
  // t only borrows the caller's string; text_dup makes the record that f holds.
  t.string = const_cast<char *>(text);
  f->text = dmlf::text_dup(&t);
  if (!f->text) return DML_ERR_ARG;
  f->flags.type = DML_F_TYPE_TEXT;
  f->flags.polarity = polarity ? 1 : 0;
  f->flags.mirror = mirror ? 1 : 0;
  f->flags.text_flag = text_flag ? 1 : 0;
  f->xs = x;
  f->ys = y;
  f->ind = -1;
  f->text_ind = text_ind;
  dml__f_rotate_any(f, angle, -1);
  return 0;
}

// Splits a text into lines or bars and gives any other feature back as an array with one
// duplicate, so callers can treat all types alike. On success the array belongs to the caller.
int dml__f_break(const dml_feat_struc *f, int mode, dml_feat_struc **pieces, int *count) {
  if (!GEN_PTR_OK(f) || !GEN_PTR_OK(pieces) || !GEN_PTR_OK(count)) return DML_ERR_ARG;
  *pieces = nullptr;
  *count = 0;
  if (f->flags.type == DML_F_TYPE_TEXT) {
    if (!GEN_PTR_OK(f->text)) return DML_ERR_ARG;
    return f->flags.bar ? break_barcode(f, pieces, count) : break_text(f, pieces, count);
  }
  (void)mode;
  if (int s = make_array(1, pieces)) return s;
  if (int s = dml__f_dup_fn(f, *pieces, __FILE__, __LINE__)) {
    // The array is given up again here, so a failed call hands back null and a count of 0.
    gen__mem_free(*pieces, 1, __FILE__, __LINE__);
    *pieces = nullptr;
    return s;
  }
  *count = 1;
  return 0;
}

// Unlike dml__f_break, this refuses features that are not texts, and it yields the character
// strokes even when the bar flag is set.
int dml__f_text_break(const dml_feat_struc *f, int mode, dml_feat_struc **pieces, int *count) {
  if (!GEN_PTR_OK(f) || !GEN_PTR_OK(pieces) || !GEN_PTR_OK(count)) return DML_ERR_ARG;
  *pieces = nullptr;
  *count = 0;
  if (f->flags.type != DML_F_TYPE_TEXT || !GEN_PTR_OK(f->text)) return DML_ERR_ARG;
  (void)mode;
  return break_text(f, pieces, count);
}

// The pointer handed out leads into the feature's own text record, so it must not be used after
// the feature is freed. A text without a string reads as "".
int dml__f_text_string(const dml_feat_struc *f, const char **text) {
  if (!GEN_PTR_OK(f) || !GEN_PTR_OK(text)) return DML_ERR_ARG;
  *text = nullptr;
  if (f->flags.type != DML_F_TYPE_TEXT || !GEN_PTR_OK(f->text)) return DML_ERR_ARG;
  *text = f->text->string ? f->text->string : "";
  return 0;
}

// Skips blanks, control characters and codes above 126: for "  A1" the result is 65. If no
// character qualifies, *c is 0 and the status is still success.
int dml__f_text_first_char(const dml_feat_struc *f, int *c) {
  if (!GEN_PTR_OK(c)) return DML_ERR_ARG;
  *c = 0;
  const char *s = nullptr;
  if (int st = dml__f_text_string(f, &s)) return st;
  for (; *s; s++)
    if (*s > 32 && *s < 127) { *c = static_cast<unsigned char>(*s); break; }
  return 0;
}

// Gives the box of one character in its own cell, before any placing or turning. For a code
// without a glyph the status is 0 but known is 0 and the box stays empty, so callers should look
// at known first.
int dml__f_text_char_limits(int font, int c, int xsize, int ysize, double width_factor, mat_limits_struc *box,
                            int *known) {
  if (!GEN_PTR_OK(box)) return DML_ERR_ARG;
  *box = mat_limits_struc{MAT_LIMITS_EMPTY, MAT_LIMITS_EMPTY, INT_MIN, INT_MIN};
  if (known) *known = 0;
  (void)font;   // every font of a job is drawn with the stroke font "standard"
  const auto *g = dmlt::glyph(c);
  if (!g) return 0;
  if (known) *known = 1;
  double r = rnd(width_factor * STROKE_UNIT) / 2.0;
  double ux = xsize / dmlt::GRID_W, uy = ysize / dmlt::GRID_H;
  for (const auto &e : *g) {
    for (int k = 0; k < 2; k++) {
      double x = (k ? e.x1 : e.x0) * ux, y = (k ? e.y1 : e.y0) * uy;
      mat_limits_struc o{static_cast<int>(std::floor(x - r)), static_cast<int>(std::floor(y - r)),
                         static_cast<int>(std::ceil(x + r)), static_cast<int>(std::ceil(y + r))};
      mat__trans_expand_limits(box, &o);
    }
  }
  // A blank has a glyph without segments, so it is known and gets a zero box instead of the empty
  // marker.
  if (box->xmin == MAT_LIMITS_EMPTY) *box = mat_limits_struc{0, 0, 0, 0};   // a blank
  return 0;
}
}

namespace {
// Scale and origin of glyph g fitted to the k line features starting at
// lines[0]; known: ux, uy given (> 0) or to be found.
bool fit_glyph(const std::vector<dmlt::glyph_seg> &g, const dml_feat_struc *lines, size_t avail, double &ox, double &oy,
               double &ux, double &uy, bool origin_known) {
  // The strokes must come in the glyph's own order and direction, one line per segment, so fewer
  // lines than segments can never match.
  if (g.empty() || g.size() > avail) return false;
  double xs[2] = {0, 0}, ys[2] = {0, 0};
  bool hx = ux > 0, hy = uy > 0;
  // find scales from two endpoints with different grid values
  for (size_t i = 0; i < g.size() && !(hx && hy && origin_known); i++) {
    for (int e = 0; e < 2; e++) {
      double gx = e ? g[i].x1 : g[i].x0, gy = e ? g[i].y1 : g[i].y0;
      double fx = e ? lines[i].xe : lines[i].xs, fy = e ? lines[i].ye : lines[i].ys;
      for (size_t j = 0; j < g.size() && !(hx && hy); j++)
        for (int f = 0; f < 2; f++) {
          double gx2 = f ? g[j].x1 : g[j].x0, gy2 = f ? g[j].y1 : g[j].y0;
          double fx2 = f ? lines[j].xe : lines[j].xs, fy2 = f ? lines[j].ye : lines[j].ys;
          // Scale from two endpoints at different grid positions: grid 0 at 5000 and grid 8 at
          // 5800 give 800 / 8 = 100. A ratio that is not positive is not accepted, which rules out
          // mirrored strokes.
          if (!hx && gx2 != gx) { ux = (fx2 - fx) / (gx2 - gx); hx = ux > 0; }
          if (!hy && gy2 != gy) { uy = (fy2 - fy) / (gy2 - gy); hy = uy > 0; }
        }
      xs[0] = gx; xs[1] = fx;
      ys[0] = gy; ys[1] = fy;
    }
  }
  // A glyph that is flat in one direction gives no scale for it, so it fits only once earlier
  // characters have set the scales.
  if (!hx || !hy) return false;
  if (!origin_known) {
    // Steps back from the first stroke to the cell origin: a start at 5200 on grid x 2 with scale
    // 100 gives 5000.
    ox = lines[0].xs - g[0].x0 * ux;
    oy = lines[0].ys - g[0].y0 * uy;
  }
  (void)xs;
  (void)ys;
  for (size_t i = 0; i < g.size(); i++) {
    // Line ends are whole numbers while the fitted positions are not, so a difference of up to 1.5
    // units is accepted.
    if (std::fabs(ox + g[i].x0 * ux - lines[i].xs) > 1.5 || std::fabs(oy + g[i].y0 * uy - lines[i].ys) > 1.5 ||
        std::fabs(ox + g[i].x1 * ux - lines[i].xe) > 1.5 || std::fabs(oy + g[i].y1 * uy - lines[i].ye) > 1.5)
      return false;
  }
  return true;
}
} // namespace

// Tries to read the lines from *cursor on as an upright text. If that works, f is the text and the
// cursor moves past the last line used; otherwise f is the first feature itself and the cursor
// moves just past it. Repeated calls thus go through the layer.
extern "C" int dml__f_text_construct(int lyr, int *cursor, int max_chars, dml_feat_struc *f) {
  if (!GEN_PTR_OK(cursor) || !GEN_PTR_OK(f)) return DML_ERR_ARG;
  std::memset(static_cast<void *>(f), 0, sizeof *f);
  int start = *cursor < 0 ? 0 : *cursor;
  int first = -1, c = start;
  if (!dml__f_find_next_ind(lyr, 0, &c, 0, &first)) return DML_ERR_NOT_FOUND;
  // the run of round-symbol lines of one width and polarity from there
  std::vector<dml_feat_struc> lines;
  std::vector<int> inds;
  // The scan starts over at the first feature, so that it is tested like those after it.
  int cc = first;
  int ind = -1;
  while (dml__f_find_next_ind(lyr, 0, &cc, 0, &ind)) {
    dml_feat_struc g;
    if (dml__f_get_fn(lyr, ind, &g, __FILE__, __LINE__)) break;
    bool ok = g.flags.type == DML_F_TYPE_LINE && g.flags.sym_type == DML_F_SYM_ROUND &&
              (lines.empty() || (g.sym == lines[0].sym && g.flags.polarity == lines[0].flags.polarity));
    // The feature is freed before its record is stored, so from here on only plain fields such as
    // coordinates, symbol and flags may be read from lines.
    dml__f_free(&g, 1);
    if (!ok) break;
    lines.push_back(g);
    inds.push_back(ind);
    // Bounds the run by 20 strokes per character: with max_chars 10 it stops at 201 lines.
    if (lines.size() > static_cast<size_t>(max_chars > 0 ? max_chars : 64) * 20) break;
  }
  std::string text;
  // Number of lines already explained by text; it is also the index of the next stroke to match,
  // and inds[used - 1] is the last feature consumed.
  size_t used = 0;
  double ox = 0, oy = 0, ux = 0, uy = 0;
  int limit = max_chars > 0 ? max_chars : 64;
  while (used < lines.size() && static_cast<int>(text.size()) < limit) {
    // the glyph that explains the most of the following strokes
    int best = -1;
    size_t best_n = 0;
    double bx = 0, by = 0, bux = ux, buy = uy;
    int gap = 0;
    for (int code = 33; code < 127; code++) {
      const auto *g = dmlt::glyph(code);
      // Only a glyph with more strokes than the best so far is tried. Otherwise a small glyph that
      // matches the beginning of a larger one could win and leave the rest unexplained. On a tie
      // the lower code stays.
      if (!g || g->size() <= best_n) continue;
      // Blanks leave no strokes, so up to three empty cells are tried before a character. The
      // first character needs none, as the origin is derived from it.
      for (int sp = 0; sp < (text.empty() ? 1 : 4); sp++) {
        // Expected cell origin: after two characters with ux 100 and one blank it is ox + 3 *
        // 1000. The fit works on these copies, so a failed try does not disturb the values found
        // so far.
        double tx = ox + (text.size() + sp) * ux * dmlt::GRID_W, ty = oy;
        double tux = ux, tuy = uy;
        if (fit_glyph(*g, lines.data() + used, lines.size() - used, tx, ty, tux, tuy, !text.empty())) {
          best = code;
          best_n = g->size();
          bx = tx; by = ty; bux = tux; buy = tuy;
          gap = sp;
          break;
        }
      }
    }
    if (best < 0) break;
    // The first character fixes origin and scale; later ones must fit the same grid.
    if (text.empty()) { ox = bx; oy = by; ux = bux; uy = buy; }
    text.append(static_cast<size_t>(gap), ' ');
    text += static_cast<char>(best);
    used += best_n;
  }
  // Asks for two characters and four strokes, since a few ordinary lines can look like a single
  // character by chance.
  bool rebuilt = text.size() >= 2 && used >= 4;
  if (!rebuilt) {
    *cursor = first + 1;
    return dml__f_get_fn(lyr, first, f, __FILE__, __LINE__);
  }
  int job = dml_ent_job(lyr);
  // Turns grid steps back into character sizes: scales of 100 give 1000 by 1200. The symbol of the
  // lines is their width and so serves as the stroke.
  int st = dml__f_create_text(job, f, lyr, "standard", dmlf::rnd(ox), dmlf::rnd(oy), dmlf::rnd(ux * dmlt::GRID_W),
                              dmlf::rnd(uy * dmlt::GRID_H), lines[0].sym, text.c_str(), lines[0].flags.polarity, 0.0, 0,
                              lines[0].text_ind, 0);
  *cursor = inds[used - 1] + 1;
  return st;
}
