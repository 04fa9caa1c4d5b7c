// Reader libraries: recognition of every stand-in's signature, and the
// Gerber (274X and RS-274D with a wheel) and Excellon readers' features on
// small written files and on the real sets of the shared data folder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "builder.h"
#include "builder_feat.h"
#include "files.h"
#include "axy/axy.h"
#include "dml/dml.h"
#include "dml/dml_fsym.h"
#include "gen/gen.h"
#include "readers/readers.h"
#include "tav_inp.h"

namespace fs = std::filesystem;

namespace {

// The "rd_" prefix keeps these files apart in the temporary folder. The path comes back, so the
// call can be nested straight into entry_for.
std::string write_file(const std::string &name, const std::string &bytes) {
  return tavtest::write_file(tavtest::temp_path("rd_" + name), bytes);
}

// Makes the entry a reader gets for one file: path, size and default number format. The user part
// is left for an identify function or for read_into to fill.
tav_inp_struc entry_for(const std::string &path) {
  tav_inp_struc e;
  std::strncpy(e.lib.path, path.c_str(), TAV_INP_PATH_LEN);
  // file_size throws when the file does not exist, so the file has to be written before its entry
  // is made.
  e.lib.file_size = static_cast<int64_t>(fs::file_size(path));
  tav__axy_get_params(e.lib.path, 0, &e.lib.axy);   // as identification does before table B
  return e;
}

// Silences the log for the rest of the enclosing scope. The destructor sets the flag to 0 instead
// of restoring an earlier value, so an inner quiet would also end an outer one.
struct quiet {
  quiet() { gen__log_set_quiet(1); }
  ~quiet() { gen__log_set_quiet(0); }
};

using identify_fn = int (*)(int, tav_inp_struc *, int, int);

// A job with one step and layer; the layer is emptied for each reading.
struct target {
  int job, step, lyr;
  // The order is fixed: the step needs the job's id and the layer needs the step's.
  explicit target(const std::string &name) {
    job = tavtest::make_job(name);
    step = tavtest::make_step(job, "pcb");
    lyr = tavtest::make_layer(step, "l");
  }
  ~target() { dml__data_close(job); }
};

// Reads one entry into the target's layer without an identify call, setting by hand what the
// readers' entry check asks for. 274X is tested first, then the formats that need a wheel;
// whatever is left goes to the Excellon reader, so a format of another family must not be passed
// here. The reader's status is returned unchanged. Without a brk from the caller the stop flag
// goes to a local and is lost.
int read_into(const target &t, tav_inp_struc &e, int format, int *brk = nullptr) {
  int b = 0;
  e.user.identify = 1;
  e.user.format = format;
  e.user.visible = 1;
  e.layer.target = t.lyr;
  // Emptying the layer first lets a test count features and index them from 0, even after an
  // earlier reading, or a failed one, into the same target.
  dml__f_lyr_trunc(t.lyr);
  if (format == TAV_FORMAT_GERBER_274X) return tav__i274x_translate(t.job, &e, 1, 0, brk ? brk : &b);
  if (tav_format_needs_wheel(format)) return tav__igbr_translate(t.job, &e, 1, 0, brk ? brk : &b);
  return tav__iexc_translate(t.job, &e, 1, 0, brk ? brk : &b);
}

// The features hold library memory, so a result is handed to free_features when the test is done
// with it.
std::vector<dml_feat_struc> features(int lyr) { return tavtest::layer_features(lyr); }

// An empty vector is skipped. The vector keeps its size afterwards, but its elements must not be
// used again.
void free_features(std::vector<dml_feat_struc> &v) {
  if (!v.empty()) dml__f_free(v.data(), static_cast<int>(v.size()));
}

// Each comparison adds 0 or 1. The cast matches the unsigned type field.
int count_type(const std::vector<dml_feat_struc> &v, int type) {
  int n = 0;
  for (auto &f : v) n += f.flags.type == static_cast<unsigned>(type);
  return n;
}

// A symbol is known by its type and number together. The status is not looked at; the buffer
// starts empty, so a call that writes nothing gives "" and fails the comparison in the test.
std::string sym_name(int sym_type, int sym) {
  char name[DML_NAME_LEN + 1] = "";
  dml__fsym_fsym2name(name, 0, sym_type, sym);
  return name;
}

} // namespace

TEST(Readers, SignaturesAreRecognised) {
  // A format of -1 means that the reader must leave the file alone. Several of these rows are near
  // misses, such as a percent sign inside a G04 comment or plain text that starts with IN.
  struct { const char *name; const char *text; identify_fn fn; int format; } cases[] = {
      {"x274", "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.01*%\nD10*\nX0Y0D03*\nM02*\n", tav__i274x_identify, TAV_FORMAT_GERBER_274X},
      {"x274_comment_percent", "G04 made %by hand*\nX1Y1D03*\n", tav__i274x_identify, -1},
      {"x274_empty_image", "%FSLAX24Y24*%\n%MOMM*%\nM02*\n", tav__i274x_identify, TAV_FORMAT_GERBER_274X},
      {"x274_no_format", "%MOIN*%\n%LPD*%\nG54D10*\nX0Y0D03*\nM02*\n", tav__i274x_identify, TAV_FORMAT_GERBER_274X},
      // Job descriptions are no layers: attributes and a unit in Gerber syntax, or JSON.
      {"x274_of_job", "G04 Gerber job file.*\n%TF.FileFunction,JobInfo*%\n%MOMM*%\n%TJ.B_LayerNum,2*%\nM02*\n",
       tav__i274x_identify, -1},
      {"d274_of_job", "G04 Gerber job file.*\n%TF.FileFunction,JobInfo*%\n%MOMM*%\n%TJ.B_LayerNum,2*%\nM02*\n",
       tav__igbr_identify, -1},
      {"x274_of_json", "{\n  \"Header\": {\"GenerationSoftware\": {\"Vendor\": \"x*\"}},\n  \"%MO\": 1\n}\n",
       tav__i274x_identify, -1},
      {"d274", "G54D10*\nX1000Y2000D02*\nX1500Y2000D01*\nM02*\n", tav__igbr_identify, TAV_FORMAT_GERBER},
      {"d274_of_274x", "%FSLAX24Y24*%\nD10*\nX0Y0D03*\n", tav__igbr_identify, -1},
      {"exc_m48", "M48\nINCH\nT1C0.02\n%\nT1\nX1000Y1000\nM30\n", tav__iexc_identify, TAV_FORMAT_EXC1},
      {"exc_headerless", "T01\nX1000Y1000\nX2000Y1000\nM30\n", tav__iexc_identify, TAV_FORMAT_EXC1},
      {"exc_of_gerber", "G54D10*\nX1000Y2000D02*\nM02*\n", tav__iexc_identify, -1},
      {"dxf", "  0\nSECTION\n  2\nHEADER\n  0\nENDSEC\n  0\nEOF\n", tav__idxf_identify, TAV_FORMAT_DXF},
      {"hpgl1", "IN;SP1;PU0,0;PD100,0;\n", tav__ihpgl_identify, TAV_FORMAT_HPGL1},
      {"hpgl2", "IN;BP;PS1000,1000;SP1;PU0,0;\n", tav__ihpgl_identify, TAV_FORMAT_HPGL2},
      {"hpgl_of_text", "INSERT COIN; PLEASE\n", tav__ihpgl_identify, -1},
      {"ipc356", "C  made by hand\nP  JOB   demo\n317GND       VIA   D0300PA00X 012000Y 034000X0600Y0600R000 S3\n999\n",
       tav__inet_identify, TAV_FORMAT_IPC356},
      {"ipc356a", "P  VER   IPC-D-356A\n327NET1  U1 -1  A01X 000100Y 000200\n999\n", tav__inet_identify, TAV_FORMAT_IPC356A},
      {"ipc356_of_text", "Hello\n317 something\n", tav__inet_identify, -1},
      {"ps", "%!PS-Adobe-3.0\n%%Pages: 1\n", tav__ps_identify, TAV_FORMAT_POSTSCRIPT},
      {"eps_binary", "\xC5\xD0\xD3\xC6rest", tav__ps_identify, TAV_FORMAT_POSTSCRIPT},
      {"hitachi_unknown", "T1\nX1Y1\n", tav__ihit_identify, -1},
      {"korvel_unknown", "board\n", tav__korvel_identify, -1},
  };
  for (auto &c : cases) {
    tav_inp_struc e = entry_for(write_file(c.name, c.text));
    // Not knowing a file is no error: the status is 0 either way, and user.identify alone tells
    // whether the reader claimed it.
    ASSERT_EQ(c.fn(1, &e, 1, 0), 0) << c.name;
    EXPECT_EQ(e.user.identify, c.format >= 0 ? 1 : 0) << c.name;
    if (c.format >= 0) {
      EXPECT_EQ(e.user.format, c.format) << c.name;
      // A claim also makes the entry visible.
      EXPECT_EQ(e.user.visible, 1) << c.name;
    }
  }
  // A directory is nothing these readers know; bad arguments are refused.
  tav_inp_struc d;
  std::strcpy(d.lib.path, ::testing::TempDir().c_str());
  // The directory flag is set by hand, since entry_for would ask for a file size.
  d.lib.is_dir = 1;
  EXPECT_EQ(tav__i274x_identify(1, &d, 1, 0), 0);
  EXPECT_EQ(d.user.identify, 0);
  quiet q;
  // Index 1 in a list of one entry is out of range.
  EXPECT_EQ(tav__iexc_identify(1, &d, 1, 1), RD_ERR_INTERNAL);
  EXPECT_EQ(tav__ps_identify(1, nullptr, 1, 0), RD_ERR_INTERNAL);
}

// The job description file next to real layers is left unidentified.
TEST(Readers, RealJobFileIsNoLayer) {
  TAVTEST_NEED_SHARED_DATA();
  tav_inp_struc e = entry_for(tavtest::shared_data("gerber/eagle-newer/gerber_job.gbrjob"));
  ASSERT_EQ(tav__i274x_identify(1, &e, 1, 0), 0);
  EXPECT_EQ(e.user.identify, 0);
  // The same entry goes on to the RS-274D reader, which must not take what the 274X reader has
  // turned down.
  ASSERT_EQ(tav__igbr_identify(1, &e, 1, 0), 0);
  EXPECT_EQ(e.user.identify, 0);
}

TEST(Readers, ExcellonHeaderGivesToolUnits) {
  tav_inp_struc e = entry_for(write_file("exc_units", "M48\nMETRIC,TZ\nT1C0.8\n%\nT1\nX1000Y1000\nM30\n"));
  ASSERT_EQ(tav__iexc_identify(1, &e, 1, 0), 0);
  // Identification alone fills the tool table, before any translation: METRIC gives units 1, and
  // T1 takes the first slot with its drill number.
  EXPECT_EQ(e.u.nc.slot[0].units, 1);
  EXPECT_EQ(e.u.nc.slot[0].drill, 1);
}

TEST(Readers, FormatsWithoutTranslatorRefuseWithAMessage) {
  quiet q;
  tav_inp_struc e = entry_for(write_file("ps_page", "%!PS\n"));
  e.user.identify = 1;
  e.user.format = TAV_FORMAT_POSTSCRIPT;
  // Starts at 7 so that the 0 expected below proves the call wrote it, even though it refuses the
  // format.
  int brk = 7;
  EXPECT_EQ(tav__ps_translate(1, &e, 1, 0, &brk), INP_ERR_NOT_AVAILABLE);
  EXPECT_EQ(brk, 0);
  EXPECT_NE(std::string(gen__err_ext_get(INP_ERR_NOT_AVAILABLE)).find("PostScript"), std::string::npos);
  e.user.format = TAV_FORMAT_DXF;   // not its own format: an internal error
  EXPECT_EQ(tav__ps_translate(1, &e, 1, 0, &brk), RD_ERR_INTERNAL);
}

TEST(Readers, Gerber274xDrawsFlashesArcsRegionsAndPolarity) {
  target t("rd_274x_job");
  const char *text =
      "G04 sample*\n%FSLAX24Y24*%\n%MOIN*%\n"
      "%ADD10C,0.010*%\n%ADD11R,0.020X0.040*%\n%ADD12O,0.030X0.010*%\n%ADD13P,0.050X6*%\n"
      "D10*\nX0Y0D02*\nX10000Y0D01*\n"            // a line from (0,0) to (1,0) inch
      "D11*\nX20000Y10000D03*\n"                   // a rectangle flash
      "D12*\nX30000Y10000D03*\nD13*\nX1Y1D03*\n"   // obround and polygon flashes
      "G75*\nD10*\nX10000Y0D02*\nG03X0Y10000I-10000J0D01*\n"   // quarter arc, centre (0,0)
      "%LPC*%\nG36*\nX0Y0D02*\nG01X5000Y0D01*\nX5000Y5000D01*\nX0Y5000D01*\nX0Y0D01*\nG37*\n%LPD*%\n"
      "D99*\nX0Y0D03*\nM02*\n";                    // an undefined D-code
  tav_inp_struc e = entry_for(write_file("sample.gbr", text));
  ASSERT_EQ(read_into(t, e, TAV_FORMAT_GERBER_274X), 0) << gen__err_ext_get(0);
  auto v = features(t.lyr);
  // One line, three flashes, one arc, one region and the D99 flash. The D02 moves add nothing, and
  // the draws between G36 and G37 make one surface, not lines.
  ASSERT_EQ(v.size(), 7u);
  EXPECT_EQ(count_type(v, DML_F_TYPE_LINE), 1);
  EXPECT_EQ(count_type(v, DML_F_TYPE_PAD), 4);
  EXPECT_EQ(count_type(v, DML_F_TYPE_ARC), 1);
  EXPECT_EQ(count_type(v, DML_F_TYPE_SURFACE), 1);
  const dml_feat_struc &line = v[0];
  // X10000 in 2.4 inch is 1.0000 inch, and an inch is 10160000 units.
  EXPECT_EQ(line.xe, 10160000);
  EXPECT_EQ(line.flags.sym_type, 0u);
  EXPECT_EQ(line.sym, 101600);        // 0.010 inch round
  EXPECT_EQ(line.flags.dcode, 10u);
  EXPECT_EQ(line.text_ind, 10);       // source line of the draw
  // The name gives sizes in mil, so 0.020 by 0.040 inch becomes 20x40.
  EXPECT_EQ(sym_name(v[1].flags.sym_type, v[1].sym), "rect20x40");
  EXPECT_EQ(sym_name(v[2].flags.sym_type, v[2].sym), "oval30x10");
  EXPECT_EQ(v[3].flags.sym_type, unsigned(DML_F_SYM_LIB));   // the polygon's user symbol
  EXPECT_EQ(v[3].x, 1016);            // X1 in 2.4 inch = 0.0001 inch
  const dml_feat_struc &arc = v[4];
  EXPECT_EQ(arc.xc, 0);
  EXPECT_EQ(arc.yc, 0);
  EXPECT_EQ(arc.ye, 10160000);
  EXPECT_EQ(arc.flags.cw, 0u);
  EXPECT_EQ(v[5].flags.polarity, 1u);  // the region is clear
  // LPD after the region has made the polarity dark again.
  EXPECT_EQ(v[6].flags.polarity, 0u);
  EXPECT_EQ(v[6].sym, 0);             // D99: undefined, a round of size 0
  EXPECT_EQ(v[6].flags.dcode, 99u);
  EXPECT_EQ(e.udcode_flag, 0);
  free_features(v);
}

TEST(Readers, Gerber274xStepRepeatMacrosAndErrors) {
  target t("rd_274x_sr_job");
  tav_inp_struc e = entry_for(write_file(
      "sr.gbr", "%FSLAX24Y24*%\n%MOMM*%\n%ADD10C,0.5*%\n%SRX3Y2I10.0J5.0*%\nD10*\nX0Y0D03*\n%SR*%\nM02*\n"));
  ASSERT_EQ(read_into(t, e, TAV_FORMAT_GERBER_274X), 0);
  auto v = features(t.lyr);
  // One flash repeated in 3 columns and 2 rows.
  ASSERT_EQ(v.size(), 6u);
  // The last feature is in the last column and the last row, whichever of the two runs faster. Two
  // steps of 10 mm at 400000 units per mm give 8000000.
  EXPECT_EQ(v.back().x, 2 * 4000000);   // third column at 20 mm
  EXPECT_EQ(v.back().y, 2000000);       // second row at 5 mm
  free_features(v);

  quiet q;
  // Macros: the octagon of EAGLE files, a circle through a variable, and a
  // thermal (a pad of the library's thermal in the macro's symbol).
  tav_inp_struc m = entry_for(write_file(
      "macro.gbr", "%FSLAX24Y24*%\n%MOIN*%\n%AMOC8*\n5,1,8,0,0,1.08239X$1,22.5*%\n%AMDOT*0 a comment*\n$2=$1x2*\n"
                   "1,1,$2,0,0*\n1,0,$1,0,0*%\n%AMTH*7,0,0,0.1,0.08,0.01,45*%\n"
                   "%ADD10OC8,0.05*%\n%ADD11DOT,0.01*%\n%ADD12TH*%\n"
                   "D10*\nX0Y0D03*\nD11*\nX10000Y0D03*\nD12*\nX20000Y0D03*\nM02*\n"));
  ASSERT_EQ(read_into(t, m, TAV_FORMAT_GERBER_274X), 0) << gen__err_ext_get(0);
  EXPECT_EQ(m.udcode_flag, 0);
  auto mv = features(t.lyr);
  ASSERT_EQ(mv.size(), 3u);
  // For a library symbol, sym is the id of a layer that holds the symbol's own features, so the
  // layer functions below take it directly.
  ASSERT_EQ(mv[0].flags.sym_type, unsigned(DML_F_SYM_LIB));
  mat_limits_struc box{};
  dml__f_lyr_limits(mv[0].sym, &box);
  // The corner diameter is 1.08239 x 0.05 = 0.05412 inch. Turned by 22.5 degrees the octagon has
  // its flats along the axes, and 0.05412 x cos(22.5) = 0.05 inch is 508000 units. The tolerance
  // takes up the rounding of the corners.
  EXPECT_NEAR(box.xmax - box.xmin, 508000, 60);   // 0.05 inch across the flats
  auto dot = features(mv[1].sym);
  // $1 is 0.01, so $2 = $1x2 is 0.02: a disc of 0.02 inch with exposure 1, then one of 0.01 inch
  // with exposure 0, which comes out clear. The order matters, as the clear disc has to cut the
  // one before it.
  ASSERT_EQ(dot.size(), 2u);                       // the disc and its clear centre
  EXPECT_EQ(dot[1].flags.polarity, 1u);
  dml__f_lyr_limits(mv[1].sym, &box);
  EXPECT_NEAR(box.xmax - box.xmin, 203200, 2);     // diameter $1 x 2 = 0.02 inch
  ASSERT_EQ(mv[2].flags.sym_type, unsigned(DML_F_SYM_LIB));
  auto th = features(mv[2].sym);
  ASSERT_EQ(th.size(), 1u);
  EXPECT_EQ(sym_name(th[0].flags.sym_type, th[0].sym), "ths100x80x45x4x10");   // 100 and 80 mil, gaps of 10 mil at 45 degrees
  free_features(th);
  free_features(dot);
  free_features(mv);

  // Messages are searched for as parts of the whole text, because the file's path follows them.
  // The huge coordinate is 999999.999999 inch in 6.6, about 1.016e13 units and far past 32 bits.
  struct { const char *name, *text, *message; } bad[] = {
      {"bad_word", "%FSLAX24Y24*%\nD10*\nX0Y0Q5D03*\n", "unknown word Q5 (line 3)"},
      {"bad_template", "%FSLAX24Y24*%\n%ADD10Z,1*%\n", "unknown aperture template Z (line 2)"},
      {"unclosed", "%FSLAX24Y24*%\n%ADD10C,1*\n", "parameter block without its closing '%'"},
      {"huge", "%FSLAX66Y66*%\n%MOIN*%\n%ADD10C,1*%\nD10*\nX999999999999Y0D03*\n", "bad coordinate"},
      {"bad_macro", "%FSLAX24Y24*%\n%AMM*1,1,$1x(2,0,0*%\n%ADD10M,1*%\n", "bad macro expression"},
  };
  for (auto &b : bad) {
    tav_inp_struc x = entry_for(write_file(b.name, b.text));
    EXPECT_EQ(read_into(t, x, TAV_FORMAT_GERBER_274X), RD_ERR_SYNTAX) << b.name;
    EXPECT_NE(std::string(gen__err_ext_get(RD_ERR_SYNTAX)).find(b.message), std::string::npos)
        << b.name << ": " << gen__err_ext_get(RD_ERR_SYNTAX);
  }
}

TEST(Readers, Rs274dTakesItsAperturesFromTheWheel) {
  target t("rd_274d_job");
  int whl = 0;
  ASSERT_EQ(dml__data_open(DML_ENT_TYPE_WHL, "w", t.job, 0, &whl), 0);
  // D10 is a round of 254000 units, 0.025 inch. D11 is left off on purpose, to show what a code
  // without an entry gives.
  ASSERT_EQ(dml__whl_add_dcode(whl, 10, DML_F_SYM_ROUND, 254000, 0, 0), 0);
  tav_inp_struc e = entry_for(write_file("old.pho", "G54D10*\nX1000Y1000D03*\nG54D11*\nX2000Y1000D03*\nM02*\n"));
  // The file defines no apertures itself, so the wheel has to be on the entry before the reading
  // starts.
  e.whlid = whl;
  ASSERT_EQ(read_into(t, e, TAV_FORMAT_GERBER), 0);
  auto v = features(t.lyr);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].sym, 254000);
  EXPECT_EQ(v[0].x, 1016000);   // 2.4 inch, leading zeroes omitted
  // A missing code does not stop the reading: the flash is kept, with a round of size 0, as for
  // D99 in the 274X test.
  EXPECT_EQ(v[1].sym, 0);       // D11 is not on the wheel
  free_features(v);
}

TEST(Readers, ExcellonHolesSlotsRepeatsAndTools) {
  target t("rd_exc_job");
  // G90 makes the coordinates absolute, G85 joins two points into a slot, and R2X1000 repeats from
  // the last point.
  const char *text = "M48\nMETRIC,TZ,000.000\nT1C0.800\nT2C1.000\n%\nG90\nT1\nX10000Y5000\nY6000\n"
                     "T2\nX1000Y1000G85X3000Y1000\nR2X1000\nM30\n";
  tav_inp_struc e = entry_for(write_file("drill.xln", text));
  // Identification is not run here, so the units are set by hand to the value it finds for a
  // METRIC header.
  e.u.nc.slot[0].units = 1;
  ASSERT_EQ(read_into(t, e, TAV_FORMAT_EXC1), 0) << gen__err_ext_get(0);
  auto v = features(t.lyr);
  // Two holes of T1, then the slot and two repeated holes of T2.
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(v[0].x, 4000000);   // X10000 in 3.3 mm, leading zeroes omitted: 10 mm
  EXPECT_EQ(v[0].sym, 320000);  // 0.8 mm
  EXPECT_EQ(v[0].flags.dcode, 1u);
  EXPECT_EQ(v[1].x, 4000000);   // Y only: X is kept
  EXPECT_EQ(v[1].y, 2400000);
  EXPECT_EQ(v[2].flags.type, unsigned(DML_F_TYPE_LINE));   // the G85 slot
  EXPECT_EQ(v[2].xe, 1200000);
  // The repeat starts from the slot's end at 3 mm, not from its start, so the holes lie at 4 and 5
  // mm.
  EXPECT_EQ(v[4].x, 1200000 + 2 * 400000);   // R2X1000: two more holes 1 mm apart
  free_features(v);
  drl_tools tools{};
  // The reader also leaves the tools on the layer, here T1 and T2. The structure has its own free
  // function.
  ASSERT_EQ(dml__drl_tools_get(t.lyr, 0, &tools), 0);
  EXPECT_EQ(tools.num_tools, 2);
  dml__drl_tools_free_struc(&tools);

  quiet q;
  tav_inp_struc b = entry_for(write_file("nohole.xln", "M48\n%\nX1000Y1000\nM30\n"));
  // A hole before a tool is selected has no size and is refused as a syntax error.
  EXPECT_EQ(read_into(t, b, TAV_FORMAT_EXC1), RD_ERR_SYNTAX);
}

// The counts of this table are a record, taken from this code at commit
// 2b9ce88. For the eagle-newer layers, InfoFeaturesReal (test_info_features)
// holds the same kinds of count against the files' own D01, D03 and G36
// blocks.
TEST(Readers, RealBoardsGiveTheirFeatures) {
  TAVTEST_NEED_SHARED_DATA();
  struct { const char *rel; int format, pads, lines, surfaces; } cases[] = {
      {"gerber/eagle-newer/copper_top.gbr", TAV_FORMAT_GERBER_274X, 18, 21, 0},
      {"gerber/eagle-newer/copper_bottom.gbr", TAV_FORMAT_GERBER_274X, 18, 60, 12},
      {"gerber/eagle-newer/silkscreen_top.gbr", TAV_FORMAT_GERBER_274X, 26, 2091, 0},
      {"gerber/pcb-rnd-power-art/power-art.gts", TAV_FORMAT_GERBER_274X, 59, 0, 82},
      {"gerber/pcb-rnd-power-art/power-art.gtl", TAV_FORMAT_GERBER_274X, 72, 208, 134},
      {"gerber/eagle-newer/drills.xln", TAV_FORMAT_EXC1, 39, 0, 0},
      {"gerber/pcb-rnd-power-art/power-art.xln", TAV_FORMAT_EXC1, 88, 0, 0},
  };
  target t("rd_real_job");
  quiet q;
  for (auto &c : cases) {
    tav_inp_struc e = entry_for(tavtest::shared_data(c.rel));
    // Both readers look at the same entry, and the single | makes sure both calls run. Their order
    // is not fixed by the language, so neither may undo the other's claim.
    ASSERT_EQ(tav__iexc_identify(1, &e, 1, 0) | tav__i274x_identify(1, &e, 1, 0), 0);
    ASSERT_EQ(e.user.format, c.format) << c.rel;
    ASSERT_EQ(read_into(t, e, c.format), 0) << c.rel << ": " << gen__err_ext_get(0);
    auto v = features(t.lyr);
    // Arcs are not in the table, so a change in their number would not show here.
    EXPECT_EQ(count_type(v, DML_F_TYPE_PAD), c.pads) << c.rel;
    EXPECT_EQ(count_type(v, DML_F_TYPE_LINE), c.lines) << c.rel;
    EXPECT_EQ(count_type(v, DML_F_TYPE_SURFACE), c.surfaces) << c.rel;
    mat_limits_struc box{};
    dml__f_lyr_limits(t.lyr, &box);
    EXPECT_GT(box.xmax, box.xmin) << c.rel;
    // The bound is 10 inches, 101600000 units, which still fits an int. It catches a gross error
    // of scale that the counts cannot see.
    EXPECT_LT(box.xmax - box.xmin, 10160000 * 10) << c.rel;   // a board of a few inches
    free_features(v);
  }
}

TEST(Readers, StopDuringReading) {
  target t("rd_stop_job");
  // The file has to be long enough for the reader to reach a second progress step. At 15 bytes a
  // flash, 600 KB is about 41000 flashes.
  std::string big = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.01*%\nD10*\n";
  while (big.size() < 600 * 1024) big += "X1000Y1000D03*\n";
  tav_inp_struc e = entry_for(write_file("big.gbr", big));
  // Raises the stop at the second progress step, so the reading is already under way when it ends.
  gen__com_progress_stop_at(2);
  int brk = 0;
  // A stop by the user is no error: the status stays 0, and the caller learns of it through brk.
  EXPECT_EQ(read_into(t, e, TAV_FORMAT_GERBER_274X, &brk), 0);
  // The setting is global and has to be cleared, or a later reading could be stopped as well.
  gen__com_progress_stop_at(0);
  EXPECT_EQ(brk, 1);
}
