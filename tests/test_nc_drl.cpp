// The dictionary-driven NC engine: the tokenizer and its dictionary, the
// interpreter (tool table, arcs, packages, options, levels), the word sets
// compared with their tables, step and repeat, the TruDrill and
// experimental Sieb & Meyer translations, the mended faults, bad input and
// the host program's --format road.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "builder.h"
#include "builder_feat.h"
#include "files.h"
#include "input_files.h"
#include "nc_layer.h"
#include "tool.h"
#include "axy/axy.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "nc/tav_drl.h"
#include "nc/tav_drlbase.h"
#include "nc/tav_ism.h"
#include "nc/tav_itru.h"
#include "tav_inp_api.h"

namespace {

constexpr double kDb = 10160000.0;

using quiet = tavtest::quiet_log;

tav_axy_struc decimal(int units = 0) {
  tav_axy_struc a;
  a.units = units;
  a.nf[0] = 6;   // numbers without a point are whole units
  a.nf[1] = 0;
  a.decimal = 1;
  a.sep = '\n';
  return a;
}

// Built on first use and never deleted, so the tests share one scratch job and step and no
// destructor runs at exit. The helpers that name their own files and layers count runs up to keep
// the names apart.
tavtest::nc_scratch &env() {
  static auto *e = new tavtest::nc_scratch("nc_drl");
  return *e;
}

using feat = tavtest::nc_feat;
std::vector<feat> features(int lyr) { return tavtest::nc_features(lyr); }

using pts = std::vector<std::pair<double, double>>;

// What one translation left behind. The features are read back even when the status is an error,
// so a test can also check what had been written before the failure.
struct run_result {
  int status;
  std::string err;
  std::vector<feat> f;
  int lyr;
  // Takes the pads in layer order and rounds them to four decimals, so that a list of literals can
  // be compared with ==: a hole at 1 + 3 * 0.1 comes out as exactly 1.3.
  pts pads() const {
    pts p;
    for (const feat &x : f)
      if (x.type == DML_F_TYPE_PAD) p.push_back({std::round(x.xs * 1e4) / 1e4, std::round(x.ys * 1e4) / 1e4});
    return p;
  }
  int count(int type) const {
    return static_cast<int>(std::count_if(f.begin(), f.end(), [&](const feat &x) { return x.type == type; }));
  }
};

// An entry of format for a new layer holding program.
tav_inp_struc entry_for(const std::string &program, int format, int *lyr, int tool_units = 0,
                        const tav_axy_struc &a = decimal()) {
  tavtest::nc_scratch &e = env();
  std::string path = e.next(".nc", program, lyr);
  tav_inp_struc in;
  gen__str_ncpy(in.lib.path, path.c_str(), TAV_INP_PATH_LEN);
  in.lib.axy = a;
  in.user.identify = 1;
  in.user.format = format;
  in.user.visible = 1;
  in.layer.target = *lyr;
  in.stpid = e.step;
  // Tool diameters have units of their own, apart from those in axy: with tool_units 1 a C1.5 is
  // 1.5 mm while X and Y are still read in inches. Both slots are set alike.
  in.u.nc.slot[0].units = tool_units;
  in.u.nc.slot[1].units = tool_units;
  return in;
}

// Through the translate function of the format (29 TruDrill, else experimental S&M).
run_result translate(const std::string &program, int format = TAV_FORMAT_TRUDRL, int tool_units = 0) {
  quiet q;
  int lyr = -1;
  tav_inp_struc in = entry_for(program, format, &lyr, tool_units);
  // Cleared first, so that the text fetched below cannot be left over from an earlier program.
  gen__err_ext_clear();
  // Starts at 1 so that the check after the call proves the translate function wrote 0 itself.
  int brk = 1;
  int st = format == TAV_FORMAT_TRUDRL ? itru_translate(env().job, &in, 1, 0, &brk)
                                       : itru_translate_sm(env().job, &in, 1, 0, &brk);
  EXPECT_EQ(brk, 0);
  // Braced initialisers run from left to right: the error text is fetched before features() goes
  // back into the library.
  return {st, gen__err_ext_get(st), features(lyr), lyr};
}
run_result sm(const std::string &program) { return translate(program, TAV_FORMAT_SM_EXP); }

// The TruDrill dictionary with interpreter options of the caller.
run_result run_options(const std::string &program, int o1, int o2, int o3, int o4, int o5) {
  quiet q;
  int lyr = -1;
  tav_inp_struc in = entry_for(program, TAV_FORMAT_TRUDRL, &lyr);
  gen__err_ext_clear();
  EXPECT_EQ(drl_set_format(TAV_FORMAT_TRUDRL), 0);
  // Whichever test comes first builds the dictionary; later ones attach the stored one.
  EXPECT_EQ(itru_tru_store.built ? drl_dict_attach(&itru_tru_store.dict) : itru_build_tru_dict(), 0);
  drlbase_reset(o1, o2, o3, o4, o5);
  int st = drlbase_load(env().job, &in, 0);
  // A failed load is not run, but the cleanup below happens on both paths, and st keeps the first
  // error.
  if (!st) st = drlbase_run(0);
  drlbase_cleanup();
  return {st, gen__err_ext_get(st), features(lyr), lyr};
}

// ---- the number text converter --------------------------------------------------------
TEST(DrlStr2Num, NumbersByTheFormatInInches) {
  auto fmt = [](int units, int zeroes, int nf0, int nf1, int dec) {
    tav_axy_struc a = decimal(units);
    a.zeroes = zeroes;
    a.nf[0] = nf0;
    a.nf[1] = nf1;
    a.decimal = static_cast<unsigned char>(dec);
    return a;
  };
  // In a 2.4 format "125" is counted from its last digit, 125 / 10^4 = 0.0125, while with zeroes 2
  // "15" is filled from its first digit and gives 15.0. "-3" has no point, so the digit counts
  // apply although decimal is on: -3 / 10^4. In millimetres 25.4 comes back as one inch.
  struct row {
    const char *text;
    tav_axy_struc a;
    double want;
  } rows[] = {
      {"0.125", fmt(0, 0, 2, 4, 1), 0.125},  {"1", fmt(0, 0, 6, 0, 1), 1.0},  {"125", fmt(0, 0, 2, 4, 0), 0.0125},
      {"15", fmt(0, 2, 2, 4, 0), 15.0},      {"25.4", fmt(1, 0, 3, 3, 1), 1.0},
      {"-3", fmt(0, 0, 2, 4, 1), -0.0003},   {"100000", fmt(0, 0, 2, 0, 0), 100000.0},
      // far beyond the 32-bit database range, still a number
      {"9999999999.5", fmt(0, 0, 2, 4, 1), 9999999999.5},
  };
  for (const row &r : rows) {
    double v = 0;
    ASSERT_EQ(tav__axy_str2num(r.text, std::strlen(r.text), &r.a, &v, 0), 0) << r.text;
    // The tolerance grows with the wanted value, as the spacing of doubles does, and is never
    // below 1e-9.
    EXPECT_NEAR(v, r.want, 1e-9 * std::max(1.0, std::fabs(r.want))) << r.text;
  }
  double v = 0;
  tav_axy_struc a = decimal();
  EXPECT_EQ(tav__axy_str2num("1x", 2, &a, &v, 0), AXY_ERR_NUMBER);
  EXPECT_EQ(tav__axy_str2num("", 0, &a, &v, 0), AXY_ERR_NUMBER);
  // Forty digits are refused, unlike the ten-digit number in the table, and with the same status
  // as a stray letter or an empty text.
  std::string many(40, '9');
  EXPECT_EQ(tav__axy_str2num(many.c_str(), many.size(), &a, &v, 0), AXY_ERR_NUMBER);
}

// ---- tokenizer ----------------------------------------------------------------------
struct tokens {
  // Stays -1 when tokenize() gives up early: a failed ASSERT there returns from the helper only,
  // so callers must check status before they touch cmd.
  int status = -1;
  drl_prg_cmd_struc *cmd = nullptr;
  int num = 0;
  // The struct owns the command array. It is passed by pointer and must not be copied, or the
  // array would be freed twice.
  ~tokens() { drl_free_cmds(&cmd, &num); }
  // A command's id is an index into the dictionary, and the token number is found there under
  // cmd_name. This reads the live drl_obj, so call it before the format or dictionary changes.
  int token(int i) const { return drl_obj.dictionary.drl_cmd[cmd[i].id].cmd_name; }
};

// Returns void because the ASSERT macros need it; the result goes through t. The format,
// dictionary, remark characters and merge switch are all global state of the tokenizer and are set
// before the file is read.
void tokenize(const std::string &program, int merge, tokens *t) {
  quiet q;
  std::string path = env().dir.file("t" + std::to_string(env().runs++) + ".nc", program);
  ASSERT_EQ(drl_set_format(TAV_FORMAT_TRUDRL), 0);
  ASSERT_EQ(itru_tru_store.built ? drl_dict_attach(&itru_tru_store.dict) : itru_build_tru_dict(), 0);
  ASSERT_EQ(drl_set_remark_chars("#/"), 0);
  // With merge on, a position written after a word goes into that word's x and y; with merge off
  // it becomes a _POS command of its own.
  drl_set_pos_merge(merge);
  tav_axy_struc a = decimal();
  ASSERT_EQ(drl_read_file(path.c_str(), &a), 0);
  t->status = drl_tokenize(&t->cmd, &t->num);
}

TEST(DrlTokenizer, CommandsWordTextsAndMerge) {
  // The token numbers are those of k_tru_want: 43 is T, 42 is C, 48 a position, 20 G01, 28 R, 9
  // G82 and 30 M02. DRL_UNDEF marks an axis the line does not give.
  struct want {
    int token;
    double number, x, y;
    const char *word;
  };
  // Merge changes the commands but not the word texts: without it C still has the text C0.125X1Y2,
  // and X1Y2 comes once more as a position. The text of G82 keeps its ",0.05", which is where the
  // pitch of a package is written.
  struct row {
    const char *line;
    int merge;
    std::vector<want> cmds;
  } rows[] = {
      {"T1C0.125X1Y2", 1, {{43, 1, DRL_UNDEF, DRL_UNDEF, "T1"}, {42, 0.125, 1, 2, "C0.125X1Y2"}}},
      {"T1C0.125X1Y2", 0,
       {{43, 1, DRL_UNDEF, DRL_UNDEF, "T1"}, {42, 0.125, DRL_UNDEF, DRL_UNDEF, "C0.125X1Y2"}, {48, 0, 1, 2, "X1Y2"}}},
      {"G01X1.0Y2.0", 1, {{20, 0, 1, 2, "G01X1.0Y2.0"}}},
      {"G01X1.0Y2.0", 0, {{20, 0, DRL_UNDEF, DRL_UNDEF, "G01X1.0Y2.0"}, {48, 0, 1, 2, "X1.0Y2.0"}}},
      // a coordinate before any word is a POS; its text runs from the first X or Y
      {"Y3M02", 1, {{48, 0, DRL_UNDEF, 3, "Y3M02"}, {30, 0, DRL_UNDEF, DRL_UNDEF, "M02"}}},
      {"R3X0.1", 1, {{28, 3, 0.1, DRL_UNDEF, "R3X0.1"}}},
      {"G82X0Y0,0.05", 1, {{9, 0, 0, 0, "G82X0Y0,0.05"}}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.line) + (r.merge ? " merge" : " no merge"));
    tokens t;
    tokenize(std::string(r.line) + "\n", r.merge, &t);
    ASSERT_EQ(t.status, 0);
    ASSERT_EQ(t.num, static_cast<int>(r.cmds.size()));
    for (int i = 0; i < t.num; i++) {
      EXPECT_EQ(t.token(i), r.cmds[i].token) << i;
      EXPECT_EQ(t.cmd[i].number, r.cmds[i].number) << i;
      EXPECT_NEAR(t.cmd[i].x, r.cmds[i].x, 1e-9) << i;
      EXPECT_NEAR(t.cmd[i].y, r.cmds[i].y, 1e-9) << i;
      EXPECT_STREQ(t.cmd[i].word, r.cmds[i].word) << i;
      EXPECT_EQ(t.cmd[i].line, 1);
    }
  }
  // I and J keep the number as written and its value by the number format.
  tokens t;
  // This part calls the reader directly, so it relies on the format, dictionary and remark
  // characters that the loop above left set. Only merge and the number format are its own.
  tav_axy_struc a = decimal();
  a.decimal = 0;
  a.nf[0] = 2;
  a.nf[1] = 4;
  std::string path = env().dir.file("ij.nc", "G02X1Y1I5000J-2500\n");
  drl_set_pos_merge(1);
  ASSERT_EQ(drl_read_file(path.c_str(), &a), 0);
  ASSERT_EQ(drl_tokenize(&t.cmd, &t.num), 0);
  ASSERT_EQ(t.num, 3);
  EXPECT_EQ(t.cmd[1].number, 5000.0);
  EXPECT_NEAR(t.cmd[1].value, 0.5, 1e-12);
  EXPECT_NEAR(t.cmd[2].value, -0.25, 1e-12);
}

TEST(DrlTokenizer, RemarksLineNumbersAndLongLines) {
  tokens t;
  // The text is 4 + 495 + 4 characters long, which puts X7Y7 at characters 500 to 503.
  std::string longline = "X1Y1" + std::string(495, ' ') + "X7Y7";   // 503 characters
  tokenize("T1\n# remark\n/ remark\n\nX1Y1\n" + longline + "\nX2Y2\n", 1, &t);
  ASSERT_EQ(t.status, 0);
  ASSERT_EQ(t.num, 4);
  EXPECT_EQ(t.cmd[0].line, 1);
  EXPECT_EQ(t.cmd[1].line, 5);   // remarks and the empty line are counted
  EXPECT_EQ(t.cmd[2].line, 6);
  EXPECT_EQ(t.cmd[2].x, 1.0);    // the rest of the long line is lost
  EXPECT_EQ(t.cmd[3].line, 7);
  EXPECT_EQ(t.cmd[3].x, 2.0);
}

TEST(DrlTokenizer, UnknownWordsAreReportedAndTheEleventhAborts) {
  tavtest::temp_dir dir("nc_drl_log");
  std::string log = dir / "log.txt";
  {
    tokens t;
    gen__log_set_file(log.c_str());
    tokenize("Q5\nX1Y1\nQ5 Q5\n", 1, &t);
    // The log file is detached before it is read back below.
    gen__log_set_file(nullptr);
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(t.num, 1);
    std::string text = tavtest::read_file(log);
    size_t n = 0;
    for (size_t at = text.find("Skipped text in : "); at != std::string::npos; at = text.find("Skipped text in : ", at + 1))
      n++;
    EXPECT_EQ(n, 3u) << text;
    EXPECT_NE(text.find("Skipped text in : Q5 Q5 (Line 3)"), std::string::npos) << text;
  }
  // Ten unknown words are still only reported. Nothing follows Q11 in the other program, so the
  // limit has to be noticed when the word is counted, not when the next one begins.
  std::string ten, eleven;
  for (int i = 1; i <= 10; i++) ten += "Q" + std::to_string(i) + "\n";
  eleven = ten + "Q11\n";
  {
    tokens t;
    tokenize(ten + "X1Y1\n", 1, &t);
    EXPECT_EQ(t.status, 0);
  }
  {
    tokens t;
    tokenize(eleven, 1, &t);   // the eleventh is the file's last word
    EXPECT_EQ(t.status, DRL_ERR_TOO_MANY);
  }
}

TEST(DrlDictionary, AttachSaveReplaceAndFind) {
  quiet q;
  // Attaching an empty store gives the default entries. The store belongs to this test, which must
  // free its array at the end.
  drl_dict_struc store{};
  ASSERT_EQ(drl_set_format(TAV_FORMAT_SM3000), 0);
  ASSERT_EQ(drl_dict_attach(&store), 0);
  ASSERT_EQ(drl_obj.dictionary.num, 5);   // the defaults
  EXPECT_STREQ(drl_obj.dictionary.drl_cmd[2].cmd_str, "_POS");
  EXPECT_EQ(drl_obj.dictionary.drl_cmd[3].value, 81);
  EXPECT_EQ(drl_dict_set(7, "LONGWORD", drlbase_act_none), 0);   // cut to four characters
  EXPECT_STREQ(drl_obj.dictionary.drl_cmd[5].cmd_str, "LONG");
  EXPECT_NE(drl_dict_set(7, nullptr, drlbase_act_none), 0);
  EXPECT_NE(drl_dict_replace(99, "X", nullptr), 0);   // no entry of that token
  EXPECT_EQ(drl_dict_replace(42, "D", nullptr), 0);
  // Starts at a value no search gives. A token that is not found is not an error: the status is 0
  // and the index becomes -1.
  int index = -2;
  EXPECT_EQ(drl_dict_find(42, &index), 0);
  EXPECT_EQ(index, 1);
  EXPECT_STREQ(drl_obj.dictionary.drl_cmd[1].cmd_str, "D");
  EXPECT_EQ(drl_dict_find(99, &index), 0);
  EXPECT_EQ(index, -1);
  // Starts as a real action, so the null found afterwards must have been written by the call.
  drl_action_fn act = drlbase_act_none;
  EXPECT_EQ(drl_dict_get_action(99, &act), 0);
  EXPECT_EQ(act, nullptr);
  for (int i = 0; i < 30; i++) ASSERT_EQ(drl_dict_set(60, "Z", drlbase_act_none), 0);   // growth
  ASSERT_EQ(drl_dict_save(&store), 0);
  // Five defaults, LONG and thirty times Z make 36, all kept through the growth of the array.
  EXPECT_EQ(store.num, 36);
  // A change of format forgets the dictionary but never frees the store's entries.
  ASSERT_EQ(drl_set_format(TAV_FORMAT_SM1000), 0);
  EXPECT_EQ(drl_obj.dictionary.num, 0);
  ASSERT_EQ(drl_dict_attach(&store), 0);
  // The same pointer, not a copy: after an attach the engine and the store share one array.
  EXPECT_EQ(drl_obj.dictionary.drl_cmd, store.drl_cmd);
  EXPECT_STREQ(drl_obj.dictionary.drl_cmd[35].cmd_str, "Z");
  // The dictionary now holds D at 1, G81 at 3 and LONG at 5. A number of -1 stands for a word
  // written without one.
  int m = -1;
  EXPECT_EQ(drl_match_word("d", 1, -1.0, &m), 0);   // one letter: any case
  EXPECT_EQ(m, 1);
  EXPECT_EQ(drl_match_word("G", 1, 81.4, &m), 0);   // the number is rounded
  EXPECT_EQ(m, 3);
  EXPECT_EQ(drl_match_word("G", 1, 82.0, &m), DRL_ERR_NO_MATCH);
  EXPECT_EQ(drl_match_word("LO", 2, 5.0, &m), 0);   // a longer word: its beginning, case counts
  EXPECT_EQ(m, 5);
  EXPECT_EQ(drl_match_word("lo", 2, 5.0, &m), DRL_ERR_NO_MATCH);
  // A word of 64 letters is refused as an internal error and not as a missing match, so callers
  // must keep such words away from this function.
  std::string w64(64, 'L');
  EXPECT_EQ(drl_match_word(w64.c_str(), 64, -1.0, &m), DRL_ERR_INTERNAL);
  // drl_obj still points at this array after the free. The change of format on the next line makes
  // it forget the pointer before another test uses the engine.
  GEN_FREE(store.drl_cmd);
  drl_set_format(-1);
}

// ---- the built dictionaries, entry by entry ----------------------------------------------
struct entry_want {
  int token;
  const char *word;
};

// The order counts, because expect_dict compares by index. One token may have several words, as 42
// has C and A, and one word may serve two tokens, as M04 does for 22 and 53.
const entry_want k_tru_want[] = {
    {43, "T"},   {42, "C"},   {48, "_POS"}, {8, "G81"},  {36, "G00"},  {1, "M25"},  {11, "M01"}, {15, "M08"},
    {30, "M02"}, {28, "R"},   {21, "M71"},  {16, "M72"}, {0, "G90"},   {17, "G91"}, {26, "M07"}, {33, "%"},
    {13, "M30"}, {12, "M00"}, {14, "M31"},  {52, "/"},   {27, "M48"},  {40, "F"},   {55, "S"},   {56, "H"},
    {23, "M80"}, {24, "M90"}, {25, "??"},   {38, "M70"}, {39, "??"},   {51, "M05"}, {45, "G92"}, {44, "G93"},
    {47, "M16"}, {47, "M17"}, {46, "M15"},  {20, "G01"}, {35, "??"},   {34, "??"},  {4, "G02"},  {3, "G03"},
    {5, "G42"},  {7, "G41"},  {6, "G40"},   {18, "I"},   {19, "J"},    {9, "G82"},  {10, "G83"}, {2, "G84"},
    {37, "G85"}, {41, "M47"}, {29, "P"},    {11, "M24"}, {15, "M27"},  {30, "M26"}, {21, "M29"}, {16, "M28"},
    {22, "M04"}, {26, "M06"}, {42, "A"},    {53, "M04"}, {23, "M21"},  {24, "M22"},
};

// The tokens run as in the table above as far as 29, P, but the words differ: M30 belongs to token
// 13 there and to token 11 here. A word therefore means nothing without its dictionary.
const entry_want k_sm_want[] = {
    {43, "T"},   {42, "$"},   {48, "_POS"}, {8, "G81"},  {36, "G00"},  {1, "M31"},  {11, "M30"}, {15, "??"},
    {30, "M50"}, {28, "??"},  {21, "M71"},  {16, "M72"}, {0, "G90"},   {17, "G91"}, {26, "M20"}, {33, "%"},
    {13, "??"},  {12, "M00"}, {14, "??"},   {52, "/"},   {27, "%%"},   {40, "F"},   {55, "S"},   {56, "H"},
    {23, "M70"}, {24, "M80"}, {25, "??"},   {38, "??"},  {39, "??"},   {51, "M05"}, {45, "G92"}, {44, "G93"},
    {47, "M16"}, {47, "M17"}, {46, "M15"},  {20, "G01"}, {35, "G46"},  {34, "G45"}, {4, "G02"},  {3, "G03"},
    {5, "G42"},  {7, "G41"},  {6, "G40"},   {18, "I"},   {19, "J"},    {9, "??"},   {10, "??"},  {2, "G84"},
    {37, "G85"}, {41, "M97"}, {29, "P"},    {31, "M60"}, {32, "M90"},  {41, "M98"}, {26, "M47"}, {42, "$$"},
    {42, "D"},   {42, "$$$"}, {42, "$$$$"}, {50, "R"},   {53, "M04"},  {23, "M21"}, {24, "M22"},
};

// N is taken from the table itself, and the first assertion stops a dictionary of another length
// before want is indexed past its end.
template <size_t N>
void expect_dict(const drl_dict_struc &d, const entry_want (&want)[N]) {
  ASSERT_EQ(d.num, static_cast<int>(N));
  for (int i = 0; i < d.num; i++) {
    EXPECT_EQ(d.drl_cmd[i].cmd_name, want[i].token) << i << " " << want[i].word;
    EXPECT_STREQ(d.drl_cmd[i].cmd_str, want[i].word) << i;
    // An entry's value is the first number in its word: 81 for G81, 2 for M02, and -1 for a word
    // without digits, such as _POS. The loop stops at the first digit, so atoi sees the whole
    // number.
    int digit = -1;
    for (const char *p = want[i].word; *p && digit < 0; p++)
      if (*p >= '0' && *p <= '9') digit = std::atoi(p);
    EXPECT_EQ(d.drl_cmd[i].value, digit) << want[i].word;
    EXPECT_NE(d.drl_cmd[i].action, nullptr) << i;
  }
}

// Gives the action of the first entry with this word, and null when there is none, which then
// fails the comparison in the caller. Words listed twice, such as M04, can be checked only for
// their first entry.
drl_action_fn action_of(const drl_dict_struc &d, const char *word) {
  for (int i = 0; i < d.num; i++)
    if (std::strcmp(d.drl_cmd[i].cmd_str, word) == 0) return d.drl_cmd[i].action;
  return nullptr;
}

TEST(DrlWordSets, BuiltDictionariesMatchTheirTables) {
  // These two runs are made only for their side effect: each builds its dictionary store if no
  // earlier test has done so.
  translate("X1Y1\n");
  sm("X1Y1\n");
  ASSERT_TRUE(itru_tru_store.built);
  ASSERT_TRUE(itru_sm_store.built);
  expect_dict(itru_tru_store.dict, k_tru_want);
  expect_dict(itru_sm_store.dict, k_sm_want);
  const drl_dict_struc &t = itru_tru_store.dict, &s = itru_sm_store.dict;
  // The pairs show where the two languages part: M30 does nothing in TruDrill but ends a block in
  // Sieb & Meyer, whose M50 to M90 all share one repeat action.
  struct act_row {
    const drl_dict_struc *d;
    const char *word;
    drl_action_fn want;
  } acts[] = {
      {&t, "_POS", drlbase_act_pos},         {&t, "T", drlbase_act_tool_select},
      {&t, "G81", drlbase_act_tru_g81},      {&t, "G00", drlbase_act_rout_mode},
      {&t, "M26", drlbase_act_repeat_pattern}, {&t, "M24", drlbase_act_end_pattern},
      {&t, "M27", drlbase_act_end_step_repeat}, {&t, "%", drlbase_act_begin_pattern},
      {&t, "M30", drlbase_act_none},         {&t, "G41", drlbase_act_comp_left},
      {&s, "_POS", drlbase_act_sm_pos},      {&s, "T", drlbase_act_sm_tool_select},
      {&s, "M31", drlbase_act_sm_block_start}, {&s, "M30", drlbase_act_sm_block_end},
      {&s, "M50", drlbase_act_sm_repeat_block}, {&s, "M60", drlbase_act_sm_repeat_block},
      {&s, "M70", drlbase_act_sm_repeat_block}, {&s, "M80", drlbase_act_sm_repeat_block},
      {&s, "M90", drlbase_act_sm_repeat_block}, {&s, "M97", drlbase_act_skip_line},
      {&s, "G46", drlbase_act_sm_circle_g46}, {&s, "G45", drlbase_act_sm_circle_g45},
  };
  for (const act_row &a : acts) EXPECT_EQ(action_of(*a.d, a.word), a.want) << a.word;
}

// ---- the interpreter --------------------------------------------------------------------
TEST(DrlInterpreter, ToolTableInInchAndMm) {
  run_result r = translate("T1C0.0625\nT2C12.5\nT1\nX1Y1\nT2\nX2Y2\nT3\nX3Y3\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.f.size(), 3u);
  // Sizes are stored at 10,160,000 units to the inch, which is 400,000 to the millimetre: 0.0625 *
  // 10160000 = 635000, and 1.5 mm below gives 600000.
  EXPECT_EQ(r.f[0].size, 635000);    // 0.0625 inch
  EXPECT_EQ(r.f[1].size, 1270000);   // 12.5 is above 2.0: 0.125 inch
  EXPECT_EQ(r.f[2].size, 50800);     // the first 20 tools have 0.005 inch
  EXPECT_EQ(r.f[1].tool, 2);
  r = translate("T1C1.5\nT2C30\nT1\nX1Y1\nT2\nX2Y2\n", TAV_FORMAT_TRUDRL, 1);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.f[0].size, 600000);    // 1.5 mm
  EXPECT_EQ(r.f[1].size, 120000);    // 30 is above 26.0: 0.3 mm
  // Without T and C on one line the C commands that begin a line are tools 1, 2, ...
  r = translate("C0.02\nC0.03\nT2\nX1Y1\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // T2 is the second C line: 0.03 * 10160000 = 304800.
  EXPECT_EQ(r.f[0].size, 304800);
}

TEST(DrlInterpreter, NoCommandArcCentresPackagesAndOptions) {
  // Q is no word of the dictionary and is skipped, which leaves no command at all; the interpreter
  // refuses that just as it refuses an empty file.
  run_result r = translate("Q\n\n");
  EXPECT_EQ(r.status, DRLBASE_ERR_NOT_READY);
  EXPECT_EQ(r.err, "DrillBase Object not initialized.");
  EXPECT_EQ(translate("").status, DRLBASE_ERR_NOT_READY);

  // r = 5 from I and J; the centre lies the short way round.
  for (int cw : {1, 0}) {
    r = translate(std::string("G00X0Y0\n") + (cw ? "G02" : "G03") + "X2.0Y0I3.0J4.0\n");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.f.size(), 1u);
    EXPECT_EQ(r.f[0].type, DML_F_TYPE_ARC);
    EXPECT_EQ(r.f[0].cw, cw == 1);
    EXPECT_NEAR(r.f[0].xc, 1.0, 1e-6);
    // The chord from (0, 0) to (2, 0) is 2 long, so the centre lies on x = 1, at sqrt(5 * 5 - 1 *
    // 1) from the chord: below it for G02 and above it for G03.
    EXPECT_NEAR(r.f[0].yc, cw ? -std::sqrt(24.0) : std::sqrt(24.0), 1e-6);
    EXPECT_EQ(r.f[0].line, 2);
  }

  r = translate("G82X0Y0\nX0.7Y0.3\n");
  ASSERT_EQ(r.status, 0) << r.err;
  pts want;
  // With the default pitch of 0.1, a length of 0.7 gives eight pairs. They are drilled pair by
  // pair across the package, not one row after the other, and the comparison below depends on that
  // order.
  for (int k = 0; k < 8; k++) want.push_back({k / 10.0, 0.0}), want.push_back({k / 10.0, 0.3});
  EXPECT_EQ(r.pads(), want);
  // A package needs an extent in both directions and its second corner straight after G82: a flat
  // box and an M30 in place of the corner both fail.
  EXPECT_EQ(translate("G82X0Y0\nX0.7Y0\n").status, DRLBASE_ERR_CMD);
  EXPECT_EQ(translate("G82X0Y0\nM30\n").status, DRLBASE_ERR_CMD);
  r = translate("G83X0Y0\nX1Y1\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.pads().size(), 8u);
  // The first of the eight holes lies halfway up the left side of the box from (0, 0) to (1, 1),
  // not in a corner.
  EXPECT_EQ(r.pads()[0], std::make_pair(0.0, 0.5));

  // Layer-copy transforms: a pattern repeat moves no hole.
  r = run_options("M25\nX1Y1\nM01\nM02X2Y0\n", 1, 1, 0, 1, 0);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.pads(), (pts{{1, 1}, {1, 1}}));
  // Only the fourth option differs from the run above; with it off, the offset of 2 moves the copy
  // from x = 1 to x = 3.
  r = run_options("M25\nX1Y1\nM01\nM02X2Y0\n", 1, 1, 0, 0, 0);
  EXPECT_EQ(r.pads(), (pts{{1, 1}, {3, 1}}));

  // Two blocks are opened and neither is closed when the program ends.
  r = sm("M31\nM31\nX1Y1\n");
  EXPECT_EQ(r.status, DRLBASE_ERR_NESTING);
  EXPECT_EQ(r.err, "Unbalanced S&R Start/End.");
}

TEST(DrlInterpreter, RoutLinesSlotsAndCompensation) {
  // A compensation word holds until the next one, so the three G01 lines carry 1, 2 and 0. T1C0.04
  // also selects its tool: no other T follows, yet the routs have its size, 0.04 * 10160000 =
  // 406400.
  run_result r = translate("T1C0.04\nX3.0Y3.0G85X4.0Y3.0\nG00X0Y0\nG41\nG01X5.0Y0\nG42\nG01X5Y1\nG40\nG01X0Y1\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.f.size(), 4u);
  EXPECT_EQ(r.f[0].type, DML_F_TYPE_LINE);   // the slot: no hole at its start
  EXPECT_EQ(r.f[0].comp, -1);
  EXPECT_NEAR(r.f[0].xs, 3.0, 1e-9);
  EXPECT_NEAR(r.f[0].xe, 4.0, 1e-9);
  EXPECT_EQ(r.f[1].comp, 1);   // G41
  EXPECT_EQ(r.f[2].comp, 2);   // G42
  EXPECT_EQ(r.f[3].comp, 0);
  EXPECT_EQ(r.f[3].size, 406400);
  // Merge off: the target of G01 is the POS after it.
  r = run_options("G00X0Y0\nG01\nX1Y1\n", 0, 1, 1, 0, 0);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.f.size(), 2u);   // G00's own position is a rout move in rout mode
  EXPECT_NEAR(r.f[1].xe, 1.0, 1e-9);
  EXPECT_NEAR(r.f[1].ye, 1.0, 1e-9);
}

// ---- word sets and their actions --------------------------------------------------------
TEST(DrlWordSets, StandardTruDrillAndSiebMeyerWords) {
  // M30 does not end a TruDrill program here: its action does nothing, and the position after it
  // is still drilled.
  run_result r = translate("X1Y1\nM30\nX2Y2\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.pads(), (pts{{1, 1}, {2, 2}}));
  r = sm("M31\nX1Y1\nM30\n");   // closes the block: nothing reaches the target
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.f.empty());
  EXPECT_EQ(sm("M30\n").status, DRLBASE_ERR_NESTING);

  r = translate("X1Y1\nG84X0.05\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // G84 does not add a second hole at the position before it: one pad is left there, with the size
  // given by X, 0.05 * 10160000 = 508000.
  ASSERT_EQ(r.f.size(), 1u);
  EXPECT_EQ(r.pads(), (pts{{1, 1}}));
  EXPECT_EQ(r.f[0].size, 508000);
  r = translate("X1Y1\nG84X0.005\n");
  EXPECT_EQ(r.status, DRLBASE_ERR_CMD);
  EXPECT_EQ(r.err, "Illegal Circle Radius: 0");

  r = translate("T2\nX1Y1\nT-1\nX2Y2\nT\nX3Y3\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.f.size(), 3u);
  EXPECT_EQ(r.f[0].tool, 2);
  EXPECT_EQ(r.f[1].tool, 2);   // -1: ignored
  EXPECT_EQ(r.f[2].tool, 0);   // no number: tool 0
  r = translate("T4096\nX1Y1\n");
  EXPECT_EQ(r.status, DRLBASE_ERR_CMD);

  // Neither I, J nor an earlier arc gives a radius. One left over from a previous program would
  // make this arc valid, so the error also shows that each program starts without one.
  r = translate("G00X0Y0\nG02X1Y1\n");
  EXPECT_EQ(r.status, DRLBASE_ERR_CMD);
  EXPECT_EQ(r.err, "Bad arc radius");
  // The radius of the previous arc goes on.
  r = translate("G00X0Y0\nG02X2Y0I1J0\nG02X4Y0\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.f.size(), 2u);
  EXPECT_NEAR(r.f[1].xc, 3.0, 1e-6);

  // The tool number stands after the position on the line and still applies to that line's hole.
  r = sm("X1Y2T3\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.f.size(), 1u);
  EXPECT_EQ(r.pads(), (pts{{1, 2}}));
  EXPECT_EQ(r.f[0].tool, 3);
  // Unlike the radius of G02, the R of a circle does not carry over: the third circle has none and
  // fails, while the two before it are already in the layer. The first starts at its top, at y = 1
  // + 0.5.
  r = sm("T1\nG46X1Y1R0.5\nG45X3Y1R0.25\nG46X5Y1\n");
  EXPECT_EQ(r.status, DRLBASE_ERR_CMD);
  EXPECT_EQ(r.err, "Missing radius for circle");
  ASSERT_EQ(r.count(DML_F_TYPE_ARC), 2);
  EXPECT_NEAR(r.f[0].ys, 1.5, 1e-9);
  EXPECT_FALSE(r.f[1].cw);
}

// ---- step and repeat --------------------------------------------------------------------
TEST(DrlStepRepeat, PatternsHoleRepeatsAndCycleRepeats) {
  // The offsets add up: the second M02X2Y0 counts from the first copy, so the hole at x = 1 is
  // repeated at 3 and 5.
  const std::string patt = "M25\nX1Y1\nM01\nM02X2Y0\nM02X2Y0\n";
  run_result r = run_options(patt, 1, 1, 0, 0, 0);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.pads(), (pts{{1, 1}, {3, 1}, {5, 1}}));
  r = translate(patt);   // TruDrill checks for the dummy offset
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.pads(), (pts{{1, 1}, {3, 1}}));
  // Mirror and count words are read from a repeat line that begins with
  // its offset (a position, which drills a hole of its own).
  r = run_options("M25\nX1Y1\nM01\nX0Y2M02M80R2\n", 1, 1, 0, 0, 0);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.pads(), (pts{{1, 1}, {0, 2}, {-1, 3}, {-1, 5}}));   // M80 mirrors x

  r = translate("X1Y1\nR3X0.1\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.pads(), (pts{{1, 1}, {1.1, 1}, {1.2, 1}, {1.3, 1}}));
  // In rout mode G00X1Y1 drills nothing, so the repeat has no hole to copy; that is no error.
  r = translate("G00X1Y1\nR3X0.1\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.f.empty());

  r = translate("G82X0Y0\nX0.1Y0.3\nP2X1\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.pads().size(), 24u);   // the package and two repeats of it
  // The package is two by four holes at 0.1 apart, eight in all, so entries 8 and 16 are the first
  // holes of the two copies, at 1 and 2 times the offset.
  EXPECT_EQ(r.pads()[8], std::make_pair(1.0, 0.0));
  EXPECT_EQ(r.pads()[16], std::make_pair(2.0, 0.0));
}

TEST(DrlStepRepeat, SiebMeyerBlocks) {
  // A block shows only where its repeats put it: the hole at (0.5, 0.5) appears moved by (1, 0)
  // and not at its own place.
  run_result r = sm("M31\nX0.5Y0.5\nX1Y0M50\nM30\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.pads(), (pts{{1.5, 0.5}}));
  r = sm("M31\nX0.5Y0.5\nM30\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.f.empty());
  // Each run adds one layer to the step, its target. A count higher by just one afterwards means
  // that the working layer of the block was removed.
  size_t layers = dml__ent_children(env().step).size();
  r = sm("X1Y1\nX2Y2\n");   // block level 1, opened by the first position
  EXPECT_EQ(dml__ent_children(env().step).size(), layers + 1);   // its block layer is gone
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.pads(), (pts{{1, 1}, {2, 2}}));
  // Blocks nest only to a limited depth, and five open ones are too many.
  r = sm("M31\nM31\nM31\nM31\nM31\n");
  EXPECT_EQ(r.status, DRLBASE_ERR_INTERNAL);
  // A mirrored, a half-turn and a quarter-turn copy of a nested block.
  r = sm("X0Y0\nM31\nX1Y0.5\nX10Y0M70\nX20Y0M90\nX30Y0M60\nM30\nM30\n");
  ASSERT_EQ(r.status, 0) << r.err;
  pts p = r.pads();
  std::sort(p.begin(), p.end());
  EXPECT_EQ(p, (pts{{0, 0}, {9, 0.5}, {19, -0.5}, {29.5, 1}}));
  int n = 0;
  dml__f_count(r.lyr, &n);
  EXPECT_EQ(n, 4);
}

// The same Sieb & Meyer 1000 programs through the Sieb & Meyer reader and
// the dictionary engine give the same holes.
TEST(DrlStepRepeat, SiebMeyerPanelsAsTheSiebMeyerReaderReadsThem) {
  const char *programs[] = {
      "%%1000\nT1\nX0.5Y0.5\nM31\nM31\nX1.0Y1.0\nX2.0Y1.0\nX0.0Y3.0M50\nM30\nX10.0Y0.0M70\nX20.0Y0.0M80\n"
      "X30.0Y0.0M90\nM30\nX5.0Y5.0\nM30\n$\nT1D100\n",
      "T1\nM31\nX2.0Y1.0\nX10.0Y0.0M60\nM30\n",
      "T1\nX1.0Y1.0\nX2.0Y2.0\n",
      // A block a position opened and M30 closed: written where its repeat
      // puts it, not also at its own place; the next position opens a new one.
      "T1\nX1.0Y1.0\nX2.0Y2.0M50\nM30\n",
      "T1\nX1.0Y1.0\nX5.0Y0.0M50\nM30\nX2.0Y2.0\nM30\n",
      "T1\nX1.0Y1.0\nM30\nX2.0Y2.0\nM30\n",
  };
  for (const char *p : programs) {
    SCOPED_TRACE(p);
    run_result ours = sm(p);
    ASSERT_EQ(ours.status, 0) << ours.err;
    int lyr = tavtest::make_layer(env().step, "ism" + std::to_string(env().runs++));
    std::string path = env().dir.file("ism" + std::to_string(env().runs) + ".nc", p);
    tav_axy_struc a = decimal();
    quiet q;
    ASSERT_EQ(ism_read_program(lyr, path.c_str(), &a, 0, TAV_FORMAT_SM1000), 0);
    // Wrapped by hand so that pads() rounds the other reader's holes in the same way. Both lists
    // are then sorted, because only the places must agree, not the order.
    run_result theirs{0, "", features(lyr), lyr};
    pts x = ours.pads(), y = theirs.pads();
    std::sort(x.begin(), x.end());
    std::sort(y.begin(), y.end());
    EXPECT_EQ(x, y);
    // Without this, two readers that both found nothing would count as agreeing.
    EXPECT_FALSE(x.empty());
    for (const feat &f : ours.f) EXPECT_EQ(f.type, DML_F_TYPE_PAD);
  }
  // Copies keep round holes unturned and unmirrored.
  run_result r = sm("M31\nX1.0Y1.0\nX10.0Y0.0M70\nX0.0Y10.0M60\nM30\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // The two features are the mirrored copy and the quarter-turned one. The copy changes their
  // places only; their own flags stay 0.
  for (int ind = 0; ind < 2; ind++) {
    dml_feat_struc f{};
    ASSERT_EQ(dml__f_get_fn(r.lyr, ind, &f, __FILE__, __LINE__), 0);
    EXPECT_EQ(f.flags.orient, 0u);
    EXPECT_EQ(f.flags.mirror, 0u);
    // dml__f_get_fn fills a feature that the caller has to free.
    dml__f_free(&f, 1);
  }
}

// ---- translation --------------------------------------------------------------------------
TEST(DrlTranslate, DictionariesFormatsRemarksAndAlternation) {
  translate("X1Y1\n");
  const drl_cmd_struc *entries = itru_tru_store.dict.drl_cmd;
  const int num = itru_tru_store.dict.num;
  run_result a = translate("# X5Y5\n/ X6Y6\n(X7Y7\nX1Y1\n");   // "(" is no TruDrill remark
  EXPECT_EQ(itru_tru_store.dict.drl_cmd, entries);   // built once, attached since
  EXPECT_EQ(itru_tru_store.dict.num, num);
  EXPECT_EQ(a.pads(), (pts{{7, 7}, {1, 1}}));
  run_result b = sm("(X5Y5\n#X6Y6\nX1Y1\n");
  EXPECT_EQ(drl_obj.format, TAV_FORMAT_SM1000);   // format 9 is tokenized as 23
  EXPECT_EQ(b.pads(), (pts{{6, 6}, {1, 1}}));
  run_result c = translate("T1C0.02\nX1Y1\nR1X1\n");
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.pads(), (pts{{1, 1}, {2, 1}}));
  EXPECT_EQ(itru_tru_store.dict.num, num);
  EXPECT_STREQ(itru_sm_store.dict.drl_cmd[5].cmd_str, "M31");   // the other store is intact
  run_result d = translate("X1Y2T3\n", TAV_FORMAT_SM3000);
  EXPECT_EQ(drl_obj.format, TAV_FORMAT_SM3000);
  EXPECT_EQ(d.pads(), (pts{{1, 2}}));

  int lyr = -1;
  // A format neither function serves: both must refuse the entry, as must a call without a break
  // flag.
  tav_inp_struc e = entry_for("X1Y1\n", TAV_FORMAT_PDA, &lyr);
  int brk = 0;
  quiet q;
  EXPECT_EQ(itru_translate(1, &e, 1, 0, &brk), ITRU_ERR_INTERNAL);
  EXPECT_EQ(itru_translate_sm(1, &e, 1, 0, &brk), ITRU_ERR_INTERNAL);
  EXPECT_EQ(itru_translate(1, &e, 1, 0, nullptr), ITRU_ERR_INTERNAL);
  e.user.format = TAV_FORMAT_TRUDRL;
  // A step id in place of a layer id is refused even though the format is now right.
  e.layer.target = env().step;
  EXPECT_EQ(itru_translate(1, &e, 1, 0, &brk), ITRU_ERR_INTERNAL);
  e.user.identify = 1;
  // Identification succeeds without claiming the file: the status is 0 and the entry's identify
  // mark is cleared.
  EXPECT_EQ(itru_identify(1, &e, 1, 0), 0);
  EXPECT_EQ(e.user.identify, 0);
  EXPECT_EQ(itru_identify(1, &e, 0, 0), ITRU_ERR_INTERNAL);
}

// ---- mended faults -----------------------------------------------------------------------
TEST(DrlFaults, MendedFaults) {
  // The tool table's search for a C stays on the T's line.
  run_result r = translate("T2\nC0.5\nT2\nX1Y1\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // 50800 is the default of 0.005 inch; had the C of the next line been taken for T2, the size
  // would be 5080000.
  EXPECT_EQ(r.f[0].size, 50800);
  // Read from the end, a program of fewer than 50 commands is scanned once.
  r = sm("T1D100\nX1Y1\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // 100 is above 2.0 and is therefore taken as hundredths, like the 12.5 of the tool table test:
  // one inch.
  EXPECT_EQ(r.f[0].size, 10160000);

  // Five turns on one repeat line: (4 - 5) mod 4 is 3 quarter turns.
  r = sm("M31\nX1Y0\nX0Y0M60M90M80\nM30\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.pads().size(), 2u);

  // A tool-off of an earlier program never suppresses a hole of the next.
  r = sm("T1\nX1Y1\nT0\n");
  ASSERT_EQ(r.status, 0) << r.err;
  r = sm("T1\nX1Y2T3\n");
  EXPECT_EQ(r.pads(), (pts{{1, 2}}));
  r = sm("T1\nX1Y2T0\n");   // a tool-off of its own line does
  EXPECT_TRUE(r.f.empty());

  // A DIP pitch of 0 or below is 0.1.
  for (const char *pitch : {",0", ",-0.2", ",0.05"}) {
    r = translate(std::string("G82X0Y0") + pitch + "\nX0.7Y0.3\n");
    ASSERT_EQ(r.status, 0) << pitch << r.err;
    // A pitch of 0.05 gives 0.7 / 0.05 + 1 = 15 pairs, and 0.1 gives 8.
    EXPECT_EQ(r.pads().size(), std::string(pitch) == ",0.05" ? 30u : 16u) << pitch;
  }

  // Counts above 100,000.
  for (const char *p : {"X1Y1\nR100001X0.1\n", "G82X0Y0\nX0.7Y0.3\nP100001X1\n", "M25\nX1Y1\nM01\nX1Y0M02R100001\n"}) {
    // The three programs cover the three kinds of repeat, a hole by R, a package by P and a
    // pattern by M02, each one past the limit.
    r = run_options(p, 1, 1, 0, 0, 0);
    EXPECT_EQ(r.status, DRLBASE_ERR_CMD) << p;
    EXPECT_NE(r.err.find("Illegal repeat count"), std::string::npos) << p;
  }

  // A repeat inside the pattern it would replay, and a cycle repeat that
  // would repeat itself, end.
  r = run_options("M25\nX1Y1\nM02X1Y0\nM01\nM02X1Y0\n", 1, 1, 0, 0, 0);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.pads(), (pts{{1, 1}, {2, 1}}));
  r = translate("X1Y1\nP1X1G84X0.05\nP1X1\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.f.size(), 2u);

  // A word longer than any dictionary word is skipped as unknown.
  r = translate(std::string(70, 'Q') + "\nX1Y1\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.pads(), (pts{{1, 1}}));
  // Without merge, the POS that gives a G84 its radius is no hole.
  r = run_options("X1Y1\nG84X0.05\n", 0, 1, 1, 0, 0);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.f.size(), 1u);
  EXPECT_EQ(r.f[0].size, 508000);

  // A program that ends by closing the level its positions opened keeps them.
  r = sm("X1Y1\nX2Y2\nM30\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.pads(), (pts{{1, 1}, {2, 2}}));

  // Runaway repeats stop with the command status.
  long long old = rd::set_work_limit(1000);
  // 5000 is an allowed repeat count, so it is the work limit of 1000 that stops this program.
  r = translate("X0Y0\nR5000X0.001\n");
  EXPECT_EQ(r.status, DRLBASE_ERR_CMD);
  EXPECT_NE(r.err.find("repeats too much"), std::string::npos) << r.err;
  // Block copies count too: 40 copies of 40 copies of a hole.
  std::string blocks = "M31\nM31\nX0Y0\n";
  for (int i = 0; i < 40; i++) blocks += "X1Y0M50\n";
  blocks += "M30\n";
  for (int i = 0; i < 40; i++) blocks += "X0Y1M50\n";
  r = sm(blocks + "M30\n");
  EXPECT_EQ(r.status, DRLBASE_ERR_CMD);
  EXPECT_NE(r.err.find("repeats too much"), std::string::npos) << r.err;
  rd::set_work_limit(old);
  // The same program under the normal limit: 40 * 40 = 1600 holes, so the failure above came from
  // the limit and not from the nesting.
  r = sm(blocks + "M30\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.f.size(), 1600u);
}

// ---- through the input road and the host program ---------------------------------------------
TEST(DrlRoad, BadInputFailsItsEntryAndTheLayerKeepsItsFeatures) {
  quiet q;
  tavtest::temp_dir dir("nc_drl_road");
  dir.file("arc.tru", "T1C0.02\nX1Y1\nG00X0Y0\nG02X1Y1\nX5Y5\n");
  std::string junk;
  // Eleven unknown words on a single line: the limit counts words, not lines.
  for (int i = 0; i < 11; i++) junk += "Q" + std::to_string(i) + " ";
  dir.file("junk.sm", "X1Y1\n" + junk + "\nX2Y2\n");
  dir.file("huge.tru", "X1Y1\nX99999999999.0Y1\n\x01\x02\xff\n");
  tavtest::test_job job("nc_drl_road");
  int step = tavtest::make_step(job, "pcb");
  // The layer carries the name of the input file, so that the translation of arc.tru is aimed at a
  // layer that already exists.
  int lyr = tavtest::make_layer(step, "arc.tru");
  ASSERT_GE(tavtest::add_pad(lyr, 0, 0, 1000), 0);   // a feature the failed run must keep
  tavtest::entry_list l;
  ASSERT_EQ(tav__inp_create(dir.str().c_str(), 0, &l.inp, &l.num), 0);
  struct want {
    const char *file;
    int format, status;
    const char *text;
  } wants[] = {{"arc.tru", TAV_FORMAT_TRUDRL, DRLBASE_ERR_CMD, "Bad arc radius"},
               {"junk.sm", TAV_FORMAT_SM_EXP, DRL_ERR_TOO_MANY, "Too many errors- aborting.."},
               {"huge.tru", TAV_FORMAT_TRUDRL, AXY_ERR_NUMBER, nullptr}};
  for (const want &w : wants) {
    tav_inp_struc *e = l.find(w.file);
    ASSERT_NE(e, nullptr);
    e->user.identify = 1;
    e->user.format = w.format;
    e->user.visible = 1;
    e->single_layer = 1;
    e->lib.axy = decimal();
  }
  int brk = 0;
  // The call as a whole succeeds although the three entries fail; a failure is reported only in
  // the entry's own status and text.
  ASSERT_EQ(tav__inp_translate(job, step, 0, l.inp, l.num, nullptr, nullptr, &brk), 0);
  for (const want &w : wants) {
    tav_inp_struc *e = l.find(w.file);
    EXPECT_EQ(e->status, w.status) << w.file;
    if (w.text) {
      ASSERT_NE(e->err_text, nullptr) << w.file;
      EXPECT_STREQ(e->err_text, w.text);
    }
  }
  int n = 0;
  dml__f_count(lyr, &n);
  EXPECT_EQ(n, 1);   // the layer of that name is as it was
}

TEST(DrlRoad, HostProgramTranslatesTruDrillAndSiebMeyerInOneRun) {
  tavtest::temp_dir dir("nc_drl_tool");
  // Tool 1 drills one hole and three repeats. Tool 2 drills the pattern hole and one copy, the
  // other M02 being taken as the dummy offset, and cuts the slot. Tool 3 routs three lines and an
  // arc: 4 + 2 + 1 + 3 + 1 = 11 features.
  const std::string tru =
      "M48\nT1C0.0625\nT2C12.5\nT3C0.040\n# header end\n%\nT1\nX1.0Y1.0\nR3X0.1\nT2\nM25\nX0.5Y0.5\nM01\n"
      "M02X1.0Y0\nM02X1.0Y0\nX3.0Y3.0G85X4.0Y3.0\nT3\nG00X0Y0\nG41\nG01X5.0Y0\nG03X5.0Y2.0I0J1.0\nG01X0Y2.0\n"
      "G01X0Y0\nG40\nM30\n";
  dir.file("in/a.tru", tru);
  dir.file("in/b.sm", "%%1000\n(panel\nT1\nX0.5Y0.5\nM31\nX0.2Y0.2\nX3.0Y0M50\nX0Y3.0M60\nM30\nX2.0Y2.0T2\nM30\n");
  // A second TruDrill file, placed after the Sieb & Meyer one by name, so that one run has to
  // serve both dictionaries.
  dir.file("in/c.tru", "T1C0.02\nX9.0Y9.0\n");
  std::string db = tavtest::shell_quote(dir / "db");
  std::string in = tavtest::shell_quote(dir / "in");
  ASSERT_EQ(tavtest::run_tav("--db " + db + " job create j").code, 0);
  tavtest::tool_result r = tavtest::run_tav("--db " + db + " input " + in +
                                            " --job j --step pcb --format TruDrill=*.tru"
                                            " --format \"SM (experim.)=*.sm\" --units inch");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("TruDrill"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("SM (experim.)"), std::string::npos) << r.out;
  r = tavtest::run_tav("--db " + db + " job show j --step pcb --features");
  const std::string &o = r.out;
  size_t a = o.find("layer a.tru:"), b = o.find("layer b.sm:"), c = o.find("layer c.tru:");
  ASSERT_NE(a, std::string::npos) << o;
  ASSERT_NE(b, std::string::npos) << o;
  ASSERT_NE(c, std::string::npos) << o;
  // The search starts at a + 1 to pass over this layer's own heading. For the last layer find
  // gives npos, and substr then simply runs to the end of the text.
  std::string la = o.substr(a, o.find("layer", a + 1) - a);
  // The left limit is half of the 0.04 tool, the right one the arc's reach of 5 + 1 plus 0.02, and
  // the top one the slot at 3 plus half of 0.125.
  EXPECT_NE(la.find("11 features limits -0.02,-0.02 6.02,3.0625"), std::string::npos) << la;
  EXPECT_NE(la.find("pad 4 r62.5"), std::string::npos) << la;
  EXPECT_NE(la.find("pad 2 r125"), std::string::npos) << la;
  EXPECT_NE(la.find("line 1 r125"), std::string::npos) << la;
  EXPECT_NE(la.find("line 3 r40"), std::string::npos) << la;
  EXPECT_NE(la.find("arc 1 r40"), std::string::npos) << la;
  std::string lb = o.substr(b, o.find("layer", b + 1) - b);
  // The block hole (0.2, 0.2) appears at (3.2, 0.2) and, turned by a quarter and moved up by 3, at
  // (-0.2, 3.2). With the holes at (0.5, 0.5) and (2, 2) that makes four, and the default tool of
  // 0.005 adds 0.0025 on each side.
  EXPECT_NE(lb.find("4 features limits -0.2025,0.1975 3.2025,3.2025"), std::string::npos) << lb;
  std::string lc = o.substr(c, o.find("layer", c + 1) - c);
  EXPECT_NE(lc.find("1 features limits 8.99,8.99 9.01,9.01"), std::string::npos) << lc;
}

} // namespace
