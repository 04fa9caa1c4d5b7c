// Feature traversal: every feature of a layer or symbol placed through a
// transform, with step-and-repeat broken into the placed child steps,
// library-symbol pads and texts broken into their features, compensation,
// scaling and fills as the parameter block asks. Histograms are in dml_fhist.cpp.
#include <cmath>
#include <cstring>
#include <vector>

#include "dml/dml_feat_int.h"
#include "gen/gen.h"

using namespace dmlf;

namespace {
// State shared by one whole traversal, through nested symbols and child steps. The depth counts
// nested library symbols, and stop is raised once by the callback and then ends all loops on the
// way out.
struct walker {
  const dml_ftravel_struc *prm;
  int report_lyr;       // layer reported for symbol features (prm->lyrid), 0: the holding layer
  int depth = 0;
  bool stop = false;
};

bool identity(const mat_trans_struc *t) {
  // A scale of 0 counts as unset and means 1, and a missing transform counts as no change.
  return !t || (t->datum_x == t->target_x && t->datum_y == t->target_y && t->rot == 0 && !t->mirror &&
                (t->xscale == 0 || t->xscale == 1) && (t->yscale == 0 || t->yscale == 1));
}

// Declared ahead because filling and delivering call each other: the traces of a fill go through
// deliver like other features.
int deliver(walker &w, dml_feat_struc *f, int lyr);

// Fills f's outline with round-brush traces of width brush and delivers them.
int deliver_fill(walker &w, dml_feat_struc *f, int lyr, int brush) {
  mat_cont_struc *c = nullptr;
  if (int s = dml__fglobal_contourize_one(lyr, f, &c)) return s;
  mat_fill_params_struc prm{};
  prm.kind = 1;
  prm.overlap = 30;
  prm.border_overlap = 30;
  prm.arc_step = 30;
  // The smallest and largest brush are the same, so the fill uses this one width.
  prm.min_brush = brush;
  prm.brush_step = 1;
  prm.tolerance = 254;
  prm.max_brush = brush;
  prm.max_border = brush;
  prm.border_tol = 254;
  prm.no_outline = w.prm->trav_flag ? 1 : 0;
  prm.polarity = -1;
  mat_fill_struc fill{};
  mat__fill_construct(&fill, 0);
  int st = mat__fill_contour(c, &fill, &prm);
  mat__cont_free(c);
  for (int i = 0; !st && i < fill.num_traces && !w.stop; i++) {
    dml_feat_struc g{};
    g.flags.polarity = f->flags.polarity;
    dml__f_from_trace(&fill.traces[i], 0, &g);
    g.flags.dcode = f->flags.dcode;
    // The traces carry the index of the feature they fill, so the callback can tell where they
    // came from.
    g.ind = f->ind;
    g.text_ind = f->text_ind;
    st = deliver(w, &g, lyr);
  }
  mat__fill_destruct(&fill);
  return st;
}

int walk_layer(walker &w, int lyr, const mat_trans_struc *t, bool top, int polarity_xor);

int deliver(walker &w, dml_feat_struc *f, int lyr) {
  const dml_ftravel_struc *p = w.prm;
  unsigned type = f->flags.type;
  // Fills and text breaking replace the feature by pieces, each of which comes back through this
  // function. What needs no more splitting falls through to the callback.
  if (type == DML_F_TYPE_SURFACE && p->surface_fill == 1 && p->fill_value > 0)
    return deliver_fill(w, f, lyr, p->fill_value);
  if (p->aper_mode && !p->drill_lyr && type == DML_F_TYPE_PAD) {
    // Only pads above the limit are painted: with a limit of 5000 a pad of 6000 is filled and one
    // of 5000 is delivered whole. A limit or brush of 0 turns this off.
    if (f->flags.sym_type == DML_F_SYM_ROUND && p->round_limit > 0 && f->sym > p->round_limit && p->round_fill_value > 0)
      return deliver_fill(w, f, lyr, p->round_fill_value);
    if (f->flags.sym_type == DML_F_SYM_SQUARE && p->square_limit > 0 && f->sym > p->square_limit &&
        p->square_fill_value > 0)
      return deliver_fill(w, f, lyr, p->square_fill_value);
  }
  if (type == DML_F_TYPE_TEXT && p->break_text) {
    dml_feat_struc *pieces = nullptr;
    int n = 0;
    if (int s = dml__f_break(f, 0, &pieces, &n)) return s;
    int st = 0;
    for (int i = 0; i < n && !st && !w.stop; i++) st = deliver(w, &pieces[i], lyr);
    // The pieces are released here whether all were delivered, one failed or the callback stopped
    // the walk.
    dml__f_free(pieces, n);
    gen__mem_free(pieces, 1, __FILE__, __LINE__);
    return st;
  }
  int out_lyr = lyr;
  if (w.report_lyr > 0 && is_sym_layer(lyr)) out_lyr = w.report_lyr;
  // A nonzero result both stops the traversal and travels up as its status, so the caller of
  // dml__ftravel receives it.
  int st = p->callback(f, nullptr, out_lyr, p->udata);
  if (st) w.stop = true;
  return st;
}

// Sizes grow by the compensation of the feature's kind.
void compensate(const dml_ftravel_struc *p, dml_feat_struc *f) {
  if (!p->comp_mode) return;
  unsigned type = f->flags.type;
  // The type indexes the compensation table, and the test keeps a larger type from reading past
  // entry 4.
  int k = type <= 4 ? p->comp[type] : 0;
  if (!k) return;
  if (type == DML_F_TYPE_SURFACE) {
    // Half goes to each side, so the total width grows by k: 100 adds 50 all round. This may
    // replace the contour, so f must own it.
    if (f->cont) mat__cont_enlarge_2(&f->cont, k / 2, k / 2);
    return;
  }
  // For a library symbol the sym field is a symbol's number and not a size, so adding to it would
  // select another symbol.
  if (type == DML_F_TYPE_TEXT || f->flags.sym_type == DML_F_SYM_LIB) return;
  f->sym += k;
  if (f->sym < 0) f->sym = 0;
}

// Scaling of the parameter block about its anchor: positions always, sizes in mode 3.
void scale(const dml_ftravel_struc *p, dml_feat_struc *f) {
  double sx = p->xscale == 0 ? 1 : p->xscale, sy = p->yscale == 0 ? 1 : p->yscale;
  if (sx == 1 && sy == 1) return;
  mat_trans_struc t{};
  // Equal datum and target keep the anchor in place while everything else moves relative to it.
  t.datum_x = t.target_x = p->xanchor;
  t.datum_y = t.target_y = p->yanchor;
  t.xscale = sx;
  t.yscale = sy;
  // The transform scales sizes along with positions, so the sizes are saved first and put back
  // unless mode 3 asks for scaled ones.
  int sym = f->sym;
  int xs = 0, ys = 0;
  double wf = 0;
  if (f->text) { xs = f->text->xsize; ys = f->text->ysize; wf = f->text->width_factor; }
  dml__f_trans(f, &t);
  if (p->scale_mode != 3) {
    f->sym = sym;
    if (f->text) { f->text->xsize = xs; f->text->ysize = ys; f->text->width_factor = wf; }
  }
}

int walk_layer(walker &w, int lyr, const mat_trans_struc *t, bool top, int polarity_xor) {
  ensure_drawn(lyr);
  lstore *s = store(lyr, true);
  if (!s) return store_fail(lyr);
  if (w.depth > 32) return DML_ERR_ARG;   // a symbol that holds itself
  const dml_ftravel_struc *p = w.prm;
  bool ident = identity(t);
  bool scaled = (p->xscale != 0 && p->xscale != 1) || (p->yscale != 0 && p->yscale != 1);
  // Mode 2 walks only the listed records. Indices outside the store are ignored and repeated ones
  // count once, so features come in store order and not in list order.
  std::vector<char> wanted;
  if (top && p->mode == 2) {
    wanted.assign(s->recs.size(), 0);
    for (int i = 0; i < p->num_inds; i++)
      if (p->inds && p->inds[i] >= 0 && static_cast<size_t>(p->inds[i]) < wanted.size()) wanted[p->inds[i]] = 1;
  }
  // The store stays the layer's while it is walked, looked up once; a
  // callback that adds features may move its records, so each is read by
  // index, and the features added are not walked.
  size_t n = s->recs.size();
  for (size_t i = 0; i < n && !w.stop; i++) {
    const frec &r = s->recs[i];
    if (rec_deleted(r)) continue;
    if (top && p->mode == 2 && !wanted[i]) continue;
    if (top && p->mode == 4 && !(r.flags & F_SELECTED)) continue;
    bool owns = rec_has_ext(r) && rec_type(r) != DML_F_TYPE_PAD;
    // A borrowed contour or text still belongs to the store. Transforming or compensating it in
    // place would alter the layer, so such a feature is copied first and freed at the end of its
    // turn.
    bool copy = owns && (!ident || p->comp_mode || (top && scaled));
    dml_feat_struc f;
    rec_to_feat(*s, r, static_cast<int>(i), &f, !copy);
    // Inside a pad with the polarity flag set, features are inverted. The flipped flag is what
    // gets passed further down, so two such levels cancel out.
    if (polarity_xor) f.flags.polarity = !f.flags.polarity;
    int st = 0;
    if (p->break_feat && f.flags.type == DML_F_TYPE_PAD && f.flags.sym_type == DML_F_SYM_LIB) {
      // the symbol's features, placed by the pad and then by t
      mat_trans_struc pt, ct;
      pad_trans(&f, &pt);
      if (t) mat__trans_add(&pt, t, &ct);
      else ct = pt;
      w.depth++;
      st = walk_layer(w, f.sym, &ct, false, f.flags.polarity);
      w.depth--;
    } else {
      // Compensation comes first, in the feature's own units, and a mode 3 scale then multiplies
      // the result: size 100 with 20 added and scale 2 gives 240, not 220.
      compensate(p, &f);
      if (!ident) st = dml__f_trans(&f, t);
      if (!st) scale(p, &f);
      if (!st) st = deliver(w, &f, lyr);
    }
    if (copy) dml__f_free(&f, 1);
    if (st) return st;
  }
  return 0;
}

struct sr_data {
  walker *w;
  const char *name;
  const mat_trans_struc *outer;
  int status;
};

int sr_visit(int stpid, const mat_trans_struc *trans, void *data, int *stop_travel) {
  auto *d = static_cast<sr_data *>(data);
  int exists = 0, lyr = 0;
  dml__data_exists(DML_ENT_TYPE_LYR, d->name, stpid, 0, &exists, &lyr);
  // A child step without a layer of this name is skipped and the travel goes on.
  if (!exists) return 0;
  mat_trans_struc ct = *trans;
  // The child's own placement applies first and the caller's transform after it.
  if (d->outer) mat__trans_add(trans, d->outer, &ct);
  int st = walk_layer(*d->w, lyr, &ct, false, 0);
  if (st || d->w->stop) {
    // The result is kept in the shared data because this visitor itself returns 0, and
    // dml__ftravel reads it after the travel.
    d->status = st;
    *stop_travel = 1;
  }
  return 0;
}
} // namespace

extern "C" int dml__ftravel(int ent, const dml_ftravel_struc *prm, const mat_trans_struc *t) {
  if (!GEN_PTR_OK(prm) || !prm->callback) return DML_ERR_ARG;
  int lyr = -1;
  if (dml_id_ok(ent, DML_ENT_TYPE_SYM)) {
    if (int s = dml__fsym_stpid2lyrid(ent, &lyr)) return s;
  } else if (dml_id_ok(ent, DML_ENT_TYPE_LYR)) {
    lyr = ent;
  } else {
    return DML_ERR_ID;
  }
  walker w{prm, prm->lyrid > 0 ? prm->lyrid : 0};
  if (int s = walk_layer(w, lyr, t, true, 0)) return s;
  if (w.stop || !prm->break_sr) return 0;
  int step = dml_table[lyr].parent;
  // The layer of a symbol does not have a step as its parent, so there are no repeats to follow.
  if (!dml_id_ok(step, DML_ENT_TYPE_STP)) return 0;
  sr_data d{&w, dml_table[lyr].name, t, 0};
  if (int s = dml__stp_travel(step, 1, 0, sr_visit, &d)) return s;
  return d.status;
}
