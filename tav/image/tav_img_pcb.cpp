// Image writer: a step as a PCBS object (its box, "pcbhdr", one directory per
// output layer with "layerhdr", "edit", "vector", "flash" and the aperture
// lists) and the feature callback that turns features into flash, vector and
// text records; rout layers are handed to tav_img_rout.cpp, APERTURE objects
// are made by tav_img_aper.cpp. Panels are not built here.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "dml/dml.h"
#include "dml/dml_feat.h"
#include "dml/dml_fsym.h"
#include "gen/gen.h"
#include "image/tav_img.h"
#include "image/tav_img_aper.h"
#include "image/tav_img_rout.h"
#include "mat/mat.h"
#include "tav_formats.h"
#include "tav_out_api.h"
#include "tav_writer.h"

namespace {

// Layer types that get their own treatment: a drill layer sets drill_lyr for the traversal, a rout
// layer goes to img_write_rout_edit. Other values are written as kind 1.
constexpr int kLyrDrill = 64, kLyrRout = 128;

// index counts into a.out.lyrs and is not a layer id. The box, the layerhdr limits and the feature
// traversal all take their transform from here, so the three agree on where a layer lies.
int lyr_index_placement(const img_arg_struc &a, int index, tav_out_place_struc &place, mat_trans_struc &t) {
  return tav_writer_lyr_trans(&a.out, index, &place, &t);
}

// Scaling that the writer applies itself (scale_mode not 3).
bool writer_scales(const img_arg_struc &a, const tav_out_lyr_struc &l) {
  return (l.f_trans.flags & TAV_OUT_FTRANS_SCALE) && a.out.scale_mode != 3;
}
// Scales about the anchor in f_trans and cuts the fraction off towards zero. With anchor 200 and
// factor 1.5, x = 1000 becomes 800 * 1.5 + 200 = 1400. A negative factor swaps the order of two
// points, which a caller that scales a box has to undo.
void scale_point(const tav_out_lyr_struc &l, int *x, int *y) {
  *x = static_cast<int>((*x - l.f_trans.x) * l.f_trans.x_scale + l.f_trans.x);
  *y = static_cast<int>((*y - l.f_trans.y) * l.f_trans.y_scale + l.f_trans.y);
}

// Rounds to the nearest quarter turn: 270 gives 3, while 360 and 44 both give 0. A negative angle
// gives a negative count, so the result is good for a test against 0 but not as an index.
int quarter_turns(const tav_out_ftrans_struc &f) {
  if (!(f.flags & TAV_OUT_FTRANS_ROTATE)) return 0;
  return static_cast<int>(std::lround(f.angle / 90.0)) % 4;
}

int find_layer(int step, const char *name, int *lyr) {
  int exists = 0, id = 0;
  GEN_TRY(dml__data_exists(DML_ENT_TYPE_LYR, name, step, 0, &exists, &id));
  if (!exists) {
    char step_name[DML_NAME_LEN + 1] = "";
    dml__data_id2name(step, step_name);
    gen__err_ext(IMG_ERR_INTERNAL, IMG_MSG(2601, "Layer %s does not exist in step %s"), name, step_name);
  }
  // The message above only reports the name and the step; this check is what makes the call fail.
  IMG_CHECK(exists != 0);
  int type = 0;
  dml_prop_struc p[] = {{"type", &type}};
  GEN_TRY(dml__data_getv(id, p, 1));
  IMG_CHECK(type == DML_ENT_TYPE_LYR);
  *lyr = id;
  return 0;
}

// A failed read gives 0, which kind_of_lyr_type maps to 1, the same as a layer that is neither
// drill nor rout.
int lyr_type_of(int lyr) {
  int t = 0;
  dml_prop_struc p[] = {{"lyr_type", &t}};
  return dml__data_getv(lyr, p, 1) == 0 ? t : 0;
}

int kind_of_lyr_type(int t) { return t == kLyrDrill ? 2 : t == kLyrRout ? 3 : 1; }

// A database point as an image coordinate of the layer (checked against the range).
int coord(int v, int origin, int32_t *out, const char *what) {
  // origin must already be in image units, because only v is converted here. Callers pass the
  // converted minimum of the pcb box, so a negative result means a point left of or below that
  // box. Values 0 to 511999 are accepted.
  int32_t c = img_units(v) - origin;
  if (c < 0 || c >= 512000) {
    // what is the text of the failed condition as the log shows it. *out stays untouched on this
    // path.
    gen__log_internal(what, __FILE__, __LINE__, 0);
    return IMG_ERR_RANGE;
  }
  *out = c;
  return 0;
}

} // namespace

int img_find_layer(int step, const char *name, int *lyr) { return find_layer(step, name, lyr); }

// Makes l the current layer of the job. It has to run before the layer is translated: text drawing
// needs high_lyr_id, and img_get_limits leaves the placement of the last layer it looked at in a.
void img_set_placement(img_arg_struc &a, int lyr, const tav_out_lyr_struc &l) {
  a.high_lyr_id = lyr;
  a.f_trans = l.f_trans;
  a.x_shift = l.x_shift;
  a.y_shift = l.y_shift;
  a.comp_mode = l.comp_mode;
  // With comp_mode off, a.comp keeps the values of an earlier layer, so comp_mode must be tested
  // before a.comp is read.
  if (l.comp_mode) std::copy(l.comp, l.comp + TAV_OUT_NUM_COMP, a.comp);
}

// Finds the output entry of a database layer by its name. The caller's name buffer has to hold
// DML_NAME_LEN + 1 characters, and a layer that is not in the output list is an error.
int img_layer_entry(int lyr, const img_arg_struc &a, int *lyr_type, char *name, int *index) {
  int type = 0;
  dml_prop_struc p[] = {{"type", &type}, {"lyr_type", lyr_type}, {"name", name}};
  GEN_TRY(dml__data_getv(lyr, p, 3));
  IMG_CHECK(type == DML_ENT_TYPE_LYR);
  *index = -1;
  // The loop does not stop at a match, so of two entries with the same name the later one is
  // taken.
  for (int i = 0; i < a.out.num_lyrs; i++)
    if (std::strcmp(a.out.lyrs[i].name, name) == 0) *index = i;
  IMG_CHECK(*index >= 0);
  return 0;
}

// ---- step ----------------------------------------------------------------------------------
int img_translate_step(int step, img_arg_struc &a) {
  // One layer with a placement, a writer scale or a compensation is enough to flatten the whole
  // step. The flag is stored in a.out, so it stays set for later steps translated with the same
  // argument.
  if (!a.out.flatten) {
    for (int i = 0; i < a.out.num_lyrs; i++) {
      const tav_out_lyr_struc &l = a.out.lyrs[i];
      int fl = l.f_trans.flags;
      // The rotate flag alone counts here, even with an angle of 0, whereas img_get_limits looks
      // at the actual quarter turns. A scale under scale_mode 3 does not force flattening.
      if ((fl & TAV_OUT_FTRANS_MIRROR) || ((fl & TAV_OUT_FTRANS_SCALE) && a.out.scale_mode != 3) ||
          (fl & TAV_OUT_FTRANS_ROTATE) || l.x_shift || l.y_shift || l.comp_mode) {
        a.out.flatten = 1;
        break;
      }
    }
  }
  // A step with step-and-repeat stays a panel only if nothing asked for flattening. Otherwise it
  // is written as one pcb, with break_sr set to 1.
  if (!a.out.flatten) {
    int has_sr = 0;
    GEN_TRY(img_step_has_sr(step, &has_sr));
    if (has_sr) return img_translate_panel(step, a);
  }
  return img_translate_pcb(step, 1, a);
}

// ---- box ------------------------------------------------------------------------------------
int img_get_limits(int step, int break_sr, img_arg_struc &a, mat_limits_struc *box) {
  // Collects the box of the pcb in database units: the profile where it applies, joined with the
  // placed box of each output layer. Its lower left corner becomes the origin of the coordinates
  // written for the pcb, so a box that is too small makes coord() reject features.
  IMG_CHECK(box != nullptr);
  bool placed = false;
  for (int i = 0; i < a.out.num_lyrs; i++) {
    const tav_out_lyr_struc &l = a.out.lyrs[i];
    if (l.x_shift || l.y_shift || l.comp_mode || (l.f_trans.flags & TAV_OUT_FTRANS_MIRROR) || quarter_turns(l.f_trans))
      placed = true;
  }
  dml__data_init_limits(box);
  // The profile is read in the step's own coordinates, without a layer's placement, so it is used
  // only when no layer is shifted, mirrored, turned or compensated. Scaling alone does not exclude
  // it.
  if (!placed) {
    mat_limits_struc prf;
    dml__data_init_limits(&prf);
    GEN_TRY(dml__stp_prf_limits(step, &prf));
    // A profile without width or height is ignored and the layers alone decide the box.
    if (prf.xmin < prf.xmax && prf.ymin < prf.ymax) *box = prf;
  }
  int xd = 0, yd = 0;
  dml_prop_struc p[] = {{"x_datum", &xd}, {"y_datum", &yd}};
  GEN_TRY(dml__data_getv(step, p, 2));
  int comp_max = 0;
  for (int i = 0; i < a.out.num_lyrs; i++) {
    const tav_out_lyr_struc &l = a.out.lyrs[i];
    int lyr = 0;
    GEN_TRY(find_layer(step, l.name, &lyr));
    mat_limits_struc lb;
    GEN_TRY(img_layer_box(lyr, a, &lb));
    // An empty layer counts as a single point at the step's datum, so the box still has a valid
    // position.
    if (lb.xmin == MAT_LIMITS_EMPTY) lb = {xd, yd, xd, yd};
    // set the current placement for the symbol corner
    a.f_trans = l.f_trans;
    a.comp_mode = l.comp_mode;
    std::copy(l.comp, l.comp + TAV_OUT_NUM_COMP, a.comp);
    int cx = 0, cy = 0;
    GEN_TRY(img_sym_min_corner(lyr, break_sr, a, &cx, &cy));
    // The corner is taken off in the layer's own coordinates, before the transform, and only when
    // positive, so it can widen the box but not shrink it.
    if (cx > 0) lb.xmin -= cx;
    if (cy > 0) lb.ymin -= cy;
    tav_out_place_struc place{};
    mat_trans_struc t{};
    GEN_TRY(lyr_index_placement(a, i, place, t));
    GEN_TRY(mat__trans_limits_local2world(&lb, &t));
    // The transform does not include the writer's scale, so it is applied afterwards, to the
    // placed box.
    if (writer_scales(a, l)) {
      scale_point(l, &lb.xmin, &lb.ymin);
      scale_point(l, &lb.xmax, &lb.ymax);
      // A negative factor reverses the corners: 10 to 20 with factor -1 about 0 becomes -10 to
      // -20, and the swap makes it -20 to -10 before the box is joined.
      if (lb.xmin > lb.xmax) std::swap(lb.xmin, lb.xmax);
      if (lb.ymin > lb.ymax) std::swap(lb.ymin, lb.ymax);
    }
    GEN_TRY(mat__trans_expand_limits(box, &lb));
    if (l.comp_mode) {
      // comp_max starts at 0, so negative compensations cannot shrink the box.
      for (int c : l.comp) comp_max = std::max(comp_max, c);
      box->xmin -= comp_max;
      box->ymin -= comp_max;
      box->xmax += comp_max;
      box->ymax += comp_max;
    }
  }
  // Reached with no profile and no output layers; the empty marker must not get into the header as
  // a coordinate.
  if (box->xmin == MAT_LIMITS_EMPTY) *box = {0, 0, 0, 0};
  return 0;
}

// ---- pcb header -----------------------------------------------------------------------------
namespace {
// box: the pcb box img_translate_pcb computed (the same inputs give the same box).
int img_write_pcbhdr(int step, const mat_limits_struc &box, const std::string &pcb_path, img_arg_struc &a) {
  img_pcb_hdr h{};
  char date[16] = "";
  GEN_TRY(img_get_date(date));
  std::snprintf(h.date, sizeof h.date, "%.8s", date);
  int num = -1;
  // The comment is optional: a missing attribute or an unreadable text leaves the field blank and
  // is no error. A longer text is cut at 183 characters.
  if (dml__atr_num(step, ".comment", -1, &num) == 0 && num >= 0) {
    char text[4096] = "";
    if (dml__etr_get_val_str(step, num, text) == 0) std::snprintf(h.comment, sizeof h.comment, "%.183s", text);
  }
  h.b289 = 1;
  h.origin_x = static_cast<float>(box.xmin / 10160000.0);
  h.origin_y = static_cast<float>(box.ymin / 10160000.0);
  int xd = 0, yd = 0;
  dml_prop_struc p[] = {{"x_datum", &xd}, {"y_datum", &yd}};
  GEN_TRY(dml__data_getv(step, p, 2));
  // The subtraction is done in 64 bits because the difference of two int coordinates can exceed
  // the int range. Here the difference is converted, whereas coord() subtracts two converted
  // values.
  h.x_datum = img_units(static_cast<int64_t>(xd) - box.xmin);
  h.y_datum = img_units(static_cast<int64_t>(yd) - box.ymin);
  h.dx = img_units(static_cast<int64_t>(box.xmax) - box.xmin);
  h.dy = img_units(static_cast<int64_t>(box.ymax) - box.ymin);
  // The same limit that coord() puts on single points, so a box that passes can be addressed
  // across its whole width.
  if (!(h.dx >= 0 && h.dx < 512000)) return gen__log_internal("(hdr_struc.dx) >= 0 && (hdr_struc.dx) < 512000", __FILE__, __LINE__, IMG_ERR_RANGE);
  if (!(h.dy >= 0 && h.dy < 512000)) return gen__log_internal("(hdr_struc.dy) >= 0 && (hdr_struc.dy) < 512000", __FILE__, __LINE__, IMG_ERR_RANGE);
  // The layer name counter starts again from 0, as it does in img_translate_pcb before the
  // directories are made. The names are made again here, so both loops must go through a.out.lyrs
  // in the same order for the entries to match the directories.
  a.name_ext_num[IMG_KIND_LAYER] = 0;
  // The entries are collected before the file is opened, so a missing layer or a failed encoding
  // does not leave a half-written header.
  std::vector<uint8_t> entries;
  for (int i = 0; i < a.out.num_lyrs; i++) {
    int lyr = 0;
    GEN_TRY(find_layer(step, a.out.lyrs[i].name, &lyr));
    img_pcb_layer e{};
    e.kind = static_cast<uint8_t>(kind_of_lyr_type(lyr_type_of(lyr)));
    GEN_TRY(img_make_name(a.out.lyrs[i].name, IMG_KIND_LAYER, lyr, a, e.name));
    uint8_t buf[16];
    const char *bad = nullptr;
    if (!img_encode(img_pcb_layer_rec, &e, buf, sizeof buf, IMG_MODE_RAW, &bad)) return img_internal(bad, __FILE__, __LINE__);
    entries.insert(entries.end(), buf, buf + sizeof buf);
  }
  h.num_layers = static_cast<uint16_t>(a.out.num_lyrs);
  std::string path = pcb_path + "/" + IMG_PCBHDR;
  FILE *fp = std::fopen(path.c_str(), "wb");
  if (!fp) {
    gen__log_write_severity("ERROR", IMG_MSG(3049, "unable to open file - %s"), path.c_str());
    return IMG_ERR_OPEN;
  }
  int status = img_write_pcbhdr_rec(fp, h);
  // The entries follow the header record directly. If the header failed or there are no entries,
  // nw is set to 1, so that status alone tells the result.
  size_t nw = status == 0 && !entries.empty() ? std::fwrite(entries.data(), entries.size(), 1, fp) : 1;
  // Buffered data may reach the disk only at the close, so a failed close counts as a failed
  // write. status is tested after it, so the file is closed in either case.
  if (std::fclose(fp) != 0 && status == 0) nw = 0;
  GEN_TRY(status);
  if (nw != 1) {
    gen__log_write_severity("ERROR", IMG_MSG(3073, "Unable to write to file - %s"), path.c_str());
    return img_internal("nw == 1", __FILE__, __LINE__);
  }
  return 0;
}

int img_write_pcb_layerhdr(int lyr, int index, img_arg_struc &a, const std::string &lyr_path) {
  img_lyr_hdr h{};
  h.kind = static_cast<uint8_t>(kind_of_lyr_type(lyr_type_of(lyr)));
  char date[16] = "";
  GEN_TRY(img_get_date(date));
  std::snprintf(h.date, sizeof h.date, "%.8s", date);
  mat_limits_struc box;
  GEN_TRY(img_layer_box(lyr, a, &box));
  // An empty layer keeps the four limits at 0 from the initialisation.
  if (box.xmin != MAT_LIMITS_EMPTY) {
    tav_out_place_struc place{};
    mat_trans_struc t{};
    GEN_TRY(lyr_index_placement(a, index, place, t));
    int x1 = box.xmin, y1 = box.ymin, x2 = box.xmax, y2 = box.ymax;
    mat__trans_local2world(&x1, &y1, &t);
    mat__trans_local2world(&x2, &y2, &t);
    const tav_out_lyr_struc &l = a.out.lyrs[index];
    if (writer_scales(a, l)) {
      scale_point(l, &x1, &y1);
      scale_point(l, &x2, &y2);
    }
    // Dividing by 1000 and then by 10160 is the same scale as the 10160000 used for the origin in
    // pcbhdr.
    h.limits[0] = static_cast<float>(x1 / 1000.0 / 10160.0);
    h.limits[1] = static_cast<float>(y1 / 1000.0 / 10160.0);
    h.limits[2] = static_cast<float>(x2 / 1000.0 / 10160.0);
    h.limits[3] = static_cast<float>(y2 / 1000.0 / 10160.0);
  }
  std::string path = lyr_path + "/layerhdr";
  FILE *fp = std::fopen(path.c_str(), "wb");
  if (!fp) {
    gen__log_write_severity("ERROR", IMG_MSG(5074, "unable to open file - %s"), path.c_str());
    return IMG_ERR_OPEN;
  }
  int status = img_write_layerhdr_rec(fp, h);
  if (std::fclose(fp) != 0 && status == 0) status = img_internal("nw == 1", __FILE__, __LINE__);
  return status;
}
} // namespace

// ---- pcb ------------------------------------------------------------------------------------
void img_trav_fill(const img_arg_struc &a, dml_ftravel_struc *prm) {
  // The two limits are the constants that img_pcb_feature_cb compares symbol sizes with, so the
  // traversal and the callback agree on what is too large for an aperture.
  prm->surface_fill = a.out.surface_fill;
  prm->fill_value = prm->square_fill_value = prm->round_fill_value = a.out.fill_value;
  prm->square_limit = IMG_STD_SQUARE_MAX;
  prm->round_limit = IMG_STD_ROUND_MAX;
}

void img_trav_scale(const img_arg_struc &a, const tav_out_lyr_struc &l, const tav_out_place_struc &place,
                    dml_ftravel_struc *prm) {
  // Without the flag, the scale fields keep what the caller set; img_translate_pcb_layer starts
  // them at zero.
  if (!(l.f_trans.flags & TAV_OUT_FTRANS_SCALE)) return;
  prm->scale_mode = a.out.scale_mode;
  prm->xscale = l.f_trans.x_scale;
  prm->yscale = l.f_trans.y_scale;
  prm->xanchor = place.target_x;
  prm->yanchor = place.target_y;
}

// Writes one step once. The order matters: the box must be known before the first layer, since it
// supplies the origin, and the step is entered in the id list only at the end, so a failed or
// stopped step is not taken for a finished one.
int img_translate_pcb(int step, int break_sr, img_arg_struc &a) {
  bool found = false;
  GEN_TRY(img_id_listed(a, step, IMG_ID_PCB, &found));
  if (found) return 0;
  img_id_data_struc id;
  id.entity = step;
  id.kind = IMG_ID_PCB;
  char name[DML_NAME_LEN + 1] = "";
  dml_prop_struc p[] = {{"name", name}};
  int status = dml__data_getv(step, p, 1);
  if (status) return gen__log_internal("status == 0", __FILE__, __LINE__, status);
  char image_name[IMG_NAME_MAX + 1] = "";
  GEN_TRY(img_make_name(name, IMG_KIND_PCB, step, a, image_name));
  std::string pcb_path = a.path + "/pcbs/" + image_name;
  // Mode 0 only asks whether the path exists. An existing directory is treated as a name clash,
  // not overwritten.
  if (gen__unix_access(pcb_path.c_str(), 0) == 0) {
    gen__err_ext(IMG_ERR_NAME, IMG_MSG(2623, "Name : %s"), image_name);
    return IMG_ERR_NAME;
  }
  img_debug_print(0, IMG_MSG(2627, "Creating pcb: %s\n"), image_name);
  int created = 0;
  GEN_TRY(gen__fs_create_dir(pcb_path.c_str(), 509, 0, &created));
  // Features of all output layers are read before the box is computed, because the box spans them
  // all.
  for (int i = 0; i < a.out.num_lyrs; i++) {
    int lyr = 0;
    GEN_TRY(find_layer(step, a.out.lyrs[i].name, &lyr));
    GEN_TRY(dml__f_read(lyr, 1));
  }
  mat_limits_struc box;
  GEN_TRY(img_get_limits(step, break_sr, a, &box));
  a.name_ext_num[IMG_KIND_LAYER] = 0;
  for (int i = 0; i < a.out.num_lyrs; i++) {
    const tav_out_lyr_struc &l = a.out.lyrs[i];
    int lyr = 0;
    GEN_TRY(find_layer(step, l.name, &lyr));
    // img_get_limits has changed the placement in a, so it must be set again for each layer before
    // that layer is translated.
    img_set_placement(a, lyr, l);
    GEN_TRY(img_translate_pcb_layer(lyr, pcb_path, box.xmin, box.ymin, break_sr, a));
    GEN_TRY(gen__com_progress_step("Image PCB ...", 1, &a.stop));
    // A stop request leaves the directories written so far, but no pcbhdr and no entry in the id
    // list.
    if (a.stop) return IMG_ERR_STOP;
  }
  GEN_TRY(img_write_pcbhdr(step, box, pcb_path, a));
  id.limits[0] = box.xmin, id.limits[1] = box.ymin, id.limits[2] = box.xmax, id.limits[3] = box.ymax;
  std::snprintf(id.name, sizeof id.name, "%s", image_name);
  return img_add_id_data(a, id);
}

// ---- layer ----------------------------------------------------------------------------------
int img_translate_pcb_layer(int lyr, const std::string &pcb_path, int x0, int y0, int break_sr, img_arg_struc &a) {
  // Writes the directory of one layer. During the traversal the callback sends vectors to their
  // file and text to "edit" as they come, while flashes gather in memory and are written at the
  // end. The collecting state st is new for each layer, so flash_as_vector does not carry over to
  // the next one.
  int lyr_type = 0, index = -1;
  char name[DML_NAME_LEN + 1] = "";
  GEN_TRY(img_layer_entry(lyr, a, &lyr_type, name, &index));
  char image_name[IMG_NAME_MAX + 1] = "";
  GEN_TRY(img_make_name(name, IMG_KIND_LAYER, lyr, a, image_name));
  img_debug_print(0, IMG_MSG(3127, "Creating pcb layer: %s\n"), image_name);
  GEN_TRY(dml__f_read(lyr, 1));
  std::string lyr_path = pcb_path + "/" + image_name;
  int created = 0;
  GEN_TRY(gen__fs_create_dir(lyr_path.c_str(), 509, 0, &created));
  GEN_TRY(img_write_pcb_layerhdr(lyr, index, a, lyr_path));
  // A rout layer is finished here: the aperture pass, the traversal and the flash and aperture
  // lists below do not apply to it.
  if (lyr_type == kLyrRout) return img_write_rout_edit(lyr, lyr_path, 0, 1, index, a);
  if (a.out.aper_mode != 1) GEN_TRY(img_write_layer_apers(lyr, break_sr, a));

  img_out_struc st;
  st.vectors.dir = lyr_path;
  st.img_arg = &a;
  // Converted once, because coord() expects its origin in image units.
  st.x0 = img_units(x0);
  st.y0 = img_units(y0);
  const tav_out_lyr_struc &l = a.out.lyrs[index];
  tav_out_place_struc place{};
  mat_trans_struc t{};
  GEN_TRY(lyr_index_placement(a, index, place, t));
  dml_ftravel_struc prm{};
  prm.break_sr = static_cast<unsigned char>(break_sr);
  prm.aper_mode = a.out.aper_mode ? 1 : 0;
  img_trav_scale(a, l, place, &prm);
  prm.drill_lyr = lyr_type == kLyrDrill;
  prm.trav_flag = a.out.trav_flag;
  img_trav_fill(a, &prm);
  prm.comp_mode = l.comp_mode;
  if (l.comp_mode) std::copy(l.comp, l.comp + TAV_OUT_NUM_COMP, prm.comp);
  prm.opt1 = prm.opt2 = 1;
  prm.callback = img_pcb_feature_cb;
  prm.udata = &st;
  std::string edit_path = lyr_path + "/edit";
  st.edit = std::fopen(edit_path.c_str(), "wb");
  if (!st.edit) {
    gen__log_write_severity("ERROR", IMG_MSG(3244, "unable to open file - %s"), edit_path.c_str());
    return IMG_ERR_OPEN;
  }
  int status = dml__ftravel(lyr, &prm, &t);
  // The file is closed even after a failed traversal, and the first error is the one that is kept.
  if (std::fclose(st.edit) != 0 && status == 0) status = img_internal("fclose(edit) == 0", __FILE__, __LINE__);
  st.edit = nullptr;
  GEN_TRY(status);
  GEN_TRY(img_vector_file_close(st.vectors));
  GEN_TRY(img_write_flash_file(lyr_path, st.flashes.data(), static_cast<long>(st.flashes.size())));
  // The aperture lists come last because the callback may still create apertures during the
  // traversal.
  GEN_TRY(img_write_vec_aper_file(lyr_path, a.apers.data(), static_cast<long>(a.apers.size())));
  return img_write_flash_aper_file(lyr_path, a.apers.data(), static_cast<long>(a.apers.size()));
}

// ---- features ---------------------------------------------------------------------------------
namespace {
// Only library symbols can have an active polarity. A failed lookup counts as none.
int active_polarity(const dml_feat_struc *f) {
  if (f->flags.sym_type != DML_F_SYM_LIB) return 0;
  int active = 0;
  if (dml__fsym_get_act_polarity(f->sym, &active) != 0) return 0;
  return active;
}

// The APERTURE object of a feature that the layer's aperture pass did not
// make: the pass lists one smd flag per symbol, so a feature without .smd of
// a symbol that others carry it with needs its own.
int ensure_aper(const dml_feat_struc *f, int smd, int lyr, img_arg_struc &a) {
  // In aper_mode 1 nothing is created: a standard symbol is passed over here, and a library symbol
  // must already be in the id list.
  if (f->flags.sym_type != DML_F_SYM_LIB) {
    if (a.out.aper_mode == 1) return 0;
    return img_create_std_aper(f->sym, f->flags.sym_type, lyr, smd, a);
  }
  img_id_data_struc key;
  key.entity = key.sym = f->sym;
  key.sym_type = DML_F_SYM_LIB;
  // In aper_mode 1 the search uses smd 0 whatever the feature has.
  key.smd = a.out.aper_mode == 1 ? 0 : smd;
  key.kind = IMG_ID_APER;
  key.mirror = f->flags.mirror;
  key.orient = f->flags.orient;
  GEN_TRY(img_fsym_id_data(key));
  bool found = false;
  GEN_TRY(img_find_id_data(a, &found, key, nullptr));
  if (found) return 0;
  if (a.out.aper_mode == 1) {
    char name[DML_NAME_LEN + 1] = "";
    dml__fsym_fsym2name(name, 0, DML_F_SYM_LIB, f->sym);
    gen__err_ext(IMG_ERR_INTERNAL, IMG_MSG(2700, "Image: symbol %s needs an APERTURE object, which aper_mode 1 does not write"),
                 name);
    return IMG_ERR_INTERNAL;
  }
  return img_create_special_aper(f->sym, DML_F_SYM_LIB, f->flags.mirror, f->flags.orient, smd, a);
}

// Looks up the number of an aperture by symbol, smd flag, mirror and orientation. The callback
// calls ensure_aper first, so that there is an aperture to find.
int aper_value(const dml_feat_struc *f, int smd, const img_arg_struc &a, uint16_t *value) {
  img_id_data_struc id;
  id.entity = f->sym;
  id.sym = f->sym;
  id.sym_type = f->flags.sym_type;
  id.smd = smd;
  id.kind = IMG_ID_APER;
  id.mirror = f->flags.mirror;
  id.orient = f->flags.orient;
  return img_get_aper_num(id, a, value);
}
} // namespace

int img_add_flash(const dml_feat_struc *f, int smd, img_mem_flash *out, int x0, int y0, const img_arg_struc &a) {
  IMG_CHECK(f != nullptr && out != nullptr);
  IMG_CHECK(f->flags.type == DML_F_TYPE_PAD);
  uint16_t aper = 0;
  GEN_TRY(aper_value(f, smd, a, &aper));
  // Filled in a local record and copied at the end, so a coordinate out of range leaves *out
  // unchanged.
  img_mem_flash r;
  GEN_TRY(coord(f->x, x0, &r.x, "(xc) >= 0 && (xc) < 512000"));
  GEN_TRY(coord(f->y, y0, &r.y, "(yc) >= 0 && (yc) < 512000"));
  r.kind = 1;
  r.polarity = f->flags.polarity ? 0 : 1;   // 1 positive
  r.aper = aper;
  *out = r;
  return 0;
}

namespace {
// The vector record of a line, or of a pad from its centre to its centre.
int vector_record(const dml_feat_struc *f, uint16_t aper, int x0, int y0, img_mem_vector *out) {
  img_mem_vector r;
  bool pad = f->flags.type == DML_F_TYPE_PAD;
  GEN_TRY(coord(f->xs, x0, &r.xs, "(xs) >= 0 && (xs) < 512000"));
  GEN_TRY(coord(f->ys, y0, &r.ys, "(ys) >= 0 && (ys) < 512000"));
  GEN_TRY(coord(pad ? f->x : f->xe, x0, &r.xe, "(xe) >= 0 && (xe) < 512000"));
  GEN_TRY(coord(pad ? f->y : f->ye, y0, &r.ye, "(ye) >= 0 && (ye) < 512000"));
  r.kind = 2;
  r.polarity = f->flags.polarity ? 0 : 1;
  r.aper = aper;
  *out = r;
  return 0;
}

// The chords of one arc: lines of the arc's symbol, smd flag and polarity,
// so of its aperture value, which is looked up once for all of them.
struct chord_state {
  img_out_struc *st;
  uint16_t aper;
};
// Writes the chord straight to the vector file without going through img_pcb_feature_cb. The arc
// case there has already made the aperture, and it sets flash_as_vector once after the last chord.
int chord_cb(dml_feat_struc *f, const mat_trans_struc *, int, void *udata) {
  chord_state &c = *static_cast<chord_state *>(udata);
  img_mem_vector v;
  GEN_TRY(vector_record(f, c.aper, c.st->x0, c.st->y0, &v));
  return img_vector_file_add(c.st->vectors, v);
}
} // namespace

int img_add_vector(const dml_feat_struc *f, int smd, img_mem_vector *out, int x0, int y0, const img_arg_struc &a) {
  IMG_CHECK(f != nullptr && out != nullptr);
  uint16_t aper = 0;
  GEN_TRY(aper_value(f, smd, a, &aper));
  return vector_record(f, aper, x0, y0, out);
}

// Turns one feature into records. Shapes that cannot be written directly are split by a helper,
// which calls this function again for each piece with the same udata. A non-zero return ends the
// helper's loop and is passed up.
int img_pcb_feature_cb(dml_feat_struc *f, const mat_trans_struc *, int lyr, void *udata) {
  IMG_CHECK(f != nullptr && udata != nullptr);
  img_out_struc &st = *static_cast<img_out_struc *>(udata);
  img_arg_struc &a = *st.img_arg;
  unsigned type = f->flags.type;
  bool drawn = type == DML_F_TYPE_PAD || type == DML_F_TYPE_LINE || type == DML_F_TYPE_ARC;
  // For a standard symbol, sym is the size itself, so one that converts to 0 image units is
  // dropped. For a library symbol it is an id and must not be measured.
  if (drawn && f->flags.sym_type != DML_F_SYM_LIB && img_units(f->sym) == 0) return 0;
  dml_feat_struc g = *f;   // a pad written as a vector becomes a line from its centre to its centre
  if (type == DML_F_TYPE_PAD) {
    // Flashes and vectors go to separate files, so the order between them is lost. A negative or
    // active-polarity pad after the first vector must therefore become a vector, and so must the
    // pads after it. With no vectors yet, such a pad can stay a flash.
    bool mark = f->flags.polarity || active_polarity(f);
    if (st.flash_as_vector || (mark && st.vectors.n > 0)) {
      st.flash_as_vector = 1;
      g.flags.type = DML_F_TYPE_LINE;
      // xs and ys are left alone, so they have to hold the pad's centre as well for the line to
      // have no length.
      g.xe = f->x;
      g.ye = f->y;
      type = DML_F_TYPE_LINE;
    }
  }
  // Standard symbols above the limit are filled with lines when aper_mode is set. The original f
  // is passed on, not g, so a pad is filled from its own shape even if it was just marked as a
  // vector.
  if (a.out.aper_mode && drawn &&
      ((f->flags.sym_type == DML_F_SYM_ROUND && f->sym > IMG_STD_ROUND_MAX) ||
       (f->flags.sym_type == DML_F_SYM_SQUARE && f->sym > IMG_STD_SQUARE_MAX)))
    return img_fill_to_lines(f, lyr, udata, img_pcb_feature_cb);
  int smd = 0;
  // Pieces made by img_fill_to_lines have ind -1 and no attributes to ask for, so smd stays 0 for
  // them.
  if (f->ind >= 0 && drawn) GEN_TRY(dml__fatr_f_is_smd(lyr, f->ind, &smd));
  if (!smd && drawn && f->flags.sym_type == DML_F_SYM_LIB) GEN_TRY(img_is_native_std_fsym(f->sym, 2, &smd));
  switch (type) {
    case DML_F_TYPE_LINE: {
      // A slanted line with a square symbol is split up before any aperture is made for it.
      // Horizontal and vertical lines pass, and so do pads turned into lines, as their two ends
      // are the same.
      if (g.flags.sym_type == DML_F_SYM_SQUARE && g.xs != g.xe && g.ys != g.ye)
        return img_break_diag_line(&g, lyr, udata, img_pcb_feature_cb);
      GEN_TRY(ensure_aper(&g, smd, lyr, a));
      img_mem_vector v;
      GEN_TRY(img_add_vector(&g, smd, &v, st.x0, st.y0, a));
      GEN_TRY(img_vector_file_add(st.vectors, v));
      // Once a negative or active-polarity line is written, later pads must follow it in the
      // vector file to keep their place after it.
      if (g.flags.polarity || active_polarity(&g)) st.flash_as_vector = 1;
      return 0;
    }
    case DML_F_TYPE_PAD: {
      GEN_TRY(ensure_aper(&g, smd, lyr, a));
      // The record is filled in place and removed again on failure, so the list holds only
      // complete flashes.
      st.flashes.emplace_back();
      int status = img_add_flash(&g, smd, &st.flashes.back(), st.x0, st.y0, a);
      if (status) st.flashes.pop_back();
      return status;
    }
    case DML_F_TYPE_ARC: {
      // The 0 is a placeholder until aper_value sets the number, which must happen before the
      // first chord is written.
      chord_state c{&st, 0};
      GEN_TRY(ensure_aper(f, smd, lyr, a));
      GEN_TRY(aper_value(f, smd, a, &c.aper));
      GEN_TRY(img_arc_to_lines(f, lyr, &c, chord_cb));
      if (f->flags.polarity || active_polarity(f)) st.flash_as_vector = 1;
      return 0;
    }
    // The callback is handed on so that a text drawn as strokes comes back here piece by piece.
    case DML_F_TYPE_TEXT: return img_write_text(f, lyr, st.x0, st.y0, st, img_pcb_feature_cb);
    default: {
      char name[DML_NAME_LEN + 1] = "";
      // Surfaces end up here. The error names the layer and stops the traversal, so the feature is
      // not silently lost.
      dml__data_id2name(lyr, name);
      gen__err_ext(IMG_ERR_INTERNAL, IMG_MSG(2800, "Image layer %s: a surface the archive cannot hold (fill it with surface_fill)"),
                   name);
      return img_internal("f_type is line, pad, arc or text", __FILE__, __LINE__);
    }
  }
}

// Splits an arc into chords and hands each to cb as a line that keeps the arc's symbol, polarity
// and attribute index. The first chord starts and the last one ends on the arc's exact integer end
// points, so the arc still joins its neighbours.
int img_arc_to_lines(const dml_feat_struc *f, int lyr, void *udata, img_feature_cb cb) {
  IMG_CHECK(f != nullptr && cb != nullptr);
  IMG_CHECK(((f)->flags.sym_type) == 0);
  IMG_CHECK(f->flags.type == DML_F_TYPE_ARC);
  // The radius comes from the start point alone. An end point slightly off that circle does no
  // harm, as the last chord ends on xe, ye and not on a computed point.
  double r = std::hypot(static_cast<double>(f->xs) - f->xc, static_cast<double>(f->ys) - f->yc);
  double a1 = std::atan2(static_cast<double>(f->ys) - f->yc, static_cast<double>(f->xs) - f->xc) * 180.0 / M_PI;
  double a2 = std::atan2(static_cast<double>(f->ye) - f->yc, static_cast<double>(f->xe) - f->xc) * 180.0 / M_PI;
  double start = f->flags.cw ? a2 : a1, end = f->flags.cw ? a1 : a2;   // counter-clockwise from start to end
  double *pts = nullptr;
  int n = 0;
  GEN_TRY(dml__trans_break_arc(f->xc, f->yc, r, start, end, &pts, &n));
  // Kept in status instead of returned, so that pts is still freed below.
  int status = n >= 2 ? 0 : img_internal("count >= 2", __FILE__, __LINE__);
  // The points run counter-clockwise; a clockwise arc is walked back so that
  // its lines keep its direction. Each point is rounded once, for the line
  // that ends there and the next that starts there.
  dml_feat_struc line = *f;
  line.flags.type = DML_F_TYPE_LINE;
  line.cont = nullptr;
  line.text = nullptr;
  int px = f->xs, py = f->ys;
  for (int i = 0; status == 0 && i + 1 < n; i++) {
    // With n = 5, a counter-clockwise arc uses points 1, 2, 3 and a clockwise one 3, 2, 1 for i =
    // 0, 1, 2. The chord at i = 3 is the last and takes the exact end point, so k1 is not used
    // there.
    int k1 = f->flags.cw ? n - 2 - i : i + 1;
    line.xs = px;
    line.ys = py;
    if (i + 2 == n) {
      line.xe = f->xe, line.ye = f->ye;
    } else {
      line.xe = static_cast<int>(std::lround(pts[2 * k1]));
      line.ye = static_cast<int>(std::lround(pts[2 * k1 + 1]));
    }
    px = line.xe;
    py = line.ye;
    status = cb(&line, nullptr, lyr, udata);
  }
  gen__mem_free(pts, 1, __FILE__, __LINE__);
  return status;
}

// Replaces a feature by the traces that fill its outline and sends each to cb as a feature of its
// own.
int img_fill_to_lines(const dml_feat_struc *f, int lyr, void *udata, img_feature_cb cb) {
  IMG_CHECK(f != nullptr && cb != nullptr);
  mat_cont_struc *cont = nullptr;
  GEN_TRY(dml__fglobal_contourize_one(lyr, f, &cont));
  static const mat_fill_params_struc k_fill = {1, 30, 30, 10000, 30, 0, 10160, 10160, 10160, 1005840, 20320, 2032000, 10160, 0, 0, -1};
  mat_fill_struc fill{};
  int status = mat__fill_construct(&fill, 0);
  if (status == 0) status = mat__fill_contour(cont, &fill, &k_fill);
  for (int i = 0; status == 0 && i < fill.num_traces; i++) {
    dml_feat_struc g{};
    status = dml__f_from_trace(&fill.traces[i], 0, &g);
    // A trace carries no polarity of the feature, so it is copied; otherwise a negative shape
    // would be filled as a positive one.
    g.flags.polarity = f->flags.polarity;
    // Marks the piece as having no attributes, which keeps the callback from asking for its smd
    // flag.
    g.ind = -1;
    if (status == 0) status = cb(&g, nullptr, lyr, udata);
  }
  mat__fill_destruct(&fill);
  mat__cont_free(cont);
  return status;
}

int img_break_diag_line(const dml_feat_struc *f, int lyr, void *udata, img_feature_cb cb) {
  IMG_CHECK(f != nullptr && cb != nullptr);
  dml_feat_struc *pieces = nullptr;
  int n = 0;
  GEN_TRY(dml__f_break_diag_line_min(lyr, f, img_fill_value / 2, &pieces, &n));
  int status = 0;
  for (int i = 0; status == 0 && i < n; i++) status = cb(&pieces[i], nullptr, lyr, udata);
  // Two releases are needed: first what the pieces hold, then the array itself. A failed callback
  // only ends the loop, so both still run.
  dml__f_free(pieces, n);
  gen__mem_free(pieces, 1, __FILE__, __LINE__);
  return status;
}

namespace {
int draw_text(dml_feat_struc *f, int lyr, img_out_struc &st, img_feature_cb cb) {
  // The layer is set by img_set_placement, so a text cannot be drawn before that has run.
  IMG_CHECK(st.img_arg->high_lyr_id != -1);
  if (f->text) f->text->lyr = st.img_arg->high_lyr_id;
  dml_feat_struc *pieces = nullptr;
  int n = 0;
  GEN_TRY(dml__f_break(f, 0, &pieces, &n));
  int status = 0;
  // cb receives st as its udata, so it must be a callback that expects an img_out_struc.
  for (int i = 0; status == 0 && i < n; i++) status = cb(&pieces[i], nullptr, lyr, &st);
  dml__f_free(pieces, n);
  gen__mem_free(pieces, 1, __FILE__, __LINE__);
  return status;
}

int write_edit(FILE *fp, const void *bytes, size_t n, const char *msg) {
  // An empty write counts as done, because fwrite returns 0 for a size of 0 and would look like a
  // failure.
  if (n == 0 || std::fwrite(bytes, n, 1, fp) == 1) return 0;
  gen__log_write_severity("ERROR", "%s", msg);
  return img_internal("actual == size", __FILE__, __LINE__);
}
} // namespace

// Writes a text as one record in "edit" if the setting allows it and its size fits the record;
// otherwise the text is drawn as strokes through cb. Both ways change the lyr of the caller's
// text.
int img_write_text(dml_feat_struc *f, int lyr, int x0, int y0, img_out_struc &st, img_feature_cb cb) {
  IMG_CHECK(f != nullptr && cb != nullptr);
  IMG_CHECK(((f)->flags.type) == 4);
  IMG_CHECK(f->text != nullptr);
  char control[16] = "";
  int found = 0;
  GEN_TRY(gen__cfg_get("out_img_text_control", control, sizeof control, &found));
  // Only an empty value and exactly "0", "off" or "no" turn the records off; "OFF" in capitals
  // leaves them on.
  bool on = found && control[0] && std::strcmp(control, "0") != 0 && std::strcmp(control, "off") != 0 &&
            std::strcmp(control, "no") != 0;
  int size = 0, zoom = 1, fits = 0;
  const dml_f_text_struc &t = *f->text;
  // If this is skipped, fits stays 0 and the text is drawn as strokes.
  if (on && !f->flags.bar && !f->flags.text_flag)
    GEN_TRY(gen__str_img_text(t.xsize / 10160000.0, t.ysize / 10160000.0, t.width_factor * 12.0, 0, &zoom, &size, &fits));
  const char *str = nullptr;
  GEN_TRY(dml__f_text_string(f, &str));
  size_t len = str ? std::strlen(str) : 0;
  // A text of more than 255 characters cannot be a record (its length is one byte): strokes.
  if (!(on && fits && !f->flags.bar && !f->flags.text_flag) || len > 255 || f->flags.orient > 3)
    return draw_text(f, lyr, st, cb);
  f->text->lyr = st.img_arg->high_lyr_id;
  int first = 0;
  GEN_TRY(dml__f_text_first_char(f, &first));
  if (len == 0 || first == 0) return 0;
  mat_limits_struc cb_box{};
  int known = 0;
  GEN_TRY(dml__f_text_char_limits(t.font, first, t.xsize, t.ysize, t.width_factor, &cb_box, &known));
  if (!known) return 0;
  // The record's position is moved by the lower left corner of the first character's box: with x =
  // 1000 and xmin = 40 it becomes 960. Datum and target of the transform are both the text's own
  // point, so this offset turns and mirrors with the text.
  int px = f->x - cb_box.xmin, py = f->y - cb_box.ymin;
  mat_trans_struc tr{};
  tr.datum_x = tr.target_x = f->x;
  tr.datum_y = tr.target_y = f->y;
  tr.rot = static_cast<int>(f->flags.orient);
  tr.mirror = f->flags.mirror;
  mat__trans_local2world(&px, &py, &tr);
  img_mem_text r;
  GEN_TRY(coord(px, x0, &r.x, "(xs) >= 0 && (xs) < 512000"));
  GEN_TRY(coord(py, y0, &r.y, "(ys) >= 0 && (ys) < 512000"));
  if (size < 1 || size > 4 || zoom < 0 || zoom > 6) gen__log_internal("size 1..4 and zoom 0..6", __FILE__, __LINE__, 0);
  // Indexed by orient, which is 0 to 3 here because larger values went to strokes above. Mirroring
  // swaps the codes of the two odd turns: orient 1 gives 0 plain and 4 mirrored.
  static const int k_direction[4] = {2, 0, 6, 4};
  static const int k_direction_mirrored[4] = {2, 4, 6, 0};
  r.type = 7;
  r.size = static_cast<uint8_t>(size);
  r.polarity = f->flags.polarity;
  r.mirror = f->flags.mirror;
  r.direction = static_cast<uint8_t>((f->flags.mirror ? k_direction_mirrored : k_direction)[f->flags.orient]);
  // Fits in the byte, since a text longer than 255 characters was drawn as strokes.
  r.length = static_cast<uint8_t>(len);
  r.zoom = static_cast<uint16_t>(zoom);
  uint8_t rec[IMG_TEXT_HDR];
  GEN_TRY(img_pack_text(rec, r));
  GEN_TRY(write_edit(st.edit, rec, sizeof rec, IMG_MSG(3757, "Unable to write to edit file.")));
  GEN_TRY(write_edit(st.edit, str, len, IMG_MSG(3770, "Unable to write to edit file.")));
  // The characters are filled up to an even number of bytes: five characters take six bytes, while
  // the length in the record stays 5.
  if (len % 2) {
    const uint8_t zero = 0;
    GEN_TRY(write_edit(st.edit, &zero, 1, IMG_MSG(3777, "Unable to write to edit file.")));
  }
  return 0;
}
