// Codec of "Excellon .Img" sets: the 6-bit digit numbers of image records,
// the forms of aperture names and the text of written records and aperture
// lines. Reading and writing whole files is elsewhere (tav_exci_read.cpp,
// tav_exci_img.cpp, tav_exci_write.cpp, tav_exci_apt_write.cpp).
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tav_units.h"
#include "gen/gen.h"
#include "photoplot/tav_exci.h"

const char exci_b64_digits[65] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

namespace {

char g_b64_buf[8];

int digit_value(char c) {
  const char *p = c ? std::strchr(exci_b64_digits, c) : nullptr;
  return p ? static_cast<int>(p - exci_b64_digits) : -1;
}

// Digits of an unsigned magnitude into out (at least 7 bytes); their count.
size_t encode_magnitude(uint32_t v, char *out) {
  size_t n = 0;
  while (v > 0 && n < 6) {
    out[n++] = exci_b64_digits[v & 63];
    v >>= 6;
  }
  out[n] = '\0';
  return n;
}

// A signed field: "." for 0, a '-' before a negative magnitude; its length.
size_t encode_signed(int value, char *out) {
  if (value == 0) {
    std::strcpy(out, ".");
    return 1;
  }
  if (value > 0) return encode_magnitude(static_cast<uint32_t>(value), out);
  out[0] = '-';
  return 1 + encode_magnitude(0u - static_cast<uint32_t>(value), out + 1);
}

// Aperture kinds by name prefix, tried in order (exci_apt_names).
const struct {
  const char *prefix;
  exci_apt_kind kind;
} exci_apt_names[] = {{"RC", EXCI_APT_RECT}, {"CIR", EXCI_APT_ROUND}};

} // namespace

const char *exci_encode_b64_number(int value) {
  if (value <= 0) {
    g_b64_buf[0] = '\0';
    return g_b64_buf;
  }
  encode_magnitude(static_cast<uint32_t>(value), g_b64_buf);
  return g_b64_buf;
}

int exci_format_b64_signed(int value, char *out) {
  GEN_CHECK(GEN_PTR_OK(out), EXCI_ERR_INTERNAL);
  encode_signed(value, out);
  return 0;
}

uint32_t exci_decode_b64_number(const char *text) {
  if (!GEN_PTR_OK(text)) {
    gen__log_internal("((ullong)(str) > 1000)", __FILE__, __LINE__, EXCI_ERR_INTERNAL);
    return 0;
  }
  uint32_t v = 0;
  for (int shift = 0; shift < 36; shift += 6) {
    int d = digit_value(*text++);
    if (d < 0) break;
    v |= static_cast<uint32_t>(d) << shift;   // the sixth digit keeps its two low bits
  }
  return v;
}

int exci_apt_name_kind(const char *name, const char **rest) {
  if (rest) *rest = name;
  for (const auto &n : exci_apt_names) {
    size_t len = std::strlen(n.prefix);
    if (gen__str_strncasecmp(name, n.prefix, len) == 0 && std::isdigit(static_cast<unsigned char>(name[len]))) {
      if (rest) *rest = name + len;
      return n.kind;
    }
  }
  return EXCI_APT_IMAGE;
}

bool exci_apt_size_to_db(const char *text, double unit_factor, int *db) {
  double v = 0;
  int valid = 0;
  if (!text || !*text || gen__str_get_double(text, &v, &valid) != 0 || !valid) return false;
  double d = v * unit_factor * TAV_DB_PER_MIL;
  int r = 0;
  if (d < 0 || gen__round_int(d, &r) != 0) return false;
  *db = r;
  return true;
}

void exci_put_record(std::string &buf, char letter, const int *fields, int count) {
  // A field takes at most 8 bytes (blank, sign, six digits).
  char line[2 + 8 * 12];
  size_t n = 0;
  line[n++] = letter;
  for (int i = 0; i < count && i < 12; i++) {
    line[n++] = ' ';
    n += encode_signed(fields[i], line + n);
  }
  line[n++] = '\n';
  buf.append(line, n);
}

const char exci_apt_header[] = "#UNIT=MIL\n#GRANULARITY=0.1\n";

std::string exci_apt_round_name(const char *d) { return std::string("cir") + d; }

std::string exci_apt_rect_name(const char *w, const char *h) { return std::string("rc") + w + "x" + h; }

std::string exci_apt_line(int dcode, const std::string &name, bool sub_image) {
  return std::to_string(dcode) + "=" + name + (sub_image ? " POS 1.0000\n" : "\n");
}
