// Layer directories of Image archives: the aperture lists, flash, vector and
// extra files read into the open job layer, and the line rule for square
// apertures on diagonals. The edit file is read in tav_iimg_edit.cpp.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dml/dml.h"
#include "gen/gen.h"
#include "image/tav_iimg_trans.h"

namespace {

// The layer's ".smd" attribute set (empty when the job has no ".smd").
struct smd_set {
  // Stays false until prepare_smd has filled the set, so the add paths test it and never attach an
  // unfilled set.
  bool ready = false;
  dml_fatr_set_struc set{};
};
int prepare_smd(int layer, smd_set *out) {
  int num = -1;
  // A failed lookup of ".smd" is not an error: the function returns 0 with ready still false, and
  // the layer's features are added without the attribute.
  if (dml__atr_num(layer, ".smd", 0x40000000, &num) != 0) return 0;
  GEN_TRY(dml__fatr_struc_reset(layer, &out->set));
  GEN_TRY(dml__fatr_struc_add(layer, num, &out->set, 1));
  out->ready = true;
  return 0;
}

// Aperture list: 17-byte records until a short read. Missing: empty.
int read_aper_file(const std::string &path, std::vector<iimg_aper_entry> *list) {
  // The caller reuses one vector for "flash_aper" and then "vec_aper". Clearing it before the
  // missing-file return keeps flash apertures from resolving vector codes when "vec_aper" is
  // absent.
  list->clear();
  if (gen__fs_file_type(path.c_str()) != 1) return 0;
  FILE *fp = std::fopen(path.c_str(), "rb");
  if (!fp) {
    gen__err_ext(IIMG_ERR_OPEN, IIMG_MSG(1401, "unable to open apertures file - %s"), path.c_str());
    return IIMG_ERR_OPEN;
  }
  uint8_t b[32];
  // A trailing fragment ends the loop without an error: a 40-byte file gives two 17-byte records
  // and its last 6 bytes are dropped.
  while (std::fread(b, 1, img_aper_list_rec.size, fp) == img_aper_list_rec.size) {
    img_aper_rec r{};
    img_decode(img_aper_list_rec, b, img_aper_list_rec.size, &r);
    size_t len = std::strlen(r.name);
    // One empty or overlong name rejects the whole file. Entries already in the list are then of
    // no use, because the caller stops on the error.
    if (len < 1 || len > IMG_NAME_MAX) {
      std::fclose(fp);
      gen__err_ext(IIMG_ERR_APER_LIST, IIMG_MSG(1402, "illegal apertures file - %s"), path.c_str());
      return IIMG_ERR_APER_LIST;
    }
    iimg_aper_entry e{};
    e.number = r.number;
    gen__str_ncpy(e.name, r.name, IMG_NAME_MAX);
    list->push_back(e);
  }
  std::fclose(fp);
  return 0;
}

// Symbol type, symbol and SMD flag of an aperture code of a layer file.
int layer_aper(uint16_t code, const std::vector<iimg_aper_entry> &list, int *st, int *sym, bool *smd) {
  *smd = false;
  // The code is first tried as a standard aperture. Only IMG_STD_SPECIAL goes on to the layer's
  // own list, with the top bit masked off, so 0x8005 looks up number 5. The SMD flag can become
  // true only on that second path.
  iimg_decode_std_aper(code, st, sym);
  if (*st != IMG_STD_SPECIAL) return 0;
  return iimg_lookup_layer_aper(code & 0x7FFFu, list, st, sym, smd);
}

// A fixed-record data file read in pieces of `per_piece` records: each
// whole record handed to fn. Missing: nothing.
template <typename Fn>
int read_pieces(const std::string &path, const img_record &rec, const char *open_msg, Fn fn) {
  if (gen__fs_file_type(path.c_str()) != 1) return 0;
  FILE *fp = std::fopen(path.c_str(), "rb");
  if (!fp) {
    gen__err_ext(IIMG_ERR_OPEN, open_msg, path.c_str());
    return IIMG_ERR_OPEN;
  }
  // The buffer is an exact multiple of the record size, so a full read never splits a record
  // across two pieces.
  std::vector<uint8_t> piece(2000 * rec.size);
  int s = 0;
  size_t got;
  // A nonzero status from fn ends both loops, and the file is still closed before that status is
  // returned.
  while (!s && (got = std::fread(piece.data(), 1, piece.size(), fp)) > 0) {
    for (size_t at = 0; !s && at + rec.size <= got; at += rec.size) s = fn(piece.data() + at);
    // A short read means end of file or a read error, so no further read is tried. Bytes too few
    // for a whole record were already skipped by the inner loop's bound.
    if (got < piece.size()) break;
  }
  std::fclose(fp);
  return s;
}

int add_with_smd(int layer, const dml_feat_struc &f, bool smd, const smd_set &set) {
  int ind = -1;
  // The feature goes in first because the attribute set is attached through the index this call
  // returns.
  GEN_TRY(dml__f_add(layer, &f, &ind, 0));
  if (smd && set.ready) GEN_TRY(dml__fatr_set_f(layer, &set.set, ind, 0, 0));
  return 0;
}

int read_flash_file(const std::string &path, int layer, int dx, int dy, const std::vector<iimg_aper_entry> &list) {
  smd_set set;
  // Prepared once per file and shared by its records. The lambda below holds it by reference,
  // which works because read_pieces finishes before this function returns.
  GEN_TRY(prepare_smd(layer, &set));
  return read_pieces(path, img_flash_rec, IIMG_MSG(1403, "unable to open flash file - %s"), [&](const uint8_t *p) {
    img_flash r{};
    img_decode(img_flash_rec, p, img_flash_rec.size, &r);
    dml_feat_struc f{};
    bool smd = false;
    int st = 0, sym = 0;
    GEN_TRY(layer_aper(r.aper, list, &st, &sym, &smd));
    f.flags.type = DML_F_TYPE_PAD;
    f.flags.sym_type = static_cast<unsigned>(st);
    // The sense is inverted between record and feature: a nonzero record polarity is stored as 0,
    // and zero as 1.
    f.flags.polarity = r.polarity ? 0 : 1;
    f.sym = sym;
    f.x = static_cast<int>(img_units_to_db(r.x)) + dx;
    f.y = static_cast<int>(img_units_to_db(r.y)) + dy;
    f.ind = -1;
    return add_with_smd(layer, f, smd, set);
  });
}

int read_vector_file(const std::string &path, int layer, int dx, int dy, const std::vector<iimg_aper_entry> &list) {
  smd_set set;
  GEN_TRY(prepare_smd(layer, &set));
  return read_pieces(path, img_vector_rec, IIMG_MSG(1404, "unable to open vector file - %s"), [&](const uint8_t *p) {
    img_vector r{};
    img_decode(img_vector_rec, p, img_vector_rec.size, &r);
    bool smd = false;
    int st = 0, sym = 0;
    GEN_TRY(layer_aper(r.aper, list, &st, &sym, &smd));
    dml_feat_struc f = iimg_vector_line(r, st, sym, dx, dy);
    // A null set tells iimg_add_line_feature to add no attribute, even when the aperture itself is
    // flagged SMD.
    return iimg_add_line_feature(layer, f, smd, set.ready ? &set.set : nullptr);
  });
}

// Symbol list of "extra": a name per 20-byte record (empty slots kept).
int read_extra_file(const std::string &path, std::vector<std::string> *names) {
  names->clear();
  int64_t size = gen__fs_file_size(path.c_str());
  if (size <= 0 || gen__fs_file_type(path.c_str()) != 1) return 0;
  size_t count = 0;
  // The size must divide into whole records before the file is opened, unlike the aperture lists,
  // where a trailing fragment is tolerated.
  if (!img_whole_records(img_extra_rec, static_cast<size_t>(size), &count)) {
    gen__err_ext(IIMG_ERR_EXTRA, IIMG_MSG(1405, "illegal extra file - %s"), path.c_str());
    return IIMG_ERR_EXTRA;
  }
  FILE *fp = std::fopen(path.c_str(), "rb");
  if (!fp) {
    gen__err_ext(IIMG_ERR_OPEN, IIMG_MSG(1406, "unable to open extra file - %s"), path.c_str());
    return IIMG_ERR_OPEN;
  }
  uint8_t b[32];
  int s = 0;
  for (size_t i = 0; i < count && !s; i++) {
    // The count came from the file size, so a short read here means a read failure or a file that
    // changed in between. It is reported as an internal error, not as an illegal file.
    if (std::fread(b, 1, img_extra_rec.size, fp) != img_extra_rec.size) {
      s = gen__log_internal("whole extra records", __FILE__, __LINE__, IIMG_ERR_INTERNAL);
      break;
    }
    img_extra e{};
    img_decode(img_extra_rec, b, img_extra_rec.size, &e);
    // Names are pushed even when empty, so an index in the vector equals the record number in the
    // file.
    if (std::strlen(e.name) > IMG_NAME_MAX) s = gen__log_internal("strlen(name) <= 14", __FILE__, __LINE__, IIMG_ERR_INTERNAL);
    else names->push_back(e.name);
  }
  std::fclose(fp);
  return s;
}

} // namespace

// Only builds the feature and adds nothing. Both ends are converted to database units first and
// then shifted by the same dx, dy through the clamping helper.
dml_feat_struc iimg_vector_line(const img_vector &v, int sym_type, int sym, int dx, int dy) {
  dml_feat_struc f{};
  f.flags.type = DML_F_TYPE_LINE;
  f.flags.sym_type = static_cast<unsigned>(sym_type);
  f.flags.polarity = v.polarity ? 0 : 1;
  f.sym = sym;
  f.xs = iimg_add_clamped(img_units_to_db(v.xs), dx);
  f.ys = iimg_add_clamped(img_units_to_db(v.ys), dy);
  f.xe = iimg_add_clamped(img_units_to_db(v.xe), dx);
  f.ye = iimg_add_clamped(img_units_to_db(v.ye), dy);
  f.ind = -1;
  return f;
}

// Adds a line as it is, except for a square aperture on a diagonal while iimg_image_flag() is off.
// That line becomes three features: a square dot at each end and a round line between them. A
// square line from (0,0) to (10,10) gives dots at (0,0) and (10,10) plus the round line.
int iimg_add_line_feature(int target, const dml_feat_struc &line, bool smd, const dml_fatr_set_struc *set) {
  GEN_CHECK(line.flags.type == DML_F_TYPE_LINE, IIMG_ERR_INTERNAL);
  // Both coordinates must differ, so horizontal, vertical and zero-length lines keep their square
  // symbol.
  bool diagonal = line.xs != line.xe && line.ys != line.ye;
  if (line.flags.sym_type == DML_F_SYM_SQUARE && diagonal) {
    if (iimg_image_flag()) return dml__f_add(target, &line, nullptr, 0);
    dml_feat_struc dot = line;
    // A dot is a line feature whose two ends coincide. Symbol and polarity come from the original
    // line.
    dot.xe = dot.xs, dot.ye = dot.ys;
    GEN_TRY(dml__f_add(target, &dot, nullptr, 0));
    dot.xs = dot.xe = line.xe, dot.ys = dot.ye = line.ye;
    GEN_TRY(dml__f_add(target, &dot, nullptr, 0));
    dml_feat_struc round = line;
    round.flags.sym_type = DML_F_SYM_ROUND;
    return dml__f_add(target, &round, nullptr, 0);
  }
  int ind = -1;
  GEN_TRY(dml__f_add(target, &line, &ind, 0));
  if (smd && set) GEN_TRY(dml__fatr_set_f(target, set, ind, 0, 0));
  return 0;
}

// The order matters: each aperture list is read just before the file whose codes it resolves, and
// "extra" before the edit file that receives its names. The first error ends the sequence, and
// features already added stay in the layer.
int iimg_translate_layer_files(const char *dir, int layer, int dx, int dy) {
  GEN_CHECK(GEN_PTR_OK(dir), IIMG_ERR_INTERNAL);
  // A layer without a directory is accepted and simply stays empty.
  if (gen__fs_file_type(dir) != 2) return 0;
  std::string d(dir);
  std::vector<iimg_aper_entry> list;
  GEN_TRY(read_aper_file(d + "/flash_aper", &list));
  GEN_TRY(read_flash_file(d + "/flash", layer, dx, dy, list));
  GEN_TRY(read_aper_file(d + "/vec_aper", &list));
  GEN_TRY(read_vector_file(d + "/vector", layer, dx, dy, list));
  std::vector<std::string> symbols;
  GEN_TRY(read_extra_file(d + "/extra", &symbols));
  return iimg_read_edit_file((d + "/edit").c_str(), layer, dx, dy, symbols);
}
