// A reader of written "Image" archives for tests: the record headers in
// stream order with the path and bytes of every file, through the project's
// codec. It checks the stream's framing only; no records are translated.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "image/tav_img_codec.h"

namespace tavtest {

struct arc_rec {
  int kind = 0;        // IMG_HDR_*
  std::string name;    // object, file or directory name
  int sub = 0;         // directory subtype, object type index, file_object
  std::string path;    // object/dir/.../file of a file record
  std::string data;
};

// The records of an archive (a test failure for bytes that are not one).
std::vector<arc_rec> read_archive(const std::string &bytes);
// The files of the records by path.
std::map<std::string, std::string> files_of(const std::vector<arc_rec> &recs);

// The rout records of a rout layer's edit file (a test failure at the
// first bytes that are not one).
std::vector<img_rout> rout_records(const std::string &edit);

// The whole fixed-size records of data.
template <typename T>
std::vector<T> decode_all(const img_record &rec, const std::string &data) {
  std::vector<T> v;
  for (size_t at = 0; at + rec.size <= data.size(); at += rec.size) {
    T t{};
    img_decode(rec, reinterpret_cast<const uint8_t *>(data.data()) + at, rec.size, &t);
    v.push_back(t);
  }
  return v;
}

} // namespace tavtest
