// HP-GL and HP-GL/2 plot writer: the export, its status codes and the plot
// state that the page layout (tav_hpgl.cpp) and the feature drawing
// (tav_hpgl_draw.cpp) share. No drawing or layout code lives here.
#pragma once
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "dml/dml_feat.h"

struct tav_out_params_struc;   // records/tav_out.h

// Status codes of the HP-GL writer (module 65).
enum {
  HPGL_ERR_INTERNAL = 65001,   // failed check: record, format, layer, size_mode, orientation, include, write
  HPGL_ERR_OPEN = 65003,       // the plot file or the include file cannot be opened
  HPGL_ERR_EMPTY = 65004,      // empty layer list
  HPGL_ERR_STOP = 65005,       // the user stopped the export between layers
  HPGL_ERR_MEM = 65006         // a pen list cannot grow
};

extern "C" {
// Writes every layer entry of out (format 14 HP-GL or 15 HP-GL/2) as the plot
// file <dir_path>/<prefix><layer><suffix>. Configuration: "out_hpgl_add_frame"
// (absent: on) draws a frame 0.1 inch around the data; "out_hpgl_eof" (absent:
// off) ends each file with "IW;SP0;PG;". Returns 0 or a status above.
int tav__hpgl_write(const tav_out_params_struc *out);
}

// ---- plot state (one per layer file) ------------------------------------------
constexpr int HPGL_NUM_PENS = 256;
constexpr int HPGL_NO_POS = 0x7fffffff;
constexpr double HPGL_DB_PER_INCH = 10160000.0;
constexpr double HPGL_PLU_PER_INCH = 1016.0;   // plotter units
constexpr int HPGL_FORMAT_1 = 14;
constexpr int HPGL_FORMAT_2 = 15;

struct hpgl_pen_struc {
  int color = -1;                       // decimal RRGGBB of 0..99 channels; -1 free
  // Deep copies, freed by the state; held in blocks, so that a growing list
  // never moves the copies it holds.
  std::deque<dml_feat_struc> feats;
};

struct hpgl_out_struc {
  int half_w = 0, half_h = 0;           // half the extent (database units)
  double scale = 1.0;                   // inches of paper per database unit
  double centre_x = 0, centre_y = 0;    // centre of the usable paper (inches)
  int ext_x = 0, ext_y = 0;             // lower-left corner of the extent
  int landscape = 0;
  FILE *fp = nullptr;
  // Text formatted for fp and not yet handed to it (hpgl_flush).
  static constexpr size_t kTextSize = 1 << 16;
  std::string text;
  size_t text_len = 0;
  int cur_pen = 1;
  int cur_sym = -1;                     // symbol kind of the last width change
  int cur_width = -1;                   // pen width last written (database units)
  int last_x = HPGL_NO_POS, last_y = HPGL_NO_POS;
  int line_attr = 0;                    // 0 none, 1 round ends, 2 square ends
  int format = 0;
  int layer = 0;                        // the layer traversed (the written one)
  std::string layer_name;               // name of the output layer (title, messages)
  int job = 0, step = 0;
  hpgl_pen_struc pens[HPGL_NUM_PENS];
  int frame_w = 0, frame_h = 0;
  double frame_user_w = 0, frame_user_h = 0;
  int plot_params = 0;
  bool add_frame = true;
  // collection: the fill of surfaces and the parent tracking of broken features
  bool fill = false;
  mat_fill_params_struc fill_params{};
  int top_index = 0;
  int last_child_lyr = -1;

  hpgl_out_struc();
  ~hpgl_out_struc();
  hpgl_out_struc(const hpgl_out_struc &) = delete;
  hpgl_out_struc &operator=(const hpgl_out_struc &) = delete;
  void free_features();

  // The coordinate mapping: database units to plotter units.
  double px(int x) const { return (centre_x - ((double)ext_x + half_w - x) * scale) * HPGL_PLU_PER_INCH; }
  double py(int y) const { return (centre_y - ((double)ext_y + half_h - y) * scale) * HPGL_PLU_PER_INCH; }
  double plen(double d) const { return d * scale * HPGL_PLU_PER_INCH; }
};

// Writes formatted text to the plot file (a failed write shows in ferror
// once hpgl_flush has handed the held text to the file).
void hpgl_put(hpgl_out_struc *o, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void hpgl_flush(hpgl_out_struc *o);

// Draws one collected feature (tav_hpgl_draw.cpp).
int hpgl_write_feature(const dml_feat_struc *f, hpgl_out_struc *o);
