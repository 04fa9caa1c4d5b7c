// Base services: catalogue keys, logging switches and message contexts,
// errors and their catalogue, memory growth.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "gen/gen.h"

namespace {
// Captures what the log writes, through a log file.
struct log_capture {
  std::string path;
  // Quiet mode keeps the lines off the terminal while the log file still gets them. The checks are
  // EXPECT because the ASSERT macros return from the function, which a constructor does not allow.
  log_capture() {
    char name[GEN_PATH_MAX];
    EXPECT_EQ(gen__fs_tempname(nullptr, "logcap", name), 0);
    path = name;
    gen__log_set_quiet(1);
    EXPECT_EQ(gen__log_set_file(path.c_str()), 0);
  }
  // Reads the file while the log still writes to it, so a test can call this at any point and sees
  // only lines that have already reached the file.
  std::string text() {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The log lets go of the file before it is removed. Quiet mode is set to 0, not to its earlier
  // value, so a test that wants quiet afterwards must set it again.
  ~log_capture() {
    gen__log_set_file(nullptr);
    gen__log_set_quiet(0);
    std::remove(path.c_str());
  }
};
} // namespace

TEST(GenNls, StripsCatalogueKey) {
  // A key counts only at the very start of the text and with all four markers; otherwise the text
  // comes back unchanged. A key with nothing after it gives an empty string, not null.
  struct { const char *in, *out; } cases[] = {
      {"@$@#tav_iquib@$@#GENERAL@$@#128@$@#Illegal file type - %s", "Illegal file type - %s"},
      {"@$@#tav_inp@$@#GENERAL@$@#3355@$@#", ""},
      {"plain text", "plain text"},
      {"@$@#broken", "@$@#broken"},
      {"@$@#m@$@#GENERAL@$@#1", "@$@#m@$@#GENERAL@$@#1"},   // key without its last marker
      {"text @$@#m@$@#GENERAL@$@#1@$@#x", "text @$@#m@$@#GENERAL@$@#1@$@#x"},  // key not in front
  };
  for (auto &c : cases) EXPECT_STREQ(gen__nls_nlst(c.in), c.out) << c.in;
  EXPECT_EQ(gen__nls_nlst(nullptr), nullptr);
}

TEST(GenLog, SeveritiesKeysAndInternalCheck) {
  log_capture cap;
  gen__log_write_severity("ERROR", "@$@#tav_inp@$@#GENERAL@$@#359@$@#directory/file was not found - %s", "/x");
  gen__log_write_severity(2, "@$@#tav_inp@$@#GENERAL@$@#1531@$@#Translating - %s ...\n", "a.gbr");
  gen__log_write_severity(4, "careful");
  // The count runs on across the process, so the test compares it with its value just before the
  // call.
  int bells = gen__err_sound_count();
  // The internal check logs the failed condition and hands its last argument back, so a caller can
  // return it directly. The status check likewise returns its status, but writes a line only when
  // it is not zero.
  EXPECT_EQ(gen__log_internal("s == 0", "f.cpp", 12, 64001), 64001);
  EXPECT_EQ(gen__err_sound_count(), bells + 1);
  EXPECT_EQ(gen__log_status_check(0, "f.cpp", 1), 0);
  EXPECT_EQ(gen__log_status_check(319002, "f.cpp", 2), 319002);
  std::string t = cap.text();
  EXPECT_NE(t.find("ERROR: directory/file was not found - /x\n"), std::string::npos) << t;
  EXPECT_NE(t.find("\nTranslating - a.gbr ...\n"), std::string::npos) << t;
  EXPECT_NE(t.find("WARNING: careful\n"), std::string::npos) << t;
  EXPECT_NE(t.find("INTERNAL: (s == 0) at f.cpp 12\n"), std::string::npos) << t;
  EXPECT_NE(t.find("status 319002 at f.cpp 2\n"), std::string::npos) << t;
  EXPECT_EQ(t.find("status 0 at"), std::string::npos);
  EXPECT_EQ(t.find("@$@#"), std::string::npos);
}

TEST(GenLog, DebugSwitchPerModule) {
  EXPECT_EQ(gen__log_print_debug("tav_ism"), 0);
  gen__log_set_debug("tav_ism", 1);
  EXPECT_EQ(gen__log_print_debug("tav_ism"), 1);
  EXPECT_EQ(gen__log_print_debug("tav_inp"), 0);
  // The switch outlives the test, so it is turned off again for whatever runs next.
  gen__log_set_debug("tav_ism", 0);
  EXPECT_EQ(gen__log_print_debug("tav_ism"), 0);
}

TEST(GenLog, MessageContextLimitsRepeats) {
  log_capture cap;
  gen_tree_struc *tree = nullptr;
  ASSERT_EQ(gen__sort_tcreate(&tree, "messages", 10, 1), 0);
  gen_log_ctx_struc ctx{1, 2, tree, 0};
  // Repeats are counted by the format string, not by the finished text: the five lines differ in
  // their number, yet only #0 and #1 come through. The tree in the context keeps the counts
  // between calls, and a different format starts its own.
  for (int i = 0; i < 5; i++) gen__log_write_c(&ctx, "Non-drilled via at net %s, subnet #%d\n", "gnd", i);
  gen__log_write_c(&ctx, "other %d\n", 1);
  gen__sort_tdestroy2(tree);
  std::string t = cap.text();
  EXPECT_NE(t.find("subnet #0"), std::string::npos);
  EXPECT_NE(t.find("subnet #1"), std::string::npos);
  EXPECT_EQ(t.find("subnet #2"), std::string::npos);
  EXPECT_NE(t.find("other 1"), std::string::npos);
}

TEST(GenLog, PrintsCanBeSwitchedOffAroundACall) {
  // Disabling nests; the log file still receives the lines.
  log_capture cap;
  gen__log_disable_prints();
  gen__log_disable_prints();
  // Two disables and one enable leave one disable in force for the write below; the enable after
  // it restores the balance, so later tests print normally.
  gen__log_enable_prints();
  gen__log_write_severity("NONE", "inside\n");
  gen__log_enable_prints();
  EXPECT_NE(cap.text().find("inside"), std::string::npos);
}

// Catalogue texts without a line end ("Produced %7d %12s records") still end
// their line, on stderr and in the log file; texts with one get no second.
TEST(GenLog, EveryLineEnds) {
  char err_name[GEN_PATH_MAX];
  ASSERT_EQ(gen__fs_tempname(nullptr, "stderr", err_name), 0);
  std::string log_text, err_text;
  {
    log_capture cap;
    // Undoes the quiet mode set by the capture, since this test needs the lines on stderr as well.
    gen__log_set_quiet(0);
    std::fflush(stderr);
    // Keeps a duplicate of the real stderr so that it can be put back after descriptor 2 has been
    // pointed at the file.
    int saved = dup(2);
    FILE *err = std::fopen(err_name, "w");
    ASSERT_NE(err, nullptr);
    dup2(fileno(err), 2);
    gen__log_write_severity("NONE", GEN_MSG("tav_gencad", 5609, "Produced %7d %12s records"), 3, "COMPONENT");
    gen__log_write_severity("NONE", GEN_MSG("tav_gencad", 5609, "Produced %7d %12s records"), 4, "DEVICE");
    gen__log_write_severity(4, "careful");
    gen__log_write_severity("NONE", "ends\n");
    gen__log_write_buffer("raw");
    // Flushed before descriptor 2 is restored; text still buffered would otherwise go to the real
    // stderr and be missing from the file.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(err);
    log_text = cap.text();
  }
  std::ifstream in(err_name);
  std::stringstream ss;
  ss << in.rdbuf();
  err_text = ss.str();
  std::remove(err_name);
  // The number is padded to 7 and the word to 12 characters, so COMPONENT, with 9 letters, gets 3
  // blanks of padding besides the one in the format. Only "ends\n" brought its own line end.
  const std::string want = "Produced       3    COMPONENT records\n"
                           "Produced       4       DEVICE records\n"
                           "WARNING: careful\nends\nraw\n";
  EXPECT_EQ(log_text, want);
  EXPECT_EQ(err_text, want);
}

TEST(GenErr, LastErrorKeepsCodeAndText) {
  gen__log_set_quiet(1);
  // Stored errors are shared by the whole process, so the test clears them before it starts and
  // again at the end.
  gen__err_ext_clear();
  EXPECT_STREQ(gen__err_ext_get(0), "");
  gen__err_ext(319002, "@$@#tav_iquib@$@#GENERAL@$@#1@$@#Illegal file type - %s", "x.q");
  gen__err_ext(64005, "@$@#tav_inp@$@#GENERAL@$@#5567@$@#File : %s", "/r.txt");
  EXPECT_EQ(gen__err_ext_last_code(), 64005);
  // An earlier error stays readable by its code after a later one is stored, while code 0 asks for
  // the latest. A code that was not stored gives an empty string.
  EXPECT_STREQ(gen__err_ext_get(319002), "Illegal file type - x.q");
  EXPECT_STREQ(gen__err_ext_get(0), "File : /r.txt");
  EXPECT_STREQ(gen__err_ext_get(307003), "");
  gen__err_ext_clear();
  EXPECT_EQ(gen__err_ext_last_code(), 0);
  gen__log_set_quiet(0);
}

TEST(GenErr, MessageCatalogue) {
  // A code without a text falls back to "Error" and its number, until a text is added for it.
  EXPECT_STREQ(gen__err_mess(64123), "Error 64123");
  gen__err_mess_add(64123, "Illegal input structure");
  EXPECT_STREQ(gen__err_mess(64123), "Illegal input structure");
  gen__err_mess_add(64123, nullptr);
  EXPECT_STREQ(gen__err_mess(GEN_ERR_NOMEM), "Out of memory");
}

TEST(GenMem, GrowthRule) {
  // Twice the capacity, at least the minimum, at most the maximum step.
  int *a = nullptr;
  int cap = 0;
  // From an empty array twice the capacity is 0, so the minimum of 10 applies. At 10 the step is
  // 20, giving 30; a maximum of 0 sets no limit. At 30 the step would be 60 but is held to 25,
  // giving 55.
  ASSERT_EQ(gen__mem_grow(reinterpret_cast<void **>(&a), &cap, sizeof(int), 1, 10, 0), 0);
  EXPECT_EQ(cap, 10);
  for (int i = 0; i < 10; i++) a[i] = i;
  ASSERT_EQ(gen__mem_grow(reinterpret_cast<void **>(&a), &cap, sizeof(int), 11, 10, 0), 0);
  EXPECT_EQ(cap, 30);
  EXPECT_EQ(a[9], 9);
  EXPECT_EQ(a[29], 0);  // new room zeroed
  ASSERT_EQ(gen__mem_grow(reinterpret_cast<void **>(&a), &cap, sizeof(int), 31, 10, 25), 0);
  EXPECT_EQ(cap, 55);
  // A negative count is refused with an error code, and the array is still the caller's to free.
  EXPECT_EQ(gen__mem_grow(reinterpret_cast<void **>(&a), &cap, sizeof(int), -1, 10, 0), GEN_ERR_INTERNAL);
  GEN_FREE(a);
}
