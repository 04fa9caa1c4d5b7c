// The GenCAD 1.4 checker of the writer tests (see gencad_check.h): a table of
// the keywords of each section with the kinds of their fields, a tokenizer
// for blanks and quoted strings, and the references resolved at the end.
#include "gencad_check.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace tavtest {

namespace {

// Field kinds: s string, n number, i integer, W upper-case word, L layer,
// M mirror (0, MIRRORX, MIRRORY), F flip (0, FLIP), P pad or padstack, D pad,
// S shape, E device, T track, B file written beside, G SIGMOD (+n); '+' makes
// the fields after it optional, '*' takes any further fields.
struct keyword_row {
  const char *section;
  const char *keyword;
  // Read left to right, one letter per field after the keyword. "nnnnnn+nn" for ARC means six
  // numbers are required and two more may follow, so five numbers give a fault and six or eight
  // pass.
  const char *fields;
};

// A keyword is looked up together with its section, because the same word differs between them:
// SHAPE under SHAPES defines a name ("s"), under COMPONENTS it refers to one and adds mirror and
// flip ("SMF"). Keep each section and keyword pair unique, since record() lets the last match win.
const keyword_row keyword_rows[] = {
    {"HEADER", "GENCAD", "n"},
    {"HEADER", "GENPANEL", "n"},
    {"HEADER", "USER", "s"},
    {"HEADER", "DRAWING", "s"},
    {"HEADER", "REVISION", "s"},
    {"HEADER", "UNITS", "W+i"},
    {"HEADER", "ORIGIN", "nn"},
    {"HEADER", "INTERTRACK", "n"},
    {"HEADER", "ATTRIBUTE", "ss+s"},
    {"LAYERS", "DEFINE", "ss"},
    {"LAYERS", "LAYERSET", "s"},
    {"LAYERS", "LAYER", "L"},
    {"LAYERS", "ATTRIBUTE", "ss+s"},
    // board and panel outlines and artwork
    {"BOARD", "THICKNESS", "n"},
    {"BOARD", "LINE", "nnnn"},
    {"BOARD", "ARC", "nnnnnn+nn"},
    {"BOARD", "CIRCLE", "nnn"},
    {"BOARD", "RECTANGLE", "nnnn"},
    {"BOARD", "CUTOUT", "s"},
    {"BOARD", "MASK", "sL"},
    {"BOARD", "ARTWORK", "sL"},
    {"BOARD", "FILLED", "W"},
    {"BOARD", "TRACK", "T"},
    {"BOARD", "TEXT", "nnnnMLsnnnn"},
    {"BOARD", "ATTRIBUTE", "ss+s"},
    {"PANEL", "THICKNESS", "n"},
    {"PANEL", "LINE", "nnnn"},
    {"PANEL", "ARC", "nnnnnn+nn"},
    {"PANEL", "CIRCLE", "nnn"},
    {"PANEL", "RECTANGLE", "nnnn"},
    {"PANEL", "CUTOUT", "s"},
    {"PANEL", "ATTRIBUTE", "ss+s"},
    // library
    {"PADS", "PAD", "sWn"},
    {"PADS", "LINE", "nnnn"},
    {"PADS", "ARC", "nnnnnn+nn"},
    {"PADS", "CIRCLE", "nnn"},
    {"PADS", "RECTANGLE", "nnnn"},
    {"PADS", "ATTRIBUTE", "ss+s"},
    {"PADSTACKS", "PADSTACK", "sn"},
    {"PADSTACKS", "PAD", "DLnM"},
    {"PADSTACKS", "ATTRIBUTE", "ss+s"},
    {"ARTWORKS", "ARTWORK", "s"},
    {"ARTWORKS", "LINE", "nnnn"},
    {"ARTWORKS", "ARC", "nnnnnn+nn"},
    {"ARTWORKS", "TRACK", "T"},
    {"ARTWORKS", "LAYER", "L"},
    {"ARTWORKS", "ATTRIBUTE", "ss+s"},
    {"SHAPES", "SHAPE", "s"},
    {"SHAPES", "LINE", "nnnn"},
    {"SHAPES", "ARC", "nnnnnn+nn"},
    {"SHAPES", "CIRCLE", "nnn"},
    {"SHAPES", "RECTANGLE", "nnnn"},
    {"SHAPES", "INSERT", "s"},
    {"SHAPES", "HEIGHT", "n"},
    {"SHAPES", "PIN", "sPnnLnM"},
    {"SHAPES", "FID", "sDnnLnM+F"},
    {"SHAPES", "ATTRIBUTE", "ss+s"},
    // electrical
    {"DEVICES", "DEVICE", "s"},
    {"DEVICES", "PART", "s"},
    {"DEVICES", "TYPE", "s"},
    {"DEVICES", "STYLE", "s"},
    {"DEVICES", "PACKAGE", "s"},
    {"DEVICES", "PINDESC", "ss"},
    {"DEVICES", "PINFUNCT", "ss"},
    {"DEVICES", "PINCOUNT", "i"},
    {"DEVICES", "VALUE", "s"},
    {"DEVICES", "TOL", "s"},
    {"DEVICES", "NTOL", "n"},
    {"DEVICES", "PTOL", "n"},
    {"DEVICES", "TEMPCOEFF", "s"},
    {"DEVICES", "DESC", "s"},
    {"DEVICES", "ATTRIBUTE", "ss+s"},
    {"COMPONENTS", "COMPONENT", "s"},
    {"COMPONENTS", "DEVICE", "E"},
    {"COMPONENTS", "PLACE", "nn"},
    {"COMPONENTS", "LAYER", "L"},
    {"COMPONENTS", "ROTATION", "n"},
    {"COMPONENTS", "SHAPE", "SMF"},
    {"COMPONENTS", "VALUE", "s"},
    {"COMPONENTS", "ATTRIBUTE", "ss+s"},
    {"SIGNALS", "SIGNAL", "s"},
    {"SIGNALS", "NODE", "ss"},
    {"SIGNALS", "ATTRIBUTE", "ss+s"},
    {"TRACKS", "TRACK", "sn"},
    {"ROUTES", "ROUTE", "s"},
    {"ROUTES", "TRACK", "T"},
    {"ROUTES", "LAYER", "L"},
    {"ROUTES", "LINE", "nnnn"},
    {"ROUTES", "ARC", "nnnnnn+nn"},
    {"ROUTES", "CIRCLE", "nnn"},
    {"ROUTES", "RECTANGLE", "nnnn"},
    {"ROUTES", "VIA", "PnnLns"},
    {"ROUTES", "TESTPAD", "PnnnMs"},
    {"ROUTES", "PLANE", "s"},
    {"ROUTES", "TEXT", "nnnnMLsnnnn"},
    {"ROUTES", "ATTRIBUTE", "ss+s"},
    // mechanicals, test pins, boards of a panel
    {"MECH", "HOLE", "nnn"},
    {"MECH", "FHOLE", "nnn"},
    {"MECH", "MECHANICAL", "ss"},
    {"MECH", "PLACE", "nn"},
    {"MECH", "LAYER", "L"},
    {"MECH", "ROTATION", "n"},
    {"MECH", "SHAPE", "SMF"},
    {"MECH", "FID", "sDnnLnMF"},
    {"MECH", "ATTRIBUTE", "ss+s"},
    {"TESTPINS", "TESTPIN", "snnsiisL"},
    {"TESTPINS", "ATTRIBUTE", "ss+s"},
    {"POWERPINS", "POWERPIN", "*"},
    {"BOARDS", "BOARD", "s"},
    {"BOARDS", "FILE", "B"},
    {"BOARDS", "ROTATION", "n"},
    {"BOARDS", "SIGMOD", "G"},
    {"BOARDS", "PLACE", "nn"},
    {"BOARDS", "MIRROR", "s"},
    {"BOARDS", "ATTRIBUTE", "ss+s"},
};

// Section names accepted after '$'. PSEUDOS and CHANGES have no rows in keyword_rows, so a record
// inside them is reported as an unknown keyword.
const char *const sections_1_4[] = {"HEADER",    "BOARD",   "PANEL",      "PADS",    "PADSTACKS",
                                    "ARTWORKS",  "SHAPES",  "COMPONENTS", "DEVICES", "SIGNALS",
                                    "TRACKS",    "LAYERS",  "ROUTES",     "MECH",    "TESTPINS",
                                    "POWERPINS", "PSEUDOS", "CHANGES",    "BOARDS"};

// Layer names that need no definition in $LAYERS. Plain INNER stands here because layer_known()
// accepts the prefix form only with a number behind it.
const char *const layer_words[] = {"TOP",
                                   "BOTTOM",
                                   "SOLDERMASK_TOP",
                                   "SOLDERMASK_BOTTOM",
                                   "SILKSCREEN_TOP",
                                   "SILKSCREEN_BOTTOM",
                                   "SOLDERPASTE_TOP",
                                   "SOLDERPASTE_BOTTOM",
                                   "ALL",
                                   "INNER"};

// A reference to check at the end: its kind, the name and the line.
struct reference {
  // The same letters as the field kinds, of which only those that name something else in the file
  // or beside it get here.
  char kind;
  std::string name;
  // Kept from reading, so that a fault found at the end still points to the record that made the
  // reference.
  int line;
};

// A NODE is held back whole, because its pin can only be looked up through the component's shape,
// and either may be defined further down.
struct node_ref {
  std::string comp, pin;
  int line;
};

struct checker {
  // In the order found: what resolve() adds comes after the faults of reading, so the line numbers
  // need not ascend.
  std::vector<std::string> faults;
  std::set<std::string> seen_sections;
  // Keyed by kind letter. Padstacks have the small 'p' so that a field of kind D finds pads alone,
  // while kind P looks in both sets.
  std::map<char, std::set<std::string>>
      defined;   // D pads, p padstacks, S shapes, E devices, T tracks, L layers, C components
  std::map<std::string, std::set<std::string>> shape_pins;
  // Component name to shape name, the middle step from a NODE to the pins in shape_pins.
  std::map<std::string, std::string> comp_shape;
  std::vector<reference> refs;
  std::vector<node_ref> nodes;
  std::string shape, comp;   // the record being read
  std::set<std::string> files;

  // Records the fault and lets the caller go on, so one run can report several faults of a text.
  void fault(int line, const std::string &text) {
    faults.push_back("line " + std::to_string(line) + ": " + text);
  }

  void define(char kind, const std::string &name, int line) {
    // insert() tells by its bool whether the name was new. A duplicate leaves the name defined, so
    // references to it still resolve.
    if (!defined[kind].insert(name).second) fault(line, "defined twice: " + name);
  }

  // Blank- or tab-separated fields; a field that starts with '"' runs to the
  // next '"' that no backslash escapes.
  bool tokens(const std::string &text, int line, std::vector<std::string> &out) {
    size_t i = 0;
    while (i < text.size()) {
      if (text[i] == ' ' || text[i] == '\t') {
        i++;
        continue;
      }
      std::string tok;
      if (text[i] == '"') {
        size_t j = i + 1;
        bool closed = false;
        for (; j < text.size(); j++) {
          // The character after a backslash is taken as it is, so "a\"b" yields a"b and the inner
          // quote does not end the field. A backslash at the very end of the line has nothing to
          // escape and leaves the string unclosed.
          if (text[j] == '\\' && j + 1 < text.size()) {
            tok += text[++j];
            continue;
          }
          if (text[j] == '"') {
            closed = true;
            break;
          }
          tok += text[j];
        }
        if (!closed) {
          fault(line, "a quoted string without its closing quote");
          return false;
        }
        // Without this, "a"b would silently become two fields and shift the count of all that
        // follow.
        if (j + 1 < text.size() && text[j + 1] != ' ' && text[j + 1] != '\t') {
          fault(line, "text right after a closing quote");
          return false;
        }
        i = j + 1;
      } else {
        // An unquoted field ends only at a blank or tab; a quote in its middle is plain text, so
        // a"b stays one field.
        size_t j = i;
        while (j < text.size() && text[j] != ' ' && text[j] != '\t') j++;
        tok = text.substr(i, j - i);
        i = j;
      }
      // An empty quoted string is pushed too, so "" keeps its place in the field count.
      out.push_back(tok);
    }
    return true;
  }

  // The whole text must be used up by strtod, so 1.5mm fails at the m. isfinite also turns away
  // inf, nan and values that overflow, such as 1e999.
  static bool number(const std::string &t) {
    if (t.empty()) return false;
    char *end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    return end && *end == '\0' && std::isfinite(v);
  }
  // Base 10 with an optional sign; 12.0 fails because strtol stops at the point.
  static bool integer(const std::string &t) {
    if (t.empty()) return false;
    char *end = nullptr;
    std::strtol(t.c_str(), &end, 10);
    return end && *end == '\0';
  }
  static bool upper_word(const std::string &t) {
    // The casts matter: isupper and isdigit are undefined for negative char values, which bytes
    // above 127 can give. The first character must be a letter, so A_1 passes and 1A does not.
    if (t.empty() || !std::isupper((unsigned char)t[0])) return false;
    for (char c : t)
      if (!std::isupper((unsigned char)c) && !std::isdigit((unsigned char)c) && c != '_') return false;
    return true;
  }

  // Judges a field by its text alone where that is possible. Kinds that name something are queued
  // in refs and pass for now, since the definition may come later in the file.
  bool field(char kind, const std::string &t, int line) {
    switch (kind) {
      case 's': return true;
      case 'n': return number(t);
      case 'i': return integer(t);
      case 'W': return upper_word(t);
      case 'M': return t == "0" || t == "MIRRORX" || t == "MIRRORY";
      case 'F': return t == "0" || t == "FLIP";
      // The plus sign is required here though integer() would do without it: +2 passes, 2 and a
      // lone + do not.
      case 'G': return t.size() > 1 && t[0] == '+' && integer(t.substr(1));
      case 'L':
      case 'P':
      case 'D':
      case 'S':
      case 'E':
      case 'T':
      case 'B': refs.push_back({kind, t, line}); return true;
      // A letter in the table that has no case here makes each field it describes a fault, so a
      // mistyped row shows at once.
      default: return false;
    }
  }

  // tok must hold at least the keyword; run() skips lines without tokens before it calls this.
  void record(const std::string &section, const std::vector<std::string> &tok, int line) {
    const keyword_row *row = nullptr;
    for (const auto &r : keyword_rows)
      if (section == r.section && tok[0] == r.keyword) row = &r;
    if (!row) {
      // The wording separates a keyword in the wrong case or form from a well-formed one that this
      // section does not have.
      fault(line, (upper_word(tok[0]) ? "no keyword of $" : "not an upper-case keyword of $") + section +
                      ": " + tok[0]);
      return;
    }
    bool optional = false, any = false;
    // Field 0 is the keyword, so f is also the field number shown in the messages.
    size_t f = 1;
    for (const char *k = row->fields; *k; k++) {
      // The marker uses up no field; it only changes what running out of fields means for the
      // letters behind it.
      if (*k == '+') {
        optional = true;
        continue;
      }
      // Ends the comparison and switches off the test for surplus fields, so POWERPIN passes with
      // whatever follows it.
      if (*k == '*') {
        any = true;
        break;
      }
      if (f >= tok.size()) {
        if (!optional) fault(line, tok[0] + ": too few fields");
        return;
      }
      // A field of the wrong kind does not stop the loop, so each bad field of a line is reported.
      if (!field(*k, tok[f], line))
        fault(line, tok[0] + ": field " + std::to_string(f) + " '" + tok[f] + "' is not of kind " + *k);
      f++;
    }
    // SIGNAL MY NET without quotes gives two fields where "s" allows one, hence the hint in the
    // message.
    if (!any && f < tok.size()) fault(line, tok[0] + ": too many fields (a blank outside quotes?)");
    // Also reached after a wrong or surplus field, so the record's name is still defined and
    // references to it do not fault as well.
    keep(section, tok, line);
  }

  // What the records define and name.
  void keep(const std::string &section, const std::vector<std::string> &tok, int line) {
    const std::string &k = tok[0];
    // Gives "" past the end, so the tests below need no check of the field count.
    auto at = [&](size_t i) -> std::string { return i < tok.size() ? tok[i] : ""; };
    if (section == "HEADER" && k == "UNITS") {
      static const char *const units[] = {"INCH", "THOU", "MM", "USER", "USERM", "USERMM"};
      bool known = false;
      for (const char *u : units) known = known || at(1) == u;
      if (!known) fault(line, "unknown UNITS " + at(1));
    }
    // Inserted directly and not through define(), so a layer may appear in both DEFINE and
    // LAYERSET, or repeatedly, without a fault.
    if (section == "LAYERS" && k == "DEFINE") defined['L'].insert(at(1));
    if (section == "LAYERS" && k == "LAYERSET") defined['L'].insert(at(1));
    // The section test is needed: a PAD line under PADSTACKS refers to a pad and must not define
    // one.
    if (section == "PADS" && k == "PAD") define('D', at(1), line);
    if (section == "PADSTACKS" && k == "PADSTACK") define('p', at(1), line);
    if (section == "SHAPES" && k == "SHAPE") {
      // Stays set for the PIN lines that follow, which do not name their shape themselves.
      shape = at(1);
      define('S', shape, line);
    }
    // The insert is last in the condition, so it runs for PIN lines only; it both stores the pin
    // and reveals a repeated one.
    if (section == "SHAPES" && k == "PIN" && !shape_pins[shape].insert(at(1)).second)
      fault(line, "pin " + at(1) + " twice in shape " + shape);
    if (section == "DEVICES" && k == "DEVICE") define('E', at(1), line);
    if (section == "COMPONENTS" && k == "COMPONENT") {
      comp = at(1);
      define('C', comp, line);
    }
    // Belongs to the latest COMPONENT line; a second SHAPE line for the same component replaces
    // the first.
    if (section == "COMPONENTS" && k == "SHAPE") comp_shape[comp] = at(1);
    if (section == "SIGNALS" && k == "NODE") nodes.push_back({at(1), at(2), line});
    if (section == "TRACKS" && k == "TRACK") define('T', at(1), line);
  }

  bool layer_known(const std::string &name) const {
    for (const char *w : layer_words)
      if (name == w) return true;
    for (const char *prefix : {"INNER", "POWER", "GROUND"}) {
      size_t n = std::strlen(prefix);
      // Something must follow the prefix and be an integer: INNER3 passes, POWER alone does not
      // and has to be defined under $LAYERS.
      if (name.size() > n && name.compare(0, n, prefix) == 0 && integer(name.substr(n))) return true;
    }
    auto it = defined.find('L');
    return it != defined.end() && it->second.count(name);
  }

  bool has(char kind, const std::string &name) const {
    // find() and not operator[], which would add an empty set and cannot be used in a const
    // method.
    auto it = defined.find(kind);
    return it != defined.end() && it->second.count(name);
  }

  // Must run after the last line is read, since sections may refer to names that are defined
  // further down.
  void resolve() {
    for (const auto &r : refs) {
      bool ok = false;
      switch (r.kind) {
        case 'L': ok = layer_known(r.name); break;
        case 'P': ok = has('D', r.name) || has('p', r.name); break;
        case 'B': ok = files.count(r.name) > 0; break;
        // For D, S, E and T the field letter is also the key in defined.
        default: ok = has(r.kind, r.name); break;
      }
      if (!ok) fault(r.line, std::string("unresolved reference (") + r.kind + "): " + r.name);
    }
    for (const auto &n : nodes) {
      if (!has('C', n.comp)) {
        fault(n.line, "NODE of no component: " + n.comp);
        // One fault is enough here; without the component there is no shape whose pins could be
        // searched.
        continue;
      }
      auto s = comp_shape.find(n.comp);
      // NODE U1 3 passes when U1 has a SHAPE line naming, say, SO8 and SO8 has a PIN 3. A shape
      // that is not defined yields an empty pin set, so it ends in a fault too.
      if (s == comp_shape.end() || !shape_pins[s->second].count(n.pin))
        fault(n.line, "NODE pin " + n.pin + " not in the shape of " + n.comp);
    }
  }

  void run(const std::string &text) {
    std::vector<std::string> lines;
    std::stringstream ss(text);
    for (std::string l; std::getline(ss, l);) {
      // Accepts LF and CR LF alike; that a file must use CR LF is tested in gencad_check_file().
      if (!l.empty() && l.back() == '\r') l.pop_back();
      lines.push_back(l);
    }
    // Empty means between sections, which is the only place where a new one may open.
    std::string section;
    bool first = true;
    int header_lines = 0;
    for (size_t i = 0; i < lines.size(); i++) {
      const std::string &l = lines[i];
      const int line = (int)i + 1;
      if (first) {
        if (l != "$HEADER") fault(line, "the file does not open with $HEADER");
        first = false;
      }
      if (!l.empty() && l[0] == '$') {
        std::string name = l.substr(1);
        // An end line counts as such only while a section is open; otherwise its name is tested as
        // a section and rejected.
        if (name.rfind("END", 0) == 0 && !section.empty()) {
          if (name.substr(3) != section) fault(line, "$" + name + " closes $" + section);
          // Closes even when the names differ, so one wrong end line does not make each later
          // section look nested.
          section.clear();
          continue;
        }
        if (!section.empty()) fault(line, "$" + name + " inside $" + section);
        bool known = false;
        for (const char *s : sections_1_4) known = known || name == s;
        if (!known) fault(line, "not a section of GenCAD 1.4: $" + name);
        if (!seen_sections.insert(name).second) fault(line, "section twice: $" + name);
        section = name;
        header_lines = 0;
        continue;
      }
      std::vector<std::string> tok;
      // Blank lines are allowed anywhere after the first line. When tokens() fails it has already
      // reported the line.
      if (!tokens(l, line, tok) || tok.empty()) continue;
      if (section.empty()) {
        fault(line, "a line outside every section");
        continue;
      }
      // The counter moves only inside HEADER, as && stops earlier elsewhere. The version is
      // compared as text, so 1.40 is refused.
      if (section == "HEADER" && header_lines++ == 0 &&
          !((tok[0] == "GENCAD" || tok[0] == "GENPANEL") && tok.size() == 2 && tok[1] == "1.4"))
        fault(line, "the header does not start with GENCAD 1.4 or GENPANEL 1.4");
      record(section, tok, line);
    }
    if (!section.empty()) fault((int)lines.size(), "$" + section + " is not closed");
    if (!seen_sections.count("HEADER")) fault(1, "no $HEADER");
    resolve();
  }
};

}   // namespace

std::vector<std::string> gencad_check(const std::string &text, const std::vector<std::string> &files) {
  // A new checker per call, so names defined in one text cannot satisfy references in another.
  checker c;
  c.files.insert(files.begin(), files.end());
  c.run(text);
  return c.faults;
}

std::vector<std::string> gencad_check_file(const std::string &path, const std::vector<std::string> &files) {
  // Binary mode keeps the CR bytes as they are on disk, which the test of line ends below depends
  // on.
  std::ifstream in(path, std::ios::binary);
  if (!in) return {"cannot read " + path};
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  std::vector<std::string> faults;
  for (size_t i = 0; i < text.size(); i++)
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
      faults.push_back("a line that does not end with CR LF");
      // The first bad line end is enough; a file written with bare LF would otherwise give one
      // fault per line.
      break;
    }
  auto more = gencad_check(text, files);
  faults.insert(faults.end(), more.begin(), more.end());
  return faults;
}

std::string gencad_faults_text(const std::vector<std::string> &faults) {
  std::string text;
  for (const auto &f : faults) text += f + "\n";
  return text;
}

}   // namespace tavtest
