// Regions whose outlines are already simple are built without the boolean
// pass: the contour must be record for record what the union gives, for
// drawn outlines, generated ones and every region of the real Gerber files.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "builder.h"
#include "builder_feat.h"
#include "data.h"
#include "axy/axy.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "mat/mat_int.h"
#include "readers/readers.h"
#include "tav_inp.h"

namespace fs = std::filesystem;

namespace {

using edges = std::vector<mat_shape_struc>;

using tavtest::arc;
using tavtest::seg;

// Straight edges through the points, closed back onto the first.
edges ring(const std::vector<std::array<int, 2>> &pts) {
  edges e;
  for (size_t i = 0; i < pts.size(); i++) {
    const auto &a = pts[i], &b = pts[(i + 1) % pts.size()];
    e.push_back(seg(a[0], a[1], b[0], b[1]));
  }
  return e;
}

struct road {
  int status = 0;
  mat_cont_struc *cont = nullptr;
  bool direct = false;
  ~road() { mat__cont_free(cont); }
};

// The region of an edge sequence as the readers build it, by the direct
// road where it applies or always through the union.
void build(const edges &e, bool allow_direct, road &r) {
  matx::set_simple_inh(allow_direct);
  unsigned long before = matx::simple_inh_count();
  r.status = mat__cont_from_shapes(e.data(), static_cast<int>(e.size()), &r.cont);
  r.direct = matx::simple_inh_count() != before;
  matx::set_simple_inh(true);
}

std::string dump(const mat_cont_struc *c) {
  if (!c) return "(none)";
  std::string s;
  char buf[160];
  for (int i = 0; i < c->nrec; i++) {
    const mat_cont_struc &r = c[i];
    std::snprintf(buf, sizeof buf, "%d: type %u dir %u kind %u nrec %d  %d,%d -> %d,%d c %d,%d\n", i,
                  unsigned(r.flags.type), unsigned(r.flags.dir), unsigned(r.flags.kind), r.nrec, r.xs, r.ys, r.xe,
                  r.ye, r.xc, r.yc);
    s += buf;
  }
  return s;
}

bool same_records(const mat_cont_struc *a, const mat_cont_struc *b) {
  if (!a || !b) return a == b;
  return a->nrec == b->nrec && std::memcmp(a, b, sizeof(mat_cont_struc) * static_cast<size_t>(a->nrec)) == 0;
}

// Both roads agree on the status and every byte of the records; returns
// whether the direct road was taken.
bool expect_same(const edges &e, const std::string &what) {
  road fast, slow;
  build(e, true, fast);
  build(e, false, slow);
  EXPECT_FALSE(slow.direct);
  EXPECT_EQ(fast.status, slow.status) << what;
  EXPECT_TRUE(same_records(fast.cont, slow.cont)) << what << "\ndirect:\n" << dump(fast.cont) << "union:\n"
                                                  << dump(slow.cont);
  return fast.direct;
}

// Points of a star-shaped polygon: sorted angles, radii at random, snapped
// to a grid (a coarse grid makes horizontal, vertical and collinear edges).
std::vector<std::array<int, 2>> star(std::mt19937 &rng, int n, int grid, int cx, int cy) {
  std::vector<double> ang;
  for (int i = 0; i < n; i++) ang.push_back((rng() % 100000) / 100000.0 * 2 * M_PI);
  std::sort(ang.begin(), ang.end());
  std::vector<std::array<int, 2>> pts;
  for (double a : ang) {
    double r = 50 + rng() % 1000;
    pts.push_back({cx + static_cast<int>(std::lround(r * std::cos(a) / grid)) * grid,
                   cy + static_cast<int>(std::lround(r * std::sin(a) / grid)) * grid});
  }
  if (rng() % 2) std::reverse(pts.begin(), pts.end());
  std::rotate(pts.begin(), pts.begin() + rng() % pts.size(), pts.end());
  return pts;
}

// A polygon of n vertices around the origin, on radii r0 and r1 in turn,
// turned a little so that its lowest vertex is alone.
std::vector<std::array<int, 2>> polygon(int n, double r0, double r1) {
  std::vector<std::array<int, 2>> pts;
  for (int k = 0; k < n; k++) {
    double a = 2 * M_PI * k / n + 0.01, r = k % 2 ? r1 : r0;
    pts.push_back({static_cast<int>(std::lround(r * std::cos(a))), static_cast<int>(std::lround(r * std::sin(a)))});
  }
  return pts;
}

// A comb of teeth 10 wide and 10 apart, standing on a common base, each a
// unit higher than the one to its left: every height crosses all teeth.
std::vector<std::array<int, 2>> comb(int teeth) {
  std::vector<std::array<int, 2>> pts{{0, 0}, {20 * teeth - 10, 0}};
  for (int k = teeth - 1; k >= 0; k--) {
    pts.push_back({20 * k + 10, 1000 + k});
    pts.push_back({20 * k, 1000 + k});
    if (k > 0) {
      pts.push_back({20 * k, 500});
      pts.push_back({20 * k - 10, 500});
    }
  }
  return pts;
}

} // namespace

TEST(SimpleRegions, DrawnOutlinesMatchTheUnion) {
  const int big = 2000000000;
  struct {
    const char *name;
    edges e;
    bool direct;   // whether the direct road must be taken
  } cases[] = {
      {"rectangle", ring({{0, 0}, {400, 0}, {400, 200}, {0, 200}}), true},
      {"rectangle clockwise from another corner", ring({{400, 200}, {400, 0}, {0, 0}, {0, 200}}), true},
      {"L shape", ring({{0, 0}, {400, 0}, {400, 200}, {200, 200}, {200, 400}, {0, 400}}), true},
      {"L shape backwards", ring({{0, 400}, {200, 400}, {200, 200}, {400, 200}, {400, 0}, {0, 0}}), true},
      {"triangle", ring({{0, 0}, {100, 10}, {30, 80}}), true},
      {"diamond", ring({{50, 0}, {100, 50}, {50, 100}, {0, 50}}), true},
      {"trapezoid", ring({{20, 50}, {0, 0}, {100, 0}, {80, 50}}), true},
      {"negative coordinates", ring({{-500, -700}, {-100, -700}, {-100, -300}, {-300, -200}, {-500, -300}}), true},
      {"coordinates near the record's limits", ring({{-big, -big}, {big, -big}, {big, big}, {-big, big}}), true},
      {"unclosed outline", edges{seg(0, 0, 400, 0), seg(400, 0, 400, 200), seg(400, 200, 0, 200)}, true},
      {"repeated points",
       edges{seg(0, 0, 400, 0), seg(400, 0, 400, 0), seg(400, 0, 400, 200), seg(400, 200, 0, 200), seg(0, 200, 0, 0),
             seg(0, 0, 0, 0)},
       true},
      {"straight-through points", ring({{0, 0}, {100, 0}, {200, 0}, {400, 0}, {400, 100}, {400, 200}, {0, 200}, {0, 100}}),
       true},
      {"straight-through point at the lowest corner", ring({{200, 0}, {400, 0}, {400, 200}, {0, 200}, {0, 0}}), true},
      {"rounded corners",
       edges{seg(1000, 0, 9000, 0), arc(9000, 0, 10000, 1000, 9000, 1000, 0), seg(10000, 1000, 10000, 4000),
             arc(10000, 4000, 9000, 5000, 9000, 4000, 0), seg(9000, 5000, 1000, 5000),
             arc(1000, 5000, 0, 4000, 1000, 4000, 0), seg(0, 4000, 0, 1000), arc(0, 1000, 1000, 0, 1000, 1000, 0)},
       true},
      {"half circle", edges{seg(-300000, 0, 300000, 0), arc(300000, 0, -300000, 0, 0, 0, 0)}, true},
      {"full circle", edges{arc(5000, 0, 5000, 0, 0, 0, 1)}, true},
      {"arc of many chords", edges{seg(-30000000, 0, 30000000, 0), arc(30000000, 0, -30000000, 0, 0, 0, 0)}, true},
      {"sliver under a unit wide", ring({{0, 0}, {0, 14}, {400, 700}, {-14, 728}}), false},
      {"polygon of 500 vertices", ring(polygon(500, 10000000, 10000000)), true},
      {"polygon of 500 teeth", ring(polygon(500, 10000000, 9900000)), true},
      {"polygon of 5,000 vertices", ring(polygon(5000, 10000000, 10000000)), true},
      {"polygon of 2,000 teeth, tips closer than a unit in height", ring(polygon(2000, 20000000, 18000000)), true},
      {"polygon of 3,000 shallow teeth, tips closer than a unit in height", ring(polygon(3000, 5000000, 4990000)), true},
      {"comb of 120 teeth of staggered heights", ring(comb(120)), true},
      {"lowest points in two places", ring({{0, 0}, {100, 0}, {100, 200}, {300, 200}, {300, 0}, {400, 0}, {400, 300}, {0, 300}}),
       true},
      {"lowest points in two places, backwards",
       ring({{0, 300}, {400, 300}, {400, 0}, {300, 0}, {300, 200}, {100, 200}, {100, 0}, {0, 0}}), true},
      {"two lowest tips", ring({{0, 300}, {50, 0}, {100, 200}, {150, 0}, {200, 300}}), true},
      {"lowest tip left of a lowest edge", ring({{0, 300}, {50, 0}, {100, 200}, {150, 0}, {250, 0}, {300, 300}}), true},
      {"lowest tip right of a lowest edge", ring({{0, 300}, {0, 0}, {100, 0}, {150, 200}, {200, 0}, {300, 300}}), true},
      {"lowest tips around a lowest edge",
       ring({{0, 300}, {50, 0}, {100, 200}, {150, 0}, {250, 0}, {300, 200}, {350, 0}, {400, 300}}), true},
      {"spike", ring({{0, 0}, {400, 0}, {400, 200}, {400, 100}, {400, 300}, {0, 300}}), false},
      {"bow tie", ring({{0, 0}, {100, 100}, {100, 0}, {0, 100}}), false},
      {"vertices that touch", ring({{0, 0}, {100, 0}, {50, 50}, {100, 100}, {0, 100}, {50, 50}}), false},
      {"vertex on another edge", ring({{0, 0}, {200, 0}, {200, 200}, {100, 0}, {0, 200}}), false},
      {"outline retraced", ring({{0, 0}, {100, 0}, {0, 0}}), false},
      {"hole through a cut-in",
       ring({{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}, {300, 300}, {300, 700}, {700, 700}, {700, 300}, {300, 300}}),
       true},
      {"two holes as high as each other",
       ring({{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}, {100, 100}, {100, 700}, {400, 700}, {400, 100}, {100, 100},
             {0, 0}, {600, 100}, {600, 700}, {900, 700}, {900, 100}, {600, 100}, {0, 0}}),
       false},
      {"hole as high as another island",
       ring({{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}, {300, 300}, {300, 700}, {700, 700}, {700, 300}, {300, 300},
             {0, 0}, {2000, 0}, {2000, 700}, {1500, 700}, {2000, 0}, {0, 0}}),
       true},
      {"island inside a hole",
       ring({{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}, {200, 200}, {200, 800}, {800, 800}, {800, 200}, {200, 200},
             {0, 0}, {400, 400}, {600, 400}, {600, 600}, {400, 600}, {400, 400}, {0, 0}}),
       false},
      {"islands as high as each other with a hole between",
       ring({{0, 0}, {3000, 0}, {3000, 3000}, {0, 3000}, {0, 0}, {1000, 500}, {2000, 500}, {1500, 1000}, {1000, 500},
             {0, 0}, {4000, 0}, {5000, 0}, {4500, 1000}, {4000, 0}, {0, 0}, {6000, 0}, {7000, 0}, {6500, 1000}, {6000, 0},
             {0, 0}}),
       false},
      {"hole touching its island", ring({{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}, {0, 500}, {300, 700}, {300, 300}, {0, 500}, {0, 0}}),
       false},
      {"two islands joined by a cut", ring({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}, {500, 0}, {600, 0}, {600, 100}, {500, 100}, {500, 0}}),
       false},
  };
  for (auto &c : cases) EXPECT_EQ(expect_same(c.e, c.name), c.direct) << c.name;
}

// Round stars of many teeth: near their tips neighbouring vertices lie less
// than a unit apart in height and a tooth's two edges pass the next height
// closer than a unit to each other; the union keeps them as drawn, and so
// must the direct road.
TEST(SimpleRegions, StarsOfSteepTeethMatchTheUnion) {
  const int teeth[] = {1000, 4000};
  const double outer[] = {20000000, 5000000};
  const double ratio[] = {0.5, 0.9, 0.999};
  for (int n : teeth)
    for (double r : outer)
      for (double q : ratio) {
        std::string name = std::to_string(n) + " teeth of radius " + std::to_string(r) + " and " + std::to_string(q);
        EXPECT_TRUE(expect_same(ring(polygon(2 * n, r, r * q)), name)) << name;
      }
}

TEST(SimpleRegions, GeneratedOutlinesMatchTheUnion) {
  std::mt19937 rng(20);
  int direct = 0, total = 0;
  const int grids[] = {1, 7, 100, 250};
  for (int it = 0; it < 6000; it++) {
    int n = 3 + static_cast<int>(rng() % (it % 10 == 0 ? 150 : 14));
    int grid = grids[it % 4];
    int cx = static_cast<int>(rng() % 200001) - 100000, cy = static_cast<int>(rng() % 200001) - 100000;
    auto pts = star(rng, n, grid, cx * grid, cy * grid);
    edges e = ring(pts);
    if (it % 7 == 0) e.insert(e.begin() + static_cast<long>(rng() % e.size()), seg(pts[0][0], pts[0][1], pts[0][0], pts[0][1]));
    total++;
    direct += expect_same(e, "generated outline " + std::to_string(it));
    if (::testing::Test::HasFailure()) break;
  }
  // most generated outlines are simple with one lowest place: the direct road is the common one
  EXPECT_GT(direct, total / 2);
}

// An outline whose underside is a row of teeth hanging to a few heights
// only, each a lone tip or a flat end: most have their lowest points in
// several places, tips and flat ends mixed.
std::vector<std::array<int, 2>> hanging_teeth(std::mt19937 &rng, int teeth) {
  std::vector<std::array<int, 2>> pts;
  int x = 0;
  for (int k = 0; k < teeth; k++) {
    int w = 20 + static_cast<int>(rng() % 4) * 10, low = static_cast<int>(rng() % 3) * 50;
    if (rng() % 2) {
      pts.push_back({x + w / 2, low});
    } else {
      pts.push_back({x + 5, low});
      pts.push_back({x + w - 5, low});
    }
    x += w;
    if (k + 1 < teeth) pts.push_back({x, 300 + static_cast<int>(rng() % 3) * 20});
  }
  pts.push_back({x, 600});
  pts.push_back({0, 600 + static_cast<int>(rng() % 2) * 40});
  if (rng() % 2) std::reverse(pts.begin(), pts.end());
  std::rotate(pts.begin(), pts.begin() + rng() % pts.size(), pts.end());
  return pts;
}

TEST(SimpleRegions, OutlinesLowestInSeveralPlacesMatchTheUnion) {
  std::mt19937 rng(59);
  int direct = 0;
  for (int it = 0; it < 3000; it++) {
    auto pts = hanging_teeth(rng, 2 + static_cast<int>(rng() % (it % 10 == 0 ? 60 : 8)));
    if (it % 3 == 0)   // turned upside down or on its side: the same by another axis
      for (auto &p : pts) p = it % 2 ? std::array<int, 2>{p[0], -p[1]} : std::array<int, 2>{p[1], p[0]};
    direct += expect_same(ring(pts), "outline of teeth " + std::to_string(it));
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_EQ(direct, 3000);
  // coarse grids give random outlines lowest points in several places
  for (int it = 0; it < 4000; it++) {
    int grid = it % 2 ? 300 : 150;
    auto pts = star(rng, 4 + static_cast<int>(rng() % 24), grid, 0, 0);
    expect_same(ring(pts), "coarse outline " + std::to_string(it));
    if (::testing::Test::HasFailure()) break;
  }
}

// The round star of a real pour outline: tips and valleys on two circles,
// the lowest tip with its neighbours at one height once rounded.
TEST(SimpleRegions, RoundStarLowestInThreePlacesMatchesTheUnion) {
  struct { int tips; double r; } stars[] = {{5000, 500000}, {12500, 2000000}};
  for (auto [tips, outer] : stars) {
    std::vector<std::array<int, 2>> pts;
    for (int k = 0; k < 2 * tips; k++) {
      double a = M_PI * k / tips, r = k % 2 ? 0.9 * outer : outer;
      pts.push_back({static_cast<int>(std::lround(3000000 + r * std::cos(a))), static_cast<int>(std::lround(3000000 + r * std::sin(a)))});
    }
    int lowest = 0;
    int y = pts[0][1];
    for (auto &p : pts) y = std::min(y, p[1]);
    for (auto &p : pts) lowest += p[1] == y;
    EXPECT_EQ(lowest, 3) << tips;
    EXPECT_TRUE(expect_same(ring(pts), "round star of " + std::to_string(tips) + " tips")) << tips;
  }
}

// One edge sequence of several loops, as writers draw them: each loop after
// the first is reached from the first one's start by a cut drawn there and back.
edges joined(const std::vector<std::vector<std::array<int, 2>>> &loops) {
  edges e = ring(loops[0]);
  const auto &o = loops[0][0];
  for (size_t k = 1; k < loops.size(); k++) {
    const auto &s = loops[k][0];
    e.push_back(seg(o[0], o[1], s[0], s[1]));
    for (const auto &g : ring(loops[k])) e.push_back(g);
    e.push_back(seg(s[0], s[1], o[0], o[1]));
  }
  return e;
}

TEST(SimpleRegions, GeneratedIslandsAndHolesMatchTheUnion) {
  std::mt19937 rng(7);
  int direct = 0, total = 0;
  const int grids[] = {1, 50, 250};
  for (int it = 0; it < 3000; it++) {
    int grid = grids[it % 3];
    std::vector<std::vector<std::array<int, 2>>> loops;
    int s = 4000;
    if (it % 4 == 0) loops.push_back(star(rng, 8, grid, 0, 0));
    else loops.push_back({{-s, -s}, {s, -s}, {s, s}, {-s, s}});
    if (it % 4 == 0)   // a star of radius 50..1050 does not reach the quadrants' holes
      for (auto &p : loops.back()) p = {p[0] * 4, p[1] * 4};
    const int cx[] = {-1800, 1800, -1800, 1800}, cy[] = {-1800, -1800, 1800, 1800};
    int holes = static_cast<int>(rng() % 5);
    for (int h = 0; h < holes; h++) {
      auto p = star(rng, 3 + static_cast<int>(rng() % 6), grid, cx[h] + static_cast<int>(rng() % 200), cy[h] + static_cast<int>(rng() % 200));
      for (auto &v : p) v = {cx[h] + (v[0] - cx[h]) / 2, cy[h] + (v[1] - cy[h]) / 2};
      loops.push_back(p);
    }
    int islands = static_cast<int>(rng() % 3);
    for (int k = 0; k < islands; k++)
      loops.push_back(star(rng, 3 + static_cast<int>(rng() % 6), grid, 12000 + k * 4000, static_cast<int>(rng() % 3000)));
    if (it % 9 == 0 && holes > 0) {   // an island inside the first hole: through the union
      auto p = loops[1];
      for (auto &v : p) v = {cx[0] + (v[0] - cx[0]) / 8, cy[0] + (v[1] - cy[0]) / 8};
      loops.push_back(p);
    }
    std::shuffle(loops.begin() + 1, loops.end(), rng);
    total++;
    direct += expect_same(joined(loops), "generated loops " + std::to_string(it));
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(direct, total / 4);
}

TEST(SimpleRegions, RegionsOfRealGerberFilesMatchTheUnion) {
  TAVTEST_NEED_SHARED_DATA();
  gen__log_set_quiet(1);
  int job = tavtest::make_job("simple_regions_job");
  int step = tavtest::make_step(job, "pcb");
  int lyr = tavtest::make_layer(step, "l");
  // the surfaces of one file, read with the direct road allowed or not
  auto read = [&](const std::string &path, bool allow_direct, std::vector<dml_feat_struc> &out) {
    tav_inp_struc e;
    std::strncpy(e.lib.path, path.c_str(), TAV_INP_PATH_LEN);
    e.lib.file_size = static_cast<int64_t>(fs::file_size(path));
    tav__axy_get_params(e.lib.path, 0, &e.lib.axy);
    if (tav__i274x_identify(job, &e, 1, 0) || e.user.format != TAV_FORMAT_GERBER_274X) return false;
    e.user.identify = 1;
    e.user.visible = 1;
    e.layer.target = lyr;
    dml__f_lyr_trunc(lyr);
    int brk = 0;
    matx::set_simple_inh(allow_direct);
    int s = tav__i274x_translate(job, &e, 1, 0, &brk);
    matx::set_simple_inh(true);
    EXPECT_EQ(s, 0) << path << ": " << gen__err_ext_get(0);
    out = tavtest::layer_features(lyr);
    return true;
  };
  int files = 0, surfaces = 0;
  unsigned long before = matx::simple_inh_count();
  for (auto &entry : fs::recursive_directory_iterator(tavtest::shared_data("gerber"))) {
    if (!entry.is_regular_file()) continue;
    std::string path = entry.path().string();
    std::vector<dml_feat_struc> fast, slow;
    if (!read(path, true, fast)) continue;
    read(path, false, slow);
    files++;
    ASSERT_EQ(fast.size(), slow.size()) << path;
    for (size_t i = 0; i < fast.size(); i++) {
      EXPECT_EQ(fast[i].flags.type, slow[i].flags.type) << path << " feature " << i;
      if (fast[i].flags.type != DML_F_TYPE_SURFACE) continue;
      surfaces++;
      EXPECT_TRUE(same_records(fast[i].cont, slow[i].cont))
          << path << " surface " << i << "\ndirect:\n" << dump(fast[i].cont) << "union:\n" << dump(slow[i].cont);
    }
    if (!fast.empty()) dml__f_free(fast.data(), static_cast<int>(fast.size()));
    if (!slow.empty()) dml__f_free(slow.data(), static_cast<int>(slow.size()));
  }
  EXPECT_GT(files, 0);
  EXPECT_GT(surfaces, 0);
  EXPECT_GT(matx::simple_inh_count(), before);   // the real regions do take the direct road
  dml__data_close(job);
  gen__log_set_quiet(0);
}
