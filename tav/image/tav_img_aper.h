// The aperture pass of the "Image" archive writer: which symbols a layer
// uses under its placement's mirror and rotation, which of them need an
// APERTURE object, their names and numbers, and the flash and vector
// records of an APERTURE file. The id list and image names are the writer
// state's; nothing here opens files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mat/mat_types.h"
#include "image/tav_img_codec.h"
#include "image/tav_img.h"

struct dml_feat_struc;
struct dml_f_trans_struc;
struct dml_fsym_hist_struc;
struct mat_trans_struc;

// Largest standard round and square (database units): 199 and 2000 mils.
constexpr int IMG_STD_ROUND_MAX = 2021840;
constexpr int IMG_STD_SQUARE_MAX = 20320000;
// Rounds from here to 200 mils carry the configured 199-to-200 suffix;
// above the last limit (999 mils) they are named from "round+".
constexpr int IMG_R200_MAX = 2032000;
constexpr int IMG_ROUND_NAMED_MAX = 10149840;
// The first aperture number of an export, and that of special apertures
// once the numbers reach IMG_APER_SPECIAL_FROM.
constexpr int IMG_APER_FIRST = 419;
constexpr int IMG_APER_SPECIAL_FIRST = 4097;
constexpr int IMG_APER_SPECIAL_FROM = 2000;
// Limit of an APERTURE record's coordinate (image units, exclusive both ways).
constexpr int32_t IMG_APER_RECORD_LIMIT = 256000;

// A round (kind 0) or square (kind 1) of size database units has a
// standard aperture code.
bool img_std_is_standard(int size, int kind);

// The name of a standard-shaped aperture without an smd name: "square+";
// "r%03d%d" of a round's mils and eighths, with suffix appended from 199 to
// 200 mils; "round+" above 999 mils. A name ending in "+" is a pattern
// that the image names make unique.
std::string img_std_aper_name(int size, int kind, const std::string &suffix);

// The name of a special aperture made from its symbol's name: a name of 1
// to 14 characters has every "." made "-"; a turned or mirrored placement
// has its last character made "+".
std::string img_special_base_name(const std::string &symbol_name, int orient, int mirror);

// The number N of the k-th aperture of the export (k from 0):
// IMG_APER_FIRST + k; for a special aperture IMG_APER_SPECIAL_FIRST + k
// once IMG_APER_FIRST + k reaches IMG_APER_SPECIAL_FROM.
int img_aper_number(size_t k, bool special);
// N as the aperture list stores it (13 bits) and as the id record's
// aperture value (N x 8, eighths 0, 16 bits).
inline uint16_t img_aper_list_number(int n) { return static_cast<uint16_t>(n & 0x1FFF); }
inline uint16_t img_aper_value(int n) { return static_cast<uint16_t>((n * 8) & 0xFFFF); }

// The transform of a layer's aperture pass: only the placement's mirror
// (flags bit 1) and rotation (flags bit 0, in quarter turns) about its datum.
void img_aper_transform(const dml_f_trans_struc &placement, mat_trans_struc *t);
// The symbols that layer lyr uses placed by t, one entry per (kind, symbol,
// orientation, mirror) with its smd flag, in order of first use.
int img_layer_aper_entries(int lyr, int break_sr, const mat_trans_struc &t, int comp_mode, const int *comp,
                           std::vector<dml_fsym_hist_struc> *entries);

// The entries of img_layer_aper_entries for the writer's current
// compensation, listed once per export for each layer and placement;
// *entries stays valid until the export ends.
int img_layer_sym_list(int lyr, int break_sr, const mat_trans_struc &t, const img_arg_struc &a,
                       const std::vector<dml_fsym_hist_struc> **entries);
// The box of a layer's features (dml__f_lyr_limits_text_mode), computed
// once per export.
int img_layer_box(int lyr, const img_arg_struc &a, mat_limits_struc *box);

// The flash record of a pad or the vector record of a line of an aperture's
// symbol (coordinates relative to its origin, image units), with aperture
// code aper and polarity 1 for a positive feature. IMG_ERR_RANGE for a
// coordinate at or beyond IMG_APER_RECORD_LIMIT or beyond what the record's
// signed coordinates hold; IMG_ERR_INTERNAL for another feature type.
int img_aper_record(const dml_feat_struc &f, uint16_t aper, img_aper_feat *out);
// The APERTURE file of the records: big-endian count, then the records.
int img_aper_file_bytes(const std::vector<img_aper_feat> &feats, std::vector<uint8_t> *out);

// ---- APERTURE objects of a pcb layer ---------------------------------------------------
// Every aperture that the layer lyr uses under the current placement and
// that has no standard code gets its APERTURE object (once per export),
// its entry in the writer's aperture list and its id record. Called before
// the layer's features are written.
int img_write_layer_apers(int lyr, int break_sr, img_arg_struc &a);
// The APERTURE object of a round (kind 0) or square (kind 1) of size
// database units: none for a standard size without an smd name.
int img_create_std_aper(int size, int kind, int lyr, int smd, img_arg_struc &a);
// The APERTURE object of symbol sym (kind 2) placed at orient and mirror:
// the symbol traversed turned and mirrored, one object per normalised
// placement (a library round or square has one for all).
int img_create_special_aper(int sym, int kind, int mirror, int orient, int smd, img_arg_struc &a);

// The records of one APERTURE file being written and the writer state.
struct img_aper_state {
  img_arg_struc *img_arg = nullptr;
  std::string symbol;   // for messages: the symbol whose shape is written
  std::vector<img_aper_feat> feats;
};
// Traversal callback of an aperture's features (udata: img_aper_state).
int img_aper_feature_cb(dml_feat_struc *f, const mat_trans_struc *t, int lyr, void *udata);
