// Fixtures of the input-road tests: a scratch folder with files written in a
// line, an input entry list freed at the end, a job closed at the end, and
// EBCDIC encoding of test texts.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "builder.h"
#include "dml/dml.h"
#include "tav_inp_api.h"

namespace tavtest {

// A fresh folder under the test temporary folder, removed at the end.
struct temp_dir {
  std::filesystem::path path;
  explicit temp_dir(const std::string &name) {
    path = std::filesystem::path(::testing::TempDir()) /
           ("tav_" + std::to_string(getpid()) + "_" + name);
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~temp_dir() { std::filesystem::remove_all(path); }
  // Writes bytes to rel (its folders made as needed); returns the path.
  std::string file(const std::string &rel, const std::string &bytes) const {
    std::filesystem::path p = path / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  std::string str() const { return path.string(); }
};

// Input entries made by tav__inp_create, freed at the end.
struct entry_list {
  tav_inp_struc *inp = nullptr;
  int num = 0;
  ~entry_list() { tav__inp_free(inp, num); }
  // The entry whose path ends in that file name (nullptr when none).
  tav_inp_struc *find(const std::string &name) {
    for (int i = 0; i < num; i++)
      if (name == std::filesystem::path(inp[i].lib.path).filename().string()) return &inp[i];
    return nullptr;
  }
};

// A job of the test, closed at the end (its data freed, nothing saved).
struct test_job {
  int id;
  explicit test_job(const std::string &name) : id(make_job(name)) {}
  ~test_job() { dml__data_close(id); }
  operator int() const { return id; }
};

// The text in EBCDIC (code page 037) for the characters test files use;
// any other character fails the running test.
std::string to_ebcdic(const std::string &s);

} // namespace tavtest
