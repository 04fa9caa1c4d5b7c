// Report parts of the reader libraries for the input report: a few indented
// lines of what the reader found in an identified entry (dialect, units,
// zeroes, number format, tools and feature counts, netlist records). The
// report frame itself (header, histograms) is the input manager's.
#include <cstdio>
#include <string>

#include "dml/dml.h"
#include "gen/gen.h"
#include "readers/rd_util.h"
#include "readers/readers.h"
#include "tav_inp.h"

namespace {

// Prints what a reader found in one entry as aligned label lines below a blank line. Each public
// function checks its arguments first and then writes what it takes from the entry's fields or,
// for DXF and netlists, from the file itself. Counts of features and tools come from the result
// layer, so those lines appear only once the entry has been translated without error. The
// functions leave the entry unchanged and leave the stream open.
constexpr const char *kIndent = "        ";

bool args_ok(FILE *fp, const tav_inp_struc *e) { return GEN_PTR_OK(fp) && GEN_PTR_OK(e); }

// The label is padded to 18 characters after the eight of indent, so the colons line up; a longer
// label would push its colon to the right.
void line(FILE *fp, const char *label, const std::string &value) {
  std::fprintf(fp, "%s%-18s: %s\n", kIndent, label, value.c_str());
}

// The range test comes first because f indexes the name table directly; a format outside it prints
// as "?".
const char *format_name(int f) { return f >= 0 && f < TAV_NUM_FORMATS ? tav_format_names[f] : "?"; }

// The entry's result layer when its translation went through, else -1.
int result_layer(const tav_inp_struc *e) {
  if (!e->user.identify || !e->translated || e->status != 0) return -1;
  // An id below 1 is turned down before the database is asked about it.
  return e->layer.result >= 1 && dml__data_valid_id(e->layer.result) ? e->layer.result : -1;
}

// Pads, lines and arcs, other features of a layer.
struct feature_counts {
  int pads = 0, lines = 0, arcs = 0, other = 0;
  int total() const { return pads + lines + arcs + other; }
};
// Adds to *c without clearing it, so callers pass a fresh feature_counts. A nonzero status leaves
// the counts untouched.
int count_features(int lyr, feature_counts *c) {
  dml_fhist_struc *hist = nullptr;
  int num = 0, num_alloc = 0;
  int s = dml__f_hist(&lyr, 1, 0, 0, 0, &hist, &num, &num_alloc);
  for (int i = 0; s == 0 && i < num; i++) {
    // The histogram may hold several rows of one type, so each row is added to its counter: two
    // pad rows of 10 and 5 give 15 pads.
    int *slot = hist[i].type == DML_F_TYPE_PAD ? &c->pads : hist[i].type == DML_F_TYPE_LINE ? &c->lines
              : hist[i].type == DML_F_TYPE_ARC ? &c->arcs : &c->other;
    *slot += hist[i].count;
  }
  // Runs on failure too, as the call may have set hist before it failed.
  gen__mem_free(hist, 1, __FILE__, __LINE__);
  return s;
}

// Leaves the line out when there is no layer or the count fails; the calling report still returns
// 0.
void features_line(FILE *fp, const tav_inp_struc *e) {
  int lyr = result_layer(e);
  feature_counts c;
  if (lyr != -1 && count_features(lyr, &c) == 0) line(fp, "Features", std::to_string(c.total()));
}

} // namespace

extern "C" {

int tav__iexc_report(FILE *fp, const tav_inp_struc *e) try {
  GEN_CHECK(args_ok(fp, e), RD_ERR_INTERNAL);
  const tav_axy_struc &a = e->lib.axy;
  // Posalux entries have their tool size unit read from slot 3, all others from slot 0. It is
  // printed apart from the coordinate unit because the two can differ.
  int slot = e->user.format == TAV_FORMAT_POSALUX ? 3 : 0;
  static const char *const zeroes[] = {"no zeroes omitted", "leading zeroes omitted", "trailing zeroes omitted"};
  std::fputs("\n", fp);
  line(fp, "Drill program", format_name(e->user.format));
  line(fp, "Coordinate units", a.units ? "mm" : "inch");
  line(fp, "Tool size units", e->u.nc.slot[slot].units ? "mm" : "inch");
  // With a decimal point the numbers carry their own scale, so neither zero omission nor a digit
  // format is printed.
  if (a.decimal) {
    line(fp, "Zero mode", "decimal point");
  } else {
    line(fp, "Zero mode", a.zeroes >= 0 && a.zeroes <= 2 ? zeroes[a.zeroes] : "?");
    line(fp, "Digits", std::to_string(a.nf[0]) + "." + std::to_string(a.nf[1]));
  }
  int lyr = result_layer(e);
  // An entry that is only identified ends here with success, having printed its format lines.
  if (lyr == -1) return 0;
  dml_tcode_hist_struc *tools = nullptr;
  int num_tools = 0;
  int s = dml__f_tcode_hist(lyr, &tools, &num_tools);
  // Only the number of tools is printed, so the list is released before the status is looked at
  // and no return path can leak it.
  gen__mem_free(tools, 1, __FILE__, __LINE__);
  feature_counts c;
  if (s == 0) s = count_features(lyr, &c);
  // Both counts are finished before any of them is printed, so a failure leaves out all three
  // lines, though the format lines are already written.
  if (s) return gen__log_status_check(s, __FILE__, __LINE__);
  line(fp, "Tools used", std::to_string(num_tools));
  line(fp, "Holes", std::to_string(c.pads));
  line(fp, "Slots and routs", std::to_string(c.lines + c.arcs));
  return 0;
} GEN_CATCH(RD_ERR_INTERNAL, RD_ERR_INTERNAL)

int tav__ihpgl_report(FILE *fp, const tav_inp_struc *e) try {
  GEN_CHECK(args_ok(fp, e), RD_ERR_INTERNAL);
  std::fputs("\n", fp);
  line(fp, "Plot language", e->user.format == TAV_FORMAT_HPGL2 ? "HP-GL/2" : "HP-GL");
  line(fp, "Plotter unit", "0.025 mm");
  features_line(fp, e);
  return 0;
} GEN_CATCH(RD_ERR_INTERNAL, RD_ERR_INTERNAL)

int tav__idxf_report(FILE *fp, const tav_inp_struc *e) try {
  GEN_CHECK(args_ok(fp, e), RD_ERR_INTERNAL);
  std::string head;
  // The signature is exactly 18 characters long, so a shorter file cannot match and counts as
  // ASCII.
  bool binary = rd::read_head(e->lib.path, 18, &head) == 0 && head == "AutoCAD Binary DXF";
  char m[32];
  // %g drops trailing zeroes: 25.4 prints as "25.4" and 1.0 as "1".
  std::snprintf(m, sizeof m, "%g", e->u.dxf.multiplier);
  std::fputs("\n", fp);
  line(fp, "Drawing", binary ? "binary DXF" : "ASCII DXF");
  line(fp, "Multiplier", m);
  features_line(fp, e);
  return 0;
} GEN_CATCH(RD_ERR_INTERNAL, RD_ERR_INTERNAL)

int tav__inet_report(FILE *fp, const tav_inp_struc *e) try {
  GEN_CHECK(args_ok(fp, e), RD_ERR_INTERNAL);
  std::fputs("\n", fp);
  line(fp, "Netlist", format_name(e->user.format));
  std::string text;
  if (rd::read_all(e->lib.path, &text) != 0) return 0;   // the header says enough
  // Units from the "P  UNITS" parameter; test records 017/027 (through and
  // surface points), 317/327/367 (their IPC-D-356A forms).
  std::string units = "inch (default)";
  long records = 0, nets_end = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    // A last line without a newline runs to the end of the text; pos then passes the size and the
    // loop ends.
    if (end == std::string::npos) end = text.size();
    std::string l = text.substr(pos, end - pos);
    pos = end + 1;
    // compare accepts an empty line, where l[0] == 'P' would look at the terminator. A later UNITS
    // line replaces the unit of an earlier one.
    if (l.compare(0, 1, "P") == 0 && l.find("UNITS") != std::string::npos) {
      if (l.find("SI") != std::string::npos || l.find("CUST 1") != std::string::npos) units = "mm";
      else if (l.find("CUST 2") != std::string::npos) units = "inch, degrees";
      else units = "inch";
    }
    // A line shorter than three characters gives a shorter code, which matches none of the
    // records.
    std::string code = l.substr(0, 3);
    if (code == "017" || code == "027" || code == "317" || code == "327" || code == "367") records++;
    if (code == "999") nets_end++;
  }
  line(fp, "Units", units);
  line(fp, "Test records", std::to_string(records));
  if (!nets_end) line(fp, "End record", "missing");
  return 0;
} GEN_CATCH(RD_ERR_INTERNAL, RD_ERR_INTERNAL)

} // extern "C"
