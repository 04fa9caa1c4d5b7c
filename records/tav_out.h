// The output parameter record that the host fills for every writer, its layer
// entries, the units choice and the placement of an output layer. The small
// services every writer shares (units resolution, placement, named fields)
// are in tav/tav_out_api.h; the writers live in their own modules.
#pragma once

// ---- units ------------------------------------------------------------------------------
// Units choice `tav_units` of the assembly writers (Zomt, GenCAD, IDF, CXF):
// the record's `units` field. 0 takes the configuration key "get_def_units".
typedef int tav_units;
enum {
  TAV_OUT_UNITS_DEFAULT = 0,
  TAV_OUT_UNITS_INCH = 1,
  TAV_OUT_UNITS_THOU = 2,
  TAV_OUT_UNITS_MIL10 = 3,
  TAV_OUT_UNITS_MIL100 = 4,
  TAV_OUT_UNITS_CM = 5,
  TAV_OUT_UNITS_MM = 6,
  TAV_OUT_UNITS_MM10 = 7,
  TAV_OUT_UNITS_MM100 = 8,
  TAV_OUT_UNITS_MICRO = 9,
  TAV_OUT_UNITS_TNM = 10,
  TAV_OUT_NUM_UNITS = 11
};
// Units of the test and netlist files (the record's `net_units`); these values
// differ from tav_units.
enum { TAV_UNITS_INCH = 0, TAV_UNITS_MM = 1 };

// ---- layer entry ---------------------------------------------------------------------------
#define TAV_OUT_LYR_NAME_LEN 64

// Placement transform of an output layer. flags: bit 0 rotate, bit 1 mirror,
// bit 2 scale. (x, y) is the datum in database units; the angle is in degrees.
enum { TAV_OUT_FTRANS_ROTATE = 1, TAV_OUT_FTRANS_MIRROR = 2, TAV_OUT_FTRANS_SCALE = 4 };
struct tav_out_ftrans_struc {
  int reserved;             // carried for the host, read by no writer
  int flags;                // TAV_OUT_FTRANS_*
  int x, y;                 // datum
  double angle;             // degrees
  double x_scale, y_scale;  // scale factors (with TAV_OUT_FTRANS_SCALE)
};

#define TAV_OUT_NUM_COMP 5

// One entry of the record's layer list, in output order.
struct tav_out_lyr_struc {
  char name[TAV_OUT_LYR_NAME_LEN + 1];  // a layer of the output step
  tav_out_ftrans_struc f_trans;
  int x_shift, y_shift;                 // added to the datum to give the target
  unsigned char comp_mode;              // compensation mode, 0 none
  int comp[TAV_OUT_NUM_COMP];           // compensation values (database units)
  int hw_flag;                          // RPD: 1 "HW_PARAMS 1 1 0", else "HW_PARAMS 0 1 0"
};

// ---- output parameter record ------------------------------------------------------------------
#define TAV_OUT_PATH_LEN 512       // dir_path and include_file, without the zero
#define TAV_OUT_AFFIX_LEN 99       // prefix and suffix, without the zero
#define TAV_OUT_VERSION_LEN 9
#define TAV_OUT_ICT_FORMATS_LEN 31
#define TAV_OUT_TEXT_LEN 99        // plot titles and RPD texts
#define TAV_OUT_FILM_SIZE_LEN 31

// Bits of `net_options`.
enum {
  TAV_OUT_NET_COMPLEX = 1,       // complex points
  TAV_OUT_NET_OFFSETS = 2,       // test offsets applied
  TAV_OUT_NET_BSL_MID = 4,       // BSL middle points
  TAV_OUT_NET_FINISHED = 8,      // finished hole sizes
  TAV_OUT_NET_DRILL_LYRS = 16    // drill-layer analysis
};
// Values of `ict_order`.
enum { TAV_OUT_ICT_BY_NET = 3, TAV_OUT_ICT_BY_REFDES = 4, TAV_OUT_ICT_BOTH = 5 };

// The record the host fills and hands to a writer by address. Every field has
// its own name and storage; a zeroed record is a valid default for every
// writer (all options off, units taken from "get_def_units", inch netlists).
struct tav_out_params_struc {
  // -- common part
  int format;                                // tav_format of the output
  int stpid;                                 // step to write
  tav_out_lyr_struc *lyrs;                   // layer list (layer-based writers)
  int num_lyrs;
  char dir_path[TAV_OUT_PATH_LEN + 1];       // output directory
  char prefix[TAV_OUT_AFFIX_LEN + 1];        // before the base name of each file
  char suffix[TAV_OUT_AFFIX_LEN + 1];        // after the extension of each file
  char include_file[TAV_OUT_PATH_LEN + 1];   // copied to the top of IPC-D-356/TTI and
                                             // HP-GL files
  unsigned char use_include_file;            // non-zero: copy include_file

  // -- test and netlist writers
  int net_types;                 // bit set of netlist keys 0..3, one file per bit
  int surface_holes;             // surfaces with holes: 0, 1 or 2 (Zomt, GenCAD)
  int net_units;                 // TAV_UNITS_INCH or TAV_UNITS_MM
  int net_decimals;              // decimals of ATF numbers
  int net_options;               // TAV_OUT_NET_* bits
  int net_ar_drill_limit;        // hole diameter above which a point on both
                                 // sides moves to its annular ring; <= 0 never

  // -- assembly writers
  tav_units units;               // units choice of Zomt, GenCAD, IDF, CXF
  unsigned char comp_mode;       // placed-component selection mode
  int comp_origin_mode;          // neutral-component origin mode
  int ict_order;                 // TAV_OUT_ICT_*
  unsigned char inner_layers;    // Zomt 0/1/2; GenCAD 0: layers between the outer
                                 // copper layers are inner
  unsigned char skip_none_net;   // GenCAD: leave out "$NONE$"
  unsigned char board_artwork;   // GenCAD: features without net as board artwork;
                                 // value 2 also takes misc layers
  unsigned char user_attributes; // GenCAD: ATTRIBUTE lines, device descriptions
  unsigned char mech_mode;       // GenCAD: mechanical-component test mode
  unsigned char bottom_rot_reverse;    // GenCAD
  unsigned char bottom_mirror_invert;  // GenCAD
  char version[TAV_OUT_VERSION_LEN + 1];         // IDF version; empty: "2.0"
  char ict_formats[TAV_OUT_ICT_FORMATS_LEN + 1]; // letters C, T, X anywhere

  // -- photoplot, plotter and image writers
  int aper_mode;                 // Image / "Excellon .Img" / DPF aperture mode
  int flatten;                   // break nested steps into plain features
  unsigned char trav_flag;       // feature traversal options, handed on unchanged
  int scale_mode;                // 3: the traversal applies the scale
  int surface_fill;
  int fill_value;
  char rpd_film_info1[TAV_OUT_TEXT_LEN + 1];
  char rpd_film_info2[TAV_OUT_TEXT_LEN + 1];
  char film_size[TAV_OUT_FILM_SIZE_LEN + 1];     // "<mils>x<mils>"
  int resolution;                // RPD translator resolution
  int rpd_image_info2;
  int rpd_image_info3;
  int plot_orient;               // HP-GL: 0 automatic, 1 upright, 2 landscape
  char plot_title[TAV_OUT_TEXT_LEN + 1];
  int size_mode;                 // HP-GL: 0..8 paper table, 9 data size, 10 scaled, 11 given
  double plot_width, plot_height;  // inches
  int plot_title_mode;           // 0 text, 1 job/step/layer/date, 2 both, 3 none
  int plot_params;               // 0: 1:1 on a paper of the data size, no title
  double plot_factor;

  // -- rout writer options (Wessel output: the rout dispatcher sets them to
  //    1, 1, 3, 2, 0, leaves rout_keep1/2 as given, rout_flag 0, rout_last 1;
  //    their meaning is the rout writer's)
  int rout_opt1, rout_opt2, rout_opt3, rout_opt4, rout_opt5;
  int rout_keep1, rout_keep2;
  unsigned char rout_flag;
  int rout_last;
};

// ---- placement of an output layer ---------------------------------------------------------------
// What a photoplot writer hands its feature traversal for one layer entry
// (the writer turns it into the geometry library's transform):
// datum (f_trans x, y), target = datum + shifts + the writer's own offset,
// mirror (flag bit 1), quarter turns (flag bit 0: angle / 90 rounded half away
// from zero, reduced modulo 4) and the scale (flag bit 2) with `scale_mode`.
struct tav_out_place_struc {
  int datum_x, datum_y;
  int target_x, target_y;
  int mirror;            // 0 or 1
  int quarter_turns;     // 0..3, or -3..3 with keep_sign
  int scale;             // 1: x_scale, y_scale and scale_mode apply
  double x_scale, y_scale;
  int scale_mode;
};
