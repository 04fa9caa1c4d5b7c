// The input report: a dated plain-text file with one block per input entry
// (path, size, format, step and layer, times, errors, and a part by format:
// number-format parameters, wheel, D-codes, tool histogram, or the reader
// library's own report) and an optional grand total of D-codes over all
// translated Gerber layers. Every fixed text passes through the catalogue.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "dml/dml.h"
#include "gen/gen.h"
#include "input/tav_inp_int.h"
#include "photoplot/tav_idpf.h"

namespace {

int inp_internal(const char *expr, int line) { return gen__log_internal(expr, __FILE__, line, INP_ERR_INTERNAL); }

// Many of these texts serve as printf formats, so a catalogue translation must keep the same
// conversions in the same order as the English text.
#define NLS(key, text) gen__nls_nlst(GEN_MSG("tav_inp", key, text))

// Option word lists of the number-format lines.
const char *const char_fmt_opts[] = {"@$@#tav_inp@$@#GENERAL@$@#4304@$@#ascii", "@$@#tav_inp@$@#GENERAL@$@#4304@$@#ebcdic",
                                     "@$@#tav_inp@$@#GENERAL@$@#4304@$@#eia", "@$@#tav_inp@$@#GENERAL@$@#4304@$@#binary"};
// Indexed directly by the units value, 0 for inch and 1 for mm, for coordinates and tool sizes
// alike. Reordering any of these lists changes what the report says.
const char *const units_opts[] = {"@$@#tav_inp@$@#GENERAL@$@#4305@$@#inch", "@$@#tav_inp@$@#GENERAL@$@#4305@$@#mm"};
const char *const coord_opts[] = {"@$@#tav_inp@$@#GENERAL@$@#4306@$@#absolute",
                                  "@$@#tav_inp@$@#GENERAL@$@#4306@$@#incremental"};
const char *const zeroes_opts[] = {"@$@#tav_inp@$@#GENERAL@$@#4307@$@#none", "@$@#tav_inp@$@#GENERAL@$@#4307@$@#leading",
                                   "@$@#tav_inp@$@#GENERAL@$@#4307@$@#trailing"};

// Leaves the enclosing function with an error when opt would index past the list. opts must be a
// real array, because sizeof on a pointer would give a wrong count, and opt is evaluated more than
// once.
#define OPT_CHECK(opts, opt)                                                                                    \
  do {                                                                                                          \
    if (!((opt) >= 0 && (opt) < static_cast<int>(sizeof(opts) / sizeof((opts)[0]))))                           \
      return inp_internal("opt >= 0 && opt < (sizeof(" #opts ")/sizeof((" #opts ")[0]))", __LINE__);            \
  } while (0)

// A stream that failed to take what was written is a write error of the file.
int stream_status(FILE *fp) { return std::ferror(fp) ? INP_ERR_OPEN_WRITE : 0; }

// Returns 0 whatever happens to the write; the stream's error flag stays set and stream_status
// picks it up later.
int inp_report_rule_line(FILE *fp) {
  std::fputs("----------------------------------------------------------------------\n", fp);
  return 0;
}

// Writes no newline: it goes directly before each line of an entry's details.
int inp_report_indent(FILE *fp) {
  std::fputs("        ", fp);
  return 0;
}

// The range test comes first, so unset ids such as -1 or 0 are turned down without asking the
// database.
bool valid_entity(int id) { return id >= 1 && dml__data_valid_id(id); }

// The lines shared by the Gerber and drill parts. Options are checked before the first line is
// written, except zeroes and tool_units, which are checked only where they are printed. tool_units
// of -1 leaves out the tool line.
int inp_report_axy_params(FILE *fp, const tav_axy_struc *axy, int tool_units) {
  OPT_CHECK(char_fmt_opts, axy->char_fmt);
  OPT_CHECK(units_opts, axy->units);
  OPT_CHECK(coord_opts, axy->coord);
  inp_report_indent(fp);
  std::fprintf(fp, NLS(4315, "Data type         : %s\n"), gen__nls_nlst(char_fmt_opts[axy->char_fmt]));
  inp_report_indent(fp);
  std::fprintf(fp, NLS(4320, "Units             : %s\n"), gen__nls_nlst(units_opts[axy->units]));
  inp_report_indent(fp);
  std::fprintf(fp, NLS(4325, "Coordinates       : %s\n"), gen__nls_nlst(coord_opts[axy->coord]));
  // Omitted zeroes and digit counts matter only for coordinates without a decimal point. nf of {2,
  // 4} prints as 2.4, two integer and four fractional digits.
  if (!axy->decimal) {
    OPT_CHECK(zeroes_opts, axy->zeroes);
    inp_report_indent(fp);
    std::fprintf(fp, NLS(4334, "Zeroes omitted    : %s\n"), gen__nls_nlst(zeroes_opts[axy->zeroes]));
    inp_report_indent(fp);
    std::fprintf(fp, NLS(4337, "Number format     : %d.%d\n"), axy->nf[0], axy->nf[1]);
  } else {
    inp_report_indent(fp);
    std::fputs(NLS(4328, "Decimal coordinates\n"), fp);
  }
  // The separator as a one-character string; a zero separator prints as empty. Line feed and
  // carriage return are spelled out because they would break the report line.
  char sep[2] = {axy->sep, 0};
  inp_report_indent(fp);
  std::fprintf(fp, NLS(4349, "Separator char    : %s\n"),
               axy->sep == '\n' ? "nl" : axy->sep == '\r' ? "cr" : sep);
  if (tool_units != -1) {
    OPT_CHECK(units_opts, tool_units);
    inp_report_indent(fp);
    std::fprintf(fp, NLS(4355, "Tool units        : %s\n"), gen__nls_nlst(units_opts[tool_units]));
  }
  return 0;
}

// Catalogue texts of one D-code listing: the assigned and unassigned
// headings and lines (the Gerber part and the grand total have their keys).
struct dcode_texts {
  // These hold raw catalogue messages, looked up only in write_dcodes, so the tables can be
  // static. assigned_line is a format taking running number, D-code, symbol name and count, in
  // that order.
  const char *assigned, *assigned_rule, *assigned_line;
  // unassigned_line takes running number, D-code and count; there is no symbol to name.
  const char *unassigned, *unassigned_rule, *unassigned_line;
};

int write_dcodes(FILE *fp, const dml_dcode_hist_struc *hist, int num, const dcode_texts &t) {
  int assigned = 0, unassigned = 0;
  for (int i = 0; i < num; i++) (hist[i].assigned ? assigned : unassigned)++;
  if (assigned) {
    std::fputs("\n", fp);
    inp_report_indent(fp);
    std::fputs(gen__nls_nlst(t.assigned), fp);
    inp_report_indent(fp);
    std::fputs(gen__nls_nlst(t.assigned_rule), fp);
    int n = 0;
    for (int i = 0; i < num; i++) {
      if (!hist[i].assigned) continue;
      char name[256] = "";
      // A failed lookup returns with the listing half written; the status travels up to
      // tav__inp_report, which removes the file.
      GEN_TRY(dml__fsym_fsym2name(name, 0, hist[i].sym_type, hist[i].sym));
      inp_report_indent(fp);
      std::fprintf(fp, gen__nls_nlst(t.assigned_line), ++n, hist[i].dcode, name, hist[i].count);
    }
    std::fputs("\n", fp);
  }
  if (unassigned) {
    std::fputs("\n", fp);
    inp_report_indent(fp);
    std::fputs(gen__nls_nlst(t.unassigned), fp);
    inp_report_indent(fp);
    std::fputs(gen__nls_nlst(t.unassigned_rule), fp);
    int n = 0;
    for (int i = 0; i < num; i++) {
      if (hist[i].assigned) continue;
      inp_report_indent(fp);
      std::fprintf(fp, gen__nls_nlst(t.unassigned_line), ++n, hist[i].dcode, hist[i].count);
    }
  }
  return 0;
}

// D-code histogram of layers (mode 2: all D-codes) written with texts.
int report_dcode_hist(FILE *fp, const int *lyrs, int num_lyrs, bool multi, const dcode_texts &t) {
  dml_dcode_hist_struc *hist = nullptr;
  int num = 0;
  // The single-layer form uses lyrs[0] alone. The status is kept in s instead of returned at once,
  // so that the histogram is freed on failure too.
  int s = multi ? dml__f_udcode_hist_multi(lyrs, num_lyrs, 2, &hist, &num) : dml__f_udcode_hist(lyrs[0], 2, &hist, &num);
  if (s == 0) s = write_dcodes(fp, hist, num, t);
  gen__mem_free(hist, 1, __FILE__, __LINE__);
  return gen__log_status_check(s, __FILE__, __LINE__);
}

// Tests both translated and status, since a status of 0 does not by itself say that a translation
// ran. Visibility is not tested; inp_report_entry has done so before the parts that use this.
bool translated_ok(const tav_inp_struc *e) { return e->user.identify && e->translated && e->status == 0; }

int inp_report_gerber(FILE *fp, const tav_inp_struc *e) {
  std::fputs("\n", fp);
  if (e->altered) {
    inp_report_indent(fp);
    std::fprintf(fp,
                 NLS(4138, "WARNING! Parameters of this file %s were altered to match the same formats files under "
                           "this directory.\n"),
                 e->lib.path);
    inp_report_indent(fp);
    std::fputs(NLS(4139, "Manual editing is available through Parameters dialog. \n"), fp);
  }
  // Gerber data has no tool units, hence -1.
  GEN_TRY(inp_report_axy_params(fp, &e->lib.axy, -1));
  if (tav_format_needs_wheel(e->user.format)) {
    char name[DML_NAME_LEN + 1] = "";
    if (valid_entity(e->whlid)) GEN_TRY(dml__data_id2name(e->whlid, name));
    else gen__str_ncpy(name, NLS(4156, "<none>"), DML_NAME_LEN);
    inp_report_indent(fp);
    std::fprintf(fp, NLS(4159, "Wheel name        : %s\n"), name);
  }
  if (e->user.format == TAV_FORMAT_GERBER_274X && e->udcode_flag == 1) {
    std::fputs("\n", fp);
    inp_report_indent(fp);
    std::fputs(NLS(4166, "WARNING! File contains illegal self-intersecting polygons.\n"), fp);
  }
  // The D-codes are counted on the layer itself, so the listing is left out when the translation
  // failed or the layer has gone since.
  if (translated_ok(e) && valid_entity(e->layer.result)) {
    static const dcode_texts t = {
        GEN_MSG("tav_inp", 4184, "Assigned Dcodes\n"), GEN_MSG("tav_inp", 4185, "===============\n"),
        GEN_MSG("tav_inp", 4195, "%2d.D%03d, Symbol = %s, Count = %d\n"),
        GEN_MSG("tav_inp", 4203, "Un-assigned Dcodes\n"), GEN_MSG("tav_inp", 4204, "==================\n"),
        GEN_MSG("tav_inp", 4211, "%2d.D%03d, Count = %d\n")};
    GEN_TRY(report_dcode_hist(fp, &e->layer.result, 1, false, t));
  }
  return 0;
}

int inp_report_tools_hist(FILE *fp, const tav_inp_struc *e) {
  std::fputs("\n", fp);
  // Tool units come from the first tool slot. An entry that was not translated gets these
  // parameters and no histogram.
  GEN_TRY(inp_report_axy_params(fp, &e->lib.axy, e->u.nc.slot[0].units));
  if (!translated_ok(e) || !valid_entity(e->layer.result)) return 0;
  dml_tcode_hist_struc *hist = nullptr;
  int num = 0;
  // From here on errors go into s rather than out of the function, because hist has to reach the
  // free below.
  int s = dml__f_tcode_hist(e->layer.result, &hist, &num);
  if (s == 0 && num > 0) {
    std::fputs("\n", fp);
    inp_report_indent(fp);
    std::fputs(NLS(4280, "     Tools  Histogram    \n"), fp);
    inp_report_indent(fp);
    std::fputs(NLS(4281, "=========================\n"), fp);
    for (int i = 0; i < num && s == 0; i++) {
      char size[64] = "";
      // When the conversion fails, this tool's line is still written, the loop then stops and the
      // error is returned.
      s = dml__data_pixels2str(hist[i].size, 0, 1, 1, size);
      inp_report_indent(fp);
      std::fprintf(fp, NLS(4285, "%2d.T%02d, Count = %d, Size = %s\n"), i + 1, hist[i].tool, hist[i].count, size);
    }
  }
  gen__mem_free(hist, 1, __FILE__, __LINE__);
  return gen__log_status_check(s, __FILE__, __LINE__);
}

// Excellon and Posalux: the reader library's report, then, when it went
// through, the tool histogram.
int inp_report_excellon(FILE *fp, const tav_inp_struc *e) {
  // The histogram follows only a reader report that returned 0; any other result ends this part
  // quietly with success.
  if (tav__iexc_report(fp, e) == 0) return inp_report_tools_hist(fp, e);
  return 0;
}

int inp_report_wheel(FILE *fp, const tav_inp_struc *e) {
  std::fputs("\n", fp);
  inp_report_indent(fp);
  std::fprintf(fp, NLS(4378, "Wheel name        : %s\n"), e->u.wheel.name);
  inp_report_indent(fp);
  std::fprintf(fp, NLS(4379, "Wheel template    : %s\n"), e->u.wheel.template_);
  // Name and template come from the entry itself and are printed in any case; the warning needs
  // the wheel entity, so it is tied to a valid id.
  if (valid_entity(e->u.wheel.whlid)) {
    int flag = 0;
    GEN_TRY(dml__whl_specials_exist(e->u.wheel.whlid, &flag));
    if (flag) {
      inp_report_indent(fp);
      std::fputs(NLS(4385, "******* Un-assigned dcodes in wheel *******\n"), fp);
    }
  }
  return 0;
}

int inp_report_dxf(FILE *fp, const tav_inp_struc *e) { return tav__idxf_report(fp, e); }
int inp_report_dpf(FILE *fp, const tav_inp_struc *e) { return idpf_report_entry(fp, e); }

// Writes as much as the entry's state allows and returns 0 at the first state that ends the story:
// unreadable, not identified, not translated, failed. inp_report_entry goes on after each of
// these, so a header that stops early is no error.
int inp_report_entry_header(FILE *fp, const tav_inp_struc *e, int serial) {
  std::fputs("\n", fp);
  inp_report_rule_line(fp);
  // The star marks entries translated without error and still active; the others get four blanks
  // so that the serial numbers line up.
  const char *prefix = e->user.identify && e->user.visible && e->translated && e->status == 0 ? "(*) " : "    ";
  std::fprintf(fp, NLS(4011, "%s%2d. Path : (%s) %s\n"), prefix, serial,
               e->lib.is_dir ? NLS(4012, "Dir ") : NLS(4012, "File"), e->lib.path);
  inp_report_rule_line(fp);
  if (!e->lib.is_dir) {
    inp_report_indent(fp);
    std::fprintf(fp, NLS(4018, "File size         : %lld Bytes\n"), static_cast<long long>(e->lib.file_size));
  }
  // Tested before identify, so an entry that could not be read shows the reason instead of "not
  // identified".
  if (e->unreadable) {
    inp_report_indent(fp);
    std::fprintf(fp, "*** File could not be read: %s ***\n", e->err_text ? e->err_text : "no reason given");
    return 0;
  }
  if (!e->user.identify) {
    inp_report_indent(fp);
    std::fputs(NLS(4097, "*** File was not identified ***\n"), fp);
    return 0;
  }
  int f = e->user.format;
  const char *name = f >= 0 && f < TAV_NUM_FORMATS ? tav_format_names[f] : "?";
  inp_report_indent(fp);
  // The format line is left open in both branches: " (inactive)" may still be added, and the
  // newline comes after that. For a wheel, type 1 reads as Tools and any other type as Gerber.
  if (f == TAV_FORMAT_WHEEL && valid_entity(e->u.wheel.whlid)) {
    int type = 0;
    GEN_TRY(dml__whl_get_type(e->u.wheel.whlid, &type));
    std::fprintf(fp, NLS(4031, "Format            : %s %s"), type == 1 ? NLS(4031, "Tools") : NLS(4031, "Gerber"),
                 name);
  } else {
    std::fprintf(fp, NLS(4034, "Format            : %s"), name);
  }
  if (!e->user.visible) std::fputs(NLS(4037, " (inactive)"), fp);
  std::fputs("\n", fp);
  if (!e->translated) {
    inp_report_indent(fp);
    std::fputs(NLS(4093, "*** File was not translated ***\n"), fp);
    return 0;
  }
  if (e->single_layer) {
    char step[DML_NAME_LEN + 1] = "";
    int parent = -1;
    dml_prop_struc p[] = {{"parent", &parent}};
    if (valid_entity(e->layer.result) && dml__data_getv(e->layer.result, p, 1) == 0 && valid_entity(parent))
      GEN_TRY(dml__data_id2name(parent, step));
    else
      gen__str_ncpy(step, NLS(4056, "<none>"), DML_NAME_LEN);
    inp_report_indent(fp);
    std::fprintf(fp, NLS(4060, "Step  name        : %s\n"), step);
    inp_report_indent(fp);
    std::fprintf(fp, NLS(4062, "Layer name        : %s\n"), e->layer.name);
    std::fputs("\n", fp);
  }
  inp_report_indent(fp);
  std::fprintf(fp, NLS(4070, "Start translation : %s\n"), gen__str_conv_time(static_cast<time_t>(e->start_time), 4));
  // A failed entry shows its start time and error but no end time. err_text, when present, adds a
  // second line whose colon sits under the one above.
  if (e->status != 0) {
    inp_report_indent(fp);
    std::fputs(NLS(4082, "*** Error during translation ***\n"), fp);
    inp_report_indent(fp);
    std::fprintf(fp, NLS(4083, "Error message     : %s\n"), gen__err_mess(e->status));
    if (e->err_text) {
      inp_report_indent(fp);
      std::fprintf(fp, "                  : %s\n", e->err_text);
    }
    return 0;
  }
  inp_report_indent(fp);
  std::fprintf(fp, NLS(4077, "End   translation : %s\n"), gen__str_conv_time(static_cast<time_t>(e->end_time), 4));
  return 0;
}

int inp_report_entry_trailer(FILE *fp) {
  inp_report_rule_line(fp);
  std::fputs("\n", fp);
  return 0;
}

int inp_report_entry(FILE *fp, tav_inp_struc *e, int serial) {
  // Takes the single entry as an array of one.
  GEN_TRY(tav__inp_verify(e, 1));
  GEN_TRY(inp_report_entry_header(fp, e, serial));
  // Unidentified and inactive entries consist of header and trailer only.
  if (e->user.identify && e->user.visible) {
    switch (e->user.format) {
      case TAV_FORMAT_GERBER: case TAV_FORMAT_PENTAX: case TAV_FORMAT_GERBER_274X: case TAV_FORMAT_MUTOH:
        GEN_TRY(inp_report_gerber(fp, e));
        break;
      case TAV_FORMAT_WHEEL:
        GEN_TRY(inp_report_wheel(fp, e));
        break;
      case TAV_FORMAT_SM_EXP: case TAV_FORMAT_PDA: case TAV_FORMAT_SM1000: case TAV_FORMAT_SM3000:
      case TAV_FORMAT_HITACHI: case TAV_FORMAT_ATI: case TAV_FORMAT_WESSEL: case TAV_FORMAT_TRUDRL:
        GEN_TRY(inp_report_tools_hist(fp, e));
        break;
      case TAV_FORMAT_EXC1: case TAV_FORMAT_EXC2: case TAV_FORMAT_POSALUX:
        inp_report_excellon(fp, e);   // this part's result is not looked at
        break;
      case TAV_FORMAT_DPF:
        GEN_TRY(inp_report_dpf(fp, e));
        break;
      case TAV_FORMAT_HPGL1: case TAV_FORMAT_HPGL2:
        GEN_TRY(tav__ihpgl_report(fp, e));
        break;
      case TAV_FORMAT_DXF:
        GEN_TRY(inp_report_dxf(fp, e));
        break;
      case TAV_FORMAT_IPC356: case TAV_FORMAT_IPC356A:
        GEN_TRY(tav__inet_report(fp, e));
        break;
      // Formats without a part of their own are reported by the header alone.
      default:
        break;
    }
  }
  GEN_TRY(inp_report_entry_trailer(fp));
  // The stream's error flag is sticky, so one look at the end of the block covers every write in
  // it.
  return stream_status(fp);
}

int inp_report_grand_total(FILE *fp, const tav_inp_struc *inp, int num_inp) {
  std::vector<int> lyrs;
  inp_collect_gerber_layers(inp, num_inp, &lyrs);
  // Without a translated Gerber layer the summary is left out, heading included.
  if (lyrs.empty()) return 0;
  std::fputs("\n", fp);
  std::fputs(NLS(4452, "****************************\n"), fp);
  std::fputs(NLS(4453, "*Grand Total Dcodes Summary*\n"), fp);
  std::fputs(NLS(4454, "****************************\n"), fp);
  static const dcode_texts t = {
      GEN_MSG("tav_inp", 4458, "Assigned Dcodes\n"), GEN_MSG("tav_inp", 4459, "===============\n"),
      GEN_MSG("tav_inp", 4469, "%2d.D%03d, Symbol = %s, Count = %d\n"),
      GEN_MSG("tav_inp", 4477, "Un-assigned Dcodes\n"), GEN_MSG("tav_inp", 4478, "==================\n"),
      GEN_MSG("tav_inp", 4485, "%2d.D%03d, Count = %d\n")};
  // Counts all collected layers in one histogram, so the counts are totals over the job's input
  // rather than per file.
  GEN_TRY(report_dcode_hist(fp, lyrs.data(), static_cast<int>(lyrs.size()), true, t));
  return stream_status(fp);
}

} // namespace

// Keeps input order and replaces what lyrs held. The result id is checked because a layer can be
// deleted between translation and report.
int inp_collect_gerber_layers(const tav_inp_struc *inp, int num_inp, std::vector<int> *lyrs) {
  lyrs->clear();
  for (int i = 0; i < num_inp; i++) {
    const tav_inp_struc &e = inp[i];
    if (e.user.identify && e.user.visible && tav_format_is_gerber(e.user.format) && e.translated && e.status == 0 &&
        valid_entity(e.layer.result))
      lyrs->push_back(e.layer.result);
  }
  return 0;
}

extern "C" int tav__inp_report(const char *path, unsigned char grand_total, tav_inp_struc *inp, int num_inp) try {
  GEN_CHECK(GEN_PTR_OK(path) && num_inp >= 0 && (num_inp == 0 || GEN_PTR_OK(inp)), INP_ERR_INTERNAL);
  // Comes before the open: mode "w" empties an existing file at path, so entries that fail here
  // leave an earlier report untouched.
  GEN_TRY(tav__inp_verify(inp, num_inp));
  FILE *fp = gen__fs_fopen(path, "w", __FILE__, __LINE__);
  if (!fp) {
    gen__log_write_severity("ERROR", "@$@#tav_inp@$@#GENERAL@$@#1804@$@#unable to open file for write - %s", path);
    gen__err_ext(INP_ERR_OPEN_WRITE, "File : %s", path);
    return INP_ERR_OPEN_WRITE;
  }
  time_t now = std::time(nullptr);
  struct tm tm_now {};
  localtime_r(&now, &tm_now);
  char date[64] = "", hour[16] = "";
  std::strftime(date, sizeof date, "%d %b %Y", &tm_now);
  std::strftime(hour, sizeof hour, "%H:%M", &tm_now);
  std::fprintf(fp, "%s : %s\n", NLS(1812, "Date"), date);
  std::fprintf(fp, "%s : %s\n\n", NLS(1814, "Time"), hour);
  int s = 0;
  // The first error stops the loop and later steps are skipped, so s keeps the original cause.
  // Serial numbers are the array position plus one, counting entries that were not translated too.
  for (int i = 0; i < num_inp && s == 0; i++) s = inp_report_entry(fp, &inp[i], i + 1);
  if (s == 0 && grand_total) s = inp_report_grand_total(fp, inp, num_inp);
  // Needed for a report without entries or grand total, where nothing else has checked the date
  // and time lines.
  if (s == 0) s = stream_status(fp);
  // Closed on every path through here. Output is buffered, so a full disk may show only now; that
  // counts as a write error unless an earlier error is already held.
  int c = gen__fs_fclose(fp, __FILE__, __LINE__);
  if (s == 0 && c != 0) s = INP_ERR_OPEN_WRITE;
  if (s) {
    if (s == INP_ERR_OPEN_WRITE) gen__err_ext(INP_ERR_OPEN_WRITE, "File : %s", path);
    // After the close, a failed report is deleted, so the caller finds either a complete file or
    // none.
    gen__unix_unlink(path);
    return gen__log_status_check(s, __FILE__, __LINE__);
  }
  return 0;
} GEN_CATCH(INP_ERR_INTERNAL, INP_ERR_INTERNAL)
