// "tav info ARGS": runs one info request on the database and writes the answer
// to standard output (csh text, display or tab-delimited text, the path of a
// web report's page, or with --xml the XML document). Also registers the host
// line command "open_job" that the info utility runs to open a job.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cmd_job.h"
#include "commands.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "html/html.h"
#include "info/tav_info.h"
#include "line/line.h"
#include "qtxmlif/qtxmlif.h"

namespace {

std::string args;
bool as_xml = false;
bool unique = false;
int units = 0;
int info_opts = 3;

// Opens a job of the database (loading it from the database root).
int open_job(const char *name) {
  int id = 0;
  return dml__data_open(DML_ENT_TYPE_JOB, name, -1, 0, &id);
}

int open_job_line(const gen_line_val_struc *vals, int count, void *) {
  const char *name = gen__line_get_text(vals, count, "job");
  if (!name || !*name) return GEN_ERR_INTERNAL;
  return open_job(name);
}

const gen_line_param_struc open_job_params[] = {{"job", 0}};

// Jobs the request opened are taken out of memory again (nothing is saved).
void close_jobs() {
  for (int i = 1; i < num_dml_table; i++)
    if (dml_id_ok(i, DML_ENT_TYPE_JOB)) dml__data_close_no_delete(i);
}

// Where the value of the first switch letter stands in the request text,
// scanned as the utility scans it ("-m web_report" or "-mweb_report"):
// false when the letter is absent.
bool switch_span(const std::string &text, char letter, size_t *start, size_t *end) {
  size_t i = 0, n = text.size();
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (i < n) {
    while (i < n && blank(text[i])) i++;
    if (i >= n || text[i] != '-' || i + 1 >= n) return false;
    char l = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 1])));
    i += 2;
    while (i < n && blank(text[i])) i++;
    size_t from = i;
    while (i < n && !blank(text[i])) i++;
    if (l == letter) {
      *start = from;
      *end = i;
      return true;
    }
  }
  return false;
}

// Value of the first switch letter in the request text; "" when absent.
std::string switch_value(const std::string &text, char letter) {
  size_t start = 0, end = 0;
  return switch_span(text, letter, &start, &end) ? text.substr(start, end - start) : std::string();
}

// The request with the job part of its entity path ("-e JOB/step/layer")
// named as "job create" names jobs.
std::string with_folded_job(const std::string &text) {
  size_t start = 0, end = 0;
  if (!switch_span(text, 'e', &start, &end)) return text;
  size_t slash = text.find('/', start);
  if (slash != std::string::npos && slash < end) end = slash;
  return text.substr(0, start) + tavtool::fold_job_name(text.substr(start, end - start)) + text.substr(end);
}

// While a request runs its messages go to the log file only: a failed
// request is told once, by the one line of its failure (which carries the
// message), not by the log line and that line again.
struct quiet_request {
  quiet_request() { gen__log_disable_prints(); }
  ~quiet_request() { gen__log_enable_prints(); }
  quiet_request(const quiet_request &) = delete;
  quiet_request &operator=(const quiet_request &) = delete;
};

std::string failure_text(int status) {
  const char *text = gen__err_ext_get(status);
  std::string msg = "info request failed with status " + std::to_string(status);
  if (text && *text) msg += ": " + std::string(text);
  else msg += ": " + std::string(gen__err_mess(status));
  return msg;
}

// A request that names -m web_report anywhere, the rule the utility follows
// for a request text that does not parse (it closes the stream then too).
bool names_web_report(const std::string &text) {
  for (size_t i = 0; i + 1 < text.size(); i++) {
    if (text[i] != '-' || (text[i + 1] != 'm' && text[i + 1] != 'M')) continue;
    if (i > 0 && !std::isspace(static_cast<unsigned char>(text[i - 1]))) continue;
    size_t v = i + 2;
    while (v < text.size() && std::isspace(static_cast<unsigned char>(text[v]))) v++;
    if (gen__str_strncasecmp(text.c_str() + v, "web_report", 10) == 0 &&
        (v + 10 == text.size() || std::isspace(static_cast<unsigned char>(text[v + 10]))))
      return true;
  }
  return false;
}

void copy_to_stdout(const char *path) {
  FILE *in = std::fopen(path, "rb");
  if (!in) return;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) std::fwrite(buf, 1, n, stdout);
  std::fclose(in);
  std::fflush(stdout);
}

void run_plain() {
  char text_path[GEN_PATH_MAX];
  if (gen__fs_tempname(nullptr, "info_text", text_path) != 0)
    throw tavtool::failure{1, "cannot make a temporary file"};
  FILE *fp = std::fopen(text_path, "w+");
  if (!fp) {
    gen__unix_unlink(text_path);
    throw tavtool::failure{1, "cannot open a temporary file"};
  }
  std::string method = switch_value(args, 'm');
  bool web = gen__str_cmp_nc(method.c_str(), "web_report") == 0;
  std::string last_page = tav__html_last_report();
  gen__err_ext_clear();
  int status = 0;
  {
    quiet_request quiet;
    status = tav__info(args.c_str(), units, fp, open_job, text_path);
  }
  // A web report's request closes its stream itself, also when its text
  // does not parse.
  if (status == INFO_ERR_SYNTAX) web = names_web_report(args);
  if (!web) std::fclose(fp);
  if (status == 0) {
    std::string page = tav__html_last_report();
    if (web && !page.empty() && page != last_page) std::cout << page << std::endl;
    else copy_to_stdout(text_path);
  }
  gen__unix_unlink(text_path);
  if (status != 0) throw tavtool::failure{1, failure_text(status)};
}

void run_xml() {
  int doc = -1;
  if (gen__qtxmlif_create("info", &doc) != 0) throw tavtool::failure{1, "cannot make the XML document"};
  tav__info_xml_set_unique_flag(unique ? 1 : 0);
  int count = 0;
  gen__err_ext_clear();
  int status = 0;
  {
    quiet_request quiet;
    status = tav__info_xml(args.c_str(), units, doc, info_opts, &count, open_job);
  }
  if (status == 0) {
    gen__qtxmlif_write(doc, stdout);
    std::fflush(stdout);
  }
  gen__qtxmlif_destroy(doc);
  if (status != 0) throw tavtool::failure{1, failure_text(status)};
}

tavtool::registrar reg([](CLI::App &app) {
  gen__line_register("open_job", open_job_params, 1, open_job_line, nullptr);
  auto *cmd = app.add_subcommand("info", "answer one info request about a database entity");
  cmd->footer("The request follows the options above, quoted as one word or not,\n"
              "e.g. \"-t layer -e job/pcb/top -d FEATURES\"; \"-help\" is the utility's own help.");
  // The request's words are the command's extra arguments, in order; only
  // the long options below belong to the command, so "-help", "-h" and the
  // other switches of a request reach the utility as they are.
  cmd->set_help_flag("--help", "Print this help message and exit");
  cmd->allow_extras();
  cmd->add_flag("--xml", as_xml, "answer as an XML document");
  cmd->add_flag("--unique", unique, "XML: data nodes named after their data type");
  cmd->add_option("--units", units, "0 inches (default), any other value millimetres");
  cmd->add_option("--info-opts", info_opts, "XML: 1 value nodes, 2 count nodes, 3 both (default)");
  cmd->callback([cmd] {
    struct jobs_closer {
      ~jobs_closer() { close_jobs(); }
    } closer;
    for (const std::string &extra : cmd->remaining())
      if (extra != "--") args += (args.empty() ? "" : " ") + extra;
    if (args.empty()) throw tavtool::failure{1, "info: the request ARGS is required"};
    args = with_folded_job(args);
    if (as_xml) run_xml();
    else run_plain();
  });
});

} // namespace
