// The field tables of every Image record (name, offset, width, type, and
// the bit positions of packed coordinates) and the directory names of the
// object types. Data only: the walker is in tav_img_codec.cpp.
#include <cstddef>

#include "image/tav_img_codec.h"

// The values fill img_field by position: name, record offset, width, type, bit, the four places of
// a coordinate's spare bits, count, record stride, member offset, member element size. A member
// inserted into img_field would shift them in each of these macros.
#define NUM(S, m, off, t) {#m, off, 0, t, 0, 0, 0, 0, 0, 1, 0, offsetof(S, m), 0}
// Two separate steps apply: strd is the distance between elements in the record, sizeof(S::m[0])
// the distance in memory. strd is written by hand and has to agree with the type, so a table of
// IMG_U32 or IMG_F32 values uses 4.
#define ARR(S, m, off, t, cnt, strd) {#m, off, 0, t, 0, 0, 0, 0, 0, cnt, strd, offsetof(S, m), sizeof(S::m[0])}
#define TXT(S, m, off, w) {#m, off, w, IMG_TEXT, 0, 0, 0, 0, 0, 1, 0, offsetof(S, m), 0}
// The record stride is the width itself, so the texts lie back to back: pcb_names starts at 618
// with width 15, which puts the second name at 633.
#define TXT_ARR(S, m, off, w, cnt) {#m, off, w, IMG_TEXT, 0, 0, 0, 0, 0, cnt, w, offsetof(S, m), sizeof(S::m[0])}
#define CHR(S, m, off, w) {#m, off, w, IMG_CHARS, 0, 0, 0, 0, 0, 1, 0, offsetof(S, m), 0}
// No width argument is taken; a name has the IMG_NAME_MAX limit wherever it appears, and the next
// field's offset has to leave room for it.
#define NAM(S, m, off) {#m, off, IMG_NAME_MAX, IMG_NAME, 0, 0, 0, 0, 0, 1, 0, offsetof(S, m), 0}
// The width column counts bits here, not characters as in TXT. BITS(S, m, 3, 2, 1) is the single
// bit 2 of byte 3.
#define BITS(S, m, off, bit, w) {#m, off, w, IMG_BITS, bit, 0, 0, 0, 0, 1, 0, offsetof(S, m), 0}
#define BITS16(S, m, off, bit, w) {#m, off, w, IMG_BITS16, bit, 0, 0, 0, 0, 1, 0, offsetof(S, m), 0}
// A packed coordinate: its word, the byte and bit of its low two bits, the byte and bit of bit 18.
#define CRD(S, m, off, lo, lob, hi, hib) {#m, off, 0, IMG_COORD, 0, lo, lob, hi, hib, 1, 0, offsetof(S, m), 0}
// The fixed stride of 2 steps from one 16-bit coordinate word to the next, so the second sr_xo
// word is at 340.
#define CRD_ARR(S, m, off, lo, lob, hi, hib, cnt) \
  {#m, off, 0, IMG_COORD, 0, lo, lob, hi, hib, cnt, 2, offsetof(S, m), sizeof(S::m[0])}
// The field count comes from sizeof, so fields must be the array itself and be defined above its
// REC line; a pointer would give a wrong count without an error.
#define REC(name, size, fields) {name, size, fields, static_cast<int>(sizeof(fields) / sizeof(fields[0]))}

// The size is spelled out, so an extra entry fails to compile, but a removed one leaves a zeroed
// entry at the end with a null name.
const img_cam_type cam_type_table[11] = {
    {IMG_OBJ_PCBS, "PCBS"},         {IMG_OBJ_PANELS, "PANELS"},     {IMG_OBJ_WHEELS, "WHEELS"},
    {IMG_OBJ_SYMBOLS, "SYMBOLS"},   {IMG_OBJ_APERTURE, "APERTURE"}, {IMG_OBJ_SYSTEM, "SYSTEM"},
    {IMG_OBJ_SCRIPTS, "SCRIPTS"},   {IMG_OBJ_WORKFILE, "WORKFILE"}, {IMG_OBJ_JIGS, "JIGS"},
    {IMG_OBJ_AOIMSTRS, "AOIMSTRS"}, {IMG_OBJ_ODF_FILE, "ODF FILE"},
};

// With fewer names than IMG_NUM_LAYER_FILES the tail would be null pointers, so the constant and
// this list change together.
const char *const img_layer_files[IMG_NUM_LAYER_FILES] = {"layerhdr", "flash_aper", "flash", "vec_aper",
                                                           "vector",   "extra",      "edit"};

// ---- the archive stream --------------------------------------------------------------------
static const img_field k_session[] = {
    ARR(img_session_hdr, tag, 0, IMG_U8, 4, 1), NUM(img_session_hdr, flag, 4, IMG_U16),
    CHR(img_session_hdr, date, 6, 16),         CHR(img_session_hdr, version, 24, 4),
    CHR(img_session_hdr, release, 28, 5),
};
static const img_field k_object[] = {
    ARR(img_object_hdr, tag, 0, IMG_U8, 4, 1),
    NUM(img_object_hdr, type_index, 4, IMG_U8),
    NAM(img_object_hdr, name, 5),
};
// Only the described bytes have a row; the gap from 17 bits of header text to the size is not a
// field, so offsets are given outright and not summed from widths.
static const img_field k_file[] = {
    NUM(img_file_hdr, type, 0, IMG_U8),
    NAM(img_file_hdr, name, 1),
    NUM(img_file_hdr, file_size, 16, IMG_U32),
    NUM(img_file_hdr, file_object, 40, IMG_U8),
};
static const img_field k_dir[] = {
    NUM(img_dir_hdr, type, 0, IMG_U8),
    NUM(img_dir_hdr, subtype, 24, IMG_U8),
    NAM(img_dir_hdr, name, 25),
};
// A const at namespace scope is private to its file unless an extern declaration has been seen
// first, so the records depend on one for other files to link to them.
const img_record img_session_rec = REC("session_buf", IMG_HEADER_SIZE, k_session);
const img_record img_object_rec = REC("object_buf", IMG_HEADER_SIZE, k_object);
const img_record img_file_rec = REC("file_buf", IMG_HEADER_SIZE, k_file);
const img_record img_dir_rec = REC("dir_buf", IMG_HEADER_SIZE, k_dir);

// ---- layer files, lists and headers ---------------------------------------------------------
static const img_field k_flash[] = {
    BITS(img_flash, type, 0, 0, 4),
    BITS(img_flash, polarity, 1, 0, 1),
    CRD(img_flash, x, 2, 1, 6, 1, 3),
    CRD(img_flash, y, 4, 1, 4, 1, 2),
    NUM(img_flash, aper, 6, IMG_U16),
};
// Bytes 0 and 1 are completely used: type, ys and xs low bits fill byte 0; polarity, three top
// bits and the low bits of ye and xe fill byte 1. The top bit of ye therefore borrows from the
// aperture word, which is why aper has 15 bits and ends at 32767. Byte 10 bit 7 being bit 15 of
// that word means its high byte comes first.
static const img_field k_vector[] = {
    BITS(img_vector, type, 0, 0, 4),
    BITS(img_vector, polarity, 1, 0, 1),
    CRD(img_vector, xs, 2, 0, 6, 1, 3),
    CRD(img_vector, ys, 4, 0, 4, 1, 2),
    CRD(img_vector, xe, 6, 1, 6, 1, 1),
    CRD(img_vector, ye, 8, 1, 4, 10, 7),   // bit 18 of ye is bit 15 of the aperture word
    BITS16(img_vector, aper, 10, 0, 15),
};
// The record is packed: the number follows the 15 name bytes at an odd offset, giving 17 bytes in
// all, so it cannot be read by laying an aligned struct over it.
static const img_field k_aper_list[] = {
    TXT(img_aper_rec, name, 0, 15),
    NUM(img_aper_rec, number, 15, IMG_U16),
};
static const img_field k_extra[] = {
    NUM(img_extra, v0, 0, IMG_U16),
    NUM(img_extra, v1, 2, IMG_U16),
    TXT(img_extra, name, 4, 16),
};
// Byte 8 holds the spare bits of dx and dy, byte 9 those of fill_dx and fill_dy, with the same bit
// positions in both.
static const img_field k_sym_hdr[] = {
    CRD(img_sym_hdr, dx, 0, 8, 4, 8, 1),
    CRD(img_sym_hdr, dy, 2, 8, 2, 8, 0),
    CRD(img_sym_hdr, fill_dx, 4, 9, 4, 9, 1),
    CRD(img_sym_hdr, fill_dy, 6, 9, 2, 9, 0),
};
// The texts run without a gap from 0 to 272, so widening one moves everything after it. Byte 290
// carries the spare bits of both dx and dy, and num_layers ends the record at 318.
static const img_field k_pcb_hdr[] = {
    TXT(img_pcb_hdr, date, 0, 9),
    TXT(img_pcb_hdr, text9, 9, 21),
    TXT(img_pcb_hdr, text30, 30, 21),
    TXT(img_pcb_hdr, text51, 51, 11),
    TXT(img_pcb_hdr, text62, 62, 11),
    TXT(img_pcb_hdr, text73, 73, 9),
    TXT(img_pcb_hdr, text82, 82, 6),
    TXT(img_pcb_hdr, comment, 88, 184),
    ARR(img_pcb_hdr, v272, 272, IMG_U32, 4, 4),
    NUM(img_pcb_hdr, b288, 288, IMG_U8),
    NUM(img_pcb_hdr, b289, 289, IMG_U8),
    NUM(img_pcb_hdr, x_datum, 292, IMG_I32),
    NUM(img_pcb_hdr, y_datum, 296, IMG_I32),
    NUM(img_pcb_hdr, origin_x, 304, IMG_F32),
    NUM(img_pcb_hdr, origin_y, 308, IMG_F32),
    CRD(img_pcb_hdr, dx, 312, 290, 4, 290, 1),
    CRD(img_pcb_hdr, dy, 314, 290, 2, 290, 0),
    NUM(img_pcb_hdr, num_layers, 316, IMG_U16),
};
static const img_field k_pcb_layer[] = {
    NUM(img_pcb_layer, kind, 0, IMG_U8),
    TXT(img_pcb_layer, name, 1, 15),
};
// The block arrays are stored column by column, not block by block: entry i of sr_xo, sr_yo,
// letter, nx and the rest belong together. The shared bytes start at 518 for the offsets and at
// 548 for the steps, x and y using different bits of the same byte.
static const img_field k_pnl_hdr[] = {
    TXT(img_pnl_hdr, date, 4, 9),
    TXT(img_pnl_hdr, text13, 13, 21),
    NUM(img_pnl_hdr, num_sr, 34, IMG_U16),
    NUM(img_pnl_hdr, num_pcbs, 36, IMG_U8),
    TXT(img_pnl_hdr, comment, 37, 201),
    NUM(img_pnl_hdr, x_datum, 240, IMG_I32),
    NUM(img_pnl_hdr, y_datum, 244, IMG_I32),
    NUM(img_pnl_hdr, b315, 315, IMG_U8),
    ARR(img_pnl_hdr, v316, 316, IMG_U32, 4, 4),
    NUM(img_pnl_hdr, mode, 333, IMG_U8),
    CRD(img_pnl_hdr, sizex, 334, 238, 4, 238, 1),
    CRD(img_pnl_hdr, sizey, 336, 238, 2, 238, 0),
    CRD_ARR(img_pnl_hdr, sr_xo, 338, 518, 4, 518, 1, IMG_PNL_BLOCKS),
    CRD_ARR(img_pnl_hdr, sr_yo, 368, 518, 2, 518, 0, IMG_PNL_BLOCKS),
    CRD_ARR(img_pnl_hdr, sr_dx, 398, 548, 4, 548, 1, IMG_PNL_BLOCKS),
    CRD_ARR(img_pnl_hdr, sr_dy, 428, 548, 2, 548, 0, IMG_PNL_BLOCKS),
    ARR(img_pnl_hdr, letter, 458, IMG_U8, IMG_PNL_BLOCKS, 1),
    ARR(img_pnl_hdr, nx, 473, IMG_U8, IMG_PNL_BLOCKS, 1),
    ARR(img_pnl_hdr, ny, 488, IMG_U8, IMG_PNL_BLOCKS, 1),
    ARR(img_pnl_hdr, rot, 503, IMG_U8, IMG_PNL_BLOCKS, 1),
    TXT_ARR(img_pnl_hdr, pcb_names, 618, 15, IMG_PNL_BLOCKS),
};
// Byte 0 is shared by pcb and the low bits of y and x, which limits pcb to 0 to 15. In byte 1 the
// top bits of y and x sit at 6 and 7, clear of rot and mirror.
static const img_field k_sr[] = {
    BITS(img_sr, pcb, 0, 0, 4),
    BITS(img_sr, rot, 1, 0, 2),
    BITS(img_sr, mirror, 1, 2, 1),
    CRD(img_sr, x, 2, 0, 6, 1, 7),
    CRD(img_sr, y, 4, 0, 4, 1, 6),
};
// Floats start at offset 2, so they are not aligned in the record. Offsets 38 to 43 and those from
// 68 to the end at 164 have no row.
static const img_field k_panel_layerhdr[] = {
    NUM(img_panel_layerhdr, p1, 0, IMG_U8),
    NUM(img_panel_layerhdr, p2, 1, IMG_U8),
    NUM(img_panel_layerhdr, f2, 2, IMG_F32),
    NUM(img_panel_layerhdr, f6, 6, IMG_F32),
    ARR(img_panel_layerhdr, inch, 10, IMG_F32, 4, 4),
    NUM(img_panel_layerhdr, f26, 26, IMG_F32),
    NUM(img_panel_layerhdr, mils30, 30, IMG_F32),
    NUM(img_panel_layerhdr, mils34, 34, IMG_F32),
    NUM(img_panel_layerhdr, p3, 44, IMG_U8),
    NUM(img_panel_layerhdr, p4, 45, IMG_U8),
    ARR(img_panel_layerhdr, mils46, 46, IMG_U16, 4, 2),
    ARR(img_panel_layerhdr, conductors, 54, IMG_U16, 5, 2),
    NUM(img_panel_layerhdr, p5, 64, IMG_U8),
    NUM(img_panel_layerhdr, p6, 65, IMG_U8),
    NUM(img_panel_layerhdr, p7, 66, IMG_U8),
    NUM(img_panel_layerhdr, p8, 67, IMG_U8),
};
static const img_field k_lyr_hdr[] = {
    NUM(img_lyr_hdr, kind, 0, IMG_U8),
    TXT(img_lyr_hdr, date, 1, 9),
    ARR(img_lyr_hdr, limits, 450, IMG_F32, 4, 4),
};
const img_record img_flash_rec = REC("img_db_flash_struc", 8, k_flash);
const img_record img_vector_rec = REC("img_db_vector_struc", 12, k_vector);
const img_record img_aper_list_rec = REC("aper_rec", 17, k_aper_list);
const img_record img_extra_rec = REC("extra", 20, k_extra);
const img_record img_sym_hdr_rec = REC("sym_hdr", 10, k_sym_hdr);
const img_record img_pcb_hdr_rec = REC("pcb_hdr", 318, k_pcb_hdr);
const img_record img_pcb_layer_rec = REC("pcb_hdr layer", 16, k_pcb_layer);
const img_record img_pnl_hdr_rec = REC("pnl_hdr", 1068, k_pnl_hdr);
const img_record img_sr_rec = REC("s_r", 6, k_sr);
const img_record img_panel_layerhdr_rec = REC("panel_layerhdr", 164, k_panel_layerhdr);
const img_record img_lyr_hdr_rec = REC("lyr_hdr", 752, k_lyr_hdr);

// ---- edit records ------------------------------------------------------------------------------
static const img_field k_sym[] = {
    NUM(img_sym, type, 0, IMG_U8),
    CRD(img_sym, x, 4, 1, 4, 1, 1),
    CRD(img_sym, y, 6, 1, 2, 1, 0),
    NUM(img_sym, symbol, 2, IMG_U8),
    BITS(img_sym, rot, 3, 0, 2),
    BITS(img_sym, mirror, 3, 2, 1),
    BITS(img_sym, negative, 3, 3, 1),
};
// Byte 1 is full with size, the top bit of x and the low bits of both coordinates, so the top bit
// of y moves to bit 7 of byte 2. The characters of the text have no row here; only their length
// does.
static const img_field k_text[] = {
    NUM(img_text, type, 0, IMG_U8),
    BITS(img_text, size, 1, 0, 3),
    BITS(img_text, direction, 2, 0, 3),
    BITS(img_text, mirror, 2, 3, 1),
    BITS(img_text, negative, 2, 4, 1),
    NUM(img_text, length, 3, IMG_U8),
    CRD(img_text, x, 4, 1, 6, 1, 3),
    CRD(img_text, y, 6, 1, 4, 2, 7),
    NUM(img_text, zoom, 8, IMG_U16),
};
static const img_field k_orout[] = {
    NUM(img_orout, type, 0, IMG_U8),
    ARR(img_orout, f, 2, IMG_F32, 7, 4),
};
// The common header h of rline, rarc and rdrill.
#define ROUT_HEADER                                                                                   \
  NUM(img_rout, type, 0, IMG_U8), NUM(img_rout, subtype, 1, IMG_U8), NUM(img_rout, chain, 2, IMG_U16), \
      NUM(img_rout, order, 4, IMG_U16), BITS(img_rout, comp, 6, 0, 2), BITS(img_rout, ccw, 7, 0, 1),  \
      NUM(img_rout, width, 8, IMG_F32), NUM(img_rout, f12, 12, IMG_F32), NUM(img_rout, feed, 16, IMG_F32), \
      NUM(img_rout, speed, 20, IMG_F32), NUM(img_rout, f24, 24, IMG_F32), NUM(img_rout, w48, 48, IMG_U16)
// The three kinds share img_rout and its array v and differ in how many floats they pack from
// offset 50: 4 for a line, 7 for an arc, 3 for a drill.
static const img_field k_rline[] = {ROUT_HEADER, ARR(img_rout, v, 50, IMG_F32, 4, 4)};
static const img_field k_rarc[] = {ROUT_HEADER, ARR(img_rout, v, 50, IMG_F32, 7, 4)};
static const img_field k_rdrill[] = {ROUT_HEADER, ARR(img_rout, v, 50, IMG_F32, 3, 4)};
const img_record img_sym_rec = REC("sym", 8, k_sym);
const img_record img_text_rec = REC("text", IMG_TEXT_HDR, k_text);
const img_record img_orout_rec = REC("orout", 30, k_orout);
// The size is 4 bytes more than the last field needs: 50 + 4 * 4 = 66 against 70. The arc (78
// against 82) and the drill (62 against 66) have the same margin.
const img_record img_rline_rec = REC("rline", 70, k_rline);
const img_record img_rarc_rec = REC("rarc", 82, k_rarc);
const img_record img_rdrill_rec = REC("rdrill", 66, k_rdrill);

// ---- WHEELS objects -------------------------------------------------------------------------------
static const img_field k_apname[] = {
    TXT(img_apname, name, 0, 16),
    NUM(img_apname, dcode, 16, IMG_I32),
    NUM(img_apname, unused, 20, IMG_U32),
};
const img_record img_apname_rec = REC("apname", IMG_WHL_APNAME, k_apname);
