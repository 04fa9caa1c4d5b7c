// "Excellon .Img" reader, one image file: the first pass turns the 6-bit
// digit records into a decimal record buffer, the second executes it
// through the record table (flashes, lines, arcs, image placements). The
// set, apertures and steps are in tav_exci_read.cpp.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tav_units.h"
#include "dml/dml.h"
#include "dml/dml_fsym.h"
#include "gen/gen.h"
#include "photoplot/tav_exci_int.h"
#include "readers/rd_frame.h"

namespace {

// The check in convert_line uses >=, so 499 characters pass and 500 fail; leading blanks and a CR
// before the LF count too.
constexpr size_t kMaxLine = 500;          // a record line holds fewer characters
constexpr size_t kProgressBytes = 20000;  // bytes of input per progress step

int exci_internal(const char *expr, int line) { return gen__log_internal(expr, __FILE__, line, EXCI_ERR_INTERNAL); }
// A macro, so that __LINE__ is the line of the failed check and the return leaves the function
// that made it.
#define EXCI_FAIL(expr) return exci_internal(expr, __LINE__)

// ---- fields --------------------------------------------------------------------

// The text from *from up to the first delimiter (blank by default) into
// *out; *from moves behind it and the white space that follows. A field of
// max characters or more is a failed check.
int exci_next_field(const char **from, const char *end, std::string *out, size_t max, const char *delims = " ") {
  const char *p = *from;
  while (p < end && (*p == ' ' || *p == '\t')) p++;
  const char *q = p;
  size_t nd = std::strlen(delims);
  while (q < end && !std::memchr(delims, *q, nd)) q++;   // a NUL byte is no delimiter
  if (static_cast<size_t>(q - p) >= max) EXCI_FAIL("len < max_len");
  out->assign(p, q);
  while (q < end && (*q == ' ' || *q == '\t' || *q == '\r' || *q == '\n')) q++;
  *from = q;
  return 0;
}

// One 6-bit digit field appended to buf as " %d".
int exci_convert_number_field(const char **from, const char *end, std::string *buf) {
  std::string f;
  // An empty field decodes to 0. Decoding stops at the first character that is no digit, so the CR
  // of a CR LF line end does not change the number.
  GEN_TRY(exci_next_field(from, end, &f, 199));
  bool neg = !f.empty() && f[0] == '-';
  // The lowest digit comes first: "/0" is 1 + 2 * 64 = 129, and "-/0" gives -129.
  uint32_t mag = exci_decode_b64_number(f.c_str() + (neg ? 1 : 0));
  long long v = neg ? -static_cast<long long>(mag) : static_cast<long long>(mag);
  // The decoder fills all 32 bits, so the sign is applied in 64 bits first. A magnitude of
  // 2147483648 passes only with a minus, as INT32_MIN.
  if (v > INT32_MAX || v < INT32_MIN) EXCI_FAIL("value fits 32 bits");
  *buf += " " + std::to_string(v);
  return 0;
}

// ---- first pass ----------------------------------------------------------------

// A record of 6-bit digit number fields (F, S, A): its letter and the
// numbers in decimal.
int convert_numbers(char c, const char *, const char *p, const char *end, std::string *buf) {
  *buf += c;
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) p++;
  // The number of fields is not checked here; draw_record reports a record that is too short.
  while (p < end) {
    const char *before = p;
    GEN_TRY(exci_convert_number_field(&p, end, buf));
    // The loop ends only if each field moves p, so a field that takes nothing must fail rather
    // than repeat forever.
    if (p == before) EXCI_FAIL("field read");
  }
  *buf += '\n';
  return 0;
}

// A comment is kept as it is.
int convert_comment(char, const char *line, const char *, const char *end, std::string *buf) {
  // Copied from the start of the line, leading blanks included. The second pass looks at the first
  // character only, so an indented comment matches no record there and is passed over.
  buf->append(line, end);
  *buf += '\n';
  return 0;
}

// R: layer, image name, x, y, angle, spare1, spare2, mirror.
int convert_image(char, const char *, const char *p, const char *end, std::string *buf) {
  *buf += 'R';
  std::string text;
  GEN_TRY(exci_convert_number_field(&p, end, buf));   // layer
  GEN_TRY(exci_next_field(&p, end, &text, 499));       // image
  *buf += " " + text;
  for (int k = 0; k < 5; k++) GEN_TRY(exci_convert_number_field(&p, end, buf));   // x y angle spare1 spare2
  // The mirror word is copied as text, not decoded, so CR has to be a delimiter here or it would
  // become part of the word.
  GEN_TRY(exci_next_field(&p, end, &text, 499, " \r\n"));   // mirror
  *buf += " " + text + "\n";
  return 0;
}

// The first pass by record letter; p is the text after the letter.
const struct {
  char c;
  int (*convert)(char c, const char *line, const char *p, const char *end, std::string *buf);
} exci_convert_records[] = {
    {'#', convert_comment}, {'F', convert_numbers}, {'S', convert_numbers},
    {'A', convert_numbers}, {'R', convert_image},
};

// One record line (without its LF) appended to buf in decimal form.
int convert_line(const char *p, const char *end, std::string *buf) {
  if (static_cast<size_t>(end - p) >= kMaxLine) EXCI_FAIL("line_len < 500");
  const char *line = p;
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) p++;
  // A blank line adds nothing to buf, not even an LF.
  if (p == end) return 0;
  for (const auto &r : exci_convert_records)
    if (r.c == *p) return r.convert(*p, line, p + 1, end, buf);
  // An unknown record letter fails the whole file in this pass, whereas exci_exec_records skips
  // letters it does not find.
  EXCI_FAIL("0");
}

// The records of a file's text (size bytes) in decimal form into buf, with
// progress by chunks of the text when show_progress is set.
int convert_text(const std::string &path, const char *text, size_t size, int show_progress, std::string *buf) {
  // The chunk is never larger than the text and never 0, even for an empty file.
  size_t chunk = std::min<size_t>(kProgressBytes, size > 0 ? size : 1);
  rd::progress bar("@$@#tav_exci@$@#GENERAL@$@#1180@$@#Initial file translation ...", size, chunk, exci_state.stop,
                   show_progress != 0);
  const char *b = text, *e = text + size;
  for (const char *p = b; p < e;) {
    bar.at(static_cast<size_t>(p - b), path.c_str());   // a stop is seen by the second pass
    // The last record is read also without its LF.
    const char *lf = static_cast<const char *>(std::memchr(p, '\n', e - p));
    if (int s = convert_line(p, lf ? lf : e, buf)) return s;
    p = lf ? lf + 1 : e;
  }
  return 0;
}

int exci_read_img_file(const std::string &path, int show_progress, std::string *buf) {
  GEN_CHECK(!path.empty(), EXCI_ERR_INTERNAL);
  if (gen__unix_access(path.c_str(), 0) != 0) {
    gen__err_ext(EXCI_ERR_ACCESS, "@$@#tav_exci@$@#GENERAL@$@#1167@$@#Path : %s", path.c_str());
    return EXCI_ERR_ACCESS;
  }
  char *text = nullptr;
  int64_t size = 0;
  if (gen__fs_file_read(path.c_str(), &text, &size) != 0) {
    gen__err_ext(EXCI_ERR_OPEN, "@$@#tav_exci@$@#GENERAL@$@#1173@$@#Path : %s", path.c_str());
    return EXCI_ERR_OPEN;
  }
  buf->clear();
  buf->reserve(static_cast<size_t>(size) + 1);
  // The status is held until text is freed, so the buffer is released on failure as well. After a
  // failure buf may hold the records converted before the bad line.
  int s = convert_text(path, text, static_cast<size_t>(size), show_progress, buf);
  gen__mem_free(text, 1, __FILE__, __LINE__);
  return s;
}

// ---- second pass ----------------------------------------------------------------

struct record_fields {
  const char *p, *end;
  bool missing = false;
  long long num() {
    std::string f;
    const char *q = p;
    if (exci_next_field(&q, end, &f, 199) != 0 || f.empty()) {
      missing = true;
      return 0;
    }
    int v = 0;
    if (!rd::parse_int(f, &v)) {
      missing = true;
      return 0;
    }
    p = q;
    return v;
  }
  std::string text() {
    std::string f;
    const char *q = p;
    if (exci_next_field(&q, end, &f, 499) != 0 || f.empty()) {
      missing = true;
      return "";
    }
    p = q;
    return f;
  }
};

// Finds the layer a feature goes to. With a serial of 0 or more it comes from the step table and
// the layer number is marked as used; otherwise the entity is asked for its layer and the answer
// is kept for the following records of the same entity. Entity -1 only drops that kept answer and
// leaves *lyrid unset.
int exci_get_layer_id(int entity, int serial, int layer, int *lyrid) {
  if (entity == -1) {
    exci_state.last_ent = -1;
    return 0;
  }
  if (layer < 0 || layer >= EXCI_NUM_LAYERS) EXCI_FAIL("lyr_num >= 0 && lyr_num < 250");
  if (serial >= 0) {
    if (serial >= static_cast<int>(exci_state.stps.size())) EXCI_FAIL("serial < num_stps");
    *lyrid = exci_state.stps[serial].lyrids[layer];
    exci_state.lyr_nums[layer].used = true;
    return 0;
  }
  if (entity == exci_state.last_ent) {
    *lyrid = exci_state.last_lyrid;
    return 0;
  }
  int lyr = -1;
  GEN_TRY(dml__fsym_stpid2lyrid(entity, &lyr));
  if (lyr == -1) EXCI_FAIL("lyrid != -1");
  // Stored only after a successful lookup, so a failed one cannot be served from the cache later.
  exci_state.last_ent = entity;
  exci_state.last_lyrid = lyr;
  *lyrid = lyr;
  return 0;
}

bool coord_db(long long v, int *db) { return rd::mul32(v, EXCI_COORD_DB, db); }

// A flash, line or arc: layer, D-code, then the coordinates.
int draw_record(int job, int entity, int serial, const char *p, const char *end, int type) {
  record_fields r{p, end};
  long long layer = r.num(), dcode = r.num();
  // An arc has one more field between D-code and coordinates. It must be read to step over it, or
  // every coordinate would shift by one.
  long long kind = type == DML_F_TYPE_ARC ? r.num() : 0;
  (void)kind;
  int n = type == DML_F_TYPE_PAD ? 2 : type == DML_F_TYPE_LINE ? 4 : 6;
  int c[6] = {0, 0, 0, 0, 0, 0};
  // A missing field reads as 0 and passes the range check, so it is reported by the test of
  // r.missing below.
  for (int k = 0; k < n; k++)
    if (!coord_db(r.num(), &c[k])) EXCI_FAIL("coordinate fits 32 bits");
  if (r.missing) EXCI_FAIL("fields present");
  if (layer < 0 || layer >= EXCI_NUM_LAYERS) EXCI_FAIL("lyr_num >= 0 && lyr_num < 250");
  int lyr = -1;
  GEN_TRY(exci_get_layer_id(entity, serial, static_cast<int>(layer), &lyr));
  int sym_type = 0, sym = 0, polarity = 0, ignore = 0;
  // The range is tested before the cast to int; a D-code outside it takes the same error path as
  // one whose lookup fails.
  int s = dcode < 0 || dcode > INT32_MAX ? EXCI_ERR_DCODE
                                         : exci_dcode_to_symbol(job, static_cast<int>(dcode), &sym_type, &sym, &polarity, &ignore);
  if (s) {
    const double in = TAV_DB_PER_INCH;
    if (type == DML_F_TYPE_PAD)
      gen__log_write_severity("ERROR", "@$@#tav_exci@$@#GENERAL@$@#1502@$@#Error in layer - %d. Pad coordinates: Xs - %.4lg Ys - %.4lg",
                              static_cast<int>(layer), c[0] / in, c[1] / in);
    else if (type == DML_F_TYPE_LINE)
      gen__log_write_severity("ERROR",
                              "@$@#tav_exci@$@#GENERAL@$@#1584@$@#Error in layer - %d. Line coordinates: Xs - %.4lg Ys - %.4lg Xe - %.4lg Ye - %.4lg",
                              static_cast<int>(layer), c[0] / in, c[1] / in, c[2] / in, c[3] / in);
    else
      gen__log_write_severity("ERROR", "@$@#tav_exci@$@#GENERAL@$@#1689@$@#Error in layer - %d. Arc center coordinates: Xc - %.4lg Yc - %.4lg",
                              static_cast<int>(layer), c[0] / in, c[1] / in);
    return s;
  }
  // An ignored aperture draws nothing and is no error. Its layer has already been marked as used
  // by the lookup above.
  if (ignore) return 0;
  dml_feat_struc f{};
  f.flags.type = type;
  f.flags.sym_type = sym_type;
  f.flags.polarity = polarity;
  // The feature keeps the low 12 bits of the D-code, so 4097 is stored as 1; the symbol was looked
  // up with the full number.
  f.flags.dcode = static_cast<unsigned>(dcode) & 0xFFF;
  f.sym = sym;
  if (type == DML_F_TYPE_PAD) {
    f.x = c[0];
    f.y = c[1];
  } else if (type == DML_F_TYPE_LINE) {
    f.xs = c[0];
    f.ys = c[1];
    f.xe = c[2];
    f.ye = c[3];
  } else {
    // The record gives the centre first, then the start and the end point.
    f.xc = c[0];
    f.yc = c[1];
    f.xs = c[2];
    f.ys = c[3];
    f.xe = c[4];
    f.ye = c[5];
    f.flags.cw = 0;
  }
  f.ind = -1;
  return rd::emit(lyr, f, -1);
}

int exci_rec_comment(int, int, int, const char *, const char *) { return 0; }
int exci_rec_flash(int job, int ent, int serial, const char *p, const char *end) {
  return draw_record(job, ent, serial, p, end, DML_F_TYPE_PAD);
}
int exci_rec_line(int job, int ent, int serial, const char *p, const char *end) {
  return draw_record(job, ent, serial, p, end, DML_F_TYPE_LINE);
}
int exci_rec_arc(int job, int ent, int serial, const char *p, const char *end) {
  return draw_record(job, ent, serial, p, end, DML_F_TYPE_ARC);
}

int exci_add_sr_entry(int, int entity, const std::string &image, int x, int y, int angle, int mirror) {
  int stpid = -1;
  GEN_TRY(exci_find_step_by_fs_name(image, &stpid));
  if (stpid == -1) {
    gen__err_ext(EXCI_ERR_IMAGE_NAME, "@$@#tav_exci@$@#GENERAL@$@#1837@$@#Name : %s", image.c_str());
    return EXCI_ERR_IMAGE_NAME;
  }
  // Turns the angle into quarter turns and reverses their sense: 90 gives q = 1 and rot = 3, while
  // 270 and -90 both give q = 3 and rot = 1. The sum with 4 is enough because callers pass angles
  // above -360.
  int q = angle / 90;
  if (q < 0) q += 4;
  step_sr_row row{};
  row.stpid = stpid;
  row.xa = x;
  row.ya = y;
  row.nx = row.ny = 1;
  row.rot = (4 - (q % 4)) % 4;
  row.mirror = mirror;
  return dml__stp_tab_add(entity, &row, -1);
}

// R record: layer, image, x, y, angle, spare1, spare2, mirror.
int exci_rec_image_ref(int job, int entity, int, const char *p, const char *end) {
  record_fields r{p, end};
  r.num();   // layer: no meaning here
  std::string image = r.text();
  int x = 0, y = 0;
  if (!coord_db(r.num(), &x) || !coord_db(r.num(), &y)) EXCI_FAIL("coordinate fits 32 bits");
  long long a = r.num();
  r.num();   // spare1
  r.num();   // spare2
  std::string mirror_word = r.text();
  if (r.missing) EXCI_FAIL("fields present");
  // 1/10000 degree to whole degrees, half away from zero, then modulo 360.
  long long deg = (a >= 0 ? a + 5000 : a - 5000) / 10000;
  // The remainder keeps its sign: 900000 gives 90 and -900000 gives -90. exci_add_sr_entry wraps
  // the negative ones.
  int angle = static_cast<int>(deg % 360);
  int mirror = 0;
  std::string m = mirror_word;
  // XY must be tested before the single letters, since it also begins with X. Mirroring in both
  // axes equals a half turn, so no mirror is set; Y alone is the X case plus a half turn.
  if (gen__str_cmp_nc(m.c_str(), "XY") == 0) {
    angle = (angle + 180) % 360;
  } else if (m[0] == 'X') {
    mirror = 1;
  } else if (m[0] == 'Y') {
    mirror = 1;
    angle = (angle + 180) % 360;
  }
  return exci_add_sr_entry(job, entity, image, x, y, angle, mirror);
}

using record_fn = int (*)(int job, int entity, int serial, const char *text, const char *end);
// The entry with letter 0 ends the search loop, so it must stay last.
const struct {
  char c;
  exci_record_id id;
  record_fn fn;
} exci_img_records[] = {{'#', EXCI_REC_COMMENT, exci_rec_comment},
                        {'F', EXCI_REC_FLASH, exci_rec_flash},
                        {'S', EXCI_REC_LINE, exci_rec_line},
                        {'A', EXCI_REC_ARC, exci_rec_arc},
                        {'R', EXCI_REC_IMAGE, exci_rec_image_ref},
                        {0, EXCI_REC_COMMENT, nullptr}};

int exci_exec_records(int job, int entity, const std::string &buf, int show_progress) {
  int serial = -1;
  GEN_TRY(exci_find_step_by_id(entity, &serial));
  size_t chunk = std::min<size_t>(kProgressBytes, buf.empty() ? 1 : buf.size());
  rd::progress bar("@$@#tav_exci@$@#GENERAL@$@#1370@$@#Translating file buffer ...", buf.size(), chunk,
                   exci_state.stop, show_progress != 0);
  const char *b = buf.data(), *e = b + buf.size();
  for (const char *p = b; p < e;) {
    // A stop returns 0, not an error, and what was already added to the entity remains.
    if (bar.at(static_cast<size_t>(p - b), "")) return 0;
    const char *lf = static_cast<const char *>(std::memchr(p, '\n', e - p));
    const char *end = lf ? lf : e;
    for (int k = 0; exci_img_records[k].c; k++)
      if (exci_img_records[k].c == *p) {
        // The first failing record ends the pass; features emitted before it are not taken back.
        GEN_TRY(exci_img_records[k].fn(job, entity, serial, p + 1, end));
        break;
      }
    p = lf ? lf + 1 : e;
  }
  return 0;
}

} // namespace

int exci_translate_img_file(int job, int entity, const std::string &path, int show_progress) {
  int type = -1;
  dml_prop_struc p[] = {{"type", &type}};
  GEN_TRY(dml__data_getv(entity, p, 1));
  // A symbol without its image file is logged and counted as success, so the caller can go on. For
  // other entity types the missing file becomes EXCI_ERR_ACCESS in exci_read_img_file.
  if (type == DML_ENT_TYPE_SYM && gen__unix_access(path.c_str(), 0) != 0) {
    gen__log_write_severity("ERROR", "@$@#tav_exci@$@#GENERAL@$@#1106@$@#could not find aperture - %s", path.c_str());
    return 0;
  }
  if (show_progress) {
    gen__com_progress_frame_open("@$@#tav_exci@$@#GENERAL@$@#1120@$@#Translating Excellon .Img File ...", 100,
                                 __FILE__, __LINE__, exci_state.stop);
    gen__com_progress_step_open("", 40, 0, __FILE__, __LINE__, exci_state.stop);
  }
  std::string buf;
  int s = exci_read_img_file(path, show_progress, &buf);
  // The status is kept in s rather than returned at once, so that each opened step and the frame
  // are closed on failure too. The two steps share the frame's 100 as 40 for reading and 60 for
  // executing.
  if (show_progress) {
    gen__com_progress_step_close();
    gen__com_progress_step_open("", 60, 0, __FILE__, __LINE__, exci_state.stop);
  }
  // A stop during the first pass is caught here, before any record is executed; the stop pointer
  // may be null.
  if (s == 0 && !(exci_state.stop && *exci_state.stop)) s = exci_exec_records(job, entity, buf, show_progress);
  if (show_progress) {
    gen__com_progress_step_close();
    gen__com_progress_frame_close();
  }
  return s;
}
