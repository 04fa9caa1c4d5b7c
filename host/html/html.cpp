// HTML report library: reads the tagged report text, renders titles, tables
// and preformatted blocks with every value escaped, and places the page in
// the job's report folder. The public contract is in html.h.
#include "html/html.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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
    std::string line = text.substr(pos, stop - pos);
    // A "<text>" block may open on the line of a title.
    size_t block = line.find("<text>");
    if (block != std::string::npos) {
      line.resize(block);
      pos += block;
    } else {
      pos = eol == std::string::npos ? n : eol + 1;
    }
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

int tav__html_write_page(const char *text_path, const char *html_path, const char *title) {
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
  std::string tmp = std::string(html_path) + ".part";
  FILE *fp = gen__fs_fopen(tmp.c_str(), "w", __FILE__, __LINE__);
  if (!fp) return TAV_HTML_ERR_WRITE;
  bool ok = std::fwrite(page.data(), 1, page.size(), fp) == page.size();
  ok = gen__fs_fclose(fp, __FILE__, __LINE__) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), html_path) != 0) {
    gen__unix_unlink(tmp.c_str());
    return TAV_HTML_ERR_WRITE;
  }
  return 0;
}

int tav__html_create_report(const char *text_path, int mode, const char *report_name,
                            const char *job_name) {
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
  GEN_TRY(tav__html_write_page(text_path, page.c_str(), name.c_str()));
  g_last_report = page;
  return 0;
}

const char *tav__html_last_report(void) { return g_last_report.c_str(); }

} // extern "C"
