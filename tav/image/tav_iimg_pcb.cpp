// Pcbs and panels of Image archives: the steps "pcb.*" and "panel.*" with
// their datum, comment, profile and layers, and the panels' step-repeat
// tables (blocks or s_r entries) and plot parameters. The layer files
// themselves are read by tav_iimg_layer.cpp.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dml/dml.h"
#include "gen/gen.h"
#include "mat/mat.h"
#include "image/tav_iimg_trans.h"

namespace {

// Set by the pcb and panel translators when the user stops, and read and cleared by
// iimg_translate_objs through iimg_stopped().
bool g_stopped = false;

// Clamps instead of wrapping. The lower limit is -2147483647, so any result can be negated without
// overflow.
int db(int64_t units) {
  int64_t v = img_units_to_db(units);
  if (v > 2147483647) return 2147483647;
  if (v < -2147483647) return -2147483647;
  return static_cast<int>(v);
}
// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3. Infinity and NaN give 0, and the
// limits are tested before the cast because converting an out-of-range double to int is undefined.
int round_int(double v) {
  if (!std::isfinite(v)) return 0;
  double r = v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
  if (r > 2147483647.0) return 2147483647;
  if (r < -2147483647.0) return -2147483647;
  return static_cast<int>(r);
}

std::string lower(std::string s) {
  gen__str_lwr(s.data());
  return s;
}

int set_comment(int step, const char *text) {
  int num = -1;
  // A failed lookup of ".comment" fails the translation, unlike the lookup of ".smd" for layers.
  GEN_TRY(dml__atr_num(step, ".comment", -1, &num));
  return dml__etr_set_val_str(step, num, text);
}

int open_step(int job, iimg_obj_struc &obj) {
  GEN_TRY(dml__data_open(DML_ENT_TYPE_STP, obj.dml_name, job, 0, &obj.id));
  // Set before the next call, so that close_opened still closes the step if
  // dml__data_change_create fails.
  obj.opened = true;
  return dml__data_change_create(obj.id);
}

int open_layer(int step, const char *name, int *layer) {
  char valid[DML_NAME_LEN + 1];
  // Layer names come from the archive, so the entity is opened under the valid name obtained here,
  // which need not equal the name passed in.
  GEN_TRY(dml__data_get_valid_name(name, valid));
  GEN_TRY(dml__data_open(DML_ENT_TYPE_LYR, valid, step, 0, layer));
  return 0;
}

// "pcbhdr": the geometry and layer entries into the object entry.
int read_pcbhdr(iimg_obj_struc &obj, img_pcb_hdr *h) {
  std::string path = std::string(obj.img_path) + "/" + IMG_PCBHDR;
  FILE *fp = std::fopen(path.c_str(), "rb");
  if (!fp) {
    gen__err_ext(IIMG_ERR_OPEN, IIMG_MSG(2901, "unable to open pcbhdr file - %s"), path.c_str());
    return IIMG_ERR_OPEN;
  }
  std::vector<uint8_t> b(img_pcb_hdr_rec.size);
  size_t got = std::fread(b.data(), 1, b.size(), fp);
  // From here ok gathers the result of each check, so the file is closed once and short,
  // undecodable and out-of-range headers share one error.
  bool ok = got == b.size() && img_decode(img_pcb_hdr_rec, b.data(), b.size(), h);
  std::vector<uint8_t> lb;
  if (ok) {
    // The layer entries follow the fixed record directly and are read from the current file
    // position. Fewer bytes than num_layers calls for makes the header unreadable.
    lb.resize(static_cast<size_t>(h->num_layers) * img_pcb_layer_rec.size);
    ok = std::fread(lb.data(), 1, lb.size(), fp) == lb.size();
  }
  std::fclose(fp);
  // The origin and datum lie within the packed coordinates' range, so that
  // every coordinate of the pcb's layers stays a database number.
  auto within = [](double units) { return std::isfinite(units) && std::fabs(units) <= IMG_COORD_MAX; };
  // The origin is stored in inches and is scaled to units before the test, while the datum is
  // already in units.
  ok = ok && within(static_cast<double>(h->origin_x) * IMG_UNITS_PER_INCH) &&
       within(static_cast<double>(h->origin_y) * IMG_UNITS_PER_INCH) && within(h->x_datum) && within(h->y_datum);
  if (!ok) {
    gen__err_ext(IIMG_ERR_PCBHDR, IIMG_MSG(2902, "unable to read pcbhdr file - %s"), path.c_str());
    return IIMG_ERR_PCBHDR;
  }
  // Inches are scaled and rounded to whole units, and only then converted to database units.
  obj.origin_x = db(round_int(static_cast<double>(h->origin_x) * IMG_UNITS_PER_INCH));
  obj.origin_y = db(round_int(static_cast<double>(h->origin_y) * IMG_UNITS_PER_INCH));
  obj.size_x = db(h->dx);
  obj.size_y = db(h->dy);
  // The header gives the datum relative to the origin; the object entry holds the sum.
  obj.datum_x = obj.origin_x + db(h->x_datum);
  obj.datum_y = obj.origin_y + db(h->y_datum);
  obj.layers.clear();
  for (unsigned i = 0; i < h->num_layers; i++) {
    img_pcb_layer l{};
    img_decode(img_pcb_layer_rec, lb.data() + i * img_pcb_layer_rec.size, img_pcb_layer_rec.size, &l);
    iimg_layer_entry e{};
    e.kind = l.kind;
    // The lowercased name serves both as the layer's name in the job and as its directory name
    // under the pcb.
    gen__str_ncpy(e.name, lower(l.name).c_str(), IMG_NAME_MAX);
    // Entries without a name are dropped, so the list can be shorter than num_layers.
    if (!e.name[0]) continue;
    obj.layers.push_back(e);
  }
  return 0;
}

int set_datum(int step, int x, int y) {
  dml_prop_struc p[] = {{"x_datum", &x}, {"y_datum", &y}};
  return dml__data_setv(step, p, 2);
}

// The offset of a placed pcb's datum from its placement point, turned by the placement.
void pcb_offset(const iimg_obj_struc &pcb, bool list_form, int rot, int mirror, int *x, int *y) {
  // Block placements refer to the pcb's origin, list placements to the middle of its size. With a
  // datum (100,50) from the origin and a size of 400 by 200, the offset is (100,50) for a block
  // and (-100,-50) for a list entry.
  int ox = pcb.datum_x - pcb.origin_x, oy = pcb.datum_y - pcb.origin_y;
  if (list_form) ox -= pcb.size_x / 2, oy -= pcb.size_y / 2;
  mat_trans_struc t{};
  t.rot = rot & 3;
  t.mirror = mirror ? 1 : 0;
  // Turns the offset in place about (0,0). It is added to the placement point only afterwards, so
  // the point itself does not turn.
  mat__trans_local2world(&ox, &oy, &t);
  *x = iimg_add_clamped(*x, ox);
  *y = iimg_add_clamped(*y, oy);
}

int find_pcb(const char *name, iimg_obj_struc **pcb) {
  GEN_TRY(iimg_find_obj(IIMG_PCB, name, pcb));
  // The id is set when the pcb's step is opened. A negative one means the pcb is listed but was
  // not translated, so it cannot be referenced from a panel.
  if ((*pcb)->id < 0) return gen__log_internal("the placed pcb is translated", __FILE__, __LINE__, IIMG_ERR_NO_OBJECT);
  return 0;
}

int add_blocks(int step, const img_pnl_hdr &h) {
  for (int b = 0; b < IMG_PNL_BLOCKS; b++) {
    if (!img_pnl_block_used(h, b)) continue;
    iimg_obj_struc *pcb = nullptr;
    // The letter is a digit character counted from '1', so '3' selects pcb_names[2].
    GEN_TRY(find_pcb(h.pcb_names[h.letter[b] - '1'], &pcb));
    step_sr_row row{};
    row.stpid = pcb->id;
    row.xa = db(h.sr_xo[b]);
    row.ya = db(h.sr_yo[b]);
    row.dx = db(h.sr_dx[b]);
    row.dy = db(h.sr_dy[b]);
    row.nx = h.nx[b];
    row.ny = h.ny[b];
    row.rot = h.rot[b] & 3;
    // Tested before the row is added, so a masked rotation never reaches the table. Rows of
    // earlier blocks are already there, and add_panel_sr removes them.
    if (h.rot[b] > 3) return gen__log_internal("block rotation 0 to 3", __FILE__, __LINE__, IIMG_ERR_PANELHDR);
    pcb_offset(*pcb, false, row.rot, 0, &row.xa, &row.ya);
    GEN_TRY(dml__stp_tab_add(step, &row, -1));
  }
  return 0;
}

int add_list(int step, const img_pnl_hdr &h, const std::vector<img_sr> &sr) {
  for (const img_sr &e : sr) {
    // The index counts from 0, unlike a block's letter. Both a value above 14 and a slot without a
    // name reject the list.
    if (e.pcb > 14 || !h.pcb_names[e.pcb][0])
      return gen__log_internal("s_r pcb index names a pcb", __FILE__, __LINE__, IIMG_ERR_PANELHDR);
    iimg_obj_struc *pcb = nullptr;
    GEN_TRY(find_pcb(h.pcb_names[e.pcb], &pcb));
    step_sr_row row{};
    row.stpid = pcb->id;
    row.xa = db(e.x);
    row.ya = db(e.y);
    // Each entry places a single copy, so the step distances stay zero.
    row.nx = row.ny = 1;
    row.rot = e.rot & 3;
    row.mirror = e.mirror ? 1 : 0;
    pcb_offset(*pcb, true, row.rot, row.mirror, &row.xa, &row.ya);
    GEN_TRY(dml__stp_tab_add(step, &row, -1));
  }
  return 0;
}

// Mode 0 tries the blocks first and falls back to the s_r list if they fail; other modes go
// straight to the list.
int add_panel_sr(int step, const char *path, const img_pnl_hdr &h, const std::vector<img_sr> &sr, bool sr_whole) {
  if (h.mode == 0) {
    if (add_blocks(step, h) == 0) return 0;
    // Blocks added before the failure would otherwise remain beside the list's placements.
    GEN_TRY(dml__stp_sr_delete(step, -1));
  }
  // Checked only here, so a cut s_r list does not matter to a panel whose blocks were accepted.
  GEN_TRY(iimg_check_sr_list(path, sr_whole));
  return add_list(step, h, sr);
}

// Gathers the layers of the panel's pcbs, each name once and in order of first appearance. It
// depends on the pcbs' layer lists, which are filled when the pcbs are translated.
int collect_panel_layers(const img_pnl_hdr &h, std::vector<std::string> *names) {
  int taken = 0;
  // Only named slots count toward num_pcbs: with num_pcbs 2 and names in slots 0 and 3, slots 0 to
  // 3 are scanned and the rest ignored.
  for (int i = 0; i < IMG_PNL_BLOCKS && taken < h.num_pcbs; i++) {
    if (!h.pcb_names[i][0]) continue;
    taken++;
    iimg_obj_struc *pcb = nullptr;
    GEN_TRY(iimg_find_obj(IIMG_PCB, h.pcb_names[i], &pcb));
    for (const iimg_layer_entry &l : pcb->layers) {
      bool seen = false;
      for (const std::string &n : *names) seen |= gen__str_cmp_nc(n.c_str(), l.name) == 0;
      if (!seen) names->push_back(l.name);
    }
  }
  return 0;
}

// Rounds to whole database units first and then halves, with the integer division dropping any
// remainder toward zero: 1 mil gives 10160 and then 5080.
int halved_mils(double mils) { return round_int(mils * 10160.0) / 2; }
// Rounding removes the digits that widening a float to double brings out: 1.1f becomes 1.1 rather
// than 1.10000002. A non-finite value gives 0.
double four_decimals(float v) { return std::isfinite(v) ? std::round(static_cast<double>(v) * 10000.0) / 10000.0 : 0; }

// The plot parameters of a panel layer from its "layerhdr" (missing or empty: nothing).
int read_panel_layerhdr(const std::string &path, int layer) {
  if (gen__fs_file_type(path.c_str()) != 1) return 0;
  int64_t size = gen__fs_file_size(path.c_str());
  if (size < 0) {
    gen__err_ext(IIMG_ERR_OPEN, IIMG_MSG(2990, "unable to open panel layerhdr file - %s"), path.c_str());
    return IIMG_ERR_OPEN;
  }
  if (size == 0) return 0;
  FILE *fp = std::fopen(path.c_str(), "rb");
  if (!fp) {
    gen__err_ext(IIMG_ERR_OPEN, IIMG_MSG(2990, "unable to open panel layerhdr file - %s"), path.c_str());
    return IIMG_ERR_OPEN;
  }
  std::vector<uint8_t> b(img_panel_layerhdr_rec.size);
  size_t got = std::fread(b.data(), 1, b.size(), fp);
  std::fclose(fp);
  img_panel_layerhdr h{};
  if (got < b.size() || !img_decode(img_panel_layerhdr_rec, b.data(), got, &h)) {
    gen__err_ext(IIMG_ERR_INTERNAL, IIMG_MSG(2991, "illegal panel layerhdr file - %s"), path.c_str());
    return IIMG_ERR_INTERNAL;
  }
  lpd r{};
  // The layer's current parameters are fetched first, so fields not assigned below keep their
  // values when the record is written back.
  GEN_TRY(dml__lpd_get(layer, &r));
  // One inch is 10160000 database units, so 0.5 gives 5080000.
  auto inch_db = [](float v) { return round_int(static_cast<double>(v) * 10160000.0); };
  r.was_input = 1;
  r.is_defined = 1;
  r.polarity = h.p1;
  r.speed = h.p2;
  r.xstretch = four_decimals(h.f2);
  r.ystretch = four_decimals(h.f6);
  r.xshift = inch_db(h.inch[0]);
  r.yshift = inch_db(h.inch[1]);
  r.xcenter = inch_db(h.inch[2]);
  r.ycenter = inch_db(h.inch[3]);
  r.copper_area = std::isfinite(h.f26) ? h.f26 : 0;
  r.minvec = halved_mils(h.mils30);
  r.advec = halved_mils(h.mils34);
  r.xmirror = h.p3;
  r.ymirror = h.p4;
  r.minflash = halved_mils(h.mils46[0]);
  r.adflash = halved_mils(h.mils46[1]);
  r.plot_kind1 = halved_mils(h.mils46[2]);
  r.plot_kind2 = halved_mils(h.mils46[3]);
  // Maps the header's array onto the five separate fields, in order.
  int *cond[5] = {&r.conductors1, &r.conductors2, &r.conductors3, &r.conductors4, &r.conductors5};
  for (int i = 0; i < 5; i++) *cond[i] = halved_mils(h.conductors[i]);
  r.media = h.p5;
  r.resolution = h.p6;
  r.smoothing = h.p7;
  r.swap_axes = h.p8;
  return dml__lpd_set(layer, &r);
}

int translate_panel_layer(iimg_obj_struc &obj, const std::string &name) {
  gen__log_write_severity(2, "Translating panel layer - %s ...\n", name.c_str());
  int layer = -1;
  GEN_TRY(open_layer(obj.id, name.c_str(), &layer));
  std::string dir = std::string(obj.img_path) + "/" + lower(name);
  char value[64] = "";
  int found = 0;
  gen__cfg_get("tav_img_use_plotprms", value, sizeof value, &found);
  // The comparison is exact and case-sensitive: with any value other than "yes" or "1", the header
  // file is not opened.
  if (found && (std::strcmp(value, "yes") == 0 || std::strcmp(value, "1") == 0)) {
    // A bad header is only logged. The layer keeps its former parameters and its files are still
    // translated.
    if (read_panel_layerhdr(dir + "/layerhdr", layer) != 0)
      gen__log_write_severity("ERROR", IIMG_MSG(2992, "reading of panel layerhdr failed - %s"), dir.c_str());
  }
  // Panel layer files are read without a shift, whereas most pcb layers are moved by the pcb's
  // origin.
  return iimg_translate_layer_files(dir.c_str(), layer, 0, 0);
}

} // namespace

// Returns a reference, so the caller can clear the flag as well as read it.
bool &iimg_stopped() { return g_stopped; }

int iimg_translate_pcb(int job, iimg_obj_struc &obj) {
  gen__log_write_severity(2, "Translating pcb - %s ...\n", obj.img_name);
  GEN_TRY(open_step(job, obj));
  img_pcb_hdr h{};
  // Must come before the datum, layer and profile steps, which use the values it stores in obj.
  GEN_TRY(read_pcbhdr(obj, &h));
  GEN_TRY(set_datum(obj.id, obj.datum_x, obj.datum_y));
  GEN_TRY(set_comment(obj.id, h.comment));
  int stop = 0, s = 0;
  int n = static_cast<int>(obj.layers.size());
  gen__com_progress_frame_open("PCB layers translation ...", n > 0 ? n : 1, __FILE__, __LINE__, &stop);
  for (const iimg_layer_entry &l : obj.layers) {
    gen__com_progress_step_open(l.name, 1, 0, __FILE__, __LINE__, &stop);
    if (!stop) {
      gen__log_write_severity(2, "Translating pcb layer - %s ...\n", l.name);
      int layer = -1;
      s = open_layer(obj.id, l.name, &layer);
      // Layers of kind 3 are read at their own coordinates; the others are shifted by the pcb's
      // origin.
      bool shift = l.kind != 3;
      std::string dir = std::string(obj.img_path) + "/" + l.name;
      if (!s) s = iimg_translate_layer_files(dir.c_str(), layer, shift ? obj.origin_x : 0, shift ? obj.origin_y : 0);
    }
    gen__com_progress_step_close();
    if (s || stop) break;
  }
  gen__com_progress_frame_close();
  // A stop is reported through the flag with status 0. The profile is not set in that case.
  if (stop) {
    g_stopped = true;
    return 0;
  }
  // A layer's error is returned only now, after the progress step and frame have been closed.
  GEN_TRY(s);
  // The profile is the rectangle of the header's size placed at the pcb's origin.
  stp_prf_struc prf{};
  prf.kind = 0;
  prf.x = obj.origin_x;
  prf.y = obj.origin_y;
  prf.dx = obj.size_x;
  prf.dy = obj.size_y;
  return dml__stp_prf_set(obj.id, &prf);
}

int iimg_translate_panel(int job, iimg_obj_struc &obj) {
  gen__log_write_severity(2, "Translating panel - %s ...\n", obj.img_name);
  GEN_TRY(open_step(job, obj));
  std::string path = std::string(obj.img_path) + "/" + IMG_PANELHDR;
  img_pnl_hdr h{};
  std::vector<img_sr> sr;
  bool whole = false;
  GEN_TRY(iimg_read_panelhdr(path.c_str(), &h, &sr, &whole));
  // Position and kind stay zero, so the panel's rectangle starts at (0,0).
  stp_prf_struc prf{};
  prf.dx = db(h.sizex);
  prf.dy = db(h.sizey);
  int s = dml__stp_prf_set(obj.id, &prf);
  if (s) {
    gen__err_ext(s, IIMG_MSG(2983, "illegal panel profile (size) - %s"), path.c_str());
    return s;
  }
  s = set_datum(obj.id, db(h.x_datum), db(h.y_datum));
  if (s) {
    gen__err_ext(s, IIMG_MSG(2984, "illegal panel datum point - %s"), path.c_str());
    return s;
  }
  GEN_TRY(set_comment(obj.id, h.comment));
  // The placed pcbs must already be open at this point, which the order of the object list
  // provides.
  GEN_TRY(add_panel_sr(obj.id, path.c_str(), h, sr, whole));
  std::vector<std::string> names;
  GEN_TRY(collect_panel_layers(h, &names));
  int stop = 0;
  int n = static_cast<int>(names.size());
  gen__com_progress_frame_open("Panel layers translation ...", n > 0 ? n : 1, __FILE__, __LINE__, &stop);
  for (const std::string &name : names) {
    gen__com_progress_step_open(name.c_str(), 1, 0, __FILE__, __LINE__, &stop);
    if (!stop) s = translate_panel_layer(obj, name);
    gen__com_progress_step_close();
    if (s || stop) break;
  }
  gen__com_progress_frame_close();
  if (stop) g_stopped = true;
  // Status 0 after a stop keeps it from being taken for an error; iimg_translate_objs sees the
  // flag instead.
  return stop ? 0 : s;
}
