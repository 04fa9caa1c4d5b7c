// Recognition of Sieb & Meyer 1000 and 3000 programs: the identify function
// of format table B's three Sieb & Meyer rows, the content test (header,
// score words, the X..Y..T.. line, the tool table in the file's tail), the
// line reader and the tool table scan that the program reader shares.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gen/gen.h"
#include "nc/tav_ism.h"
#include "readers/rd_frame.h"
#include "readers/rd_util.h"

namespace {

// The plain range test also holds for negative char values, for which the library's isdigit is
// undefined, and it does not depend on the locale.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// [blanks][+-]digits at *p into *v (checked); *p moves past it.
bool scan_int(const char **p, int *v) {
  // The scan runs on a copy, so a refused number leaves *p where it was.
  const char *q = *p;
  while (*q == ' ' || *q == '\t') q++;
  // start is taken before the sign, so that rd::parse_int gets the sign together with the digits.
  const char *start = q;
  if (*q == '+' || *q == '-') q++;
  if (!is_digit(*q)) return false;
  while (is_digit(*q)) q++;
  if (!rd::parse_int(start, static_cast<size_t>(q - start), v)) return false;
  *p = q;
  return true;
}

bool scan_real(const char **p, double *v) {
  char *end = nullptr;
  // strtod skips leading white space itself. When it finds no number it sets end to the start of
  // the text, which is what the next test looks for.
  double d = std::strtod(*p, &end);
  if (end == *p) return false;
  *v = d;
  *p = end;
  return true;
}

// "T%dD%d" at the start of text (text ends at a NUL).
bool match_td(const char *text, int *tool, int *diam) {
  // "T1D80" gives tool 1 and diameter 80. Text after the second number is not looked at, and *tool
  // may already be written when the match fails at the "D".
  const char *p = text;
  if (*p++ != 'T') return false;
  if (!scan_int(&p, tool)) return false;
  if (*p++ != 'D') return false;
  return scan_int(&p, diam);
}

// A tool size of the tool table in database units.
int store_size(int tool, int diam) {
  // Table sizes are hundredths of an inch or, with tool_units 1, of a millimetre: 80 is 0.8 mm,
  // about 0.0315 inch. So tool_units must be set before the table is stored. The caller has
  // already limited tool to 0 to 99.
  double inches = diam / 100.0;
  if (ism_state.tool_units == 1) inches /= 25.4;
  int db = 0;
  if (!rd::round32(inches * GEN_DB_PER_INCH, &db)) return gen__log_internal("size fits", __FILE__, __LINE__, ISM_ERR_INTERNAL);
  ism_state.tool_size[tool] = db;
  return 0;
}

// Lines the content test reads, each a run of at most 99 bytes.
constexpr int kSniffLines = 300;

} // namespace

int ism_match_xyt(const char *line, int *match) {
  GEN_CHECK(GEN_PTR_OK(line) && GEN_PTR_OK(match), ISM_ERR_INTERNAL);
  *match = 0;
  // The three letters must share one case: "X1.5Y2T3" and "x1.5y2t3" match, "X1.5y2T3" does not.
  // Text after the T number is ignored.
  for (const char *letters : {"XYT", "xyt"}) {
    const char *p = line;
    double x = 0, y = 0;
    int t = 0;
    // The letter is tested before its number is scanned, so a line that ends early fails at its
    // NUL and nothing beyond it is read.
    if (*p++ != letters[0] || !scan_real(&p, &x)) continue;
    if (*p++ != letters[1] || !scan_real(&p, &y)) continue;
    if (*p++ != letters[2] || !scan_int(&p, &t)) continue;
    *match = 1;
    return 0;
  }
  return 0;
}

// With scan set, the positive diameters are summed and counted for ism_sniff; without it, the
// sizes go into ism_state for ism_read_program. A record is either a "T1D80" line or six fields
// that each end in "$", and the last record read decides *format.
int ism_read_tool_table(const char *buf, size_t length, int scan, int *format, double *sum, int *count) {
  GEN_CHECK(GEN_PTR_OK(buf) && length > 0, ISM_ERR_INTERNAL);
  if (format) *format = -1;
  int counter = 1;
  double total = 0.0;
  const char *end = buf + length;
  const char *p = static_cast<const char *>(std::memchr(buf, '$', length));
  // Without a "$" there is no table: *format is -1, while *sum and *count keep what the caller put
  // there.
  if (!p) return 0;
  p++;
  // The next "$" after q, or null.
  auto past_dollar = [&](const char *q) -> const char * {
    if (q >= end) return nullptr;
    const char *d = static_cast<const char *>(std::memchr(q, '$', static_cast<size_t>(end - q)));
    return d ? d + 1 : nullptr;
  };
  // A tool's diameter: stored, or while scanning added to the total.
  auto take = [&](int tool, int diam) -> int {
    if (!scan) {
      // Here a zero diameter is stored and counted too, because counter is also the tool number of
      // the next "$" record; skipping one would shift the tools after it.
      GEN_TRY(store_size(tool, diam));
      counter++;
    } else if (diam > 0) {
      total += diam / 100.0;
      counter++;
    }
    return 0;
  };
  while (p && p < end) {
    char c = *p;
    if (c == 'T') {
      const char *nl = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      // A "T" line counts only when its line feed is in the buffer; a cut-off last line ends the
      // scan.
      if (!nl) break;
      char line[150];
      if (!(nl - p < static_cast<long>(sizeof(line)) - 1))
        return gen__log_internal("end-start < sizeof(line)-1", __FILE__, __LINE__, ISM_ERR_INTERNAL);
      std::memcpy(line, p, static_cast<size_t>(nl - p));
      line[nl - p] = '\0';
      int tool = 0, diam = 0;
      if (match_td(line, &tool, &diam)) {
        if (tool < 0 || tool > 99) {
          gen__err_ext(ISM_ERR_TOOL, GEN_MSG("tav_ism", 3479, "Tool - %d\n"), tool);
          return ISM_ERR_TOOL;
        }
        GEN_TRY(take(tool, diam));
        if (format) *format = TAV_FORMAT_SM3000;
      }
      // From a "T" line the scan jumps straight to the next "T", so once one has been met no more
      // "$" records are read.
      const char *t = static_cast<const char *>(std::memchr(nl + 1, 'T', static_cast<size_t>(end - nl - 1)));
      if (!t) break;
      p = t;
      continue;
    }
    if (is_digit(c) || c == '$') {
      int diam = 0;
      if (c != '$') {
        const char *q = p;
        while (q < end && is_digit(*q)) q++;
        // Nine digits are at most 999999999, which fits an int, so the sum below cannot overflow.
        if (q - p > 9) return gen__log_internal("diameter fits", __FILE__, __LINE__, ISM_ERR_INTERNAL);
        for (const char *d = p; d < q; d++) diam = diam * 10 + (*d - '0');
      }
      // Fields two to six, then past the "$" that ends the record.
      for (int field = 2; field <= 6 && p; field++) p = past_dollar(p);
      if (!p) break;
      int tool = counter;
      if (tool < 0 || tool > 99) {
        gen__err_ext(ISM_ERR_TOOL, GEN_MSG("tav_ism", 3451, "Tool - %d\n"), tool);
        return ISM_ERR_TOOL;
      }
      GEN_TRY(take(tool, diam));
      if (format) *format = TAV_FORMAT_SM1000;
      p = past_dollar(p);
      continue;
    }
    p++;
  }
  // counter is the number of the next tool and starts at 1, so the tools taken are one fewer.
  if (count) *count = counter - 1;
  if (sum) *sum = total;
  return 0;
}

int ism_sniff(const char *path, tav_axy_struc *axy_params_p, int *tool_units_p, unsigned char *drill_p,
              int *tav_format_p, unsigned char *identified_p) {
  if (!(GEN_PTR_OK(path) && GEN_PTR_OK(axy_params_p) && GEN_PTR_OK(tool_units_p) && GEN_PTR_OK(drill_p) &&
        GEN_PTR_OK(tav_format_p) && GEN_PTR_OK(identified_p)))
    return gen__log_internal("((ullong)(path) > 1000) && ((ullong)(axy_params_p) > 1000) && ((ullong)(tool_units_p) "
                             "> 1000) && ((ullong)(drill_p) > 1000) && ((ullong)(tav_format_p) > 1000) && "
                             "((ullong)(identified_p) > 1000)",
                             __FILE__, __LINE__, ISM_ERR_INTERNAL);
  *identified_p = 0;
  std::string head;
  if (rd::read_head(path, kSniffLines * 99, &head) != 0) {
    gen__err_ext(ISM_ERR_OPEN, GEN_MSG("tav_ism", 511, "unable to open file - %s"), path);
    return ISM_ERR_OPEN;
  }
  char value[64] = "";
  int found = 0;
  GEN_TRY(gen__cfg_get("tav_drl_def_drill", value, sizeof value, &found));
  int def_drill = 0;
  if (found && !rd::parse_int(value, std::strlen(value), &def_drill)) def_drill = 0;

  std::vector<tav_axy_elem_struc> elems(ISM_MAX_ELEMS);
  int score = 0, header = -1, g_count = 0, non_empty = 0;
  char last = ' ';
  char line[100];
  size_t pos = 0;
  for (int n = 0; n < kSniffLines && rd::next_run(head, &pos, sizeof line, line); n++) {
    size_t len = std::strlen(line);
    while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r' || line[len - 1] == 26)) line[--len] = '\0';
    // Line ends and the end-of-file character 26 are stripped first, so a line of nothing else
    // does not use up one of the 30 lines in which a header may stand.
    if (len == 0) continue;
    non_empty++;
    if (non_empty <= 30 && len >= 5 && line[0] == '%') {
      const char *q = line + (line[1] == '%' ? 2 : 1);
      if (is_digit(*q)) {
        int v = 0;
        // "%1000" and "%%3000" both pass. The header alone brings the score to the 4 points
        // needed, and its line is not handed to the splitter.
        if (scan_int(&q, &v) && (v == 1000 || v == 1001 || v == 3000)) {
          header = v == 3000 ? TAV_FORMAT_SM3000 : TAV_FORMAT_SM1000;
          score = 4;
          continue;
        }
      }
    }
    if (score < 4 && def_drill == 3) {
      int match = 0;
      GEN_TRY(ism_match_xyt(line, &match));
      if (match) score += 4;
    }
    int num = 0;
    if (int st = tav__axy_break_string(line, len, axy_params_p, "", elems.data(), ISM_MAX_ELEMS, &num, AXY_SPLIT_DB)) {
      // A line the splitter refuses: this is no program of ours.
      if (gen__log_print_debug("tav_ism")) gen__log_write_severity(0, "split status %d: %s\n", st, line);
      return 0;
    }
    for (int k = 0; k < num; k++) {
      const tav_axy_elem_struc &e = elems[k];
      switch (e.kind) {
        case AXY_ELEM_CODE:
          if (e.length == 1) last = static_cast<char>(e.p[0] >= 'A' && e.p[0] <= 'Z' ? e.p[0] + 32 : e.p[0]);
          break;
        case AXY_ELEM_NUMBER: {
          double v = e.value;
          if (last == 'm' && (v == 50 || v == 60)) score++;
          if (last == 'g') {
            if (v == 11 || v == 49 || v == 50) score++;
            if (v != 90 && v != 91) g_count++;
          }
          if (last == 'v' && (v == 1 || v == 2)) score++;
          if (last == 'w' && v >= 2 && v <= 65000) score++;
          // The letter is used up by its first number, so a second number behind the same letter
          // scores nothing.
          last = ' ';
          break;
        }
        case AXY_ELEM_COORD:
        case AXY_ELEM_LETTER: break;
        default: return gen__log_internal("0", __FILE__, __LINE__, ISM_ERR_INTERNAL);
      }
    }
  }
  // With "$" as the separator, a "$" near the end proves no tool table, so such a file must reach
  // 4 points by its words.
  if (score < 4 && axy_params_p->sep == '$') return 0;

  std::string tail;
  if (rd::read_tail(path, 300, &tail) != 0) {
    gen__log_internal("ptr_size == f_size", __FILE__, __LINE__, ISM_ERR_INTERNAL);
    gen__log_write_severity("ERROR", GEN_MSG("tav_ism", 633, "unable to read file - %s"), path);
    return ISM_ERR_INTERNAL;
  }
  int table = -1, tools = 0;
  double sum = 0.0;
  if (!tail.empty()) {
    if (int st = ism_read_tool_table(tail.data(), tail.size(), 1, &table, &sum, &tools)) {
      // A tool table that cannot be read: the file is not recognised, and
      // the other entries of the list are still examined.
      gen__log_write_severity("WARNING", "Sieb & Meyer tool table not read (status %d) - %s\n", st, path);
      return 0;
    }
  }
  if (score < 4 && table == -1) return 0;
  *tav_format_p = table != -1 ? table : header != -1 ? header : TAV_FORMAT_SM3000;
  *drill_p = g_count > 3 ? 0 : 1;
  // One tool is too little to judge by. Diameters 80 and 120 average 1.0, which gives units 1; 3
  // and 4 average 0.035, which gives units 0.
  if (tools >= 2) {
    double avg = sum / tools;
    *tool_units_p = avg < 0.3 ? 0 : avg < 25.4 ? 1 : axy_params_p->units;
  } else {
    *tool_units_p = axy_params_p->units;
  }
  axy_params_p->sep = '\n';
  *identified_p = 1;
  return 0;
}

extern "C" int tav__ism_identify(int, tav_inp_struc *inp, int num_inp, int entry_num) try {
  if (int s = rd::check_args(inp, num_inp, entry_num, ISM_ERR_INTERNAL, __FILE__, __LINE__)) return s;
  tav_inp_struc &e = inp[entry_num];
  if (e.lib.is_dir || e.lib.axy.char_fmt == OTHER_CHAR) return 0;
  // A file of more than 100 bytes must have been analysed before; smaller ones are examined either
  // way.
  if (!(gen__fs_file_size(e.lib.path) <= 100 || e.lib.axy.analysed)) return 0;
  // The sniff works on a copy of the format and changes its separator, so the entry is written
  // only once the file is recognised.
  tav_axy_struc axy = e.lib.axy;
  int tool_units = 0, format = -1;
  unsigned char drill = 1, identified = 0;
  if (int st = ism_sniff(e.lib.path, &axy, &tool_units, &drill, &format, &identified))
    return gen__log_status_check(st, __FILE__, __LINE__);
  if (!identified) return 0;
  e.user.format = format;
  e.lib.axy = axy;
  e.u.nc.slot[1].drill = drill;
  // tav__ism_translate later hands this slot's units to the program reader, where they scale the
  // stored tool sizes.
  e.u.nc.slot[1].units = tool_units;
  e.user.identify = 1;
  e.user.visible = 1;
  return 0;
} GEN_CATCH(ISM_ERR_NOMEM, ISM_ERR_INTERNAL)
