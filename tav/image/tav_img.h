// The "Image" archive writer: its statuses, in-memory records and packers,
// the writer state, names, id list and aperture numbers, the pcb and layer
// translation and the export tav__img_write. Byte layouts are the codec's
// (tav_img_codec.h); nothing here reads an archive.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dml/dml_feat.h"
#include "gen/gen.h"
#include "image/tav_img_codec.h"
#include "tav_out.h"

struct dml_feat_struc;
struct mat_trans_struc;
struct dml_ftravel_struc;

// ---- status codes (module 67, below the DPF writer's 67500) ------------------------
enum {
  IMG_ERR_INTERNAL = 67001,   // failed internal check; short writes of layer files
  IMG_ERR_OPEN = 67002,       // a file of the temporary tree cannot be opened
  IMG_ERR_WORKFILE = 67003,   // the archive or a tree entry cannot be opened, read or written
  IMG_ERR_MEMORY = 67004,     // an array cannot be allocated; a negative record count
  IMG_ERR_EMPTY = 67005,      // the output record lists no layer
  IMG_ERR_RANGE = 67006,      // a coordinate or size the archive cannot hold
  IMG_ERR_STOP = 67007,       // the user stopped the export
  IMG_ERR_ROUT_TOOL = 67008,  // a rout feature of a square or special tool, or a text
  IMG_ERR_NAME = 67009,       // two objects of one image name
};

#define IMG_MSG(number, text) GEN_MSG("tav_img", number, text)

int img_internal(const char *expr, const char *file, int line);
#define IMG_CHECK(expr)                                                   \
  do {                                                                    \
    if (!(expr)) return img_internal(#expr, __FILE__, __LINE__);          \
  } while (0)

// Database units to image units, half away from zero.
inline int32_t img_units(int64_t db) { return static_cast<int32_t>(img_db_to_units(db)); }

// ---- in-memory records --------------------------------------------------------------
struct img_mem_flash {
  uint8_t kind = 1;
  uint8_t polarity = 1;      // 1 positive
  uint16_t aper = 0;         // A = N x 8 + E
  int32_t x = 0, y = 0;
};
struct img_mem_vector {
  uint8_t kind = 2;
  uint8_t polarity = 1;
  uint16_t aper = 0;
  int32_t xs = 0, ys = 0, xe = 0, ye = 0;
};
struct img_mem_text {
  uint8_t type = 7, size = 0, polarity = 0, mirror = 0, direction = 0, length = 0;
  int32_t x = 0, y = 0;
  uint16_t zoom = 0;
};
struct img_mem_aper {
  char name[16] = "";
  uint16_t number = 0;
};

// Packers: one on-disk record from one in-memory record through the codec.
// aper_mode: the signed coordinates of APERTURE objects.
int img_pack_flash(uint8_t *buf, const img_mem_flash &f, bool aper_mode);
int img_pack_vector(uint8_t *buf, const img_mem_vector &v, bool aper_mode);
int img_pack_text(uint8_t *buf, const img_mem_text &t);
int img_pack_sym_hdr(uint8_t *buf, const img_sym_hdr &h);
int img_pack_aper_rec(uint8_t *buf, const img_mem_aper &a);

// Files of a layer directory: "flash", "vector" (none for n = 0), "vec_aper", "flash_aper".
int img_write_flash_file(const std::string &dir, const img_mem_flash *recs, long n);
int img_write_vector_file(const std::string &dir, const img_mem_vector *recs, long n);
// A layer's "vector" file written as its records come: packed into a block
// and written a block at a time, the file opened with the first record (none
// for n = 0). img_vector_file_close flushes and closes; a sink dropped
// unclosed (a failed layer) closes and removes its file.
struct img_vector_file {
  std::string dir;
  FILE *fp = nullptr;
  std::vector<uint8_t> block;
  long n = 0;
  explicit img_vector_file(std::string d) : dir(std::move(d)) {}
  img_vector_file(const img_vector_file &) = delete;
  img_vector_file &operator=(const img_vector_file &) = delete;
  ~img_vector_file();
};
int img_vector_file_add(img_vector_file &f, const img_mem_vector &v);
int img_vector_file_close(img_vector_file &f);
int img_write_vec_aper_file(const std::string &dir, const img_mem_aper *recs, long n);
int img_write_flash_aper_file(const std::string &dir, const img_mem_aper *recs, long n);
// The "hdr" of a symbol directory. kind 0 round, 1 square: sym is the size
// (database units, above 199 and 2000 mils); kind 2: sym is a symbol entity.
int img_write_sym_hdr(int sym, int kind, const std::string &dir, bool use_size, int width, int height);
// One pcb_hdr or lyr_hdr record at the file's position.
int img_write_pcbhdr_rec(FILE *fp, const img_pcb_hdr &h);
int img_write_layerhdr_rec(FILE *fp, const img_lyr_hdr &h);
// The top directories of the temporary tree.
int img_create_dir(const std::string &root);
// The IMG_DEBUG trace; always 0.
int img_debug_print(int unused, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// ---- writer state ---------------------------------------------------------------------
enum { IMG_ID_DONE = 0, IMG_ID_PANEL_SYM = 1, IMG_ID_APER = 2, IMG_ID_PCB = 3 };
enum { IMG_KIND_LAYER = 1, IMG_KIND_PCB = 2, IMG_KIND_PANEL = 3, IMG_KIND_SYMBOL = 4, IMG_KIND_APER = 5 };

struct img_id_data_struc {
  int entity = -1;
  int sym = 0;                // size or symbol
  int sym_type = 0;
  int smd = 0;
  int aper = 0;               // aperture value; panel symbols: list index
  int real_sym_num = 0;
  int kind = 0;               // IMG_ID_*
  int mirror = 0;
  int orient = 0;
  char name[IMG_NAME_MAX + 1] = "";
  int32_t limits[4] = {0, 0, 0, 0};
};

struct img_name_pair {
  std::string name, new_name;
};

struct img_arg_struc {
  std::string path;                       // root of the temporary tree
  tav_out_params_struc out{};             // the writer's copy of the output record
  int high_lyr_id = -1;
  int img_count = 0;                      // the job's image count, 0 .. 99
  std::string job_name;
  uint8_t pnl_no_off = 0;
  std::string r200_suffix;
  std::vector<tav_out_lyr_struc *> lyr_names;
  std::vector<img_id_data_struc> ids;
  std::vector<img_mem_aper> apers;
  std::vector<img_name_pair> names_table;
  int name_ext_num[6] = {0, 0, 0, 0, 0, 0};   // by IMG_KIND_* (index 0 unused)
  // the current layer's placement
  tav_out_ftrans_struc f_trans{};
  int x_shift = 0, y_shift = 0;
  int comp_mode = 0;
  int comp[TAV_OUT_NUM_COMP] = {0, 0, 0, 0, 0};
  int stop = 0;                           // progress stop flag
  // the panel being written: its offset (image units, 0 or negative) and
  // the export's panel symbols (image names, by list index)
  int32_t pnl_off_x = 0, pnl_off_y = 0;
  std::vector<std::string> pnl_syms;
  // Computed once per export and layer: the box of each layer, and the
  // symbols a layer uses under a placement (the pcb box and the aperture
  // pass list them alike).
  struct sym_list {
    int lyr = -1, break_sr = 0, rot = 0, mirror = 0, comp_mode = 0;
    int comp[TAV_OUT_NUM_COMP] = {0, 0, 0, 0, 0};
    std::vector<dml_fsym_hist_struc> entries;
  };
  mutable std::vector<std::pair<int, mat_limits_struc>> lyr_boxes;
  mutable std::vector<sym_list> sym_lists;
  // Index of the id list by record key (img_find_id_data): the first index
  // of each key, for the entries up to id_indexed.
  mutable std::unordered_map<std::string, int> id_index;
  mutable size_t id_indexed = 0;
};

// Module values set by each export.
extern int img_use_tp_aper;   // thermal names on
extern int img_fill_value;    // brush of the diagonal breaking

// ---- names, id list, aperture numbers --------------------------------------------------
int img_translate_entity(int ent, img_arg_struc &a);
int img_find_id_data(const img_arg_struc &a, bool *found, const img_id_data_struc &id, int *index);
int img_get_id_data(img_id_data_struc &id, const img_arg_struc &a);
// *found: the record {entity, kind} is listed (an entity done, a pcb written).
int img_id_listed(const img_arg_struc &a, int entity, int kind, bool *found);
int img_add_id_data(img_arg_struc &a, const img_id_data_struc &id);
int img_get_image_sym_num(const img_id_data_struc &id, const img_arg_struc &a, int *num);
int img_step_has_sr(int step, int *result);
int img_get_date(char *date);   // room for 9 characters and the zero
int img_make_name(const char *host_name, int kind, int ent, img_arg_struc &a, char *image_name);
bool img_valid_name(const char *name);
void img_fix_name_chars(char *name, size_t max);
// Names of library symbols: smd (shapes 0, 1, 2, 3, 5) and the others (6, 8, 21).
int img_smd_aper_name(const char *lib_name, int orient, bool *found, char *name);
int img_special_aper_name(const char *lib_name, int orient, int mirror, bool *found, char *name);
int img_get_aper_num(img_id_data_struc &id, const img_arg_struc &a, uint16_t *value);
int img_fsym_id_data(img_id_data_struc &id);
// Standard aperture values: round of v database units, square of v.
uint16_t img_std_round_value(int v);
uint16_t img_std_square_value(int v);

// ---- export services ----------------------------------------------------------------------
int img_get_out_name(int step, const char *name, int kind, const img_arg_struc &a, bool *found, char *out_name);
int img_is_native_std_fsym(int sym, int kind, int *flag);
int img_sym_min_corner(int lyr, int break_sr, const img_arg_struc &a, int *x, int *y);

// ---- pcb and layers ---------------------------------------------------------------------------
struct img_out_struc {
  img_arg_struc *img_arg = nullptr;
  FILE *edit = nullptr;
  int32_t x0 = 0, y0 = 0;
  int flash_as_vector = 0;
  std::vector<img_mem_flash> flashes;
  img_vector_file vectors{""};
};

int img_translate_step(int step, img_arg_struc &a);
int img_translate_pcb(int step, int break_sr, img_arg_struc &a);
// A step with step-and-repeat as a PANELS object (tav_img_panel_write.cpp).
int img_translate_panel(int step, img_arg_struc &a);
// The layer name of an output entry in step (failed check when missing or not a layer).
int img_find_layer(int step, const char *name, int *lyr);
// The current placement of the writer state from the output layer entry l of layer lyr.
void img_set_placement(img_arg_struc &a, int lyr, const tav_out_lyr_struc &l);
// A layer of the output: its host layer type, name (DML_NAME_LEN + 1 bytes)
// and index among the output entries (failed checks: not a layer, not listed).
int img_layer_entry(int lyr, const img_arg_struc &a, int *lyr_type, char *name, int *index);
int img_get_limits(int step, int break_sr, img_arg_struc &a, mat_limits_struc *box);
// The layer's scaling of the output record (when it asks for one) into the
// traversal record, about the layer's placement target.
void img_trav_scale(const img_arg_struc &a, const tav_out_lyr_struc &l, const tav_out_place_struc &place,
                    dml_ftravel_struc *prm);
// The export's fills and standard-aperture limits into the traversal record:
// surfaces filled with fill_value when asked, rounds above 199 mils and
// squares above 2000 mils filled with it too.
void img_trav_fill(const img_arg_struc &a, dml_ftravel_struc *prm);
int img_translate_pcb_layer(int lyr, const std::string &pcb_path, int x0, int y0, int break_sr, img_arg_struc &a);

// The traversal callback of pcb layers and its helpers.
int img_pcb_feature_cb(dml_feat_struc *f, const mat_trans_struc *t, int lyr, void *udata);
typedef int (*img_feature_cb)(dml_feat_struc *f, const mat_trans_struc *t, int lyr, void *udata);
int img_add_flash(const dml_feat_struc *f, int smd, img_mem_flash *out, int x0, int y0, const img_arg_struc &a);
int img_add_vector(const dml_feat_struc *f, int smd, img_mem_vector *out, int x0, int y0, const img_arg_struc &a);
int img_arc_to_lines(const dml_feat_struc *f, int lyr, void *udata, img_feature_cb cb);
int img_fill_to_lines(const dml_feat_struc *f, int lyr, void *udata, img_feature_cb cb);
int img_break_diag_line(const dml_feat_struc *f, int lyr, void *udata, img_feature_cb cb);
int img_write_text(dml_feat_struc *f, int lyr, int x0, int y0, img_out_struc &st, img_feature_cb cb);

// ---- the archive -----------------------------------------------------------------------------
struct img_obj_entry {
  std::string src;        // "image"
  std::string type_dir;   // directory of the type
  std::string name;       // entry name
  bool found = false, selected = false, written = false;
};
int img_scan_image_tree(const std::string &root, std::vector<img_obj_entry> &list);
int img_pack_workfile(const std::string &root, const std::vector<img_obj_entry> &list, FILE *fp);
int img_create_workfile(const std::string &root, const std::string &wf_path);
int img_write_obj_tree(FILE *fp, const std::string &path, bool top);

extern "C" {
// Writes the output step as one archive DIR/[prefix]JOB[suffix].
int tav__img_write(const tav_out_params_struc *out);
}
