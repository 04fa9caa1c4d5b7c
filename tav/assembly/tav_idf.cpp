// IDF writer, driver: the export, the state of one step's file pair, units,
// version test, names, the section frame, loops and full circles, HEADER,
// the outline with its cut-outs, the DRC sections, NOTES and the child steps
// of a panel. The sections of the EDA data are in tav_idf_eda.cpp.
#include "assembly/tav_idf.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "assembly/tav_idf_int.h"
#include "halvern/halvern.h"
#include "mat/mat.h"
#include "tav_writer.h"
#include "vek/vek.h"

namespace idf {

// These settings outlive a single step: version and component modes are set again from the record
// for each step, units_system through idf_units. The header of a board file may still change
// units_system.
params_state_struc params_state;
// Holds one step at a time. idf_write_step replaces it as a whole, so whatever is needed after a
// child step has been written must be copied out first.
state_struc state;

// units_system is the one setting that can carry over from an earlier export, because idf_units
// leaves it alone when the configured word matches no row.
void idf_reset_kept_params_for_tests() { params_state.units_system = IDF_UNITS_THOU; }

// One frame serves both files of every step. Its stop flag is polled after each layer read and
// after the board file, and ends the export with IDF_ERR_STOP.
static tav_writer_struc idf_frame = {"tav_idf", IDF_ERR_INTERNAL, IDF_ERR_STOP, nullptr, 0, 0, {}};

// Step ids whose files are being written, outermost first: a child step
// already on this path contains itself.
static std::vector<int> idf_path;

static const char *const idf_title = GEN_MSG("tav_idf", 134, "IDF output");
constexpr double IDF_PI = 3.141592653589793;

// ---- output ------------------------------------------------------------------------------
constexpr size_t IDF_FLUSH_AT = 1 << 16;

// Text as the output streams take it: a '\n' without its '\r' gets one.
static void idf_append(std::string &out, const char *text, size_t n) {
  while (n > 0) {
    const char *nl = static_cast<const char *>(std::memchr(text, '\n', n));
    size_t run = nl ? (size_t)(nl - text) : n;
    out.append(text, run);
    if (!nl) break;
    // The test looks at the end of out, after the run has gone in, so "a\r\n" stays as it is and
    // "a\n" becomes "a\r\n".
    if (out.empty() || out.back() != '\r') out += '\r';
    out += '\n';
    text += run + 1;
    n -= run + 1;
  }
}

// printf's text of fmt: the shared formatter on the stack, vasprintf for a
// conversion it does not take or a line longer than the buffer.
void idf_put(const char *fmt, ...) {
  std::string &out = state.out;
  char line[1024];
  va_list ap, again;
  va_start(ap, fmt);
  // The first formatter uses up ap, so the vasprintf retry needs its own copy, taken before that
  // call.
  va_copy(again, ap);
  int n = gen__str_vformat(line, sizeof line, fmt, ap);
  va_end(ap);
  if (n >= 0) {
    idf_append(out, line, (size_t)n);
  } else {
    char *text = nullptr;
    n = vasprintf(&text, fmt, again);
    if (n > 0) idf_append(out, text, (size_t)n);
    std::free(text);
  }
  va_end(again);
  // The limit is tested after the whole text is in, so the buffer may pass 65536 bytes by one
  // piece before it is written.
  if (out.size() >= IDF_FLUSH_AT) idf_flush();
}

// Results rotate through eight static buffers, so a returned pointer holds its text only until the
// eighth call after it. One record can therefore use up to eight results at once, and none may be
// kept for later.
const char *idf_g(double value, int digits) {
  static char buffers[8][32];
  static int next = 0;
  char *b = buffers[next];
  next = (next + 1) % 8;
  gen__str_put_g(value, digits, b);
  return b;
}

// The sign of a width works as in printf: positive puts the blanks before the text, negative after
// it, and a longer text is written in full. Widths 6 and -5 with "12" and "ab" give four blanks,
// "12", the separating blank, "ab" and three blanks. The bytes bypass idf_append, so a field
// should hold no line end of its own.
void idf_put_fields(const idf_field *begin, const idf_field *end) {
  // The line's length first (each field at least its width, the blanks, CR
  // LF), then its bytes on the stack (a longer line in a string) and into the
  // output in one piece.
  size_t lens[16], length = (size_t)(end - begin) + 2;
  for (const idf_field *f = begin; f != end; f++) {
    const size_t k = std::strlen(f->text);
    if (f - begin < 16) lens[f - begin] = k;
    length += std::max(k, (size_t)std::abs(f->width));
  }
  char stack[512];
  std::string heap;
  if (length > sizeof stack) heap.resize(length);
  char *const line = length > sizeof stack ? heap.data() : stack;
  char *p = line;
  for (const idf_field *f = begin; f != end; f++) {
    if (f != begin) *p++ = ' ';
    const size_t len = f - begin < 16 ? lens[f - begin] : std::strlen(f->text);
    const size_t width = (size_t)std::abs(f->width), fill = width > len ? width - len : 0;
    if (f->width > 0) p = static_cast<char *>(std::memset(p, ' ', fill)) + fill;
    p = static_cast<char *>(std::memcpy(p, f->text, len)) + len;
    if (f->width < 0) p = static_cast<char *>(std::memset(p, ' ', fill)) + fill;
  }
  *p++ = '\r';
  *p++ = '\n';
  state.out.append(line, (size_t)(p - line));
  if (state.out.size() >= IDF_FLUSH_AT) idf_flush();
}

// A failed write shows when the stream is closed (the frame then removes the file).
int idf_flush() {
  // The buffer is emptied whatever happens, with no stream open as well as after a failed write,
  // so a second call cannot repeat the text. The status reaches the callers that finish a file;
  // idf_put and idf_put_fields do not pass it on.
  int status = 0;
  if (state.fp && !state.out.empty()) status = tav__serv_write_block(state.fp, state.out.data(), state.out.size(), 1);
  state.out.clear();
  return status;
}

// ---- keywords, version, units ----------------------------------------------------------
static const char *const idf_keywords[] = {"MCAD",     "ECAD",   "UNOWNED", "FIXED", "UNPLACED",
                                           "PLACED",   "BOARD",  "LIBRARY", "PANEL"};

// A code outside the table gives an empty text rather than an error; idf_section_frame depends on
// that to detect a bad owner code.
const char *idf_keyword(int code) {
  if (code < 0 || code >= (int)(sizeof idf_keywords / sizeof idf_keywords[0])) return "";
  return idf_keywords[code];
}

// A text comparison, as the version's callers expect it: "10.0" is below "2.0".
bool idf_version_at_least(const char *text) { return std::strcmp(text, params_state.version.c_str()) <= 0; }

struct idf_units_row {
  const char *keyword;
  double scale;            // database units per output unit
};
// The header indexes this table with params_state.units_system, so the rows must stay in the order
// of the IDF_UNITS_ values. The TNM row is a hundredth of a micron.
static const idf_units_row idf_units_table[] = {
    {"MM", TAV_DB_PER_MM},
    {"TNM", TAV_DB_PER_MICRON / 100.0},
    {"THOU", TAV_DB_PER_MIL},
};

// Words of "get_def_units" and the units system each sets.
struct idf_unit_word {
  const char *word;
  int system;
};
static const idf_unit_word idf_unit_words[] = {
    {"INCH", IDF_UNITS_THOU}, {"THOU", IDF_UNITS_THOU}, {"MIL", IDF_UNITS_THOU}, {"CM", IDF_UNITS_MM},
    {"MM", IDF_UNITS_MM},     {"MICRO", IDF_UNITS_TNM}, {"TNM", IDF_UNITS_TNM},
};

// Only the default setting consults the configuration; with no entry there it falls back to THOU.
// The explicit settings are tested as ranges, so they depend on the order of the TAV_OUT_UNITS_
// values. This must run before idf_write_header, which turns units_system into the keyword and the
// scale.
int idf_units(int units) {
  if (units == TAV_OUT_UNITS_DEFAULT) {
    char value[256] = "";
    int found = 0;
    gen__cfg_get("get_def_units", value, sizeof value, &found);
    const char *text = found ? value : "THOU";
    // A word that is not in the table changes nothing, so the units system from before stays in
    // force.
    for (const auto &w : idf_unit_words)
      if (gen__str_cmp_nc(text, w.word) == 0) params_state.units_system = w.system;
    return 0;
  }
  if (units >= TAV_OUT_UNITS_INCH && units <= TAV_OUT_UNITS_MIL100) params_state.units_system = IDF_UNITS_THOU;
  else if (units >= TAV_OUT_UNITS_CM && units <= TAV_OUT_UNITS_MM100) params_state.units_system = IDF_UNITS_MM;
  else if (units == TAV_OUT_UNITS_MICRO || units == TAV_OUT_UNITS_TNM) params_state.units_system = IDF_UNITS_TNM;
  else return gen__log_internal("units & 0", __FILE__, __LINE__, IDF_ERR_INTERNAL);
  return 0;
}

// The result is a whole number of database units: 0.062 inches is 62 mils, multiplied by
// TAV_DB_PER_MIL and rounded. Callers pass it on to idf_len for the output units.
int idf_inch_to_db(float inches) { return (int)tav_units_round((double)inches * 1000.0 * TAV_DB_PER_MIL); }

// ---- names and the section frame ---------------------------------------------------------
std::string idf_quote_name(const char *text, const char *suffix) {
  // A null suffix and an empty one choose different treatments: null keeps the characters and has
  // the library add the quotes, while any suffix, "" included, replaces the characters an IDF name
  // should not hold.
  if (!text) text = "";
  if (!suffix) {
    // Twice the length leaves room for every character to be doubled, and 3 more bytes hold the
    // two quotes and the terminator: "abc" gets 9 bytes.
    size_t size = 2 * std::strlen(text) + 3;
    std::string quoted(size, '\0');
    if (gen__str_add_quotes(text, quoted.data(), size) != 0) return "\"\"";
    quoted.resize(std::strlen(quoted.c_str()));
    return quoted;
  }
  // A double quote of the name itself becomes '_' as well: IDF readers end
  // the name at it. Only the quotes put around a name with a blank stay.
  std::string name = std::string(text) + suffix;
  // Letters, digits and '-' stay, so the "-" that the header puts between job and step survives:
  // job "amp.1" and step "pcb" become amp_1-pcb.
  for (char &c : name)
    if (!gen__str_isalnum((unsigned char)c) && c != '-') c = '_';
  // The blank is looked for in the original text, because in name it is already '_': "my board"
  // comes out as "my_board" with quotes around it. A blank in the suffix alone brings no quotes.
  if (std::strchr(text, ' ')) name = "\"" + name + "\"";
  return name;
}

// A keyword opens a section and null closes the one opened last, whose name is kept in
// state.section. There is room for one name only, so sections cannot be nested, and each must be
// closed before the next is opened.
int idf_section_frame(const char *keyword, int owner) {
  if (!keyword) {
    idf_put(".END_%s\n", state.section.c_str());
    return 0;
  }
  const char *owner_text = "";
  // Owners are written from version 3.0 on. For older versions the owner argument is ignored, so
  // callers can pass it without testing the version.
  if (owner != IDF_NO_OWNER && idf_version_at_least("3.0")) {
    owner_text = idf_keyword(owner);
    if (!*owner_text) return gen__log_internal("owner keyword not empty", __FILE__, __LINE__, IDF_ERR_INTERNAL);
  }
  state.section = keyword;
  std::string line = std::string(keyword) + " " + owner_text;
  // Removes the blank left behind the keyword when there is no owner. The call gets only the
  // characters and cannot change the string's size, so the line is printed through c_str() up to
  // its terminator.
  gen__str_trim(line.data());
  idf_put(".%s\n", line.c_str());
  return 0;
}

// ---- loops ---------------------------------------------------------------------------------
void idf_write_loop_point(int label, double x, double y, double angle) {
  // The angle belongs to the edge that ends at this point: 0 for the first point and for straight
  // edges, the signed sweep for arcs, 360 for a full circle.
  idf_put("%d %16.10g %16.10g %6g\n", label, idf_len(x), idf_len(y), angle);
}

// The sweep of an arc edge in degrees, counter-clockwise positive.
static int idf_edge_sweep(const mat_cont_struc &edge, double *degrees) {
  mat_shape_struc shape{};
  GEN_TRY(mat__cont_edge2shape(&edge, &shape));
  double sweep = 0;
  // The library gives the sweep in radians; a quarter turn of pi / 2 leaves here as 90.
  GEN_TRY(mat__trans_curve_representation(0, &shape, nullptr, nullptr, &sweep));
  *degrees = sweep * 180.0 / IDF_PI;
  return 0;
}

// Label 0 (the outline) runs counter-clockwise, the others (cut-outs)
// clockwise: a polygon that turns the other way is written backwards.
int idf_write_loop(const mat_cont_struc *poly, int label) {
  int n = 0;
  GEN_TRY(mat__poly_get_nedges(poly, &n));
  // A polygon without edges writes nothing and is no error; the code below may then rely on
  // edges[0] and edges.back().
  if (n <= 0) return 0;
  // The edges are copied and checked before the first point is written, so an unknown edge type
  // leaves no half loop in the output, and the loop can be walked from either end.
  std::vector<mat_cont_struc> edges((size_t)n);
  for (int i = 0; i < n; i++) {
    GEN_TRY(mat__poly_get_edge(poly, i, &edges[(size_t)i]));
    unsigned type = edges[(size_t)i].flags.type;
    if (type != MAT_REC_SEG && type != MAT_REC_CURVE)
      return gen__log_internal("(((mat_cont_struc *) (&edge))->flags.type) & 0", __FILE__, __LINE__, IDF_ERR_GEOM);
  }
  const mat_cont_struc &first = edges[0];
  // A curve that ends where it starts is a full circle. It closes the loop by itself, so a further
  // edge in the same polygon is an error.
  if (first.flags.type == MAT_REC_CURVE && first.xe == first.xs && first.ye == first.ys) {
    if (n != 1) return gen__log_internal("ne == -1", __FILE__, __LINE__, IDF_ERR_GEOM);
    if (idf_version_at_least("3.0")) {
      // The 3.0 form of a circle is its centre followed by a point on it with an angle of 360;
      // both points carry the loop's label.
      idf_write_loop_point(label, first.xc, first.yc, 0);
      idf_write_loop_point(label, first.xs, first.ys, 360);
    } else {
      double a = label == 0 ? 180 : -180;
      idf_write_loop_point(label, first.xs, first.ys, 0);
      // Before 3.0 a circle is two half turns through the opposite point, which is twice the
      // centre minus the start: centre (5, 5) and start (7, 5) give (3, 5). The sign of the half
      // turns carries the direction, positive for the outline and negative for cut-outs.
      idf_write_loop_point(label, 2.0 * first.xc - first.xs, 2.0 * first.yc - first.ys, a);
      idf_write_loop_point(label, first.xs, first.ys, a);
    }
    return 0;
  }
  double area = 0;   // positive: clockwise
  GEN_TRY(mat__cont_area(poly, &area));
  // The wanted direction depends on the label, so the same clockwise polygon is turned round as
  // label 0 and kept as label 1. An area of exactly 0 is written in its stored order.
  bool reverse = label == 0 ? area > 0 : area < 0;
  if (!reverse) {
    idf_write_loop_point(label, first.xs, first.ys, 0);
    for (const auto &e : edges) {
      double angle = 0;
      if (e.flags.type == MAT_REC_CURVE) GEN_TRY(idf_edge_sweep(e, &angle));
      idf_write_loop_point(label, e.xe, e.ye, angle);
    }
    return 0;
  }
  // Backwards, the loop begins at the last edge's end and each edge contributes its start point.
  // Edges A-B, B-C, C-D, D-A then give A, D, C, B, A, still closed.
  idf_write_loop_point(label, edges.back().xe, edges.back().ye, 0);
  for (int i = n - 1; i >= 0; i--) {
    const mat_cont_struc &e = edges[(size_t)i];
    double angle = 0;
    if (e.flags.type == MAT_REC_CURVE) GEN_TRY(idf_edge_sweep(e, &angle));
    // An arc walked from its end turns the other way, so its sweep changes sign. Zero is kept
    // apart because negating it would give a negative zero, which %g prints as "-0".
    idf_write_loop_point(label, e.xs, e.ys, angle == 0 ? 0 : -angle);
  }
  return 0;
}

// The polygon order of the geometry library, freed on every return.
struct idf_poly_order {
  int *order = nullptr;
  int count = 0;
  ~idf_poly_order() { gen__mem_free(order, 1, __FILE__, __LINE__); }
};

// The position in the sorted order becomes the label, so the first polygon is written as an
// outline and the rest as cut-outs. With first_only the rest are skipped and counted: 3 polygons
// write one loop, add 1 to island_outlines and 2 to island_loops, and idf_write_files reports the
// totals at its end.
int idf_write_contour(const mat_cont_struc *cont, bool first_only) {
  idf_poly_order sorted;
  GEN_TRY(mat__cont_get_sorted_poly(cont, &sorted.order, &sorted.count));
  int written = first_only ? std::min(sorted.count, 1) : sorted.count;
  for (int i = 0; i < written; i++) {
    const mat_cont_struc *poly = nullptr;
    GEN_TRY(mat__cont_get_poly(cont, sorted.order[i], &poly));
    GEN_TRY(idf_write_loop(poly, i));
  }
  if (sorted.count > written) {
    state.island_outlines++;
    state.island_loops += sorted.count - written;
  }
  return 0;
}

// ---- HEADER ------------------------------------------------------------------------------
static int idf_write_header(int file_type) {
  GEN_TRY(idf_section_frame("HEADER", IDF_NO_OWNER));
  char major[32] = "", minor[32] = "";
  GEN_TRY(vek__ver_get_version(major, minor, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  std::string source = std::string("Tamix ") + vek__ver_get_title(2) + " " + major + "." + minor +
                       vek__ver_get_patch_id();
  char date[64] = "";
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(date, sizeof date, "%Y/%m/%d.%H:%M:%S", &local);
  idf_put("%s_FILE %s %s %s %d\n", idf_keyword(file_type), params_state.version.c_str(),
               idf_quote_name(source.c_str(), nullptr).c_str(), date, 1);
  // A library header has no name and units line. The library file goes on with the units keyword
  // and scale that the board file's header left in state, which is why the board file has to be
  // written first.
  if (file_type != IDF_KW_LIBRARY) {
    // Version 3.0 files do not use TNM, so the setting itself is changed to MM. A configured
    // "MICRO" thus gives TNM in a 2.0 file and MM in a 3.0 file.
    if (idf_version_at_least("3.0") && params_state.units_system == IDF_UNITS_TNM)
      params_state.units_system = IDF_UNITS_MM;
    int u = params_state.units_system;
    if (u < 0 || u >= (int)(sizeof idf_units_table / sizeof idf_units_table[0]))
      return gen__log_internal("params_state.units_system & 0", __FILE__, __LINE__, IDF_ERR_INTERNAL);
    state.units_keyword = idf_units_table[u].keyword;
    state.scale = idf_units_table[u].scale;
    std::string name = std::string(state.job_name) + "-" + state.step_name;
    idf_put("%-16s %6s\n", idf_quote_name(name.c_str(), "").c_str(), state.units_keyword);
  }
  return idf_section_frame(nullptr, IDF_NO_OWNER);
}

// ---- layer attributes ----------------------------------------------------------------------
int idf_feature_attr(int lyr, int f, const char *name, idf_fattr_struc *attr) {
  *attr = idf_fattr_struc{};
  int num = -1;
  GEN_TRY(dml__atr_num(lyr, name, 0x40000000, &num));
  dml_fatr_list_struc list{};
  GEN_TRY(dml__fatr_get_f(lyr, num, f, &list));
  // Without a value, attr stays in its reset state, and callers recognise a missing attribute by
  // an index below 0. When there are several values, the first one counts.
  if (list.num <= 0) return 0;
  attr->index = num;
  attr->value = list.list[0];
  return 0;
}

int idf_drc_etch_bits(const char *text, const char **keyword) {
  static const char *const etch_keywords[] = {"", "TOP", "BOTTOM", "BOTH", "INNER", "Top", "Bottom", "ALL"};
  int l = (int)std::strlen(text) - 1;
  // An empty text has no first or last character to look at, so it is refused. A null text from
  // the attribute reaches here as "" and ends the same way.
  if (!(l >= 0)) return gen__log_internal("l >= 0", __FILE__, __LINE__, IDF_ERR_INTERNAL);
  // The first character stands for the top layer, the last for the bottom, and those between for
  // the inner ones; the bits 1, 2 and 4 add up to the index in etch_keywords. "1001" gives 3,
  // BOTH; "0100" gives 4, INNER; "1100" gives 5, Top; "1111" gives 7, ALL. A single "1" is both
  // first and last and gives BOTH.
  int bits = (text[0] == '1' ? 1 : 0) + (text[l] == '1' ? 2 : 0);
  for (int i = 1; i < l; i++)
    if (text[i] == '1') bits |= 4;
  *keyword = etch_keywords[bits];
  return 0;
}

// Type 0 asks for the assembly sides and type 1 for the etch layers. The keyword is preset to the
// widest choice, BOTH or ALL, and a feature without the attribute keeps it.
int idf_drc_layers_keyword(int lyr, int f, int atr_type, const char **keyword) {
  idf_fattr_struc attr;
  if (atr_type == 0) {
    *keyword = "BOTH";
    GEN_TRY(idf_feature_attr(lyr, f, ".drc_assembly_lyrs", &attr));
    if (attr.index < 0) return 0;
    static const char *const sides[] = {"TOP", "BOTTOM", "BOTH"};
    if (attr.value.ival < 0 || attr.value.ival > 2)
      return gen__log_internal("val.atr_num & 0", __FILE__, __LINE__, IDF_ERR_INTERNAL);
    *keyword = sides[attr.value.ival];
    return 0;
  }
  if (atr_type != 1) return gen__log_internal("atr_type & 0", __FILE__, __LINE__, IDF_ERR_INTERNAL);
  *keyword = "ALL";
  // The attribute for all layers takes precedence: once it is present, the layer bits are not read
  // at all.
  GEN_TRY(idf_feature_attr(lyr, f, ".drc_etch_lyrs_all", &attr));
  if (attr.index >= 0) return 0;
  GEN_TRY(idf_feature_attr(lyr, f, ".drc_etch_lyrs_bit", &attr));
  if (attr.index < 0) return 0;
  const char *text = nullptr;
  GEN_TRY(dml__fatr_ind2txt(lyr, attr.value.ival, &text));
  return idf_drc_etch_bits(text ? text : "", keyword);
}

// ---- outline, cut-outs and DRC sections ------------------------------------------------------
struct idf_drc_row {
  const char *keyword;
  const char *layer_attr;
  const char *cfg_key;
  const char *feature_attr;
};
// The position of a row is the section number on which idf_write_drc_record switches, so a row
// added or moved here needs its case changed there. PLACE_KEEPOUT appears twice: row 5 writes
// heights of 0, row 6 the heights of the feature. Rows with an empty feature_attr are skipped.
static const idf_drc_row idf_drc_sections[] = {
    {"OTHER_OUTLINE", "", "", ""},
    {"ROUTE_OUTLINE", ".drc_route_keepin_lyr", "drc_route_keepin", ".drc_route_keepin"},
    {"PLACE_OUTLINE", ".drc_comp_keepin_lyr", "drc_comp_keepin", ".drc_comp_keepin"},
    {"ROUTE_KEEPOUT", ".drc_route_keepout_lyr", "drc_route_keepout", ".drc_route_keepout"},
    {"VIA_KEEPOUT", ".drc_via_keepout_lyr", "drc_via_keepout", ".drc_via_keepout"},
    {"PLACE_KEEPOUT", ".drc_comp_keepout_lyr", "drc_comp_keepout", ".drc_comp_keepout"},
    {"PLACE_KEEPOUT", ".drc_comp_height_lyr", "drc_comp_height", ".drc_comp_height"},
    {"PLACE_REGION", "", "", ""},
};
constexpr int idf_num_drc_sections = (int)(sizeof idf_drc_sections / sizeof idf_drc_sections[0]);

// A feature copy, freed on every return.
struct idf_feature {
  dml_feat_struc f{};
  ~idf_feature() { dml__f_free(&f, 1); }
  // The previous copy is released before the next one is fetched, so nothing taken from f may be
  // used after another call. Any result other than 1 ends the walk.
  bool next(int lyr, int *cursor) {
    dml__f_free(&f, 1);
    return dml__f_find_next_fn(lyr, 0, cursor, 0, &f, __FILE__, __LINE__) == 1;
  }
};
struct idf_contour {
  mat_cont_struc *cont = nullptr;
  ~idf_contour() { mat__cont_free(cont); }
};

// A missing attribute counts as a height of 0. A value is in inches and goes through whole
// database units to the output units.
static int idf_height_len(int lyr, int f, const char *name, double *len) {
  idf_fattr_struc attr;
  GEN_TRY(idf_feature_attr(lyr, f, name, &attr));
  *len = attr.index < 0 ? 0 : idf_len(idf_inch_to_db(attr.value.fval));
  return 0;
}

// IDF 2.0 knows the routing layers TOP, BOTTOM and BOTH only (its readers
// refuse the 3.0 words): every layer is both outer layers there, and the
// outer layer with the inner ones is that outer layer.
static const char *idf_v2_routing_layers(const char *keyword) {
  static const char *const words[][2] = {{"ALL", "BOTH"}, {"Top", "TOP"}, {"Bottom", "BOTTOM"}};
  for (const auto &w : words)
    if (std::strcmp(keyword, w[0]) == 0) return w[1];
  return keyword;
}

static int idf_write_drc_record(int section_num, int lyr, int f) {
  bool v3 = idf_version_at_least("3.0");
  const char *side = nullptr;
  double max_h = 0, min_h = 0;
  switch (section_num) {
  case 1:
  case 3:
    // Before 3.0 this section has no record line; the caller goes straight on to the loops. Case 2
    // does the same.
    if (section_num == 1 && !v3) return 0;
    GEN_TRY(idf_drc_layers_keyword(lyr, f, 1, &side));
    if (!v3) side = idf_v2_routing_layers(side);
    idf_put("%s\n", side);
    return 0;
  case 2:
    if (!v3) return 0;
    GEN_TRY(idf_drc_layers_keyword(lyr, f, 0, &side));
    GEN_TRY(idf_height_len(lyr, f, ".drc_max_height", &max_h));
    idf_put("%s %g\n", side, max_h);
    return 0;
  case 4: return 0;
  case 5:
    GEN_TRY(idf_drc_layers_keyword(lyr, f, 0, &side));
    // Version 3.0 has one height per record, older versions a maximum and a minimum, so the zeros
    // are written once or twice.
    if (v3) idf_put("%s %g\n", side, 0.0);
    else idf_put("%s %g %g\n", side, 0.0, 0.0);
    return 0;
  case 6:
    GEN_TRY(idf_drc_layers_keyword(lyr, f, 0, &side));
    GEN_TRY(idf_height_len(lyr, f, ".drc_max_height", &max_h));
    GEN_TRY(idf_height_len(lyr, f, ".drc_min_height", &min_h));
    if (v3) {
      // The 3.0 record has no place for a minimum height, so it is dropped with a warning. A
      // maximum of 5 and a minimum of 1 on TOP give "TOP 5" in 3.0 and "TOP 5 1" before it.
      if (min_h > 0)
        tav_writer_log("WARNING", GEN_MSG("tav_idf", 880, "IDF 3.0 does not support MIN_HEIGHT for %s section (#%d)"),
                       idf_drc_sections[section_num].keyword, f);
      idf_put("%s %g\n", side, max_h);
    } else {
      idf_put("%s %g %g\n", side, max_h, min_h);
    }
    return 0;
  default: return gen__log_internal("section_num & 0", __FILE__, __LINE__, IDF_ERR_INTERNAL);
  }
}

static int idf_write_drc_sections(int section_num) {
  const idf_drc_row &row = idf_drc_sections[section_num];
  if (!*row.feature_attr) return 0;
  std::string layer;
  dml_atr_val_struc val{};
  // The job's attribute names the layer first; the configuration is asked only when that leaves
  // the name empty. The text is copied before dml__atr_val_free releases the value.
  GEN_TRY(dml__etr_name2val(state.jobid, row.layer_attr, &val));
  if (val.text) layer = val.text;
  dml__atr_val_free(state.jobid, &val);
  if (layer.empty()) {
    char value[1024] = "";
    int found = 0;
    gen__cfg_get(row.cfg_key, value, sizeof value, &found);
    if (found) layer = value;
  }
  if (layer.size() > DML_NAME_LEN) {
    gen__log_internal("((p)?(int)strlen(p):0) <= (sizeof(drc_layer)-1)", __FILE__, __LINE__, IDF_ERR_INTERNAL);
    layer.resize(DML_NAME_LEN);
  }
  // With no layer named anywhere the section is left out silently, while a named layer that the
  // step does not have brings a warning. Neither stops the export.
  if (layer.empty()) return 0;
  int exists = 0, lyr = -1;
  GEN_TRY(dml__data_exists(DML_ENT_TYPE_LYR, layer.c_str(), state.stpid, 0, &exists, &lyr));
  if (!exists) {
    tav_writer_log("WARNING", GEN_MSG("tav_idf", 675, "DRC layer %s for %s section does not exists"), layer.c_str(),
                   row.keyword);
    return 0;
  }
  GEN_TRY(dml__f_read(lyr, 1));
  int num = -1;
  GEN_TRY(dml__atr_num(state.stpid, row.feature_attr, 0x40000000, &num));
  idf_feature feat;
  int cursor = 0;
  while (feat.next(lyr, &cursor)) {
    if (feat.f.flags.type != DML_F_TYPE_SURFACE) continue;
    dml_fatr_list_struc list{};
    GEN_TRY(dml__fatr_get_f(lyr, num, feat.f.ind, &list));
    // Only surfaces that carry the row's attribute count, and each gets a complete section of its
    // own, from opening line to .END_.
    if (list.num <= 0) continue;
    GEN_TRY(idf_section_frame(row.keyword, IDF_KW_UNOWNED));
    GEN_TRY(idf_write_drc_record(section_num, lyr, feat.f.ind));
    idf_contour outline;
    GEN_TRY(dml__fglobal_contourize_one(lyr, &feat.f, &outline.cont));
    // All polygons are wanted here, unlike for the board outline, so those after the first follow
    // as loops labelled 1, 2 and so on.
    if (outline.cont) GEN_TRY(idf_write_contour(outline.cont, false));
    GEN_TRY(idf_section_frame(nullptr, IDF_NO_OWNER));
  }
  return 0;
}

// The drill layers of the table whose drill type is 0, in table order.
static int idf_through_drill_layers(std::vector<int> &lyrs) {
  for (int i = 0; i < state.num_lyrs; i++) {
    if (state.lyrs[i].data.u.lyr.type != DML_LYR_DRILL) continue;
    int type = -1;
    GEN_TRY(dml__lst_lyr_drill_type(state.lyrs[i].lyrid, &type));
    if (type == 0) lyrs.push_back(state.lyrs[i].lyrid);
  }
  return 0;
}

// Round pads on the through drill layers are kept out of the cut-outs; every other feature there
// is tried as a cut-out loop.
static bool idf_is_drilled_hole(const dml_feat_struc &f) {
  return f.flags.type == DML_F_TYPE_PAD && f.flags.sym_type == DML_F_SYM_ROUND;
}

static int idf_write_cutouts() {
  std::vector<int> drills;
  GEN_TRY(idf_through_drill_layers(drills));
  // The outline takes label 0 alone, so cut-outs count from 1 and go on counting across all drill
  // layers.
  int label = 1;
  for (int lyr : drills) {
    idf_feature feat;
    int cursor = 0;
    while (feat.next(lyr, &cursor)) {
      if (idf_is_drilled_hole(feat.f)) continue;
      mat_shape_struc shape{};
      // Errors are carried in status instead of returning at once, because shape must be released
      // by mat__shape_free on every path before GEN_TRY may leave the function.
      int status = dml__f_2mat_special(&feat.f, &shape);
      if (!status) status = mat__cont_shape2(&shape);
      if (!status && shape.type == MAT_SHAPE_CONT && shape.cont.cont) {
        idf_poly_order sorted;
        status = mat__cont_get_sorted_poly(shape.cont.cont, &sorted.order, &sorted.count);
        const mat_cont_struc *poly = nullptr;
        if (!status && sorted.count > 0) status = mat__cont_get_poly(shape.cont.cont, sorted.order[0], &poly);
        // The number moves on only when a polygon is at hand, so a feature that yields none leaves
        // no gap in the labels.
        if (!status && poly) status = idf_write_loop(poly, label++);
      }
      mat__shape_free(&shape);
      GEN_TRY(status);
    }
  }
  return 0;
}

// The step's profile, else the rectangle of its board limits, else of its
// limits; null when all are empty.
static int idf_outline_contour(mat_cont_struc **cont) {
  GEN_TRY(dml__stp_prf_get_poly(state.stpid, cont, nullptr));
  if (*cont) return 0;
  mat_limits_struc box{};
  GEN_TRY(dml__stp_board_limits(state.stpid, &box));
  if (box.xmin == MAT_LIMITS_EMPTY) GEN_TRY(dml__stp_limits(state.stpid, &box));
  if (box.xmin == MAT_LIMITS_EMPTY) return 0;
  return mat__cont_limits2poly(&box, cont);
}

static int idf_write_outline(int file_type) {
  std::string keyword = std::string(idf_keyword(file_type)) + "_OUTLINE";
  GEN_TRY(idf_section_frame(keyword.c_str(), IDF_KW_UNOWNED));
  dml_atr_val_struc val{};
  GEN_TRY(dml__etr_name2val(state.jobid, ".board_thickness", &val));
  // A job without the attribute gets a thickness of 0; the line itself is still written.
  float thickness = val.num >= 0 ? val.val.f : 0.0f;
  dml__atr_val_free(state.jobid, &val);
  idf_put("%g\n", idf_len(idf_inch_to_db(thickness)));
  idf_contour outline;
  GEN_TRY(idf_outline_contour(&outline.cont));
  // Only the first polygon is taken, because the loops after label 0 are reserved for the cut-outs
  // written next.
  if (outline.cont) GEN_TRY(idf_write_contour(outline.cont, true));
  GEN_TRY(idf_write_cutouts());
  GEN_TRY(idf_section_frame(nullptr, IDF_NO_OWNER));
  if (idf_version_at_least("2.0"))
    for (int i = 0; i < idf_num_drc_sections; i++) GEN_TRY(idf_write_drc_sections(i));
  return 0;
}

// The section is opened and closed with nothing in it, and left out entirely before 3.0.
static int idf_write_notes() {
  if (!idf_version_at_least("3.0")) return 0;
  GEN_TRY(idf_section_frame("NOTES", IDF_NO_OWNER));
  return idf_section_frame(nullptr, IDF_NO_OWNER);
}

// ---- files ---------------------------------------------------------------------------------
// The table grows when count + 1 reaches its capacity.
static int idf_add_layer(int lyrid, const lst_elem &elem) {
  // Growing may move the table, so it works on a copy of the pointer. state.lyrs changes only on
  // success; after a failure the old table is still there for idf_close to free.
  void *lyrs = state.lyrs;
  if (gen__mem_grow(&lyrs, &state.cap_lyrs, sizeof(idf_lyr_struc), state.num_lyrs + 2, 10, 0) != 0)
    return gen__log_internal("((ullong)(_new_buf) > 1000)", __FILE__, __LINE__, IDF_ERR_GROW);
  state.lyrs = static_cast<idf_lyr_struc *>(lyrs);
  state.lyrs[state.num_lyrs].lyrid = lyrid;
  state.lyrs[state.num_lyrs].data = elem;
  state.num_lyrs++;
  return 0;
}

// Besides filling the table, this reads the features of each layer, and each layer takes 2 of the
// 30 progress units opened in idf_write_files. An id below 0 marks the end of the list.
static int idf_collect_layers() {
  int cursor = 0;
  for (;;) {
    lst_elem elem{};
    int lyrid = -1;
    GEN_TRY(dml__lst_lyr_next_id(state.stpid, nullptr, DML_LYR_DRILL | DML_LYR_ROUT | DML_LYR_COMPONENTS,
                                 DML_CTX_BOARD, -1, &cursor, &elem, &lyrid));
    if (lyrid < 0) return 0;
    GEN_TRY(idf_add_layer(lyrid, elem));
    GEN_TRY(tav_writer_step(idf_frame, idf_title, 2));
    GEN_TRY(dml__f_read(lyrid, 1));
    tav_writer_step_close();
    if (idf_frame.stop) return IDF_ERR_STOP;
  }
}

// Closes the stream (complete, or removed) and releases the buffers.
static int idf_close(bool complete) {
  // Calling this again is harmless, since everything released is also reset. When complete is
  // false the buffered text is thrown away, and a failed last flush also makes the stream close as
  // incomplete.
  int status = 0;
  if (complete) status = idf_flush();
  state.out.clear();
  if (state.fp) {
    int closed = tav_writer_close(idf_frame, &state.fp, complete && status == 0);
    if (!status) status = closed;
  }
  gen__mem_free(state.lyrs, 1, __FILE__, __LINE__);
  state.lyrs = nullptr;
  state.num_lyrs = state.cap_lyrs = 0;
  if (state.components) gen__sort_tdestroy2(state.components);
  state.components = nullptr;
  return status;
}

static int idf_write_board_file(int file_type) {
  GEN_TRY(idf_write_header(file_type));
  GEN_TRY(idf_write_outline(file_type));
  GEN_TRY(idf_write_drilled_holes(file_type));
  GEN_TRY(idf_write_notes());
  return idf_write_placement(file_type);
}

static int idf_write_library_file() {
  GEN_TRY(idf_write_header(IDF_KW_LIBRARY));
  GEN_TRY(idf_write_components("ELECTRICAL"));
  return idf_write_components("MECHANICAL");
}

// The step's files; the step-and-repeat table is left in state.sr.
static int idf_write_files(const tav_out_params_struc &rec) {
  GEN_TRY(tav_writer_frame(idf_frame, idf_title, 30));
  state.rec = rec;
  state.stpid = rec.stpid;
  params_state.comp_mode = rec.comp_mode;
  params_state.comp_origin_mode = rec.comp_origin_mode;
  // The length is bounded by the array, so a version that fills it without a terminator is still
  // read correctly. An empty one becomes "2.0".
  std::string version(rec.version, strnlen(rec.version, sizeof rec.version));
  params_state.version = version.empty() ? "2.0" : version;

  dml_sr_list sr{};
  dml_prop_struc props[] = {{"sr", &sr}, {"name", state.step_name}, {"jobid", &state.jobid}};
  int status = dml__data_getv(state.stpid, props, 3);
  // The rows are copied and the library's array freed before status is tested, so a failed read
  // releases them as well.
  if (sr.rows) state.sr.assign(sr.rows, sr.rows + sr.num);
  gen__mem_free(sr.rows, 1, __FILE__, __LINE__);
  GEN_TRY(status);
  GEN_TRY(dml__data_id2name(state.jobid, state.job_name));
  GEN_TRY(dml__eda_get_edaid(state.stpid, &state.edaid));
  if (state.edaid >= 0) {
    GEN_TRY(dml__eda_get(state.edaid, &state.eda));
    if (!state.eda->complete) {
      dml__eda_invalid_eda_message(state.edaid, 0);
      tav_writer_log("WARNING", "%s", gen__err_ext_get(0));
      gen__err_ext_clear();   // a warning: a later failure names its own cause
    }
  }
  GEN_TRY(idf_collect_layers());
  // The layers have used 2 units each, and the two files share what remains of 30: 4 layers leave
  // 11 for each file, and from 15 layers on each gets 0.
  int half = std::max(0, (30 - 2 * state.num_lyrs) / 2);
  GEN_TRY(tav_writer_step(idf_frame, idf_title, half));
  int file_type = idf_version_at_least("3.0") && !state.sr.empty() ? IDF_KW_PANEL : IDF_KW_BOARD;
  GEN_TRY(tav_writer_open(idf_frame, &state.rec, nullptr, "emn", &state.fp));
  GEN_TRY(idf_units(rec.units));
  GEN_TRY(idf_write_board_file(file_type));
  tav_writer_step_close();
  // The stop is tested before the file is closed as complete, so an interrupted board file is
  // still open when idf_close(false) runs, which removes it.
  if (idf_frame.stop) return IDF_ERR_STOP;
  // The text still in the buffer has to go out first, because tav_writer_close knows only the
  // stream.
  GEN_TRY(idf_flush());
  GEN_TRY(tav_writer_close(idf_frame, &state.fp, true));

  GEN_TRY(tav_writer_step(idf_frame, idf_title, half));
  GEN_TRY(tav_writer_open(idf_frame, &state.rec, nullptr, "emp", &state.fp));
  GEN_TRY(idf_write_library_file());
  tav_writer_step_close();
  tav_writer_frame_close();
  GEN_TRY(idf_flush());
  GEN_TRY(tav_writer_close(idf_frame, &state.fp, true));
  if (state.island_outlines)
    tav_writer_log("WARNING",
                   GEN_MSG("tav_idf", 251, "%d multiple islands (total of %d) component outlines encountered"),
                   state.island_outlines, state.island_loops);
  return 0;
}

static int idf_write_step(const tav_out_params_struc &rec) {
  // Anything still open or allocated must be released before state is overwritten, or its pointers
  // would be lost.
  idf_close(false);
  state = state_struc{};
  idf_path.push_back(rec.stpid);
  int status = idf_write_files(rec);
  // The child steps below overwrite state, so the rows and the step name are taken out now. The
  // parent's files are closed before the first child starts, and only one file is open at a time.
  std::vector<step_sr_row> sr = std::move(state.sr);
  std::string step_name = state.step_name;
  int closed = idf_close(status == 0);
  if (!status) status = closed;
  if (!status && idf_version_at_least("3.0")) {
    for (const step_sr_row &row : sr) {
      // The path holds only the steps that enclose this one, so a step placed in several rows side
      // by side passes, while step 1 holding step 2 holding step 1 is refused.
      for (int on_path : idf_path)
        if (on_path == row.stpid) {
          char child[DML_NAME_LEN + 1] = "";
          dml__data_id2name(row.stpid, child);
          gen__err_ext(IDF_ERR_INTERNAL, "step %s contains itself through its child steps (in step %s)", child,
                       step_name.c_str());
          status = IDF_ERR_INTERNAL;
          break;
        }
      if (status) break;
      // A child is exported with the parent's settings; only the step id differs.
      tav_out_params_struc child = rec;
      child.stpid = row.stpid;
      status = idf_write_step(child);
      if (status) break;
    }
  }
  idf_path.pop_back();
  return status;
}

} // namespace idf

namespace idf {
// The writing itself: an exception ends it with its status, and the caller
// still closes what it left open.
static int idf_run(const tav_out_params_struc *out) try {
  return idf_write_step(*out);
} GEN_CATCH(IDF_ERR_GROW, IDF_ERR_INTERNAL)
} // namespace idf

extern "C" int tav__idf_write(const tav_out_params_struc *out) try {
  using namespace idf;
  int status = tav_writer_begin(idf_frame, out, true);
  if (status) return status;
  gen__com_progress_display_enable(1);
  gen__com_progress_title(idf_title);
  idf_path.clear();
  status = idf_run(out);
  // After a good run there is nothing left to close. After an exception, which skips the clean-up
  // in idf_write_step, this removes the unfinished file and frees the tables, and the clear below
  // drops the step ids left on the path.
  idf_close(false);
  idf_path.clear();
  // The frame sees the status last and may replace it, so its result is the one that is logged and
  // returned.
  status = tav_writer_end(idf_frame, status);
  return status ? gen__log_status_check(status, __FILE__, __LINE__) : 0;
} GEN_CATCH(idf::IDF_ERR_GROW, idf::IDF_ERR_INTERNAL)
