// Recognition of Gerber files: 274X (parameter blocks) and RS-274D (D-codes
// that need a wheel). The reader that turns both into features is in
// rd_gerber_read.cpp.
#include <cctype>
#include <cstring>
#include <string>

#include "gen/gen.h"
#include "readers/rd_frame.h"
#include "readers/rd_util.h"
#include "readers/readers.h"
#include "tav_inp.h"

namespace {

constexpr size_t kHead = 64 * 1024;

// Parameter blocks of 274X at a statement start: "%FS", "%MO", "%AD", "%AM"
// (codes null), or one of the given codes.
bool has_parameter_block(const std::string &t, const char *const *codes = nullptr) {
  static const char *const all[] = {"FS", "MO", "AD", "AM", nullptr};
  if (!codes) codes = all;
  for (size_t p = t.find('%'); p != std::string::npos; p = t.find('%', p + 1)) {
    // A '%' inside a comment line ("G04 ... %TF.x*") is no block start.
    size_t q = p;
    while (q > 0 && (t[q - 1] == ' ' || t[q - 1] == '\t')) q--;
    if (q > 0 && t[q - 1] != '\n' && t[q - 1] != '\r' && t[q - 1] != '*' && t[q - 1] != '%') continue;
    for (const char *const *c = codes; *c; c++)
      if (t.compare(p + 1, 2, *c) == 0) return true;
  }
  return false;
}

// RS-274D: D-code words and coordinates in '*'-ended blocks.
bool has_dcode_blocks(const std::string &t) {
  long dcodes = 0, coords = 0;
  for (size_t i = 0; i + 1 < t.size(); i++) {
    char c = t[i];
    if (i > 0 && std::isalpha(static_cast<unsigned char>(t[i - 1]))) continue;
    if (c == 'D' && std::isdigit(static_cast<unsigned char>(t[i + 1]))) dcodes++;
    else if ((c == 'X' || c == 'Y') && (std::isdigit(static_cast<unsigned char>(t[i + 1])) || t[i + 1] == '-' || t[i + 1] == '+'))
      coords++;
  }
  return dcodes > 0 && coords > 0;
}

bool wants_blocks(const tav_inp_struc &e) { return e.lib.axy.sep == '*'; }

// A 274X image: parameter blocks and something that draws or defines one (a
// format, an aperture, a macro, or D-code blocks). A text of attributes and a
// unit only ("%TF.FileFunction,JobInfo*%", "%MOMM*%", "M02*": a job
// description written in Gerber syntax) is no layer.
int recognise_274x(const std::string &head, tav_inp_struc &) {
  static const char *const image[] = {"FS", "AD", "AM", nullptr};
  if (head.find('*') == std::string::npos || !has_parameter_block(head)) return -1;
  return has_parameter_block(head, image) || has_dcode_blocks(head) ? TAV_FORMAT_GERBER_274X : -1;
}

int recognise_274d(const std::string &head, tav_inp_struc &) {
  return !has_parameter_block(head) && has_dcode_blocks(head) ? TAV_FORMAT_GERBER : -1;
}

} // namespace

extern "C" {

int tav__i274x_identify(int, tav_inp_struc *inp, int num_inp, int entry_num) try {
  return rd::identify(inp, num_inp, entry_num, kHead, nullptr, recognise_274x);
} GEN_CATCH(RD_ERR_INTERNAL, RD_ERR_INTERNAL)

int tav__igbr_identify(int, tav_inp_struc *inp, int num_inp, int entry_num) try {
  return rd::identify(inp, num_inp, entry_num, kHead, wants_blocks, recognise_274d);
} GEN_CATCH(RD_ERR_INTERNAL, RD_ERR_INTERNAL)

} // extern "C"
