// Reader of Image archives: recognition, extraction into the temporary tree
// (layout, lower-case names, the objects whose files stay in the type
// directory), damaged and hostile archives, stops, the object list and its
// job names, the matrix rows, and the host program on an archive.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "builder.h"
#include "files.h"
#include "img_archive.h"
#include "input_files.h"
#include "nc_layer.h"
#include "tool.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "image/tav_iimg.h"
#include "tav_inp.h"

namespace fs = std::filesystem;

namespace {

using tavtest::img_archive;
using tavtest::read_file;
using tavtest::temp_dir;
using tavtest::test_job;

using quiet = tavtest::quiet_log;

// Every path below dir (relative, sorted), files and directories alike.
std::set<std::string> tree_of(const fs::path &dir) {
  std::set<std::string> out;
  // The error_code overloads turn a directory that is missing or can't be opened into an empty set
  // instead of an exception, so a tree that was removed simply compares as empty.
  std::error_code ec;
  // Directories get a trailing "/", so a file and a directory of one name stay distinct in the
  // set: "pcbs/top/l1/" against "pcbs/top/l1".
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    out.insert(fs::relative(it->path(), dir).string() + (it->is_directory() ? "/" : ""));
  return out;
}

// A sandbox: the archive beside a private temporary folder that the reader
// makes its trees in, and a root for the extraction alone.
struct sandbox {
  // Members are built in this order and the paths below are derived from box, so box has to stay
  // above them.
  quiet q;
  temp_dir box{"img"};
  std::string tmp = box / "tmp";
  std::string root = box / "tmp/root";
  std::string archive = box / "a.img";
  sandbox() {
    fs::create_directories(root);
    // The setting belongs to the process, not to this object. Keep sandboxes one after another,
    // never nested: the inner destructor would clear the folder of the outer one.
    gen__cfg_set("tmp_dir", tmp.c_str());
  }
  // The destructor body runs before the members go, so the setting is cleared while the string tmp
  // and the folder still exist.
  ~sandbox() { gen__cfg_set("tmp_dir", nullptr); }
  // Each call overwrites a.img but doesn't empty the root. A second call in one sandbox adds to
  // what the first one left there.
  int extract(const std::string &bytes, int *stop = nullptr) {
    box.file("a.img", bytes);
    return iimg_extract_archive(archive.c_str(), root.c_str(), stop);
  }
  std::set<std::string> extracted() const { return tree_of(root); }
  // What lies in the box outside the root: the archive and the folders only.
  std::set<std::string> outside() const {
    std::set<std::string> all = tree_of(box.path), out;
    // Keeps "tmp/root/" itself and drops what lies below it: "tmp/root/pcbs/" is left out, while a
    // stray "tmp/v" stays in and makes the comparison with k_box_alone fail.
    for (const std::string &p : all)
      if (p.rfind("tmp/root/", 0) != 0 || p == "tmp/root/") out.insert(p);
    return out;
  }
};

// The expected result of outside() when nothing escaped. As it lists nothing else under tmp/, it
// also proves that a translation removed the temporary tree it made there.
const std::set<std::string> k_box_alone = {"a.img", "tmp/", "tmp/root/"};

// A pcb with a layer, an aperture, a wheel and the SYSTEM object's files.
std::string sample_archive() {
  // Names are in mixed case on purpose, and "vector" is empty, so lower-casing and zero-length
  // files are both exercised. close() adds the closing session, whereas bytes() returns the stream
  // without it.
  return img_archive()
      .object(IMG_OBJ_APERTURE, "R100")
      .file("R100", "aperture bytes", 0)
      .object(IMG_OBJ_PCBS, "TOP")
      .file("pcbhdr", "header")
      .enter("L1")
      .file("flash", std::string(8, '\x01'))
      .file("vector", "")
      .leave("L1")
      .enter("Drill")
      .file("edit", "e")
      .leave("Drill")
      .object(IMG_OBJ_WHEELS, "W1")
      .file("W1", "wheel", 0)
      .object(IMG_OBJ_SYSTEM, "sys")
      .file("APERNAME", "names")
      .file("config", "c")
      .close();
}

TEST(ImgReader, ExtractsTheTreeInLowerCase) {
  sandbox sb;
  ASSERT_EQ(0, sb.extract(sample_archive()));
  // The aperture and wheel files land directly in the type directory, and the pcb gets a directory
  // of its own. The SYSTEM object is split: APERNAME goes to system/, its other file to
  // system/sys/.
  EXPECT_EQ((std::set<std::string>{"aperture/", "aperture/r100", "pcbs/", "pcbs/top/", "pcbs/top/pcbhdr",
                                   "pcbs/top/l1/", "pcbs/top/l1/flash", "pcbs/top/l1/vector", "pcbs/top/drill/",
                                   "pcbs/top/drill/edit", "wheels/", "wheels/w1", "system/", "system/apername",
                                   "system/sys/", "system/sys/config"}),
            sb.extracted());
  EXPECT_EQ(std::string(8, '\x01'), read_file(sb.root + "/pcbs/top/l1/flash"));
  EXPECT_EQ("", read_file(sb.root + "/pcbs/top/l1/vector"));
  EXPECT_EQ("header", read_file(sb.root + "/pcbs/top/pcbhdr"));
  EXPECT_EQ(k_box_alone, sb.outside());
}

TEST(ImgReader, ArchiveOfSessionsOnlyAndObjectsOfOneName) {
  sandbox sb;
  // The first extraction must leave the root empty, because the second one below uses the same
  // sandbox and compares the whole tree.
  EXPECT_EQ(0, sb.extract(img_archive().close()));
  EXPECT_TRUE(sb.extracted().empty());
  // "a" and "A" share a directory; a file object stays in the type directory.
  std::string two = img_archive()
                        .object(IMG_OBJ_PCBS, "a").file("pcbhdr", "1")
                        .object(IMG_OBJ_PCBS, "A").file("other", "2")
                        .object(IMG_OBJ_SYMBOLS, "s1").file("hdr", "h", 1)
                        .close();
  ASSERT_EQ(0, sb.extract(two));
  // "A" becomes "a" in lower case, so the second object adds "other" beside the "pcbhdr" of the
  // first and neither file is lost. The symbol leaves no "s1" directory.
  EXPECT_EQ((std::set<std::string>{"pcbs/", "pcbs/a/", "pcbs/a/pcbhdr", "pcbs/a/other", "symbols/", "symbols/hdr"}),
            sb.extracted());
}

TEST(ImgReader, DamagedArchives) {
  // Taken with bytes(), so it ends right after the ten data bytes. Dropping 3 bytes leaves 7 of
  // the 10. Dropping 10 + 60 removes the data and the last 60 bytes of the file's header.
  std::string good = img_archive().object(IMG_OBJ_PCBS, "top").file("pcbhdr", "0123456789").bytes();
  // The explicit length 7 keeps the zero byte inside the header, where a plain C string would end.
  // The session before it is intact, so the failure comes from the object header.
  std::string object_bad_tag = img_archive().raw(std::string("\x08\x08\x07\x08\x00\x01t", 7)).close();
  // The case without a first session drops 128 bytes, the size of the session header, so the
  // object header comes first. The zero type byte is built with a count, since a literal would be
  // taken as an empty string.
  struct {
    const char *what;
    std::string bytes;
    int status;
  } cases[] = {
      {"cut inside a header", good.substr(0, good.size() - 10 - 60), IIMG_ERR_CUT},
      {"cut inside file data", good.substr(0, good.size() - 3), IIMG_ERR_CUT},
      {"no closing session", good, IIMG_ERR_CUT},
      {"empty file", "", IIMG_ERR_CUT},
      {"first header no session", img_archive().object(IMG_OBJ_PCBS, "p").close().substr(128), IIMG_ERR_NO_SESSION},
      {"object tag", object_bad_tag, IIMG_ERR_OBJECT_HDR},
      {"object index 11", img_archive().object(11, "x").close(), IIMG_ERR_TYPE_INDEX},
      {"object index 6", img_archive().object(6, "x").close(), IIMG_ERR_INTERNAL},
      {"header type 3", img_archive().raw("\x03").close(), IIMG_ERR_INTERNAL},
      {"header type 0", img_archive().raw(std::string(1, '\0')).close(), IIMG_ERR_INTERNAL},
  };
  for (const auto &c : cases) {
    sandbox sb;
    // Read before the extraction, so the comparison shows that this archive didn't sound the error
    // bell. That holds even for the cases that return IIMG_ERR_INTERNAL.
    int bells = gen__err_sound_count();
    EXPECT_EQ(c.status, sb.extract(c.bytes)) << c.what;
    EXPECT_EQ(bells, gen__err_sound_count()) << c.what << ": a damaged archive is no internal fault";
    // Only the outside is compared: a failed extraction may leave the entries it wrote before the
    // damage inside the root.
    EXPECT_EQ(k_box_alone, sb.outside()) << c.what;
  }
}

TEST(ImgReader, HostileNamesWriteNothingOutsideTheTree) {
  img_archive lp;
  lp.object(IMG_OBJ_PCBS, "p");
  // Counted below the root, "pcbs/p" has 6 characters and each level adds 15 with its slash: 186
  // after twelve levels, 201 after thirteen.
  for (int i = 0; i < 14; i++) lp.enter("abcdefghijklmn");   // the 13th level passes 199 characters
  img_archive nest;
  nest.object(IMG_OBJ_PCBS, "p");
  // One level more than allowed. The one-letter name adds just two characters a level, so this
  // case is about depth, while the one above is about length.
  for (int i = 0; i < IIMG_MAX_DEPTH + 1; i++) nest.enter("d");
  // The leave cases show that the object's own directory is the floor: "leave at the object" fails
  // at once, and in "leave twice" the first leave matches the enter and the second one goes too
  // far.
  struct {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"object ../x", img_archive().object(IMG_OBJ_PCBS, "../x").file("f", "x").close()},
      {"object ..", img_archive().object(IMG_OBJ_PCBS, "..").file("f", "x").close()},
      {"file ../x", img_archive().object(IMG_OBJ_PCBS, "p").file("../x", "x").close()},
      {"file /etc", img_archive().object(IMG_OBJ_PCBS, "p").file("/etc", "x").close()},
      {"file a\\b", img_archive().object(IMG_OBJ_PCBS, "p").file("a\\b", "x").close()},
      {"file object ../x", img_archive().object(IMG_OBJ_APERTURE, "a").file("../x", "x", 1).close()},
      {"directory ../x", img_archive().object(IMG_OBJ_PCBS, "p").enter("../x").close()},
      {"directory /etc", img_archive().object(IMG_OBJ_PCBS, "p").enter("/etc").file("passwd", "x").close()},
      {"empty file name", img_archive().object(IMG_OBJ_PCBS, "p").named(IMG_HDR_FILE, "", 0, "x").close()},
      {"empty object name", img_archive().named(IMG_HDR_OBJECT, "", IMG_OBJ_PCBS).file("f", "x").close()},
      {"empty directory name", img_archive().object(IMG_OBJ_PCBS, "p").named(IMG_HDR_DIR, "", IMG_DIR_ENTER).close()},
      {"leave above the root", img_archive().leave("x").file("f", "x").close()},
      {"directory before any object", img_archive().enter("d").leave("d").file("f", "x").close()},
      {"leave at the object", img_archive().object(IMG_OBJ_PCBS, "p").leave("p").file("f", "x").close()},
      {"leave twice", img_archive().object(IMG_OBJ_PCBS, "p").enter("l").leave("l").leave("p").close()},
      {"path of 200 characters", lp.close()},
      {"nesting", nest.close()},
  };
  for (const auto &c : cases) {
    sandbox sb;
    // One status for the whole table, so a new hostile case needs only a row. A fresh sandbox for
    // each keeps leftovers of one case out of the next.
    EXPECT_EQ(IIMG_ERR_DAMAGED, sb.extract(c.bytes)) << c.what;
    EXPECT_EQ(k_box_alone, sb.outside()) << c.what;
    // Harmless entries ahead of the bad one may have been written. What counts is that no path in
    // the tree carries "..".
    for (const std::string &p : sb.extracted()) EXPECT_EQ(std::string::npos, p.find("..")) << c.what << ": " << p;
  }
  // A file beside the tree keeps its bytes.
  {
    sandbox sb;
    sb.box.file("tmp/v", "keep");
    // From tmp/root/pcbs/p three steps up lead to tmp, so the name points exactly at tmp/v. If it
    // were followed, "keep" would become "lost".
    EXPECT_EQ(IIMG_ERR_DAMAGED,
              sb.extract(img_archive().object(IMG_OBJ_PCBS, "p").file("../../../v", "lost").close()));
    EXPECT_EQ("keep", read_file(sb.tmp + "/v"));
  }
  // Names at the limits pass: 14 characters, a path just within 199.
  sandbox sb;
  img_archive ok;
  ok.object(IMG_OBJ_PCBS, "fourteen_chars");
  // "pcbs/fourteen_chars" has 19 characters, eleven levels add 165 and "/f" two more: 186 in all.
  // A twelfth level would give 201 and fail.
  for (int i = 0; i < 11; i++) ok.enter("abcdefghijklmn");
  ok.file("f", "x");
  // The eleven directories are still open when the closing session comes, and that is accepted.
  EXPECT_EQ(0, sb.extract(ok.close()));
}

TEST(ImgReader, OverlongStreamNamesAreCutToFourteen) {
  sandbox sb;
  std::string a = img_archive()
                      .object(IMG_OBJ_PCBS, "p")
                      .named(IMG_HDR_FILE, "abcdefghijklmnop", 0, "data")
                      .close();
  ASSERT_EQ(0, sb.extract(a));
  // The 16-character name loses "op" and the data is still written: a name that is too long is
  // shortened, not refused as damage.
  EXPECT_EQ("data", read_file(sb.root + "/pcbs/p/abcdefghijklmn"));
}

TEST(ImgReader, BackupTranslationRemovesItsTree) {
  test_job job("img_backup");
  // The cases fail at different depths. "cut" and "hostile" stop in the extraction, while "pcb
  // header cut" is a sound archive whose one-byte pcbhdr fails afterwards, so the cleanup is
  // checked on both paths.
  struct {
    const char *what;
    std::string bytes;
    int status;
  } cases[] = {
      {"sessions only", img_archive().close(), 0},
      {"cut", img_archive().object(IMG_OBJ_PCBS, "top").file("pcbhdr", "0123").bytes(), IIMG_ERR_CUT},
      {"hostile", img_archive().object(IMG_OBJ_PCBS, "../../x").close(), IIMG_ERR_DAMAGED},
      {"pcb header cut", img_archive().object(IMG_OBJ_PCBS, "top").file("pcbhdr", "0").close(),
       IIMG_ERR_PCBHDR},
  };
  for (const auto &c : cases) {
    sandbox sb;
    sb.box.file("a.img", c.bytes);
    // Starts at -1, so the check for 0 below proves that the call set it.
    int brk = -1;
    EXPECT_EQ(c.status, iimg_translate_backup(job, sb.archive.c_str(), &brk)) << c.what;
    EXPECT_EQ(0, brk) << c.what;
    EXPECT_EQ(k_box_alone, sb.outside()) << c.what << ": the tree is removed";
    // The object list is shared by the whole reader, so it has to be empty after a failure as well
    // as after success.
    EXPECT_TRUE(iimg_objs().empty()) << c.what;
  }
  sandbox sb;
  int brk = 0;
  EXPECT_EQ(IIMG_ERR_NOT_FOUND, iimg_translate_backup(job, (sb.box / "missing.img").c_str(), &brk));
  // No a.img here: this sandbox never wrote one, and the translation was given a path that doesn't
  // exist.
  EXPECT_EQ((std::set<std::string>{"tmp/", "tmp/root/"}), sb.outside());
}

TEST(ImgReader, TranslateTakesTheImageFlagFromTheEnvironment) {
  test_job job("img_flag");
  sandbox sb;
  sb.box.file("a.img", img_archive().close());
  // Only the exact lower-case "yes" sets the flag. It comes first, so the later rows also show
  // that each translation clears a flag left from the one before.
  struct {
    const char *value;
    bool flag;
  } cases[] = {{"yes", true}, {"YES", false}, {"no", false}, {"", false}, {nullptr, false}};
  for (const auto &c : cases) {
    if (c.value) setenv("CAMTEK_IMAGE", c.value, 1);
    else unsetenv("CAMTEK_IMAGE");
    tav_inp_struc e;
    std::strncpy(e.lib.path, sb.archive.c_str(), TAV_INP_PATH_LEN);
    // Needed before iimg_translate, which refuses an entry that isn't identified as an Image
    // archive.
    ASSERT_EQ(0, iimg_identify(job, &e, 1, 0));
    int brk = -1;
    EXPECT_EQ(0, iimg_translate(job, &e, 1, 0, &brk)) << (c.value ? c.value : "unset");
    EXPECT_EQ(0, brk);
    EXPECT_EQ(c.flag, iimg_image_flag()) << (c.value ? c.value : "unset");
  }
  // The environment outlives the test, so the variable must not reach the tests after it.
  unsetenv("CAMTEK_IMAGE");
  EXPECT_EQ(k_box_alone, sb.outside());
}

TEST(ImgReader, StopDuringExtraction) {
  test_job job("img_stop");
  sandbox sb;
  sb.box.file("a.img", sample_archive());
  gen__com_progress_stop_at(2);   // the first step inside the extraction
  int brk = 0;
  // A stop is not an error: the status stays 0 and only brk tells the caller that the work is
  // incomplete.
  EXPECT_EQ(0, iimg_translate_backup(job, sb.archive.c_str(), &brk));
  // Switched off before the checks, so that later tests in this process aren't stopped at their
  // second step.
  gen__com_progress_stop_at(0);
  EXPECT_EQ(1, brk);
  EXPECT_EQ(k_box_alone, sb.outside());
  // Depth 0 means that the progress levels opened before the stop were closed again.
  EXPECT_EQ(0, gen__com_progress_depth());
}

TEST(ImgReader, Identify) {
  quiet q;
  temp_dir d("img_id");
  std::string good = img_archive().object(IMG_OBJ_PCBS, "top").close();
  std::string session = img_archive().bytes();
  // Recognition needs a session and a second valid header. The rows with a wrong type or tag are
  // padded to 256 bytes (128 + 1 + 127 and 128 + 4 + 124), so they fail on content, not on length.
  // With 128 or 200 bytes the second header is incomplete.
  struct {
    const char *what;
    std::string bytes;
    bool image;
  } cases[] = {
      {"archive", good, true},
      {"sessions only", img_archive().close(), true},
      {"file record next", img_archive().file("f", "").bytes(), true},
      {"directory record next", img_archive().enter("d").bytes(), true},
      {"128 bytes", session, false},
      {"200 bytes", session + std::string(72, '\0'), false},
      {"no session", good.substr(128), false},
      {"header type 3 next", session + std::string(1, '\x03') + std::string(127, '\0'), false},
      {"object tag wrong", session + std::string("\x08\x08\x00\x08", 4) + std::string(124, '\0'), false},
      {"text", "G04 not an archive*\nX0Y0D02*\n", false},
      {"empty", "", false},
  };
  for (const auto &c : cases) {
    tav_inp_struc e;
    std::strncpy(e.lib.path, d.file("f.bin", c.bytes).c_str(), TAV_INP_PATH_LEN);
    // A file that isn't an archive is no error: the status is 0 and only the identify field says
    // no.
    EXPECT_EQ(0, iimg_identify(0, &e, 1, 0)) << c.what;
    EXPECT_EQ(c.image ? 1 : 0, e.user.identify) << c.what;
    if (c.image) {
      EXPECT_EQ(TAV_FORMAT_IMAGE, e.user.format);
      EXPECT_EQ(1, e.user.visible);
    }
  }
  tav_inp_struc dir;
  std::strncpy(dir.lib.path, d.str().c_str(), TAV_INP_PATH_LEN);
  dir.lib.is_dir = 1;
  // A directory is passed over with status 0, whereas a path that can't be opened, below, is an
  // error with the path in its text.
  EXPECT_EQ(0, iimg_identify(0, &dir, 1, 0));
  EXPECT_EQ(0, dir.user.identify);
  tav_inp_struc missing;
  std::strncpy(missing.lib.path, (d / "missing").c_str(), TAV_INP_PATH_LEN);
  EXPECT_EQ(IIMG_ERR_OPEN, iimg_identify(0, &missing, 1, 0));
  EXPECT_STREQ(("unable to open file - " + d / "missing").c_str(), gen__err_ext_get(IIMG_ERR_OPEN));

  // Translating wants an entry identified as an Image archive.
  tav_inp_struc other;
  other.user.identify = 1;
  // Identified and visible, but in another format, so the format alone makes the translation
  // refuse it.
  other.user.format = TAV_FORMAT_DPF;
  other.user.visible = 1;
  int brk = 0;
  EXPECT_EQ(IIMG_ERR_INTERNAL, iimg_translate(0, &other, 1, 0, &brk));
}

TEST(ImgReader, ObjectListOrderNamesAndDuplicates) {
  sandbox sb;
  test_job job("img_list");
  // This step takes the name that the pcb "top" would get, which forces the "+1" in the expected
  // list.
  tavtest::make_step(job, "pcb.top");
  std::string a = img_archive()
                      .object(IMG_OBJ_WHEELS, "w").file("w", "x", 0)
                      .object(IMG_OBJ_PANELS, "pan").file("panelhdr", "x")
                      .object(IMG_OBJ_PCBS, "Top").file("pcbhdr", "x")
                      .object(IMG_OBJ_PCBS, "bot").file("pcbhdr", "x")
                      .object(IMG_OBJ_APERTURE, "r100").file("r100", "x", 0)
                      .object(IMG_OBJ_SYMBOLS, "via").file("hdr", "x")
                      .object(IMG_OBJ_SYSTEM, "sys").file("apername", "x")
                      .object(IMG_OBJ_JIGS, "jig").file("j", "x")
                      .close();
  ASSERT_EQ(0, sb.extract(a));
  // The list is built from the extracted tree, not from the archive, so the extraction has to come
  // first.
  ASSERT_EQ(0, iimg_build_obj_list(job, sb.root.c_str()));
  struct {
    int type;
    const char *img, *dml, *word;
    int weight, ent;
  } want[] = {
      {IIMG_SYMBOL, "via", "is.via", "Symbol", 1, DML_ENT_TYPE_SYM},
      {IIMG_APERTURE, "r100", "ia.r100", "Aperture", 1, DML_ENT_TYPE_SYM},
      {IIMG_PCB, "bot", "pcb.bot", "PCB", 20000, DML_ENT_TYPE_STP},
      {IIMG_PCB, "top", "pcb.top+1", "PCB", 20000, DML_ENT_TYPE_STP},
      {IIMG_PANEL, "pan", "panel.pan", "Panel", 5000, DML_ENT_TYPE_STP},
      {IIMG_WHEEL, "w", "w", "Wheel", 5, DML_ENT_TYPE_WHL},
  };
  const auto &objs = iimg_objs();
  // Eight objects go in and six come out: the SYSTEM and jig objects have no entry. The order is
  // by type, symbols first and wheels last, whatever the archive's order. It has to be an ASSERT,
  // as the loop indexes want by the size of objs.
  ASSERT_EQ(std::size(want), objs.size());
  for (size_t i = 0; i < objs.size(); i++) {
    EXPECT_EQ(want[i].type, objs[i].type) << i;
    EXPECT_STREQ(want[i].img, objs[i].img_name) << i;
    EXPECT_STREQ(want[i].dml, objs[i].dml_name) << i;
    EXPECT_STREQ(want[i].word, objs[i].ent_name) << i;
    EXPECT_EQ(want[i].weight, objs[i].weight) << i;
    EXPECT_EQ(want[i].ent, objs[i].ent_type) << i;
    EXPECT_EQ(-1, objs[i].id);
  }
  EXPECT_EQ(sb.root + "/pcbs/top", std::string(objs[3].img_path));
  iimg_obj_struc *o = nullptr;
  // The name is matched without regard to case: "TOP" finds "top".
  EXPECT_EQ(0, iimg_find_obj(IIMG_PCB, "TOP", &o));
  // The result points into the shared list and isn't a copy, so it is no longer valid once the
  // list is freed.
  EXPECT_EQ(&iimg_objs()[3], o);
  // The type has to match too: "top" exists, but as a pcb. On failure the pointer is set to null,
  // not left at the earlier hit.
  EXPECT_EQ(IIMG_ERR_NO_OBJECT, iimg_find_obj(IIMG_PANEL, "top", &o));
  EXPECT_EQ(nullptr, o);
  EXPECT_STREQ("object does not exist - top", gen__err_ext_get(IIMG_ERR_NO_OBJECT));
  iimg_free_obj_list();
}

TEST(ImgReader, MatrixColumnsAndLayerRows) {
  quiet q;
  test_job job("img_matrix");
  int lst = -1;
  ASSERT_EQ(0, dml__lst_get_lstid(job, &lst));
  ASSERT_GT(lst, 0);
  ASSERT_EQ(0, dml__lst_stp_add(lst, "old", -1));
  tavtest::add_row(job, "comp", DML_CTX_BOARD, DML_LYR_SIGNAL);
  for (const char *s : {"pcb.a", "panel.p", "pcb.b"}) tavtest::make_step(job, s);
  // The test fills the shared list by hand, without an archive, so it clears whatever is there
  // first and frees it at the end.
  auto &objs = iimg_objs();
  objs.clear();
  auto add = [&objs](int type, const char *dml, std::vector<const char *> layers) {
    iimg_obj_struc o;
    o.type = type;
    std::strcpy(o.dml_name, dml);
    for (const char *l : layers) {
      iimg_layer_entry e{1, ""};
      std::strcpy(e.name, l);
      o.layers.push_back(e);
    }
    objs.push_back(o);
  };
  add(IIMG_SYMBOL, "is.s", {});
  add(IIMG_PCB, "pcb.a", {"comp", "sold"});
  add(IIMG_PANEL, "panel.p", {"ignored"});
  add(IIMG_PCB, "pcb.b", {"SOLD", "drill"});
  // Of the layers, "comp" already has a row, "sold" and "drill" are new, "SOLD" matches "sold",
  // and the panel's "ignored" is not used. That makes three rows. The symbol adds no column.
  ASSERT_EQ(0, iimg_add_matrix_rows(job));
  int rows = 0, cols = 0;
  ASSERT_EQ(0, dml__lst_get_rows_cols(lst, &rows, &cols));
  std::vector<std::string> col_names, row_names;
  // Row 0 holds the step names and column 0 the layer names, so both loops start at 1.
  for (int c = 1; c < cols; c++) {
    lst_elem e{};
    ASSERT_EQ(0, dml__lst_get_struc(lst, 0, c, &e));
    col_names.push_back(e.u.stp.name);
  }
  for (int r = 1; r < rows; r++) {
    lst_elem e{};
    ASSERT_EQ(0, dml__lst_get_struc(lst, r, 0, &e));
    if (e.type == DML_LST_ROW) row_names.push_back(e.u.lyr.name);
  }
  EXPECT_EQ((std::vector<std::string>{"old", "pcb.a", "panel.p", "pcb.b"}), col_names) << "each step once";
  std::set<std::string> row_set(row_names.begin(), row_names.end());
  EXPECT_EQ((std::set<std::string>{"comp", "sold", "drill"}), row_set);
  // The set above hides duplicates, so the count is needed to catch a second "comp" or "sold".
  EXPECT_EQ(3u, row_names.size()) << "comp is there once";
  iimg_free_obj_list();
}

TEST(ImgReader, WheelAndPanelHeaderFilesAreReadWithinTheirSize) {
  quiet q;
  temp_dir d("img_members");
  // A wheel file starts with a 2000-byte code table, followed by names of 24 bytes each. One byte
  // less than the table is an error, but an incomplete name at the end is dropped without one, and
  // of 1001 names only 999 are kept.
  std::string table(2000, '\xff');
  std::string name(24, '\0');
  name.replace(0, 4, "r100");
  name[19] = 7;   // D-code 7
  struct {
    const char *what;
    std::string bytes;
    int status;
    size_t names;
  } wheels[] = {
      {"1999 bytes", table.substr(1), IIMG_ERR_CUT, 0},
      {"the code table alone", table, 0, 0},
      {"a name and a partial one", table + name + name.substr(0, 10), 0, 1},
      {"1001 names", table + std::string(24 * 1001, '\0'), 0, 999},
  };
  for (const auto &c : wheels) {
    img_whl w{};
    EXPECT_EQ(c.status, iimg_read_wheel(d.file("w", c.bytes).c_str(), &w)) << c.what;
    if (c.status) {
      // The error text carries the path of the file. On failure the content of w isn't looked at.
      EXPECT_STREQ(("Path : " + d / "w").c_str(), gen__err_ext_get(c.status)) << c.what;
      continue;
    }
    EXPECT_EQ(c.names, w.apnames.size()) << c.what;
    EXPECT_EQ(IMG_WHL_UNDEFINED, w.codes[999]);
  }
  img_whl w{};
  EXPECT_EQ(IIMG_ERR_NOT_FOUND, iimg_read_wheel((d / "missing").c_str(), &w));

  std::string hdr(1068, '\0');
  hdr[35] = 2;   // two s_r entries
  hdr[36] = 1;
  hdr.replace(618, 3, "top");
  // The sizes add up as 1068 bytes of header and 6 for each entry: 12 bytes complete the two
  // announced entries, while 9 hold one and a half, of which one is returned. The "16 pcbs" row
  // replaces the byte at offset 36 and must be refused although the size is right.
  struct {
    const char *what;
    std::string bytes;
    int status;
    bool whole;
    size_t entries;
  } panels[] = {
      {"1067 bytes", hdr.substr(1), IIMG_ERR_PANELHDR, false, 0},
      {"16 pcbs", hdr.substr(0, 36) + "\x10" + hdr.substr(37), IIMG_ERR_PANELHDR, false, 0},
      {"both entries", hdr + std::string(12, '\0'), 0, true, 2},
      {"an entry and a half", hdr + std::string(9, '\0'), 0, false, 1},
  };
  for (const auto &c : panels) {
    img_pnl_hdr h{};
    std::vector<img_sr> sr;
    // Starts as true, so the short list has to set it to false.
    bool whole = true;
    std::string path = d.file("panelhdr", c.bytes);
    EXPECT_EQ(c.status, iimg_read_panelhdr(path.c_str(), &h, &sr, &whole)) << c.what;
    if (c.status) continue;
    EXPECT_EQ(c.whole, whole) << c.what;
    EXPECT_EQ(c.entries, sr.size()) << c.what;
    EXPECT_STREQ("top", h.pcb_names[0]);
    // A short list doesn't fail the read itself: the header and the whole entries are returned
    // with status 0, and this separate check turns the flag into an error.
    EXPECT_EQ(c.whole ? 0 : IIMG_ERR_PANELHDR, iimg_check_sr_list(path.c_str(), whole)) << c.what;
  }
}

TEST(ImgReader, HostProgramListsAndReadsArchives) {
  tavtest::scratch_db db;
  temp_dir d("img_tool");
  std::string empty = d.file("empty.img", img_archive().close());
  std::string pcb = d.file("pcb.img", img_archive().object(IMG_OBJ_PCBS, "top").file("pcbhdr", "x").close());
  std::string base = "--quiet --db " + tavtest::shell_quote(db.path()) + " ";
  // The job is stored in the scratch database, where the runs below find it by name, so this step
  // must succeed first.
  ASSERT_EQ(0, tavtest::run_tav(base + "job create j").code);
  auto id = tavtest::run_tav(base + "input " + tavtest::shell_quote(d.str()) + " --job j --identify-only", true);
  EXPECT_EQ(0, id.code) << id.out;
  EXPECT_NE(std::string::npos, id.out.find("Image")) << id.out;
  EXPECT_NE(std::string::npos, id.out.find("empty.img")) << id.out;
  auto ok = tavtest::run_tav(base + "input " + tavtest::shell_quote(empty) + " --job j", true);
  EXPECT_EQ(0, ok.code) << ok.out;
  // This archive passes recognition, since its headers are valid. It fails only when the one-byte
  // pcbhdr is read, and the user has to see that reason in the output.
  auto bad = tavtest::run_tav(base + "input " + tavtest::shell_quote(pcb) + " --job j", true);
  EXPECT_NE(0, bad.code) << bad.out;
  EXPECT_NE(std::string::npos, bad.out.find("unable to read pcbhdr file")) << bad.out;
}

} // namespace
