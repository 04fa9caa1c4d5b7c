// Records of the test archive builder, encoded by the Image codec.
#include "img_archive.h"

#include <cstring>
#include <stdexcept>

#include "image/tav_img_codec.h"

namespace tavtest {
namespace {

std::string encoded(const img_record &rec, const void *v) {
  std::string b(rec.size, '\0');
  // The codec writes into a buffer of exactly the record's size. A refused value throws, so a test
  // cannot go on with a half-built archive.
  if (!img_encode(rec, v, reinterpret_cast<uint8_t *>(b.data()), b.size(), IMG_MODE_RAW))
    throw std::invalid_argument(std::string("record not encodable: ") + rec.name);
  return b;
}

// The same record opens and closes an archive: the constructor writes it with flag 1, close() with
// flag 0.
std::string session(int flag) {
  img_session_hdr s{};
  std::memset(s.tag, 7, 4);
  s.flag = static_cast<uint16_t>(flag);
  std::strcpy(s.date, "12/19/2616:05:09");
  std::strcpy(s.version, "5000");
  std::strcpy(s.release, "04.01");
  return encoded(img_session_rec, &s);
}

void copy_name(char *dst, const std::string &name) {
  // Checked before the copy, since strcpy knows no limit for the header's name field.
  if (name.size() > IMG_NAME_MAX) throw std::invalid_argument("name longer than 14: " + name);
  std::strcpy(dst, name.c_str());
}

} // namespace

std::string img_rec(const img_record &rec, const void *value, int mode) {
  std::string b(rec.size, '\0');
  if (!img_encode(rec, value, reinterpret_cast<uint8_t *>(b.data()), b.size(), static_cast<img_mode>(mode)))
    throw std::invalid_argument(std::string("record not encodable: ") + rec.name);
  return b;
}

std::string img_font_bytes() {
  std::string out;
  // The glyphs differ on purpose by number: g % 3 vectors, then a flash if g is odd. Glyph 0 is
  // only an end mark, glyph 5 has two vectors and a flash.
  for (int g = 0; g < IMG_FONT_GLYPHS; g++) {
    for (int i = 0; i < g % 3; i++) {
      img_vector v{};
      v.type = IMG_EDIT_VECTOR;
      v.polarity = 1;
      v.xs = 200 * i, v.ys = 0, v.xe = 200 * i + 1600, v.ye = 2400 - 100 * i;
      out += img_rec(img_vector_rec, &v, IMG_MODE_APER);
    }
    if (g % 2) {
      img_flash f{};
      f.type = IMG_EDIT_FLASH;
      f.polarity = 1;
      f.x = 800, f.y = -200;
      out += img_rec(img_flash_rec, &f, IMG_MODE_APER);
    }
    // The length is given because the second byte is zero and would otherwise end the string after
    // one byte.
    out += std::string("\x0f\0", 2);
  }
  return out;
}

img_archive::img_archive() : bytes_(session(1)) {}

img_archive &img_archive::object(int type_index, const std::string &name) {
  img_object_hdr o{};
  std::memset(o.tag, 8, 4);
  o.type_index = static_cast<uint8_t>(type_index);
  copy_name(o.name, name);
  bytes_ += encoded(img_object_rec, &o);
  return *this;
}

img_archive &img_archive::enter(const std::string &name) { return dir(IMG_DIR_ENTER, name); }
img_archive &img_archive::leave(const std::string &name) { return dir(IMG_DIR_LEAVE, name); }

img_archive &img_archive::dir(int subtype, const std::string &name) {
  img_dir_hdr d{};
  d.type = IMG_HDR_DIR;
  d.subtype = static_cast<uint8_t>(subtype);
  copy_name(d.name, name);
  bytes_ += encoded(img_dir_rec, &d);
  return *this;
}

img_archive &img_archive::file(const std::string &name, const std::string &data, int file_object) {
  img_file_hdr f{};
  f.type = IMG_HDR_FILE;
  copy_name(f.name, name);
  // Taken from data itself, so header and content agree. The data follows directly, without
  // padding.
  f.file_size = static_cast<uint32_t>(data.size());
  f.file_object = static_cast<uint8_t>(file_object);
  bytes_ += encoded(img_file_rec, &f) + data;
  return *this;
}

img_archive &img_archive::raw(const std::string &header) {
  // Cut or filled with zeros to exactly one header, whatever the length given; the content is not
  // checked.
  std::string h = header.substr(0, IMG_HEADER_SIZE);
  h.resize(IMG_HEADER_SIZE, '\0');
  bytes_ += h;
  return *this;
}

// Builds the header by hand, past the codec and the limit in copy_name(), so that overlong names
// can be written.
img_archive &img_archive::named(int kind, const std::string &name, int subtype_or_index, const std::string &data) {
  std::string h(IMG_HEADER_SIZE, '\0');
  h[0] = static_cast<char>(kind);
  size_t at = kind == IMG_HDR_FILE ? 1 : kind == IMG_HDR_DIR ? 25 : 5;
  if (kind == IMG_HDR_OBJECT) h.replace(0, 4, "\x08\x08\x08\x08"), h[4] = static_cast<char>(subtype_or_index);
  if (kind == IMG_HDR_DIR) h[24] = static_cast<char>(subtype_or_index);
  // The length byte holds the full length while at most 16 characters are copied: a name of 20
  // gives length 20 and 16 characters.
  h[at] = static_cast<char>(name.size());
  h.replace(at + 1, name.size() < 16 ? name.size() : 16, name.substr(0, 16));
  if (kind == IMG_HDR_FILE) {
    uint8_t size[4];
    img_put32(size, static_cast<uint32_t>(data.size()));
    // Comes after the name because a file name of 16 characters fills bytes 2 to 17 and would
    // overwrite the start of the size.
    h.replace(16, 4, reinterpret_cast<const char *>(size), 4);
  }
  bytes_ += h + data;
  return *this;
}

// Returns a closed copy and leaves bytes_ open, so more records can be added and close() called
// again.
std::string img_archive::close() const { return bytes_ + session(0); }

} // namespace tavtest
