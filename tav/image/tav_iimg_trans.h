// Object translation of "Image" archives: the translators of symbols,
// apertures, wheels, pcbs and panels, the reading of layer directories and
// edit files into job layers, and the stroke font of edit-file texts. The
// extraction and the object list are declared in tav_iimg.h.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "dml/dml_feat.h"
#include "dml/dml_fsym.h"
#include "image/tav_iimg.h"

// a + b in database units, held within the range of an int.
inline int iimg_add_clamped(int64_t a, int64_t b) {
  int64_t v = a + b;
  return v > 2147483647 ? 2147483647 : v < -2147483647 ? -2147483647 : static_cast<int>(v);
}

// ---- symbols, apertures, wheels ----------------------------------------------------------
// Symbol type (0 round, 1 square, 2 not standard) and size in database units
// of an aperture code; the size is 0 for type 2.
int iimg_decode_std_aper(uint16_t code, int *sym_type, int *size);
// The library record of a standard aperture name ("r", "smd", "rp", "d",
// "tp" forms); false when the name follows none. *smd tells an SMD pad.
bool iimg_std_name(const char *name, dml_fsymlib_struc *rec, bool *smd);
int iimg_open_symbol(int job, iimg_obj_struc &obj, bool try_standard);
int iimg_translate_symbol(int job, iimg_obj_struc &obj);
int iimg_translate_aperture(int job, iimg_obj_struc &obj);
int iimg_translate_wheel(int job, iimg_obj_struc &obj);

// One entry of a layer's aperture list ("flash_aper", "vec_aper").
struct iimg_aper_entry {
  unsigned number;
  char name[IMG_NAME_MAX + 1];
};
// The APERTURE object that a special aperture reference of a layer names:
// its symbol type, symbol and SMD flag. A reference not in the list (or an
// object not in the archive) fails with IIMG_ERR_APER_REF.
int iimg_lookup_layer_aper(unsigned ref, const std::vector<iimg_aper_entry> &list, int *sym_type, int *sym,
                           bool *smd);

// ---- layers ----------------------------------------------------------------------------
// The line of a vector record (image units) with that symbol, moved by (dx, dy).
dml_feat_struc iimg_vector_line(const img_vector &v, int sym_type, int sym, int dx, int dy);
// A member file read whole into out; false when it cannot be opened.
bool iimg_read_whole(const char *path, std::vector<uint8_t> *out);
// Adds a line to a layer or symbol layer; a diagonal line of a square
// aperture is drawn as two square dots and a round line unless the Image
// flag is set. With smd the attribute set is attached to the new feature.
int iimg_add_line_feature(int target, const dml_feat_struc &line, bool smd, const dml_fatr_set_struc *set);
// Reads the member files of the layer directory dir into layer, every
// coordinate moved by (dx, dy) database units. A missing directory is empty.
int iimg_translate_layer_files(const char *dir, int layer, int dx, int dy);
// Reads an edit file (missing: nothing) into layer with the layer's symbol
// list (names by record index, empty for a free slot).
int iimg_read_edit_file(const char *path, int layer, int dx, int dy, const std::vector<std::string> &symbols);

// ---- the stroke font -----------------------------------------------------------------------
// Loads "<installation>/all/text_v" unless it is loaded; kept for the process.
int iimg_load_text_font();
// Number of times the font file was read (a load that found it loaded does not count).
int iimg_text_font_reads();
// Forgets the loaded font (the next edit file reads it again).
void iimg_forget_text_font();

// ---- pcbs and panels ------------------------------------------------------------------------
int iimg_translate_pcb(int job, iimg_obj_struc &obj);
int iimg_translate_panel(int job, iimg_obj_struc &obj);
// Set when the user stopped inside a pcb's or panel's layer loop; cleared
// at the start of each object list translation.
bool &iimg_stopped();
