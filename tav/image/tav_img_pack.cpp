// Image writer: the packers of the in-memory records (through the codec's
// field tables; the flash and vector records of layer files, millions of
// them, also have a direct form that the tests hold byte for byte to the
// tables), the writers of the fixed files of layer and symbol directories,
// the temporary tree's top directories and the IMG_DEBUG trace.
// Translation is elsewhere.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dml/dml.h"
#include "gen/gen.h"
#include "image/tav_img.h"

// Packs records in memory into the fixed-size binary records of the archive and writes them out.
// Packers fill a caller's buffer, either directly or through img_encode, whose refusals become a
// status. Whole arrays go through one block-wise template, while vectors can also be streamed: the
// first add opens the file, full blocks are flushed, and close must be called to keep the result,
// since the destructor removes a file that is still open. Internal failures are logged through the
// function below, which returns IMG_ERR_INTERNAL as the status.
int img_internal(const char *expr, const char *file, int line) {
  return gen__log_internal(expr, file, line, IMG_ERR_INTERNAL);
}

namespace {

// A value that does not fit its field: a coordinate outside the range the
// archive holds is IMG_ERR_RANGE, any other refusal a failed check.
int img_encode_status(const img_record &rec, const char *bad) {
  // Looks the refused field up by name to learn its type. Without a name the loop is skipped and
  // the failure is reported as internal.
  for (int i = 0; bad && i < rec.num_fields; i++) {
    if (rec.fields[i].type != IMG_COORD || std::strcmp(rec.fields[i].name, bad) != 0) continue;
    gen__log_write_severity("ERROR", IMG_MSG(1100, "Coordinate out of the Image range - %s %s"), rec.name, bad);
    return IMG_ERR_RANGE;
  }
  return img_internal(bad ? bad : "img_encode", __FILE__, __LINE__);
}

// buf must have room for rec.size bytes, as that size is what the codec is told.
int img_encode_rec(const img_record &rec, const void *in, uint8_t *buf, img_mode mode) {
  const char *bad = nullptr;
  if (!img_encode(rec, in, buf, rec.size, mode, &bad)) return img_encode_status(rec, bad);
  return 0;
}

// Writes n records of one size packed by pack into dir/name; nothing for n = 0.
template <typename T, typename P>
int img_write_records(const std::string &dir, const char *name, const T *recs, long n, size_t size, P pack,
                      const char *open_msg, const char *write_msg) {
  if (n < 0) return gen__log_internal("n >= 0", __FILE__, __LINE__, IMG_ERR_MEMORY);
  // Returns before the file is opened, so an empty list leaves no file behind.
  if (n == 0) return 0;
  IMG_CHECK(recs != nullptr);
  std::string path = dir + "/" + name;
  FILE *fp = std::fopen(path.c_str(), "wb");
  if (!fp) {
    gen__log_write_severity("ERROR", open_msg, path.c_str());
    return IMG_ERR_OPEN;
  }
  // Packed and written a block of records at a time.
  const long block = 16384;
  // Sized for one block, or less for a short list. 40000 records go out as 16384, 16384 and 7232
  // from the same buffer.
  std::vector<uint8_t> buf(static_cast<size_t>(std::min(n, block)) * size, 0);
  size_t nw = 0;
  for (long at = 0; at < n; at += block) {
    long k = std::min(block, n - at);
    for (long i = 0; i < k; i++) {
      int status = pack(buf.data() + static_cast<size_t>(i) * size, recs[at + i]);
      if (status) {
        // A record that cannot be packed makes the file useless: it is closed and removed, and the
        // packer's status is passed on.
        std::fclose(fp);
        std::remove(path.c_str());
        return status;
      }
    }
    nw += std::fwrite(buf.data(), size, static_cast<size_t>(k), fp);
  }
  // Buffered data may reach the disk only at the close, so a failed close counts as nothing
  // written.
  if (std::fclose(fp) != 0) nw = 0;
  if (nw < static_cast<size_t>(n)) {
    gen__log_write_severity("ERROR", write_msg, path.c_str());
    return img_internal("nw == n", __FILE__, __LINE__);
  }
  return 0;
}

// A coordinate of a layer file: its word (bits 2 to 17), its low two bits
// and bit 18 go to the places the field table gives them.
bool layer_coord(int32_t v) { return v >= 0 && v <= IMG_COORD_WRITE_MAX; }
// High byte first. Bits above 16 are dropped, which the coordinate packers rely on.
void put_word(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
// The part of a coordinate that the shift by 2 removes from its word.
uint8_t low2(int32_t v) { return static_cast<uint8_t>(v & 3); }
uint8_t bit18(int32_t v) { return img_coord_high(static_cast<uint32_t>(v)); }

} // namespace

// ---- packers ---------------------------------------------------------------------------
int img_pack_flash(uint8_t *buf, const img_mem_flash &f, bool aper_mode) {
  // The direct form covers coordinates in range outside aperture mode. Anything else takes the
  // field table below, which also names the field when a value is refused.
  if (!aper_mode && layer_coord(f.x) && layer_coord(f.y)) {
    buf[0] = static_cast<uint8_t>(f.kind & 0x0F);
    // Bit 0 is the polarity, bits 7-6 and 5-4 the low bits of x and y, bits 3 and 2 their bit 18.
    buf[1] = static_cast<uint8_t>((f.polarity & 1) | low2(f.x) << 6 | low2(f.y) << 4 | bit18(f.x) << 3 | bit18(f.y) << 2);
    // For x = 262151 the shift gives 65537 and the word keeps 1; the low bits 3 and bit 18 are in
    // byte 1, so 262144 + 1 * 4 + 3 restores x.
    put_word(buf + 2, static_cast<uint32_t>(f.x) >> 2);
    put_word(buf + 4, static_cast<uint32_t>(f.y) >> 2);
    put_word(buf + 6, img_aper_code_of_value(f.aper));
    return 0;
  }
  img_flash r{};
  r.type = f.kind & 0x0F;
  r.polarity = f.polarity & 1;
  r.x = f.x;
  r.y = f.y;
  r.aper = img_aper_code_of_value(f.aper);
  return img_encode_rec(img_flash_rec, &r, buf, aper_mode ? IMG_MODE_APER : IMG_MODE_WRITE);
}

// Same scheme as img_pack_flash with two points. Both branches must give the same bytes for the
// same record, so a change to the field table needs the same change here.
int img_pack_vector(uint8_t *buf, const img_mem_vector &v, bool aper_mode) {
  if (!aper_mode && layer_coord(v.xs) && layer_coord(v.ys) && layer_coord(v.xe) && layer_coord(v.ye)) {
    // The low bits of the start point share byte 0 with the kind; those of the end point go to
    // byte 1.
    buf[0] = static_cast<uint8_t>((v.kind & 0x0F) | low2(v.xs) << 6 | low2(v.ys) << 4);
    buf[1] = static_cast<uint8_t>((v.polarity & 1) | low2(v.xe) << 6 | low2(v.ye) << 4 | bit18(v.xs) << 3 |
                                  bit18(v.ys) << 2 | bit18(v.xe) << 1);
    put_word(buf + 2, static_cast<uint32_t>(v.xs) >> 2);
    put_word(buf + 4, static_cast<uint32_t>(v.ys) >> 2);
    put_word(buf + 6, static_cast<uint32_t>(v.xe) >> 2);
    put_word(buf + 8, static_cast<uint32_t>(v.ye) >> 2);
    // Byte 1 has no place left for bit 18 of ye, so it takes the top bit of the aperture word and
    // the code is held to 15 bits.
    put_word(buf + 10, (img_aper_code_of_value(v.aper) & 0x7FFFu) | static_cast<uint32_t>(bit18(v.ye)) << 15);
    return 0;
  }
  img_vector r{};
  r.type = v.kind & 0x0F;
  r.polarity = v.polarity & 1;
  r.xs = v.xs;
  r.ys = v.ys;
  r.xe = v.xe;
  r.ye = v.ye;
  r.aper = img_aper_code_of_value(v.aper);
  return img_encode_rec(img_vector_rec, &r, buf, aper_mode ? IMG_MODE_APER : IMG_MODE_WRITE);
}

// Copies the text record into the codec's own struct; the polarity goes in unchanged as the
// negative flag.
int img_pack_text(uint8_t *buf, const img_mem_text &t) {
  img_text r{};
  r.type = t.type;
  r.size = t.size;
  r.negative = t.polarity;
  r.mirror = t.mirror;
  r.direction = t.direction;
  r.length = t.length;
  r.x = t.x;
  r.y = t.y;
  r.zoom = t.zoom;
  return img_encode_rec(img_text_rec, &r, buf, IMG_MODE_WRITE);
}

int img_pack_sym_hdr(uint8_t *buf, const img_sym_hdr &h) { return img_encode_rec(img_sym_hdr_rec, &h, buf, IMG_MODE_WRITE); }

int img_pack_aper_rec(uint8_t *buf, const img_mem_aper &a) {
  img_aper_rec r{};
  // Copies the full width of the name field, not up to a terminator, so a.name must be at least
  // that long.
  std::memcpy(r.name, a.name, sizeof r.name);
  r.number = a.number;
  return img_encode_rec(img_aper_list_rec, &r, buf, IMG_MODE_RAW);
}

// ---- files --------------------------------------------------------------------------------
int img_write_flash_file(const std::string &dir, const img_mem_flash *recs, long n) {
  // A count above a million is logged, but the file is still written.
  if (n > 1000000) gen__log_internal("n <= 1000000", __FILE__, __LINE__, 0);
  return img_write_records(dir, "flash", recs, n, img_flash_rec.size,
                           [](uint8_t *b, const img_mem_flash &f) { return img_pack_flash(b, f, false); }, IMG_MSG(1164, "unable to open file - %s"), IMG_MSG(1180, "Unable to write to file - %s"));
}

// Runs the array through the streaming writer, so both ways give the same file. If an add fails,
// the return destroys f and its destructor removes the partial file; with n = 0 no file is opened.
int img_write_vector_file(const std::string &dir, const img_mem_vector *recs, long n) {
  if (n < 0) return gen__log_internal("n >= 0", __FILE__, __LINE__, IMG_ERR_MEMORY);
  if (n > 0) IMG_CHECK(recs != nullptr);
  img_vector_file f(dir);
  for (long i = 0; i < n; i++) GEN_TRY(img_vector_file_add(f, recs[i]));
  return img_vector_file_close(f);
}

namespace {
constexpr size_t kVectorBlock = 16384;   // records packed before a write

std::string vector_path(const img_vector_file &f) { return f.dir + "/vector"; }

// Writes the packed block as a single item, so the result is 1 or 0 whatever its size. The block
// is emptied on failure too.
int flush_vectors(img_vector_file &f) {
  size_t bytes = f.block.size();
  bool written = bytes == 0 || std::fwrite(f.block.data(), bytes, 1, f.fp) == 1;
  f.block.clear();
  if (written) return 0;
  gen__log_write_severity("ERROR", IMG_MSG(1256, "Unable to write to file - %s"), vector_path(f).c_str());
  return img_internal("nw == n", __FILE__, __LINE__);
}
} // namespace

// An open file here means that img_vector_file_close was not reached and the contents are
// incomplete.
img_vector_file::~img_vector_file() {
  if (!fp) return;
  std::fclose(fp);
  std::remove(vector_path(*this).c_str());
}

// Opens the file at the first record, so a layer without vectors gets none. Records gather in the
// block until it is full.
int img_vector_file_add(img_vector_file &f, const img_mem_vector &v) {
  if (!f.fp) {
    f.fp = std::fopen(vector_path(f).c_str(), "wb");
    if (!f.fp) {
      gen__log_write_severity("ERROR", IMG_MSG(1240, "unable to open file - %s"), vector_path(f).c_str());
      return IMG_ERR_OPEN;
    }
    // The block is flushed as soon as it reaches this size, so adding records does not reallocate
    // it.
    f.block.reserve(kVectorBlock * img_vector_rec.size);
  }
  size_t at = f.block.size();
  f.block.resize(at + img_vector_rec.size);
  if (int status = img_pack_vector(f.block.data() + at, v, false)) {
    // Takes the unfinished record off again, leaving whole records in the block; n is not raised.
    f.block.resize(at);
    return status;
  }
  f.n++;
  return f.block.size() >= kVectorBlock * img_vector_rec.size ? flush_vectors(f) : 0;
}

// Must be called after the last add, as the tail of the block is written here. Without any record
// there is nothing to close.
int img_vector_file_close(img_vector_file &f) {
  if (!f.fp) return 0;
  if (f.n > 1000000) gen__log_internal("n <= 1000000", __FILE__, __LINE__, 0);
  int status = flush_vectors(f);
  FILE *fp = f.fp;
  // Cleared before the close so that the destructor cannot close the file a second time or remove
  // a finished one.
  f.fp = nullptr;
  // A close error is reported only if the flush succeeded, so one failure is not logged twice.
  if (std::fclose(fp) != 0 && status == 0) {
    gen__log_write_severity("ERROR", IMG_MSG(1256, "Unable to write to file - %s"), vector_path(f).c_str());
    status = img_internal("nw == n", __FILE__, __LINE__);
  }
  // Runs after the close, whichever step failed, so no partial file remains.
  if (status) std::remove(vector_path(f).c_str());
  return status;
}

// The names of the vector apertures, in the order of recs; the flash list below uses the same
// record form.
int img_write_vec_aper_file(const std::string &dir, const img_mem_aper *recs, long n) {
  return img_write_records(dir, "vec_aper", recs, n, img_aper_list_rec.size, img_pack_aper_rec, IMG_MSG(1317, "unable to open file - %s"), IMG_MSG(1333, "Unable to write to file - %s"));
}

int img_write_flash_aper_file(const std::string &dir, const img_mem_aper *recs, long n) {
  return img_write_records(dir, "flash_aper", recs, n, img_aper_list_rec.size, img_pack_aper_rec, IMG_MSG(1393, "unable to open file - %s"), IMG_MSG(1409, "Unable to write to file - %s"));
}

// Writes the size and fill steps of a symbol. For kinds 0 and 1 sym is itself the size in database
// units, for kind 2 it is the symbol's entity.
int img_write_sym_hdr(int sym, int kind, const std::string &dir, bool use_size, int width, int height) {
  int xmin = 0, ymin = 0, xmax = 0, ymax = 0, fill_dx = 0, fill_dy = 0;
  if (kind == 0 || kind == 1) {
    // Rounds up to 199 mils and squares up to 2000 mils are standard apertures.
    IMG_CHECK(kind == 0 ? sym > 2021840 : sym > 20320000);
    // A box centred on the origin.
    xmin = ymin = -sym / 2;
    xmax = ymax = sym / 2;
  } else {
    IMG_CHECK(kind == 2);
    int standard = 0;
    mat_limits_struc lim{};
    dml_prop_struc p[] = {{"standard_fsym", &standard}, {"limits", &lim}};
    GEN_TRY(dml__data_getv(sym, p, 2));
    // Fill steps are read only for symbols that are not standard; the others keep 0.
    if (!standard) {
      dml_prop_struc q[] = {{"fill_dx", &fill_dx}, {"fill_dy", &fill_dy}};
      GEN_TRY(dml__data_getv(sym, q, 2));
    }
    xmin = lim.xmin, ymin = lim.ymin, xmax = lim.xmax, ymax = lim.ymax;
  }
  img_sym_hdr h{};
  // The subtraction is done in 64 bits because the difference of two ints may not fit one. With
  // use_size the caller's width and height replace the limits.
  h.dx = img_units(use_size ? width : static_cast<int64_t>(xmax) - xmin);
  h.dy = img_units(use_size ? height : static_cast<int64_t>(ymax) - ymin);
  h.fill_dx = img_units(fill_dx);
  h.fill_dy = img_units(fill_dy);
  // Must match img_sym_hdr_rec.size: the codec is told that size, and these 10 bytes are what is
  // written.
  uint8_t buf[10];
  GEN_TRY(img_pack_sym_hdr(buf, h));
  std::string path = dir + "/" + IMG_SYM_HDR;
  FILE *fp = std::fopen(path.c_str(), "wb");
  if (!fp) {
    gen__log_write_severity("ERROR", IMG_MSG(1602, "unable to open file - %s"), path.c_str());
    return IMG_ERR_OPEN;
  }
  size_t nw = std::fwrite(buf, sizeof buf, 1, fp);
  if (std::fclose(fp) != 0) nw = 0;
  if (nw != 1) {
    gen__log_write_severity("ERROR", IMG_MSG(1611, "Unable to write to file - %s"), path.c_str());
    return img_internal("nw == 1", __FILE__, __LINE__);
  }
  return 0;
}

namespace {
// Writes one record at the current position of fp, which the caller opens and closes.
int img_write_one(FILE *fp, const img_record &rec, const void *in) {
  IMG_CHECK(fp != nullptr);
  std::vector<uint8_t> buf(rec.size, 0);
  GEN_TRY(img_encode_rec(rec, in, buf.data(), IMG_MODE_WRITE));
  IMG_CHECK(std::fwrite(buf.data(), rec.size, 1, fp) == 1);
  return 0;
}
} // namespace

int img_write_pcbhdr_rec(FILE *fp, const img_pcb_hdr &h) { return img_write_one(fp, img_pcb_hdr_rec, &h); }
int img_write_layerhdr_rec(FILE *fp, const img_lyr_hdr &h) { return img_write_one(fp, img_lyr_hdr_rec, &h); }

// Stops at the first directory that fails; those created before it stay.
int img_create_dir(const std::string &root) {
  static const char *const k_dirs[] = {"aperture", "panels", "pcbs", "symbols", "system"};
  for (const char *d : k_dirs) {
    int created = 0;
    GEN_TRY(gen__fs_create_dir((root + "/" + d).c_str(), 509, 0, &created));
  }
  return 0;
}

int img_debug_print(int, const char *fmt, ...) {
  // A trace never fails the writer: the format goes through the catalogue first.
  if (!std::getenv("IMG_DEBUG")) return 0;
  // Longer text is cut to 2047 characters by vsnprintf.
  char text[2048];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, gen__nls_nlst(fmt), ap);
  va_end(ap);
  size_t n = std::strlen(text);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == ' ')) text[--n] = '\0';   // one line each
  // The text goes in as an argument, so a percent sign in it is not read as a format.
  gen__log_write_severity(2, "%s\n", text);
  return 0;
}
