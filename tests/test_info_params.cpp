// Info parameters by name: every parameter of a data type asked alone on a
// small job whose values all differ, against values counted by hand from the
// fixture, so that a parameter answering another's value fails by its name.
// The answers' layout is covered by the other info tests.
#include <gtest/gtest.h>

#include "info_ask.h"

#include <string>
#include <vector>

#include "builder.h"
#include "dml/dml.h"
#include "gen/gen.h"

using namespace tavtest;

namespace {

constexpr int INCH = 10160000;

// The value texts of an answer to one parameter: every quoted word, in order.
std::vector<std::string> values_of(const std::string &answer) {
  std::vector<std::string> out;
  for (size_t i = answer.find('\''); i != std::string::npos; i = answer.find('\'', i + 1)) {
    size_t end = answer.find('\'', i + 1);
    if (end == std::string::npos) break;
    out.push_back(answer.substr(i + 1, end - i - 1));
    i = end;
  }
  return out;
}

struct expect_row {
  const char *param;
  std::vector<std::string> values;
};

// Asks each parameter of request alone and compares its values.
void expect_params(const std::string &request, const std::vector<expect_row> &rows) {
  for (const auto &r : rows) {
    int status = -1;
    std::string answer = ask(request + " -p " + r.param, &status);
    ASSERT_EQ(status, 0) << request << " -p " << r.param;
    EXPECT_EQ(values_of(answer), r.values) << request << " -p " << r.param << "\n" << answer;
  }
}

struct InfoParams : ::testing::Test {
  scratch_db db;
  int job = 0, panel = 0, unit = 0;
  void SetUp() override {
    job = make_job("j");
    add_row(job, "top", DML_CTX_BOARD, DML_LYR_SIGNAL);
    panel = make_step(job, "panel");
    unit = make_step(job, "unit");
    // The unit's profile: (1, 2) to (4, 7) inches.
    set_profile_rect(unit, INCH, 2 * INCH, 3 * INCH, 5 * INCH);
  }
};

TEST_F(InfoParams, StepDatumLimitsAndStepAndRepeat) {
  int x = 2 * INCH, y = 3 * INCH;
  dml_prop_struc datum[] = {{"x_datum", &x}, {"y_datum", &y}};
  ASSERT_EQ(dml__data_setv(panel, datum, 2), 0);
  expect_params("-t step -e j/panel -d DATUM", {{"x", {"2"}}, {"y", {"3"}}});
  expect_params("-t step -e j/unit -d PROF_LIMITS",
                {{"xmin", {"1"}}, {"ymin", {"2"}}, {"xmax", {"4"}}, {"ymax", {"7"}}});

  // Row 0: 2 x 3 copies from (10, 20) at (6, 8), mirrored in x about the
  // datum; row 1: one copy at (30, 40).
  add_sr(panel, unit, 10 * INCH, 20 * INCH, 6 * INCH, 8 * INCH, 2, 3, 0, 1);
  add_sr(panel, unit, 30 * INCH, 40 * INCH);
  // Row 0 covers the mirrored profiles from (6, 22)-(9, 27) to (12, 38)-(15, 43).
  expect_params("-t step -e j/panel -d SR",
                {{"step", {"unit", "unit"}},
                 {"xa", {"10", "30"}},
                 {"ya", {"20", "40"}},
                 {"dx", {"6", "0"}},
                 {"dy", {"8", "0"}},
                 {"nx", {"2", "1"}},
                 {"ny", {"3", "1"}},
                 {"angle", {"0", "0"}},
                 {"mirror", {"no", "no"}},
                 {"flip", {"yes", "no"}},
                 {"xmin", {"6", "31"}},
                 {"ymin", {"22", "42"}},
                 {"xmax", {"15", "34"}},
                 {"ymax", {"43", "47"}}});
  expect_params("-t step -e j/panel -d SR_LIMITS",
                {{"xmin", {"6"}}, {"ymin", {"22"}}, {"xmax", {"34"}}, {"ymax", {"47"}}});
  // Serial 4 (from 1) is x index 1, y index 0 of row 0: its datum at (16, 20).
  expect_params("-t step -e j/panel -d REPEAT -s 4",
                {{"step", {"unit"}},
                 {"xa", {"16"}},
                 {"ya", {"20"}},
                 {"angle", {"0"}},
                 {"mirror", {"no"}},
                 {"flip", {"yes"}},
                 {"xmin", {"12"}},
                 {"ymin", {"22"}},
                 {"xmax", {"15"}},
                 {"ymax", {"27"}}});
}

} // namespace
