// Info notes and report answers (notes of a layer, a step's result report
// with its categories and items), their persistence with the job, and the
// commands "tav check add", "tav note add" and "tav report add" end to end
// with "tav info".
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "builder.h"
#include "builder_chk.h"
#include "dml/dml.h"
#include "files.h"
#include "gen/gen.h"
#include "info/tav_info.h"
#include "info/tav_info_int.h"
#include "info_ask.h"
#include "tool.h"

using namespace tavtest;

namespace {

// The answer text is dropped and only the status kept. It starts at -1, so a run in which ask
// stores nothing cannot compare equal to an expected code such as 264006.
int ask_status(const std::string &args) {
  int status = -1;
  ask(args, &status);
  return status;
}

// Database units in one inch: a note placed at INCH is answered as x=1, and -INCH / 2 as y=-0.5.
// The largest multiple used here, 10 * INCH = 101600000, still fits a 32-bit int.
constexpr int INCH = 10160000;

// The scratch database is a member, so it exists before SetUp builds job j, step pcb and layer top
// in it. The entity paths in the questions, such as j/pcb/top/notes, rely on these names.
struct InfoNotes : ::testing::Test {
  scratch_db db;
  int job = 0, step = 0, top = 0;
  void SetUp() override {
    // Dates and times of notes are expected as UTC text, so the zone is fixed here. tzset makes
    // the C library take up the changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
    gen__log_set_quiet(1);
    job = make_job("j");
    step = make_step(job, "pcb");
    top = make_layer(step, "top");
  }
  // Undoes the quiet setting of SetUp, which would otherwise carry over to later tests in the same
  // process.
  void TearDown() override { gen__log_set_quiet(0); }
};

TEST_F(InfoNotes, NotesOfALayer) {
  int notes = make_notes(top);
  // One day plus 3661 seconds, which is 1 h 1 min 1 s, so the answer must read 01/02/70 and
  // 01:01:01.
  add_note(notes, 86400 + 3661, "ann", INCH, -INCH / 2, "check this pad");
  // With a 64-bit time_t this lies so far ahead that its year does not fit the int of a struct tm.
  // Date and time are then answered as empty values, while the rest of the note is still given.
  add_note(notes, static_cast<std::time_t>(LLONG_MAX), "bob", 0, 0, "no date");
  EXPECT_EQ(ask_ok("-t notes -e j/pcb/top/notes -m display -d NOTE"),
            "NOTE[1]:date=01/02/70,time=01:01:01,user=ann,x=1,y=-0.5,text=check this pad\n"
            "NOTE[2]:date=\"\",time=\"\",user=bob,x=0,y=0,text=no date\n");
  // Names after -p are joined with a plus sign. The label keeps the note's own serial, NOTE[2],
  // although it is the only line printed.
  EXPECT_EQ(ask_ok("-t notes -e j/pcb/top/notes -m display -d NOTE -s 2 -p user+text"),
            "NOTE[2]:user=bob,text=no date\n");
  // A serial outside the notes is refused, not handed on.
  EXPECT_EQ(ask_status("-t notes -e j/pcb/top/notes -d NOTE -s 3"), 264006);
  // The step origin moves the coordinates.
  dml_prop_struc p[] = {{"x_origin", nullptr}};
  // The property entry holds only the address of this variable, so it has to live until
  // dml__data_setv has read it.
  int origin = INCH;
  p[0].value = &origin;
  ASSERT_EQ(dml__data_setv(step, p, 1), 0);
  // The note lies at INCH and the origin is now INCH as well, so 1 - 1 gives x=0. The stored note
  // is not touched.
  EXPECT_EQ(ask_ok("-t notes -e j/pcb/top/notes -m display -d NOTE -s 1 -p x"), "NOTE[1]:x=0\n");
  // A long text is cut to 3999 characters.
  add_note(notes, 1, "c", 0, 0, std::string(5000, 'n'));
  EXPECT_EQ(ask_ok("-t notes -e j/pcb/top/notes -m display -d NOTE -s 3 -p text"),
            "NOTE[3]:text=" + std::string(3999, 'n') + "\n");
  // An entity name that does not exist has a status of its own, 264013, distinct from the 264006
  // of a serial out of range.
  EXPECT_EQ(ask_status("-t notes -e j/pcb/top/other -d NOTE"), 264013);
}

TEST_F(InfoNotes, ReportCategoriesAndItems) {
  // Severity 0 is answered as Error and 1 as Warning. The report keeps its own value: it stays
  // Warning below although one of its items is an Error.
  int rep = make_report(step, "r1", "drc run", 1);
  int a = add_rep_category(rep, "spacing");
  int b = add_rep_category(rep, "empty");
  int c = add_rep_category(rep, "mixed");
  // A category takes the worst severity of its items, which is the lowest number: 2, 1 and 2 here
  // give 1, Warning. A category without items is answered as Info.
  add_rep_item(rep, a, 2, "i1", top, 0, 0, 10, 10);
  add_rep_item(rep, a, 1, "i2", -1, 0, 0, 10, 10);
  add_rep_item(rep, a, 2, "i3", top, 0, 0, 10, 10);
  (void)b;
  // Position is the middle of the box and size its longer side. In inches x is (-5 + 2) / 2 =
  // -1.5, y is (0 + 10) / 2 = 5, and the sides of 7 and 10 give 10.
  add_rep_item(rep, c, 1, "w", top, -5 * INCH, 0, 2 * INCH, 10 * INCH, "u1");
  add_rep_item(rep, c, 0, "e", top, -5, 0, 2, 10, "u2");
  std::string r = "-t report -e j/pcb/r1 -m display ";
  EXPECT_EQ(ask_ok(r + "-d report"), "report:name=drc run,severity=Warning,ncategories=3,nitems=5\n");
  // Data types are matched without regard to case: the question says CATEGORIES, while the label
  // is printed as categories.
  EXPECT_EQ(ask_ok(r + "-d CATEGORIES"),
            "categories[1]:name=spacing,severity=Warning,nitems=3\n"
            "categories[2]:name=empty,severity=Info,nitems=0\n"
            "categories[3]:name=mixed,severity=Error,nitems=2\n");
  // Serial 4 is the first item of the third category (the second has none).
  EXPECT_EQ(ask_ok(r + "-d items -s 4"),
            "items[4]:category=mixed,text=w,severity=Warning,layer=top,item_x=-1.5,item_y=5,item_size=10,udata=u1\n");
  // (-5, 0)-(2, 10) database units: x (-5 + 2) / 2 = -1, truncated toward zero.
  char x[64], y[64], size[64];
  // The expected texts come from the library's own conversion, so the test fixes the numbers -1, 5
  // and 10 but not how such tiny lengths are written in inches.
  dml__data_pixels2str(-1, 0, 0, 1, x);
  dml__data_pixels2str(5, 0, 0, 1, y);
  dml__data_pixels2str(10, 0, 0, 1, size);
  EXPECT_EQ(ask_ok(r + "-d items -s 5 -p item_x+item_y+item_size"),
            std::string("items[5]:item_x=") + x + ",item_y=" + y + ",item_size=" + size + "\n");
  // Items are numbered through the whole report, 1 to 3 in spacing and 4 to 5 in mixed, so 6 is
  // the first serial past the end.
  EXPECT_EQ(ask_status(r + "-d items -s 6"), 264006);
  // Severity 7 has no name and layer -1 means no layer. Both are answered as empty values and the
  // question still succeeds.
  int odd = make_report(step, "r3", "odd", 7);
  add_rep_item(odd, add_rep_category(odd, "c"), 7, "odd", -1, 0, 0, 0, 0);
  EXPECT_EQ(ask_ok("-t report -e j/pcb/r3 -m display -d items -p severity+layer"),
            "items[1]:severity=\"\",layer=\"\"\n");
  EXPECT_EQ(ask_ok("-t report -e j/pcb/r3 -m display -d report -p severity"), "report:severity=\"\"\n");
  EXPECT_EQ(ask_status(r + "-d categories -s 4"), 264006);
  // A report without categories has no items at all.
  make_report(step, "r2", "none", 2);
  // Asking for all items of an empty report succeeds with no output, whereas naming a serial in it
  // is an error.
  EXPECT_EQ(ask_ok("-t report -e j/pcb/r2 -m display -d items"), "");
  EXPECT_EQ(ask_status("-t report -e j/pcb/r2 -d items -s 1"), 264006);
}

TEST_F(InfoNotes, SavedAndLoadedWithTheJob) {
  add_note(make_notes(top), 100, "ann", INCH, 2 * INCH, "kept");
  int rep = make_report(step, "r1", "drc", 0);
  // The empty category comes first on purpose. Items refer to their category by number, so losing
  // the empty one on the way to disk and back would shift the item of the second category.
  add_rep_category(rep, "empty");
  int c = add_rep_category(rep, "c");
  add_rep_item(rep, c, 1, "t", top, 1, 2, 3, 4, "u");
  chk_text t;
  t.rec("ACTION", {{"TITLE", "kept check"}});
  make_check(step, "c1", t.text);
  ASSERT_EQ(dml__data_save(job), 0);
  // Closing after the save drops the job from memory, so the questions below have to read it back
  // from its file.
  ASSERT_EQ(dml__data_close_no_delete(job), 0);
  std::string n = ask_ok("-t notes -e j/pcb/top/notes -m display -d NOTE");
  EXPECT_EQ(n, "NOTE[1]:date=01/01/70,time=00:01:40,user=ann,x=1,y=2,text=kept\n");
  EXPECT_EQ(ask_ok("-t report -e j/pcb/r1 -m display -d categories -p name+nitems"),
            "categories[1]:name=empty,nitems=0\ncategories[2]:name=c,nitems=1\n");
  EXPECT_EQ(ask_ok("-t report -e j/pcb/r1 -m display -d items -p text+layer+udata"),
            "items[1]:text=t,layer=top,udata=u\n");
  // Without -m the answer comes as a csh line, hence the set and the g before the name.
  EXPECT_EQ(ask_ok("-t check -e j/pcb/c1 -d TITLE -o action=1"), "set gTITLE = 'kept check'\n");
}

TEST_F(InfoNotes, DamagedReportRowsAreRefused) {
  int rep = make_report(step, "r1", "drc", 0);
  add_rep_item(rep, add_rep_category(rep, "c"), 1, "t", top, 1, 2, 3, 4, "u");
  ASSERT_EQ(dml__data_save(job), 0);
  ASSERT_EQ(dml__data_close_no_delete(job), 0);
  const std::string file = db.path() + "/j/job.db";
  // A copy of the good file. The loop writes it back before each damage, so that every round
  // starts from a sound database and not from the previous round's.
  const std::string keep = read_file(file);
  // A category number past the categories before it would make that many empty ones.
  for (const char *cat : {"1", "2000000000"}) {
    write_file(file, keep);
    sqlite3 *sq = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &sq), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(sq, (std::string("UPDATE rep_item SET cat = ") + cat).c_str(), nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The change must be finished and the connection gone before the library opens the same file.
    sqlite3_close(sq);
    int id = 0;
    EXPECT_EQ(dml__data_open(DML_ENT_TYPE_JOB, "j", -1, 0, &id), DML_ERR_IO) << cat;
    // DML_ERR_IO alone could come from other failures too, so the message has to show that the
    // category number was the reason.
    EXPECT_NE(std::string(dml_last_error()).find("damaged job database: report category"), std::string::npos)
        << dml_last_error();
  }
}

// The three commands from a new user's seat, read back through "tav info".
TEST_F(InfoNotes, ReportWithoutEntityIsAnInternalError) {
  temp_dir dir{"notes_log"};
  std::string log = dir / "log.txt";
  gen__log_set_file(log.c_str());
  param_str element{};
  param_def params[] = {{"name", 0, true}, {nullptr, 0, false}};
  // The function is called directly with report id -1. It must return the internal error 264001
  // and write the failed condition to the log, which is read back below.
  EXPECT_EQ(info_report_act(-1, 0, 0, params, nullptr, "j/pcb/r1", &element), 264001);
  gen__log_set_file(nullptr);
  EXPECT_NE(read_file(log).find("(repid != -1) at "), std::string::npos) << read_file(log);
}

TEST(CheckCommands, AddThenAsk) {
  scratch_db sdb;
  int job = make_job("cj");
  int step = make_step(job, "pcb");
  make_layer(step, "top");
  ASSERT_EQ(dml__data_save(job), 0);
  // Each tav command runs as a process of its own, so the job has to be on disk and closed here
  // before the first one starts.
  ASSERT_EQ(dml__data_close_no_delete(job), 0);
  std::string db = "--db " + shell_quote(sdb.path()) + " ";
  std::string dir = sdb.path() + "/in";
  ASSERT_EQ(gen__fs_create_dir(dir.c_str(), 0777, 0, nullptr), 0);

  chk_text t;
  // Records refer to one another by number, counted from 1 within each kind: the MEAS below
  // belongs to LAYER 1, CATEGORY 1 and ACTION 1.
  t.rec("ACTION", {{"TITLE", "spacing"}, {"STATUS", "DONE"}, {"ERF", "1"}});
  t.rec("ERF", {{"ACTION", "1"}, {"NAME", "m"}});
  t.rec("RANGE", {{"ACTION", "1"}, {"ERF", "1"}, {"NAME", "r"}, {"VALUES", "0.001;0.002"}});
  t.rec("CATEGORY", {{"ACTION", "1"}, {"NAME", "gap"}, {"RANGE", "1"}, {"FIELDS", "1"}});
  t.rec("LAYER", {{"ACTION", "1"}, {"NAME", "top"}});
  t.rec("MEAS", {{"ACTION", "1"}, {"LAYER", "1"}, {"CATEGORY", "1"}, {"SHAPE", "PT"}, {"POINTS", "1;1"},
                 {"TEXT", "3"}, {"SEVERITY", "1"}});
  write_file(dir + "/good.chk", t.text);
  write_file(dir + "/bad.chk", "ACTION {\n  TITLE=x\n}\nMEAS {\n  ACTION=1\n}\n");
  tool_result r = run_tav(db + "check add cj pcb c1 " + shell_quote(dir + "/good.chk"));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "c1\n");
  r = run_tav(db + "check add cj pcb c2 " + shell_quote(dir + "/bad.chk"));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("bad.chk line 4: no LAYER 0"), std::string::npos) << r.err;
  r = run_tav(db + "check add cj pcb c1 " + shell_quote(dir + "/good.chk"));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("exists already"), std::string::npos) << r.err;
  r = run_tav(db + "info -t check -e cj/pcb/c1 -m display -d MEAS -o action=1");
  EXPECT_EQ(r.code, 0) << r.err;
  // Y is the severity letter and 2 the range value, the two fields that go missing when the
  // severity variable is set.
  EXPECT_EQ(r.out, "gap 3 PT 1 1 1 Y 2\n");
  // A refused file must leave no check behind, not even the ACTION that was read before the fault.
  r = run_tav(db + "info -t check -e cj/pcb/c2 -d NUM_ACT");
  EXPECT_NE(r.code, 0);

  // The severity variable is read once per process: set, lines carry a
  // blank letter and no range value, in web reports with a colour tag.
  std::string cmd = "TAMIX_INFO_SUPPRESS_SEVERITY= " + shell_quote(tool_path()) + " " + db +
                    "info -t check -e cj/pcb/c1 -m display -d MEAS -o action=1";
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[256] = "";
  std::string out;
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  EXPECT_EQ(pclose(p), 0);
  // The three trailing blanks are the separator, the blank letter and the separator before the
  // missing range value.
  EXPECT_EQ(out, "gap 3 PT 1 1 1   \n");

  r = run_tav(db + "note add cj pcb top 1.5 -0.25 " + shell_quote("look here") + " --user ann");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "note 1\n");
  EXPECT_EQ(run_tav(db + "note add cj pcb nolayer 0 0 x").code, 1);
  // Texts the notes' answers cannot hold are refused; the longest is kept whole.
  r = run_tav(db + "note add cj pcb top 0 0 " + std::string(4000, 't'));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("note text longer than 3999 characters"), std::string::npos) << r.err;
  // The user name falls under the same limit as the text: 4000 characters are one too many.
  EXPECT_EQ(run_tav(db + "note add cj pcb top 0 0 x --user " + std::string(4000, 'u')).code, 1);
  r = run_tav(db + "info -t notes -e cj/pcb/top/notes -m display -d NOTE -p user+x+y+text");
  // The refused calls left nothing behind, so the first note is still the only one.
  EXPECT_EQ(r.out, "NOTE[1]:user=ann,x=1.5,y=-0.25,text=look here\n") << r.err;
  ASSERT_EQ(run_tav(db + "note add cj pcb top 0 0 " + std::string(3999, 't')).code, 0);
  r = run_tav(db + "info -t notes -e cj/pcb/top/notes -m display -d NOTE -p text");
  EXPECT_NE(r.out.find("NOTE[2]:text=" + std::string(3999, 't') + "\n"), std::string::npos);
  EXPECT_EQ(r.err.find("INTERNAL"), std::string::npos) << r.err;

  write_file(dir + "/rep.txt",
             "REPORT {\n  NAME=drc run\n  SEVERITY=WARNING\n}\nCATEGORY {\n  NAME=spacing\n}\n"
             "ITEM {\n  CATEGORY=1\n  SEVERITY=ERROR\n  TEXT=too close\n  LAYER=top\n  XMIN=0\n  YMIN=0\n"
             "  XMAX=1\n  YMAX=0.5\n  UDATA=n17\n}\n");
  write_file(dir + "/badrep.txt", "REPORT {\n  NAME=x\n}\nITEM {\n  CATEGORY=1\n  XMIN=zero\n}\n");
  r = run_tav(db + "report add cj pcb r1 " + shell_quote(dir + "/rep.txt"));
  ASSERT_EQ(r.code, 0) << r.err;
  r = run_tav(db + "report add cj pcb r2 " + shell_quote(dir + "/badrep.txt"));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("badrep.txt line 6"), std::string::npos) << r.err;
  r = run_tav(db + "info -t report -e cj/pcb/r1 -m display -d items");
  // The item's box runs from 0 to 1 and from 0 to 0.5, so the middle is 0.5, 0.25 and the longer
  // side 1.
  EXPECT_EQ(r.out, "items[1]:category=spacing,text=too close,severity=Error,layer=top,item_x=0.5,item_y=0.25,"
                   "item_size=1,udata=n17\n")
      << r.err;
  r = run_tav(db + "info -t report -e cj/pcb/r2 -d report");
  EXPECT_NE(r.code, 0);

  // Damaged files: each refused with its reason, nothing added.
  write_file(dir + "/longlayer.txt", "CATEGORY {\n}\nITEM {\n  CATEGORY=1\n  LAYER=top" + std::string(62, 'x') + "\n}\n");
  struct {
    const char *cmd;
    std::string file, reason;
  } bad[] = {
      {"check add cj pcb c3 ", dir, "cannot read results file - " + dir},
      {"report add cj pcb r3 ", dir, "cannot read report file - " + dir},
      {"report add cj pcb r3 ", dir + "/longlayer.txt", "longlayer.txt line 5: LAYER longer than 64 characters"},
  };
  // The first two rows pass a directory where a file is expected. Checking the reason as well as
  // the exit code tells these refusals from a failure of another kind.
  for (const auto &b : bad) {
    r = run_tav(db + b.cmd + shell_quote(b.file));
    EXPECT_EQ(r.code, 1) << b.cmd << b.file;
    EXPECT_NE(r.err.find(b.reason), std::string::npos) << r.err;
  }
  EXPECT_NE(run_tav(db + "info -t check -e cj/pcb/c3 -d NUM_ACT").code, 0);
  EXPECT_NE(run_tav(db + "info -t report -e cj/pcb/r3 -d report").code, 0);
}

} // namespace
