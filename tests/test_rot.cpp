// Rotation tables: design-centre names that are refused, the table file
// (other centre, offsets in mils, double entries, a missing file), rename
// and delete with the table lock, and "tav rot" end to end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "builder.h"
#include "files.h"
#include "gen/gen.h"
#include "info/tav_rot.h"
#include "tool.h"

namespace fs = std::filesystem;

namespace {

// Runs the rotation-table functions on a scratch database and compares what they return with the
// files on disk. A design centre is a folder under root() holding a file of the same name, so
// tests can plant or inspect table files directly. Reading and writing need the handle that
// dml__rot_lock_rn_table gives, and the handle must be unlocked before a rename or delete can take
// the table. The read() helper goes through that whole cycle, while centres() asks for the list of
// names. Some tests also send the log to a file to see why a table was refused.
class RotTables : public ::testing::Test {
 protected:
  tavtest::scratch_db db;
  std::string root() const { return db.path() + "/" DML_LIB_JOB_NAME "/user/rntables"; }
  // The strings are copied before the list is freed. The checks are EXPECT and not ASSERT because
  // ASSERT can only be used in a function returning void.
  std::vector<std::string> centres() const {
    char **list = nullptr;
    int count = 0;
    EXPECT_EQ(tav__rot_get_design_centers(&list, &count), 0);
    std::vector<std::string> out(list, list + count);
    gen__str_list_text_free(list, count);
    return out;
  }
  // Locks, reads and unlocks the table of dc; the entries' names and offsets.
  int read(const std::string &dc, std::vector<std::string> *names = nullptr, std::vector<int> *dx = nullptr) {
    int t = 0;
    EXPECT_EQ(dml__rot_lock_rn_table(dc.c_str(), &t), 0);
    // The status is kept and returned instead of checked here, so a test can expect a refused read
    // and the table is still unlocked.
    int s = tav__rot_read_rn_table(t);
    // Starting at -1 means that an info call which sets nothing gives no loop passes.
    int num = -1;
    EXPECT_EQ(dml__rot_get_rn_table_info(t, nullptr, nullptr, nullptr, &num, nullptr, nullptr), 0);
    for (int i = 0; i < num; i++) {
      const char *name = nullptr;
      int x = 0;
      dml__rot_get_rn_entry(t, i, &name, nullptr, &x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
      if (names) names->push_back(name);
      if (dx) dx->push_back(x);
    }
    EXPECT_EQ(dml__rot_unlock_rn_table(t), 0);
    return s;
  }
};

TEST_F(RotTables, RefusedNamesMakeNoPath) {
  // An existing centre serves as the source of the renames below, so only the bad target name can
  // be the reason for refusal.
  ASSERT_EQ(tav__rot_add_dc("keep", DML_ROT_TYPE_CAD, DML_ROT_PN_IPN), 0);
  const std::string long_name(65, 'n');
  for (const char *bad : {"", ".", "..", "a/b", "/abs", "../up", long_name.c_str()}) {
    SCOPED_TRACE(std::string("name \"") + bad + "\"");
    // The odd start value shows that the call writes 0 even when it refuses the name.
    unsigned char exists = 9;
    EXPECT_EQ(tav__rot_add_dc(bad, 0, 0), ROT_ERR_INTERNAL);
    EXPECT_EQ(tav__rot_dc_exists(bad, &exists), ROT_ERR_INTERNAL);
    EXPECT_EQ(exists, 0);
    EXPECT_EQ(tav__rot_rename_dc("keep", bad), ROT_ERR_INTERNAL);
    EXPECT_EQ(tav__rot_rename_dc(bad, "other"), ROT_ERR_INTERNAL);
    EXPECT_EQ(tav__rot_delete_dc(bad), ROT_ERR_INTERNAL);
    if (*bad) {
      int t = 0;
      // The lock accepts such a name; it is the read and the write, which need a path, that refuse
      // it.
      ASSERT_EQ(dml__rot_lock_rn_table(bad, &t), 0);
      EXPECT_EQ(tav__rot_read_rn_table(t), ROT_ERR_INTERNAL);
      EXPECT_EQ(tav__rot_write_rn_table(t), ROT_ERR_INTERNAL);
      EXPECT_EQ(dml__rot_delete_table(t), 0);
      EXPECT_EQ(dml__rot_unlock_rn_table(t), 0);
    }
  }
  EXPECT_EQ(centres(), std::vector<std::string>{"keep"});
  // Nothing was made beside the rotation-table folder or under the library job.
  EXPECT_EQ(std::distance(fs::directory_iterator(root() + "/.."), fs::directory_iterator{}), 1);
  EXPECT_TRUE(fs::exists(root() + "/keep/keep"));
}

TEST_F(RotTables, FileOfAnotherCentreLeavesTheTableCleared) {
  ASSERT_EQ(tav__rot_add_dc("acme", DML_ROT_TYPE_CAD, DML_ROT_PN_IPN), 0);
  const std::string file = root() + "/acme/acme";
  // The centre name in the header is compared without regard to case, so both spellings load. DX=2
  // is 2 mils of 10160 units each, which gives 20320.
  for (const char *source : {"ACME", "acme"}) {
    tavtest::write_file(file, std::string("HEADER {\nSOURCE=") + source + "\n}\nPKG_ROT {\nNAME=SO8\nDX=2\n}\n");
    std::vector<int> dx;
    EXPECT_EQ(read("acme", nullptr, &dx), 0) << source;
    EXPECT_EQ(dx, std::vector<int>{20320});
  }
  int t = 0;
  ASSERT_EQ(dml__rot_lock_rn_table("acme", &t), 0);
  // This entry is there to be lost: the refused read below must leave the count at 0, not keep the
  // old content.
  ASSERT_EQ(dml__rot_add_rn_entry(t, "OLD", 0, 0, 0, 0, "", "", "", "", "", nullptr), 0);
  tavtest::temp_dir logs("rot_log");
  const std::string log = logs.str() + "/log";
  ASSERT_EQ(gen__log_set_file(log.c_str()), 0);
  tavtest::write_file(file, "HEADER {\nSOURCE=other\n}\nPKG_ROT {\nNAME=SO8\n}\n");
  EXPECT_EQ(tav__rot_read_rn_table(t), ROT_ERR_INTERNAL);
  int num = -1;
  EXPECT_EQ(dml__rot_get_rn_table_info(t, nullptr, nullptr, nullptr, &num, nullptr, nullptr), 0);
  EXPECT_EQ(num, 0);
  // Two headers are refused the same way.
  tavtest::write_file(file, "HEADER {\nSOURCE=acme\n}\nHEADER {\nSOURCE=acme\n}\n");
  EXPECT_EQ(tav__rot_read_rn_table(t), ROT_ERR_INTERNAL);
  gen__log_set_file(nullptr);
  // These strings are the text of the failed conditions as logged, so rewording those conditions
  // or renaming their variables makes this test fail.
  for (const char *check : {"(gen__str_cmp_nc(rn_file.header[0].dc_name,dc_name) == 0) at ",
                            "(rn_file.num_header == 1) at "})
    EXPECT_NE(tavtest::read_file(log).find(check), std::string::npos) << check << "\n" << tavtest::read_file(log);
  EXPECT_EQ(dml__rot_unlock_rn_table(t), 0);
  // A missing file is an empty table; no folder is made in its place.
  fs::remove(file);
  // With the folder present, a missing file reads as success with no entries; without the folder,
  // as for "absent" below, the read is an error.
  EXPECT_EQ(read("acme"), 0);
  EXPECT_FALSE(fs::exists(file));
  // A design centre without its folder.
  EXPECT_EQ(read("absent"), ROT_ERR_INTERNAL);
  EXPECT_FALSE(fs::exists(root() + "/absent"));
}

TEST_F(RotTables, OffsetsInMilsAndDoubleEntries) {
  ASSERT_EQ(tav__rot_add_dc("dc1", DML_ROT_TYPE_CPL, DML_ROT_PN_PART), 0);
  int t = 0;
  ASSERT_EQ(dml__rot_lock_rn_table("dc1", &t), 0);
  ASSERT_EQ(tav__rot_read_rn_table(t), 0);
  ASSERT_EQ(dml__rot_set_safe_cats(t, "a;b", "cat_attr"), 0);
  // Offsets are written with three decimals, so small ones are lost: 5 units are 0.00049 mil and
  // become 0.000. 10150 units are 0.99902 mil, written as 0.999; that reads back as 10149.84
  // units, which must be rounded, not cut, to give 10150.
  const struct {
    const char *name;
    int units;
    double mils;   // as written
    int back;      // read back
  } cases[] = {{"ONE", 1, 0.0, 0}, {"MIL", 10160, 1.0, 10160}, {"NEG", -15240, -1.5, -15240}, {"HALF", 5, 0.0, 0},
               {"ROUND", 10150, 0.999, 10150}};
  for (const auto &c : cases)
    ASSERT_EQ(dml__rot_add_rn_entry(t, c.name, 90, c.units, 0, 1, "j", "s", "p", "c", "i", nullptr), 0);
  ASSERT_EQ(tav__rot_write_rn_table(t), 0);
  ASSERT_EQ(dml__rot_unlock_rn_table(t), 0);
  std::string text = tavtest::read_file(root() + "/dc1/dc1");
  EXPECT_NE(text.find("SOURCE=dc1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("UNITS=MIL\n"), std::string::npos);
  EXPECT_NE(text.find("TYPE=CPL\n"), std::string::npos);
  EXPECT_NE(text.find("PN_BY=Part\n"), std::string::npos);
  EXPECT_NE(text.find("SAFE_CATS=a;b\n"), std::string::npos);
  // The written values, record by record.
  std::vector<double> written;
  for (size_t at = text.find("DX="); at != std::string::npos; at = text.find("DX=", at + 1))
    written.push_back(std::stod(text.substr(at + 3)));
  // The count must match before the loop below, which uses the same index for both lists.
  ASSERT_EQ(written.size(), std::size(cases));
  for (size_t i = 0; i < written.size(); i++) EXPECT_DOUBLE_EQ(written[i], cases[i].mils) << cases[i].name;
  std::vector<int> back;
  ASSERT_EQ(read("dc1", nullptr, &back), 0);
  for (size_t i = 0; i < back.size(); i++) EXPECT_EQ(back[i], cases[i].back) << cases[i].name;
  // The settings come back too.
  ASSERT_EQ(dml__rot_lock_rn_table("dc1", &t), 0);
  ASSERT_EQ(tav__rot_read_rn_table(t), 0);
  // The start values differ from the expected ones, so a setting that is not returned fails the
  // test.
  int type = -1, pn = -1;
  const char *cats = nullptr, *attr = nullptr;
  ASSERT_EQ(dml__rot_get_rn_table_info(t, nullptr, &type, &pn, nullptr, &cats, &attr), 0);
  EXPECT_EQ(type, DML_ROT_TYPE_CPL);
  EXPECT_EQ(pn, DML_ROT_PN_PART);
  EXPECT_STREQ(cats, "a;b");
  EXPECT_STREQ(attr, "cat_attr");
  ASSERT_EQ(dml__rot_unlock_rn_table(t), 0);

  // Two records of one package: both are offered, the warning names it.
  tavtest::write_file(root() + "/dc1/dc1", "HEADER {\nSOURCE=dc1\n}\nPKG_ROT {\nNAME=SO8\nDX=1\n}\n"
                                           "PKG_ROT {\nNAME=R1\n}\nPKG_ROT {\nNAME=SO8\nDX=2\n}\n");
  tavtest::temp_dir logs("rot_log");
  std::string log = logs.str() + "/log";
  ASSERT_EQ(gen__log_set_file(log.c_str()), 0);
  std::vector<std::string> names;
  std::vector<int> dx;
  // A double entry is only a warning, so the read still succeeds.
  EXPECT_EQ(read("dc1", &names, &dx), 0);
  gen__log_set_file(nullptr);
  EXPECT_EQ(names, (std::vector<std::string>{"SO8", "R1"}));
  // SO8 keeps its first place but takes DX=2 from its second record, hence 20320 and not 10160. R1
  // has no DX and gets 0.
  EXPECT_EQ(dx, (std::vector<int>{20320, 0}));   // the later record holds
  EXPECT_NE(tavtest::read_file(log).find("WARNING: Double entry for package: SO8"), std::string::npos)
      << tavtest::read_file(log);
}

TEST_F(RotTables, OffsetsBeyondTheUnitsAreRefused) {
  ASSERT_EQ(tav__rot_add_dc("big", DML_ROT_TYPE_CAD, DML_ROT_PN_IPN), 0);
  tavtest::temp_dir logs("rot_log");
  const std::string log = logs.str() + "/log";
  // 211,366 mils is the largest offset the 32-bit units hold.
  const struct {
    const char *field;
    int status;
  } cases[] = {{"DX=211366", 0}, {"DY=-211366", 0}, {"DX=211367", ROT_ERR_INTERNAL}, {"DY=-1e12", ROT_ERR_INTERNAL},
               {"DX=1e300", ROT_ERR_INTERNAL}, {"DY=-211367", ROT_ERR_INTERNAL}};
  // The limit follows from 10160 units per mil: 211366 mils are 2147478560 units, just under the
  // 32-bit maximum of 2147483647, while 211367 mils are 2147488720. The huge values would not fit
  // an integer at all, so the range has to be checked before the conversion.
  for (const auto &c : cases) {
    tavtest::write_file(root() + "/big/big",
                        std::string("HEADER {\nSOURCE=big\n}\nPKG_ROT {\nNAME=SO8\n") + c.field + "\n}\n");
    ASSERT_EQ(gen__log_set_file(log.c_str()), 0);
    std::vector<int> dx;
    EXPECT_EQ(read("big", nullptr, &dx), c.status) << c.field;
    gen__log_set_file(nullptr);
    if (c.status) {
      // A refused offset discards the whole table, including the package name read before it.
      EXPECT_TRUE(dx.empty()) << c.field;
      EXPECT_NE(tavtest::read_file(log).find("INTERNAL"), std::string::npos) << c.field;
    } else {
      EXPECT_EQ(dx.size(), 1u) << c.field;
    }
  }
  // The file of the last refused case is still in place, so the command must fail without printing
  // part of a table.
  tavtest::tool_result r = tavtest::run_tav("--db " + tavtest::shell_quote(db.path()) + " rot show big");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
}

TEST_F(RotTables, RenameAndDelete) {
  ASSERT_EQ(tav__rot_add_dc("one", 0, 0), 0);
  ASSERT_EQ(tav__rot_add_dc("two", 0, 0), 0);
  tavtest::write_file(root() + "/one/one", "HEADER {\nSOURCE=one\n}\nPKG_ROT {\nNAME=SO8\nDX=3\n}\n");
  // The contents are kept to show that the refused calls below leave both files unchanged.
  const std::string one = tavtest::read_file(root() + "/one/one"), two = tavtest::read_file(root() + "/two/two");
  // Refused: same name, onto an existing centre, a missing centre. Nothing changes.
  EXPECT_EQ(tav__rot_rename_dc("one", "one"), ROT_ERR_INTERNAL);
  EXPECT_EQ(tav__rot_rename_dc("one", "two"), ROT_ERR_INTERNAL);
  EXPECT_EQ(tav__rot_rename_dc("none", "three"), ROT_ERR_INTERNAL);
  EXPECT_EQ(tav__rot_delete_dc("none"), ROT_ERR_INTERNAL);
  EXPECT_EQ(tavtest::read_file(root() + "/one/one"), one);
  EXPECT_EQ(tavtest::read_file(root() + "/two/two"), two);
  EXPECT_EQ(centres(), (std::vector<std::string>{"one", "two"}));
  // A rename that fails after the lock (the old file names another centre)
  // releases the lock and leaves no new centre.
  tavtest::write_file(root() + "/two/two", "HEADER {\nSOURCE=elsewhere\n}\n");
  EXPECT_EQ(tav__rot_rename_dc("two", "three"), ROT_ERR_INTERNAL);
  int t = 0;
  // Taking the lock again proves that the failed rename gave it back.
  EXPECT_EQ(dml__rot_lock_rn_table("two", &t), 0);
  EXPECT_EQ(dml__rot_unlock_rn_table(t), 0);
  EXPECT_EQ(centres(), (std::vector<std::string>{"one", "two"}));
  // A locked table is not renamed or deleted.
  ASSERT_EQ(dml__rot_lock_rn_table("one", &t), 0);
  // The lock also holds against calls from the same program that took it, so a caller must unlock
  // its table before renaming or deleting it.
  EXPECT_EQ(tav__rot_rename_dc("one", "uno"), DML_ERR_LOCKED);
  EXPECT_EQ(tav__rot_delete_dc("one"), DML_ERR_LOCKED);
  EXPECT_EQ(dml__rot_unlock_rn_table(t), 0);
  EXPECT_EQ(centres(), (std::vector<std::string>{"one", "two"}));
  // The rename moves the table under its new name.
  ASSERT_EQ(tav__rot_rename_dc("one", "uno"), 0);
  EXPECT_EQ(centres(), (std::vector<std::string>{"two", "uno"}));
  std::vector<std::string> names;
  std::vector<int> dx;
  ASSERT_EQ(read("uno", &names, &dx), 0);
  EXPECT_EQ(names, std::vector<std::string>{"SO8"});
  EXPECT_EQ(dx, std::vector<int>{30480});
  // The header has to change with the folder, since a file whose SOURCE names another centre is
  // refused on reading.
  EXPECT_NE(tavtest::read_file(root() + "/uno/uno").find("SOURCE=uno\n"), std::string::npos);
  ASSERT_EQ(tav__rot_delete_dc("uno"), 0);
  ASSERT_EQ(tav__rot_delete_dc("two"), 0);
  EXPECT_TRUE(centres().empty());
  unsigned char exists = 1;
  // A legal name without a centre is a success with the answer 0, unlike an illegal name, which is
  // an error.
  EXPECT_EQ(tav__rot_dc_exists("uno", &exists), 0);
  EXPECT_EQ(exists, 0);
}

TEST_F(RotTables, Command) {
  std::string t = "--db " + tavtest::shell_quote(db.path()) + " rot ";
  // Runs one rot command that must succeed and returns its output. The arguments of each failing
  // command go into the message, as many calls share this check.
  auto ok = [&](const std::string &args) {
    tavtest::tool_result r = tavtest::run_tav(t + args);
    EXPECT_EQ(r.code, 0) << args << ": " << r.err;
    return r.out;
  };
  EXPECT_EQ(ok("list"), "");
  ok("add acme --type CPL --pn-by Part");
  EXPECT_EQ(ok("exists acme"), "yes\n");
  EXPECT_EQ(ok("exists other"), "no\n");
  ok("set acme SO8 90 1 -2.5");
  // 0.0001 mil is about one unit, too small for the three decimals shown, so it appears as 0.000.
  ok("set acme R0805 180 0.0001 0");
  ok("set acme SO8 270 1 1");   // replaces the entry in its place
  // The second set of SO8 replaces rotation and both offsets but not the position, so SO8 is still
  // listed first.
  EXPECT_EQ(ok("show acme"), "SO8 270 1.000 1.000 0\nR0805 180 0.000 0.000 0\n");
  ok("rename acme best");
  EXPECT_EQ(ok("list"), "best\n");
  EXPECT_EQ(ok("show best"), "SO8 270 1.000 1.000 0\nR0805 180 0.000 0.000 0\n");
  // These cover taken, illegal and missing names, a rotation that is no number, an offset out of
  // range and an unknown type. They bypass ok() because exit code 1 is expected.
  for (const char *bad : {"add best", "add ..", "rename best best", "show none", "set none P 0 0 0", "set best P x 0 0",
                          "set best P 0 1e300 0", "delete none", "add x --type BAD"}) {
    tavtest::tool_result r = tavtest::run_tav(t + bad);
    EXPECT_EQ(r.code, 1) << bad << ": " << r.out << r.err;
  }
  tavtest::tool_result r = tavtest::run_tav(t + "exists a/b");
  // An illegal name gives an error here, where a legal unknown one is answered with "no".
  EXPECT_EQ(r.err, "tav: illegal design centre name - a/b\n");
  ok("delete best");
  EXPECT_EQ(ok("list"), "");
}

} // namespace
