// Byte layouts of Image archives: every record kind decoded from hand-made
// bytes and encoded back byte for byte, packed coordinates at their limits,
// aperture codes, edit-record lengths, APERTURE, WHEELS and font files.
// The extraction of whole archives is tested in test_img_reader.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/tav_img_codec.h"

namespace {

using bytes = std::vector<uint8_t>;

// Writes the hex pairs of text ("07 07 0a") at offset off of b.
void put(bytes &b, size_t off, const char *hex) {
  // The digits must come in pairs: p moves on by two, so a single last digit would carry it past
  // the terminating zero.
  for (const char *p = hex; *p;) {
    if (*p == ' ') { p++; continue; }
    // at() throws when the text runs beyond b, so a wrong offset in a test table stops the test
    // instead of writing outside the buffer.
    b.at(off++) = static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16));
    p += 2;
  }
}
// Copies no terminating zero, so the zeros already in b end a short text. Unlike put it has no
// bounds check: the caller must leave room for the text.
void put_text(bytes &b, size_t off, const char *text) { std::memcpy(b.data() + off, text, std::strlen(text)); }

// Decodes b as rec into a struct, encodes it back and expects the same bytes.
template <typename T> T round_trip(const img_record &rec, const bytes &b, img_mode mode = IMG_MODE_RAW) {
  T v{};
  // The decode result is checked with EXPECT, so a refused record still goes through the encode
  // and the test reports both steps.
  EXPECT_TRUE(img_decode(rec, b.data(), b.size(), &v, mode)) << rec.name;
  // Filled with 0xEE rather than 0, so a byte that the encoder leaves unwritten differs from the
  // zero bytes of the hand-made record.
  bytes again(rec.size, 0xEE);
  const char *bad = nullptr;
  EXPECT_TRUE(img_encode(rec, &v, again.data(), again.size(), mode, &bad)) << rec.name << " field " << (bad ? bad : "");
  // The comparison takes rec.size bytes, so b may be longer than the record. A byte set in b that
  // no field covers makes this fail, because it is lost in the struct.
  EXPECT_EQ(again, bytes(b.begin(), b.begin() + static_cast<long>(rec.size))) << rec.name;
  return v;
}

// The two table-driven tests below walk this list. A new record has to be added here to get their
// checks for shared bits and coordinate limits; the rout records, found through img_rout_record,
// are tested apart.
const img_record *const k_all_records[] = {
    &img_session_rec, &img_object_rec,  &img_file_rec,    &img_dir_rec,       &img_flash_rec,
    &img_vector_rec,  &img_aper_list_rec, &img_extra_rec, &img_sym_hdr_rec,   &img_pcb_hdr_rec,
    &img_pcb_layer_rec, &img_pnl_hdr_rec, &img_sr_rec,    &img_panel_layerhdr_rec, &img_lyr_hdr_rec,
    &img_sym_rec,     &img_text_rec,    &img_orout_rec,   &img_rline_rec,     &img_rarc_rec,
    &img_rdrill_rec,  &img_apname_rec,
};

// A struct of any record, as raw storage.
struct storage {
  // Zeroed and aligned for 8-byte members. It must be at least as large as the largest struct in
  // the list, and the zeros let two storages be compared as raw memory, padding included.
  alignas(8) unsigned char b[4096] = {};
  // member is the byte offset of the field in the struct and member_stride the distance between
  // repeats, so repeat 2 of a field at 16 with stride 4 lies at byte 24.
  template <typename T> T &at(const img_field &f, int i) { return *reinterpret_cast<T *>(b + f.member + i * f.member_stride); }
};

// Sets one repeat of a field to a small non-zero value that fits it.
void set_sample(storage &s, const img_field &f, int i) {
  // The two halves of the 16-bit sample, 0xA5 and 0x5A, differ, so swapped bytes would show. A bit
  // field gets 1, which fits even a width of one bit.
  switch (f.type) {
    case IMG_U8: s.at<uint8_t>(f, i) = 0xA5; break;
    case IMG_U16: s.at<uint16_t>(f, i) = 0xA55A; break;
    case IMG_U32: s.at<uint32_t>(f, i) = 0xA55A0FF0u; break;
    case IMG_I32: s.at<int32_t>(f, i) = -2; break;
    case IMG_F32: s.at<float>(f, i) = -1.5f; break;
    // Copies three bytes, so the terminating zero goes in with the two letters.
    case IMG_TEXT: case IMG_CHARS: case IMG_NAME: std::memcpy(&s.at<char>(f, i), "ab", 3); break;
    case IMG_BITS: s.at<uint8_t>(f, i) = 1; break;
    case IMG_BITS16: s.at<uint16_t>(f, i) = 1; break;
    // 300000 is 2^18 + 37856, so bit 18 is set as well as bits of the 16-bit word, and it is still
    // below the writer's limit of 511,999.
    case IMG_COORD: s.at<int32_t>(f, i) = 300000; break;
  }
}

// Sets one repeat of one field at a time. The round trip shows that its value reaches no other
// member, and the bits it sets in the record are collected to show that no other field uses them.
TEST(ImgCodec, EveryFieldOwnsItsBitsAndComesBackAlone) {
  for (const img_record *rec : k_all_records) {
    // Gathers, for one record, the bits set by the fields and repeats tried so far.
    bytes used(rec->size, 0);
    for (int k = 0; k < rec->num_fields; k++) {
      const img_field &f = rec->fields[k];
      for (int i = 0; i < f.count; i++) {
        storage in;
        // Names need a value in every name field to encode; give the others theirs too.
        for (int j = 0; j < rec->num_fields; j++)
          if (rec->fields[j].type == IMG_NAME && j != k) std::memcpy(&in.at<char>(rec->fields[j], 0), "n", 2);
        // Comes after the names are filled in. The loop above leaves out field k, so a name under
        // test gets its own sample here.
        set_sample(in, f, i);
        bytes b(rec->size, 0);
        const char *bad = nullptr;
        ASSERT_TRUE(img_encode(*rec, in.b, b.data(), b.size(), IMG_MODE_WRITE, &bad))
            << rec->name << "." << f.name << " " << (bad ? bad : "");
        storage out;
        ASSERT_TRUE(img_decode(*rec, b.data(), b.size(), out.b));
        // Compares the whole storage, not just field f, so a decoder that also changes a
        // neighbouring member is caught.
        EXPECT_EQ(0, std::memcmp(in.b, out.b, sizeof in.b)) << rec->name << "." << f.name << "[" << i << "]";
        bool has_names = false;
        for (int j = 0; j < rec->num_fields; j++) has_names |= rec->fields[j].type == IMG_NAME;
        // With names present, the filler names set the same bytes in pass after pass and would
        // look like shared bits. Such records get the round trip above but not the ownership
        // check.
        if (has_names) continue;
        for (size_t o = 0; o < b.size(); o++) {
          // An overlap shows where both samples set the same bit; 0xA5, for one, covers bits 0, 2,
          // 5 and 7 of its byte. A constant bit added by the encoder would fail here too, as it
          // would return in the next pass.
          EXPECT_EQ(0, used[o] & b[o]) << rec->name << "." << f.name << "[" << i << "] shares byte " << o;
          used[o] |= b[o];
        }
      }
    }
  }
}

TEST(ImgCodec, PackedCoordinatesKeepBit18AndRefuseWhatNoWriterStores) {
  // The limits by mode: writing takes 0 to 511,999, raw takes the full 19 bits up to 2^19 - 1 =
  // 524,287, and aperture mode takes signed 18-bit values from -2^17 to 2^17 - 1. The cases sit on
  // both sides of these edges.
  struct { img_mode mode; int32_t value; bool ok; } cases[] = {
      {IMG_MODE_WRITE, 300000, true},  {IMG_MODE_WRITE, 511999, true}, {IMG_MODE_WRITE, 512000, false},
      {IMG_MODE_WRITE, -1, false},     {IMG_MODE_RAW, 524287, true},   {IMG_MODE_RAW, 524288, false},
      {IMG_MODE_APER, -131072, true},  {IMG_MODE_APER, 131071, true},  {IMG_MODE_APER, 131072, false},
      {IMG_MODE_APER, -131073, false}, {IMG_MODE_APER, -1, true},
  };
  for (const img_record *rec : k_all_records)
    for (int k = 0; k < rec->num_fields; k++) {
      const img_field &f = rec->fields[k];
      // The mode changes the range of packed coordinates, so fields of other types are passed
      // over.
      if (f.type != IMG_COORD) continue;
      for (const auto &c : cases)
        for (int i = 0; i < f.count; i++) {
          storage in;
          // The other members stay 0, which is a valid coordinate in all three modes, so a refusal
          // can come from this repeat alone. An empty name would also be refused, so this relies
          // on no listed record mixing names and packed coordinates.
          in.at<int32_t>(f, i) = c.value;
          bytes b(rec->size);
          const char *bad = nullptr;
          bool ok = img_encode(*rec, in.b, b.data(), b.size(), c.mode, &bad);
          ASSERT_EQ(c.ok, ok) << rec->name << "." << f.name << " " << c.value << " mode " << c.mode;
          if (!ok) {
            // On a refusal the encoder names the field at fault through bad, which is what the
            // writer's error text can be built on.
            EXPECT_STREQ(f.name, bad);
            continue;
          }
          storage out;
          // Has to decode in the mode used for encoding: -1 in aperture mode is stored as 18 set
          // bits with bit 18 left 0, which an unsigned reading would return as 262143.
          img_decode(*rec, b.data(), b.size(), out.b, c.mode);
          EXPECT_EQ(c.value, out.at<int32_t>(f, i)) << rec->name << "." << f.name;
        }
    }
}

TEST(ImgCodec, EveryCoordinateValueRoundTrips) {
  // Every 19-bit value read back as written; a writer stores 0 .. 511,999 only.
  img_vector v{};
  uint8_t b[12];
  // Runs through 524,288 values, so the checks inside use ASSERT: the first failure ends the test
  // instead of flooding the output.
  for (int32_t x = 0; x <= IMG_COORD_MAX; x++) {
    // xs and ye keep their bit 18 in different places; that of ye lies in the aperture word, which
    // the last check of the loop relies on.
    v.xs = v.ye = x;
    bool writable = img_encode(img_vector_rec, &v, b, sizeof b, IMG_MODE_WRITE);
    ASSERT_EQ(x <= IMG_COORD_WRITE_MAX, writable) << x;
    // Encodes again into the same buffer, since the write-mode attempt above is refused for values
    // beyond its limit. b is never cleared, so the raw encode has to set the whole record itself.
    ASSERT_TRUE(img_encode(img_vector_rec, &v, b, sizeof b, IMG_MODE_RAW)) << x;
    img_vector r{};
    img_decode(img_vector_rec, b, sizeof b, &r);
    ASSERT_EQ(x, r.xs);
    ASSERT_EQ(x, r.ye);
    ASSERT_EQ(0, r.aper) << "ye's bit 18 is no part of the aperture code";
  }
}

TEST(ImgCodec, StreamHeaders) {
  bytes s(128, 0);
  // Four equal type bytes, then the flag, with the date text from byte 6 on.
  put(s, 0, "07 07 07 07 00 01");
  put_text(s, 6, "12/19/2616:05:09");
  put_text(s, 24, "5000");
  put_text(s, 28, "04.01");
  auto ses = round_trip<img_session_hdr>(img_session_rec, s);
  EXPECT_EQ(1, ses.flag);
  EXPECT_STREQ("12/19/2616:05:09", ses.date);
  EXPECT_STREQ("04.01", ses.release);
  EXPECT_EQ(IMG_HDR_SESSION, img_hdr_kind(s.data()));

  bytes o(128, 0);
  // Byte 4 is the type index and byte 5 the name length, here 0x0e = 14, the full width of the
  // name field.
  put(o, 0, "08 08 08 08 03 0e");
  put_text(o, 6, "fourteen_chars");   // fills the field, no terminating zero
  auto obj = round_trip<img_object_hdr>(img_object_rec, o);
  EXPECT_EQ(3, obj.type_index);
  EXPECT_STREQ("fourteen_chars", obj.name);

  bytes f(128, 0);
  put(f, 0, "01 06");
  put_text(f, 2, "vector");
  // Numbers are stored with the high byte first, so these four bytes read as 0x01020304 on a host
  // of either byte order.
  put(f, 16, "01 02 03 04");
  put(f, 40, "01");
  auto file = round_trip<img_file_hdr>(img_file_rec, f);
  EXPECT_EQ(0x01020304u, file.file_size);
  EXPECT_EQ(1, file.file_object);
  EXPECT_STREQ("vector", file.name);

  bytes d(128, 0);
  put(d, 0, "02");
  // Subtype 2 at byte 24, then the name length 3 and the name itself from byte 26.
  put(d, 24, "02 03");
  put_text(d, 26, "top");
  auto dir = round_trip<img_dir_hdr>(img_dir_rec, d);
  EXPECT_EQ(IMG_DIR_LEAVE, dir.subtype);
  EXPECT_STREQ("top", dir.name);

  // A length byte above 14 reads 14 characters; no writer stores it, nor an empty name.
  put(f, 1, "ff");
  // The name field covers bytes 2 to 15, so the letters o and p land on bytes 16 and 17, the start
  // of the file size, and must not turn up in the name.
  put_text(f, 2, "abcdefghijklmnop");
  img_file_hdr longer{};
  ASSERT_TRUE(img_decode(img_file_rec, f.data(), f.size(), &longer));
  EXPECT_STREQ("abcdefghijklmn", longer.name);
  // Returns the length byte as stored, not cut to 14, so a caller can tell that the header holds
  // an impossible length.
  EXPECT_EQ(0xff, img_hdr_name_len(f.data()));
  bytes out(128);
  // 15 characters, one more than the field holds: the encoder refuses the name instead of cutting
  // it.
  std::strcpy(longer.name, "abcdefghijklmno");
  EXPECT_FALSE(img_encode(img_file_rec, &longer, out.data(), out.size()));
  longer.name[0] = '\0';
  EXPECT_FALSE(img_encode(img_file_rec, &longer, out.data(), out.size()));
  // One byte less than the 128 of a header block is refused.
  EXPECT_FALSE(img_decode(img_file_rec, f.data(), 127, &longer));

  // Type bytes that none of the headers above carry give kind 0, the answer for a block that is no
  // header.
  for (int t : {0, 3, 4, 5, 6, 9, 0xff}) {
    bytes h(128, 0);
    h[0] = static_cast<uint8_t>(t);
    EXPECT_EQ(0, img_hdr_kind(h.data())) << t;
  }
}

TEST(ImgCodec, ObjectTypeIndexTable) {
  struct { int index, type; const char *dir; } cases[] = {
      {0, 0, "PCBS"}, {1, 1, "PANELS"}, {2, 2, "WHEELS"}, {3, 3, "SYMBOLS"}, {4, 4, "APERTURE"}, {5, 5, "SYSTEM"},
      {6, -1, nullptr}, {7, 7, "SCRIPTS"}, {8, 8, "WORKFILE"}, {9, 9, "JIGS"}, {10, 10, "AOIMSTRS"},
      {11, -1, nullptr}, {-1, -1, nullptr}, {255, -1, nullptr},
  };
  // Goes from index to type and back. The gaps at 6 and 11 and the values outside the table give
  // -1, and the directory lookup is then skipped.
  for (const auto &c : cases) {
    EXPECT_EQ(c.type, img_type_of_index(c.index)) << c.index;
    if (c.type >= 0) {
      EXPECT_STREQ(c.dir, img_type_dir(c.type));
      EXPECT_EQ(c.index, img_index_of_type(c.type));
    }
  }
  EXPECT_STREQ("ODF FILE", img_type_dir(IMG_OBJ_ODF_FILE));
  // This type has a directory name but no stream index, so code that maps a type to an index must
  // be ready for -1.
  EXPECT_EQ(-1, img_index_of_type(IMG_OBJ_ODF_FILE));
  EXPECT_EQ(nullptr, img_type_dir(6));
}

TEST(ImgCodec, RecordOrderOfTheTree) {
  struct { int type, rank; } objects[] = {
      {IMG_OBJ_APERTURE, 0}, {IMG_OBJ_SYMBOLS, 1}, {IMG_OBJ_PCBS, 2}, {IMG_OBJ_PANELS, 3}, {IMG_OBJ_WHEELS, 3},
      {IMG_OBJ_SYSTEM, 3}, {IMG_OBJ_ODF_FILE, 3},
  };
  // Panels, wheels, system and ODF files share rank 3, so the rank alone sets no order among them.
  for (const auto &o : objects) EXPECT_EQ(o.rank, img_object_rank(o.type)) << o.type;
  struct { const char *name; int rank; } entries[] = {
      {"vec_aper", 0}, {"flash_aper", 1}, {"flash", 2}, {"layerhdr", 2}, {"VEC_APER", 2}, {"vec_aper2", 2},
  };
  // The match is exact and depends on case: "VEC_APER" and "vec_aper2" get the rank 2 of any
  // ordinary entry.
  for (const auto &e : entries) EXPECT_EQ(e.rank, img_entry_rank(e.name)) << e.name;
}

TEST(ImgCodec, StandardApertureCodes) {
  // With value = 8 * n + e, the ranges are round 0 to 1600, square 1601 to 3200 less 1600, and
  // square 16000 to 32000 less 16000; the rest is special. So 200/3 is 1603, a square of 3 eighths
  // of a mil, while 200/0 is still round.
  struct { int n, e; img_std_shape shape; int eighths; } cases[] = {
      {0, 0, IMG_STD_ROUND, 0},        {10, 0, IMG_STD_ROUND, 80},      {199, 7, IMG_STD_ROUND, 1599},
      {200, 0, IMG_STD_ROUND, 1600},   {200, 3, IMG_STD_SQUARE, 3},     {200, 7, IMG_STD_SQUARE, 7},
      {201, 0, IMG_STD_SQUARE, 8},     {399, 7, IMG_STD_SQUARE, 1599},  {400, 0, IMG_STD_SQUARE, 1600},
      {400, 1, IMG_STD_SPECIAL, 0},    {401, 0, IMG_STD_SPECIAL, 0},    {1999, 7, IMG_STD_SPECIAL, 0},
      {2000, 0, IMG_STD_SQUARE, 0},    {2010, 0, IMG_STD_SQUARE, 80},   {3999, 7, IMG_STD_SQUARE, 15999},
      {4000, 0, IMG_STD_SQUARE, 16000}, {4000, 1, IMG_STD_SPECIAL, 0},  {4001, 0, IMG_STD_SPECIAL, 0},
      {4095, 7, IMG_STD_SPECIAL, 0},
  };
  for (const auto &c : cases) {
    uint16_t code = img_aper_code(c.n, c.e);
    EXPECT_EQ(c.n, img_aper_n(code));
    EXPECT_EQ(c.e, img_aper_e(code));
    // In a vector, bit 15 of the aperture word holds bit 18 of ye, so the lookup has to give the
    // same answer with it set.
    for (uint16_t bit15 : {0, 0x8000}) {
      // Starts at -1 so the check shows that the size is written for special codes too, as 0.
      int size = -1;
      EXPECT_EQ(c.shape, img_std_aper(static_cast<uint16_t>(code | bit15), &size)) << c.n << "/" << c.e;
      EXPECT_EQ(c.eighths, size) << c.n << "/" << c.e;
    }
  }
  // Back to codes: every standard size has one, decoded to the same size.
  for (img_std_shape shape : {IMG_STD_ROUND, IMG_STD_SQUARE})
    for (int e = 0; e <= 16001; e++) {
      uint16_t code = 0;
      bool ok = img_std_aper_code(shape, e, &code);
      // Rounds end at 1600 eighths (200 mils) and squares at 16000 (2000 mils); one step beyond
      // has no code.
      EXPECT_EQ(shape == IMG_STD_ROUND ? e <= 1600 : e <= 16000, ok) << shape << " " << e;
      if (!ok) continue;
      int size = -1;
      ASSERT_EQ(shape, img_std_aper(code, &size)) << e;
      ASSERT_EQ(e, size);
    }
  uint16_t code = 0;
  ASSERT_TRUE(img_std_aper_code(IMG_STD_SQUARE, 80, &code));
  // A square of 80 eighths could also be coded as 1600 + 80 = 1680, which decodes to the same
  // size. The writer uses the range from 16000, and this check pins that choice.
  EXPECT_EQ(16080, (img_aper_n(code) * 8 + img_aper_e(code)));   // the writer's aperture value of a 10-mil square
  EXPECT_EQ(code, img_aper_code_of_value(16080));
}

TEST(ImgCodec, FlashAndVectorBitPositions) {
  // Flash: positive, x = 300001 (bit 18, word 0x124F, low 1), y = 6 (word 1, low 2), code 200/3.
  bytes fl(8, 0);
  // Byte 1 is 0x69, bits 01 10 1001: the low bits of x (1) and y (2), bit 3 for bit 18 of x, bit 0
  // for the polarity. So x = 2^18 + 4 * 0x24f8 + 1 = 262144 + 37856 + 1 = 300001, and y = 4 * 1 +
  // 2 = 6.
  put(fl, 0, "01 69 24 f8 00 01 30 c8");
  auto f = round_trip<img_flash>(img_flash_rec, fl);
  EXPECT_EQ(1, f.type);
  EXPECT_EQ(1, f.polarity);
  EXPECT_EQ(300001, f.x);
  EXPECT_EQ(6, f.y);
  EXPECT_EQ(img_aper_code(200, 3), f.aper);

  // Vector: xs 1 (byte 0 bits 6-7), ys 2 (bits 4-5), xe 3 + bit 18, ye 2^18 via bit 15 of the
  // aperture word; the special reference is the word with bit 15 cleared.
  bytes v(12, 0);
  // Byte 0 holds the type in its low four bits. The word 0x81a3 splits into bit 15, which is bit
  // 18 of ye, and the code 0x01a3, that is n = 419 and e = 0, in the special range.
  put(v, 0, "62 f2 00 00 00 00 00 00 00 00 81 a3");
  auto vec = round_trip<img_vector>(img_vector_rec, v);
  EXPECT_EQ(2, vec.type);
  EXPECT_EQ(0, vec.polarity);
  EXPECT_EQ(1, vec.xs);
  EXPECT_EQ(2, vec.ys);
  EXPECT_EQ(3 + (1 << 18), vec.xe);
  EXPECT_EQ(3 + (1 << 18), vec.ye);   // low bits 3 from bits 4-5 of byte 1
  EXPECT_EQ(0x01a3, vec.aper);
  EXPECT_EQ(IMG_STD_SPECIAL, img_std_aper(vec.aper, nullptr));

  // Type byte of edit vectors (3, 4) keeps its value; a special code of 15 bits fits, 16 does not.
  vec.type = 4;
  bytes out(12);
  ASSERT_TRUE(img_encode(img_vector_rec, &vec, out.data(), out.size(), IMG_MODE_RAW));
  // Compared with the 0x62 above, just the type changes; the upper four bits still hold the low
  // bits of xs and ys.
  EXPECT_EQ(0x64, out[0]);
  vec.aper = 0x8000;
  // Code 0x8000 would set the bit that belongs to ye, so it is refused rather than moving the end
  // point by 2^18.
  EXPECT_FALSE(img_encode(img_vector_rec, &vec, out.data(), out.size(), IMG_MODE_RAW));
}

TEST(ImgCodec, ListsAndSymbolHeader) {
  bytes a(17, 0);
  put_text(a, 0, "r0105_x");
  // The number follows the 15 bytes of the name field, high byte first.
  put(a, 15, "01 a3");
  auto ar = round_trip<img_aper_rec>(img_aper_list_rec, a);
  EXPECT_STREQ("r0105_x", ar.name);
  EXPECT_EQ(0x1a3, ar.number);

  bytes e(20, 0);
  put(e, 0, "00 07 00 09");
  put_text(e, 4, "via_pad");
  auto ex = round_trip<img_extra>(img_extra_rec, e);
  EXPECT_STREQ("via_pad", ex.name);
  size_t count = 0;
  // 40 bytes are two records of 20. A list with a remainder is refused as a whole, not cut to its
  // whole records.
  EXPECT_TRUE(img_whole_records(img_extra_rec, 40, &count));
  EXPECT_EQ(2u, count);
  EXPECT_FALSE(img_whole_records(img_extra_rec, 30, &count));   // 30 bytes: no whole list

  // dx = 300000 + 1 (flag bits 1 and 4), dy = 8 (word 2), fill 0 / 5.
  bytes h(10, 0);
  // The four words give multiples of 4: 0x24f8 gives 37856, 2 gives 8, 0 gives 0 and 1 gives 4.
  // The two flag bytes at the end add bit 18 and the low bits, so fill_dy becomes 4 + 1 = 5.
  put(h, 0, "24 f8 00 02 00 00 00 01 12 04");
  auto sh = round_trip<img_sym_hdr>(img_sym_hdr_rec, h);
  EXPECT_EQ(300001, sh.dx);
  EXPECT_EQ(8, sh.dy);
  EXPECT_EQ(0, sh.fill_dx);
  EXPECT_EQ(5, sh.fill_dy);
  img_sym_hdr s8{};
  ASSERT_TRUE(img_sym_hdr_decode(h.data(), 8, &s8));   // flag bytes missing: they count as 0
  // Without the flag bytes bit 18 and the low two bits are gone, which leaves 4 * 0x24f8 = 37856.
  EXPECT_EQ(300000 & ~3 & ((1 << 18) - 1), s8.dx);
  EXPECT_EQ(4, s8.fill_dy);
  // The header is 8 or 10 bytes long; 9 would hold half of the flags and is refused.
  EXPECT_FALSE(img_sym_hdr_decode(h.data(), 9, &s8));
  EXPECT_TRUE(img_sym_hdr_decode(h.data(), 10, &s8));
  EXPECT_FALSE(img_sym_hdr_decode(h.data(), 7, &s8));
}

TEST(ImgCodec, PcbHeaderAndLayerHeaders) {
  bytes p(318, 0);
  put_text(p, 0, "12/19/26");
  put_text(p, 88, "board comment");
  put(p, 289, "01");
  put(p, 290, "30");                     // dx low bits 3, dy bit 18 not set
  put(p, 292, "ff ff ff f6");            // x_datum -10
  put(p, 296, "00 00 00 14");
  // Floats are IEEE single precision with the high byte first: 3f c0 00 00 is 1.5.
  put(p, 304, "3f c0 00 00");            // 1.5 inches
  put(p, 308, "c0 20 00 00");            // -2.5
  // The words 0x3e80 = 16000 and 0x0010 = 16 count in steps of 4, and byte 290 adds the low bits 3
  // to dx: 64003 and 64.
  put(p, 312, "3e 80 00 10");            // dx 64000 + 3, dy 64
  put(p, 316, "00 02");
  auto ph = round_trip<img_pcb_hdr>(img_pcb_hdr_rec, p);
  EXPECT_STREQ("12/19/26", ph.date);
  EXPECT_STREQ("board comment", ph.comment);
  EXPECT_EQ(1, ph.b289);
  EXPECT_EQ(-10, ph.x_datum);
  EXPECT_EQ(20, ph.y_datum);
  EXPECT_FLOAT_EQ(1.5f, ph.origin_x);
  EXPECT_FLOAT_EQ(-2.5f, ph.origin_y);
  EXPECT_EQ(64003, ph.dx);
  EXPECT_EQ(64, ph.dy);
  EXPECT_EQ(2, ph.num_layers);
  EXPECT_FALSE(img_decode(img_pcb_hdr_rec, p.data(), 317, &ph));

  bytes l(16, 0);
  put(l, 0, "03");
  put_text(l, 1, "rout_layer_14c");
  auto pl = round_trip<img_pcb_layer>(img_pcb_layer_rec, l);
  EXPECT_EQ(3, pl.kind);
  EXPECT_STREQ("rout_layer_14c", pl.name);

  bytes ph2(164, 0);
  // The floats of this record start at bytes 2, 10 and 30, which are not multiples of 4, so its
  // bytes cannot simply be overlaid with a naturally aligned struct.
  put(ph2, 0, "01 02 3f 80 00 00");
  put(ph2, 10, "40 00 00 00");
  put(ph2, 30, "41 20 00 00");
  put(ph2, 44, "03 04 00 05");
  // Five 16-bit conductor values at bytes 54 to 63, then four single bytes, the last of which is
  // p8.
  put(ph2, 54, "00 01 00 02 00 03 00 04 00 05 05 06 07 08");
  auto plh = round_trip<img_panel_layerhdr>(img_panel_layerhdr_rec, ph2);
  EXPECT_FLOAT_EQ(1.0f, plh.f2);
  EXPECT_FLOAT_EQ(2.0f, plh.inch[0]);
  EXPECT_FLOAT_EQ(10.0f, plh.mils30);
  EXPECT_EQ(5, plh.mils46[0]);
  EXPECT_EQ(5, plh.conductors[4]);
  EXPECT_EQ(8, plh.p8);

  bytes lh(752, 0);
  put(lh, 0, "02");
  put_text(lh, 1, "01/02/27");
  put(lh, 450, "3f 80 00 00 40 00 00 00 40 40 00 00 40 80 00 00");
  auto ly = round_trip<img_lyr_hdr>(img_lyr_hdr_rec, lh);
  EXPECT_EQ(2, ly.kind);
  EXPECT_FLOAT_EQ(4.0f, ly.limits[3]);
}

TEST(ImgCodec, PanelHeaderBlocksAndStepRepeatEntries) {
  // The fixed part is 1068 bytes and 6 bytes follow for each s_r entry, here two.
  bytes p(1068 + 2 * 6, 0);
  put_text(p, 4, "12/19/26");
  // The s_r count is the 16-bit number at byte 34 and the pcb count is the byte at 36; the
  // refusals below change exactly these.
  put(p, 34, "00 02 02");                 // two s_r entries, two pcb names
  put(p, 238, "20");                      // sizex low bits 2
  put(p, 333, "00 1f 40 0f a0");          // blocks; sizex 32000 + 2, sizey 16000
  put(p, 338, "00 64");                   // block 0: xo 400 + 1 (flag 0x10), yo 4 + 2^18 (flag 0x01)
  put(p, 368, "00 01");
  put(p, 398, "00 c8");                   // dx 800
  put(p, 458, "31");                      // block 0 uses pcb name 1
  put(p, 473, "02");
  put(p, 488, "03");
  put(p, 503, "01");
  put(p, 518, "11");
  put_text(p, 618, "top_pcb");
  put_text(p, 633, "second");
  // s_r: pcb 1, x 5 (low 1), y 2^18 + 8, rotation 3, mirror
  put(p, 1068, "41 47 00 01 00 02");
  put(p, 1074, "00 00 00 00 00 00");
  for (int i = 1; i < IMG_PNL_BLOCKS; i++) {   // the other blocks in their empty form
    p[458 + i] = ' ';
    // The block data are tables with one entry a block: the byte tables lie 15 bytes apart and the
    // word tables 30. The encoded header is compared with all 1068 bytes, so the unused blocks
    // need exactly these fill values.
    p[473 + i] = p[488 + i] = p[503 + i] = 0xFF;
    p[518 + 2 * i] = 0x3F;
    for (int w : {338, 368, 398, 428}) put(p, w + 2 * i, "ff ff");
  }
  img_pnl_hdr h{};
  std::vector<img_sr> sr;
  ASSERT_EQ(IMG_PNL_OK, img_pnl_hdr_decode(p.data(), p.size(), &h, &sr));
  EXPECT_EQ(32002, h.sizex);
  EXPECT_EQ(16000, h.sizey);
  EXPECT_EQ(401, h.sr_xo[0]);
  EXPECT_EQ(4 + (1 << 18), h.sr_yo[0]);
  EXPECT_EQ(800, h.sr_dx[0]);
  EXPECT_STREQ("second", h.pcb_names[1]);
  EXPECT_TRUE(img_pnl_block_used(h, 0));
  EXPECT_FALSE(img_pnl_block_used(h, 1));
  ASSERT_EQ(2u, sr.size());
  EXPECT_EQ(1, sr[0].pcb);
  EXPECT_EQ(5, sr[0].x);
  EXPECT_EQ((1 << 18) + 8, sr[0].y);
  EXPECT_EQ(3, sr[0].rot);
  EXPECT_EQ(1, sr[0].mirror);

  bytes again(1068);
  // Encodes the fixed part alone; the s_r entries are written one at a time through img_sr_rec.
  ASSERT_TRUE(img_pnl_hdr_encode(h, again.data(), again.size()));
  EXPECT_EQ(again, bytes(p.begin(), p.begin() + 1068));
  bytes one(6);
  ASSERT_TRUE(img_encode(img_sr_rec, &sr[0], one.data(), one.size()));
  EXPECT_EQ(one, bytes(p.begin() + 1068, p.begin() + 1074));

  // A block is taken only with a marker of "1" to "?", counts below 0xFF and a pcb name.
  struct { uint8_t letter, nx; bool used; } blocks[] = {
      {'1', 2, true}, {'2', 2, true}, {'3', 2, false}, {'?', 2, false}, {'0', 2, false}, {'@', 2, false},
      {' ', 2, false}, {'1', 0xFF, false},
  };
  for (const auto &b : blocks) {
    img_pnl_hdr c = h;
    c.letter[0] = b.letter;
    c.nx[0] = b.nx;
    // A marker stands for the name at marker - '1', so '?' means pcb_names[14]. That name is
    // emptied just for the '?' case, and '3' fails because names[2] is empty in h.
    std::strcpy(c.pcb_names[14], b.letter == '?' ? "" : "x");
    EXPECT_EQ(b.used, img_pnl_block_used(c, 0)) << b.letter;
  }

  // Refusals: short fixed part, more than 15 pcbs, an s_r count beyond the file.
  EXPECT_EQ(IMG_PNL_SHORT, img_pnl_hdr_decode(p.data(), 1067, &h, &sr));
  bytes many = p;
  many[36] = 16;
  EXPECT_EQ(IMG_PNL_PCBS, img_pnl_hdr_decode(many.data(), many.size(), &h, &sr));
  // There is room for one whole entry and 5 bytes of the second. The status reports the cut, yet
  // the whole entry read before it is kept in sr.
  EXPECT_EQ(IMG_PNL_SR_CUT, img_pnl_hdr_decode(p.data(), 1068 + 6 + 5, &h, &sr));
  EXPECT_EQ(1u, sr.size());
  bytes big(1068 + 1001 * 6, 0);
  put(big, 34, "03 e9");
  // The file holds all 1001 entries it announces (0x03e9), but the decoder stops at 1000 and
  // reports it like a cut list.
  EXPECT_EQ(IMG_PNL_SR_CUT, img_pnl_hdr_decode(big.data(), big.size(), &h, &sr));
  EXPECT_EQ(1000u, sr.size());
}

TEST(ImgCodec, EditRecordLengths) {
  // The type is the low four bits, so 0x34 is a type 4 record. Lengths with text round up to even:
  // type 7 with 5 characters is 12 + 5 = 17, so 18, and 0c with 0xff is 2 + 255 = 257, so 258. A
  // short result still gives the needed length where it is known, else 0.
  struct { const char *hex; size_t avail; img_len_result res; size_t len; } cases[] = {
      {"00 00", 2, IMG_LEN_OK, 2},        {"01", 8, IMG_LEN_OK, 8},          {"02", 12, IMG_LEN_OK, 12},
      {"03", 12, IMG_LEN_OK, 12},         {"34", 12, IMG_LEN_OK, 12},        {"05", 8, IMG_LEN_OK, 8},
      {"06", 100, IMG_LEN_BAD_TYPE, 0},   {"0f", 100, IMG_LEN_BAD_TYPE, 0},
      {"07 00 00 05", 100, IMG_LEN_OK, 18},   // 5 characters and a pad byte
      {"0e 00 00 04", 100, IMG_LEN_OK, 16},   // 4 characters, no pad
      {"07 00 00", 3, IMG_LEN_SHORT, 0},      {"07 00 00 05", 17, IMG_LEN_SHORT, 18},
      {"08", 30, IMG_LEN_OK, 30},         {"0b", 30, IMG_LEN_OK, 30},
      {"0c 03", 100, IMG_LEN_OK, 6},      {"0c c8", 300, IMG_LEN_OK, 202},   {"0c 00", 2, IMG_LEN_OK, 2},
      {"0c ff", 300, IMG_LEN_OK, 258},    {"0c", 1, IMG_LEN_SHORT, 0},
      {"0d 00", 70, IMG_LEN_OK, 70},      {"0d 01", 82, IMG_LEN_OK, 82},     {"0d 02", 66, IMG_LEN_OK, 66},
      {"0d 03 00 00 00 00 00 05", 100, IMG_LEN_OK, 14},                      {"0d 03 00 00", 4, IMG_LEN_SHORT, 0},
      {"0d 15", 12, IMG_LEN_OK, 12},      {"0d 16", 12, IMG_LEN_OK, 12},     {"0d 96", 12, IMG_LEN_OK, 12},
      {"0d 17", 16, IMG_LEN_OK, 16},      {"0d 04", 100, IMG_LEN_BAD_SUBTYPE, 0},
      {"0d ff", 100, IMG_LEN_BAD_SUBTYPE, 0}, {"0d 00", 69, IMG_LEN_SHORT, 70}, {"", 0, IMG_LEN_SHORT, 0},
  };
  for (const auto &c : cases) {
    // Zero bytes follow the given hex text; c.avail, not the buffer size, tells the function how
    // much it may read.
    bytes b(400, 0);
    put(b, 0, c.hex);
    size_t len = 0;
    EXPECT_EQ(c.res, img_edit_rec_length(b.data(), c.avail, &len)) << c.hex;
    EXPECT_EQ(c.len, len) << c.hex;
  }
}

TEST(ImgCodec, EditRecordsAndStrokeWidths) {
  // sym: x 2^18 + 5 (flag bits 1, 4), y 3 (bits 2-3), symbol 7, rotation 2, mirror, negative.
  bytes s(8, 0);
  // x = 2^18 + 4 * 1 + 1, with the word 1 at bytes 4 and 5. The y word is 0, so y = 3 comes from
  // its low bits alone.
  put(s, 0, "05 1e 07 0e 00 01 00 00");
  auto sym = round_trip<img_sym>(img_sym_rec, s);
  EXPECT_EQ((1 << 18) + 5, sym.x);
  EXPECT_EQ(3, sym.y);
  EXPECT_EQ(7, sym.symbol);
  EXPECT_EQ(2, sym.rot);
  EXPECT_EQ(1, sym.mirror);
  EXPECT_EQ(1, sym.negative);

  // text: size 3, x 2^18 + 1 (bit 3, bits 6-7), y 2^18 + 2 (byte 2 bit 7, bits 4-5), direction 6,
  // mirror, negative, 5 characters, zoom 2.
  bytes t(12, 0);
  put(t, 0, "07 6b 9e 05 00 00 00 00 00 02");
  auto tx = round_trip<img_text>(img_text_rec, t);
  EXPECT_EQ(3, tx.size);
  EXPECT_EQ((1 << 18) + 1, tx.x);
  EXPECT_EQ((1 << 18) + 2, tx.y);
  EXPECT_EQ(6, tx.direction);
  EXPECT_EQ(1, tx.mirror);
  EXPECT_EQ(1, tx.negative);
  EXPECT_EQ(5, tx.length);
  EXPECT_EQ(2, tx.zoom);

  bytes o(30, 0);
  put(o, 0, "0a 00 3f 80 00 00");
  // f starts at byte 2 with 4 bytes a value, so f[6] lies at 2 + 4 * 6 = 26.
  put(o, 26, "bf 00 00 00");
  auto orr = round_trip<img_orout>(img_orout_rec, o);
  EXPECT_FLOAT_EQ(1.0f, orr.f[0]);
  EXPECT_FLOAT_EQ(-0.5f, orr.f[6]);

  // The subtypes share their layout up to byte 50 and differ in the number of values from there
  // on; the size is 54 + 4 * values, as in 54 + 4 * 7 = 82.
  struct { int subtype; size_t size; int values; } routs[] = {{0, 70, 4}, {1, 82, 7}, {2, 66, 3}};
  for (const auto &r : routs) {
    const img_record *rec = img_rout_record(r.subtype);
    ASSERT_NE(nullptr, rec);
    EXPECT_EQ(r.size, rec->size);
    bytes b(r.size, 0);
    put(b, 0, "0d");
    b[1] = static_cast<uint8_t>(r.subtype);
    // The chain field ff ff stands for no chain and is read as IMG_NO_CHAIN, not as chain 65535 of
    // a rout.
    put(b, 2, "ff ff 00 09 02 01 3c 23 d7 0a");   // no chain, order 9, comp 2, ccw, width 0.01
    put(b, 16, "42 c8 00 00 43 48 00 00");           // feed 100, speed 200
    for (int i = 0; i < r.values; i++) put(b, 50 + 4 * i, "3f 80 00 00");
    auto ro = round_trip<img_rout>(*rec, b);
    EXPECT_EQ(IMG_NO_CHAIN, ro.chain);
    EXPECT_EQ(9, ro.order);
    EXPECT_EQ(2, ro.comp);
    EXPECT_EQ(1, ro.ccw);
    EXPECT_FLOAT_EQ(0.01f, ro.width);
    EXPECT_FLOAT_EQ(200.0f, ro.speed);
    EXPECT_FLOAT_EQ(1.0f, ro.v[r.values - 1]);
  }
  // Subtype 3 has a length that depends on its text, as the length test shows, so there is no
  // fixed record for it.
  EXPECT_EQ(nullptr, img_rout_record(3));

  // Zoom 0 gives 48 mils per size step, but the other zooms are not plain halvings: size 1 stays
  // at 3 mils for zoom 4 and 5, where 48 / 32 would be 1.5. Sizes outside 1 to 4 and zooms outside
  // 0 to 6 give -1.
  struct { int size, zoom, mils; } widths[] = {
      {1, 0, 48}, {1, 4, 3}, {1, 5, 3}, {1, 6, 1}, {2, 0, 96}, {3, 5, 4}, {3, 6, 2}, {4, 0, 192}, {4, 6, 3},
      {0, 0, -1}, {5, 0, -1}, {1, -1, -1}, {1, 7, -1},
  };
  for (const auto &w : widths) EXPECT_EQ(w.mils, img_text_stroke_mils(w.size, w.zoom)) << w.size << "/" << w.zoom;
}

TEST(ImgCodec, ApertureObjectsHaveSignedCoordinates) {
  // count 2; a flash at (-1, 5) round 10 mils; a vector from (-4, 0) to (131071, -131072) square 1/8.
  bytes b;
  b.assign(2 + 8 + 12, 0);
  put(b, 0, "00 02");
  // The words are signed here: 0xffff is -1, so x = 4 * -1 + 3 = -1, and y = 4 * 1 + 1 = 5.
  put(b, 2, "01 d1 ff ff 00 01 00 0a");
  // xe = 4 * 0x7fff + 3 = 131071 and ye = 4 * -32768 = -131072, the two ends of the signed range.
  put(b, 10, "02 c1 ff ff 00 00 7f ff 80 00 20 c8");
  // The walk starts behind the 16-bit record count. It is steered by pos and the data size, and
  // moves pos on past each record it returns.
  size_t pos = 2;
  img_aper_feat f{};
  ASSERT_EQ(IMG_WALK_OK, img_aper_next(b.data(), b.size(), &pos, &f));
  EXPECT_EQ(IMG_EDIT_FLASH, f.type);
  EXPECT_EQ(-1, f.flash.x);
  EXPECT_EQ(5, f.flash.y);
  EXPECT_EQ(1, f.flash.polarity);
  std::vector<img_aper_feat> feats{f};
  ASSERT_EQ(IMG_WALK_OK, img_aper_next(b.data(), b.size(), &pos, &f));
  EXPECT_EQ(IMG_EDIT_VECTOR, f.type);
  EXPECT_EQ(-4, f.vector.xs);
  EXPECT_EQ(0, f.vector.ys);
  EXPECT_EQ(131071, f.vector.xe);
  EXPECT_EQ(-131072, f.vector.ye);
  feats.push_back(f);
  EXPECT_EQ(IMG_WALK_END, img_aper_next(b.data(), b.size(), &pos, &f));
  bytes again;
  ASSERT_TRUE(img_aper_encode(feats, &again));
  // The vector passed to the encoder holds no count, so the equal bytes also show that the encoder
  // writes it.
  EXPECT_EQ(b, again);

  // Bit-18 positions are no part of the signed reading and are written 0.
  bytes hi = b;
  hi[3] |= 0x0C;
  pos = 2;
  ASSERT_EQ(IMG_WALK_OK, img_aper_next(hi.data(), hi.size(), &pos, &f));
  EXPECT_EQ(-1, f.flash.x);

  bytes empty(2, 0);
  pos = 2;
  EXPECT_EQ(IMG_WALK_END, img_aper_next(empty.data(), empty.size(), &pos, &f));
  bytes bad = b;
  // Type 3 is a valid vector in edit files but not in an aperture object.
  bad[2] = 0x03;
  pos = 2;
  EXPECT_EQ(IMG_WALK_BAD_TYPE, img_aper_next(bad.data(), bad.size(), &pos, &f));
  // Offset 10 is the start of the vector, which then lacks its last byte.
  pos = 10;
  EXPECT_EQ(IMG_WALK_SHORT, img_aper_next(b.data(), b.size() - 1, &pos, &f));
  feats[0].flash.x = 131072;
  EXPECT_FALSE(img_aper_encode(feats, &again));
}

TEST(ImgCodec, WheelFiles) {
  img_whl w{};
  // Codes left undefined are written as such and not as 0, since 0 is the valid code of a round
  // aperture of size 0.
  for (int d = 0; d < IMG_WHL_CODES; d++) w.codes[d] = IMG_WHL_UNDEFINED;
  w.codes[10] = img_aper_code(10, 0);
  w.codes[11] = img_aper_code(419, 0);
  img_apname a{};
  std::strcpy(a.name, "smd0100");
  a.dcode = 11;
  // Set to a non-zero value so that the final byte comparison shows it surviving the round trip.
  a.unused = 7;
  w.apnames = {a, a};
  w.apnames[1].dcode = 12;
  bytes b;
  ASSERT_TRUE(img_whl_encode(w, &b));
  ASSERT_EQ(2000u + 48, b.size());
  // The code table has two bytes a code, high byte first, so D-code 10 lies at bytes 20 and 21.
  EXPECT_EQ(0x00, b[20]);
  EXPECT_EQ(0x0a, b[21]);
  EXPECT_EQ(0xff, b[0]);
  EXPECT_EQ(0x0b, b[2000 + 19]);

  bytes tail = b;
  tail.resize(b.size() + 5);   // a partial entry at the end is ignored
  img_whl r{};
  ASSERT_TRUE(img_whl_decode(tail.data(), tail.size(), &r));
  ASSERT_EQ(2u, r.apnames.size());
  EXPECT_EQ(img_aper_code(419, 0), r.codes[11]);
  ASSERT_NE(nullptr, img_whl_find(r, 12));
  EXPECT_STREQ("smd0100", img_whl_find(r, 12)->name);
  EXPECT_EQ(nullptr, img_whl_find(r, 13));
  bytes again;
  ASSERT_TRUE(img_whl_encode(r, &again));
  // Compared with b and not with tail: the 5 extra bytes are dropped on reading and do not come
  // back.
  EXPECT_EQ(b, again);

  ASSERT_TRUE(img_whl_decode(b.data(), 2000, &r));   // exactly the code table: no names
  EXPECT_TRUE(r.apnames.empty());
  EXPECT_FALSE(img_whl_decode(b.data(), 1999, &r));
  EXPECT_EQ(0u, img_whl_apname_count(1999));
  EXPECT_EQ(1000u, img_whl_apname_count(2000 + 24 * 1000));
  bytes many(2000 + 24 * 1000, 0);
  ASSERT_TRUE(img_whl_decode(many.data(), many.size(), &r));
  // The count function reports the 1000 entries that fit the file size, while the decoder keeps
  // 999 at most, so the two results differ for a full file.
  EXPECT_EQ(999u, r.apnames.size());
}

TEST(ImgCodec, StrokeFont) {
  // Glyph 0 (space) is empty; glyph 1 has a point and a line and an ignored head; the rest empty.
  bytes f;
  // Appends a record of n bytes that begins with the hex text and is zero after it.
  auto add = [&f](const char *hex, size_t n) {
    bytes r(n, 0);
    put(r, 0, hex);
    f.insert(f.end(), r.begin(), r.end());
  };
  add("0f 00", 2);
  // Read as signed like aperture objects: x = 4 * -1 + 3 = -1, y = 4 * 2 = 8. A point fills both
  // ends of its stroke, which is why y2 is checked.
  add("01 c1 ff ff 00 02", 8);                     // point (-1, 8)
  add("03 00", 2);                                  // kind 3: skipped head
  add("02 01 00 01 00 00 ff ff 00 03", 12);         // line (4, 0) - (-4, 12)
  add("0f 00", 2);
  // A glyph ends with a 0f record, so an empty glyph is that record alone.
  for (int g = 2; g < IMG_FONT_GLYPHS; g++) add("0f 00", 2);
  img_font font;
  ASSERT_EQ(IMG_FONT_OK, img_font_decode(f.data(), f.size(), &font));
  EXPECT_TRUE(font.glyphs[0].empty());
  ASSERT_EQ(2u, font.glyphs[1].size());
  EXPECT_EQ(-1, font.glyphs[1][0].x1);
  EXPECT_EQ(8, font.glyphs[1][0].y2);
  EXPECT_EQ(4, font.glyphs[1][1].x1);
  EXPECT_EQ(-4, font.glyphs[1][1].x2);
  EXPECT_EQ(12, font.glyphs[1][1].y2);
  // The total counts the point and the line; the skipped head adds nothing.
  EXPECT_EQ(2, font.strokes);

  EXPECT_EQ(IMG_FONT_SHORT, img_font_decode(f.data(), f.size() - 2, &font));   // 94 glyphs
  // Two bytes end glyph 0, and the other three are part of an 8-byte point.
  EXPECT_EQ(IMG_FONT_SHORT, img_font_decode(f.data(), 5, &font));              // inside a record
  bytes many;
  // One glyph without an end record. Reaching the maximum already gives the error for too many
  // strokes, before the missing end is reported.
  for (int i = 0; i < IMG_FONT_MAX_STROKES; i++) many.insert(many.end(), {1, 1, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(IMG_FONT_TOO_MANY, img_font_decode(many.data(), many.size(), &font));
}

TEST(ImgCodec, UnitConversions) {
  // A unit is 1270 database units, and halves round away from zero: 635 gives 1, -635 gives -1 and
  // 1905 (1.5 units) gives 2.
  struct { int64_t db, units; } cases[] = {
      {0, 0}, {1270, 1}, {634, 0}, {635, 1}, {-635, -1}, {-634, 0}, {1905, 2}, {10160000, 8000},
  };
  for (const auto &c : cases) EXPECT_EQ(c.units, img_db_to_units(c.db)) << c.db;
  // The way back is a plain multiplication by 1270, so whole units convert without loss.
  EXPECT_EQ(10160000, img_units_to_db(8000));
  EXPECT_EQ(-1270, img_units_to_db(-1));
}

} // namespace
