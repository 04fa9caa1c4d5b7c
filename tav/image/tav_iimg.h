// Reader of "Image" archives (module tav_iimg): its status codes, the row
// functions of input format table A, the extraction of an archive into a
// temporary tree and the object list that the object translators work
// through. The byte layouts are in tav_img_codec.h; the translators of pcbs,
// panels, symbols, apertures and wheels have headers of their own.
#pragma once
#include <cstddef>
#include <vector>

#include "image/tav_img_codec.h"

struct tav_inp_struc;

// Status codes of module tav_iimg.
enum {
  IIMG_ERR_INTERNAL = 260001,     // failed check; also a header of no record type, object index 6, a short write
  IIMG_ERR_NOT_FOUND = 260002,    // archive (or a member file read later) does not exist
  IIMG_ERR_OPEN = 260003,         // archive or extracted file cannot be opened
  IIMG_ERR_CUT = 260004,          // archive ends inside or before a header; short member files
  IIMG_ERR_NO_SESSION = 260005,   // first header is no session record
  IIMG_ERR_OBJECT_HDR = 260006,   // object header whose bytes 1 to 3 are not all 8
  IIMG_ERR_TYPE_INDEX = 260007,   // object type index outside 0 to 10
  IIMG_ERR_EDIT = 260008,         // bad record in an edit or symbol file
  IIMG_ERR_APERTURE = 260009,     // bad special aperture file
  IIMG_ERR_EXTRA = 260010,        // "extra" file of a size no multiple of 20
  IIMG_ERR_NO_OBJECT = 260011,    // object referenced by name but not in the archive
  IIMG_ERR_APER_LIST = 260012,    // aperture list record with an empty or too long name
  IIMG_ERR_APER_REF = 260013,     // special aperture reference missing from the layer's list
  IIMG_ERR_FONT = 260014,         // stroke font missing
  IIMG_ERR_PCBHDR = 260016,       // "pcbhdr" too short for its layer entries
  IIMG_ERR_PANELHDR = 260017,     // "panelhdr" too short, too many pcbs, bad step-repeat entries
  IIMG_ERR_WHL_DCODE = 260018,    // special wheel D-code without its aperture name
  IIMG_ERR_DAMAGED = 260019,      // archive whose names or directories would leave its tree
};

// A message of this module with its catalogue key (the number is the
// message's catalogue number).
#define IIMG_MSG(number, text) GEN_MSG("tav_iimg", number, text)

// Bounds of the extraction: the path below the tree root (cur_dir plus a
// file name) and the directories entered below an object.
constexpr size_t IIMG_PATH_MAX = 199;
constexpr int IIMG_MAX_DEPTH = 32;

// Kinds of translated objects, in the order the list visits them.
enum iimg_obj_kind { IIMG_PCB = 0, IIMG_PANEL = 1, IIMG_WHEEL = 2, IIMG_SYMBOL = 3, IIMG_APERTURE = 4 };

struct iimg_layer_entry {
  int kind;                       // 1 board, 2 drill, 3 rout
  char name[IMG_NAME_MAX + 1];    // lower case
};

// One object of the extracted tree.
struct iimg_obj_struc {
  int type = -1;                  // iimg_obj_kind
  char img_name[IMG_NAME_MAX + 1] = "";
  char img_path[512] = "";
  int ent_type = -1;              // DML_ENT_TYPE_STP, DML_ENT_TYPE_SYM or DML_ENT_TYPE_WHL
  char dml_name[65] = "";
  char ent_name[30] = "";         // "PCB", "Panel", "Wheel", "Symbol", "Aperture"
  int weight = 0;
  int id = -1;                    // the entity opened for it
  bool standard = false;          // a standard symbol name
  int sym_type = -1;              // 0 round, 1 square, 2 special
  int symbol = -1;                // the job symbol that stands for it
  bool smd = false;
  bool opened = false;            // id was opened here: closed when the translation fails
  // pcbs: geometry in database units and the layers of "pcbhdr"
  int origin_x = 0, origin_y = 0, size_x = 0, size_y = 0, datum_x = 0, datum_y = 0;
  std::vector<iimg_layer_entry> layers;
};

// ---- row "Image" of format table A ------------------------------------------------------
int iimg_identify(int jobid, tav_inp_struc *inp, int num_inp, int entry_num);
int iimg_translate(int jobid, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p);

// ---- one archive ----------------------------------------------------------------------------
// Extracts path into a new temporary tree, translates its objects into job
// and deletes the tree on every return. A stop sets *break_p and gives 0.
int iimg_translate_backup(int job, const char *path, int *break_p);
// Extracts path below root (an existing, empty directory). A stop asked
// through stop (may be null) ends the extraction with 0 and *stop set.
// Names created below root are lower case; nothing is written outside it.
int iimg_extract_archive(const char *path, const char *root, int *stop);
// The temporary tree of one translation: "<tmp>/image_XXXXXX" made by
// mkdtemp into root (GEN_PATH_MAX bytes).
int iimg_make_tree(char *root);

// ---- the object list (module state of one translation) --------------------------------------
// Lists the objects of the tree at root (symbols, apertures, pcbs, panels,
// wheels, each type sorted by name) with their job names in job.
int iimg_build_obj_list(int job, const char *root);
// The list built last; empty once freed.
std::vector<iimg_obj_struc> &iimg_objs();
void iimg_free_obj_list();
// The object of that kind and name (case ignored): "object does not exist"
// and IIMG_ERR_NO_OBJECT when there is none.
int iimg_find_obj(int type, const char *name, iimg_obj_struc **obj);
// Builds the list, translates every object in list order into job, adds the
// matrix rows when all went through, closes what was opened otherwise.
int iimg_translate_objs(int job, const char *root, int *break_p);
// Matrix columns of the translated pcbs and panels and rows of the layers of the pcbs.
int iimg_add_matrix_rows(int job);
// Set from CAMTEK_IMAGE ("yes") at the start of each translation.
bool iimg_image_flag();

// ---- member files read whole (bounded by their formats' sizes) ----------------------------
// The file of a WHEELS object: missing 260002, not openable 260003, shorter
// than the code table 260004 (each with "Path : %s"); at most 999 names.
int iimg_read_wheel(const char *path, img_whl *whl);
// A panel's "panelhdr" (at most 1068 + 6,000 bytes read): not openable
// 260003, short or more than 15 pcbs 260017. *sr_whole is false when the
// header's s_r count exceeds 1000 or the entries the file holds (sr then
// holds the whole ones); the placement by s_r entries refuses such a
// header with iimg_check_sr_list, the placement by blocks does not need them.
int iimg_read_panelhdr(const char *path, img_pnl_hdr *hdr, std::vector<img_sr> *sr, bool *sr_whole);
int iimg_check_sr_list(const char *path, bool sr_whole);

// Translators of the objects, one per kind (the object translation files).
using iimg_obj_translator = int (*)(int job, iimg_obj_struc &obj);
extern const iimg_obj_translator iimg_translators[5];
