// Output parameter record services: units resolution, layer placement, named
// fields, and the job-file library's output file naming and CR LF streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "builder.h"
#include "files.h"
#include "gen/gen.h"
#include "halvern/halvern.h"
#include "tav_out_api.h"

namespace fs = std::filesystem;

namespace {
using tavtest::read_file;

struct TempDir {
  fs::path path;
  TempDir() {
    path = fs::temp_directory_path() / ("tav_out_" + std::to_string(::getpid()) + "_" +
                                        std::to_string(counter()++));
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
  static int &counter() { static int n = 0; return n; }
};
} // namespace

TEST(OutUnits, ResolveDefaultUnitsKey) {
  struct {
    const char *key;   // nullptr: unset
    int units;
    int expect;
  } cases[] = {
      {"mm", 0, TAV_OUT_UNITS_MM},     {"MM", 0, TAV_OUT_UNITS_MM},
      {"Mil", 0, TAV_OUT_UNITS_THOU},  {"mil10", 0, TAV_OUT_UNITS_MIL10},
      {"mm10", 0, TAV_OUT_UNITS_MM10}, {"TNM", 0, TAV_OUT_UNITS_TNM},
      {"micro", 0, TAV_OUT_UNITS_MICRO},
      {nullptr, 0, 0},                 // unset: the writer keeps its default
      {"furlong", 0, 0},               // unknown word: likewise
      {"", 0, 0},
      {"mm", 1, 1},                    // an explicit choice ignores the key
      {nullptr, 10, 10},
      {nullptr, 42, 42},               // out of range is the writer's to refuse
  };
  for (const auto &c : cases) {
    gen__cfg_set("get_def_units", c.key);
    int choice = -7;
    EXPECT_EQ(tav__out_units_resolve(c.units, nullptr, 0, nullptr, &choice), 0);
    EXPECT_EQ(choice, c.expect) << (c.key ? c.key : "(unset)") << " units " << c.units;
  }
  // A writer's own word list.
  static const tav_out_unit_word_struc zomt[] = {{"MIL", 2}, {"MIL10", 3}, {"MIL100", 8}};
  gen__cfg_set("get_def_units", "mil100");
  int choice = 0;
  EXPECT_EQ(tav__out_units_resolve(0, zomt, 3, nullptr, &choice), 0);
  EXPECT_EQ(choice, 8);
  gen__cfg_set("get_def_units", "mm");
  EXPECT_EQ(tav__out_units_resolve(0, zomt, 3, nullptr, &choice), 0);
  EXPECT_EQ(choice, 0);
  gen__cfg_set("get_def_units", nullptr);
  EXPECT_EQ(tav__out_units_resolve(0, zomt, 3, nullptr, &choice), 0);
  EXPECT_EQ(choice, 0);
  // A writer whose unset key stands for a word of its own.
  EXPECT_EQ(tav__out_units_resolve(0, nullptr, 0, "inch", &choice), 0);
  EXPECT_EQ(choice, TAV_OUT_UNITS_INCH);
  gen__cfg_set("get_def_units", "bogus");
  EXPECT_EQ(tav__out_units_resolve(0, nullptr, 0, "inch", &choice), 0);
  EXPECT_EQ(choice, 0);
  gen__cfg_set("get_def_units", nullptr);
  EXPECT_EQ(tav__out_units_resolve(0, nullptr, 0, nullptr, nullptr), TAV_OUT_ERR_INTERNAL);
}

TEST(OutPlacement, QuarterTurnsMirrorShiftScale) {
  struct {
    int flags;
    double angle;
    int keep_sign;
    int turns;
  } cases[] = {
      {TAV_OUT_FTRANS_ROTATE, 90, 0, 1},   {TAV_OUT_FTRANS_ROTATE, 44.9, 0, 0},
      {TAV_OUT_FTRANS_ROTATE, 45, 0, 1},   {TAV_OUT_FTRANS_ROTATE, 135, 0, 2},
      {TAV_OUT_FTRANS_ROTATE, 450, 0, 1},  {TAV_OUT_FTRANS_ROTATE, -90, 0, 3},
      {TAV_OUT_FTRANS_ROTATE, -45, 0, 3},  {TAV_OUT_FTRANS_ROTATE, -90, 1, -1},
      {TAV_OUT_FTRANS_ROTATE, -450, 1, -1}, {0, 90, 0, 0},
  };
  tav_out_lyr_struc lyr{};
  tav_out_params_struc out{};
  out.lyrs = &lyr;
  out.num_lyrs = 1;
  out.scale_mode = 3;
  lyr.f_trans.x = 100;
  lyr.f_trans.y = -200;
  lyr.x_shift = 10;
  lyr.y_shift = 20;
  for (const auto &c : cases) {
    lyr.f_trans.flags = c.flags;
    lyr.f_trans.angle = c.angle;
    tav_out_place_struc p;
    ASSERT_EQ(tav__out_lyr_placement(&out, 0, 1, 2, c.keep_sign, &p), 0);
    EXPECT_EQ(p.quarter_turns, c.turns) << c.angle;
    EXPECT_EQ(p.mirror, 0);
    EXPECT_EQ(p.scale, 0);
  }
  lyr.f_trans.flags = TAV_OUT_FTRANS_MIRROR | TAV_OUT_FTRANS_SCALE;
  lyr.f_trans.x_scale = 1.5;
  lyr.f_trans.y_scale = 0.5;
  tav_out_place_struc p;
  ASSERT_EQ(tav__out_lyr_placement(&out, 0, 1, 2, 0, &p), 0);
  EXPECT_EQ(p.datum_x, 100);
  EXPECT_EQ(p.datum_y, -200);
  EXPECT_EQ(p.target_x, 111);
  EXPECT_EQ(p.target_y, -178);
  EXPECT_EQ(p.mirror, 1);
  EXPECT_EQ(p.scale, 1);
  EXPECT_DOUBLE_EQ(p.x_scale, 1.5);
  EXPECT_EQ(p.scale_mode, 3);
  EXPECT_EQ(tav__out_lyr_placement(&out, 1, 0, 0, 0, &p), TAV_OUT_ERR_INTERNAL);
  EXPECT_EQ(tav__out_lyr_placement(nullptr, 0, 0, 0, 0, &p), TAV_OUT_ERR_INTERNAL);
}

TEST(OutFields, SetByName) {
  tav_out_params_struc out{};
  struct {
    const char *name, *value;
    int status;
  } cases[] = {
      {"net_types", "0x5", 0},        {"net_units", "1", 0},
      {"ict_formats", "CTX", 0},      {"comp_mode", "255", 0},
      {"comp_mode", "256", TAV_OUT_ERR_VALUE},
      {"units", "6", 0},              {"plot_factor", "2.5", 0},
      {"net_ar_drill_limit", "-3", 0},
      {"net_types", "5x", TAV_OUT_ERR_VALUE},
      {"net_types", "", TAV_OUT_ERR_VALUE},
      {"net_types", "99999999999", TAV_OUT_ERR_VALUE},
      {"no_such_field", "1", TAV_OUT_ERR_FIELD},
      {"rout_last", "1", 0},          {"version", "3.0", 0},
      {"version", "12345678901", TAV_OUT_ERR_VALUE},   // 10 bytes of room
  };
  for (const auto &c : cases)
    EXPECT_EQ(tav__out_set_field(&out, c.name, c.value), c.status) << c.name << "=" << c.value;
  EXPECT_EQ(out.net_types, 5);
  EXPECT_EQ(out.net_units, 1);
  EXPECT_STREQ(out.ict_formats, "CTX");
  EXPECT_EQ(out.comp_mode, 255);
  EXPECT_EQ(out.units, 6);
  EXPECT_DOUBLE_EQ(out.plot_factor, 2.5);
  EXPECT_EQ(out.net_ar_drill_limit, -3);
  EXPECT_EQ(out.rout_last, 1);
  EXPECT_STREQ(out.version, "3.0");
  std::string long_dir(TAV_OUT_PATH_LEN, 'd');
  EXPECT_EQ(tav__out_set_field(&out, "dir_path", long_dir.c_str()), 0);   // 512 fit
  EXPECT_EQ(tav__out_set_field(&out, "dir_path", (long_dir + "d").c_str()), TAV_OUT_ERR_VALUE);
  EXPECT_EQ(std::strlen(out.dir_path), (size_t)TAV_OUT_PATH_LEN);
  // Every field of the table is settable and lies inside the record.
  for (const tav_out_field_struc *f = tav_out_param_fields; f->name; f++) {
    EXPECT_LE(f->offset + f->size, sizeof(tav_out_params_struc)) << f->name;
    EXPECT_EQ(tav__out_set_field(&out, f->name, f->kind == TAV_OUT_FIELD_TEXT ? "x" : "1"), 0)
        << f->name;
  }
  tav_out_lyr_struc lyr{};
  EXPECT_EQ(tav__out_set_lyr_field(&lyr, "f_trans.angle", "-90"), 0);
  EXPECT_EQ(tav__out_set_lyr_field(&lyr, "comp4", "7"), 0);
  EXPECT_EQ(tav__out_set_lyr_field(&lyr, "name", "top"), 0);
  EXPECT_DOUBLE_EQ(lyr.f_trans.angle, -90);
  EXPECT_EQ(lyr.comp[4], 7);
  EXPECT_STREQ(lyr.name, "top");
}

TEST(ServFiles, NamingRule) {
  int job = tavtest::make_job("servjob");
  int step = tavtest::make_step(job, "pcb");
  TempDir dir;
  tav_out_params_struc out{};
  out.stpid = step;
  std::strcpy(out.dir_path, dir.path.c_str());
  struct {
    const char *prefix, *suffix, *name, *ext, *file;
  } cases[] = {
      {"", "", "ict_net_a_b", "csv", "ict_net_a_b.csv"},
      {"p_", ".1", "x", "cad", "p_x.cad.1"},
      {"", "", nullptr, "emn", "servjob-pcb.emn"},
      {"a", "z", "", "", "aservjob-pcbz"},
  };
  for (const auto &c : cases) {
    std::strcpy(out.prefix, c.prefix);
    std::strcpy(out.suffix, c.suffix);
    FILE *fp = nullptr;
    ASSERT_EQ(tav__serv_open_file(&out, c.name, c.ext, &fp), 0) << c.file;
    EXPECT_EQ(std::string(tav__serv_stream_path(fp)), (dir.path / c.file).string());
    EXPECT_EQ(tav__serv_close_file(fp, 0), 0);
    EXPECT_TRUE(fs::exists(dir.path / c.file)) << c.file;
  }
  std::strcpy(out.prefix, "p_");
  std::strcpy(out.suffix, "_s");
  EXPECT_STREQ(tav__serv_file_name(&out, nullptr), "p_servjob-pcb_s");
  EXPECT_STREQ(tav__serv_file_name(&out, "emn"), "p_servjob-pcb.emn_s");
  FILE *fp = nullptr;
  EXPECT_EQ(tav__serv_open_file(&out, "../evil", "txt", &fp), HALVERN_ERR_NAME);
  EXPECT_EQ(fp, nullptr);
  EXPECT_EQ(tav__serv_open_file(&out, "x", "a/b", &fp), HALVERN_ERR_NAME);
  std::strcpy(out.dir_path, (dir.path / "missing").c_str());
  EXPECT_EQ(tav__serv_open_file(&out, "x", "txt", &fp), HALVERN_ERR_OPEN);
  out.stpid = job;   // not a step: no default base name
  EXPECT_EQ(tav__serv_file_name(&out, nullptr), nullptr);
  EXPECT_EQ(tav__serv_open_file(nullptr, "x", "txt", &fp), HALVERN_ERR_INTERNAL);
  dml__data_close(job);
}

TEST(ServFiles, StreamsEndLinesWithCrLfAndDiscard) {
  TempDir dir;
  std::string path = (dir.path / "a.txt").string();
  FILE *fp = nullptr;
  tav__serv_clear_written();
  ASSERT_EQ(tav__serv_open_path(path.c_str(), &fp), 0);
  std::fprintf(fp, "one\ntwo\r\n\nthree\r");
  std::fputc('\n', fp);   // '\r' and '\n' in separate writes
  std::fflush(fp);
  std::fputs("\n", fp);
  ASSERT_EQ(tav__serv_close_file(fp, 0), 0);
  EXPECT_EQ(read_file(path), "one\r\ntwo\r\n\r\nthree\r\n\r\n");

  // A large write crosses the stdio buffer.
  ASSERT_EQ(tav__serv_open_path(path.c_str(), &fp), 0);
  std::string big;
  for (int i = 0; i < 20000; i++) big += "line " + std::to_string(i) + "\n";
  std::fputs(big.c_str(), fp);
  ASSERT_EQ(tav__serv_close_file(fp, 0), 0);
  std::string want;
  for (int i = 0; i < 20000; i++) want += "line " + std::to_string(i) + "\r\n";
  EXPECT_EQ(read_file(path), want);

  ASSERT_EQ(tav__serv_open_path(path.c_str(), &fp), 0);
  std::fputs("partial\n", fp);
  EXPECT_EQ(tav__serv_close_file(fp, 1), 0);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(tav__serv_close_file(nullptr, 0), 0);
  // Written: the two complete files, not the discarded one.
  EXPECT_EQ(std::string(tav__serv_written_file(0)), path);
  EXPECT_EQ(std::string(tav__serv_written_file(1)), path);
  EXPECT_EQ(tav__serv_written_file(2), nullptr);
  tav__serv_clear_written();
  EXPECT_EQ(tav__serv_written_file(0), nullptr);

  // Closing with fclose is allowed and forgets the stream.
  ASSERT_EQ(tav__serv_open_path(path.c_str(), &fp), 0);
  std::fclose(fp);
  EXPECT_EQ(tav__serv_stream_path(fp), nullptr);
}

// A block goes after what the stream's buffer holds; a block said to end
// its lines in CR LF is written as it is, except a first '\n' that follows
// no '\r'; other blocks get the same pass as any write.
TEST(ServFiles, BlocksFollowTheBufferAndKeepTheLineEnds) {
  TempDir dir;
  std::string path = (dir.path / "b.txt").string();
  struct {
    const char *before, *block;
    int crlf;
    const char *file;
  } cases[] = {
      {"head\n", "a\r\nb\r\n", 1, "head\r\na\r\nb\r\n"},
      {"head\r", "\nb\r\n", 1, "head\r\nb\r\n"},   // the '\r' before the block
      {"head", "\nb\r\n", 1, "head\r\nb\r\n"},      // a first '\n' without one
      {"", "a\nb\r\n\n", 0, "a\r\nb\r\n\r\n"},
      {"x\n", "", 1, "x\r\n"},
  };
  for (const auto &c : cases) {
    FILE *fp = nullptr;
    ASSERT_EQ(tav__serv_open_temp(path.c_str(), &fp), 0);
    std::fputs(c.before, fp);
    EXPECT_EQ(tav__serv_write_block(fp, c.block, std::strlen(c.block), c.crlf), 0);
    std::fputs("!", fp);
    ASSERT_EQ(tav__serv_close_file(fp, 0), 0);
    EXPECT_EQ(read_file(path), std::string(c.file) + "!") << c.before << c.block;
  }
  // A stream of its own gets the bytes as they are.
  FILE *plain = std::fopen(path.c_str(), "wb");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(tav__serv_write_block(plain, "p\nq", 3, 0), 0);
  std::fclose(plain);
  EXPECT_EQ(read_file(path), "p\nq");
}

// Lines of every length from 0 to 70, some or all already ending in "\r\n"
// (then passed through as they are), written whole and in chunks whose ends
// fall anywhere (also between '\r' and '\n').
TEST(ServFiles, CrLfOfLinesOfEveryLengthAndChunks) {
  TempDir dir;
  std::string path = (dir.path / "b.txt").string();
  for (int every : {3, 1}) {
    std::string text, want;
    for (int len = 0; len <= 70; len++) {
      std::string line;
      for (int i = 0; i < len; i++) line += (char)('a' + (len + i) % 26);
      bool has_cr = len % every == 0;
      text += line + (has_cr ? "\r\n" : "\n");
      want += line + "\r\n";
    }
    // A lone '\r' stays; the '\n' after a '\r' at the end of a line gets none.
    text += "cr\rin a line\r\r\n";
    want += "cr\rin a line\r\r\n";
    text += "tail without end";
    want += "tail without end";
    for (size_t chunk : {text.size(), (size_t)1, (size_t)7, (size_t)16, (size_t)33, (size_t)64, (size_t)65}) {
      FILE *fp = nullptr;
      ASSERT_EQ(tav__serv_open_path(path.c_str(), &fp), 0);
      for (size_t at = 0; at < text.size(); at += chunk) {
        std::fwrite(text.data() + at, 1, std::min(chunk, text.size() - at), fp);
        std::fflush(fp);
      }
      ASSERT_EQ(tav__serv_close_file(fp, 0), 0);
      EXPECT_EQ(read_file(path), want) << "chunks of " << chunk << ", CR LF every " << every;
    }
  }
}

// Text that ends its lines with CR LF but for one lone '\n', at each place of
// 300 bytes and written at once or after a first write that ends in a
// '\r' or not: that '\n' alone gets its '\r'.
TEST(ServFiles, OneLoneLineFeedAnywhereInCrLfText) {
  TempDir dir;
  std::string path = (dir.path / "c.txt").string();
  std::string crlf;
  while (crlf.size() < 300) crlf += "0123456789abcdef0123456789\r\n";
  crlf.resize(300);
  for (const char *first : {"", "lead\r", "lead"}) {
    for (size_t at = 0; at < crlf.size(); at++) {
      if (crlf[at] == '\r' || crlf[at] == '\n') continue;
      std::string text = crlf, want = std::string(first) + crlf;
      text[at] = '\n';
      bool after_cr = at > 0 ? crlf[at - 1] == '\r' : *first && first[std::strlen(first) - 1] == '\r';
      want.replace(std::strlen(first) + at, 1, after_cr ? "\n" : "\r\n");
      FILE *fp = nullptr;
      ASSERT_EQ(tav__serv_open_path(path.c_str(), &fp), 0);
      if (*first) {
        std::fputs(first, fp);
        std::fflush(fp);
      }
      std::fwrite(text.data(), 1, text.size(), fp);
      ASSERT_EQ(tav__serv_close_file(fp, 0), 0);
      ASSERT_EQ(read_file(path), want) << "lone line feed at " << at << " after \"" << first << "\"";
    }
  }
}

TEST(ServFiles, FailedWriteIsReported) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  FILE *fp = nullptr;
  // Writing to /dev/full fails; the stream reports it at close and leaves the
  // device alone (only regular files are removed).
  ASSERT_EQ(tav__serv_open_path("/dev/full", &fp), 0);
  std::string big(100000, 'x');
  std::fputs(big.c_str(), fp);
  EXPECT_EQ(tav__serv_close_file(fp, 0), HALVERN_ERR_WRITE);
  // Many writes: the failure is seen by a later write of the stream and
  // reported at close with its reason.
  ASSERT_EQ(tav__serv_open_path("/dev/full", &fp), 0);
  std::string chunk(1 << 16, 'y');
  bool refused = false;
  for (int i = 0; i < 64 && !refused; i++) {
    std::fwrite(chunk.data(), 1, chunk.size(), fp);
    refused = std::fflush(fp) != 0 || std::ferror(fp);
  }
  EXPECT_TRUE(refused);
  EXPECT_EQ(tav__serv_close_file(fp, 0), HALVERN_ERR_WRITE);
  EXPECT_NE(std::string(gen__err_ext_get(0)).find("(No space left on device)"), std::string::npos)
      << gen__err_ext_get(0);
}
