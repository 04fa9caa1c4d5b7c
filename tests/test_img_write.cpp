// The Image archive writer: its record packers, names and aperture values,
// the image count of the job-file library, and whole archives written by
// tav__img_write from builder jobs and real Gerber layers, read back record
// by record through the codec, and whole boards read back through the input road.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "builder.h"
#include "builder_feat.h"
#include "data.h"
#include "dml/dml.h"
#include "dml/dml_feat.h"
#include "dml/dml_fsym.h"
#include "files.h"
#include "gen/gen.h"
#include "halvern/halvern.h"
#include "image/tav_img.h"
#include "img_read.h"
#include "mat/mat.h"
#include "tav_formats.h"
#include "tav_out.h"
#include "tool.h"

namespace {

constexpr int kMil = tavtest::MIL;

using tavtest::arc_rec;
using tavtest::decode_all;
using tavtest::files_of;
using tavtest::read_archive;

// ---- packers -------------------------------------------------------------------------------------
TEST(ImgWritePack, FlashAndVectorBitsAsTheReaderReadsThem) {
  uint8_t b[12] = {};
  img_mem_flash f;
  f.x = 300000;   // 0x493E0: bit 18 set, low bits 0
  f.y = 7;
  f.aper = 80;
  ASSERT_EQ(img_pack_flash(b, f, false), 0);
  EXPECT_EQ(b[1] & 0x08, 0x08);
  EXPECT_EQ(b[1] & 0xC0, 0);
  EXPECT_EQ(img_get16(b + 2), 0x24F8);
  EXPECT_EQ(b[1] & 0x01, 1) << "polarity 1 is positive";
  EXPECT_EQ(img_get16(b + 6), img_aper_code(10, 0));
  img_flash back{};
  ASSERT_TRUE(img_decode(img_flash_rec, b, 8, &back));
  EXPECT_EQ(back.x, 300000);
  EXPECT_EQ(back.y, 7);

  // APERTURE objects keep the low 18 bits signed: no bit 18 anywhere.
  img_mem_vector v;
  v.xs = -4;
  v.aper = 8 * 2010;
  std::memset(b, 0, sizeof b);
  ASSERT_EQ(img_pack_vector(b, v, true), 0);
  EXPECT_EQ(img_get16(b + 2), 0xFFFF);
  EXPECT_EQ(b[0] & 0xC0, 0);
  EXPECT_EQ(b[1] & 0x0E, 0);
  EXPECT_EQ(img_get16(b + 10) & 0x8000, 0);

  struct range_case {
    const char *what;
    int32_t x;
    bool aper;
    int status;
  } cases[] = {
      {"layer 511,999", 511999, false, 0},  {"layer 512,000", 512000, false, IMG_ERR_RANGE},
      {"layer -1", -1, false, IMG_ERR_RANGE}, {"aperture -131,072", -131072, true, 0},
      {"aperture 131,071", 131071, true, 0}, {"aperture 131,072", 131072, true, IMG_ERR_RANGE},
  };
  for (const range_case &c : cases) {
    img_mem_flash g;
    g.x = c.x;
    EXPECT_EQ(img_pack_flash(b, g, c.aper), c.status) << c.what;
  }
}

// The direct packers of layer-file flashes and vectors give the bytes of
// the codec's field tables for every bit of every coordinate.
TEST(ImgWritePack, DirectFlashAndVectorPackersMatchTheFieldTables) {
  const int32_t coords[] = {0, 1, 2, 3, 4, 0x3FFFF, 0x40000, 0x40001, 300000, 511999, 0x2AAAA, 0x55555 & 0x7FFFF};
  const uint16_t apers[] = {0, 80, 16080, 419 * 8, 1999 * 8, 0xFFFF};
  size_t n = sizeof coords / sizeof coords[0];
  for (size_t i = 0; i < n; i++) {
    for (uint16_t aper : apers) {
      int32_t a = coords[i], b = coords[(i + 3) % n], c = coords[(i + 5) % n], d = coords[(i + 7) % n];
      if (a > IMG_COORD_WRITE_MAX || b > IMG_COORD_WRITE_MAX || c > IMG_COORD_WRITE_MAX || d > IMG_COORD_WRITE_MAX) continue;
      uint8_t polarity = static_cast<uint8_t>(i & 1);
      img_mem_flash f;
      f.polarity = polarity;
      f.x = a;
      f.y = b;
      f.aper = aper;
      img_flash rf{1, polarity, a, b, img_aper_code_of_value(aper)};
      uint8_t got[12], want[12];
      std::memset(got, 0xA5, sizeof got);
      ASSERT_EQ(img_pack_flash(got, f, false), 0);
      ASSERT_TRUE(img_encode(img_flash_rec, &rf, want, sizeof want, IMG_MODE_WRITE));
      EXPECT_EQ(std::string(reinterpret_cast<char *>(got), 8), std::string(reinterpret_cast<char *>(want), 8))
          << a << " " << b << " " << aper;
      img_mem_vector v;
      v.polarity = polarity;
      v.xs = a, v.ys = b, v.xe = c, v.ye = d;
      v.aper = aper;
      img_vector rv{2, polarity, a, b, c, d, img_aper_code_of_value(aper)};
      std::memset(got, 0xA5, sizeof got);
      ASSERT_EQ(img_pack_vector(got, v, false), 0);
      ASSERT_TRUE(img_encode(img_vector_rec, &rv, want, sizeof want, IMG_MODE_WRITE));
      EXPECT_EQ(std::string(reinterpret_cast<char *>(got), 12), std::string(reinterpret_cast<char *>(want), 12))
          << a << " " << b << " " << c << " " << d << " " << aper;
    }
  }
}

TEST(ImgWritePack, LayerFilesAreWholeRecordsAndNoneForNoRecords) {
  tavtest::scratch_db db;
  std::string dir = db.path();
  std::vector<img_mem_flash> fl(3);
  for (int i = 0; i < 3; i++) fl[i].x = 100 * i;
  ASSERT_EQ(img_write_flash_file(dir, fl.data(), 3), 0);
  ASSERT_EQ(img_write_vector_file(dir, nullptr, 0), 0);
  EXPECT_EQ(tavtest::read_file(dir + "/flash").size(), 24u);
  EXPECT_FALSE(std::filesystem::exists(dir + "/vector"));
  EXPECT_EQ(img_write_flash_file(dir, fl.data(), -1), IMG_ERR_MEMORY);
  EXPECT_EQ(img_write_flash_file(dir + "/none", fl.data(), 3), IMG_ERR_OPEN);
  img_mem_aper a;
  std::strcpy(a.name, "smd0200-0600");
  a.number = 4242;
  ASSERT_EQ(img_write_vec_aper_file(dir, &a, 1), 0);
  std::string rec = tavtest::read_file(dir + "/vec_aper");
  ASSERT_EQ(rec.size(), 17u);
  EXPECT_EQ(rec.substr(0, 12), "smd0200-0600");
  EXPECT_EQ(img_get16(reinterpret_cast<const uint8_t *>(rec.data()) + 15), 4242);
}

// The vector file is written as its records come: closed, it holds every
// record; dropped unclosed (a layer that failed), it leaves no part behind.
TEST(ImgWritePack, VectorFileAsRecordsComeAndNoPartLeft) {
  tavtest::scratch_db db;
  std::string dir = db.path();
  const long n = 40000;   // more than one block
  img_mem_vector v{};
  {
    img_vector_file f(dir);
    for (long i = 0; i < n; i++) {
      v.xs = static_cast<int32_t>(i % 1000);
      ASSERT_EQ(img_vector_file_add(f, v), 0);
    }
    ASSERT_EQ(img_vector_file_close(f), 0);
  }
  EXPECT_EQ(std::filesystem::file_size(dir + "/vector"), static_cast<uintmax_t>(n) * img_vector_rec.size);
  std::filesystem::remove(dir + "/vector");
  {
    img_vector_file f(dir);
    for (long i = 0; i < n; i++) ASSERT_EQ(img_vector_file_add(f, v), 0);
    EXPECT_TRUE(std::filesystem::exists(dir + "/vector"));
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/vector"));
}

TEST(ImgWritePack, SymbolHeaderRefusesStandardSizes) {
  tavtest::scratch_db db;
  gen__log_set_quiet(1);
  EXPECT_EQ(img_write_sym_hdr(2021840, 0, db.path(), false, 0, 0), IMG_ERR_INTERNAL);
  EXPECT_EQ(img_write_sym_hdr(20320000, 1, db.path(), false, 0, 0), IMG_ERR_INTERNAL);
  EXPECT_FALSE(std::filesystem::exists(db.path() + "/hdr"));
  ASSERT_EQ(img_write_sym_hdr(2021841, 0, db.path(), false, 0, 0), 0);
  std::string hdr = tavtest::read_file(db.path() + "/hdr");
  ASSERT_EQ(hdr.size(), 10u);
  img_sym_hdr h{};
  ASSERT_TRUE(img_sym_hdr_decode(reinterpret_cast<const uint8_t *>(hdr.data()), hdr.size(), &h));
  EXPECT_EQ(h.dx, 1592);   // 2,021,840 / 1270 rounded
  EXPECT_EQ(h.dy, 1592);
  gen__log_set_quiet(0);
}

// ---- names and aperture values ----------------------------------------------------------------
TEST(ImgWriteNames, LayerNamesTableCountersAndGeneratedNames) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("board");
  int step = tavtest::make_step(job, "pcb");
  img_arg_struc a;
  a.out.stpid = step;
  a.job_name = "board";
  a.img_count = 3;
  struct name_case {
    const char *host;
    int kind;
    const char *image;
  } cases[] = {
      {"top", IMG_KIND_LAYER, "top"},
      {"Top Layer", IMG_KIND_LAYER, "toplayer-000"},
      {"inner 2", IMG_KIND_LAYER, "inner2-001"},
      {"Top Layer", IMG_KIND_LAYER, "toplayer-000"},   // from the table, no number used
      {"abcdefghijklmnopqrst", IMG_KIND_LAYER, "abcdefghij-002"},
      {"is.pad1", IMG_KIND_SYMBOL, "pad1"},
      {"ia.x", IMG_KIND_APER, "x"},
      {"Pad#1", IMG_KIND_SYMBOL, "board-03000"},
      {"Pad#2", IMG_KIND_SYMBOL, "board-03001"},
      {std::string(300, 'q').c_str(), IMG_KIND_APER, "board-03000"},
  };
  std::string long_name(300, 'q');
  cases[9].host = long_name.c_str();
  for (const name_case &c : cases) {
    char out[IMG_NAME_MAX + 1] = "";
    ASSERT_EQ(img_make_name(c.host, c.kind, 0, a, out), 0) << c.host;
    EXPECT_STREQ(out, c.image) << c.host;
  }
  // A pcb takes "job-step" when it fits 13 characters.
  char out[IMG_NAME_MAX + 1] = "";
  ASSERT_EQ(img_make_name("pcb", IMG_KIND_PCB, step, a, out), 0);
  EXPECT_STREQ(out, "board-pcb");

  // The 1000th changed name of one kind stops the writing.
  gen__log_set_quiet(1);
  a.name_ext_num[IMG_KIND_LAYER] = 998;
  EXPECT_EQ(img_make_name("L 998", IMG_KIND_LAYER, 0, a, out), 0);
  EXPECT_STREQ(out, "l998-998");
  EXPECT_EQ(img_make_name("L 999", IMG_KIND_LAYER, 0, a, out), IMG_ERR_INTERNAL);
  gen__log_set_quiet(0);

  EXPECT_TRUE(img_valid_name(""));
  EXPECT_TRUE(img_valid_name("Top-1_a"));
  EXPECT_FALSE(img_valid_name("top layer"));
  EXPECT_FALSE(img_valid_name("abcdefghijklmno"));
}

TEST(ImgWriteNames, StandardApertureValuesAndLibraryNames) {
  img_arg_struc a;
  struct aper_case {
    const char *what;
    int sym_type, size;
    uint16_t value;
  } cases[] = {
      {"round 10 mils", 0, 10 * kMil, 80},
      {"square 10 mils", 1, 10 * kMil, 16080},
      {"round 10.5 mils", 0, 10 * kMil + kMil / 2, 84},
      {"round 199 mils", 0, 2021840, 1592},
      {"square 2000 mils", 1, 20320000, 32000},
  };
  for (const aper_case &c : cases) {
    img_id_data_struc id;
    id.entity = id.sym = c.size;
    id.sym_type = c.sym_type;
    uint16_t v = 0;
    ASSERT_EQ(img_get_aper_num(id, a, &v), 0) << c.what;
    EXPECT_EQ(v, c.value) << c.what;
  }
  gen__log_set_quiet(1);
  img_id_data_struc big;
  big.entity = big.sym = 2021841;
  uint16_t v = 0;
  EXPECT_EQ(img_get_aper_num(big, a, &v), IMG_ERR_INTERNAL) << "a round above 199 mils needs its aperture";
  gen__log_set_quiet(0);

  struct lib_case {
    const char *lib;
    int orient, mirror;
    bool smd;
    const char *name;   // "" no name
  } libs[] = {
      {"rect20x60", 1, 0, true, "smd0600-0200"},
      {"rect20x60", 0, 0, true, "smd0200-0600"},
      {"r10.5", 0, 0, true, "smd0104-0104ff"},
      {"oval20x60", 3, 0, true, "smd0600-0200ff"},
      {"rect20x60xr5", 0, 0, true, "smd0200-06000a"},
      {"rect1000x60", 0, 0, true, ""},
      {"donut_r60x40", 0, 0, false, "rp0600-0400"},
      {"di20x30", 1, 0, false, "d0300-0200"},
      {"thr60x40x45x4x10", 0, 0, false, "tp060-04004a10"},
      {"ths60x40x45x4x10", 0, 0, false, "tp060-04004210"},
      {"thr60x40x10x4x10", 0, 0, false, ""},
  };
  for (const lib_case &c : libs) {
    bool found = false;
    char name[IMG_NAME_MAX + 1] = "";
    int status = c.smd ? img_smd_aper_name(c.lib, c.orient, &found, name)
                       : img_special_aper_name(c.lib, c.orient, c.mirror, &found, name);
    ASSERT_EQ(status, 0) << c.lib;
    EXPECT_EQ(found, c.name[0] != '\0') << c.lib;
    EXPECT_STREQ(name, c.name) << c.lib;
  }
}

// A library rectangle placed at a quarter turn is one aperture turned: its
// record is normalised to orientation 0 or 1, without mirror.
TEST(ImgWriteNames, LibrarySymbolPlacementIsNormalised) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("norm");
  dml_fsymlib_struc d{};
  d.type = DML_FSYMLIB_TYPE_RECT;
  d.p[0] = 20 * kMil;
  d.p[1] = 60 * kMil;
  int sym_type = -1, sym = -1;
  ASSERT_EQ(dml__fsymlib_create(job, &d, &sym_type, &sym), 0);
  struct norm_case {
    int orient, mirror, want_orient;
  } cases[] = {{3, 1, 1}, {1, 0, 1}, {2, 1, 0}, {0, 0, 0}};
  for (const norm_case &c : cases) {
    img_id_data_struc id;
    id.entity = id.sym = sym;
    id.sym_type = 2;
    id.orient = c.orient;
    id.mirror = c.mirror;
    ASSERT_EQ(img_fsym_id_data(id), 0);
    EXPECT_EQ(id.orient, c.want_orient) << c.orient;
    EXPECT_EQ(id.mirror, 0) << c.orient;
  }
  int smd = 0;
  ASSERT_EQ(img_is_native_std_fsym(sym, 2, &smd), 0);
  EXPECT_EQ(smd, 1);
  bool found = false;
  char name[IMG_NAME_MAX + 1] = "";
  ASSERT_EQ(img_smd_aper_name("rect20x60", 3, &found, name), 0);
  EXPECT_STREQ(name, "smd0600-0200");
}

// ---- image count ----------------------------------------------------------------------------------
TEST(ImgWriteCount, MissingReadsZeroAndTheCountSurvivesAReopen) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("cnt");
  ASSERT_EQ(dml__data_save(job), 0);
  int count = -1;
  ASSERT_EQ(tav__halvern_read_img_count(job, &count), 0);
  EXPECT_EQ(count, 0);
  ASSERT_EQ(tav__halvern_write_img_count(job, 42), 0);
  dml__data_close_no_delete(job);
  job = tavtest::make_job("cnt");
  ASSERT_EQ(tav__halvern_read_img_count(job, &count), 0);
  EXPECT_EQ(count, 42);
  char dir[DML_PATH_LEN + 1] = "";
  ASSERT_EQ(tav__halvern_id2path(job, dir), 0);
  tavtest::write_file(std::string(dir) + "/img_count", "seven\n");
  gen__log_set_quiet(1);
  EXPECT_EQ(tav__halvern_read_img_count(job, &count), GEN_ERR_SYNTAX);
  // a count followed, past the first bytes, by something else
  tavtest::write_file(std::string(dir) + "/img_count", "7" + std::string(40, ' ') + "x\n");
  EXPECT_EQ(tav__halvern_read_img_count(job, &count), GEN_ERR_SYNTAX);
  gen__log_set_quiet(0);
}

// The packer on a tree made by hand: objects APERTURE, SYMBOLS, PCBS, then
// the rest (panels); a type directory the archive does not know is left
// out; in a directory the aperture lists come first; an empty member file is
// a record without data; a name of 15 characters stops the packing.
TEST(ImgWritePack, TreeToArchiveOrder) {
  tavtest::scratch_db db;
  std::string root = db.path() + "/tree", wf = db.path() + "/wf";
  for (const char *d : {"pcbs/p1/l1", "symbols/s1", "aperture", "panels/pn", "extras/e1", "system"})
    std::filesystem::create_directories(root + "/" + d);
  for (const char *f : {"edit", "flash", "flash_aper", "layerhdr", "vec_aper", "vector"})
    tavtest::write_file(root + "/pcbs/p1/l1/" + f, std::string(f) == "edit" ? "" : f);
  tavtest::write_file(root + "/pcbs/p1/pcbhdr", "hdr");
  tavtest::write_file(root + "/aperture/a1", "A");
  tavtest::write_file(root + "/symbols/s1/hdr", "S");
  tavtest::write_file(root + "/panels/pn/panelhdr", "P");
  ASSERT_EQ(img_create_workfile(root, wf), 0);
  std::vector<arc_rec> recs = read_archive(tavtest::read_file(wf));
  std::vector<std::string> order;
  for (const arc_rec &r : recs) {
    if (r.kind == IMG_HDR_SESSION) order.push_back("session");
    if (r.kind == IMG_HDR_OBJECT) order.push_back("object " + r.name);
    if (r.kind == IMG_HDR_DIR) order.push_back((r.sub == IMG_DIR_ENTER ? "enter " : "leave ") + r.name);
    if (r.kind == IMG_HDR_FILE) order.push_back("file " + r.name + (r.sub ? " whole" : "") + (r.data.empty() ? " empty" : ""));
  }
  std::vector<std::string> want = {
      "session",       "object a1",       "file a1 whole",  "object s1",       "file hdr",
      "object p1",     "enter l1",        "file vec_aper",  "file flash_aper", "file edit empty",
      "file flash",    "file layerhdr",   "file vector",    "leave l1",        "file pcbhdr",
      "object pn",     "file panelhdr",   "session"};
  EXPECT_EQ(order, want);

  gen__log_set_quiet(1);
  std::filesystem::create_directories(root + "/pcbs/abcdefghijklmno");
  EXPECT_EQ(img_create_workfile(root, wf), IMG_ERR_INTERNAL);
  gen__log_set_quiet(0);
}

// ---- whole archives --------------------------------------------------------------------------------
// A job "board" with a step "pcb" (profile 2 x 1 inch), the output record and its folder.
struct ImgWrite : ::testing::Test {
  tavtest::scratch_db db;
  std::string outdir;
  tav_out_params_struc out{};
  std::vector<tav_out_lyr_struc> lyrs;
  int job = 0, step = 0;

  void SetUp() override {
    outdir = tavtest::writer_out_dir(db, out);
    gen__log_set_quiet(1);
    job = tavtest::make_job("board");
    step = tavtest::make_step(job, "pcb");
    tavtest::set_profile_rect(step, 0, 0, 2000 * kMil, 1000 * kMil);
    ASSERT_EQ(dml__data_save(job), 0);   // the image count lives in the job folder
    out.format = TAV_FORMAT_IMAGE;
    out.stpid = step;
  }
  void TearDown() override { gen__log_set_quiet(0); }
  int write(const std::vector<std::string> &names) {
    lyrs.assign(names.size(), tav_out_lyr_struc{});
    for (size_t i = 0; i < names.size(); i++) std::snprintf(lyrs[i].name, sizeof lyrs[i].name, "%s", names[i].c_str());
    out.lyrs = lyrs.empty() ? nullptr : lyrs.data();
    out.num_lyrs = static_cast<int>(lyrs.size());
    return tav__img_write(&out);
  }
  std::vector<arc_rec> archive() { return read_archive(tavtest::read_file(outdir + "/board")); }
};

TEST_F(ImgWrite, PadsLinesArcsAndTheOrderOfRecords) {
  int top = tavtest::make_layer(step, "top.copper");
  int drill = tavtest::make_layer(step, "drill");
  tavtest::add_pad(top, 100 * kMil, 200 * kMil, 10 * kMil);
  tavtest::add_pad(top, 300 * kMil, 200 * kMil, 20 * kMil, 1);
  tavtest::add_line(top, 100 * kMil, 200 * kMil, 300 * kMil, 200 * kMil, 8 * kMil);
  tavtest::add_arc(top, 500 * kMil, 500 * kMil, 700 * kMil, 500 * kMil, 600 * kMil, 500 * kMil, 5 * kMil, 1);
  tavtest::add_pad(top, 400 * kMil, 400 * kMil, 600);   // 0 image units: skipped
  tavtest::add_pad(drill, 100 * kMil, 200 * kMil, 30 * kMil);
  ASSERT_EQ(write({"top.copper", "drill"}), 0);
  std::vector<arc_rec> recs = archive();
  ASSERT_GE(recs.size(), 4u);
  // session, the pcb object, its entries by name: layer directories (the
  // aperture lists first, none here as no special aperture was made) and
  // "pcbhdr" with no directory record before it, session.
  std::vector<std::string> order;
  for (const arc_rec &r : recs) {
    std::string k = r.kind == IMG_HDR_SESSION  ? "session"
                    : r.kind == IMG_HDR_OBJECT ? "object "
                    : r.kind == IMG_HDR_DIR    ? (r.sub == IMG_DIR_ENTER ? "enter " : "leave ")
                                               : "file ";
    order.push_back(k + r.name);
  }
  std::vector<std::string> want = {"session",     "object board-pcb",    "enter drill", "file edit",
                                   "file flash",  "file layerhdr",       "leave drill", "file pcbhdr",
                                   "enter topcopper-000", "file edit",   "file flash",  "file layerhdr",
                                   "file vector", "leave topcopper-000", "session"};
  EXPECT_EQ(order, want);
  EXPECT_EQ(recs.front().sub, 1);
  EXPECT_EQ(recs.back().sub, 0);
  EXPECT_EQ(recs[1].sub, img_index_of_type(IMG_OBJ_PCBS));

  auto files = files_of(recs);
  std::vector<img_flash> fl = decode_all<img_flash>(img_flash_rec, files["board-pcb/topcopper-000/flash"]);
  ASSERT_EQ(fl.size(), 2u);
  EXPECT_EQ(fl[0].x, 800);
  EXPECT_EQ(fl[0].y, 1600);
  EXPECT_EQ(fl[0].polarity, 1);
  EXPECT_EQ(fl[0].aper, img_aper_code(10, 0));
  EXPECT_EQ(fl[1].aper, img_aper_code(2020, 0));
  std::vector<img_vector> ve = decode_all<img_vector>(img_vector_rec, files["board-pcb/topcopper-000/vector"]);
  ASSERT_GT(ve.size(), 2u) << "the line and the arc's chords";
  EXPECT_EQ(ve[0].xs, 800);
  EXPECT_EQ(ve[0].xe, 2400);
  EXPECT_EQ(ve[1].xs, 4000) << "the clockwise arc starts at its start";
  EXPECT_EQ(ve.back().xe, 5600) << "and ends at its end";
  EXPECT_EQ(ve.back().ye, 4000);

  // The header: size of the profile, two layer entries with kinds and names.
  std::string hdr = files["board-pcb/pcbhdr"];
  ASSERT_EQ(hdr.size(), 318u + 32u);
  img_pcb_hdr h{};
  ASSERT_TRUE(img_decode(img_pcb_hdr_rec, reinterpret_cast<const uint8_t *>(hdr.data()), hdr.size(), &h));
  EXPECT_EQ(h.dx, 16000);
  EXPECT_EQ(h.dy, 8000);
  EXPECT_EQ(h.num_layers, 2);
  EXPECT_EQ(h.b289, 1);
  std::vector<img_pcb_layer> le = decode_all<img_pcb_layer>(img_pcb_layer_rec, hdr.substr(318));
  ASSERT_EQ(le.size(), 2u);
  EXPECT_STREQ(le[0].name, "topcopper-000");
  EXPECT_STREQ(le[1].name, "drill");
  EXPECT_EQ(files["board-pcb/topcopper-000/layerhdr"].size(), img_lyr_hdr_rec.size);
}

TEST_F(ImgWrite, NegativeFeaturesTurnLaterPadsIntoVectors) {
  int top = tavtest::make_layer(step, "top");
  tavtest::add_pad(top, 100 * kMil, 100 * kMil, 10 * kMil, 0, 0, 0, 1);   // negative, no vector yet: a flash
  tavtest::add_pad(top, 200 * kMil, 100 * kMil, 10 * kMil);
  tavtest::add_line(top, 100 * kMil, 300 * kMil, 200 * kMil, 300 * kMil, 5 * kMil, 0, 1);
  tavtest::add_pad(top, 300 * kMil, 100 * kMil, 10 * kMil);
  tavtest::add_pad(top, 400 * kMil, 100 * kMil, 10 * kMil, 0, 0, 0, 1);
  ASSERT_EQ(write({"top"}), 0);
  auto files = files_of(archive());
  std::vector<img_flash> fl = decode_all<img_flash>(img_flash_rec, files["board-pcb/top/flash"]);
  std::vector<img_vector> ve = decode_all<img_vector>(img_vector_rec, files["board-pcb/top/vector"]);
  ASSERT_EQ(fl.size(), 2u);
  EXPECT_EQ(fl[0].polarity, 0);
  EXPECT_EQ(fl[1].polarity, 1);
  ASSERT_EQ(ve.size(), 3u);
  EXPECT_EQ(ve[0].polarity, 0);
  EXPECT_EQ(ve[1].xs, ve[1].xe) << "a pad after the negative line is a zero-length vector";
  EXPECT_EQ(ve[1].xs, 2400);
  EXPECT_EQ(ve[2].polarity, 0);
}

// A text of an Image size is a record of the edit file when the control
// key is on, else strokes; one of more than 255 characters always strokes.
TEST_F(ImgWrite, TextsAsRecordsOrStrokes) {
  int top = tavtest::make_layer(step, "top");
  auto text = [&](int y, const std::string &chars) {
    dml_feat_struc f{};
    ASSERT_EQ(dml__f_create_text(job, &f, top, "standard", 100 * kMil, y, 457200, 609600, 121920, chars.c_str(), 0, 0.0,
                                 0, 0, 0),
              0);
    int ind = -1;
    ASSERT_EQ(dml__f_add(top, &f, &ind, 0), 0);
    dml__f_free(&f, 1);
  };
  text(100 * kMil, "ABCDE");
  std::string long_text(300, 'W');
  text(300 * kMil, long_text);
  struct text_case {
    const char *control;
    size_t edit_bytes;
  } cases[] = {{"1", 12 + 5 + 1}, {nullptr, 0}};
  for (const text_case &c : cases) {
    gen__cfg_set("out_img_text_control", c.control);
    ASSERT_EQ(write({"top"}), 0);
    auto files = files_of(archive());
    std::string edit = files["board-pcb/top/edit"];
    EXPECT_EQ(edit.size(), c.edit_bytes) << (c.control ? c.control : "off");
    EXPECT_GT(files["board-pcb/top/vector"].size() / 12, 300u) << "the long text as strokes";
    if (edit.size() == c.edit_bytes && c.edit_bytes) {
      img_text t{};
      ASSERT_TRUE(img_decode(img_text_rec, reinterpret_cast<const uint8_t *>(edit.data()), edit.size(), &t));
      EXPECT_EQ(t.type, 7);
      EXPECT_EQ(t.size, 2);
      EXPECT_EQ(t.length, 5);
      EXPECT_EQ(t.direction, 2);
      EXPECT_EQ(edit.substr(12, 5), "ABCDE");
      EXPECT_EQ(edit[17], '\0');
    }
  }
  gen__cfg_set("out_img_text_control", nullptr);
}

// A step with step-and-repeat is a panel of its placed steps' pcbs; a
// layer entry with a shift makes the export flat, and the pcb then holds
// the placed copies too.
TEST_F(ImgWrite, StepAndRepeatIsAPanelUnlessFlat) {
  int child = tavtest::make_step(job, "unit");
  tavtest::add_pad(tavtest::make_layer(child, "top"), 10 * kMil, 10 * kMil, 10 * kMil);
  tavtest::add_pad(tavtest::make_layer(step, "top"), 100 * kMil, 100 * kMil, 10 * kMil);
  tavtest::add_sr(step, child, 500 * kMil, 500 * kMil, 200 * kMil, 0, 2, 1);
  ASSERT_EQ(write({"top"}), 0);
  {
    auto files = files_of(archive());
    EXPECT_EQ(files.count("board-unit/pcbhdr"), 1u);
    EXPECT_EQ(files.count("board-pcb/panelhdr"), 1u);
    EXPECT_EQ(files["board-pcb/top/edit"].size(), 12u) << "the panel's own pad";
    EXPECT_EQ(files["board-unit/top/flash"].size(), 8u);
  }
  lyrs.assign(1, tav_out_lyr_struc{});
  std::strcpy(lyrs[0].name, "top");
  lyrs[0].x_shift = 10 * kMil;
  out.lyrs = lyrs.data();
  out.num_lyrs = 1;
  ASSERT_EQ(tav__img_write(&out), 0);
  auto files = files_of(archive());
  EXPECT_EQ(files["board-pcb/top/flash"].size(), 3u * 8) << "the pcb's pad and two placed copies";
}

TEST_F(ImgWrite, ImageCountAdvancesOnlyAfterAnArchive) {
  tavtest::add_pad(tavtest::make_layer(step, "top"), 100 * kMil, 100 * kMil, 10 * kMil);
  ASSERT_EQ(dml__data_save(job), 0);
  struct count_case {
    int stored, next;
  } cases[] = {{7, 8}, {99, 100}, {100, 1}, {-5, 1}};
  for (const count_case &c : cases) {
    ASSERT_EQ(tav__halvern_write_img_count(job, c.stored), 0);
    ASSERT_EQ(write({"top"}), 0) << c.stored;
    int count = 0;
    ASSERT_EQ(tav__halvern_read_img_count(job, &count), 0);
    EXPECT_EQ(count, c.next) << c.stored;
  }
  ASSERT_EQ(tav__halvern_write_img_count(job, 7), 0);
  EXPECT_EQ(write({"missing"}), IMG_ERR_INTERNAL);
  int count = 0;
  ASSERT_EQ(tav__halvern_read_img_count(job, &count), 0);
  EXPECT_EQ(count, 7);
}

TEST_F(ImgWrite, EmptyLayersGiveTheDatumPoint) {
  step = tavtest::make_step(job, "empty");   // no profile
  out.stpid = step;
  tavtest::make_layer(step, "a");
  tavtest::make_layer(step, "b");
  img_arg_struc a;
  lyrs.assign(2, tav_out_lyr_struc{});
  std::strcpy(lyrs[0].name, "a");
  std::strcpy(lyrs[1].name, "b");
  a.out = out;
  a.out.lyrs = lyrs.data();
  a.out.num_lyrs = 2;
  mat_limits_struc box{};
  ASSERT_EQ(img_get_limits(step, 1, a, &box), 0);
  EXPECT_EQ(box.xmax - box.xmin, 0);
  EXPECT_EQ(box.ymax - box.ymin, 0);
  ASSERT_EQ(write({"a", "b"}), 0);
  auto files = files_of(archive());
  img_pcb_hdr h{};
  std::string hdr = files["board-empty/pcbhdr"];
  ASSERT_TRUE(img_decode(img_pcb_hdr_rec, reinterpret_cast<const uint8_t *>(hdr.data()), hdr.size(), &h));
  EXPECT_EQ(h.dx, 0);
  EXPECT_EQ(h.dy, 0);
  EXPECT_EQ(files.count("board-empty/a/edit"), 1u) << "every layer gets an edit file";
}

TEST_F(ImgWrite, ADuplicatePcbNameStopsTheExport) {
  tavtest::make_layer(step, "top");
  img_arg_struc a;
  lyrs.assign(1, tav_out_lyr_struc{});
  std::strcpy(lyrs[0].name, "top");
  a.out = out;
  a.out.lyrs = lyrs.data();
  a.out.num_lyrs = 1;
  a.job_name = "board";
  a.path = db.path() + "/tree";
  std::filesystem::create_directories(a.path + "/pcbs/board-pcb");
  EXPECT_EQ(img_translate_pcb(step, 1, a), IMG_ERR_NAME);
  EXPECT_STREQ(gen__err_ext_get(IMG_ERR_NAME), "Name : board-pcb");
}

TEST_F(ImgWrite, BadInputLeavesNoArchiveAndAnOlderOneUntouched) {
  int top = tavtest::make_layer(step, "top");
  tavtest::add_pad(top, 100 * kMil, 100 * kMil, 10 * kMil);
  int surf = tavtest::make_layer(step, "surf");
  tavtest::add_rect_surface(surf, 0, 0, 100 * kMil, 100 * kMil);
  int far = tavtest::make_layer(step, "far");
  tavtest::add_pad(far, 70000 * kMil, 100 * kMil, 10 * kMil);   // 70 inches from the origin
  tavtest::write_file(outdir + "/board", "older archive");
  struct bad_case {
    const char *what;
    std::vector<std::string> layers;
    int status;
  } cases[] = {
      {"no layers", {}, IMG_ERR_EMPTY},
      {"a layer the step does not have", {"top", "none"}, IMG_ERR_INTERNAL},
      {"a surface the archive cannot hold", {"top", "surf"}, IMG_ERR_INTERNAL},
      {"a pcb of more than 64 inches", {"top", "far"}, IMG_ERR_RANGE},
  };
  for (const bad_case &c : cases) {
    EXPECT_EQ(write(c.layers), c.status) << c.what;
    EXPECT_EQ(tavtest::read_file(outdir + "/board"), "older archive") << c.what;
    EXPECT_EQ(tavtest::dir_names(outdir), std::vector<std::string>{"board"}) << c.what;
  }
  // A brush below the archive's unit would leave the surface out.
  out.surface_fill = 1;
  out.fill_value = 5;
  EXPECT_EQ(write({"top", "surf"}), IMG_ERR_RANGE);
  EXPECT_EQ(tavtest::read_file(outdir + "/board"), "older archive");
  // Filled, the surface is written as vectors.
  out.fill_value = 5 * kMil;
  ASSERT_EQ(write({"top", "surf"}), 0);
  out.surface_fill = 0;
  EXPECT_FALSE(files_of(archive())["board-pcb/surf/vector"].empty());
  std::string missing = outdir + "/none";
  std::snprintf(out.dir_path, sizeof out.dir_path, "%s", missing.c_str());
  EXPECT_NE(write({"top"}), 0);
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// A rout layer is one "edit" file of rout records in traversal order:
// holes, chain elements with their order, a one-island surface as its edges.
TEST_F(ImgWrite, RoutLayerAsEditRecords) {
  tavtest::add_row(job, "rout", DML_CTX_BOARD, DML_LYR_ROUT);
  int rout = tavtest::layer_of(step, "rout");
  ASSERT_GT(rout, 0);
  tavtest::add_pad(rout, 1000 * kMil, 2000 * kMil, 125 * kMil);
  int a = tavtest::add_line(rout, 0, 0, 1000 * kMil, 0, 93 * kMil);
  int b = tavtest::add_line(rout, 1000 * kMil, 0, 1000 * kMil, 500 * kMil, 93 * kMil);
  for (int f : {a, b}) tavtest::set_feature_attr(rout, f, ".rout_chain", 4);
  tavtest::set_feature_attr(rout, a, ".comp", 1);
  tavtest::set_feature_attr(rout, a, ".speed", 30);
  tavtest::add_rect_surface(rout, 0, 0, 500 * kMil, 500 * kMil);
  ASSERT_EQ(write({"rout"}), 0);
  auto files = files_of(archive());
  EXPECT_EQ(files.count("board-pcb/rout/flash"), 0u);
  EXPECT_EQ(files.count("board-pcb/rout/vector"), 0u);
  const std::string edit = files["board-pcb/rout/edit"];
  std::vector<img_rout> recs = tavtest::rout_records(edit);
  ASSERT_EQ(recs.size(), 1u + 2u + 4u) << "a hole, two chain elements, four surface edges";
  EXPECT_EQ(recs[0].subtype, IMG_ROUT_DRILL);
  EXPECT_FLOAT_EQ(recs[0].v[0], 1.0f);
  EXPECT_FLOAT_EQ(recs[0].v[1], 2.0f);
  EXPECT_FLOAT_EQ(recs[0].v[2], 0.125f);
  EXPECT_EQ(recs[1].chain, 4);
  EXPECT_EQ(recs[1].order, 1);
  EXPECT_EQ(recs[1].comp, 2);
  EXPECT_FLOAT_EQ(recs[1].speed, 30.0f);
  EXPECT_EQ(recs[2].chain, 4);
  EXPECT_EQ(recs[2].order, 2);
  for (size_t i = 3; i < recs.size(); i++) {
    EXPECT_EQ(recs[i].subtype, IMG_ROUT_LINE) << i;
    EXPECT_EQ(recs[i].chain, IMG_NO_CHAIN) << "the surface has no chain of its own";
  }
}

TEST_F(ImgWrite, BadRoutLayersLeaveNoArchive) {
  struct bad_case {
    const char *what;
    void (*fill)(int lyr);
    int status;
  } cases[] = {
      {"a square rout pad", [](int l) { tavtest::add_pad(l, 100 * kMil, 100 * kMil, 50 * kMil, 1); }, IMG_ERR_ROUT_TOOL},
      {"a rout line at 64 inches", [](int l) { tavtest::add_line(l, 0, 0, 64000 * kMil, 0, 10 * kMil); }, IMG_ERR_RANGE},
      {"a surface of two islands",
       [](int l) {
         int first = tavtest::add_rect_surface(l, 0, 0, 100 * kMil, 100 * kMil);
         dml_feat_struc sf = tavtest::get_feature(l, first);
         dml_feat_struc other{};
         std::vector<mat_point_struc> pts = {{200 * kMil, 0}, {200 * kMil, 100 * kMil}, {300 * kMil, 100 * kMil},
                                             {300 * kMil, 0}};
         ASSERT_EQ(dml__f_create_lsurface(&other, pts.data(), 4), 0);
         const mat_cont_struc *op = nullptr;
         mat__cont_get_first_poly(other.cont, &op);
         ASSERT_EQ(mat__cont_add_poly(&sf.cont, op), 0);
         ASSERT_EQ(mat__cont_make_inh(&sf.cont), 0);
         ASSERT_EQ(dml__f_change(l, &sf, 0, 0, 0), 0);
         dml__f_free(&sf, 1);
         dml__f_free(&other, 1);
       },
       IMG_ERR_INTERNAL},
  };
  tavtest::write_file(outdir + "/board", "older archive");
  int n = 0;
  for (const bad_case &c : cases) {
    std::string name = "rout" + std::to_string(n++);
    tavtest::add_row(job, name, DML_CTX_BOARD, DML_LYR_ROUT);
    c.fill(tavtest::layer_of(step, name));
    EXPECT_EQ(write({name}), c.status) << c.what;
    EXPECT_EQ(tavtest::read_file(outdir + "/board"), "older archive") << c.what;
    EXPECT_EQ(tavtest::dir_names(outdir), std::vector<std::string>{"board"}) << c.what;
  }
}

// Apertures without a standard code: one APERTURE object each, numbered
// from 419 across the layers, every layer listing all made so far.
TEST_F(ImgWrite, AperturesAreObjectsNumberedFrom419AndListedInEveryLayer) {
  gen__cfg_set("tav_img_r199_r200", "_200");
  int top = tavtest::make_layer(step, "top");
  int bot = tavtest::make_layer(step, "bot");
  int blob = tavtest::make_symbol(job, "blob");
  tavtest::add_pad(blob, 0, 0, 10 * kMil);
  tavtest::add_line(blob, 0, 0, 30 * kMil, 0, 4 * kMil);
  dml_fsymlib_struc d{};
  d.type = DML_FSYMLIB_TYPE_DONUT_R;
  d.p[0] = 60 * kMil;
  d.p[1] = 40 * kMil;
  int donut_type = -1, donut = -1;
  ASSERT_EQ(dml__fsymlib_create(job, &d, &donut_type, &donut), 0);
  ASSERT_EQ(donut_type, 2);
  struct pad_case {
    int lyr, x, sym, sym_type, orient;
    const char *object;   // the APERTURE object its flash refers to; "" a standard code
  } pads[] = {
      {top, 100, 250 * kMil, 0, 0, "r2500"},
      {top, 400, 250 * kMil, 0, 0, "r2500"},          // used twice: one object
      {top, 700, 2026920, 0, 0, "r1994_200"},         // 199.5 mils: 1596 eighths, the suffix
      {top, 900, 1200 * kMil, 0, 0, "board-00000"},   // above 999 mils: a generated name
      {top, 1300, blob, 2, 0, "blob"},
      {top, 1400, blob, 2, 1, "board-00001"},         // turned: another object ("blo+")
      {top, 1500, donut, 2, 0, "rp0600-0400"},
      {top, 1600, donut, 2, 1, "rp0600-0400"},        // a library round turned is the same
      {top, 1700, 10 * kMil, 0, 0, ""},
      {bot, 100, 250 * kMil, 0, 0, "r2500"},
      {bot, 400, 2100 * kMil, 1, 0, "board-00002"},   // a square above 2000 mils
      {bot, 800, blob, 2, 0, "blob"},
  };
  for (const pad_case &c : pads) tavtest::add_pad(c.lyr, c.x * kMil, 500 * kMil, c.sym, c.sym_type, c.orient);
  out.surface_fill = 1;
  out.fill_value = 2 * kMil;
  ASSERT_EQ(write({"top", "bot"}), 0);
  gen__cfg_set("tav_img_r199_r200", nullptr);

  std::vector<arc_rec> recs = archive();
  std::vector<std::string> objects;
  for (const arc_rec &r : recs)
    if (r.kind == IMG_HDR_OBJECT) objects.push_back(r.name);
  std::vector<std::string> want_objects = {"r2500",       "r1994_200",   "board-00000", "blob",
                                           "board-00001", "rp0600-0400", "board-00002", "board-pcb"};
  std::sort(want_objects.begin(), want_objects.end() - 1);
  std::sort(objects.begin(), objects.end() - 1);   // the listing's order, the pcb last
  EXPECT_EQ(objects, want_objects);

  auto files = files_of(recs);
  // Each object is one file of records: a count, then as many records.
  for (size_t i = 0; i + 1 < want_objects.size(); i++) {
    const std::string &o = want_objects[i];
    const std::string &data = files[o + "/" + o];
    ASSERT_GE(data.size(), 2u) << o;
    const uint8_t *b = reinterpret_cast<const uint8_t *>(data.data());
    size_t pos = 2, n = 0;
    img_aper_feat f{};
    while (img_aper_next(b, data.size(), &pos, &f) == IMG_WALK_OK) n++;
    EXPECT_EQ(pos, data.size()) << o;
    EXPECT_GT(n, 0u) << o;
    EXPECT_EQ(static_cast<size_t>(b[0] << 8 | b[1]), n) << o;
  }

  // The aperture lists: top holds the six made so far, bot all seven.
  std::map<std::string, int> number;
  const char *const layer_dirs[] = {"top", "bot"};
  const size_t listed[] = {6, 7};
  for (int li = 0; li < 2; li++) {
    for (const char *list : {"flash_aper", "vec_aper"}) {
      std::string key = std::string("board-pcb/") + layer_dirs[li] + "/" + list;
      ASSERT_EQ(files.count(key), 1u) << key;
      std::vector<img_aper_rec> v = decode_all<img_aper_rec>(img_aper_list_rec, files[key]);
      ASSERT_EQ(v.size(), listed[li]) << key;
      for (size_t k = 0; k < v.size(); k++) {
        EXPECT_EQ(v[k].number, 419 + static_cast<int>(k)) << key;
        number[v[k].name] = v[k].number;
      }
    }
  }
  EXPECT_EQ(number["r2500"], 419);
  EXPECT_EQ(number["r1994_200"], 420);

  // Every flash refers to its object by number.
  size_t at[2] = {0, 0};
  std::vector<img_flash> fl[2] = {decode_all<img_flash>(img_flash_rec, files["board-pcb/top/flash"]),
                                  decode_all<img_flash>(img_flash_rec, files["board-pcb/bot/flash"])};
  ASSERT_EQ(fl[0].size(), 9u);
  ASSERT_EQ(fl[1].size(), 3u);
  for (const pad_case &c : pads) {
    int li = c.lyr == top ? 0 : 1;
    const img_flash &f = fl[li][at[li]++];
    if (c.object[0]) {
      EXPECT_EQ(f.aper, img_aper_code(number[c.object], 0)) << c.object << " at " << c.x;
    } else {
      EXPECT_EQ(f.aper, img_aper_code(10, 0));
    }
  }
}

// A layer written turned and mirrored: the aperture pass lists its symbols
// in the placement the features are written in, so a symbol at two
// orientations still makes two objects, not four.
TEST_F(ImgWrite, AperturesOfATurnedAndMirroredLayer) {
  int top = tavtest::make_layer(step, "top");
  int blob = tavtest::make_symbol(job, "blob");
  tavtest::add_pad(blob, 0, 0, 10 * kMil);
  tavtest::add_line(blob, 0, 0, 30 * kMil, 0, 4 * kMil);
  tavtest::add_pad(top, 200 * kMil, 200 * kMil, blob, 2, 0);
  tavtest::add_pad(top, 400 * kMil, 200 * kMil, blob, 2, 1);
  tavtest::add_pad(top, 600 * kMil, 200 * kMil, 250 * kMil);
  lyrs.assign(1, tav_out_lyr_struc{});
  std::snprintf(lyrs[0].name, sizeof lyrs[0].name, "top");
  lyrs[0].f_trans.flags = TAV_OUT_FTRANS_ROTATE | TAV_OUT_FTRANS_MIRROR;
  lyrs[0].f_trans.angle = 90;
  out.lyrs = lyrs.data();
  out.num_lyrs = 1;
  ASSERT_EQ(tav__img_write(&out), 0);
  auto files = files_of(archive());
  std::vector<img_aper_rec> v = decode_all<img_aper_rec>(img_aper_list_rec, files["board-pcb/top/flash_aper"]);
  std::vector<std::string> names;
  for (const img_aper_rec &r : v) names.push_back(r.name);
  EXPECT_EQ(names.size(), 3u);
  std::vector<img_flash> fl = decode_all<img_flash>(img_flash_rec, files["board-pcb/top/flash"]);
  ASSERT_EQ(fl.size(), 3u);
  EXPECT_NE(fl[0].aper, fl[1].aper);
}

// A pad of a large round carrying .smd and one without: each finds its
// aperture although the layer's symbol list names the round once.
TEST_F(ImgWrite, SmdAndPlainPadsOfOneLargeRound) {
  int top = tavtest::make_layer(step, "top");
  int smd = tavtest::add_pad(top, 100 * kMil, 100 * kMil, 250 * kMil);
  tavtest::set_feature_attr(top, smd, ".smd", 1);
  tavtest::add_pad(top, 500 * kMil, 100 * kMil, 250 * kMil);
  out.surface_fill = 1;
  out.fill_value = 2 * kMil;
  ASSERT_EQ(write({"top"}), 0);
  auto files = files_of(archive());
  std::vector<img_aper_rec> v = decode_all<img_aper_rec>(img_aper_list_rec, files["board-pcb/top/flash_aper"]);
  ASSERT_EQ(v.size(), 2u);
  std::vector<std::string> names = {v[0].name, v[1].name};
  EXPECT_EQ(names, (std::vector<std::string>{"smd2500-2500ff", "r2500"}));
  std::vector<img_flash> fl = decode_all<img_flash>(img_flash_rec, files["board-pcb/top/flash"]);
  ASSERT_EQ(fl.size(), 2u);
  EXPECT_EQ(fl[0].aper, img_aper_code(419, 0));
  EXPECT_EQ(fl[1].aper, img_aper_code(420, 0));
}

// Aperture numbers stop below 2000, where the standard squares begin: the
// export refuses the 1582nd aperture instead of writing aliased codes.
TEST_F(ImgWrite, TooManyAperturesStopTheExport) {
  int top = tavtest::make_layer(step, "top");
  const int limit = 2000 - 419;
  auto place = [&](int i) {
    int sym = tavtest::make_symbol(job, "s" + std::to_string(i));
    tavtest::add_pad(sym, 0, 0, 10 * kMil);
    tavtest::add_pad(top, (i % 40) * 20 * kMil, (i / 40) * 20 * kMil, sym, 2);
  };
  for (int i = 0; i < limit; i++) place(i);
  ASSERT_EQ(write({"top"}), 0) << "numbers 419 .. 1999";
  auto files = files_of(archive());
  std::vector<img_aper_rec> v = decode_all<img_aper_rec>(img_aper_list_rec, files["board-pcb/top/flash_aper"]);
  ASSERT_EQ(v.size(), static_cast<size_t>(limit));
  EXPECT_EQ(v.back().number, 1999);
  std::filesystem::remove(outdir + "/board");
  place(limit);
  EXPECT_EQ(write({"top"}), IMG_ERR_RANGE);
  EXPECT_EQ(tavtest::dir_names(outdir), std::vector<std::string>{});
}

// A symbol whose shape is a surface needs surface_fill; aper_mode 1
// writes no APERTURE objects, so a layer that places a symbol stops.
TEST_F(ImgWrite, ApertureShapesTheArchiveCannotHold) {
  int top = tavtest::make_layer(step, "top");
  dml_fsymlib_struc d{};
  d.type = DML_FSYMLIB_TYPE_OVAL;
  d.p[0] = 20 * kMil;
  d.p[1] = 60 * kMil;
  int st = -1, oval = -1;
  ASSERT_EQ(dml__fsymlib_create(job, &d, &st, &oval), 0);
  tavtest::add_pad(top, 100 * kMil, 100 * kMil, oval, 2);
  struct bad_case {
    const char *what;
    int surface_fill, aper_mode;
  } cases[] = {{"no surface fill", 0, 0}, {"aper_mode 1", 1, 1}};
  for (const bad_case &c : cases) {
    out.surface_fill = c.surface_fill;
    out.fill_value = 2 * kMil;
    out.aper_mode = c.aper_mode;
    EXPECT_EQ(write({"top"}), IMG_ERR_INTERNAL) << c.what;
    EXPECT_EQ(tavtest::dir_names(outdir), std::vector<std::string>{}) << c.what;
  }
}

// The job "g" of the scratch database with the files of dir read into its
// step "pcb" through `tav input` (-1 when the input fails); q gets the
// program's options for the database.
int gerber_job(const tavtest::scratch_db &db, const std::string &dir, std::string *q) {
  *q = "--quiet --db " + tavtest::shell_quote(db.path()) + " ";
  int id = tavtest::make_job("g");
  EXPECT_EQ(dml__data_save(id), 0);
  dml__data_close_no_delete(id);
  tavtest::tool_result r = tavtest::run_tav(*q + "input --job g --step pcb " + tavtest::shell_quote(dir));
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  return r.code == 0 ? tavtest::make_job("g") : -1;
}

// The archive read back through `tav input` into job "g": the step
// "pcb.<name>" it made, -1 when there is none; *job the job opened again.
int read_back(const std::string &q, const std::string &archive, int *job) {
  std::string site = "--site " + tavtest::shell_quote(tavtest::fixture("input/image")) + " ";
  tavtest::tool_result r = tavtest::run_tav(q + site + "input --job g --step back " + tavtest::shell_quote(archive), true);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  *job = tavtest::make_job("g");
  int back = -1;
  for (int c : dml__ent_children(*job))
    if (dml_id_ok(c, DML_ENT_TYPE_STP) && std::string(dml_table[c].name).rfind("pcb.", 0) == 0) back = c;
  return back;
}

// Real Gerber layers: `tav input`, then `tav write image` of the layers of
// round and square apertures, whose archive holds per layer one record per
// pad, line and arc chord of the job's layer.
TEST(ImgWriteReal, GerberLayersThroughTheHostProgram) {
  TAVTEST_NEED_SHARED_DATA();
  std::string dir = tavtest::shared_data("gerber/eagle-newer");
  if (gen__fs_file_type(dir.c_str()) != 2) GTEST_SKIP() << "no shared data folder " << dir;
  tavtest::scratch_db db;
  std::string q;
  int job = gerber_job(db, dir, &q);
  ASSERT_GT(job, 0);
  int step = tavtest::child_of(job, DML_ENT_TYPE_STP, "pcb");
  // Layers whose symbols are all rounds and squares (library apertures are written by the aperture objects).
  std::vector<std::string> layers;
  std::map<std::string, size_t> pads, lines;
  std::string args;
  for (const std::string &name : tavtest::dir_names(dir)) {
    int lyr = tavtest::layer_of(step, name);
    if (lyr <= 0 || tavtest::count_features(lyr) == 0) continue;
    bool plain = true;
    size_t np = 0, nl = 0;
    for (dml_feat_struc &f : tavtest::layer_features(lyr)) {
      if (f.flags.sym_type == DML_F_SYM_LIB || f.flags.type == DML_F_TYPE_SURFACE || f.flags.type == DML_F_TYPE_TEXT) plain = false;
      if (f.flags.type == DML_F_TYPE_PAD) np++;
      if (f.flags.type == DML_F_TYPE_LINE && f.sym >= 635) nl++;
      dml__f_free(&f, 1);
    }
    if (!plain) continue;
    layers.push_back(name);
    pads[name] = np;
    lines[name] = nl;
    args += " --layer " + tavtest::shell_quote(name);
  }
  dml__data_close_no_delete(job);
  ASSERT_GE(layers.size(), 1u);
  std::string outdir = db.path() + "/img";
  std::filesystem::create_directories(outdir);
  tavtest::tool_result w = tavtest::run_tav(q + "write image --job g --step pcb --dir " + tavtest::shell_quote(outdir) + args);
  ASSERT_EQ(w.code, 0) << w.out << w.err;
  EXPECT_EQ(w.out, outdir + "/g\n");
  auto files = files_of(read_archive(tavtest::read_file(outdir + "/g")));
  char image[IMG_NAME_MAX + 1];
  img_arg_struc a;
  for (const std::string &name : layers) {
    ASSERT_EQ(img_make_name(name.c_str(), IMG_KIND_LAYER, 0, a, image), 0);
    std::string base = std::string("g-pcb/") + image + "/";
    EXPECT_EQ(files[base + "flash"].size() / 8, pads[name]) << name;
    EXPECT_GE(files[base + "vector"].size() / 12, lines[name]) << name;
    EXPECT_EQ(files.count(base + "layerhdr"), 1u) << name;
  }
  // Read back through the input road: the pcb comes back as step pcb.<name>
  // with every pad of each layer written.
  int back = read_back(q, outdir + "/g", &job);
  ASSERT_GT(back, 0);
  for (const std::string &name : layers) {
    ASSERT_EQ(img_make_name(name.c_str(), IMG_KIND_LAYER, 0, a, image), 0);
    int lyr = tavtest::layer_of(back, image);
    ASSERT_GT(lyr, 0) << name << " as " << image;
    size_t np = 0;
    for (dml_feat_struc &f : tavtest::layer_features(lyr)) {
      if (f.flags.type == DML_F_TYPE_PAD) np++;
      dml__f_free(&f, 1);
    }
    EXPECT_EQ(np, pads[name]) << name;
  }
  dml__data_close_no_delete(job);
}


namespace {
// What a round trip keeps of a layer: its pads in order (centre and the
// extent of the pad's shape), the number of lines and arcs, whether it has
// surfaces or texts, and its box.
struct layer_sum {
  std::vector<mat_limits_struc> pads;
  std::vector<mat_point_struc> dots;   // lines of length 0
  size_t lines = 0, arcs = 0, others = 0;
  mat_limits_struc box{};
};
layer_sum sum_of(int lyr) {
  layer_sum s;
  for (dml_feat_struc &f : tavtest::layer_features(lyr)) {
    if (f.flags.type == DML_F_TYPE_PAD) {
      mat_limits_struc b{};
      EXPECT_EQ(dml__f_limits(&f, &b), 0);
      s.pads.push_back(b);
    } else if (f.flags.type == DML_F_TYPE_LINE) {
      s.lines++;
      if (f.xs == f.xe && f.ys == f.ye) s.dots.push_back({f.xs, f.ys});
    } else if (f.flags.type == DML_F_TYPE_ARC) {
      s.arcs++;
    } else {
      s.others++;
    }
    dml__f_free(&f, 1);
  }
  dml__data_init_limits(&s.box);
  EXPECT_EQ(dml__f_lyr_limits_text_mode(lyr, 0, &s.box), 0);
  return s;
}
bool near(const mat_limits_struc &a, const mat_limits_struc &b, int tol) {
  return std::abs(a.xmin - b.xmin) <= tol && std::abs(a.ymin - b.ymin) <= tol && std::abs(a.xmax - b.xmax) <= tol &&
         std::abs(a.ymax - b.ymax) <= tol;
}
} // namespace

// Whole boards: every layer of the Gerber files read through `tav input`,
// written as one archive (surfaces and the surfaces of aperture shapes filled
// with a 2-mil brush) and read back through `tav input` into a new step.
// Each layer comes back with its pads in order, each at its place and of its
// shape's extent, at least one line per line or arc (arcs and surfaces come
// back as strokes; a layer of lines only keeps its count) and its box.
// Tolerance: 1/8 mil for places and sizes that the archive keeps (plus 1/8
// mil for each extent on either side), 2 mils for the strokes of filled
// shapes, whose brush may stay inside the outline.
TEST(ImgWriteReal, GerberBoardsComeBackThroughTheInputRoad) {
  TAVTEST_NEED_SHARED_DATA();
  const char *const boards[] = {"gerber/eagle-newer", "gerber/pcb-rnd-power-art"};
  const int unit = 1270, stroke_tol = 2 * kMil;
  for (const char *board : boards) {
    SCOPED_TRACE(board);
    std::string dir = tavtest::shared_data(board);
    if (gen__fs_file_type(dir.c_str()) != 2) GTEST_SKIP() << "no shared data folder " << dir;
    tavtest::scratch_db db;
    std::string q;
    int job = gerber_job(db, dir, &q);
    ASSERT_GT(job, 0);
    int step = tavtest::child_of(job, DML_ENT_TYPE_STP, "pcb");
    std::vector<std::string> layers;
    std::map<std::string, layer_sum> before;
    std::string args;
    for (int c : dml__ent_children(step)) {
      if (!dml_id_ok(c, DML_ENT_TYPE_LYR) || tavtest::count_features(c) == 0) continue;
      std::string name = dml_table[c].name;
      layers.push_back(name);
      before[name] = sum_of(c);
      args += " --layer " + tavtest::shell_quote(name);
    }
    dml__data_close_no_delete(job);
    ASSERT_GE(layers.size(), 5u);
    std::string outdir = db.path() + "/img";
    std::filesystem::create_directories(outdir);
    tavtest::tool_result w = tavtest::run_tav(q + "write image --job g --step pcb --dir " + tavtest::shell_quote(outdir) +
                                              args + " --opt surface_fill=1 --opt fill_value=" + std::to_string(2 * kMil));
    ASSERT_EQ(w.code, 0) << w.out << w.err;
    int back = read_back(q, outdir + "/g", &job);
    ASSERT_GT(back, 0);
    char image[IMG_NAME_MAX + 1];
    img_arg_struc a;
    for (const std::string &name : layers) {
      ASSERT_EQ(img_make_name(name.c_str(), IMG_KIND_LAYER, 0, a, image), 0);
      int lyr = tavtest::layer_of(back, image);
      ASSERT_GT(lyr, 0) << name << " as " << image;
      const layer_sum &b = before[name];
      layer_sum s = sum_of(lyr);
      // Once a layer has drawn a negative feature its later pads are
      // zero-length lines: the pads before stay pads, the others are dots.
      ASSERT_LE(s.pads.size(), b.pads.size()) << name;
      size_t far = 0, lost = 0;
      for (size_t i = 0; i < b.pads.size(); i++) {
        if (i < s.pads.size()) {
          if (!near(s.pads[i], b.pads[i], 2 * unit + stroke_tol)) far++;
          continue;
        }
        int cx = b.pads[i].xmin / 2 + b.pads[i].xmax / 2, cy = b.pads[i].ymin / 2 + b.pads[i].ymax / 2;
        auto hit = [&](const mat_point_struc &p) { return std::abs(p.x - cx) <= unit && std::abs(p.y - cy) <= unit; };
        if (std::none_of(s.dots.begin(), s.dots.end(), hit)) lost++;
      }
      EXPECT_EQ(far, 0u) << name << ": pads off their place or size";
      EXPECT_EQ(lost, 0u) << name << ": pads written as zero-length lines missing";
      if (b.arcs == 0 && b.others == 0) {
        EXPECT_EQ(s.lines, b.lines) << name;
      }
      EXPECT_GE(s.lines, b.lines + b.arcs) << name;
      EXPECT_TRUE(near(s.box, b.box, 2 * unit + stroke_tol))
          << name << ": " << s.box.xmin << "," << s.box.ymin << " " << s.box.xmax << "," << s.box.ymax << " against "
          << b.box.xmin << "," << b.box.ymin << " " << b.box.xmax << "," << b.box.ymax;
    }
    dml__data_close_no_delete(job);
  }
}

} // namespace
