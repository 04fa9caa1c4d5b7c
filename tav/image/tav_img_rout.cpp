// Forming and packing the rout records (rdrill, rline, rarc) of an "Image"
// rout layer from placed features and the host's rout-chain data. The
// layer walk, surfaces' edges and the "edit" file are the layer writer's.
#include "image/tav_img_rout.h"

#include <cmath>

#include "dml/dml_feat.h"
#include "gen/gen.h"
#include "mat/mat.h"

namespace {

// A start or end point within the 64 inches of rout records.
#define ROUT_POINT(v) GEN_CHECK((v) < IMG_ROUT_LIMIT, IMG_ERR_RANGE)

img_rout empty_header(int subtype) {
  img_rout r{};
  r.type = IMG_EDIT_ROUT;
  r.subtype = static_cast<uint8_t>(subtype);
  r.chain = IMG_NO_CHAIN;
  r.comp = 3;
  r.width = r.f12 = r.feed = r.speed = r.f24 = -1.0f;
  return r;
}

int form_drill(const dml_feat_struc &f, img_rout *out) {
  int64_t xs = f.x, ys = f.y;
  ROUT_POINT(xs);
  ROUT_POINT(ys);
  *out = img_rout_drill_header();
  out->v[0] = img_rout_inch(f.x);
  out->v[1] = img_rout_inch(f.y);
  out->v[2] = img_rout_inch(f.sym);
  return 0;
}

// The chain header of a line or arc of layer lyr.
int chain_header(const dml_feat_struc &f, int lyr, int subtype, img_rout *out) {
  if (f.ind < 0) {
    *out = img_rout_chain_header(subtype, nullptr, 0, f.sym, f.flags.cw);
    return 0;
  }
  dml_rout_chain_struc chain{};
  int serial = 0;
  GEN_TRY(dml__rout_get_serial(lyr, f.ind, &chain, &serial));
  if (chain.chain != 0) GEN_CHECK(serial >= 0, IMG_ERR_INTERNAL);
  *out = img_rout_chain_header(subtype, &chain, serial, f.sym, f.flags.cw);
  return 0;
}

int form_line(const dml_feat_struc &f, int lyr, img_rout *out) {
  int64_t xs = f.xs, ys = f.ys, xe = f.xe, ye = f.ye;
  ROUT_POINT(xs);
  ROUT_POINT(ys);
  ROUT_POINT(xe);
  ROUT_POINT(ye);
  GEN_TRY(chain_header(f, lyr, IMG_ROUT_LINE, out));
  out->v[0] = img_rout_inch(f.xs);
  out->v[1] = img_rout_inch(f.ys);
  out->v[2] = img_rout_inch(f.xe);
  out->v[3] = img_rout_inch(f.ye);
  return 0;
}

int form_arc(const dml_feat_struc &f, int lyr, img_rout *out) {
  mat_shape_struc shape{};
  GEN_TRY(dml__f_2mat(&f, 0, &shape));
  GEN_CHECK(shape.type == MAT_SHAPE_ARC, IMG_ERR_INTERNAL);
  mat_point_struc centre{};
  double radius = 0, start = 0, end = 0;
  GEN_TRY(mat__trans_arc_representation(&shape, &centre, &radius, &start, &end));
  int64_t xs = f.xs, ys = f.ys, xe = f.xe, ye = f.ye;
  ROUT_POINT(xs);
  ROUT_POINT(ys);
  ROUT_POINT(xe);
  ROUT_POINT(ye);
  GEN_TRY(chain_header(f, lyr, IMG_ROUT_ARC, out));
  const int pts[6] = {f.xs, f.ys, f.xe, f.ye, f.xc, f.yc};
  for (int i = 0; i < 6; i++) out->v[i] = img_rout_inch(pts[i]);
  // the radius, a whole number of database units
  out->v[6] = img_rout_inch(std::llround(radius));
  return 0;
}

} // namespace

float img_rout_inch(int64_t db) { return static_cast<float>(static_cast<double>(db) / 1000.0 / 10160.0); }

img_rout img_rout_drill_header() {
  img_rout r = empty_header(IMG_ROUT_DRILL);
  r.width = 0.0f;
  return r;
}

uint8_t img_rout_comp_code(int host_comp) {
  switch (host_comp) {
    case 1: return 2;
    case 2: return 1;
    default: return 0;
  }
}

img_rout img_rout_chain_header(int subtype, const dml_rout_chain_struc *chain, int serial, int width, bool cw) {
  img_rout r = empty_header(subtype);
  r.ccw = subtype == IMG_ROUT_ARC && cw ? 1 : 0;
  if (!chain || chain->chain == 0) {
    r.order = static_cast<uint16_t>(serial);
    return r;
  }
  r.chain = static_cast<uint16_t>(chain->chain);
  r.order = static_cast<uint16_t>(serial + 1);
  r.comp = img_rout_comp_code(chain->comp);
  r.width = r.f12 = img_rout_inch(width);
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
      GEN_CHECK(!"a rout feature is a pad, line or arc", IMG_ERR_ROUT_TOOL);
  }
  return 0;
}

int img_pack_rout(const img_rout &r, std::vector<uint8_t> *out) {
  const img_record *rec = img_rout_record(r.subtype);
  GEN_CHECK(rec != nullptr && GEN_PTR_OK(out), IMG_ERR_INTERNAL);
  size_t at = out->size();
  out->resize(at + rec->size);
  bool ok = img_encode(*rec, &r, out->data() + at, rec->size);
  if (!ok) out->resize(at);
  GEN_CHECK(ok, IMG_ERR_INTERNAL);
  return 0;
}

bool img_rout_mode_bytes(int mode, int value, uint8_t *first, uint8_t *second) {
  *first = *second = 0;
  switch (mode) {
    case 0: *first = value == 1 ? 1 : 0; return true;
    case 1: *first = 1; *second = value != 1 ? 1 : 0; return true;
    case 2: return true;
    default: return false;
  }
}

void img_rout_transform(const dml_f_trans_struc &placement, int x_shift, int y_shift, mat_trans_struc *t) {
  *t = mat_trans_struc{};
  t->datum_x = placement.x;
  t->datum_y = placement.y;
  t->target_x = placement.x + x_shift;
  t->target_y = placement.y + y_shift;
  t->mirror = (placement.flags & 2) ? 1 : 0;
  if (placement.flags & 1) {
    long q = std::lround(placement.angle / 90.0) % 4;   // the sign of the angle
    t->rot = static_cast<int>((q + 4) % 4);             // as clockwise quarter turns 0 .. 3
  }
}
