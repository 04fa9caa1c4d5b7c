// Parsing library: character-format detection, EBCDIC and EIA conversion,
// block estimate and number-format analysis, on small written files and on
// the real Gerber and Excellon sets of the shared data folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "axy/axy.h"
#include "builder.h"
#include "input_files.h"
#include "gen/gen.h"

namespace {

using tavtest::read_file;
using tavtest::to_ebcdic;

// A file of this test program's temporary folder (removed when it ends).
std::string tmp_path(const std::string &name) { return tavtest::temp_path("axy_" + name); }

std::string write_file(const std::string &name, const std::string &bytes) {
  return tavtest::write_file(tmp_path(name), bytes);
}

// Gives the code odd parity: an even number of set bits gets 0x10 added. 1 is 0x01 with one bit
// and stays; 3 is 0x03 with two bits and becomes 0x13. The argument must not use bit 0x10 itself.
unsigned char odd(unsigned char v) { return __builtin_popcount(v) % 2 ? v : v | 0x10; }

// Builds a punched-tape text for the tests. Letters fall into three groups, each with its own high
// bits and a running number; the third starts at 2, so S is 0x22, which parity turns into 0x32.
// Zero, minus and line end have a single bit set and need no parity.
std::string to_eia(const std::string &s) {
  std::string out;
  for (char c : s) {
    unsigned char e = 0;
    if (c == '0') e = 0x20;
    else if (c >= '1' && c <= '9') e = odd(c - '0');
    else if (c >= 'A' && c <= 'I') e = odd(0x60 | (c - 'A' + 1));
    else if (c >= 'J' && c <= 'R') e = odd(0x40 | (c - 'J' + 1));
    else if (c >= 'S' && c <= 'Z') e = odd(0x20 | (c - 'S' + 2));
    else if (c == '-') e = 0x40;
    else if (c == '\n') e = 0x80;
    else ADD_FAILURE() << "no EIA code in the test table for " << c;
    // A character outside the table has already failed the test by now and goes out as a zero
    // byte.
    out += static_cast<char>(e);
  }
  return out;
}

// Holds no format or unit statement, so the analysis has only the digits and the caller's units to
// go by.
const char kGerber[] = "G54D10*\nX1000Y25400D02*\nX12345Y2540D01*\nM02*\n";

} // namespace

TEST(AxyCharFmt, DetectsTextCodesAndBinary) {
  // All 256 byte values once, which fits none of the three text codes. The nul_bytes row passes
  // its length, 11, because the string would otherwise end at the first zero byte.
  std::string binary;
  for (int i = 0; i < 256; i++) binary += static_cast<char>(i);
  std::string utf8 = std::string("G04 made by caf\xc3\xa9 *\n") + kGerber;
  struct { const char *name; std::string bytes; int fmt; } cases[] = {
      {"ascii", kGerber, ASCII_CHAR},
      {"utf8_comment", utf8, ASCII_CHAR},
      {"crlf_and_ctrl_z", std::string("X100Y200\r\nM30\r\n\x1a"), ASCII_CHAR},
      {"ebcdic", to_ebcdic("G54D10*\nX1000Y25400D02*\nM02*\n"), EBCDIC_CHAR},
      {"eia", to_eia("T1\nX1000Y-2540\nM30\n"), EIA_CHAR},
      {"binary", binary, OTHER_CHAR},
      {"nul_bytes", std::string("X100\0\0\0Y200", 11), OTHER_CHAR},
  };
  for (auto &c : cases) {
    int fmt = -1;
    EXPECT_EQ(tav__axy_find_char_fmt(write_file(c.name, c.bytes).c_str(), &fmt), 0) << c.name;
    EXPECT_EQ(fmt, c.fmt) << c.name;
  }
}

TEST(AxyCharFmt, EmptyOrMissingFileIsNoCandidate) {
  int fmt = -1;
  EXPECT_EQ(tav__axy_find_char_fmt(write_file("empty", "").c_str(), &fmt), AXY_ERR_NO_CANDIDATE);
  // A missing file gives the same code as an empty one here, while the conversion and
  // tav__axy_get_params report AXY_ERR_OPEN for it.
  EXPECT_EQ(tav__axy_find_char_fmt(tmp_path("no_such_file").c_str(), &fmt), AXY_ERR_NO_CANDIDATE);
  gen__log_set_quiet(1);
  EXPECT_EQ(tav__axy_find_char_fmt(nullptr, &fmt), AXY_ERR_INTERNAL);
  gen__log_set_quiet(0);
}

TEST(AxyConvert, EbcdicAndEiaGiveTheAsciiText) {
  std::string text = "G54D10*\nX1000Y-25400D02*\nM02*\n";
  std::string src = write_file("conv.ebc", to_ebcdic(text)), dst = tmp_path("conv.ebc.txt");
  ASSERT_EQ(tav__axy_ebcdic_file2ascii(src.c_str(), dst.c_str()), 0);
  EXPECT_EQ(read_file(dst), text);

  // Blank tape and delete codes are dropped; end of block is a line end.
  std::string eia = std::string("\0\0", 2) + to_eia("T1\nX1000Y-2540\n") + "\x7f" + to_eia("M30\n");
  src = write_file("conv.eia", eia);
  dst = tmp_path("conv.eia.txt");
  ASSERT_EQ(tav__axy_eia_file2ascii(src.c_str(), dst.c_str()), 0);
  EXPECT_EQ(read_file(dst), "T1\nX1000Y-2540\nM30\n");
}

TEST(AxyConvert, BytesWithoutAsciiFormAreMarkedAndMissingSourceFails) {
  gen__log_set_quiet(1);
  // The byte 0x01 has no ASCII form. It becomes one question mark, so the characters around it
  // keep their places, and the conversion still succeeds.
  std::string src = write_file("odd.ebc", to_ebcdic("X1") + "\x01" + to_ebcdic("Y2\n"));
  std::string dst = tmp_path("odd.ebc.txt");
  ASSERT_EQ(tav__axy_ebcdic_file2ascii(src.c_str(), dst.c_str()), 0);
  EXPECT_EQ(read_file(dst), "X1?Y2\n");
  EXPECT_EQ(tav__axy_eia_file2ascii(tmp_path("none.eia").c_str(), dst.c_str()), AXY_ERR_OPEN);
  gen__log_set_quiet(0);
}

// Only relations between the estimates are checked, not exact counts, so the formula may be tuned
// as long as larger files give more blocks and incremental files more than absolute ones.
TEST(AxyBlockNum, GrowsWithSizeAndEqualInputsGiveEqualCounts) {
  int64_t a = 0, b = 0, c = 0, inc = 0;
  ASSERT_EQ(tav__axy_block_num(1600, 1, 0, &a), 0);
  ASSERT_EQ(tav__axy_block_num(1600, 1, 0, &b), 0);
  ASSERT_EQ(tav__axy_block_num(3200, 1, 0, &c), 0);
  ASSERT_EQ(tav__axy_block_num(1600, 0, 0, &inc), 0);
  EXPECT_EQ(a, b);
  EXPECT_GT(c, a);
  EXPECT_GT(inc, a);   // incremental blocks are shorter: more of them
  EXPECT_GT(a, 0);
  gen__log_set_quiet(1);
  EXPECT_EQ(tav__axy_block_num(-1, 1, 0, &a), AXY_ERR_INTERNAL);
  gen__log_set_quiet(0);
}

namespace {
struct params_case {
  const char *name;
  const char *text;
  // 0 leaves the units to the file. 2 presets millimetres: the same kGerber text yields inch 2.4
  // with 0 and metric 3.3 with 2.
  int units_arg;
  // As the rows use them: zeroes is 1 for leading zeros omitted, 2 for trailing and 0 for neither;
  // units is 0 for inch and 1 for millimetre; nf0 and nf1 are the digits before and after the
  // point; coord is 1 for incremental.
  int zeroes, units, nf0, nf1, coord;
  // The character that ends a block: an asterisk in the Gerber rows, a line end in the drill rows.
  char sep;
  int decimal;
};
} // namespace

TEST(AxyParams, StatementsWinAndDigitsFillTheRest) {
  // The last five rows hold no statement at all. In trailing_omitted_by_digits, values such as
  // 0254 and 01 keep their leading zeros and differ in length, which points to dropped trailing
  // ones. In long_leading_omitted the seven digits of 1234567 widen the split to 2.5.
  const params_case cases[] = {
      {"gerber_fs_mm", "%FSLAX34Y34*%\n%MOMM*%\nX292100Y63500D03*\nM02*\n", 0, 1, 1, 3, 4, 0, '*', 0},
      {"gerber_trailing_incremental", "%FSTIX25Y25*%\n%MOIN*%\nX1Y2D03*\nM02*\n", 0, 2, 0, 2, 5, 1, '*', 0},
      {"gerber_old_fs_with_counts", "%FSLAN2G2D2M2X34Y34*%\nX1Y2D03*\n", 0, 1, 0, 3, 4, 0, '*', 0},
      {"comment_with_percent", "G04 #@! %TF.Part,Single*\n%FSLAX25Y25*%\n%MOIN*%\nX100Y200D03*\n", 0, 1, 0,
       2, 5, 0, '*', 0},
      {"g71_units", "G71*\nX12345Y2540D01*\nX100Y1D02*\n", 0, 1, 1, 3, 3, 0, '*', 0},
      {"excellon_metric_tz", "M48\nMETRIC,TZ,000.000\nT1C1.016\n%\nG90\nT1\nX25679Y9449\nX16510Y2540\nM30\n", 0,
       1, 1, 3, 3, 0, '\n', 0},
      {"excellon_inch_full_digits", "M48\nINCH\nT17C0.028\n%\nT15\nX028031Y078100\nX030000Y078100\nM30\n", 0, 0,
       0, 2, 4, 0, '\n', 0},
      {"nc_first_g91_wins", "M48\nINCH,LZ\n%\nG91\nX0100Y0200\nG90\nX0300Y0400\nM30\n", 0, 2, 0, 2, 4, 1,
       '\n', 0},
      {"excellon_lz_incremental", "M48\nINCH,LZ\nICI,ON\n%\nX0100Y0200\nM30\n", 0, 2, 0, 2, 4, 1, '\n', 0},
      {"excellon_m71_and_file_format", ";FILE_FORMAT=4:4\nM71\nX1000Y2000\nX1Y22\n", 0, 1, 1, 4, 4, 0, '\n', 0},
      {"leading_omitted_by_digits", kGerber, 0, 1, 0, 2, 4, 0, '*', 0},
      {"leading_omitted_mm_preset", kGerber, 2, 1, 1, 3, 3, 0, '*', 0},
      {"trailing_omitted_by_digits", "X0254Y01D03*\nX1Y0127D03*\nX03Y04D03*\n", 0, 2, 0, 2, 4, 0, '*', 0},
      {"long_leading_omitted", "X1234567Y1D03*\nX12Y1D03*\n", 0, 1, 0, 2, 5, 0, '*', 0},
      {"decimal_points", "X1.5Y2.25\nX3.0Y-4.0\n", 0, 0, 0, 2, 4, 0, '\n', 1},
  };
  for (const auto &c : cases) {
    tav_axy_struc a;
    // An assertion, because after a failure the block would not hold the values compared below.
    ASSERT_EQ(tav__axy_get_params(write_file(c.name, c.text).c_str(), c.units_arg, &a), 0) << c.name;
    EXPECT_EQ(a.zeroes, c.zeroes) << c.name;
    EXPECT_EQ(a.units, c.units) << c.name;
    EXPECT_EQ(a.nf[0], c.nf0) << c.name;
    EXPECT_EQ(a.nf[1], c.nf1) << c.name;
    EXPECT_EQ(a.coord, c.coord) << c.name;
    EXPECT_EQ(a.sep, c.sep) << c.name;
    EXPECT_EQ(a.decimal, c.decimal) << c.name;
    EXPECT_EQ(a.char_fmt, ASCII_CHAR) << c.name;
    EXPECT_EQ(a.analysed, 1) << c.name;
  }
}

TEST(AxyParams, FilesWithoutCoordinatesFailAndLeaveTheBlock) {
  tav_axy_struc a;
  // A marker value. All three failing calls share this block, and the 7 must still be there after
  // them.
  a.nf[0] = 7;
  EXPECT_EQ(tav__axy_get_params(write_file("text", "hello world\njust words\n").c_str(), 0, &a), AXY_ERR_NO_XY);
  // The X in "0.5X8" belongs to an aperture definition between percent signs, so it must not be
  // taken for a coordinate.
  EXPECT_EQ(tav__axy_get_params(write_file("params_only", "%ADD10C,0.5X8*%\n").c_str(), 0, &a), AXY_ERR_NO_XY);
  EXPECT_EQ(tav__axy_get_params(tmp_path("absent").c_str(), 0, &a), AXY_ERR_OPEN);
  EXPECT_EQ(a.nf[0], 7);
  // A format statement alone is enough: an empty Gerber layer.
  EXPECT_EQ(tav__axy_get_params(write_file("empty_layer", "%FSLAX24Y24*%\n%MOIN*%\nM02*\n").c_str(), 0, &a), 0);
}

// The expected formats are the files' own statements (%FSLAX34Y34*% with
// %MOMM*%, METRIC,TZ,000.000, %FSLAX25Y25*% with %MOIN*%); the last file
// states only INCH, and its 2.4 split is what the analysis made of its
// six-digit coordinates at commit 8ac7305 (a record).
TEST(AxyParams, RealGerberAndExcellonFiles) {
  TAVTEST_NEED_SHARED_DATA();
  struct { const char *rel; int zeroes, units, nf0, nf1; char sep; } cases[] = {
      {"gerber/eagle-newer/copper_top.gbr", 1, 1, 3, 4, '*'},
      {"gerber/eagle-newer/drills.xln", 1, 1, 3, 3, '\n'},
      {"gerber/pcb-rnd-power-art/power-art.gtl", 1, 0, 2, 5, '*'},
      {"gerber/pcb-rnd-power-art/power-art.xln", 0, 0, 2, 4, '\n'},
  };
  // Units are not preset here, so each result has to come from the file itself.
  for (auto &c : cases) {
    tav_axy_struc a;
    std::string p = tavtest::shared_data(c.rel);
    ASSERT_EQ(tav__axy_get_params(p.c_str(), 0, &a), 0) << p;
    EXPECT_EQ(a.zeroes, c.zeroes) << c.rel;
    EXPECT_EQ(a.units, c.units) << c.rel;
    EXPECT_EQ(a.nf[0], c.nf0) << c.rel;
    EXPECT_EQ(a.nf[1], c.nf1) << c.rel;
    EXPECT_EQ(a.sep, c.sep) << c.rel;
    EXPECT_EQ(a.decimal, 0) << c.rel;
  }
}
