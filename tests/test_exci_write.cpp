// "Excellon .Img" writing: record and aperture-line forms, layer numbers of
// polarity runs and the get_layers hook, records and large apertures,
// D-codes and the default aperture file, sub-images and the get_apers hook,
// refused paths and files, and the round trip through the image-set reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "builder.h"
#include "builder_feat.h"
#include "data.h"
#include "input_files.h"
#include "site_log.h"
#include "tool.h"
#include "dml/dml.h"
#include "dml/dml_fsym.h"
#include "gen/gen.h"
#include "photoplot/tav_exci.h"
#include "photoplot/tav_exci_out.h"
#include "tav_formats.h"
#include "tav_inp.h"
#include "tav_out.h"

namespace fs = std::filesystem;
using tavtest::log_capture;
using tavtest::MIL;
using tavtest::site_dir;

namespace {

// Builds small jobs, writes them as image sets and checks the files through parsers of its own,
// which share only the number decoder with the reader. A writer_case owns database, job, step and
// output record; a test adds features, calls write and reads the image and aperture files back
// from the paths the case works out. Hook tests place scripts in a site folder and check both what
// a script was given and what its answer changed. The round-trip tests go further and read the set
// into a second job, comparing it with the polarity runs walked in the source. MIL is ten of these
// units, so 12 mil is 120 in a record.
constexpr int U = 1016;   // database units per 0.1 mil (the image file unit)

// ---- reading what was written ---------------------------------------------------------------
struct rec {
  char letter;
  std::vector<long long> v;
};

long long field(const std::string &w) {
  // The decoder knows no sign, so it is taken off here. The wide result is needed for "-.....0",
  // which is -2147483648, because its magnitude does not fit an int.
  if (!w.empty() && w[0] == '-') return -static_cast<long long>(exci_decode_b64_number(w.c_str() + 1));
  return exci_decode_b64_number(w.c_str());
}

std::vector<rec> records(const std::string &path) {
  std::vector<rec> out;
  std::istringstream in(tavtest::read_file(path));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ws(line);
    std::string w;
    ws >> w;
    // A blank line gives a record with letter 0 and no fields, so stray empty lines show up in the
    // record counts.
    rec r{w.empty() ? '\0' : w[0], {}};
    while (ws >> w) r.v.push_back(field(w));
    out.push_back(r);
  }
  return out;
}

std::vector<std::string> lines(const std::string &path) {
  std::vector<std::string> out;
  std::istringstream in(tavtest::read_file(path));
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// The layer numbers of the records, in order of first appearance.
std::vector<long long> layer_numbers(const std::vector<rec> &rs) {
  std::vector<long long> n;
  for (const auto &r : rs)
    if (!r.v.empty() && std::find(n.begin(), n.end(), r.v[0]) == n.end()) n.push_back(r.v[0]);
  return n;
}

// The D-code of every record, in order.
std::vector<long long> dcodes_of(const std::string &path) {
  std::vector<long long> d;
  // A record with fewer than two fields gives -1, which keeps the positions in step with the
  // records.
  for (const auto &r : records(path)) d.push_back(r.v.size() > 1 ? r.v[1] : -1);
  return d;
}

// D-code -> aperture line after "=", from <job>.apt.
std::map<long long, std::string> apertures(const std::string &path) {
  // "7=pad1.img POS 1.0000" becomes entry 7 with everything after the equal sign. Lines beginning
  // with # are skipped. If a D-code came twice, the later line would replace the earlier one.
  std::map<long long, std::string> m;
  for (const auto &l : lines(path))
    if (!l.empty() && l[0] != '#') m[std::atoll(l.c_str())] = l.substr(l.find('=') + 1);
  return m;
}

// ---- a job to write -------------------------------------------------------------------------------
struct writer_case {
  // Members are built in the order they are declared and destroyed in reverse: the database must
  // exist before the job, and the job before the step made in it.
  tavtest::scratch_db db;
  tavtest::test_job job;
  int step;
  std::string dir;
  tav_out_params_struc out{};
  // Backs the layer pointer in the output record, so it has to outlive the write call.
  std::vector<tav_out_lyr_struc> entries;
  explicit writer_case(const std::string &name) : job(name), step(tavtest::make_step(job, "pcb")) {
    dir = tavtest::writer_out_dir(db, out);
    out.format = TAV_FORMAT_EXCI;
    out.stpid = step;
  }
  int layer(const std::string &name, int type = DML_LYR_SIGNAL) {
    // The row is added to the job's matrix first; the layer of the step is then looked up by that
    // name.
    tavtest::add_row(job, name, DML_CTX_BOARD, type);
    return tavtest::layer_of(step, name);
  }
  // The name of the written step's job (it names the set).
  std::string job_name() const {
    // The name comes from the step set in the output record, not from the job member. The board
    // round trip points the record at a step of another job, and the paths below follow it.
    char n[DML_NAME_LEN + 1] = "";
    dml__data_id2name(dml_ent_job(out.stpid), n);
    return n;
  }
  // Worked out anew on each call, so a changed prefix, suffix or folder takes effect at once. The
  // folder here must be kept equal to the one in the output record.
  std::string set() const { return dir + "/" + std::string(out.prefix) + job_name() + std::string(out.suffix); }
  std::string img() const { return set() + "/pcb.img"; }
  std::string apt() const { return set() + "/" + job_name() + ".apt"; }
  int write(const std::vector<std::string> &layers) {
    // The entries are rebuilt for each call, which lets a case write several times with different
    // layers. With no layers the record gets a null pointer and a count of 0.
    entries.assign(layers.size(), tav_out_lyr_struc{});
    for (size_t i = 0; i < layers.size(); i++)
      std::snprintf(entries[i].name, sizeof entries[i].name, "%s", layers[i].c_str());
    out.lyrs = entries.empty() ? nullptr : entries.data();
    out.num_lyrs = static_cast<int>(entries.size());
    return tav__exci_write(&out);
  }
  // The job's default aperture file <job dir>/user/excimg.apt.
  void default_apt(const std::string &text) {
    char path[DML_PATH_LEN + 1] = "";
    dml_prop_struc p[] = {{"dir_path", path}};
    ASSERT_EQ(dml__data_getv(job, p, 1), 0);
    tavtest::write_file(std::string(path) + "/user/excimg.apt", text);
  }
};

void set_out_flag(int lyr, int ind, int value) {
  // The attribute is defined in the job on first use; later calls find its number and add just the
  // value. The feature index counts from 0, whereas the writer's messages count from 1, so index 0
  // is reported as Index=1.
  int num = -1;
  if (dml__atr_num(lyr, ".out_flag", DML_ATR_CLASS_FEATURE, &num) != 0)
    num = tavtest::define_attr(dml_ent_job(lyr), ".out_flag", DML_ATR_INT, DML_ATR_CLASS_FEATURE);
  dml_fatr_set_struc set;
  dml__fatr_struc_reset(lyr, &set);
  dml__fatr_struc_add(lyr, num, &set, value);
  ASSERT_EQ(dml__fatr_set_f(lyr, &set, ind, 0, 0), 0);
}

int lib_rect(int job, int w, int h) {
  dml_fsymlib_struc d{DML_FSYMLIB_TYPE_RECT, {w, h}};
  int st = 0, sym = 0;
  EXPECT_EQ(dml__fsymlib_create(job, &d, &st, &sym), 0);
  // The creator also returns the kind of symbol. The callers pass DML_F_SYM_LIB themselves along
  // with the id, so another kind would make their pads refer to the wrong thing.
  EXPECT_EQ(st, DML_F_SYM_LIB);
  return sym;
}

// ---- forms ----------------------------------------------------------------------------------------
TEST(ExciWriteForms, RecordsAndApertureLines) {
  struct row {
    char letter;
    // The third row covers both ends of the int range. The smallest int is spelled -2147483647 - 1
    // because 2147483648 is no int literal; its magnitude is 2 * 64^5, five zero digits followed
    // by the digit for 2.
    std::vector<int> v;
    const char *text;
  } rows[] = {
      {'F', {0, 1, 100, -100}, "F . / Y/ -Y/\n"},
      {'S', {1, 2, 63, 64, 0, -1}, "S / 0 z ./ . -/\n"},
      {'A', {3, 10000, 2, 2147483647, -2147483647 - 1, 0, 0, 0, 0}, "A 1 EQ0 0 zzzzz/ -.....0 . . . .\n"},
  };
  for (const auto &r : rows) {
    std::string buf;
    exci_put_record(buf, r.letter, r.v.data(), static_cast<int>(r.v.size()));
    EXPECT_EQ(buf, r.text);
  }
  EXPECT_STREQ(exci_apt_header, "#UNIT=MIL\n#GRANULARITY=0.1\n");
  // The last argument marks a sub-image and adds " POS 1.0000"; a plain aperture ends after its
  // name.
  EXPECT_EQ(exci_apt_line(3, "cir12.000", false), "3=cir12.000\n");
  EXPECT_EQ(exci_apt_line(7, "pad1.img", true), "7=pad1.img POS 1.0000\n");
  EXPECT_EQ(exci_apt_rect_name("20.000", "30.000"), "rc20.000x30.000");
  EXPECT_EQ(exci_apt_round_name("15.500"), "cir15.500");
}

// ---- layer numbers --------------------------------------------------------------------------------
struct run_case {
  const char *name;
  std::vector<std::vector<int>> layers;   // polarity (0, 1) of each feature per output layer
  std::vector<std::vector<long long>> numbers;   // layer numbers of each output layer's records
  std::vector<size_t> records;            // records per output layer
};

TEST(ExciWriteRuns, PolarityRunsAreNumbered) {
  // Every change of polarity starts a new layer number, and numbering goes on from one output
  // layer to the next: one run in the first layer takes 1, so positive, negative, positive in the
  // second take 2, 3 and 4. Negatives before the first positive are not written. A layer left
  // without records still uses up a number, so the layer after it starts at 2.
  const run_case cases[] = {
      {"positive_then_three_runs", {{0, 0}, {0, 1, 0}}, {{1}, {2, 3, 4}}, {2, 3}},
      {"leading_negatives_skipped", {{1, 1, 0, 1}}, {{1, 2}}, {2}},
      {"empty_layer_takes_a_number", {{}, {0}}, {{}, {2}}, {0, 1}},
      {"only_negatives", {{1}, {0}}, {{}, {2}}, {0, 1}},
  };
  for (const auto &c : cases) {
    writer_case w(std::string("runs_") + c.name);
    std::vector<std::string> names;
    for (size_t i = 0; i < c.layers.size(); i++) {
      names.push_back("l" + std::to_string(i));
      int lyr = w.layer(names.back());
      // One place: each feature overlaps the others, so the sort keeps the runs.
      for (int pol : c.layers[i]) tavtest::add_pad(lyr, 0, 0, 10 * MIL, 0, 0, 0, pol);
    }
    ASSERT_EQ(w.write(names), 0) << c.name;
    std::vector<rec> rs = records(w.img());
    // The records of the output layers follow each other in the file. The expected counts cut it
    // into parts, and at keeps the start of the next part.
    size_t at = 0;
    for (size_t i = 0; i < c.layers.size(); i++) {
      std::vector<rec> part(rs.begin() + static_cast<long>(at), rs.begin() + static_cast<long>(at + c.records[i]));
      at += c.records[i];
      EXPECT_EQ(layer_numbers(part), c.numbers[i]) << c.name << " layer " << i;
    }
    // The parts must use up the whole file, so a record too many is noticed as well.
    EXPECT_EQ(at, rs.size()) << c.name;
  }
}

TEST(ExciWriteRuns, GetLayersHook) {
  struct hook_case {
    const char *name;
    // The backslashes are doubled so that the two characters reach the shell's printf, which turns
    // them into line ends.
    const char *answer;   // printf text of the first layer's answer ("" for no answer file)
    int status;
    // In the good case the comment, the empty line and the blanks round the 10 are ignored. The
    // second layer gets no answer and takes the next number, 11. The other answers must give
    // exactly one number that is not negative: two numbers and a word are both a wrong count,
    // reported as 2 and 0.
    std::vector<long long> numbers;   // of all records
    const char *message;
  } cases[] = {
      {"answer_ten", "# site numbers\\n\\n  10  \\n", 0, {10, 11}, nullptr},
      {"two_numbers_for_one_run", "5\\n6\\n", 307010, {}, "Num files : 1, Num layers : 2"},
      {"negative_number", "-3\\n", 307009, {}, "Layer : -3"},
      {"garbage", "ten\\n", 307010, {}, "Num files : 1, Num layers : 0"},
  };
  for (const auto &c : cases) {
    site_dir s("exci_hook");
    writer_case w(std::string("hook_") + c.name);
    // The first layer has a type of its own, so that the type word handed to the script can be
    // told from a default.
    int a = w.layer("a", DML_LYR_SOLDER_MASK), b = w.layer("b");
    tavtest::add_pad(a, 0, 0, 10 * MIL);
    tavtest::add_pad(b, 0, 0, 10 * MIL);
    // The second layer's run answers nothing: the script leaves no file.
    s.script("hooks/excimg/get_layers", std::string("#!/bin/sh\necho \"$@\" >> ") + (s / "args") +
                                            "\n[ \"$2\" = a ] && printf '%b' '" + c.answer + "' > \"$1\"\nexit 0\n");
    log_capture log;
    EXPECT_EQ(w.write({"a", "b"}), c.status) << c.name;
    if (c.message) {
      EXPECT_NE(log.text().find(c.message), std::string::npos) << c.name << log.text();
    }
    if (!c.status) {
      EXPECT_EQ(layer_numbers(records(w.img())), c.numbers) << c.name;
    }
    // Arguments: answer file, layer, type, context, serial, runs, job, step;
    // the answer file lay in a private folder that is gone.
    std::vector<std::string> args = lines(s / "args");
    ASSERT_FALSE(args.empty()) << c.name;
    std::istringstream ws(args[0]);
    std::vector<std::string> words;
    for (std::string word; ws >> word;) words.push_back(word);
    ASSERT_EQ(words.size(), 8u) << args[0];
    // The first word is the path of the answer file, which is not known beforehand, so it is left
    // out of the comparison.
    EXPECT_EQ(std::vector<std::string>(words.begin() + 1, words.end()),
              (std::vector<std::string>{"a", "solder_mask", "board", "1", "1", w.job_name(), "pcb"}));
    EXPECT_FALSE(fs::exists(fs::path(words[0]).parent_path())) << words[0];
  }
}

// The runner splits its argument text at blanks: an argument holding one
// (here the exchange folder) is refused before the hook runs.
TEST(ExciWriteRuns, HookArgumentWithABlank) {
  site_dir s("exci_hook_blank");
  tavtest::temp_dir tmp("with blank");
  // The blank is in the folder name itself, so a path made below it holds one too.
  std::string spaced = tmp / "a b";
  fs::create_directories(spaced);
  writer_case w("hook_blank");
  tavtest::add_pad(w.layer("a"), 0, 0, 10 * MIL);
  s.script("hooks/excimg/get_layers", "#!/bin/sh\necho ran > " + (s / "ran") + "\n");
  // The setting is global. It is made after the case has been built and taken back right after the
  // write, before any check, so a failed check cannot leave it behind.
  gen__cfg_set("tmp_dir", spaced.c_str());
  log_capture log;
  int status = w.write({"a"});
  gen__cfg_set("tmp_dir", nullptr);
  EXPECT_EQ(status, 307001);
  EXPECT_NE(log.text().find("is empty or holds white space"), std::string::npos) << log.text();
  EXPECT_FALSE(fs::exists(s / "ran"));
  // The refused run must leave nothing in the exchange folder.
  EXPECT_TRUE(tavtest::dir_names(spaced).empty());
}

// ---- records --------------------------------------------------------------------------------------
TEST(ExciWriteRecords, LargeAperturesArcsAndSurfaces) {
  writer_case w("records");
  int lyr = w.layer("top");
  // The 1200 mil pad has no aperture of its own and is drawn with several records. The 1000 mil
  // pad next to it is still a single flash, which places the limit at 1000 mil or above and below
  // 1200.
  tavtest::add_pad(lyr, 0, 0, 1200 * MIL);
  tavtest::add_pad(lyr, 3000 * MIL, 0, 1000 * MIL);
  tavtest::add_arc(lyr, 0, 0, 10 * U, 0, 5 * U, 0, 2 * MIL, 1);
  ASSERT_EQ(w.write({"top"}), 0);
  std::map<long long, std::string> apt = apertures(w.apt());
  std::vector<rec> rs = records(w.img());
  int flashes = 0, pieces = 0;
  bool arc = false;
  for (const auto &r : rs) {
    // Records are told apart by the aperture they use: 1000 mil is the flash and 2 mil is the arc.
    // What remains must be pieces of the large pad.
    if (r.letter == 'F' && apt[r.v[1]] == "cir1000.000") {
      flashes++;
      // 3000 mil at ten units per mil.
      EXPECT_EQ(r.v[2], 30000);
    } else if (r.letter == 'A' && apt[r.v[1]] == "cir2.000") {
      arc = true;
      // After layer, D-code and the constant 2 come the centre 5,0 and the ends 10,0 and 0,0. The
      // arc was added from 0,0 to 10,0, so its ends stand in the opposite order in the record.
      EXPECT_EQ(r.v, (std::vector<long long>{1, r.v[1], 2, 5, 0, 10, 0, 0, 0}));
    } else {
      pieces++;
      EXPECT_TRUE(r.letter == 'S' || r.letter == 'A' || r.letter == 'F');
    }
  }
  EXPECT_EQ(flashes, 1);
  EXPECT_TRUE(arc);
  EXPECT_GT(pieces, 1);
  for (const auto &a : apt) EXPECT_EQ(a.second.find("cir1200"), std::string::npos) << a.second;

  writer_case s("records_surface");
  int sl = s.layer("top");
  tavtest::add_rect_surface(sl, 0, 0, 100 * MIL, 50 * MIL);
  {
    log_capture log;
    // Without filling, a surface makes the write fail, and no step image is left behind.
    EXPECT_EQ(s.write({"top"}), 307001);
    EXPECT_NE(log.text().find("layer top: a surface cannot be written"), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("INTERNAL"), std::string::npos) << log.text();   // a user error, not a failed check
    EXPECT_FALSE(fs::exists(s.img()));
  }
  // With filling on, the same surface is drawn with strokes, here 10 mil wide, and the write that
  // was refused above succeeds.
  s.out.surface_fill = 1;
  s.out.fill_value = 10 * MIL;
  ASSERT_EQ(s.write({"top"}), 0);
  EXPECT_FALSE(records(s.img()).empty());
}

// Library rectangles: square-shaped ones and turned ones are named by their
// outline; a pad at a free angle that is no quarter turn has no aperture.
TEST(ExciWriteRecords, LibraryRectanglesAndAngles) {
  writer_case w("rects");
  int lyr = w.layer("top");
  int r = lib_rect(w.job, 20 * MIL, 30 * MIL);
  tavtest::add_pad(lyr, 0, 0, r, DML_F_SYM_LIB, 0);
  tavtest::add_pad(lyr, 0, 0, r, DML_F_SYM_LIB, 1);
  ASSERT_EQ(w.write({"top"}), 0);
  std::map<long long, std::string> apt = apertures(w.apt());
  // A quarter turn swaps the sides in the name, so one symbol takes two D-codes. Comparing the
  // whole map also shows that no third aperture was written.
  EXPECT_EQ(apt, (std::map<long long, std::string>{{1, "rc20.000x30.000"}, {2, "rc30.000x20.000"}}));

  writer_case f("free_angle");
  int fl = f.layer("top");
  dml_feat_struc pad{};
  pad.flags.type = DML_F_TYPE_PAD;
  pad.flags.sym_type = DML_F_SYM_LIB;
  pad.flags.orient = DML_F_ORIENT_FREE;
  pad.sym = lib_rect(f.job, 20 * MIL, 30 * MIL);
  // 270 degrees is a whole number of quarter turns, so the free angle comes down to swapped sides.
  pad.rotation = 270;
  ASSERT_EQ(dml__f_add(fl, &pad, nullptr, 0), 0);
  ASSERT_EQ(f.write({"top"}), 0);
  EXPECT_EQ(apertures(f.apt())[1], "rc30.000x20.000");
  // The same pad is added once more at 45 degrees. The layer now holds a pad that can be written
  // and one that cannot, and the second fails the whole write.
  pad.rotation = 45;
  ASSERT_EQ(dml__f_add(fl, &pad, nullptr, 0), 0);
  log_capture log;
  EXPECT_EQ(f.write({"top"}), 307001);
  EXPECT_NE(log.text().find("at 45 degrees cannot be written"), std::string::npos) << log.text();
}

// ---- D-codes ----------------------------------------------------------------------------------------
TEST(ExciWriteDcodes, FirstUseOwnDcodesAndDefaultFile) {
  writer_case w("dcodes");
  int lyr = w.layer("top");
  tavtest::add_pad(lyr, 0, 0, 12 * MIL);
  tavtest::add_line(lyr, 0, 0, 100 * MIL, 0, 8 * MIL, DML_F_SYM_SQUARE);
  tavtest::add_pad(lyr, 10 * MIL, 0, 12 * MIL);
  // The last argument gives this pad D-code 15 of its own. It is kept because nothing else claims
  // it.
  tavtest::add_pad(lyr, 20 * MIL, 0, 30 * MIL, 0, 0, 0, 0, 15);
  ASSERT_EQ(w.write({"top"}), 0);
  // Free D-codes are given out from 1 in order of first use, and the second 12 mil pad shares
  // number 1 with the first.
  EXPECT_EQ(dcodes_of(w.img()), (std::vector<long long>{1, 2, 1, 15}));
  EXPECT_EQ(lines(w.apt()), (std::vector<std::string>{"#UNIT=MIL", "#GRANULARITY=0.1", "1=cir12.000",
                                                      "2=rc8.000x8.000", "15=cir30.000"}));

  // D-code 15 of the default file holds another symbol: the pad takes a free
  // one; "20=CIR12" is copied as it stood and used by an output flag.
  w.default_apt("#UNIT=MIL\n  15=CIR25  \n20=CIR12\n");
  // The first pad now asks for D-code 20, whose line in the default file describes the same 12 mil
  // round aperture.
  set_out_flag(lyr, 0, 20);
  ASSERT_EQ(w.write({"top"}), 0);
  EXPECT_EQ(dcodes_of(w.img()), (std::vector<long long>{20, 1, 2, 3}));
  EXPECT_EQ(lines(w.apt()), (std::vector<std::string>{"#UNIT=MIL", "#GRANULARITY=0.1", "1=rc8.000x8.000",
                                                      "2=cir12.000", "3=cir30.000", "15=CIR25", "20=CIR12"}));
}

TEST(ExciWriteDcodes, OutputFlags) {
  struct flag_case {
    const char *name;
    const char *default_file;
    int status;
    const char *message;
  } cases[] = {
      {"two_symbols_one_flag", nullptr, 307013, "Out_flag = 5"},
      {"flag_names_other_size", "5=CIR40\n", 307013, "Layer=top,Index=1,Out_flag=5"},
  };
  for (const auto &c : cases) {
    writer_case w(std::string("flags_") + c.name);
    int lyr = w.layer("top");
    tavtest::add_pad(lyr, 0, 0, 12 * MIL);
    tavtest::add_pad(lyr, 0, 0, 14 * MIL);
    set_out_flag(lyr, 0, 5);
    set_out_flag(lyr, 1, 5);
    if (c.default_file) w.default_apt(c.default_file);
    log_capture log;
    EXPECT_EQ(w.write({"top"}), c.status) << c.name;
    EXPECT_NE(log.text().find(c.message), std::string::npos) << c.name << ": " << log.text();
  }

  // A 20 x 20 mil library rectangle may use the default file's square "3=rc20x20".
  writer_case w("flags_square_rect");
  int lyr = w.layer("top");
  // The quarter turn changes nothing for equal sides, so the turned rectangle still matches the
  // square line.
  tavtest::add_pad(lyr, 0, 0, lib_rect(w.job, 20 * MIL, 20 * MIL), DML_F_SYM_LIB, 1);
  set_out_flag(lyr, 0, 3);
  w.default_apt("3=rc20x20\n");
  ASSERT_EQ(w.write({"top"}), 0);
  EXPECT_EQ(records(w.img())[0].v[1], 3);
  // The line is copied as it stood, not rewritten with three decimals.
  EXPECT_EQ(lines(w.apt()).back(), "3=rc20x20");
}

TEST(ExciWriteDcodes, DefaultFileFromTheEnvironment) {
  writer_case w("dcodes_env");
  int lyr = w.layer("top");
  tavtest::add_pad(lyr, 0, 0, 12 * MIL);
  set_out_flag(lyr, 0, 7);
  std::string file = tavtest::write_file(w.db.path() + "/site.apt", "7=cir12\n");
  // The variable is given the path of a file here, not of a folder. It is removed straight after
  // the write, so that the checks below cannot leave it set for later tests.
  setenv("HALVERN_APT_DIR", file.c_str(), 1);
  log_capture log;
  int status = w.write({"top"});
  unsetenv("HALVERN_APT_DIR");
  ASSERT_EQ(status, 0);
  EXPECT_NE(log.text().find("Reading apertures file - " + file), std::string::npos);
  EXPECT_EQ(lines(w.apt()).back(), "7=cir12");
}

// ---- sub-images -------------------------------------------------------------------------------------
struct sub_image_job : writer_case {
  // The layer that is written and the symbol that becomes a sub-image; tests add to either before
  // writing.
  int lyr, sym;
  explicit sub_image_job(const std::string &name) : writer_case(name) {
    lyr = layer("top");
    sym = tavtest::make_symbol(job, "e.pad1.img");
    tavtest::add_pad(sym, 0, 0, 9 * MIL);
    // The line ends at 20,10 mil, with unequal coordinates, so that a turn or a mirror shows in
    // the written numbers.
    tavtest::add_line(sym, 0, 0, 20 * MIL, 10 * MIL, 3 * MIL);
    tavtest::add_pad(lyr, 0, 0, sym, DML_F_SYM_LIB, 0, 0);
    // The middle placement is turned by a quarter and mirrored, while the outer two are alike. The
    // symbol therefore gives two sub-images for three flashes.
    tavtest::add_pad(lyr, 500 * MIL, 0, sym, DML_F_SYM_LIB, 1, 1);
    tavtest::add_pad(lyr, 900 * MIL, 0, sym, DML_F_SYM_LIB, 0, 0);
  }
};

TEST(ExciWriteSubImages, FilesNamesAndDcodes) {
  sub_image_job w("subimg");
  ASSERT_EQ(w.write({"top"}), 0);
  // The file name is the symbol name without "e.", and a turned or mirrored form adds its quarter
  // turns and a y. The apertures inside the symbol are numbered after those of the step image, as
  // 3 and 4.
  EXPECT_EQ(lines(w.apt()), (std::vector<std::string>{"#UNIT=MIL", "#GRANULARITY=0.1", "1=pad1.img POS 1.0000",
                                                      "2=pad1-1y.img POS 1.0000", "3=cir9.000", "4=cir3.000"}));
  EXPECT_EQ(dcodes_of(w.img()), (std::vector<long long>{1, 2, 1}));
  // Each file holds the symbol turned and mirrored as its aperture, on layer 1.
  std::vector<rec> plain = records(w.set() + "/pad1.img"), turned = records(w.set() + "/pad1-1y.img");
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[1].v, (std::vector<long long>{1, 4, 0, 0, 200, 100}));
  ASSERT_EQ(turned.size(), 2u);
  // The end 200,100 becomes -200,100 by the mirror, and the clockwise quarter turn takes x,y to
  // y,-x, which gives 100,200.
  EXPECT_EQ(turned[1].v, (std::vector<long long>{1, 4, 0, 0, 100, 200}));   // mirrored in x, then a quarter turn clockwise
  // Apertures first used inside a sub-image have no file of their own.
  EXPECT_EQ(tavtest::dir_names(w.set()),
            (std::vector<std::string>{"pad1-1y.img", "pad1.img", "pcb.img", w.job_name() + ".apt"}));
}

// Symbols whose sub-image names fall together get files of their own.
TEST(ExciWriteSubImages, SymbolsOfOneName) {
  sub_image_job w("subimg_names");
  // "pad1" and "e.pad1.img" would both be written as pad1.img. The symbol that comes second adds
  // its D-code 3 to the name.
  int other = tavtest::make_symbol(w.job, "pad1");
  tavtest::add_pad(other, 0, 0, 4 * MIL, DML_F_SYM_SQUARE);
  tavtest::add_pad(w.lyr, 0, 900 * MIL, other, DML_F_SYM_LIB);
  ASSERT_EQ(w.write({"top"}), 0);
  std::vector<std::string> apt = lines(w.apt());
  EXPECT_NE(std::find(apt.begin(), apt.end(), "1=pad1.img POS 1.0000"), apt.end());
  EXPECT_NE(std::find(apt.begin(), apt.end(), "3=pad1_3.img POS 1.0000"), apt.end());
  EXPECT_EQ(records(w.set() + "/pad1.img").size(), 2u);
  EXPECT_EQ(records(w.set() + "/pad1_3.img").size(), 1u);
}

// An output flag naming a default-file sub-image of the symbol's name (in
// any case): the line is copied and the file takes the line's name.
TEST(ExciWriteSubImages, DefaultFileSubImage) {
  sub_image_job w("subimg_default");
  set_out_flag(w.lyr, 0, 4);
  // The flag on the first flash picks this line. Its name differs from the symbol's only in case,
  // and that still counts as a match.
  w.default_apt("4=PAD1.img POS 1.0000\n");
  ASSERT_EQ(w.write({"top"}), 0);
  EXPECT_EQ(records(w.img())[0].v[1], 4);
  std::vector<std::string> apt = lines(w.apt());
  EXPECT_NE(std::find(apt.begin(), apt.end(), "4=PAD1.img POS 1.0000"), apt.end());
  EXPECT_TRUE(fs::exists(w.set() + "/PAD1.img"));

  sub_image_job other("subimg_default_other");
  set_out_flag(other.lyr, 0, 4);
  other.default_apt("4=pad2.img POS 1.0000\n");
  log_capture log;
  // Here the line names a different sub-image, so the flag contradicts the symbol and the write is
  // refused, as with an aperture of another size.
  EXPECT_EQ(other.write({"top"}), 307013);
  EXPECT_NE(log.text().find("Layer=top,Index=1,Out_flag=4"), std::string::npos);
}

TEST(ExciWriteSubImages, NegativeFeatureInASymbol) {
  sub_image_job w("subimg_negative");
  tavtest::add_pad(w.sym, 0, 0, 2 * MIL, 0, 0, 0, 1);
  log_capture log;
  // The step image is written before the sub-images, so the negative pad in the symbol is met only
  // when pcb.img is already complete.
  EXPECT_EQ(w.write({"top"}), 307001);
  EXPECT_NE(log.text().find("symbol e.pad1.img holds a negative feature"), std::string::npos) << log.text();
  EXPECT_TRUE(fs::exists(w.img()));   // files written before the failure stay
}

TEST(ExciWriteSubImages, GetApersHook) {
  struct apers_case {
    const char *name;
    // Answers pair with the input by order, one name for each sub-image; comment and empty lines
    // do not count. A name that leads out of the set folder is refused, as is a wrong number of
    // names.
    const char *answer;
    int status;
    std::vector<std::string> apt;
  } cases[] = {
      {"renames", "# names\\nround.img\\n\\nturned.img\\n", 0,
       {"1=round.img POS 1.0000", "2=turned.img POS 1.0000", "3=cir9.000", "4=cir3.000"}},
      {"wrong_count", "one.img\\n", 307011, {}},
      {"name_climbs_out", "../x.img\\nturned.img\\n", 307001, {}},
  };
  for (const auto &c : cases) {
    site_dir s("exci_apers");
    sub_image_job w(std::string("apers_") + c.name);
    // The script keeps a copy of its input in the site folder, because the private folder with the
    // original is gone once the write returns.
    s.script("hooks/excimg/get_apers", std::string("#!/bin/sh\ncp \"$1\" ") + (s / "input") + "\necho \"$@\" > " +
                                           (s / "args") + "\nprintf '%b' '" + c.answer + "' > \"$2\"\n");
    log_capture log;
    ASSERT_EQ(w.write({"top"}), c.status) << c.name << log.text();
    // One line per sub-image: the plain form, then the one turned by 90 degrees and mirrored. The
    // repeated plain placement adds no third line.
    EXPECT_EQ(lines(s / "input"), (std::vector<std::string>{"e.pad1.img 0 no none", "e.pad1.img 90 yes none"}));
    std::istringstream ws(lines(s / "args").at(0));
    std::vector<std::string> words;
    for (std::string word; ws >> word;) words.push_back(word);
    ASSERT_EQ(words.size(), 4u);
    EXPECT_EQ(words[2], w.job_name());
    EXPECT_EQ(words[3], "pcb");
    EXPECT_FALSE(fs::exists(fs::path(words[0]).parent_path()));
    if (c.status == 307011) {
      EXPECT_NE(log.text().find("Actual num = 2, Hook num = 1"), std::string::npos);
    }
    // The failing answers end here, since their aperture file is not compared.
    if (c.status) continue;
    // The first two lines are the unit and granularity header.
    std::vector<std::string> apt = lines(w.apt());
    EXPECT_EQ(std::vector<std::string>(apt.begin() + 2, apt.end()), c.apt);
    EXPECT_TRUE(fs::exists(w.set() + "/round.img"));
    EXPECT_TRUE(fs::exists(w.set() + "/turned.img"));
  }
}

// ---- the set, refused paths and files ------------------------------------------------------------------
TEST(ExciWriteSet, FolderNamesAndRefusals) {
  writer_case w("set");
  int lyr = w.layer("top");
  tavtest::add_pad(lyr, 0, 0, 12 * MIL);
  std::snprintf(w.out.prefix, sizeof w.out.prefix, "pre_");
  std::snprintf(w.out.suffix, sizeof w.out.suffix, ".set");
  ASSERT_EQ(w.write({"top"}), 0);
  EXPECT_EQ(tavtest::dir_names(w.dir), (std::vector<std::string>{"pre_" + w.job_name() + ".set"}));
  EXPECT_EQ(tavtest::dir_names(w.set()), (std::vector<std::string>{"pcb.img", w.job_name() + ".apt"}));

  log_capture log;
  // A null record is refused with the general error status before any field of it is read.
  EXPECT_EQ(tav__exci_write(nullptr), 307001);
  EXPECT_EQ(w.write({"missing"}), 307001);
  EXPECT_NE(log.text().find("layer missing does not exist in step pcb"), std::string::npos);

  // A file where the set folder goes.
  std::snprintf(w.out.prefix, sizeof w.out.prefix, "file_");
  // A plain file under the name of the set folder keeps the folder from being created; the message
  // must name the full path.
  tavtest::write_file(w.set(), "x");
  EXPECT_NE(w.write({"top"}), 0);
  EXPECT_NE(log.text().find("Unable to create dir : " + w.set()), std::string::npos) << log.text();
  w.out.prefix[0] = '\0';

  // The longest folder, prefix and suffix a record holds: the set folder is
  // longer than a record's folder, its files are written.
  std::string deep = w.dir;
  while (deep.size() < 512) deep += "/abcdefghijklmnopqrstuvwxyz";
  // Cut to exactly 512 characters. The path was grown in pieces of 26 letters so that no single
  // folder name becomes too long for the file system.
  deep.resize(512);
  fs::create_directories(deep);
  std::snprintf(w.out.dir_path, sizeof w.out.dir_path, "%s", deep.c_str());
  // The writer uses the folder in the output record and the path helpers use this member, so both
  // are changed together.
  w.dir = deep;
  // With 99 characters at each end and the job name between them, the set path is at least 198
  // characters longer than its parent folder.
  std::snprintf(w.out.prefix, sizeof w.out.prefix, "%s", std::string(99, 'p').c_str());
  std::snprintf(w.out.suffix, sizeof w.out.suffix, "%s", std::string(99, 's').c_str());
  ASSERT_EQ(w.write({"top"}), 0);
  EXPECT_TRUE(fs::exists(w.img()));
  EXPECT_TRUE(fs::exists(w.apt()));

  // A '/' in the prefix would put the set elsewhere: refused whole.
  std::snprintf(w.out.prefix, sizeof w.out.prefix, "../");
  EXPECT_EQ(w.write({"top"}), 307001);
  EXPECT_NE(log.text().find("output path refused"), std::string::npos);
}

// A stop at any step of the output is 307014; a step image stopped half
// way is removed, one completed before the stop stays.
TEST(ExciWriteSet, StopRequests) {
  // The step image is finished before the aperture file is written. A stop at 1 to 4 therefore
  // leaves neither file, and a stop at 5 falls between the two and leaves only the image.
  for (int at = 1; at <= 5; at++) {
    writer_case w("stop_" + std::to_string(at));
    int lyr = w.layer("top");
    tavtest::add_pad(lyr, 0, 0, 12 * MIL);
    gen__com_progress_stop_at(at);
    int status = w.write({"top"});
    // Switched off before the checks, as the counter is global and would stop the next round.
    gen__com_progress_stop_at(0);
    EXPECT_EQ(status, 307014) << "stop at step " << at;
    EXPECT_EQ(fs::exists(w.img()), at == 5) << "stop at step " << at;
    EXPECT_FALSE(fs::exists(w.apt())) << "stop at step " << at;
  }
}

TEST(ExciWriteSet, OutConstThatIsAFolder) {
  site_dir s("exci_out_const");
  // A folder is made where a settings file is expected. The write must report it and not go on
  // with built-in values.
  fs::create_directories(s / "hooks/out_const");
  writer_case w("out_const_dir");
  w.layer("top");
  log_capture log;
  EXPECT_EQ(w.write({"top"}), 307001);
  EXPECT_NE(log.text().find("Illegal file type - " + (s / "hooks/out_const")), std::string::npos);
}

// ---- the round trip ---------------------------------------------------------------------------------
// A feature as the round trip compares it: its kind and its box in 0.1 mil.
using fkey = std::tuple<int, int, int, int, int>;

fkey key_of(const dml_feat_struc &f) {
  mat_limits_struc b;
  dml__f_limits(&f, &b);
  // Rounding to whole file units: 101600 / 1016 gives 100. It hides differences below the
  // resolution of the image file.
  auto r = [](int v) { return static_cast<int>(std::lround(v / static_cast<double>(U))); };
  return {static_cast<int>(f.flags.type), r(b.xmin), r(b.ymin), r(b.xmax), r(b.ymax)};
}

struct collect_struc {
  std::vector<std::vector<fkey>> runs;
  // pol is the polarity of the previous feature and has no meaning while counted is 0.
  int pol = 0, counted = 0;
};

int collect_cb(dml_feat_struc *f, const mat_trans_struc *, int, void *udata) {
  auto *c = static_cast<collect_struc *>(udata);
  int pol = f->flags.polarity;
  // Negatives before the first positive are dropped, as they are in the written file. For
  // polarities 1, 1, 0, 1 the first two return here and the last two open a run each.
  if (!c->counted && pol) return 0;
  // The first feature opens a run without looking at pol. The count goes up on the left side of
  // the test, so it rises for each feature that gets this far.
  if (!c->counted++ || pol != c->pol) c->runs.emplace_back();
  c->pol = pol;
  c->runs.back().push_back(key_of(*f));
  return 0;
}

// What each polarity run of an output layer holds, as the writer walks it.
std::vector<std::vector<fkey>> expected_runs(int lyr, const tav_out_params_struc &out) {
  int sorted = -1, second = -1;
  // Sorting may put its result in a separate layer. That one is walked in place of the original
  // and closed afterwards; if there is none, the layer itself is walked.
  EXPECT_EQ(dml__lpol_sort(lyr, 20, 10000, 20, 1, 0, 1, 1, &sorted, &second), 0);
  dml_ftravel_struc prm{};
  // Placements and texts are broken into plain features, because the image read back holds them in
  // that form.
  prm.break_sr = prm.break_text = 1;
  prm.surface_fill = out.surface_fill;
  prm.fill_value = out.fill_value;
  collect_struc c;
  prm.callback = collect_cb;
  prm.udata = &c;
  EXPECT_EQ(dml__ftravel(sorted > 0 ? sorted : lyr, &prm, nullptr), 0);
  if (sorted > 0) dml__data_close(sorted);
  // A layer without written features still takes a number, so one empty run stands for it and
  // keeps the numbering in step.
  if (c.runs.empty()) c.runs.emplace_back();
  return c.runs;
}

std::vector<fkey> keys_of(int lyr) {
  std::vector<fkey> k;
  for (auto &f : tavtest::layer_features(lyr)) {
    k.push_back(key_of(f));
    // The features are handed over to the caller and have to be freed one by one once their key is
    // taken.
    dml__f_free(&f, 1);
  }
  return k;
}

// Every expected feature has one read feature of its kind whose box lies
// within 0.1 mil of it; none is left over.
std::string unmatched(std::vector<fkey> expected, std::vector<fkey> got) {
  std::sort(got.begin(), got.end());
  // A read feature can be used once. Without this mark, two equal expected features could both
  // match a single read one.
  std::vector<bool> used(got.size());
  int missing = 0;
  std::string first;
  for (const auto &e : expected) {
    // Starts at the first read feature of the same kind whose left edge is at most one unit lower.
    // The smallest int as bottom edge keeps entries with exactly that left edge in the range. For
    // an expected left edge of 100 the search covers 99 to 101.
    auto lo = std::lower_bound(got.begin(), got.end(), fkey{std::get<0>(e), std::get<1>(e) - 1, INT32_MIN, 0, 0});
    bool hit = false;
    for (auto it = lo; it != got.end() && std::get<0>(*it) == std::get<0>(e) && std::get<1>(*it) <= std::get<1>(e) + 1;
         ++it) {
      size_t i = static_cast<size_t>(it - got.begin());
      if (used[i] || std::abs(std::get<2>(*it) - std::get<2>(e)) > 1 || std::abs(std::get<3>(*it) - std::get<3>(e)) > 1 ||
          std::abs(std::get<4>(*it) - std::get<4>(e)) > 1)
        continue;
      used[i] = hit = true;
      break;
    }
    // The counter rises on every miss, but the text is made for the first one alone.
    if (!hit && !missing++)
      first = "kind " + std::to_string(std::get<0>(e)) + " box " + std::to_string(std::get<1>(e)) + "," +
              std::to_string(std::get<2>(e)) + " " + std::to_string(std::get<3>(e)) + "," +
              std::to_string(std::get<4>(e));
  }
  // The size check catches read features that no expected one has used; those would not count as
  // missing.
  if (missing || expected.size() != got.size())
    return std::to_string(missing) + " of " + std::to_string(expected.size()) + " unmatched (first " + first + "), " +
           std::to_string(got.size()) + " read";
  return "";
}

int read_set(int job, const std::string &dir) {
  tav_inp_struc e;
  std::strncpy(e.lib.path, dir.c_str(), TAV_INP_PATH_LEN);
  e.lib.is_dir = 1;
  int s = tav__exci_identify(job, &e, 1, 0);
  if (s) return s;
  int brk = 0;
  return tav__exci_translate(job, &e, 1, 0, &brk);
}

// Writes the layers, reads the set into a fresh job "<job>_rt" (left open)
// and compares step "pcb.img" layer by layer number with the runs the
// writer walked.
void round_trip(writer_case &w, const std::vector<std::string> &layers) {
  ASSERT_EQ(w.write(layers), 0);
  // The second job gets a name derived from the written one, so a caller can find it again after
  // the comparison.
  int back = tavtest::make_job(w.job_name() + "_rt");
  ASSERT_EQ(read_set(back, w.set()), 0);
  int step = tavtest::child_of(back, DML_ENT_TYPE_STP, "pcb.img");
  ASSERT_GT(step, 0);
  // Counts runs over all layers from 1, as the writer does when no hook answers. It must not start
  // again with each layer.
  int number = 0;
  for (const auto &name : layers) {
    for (const auto &run : expected_runs(tavtest::layer_of(w.step, name), w.out)) {
      int lyr = tavtest::layer_of(step, std::to_string(++number));
      // A missing layer is treated as holding no features. That is right for an empty run and
      // shows up as a mismatch for one that has features.
      std::string why = unmatched(run, lyr > 0 ? keys_of(lyr) : std::vector<fkey>{});
      EXPECT_EQ(why, "") << name << " as layer " << number;
    }
  }
}

TEST(ExciWriteRoundTrip, BuilderJob) {
  writer_case w("rt_builder");
  int top = w.layer("top"), paste = w.layer("paste", DML_LYR_SOLDER_PASTE);
  int sym = tavtest::make_symbol(w.job, "e.pad1.img");
  tavtest::add_pad(sym, 0, 0, 9 * MIL);
  tavtest::add_pad(sym, 20 * MIL, 0, 6 * MIL, DML_F_SYM_SQUARE);
  int rect = lib_rect(w.job, 20 * MIL, 50 * MIL);
  tavtest::add_pad(top, 100 * MIL, 100 * MIL, 40 * MIL);
  tavtest::add_pad(top, 200 * MIL, 100 * MIL, 40 * MIL, DML_F_SYM_SQUARE);
  tavtest::add_pad(top, 300 * MIL, 100 * MIL, rect, DML_F_SYM_LIB, 1);
  tavtest::add_pad(top, 400 * MIL, 100 * MIL, sym, DML_F_SYM_LIB, 0);
  // Three quarter turns with a mirror, which gives the sub-image the name pad1-3y.img looked up
  // below.
  tavtest::add_pad(top, 500 * MIL, 100 * MIL, sym, DML_F_SYM_LIB, 3, 1);
  tavtest::add_line(top, 0, 0, 300 * MIL, 77 * MIL, 8 * MIL);
  tavtest::add_arc(top, 0, 0, 100 * MIL, 0, 50 * MIL, 0, 5 * MIL, 1);
  tavtest::add_arc(top, 0, 0, 100 * MIL, 0, 50 * MIL, 0, 5 * MIL, 0);
  // Runs: positive, a negative hole over it, positive again over the hole.
  tavtest::add_pad(paste, 1000 * MIL, 1000 * MIL, 100 * MIL);
  tavtest::add_pad(paste, 1000 * MIL, 1000 * MIL, 50 * MIL, 0, 0, 0, 1);
  tavtest::add_pad(paste, 1000 * MIL, 1000 * MIL, 20 * MIL);
  // top is one positive run and takes number 1; the three runs of paste take 2, 3 and 4.
  round_trip(w, {"top", "paste"});
  // The sub-images came back as symbols holding the symbol's features.
  int back = tavtest::child_of(-1, DML_ENT_TYPE_JOB, w.job_name() + "_rt");
  int turned = tavtest::child_of(back, DML_ENT_TYPE_SYM, "e.pad1-3y.img");
  int plain = tavtest::child_of(back, DML_ENT_TYPE_SYM, "e.pad1.img");
  ASSERT_GT(plain, 0);
  ASSERT_GT(turned, 0);
  // A symbol keeps its features in a layer of its own, so its id has to be turned into that
  // layer's id first.
  int plain_lyr = -1;
  ASSERT_EQ(dml__fsym_stpid2lyrid(plain, &plain_lyr), 0);
  EXPECT_EQ(unmatched(keys_of(sym), keys_of(plain_lyr)), "");
}

// Boards of the shared data, read by the host program, written with their
// surfaces filled and read back.
TEST(ExciWriteRoundTrip, GerberLayers) {
  struct board {
    const char *folder;
    std::vector<std::string> layers;
  } boards[] = {
      {"gerber/eagle-newer", {"copper_top.gbr", "copper_bottom.gbr", "silkscreen_top.gbr", "drills.xln"}},
      {"gerber/pcb-rnd-power-art", {"power-art.gtl", "power-art.gbl", "power-art.gts", "power-art.gto", "power-art.xln"}},
  };
  for (const auto &b : boards) {
    const std::string in = tavtest::shared_data(b.folder);
    // The boards come from outside the test. If a folder is absent, the test ends as skipped and
    // not as failed.
    if (!fs::exists(in)) GTEST_SKIP() << "shared data folder absent: " << in;
    writer_case w("rt_gerber");
    std::string dbq = tavtest::shell_quote(w.db.path());
    tavtest::tool_result r = tavtest::run_tav("--db " + dbq + " job create rt_gerber_src");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    r = tavtest::run_tav("--db " + dbq + " --quiet input " + tavtest::shell_quote(in) +
                         " --job rt_gerber_src --step pcb");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // The job the program filled, opened here; its step is written.
    int src = tavtest::make_job("rt_gerber_src");
    int step = tavtest::child_of(src, DML_ENT_TYPE_STP, "pcb");
    ASSERT_GT(step, 0);
    // From here the case writes the step of the imported job. Both fields have to change: the
    // record tells the writer what to write, and the member tells round_trip which layers to
    // compare.
    w.out.stpid = w.step = step;
    // Surfaces would be refused without filling. The expected runs are walked with the same two
    // values, so both sides see the same strokes.
    w.out.surface_fill = 1;
    w.out.fill_value = 5 * MIL;
    // A layer missing after the import is reported here by name, not later as a failed write.
    for (const auto &l : b.layers) ASSERT_GT(tavtest::layer_of(step, l), 0) << b.folder << " " << l;
    SCOPED_TRACE(b.folder);
    round_trip(w, b.layers);
  }
}

// ---- the host program -------------------------------------------------------------------------------
TEST(ExciWriteTool, WritesTheSetWithSiteHooks) {
  tavtest::scratch_db db;
  std::string dbq = tavtest::shell_quote(db.path());
  {
    int job = tavtest::make_job("tool_job");
    int step = tavtest::make_step(job, "pcb");
    tavtest::add_row(job, "top", DML_CTX_BOARD, DML_LYR_SIGNAL);
    tavtest::add_pad(tavtest::layer_of(step, "top"), 0, 0, 12 * MIL);
    // Saved and closed before the program runs, since the program reads the job from the database
    // and shares no memory with this process.
    ASSERT_EQ(dml__data_save(job), 0);
    ASSERT_EQ(dml__data_close_no_delete(job), 0);
  }
  site_dir s("exci_tool");
  // The answer 7 replaces the number 1 that the layer would get without a hook, which proves that
  // the script was used.
  s.script("hooks/excimg/get_layers", "#!/bin/sh\necho 7 > \"$1\"\n");
  s.file("hooks/out_const", "EXCIMG polarity_level 5 0 3\n");
  std::string out = db.path() + "/out";
  tavtest::tool_result r = tavtest::run_tav("--db " + dbq + " --site " + tavtest::shell_quote(s.dir.str()) +
                                            " write excimg --job tool_job --step pcb --layer top --prefix p_ --dir " +
                                            tavtest::shell_quote(out));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(out + "/p_tool_job/pcb.img"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(out + "/p_tool_job/tool_job.apt"), std::string::npos) << r.out;
  EXPECT_EQ(layer_numbers(records(out + "/p_tool_job/pcb.img")), (std::vector<long long>{7}));

  // No layer is named this time, and the command must fail instead of writing an empty set.
  r = tavtest::run_tav("--db " + dbq + " write excimg --job tool_job --step pcb --dir " + tavtest::shell_quote(out));
  EXPECT_NE(r.code, 0);
  EXPECT_NE((r.out + r.err).find("nothing selected"), std::string::npos) << r.out << r.err;
}

} // namespace
