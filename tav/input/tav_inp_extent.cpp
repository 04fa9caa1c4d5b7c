// Digit splits of drill programs that state none, at the end of
// identification: the split that the number-format analysis guessed is
// checked against the extent of the Gerber layers of the same folder; a
// guess that misses it by more than a factor of three gives way to the
// split that fits, with a warning.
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

} // namespace

int inp_fit_digit_splits(tav_inp_struc *inp, int num_inp) {
  // The extent of each folder's Gerber 274X layers, which state their format.
  std::unordered_map<std::string, int64_t> folder_extent;
  for (int i = 0; i < num_inp; i++) {
    const tav_inp_struc &e = inp[i];
    if (!e.user.identify || e.user.format != TAV_FORMAT_GERBER_274X || e.lib.axy.split_open) continue;
    int64_t x = extent(coordinate_words(e.lib.path), e.lib.axy);
    int64_t &f = folder_extent[folder_of(e.lib.path)];
    f = std::max(f, x);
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
