// AutoPlot Gerber as files write it: the parameter block at the head of a
// file with its file-name rule, and the tables of G codes, M codes,
// parameter-statement keywords and aperture shapes. What the codes do to a
// translation is in tav_iatp_stmt.cpp and tav_iatp_aper.cpp.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "gen/gen.h"
#include "photoplot/tav_iatp.h"

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
// Characters that stop the search for a file name: a quote opens or closes one, while '%' or ';'
// means the statement ended first.
bool name_mark(char c) { return c == '%' || c == ';' || c == '"' || c == '\''; }
bool quote(char c) { return c == '"' || c == '\''; }

// Keywords of the parameter block, in the order they are tried.
enum { BLK_ZERO, BLK_MODE, BLK_UNIT, BLK_FORM, BLK_NEXT, BLK_SUBF };
// The position in this list is the id tested by the switch in iatp_read_param_block, so its order
// must match the enum above.
const char *const k_par_keywords[] = {"ZERO", "MODE", "UNIT", "FORM", "NEXT", "SUBF"};

// iatp_file_name compares with "less than", so 63 characters is the longest name accepted.
constexpr size_t kBlockName = 64;   // NEXT= and SUBF= names of the block are shorter

const iatp_gcode_row k_gcodes[] = {
    {1, IATP_LINEAR, IATP_G_CONTINUE},   {55, IATP_LINEAR, IATP_G_CONTINUE},
    {2, IATP_CW, IATP_G_CONTINUE},       {20, IATP_CW, IATP_G_CONTINUE},
    {21, IATP_CW, IATP_G_CONTINUE},      {3, IATP_CCW, IATP_G_CONTINUE},
    {30, IATP_CCW, IATP_G_CONTINUE},     {31, IATP_CCW, IATP_G_CONTINUE},
    {10, IATP_X10, IATP_G_CONTINUE},     {11, IATP_X0_1, IATP_G_CONTINUE},
    {12, IATP_X0_01, IATP_G_CONTINUE},   {60, IATP_X100, IATP_G_CONTINUE},
    {54, -1, IATP_G_SELECT},             {70, -1, IATP_G_INCH},
    {71, -1, IATP_G_MM},                 {74, IATP_LINEAR, IATP_G_QUAD1},
    {75, -1, IATP_G_QUAD4},              {90, -1, IATP_G_ABS},
    {91, -1, IATP_G_INC},                {6, IATP_LINEAR, IATP_G_UNSUPPORTED},
    {7, IATP_LINEAR, IATP_G_UNSUPPORTED}, {52, IATP_LINEAR, IATP_G_UNSUPPORTED},
    {53, IATP_LINEAR, IATP_G_UNSUPPORTED}, {56, IATP_LINEAR, IATP_G_UNSUPPORTED},
    {57, IATP_LINEAR, IATP_G_UNSUPPORTED}, {58, IATP_LINEAR, IATP_G_UNSUPPORTED},
};
// Stands in for any code not in the table, so iatp_gcode never returns null.
const iatp_gcode_row k_gcode_other = {-1, IATP_LINEAR, IATP_G_END};

struct mcode_row {
  // Both ends of the range are included.
  int from, to, action;
};
const mcode_row k_mcodes[] = {
    {0, 1, IATP_M_GO_ON}, {2, 2, IATP_M_END_PLOT}, {30, 30, IATP_M_END_PLOT},
    {50, 54, IATP_M_UNSUPPORTED}, {60, 65, IATP_M_UNSUPPORTED},
};

// Each row gives a name, the aperture type and the way the shape is read: 1 for a flash, 0 for a
// line between two points, 3 for an arc. The type -1 of POL sends it to the outline reader.
const iatp_shape_row k_shapes[] = {
    {"CIR", 0, 1}, {"SQR", 1, 1}, {"REC", 2, 1}, {"LNE", 1, 0}, {"REL", 0, 0},
    {"ARC", 1, 3}, {"REA", 0, 3}, {"DIA", 6, 1}, {"POL", -1, -1},
};

// The first matching prefix wins, so a keyword that begins another one would have to come after
// it. A 0 marks keywords that need no '='; APR is listed without its dot because a ',' and a
// divisor may follow.
const iatp_stmt_keyword k_stmt_keywords[] = {
    {"MODE", 1, iatp_kw_mode}, {"UNIT", 1, iatp_kw_unit}, {"ZERO", 1, iatp_kw_zero},
    {"FORM", 1, iatp_kw_form}, {"IMTP", 1, iatp_kw_imtp}, {"CROS", 1, iatp_kw_cros},
    {"XSCL", 1, iatp_kw_xscl}, {"YSCL", 1, iatp_kw_yscl}, {"MIRR", 1, iatp_kw_mirr},
    {"XOFS", 1, iatp_kw_xofs}, {"YOFS", 1, iatp_kw_yofs}, {"NEXT", 1, iatp_kw_next},
    {"SXOF", 1, iatp_kw_sxof}, {"SYOF", 1, iatp_kw_syof}, {"MRGE", 1, iatp_kw_mrge},
    {"NFLG", 1, iatp_kw_nflg}, {"POEX", 1, iatp_kw_poex}, {"POIN", 1, iatp_kw_poin},
    {"SUBF", 1, iatp_kw_subf}, {"PAR.", 0, nullptr},      {"EOP.", 0, nullptr},
    {"APR", 0, iatp_kw_apr},
};

} // namespace

// Compares without regard to case and stops at end, so the text needs no terminating null.
bool iatp_prefix(const char *text, const char *end, const char *key) {
  for (; *key; key++, text++)
    if (text >= end || upper(*text) != upper(*key)) return false;
  return true;
}

std::string iatp_strip_white(const std::string &s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (!white(c)) out += c;
  return out;
}

bool iatp_file_name(const char *from, const char *end, size_t limit, std::string *name) {
  name->clear();
  const char *p = from;
  while (p < end && !name_mark(*p)) p++;
  // Finding no name is not a failure: the result is true with an empty name. False is kept for
  // names that reach the limit.
  if (p >= end) return true;
  if (!quote(*p)) {
    // A '-' directly before the mark is itself the name, so -% gives "-" without quotes.
    if (p > from && p[-1] == '-') *name = "-";
    return name->size() < limit;
  }
  const char *q = p + 1;
  while (q < end && !name_mark(*q)) q++;
  // A name that is not closed by a quote before the next '%' or ';' is treated as absent.
  if (q >= end || !quote(*q)) return true;
  const char *base = p + 1;
  // Keeps what follows the last '/', so "out/top.gbr" becomes top.gbr.
  for (const char *k = p + 1; k < q; k++)
    if (*k == '/') base = k + 1;
  if (static_cast<size_t>(q - base) >= limit) return false;
  name->assign(base, static_cast<size_t>(q - base));
  return true;
}

int iatp_read_param_block(const std::string &head, iatp_param_block *b) {
  *b = iatp_param_block();
  // Without both markers the result is still 0, with found false and the defaults unchanged.
  size_t par = head.find("PAR.");
  if (par == std::string::npos) return 0;
  size_t eop = head.find("EOP.", par + 4);
  if (eop == std::string::npos) return 0;
  b->found = true;
  const char *text = head.data();
  const char *end = text + head.size();
  for (size_t k = par + 4; k < eop; k++) {
    if (text[k] != '=' || k < 4) continue;
    // The keyword is the four characters right before the '='; anything further left is ignored.
    const char *key = text + k - 4;
    int id = -1;
    for (int t = 0; t < static_cast<int>(sizeof k_par_keywords / sizeof *k_par_keywords) && id < 0; t++)
      if (iatp_prefix(key, text + k, k_par_keywords[t])) id = t;
    const char *v = text + k + 1;
    char c = v < end ? upper(*v) : '\0';
    switch (id) {
      // An unknown letter keeps the earlier value, and when a keyword is repeated the last valid
      // one counts.
      case BLK_ZERO: b->zero = c == 'L' ? 1 : c == 'N' ? 0 : c == 'T' ? 2 : b->zero; break;
      case BLK_MODE: b->mode = c == 'A' ? 0 : c == 'I' ? 1 : b->mode; break;
      case BLK_UNIT: b->unit = c == 'I' ? 0 : c == 'M' ? 1 : b->unit; break;
      case BLK_FORM:
        // The two digits are read from fixed places, first and third, so "2.4" gives 2 and 4. Each
        // must be 1 to 6 and is taken or left independently of the other.
        if (v < end && *v >= '1' && *v <= '6') b->form0 = *v - '0';
        if (v + 2 < end && v[2] >= '1' && v[2] <= '6') b->form1 = v[2] - '0';
        break;
      case BLK_NEXT:
      case BLK_SUBF: {
        std::string name;
        if (!iatp_file_name(v, end, kBlockName, &name))
          return gen__log_internal("strlen(name) < 64", __FILE__, __LINE__, IATP_ERR_INTERNAL);
        if (id == BLK_NEXT) {
          b->next = name;
          // A later NEXT without a name cancels an earlier one, whereas SUBF names are collected.
          b->has_next = !name.empty();
        } else if (!name.empty()) {
          b->subf.push_back(name);
        }
        break;
      }
      default: break;
    }
  }
  return 0;
}

void iatp_apply_param_block(const iatp_param_block &b, tav_axy_struc *axy) {
  // A negative field was not given in the block and leaves the caller's setting alone.
  if (b.zero >= 0) axy->zeroes = b.zero;
  if (b.unit >= 0) {
    // Going from inches to mm moves one digit in front of the point, so 2.4 becomes 3.3 and the
    // total stays 6. This has to precede the FORM lines below, whose explicit digits take
    // priority.
    if (axy->units == 0 && b.unit == 1) {
      axy->nf[0] += 1;
      axy->nf[1] -= 1;
    }
    axy->units = b.unit;
  }
  if (b.mode >= 0) axy->coord = b.mode;
  if (b.form0 >= 0) axy->nf[0] = b.form0;
  if (b.form1 >= 0) axy->nf[1] = b.form1;
  axy->decimal = 0;
}

int iatp_debug(const char *fmt, ...) {
  if (!gen__cfg_getenv("IATP_DEBUG")) return 0;
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  // Longer messages are cut to 1023 characters and remain terminated.
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  size_t n = std::strlen(text);
  // The log call adds its own line end, so the one in the message is removed to avoid a blank
  // line.
  if (n > 0 && text[n - 1] == '\n') text[n - 1] = '\0';
  gen__log_write_severity(2, "%s\n", text);
  return 0;
}

const iatp_gcode_row *iatp_gcode(int code) {
  for (const iatp_gcode_row &r : k_gcodes)
    if (r.code == code) return &r;
  return &k_gcode_other;
}

int iatp_mcode(int code) {
  for (const mcode_row &r : k_mcodes)
    if (code >= r.from && code <= r.to) return r.action;
  // Codes outside the listed ranges, such as 3 or 40, yield the end action and are not ignored.
  return IATP_M_END;
}

const iatp_stmt_keyword *iatp_stmt_keywords(int *count) {
  *count = static_cast<int>(sizeof k_stmt_keywords / sizeof *k_stmt_keywords);
  return k_stmt_keywords;
}

const iatp_shape_row *iatp_aperture_shapes(int *count) {
  *count = static_cast<int>(sizeof k_shapes / sizeof *k_shapes);
  return k_shapes;
}
