// ICT netlist writer (module tav_netlist): the component pins of one step as
// (net, reference designator, pin, side) rows, sorted by net and/or by
// reference designator, written as CSV, tabulated text and XML. It reads the
// step's EDA data only; it runs in the writer frame, which opens its files by
// the job-file library's naming rule.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "dml/dml.h"
#include "dml/dml_eda.h"
#include "gen/gen.h"
#include "halvern/halvern.h"
#include "tav_out.h"
#include "tav_writer.h"
#include "vek/vek.h"
#include "xml/xml.h"

namespace {

constexpr int NETLIST_ERR_INTERNAL = 655501;   // bad record pointer, bad EDA cross reference
constexpr int NETLIST_ERR_GROW = 655502;       // rows or line store cannot grow
constexpr int NETLIST_WRAP = 80;               // a line is stored before it passes this
constexpr int NETLIST_TAB_NET_WIDTH = 20;      // net column of the tabulated form

// One connected component pin.
struct netlist_row_struc {
  const char *net_name;   // null: none
  const char *refdes;
  int side;               // 0 top, 1 bottom, other values possible
  int pin_num;            // toeprint number
  const char *pin_name;
};

// Module state, cleared at entry.
struct netlist_state_struc {
  FILE *fp;
  int stpid;
  int edaid;
  char job_name[DML_NAME_LEN + 1];
  char step_name[DML_NAME_LEN + 1];
  // line store of the CSV and tabulated forms: zero-ended lines back to back
  char *lines;
  size_t lines_len, lines_cap;
  int num_lines;
  netlist_row_struc *rows;
  int num_rows, cap_rows;
  bool by_net, by_refdes, csv, tab, xml;
};
netlist_state_struc state;
void netlist_reset();
tav_writer_struc netlist_frame = {"tav_netlist", NETLIST_ERR_INTERNAL, 0, netlist_reset, 0, 0, {}};

const char *txt(const char *s) { return s ? s : ""; }

char netlist_side_letter(int side) { return side == 0 ? 'T' : side == 1 ? 'B' : 'N'; }

// Growth step of the rows and of the line store.
size_t netlist_grow_step(size_t cap) {
  if (2 * cap < 1000) return 1000;
  return std::min<size_t>(2 * cap, 1000000);
}

int netlist_add_row(const netlist_row_struc &row) {
  if (state.num_rows == state.cap_rows) {
    size_t cap = state.cap_rows + netlist_grow_step(state.cap_rows);
    void *_new_buf = gen__mem_realloc(state.rows, cap * sizeof(netlist_row_struc), 1, __FILE__,
                                      __LINE__);
    GEN_CHECK(((uintptr_t)(_new_buf) > 1000), NETLIST_ERR_GROW);
    state.rows = static_cast<netlist_row_struc *>(_new_buf);
    state.cap_rows = (int)cap;
  }
  state.rows[state.num_rows++] = row;
  return 0;
}

// Room for need more bytes of lines, the buffer grown by the growth rule.
int netlist_reserve(size_t need) {
  while (state.lines_len + need > state.lines_cap) {
    size_t cap = state.lines_cap + netlist_grow_step(state.lines_cap);
    void *_new_buf = gen__mem_realloc(state.lines, cap, 1, __FILE__, __LINE__);
    GEN_CHECK(((uintptr_t)(_new_buf) > 1000), NETLIST_ERR_GROW);
    state.lines = static_cast<char *>(_new_buf);
    state.lines_cap = cap;
  }
  return 0;
}

// Formats one line into the store. Lines are kept whole whatever their length.
int netlist_append(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int netlist_append(const char *fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  GEN_CHECK(n >= 0, NETLIST_ERR_INTERNAL);
  size_t need = (size_t)n + 1;
  GEN_TRY(netlist_reserve(need));
  if ((size_t)n < sizeof buf) {
    std::memcpy(state.lines + state.lines_len, buf, need);
  } else {
    va_start(ap, fmt);
    std::vsnprintf(state.lines + state.lines_len, need, fmt, ap);
    va_end(ap);
  }
  state.lines_len += need;
  state.num_lines++;
  return 0;
}

// A line as it is (the "%s" case of netlist_append, without formatting).
int netlist_append_text(const std::string &text) {
  size_t need = text.size() + 1;
  GEN_TRY(netlist_reserve(need));
  std::memcpy(state.lines + state.lines_len, text.c_str(), need);
  state.lines_len += need;
  state.num_lines++;
  return 0;
}

void netlist_cleanup(bool keep_rows) {
  tav_writer_close(netlist_frame, &state.fp, false);   // unfinished: removed
  gen__mem_free(state.lines, 1, __FILE__, __LINE__);
  state.lines = nullptr;
  state.lines_len = state.lines_cap = 0;
  state.num_lines = 0;
  if (!keep_rows) {
    gen__mem_free(state.rows, 1, __FILE__, __LINE__);
    state.rows = nullptr;
    state.num_rows = state.cap_rows = 0;
  }
}

int netlist_close_file() { return tav_writer_close(netlist_frame, &state.fp, true); }

// ---- rows -------------------------------------------------------------------------------
int netlist_collect_rows() {
  if (state.edaid < 0) return 0;   // a step without EDA data has no pins
  dml_eda_struc *eda = nullptr;
  GEN_TRY(dml__eda_get(state.edaid, &eda));
  for (int n = 0; n < eda->num_nets; n++) {
    const dml_eda_net_struc &net = eda->nets[n];
    for (int s = 0; s < net.num_subnets; s++) {
      const dml_eda_subnet_struc &sub = net.subnets[s];
      if (sub.type != EDA_SUBNET_TOEPRINT) continue;
      dml_eda_comp_struc *comp = nullptr;
      GEN_TRY(dml__eda_get_comp(state.edaid, sub.side, sub.comp_num, &comp));
      GEN_CHECK(sub.toeprint_num >= 0 && sub.toeprint_num < comp->num_toeprints,
                NETLIST_ERR_INTERNAL);
      const dml_eda_toeprint_struc &tp = comp->toeprints[sub.toeprint_num];
      const char *pin_name = nullptr;
      if (tp.pin_num >= 0) {
        dml_eda_pkg_struc *pkg = nullptr;
        GEN_TRY(dml__eda_get_pkg_by_num(state.edaid, comp->pkg_num, &pkg));
        GEN_CHECK(tp.pin_num < pkg->num_pins, NETLIST_ERR_INTERNAL);
        pin_name = dml__eda_name(state.edaid, pkg->pins[tp.pin_num].name);
      }
      netlist_row_struc row;
      row.net_name = dml__eda_name(state.edaid, net.name);
      row.refdes = dml__eda_name(state.edaid, comp->name);
      row.side = sub.side;
      row.pin_num = sub.toeprint_num;
      row.pin_name = pin_name;
      GEN_TRY(netlist_add_row(row));
    }
  }
  return 0;
}

int netlist_cmp_by_net(const netlist_row_struc &a, const netlist_row_struc &b) {
  int c = gen__str_strcmp(a.net_name, b.net_name);
  if (c == 0) c = gen__str_strcmp(a.refdes, b.refdes);
  if (c == 0) c = (a.pin_num > b.pin_num) - (a.pin_num < b.pin_num);
  return c;
}

int netlist_cmp_by_refdes(const netlist_row_struc &a, const netlist_row_struc &b) {
  int c = gen__str_strcmp(a.refdes, b.refdes);
  if (c == 0) c = (a.pin_num > b.pin_num) - (a.pin_num < b.pin_num);
  if (c == 0) c = gen__str_strcmp(a.net_name, b.net_name);
  return c;
}

// ---- text forms -------------------------------------------------------------------------------
struct netlist_clock {
  char date[64], time[64];
  netlist_clock() {
    std::time_t now = std::time(nullptr);
    gen__str_ncpy(date, gen__str_conv_date(now, 4, 1), sizeof date - 1);
    gen__str_ncpy(time, gen__str_conv_time(now, 4), sizeof time - 1);
  }
};

int netlist_write_text_header() {
  vek_job_struc job;
  GEN_TRY(vek__fwutil_find_job(state.job_name, &job));
  int major = 0, minor = 0;
  GEN_TRY(vek__ver_get_version(nullptr, nullptr, nullptr, nullptr, nullptr, &major, &minor, nullptr));
  netlist_clock clock;
  FILE *fp = state.fp;
  std::fprintf(fp, "# Produced by:\t%s ICT OUTPUT.\n", vek__ver_get_title(2));
  if (major > 0)
    std::fprintf(fp, "#                 Software version:%d.%d\n", major, minor);
  else
    std::fprintf(fp, "#                 Software version: unknown\n");
  std::fprintf(fp, "#\t\t      Date:%s    Time:%s\n", clock.date, clock.time);
  std::fprintf(fp, "# Job: %s  Step: %s\n", state.job_name, state.step_name);
  const char *line = state.lines;
  for (int i = 0; i < state.num_lines; i++) {
    std::fputs(line, fp);
    std::fputc('\n', fp);
    line += std::strlen(line) + 1;
  }
  state.lines_len = 0;
  state.num_lines = 0;
  return netlist_close_file();
}

// One item of a by-net line; L is the current line, prev the previous net.
struct netlist_wrap_state {
  std::string line;
  const char *prev = "";
};

int netlist_write_csv(int order) {
  GEN_TRY(netlist_append("# File format:     CSV\n"));
  if (order == 0) {
    GEN_TRY(netlist_append("# %s, %s(%s %s),", "Net Name", "RefDes", "pin", "side"));
    netlist_wrap_state w;
    for (int i = 0; i < state.num_rows; i++) {
      const netlist_row_struc &r = state.rows[i];
      char pin[32];
      std::snprintf(pin, sizeof pin, " %c)", netlist_side_letter(r.side));
      std::string item = std::string(txt(r.refdes)) + "(" + txt(r.pin_name) + pin;
      bool wrapped = false;
      if (w.line.size() + item.size() > (size_t)NETLIST_WRAP) {
        GEN_TRY(netlist_append_text(w.line));
        w.line.clear();
        wrapped = true;
      }
      if (gen__str_strcmp(txt(r.net_name), w.prev) == 0) {
        w.line += ", " + item;
      } else {
        if (!wrapped) GEN_TRY(netlist_append_text(w.line));
        w.line = std::string(txt(r.net_name)) + ", " + item;
      }
      w.prev = txt(r.net_name);
    }
    GEN_TRY(netlist_append_text(w.line));
  } else {
    GEN_TRY(netlist_append("# %s,(%s %s),%s", "RefDes", "pin", "side", "Net Name"));
    const char *prev = "";
    for (int i = 0; i < state.num_rows; i++) {
      const netlist_row_struc &r = state.rows[i];
      std::string pin = std::string("(") + txt(r.pin_name) + " " + netlist_side_letter(r.side) + ")";
      if (gen__str_strcmp(txt(r.refdes), prev) == 0)
        GEN_TRY(netlist_append(",%s,%s", pin.c_str(), txt(r.net_name)));
      else
        GEN_TRY(netlist_append("%s,%s,%s", txt(r.refdes), pin.c_str(), txt(r.net_name)));
      prev = txt(r.refdes);
    }
  }
  return netlist_write_text_header();
}

int netlist_write_tab(int order) {
  GEN_TRY(netlist_append("# File format:     ASCII - Tabulated\n"));
  if (order == 0) {
    GEN_TRY(netlist_append("# %-*s   %s(%s,%s);", 19, "Net Name", "RefDes", "pin", "side"));
    netlist_wrap_state w;
    for (int i = 0; i < state.num_rows; i++) {
      const netlist_row_struc &r = state.rows[i];
      std::string item = std::string(txt(r.refdes)) + "(" + txt(r.pin_name) + "," +
                         netlist_side_letter(r.side) + ")";
      bool wrapped = false;
      if (w.line.size() + item.size() > (size_t)NETLIST_WRAP) {
        GEN_TRY(netlist_append_text(w.line));
        w.line.assign(NETLIST_TAB_NET_WIDTH, ' ');
        wrapped = true;
      }
      if (gen__str_strcmp(txt(r.net_name), w.prev) == 0) {
        w.line += (wrapped ? " " : "; ") + item;
      } else {
        if (!wrapped) GEN_TRY(netlist_append_text(w.line));
        std::string net = txt(r.net_name);
        if (net.size() < (size_t)NETLIST_TAB_NET_WIDTH) net.resize(NETLIST_TAB_NET_WIDTH, ' ');
        w.line = net + " " + item;
      }
      w.prev = txt(r.net_name);
    }
    GEN_TRY(netlist_append_text(w.line));
  } else {
    GEN_TRY(netlist_append("# %s(%s,%s)  %s", "RefDes", "pin", "side", "Net Name"));
    const char *prev = "";
    for (int i = 0; i < state.num_rows; i++) {
      const netlist_row_struc &r = state.rows[i];
      std::string pin = std::string("(") + txt(r.pin_name) + "," + netlist_side_letter(r.side) + ")";
      bool same = gen__str_strcmp(txt(r.refdes), prev) == 0;
      GEN_TRY(netlist_append("%-*s %-10s %s", 10, same ? "" : txt(r.refdes), pin.c_str(),
                             txt(r.net_name)));
      prev = txt(r.refdes);
    }
  }
  return netlist_write_text_header();
}

// ---- XML form ---------------------------------------------------------------------------------
// Values with the five XML special characters are escaped; others are written as they are.
std::string netlist_xml(const char *s) { return tav__xml_escaped(s, TAV_XML_ESC_MARKUP); }

// The encoding the file's bytes are in: UTF-8 when every text is valid
// UTF-8 (plain ASCII included), else ISO-8859-1, in which any byte is a character.
bool netlist_utf8(const char *s) {
  if (!s) return true;
  size_t n = std::strlen(s);
  return tav__xml_escape_needed(s, n, TAV_XML_ESC_UTF8) == tav__xml_escape_needed(s, n, 0);
}

const char *netlist_xml_encoding(const char *source, const netlist_clock &clock) {
  bool utf8 = netlist_utf8(state.job_name) && netlist_utf8(state.step_name) && netlist_utf8(source) &&
              netlist_utf8(clock.date) && netlist_utf8(clock.time);
  for (int i = 0; utf8 && i < state.num_rows; i++)
    utf8 = netlist_utf8(state.rows[i].net_name) && netlist_utf8(state.rows[i].refdes) &&
           netlist_utf8(state.rows[i].pin_name);
  return utf8 ? "UTF-8" : "ISO-8859-1";
}

int netlist_write_xml(int order) {
  int major = 0, minor = 0;
  GEN_TRY(vek__ver_get_version(nullptr, nullptr, nullptr, nullptr, nullptr, &major, &minor, nullptr));
  std::string source = vek__ver_get_title(2);
  if (major > 0) source += " " + std::to_string(major) + "." + std::to_string(minor);
  netlist_clock clock;
  FILE *fp = state.fp;
  std::fprintf(fp, "<?xml version =\"1.0\" encoding = \"%s\"?>\n", netlist_xml_encoding(source.c_str(), clock));
  std::fprintf(fp, "<TAMIX_ICT_OUTPUT>\n");
  std::fprintf(fp, " <ICT_HEADER   JOB =\"%s\"", netlist_xml(state.job_name).c_str());
  std::fprintf(fp, " STEP =\"%s\"", netlist_xml(state.step_name).c_str());
  std::fprintf(fp, " SOURCE =\"TAMIX %s\"", netlist_xml(source.c_str()).c_str());
  std::fprintf(fp, " Date =\"%s\"", netlist_xml(clock.date).c_str());
  std::fprintf(fp, " Time =\"%s\"", netlist_xml(clock.time).c_str());
  if (order == 0)
    std::fprintf(fp, " ORDER=\"NET\"/>\n");
  else
    std::fprintf(fp, "               ORDER=\"REFDES\"/>\n");
  if (state.num_rows > 0) {
    std::fprintf(fp, order == 0 ? " <NET_LIST>\n" : " <RD_LIST>\n");
    std::string row;
    for (int i = 0; i < state.num_rows; i++) {
      const netlist_row_struc &r = state.rows[i];
      const char *key = order == 0 ? r.net_name : r.refdes;
      bool starts = i == 0;
      if (i > 0) {
        const netlist_row_struc &p = state.rows[i - 1];
        if (gen__str_strcmp(txt(key), txt(order == 0 ? p.net_name : p.refdes)) != 0) {
          std::fprintf(fp, order == 0 ? "  </NET>\n" : "  </RD>\n");
          starts = true;
        }
      }
      const char side[2] = {netlist_side_letter(r.side), '\0'};
      // The element's text put together, then written at once.
      row.clear();
      if (order == 0) {
        if (starts) row.append("  <NET NAME= \"").append(netlist_xml(key)).append("\">\n");
        row.append("   <RD NAME=\"").append(netlist_xml(r.refdes)).append("\" PIN=\"");
        row.append(netlist_xml(r.pin_name)).append("\" SIDE=\"").append(side).append("\"/>\n");
      } else {
        if (starts) row.append("  <RD NAME=\"").append(netlist_xml(key)).append("\">\n");
        row.append("   <PIN NAME=\"").append(netlist_xml(r.pin_name)).append("\" SIDE=\"").append(side);
        row.append("\" NET_NAME=\"").append(netlist_xml(r.net_name)).append("\"/>\n");
      }
      std::fwrite(row.data(), 1, row.size(), fp);
    }
    std::fprintf(fp, order == 0 ? "  </NET>\n </NET_LIST>\n" : "  </RD>\n </RD_LIST>\n");
  }
  std::fprintf(fp, "</TAMIX_ICT_OUTPUT>\n");
  return netlist_close_file();
}

// ---- files ------------------------------------------------------------------------------------
int netlist_write_files(const tav_out_params_struc *out) {
  static const struct {
    bool netlist_state_struc::*asked;
    const char *extension;
    int (*write)(int order);
  } forms[] = {
      {&netlist_state_struc::csv, "csv", netlist_write_csv},
      {&netlist_state_struc::tab, "tab", netlist_write_tab},
      {&netlist_state_struc::xml, "xml", netlist_write_xml},
  };
  for (int order = 0; order < 2; order++) {
    if (!(order == 0 ? state.by_net : state.by_refdes)) continue;
    auto cmp = order == 0 ? netlist_cmp_by_net : netlist_cmp_by_refdes;
    std::stable_sort(state.rows, state.rows + state.num_rows,
                     [cmp](const netlist_row_struc &a, const netlist_row_struc &b) {
                       return cmp(a, b) < 0;
                     });
    std::string name = std::string(order == 0 ? "ict_net_" : "ict_rd_") + state.job_name + "_" +
                       state.step_name;
    for (const auto &form : forms) {
      if (!(state.*form.asked)) continue;
      GEN_TRY(tav_writer_open(netlist_frame, out, name.c_str(), form.extension, &state.fp));
      GEN_TRY(form.write(order));
    }
  }
  return 0;
}

int netlist_run(const tav_out_params_struc *out) {
  state.stpid = out->stpid;
  int jobid = -1;
  GEN_TRY(dml__data_id2parent(state.stpid, &jobid, nullptr));
  GEN_TRY(dml__data_id2name(jobid, state.job_name));
  GEN_TRY(dml__data_id2name(state.stpid, state.step_name));
  GEN_TRY(dml__eda_get_edaid(state.stpid, &state.edaid));
  if (state.edaid >= 0) {
    for (int side = 0; side < 2; side++) {
      int count = 0;
      GEN_TRY(dml__eda_get_num_comps_by_mode(state.edaid, side, 0, 1, &count));
    }
  }
  GEN_TRY(netlist_collect_rows());
  // The files are written all the same; an empty netlist is said, not silent.
  if (state.num_rows == 0 && (state.by_net || state.by_refdes) && (state.csv || state.tab || state.xml))
    tav_writer_log("WARNING", "No connected component pin in step %s - the ICT files hold their headers only",
                   state.step_name);
  GEN_TRY(netlist_write_files(out));
  return 0;
}

void netlist_reset() {
  netlist_cleanup(false);
  state = netlist_state_struc{};
}

} // namespace

extern "C" int tav__netlist_write(const tav_out_params_struc *out) try {
  int status = tav_writer_begin(netlist_frame, out, true);
  if (status) return status;
  state.by_net = out->ict_order == TAV_OUT_ICT_BY_NET || out->ict_order == TAV_OUT_ICT_BOTH;
  state.by_refdes = out->ict_order == TAV_OUT_ICT_BY_REFDES || out->ict_order == TAV_OUT_ICT_BOTH;
  const char *forms = out->ict_formats;
  size_t n = strnlen(forms, sizeof out->ict_formats);
  state.csv = std::memchr(forms, 'C', n) != nullptr;
  state.tab = std::memchr(forms, 'T', n) != nullptr;
  state.xml = std::memchr(forms, 'X', n) != nullptr;
  status = netlist_run(out);
  netlist_cleanup(false);
  status = tav_writer_end(netlist_frame, status);
  return status ? gen__log_status_check(status, __FILE__, __LINE__) : 0;
} GEN_CATCH(NETLIST_ERR_GROW, NETLIST_ERR_INTERNAL)
