// The DPF writer: the text forms of the codec, the files tav__dpf_write makes
// from builder jobs (header, apertures, moves and line ends, arcs, surfaces,
// symbols, nested steps, stops, bad input), and round trips through the DPF
// reader, of builder jobs and of real Gerber layers through the host program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "builder.h"
#include "builder_feat.h"
#include "data.h"
#include "dml/dml.h"
#include "dml/dml_feat.h"
#include "dml/dml_fsym.h"
#include "files.h"
#include "gen/gen.h"
#include "mat/mat.h"
#include "photoplot/tav_dpf.h"
#include "photoplot/tav_idpf.h"
#include "tav_formats.h"
#include "tav_out.h"
#include "tool.h"

namespace {

// The expected texts below put 10160000 database units to the inch, so an int coordinate reaches
// about 211 inches either way.
constexpr int kMil = tavtest::MIL;
constexpr int kInch = 1000 * kMil;
// A written number is off by at most 50.8 units, and a box edge can add the error of a position to
// that of half a size: 50.8 + 25.4 = 76.2. One whole last decimal covers that, while a number
// wrong by two decimals still fails.
constexpr int kTol = 102;   // 0.00001 inch, rounded up to whole database units

// The search goes on one character after each hit, so overlapping occurrences count too. The
// number comes back as text and has to be compared with a string such as "8".
std::string count_of(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return std::to_string(n);
}

// ---- features compared after a round trip --------------------------------------------------
struct feat_sum {
  int type, negative, size;   // size: of round and square symbols, -1 otherwise
  mat_limits_struc box;
};

// Callback of flat_features; udata is the vector it fills. The transform argument is ignored, so
// the box is that of the feature just as the travel hands it over.
int collect(dml_feat_struc *f, const mat_trans_struc *, int, void *udata) {
  auto *v = static_cast<std::vector<feat_sum> *>(udata);
  feat_sum s{static_cast<int>(f->flags.type), static_cast<int>(f->flags.polarity), -1, {}};
  // For a library symbol the sym field names a symbol layer, which may differ between two layers
  // that look the same. Its size therefore stays -1 and only the box is compared.
  if (f->flags.type != DML_F_TYPE_SURFACE && f->flags.sym_type != DML_F_SYM_LIB) s.size = f->sym;
  dml__f_limits(f, &s.box);
  v->push_back(s);
  return 0;
}

// The features of a layer with nested steps, symbols and texts broken.
std::vector<feat_sum> flat_features(int lyr) {
  std::vector<feat_sum> v;
  dml_ftravel_struc prm{};
  // The same shape may be a symbol or nested step on one side and separate features on the other.
  // Breaking both sides down gives lists that can be matched one to one.
  prm.break_sr = prm.break_feat = prm.break_text = 1;
  prm.callback = collect;
  prm.udata = &v;
  EXPECT_EQ(dml__ftravel(lyr, &prm, nullptr), 0);
  return v;
}

// Type and polarity must agree exactly; the size and the four box edges may each differ by kTol.
bool near(const feat_sum &a, const feat_sum &b) {
  // The subtraction is done in long long because two int coordinates of opposite sign can differ
  // by more than an int holds.
  auto close = [](int x, int y) { return std::abs(static_cast<long long>(x) - y) <= kTol; };
  // Both sizes must be present or both absent before they are compared. Without this test -1 and a
  // real size of 100 would pass as close, being only 101 apart.
  return a.type == b.type && a.negative == b.negative && (a.size < 0) == (b.size < 0) &&
         (a.size < 0 || close(a.size, b.size)) && close(a.box.xmin, b.box.xmin) && close(a.box.ymin, b.box.ymin) &&
         close(a.box.xmax, b.box.xmax) && close(a.box.ymax, b.box.ymax);
}

// What differs between the features of two layers: "" when each feature
// of one has its own feature of the same kind, polarity, size and box in
// the other.
std::string compare_layers(int written, int read) {
  std::vector<feat_sum> a = flat_features(written), b = flat_features(read);
  std::string diff;
  // Features that were read but never written show up only through this count, since the loop
  // below walks the written ones.
  if (a.size() != b.size()) diff += std::to_string(a.size()) + " features written, " + std::to_string(b.size()) + " read\n";
  std::vector<bool> used(b.size(), false);
  int shown = 0;
  // The order of the features does not matter. Each written feature takes the first free match and
  // marks it used, so of two equal pads written and one read back, the second is reported.
  for (const feat_sum &f : a) {
    size_t k = 0;
    while (k < b.size() && (used[k] || !near(f, b[k]))) k++;
    if (k < b.size()) {
      used[k] = true;
    } else if (shown++ < 5) {
      // Only the first five misses are spelled out, to keep a failure readable. The result is
      // non-empty from the first one on, so the comparison fails however many follow.
      diff += "not read back: type " + std::to_string(f.type) + " negative " + std::to_string(f.negative) +
              " size " + std::to_string(f.size) + " box " + std::to_string(f.box.xmin) + "," +
              std::to_string(f.box.ymin) + " " + std::to_string(f.box.xmax) + "," + std::to_string(f.box.ymax) + "\n";
    }
  }
  return diff;
}

// A surface with a square hole.
int add_surface_with_hole(int lyr, int negative = 0) {
  dml_feat_struc outer{}, inner{};
  // The outline runs clockwise and the hole below counterclockwise, from a quarter to three
  // quarters of an inch on both axes.
  std::vector<mat_point_struc> o = {{0, 0}, {0, kInch}, {kInch, kInch}, {kInch, 0}};
  std::vector<mat_point_struc> i = {{kInch / 4, kInch / 4}, {3 * kInch / 4, kInch / 4}, {3 * kInch / 4, 3 * kInch / 4},
                                    {kInch / 4, 3 * kInch / 4}};
  EXPECT_EQ(dml__f_create_lsurface(&outer, o.data(), 4), 0);
  EXPECT_EQ(dml__f_create_lsurface(&inner, i.data(), 4), 0);
  const mat_cont_struc *hole = nullptr;
  EXPECT_EQ(mat__cont_get_poly(inner.cont, 0, &hole), 0);
  // The hole was obtained from inner's contour, so inner has to stay alive up to here; both
  // temporary features are freed only after the add to the layer.
  EXPECT_EQ(mat__cont_add_phys_poly(&outer.cont, hole), 0);
  EXPECT_EQ(mat__cont_make_inh(&outer.cont), 0);
  outer.flags.polarity = negative;
  int ind = -1;
  EXPECT_EQ(dml__f_add(lyr, &outer, &ind, 0), 0);
  dml__f_free(&outer, 1);
  dml__f_free(&inner, 1);
  return ind;
}

// A standard symbol of the job's library: its symbol layer.
int library_symbol(int job, int type, int p0, int p1, int p2 = 0) {
  // Parameters not given stay 0. Only the rounded rectangle passes p2, which the writer prints as
  // its R= value.
  dml_fsymlib_struc d{};
  d.type = type;
  d.p[0] = p0;
  d.p[1] = p1;
  d.p[2] = p2;
  int sym_type = -1, sym = -1;
  EXPECT_EQ(dml__fsymlib_create(job, &d, &sym_type, &sym), 0);
  // The callers place the returned layer with DML_F_SYM_LIB, so a symbol of another kind would
  // make their pads refer to the wrong thing.
  EXPECT_EQ(sym_type, DML_F_SYM_LIB);
  return sym;
}

// A job with a step "pcb" and its layer "art", the output record and its folder.
struct DpfWrite : ::testing::Test {
  tavtest::scratch_db db;
  std::string outdir, log;
  tav_out_params_struc out{};
  // out.lyrs points into this vector, so after an assign the pointer has to be set again.
  std::vector<tav_out_lyr_struc> lyrs;
  int job = 0, step = 0, art = 0;

  void SetUp() override {
    outdir = tavtest::writer_out_dir(db, out);
    log = db.path() + "/log.txt";
    gen__log_set_quiet(1);
    // The log goes to a file in the scratch folder, and the tests print that file when a write
    // fails.
    gen__log_set_file(log.c_str());
    job = tavtest::make_job("dpfw");
    step = tavtest::make_step(job, "pcb");
    art = tavtest::make_layer(step, "art");
    out.format = TAV_FORMAT_DPF;
    out.stpid = step;
  }
  // The progress stop, the log settings and the reader's unit outlive the fixture object, so they
  // are put back here for the tests that follow in the same process. This runs before the members
  // are destroyed, so the log is detached while the scratch folder still exists.
  void TearDown() override {
    gen__com_progress_stop_at(0);
    gen__log_set_file(nullptr);
    gen__log_set_quiet(0);
    idpf_units = DPF_UNITS_MIL;
  }
  // Each call starts from zeroed layer records, so a shift or offset set on lyrs is lost. Tests
  // that need one change lyrs after a write and call tav__dpf_write themselves. An empty list is
  // passed as a null pointer and a count of 0.
  int write(const std::vector<std::string> &names) {
    lyrs.assign(names.size(), tav_out_lyr_struc{});
    for (size_t i = 0; i < names.size(); i++) std::snprintf(lyrs[i].name, sizeof lyrs[i].name, "%s", names[i].c_str());
    out.lyrs = lyrs.empty() ? nullptr : lyrs.data();
    out.num_lyrs = static_cast<int>(lyrs.size());
    return tav__dpf_write(&out);
  }
  // A file written, its CR LF line ends (those of every text file of the
  // frame) read as LF.
  std::string file(const std::string &name) {
    std::string t = tavtest::read_file(outdir + "/" + name), lf;
    for (size_t i = 0; i < t.size(); i++) {
      // Only a CR directly before an LF is dropped; a lone CR stays in the text and makes the
      // comparison fail.
      if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') continue;
      // The look back is into the raw text t, not lf, so a CR dropped one step earlier is still
      // seen.
      EXPECT_NE(t[i] == '\n' && (i == 0 || t[i - 1] != '\r'), true) << "a bare LF in " << name;
      lf += t[i];
    }
    return lf;
  }
  // The layer written, its header line dropped.
  std::string body(const std::string &name = "art") {
    // The header goes but the newline that opens an aperture definition stays, which is why the
    // expected bodies start with "\n".
    EXPECT_EQ(write({name}), 0) << tavtest::read_file(log);
    std::string t = file(name);
    size_t lf = t.find('\n');
    return lf == std::string::npos ? t : t.substr(lf + 1);
  }
  // The text read by the DPF reader into layer "back" of a fresh step.
  int read_back(const std::string &text) {
    // The counter gives each call a step name of its own, so several texts can be read back within
    // one test.
    int back_step = tavtest::make_step(job, "back" + std::to_string(++backs));
    int lyr = tavtest::make_layer(back_step, "back");
    // The ten zero bytes lie behind the text and are not counted in the length passed to the
    // reader.
    std::string buf = text + std::string(10, '\0');
    // The unit is set away from inches before each read, so the U= line of the text has to set it
    // and nothing carries over from an earlier read.
    idpf_units = DPF_UNITS_MIL;
    EXPECT_EQ(idpf_translate_text(lyr, job, buf.data(), text.size(), nullptr), 0) << text;
    return lyr;
  }
  int backs = 0;
};

} // namespace

// An inch has 101.6 units per last decimal and a millimetre 40. So 20 units are exactly half a
// decimal and give 0.0001, -19 gives 0.0000, and -4000020 is -100000.5 decimals and becomes
// -10.0001.
TEST(DpfForms, NumbersRoundHalfAwayFromZeroInTheirUnit) {
  struct {
    long long v;
    int unit;
    const char *text;
  } cases[] = {
      {0, DPF_OUT_INCH, "0.00000"},          {10160000, DPF_OUT_INCH, "1.00000"},
      {101600, DPF_OUT_INCH, "0.01000"},     {-20320000, DPF_OUT_INCH, "-2.00000"},
      {50, DPF_OUT_INCH, "0.00000"},         {51, DPF_OUT_INCH, "0.00001"},     // 0.5 of the last decimal is 50.8
      {-51, DPF_OUT_INCH, "-0.00001"},       {-50, DPF_OUT_INCH, "0.00000"},    // no "-0.00000"
      {2147483647, DPF_OUT_INCH, "211.36650"}, {-2147483647, DPF_OUT_INCH, "-211.36650"},
      {400000, DPF_OUT_MM, "1.0000"},        {20, DPF_OUT_MM, "0.0001"},         // exactly half rounds away
      {-19, DPF_OUT_MM, "0.0000"},           {-4000020, DPF_OUT_MM, "-10.0001"},
  };
  for (const auto &c : cases) {
    std::string s;
    dpf_put_number(s, c.v, c.unit);
    EXPECT_EQ(s, c.text) << c.v;
  }
  // Away from the halves the form is the "%.*f" of the value, and the reader
  // takes it back to within half a last decimal.
  for (long long v = -3000001; v < 3000000; v += 9973) {
    std::string s;
    dpf_put_number(s, v, DPF_OUT_INCH);
    char ref[32];
    std::snprintf(ref, sizeof ref, "%.5f", static_cast<double>(v) / 1000.0 / 10160.0);
    // In tenths of a unit the last decimal is 1016 and its half 508. For example 254 units are 2.5
    // decimals, where the printf result hangs on how the double was rounded. Ties are left out for
    // that reason, and "-0.00000" because the writer prints no minus on zero.
    bool tie = std::abs(v * 10) % 1016 == 508;
    if (!tie && std::string(ref) != "-0.00000") {
      EXPECT_EQ(s, ref) << v;
    }
    // The text carries no unit of its own, so the reader must be told inches before the value is
    // turned into database units.
    idpf_units = DPF_UNITS_INCH;
    double value = 0;
    int db = 0;
    ASSERT_EQ(idpf_parse_number(s.data(), s.size(), &value, nullptr), 0) << s;
    ASSERT_EQ(idpf_to_db_units(value, &db), 0);
    // Half a last decimal is 50.8 units, rounded up to a whole one.
    EXPECT_LE(std::abs(db - v), 51) << s;
  }
  // There is no fixture here to restore the reader's unit, so the test does it itself.
  idpf_units = DPF_UNITS_MIL;
}

TEST(DpfForms, ApertureHeaderAndPlacementForms) {
  std::string s;
  // The limits go in as x low, x high, y low, y high and come out in whole units: 9.6 inches
  // become 10 and 7.4 become 7.
  dpf_put_header(s, DPF_OUT_INCH, 0, static_cast<int>(9.6 * kInch), 0, static_cast<int>(7.4 * kInch));
  EXPECT_EQ(s, "U=INCH X0,10Y0,7\n");
  // The dpf_put functions append to the string they get, so it has to be emptied between two
  // checks.
  s.clear();
  dpf_put_header(s, DPF_OUT_MM, -600000, 200000, 0, 0);   // -1.5 mm and 0.5 mm round away from zero
  EXPECT_EQ(s, "U=MM X-2,1Y0,0\n");
  // Each row builds its text in a string of its own. In the first two, the lead text also closes
  // the form: a newline for an ordinary aperture, a space for one written inline. A block
  // reference without turn or mirror just selects the block, and the new number 3 goes unused;
  // with either, it defines aperture 4.
  struct {
    std::string got;
    const char *want;
  } forms[] = {
      {[] { std::string t; dpf_put_round_square(t, "\n", 1, 0, 101600, 0, 0); return t; }(), "\nA1=C,0.01000\n"},
      {[] { std::string t; dpf_put_round_square(t, " ", 0, 1, 203200, 1, 0); return t; }(), " A0=S,0.02000,RE "},
      {[] { std::string t; dpf_put_rectangle(t, 2, 203200, 101600, 1, 1, 270, 0); return t; }(),
       "\nA2=R,0.02000,0.01000,RE,M=X,R=270 \n"},
      {[] { std::string t; dpf_put_rounded_box(t, 3, 203200, 101600, 20320, 0, 0, 0, 0); return t; }(),
       "\nA3=BO,0.02000,0.01000,R=0.00200 \n"},
      {[] { std::string t; dpf_put_donut(t, 4, 203200, 101600, 0, 0, 90, 0); return t; }(),
       "\nA4=D,0.02000,0.01000,R=90 \n"},
      {[] { std::string t; dpf_put_body_open(t, 0, true); dpf_put_body_open(t, 5, false); return t; }(),
       "\nA0=COM,(\nA5=B,("},
      {[] { std::string t; dpf_put_select(t, 7); return t; }(), "\nA7\n"},
      {[] { std::string t; dpf_put_block_ref(t, 3, 1, 0, 0); return t; }(), "A1\n"},
      {[] { std::string t; dpf_put_block_ref(t, 4, 2, 1, 270); return t; }(), "A4=BLOCK,A2,M=X,R=270\n"},
      {[] { std::string t; dpf_put_arc(t, kInch, 0, 0, 0, 1, 0); dpf_put_arc(t, 0, 0, 0, 0, 0, 0); return t; }(),
       "C1.00000,0.00000,0.00000,0.00000,CW C0.00000,0.00000,0.00000,0.00000,CCW "},
  };
  for (const auto &f : forms) EXPECT_EQ(f.got, f.want);
}

TEST_F(DpfWrite, EmptyLayerListWritesNoFile) {
  // The folder is checked after the refused calls as well as their return codes, so a refusal that
  // left an empty file behind would fail.
  EXPECT_EQ(write({}), DPF_ERR_EMPTY);
  EXPECT_STREQ(gen__err_ext_get(DPF_ERR_EMPTY), "Empty layer list in step: pcb");
  EXPECT_TRUE(tavtest::dir_names(outdir).empty());
  out.format = TAV_FORMAT_GENCAD;   // the record of another format
  EXPECT_EQ(write({"art"}), DPF_ERR_INTERNAL);
  EXPECT_EQ(tav__dpf_write(nullptr), DPF_ERR_INTERNAL);
  EXPECT_TRUE(tavtest::dir_names(outdir).empty());
}

TEST_F(DpfWrite, HeaderAndRoundPad) {
  tavtest::add_pad(art, kInch, 2 * kInch, 10 * kMil);
  EXPECT_EQ(write({"art"}), 0);
  // The pad reaches from 0.995 to 1.005 inches in x and 1.995 to 2.005 in y, so low and high limit
  // round to the same whole inch. The file ends in a space, without a line end.
  EXPECT_EQ(file("art"), "U=INCH X1,1Y2,2\n\nA1=C,0.01000\nF1.00000,2.00000 ");
  int wide = tavtest::make_layer(step, "wide");
  tavtest::add_rect_surface(wide, 0, 0, static_cast<int>(9.6 * kInch), static_cast<int>(7.4 * kInch));
  int empty = tavtest::make_layer(step, "empty");
  (void)empty;
  EXPECT_EQ(write({"wide", "empty"}), 0);
  EXPECT_EQ(file("wide").substr(0, 17), "U=INCH X0,10Y0,7\n");
  // A layer without features still gets its file, holding just the header with limits of zero.
  EXPECT_EQ(file("empty"), "U=INCH X0,0Y0,0\n");
  // The prefix and the suffix make the name.
  std::snprintf(out.prefix, sizeof out.prefix, "p_");
  std::snprintf(out.suffix, sizeof out.suffix, ".dpf");
  EXPECT_EQ(write({"art"}), 0);
  // The first file is still in the folder from the write above, so both names can be compared
  // directly.
  EXPECT_EQ(file("p_art.dpf"), file("art"));
}

// Whether a move is needed is decided on database units, not on the printed text. A start at 3,4
// from the last end is 5 units off and goes on without a move; 6 units off writes a move, although
// it prints the same 1.00000,0.00000. Three moves and three draws make six commands, after which a
// line break comes before the usual space.
TEST_F(DpfWrite, MovesOnlyWhereTheLineDoesNotGoOnAndLineEndsAfterSixCommands) {
  const int w = 5 * kMil;
  struct {
    const char *what;
    std::vector<std::vector<int>> lines;
    const char *want;
  } cases[] = {
      {"end to start", {{0, 0, kInch, 0}, {kInch, 0, kInch, kInch}},
       "\nA1=C,0.00500\nM0.00000,0.00000D1.00000,0.00000 D1.00000,1.00000 "},
      {"within 5 units", {{0, 0, kInch, 0}, {kInch + 3, 4, 0, kInch}},
       "\nA1=C,0.00500\nM0.00000,0.00000D1.00000,0.00000 D0.00000,1.00000 "},
      {"6 units away", {{0, 0, kInch, 0}, {kInch + 6, 0, 0, kInch}},
       "\nA1=C,0.00500\nM0.00000,0.00000D1.00000,0.00000 M1.00000,0.00000D0.00000,1.00000 "},
      {"six commands", {{0, 0, kInch, 0}, {0, kInch, kInch, kInch}, {0, 2 * kInch, kInch, 2 * kInch}, {0, 0, 0, kInch}},
       "\nA1=C,0.00500\nM0.00000,0.00000D1.00000,0.00000 M0.00000,1.00000D1.00000,1.00000 "
       "M0.00000,2.00000D1.00000,2.00000\n M0.00000,0.00000D0.00000,1.00000 "},
  };
  int n = 0;
  for (const auto &c : cases) {
    // A layer for each case keeps the aperture numbers and the current point of one case out of
    // the next.
    std::string name = "l" + std::to_string(++n);
    int lyr = tavtest::make_layer(step, name);
    for (const auto &l : c.lines) tavtest::add_line(lyr, l[0], l[1], l[2], l[3], w);
    EXPECT_EQ(body(name), c.want) << c.what;
  }
}

TEST_F(DpfWrite, PolarityArcsAndSurfaces) {
  // A negative and a positive square of one size are two apertures.
  tavtest::add_pad(art, 0, 0, 20 * kMil, DML_F_SYM_SQUARE, 0, 0, 1);
  tavtest::add_pad(art, kInch, 0, 20 * kMil, DML_F_SYM_SQUARE);
  tavtest::add_pad(art, 2 * kInch, 0, 20 * kMil, DML_F_SYM_SQUARE, 0, 0, 1);
  // Polarity is part of what identifies an aperture, and RE marks the negative one. The third pad
  // matches the first, so it selects A1 by number instead of defining it again.
  EXPECT_EQ(body(), "\nA1=S,0.02000,RE\nF0.00000,0.00000 \nA2=S,0.02000\nF1.00000,0.00000 \nA1\nF2.00000,0.00000 ");

  // An arc: a move to its start, then the end, the centre and the direction.
  int arcs = tavtest::make_layer(step, "arcs");
  tavtest::add_arc(arcs, kInch, 0, 0, kInch, 0, 0, 5 * kMil, 0);
  // This arc starts where the first one ends and has the same width, so neither a move nor a new
  // aperture is written.
  tavtest::add_arc(arcs, 0, kInch, kInch, 0, 0, 0, 5 * kMil, 1);
  EXPECT_EQ(body("arcs"), "\nA1=C,0.00500\nM1.00000,0.00000C0.00000,1.00000,0.00000,0.00000,CCW  "
                          "C1.00000,0.00000,0.00000,0.00000,CW  ");

  // A surface is aperture 0 of form COM flashed at the origin; the pad after
  // it selects its aperture again.
  int surf = tavtest::make_layer(step, "surf");
  tavtest::add_pad(surf, 0, 0, 10 * kMil);
  tavtest::add_rect_surface(surf, 0, 0, kInch, kInch);
  tavtest::add_rect_surface(surf, 0, 0, kInch / 2, kInch / 2, 1);
  tavtest::add_pad(surf, kInch, kInch, 10 * kMil);
  std::string b = body("surf");
  EXPECT_EQ(b.substr(0, 41), "\nA1=C,0.01000\nF0.00000,0.00000 \nA0=COM,(M");
  EXPECT_NE(b.find("\n) F0.00000,0.00000 \nA0=COM,(M"), std::string::npos) << b;
  EXPECT_NE(b.find("\n),RE F0.00000,0.00000 \nA1\nF1.00000,1.00000 "), std::string::npos) << b;
  // The count holds because the header is already dropped and the apertures here are of the forms
  // C and COM, so each D is a drawn edge.
  EXPECT_EQ(count_of(b, "D"), "8") << b;   // two outlines of four edges
}

TEST_F(DpfWrite, SymbolApertures) {
  int usr = tavtest::make_symbol(job, "usr");
  tavtest::add_pad(usr, 0, 0, 10 * kMil);
  // The line starts at 0,0, where the pad before it was flashed, so the expected block text has no
  // move in front of it.
  tavtest::add_line(usr, 0, 0, 100 * kMil, 0, 5 * kMil);
  int rounded = library_symbol(job, DML_FSYMLIB_TYPE_RRECT, 40 * kMil, 20 * kMil, 5 * kMil);
  int donut = library_symbol(job, DML_FSYMLIB_TYPE_DONUT_R, 40 * kMil, 20 * kMil);
  int rect = library_symbol(job, DML_FSYMLIB_TYPE_RECT, 40 * kMil, 20 * kMil);
  // The turn is given in quarter steps and written as the rest of the circle: 1 becomes R=270 and,
  // for the rectangle below, 2 becomes R=180.
  tavtest::add_pad(art, kInch, kInch, usr, DML_F_SYM_LIB, 1);
  tavtest::add_pad(art, 0, 0, rounded, DML_F_SYM_LIB);
  tavtest::add_pad(art, 0, 0, donut, DML_F_SYM_LIB, 0, 1, 1);
  tavtest::add_pad(art, 0, 0, rect, DML_F_SYM_LIB, 2);
  // Apertures inside a symbol's block are all numbered 0 and written inline, so they do not use up
  // numbers of the layer, and the next pad's aperture is A2.
  EXPECT_EQ(body(), "\nA1=B,( A0=C,0.01000 F0.00000,0.00000  A0=C,0.00500 D0.10000,0.00000 ),R=270\n"
                    "F1.00000,1.00000 "
                    "\nA2=BO,0.04000,0.02000,R=0.00500 \nF0.00000,0.00000 "
                    "\nA3=D,0.04000,0.02000,RE,M=X \nF0.00000,0.00000 "
                    "\nA4=R,0.04000,0.02000,R=180 \nF0.00000,0.00000 ");
}

TEST_F(DpfWrite, NestedStepsAreBlocksAndPlacements) {
  int c1 = tavtest::make_step(job, "c1"), c2 = tavtest::make_step(job, "c2");
  tavtest::add_pad(tavtest::make_layer(c1, "art"), 0, 0, 10 * kMil);
  tavtest::add_pad(tavtest::make_layer(c2, "art"), 0, 0, 20 * kMil, DML_F_SYM_SQUARE);
  tavtest::add_sr(step, c1, kInch, kInch);
  tavtest::add_sr(step, c1, 2 * kInch, kInch);
  // A turned or mirrored placement needs an aperture of its own that refers to the block, while
  // the two plain ones above share a single selection of A1.
  tavtest::add_sr(step, c1, 3 * kInch, kInch, 0, 0, 1, 1, 1);
  tavtest::add_sr(step, c2, kInch, 3 * kInch, 0, 0, 1, 1, 0, 1);
  tavtest::add_pad(art, 0, 0, 30 * kMil);
  std::string t;
  EXPECT_EQ(write({"art"}), 0) << tavtest::read_file(log);
  t = file("art");
  // The blocks take the first numbers, the turned and mirrored references go on with 3 and 4, and
  // the layer's own apertures start at 1 again. A1 is thus redefined at the end, which works only
  // because the placements come before it. The header limits are those of the layer's own pad and
  // leave out the placements.
  EXPECT_EQ(t, "U=INCH X0,0Y0,0\n"
               "\nA1=B,(\nA1=C,0.01000\nF0.00000,0.00000 )\n"
               "\nA2=B,(\nA1=S,0.02000\nF0.00000,0.00000 )\n"
               "A1\nF1.00000,1.00000\nF2.00000,1.00000\n"
               "A3=BLOCK,A1,R=270\nF3.00000,1.00000\n"
               "A4=BLOCK,A2,M=X\nF1.00000,3.00000\n"
               "\nA1=C,0.03000\nF0.00000,0.00000 ");
  EXPECT_EQ(out.flatten, 0);
  EXPECT_EQ(compare_layers(art, read_back(t)), "");

  // A shift moves the placements and keeps the blocks.
  lyrs[0].x_shift = kInch;
  // Called directly because write() would clear the shift again. The plain placements move from 1
  // and 2 inches to 2 and 3.
  EXPECT_EQ(tav__dpf_write(&out), 0);
  EXPECT_EQ(out.flatten, 0);
  EXPECT_NE(file("art").find("=B,("), std::string::npos);
  EXPECT_NE(file("art").find("A1\nF2.00000,1.00000\nF3.00000,1.00000\n"), std::string::npos) << file("art");

  // A placement offset flattens this layer and the later ones.
  int other = tavtest::make_layer(step, "other");
  // The nested steps need a layer of this name too, since a write fails when one of them lacks it.
  tavtest::make_layer(c1, "other");
  tavtest::make_layer(c2, "other");
  (void)other;
  // Fresh records drop the shift set above. The vector may move its storage here, so out.lyrs is
  // set again below.
  lyrs.assign(2, tav_out_lyr_struc{});
  std::snprintf(lyrs[0].name, sizeof lyrs[0].name, "art");
  std::snprintf(lyrs[1].name, sizeof lyrs[1].name, "other");
  lyrs[0].f_trans.x = kInch;
  out.lyrs = lyrs.data();
  out.num_lyrs = 2;
  EXPECT_EQ(tav__dpf_write(&out), 0);
  EXPECT_EQ(out.flatten, 1);
  EXPECT_EQ(file("art").find("=B,("), std::string::npos);
  // This layer has no offset itself, yet its file holds no blocks either: the flattening begun by
  // the first layer still applies.
  EXPECT_EQ(file("other"), "U=INCH X0,0Y0,0\n");
  // The layer's own pad and the four placed ones are now flashed one by one.
  EXPECT_EQ(count_of(file("art"), "F"), "5");
}

TEST_F(DpfWrite, TurnedAndMirroredStepsReadBackAsTheFlatStep) {
  int c1 = tavtest::make_step(job, "c1"), c2 = tavtest::make_step(job, "c2");
  int l1 = tavtest::make_layer(c1, "art"), l2 = tavtest::make_layer(c2, "art");
  int usr = tavtest::make_symbol(job, "tri");
  // A right triangle with unequal legs and its corner at the origin: a wrong turn or mirror
  // changes its box, which a centred square would hide.
  tavtest::add_surface(usr, {{0, 0}, {0, 20 * kMil}, {40 * kMil, 0}});
  for (int lyr : {l1, l2}) {
    tavtest::add_pad(lyr, 100 * kMil, 50 * kMil, 10 * kMil);
    tavtest::add_line(lyr, 0, 0, 300 * kMil, 100 * kMil, 8 * kMil, DML_F_SYM_SQUARE);
    tavtest::add_arc(lyr, 200 * kMil, 0, 0, 200 * kMil, 0, 0, 5 * kMil, 1);
    tavtest::add_pad(lyr, 400 * kMil, 0, usr, DML_F_SYM_LIB, 1);
    tavtest::add_surface(lyr, {{0, 300 * kMil}, {0, 400 * kMil}, {150 * kMil, 300 * kMil}}, 1);
  }
  tavtest::add_sr(step, c1, kInch, kInch, 0, 0, 1, 1, 1);
  tavtest::add_sr(step, c2, 3 * kInch, kInch, 0, 0, 1, 1, 0, 1);
  // Turn and mirror together are checked only through the comparison below, where a mix-up of
  // their order would move the boxes.
  tavtest::add_sr(step, c1, kInch, 3 * kInch, 0, 0, 1, 1, 3, 1);
  ASSERT_EQ(write({"art"}), 0) << tavtest::read_file(log);
  std::string t = file("art");
  EXPECT_NE(t.find("=BLOCK,A1,R=270"), std::string::npos) << t;
  EXPECT_NE(t.find("=BLOCK,A2,M=X"), std::string::npos) << t;
  EXPECT_EQ(compare_layers(art, read_back(t)), "") << t;
}

TEST_F(DpfWrite, EveryFeatureKindReadsBack) {
  int usr = tavtest::make_symbol(job, "usr");
  tavtest::add_pad(usr, 0, 0, 10 * kMil);
  tavtest::add_line(usr, 0, 0, 100 * kMil, 30 * kMil, 5 * kMil);
  int rounded = library_symbol(job, DML_FSYMLIB_TYPE_RRECT, 40 * kMil, 20 * kMil, 5 * kMil);
  int donut = library_symbol(job, DML_FSYMLIB_TYPE_DONUT_R, 40 * kMil, 20 * kMil);
  int rect = library_symbol(job, DML_FSYMLIB_TYPE_RECT, 40 * kMil, 20 * kMil);
  int oval = library_symbol(job, DML_FSYMLIB_TYPE_OVAL, 40 * kMil, 20 * kMil);
  tavtest::add_pad(art, kInch, kInch, 12 * kMil);
  tavtest::add_pad(art, kInch, 2 * kInch, 12 * kMil, DML_F_SYM_SQUARE, 0, 0, 1);
  // A third of an inch is 3386666 units and is written as 0.33333, which is about 3386633. The 33
  // units lost stay within kTol.
  tavtest::add_line(art, 0, 0, 2 * kInch, kInch / 3, 7 * kMil);
  tavtest::add_line(art, 2 * kInch, kInch / 3, 2 * kInch, kInch, 7 * kMil, DML_F_SYM_SQUARE, 1);
  tavtest::add_arc(art, kInch, 0, 0, kInch, 0, 0, 6 * kMil, 0);
  // The end is one unit off the half circle and prints as 0.00000. Running clockwise, the arc dips
  // to y = -0.5 inches, or -0.503 with its width, which the header rounds to -1.
  tavtest::add_arc(art, 3 * kInch, 0, 2 * kInch, 1, 2500 * kMil, 0, 6 * kMil, 1);
  tavtest::add_pad(art, 3 * kInch, 3 * kInch, usr, DML_F_SYM_LIB, 1);
  tavtest::add_pad(art, 4 * kInch, 3 * kInch, usr, DML_F_SYM_LIB, 0, 1);
  tavtest::add_pad(art, 4 * kInch, 2 * kInch, usr, DML_F_SYM_LIB, 1, 1);
  tavtest::add_pad(art, 3 * kInch, 4 * kInch, rounded, DML_F_SYM_LIB, 1);
  tavtest::add_pad(art, 4 * kInch, 4 * kInch, donut, DML_F_SYM_LIB);
  tavtest::add_pad(art, 5 * kInch, 4 * kInch, rect, DML_F_SYM_LIB, 3, 0, 1);
  tavtest::add_pad(art, 5 * kInch, 5 * kInch, oval, DML_F_SYM_LIB, 1);
  // Surfaces are compared by kind, polarity and box, so the hole itself does not enter the
  // comparison.
  add_surface_with_hole(art);
  tavtest::add_rect_surface(art, kInch / 3, kInch / 3, kInch / 2, kInch / 2, 1);
  tavtest::add_text(job, art, 0, 5 * kInch, "AB");
  ASSERT_EQ(write({"art"}), 0) << tavtest::read_file(log);
  std::string t = file("art");
  EXPECT_EQ(t.substr(0, 18), "U=INCH X0,5Y-1,5\n\n");   // the text reaches below 0
  EXPECT_EQ(compare_layers(art, read_back(t)), "") << t;
}

TEST_F(DpfWrite, AStopAfterTheFirstLayerKeepsItsFile) {
  for (const char *name : {"a", "b", "c"}) tavtest::add_pad(tavtest::make_layer(step, name), 0, 0, 10 * kMil);
  gen__com_progress_stop_at(1);
  EXPECT_EQ(write({"a", "b", "c"}), DPF_ERR_STOP);
  gen__com_progress_stop_at(0);
  EXPECT_EQ(tavtest::dir_names(outdir), std::vector<std::string>{"a"});
  // A stopped write must still close each progress level it opened.
  EXPECT_EQ(gen__com_progress_depth(), 0);
}

TEST_F(DpfWrite, BadInputRemovesTheUnfinishedFileAndKeepsEarlierOnes) {
  int c1 = tavtest::make_step(job, "c1");
  tavtest::make_layer(c1, "art");
  tavtest::add_sr(step, c1, kInch, kInch);
  int usr = tavtest::make_symbol(job, "usr");
  tavtest::add_pad(usr, 0, 0, 10 * kMil);
  int sym = tavtest::make_layer(step, "sym");
  // With this layer in the nested step, aper_mode is the only thing left that can make the write
  // of "sym" fail.
  tavtest::make_layer(c1, "sym");
  tavtest::add_pad(sym, 0, 0, usr, DML_F_SYM_LIB);
  tavtest::make_layer(step, "lonely");   // no layer of its name in c1
  tavtest::add_pad(art, 0, 0, 10 * kMil);
  struct {
    const char *what;
    std::vector<std::string> layers;
    int aper_mode;
  } cases[] = {
      {"a layer the step does not have", {"art", "nothing"}, 0},
      {"a nested step without the layer", {"art", "lonely"}, 0},
      {"aper_mode with a symbol aperture", {"art", "sym"}, 1},
  };
  for (const auto &c : cases) {
    // Emptying the folder makes sure that the "art" found afterwards was written in this case and
    // not in an earlier one.
    std::filesystem::remove_all(outdir);
    std::filesystem::create_directories(outdir);
    out.aper_mode = c.aper_mode;
    EXPECT_EQ(write(c.layers), DPF_ERR_INTERNAL) << c.what;
    EXPECT_EQ(tavtest::dir_names(outdir), std::vector<std::string>{"art"}) << c.what;
  }
  // Back to 0, so the failure below can come only from the folder, which does not exist and is not
  // created by the writer.
  out.aper_mode = 0;
  std::string missing = outdir + "/none";
  std::snprintf(out.dir_path, sizeof out.dir_path, "%s", missing.c_str());
  EXPECT_EQ(write({"art"}), DPF_ERR_INTERNAL);
  EXPECT_EQ(std::string(gen__err_ext_get(DPF_ERR_INTERNAL)), "unable to open file - " + missing + "/art");
}

// Real Gerber layers through the host program: `tav input`, `tav write dpf`
// (which prints the files written) and `tav input` of its folder into a
// fresh job, whose layers hold the features of the Gerber layers.
TEST(DpfWriteReal, GerberLayersReadBackThroughTheHostProgram) {
  TAVTEST_NEED_SHARED_DATA();
  for (const char *board : {"gerber/eagle-newer", "gerber/pcb-rnd-power-art"}) {
    SCOPED_TRACE(board);
    std::string dir = tavtest::shared_data(board);
    // GTEST_SKIP leaves the whole test, so a missing folder also ends the loop over the boards.
    if (gen__fs_file_type(dir.c_str()) != 2) GTEST_SKIP() << "no shared data folder " << dir;
    tavtest::scratch_db db;
    std::string q = "--quiet --db " + tavtest::shell_quote(db.path()) + " ";
    for (const char *name : {"g", "g_rt"}) {
      int id = tavtest::make_job(name);
      // The host program is a process of its own and sees only what is on disk, so both jobs are
      // saved and closed before it runs.
      ASSERT_EQ(dml__data_save(id), 0);
      dml__data_close_no_delete(id);
    }
    ASSERT_EQ(tavtest::run_tav(q + "input --job g --step pcb " + tavtest::shell_quote(dir)).code, 0);
    // The job is opened again after the program has run, to get at the layers it read in.
    int job = tavtest::make_job("g");
    int step = tavtest::child_of(job, DML_ENT_TYPE_STP, "pcb");
    std::vector<std::string> layers;
    std::string args;
    // Files of the folder that gave no layer, or one without features, are left out of the write
    // and of the comparison.
    for (const std::string &name : tavtest::dir_names(dir))
      if (tavtest::layer_of(step, name) > 0 && tavtest::count_features(tavtest::layer_of(step, name)) > 0) {
        layers.push_back(name);
        args += " --layer " + tavtest::shell_quote(name);
      }
    dml__data_close_no_delete(job);
    // Without a lower bound a failed input could leave an empty list, and the loops below would
    // pass without comparing anything.
    ASSERT_GE(layers.size(), 5u);
    std::string out = db.path() + "/dpf";
    std::filesystem::create_directories(out);
    tavtest::tool_result w =
        tavtest::run_tav(q + "write dpf --job g --step pcb --suffix .dpf --dir " + tavtest::shell_quote(out) + args);
    ASSERT_EQ(w.code, 0) << w.out << w.err;
    std::string listed;
    // The program prints one path per file, in the order of the --layer arguments, so the list is
    // built in that same order.
    for (const std::string &name : layers) listed += out + "/" + name + ".dpf\n";
    EXPECT_EQ(w.out, listed);
    ASSERT_EQ(tavtest::run_tav(q + "input --job g_rt --step pcb " + tavtest::shell_quote(out)).code, 0);
    job = tavtest::make_job("g");
    int back = tavtest::make_job("g_rt");
    step = tavtest::child_of(job, DML_ENT_TYPE_STP, "pcb");
    int back_step = tavtest::child_of(back, DML_ENT_TYPE_STP, "pcb");
    for (const std::string &name : layers) {
      // Read back from a folder, a layer takes the name of its file, suffix included.
      int read = tavtest::layer_of(back_step, name + ".dpf");
      ASSERT_GT(read, 0) << name;
      EXPECT_EQ(compare_layers(tavtest::layer_of(step, name), read), "") << name;
    }
    dml__data_close_no_delete(back);
    dml__data_close_no_delete(job);
  }
}
