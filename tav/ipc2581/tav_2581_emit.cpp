// XML text emitter of the IPC-2581 writer: declaration, tags with fixed
// indentation per depth, formatted fragments and the escaping of job texts.
// The sections themselves are written by the other tav_2581_*.cpp files.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gen/gen.h"
#include "ipc2581/tav_2581_int.h"
#include "xml/xml.h"

// The escaping itself is the XML library's (the five entities of the markup
// form); nothing is left to set up here.
int ipc2581w_init_escape_table(void) { return 0; }

std::string ipc2581w_esc_plain(const char *text);
namespace {
// Bytes that XML 1.0 cannot carry become '_', with one warning per export.
void warn_bad_bytes(const char *text, size_t len) {
  if (!out_state || out_state->warned_bytes) return;
  const int bad = TAV_XML_ESC_CTRL | TAV_XML_ESC_UTF8_QMARK;
  if (tav__xml_escape_needed(text, len, bad) == tav__xml_escape_needed(text, len, 0)) return;
  out_state->warned_bytes = 1;
  gen__log_write_severity("WARNING", GEN_MSG("tav_2581", 4101,
                                             "control characters or bytes that are not UTF-8 written as '_' - %s"),
                          ipc2581w_esc_plain(text).c_str());
}
} // namespace

// Escaping without the warning (for the warning's own text).
std::string ipc2581w_esc_plain(const char *text) { return tav__xml_escaped(text, TAV_XML_ESC_IPC2581); }

char *ipc2581w_xml_escape(const char *text) {
  if (!text) return nullptr;
  size_t len = std::strlen(text);
  if (tav__xml_escape_needed(text, len, TAV_XML_ESC_IPC2581) == 0) return nullptr;
  warn_bad_bytes(text, len);
  std::string out;
  tav__xml_escape(out, text, len, TAV_XML_ESC_IPC2581);
  char *r = static_cast<char *>(gen__mem_malloc(out.size() + 1, 1, __FILE__, __LINE__));
  if (!r) return nullptr;
  std::memcpy(r, out.c_str(), out.size() + 1);
  return r;
}

// Escaping for printing builds its result whole or not at all (an allocation
// failure throws), so half-escaped text is never written.
std::string ipc2581w_esc(const char *text) {
  if (!text) return std::string();
  size_t len = std::strlen(text);
  if (tav__xml_escape_needed(text, len, TAV_XML_ESC_IPC2581) == 0) return std::string(text, len);
  warn_bad_bytes(text, len);
  return tav__xml_escaped(text, TAV_XML_ESC_IPC2581);
}

namespace {
// Gathered text is written once it reaches this size.
constexpr size_t FLUSH_AT = 1 << 20;

// The room for len more bytes at the end of out, which grows by them.
char *extend(std::string &out, size_t len) {
  size_t at = out.size();
  out.resize(at + len);
  return out.data() + at;
}

int flush_if_full() { return out_state->out.size() >= FLUSH_AT ? ipc2581w_flush() : 0; }
} // namespace

int ipc2581w_flush(void) {
  GEN_CHECK(out_state && out_state->file, I2581W_ERR_CHECK);
  std::string &out = out_state->out;
  if (out.empty()) return 0;
  size_t len = out.size();
  size_t actual = fwrite_unlocked(out.data(), 1, len, out_state->file);
  out.clear();
  if (actual != len) {
    int e = errno ? errno : EIO;
    gen__err_ext(I2581W_ERR_FILE, "unable to write file - %s (%s)", out_state->full_path, std::strerror(e));
    errno = e;
    gen__log_write_severity("INTERNAL", "(%s) at %s %d\n", "actual == len", "tav_2581", __LINE__);
    gen__err_sound();
    gen__log_write_severity("INTERNAL", "System %s call error : %s at %s %d", "fwrite",
                            std::strerror(errno), "tav_2581", __LINE__);
    return I2581W_ERR_FILE;
  }
  return 0;
}

int ipc2581w_write_bytes(const char *bytes, size_t len) {
  GEN_CHECK(out_state && out_state->file, I2581W_ERR_CHECK);
  if (len) std::memcpy(extend(out_state->out, len), bytes, len);
  return flush_if_full();
}

namespace {
// Formats with vsnprintf into a buffer that grows to the text's size, so
// that a long value is written whole.
int printf_slow(const char *fmt, va_list ap) {
  char small[10000];
  va_list ap2;
  va_copy(ap2, ap);
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  if (n < 0) {
    va_end(ap2);
    GEN_CHECK(n >= 0, I2581W_ERR_CHECK);
  }
  if (static_cast<size_t>(n) < sizeof small) {
    va_end(ap2);
    return ipc2581w_write_bytes(small, static_cast<size_t>(n));
  }
  std::vector<char> big(static_cast<size_t>(n) + 1);
  std::vsnprintf(big.data(), big.size(), fmt, ap2);
  va_end(ap2);
  return ipc2581w_write_bytes(big.data(), static_cast<size_t>(n));
}
} // namespace

namespace {
// Writes v as printf's "%.12f" would (the exact binary value rounded half
// to even at the 12th decimal); nullptr when v is out of the fast range.
char *fixed12(double v, char *out) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  int biased = static_cast<int>(bits >> 52 & 0x7ff);
  uint64_t mant = bits & ((uint64_t{1} << 52) - 1);
  if (biased == 0x7ff || biased > 1023 + 40) return nullptr;   // not finite, or 2^41 and beyond
  int exp2 = biased == 0 ? -1074 : biased - 1075;
  if (biased) mant |= uint64_t{1} << 52;
  // v * 10^12 = mant * 5^12 * 2^(exp2 + 12)
  unsigned __int128 n = static_cast<unsigned __int128>(mant) * 244140625u;
  int shift = -(exp2 + 12);
  unsigned __int128 q;
  if (shift <= 0) {
    q = n << -shift;
  } else if (shift >= 100) {
    q = 0;
  } else {
    q = n >> shift;
    unsigned __int128 rem = n - (q << shift), half = static_cast<unsigned __int128>(1) << (shift - 1);
    if (rem > half || (rem == half && (q & 1))) q++;
  }
  char *p = out;
  if (bits >> 63) *p++ = '-';
  constexpr uint64_t scale = 1000000000000ull;
  uint64_t whole, frac;
  if (q >> 64 == 0) {   // below 18,446,744 units: 64-bit division
    uint64_t q64 = static_cast<uint64_t>(q);
    whole = q64 / scale;
    frac = q64 % scale;
  } else {
    whole = static_cast<uint64_t>(q / scale);
    frac = static_cast<uint64_t>(q % scale);
  }
  p = std::to_chars(p, p + 24, whole).ptr;
  *p++ = '.';
  for (int i = 11; i >= 0; i--) {
    p[i] = static_cast<char>('0' + frac % 10);
    frac /= 10;
  }
  return p + 12;
}
} // namespace

std::string &ipc2581w_out(void) { return out_state->out; }

void ipc2581w_put_len(std::string &out, double value) {
  char num[64];
  if (char *end = fixed12(value, num)) {
    out.append(num, end);
    return;
  }
  char big[400];   // beyond the exact conversion's range (any finite double fits)
  int n = std::snprintf(big, sizeof big, "%.12lf", value);
  if (n > 0) out.append(big, std::min(static_cast<size_t>(n), sizeof big - 1));
}

int ipc2581w_put_done(void) { return flush_if_full(); }

// The conversions the writer uses (%s, %c, %d and lengths as %.12lf) are
// formatted here, numbers by std::to_chars with the digits printf gives;
// a format with any other conversion goes through vsnprintf.
int ipc2581w_printf(const char *fmt, ...) {
  GEN_CHECK(out_state && out_state->file, I2581W_ERR_CHECK);
  std::string &out = out_state->out;
  const size_t mark = out.size();
  va_list ap, whole;
  va_start(ap, fmt);
  va_copy(whole, ap);
  bool own = true;
  for (const char *p = fmt; *p && own; p++) {
    if (*p != '%') {
      const char *q = p + 1;
      while (*q && *q != '%') q++;
      out.append(p, static_cast<size_t>(q - p));
      p = q - 1;
      continue;
    }
    char num[64];
    switch (p[1]) {
    case 's': {
      const char *t = va_arg(ap, const char *);
      out += t ? t : "(null)";
      p++;
      break;
    }
    case 'c': out += static_cast<char>(va_arg(ap, int)); p++; break;
    case 'd': {
      auto r = std::to_chars(num, num + sizeof num, va_arg(ap, int));
      out.append(num, r.ptr);
      p++;
      break;
    }
    case '%': out += '%'; p++; break;
    case '.':
      if (std::strncmp(p, "%.12lf", 6) == 0) {
        double v = va_arg(ap, double);
        if (char *end = fixed12(v, num)) {
          out.append(num, end);
          p += 5;
          break;
        }
        auto r = std::to_chars(num, num + sizeof num, v, std::chars_format::fixed, 12);
        if (r.ec != std::errc()) {   // a value beyond any board: vsnprintf writes it
          own = false;
          break;
        }
        out.append(num, r.ptr);
        p += 5;
        break;
      }
      own = false;
      break;
    default: own = false; break;
    }
  }
  va_end(ap);
  int status = 0;
  if (own) {
    status = flush_if_full();
  } else {
    out.resize(mark);
    status = printf_slow(fmt, whole);
  }
  va_end(whole);
  return status;
}

namespace {
void put_indent(std::string &out, int depth) {
  if (depth > 0) out.append(static_cast<size_t>(depth), ' ');
}
} // namespace

// The fragment "%<d+1>c%s" printed with '<' and the name: '<' right-aligned in
// a field of depth+1 characters.
int ipc2581w_start_elem(const char *name, int depth) {
  GEN_CHECK(out_state && out_state->file, I2581W_ERR_CHECK);
  std::string &out = out_state->out;
  put_indent(out, depth);
  out += '<';
  out += name;
  return flush_if_full();
}

int ipc2581w_open_tag(const char *name, int depth) {
  GEN_TRY(ipc2581w_start_elem(name, depth));
  return ipc2581w_write_bytes(">\r\n", 3);
}

int ipc2581w_close_tag(const char *name, int depth) {
  GEN_CHECK(out_state && out_state->file, I2581W_ERR_CHECK);
  std::string &out = out_state->out;
  put_indent(out, depth);
  out += "</";
  out += name;
  out += ">\r\n";
  return flush_if_full();
}

int ipc2581w_text_elem(const char *name, int depth, const char *text) {
  GEN_TRY(ipc2581w_start_elem(name, depth));
  GEN_TRY(ipc2581w_printf("%c%s", '>', ipc2581w_esc(text).c_str()));
  GEN_CHECK(out_state && out_state->file, I2581W_ERR_CHECK);
  std::string &out = out_state->out;
  out += "</";
  out += name;
  out += ">\r\n";
  return flush_if_full();
}

int ipc2581w_write_xml_decl(void) {
  char encoding[64] = "UTF-8";
  gen__nls_encoding_xml(encoding);
  GEN_TRY(ipc2581w_printf("%c?%s", '<', "xml"));
  GEN_TRY(ipc2581w_printf(" %s=\"%s\"", "version", "1.0"));
  GEN_TRY(ipc2581w_printf(" %s=\"%s\"", "encoding", encoding));
  return ipc2581w_printf(" ?%c\r\n", '>');
}
