// Panel geometry of the "Image" archive writer: panel offset, panel size
// and step-and-repeat rows in panel coordinates. The panel header and the
// panel layers are written elsewhere.
#include "image/tav_img_panel.h"

#include <utility>

#include "gen/gen.h"
#include "mat/mat.h"

void img_panel_offset(const mat_limits_struc &box, bool no_offset, int32_t *x, int32_t *y) {
  *x = *y = 0;
  if (no_offset) return;
  if (box.xmin < 0) *x = img_units(box.xmin);
  if (box.ymin < 0) *y = img_units(box.ymin);
}

int img_panel_size(const mat_limits_struc *profile, const mat_limits_struc &box, int32_t off_x, int32_t off_y,
                   int32_t *sizex, int32_t *sizey) {
  int64_t sx = 0, sy = 0;
  if (profile && profile->xmin < profile->xmax && profile->ymin < profile->ymax) {
    sx = img_db_to_units(static_cast<int64_t>(profile->xmax) - profile->xmin);
    sy = img_db_to_units(static_cast<int64_t>(profile->ymax) - profile->ymin);
  } else {
    sx = img_db_to_units(box.xmax) - off_x;
    sy = img_db_to_units(box.ymax) - off_y;
  }
  IMG_CHECK(sx < IMG_COORD_WRITE_MAX + 1);
  IMG_CHECK(sy < IMG_COORD_WRITE_MAX + 1);
  *sizex = static_cast<int32_t>(sx);
  *sizey = static_cast<int32_t>(sy);
  return 0;
}

int img_sr_row_to_panel(img_sr_row *row, const mat_trans_struc &t) {
  IMG_CHECK(GEN_PTR_OK(row));
  img_sr_row &r = *row;
  int turn = ((t.rot % 4) + 4) % 4;
  if ((turn == 1 || turn == 2) && r.nx > 1) r.x += (r.nx - 1) * r.dx;
  if ((turn == 2 || turn == 3) && r.ny > 1) r.y += (r.ny - 1) * r.dy;
  GEN_TRY(mat__trans_local2world(&r.x, &r.y, &t));
  if (turn == 1 || turn == 3) {
    std::swap(r.nx, r.ny);
    std::swap(r.dx, r.dy);
  }
  // a rotation of 4 or more would be read back as another one
  r.rot = (r.rot + turn) % 4;
  r.mirror = (r.mirror ? 1 : 0) ^ (t.mirror ? 1 : 0);
  return 0;
}
