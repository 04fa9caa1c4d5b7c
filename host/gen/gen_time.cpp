// Dates and times as texts, and the Image text-size test of the text
// services. Other string services are in gen_str.cpp.
#include "gen/gen.h"

#include <cmath>
#include <cstring>
#include <ctime>

namespace {
const char *const k_date_fmt[][2] = {
    // {two-digit year, four-digit year}
    {"%m/%d/%y", "%m/%d/%Y"},  // style 1
    {"%d/%m/%y", "%d/%m/%Y"},  // style 2
    {"%d-%b-%y", "%d-%b-%Y"},  // style 3
    {"%d.%m.%y", "%d.%m.%Y"},  // style 4
};

// Character heights (inches) of the four Image text sizes at zoom 0; zoom z
// scales a size by z + 1. Characters are 3/4 as wide as high.
const double k_img_heights[4] = {0.040, 0.060, 0.080, 0.100};
const double k_img_ratio = 0.75;
const double k_img_tolerance = 0.05;  // relative

bool near(double want, double have) {
  return std::fabs(want - have) <= k_img_tolerance * want;
}
} // namespace

extern "C" {

const char *gen__str_conv_date(time_t t, int style, int y2k) {
  static char buf[64];
  if (style < 1 || style > 4) style = 1;
  struct tm tmv;
  if (!localtime_r(&t, &tmv)) {
    buf[0] = '\0';
    return buf;
  }
  std::strftime(buf, sizeof buf, k_date_fmt[style - 1][y2k ? 1 : 0], &tmv);
  return buf;
}

const char *gen__str_conv_time(time_t t, int style) {
  static char buf[64];
  struct tm tmv;
  if (!localtime_r(&t, &tmv)) {
    buf[0] = '\0';
    return buf;
  }
  std::strftime(buf, sizeof buf, style == 1 ? "%H:%M" : "%H:%M:%S", &tmv);
  return buf;
}

const char *gen__str_cur_date(int style) { return gen__str_conv_date(std::time(nullptr), style, 1); }

int gen__str_img_text(double width, double height, double line_width, int, int *zoom, int *size,
                      int *fits) {
  if (!zoom || !size || !fits) return GEN_ERR_INTERNAL;
  *fits = 0;
  if (!(width > 0) || !(height > 0) || line_width < 0) return 0;
  for (int z = 0; z <= 6; z++)
    for (int s = 1; s <= 4; s++) {
      double h = k_img_heights[s - 1] * (z + 1);
      if (near(h, height) && near(h * k_img_ratio, width)) {
        *size = s;
        *zoom = z;
        *fits = 1;
        return 0;
      }
    }
  return 0;
}

} // extern "C"
