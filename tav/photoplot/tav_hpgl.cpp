// HP-GL writer, the plot files: the export over the layer list, one file per
// layer (include file, extent, paper, scale and orientation, title block and
// frame, the pens by colour, the collection of the layer's features). How a
// feature is drawn is in tav_hpgl_draw.cpp.
#include <cctype>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

#include "dml/dml.h"
#include "gen/gen.h"
#include "photoplot/tav_hpgl.h"
#include "tav_formats.h"
#include "tav_out_api.h"
#include "tav_writer.h"

namespace {

// Default colours of pens 0-7 (decimal RRGGBB, channels 0..99).
const int k_default_pen_colors[8] = {999999, 0, 990000, 9900, 9999, 99, 990099, 999900};

// Paper sizes of size_mode 0..8, width x height in millimetres.
struct paper_struc {
  double w, h;
};
// The index is size_mode itself, and the sizes are for upright paper; write_frame swaps width and
// height when it turns the plot.
const paper_struc k_paper_sizes[] = {{841, 1189}, {594, 841}, {420, 594}, {297, 420}, {210, 297},
                                     {148, 210},  {250, 353}, {176, 250}, {216, 279}};
// Nine rows give indexes 0 to 8, directly below SIZE_DATA. The table range is tested first, so a
// tenth row would take over the value 9.
constexpr int kNumPapers = sizeof k_paper_sizes / sizeof k_paper_sizes[0];
// SIZE_DATA builds the paper from the extent plus margins, SIZE_DATA_SCALED does so after
// multiplying by plot_factor, and SIZE_GIVEN takes plot_width and plot_height as the paper in
// inches.
enum { SIZE_DATA = 9, SIZE_DATA_SCALED = 10, SIZE_GIVEN = 11 };
enum { TITLE_TEXT = 0, TITLE_INFO = 1, TITLE_BOTH = 2, TITLE_NONE = 3 };

constexpr int kTenthInch = 1016000;                 // frame distance from the data
constexpr double kMarginL = 0.8, kMarginR = 0.5;    // paper margins, inches
constexpr double kMarginB = 0.5, kMarginT = 1.0;
constexpr double kTitleMargin = 0.6;
// Estimated width of a character of a label of 12, 14 and 18 points.
constexpr int kChar12 = 1693333, kChar14 = 1975556, kChar18 = 2540000;

int to_db(double inches) { return gen__round_int_near(inches * HPGL_DB_PER_INCH); }

// A configuration switch: "1", "yes", "on" or "true" is on, any other value
// off, an absent key gives dflt.
int cfg_switch(const char *key, bool dflt, bool *on) {
  char value[64] = "";
  int found = 0;
  GEN_TRY(gen__cfg_get(key, value, sizeof value, &found));
  if (!found) {
    *on = dflt;
    return 0;
  }
  *on = std::strcmp(value, "1") == 0 || gen__str_cmp_nc(value, "yes") == 0 || gen__str_cmp_nc(value, "on") == 0 ||
        gen__str_cmp_nc(value, "true") == 0;
  return 0;
}

// ---- pens ----------------------------------------------------------------------
int select_pen(hpgl_out_struc *o, int lyr, int ind) {
  // A negative index skips the look-up and keeps 0, black, which is the default colour of pen 1.
  int color = 0;
  if (ind >= 0) {
    GEN_TRY(dml__fatr_get_color(lyr, ind, &color));
    if (color < 0) color = 0;   // no colour attribute: black
  }
  // One pass finds both the pen that already has the colour and the first unclaimed pen (colour
  // -1). A match wins; otherwise the free pen is claimed for this colour, and when none is left
  // the feature falls back to pen 1.
  int slot = -1, free_slot = -1;
  for (int i = 0; i < HPGL_NUM_PENS && slot < 0; i++) {
    if (o->pens[i].color == color) slot = i;
    else if (o->pens[i].color == -1 && free_slot < 0) free_slot = i;
  }
  if (slot < 0 && free_slot >= 0) {
    slot = free_slot;
    o->pens[slot].color = color;
  }
  if (slot < 0) slot = 1;
  // This format is limited to pens 1 to 7, so higher slots wrap round: slot 10 becomes pen 2,
  // while slots 0, 8 and 16 become pen 1.
  if (o->format == HPGL_FORMAT_1) {
    slot %= 8;
    if (slot == 0) slot = 1;
  }
  o->cur_pen = slot;
  return 0;
}

// Files a duplicate under the pen chosen by the last select_pen call, so that call must come
// first. The pen list owns the duplicate until free_features releases it.
int add_pen_feature(hpgl_out_struc *o, const dml_feat_struc *f) {
  dml_feat_struc copy{};
  GEN_TRY(dml__f_dup_fn(f, &copy, __FILE__, __LINE__));
  o->pens[o->cur_pen].feats.push_back(copy);
  return 0;
}

// The traversal callback: each feature goes to the pen of its colour, the
// colour of a broken symbol's or a child step's feature being the one of the
// top-level feature it came from.
int collect_feature(dml_feat_struc *f, const mat_trans_struc *, int lyr, void *udata) {
  hpgl_out_struc *o = static_cast<hpgl_out_struc *>(udata);
  // A null feature with layer -1 is the reset signal: it clears the tracking of the current
  // top-level feature before a traversal.
  if (!f) {
    GEN_CHECK(lyr == -1, HPGL_ERR_INTERNAL);
    o->top_index = 0;
    o->last_child_lyr = -1;
    return 0;
  }
  bool surface = f->flags.type == DML_F_TYPE_SURFACE;
  // Symbol 0 means nothing to draw, except for a surface, which is described by its contours.
  if (f->sym == 0 && !surface) return 0;
  if (lyr == o->layer) {
    // A feature without attributes has no colour: no look-up.
    GEN_TRY(select_pen(o, lyr, f->flags.has_attr ? f->ind : -1));
    o->top_index = f->ind;
  } else {
    // A change of layer, or index 0 again, marks the start of another child, so the top-level
    // position moves on by one. Later features of the same child leave it alone and share the
    // parent's colour.
    if (lyr != o->last_child_lyr || f->ind == 0) {
      o->top_index++;
      o->last_child_lyr = lyr;
    }
    // The stepped position may not hold a feature, so the look-up supplies the index actually used
    // and top_index follows it. If nothing is found, ind becomes -1 and the piece is drawn in
    // black.
    int cursor = o->top_index < 0 ? 0 : o->top_index, ind = -1;
    if (dml__f_find_next_ind(o->layer, 0, &cursor, 0, &ind) && ind >= 0) o->top_index = ind;
    else ind = -1;
    GEN_TRY(select_pen(o, o->layer, ind));
  }
  // Without filling, a surface is stored whole, like any other feature, and its drawing is left to
  // hpgl_write_feature.
  if (!surface || !o->fill) return add_pen_feature(o, f);

  dml_feat_struc *fills = nullptr;
  int n = 0;
  int s = dml__f_fill(lyr, f, &o->fill_params, &fills, &n);
  // A surface that gives no pieces is logged and left out while the export continues. A failure
  // status is logged here too, but is then returned to the traversal.
  if (s || n == 0) {
    // The log names the lower left corner of the surface's contour limits, in inches and
    // millimetres, or 0, 0 if the limits cannot be had.
    mat_limits_struc box{};
    mat_point_struc p{0, 0};
    if (f->cont && mat__cont_get_cont_limits(f->cont, &box) == 0) p = {box.xmin, box.ymin};
    char name[DML_NAME_LEN + 1] = "";
    dml__data_id2name(lyr, name);
    double xi = p.x / HPGL_DB_PER_INCH, yi = p.y / HPGL_DB_PER_INCH;
    tav_writer_log("ERROR",
                   GEN_MSG("tav_hpgl", 1538, "Layer: %s - Failed to fill surface at %f, %f (%f, %f MM)\n"), name,
                   xi, yi, xi * 25.4, yi * 25.4);
  }
  for (int i = 0; !s && i < n; i++) {
    // The pieces take over the index of the surface they came from before they are copied to its
    // pen.
    fills[i].ind = f->ind;
    s = add_pen_feature(o, &fills[i]);
  }
  // The pens hold their own duplicates by now, so both the pieces and their array are released,
  // also after a failed copy.
  if (fills) {
    dml__f_free(fills, n);
    GEN_FREE(fills);
  }
  return s ? gen__log_status_check(s, __FILE__, __LINE__) : 0;
}

// ---- page layout ------------------------------------------------------------------
// A label of `points` size at (x, y) in database units.
void write_label(hpgl_out_struc *o, int x, int y, double points, const std::string &text) {
  if (text.empty()) return;
  std::string safe = text;
  for (char &c : safe)
    if (c == '~') c = '-';   // '~' ends the label: the rest would be read as commands
  // SI takes the character width and height in centimetres: 12 points give 12 / 72 * 2.54, written
  // as 0.42. DT then makes '~' the terminator of the LB text.
  double cm = points / 72.0 * 2.54;
  hpgl_put(o, "SI%.2lf,%.2lf;PU%.1lf,%.1lf;DT~LB%s~\n", cm, cm, o->px(x), o->py(y), safe.c_str());
  // The label has moved the pen, so the remembered position is dropped and the next stroke cannot
  // rely on it.
  o->last_x = o->last_y = HPGL_NO_POS;
}

int write_title(hpgl_out_struc *o, int title_mode, const std::string &title) {
  // The positions are in database units around the extent, so half_w and half_h must already be
  // set. Text offsets therefore scale with the plot, while the character size does not.
  int cx = o->ext_x + o->half_w, top = o->ext_y + 2 * o->half_h, bottom = o->ext_y;
  // Moves the start of the text left by half its estimated width: 10 characters of kChar14 start
  // 9877780 units left of the centre.
  auto centred = [&](const std::string &t, int per_char) { return cx - (int)((double)t.size() * per_char / 2); };
  if (title_mode == TITLE_INFO || title_mode == TITLE_BOTH) {
    char job[DML_NAME_LEN + 1] = "", step[DML_NAME_LEN + 1] = "";
    GEN_TRY(dml__data_id2name(o->job, job));
    GEN_TRY(dml__data_id2name(o->step, step));
    std::string l1 = std::string("Job: ") + job + "  Step: " + step;
    std::string l2 = "Lyr: " + o->layer_name;
    time_t now = std::time(nullptr);
    std::string l3 = std::string(gen__str_conv_date(now, 3, 1)) + "\n\r" + gen__str_conv_time(now, 1);
    write_label(o, centred(l1, kChar14), top + 4 * kTenthInch, 14, l1);
    write_label(o, centred(l2, kChar14), top + 2 * kTenthInch, 14, l2);
    // Date and time form one two-line label that starts right of the centre, because the title
    // text, if present, is centred at the same height.
    write_label(o, cx + (int)((double)l3.size() * kChar12 / 2), bottom - 4 * kTenthInch, 12, l3);
  }
  if ((title_mode == TITLE_TEXT || title_mode == TITLE_BOTH) && !title.empty())
    write_label(o, centred(title, kChar18), bottom - 4 * kTenthInch, 18, title);
  return 0;
}

void write_frame_rect(hpgl_out_struc *o) {
  // The rectangle lies a tenth of an inch outside the extent, measured in data units, so the gap
  // scales with the plot. The right and top edges use twice the halved size, which drops one unit
  // when the size is odd.
  int l = o->ext_x - kTenthInch, r = o->ext_x + 2 * o->half_w + kTenthInch;
  int b = o->ext_y - kTenthInch, t = o->ext_y + 2 * o->half_h + kTenthInch;
  hpgl_put(o, "PU%.1lf,%.1lf;PD%.1lf,%.1lf;PD%.1lf,%.1lf;PD%.1lf,%.1lf;PD%.1lf,%.1lf;PU;\n", o->px(l), o->py(b),
           o->px(r), o->py(b), o->px(r), o->py(t), o->px(l), o->py(t), o->px(l), o->py(b));
  o->last_x = o->last_y = HPGL_NO_POS;
}

// Paper, scale and orientation for an extent of width x height database
// units, then the title block and the frame.
int write_frame(hpgl_out_struc *o, int width, int height, int size_mode, double user_w, double user_h,
                int orientation, int title_mode, const std::string &title) {
  // Room for the title block is reserved for modes 0 to 2 only; TITLE_NONE gives the full height
  // to the plot.
  double m = title_mode >= TITLE_TEXT && title_mode <= TITLE_BOTH ? kTitleMargin : 0;
  double pw, ph;
  if (size_mode >= 0 && size_mode < kNumPapers) {
    pw = k_paper_sizes[size_mode].w / 25.4;
    ph = k_paper_sizes[size_mode].h / 25.4;
  } else if (size_mode == SIZE_DATA || size_mode == SIZE_DATA_SCALED) {
    // The margins added here are taken off again below, leaving exactly user_w by user_h for the
    // plot. The title margin must be 0, or it would shrink the plot below the requested size.
    pw = user_w + kMarginL + kMarginR;
    ph = user_h + kMarginT + kMarginB;
    m = 0;
  } else if (size_mode == SIZE_GIVEN) {
    pw = user_w;
    ph = user_h;
  } else {
    return gen__log_internal("size_mode & 0", __FILE__, __LINE__, HPGL_ERR_INTERNAL);
  }
  o->half_w = width / 2;
  o->half_h = height / 2;
  double uw = pw - kMarginL - kMarginR, uh = ph - kMarginT - kMarginB;
  o->centre_x = kMarginL + uw / 2;
  o->centre_y = (ph - kMarginT) - uh / 2;
  // The smaller of the two ratios makes both directions fit. For landscape the plot's width runs
  // along the paper's height. A 10 x 5 inch plot without title on 210 x 297 mm has 6.97 x 10.19
  // inches available: upright allows a factor of 0.697, landscape 1.019, so automatic mode turns
  // it.
  double su = std::min(uw / width, (uh - m) / height);
  double sl = std::min(uh / width, (uw - m) / height);
  // Orientation 2 forces landscape, 1 forces upright, and 0 takes the larger scale, with a tie
  // staying upright.
  bool land = orientation == 2 || (orientation == 0 && sl > su);
  o->scale = land ? sl : su;
  o->landscape = land ? 1 : 0;
  // Paper no larger than its margins gives a zero or negative scale. The negated comparison also
  // catches NaN, which a plain test for <= 0 would let through.
  if (!(o->scale > 0) || !std::isfinite(o->scale)) {
    gen__err_ext(HPGL_ERR_INTERNAL, "paper of %.2f x %.2f inch has no room for the plot inside its margins", pw, ph);
    return HPGL_ERR_INTERNAL;
  }
  if (land) {
    // The centre set above was for upright paper; turned paper needs it worked out again with pw
    // and ph exchanged, before the title and frame are positioned.
    o->centre_x = kMarginL + (ph - kMarginL - kMarginR) / 2;
    o->centre_y = (pw - kMarginT) - (pw - kMarginT - kMarginB) / 2;
  }
  GEN_TRY(write_title(o, title_mode, title));
  if (o->add_frame) write_frame_rect(o);
  return 0;
}

// Runs after the collection, since the pens from 8 upwards get their colours only while features
// are collected, and the header must define them before anything is drawn.
int write_pens(hpgl_out_struc *o, const tav_out_params_struc *out) {
  hpgl_put(o, "INPA");
  if (o->format == HPGL_FORMAT_2) {
    hpgl_put(o, "NP%d", HPGL_NUM_PENS);
    // PC with only a pen number returns that pen to the device's default colour; explicit channels
    // are written just for claimed pens from 8 on.
    hpgl_put(o, "PC0PC1PC2PC3PC4PC5PC6PC7");
    for (int i = 8; i < HPGL_NUM_PENS; i++) {
      // The decimal pairs are split off and scaled in integers: 995000 gives 99, 50 and 0, written
      // as 255, 128 and 0.
      int c = o->pens[i].color;
      if (c < 0) continue;
      // channels of 0..99 scaled to 0..255 (99 gives 255)
      hpgl_put(o, "PC%d,%d,%d,%d", i, c / 10000 * 255 / 99, c / 100 % 100 * 255 / 99, c % 100 * 255 / 99);
    }
    hpgl_put(o, "\n");
  }
  hpgl_put(o, "SP1\n");
  if (o->plot_params) {
    GEN_TRY(write_frame(o, o->frame_w, o->frame_h, out->size_mode, o->frame_user_w, o->frame_user_h,
                        out->plot_orient, out->plot_title_mode,
                        std::string(out->plot_title, strnlen(out->plot_title, sizeof out->plot_title))));
  } else {
    // Without plot parameters the paper is the extent plus margins, with no title. The plot then
    // fits upright at its true size, and turning it could not make it larger.
    GEN_TRY(write_frame(o, o->frame_w, o->frame_h, SIZE_DATA, o->frame_user_w, o->frame_user_h, 0, TITLE_NONE, ""));
  }
  // Features are drawn pen by pen, so each pen in use is selected once. cur_pen is updated along
  // with the SP command to keep the state in step with the file.
  for (int i = 0; i < HPGL_NUM_PENS; i++) {
    hpgl_pen_struc &pen = o->pens[i];
    if (pen.color < 0 || pen.feats.empty()) continue;
    hpgl_put(o, "PU;SP%d\n", i);
    o->cur_pen = i;
    // A feature that cannot be drawn has been reported; the plot goes on.
    for (const dml_feat_struc &f : pen.feats) hpgl_write_feature(&f, o);
  }
  return 0;
}

// ---- one layer file ------------------------------------------------------------------
int copy_include_file(const tav_out_params_struc *out, FILE *fp) {
  if (!out->use_include_file) return 0;
  std::string path(out->include_file, strnlen(out->include_file, sizeof out->include_file));
  // An empty path counts as size -1 and ends in the open error, whereas an existing empty file is
  // accepted and adds nothing.
  int64_t size = path.empty() ? -1 : gen__fs_file_size(path.c_str());
  if (size == 0) return 0;
  FILE *in = size > 0 ? std::fopen(path.c_str(), "rb") : nullptr;
  if (!in) {
    gen__err_ext(HPGL_ERR_OPEN, GEN_MSG("tav_hpgl", 1304, "Unable to open include file - %s"), path.c_str());
    return HPGL_ERR_OPEN;
  }
  std::string bytes((size_t)size, '\0');
  size_t got = std::fread(bytes.data(), 1, bytes.size(), in);
  std::fclose(in);
  if (got < bytes.size()) {
    gen__err_ext(HPGL_ERR_INTERNAL, GEN_MSG("tav_hpgl", 1316, "unable to read file - %s"), path.c_str());
    return HPGL_ERR_INTERNAL;
  }
  // The added line end keeps the last command of the include file apart from the first one of the
  // plot.
  if (std::fwrite(bytes.data(), 1, bytes.size(), fp) < bytes.size() || std::fputc('\n', fp) == EOF) {
    gen__err_ext(HPGL_ERR_INTERNAL, GEN_MSG("tav_hpgl", 1324, "Error while writing to output file"));
    return HPGL_ERR_INTERNAL;
  }
  return 0;
}

// The temporary contourized copy of a layer, deleted on every return.
struct temp_layer_guard {
  // Stays 0 when the layer has no negative features, and then nothing is closed.
  int id = 0;
  ~temp_layer_guard() {
    if (id > 0) dml__data_close(id);
  }
};

// Extent of the layer (placed) and the size handed to the page layout.
int layout_extent(hpgl_out_struc *o, const tav_out_params_struc *out, int lyr, const mat_trans_struc &t) {
  mat_limits_struc box{};
  GEN_TRY(dml__f_lyr_limits(lyr, &box));
  int count = 0;
  GEN_TRY(dml__f_count(lyr, &count));
  // The limits of an empty layer are a marker rather than coordinates, so they must not go through
  // the transformation.
  bool empty = count == 0 || box.xmin == MAT_LIMITS_EMPTY;
  if (!empty) GEN_TRY(mat__trans_limits_local2world(&box, &t));
  double fw = 0, fh = 0;   // extent, inches
  if (!empty) {
    o->ext_x = box.xmin;
    o->ext_y = box.ymin;
    // Converting to double before subtracting keeps a box that spans more than the int range from
    // overflowing.
    fw = ((double)box.xmax - box.xmin) / HPGL_DB_PER_INCH;
    fh = ((double)box.ymax - box.ymin) / HPGL_DB_PER_INCH;
  } else if (o->plot_params) {
    // An empty layer has no extent of its own, so the chosen paper size stands in for it.
    int m = out->size_mode;
    if (m >= 0 && m < kNumPapers) {
      fw = k_paper_sizes[m].w / 25.4;
      fh = k_paper_sizes[m].h / 25.4;
    } else if (m == SIZE_DATA || m == SIZE_DATA_SCALED) {
      fw = out->plot_width + kMarginL + kMarginR;
      fh = out->plot_height + kMarginT + kMarginB;
    } else if (m == SIZE_GIVEN) {
      fw = out->plot_width;
      fh = out->plot_height;
    } else {
      return gen__log_internal("size_mode & 0", __FILE__, __LINE__, HPGL_ERR_INTERNAL);
    }
  }
  // No data or no area: a square inch at the origin (the scale stays finite).
  if (!(fw * HPGL_DB_PER_INCH >= 1) || !(fh * HPGL_DB_PER_INCH >= 1) || fw > 1e3 || fh > 1e3) {
    o->ext_x = o->ext_y = 0;
    fw = fh = 1;
  }
  o->frame_w = to_db(fw);
  o->frame_h = to_db(fh);
  bool data_size = !o->plot_params || out->size_mode == SIZE_DATA || out->size_mode == SIZE_DATA_SCALED;
  if (data_size) {
    // Only the requested size takes the factor; frame_w and frame_h keep the true extent, and the
    // ratio of the two becomes the scale. With a factor of 2, a 5 inch extent asks for 10 inches
    // on paper 11.3 inches wide.
    double factor = o->plot_params && out->size_mode == SIZE_DATA_SCALED ? out->plot_factor : 1.0;
    o->frame_user_w = o->frame_w / HPGL_DB_PER_INCH * factor;
    o->frame_user_h = o->frame_h / HPGL_DB_PER_INCH * factor;
  } else {
    // write_frame reads these for SIZE_GIVEN only; a size from the paper table ignores them.
    o->frame_user_w = out->plot_width;
    o->frame_user_h = out->plot_height;
  }
  return 0;
}

int write_layer(tav_writer_struc &w, const tav_out_params_struc *out, int i, int lyr) {
  const tav_out_lyr_struc &entry = out->lyrs[i];
  // A name that fills its field need not end in a zero byte, so the length is bounded by the field
  // size.
  std::string name(entry.name, strnlen(entry.name, sizeof entry.name));
  std::string path;
  GEN_TRY(tav_writer_path(w, out, name.c_str(), "", path));
  FILE *fp = nullptr;
  // The bytes as written: the plot's lines end with LF.
  if (tav_writer_open_document(w, path, &fp) != 0) {
    gen__err_ext(HPGL_ERR_OPEN, GEN_MSG("tav_hpgl", 628, "unable to open file - %s"), path.c_str());
    return HPGL_ERR_OPEN;
  }
  // The include bytes go straight to the file and must precede the first plot command.
  GEN_TRY(copy_include_file(out, fp));

  // Its destructor releases the collected features on every way out, including the early error
  // returns.
  hpgl_out_struc o;
  o.fp = fp;
  o.format = out->format;
  o.layer = lyr;
  o.layer_name = name;
  o.step = out->stpid;
  GEN_TRY(dml__data_id2parent(out->stpid, &o.job, nullptr));
  o.plot_params = out->plot_params;
  GEN_TRY(cfg_switch("out_hpgl_add_frame", true, &o.add_frame));

  tav_out_place_struc place{};
  mat_trans_struc t{};
  GEN_TRY(tav_writer_lyr_trans(out, i, &place, &t));

  GEN_TRY(dml__f_read(lyr, 1));
  // The extent comes from the original layer, before o.layer may be switched to the contourized
  // copy.
  GEN_TRY(layout_extent(&o, out, lyr, t));

  // Negative features are merged away in a contourized copy.
  temp_layer_guard temp;
  int negative = 0;
  GEN_TRY(dml__f_has_negative(lyr, &negative));
  if (negative) {
    GEN_TRY(dml__data_open_temp_layer(out->stpid, &temp.id));
    GEN_TRY(dml__fglobal_copy(lyr, temp.id, 0, 0, nullptr, nullptr, 0));
    int surfaces = 0;
    GEN_TRY(dml__fglobal_contourize(temp.id, 0, 0, 0, 0, &surfaces, 0));
    // From here the copy counts as the top level: the traversal walks it, and collect_feature
    // compares layers and looks up colours against it.
    o.layer = temp.id;
  }

  dml_ftravel_struc prm{};
  prm.break_sr = 1;
  prm.break_feat = 1;
  if (entry.comp_mode) {
    prm.comp_mode = entry.comp_mode;
    for (int k = 0; k < TAV_OUT_NUM_COMP; k++) prm.comp[k] = entry.comp[k];
  }
  if (place.scale) {
    prm.scale_mode = place.scale_mode;
    prm.xscale = place.x_scale;
    prm.yscale = place.y_scale;
  }
  prm.trav_flag = out->trav_flag;
  prm.fill_value = out->fill_value;
  prm.surface_fill = 0;   // surfaces are filled by the collection below
  prm.callback = collect_feature;
  prm.udata = &o;
  o.fill = out->surface_fill == 1;
  o.fill_params.kind = 1;
  o.fill_params.overlap = 30;
  o.fill_params.border_overlap = 30;
  o.fill_params.arc_step = 30;
  // Minimum and maximum brush are equal, so the fill has a single brush size to work with.
  o.fill_params.min_brush = o.fill_params.max_brush = o.fill_params.max_border = out->fill_value;
  o.fill_params.brush_step = 1;
  o.fill_params.tolerance = o.fill_params.border_tol = 254;
  o.fill_params.no_outline = out->trav_flag ? 1 : 0;   // as the traversal reads trav_flag
  o.fill_params.polarity = -1;

  // Resets the top-level tracking through the callback's own null-feature path; the traversal then
  // only fills the pens, and write_pens produces the output.
  GEN_TRY(collect_feature(nullptr, nullptr, -1, &o));
  GEN_TRY(dml__ftravel(o.layer, &prm, &t));
  GEN_TRY(write_pens(&o, out));
  bool eof = false;
  GEN_TRY(cfg_switch("out_hpgl_eof", false, &eof));
  // Off by default: resets the window, puts the pen away and advances the page, which would
  // separate this plot from anything appended to it.
  if (eof) hpgl_put(&o, "IW;SP0;PG;\n");
  hpgl_flush(&o);
  // The error flag of the stream persists, so this one test after the flush also catches writes
  // that failed earlier in the plot.
  if (std::ferror(fp) || std::fflush(fp) != 0) {
    gen__err_ext(HPGL_ERR_INTERNAL, GEN_MSG("tav_hpgl", 1324, "Error while writing to output file"));
    return HPGL_ERR_INTERNAL;
  }
  // The file is handed over for closing, so the state must not keep a pointer to it.
  o.fp = nullptr;
  return tav_writer_close(w, &fp, true);
}

int hpgl_export(tav_writer_struc &w, const tav_out_params_struc *out) {
  GEN_CHECK(out->format == HPGL_FORMAT_1 || out->format == HPGL_FORMAT_2, HPGL_ERR_INTERNAL);
  char step[DML_NAME_LEN + 1] = "";
  GEN_TRY(dml__data_id2name(out->stpid, step));
  if (out->num_lyrs < 1 || !GEN_PTR_OK(out->lyrs)) {
    gen__err_ext(HPGL_ERR_EMPTY, GEN_MSG("tav_hpgl", 510, "Empty layer list in step: %s"), step);
    return HPGL_ERR_EMPTY;
  }
  // Orientation and size mode are checked only when plot parameters are in use, because write_pens
  // otherwise passes fixed values.
  if (out->plot_params && (out->plot_orient < 0 || out->plot_orient > 2)) {
    gen__err_ext(HPGL_ERR_INTERNAL, "plot_orient %d is none of 0 (automatic), 1 (upright), 2 (landscape)",
                 out->plot_orient);
    return HPGL_ERR_INTERNAL;
  }
  if (out->plot_params && (out->size_mode < 0 || out->size_mode > SIZE_GIVEN))
    return gen__log_internal("size_mode & 0", __FILE__, __LINE__, HPGL_ERR_INTERNAL);
  GEN_TRY(tav_writer_frame(w, "HP-GL ...", out->num_lyrs));
  for (int i = 0; i < out->num_lyrs; i++) {
    std::string name(out->lyrs[i].name, strnlen(out->lyrs[i].name, sizeof out->lyrs[i].name));
    std::string title = std::string(gen__nls_nlst(GEN_MSG("tav_hpgl", 493, "Translating - "))) + name;
    if (title.size() > 199) title.resize(199);
    int exists = 0, lyr = -1;
    // A failed query, a missing layer and an id that is not positive all end the export here,
    // before a file is opened for that layer.
    if (dml__data_exists(DML_ENT_TYPE_LYR, name.c_str(), out->stpid, 0, &exists, &lyr) != 0 || !exists || lyr <= 0) {
      gen__err_ext(HPGL_ERR_INTERNAL, "layer %s is not in step %s", name.c_str(), step);
      return gen__log_internal("layer of the step", __FILE__, __LINE__, HPGL_ERR_INTERNAL);
    }
    GEN_TRY(write_layer(w, out, i, lyr));
    GEN_TRY(tav_writer_step_done(w, title.c_str(), 1));
  }
  tav_writer_frame_close();
  return 0;
}

} // namespace

// Pens 0 to 7 are taken from the start, so select_pen matches the default colours first and hands
// out only the later pens to new ones.
hpgl_out_struc::hpgl_out_struc() {
  for (int i = 0; i < 8; i++) pens[i].color = k_default_pen_colors[i];
}

hpgl_out_struc::~hpgl_out_struc() { free_features(); }

void hpgl_out_struc::free_features() {
  for (hpgl_pen_struc &p : pens) {
    // Releases what each feature holds; clearing the list afterwards makes a repeated call
    // harmless.
    for (dml_feat_struc &f : p.feats) dml__f_free(&f, 1);
    p.feats.clear();
  }
}

// The function-level try turns exceptions, such as a failed allocation, into status codes, so none
// crosses the C interface.
extern "C" int tav__hpgl_write(const tav_out_params_struc *out) try {
  tav_writer_struc w{"tav_hpgl", HPGL_ERR_INTERNAL, HPGL_ERR_STOP, nullptr, 0, 0, {}};
  GEN_TRY(tav_writer_begin(w, out, true));
  // The export's status goes through tav_writer_end, so the writer is ended after a failed export
  // as well as after a successful one.
  return tav_writer_end(w, hpgl_export(w, out));
} GEN_CATCH(HPGL_ERR_MEM, HPGL_ERR_INTERNAL)
