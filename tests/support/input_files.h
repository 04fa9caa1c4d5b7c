// Fixtures of the input-road tests: an input entry list freed at the end, a
// job closed at the end, and EBCDIC encoding of test texts. The scratch
// folder (temp_dir) is in files.h.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "builder.h"
#include "files.h"
#include "dml/dml.h"
#include "tav_inp_api.h"

namespace tavtest {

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
