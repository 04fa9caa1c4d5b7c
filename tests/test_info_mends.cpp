// Info answers that must hold for any value and any request: csh answers
// read back exactly by a real tcsh, XML answers well formed for any bytes,
// EXISTS of layers under a missing job or step, web-report pages and their
// streams, requests without -d past rows not built yet, the temporary file
// of XML requests, and the host program's info commands as a user types them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "info_ask.h"
#include "tool.h"
#include "builder.h"
#include "builder_eda.h"
#include "builder_feat.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "html/html.h"
#include "info/tav_info_int.h"
#include "qtxmlif/qtxmlif.h"
#include "xml/xml.h"

using namespace tavtest;

namespace {

// Reads in binary so that bytes come back unchanged. A file that cannot be opened gives an empty
// string, so a caller sees a missing file as a failed comparison and not as an error of its own.
std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs a shell command and collects its standard output; callers that want error messages too add
// 2>&1. The value put in rc is the wait status from pclose, not the plain exit code, so it should
// be compared with 0 and with nothing else.
std::string run(const std::string &command, int *rc) {
  FILE *p = popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *rc = pclose(p);
  // The output has been read to its end before pclose waits for the child, so a long answer cannot
  // block it on a full pipe. Appending by length keeps NUL bytes, which the tcsh test relies on.
  return out;
}

// Takes a fresh name and makes a folder there that is open to its owner alone. The checks are
// EXPECT because ASSERT returns without a value and cannot be used in a function that returns a
// string. The caller deletes the folder.
std::string temp_dir(const char *prefix) {
  char dir[GEN_PATH_MAX];
  EXPECT_EQ(gen__fs_tempname(nullptr, prefix, dir), 0);
  EXPECT_EQ(gen__fs_create_dir(dir, 0700, 0, nullptr), 0);
  return dir;
}

// Values that csh would otherwise read differently.
const std::vector<std::string> hard_values = {
    "plain",           "it's",         "`date`",          "$HOME and ${USER}", "back\\slash",
    "end\\",           ";&|*?[a]~",    "tab\there",       "line\nend",         "two\n\nends\n",
    "a!b",             "!!",           "\\!",             "!$ and !-1",        "\xff\xfe\x80 bytes",
    "\"double\"",      "",             "  blanks  ",      "{a,b} <x> >y",      "#hash",
};

// Writes the values as a csh script, lets a real tcsh source it and print them, and compares the
// result byte by byte. The shell itself is thus the judge of the quoting, not a second set of
// quoting rules in the test.
TEST(InfoMends, ScriptAnswersReadBackInTcsh) {
  if (gen__fs_file_type("/usr/bin/tcsh") != 1 && gen__fs_file_type("/bin/tcsh") != 1)
    GTEST_SKIP() << "tcsh is not installed (scripts/setup.sh installs it)";
  // The value slots are filled from the info string pool, so the pool is emptied before the first
  // value is added and again after the last use.
  info_pool_reset();
  std::vector<param_str> elements(hard_values.size());
  param_def params[] = {{"v", 0, true}, {nullptr, 0, false}};
  for (size_t i = 0; i < hard_values.size(); i++)
    ASSERT_EQ(info_pool_add_str(&elements[i].slot[0], hard_values[i].c_str()), 0);
  std::string dir = temp_dir("info_tcsh");
  std::string answer = dir + "/answer.csh", script = dir + "/read.csh";
  FILE *fp = std::fopen(answer.c_str(), "w");
  ASSERT_NE(fp, nullptr);
  // One array, and each value alone in a variable of its own.
  ASSERT_EQ(info_write_script("LIST", params, 1, -1, elements.data(), static_cast<int>(elements.size()), fp), 0);
  // With no parameters the value goes into a plain variable, such as gONE0, where the call above
  // makes the array gLISTv. Both forms are needed because csh treats lists and single words
  // differently.
  for (size_t i = 0; i < hard_values.size(); i++)
    ASSERT_EQ(info_write_script(("ONE" + std::to_string(i)).c_str(), nullptr, 0, -1, &elements[i], 1, fp), 0);
  // Closed before tcsh starts, since a part of the answer could otherwise still be in the buffer.
  std::fclose(fp);
  {
    std::ofstream s(script);
    // The values are printed with a NUL after each, because some contain line ends and none can
    // contain a NUL. The :q modifier stops tcsh from splitting or expanding a value when it is
    // used.
    s << "source " << answer << "\n"
      << "@ i = 1\nwhile ($i <= $#gLISTv)\n  printf '%s\\0' $gLISTv[$i]:q\n  @ i++\nend\n";
    for (size_t i = 0; i < hard_values.size(); i++) s << "printf '%s\\0' $gONE" << i << ":q\n";
  }
  int rc = -1;
  // The C locale makes tcsh treat the text as single bytes, which the value with bytes above 0x7f
  // needs. The option -f skips the user's startup files, whose output or aliases could change the
  // result.
  std::string out = run("LC_ALL=C tcsh -f " + script + " 2>&1", &rc);
  ASSERT_EQ(rc, 0) << out << "\n" << read_file(answer);
  std::vector<std::string> got;
  size_t start = 0;
  for (size_t nul; (nul = out.find('\0', start)) != std::string::npos; start = nul + 1)
    got.push_back(out.substr(start, nul - start));
  // There are 20 values, so 40 pieces are expected: first the array elements, then the single
  // variables. Value i is therefore found at i and at 20 + i.
  ASSERT_EQ(got.size(), 2 * hard_values.size()) << out;
  for (size_t i = 0; i < hard_values.size(); i++) {
    EXPECT_EQ(got[i], hard_values[i]) << "array element " << i;
    EXPECT_EQ(got[hard_values.size() + i], hard_values[i]) << "variable " << i;
  }
  info_pool_reset();
  gen__fs_deldir(dir.c_str(), 0);
}

int root_start() { return 0; }
const xml_tag_entry xml_root[] = {{"info", nullptr, nullptr, root_start, nullptr, 0}, {nullptr, nullptr, nullptr, nullptr, nullptr, 0}};

// Each value is written into a small document and the file is parsed again. The parser's status
// shows whether the document is well formed; the exact replacement of a bad byte is checked once,
// at the end.
TEST(InfoMends, XmlWellFormedForAnyBytes) {
  std::string dir = temp_dir("info_xml_bytes");
  const char *values[] = {"\xff", "a\xc3", "\xc3(", "\xed\xa0\x80", "\xef\xbf\xbe", "\xf4\x90\x80\x80",
                          "\xe2\x82", "ok \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\x01\x1f", "<&>\"'"};
  for (const char *v : values) {
    int doc = -1;
    ASSERT_EQ(gen__qtxmlif_create("info", &doc), 0);
    ASSERT_EQ(gen__qtxmlif_open_node("val"), 0);
    // The value is used both as an attribute and as text, since the two have different characters
    // that need escaping, such as quotes.
    ASSERT_EQ(gen__qtxmlif_add_attr("val", v), 0);
    ASSERT_EQ(gen__qtxmlif_add_text(v), 0);
    ASSERT_EQ(gen__qtxmlif_close_node(), 0);
    std::string path = dir + "/doc.xml";
    FILE *fp = std::fopen(path.c_str(), "w");
    ASSERT_EQ(gen__qtxmlif_write(doc, fp), 0);
    std::fclose(fp);
    gen__qtxmlif_destroy(doc);
    EXPECT_EQ(tav__xml_translate(path.c_str(), xml_root, nullptr, nullptr), 0) << read_file(path);
  }
  // Well-formed UTF-8 passes as it is; a name must be well-formed too.
  int doc = -1;
  ASSERT_EQ(gen__qtxmlif_create("info", &doc), 0);
  // In a value a bad byte is replaced, here by '?', and the good character before it is kept. In a
  // name it is refused with an error, and the expected text shows that the refused node leaves no
  // trace.
  ASSERT_EQ(gen__qtxmlif_add_attr("v", "\xc3\xa9\xff"), 0);
  EXPECT_EQ(gen__qtxmlif_open_node("a\xff"), GEN_QTXMLIF_ERR_NAME);
  EXPECT_EQ(gen__qtxmlif_open_node("\xc3\xa9t\xc3\xa9"), 0);
  char *text = nullptr;
  ASSERT_EQ(gen__qtxmlif_to_text(doc, &text), 0);
  EXPECT_STREQ(text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<info v=\"\xc3\xa9?\">\n  <\xc3\xa9t\xc3\xa9/>\n</info>\n");
  // The text is freed by the caller, separately from the document it was made from.
  GEN_FREE(text);
  gen__qtxmlif_destroy(doc);
  gen__fs_deldir(dir.c_str(), 0);
}

TEST(InfoMends, UniqueNodeNamesAreXmlNames) {
  struct {
    const char *value;
    const char *name;
  } cases[] = {
      {".comment", "_comment"}, {"a.b+c;d:e", "a-b-c-d-e"}, {"9lives", "_9lives"}, {"-x", "_-x"},
      {"a b/c", "a_b_c"},       {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"}, {"", "_"},          {"ok_1", "ok_1"},
      {"a\xff\xc3", "a__"},   {"\xe2\x82\xacx", "\xe2\x82\xacx"},
  };
  // The table shows the rules: within a name '.', '+', ';' and ':' become '-', while a blank, a
  // slash or a bad byte becomes '_'. A digit or '-' at the front gets a '_' before it, a dot at
  // the front turns into '_', and an empty value gives "_".
  for (const auto &c : cases) {
    char name[64];
    info_xml_node_name(c.value, name, sizeof name);
    EXPECT_STREQ(name, c.name) << c.value;
  }
  // An attribute whose name is no XML name still gives the whole answer.
  scratch_db db;
  int job = make_job("j");
  define_attr(job, "9 lives", DML_ATR_TEXT, 1 << DML_ENT_TYPE_JOB);
  set_attr(job, "9 lives", "x");
  int doc = -1;
  ASSERT_EQ(gen__qtxmlif_create("info", &doc), 0);
  // The flag is global and stays on until it is cleared, so it is switched off right after the
  // request. The check between is an EXPECT, which goes on after a failure, so the flag is reset
  // in that case too.
  tav__info_xml_set_unique_flag(1);
  int count = 0;
  EXPECT_EQ(tav__info_xml("-t job -e j -d ATTR", 0, doc, 3, &count, open_job_cb), 0);
  tav__info_xml_set_unique_flag(0);
  char *text = nullptr;
  ASSERT_EQ(gen__qtxmlif_to_text(doc, &text), 0);
  EXPECT_NE(std::strstr(text, "<_9_lives val=\"x\"/>"), nullptr) << text;
  GEN_FREE(text);
  gen__qtxmlif_destroy(doc);
}

TEST(InfoMends, XmlExistsOfLayersUnderMissingJobOrStep) {
  scratch_db db;
  int job = make_job("j");
  int step = make_step(job, "pcb");
  make_layer(step, "top");
  const char *no = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<info>\n  <data name=\"EXISTS\" val=\"no\"/>\n</info>\n";
  // A layer named top does exist in j/pcb, but the paths lead to a missing job and a missing step.
  // The answer must be a plain "no" with status 0, not an error and not a "yes" from another step.
  for (const char *path : {"nojob/pcb/top", "j/nostep/top"}) {
    int status = -1;
    EXPECT_EQ(ask_xml(std::string("-t layer -e ") + path + " -d exists -x layers=top|", &status), no) << path;
    EXPECT_EQ(status, 0) << path;
  }
  int status = -1;
  // Two layers are listed and one exists, so the count is 1.
  EXPECT_NE(ask_xml("-t layer -e j/pcb/x -d exists -x layers=top;x|", &status)
                .find("<data name=\"LAYERS\" data_count=\"1\"/>"),
            std::string::npos);
}

TEST(InfoMends, RequestsWithoutDataTypePassRowsNotBuiltYet) {
  scratch_db db;
  int job = make_job("j");
  int step = make_step(job, "pcb");
  make_layer(step, "top");
  // Gives the step EDA data without any component or net. The EDA requests below must then answer
  // with zeros and status 0.
  eda_of(step);
  int status = -1;
  std::string out = ask("-t step -e j/pcb", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("set gLAYERS_LIST = ('top')\n"), std::string::npos) << out;
  // The EDA rows answer for a step without components or nets.
  std::string eda = ask("-t eda -e j/pcb", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(eda.find("set gNCOMPS = '0'\n"), std::string::npos) << eda;
  EXPECT_EQ(ask("-t eda -e j/pcb -d NUM_NETS", &status), "set gNUM_NETS = '0'\n");
  EXPECT_EQ(status, 0);
}

TEST(InfoMends, WebReportStreamsAndPages) {
  // A request that does not parse still closes its web report's stream.
  std::string dir = temp_dir("info_web_mend");
  std::string text = dir + "/report.txt";
  FILE *fp = std::fopen(text.c_str(), "w");
  ASSERT_NE(fp, nullptr);
  // The descriptor is taken before the request because fp may not be used once the request has
  // closed it. Asking for the flags of a closed descriptor gives -1, which is how the test sees
  // the result.
  int fd = fileno(fp);
  EXPECT_EQ(tav__info("-t root -m web_report -d JOBS_LIST -h", 0, fp, open_job_cb, text.c_str()), 264002);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the stream was left open";

  // Root pages beside the text: a name of their own each time; a link planted
  // under the name of the unfinished page is never followed.
  scratch_db db;
  make_job("j1");
  std::string victim = dir + "/victim";
  { std::ofstream(victim) << "keep"; }
  for (const char *name : {"web_report.html.part", "web_report.html"})
    ASSERT_EQ(symlink(victim.c_str(), (dir + "/" + name).c_str()), 0);
  std::vector<std::string> pages;
  for (int i = 0; i < 2; i++) {
    // Opened anew in each round, since the request before has closed the stream. The name of the
    // finished page is copied into a string at once, before the next request makes another page.
    fp = std::fopen(text.c_str(), "w");
    ASSERT_EQ(tav__info("-t root -d JOBS_LIST -m web_report", 0, fp, open_job_cb, text.c_str()), 0);
    pages.push_back(tav__html_last_report());
  }
  EXPECT_NE(pages[0], pages[1]);
  for (const std::string &p : pages) {
    EXPECT_EQ(p.rfind(dir + "/web_report_", 0), 0u) << p;
    EXPECT_NE(read_file(p).find("<td>j1</td>"), std::string::npos);
  }
  // The links planted above point at this file, so its unchanged content shows that neither page
  // was written through them.
  EXPECT_EQ(read_file(victim), "keep");

  // A value holding "<text>" or line ends stays in its row.
  int job = -1, exists = 0;
  dml__data_exists(0, "j1", -1, 0, &exists, &job);
  // The report text marks its parts with <title> and <text> at the start of a line, so a line end
  // in a value could forge such a mark. Each line-end character becomes one blank, so "\r\n" gives
  // two, and the angle brackets are escaped in the page.
  set_attr(job, ".comment", "a\n<text>b\r\n<title>c");
  ASSERT_EQ(dml__data_save(job), 0);
  fp = std::fopen(text.c_str(), "w");
  ASSERT_EQ(tav__info("-t job -e j1 -d ATTR -m web_report -r attr", 0, fp, open_job_cb, text.c_str()), 0);
  std::string page = read_file(tav__html_last_report());
  EXPECT_NE(page.find("<tr><td>1</td><td>.comment</td><td>a &lt;text&gt;b  &lt;title&gt;c</td></tr>"),
            std::string::npos)
      << page;
  EXPECT_EQ(page.find("<pre>"), std::string::npos) << page;
  gen__fs_deldir(dir.c_str(), 0);
}

std::string tav(const std::string &args, int *rc) {
  return run(tavtest::tool_path() + " " + args + " 2>&1", rc);
}

// Runs the tool through the shell, so the quoting in these strings is what a user would type.
// Messages on the error output are compared along with the answers, because the helper joins both
// streams.
TEST(InfoMends, HostProgramInfoCommands) {
  scratch_db db;
  make_job("j");
  ASSERT_EQ(dml__data_save(make_job("j")), 0);
  std::string base = "--db '" + db.path() + "' ";
  int rc = -1;
  // The utility's own help, whichever way it is written.
  for (const char *help : {"info '-help'", "info -help", "info -t job -e j -help"}) {
    EXPECT_EQ(tav(base + help, &rc).rfind("The 'info' utility is used to retrieve information about\n", 0), 0u) << help;
    EXPECT_EQ(rc, 0) << help;
  }
  // Unquoted requests are the request's words.
  EXPECT_EQ(tav(base + "info -t job -e j -d STEPS_LIST", &rc), "set gSTEPS_LIST = ()\n");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(tav(base + "info --xml -t job -e j -d STEPS_LIST", &rc),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<info>\n  <data name=\"STEPS_LIST\" val=\"&quot;&quot;\"/>\n"
            "  <data name=\"STEPS_LIST\" data_count=\"0\"/>\n</info>\n");
  // Failures print the status's text.
  const struct {
    const char *args;
    const char *message;
  } failures[] = {
      {"info '-t job -e j -h'", "tav: info request failed with status 264002: Syntax error in the request\n"},
      {"info '-t job'", "tav: info request failed with status 264011: No entity path given\n"},
      {"info '-e j'", "tav: info request failed with status 264010: No entity type given\n"},
      {"info-lists data-types NOSUCH", "tav: unknown entity type - NOSUCH\n"},
      {"info-lists options layer NOSUCH", "tav: unknown data type - NOSUCH (entity layer)\n"},
  };
  for (const auto &f : failures) {
    // The option --quiet leaves the message as the whole output, so it can be compared in full.
    // The exit status is checked as well, since a script would go by that.
    EXPECT_EQ(tav(base + "--quiet " + f.args, &rc), f.message) << f.args;
    EXPECT_NE(rc, 0) << f.args;
  }
  // A known entity type without data types gives an empty list and success. An unknown type, as in
  // the table above, gives a message and a failure.
  EXPECT_EQ(tav(base + "info-lists data-types font", &rc), "");
  EXPECT_EQ(rc, 0);
}

// The cases run in order and build on one another, each in a new process: the first defines width,
// so a later definition of it must fail, and the values set near the end are read back after the
// loop.
TEST(InfoMends, HostProgramAttrCommands) {
  scratch_db db;
  int job = make_job("j");
  int step = make_step(job, "pcb");
  make_layer(step, "top");
  // The tool works on the job from disk, so the job is saved and then closed in this process
  // before the first command.
  ASSERT_EQ(dml__data_save(job), 0);
  ASSERT_EQ(dml__data_close_no_delete(job), 0);
  std::string base = "--db '" + db.path() + "' --quiet ";
  int rc = -1;
  const struct {
    const char *args;
    bool ok;
    const char *message;
  } cases[] = {
      {"attr define j width --type float --units mil --class layer,job", true, ""},
      {"attr define j grade --type option --options 'A;B' --class layer", true, ""},
      {"attr define j 'bad name' --type text", false, "tav: illegal attribute name - bad name\n"},
      {"attr define j width --type text", false, "tav: attribute exists already - width\n"},
      {"attr define j x --type colour", false, "tav: illegal attribute type - colour\n"},
      {"attr define j x --type option", false, "tav: an option attribute needs --options\n"},
      {"attr define j x --type int --class nets", false, "tav: illegal attribute class - nets\n"},
      {"attr define nojob x --type int", false, "tav: job does not exist - nojob\n"},
      {"attr set -t layer -e j/pcb/top width=12.5", true, ""},
      {"attr set -t layer -e j/pcb/top grade=b", true, ""},
      {"attr set -t layer -e j/pcb/top grade=Z", false, "tav: illegal value for attribute grade - Z\n"},
      {"attr set -t layer -e j/pcb/top nosuch=1", false,
       "tav: attribute nosuch is not defined for entities of type layer\n"},
      {"attr set -t layer -e j/pcb/none width=1", false,
       "tav: no such entity - j/pcb/none: the entity does not exist - none\n"},
      {"attr set -t layer -e j/pcb/top width", false, "tav: expected NAME=VALUE - width\n"},
      {"attr set -t net -e j/pcb/top width=1", false, "tav: entities of type net carry no attributes\n"},
      {"attr set -t job -e j width=2", true, ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(tav(base + c.args, &rc), c.message) << c.args;
    EXPECT_EQ(rc == 0, c.ok) << c.args;
  }
  // The values were stored by earlier runs of the tool, so reading them shows that they were
  // saved. The value b was matched to the option B whatever its case and is reported as the option
  // is written. The unit comes from the definition of width.
  EXPECT_EQ(tav(base + "info '-t layer -e j/pcb/top -d ATTR -o width+grade -m display'", &rc),
            "ATTR[1]:name=width,val=12.5 mil\nATTR[2]:name=grade,val=B\n");
  // The layer has 12.5 and the job 2 for the same attribute, so this also shows that each entity
  // keeps a value of its own.
  EXPECT_EQ(tav(base + "info '-t job -e j -d ATTR -o width -m display'", &rc), "ATTR[1]:name=width,val=2 mil\n");
}

TEST(InfoMends, XmlTemporaryFileGoesWithTheProcess) {
  scratch_db db;
  ASSERT_EQ(dml__data_save(make_job("j")), 0);
  std::string tmp = temp_dir("info_xml_tmp");
  int rc = -1;
  // TMPDIR points the tool at an empty folder, so whatever it leaves behind can be found there and
  // is not mixed with files of other programs.
  std::string out = run("TMPDIR='" + tmp + "' " + tavtest::tool_path() + " --db '" + db.path() +
                            "' info --xml '-t job -e j -d PATH' 2>&1",
                        &rc);
  EXPECT_EQ(rc, 0) << out;
  char **names = nullptr;
  int count = -1;
  // Run after the tool has ended, so the listing shows what outlived the process. The names are
  // collected for the failure message and the list is freed before the check.
  ASSERT_EQ(gen__fs_dir(tmp.c_str(), "*", &names, &count, 0), 0);
  std::string left;
  for (int i = 0; i < count; i++) left += std::string(names[i]) + " ";
  gen__str_list_text_free(names, count);
  EXPECT_EQ(count, 0) << left;
  gen__fs_deldir(tmp.c_str(), 0);
}

} // namespace
