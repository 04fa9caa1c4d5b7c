// Base services: message keys, errors, configuration.
#include <gtest/gtest.h>

#include "gen/gen.h"

TEST(GenNls, StripsCatalogueKey) {
  struct { const char *in, *out; } cases[] = {
      {"@$@#tav_iquib@$@#GENERAL@$@#128@$@#Illegal file type - %s", "Illegal file type - %s"},
      {"plain text", "plain text"},
      {"@$@#broken", "@$@#broken"},
  };
  for (auto &c : cases) EXPECT_STREQ(gen__nls_nlst(c.in), c.out) << c.in;
}

TEST(GenErr, LastErrorKeepsCodeAndText) {
  gen__log_set_quiet(1);
  gen__err_ext(319002, "@$@#tav_iquib@$@#GENERAL@$@#1@$@#Illegal file type - %s", "x.q");
  EXPECT_EQ(gen__err_ext_last_code(), 319002);
  EXPECT_STREQ(gen__err_ext_get(319002), "Illegal file type - x.q");
  EXPECT_STREQ(gen__err_ext_get(0), "Illegal file type - x.q");
  EXPECT_STREQ(gen__err_ext_get(64005), "");
  gen__log_set_quiet(0);
}

TEST(GenCfg, FoundAndNotFound) {
  char v[32];
  int found = 1;
  gen__cfg_get("no_such_key_here", v, sizeof v, &found);
  EXPECT_EQ(found, 0);
  gen__cfg_set("get_def_units", "mm");
  gen__cfg_get("get_def_units", v, sizeof v, &found);
  EXPECT_EQ(found, 1);
  EXPECT_STREQ(v, "mm");
  gen__cfg_set("get_def_units", nullptr);
}
