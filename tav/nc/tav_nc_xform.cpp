// Transforms, positions and pattern repeats of the NC line-form readers: the
// placement transform with its effect on compensation side and arc
// direction, resolving programmed positions, the last-radius rule, and the
// pattern store with its replay. Where the readers differ, their profile says.
#include <cmath>

#include "gen/gen.h"
#include "nc/tav_nc_engine.h"

namespace {

// Turns programmed coordinates into placed ones and replays stored command ranges as repeated
// patterns. A reader resolves a position against the modal state, then sends it through the
// placement; compensation side and arc direction flip when mirrors and swap add up to an odd
// number of reflections, as two cancel out. Pattern levels form a stack in the reader state, and
// the replay composes a shifted placement per pass before running the commands again.
bool odd_reflections(const tav_nc_xform_struc &x) { return ((x.swap != 0) != (x.mirror_y != 0)) != (x.mirror_x != 0); }

} // namespace

int nc_xform_pos(const tav_nc_state_struc &s, const tav_nc_xform_struc *xform, tav_nc_pos_struc *pos) {
  GEN_CHECK(GEN_PTR_OK(xform) && GEN_PTR_OK(pos), s.prof->st_internal);
  double x = pos->x, y = pos->y;
  // The order matters: mirror, swap, shift, then rotation. With mirror_x, swap and dx 10, (3, 1)
  // becomes (-3, 1), (1, -3) and (11, -3).
  if (xform->mirror_x) x = -x;
  if (xform->mirror_y) y = -y;
  if (xform->swap) std::swap(x, y);
  x += xform->dx;
  y += xform->dy;
  if (s.prof->rotation && !(s.rot_cos == 1.0 || s.rot_sin == 0.0)) {
    double rx = s.rot_sin * y + s.rot_cos * x;
    double ry = s.rot_cos * y - s.rot_sin * x;
    x = rx;
    y = ry;
  }
  pos->x = x;
  pos->y = y;
  return 0;
}

int nc_xform_compose(const tav_nc_state_struc &s, const tav_nc_xform_struc *x1, const tav_nc_xform_struc *x2,
                     tav_nc_xform_struc *out) {
  GEN_CHECK(GEN_PTR_OK(x1) && GEN_PTR_OK(x2) && GEN_PTR_OK(out), s.prof->st_internal);
  // Built in a local so that out may be the same object as x1 or x2.
  tav_nc_xform_struc r;
  r.mirror_x = static_cast<unsigned char>((x1->mirror_x != 0) != (x2->mirror_x != 0));
  r.mirror_y = static_cast<unsigned char>((x1->mirror_y != 0) != (x2->mirror_y != 0));
  r.swap = static_cast<unsigned char>((x1->swap != 0) != (x2->swap != 0));
  tav_nc_pos_struc off{x2->dx, x2->dy};
  GEN_TRY(nc_xform_pos(s, x1, &off));
  r.dx = off.x;
  r.dy = off.y;
  *out = r;
  return 0;
}

int nc_xform_comp(const tav_nc_state_struc &s, const tav_nc_xform_struc *xform, int *comp) {
  GEN_CHECK(GEN_PTR_OK(xform) && GEN_PTR_OK(comp), s.prof->st_internal);
  if (*comp != COMP_NONE && odd_reflections(*xform)) *comp = *comp == COMP_RIGHT ? COMP_LEFT : COMP_RIGHT;
  return 0;
}

int nc_xform_dir(const tav_nc_state_struc &s, const tav_nc_xform_struc *xform, int *dir) {
  GEN_CHECK(GEN_PTR_OK(xform) && GEN_PTR_OK(dir), s.prof->st_internal);
  if (odd_reflections(*xform)) *dir = *dir == 1 ? 0 : 1;
  return 0;
}

int nc_update_pos(tav_nc_state_struc &s, tav_nc_pos_struc *pos) {
  GEN_CHECK(GEN_PTR_OK(pos), s.prof->st_internal);
  // Incremental input adds an omitted axis as zero, absolute input keeps the old value. From (5,
  // 5), X2 alone gives (7, 5) or (2, 5).
  if (s.axy.coord == 1) {
    s.pos.x += nc_undef(pos->x) ? 0.0 : pos->x;
    s.pos.y += nc_undef(pos->y) ? 0.0 : pos->y;
  } else {
    if (!nc_undef(pos->x)) s.pos.x = pos->x;
    if (!nc_undef(pos->y)) s.pos.y = pos->y;
  }
  *pos = s.pos;
  return 0;
}

int nc_get_radius(tav_nc_state_struc &s, double *r) {
  GEN_CHECK(GEN_PTR_OK(r), s.prof->st_internal);
  // A reference, so that a given radius is stored in, and an omitted one read from, the field the
  // profile selects.
  double &memory = s.prof->own_last_radius ? s.last_radius : s.radius;
  if (!nc_undef(*r)) memory = *r;
  else *r = memory;
  return 0;
}

int nc_radius(tav_nc_state_struc &s, double *r) {
  GEN_TRY(nc_get_radius(s, r));
  // Still undefined here means that no radius was given or remembered.
  if (nc_undef(*r) || !(*r > 0.0) || !std::isfinite(*r)) return s.prof->st_state;
  return 0;
}

int nc_patt_push(tav_nc_state_struc &s) {
  if (s.patt.num >= s.patt.capacity) {
    void *p = s.patt.entry;
    if (gen__mem_grow(&p, &s.patt.capacity, sizeof(tav_nc_patt_struc), s.patt.num + 1, 1000, 1000) != 0)
      return gen__log_internal("((ullong)(_new_buf) > 1000)", __FILE__, __LINE__, s.prof->st_internal);
    // Growing may move the array, so pointers into it don't outlive a push.
    s.patt.entry = static_cast<tav_nc_patt_struc *>(p);
  }
  s.patt.entry[s.patt.num++] = {s.cmd.pc, 0.0, 0.0};
  if (s.prof->patt_pushed) GEN_TRY(s.prof->patt_pushed(s));
  return 0;
}

int nc_patt_pop(tav_nc_state_struc &s) {
  if (s.patt.num < 1) return gen__log_status_check(s.prof->st_internal, __FILE__, __LINE__);
  // The memory stays allocated for later pushes.
  s.patt.num--;
  return 0;
}

int nc_patt_free(tav_nc_state_struc &s) {
  if (s.patt.entry) GEN_FREE(s.patt.entry);
  s.patt = {0, 0, nullptr};
  if (s.prof->patt_free_resets_repeat) s.repeat_xform = nc_identity();
  return 0;
}

int nc_flush_repeat(tav_nc_state_struc &s) {
  const tav_nc_profile_struc &p = *s.prof;
  if (s.patt.num < 1) return p.st_pattern;
  int kept_pc = s.cmd.pc;
  GEN_CHECK(s.bp_line != (-0x7fffffff), p.st_internal);
  int level = s.patt.num - 1;
  int first = s.patt.entry[level].first;
  // Copied out because the replayed commands may push levels and move the array.
  double lx = s.patt.entry[level].dx, ly = s.patt.entry[level].dy;
  int count = s.r_line == s.repeat_line ? s.r_count : 1;
  if (p.repeat_count_reduced) {
    bool repeat_follows = kept_pc < s.cmd.num && (s.cmd.cmd[kept_pc].name == p.cmd_repeat_offset ||
                                                  s.cmd.cmd[kept_pc].name == p.cmd_repeat);
    // With a count of 3 and no repeat command at pc, two passes run; a count of 1 runs none.
    if (!repeat_follows) count--;
  }
  tav_nc_xform_struc kept = s.xform;
  double sx = s.repeat_xform.dx, sy = s.repeat_xform.dy;
  if (p.repeat_debug) p.repeat_debug(s, true);
  int st = 0;
  for (int i = 1; i <= count && !st && !s.stopped; i++) {
    // Computed from the saved step, not accumulated: step 10 and level offset 5 give 15, 25, 35.
    s.repeat_xform.dx = i * sx + lx;
    s.repeat_xform.dy = i * sy + ly;
    st = nc_xform_compose(s, &kept, &s.repeat_xform, &s.xform);
    if (st) break;
    // Set again for each pass, since running the commands moves pc.
    s.cmd.pc = s.bp_line;
    st = nc_exec_loop(s, first);
  }
  // The level is checked again because the replay may have popped it.
  if (!st && p.level_offset_carried && level < s.patt.num) {
    s.patt.entry[level].dx = s.repeat_xform.dx;
    s.patt.entry[level].dy = s.repeat_xform.dy;
  }
  if (p.repeat_debug) p.repeat_debug(s, false);
  // Reached after a failed pass too, so the caller gets its placement and pc back either way.
  s.xform = kept;
  s.cmd.pc = kept_pc;
  return st;
}
