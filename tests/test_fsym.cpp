// Symbols: the naming scheme of standard symbols (both ways, inch and
// metric), standard symbols in a job, user symbols and their layers.
#include <gtest/gtest.h>

#include <cstring>

#include "builder.h"
#include "builder_feat.h"

using namespace tavtest;

namespace {
// Parameters that are not listed stay zero, because the descriptor is value-initialised. The
// round-trip tests depend on this, since they compare whole descriptors byte by byte. The list
// must not be longer than p.
dml_fsymlib_struc desc(int type, std::initializer_list<int> p) {
  dml_fsymlib_struc d{};
  d.type = type;
  int i = 0;
  for (int v : p) d.p[i++] = v;
  return d;
}
} // namespace

TEST(FsymNames, StandardNamesRoundTrip) {
  struct row { const char *name; dml_fsymlib_struc d; };
  // Lengths are in database units, 10160 to the mil, so r12.5 is 12.5 * 10160 = 127000. Angles and
  // counts, such as the 45 and 4 of thr80x60x45x4x10, are stored unscaled. The four values after a
  // corner size mark with 1 the corners that the name does not list: "x13" gives 0, 1, 0, 1, while
  // a name without corner digits leaves all four at zero.
  const row rows[] = {
      {"r100", desc(0, {100 * MIL})},
      {"r12.5", desc(0, {127000})},
      {"s50", desc(1, {50 * MIL})},
      {"rect20x30", desc(2, {20 * MIL, 30 * MIL})},
      {"rect20x30xr5", desc(3, {20 * MIL, 30 * MIL, 5 * MIL})},
      {"rect20x30xr5x13", desc(3, {20 * MIL, 30 * MIL, 5 * MIL, 0, 1, 0, 1})},
      {"rect20x30xc4x2", desc(4, {20 * MIL, 30 * MIL, 4 * MIL, 1, 0, 1, 1})},
      {"oval60x20", desc(5, {60 * MIL, 20 * MIL})},
      {"di30x40", desc(6, {30 * MIL, 40 * MIL})},
      {"oct50x50x10", desc(7, {50 * MIL, 50 * MIL, 10 * MIL})},
      {"donut_r60x40", desc(8, {60 * MIL, 40 * MIL})},
      {"donut_s60x40", desc(9, {60 * MIL, 40 * MIL})},
      {"hex_l60x50x15", desc(15, {60 * MIL, 50 * MIL, 15 * MIL})},
      {"hex_s50x60x15", desc(16, {50 * MIL, 60 * MIL, 15 * MIL})},
      {"bfr40", desc(17, {40 * MIL})},
      {"bfs40", desc(18, {40 * MIL})},
      {"tri40x30", desc(19, {40 * MIL, 30 * MIL})},
      {"thr80x60x45x4x10", desc(21, {80 * MIL, 60 * MIL, 45, 4, 10 * MIL, 0})},
      {"ths80x60x315x4x10", desc(21, {80 * MIL, 60 * MIL, 315, 4, 10 * MIL, 1})},
      {"s_ths80x60x45x4x10", desc(22, {80 * MIL, 60 * MIL, 45, 4, 10 * MIL, 1})},
      {"sr_thr80x60x0x0x0", desc(23, {80 * MIL, 60 * MIL, 0, 0, 0, 0})},
      {"el60x30", desc(28, {60 * MIL, 30 * MIL})},
      {"moire5x5x3x2x100x30", desc(29, {5 * MIL, 5 * MIL, 3, 2 * MIL, 100 * MIL, 30})},
      {"hole20", desc(30, {20 * MIL})},
      {"null0", desc(31, {0})},
  };
  for (const auto &r : rows) {
    char name[DML_NAME_LEN + 1];
    ASSERT_EQ(dml__fsymlib_struc2name(&r.d, 0, name), 0) << r.name;
    EXPECT_STREQ(name, r.name);
    dml_fsymlib_struc back;
    ASSERT_EQ(dml__fsymlib_name2struc(r.name, 0, &back), 0) << r.name;
    // The descriptor read back starts uninitialised and is compared as a whole, so the parser has
    // to zero the parameters that a name does not mention.
    EXPECT_EQ(std::memcmp(&back, &r.d, sizeof back), 0) << r.name;
    // metric names give the same descriptor back
    ASSERT_EQ(dml__fsymlib_struc2name(&r.d, 1, name), 0) << r.name;
    ASSERT_EQ(dml__fsymlib_name2struc(name, 1, &back), 0) << name;
    EXPECT_EQ(std::memcmp(&back, &r.d, sizeof back), 0) << name;
  }
}

TEST(FsymNames, OddSizesSurviveBothWays) {
  // database values that are no whole mils come back exactly
  for (int v : {1, 7, 10161, 127001, 2540001}) {
    // One unit is 1/10160 mil or 1/400 micron, so a name needs enough decimals for the parser to
    // round to the same integer. The value 7, for example, is 0.0175 microns.
    dml_fsymlib_struc d = desc(0, {v}), back;
    char name[DML_NAME_LEN + 1];
    for (int units : {0, 1}) {
      ASSERT_EQ(dml__fsymlib_struc2name(&d, units, name), 0);
      ASSERT_EQ(dml__fsymlib_name2struc(name, units, &back), 0) << name;
      EXPECT_EQ(back.p[0], v) << name;
    }
  }
  char name[DML_NAME_LEN + 1];
  dml_fsymlib_struc d = desc(0, {400000});
  dml__fsymlib_struc2name(&d, 1, name);
  EXPECT_STREQ(name, "r1000");   // 1 mm in microns
}

TEST(FsymNames, NonStandardNamesAreRefused) {
  // Among the cases: a missing or negative size, one size too many, an unknown corner letter, a
  // corner digit above 4, corner digits out of order (21), an angle of 400, a capital letter and a
  // trailing blank.
  for (const char *name : {"", "r", "rx10", "r10x", "r-10", "rect10", "rect10x20xq3", "rect10x20xr2x5",
                           "rect10x20xr2x21", "thr80x60x400x4x10", "foo", "R10", "r10 ", "donut_r"}) {
    dml_fsymlib_struc d;
    EXPECT_EQ(dml__fsymlib_name2struc(name, 0, &d), DML_ERR_NOT_FOUND) << name;
    // The descriptor was not initialised, so the -1 has to be written by the failing call itself.
    EXPECT_EQ(d.type, -1);
    int m = 1;
    dml__fsymlib_match(name, &m);
    EXPECT_EQ(m, 0) << name;
  }
  // Writing a name is refused for a negative size, and below for type 12 even though its size is
  // positive.
  dml_fsymlib_struc bad = desc(2, {-1, 10});
  char name[DML_NAME_LEN + 1];
  EXPECT_EQ(dml__fsymlib_struc2name(&bad, 0, name), DML_ERR_ARG);
  bad = desc(12, {10});
  EXPECT_EQ(dml__fsymlib_struc2name(&bad, 0, name), DML_ERR_ARG);
}

// The longest names: a moire of four lengths of 211318.89764 mils (12
// characters each) is 64 characters with 100 rings and 65 with 1000. The
// longer one is refused, and nothing is written past the name.
TEST(FsymNames, NamesLongerThanANameHoldsAreRefused) {
  // Just under the 32-bit limit of 2147483647. The 64 characters are 5 for "moire", 48 for the
  // four lengths, 5 separators, 3 for the rings and 3 for the angle.
  const int big = 2147000000;
  struct { int rings; int status; size_t length; } cases[] = {{100, 0, DML_NAME_LEN}, {1000, DML_ERR_ARG, 0}};
  for (const auto &c : cases) {
    dml_fsymlib_struc d = desc(DML_FSYMLIB_TYPE_MOIRE, {big, big, c.rings, big, big, 359});
    // The 16 bytes beyond the longest name and its terminator are guards; the '#' fill shows any
    // write into them.
    char buf[DML_NAME_LEN + 1 + 16];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(dml__fsymlib_struc2name(&d, 0, buf), c.status) << c.rings;
    // Asserted before strlen, which would run on through the guards if there were no terminator. A
    // refused name must leave an empty string, hence the length 0 in the second case.
    ASSERT_NE(std::memchr(buf, '\0', DML_NAME_LEN + 1), nullptr) << c.rings;
    EXPECT_EQ(std::strlen(buf), c.length) << c.rings;
    for (size_t i = DML_NAME_LEN + 1; i < sizeof buf; i++) EXPECT_EQ(buf[i], '#') << c.rings << " byte " << i;
    if (c.status == 0) {
      dml_fsymlib_struc back;
      ASSERT_EQ(dml__fsymlib_name2struc(buf, 0, &back), 0) << buf;
      EXPECT_EQ(back.type, d.type);
      EXPECT_EQ(back.p[2], c.rings);
    }
  }
}

TEST(Fsym, StandardSymbolsInAJob) {
  int job = make_job("symjob");
  int t = -1, s = -1;
  dml_fsymlib_struc round = desc(0, {30 * MIL});
  // A round needs no symbol in the job: its reference is the type plus the diameter itself.
  ASSERT_EQ(dml__fsymlib_create(job, &round, &t, &s), 0);
  EXPECT_EQ(t, DML_F_SYM_ROUND);
  EXPECT_EQ(s, 30 * MIL);
  dml_fsymlib_struc rect = desc(2, {20 * MIL, 10 * MIL});
  // A rectangle becomes a symbol in the job, and the reference holds the id of that symbol's
  // layer. The checks below rely on this when they take its parent and count its features.
  ASSERT_EQ(dml__fsymlib_create(job, &rect, &t, &s), 0);
  EXPECT_EQ(t, DML_F_SYM_LIB);
  int t2 = -1, s2 = -1;
  ASSERT_EQ(dml__fsymlib_create(job, &rect, &t2, &s2), 0);
  EXPECT_EQ(s2, s);   // the same symbol again
  int parent = 0;
  dml__data_id2parent(s, &parent, nullptr);
  EXPECT_TRUE(dml_id_ok(parent, DML_ENT_TYPE_SYM));
  char name[DML_NAME_LEN + 1];
  EXPECT_EQ(dml__fsym_fsym2name(name, 0, t, s), 0);
  EXPECT_STREQ(name, "rect20x10");
  EXPECT_EQ(dml__fsym_fsym2name(name, 1, t, s), 0);
  EXPECT_STREQ(name, "rect508x254");
  int found = 0;
  dml_fsymlib_struc back;
  EXPECT_EQ(dml__fsymlib_sym2struc(s, &found, &back), 0);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(std::memcmp(&back, &rect, sizeof back), 0);
  int lyr = -1;
  EXPECT_EQ(dml__fsym_stpid2lyrid(parent, &lyr), 0);
  EXPECT_EQ(lyr, s);
  // the symbol's outline is its one surface, and its limits are the rectangle
  EXPECT_EQ(count_features(s), 1);
  mat_limits_struc b;
  EXPECT_EQ(dml__fsym_limits(t, s, &b), 0);
  EXPECT_EQ(b.xmax - b.xmin, 20 * MIL);
  EXPECT_EQ(b.ymax - b.ymin, 10 * MIL);
  // names to references
  EXPECT_EQ(dml__fsym_name2fsym(job, "rect20x10", 0, 0, &t2, &s2), 0);
  EXPECT_EQ(s2, s);
  EXPECT_EQ(dml__fsym_name2fsym(job, "s10", 0, 0, &t2, &s2), 0);
  EXPECT_EQ(t2, DML_F_SYM_SQUARE);
  // The argument before the outputs decides whether a missing standard symbol is created. With 0
  // the oval is only looked up and not found; with 1 the next call makes it. The s10 above
  // succeeds with 0 because a square's reference needs no symbol.
  EXPECT_EQ(dml__fsym_name2fsym(job, "oval20x10", 0, 0, &t2, &s2), DML_ERR_NOT_FOUND);
  EXPECT_EQ(dml__fsym_name2fsym(job, "oval20x10", 0, 1, &t2, &s2), 0);
  int std = 0;
  EXPECT_EQ(dml__fsym_is_standard(t2, s2, &std), 0);
  EXPECT_EQ(std, 1);
  dml__data_close(job);
}

TEST(Fsym, UserSymbolsHaveOneLayer) {
  int job = make_job("usersym");
  int lyr = -1;
  // With a last argument of 0 the open does not create the symbol, so it fails until make_symbol
  // has run. Making the same name twice gives the same layer id.
  EXPECT_EQ(dml__fsym_open(job, "pad_a", &lyr, 0), DML_ERR_NOT_FOUND);
  int a = make_symbol(job, "pad_a");
  EXPECT_EQ(make_symbol(job, "pad_a"), a);
  add_pad(a, 0, 0, 10 * MIL);
  int std = 1;
  dml__fsym_is_standard(DML_F_SYM_LIB, a, &std);
  EXPECT_EQ(std, 0);
  char name[DML_NAME_LEN + 1];
  // The units flag has no effect on a user symbol's name, unlike the standard rectangle's in the
  // test above.
  EXPECT_EQ(dml__fsym_fsym2name(name, 1, DML_F_SYM_LIB, a), 0);
  EXPECT_STREQ(name, "pad_a");
  // a pad of the user symbol, placed at (1000, 0)
  int step = make_step(job, "pcb");
  int top = make_layer(step, "top");
  // The symbol holds a 10 mil round at its origin, so a pad at 1000 mils reaches 5 mils to each
  // side: 995 to 1005. The limits must therefore be taken through the symbol reference.
  add_pad(top, 1000 * MIL, 0, a, DML_F_SYM_LIB);
  mat_limits_struc b;
  EXPECT_EQ(dml__f_lyr_limits(top, &b), 0);
  EXPECT_EQ(b.xmin, 995 * MIL);
  EXPECT_EQ(b.xmax, 1005 * MIL);
  EXPECT_EQ(dml__fsym_open(-1, "x", &lyr, 1), DML_ERR_ID);
  EXPECT_EQ(dml__fsym_open(job, "", &lyr, 1), DML_ERR_NAME);
  dml__data_close(job);
}
