// Layer registration by translation: the offset that puts most pads of a
// layer (drill holes) onto centres of the round and square pads of a
// reference layer is found by voting over pad pairs of a sample and checked
// against every pad. Registered layers are moved by their offset. No turns,
// mirrors or scales are looked for.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "dml/dml_feat.h"
#include "dml/dml_int.h"

namespace {

const int kTolerance = 1016;   // 0.1 mil: a hole on a pad centre
const int kSample = 32;        // pads of the layer that vote
const int kCandidates = 8;     // offsets checked against every pad
const size_t kMaxVotes = 4000000;

struct pt {
  int x, y;
};

// Pad centres of a layer; with round_square only round and square pads.
int pad_centres(int lyr, bool round_square, std::vector<pt> *out) {
  out->clear();
  if (int s = dml__f_read(lyr, 0)) return s;
  int cursor = 0;
  dml_feat_struc f{};
  while (dml__f_find_next_fn(lyr, 0, &cursor, 0, &f, __FILE__, __LINE__) == 1) {
    if (f.flags.type == DML_F_TYPE_PAD && (!round_square || f.flags.sym_type != DML_F_SYM_LIB))
      out->push_back({f.x, f.y});
    dml__f_free(&f, 1);
  }
  return 0;
}

// Centres of the reference in cells of the tolerance, for near look-ups.
class centre_grid {
 public:
  explicit centre_grid(const std::vector<pt> &pts) {
    cells_.reserve(pts.size() * 2);
    for (const pt &p : pts) cells_[key(cell(p.x), cell(p.y))].push_back(p);
  }
  // Whether a centre lies within the tolerance of (x, y).
  bool near(int64_t x, int64_t y) const {
    int64_t cx = cell(x), cy = cell(y);
    for (int64_t i = cx - 1; i <= cx + 1; i++)
      for (int64_t j = cy - 1; j <= cy + 1; j++) {
        auto it = cells_.find(key(i, j));
        if (it == cells_.end()) continue;
        for (const pt &p : it->second) {
          double dx = static_cast<double>(p.x - x), dy = static_cast<double>(p.y - y);
          if (dx * dx + dy * dy <= static_cast<double>(kTolerance) * kTolerance) return true;
        }
      }
    return false;
  }

 private:
  static int64_t cell(int64_t v) { return v >= 0 ? v / kTolerance : -((-v + kTolerance - 1) / kTolerance); }
  static uint64_t key(int64_t i, int64_t j) {
    return static_cast<uint64_t>(i) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(j);
  }
  std::unordered_map<uint64_t, std::vector<pt>> cells_;
};

// Pads of the layer that the offset puts onto a reference centre.
int hits(const centre_grid &grid, const std::vector<pt> &pads, int64_t dx, int64_t dy) {
  int n = 0;
  for (const pt &p : pads)
    if (grid.near(p.x + dx, p.y + dy)) n++;
  return n;
}

// The best offset of pads against the reference; *count its hits.
void best_offset(const centre_grid &grid, const std::vector<pt> &ref, const std::vector<pt> &pads, int64_t *dx,
                 int64_t *dy, int *count) {
  *dx = *dy = 0;
  *count = hits(grid, pads, 0, 0);
  if (pads.empty() || ref.empty()) return;
  // Every pair of a sample pad and a reference centre votes for its offset,
  // in cells of twice the tolerance; the cells with most votes are checked.
  struct vote {
    uint64_t cell;
    uint32_t pad, centre;   // the pair that voted
  };
  struct candidate {
    int64_t dx, dy;
    size_t n;
  };
  // At most about four million votes: fewer sample pads against a large
  // reference.
  size_t samples = std::min<size_t>(kSample, std::max<size_t>(4, kMaxVotes / ref.size()));
  size_t step = std::max<size_t>(1, pads.size() / samples);
  std::vector<vote> votes;
  votes.reserve((pads.size() / step + 1) * ref.size());
  const int64_t bin = 2 * kTolerance;
  auto cell_of = [bin](int64_t v) { return v >= 0 ? v / bin : -((-v + bin - 1) / bin); };
  for (size_t i = 0; i < pads.size(); i += step)
    for (size_t k = 0; k < ref.size(); k++) {
      int64_t ox = static_cast<int64_t>(ref[k].x) - pads[i].x, oy = static_cast<int64_t>(ref[k].y) - pads[i].y;
      uint64_t cell = static_cast<uint64_t>(cell_of(ox)) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(cell_of(oy));
      votes.push_back({cell, static_cast<uint32_t>(i), static_cast<uint32_t>(k)});
    }
  std::sort(votes.begin(), votes.end(), [](const vote &a, const vote &b) { return a.cell < b.cell; });
  std::vector<candidate> top;
  for (size_t i = 0; i < votes.size();) {
    size_t j = i;
    while (j < votes.size() && votes[j].cell == votes[i].cell) j++;
    if (j - i >= 2)
      top.push_back({static_cast<int64_t>(ref[votes[i].centre].x) - pads[votes[i].pad].x,
                     static_cast<int64_t>(ref[votes[i].centre].y) - pads[votes[i].pad].y, j - i});
    i = j;
  }
  std::partial_sort(top.begin(), top.begin() + std::min<size_t>(kCandidates, top.size()), top.end(),
                    [](const candidate &a, const candidate &b) { return a.n > b.n; });
  top.resize(std::min<size_t>(kCandidates, top.size()));
  for (const candidate &v : top) {
    int n = hits(grid, pads, v.dx, v.dy);
    if (n > *count) {
      *count = n;
      *dx = v.dx;
      *dy = v.dy;
    }
  }
}

} // namespace

extern "C" int dml__f_lyrs_reg(int ref, dml_lyr_reg_struc *recs, int count, int a, int b) {
  (void)a;
  (void)b;
  if (!dml_id_ok(ref, DML_ENT_TYPE_LYR) || count < 0 || (count > 0 && !recs)) return DML_ERR_ARG;
  std::vector<pt> ref_pads;
  if (int s = pad_centres(ref, true, &ref_pads)) return s;
  centre_grid grid(ref_pads);
  for (int k = 0; k < count; k++) {
    dml_lyr_reg_struc &r = recs[k];
    r.registered = 0;
    r.trans = mat_trans_struc{};
    r.trans.xscale = r.trans.yscale = 1.0;
    if (!dml_id_ok(r.lyr, DML_ENT_TYPE_LYR)) return DML_ERR_ARG;
    std::vector<pt> pads;
    if (int s = pad_centres(r.lyr, false, &pads)) return s;
    int64_t dx = 0, dy = 0;
    int n = 0;
    best_offset(grid, ref_pads, pads, &dx, &dy, &n);
    if (n < 3 || 2 * static_cast<int64_t>(n) < static_cast<int64_t>(pads.size())) continue;
    if (dx < INT32_MIN || dx > INT32_MAX || dy < INT32_MIN || dy > INT32_MAX) continue;
    r.trans.target_x = static_cast<int>(dx);
    r.trans.target_y = static_cast<int>(dy);
    if (dx || dy) {
      int moved = 0;
      if (int s = dml__fglobal_trans(r.lyr, 0, 0, &r.trans, &moved, 0)) return s;
    }
    r.registered = 1;
  }
  return 0;
}
