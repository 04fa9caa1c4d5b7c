// The simplicity sweep that lets one outline skip the union (matx::loops_clear):
// named shapes on a table, and small random polygons against a check of
// every pair of edges. Whole contours through the union are in test_mat_simple_regions.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "gen/gen.h"
#include "mat/mat_int.h"

namespace {
using pt = std::array<long long, 2>;
using loop = std::vector<pt>;

loop star(int points, double outer, double inner) {
  loop l;
  const double pi = 3.14159265358979323846;
  for (int k = 0; k < 2 * points; k++) {
    double a = pi * k / points, r = k % 2 ? inner : outer;
    l.push_back({std::llround(1e7 + r * std::cos(a)), std::llround(1e7 + r * std::sin(a))});
  }
  return l;
}

loop comb(int teeth) {
  loop l{{0, 0}, {100000, 0}, {100000, 1000}};
  long long pitch = 100000 / (teeth + 1), w = pitch / 2;
  for (int k = teeth; k >= 1; k--) {
    long long x = k * pitch;
    l.push_back({x + w / 2, 1000});
    l.push_back({x + w / 2, 3000});
    l.push_back({x - w / 2, 3000});
    l.push_back({x - w / 2, 1000});
  }
  l.push_back({0, 1000});
  return l;
}

long long turn(const pt &a, const pt &b, const pt &c) {
  return (b[0] - a[0]) * (c[1] - b[1]) - (b[1] - a[1]) * (c[0] - b[0]);
}
bool within(const pt &p, const pt &a, const pt &b) {
  return std::min(a[0], b[0]) <= p[0] && p[0] <= std::max(a[0], b[0]) && std::min(a[1], b[1]) <= p[1] &&
         p[1] <= std::max(a[1], b[1]);
}
bool meet(const pt &a, const pt &b, const pt &c, const pt &d) {
  long long d1 = turn(a, b, c), d2 = turn(a, b, d), d3 = turn(c, d, a), d4 = turn(c, d, b);
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
  return (d1 == 0 && within(c, a, b)) || (d2 == 0 && within(d, a, b)) || (d3 == 0 && within(a, c, d)) ||
         (d4 == 0 && within(b, c, d));
}

// Every pair of edges, and at each vertex height every pair of points where
// edges cross it: what the sweep must agree with. Two edges that leave one
// vertex the same way in height may pass a height closer than a unit (the
// union keeps their order there); any other two points must be more than a
// unit apart.
bool brute_clear(const loop &l) {
  size_t n = l.size();
  for (size_t i = 0; i < n; i++)
    for (size_t j = i + 1; j < n; j++) {
      if (j == i + 1 || (i == 0 && j == n - 1)) continue;
      if (meet(l[i], l[(i + 1) % n], l[j], l[(j + 1) % n])) return false;
    }
  struct at { double x; size_t vertex, edge; };   // vertex n: the edge passes between its ends
  for (const pt &v : l) {
    std::vector<at> row;
    for (size_t i = 0; i < n; i++) {
      const pt &a = l[i], &b = l[(i + 1) % n];
      if (a[1] == b[1] || std::min(a[1], b[1]) > v[1] || std::max(a[1], b[1]) < v[1]) continue;
      if (a[1] == v[1]) row.push_back({double(a[0]), i, i});
      else if (b[1] == v[1]) row.push_back({double(b[0]), (i + 1) % n, i});
      else row.push_back({a[0] + double(b[0] - a[0]) * double(v[1] - a[1]) / double(b[1] - a[1]), n, i});
    }
    std::sort(row.begin(), row.end(), [](const at &p, const at &q) { return p.x < q.x; });
    for (size_t j = 1; j < row.size(); j++) {
      const at &p = row[j - 1], &q = row[j];
      if (q.x - p.x > 1.0 || (q.vertex != n && q.vertex == p.vertex)) continue;
      size_t lo = std::min(p.edge, q.edge), hi = std::max(p.edge, q.edge);
      bool neighbours = hi == lo + 1 || (lo == 0 && hi == n - 1);
      auto width = [&](size_t e) { return std::fabs(double(l[(e + 1) % n][0] - l[e][0])); };
      if (p.vertex == n && q.vertex == n && neighbours && q.x - p.x > 1e-12 * (width(p.edge) + width(q.edge) + 1))
        continue;   // the two edges of one turning vertex
      return false;
    }
  }
  return true;
}

struct shape_case {
  const char *name;
  loop l;
  bool clear;
};

TEST(MatSweep, NamedShapes) {
  const shape_case cases[] = {
      {"square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true},
      {"star of 7", star(7, 5000, 2000), true},
      {"star of 400", star(400, 5000000, 2500000), true},
      {"star of 2000, tips closer than a unit below the top", star(2000, 5000000, 2500000), true},
      {"star of 50,000, tips closer than a unit in height", star(50000, 20000000, 18000000), true},
      {"comb of 2000 teeth", comb(2000), true},
      {"figure eight", {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, false},
      {"vertex touching an edge", {{0, 0}, {20, 0}, {20, 20}, {10, 0}, {0, 20}}, false},
      {"two vertices in one place", {{0, 0}, {20, 0}, {10, 10}, {20, 20}, {0, 20}, {10, 10}}, false},
      {"collinear overlap of two edges", {{0, 0}, {30, 0}, {30, 10}, {20, 10}, {20, 0}, {10, 0}, {10, 10}, {0, 10}}, false},
      {"spike back along an edge", {{0, 0}, {20, 0}, {20, 10}, {5, 10}, {15, 10}, {0, 10}}, false},
      {"notch a unit wide", {{0, 0}, {20, 0}, {20, 20}, {11, 20}, {11, 5}, {10, 5}, {10, 20}, {0, 20}}, false},
      {"notch two units wide", {{0, 0}, {20, 0}, {20, 20}, {12, 20}, {12, 5}, {10, 5}, {10, 20}, {0, 20}}, true},
  };
  for (const shape_case &c : cases) {
    EXPECT_EQ(matx::loops_clear({c.l}), c.clear) << c.name;
    if (c.l.size() < 5000) {
      EXPECT_EQ(brute_clear(c.l), c.clear) << c.name << " (pairwise)";
    }
  }
}

TEST(MatSweep, TwoLoopsMeetOrStayApart) {
  loop outer{{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  EXPECT_TRUE(matx::loops_clear({outer, {{10, 10}, {10, 20}, {20, 20}, {20, 10}}}));
  EXPECT_FALSE(matx::loops_clear({outer, {{10, 10}, {10, 20}, {100, 50}, {20, 10}}}));   // touches the outline
  EXPECT_FALSE(matx::loops_clear({outer, {{10, 10}, {10, 20}, {120, 50}, {20, 10}}}));   // crosses it
  // A tooth rising from (0, 0) and a loop far off with a vertex at height 1:
  // there the tooth's edges lie 0.001 apart, within what the union's floating
  // offsets could swap for edges a billion units wide; ten times wider apart
  // they are safe.
  loop low{{-3000, 1}, {-2000, 1}, {-2000, 3}, {-3000, 3}};
  EXPECT_FALSE(matx::loops_clear({{{0, 0}, {1000000000, 1000000000}, {999000000, 1000000000}}, low}));
  EXPECT_TRUE(matx::loops_clear({{{0, 0}, {1000000000, 1000000000}, {990000000, 1000000000}}, low}));
}

// Random polygons of few vertices on a small grid, so that crossings,
// touches and near misses are common.
TEST(MatSweep, RandomPolygonsAgreeWithPairwiseCheck) {
  std::mt19937 rng(5);
  int clear = 0, tried = 0;
  for (int round = 0; round < 20000; round++) {
    int n = 3 + static_cast<int>(rng() % 7);
    long long grid = 4 + rng() % 12;
    loop l;
    for (int k = 0; k < n; k++) l.push_back({static_cast<long long>(rng() % grid) * 3, static_cast<long long>(rng() % grid) * 2});
    bool ok = true;   // distinct turning vertices, as the sweep expects
    for (int k = 0; k < n; k++)
      if (l[k] == l[(k + 1) % n] || turn(l[(k + n - 1) % n], l[k], l[(k + 1) % n]) == 0) ok = false;
    if (!ok) continue;
    tried++;
    bool want = brute_clear(l);
    clear += want;
    std::string text;
    for (const pt &p : l) text += std::to_string(p[0]) + "," + std::to_string(p[1]) + " ";
    ASSERT_EQ(matx::loops_clear({l}), want) << text;
  }
  EXPECT_GT(clear, 100);
  EXPECT_GT(tried - clear, 100);
}
}  // namespace
