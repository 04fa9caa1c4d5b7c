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
#include <vector>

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

// A status is written as its named constant, never as a bare number: in the
// sources (comments and strings left out, the registry itself aside) a
// literal of five or six digits is refused when it is returned, or when it
// is compared, assigned or passed as an argument and lies in a module of the
// registry (module * 1000 + a detail that is not 0). Numbers of other kinds
// (coordinates, database units such as 400000) fall in no module. The one
// place a code is written is its constant's definition ("NAME = 123456",
// "#define NAME 123456").
namespace {
std::string without_comments_and_strings(const std::string &s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    if (s.compare(i, 2, "//") == 0) {
      while (i < s.size() && s[i] != '\n') i++;
      out += '\n';
    } else if (s.compare(i, 2, "/*") == 0) {
      size_t end = s.find("*/", i + 2);
      end = end == std::string::npos ? s.size() : end + 2;
      for (; i < end; i++)
        if (s[i] == '\n') out += '\n';
      i--;
    } else if (s[i] == '"' || s[i] == '\'') {
      const char q = s[i];
      out += q;
      for (i++; i < s.size() && s[i] != q && s[i] != '\n'; i++)
        if (s[i] == '\\') i++;
      out += q;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The bare status numbers of one source text, as "line: text" entries.
std::vector<std::string> bare_statuses(const std::string &source, const std::set<int> &modules) {
  static const std::regex returned(R"(\breturn\s+(\d{5,6})\s*;)");
  static const std::regex used(R"((?:[!=]=|[(,]|\b[a-z_][a-z0-9_.>-]*\s=)\s*(\d{5,6})\b(?!\.))"
                               R"(|\b(\d{5,6})\s*[!=]=)");
  std::vector<std::string> found;
  std::istringstream lines(without_comments_and_strings(source));
  std::string line;
  for (int n = 1; std::getline(lines, line); n++) {
    bool bare = std::regex_search(line, returned);
    for (std::sregex_iterator it(line.begin(), line.end(), used), end; it != end && !bare; ++it) {
      const int code = std::stoi((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
      // A code the registry lists, or a low detail of a listed module: plain
      // numbers such as the 16-bit limit 65535 lie in module 65's range too.
      bare = gen__status_text(code) != nullptr || (code % 1000 != 0 && code % 1000 < 100 && modules.count(code / 1000));
    }
    if (bare) found.push_back(std::to_string(n) + ": " + line);
  }
  return found;
}
} // namespace

TEST(StatusRegistry, NoBareStatusNumberInTheSources) {
  int n = 0;
  const gen_status_module_struc *m = gen__status_modules(&n);
  std::set<int> modules;
  for (int i = 0; i < n; i++) modules.insert(m[i].number);
  // The rule itself, on lines it must refuse and lines it must let be.
  const struct {
    const char *line;
    bool bare;
  } rule[] = {
      {"    return 64011;", true},
      {"  if (status == 264002) web = true;", true},
      {"  if (status != 0 && 656509 != status) return status;", true},
      {"  GEN_TRY(parse(w[1].c_str(), &context, \"context\", 64007));", true},
      {"  st.code = 930003;", true},
      {"  return 123456;", true},   // a module the registry lacks: still a status
      {"  INP_ERR_RULES_ATTR = 64011,   // layer rules: empty attribute name", false},
      {"constexpr int NETLIST_ERR_STOP = 655503;", false},
      {"#define I2581W_DIR_LEN 511", false},
      {"  if (tav_axy_db_per_unit(1) == 400000) return 0;", false},   // units, no module
      {"  x = 64000;", false},                                         // detail 0
      {"  return INP_ERR_RULES_ARROW;   // was 64013", false},
      {"  log(\"status 64013\");", false},
      {"  double d = 64011.5;", false},
      {"  std::vector<unsigned short> prefix(65536);", false},        // a 16-bit limit, no HP-GL status
  };
  for (const auto &r : rule)
    EXPECT_EQ(bare_statuses(r.line, modules).empty(), !r.bare) << r.line;

  const fs::path root = TAV_SOURCE_DIR;
  ASSERT_TRUE(fs::is_directory(root / "tools")) << root;
  int files = 0;
  for (const char *folder : {"host", "records", "tav", "tools"}) {
    if (!fs::is_directory(root / folder)) continue;
    for (const auto &entry : fs::recursive_directory_iterator(root / folder)) {
      const std::string ext = entry.path().extension().string();
      if ((ext != ".h" && ext != ".cpp") || entry.path().filename() == "gen_status.cpp") continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      files++;
      for (const std::string &hit : bare_statuses(text.str(), modules))
        ADD_FAILURE() << fs::relative(entry.path(), root).string() << ":" << hit
                      << "\n  a bare status number: use (or add) its named constant";
    }
  }
  EXPECT_GT(files, 100);
}

// One status says "not available in this build", on every road.
TEST(StatusRegistry, OneCodeForNotAvailableInThisBuild) {
  int n = 0;
  const gen_status_module_struc *m = gen__status_modules(&n);
  std::vector<int> codes;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < m[i].num_texts; j++)
      if (std::strstr(m[i].texts[j].text, "not available") || std::strstr(m[i].texts[j].text, "Not available") ||
          std::strstr(m[i].texts[j].text, "not translated"))
        codes.push_back(m[i].texts[j].code);
  EXPECT_EQ(codes, std::vector<int>{INP_ERR_NOT_AVAILABLE});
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
  const std::vector<int> pending = {};   // every row has its reader now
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
