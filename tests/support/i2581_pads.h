// The component pins of an IPC-2581 document and of a job, for tests that
// check placement and nets: the document's pads are found by a plain scan of
// its text (not by the reader under test); the job's pins come from its EDA data.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace tavtest {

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
