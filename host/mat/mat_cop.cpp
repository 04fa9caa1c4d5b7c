// Boolean operations on contours through Clipper: union, subtraction,
// intersection, xor, island/hole nesting, offsets and self-intersection
// repair. Arcs are flattened for Clipper and restored on every result polygon
// that an operation left untouched. Simple outlines are nested without the
// union, into the records it would give. Records are in mat_cont.cpp.
#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "gen/gen.h"
#include "mat/mat_int.h"

using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

namespace {
double g_tol = 254;   // arc chord tolerance, database units

// Points of one polygon with arcs replaced by chords within g_tol.
void flatten_poly(const mat_cont_struc *p, Path &out, double tol) {
  out.clear();
  for (int i = 1; i < p->nrec; i++) {
    const mat_cont_struc &e = p[i];
    out.push_back(IntPoint(e.xs, e.ys));
    if (e.flags.type != MAT_REC_CURVE) continue;
    double r = std::hypot(static_cast<double>(e.xs) - e.xc, static_cast<double>(e.ys) - e.yc);
    double sw = matx::edge_sweep(e);
    int n = 1;
    if (r > tol) {
      double step = 2 * std::acos(1 - tol / r);
      n = static_cast<int>(std::ceil(std::fabs(sw) / step));
    } else {
      n = 4;
    }
    if (n < 2) n = 2;
    if (std::fabs(sw) > M_PI && n < 8) n = 8;
    if (n > 100000) n = 100000;
    double a0 = std::atan2(static_cast<double>(e.ys) - e.yc, static_cast<double>(e.xs) - e.xc);
    for (int k = 1; k < n; k++) {
      double a = a0 + sw * k / n;
      out.push_back(IntPoint(static_cast<cInt>(std::llround(e.xc + r * std::cos(a))),
                             static_cast<cInt>(std::llround(e.yc + r * std::sin(a)))));
    }
  }
  // drop repeated points
  size_t w = 0;
  for (size_t r = 0; r < out.size(); r++)
    if (w == 0 || out[w - 1] != out[r]) out[w++] = out[r];
  out.resize(w);
  while (out.size() > 1 && out.front() == out.back()) out.pop_back();
}

struct orig_poly {
  const mat_cont_struc *poly;   // records of the polygon (inside some contour)
  Path pts;
  cInt xmin, ymin, xmax, ymax;
};

void box_of(const Path &p, cInt &x0, cInt &y0, cInt &x1, cInt &y1) {
  x0 = y0 = INT64_MAX;
  x1 = y1 = INT64_MIN;
  for (const auto &q : p) {
    x0 = std::min(x0, q.X); y0 = std::min(y0, q.Y);
    x1 = std::max(x1, q.X); y1 = std::max(y1, q.Y);
  }
}

struct key_hash {
  size_t operator()(const std::array<cInt, 4> &k) const {
    size_t h = 1469598103934665603ull;
    for (cInt v : k) h = (h ^ static_cast<size_t>(v)) * 1099511628211ull;
    return h;
  }
};

// The polygons of the operands, to restore arcs of untouched polygons.
struct restorer {
  std::vector<orig_poly> polys;
  std::unordered_map<std::array<cInt, 4>, std::vector<int>, key_hash> by_box;
  void add(const mat_cont_struc *poly, const Path &pts) {
    bool has_curve = false;
    for (int i = 1; i < poly->nrec; i++)
      if (poly[i].flags.type == MAT_REC_CURVE) { has_curve = true; break; }
    if (!has_curve || pts.size() < 3) return;
    orig_poly o{poly, pts, 0, 0, 0, 0};
    box_of(pts, o.xmin, o.ymin, o.xmax, o.ymax);
    by_box[{o.xmin, o.ymin, o.xmax, o.ymax}].push_back(static_cast<int>(polys.size()));
    polys.push_back(std::move(o));
  }
  // The original polygon that an output path reproduces, or null.
  const mat_cont_struc *find(const Path &out) const {
    if (by_box.empty()) return nullptr;
    cInt x0, y0, x1, y1;
    box_of(out, x0, y0, x1, y1);
    auto it = by_box.find({x0, y0, x1, y1});
    if (it == by_box.end()) return nullptr;
    for (int idx : it->second) {
      const orig_poly &o = polys[idx];
      if (out.size() > o.pts.size()) continue;
      // every output point must be a vertex of the original, and the areas equal
      std::vector<IntPoint> sorted(o.pts);
      auto lt = [](const IntPoint &a, const IntPoint &b) { return a.X < b.X || (a.X == b.X && a.Y < b.Y); };
      std::sort(sorted.begin(), sorted.end(), lt);
      bool all = true;
      for (const auto &q : out)
        if (!std::binary_search(sorted.begin(), sorted.end(), q, lt)) { all = false; break; }
      if (!all) continue;
      double a1 = std::fabs(ClipperLib::Area(out)), a2 = std::fabs(ClipperLib::Area(o.pts));
      if (std::fabs(a1 - a2) <= 1e-9 * std::max(a1, a2) + 1.0) return o.poly;
    }
    return nullptr;
  }
};

// Paths of a contour, one per polygon of at least three points. With orient,
// islands (as flagged) run clockwise and holes counter-clockwise, so that
// islands wind -1 and holes +1.
void cont_paths(const mat_cont_struc *c, Paths &out, restorer *rs, double tol, bool orient = false) {
  for (int i = 1; i < c->nrec; i += c[i].nrec > 0 ? c[i].nrec : 1) {
    if (c[i].flags.type != MAT_REC_POLY || c[i].nrec < 2) continue;
    Path p;
    flatten_poly(c + i, p, tol);
    if (p.size() < 3) continue;
    if (rs) rs->add(c + i, p);
    if (orient) {
      bool ccw = ClipperLib::Orientation(p);
      if ((c[i].flags.dir != 0) == ccw) ClipperLib::ReversePath(p);
    }
    out.push_back(std::move(p));
  }
}

// One polygon of the result as records: the restored original (re-oriented)
// or the path's straight edges.
int add_result_poly(mat_cont_struc **cont, const Path &p, bool island, const restorer &rs) {
  if (const mat_cont_struc *orig = rs.find(p)) {
    mat_cont_struc *copy = nullptr;
    if (int s = mat__cont_dup_fn(orig, &copy, __FILE__, __LINE__)) return s;
    copy->flags.type = MAT_REC_POLY;
    bool is_island = matx::poly_area(copy) < 0;
    if (is_island != island) mat__poly_change_dir(copy);
    copy->flags.dir = island ? 1 : 0;
    int s = mat__cont_add_phys_poly(cont, copy);
    mat__cont_free(copy);
    return s;
  }
  // An offset can push points past what a record holds: no wrapped coordinates.
  for (const IntPoint &q : p)
    if (q.X > INT32_MAX || q.X < INT32_MIN || q.Y > INT32_MAX || q.Y < INT32_MIN) return MAT_ERR_GEOM;
  int n = static_cast<int>(p.size());
  mat_cont_struc *poly = nullptr;
  if (int s = mat__poly_create_fn(n + 1, &poly, __FILE__, __LINE__)) return s;
  // islands clockwise: Clipper gives outers counter-clockwise, so walk backwards when needed
  bool ccw = ClipperLib::Orientation(p);
  bool reverse = island ? ccw : !ccw;
  for (int k = 0; k < n; k++) {
    int a = reverse ? n - 1 - k : k;
    int b = reverse ? (n - 2 - k + n) % n : (k + 1) % n;
    mat_cont_struc e{};
    e.flags.type = MAT_REC_SEG;
    e.xs = static_cast<int>(p[a].X); e.ys = static_cast<int>(p[a].Y);
    e.xe = static_cast<int>(p[b].X); e.ye = static_cast<int>(p[b].Y);
    poly[poly->nrec++] = e;
  }
  poly->flags.dir = island ? 1 : 0;
  int s = mat__cont_add_phys_poly(cont, poly);
  mat__poly_free(poly);
  return s;
}

int add_node(mat_cont_struc **cont, const ClipperLib::PolyNode *node, const restorer &rs) {
  // node is an outer: the island, then its holes, then the islands inside those holes
  if (int s = add_result_poly(cont, node->Contour, true, rs)) return s;
  for (const auto *h : node->Childs)
    if (int s = add_result_poly(cont, h->Contour, false, rs)) return s;
  for (const auto *h : node->Childs)
    for (const auto *inner : h->Childs)
      if (int s = add_node(cont, inner, rs)) return s;
  return MAT_OK;
}

int tree_to_cont(const ClipperLib::PolyTree &tree, const restorer &rs, mat_cont_struc **out) {
  *out = nullptr;
  mat_cont_struc *c = matx::new_cont(16);
  if (!c) return MAT_ERR_MEM;
  for (const auto *n : tree.Childs)
    if (int s = add_node(&c, n, rs)) { mat__cont_free(c); return s; }
  c->flags.kind = c->nrec > 1 ? MAT_CONT_INH : MAT_CONT_EMPTY;
  *out = c;
  return MAT_OK;
}

// Normalised paths of one operand: clean, oriented (outer counter-clockwise in
// Clipper's sense), ready for non-zero operations.
int operand_paths(const mat_shape_struc &s, Paths &out, restorer &rs) {
  mat_cont_struc *tmp = nullptr;
  const mat_cont_struc *c = nullptr;
  if (s.type == MAT_SHAPE_CONT) {
    c = s.cont.cont;
  } else if (s.type != MAT_SHAPE_NONE) {
    if (int st = mat__cont_shape(&s, &tmp)) return st;
    c = tmp;
  }
  if (!c) return MAT_OK;
  if (!matx::is_cont(c)) { mat__cont_free(tmp); return MAT_ERR_INTERNAL; }
  Paths ps;
  bool inh = c->flags.kind == MAT_CONT_INH;
  cont_paths(c, ps, &rs, g_tol, inh);
  ClipperLib::PolyFillType fill = inh ? ClipperLib::pftNegative : ClipperLib::pftEvenOdd;
  mat__cont_free(tmp);
  if (ps.size() == 1 && fill == ClipperLib::pftNegative) {
    // a lone island: no self-union needed unless it crosses itself
    ClipperLib::ReversePath(ps[0]);   // counter-clockwise: +1
    out.push_back(std::move(ps[0]));
    return MAT_OK;
  }
  ClipperLib::Clipper cl;
  cl.AddPaths(ps, ClipperLib::ptSubject, true);
  Paths res;
  if (!cl.Execute(ClipperLib::ctUnion, res, fill, fill)) return MAT_ERR_GEOM;
  for (auto &p : res) out.push_back(std::move(p));
  return MAT_OK;
}

ClipperLib::ClipType clip_type(short op) {
  switch (op) {
  case MAT_COP_AND: return ClipperLib::ctIntersection;
  case MAT_COP_SUB: return ClipperLib::ctDifference;
  case MAT_COP_XOR: return ClipperLib::ctXor;
  default: return ClipperLib::ctUnion;
  }
}

// Nesting by containment of flattened polygons: parent index (-1 for top)
// of each polygon of a contour, and the polygon headers' positions.
void nesting(const mat_cont_struc *c, std::vector<int> &pos, std::vector<int> &parent) {
  pos.clear();
  parent.clear();
  std::vector<Path> paths;
  for (int i = 1; i < c->nrec; i += c[i].nrec > 0 ? c[i].nrec : 1) {
    if (c[i].flags.type != MAT_REC_POLY) continue;
    pos.push_back(i);
    Path p;
    flatten_poly(c + i, p, g_tol);
    paths.push_back(std::move(p));
  }
  size_t n = pos.size();
  std::vector<double> area(n);
  for (size_t i = 0; i < n; i++) area[i] = std::fabs(ClipperLib::Area(paths[i]));
  parent.assign(n, -1);
  for (size_t i = 0; i < n; i++) {
    if (paths[i].empty()) continue;
    // a point of polygon i: the midpoint of its first edge, to avoid shared vertices
    IntPoint pt = paths[i][0];
    if (paths[i].size() > 1)
      pt = IntPoint((paths[i][0].X + paths[i][1].X) / 2, (paths[i][0].Y + paths[i][1].Y) / 2);
    double best = -1;
    for (size_t j = 0; j < n; j++) {
      if (j == i || area[j] <= area[i] || paths[j].size() < 3) continue;
      if (ClipperLib::PointInPolygon(pt, paths[j]) != 0 && (best < 0 || area[j] < best)) {
        best = area[j];
        parent[i] = static_cast<int>(j);
      }
    }
  }
}

int depth_of(const std::vector<int> &parent, int i) {
  int d = 0;
  while (parent[i] >= 0 && d < 10000) { i = parent[i]; d++; }
  return d;
}
// Outlines that are already simple skip the boolean pass: polygons whose
// edges neither cross nor touch give, under the even-odd union, the same
// polygons without their straight-through vertices, each ending at its
// lowest vertex (the rightmost of a lowest horizontal edge), in an order
// the sweep fixes. The direct road builds exactly those paths; anything it
// cannot vouch for (spikes, islands inside holes, more vertices than the
// pairwise checks are worth, or than the budget of the sweep allows, lowest
// points in more than one place, equal heights where the sweep's order is
// not known) goes through the union. A lone outline of many edges (a pour
// with cut-ins) takes the direct road as long as its sweep stays in budget:
// the union's cost grows far faster with its local extremes.
bool g_simple_inh = true;
unsigned long g_simple_inh_count = 0;
constexpr size_t simple_max_pts = 128;        // vertices of several loops (nested pairwise)
constexpr size_t simple_max_single = size_t{1} << 24;   // vertices of a lone loop (its checks stay within n log n)

using wide = __int128;

// Twice the signed area of the triangle a b c, exact.
wide turn(const IntPoint &a, const IntPoint &b, const IntPoint &c) {
  return static_cast<wide>(b.X - a.X) * (c.Y - b.Y) - static_cast<wide>(b.Y - a.Y) * (c.X - b.X);
}

bool within(const IntPoint &p, const IntPoint &a, const IntPoint &b) {
  return std::min(a.X, b.X) <= p.X && p.X <= std::max(a.X, b.X) && std::min(a.Y, b.Y) <= p.Y &&
         p.Y <= std::max(a.Y, b.Y);
}

// Whether segments a-b and c-d share any point.
bool segs_meet(const IntPoint &a, const IntPoint &b, const IntPoint &c, const IntPoint &d) {
  wide d1 = turn(a, b, c), d2 = turn(a, b, d), d3 = turn(c, d, a), d4 = turn(c, d, b);
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
  return (d1 == 0 && within(c, a, b)) || (d2 == 0 && within(d, a, b)) || (d3 == 0 && within(a, c, d)) ||
         (d4 == 0 && within(b, c, d));
}

// Loops of the direct road: the vertices of loop l are pt[first[l]] ..
// pt[first[l + 1] - 1]. The buffers are kept from one contour to the next.
struct simple_rings {
  std::vector<IntPoint> pt;
  std::vector<unsigned> loop;   // loop of each vertex
  std::vector<size_t> first;
  size_t n = 0, nloops = 0;
  size_t next(size_t i) const {
    size_t l = loop[i];
    return i + 1 < first[l + 1] ? i + 1 : first[l];
  }
  size_t prev(size_t i) const {
    size_t l = loop[i];
    return i > first[l] ? i - 1 : first[l + 1] - 1;
  }
};

struct simple_at { double x; size_t vertex; };   // vertex n: the edge passes between its ends

struct simple_key { cInt key; unsigned edge; };

struct simple_scratch {
  simple_rings q;
  std::vector<simple_key> by_x;
  std::vector<unsigned> order, active;
  std::vector<cInt> hi, ys, top;
  std::vector<simple_at> row;
  std::vector<size_t> low;
  std::vector<int> parent;
};


// Whether a vertex precedes another in the order of the sweep below: by
// height, then from left to right.
bool sweep_before(const IntPoint &a, const IntPoint &b) { return a.Y < b.Y || (a.Y == b.Y && a.X < b.X); }

// The sweep's view of the loops' edges: edge i runs from lo[i] to hi[i],
// its ends in sweep order.
struct sweep_edges {
  const simple_rings &q;
  std::vector<IntPoint> lo, hi;
  explicit sweep_edges(const simple_rings &r) : q(r), lo(r.n), hi(r.n) {
    for (size_t i = 0; i < r.n; i++) {
      const IntPoint &a = r.pt[i], &b = r.pt[r.next(i)];
      bool up = sweep_before(a, b);
      lo[i] = up ? a : b;
      hi[i] = up ? b : a;
    }
  }
  // Whether edge a lies left of edge b where the sweep meets both: the
  // edge that starts later is placed by its start against the other, or,
  // from a common start, by its other end.
  bool left_of(unsigned a, unsigned b) const {
    if (sweep_before(lo[a], lo[b])) {
      wide t = turn(lo[a], hi[a], lo[b]);
      return (t != 0 ? t : turn(lo[a], hi[a], hi[b])) < 0;
    }
    wide t = turn(lo[b], hi[b], lo[a]);
    return (t != 0 ? t : turn(lo[b], hi[b], hi[a])) > 0;
  }
  bool meet(unsigned a, unsigned b) const {
    if (q.next(a) == b || q.next(b) == a) return false;   // neighbours meet at their common vertex only
    return segs_meet(lo[a], hi[a], lo[b], hi[b]);
  }
  // Whether two edges that leave one vertex keep their order where the
  // union places them at height y: it takes an edge's x there as its lower
  // end's x plus a rounded floating offset, so the two can swap only when
  // they lie closer than that offset's floating error (two roundings of a
  // double, under 3e-16 of it; 1e-12 of the edges' widths is taken);
  // rounding alone never swaps them.
  bool ordered_at(unsigned a, unsigned b, cInt y) const {
    wide da = hi[a].Y - lo[a].Y, db = hi[b].Y - lo[b].Y;
    wide xa = static_cast<wide>(lo[a].X) * da + static_cast<wide>(hi[a].X - lo[a].X) * (y - lo[a].Y);
    wide xb = static_cast<wide>(lo[b].X) * db + static_cast<wide>(hi[b].X - lo[b].X) * (y - lo[b].Y);
    wide gap = xa * db - xb * da;
    long double g = std::fabs(static_cast<long double>(gap) / (static_cast<long double>(da) * static_cast<long double>(db)));
    long double reach = std::fabs(static_cast<long double>(hi[a].X - lo[a].X)) +
                        std::fabs(static_cast<long double>(hi[b].X - lo[b].X)) + 1;
    return g > reach * 1e-12L;
  }
  // Whether edge e passes height y between its ends at more than a unit
  // from x.
  bool clear_of(unsigned e, cInt y, cInt x) const {
    wide den = hi[e].Y - lo[e].Y;
    wide at = static_cast<wide>(lo[e].X) * den + static_cast<wide>(hi[e].X - lo[e].X) * (y - lo[e].Y);
    wide gap = at - static_cast<wide>(x) * den;
    return gap > den || gap < -den;
  }
};

// Whether the loops (no repeated or straight-through vertices) are simple
// and apart, and whether the union's sweep sees them as drawn: edges that
// are not neighbours in one loop share no point, and at the height of each
// vertex no other vertex and no edge passing that height lies within a unit
// of it (the union places edges on vertex heights rounded to the unit, so
// closer ones may merge; two edges passing a height are closest where one
// of them ends, so vertices suffice). One sweep over the vertices by height
// keeps the edges it crosses in left-to-right order; a meeting shows up
// between edges that become neighbours in that order.
bool rings_sweep_clear(simple_scratch &w) {
  const simple_rings &q = w.q;
  size_t m = q.n;
  w.order.resize(m);
  unsigned *ev = w.order.data();
  for (size_t i = 0; i < m; i++) ev[i] = static_cast<unsigned>(i);
  std::sort(ev, ev + m, [&](unsigned a, unsigned b) { return sweep_before(q.pt[a], q.pt[b]); });
  const cInt reach = cInt{1} << 40;   // products of the exact tests stay within 128 bits
  for (size_t i = 0; i < m; i++)
    if (q.pt[i].X > reach || q.pt[i].X < -reach || q.pt[i].Y > reach || q.pt[i].Y < -reach) return false;
  for (size_t k = 1; k < m; k++) {
    const IntPoint &a = q.pt[ev[k - 1]], &b = q.pt[ev[k]];
    if (a.Y == b.Y && b.X - a.X <= 1) return false;
  }
  sweep_edges se(q);
  auto cmp = [&se](unsigned a, unsigned b) { return se.left_of(a, b); };
  using active_set = std::set<unsigned, decltype(cmp)>;
  active_set act(cmp);
  std::vector<active_set::iterator> at(m, act.end());
  auto spans = [&](unsigned e, cInt y) { return se.lo[e].Y < y && y < se.hi[e].Y; };
  // the edges next to vertex v (past its own) on either side: one passing
  // its height must be clear of it; one ending at that height ends at a
  // vertex between, whose own check covers what lies beyond
  auto clear_around = [&](active_set::iterator it, unsigned v) {
    const IntPoint &p = q.pt[v];
    auto own = [&](unsigned e) { return e == v || e == q.prev(v); };
    auto l = it;
    while (l != act.begin() && own(*l)) --l;
    if (!own(*l) && spans(*l, p.Y) && !se.clear_of(*l, p.Y, p.X)) return false;
    auto r = it;
    while (r != act.end() && own(*r)) ++r;
    return r == act.end() || !spans(*r, p.Y) || se.clear_of(*r, p.Y, p.X);
  };
  for (size_t k = 0; k < m; k++) {
    unsigned v = ev[k];
    const IntPoint &p = q.pt[v];
    unsigned edges[2] = {static_cast<unsigned>(q.prev(v)), v};
    bool checked = false;
    for (unsigned e : edges) {
      if (se.hi[e] != p) continue;
      if (!checked && !clear_around(at[e], v)) return false;
      checked = true;
      auto nx = act.erase(at[e]);
      at[e] = act.end();
      if (nx != act.begin() && nx != act.end() && se.meet(*std::prev(nx), *nx)) return false;
    }
    for (unsigned e : edges) {
      if (se.lo[e] != p) continue;
      auto [it, fresh] = act.insert(e);
      if (!fresh) return false;   // overlaps an edge from a common start
      at[e] = it;
      if (it != act.begin() && se.meet(*std::prev(it), e)) return false;
      if (std::next(it) != act.end() && se.meet(e, *std::next(it))) return false;
      if (!checked && !clear_around(it, v)) return false;
      checked = true;
    }
  }
  // the two edges of a vertex where the outline turns back in height open
  // from no gap: at the next height they must lie far enough apart that the
  // union cannot swap them
  w.ys.resize(m);
  cInt *ys = w.ys.data();
  for (size_t i = 0; i < m; i++) ys[i] = q.pt[i].Y;
  std::sort(ys, ys + m);
  cInt *ye = std::unique(ys, ys + m);
  for (size_t v = 0; v < m; v++) {
    unsigned a = static_cast<unsigned>(q.prev(v)), b = static_cast<unsigned>(v);
    const IntPoint &p = q.pt[v];
    cInt y;
    if (se.lo[a] == p && se.lo[b] == p) {
      const cInt *up = std::upper_bound(ys, ye, p.Y);
      if (up == ye || *up > std::min(se.hi[a].Y, se.hi[b].Y)) continue;
      y = *up;
    } else if (se.hi[a] == p && se.hi[b] == p) {
      const cInt *down = std::lower_bound(ys, ye, p.Y);
      if (down == ys || *(down - 1) < std::max(se.lo[a].Y, se.lo[b].Y)) continue;
      y = *(down - 1);
    } else {
      continue;
    }
    if (se.lo[a].Y == se.hi[a].Y || se.lo[b].Y == se.hi[b].Y) continue;   // a horizontal edge leaves at its own height
    if (!se.ordered_at(a, b, y)) return false;
  }
  return true;
}

// Whether p (on no edge of loop l) lies inside loop l, exactly.
bool inside_loop(const simple_rings &q, size_t l, const IntPoint &p) {
  bool in = false;
  for (size_t i = q.first[l]; i < q.first[l + 1]; i++) {
    const IntPoint &a = q.pt[i], &b = q.pt[q.next(i)];
    if ((a.Y > p.Y) == (b.Y > p.Y)) continue;
    // the edge crosses the height of p: is the crossing right of p?
    wide t = turn(a, b, p);
    if ((b.Y > a.Y) ? t > 0 : t < 0) in = !in;
  }
  return in;
}

// The vertex at which the union ends the path of loop l (simple, apart from
// the others, no straight-through vertices). The union sweeps from the
// highest points down; at the lowest height it joins the loop's open
// pieces at each lowest place, the last join closing it: first at the
// lowest vertices that stand alone, from left to right, then along the
// lowest horizontal edges, from right to left (it stacks them as it meets
// them from left to right). The joined pieces keep the sense of the first
// piece, opened at the loop's highest point, and in that sense the point
// of the closing join comes last: a lone vertex, or a horizontal edge's
// right end, which the union reaches from its left end. So the path ends
// at the right end of the leftmost lowest horizontal edge, or, without
// one, at the rightmost lowest vertex.
size_t path_end(const simple_rings &q, size_t l) {
  size_t lw = q.first[l];
  for (size_t i = q.first[l]; i < q.first[l + 1]; i++)
    if (q.pt[i].Y < q.pt[lw].Y) lw = i;
  const cInt y = q.pt[lw].Y;
  size_t alone = q.n, flat = q.n;   // rightmost lone lowest vertex; left end of the leftmost lowest edge
  for (size_t i = q.first[l]; i < q.first[l + 1]; i++) {
    const IntPoint &v = q.pt[i];
    if (v.Y != y) continue;
    bool edge = q.pt[q.prev(i)].Y == y || q.pt[q.next(i)].Y == y;
    size_t &pick = edge ? flat : alone;
    if (pick == q.n || (edge ? v.X < q.pt[pick].X : v.X > q.pt[pick].X)) pick = i;
  }
  if (flat == q.n) return alone;
  return q.pt[q.prev(flat)].Y == y ? q.prev(flat) : q.next(flat);   // its right end
}

// One polygon of the union's result: its path and whether it is an island.
struct simple_poly {
  Path path;
  bool island;
};

// The union's result for flattened loops, when the loops are simple, apart
// from each other, nested at most one deep (islands and their holes), and
// no two islands, nor two holes of one island, reach equally high: the
// union takes islands, and the holes of each island, in order of their
// highest points from the top down. Each path runs as the union gives it
// (islands counter-clockwise, holes clockwise), ending where path_end says.
bool simple_result(const Paths &in, std::vector<simple_poly> &out) {
  size_t total = 0;
  for (const Path &p : in) total += p.size();
  if (in.empty() || total > (in.size() == 1 ? simple_max_single : simple_max_pts)) return false;
  thread_local simple_scratch w;
  simple_rings &q = w.q;
  q.n = q.nloops = 0;
  q.pt.resize(total);
  q.loop.resize(total);
  q.first.resize(in.size() + 1);
  w.low.resize(in.size());
  w.top.resize(in.size());
  w.parent.resize(in.size());
  size_t *low = w.low.data();
  cInt *top = w.top.data();
  for (const Path &p : in) {
    size_t n = p.size(), l = q.nloops;
    if (n < 3) return false;
    q.first[l] = q.n;
    for (size_t i = 0; i < n; i++) {
      const IntPoint &a = p[(i + n - 1) % n], &b = p[i], &c = p[(i + 1) % n];
      if (a == b || b == c) return false;
      if (turn(a, b, c) != 0) {
        q.loop[q.n] = static_cast<unsigned>(l);
        q.pt[q.n++] = b;
        continue;
      }
      // a vertex on the line of its neighbours: dropped when the outline
      // runs straight through it; a spike that turns back goes to the union
      if (static_cast<wide>(b.X - a.X) * (c.X - b.X) + static_cast<wide>(b.Y - a.Y) * (c.Y - b.Y) <= 0) return false;
    }
    if (q.n - q.first[l] < 3) return false;
    q.first[l + 1] = q.n;
    q.nloops++;
    low[l] = path_end(q, l);
    cInt hy = q.pt[q.first[l]].Y;
    for (size_t i = q.first[l]; i < q.n; i++) hy = std::max(hy, q.pt[i].Y);
    top[l] = hy;
  }
  if (!rings_sweep_clear(w)) return false;
  // nesting: a loop inside another is a hole of it; islands in holes go to the union
  size_t k = q.nloops;
  int *parent = w.parent.data();
  for (size_t l = 0; l < k; l++) {
    parent[l] = -1;
    for (size_t o = 0; o < k; o++) {
      if (o == l || !inside_loop(q, o, q.pt[q.first[l]])) continue;
      if (parent[l] >= 0) return false;
      parent[l] = static_cast<int>(o);
    }
  }
  for (size_t l = 0; l < k; l++)
    if (parent[l] >= 0 && parent[parent[l]] >= 0) return false;
  w.order.resize(k);
  unsigned *order = w.order.data();
  for (size_t l = 0; l < k; l++) order[l] = static_cast<unsigned>(l);
  std::sort(order, order + k, [&](unsigned a, unsigned b) { return top[a] > top[b]; });
  for (size_t i = 0; i < k; i++)   // equal heights among islands, or among the holes of one island
    for (size_t j = i + 1; j < k && top[order[j]] == top[order[i]]; j++)
      if (parent[order[j]] == parent[order[i]]) return false;
  out.clear();
  auto emit = [&](size_t l, bool island) {
    size_t f = q.first[l], m = q.first[l + 1] - f, lw = low[l] - f;
    const IntPoint *v = q.pt.data() + f;
    // the turn at the end, a lowest vertex whose neighbours lie at its
    // height or above, gives the sense; the union decides by the area,
    // which must agree
    bool ccw = turn(v[(lw + m - 1) % m], v[lw], v[(lw + 1) % m]) > 0;
    simple_poly sp{Path(v, v + m), island};
    if (ccw != (ClipperLib::Area(sp.path) > 0)) return false;
    bool forward = ccw == island;
    for (size_t j = 1; j <= m; j++) sp.path[j - 1] = v[forward ? (lw + j) % m : (lw + m - j) % m];
    out.push_back(std::move(sp));
    return true;
  };
  for (size_t i = 0; i < k; i++) {
    size_t l = order[i];
    if (parent[l] >= 0) continue;
    if (!emit(l, true)) return false;
    for (size_t j = 0; j < k; j++)
      if (parent[order[j]] == static_cast<int>(l) && !emit(order[j], false)) return false;
  }
  return true;
}

// Unites paths into one contour of islands with holes as the result shape;
// an empty union leaves the result untouched.
int union_to_result(const Paths &paths, const restorer &rs, mat_shape_struc *result) {
  ClipperLib::Clipper cl;
  cl.AddPaths(paths, ClipperLib::ptSubject, true);
  ClipperLib::PolyTree tree;
  if (!cl.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero)) return MAT_ERR_GEOM;
  mat_cont_struc *c = nullptr;
  if (int s = tree_to_cont(tree, rs, &c)) return s;
  if (c->nrec <= 1) { mat__cont_free(c); return MAT_OK; }
  result->type = MAT_SHAPE_CONT;
  result->cont.cont = c;
  result->cont.id = -1;
  return MAT_OK;
}
} // namespace

namespace matx {
void set_simple_inh(bool on) { g_simple_inh = on; }
unsigned long simple_inh_count() { return g_simple_inh_count; }
bool loops_clear(const std::vector<std::vector<std::array<long long, 2>>> &loops) {
  simple_scratch w;
  simple_rings &q = w.q;
  q.first.push_back(0);
  for (const auto &l : loops) {
    for (const auto &v : l) {
      q.pt.push_back(IntPoint(v[0], v[1]));
      q.loop.push_back(static_cast<unsigned>(q.nloops));
    }
    q.first.push_back(q.pt.size());
    q.nloops++;
  }
  q.n = q.pt.size();
  return rings_sweep_clear(w);
}
} // namespace matx

extern "C" {

void mat__cop_set_tolerance(double tol) {
  if (tol > 0 && std::isfinite(tol)) g_tol = tol;
}

int mat__cop_free(mat_cop_struc *ops, int n) {
  if (!ops) return MAT_OK;
  for (int i = 0; i < n; i++) mat__shape_free(&ops[i].shape);
  return MAT_OK;
}

int mat__cop_do(const mat_cop_struc *ops, int n, mat_shape_struc *result, int) {
  GEN_CHECK(GEN_PTR_OK(result), MAT_ERR_INTERNAL);
  std::memset(result, 0, sizeof *result);
  GEN_CHECK(n == 0 || GEN_PTR_OK(ops), MAT_ERR_INTERNAL);
  restorer rs;
  Paths acc;
  int i = 0;
  bool one_add = n > 0;   // only additions: one union straight into the result tree
  for (int k = 0; k < n; k++)
    if (ops[k].op != MAT_COP_ADD) one_add = false;
  if (one_add) {
    Paths all;
    for (int k = 0; k < n; k++)
      if (int s = operand_paths(ops[k].shape, all, rs)) return s;
    return union_to_result(all, rs, result);
  }
  while (i < n) {
    short op = ops[i].op;
    if (op < MAT_COP_ADD || op > MAT_COP_XOR) return MAT_ERR_ARG;
    Paths group;
    int j = i;
    while (j < n && ops[j].op == op) {
      if (int s = operand_paths(ops[j].shape, group, rs)) return s;
      j++;
    }
    if (op == MAT_COP_ADD || acc.empty()) {
      if (op == MAT_COP_ADD) {
        ClipperLib::Clipper cl;
        cl.AddPaths(acc, ClipperLib::ptSubject, true);
        cl.AddPaths(group, ClipperLib::ptSubject, true);
        Paths res;
        if (!cl.Execute(ClipperLib::ctUnion, res, ClipperLib::pftNonZero, ClipperLib::pftNonZero)) return MAT_ERR_GEOM;
        acc.swap(res);
      }
      // SUB, AND, XOR of nothing: SUB and AND give nothing, XOR the group
      else if (op == MAT_COP_XOR) {
        ClipperLib::Clipper cl;
        cl.AddPaths(group, ClipperLib::ptSubject, true);
        Paths res;
        cl.Execute(ClipperLib::ctUnion, res, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        acc.swap(res);
      }
    } else {
      ClipperLib::Clipper cl;
      cl.AddPaths(acc, ClipperLib::ptSubject, true);
      cl.AddPaths(group, ClipperLib::ptClip, true);
      Paths res;
      if (!cl.Execute(clip_type(op), res, ClipperLib::pftNonZero, ClipperLib::pftNonZero)) return MAT_ERR_GEOM;
      acc.swap(res);
    }
    i = j;
  }
  if (acc.empty()) return MAT_OK;
  return union_to_result(acc, rs, result);
}

int mat__cont_make_inh(mat_cont_struc **cont) {
  GEN_CHECK(GEN_PTR_OK(cont) && matx::is_cont(*cont), MAT_ERR_INTERNAL);
  mat_cont_struc *c = *cont;
  if (c->nrec <= 1) return MAT_OK;
  restorer rs;
  Paths ps;
  cont_paths(c, ps, &rs, g_tol);
  mat_cont_struc *out = nullptr;
  std::vector<simple_poly> direct;
  if (g_simple_inh && simple_result(ps, direct)) {
    out = matx::new_cont(16);
    if (!out) return MAT_ERR_MEM;
    for (const simple_poly &sp : direct)
      if (int s = add_result_poly(&out, sp.path, sp.island, rs)) { mat__cont_free(out); return s; }
    out->flags.kind = out->nrec > 1 ? MAT_CONT_INH : MAT_CONT_EMPTY;
    g_simple_inh_count++;
  } else {
    // The union as flat paths first: a union straight into a tree re-checks
    // the nesting of every polygon it has at each split it makes, which
    // grows with the square of the splits (a small outline of large
    // self-crossing arcs took seconds, where the flat union takes
    // milliseconds). Islands alone need no nesting; holes get theirs from a
    // union of the flat result, whose polygons no longer cross.
    ClipperLib::Clipper cl;
    cl.AddPaths(ps, ClipperLib::ptSubject, true);
    Paths flat;
    if (!cl.Execute(ClipperLib::ctUnion, flat, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd))
      return MAT_ERR_GEOM;
    flat.erase(std::remove_if(flat.begin(), flat.end(), [](const Path &p) { return p.size() < 3; }), flat.end());
    bool holes = std::any_of(flat.begin(), flat.end(), [](const Path &p) { return !ClipperLib::Orientation(p); });
    if (!holes) {
      out = matx::new_cont(16);
      if (!out) return MAT_ERR_MEM;
      for (const Path &p : flat)
        if (int s = add_result_poly(&out, p, true, rs)) { mat__cont_free(out); return s; }
      out->flags.kind = out->nrec > 1 ? MAT_CONT_INH : MAT_CONT_EMPTY;
    } else {
      ClipperLib::Clipper nest;
      nest.AddPaths(flat, ClipperLib::ptSubject, true);
      ClipperLib::PolyTree tree;
      if (!nest.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd))
        return MAT_ERR_GEOM;
      if (int s = tree_to_cont(tree, rs, &out)) return s;
    }
  }
  mat__cont_free(c);
  if (out->nrec <= 1) {   // nothing enclosed
    mat__cont_free(out);
    out = nullptr;
  }
  *cont = out;
  return MAT_OK;
}

namespace {

// The outlines of one closed edge sequence once its cut-ins are taken out:
// a straight edge that a later one retraces backwards (the zero-width cut a
// writer draws from an outline to a hole and back) is removed with its
// partner, which splits the sequence into the loops it joined. Removing a
// cut changes no area; the loops no longer touch, so nesting them needs no
// joining of common edges (whose cost grows with the square of the holes).
std::vector<std::vector<mat_shape_struc>> split_cut_ins(const mat_shape_struc *edges, int n) {
  {
    // Few edges: looking at every pair for one retraced is cheaper than the map.
    const mat_shape_struc &first = edges[0], &last = edges[n - 1];
    bool open_end = last.seg.xe != first.seg.xs || last.seg.ye != first.seg.ys;
    int m = n + (open_end ? 1 : 0);
    if (m <= 32) {
      mat_shape_struc close{};
      close.type = MAT_SHAPE_SEG;
      close.seg = {last.seg.xe, last.seg.ye, first.seg.xs, first.seg.ys, 0, 0, 0, 0};
      auto edge = [&](int k) -> const mat_shape_struc & { return k < n ? edges[k] : close; };
      bool retraced = false;
      for (int i = 0; i < m && !retraced; i++) {
        const mat_shape_struc &a = edge(i);
        if (a.type != MAT_SHAPE_SEG || (a.seg.xs == a.seg.xe && a.seg.ys == a.seg.ye)) continue;
        for (int j = i + 1; j < m; j++) {
          const mat_shape_struc &b = edge(j);
          if (b.type == MAT_SHAPE_SEG && b.seg.xs == a.seg.xe && b.seg.ys == a.seg.ye && b.seg.xe == a.seg.xs &&
              b.seg.ye == a.seg.ys) {
            retraced = true;
            break;
          }
        }
      }
      if (!retraced) return {};
    }
  }
  std::vector<mat_shape_struc> e(edges, edges + n);
  const mat_shape_struc &first = e.front(), &last = e.back();
  if (last.seg.xe != first.seg.xs || last.seg.ye != first.seg.ys) {
    mat_shape_struc close{};
    close.type = MAT_SHAPE_SEG;
    close.seg = {last.seg.xe, last.seg.ye, first.seg.xs, first.seg.ys, 0, 0, 0, 0};
    e.push_back(close);
  }
  size_t m = e.size();
  std::vector<size_t> next(m), prev(m);
  for (size_t k = 0; k < m; k++) {
    next[k] = (k + 1) % m;
    prev[k] = (k + m - 1) % m;
  }
  struct key_hash {
    size_t operator()(const std::array<int, 4> &k) const {
      uint64_t h = 1469598103934665603ull;
      for (int v : k) h = (h ^ static_cast<uint32_t>(v)) * 1099511628211ull;
      return static_cast<size_t>(h);
    }
  };
  std::unordered_map<std::array<int, 4>, std::vector<size_t>, key_hash> open;   // unmatched edges by ends
  std::vector<char> removed(m, 0);
  size_t cuts = 0;
  for (size_t k = 0; k < m; k++) {
    const auto &g = e[k].seg;
    if (e[k].type != MAT_SHAPE_SEG || (g.xs == g.xe && g.ys == g.ye)) continue;
    auto it = open.find({g.xe, g.ye, g.xs, g.ys});
    if (it != open.end() && !it->second.empty()) {
      size_t i = it->second.back(), j = k;
      it->second.pop_back();
      // Unlink both: what came before each now runs on after the other.
      size_t pi = prev[i], ni = next[i], pj = prev[j], nj = next[j];
      next[pi] = nj;
      prev[nj] = pi;
      next[pj] = ni;
      prev[ni] = pj;
      removed[i] = removed[j] = 1;
      cuts++;
    } else {
      open[{g.xs, g.ys, g.xe, g.ye}].push_back(k);
    }
  }
  std::vector<std::vector<mat_shape_struc>> loops;
  if (cuts == 0) return loops;
  std::vector<char> seen(m, 0);
  for (size_t k = 0; k < m; k++) {
    if (removed[k] || seen[k]) continue;
    std::vector<mat_shape_struc> loop;
    for (size_t q = k; !seen[q] && !removed[q]; q = next[q]) {
      seen[q] = 1;
      loop.push_back(e[q]);
    }
    if (loop.size() >= 2 || (loop.size() == 1 && loop[0].type == MAT_SHAPE_CURVE)) loops.push_back(std::move(loop));
  }
  return loops;
}

// Appends the closed outline of edges to *c as a polygon.
int add_outline(mat_cont_struc **c, const mat_shape_struc *edges, int n) {
  mat_cont_struc *poly = nullptr;
  int s = mat__poly_create_fn(n + 2, &poly, __FILE__, __LINE__);
  if (s == 0) s = mat__poly_add_mat_shapes(&poly, edges, n);
  if (s == 0) s = mat__poly_close(&poly);
  if (s == 0) s = mat__cont_add_poly(c, poly);
  if (poly) mat__poly_free(poly);
  return s;
}

} // namespace

int mat__cont_from_shapes(const mat_shape_struc *edges, int n, mat_cont_struc **cont) {
  GEN_CHECK(GEN_PTR_OK(cont), MAT_ERR_INTERNAL);
  *cont = nullptr;
  GEN_CHECK(n > 0 && GEN_PTR_OK(edges), MAT_ERR_INTERNAL);
  mat_cont_struc *c = nullptr;
  std::vector<std::vector<mat_shape_struc>> loops = split_cut_ins(edges, n);
  int s = mat__cont_create_fn(n + 4 + 2 * static_cast<int>(loops.size()), &c, __FILE__, __LINE__);
  if (loops.empty()) {
    if (s == 0) s = add_outline(&c, edges, n);
  } else {
    for (size_t k = 0; k < loops.size() && s == 0; k++)
      s = add_outline(&c, loops[k].data(), static_cast<int>(loops[k].size()));
  }
  if (s == 0) s = mat__cont_make_inh(&c);
  int kind = MAT_CONT_EMPTY;
  if (s == 0 && (!c || (mat__cont_get_type(c, &kind) == 0 && kind == MAT_CONT_EMPTY))) s = MAT_ERR_GEOM;
  if (s) {
    if (c) mat__cont_free(c);
    return s;
  }
  *cont = c;
  return MAT_OK;
}

int mat__cont_order_poly_to_cont(mat_cont_struc **polys, int n, mat_cont_struc **cont) {
  GEN_CHECK(GEN_PTR_OK(cont), MAT_ERR_INTERNAL);
  *cont = nullptr;
  GEN_CHECK(n == 0 || GEN_PTR_OK(polys), MAT_ERR_INTERNAL);
  mat_cont_struc *c = matx::new_cont(16);
  if (!c) return MAT_ERR_MEM;
  for (int i = 0; i < n; i++) {
    if (!matx::is_poly(polys[i])) continue;
    if (int s = mat__cont_add_poly(&c, polys[i])) { mat__cont_free(c); return s; }
  }
  *cont = c;
  return MAT_OK;
}

int mat__cont_get_nislands(const mat_cont_struc *cont, int *n) {
  GEN_CHECK(GEN_PTR_OK(n), MAT_ERR_INTERNAL);
  *n = 0;
  GEN_CHECK(matx::is_cont(cont), MAT_ERR_INTERNAL);
  if (cont->flags.kind == MAT_CONT_INH) {
    int holes = 0;
    return mat__cont_holes_isls(cont, &holes, n);
  }
  std::vector<int> pos, parent;
  nesting(cont, pos, parent);
  for (size_t i = 0; i < pos.size(); i++)
    if (depth_of(parent, static_cast<int>(i)) % 2 == 0) (*n)++;
  return MAT_OK;
}

int mat__cont_get_sorted_poly(const mat_cont_struc *cont, int **order, int *count) {
  GEN_CHECK(GEN_PTR_OK(order) && GEN_PTR_OK(count), MAT_ERR_INTERNAL);
  *order = nullptr;
  *count = 0;
  GEN_CHECK(matx::is_cont(cont), MAT_ERR_INTERNAL);
  std::vector<int> out;
  int npoly = 0;
  mat__cont_get_npoly(cont, &npoly);
  if (cont->flags.kind == MAT_CONT_INH) {
    for (int i = 0; i < npoly; i++) out.push_back(i);
  } else {
    std::vector<int> pos, parent;
    nesting(cont, pos, parent);
    for (size_t i = 0; i < pos.size(); i++) {
      if (depth_of(parent, static_cast<int>(i)) % 2) continue;
      out.push_back(static_cast<int>(i));
      for (size_t j = 0; j < pos.size(); j++)
        if (parent[j] == static_cast<int>(i)) out.push_back(static_cast<int>(j));
    }
  }
  if (out.empty()) return MAT_OK;
  int *o = static_cast<int *>(gen__mem_malloc(out.size() * sizeof(int), 1, __FILE__, __LINE__));
  if (!o) return MAT_ERR_MEM;
  std::memcpy(o, out.data(), out.size() * sizeof(int));
  *order = o;
  *count = static_cast<int>(out.size());
  return MAT_OK;
}

int mat__cont_get_island(const mat_cont_struc *cont, int idx, mat_cont_struc **island) {
  GEN_CHECK(GEN_PTR_OK(island), MAT_ERR_INTERNAL);
  *island = nullptr;
  GEN_CHECK(matx::is_cont(cont), MAT_ERR_INTERNAL);
  // positions of the polygons and their roles, walked once
  std::vector<int> pos, parent;
  bool inh = cont->flags.kind == MAT_CONT_INH;
  if (inh) {
    for (int i = 1; i < cont->nrec; i += cont[i].nrec > 0 ? cont[i].nrec : 1)
      if (cont[i].flags.type == MAT_REC_POLY) pos.push_back(i);
  } else {
    nesting(cont, pos, parent);
  }
  std::vector<int> members;   // the island's polygon, then its holes
  if (inh) {
    int k = -1;
    for (size_t j = 0; j < pos.size(); j++) {
      if (cont[pos[j]].flags.dir) k++;
      if (k == idx) members.push_back(static_cast<int>(j));
      else if (k > idx) break;
    }
  } else {
    int k = -1;
    for (size_t j = 0; j < pos.size() && members.empty(); j++) {
      if (depth_of(parent, static_cast<int>(j)) % 2) continue;
      if (++k != idx) continue;
      members.push_back(static_cast<int>(j));
      for (size_t h = 0; h < pos.size(); h++)
        if (parent[h] == static_cast<int>(j)) members.push_back(static_cast<int>(h));
    }
  }
  if (members.empty()) return MAT_ERR_ARG;
  int need = 1;
  for (int j : members) need += cont[pos[j]].nrec;
  mat_cont_struc *c = matx::new_cont(need);
  if (!c) return MAT_ERR_MEM;
  for (size_t m = 0; m < members.size(); m++) {
    const mat_cont_struc *p = cont + pos[members[m]];
    bool is_island = m == 0;
    mat_cont_struc *copy = nullptr;
    int st = mat__cont_dup_fn(p, &copy, __FILE__, __LINE__);
    if (!st) {
      copy->flags.type = MAT_REC_POLY;
      bool cw = inh ? (p->flags.dir != 0) : matx::poly_area(copy) < 0;
      if (cw != is_island) mat__poly_change_dir(copy);
      copy->flags.dir = is_island ? 1 : 0;
      st = mat__cont_add_phys_poly(&c, copy);
      mat__cont_free(copy);
    }
    if (st) { mat__cont_free(c); return st; }
  }
  *island = c;
  return MAT_OK;
}

int mat__cont_enlarge_2(mat_cont_struc **cont, int dx, int dy) {
  GEN_CHECK(GEN_PTR_OK(cont) && matx::is_cont(*cont), MAT_ERR_INTERNAL);
  if (dx == 0 && dy == 0) return MAT_OK;
  // The offset runs in a space scaled by dx / dy: a growth along one axis
  // only, or growth along one and shrinkage along the other, has no such
  // space (the scale would be infinite or would turn the contour over).
  if (dx == 0 || dy == 0 || (dx < 0) != (dy < 0)) return MAT_ERR_ARG;
  mat_shape_struc s{};
  s.type = MAT_SHAPE_CONT;
  s.cont.cont = *cont;
  restorer rs;
  Paths ps;
  if (int st = operand_paths(s, ps, rs)) return st;
  double d = dx;
  double ky = 1.0;
  if (dx != dy && dx != 0) ky = static_cast<double>(dx) / dy;
  if (dx == 0) { d = dy; }
  if (ky != 1.0)
    for (auto &p : ps)
      for (auto &q : p) q.Y = static_cast<cInt>(std::llround(q.Y * ky));
  double at = std::fmin(g_tol, std::fmax(std::fabs(d) * 0.002, 0.25));
  ClipperLib::ClipperOffset off(2.0, at);
  off.AddPaths(ps, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  ClipperLib::PolyTree tree;
  off.Execute(tree, d);
  if (ky != 1.0) {
    Paths flat;
    ClipperLib::PolyTreeToPaths(tree, flat);
    for (auto &p : flat)
      for (auto &q : p) q.Y = static_cast<cInt>(std::llround(q.Y / ky));
    ClipperLib::Clipper cl;
    cl.AddPaths(flat, ClipperLib::ptSubject, true);
    tree.Clear();
    cl.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  }
  restorer none;
  mat_cont_struc *out = nullptr;
  if (int st = tree_to_cont(tree, none, &out)) return st;
  mat__cont_free(*cont);
  if (out->nrec <= 1) { mat__cont_free(out); out = nullptr; }
  *cont = out;
  return MAT_OK;
}

int mat__sip_find_self_inter(const mat_cont_struc *cont, int *found) {
  GEN_CHECK(GEN_PTR_OK(found), MAT_ERR_INTERNAL);
  *found = 0;
  GEN_CHECK(matx::is_cont(cont) || matx::is_poly(cont), MAT_ERR_INTERNAL);
  // segments of all polygons; a proper crossing or a touch away from the
  // shared vertex of neighbouring edges counts
  struct seg { IntPoint a, b; int poly, idx, n; };
  std::vector<seg> segs;
  auto add_poly = [&](const mat_cont_struc *p, int pi) {
    Path pts;
    flatten_poly(p, pts, g_tol);
    int n = static_cast<int>(pts.size());
    for (int k = 0; k < n; k++) segs.push_back({pts[k], pts[(k + 1) % n], pi, k, n});
  };
  if (matx::is_poly(cont)) add_poly(cont, 0);
  else {
    int pi = 0;
    for (int i = 1; i < cont->nrec; i += cont[i].nrec > 0 ? cont[i].nrec : 1)
      if (cont[i].flags.type == MAT_REC_POLY) add_poly(cont + i, pi++);
  }
  auto cross = [](const IntPoint &o, const IntPoint &a, const IntPoint &b) {
    return static_cast<double>(a.X - o.X) * static_cast<double>(b.Y - o.Y) -
           static_cast<double>(a.Y - o.Y) * static_cast<double>(b.X - o.X);
  };
  auto on_seg = [](const IntPoint &p, const IntPoint &a, const IntPoint &b) {
    return std::min(a.X, b.X) <= p.X && p.X <= std::max(a.X, b.X) && std::min(a.Y, b.Y) <= p.Y &&
           p.Y <= std::max(a.Y, b.Y);
  };
  // sort by xmin and sweep
  std::vector<int> order(segs.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = static_cast<int>(i);
  auto xmin = [&](int i) { return std::min(segs[i].a.X, segs[i].b.X); };
  auto xmax = [&](int i) { return std::max(segs[i].a.X, segs[i].b.X); };
  std::sort(order.begin(), order.end(), [&](int a, int b) { return xmin(a) < xmin(b); });
  for (size_t oi = 0; oi < order.size(); oi++) {
    int i = order[oi];
    for (size_t oj = oi + 1; oj < order.size() && xmin(order[oj]) <= xmax(i); oj++) {
      int j = order[oj];
      const seg &s = segs[i], &t = segs[j];
      if (std::max(s.a.Y, s.b.Y) < std::min(t.a.Y, t.b.Y) || std::max(t.a.Y, t.b.Y) < std::min(s.a.Y, s.b.Y)) continue;
      bool neighbours = s.poly == t.poly && ((s.idx + 1) % s.n == t.idx || (t.idx + 1) % t.n == s.idx);
      double d1 = cross(t.a, t.b, s.a), d2 = cross(t.a, t.b, s.b);
      double d3 = cross(s.a, s.b, t.a), d4 = cross(s.a, s.b, t.b);
      if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) {
        *found = 1;
        return MAT_OK;
      }
      if (neighbours) {
        // neighbouring edges may only share their common vertex: overlap counts
        if (d1 == 0 && d2 == 0 && d3 == 0 && d4 == 0) {
          const IntPoint &common = (s.idx + 1) % s.n == t.idx ? s.b : s.a;
          const IntPoint &far_t = common == t.a ? t.b : t.a;
          const IntPoint &far_s = common == s.a ? s.b : s.a;
          if (on_seg(far_t, s.a, s.b) || on_seg(far_s, t.a, t.b)) { *found = 1; return MAT_OK; }
        }
        continue;
      }
      // a vertex lying inside another segment counts; two vertices that meet do not
      auto inner = [&](const IntPoint &p, const IntPoint &a, const IntPoint &b) {
        return on_seg(p, a, b) && p != a && p != b;
      };
      if ((d1 == 0 && inner(s.a, t.a, t.b)) || (d2 == 0 && inner(s.b, t.a, t.b)) ||
          (d3 == 0 && inner(t.a, s.a, s.b)) || (d4 == 0 && inner(t.b, s.a, s.b))) {
        *found = 1;
        return MAT_OK;
      }
    }
  }
  return MAT_OK;
}

static int sip_repair(mat_cont_struc **cont, double snap, int *fixed) {
  GEN_CHECK(GEN_PTR_OK(cont) && GEN_PTR_OK(fixed), MAT_ERR_INTERNAL);
  *fixed = 0;
  mat_cont_struc *c = *cont;
  GEN_CHECK(matx::is_cont(c), MAT_ERR_INTERNAL);
  restorer rs;
  Paths islands, holes;
  for (int i = 1; i < c->nrec; i += c[i].nrec > 0 ? c[i].nrec : 1) {
    if (c[i].flags.type != MAT_REC_POLY) continue;
    Path p;
    flatten_poly(c + i, p, g_tol);
    rs.add(c + i, p);
    if (snap > 0) ClipperLib::CleanPolygon(p, snap);
    if (p.size() < 3) continue;
    // every lobe of a crossing polygon counts, whatever its turning sense
    Paths simple;
    ClipperLib::SimplifyPolygon(p, simple, ClipperLib::pftNonZero);
    Paths &dst = (c->flags.kind == MAT_CONT_INH && !c[i].flags.dir) ? holes : islands;
    for (auto &q : simple) {
      if (!ClipperLib::Orientation(q)) ClipperLib::ReversePath(q);
      dst.push_back(std::move(q));
    }
  }
  ClipperLib::Clipper cl;
  cl.AddPaths(islands, ClipperLib::ptSubject, true);
  cl.AddPaths(holes, ClipperLib::ptClip, true);
  ClipperLib::PolyTree tree;
  if (!cl.Execute(ClipperLib::ctDifference, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero)) return MAT_OK;
  mat_cont_struc *out = nullptr;
  if (int s = tree_to_cont(tree, rs, &out)) return s;
  if (out->nrec <= 1) { mat__cont_free(out); return MAT_OK; }
  int again = 0;
  mat__sip_find_self_inter(out, &again);
  mat__cont_free(c);
  *cont = out;
  *fixed = again ? 0 : 1;
  return MAT_OK;
}

int mat__sip_fix(mat_cont_struc **cont, int *fixed) { return sip_repair(cont, 0, fixed); }

int mat__sip_fix_tol(mat_cont_struc **cont, int tol, int *fixed) {
  return sip_repair(cont, tol > 0 ? tol : 0, fixed);
}
}
