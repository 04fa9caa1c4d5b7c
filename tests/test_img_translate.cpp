// Translation of Image archive objects into a job: standard aperture names
// and codes, symbols, special apertures and wheels, layer files, edit files
// with texts and rout data, pcbs and panels with their step-repeat tables,
// and a whole archive through the host program. Archives are built here
// with the record codec.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "builder.h"
#include "data.h"
#include "files.h"
#include "img_archive.h"
#include "input_files.h"
#include "nc_layer.h"
#include "site_log.h"
#include "tool.h"
#include "dml/dml.h"
#include "dml/dml_feat.h"
#include "dml/dml_fsym.h"
#include "gen/gen.h"
#include "image/tav_iimg.h"
#include "image/tav_iimg_trans.h"
#include "tav_inp.h"

namespace fs = std::filesystem;

namespace {

using tavtest::img_archive;
using tavtest::img_rec;
using tavtest::temp_dir;
using tavtest::test_job;

// With 10160 database units to the mil, an inch is 10160000, the number that the tests below write
// out in full.
constexpr int MIL = 10160;
// Eight image units make a mil (10160 / 1270), so 8000 make an inch. A pcb of 8000 by 8000 is
// therefore one inch square.
constexpr int UNIT = 1270;   // database units per image unit

// ---- records ----------------------------------------------------------------------------
std::string flash(int x, int y, uint16_t aper, int pol = 1) {
  img_flash f{};
  f.type = IMG_EDIT_FLASH, f.polarity = static_cast<uint8_t>(pol), f.x = x, f.y = y, f.aper = aper;
  return img_rec(img_flash_rec, &f);
}
// The type is a parameter because the same layout also carries IMG_EDIT_VECTOR4 records in edit
// files. The polarity is fixed at 1, which ends as a positive feature.
std::string vector(int xs, int ys, int xe, int ye, uint16_t aper, int type = IMG_EDIT_VECTOR) {
  img_vector v{};
  v.type = static_cast<uint8_t>(type), v.polarity = 1, v.xs = xs, v.ys = ys, v.xe = xe, v.ye = ye, v.aper = aper;
  return img_rec(img_vector_rec, &v);
}
// The number ties a name to the codes used by flashes and vectors: an entry of number 700 answers
// to img_aper_code(700, 0). The name is copied with its terminator, so it must be shorter than the
// field.
std::string aper_entry(const char *name, uint16_t number) {
  img_aper_rec a{};
  std::strcpy(a.name, name);
  a.number = number;
  return img_rec(img_aper_list_rec, &a);
}
std::string extra(const char *name) {
  img_extra e{};
  std::strcpy(e.name, name);
  return img_rec(img_extra_rec, &e);
}
// A round code is the size in mils itself, while a square one is offset by 2000: 20 mils give 20
// for a round and 2020 for a square aperture.
uint16_t round_mils(int mils) { return img_aper_code(mils, 0); }
uint16_t square_mils(int mils) { return img_aper_code(2000 + mils, 0); }

struct pcb_layer {
  // Kind 1 is used for ordinary layers and 2 for drill. Kind 3 is rout, whose features are not
  // moved by the pcb's origin.
  int kind;
  const char *name;
};
// "pcbhdr": origin in inches, size and datum offset in image units.
std::string pcbhdr(float ox, float oy, int dx, int dy, int datum_x, int datum_y, std::vector<pcb_layer> layers,
                   const char *comment = "a comment") {
  img_pcb_hdr h{};
  h.origin_x = ox, h.origin_y = oy, h.dx = dx, h.dy = dy, h.x_datum = datum_x, h.y_datum = datum_y;
  std::strcpy(h.comment, comment);
  // The count comes from the list, so a header built here is consistent. Tests that need a bad one
  // cut the finished string, which leaves the count larger than the entries that follow.
  h.num_layers = static_cast<uint16_t>(layers.size());
  std::string out = img_rec(img_pcb_hdr_rec, &h);
  for (const pcb_layer &l : layers) {
    img_pcb_layer e{};
    e.kind = static_cast<uint8_t>(l.kind);
    std::strcpy(e.name, l.name);
    out += img_rec(img_pcb_layer_rec, &e);
  }
  return out;
}
// The header is taken by value, so setting num_sr does not change the caller's copy, and one
// header can serve several lists. A header that the encoder refuses throws, which stops the test
// rather than feeding it a block of zeros.
std::string panelhdr(img_pnl_hdr h, const std::vector<img_sr> &sr) {
  h.num_sr = static_cast<uint16_t>(sr.size());
  std::string out(img_pnl_hdr_rec.size, '\0');
  if (!img_pnl_hdr_encode(h, reinterpret_cast<uint8_t *>(out.data()), out.size())) throw std::invalid_argument("panelhdr");
  for (const img_sr &e : sr) out += img_rec(img_sr_rec, &e);
  return out;
}
// A panel of 10 by 8 inches with a blank marker in every block. Blank blocks place nothing, so a
// test fills in just those it wants.
img_pnl_hdr empty_panel() {
  img_pnl_hdr h{};
  h.sizex = 8000 * 10, h.sizey = 8000 * 8;
  for (int b = 0; b < IMG_PNL_BLOCKS; b++) h.letter[b] = ' ';
  return h;
}
std::string text(int x, int y, const std::string &chars, int size = 1, int zoom = 0, int r = 0, int mirror = 0) {
  img_text t{};
  // The quarter turn is stored one bit up, so r 3 becomes a direction of 6. The size and zoom are
  // written as given, even out of range, because the tests need such records.
  t.type = IMG_EDIT_TEXT, t.size = static_cast<uint8_t>(size), t.direction = static_cast<uint8_t>(r << 1);
  t.mirror = static_cast<uint8_t>(mirror), t.length = static_cast<uint8_t>(chars.size());
  t.x = x, t.y = y, t.zoom = static_cast<uint16_t>(zoom);
  std::string out = img_rec(img_text_rec, &t) + chars;
  // An odd number of characters is followed by a zero byte to keep the next record on an even
  // offset. The length field counts the characters without it.
  if (chars.size() % 2) out += '\0';
  return out;
}
std::string rline(float xs, float ys, float xe, float ye, float width, uint16_t chain, uint8_t comp = 1,
                  uint16_t order = 0) {
  img_rout r{};
  r.type = IMG_EDIT_ROUT, r.subtype = IMG_ROUT_LINE, r.chain = chain, r.order = order, r.comp = comp, r.width = width;
  // Neither value is whole, and they are the same for every line. The tests check chain, order and
  // compensation, and just that the .feed attribute is known to the layer.
  r.feed = 12.4f, r.speed = 30.6f;
  r.v[0] = xs, r.v[1] = ys, r.v[2] = xe, r.v[3] = ye;
  return img_rec(img_rline_rec, &r);
}
std::string orout(int type, std::vector<float> f) {
  img_orout o{};
  o.type = static_cast<uint8_t>(type);
  // The positions in f depend on the type: a hole is built with its centre in f[4] and f[5] and
  // its radius in f[6], a line with its ends in f[0] to f[3]. The list must not be longer than the
  // record's array.
  for (size_t i = 0; i < f.size(); i++) o.f[i] = f[i];
  return img_rec(img_orout_rec, &o);
}

// ---- the job ---------------------------------------------------------------------------
struct feat {
  int type, sym_type, sym, neg, orient, mirror;
  int xs, ys, xe, ye;
  // The rout attributes as the nc reader reports them, a chain of -1 meaning that the feature has
  // none.
  int comp, chain;
};
std::vector<feat> features(int lyr) {
  std::vector<feat> out;
  int cursor = 0;
  dml_feat_struc f{};
  // The chain data comes from a second walk over the layer. It is joined to the features by
  // position, so both walks must give the same features in the same order for nc[i] to belong to
  // f.
  std::vector<tavtest::nc_feat> nc = tavtest::nc_features(lyr, 1.0);
  size_t i = 0;
  while (dml__f_find_next_fn(lyr, 0, &cursor, 0, &f, __FILE__, __LINE__)) {
    out.push_back({static_cast<int>(f.flags.type), static_cast<int>(f.flags.sym_type), f.sym,
                   static_cast<int>(f.flags.polarity), static_cast<int>(f.flags.orient),
                   static_cast<int>(f.flags.mirror), f.xs, f.ys, f.xe, f.ye, nc[i].comp, nc[i].chain});
    i++;
    // The found feature is released once its fields are copied, since the next find fills the same
    // structure again.
    dml__f_free(&f, 1);
  }
  return out;
}
// Returns -1 for an entity that does not exist instead of failing, so that tests can also check
// that something was removed or not made.
int child(int type, const std::string &name, int parent) {
  int exists = 0, id = -1;
  dml__data_exists(type, name.c_str(), parent, 0, &exists, &id);
  return exists ? id : -1;
}

// A job and a private temporary folder; the shipped stroke font as the
// installation's font.
struct img_case {
  tavtest::quiet_log q;
  test_job job;
  temp_dir box{"imgtr"};
  // The path is built from box, so box has to be declared before it: members are initialised in
  // the order of declaration.
  std::string archive = box / "a.img";
  explicit img_case(const std::string &name) : job(name) {
    fs::create_directories(box / "tmp");
    // The folder is made before the setting names it, and the setting keeps temporary files of the
    // translation inside this case's own folder.
    gen__cfg_set("tmp_dir", (box / "tmp").c_str());
    // The text font is looked up below this path, where the fixtures hold it as "all/text_v". A
    // test that wants no font changes the setting after construction.
    gen__cfg_set("epath", tavtest::fixture("input/image").c_str());
  }
  // The settings outlive the case unless they are cleared. This body runs before the members are
  // destroyed, so tmp_dir is unset while box still exists.
  ~img_case() {
    gen__cfg_set("tmp_dir", nullptr);
    gen__cfg_set("epath", nullptr);
  }
  // Rewrites the archive file and returns the status. The break flag is dropped, so a test that
  // stops the translation has to call iimg_translate_backup itself.
  int translate(const std::string &bytes) {
    box.file("a.img", bytes);
    int brk = 0;
    return iimg_translate_backup(job, archive.c_str(), &brk);
  }
  // Through the row entry, which takes CAMTEK_IMAGE from the environment.
  int translate_with_flag(const std::string &bytes, bool flag) {
    box.file("a.img", bytes);
    // The variable is set or removed explicitly, so the result does not depend on the environment
    // in which the tests run.
    if (flag) setenv("CAMTEK_IMAGE", "yes", 1);
    else unsetenv("CAMTEK_IMAGE");
    tav_inp_struc e;
    std::strncpy(e.lib.path, archive.c_str(), TAV_INP_PATH_LEN);
    // The entry is identified first and then passed on to the translation, both calls working on
    // the same e.
    iimg_identify(job, &e, 1, 0);
    int brk = 0;
    int s = iimg_translate(job, &e, 1, 0, &brk);
    // Removed again in either case, as the environment is shared by all tests of the process and
    // would change how later ones draw diagonal square lines.
    unsetenv("CAMTEK_IMAGE");
    return s;
  }
  int step(const std::string &name) const { return child(DML_ENT_TYPE_STP, name, job); }
  int layer(const std::string &step_name, const std::string &name) const { return child(DML_ENT_TYPE_LYR, name, step(step_name)); }
  std::vector<feat> feats(const std::string &step_name, const std::string &name) const {
    int l = layer(step_name, name);
    // A missing layer is recorded as a failure but gives an empty list, so that the caller's own
    // check of the size ends the test instead of a walk over a bad id.
    EXPECT_GE(l, 0) << step_name << "/" << name;
    return l < 0 ? std::vector<feat>{} : features(l);
  }
};

// A pcb "top" of one layer "l1" at origin 0 holding the given layer files.
img_archive pcb_with(const std::vector<std::pair<std::string, std::string>> &files, int kind = 1) {
  // The archive is returned unclosed: a caller can add more objects, such as the symbols that the
  // edit file refers to, and must call close() to get the bytes.
  img_archive a;
  a.object(IMG_OBJ_PCBS, "top").file("pcbhdr", pcbhdr(0, 0, 8000, 8000, 0, 0, {{kind, "l1"}})).enter("l1");
  for (const auto &f : files) a.file(f.first, f.second);
  a.leave("l1");
  return a;
}

// ---- standard apertures ------------------------------------------------------------------

TEST(ImgTranslate, StandardApertureNames) {
  // In the four-digit sizes the last digit counts eighths of a mil: "r1005" is 100 mils and 5
  // units, 100 * 8 + 5 = 805, and "d0100-0205" has a second size of 20 * 8 + 5 = 165. The first
  // letter may be a capital. A donut with its inner size above its outer one, a fifth digit or a
  // stray letter makes the name non-standard.
  struct {
    const char *name;
    bool standard;
    int type;
    std::vector<int> p;
    bool smd;
  } cases[] = {
      {"r1005", true, DML_FSYMLIB_TYPE_ROUND, {805 * UNIT}, false},
      {"R0100", true, DML_FSYMLIB_TYPE_ROUND, {80 * UNIT}, false},
      {"smd0500-2000", true, DML_FSYMLIB_TYPE_RECT, {50 * MIL, 200 * MIL}, true},
      {"smd0500-2000ff", true, DML_FSYMLIB_TYPE_OVAL, {50 * MIL, 200 * MIL}, true},
      {"smd0500-200010", true, DML_FSYMLIB_TYPE_RRECT, {50 * MIL, 200 * MIL, 8 * MIL}, true},
      {"smd0500-200000", true, DML_FSYMLIB_TYPE_RECT, {50 * MIL, 200 * MIL}, true},
      {"rp0600-0500", true, DML_FSYMLIB_TYPE_DONUT_R, {60 * MIL, 50 * MIL}, false},
      {"rp0500-0600", false, 0, {}, false},
      {"d0100-0205", true, DML_FSYMLIB_TYPE_DIAMOND, {10 * MIL, 165 * UNIT}, false},
      {"tp080-06004410", true, DML_FSYMLIB_TYPE_THERMAL_R, {80 * MIL, 60 * MIL, 180, 4, 10 * MIL, 1}, false},
      {"tp080-06004c10", true, DML_FSYMLIB_TYPE_THERMAL_R, {80 * MIL, 60 * MIL, 180, 4, 10 * MIL, 0}, false},
      {"tp080-06004610", false, 0, {}, false},
      {"r100x", false, 0, {}, false},
      {"r10050", false, 0, {}, false},
      {"smd0500-2000g0", false, 0, {}, false},
      {"pad", false, 0, {}, false},
  };
  for (const auto &c : cases) {
    dml_fsymlib_struc rec{};
    bool smd = false;
    // An ASSERT, because the checks below would read a record that was not filled if a standard
    // name were refused.
    ASSERT_EQ(c.standard, iimg_std_name(c.name, &rec, &smd)) << c.name;
    if (!c.standard) continue;
    EXPECT_EQ(c.type, rec.type) << c.name;
    // Just the parameters listed in the row are compared, so a row need not spell out those that
    // do not matter to its shape.
    for (size_t i = 0; i < c.p.size(); i++) EXPECT_EQ(c.p[i], rec.p[i]) << c.name << " p" << i;
    EXPECT_EQ(c.smd, smd) << c.name;
  }
}

TEST(ImgTranslate, StandardApertureCodes) {
  // Type 0 is round, 1 square and 2 special. Squares have two ranges, from 200 and from 2000: 250
  // is 50 mils and 2300 is 300 mils. The second argument adds image units, so (200, 3) is a square
  // of 3 units, and (100, 5) a circle of 805. A special code has no size of its own and gives 0.
  struct {
    uint16_t code;
    int type, size;
  } cases[] = {
      {img_aper_code(10, 0), 0, 10 * MIL},   {img_aper_code(100, 5), 0, 805 * UNIT},
      {img_aper_code(200, 3), 1, 3 * UNIT},  {img_aper_code(250, 0), 1, 50 * MIL},
      {img_aper_code(2300, 0), 1, 300 * MIL}, {img_aper_code(500, 0), 2, 0},
  };
  for (const auto &c : cases) {
    int type = -1, size = -1;
    iimg_decode_std_aper(c.code, &type, &size);
    EXPECT_EQ(c.type, type) << c.code;
    EXPECT_EQ(c.size, size) << c.code;
  }
}

TEST(ImgTranslate, StandardApertureObjectReadsNoFile) {
  img_case t("imgtr_stdap");
  // The object file is garbage: a standard name never opens it.
  ASSERT_EQ(0, t.translate(img_archive()
                               .object(IMG_OBJ_APERTURE, "r1005")
                               .file("r1005", "\x7f\x7f garbage", 0)
                               .object(IMG_OBJ_APERTURE, "smd0500-2000")
                               .file("smd0500-2000", "x", 0)
                               .close()));
  int lyr = -1;
  EXPECT_NE(0, dml__fsym_open(t.job, "ia.r1005", &lyr, 0)) << "no job symbol for a standard name";
  int type = -1, sym = -1;
  // A standard smd name turns into a library symbol named in mils: 0500 and 2000 are 50 and 200
  // mils, hence "rect50x200".
  ASSERT_EQ(0, dml__fsym_name2fsym(t.job, "rect50x200", 0, 0, &type, &sym));
  EXPECT_EQ(DML_F_SYM_LIB, type);
}

TEST(ImgTranslate, SpecialAperturesAndSymbols) {
  img_case t("imgtr_sym");
  std::vector<img_aper_feat> feats(2);
  feats[0].type = IMG_EDIT_FLASH;
  feats[0].flash = {IMG_EDIT_FLASH, 1, -40, 80, round_mils(10)};
  feats[1].type = IMG_EDIT_VECTOR;
  // A polarity of 0 in the archive is a negative feature in the job, the reverse of the neg flag
  // checked below.
  feats[1].vector = {IMG_EDIT_VECTOR, 0, -80, 0, 80, 0, square_mils(5)};
  std::vector<uint8_t> aper;
  ASSERT_TRUE(img_aper_encode(feats, &aper));
  // The first two numbers are the image's dx and dy. Half of each is taken from the coordinates:
  // the line from (500, 300) to (1500, 300) loses (500, 300) and runs from (0, 0) to (1000, 0).
  img_sym_hdr sh{1000, 600, 0, 0};
  std::string hdr = img_rec(img_sym_hdr_rec, &sh);
  ASSERT_EQ(0, t.translate(img_archive()
                               .object(IMG_OBJ_APERTURE, "special")
                               .file("special", std::string(aper.begin(), aper.end()), 0)
                               .object(IMG_OBJ_SYMBOLS, "logo")
                               .file("hdr", hdr)
                               .file("edit", vector(500, 300, 1500, 300, round_mils(8)))
                               .close()));
  int lyr = -1;
  // Symbols made from apertures get the prefix "ia." and those from symbol objects "is.", so an
  // aperture and a symbol of one name do not clash.
  ASSERT_EQ(0, dml__fsym_open(t.job, "ia.special", &lyr, 0));
  std::vector<feat> f = features(lyr);
  ASSERT_EQ(2u, f.size());
  EXPECT_EQ(DML_F_TYPE_PAD, f[0].type);
  EXPECT_EQ(-40 * UNIT, f[0].xs);
  EXPECT_EQ(80 * UNIT, f[0].ys);
  EXPECT_EQ(DML_F_TYPE_LINE, f[1].type);
  EXPECT_EQ(1, f[1].neg);
  ASSERT_EQ(0, dml__fsym_open(t.job, "is.logo", &lyr, 0));
  f = features(lyr);
  ASSERT_EQ(1u, f.size());
  EXPECT_EQ(0, f[0].xs) << "centred by half of image dx";
  EXPECT_EQ(0, f[0].ys);
  EXPECT_EQ(1000 * UNIT, f[0].xe);
  int sym = -1;
  // The size attribute sits on the symbol and not on its layer, so the id is first taken to its
  // parent.
  ASSERT_EQ(0, dml__data_id2parent(lyr, &sym, nullptr));
  int num = -1;
  ASSERT_EQ(0, dml__atr_num(sym, ".image_dx", -1, &num));
  dml_atr_val_struc v{};
  ASSERT_EQ(0, dml__etr_get_val(sym, num, &v));
  // The attribute is in inches: a dx of 1000 units at 8000 to the inch is 0.125.
  EXPECT_NEAR(0.125, v.val.f, 1e-6);
}

TEST(ImgTranslate, BadSymbolsAndApertures) {
  img_sym_hdr sh{1000, 600, 0, 0};
  std::string hdr = img_rec(img_sym_hdr_rec, &sh);
  // Rows with zero bytes in their data give the length to std::string, since a plain literal would
  // end at the first zero. The statuses tell kinds of damage apart: an aperture file too short for
  // its count is IIMG_ERR_APERTURE, a count that promises more than follows is IIMG_ERR_CUT.
  struct {
    const char *what;
    img_archive a;
    int status;
  } cases[] = {
      {"symbol header of 9 bytes", img_archive().object(IMG_OBJ_SYMBOLS, "s").file("hdr", hdr.substr(0, 9)).file("edit", ""),
       IIMG_ERR_CUT},
      {"symbol without header", img_archive().object(IMG_OBJ_SYMBOLS, "s").file("edit", ""), IIMG_ERR_OPEN},
      {"symbol edit of 13 bytes", img_archive().object(IMG_OBJ_SYMBOLS, "s").file("hdr", hdr).file("edit", std::string(13, '\x02')),
       IIMG_ERR_EDIT},
      {"special code in a symbol", img_archive().object(IMG_OBJ_SYMBOLS, "s").file("hdr", hdr).file("edit", vector(0, 0, 8, 8, img_aper_code(500, 0))),
       IIMG_ERR_EDIT},
      {"aperture of 1 byte", img_archive().object(IMG_OBJ_APERTURE, "a").file("a", "\x01", 0), IIMG_ERR_APERTURE},
      {"aperture count beyond its bytes", img_archive().object(IMG_OBJ_APERTURE, "a").file("a", std::string("\xff\xff", 2), 0),
       IIMG_ERR_CUT},
      {"aperture record of kind 5", img_archive().object(IMG_OBJ_APERTURE, "a").file("a", std::string("\x00\x01\x05\x00", 4), 0),
       IIMG_ERR_APERTURE},
  };
  // The loop variable is not const because close() is called on the row's own archive. A new job
  // for each row keeps one row's leftovers from hiding those of another.
  for (auto &c : cases) {
    img_case t("imgtr_badsym");
    EXPECT_EQ(c.status, t.translate(c.a.close())) << c.what;
    int lyr = -1;
    // Both names are tried for every row, whichever kind of object it holds, so a half-built
    // symbol of either kind would be found.
    EXPECT_NE(0, dml__fsym_open(t.job, "is.s", &lyr, 0)) << c.what << ": nothing is left";
    EXPECT_NE(0, dml__fsym_open(t.job, "ia.a", &lyr, 0)) << c.what << ": nothing is left";
  }
}

TEST(ImgTranslate, Wheels) {
  img_whl w{};
  // Every entry starts as undefined, so that exactly the three positions set below become D-codes
  // and position 7 can stand for an unused one.
  for (uint16_t &c : w.codes) c = IMG_WHL_UNDEFINED;
  w.codes[5] = 0x000A;
  w.codes[9] = square_mils(20);
  // Position 9 holds code 2020, a square of 20 mils, and position 5 holds 10, a circle of 10 mils.
  // Code 600 at position 11 is special and has no meaning without a name.
  w.codes[11] = img_aper_code(600, 0);
  // Names the aperture for position 11, which lets the special code there be resolved to the
  // symbol made from the archive.
  w.apnames.push_back({"special", 11, 0});
  std::vector<uint8_t> b;
  ASSERT_TRUE(img_whl_encode(w, &b));
  std::vector<img_aper_feat> feats(1);
  feats[0].type = IMG_EDIT_FLASH;
  feats[0].flash = {IMG_EDIT_FLASH, 1, 0, 0, round_mils(10)};
  std::vector<uint8_t> aper;
  ASSERT_TRUE(img_aper_encode(feats, &aper));
  img_case t("imgtr_whl");
  ASSERT_EQ(0, t.translate(img_archive()
                               .object(IMG_OBJ_APERTURE, "special")
                               .file("special", std::string(aper.begin(), aper.end()), 0)
                               .object(IMG_OBJ_WHEELS, "w1")
                               .file("w1", std::string(b.begin(), b.end()), 0)
                               .close()));
  int whl = child(DML_ENT_TYPE_WHL, "w1", t.job);
  ASSERT_GE(whl, 0);
  dcode_struc d{};
  int found = 0;
  ASSERT_EQ(0, dml__whl_get_dcode(whl, 5, &d, &found));
  EXPECT_EQ(1, found);
  EXPECT_EQ(0, d.sym_type);
  EXPECT_EQ(10 * MIL, d.sym);
  ASSERT_EQ(0, dml__whl_get_dcode(whl, 9, &d, &found));
  EXPECT_EQ(1, d.sym_type);
  EXPECT_EQ(20 * MIL, d.sym);
  ASSERT_EQ(0, dml__whl_get_dcode(whl, 11, &d, &found));
  EXPECT_EQ(2, d.sym_type);
  // Asking for an undefined D-code succeeds and reports found as 0, so callers have to look at
  // found and not just at the status.
  ASSERT_EQ(0, dml__whl_get_dcode(whl, 7, &d, &found));
  EXPECT_EQ(0, found);

  // The same wheel without its name list: position 11 is still special but refers to nothing, and
  // that one entry fails the whole wheel.
  w.apnames.clear();
  ASSERT_TRUE(img_whl_encode(w, &b));
  img_case u("imgtr_whl2");
  EXPECT_EQ(IIMG_ERR_WHL_DCODE,
            u.translate(img_archive().object(IMG_OBJ_WHEELS, "w1").file("w1", std::string(b.begin(), b.end()), 0).close()));
  EXPECT_EQ(-1, child(DML_ENT_TYPE_WHL, "w1", u.job)) << "the failed wheel is removed";
}

// ---- layer files -----------------------------------------------------------------------------

TEST(ImgTranslate, FlashAndVectorFiles) {
  img_case t("imgtr_lyr");
  std::vector<img_aper_feat> feats(1);
  feats[0].type = IMG_EDIT_FLASH;
  feats[0].flash = {IMG_EDIT_FLASH, 1, 0, 0, round_mils(10)};
  std::vector<uint8_t> aper;
  ASSERT_TRUE(img_aper_encode(feats, &aper));
  // 20 bytes: two flashes and 4 bytes that are ignored.
  std::string fl = flash(800, 1600, round_mils(20)) + flash(2400, 800, img_aper_code(700, 0), 0) + "abcd";
  // The aperture's file may be empty because its name is a standard one. Layer l2 is entered and
  // left without files, which has to give an empty layer and not an error.
  std::string a = img_archive()
                      .object(IMG_OBJ_APERTURE, "smd0100-1000")
                      .file("smd0100-1000", "", 0)
                      .object(IMG_OBJ_PCBS, "top")
                      .file("pcbhdr", pcbhdr(0, 0, 8000, 8000, 0, 0, {{1, "l1"}, {1, "l2"}}))
                      .enter("l1")
                      .file("flash_aper", aper_entry("smd0100-1000", 700 & 0x7FFF))
                      .file("flash", fl)
                      .file("vector", vector(0, 0, 800, 0, round_mils(5)) + vector(0, 0, 0, 400, square_mils(5)))
                      .leave("l1")
                      .enter("l2")
                      .leave("l2")
                      .close();
  ASSERT_EQ(0, t.translate(a));
  std::vector<feat> f = t.feats("pcb.top", "l1");
  // Two flashes and two vectors. The flashes come first, and the four extra bytes add no feature.
  ASSERT_EQ(4u, f.size());
  EXPECT_EQ(DML_F_TYPE_PAD, f[0].type);
  EXPECT_EQ(800 * UNIT, f[0].xs);
  EXPECT_EQ(20 * MIL, f[0].sym);
  EXPECT_EQ(0, f[0].neg);
  EXPECT_EQ(DML_F_SYM_LIB, f[1].sym_type) << "the special aperture's symbol";
  EXPECT_EQ(1, f[1].neg);
  int l1 = t.layer("pcb.top", "l1");
  int smd = 0;
  // The smd mark comes from the aperture's name, "smd0100-1000". Feature 1 was flashed with it and
  // is marked, while feature 0, a plain circle, is not.
  ASSERT_EQ(0, dml__fatr_f_is_smd(l1, 1, &smd));
  EXPECT_EQ(1, smd);
  ASSERT_EQ(0, dml__fatr_f_is_smd(l1, 0, &smd));
  EXPECT_EQ(0, smd);
  EXPECT_EQ(DML_F_SYM_SQUARE, f[3].sym_type) << "a straight square line stays one line";
  EXPECT_TRUE(t.feats("pcb.top", "l2").empty());
}

TEST(ImgTranslate, LayerFileFailures) {
  // Codes from the special range need a matching entry in the layer's aperture list: 600 finds
  // none, either because the list has number 1 or because there is no list. In an edit vector a
  // special code is refused outright, with IIMG_ERR_EDIT.
  struct {
    const char *what;
    std::vector<std::pair<std::string, std::string>> files;
    int status;
  } cases[] = {
      {"unknown vec_aper reference", {{"vec_aper", aper_entry("x", 1)}, {"vector", vector(0, 0, 8, 8, img_aper_code(600, 0))}},
       IIMG_ERR_APER_REF},
      {"flash reference without a list", {{"flash", flash(0, 0, img_aper_code(600, 0))}}, IIMG_ERR_APER_REF},
      {"aperture list name empty", {{"flash_aper", aper_entry("", 1)}}, IIMG_ERR_APER_LIST},
      {"extra of 21 bytes", {{"extra", extra("a") + "b"}}, IIMG_ERR_EXTRA},
      {"edit of type 6", {{"edit", std::string("\x06\x00", 2)}}, IIMG_ERR_EDIT},
      {"edit of rout subtype 9", {{"edit", std::string("\x0d\x09", 2)}}, IIMG_ERR_EDIT},
      {"edit record cut", {{"edit", vector(0, 0, 8, 8, round_mils(5)).substr(0, 7)}}, IIMG_ERR_EDIT},
      {"special aperture in an edit vector", {{"edit", vector(0, 0, 8, 8, img_aper_code(600, 0))}}, IIMG_ERR_EDIT},
      {"text of character 127", {{"edit", text(0, 0, "A\x7f")}}, IIMG_ERR_INTERNAL},
  };
  for (const auto &c : cases) {
    img_case t("imgtr_lyrbad");
    EXPECT_EQ(c.status, t.translate(pcb_with(c.files).close())) << c.what;
    // The pcb's step is made on the way to its layers, so a failure in a layer file must take the
    // step away too.
    EXPECT_EQ(-1, t.step("pcb.top")) << c.what << ": the job is as before";
  }
}

TEST(ImgTranslate, DiagonalSquareLines) {
  std::string a = pcb_with({{"vector", vector(0, 0, 800, 800, square_mils(10))}}).close();
  img_case t("imgtr_diag");
  ASSERT_EQ(0, t.translate_with_flag(a, false));
  std::vector<feat> f = t.feats("pcb.top", "l1");
  // Without the flag a slanted line drawn with a square is split in three: a square of no length
  // at (0, 0), another at (800, 800), and between them a line of round ends with the same 10 mil
  // width.
  ASSERT_EQ(3u, f.size());
  EXPECT_EQ(DML_F_SYM_SQUARE, f[0].sym_type);
  EXPECT_EQ(f[0].xs, f[0].xe);
  EXPECT_EQ(0, f[0].xs);
  EXPECT_EQ(800 * UNIT, f[1].xs);
  EXPECT_EQ(f[1].ys, f[1].ye);
  EXPECT_EQ(DML_F_SYM_ROUND, f[2].sym_type);
  EXPECT_EQ(10 * MIL, f[2].sym);
  img_case u("imgtr_diag2");
  ASSERT_EQ(0, u.translate_with_flag(a, true));
  f = u.feats("pcb.top", "l1");
  // With CAMTEK_IMAGE set the line is kept as it came, one feature drawn with the square symbol.
  ASSERT_EQ(1u, f.size());
  EXPECT_EQ(DML_F_SYM_SQUARE, f[0].sym_type);
}

// ---- edit files -----------------------------------------------------------------------------

TEST(ImgTranslate, EditFileOfFlashesOnly) {
  img_case t("imgtr_editfl");
  tavtest::log_capture log;
  // Flashes in an edit file are dropped and not treated as an error, so the status is 0 and the
  // layer stays empty.
  ASSERT_EQ(0, t.translate(pcb_with({{"edit", flash(0, 0, round_mils(5)) + flash(8, 8, round_mils(5))}}).close()));
  EXPECT_TRUE(t.feats("pcb.top", "l1").empty());
  std::string text = log.text();
  size_t first = text.find("Flash features are not allowed");
  ASSERT_NE(std::string::npos, first) << text;
  // The search starts one past the first hit, so a second message for the second flash would be
  // found.
  EXPECT_EQ(std::string::npos, text.find("Flash features are not allowed", first + 1)) << "one message";
}

TEST(ImgTranslate, EditSymbolsAndVectors) {
  img_sym_hdr sh{0, 0, 0, 0};
  img_sym p{};
  // Symbols are numbered from 0 in the order of the extra file, so 1 is "logo". Number 0 is
  // "nosuch", which the archive does not hold, and 7 lies beyond the list of two.
  p.type = IMG_EDIT_SYM, p.symbol = 1, p.rot = 1, p.mirror = 1, p.negative = 1, p.x = 800, p.y = 400;
  img_sym missing = p;
  missing.symbol = 0;
  img_sym beyond = p;
  beyond.symbol = 7;
  // Three symbol records and one vector must leave two features. The raw bytes at the end stand
  // for records that give no feature and must not stop the reading.
  std::string edit = img_rec(img_sym_rec, &p) + img_rec(img_sym_rec, &missing) + img_rec(img_sym_rec, &beyond) +
                     vector(0, 0, 80, 0, round_mils(5), IMG_EDIT_VECTOR4) + std::string("\x0c\x03xyz\x00", 6) +
                     std::string("\x00\x00", 2);
  img_case t("imgtr_editsym");
  // The pcb stands before the symbol it uses, so the translation must not depend on the order of
  // the objects in the archive.
  ASSERT_EQ(0, t.translate(pcb_with({{"extra", extra("nosuch") + extra("logo")}, {"edit", edit}})
                               .object(IMG_OBJ_SYMBOLS, "logo")
                               .file("hdr", img_rec(img_sym_hdr_rec, &sh))
                               .file("edit", "")
                               .close()));
  std::vector<feat> f = t.feats("pcb.top", "l1");
  ASSERT_EQ(2u, f.size()) << "the bad symbol references are skipped";
  EXPECT_EQ(DML_F_TYPE_PAD, f[0].type);
  EXPECT_EQ(DML_F_SYM_LIB, f[0].sym_type);
  EXPECT_EQ(1, f[0].neg);
  EXPECT_EQ(1, f[0].orient);
  EXPECT_EQ(1, f[0].mirror);
  EXPECT_EQ(800 * UNIT, f[0].xs);
  EXPECT_EQ(DML_F_TYPE_LINE, f[1].type);
}

TEST(ImgTranslate, RoutRecords) {
  // Five records give four features, as the IMG_EDIT_OROUT_NONE record adds nothing. The first
  // line has a negative width and the second has no chain, the two cases where the record's value
  // cannot be used as it is.
  std::string edit = rline(1.0f, 1.0f, 2.0f, 1.0f, -1.0f, 4, 1) + rline(0, 0, 1.0f, 0, 0.01f, IMG_NO_CHAIN) +
                     orout(IMG_EDIT_OROUT_HOLE, {0, 0, 0, 0, 0.5f, 0.5f, 0.01f}) +
                     orout(IMG_EDIT_OROUT_LINE, {0, 0, 0.5f, 0}) + orout(IMG_EDIT_OROUT_NONE, {});
  img_case t("imgtr_rout");
  ASSERT_EQ(0, t.translate(pcb_with({{"edit", edit}}, 3).close()));
  std::vector<feat> f = t.feats("pcb.top", "l1");
  ASSERT_EQ(4u, f.size());
  EXPECT_EQ(MIL, f[0].sym) << "a negative width is 1 mil";
  EXPECT_EQ(10160000, f[0].xs);
  EXPECT_EQ(2, f[0].comp) << "compensation code 1";
  // Image chains count from 0 and the job's from 1, so chain 4 is stored as 5.
  EXPECT_EQ(5, f[0].chain);
  EXPECT_EQ(-1, f[1].chain) << "no chain: no rout attributes";
  EXPECT_EQ(DML_F_TYPE_PAD, f[2].type);
  // The record gives a radius and the job a diameter: 0.01 inch becomes 0.02, and 0.02 * 10160000
  // is 203200.
  EXPECT_EQ(203200, f[2].sym) << "radius 0.01 inch: a 0.02 inch hole";
  EXPECT_EQ(5080000, f[2].xs);
  EXPECT_EQ(0, f[3].sym) << "orout lines have no width";
  int l = t.layer("pcb.top", "l1");
  int num = -1;
  ASSERT_EQ(0, dml__atr_num(l, ".feed", -1, &num));
}

// Chains whose elements arrive out of their image order end in that order,
// each element with its attributes; a hole and an element of no chain keep
// their places.
TEST(ImgTranslate, RoutChainsInImageOrder) {
  // The last argument is the order within the chain. Chain 7 arrives as 3, 1, 2 at positions 0, 2
  // and 5, and chain 2 as 2, 1 at positions 1 and 6. Different starting points make each element
  // easy to recognise afterwards.
  std::string edit = rline(0.3f, 0, 0.4f, 0, 0.01f, 7, 1, 3) + rline(5.0f, 0, 5.1f, 0, 0.01f, 2, 2, 2) +
                     rline(0.1f, 0, 0.2f, 0, 0.01f, 7, 0, 1) + orout(IMG_EDIT_OROUT_HOLE, {0, 0, 0, 0, 0.5f, 0.5f, 0.01f}) +
                     rline(9.0f, 0, 9.1f, 0, 0.01f, IMG_NO_CHAIN, 1, 0) + rline(0.2f, 0, 0.3f, 0, 0.01f, 7, 3, 2) +
                     rline(4.0f, 0, 4.1f, 0, 0.01f, 2, 1, 1);
  img_case t("imgtr_routorder");
  ASSERT_EQ(0, t.translate(pcb_with({{"edit", edit}}, 3).close()));
  std::vector<feat> f = t.feats("pcb.top", "l1");
  ASSERT_EQ(7u, f.size());
  // A chain is sorted within the positions it already holds: 0, 2 and 5 receive the lines from
  // 0.1, 0.2 and 0.3 inch, and 1 and 6 those from 4.0 and 5.0. The compensation moves with its
  // line, codes 1 and 2 becoming 2 and 1, and codes 0 and 3 both becoming 0.
  struct want {
    int xs_tenth, chain, comp;   // x in tenths of an inch; chain -1: none
  } rows[] = {{1, 8, 0}, {40, 3, 2}, {2, 8, 0}, {5, -1, 0}, {90, -1, 0}, {3, 8, 2}, {50, 3, 1}};
  for (size_t i = 0; i < f.size(); i++) {
    EXPECT_EQ(rows[i].xs_tenth * 1016000, f[i].xs) << i;
    EXPECT_EQ(rows[i].chain, f[i].chain) << i;
    // Compensation is compared just for elements of a chain, because the others carry no rout
    // attributes.
    if (rows[i].chain > 0) {
      EXPECT_EQ(rows[i].comp, f[i].comp) << i;
    }
  }
  EXPECT_EQ(DML_F_TYPE_PAD, f[3].type);
}

TEST(ImgTranslate, Texts) {
  img_font font;
  std::string shipped = tavtest::read_file(tavtest::fixture("input/image/all/text_v"));
  // The expected positions below are worked out from the glyphs of this font, so a different
  // shipped font is caught here and not as a wrong coordinate later.
  ASSERT_EQ(tavtest::img_font_bytes(), shipped) << "the shipped font is the one the tests make";
  ASSERT_EQ(IMG_FONT_OK, img_font_decode(reinterpret_cast<const uint8_t *>(shipped.data()), shipped.size(), &font));
  // "B" (glyph 34: one line) and "C" (glyph 35: two lines and a point).
  const img_stroke &b0 = font.glyphs['B' - 32][0];
  // The scale is the size halved once per zoom step: size 2 at zoom 1 is 1, and size 1 at zoom 6
  // is 1/64. Values out of range are pulled to the nearest limit with a message. The line width is
  // 48 mils times the scale, so size 4 gives 192; at 1/64 that would be 0.75, and 1 mil is
  // expected.
  struct {
    const char *what;
    int size, zoom, r, mirror;
    int width_mils;
    double scale;
    int adv_x, adv_y;      // direction of the advance
    int gxx, gxy, gyx, gyy;  // glyph point (gx, gy) -> (gxx gx + gxy gy, gyx gx + gyy gy)
    bool message;
  } cases[] = {
      {"size 1 r 1", 1, 0, 1, 0, 48, 1.0, 1, 0, 1, 0, 0, 1, false},
      {"size 2 zoom 1 r 0", 2, 1, 0, 0, 48, 1.0, 0, -1, 0, 1, -1, 0, false},
      {"r 0 mirror: 5 becomes 7", 1, 0, 0, 1, 48, 1.0, 0, 1, 0, 1, 1, 0, false},
      {"r 2 mirror: 7 becomes 5", 1, 0, 2, 1, 48, 1.0, 0, -1, 0, -1, -1, 0, false},
      {"r 3", 1, 0, 3, 0, 48, 1.0, -1, 0, -1, 0, 0, -1, false},
      {"size 5 drawn at 4", 5, 0, 1, 0, 192, 4.0, 1, 0, 1, 0, 0, 1, true},
      {"size 0 drawn at 1", 0, 0, 1, 0, 48, 1.0, 1, 0, 1, 0, 0, 1, true},
      {"zoom 9 drawn at 6", 1, 9, 1, 0, 1, 1.0 / 64, 1, 0, 1, 0, 0, 1, true},
  };
  for (const auto &c : cases) {
    img_case t("imgtr_text");
    tavtest::log_capture log;
    // The leading space draws nothing but moves the B by one advance, so a single feature shows
    // both the advance and the turning of the glyph.
    ASSERT_EQ(0, t.translate(pcb_with({{"edit", text(8000, 8000, " B", c.size, c.zoom, c.r, c.mirror)}}).close())) << c.what;
    std::vector<feat> f = t.feats("pcb.top", "l1");
    ASSERT_EQ(1u, f.size()) << c.what;
    EXPECT_EQ(c.width_mils * MIL, f[0].sym) << c.what;
    // A character advances 350 mils times the scale, rounded to the nearest unit: at 1/64 that is
    // 3556000 / 64 = 55562.5, hence 55563.
    int adv = static_cast<int>(350 * MIL * c.scale + 0.5);
    int gx = static_cast<int>(b0.x2 * UNIT * c.scale), gy = static_cast<int>(b0.y2 * UNIT * c.scale);
    // The end of the stroke is the text's origin, plus one advance in the direction of writing,
    // plus the turned glyph point. For r 0 without mirror the point (gx, gy) lands on (gy, -gx)
    // and the advance goes down.
    EXPECT_EQ(8000 * UNIT + c.adv_x * adv + c.gxx * gx + c.gxy * gy, f[0].xe) << c.what;
    EXPECT_EQ(8000 * UNIT + c.adv_y * adv + c.gyx * gx + c.gyy * gy, f[0].ye) << c.what;
    EXPECT_EQ(c.message, log.text().find("Text element") != std::string::npos) << c.what;
  }
}

TEST(ImgTranslate, FontLoadedOnceAndMissingFont) {
  // The font is kept between translations, so it is dropped first to make sure that the next text
  // has to read it. The count is compared with its earlier value because other tests also add to
  // it.
  iimg_forget_text_font();
  int before = iimg_text_font_reads();
  {
    img_case t("imgtr_font");
    ASSERT_EQ(0, t.translate(img_archive()
                                 .object(IMG_OBJ_PCBS, "top")
                                 .file("pcbhdr", pcbhdr(0, 0, 8000, 8000, 0, 0, {{1, "l1"}, {1, "l2"}}))
                                 .enter("l1")
                                 .file("edit", text(0, 0, "AB"))
                                 .leave("l1")
                                 .enter("l2")
                                 .file("edit", text(0, 0, "CD"))
                                 .leave("l2")
                                 .close()));
  }
  EXPECT_EQ(before + 1, iimg_text_font_reads());
  // Dropped again, or the font read above would still serve and the missing file would not be
  // noticed.
  iimg_forget_text_font();
  img_case t("imgtr_nofont");
  // This replaces the path that the constructor set, and the destructor clears it afterwards.
  gen__cfg_set("epath", (t.box / "nowhere").c_str());
  EXPECT_EQ(IIMG_ERR_FONT, t.translate(pcb_with({}).close())) << "a layer needs the font, edit file or not";
  EXPECT_EQ(-1, t.step("pcb.top"));
}

// ---- pcbs and panels ---------------------------------------------------------------------------

TEST(ImgTranslate, PcbOriginDatumAndRoutLayers) {
  img_case t("imgtr_pcb");
  // The header spells the layer "Sig" while the archive's folder is "sig", and the job's layer is
  // found under the lower-case name.
  ASSERT_EQ(0, t.translate(img_archive()
                               .object(IMG_OBJ_PCBS, "top")
                               .file("pcbhdr", pcbhdr(1.0f, 0.5f, 16000, 8000, 800, 400, {{1, "Sig"}, {3, "rout"}}, "made here"))
                               .enter("sig")
                               .file("flash", flash(80, 80, round_mils(10)))
                               .leave("sig")
                               .enter("rout")
                               .file("flash", flash(80, 80, round_mils(10)))
                               .leave("rout")
                               .close()));
  int step = t.step("pcb.top");
  ASSERT_GE(step, 0);
  std::vector<feat> sig = t.feats("pcb.top", "sig"), rout = t.feats("pcb.top", "rout");
  ASSERT_EQ(1u, sig.size());
  ASSERT_EQ(1u, rout.size());
  EXPECT_EQ(80 * UNIT + 10160000, sig[0].xs);
  EXPECT_EQ(80 * UNIT + 5080000, sig[0].ys);
  EXPECT_EQ(80 * UNIT, rout[0].xs) << "kind 3 is not shifted";
  int dx = 0, dy = 0;
  dml_prop_struc p[] = {{"x_datum", &dx}, {"y_datum", &dy}};
  ASSERT_EQ(0, dml__data_getv(step, p, 2));
  // The datum in the header is an offset from the origin, so the step gets the sum: 1 inch plus
  // 800 units, which is 1.1 inches.
  EXPECT_EQ(10160000 + 800 * UNIT, dx);
  EXPECT_EQ(5080000 + 400 * UNIT, dy);
  mat_limits_struc box{};
  ASSERT_EQ(0, dml__stp_prf_limits(step, &box));
  EXPECT_EQ(10160000, box.xmin);
  // The profile starts at the origin and has the pcb's size, 16000 units or 2 inches, so it spans
  // from 1 to 3 inches.
  EXPECT_EQ(10160000 + 16000 * UNIT, box.xmax);
  int num = -1;
  ASSERT_EQ(0, dml__atr_num(step, ".comment", -1, &num));
  char comment[DML_ATR_STR_LEN + 1];
  ASSERT_EQ(0, dml__etr_get_val_str(step, num, comment));
  EXPECT_STREQ("made here", comment);
}

TEST(ImgTranslate, BadPcbHeaders) {
  // An origin of 1000 inches or a datum of 2000000000 image units would not fit an int of database
  // units. An origin of -70 inches would fit, at -711200000, and is refused by a tighter limit.
  struct {
    const char *what;
    std::string hdr;
    int status;
  } cases[] = {
      {"short", pcbhdr(0, 0, 8, 8, 0, 0, {}).substr(0, 300), IIMG_ERR_PCBHDR},
      {"layers beyond the bytes", pcbhdr(0, 0, 8, 8, 0, 0, {{1, "a"}, {1, "b"}}).substr(0, 318 + 16), IIMG_ERR_PCBHDR},
      {"origin of 1000 inches", pcbhdr(1000.0f, 0, 8, 8, 0, 0, {}), IIMG_ERR_PCBHDR},
      {"origin of -70 inches", pcbhdr(0, -70.0f, 8, 8, 0, 0, {}), IIMG_ERR_PCBHDR},
      {"datum beyond the coordinates", pcbhdr(0, 0, 8, 8, 2000000000, 0, {}), IIMG_ERR_PCBHDR},
  };
  for (const auto &c : cases) {
    img_case t("imgtr_badpcb");
    EXPECT_EQ(c.status, t.translate(img_archive()
                                        .object(IMG_OBJ_APERTURE, "smd0500-2000")
                                        .file("smd0500-2000", "", 0)
                                        .object(IMG_OBJ_PCBS, "top")
                                        .file("pcbhdr", c.hdr)
                                        .close()))
        << c.what;
    EXPECT_EQ(-1, t.step("pcb.top")) << c.what;
    // The aperture stands before the pcb to have a library symbol made before the failure. Undoing
    // the translation must reach that symbol too and not just the step.
    int type = -1, sym = -1;
    EXPECT_NE(0, dml__fsym_name2fsym(t.job, "rect50x200", 0, 0, &type, &sym)) << c.what << ": the library symbol made goes";
  }
  img_case t("imgtr_nopcbhdr");
  // An object without its header file is a failure to open, a different status from a header that
  // is there but bad.
  EXPECT_EQ(IIMG_ERR_OPEN, t.translate(img_archive().object(IMG_OBJ_PCBS, "top").file("x", "").close()));
}

// Rows of a step's step-repeat table.
std::vector<step_sr_row> sr_rows(int step) {
  dml_sr_list l{};
  dml_prop_struc p[] = {{"sr", &l}};
  EXPECT_EQ(0, dml__data_getv(step, p, 1));
  std::vector<step_sr_row> out(l.rows, l.rows + l.num);
  // The query hands over the rows in memory that the caller must free, so they are copied into the
  // vector first.
  gen__mem_free(l.rows, 1, __FILE__, __LINE__);
  return out;
}

// Two pcbs (a with a datum 800, 400 units from its origin, b) and a panel.
std::string panel_archive(const img_pnl_hdr &h, const std::vector<img_sr> &sr, const std::string &layerhdr = "") {
  img_archive a;
  a.object(IMG_OBJ_PCBS, "a").file("pcbhdr", pcbhdr(0, 0, 16000, 8000, 800, 400, {{1, "l1"}})).enter("l1");
  a.file("flash", flash(80, 80, round_mils(10))).leave("l1");
  // Pcb b adds a drill layer and spells the shared one "L1", so the panel's layers have to be
  // gathered from both pcbs. It has no layer files of its own.
  a.object(IMG_OBJ_PCBS, "b").file("pcbhdr", pcbhdr(0, 0, 8000, 8000, 0, 0, {{1, "L1"}, {2, "drill"}}));
  a.object(IMG_OBJ_PANELS, "p").file("panelhdr", panelhdr(h, sr)).enter("l1");
  // The file is written even when layerhdr is empty, which makes an empty panel layer header the
  // normal case in these tests.
  a.file("layerhdr", layerhdr);
  a.leave("l1");
  return a.close();
}

TEST(ImgTranslate, PanelBlocksAndListEntries) {
  img_pnl_hdr h = empty_panel();
  h.num_pcbs = 2;
  std::strcpy(h.pcb_names[0], "a");
  std::strcpy(h.pcb_names[1], "b");
  h.x_datum = 80, h.y_datum = 40;
  // Fills one block of h in place. The size is the same for every block, and the marker picks the
  // pcb: "1" is pcb_names[0], "2" is pcb_names[1] and so on.
  auto block = [&](int b, char letter, int xo, int yo, int nx, int ny, int rot) {
    h.letter[b] = static_cast<uint8_t>(letter);
    h.sr_xo[b] = xo, h.sr_yo[b] = yo, h.sr_dx[b] = 16000, h.sr_dy[b] = 8000;
    h.nx[b] = static_cast<uint8_t>(nx), h.ny[b] = static_cast<uint8_t>(ny), h.rot[b] = static_cast<uint8_t>(rot);
  };
  block(0, '1', 8000, 8000, 2, 3, 0);
  block(1, '2', 40000, 8000, 1, 1, 0);
  // An entry holds the pcb's index, its quarter turns and, in the last two numbers, the position
  // of its centre. Both placements are present here, and the 2 by 3 repeat below shows that the
  // blocks were used, since list entries repeat once.
  std::vector<img_sr> sr = {{0, 1, 0, 24000, 24000}, {1, 0, 0, 4000, 4000}};
  {
    img_case t("imgtr_pnl");
    ASSERT_EQ(0, t.translate(panel_archive(h, sr)));
    std::vector<step_sr_row> rows = sr_rows(t.step("panel.p"));
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ(t.step("pcb.a"), rows[0].stpid);
    EXPECT_EQ((8000 + 800) * UNIT, rows[0].xa) << "the block places the pcb's origin";
    EXPECT_EQ(2, rows[0].nx);
    EXPECT_EQ(3, rows[0].ny);
    EXPECT_EQ(t.step("pcb.b"), rows[1].stpid);
    std::vector<std::string> layers;
    EXPECT_GE(t.layer("panel.p", "l1"), 0);
    EXPECT_GE(t.layer("panel.p", "drill"), 0) << "the union of the pcbs' layers";
  }
  // A blank marker and markers outside "1" to "?" are skipped.
  block(2, '0', 0, 0, 1, 1, 0);
  // The characters just before "1" and just after "?" test both ends of the range. The repeat
  // table must still have the two rows of blocks 0 and 1.
  block(3, '@', 0, 0, 1, 1, 0);
  {
    img_case t("imgtr_pnl_skip");
    ASSERT_EQ(0, t.translate(panel_archive(h, sr)));
    EXPECT_EQ(2u, sr_rows(t.step("panel.p")).size());
  }
  // Block 3 names a pcb that is not in the archive: the list entries hold.
  std::strcpy(h.pcb_names[2], "nosuch");
  // Marker "3" picks the third name. One block that cannot be resolved gives up all of them, so
  // the good blocks 0 and 1 are not used either.
  block(2, '3', 0, 0, 1, 1, 0);
  {
    img_case t("imgtr_pnl_fall");
    ASSERT_EQ(0, t.translate(panel_archive(h, sr)));
    std::vector<step_sr_row> rows = sr_rows(t.step("panel.p"));
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ(1, rows[0].nx);
    // The centre of pcb a at (24000, 24000) with a quarter turn: its datum
    // offset (800 - 8000, 400 - 4000) turned as the placement turns it.
    int ox = (800 - 8000) * UNIT, oy = (400 - 4000) * UNIT;
    mat_trans_struc tr{};
    tr.rot = 1;
    mat__trans_local2world(&ox, &oy, &tr);
    EXPECT_EQ(24000 * UNIT + ox, rows[0].xa);
    EXPECT_EQ(24000 * UNIT + oy, rows[0].ya);
    EXPECT_NE((24000 + 800 - 8000) * UNIT, rows[0].xa) << "the offset is turned";
    EXPECT_EQ(1, rows[0].rot);
    // Pcb b is 8000 square with its datum at its origin, so a centre at 4000 puts the datum at 0.
    EXPECT_EQ((4000 - 4000) * UNIT, rows[1].xa);
  }
  // Placement mode 1 takes the list even when blocks are filled.
  h.mode = 1;
  // The bad name and its marker are taken out, so that the fallback no longer explains the list
  // being used and the mode alone must do it.
  std::strcpy(h.pcb_names[2], "");
  h.letter[2] = ' ';
  {
    img_case t("imgtr_pnl_mode");
    ASSERT_EQ(0, t.translate(panel_archive(h, sr)));
    std::vector<step_sr_row> rows = sr_rows(t.step("panel.p"));
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ(1, rows[0].nx);
  }
  // A bad pcb index in the list.
  std::vector<img_sr> bad = {{5, 0, 0, 0, 0}};
  {
    img_case t("imgtr_pnl_bad");
    EXPECT_EQ(IIMG_ERR_PANELHDR, t.translate(panel_archive(h, bad)));
    EXPECT_EQ(-1, t.step("panel.p"));
    EXPECT_EQ(-1, t.step("pcb.a")) << "the job is as before";
  }
}

TEST(ImgTranslate, PanelLayerHeaderIntoPlotParameters) {
  img_pnl_hdr h = empty_panel();
  h.num_pcbs = 1;
  std::strcpy(h.pcb_names[0], "a");
  std::vector<img_sr> sr = {{0, 0, 0, 24000, 24000}};
  h.mode = 1;
  img_panel_layerhdr lh{};
  // Slightly off 1 on purpose: the stretch is expected to be exactly 1.0, so the small remainder
  // must be rounded away.
  lh.f2 = 1.00004f;
  lh.inch[0] = 0.5f;
  lh.mils30 = 2.0f;
  lh.conductors[0] = 4;
  std::string rec = img_rec(img_panel_layerhdr_rec, &lh);
  // Plot parameters are filled from the header while this setting is on. It is cleared after the
  // loop so that other tests run with the default.
  gen__cfg_set("tav_img_use_plotprms", "yes");
  struct {
    const char *what;
    std::string file;
    bool defined;
  } cases[] = {{"0 bytes", "", false}, {"short", rec.substr(0, 100), false}, {"whole", rec, true}};
  for (const auto &c : cases) {
    img_case t("imgtr_lhdr");
    // A header that is empty or cut is not an error: the archive still translates and the layer's
    // parameters stay undefined.
    ASSERT_EQ(0, t.translate(panel_archive(h, sr, c.file))) << c.what;
    lpd r{};
    ASSERT_EQ(0, dml__lpd_get(t.layer("panel.p", "l1"), &r));
    EXPECT_EQ(c.defined ? 1 : 0, r.is_defined) << c.what;
    if (!c.defined) continue;
    EXPECT_DOUBLE_EQ(1.0, r.xstretch);
    // A shift of 0.5 inch is 0.5 * 10160000 = 5080000 database units.
    EXPECT_EQ(5080000, r.xshift);
    EXPECT_EQ(10160, r.minvec);
    EXPECT_EQ(20320, r.conductors1);
  }
  gen__cfg_set("tav_img_use_plotprms", nullptr);
}

TEST(ImgTranslate, StopInsideTheLayerLoopLeavesTheJob) {
  std::string a = img_archive()
                      .object(IMG_OBJ_PCBS, "top")
                      .file("pcbhdr", pcbhdr(0, 0, 8000, 8000, 0, 0, {{1, "l1"}, {1, "l2"}, {1, "l3"}}))
                      .enter("l1")
                      .file("flash", flash(0, 0, round_mils(5)))
                      .leave("l1")
                      .close();
  int stopped = 0;
  // The translation is run again for stops at steps 3 to 11, so that the break falls at different
  // places, before, inside and after the loop over the three layers.
  for (int at = 3; at < 12; at++) {
    img_case t("imgtr_stop");
    t.box.file("a.img", a);
    gen__com_progress_stop_at(at);
    int brk = 0;
    int s = iimg_translate_backup(t.job, t.archive.c_str(), &brk);
    // The stop is disarmed before the checks, so that neither they nor the next case can run into
    // it.
    gen__com_progress_stop_at(0);
    // A stop is reported through brk while the status stays 0, so a caller has to look at both.
    // The progress depth must be back at 0, with no level left open.
    EXPECT_EQ(0, s) << at;
    EXPECT_EQ(0, gen__com_progress_depth()) << at;
    // Late stops may not be reached before the translation ends, and those runs have nothing to
    // check. The count after the loop makes sure that at least three really stopped.
    if (!brk) continue;
    stopped++;
    EXPECT_EQ(-1, t.step("pcb.top")) << "stop at step " << at << ": nothing half added";
  }
  EXPECT_GE(stopped, 3);
}

// ---- a whole archive ----------------------------------------------------------------------------

TEST(ImgTranslate, WholeArchiveThroughTheHostProgram) {
  std::string flashes, vectors;
  // A grid of 1000 by 10 points, 8 units or 1 mil apart, which keeps all 10000 flashes at
  // different places.
  for (int i = 0; i < 10000; i++) flashes += flash(8 * (i % 1000), 8 * (i / 1000), round_mils(10));
  // The 5000 vectors have just 500 different positions, each drawn ten times. The count expected
  // at the end holds if repeated lines are kept.
  for (int i = 0; i < 5000; i++) vectors += vector(8 * (i % 500), 16, 8 * (i % 500) + 80, 16, round_mils(5));
  std::string edit = text(0, 0, "AB") + rline(0, 0, 1, 0, 0.01f, 0) + rline(1, 0, 1, 1, 0.01f, 0);
  img_font font;
  std::string fb = tavtest::img_font_bytes();
  img_font_decode(reinterpret_cast<const uint8_t *>(fb.data()), fb.size(), &font);
  // A stroke of a glyph becomes one feature, so the number of features for "AB" is taken from the
  // font and not written as a fixed number.
  size_t text_strokes = font.glyphs['A' - 32].size() + font.glyphs['B' - 32].size();
  img_pnl_hdr h = empty_panel();
  h.num_pcbs = 1;
  std::strcpy(h.pcb_names[0], "board");
  h.letter[0] = '1', h.sr_dx[0] = 16000, h.sr_dy[0] = 16000, h.nx[0] = 2, h.ny[0] = 3;
  img_archive a;
  a.object(IMG_OBJ_PCBS, "board")
      .file("pcbhdr", pcbhdr(0, 0, 16000, 16000, 0, 0, {{1, "top"}, {1, "bot"}, {2, "drill"}, {3, "rout"}}));
  a.enter("top").file("flash", flashes).leave("top");
  a.enter("bot").file("vector", vectors).file("edit", edit).leave("bot");
  a.enter("drill").file("flash", flash(80, 80, round_mils(20))).leave("drill");
  a.enter("rout").file("edit", rline(0, 0, 1, 0, 0.01f, 0)).leave("rout");
  a.object(IMG_OBJ_PANELS, "pnl").file("panelhdr", panelhdr(h, {}));
  // The program runs as a process of its own and finds the data through the --db path, so the job
  // has to be created there first, by the same program.
  tavtest::scratch_db db;
  temp_dir d("imgtr_tool");
  std::string path = d.file("board.img", a.close());
  std::string base = "--quiet --db " + tavtest::shell_quote(db.path()) + " ";
  ASSERT_EQ(0, tavtest::run_tav(base + "job create j").code);
  auto in = tavtest::run_tav(base + "--site " + tavtest::shell_quote(tavtest::fixture("input/image")) + " input " +
                                 tavtest::shell_quote(path) + " --job j",
                             true);
  ASSERT_EQ(0, in.code) << in.out;
  auto show = tavtest::run_tav(base + "job show j --features", true);
  ASSERT_EQ(0, show.code) << show.out;
  EXPECT_NE(std::string::npos, show.out.find("pcb.board")) << show.out;
  EXPECT_NE(std::string::npos, show.out.find("panel.pnl")) << show.out;
  EXPECT_NE(std::string::npos, show.out.find("10000")) << show.out;
  // Layer "bot" combines two files: 5000 vectors, the strokes of the text and the two rout lines.
  EXPECT_NE(std::string::npos, show.out.find(std::to_string(5000 + text_strokes + 2))) << show.out;
}

} // namespace
