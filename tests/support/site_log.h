// Test helpers for code that reads the site folder and logs: a fresh site
// folder set for the life of an object (with hooks/), and the log lines
// written while another object lives. Nothing here knows a format.
#pragma once
#include <string>

#include "files.h"

namespace tavtest {

// A temporary site folder, made the product's site folder until destroyed.
struct site_dir {
  temp_dir dir;
  std::string old;
  explicit site_dir(const std::string &name = "site");
  ~site_dir();
  site_dir(const site_dir &) = delete;
  site_dir &operator=(const site_dir &) = delete;
  // Writes site/rel; returns its path.
  std::string file(const std::string &rel, const std::string &bytes) const { return dir.file(rel, bytes); }
  // Writes an executable script site/rel; returns its path.
  std::string script(const std::string &rel, const std::string &text) const;
  std::string operator/(const std::string &rel) const { return dir / rel; }
};

// Log lines (to the log file; stderr silenced) while the object lives.
struct log_capture {
  std::string path;
  log_capture();
  ~log_capture();
  log_capture(const log_capture &) = delete;
  log_capture &operator=(const log_capture &) = delete;
  // What was logged so far (the capture goes on).
  std::string text() const;
};

} // namespace tavtest
