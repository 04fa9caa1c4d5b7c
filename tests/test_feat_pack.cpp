// Side data of a layer of many slots (contours, texts, free angles) saved
// packed, a blob per part: it reads back as the row form does, files of the
// row form still load, and a damaged pack (cut short, counts past its end,
// bad slots or contours, flipped bytes) fails the load with DML_ERR_IO.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "builder.h"
#include "builder_feat.h"
#include "files.h"
#include "dml/dml_feat_int.h"
#include "gen/gen.h"

namespace fs = std::filesystem;
using namespace tavtest;

namespace {
bool job_in_memory(const char *name) {
  int exists = 1, id = 0;
  dml__data_exists(DML_ENT_TYPE_JOB, name, -1, 0, &exists, &id);
  return exists != 0;
}

int child(int parent, int type, const char *name) { return child_of(parent, type, name); }

// Saves either form of the side data whatever the layer holds, for the
// length of a scope.
struct save_form {
  explicit save_form(size_t min_slots) : keep(dmlf::ext_pack_min_slots) {
    dmlf::ext_pack_min_slots = min_slots;
  }
  ~save_form() { dmlf::ext_pack_min_slots = keep; }
  size_t keep;
};
constexpr size_t ROWS_ONLY = std::numeric_limits<size_t>::max();

int add_free_pad(int lyr, int x, int y, double degrees) {
  dml_feat_struc f{};
  f.flags.type = DML_F_TYPE_PAD;
  f.flags.orient = DML_F_ORIENT_FREE;
  f.rotation = degrees;
  f.sym = 20 * MIL;
  f.x = x;
  f.y = y;
  int ind = -1;
  EXPECT_EQ(dml__f_add(lyr, &f, &ind, 0), 0) << dml_last_error();
  return ind;
}

// Rectangles and L shapes, as a Gerber layer of regions gives them.
void add_region(int lyr, int i) {
  int x = (i % 400) * 5000, y = (i / 400) * 5000;
  if (i % 2)
    add_surface(lyr, {{x, y},
                      {x + 4000, y},
                      {x + 4000, y + 2000},
                      {x + 2000, y + 2000},
                      {x + 2000, y + 4000},
                      {x, y + 4000}});
  else
    add_rect_surface(lyr, x, y, x + 4000, y + 2000);
}

// Job "pk": layer "top" of many side slots (surfaces, texts, free-angle pads,
// lines between them, a deleted surface) and layer "few" of three. Returns
// the dumps of both before the save.
std::pair<std::string, std::string> save_job(const char *name, int regions = 60) {
  int job = make_job(name);
  int step = make_step(job, "pcb");
  int top = make_layer(step, "top"), few = make_layer(step, "few");
  for (int i = 0; i < regions; i++) {
    add_region(top, i);
    if (i % 3 == 0) add_text(job, top, i * 1000, 7, "T" + std::to_string(i));
    if (i % 3 == 1) add_free_pad(top, i * 1000, 9, 12.5 + i);
    if (i % 5 == 0) add_line(top, i, 0, i + 10, 0, 20);
  }
  EXPECT_EQ(dml__f_del(top, 3, 0, 0, 0), 0);
  add_rect_surface(few, 0, 0, 900, 900);
  add_text(job, few, 5, 5, "REV A");
  add_free_pad(few, 1, 1, 33.25);
  std::pair<std::string, std::string> d{layer_dump(top), layer_dump(few)};
  EXPECT_EQ(dml__data_save(job), 0) << dml_last_error();
  EXPECT_EQ(dml__data_close_no_delete(job), 0);
  return d;
}

long long scalar(const std::string &file, const std::string &sql) {
  sqlite3 *sq = nullptr;
  EXPECT_EQ(sqlite3_open(file.c_str(), &sq), SQLITE_OK);
  sqlite3_stmt *st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(sq, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
  long long v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
  sqlite3_finalize(st);
  sqlite3_close(sq);
  return v;
}

void exec(const std::string &file, const std::string &sql) {
  sqlite3 *sq = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &sq), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(sq, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  sqlite3_close(sq);
}

std::vector<char> get_pack(const std::string &file, int part = 0) {
  sqlite3 *sq = nullptr;
  EXPECT_EQ(sqlite3_open(file.c_str(), &sq), SQLITE_OK);
  sqlite3_stmt *st = nullptr;
  sqlite3_prepare_v2(sq, "SELECT data FROM feat_ext_pack WHERE part = ?", -1, &st, nullptr);
  sqlite3_bind_int(st, 1, part);
  std::vector<char> b;
  if (sqlite3_step(st) == SQLITE_ROW) {
    const char *p = static_cast<const char *>(sqlite3_column_blob(st, 0));
    b.assign(p, p + sqlite3_column_bytes(st, 0));
  }
  sqlite3_finalize(st);
  sqlite3_close(sq);
  return b;
}

void put_pack(const std::string &file, const std::vector<char> &b, int part = 0) {
  sqlite3 *sq = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &sq), SQLITE_OK);
  sqlite3_stmt *st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(sq, "UPDATE feat_ext_pack SET data = ? WHERE part = ?", -1, &st, nullptr),
            SQLITE_OK);
  sqlite3_bind_blob(st, 1, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int(st, 2, part);
  ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
  ASSERT_EQ(sqlite3_changes(sq), 1);
  sqlite3_finalize(st);
  sqlite3_close(sq);
}

// Where the fields of each slot record of a part lie (the layout the save
// writes: u32 count; per slot i32 slot, u32 what, f64 rotation, then an
// optional i32 n and n contour records, and an optional text whose u32
// length sits 40 bytes in).
struct slot_at {
  size_t slot, what, rotation, cont = 0, text_len = 0, end;
};
std::vector<slot_at> walk_pack(const std::vector<char> &b) {
  std::vector<slot_at> out;
  uint32_t count = 0;
  std::memcpy(&count, b.data(), 4);
  size_t at = 4;
  for (uint32_t k = 0; k < count; k++) {
    slot_at s{at, at + 4, at + 8, 0, 0, 0};
    uint32_t what = 0;
    std::memcpy(&what, b.data() + s.what, 4);
    at += 16;
    if (what & 1) {
      s.cont = at;
      int32_t n = 0;
      std::memcpy(&n, b.data() + at, 4);
      at += 4 + static_cast<size_t>(n) * sizeof(mat_cont_struc);
    }
    if (what & 2) {
      s.text_len = at + 40;
      uint32_t len = 0;
      std::memcpy(&len, b.data() + s.text_len, 4);
      at += 44 + len;
    }
    s.end = at;
    out.push_back(s);
  }
  EXPECT_EQ(at, b.size());
  return out;
}

template <class T> void put(std::vector<char> &b, size_t at, T v) {
  std::memcpy(b.data() + at, &v, sizeof v);
}

// Opens the job expecting a refused load: DML_ERR_IO, the message, nothing
// left in memory, no file left open.
void expect_refused(const char *name, const std::string &message, const std::string &what) {
  int fds = open_fd_count(), id = 0;
  EXPECT_EQ(dml__data_open(DML_ENT_TYPE_JOB, name, -1, 0, &id), DML_ERR_IO) << what;
  EXPECT_NE(std::string(dml_last_error()).find(message), std::string::npos)
      << what << ": " << dml_last_error();
  EXPECT_FALSE(job_in_memory(name)) << what;
  EXPECT_EQ(open_fd_count(), fds) << what;
}

std::pair<std::string, std::string> reopen(const char *name) {
  int id = 0;
  EXPECT_EQ(dml__data_open(DML_ENT_TYPE_JOB, name, -1, 0, &id), 0) << dml_last_error();
  int step = child(id, DML_ENT_TYPE_STP, "pcb");
  std::pair<std::string, std::string> d{layer_dump(child(step, DML_ENT_TYPE_LYR, "top")),
                                        layer_dump(child(step, DML_ENT_TYPE_LYR, "few"))};
  EXPECT_EQ(dml__data_close_no_delete(id), 0);
  return d;
}
}   // namespace

// A layer of many slots is packed, one of few keeps its rows; both read
// back as saved, and so do the same layers saved wholly in rows by an
// earlier version (no pack table at all). A save of the loaded job gives
// the same again.
TEST(FeatPack, PackedAndRowFormsReadBackAlike) {
  scratch_db db;
  const auto before = save_job("pk");
  const std::string file = db.path() + "/pk/job.db";
  EXPECT_EQ(scalar(file, "SELECT count(*) FROM feat_ext_pack"), 1);
  EXPECT_EQ(scalar(file, "SELECT count(*) FROM feat_ext"), 3);   // the slots of "few"
  EXPECT_EQ(reopen("pk"), before);
  {
    int id = 0;
    ASSERT_EQ(dml__data_open(DML_ENT_TYPE_JOB, "pk", -1, 0, &id), 0);
    ASSERT_EQ(dml__data_save(id), 0) << dml_last_error();
    ASSERT_EQ(dml__data_close_no_delete(id), 0);
  }
  EXPECT_EQ(reopen("pk"), before);

  {
    save_form rows(ROWS_ONLY);
    EXPECT_EQ(save_job("rows"), before);
  }
  const std::string old_file = db.path() + "/rows/job.db";
  exec(old_file, "DROP TABLE feat_ext_pack");
  EXPECT_GT(scalar(old_file, "SELECT count(*) FROM feat_ext"), 64);
  EXPECT_EQ(reopen("rows"), before);
}

// A layer whose side data passes a part is saved in several parts, read back
// whole and in order.
TEST(FeatPack, LargeLayerIsPackedInParts) {
  scratch_db db;
  const auto before = save_job("big", 150000);
  const std::string file = db.path() + "/big/job.db";
  EXPECT_GE(scalar(file, "SELECT count(*) FROM feat_ext_pack"), 2);
  EXPECT_EQ(scalar(file, "SELECT count(DISTINCT lyr) FROM feat_ext_pack"), 1);
  EXPECT_EQ(reopen("big"), before);
  // parts out of their order are refused, not read in the wrong place
  exec(file, "UPDATE feat_ext_pack SET part = part + 1 WHERE part = 0");
  expect_refused("big", "damaged job database: side data of a layer", "part 0 missing");
}

// Each damage of the first pack refuses the load with its message.
TEST(FeatPack, DamagedPackIsRefused) {
  scratch_db db;
  save_job("bad");
  const std::string file = db.path() + "/bad/job.db", keep = db.path() + "/bad.keep";
  fs::copy_file(file, keep);
  const std::vector<char> pack = get_pack(keep);
  const std::vector<slot_at> slots = walk_pack(pack);
  ASSERT_GT(slots.size(), 64u);
  const slot_at *cont = nullptr, *text = nullptr;
  for (const slot_at &s : slots) {
    if (s.cont && !cont) cont = &s;
    if (s.text_len && !text) text = &s;
  }
  ASSERT_TRUE(cont && text);
  const size_t crec = cont->cont + 4;   // the contour's records
  const size_t rec = sizeof(mat_cont_struc);
  struct damage {
    const char *what;
    std::function<void(std::vector<char> &)> change;
    const char *message;
  };
  const std::string side = "damaged job database: side data of a layer";
  const damage cases[] = {
      {"slot below 0", [&](auto &b) { put<int32_t>(b, slots[5].slot, -1); }, "feature slot -1"},
      {"slot past the pack", [&](auto &b) { put<int32_t>(b, slots[5].slot, 90000000); },
       "feature slot 90000000"},
      {"slot twice", [&](auto &b) { put<int32_t>(b, slots[5].slot, 2); }, "feature slot 2 twice"},
      {"polygon longer than its contour",
       [&](auto &b) { put<int>(b, crec + rec + offsetof(mat_cont_struc, nrec), 1000); },
       "contour of a surface"},
      {"polygon of no records", [&](auto &b) { put<int>(b, crec + rec + offsetof(mat_cont_struc, nrec), 0); },
       "contour of a surface"},
      {"contour header that disagrees with its count",
       [&](auto &b) { put<int>(b, crec + offsetof(mat_cont_struc, nrec), 3); }, "contour of a surface"},
      {"contour count past the end", [&](auto &b) { put<int32_t>(b, cont->cont, 1 << 30); }, side.c_str()},
      {"contour count below one", [&](auto &b) { put<int32_t>(b, cont->cont, 0); }, side.c_str()},
      {"text length past the end", [&](auto &b) { put<uint32_t>(b, text->text_len, 0xfffffff0u); },
       side.c_str()},
      {"text with a NUL", [&](auto &b) { b[text->text_len + 4] = 0; }, side.c_str()},
      {"slot count past the end",
       [&](auto &b) { put<uint32_t>(b, 0, static_cast<uint32_t>(slots.size() + 1)); }, side.c_str()},
      {"huge slot count", [&](auto &b) { put<uint32_t>(b, 0, 0xffffffffu); }, side.c_str()},
      {"fewer slots than the bytes hold", [&](auto &b) { put<uint32_t>(b, 0, 3); }, side.c_str()},
      {"unknown side data", [&](auto &b) { put<uint32_t>(b, slots[7].what, 8); }, side.c_str()},
      {"rotation not a number",
       [&](auto &b) { put<double>(b, slots[7].rotation, std::numeric_limits<double>::quiet_NaN()); },
       side.c_str()},
      {"cut in a slot head", [&](auto &b) { b.resize(slots.back().slot + 10); }, side.c_str()},
      {"cut in a contour", [&](auto &b) { b.resize(crec + 2 * rec + 3); }, side.c_str()},
      {"cut in a text", [&](auto &b) { b.resize(text->text_len + 5); }, side.c_str()},
      {"cut to the count", [&](auto &b) { b.resize(4); }, side.c_str()},
      {"cut inside the count", [&](auto &b) { b.resize(2); }, side.c_str()},
  };
  for (const damage &d : cases) {
    fs::copy_file(keep, file, fs::copy_options::overwrite_existing);
    std::vector<char> b = pack;
    d.change(b);
    put_pack(file, b);
    expect_refused("bad", d.message, d.what);
  }
  // rows of the table itself
  const struct {
    const char *what, *sql;
  } rows[] = {
      {"part repeated", "INSERT INTO feat_ext_pack SELECT * FROM feat_ext_pack"},
      {"part numbered past the first", "UPDATE feat_ext_pack SET part = 1"},
      {"part of no bytes", "UPDATE feat_ext_pack SET data = NULL"},
      {"slots in both forms",
       "INSERT INTO feat_ext(lyr, slot, rotation) SELECT lyr, 4, 0 FROM feat_ext_pack"},
      // a row's slot far past its layer's rows would make room for 90M slots
      {"row slot past the layer's rows", "UPDATE feat_ext SET slot = 90000000 WHERE slot = 2"},
  };
  for (const auto &r : rows) {
    fs::copy_file(keep, file, fs::copy_options::overwrite_existing);
    exec(file, r.sql);
    expect_refused("bad", "damaged job database", r.what);
  }
  // the untouched copy still loads
  fs::copy_file(keep, file, fs::copy_options::overwrite_existing);
  int id = 0;
  EXPECT_EQ(dml__data_open(DML_ENT_TYPE_JOB, "bad", -1, 0, &id), 0) << dml_last_error();
  EXPECT_EQ(dml__data_close_no_delete(id), 0);
}

// Random cuts and byte flips of a pack: the load either gives a job whose
// layers read whole or fails with DML_ERR_IO, never anything else (run under
// the sanitizers, an over-read or a leak fails the binary).
TEST(FeatPack, CutAndFlippedPacksLoadOrFail) {
  scratch_db db;
  save_job("fz");
  const std::string file = db.path() + "/fz/job.db", keep = db.path() + "/fz.keep";
  fs::copy_file(file, keep);
  const std::vector<char> pack = get_pack(keep);
  ASSERT_GT(pack.size(), 1000u);
  // the counts and heads, where most flips would otherwise miss
  std::vector<size_t> heads = {0};
  for (const slot_at &s : walk_pack(pack)) {
    heads.insert(heads.end(), {s.slot, s.what, s.rotation + 4});
    if (s.cont) heads.insert(heads.end(), {s.cont, s.cont + 4, s.cont + 4 + sizeof(mat_cont_struc)});
    if (s.text_len) heads.push_back(s.text_len);
  }
  std::minstd_rand rng(20);
  const int fds = open_fd_count();
  int loaded = 0, refused = 0;
  gen__log_set_quiet(1);
  for (int round = 0; round < 300; round++) {
    std::vector<char> b = pack;
    if (round % 2 == 0) {
      b.resize(rng() % b.size());
    } else {
      for (int k = 1 + static_cast<int>(rng() % 4); k > 0; k--) {
        size_t at = round % 4 == 1 ? rng() % b.size() : heads[rng() % heads.size()] + rng() % 4;
        b[at] ^= static_cast<char>(1 + rng() % 255);
      }
    }
    fs::copy_file(keep, file, fs::copy_options::overwrite_existing);
    put_pack(file, b);
    int id = 0;
    int s = dml__data_open(DML_ENT_TYPE_JOB, "fz", -1, 0, &id);
    if (s == 0) {
      loaded++;
      int step = child(id, DML_ENT_TYPE_STP, "pcb");
      int top = child(step, DML_ENT_TYPE_LYR, "top"), n = -1;
      int rc = dml__f_phys_count(top, &n);   // the records are read and matched to the slots
      EXPECT_TRUE(rc == 0 || rc == DML_ERR_IO) << "round " << round;
      if (rc == 0) layer_dump(top);
      EXPECT_EQ(dml__data_close_no_delete(id), 0);
    } else {
      refused++;
      EXPECT_EQ(s, DML_ERR_IO) << "round " << round;
      EXPECT_NE(std::string(dml_last_error()).find("damaged job database"), std::string::npos)
          << dml_last_error();
      EXPECT_FALSE(job_in_memory("fz"));
    }
  }
  gen__log_set_quiet(0);
  EXPECT_EQ(open_fd_count(), fds);
  EXPECT_GT(refused, 100);
  EXPECT_GT(loaded, 0);
}
