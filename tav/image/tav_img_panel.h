// Panel geometry of the "Image" archive writer: the panel offset that keeps
// every written coordinate of a panel positive, the panel's size and the
// step-and-repeat rows seen through a nested placement. Writing the
// panel header and its layers is the panel writer's (these are its record
// pieces: pads, panel symbol numbers, the "extra" file); nothing here opens files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct dml_feat_struc;
#include "mat/mat_types.h"
#include "image/tav_img_codec.h"
#include "image/tav_img.h"

// The panel offset (image units, each 0 or negative) of a panel box:
// xmin and ymin when below 0; both 0 when no_offset is set.
void img_panel_offset(const mat_limits_struc &box, bool no_offset, int32_t *x, int32_t *y);

// The panel size (image units): the profile's width and height when it
// has an area (profile not null), else the box's xmax and ymax less the
// offset. IMG_ERR_INTERNAL for a size of IMG_COORD_WRITE_MAX + 1 or more.
int img_panel_size(const mat_limits_struc *profile, const mat_limits_struc &box, int32_t off_x, int32_t off_y,
                   int32_t *sizex, int32_t *sizey);

// One step-and-repeat row: the placed step, the first copy's datum (x, y),
// the steps between copies, the numbers of copies, quarter turns, mirror.
struct img_sr_row {
  int step = -1;
  int x = 0, y = 0, dx = 0, dy = 0;
  int nx = 1, ny = 1;
  int rot = 0, mirror = 0;
};
// The row placed by t (quarter turns t.rot, mirror t.mirror): the first
// copy moved to the corner that the turn brings to the front, the point
// mapped, counts and steps exchanged by an odd turn, the rotation added
// (kept modulo 4) and the mirror flipped.
int img_sr_row_to_panel(img_sr_row *row, const mat_trans_struc &t);

// The edit record of a pad on a panel layer (image units less the panel
// offset, each within 0 .. IMG_COORD_WRITE_MAX): a round up to 199 mils or
// a square up to 2000 mils is a zero-length vector (type 3) of aperture
// value aper_value; a larger round or square, or a special symbol, the
// placement (type 5) of panel symbol sym_num at the pad's place, turned and
// mirrored as the pad (a special symbol whose limits are not centred on its
// origin still needs its centre added by the caller). The record is
// appended to out. IMG_ERR_RANGE for a
// point outside the panel's range.
int img_panel_pad_record(const dml_feat_struc &f, uint16_t aper_value, int sym_num, int32_t off_x, int32_t off_y,
                         std::vector<uint8_t> *out);

// Panel symbol numbers of one layer: every id record of a panel symbol
// (kind IMG_ID_PANEL_SYM) that the layer uses (real_sym_num not -1) gets
// 0, 1, 2, ... in id-list order; the others keep -1.
void img_number_panel_symbols(std::vector<img_id_data_struc> &ids);
// The "extra" file of a layer: one 20-byte entry per numbered panel symbol
// in id-list order, named by its entry in the panel symbol list (names,
// indexed by the record's aperture value field). Nothing for an empty list.
// IMG_ERR_INTERNAL for an index outside the list.
int img_extra_file_bytes(const std::vector<img_id_data_struc> &ids, const std::vector<std::string> &names,
                         std::vector<uint8_t> *out);
