// IPC-2581 documents for tests: a shared real document decompressed, a small
// revision C document around a text, and the component pins of a document
// (a plain scan of its text, not the reader under test) and of a job (its EDA data).
#pragma once
#include <map>
#include <string>
#include <vector>

namespace tavtest {

// The shared document ipc2581/<file> (zstd) decompressed into dir; "" when
// that fails (the caller skips or fails).
std::string shared_2581_copy(const std::string &file, const std::string &dir);

// A revision C document of body (the elements under the root), padded so that
// it passes the reader's file test.
std::string i2581_document(const std::string &body);

struct pad_at {
  double x, y;       // database units
  std::string net;   // the net of the Set around the pad, "" when none
};

// Every LayerFeature Pad of a copper layer that names a component pin (a
// PinRef child), by "refdes.pin", in database units. A pin name may stand for
// several pins of a package (one pad each), and mask or paste pads may lie
// off the pin: the copper pads are the pin's own.
std::map<std::string, std::vector<pad_at>> pin_pads_of_2581(const std::string &path);

struct job_pin {
  std::string key;   // "refdes.pin"
  int side;          // 0 top, 1 bottom
  int x, y;
  std::string net;   // name of the toeprint's net, "" when none
};

// Every toeprint of every component of every step of the job.
std::vector<job_pin> job_pins(int job);

} // namespace tavtest
