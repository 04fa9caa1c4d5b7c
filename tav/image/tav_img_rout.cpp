// Forming and packing the rout records (rdrill, rline, rarc) of an "Image"
// rout layer from placed features and the host's rout-chain data. The
// layer walk, surfaces' edges and the "edit" file are the layer writer's.
#include "image/tav_img_rout.h"

#include <cmath>
#include <cstdio>

#include "dml/dml.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"
#include "mat/mat.h"
#include "tav_writer.h"

namespace {

// A start or end point within the 64 inches of rout records.
#define ROUT_POINT(v) GEN_CHECK((v) < IMG_ROUT_LIMIT, IMG_ERR_RANGE)

// Builds the state of a record without chain data: -1 in the float settings, IMG_NO_CHAIN as the
// chain, and zero in whatever is not set here, v included.
img_rout empty_header(int subtype) {
  img_rout r{};
  r.type = IMG_EDIT_ROUT;
  r.subtype = static_cast<uint8_t>(subtype);
  r.chain = IMG_NO_CHAIN;
  // 3 is the largest value of the two-bit field and one that img_rout_comp_code does not return,
  // so it stays distinct from a chain with no compensation (0).
  r.comp = 3;
  r.width = r.f12 = r.feed = r.speed = r.f24 = -1.0f;
  return r;
}

int form_drill(const dml_feat_struc &f, img_rout *out) {
  // The locals carry the coordinate names into the text of a failed check. Both checks come before
  // out is touched.
  int64_t xs = f.x, ys = f.y;
  ROUT_POINT(xs);
  ROUT_POINT(ys);
  *out = img_rout_drill_header();
  out->v[0] = img_rout_inch(f.x);
  out->v[1] = img_rout_inch(f.y);
  out->v[2] = img_rout_inch(f.sym);
  return 0;
}

// Both ends of a line or arc within the limit (the failed check names the coordinate).
int rout_ends(const dml_feat_struc &f) {
  int64_t xs = f.xs, ys = f.ys, xe = f.xe, ye = f.ye;
  ROUT_POINT(xs);
  ROUT_POINT(ys);
  ROUT_POINT(xe);
  ROUT_POINT(ye);
  return 0;
}

// The chain header of a line or arc of layer lyr.
int chain_header(const dml_feat_struc &f, int lyr, int subtype, img_rout *out) {
  // A negative index means the feature has no place in a layer, so the host is not asked and the
  // record gets no chain and order 0.
  if (f.ind < 0) {
    *out = img_rout_chain_header(subtype, nullptr, 0, f.sym, f.flags.cw);
    return 0;
  }
  dml_rout_chain_struc chain{};
  int serial = 0;
  GEN_TRY(dml__rout_get_serial(lyr, f.ind, &chain, &serial));
  // The serial must be valid only when there is a chain, because the header then stores serial +
  // 1.
  if (chain.chain != 0) GEN_CHECK(serial >= 0, IMG_ERR_INTERNAL);
  *out = img_rout_chain_header(subtype, &chain, serial, f.sym, f.flags.cw);
  return 0;
}

int form_line(const dml_feat_struc &f, int lyr, img_rout *out) {
  GEN_TRY(rout_ends(f));
  // This assigns the whole record, so it has to come before the coordinates are put into v.
  GEN_TRY(chain_header(f, lyr, IMG_ROUT_LINE, out));
  out->v[0] = img_rout_inch(f.xs);
  out->v[1] = img_rout_inch(f.ys);
  out->v[2] = img_rout_inch(f.xe);
  out->v[3] = img_rout_inch(f.ye);
  return 0;
}

// The ends and centre come from the feature itself; the geometry library is needed only for the
// radius. The limit covers the two ends, not the centre.
int form_arc(const dml_feat_struc &f, int lyr, img_rout *out) {
  mat_shape_struc shape{};
  GEN_TRY(dml__f_2mat(&f, 0, &shape));
  GEN_CHECK(shape.type == MAT_SHAPE_ARC, IMG_ERR_INTERNAL);
  mat_point_struc centre{};
  double radius = 0, start = 0, end = 0;
  GEN_TRY(mat__trans_arc_representation(&shape, &centre, &radius, &start, &end));
  GEN_TRY(rout_ends(f));
  GEN_TRY(chain_header(f, lyr, IMG_ROUT_ARC, out));
  // The order is that of the record: start, end, centre, then the radius as the seventh value.
  const int pts[6] = {f.xs, f.ys, f.xe, f.ye, f.xc, f.yc};
  for (int i = 0; i < 6; i++) out->v[i] = img_rout_inch(pts[i]);
  // the radius, a whole number of database units
  out->v[6] = img_rout_inch(std::llround(radius));
  return 0;
}

} // namespace

// The division is done in double and narrowed once at the end. One inch is 10160000 units, so
// 5080000 gives 0.5 and IMG_ROUT_LIMIT gives 64.
float img_rout_inch(int64_t db) { return static_cast<float>(static_cast<double>(db) / 1000.0 / 10160.0); }

img_rout img_rout_drill_header() {
  img_rout r = empty_header(IMG_ROUT_DRILL);
  r.width = 0.0f;
  return r;
}

// Host codes 1 and 2 change places, and any other value counts as no compensation.
uint8_t img_rout_comp_code(int host_comp) {
  switch (host_comp) {
    case 1: return 2;
    case 2: return 1;
    default: return 0;
  }
}

img_rout img_rout_chain_header(int subtype, const dml_rout_chain_struc *chain, int serial, int width, bool cw) {
  img_rout r = empty_header(subtype);
  // The direction bit is passed on for arcs only; a line gets 0 whatever cw holds.
  r.ccw = subtype == IMG_ROUT_ARC && cw ? 1 : 0;
  if (!chain || chain->chain == 0) {
    r.order = static_cast<uint16_t>(serial);
    return r;
  }
  r.chain = static_cast<uint16_t>(chain->chain);
  // Order counts from 1 within a chain, so serial 0 is stored as 1; without a chain, above, the
  // serial is stored unchanged.
  r.order = static_cast<uint16_t>(serial + 1);
  r.comp = img_rout_comp_code(chain->comp);
  r.width = r.f12 = img_rout_inch(width);
  // A feed below 1 or a speed of 0 or less is stored as -1, the same value as in a record without
  // chain data.
  r.feed = chain->feed >= 1 ? static_cast<float>(chain->feed) : -1.0f;
  r.speed = chain->speed > 0 ? static_cast<float>(chain->speed) : -1.0f;
  return r;
}

int img_form_rout(const dml_feat_struc &f, int lyr, img_rout *out) {
  GEN_CHECK(GEN_PTR_OK(out), IMG_ERR_INTERNAL);
  int sym_type = f.flags.sym_type;
  switch (f.flags.type) {
    case DML_F_TYPE_PAD:
      GEN_CHECK(sym_type == 0, IMG_ERR_ROUT_TOOL);
      return form_drill(f, out);
    case DML_F_TYPE_LINE:
      GEN_CHECK(sym_type == 0, IMG_ERR_ROUT_TOOL);
      return form_line(f, lyr, out);
    case DML_F_TYPE_ARC:
      GEN_CHECK(sym_type == 0, IMG_ERR_ROUT_TOOL);
      return form_arc(f, lyr, out);
    default:
      // A string literal is never null, so its negation is false and the check fails with the
      // sentence as its text. Surfaces do not get here from the layer walk, since rout_feature_cb
      // splits them into edges first.
      GEN_CHECK(!"a rout feature is a pad, line or arc", IMG_ERR_ROUT_TOOL);
  }
  return 0;
}

int img_pack_rout(const img_rout &r, std::vector<uint8_t> *out) {
  const img_record *rec = img_rout_record(r.subtype);
  GEN_CHECK(rec != nullptr && GEN_PTR_OK(out), IMG_ERR_INTERNAL);
  size_t at = out->size();
  out->resize(at + rec->size);
  // The address is taken after the resize, which may have moved the buffer.
  bool ok = img_encode(*rec, &r, out->data() + at, rec->size);
  // Drops the added bytes before the check returns, so a failure leaves the caller's earlier
  // contents as they were.
  if (!ok) out->resize(at);
  GEN_CHECK(ok, IMG_ERR_INTERNAL);
  return 0;
}

bool img_rout_mode_bytes(int mode, int value, uint8_t *first, uint8_t *second) {
  *first = *second = 0;
  // Mode 1 gives (1, 0) for value 1 and (1, 1) for value 0; an unknown mode returns false with
  // both bytes 0.
  switch (mode) {
    case 0: *first = value == 1 ? 1 : 0; return true;
    case 1: *first = 1; *second = value != 1 ? 1 : 0; return true;
    case 2: return true;
    default: return false;
  }
}

namespace {

constexpr int kLyrRout = 128;

// Travels through the layer walk as udata. It lives on the stack of img_write_rout_edit, which
// also opens and closes fp, so it must not be kept past the walk.
struct rout_state {
  img_arg_struc *img_arg = nullptr;
  FILE *fp = nullptr;
  const char *path = "";
  std::vector<uint8_t> buf;
};

// The catalogue line of a short write by record subtype.
const char *short_write_msg(int subtype) {
  switch (subtype) {
    case IMG_ROUT_DRILL: return IMG_MSG(9765, "Unable to write to edit file.");
    case IMG_ROUT_LINE: return IMG_MSG(9888, "Unable to write to edit file.");
    default: return IMG_MSG(10039, "Unable to write to edit file.");
  }
}

int write_rout(const dml_feat_struc &f, int lyr, rout_state &st) {
  img_rout r{};
  GEN_TRY(img_form_rout(f, lyr, &r));
  // img_pack_rout appends, so without this the earlier records would be written again with each
  // new one. The capacity is kept for the next record.
  st.buf.clear();
  GEN_TRY(img_pack_rout(r, &st.buf));
  if (std::fwrite(st.buf.data(), 1, st.buf.size(), st.fp) != st.buf.size()) {
    gen__log_write_severity("ERROR", "%s", short_write_msg(r.subtype));
    return img_internal("fwrite(rout record) == size", __FILE__, __LINE__);
  }
  return 0;
}

// A tool whose size rounds to no image unit draws nothing.
bool zero_tool(const dml_feat_struc &f) {
  if (f.flags.type != DML_F_TYPE_PAD && f.flags.type != DML_F_TYPE_LINE && f.flags.type != DML_F_TYPE_ARC) return false;
  // A tool with sym_type 2 is not skipped for its size; it goes on to img_form_rout and fails
  // there with IMG_ERR_ROUT_TOOL.
  return f.flags.sym_type != 2 && img_units(f.sym) == 0;
}

int rout_surface(const dml_feat_struc &f, int lyr, rout_state &st);

int rout_feature_cb(dml_feat_struc *f, const mat_trans_struc *, int lyr, void *udata) {
  IMG_CHECK(GEN_PTR_OK(f) && GEN_PTR_OK(udata));
  rout_state &st = *static_cast<rout_state *>(udata);
  if (zero_tool(*f)) return 0;
  if (f->flags.type == DML_F_TYPE_SURFACE) return rout_surface(*f, lyr, st);
  return write_rout(*f, lyr, st);
}

// The edges of a one-island surface as rout lines and arcs of a tool of
// one database unit. They carry the surface's own attributes: the host's
// chain data of that feature, or none when it has no place in the layer.
int rout_surface(const dml_feat_struc &f, int lyr, rout_state &st) {
  mat_cont_struc *cont = nullptr;
  GEN_TRY(dml__fglobal_contourize_one(lyr, &f, &cont));
  // Holds a reference to the pointer, not a copy, because mat__cont_make_inh is given its address
  // and may replace it. Whatever cont points to at the return is what gets freed.
  struct cont_guard {
    mat_cont_struc *&c;
    ~cont_guard() { if (c) mat__cont_free(c); }
  } guard{cont};
  if (!cont) return 0;
  GEN_TRY(mat__cont_make_inh(&cont));
  if (!cont) return 0;
  int islands = 0;
  GEN_TRY(mat__cont_get_nislands(cont, &islands));
  if (islands >= 2) {
    gen__log_write_severity("ERROR", "%s", IMG_MSG(10096, "Surface contains too many polygons"));
    return IMG_ERR_INTERNAL;
  }
  // The order array has to be freed below, so from here on errors are collected in status; a
  // GEN_TRY inside the loops would return past the free.
  int *order = nullptr, count = 0;
  GEN_TRY(mat__cont_get_sorted_poly(cont, &order, &count));
  int status = 0;
  for (int k = 0; k < count && status == 0; k++) {
    const mat_cont_struc *poly = nullptr;
    int edges = 0;
    status = mat__cont_get_poly(cont, order[k], &poly);
    if (status == 0) status = mat__poly_get_nedges(poly, &edges);
    for (int e = 0; e < edges && status == 0; e++) {
      mat_cont_struc edge{};
      status = mat__poly_get_edge(poly, e, &edge);
      if (status) break;
      dml_feat_struc ef{};
      // The edge goes straight to write_rout, so zero_tool is not asked about this tiny size. The
      // zeroed flags give sym_type 0, which img_form_rout requires.
      ef.sym = 1;
      ef.ind = f.ind;
      ef.xs = edge.xs, ef.ys = edge.ys, ef.xe = edge.xe, ef.ye = edge.ye;
      if (edge.flags.type == MAT_REC_SEG) {
        ef.flags.type = DML_F_TYPE_LINE;
      } else if (edge.flags.type == MAT_REC_CURVE) {
        ef.flags.type = DML_F_TYPE_ARC;
        ef.xc = edge.xc, ef.yc = edge.yc;
        ef.flags.cw = edge.flags.dir;
      } else {
        status = img_internal("edge.type == MAT_REC_SEG || edge.type == MAT_REC_CURVE", __FILE__, __LINE__);
        break;
      }
      status = write_rout(ef, lyr, st);
    }
  }
  if (order) gen__mem_free(order, 1, __FILE__, __LINE__);
  return status;
}

} // namespace

// The layer type, index, mode and placement are all checked before the file is opened, so a bad
// argument leaves an existing edit file untouched.
int img_write_rout_edit(int lyr, const std::string &lyr_path, int rout_mode, int value, int index,
                        img_arg_struc &a) {
  int type = 0, lyr_type = 0;
  dml_prop_struc p[] = {{"type", &type}, {"lyr_type", &lyr_type}};
  GEN_TRY(dml__data_getv(lyr, p, 2));
  IMG_CHECK(type == DML_ENT_TYPE_LYR);
  IMG_CHECK(lyr_type == kLyrRout);
  IMG_CHECK(index >= 0 && index < a.out.num_lyrs);
  dml_ftravel_struc prm{};
  if (!img_rout_mode_bytes(rout_mode, value, &prm.break_sr, &prm.break_feat))
    return img_internal("rout_mode == 0 || rout_mode == 1 || rout_mode == 2", __FILE__, __LINE__);
  const tav_out_lyr_struc &l = a.out.lyrs[index];
  tav_out_place_struc place{};
  mat_trans_struc t{};
  GEN_TRY(tav_writer_lyr_trans(&a.out, index, &place, &t));
  img_trav_scale(a, l, place, &prm);
  prm.aper_mode = 1;
  prm.drill_lyr = 1;
  prm.opt1 = 1;
  prm.comp_mode = l.comp_mode;
  // The compensation table is copied only when the mode is on; otherwise prm.comp keeps its zeros.
  if (l.comp_mode)
    for (int i = 0; i < TAV_OUT_NUM_COMP; i++) prm.comp[i] = l.comp[i];
  rout_state st;
  st.img_arg = &a;
  std::string edit_path = lyr_path + "/edit";
  st.path = edit_path.c_str();
  st.fp = std::fopen(edit_path.c_str(), "wb");
  if (!st.fp) {
    gen__log_write_severity("ERROR", IMG_MSG(9525, "unable to open file - %s"), edit_path.c_str());
    return IMG_ERR_OPEN;
  }
  prm.callback = rout_feature_cb;
  prm.udata = &st;
  int status = dml__ftravel(lyr, &prm, &t);
  // Buffered bytes may reach the disk only here, so a failed close counts as an error. The file is
  // closed whatever the walk returned, and an earlier error keeps its own status.
  if (std::fclose(st.fp) != 0 && status == 0) status = img_internal("fclose(edit) == 0", __FILE__, __LINE__);
  return status;
}
