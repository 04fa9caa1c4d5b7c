// Features text of the info utility (data type FEATURES): one text record per
// feature of a layer, symbol or step profile (line, pad, arc, text, barcode,
// surface with its contour), with serial, EDA reference and attributes. The
// record format is read by other programs: it is kept byte for byte.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "dml/dml.h"
#include "dml/dml_eda.h"
#include "dml/dml_feat.h"
#include "dml/dml_fsym.h"
#include "gen/gen.h"
#include "info/tav_info_int.h"
#include "mat/mat.h"

namespace {

#define INFO_SYM_NAME_MAX 64
// Length limit of the EDA reference text. The buffer that receives it has one byte more for the
// terminator.
#define INFO_EDA_TEXT 1449

// The barcode names by barcode type.
const char *const barcode_names[] = {"UPC39"};

// Feature-dump state of one traversal: the stream, the record being built
// (written at once per feature) and the names of the symbols met so far.
struct f_act_struc {
  // Borrowed from the request. info_features_text sets it before any walk, and it is not closed
  // here.
  FILE *fp;
  std::string rec;
  // The key joins symbol type and symbol id. Names depend on the units, which is why
  // info_features_text empties the map for each request.
  std::unordered_map<long long, std::string> sym_names;
  int eda_lyr;       // layer whose EDA presence eda_known tells (0 none)
  bool eda_known;
};
// One shared instance for the file, so walks cannot be nested or run in parallel.
f_act_struc f_act = {nullptr, std::string(), {}, 0, false};

char sep() { return state.item_sep; }

// A short write counts as a failed one, so a full disk is reported instead of leaving a truncated
// text unnoticed.
int put(const std::string &s) {
  if (std::fwrite(s.data(), 1, s.size(), f_act.fp) != s.size()) return INFO_ERR_OUTPUT;
  return 0;
}

// Appends one coordinate. The callers pass axis 0 for x, 1 for y and 2 for the width and height of
// texts. On failure out is left unchanged.
int coord(std::string &out, int value, int axis) {
  char text[INFO_COORD_TEXT];
  GEN_TRY(info_coord_to_str(value, 1, text, axis));
  out += text;
  return 0;
}

int point(std::string &out, int x, int y) {
  GEN_TRY(coord(out, x, 0));
  out += sep();
  GEN_TRY(coord(out, y, 1));
  return 0;
}

char polarity(const dml_feat_struc *f) { return f->flags.polarity ? 'N' : 'P'; }
char yes_no(unsigned bit) { return bit ? 'Y' : 'N'; }

// A 64-bit number needs at most 20 characters with its sign. to_chars writes no terminator, so the
// end pointer it returns marks the length.
void append_d(std::string &out, long long v) {
  char text[24];
  out.append(text, std::to_chars(text, text + sizeof text, v).ptr);
}

// The range test comes before the cast, which would be undefined for values that do not fit, and
// NaN fails it too. The limit is where "%g" changes form: 1000000 prints as 1e+06. So 90.0 gives
// "90" by the short way, 22.5 goes through "%g", and so does negative zero to keep its sign.
void append_g(std::string &out, double v) {
  // Whole degrees (nearly every rotation) print as "%g" does, without it.
  if (v > -1e6 && v < 1e6 && v == static_cast<double>(static_cast<long>(v)) && !(v == 0 && std::signbit(v))) {
    append_d(out, static_cast<long>(v));
    return;
  }
  char text[40];
  std::snprintf(text, sizeof text, "%g", v);
  out += text;
}


// Symbol field of a line, pad or arc; *base_rot gets the base rotation of a
// resized symbol (0 otherwise).
int symbol_field(std::string &out, const dml_feat_struc *f, int *base_rot) {
  *base_rot = 0;
  char name[DML_NAME_LEN * 2 + 2] = "";
  if (f->flags.sym_type == DML_F_SYM_LIB) {
    int dependent = 0, size = 0, base_id = -1;
    // Tells whether a library symbol is a resized form of another one. If so, name, size and
    // base_rot describe the base symbol.
    GEN_TRY(dml__fsym_get_base_from_dependent(f->sym, state.units, name, &dependent, &size, base_rot,
                                              &base_id));
    if (dependent) {
      // An overlong name is logged, but the record is still written with it.
      if (std::strlen(name) > INFO_SYM_NAME_MAX)
        gen__log_internal("strlen(base_name) <= 64", __FILE__, __LINE__, INFO_ERR_INTERNAL);
      // A dependent symbol without a size prints as its base name alone. base_rot keeps its value,
      // so a pad still adds it.
      if (size == 0) {
        out += name;
        return 0;
      }
      char size_text[INFO_COORD_TEXT];
      GEN_TRY(dml__data_pixels2str(size, state.units, 1, 1, size_text));
      // A resized symbol takes three items where others take one: with a blank as separator, base
      // "abc" and size text "2" give "-1 abc 2".
      out += "-1";
      out += sep();
      out += name;
      out += sep();
      out += size_text;
      return 0;
    }
    *base_rot = 0;
  }
  // The type fills the upper 32 bits and the id the lower ones: type 1 with id 5 gives 4294967301.
  // The cast to unsigned keeps a negative id from spreading its sign over the type.
  long long key = (static_cast<long long>(f->flags.sym_type) << 32) | static_cast<unsigned>(f->sym);
  // Many features share few symbols, so the name is built at the first meeting and taken from the
  // map afterwards. It is stored after the lookup has succeeded, so a failure leaves no empty name
  // behind.
  auto it = f_act.sym_names.find(key);
  if (it == f_act.sym_names.end()) {
    GEN_TRY(dml__fsym_fsym2name(name, state.units, f->flags.sym_type, f->sym));
    if (std::strlen(name) > INFO_SYM_NAME_MAX)
      gen__log_internal("strlen(sym_name) <= 64", __FILE__, __LINE__, INFO_ERR_INTERNAL);
    it = f_act.sym_names.emplace(key, name).first;
  }
  out += it->second;
  return 0;
}

// The symbol, polarity and D-code fields that lines and pads share, after
// their points; *base_rot gets the symbol's base rotation.
static int symbol_polarity_dcode(std::string &out, const dml_feat_struc *f, int *base_rot) {
  GEN_TRY(symbol_field(out, f, base_rot));
  out += sep();
  out += polarity(f);
  out += sep();
  append_d(out, f->flags.dcode);
  return 0;
}

// Order of the items: start, end, symbol, polarity, D-code. A line has no rotation item, so the
// base rotation of its symbol is dropped.
int info_dump_line(std::string &out, const dml_feat_struc *f) {
  out += "#L";
  out += sep();
  GEN_TRY(point(out, f->xs, f->ys));
  out += sep();
  GEN_TRY(point(out, f->xe, f->ye));
  out += sep();
  int rot = 0;
  return symbol_polarity_dcode(out, f, &rot);
}

// Like a line with one point, then rotation and mirror. The rotation printed is that of the pad
// plus that of the base symbol, since the record names the base.
int info_dump_pad(std::string &out, const dml_feat_struc *f) {
  out += "#P";
  out += sep();
  GEN_TRY(point(out, f->x, f->y));
  out += sep();
  int base_rot = 0;
  GEN_TRY(symbol_polarity_dcode(out, f, &base_rot));
  out += sep();
  double degrees = 0;
  GEN_TRY(dml__f_get_rotation_degrees(f, &degrees));
  // The sum is printed as it is, without reduction to one turn: 270 and 180 give 450.
  append_g(out, degrees + base_rot);
  out += sep();
  out += yes_no(f->flags.mirror);
  return 0;
}

// An arc has its centre as a third point and ends with the clockwise flag. As for lines, the base
// rotation is not printed.
int info_dump_arc(std::string &out, const dml_feat_struc *f) {
  out += "#A";
  out += sep();
  GEN_TRY(point(out, f->xs, f->ys));
  out += sep();
  GEN_TRY(point(out, f->xe, f->ye));
  out += sep();
  GEN_TRY(point(out, f->xc, f->yc));
  out += sep();
  int rot = 0;
  GEN_TRY(symbol_field(out, f, &rot));
  out += sep();
  out += polarity(f);
  out += sep();
  append_d(out, f->flags.dcode);
  out += sep();
  out += yes_no(f->flags.cw);
  return 0;
}

// Without a text structure or a font id the name is empty, but the callers still write the
// separators around it, so the later items keep their places.
int font_name(std::string &out, const dml_f_text_struc *t) {
  char name[DML_NAME_LEN + 1] = "";
  if (t && t->font > 0) GEN_TRY(dml__data_id2name(t->font, name));
  out += name;
  return 0;
}

const char *text_string(const dml_f_text_struc *t) { return (t && t->string) ? t->string : ""; }

// A feature without a text structure gets zero sizes, a zero width factor and an empty quoted
// string, so the record has the same items as any other text.
int info_dump_text(std::string &out, const dml_feat_struc *f) {
  const dml_f_text_struc *t = f->text;
  out += "#T";
  out += sep();
  GEN_TRY(point(out, f->x, f->y));
  out += sep();
  GEN_TRY(font_name(out, t));
  out += sep();
  out += polarity(f);
  out += sep();
  double degrees = 0;
  GEN_TRY(dml__f_get_rotation_degrees(f, &degrees));
  append_g(out, degrees);
  out += sep();
  out += yes_no(f->flags.mirror);
  out += sep();
  GEN_TRY(coord(out, t ? t->xsize : 0, 2));
  out += sep();
  GEN_TRY(coord(out, t ? t->ysize : 0, 2));
  out += sep();
  char wf[64];
  std::snprintf(wf, sizeof wf, "%.5f", t ? t->width_factor : 0.0);
  out += wf;
  out += sep();
  out += '\'';
  out += text_string(t);
  out += '\'';
  out += sep();
  append_d(out, f->flags.text_flag);
  return 0;
}

int info_dump_barcode(std::string &out, const dml_feat_struc *f) {
  const dml_f_text_struc *t = f->text;
  int type = t ? t->bar_type : 0;
  // Checked before anything is written and before the type is used as an index: barcode_names has
  // one entry.
  if (type != 0) return gen__log_internal("bar_type == 0", __FILE__, __LINE__, INFO_ERR_INTERNAL);
  out += "#B";
  out += sep();
  GEN_TRY(point(out, f->x, f->y));
  out += sep();
  out += barcode_names[type];
  out += sep();
  GEN_TRY(font_name(out, t));
  out += sep();
  out += polarity(f);
  out += sep();
  double degrees = 0;
  GEN_TRY(dml__f_get_rotation_degrees(f, &degrees));
  append_g(out, degrees);
  out += sep();
  out += yes_no(f->flags.mirror);
  // The blank is literal and not the item separator. In a tab-delimited request the mirror flag
  // and the E therefore share one item.
  out += " E";
  out += sep();
  GEN_TRY(coord(out, t ? t->xsize : 0, 2));
  out += sep();
  GEN_TRY(coord(out, t ? t->ysize : 0, 2));
  int flags = t ? t->bar_flags : 0;
  // Bits 3 to 6 give four Y/N items and bit 7 the letter after them. Flags of 136, bits 3 and 7,
  // give Y, N, N, N and then B.
  for (int bit = 3; bit <= 6; bit++) {
    out += sep();
    out += yes_no((flags >> bit) & 1);
  }
  out += sep();
  out += ((flags >> 7) & 1) ? 'B' : 'T';
  out += sep();
  out += '\'';
  out += text_string(t);
  out += '\'';
  return 0;
}

// Serials start at 1, the same numbering that the fN option takes. The value is widened before 1
// is added, so the largest int does not overflow.
int info_dump_feature_index(std::string &out, const dml_feat_struc *f) {
  out += sep();
  append_d(out, static_cast<long long>(f->ind) + 1);
  return 0;
}

// Whether the step of a layer has EDA data, asked once per layer of a walk.
bool layer_has_eda(int lyr) {
  if (lyr != f_act.eda_lyr) {
    // Stored before the questions are asked, so a negative or failed answer is also remembered and
    // not repeated for each feature of the layer.
    f_act.eda_lyr = lyr;
    int step = -1, eda = -1;
    // Layers of symbols have no step and so no EDA data.
    f_act.eda_known = dml__data_id2parent(lyr, &step, nullptr) == 0 && dml_id_ok(step, DML_ENT_TYPE_STP) &&
                      dml__eda_get_edaid(step, &eda) == 0 && eda != -1;
  }
  return f_act.eda_known;
}

int info_dump_feature_eda(std::string &out, const dml_feat_struc *f, int lyr) {
  // A feature without an index gets nothing at all. One with an index gets the semicolon even when
  // its reference text stays empty, which keeps the attributes behind a second semicolon.
  if (f->ind < 0) return 0;
  out += ';';
  if (!layer_has_eda(lyr)) return 0;   // no EDA data: the reference text is empty
  char text[INFO_EDA_TEXT + 1] = "";
  GEN_TRY(dml__eda_get_mess_data(lyr, f->ind, state.tab_flag ? 1 : 0, 0, 0, text, INFO_EDA_TEXT));
  // A record is one line: a control byte of a net, component or pin name is
  // written as a backslash escape (\n, \r, else \xHH). Tabs stay: they are
  // the item separator of tab-delimited requests.
  static const char hex[] = "0123456789ABCDEF";
  for (const char *p = text; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    // The byte is compared unsigned, so bytes from 0x80 up, as in UTF-8 names, pass unchanged.
    if ((c >= 0x20 && c != 0x7f) || c == '\t') {
      out += *p;
      continue;
    }
    out += '\\';
    if (c == '\n') out += 'n';
    else if (c == '\r') out += 'r';
    else {
      out += 'x';
      // The two halves of the byte pick the digits: 0x1B gives 1 and B, written as \x1B.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return 0;
}

// The semicolon is written once it is known that there is an attribute. A feature without any ends
// after its EDA part.
int info_dump_feature_attrs(std::string &out, const dml_feat_struc *f, int lyr) {
  if (f->ind < 0 || !f->flags.has_attr) return 0;
  // Static because the structure is reused from feature to feature. Its num is reset before each
  // query, so results do not pile up.
  static dml_fatr_list_struc list;
  list.num = 0;
  GEN_TRY(dml__fatr_get_f(lyr, -1, f->ind, &list));
  if (list.num <= 0) return 0;
  out += ';';
  // At most 100 attributes are written, and later ones are left out of the record.
  for (int i = 0; i < list.num && i < 100; i++) {
    char name[DML_NAME_LEN + 1] = "";
    static char value[DML_ATR_STR_LEN + 1];
    value[0] = '\0';
    GEN_TRY(dml__fatr_get_strs_by_units(lyr, &list.list[i], state.units, name, 0, value));
    if (i) out += state.list_sep;
    out += name;
    // An attribute without a value is written as its name alone. With a comma as list separator,
    // a=1 and b without value give ";a=1,b".
    if (value[0]) {
      out += '=';
      out += value;
    }
  }
  return 0;
}

// A contour coordinate: inches (units 0) or millimetres, "%.12lf" without
// trailing zeros or a trailing '.'.
void info_contour_coord_str(std::string &out, int value, int axis) {
  // Widened to 64 bits before the origin is taken off, so a far coordinate with an opposite origin
  // cannot overflow. Other axis values leave the origin out.
  long long v = value;
  if (axis == 0) v -= info_origin_x;
  if (axis == 1) v -= info_origin_y;
  // In units of 1e-12 inch the value is v * 25e6 / 254, of 1e-12 mm v * 5e6 / 2.
  // The double below is within 1e-15 of it (relative); where the exact value
  // is farther than that from a rounding half, its fixed-point text is the
  // one printf gives of the double.
  char text[64];
  long long num = state.units != 0 ? 5000000 : 25000000, den = state.units != 0 ? 2 : 254;
  // The bound keeps the products in 64 bits: 2^33 times 25000000 is about 2.1e17, far below the
  // limit of 9.2e18.
  if (v > -(1LL << 33) && v < (1LL << 33)) {
    // Remainder of the exact value in units of the last decimal, as a fraction of den. A half
    // would be 2 * r equal to den.
    unsigned long long r = static_cast<unsigned long long>((v < 0 ? -v : v) * num % den);
    unsigned long long off = 2 * r > static_cast<unsigned long long>(den) ? 2 * r - den : den - 2 * r;
    // off over 2 * den is the distance from a rounding half, compared here with 1e-15 of the
    // value. In millimetres r is 0 and off is 2, so the integer way is taken while v stays below
    // 200000000 in size.
    if (off * 1000000000000000ULL > 2 * static_cast<unsigned long long>(v < 0 ? -v : v) * num) {
      int n = dml__data_fixed2str(v, num, den, 12, 1, text);
      // A negative length means no text was made, and the double below takes over.
      if (n >= 0) {
        out.append(text, static_cast<size_t>(n));
        return;
      }
    }
  }
  // One inch is 10160000 units: 5080000 becomes 0.5 here, or 12.7 after the factor for
  // millimetres.
  double d = static_cast<double>(v) / 1000.0 / 10160.0;
  if (state.units != 0) d *= 25.4;
  std::snprintf(text, sizeof text, "%.12lf", d);
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == '0') n--;
  // The format gives 12 decimals, so the zeros removed above lie behind the point.
  // "100.000000000000" shrinks to "100." and then to "100", keeping the zeros of the whole part.
  if (n > 0 && text[n - 1] == '.') n--;
  text[n] = '\0';
  if (std::strcmp(text, "-0") == 0) std::strcpy(text, "0");
  out += text;
}

void info_contour_point_str(std::string &out, int x, int y) {
  info_contour_coord_str(out, x, 0);
  out += sep();
  info_contour_coord_str(out, y, 1);
}

// Writes each polygon as a begin record, its edges and an end record, in the order given by
// mat__cont_get_sorted_poly. A feature without contour gives no records. The order array belongs
// to this function, so failures in the loop leave by break and reach the free at the end.
int contour_records(std::string &out, const mat_cont_struc *cont) {
  if (!cont) return 0;
  int *order = nullptr;
  int count = 0;
  GEN_TRY(mat__cont_get_sorted_poly(cont, &order, &count));
  int status = 0;
  for (int i = 0; i < count && status == 0; i++) {
    const mat_cont_struc *poly = nullptr;
    status = mat__cont_get_poly(cont, order[i], &poly);
    if (status) break;
    int cursor = 0;
    mat_cont_struc edge;
    if (poly->nrec <= 1) continue;   // a polygon without edges
    // The first edge is fetched ahead of the loop because the begin record carries its start
    // point. The edge records then need only their end points.
    status = mat__cont_get_next_edge(poly, &cursor, &edge);
    if (status) break;
    // Tested before the begin record is written. The loop tests the type again for the edges that
    // follow.
    if (edge.flags.type != MAT_REC_SEG && edge.flags.type != MAT_REC_CURVE) {
      status = gen__log_internal("edge.type == SEG || edge.type == CURVE", __FILE__, __LINE__, INFO_ERR_INTERNAL);
      break;
    }
    out += "#OB";
    out += sep();
    info_contour_point_str(out, edge.xs, edge.ys);
    out += sep();
    out += poly->flags.dir ? 'I' : 'H';
    out += '\n';
    for (bool more = true; more && status == 0;) {
      if (edge.flags.type == MAT_REC_SEG) {
        out += "#OS";
        out += sep();
        info_contour_point_str(out, edge.xe, edge.ye);
      } else if (edge.flags.type == MAT_REC_CURVE) {
        out += "#OC";
        out += sep();
        info_contour_point_str(out, edge.xe, edge.ye);
        out += sep();
        info_contour_point_str(out, edge.xc, edge.yc);
        out += sep();
        out += yes_no(edge.flags.dir);
      } else {
        status = gen__log_internal("edge.type == SEG || edge.type == CURVE", __FILE__, __LINE__,
                                   INFO_ERR_INTERNAL);
        break;
      }
      out += '\n';
      // The cursor turns negative with the fetch of the last edge. The test therefore stands after
      // that edge is written: placed before, it would lose the edge that closes the polygon.
      if (cursor < 0) more = false;
      else status = mat__cont_get_next_edge(poly, &cursor, &edge);
    }
    // Marks a complete polygon. After a failure it is missing, and info_features_travel_cb
    // discards the whole record anyway.
    if (status == 0) out += "#OE\n";
  }
  if (order) gen__mem_free(order, 1, __FILE__, __LINE__);
  if (status) return gen__log_status_check(status, __FILE__, __LINE__);
  return 0;
}

// Serial, EDA text and attributes belong to the first line, so they are added here before the
// contour. record adds them for the other kinds and must leave surfaces out.
int info_dump_surface(std::string &out, const dml_feat_struc *f, int lyr) {
  out += "#S";
  out += sep();
  out += polarity(f);
  out += sep();
  append_d(out, f->flags.dcode);
  GEN_TRY(info_dump_feature_index(out, f));
  GEN_TRY(info_dump_feature_eda(out, f, lyr));
  GEN_TRY(info_dump_feature_attrs(out, f, lyr));
  out += '\n';
  GEN_TRY(contour_records(out, f->cont));
  return 0;
}

// Declared ahead for the callback, which stands before the definition.
int record(std::string &out, dml_feat_struc *f, int lyr);

int info_features_travel_cb(dml_feat_struc *f, const mat_trans_struc *, int lyr, void *) {
  // Records gather in one buffer that goes to the stream in large blocks.
  std::string &out = f_act.rec;
  // Remembers where this record begins, so that a failure halfway can cut the buffer back to the
  // records before it.
  size_t start = out.size();
  int status = record(out, f, lyr);
  if (status) {
    out.resize(start);   // the stream gets whole records only
    return status;
  }
  // The size is tested between records, so a block may exceed 65536 bytes by most of one record
  // but does not split one.
  if (out.size() >= 65536) {
    int s = put(out);
    // Emptied even when the write failed: travel writes what is left in the buffer after the walk
    // and would otherwise send this block a second time.
    out.clear();
    if (s) return s;
  }
  return 0;
}

int record(std::string &out, dml_feat_struc *f, int lyr) {
  unsigned kind = f->flags.type;
  switch (kind) {
  case DML_F_TYPE_LINE: GEN_TRY(info_dump_line(out, f)); break;
  case DML_F_TYPE_PAD: GEN_TRY(info_dump_pad(out, f)); break;
  case DML_F_TYPE_SURFACE: GEN_TRY(info_dump_surface(out, f, lyr)); break;
  case DML_F_TYPE_ARC: GEN_TRY(info_dump_arc(out, f)); break;
  case DML_F_TYPE_TEXT:
    // Barcodes have the type of a text and differ by this flag.
    if (f->flags.bar) GEN_TRY(info_dump_barcode(out, f));
    else GEN_TRY(info_dump_text(out, f));
    break;
  default: return gen__log_internal("f->flags.type & 0", __FILE__, __LINE__, INFO_ERR_INTERNAL);
  }
  if (kind != DML_F_TYPE_SURFACE) {
    GEN_TRY(info_dump_feature_index(out, f));
    GEN_TRY(info_dump_feature_eda(out, f, lyr));
    GEN_TRY(info_dump_feature_attrs(out, f, lyr));
  }
  out += '\n';   // after a surface: the empty line closing its contour
  return 0;
}

// Writes straight to the stream, past the record buffer. It has to run before travel, which both
// callers do, or the title would land behind its features.
int info_features_header(int udata, int ent_id, FILE *fp) {
  char name[DML_NAME_LEN + 1] = "";
  int n = -1;
  switch (udata) {
  case 0:
    GEN_TRY(dml__data_id2name(ent_id, name));
    n = std::fprintf(fp, "### Layer - %s features data ###\n", name);
    break;
  case 1: {
    // the symbol's name (its layer, when given that, is named by the symbol)
    int parent = -1;
    GEN_TRY(dml__data_id2parent(ent_id, &parent, nullptr));
    GEN_TRY(dml__data_id2name(dml_id_ok(parent, DML_ENT_TYPE_SYM) ? parent : ent_id, name));
    n = std::fprintf(fp, "### Symbol - %s features data ###\n", name);
    break;
  }
  case 2: {
    int parent = -1;
    // The property carries the address of parent, and the query fills it. The name printed is that
    // of the parent, not of the profile.
    dml_prop_struc prop = {"parent", &parent};
    GEN_TRY(dml__data_getv(ent_id, &prop, 1));
    GEN_TRY(dml__data_id2name(parent, name));
    n = std::fprintf(fp, "### Step profile data - %s ###\n", name);
    break;
  }
  default: return gen__log_internal("udata & 0", __FILE__, __LINE__, INFO_ERR_INTERNAL);
  }
  if (n < 0) return INFO_ERR_OUTPUT;
  return 0;
}

// Asks whether the features are in memory. Mode 4 uses the answer to pass over entities that are
// not loaded.
int is_loaded(int ent_id, bool *loaded) {
  int is_read = 0;
  dml_prop_struc prop = {"is_read", &is_read};
  GEN_TRY(dml__data_getv(ent_id, &prop, 1));
  *loaded = is_read != 0;
  return 0;
}

int travel(int ent_id, dml_ftravel_struc *req) {
  // Drops what an earlier walk may have left, for instance after an exception.
  f_act.rec.clear();
  int s = dml__ftravel(ent_id, req, nullptr);
  // what is complete goes out, also before a failure
  int w = f_act.rec.empty() ? 0 : put(f_act.rec);
  f_act.rec.clear();
  // The failure of the walk is the one reported. A failed final write shows when the walk itself
  // went well.
  if (s == 0) s = w;
  if (s) return gen__log_status_check(s, __FILE__, __LINE__);
  return 0;
}

// Option fN: the serial n (> 0) of one feature; false for anything else.
bool feature_option(const char *text, long long *n) {
  // The digit test below refuses signs and blanks, which strtoll would accept. "f12" gives 12,
  // while "f", "f-3" and "f0" give false.
  if (!text || (text[0] != 'f' && text[0] != 'F') || !text[1]) return false;
  for (const char *p = text + 1; *p; p++)
    if (*p < '0' || *p > '9') return false;
  // strtoll sets errno on overflow but does not clear it, so an old ERANGE would be taken for a
  // new one.
  errno = 0;
  long long v = std::strtoll(text + 1, nullptr, 10);
  if (errno == ERANGE) v = LLONG_MAX;
  if (v <= 0) return false;
  *n = v;
  return true;
}

// Every named layer of the XML parameter string into one text.
int multi_layer_text(const info_options_struc *options, FILE *fp, const char *xml_param,
                     dml_ftravel_struc *req) {
  (void)options;
  char *copy = nullptr;
  char **names = nullptr;
  int num = 0, stpid = -1;
  // Hands over the copy, the array and the names in it, all of which are freed at the end. The
  // loop therefore records failures in status instead of returning.
  GEN_TRY(info_xml_layers_param(xml_param, &copy, &names, &num, &stpid));
  int status = 0;
  for (int i = 0; i < num && status == 0; i++) {
    if (!names[i][0]) continue;
    int exists = 0, id = -1;
    status = dml__data_exists(3, names[i], stpid, 0, &exists, &id);
    // A layer that does not exist is passed over without an error. After a failed query the same
    // continue ends the loop, through the status test in its head.
    if (status || !exists) continue;
    if (req->mode == 4) {
      bool loaded = false;
      status = is_loaded(id, &loaded);
      if (status || !loaded) continue;
    }
    status = info_features_header(0, id, fp);
    if (status == 0) status = travel(id, req);
  }
  if (names) {
    for (int i = 0; i < num; i++) gen__mem_free(names[i], 1, __FILE__, __LINE__);
    gen__mem_free(names, 1, __FILE__, __LINE__);
  }
  if (copy) gen__mem_free(copy, 1, __FILE__, __LINE__);
  if (status) return gen__log_status_check(status, __FILE__, __LINE__);
  return 0;
}

} // namespace

int info_features_text(int ent_id, int udata, const info_options_struc *options, const char *path, FILE *fp,
                       const char *xml_param) {
  (void)path;
  GEN_CHECK(GEN_PTR_OK(fp), INFO_ERR_INTERNAL);
  // An id of -1 stands for a request over several layers, whose names then have to come from the
  // XML parameter.
  if (ent_id == -1) GEN_CHECK(GEN_PTR_OK(xml_param), INFO_ERR_INTERNAL);

  dml_ftravel_struc req;
  std::memset(&req, 0, sizeof req);
  // Has to live until the walk is over, as req.inds points to it. -1 means that no single feature
  // was asked for.
  int single = -1;
  if (options)
    for (int i = 0; i < options->num; i++) {
      switch (options->udata[i]) {
      case 0: req.break_sr = 1; break;
      case 1: req.break_feat = 1; break;
      case 2: req.mode = 4; break;
      default: {
        long long n = 0;
        // Text that is not of the form fN is ignored, not reported.
        if (!feature_option(options->text[i], &n)) break;
        GEN_CHECK(ent_id != -1, INFO_ERR_INTERNAL);
        // The features have to be read before the question whether one exists can be answered.
        GEN_TRY(dml__f_read(ent_id, 0));
        int exists = 0;
        // A serial beyond the int range is not asked for, since the cast would turn it into
        // another feature. f5000000000 leaves exists at 0 and ends in the error below.
        if (n - 1 <= INT_MAX) GEN_TRY(dml__f_exists(ent_id, static_cast<int>(n - 1), &exists));
        if (!exists) {
          gen__err_ext(INFO_ERR_FEATURE, GEN_MSG("tav_info", 5145, "Feature does not exist (index = %lld)"), n);
          return INFO_ERR_FEATURE;
        }
        // With several fN options the last one wins. It also sets the mode, so between fN and
        // option 2 the later one decides.
        single = static_cast<int>(n - 1);
        req.mode = 2;
        break;
      }
      }
    }
  if (single >= 0) {
    req.inds = &single;
    req.num_inds = 1;
  }
  req.callback = info_features_travel_cb;
  f_act.fp = fp;
  f_act.sym_names.clear();   // names of one request, in its units
  // Forgets the EDA answer of the last request, as the data may have been opened or closed since.
  f_act.eda_lyr = 0;

  if (ent_id == -1) return multi_layer_text(options, fp, xml_param, &req);

  if (req.mode == 4) {
    bool loaded = false;
    GEN_TRY(is_loaded(ent_id, &loaded));
    // Success with no text at all: the title is not written either.
    if (!loaded) return 0;
  }
  bool web = state.output_method == INFO_WEB_REPORT;
  if (web && std::fprintf(fp, "<title>%s\n<title>", state.report_entity) < 0) return INFO_ERR_OUTPUT;
  GEN_TRY(info_features_header(udata, ent_id, fp));
  if (web && std::fputs("<text>", fp) < 0) return INFO_ERR_OUTPUT;
  // By now the title and tag are in the stream, and travel adds the records behind them. If it
  // fails, the closing tag is not written.
  GEN_TRY(travel(ent_id, &req));
  if (web && std::fputs("</text>\n", fp) < 0) return INFO_ERR_OUTPUT;
  return 0;
}
