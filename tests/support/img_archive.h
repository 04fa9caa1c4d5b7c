// A builder of "Image" archives for tests: the opening session record, then
// object, directory and file records in the order the test gives, then the
// closing one; raw headers for the damaged kinds. Records go through the
// project's codec (tav/image/tav_img_codec.h).
#pragma once
#include <cstdint>
#include <string>

struct img_record;

namespace tavtest {

// One record encoded by the codec (mode: an img_mode; 1 raw, 2 signed
// aperture coordinates); throws when a value does not fit.
std::string img_rec(const img_record &rec, const void *value, int mode = 1);
// The stroke font the tests ship as tests/data/input/image/all/text_v: glyph
// g (code 32 + g) holds g % 3 line strokes and, for odd g, a point stroke;
// the space is empty.
std::string img_font_bytes();

class img_archive {
 public:
  img_archive();                                          // the opening session record
  img_archive &object(int type_index, const std::string &name);
  img_archive &enter(const std::string &name);
  img_archive &leave(const std::string &name);
  img_archive &file(const std::string &name, const std::string &data, int file_object = 0);
  // A 128-byte header as given (padded with zeros), without data.
  img_archive &raw(const std::string &header);
  // A header whose stream name is written as given, without the codec's
  // checks (empty, longer than 14, holding '/'): kind 1 file (with data),
  // 2 directory (subtype), 8 object (type index).
  img_archive &named(int kind, const std::string &name, int subtype_or_index = 0, const std::string &data = "");
  std::string bytes() const { return bytes_; }           // as far as built
  std::string close() const;                              // with the closing session record
 private:
  img_archive &dir(int subtype, const std::string &name);
  std::string bytes_;
};

} // namespace tavtest
