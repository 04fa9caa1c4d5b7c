// Panels in Image archives written by tav__img_write: the panel header
// (offset, size, blocks, s_r entries, placement mode), the records of panel
// layers and their panel symbols, the plot-parameter layer header, the round
// trip through the archive reader, and the panels the archive cannot hold.
#include <gtest/gtest.h>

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
#include "files.h"
#include "gen/gen.h"
#include "image/tav_iimg.h"
#include "image/tav_img.h"
#include "image/tav_img_panel.h"
#include "img_read.h"
#include "tav_formats.h"
#include "tav_out.h"

namespace {

namespace fs = std::filesystem;
using tavtest::decode_all;
using tavtest::files_of;
using tavtest::read_archive;

constexpr int kMil = tavtest::MIL;
constexpr int kInch = 1000 * kMil;

struct panel_hdr {
  img_pnl_hdr h{};
  std::vector<img_sr> sr;
};

panel_hdr decode_panelhdr(const std::string &bytes) {
  panel_hdr p;
  EXPECT_EQ(img_pnl_hdr_decode(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &p.h, &p.sr), IMG_PNL_OK);
  return p;
}

// The records of a panel layer's edit file: (type, decoded vector or sym).
struct edit_rec {
  int type = 0;
  img_vector v{};
  img_sym s{};
};
std::vector<edit_rec> edit_records(const std::string &edit) {
  std::vector<edit_rec> out;
  const auto *p = reinterpret_cast<const uint8_t *>(edit.data());
  for (size_t pos = 0; pos < edit.size();) {
    size_t len = 0;
    if (img_edit_rec_length(p + pos, edit.size() - pos, &len) != IMG_LEN_OK) {
      ADD_FAILURE() << "no record at " << pos;
      break;
    }
    edit_rec r;
    r.type = p[pos] & 0x0F;
    if (r.type == IMG_EDIT_VECTOR3) img_decode(img_vector_rec, p + pos, len, &r.v);
    if (r.type == IMG_EDIT_SYM) img_decode(img_sym_rec, p + pos, len, &r.s);
    out.push_back(r);
    pos += len;
  }
  return out;
}

// A job "board" whose matrix has "top", "bot" and "rout"; the step "pcb"
// (profile 2 x 1 inch) and the panel step "panel".
struct ImgPanel : ::testing::Test {
  tavtest::scratch_db db;
  std::string outdir;
  tav_out_params_struc out{};
  std::vector<tav_out_lyr_struc> lyrs;
  int job = 0, pcb = 0, panel = 0;

  void SetUp() override {
    outdir = tavtest::writer_out_dir(db, out);
    gen__log_set_quiet(getenv("IMGP_LOG") ? 0 : 1);
    job = tavtest::make_job("board");
    tavtest::add_row(job, "top", DML_CTX_BOARD, DML_LYR_SIGNAL);
    tavtest::add_row(job, "bot", DML_CTX_BOARD, DML_LYR_SIGNAL);
    tavtest::add_row(job, "rout", DML_CTX_BOARD, DML_LYR_ROUT);
    pcb = tavtest::make_step(job, "pcb");
    tavtest::set_profile_rect(pcb, 0, 0, 2 * kInch, kInch);
    panel = tavtest::make_step(job, "panel");
    ASSERT_EQ(dml__data_save(job), 0);
    out.format = TAV_FORMAT_IMAGE;
    out.stpid = panel;
  }
  void TearDown() override {
    gen__cfg_set("tav_img_pnl_no_off", nullptr);
    gen__cfg_set("tav_img_use_plotprms", nullptr);
    gen__cfg_set("tav_img_shift_comp", nullptr);
    gen__cfg_set("tmp_dir", nullptr);
    gen__cfg_set("epath", nullptr);
    gen__log_set_quiet(0);
  }
  int lyr(int step, const char *name) { return tavtest::layer_of(step, name); }
  int write(const std::vector<std::string> &names) {
    lyrs.assign(names.size(), tav_out_lyr_struc{});
    for (size_t i = 0; i < names.size(); i++) std::snprintf(lyrs[i].name, sizeof lyrs[i].name, "%s", names[i].c_str());
    out.lyrs = lyrs.data();
    out.num_lyrs = static_cast<int>(lyrs.size());
    return tav__img_write(&out);
  }
  std::map<std::string, std::string> files() { return files_of(read_archive(tavtest::read_file(outdir + "/board"))); }
};

// A panel profile from (-1, -1) to (9, 7) inches: the offset (-8000, -8000)
// moves a first copy at (-1, -1) inches to 0 and one at (0, 0) to 8000; the
// size is the profile's; the s_r entries are the pcbs' centres.
TEST_F(ImgPanel, OffsetSizeBlocksAndEntries) {
  tavtest::set_profile_rect(panel, -kInch, -kInch, 10 * kInch, 8 * kInch);
  tavtest::add_pad(lyr(pcb, "top"), kInch, kInch / 2, 10 * kMil);
  tavtest::add_sr(panel, pcb, -kInch, -kInch);
  tavtest::add_sr(panel, pcb, 0, 0, 3 * kInch, 2 * kInch, 2, 3);
  ASSERT_EQ(write({"top"}), 0);
  auto f = files();
  panel_hdr p = decode_panelhdr(f["board-panel/panelhdr"]);
  EXPECT_EQ(p.h.sizex, 80000);
  EXPECT_EQ(p.h.sizey, 64000);
  EXPECT_EQ(p.h.x_datum, 0) << "the datum is not shifted";
  EXPECT_EQ(p.h.num_pcbs, 1);
  EXPECT_STREQ(p.h.pcb_names[0], "board-pcb");
  EXPECT_EQ(p.h.mode, 0);
  struct block_case {
    int xo, yo, dx, dy, nx, ny;
  } blocks[] = {{0, 0, 0, 0, 1, 1}, {8000, 8000, 24000, 16000, 2, 3}};
  for (int b = 0; b < 2; b++) {
    EXPECT_TRUE(img_pnl_block_used(p.h, b)) << b;
    EXPECT_EQ(p.h.letter[b], '1') << b;
    EXPECT_EQ(p.h.sr_xo[b], blocks[b].xo) << b;
    EXPECT_EQ(p.h.sr_yo[b], blocks[b].yo) << b;
    EXPECT_EQ(p.h.sr_dx[b], blocks[b].dx) << b;
    EXPECT_EQ(p.h.sr_dy[b], blocks[b].dy) << b;
    EXPECT_EQ(p.h.nx[b], blocks[b].nx) << b;
    EXPECT_EQ(p.h.ny[b], blocks[b].ny) << b;
  }
  for (int b = 2; b < IMG_PNL_BLOCKS; b++) EXPECT_FALSE(img_pnl_block_used(p.h, b)) << b;
  ASSERT_EQ(p.sr.size(), 7u);
  EXPECT_EQ(p.sr[0].x, 8000) << "centre (0, -0.5) inch less the offset";
  EXPECT_EQ(p.sr[0].y, 4000);
  EXPECT_EQ(p.sr[1].x, 16000);
  EXPECT_EQ(p.sr[1].y, 12000);
  EXPECT_EQ(f.count("board-pcb/pcbhdr"), 1u) << "the placed step as a pcb";

  // Without the offset the first block lies below 0.
  gen__cfg_set("tav_img_pnl_no_off", "1");
  tavtest::write_file(outdir + "/board", "older archive");
  EXPECT_EQ(write({"top"}), IMG_ERR_RANGE);
  EXPECT_EQ(tavtest::read_file(outdir + "/board"), "older archive");
}

// Rows seen through a placement: a sub-panel turned by a quarter turn
// holding a 2 x 3 block; a mirrored row puts the panel in list mode.
TEST_F(ImgPanel, NestedQuarterTurnAndMirroredRows) {
  int strip = tavtest::make_step(job, "strip");
  tavtest::add_pad(lyr(pcb, "top"), kInch, kInch / 2, 10 * kMil);
  tavtest::add_sr(strip, pcb, 0, 0, 3 * kInch, 2 * kInch, 2, 3);
  tavtest::add_sr(panel, strip, 10 * kInch, 10 * kInch, 0, 0, 1, 1, 1);
  std::vector<img_sr_row> rows;
  ASSERT_EQ(img_get_sr_table(panel, &rows), 0);
  ASSERT_EQ(rows.size(), 2u) << "the strip's row, then the panel's";
  EXPECT_EQ(rows[0].step, pcb);
  EXPECT_EQ(rows[0].nx, 3);
  EXPECT_EQ(rows[0].ny, 2);
  EXPECT_EQ(rows[0].dx, 2 * kInch);
  EXPECT_EQ(rows[0].dy, 3 * kInch);
  EXPECT_EQ(rows[0].rot, 1);
  EXPECT_EQ(rows[1].step, strip);
  ASSERT_EQ(write({"top"}), 0);
  panel_hdr p = decode_panelhdr(files()["board-panel/panelhdr"]);
  EXPECT_EQ(p.h.num_pcbs, 2);
  EXPECT_EQ(p.h.rot[0], 1);
  EXPECT_EQ(p.h.nx[0], 3);
  EXPECT_EQ(p.h.mode, 0);
  EXPECT_EQ(p.sr.size(), 7u) << "the strip and its six pcbs";

  tavtest::add_sr(panel, pcb, 20 * kInch, 0, 0, 0, 1, 1, 0, 1);
  ASSERT_EQ(write({"top"}), 0);
  p = decode_panelhdr(files()["board-panel/panelhdr"]);
  EXPECT_EQ(p.h.mode, 1);
  ASSERT_EQ(p.sr.size(), 8u);
  EXPECT_EQ(p.sr.back().mirror, 1);
}

// Two 10-mil pads and a 250-mil pad on a panel layer: two zero-length
// vectors of value 80 and a placement of panel symbol 0; "extra" names the
// symbol. A second layer that also uses a 300-mil pad numbers both symbols
// in id-list order. Aperture mode 2 fills the large pad.
TEST_F(ImgPanel, PanelLayerRecordsAndPanelSymbols) {
  tavtest::add_sr(panel, pcb, 0, 0);
  int top = lyr(panel, "top"), bot = lyr(panel, "bot");
  tavtest::add_pad(top, 100 * kMil, 100 * kMil, 10 * kMil);
  tavtest::add_pad(top, 200 * kMil, 100 * kMil, 10 * kMil);
  tavtest::add_pad(top, 500 * kMil, 400 * kMil, 250 * kMil);
  tavtest::add_pad(bot, 100 * kMil, 100 * kMil, 300 * kMil);
  tavtest::add_pad(bot, 600 * kMil, 100 * kMil, 250 * kMil);
  ASSERT_EQ(write({"top", "bot"}), 0);
  auto f = files();
  std::vector<edit_rec> recs = edit_records(f["board-panel/top/edit"]);
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(img_std_round_value(10 * kMil), 80);
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(recs[i].type, IMG_EDIT_VECTOR3) << i;
    EXPECT_EQ(recs[i].v.xs, recs[i].v.xe) << i;
    EXPECT_EQ(recs[i].v.aper, img_aper_code(10, 0)) << i;
    EXPECT_EQ(recs[i].v.polarity, 1) << i;
  }
  // The 300-mil pad of "bot" reaches 50 mils below 0: the offset is (-400, -400).
  EXPECT_EQ(recs[0].v.xs, 800 + 400);
  ASSERT_EQ(recs[2].type, IMG_EDIT_SYM);
  EXPECT_EQ(recs[2].s.symbol, 0);
  EXPECT_EQ(recs[2].s.x, 4000 + 400);
  EXPECT_EQ(recs[2].s.y, 3200 + 400);
  EXPECT_EQ(f.count("board-panel/top/flash"), 0u);
  std::vector<img_extra> extra = decode_all<img_extra>(img_extra_rec, f["board-panel/top/extra"]);
  ASSERT_EQ(extra.size(), 1u);
  EXPECT_STREQ(extra[0].name, "r2500");
  EXPECT_FALSE(f["r2500/edit"].empty()) << "the filled pad";
  EXPECT_EQ(f["r2500/hdr"].size(), img_sym_hdr_rec.size);

  recs = edit_records(f["board-panel/bot/edit"]);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].s.symbol, 1) << "300 mils, made second";
  EXPECT_EQ(recs[1].s.symbol, 0);
  extra = decode_all<img_extra>(img_extra_rec, f["board-panel/bot/extra"]);
  ASSERT_EQ(extra.size(), 2u);
  EXPECT_STREQ(extra[1].name, "r3000");

  out.aper_mode = 2;
  out.fill_value = 5 * kMil;
  ASSERT_EQ(write({"top"}), 0);
  f = files();
  recs = edit_records(f["board-panel/top/edit"]);
  ASSERT_GT(recs.size(), 3u);
  for (const edit_rec &r : recs) EXPECT_EQ(r.type, IMG_EDIT_VECTOR3);
  EXPECT_EQ(decode_all<img_extra>(img_extra_rec, f["board-panel/top/extra"]).size(), 1u) << "still listed";
}

// The plot parameters of a panel layer: written only with
// tav_img_use_plotprms and a defined record, shifted by the panel offset
// unless tav_img_shift_comp is 0; vector sizes are stored doubled.
TEST_F(ImgPanel, PlotParameterLayerHeader) {
  tavtest::set_profile_rect(panel, -kInch, -kInch, 10 * kInch, 8 * kInch);
  tavtest::add_sr(panel, pcb, 0, 0);
  int top = lyr(panel, "top");
  tavtest::add_pad(top, 100 * kMil, 100 * kMil, 10 * kMil);
  lpd r{};
  ASSERT_EQ(dml__lpd_get(top, &r), 0);
  r.is_defined = 1;
  r.polarity = 1;
  r.xshift = 2 * kInch;
  r.minflash = 5 * kMil;
  ASSERT_EQ(dml__lpd_set(top, &r), 0);
  struct plot_case {
    const char *use, *shift;
    bool written;
    float xshift;
  } cases[] = {{nullptr, nullptr, false, 0}, {"1", nullptr, true, 3.0f}, {"1", "0", true, 2.0f}};
  for (const plot_case &c : cases) {
    gen__cfg_set("tav_img_use_plotprms", c.use);
    gen__cfg_set("tav_img_shift_comp", c.shift);
    ASSERT_EQ(write({"top", "bot"}), 0);
    auto f = files();
    EXPECT_EQ(f.count("board-panel/top/layerhdr"), c.written ? 1u : 0u) << (c.use ? c.use : "-");
    EXPECT_EQ(f.count("board-panel/bot/layerhdr"), 0u) << "no record defined";
    if (!c.written) continue;
    img_panel_layerhdr h{};
    const std::string &b = f["board-panel/top/layerhdr"];
    ASSERT_TRUE(img_decode(img_panel_layerhdr_rec, reinterpret_cast<const uint8_t *>(b.data()), b.size(), &h));
    EXPECT_EQ(h.p1, 1);
    EXPECT_FLOAT_EQ(h.inch[0], c.xshift) << (c.shift ? c.shift : "-");
    EXPECT_EQ(h.mils46[0], 10) << "5 mils doubled";
  }
}

// A panel of 2 x 3 copies of a board with a copper and a rout layer read
// back through the archive reader: the same steps, copies, feature counts
// and rout chains (the reader keeps the archive's chain + 1).
TEST_F(ImgPanel, RoundTripThroughTheReader) {
  tavtest::set_profile_rect(panel, 0, 0, 8 * kInch, 5 * kInch);
  int top = lyr(pcb, "top"), rout = lyr(pcb, "rout");
  tavtest::add_pad(top, kInch / 2, kInch / 2, 10 * kMil);
  tavtest::add_line(top, 0, 0, kInch, 0, 8 * kMil);
  int a = tavtest::add_line(rout, 0, 0, 2 * kInch, 0, 93 * kMil);
  int b = tavtest::add_line(rout, 2 * kInch, 0, 2 * kInch, kInch, 93 * kMil);
  for (int f : {a, b}) tavtest::set_feature_attr(rout, f, ".rout_chain", 4);
  tavtest::add_pad(lyr(panel, "top"), 7 * kInch, 4 * kInch, 250 * kMil);
  tavtest::add_sr(panel, pcb, kInch / 2, kInch / 2, 3 * kInch, 1500 * kMil, 2, 3);
  ASSERT_EQ(write({"top", "rout"}), 0);

  fs::path tmp = fs::path(db.path()) / "tmp";
  fs::create_directories(tmp);
  gen__cfg_set("tmp_dir", tmp.c_str());
  gen__cfg_set("epath", tavtest::fixture("input/image").c_str());   // the stroke font
  int back = tavtest::make_job("back");
  int brk = 0;
  ASSERT_EQ(iimg_translate_backup(back, (outdir + "/board").c_str(), &brk), 0);
  int rpcb = tavtest::child_of(back, DML_ENT_TYPE_STP, "pcb.board-pcb");
  int rpanel = tavtest::child_of(back, DML_ENT_TYPE_STP, "panel.board-panel");
  ASSERT_GT(rpcb, 0);
  ASSERT_GT(rpanel, 0);
  EXPECT_EQ(tavtest::count_features(tavtest::layer_of(rpcb, "top")), 2);
  EXPECT_EQ(tavtest::count_features(tavtest::layer_of(rpanel, "top")), 1);
  int rrout = tavtest::layer_of(rpcb, "rout");
  ASSERT_EQ(tavtest::count_features(rrout), 2);
  for (int i = 0; i < 2; i++) {
    dml_rout_chain_struc chain{};
    int serial = -1;
    ASSERT_EQ(dml__rout_get_serial(rrout, i, &chain, &serial), 0);
    EXPECT_EQ(chain.chain, 5) << i;
    EXPECT_EQ(serial, i) << i;
  }
  dml_sr_list rows{};
  dml_prop_struc p[] = {{"sr", &rows}};
  ASSERT_EQ(dml__data_getv(rpanel, p, 1), 0);
  ASSERT_EQ(rows.num, 1);
  EXPECT_EQ(rows.rows[0].stpid, rpcb);
  EXPECT_EQ(rows.rows[0].nx, 2);
  EXPECT_EQ(rows.rows[0].ny, 3);
  EXPECT_EQ(rows.rows[0].dx, 3 * kInch);
  EXPECT_EQ(rows.rows[0].dy, 1500 * kMil);
  EXPECT_EQ(rows.rows[0].xa, kInch / 2);
  EXPECT_EQ(rows.rows[0].ya, kInch / 2);
  gen__mem_free(rows.rows, 1, __FILE__, __LINE__);
}

// Panels the archive cannot hold stop the export: no archive is left and
// an older one stays as it was.
TEST_F(ImgPanel, PanelsTheArchiveCannotHold) {
  tavtest::add_pad(lyr(pcb, "top"), kInch, kInch / 2, 10 * kMil);
  struct bad_case {
    const char *what;
    void (*place)(int panel, int pcb, int job);
    int status;
  } cases[] = {
      {"10,000 copies", [](int pn, int pc, int) { tavtest::add_sr(pn, pc, 0, 0, 1000, 1000, 100, 100); },
       IMG_ERR_INTERNAL},
      {"16 placed steps",
       [](int pn, int, int jb) {
         for (int i = 0; i < 16; i++) tavtest::add_sr(pn, tavtest::make_step(jb, "s" + std::to_string(i)), 0, 0);
       },
       IMG_ERR_INTERNAL},
      {"a copy at 70 inches", [](int pn, int pc, int) { tavtest::add_sr(pn, pc, 70 * kInch, 0); }, IMG_ERR_RANGE},
      {"a copy turned by 45 degrees",
       [](int pn, int pc, int) {
         step_sr_row row{};
         row.stpid = pc;
         row.nx = row.ny = 1;
         row.xa = row.ya = 5 * kInch;
         ASSERT_EQ(dml__stp_set_sr_rotation(&row, 45.0), 0);
         ASSERT_EQ(dml__stp_tab_add(pn, &row, -1), 0);
       },
       IMG_ERR_RANGE},
      {"a row naming a missing step",
       [](int pn, int pc, int jb) {
         int gone = tavtest::make_step(jb, "gone");
         tavtest::add_sr(pn, pc, 0, 0);
         tavtest::add_sr(pn, gone, 0, 0);
         ASSERT_EQ(dml__data_close(gone), 0);
       },
       DML_ERR_ID},
      {"only rows naming a missing step",
       [](int pn, int, int jb) {
         int gone = tavtest::make_step(jb, "gone2");
         tavtest::add_sr(pn, gone, 0, 0);
         ASSERT_EQ(dml__data_close(gone), 0);
       },
       DML_ERR_ID},
  };
  tavtest::write_file(outdir + "/board", "older archive");
  for (const bad_case &c : cases) {
    ASSERT_EQ(dml__stp_sr_delete(panel, -1), 0);
    c.place(panel, pcb, job);
    EXPECT_EQ(write({"top"}), c.status) << c.what;
    EXPECT_EQ(tavtest::read_file(outdir + "/board"), "older archive") << c.what;
    EXPECT_EQ(tavtest::dir_names(outdir), std::vector<std::string>{"board"}) << c.what;
  }
}

} // namespace

namespace {

// A panel's own rout layer goes through the rout writer: coordinates stay
// absolute (the panel offset is not taken off), an open chain is written
// element by element, a tool of size 0 draws nothing.
TEST_F(ImgPanel, RoutLayerOfThePanel) {
  tavtest::set_profile_rect(panel, -kInch, -kInch, 10 * kInch, 8 * kInch);
  tavtest::add_sr(panel, pcb, 0, 0);
  int rout = lyr(panel, "rout");
  int a = tavtest::add_line(rout, -kInch / 2, 0, kInch, 0, 93 * kMil);
  int b = tavtest::add_line(rout, 3 * kInch, 3 * kInch, 4 * kInch, 3 * kInch, 93 * kMil);   // not joined to a
  for (int f : {a, b}) tavtest::set_feature_attr(rout, f, ".rout_chain", 2);
  tavtest::add_line(rout, 0, kInch, kInch, kInch, 0);
  ASSERT_EQ(write({"rout"}), 0);
  const std::string edit = files()["board-panel/rout/edit"];
  std::vector<img_rout> recs = tavtest::rout_records(edit);
  ASSERT_EQ(recs.size(), 2u) << "the tool of size 0 is skipped";
  EXPECT_FLOAT_EQ(recs[0].v[0], -0.5f);
  EXPECT_FLOAT_EQ(recs[1].v[0], 3.0f);
  EXPECT_EQ(recs[0].chain, 2);
  EXPECT_EQ(recs[1].chain, 2);
  EXPECT_EQ(recs[1].order, 2);
}

// A user symbol on a panel layer is a panel symbol: its edit file runs from
// the lower-left corner of its limits and the placement carries the centre.
TEST_F(ImgPanel, UserSymbolAsPanelSymbol) {
  tavtest::add_sr(panel, pcb, 0, 0);
  int sym = tavtest::make_symbol(job, "tri");
  tavtest::add_line(sym, 0, 0, 200 * kMil, 100 * kMil, 10 * kMil);
  tavtest::add_pad(lyr(panel, "top"), kInch, kInch, sym, 2);
  ASSERT_EQ(write({"top"}), 0);
  auto f = files();
  std::vector<edit_rec> recs = edit_records(f["board-panel/top/edit"]);
  ASSERT_EQ(recs.size(), 1u);
  ASSERT_EQ(recs[0].type, IMG_EDIT_SYM);
  EXPECT_EQ(recs[0].s.symbol, 0);
  std::vector<img_extra> extra = decode_all<img_extra>(img_extra_rec, f["board-panel/top/extra"]);
  ASSERT_EQ(extra.size(), 1u);
  std::string name = extra[0].name;
  std::vector<img_vector> v = decode_all<img_vector>(img_vector_rec, f[name + "/edit"]);
  ASSERT_FALSE(v.empty()) << name;
  mat_limits_struc lim{};
  dml_prop_struc p[] = {{"limits", &lim}};
  ASSERT_EQ(dml__data_getv(sym, p, 1), 0);
  EXPECT_EQ(v[0].xs, img_units(0) - img_units(lim.xmin));
  EXPECT_EQ(recs[0].s.x, img_units(kInch + (lim.xmin + lim.xmax) / 2));
  EXPECT_EQ(recs[0].s.y, img_units(kInch + (lim.ymin + lim.ymax) / 2));

  // A given extent of 0.1 inch holding the features: the header's size is
  // the extent, the edit file runs from its corner, the placement is the pad's.
  int sq = tavtest::make_symbol(job, "sq");
  tavtest::add_line(sq, -40 * kMil, 0, 40 * kMil, 0, 10 * kMil);
  int parent = -1;
  dml_prop_struc q[] = {{"parent", &parent}};
  ASSERT_EQ(dml__data_getv(sq, q, 1), 0);
  tavtest::set_attr(parent, ".image_dx", "0.1");
  tavtest::set_attr(parent, ".image_dy", "0.1");
  tavtest::add_pad(lyr(panel, "top"), 2 * kInch, kInch, sq, 2);
  ASSERT_EQ(write({"top"}), 0);
  f = files();
  recs = edit_records(f["board-panel/top/edit"]);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1].s.symbol, 1);
  EXPECT_EQ(recs[1].s.x, 16000);
  EXPECT_EQ(recs[1].s.y, 8000);
  extra = decode_all<img_extra>(img_extra_rec, f["board-panel/top/extra"]);
  ASSERT_EQ(extra.size(), 2u);
  name = extra[1].name;
  img_sym_hdr h{};
  ASSERT_TRUE(img_sym_hdr_decode(reinterpret_cast<const uint8_t *>(f[name + "/hdr"].data()), f[name + "/hdr"].size(), &h));
  EXPECT_EQ(h.dx, 800);
  EXPECT_EQ(h.dy, 800);
  v = decode_all<img_vector>(img_vector_rec, f[name + "/edit"]);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].xs, 80);
  EXPECT_EQ(v[0].xe, 720);
  EXPECT_EQ(v[0].ys, 400);
}

} // namespace

namespace {

// A block counts its copies in a byte (0xFF marks an empty block): a row of
// 300 copies is left out of the blocks and placed by the s_r entries.
TEST_F(ImgPanel, CountsBeyondABlockUseTheList) {
  tavtest::add_pad(lyr(pcb, "top"), kInch, kInch / 2, 10 * kMil);
  tavtest::set_profile_rect(pcb, 0, 0, 100 * kMil, 100 * kMil);
  tavtest::add_sr(panel, pcb, 0, 0, 150 * kMil, 0, 300, 1);
  ASSERT_EQ(write({"top"}), 0);
  panel_hdr p = decode_panelhdr(files()["board-panel/panelhdr"]);
  EXPECT_EQ(p.h.mode, 1);
  EXPECT_FALSE(img_pnl_block_used(p.h, 0));
  ASSERT_EQ(p.sr.size(), 300u);
  EXPECT_EQ(p.sr[299].x - p.sr[0].x, 299 * 150 * 8);
}

} // namespace
