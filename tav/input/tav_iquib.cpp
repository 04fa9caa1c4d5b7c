// Quib ASCII netlists: recognition by the banner and a net line, and the
// translation in the reader frame, which lists every signal with its part
// and pin references in the log and re-activates the step's netlist. No
// nets are stored here.
#include <cstdio>
#include <cstring>
#include <string>

#include "dml/dml.h"
#include "dml/dml_net.h"
#include "gen/gen.h"
#include "input/tav_iquib.h"
#include "readers/rd_frame.h"
#include "readers/rd_util.h"
#include "tav_inp.h"

namespace {

#define IQUIB_CHECK(expr) GEN_CHECK(expr, IQUIB_ERR_INTERNAL)
#define QUIB_STEP "QUIB ..."
using ullong = unsigned long long;   // the pointer tests of the checks

constexpr size_t kProgressChunk = 256 * 1024;   // bytes of netlist per progress step
constexpr size_t kHeadBytes = 510 * 98;         // the runs the content test reads at most

const rd::module k_codes = {IQUIB_ERR_INTERNAL, IQUIB_ERR_FILE,
                            GEN_MSG("tav_iquib", 325, "unable to open input file - %s"), nullptr};

// Line end of a text off: a trailing line feed and, when at least two
// characters remain, a control character before it; then blanks off both ends.
char *strip_line_end(char *text) {
  size_t n = std::strlen(text);
  if (n > 0 && text[n - 1] == '\n') {
    const bool two = n >= 2;
    text[--n] = '\0';
    if (two && static_cast<unsigned char>(text[n - 1]) < 32) text[--n] = '\0';
  }
  return gen__str_trim(text);
}

// One token of a signal or pin line: its part name and pin number when it
// holds "part.pin" with a pin number of 0 or more.
struct quib_token {
  char text[100] = "";
  char part[40] = "";
  int pin = -1;
};

int parse_token(char *raw, quib_token *t) {
  t->part[0] = '\0';
  t->pin = -1;
  {
    char *p = strip_line_end(raw);
    IQUIB_CHECK(((p) ? (int)strlen(p) : 0) < 99);
    std::strcpy(t->text, p);
  }
  const char *dot = gen__str_strchr(t->text, '.');
  if (dot) {
    const char *field = t->text;
    const char *p = dot;
    IQUIB_CHECK(p - field <= 39);
    std::memcpy(t->part, field, static_cast<size_t>(p - field));
    t->part[p - field] = '\0';
    int value = 0, valid = 0;
    gen__str_get_int(dot + 1, &value, &valid);
    if (valid && value >= 0) t->pin = value;
  }
  return 0;
}

// Content test: a banner among the first 10 lines, a net line among the 500
// lines after it. Lines are read in runs of at most 98 characters.
int quib_test_file(const char *path, int *found) {
  *found = 0;
  if (gen__fs_file_type(path) != 1) {
    gen__err_ext(IQUIB_ERR_FILE, GEN_MSG("tav_iquib", 128, "Illegal file type - %s"), path);
    return IQUIB_ERR_FILE;
  }
  std::string head;
  if (rd::read_head(path, kHeadBytes, &head) != 0) {
    gen__err_ext(IQUIB_ERR_FILE, GEN_MSG("tav_iquib", 135, "unable to open file - %s"), path);
    return IQUIB_ERR_FILE;
  }
  size_t pos = 0;
  char line[99];
  int banner = 0;
  for (int n = 0; n < 10 && !banner && rd::next_run(head, &pos, sizeof line, line); n++)
    banner = std::strncmp(line, "*QUIB2000*", 10) == 0 || std::strncmp(line, "*QUIB-PERFORM-", 14) == 0;
  if (!banner) return 0;
  for (int n = 0; n < 500 && rd::next_run(head, &pos, sizeof line, line); n++)
    if (std::strncmp(line, "*NET", 4) == 0 || std::strncmp(line, "*Net", 4) == 0) {
      *found = 1;
      break;
    }
  return 0;
}

// Pins of one signal: every following line up to the next "*" line (which is
// given back) written as one log line of its tokens.
int list_pins(const std::string &text, size_t *pos) {
  char line[99];
  std::string out;
  for (size_t at = *pos; rd::next_run(text, &at, sizeof line, line); *pos = at) {
    if (line[0] == '*') break;
    out.clear();
    char *save = nullptr;
    for (char *tok = gen__str_strtok(line, " \n", &save); tok; tok = gen__str_strtok(nullptr, " \n", &save)) {
      quib_token t;
      GEN_TRY(parse_token(tok, &t));
      char cell[160];
      if (t.part[0] && t.pin >= 0)
        std::snprintf(cell, sizeof cell, "| Part %s Pin #%d ", t.part, t.pin);
      else
        std::snprintf(cell, sizeof cell, "| %s ", t.text);
      out += cell;
    }
    out += "|\n";
    gen__log_write_buffer(out.c_str());
  }
  return 0;
}

// Signals of the text, with a progress step per chunk of bytes; true in
// *stopped when the user stopped.
int list_nets(const std::string &text, rd::progress &bar, bool *stopped) {
  size_t pos = 0;
  char line[199];
  while (rd::next_run(text, &pos, sizeof line, line)) {
    if (bar.at(pos, QUIB_STEP)) {
      *stopped = true;
      return 0;
    }
    if (line[0] != '*') continue;
    if (std::strncmp(line, "*End", 4) == 0 || std::strncmp(line, "*END*", 5) == 0) break;
    if (std::strncmp(line, "*Sig", 4) != 0 && std::strncmp(line, "*SIG*", 5) != 0) continue;
    char *save = nullptr;
    char *keyword = gen__str_strtok(line, " \n", &save);
    char *name = keyword ? gen__str_strtok(nullptr, " \n", &save) : nullptr;
    quib_token t;
    // A name of 99 characters or more is logged by the check and the signal
    // is listed without its name line.
    if (!name || parse_token(name, &t) == 0) gen__log_write_severity(2, "Net: %s\n", name ? t.text : "");
    GEN_TRY(list_pins(text, &pos));
  }
  return 0;
}

bool is_quib(int format) { return format == TAV_FORMAT_QUIB; }

} // namespace

extern "C" int tav__iquib_identify(int, tav_inp_struc *inp, int num_inp, int entry_num) try {
  if (int s = rd::check_args(inp, num_inp, entry_num, IQUIB_ERR_INTERNAL, __FILE__, __LINE__)) return s;
  tav_inp_struc *e = &inp[entry_num];
  e->user.identify = 0;
  if (e->lib.is_dir) return 0;
  int found = 0;
  int s = quib_test_file(e->lib.path, &found);
  if (s) return gen__log_status_check(s, __FILE__, __LINE__);
  if (!found) return 0;
  e->user.identify = 1;
  e->user.format = TAV_FORMAT_QUIB;
  e->user.visible = 1;
  return 0;
} GEN_CATCH(IQUIB_ERR_INTERNAL, IQUIB_ERR_INTERNAL)

extern "C" int tav__iquib_translate(int, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p) try {
  if (int s = rd::check_entry(inp, num_inp, entry_num, break_p, is_quib, IQUIB_ERR_INTERNAL, __FILE__, __LINE__))
    return s;
  tav_inp_struc *inp2 = &inp[entry_num];
  const char *net_name = dml__net_type2name(0);
  IQUIB_CHECK(net_name != nullptr);
  int netid = -1;
  GEN_TRY(dml__net_name2netid(inp2->stpid, net_name, &netid));
  int type = -1;
  dml_prop_struc props[] = {{"type", &type}};
  GEN_TRY(dml__data_getv(netid, props, 1));
  IQUIB_CHECK(type == DML_ENT_TYPE_NET);
  GEN_TRY(dml__net_close(netid));
  const char *slash = gen__str_strrchr(inp2->lib.path, '/');
  const char *name = slash ? slash + 1 : nullptr;
  IQUIB_CHECK(((ullong)(name) > 1000));

  rd::frame f;
  GEN_TRY(f.read(inp2->lib.path, k_codes));
  int stop = 0;
  rd::progress bar(QUIB_STEP, f.text.size(), kProgressChunk, &stop);
  char prog_title[200];
  std::snprintf(prog_title, sizeof prog_title, "%s%s", gen__nls_nlst(GEN_MSG("tav_iquib", 200, "Translating - ")),
                name);
  gen__com_progress_title(prog_title);
  // The first step comes before anything is read: a stop there reads nothing.
  if (bar.at(0, QUIB_STEP)) return rd::stopped(break_p);
  if (f.text.empty()) {
    gen__err_ext(IQUIB_ERR_INTERNAL, GEN_MSG("tav_iquib", 318, "input file is empty - %s"), f.path);
    return IQUIB_ERR_INTERNAL;
  }
  bool stopped = false;
  int s = list_nets(f.text, bar, &stopped);
  if (s) {
    gen__log_status_check(s, __FILE__, __LINE__);
    dml__net_close(netid);
    return s;
  }
  if (stopped) return rd::stopped(break_p);
  GEN_TRY(dml__net_set_active(netid));
  GEN_TRY(dml__data_change_create(netid));
  return 0;
} GEN_CATCH(IQUIB_ERR_INTERNAL, IQUIB_ERR_INTERNAL)
