// Number formats that identification takes from a file's surroundings: the
// drill parameter file beside NC programs that state no digits, and the
// digit split of drill programs that state none, checked against the extent
// of the board drawn by the Gerber layers of the same folder (a guess that
// misses it by more than a factor of three gives way to the split that fits,
// with a warning). Unification itself is in tav_inp_unify.cpp.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "axy/axy.h"
#include "gen/gen.h"
#include "input/tav_inp_int.h"

namespace {

constexpr size_t kSample = 1 << 20;   // bytes of each file looked at

std::string folder_of(const char *path) {
  std::string p = path;
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

// The X and Y numbers of the file's first kSample bytes, as written.
std::vector<std::string> coordinate_words(const char *path) {
  std::vector<std::string> words;
  FILE *fp = std::fopen(path, "rb");
  if (!fp) return words;
  std::string t(kSample, '\0');
  t.resize(std::fread(&t[0], 1, t.size(), fp));
  std::fclose(fp);
  for (size_t i = 0; i < t.size(); i++) {
    if (t[i] != 'X' && t[i] != 'Y') continue;
    size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) j++;
    while (j < t.size() && ((t[j] >= '0' && t[j] <= '9') || t[j] == '.')) j++;
    if (j > i + 1) words.push_back(t.substr(i + 1, j - i - 1));
    i = j - 1;
  }
  return words;
}

// The largest coordinate magnitude of words by format a; -1 when a word
// does not read.
int64_t extent(const std::vector<std::string> &words, const tav_axy_struc &a) {
  int64_t most = 0;
  for (const std::string &w : words) {
    int v = 0;
    if (tav__axy_num2db(w.data(), w.size(), &a, &v) != 0) return -1;
    most = std::max<int64_t>(most, std::llabs(v));
  }
  return most;
}

// The format a drill parameter file states: "INTEGER-PLACES 2",
// "DECIMAL-PLACES 4", "OUTPUT-UNITS ENGLISH|METRIC",
// "SUPPRESS-LEAD-ZEROES YES|NO", "SUPPRESS-TRAIL-ZEROES YES|NO",
// "COORDINATES ABSOLUTE|INCREMENTAL". False without both digit counts.
bool read_nc_param(const std::string &path, tav_axy_struc *a) {
  FILE *fp = std::fopen(path.c_str(), "rb");
  if (!fp) return false;
  int before = -1, after = -1, units = -1, coord = -1;
  bool lead = false, trail = false;
  char line[400];
  while (std::fgets(line, sizeof line, fp)) {
    char key[64], value[64];
    if (std::sscanf(line, "%63s %63s", key, value) != 2) continue;
    std::string k = key, v = value;
    if (k == "INTEGER-PLACES") before = std::atoi(value);
    else if (k == "DECIMAL-PLACES") after = std::atoi(value);
    else if (k == "OUTPUT-UNITS") units = v == "METRIC" ? 1 : v == "ENGLISH" ? 0 : -1;
    else if (k == "SUPPRESS-LEAD-ZEROES") lead = v == "YES";
    else if (k == "SUPPRESS-TRAIL-ZEROES") trail = v == "YES";
    else if (k == "COORDINATES") coord = v == "INCREMENTAL" ? 1 : v == "ABSOLUTE" ? 0 : -1;
  }
  std::fclose(fp);
  if (before < 1 || before > 10 || after < 1 || after > 10) return false;
  a->nf[0] = before;
  a->nf[1] = after;
  a->decimal = 0;
  a->split_open = 0;
  a->zeroes = lead ? 1 : trail ? 2 : 0;
  a->stated |= TAV_AXY_STATED_DIGITS | TAV_AXY_STATED_ZEROES;
  if (units >= 0) {
    a->units = units;
    a->stated |= TAV_AXY_STATED_UNITS;
  }
  if (coord >= 0) a->coord = coord;
  return true;
}

} // namespace

std::string inp_axy_text(const tav_axy_struc &a) {
  static const char *const zeroes[] = {"no zeroes omitted", "leading zeroes omitted", "trailing zeroes omitted"};
  std::string t = a.decimal ? std::string("decimal") : std::to_string(a.nf[0]) + "." + std::to_string(a.nf[1]);
  t += a.units == 1 ? " mm" : " inch";
  if (!a.decimal && a.zeroes >= 0 && a.zeroes <= 2) t += std::string(", ") + zeroes[a.zeroes];
  t += a.coord == 1 ? ", incremental" : ", absolute";
  return t;
}

int inp_apply_nc_param_files(tav_inp_struc *inp, int num_inp) {
  std::unordered_map<std::string, bool> known;   // folder -> a parameter file read there
  std::unordered_map<std::string, tav_axy_struc> stated;
  for (int i = 0; i < num_inp; i++) {
    tav_inp_struc &e = inp[i];
    if (!e.user.identify || e.map_fixed || (e.lib.axy.stated & TAV_AXY_STATED_DIGITS)) continue;
    if (e.user.format != TAV_FORMAT_EXC1 && e.user.format != TAV_FORMAT_EXC2) continue;
    std::string folder = folder_of(e.lib.path);
    auto k = known.find(folder);
    if (k == known.end()) {
      tav_axy_struc a;
      bool ok = read_nc_param(folder + "/nc_param.txt", &a);
      k = known.emplace(folder, ok).first;
      if (ok) stated.emplace(folder, a);
    }
    if (!k->second) continue;
    const tav_axy_struc &p = stated[folder];
    tav_axy_struc to = e.lib.axy;
    to.nf[0] = p.nf[0];
    to.nf[1] = p.nf[1];
    to.zeroes = p.zeroes;
    to.decimal = 0;
    to.split_open = 0;
    to.stated |= p.stated;
    if ((p.stated & TAV_AXY_STATED_UNITS) && !(e.lib.axy.stated & TAV_AXY_STATED_UNITS)) to.units = p.units;
    to.coord = p.coord;
    if ((to.nf[0] != e.lib.axy.nf[0] || to.nf[1] != e.lib.axy.nf[1] || to.zeroes != e.lib.axy.zeroes ||
         to.units != e.lib.axy.units || to.coord != e.lib.axy.coord || to.decimal != e.lib.axy.decimal))
      gen__log_write_severity("WARNING", "format %s of %s/nc_param.txt instead of %s - %s\n", inp_axy_text(to).c_str(),
                              folder.c_str(), inp_axy_text(e.lib.axy).c_str(), e.lib.path);
    e.lib.axy = to;
  }
  return 0;
}

int inp_fit_digit_splits(tav_inp_struc *inp, int num_inp) {
  // The extent of the board of each folder: the middle one of its Gerber
  // 274X layers' extents (they state their format). Copper, mask and profile
  // layers span the board; a drawing's frame or a panel border around it is
  // one of few layers and does not move the middle.
  std::unordered_map<std::string, std::vector<int64_t>> layer_extents;
  for (int i = 0; i < num_inp; i++) {
    const tav_inp_struc &e = inp[i];
    if (!e.user.identify || e.user.format != TAV_FORMAT_GERBER_274X || e.lib.axy.split_open) continue;
    int64_t x = extent(coordinate_words(e.lib.path), e.lib.axy);
    if (x > 0) layer_extents[folder_of(e.lib.path)].push_back(x);
  }
  std::unordered_map<std::string, int64_t> folder_extent;
  for (auto &[folder, v] : layer_extents) {
    std::sort(v.begin(), v.end());
    folder_extent[folder] = v[(v.size() - 1) / 2];
  }
  for (int i = 0; i < num_inp; i++) {
    tav_inp_struc &e = inp[i];
    if (!e.user.identify || !tav_format_is_nc(e.user.format) || !e.lib.axy.split_open || e.map_fixed) continue;
    auto it = folder_extent.find(folder_of(e.lib.path));
    if (it == folder_extent.end() || it->second <= 0) continue;
    std::vector<std::string> words = coordinate_words(e.lib.path);
    if (words.empty()) continue;
    // Splits of the same number of digits differ by factors of ten: the one
    // whose holes span about what the layers span fits. The guess stays
    // unless it is off by more than a factor of three and another fits.
    auto misfit = [&](const tav_axy_struc &a) {
      int64_t x = extent(words, a);
      return x <= 0 ? 1e9 : std::fabs(std::log10(static_cast<double>(x) / static_cast<double>(it->second)));
    };
    int total = e.lib.axy.nf[0] + e.lib.axy.nf[1];
    tav_axy_struc best = e.lib.axy;
    double best_misfit = misfit(best);
    if (best_misfit <= 0.5) continue;
    for (int before = 1; before < total && before <= 10; before++) {
      tav_axy_struc a = e.lib.axy;
      a.nf[0] = before;
      a.nf[1] = total - before;
      if (a.nf[1] > 10) continue;
      double m = misfit(a);
      if (m < best_misfit) {
        best = a;
        best_misfit = m;
      }
    }
    if (best_misfit > 0.5 || (best.nf[0] == e.lib.axy.nf[0] && best.nf[1] == e.lib.axy.nf[1])) continue;
    gen__log_write_severity("WARNING", "digit split %d.%d instead of %d.%d fits the other layers of the folder - %s\n",
                            best.nf[0], best.nf[1], e.lib.axy.nf[0], e.lib.axy.nf[1], e.lib.path);
    e.lib.axy = best;
  }
  return 0;
}
