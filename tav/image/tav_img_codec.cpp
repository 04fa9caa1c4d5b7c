// The field walker of Image records (decode and encode side by side), the
// aperture codes, the edit-record lengths and the walkers of APERTURE,
// WHEELS and stroke-font files. The field tables themselves are in
// tav_img_records.cpp; nothing here reads or writes files.
#include <cstring>

#include "image/tav_img_codec.h"

namespace {

// Converts between structs in memory and big-endian record bytes, driven by field tables.
// img_decode and img_encode walk a record's fields and their repeats and pass each element to
// decode_one or encode_one, where the mode selects how coordinates are packed and limited.
// Encoding ORs values into a cleared buffer, so several fields can share a byte. The walkers for
// apertures, wheels, panels and fonts build on these two, check lengths before they read, and
// report failure by return value.
template <typename T> T &member(void *base, const img_field &f, int i) {
  return *reinterpret_cast<T *>(static_cast<char *>(base) + f.member + i * f.member_stride);
}
template <typename T> const T &member(const void *base, const img_field &f, int i) {
  return *reinterpret_cast<const T *>(static_cast<const char *>(base) + f.member + i * f.member_stride);
}

// Copying the bytes keeps the exact bit pattern; a cast would convert the number, and reading
// through another pointer type is undefined.
uint32_t float_bits(float v) {
  uint32_t u = 0;
  std::memcpy(&u, &v, sizeof u);
  return u;
}
float bits_float(uint32_t u) {
  float v = 0;
  std::memcpy(&v, &u, sizeof v);
  return v;
}

// ORs rather than stores, high byte first, so bits already placed in the same bytes survive. The
// buffer must therefore start out zeroed.
void or16(uint8_t *p, uint16_t v) {
  p[0] |= static_cast<uint8_t>(v >> 8);
  p[1] |= static_cast<uint8_t>(v);
}
void or32(uint8_t *p, uint32_t v) {
  or16(p, static_cast<uint16_t>(v >> 16));
  or16(p + 2, static_cast<uint16_t>(v));
}

// Longest text a field of that kind and width holds.
size_t text_room(const img_field &f) { return f.type == IMG_TEXT ? f.width - 1u : f.width; }

void decode_one(const img_field &f, const uint8_t *b, void *out, int i, img_mode mode) {
  switch (f.type) {
    case IMG_U8: member<uint8_t>(out, f, i) = b[f.offset]; break;
    case IMG_U16: member<uint16_t>(out, f, i) = img_get16(b + f.offset); break;
    case IMG_U32: member<uint32_t>(out, f, i) = img_get32(b + f.offset); break;
    case IMG_I32: member<int32_t>(out, f, i) = static_cast<int32_t>(img_get32(b + f.offset)); break;
    case IMG_F32: member<float>(out, f, i) = bits_float(img_get32(b + f.offset)); break;
    case IMG_TEXT:
    case IMG_CHARS: {
      char *t = &member<char>(out, f, i);
      size_t k = 0;
      // Stops at a zero byte or at the full width. In the second case the terminator lands at
      // index width, so the member needs width + 1 characters.
      while (k < f.width && b[f.offset + k] != 0) {
        t[k] = static_cast<char>(b[f.offset + k]);
        k++;
      }
      t[k] = '\0';
      break;
    }
    case IMG_NAME: {
      char *t = &member<char>(out, f, i);
      // The stored length is clamped to the field's width, so a damaged length byte cannot make
      // the copy run past the field.
      size_t k = b[f.offset] < f.width ? b[f.offset] : f.width;
      std::memcpy(t, b + f.offset + 1, k);
      t[k] = '\0';
      break;
    }
    case IMG_BITS:
      // Shifts the field down and masks it: byte 0x50 with bit 4 and width 3 gives 5.
      member<uint8_t>(out, f, i) = static_cast<uint8_t>((b[f.offset] >> f.bit) & ((1u << f.width) - 1));
      break;
    case IMG_BITS16:
      member<uint16_t>(out, f, i) = static_cast<uint16_t>((img_get16(b + f.offset) >> f.bit) & ((1u << f.width) - 1));
      break;
    case IMG_COORD: {
      // A coordinate is scattered: 16 upper bits in a word, 2 low bits elsewhere and, outside
      // aperture mode, one more high bit in a third place.
      uint16_t word = img_get16(b + f.offset);
      uint8_t low = static_cast<uint8_t>((b[f.lo_offset] >> f.lo_bit) & 3);
      uint8_t high = static_cast<uint8_t>((b[f.hi_offset] >> f.hi_bit) & 1);
      member<int32_t>(out, f, i) = mode == IMG_MODE_APER ? img_coord_signed(word, low) : img_coord_join(word, low, high);
      break;
    }
  }
}

bool encode_one(const img_field &f, const void *in, uint8_t *b, int i, img_mode mode) {
  switch (f.type) {
    case IMG_U8: b[f.offset] |= member<uint8_t>(in, f, i); return true;
    case IMG_U16: or16(b + f.offset, member<uint16_t>(in, f, i)); return true;
    case IMG_U32: or32(b + f.offset, member<uint32_t>(in, f, i)); return true;
    case IMG_I32: or32(b + f.offset, static_cast<uint32_t>(member<int32_t>(in, f, i))); return true;
    case IMG_F32: or32(b + f.offset, float_bits(member<float>(in, f, i))); return true;
    case IMG_TEXT:
    case IMG_CHARS: {
      const char *t = &member<char>(in, f, i);
      // Looking one character past the width is enough to tell that a text is too long, without
      // scanning the rest of it.
      size_t k = strnlen(t, f.width + 1u);
      // IMG_TEXT must leave a byte for its terminator, IMG_CHARS may fill the field: with width 8
      // they take 7 and 8 characters.
      if (k > text_room(f)) return false;
      std::memcpy(b + f.offset, t, k);
      return true;
    }
    case IMG_NAME: {
      const char *t = &member<char>(in, f, i);
      size_t k = strnlen(t, f.width + 1u);
      // A counted name must have at least one character, unlike the plain texts above, which may
      // be empty.
      if (k == 0 || k > f.width) return false;
      b[f.offset] = static_cast<uint8_t>(k);
      std::memcpy(b + f.offset + 1, t, k);
      return true;
    }
    case IMG_BITS: {
      unsigned v = member<uint8_t>(in, f, i);
      // A value with bits beyond the field would spill into its neighbours, so it is refused: with
      // width 3, 7 fits and 8 does not.
      if (v >> f.width) return false;
      b[f.offset] |= static_cast<uint8_t>(v << f.bit);
      return true;
    }
    case IMG_BITS16: {
      unsigned v = member<uint16_t>(in, f, i);
      if (v >> f.width) return false;
      or16(b + f.offset, static_cast<uint16_t>(v << f.bit));
      return true;
    }
    case IMG_COORD: {
      int32_t v = member<int32_t>(in, f, i);
      // Aperture coordinates are signed. The other modes start at 0, and raw mode has its own
      // upper limit, separate from the one for writing.
      int32_t lo = mode == IMG_MODE_APER ? IMG_APER_COORD_MIN : 0;
      int32_t hi = mode == IMG_MODE_APER ? IMG_APER_COORD_MAX : mode == IMG_MODE_RAW ? IMG_COORD_MAX : IMG_COORD_WRITE_MAX;
      if (v < lo || v > hi) return false;
      uint32_t u = static_cast<uint32_t>(v);
      // The signed shift keeps negative values intact: -5 gives the word -2 and low bits 3, and -2
      // * 4 + 3 is -5 again.
      or16(b + f.offset, static_cast<uint16_t>(mode == IMG_MODE_APER ? static_cast<uint32_t>(v >> 2) : u >> 2));
      b[f.lo_offset] |= static_cast<uint8_t>((u & 3) << f.lo_bit);
      // Aperture records have no high bit, so the byte at hi_offset must be left alone in that
      // mode.
      if (mode != IMG_MODE_APER) b[f.hi_offset] |= static_cast<uint8_t>(img_coord_high(u) << f.hi_bit);
      return true;
    }
  }
  return false;
}

} // namespace

int64_t img_units_to_db(int64_t units) { return units * IMG_DB_PER_UNIT; }

bool img_decode(const img_record &rec, const uint8_t *buf, size_t n, void *out, img_mode mode) {
  // A longer buffer is accepted and its extra bytes are ignored; callers that need an exact length
  // check it themselves.
  if (!buf || !out || n < rec.size) return false;
  for (int k = 0; k < rec.num_fields; k++) {
    const img_field &f = rec.fields[k];
    // A copy, because the offsets are moved on for each repeat and the field table is shared.
    img_field at = f;
    for (int i = 0; i < f.count; i++) {
      decode_one(at, buf, out, i, mode);
      // All three offsets move together, since a coordinate's low and high bits travel with its
      // word. The member side is advanced by the index in member().
      at.offset = static_cast<uint16_t>(at.offset + f.stride);
      at.lo_offset = static_cast<uint16_t>(at.lo_offset + f.stride);
      at.hi_offset = static_cast<uint16_t>(at.hi_offset + f.stride);
    }
  }
  return true;
}

bool img_encode(const img_record &rec, const void *in, uint8_t *buf, size_t n, img_mode mode, const char **bad_field) {
  if (bad_field) *bad_field = nullptr;
  if (!buf || !in || n < rec.size) return false;
  // Needed because encode_one ORs most fields in and leaves the unused tail of a text untouched.
  std::memset(buf, 0, rec.size);
  for (int k = 0; k < rec.num_fields; k++) {
    const img_field &f = rec.fields[k];
    img_field at = f;
    for (int i = 0; i < f.count; i++) {
      if (!encode_one(at, in, buf, i, mode)) {
        if (bad_field) *bad_field = f.name;
        // A refused record leaves zeros, not the fields encoded before the bad one.
        std::memset(buf, 0, rec.size);
        return false;
      }
      at.offset = static_cast<uint16_t>(at.offset + f.stride);
      at.lo_offset = static_cast<uint16_t>(at.lo_offset + f.stride);
      at.hi_offset = static_cast<uint16_t>(at.hi_offset + f.stride);
    }
  }
  return true;
}

// ---- archive stream ------------------------------------------------------------------

int img_hdr_kind(const uint8_t *hdr) {
  switch (hdr[0]) {
    case IMG_HDR_FILE: case IMG_HDR_DIR: case IMG_HDR_SESSION: case IMG_HDR_OBJECT: return hdr[0];
    default: return 0;
  }
}

// Each header kind keeps the length at its own place, so the caller must have enough bytes for the
// kind: at least 26 for a directory.
uint8_t img_hdr_name_len(const uint8_t *hdr) {
  switch (hdr[0]) {
    case IMG_HDR_FILE: return hdr[1];
    case IMG_HDR_DIR: return hdr[25];
    case IMG_HDR_OBJECT: return hdr[5];
    default: return 0;
  }
}

// Index of the object record to type: index 6 names no type.
static const int k_type_of_index[IMG_NUM_TYPE_INDEX] = {0, 1, 2, 3, 4, 5, -1, 7, 8, 9, 10};

// Gives -1 both for an index outside the table and for the gap at 6.
int img_type_of_index(int index) { return index >= 0 && index < IMG_NUM_TYPE_INDEX ? k_type_of_index[index] : -1; }

int img_index_of_type(int type) {
  for (int i = 0; i < IMG_NUM_TYPE_INDEX; i++)
    if (k_type_of_index[i] == type) return i;
  return -1;
}

const char *img_type_dir(int type) {
  for (const img_cam_type &t : cam_type_table)
    if (t.type == type) return t.dir_name;
  return nullptr;
}

// Lower ranks come first: apertures, symbols, pcbs, then all other types, which tie at 3.
int img_object_rank(int type) {
  switch (type) {
    case IMG_OBJ_APERTURE: return 0;
    case IMG_OBJ_SYMBOLS: return 1;
    case IMG_OBJ_PCBS: return 2;
    default: return 3;
  }
}

int img_entry_rank(const char *name) {
  static const char *const first[] = {"vec_aper", "flash_aper"};
  for (int i = 0; i < 2; i++)
    if (std::strcmp(name, first[i]) == 0) return i;
  return 2;
}

// ---- aperture codes ----------------------------------------------------------------------

img_std_shape img_std_aper(uint16_t code, int *eighths) {
  int n = img_aper_n(code), e = img_aper_e(code), size = 0;
  img_std_shape shape = IMG_STD_SPECIAL;
  // Below 200 the code is a round's size itself: n = 12 with e = 4 is 100 eighths, or 12.5 mils.
  if (n < 200) {
    shape = IMG_STD_ROUND, size = n * 8 + e;
  } else if (n == 200) {
    // 200 is shared: with no eighths it is the 200 mil round, otherwise a square of less than one
    // mil.
    shape = e == 0 ? IMG_STD_ROUND : IMG_STD_SQUARE, size = e == 0 ? 1600 : e;
  } else if (n < 400) {
    shape = IMG_STD_SQUARE, size = (n - 200) * 8 + e;
  } else if (n == 400 && e == 0) {
    shape = IMG_STD_SQUARE, size = 1600;
  } else if (n >= 2000 && n < 4000) {
    // The second range of squares overlaps the first, so 2050 and 250 both mean 400 eighths.
    // Numbers in neither range, such as 419, stay special with size 0.
    shape = IMG_STD_SQUARE, size = (n - 2000) * 8 + e;
  } else if (n == 4000 && e == 0) {
    shape = IMG_STD_SQUARE, size = 16000;
  }
  if (eighths) *eighths = size;
  return shape;
}

bool img_std_aper_code(img_std_shape shape, int eighths, uint16_t *code) {
  if (eighths < 0) return false;
  uint16_t c = 0;
  // Squares are written in the 2000 range alone: 404 eighths become 2050 with 4 eighths. A code
  // read from the 200 range thus comes back as a different but equal one.
  if (shape == IMG_STD_ROUND && eighths < 1600) c = img_aper_code(eighths / 8, eighths % 8);
  else if (shape == IMG_STD_ROUND && eighths == 1600) c = img_aper_code(200, 0);
  else if (shape == IMG_STD_SQUARE && eighths < 16000) c = img_aper_code(2000 + eighths / 8, eighths % 8);
  else if (shape == IMG_STD_SQUARE && eighths == 16000) c = img_aper_code(4000, 0);
  else return false;
  if (code) *code = c;
  return true;
}

// ---- fixed records with a rule of their own -------------------------------------------------

bool img_sym_hdr_decode(const uint8_t *buf, size_t n, img_sym_hdr *out) {
  // The short form is padded with zeros and decoded as a full header, so the fields it lacks read
  // as 0. Otherwise the length must match exactly.
  if (n == IMG_SYM_HDR_SHORT) {
    uint8_t full[10] = {};
    std::memcpy(full, buf, IMG_SYM_HDR_SHORT);
    return img_decode(img_sym_hdr_rec, full, sizeof full, out);
  }
  return n == img_sym_hdr_rec.size && img_decode(img_sym_hdr_rec, buf, n, out);
}

bool img_pnl_hdr_encode(const img_pnl_hdr &h, uint8_t *buf, size_t n, const char **bad_field) {
  // Works on a copy so that the values of blank blocks can be zeroed; whatever they held then
  // cannot make the encoding fail.
  img_pnl_hdr c = h;
  for (int i = 0; i < IMG_PNL_BLOCKS; i++)
    if (c.letter[i] == ' ') c.sr_xo[i] = c.sr_yo[i] = c.sr_dx[i] = c.sr_dy[i] = 0, c.nx[i] = c.ny[i] = c.rot[i] = 0;
  if (!img_encode(img_pnl_hdr_rec, &c, buf, n, IMG_MODE_WRITE, bad_field)) return false;
  // The fill bytes of blank blocks go in after the encoding, which clears the buffer first.
  for (int i = 0; i < IMG_PNL_BLOCKS; i++) {
    if (c.letter[i] != ' ') continue;
    buf[473 + i] = buf[488 + i] = buf[503 + i] = 0xFF;
    buf[518 + 2 * i] = 0x3F;
    for (int w : {338, 368, 398, 428}) img_put16(buf + w + 2 * i, 0xFFFF);
  }
  return true;
}

bool img_pnl_block_used(const img_pnl_hdr &h, int block) {
  if (block < 0 || block >= IMG_PNL_BLOCKS) return false;
  int m = h.letter[block];
  // The letters '1' to '?' are 15 consecutive characters and index pcb_names from 0 to 14. A value
  // of 0xFF in nx, ny or rot marks the block as unused.
  if (m < '1' || m > '?' || h.nx[block] == 0xFF || h.ny[block] == 0xFF || h.rot[block] == 0xFF) return false;
  return h.pcb_names[m - '1'][0] != '\0';
}

size_t img_pnl_sr_room(size_t n) {
  // Without the first test the unsigned subtraction would wrap around to a huge room for a buffer
  // shorter than the header.
  return n < img_pnl_hdr_rec.size ? 0 : (n - img_pnl_hdr_rec.size) / img_sr_rec.size;
}

img_pnl_result img_pnl_hdr_decode(const uint8_t *buf, size_t n, img_pnl_hdr *h, std::vector<img_sr> *sr) {
  sr->clear();
  if (!img_decode(img_pnl_hdr_rec, buf, n, h)) return IMG_PNL_SHORT;
  if (h->num_pcbs > IMG_PNL_BLOCKS) return IMG_PNL_PCBS;
  size_t room = img_pnl_sr_room(n), want = h->num_sr;
  // The count in the header is not relied on: the number read is also bounded by the bytes present
  // and by IMG_PNL_MAX_SR.
  size_t take = want < room ? want : room;
  if (take > static_cast<size_t>(IMG_PNL_MAX_SR)) take = IMG_PNL_MAX_SR;
  sr->assign(take, img_sr{});
  for (size_t k = 0; k < take; k++)
    img_decode(img_sr_rec, buf + img_pnl_hdr_rec.size + k * img_sr_rec.size, img_sr_rec.size, &(*sr)[k]);
  // A cut list still returns the entries that were read, while h->num_sr keeps the count the
  // header claimed.
  return take == want ? IMG_PNL_OK : IMG_PNL_SR_CUT;
}

bool img_whole_records(const img_record &rec, size_t n, size_t *count) {
  // The count is rounded down and set even when a partial record at the end makes the result
  // false.
  if (count) *count = n / rec.size;
  return n % rec.size == 0;
}

// ---- edit records -----------------------------------------------------------------------------

namespace {

// How a record's length follows from its first bytes: a fixed part, plus a
// count (the byte or, wide, the word at count_at) rounded up to even.
struct length_rule {
  uint8_t fixed;       // 0: no valid record
  // Zero can stand for "no count" because byte 0 holds the type.
  uint8_t count_at;    // 0: no count
  bool wide;
  bool by_subtype;     // the rule of the subtype in byte 1 (rout records)
};
// By type, the low 4 bits of byte 0.
const length_rule k_edit_lengths[16] = {
    {2, 0, false, false},  {8, 0, false, false},  {12, 0, false, false}, {12, 0, false, false},
    {12, 0, false, false}, {8, 0, false, false},  {0, 0, false, false},  {12, 3, false, false},   // 7 text
    {30, 0, false, false}, {30, 0, false, false}, {30, 0, false, false}, {30, 0, false, false},
    {2, 1, false, false},  {0, 0, false, true},   {12, 3, false, false}, {0, 0, false, false},    // 12 skip, 13 rout
};
const struct {
  int subtype;
  length_rule rule;
} k_rout_lengths[] = {
    {IMG_ROUT_LINE, {70, 0, false, false}},     {IMG_ROUT_ARC, {82, 0, false, false}},
    {IMG_ROUT_DRILL, {66, 0, false, false}},    {IMG_ROUT_TEXT, {8, 6, true, false}},
    {IMG_ROUT_G_POINT, {12, 0, false, false}},  {IMG_ROUT_G_LINE, {12, 0, false, false}},
    {IMG_ROUT_G_CIRCLE, {16, 0, false, false}}, {IMG_ROUT_G_LINE150, {12, 0, false, false}},
};

} // namespace

img_len_result img_edit_rec_length(const uint8_t *rec, size_t avail, size_t *len) {
  if (avail < 1) return IMG_LEN_SHORT;
  length_rule r = k_edit_lengths[rec[0] & 15];
  // Must come before the test for fixed == 0: the rout entry is 0 as well and gets its real rule
  // from the subtype.
  if (r.by_subtype) {
    if (avail < 2) return IMG_LEN_SHORT;
    const length_rule *sub = nullptr;
    for (const auto &k : k_rout_lengths)
      if (k.subtype == rec[1]) sub = &k.rule;
    if (!sub) return IMG_LEN_BAD_SUBTYPE;
    r = *sub;
  }
  if (r.fixed == 0) return IMG_LEN_BAD_TYPE;   // 6 and 15
  size_t l = r.fixed;
  if (r.count_at) {
    if (avail < r.count_at + (r.wide ? 2u : 1u)) return IMG_LEN_SHORT;
    unsigned n = r.wide ? img_get16(rec + r.count_at) : rec[r.count_at];
    // An odd count takes one padding byte: a text record with 5 characters is 12 + 5 + 1 = 18
    // bytes long.
    l += n + (n & 1u);
  }
  // The length is stored even if the record runs past avail, so the caller can learn how much is
  // needed. The earlier returns leave *len unset.
  if (len) *len = l;
  return l > avail ? IMG_LEN_SHORT : IMG_LEN_OK;
}

const img_record *img_rout_record(int subtype) {
  switch (subtype) {
    case IMG_ROUT_LINE: return &img_rline_rec;
    case IMG_ROUT_ARC: return &img_rarc_rec;
    case IMG_ROUT_DRILL: return &img_rdrill_rec;
    // Text and the other rout subtypes get null here although img_edit_rec_length knows their
    // lengths.
    default: return nullptr;
  }
}

int img_text_stroke_mils(int size, int zoom) {
  static const int k_stroke[4][7] = {
      {48, 24, 12, 6, 3, 3, 1},
      {96, 48, 24, 12, 6, 3, 1},
      {128, 64, 32, 16, 8, 4, 2},
      {192, 96, 48, 24, 12, 6, 3},
  };
  if (size < 1 || size > 4 || zoom < 0 || zoom > 6) return -1;
  // Rows are sizes from 1, columns are zooms from 0: size 2 at zoom 3 gives 12.
  return k_stroke[size - 1][zoom];
}

// ---- APERTURE objects ---------------------------------------------------------------------------

img_walk_result img_aper_next(const uint8_t *buf, size_t n, size_t *pos, img_aper_feat *out) {
  // The caller starts *pos after the file's two-byte count, which is not examined here. On a bad
  // type or a short record *pos stays where it was.
  if (*pos >= n) return IMG_WALK_END;
  const uint8_t *p = buf + *pos;
  size_t left = n - *pos;
  *out = img_aper_feat{};
  out->type = p[0] & 15;
  const img_record *r = out->type == IMG_EDIT_FLASH ? &img_flash_rec : out->type == IMG_EDIT_VECTOR ? &img_vector_rec : nullptr;
  if (!r) return IMG_WALK_BAD_TYPE;
  if (left < r->size) return IMG_WALK_SHORT;
  void *dst = out->type == IMG_EDIT_FLASH ? static_cast<void *>(&out->flash) : static_cast<void *>(&out->vector);
  img_decode(*r, p, left, dst, IMG_MODE_APER);
  *pos += r->size;
  return IMG_WALK_OK;
}

bool img_aper_encode(const std::vector<img_aper_feat> &feats, std::vector<uint8_t> *out) {
  if (feats.size() > 0xFFFF) return false;
  out->assign(2, 0);
  img_put16(out->data(), static_cast<uint16_t>(feats.size()));
  for (const img_aper_feat &f : feats) {
    const img_record *r = f.type == IMG_EDIT_FLASH ? &img_flash_rec : f.type == IMG_EDIT_VECTOR ? &img_vector_rec : nullptr;
    if (!r) return false;
    // An index rather than a pointer, since resize may move the buffer.
    size_t at = out->size();
    out->resize(at + r->size);
    const void *src = f.type == IMG_EDIT_FLASH ? static_cast<const void *>(&f.flash) : static_cast<const void *>(&f.vector);
    // A refused record leaves *out partly filled, so the bytes are usable only when the result is
    // true.
    if (!img_encode(*r, src, out->data() + at, r->size, IMG_MODE_APER)) return false;
  }
  return true;
}

// ---- WHEELS objects ---------------------------------------------------------------------------------

bool img_whl_decode(const uint8_t *buf, size_t n, img_whl *out, size_t max_apnames) {
  if (!buf || n < IMG_WHL_TABLE) return false;
  for (int d = 0; d < IMG_WHL_CODES; d++) out->codes[d] = img_get16(buf + 2 * d);
  size_t count = img_whl_apname_count(n);
  // The names read are limited by the bytes present and by the caller's maximum; any beyond that
  // are dropped without an error.
  if (count > max_apnames) count = max_apnames;
  out->apnames.assign(count, img_apname{});
  for (size_t k = 0; k < count; k++)
    img_decode(img_apname_rec, buf + IMG_WHL_TABLE + k * IMG_WHL_APNAME, IMG_WHL_APNAME, &out->apnames[k]);
  return true;
}

bool img_whl_encode(const img_whl &w, std::vector<uint8_t> *out) {
  // There must be fewer names than codes; a list as long as the table is already refused.
  if (w.apnames.size() >= static_cast<size_t>(IMG_WHL_CODES)) return false;
  out->assign(IMG_WHL_TABLE + w.apnames.size() * IMG_WHL_APNAME, 0);
  for (int d = 0; d < IMG_WHL_CODES; d++) img_put16(out->data() + 2 * d, w.codes[d]);
  for (size_t k = 0; k < w.apnames.size(); k++)
    if (!img_encode(img_apname_rec, &w.apnames[k], out->data() + IMG_WHL_TABLE + k * IMG_WHL_APNAME, IMG_WHL_APNAME,
                    IMG_MODE_WRITE))
      return false;
  return true;
}

const img_apname *img_whl_find(const img_whl &w, int dcode) {
  // With duplicate codes the first entry wins. The pointer refers into w and lasts no longer than
  // its list.
  for (const img_apname &a : w.apnames)
    if (a.dcode == dcode) return &a;
  return nullptr;
}

// ---- stroke font ------------------------------------------------------------------------------------

img_font_result img_font_decode(const uint8_t *buf, size_t n, img_font *out) {
  // Clears what an earlier decode left. After an early return the glyphs hold the strokes read up
  // to that point.
  for (auto &g : out->glyphs) g.clear();
  out->strokes = 0;
  size_t pos = 0;
  for (int g = 0; g < IMG_FONT_GLYPHS; g++) {
    for (;;) {
      // pos moves on only by lengths already checked, so it never passes n and the unsigned
      // subtraction cannot wrap.
      if (n - pos < 2) return IMG_FONT_SHORT;
      int kind = buf[pos] & 15;
      // Kind 15 closes a glyph, so each glyph needs its end mark, even one without strokes. Other
      // unknown kinds are stepped over two bytes at a time.
      if (kind == 15) {
        pos += 2;
        break;
      }
      if (kind != IMG_EDIT_FLASH && kind != IMG_EDIT_VECTOR) {
        pos += 2;
        continue;
      }
      const img_record &r = kind == IMG_EDIT_FLASH ? img_flash_rec : img_vector_rec;
      if (n - pos < r.size) return IMG_FONT_SHORT;
      img_stroke s{};
      if (kind == IMG_EDIT_FLASH) {
        img_flash f{};
        img_decode(r, buf + pos, r.size, &f, IMG_MODE_APER);
        // A flash becomes a stroke of zero length, so users of the font handle just one kind of
        // element.
        s = {f.x, f.y, f.x, f.y};
      } else {
        img_vector v{};
        img_decode(r, buf + pos, r.size, &v, IMG_MODE_APER);
        s = {v.xs, v.ys, v.xe, v.ye};
      }
      pos += r.size;
      out->glyphs[g].push_back(s);
      // The stroke that brings the total to the limit is stored before decoding stops.
      if (++out->strokes >= IMG_FONT_MAX_STROKES) return IMG_FONT_TOO_MANY;
    }
  }
  return IMG_FONT_OK;
}
