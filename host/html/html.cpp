// HTML report library: reads the tagged report text, renders titles, tables
// and preformatted blocks with every value escaped, and places the page in
// the job's report folder. The public contract is in html.h.
#include "html/html.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "gen/gen.h"
#include "vek/vek.h"
#include "xml/xml.h"

namespace {

std::string g_last_report;

std::string escaped(const std::string &in) {
  std::string out;
  out.reserve(in.size());
  tav__xml_escape(out, in.data(), in.size(), TAV_XML_ESC_HTML);
  return out;
}

std::vector<std::string> cells(const std::string &line) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return out;
}

bool starts(const std::string &s, size_t pos, const char *tag) {
  return s.compare(pos, std::strlen(tag), tag) == 0;
}

// Renders the tagged text into the body of a page; title gets the first title.
std::string render(const std::string &text, std::string &title) {
  std::string body;
  bool table = false;
  auto close_table = [&] {
    if (table) body += "</table>\n";
    table = false;
  };
  size_t pos = 0, n = text.size();
  while (pos < n) {
    if (starts(text, pos, "<text>")) {
      close_table();
      pos += 6;
      size_t end = text.find("</text>", pos);
      body += "<pre>" + escaped(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos)) +
              "</pre>\n";
      pos = end == std::string::npos ? n : end + 7;
      continue;
    }
    size_t eol = text.find('\n', pos);
    size_t stop = eol == std::string::npos ? n : eol;
    // A "<text>" block opens only at the start of a line: inside a line it is
    // text of a value like any other.
    std::string line = text.substr(pos, stop - pos);
    pos = eol == std::string::npos ? n : eol + 1;
    if (line.compare(0, 7, "<title>") == 0) {
      close_table();
      std::string t = line.substr(7);
      if (title.empty() && !t.empty()) title = t;
      body += "<h2>" + escaped(t) + "</h2>\n";
    } else if (line.compare(0, 11, "<tab_title>") == 0) {
      close_table();
      body += "<table>\n<tr>";
      for (const auto &c : cells(line.substr(11))) body += "<th>" + escaped(c) + "</th>";
      body += "</tr>\n";
      table = true;
    } else if (line.compare(0, 10, "<tab_line>") == 0) {
      if (!table) body += "<table>\n";
      table = true;
      body += "<tr>";
      for (const auto &c : cells(line.substr(10))) body += "<td>" + escaped(c) + "</td>";
      body += "</tr>\n";
    } else if (!line.empty()) {
      close_table();
      body += "<p>" + escaped(line) + "</p>\n";
    }
  }
  close_table();
  return body;
}

std::string valid_file_name(const char *name) {
  std::string s = (name && *name) ? name : "web_report";
  std::vector<char> buf(s.begin(), s.end());
  buf.push_back('\0');
  gen__tamix_make_name_valid(buf.data(), '_');
  return std::string(buf.data());
}

} // namespace

extern "C" {

int tav__html_write_page(const char *text_path, const char *html_path, const char *title) try {
  if (!text_path || !html_path) return TAV_HTML_ERR_INTERNAL;
  char *buffer = nullptr;
  int64_t length = 0;
  if (gen__fs_file_read(text_path, &buffer, &length) != 0) return TAV_HTML_ERR_READ;
  std::string text(buffer, static_cast<size_t>(length));
  GEN_FREE(buffer);
  std::string page_title;
  std::string body = render(text, page_title);
  if (page_title.empty() && title) page_title = title;
  std::string page = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                     escaped(page_title) +
                     "</title>\n<style>\nbody { font-family: sans-serif; }\n"
                     "table { border-collapse: collapse; margin-bottom: 1em; }\n"
                     "th, td { border: 1px solid #999; padding: 2px 6px; text-align: left; }\n"
                     "</style>\n</head>\n<body>\n" +
                     body + "</body>\n</html>\n";
  // The page is written under a fresh name beside it, made exclusively (a
  // link planted under any name is never followed), then renamed into place.
  std::string tmpl = std::string(html_path) + ".part_XXXXXX";
  std::vector<char> tmp(tmpl.begin(), tmpl.end());
  tmp.push_back('\0');
  int fd = mkstemp(tmp.data());
  if (fd < 0) return TAV_HTML_ERR_WRITE;
  fchmod(fd, 0644);
  FILE *fp = fdopen(fd, "w");
  if (!fp) {
    close(fd);
    gen__unix_unlink(tmp.data());
    return TAV_HTML_ERR_WRITE;
  }
  bool ok = std::fwrite(page.data(), 1, page.size(), fp) == page.size();
  ok = std::fclose(fp) == 0 && ok;
  if (!ok || std::rename(tmp.data(), html_path) != 0) {
    gen__unix_unlink(tmp.data());
    return TAV_HTML_ERR_WRITE;
  }
  return 0;
} GEN_CATCH(TAV_HTML_ERR_INTERNAL, TAV_HTML_ERR_INTERNAL)

int tav__html_create_report(const char *text_path, int mode, const char *report_name,
                            const char *job_name) try {
  if (!text_path || mode != 1) return TAV_HTML_ERR_INTERNAL;
  std::string dir;
  if (job_name && *job_name) {
    vek_job_struc job;
    if (vek__fwutil_find_job(job_name, &job) != 0) return TAV_HTML_ERR_NO_JOB;
    dir = std::string(job.path) + "/user/olk_report";
    if (gen__fs_create_dir(dir.c_str(), 0775, 0, nullptr) != 0) return TAV_HTML_ERR_WRITE;
  } else {
    const char *slash = std::strrchr(text_path, '/');
    dir = slash ? std::string(text_path, static_cast<size_t>(slash - text_path)) : ".";
    if (dir.empty()) dir = "/";
  }
  std::string name = valid_file_name(report_name);
  std::string page = dir + "/" + name + ".html";
  if (!(job_name && *job_name)) {
    // Beside the text file (a shared temporary folder): a page name of its
    // own, reserved exclusively, never a fixed name another user could plant.
    std::string tmpl = dir + "/" + name + "_XXXXXX.html";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = mkstemps(buf.data(), 5);
    if (fd < 0) return TAV_HTML_ERR_WRITE;
    close(fd);
    page = buf.data();
    if (int s = tav__html_write_page(text_path, page.c_str(), name.c_str())) {
      gen__unix_unlink(page.c_str());
      return gen__log_status_check(s, __FILE__, __LINE__);
    }
    g_last_report = page;
    return 0;
  }
  GEN_TRY(tav__html_write_page(text_path, page.c_str(), name.c_str()));
  g_last_report = page;
  return 0;
} GEN_CATCH(TAV_HTML_ERR_INTERNAL, TAV_HTML_ERR_INTERNAL)

const char *tav__html_last_report(void) { return g_last_report.c_str(); }

} // extern "C"
