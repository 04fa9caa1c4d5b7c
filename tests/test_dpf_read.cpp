// The DPF reader's language and parser driven with the recording stand-ins
// of dpf_sink.h: text preparation, numbers and units, coordinates, arcs,
// modifiers, definitions, D-code scopes, nesting, the error reports and bad
// input. Recognition and the input entries are in test_dpf_entry.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dpf_sink.h"
#include "files.h"
#include "gen/gen.h"
#include "mat/mat.h"
#include "photoplot/tav_idpf.h"
#include "tav_inp_api.h"

namespace {

// What one parse leaves behind, copied out before the sink and the temporary folder that held the
// log are gone. The status starts at -1.
struct run_result {
  int status = -1;
  std::vector<std::string> events;
  std::string log;
};

// Parses text (raw file bytes) with the stand-ins; in mils unless keep_units.
run_result run(const std::string &text, bool keep_units = false) {
  dpf_sink::installed sink;
  if (!keep_units) idpf_units = DPF_UNITS_MIL;
  tavtest::temp_dir dir("dpf");
  std::string log = dir / "log.txt";
  gen__log_set_quiet(1);
  gen__log_set_file(log.c_str());
  // The parser works on the buffer in place, so it gets a copy and the caller's text stays as it
  // was for the messages. The ten zero bytes lie behind the text and are not part of the size
  // passed on.
  std::string buf = text + std::string(10, '\0');
  run_result r;
  r.status = idpf_translate_text(1, 1, buf.data(), text.size(), nullptr);
  gen__log_set_file(nullptr);
  gen__log_set_quiet(0);
  r.events = dpf_sink::log().events;
  r.log = tavtest::read_file(log);
  // Checked here for each text, failing ones included, so the tests that go through run also prove
  // that the parser takes down its state and its nesting count.
  EXPECT_EQ(idpf_state, nullptr) << "a parser state was left behind: " << text;
  EXPECT_EQ(count_rec, 0) << text;
  return r;
}

// One event per line. Comparing the joined text checks order and number as well, where has only
// asks whether an event occurred.
std::string joined(const std::vector<std::string> &v) {
  std::string s;
  for (const std::string &e : v) s += e + "\n";
  return s;
}

bool has(const run_result &r, const std::string &event) {
  for (const std::string &e : r.events)
    if (e == event) return true;
  return false;
}

// The preparation shortens the text in place and returns the new length; what lies behind that
// length is cut off here.
std::string prepared(const std::string &text) {
  std::string buf = text + '\0';
  return buf.substr(0, idpf_prepare_text(buf.data(), text.size()));
}

} // namespace

TEST(DpfText, PreparationKeepsQuotesAndCommentLinesAndDropsTheRest) {
  struct {
    const char *in, *out;
  } cases[] = {
      {"\r\n\t\r\nF1,1", "F1,1"},                             // leading line ends and tabs
      {"F1,\r\n1\tM2, 3", "F1,1M2, 3"},                       // line ends and tabs out, blanks stay
      {"N\"a\r\nb;c\"F1", "N\"A\r\nB;C\"F1"},                 // a quoted string keeps its line ends
      {"N\"abc\ndef", "N\"ABC\nDEF"},                         // unclosed: to the end of the text
      {";x\r\nF1", ";X\rF1"},                                 // a comment keeps one line end (CR of CR LF)
      {";x\nF1", ";X\nF1"},
      {"F1;a\n;b\r\n\r\n;c", "F1"},                            // trailing comments dropped
      {"F1;a\n M1", "F1;A\n M1"},                             // a blank after it: no trailing comment
      {";only a comment", ""},
      {"a12=circle,0.01 \"q\"", "A12=CIRCLE,0.01 \"Q\""},     // upper case, quotes included
  };
  for (const auto &c : cases) EXPECT_EQ(prepared(c.in), c.out) << c.in;
}

TEST(DpfText, NumbersTakeOneSignAnywhereAndOnePoint) {
  struct {
    const char *text;
    bool stop_asked;
    int status;
    double value;
  } cases[] = {
      {"12-", true, 0, -12},       {"-12", true, 0, -12},      {"1.2 ", true, 0, 1.2},   {"  7", true, 0, 7},
      {"1.2.3", true, IDPF_ERR_TEXT, 1.2}, {"+-1", true, IDPF_ERR_TEXT, 0}, {"1e3", true, IDPF_ERR_TEXT, 1},
      {"", false, 0, 0},           {"", true, IDPF_ERR_TEXT, 0}, {".5", true, 0, 0.5},
  };
  // The value is compared for failing texts too: "1.2.3" fails but still delivers the 1.2 read so
  // far. Asking for the stop position also changes the rule for an empty text, which is 0 without
  // it and an error with it.
  for (const auto &c : cases) {
    double v = 99;
    const char *stop = nullptr;
    std::string t = c.text;
    EXPECT_EQ(idpf_parse_number(t.data(), t.size(), &v, c.stop_asked ? &stop : nullptr), c.status) << c.text;
    EXPECT_DOUBLE_EQ(v, c.value) << c.text;
  }
  std::string t = "1.2.3";
  const char *stop = nullptr;
  double v = 0;
  idpf_parse_number(t.data(), t.size(), &v, &stop);
  EXPECT_EQ(stop, t.data() + 3);   // the second point
}

TEST(DpfText, UnitsConvertInTheirOrderAndRefuseWhatNoIntegerHolds) {
  struct {
    int unit;
    double value;
    int db;
  } cases[] = {{DPF_UNITS_INCH, 1.0, 10160000}, {DPF_UNITS_MM, 1.0, 400000}, {DPF_UNITS_MIL, 1.0, 10160},
               {DPF_UNITS_MIL, -0.00005, -1},   {DPF_UNITS_INCH, -0.025, -254000}, {7, 5.0, 0}};
  // The unit is a global that outlives a parse, so it is put back at the end for the tests that
  // follow.
  int saved = idpf_units;
  // The result is rounded to the nearest integer: -0.00005 mil is -0.508 database units and
  // becomes -1. A unit number outside the known ones, 7 here, gives 0 and no error.
  for (const auto &c : cases) {
    idpf_units = c.unit;
    int db = 12345;
    EXPECT_EQ(idpf_to_db_units(c.value, &db), 0);
    EXPECT_EQ(db, c.db) << c.unit << " " << c.value;
  }
  idpf_units = DPF_UNITS_INCH;
  // A marker value: a refused conversion must leave the caller's variable untouched.
  int db = 12345;
  EXPECT_EQ(idpf_to_db_units(1000.0, &db), IDPF_ERR_TEXT);   // 10,160,000,000 wraps no integer
  EXPECT_EQ(idpf_to_db_units(NAN, &db), IDPF_ERR_TEXT);
  EXPECT_EQ(db, 12345);
  idpf_units = saved;
}

// A token loses the blanks around it. A comma is consumed and reported, while a command letter
// ends the token and stays in place. A call that starts on a command letter therefore returns an
// empty token without moving on.
TEST(DpfText, TokensStopAtDelimitersAndTooLongOnesAreRefused) {
  std::string t = " 12 ,M3";
  char buf[IDPF_TOKEN];
  const char *next = nullptr;
  int comma = 0;
  ASSERT_EQ(idpf_next_token(t.data(), t.data() + t.size(), buf, sizeof buf, idpf_delims, &next, &comma), 0);
  EXPECT_STREQ(buf, "12");
  EXPECT_EQ(comma, 1);
  EXPECT_EQ(*next, 'M');
  ASSERT_EQ(idpf_next_token(next, t.data() + t.size(), buf, sizeof buf, idpf_delims, &next, &comma), 0);
  EXPECT_STREQ(buf, "");   // the delimiter stays: it is the next command
  EXPECT_EQ(comma, 0);
  EXPECT_EQ(*next, 'M');
  // The limit from both sides: 48 characters fit and 49 are refused instead of being cut.
  std::string digits(48, '1'), more(49, '1');
  gen__log_set_quiet(1);
  EXPECT_EQ(idpf_next_token(digits.data(), digits.data() + 48, buf, sizeof buf, idpf_delims, &next, nullptr), 0);
  EXPECT_EQ(idpf_next_token(more.data(), more.data() + 49, buf, sizeof buf, idpf_delims, &next, nullptr),
            IDPF_ERR_INTERNAL);
  gen__log_set_quiet(0);
}

TEST(DpfParse, UnitCommandsAndTheUnitLeftByTheFileBefore) {
  run_result r = run("UNIT=MM A1=C,1 F1,2");   // "NIT" is an N command, "=MM" sets the unit
  EXPECT_EQ(r.status, 0) << r.log;
  // Events are recorded in mils whatever the file's unit: 1 mm is 400000 database units, and
  // 400000 / 10160 = 39.3701.
  EXPECT_TRUE(has(r, "F1 39.3701,78.7402")) << joined(r.events);
  EXPECT_EQ(idpf_units, DPF_UNITS_MM);

  // MIL is taken as the unit and the S left over is read as the next command. The unit set before
  // the failure stays set.
  r = run("U=MILS A1=C,1");
  EXPECT_EQ(r.status, IDPF_ERR_TEXT);
  EXPECT_EQ(idpf_units, DPF_UNITS_MIL);
  EXPECT_NE(r.log.find("Illegal DPF command - S"), std::string::npos) << r.log;

  // This run is only there for the unit it leaves behind. The next one passes keep_units, so run
  // does not reset it, and 1 inch shows up as 1000 mils.
  run("U=INCH");
  r = run("A1=C,1 F1,1", true);   // a second file without a unit: in inches
  EXPECT_TRUE(has(r, "F1 1000,1000")) << joined(r.events);
  idpf_units = DPF_UNITS_MIL;
}

TEST(DpfParse, CoordinatesKeepTheCurrentValueWhenEmpty) {
  // An empty x or y keeps the current one: "F,250" flashes at 100,250 and "F300" at 300,250. A
  // flash also moves the current point, which is why the D after it starts at 100,250.
  run_result r = run("A1=C,1 M100,200 F,250 D F300 D,");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_TRUE(has(r, "F1 100,250")) << joined(r.events);
  EXPECT_TRUE(has(r, "D1 100,250>100,250")) << joined(r.events);   // "D" alone draws to the current point
  EXPECT_TRUE(has(r, "F1 300,250")) << joined(r.events);
}

TEST(DpfParse, ArcsCentreOnTheEndPointAndTurnClockwiseOnlyAfterTheFourthNumber) {
  struct {
    const char *text;
    int status;
    const char *event;
  } cases[] = {
      {"C300,400", 0, "C1 0,0>300,400@300,400 ccw"},
      {"C1,2,3,4,CW", 0, "C1 0,0>1,2@3,4 cw"},
      {"C1,2,3,4,CCW", 0, "C1 0,0>1,2@3,4 ccw"},
      {"C1,2,3,4 F5,5", 0, "C1 0,0>1,2@3,4 ccw"},
      {"C1,2,CW", IDPF_ERR_TEXT, "C1 0,0>1,2@1,2 ccw"},   // "CW" is then an arc with the number "W"
  };
  // The definition in front is needed because an arc without a defined D-code fails. An event
  // reads start>end@centre and the direction. The last row checks both status and event, since its
  // arc is drawn before the W fails.
  for (const auto &c : cases) {
    run_result r = run(std::string("A1=C,1 ") + c.text);
    EXPECT_EQ(r.status, c.status) << c.text << "\n" << r.log;
    EXPECT_TRUE(has(r, c.event)) << c.text << "\n" << joined(r.events);
  }
}

// The list is parsed straight into a transform block, without a surrounding file. The block starts
// from the defaults on each call, so no setting of an earlier list can leak into the next check.
TEST(DpfParse, ModifierListsSetTheBlock) {
  auto parse = [](const std::string &text, idpf_trans_struc *t, const char **next = nullptr) {
    *t = idpf_default_trans;
    const char *n = nullptr;
    gen__log_set_quiet(1);
    int s = idpf_parse_modifiers(text.data(), text.data() + text.size(), &n, t);
    gen__log_set_quiet(0);
    if (next) *next = n;
    return s;
  };
  idpf_trans_struc t;
  // Shortened names select the same modifier. The stroke is checked too, because STROKE also
  // begins with S and must not be mixed up with the scale.
  for (const char *scale : {"S=2", "SC=2", "SCALE=2", "SCALE = 2"}) {
    ASSERT_EQ(parse(scale, &t), 0) << scale;
    EXPECT_DOUBLE_EQ(t.scale, 2.0) << scale;
    EXPECT_DOUBLE_EQ(t.stroke, 1.0) << scale;
  }
  ASSERT_EQ(parse("STROKE=2", &t), 0);
  EXPECT_DOUBLE_EQ(t.stroke, 2.0);
  EXPECT_DOUBLE_EQ(t.scale, 1.0);

  // ROTATION is brought into -180..180 and handed to the rotation conversion.
  struct {
    const char *text;
    double handed;
  } rotations[] = {{"ROTATION=450", 90}, {"ROTATION=-190", 170}, {"ROTATION=180", -180}, {"ROTATION=-180", 180}};
  // A full turn is added or taken off until the value is in range: 450 - 360 = 90 and -190 + 360 =
  // 170. At the ends 180 and -180 change places. The expected angle goes through the geometry
  // library's own conversions, so the test does not fix their sign.
  for (const auto &c : rotations) {
    ASSERT_EQ(parse(c.text, &t), 0) << c.text;
    EXPECT_DOUBLE_EQ(t.angle, mat__trans_rev_rot(std::round(mat__trans_mod_rot(c.handed)))) << c.text;
  }
  struct {
    const char *text;
    int mirror;
    double angle;   // before the negation of a mirror and the reversal
  } mirrors[] = {{"MIRROR=X", 1, 0}, {"MIRROR=Y", 1, 180}, {"MIRROR=XY", 0, 180}, {"MIRROR=x", 1, 0}};
  // Mirroring in y equals mirroring in x plus a half turn. With both, the mirrors cancel and only
  // the half turn of 180 is left. For a mirrored block the angle is negated before it is reversed.
  for (const auto &c : mirrors) {
    ASSERT_EQ(parse(c.text, &t), 0) << c.text;
    EXPECT_EQ(t.mirror, c.mirror) << c.text;
    EXPECT_DOUBLE_EQ(t.angle, mat__trans_rev_rot(c.mirror ? -c.angle : c.angle)) << c.text;
  }

  int saved = idpf_units;
  idpf_units = DPF_UNITS_INCH;
  // A pattern needs a pitch behind the colon, so the letter alone is refused.
  EXPECT_EQ(parse("PATTERN=H", &t), IDPF_ERR_INTERNAL);
  ASSERT_EQ(parse("PATTERN=H:0.02", &t), 0);
  EXPECT_EQ(t.pattern, DPF_PAT_H);
  // 0.02 inch * 10160000 = 203200. The width has its own default, which a given pitch does not
  // change; a third part, as in the next list, replaces it.
  EXPECT_EQ(t.pattern_pitch, 203200);
  EXPECT_EQ(t.pattern_width, 50800);   // 5 mil stays
  ASSERT_EQ(parse("P=VH:0.02:0.01,REVERSE,S=3", &t), 0);
  EXPECT_EQ(t.pattern, DPF_PAT_VH);
  EXPECT_EQ(t.pattern_width, 101600);
  EXPECT_EQ(t.reverse, 1);
  EXPECT_DOUBLE_EQ(t.scale, 3.0);
  ASSERT_EQ(parse("PATTERN=C45:1", &t), 0);
  EXPECT_EQ(t.pattern, DPF_PAT_C45);
  EXPECT_EQ(parse("PATTERN=Q:1", &t), IDPF_ERR_INTERNAL);
  idpf_units = saved;

  // The commas inside the quotes and the nested brackets do not end a modifier, which is shown by
  // S=4 still being found behind them.
  ASSERT_EQ(parse("NAME=\"A,B\",ATTR=(X(Y),Z),S=4", &t), 0);   // NAME and ATTR skipped whole
  EXPECT_DOUBLE_EQ(t.scale, 4.0);
  EXPECT_EQ(parse("Q=1", &t), IDPF_ERR_INTERNAL);
  std::string no_eq = "S=2,ROTATION 90";
  const char *next = nullptr;
  EXPECT_EQ(parse(no_eq, &t, &next), IDPF_ERR_TEXT);   // no '=' after it: stops at the end
  EXPECT_EQ(next, no_eq.data() + no_eq.size());
  gen__log_set_quiet(1);
  // Called directly with 2 as its second argument, a value the function refuses.
  EXPECT_EQ(idpf_apply_rot_mirror(0, 2, 1.0, &t), IDPF_ERR_INTERNAL);
  gen__log_set_quiet(0);
}

TEST(DpfParse, DefinitionsFindTheirShapeRow) {
  struct {
    const char *text;
    int status;
    const char *event;   // expected event, or "" for none
    const char *log;     // expected in the log, or ""
  } cases[] = {
      {"A7=COM5", 0, "A7=CONTOUR 0", ""},                           // COMPLEX refused, CONTOUR matches
      {"A7=COM,-1", 0, "A7=CONTOUR 0", ""},
      {"A12=CIRCLE,25", 0, "A12=CIRCLE 25", ""},
      {"A12=C,25", 0, "A12=CIRCLE 25", ""},
      {"A12= BOX,25", 0, "A12=BOX 25", ""},
      {"A7=ELLIPSE,1,2", IDPF_ERR_TEXT, "", "Illegal DPF command - E"},   // nothing defined, read as commands
      {"A10 M1,1 X0,0 =C,5 F", 0, "F10 1,1", ""},                  // the mode survives commands between
      {"=C,5", IDPF_ERR_INTERNAL, "", "Error on position = 1; Last record = C"},   // "=" with no mode
      {"A12=C", IDPF_ERR_INTERNAL, "", ""},                         // the shape has no parameters
  };
  // An empty event or log text in a row means that it is not checked. For a failing row without an
  // expected event the recording must be empty, so a refused definition leaves nothing half done.
  for (const auto &c : cases) {
    run_result r = run(c.text);
    EXPECT_EQ(r.status, c.status) << c.text << "\n" << r.log;
    if (*c.event) {
      EXPECT_TRUE(has(r, c.event)) << c.text << "\n" << joined(r.events);
    }
    if (*c.log) {
      EXPECT_NE(r.log.find(c.log), std::string::npos) << c.text << "\n" << r.log;
    }
    if (!*c.event && c.status) {
      EXPECT_TRUE(r.events.empty()) << c.text << "\n" << joined(r.events);
    }
  }
}

TEST(DpfParse, UndefinedDcodesAndSelections) {
  run_result r = run("F1,1");
  EXPECT_EQ(r.status, IDPF_ERR_TEXT);
  EXPECT_NE(r.log.find("Dcode not defined - D-1"), std::string::npos) << r.log;
  // Positions count from 0 and point behind the command letter: F is at 0, so the record starts at
  // 1 with its numbers.
  EXPECT_NE(r.log.find("Error on position = 1; Last record = 1,1"), std::string::npos) << r.log;

  r = run("C1,1");
  EXPECT_NE(r.log.find("Dcode not defined - D-1"), std::string::npos) << r.log;

  // With an aperture selected the report names it as D05; D-1 in the reports above means that none
  // was selected.
  r = run("A5 F1,1");
  EXPECT_EQ(r.status, IDPF_ERR_TEXT);
  EXPECT_NE(r.log.find("Dcode not defined - D05"), std::string::npos) << r.log;
  // A definition also selects its aperture, so the flash needs no further A5.
  EXPECT_EQ(run("A5=C,1 F1,1").status, 0);
  r = run("A5 A6");   // an aperture selected but never defined
  EXPECT_EQ(r.status, IDPF_ERR_INTERNAL);
  EXPECT_NE(r.log.find("((ullong)(app) > 1000)"), std::string::npos) << r.log;
}

TEST(DpfParse, ContourAperturesOutlineTheirSurface) {
  run_result r = run("A5=CO M0,0D1,0D1,1D0,1A6");
  // The outline is collected while A5 is selected and is closed and turned into a surface when
  // another aperture is chosen. A6 itself needs no definition for that.
  EXPECT_EQ(r.status, 0) << r.log;   // selecting A6 finishes A5
  EXPECT_EQ(joined(r.events), "A5=CONTOUR 0\noutline 0\nD5 0,0>1,0\nD5 1,0>1,1\nD5 1,1>0,1\nclose\nsurface A5\n");

  // A6 is selected before anything was drawn for A5, so A5 stays empty. That gives a warning and
  // an event, not a failure.
  r = run("A5=CO,RE A6=C,1 A5 A6");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_TRUE(has(r, "empty A5")) << joined(r.events);
  EXPECT_NE(r.log.find("WARNING: Aperture 5 not in use"), std::string::npos) << r.log;

  // RE shows up as the 1 of the outline event. No other aperture follows, so the end of the text
  // closes the outline.
  r = run("A5=CO,RE M0,0 D1,0 C2,2");   // the outline open at the end becomes the surface
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(joined(r.events), "A5=CONTOUR 0\noutline 1\nD5 0,0>1,0\nC5 1,0>2,2@2,2 ccw\nclose\nsurface 5\n");
}

TEST(DpfParse, VectorTextBodiesKeepTheirDefinitions) {
  // Inside the body A2 is new and A1 is the one defined outside. The symbol is filled first and
  // placed at 3,4 afterwards, with RE recorded as "neg". The last A2 F3,3 is outside the body,
  // where A2 is unknown, so it fails and adds no event.
  run_result r = run("A1=C,1 V3,4(\"T\"\"X\"),1,2,(A2=C,2 F1,1 A1 F2,2),RE,M=X A2 F3,3");
  EXPECT_EQ(r.status, IDPF_ERR_TEXT);
  EXPECT_EQ(joined(r.events),
            "A1=CIRCLE 1\nsymbol dpf.vtext.1\nA2=CIRCLE 2\nF2 1,1\nF1 2,2\nV 5001 3,4 neg\n");
  EXPECT_NE(r.log.find("Dcode not defined - D02"), std::string::npos) << r.log;   // gone with its body

  r = run("A1=C,1 V0,0(\"T\"),1,2,(F1,1)");   // the body starts with the enclosing D-code
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_TRUE(has(r, "F1 1,1")) << joined(r.events);
}

TEST(DpfParse, NestingIsRefusedAtTheThirtiethBody) {
  auto nested = [](int depth) {
    std::string open, close;
    for (int i = 0; i < depth; i++) {
      open += "V0,0(\"T\"),1,1,(";
      close += ")";
    }
    // Each body holds the next one and the innermost holds the only flash, so the flash event
    // tells whether the parser got all the way down.
    return "A1=C,1 " + open + "F1,1" + close;
  };
  run_result r = run(nested(29));
  EXPECT_EQ(r.status, 0) << r.log.substr(0, 2000);
  EXPECT_TRUE(has(r, "F1 1,1"));
  // One level more than the run above fails before the innermost body is parsed, so its flash is
  // missing. The log is cut in the message because each level adds its own report.
  r = run(nested(30));
  EXPECT_EQ(r.status, IDPF_ERR_INTERNAL);
  EXPECT_NE(r.log.find("Infinite recursion suspected !!!\n"), std::string::npos) << r.log.substr(0, 2000);
  EXPECT_FALSE(has(r, "F1 1,1"));
}

TEST(DpfParse, ReportsNameTheCommandAndItsPosition) {
  // The position counts characters of the prepared text, not of the file: 6 for "U=INCH", 11 for
  // the comment with one line end, 5 for "M0,0;" and 1 for the line end kept after it.
  run_result r = run("U=INCH\r\n; board 12\r\nM0,0;\r\nG");   // G at 23 of the prepared text
  EXPECT_EQ(r.status, IDPF_ERR_TEXT);
  size_t a = r.log.find("ERROR: Illegal DPF command - G");
  size_t b = r.log.find("ERROR: Error on position = 23; Last record = G");
  ASSERT_NE(a, std::string::npos) << r.log;
  ASSERT_NE(b, std::string::npos) << r.log;
  EXPECT_LT(a, b);
  EXPECT_STREQ(gen__err_ext_get(IDPF_ERR_TEXT), "Illegal DPF command - G");

  // The definition fills 0 to 5, the blank is at 6 and M at 7, so the record starts at 8.
  r = run("A1=C,1 M 1.2.3 , 4");   // the record leaves out white space
  EXPECT_NE(r.log.find("Error on position = 8; Last record = 1.2.3,"), std::string::npos) << r.log;

  // Q fails in the inner body, and the inner body, the outer body and the file itself each add a
  // position line: three reports for one cause.
  r = run("A1=C,1 V0,0(\"T\"),1,1,(F1,1 V0,0(\"U\"),1,1,(Q)))");   // one report per level
  EXPECT_EQ(r.status, IDPF_ERR_TEXT);
  EXPECT_NE(r.log.find("Illegal DPF command - Q"), std::string::npos) << r.log;
  size_t reports = 0;
  for (size_t p = r.log.find("Error on position"); p != std::string::npos; p = r.log.find("Error on position", p + 1))
    reports++;
  EXPECT_EQ(reports, 3u) << r.log;

}

TEST(DpfParse, ContourModeBodiesTakeOnlyOutlineCommands) {
  dpf_sink::installed sink;
  idpf_units = DPF_UNITS_MIL;
  // Moves, draws, arcs and a unit change are accepted in an outline, and F is the first command
  // that is not. The unit change lasts beyond the call, so the unit is set back at the end.
  std::string body = "M0,0 D1,0 C1,1,U=MM F1,1";
  gen__log_set_quiet(1);
  int s = idpf_parse(body.data(), static_cast<long>(body.size()), 1, 1, idpf_default_trans, 1, -1, nullptr);
  gen__log_set_quiet(0);
  EXPECT_EQ(s, IDPF_ERR_TEXT);
  EXPECT_STREQ(gen__err_ext_get(IDPF_ERR_TEXT), "Illegal contour, command - F");
  // No D-code is needed in contour mode, and arcs carry no aperture.
  EXPECT_EQ(joined(dpf_sink::log().events), "outline 0\nD-1 0,0>1,0\nC-1 1,0>1,1@1,1 ccw bare\n");
  EXPECT_EQ(idpf_state, nullptr);
  idpf_units = DPF_UNITS_MIL;
}

TEST(DpfParse, BadInputFailsWithItsStatusAndLeavesNoState) {
  struct {
    const char *text;
    int status;
  } cases[] = {
      {"A1=C,1 M99999999999999,0", IDPF_ERR_TEXT},            // no 32-bit database value
      {"A1=C,1 M1e5,0", IDPF_ERR_TEXT},
      {"A2000000000=C,1", IDPF_ERR_INTERNAL},                   // the table cannot grow that far ("=" fails)
      {"A99999999999", IDPF_ERR_TEXT},
      {"A", IDPF_ERR_TEXT},                                     // no D-code
      {"A1=C,1 V0,0(T),1,1,(F1,1)", IDPF_ERR_INTERNAL},         // no quoted text
      {"A1=C,1 V0,0(\"T),1,1,(F1,1)", IDPF_ERR_INTERNAL},       // unclosed quote
      {"A1=C,1 V0,0(\"T\"),1,1,(F1,1", IDPF_ERR_TEXT},          // unclosed body
      {"A1=C,1 V0,0(\"T\"),1,1,F1,1", IDPF_ERR_INTERNAL},       // no body
      {"A1=C,1 V0,0", IDPF_ERR_INTERNAL},                       // truncated
      {"A1=C,", IDPF_ERR_INTERNAL},
      {"\x01\x02\xff", IDPF_ERR_TEXT},                          // garbage
      {"X1,Q", IDPF_ERR_TEXT},
      {"V0,0(\"T\"),1,1,(;X)\r\nM1,1", IDPF_ERR_INTERNAL},     // a body ending in a comment
  };
  // The exact status matters: a malformed command gives the text error, while several rows with a
  // broken structure give the internal one. run also checks for each row that no parser state is
  // left.
  for (const auto &c : cases) EXPECT_EQ(run(c.text).status, c.status) << c.text;
  // A parameter of a V command may have 1022 characters; one more is refused.
  std::string long_v = "A1=C,1 V0,0(\"T\")," + std::string(1022, '1') + ",1,(F1,1)";
  EXPECT_EQ(run(long_v).status, 0);
  EXPECT_EQ(run("A1=C,1 V0,0(\"T\")," + std::string(1023, '1') + ",1,(F1,1)").status, IDPF_ERR_INTERNAL);
}

TEST(DpfParse, MissingFunctionsAnswerNotAvailable) {
  dpf_sink::installed sink;   // restores the real functions afterwards
  idpf_units = DPF_UNITS_MIL;
  gen__log_set_quiet(1);
  // With the handler gone the definition of the circle itself fails, before the flash is reached,
  // and the message names the shape.
  idpf_shapes[DPF_SHAPE_CIRCLE].handler = nullptr;
  std::string text = "M1,1 A1=C,1 F1,1";
  std::string buf = text + std::string(10, '\0');
  EXPECT_EQ(idpf_translate_text(1, 1, buf.data(), text.size(), nullptr), INP_ERR_NOT_AVAILABLE);
  EXPECT_NE(std::string(gen__err_ext_get(INP_ERR_NOT_AVAILABLE)).find("CIRCLE"), std::string::npos);
  idpf_hooks.flash = nullptr;
  // The square still has its handler, so the definition passes and it is the missing flash
  // function that gives the status.
  text = "A1=S,1 F1,1";
  buf = text + std::string(10, '\0');
  // The buffer was rebuilt before this call because a parse changes it in place.
  EXPECT_EQ(idpf_translate_text(1, 1, buf.data(), text.size(), nullptr), INP_ERR_NOT_AVAILABLE);
  text = "M1,1 X0,0 Y1,1 P1=2,3 N5";   // nothing that needs them
  buf = text + std::string(10, '\0');
  EXPECT_EQ(idpf_translate_text(1, 1, buf.data(), text.size(), nullptr), 0);
  gen__log_set_quiet(0);
  EXPECT_EQ(idpf_state, nullptr);
}

TEST(DpfParse, AStopEndsTheParse) {
  dpf_sink::installed sink;
  std::string text = "A1=C,1";
  for (int i = 0; i < 100000; i++) text += " F1,1";
  std::string buf = text + std::string(10, '\0');
  int stop = 0;
  gen__com_progress_stop_at(2);
  int s = idpf_translate_text(1, 1, buf.data(), text.size(), &stop);
  gen__com_progress_stop_at(0);
  EXPECT_EQ(s, INP_ERR_STOPPED);
  EXPECT_EQ(stop, 1);
  // The two bounds show that the stop came during the work: something was recorded, but less than
  // the one definition and 100000 flashes of the text.
  EXPECT_GT(dpf_sink::log().calls, 1);
  EXPECT_LT(dpf_sink::log().calls, 100001);
  EXPECT_EQ(idpf_state, nullptr);
}
