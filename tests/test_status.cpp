// The status registry: module numbers unique, every registered code inside
// its module and with a text, every status constant of the sources
// registered; and the roads whose module is not built yet answer their
// "not available in this build" status, never an internal error.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "gen/gen.h"
#include "tav_inp_api.h"

namespace fs = std::filesystem;

TEST(StatusRegistry, ModulesAndCodesAreUniqueAndEveryCodeHasAText) {
  int n = 0;
  const gen_status_module_struc *m = gen__status_modules(&n);
  ASSERT_GT(n, 10);
  std::set<int> numbers, codes;
  std::set<std::string> names;
  for (int i = 0; i < n; i++) {
    EXPECT_TRUE(numbers.insert(m[i].number).second) << "module number used twice: " << m[i].number;
    ASSERT_NE(m[i].name, nullptr);
    EXPECT_TRUE(names.insert(m[i].name).second) << "module name used twice: " << m[i].name;
    EXPECT_GT(m[i].num_texts, 0) << m[i].name;
    for (int j = 0; j < m[i].num_texts; j++) {
      const gen_status_text_struc &t = m[i].texts[j];
      EXPECT_EQ(t.code / 1000, m[i].number) << t.code << " listed under " << m[i].name;
      EXPECT_TRUE(codes.insert(t.code).second) << "code listed twice: " << t.code;
      ASSERT_NE(t.text, nullptr) << t.code;
      EXPECT_GT(std::strlen(t.text), 0u) << t.code;
      EXPECT_STREQ(gen__err_mess(t.code), t.text);
    }
  }
}

// Every status constant written in the sources ("X_ERR_Y = 123456" in an
// enum or a constexpr, "#define X_ERR_Y 123456") has its registry text, so
// gen__err_mess never falls back to a bare number for a status we return.
TEST(StatusRegistry, EveryStatusConstantOfTheSourcesIsRegistered) {
  const fs::path root = TAV_SOURCE_DIR;
  ASSERT_TRUE(fs::is_directory(root / "host")) << root;
  const std::regex constant(R"(\b([A-Z][A-Z0-9_]*_ERR_[A-Z0-9_]+)\s*=\s*([0-9]{4,7})\b)");
  const std::regex define(R"(#define\s+([A-Z][A-Z0-9_]*_ERR_[A-Z0-9_]+)\s+([0-9]{4,7})\b)");
  int found = 0;
  for (const char *folder : {"host", "records", "tav"}) {
    if (!fs::is_directory(root / folder)) continue;
    for (const auto &entry : fs::recursive_directory_iterator(root / folder)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".h" && ext != ".cpp") continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      const std::string s = text.str();
      for (const std::regex *re : {&constant, &define}) {
        for (std::sregex_iterator it(s.begin(), s.end(), *re), end; it != end; ++it) {
          const int code = std::stoi((*it)[2].str());
          found++;
          EXPECT_NE(gen__status_text(code), nullptr)
              << (*it)[1].str() << " = " << code << " (" << entry.path().filename().string()
              << ") has no text in host/gen/gen_status.cpp";
        }
      }
    }
  }
  EXPECT_GT(found, 100);
}

TEST(StatusRegistry, UnknownCodesStillNameTheirNumber) {
  EXPECT_EQ(gen__status_text(64123), nullptr);
  EXPECT_STREQ(gen__err_mess(64123), "Error 64123");
  EXPECT_STREQ(gen__err_mess(930001), "Internal error of the job-file library");
  EXPECT_STREQ(gen__err_mess(932001), "Internal error of the XML writer");
}

// Rows of the input format tables whose reader is not built yet. When a
// reader lands, its format leaves this list (the test then fails until it does).
TEST(NotAvailable, FormatRowsWithoutTheirReader) {
  gen__log_set_quiet(1);
  const int pending[] = {TAV_FORMAT_IMAGE, TAV_FORMAT_AUTO_PLOT};
  for (int format : pending) {
    tav_fmt_act_struc row{};
    ASSERT_EQ(inp_get_fmt_act(format, &row), 0) << format;
    ASSERT_NE(row.translate, nullptr) << format;
    tav_inp_struc e;
    std::strcpy(e.lib.path, "/nowhere/file");
    e.user.identify = 1;
    e.user.format = format;
    int brk = 1;
    EXPECT_EQ(row.translate(1, &e, 1, 0, &brk), INP_ERR_NOT_AVAILABLE) << tav_format_names[format];
    EXPECT_EQ(brk, 0);
    EXPECT_NE(std::string(gen__err_ext_get(INP_ERR_NOT_AVAILABLE)).find(tav_format_names[format]),
              std::string::npos);
  }
  EXPECT_STREQ(gen__err_mess(INP_ERR_NOT_AVAILABLE), "Not available in this build");
  gen__log_set_quiet(0);
}

// The list-wide splitting step is built: a list whose first entry is a file
// is asked for it and left as it is.
TEST(NotAvailable, SplittingOfInputFilesIsBuilt) {
  gen__log_set_quiet(1);
  tav_inp_struc *inp = static_cast<tav_inp_struc *>(gen__mem_calloc(1, sizeof(tav_inp_struc), 1, __FILE__, __LINE__));
  ASSERT_NE(inp, nullptr);
  new (inp) tav_inp_struc();
  std::strcpy(inp->lib.path, "/nowhere/board.gbr");
  int num = 1, brk = 0;
  EXPECT_EQ(tav__inp_identify(0, &inp, &num, 0, 0, "", "", 0, "", nullptr, 0, 0, 0, 1, 0, 0, &brk), 0);
  EXPECT_EQ(num, 1);
  tav__inp_free(inp, num);
  gen__log_set_quiet(0);
}
