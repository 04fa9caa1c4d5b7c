// The test reader of written Image archives: headers decoded by the codec,
// file bytes cut from the stream by their sizes.
#include "img_read.h"

#include <gtest/gtest.h>

namespace tavtest {

// Walks the byte stream one fixed-size header at a time and keeps a stack of open directories,
// from which each file record gets its full path. files_of turns those records into a map, and
// rout_records steps through an edit file by record length in the same way. Damaged input is
// reported as a GoogleTest failure, and the records read up to there are still returned.
std::vector<arc_rec> read_archive(const std::string &bytes) {
  std::vector<arc_rec> recs;
  std::vector<std::string> dirs;
  size_t at = 0;
  const uint8_t *b = reinterpret_cast<const uint8_t *>(bytes.data());
  while (at + IMG_HEADER_SIZE <= bytes.size()) {
    const uint8_t *h = b + at;
    at += IMG_HEADER_SIZE;
    arc_rec r;
    r.kind = img_hdr_kind(h);
    if (r.kind == IMG_HDR_SESSION) {
      img_session_hdr s{};
      img_decode(img_session_rec, h, IMG_HEADER_SIZE, &s);
      r.sub = s.flag;
    } else if (r.kind == IMG_HDR_OBJECT) {
      img_object_hdr o{};
      img_decode(img_object_rec, h, IMG_HEADER_SIZE, &o);
      r.name = o.name;
      r.sub = o.type_index;
      // An object starts a new stack, so directories left open before it do not reach later paths.
      dirs = {r.name};
    } else if (r.kind == IMG_HDR_DIR) {
      img_dir_hdr d{};
      img_decode(img_dir_rec, h, IMG_HEADER_SIZE, &d);
      r.name = d.name;
      r.sub = d.subtype;
      // Any subtype but enter pops, whatever its name; on an empty stack it does nothing.
      if (d.subtype == IMG_DIR_ENTER) dirs.push_back(r.name);
      else if (!dirs.empty()) dirs.pop_back();
    } else if (r.kind == IMG_HDR_FILE) {
      img_file_hdr f{};
      img_decode(img_file_rec, h, IMG_HEADER_SIZE, &f);
      r.name = f.name;
      r.sub = f.file_object;
      // substr shortens data cut off by the end, but at still moves by the full size, so the last
      // check fails.
      r.data = bytes.substr(at, f.file_size);
      at += f.file_size;
      for (const std::string &d : dirs) r.path += d + "/";
      r.path += r.name;
    } else {
      ADD_FAILURE() << "no record at " << at - IMG_HEADER_SIZE;
      break;
    }
    recs.push_back(r);
  }
  EXPECT_EQ(at, bytes.size());
  return recs;
}

std::map<std::string, std::string> files_of(const std::vector<arc_rec> &recs) {
  std::map<std::string, std::string> m;
  // For a path that occurs twice the last record wins.
  for (const arc_rec &r : recs)
    if (r.kind == IMG_HDR_FILE) m[r.path] = r.data;
  return m;
}

std::vector<img_rout> rout_records(const std::string &edit) {
  std::vector<img_rout> recs;
  const auto *p = reinterpret_cast<const uint8_t *>(edit.data());
  for (size_t pos = 0; pos < edit.size();) {
    size_t len = 0;
    const img_record *rec = nullptr;
    img_rout r{};
    // The order matters: rec must be set from the second byte before the decode dereferences it.
    if (img_edit_rec_length(p + pos, edit.size() - pos, &len) != IMG_LEN_OK || !(rec = img_rout_record(p[pos + 1])) ||
        !img_decode(*rec, p + pos, len, &r)) {
      ADD_FAILURE() << "no rout record at " << pos;
      break;
    }
    recs.push_back(r);
    pos += len;
  }
  return recs;
}

} // namespace tavtest
