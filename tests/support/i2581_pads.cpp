// IPC-2581 documents for tests and the component pins of a document (a scan of
// its text) and of a job (its EDA data), see i2581_pads.h.
#include "i2581_pads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "data.h"
#include "dml/dml.h"
#include "dml/dml_eda.h"
#include "gen/gen.h"

namespace tavtest {
namespace {

// The value of attribute name in the tag text, "" when absent.
// The value of attribute name of a start tag; XML allows blanks around its '='.
std::string attr(const std::string &tag, const char *name) {
  // The leading blank keeps a search for x from matching the end of a longer name such as max.
  const std::string key = std::string(" ") + name;
  for (size_t at = tag.find(key); at != std::string::npos; at = tag.find(key, at + 1)) {
    size_t p = tag.find_first_not_of(" \t\r\n", at + key.size());
    // The name must be followed by '=', so a search for net passes over netType and looks further
    // along the tag.
    if (p == std::string::npos || tag[p] != '=') continue;
    p = tag.find_first_not_of(" \t\r\n", p + 1);
    if (p == std::string::npos || tag[p] != '"') continue;
    size_t end = tag.find('"', p + 1);
    // tag normally ends before its '>', so a value without a closing quote gives "" rather than
    // text of the next element.
    return end == std::string::npos ? "" : tag.substr(p + 1, end - p - 1);
  }
  return "";
}

// Compares a whole element name: the character after it must end the name, so Layer does not match
// LayerFeature. At the end of the text there is no such character and the result is false.
bool starts(const std::string &s, size_t at, const char *word) {
  size_t n = std::strlen(word);
  if (s.compare(at, n, word) != 0) return false;
  char next = at + n < s.size() ? s[at + n] : '\0';
  return next == ' ' || next == '>' || next == '/' || next == '\r' || next == '\n' || next == '\t';
}

std::string pool(const dml_eda_struc *eda, int offset) {
  // Names are offsets into one text block; an offset outside it reads as "".
  return offset >= 0 && offset < eda->names_size ? eda->names + offset : "";
}

} // namespace

std::string shared_2581_copy(const std::string &file, const std::string &dir) {
  // The .zst ending is dropped from the output name; a name without it is kept whole, as substr
  // then gets npos.
  std::string out = dir + "/" + file.substr(0, file.rfind(".zst"));
  std::string cmd = "zstd -q -dc '" + shared_data("ipc2581/" + file) + "' > '" + out + "'";
  return std::system(cmd.c_str()) == 0 ? out : "";
}

std::string i2581_document(const std::string &body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<IPC-2581 revision=\"C\" "
         "xmlns=\"http://webstds.ipc.org/2581\">\n<!--" +
         std::string(200, ' ') + "-->\n" + body + "</IPC-2581>\n";
}

std::map<std::string, std::vector<pad_at>> pin_pads_of_2581(const std::string &path) {
  std::map<std::string, std::vector<pad_at>> out;
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  // Inches are assumed unless CadHeader says otherwise. An inch is 25.4 mm or 25400 microns, so
  // x="2.54" in millimeters becomes a tenth of GEN_DB_PER_INCH.
  double factor = GEN_DB_PER_INCH;
  size_t header = text.find("<CadHeader");
  if (header != std::string::npos) {
    std::string units = attr(text.substr(header, text.find('>', header) - header), "units");
    if (units == "MILLIMETER") factor = GEN_DB_PER_INCH / 25.4;
    else if (units == "MICRON") factor = GEN_DB_PER_INCH / 25400.0;
  }
  // Copper layers by name: a pin's own pads are those of its copper.
  std::map<std::string, bool> copper;
  std::string net;
  bool in_pad = false, in_xform_free = true, on_copper = true;
  double px = 0, py = 0;
  std::vector<std::string> refs;
  // Visits each '<' in document order and keeps only the state of the enclosing elements. A Layer
  // therefore has to stand before the LayerFeature that refers to it.
  for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
    size_t p = at + 1;
    if (starts(text, p, "Layer")) {
      std::string tag = text.substr(at, text.find('>', at) - at), f = attr(tag, "layerFunction");
      copper[attr(tag, "name")] = f == "CONDUCTOR" || f == "SIGNAL" || f == "PLANE" || f == "MIXED";
    } else if (starts(text, p, "LayerFeature")) {
      auto it = copper.find(attr(text.substr(at, text.find('>', at) - at), "layerRef"));
      // A layer that was not declared counts as copper, so its pads are kept.
      on_copper = it == copper.end() || it->second;
    } else if (starts(text, p, "Set")) {
      // Becomes "" for a Set without a net, so the net of an earlier Set cannot leak into its
      // pads.
      net = attr(text.substr(at, text.find('>', at) - at), "net");
    } else if (starts(text, p, "/Set")) {
      net.clear();
    } else if (starts(text, p, "Pad")) {
      in_pad = true;
      refs.clear();
      px = py = 0;
      // True until the pad's first Location is taken; later ones inside the same Pad are ignored.
      in_xform_free = true;
    } else if (in_pad && starts(text, p, "Location") && in_xform_free) {
      std::string tag = text.substr(at, text.find('>', at) - at);
      px = std::atof(attr(tag, "x").c_str()) * factor;
      py = std::atof(attr(tag, "y").c_str()) * factor;
      in_xform_free = false;
    } else if (in_pad && starts(text, p, "PinRef")) {
      std::string tag = text.substr(at, text.find('>', at) - at);
      std::string comp = attr(tag, "componentRef"), pin = attr(tag, "pin");
      if (!comp.empty()) refs.push_back(comp + "." + pin);
    } else if (in_pad && starts(text, p, "/Pad")) {
      // Stored only at the end tag, because the Location and the PinRefs may come in either order.
      // A pad with two PinRefs is added under both pins.
      if (on_copper)
        for (const auto &r : refs) out[r].push_back(pad_at{px, py, net});
      in_pad = false;
    }
  }
  return out;
}

std::vector<job_pin> job_pins(int job) {
  std::vector<job_pin> out;
  char **names = nullptr;
  int count = 0;
  EXPECT_EQ(dml__data_list(job, DML_ENT_TYPE_STP, 0, 0, 0, &names, &count), 0);
  for (int s = 0; s < count; s++) {
    int exists = 0, step = 0, edaid = -1;
    dml__data_exists(DML_ENT_TYPE_STP, names[s], job, 0, &exists, &step);
    dml_eda_struc *eda = nullptr;
    // Steps without EDA data are passed over, so a job that has none gives an empty list and no
    // test failure.
    if (!exists || dml__eda_get_edaid(step, &edaid) != 0 || edaid <= 0 || dml__eda_get(edaid, &eda) != 0 || !eda)
      continue;
    for (int side = 0; side <= 1; side++) {
      int n = 0;
      dml__eda_get_num_comps_by_mode(edaid, side, DML_EDA_MODE_CAD, 1, &n);
      for (int i = 0; i < n; i++) {
        dml_eda_comp_struc *c = nullptr;
        if (dml__eda_get_comp_by_mode(edaid, side, DML_EDA_MODE_CAD, i, &c) != 0 || !c) continue;
        for (int k = 0; k < c->num_toeprints; k++) {
          const dml_eda_toeprint_struc &t = c->toeprints[k];
          // net_num is an index into eda->nets and is checked against both ends; outside them the
          // pin is reported without a net.
          std::string net = t.net_num >= 0 && t.net_num < eda->num_nets ? pool(eda, eda->nets[t.net_num].name) : "";
          out.push_back(job_pin{pool(eda, c->name) + "." + pool(eda, t.name), side, t.x, t.y, net});
        }
      }
    }
  }
  // The name list is released only here, after the loop has used its last entry.
  gen__str_list_text_free(names, count);
  return out;
}

} // namespace tavtest
