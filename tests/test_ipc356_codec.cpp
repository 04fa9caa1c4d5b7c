// IPC-D-356 record codec: the digits of coordinates, sizes and holes in a record
// are those of format_number for every value, also at the rounding halves
// and at the limits of their fields, in inches and millimetres.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "readers/ipc356.h"

namespace {

// Values around every kind of edge of a numbering whose last digit is `per`
// database units: the halves between digits, whole digits, the field limit.
std::vector<int> edge_values(int per, long long limit_digits) {
  std::vector<int> v;
  for (long long k : {0LL, 1LL, 2LL, 7LL, 123LL, 9999LL, 12345LL, limit_digits - 2, limit_digits - 1,
                      limit_digits, limit_digits + 1}) {
    for (long long base : {k * per, k * per + per / 2}) {
      for (int d = -2; d <= 2; d++) {
        long long x = base + d;
        if (x >= 0 && x <= INT32_MAX) v.push_back((int)x);
      }
    }
  }
  uint64_t s = 88172645463325252ULL;   // a fixed sequence of values over the whole range
  for (int i = 0; i < 20000; i++) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    v.push_back((int)(s % ((uint64_t)INT32_MAX + 1)));
  }
  return v;
}

} // namespace

TEST(Ipc356Codec, RecordDigitsAreThoseOfFormatNumber) {
  struct {
    int units;
    int per_digit;          // database units per last digit of the coordinates
    long long coord_limit;  // digits the coordinate field holds
    int nf[2];              // the coordinates' numbering; {0, 0}: that of the units
  } cases[] = {{0, 1016, 1000000, {0, 0}}, {1, 400, 1000000, {0, 0}},
               // units the format does not name: millimetre coordinates, sizes of 0.4 digits
               {2, 400, 1000000, {3, 3}}};
  for (const auto &c : cases) {
    ipc356::numbering coords = ipc356::coords(c.units), sizes = ipc356::sizes(c.units);
    if (c.nf[0] || c.nf[1]) coords.nf[0] = c.nf[0], coords.nf[1] = c.nf[1];
    // Sizes have their own last digit: 0.4 in inches (1016 units), 1.3 in millimetres (400).
    std::vector<int> values = edge_values(c.per_digit, c.coord_limit);
    std::vector<int> size_values = edge_values(c.per_digit, 10000);
    values.insert(values.end(), size_values.begin(), size_values.end());
    for (int v : values) {
      for (int sign : {1, -1}) {
        ipc356::record r;
        r.name = "N1";
        r.x = sign * v;
        r.y = v;
        std::string line, cut, want;
        double bad = 0, f = 0;
        int got = ipc356::format_record(r, coords, &line, &cut, &bad);
        int expect = ipc356::format_number(v, coords, &want, &f);
        // A value rounded up past the field's digits does not fit its columns.
        if (expect == 0 && (int)want.size() != coords.nf[0] + coords.nf[1]) expect = ipc356::REC_BAD_FIELD;
        ASSERT_EQ(got, expect) << "units " << c.units << " value " << v;
        if (got != 0) continue;
        EXPECT_EQ(line.substr(43, want.size()), want) << "units " << c.units << " x " << r.x;
        EXPECT_EQ(line[42], sign < 0 && v != 0 ? '-' : '+') << r.x;
        EXPECT_EQ(line.substr(51, want.size()), want) << "units " << c.units << " y " << v;
      }
      // Widths: their four columns hold format_number's digits (9999 from the
      // field's end on); a value rounded up to five digits does not fit.
      ipc356::record r;
      r.name = "N1";
      r.has_size = true;
      r.width = v;
      r.height = 1;
      std::string line, cut, want;
      double bad = 0, f = 0;
      int got = ipc356::format_record(r, coords, &line, &cut, &bad);
      int expect = ipc356::format_number(v, sizes, &want, &f);
      if (expect == 0 && want.size() != 4) expect = ipc356::REC_BAD_FIELD;
      ASSERT_EQ(got, expect) << "units " << c.units << " width " << v;
      if (got == 0) {
        EXPECT_EQ(line.substr(58, 4), want) << "units " << c.units << " width " << v;
      }
      // Holes: in the coordinates' numbering, their last four digits in the
      // field; digits past those are cut (the six digits reported, 9999 written).
      ipc356::record d;
      d.name = "N1";
      d.drilled = true;
      d.hole = v;
      got = ipc356::format_record(d, coords, &line, &cut, &bad);
      expect = ipc356::format_number(v, coords, &want, &f);
      if (expect == 0 && (int)want.size() != coords.nf[0] + coords.nf[1]) expect = ipc356::REC_BAD_FIELD;
      ASSERT_EQ(got, expect) << "units " << c.units << " hole " << v;
      if (got == 0) {
        std::string six = std::string(6 - want.size(), '0') + want;
        bool cut_off = six.compare(0, 2, "00") != 0;
        EXPECT_EQ(line.substr(32, 6), std::string("D") + (cut_off ? "9999" : six.substr(2)) + "P")
            << "units " << c.units << " hole " << v;
        EXPECT_EQ(cut, cut_off ? six : "") << "units " << c.units << " hole " << v;
      }
    }
  }
}

// Names of every length up to the column's 14 and types of every length up
// to their 6 stand left in their columns, blanks after them, in both units;
// one byte more does not fit.
TEST(Ipc356Codec, NamesAndTypesOfEveryLengthFillTheirColumns) {
  const std::string letters = "ABCDEFGHIJKLMNOP";
  for (int units : {0, 1}) {
    ipc356::numbering coords = ipc356::coords(units);
    for (size_t n = 1; n <= 15; n++) {
      for (size_t t = 0; t <= 7; t++) {
        ipc356::record r;
        r.name = letters.substr(0, n);
        r.type = letters.substr(16 - t, t);
        r.x = 1016 * 25;
        std::string line, cut;
        double bad = 0;
        int got = ipc356::format_record(r, coords, &line, &cut, &bad);
        if (n > 14 || t > 6) {
          EXPECT_EQ(got, ipc356::REC_BAD_FIELD) << "name " << n << " type " << t;
          continue;
        }
        ASSERT_EQ(got, 0) << "name " << n << " type " << t;
        EXPECT_EQ(line.substr(0, 3), "317");
        EXPECT_EQ(line.substr(3, 16), r.name + std::string(16 - n, ' ')) << "units " << units << " name " << n;
        EXPECT_EQ(line.substr(20, 11), r.type + std::string(11 - t, ' ')) << "units " << units << " type " << t;
        EXPECT_EQ(line.substr(38, 3), "A00");
      }
    }
  }
}
