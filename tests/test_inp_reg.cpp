// Registration of drill and rout layers: the database's registration by pad
// votes (dml__f_lyrs_reg), the reference layer, the layers that follow the
// first registered one, and the end of a translation with and without it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <sys/wait.h>
#include <string>
#include <vector>

#include "tool.h"
#include "builder.h"
#include "builder_feat.h"
#include "input_files.h"
#include "dml/dml.h"
#include "dml/dml_chk.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"
#include "tav_inp_api.h"

// Declared by hand so the tests can call it directly. It takes the translated entries of a step
// and shifts their drill layers onto the pads of the reference layer. It returns 0 also when there
// is no reference or no layer matches, so a caller cannot tell from the result whether anything
// moved.
int inp_auto_register(int stpid, tav_inp_struc *inp, int num_inp);
// Writes the chosen layer to *refid_p, or -1 with a return value of 0 when no board layer has
// pads. A bad step such as -1 gives INP_ERR_INTERNAL.
int inp_find_reference_layer(int stpid, int *refid_p);

namespace {

struct pt {
  int x, y;
};

// The seed fixes the whole sequence, so a test gets the same points on each run and another seed
// gives unrelated ones. Coordinates stay below 20000000, a little under 2 inches at 10160000 units
// to the inch.
std::vector<pt> random_points(int n, unsigned seed) {
  std::minstd_rand rng(seed);
  std::vector<pt> v;
  for (int i = 0; i < n; i++)
    v.push_back({static_cast<int>(rng() % 20000000), static_cast<int>(rng() % 20000000)});
  return v;
}

// Adds one pad per point at (p.x + dx, p.y + dy). A second call adds to what the layer holds,
// which lets a test mix round and square pads; drill holes are made with it too. The ASSERT lines
// leave only this helper, so the calling test runs on after a failure here, already marked as
// failed.
void add_pads(int lyr, const std::vector<pt> &pts, int dx = 0, int dy = 0, int sym_type = DML_F_SYM_ROUND) {
  ASSERT_EQ(dml__f_read(lyr, 0), 0);
  for (const pt &p : pts) {
    dml_feat_struc f{};
    f.flags.type = DML_F_TYPE_PAD;
    f.flags.sym_type = sym_type;
    f.sym = 254000;
    f.x = p.x + dx;
    f.y = p.y + dy;
    ASSERT_EQ(dml__f_add(lyr, &f, nullptr, 0), 0);
  }
  int one = 1;
  dml_prop_struc rp[] = {{"is_read", &one}};
  ASSERT_EQ(dml__data_setv(lyr, rp, 1), 0);
}

// The first pad of a layer.
pt first_pad(int lyr) {
  // The fetched feature has to be given back with dml__f_free, so its coordinates are copied out
  // first. One pad is enough to measure a registration, as a layer is shifted as a whole by a
  // single offset.
  dml_feat_struc f{};
  EXPECT_EQ(dml__f_get_fn(lyr, 0, &f, __FILE__, __LINE__), 0);
  pt p{f.x, f.y};
  dml__f_free(&f, 1);
  return p;
}

// A translated entry whose layer is lyr.
tav_inp_struc entry_of(int lyr, int status = 0) {
  tav_inp_struc e;
  std::strcpy(e.lib.path, "/x/drill");
  e.user.identify = 1;
  e.user.format = TAV_FORMAT_EXC1;
  e.single_layer = 1;
  e.translated = 1;
  e.status = status;
  e.layer.target = e.layer.result = lyr;
  return e;
}

} // namespace

TEST(DmlLyrsReg, RegistersWhenHalfTheHolesAndThreeLandOnPads) {
  tavtest::test_job job("reg_db_job");
  int step = tavtest::make_step(job, "pcb");
  std::vector<pt> pads = random_points(200, 1);
  int ref = tavtest::make_layer(step, "top");
  add_pads(ref, std::vector<pt>(pads.begin(), pads.begin() + 100));
  add_pads(ref, std::vector<pt>(pads.begin() + 100, pads.end()), 0, 0, DML_F_SYM_SQUARE);
  // Each case puts its holes at pad - (dx, dy) and so expects a move of exactly (dx, dy). To
  // register, at least half of the holes have to land on pads, and at least three of them: two
  // holes that both match are refused, three are accepted.
  struct {
    const char *what;
    std::vector<pt> holes;
    int dx, dy;            // the holes lie at pad - (dx, dy)
    bool registered;
  } cases[] = {
      {"every hole on a pad, offset (0.5, -0.25) inch", std::vector<pt>(pads.begin(), pads.begin() + 150), 5080000,
       -2540000, true},
      {"already in place", std::vector<pt>(pads.begin(), pads.begin() + 40), 0, 0, true},
      {"half the holes on pads, the others elsewhere", {}, 1000000, 2000000, true},
      {"fewer than half on pads", {}, 1000000, 2000000, false},
      {"only two holes", std::vector<pt>(pads.begin(), pads.begin() + 2), 300000, 0, false},
      {"three holes", std::vector<pt>(pads.begin() + 10, pads.begin() + 13), 300000, 0, true},
  };
  std::vector<pt> stray = random_points(30, 9);
  // 30 holes on pads and 30 strays make 30 of 60, exactly half, which still registers.
  cases[2].holes.assign(pads.begin(), pads.begin() + 30);
  cases[2].holes.insert(cases[2].holes.end(), stray.begin(), stray.end());
  // One matching hole fewer makes 29 of 59, just under half, and the layer has to stay where it
  // is.
  cases[3].holes.assign(pads.begin(), pads.begin() + 29);
  cases[3].holes.insert(cases[3].holes.end(), stray.begin(), stray.end());
  int n = 0;
  for (auto &c : cases) {
    int lyr = tavtest::make_layer(step, "drill" + std::to_string(n++));
    add_pads(lyr, c.holes, -c.dx, -c.dy);
    pt before = first_pad(lyr);
    dml_lyr_reg_struc rec{};
    rec.lyr = lyr;
    // Finding no match is not an error: the call returns 0 and rec.registered carries the answer.
    // An invalid reference layer, tried after the loop, does make it fail.
    ASSERT_EQ(dml__f_lyrs_reg(ref, &rec, 1, -1, 0), 0) << c.what;
    EXPECT_EQ(rec.registered != 0, c.registered) << c.what;
    pt after = first_pad(lyr);
    if (c.registered) {
      EXPECT_EQ(rec.trans.target_x, c.dx) << c.what;
      EXPECT_EQ(rec.trans.target_y, c.dy) << c.what;
      EXPECT_EQ(after.x - before.x, c.dx) << c.what;
      EXPECT_EQ(after.y - before.y, c.dy) << c.what;
    } else {
      EXPECT_EQ(after.x, before.x) << c.what;
      EXPECT_EQ(after.y, before.y) << c.what;
    }
  }
  dml_lyr_reg_struc rec{};
  EXPECT_NE(dml__f_lyrs_reg(-1, &rec, 1, -1, 0), 0);
}

TEST(InpRegister, ReferenceLayerAndLayersThatFollowTheFirst) {
  tavtest::test_job job("reg_inp_job");
  tavtest::add_row(job, "doc", DML_CTX_MISC, DML_LYR_DOCUMENT);
  tavtest::add_row(job, "mask", DML_CTX_BOARD, DML_LYR_SOLDER_MASK);
  tavtest::add_row(job, "top", DML_CTX_BOARD, DML_LYR_SIGNAL);
  tavtest::add_row(job, "drill", DML_CTX_BOARD, DML_LYR_DRILL);
  tavtest::add_row(job, "tooling", DML_CTX_BOARD, DML_LYR_DRILL);
  tavtest::add_row(job, "failed", DML_CTX_BOARD, DML_LYR_DRILL);
  int step = tavtest::make_step(job, "pcb");
  int doc = tavtest::layer_of(step, "doc"), mask = tavtest::layer_of(step, "mask"),
      top = tavtest::layer_of(step, "top"), drill = tavtest::layer_of(step, "drill"),
      tooling = tavtest::layer_of(step, "tooling"), failed = tavtest::layer_of(step, "failed");
  std::vector<pt> pads = random_points(60, 3);
  // The document layer has the most pads but is never the reference.
  add_pads(doc, random_points(500, 4));
  add_pads(drill, pads, -5080000, 2540000);
  add_pads(tooling, random_points(3, 5));
  add_pads(failed, random_points(3, 6));
  int ref = 0;
  // At this point only doc and the three drill layers hold pads, and neither kind may be the
  // reference.
  ASSERT_EQ(inp_find_reference_layer(step, &ref), 0);
  EXPECT_EQ(ref, -1) << "no board layer with pads";
  std::vector<tav_inp_struc> inp = {entry_of(drill), entry_of(tooling), entry_of(failed, 72003)};
  pt tool_before = first_pad(tooling), failed_before = first_pad(failed), drill_before = first_pad(drill);
  ASSERT_EQ(inp_auto_register(step, inp.data(), static_cast<int>(inp.size())), 0);
  EXPECT_EQ(first_pad(drill).x, drill_before.x) << "no reference: nothing moves";

  // Board layers with pads can be the reference: the one with most pads is.
  add_pads(mask, std::vector<pt>(pads.begin(), pads.begin() + 30));
  add_pads(top, pads);
  ASSERT_EQ(inp_find_reference_layer(step, &ref), 0);
  EXPECT_EQ(ref, top);
  // The drill layer matches its pads and its offset is passed on to tooling. The layer failed
  // holds three stray holes just as tooling does, so its status 72003 is what keeps it from
  // following.
  ASSERT_EQ(inp_auto_register(step, inp.data(), static_cast<int>(inp.size())), 0);
  EXPECT_EQ(first_pad(drill).x - drill_before.x, 5080000);
  EXPECT_EQ(first_pad(drill).y - drill_before.y, -2540000);
  // The tooling holes match no pad and follow the drill layer.
  EXPECT_EQ(first_pad(tooling).x - tool_before.x, 5080000);
  EXPECT_EQ(first_pad(tooling).y - tool_before.y, -2540000);
  // A failed entry's layer is left out.
  EXPECT_EQ(first_pad(failed).x, failed_before.x);

  // When none registers, none moves.
  pt moved = first_pad(tooling);
  std::vector<tav_inp_struc> only_tooling = {entry_of(tooling)};
  ASSERT_EQ(inp_auto_register(step, only_tooling.data(), 1), 0);
  EXPECT_EQ(first_pad(tooling).x, moved.x);
  gen__log_set_quiet(1);
  EXPECT_EQ(inp_find_reference_layer(-1, &ref), INP_ERR_INTERNAL);
  gen__log_set_quiet(0);
}

// The step's other children (a check, a result report) have no layer
// properties and are passed over, not a failure of the whole translation.
TEST(InpRegister, ChecksAndReportsBesideTheLayersArePassedOver) {
  tavtest::test_job job("reg_inp_other_children");
  tavtest::add_row(job, "top", DML_CTX_BOARD, DML_LYR_SIGNAL);
  tavtest::add_row(job, "drill", DML_CTX_BOARD, DML_LYR_DRILL);
  int step = tavtest::make_step(job, "pcb");
  int top = tavtest::layer_of(step, "top"), drill = tavtest::layer_of(step, "drill");
  int chk = 0, rep = 0;
  ASSERT_EQ(dml__act_chklist_add(step, "drc", &chk), 0);
  ASSERT_EQ(dml__data_open(DML_ENT_TYPE_REPORT, "results", step, 0, &rep), 0);
  std::vector<pt> pads = random_points(40, 8);
  add_pads(top, pads);
  add_pads(drill, pads, 2540000, 0);
  int ref = 0;
  ASSERT_EQ(inp_find_reference_layer(step, &ref), 0);
  EXPECT_EQ(ref, top);
  pt before = first_pad(drill);
  std::vector<tav_inp_struc> inp = {entry_of(drill)};
  ASSERT_EQ(inp_auto_register(step, inp.data(), 1), 0);
  EXPECT_EQ(first_pad(drill).x - before.x, -2540000);
}

// In a job opened from its file, the reference is found from the pad counts
// saved with the layers: only the reference and the drill layer are read.
TEST(InpRegister, SavedLayersAreChosenWithoutReadingThem) {
  tavtest::scratch_db db;
  std::vector<pt> pads = random_points(60, 11);
  {
    int job = tavtest::make_job("reg_saved");
    tavtest::add_row(job, "mask", DML_CTX_BOARD, DML_LYR_SOLDER_MASK);
    tavtest::add_row(job, "top", DML_CTX_BOARD, DML_LYR_SIGNAL);
    tavtest::add_row(job, "inner", DML_CTX_BOARD, DML_LYR_SIGNAL);
    tavtest::add_row(job, "drill", DML_CTX_BOARD, DML_LYR_DRILL);
    int step = tavtest::make_step(job, "pcb");
    add_pads(tavtest::layer_of(step, "mask"), std::vector<pt>(pads.begin(), pads.begin() + 30));
    add_pads(tavtest::layer_of(step, "top"), pads);
    int inner = tavtest::layer_of(step, "inner");
    // inner gets 200 lines and no pad, more features than top has with its 60 pads. It would win
    // if the choice went by features instead of pads.
    for (const pt &p : random_points(200, 12)) tavtest::add_line(inner, p.x, p.y, p.x + 100000, p.y, 50000);
    ASSERT_EQ(dml__data_save(job), 0) << dml_last_error();
    // The job is saved and then closed without being deleted, so the open below starts from the
    // file, with the layers' features not read yet.
    ASSERT_EQ(dml__data_close_no_delete(job), 0);
  }
  int job = 0;
  ASSERT_EQ(dml__data_open(DML_ENT_TYPE_JOB, "reg_saved", -1, 0, &job), 0) << dml_last_error();
  int step = tavtest::make_step(job, "pcb");
  int drill = tavtest::layer_of(step, "drill");
  add_pads(drill, pads, 2540000, -5080000);
  pt before = first_pad(drill);
  auto is_read = [](int lyr) {
    int v = -1;
    dml_prop_struc p = {"is_read", &v};
    EXPECT_EQ(dml__data_getv(lyr, &p, 1), 0);
    return v;
  };
  int ref = 0;
  ASSERT_EQ(inp_find_reference_layer(step, &ref), 0);
  EXPECT_EQ(ref, tavtest::layer_of(step, "top"));
  std::vector<tav_inp_struc> inp = {entry_of(drill)};
  ASSERT_EQ(inp_auto_register(step, inp.data(), 1), 0);
  EXPECT_EQ(first_pad(drill).x - before.x, -2540000);
  EXPECT_EQ(first_pad(drill).y - before.y, 5080000);
  // Checked last, so it covers the search and the registration together. top is not in the list,
  // because its pads have to be read to match holes against them.
  for (const char *name : {"mask", "inner"}) EXPECT_EQ(is_read(tavtest::layer_of(step, name)), 0) << name;
}

namespace {
// Runs the host program through the shell and returns its exit code, or -1 when it could not be
// started or did not exit normally. Normal output and error text arrive mixed in *out. args is not
// quoted here, so paths in it must hold no blanks or shell characters.
int run_tool(const std::string &args, std::string *out) {
  std::string cmd = tavtest::tool_path() + " " + args + " 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  out->clear();
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out->append(buf, n);
  int rc = pclose(p);
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}
} // namespace

TEST(InpRegister, TheInputCommandMovesAnOffsetDrillFileOntoItsPads) {
  tavtest::temp_dir d("reg_tool");
  // Copper pads (inch 2.4) and the same holes offset by (-0.5, +0.25) inch,
  // with a tooling-hole program that matches no pad.
  std::string gbr = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.060*%\nD10*\n", drl = "M48\nINCH,TZ\nT1C0.035\n%\nT1\n";
  for (const pt &p : random_points(25, 11)) {
    // Both files count 10000 to the inch, so dividing database units by 1016 converts them:
    // 10160000 / 1016 = 10000. The added 10000 keeps the holes positive after 5000 is taken off x
    // below.
    int x = 10000 + p.x / 1016, y = 10000 + p.y / 1016;   // 1.0 .. 3.0 inch
    gbr += "X" + std::to_string(x) + "Y" + std::to_string(y) + "D03*\n";
    char line[40];
    std::snprintf(line, sizeof line, "X%06dY%06d\n", x - 5000, y + 2500);
    drl += line;
  }
  d.file("in/top.gbr", gbr + "M02*\n");
  d.file("in/holes.drl", drl + "M30\n");
  d.file("in/tooling.drl", "M48\nINCH,TZ\nT1C0.125\n%\nT1\nX001000Y001000\nX050000Y001000\nX001000Y050000\nM30\n");
  d.file("site/hooks/lyr_rule", "-1 * * * * * top\\.gbr$\n-> top board signal positive top 1\n"
                                "-1 * * * * * \\.drl$\n-> drill board drill positive none 2\n");
  std::string base = "--quiet --db " + (d.path / "db").string() + " --site " + (d.path / "site").string();
  std::string out;
  ASSERT_EQ(run_tool(base + " job create reg", &out), 0) << out;
  ASSERT_EQ(run_tool(base + " input " + (d.path / "in").string() + " --job reg --step pcb", &out), 0) << out;
  ASSERT_EQ(run_tool(base + " job show reg --features --step pcb", &out), 0) << out;
  auto limits = [&](const std::string &layer) {
    size_t p = out.find("layer " + layer + ": ");
    return p == std::string::npos ? std::string() : out.substr(p, out.find('\n', p) - p);
  };
  EXPECT_NE(limits("drill"), "");
  // Moved by (+0.5, -0.25): the 35 mil holes lie within the 60 mil pads.
  std::string top = limits("top"), drill = limits("drill");
  double tx0, ty0, tx1, ty1, dx0, dy0, dx1, dy1;
  ASSERT_EQ(std::sscanf(top.c_str(), "layer top: %*d features limits %lf,%lf %lf,%lf", &tx0, &ty0, &tx1, &ty1), 4) << top;
  ASSERT_EQ(std::sscanf(drill.c_str(), "layer drill: %*d features limits %lf,%lf %lf,%lf", &dx0, &dy0, &dx1, &dy1), 4)
      << drill;
  // The outermost pad reaches 0.030 inch from its centre and the hole on it 0.0175. The drill
  // limits therefore start 0.0125 further right and end 0.0125 lower than those of top.
  EXPECT_NEAR(dx0 - tx0, 0.0125, 1e-4);
  EXPECT_NEAR(dy1 - ty1, -0.0125, 1e-4);
  // Tooling holes at 0.1 and 5.0 inch with radius 0.0625 follow the drill layer by (+0.5, -0.25):
  // 0.1 + 0.5 - 0.0625 = 0.5375, and 5.0 - 0.25 + 0.0625 = 4.8125.
  EXPECT_NE(limits("tooling.drl").find("limits 0.5375,-0.2125 5.5625,4.8125"), std::string::npos) << out;

  // With the skip key registration is off, with the line and its line end.
  ASSERT_EQ(run_tool("--db " + (d.path / "db2").string() + " --site " + (d.path / "site").string() + " job create reg",
                     &out), 0) << out;
  // --quiet is left out of this run because the message itself is checked. The second database
  // keeps it apart from the layers of the first run.
  ASSERT_EQ(run_tool("--db " + (d.path / "db2").string() + " --site " + (d.path / "site").string() +
                         " --set tav_inp_skip_auto_reg=1 input " + (d.path / "in").string() + " --job reg --step pcb",
                     &out), 0) << out;
  EXPECT_NE(out.find("Auto registration process for drill/rout layers disabled.\n"), std::string::npos) << out;
}
