// A stand-in for the DPF reader's feature, outline and symbol functions and
// its shape handlers: each call is recorded as one line of text (or only
// counted), and a shape definition stores a plain record under the current
// D-code. Header only, so that the benchmarks and fuzz targets take it too.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "photoplot/tav_idpf.h"

namespace dpf_sink {

struct log_struc {
  bool record = true;               // false: count the calls only
  long calls = 0;
  std::vector<std::string> events;
  idpf_trans_struc mods{};          // modifiers of the last definition
  int pending = 0;                  // shapes of the open outline
  int polys = 0;                    // closed outlines not yet made a surface
  int symbols = 0;
};
inline log_struc &log() {
  static log_struc l;
  return l;
}

inline void put(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
inline void put(const char *fmt, ...) {
  log().calls++;
  if (!log().record) return;
  char line[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  log().events.push_back(line);
}

// Database units as mils ("%g").
inline double mil(double db) { return db / 10160.0; }

inline int flash(const double p[2], int d) {
  put("F%d %g,%g", d, mil(p[0]), mil(p[1]));
  return 0;
}
inline int draw(const double s[2], const double e[2], int d) {
  if (idpf_state->contour_open) log().pending++;
  put("D%d %g,%g>%g,%g", d, mil(s[0]), mil(s[1]), mil(e[0]), mil(e[1]));
  return 0;
}
inline int arc(const double s[2], const double e[2], const double c[2], int cw, const idpf_dcode_struc *aper, int d) {
  if (idpf_state->contour_open) log().pending++;
  put("C%d %g,%g>%g,%g@%g,%g %s%s", d, mil(s[0]), mil(s[1]), mil(e[0]), mil(e[1]), mil(c[0]), mil(c[1]),
      cw ? "cw" : "ccw", aper ? "" : " bare");
  return 0;
}
inline int begin_contour(int polarity) {
  log().pending = 0;
  put("outline %d", polarity);
  return 0;
}
inline int close_contour() {
  if (log().pending >= 2) log().polys++;
  log().pending = 0;
  put("close");
  return 0;
}
inline int end_contour_aperture(int d) {
  if (log().polys == 0) {
    if (idpf_dcode_struc *r = idpf_get_dcode(d)) r->ignored = 1;
    put("empty A%d", d);
  } else {
    put("surface A%d", d);
  }
  log().polys = 0;
  return 0;
}
inline int make_contour_surface(int d) {
  put("surface %d", d);
  log().polys = 0;
  return 0;
}
inline int open_symbol(const char *name, int *lyr) {
  *lyr = 5000 + ++log().symbols;
  put("symbol %s", name);
  return 0;
}
inline int place_symbol(const double p[2], int lyr, int negative) {
  put("V %d %g,%g%s", lyr, mil(p[0]), mil(p[1]), negative ? " neg" : "");
  return 0;
}

inline bool starts_number(const char *p, const char *end) {
  return p < end && ((*p >= '0' && *p <= '9') || *p == '-' || *p == '+' || *p == '.');
}

// Any shape: its numbers (each token that begins with a digit, sign or
// point), then modifiers after a ','; the first number is the size.
template <int shape>
int shape_handler(const char *ptr, const char *end, const char **next) {
  idpf_trans_struc mods = shape == DPF_SHAPE_COMPLEX || shape == DPF_SHAPE_BLOCK ? idpf_default_trans
                                                                                  : idpf_state->trans;
  const char *p = ptr;
  int comma = shape == DPF_SHAPE_CONTOUR && ptr < end ? 1 : 0;
  double size = 0.0;
  int sizes = 0;
  while (shape != DPF_SHAPE_CONTOUR && (sizes == 0 || (comma && starts_number(p, end)))) {
    char token[IDPF_TOKEN];
    size_t n = 0;
    if (int s = idpf_next_token(p, end, token, sizeof token, idpf_delims, &p, &comma, &n)) return s;
    if (n == 0) return IDPF_ERR_TEXT;
    double v = 0.0;
    int db = 0;
    if (idpf_parse_number(token, n, &v, nullptr) || idpf_to_db_units(v, &db)) return IDPF_ERR_TEXT;
    if (sizes++ == 0) size = db;
  }
  if (comma)
    if (int s = idpf_parse_modifiers(p, end, &p, &mods)) return s;
  if (next) *next = p;
  idpf_dcode_struc rec{};
  rec.sym_type = shape == DPF_SHAPE_CONTOUR ? IDPF_SYM_CONTOUR : shape;
  rec.reverse = mods.reverse;
  rec.sym_params[0] = static_cast<int>(size * mods.scale);
  rec.pattern = mods.pattern;
  rec.pattern_pitch = mods.pattern_pitch;
  rec.pattern_width = mods.pattern_width;
  if (shape == DPF_SHAPE_CONTOUR) {
    idpf_state->contour_reverse = mods.reverse;
    idpf_state->contour_aper = 1;
  }
  log().mods = mods;
  put("A%d=%s %g", idpf_state->dcode, idpf_shapes[shape].name, mil(size));
  return idpf_set_dcode(idpf_state->dcode, &rec);
}

// Installs the stand-ins for its lifetime, restoring what was there.
struct installed {
  idpf_hooks_struc hooks;
  idpf_handler_fn handlers[DPF_NUM_SHAPES];
  explicit installed(bool record = true) {
    hooks = idpf_hooks;
    for (int i = 0; i < DPF_NUM_SHAPES; i++) handlers[i] = idpf_shapes[i].handler;
    idpf_hooks = {flash, draw, arc, begin_contour, close_contour, end_contour_aperture, make_contour_surface,
                  open_symbol, place_symbol};
    static const idpf_handler_fn by_shape[DPF_NUM_SHAPES] = {
        shape_handler<0>, shape_handler<1>, shape_handler<2>, shape_handler<3>, shape_handler<4>, shape_handler<5>,
        shape_handler<6>, shape_handler<7>, shape_handler<8>, shape_handler<9>, shape_handler<10>};
    for (int i = 0; i < DPF_NUM_SHAPES; i++) idpf_shapes[i].handler = by_shape[idpf_shapes[i].id];
    log() = log_struc{};
    log().record = record;
  }
  ~installed() {
    idpf_hooks = hooks;
    for (int i = 0; i < DPF_NUM_SHAPES; i++) idpf_shapes[i].handler = handlers[i];
  }
  installed(const installed &) = delete;
  installed &operator=(const installed &) = delete;
};

} // namespace dpf_sink
