// String services: wildcards, regular expressions, numbers, word lists,
// bounded copies, short puts, growing texts, dates, names and units.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gen/gen.h"

TEST(GenStr, Wildcards) {
  struct { const char *text, *pattern; int match; } cases[] = {
      {"top.gbr", "*.gbr", 1},       {"top.gbr", "*.GBR", 0},     {"top.gbr", "*", 1},
      {"", "*", 1},                  {"", "?", 0},                {"a.dpf", "*.dpf", 1},
      {"a.dpf.bak", "*.dpf", 0},     {"layer1", "layer?", 1},     {"layer12", "layer?", 0},
      {"l2", "l[0-9]", 1},           {"lx", "l[0-9]", 0},         {"lx", "l[!0-9]", 1},
      {"/in/job/x.tmp", "*/x.*", 1}, {"abc", "a*b*c*", 1},        {"[x", "[x", 1},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*c", 0},
      {"ab", "a**b", 1},             {"top.gbr", nullptr, 0},
  };
  for (auto &c : cases)
    EXPECT_EQ(gen__str_cmp_w(c.text, c.pattern), c.match) << c.text << " ~ " << (c.pattern ? c.pattern : "null");
  EXPECT_EQ(gen__str_cmp_wl("a.whl", "*.apt *.whl,*.wheel"), 1);
  EXPECT_EQ(gen__str_cmp_wl("a.wheel", "*.apt;*.wheel"), 1);
  EXPECT_EQ(gen__str_cmp_wl("a.gbr", "*.apt *.whl"), 0);
  EXPECT_EQ(gen__str_cmp_wl("a.gbr", ""), 0);
}

TEST(GenStr, RegularExpressions) {
  gen_regexp_struc *re = nullptr;
  ASSERT_EQ(gen__regexp_comp("^(top|bot)_sig[0-9]+$", &re), 0);
  struct { const char *text; int match; } cases[] = {
      {"top_sig1", 1}, {"bot_sig22", 1}, {"top_sig", 0}, {"xtop_sig1", 0}, {"", 0}};
  for (auto &c : cases) {
    int m = -1;
    EXPECT_EQ(gen__regexp_exec(re, c.text, &m), 0);
    EXPECT_EQ(m, c.match) << c.text;
  }
  gen__regexp_free(re);
  EXPECT_EQ(gen__regexp_comp("(unclosed", &re), GEN_ERR_SYNTAX);
  EXPECT_EQ(re, nullptr);
  EXPECT_EQ(gen__str_cmp_reg(".comp_height", "comp"), 1);  // search inside
  EXPECT_EQ(gen__str_cmp_reg(".feed", "^\\.comp"), 0);
  EXPECT_EQ(gen__str_cmp_reg("anything", nullptr), 1);
  EXPECT_EQ(gen__str_cmp_reg("anything", ""), 1);
  EXPECT_EQ(gen__str_cmp_reg("anything", "[bad"), 0);
}

TEST(GenStr, Numbers) {
  struct { const char *text; int valid; double value; } doubles[] = {
      {"12.5", 1, 12.5}, {" -3 ", 1, -3}, {"1e3", 1, 1000}, {".5", 1, 0.5}, {"", 0, 0},
      {"12.5mm", 0, 0},  {"abc", 0, 0},   {"0x10", 0, 0},   {"inf", 0, 0},  {"1e999", 0, 0},
  };
  for (auto &c : doubles) {
    double v = -99;
    int valid = -1;
    EXPECT_EQ(gen__str_get_double(c.text, &v, &valid), 0);
    EXPECT_EQ(valid, c.valid) << c.text;
    if (c.valid) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
    // Without a validity output an invalid text is a failing status.
    EXPECT_EQ(gen__str_get_double(c.text, &v, nullptr) == 0, c.valid == 1) << c.text;
  }
  double v = 0;
  EXPECT_EQ(gen__str_get_double_adv("INF", &v, nullptr), 0);
  EXPECT_TRUE(std::isinf(v));
  EXPECT_EQ(gen__str_get_double_adv("-INF", &v, nullptr), 0);
  EXPECT_LT(v, 0);
  EXPECT_EQ(gen__str_get_double_adv("NaN", &v, nullptr), 0);
  EXPECT_TRUE(std::isnan(v));
  struct { const char *text; int valid; int value; } ints[] = {
      {"12", 1, 12}, {"-7", 1, -7}, {" 3 ", 1, 3}, {"3.0", 0, 0}, {"", 0, 0},
      {"2147483647", 1, 2147483647}, {"2147483648", 0, 0}, {"12a", 0, 0}, {"+", 0, 0}};
  for (auto &c : ints) {
    int i = -99, valid = -1;
    EXPECT_EQ(gen__str_get_int(c.text, &i, &valid), 0);
    EXPECT_EQ(valid, c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(i, c.value) << c.text;
    }
  }
  char out[32];
  for (double d : {0.1, 12.5, -1e-7, 1.0 / 3.0, 10160000.0}) {
    ASSERT_EQ(gen__str_put_double(d, 0, out), 0);
    EXPECT_EQ(std::strtod(out, nullptr), d) << out;
  }
  gen__str_put_double(12.5, 0, out);
  EXPECT_STREQ(out, "12.5");
}

// Rounding into an int: halves go away from zero, and whatever does not fit
// (or is no number) is a range status with the nearest end of the range.
// gen__str_put_g is printf's "%.<digits>g" byte for byte: values with few
// and with many digits, at the ends of the fixed form, whole numbers at and
// beyond the width, signs, zeros and values that are not numbers.
// 53 random bits a call, from a fixed seed.
struct random_bits {
  unsigned long long seed;
  unsigned long long operator()() {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return seed >> 11;
  }
};

TEST(GenStr, PutGMatchesPrintf) {
  const double values[] = {0.0,        -0.0,        1.0,          -1.0,         0.5,          0.1,
                           0.2 / 3,    1.0 / 3,     2.0 / 3,      123456.7,     1234567.0,    12345678.0,
                           9999999.5,  99999995.0,  0.00001234,   0.0001234,    0.0001,       0.00009999999,
                           1e-5,       1e21,        -2.5e-300,    1e300,        4.9e-324,     0.30000000000000004,
                           25.4,       0.0393700787, 1.0 / 10160000 * 203200, 999999.95, 1e15,  123456789012345.0,
                           HUGE_VAL,   -HUGE_VAL,   std::nan("")};
  const int digits[] = {1, 6, 7, 10, 15, 16, 17};
  for (double v : values)
    for (int d : digits) {
      char want[64], got[64];
      std::snprintf(want, sizeof want, "%.*g", d, v);
      int n = gen__str_put_g(v, d, got);
      EXPECT_STREQ(got, want) << v << " with " << d << " digits";
      EXPECT_EQ(n, (int)std::strlen(want)) << v << " with " << d << " digits";
    }
  // Database units in inches and millimetres, as the writers print them.
  int wrong = 0;
  for (int i = 0; i < 20000; i++) {
    const double v[] = {(i * 7919.0 - 5e7) / 10160000, (i * 7919.0 - 5e7) / 400000};
    for (double x : v)
      for (int d : {6, 7, 10, 13}) {
        char want[64], got[64];
        std::snprintf(want, sizeof want, "%.*g", d, x);
        gen__str_put_g(x, d, got);
        if (std::strcmp(want, got) != 0 && wrong++ < 5) ADD_FAILURE() << got << " for " << want;
      }
  }
  // Values of many digits at every scale, and values whose digit after the
  // last printed one is a 5 (a tie in the shortest digits, or not quite).
  random_bits next{12345};
  for (int i = 0; i < 20000; i++) {
    double m = (double)next() / (double)(1ULL << 53);
    int ex = (int)(next() % 80) - 40;
    const double v[] = {m * std::pow(10.0, ex), -m * std::pow(10.0, ex), 0.12345675 + i * 1e-8,
                        (double)(i % 1000) + 0.0000005, 9.9999995 * std::pow(10.0, ex)};
    for (double x : v)
      for (int d : {1, 3, 6, 7, 10, 12, 15}) {
        char want[64], got[64];
        std::snprintf(want, sizeof want, "%.*g", d, x);
        gen__str_put_g(x, d, got);
        if (std::strcmp(want, got) != 0 && wrong++ < 5) ADD_FAILURE() << got << " for " << want;
      }
  }
  EXPECT_EQ(wrong, 0);
}

// "%.<n>f" as printf gives it: exact ties (x.25, x.125 at one or two
// decimals) round half to even, values near ties, negative values that round
// to zero, the scaled road's edge at 1e14 and large values beyond it.
TEST(GenStr, PutFMatchesPrintf) {
  const double values[] = {0.0, -0.0, 0.05, 0.25, -0.25, 0.125, 2.5, 3.5, -2.5, 0.35, 1.005, 2.675, -0.01, -0.04,
                           123456.75, 99999.95, 9.9999, 1e14 - 0.5, 1e14, -1e14 - 1, 1e20, 1.5e300, 4.9e-324,
                           HUGE_VAL, -HUGE_VAL, std::nan("")};
  int wrong = 0;
  auto check = [&](double v, int d) {
    char want[400], got[64];
    std::snprintf(want, sizeof want, "%.*f", d, v);
    int n = gen__str_put_f(v, d, got);
    if (std::strlen(want) < 63 && (std::strcmp(got, want) != 0 || n != (int)std::strlen(want)) && wrong++ < 5)
      ADD_FAILURE() << got << " for " << want << " (" << d << " decimals)";
  };
  for (double v : values)
    for (int d = 0; d <= 8; d++) check(v, d);
  random_bits next{777};
  for (int i = 0; i < 40000; i++) {
    double m = (double)next() / (double)(1ULL << 53);
    double plotter = (double)(next() % 40000000) / 10160000 * 1016 - 20000;   // plotter units of a board
    const double v[] = {m * std::pow(10.0, (int)(next() % 30) - 10), -m * 1000, plotter, (i % 2000) / 8.0 - 125};
    for (double x : v)
      for (int d : {0, 1, 2, 3, 4, 6}) check(x, d);
  }
  EXPECT_EQ(wrong, 0);
}

// A count of units of the last decimal as fixed-point text: zeros between
// the point and short counts, no point at 0 decimals, the largest count.
TEST(GenStr, PutFixedPlacesThePoint) {
  struct { unsigned long long units; int decimals; const char *text; } cases[] = {
      {0, 0, "0"},           {0, 3, "0.000"},        {5, 3, "0.005"},      {12345, 3, "12.345"},
      {123, 3, "0.123"},     {1000, 3, "1.000"},     {7, 0, "7"},          {101600000, 5, "1016.00000"},
      {18446744073709551615ULL, 17, "184.46744073709551615"},            {1, 17, "0.00000000000000001"},
  };
  for (auto &c : cases) {
    char out[48];
    char *end = gen__str_put_fixed(out, c.units, c.decimals);
    EXPECT_EQ(std::string(out, end), c.text) << c.units << " at " << c.decimals;
  }
}

// The formatter's conversions against vsnprintf, and -1 where it leaves the
// text to vsnprintf (a conversion it does not know, a text too long).
static int vformat(char *buf, size_t size, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = gen__str_vformat(buf, size, fmt, ap);
  va_end(ap);
  return n;
}

TEST(GenStr, VFormatMatchesPrintfOrDeclines) {
  char got[128], want[128];
#define SAME(...)                                                                \
  do {                                                                           \
    std::snprintf(want, sizeof want, __VA_ARGS__);                               \
    EXPECT_EQ(vformat(got, sizeof got, __VA_ARGS__), (int)std::strlen(want));    \
    EXPECT_STREQ(got, want);                                                     \
  } while (0)
  SAME("PU;PA%.1lf,%.1lf\n", 1234.56, -0.04);
  SAME("PD;AA%.2f,%.2f,%.2f", 1.005, 2.675, -359.999);
  SAME("%s|%-8s|%8s|%5d|%-5d|%ld|%c|100%%", "a", "left", "right", 42, -7, 1234567890123L, 'x');
  SAME("%g %.3g %.17g %f", 0.1, 1234.5, 1.0 / 3, 2.5);
  EXPECT_EQ(vformat(got, sizeof got, "%x", 255), -1);
  EXPECT_EQ(vformat(got, sizeof got, "%05d", 42), -1);      // zero padding
  EXPECT_EQ(vformat(got, sizeof got, "%+d", 42), -1);       // sign flag
  EXPECT_EQ(vformat(got, sizeof got, "%5.2s", "abc"), -1);
  EXPECT_EQ(vformat(got, 8, "%s", "a longer text"), -1);
  EXPECT_EQ(vformat(got, 8, "1234567"), 7);
  EXPECT_EQ(vformat(got, 8, "12345678"), -1);
#undef SAME
}

TEST(GenStr, RoundsHalfAwayFromZeroIntoInt) {
  const double inf = HUGE_VAL;
  struct { double v; int status; int out; } cases[] = {
      {0.5, 0, 1},          {-0.5, 0, -1},        {2.5, 0, 3},           {-2.5, 0, -3},
      {1.4999999, 0, 1},    {-1.4999999, 0, -1},  {0.49999999999999994, 0, 0},
      {-0.0, 0, 0},         {7.0, 0, 7},          {1e-300, 0, 0},
      {2147483647.0, 0, INT_MAX},                 {2147483647.4, 0, INT_MAX},
      {2147483647.5, GEN_ERR_RANGE, INT_MAX},     {4294967296.0, GEN_ERR_RANGE, INT_MAX},
      {-2147483648.0, 0, INT_MIN},                {-2147483648.4, 0, INT_MIN},
      {-2147483648.5, GEN_ERR_RANGE, INT_MIN},    {-1e300, GEN_ERR_RANGE, INT_MIN},
      {inf, GEN_ERR_RANGE, INT_MAX},              {-inf, GEN_ERR_RANGE, INT_MIN},
      {std::nan(""), GEN_ERR_RANGE, 0},
  };
  for (auto &c : cases) {
    int out = 12345;
    EXPECT_EQ(gen__round_int(c.v, &out), c.status) << c.v;
    EXPECT_EQ(out, c.out) << c.v;
  }
  EXPECT_NE(gen__status_text(GEN_ERR_RANGE), nullptr);
  EXPECT_EQ(gen__round_int(1.0, nullptr), GEN_ERR_INTERNAL);
}

// The one UTF-8 rule: shortest forms only, no surrogates, nothing past
// U+10FFFF; a sequence cut by the end counts only when the caller allows it.
TEST(GenStr, Utf8SequenceLengths) {
  struct { const char *bytes; size_t n; size_t whole; size_t cut; } cases[] = {
      {"A", 1, 1, 1},                       {"\x7f", 1, 1, 1},
      {"\xc2\xa0", 2, 2, 2},                {"\xdf\xbf", 2, 2, 2},
      {"\xe0\xa0\x80", 3, 3, 3},            {"\xef\xbf\xbf", 3, 3, 3},   // U+0800, U+FFFF
      {"\xf0\x90\x80\x80", 4, 4, 4},        {"\xf4\x8f\xbf\xbf", 4, 4, 4},   // U+10000, U+10FFFF
      {"\x80", 1, 0, 0},                    {"\xbf\x80", 2, 0, 0},        // stray continuation
      {"\xc0\x80", 2, 0, 0},                {"\xc1\xbf", 2, 0, 0},        // overlong two-byte forms
      {"\xe0\x9f\xbf", 3, 0, 0},            {"\xf0\x8f\xbf\xbf", 4, 0, 0},   // overlong three and four bytes
      {"\xed\xa0\x80", 3, 0, 0},            {"\xed\xbf\xbf", 3, 0, 0},   // surrogates
      {"\xed\x9f\xbf", 3, 3, 3},                                        // U+D7FF
      {"\xf4\x90\x80\x80", 4, 0, 0},        {"\xf5\x80\x80\x80", 4, 0, 0},   // past U+10FFFF
      {"\xff", 1, 0, 0},                    {"\xc3" "A", 2, 0, 0},            // bad continuation
      {"\xe2\x82", 2, 0, 2},                {"\xf0\x9f\x98", 3, 0, 3},   // cut by the end
      {"\xe0\x80", 2, 0, 0},                                             // cut, and overlong already
  };
  for (auto &c : cases) {
    auto p = reinterpret_cast<const unsigned char *>(c.bytes);
    EXPECT_EQ(gen__str_utf8_len(p, c.n, 0), c.whole) << ::testing::PrintToString(std::string(c.bytes, c.n));
    EXPECT_EQ(gen__str_utf8_len(p, c.n, 1), c.cut) << ::testing::PrintToString(std::string(c.bytes, c.n));
  }
  EXPECT_EQ(gen__str_utf8_len(nullptr, 3, 0), 0u);
  EXPECT_EQ(gen__str_utf8_len(reinterpret_cast<const unsigned char *>("A"), 0, 1), 0u);
}

TEST(GenStr, WordLists) {
  char **list = nullptr;
  int count = 0;
  ASSERT_EQ(gen__str_list_text("/job1/pcb//eda/", "/", &list, &count), 0);
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(list[0], "job1");
  EXPECT_STREQ(list[2], "eda");
  gen__str_list_text_free(list, count);
  ASSERT_EQ(gen__str_list_text("", "/", &list, &count), 0);
  EXPECT_EQ(count, 0);
  // In place, empty words kept.
  char line[] = "file=a.gbr;;layer=top;";
  char *words[8];
  ASSERT_EQ(gen__str_list_complete_text_noalloc(line, ';', words, 8, &count), 0);
  ASSERT_EQ(count, 4);
  EXPECT_STREQ(words[0], "file=a.gbr");
  EXPECT_STREQ(words[1], "");
  EXPECT_STREQ(words[2], "layer=top");
  EXPECT_STREQ(words[3], "");
  char many[] = "a;b;c";
  EXPECT_EQ(gen__str_list_complete_text_noalloc(many, ';', words, 2, &count), GEN_ERR_INTERNAL);
  ASSERT_EQ(gen__str_str2list(" x | y ||z", '|', &list, &count), 0);
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(list[1], "y");
  gen__str_list_text_free(list, count);
}

TEST(GenStr, CopiesCaseAndWhiteSpace) {
  char buf[8];
  EXPECT_STREQ(gen__str_ncpy(buf, "abcdefghij", 7), "abcdefg");
  EXPECT_STREQ(gen__str_ncat(buf, "xyz", 7), "abcdefg");
  gen__str_ncpy(buf, "ab", 7);
  EXPECT_STREQ(gen__str_ncat(buf, "cdefghij", 7), "abcdefg");
  EXPECT_STREQ(gen__str_strncpy(buf, "abcdefghij", sizeof buf), "abcdefg");
  char t1[] = "  \tTop Layer \r\n";
  EXPECT_STREQ(gen__str_trim_white(t1), "Top Layer");
  char t2[] = " T 01 C 0.5\t";
  EXPECT_STREQ(gen__str_strip_white(t2), "T01C0.5");
  char t3[] = "MiXeD";
  EXPECT_STREQ(gen__str_lwr(t3), "mixed");
  EXPECT_STREQ(gen__str_upr(t3), "MIXED");
  char t4[] = "C:\\jobs\\a";
  EXPECT_STREQ(gen__str_subst(t4, '\\', '/'), "C:/jobs/a");
  EXPECT_EQ(gen__str_nchr("a,b,,c", ','), 3u);
  EXPECT_EQ(gen__str_cmp_nc("SQUARE", "square"), 0);
  EXPECT_LT(gen__str_strcmp(nullptr, "a"), 0);
  EXPECT_EQ(gen__str_strcmp(nullptr, nullptr), 0);
  EXPECT_LT(gen__str_cmp_not_multibyte("A", "\xc3\xa9"), 0);
  char *r = nullptr;
  ASSERT_EQ(gen__str_replace_subst("a&b&c", "&", "&amp;", &r), 0);
  EXPECT_STREQ(r, "a&amp;b&amp;c");
  GEN_FREE(r);
  char q[64];
  ASSERT_EQ(gen__str_add_quotes("R 1 \"x\"", q, sizeof q), 0);
  EXPECT_STREQ(q, "\"R 1 \\\"x\\\"\"");
  // A cut text still ends with a closing quote that no backslash escapes.
  struct { const char *text; size_t size; const char *quoted; } cuts[] = {
      {"ab\"cd", 6, "\"ab\""},          // the cut falls between '\\' and '"'
      {"ab\"cd", 7, "\"ab\\\"\""},     // the whole escape fits
      {"a\\\\b", 7, "\"a\\\\\""},   // one escaped backslash kept, the cut half of the next dropped
      {"abcdef", 5, "\"ab\""}};
  for (const auto &c : cuts) {
    char cut[16];
    ASSERT_EQ(gen__str_add_quotes(c.text, cut, c.size), 0);
    EXPECT_STREQ(cut, c.quoted) << c.text << " in " << c.size;
    EXPECT_LT(std::strlen(cut), c.size);
  }
  ASSERT_EQ(gen__str_remove_braces("{12}", &r, 0), 0);
  EXPECT_STREQ(r, "12");
  GEN_FREE(r);
  ASSERT_EQ(gen__str_remove_braces("12", &r, 0), 0);
  EXPECT_STREQ(r, "12");
  GEN_FREE(r);
  EXPECT_EQ(gen__str_remove_braces("12", &r, 1), GEN_ERR_SYNTAX);
  char w[5];
  const char *next = nullptr;
  ASSERT_EQ(gen__str_get_string("  SIGNAL rest", w, sizeof w, &next), 0);
  EXPECT_STREQ(w, "SIGN");
  EXPECT_STREQ(next, " rest");
  EXPECT_EQ(gen__str_get_string("   ", w, sizeof w, nullptr), GEN_ERR_NOT_FOUND);
}

TEST(GenStr, GrowingTextAndPool) {
  gen_str_buf_struc b{};
  ASSERT_EQ(gen__str_init_sprintf(&b), 0);
  for (int i = 0; i < 1000; i++) ASSERT_EQ(gen__str_add_sprintf(&b, "%d,", i), 0);
  EXPECT_EQ(b.len, std::strlen(b.buf));
  EXPECT_EQ(std::string(b.buf).substr(0, 6), "0,1,2,");
  ASSERT_EQ(gen__str_init_sprintf(&b), 0);  // empties, keeps the buffer
  EXPECT_EQ(b.len, 0u);
  EXPECT_STREQ(b.buf, "");
  gen__str_free_sprintf(&b);
  EXPECT_EQ(b.buf, nullptr);
  gen_str_buf_struc pool{};
  size_t o1 = 99, o2 = 99, o3 = 99;
  ASSERT_EQ(gen__str_add_str(&pool, "job1", &o1), 0);
  ASSERT_EQ(gen__str_add_str(&pool, "", &o2), 0);
  ASSERT_EQ(gen__str_add_str(&pool, "pcb", &o3), 0);
  EXPECT_STREQ(pool.buf + o1, "job1");
  EXPECT_STREQ(pool.buf + o2, "");
  EXPECT_STREQ(pool.buf + o3, "pcb");
  gen__str_free_sprintf(&pool);
}

// Every length of a short put, and past it: exactly the source's bytes land,
// none beside them, and the end of what was put comes back.
TEST(GenStr, ShortPutsWriteExactlyTheirBytes) {
  const std::string src = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (size_t n = 0; n <= 24; n++) {
    std::string dst(40, '#');
    char *end = gen__str_put(&dst[8], src.data() + 3, n);
    EXPECT_EQ(end, &dst[8] + n) << n;
    EXPECT_EQ(dst, std::string(8, '#') + src.substr(3, n) + std::string(32 - n, '#')) << n;
  }
}

TEST(GenStr, DatesAndTimes) {
  time_t t = 1700000000;  // local time varies; check the shapes
  std::string d1 = gen__str_conv_date(t, 1, 0);
  EXPECT_EQ(d1.size(), 8u);  // short enough for the Image writer's field
  EXPECT_EQ(d1[2], '/');
  EXPECT_EQ(std::string(gen__str_conv_date(t, 1, 1)).size(), 10u);
  EXPECT_EQ(std::string(gen__str_conv_time(t, 1)).size(), 5u);
  EXPECT_EQ(std::string(gen__str_conv_time(t, 4)).size(), 8u);
  EXPECT_FALSE(std::string(gen__str_cur_date(1)).empty());
}

TEST(GenTamix, NamesAndUnits) {
  char n1[] = "Top Layer/1 (cu)";
  ASSERT_EQ(gen__tamix_make_name_valid(n1, '_'), 0);
  EXPECT_STREQ(n1, "Top_Layer_1__cu_");
  char n2[] = "ok-name_1.2+x";
  gen__tamix_make_name_valid(n2, '_');
  EXPECT_STREQ(n2, "ok-name_1.2+x");
  char n3[] = "R1 \"big\"\x01\xe9";
  ASSERT_EQ(gen__tamix_legalize_name(n3), 0);
  EXPECT_STREQ(n3, "R1 _big___");
  // Database units: 10,160,000 per inch, 400,000 per mm, half away from zero.
  EXPECT_EQ(gen__tamix_to_db(1.0, GEN_UNITS_INCH), 10160000);
  EXPECT_EQ(gen__tamix_to_db(1.0, GEN_UNITS_THOU), 10160);
  EXPECT_EQ(gen__tamix_to_db(1.0, GEN_UNITS_MM), 400000);
  EXPECT_EQ(gen__tamix_to_db(1.0, GEN_UNITS_MICRO), 400);
  EXPECT_EQ(gen__tamix_to_db(0.00125, GEN_UNITS_MICRO), 1);   // 0.5 rounds away
  EXPECT_EQ(gen__tamix_to_db(-0.00125, GEN_UNITS_MICRO), -1);
  double v = 0.001;
  int kind = GEN_UNITS_INCH;
  ASSERT_EQ(gen__tamix_units_convert_d(&v, &kind, GEN_UNITS_MM), 0);
  EXPECT_EQ(kind, GEN_UNITS_MM);
  EXPECT_NEAR(v, 0.0254, 1e-12);
  EXPECT_NE(gen__tamix_units_convert_d(&v, &kind, 77), 0);
  EXPECT_STREQ(gen__tamix_get_Units_str(GEN_UNITS_MM), "MM");
  EXPECT_STREQ(gen__tamix_get_Units_str(GEN_UNITS_THOU), "MIL");
  EXPECT_EQ(gen__tamix_get_str_units_def("mil", -1), GEN_UNITS_THOU);
  EXPECT_EQ(gen__tamix_get_str_units_def("INCH", -1), GEN_UNITS_INCH);
  EXPECT_EQ(gen__tamix_get_str_units_def("pcs", -1), -1);
  EXPECT_EQ(gen__tamix_get_str_units("Micron"), GEN_UNITS_MICRO);
  EXPECT_GT(gen__tamix_get_num_digits(GEN_UNITS_INCH, GEN_UNITS_MM), 0);
  EXPECT_STRNE(gen__tamix_get_tmp(), "");
}
