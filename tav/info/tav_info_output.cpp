// Plain output methods of the info utility: csh "set" lines (SCRIPT), free
// text (DISPLAY), tab-separated text (TAB_DELIM), the tagged text of web
// reports, and the EXISTS answer. XML answers are in tav_info_xml.cpp.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "gen/gen.h"
#include "html/html.h"
#include "info/tav_info_int.h"

// Formats the answer elements of a request as text on a stream. info_write_output picks one writer
// from state.output_method, and the writers share one layout: position k in the param table is
// also the slot of an element that holds that param's value, the table ends at a null str, and
// rows not selected are skipped. Without a param table an element has one value, in slot 0. Exists
// answers take their own route, which for a web report also closes the stream and builds the
// report. The flag below keeps the stream from being closed twice.
bool info_stream_closed = false;

namespace {

const char *value_of(const param_str &e, int slot) { return info_pool_str(e.slot[slot]); }

// An empty value prints as a pair of double quotes, so the field stays visible.
const char *or_quotes(const char *v) { return *v ? v : "\"\""; }

// A serial other than -1 wins over the loop position; both count from 0 and print from 1. Serial 4
// prints 5, and serial -1 prints 1, 2, 3 for i = 0, 1, 2.
int element_index(int serial, int i) { return serial != -1 ? serial + 1 : i + 1; }

// A value as csh reads it between single quotes: a quote, a backquote or
// a '!' (history) leaves the quotes for a backslash-escaped character, a
// newline is escaped by a backslash; every other character stays as it is.
std::string csh_quoted(const char *v) {
  // The value it's becomes 'it'\''s': the open quotes end, a backslashed quote follows and new
  // quotes begin. Four characters grow to nine, so column widths have to be measured on the quoted
  // text.
  std::string out = "'";
  for (const char *p = v; *p; p++) {
    if (*p == '\'') out += "'\\''";
    else if (*p == '`') out += "'\\`'";
    else if (*p == '!') out += "'\\!'";
    else if (*p == '\n') out += "\\\n";
    else out += *p;
  }
  // An empty value still yields a pair of quotes, so it keeps its place as a word in a csh list.
  out += '\'';
  return out;
}

// A value of a web-report row: a line end would split the row (and could
// start a tagged line of its own), so line ends become blanks.
std::string web_value(const char *v) {
  std::string out(v);
  for (char &c : out)
    if (c == '\n' || c == '\r') c = ' ';
  return out;
}

// A null element array is accepted only with a count of 0, which lets an empty answer through to
// the writer.
bool writer_args_ok(const char *data, int count, const param_str *elements, FILE *fp) {
  return GEN_PTR_OK(data) && count >= 0 && GEN_PTR_OK(fp) && (count == 0 || GEN_PTR_OK(elements));
}

} // namespace

// ---- SCRIPT ----------------------------------------------------------------------------

int info_write_script(const char *data, const param_def *params, int array, int serial,
                      const param_str *elements, int count, FILE *fp) {
  (void)serial;
  GEN_CHECK(writer_args_ok(data, count, elements, fp), INFO_ERR_INTERNAL);
  // An array becomes a csh word list, as in set gNAME = ('a' 'b'); a single value has no
  // parentheses. Both strings are formats for the variable name only, and the values go through a
  // print of their own.
  const char *open = array ? "set %s = (" : "set %s = ";
  const char *close = array ? ")\n" : "\n";
  try {
    if (!params) {
      std::string name = std::string("g") + data;
      std::string line;
      for (int i = 0; i < count; i++) {
        if (i) line += ' ';
        line += csh_quoted(value_of(elements[i], 0));
      }
      std::fprintf(fp, open, name.c_str());
      std::fprintf(fp, "%s%s", line.c_str(), close);
      return 0;
    }

    // Widths of the variable names and of the element columns.
    size_t name_width = 0;
    bool any = false;
    // The longest name sets the width, with 1 added for the leading g. For data LIM with the
    // params x and angle that is the larger of 1 + 3 + 1 and 1 + 3 + 5, so 9.
    for (int k = 0; params[k].str; k++)
      if (params[k].selected) {
        any = true;
        name_width = std::max(name_width, 1 + std::strlen(data) + std::strlen(params[k].str));
      }
    if (!any) return 0;
    bool attr = std::strcmp(data, "ATTR") == 0 || std::strcmp(data, "ATTRIBUTE") == 0;
    // value2 and unit2 are not rows of the table, so the longer one is counted here: for ATTR 1 +
    // 4 + 5 + 1 = 11, the length of gATTRvalue2.
    if (attr) name_width = std::max(name_width, 1 + std::strlen(data) + std::strlen("value") + 1);
    std::vector<size_t> width(static_cast<size_t>(count), 0);
    size_t total = 0;
    for (int i = 0; i < count; i++) {
      // An element is one column across the lines of all params, so its width is its longest
      // quoted value among the selected ones.
      for (int k = 0; params[k].str; k++)
        if (params[k].selected)
          width[static_cast<size_t>(i)] =
              std::max(width[static_cast<size_t>(i)], csh_quoted(value_of(elements[i], k)).size());
      total += width[static_cast<size_t>(i)];
    }
    // Padding is dropped once the column widths add up to 40000 or more; the values themselves are
    // still written in full.
    bool fill = total < 40000;

    // Writes one set line, with value_at giving the raw value of element i. The line is complete
    // before printing starts, so a failed allocation can leave earlier lines in the stream but not
    // half of this one.
    auto write_line = [&](const std::string &var, auto value_at) {
      std::string name = var;
      info_pad_str(&name, name_width);
      std::string line;
      for (int i = 0; i < count; i++) {
        if (i) line += ' ';
        std::string q = csh_quoted(value_at(i));
        if (fill) info_pad_str(&q, width[static_cast<size_t>(i)]);
        line += q;
      }
      std::fprintf(fp, open, name.c_str());
      std::fprintf(fp, "%s%s", line.c_str(), close);
    };

    for (int k = 0; params[k].str; k++) {
      if (!params[k].selected) continue;
      write_line(std::string("g") + data + params[k].str, [&](int i) { return value_of(elements[i], k); });
      if (attr && std::strcmp(params[k].str, "val") == 0) {
        // The side lists in state run parallel to elements and are read in the same slot as val. A
        // missing or shorter list gives empty values, so value2 and unit2 have as many words as
        // the val line.
        auto side = [&](const param_str *list, int i) {
          return (list && i < state.num_param_strings) ? value_of(list[i], k) : "";
        };
        write_line(std::string("g") + data + "value2", [&](int i) { return side(state.param_val_strings, i); });
        write_line(std::string("g") + data + "unit2", [&](int i) { return side(state.param_units_strings, i); });
      }
    }
  } catch (const std::bad_alloc &) {
    return gen__log_internal("(buf) != ((void *)0)", __FILE__, __LINE__, INFO_ERR_MEMORY);
  }
  return 0;
}

// ---- DISPLAY ---------------------------------------------------------------------------

int info_write_display(const char *data, const param_def *params, int array, int serial,
                       const param_str *elements, int count, FILE *fp) {
  GEN_CHECK(writer_args_ok(data, count, elements, fp), INFO_ERR_INTERNAL);
  for (int i = 0; i < count; i++) {
    if (!params) {
      if (array) std::fprintf(fp, "%s[%d]=", data, element_index(serial, i));
      else std::fprintf(fp, "%s=", data);
      std::fprintf(fp, "%s\n", or_quotes(value_of(elements[i], 0)));
      continue;
    }
    // With params an element is one line, such as LIM[2]:x=5,y=7 when the separator in state is a
    // comma.
    if (array) std::fprintf(fp, "%s[%d]:", data, element_index(serial, i));
    else std::fprintf(fp, "%s:", data);
    bool first = true;
    for (int k = 0; params[k].str; k++) {
      if (!params[k].selected) continue;
      if (!first) std::fputc(state.list_sep, fp);
      first = false;
      std::fprintf(fp, "%s=%s", params[k].str, or_quotes(value_of(elements[i], k)));
    }
    std::fprintf(fp, "\n");
  }
  return 0;
}

// ---- TAB_DELIM -------------------------------------------------------------------------

int info_write_tab_delim(const char *data, const param_def *params, int array, int serial,
                         const param_str *elements, int count, FILE *fp) {
  GEN_CHECK(writer_args_ok(data, count, elements, fp), INFO_ERR_INTERNAL);
  // An empty answer writes no title either, whereas SCRIPT still sets its variables to nothing.
  if (count == 0) return 0;
  if (!params) {
    // The blank and tab stand for the index column that array rows begin with.
    if (array) std::fprintf(fp, " \t");
    std::fprintf(fp, "%s:\n", data);
    for (int i = 0; i < count; i++) {
      if (array) std::fprintf(fp, "%s[%d]\t", data, element_index(serial, i));
      std::fprintf(fp, "%s\n", or_quotes(value_of(elements[i], 0)));
    }
    return 0;
  }
  bool header = false;
  for (int k = 0; params[k].str; k++) {
    if (!params[k].selected) continue;
    // The title waits for the first selected param, so a table with none selected writes nothing
    // at all.
    if (!header) {
      std::fprintf(fp, "%s:\n", data);
      if (array) std::fprintf(fp, " \t");
      header = true;
    }
    std::fprintf(fp, "%s\t", params[k].str);
  }
  if (!header) return 0;
  std::fprintf(fp, "\n");
  for (int i = 0; i < count; i++) {
    if (array) std::fprintf(fp, "%s[%d]:\t", data, element_index(serial, i));
    bool first = true;
    for (int k = 0; params[k].str; k++) {
      if (!params[k].selected) continue;
      if (!first) std::fputc('\t', fp);
      first = false;
      std::fprintf(fp, "%s", or_quotes(value_of(elements[i], k)));
    }
    std::fprintf(fp, "\n");
  }
  return 0;
}

// ---- WEB_REPORT (tagged text) -------------------------------------------------------------

int info_write_web_report(const char *data, const param_def *params, int array, int serial,
                          const param_str *elements, int count, FILE *fp) {
  GEN_CHECK(writer_args_ok(data, count, elements, fp), INFO_ERR_INTERNAL);
  if (count == 0) return 0;
  if (!params) {
    std::fprintf(fp, "<title>%s\n", state.report_entity);
    std::fprintf(fp, "<title>");
    if (array) std::fprintf(fp, " \t");
    std::fprintf(fp, "%s:\n", data);
    // There are no column names without params, so the title row stays empty.
    std::fprintf(fp, "<tab_title>\n");
    for (int i = 0; i < count; i++) {
      std::fprintf(fp, "<tab_line>");
      if (array) std::fprintf(fp, "%d\t", element_index(serial, i));
      std::fprintf(fp, "%s\n", web_value(or_quotes(value_of(elements[i], 0))).c_str());
    }
    return 0;
  }
  bool header = false;
  for (int k = 0; params[k].str; k++) {
    if (!params[k].selected) continue;
    if (!header) {
      std::fprintf(fp, "<title>%s\n", state.report_entity);
      std::fprintf(fp, "<title>%s:\n", data);
      std::fprintf(fp, "<tab_title>");
      if (array) std::fprintf(fp, " \t");
      std::fprintf(fp, "%s", params[k].str);
      header = true;
    } else {
      // Later names bring their own tab in front, so no tab trails the header here, unlike in
      // TAB_DELIM.
      std::fprintf(fp, "\t%s", params[k].str);
    }
  }
  if (!header) return 0;
  std::fprintf(fp, "\n");
  for (int i = 0; i < count; i++) {
    std::fprintf(fp, "<tab_line>");
    if (array) std::fprintf(fp, "%d\t", element_index(serial, i));
    bool first = true;
    for (int k = 0; params[k].str; k++) {
      if (!params[k].selected) continue;
      if (!first) std::fputc('\t', fp);
      first = false;
      const char *v = value_of(elements[i], k);
      // The temporary string lives until the end of the whole print statement, so its c_str is
      // valid there; keeping the pointer for a later statement would need a named string.
      std::fprintf(fp, "%s", *v ? web_value(v).c_str() : "  ");
    }
    std::fprintf(fp, "\n");
  }
  return 0;
}

// ---- switch and EXISTS --------------------------------------------------------------------

int info_write_output(const char *data, param_def *params, int array, int serial,
                      const param_str *elements, int count, int method, FILE *fp, int info_opts,
                      int *count_out) {
  (void)method;
  // The method argument is ignored and state.output_method decides. XML gets no stream, but it
  // alone receives info_opts and count_out.
  switch (state.output_method) {
  case INFO_SCRIPT: return info_write_script(data, params, array, serial, elements, count, fp);
  case INFO_DISPLAY: return info_write_display(data, params, array, serial, elements, count, fp);
  case INFO_TAB_DELIM: return info_write_tab_delim(data, params, array, serial, elements, count, fp);
  case INFO_WEB_REPORT: return info_write_web_report(data, params, array, serial, elements, count, fp);
  case INFO_XML: return info_write_xml(data, params, array, serial, elements, count, info_opts, count_out);
  default: break;
  }
  // Masking with 0 makes the condition false for every value, so an unknown method always fails
  // the check.
  GEN_CHECK(state.output_method & 0, INFO_ERR_INTERNAL);
  return INFO_ERR_INTERNAL;
}

// The flag is set even for a null stream, and from then on no call closes anything until the flag
// is cleared.
void info_close_stream(FILE *fp) {
  if (fp && !info_stream_closed) gen__fs_fclose(fp, __FILE__, __LINE__);
  info_stream_closed = true;
}

int info_close_and_make_report(FILE *fp, const char *report_text_path) {
  // Closing comes first, as text just written may still sit in the stream's buffer when the report
  // is built.
  info_close_stream(fp);
  GEN_TRY(tav__html_create_report(report_text_path, 1, state.web_report_name, state.job_name));
  return 0;
}

int info_write_exists(bool exists, int method, FILE *fp, const char *report_text_path, int info_opts,
                      int *count_out) {
  (void)info_opts;
  (void)count_out;
  const char *answer = exists ? "yes" : "no";
  // Here the method argument decides, not state.output_method as in info_write_output.
  switch (method) {
  case INFO_SCRIPT:
    GEN_CHECK(GEN_PTR_OK(fp), INFO_ERR_INTERNAL);
    std::fprintf(fp, "set %sEXISTS = %s\n", "g", answer);
    return 0;
  case INFO_DISPLAY:
  case INFO_TAB_DELIM:
    GEN_CHECK(GEN_PTR_OK(fp), INFO_ERR_INTERNAL);
    std::fprintf(fp, "EXISTS = %s\n", answer);
    return 0;
  case INFO_WEB_REPORT:
    GEN_CHECK(GEN_PTR_OK(fp), INFO_ERR_INTERNAL);
    std::fprintf(fp, "<title>%s\n", state.report_entity);
    std::fprintf(fp, "<tab_title>EXISTS = %s\n", answer);
    // An exists answer is the whole report, so it is finished right here; info_write_web_report
    // leaves the stream open.
    return info_close_and_make_report(fp, report_text_path);
  case INFO_XML: return info_xml_exists(answer);
  default: break;
  }
  GEN_CHECK(state.output_method & 0, INFO_ERR_INTERNAL);
  return INFO_ERR_INTERNAL;
}
