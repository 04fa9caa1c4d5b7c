// Recognition of DXF drawings, HP-GL plots, IPC-D-356 netlists, Hitachi drill
// programs, PostScript pages and Korvel board files by their signatures. The
// IPC-D-356 reader is rd_ipc356.cpp; the libraries behind the other formats
// are not part of this build, so their translate functions refuse with
// INP_ERR_NOT_AVAILABLE and a message.
#include <cctype>
#include <cstring>
#include <string>

#include "gen/gen.h"
#include "readers/rd_frame.h"
#include "readers/rd_util.h"
#include "readers/readers.h"
#include "tav_inp.h"

namespace {

constexpr size_t kHead = 16 * 1024;

bool starts(const std::string &s, const char *p) { return s.compare(0, std::strlen(p), p) == 0; }

// ASCII DXF: group code 0 then "SECTION" as the first two lines; binary DXF
// by its sentinel.
int dxf_format(const std::string &head, tav_inp_struc &) {
  if (starts(head, "AutoCAD Binary DXF")) return TAV_FORMAT_DXF;
  std::string l[2];
  if (rd::first_lines(head, 2, l, 2) == 2 && l[0] == "0" && l[1] == "SECTION") return TAV_FORMAT_DXF;
  return -1;
}

// HP-GL: the file opens with HP-GL mnemonics ("IN;", "SP1;", "PU", ...),
// possibly after a PCL escape; HP-GL/2 when it uses HP-GL/2-only commands
// or the PCL switch into HP-GL/2.
int hpgl_format(const std::string &head, tav_inp_struc &) {
  static const char *const opening[] = {"IN", "DF", "SP", "PU", "PD", "PA", "PR", "IP", "SC", "BP",
                                        "PS", "CO", "RO", "PG", "LT", "VS", "WU", "PW"};
  size_t i = 0;
  bool pcl = false;
  while (i < head.size()) {
    unsigned char c = head[i];
    if (c == 0x1B) {   // skip an escape sequence up to its final letter
      pcl = true;
      i++;
      while (i < head.size() && !std::isupper(static_cast<unsigned char>(head[i]))) i++;
      i++;
    } else if (std::isspace(c) || c == ';') {
      i++;
    } else {
      break;
    }
  }
  int statements = 0;
  size_t p = i;
  while (statements < 3 && p + 1 < head.size()) {
    bool known = false;
    for (const char *m : opening)
      if (head[p] == m[0] && head[p + 1] == m[1]) known = true;
    if (!known) break;
    statements++;
    size_t semi = head.find(';', p);
    if (semi == std::string::npos) break;
    p = semi + 1;
    while (p < head.size() && std::isspace(static_cast<unsigned char>(head[p]))) p++;
  }
  if (statements < 2) return -1;
  static const char *const hpgl2[] = {"BP", "PS", "WU", "PW", "PE", "NP", "MC"};
  for (const char *m : hpgl2)
    for (size_t q = head.find(m, i); q != std::string::npos; q = head.find(m, q + 1))
      if (q == i || head[q - 1] == ';' || std::isspace(static_cast<unsigned char>(head[q - 1])))
        return TAV_FORMAT_HPGL2;
  return pcl ? TAV_FORMAT_HPGL2 : TAV_FORMAT_HPGL1;
}

// IPC-D-356: every line of the head is a comment (C), a parameter (P) or a
// numbered record, with at least one test or end record (017, 027, 317, 327,
// 367, 999); headers of any length come before the first one. A last line
// that the head may have cut is not judged.
constexpr size_t kNetHead = 256 * 1024;
int ipc356_format(const std::string &head, tav_inp_struc &) {
  bool record = false, any = false;
  for (size_t pos = 0; pos < head.size();) {
    size_t end = head.find_first_of("\r\n", pos);
    if (end == std::string::npos && head.size() >= kNetHead) break;
    if (end == std::string::npos) end = head.size();
    std::string s = head.substr(pos, end - pos);
    pos = end + 1;
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) continue;
    s.erase(0, a);
    any = true;
    if (s[0] == 'C' || s[0] == 'P') continue;
    if (s.size() < 3 || !std::isdigit(static_cast<unsigned char>(s[0])) ||
        !std::isdigit(static_cast<unsigned char>(s[1])) || !std::isdigit(static_cast<unsigned char>(s[2])))
      return -1;
    static const char *const codes[] = {"017", "027", "317", "327", "367", "999"};
    for (const char *c : codes)
      if (starts(s, c)) record = true;
  }
  if (!any || !record) return -1;
  return head.find("IPC-D-356A") != std::string::npos ? TAV_FORMAT_IPC356A : TAV_FORMAT_IPC356;
}

// PostScript: "%!" (also after a ^D), or the DOS EPS binary header.
int ps_format(const std::string &head, tav_inp_struc &) {
  if (starts(head, "%!") || starts(head, "\x04%!") || starts(head, "\xC5\xD0\xD3\xC6")) return TAV_FORMAT_POSTSCRIPT;
  return -1;
}

// Hitachi and Korvel files carry no signature that this build knows of:
// they are recognised only when the host sets their format.
int no_signature(const std::string &, tav_inp_struc &) { return -1; }

int not_translated(tav_inp_struc *inp, int num_inp, int entry_num, int *break_p, bool (*own)(int format)) {
  if (int s = rd::check_entry(inp, num_inp, entry_num, break_p, own, RD_ERR_INTERNAL, __FILE__, __LINE__)) return s;
  tav_inp_struc *e = &inp[entry_num];
  gen__err_ext(INP_ERR_NOT_AVAILABLE, "Translation of %s files is not available - %s",
               tav_format_names[e->user.format], e->lib.path);
  return INP_ERR_NOT_AVAILABLE;
}

bool is_dxf(int f) { return f == TAV_FORMAT_DXF; }
bool is_hpgl(int f) { return f == TAV_FORMAT_HPGL1 || f == TAV_FORMAT_HPGL2; }
bool is_hitachi(int f) { return f == TAV_FORMAT_HITACHI; }
bool is_ps(int f) { return f == TAV_FORMAT_POSTSCRIPT; }
bool is_korvel(int f) { return f == TAV_FORMAT_KORVEL; }

} // namespace

extern "C" {

int tav__idxf_identify(int, tav_inp_struc *inp, int num_inp, int entry_num) try {
  return rd::identify(inp, num_inp, entry_num, kHead, nullptr, dxf_format);
} GEN_CATCH(RD_ERR_INTERNAL, RD_ERR_INTERNAL)
int tav__idxf_translate(int, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p) try {
  return not_translated(inp, num_inp, entry_num, break_p, is_dxf);
} GEN_CATCH(RD_ERR_INTERNAL, RD_ERR_INTERNAL)
int tav__ihpgl_identify(int, tav_inp_struc *inp, int num_inp, int entry_num) try {
  return rd::identify(inp, num_inp, entry_num, kHead, nullptr, hpgl_format);
} GEN_CATCH(RD_ERR_INTERNAL, RD_ERR_INTERNAL)
int tav__ihpgl_translate(int, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p) try {
  return not_translated(inp, num_inp, entry_num, break_p, is_hpgl);
} GEN_CATCH(RD_ERR_INTERNAL, RD_ERR_INTERNAL)
int tav__inet_identify(int, tav_inp_struc *inp, int num_inp, int entry_num) try {
  return rd::identify(inp, num_inp, entry_num, kNetHead, nullptr, ipc356_format);
} GEN_CATCH(RD_ERR_INTERNAL, RD_ERR_INTERNAL)
int tav__ihit_identify(int, tav_inp_struc *inp, int num_inp, int entry_num) try {
  return rd::identify(inp, num_inp, entry_num, kHead, nullptr, no_signature);
} GEN_CATCH(RD_ERR_INTERNAL, RD_ERR_INTERNAL)
int tav__ihit_translate(int, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p) try {
  return not_translated(inp, num_inp, entry_num, break_p, is_hitachi);
} GEN_CATCH(RD_ERR_INTERNAL, RD_ERR_INTERNAL)
int tav__ps_identify(int, tav_inp_struc *inp, int num_inp, int entry_num) try {
  return rd::identify(inp, num_inp, entry_num, kHead, nullptr, ps_format);
} GEN_CATCH(RD_ERR_INTERNAL, RD_ERR_INTERNAL)
int tav__ps_translate(int, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p) try {
  return not_translated(inp, num_inp, entry_num, break_p, is_ps);
} GEN_CATCH(RD_ERR_INTERNAL, RD_ERR_INTERNAL)
int tav__korvel_identify(int, tav_inp_struc *inp, int num_inp, int entry_num) try {
  return rd::identify(inp, num_inp, entry_num, kHead, nullptr, no_signature);
} GEN_CATCH(RD_ERR_INTERNAL, RD_ERR_INTERNAL)
int tav__korvel_translate(int, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p) try {
  return not_translated(inp, num_inp, entry_num, break_p, is_korvel);
} GEN_CATCH(RD_ERR_INTERNAL, RD_ERR_INTERNAL)
int tav__korvel_get_params(tav_korvel_params_struc *params) try {
  GEN_CHECK(GEN_PTR_OK(params), RD_ERR_INTERNAL);
  std::memset(params, 0, sizeof *params);
  return 0;
} GEN_CATCH(RD_ERR_INTERNAL, RD_ERR_INTERNAL)

} // extern "C"
