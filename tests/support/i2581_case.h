// IPC-2581 reader tests: a fixture that logs into its own folder, makes a
// new job per document, translates or walks a document (keeping the
// reader's state for inspection), and closes its jobs at the end.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "files.h"

struct xml_tag_entry;

namespace tavtest {

class i2581_case : public ::testing::Test {
protected:
  // prefix names the jobs of the fixture ("<prefix>N"), so that they are closed at the end.
  explicit i2581_case(const std::string &prefix);
  void SetUp() override;
  void TearDown() override;

  temp_dir tmp;
  std::string dir;
  int job = 0;
  bool walking = false;

  std::string log() const;
  void clear_log() const;
  // Writes text as dir/name; returns the path.
  std::string write(const std::string &name, const std::string &text) const;
  std::string write(const std::string &text) const { return write("doc.xml", text); }
  int new_job();
  // Translates a document into a new job.
  int translate_file(const std::string &path);
  int translate(const std::string &text) { return translate_file(write("doc.xml", text)); }
  // Walks a document into a new job through the element table root (the
  // reader's own by default); the reader's state stays until end_walk.
  int walk(const std::string &text, const xml_tag_entry *root = nullptr);
  void end_walk();
  // Step, layer and feature count of the last job; -1 when absent.
  int step(const char *name = "s") const;
  int layer(const char *name, const char *stp = "s") const;
  int count(int lyr) const;

private:
  std::string prefix_;
  int serial_ = 0;
};

} // namespace tavtest
