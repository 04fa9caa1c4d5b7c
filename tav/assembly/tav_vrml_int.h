// Shared state and helpers of the VRML scene writer (module tav_vrml): the
// status codes, the output buffer with its number forms, the module state of
// one scene, the attribute records, and the operations that the scene frame
// (tav_vrml.cpp) and the components (tav_vrml_comps.cpp) call in each other.
// Private to those two files; the exports are declared in tav_vrml.h.
#pragma once
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "gen/gen.h"
#include "tav_writer.h"

struct mat_cont_struc;
struct mat_shape_struc;
struct atr_elem;
struct dml_eda_struc;
struct dml_eda_comp_struc;

namespace vrml {

enum {
  VRML_ERR_INTERNAL = 315001,   // failed check, output file not opened
  VRML_ERR_MEMORY = 315002,     // the attribute table cannot be allocated
  VRML_ERR_FILE = 315003,       // the include or attributes file cannot be opened
  VRML_ERR_INTEGER = 315006,    // attributes file: not a whole number
  VRML_ERR_LIMITS = 315007,     // attributes file: a number outside its column's limits
  VRML_ERR_OPTION = 315008      // attributes file: not an option of its column
};

#define VRML_CHECK(expr) GEN_CHECK(expr, vrml::VRML_ERR_INTERNAL)
// A failed check logged with the text given (the expression as the checks
// of this module name it).
#define VRML_FAIL(text) gen__log_internal(text, __FILE__, __LINE__, vrml::VRML_ERR_INTERNAL)

constexpr int VRML_DB_PER_INCH = 10160000;
constexpr int VRML_BOARD_COLOR = 328068;
constexpr int VRML_BOARD_THICKNESS = 635000;   // 0.0625 inch
constexpr double VRML_BREAK_TOL = 5.0;         // chords of broken arcs
constexpr int VRML_LINE_MAX = 1000;            // reads of the site files: 999 characters

// Materials: the option indexes of column 6 of the attribute records.
enum { VRML_MAT_NONE = 0, VRML_MAT_PLASTIC, VRML_MAT_SILVER, VRML_MAT_GOLD, VRML_MAT_METAL, VRML_NUM_MATS };

// ---- output ------------------------------------------------------------------
// Number forms of the scene, written without the locale: a length in
// database units as inches ("%.4f" of value / 1000 / 10160), a fixed number
// of decimals, an integer.
struct len {
  double db;
};
// The "%.4f" inches of a length into out (room for 48 bytes); its size.
size_t format_len(char *out, double db);
struct fix { double v; int decimals; };

// A text of the scene with its line ends as CR LF, made when compiling:
// "...\n"_crlf is the text with "\r\n" for each "\n".
template <size_t N> struct crlf_text {
  char s[2 * N] = {};
  size_t n = 0;
  consteval crlf_text(const char (&in)[N]) {
    for (size_t i = 0; i + 1 < N; i++) {
      if (in[i] == '\n') s[n++] = '\r';
      s[n++] = in[i];
    }
  }
};
template <crlf_text T> constexpr std::string_view operator""_crlf() { return std::string_view(T.s, T.n); }

// The scene's bytes, gathered and handed to the output stream in large
// blocks. Every line end put is CR LF already (texts "..."_crlf), so the
// stream passes the blocks on as they are. out(a, b, ...) makes room once for
// the most all its pieces can take and then puts them one after another.
struct sink {
  FILE *fp = nullptr;
  int status = 0;
  static constexpr size_t kBlock = 1 << 20;

  template <typename T> void put(const T &v) { out(v); }
  // The text put(v) writes: for a constant every component repeats, formed once.
  static std::string text_of(fix v) {
    char b[64];
    return std::string(b, put_at(b, v));
  }
  template <typename... A> void out(const A &...a) {
    char *p = room((most(a) + ...));
    ((p = put_at(p, a)), ...);
    n_ = static_cast<size_t>(p - bytes_.data());
    if (n_ >= kBlock) flush();
  }
  // What is gathered and not yet written.
  std::string_view text() const { return std::string_view(bytes_.data(), n_); }
  void clear() { n_ = 0; }
  // Writes what is gathered; the first failure is kept in status.
  int flush();

 private:
  std::string bytes_;   // gathered bytes: the first n_ are in use
  size_t n_ = 0;
  // Room for k more bytes at the end of what is gathered.
  char *room(size_t k) {
    if (n_ + k > bytes_.size()) grow(k);
    return bytes_.data() + n_;
  }
  void grow(size_t k);
  // The most bytes each piece puts, and the piece put at p: the end of it.
  static size_t most(std::string_view s) { return s.size(); }
  static size_t most(char) { return 1; }
  static size_t most(int) { return 24; }
  static size_t most(long long) { return 24; }
  static size_t most(len) { return 48; }
  static size_t most(fix) { return 64; }
  static char *put_at(char *p, std::string_view s) { return gen__str_put(p, s.data(), s.size()); }
  static char *put_at(char *p, char c) { return *p = c, p + 1; }
  static char *put_at(char *p, int v) { return std::to_chars(p, p + 24, v).ptr; }
  static char *put_at(char *p, long long v) { return std::to_chars(p, p + 24, v).ptr; }
  static char *put_at(char *p, len v) { return p + format_len(p, v.db); }
  static char *put_at(char *p, fix v) {
    auto r = std::to_chars(p, p + 64, v.v, std::chars_format::fixed, v.decimals);
    return r.ec == std::errc() ? r.ptr : p;
  }
};

// One record of the attributes file: seven integer columns (see
// vrml_parse_attrs_line for their kinds and limits).
enum {
  VRML_COL_PINS = 0,        // PINS_NONE, PINS_CUSTOM
  VRML_COL_UNUSED = 1,      // 0 .. 100, read and checked only
  VRML_COL_PIN_TYPE = 2,    // PINTYPE_PIH, PINTYPE_GULLWING, PINTYPE_J
  VRML_COL_PIN_COLOR = 3,   // 0 .. 999999
  VRML_COL_SHRINK = 4,      // 0 .. 99 percent
  VRML_COL_COLOR = 5,       // 0 .. 999999
  VRML_COL_MATERIAL = 6,    // MATERIAL_*
  VRML_NUM_COLS = 7
};
struct vrml_attr_rec {
  int col[VRML_NUM_COLS];
};

// State of one scene (module level: one scene at a time).
struct vrml_state_struc {
  int stpid = 0;
  int jobid = 0;
  int thickness = 0;                    // board thickness, database units
  int stop = 0;                         // stop flag of the progress calls
  sink out;
  vrml_attr_rec *attrs = nullptr;       // comp_vrml_attrs: one per type, then the default
  int num_types = 0;                    // component types (options of the type attribute)
};
extern vrml_state_struc state;
// The writer frame of the running scene (a stop gives 0).
extern tav_writer_struc vrml_frame;

// Logs a line under "INTERNAL" into the log file only: the user error
// raised beside it is what the user reads.
void vrml_log_quiet(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// ---- scene frame and solids (tav_vrml.cpp) -----------------------------------------------
int vrml_write_material(int color, int material);
int vrml_write_extrusion(const mat_cont_struc *poly, int z, int h);
int vrml_write_faces(const mat_cont_struc *poly, int z);
int vrml_write_cube(long long x, long long y, long long z, long long dx, long long dy, long long dz);
int vrml_write_cylinder(int x, int y, int z, int radius, int height);
// Progress units of a scene's frame for a side choice.
int vrml_progress_units(int side);

// ---- components and the attributes file (tav_vrml_comps.cpp) ---------------------------
int vrml_write_components(int side, int pins, int label_mode, int active_only);
int vrml_read_attrs(const char *path, const atr_elem *type_def);
int vrml_parse_attrs_line(char *line, const atr_elem *type_def);
void vrml_free_attrs(void);
// The DEF name of a component: cut to 64 characters, every character that
// is not an ASCII letter or digit made '_'.
std::string vrml_def_name(const char *name);
int vrml_write_text(const char *text, int color, int size, int x, int y, int z, double angle);
int vrml_write_glyphs(const char *text, int size);

} // namespace vrml
