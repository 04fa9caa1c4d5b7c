// Transforms of points and boxes: local to world and back, composition,
// inverse, angles, rotation conventions and limits helpers. Shapes and
// contours are transformed in mat_shape.cpp and mat_cont.cpp.
#include <algorithm>
#include <cmath>

#include "gen/gen.h"
#include "mat/mat_int.h"

using matx::round_half_away;

namespace {
// Carries points and boxes through placement transforms, and builds, combines and inverts such
// transforms. A forward mapping subtracts the datum, then scales, mirrors, turns and adds the
// target; the way back undoes these steps in reverse order. Unscaled quarter turns run in whole
// numbers, while other angles and scales go through doubles and are rounded at the end.
// Composition and inversion work out a new angle and pass odd ones through the angle setter, which
// turns near multiples of 90 degrees back into quarter turns. A stored scale of 0 reads as 1
// throughout.
double sx_of(const mat_trans_struc *t) { return t->xscale == 0 ? 1.0 : t->xscale; }
double sy_of(const mat_trans_struc *t) { return t->yscale == 0 ? 1.0 : t->yscale; }
bool scaled(const mat_trans_struc *t) { return sx_of(t) != 1.0 || sy_of(t) != 1.0; }

// Turn (dx, dy) clockwise by t's rotation.
void turn(double &dx, double &dy, const mat_trans_struc *t) {
  double x = dx, y = dy;
  // Quarter turn 1 takes (1, 0) to (0, -1). A rot outside 0..3 falls to the default branch and
  // uses the angle, which at pi/2 gives the same result.
  switch (t->rot) {
  case 0: return;
  case 1: dx = y; dy = -x; return;
  case 2: dx = -x; dy = -y; return;
  case 3: dx = -y; dy = x; return;
  default: {
    double c = std::cos(t->angle), s = std::sin(t->angle);
    dx = x * c + y * s;
    dy = -x * s + y * c;
  }
  }
}
void turn_back(double &dx, double &dy, const mat_trans_struc *t) {
  mat_trans_struc r = *t;
  // The inverse of a quarter turn is its complement to 4: 1 becomes 3, and the final % 4 brings 0
  // back from 4 to 0.
  if (r.rot >= 0) r.rot = (4 - r.rot) % 4; else r.angle = -r.angle;
  turn(dx, dy, &r);
}
// Exact integer turn for quarter turns (no rounding drift on large values).
void turn_int(long long &dx, long long &dy, int rot) {
  long long x = dx, y = dy;
  switch (rot) {
  case 1: dx = y; dy = -x; break;
  case 2: dx = -x; dy = -y; break;
  case 3: dx = -y; dy = x; break;
  default: break;
  }
}
double total_angle(const mat_trans_struc *t) {
  return t->rot >= 0 ? t->rot * M_PI / 2 : t->angle;
}
void set_total_angle(mat_trans_struc *t, double rad) {
  // Going through degrees lets the setter snap the sum: pi/4 plus pi/4 is stored as rot 1, not as
  // an angle.
  double deg = rad * 180.0 / M_PI;
  mat__trans_set_angle(t, deg);
}
} // namespace

extern "C" {

int mat__trans_local2world(int *x, int *y, const mat_trans_struc *t) {
  GEN_CHECK(GEN_PTR_OK(x) && GEN_PTR_OK(y) && GEN_PTR_OK(t), MAT_ERR_INTERNAL);
  if (t->rot >= 0 && t->rot <= 3 && !scaled(t)) {
    // Widened before subtracting, since the difference of two ints can exceed the int range.
    long long dx = static_cast<long long>(*x) - t->datum_x, dy = static_cast<long long>(*y) - t->datum_y;
    if (t->mirror) dx = -dx;
    turn_int(dx, dy, t->rot);
    *x = static_cast<int>(t->target_x + dx);
    *y = static_cast<int>(t->target_y + dy);
    return MAT_OK;
  }
  double dx = *x, dy = *y;
  mat__trans_local2world_d(&dx, &dy, t);
  *x = round_half_away(dx);
  *y = round_half_away(dy);
  return MAT_OK;
}

int mat__trans_local2world_p(mat_point_struc *p, const mat_trans_struc *t) {
  // Checked here because the member addresses are taken before the callee can test anything; t is
  // left to the callee.
  GEN_CHECK(GEN_PTR_OK(p), MAT_ERR_INTERNAL);
  return mat__trans_local2world(&p->x, &p->y, t);
}

int mat__trans_local2world_d(double *x, double *y, const mat_trans_struc *t) {
  GEN_CHECK(GEN_PTR_OK(x) && GEN_PTR_OK(y) && GEN_PTR_OK(t), MAT_ERR_INTERNAL);
  // Scale comes before mirror and turn, so xscale and yscale act along the local axes, not the
  // world ones.
  double dx = (*x - t->datum_x) * sx_of(t), dy = (*y - t->datum_y) * sy_of(t);
  if (t->mirror) dx = -dx;
  turn(dx, dy, t);
  *x = t->target_x + dx;
  *y = t->target_y + dy;
  return MAT_OK;
}

int mat__trans_world2local_p(mat_point_struc *p, const mat_trans_struc *t) {
  GEN_CHECK(GEN_PTR_OK(p) && GEN_PTR_OK(t), MAT_ERR_INTERNAL);
  double dx = p->x - static_cast<double>(t->target_x), dy = p->y - static_cast<double>(t->target_y);
  // Undoes the forward steps last to first: turn, mirror, scale, and then the datum is added back.
  turn_back(dx, dy, t);
  if (t->mirror) dx = -dx;
  // The divisor cannot be 0, because sx_of and sy_of replace a zero scale by 1.
  dx /= sx_of(t);
  dy /= sy_of(t);
  p->x = round_half_away(t->datum_x + dx);
  p->y = round_half_away(t->datum_y + dy);
  return MAT_OK;
}

int mat__trans_add(const mat_trans_struc *a, const mat_trans_struc *b, mat_trans_struc *out) {
  GEN_CHECK(GEN_PTR_OK(a) && GEN_PTR_OK(b) && GEN_PTR_OK(out), MAT_ERR_INTERNAL);
  // Built aside and copied out last, so out may be the same record as a or b.
  mat_trans_struc r{};
  r.datum_x = a->datum_x;
  r.datum_y = a->datum_y;
  int tx = a->target_x, ty = a->target_y;   // a maps its datum onto its target
  // The combined transform keeps a's datum, so its target is wherever b sends a's target, rounded
  // to whole units.
  mat__trans_local2world(&tx, &ty, b);
  r.target_x = tx;
  r.target_y = ty;
  r.mirror = (a->mirror ? 1 : 0) ^ (b->mirror ? 1 : 0);
  // linear part: Rb Mb Ra Ma = R(b -+ a) M^(ma^mb)
  if (a->rot >= 0 && b->rot >= 0) {
    int ra = a->rot % 4;
    // A mirror in b reverses the sense of a's turn. With a at 1 and a mirrored b at 2, (4 - 1) + 2
    // = 5 gives rot 1; the outer % 4 also absorbs the 4 that comes from ra = 0.
    r.rot = ((b->mirror ? (4 - ra) : ra) + b->rot) % 4;
  } else {
    double an = total_angle(a), bn = total_angle(b);
    set_total_angle(&r, b->mirror ? bn - an : bn + an);
  }
  double sa = sx_of(a), sb = sx_of(b), ta = sy_of(a), tb = sy_of(b);
  if (sa != 1 || sb != 1 || ta != 1 || tb != 1) {
    r.xscale = sa * sb;
    r.yscale = ta * tb;
  }
  *out = r;
  return MAT_OK;
}

int mat__trans_reverse(const mat_trans_struc *t, mat_trans_struc *out) {
  GEN_CHECK(GEN_PTR_OK(t) && GEN_PTR_OK(out), MAT_ERR_INTERNAL);
  // p = datum + S^-1 M R^-1 (w - target): datum and target swap, the turn is
  // undone first, then the mirror: R^-1 then M equals M then R (for mirror).
  mat_trans_struc r{};
  r.datum_x = t->target_x;
  r.datum_y = t->target_y;
  r.target_x = t->datum_x;
  r.target_y = t->datum_y;
  r.mirror = t->mirror ? 1 : 0;
  if (t->rot >= 0) {
    int inv = (4 - t->rot % 4) % 4;
    // A plain rot 1 inverts to 3, but a mirrored rot 1 has inv = 3 and ends at 1 again: it is its
    // own inverse turn.
    r.rot = t->mirror ? (4 - inv) % 4 : inv;   // M R^-1 = R M
  } else {
    // As with quarter turns, a mirrored transform keeps its angle and a plain one negates it.
    double an = t->angle;
    set_total_angle(&r, t->mirror ? an : -an);
  }
  if (scaled(t)) {
    r.xscale = 1.0 / sx_of(t);
    r.yscale = 1.0 / sy_of(t);
  }
  *out = r;
  return MAT_OK;
}

int mat__trans_set_angle(mat_trans_struc *t, double degrees) {
  GEN_CHECK(GEN_PTR_OK(t), MAT_ERR_INTERNAL);
  double a = mat__trans_mod_rot(degrees);
  // Nearest quarter turn. An angle a hair below 360 gives k = 4, which the % 4 below stores as rot
  // 0.
  double k = std::floor(a / 90.0 + 0.5);
  if (std::fabs(a - k * 90.0) < 1e-9) {
    t->rot = static_cast<int>(k) % 4;
    t->angle = 0;
  } else {
    t->rot = -1;
    t->angle = a * M_PI / 180.0;
  }
  return MAT_OK;
}

int mat__trans_set_angle2(mat_trans_struc *t, double degrees, int mirror) {
  // When the angle cannot be set, this returns early and the mirror flag is not touched.
  GEN_TRY(mat__trans_set_angle(t, degrees));
  t->mirror = mirror ? 1 : 0;
  return MAT_OK;
}

double mat__trans_get_angle(const mat_trans_struc *t) {
  // The return value is an angle, not a status, so a null transform reads as 0 degrees.
  if (!t) return 0;
  if (t->rot >= 0) return (t->rot % 4) * 90.0;
  return mat__trans_mod_rot(t->angle * 180.0 / M_PI);
}

double mat__trans_mod_rot(double degrees) {
  if (!std::isfinite(degrees)) return 0;
  // fmod keeps the sign of its input, so -90 stays -90 here and becomes 270 on the next line.
  double a = std::fmod(degrees, 360.0);
  if (a < 0) a += 360.0;
  // A tiny negative input can reach 360 after the addition; snapping it to 0 keeps the result in 0
  // <= a < 360.
  if (a >= 360.0 - 1e-12) a = 0;
  return a;
}

double mat__trans_rev_rot(double degrees) { return mat__trans_mod_rot(360.0 - degrees); }

// Returns the quarter turn 0..3 of the angle relative to the reference, or -1 when it is off axis:
// 450 against 0 gives 1, 45 gives -1. A reference of -1 counts as 0.
int mat__trans_angle_axis(double degrees, double reference) {
  if (reference == -1.0) reference = 0;
  double a = mat__trans_mod_rot(degrees - reference);
  double k = std::floor(a / 90.0 + 0.5);
  if (std::fabs(a - k * 90.0) <= 1e-6) return static_cast<int>(k) % 4;
  return -1;
}

int mat__trans_limits_local2world(mat_limits_struc *box, const mat_trans_struc *t) {
  GEN_CHECK(GEN_PTR_OK(box) && GEN_PTR_OK(t), MAT_ERR_INTERNAL);
  // An empty box holds marker values, not corners, and must stay recognisable, so it passes
  // through unmapped.
  if (box->xmin == MAT_LIMITS_EMPTY) return MAT_OK;
  if (t->rot >= 0 && t->rot <= 3 && !scaled(t)) {
    // A quarter turn and a mirror map the box onto a box and its opposite
    // corners onto opposite corners: two of them are enough.
    int x0 = box->xmin, y0 = box->ymin, x1 = box->xmax, y1 = box->ymax;
    mat__trans_local2world(&x0, &y0, t);
    mat__trans_local2world(&x1, &y1, t);
    *box = {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    return MAT_OK;
  }
  // At other angles any of the four corners can end up outermost, so all are mapped and the
  // extremes taken.
  int xs[4] = {box->xmin, box->xmin, box->xmax, box->xmax};
  int ys[4] = {box->ymin, box->ymax, box->ymin, box->ymax};
  // The corners are whole numbers: their box needs no rounding.
  for (int i = 0; i < 4; i++) mat__trans_local2world(&xs[i], &ys[i], t);
  *box = {std::min({xs[0], xs[1], xs[2], xs[3]}), std::min({ys[0], ys[1], ys[2], ys[3]}),
          std::max({xs[0], xs[1], xs[2], xs[3]}), std::max({ys[0], ys[1], ys[2], ys[3]})};
  return MAT_OK;
}

int mat__trans_expand_limits(mat_limits_struc *box, const mat_limits_struc *other) {
  GEN_CHECK(GEN_PTR_OK(box) && GEN_PTR_OK(other), MAT_ERR_INTERNAL);
  if (other->xmin == MAT_LIMITS_EMPTY) return MAT_OK;
  // An empty box takes over the other one whole; an empty other has already returned without
  // effect.
  if (box->xmin == MAT_LIMITS_EMPTY) { *box = *other; return MAT_OK; }
  if (other->xmin < box->xmin) box->xmin = other->xmin;
  if (other->ymin < box->ymin) box->ymin = other->ymin;
  if (other->xmax > box->xmax) box->xmax = other->xmax;
  if (other->ymax > box->ymax) box->ymax = other->ymax;
  return MAT_OK;
}

int mat__trans_expand_limits_d(mat_limits_struc *box, int d) {
  GEN_CHECK(GEN_PTR_OK(box), MAT_ERR_INTERNAL);
  // Shifting the sides of an empty box would destroy the xmin marker by which emptiness is
  // recognised.
  if (box->xmin == MAT_LIMITS_EMPTY) return MAT_OK;
  box->xmin -= d;
  box->ymin -= d;
  box->xmax += d;
  box->ymax += d;
  return MAT_OK;
}

int mat__trans_dcurve_limits(const mat_dcurve_struc *arc, double radius, mat_dlimits_struc *box) {
  GEN_CHECK(GEN_PTR_OK(arc) && GEN_PTR_OK(box), MAT_ERR_INTERNAL);
  (void)radius;   // the radius follows from the centre and the start
  matx::arc_box(arc->xs, arc->ys, arc->xe, arc->ye, arc->xc, arc->yc, arc->cw, box);
  return MAT_OK;
}
}
