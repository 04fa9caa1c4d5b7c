// Byte layouts of "Image" archives, shared by the archive reader and writer:
// the 128-byte headers of the archive stream, the fixed records of the member
// files (layer files, aperture lists, symbol, pcb, panel and layer headers),
// the variable records of edit files, APERTURE and WHEELS objects and the
// stroke font. Every record is one field table walked by img_decode and
// img_encode; numbers are big-endian and go field by field, never as a struct.
// Nothing here opens files or knows the job database: statuses and messages
// belong to the reader and the writer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// ---- units and limits -------------------------------------------------------------
constexpr int IMG_DB_PER_UNIT = 1270;           // database units per image unit (1/8 mil)
constexpr int IMG_UNITS_PER_INCH = 8000;
constexpr int32_t IMG_COORD_MAX = 524287;       // the 19 bits of a packed coordinate
constexpr int32_t IMG_COORD_WRITE_MAX = 511999; // the largest value a writer stores (< 64 inches)
constexpr int32_t IMG_APER_COORD_MIN = -131072; // signed coordinates of APERTURE objects and the font
constexpr int32_t IMG_APER_COORD_MAX = 131071;
constexpr size_t IMG_NAME_MAX = 14;             // object, layer, symbol and aperture names
constexpr size_t IMG_HEADER_SIZE = 128;         // one header of the archive stream

// Image units to database units (x 0.125 x 10,160, half away from zero) and back.
int64_t img_units_to_db(int64_t units);
// Inline: the layer writers convert every point of millions of records.
inline int64_t img_db_to_units(int64_t db) {
  int64_t q = (db < 0 ? -db : db) * 2 + IMG_DB_PER_UNIT;
  q /= 2 * IMG_DB_PER_UNIT;
  return db < 0 ? -q : q;
}

// ---- field tables ---------------------------------------------------------------------
// Kind of a field on disk and of its member in the record struct.
enum img_ftype : uint8_t {
  IMG_U8,      // 1 byte, member uint8_t
  IMG_U16,     // 2 bytes, member uint16_t
  IMG_U32,     // 4 bytes, member uint32_t
  IMG_I32,     // 4 bytes two's complement, member int32_t
  IMG_F32,     // IEEE single, member float
  IMG_TEXT,    // width bytes, NUL-terminated when shorter; member char[width + 1]; at most width - 1 characters written
  IMG_CHARS,   // as IMG_TEXT, but the characters may fill the whole field (session date and version)
  IMG_NAME,    // length byte at offset then the characters (headers of the stream); width the most; member char[width + 1]
  IMG_BITS,    // width bits from bit of the byte at offset, member uint8_t
  IMG_BITS16,  // width bits from bit of the 16-bit word at offset, member uint16_t
  IMG_COORD,   // packed coordinate: bits 2-17 in the word at offset, bits 0-1 at (lo_offset, lo_bit),
               // bit 18 at (hi_offset, hi_bit); member int32_t
};

struct img_field {
  const char *name;
  uint16_t offset;
  uint16_t width;          // bytes (texts, names), bits (bit fields); 0 for numbers and coordinates
  img_ftype type;
  uint8_t bit;             // bit fields: the lowest bit
  uint16_t lo_offset;      // coordinates: byte of bits 0 and 1 ...
  uint8_t lo_bit;          // ... at bits lo_bit and lo_bit + 1
  uint16_t hi_offset;      // coordinates: byte of bit 18 ...
  uint8_t hi_bit;          // ... at this bit
  uint16_t count;          // repeats of an array field (1 for one value)
  uint16_t stride;         // bytes on disk between repeats (of every offset of the field)
  size_t member;           // offsetof the member in the record struct
  size_t member_stride;    // bytes between the repeats in the struct
};

struct img_record {
  const char *name;
  size_t size;             // bytes on disk
  const img_field *fields;
  int num_fields;
};

// How coordinates are read and written.
enum img_mode : uint8_t {
  IMG_MODE_WRITE,  // encode refuses values outside 0 .. IMG_COORD_WRITE_MAX; decode as IMG_MODE_RAW
  IMG_MODE_RAW,    // unsigned 19 bits, 0 .. IMG_COORD_MAX
  IMG_MODE_APER,   // signed: the word as a signed 16-bit value times 4 plus the low bits; bit 18
                   // positions are written 0 and not read; IMG_APER_COORD_MIN .. MAX
};

// Fills the struct at out from the record's bytes (buf of n bytes). False,
// out untouched, when n is below the record's size.
bool img_decode(const img_record &rec, const uint8_t *buf, size_t n, void *out, img_mode mode = IMG_MODE_RAW);
// Writes the record's fields into buf (n bytes, at least the record's size);
// bytes of the record that no field lists are zeroed. False when n is short
// or a value does not fit its field (a coordinate outside the mode's range,
// a bit field wider than its bits, a text or name too long); *bad_field
// (may be null) then names the field. buf is fully written only on success.
bool img_encode(const img_record &rec, const void *in, uint8_t *buf, size_t n, img_mode mode = IMG_MODE_WRITE,
                const char **bad_field = nullptr);

// The 19-bit value of a coordinate split into its parts and joined again.
inline uint16_t img_coord_word(uint32_t v) { return static_cast<uint16_t>(v >> 2); }
inline uint8_t img_coord_low(uint32_t v) { return static_cast<uint8_t>(v & 3); }
inline uint8_t img_coord_high(uint32_t v) { return static_cast<uint8_t>((v >> 18) & 1); }
inline int32_t img_coord_join(uint16_t word, uint8_t low, uint8_t high) {
  return static_cast<int32_t>((static_cast<uint32_t>(high & 1) << 18) | (static_cast<uint32_t>(word) << 2) | (low & 3u));
}
// The signed reading of APERTURE objects and the font: word as int16 x 4 + low bits.
inline int32_t img_coord_signed(uint16_t word, uint8_t low) {
  return static_cast<int32_t>(static_cast<int16_t>(word)) * 4 + (low & 3);
}

// Big-endian numbers.
inline uint16_t img_get16(const uint8_t *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t img_get32(const uint8_t *p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) | (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
inline void img_put16(uint8_t *p, uint16_t v) { p[0] = static_cast<uint8_t>(v >> 8); p[1] = static_cast<uint8_t>(v); }
inline void img_put32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24); p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8); p[3] = static_cast<uint8_t>(v);
}

// ---- the archive stream (128-byte headers) ---------------------------------------------
enum img_hdr_type : uint8_t { IMG_HDR_FILE = 1, IMG_HDR_DIR = 2, IMG_HDR_SESSION = 7, IMG_HDR_OBJECT = 8 };
enum img_dir_subtype : uint8_t { IMG_DIR_ENTER = 1, IMG_DIR_LEAVE = 2 };

struct img_session_hdr {
  uint8_t tag[4];          // 07 07 07 07
  uint16_t flag;           // 1 opens the archive, 0 closes it
  char date[17];           // "%m/%d/%y%H:%M:%S"
  char version[5];         // "5000"
  char release[6];         // "04.01"
};
struct img_object_hdr {
  uint8_t tag[4];          // 08 08 08 08
  uint8_t type_index;      // index into img_type_index
  char name[IMG_NAME_MAX + 1];
};
struct img_file_hdr {
  uint8_t type;            // 1
  char name[IMG_NAME_MAX + 1];
  uint32_t file_size;      // data bytes after the header
  uint8_t file_object;     // 1: the file is the whole object
};
struct img_dir_hdr {
  uint8_t type;            // 2
  uint8_t subtype;         // IMG_DIR_ENTER, IMG_DIR_LEAVE
  char name[IMG_NAME_MAX + 1];
};
extern const img_record img_session_rec, img_object_rec, img_file_rec, img_dir_rec;

// Type of a header: byte 0 when it is 1, 2, 7 or 8, else 0 (not a record).
int img_hdr_kind(const uint8_t *hdr);
// Length byte of a stream name (file: byte 1, directory: byte 25, object:
// byte 5); a value above IMG_NAME_MAX is decoded as its first 14 characters.
uint8_t img_hdr_name_len(const uint8_t *hdr);

// Object types: the directory names of cam_type_table and the index table.
enum img_obj_type {
  IMG_OBJ_PCBS = 0, IMG_OBJ_PANELS = 1, IMG_OBJ_WHEELS = 2, IMG_OBJ_SYMBOLS = 3, IMG_OBJ_APERTURE = 4,
  IMG_OBJ_SYSTEM = 5, IMG_OBJ_SCRIPTS = 7, IMG_OBJ_WORKFILE = 8, IMG_OBJ_JIGS = 9, IMG_OBJ_AOIMSTRS = 10,
  IMG_OBJ_ODF_FILE = 20,
};
struct img_cam_type {
  int type;
  const char *dir_name;
};
extern const img_cam_type cam_type_table[11];
constexpr int IMG_NUM_TYPE_INDEX = 11;
// Object type of an index of the object record; -1 for index 6 and any
// index outside 0 to 10.
int img_type_of_index(int index);
// Index of a type for the object record; -1 for a type without one (20).
int img_index_of_type(int type);
// Directory name of a type (as in cam_type_table); null for an unknown type.
const char *img_type_dir(int type);

// The tree an archive carries: the member files of the directory objects
// (pcb and panel layers share the layer files) and the order of records.
constexpr const char *IMG_PCBHDR = "pcbhdr";
constexpr const char *IMG_PANELHDR = "panelhdr";
constexpr const char *IMG_SYM_HDR = "hdr";
constexpr const char *IMG_SYM_EDIT = "edit";
constexpr const char *IMG_APERNAME = "apername";   // the SYSTEM object's file, kept in its type directory
constexpr int IMG_NUM_LAYER_FILES = 7;
extern const char *const img_layer_files[IMG_NUM_LAYER_FILES];   // "layerhdr", "flash_aper", "flash", ...
// Rank of an object type in the writer's order of objects: APERTURE 0,
// SYMBOLS 1, PCBS 2, every other type 3.
int img_object_rank(int type);
// Rank of an entry in the writer's order within a directory: "vec_aper" 0,
// "flash_aper" 1, every other entry 2 ("." and ".." are not written).
int img_entry_rank(const char *name);

// ---- aperture codes -----------------------------------------------------------------------
inline int img_aper_n(uint16_t code) { return code & 0x0FFF; }
inline int img_aper_e(uint16_t code) { return (code >> 12) & 7; }
inline uint16_t img_aper_code(int n, int e) { return static_cast<uint16_t>((n & 0x0FFF) | ((e & 7) << 12)); }
// The code of an in-memory aperture value A = N x 8 + E.
inline uint16_t img_aper_code_of_value(unsigned a) { return img_aper_code(static_cast<int>((a >> 3) & 0x0FFF), static_cast<int>(a & 7)); }
enum img_std_shape { IMG_STD_ROUND = 0, IMG_STD_SQUARE = 1, IMG_STD_SPECIAL = 2 };
// Shape and size in eighths of a mil of a standard aperture (bit 15 of the
// code ignored); IMG_STD_SPECIAL with size 0 for any other code.
img_std_shape img_std_aper(uint16_t code, int *eighths);
// The standard code of a round or square of that many eighths; false when
// no standard code has that size (rounds above 1,600, squares of 0 or above
// 16,000 eighths). Rounds use N 0-200, squares N 200-400 below 200 mils and
// 2000-4000 above.
bool img_std_aper_code(img_std_shape shape, int eighths, uint16_t *code);

// ---- fixed records of the member files ---------------------------------------------------
struct img_flash {
  uint8_t type;            // low 4 bits of byte 0: 1
  uint8_t polarity;        // 1 positive, 0 negative
  int32_t x, y;
  uint16_t aper;           // aperture code
};
struct img_vector {
  uint8_t type;            // low 4 bits of byte 0: 2 (edit files also 3, 4)
  uint8_t polarity;
  int32_t xs, ys, xe, ye;
  uint16_t aper;           // 15 bits: bit 15 of the word is ye's bit 18
};
struct img_aper_rec {
  char name[16];           // 15-byte field
  uint16_t number;
};
struct img_extra {
  uint16_t v0, v1;         // the writer's symbol entry; readers ignore them
  char name[17];           // 16-byte field
};
struct img_sym_hdr {
  int32_t dx, dy, fill_dx, fill_dy;
};
struct img_pcb_hdr {
  char date[10];
  char text9[22], text30[22], text51[12], text62[12], text73[10], text82[7];
  char comment[185];
  uint32_t v272[4];
  uint8_t b288, b289;      // written 0 and 1
  int32_t x_datum, y_datum;
  float origin_x, origin_y;
  int32_t dx, dy;
  uint16_t num_layers;
};
struct img_pcb_layer {
  uint8_t kind;            // 1 board, 2 drill, 3 rout
  char name[16];
};
constexpr int IMG_PNL_BLOCKS = 15;
constexpr int IMG_PNL_MAX_SR = 1000;
struct img_pnl_hdr {
  char date[10];
  char text13[22];
  uint16_t num_sr;
  uint8_t num_pcbs;
  char comment[202];
  int32_t sizex, sizey;
  int32_t x_datum, y_datum;
  uint8_t b315;
  uint32_t v316[4];
  uint8_t mode;            // 0 blocks, else the s_r entries
  int32_t sr_xo[IMG_PNL_BLOCKS], sr_yo[IMG_PNL_BLOCKS], sr_dx[IMG_PNL_BLOCKS], sr_dy[IMG_PNL_BLOCKS];
  uint8_t letter[IMG_PNL_BLOCKS];  // '1' .. '?' the pcb name, ' ' an empty block
  uint8_t nx[IMG_PNL_BLOCKS], ny[IMG_PNL_BLOCKS], rot[IMG_PNL_BLOCKS];
  char pcb_names[IMG_PNL_BLOCKS][16];
};
struct img_sr {
  uint8_t pcb;             // 0 .. 14
  uint8_t rot;             // quarter turns
  uint8_t mirror;
  int32_t x, y;
};
struct img_panel_layerhdr {
  uint8_t p1, p2;
  float f2, f6;
  float inch[4];           // offsets 10, 14, 18, 22
  float f26;
  float mils30, mils34;
  uint8_t p3, p4;
  uint16_t mils46[4];      // offsets 46, 48, 50, 52
  uint16_t conductors[5];
  uint8_t p5, p6, p7, p8;
};
struct img_lyr_hdr {
  uint8_t kind;
  char date[10];
  float limits[4];         // x1, y1, x2, y2 in inches
};

extern const img_record img_flash_rec, img_vector_rec, img_aper_list_rec, img_extra_rec, img_sym_hdr_rec,
    img_pcb_hdr_rec, img_pcb_layer_rec, img_pnl_hdr_rec, img_sr_rec, img_panel_layerhdr_rec, img_lyr_hdr_rec;

constexpr size_t IMG_SYM_HDR_SHORT = 8;  // a symbol header without its flag bytes
// A symbol header of 10 bytes, or of 8 (flag bytes 0); false for any other size.
bool img_sym_hdr_decode(const uint8_t *buf, size_t n, img_sym_hdr *out);
// Panel header: the fixed part; empty blocks (letter ' ') are written in
// their marked form (0xFF counts, 0xFFFF words, first flag byte 0x3F).
bool img_pnl_hdr_encode(const img_pnl_hdr &h, uint8_t *buf, size_t n, const char **bad_field = nullptr);
// A block that a reader takes: marker '1' .. '?', counts and rotation
// below 0xFF, and a pcb name.
bool img_pnl_block_used(const img_pnl_hdr &h, int block);
// Whole s_r entries that n bytes of a panel header file hold after its fixed part.
size_t img_pnl_sr_room(size_t n);
enum img_pnl_result {
  IMG_PNL_OK = 0,
  IMG_PNL_SHORT,    // fewer than the 1068 bytes of the fixed part
  IMG_PNL_PCBS,     // more than 15 pcb names
  IMG_PNL_SR_CUT,   // the header is whole, but its s_r count exceeds 1000 or the entries the file holds:
                    // sr holds the whole entries up to that count (the placement by blocks stays usable)
};
// A "panelhdr" file of n bytes: the fixed part into h and its s_r entries into sr.
img_pnl_result img_pnl_hdr_decode(const uint8_t *buf, size_t n, img_pnl_hdr *h, std::vector<img_sr> *sr);

// Records of one size one after the other ("extra", "flash", ...): the
// number of whole records in n bytes; false when n is no multiple of the size.
bool img_whole_records(const img_record &rec, size_t n, size_t *count);

// ---- variable records -------------------------------------------------------------------------
// Record types of edit files (low 4 bits of byte 0).
enum img_edit_type {
  IMG_EDIT_NONE = 0, IMG_EDIT_FLASH = 1, IMG_EDIT_VECTOR = 2, IMG_EDIT_VECTOR3 = 3, IMG_EDIT_VECTOR4 = 4,
  IMG_EDIT_SYM = 5, IMG_EDIT_TEXT = 7, IMG_EDIT_OROUT_NONE = 8, IMG_EDIT_OROUT_LINE = 9, IMG_EDIT_OROUT_ARC = 10,
  IMG_EDIT_OROUT_HOLE = 11, IMG_EDIT_SKIP = 12, IMG_EDIT_ROUT = 13, IMG_EDIT_TEXT14 = 14,
};
enum img_rout_subtype {
  IMG_ROUT_LINE = 0, IMG_ROUT_ARC = 1, IMG_ROUT_DRILL = 2, IMG_ROUT_TEXT = 3,
  IMG_ROUT_G_POINT = 21, IMG_ROUT_G_LINE = 22, IMG_ROUT_G_CIRCLE = 23, IMG_ROUT_G_LINE150 = 150,
};
enum img_len_result { IMG_LEN_OK = 0, IMG_LEN_SHORT, IMG_LEN_BAD_TYPE, IMG_LEN_BAD_SUBTYPE };
// Length of the edit record at rec (avail bytes left in the file): the
// type's length, with the text and skip lengths of their length bytes.
// IMG_LEN_SHORT when avail does not hold the bytes the length depends on or
// the record itself; *len is set whenever the type and subtype are valid.
img_len_result img_edit_rec_length(const uint8_t *rec, size_t avail, size_t *len);

struct img_sym {
  uint8_t type;            // 5
  uint8_t symbol;          // index into the layer's extra records
  uint8_t rot, mirror;
  uint8_t negative;        // 1 negative
  int32_t x, y;
};
struct img_text {
  uint8_t type;            // 7 or 14
  uint8_t size;            // 1 .. 4
  uint8_t direction;       // bits 0-2 (the reader uses bits 1 and 2)
  uint8_t mirror;
  uint8_t negative;
  uint8_t length;          // characters after the record, padded to even
  int32_t x, y;
  uint16_t zoom;           // 0 .. 6
};
struct img_orout {
  uint8_t type;            // 8 .. 11
  float f[7];
};
// rline, rarc and rdrill: the common header h and the element values.
struct img_rout {
  uint8_t type;            // 13
  uint8_t subtype;         // 0 line, 1 arc, 2 drill
  uint16_t chain;          // 65535: no chain
  uint16_t order;          // image order index
  uint8_t comp;            // compensation code 0 .. 3
  uint8_t ccw;             // arc direction bit
  float width, f12, feed, speed, f24;
  uint16_t w48;
  float v[7];              // line xs ys xe ye; arc xs ys xe ye xc yc -; drill x y diameter
};
constexpr uint16_t IMG_NO_CHAIN = 65535;
constexpr size_t IMG_TEXT_HDR = 12, IMG_ROUT_HDR = 50;
extern const img_record img_sym_rec, img_text_rec, img_orout_rec, img_rline_rec, img_rarc_rec, img_rdrill_rec;
// The rout record of a subtype (0, 1, 2); null for any other.
const img_record *img_rout_record(int subtype);

// Stroke width in mils of a text of size 1 .. 4 and zoom factor 0 .. 6; -1 outside.
int img_text_stroke_mils(int size, int zoom);

// APERTURE object: a 16-bit count and flash or vector records whose
// coordinates are signed (IMG_MODE_APER).
struct img_aper_feat {
  uint8_t type;            // IMG_EDIT_FLASH or IMG_EDIT_VECTOR
  img_flash flash;
  img_vector vector;
};
enum img_walk_result { IMG_WALK_OK = 0, IMG_WALK_END, IMG_WALK_SHORT, IMG_WALK_BAD_TYPE };
// The next feature of an APERTURE object from *pos (past the count) into
// out; *pos moves past it. IMG_WALK_END at the end of buf.
img_walk_result img_aper_next(const uint8_t *buf, size_t n, size_t *pos, img_aper_feat *out);
// Count and features as one file (the writer's side); false when a value
// does not fit (coordinates in IMG_MODE_APER, standard codes not checked).
bool img_aper_encode(const std::vector<img_aper_feat> &feats, std::vector<uint8_t> *out);

// WHEELS object: 1000 aperture codes (0xFFFF undefined), then apname entries.
constexpr int IMG_WHL_CODES = 1000;
constexpr size_t IMG_WHL_TABLE = 2000, IMG_WHL_APNAME = 24;
constexpr uint16_t IMG_WHL_UNDEFINED = 0xFFFF;
struct img_apname {
  char name[17];           // 16-byte field
  int32_t dcode;
  uint32_t unused;
};
struct img_whl {
  uint16_t codes[IMG_WHL_CODES];
  std::vector<img_apname> apnames;
};
extern const img_record img_apname_rec;
// Number of apname entries that a WHEELS file of n bytes holds (trailing bytes ignored).
inline size_t img_whl_apname_count(size_t n) { return n < IMG_WHL_TABLE ? 0 : (n - IMG_WHL_TABLE) / IMG_WHL_APNAME; }
// False for a file shorter than the code table; at most max_apnames entries are taken.
bool img_whl_decode(const uint8_t *buf, size_t n, img_whl *out, size_t max_apnames = IMG_WHL_CODES - 1);
bool img_whl_encode(const img_whl &w, std::vector<uint8_t> *out);
// The apname entry of a D-code; null when there is none.
const img_apname *img_whl_find(const img_whl &w, int dcode);

// Stroke font "text_v": 95 glyphs (codes 32 to 126) of point and line strokes
// in signed image units at font scale 1.
constexpr int IMG_FONT_GLYPHS = 95, IMG_FONT_MAX_STROKES = 8192;
struct img_stroke {
  int32_t x1, y1, x2, y2;  // a point stroke has x2 == x1, y2 == y1
};
struct img_font {
  std::vector<img_stroke> glyphs[IMG_FONT_GLYPHS];
  int strokes = 0;
};
enum img_font_result { IMG_FONT_OK = 0, IMG_FONT_SHORT, IMG_FONT_TOO_MANY };
// The glyphs of the font file; IMG_FONT_SHORT when it ends before 95 glyphs
// or inside a record, IMG_FONT_TOO_MANY at 8,192 strokes.
img_font_result img_font_decode(const uint8_t *buf, size_t n, img_font *out);
