// Private model behind the dml__fcb / dml__fcg calls of dml_eda.h: the grid
// index of one layer's features with their shapes and copper groups, kept on
// the layer until its features change. Not a public header.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "dml/dml.h"
#include "mat/mat.h"

namespace dml_fcg_model {

struct finfo {
  int f = -1;                 // feature index on the layer
  int type = 0, sym_type = 0, sym = 0, polarity = 0;
  mat_limits_struc box{};
  mat_shape_struc shape{};    // the drawn shape (owned); NONE for texts
  mat_dist_geo_struc *geo = nullptr;   // the shape prepared for distance tests (owned)
  int group = -1;
};

struct fgraph {
  int built = 0;
  uint64_t version = 0;       // feature change count it was built at
  std::vector<finfo> feats;
  std::unordered_map<int, int> by_f;   // feature index -> position in feats
  long long ox = 0, oy = 0;
  double cell = 1;
  int nx = 1, ny = 1;
  std::vector<std::vector<int>> grid;
  int groups_done = 0;
  // Features of each group (positions in feats), group g at
  // group_feats[group_start[g] .. group_start[g + 1] - 1] in feature order.
  std::vector<int> group_start, group_feats;
  fgraph() = default;
  fgraph(const fgraph &) : fgraph() {}  // a copy is built again on use
  fgraph &operator=(const fgraph &) = delete;
  ~fgraph();
  int build(int lyr);
  int make_groups();
  void cells_of(const mat_limits_struc &b, int *x0, int *y0, int *x1, int *y1) const;
  void candidates(const mat_limits_struc &b, std::vector<int> &out) const;
  void hits(double x, double y, double dist, std::vector<int> &out) const;
  // Whether the copper of feats[i] and feats[j] lies within limit.
  int within(size_t i, size_t j, double limit, bool *near) const;
  void release();
};

// The graph of a layer, built or rebuilt as needed; null with *status set.
fgraph *graph(int lyr, int *status);
// The feature library's change count: it moves whenever any feature changes.
uint64_t feature_version();
// Distance from a point to the copper of a shape (0 inside).
double point_dist(const mat_shape_struc &s, double px, double py);

} // namespace dml_fcg_model
