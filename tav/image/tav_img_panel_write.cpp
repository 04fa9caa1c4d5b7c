// Image writer: a step with step-and-repeat as a PANELS object: its placed
// steps as pcbs, the "panelhdr" (pcb names, blocks, s_r entries, size and
// datum) and one directory per output layer. The layers' files are
// tav_img_panel_layer.cpp's; the pcbs are tav_img_pcb.cpp's.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dml/dml.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"
#include "image/tav_img.h"
#include "image/tav_img_panel.h"
#include "mat/mat.h"

namespace {

// A coordinate of the panel header: 0 .. IMG_COORD_WRITE_MAX, else IMG_ERR_RANGE naming it.
#define PNL_COORD(v, what)                                                              \
  do {                                                                                  \
    if (!((v) >= 0 && (v) <= IMG_COORD_WRITE_MAX))                                      \
      return gen__log_internal(what, __FILE__, __LINE__, IMG_ERR_RANGE);               \
  } while (0)

// The archive turns placements by quarter turns only.
int quarter_turn_only(int rot, int step) {
  // A negative rot stands for an angle that is not a quarter turn. Zero and above pass, and the
  // callers reduce them modulo 4 themselves.
  if (rot >= 0) return 0;
  char name[DML_NAME_LEN + 1] = "";
  dml__data_id2name(step, name);
  gen__err_ext(IMG_ERR_RANGE, IMG_MSG(5570, "Image panel: step %s is placed at an angle that is not a quarter turn"),
               name);
  return IMG_ERR_RANGE;
}

// The steps placed in step at every level, in first-placement order; an
// entity that is not a step is logged and listed as -1.
int placed_steps(int step, std::vector<int> *out) {
  int *ids = nullptr, count = 0;
  GEN_TRY(dml__stp_get_sr_ids(step, -1, &ids, &count));
  // The ids are copied so that the library's array can be freed at once, before any early return
  // in the loop below.
  out->assign(ids, ids + count);
  if (ids) gen__mem_free(ids, 1, __FILE__, __LINE__);
  for (int &id : *out) {
    int type = 0;
    dml_prop_struc p[] = {{"type", &type}};
    GEN_TRY(dml__data_getv(id, p, 1));
    if (type == DML_ENT_TYPE_STP) continue;
    gen__log_internal("type == DML_ENT_TYPE_STP", __FILE__, __LINE__, 0);
    // The entry is blanked rather than removed because a step's position in this list is its pcb
    // number in the header; removing it would renumber the steps after it.
    id = -1;
  }
  return 0;
}

// The step must already be in the id list as a pcb, which is why img_translate_panel handles the
// pcbs before the header. The pointer handed back points into a.ids and is lost when a record is
// added there.
int pcb_record(const img_arg_struc &a, int step, const img_id_data_struc **rec) {
  img_id_data_struc key;
  key.entity = step;
  key.kind = IMG_ID_PCB;
  bool found = false;
  int i = 0;
  GEN_TRY(img_find_id_data(a, &found, key, &i));
  IMG_CHECK(found);
  *rec = &a.ids[static_cast<size_t>(i)];
  return 0;
}

// ---- step-and-repeat rows ---------------------------------------------------------------------
int sr_rows_of(int step, dml_sr_list *list) {
  *list = dml_sr_list{};
  // The rows array that comes back belongs to the caller, who frees it with gen__mem_free.
  dml_prop_struc p[] = {{"sr", list}};
  return dml__data_getv(step, p, 1);
}

struct sr_table {
  std::vector<img_sr_row> *rows;
};

// Called for each visited step: reads its own step-and-repeat rows and carries them through
// placement t into panel coordinates. From here on errors go through status, so that the rows are
// freed at the end.
int img_sr_table_cb(int step, const mat_trans_struc *t, void *data, int *) {
  IMG_CHECK(GEN_PTR_OK(t) && GEN_PTR_OK(data));
  sr_table &tab = *static_cast<sr_table *>(data);
  dml_sr_list list{};
  GEN_TRY(sr_rows_of(step, &list));
  int status = 0;
  for (int i = 0; status == 0 && i < list.num; i++) {
    const step_sr_row &r = list.rows[i];
    dml_sr_list child{};
    status = sr_rows_of(r.stpid, &child);   // the placed step must exist
    // The child's rows are of no interest; the read only proves that the step is there.
    if (child.rows) gen__mem_free(child.rows, 1, __FILE__, __LINE__);
    if (status) {
      char name[DML_NAME_LEN + 1] = "";
      dml__data_id2name(step, name);
      gen__err_ext(status, IMG_MSG(5573, "Image panel %s: step-and-repeat row %d places a missing step"), name, i + 1);
    }
    // Both angles matter, that of the row inside its step and that of the step in the panel, since
    // the final rotation is their sum.
    if (status == 0) status = quarter_turn_only(r.rot, r.stpid);
    if (status == 0) status = quarter_turn_only(t->rot, step);
    if (status) break;
    img_sr_row row;
    row.step = r.stpid;
    row.x = r.xa, row.y = r.ya, row.dx = r.dx, row.dy = r.dy;
    row.nx = r.nx, row.ny = r.ny;
    row.rot = r.rot, row.mirror = r.mirror;
    status = img_sr_row_to_panel(&row, *t);
    if (status == 0) tab.rows->push_back(row);
  }
  if (list.rows) gen__mem_free(list.rows, 1, __FILE__, __LINE__);
  return status;
}

// ---- s_r entries ----------------------------------------------------------------------------------
struct sr_state {
  int panel = -1;
  const std::vector<int> *pcb_ids = nullptr;
  std::vector<img_sr> entries;
  const img_arg_struc *img_arg = nullptr;
};

// Adds one s_r entry for each placed copy the traversal reports, giving the pcb's number, its turn
// and mirror, and the centre of its area in panel units.
int img_panel_sr_cb(int step, const mat_trans_struc *t, void *data, int *stop) {
  IMG_CHECK(GEN_PTR_OK(t) && GEN_PTR_OK(data) && GEN_PTR_OK(stop));
  sr_state &st = *static_cast<sr_state *>(data);
  // The traversal also visits the panel itself, which is not a placed copy.
  if (step == st.panel) return 0;
  *stop = 0;
  IMG_CHECK(GEN_PTR_OK(st.img_arg));
  // The entry limit is tested before adding: 1000 copies are accepted, one more ends the panel.
  if (st.entries.size() >= 1000) {
    char name[DML_NAME_LEN + 1] = "";
    dml__data_id2name(st.panel, name);
    gen__err_ext(IMG_ERR_INTERNAL, IMG_MSG(5571, "Image panel %s: more than 1000 placed copies"), name);
    return img_internal("out_struc->num_sr < 1000", __FILE__, __LINE__);
  }
  GEN_TRY(quarter_turn_only(t->rot, step));
  // The position in pcb_ids is the number written to the entry, so this must be the same list that
  // filled the header's pcb names.
  auto at = std::find(st.pcb_ids->begin(), st.pcb_ids->end(), step);
  const int i = static_cast<int>(at - st.pcb_ids->begin());
  IMG_CHECK(i < 15 && at != st.pcb_ids->end());
  const img_id_data_struc *pcb = nullptr;
  GEN_TRY(pcb_record(*st.img_arg, step, &pcb));
  // The limits hold xmin, ymin, xmax, ymax. The middle is taken in the step's own coordinates and
  // then mapped by the placement; 0 and 400 give 200.
  int xc = static_cast<int>((static_cast<int64_t>(pcb->limits[0]) + pcb->limits[2]) / 2);
  int yc = static_cast<int>((static_cast<int64_t>(pcb->limits[1]) + pcb->limits[3]) / 2);
  GEN_TRY(mat__trans_local2world(&xc, &yc, t));
  // The offset is 0 or negative, so taking it away lifts the coordinate into the range checked
  // next.
  const int64_t x = img_db_to_units(xc) - st.img_arg->pnl_off_x, y = img_db_to_units(yc) - st.img_arg->pnl_off_y;
  PNL_COORD(x, "(xc) >= 0 && (xc) < 512000");
  PNL_COORD(y, "(yc) >= 0 && (yc) < 512000");
  img_sr e{};
  e.pcb = static_cast<uint8_t>(i);
  e.rot = static_cast<uint8_t>(t->rot & 3);
  e.mirror = static_cast<uint8_t>(t->mirror ? 1 : 0);
  e.x = static_cast<int32_t>(x);
  e.y = static_cast<int32_t>(y);
  st.entries.push_back(e);
  return 0;
}

int step_comment(int step, char *out, size_t size) {
  out[0] = '\0';
  int num = -1;
  // A step without a comment is normal and leaves the text empty.
  if (dml__atr_num(step, ".comment", -1, &num) != 0 || num < 0) return 0;
  char text[4096] = "";
  GEN_TRY(dml__etr_get_val_str(step, num, text));
  // Cuts the comment to 200 characters, or fewer if the buffer is smaller.
  std::snprintf(out, size, "%.200s", text);
  return 0;
}

} // namespace

int img_get_sr_table(int step, std::vector<img_sr_row> *rows) {
  IMG_CHECK(GEN_PTR_OK(rows));
  rows->clear();
  sr_table tab{rows};
  int status = dml__stp_travel(step, 1, 1, img_sr_table_cb, &tab);
  // A failure empties the table, so the caller never sees only part of the rows.
  if (status) rows->clear();
  return status;
}

int img_fill_panel_blocks(int step, const std::vector<int> &pcb_ids, const img_arg_struc &a, img_pnl_hdr *h) {
  IMG_CHECK(GEN_PTR_OK(h));
  // All blocks start out blank, because the loop below skips some rows and leaves their blocks
  // untouched.
  for (int b = 0; b < IMG_PNL_BLOCKS; b++) {
    h->letter[b] = ' ';
    h->nx[b] = h->ny[b] = h->rot[b] = 0;
    h->sr_xo[b] = h->sr_yo[b] = h->sr_dx[b] = h->sr_dy[b] = 65535;
  }
  std::vector<img_sr_row> rows;
  GEN_TRY(img_get_sr_table(step, &rows));
  const size_t used = std::min<size_t>(rows.size(), IMG_PNL_BLOCKS);
  // Rows beyond the last block can be described only by the s_r entries: with 17 rows, 15 get
  // blocks and the mode becomes 1.
  bool list_needed = rows.size() > IMG_PNL_BLOCKS;
  for (size_t b = 0; b < used; b++) {
    const img_sr_row &r = rows[b];
    // A block has no field for a mirror, so one mirrored row makes the s_r entries necessary,
    // though its block is still filled.
    if (r.mirror) list_needed = true;
    if (r.step == step) continue;
    // A block's counts are bytes (0xFF marks an empty block): larger grids
    // are placed by the s_r entries alone.
    if (r.nx > 254 || r.ny > 254) {
      list_needed = true;
      continue;
    }
    const img_id_data_struc *pcb = nullptr;
    GEN_TRY(pcb_record(a, r.step, &pcb));
    int xd = 0, yd = 0;
    dml_prop_struc p[] = {{"x_datum", &xd}, {"y_datum", &yd}};
    GEN_TRY(dml__data_getv(r.step, p, 2));
    mat_trans_struc t{};
    // Works in coordinates counted from the pcb's lower-left corner, so mapping 0, 0 gives that
    // corner's place on the panel. With limits[0] at -50, a datum of 0 and an unturned row at x
    // 1000, the datum here is 50 and the corner lands at 950.
    t.datum_x = xd - pcb->limits[0];
    t.datum_y = yd - pcb->limits[1];
    t.target_x = r.x;
    t.target_y = r.y;
    t.rot = r.rot & 3;
    t.mirror = r.mirror;
    int ox = 0, oy = 0;
    GEN_TRY(mat__trans_local2world(&ox, &oy, &t));
    const int64_t xo = img_db_to_units(ox) - a.pnl_off_x, yo = img_db_to_units(oy) - a.pnl_off_y;
    // Steps between copies are distances, so they are converted without the panel offset; a
    // negative one is refused below.
    const int64_t dx = img_db_to_units(r.dx), dy = img_db_to_units(r.dy);
    PNL_COORD(xo, "(xo) >= 0 && (xo) < 512000");
    PNL_COORD(yo, "(yo) >= 0 && (yo) < 512000");
    PNL_COORD(dx, "(dx) >= 0 && (dx) < 512000");
    PNL_COORD(dy, "(dy) >= 0 && (dy) < 512000");
    auto at = std::find(pcb_ids.begin(), pcb_ids.end(), r.step);
    const int j = static_cast<int>(at - pcb_ids.begin());
    IMG_CHECK(j < 15 && at != pcb_ids.end());
    h->sr_xo[b] = static_cast<int32_t>(xo);
    h->sr_yo[b] = static_cast<int32_t>(yo);
    h->sr_dx[b] = static_cast<int32_t>(dx);
    h->sr_dy[b] = static_cast<int32_t>(dy);
    // Pcb 0 is written as '1' and pcb 8 as '9'; later ones take the characters that follow '9' in
    // ASCII.
    h->letter[b] = static_cast<uint8_t>('1' + j);
    h->nx[b] = static_cast<uint8_t>(r.nx);
    h->ny[b] = static_cast<uint8_t>(r.ny);
    h->rot[b] = static_cast<uint8_t>(r.rot & 3);
  }
  h->mode = list_needed ? 1 : 0;
  return 0;
}

// Collects the whole header and all s_r entries in memory before the file is opened, so a range or
// lookup error leaves no half-written panelhdr.
int img_write_panelhdr(int step, const std::string &pnl_path, img_arg_struc &a) {
  img_pnl_hdr h{};
  GEN_TRY(step_comment(step, h.comment, sizeof h.comment));
  std::vector<int> pcb_ids;
  GEN_TRY(placed_steps(step, &pcb_ids));
  const int count = static_cast<int>(pcb_ids.size());
  // Checked before the loop, since the header has name and block slots for 15 steps only. Entries
  // of -1 count too.
  if (count > IMG_PNL_BLOCKS) {
    char name[DML_NAME_LEN + 1] = "";
    dml__data_id2name(step, name);
    gen__err_ext(IMG_ERR_INTERNAL, IMG_MSG(5572, "Image panel %s: more than 15 placed steps"), name);
    return img_internal("num_sr_ids <= 15", __FILE__, __LINE__);
  }
  for (int i = 0; i < count; i++) {
    if (pcb_ids[static_cast<size_t>(i)] < 0) continue;   // not a step: the name stays empty
    const img_id_data_struc *pcb = nullptr;
    GEN_TRY(pcb_record(a, pcb_ids[static_cast<size_t>(i)], &pcb));
    std::snprintf(h.pcb_names[i], sizeof h.pcb_names[i], "%.14s", pcb->name);
  }
  h.num_pcbs = static_cast<uint8_t>(count);
  // Needs the pcb records looked up above and the panel offset already stored in a.
  GEN_TRY(img_fill_panel_blocks(step, pcb_ids, a, &h));
  sr_state st;
  st.panel = step;
  st.pcb_ids = &pcb_ids;
  st.img_arg = &a;
  GEN_TRY(dml__stp_travel(step, 1, 1, img_panel_sr_cb, &st));
  // Fits 16 bits, as img_panel_sr_cb stops at 1000 entries.
  h.num_sr = static_cast<uint16_t>(st.entries.size());
  char date[16] = "";
  GEN_TRY(img_get_date(date));
  std::snprintf(h.date, sizeof h.date, "%.8s", date);
  mat_limits_struc prf, box;
  // Reset first so that a step without a profile shows no area, in which case img_panel_size falls
  // back on the box.
  dml__data_init_limits(&prf);
  GEN_TRY(dml__stp_prf_limits(step, &prf));
  GEN_TRY(img_get_limits(step, 0, a, &box));
  GEN_TRY(img_panel_size(&prf, box, a.pnl_off_x, a.pnl_off_y, &h.sizex, &h.sizey));
  int xd = 0, yd = 0;
  dml_prop_struc p[] = {{"x_datum", &xd}, {"y_datum", &yd}};
  GEN_TRY(dml__data_getv(step, p, 2));
  const int64_t datum_x = img_db_to_units(xd), datum_y = img_db_to_units(yd);
  PNL_COORD(datum_x, "(datum_x) >= 0 && (datum_x) < 512000");
  PNL_COORD(datum_y, "(datum_y) >= 0 && (datum_y) < 512000");
  h.x_datum = static_cast<int32_t>(datum_x);
  h.y_datum = static_cast<int32_t>(datum_y);

  // One buffer holds the fixed header followed directly by the s_r entries, each at header size
  // plus i times entry size.
  std::vector<uint8_t> bytes(img_pnl_hdr_rec.size + st.entries.size() * img_sr_rec.size);
  const char *bad = nullptr;
  if (!img_pnl_hdr_encode(h, bytes.data(), img_pnl_hdr_rec.size, &bad)) return img_internal(bad ? bad : "panelhdr", __FILE__, __LINE__);
  for (size_t i = 0; i < st.entries.size(); i++)
    IMG_CHECK(img_encode(img_sr_rec, &st.entries[i], bytes.data() + img_pnl_hdr_rec.size + i * img_sr_rec.size,
                         img_sr_rec.size));
  const std::string path = pnl_path + "/" + IMG_PANELHDR;
  FILE *fp = std::fopen(path.c_str(), "wb");
  if (!fp) {
    gen__log_write_severity("ERROR", IMG_MSG(5750, "unable to open file - %s"), path.c_str());
    return IMG_ERR_OPEN;
  }
  size_t nw = std::fwrite(bytes.data(), bytes.size(), 1, fp);
  // Buffered data may fail only on closing, so that counts as a failed write too.
  if (std::fclose(fp) != 0) nw = 0;
  if (nw != 1) {
    gen__log_write_severity("ERROR", IMG_MSG(5760, "Unable to write to file - %s"), path.c_str());
    return img_internal("nw == 1", __FILE__, __LINE__);
  }
  return 0;
}

// Order matters here: layers are read before the limits are taken, the offset is set before
// anything subtracts it, and the pcbs are made before the header that names them.
int img_translate_panel(int step, img_arg_struc &a) {
  bool done = false;
  GEN_TRY(img_id_listed(a, step, IMG_ID_DONE, &done));
  if (done) return 0;
  for (int i = 0; i < a.out.num_lyrs; i++) {
    int lyr = 0;
    GEN_TRY(img_find_layer(step, a.out.lyrs[i].name, &lyr));
    GEN_TRY(dml__f_read(lyr, 1));
  }
  mat_limits_struc box;
  GEN_TRY(img_get_limits(step, 0, a, &box));
  // Kept in a for the whole panel, because the header, the s_r entries and the layer files must
  // all be moved by the same offset.
  img_panel_offset(box, a.pnl_no_off != 0, &a.pnl_off_x, &a.pnl_off_y);

  std::vector<int> placed;
  GEN_TRY(placed_steps(step, &placed));
  for (int id : placed) {
    if (id < 0) continue;
    GEN_TRY(img_translate_pcb(id, 0, a));
    GEN_TRY(gen__com_progress_step(IMG_MSG(5562, "Translating - "), 0, &a.stop));
    // A stop request is honoured between pcbs and between layers; what has been written so far
    // stays in place.
    if (a.stop) return IMG_ERR_STOP;
  }
  char name[DML_NAME_LEN + 1] = "";
  dml_prop_struc p[] = {{"name", name}};
  int status = dml__data_getv(step, p, 1);
  if (status) return gen__log_internal("status == 0", __FILE__, __LINE__, status);
  char image_name[IMG_NAME_MAX + 1] = "";
  GEN_TRY(img_make_name(name, IMG_KIND_PANEL, step, a, image_name));
  const std::string pnl_path = a.path + "/panels/" + image_name;
  img_debug_print(0, IMG_MSG(5687, "Creating panel: %s\n"), image_name);
  int created = 0;
  GEN_TRY(gen__fs_create_dir(pnl_path.c_str(), 509, 0, &created));
  GEN_TRY(img_write_panelhdr(step, pnl_path, a));

  // Restarts the name extension count for layers, as each panel has a directory of its own.
  a.name_ext_num[IMG_KIND_LAYER] = 0;
  for (int i = 0; i < a.out.num_lyrs; i++) {
    const tav_out_lyr_struc &l = a.out.lyrs[i];
    int lyr = 0;
    GEN_TRY(img_find_layer(step, l.name, &lyr));
    img_set_placement(a, lyr, l);
    GEN_TRY(img_translate_panel_layer(lyr, pnl_path, 2, a));
    // Each layer is listed as done as soon as it is written, not at the end of the panel.
    img_id_data_struc id;
    id.entity = lyr;
    id.kind = IMG_ID_DONE;
    GEN_TRY(img_add_id_data(a, id));
    GEN_TRY(gen__com_progress_step("Image Panel ...", 0, &a.stop));
    if (a.stop) return IMG_ERR_STOP;
  }
  return 0;
}
