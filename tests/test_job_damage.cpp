// Damage to a saved job file: one byte at each end of every page, and a few
// hundred overwrites of random spans (1 byte to 4 KiB) and cuts, from a fixed
// seed. Each must end as a load
// error (at the open, or at the first use of what it hit) or leave the job's
// content exactly as saved; never a job that loads with other content.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "builder.h"
#include "builder_feat.h"
#include "dml/dml_eda_codec.h"
#include "dml/dml_eda_model.h"
#include "dml/dml_int.h"
#include "gen/gen.h"
#include "small_board.h"

namespace fs = std::filesystem;

namespace {
// Entities in pre-order, numbered from 1, for references in EDA data.
std::unordered_map<int, long long> order;
long long order_key(int id) {
  auto it = order.find(id);
  return it == order.end() ? 0 : it->second;
}

// Everything of the job as text: entities with their scalars, every layer's
// features with attributes, the EDA data encoded. False when a part of it
// cannot be read (the damage was found).
bool content(int job, std::string &out) {
  std::ostringstream o;
  order.clear();
  std::vector<int> ids;
  std::function<void(int)> walk = [&](int id) {
    order[id] = static_cast<long long>(order.size()) + 1;
    ids.push_back(id);
    for (int c : dml__ent_children(id)) walk(c);
  };
  walk(job);
  for (int id : ids) {
    o << order_key(id) << " " << dml_table[id].type << " " << dml_table[id].name << " in "
      << order_key(dml_table[id].parent) << "\n";
    if (const auto *scalars = dml_scalars(id))
      for (const auto &[k, v] : *scalars)
        if (k != "changed") o << "  " << k << "=" << v << "\n";
    if (dml_table[id].type == DML_ENT_TYPE_LYR) {
      if (dml__f_read(id, 0) != 0) return false;
      o << tavtest::layer_dump(id);
    }
    if (dml_table[id].type == DML_ENT_TYPE_EDA) {
      int status = 0;
      dml_eda_model::eda_data *e = dml_eda_model::get(id, &status);
      if (!e) return false;
      dml_eda_codec::writer w;
      dml_eda_model::encode(*e, w, order_key);
      o << "  eda " << w.out.size() << " " << std::hash<std::string>{}(w.out) << "\n";
    }
  }
  out = o.str();
  return true;
}

void save_board(const char *name) {
  tavtest::small_board b = tavtest::make_small_board(name);
  int logo = tavtest::make_symbol(b.job, "logo");
  tavtest::add_line(logo, 0, 0, 100000, 0, 20000);
  for (int i = 0; i < 300; i++) tavtest::add_pad(b.top, i * 1000, i * 7, logo, DML_F_SYM_LIB);
  tavtest::add_rect_surface(b.bottom, 0, 0, 500000, 500000);
  tavtest::add_text(b.job, b.top, 1000, 1000, "REV A");
  int tp = -1;
  ASSERT_EQ(dml__atr_num(b.top, ".test_point", DML_ATR_CLASS_FEATURE, &tp), 0);
  dml_fatr_set_struc set;
  dml__fatr_struc_reset(b.top, &set);
  dml__fatr_struc_add(b.top, tp, &set, 1);
  for (int i = 0; i < 40; i++) ASSERT_EQ(dml__fatr_set_f(b.top, &set, i, 0, 0), 0);
  tavtest::set_attr(b.step, ".comment", "damage");
  int scratch = tavtest::make_layer(b.step, "scratch");
  for (int i = 0; i < 3000; i++) tavtest::add_line(scratch, i, 0, i + 100, 0, 10);
  ASSERT_EQ(dml__data_save(b.job), 0) << dml_last_error();
  ASSERT_EQ(dml__data_close_no_delete(b.job), 0);
  // a save in place that empties a layer leaves free pages in the file
  int job = 0;
  ASSERT_EQ(dml__data_open(DML_ENT_TYPE_JOB, name, -1, 0, &job), 0) << dml_last_error();
  int step = tavtest::child_of(job, DML_ENT_TYPE_STP, "pcb");
  ASSERT_EQ(dml__f_lyr_trunc(tavtest::layer_of(step, "scratch")), 0);
  ASSERT_EQ(dml__data_save(job), 0) << dml_last_error();
  ASSERT_EQ(dml__data_close_no_delete(job), 0);
}
// Writes bytes as the job file and loads it: false for a load error (at the
// open or reading its content), true for a job whose content is want.
bool check(const std::string &file, const std::string &bytes, const std::string &want) {
  for (const char *log : {"-wal", "-shm"}) fs::remove(file + log);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  int job = 0;
  if (dml__data_open(DML_ENT_TYPE_JOB, "dmg", -1, 0, &job) != 0) {
    EXPECT_FALSE(dml_id_ok(job));
    return false;
  }
  std::string got;
  bool loaded = content(job, got);
  if (loaded) {
    EXPECT_EQ(got, want);
  }
  EXPECT_EQ(dml__data_close_no_delete(job), 0);
  return loaded;
}
} // namespace

TEST(JobDamage, RandomSpansAreLoadErrorsOrChangeNothing) {
  tavtest::scratch_db db;
  save_board("dmg");
  const std::string file = db.path() + "/dmg/job.db";
  std::string want;
  {
    int job = 0;
    ASSERT_EQ(dml__data_open(DML_ENT_TYPE_JOB, "dmg", -1, 0, &job), 0) << dml_last_error();
    ASSERT_TRUE(content(job, want));
    ASSERT_EQ(dml__data_close_no_delete(job), 0);
  }
  std::string saved;
  {
    // the last connection to close puts the log into the file
    sqlite3 *sq = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &sq), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(sq, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(sq);
    ASSERT_FALSE(fs::exists(file + "-wal"));
    std::ifstream in(file, std::ios::binary);
    saved.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(saved.size(), 4096u);
  {
    sqlite3 *sq = nullptr;
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &sq), SQLITE_OK);
    sqlite3_prepare_v2(sq, "PRAGMA freelist_count", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_GT(sqlite3_column_int(st, 0), 0);   // free pages for spans to hit
    sqlite3_finalize(st);
    sqlite3_close(sq);
  }
  gen__log_set_quiet(1);
  // the last byte before each page's checksum, and the first of each page
  const size_t page = 4096;
  ASSERT_EQ(saved.size() % page, 0u);
  for (size_t end = page; end <= saved.size(); end += page)
    for (size_t at : {end - 9, end - page}) {
      std::string bytes = saved;
      bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
      SCOPED_TRACE("byte " + std::to_string(at));
      check(file, bytes, want);
    }
  std::mt19937 rng(57);
  int errors = 0, same = 0;
  for (int round = 0; round < 300; round++) {
    std::string bytes = saved;
    std::ostringstream what;
    if (rng() % 8 == 0) {
      size_t keep = rng() % bytes.size();
      bytes.resize(keep);
      what << "cut at " << keep;
    } else {
      size_t at = rng() % bytes.size(), n = rng() % 4 == 0 ? 1 + rng() % 4096 : 1 + rng() % 16;
      n = std::min(n, bytes.size() - at);
      for (size_t i = 0; i < n; i++) bytes[at + i] = static_cast<char>(rng());
      if (bytes == saved) continue;
      what << n << " bytes at " << at;
    }
    SCOPED_TRACE(what.str());
    (check(file, bytes, want) ? same : errors)++;
  }
  gen__log_set_quiet(0);
  EXPECT_GT(errors, 0);
  EXPECT_GT(same, 0);   // some spans hit free pages
}
