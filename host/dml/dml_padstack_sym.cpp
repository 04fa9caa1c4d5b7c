// Pads of padstacks as features: the identity that tells two pads apart, a pad's
// position and drill, and the rotation, mirror and flip symmetry of a stack.
// Construction and walks are in dml_padstack.cpp.
#include <algorithm>
#include <cstdio>
#include <string>
#include <map>
#include <vector>
#include <set>

#include "dml/dml_eda_model.h"
#include "dml/dml_fsym.h"
#include "gen/gen.h"

namespace dml_eda_model {
namespace {

struct pad_facts {
  bool ok = false;
  int type = 0, sym_type = 0, sym = 0, orient = 0, mirror = 0;
  double rotation = 0;
  int x = 0, y = 0;
  mat_limits_struc box{};
};

// While a stack is being built its pads are asked about several times (place,
// key, drill, symmetry): their facts are read once and kept here until the
// next stack starts.
struct pad_memo_entry {
  int lyr, f;
  pad_facts p;
};
std::vector<pad_memo_entry> memo;
bool memo_on = false;

pad_facts read_pad_once(eda_data *e, const dml_eda_fid_struc &fid);

pad_facts read_pad(eda_data *e, const dml_eda_fid_struc &fid) {
  if (!memo_on) return read_pad_once(e, fid);
  for (const pad_memo_entry &m : memo)
    if (m.lyr == fid.lyr && m.f == fid.f) return m.p;
  memo.push_back({fid.lyr, fid.f, read_pad_once(e, fid)});
  return memo.back().p;
}

pad_facts read_pad_once(eda_data *e, const dml_eda_fid_struc &fid) {
  pad_facts p;
  if (fid.lyr < 0 || fid.lyr >= static_cast<int>(e->lyrs.size())) return p;
  int lyrid = e->lyrs[static_cast<size_t>(fid.lyr)].lyrid;
  dml_feat_struc f{};   // a feature that is not there, or deleted, is not read
  if (dml__f_get_fn(lyrid, fid.f, &f, __FILE__, __LINE__) != 0) return p;
  p.type = static_cast<int>(f.flags.type);
  p.sym_type = static_cast<int>(f.flags.sym_type);
  p.sym = f.sym;
  p.orient = static_cast<int>(f.flags.orient);
  p.mirror = static_cast<int>(f.flags.mirror);
  p.rotation = f.rotation;
  mat_point_struc a{};
  p.ok = dml__f_anchor_point(&f, &a) == 0 && dml__f_limits(&f, &p.box) == 0;
  p.x = a.x;
  p.y = a.y;
  dml__f_free(&f, 1);
  return p;
}

// Rotation period of a pad symbol in quarter turns (1: every quarter turn
// looks the same, 2: a half turn, 4: none) and whether a mirror leaves it
// as it is.
void symbol_symmetry(const pad_facts &p, int *period, bool *mirror_ok) {
  *period = 4;
  *mirror_ok = false;
  if (p.type != DML_F_TYPE_PAD) return;
  int type = -1, w = 0, h = 0;
  if (p.sym_type == DML_F_SYM_ROUND) type = DML_FSYMLIB_TYPE_ROUND;
  else if (p.sym_type == DML_F_SYM_SQUARE) type = DML_FSYMLIB_TYPE_SQUARE;
  else {
    int found = 0;
    dml_fsymlib_struc d{};
    if (dml__fsymlib_sym2struc(p.sym, &found, &d) == 0 && found) {
      type = d.type;
      w = d.p[0];
      h = d.p[1];
    }
  }
  switch (type) {
  case DML_FSYMLIB_TYPE_ROUND: case DML_FSYMLIB_TYPE_SQUARE: case DML_FSYMLIB_TYPE_DONUT_R:
  case DML_FSYMLIB_TYPE_DONUT_S: case DML_FSYMLIB_TYPE_HOLE: case DML_FSYMLIB_TYPE_NULL:
    *period = 1;
    *mirror_ok = true;
    break;
  case DML_FSYMLIB_TYPE_RECT: case DML_FSYMLIB_TYPE_OVAL: case DML_FSYMLIB_TYPE_DIAMOND:
  case DML_FSYMLIB_TYPE_OCTAGON: case DML_FSYMLIB_TYPE_ELLIPSE: case DML_FSYMLIB_TYPE_HEX_L:
  case DML_FSYMLIB_TYPE_HEX_S:
    *period = (w == h && type != DML_FSYMLIB_TYPE_HEX_L && type != DML_FSYMLIB_TYPE_HEX_S) ? 1 : 2;
    *mirror_ok = true;
    break;
  case DML_FSYMLIB_TYPE_BFR: case DML_FSYMLIB_TYPE_BFS:
    *period = 2;
    break;
  default: break;   // rounded and chamfered corners, thermals, user symbols: no symmetry assumed
  }
  // A free angle keeps only a full symmetry.
  if (p.orient == DML_F_ORIENT_FREE && *period != 1) {
    *period = 4;
    *mirror_ok = false;
  }
}

// Row of a layer in the matrix, 0 when it has none.
int row_of(int lyrid) {
  lst_elem el{};
  int found = 0;
  if (dml__lst_lyrid2struc(lyrid, &el, &found) != 0 || !found) return 0;
  return el.row;
}
} // namespace

void pad_memo_start() {
  memo.clear();
  memo_on = true;
}

void pad_memo_stop() {
  memo.clear();
  memo_on = false;
}

pad_identity pad_identity_of(eda_data *e, const dml_eda_fid_struc &fid, int lyr, int by_symbol, pad_angles &angles) {
  pad_identity k{};
  k[0] = lyr;
  k[1] = fid.type;
  if (!by_symbol) return k;
  pad_facts p = read_pad(e, fid);
  if (!p.ok) {
    k[2] = 1;
    return k;
  }
  k[2] = 2;
  int period = 4;
  bool mir = false;
  symbol_symmetry(p, &period, &mir);
  k[3] = p.type;
  k[4] = p.sym_type;
  k[5] = p.sym;
  if (p.orient == DML_F_ORIENT_FREE) {
    char t[400];   // room for any double written with six decimals
    std::snprintf(t, sizeof t, "%.6f", p.rotation);
    k[6] = 1;
    k[7] = angles.emplace(t, static_cast<int>(angles.size())).first->second;
  } else {
    k[7] = p.orient % period;
  }
  if (!mir) {
    k[8] = 1;
    k[9] = p.mirror;
  }
  return k;
}

int fid_position(eda_data *e, const dml_eda_fid_struc &fid, int *x, int *y) {
  pad_facts p = read_pad(e, fid);
  if (!p.ok) return DML_ERR_NOT_FOUND;
  *x = p.x;
  *y = p.y;
  return 0;
}

// Diameter of a drill feature (a round, the width of any other symbol) and
// the hole's box.
int fid_drill(eda_data *e, const dml_eda_fid_struc &fid, int *diameter, dml_padstack_limits_struc *box) {
  *diameter = 0;
  pad_facts p = read_pad(e, fid);
  if (!p.ok) return DML_ERR_NOT_FOUND;
  *diameter = p.sym_type == DML_F_SYM_LIB ? p.box.xmax - p.box.xmin : p.sym;
  if (box) *box = {p.box.xmin, p.box.ymin, p.box.xmax, p.box.ymax};
  return 0;
}

// Rotation: the longest period of its pads, 4 when a pad sits off the stack's
// centre. Mirror: every pad mirror-symmetric and on the stack's vertical axis.
// Flip: a through (or no) hole, mirror symmetry, and for every pad the same
// pad on the layer at the mirrored place of the board stack.
void judge_symmetry(eda_data *e, dml_padstack_struc &ps, const std::vector<dml_padstack_pad_struc> &pads) {
  int period = 1;
  bool mirror_ok = true;
  // (matrix row, pad identity and place) of the copper and mask pads
  std::vector<std::pair<int, std::array<int, 12>>> placed;
  pad_angles angles;
  int min_row = 0, max_row = 0;
  for (const auto &pd : pads) {
    int lyrid = pd.lyrid;
    int type = 0;
    lyr_type(lyrid, &type);
    if (type & (DML_LYR_DRILL | DML_LYR_ROUT)) continue;
    dml_eda_fid_struc fid{pd.lyr, pd.f, DML_EDA_FID_COPPER};
    pad_facts p = read_pad(e, fid);
    if (!p.ok) {
      period = 4;
      mirror_ok = false;
      continue;
    }
    int per = 4;
    bool mir = false;
    symbol_symmetry(p, &per, &mir);
    if (pd.x != 0 || pd.y != 0) per = 4;
    if (pd.x != 0) mir = false;
    period = std::max(period, per);
    mirror_ok = mirror_ok && mir;
    int row = row_of(lyrid);
    pad_identity id = pad_identity_of(e, fid, 0, 1, angles);
    std::array<int, 12> at{};
    std::copy(id.begin(), id.end(), at.begin());
    at[10] = pd.x;
    at[11] = pd.y;
    placed.emplace_back(row, at);
  }
  ps.rot_sym = period;
  ps.mirror_sym = mirror_ok ? 1 : 0;
  ps.flip_sym = 0;
  if (!mirror_ok || placed.empty()) return;
  if (ps.drill_lyrid != -1) {
    int drill_type = 0;
    if (dml__lst_lyr_drill_type(ps.drill_lyrid, &drill_type) != 0 || drill_type != 0) return;
  }
  // The mirrored place of a row: within the board layers that carry pads
  // (copper, masks, pastes, silk screens) of the job's matrix.
  int step = e->pub.stpid;
  int lst = -1;
  dml_prop_struc prop{"job_lstid", &lst};
  if (dml__data_getv(step, &prop, 1) != 0 || lst < 1) return;
  int cursor = 0, found = 0;
  lst_elem el{};
  const int pad_types = DML_LYR_COPPER | DML_LYR_SOLDER_MASK | DML_LYR_SOLDER_PASTE | DML_LYR_SILK_SCREEN |
                        DML_LYR_CONDUCTIVE_PASTE;
  for (;;) {
    if (dml__lst_lyr_next(lst, nullptr, pad_types, DML_CTX_BOARD, -1, &cursor, &el, &found) != 0 || !found) break;
    if (!min_row || el.row < min_row) min_row = el.row;
    if (el.row > max_row) max_row = el.row;
  }
  if (!min_row) return;
  std::multiset<std::pair<int, std::array<int, 12>>> have(placed.begin(), placed.end());
  for (const auto &p : placed) {
    if (p.first < min_row || p.first > max_row) return;
    auto it = have.find({min_row + max_row - p.first, p.second});
    if (it == have.end()) return;
  }
  ps.flip_sym = 1;
}

} // namespace dml_eda_model
