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

// ---- the panel writer (tav_img_panel_write.cpp, tav_img_panel_layer.cpp) ------------------
struct lpd;

// The step-and-repeat rows of step in panel coordinates: the rows of every
// visited step (the panel last), each turned by the placement that carries
// it there. A row turned by an angle that is not a quarter turn is
// IMG_ERR_RANGE: the archive holds quarter turns only.
int img_get_sr_table(int step, std::vector<img_sr_row> *rows);
// The 15 blocks and the placement mode of the panel header h from the
// panel's rows; pcb_ids are the pcbs of the header in pcb-name order.
int img_fill_panel_blocks(int step, const std::vector<int> &pcb_ids, const img_arg_struc &a, img_pnl_hdr *h);
// The "panelhdr" of the panel directory pnl_path.
int img_write_panelhdr(int step, const std::string &pnl_path, img_arg_struc &a);

// One output layer of a panel as the directory pnl_path/<image name>:
// rout layers through the rout writer, others an "edit" file of vectors,
// symbol placements and texts, an "extra" file, and a "layerhdr" with the
// plot parameters when tav_img_use_plotprms is set. mode 2 for panels.
int img_translate_panel_layer(int lyr, const std::string &pnl_path, int mode, img_arg_struc &a);
int img_panel_feature_cb(dml_feat_struc *f, const mat_trans_struc *t, int lyr, void *udata);
// The panel symbols layer lyr uses, made once per export and numbered for the layer.
int img_write_panel_symbols(int lyr, img_arg_struc &a);
// A round (kind 0) or square (1) above the standard sizes as a panel symbol.
int img_create_panel_std_symbol(int size, int kind, int lyr, img_arg_struc &a);
// A special symbol as a panel symbol (kind must be 2).
int img_create_panel_symbol(int sym, int kind, img_arg_struc &a);
// The smallest x and y of the features of symbol sym (0 for a symbol without any).
int img_symbol_min_xy(int sym, int kind, img_arg_struc &a, int *x, int *y);
// The "edit" file of a panel symbol in sym_path: vectors from the lower-left
// corner of its area (the given extent with use_size); kinds 0 and 1 are
// the filled pad, kind 2 the symbol's features.
int img_write_symbol_edit(int sym, int kind, int lyr, const std::string &sym_path, const dml_feat_struc *pad,
                          img_arg_struc &a, bool use_size, int dx, int dy);
// The 164 bytes of a panel layer's "layerhdr" from plot parameters r,
// shifted by (sx, sy) database units.
void img_panel_layerhdr_fill(const lpd &r, int sx, int sy, img_panel_layerhdr *h);
