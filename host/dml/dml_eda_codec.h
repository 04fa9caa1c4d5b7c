// Private byte codec of the EDA, netlist and BOM payloads for the job file:
// one record per entity, written and read by the same field list. Entity ids
// inside a payload pass through the caller's key maps. Not a public header.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

namespace dml_eda_codec {

// Appends little-endian values to a byte string.
struct writer {
  std::string out;
  void i32(int32_t v) {
    for (int k = 0; k < 4; k++) out.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * k)) & 0xff));
  }
  void u8(unsigned v) { out.push_back(static_cast<char>(v & 0xff)); }
  void f64(double v) {
    uint64_t b;
    std::memcpy(&b, &v, 8);
    for (int k = 0; k < 8; k++) out.push_back(static_cast<char>((b >> (8 * k)) & 0xff));
  }
  void f32(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    i32(static_cast<int32_t>(b));
  }
  void i64(long long v) {
    for (int k = 0; k < 8; k++) out.push_back(static_cast<char>((static_cast<uint64_t>(v) >> (8 * k)) & 0xff));
  }
  void str(const std::string &s) {
    i32(static_cast<int32_t>(s.size()));
    out.append(s);
  }
};

// Reads what writer wrote; every read past the end or of a bad count sets
// `bad` and gives 0, so a damaged record is refused, never overrun.
struct reader {
  const unsigned char *p;
  size_t n, at = 0;
  bool bad = false;
  reader(const void *data, size_t size) : p(static_cast<const unsigned char *>(data)), n(size) {}
  bool take(size_t k) {
    if (bad || n - at < k) {
      bad = true;
      return false;
    }
    return true;
  }
  int32_t i32() {
    if (!take(4)) return 0;
    uint32_t v = 0;
    for (int k = 0; k < 4; k++) v |= static_cast<uint32_t>(p[at + static_cast<size_t>(k)]) << (8 * k);
    at += 4;
    return static_cast<int32_t>(v);
  }
  unsigned u8() {
    if (!take(1)) return 0;
    return p[at++];
  }
  double f64() {
    if (!take(8)) return 0;
    uint64_t b = 0;
    for (int k = 0; k < 8; k++) b |= static_cast<uint64_t>(p[at + static_cast<size_t>(k)]) << (8 * k);
    at += 8;
    double v;
    std::memcpy(&v, &b, 8);
    return v;
  }
  float f32() {
    uint32_t b = static_cast<uint32_t>(i32());
    float v;
    std::memcpy(&v, &b, 4);
    return v;
  }
  long long i64() {
    if (!take(8)) return 0;
    uint64_t v = 0;
    for (int k = 0; k < 8; k++) v |= static_cast<uint64_t>(p[at + static_cast<size_t>(k)]) << (8 * k);
    at += 8;
    return static_cast<long long>(v);
  }
  // A count of items of at least min_bytes each that must fit in what is left.
  int count(size_t min_bytes) {
    int32_t c = i32();
    if (c < 0 || (min_bytes > 0 && static_cast<size_t>(c) > (n - at) / min_bytes)) {
      bad = true;
      return 0;
    }
    return c;
  }
  std::string str() {
    int c = count(1);
    if (bad) return {};
    std::string s(reinterpret_cast<const char *>(p + at), static_cast<size_t>(c));
    at += static_cast<size_t>(c);
    return s;
  }
};

// Entity id <-> stored key maps of the caller (the persistence layer).
using id2key_fn = long long (*)(int id);
using key2id_fn = int (*)(long long key);

} // namespace dml_eda_codec

namespace dml_eda_model {
struct eda_data;
int encode(const eda_data &e, dml_eda_codec::writer &w, dml_eda_codec::id2key_fn key);
int decode(dml_eda_codec::reader &r, eda_data &e, dml_eda_codec::key2id_fn id);
} // namespace dml_eda_model
