// Contour and polygon records: creating, copying, growing, walking polygons
// and edges, limits, area, point tests, transforms of contours. Booleans and
// nesting are in mat_cop.cpp, outlines of shapes in mat_shape.cpp.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "gen/gen.h"
#include "mat/mat_int.h"

namespace matx {

// Layout changes of contours (polygons added, contours freed) bump this, so
// that the position cache of mat__cont_get_poly never outlives its contour.
unsigned layout_gen = 1;
// One entry for the whole library: polygon number idx of cont starts at record pos. It is trusted
// only while the contour address, its nrec and layout_gen all still match. Reading two contours in
// turns replaces the entry each time, so each read then walks from the first polygon again.
struct {
  const mat_cont_struc *cont;
  int nrec, idx, pos;
  unsigned gen;
} poly_cache{nullptr, 0, 0, 0, 0};

// The block comes zeroed, so unused records have type 0 and match none of the MAT_REC_ tests. At
// least one record is allocated, because callers write the header straight away. The caller sets
// room itself.
mat_cont_struc *alloc_recs(int room) {
  if (room < 1) room = 1;
  auto *r = static_cast<mat_cont_struc *>(std::calloc(static_cast<size_t>(room), sizeof(mat_cont_struc)));
  return r;
}

// Grows a record block (contour or standalone polygon) to hold need records.
int grow(mat_cont_struc **blk, int need) {
  // Growing may move the block, so any pointer or reference into it, including polygon handles, is
  // stale after a call that succeeds. On MAT_ERR_MEM the old block and *blk stay valid and
  // unchanged.
  mat_cont_struc *b = *blk;
  if (need <= b->room) return MAT_OK;
  // Doubling keeps repeated appends cheap, with a floor of 8 records: room 1 and need 2 gives 8,
  // room 10 and need 11 gives 20, room 10 and need 50 gives 50.
  int room = b->room * 2;
  if (room < need) room = need;
  if (room < 8) room = 8;
  auto *n = static_cast<mat_cont_struc *>(std::realloc(b, static_cast<size_t>(room) * sizeof(mat_cont_struc)));
  if (!n) return MAT_ERR_MEM;
  // The block may now live at another address, so positions remembered for the old one must no
  // longer match.
  layout_gen++;
  // realloc leaves the added tail undefined. The header still holds the old capacity here, which
  // marks where the tail starts, so room may be updated only after this line.
  std::memset(n + n->room, 0, static_cast<size_t>(room - n->room) * sizeof(mat_cont_struc));
  n->room = room;
  *blk = n;
  return MAT_OK;
}

// Both tests accept null and answer false. nrec counts the header itself, so a valid block without
// content has nrec 1.
bool is_cont(const mat_cont_struc *c) { return c && c->flags.type == MAT_REC_CONT && c->nrec >= 1; }
bool is_poly(const mat_cont_struc *p) { return p && p->flags.type == MAT_REC_POLY && p->nrec >= 1; }

// room counts the records wanted besides the contour header. A polygon of four edges needs five of
// them, its own header included.
mat_cont_struc *new_cont(int room) {
  mat_cont_struc *c = alloc_recs(room + 1);
  if (!c) return nullptr;
  c->flags.type = MAT_REC_CONT;
  c->flags.kind = MAT_CONT_EMPTY;
  c->nrec = 1;
  c->room = room + 1 < 1 ? 1 : room + 1;
  return c;
}

// Appends polygon records to a contour.
int append_poly(mat_cont_struc **cont, const mat_cont_struc *poly, int kind) {
  // poly must not point into *cont: growing may move the block before the records are copied from
  // it.
  if (!cont || !is_cont(*cont) || !is_poly(poly)) return MAT_ERR_INTERNAL;
  int n = poly->nrec;
  if (int s = grow(cont, (*cont)->nrec + n)) return s;
  mat_cont_struc *c = *cont;
  std::memcpy(c + c->nrec, poly, static_cast<size_t>(n) * sizeof(mat_cont_struc));
  // A polygon inside a contour has no capacity of its own. The value copied from a standalone
  // polygon would otherwise claim room that belongs to its neighbours.
  c[c->nrec].room = 0;
  c->nrec += n;
  layout_gen++;
  // An empty contour takes the kind of its first polygon. After that raw wins: one raw polygon
  // turns a nested contour raw, and adding an oriented polygon to a raw contour leaves it raw.
  if (c->flags.kind == MAT_CONT_EMPTY || kind == MAT_CONT_RAW) c->flags.kind = kind;
  return MAT_OK;
}

// The result decides both the area of the bulge and which ray crossings lie on the arc. Clockwise
// from 90 to 0 degrees gives -90 degrees; clockwise from 0 to 90 degrees starts as +90 and is
// brought to -270.
double edge_sweep(const mat_cont_struc &e) {
  // signed sweep (counter-clockwise positive) of a curve edge, full circle for equal ends
  double a0 = std::atan2(e.ys - e.yc, e.xs - e.xc);
  double a1 = std::atan2(e.ye - e.yc, e.xe - e.xc);
  double sw = a1 - a0;
  if (e.flags.dir) {   // clockwise: negative sweep
    while (sw >= -1e-12) sw -= 2 * M_PI;
    if (sw < -2 * M_PI) sw += 2 * M_PI;
  } else {
    while (sw <= 1e-12) sw += 2 * M_PI;
    if (sw > 2 * M_PI) sw -= 2 * M_PI;
  }
  // Equal ends mean a full circle, not an empty arc. The integer ends are compared directly so
  // that rounding in the angles has no say in it.
  if (e.xs == e.xe && e.ys == e.ye) sw = e.flags.dir ? -2 * M_PI : 2 * M_PI;
  return sw;
}

// The quarter of the plane a direction from the centre lies in: k when its
// angle is in [k * 90, (k + 1) * 90) degrees; the centre itself counts as
// angle 0. `on_axis` says the direction lies exactly on the axis k * 90.
static int quarter(double x, double y, bool *on_axis) {
  // Each quarter owns the axis where it begins and not the one where it ends, so a direction falls
  // into exactly one: (5, 0) is quarter 0 on its axis, (0, 5) is quarter 1 on its axis, (-5, 5) is
  // quarter 1 off the axis.
  int k;
  if (x > 0 && y >= 0) k = 0, *on_axis = y == 0;
  else if (x <= 0 && y > 0) k = 1, *on_axis = x == 0;
  else if (x < 0 && y <= 0) k = 2, *on_axis = y == 0;
  else if (x >= 0 && y < 0) k = 3, *on_axis = x == 0;
  else k = 0, *on_axis = true;   // the centre
  return k;
}

// Box of an arc from its centre, ends and direction: its ends and the
// points where it crosses an axis through its centre, found from the signs
// of its end directions (no angles).
void arc_box(double xs, double ys, double xe, double ye, double xc, double yc, int cw, mat_dlimits_struc *b) {
  double r = std::hypot(xs - xc, ys - yc);
  if (xs == xe && ys == ye) {   // a whole circle
    *b = {xc - r, yc - r, xc + r, yc + r};
    return;
  }
  // The two ends bound the arc unless it passes an axis direction in between; the loop below adds
  // those extreme points.
  b->xmin = std::fmin(xs, xe); b->xmax = std::fmax(xs, xe);
  b->ymin = std::fmin(ys, ye); b->ymax = std::fmax(ys, ye);
  // A clockwise arc covers what the counter-clockwise arc from its end to its
  // start covers.
  double ax = xs - xc, ay = ys - yc, bx = xe - xc, by = ye - yc;
  if (cw) { std::swap(ax, bx); std::swap(ay, by); }
  bool a_axis, b_axis;
  int ka = quarter(ax, ay, &a_axis), kb = quarter(bx, by, &b_axis);
  long double cross = static_cast<long double>(ax) * by - static_cast<long double>(ay) * bx;
  long double dot = static_cast<long double>(ax) * bx + static_cast<long double>(ay) * by;
  // The ends may differ and still lie in the same direction from the centre, for instance when
  // rounding put them at slightly different radii. Such an arc is treated as a whole turn, with r
  // taken from its start.
  if (cross == 0 && dot > 0 && !(ax == 0 && ay == 0) && !(bx == 0 && by == 0)) {   // the same direction: a whole turn
    *b = {xc - r, yc - r, xc + r, yc + r};
    return;
  }
  // The axes strictly inside the turn from a to b: from the first after a up
  // to the last before b.
  int last = b_axis ? (kb + 3) % 4 : kb;
  // An end lying on an axis is already in the box, so that axis is left out. From (10, 0)
  // counter-clockwise to (-10, 0): ka is 0, kb is 2 on its axis, last is 1 and count is 1, which
  // adds just the top point (0, 10).
  int count = (last - ka + 4) % 4;
  // With both ends in one quarter the count is 0 for a short arc and for one going almost all the
  // way round. A negative cross product means b lies before a, so all four axes are passed.
  if (count == 0 && !b_axis && ka == kb && cross < 0) count = 4;   // b just before a: all but a sliver
  static const int ux[4] = {1, 0, -1, 0}, uy[4] = {0, 1, 0, -1};
  for (int i = 1; i <= count; i++) {
    int k = (ka + i) % 4;
    double px = xc + r * ux[k], py = yc + r * uy[k];
    b->xmin = std::fmin(b->xmin, px); b->xmax = std::fmax(b->xmax, px);
    b->ymin = std::fmin(b->ymin, py); b->ymax = std::fmax(b->ymax, py);
  }
}

// Rounds outwards, so the integer box still holds the real one: 2.3 to 7.1 becomes 2 to 8.
// Emptiness is read from xmin alone, and the first box added replaces all four values.
void limits_add(mat_limits_struc *b, double x0, double y0, double x1, double y1) {
  int a = static_cast<int>(std::floor(x0)), c = static_cast<int>(std::floor(y0));
  int d = static_cast<int>(std::ceil(x1)), e = static_cast<int>(std::ceil(y1));
  if (b->xmin == MAT_LIMITS_EMPTY) { b->xmin = a; b->ymin = c; b->xmax = d; b->ymax = e; return; }
  if (a < b->xmin) b->xmin = a;
  if (c < b->ymin) b->ymin = c;
  if (d > b->xmax) b->xmax = d;
  if (e > b->ymax) b->ymax = e;
}

// This is the empty state limits_add looks for. A box must pass through here before the first edge
// is added.
void limits_init(mat_limits_struc *b) {
  b->xmin = MAT_LIMITS_EMPTY; b->ymin = MAT_LIMITS_EMPTY;
  b->xmax = INT_MIN; b->ymax = INT_MIN;
}

void edge_limits(const mat_cont_struc &e, mat_limits_struc *b) {
  if (e.flags.type == MAT_REC_CURVE) {
    mat_dlimits_struc d;
    arc_box(e.xs, e.ys, e.xe, e.ye, e.xc, e.yc, e.flags.dir, &d);
    limits_add(b, d.xmin, d.ymin, d.xmax, d.ymax);
  } else {
    limits_add(b, std::fmin(e.xs, e.xe), std::fmin(e.ys, e.ye), std::fmax(e.xs, e.xe), std::fmax(e.ys, e.ye));
  }
}

// Signed area (counter-clockwise positive) of one polygon, arcs exact.
double poly_area(const mat_cont_struc *p) {
  double a = 0;
  for (int i = 1; i < p->nrec; i++) {
    const mat_cont_struc &e = p[i];
    // The factors are widened to double before multiplying, since the product of two coordinates
    // can exceed the range of int.
    a += (static_cast<double>(e.xs) * e.ye - static_cast<double>(e.xe) * e.ys) / 2.0;
    if (e.flags.type == MAT_REC_CURVE) {
      double r2 = (static_cast<double>(e.xs) - e.xc) * (static_cast<double>(e.xs) - e.xc) +
                  (static_cast<double>(e.ys) - e.yc) * (static_cast<double>(e.ys) - e.yc);
      double sw = edge_sweep(e);
      // segment between the chord and the arc
      a += r2 / 2.0 * (sw - std::sin(sw));
    }
  }
  return a;
}

} // namespace matx

using namespace matx;

extern "C" {

int mat__cont_create_fn(int room, mat_cont_struc **cont, const char *, int) {
  GEN_CHECK(GEN_PTR_OK(cont), MAT_ERR_INTERNAL);
  *cont = new_cont(room);
  return *cont ? MAT_OK : MAT_ERR_MEM;
}

// Takes a contour or a single polygon, including a handle into a contour; the copy of such a
// polygon stands alone and has its own capacity. Only the records in use are copied, so the first
// append to the copy has to grow it.
int mat__cont_dup_fn(const mat_cont_struc *src, mat_cont_struc **dst, const char *, int) {
  GEN_CHECK(GEN_PTR_OK(dst), MAT_ERR_INTERNAL);
  *dst = nullptr;
  GEN_CHECK(is_cont(src) || is_poly(src), MAT_ERR_INTERNAL);
  int n = src->nrec;
  mat_cont_struc *c = alloc_recs(n);
  if (!c) return MAT_ERR_MEM;
  std::memcpy(c, src, static_cast<size_t>(n) * sizeof(mat_cont_struc));
  c->room = n;
  *dst = c;
  return MAT_OK;
}

int mat__cont_free(mat_cont_struc *cont) {
  // The allocator may hand the same address to the next contour, where a remembered position would
  // seem to fit. Changing the generation rules that out.
  if (cont) layout_gen++;
  std::free(cont);
  return MAT_OK;
}

int mat__cont_get_type(const mat_cont_struc *cont, int *type) {
  GEN_CHECK(GEN_PTR_OK(type), MAT_ERR_INTERNAL);
  *type = MAT_CONT_EMPTY;
  GEN_CHECK(is_cont(cont), MAT_ERR_INTERNAL);
  *type = cont->nrec > 1 ? static_cast<int>(cont->flags.kind) : MAT_CONT_EMPTY;
  return MAT_OK;
}

int mat__cont_get_nrec(const mat_cont_struc *cont, int *nrec) {
  GEN_CHECK(GEN_PTR_OK(nrec), MAT_ERR_INTERNAL);
  GEN_CHECK(is_cont(cont) || is_poly(cont), MAT_ERR_INTERNAL);
  *nrec = cont->nrec;
  return MAT_OK;
}

int mat__cont_add_phys_poly(mat_cont_struc **cont, const mat_cont_struc *poly) {
  GEN_CHECK(GEN_PTR_OK(cont), MAT_ERR_INTERNAL);
  return append_poly(cont, poly, MAT_CONT_INH);
}

int mat__cont_add_poly(mat_cont_struc **cont, const mat_cont_struc *poly) {
  GEN_CHECK(GEN_PTR_OK(cont), MAT_ERR_INTERNAL);
  return append_poly(cont, poly, MAT_CONT_RAW);
}

int mat__cont_get_npoly(const mat_cont_struc *cont, int *n) {
  GEN_CHECK(GEN_PTR_OK(n), MAT_ERR_INTERNAL);
  *n = 0;
  GEN_CHECK(is_cont(cont), MAT_ERR_INTERNAL);
  // Hops from header to header by nrec. The fallback step of 1 keeps the walk moving should a
  // record carry no count.
  for (int i = 1; i < cont->nrec; i += cont[i].nrec > 0 ? cont[i].nrec : 1)
    if (cont[i].flags.type == MAT_REC_POLY) (*n)++;
  return MAT_OK;
}

int mat__cont_get_poly(const mat_cont_struc *cont, int idx, const mat_cont_struc **poly) {
  GEN_CHECK(GEN_PTR_OK(poly), MAT_ERR_INTERNAL);
  *poly = nullptr;
  GEN_CHECK(is_cont(cont), MAT_ERR_INTERNAL);
  if (idx < 0) return MAT_ERR_ARG;
  // walks on from the polygon asked for last when the same contour is read in order
  int k = 0, i = 1;
  // The remembered position helps only when going forwards; a smaller index starts again at the
  // first polygon. Reading polygons 0 to n - 1 in order thus passes each header once instead of
  // restarting every time.
  if (poly_cache.cont == cont && poly_cache.gen == layout_gen && poly_cache.nrec == cont->nrec && poly_cache.idx <= idx) {
    k = poly_cache.idx;
    i = poly_cache.pos;
  }
  for (; i < cont->nrec; i += cont[i].nrec > 0 ? cont[i].nrec : 1) {
    if (k == idx) {
      poly_cache = {cont, cont->nrec, idx, i, layout_gen};
      *poly = cont + i;
      return MAT_OK;
    }
    k++;
  }
  return MAT_ERR_ARG;
}

int mat__cont_get_first_poly(const mat_cont_struc *cont, const mat_cont_struc **poly) {
  return mat__cont_get_poly(cont, 0, poly);
}

// The cursor is a record position, not a polygon number: with polygons of 5 and 4 records it goes
// 0, 6, 10. The end is reported as MAT_OK with a null poly, so loops must test poly rather than
// the status.
int mat__cont_get_next_poly(const mat_cont_struc *cont, int *cursor, const mat_cont_struc **poly) {
  GEN_CHECK(GEN_PTR_OK(cursor) && GEN_PTR_OK(poly), MAT_ERR_INTERNAL);
  *poly = nullptr;
  GEN_CHECK(is_cont(cont), MAT_ERR_INTERNAL);
  int i = *cursor < 1 ? 1 : *cursor;
  if (i >= cont->nrec) return MAT_OK;
  *poly = cont + i;
  *cursor = i + (cont[i].nrec > 0 ? cont[i].nrec : 1);
  return MAT_OK;
}

int mat__cont_get_next_edge(const mat_cont_struc *poly, int *cursor, mat_cont_struc *edge) {
  GEN_CHECK(GEN_PTR_OK(cursor) && GEN_PTR_OK(edge), MAT_ERR_INTERNAL);
  GEN_CHECK(is_poly(poly), MAT_ERR_INTERNAL);
  if (*cursor < 0 || *cursor + 1 >= poly->nrec) { *cursor = -1; return MAT_OK; }
  *edge = poly[*cursor + 1];
  (*cursor)++;
  // The cursor turns -1 together with the last edge, so the caller must use the edge before
  // testing the cursor. For a triangle it reads 1, 2, -1 after the three calls. A polygon without
  // edges gives -1 at once and leaves edge untouched.
  if (*cursor + 1 >= poly->nrec) *cursor = -1;
  return MAT_OK;
}

int mat__cont_get_cont_limits(const mat_cont_struc *cont, mat_limits_struc *box) {
  GEN_CHECK(GEN_PTR_OK(box), MAT_ERR_INTERNAL);
  limits_init(box);
  GEN_CHECK(is_cont(cont) || is_poly(cont), MAT_ERR_INTERNAL);
  // Works for both kinds of handle, because nrec covers all the records that follow the header and
  // polygon headers are skipped by their type. Without edges the box stays empty.
  for (int i = 1; i < cont->nrec; i++)
    if (cont[i].flags.type == MAT_REC_SEG || cont[i].flags.type == MAT_REC_CURVE) edge_limits(cont[i], box);
  return MAT_OK;
}

int mat__cont_limits2poly(const mat_limits_struc *box, mat_cont_struc **cont) {
  GEN_CHECK(GEN_PTR_OK(box) && GEN_PTR_OK(cont), MAT_ERR_INTERNAL);
  *cont = nullptr;
  if (box->xmin == MAT_LIMITS_EMPTY || box->xmin > box->xmax || box->ymin > box->ymax) return MAT_ERR_GEOM;
  // The corners run lower left, upper left, upper right, lower right, which is clockwise and so
  // already an island. A box of zero width or height passes the test above, but its repeated
  // corners leave two edges and points_to_cont returns MAT_ERR_GEOM.
  mat_point_struc pts[4] = {{box->xmin, box->ymin}, {box->xmin, box->ymax}, {box->xmax, box->ymax},
                            {box->xmax, box->ymin}};
  return points_to_cont(pts, 4, cont);
}

// The sign comes from the way the edges actually run, not from flags.dir or the nesting. In a raw
// contour a polygon drawn counter-clockwise therefore counts negative even if it is an outer
// outline.
int mat__cont_area(const mat_cont_struc *cont, double *area) {
  GEN_CHECK(GEN_PTR_OK(area), MAT_ERR_INTERNAL);
  *area = 0;
  GEN_CHECK(is_cont(cont) || is_poly(cont), MAT_ERR_INTERNAL);
  if (is_poly(cont)) { *area = -poly_area(cont); return MAT_OK; }
  for (int i = 1; i < cont->nrec; i += cont[i].nrec > 0 ? cont[i].nrec : 1) {
    double a = poly_area(cont + i);   // counter-clockwise positive
    *area += -a;                      // islands run clockwise: positive area for islands
  }
  return MAT_OK;
}

// room counts edges; the header is added to it. On MAT_ERR_MEM *poly is left as it was.
int mat__poly_create_fn(int room, mat_cont_struc **poly, const char *, int) {
  GEN_CHECK(GEN_PTR_OK(poly), MAT_ERR_INTERNAL);
  mat_cont_struc *p = alloc_recs(room + 1);
  if (!p) return MAT_ERR_MEM;
  p->flags.type = MAT_REC_POLY;
  p->nrec = 1;
  p->room = room + 1;
  *poly = p;
  return MAT_OK;
}

// For polygons standing alone. A handle obtained from a contour is not an allocation of its own
// and goes away with that contour.
int mat__poly_free(mat_cont_struc *poly) {
  if (poly) layout_gen++;
  std::free(poly);
  return MAT_OK;
}

int mat__poly_get_nedges(const mat_cont_struc *poly, int *n) {
  GEN_CHECK(GEN_PTR_OK(n), MAT_ERR_INTERNAL);
  *n = 0;
  // An empty contour gives 0 edges and MAT_OK here, while mat__poly_get_edge answers MAT_ERR_ARG
  // for it.
  if (is_cont(poly)) {   // a contour: the edges of its first polygon
    const mat_cont_struc *p = nullptr;
    if (mat__cont_get_poly(poly, 0, &p) || !p) return MAT_OK;
    poly = p;
  }
  GEN_CHECK(is_poly(poly), MAT_ERR_INTERNAL);
  *n = poly->nrec - 1;
  return MAT_OK;
}

int mat__poly_get_edge(const mat_cont_struc *poly, int i, mat_cont_struc *edge) {
  GEN_CHECK(GEN_PTR_OK(edge), MAT_ERR_INTERNAL);
  if (is_cont(poly)) {
    const mat_cont_struc *p = nullptr;
    if (mat__cont_get_poly(poly, 0, &p) || !p) return MAT_ERR_ARG;
    poly = p;
  }
  GEN_CHECK(is_poly(poly), MAT_ERR_INTERNAL);
  if (i < 0 || i + 1 >= poly->nrec) return MAT_ERR_ARG;
  *edge = poly[i + 1];
  return MAT_OK;
}

int mat__poly_get_limits(const mat_cont_struc *poly, mat_limits_struc *box) {
  return mat__cont_get_cont_limits(poly, box);
}

// Packs the kept edges towards the header in place; out never passes i, so no unread edge is
// overwritten. The polygon must stand alone: inside a contour the next polygon is found through
// nrec, which shrinks here.
int mat__poly_filter_zero_length(mat_cont_struc *poly) {
  GEN_CHECK(is_poly(poly), MAT_ERR_INTERNAL);
  int out = 1;
  for (int i = 1; i < poly->nrec; i++) {
    const mat_cont_struc &e = poly[i];
    // A curve with equal ends is a full circle and has to stay.
    bool zero = e.xs == e.xe && e.ys == e.ye && e.flags.type == MAT_REC_SEG;
    if (!zero) poly[out++] = e;
  }
  poly->nrec = out;
  return MAT_OK;
}

int mat__poly_close(mat_cont_struc **poly) {
  GEN_CHECK(GEN_PTR_OK(poly) && is_poly(*poly), MAT_ERR_INTERNAL);
  mat_cont_struc *p = *poly;
  if (p->nrec < 2) return MAT_ERR_GEOM;
  const mat_cont_struc &f = p[1];
  const mat_cont_struc &l = p[p->nrec - 1];
  if (l.xe != f.xs || l.ye != f.ys) {
    // This may reallocate, so a polygon that could need a closing edge must stand alone and not be
    // a handle into a contour. The references f and l are stale from here on, which is why the
    // ends are read again through p.
    if (int s = grow(poly, (*poly)->nrec + 1)) return s;
    p = *poly;
    mat_cont_struc e{};
    e.flags.type = MAT_REC_SEG;
    e.xs = p[p->nrec - 1].xe; e.ys = p[p->nrec - 1].ye;
    e.xe = p[1].xs; e.ye = p[1].ys;
    p[p->nrec++] = e;
  }
  // Clockwise outlines have a negative area in this sense. An area of exactly 0 gives dir 0.
  p->flags.dir = poly_area(p) < 0 ? 1 : 0;
  return MAT_OK;
}

int mat__poly_change_dir(mat_cont_struc *poly) {
  GEN_CHECK(is_poly(poly), MAT_ERR_INTERNAL);
  int n = poly->nrec - 1;
  // Reversing the ends alone would break the chain, so the order is reversed as well: A-B, B-C,
  // C-A becomes A-C, C-B, B-A. With an odd count the middle edge keeps its place and is still
  // turned in the loop below.
  for (int i = 0; i < n / 2; i++) std::swap(poly[1 + i], poly[n - i]);
  for (int i = 1; i <= n; i++) {
    mat_cont_struc &e = poly[i];
    std::swap(e.xs, e.xe);
    std::swap(e.ys, e.ye);
    // The same arc walked from its other end turns the other way; without this flip it would
    // become the rest of the circle.
    if (e.flags.type == MAT_REC_CURVE) e.flags.dir = !e.flags.dir;
  }
  poly->flags.dir = !poly->flags.dir;
  return MAT_OK;
}

int mat__cont_holes_isls(const mat_cont_struc *cont, int *holes, int *islands) {
  if (holes) *holes = 0;
  if (islands) *islands = 0;
  GEN_CHECK(is_cont(cont), MAT_ERR_INTERNAL);
  // Goes by flags.dir alone, so the counts are those of islands and holes only once the polygons
  // have been oriented.
  for (int i = 1; i < cont->nrec; i += cont[i].nrec > 0 ? cont[i].nrec : 1) {
    if (cont[i].flags.dir) { if (islands) (*islands)++; }
    else if (holes) (*holes)++;
  }
  return MAT_OK;
}

int mat__cont_point_inside(const mat_cont_struc *cont, double x, double y, int *inside) {
  GEN_CHECK(GEN_PTR_OK(inside), MAT_ERR_INTERNAL);
  *inside = 0;
  GEN_CHECK(is_cont(cont), MAT_ERR_INTERNAL);
  // even-odd over all polygons with arcs followed by their exact crossings
  int crossings = 0;
  // Counts crossings of a ray from the point towards larger x. Headers match neither edge type,
  // and the direction flags of the polygons play no part, so raw contours can be tested too.
  for (int i = 1; i < cont->nrec; i++) {
    const mat_cont_struc &e = cont[i];
    if (e.flags.type == MAT_REC_SEG) {
      double y0 = e.ys, y1 = e.ye;
      // The half-open comparison counts a vertex shared by an upper and a lower edge once, and it
      // drops horizontal edges, which also keeps the division below from dividing by zero.
      if ((y0 > y) != (y1 > y)) {
        double t = (y - y0) / (y1 - y0);
        double xx = e.xs + t * (e.xe - e.xs);
        if (xx > x) crossings++;
      }
    } else if (e.flags.type == MAT_REC_CURVE) {
      // chord crossing plus the circle's crossings in the bulge
      double r = std::hypot(static_cast<double>(e.xs) - e.xc, static_cast<double>(e.ys) - e.yc);
      double dy = y - e.yc;
      if (std::fabs(dy) >= r) continue;
      double dx = std::sqrt(r * r - dy * dy);
      double sw = edge_sweep(e);
      double a0 = std::atan2(static_cast<double>(e.ys) - e.yc, static_cast<double>(e.xs) - e.xc);
      // The ray's line meets the full circle at xc - dx and xc + dx. A meeting point counts when
      // it lies right of x and its angle falls within the sweep. For the upper half circle of
      // radius 10 about the origin and the point (0, 5), the one at x = 8.66 lies 30 degrees into
      // the 180 degree sweep and counts; the one at -8.66 lies behind the point.
      for (int s = -1; s <= 1; s += 2) {
        double px = e.xc + s * dx;
        if (px <= x) continue;
        double a = std::atan2(dy, s * dx);
        double t = sw > 0 ? a - a0 : a0 - a;
        while (t < 0) t += 2 * M_PI;
        while (t >= 2 * M_PI) t -= 2 * M_PI;
        // The start of the arc is included and its end is not, so a point where one arc ends and
        // the next begins is not counted by both.
        if (t < std::fabs(sw)) crossings++;
      }
    }
  }
  *inside = crossings & 1;
  return MAT_OK;
}

int mat__cont_trans(mat_cont_struc *cont, const mat_trans_struc *t) {
  GEN_CHECK(is_cont(cont) || is_poly(cont), MAT_ERR_INTERNAL);
  GEN_CHECK(GEN_PTR_OK(t), MAT_ERR_INTERNAL);
  // A mirror reverses the running direction, and so does a negative scale on one axis; together
  // they cancel. A scale of 0 is read as 1 in this test, so a transform with unset scales does not
  // count as mirrored.
  bool flip = t->mirror != 0;
  double sx = t->xscale == 0 ? 1 : t->xscale, sy = t->yscale == 0 ? 1 : t->yscale;
  if (sx * sy < 0) flip = !flip;
  for (int i = 1; i < cont->nrec; i++) {
    mat_cont_struc &e = cont[i];
    // Polygon flags flip along with the geometry, so islands keep their dir in step with the way
    // their edges now run.
    if (e.flags.type == MAT_REC_POLY) { if (flip) e.flags.dir = !e.flags.dir; continue; }
    mat__trans_local2world(&e.xs, &e.ys, t);
    mat__trans_local2world(&e.xe, &e.ye, t);
    if (e.flags.type == MAT_REC_CURVE) {
      mat__trans_local2world(&e.xc, &e.yc, t);
      if (flip) e.flags.dir = !e.flags.dir;
    }
  }
  // The loop starts after the first record, so the header of a polygon passed on its own is
  // handled here. A contour header has no direction to flip.
  if (is_poly(cont) && flip) cont->flags.dir = !cont->flags.dir;
  return MAT_OK;
}

int mat__cont_scale(mat_cont_struc *cont, double xc, double yc, double sx, double sy) {
  GEN_CHECK(is_cont(cont) || is_poly(cont), MAT_ERR_INTERNAL);
  // Each point is rounded by itself. The end of an edge and the start of the next are equal
  // integers and give equal results, so closed polygons stay closed.
  auto sc = [&](int &x, int &y) {
    x = round_half_away(xc + (x - xc) * sx);
    y = round_half_away(yc + (y - yc) * sy);
  };
  // Two negative factors amount to a half turn and keep the direction; one negative factor
  // mirrors.
  bool flip = sx * sy < 0;
  for (int i = 1; i < cont->nrec; i++) {
    mat_cont_struc &e = cont[i];
    if (e.flags.type == MAT_REC_POLY) { if (flip) e.flags.dir = !e.flags.dir; continue; }
    sc(e.xs, e.ys);
    sc(e.xe, e.ye);
    if (e.flags.type == MAT_REC_CURVE) { sc(e.xc, e.yc); if (flip) e.flags.dir = !e.flags.dir; }
  }
  if (is_poly(cont) && flip) cont->flags.dir = !cont->flags.dir;
  return MAT_OK;
}

int mat__cont_rotate_fi(mat_cont_struc *cont, double degrees) {
  mat_trans_struc t{};
  // counter-clockwise geometric turn = clockwise turn by -degrees
  mat__trans_set_angle(&t, -degrees);
  return mat__cont_trans(cont, &t);
}

}

namespace matx {
// Builds an island from a ring of points given in either direction. The last point joins back to
// the first, so the first need not be repeated. The caller owns the new contour; on failure *cont
// is null.
int points_to_cont(const mat_point_struc *pts, int n, mat_cont_struc **cont) {
  *cont = nullptr;
  if (n < 3) return MAT_ERR_GEOM;
  mat_cont_struc *p = nullptr;
  if (int s = mat__poly_create_fn(n + 1, &p, __FILE__, __LINE__)) return s;
  for (int i = 0; i < n; i++) {
    const mat_point_struc &a = pts[i];
    const mat_point_struc &b = pts[(i + 1) % n];
    // Repeated points would give edges without length. This also absorbs a ring whose last point
    // repeats the first.
    if (a.x == b.x && a.y == b.y) continue;
    mat_cont_struc e{};
    e.flags.type = MAT_REC_SEG;
    e.xs = a.x; e.ys = a.y; e.xe = b.x; e.ye = b.y;
    p[p->nrec++] = e;
  }
  // Fewer than three real edges besides the header cannot enclose anything.
  if (p->nrec < 4) { mat__poly_free(p); return MAT_ERR_GEOM; }
  p->flags.dir = poly_area(p) < 0 ? 1 : 0;
  if (!p->flags.dir) mat__poly_change_dir(p);   // a lone outline is an island
  mat_cont_struc *c = new_cont(p->nrec);
  if (!c) { mat__poly_free(p); return MAT_ERR_MEM; }
  // The contour receives a copy, so the working polygon is freed whether or not the append
  // succeeds.
  int s = append_poly(&c, p, MAT_CONT_INH);
  mat__poly_free(p);
  if (s) { mat__cont_free(c); return s; }
  *cont = c;
  return MAT_OK;
}
} // namespace matx
