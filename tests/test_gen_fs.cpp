// Files and folders: sorted listings, input-item listings, exclusive
// temporary names, directory creation, recursive delete that leaves linked
// folders alone, line reading and ".Z" decompression.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "data.h"
#include "files.h"
#include "gen/gen.h"

namespace {
// Tests the file services on real files, then the reader and writer that move text records into C
// structs and back. In the file tests touch plants the input in a scratch folder, the call under
// test works on it, and read_file or gen__fs_file_type shows what is left on disk. The record
// tests are driven by template tables that tie field names to struct offsets, and the image at
// index i receives the records of template entry i. Lists, lines and records handed out by the
// library are released here by the caller.
void touch(const std::string &p, const std::string &text = "") { std::ofstream(p) << text; }

// A fresh directory of its own for each test.
struct scratch {
  std::string dir;
  scratch() {
    char name[GEN_PATH_MAX];
    EXPECT_EQ(gen__fs_tempname(nullptr, "fs_test", name), 0);
    dir = name;
    EXPECT_EQ(gen__fs_create_dir(dir.c_str(), 0700, 0, nullptr), 0);
  }
  std::string operator/(const std::string &rel) const { return dir + "/" + rel; }
  ~scratch() { gen__fs_deldir(dir.c_str(), 0); }
};

using tavtest::read_file;
} // namespace

TEST(GenFs, TypesAndSizes) {
  scratch s;
  touch(s / "f", "12345");
  // The type codes are 1 for a file, 2 for a directory and 0 for nothing there. A path that runs
  // through a regular file, such as f/below, also gives 0.
  EXPECT_EQ(gen__fs_file_type((s / "f").c_str()), 1);
  EXPECT_EQ(gen__fs_file_type(s.dir.c_str()), 2);
  EXPECT_EQ(gen__fs_file_type((s / "none").c_str()), 0);
  EXPECT_EQ(gen__fs_file_type((s / "f/below").c_str()), 0);
  EXPECT_EQ(gen__fs_file_size((s / "f").c_str()), 5);
  EXPECT_EQ(gen__fs_file_size((s / "none").c_str()), -1);
  int state = 0;
  // The return value is 0 in all three cases; the answer is in state: 1 for a directory, -2 for
  // something that is no directory, -1 for a missing path.
  EXPECT_EQ(gen__unix_path_is_dir(s.dir.c_str(), &state), 0);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(gen__unix_path_is_dir((s / "f").c_str(), &state), 0);
  EXPECT_EQ(state, -2);
  EXPECT_EQ(gen__unix_path_is_dir((s / "none").c_str(), &state), 0);
  EXPECT_EQ(state, -1);
  EXPECT_EQ(gen__unix_access((s / "f").c_str(), 0), 0);
  EXPECT_NE(gen__unix_access((s / "none").c_str(), 0), 0);
}

TEST(GenFs, DirListingIsSortedAndFiltered) {
  scratch s;
  for (const char *n : {"top.gbr", "Bot.gbr", "drill.drl", "a.gbr"}) touch(s / n);
  ASSERT_EQ(mkdir((s / "sub.gbr").c_str(), 0700), 0);
  char **list = nullptr;
  int count = 0;
  ASSERT_EQ(gen__fs_dir(s.dir.c_str(), "*", &list, &count, 0), 0);
  std::vector<std::string> all(list, list + count);
  gen__str_list_text_free(list, count);
  // The order is by byte value, so the capital in Bot.gbr sorts before a.gbr.
  EXPECT_EQ(all, (std::vector<std::string>{"Bot.gbr", "a.gbr", "drill.drl", "sub.gbr", "top.gbr"}));
  // The last argument selects the kind: 0 takes everything, 1 files only, 2 directories only.
  // sub.gbr matches the pattern but is a directory, so it drops out here.
  ASSERT_EQ(gen__fs_dir(s.dir.c_str(), "*.gbr", &list, &count, 1), 0);
  std::vector<std::string> files(list, list + count);
  gen__str_list_text_free(list, count);
  EXPECT_EQ(files, (std::vector<std::string>{"Bot.gbr", "a.gbr", "top.gbr"}));
  ASSERT_EQ(gen__fs_dir(s.dir.c_str(), "*", &list, &count, 2), 0);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(list[0], "sub.gbr");
  gen__str_list_text_free(list, count);
  EXPECT_EQ(gen__fs_dir((s / "none").c_str(), "*", &list, &count, 0), GEN_ERR_NOT_FOUND);
  // A failed listing also resets count, which still held 1 from the call before.
  EXPECT_EQ(count, 0);
}

TEST(GenFs, InputItemListingHasTheItemFirstAndRelativePaths) {
  scratch s;
  ASSERT_EQ(gen__fs_create_dir((s / "job/inner").c_str(), 0700, 0, nullptr), 0);
  touch(s / "job/z.gbr", "abc");
  touch(s / "job/b.drl", "1");
  touch(s / "job/inner/c.txt", "12");
  gen_dir_rec_struc *recs = nullptr;
  int count = 0;
  ASSERT_EQ(gen__fs_parse_dir_ml((s / "job").c_str(), 0, &recs, &count), 0);
  std::vector<std::string> paths;
  for (int i = 0; i < count; i++) {
    const char *p = nullptr;
    ASSERT_EQ(gen__fs_parse_dir_get_path(recs, count, i, &p), 0);
    paths.push_back(p);
  }
  // Paths begin with the item's own name, not with the scratch folder. A directory comes just
  // before its contents, and these come before its next sibling: job/inner/c.txt stands ahead of
  // job/z.gbr.
  EXPECT_EQ(paths, (std::vector<std::string>{"job", "job/b.drl", "job/inner", "job/inner/c.txt", "job/z.gbr"}));
  EXPECT_EQ(recs[0].is_dir, 1);
  EXPECT_EQ(recs[2].is_dir, 1);
  EXPECT_EQ(recs[4].is_dir, 0);
  EXPECT_EQ(recs[4].size, 3);
  const char *p = nullptr;
  // Valid indexes run from 0 to count - 1, so count itself is refused.
  EXPECT_EQ(gen__fs_parse_dir_get_path(recs, count, count, &p), GEN_ERR_INTERNAL);
  GEN_FREE(recs);
  // Option 1: the directory's own contents only.
  ASSERT_EQ(gen__fs_parse_dir_ml((s / "job").c_str(), 1, &recs, &count), 0);
  // The five entries from above less the item itself.
  EXPECT_EQ(count, 4);
  GEN_FREE(recs);
  // A single file lists itself.
  ASSERT_EQ(gen__fs_parse_dir_ml((s / "job/z.gbr").c_str(), 0, &recs, &count), 0);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(recs[0].path, "z.gbr");
  GEN_FREE(recs);
  EXPECT_EQ(gen__fs_parse_dir_ml((s / "none").c_str(), 0, &recs, &count), GEN_ERR_NOT_FOUND);
}

TEST(GenFs, TempNamesAreExclusiveAndUsable) {
  scratch s;
  std::set<std::string> names;
  for (int i = 0; i < 50; i++) {
    char name[GEN_PATH_MAX];
    ASSERT_EQ(gen__fs_tempname(s.dir.c_str(), "bsl", name), 0);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(std::string(name).rfind(s.dir + "/bsl", 0), 0u) << name;
    EXPECT_EQ(gen__fs_file_type(name), 1);  // reserved on disk
    names.insert(name);
  }
  // The set drops duplicates, so 50 entries mean that no name came twice.
  EXPECT_EQ(names.size(), 50u);
  // A file already at the next name is never reused: plant files with
  // every name this process could make next and ask again.
  char name[GEN_PATH_MAX];
  ASSERT_EQ(gen__fs_tempname(s.dir.c_str(), "img", name), 0);
  std::string base = name;
  // The name ends in an underscore and a number. If it ended in _7, stem would keep everything
  // through the underscore, n would be 7, and the planted files would get the numbers 8 to 12.
  std::string stem = base.substr(0, base.rfind('_') + 1);
  int n = std::stoi(base.substr(base.rfind('_') + 1));
  for (int k = 1; k <= 5; k++) touch(stem + std::to_string(n + k), "keep");
  ASSERT_EQ(gen__fs_tempname(s.dir.c_str(), "img", name), 0);
  // The name handed out is a new empty file, and the five planted ones keep their text.
  EXPECT_EQ(read_file(name), "");
  for (int k = 1; k <= 5; k++) EXPECT_EQ(read_file(stem + std::to_string(n + k)), "keep");
  // The name can become a directory.
  int created = 0;
  // The empty file that reserves the name gives way to a directory, so created is 1 even though
  // the path was taken.
  ASSERT_EQ(gen__fs_create_dir(name, 0700, 0, &created), 0);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(gen__fs_file_type(name), 2);
  ASSERT_EQ(gen__fs_tempname(s.dir.c_str(), "img", name), 0);
  EXPECT_EQ(gen__unix_mkdir(name, 0700), 0);
  EXPECT_EQ(gen__fs_file_type(name), 2);
  // Only a reserved file is replaced; a directory already at the name is an error for this call,
  // while gen__fs_create_dir accepts one.
  EXPECT_EQ(gen__unix_mkdir(name, 0700), GEN_ERR_EXISTS);
  EXPECT_EQ(gen__fs_tempname((s / "missing").c_str(), "x", name), GEN_ERR_SYSTEM);
}

TEST(GenFs, CreateDirWithParentsAndForAFilePath) {
  scratch s;
  int created = 0;
  ASSERT_EQ(gen__fs_create_dir((s / "a/b/c").c_str(), 0775, 0, &created), 0);
  EXPECT_EQ(created, 1);
  // An existing directory is a success; created tells the two cases apart.
  ASSERT_EQ(gen__fs_create_dir((s / "a/b/c").c_str(), 0775, 0, &created), 0);
  EXPECT_EQ(created, 0);
  // With 1 as third argument the path is that of a file still to be written: the parents rn and
  // rn/dc1 are made, the last part is not.
  ASSERT_EQ(gen__fs_create_dir((s / "rn/dc1/dc1").c_str(), 0777, 1, &created), 0);
  EXPECT_EQ(gen__fs_file_type((s / "rn/dc1").c_str()), 2);
  EXPECT_EQ(gen__fs_file_type((s / "rn/dc1/dc1").c_str()), 0);
  touch(s / "file");
  EXPECT_NE(gen__fs_create_dir((s / "file/x").c_str(), 0775, 0, nullptr), 0);
}

TEST(GenFs, DeldirNeverFollowsLinks) {
  scratch s;
  // Outside the tree: a folder and a file that links inside point to.
  ASSERT_EQ(gen__fs_create_dir((s / "keep/deep").c_str(), 0700, 0, nullptr), 0);
  touch(s / "keep/deep/data", "precious");
  touch(s / "keep.txt", "also precious");
  ASSERT_EQ(gen__fs_create_dir((s / "tree/sub/subsub").c_str(), 0700, 0, nullptr), 0);
  touch(s / "tree/a");
  touch(s / "tree/sub/subsub/b");
  ASSERT_EQ(symlink((s / "keep").c_str(), (s / "tree/sub/link").c_str()), 0);
  ASSERT_EQ(symlink((s / "keep.txt").c_str(), (s / "tree/filelink").c_str()), 0);
  ASSERT_EQ(symlink((s / "nowhere").c_str(), (s / "tree/dangling").c_str()), 0);
  // Removing b needs write permission on the folder that holds it. Root is not bound by the mode,
  // hence the two expected results below.
  ASSERT_EQ(chmod((s / "tree/sub/subsub").c_str(), 0500), 0);  // read-only dir inside
  int s1 = gen__fs_deldir((s / "tree").c_str(), 0);
  // The result is not checked because the folder is already gone when root ran the delete.
  // Otherwise the restored mode lets the second delete, and the cleanup in ~scratch, get through.
  chmod((s / "tree/sub/subsub").c_str(), 0700);
  if (geteuid() != 0) {
    // Without root the read-only folder stops the delete of what is in it.
    EXPECT_NE(s1, 0);
    ASSERT_EQ(gen__fs_deldir((s / "tree").c_str(), 0), 0);
  } else {
    EXPECT_EQ(s1, 0);
  }
  EXPECT_EQ(gen__fs_file_type((s / "tree").c_str()), 0);
  EXPECT_EQ(read_file(s / "keep/deep/data"), "precious");
  EXPECT_EQ(read_file(s / "keep.txt"), "also precious");
  // A link given as the path is removed as a link.
  ASSERT_EQ(symlink((s / "keep").c_str(), (s / "toplink").c_str()), 0);
  // Only the link may go; the folder behind it must still hold its data, as the next line checks.
  ASSERT_EQ(gen__fs_deldir((s / "toplink").c_str(), 0), 0);
  EXPECT_EQ(read_file(s / "keep/deep/data"), "precious");
  // flag 1 empties the folder and keeps it.
  ASSERT_EQ(gen__fs_deldir((s / "keep").c_str(), 1), 0);
  EXPECT_EQ(gen__fs_file_type((s / "keep").c_str()), 2);
  EXPECT_EQ(gen__fs_file_type((s / "keep/deep").c_str()), 0);
  EXPECT_EQ(gen__fs_deldir((s / "none").c_str(), 0), GEN_ERR_NOT_FOUND);
}

TEST(GenFs, ReadLineStripsLineEnds) {
  scratch s;
  // Three line forms in one file: ended by CR LF, empty, and cut off by the end of the file.
  touch(s / "map", "file=a.gbr;layer=top\r\n\nlast line without end");
  FILE *fp = gen__fs_fopen((s / "map").c_str(), "r", __FILE__, __LINE__);
  ASSERT_NE(fp, nullptr);
  // The same buffer and capacity go into each call, so the text is copied into lines before the
  // next read, and one free after the loop is enough.
  char *line = nullptr;
  size_t cap = 0;
  int got = 0;
  std::vector<std::string> lines;
  for (;;) {
    ASSERT_EQ(gen__fs_read_line(fp, &line, &cap, &got), 0);
    // got marks the end of the file. An empty text cannot, since an empty line is valid input.
    if (!got) break;
    lines.push_back(line);
  }
  GEN_FREE(line);
  EXPECT_EQ(gen__fs_fclose(fp, __FILE__, __LINE__), 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"file=a.gbr;layer=top", "", "last line without end"}));
  char *buf = nullptr;
  int64_t len = 0;
  ASSERT_EQ(gen__fs_file_read((s / "map").c_str(), &buf, &len), 0);
  // The whole-file read keeps line ends: 20 characters and CR LF, one LF, then 21 characters,
  // which makes 22 + 1 + 21 = 44.
  EXPECT_EQ(len, 44);
  GEN_FREE(buf);
  EXPECT_EQ(gen__fs_file_read((s / "none").c_str(), &buf, &len), GEN_ERR_NOT_FOUND);
}

TEST(GenFs, UncompressesDotZ) {
  // codes.txt.Z: 10-bit compress output whose code table fills up.
  scratch s;
  std::string data = tavtest::fixture("gen/");
  ASSERT_EQ(gen__fs_uncompress_file((data + "codes.txt.Z").c_str(), (s / "out").c_str()), 0);
  EXPECT_EQ(read_file(s / "out"), read_file(data + "codes.txt"));
  // Damaged input is refused, never a crash: truncated, bad magic, garbage.
  std::string z = read_file(data + "codes.txt.Z");
  touch(s / "bad1", z.substr(0, 2));
  touch(s / "bad2", "\x1f\x8b\x08garbage");
  // The first three bytes stay genuine so that the decoder gets past them and into the garbage.
  std::string junk = z.substr(0, 3);
  // Gives the same bytes on each run: 0, 239, 222 and so on. The factor is odd, so all 256 values
  // occur before the sequence repeats.
  for (int i = 0; i < 4000; i++) junk += static_cast<char>((i * 7919) & 0xff);
  touch(s / "bad3", junk);
  for (const char *b : {"bad1", "bad2"})
    EXPECT_EQ(gen__fs_uncompress_file((s / b).c_str(), (s / "o").c_str()), GEN_ERR_SYNTAX) << b;
  int r = gen__fs_uncompress_file((s / "bad3").c_str(), (s / "o").c_str());
  // Garbage may happen to decode, so either result is accepted, but no other error.
  EXPECT_TRUE(r == 0 || r == GEN_ERR_SYNTAX);
  EXPECT_EQ(gen__fs_uncompress_file((s / "none").c_str(), (s / "o").c_str()), GEN_ERR_NOT_FOUND);
}

TEST(GenFs, AdjustPathAndLastSlash) {
  char out[GEN_PATH_MAX];
  // The literal stands for C:\jobs\\a//b.xml. Backslashes turn into slashes, and a run of
  // separators shrinks to one.
  ASSERT_EQ(gen__unix_adjust_path("C:\\jobs\\\\a//b.xml", out, 0), 0);
  EXPECT_STREQ(out, "C:/jobs/a/b.xml");
  const char *slash = nullptr;
  const char *t = "/a/b/c.gbr";
  ASSERT_EQ(gen__unix_find_last_slash_pointer(t, &slash), 0);
  // The result points into the caller's string: in /a/b/c.gbr the last slash is at index 4.
  // Without a slash the call still succeeds and gives null.
  EXPECT_EQ(slash, t + 4);
  ASSERT_EQ(gen__unix_find_last_slash_pointer("c.gbr", &slash), 0);
  EXPECT_EQ(slash, nullptr);
}

namespace {
// source has one byte more than the width of 64 in its field row, for the terminator. Change both
// together.
struct header_rec {
  char source[65];
  int type;
  int units;
};
struct pkg_rec {
  char name[65];
  double angle;
  int polarity;
};
const char *const k_types[] = {"CAD", "CPL"};
const char *const k_units[] = {"MIL", "MICRON"};
// Values stored for the names in k_units, matched by position. An enum row with a null value
// table, such as TYPE, stores the index of the name instead.
const int k_unit_values[] = {2, 3};
// Each row gives name, kind, text width, offset, default, enum names, enum values and the number
// of names. The offset and kind must fit the struct member, because the reader writes through
// them.
const gen_txt_field_struc k_header_fields[] = {
    {"SOURCE", GEN_TXT_TEXT, 64, offsetof(header_rec, source), "", nullptr, nullptr, 0},
    {"TYPE", GEN_TXT_ENUM, 0, offsetof(header_rec, type), "CAD", k_types, nullptr, 2},
    {"UNITS", GEN_TXT_ENUM, 0, offsetof(header_rec, units), "MIL", k_units, k_unit_values, 2},
};
const gen_txt_field_struc k_pkg_fields[] = {
    {"NAME", GEN_TXT_TEXT, 64, offsetof(pkg_rec, name), "", nullptr, nullptr, 0},
    {"ANGLE", GEN_TXT_REAL, 0, offsetof(pkg_rec, angle), "0", nullptr, nullptr, 0},
    {"POLARITY", GEN_TXT_INT, 0, offsetof(pkg_rec, polarity), "0", nullptr, nullptr, 0},
};
// The order here decides the image index: HEADER goes to img[0] and PKG_ROT to img[1], wherever
// they stand in the file. The last number is the count of field rows.
const gen_txt_rec_struc k_tmpl[] = {
    {"HEADER", sizeof(header_rec), k_header_fields, 3},
    {"PKG_ROT", sizeof(pkg_rec), k_pkg_fields, 3},
};
} // namespace

TEST(GenTxt, RecordsRoundTripWithDefaults) {
  scratch s;
  // PKG_ROT comes both before and after HEADER, so records of one type need not be adjacent. The
  // unknown field and the OTHER record are skipped, as this read is not strict.
  touch(s / "dc1", "# rotation table\nPKG_ROT {\n  NAME=SOIC8\n  ANGLE=-90.5\n}\nHEADER {\n"
                   "  SOURCE=dc1\n  TYPE=cpl\n  UNITS=MICRON\n  UNKNOWN=x\n}\nOTHER {\n  A=1\n}\n"
                   "PKG_ROT {\n  NAME=QFP\n  POLARITY=1\n}\n");
  gen_txt_image_struc img[2];
  ASSERT_EQ(gen__txt_read_simple((s / "dc1").c_str(), k_tmpl, 2, img), 0);
  ASSERT_EQ(img[0].count, 1);
  ASSERT_EQ(img[1].count, 2);
  auto *h = static_cast<header_rec *>(img[0].records);
  auto *p = static_cast<pkg_rec *>(img[1].records);
  EXPECT_STREQ(h->source, "dc1");
  // "cpl" matches CPL regardless of case and gives its index, 1. MICRON has index 1 too but is
  // stored as 3, from k_unit_values.
  EXPECT_EQ(h->type, 1);
  EXPECT_EQ(h->units, 3);
  EXPECT_STREQ(p[0].name, "SOIC8");
  EXPECT_DOUBLE_EQ(p[0].angle, -90.5);
  EXPECT_EQ(p[0].polarity, 0);  // default
  EXPECT_EQ(p[1].polarity, 1);
  EXPECT_DOUBLE_EQ(p[1].angle, 0);
  ASSERT_EQ(gen__txt_write_simple((s / "out").c_str(), k_tmpl, 2, img), 0);
  gen_txt_image_struc again[2];
  ASSERT_EQ(gen__txt_read_simple((s / "out").c_str(), k_tmpl, 2, again), 0);
  ASSERT_EQ(again[1].count, 2);
  EXPECT_STREQ(static_cast<pkg_rec *>(again[1].records)[1].name, "QFP");
  EXPECT_EQ(static_cast<header_rec *>(again[0].records)->units, 3);
  // Enums are written back as names, not as the stored number.
  EXPECT_NE(read_file(s / "out").find("    UNITS=MICRON\n"), std::string::npos);
  gen__txt_free_simple(img, 2);
  gen__txt_free_simple(again, 2);
}

TEST(GenTxt, MalformedFilesAreRefused) {
  scratch s;
  // One fault each: a record left open, a field outside a record, an unknown enum name, a real
  // that is no number, and a field without "=".
  const char *bad[] = {"HEADER {\n  SOURCE=a\n", "SOURCE=a\n", "HEADER {\n  TYPE=XYZ\n}\n",
                       "PKG_ROT {\n  ANGLE=ninety\n}\n", "PKG_ROT {\n  NAME\n}\n"};
  // The errors are expected, so their log output is silenced; the setting has to be undone after
  // the loop.
  gen__log_set_quiet(1);
  for (const char *b : bad) {
    touch(s / "f", b);
    gen_txt_image_struc img[2];
    EXPECT_EQ(gen__txt_read_simple((s / "f").c_str(), k_tmpl, 2, img), GEN_ERR_SYNTAX) << b;
    // A refused file leaves no records behind, so the loop has nothing to free.
    EXPECT_EQ(img[0].records, nullptr);
  }
  gen__log_set_quiet(0);
  gen_txt_image_struc img[2];
  EXPECT_EQ(gen__txt_read_simple((s / "none").c_str(), k_tmpl, 2, img), GEN_ERR_NOT_FOUND);
  touch(s / "empty", "");
  ASSERT_EQ(gen__txt_read_simple((s / "empty").c_str(), k_tmpl, 2, img), 0);
  EXPECT_EQ(img[0].count + img[1].count, 0);
}

// Strict reading refuses what the template does not name, with the line;
// long texts keep any length and the record line comes with each record.
TEST(GenTxt, StrictReadingLongTextsAndRecordLines) {
  // text is a pointer because a long text has no fixed width. Such images are released with
  // gen__txt_free, which also takes the template.
  struct note_rec {
    int line;
    char *text;
  };
  // The "#line" row matches no field in the file; it receives the number of the line on which the
  // record opens.
  const gen_txt_field_struc fields[] = {
      {"#line", GEN_TXT_LINE, 0, offsetof(note_rec, line), nullptr, nullptr, nullptr, 0},
      {"TEXT", GEN_TXT_LONG, 0, offsetof(note_rec, text), nullptr, nullptr, nullptr, 0},
  };
  const gen_txt_rec_struc tmpl[] = {{"NOTE", sizeof(note_rec), fields, 2}};
  scratch s;
  const std::string long_text(5000, 'x');
  touch(s / "ok", "# notes\n\nNOTE {\n  TEXT=" + long_text + "\n  TEXT=second wins\n}\nNOTE {\n}\n");
  gen_txt_image_struc img[1];
  int line = -1;
  ASSERT_EQ(gen__txt_read((s / "ok").c_str(), tmpl, 1, img, GEN_TXT_STRICT, &line), 0);
  EXPECT_EQ(line, 0);
  ASSERT_EQ(img[0].count, 2);
  auto *n = static_cast<note_rec *>(img[0].records);
  EXPECT_EQ(n[0].line, 3);
  EXPECT_STREQ(n[0].text, "second wins");
  EXPECT_EQ(n[1].line, 7);
  // With a null default, a long text that is not given stays null, not empty.
  EXPECT_EQ(n[1].text, nullptr);
  gen__txt_free(img, tmpl, 1);
  touch(s / "long", "NOTE {\n  TEXT=" + long_text + "\n}\n");
  ASSERT_EQ(gen__txt_read((s / "long").c_str(), tmpl, 1, img, GEN_TXT_STRICT, nullptr), 0);
  EXPECT_EQ(std::string(static_cast<note_rec *>(img[0].records)->text), long_text);
  gen__txt_free(img, tmpl, 1);
  // Each row pairs a faulty text with the line to be reported: where the unknown record opens,
  // where the unknown field stands, and the last line read when the closing brace is absent.
  struct bad {
    const char *text;
    int line;
  } rows[] = {{"NOTE {\n}\nOTHER {\n}\n", 3}, {"NOTE {\n  TEXT=a\n  COLOUR=b\n}\n", 3}, {"NOTE {\n  TEXT=a\n", 2}};
  gen__log_set_quiet(1);
  for (const auto &r : rows) {
    touch(s / "bad", r.text);
    EXPECT_EQ(gen__txt_read((s / "bad").c_str(), tmpl, 1, img, GEN_TXT_STRICT, &line), GEN_ERR_SYNTAX) << r.text;
    EXPECT_EQ(line, r.line) << r.text;
    EXPECT_EQ(img[0].records, nullptr);
    // Without the flag unknown records and fields are skipped as before.
    if (r.line == 3) {
      EXPECT_EQ(gen__txt_read((s / "bad").c_str(), tmpl, 1, img, 0, nullptr), 0) << r.text;
    }
    // For the third row this runs after a refused read, when records is null.
    gen__txt_free(img, tmpl, 1);
  }
  gen__log_set_quiet(0);
}
