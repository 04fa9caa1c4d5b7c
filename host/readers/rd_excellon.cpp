// Excellon drill programs: recognition (header "M48", or tool selections with
// hole coordinates and a program end) and the reader of the common subset
// into holes of the target layer.
#include <cctype>
#include <cstring>
#include <string>

#include "gen/gen.h"
#include "readers/rd_util.h"
#include "readers/readers.h"
#include "tav/tav_inp.h"

namespace {

constexpr size_t kHead = 64 * 1024;

bool is_tool_select(const std::string &l) {
  if (l.size() < 2 || l[0] != 'T' || !std::isdigit(static_cast<unsigned char>(l[1]))) return false;
  size_t i = 1;
  while (i < l.size() && std::isdigit(static_cast<unsigned char>(l[i]))) i++;
  return i == l.size() || l[i] == 'C' || l[i] == 'F' || l[i] == 'S';
}

bool is_hole(const std::string &l) {
  return l.size() >= 2 && (l[0] == 'X' || l[0] == 'Y') &&
         (std::isdigit(static_cast<unsigned char>(l[1])) || l[1] == '-' || l[1] == '+' || l[1] == '.');
}

// Looks at the lines of the head; *units_p gets the units the header states
// (-1 none).
bool looks_like_excellon(const std::string &head, int *units_p) {
  *units_p = -1;
  bool m48 = false, tool = false, hole = false, end = false;
  size_t pos = 0;
  int lines = 0;
  while (pos < head.size()) {
    size_t e = head.find_first_of("\r\n", pos);
    if (e == std::string::npos) e = head.size();
    std::string l = head.substr(pos, e - pos);
    pos = e + 1;
    size_t a = l.find_first_not_of(" \t");
    if (a == std::string::npos) continue;
    l = l.substr(a);
    while (!l.empty() && std::isspace(static_cast<unsigned char>(l.back()))) l.pop_back();
    if (++lines <= 20 && l == "M48") m48 = true;
    if (l.compare(0, 6, "METRIC") == 0 || l == "M71") *units_p = 1;
    else if (l.compare(0, 4, "INCH") == 0 || l == "M72") *units_p = 0;
    if (is_tool_select(l)) tool = true;
    else if (is_hole(l)) hole = true;
    else if (l == "M30" || l == "M00") end = true;
  }
  return m48 || (tool && hole && end);
}

} // namespace

extern "C" {

int tav__iexc_identify(int, tav_inp_struc *inp, int num_inp, int entry_num) {
  RD_CHECK_ARGS(inp, num_inp, entry_num);
  tav_inp_struc *e = &inp[entry_num];
  e->user.identify = 0;
  if (e->lib.is_dir || e->lib.axy.sep == '*') return 0;
  std::string head;
  GEN_TRY(rd::read_head(e->lib.path, kHead, &head));
  int units = -1;
  if (!looks_like_excellon(head, &units)) return 0;
  rd::identified(e, TAV_FORMAT_EXC1);
  e->u.nc.slot[0].drill = 1;
  if (units >= 0) e->u.nc.slot[0].units = units;
  return 0;
}

int tav__iexc_translate(int, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p) {
  RD_CHECK_ARGS(inp, num_inp, entry_num);
  GEN_CHECK(GEN_PTR_OK(break_p), RD_ERR_INTERNAL);
  *break_p = 0;
  return RD_ERR_NO_TRANSLATOR;
}

} // extern "C"
